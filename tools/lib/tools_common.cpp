// Shared helpers of the fixture builders (archive writer, bytecode assembler,
// map builder). The builders never link the engine, so fixtures they write
// are independent of the code under test.
#include "tools/tools.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace kvjw_tools {

namespace {

// The folders made, each with the process that made it; a process's end
// removes its own, whether its tests passed or failed. A child forked by a
// death test ends too, but the folders it inherited are its parent's.
struct ScratchDirs {
	std::vector<std::pair<pid_t, std::string>> dirs;
	~ScratchDirs()
	{
		for (const auto &[owner, dir] : dirs) {
			if (owner != getpid())
				continue;
			std::error_code ec;
			std::filesystem::remove_all(dir, ec);
		}
	}
};

ScratchDirs &Scratch()
{
	static ScratchDirs dirs;
	return dirs;
}

} // namespace

std::string MakeScratchDir(const std::string &tag)
{
	std::error_code ec;
	std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
	if (ec)
		tmp = "/tmp";
	std::string templ = (tmp / ("kvjw-" + tag + "-XXXXXX")).string();
	if (!mkdtemp(templ.data()))
		return std::string();
	Scratch().dirs.push_back({getpid(), templ});
	return templ;
}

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
