// Command-line bytecode assembler: vmasm [--map] [--name NAME] SOURCE DIRECTORY
// writes DIRECTORY/vm/NAME.drvm (NAME defaults to the source's base name)
// and, with --map, DIRECTORY/vm/NAME.map. The source language is described
// in tools/tools.h.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/tools.h"

int main(int argc, char **argv)
{
	bool withMap = false;
	std::string name, source, directory;
	for (int i = 1; i < argc; i++) {
		if (!std::strcmp(argv[i], "--map")) {
			withMap = true;
		} else if (!std::strcmp(argv[i], "--name") && i + 1 < argc) {
			name = argv[++i];
		} else if (source.empty()) {
			source = argv[i];
		} else if (directory.empty()) {
			directory = argv[i];
		} else {
			source.clear();
			break;
		}
	}
	if (source.empty() || directory.empty()) {
		std::fprintf(stderr, "usage: vmasm [--map] [--name NAME] SOURCE DIRECTORY\n");
		return 2;
	}
	std::ifstream in(source, std::ios::binary);
	if (!in) {
		std::fprintf(stderr, "vmasm: cannot read %s\n", source.c_str());
		return 1;
	}
	std::stringstream text;
	text << in.rdbuf();
	if (name.empty())
		name = std::filesystem::path(source).stem().string();

	kvjw_tools::VmAsmOutput out = kvjw_tools::AssembleVm(text.str());
	if (!out.ok) {
		std::fprintf(stderr, "%s: %s\n", source.c_str(), out.error.c_str());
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
