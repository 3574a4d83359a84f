// charsetpic: writes the sample game's character set picture (a 32-bit
// TGA), gfx/2d/bigchars in its archive.
#include <cstdio>

#include "tools/tools.h"

int main(int argc, char **argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "usage: charsetpic <out.tga>\n");
		return 2;
	}
	if (!kvjw_tools::WriteWholeFile(argv[1], kvjw_tools::WriteTga(kvjw_tools::CharsetImage(), 2, 32))) {
		std::fprintf(stderr, "charsetpic: can't write %s\n", argv[1]);
		return 1;
	}
	return 0;
}
