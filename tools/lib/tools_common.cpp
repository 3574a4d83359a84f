// Shared helpers of the fixture builders (archive writer, bytecode assembler,
// map builder). The builders never link the engine, so fixtures they write
// are independent of the code under test.
#include "tools/tools.h"

#include <cstdio>

namespace kvjw_tools {

bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &data)
{
	FILE *f = std::fopen(path.c_str(), "wb");
	if (!f)
		return false;
	bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
	return std::fclose(f) == 0 && ok;
}

void PutLE32(std::vector<uint8_t> &out, uint32_t v)
{
	out.push_back(uint8_t(v));
	out.push_back(uint8_t(v >> 8));
	out.push_back(uint8_t(v >> 16));
	out.push_back(uint8_t(v >> 24));
}

} // namespace kvjw_tools
