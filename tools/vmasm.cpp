// Command-line bytecode assembler: vmasm [--map] [--name NAME] SOURCE... DIRECTORY
// writes DIRECTORY/vm/NAME.drvm (NAME defaults to the first source's base
// name) and, with --map, DIRECTORY/vm/NAME.map. Several sources are
// assembled as one text, in the order given, so a module can keep parts of
// its own in files of their own. The source language is described in
// tools/tools.h.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/tools.h"

int main(int argc, char **argv)
{
	bool withMap = false;
	std::string name;
	std::vector<std::string> paths;
	for (int i = 1; i < argc; i++) {
		if (!std::strcmp(argv[i], "--map"))
			withMap = true;
		else if (!std::strcmp(argv[i], "--name") && i + 1 < argc)
			name = argv[++i];
		else
			paths.push_back(argv[i]);
	}
	if (paths.size() < 2) {
		std::fprintf(stderr, "usage: vmasm [--map] [--name NAME] SOURCE... DIRECTORY\n");
		return 2;
	}
	std::string directory = paths.back();
	paths.pop_back();
	// The first line of each source in the joined text, to name the file
	// and line of an error.
	std::vector<int> firstLines;
	std::string text;
	int lines = 0;
	for (const std::string &source : paths) {
		std::ifstream in(source, std::ios::binary);
		if (!in) {
			std::fprintf(stderr, "vmasm: cannot read %s\n", source.c_str());
			return 1;
		}
		std::stringstream one;
		one << in.rdbuf();
		std::string body = one.str();
		if (body.empty() || body.back() != '\n')
			body += '\n';
		firstLines.push_back(lines + 1);
		for (char c : body)
			lines += c == '\n';
		text += body;
	}
	if (name.empty())
		name = std::filesystem::path(paths.front()).stem().string();

	kvjw_tools::VmAsmOutput out = kvjw_tools::AssembleVm(text);
	if (!out.ok) {
		size_t file = 0;
		int line = 0;
		if (std::sscanf(out.error.c_str(), "line %d", &line) == 1) {
			while (file + 1 < firstLines.size() && firstLines[file + 1] <= line)
				file++;
			const char *why = std::strchr(out.error.c_str(), ':');
			std::fprintf(stderr, "%s: line %d%s\n", paths[file].c_str(), line - firstLines[file] + 1, why ? why : "");
		} else {
			std::fprintf(stderr, "%s: %s\n", paths.front().c_str(), out.error.c_str());
		}
		return 1;
	}
	if (!kvjw_tools::WriteVmModule(directory, name, out, withMap)) {
		std::fprintf(stderr, "vmasm: cannot write vm/%s.drvm in %s\n", name.c_str(), directory.c_str());
		return 1;
	}
	std::printf("vm/%s.drvm: %d instructions, %d bytes of code, %d data, %d literal, %d zero-filled\n",
	            name.c_str(), out.instructionCount, out.codeLength, out.dataLength, out.litLength, out.bssLength);
	return 0;
}
