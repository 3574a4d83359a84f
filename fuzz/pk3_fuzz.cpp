// A pk3 archive from outside (a download, a mod) placed in the game
// directory, opened through the search path at a file-system restart,
// listed, and each listed file read whole, in pieces with seeks, and through
// a reader of its own.
//
// Input: the archive file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

// Reads one file every way the engine's callers do.
void ReadEveryWay(const char *name)
{
	void *buffer = nullptr;
	fuzz_support::CatchDrop([&] {
		long length = FS_ReadFile(name, &buffer);
		if (length >= 0 && buffer)
			FS_FreeFile(buffer);
	});
	for (int unique = 0; unique < 2; unique++) {
		FileHandle f = 0;
		fuzz_support::CatchDrop([&] {
			int length = FS_FOpenFileRead(name, &f, unique != 0);
			if (!f)
				return;
			byte piece[97];
			FS_Read(piece, sizeof(piece), f);
			FS_Seek(f, length / 2, FS_SEEK_SET);
			FS_Read(piece, sizeof(piece), f);
			// (Archive entries seek forward only; the engine's callers
			// know that, and the other ways are fatal by design.)
			FS_Seek(f, 5, FS_SEEK_CUR);
			FS_Read(piece, sizeof(piece), f);
			FS_Seek(f, 0, FS_SEEK_SET);
			while (FS_Read(piece, sizeof(piece), f) > 0) {
			}
			FS_FTell(f);
			FS_FCloseFile(f);
			f = 0;
		});
		if (f)
			FS_FCloseFile(f);
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitFileSystem();
	static const std::string path = std::string(fuzz_support::GameDirectory()) + "/zz-fuzz.pk3";
	FILE *f = fopen(path.c_str(), "wb");
	if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
		perror("fuzz: writing the archive");
		abort();
	}

	if (fuzz_support::CatchDrop([] { FS_Restart(0); }))
		return 0;

	int count = 0;
	char **names = FS_ListFilteredFiles("", "", "*", &count, false);
	for (int i = 0; i < count; i++) {
		// The listing is the callers' source of names; an empty one is no
		// name a caller would read.
		if (names[i][0])
			ReadEveryWay(names[i]);
	}
	FS_FreeFileList(names);
	int found = 0;
	char **top = FS_ListFiles("", ".cfg", &found);
	FS_FreeFileList(top);
	return 0;
}
