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
	// An empty vector may hold no buffer at all, which fwrite must not get.
	bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
	return std::fclose(f) == 0 && ok;
}

void PutLE32(std::vector<uint8_t> &out, uint32_t v)
{
	out.push_back(uint8_t(v));
	out.push_back(uint8_t(v >> 8));
	out.push_back(uint8_t(v >> 16));
	out.push_back(uint8_t(v >> 24));
}

bool DescLine::Floats(float *out, int n)
{
	for (int i = 0; i < n; i++)
		if (!(rest >> out[i]))
			return false;
	return true;
}

bool ParseDescription(const std::string &text, std::string *error, const std::function<std::string(DescLine &)> &item)
{
	std::istringstream in(text);
	std::string line;
	for (int lineNo = 1; std::getline(in, line); lineNo++) {
		size_t hash = line.find('#');
		DescLine l;
		l.rest.str(hash == std::string::npos ? line : line.substr(0, hash));
		if (!(l.rest >> l.word))
			continue;
		std::string why = item(l);
		if (!why.empty()) {
			if (error)
				*error = "line " + std::to_string(lineNo) + ": " + why;
			return false;
		}
	}
	return true;
}

} // namespace kvjw_tools
