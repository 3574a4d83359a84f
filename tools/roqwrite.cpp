// roqwrite: writes a RoQ cinematic from the text description on standard
// input (see the RoQ writer in tools.h), chunk by chunk as given.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "tools/tools.h"

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: roqwrite <out.roq> < description\n");
		return 2;
	}
	std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
	std::vector<uint8_t> file;
	std::string error;
	if (!kvjw_tools::RoqFromText(text, &file, &error)) {
		std::fprintf(stderr, "roqwrite: %s\n", error.c_str());
		return 1;
	}
	if (!kvjw_tools::WriteWholeFile(argv[1], file)) {
		std::fprintf(stderr, "roqwrite: can't write %s\n", argv[1]);
		return 1;
	}
	return 0;
}
