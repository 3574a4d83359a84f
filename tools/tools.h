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

// One file of a pk3/zip archive. Stored entries are written uncompressed,
// the others deflated.
struct ZipEntry {
	std::string name;
	std::vector<uint8_t> data;
	bool stored = false;
};
ZipEntry ZipText(const std::string &name, const std::string &text, bool stored = false);
// Writes the archive (replacing a file of that name); false on any failure.
bool WriteZipArchive(const std::string &path, const std::vector<ZipEntry> &entries);

// ---- bytecode assembler ----------------------------------------------------

// ---- map builder -----------------------------------------------------------

} // namespace kvjw_tools
