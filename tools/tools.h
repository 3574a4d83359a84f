// Fixture builders used by the tests and the command-line tools in tools/.
// Each builder gets its own section below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvjw_tools {

bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &data);
void PutLE32(std::vector<uint8_t> &out, uint32_t v);

// ---- archive writer --------------------------------------------------------

// ---- bytecode assembler ----------------------------------------------------

// ---- map builder -----------------------------------------------------------

} // namespace kvjw_tools
