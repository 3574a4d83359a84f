// File system: search order over roots, game directories, archives and
// .pk3dir folders; archive checksums; restarts; reading, writing,
// appending and seeking through handles; and the guards on handles and
// paths that game modules and servers can reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "cmd_console.h"
#include "core/core.h"
#include "files_fixture.h"
#include "support/test_support.h"
#include "tools/tools.h"

namespace fs = std::filesystem;
using kvjw_tools::ZipEntry;
using kvjw_tools::ZipText;
using test_support::DropMessage;
using test_support::Md5Hex;
using test_support::ReadText;
using test_support::WriteText;

namespace {

using test_support::SetCvar;

// The shared roots, with a start of its own: these tests choose the home
// root and the base game themselves.
class FileSystem : public files_test::FsFixture {
protected:
	// Starts with the given roots and directories; home "" means the base.
	void Start(const std::string &homeRoot = "", const std::string &game = "", const std::string &basegame = "")
	{
		// The home root falls back to base here, so a test that passes no home has one root for
		// both reading and writing, and Order() then lists each game directory once.
		test_support::StartFileSystem(base, homeRoot.empty() ? base : homeRoot, kGame, game, basegame);
	}
	std::vector<FsSearchElement> Elements()
	{
		// Walks the search path by index until FS_SearchPathInfo reports no element. The index is
		// the search priority, so element 0 is looked in first.
		std::vector<FsSearchElement> out;
		FsSearchElement e;
		for (int i = 0; FS_SearchPathInfo(i, &e); i++)
			out.push_back(e);
		return out;
	}
	// Each element as "pack:<game>/<base name>" or "dir:<full path below root>".
	std::vector<std::string> Order()
	{
		// Cutting off the temporary root makes the names the same on each run: root +
		// "/base/gamejw" becomes "dir:/base/gamejw".
		std::vector<std::string> names;
		for (const FsSearchElement &e : Elements()) {
			if (e.isPack)
				names.push_back(std::string("pack:") + e.gameName + "/" + e.baseName);
			else
				names.push_back("dir:" + std::string(e.path).substr(root.size()));
		}
		return names;
	}
};

// The plain zlib CRC-32 of the uncompressed text, the same value a zip directory holds for an
// entry, so the tests can rebuild archive checksums by hand.
uint32_t Crc(const std::string &s)
{
	return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(s.data()), uInt(s.size())));
}

// Runs the engine's block checksum over bytes the test laid out in little-endian order, giving the
// number an archive is expected to report. An empty vector is allowed and stands for an archive
// without contents.
int32_t BlockValue(const std::vector<byte> &bytes)
{
	return LittleLong(int32_t(Com_BlockChecksum(bytes.data(), int(bytes.size()))));
}

} // namespace

// ---- names and paths -----------------------------------------------------------

TEST(FsNames, PathComparisonFoldsCaseToUpperAndSeparators)
{
	// The result is 0 for a match and 1 for a difference, not an ordering; a name that is only a
	// prefix of the other does not match. FS_PathCmp below is the one that orders.
	EXPECT_EQ(FS_FilenameCompare("Maps/A.BSP", "maps\\a.bsp"), 0);
	EXPECT_EQ(FS_FilenameCompare("a:b", "a/b"), 0);
	EXPECT_EQ(FS_FilenameCompare("a", "ab"), 1);
	// '_' sorts after the letters, since letters compare as upper case.
	EXPECT_LT(FS_PathCmp("aab.pk3", "a_b.pk3"), 0);
	// 'Z' is 0x5A and '_' is 0x5F, so 'Z' comes first. Folding to lower case would give 'z' = 0x7A
	// and turn the order round, which would change which archive overrides another.
	EXPECT_LT(FS_PathCmp("aZb.pk3", "a_b.pk3"), 0);
	// This is the order of signed characters, where 0x80 counts as -128. Compared unsigned it
	// would be 128 and sort after 'A', which is 65.
	EXPECT_LT(FS_PathCmp("\x80.pk3", "a.pk3"), 0) << "high bytes sort first";
	EXPECT_EQ(FS_PathCmp("PAK0", "pak0"), 0);
	EXPECT_GT(FS_PathCmp("pak1", "pak0"), 0);
}

TEST(FsNames, OsPathsCollapseSeparatorRuns)
{
	// Both kinds of separator collapse, also in runs. An empty file name still leaves the slash
	// after the game directory.
	EXPECT_STREQ(FS_BuildOSPath("/r", "g", "a//b\\\\c"), "/r/g/a/b/c");
	EXPECT_STREQ(FS_BuildOSPath("/r", "g", ""), "/r/g/");
	// The two most recent results stay valid together.
	const char *a = FS_BuildOSPath("/x", "g", "1");
	const char *b = FS_BuildOSPath("/y", "g", "2");
	EXPECT_STREQ(a, "/x/g/1");
	EXPECT_STREQ(b, "/y/g/2");
}

TEST(FsNames, CreatePathRefusesClimbingAndMakesParents)
{
	std::string dir = test_support::MakeTempDir("fsmk");
	// The return value is inverted: true means refused and false means the directories were made.
	// This path would resolve to a place beside dir, and the refusal must come before the first
	// folder is made, so "a" may not exist afterwards.
	EXPECT_TRUE(FS_CreatePath((dir + "/a/../../b/x").c_str()));
	EXPECT_FALSE(fs::exists(dir + "/a"));
	EXPECT_FALSE(FS_CreatePath((dir + "/a/b/file.txt").c_str()));
	EXPECT_TRUE(fs::is_directory(dir + "/a/b"));
	EXPECT_FALSE(fs::exists(dir + "/a/b/file.txt")) << "the last component is not created";
	fs::remove_all(dir);
}

// ---- search order ----------------------------------------------------------------

TEST_F(FileSystem, SearchOrderOverRootsAndGameDirectories)
{
	// All three directories exist below both roots, so the expected list shows the full order,
	// with no gaps from missing folders.
	for (const std::string &r : {base, home})
		for (const char *g : {"gamejw", "extra", "mymod"})
			fs::create_directories(r + "/" + g);
	Start(home, "mymod", "extra");
	// The game goes before the root: the mod in home, then the mod in base, then the same pair for
	// the fs_basegame directory, and the standard game last. Within each pair home wins, so a file
	// the user wrote overrides the installed one.
	std::vector<std::string> want = {
		"dir:/home/mymod", "dir:/base/mymod",
		"dir:/home/extra", "dir:/base/extra",
		"dir:/home/gamejw", "dir:/base/gamejw",
	};
	EXPECT_EQ(Order(), want);
	EXPECT_STREQ(FS_GameDir(), "mymod");
	EXPECT_STREQ(FS_GetCurrentGameDir(), "mymod");
}

TEST_F(FileSystem, ArchivesAndPk3DirsSortDescendingBehindTheLooseDirectory)
{
	// Three archives hold common.txt with different contents, so reading it tells which archive
	// comes first. The names with 'a' only test the sorting.
	Zip(base + "/gamejw/pak0.pk3", {ZipText("common.txt", "pak0")});
	Zip(base + "/gamejw/pak1.pk3", {ZipText("common.txt", "pak1")});
	Zip(base + "/gamejw/Zed.pk3", {ZipText("common.txt", "zed")});
	Zip(base + "/gamejw/a_b.pk3", {ZipText("x", "1")});
	Zip(base + "/gamejw/aab.pk3", {ZipText("x", "1")});
	Zip(base + "/gamejw/aZb.pk3", {ZipText("x", "1")});
	// A folder counts as an archive only when its name ends in .pk3dir, so x.pk3dirx must not
	// appear. The file with a .pk3 name but no zip structure is dropped without stopping the
	// start.
	fs::create_directories(base + "/gamejw/maps.pk3dir");
	fs::create_directories(base + "/gamejw/x.pk3dirx");
	WriteText(base + "/gamejw/notazip.pk3", "this is no archive");
	Start();

	// Descending order on upper-cased names gives ZED, PAK1, PAK0, MAPS, A_B, AZB, AAB. Archives
	// and .pk3dir folders share this one sorted list, and the loose directory stands before all of
	// it.
	std::vector<std::string> want = {
		"dir:/base/gamejw", "pack:gamejw/Zed", "pack:gamejw/pak1", "pack:gamejw/pak0",
		"dir:/base/gamejw/maps.pk3dir", "pack:gamejw/a_b", "pack:gamejw/aZb", "pack:gamejw/aab",
	};
	EXPECT_EQ(Order(), want);
	EXPECT_EQ(Read("common.txt"), "zed");

	// No restart is needed: loose files are looked up on disk when they are opened, while archive
	// contents are indexed when the file system starts.
	WriteText(base + "/gamejw/common.txt", "loose");
	EXPECT_EQ(Read("common.txt"), "loose");

	WriteText(base + "/gamejw/maps.pk3dir/maps/m.txt", "from pk3dir");
	EXPECT_EQ(Read("maps/m.txt"), "from pk3dir");
}

TEST_F(FileSystem, FsGameNamingTheBaseGameIsClearedAndAddedOnce)
{
	// The base game is recognised in any letter case. Left in fs_game, it would put the same
	// directory in the search path a second time.
	Start("", "GameJW");
	EXPECT_STREQ(Cvar_VariableString("fs_game"), "");
	EXPECT_EQ(Order(), std::vector<std::string>{"dir:/base/gamejw"});

	size_t before = Elements().size();
	// Adding a directory already in the path changes nothing, so the element count stays the same.
	FS_AddGameDirectory(base.c_str(), "gamejw");
	EXPECT_EQ(Elements().size(), before);
}

TEST_F(FileSystem, MissingDefaultCfgStopsTheStart)
{
	fs::remove(base + "/gamejw/default.cfg");
	// EXPECT_EXIT runs its statement in a child process and matches the text against what that
	// child prints to stderr. The exit of the child with code 3 leaves the state of this process
	// as it was.
	EXPECT_EXIT(Start(), ::testing::ExitedWithCode(3), "Couldn't load default.cfg");
}

TEST_F(FileSystem, RestartOnAnInvalidFolderFallsBackWithItsMessage)
{
	// The good start comes first because a failed restart goes back to the last paths that worked;
	// without one there would be nothing to fall back to.
	Start();
	std::string empty = root + "/nothing";
	fs::create_directories(empty);
	// Both roots must point at the empty folder. With only one changed, default.cfg would still be
	// found through the other and the restart would succeed.
	Cvar_Set2("fs_basepath", empty.c_str(), true);
	Cvar_Set2("fs_homepath", empty.c_str(), true);
	std::string msg = DropMessage([] { FS_Restart(0); });
	EXPECT_EQ(msg, "Invalid game folder");
	EXPECT_STREQ(Cvar_VariableString("fs_basepath"), base.c_str());
	// The message arrives as a drop, not as an exit, so the file system must already be running on
	// the old paths again when control returns here.
	ASSERT_TRUE(FS_Initialized());
	EXPECT_EQ(Read("default.cfg"), "// defaults\n");
}

TEST_F(FileSystem, GameDirectoriesThatLeaveTheRootAreRefused)
{
	// The folder outside holds its own default.cfg, so "../evil" would make a working game
	// directory if it were accepted. The test would then see it in the search path instead of a
	// failed start.
	fs::create_directories(root + "/evil");
	WriteText(root + "/evil/default.cfg", "evil");
	for (const char *game : {"../evil", "..", "a/b", "a\\b", "vol:x"}) {
		SCOPED_TRACE(game);
		Start("", game);
		EXPECT_STREQ(Cvar_VariableString("fs_game"), "");
		EXPECT_EQ(Order(), std::vector<std::string>{"dir:/base/gamejw"});
		EXPECT_STREQ(FS_GameDir(), "gamejw");
	}
}

// ---- archives ----------------------------------------------------------------------

TEST_F(FileSystem, ArchiveChecksumsCoverTheNonEmptyEntriesAndTheFeed)
{
	// The third argument stores an entry without compression. Mixing deflated and stored entries
	// shows that the checksum depends on the contents, not on how they are packed.
	Zip(base + "/gamejw/sums.pk3", {ZipText("a.txt", "alpha"), ZipText("empty.txt", ""), ZipText("b.txt", "beta", true)});
	Start();
	FS_Restart(0x12345678);

	// Builds the checksum input by hand: the feed in the first 4 bytes, then the CRC of each entry
	// that is not empty, in archive order. With alpha and beta that makes 12 bytes; empty.txt adds
	// none.
	std::vector<byte> words(4);
	Com_WriteLE32(words.data(), 0x12345678);
	for (const char *s : {"alpha", "beta"}) {
		words.resize(words.size() + 4);
		Com_WriteLE32(words.data() + words.size() - 4, Crc(s));
	}
	// The plain checksum covers the CRCs alone, 8 bytes here. The pure checksum covers the feed as
	// well, so it changes with the feed while the plain one stays fixed.
	std::vector<byte> crcs(words.begin() + 4, words.end());

	// Element 0 is the loose directory, so the only archive of this game is element 1. Other tests
	// here rely on the same position.
	FsSearchElement e = Elements()[1];
	ASSERT_TRUE(e.isPack);
	EXPECT_EQ(e.numFiles, 3);
	// The hash table size is the smallest power of two above the number of files: 3 files give 4.
	// The empty entry still counts as a file.
	EXPECT_EQ(e.hashSize, 4);
	EXPECT_EQ(e.checksum, BlockValue(crcs));
	EXPECT_EQ(e.pureChecksum, BlockValue(words));
	EXPECT_STREQ(e.gameName, "gamejw");
	EXPECT_EQ(std::string(e.pathName), base + "/gamejw");
}

TEST_F(FileSystem, ArchiveOfEmptyEntriesAndHashSizes)
{
	Zip(base + "/gamejw/zero.pk3", {ZipText("a", ""), ZipText("b", "")});
	std::vector<ZipEntry> many;
	// 1024 is itself a power of two, so it must go up to 2048; a rule of "at least the count"
	// would stop at 1024.
	for (int i = 0; i < 1024; i++)
		many.push_back(ZipText("f" + std::to_string(i), "", true));
	Zip(base + "/gamejw/many.pk3", many);
	Zip(base + "/gamejw/one.pk3", {ZipText("only", "1")});
	Start();
	FS_Restart(0);

	std::vector<byte> feed(4, 0);
	for (const FsSearchElement &e : Elements()) {
		if (!e.isPack)
			continue;
		SCOPED_TRACE(e.baseName);
		if (!strcmp(e.baseName, "zero")) {
			// With no entry contributing a CRC, the plain checksum is that of zero bytes and the
			// pure checksum that of the 4 feed bytes alone.
			EXPECT_EQ(e.checksum, BlockValue({}));
			EXPECT_EQ(e.pureChecksum, BlockValue(feed));
			EXPECT_EQ(e.hashSize, 4);
		} else if (!strcmp(e.baseName, "many")) {
			EXPECT_EQ(e.numFiles, 1024);
			EXPECT_EQ(e.hashSize, 2048);
		} else {
			// The archive with one file: the next power of two above 1 is 2.
			EXPECT_EQ(e.hashSize, 2);
		}
	}
}

TEST_F(FileSystem, EntryLookupIgnoresCaseAndTheLaterDuplicateWins)
{
	Zip(base + "/gamejw/p.pk3", {ZipText("Textures/A.TGA", "tga"), ZipText("textures/a.jpg", "jpg"),
		ZipText("dup.txt", "first"), ZipText("dup.txt", "second")});
	Start();
	EXPECT_EQ(Read("textures/a.tga"), "tga");
	EXPECT_EQ(Read("TEXTURES\\A.JPG"), "jpg");
	EXPECT_EQ(Read("/textures/a.tga"), "tga") << "one leading slash is skipped";
	EXPECT_EQ(Read("dup.txt"), "second");
}

// ---- reading ------------------------------------------------------------------------

TEST_F(FileSystem, ExistenceAndLengthsWithoutAHandle)
{
	WriteText(base + "/gamejw/empty.txt", "");
	WriteText(base + "/gamejw/ten.txt", "0123456789");
	Zip(base + "/gamejw/p.pk3", {ZipText("inpak/empty", ""), ZipText("inpak/five", "12345")});
	Start();
	// Without a handle the call answers whether the file exists, and 0 means missing. An existing
	// empty file therefore reports 1 instead of its length, in a directory and in an archive
	// alike.
	EXPECT_EQ(FS_FOpenFileRead("empty.txt", nullptr, false), 1);
	EXPECT_EQ(FS_FOpenFileRead("ten.txt", nullptr, false), 10);
	EXPECT_EQ(FS_FOpenFileRead("inpak/empty", nullptr, false), 1);
	EXPECT_EQ(FS_FOpenFileRead("inpak/five", nullptr, false), 5);
	EXPECT_EQ(FS_FOpenFileRead("missing", nullptr, false), 0);
	// FS_ReadFile without a buffer returns only the length. It marks a missing file with -1,
	// unlike the handle-less open above.
	EXPECT_EQ(FS_ReadFile("ten.txt", nullptr), 10);
	EXPECT_EQ(FS_ReadFile("missing", nullptr), -1);

	// Starts from a value that is no result, so the check proves that the failed open sets the
	// handle to 0.
	FileHandle f = 99;
	EXPECT_EQ(FS_FOpenFileRead("missing", &f, false), -1);
	EXPECT_EQ(f, 0);
}

TEST_F(FileSystem, WholeFilesFromDirectoriesAndArchives)
{
	std::string big(300000, 0);
	// i * 7 alone repeats after 256 bytes. The i / 1000 term shifts the pattern as it goes, so a
	// block that was repeated, skipped or swapped shows as a difference.
	for (size_t i = 0; i < big.size(); i++)
		big[i] = char((i * 7 + i / 1000) & 0xFF);
	WriteText(base + "/gamejw/loose.bin", big);
	Zip(base + "/gamejw/p.pk3", {ZipEntry{"deflated.bin", {big.begin(), big.end()}, false},
		ZipEntry{"stored.bin", {big.begin(), big.end()}, true}});
	Start();
	// Compared inside EXPECT_TRUE so that a failure does not print 300000 bytes twice.
	EXPECT_TRUE(Read("loose.bin") == big);
	EXPECT_TRUE(Read("deflated.bin") == big);
	EXPECT_TRUE(Read("stored.bin") == big);
	EXPECT_EQ(FS_LoadStack(), 0);

	// Buffers are released newest first; the last one clears the temp hunk.
	void *a, *b;
	FS_ReadFile("loose.bin", &a);
	FS_ReadFile("deflated.bin", &b);
	// The load stack counts buffers handed out and not yet freed. It must return to 0, since a
	// buffer that is never freed keeps the temp hunk from being cleared.
	EXPECT_EQ(FS_LoadStack(), 2);
	FS_FreeFile(b);
	FS_FreeFile(a);
	EXPECT_EQ(FS_LoadStack(), 0);
}

TEST_F(FileSystem, SeekingInsideArchiveEntriesDecompressesForward)
{
	std::string big(270000, 0);
	for (size_t i = 0; i < big.size(); i++)
		big[i] = char((i * 131) >> 3);
	Zip(base + "/gamejw/p.pk3", {ZipEntry{"big.bin", {big.begin(), big.end()}, false}});
	WriteText(base + "/gamejw/plain.bin", big);
	Start();

	// The same steps run on a compressed entry and on a plain file, so callers need not know which
	// of the two they have opened.
	for (const char *name : {"big.bin", "plain.bin"}) {
		SCOPED_TRACE(name);
		FileHandle f;
		ASSERT_EQ(FS_FOpenFileByMode(name, &f, FS_MODE_READ), int(big.size()));
		char buf[16];
		FS_Seek(f, 200000, FS_SEEK_SET);
		EXPECT_EQ(FS_FTell(f), 200000);
		ASSERT_EQ(FS_Read2(buf, 16, f), 16);
		EXPECT_EQ(std::string(buf, 16), big.substr(200000, 16));
		// The position moves with each read: 200000 plus 16 bytes read is 200016, and 10 further
		// is 200026.
		FS_Seek(f, 10, FS_SEEK_CUR);
		ASSERT_EQ(FS_Read(buf, 16, f), 16);
		EXPECT_EQ(std::string(buf, 16), big.substr(200026, 16));
		FS_Seek(f, 5, FS_SEEK_SET);  // backwards: rewinds the entry
		ASSERT_EQ(FS_Read(buf, 16, f), 16);
		EXPECT_EQ(std::string(buf, 16), big.substr(5, 16));
		// Reading past the end gives what is left.
		FS_Seek(f, long(big.size()) - 4, FS_SEEK_SET);
		EXPECT_EQ(FS_Read(buf, 16, f), 4);
		FS_FCloseFile(f);
	}
}

TEST_F(FileSystem, BackwardSeeksAndEndOriginAreRefusedInsideArchives)
{
	Zip(base + "/gamejw/p.pk3", {ZipText("a.txt", "abcdef")});
	Start();
	FileHandle f;
	// FS_Seek takes a forward offset from the start or the current position of an entry. To go
	// back, a caller passes the absolute position with FS_SEEK_SET. The checks below run in child
	// processes, so f stays open here and one handle serves all three.
	FS_FOpenFileRead("a.txt", &f, true);
	ASSERT_NE(f, 0);
	EXPECT_EXIT(FS_Seek(f, 0, FS_SEEK_END), ::testing::ExitedWithCode(3), "Negative offsets and FS_SEEK_END");
	EXPECT_EXIT(FS_Seek(f, -1, FS_SEEK_CUR), ::testing::ExitedWithCode(3), "Negative offsets and FS_SEEK_END");
	EXPECT_EXIT(FS_Seek(f, 0, 7), ::testing::ExitedWithCode(3), "Bad origin in FS_Seek");
	FS_FCloseFile(f);
}

// A damaged entry is the failure of the read that meets it, said, never
// stale memory handed out as contents and never an end of what runs.
TEST_F(FileSystem, DamagedEntryReadFailsWithAWarning)
{
	// One kind of damage: the entry's name, whether it is stored uncompressed, and a function that
	// changes the bytes of the finished archive. The lambdas capture nothing, which is what lets
	// them convert to a plain function pointer.
	struct Damage {
		const char *name;
		bool stored;
		void (*patch)(std::string &bytes);
	};
	const Damage damages[] = {
		// the directory claims more bytes than the stored entry holds
		{"claims.txt", true, [](std::string &bytes) {
			 // Searches for the zip signatures of local and central headers and overwrites the
			 // uncompressed size, at offset 22 in the first and 24 in the second. The bound of 30
			 // keeps the last write, bytes i + 24 to i + 27, inside the string. The entry holds
			 // 610 bytes and now claims 5000.
			 for (size_t i = 0; i + 30 < bytes.size(); i++) {
				 uint32_t sig = Com_ReadLE32(bytes.data() + i);
				 size_t at = sig == 0x04034b50 ? i + 22 : sig == 0x02014b50 ? i + 24 : 0;
				 if (at)
					 Com_WriteLE32(&bytes[at], 5000);
			 }
		 }},
		// the deflated data opens with a block type that does not exist
		{"broken.cfg", false, [](std::string &bytes) { bytes[30 + strlen("broken.cfg")] |= 0x06; }},
	};
	for (const Damage &d : damages) {
		SCOPED_TRACE(d.name);
		std::string path = base + "/gamejw/damaged.pk3";
		Zip(path, {ZipText(d.name, std::string(600, 'x') + "0123456789", d.stored)});
		std::string bytes = ReadText(path);
		// For broken.cfg the patch hits the first byte of deflated data, at 30 header bytes plus
		// 10 name bytes = 40. Setting bits 1 and 2 makes the block type 3, which deflate reserves,
		// so inflating fails at once.
		d.patch(bytes);
		WriteText(path, bytes);
		// The first round starts the file system; later rounds must restart it so that the
		// rewritten archive is indexed again.
		FS_Initialized() ? FS_Restart(0) : Start();
		// The length comes from the archive directory, so the damage does not show until the
		// contents are read.
		EXPECT_GT(FS_ReadFile(d.name, nullptr), 0);
		// A pointer that is neither null nor usable, so the check below proves that the failed
		// read cleared it.
		void *buf = reinterpret_cast<void *>(1);
		test_support::PrintCapture printed;
		EXPECT_EQ(FS_ReadFile(d.name, &buf), -1);
		EXPECT_NE(printed.Text().find(std::string(d.name) + ": the file is damaged\n"), std::string::npos) << printed.Text();
		EXPECT_EQ(buf, nullptr);
		EXPECT_EQ(FS_LoadStack(), 0);
	}
}

TEST_F(FileSystem, ReferencedFlagsFollowWhatIsRead)
{
	Zip(base + "/gamejw/p.pk3", {ZipText("textures/a.tga", "x"), ZipText("scripts/a.shader", "x"),
		ZipText("vm/dragame.drvm", "x"), ZipText("levelshots/m.tga", "x"), ZipText("vm/cgame.drvm", "x")});
	Start();
	// Reads the flags afresh on each call, because Elements() returns copies that do not follow
	// later changes.
	auto refs = [&] { return Elements()[1].referenced; };
	// These three are read successfully and still leave the archive unreferenced.
	for (const char *name : {"scripts/a.shader", "vm/dragame.drvm", "levelshots/m.tga"}) {
		Read(name);
		EXPECT_EQ(refs(), 0) << name;
	}
	Read("vm/cgame.drvm");
	EXPECT_EQ(refs(), PAK_REF_CGAME | PAK_REF_GENERAL);
	// The flags add up over reads. Without clearing them, the cgame bit from the read above would
	// remain and the exact comparison below would fail.
	FS_ClearPakReferences(0);
	Read("textures/a.tga");
	EXPECT_EQ(refs(), PAK_REF_GENERAL);
}

TEST_F(FileSystem, PureServerListRestrictsAndReordersArchives)
{
	Zip(base + "/gamejw/pak0.pk3", {ZipText("maps/x.bsp", "pak0"), ZipText("shared.txt", "pak0")});
	Zip(base + "/gamejw/pak1.pk3", {ZipText("shared.txt", "pak1"), ZipText("only1.txt", "pak1")});
	WriteText(base + "/gamejw/autoexec.cfg", "loose cfg");
	WriteText(base + "/gamejw/maps/y.bsp", "loose map");
	// The protocol is set before the start, and the demo's extension has to carry the same number
	// for the loose file to be let through in pure mode.
	SetCvar("com_protocol", "71");
	WriteText(base + "/gamejw/demos/x.dm_71", "demo");
	Start();
	// The server names archives by checksum, not by file name, so the test first looks up the
	// value of pak0 and passes it on as decimal text.
	int32_t pak0 = 0;
	for (const FsSearchElement &e : Elements())
		if (e.isPack && !strcmp(e.baseName, "pak0"))
			pak0 = e.checksum;

	FS_PureServerSetLoadedPaks(std::to_string(pak0).c_str(), "");
	FS_ConditionalRestart(0, false);
	// A listed archive moves to the front, even before the loose directory, so local files cannot
	// override what the server prescribes.
	EXPECT_EQ(Order()[0], "pack:gamejw/pak0");
	EXPECT_EQ(Read("shared.txt"), "pak0");
	EXPECT_EQ(Read("only1.txt"), "<missing>");
	// Loose files are mostly shut out in pure mode, but configuration files and demos of the
	// current protocol still open. The loose map is refused while the map from the listed archive
	// loads.
	EXPECT_EQ(Read("autoexec.cfg"), "loose cfg");
	EXPECT_EQ(Read("demos/x.dm_71"), "demo");
	EXPECT_EQ(Read("maps/y.bsp"), "<missing>");
	EXPECT_EQ(Read("maps/x.bsp"), "pak0");

	FS_PureServerSetLoadedPaks("", "");
	// The order is checked directly after the list changes, with no restart call in between.
	EXPECT_EQ(Order()[1], "pack:gamejw/pak1") << "natural order again";
	EXPECT_EQ(Read("shared.txt"), "pak1");
}

// ---- writing ------------------------------------------------------------------------

TEST_F(FileSystem, WriteAppendAndSyncGoBelowTheHomeGameDirectory)
{
	fs::create_directories(home);
	Start(home, "mymod");
	FileHandle f;
	// Opening for writing returns 0 on success, since there is no length to report. The missing
	// "notes" folder is made on the way.
	ASSERT_EQ(FS_FOpenFileByMode("notes/log.txt", &f, FS_MODE_WRITE), 0);
	FS_Printf(f, "one %d\n", 1);
	FS_FCloseFile(f);
	ASSERT_EQ(FS_FOpenFileByMode("notes/log.txt", &f, FS_MODE_APPEND), 0);
	EXPECT_EQ(FS_Write("two\n", 4, f), 4);
	FS_FCloseFile(f);
	ASSERT_EQ(FS_FOpenFileByMode("notes/log.txt", &f, FS_MODE_APPEND_SYNC), 0);
	EXPECT_EQ(FS_Write("three\n", 6, f), 6);
	// Reads the file from disk while the handle is still open. Only the sync mode promises this;
	// the two earlier writes reached the disk when their handles were closed.
	EXPECT_EQ(ReadText(home + "/mymod/notes/log.txt"), "one 1\ntwo\nthree\n") << "synced without closing";
	FS_FCloseFile(f);
	EXPECT_FALSE(fs::exists(base + "/mymod/notes/log.txt"));
	EXPECT_TRUE(FS_FileExists("notes/log.txt"));

	FS_WriteFile("whole.dat", "abc", 3);
	EXPECT_EQ(ReadText(home + "/mymod/whole.dat"), "abc");
	FS_Rename("whole.dat", "renamed.dat");
	EXPECT_EQ(ReadText(home + "/mymod/renamed.dat"), "abc");
	FS_HomeRemove("renamed.dat");
	EXPECT_FALSE(fs::exists(home + "/mymod/renamed.dat"));

	// The FS_SV_ functions work directly below the home root, without the game directory between,
	// so the file lands beside mymod and not in it.
	FileHandle sv = FS_SV_FOpenFileWrite("serverbans.dat");
	ASSERT_NE(sv, 0);
	FS_Write("ban", 3, sv);
	FS_FCloseFile(sv);
	EXPECT_EQ(ReadText(home + "/serverbans.dat"), "ban");
	EXPECT_TRUE(FS_SV_FileExists("serverbans.dat"));
	EXPECT_EQ(FS_SV_FOpenFileRead("serverbans.dat", &sv), 3);
	FS_FCloseFile(sv);
}

TEST_F(FileSystem, CodeAndArchiveExtensionsAreNeverWritten)
{
	Start();
	for (const char *name : {"x.pk3", "vm/x.drvm", "libfoo.so", "x.PK3"}) {
		SCOPED_TRACE(name);
		EXPECT_EXIT(FS_FOpenFileWrite(name), ::testing::ExitedWithCode(3), "Not allowed to manipulate");
	}
	// The expected text is a regular expression: ".*" absorbs the path in front of the file name.
	EXPECT_EXIT(FS_FOpenFileAppend("a.drvm"), ::testing::ExitedWithCode(3), "FS_FOpenFileAppend: Not allowed to manipulate '.*a.drvm' due to drvm extension");
	EXPECT_EXIT(FS_SV_FOpenFileWrite("gamejw/z.pk3"), ::testing::ExitedWithCode(3), "FS_SV_FOpenFileWrite");
	// The source name is harmless here, so the refusal must come from checking the target.
	// Otherwise a file could be written as .txt and then renamed into an archive.
	EXPECT_EXIT(FS_Rename("a.txt", "b.pk3"), ::testing::ExitedWithCode(3), "FS_Rename");
	FileHandle f;
	EXPECT_EXIT(FS_FOpenFileByMode("m.so", &f, FS_MODE_APPEND), ::testing::ExitedWithCode(3), "Not allowed to manipulate");
}

TEST_F(FileSystem, GameModulesMayNotWriteConfigurationScripts)
{
	Start();
	for (const char *name : {"autoexec.cfg", "jwconfig.cfg", "AUTOEXEC.CFG", "sub/other.cfg", "x.pk3dir/default.cfg"}) {
		SCOPED_TRACE(name);
		for (int mode : {FS_MODE_WRITE, FS_MODE_APPEND, FS_MODE_APPEND_SYNC}) {
			// A module gets an ordinary failure, -1 with the handle set to 0, not a fatal error.
			// The rule goes by extension: "sub/other.cfg" is no known configuration name and is
			// refused too.
			FileHandle f = 5;
			EXPECT_EQ(FS_FOpenFileByMode(name, &f, mode), -1);
			EXPECT_EQ(f, 0);
		}
		EXPECT_FALSE(fs::exists(base + "/gamejw/" + name));
	}
	// The engine's own configuration writer is not a module.
	FileHandle f = FS_FOpenFileWrite("jwconfig.cfg");
	EXPECT_NE(f, 0);
	FS_FCloseFile(f);
}

TEST_F(FileSystem, PathsFromOutsideNeverLeaveTheRoots)
{
	// secret.txt lies one level above the game directory and outside.txt one level above the base
	// root, so each kind of open has a real file that ".." would reach.
	WriteText(base + "/secret.txt", "secret");
	WriteText(root + "/outside.txt", "outside");
	Start();
	FileHandle f = 7;
	EXPECT_EQ(FS_FOpenFileRead("../secret.txt", &f, false), -1);
	EXPECT_EQ(f, 0);
	EXPECT_EQ(FS_FOpenFileRead("../secret.txt", nullptr, false), 0);
	EXPECT_EQ(FS_FOpenFileRead("a::b", nullptr, false), 0);
	EXPECT_EQ(FS_SV_FOpenFileRead("../outside.txt", &f), -1);
	EXPECT_EQ(f, 0);
	EXPECT_EQ(FS_SV_FOpenFileRead("secret.txt", &f), 6) << "below the root is fine";
	FS_FCloseFile(f);

	// Seen from base/gamejw the first name lands in base and the other two in root; in the third,
	// the first ".." only undoes "a". Both targets are checked below.
	for (const char *name : {"../escape.txt", "../../escape.txt", "a/../../../escape.txt"}) {
		SCOPED_TRACE(name);
		EXPECT_EQ(FS_FOpenFileByMode(name, &f, FS_MODE_WRITE), -1);
		EXPECT_EQ(FS_FOpenFileWrite(name), 0);
		EXPECT_EQ(FS_SV_FOpenFileWrite(name), 0);
	}
	EXPECT_FALSE(fs::exists(base + "/escape.txt"));
	EXPECT_FALSE(fs::exists(root + "/escape.txt"));
	EXPECT_FALSE(FS_FileExists("../secret.txt"));
	EXPECT_FALSE(FS_SV_FileExists("../outside.txt"));
	// The source lies outside the roots, so the rename must leave it where it is.
	FS_SV_Rename("../outside.txt", "moved.txt", true);
	EXPECT_TRUE(fs::exists(root + "/outside.txt"));
}

// A name of `length` characters: folders short enough for any disk, then
// a file name that fills the rest.
static std::string LongName(size_t length)
{
	std::string name;
	// Each folder takes 101 characters with its slash. The loop ends with 9 to 109 characters left
	// if it ran at all: a length of 250 gives two folders (202) and a 48-character file name. The
	// length must be at least 8, since length - 8 is unsigned.
	while (name.size() + 101 < length - 8)
		name += std::string(100, 'd') + "/";
	return name + std::string(length - name.size(), 'f');
}

TEST_F(FileSystem, WritePathsCutToTheBufferAreRefused)
{
	Start();
	constexpr size_t kRoom = 1023;  // characters of a path on disk
	// Below the home root the cut falls exactly on the separator after the
	// name, so the rest would name a file one character shorter.
	std::string sv = LongName(kRoom + 1 - home.size() - 2);
	// Root, slash, kGame, slash and this name add up to 1024 characters, one more than fits. Below
	// the root alone, slash and name make exactly 1023, so there it is the added separator that is
	// lost. Home and base are equally long, so the sums hold for either.
	std::string game = LongName(kRoom + 1 - home.size() - 2 - strlen(kGame));
	test_support::PrintCapture cap;
	EXPECT_EQ(FS_SV_FOpenFileWrite(sv.c_str()), 0);
	EXPECT_FALSE(fs::exists(home + "/" + sv.substr(0, sv.size() - 1)));
	EXPECT_EQ(FS_FOpenFileWrite(game.c_str()), 0);
	EXPECT_FALSE(fs::exists(home + "/" + kGame + "/" + game.substr(0, game.size() - 1)));
	EXPECT_NE(cap.Text().find("path too long"), std::string::npos) << cap.Text();
}

// ---- handles ------------------------------------------------------------------------

TEST_F(FileSystem, SixtyThreeHandlesThenNoneFree)
{
	WriteText(base + "/gamejw/a.txt", "a");
	Start();
	std::vector<FileHandle> open;
	// Handles run from 1 to 63, because 0 means "no handle". They are given out in ascending
	// order.
	for (int i = 0; i < 63; i++) {
		FileHandle f;
		ASSERT_EQ(FS_FOpenFileRead("a.txt", &f, false), 1);
		ASSERT_EQ(f, i + 1);
		open.push_back(f);
	}
	// The file does not exist, yet the error is about handles: a handle is reserved before the
	// search begins.
	std::string msg = DropMessage([] {
		FileHandle f;
		FS_FOpenFileRead("does-not-exist", &f, false);
	});
	EXPECT_EQ(msg, "FS_HandleForFile: none free");
	// open[10] holds handle 11, as the list starts at handle 1. The reopened file gets that number
	// again, so the closing loop at the end finds each handle open.
	FS_FCloseFile(open[10]);
	FileHandle f;
	EXPECT_EQ(FS_FOpenFileRead("a.txt", &f, false), 1);
	EXPECT_EQ(f, 11) << "the lowest free handle";
	for (FileHandle h : open)
		FS_FCloseFile(h);
}

TEST_F(FileSystem, BadHandlesGetAnErrorNeverATableOverrun)
{
	WriteText(base + "/gamejw/a.txt", "abc");
	Start();
	char buf[4];
	// 64 is the first number past the table. The negative values, down to the smallest 32-bit
	// integer, show that the lower bound is checked as well.
	for (FileHandle bad : {64, 65, -1, 1000000, int32_t(0x80000000)}) {
		SCOPED_TRACE(bad);
		EXPECT_EQ(DropMessage([&] { FS_Read(buf, 1, bad); }), "FS_FileForHandle: out of range");
		EXPECT_EQ(DropMessage([&] { FS_Read2(buf, 1, bad); }), "FS_FileForHandle: out of range");
		EXPECT_EQ(DropMessage([&] { FS_Seek(bad, 0, FS_SEEK_SET); }), "FS_FileForHandle: out of range");
		EXPECT_EQ(DropMessage([&] { FS_FTell(bad); }), "FS_FileForHandle: out of range");
		EXPECT_EQ(DropMessage([&] { FS_FCloseFile(bad); }), "FS_FileForHandle: out of range");
		EXPECT_EQ(DropMessage([&] { FS_Write(buf, 1, bad); }), "FS_FileForHandle: out of range");
	}
	// A handle in range that is not open.
	EXPECT_EQ(DropMessage([&] { FS_Read(buf, 1, 40); }), "FS_FileForHandle: NULL");
	EXPECT_EQ(DropMessage([&] { FS_Seek(40, 0, FS_SEEK_SET); }), "FS_FileForHandle: NULL");
	EXPECT_EQ(FS_Read(buf, 1, 0), 0) << "handle 0 reads nothing";
	EXPECT_EQ(FS_Write(buf, 1, 0), 0);

	// Writing through an archive entry's handle is refused too.
	Zip(base + "/gamejw/p.pk3", {ZipText("z.txt", "z")});
	// The archive was added after the start and is found only once the restart has indexed it.
	FS_Restart(0);
	FileHandle z;
	FS_FOpenFileRead("z.txt", &z, false);
	ASSERT_NE(z, 0);
	EXPECT_EQ(DropMessage([&] { FS_Write(buf, 1, z); }), "FS_FileForHandle: can't get FILE on zip file");
}

TEST_F(FileSystem, ShutdownClosesOnlyHandlesOpenedByMode)
{
	WriteText(base + "/gamejw/a.txt", "abc");
	Start();
	FileHandle byMode, plain;
	FS_FOpenFileByMode("a.txt", &byMode, FS_MODE_READ);
	FS_FOpenFileRead("a.txt", &plain, false);
	// Handles opened by mode are closed by the restart. A loose file opened directly keeps its own
	// file on disk, so it reads on as before.
	FS_Restart(0);
	char buf[3];
	EXPECT_EQ(DropMessage([&] { FS_Read(buf, 3, byMode); }), "FS_FileForHandle: NULL");
	EXPECT_EQ(FS_Read(buf, 3, plain), 3);
	FS_FCloseFile(plain);
}

// ---- file digest --------------------------------------------------------------------

TEST_F(FileSystem, Md5FileDigestsBelowTheRoots)
{
	// The files lie directly in the base root, not in gamejw: the digest looks files up as the
	// FS_SV_ functions do.
	WriteText(base + "/ten.bin", "0123456789");
	WriteText(base + "/empty.bin", "");
	Start();
	EXPECT_STREQ(Com_MD5File("missing.bin", 0, nullptr, 0), "");
	// An empty file gives an empty string, just like a missing one, so a caller cannot tell the
	// two apart by the result.
	EXPECT_STREQ(Com_MD5File("empty.bin", 0, nullptr, 0), "");
	// A positive length limits how much is digested; 4 covers "0123". Zero, a negative length or
	// one beyond the 10 bytes covers the whole file.
	EXPECT_EQ(std::string(Com_MD5File("ten.bin", 4, nullptr, 0)), Md5Hex("0123", true));
	EXPECT_EQ(std::string(Com_MD5File("ten.bin", 0, nullptr, 0)), Md5Hex("0123456789", true));
	EXPECT_EQ(std::string(Com_MD5File("ten.bin", 100, nullptr, 0)), Md5Hex("0123456789", true));
	EXPECT_EQ(std::string(Com_MD5File("ten.bin", -5, nullptr, 0)), Md5Hex("0123456789", true));
	// The prefix is digested before the contents, as if it were the start of the file. A prefix
	// length of 0 leaves it out.
	EXPECT_EQ(std::string(Com_MD5File("ten.bin", 0, "abc", 3)), Md5Hex("abc0123456789", true));
	EXPECT_EQ(std::string(Com_MD5File("ten.bin", 0, "abc", 0)), Md5Hex("0123456789", true));
	// A prefix length beyond the text does not read past it.
	EXPECT_EQ(std::string(Com_MD5File("ten.bin", 0, "abc", 50)), Md5Hex("abc0123456789", true));
}

// ---- archives from outside --------------------------------------------------------

namespace {

// Sets the uncompressed size of every entry in both the local and the
// central headers of an archive written by the archive writer.
void ClaimSize(const std::string &path, uint32_t size)
{
	std::string bytes = ReadText(path);
	// Tries each byte offset instead of following the directory, so the entry's data must not
	// contain a signature itself. The bound of 30 keeps both size fields inside the string.
	for (size_t i = 0; i + 30 < bytes.size(); i++) {
		uint32_t sig = Com_ReadLE32(bytes.data() + i);
		if (sig == 0x04034b50)
			Com_WriteLE32(&bytes[i + 22], size);
		else if (sig == 0x02014b50)
			Com_WriteLE32(&bytes[i + 24], size);
	}
	WriteText(path, bytes);
}

} // namespace

TEST_F(FileSystem, UniqueHandlesReadEntriesOfOneArchiveSideBySide)
{
	std::string a(100000, 'a'), b(100000, 'b');
	Zip(base + "/gamejw/p.pk3", {ZipEntry{"a.bin", {a.begin(), a.end()}}, ZipEntry{"b.bin", {b.begin(), b.end()}}});
	Start();
	FileHandle fa, fb;
	ASSERT_EQ(FS_FOpenFileByMode("a.bin", &fa, FS_MODE_READ), 100000);
	ASSERT_EQ(FS_FOpenFileByMode("b.bin", &fb, FS_MODE_READ), 100000);
	std::string got;
	char buf[1000];
	// Alternating the reads makes each handle continue where it left off while the other moves. If
	// both shared one position or one inflate state, the blocks would mix or fail.
	for (int i = 0; i < 10; i++) {
		ASSERT_EQ(FS_Read2(buf, 1000, fa), 1000);
		got.append(buf, 1000);
		ASSERT_EQ(FS_Read2(buf, 1000, fb), 1000);
		got.append(buf, 1000);
	}
	// Even blocks came from a.bin and odd ones from b.bin, so the first byte of each 1000 tells
	// which entry it was read from.
	for (int i = 0; i < 20; i++)
		EXPECT_EQ(got[size_t(i) * 1000], i % 2 ? 'b' : 'a');
	FS_FCloseFile(fa);
	FS_FCloseFile(fb);
}

TEST_F(FileSystem, SharedArchiveHandlesDoNotOutliveTheirArchive)
{
	Zip(base + "/gamejw/p.pk3", {ZipText("a.txt", "abc")});
	Start();
	FileHandle f;
	ASSERT_EQ(FS_FOpenFileRead("a.txt", &f, false), 3);
	// The handle reads through the archive's own zip file, which the restart closes. The handle
	// has to be released with it, or the read would use freed state.
	FS_Restart(0);
	char buf[3];
	EXPECT_EQ(DropMessage([&] { FS_Read(buf, 3, f); }), "FS_FileForHandle: NULL");
}

TEST_F(FileSystem, ConditionalRestartOnlyWhenSomethingChanged)
{
	Zip(base + "/gamejw/p.pk3", {ZipText("a.txt", "abc")});
	Start();
	int32_t pureBefore = Elements()[1].pureChecksum;

	// The cvar's text changes but the game in effect does not, so neither a restart nor a reload
	// may follow.
	Cvar_Set2("fs_game", "gamejw", true);  // the base game under another name
	EXPECT_FALSE(FS_ConditionalRestart(0, false));
	EXPECT_EQ(Elements()[1].pureChecksum, pureBefore);

	// The result is false here too, although the archives were reloaded for the new feed. False
	// therefore does not mean that the pure checksums are unchanged.
	EXPECT_FALSE(FS_ConditionalRestart(77, false));
	EXPECT_NE(Elements()[1].pureChecksum, pureBefore) << "a new feed reloads the archives";
	// The archive holds one entry that is not empty, so the input is 8 bytes: the feed 77, then
	// the CRC of "abc".
	std::vector<byte> words(8);
	Com_WriteLE32(words.data(), 77);
	Com_WriteLE32(words.data() + 4, Crc("abc"));
	EXPECT_EQ(Elements()[1].pureChecksum, BlockValue(words));
}

TEST_F(FileSystem, OversizedEntryClaimsAreRefused)
{
	std::string path = base + "/gamejw/huge.pk3";
	Zip(path, {ZipText("huge.txt", "0123456789", true)});
	// 0xFFFFFFF0 does not fit a signed 32-bit length and would read as -16, so the entry has to
	// count as not found.
	ClaimSize(path, 0xFFFFFFF0u);
	std::string path2 = base + "/gamejw/big.pk3";
	Zip(path2, {ZipText("big.txt", "0123456789", true)});
	// 0x7FFFFFF0 is 15 below the largest signed 32-bit value. It is a valid length, so opening
	// succeeds, and the refusal must come later, when FS_ReadFile is to make a buffer for it.
	ClaimSize(path2, 0x7FFFFFF0u);
	Start();

	FileHandle f = 3;
	EXPECT_EQ(FS_FOpenFileRead("huge.txt", &f, false), -1) << "a size beyond a length is not found";
	EXPECT_EQ(f, 0);
	void *buf = nullptr;
	std::string msg = DropMessage([&] { FS_ReadFile("big.txt", &buf); });
	EXPECT_NE(msg.find("too large"), std::string::npos) << msg;
	EXPECT_EQ(FS_LoadStack(), 0);
	// No handle was left behind by the refusal.
	ASSERT_EQ(FS_FOpenFileRead("big.txt", &f, false), 0x7FFFFFF0);
	// Getting handle 1, the lowest, proves that both refusals above gave their handles back.
	EXPECT_EQ(f, 1);
	FS_FCloseFile(f);
}

TEST_F(FileSystem, DamagedArchivesNeverReadOutOfBounds)
{
	std::string text(20000, 0);
	// The literal has 20 characters, so i % 20 does not reach its terminator. The shift by 0 to 2
	// changes every 500 bytes, which gives the deflate stream some variety to damage.
	for (size_t i = 0; i < text.size(); i++)
		text[i] = char("shader textures base"[i % 20] + (i / 500) % 3);
	std::string path = base + "/gamejw/d.pk3";
	Zip(path, {ZipEntry{"a.txt", {text.begin(), text.end()}}, ZipText("b.txt", "short", true)});
	const std::string good = ReadText(path);
	// A fixed seed makes the same 150 damaged archives on each run, so a failure can be repeated.
	std::mt19937 rng(99);
	std::vector<char> buf(70000);
	for (int round = 0; round < 150; round++) {
		std::string bad = good;
		// Every third round cuts the archive short, possibly to nothing. The others flip 1 to 5
		// random bits: round 7 gives 1 + 7 % 5 = 3.
		if (round % 3 == 0) {
			bad.resize(rng() % good.size());
		} else {
			for (int i = 0; i < 1 + round % 5; i++)
				bad[rng() % bad.size()] ^= char(1 << (rng() % 8));
		}
		WriteText(path, bad);
		FS_Initialized() ? FS_Restart(0) : Start();
		for (const char *name : {"a.txt", "b.txt"}) {
			FileHandle f;
			int len = FS_FOpenFileRead(name, &f, false);
			// Refusing a damaged archive or entry is a fine outcome. Only what does open has to
			// keep to its bounds.
			if (!f)
				continue;
			ASSERT_GE(len, 0);
			// A damaged header can claim a length far above the real one, so the read is limited
			// to the buffer. The contents are not compared, since flipped bits may change them.
			int want = std::min(len, int(buf.size()));
			int got = FS_Read(buf.data(), want, f);
			EXPECT_LE(got, want);
			FS_FCloseFile(f);
		}
	}
}

TEST_F(FileSystem, WritesWhosePathWouldBeCutAreRefused)
{
	Start();
	// Cut at the buffer, this name would end in ".cfg".
	std::string dirs;
	// Stops with the root, "/gamejw/" and the folders at 1015 or 1016 characters, which leaves 4
	// or 3 for the x run below.
	while (dirs.size() + base.size() + 8 < 1023 - 8)
		dirs += "d/";
	// Everything up to and including ".cfg" fills exactly 1023 characters, and "zzzz" is what a
	// cut would drop. The full name passes as no configuration file, so judging it by extension
	// alone would let the cut path become one.
	std::string name = dirs + std::string(1023 - base.size() - 8 - dirs.size() - 4, 'x') + ".cfgzzzz";
	FileHandle f = 1;
	EXPECT_EQ(FS_FOpenFileByMode(name.c_str(), &f, FS_MODE_WRITE), -1);
	EXPECT_EQ(f, 0);
	EXPECT_EQ(FS_FOpenFileWrite(name.c_str()), 0);
}

TEST_F(FileSystem, MisuseIsFatal)
{
	struct Case {
		const char *name;
		void (*call)();
		const char *message;
	};
	const Case cases[] = {
		{"empty name", [] { FS_ReadFile("", nullptr); }, "FS_ReadFile with empty name"},
		{"free of none", [] { FS_FreeFile(nullptr); }, "FS_FreeFile\\( NULL \\)"},
		{"write of none", [] { FS_WriteFile(nullptr, "", 0); }, "FS_WriteFile: NULL parameter"},
		{"bad mode", [] { FileHandle f; FS_FOpenFileByMode("a", &f, 4); }, "FS_FOpenFileByMode: bad mode"},
		{"null name", [] { FS_FOpenFileRead(nullptr, nullptr, false); }, "NULL 'filename' parameter passed"},
		{"not started", [] { FS_Shutdown(true); FS_ReadFile("default.cfg", nullptr); }, "Filesystem call made without initialization"},
	};
	Start();
	// Each call runs in a child process, so the case that shuts the file system down does not
	// spoil the rest. The messages are regular expressions, which is why the parentheses in one of
	// them are escaped.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(3), c.message);
	}
}

TEST_F(FileSystem, BelowTheRootsReadsFallBackToTheBase)
{
	WriteText(base + "/only-in-base.dat", "b");
	WriteText(home + "/both.dat", "home");
	WriteText(base + "/both.dat", "base");
	Start(home);
	FileHandle f;
	EXPECT_EQ(FS_SV_FOpenFileRead("only-in-base.dat", &f), 1);
	FS_FCloseFile(f);
	EXPECT_EQ(FS_SV_FOpenFileRead("both.dat", &f), 4);
	char buf[4];
	FS_Read(buf, 4, f);
	// Both copies are 4 bytes long, so the length does not tell them apart; only the contents show
	// that home was read before base.
	EXPECT_EQ(std::string(buf, 4), "home");
	FS_FCloseFile(f);
	EXPECT_EQ(FS_SV_FOpenFileRead("nowhere.dat", &f), -1);
	EXPECT_EQ(f, 0);
}

TEST_F(FileSystem, RestartIntoAnotherGameRunsItsConfiguration)
{
	// The configuration runs through the command buffer, so the console and its "set" command must
	// exist first.
	console_test::EnsureConsole();
	WriteText(base + "/mymod/jwconfig.cfg", "set fs_test_ran mymod\n");
	Start();
	Cvar_Get("fs_test_ran", "no", 0);
	Cvar_Set2("fs_game", "mymod", true);
	// The restart only queues the new game's configuration. It takes effect at Cbuf_Execute, so
	// the cvar is checked after that call.
	FS_Restart(0);
	EXPECT_EQ(Order()[0], "dir:/base/mymod");
	Cbuf_Execute();
	EXPECT_STREQ(Cvar_VariableString("fs_test_ran"), "mymod");

	// The same game again queues nothing.
	Cvar_Set("fs_test_ran", "no");
	FS_Restart(0);
	Cbuf_Execute();
	EXPECT_STREQ(Cvar_VariableString("fs_test_ran"), "no");
}

TEST_F(FileSystem, PathAndWhichCommandsShowWhereFilesAre)
{
	console_test::EnsureConsole();
	Zip(base + "/gamejw/pak0.pk3", {ZipText("in/pak.tga", "x")});
	WriteText(base + "/gamejw/loose.txt", "y");
	Start();
	FileHandle f;
	// Kept open on purpose, so that "path" has a handle to list after the directories and
	// archives.
	FS_FOpenFileRead("loose.txt", &f, false);
	std::string path = console_test::Now("path");
	EXPECT_EQ(path, "Current search path:\n" + base + "/gamejw\n" + base + "/gamejw/pak0.pk3 (1 files)\n\nhandle 1: loose.txt\n");
	FS_FCloseFile(f);
	// The leading slash is dropped before the search, and the answer shows the name without it.
	// For an archive the answer names the .pk3 file; for a loose file it names the directory.
	EXPECT_EQ(console_test::Now("which /in/pak.tga"), "File \"in/pak.tga\" found in \"" + base + "/gamejw/pak0.pk3\"\n");
	EXPECT_EQ(console_test::Now("which loose.txt"), "File \"loose.txt\" found at \"" + base + "/gamejw\"\n");
	// On disk this path leads back to the real loose.txt, but a name containing ".." is refused
	// before that matters.
	EXPECT_EQ(console_test::Now("which ../gamejw/loose.txt"), "File not found: \"../gamejw/loose.txt\"\n");
	EXPECT_EQ(console_test::Now("which"), "Usage: which <file>\n");
	EXPECT_EQ(console_test::Now("touchFile"), "Usage: touchFile <file>\n");
	console_test::Now("touchFile in/pak.tga");
	EXPECT_EQ(Elements()[1].referenced, PAK_REF_GENERAL);
}
