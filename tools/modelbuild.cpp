// modelbuild: writes an MD3, MDR or skeletal model from a text description,
// the kind by the output's extension (.md3, .mdr, .ixm; the formats are
// described with ParseMd3Desc, ParseMdrDesc and ParseIxmDesc in
// tools/tools.h).
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/tools.h"

int main(int argc, char **argv)
{
	if (argc != 3) {
		std::fprintf(stderr, "usage: modelbuild <description.txt> <out.md3|out.mdr|out.ixm>\n");
		return 2;
	}
	std::ifstream in(argv[1], std::ios::binary);
	if (!in) {
		std::fprintf(stderr, "modelbuild: can't read %s\n", argv[1]);
		return 1;
	}
	std::stringstream ss;
	ss << in.rdbuf();
	std::string out = argv[2], error;
	std::string ext = out.size() > 4 ? out.substr(out.size() - 4) : "";
	std::vector<uint8_t> file;
	bool ok;
	if (ext == ".mdr") {
		kvjw_tools::MdrDesc model;
		ok = kvjw_tools::ParseMdrDesc(ss.str(), &model, &error);
		file = kvjw_tools::BuildMdr(model);
	} else if (ext == ".ixm") {
		kvjw_tools::IxmDesc model;
		ok = kvjw_tools::ParseIxmDesc(ss.str(), &model, &error);
		file = kvjw_tools::BuildIxm(model);
	} else {
		kvjw_tools::Md3Desc model;
		ok = kvjw_tools::ParseMd3Desc(ss.str(), &model, &error);
		file = kvjw_tools::BuildMd3(model);
	}
	if (!ok) {
		std::fprintf(stderr, "modelbuild: %s: %s\n", argv[1], error.c_str());
		return 1;
	}
	if (!kvjw_tools::WriteWholeFile(out, file)) {
		std::fprintf(stderr, "modelbuild: can't write %s\n", argv[2]);
		return 1;
	}
	return 0;
}
