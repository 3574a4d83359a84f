// aasbuild: writes a navigation area file from a text description
// (the format is described with ParseAasDesc in tools/tools.h).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/tools.h"

// Builds the whole area file in memory before opening the output path, so a failed read, parse or
// build (exit 1) leaves an existing output file untouched; wrong usage exits 2.
int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: aasbuild <description.txt> <out.aas>\n");
		return 2;
	}
	std::ifstream in(argv[1], std::ios::binary);
	if (!in) {
		std::fprintf(stderr, "aasbuild: can't read %s\n", argv[1]);
		return 1;
	}
	std::stringstream ss;
	ss << in.rdbuf();
	kvjw_tools::AasFileDesc desc;
	std::string error;
	// A relative path on a "map" line resolves against the working directory, not the
	// description's folder.
	if (!kvjw_tools::ParseAasDesc(ss.str(), &desc, &error)) {
		std::fprintf(stderr, "aasbuild: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	std::vector<uint8_t> file;
	// Overlapping boxes pass the parser; the builder throws once no box side separates them.
	try {
		file = kvjw_tools::BuildAasFile(desc);
	} catch (const std::exception &e) {
		std::fprintf(stderr, "aasbuild: %s\n", e.what());
		return 1;
	}
	if (!kvjw_tools::WriteWholeFile(argv[2], file)) {
		std::fprintf(stderr, "aasbuild: can't write %s\n", argv[2]);
		return 1;
	}
	return 0;
}
