// tgafill: writes a square 32-bit TGA picture of one colour, for the sample
// game's textures.
#include <cstdio>
#include <cstdlib>

#include "tools/tools.h"

// Fills a square RGBA image with the three colour arguments and writes it as an opaque TGA, 8
// pixels a side unless a size is given.
int main(int argc, char **argv)
{
	if (argc != 5 && argc != 6) {
		std::fprintf(stderr, "usage: tgafill <out.tga> <red> <green> <blue> [size]\n");
		return 2;
	}
	int size = argc == 6 ? std::atoi(argv[5]) : 8;
	// This also rejects text that atoi turns into 0, and keeps size * size within 1048576.
	if (size < 1 || size > 1024) {
		std::fprintf(stderr, "tgafill: the size must be 1 to 1024\n");
		return 2;
	}
	kvjw_tools::RgbaImage image;
	image.width = image.height = size;
	for (int i = 0; i < size * size; i++) {
		for (int c = 0; c < 3; c++)
			image.rgba.push_back(uint8_t(std::atoi(argv[2 + c])));
		image.rgba.push_back(255);
	}
	if (!kvjw_tools::WriteWholeFile(argv[1], kvjw_tools::WriteTga(image, 2, 32))) {
		std::fprintf(stderr, "tgafill: can't write %s\n", argv[1]);
		return 1;
	}
	return 0;
}
