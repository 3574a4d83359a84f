// modelbuild: writes an MD3 model level from a text description
// (the format is described with ParseMd3Desc in tools/tools.h).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/tools.h"

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: modelbuild <description.txt> <out.md3>\n");
		return 2;
	}
	std::ifstream in(argv[1], std::ios::binary);
	if (!in) {
		std::fprintf(stderr, "modelbuild: can't read %s\n", argv[1]);
		return 1;
	}
	std::stringstream ss;
	ss << in.rdbuf();
	kvjw_tools::Md3Desc model;
	std::string error;
	if (!kvjw_tools::ParseMd3Desc(ss.str(), &model, &error)) {
		std::fprintf(stderr, "modelbuild: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	if (!kvjw_tools::WriteWholeFile(argv[2], kvjw_tools::BuildMd3(model))) {
		std::fprintf(stderr, "modelbuild: can't write %s\n", argv[2]);
		return 1;
	}
	return 0;
}
