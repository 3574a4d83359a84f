// mapbuild: writes a version-46 map file from a text description
// (the format is described with ParseMapDesc in tools/tools.h).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/tools.h"

// Reads the whole description, parses it, builds the map in memory and only then writes it, so a
// bad description leaves an existing output file as it was. The exit status is 2 for wrong usage
// and 1 for later failures.
int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: mapbuild <description.txt> <out.bsp>\n");
		return 2;
	}
	std::ifstream in(argv[1], std::ios::binary);
	if (!in) {
		std::fprintf(stderr, "mapbuild: can't read %s\n", argv[1]);
		return 1;
	}
	std::stringstream ss;
	ss << in.rdbuf();
	kvjw_tools::MapDesc map;
	std::string error;
	if (!kvjw_tools::ParseMapDesc(ss.str(), &map, &error)) {
		std::fprintf(stderr, "mapbuild: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	std::vector<uint8_t> file;
	// Uncaught, an exception from BuildMap would end the program without this message.
	try {
		file = kvjw_tools::BuildMap(map);
	} catch (const std::exception &e) {
		std::fprintf(stderr, "mapbuild: %s\n", e.what());
		return 1;
	}
	if (!kvjw_tools::WriteWholeFile(argv[2], file)) {
		std::fprintf(stderr, "mapbuild: can't write %s\n", argv[2]);
		return 1;
	}
	return 0;
}
