// pk3pack: packs files into a pk3 archive, each under the game path it has
// below a root folder (so "ROOT/vm/x.drvm" is stored as "vm/x.drvm").
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/tools.h"

int main(int argc, char **argv)
{
	if (argc < 4) {
		std::fprintf(stderr, "usage: pk3pack <out.pk3> <root> <game path>...\n");
		return 2;
	}
	std::vector<kvjw_tools::ZipEntry> entries;
	for (int i = 3; i < argc; i++) {
		std::string path = std::string(argv[2]) + "/" + argv[i];
		std::ifstream in(path, std::ios::binary);
		if (!in) {
			std::fprintf(stderr, "pk3pack: can't read %s\n", path.c_str());
			return 1;
		}
		kvjw_tools::ZipEntry entry;
		entry.name = argv[i];
		entry.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		entries.push_back(std::move(entry));
	}
	if (!kvjw_tools::WriteZipArchive(argv[1], entries)) {
		std::fprintf(stderr, "pk3pack: can't write %s\n", argv[1]);
		return 1;
	}
	return 0;
}
