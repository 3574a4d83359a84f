// File listings over the search path, the buffer forms game modules get,
// the mod list, file-name completion through an edit field, the module
// lookup and the dir and fdir commands.
#include "files_fixture.h"

#include <string>
#include <vector>

#include "cmd_console.h"
#include "support/capture.h"

using files_test::FsFixture;
using kvjw_tools::ZipText;
using test_support::PrintCapture;
using test_support::WriteText;
namespace fs = std::filesystem;

namespace {

// The console is set up before the base fixture because several tests here drive commands and
// edit-field completion.
class FsListing : public FsFixture {
protected:
	void SetUp() override
	{
		console_test::EnsureConsole();
		FsFixture::SetUp();
	}
	std::vector<std::string> List(const char *path, const char *ext, const char *filter = nullptr, bool loose = false)
	{
		// Starts at -1 so that a call which leaves the count unset fails the zero check below
		// instead of passing as an empty list.
		int n = -1;
		char **list = FS_ListFilteredFiles(path, ext, filter, &n, loose);
		std::vector<std::string> out;
		for (int i = 0; i < n; i++)
			out.push_back(list[i]);
		if (list)
			EXPECT_EQ(list[n], nullptr) << "a null entry ends the list";
		else
			EXPECT_EQ(n, 0);
		// Also reached with a null list when nothing matched.
		FS_FreeFileList(list);
		return out;
	}
	// The names of a buffer of zero-terminated strings.
	static std::vector<std::string> Split(const char *buf, int count)
	{
		// The count must not exceed the strings the buffer holds, or strlen walks into bytes that
		// were not written.
		std::vector<std::string> out;
		for (int i = 0; i < count; i++) {
			out.push_back(buf);
			buf += strlen(buf) + 1;
		}
		return out;
	}
};

using Names = std::vector<std::string>;

} // namespace

// ---- lists -------------------------------------------------------------------------

TEST_F(FsListing, DirectoryListingKeepsToTheDirectoryAndTwoLevelsBelow)
{
	// For "models", x/y/z/c.md3 lies too deep, modelsfoo.md3 and modelsx/d.md3 share only the
	// leading letters, and e.tga has the wrong extension. Models/F.MD3 matches without regard to
	// case and comes back in lower case.
	Zip(base + "/gamejw/p.pk3", {ZipText("models/a.md3", "1"), ZipText("models/x/b.md3", "2"),
		ZipText("models/x/y/z/c.md3", "3"), ZipText("modelsfoo.md3", "4"), ZipText("modelsx/d.md3", "5"),
		ZipText("models/e.tga", "6"), ZipText("Models/F.MD3", "7")});
	Start();
	EXPECT_EQ(List("models", ".md3"), (Names{"a.md3", "x/b.md3", "f.md3"}));
	EXPECT_EQ(List("models/", ".md3"), (Names{"a.md3", "x/b.md3", "f.md3"})) << "one trailing separator";
	EXPECT_EQ(List("models", ""), (Names{"a.md3", "x/b.md3", "e.tga", "f.md3"}));
	// From the root: everything up to two levels down.
	EXPECT_EQ(List("", ".md3"), (Names{"models/a.md3", "models/x/b.md3", "modelsfoo.md3", "modelsx/d.md3", "models/f.md3"}));
	EXPECT_EQ(List("nothing", ".md3"), Names{});
	int n = -1;
	// A null path gives no list, yet the count must still be set, which the -1 above makes
	// visible.
	EXPECT_EQ(FS_ListFiles(nullptr, ".md3", &n), nullptr);
	EXPECT_EQ(n, 0);
}

TEST_F(FsListing, NoListingClimbsAboveTheRoots)
{
	// The file really exists: from base/gamejw, both "../../outside" and "in/../../../outside"
	// lead to root/outside. An empty result therefore means the path was refused, not that there
	// was nothing to find.
	WriteText(root + "/outside/secret.txt", "x");
	WriteText(base + "/gamejw/in/inside.txt", "x");
	Start();
	EXPECT_EQ(List("../../outside", ".txt"), Names{});
	EXPECT_EQ(List("in/../../../outside", ""), Names{});
	// The control case: the directory named in the refused path lists normally when asked for
	// directly.
	EXPECT_EQ(List("in", ".txt"), (Names{"inside.txt"}));
	char buf[64];
	EXPECT_EQ(FS_GetFileList("../../outside", ".txt", buf, sizeof(buf)), 0);
	EXPECT_EQ(FS_GetFileList(nullptr, ".txt", buf, sizeof(buf)), 0);
}

TEST_F(FsListing, SameNameInTwoArchivesAndALooseDirectoryIsListedOnce)
{
	Zip(base + "/gamejw/b.pk3", {ZipText("scripts/one.shader", "b"), ZipText("scripts/two.shader", "b")});
	Zip(base + "/gamejw/a.pk3", {ZipText("scripts/ONE.shader", "a"), ZipText("scripts/three.shader", "a")});
	WriteText(base + "/gamejw/scripts/One.shader", "loose");
	WriteText(base + "/gamejw/scripts/four.shader", "loose");
	WriteText(base + "/gamejw/scripts/skip.txt", "loose");
	Start();
	Names got = List("scripts", ".shader");
	// The two loose files come first, in whatever order the host's directory gives them, so only
	// the archive names behind them are sorted here.
	std::sort(got.begin() + 2, got.end());
	// The loose directory heads the search path, so its spelling wins.
	EXPECT_EQ(got.size(), 4u);
	// The first two names are compared with themselves; this checks just the tail, and the lines
	// below check the head.
	EXPECT_EQ(got, (Names{got[0], got[1], "three.shader", "two.shader"}));
	std::sort(got.begin(), got.begin() + 2);
	// Plain byte order puts the capital O before the small f.
	EXPECT_EQ(got[0], "One.shader");
	EXPECT_EQ(got[1], "four.shader");
}

TEST_F(FsListing, FilterMatchesWholePathsEverywhere)
{
	// The star also crosses separators, so jwdm2 is found below maps/deep/er, and the results are
	// whole paths rather than names relative to a directory.
	Zip(base + "/gamejw/p.pk3", {ZipText("maps/jwdm1.bsp", "1"), ZipText("maps/deep/er/jwdm2.bsp", "2"),
		ZipText("maps/ctf.bsp", "3")});
	WriteText(base + "/gamejw/maps/jwdm3.bsp", "3");
	Start();
	Names got = List("", "", "*jwdm*.bsp");
	std::sort(got.begin(), got.end());
	EXPECT_EQ(got, (Names{"maps/deep/er/jwdm2.bsp", "maps/jwdm1.bsp", "maps/jwdm3.bsp"}));
}

TEST_F(FsListing, PureServerHidesLooseFilesAndArchivesNotOnItsList)
{
	Zip(base + "/gamejw/on.pk3", {ZipText("lst/on.txt", "1")});
	Zip(base + "/gamejw/off.pk3", {ZipText("lst/off.txt", "2")});  // a checksum of its own
	WriteText(base + "/gamejw/lst/loose.txt", "1");
	Start();
	FsSearchElement on = Pack("gamejw/on");
	EXPECT_EQ(List("lst", ".txt").size(), 3u);

	// The list takes effect at once; no restart stands between this call and the next listing.
	FS_PureServerSetLoadedPaks((std::to_string(on.checksum) + " ").c_str(), "");
	EXPECT_EQ(List("lst", ".txt"), (Names{"on.txt"}));
	// Allowing loose files brings back loose.txt only; off.txt stays hidden because its archive is
	// still not on the list.
	Names loose = List("lst", ".txt", nullptr, true);
	std::sort(loose.begin(), loose.end());
	EXPECT_EQ(loose, (Names{"loose.txt", "on.txt"})) << "loose files when the caller allows them";
}

TEST_F(FsListing, ListsStopAt4095Names)
{
	std::vector<kvjw_tools::ZipEntry> many;
	// 4200 names overshoot the limit by 105, so the count below shows the cut and not the end of
	// the data.
	for (int i = 0; i < 4200; i++)
		many.push_back(ZipText("many/f" + std::to_string(i) + ".txt", "", true));
	Zip(base + "/gamejw/many.pk3", many);
	Start();
	EXPECT_EQ(List("many", ".txt").size(), 4095u);
}

TEST_F(FsListing, SortIsStableAndFoldsCase)
{
	Start();
	// A.txt and a.TXT are equal once case is folded, so they keep their input order. The a_b entry
	// follows them because '.' sorts before '_'.
	char a[] = "b.txt", b[] = "A.txt", c[] = "a.TXT", d[] = "a_b", e[] = "c/d";
	char *list[] = {a, b, c, d, e, nullptr};
	// The count leaves out the closing null entry.
	FS_SortFileList(list, 5);
	EXPECT_EQ(Names(list, list + 5), (Names{"A.txt", "a.TXT", "a_b", "b.txt", "c/d"}));
}

// ---- buffer forms ---------------------------------------------------------------------

TEST_F(FsListing, FileListBufferStopsAtTheFirstNameThatDoesNotFit)
{
	Zip(base + "/gamejw/p.pk3", {ZipText("lst/abc", "1"), ZipText("lst/defg", "2")});
	Start();
	char buf[64];
	// Filled with a nonzero byte so that every terminator found later must have been written by
	// the call.
	memset(buf, 'X', sizeof(buf));
	// With their zeros the names take 4 + 5 = 9 bytes, yet a size of 10 yields only the first and
	// 11 yields both: the limit wants more room than the bare sum.
	EXPECT_EQ(FS_GetFileList("lst", "", buf, 10), 1);
	EXPECT_EQ(Split(buf, 1), (Names{"abc"}));
	EXPECT_EQ(FS_GetFileList("lst", "", buf, 11), 2);
	EXPECT_EQ(Split(buf, 2), (Names{"abc", "defg"}));
	EXPECT_EQ(FS_GetFileList("none", "", buf, 11), 0);
	// The byte still held the 'a' of the previous result, so the zero shows that an empty listing
	// clears the buffer.
	EXPECT_EQ(buf[0], 0);
}

TEST_F(FsListing, ModListHoldsDirectoriesWithArchivesAndTheirDescriptions)
{
	Zip(base + "/gamejw/base.pk3", {ZipText("x", "1")});
	Zip(base + "/modA/a.pk3", {ZipText("x", "1")});
	WriteText(base + "/modA/description.txt", "Mod A: " + std::string(60, 'x'));
	Zip(home + "/modB/b.pk3", {ZipText("x", "1")});
	// This mod has its archive under base and its description under home; it must appear once,
	// with the two combined.
	Zip(base + "/both/c.pk3", {ZipText("x", "1")});
	fs::create_directories(home + "/both");
	WriteText(home + "/both/description.txt", "from home");
	fs::create_directories(base + "/noarchives");
	WriteText(base + "/noarchives/readme.txt", "x");
	Zip(base + "/.hidden/h.pk3", {ZipText("x", "1")});
	Start();

	char buf[1024];
	int n = FS_GetFileList("$MODLIST", "", buf, sizeof(buf));
	ASSERT_EQ(n, 3);
	// Each mod contributes two strings, directory name and description, so three mods make six.
	Names got = Split(buf, 6);
	std::vector<std::pair<std::string, std::string>> mods;
	for (int i = 0; i < 3; i++)
		mods.emplace_back(got[2 * i], got[2 * i + 1]);
	// The order in which the host returns directories is not fixed, so the pairs are sorted before
	// comparing.
	std::sort(mods.begin(), mods.end());
	std::vector<std::pair<std::string, std::string>> want = {
		{"both", "from home"},
		{"modA", "Mod A: " + std::string(41, 'x')},  // cut to 48 bytes
		{"modB", "modB"},
	};
	EXPECT_EQ(mods, want);

	// A buffer too small for the next mod ends the list with those that fit.
	char small[16];
	// The two shortest mods need 10 bytes (modB twice) and 15 bytes (both, from home), 25
	// together, so 16 bytes can hold one at the most. Which mod comes first decides whether it is
	// one or none.
	int fit = FS_GetModList(small, sizeof(small));
	EXPECT_LE(fit, 1);
	EXPECT_EQ(FS_GetModList(small, 1), 0);
	EXPECT_EQ(small[0], 0);
}

// ---- completion through an edit field -----------------------------------------------------

namespace {

// Argument 2 is the first word after the command name. The extension is given without its dot, and
// the completed names come back without it.
void MapCompleter(char *, int argNum)
{
	if (argNum == 2)
		Field_CompleteFilename("maps", "bsp", true, false);
}

} // namespace

TEST_F(FsListing, FileNamesCompleteInAnEditField)
{
	Zip(base + "/gamejw/p.pk3", {ZipText("maps/jwdm1.bsp", "1"), ZipText("maps/jwdm2.bsp", "2"),
		ZipText("maps/ctf_one.bsp", "3"), ZipText("maps/ctf_one.aas", "3")});
	Start();
	Cmd_AddCommand("fstest_map", [] {});
	Cmd_SetCommandCompletionFunc("fstest_map", MapCompleter);
	EditField field{};
	auto complete = [&](const char *text) { return console_test::CompleteField(field, text); };

	// The .aas file of the same name is filtered out, which leaves a single match; a single match
	// is completed in full and gets a trailing space.
	EXPECT_EQ(complete("fstest_map ct"), "\\fstest_map ctf_one ");
	EXPECT_EQ(field.cursor, int(strlen(field.buffer)));

	PrintCapture capture;
	// Two matches: the field grows to their common start, without a space, and both are printed.
	EXPECT_EQ(complete("fstest_map j"), "\\fstest_map jwdm");
	EXPECT_EQ(capture.Text(), "]\\fstest_map jwdm\n    jwdm1\n    jwdm2\n");

	capture.Clear();
	EXPECT_EQ(complete("fstest_map "), "\\fstest_map ");
	EXPECT_EQ(capture.Text(), "]\\fstest_map \n    ctf_one\n    jwdm1\n    jwdm2\n") << "sorted";

	EXPECT_EQ(complete("fstest_map zz"), "\\fstest_map zz");
	// The command table outlives this test, so the entry is taken out again.
	Cmd_RemoveCommand("fstest_map");
}

TEST_F(FsListing, CompletionOffersSortedNamesWithForwardSlashes)
{
	Zip(base + "/gamejw/p.pk3", {ZipText("cfgs/b.cfg", "1"), ZipText("cfgs/sub/a.cfg", "2"), ZipText("cfgs/A.cfg", "3")});
	Start();
	// Static because the callbacks below capture nothing and so cannot reach a local. It outlives
	// the test body, hence the clear before each use.
	static Names offered;
	offered.clear();
	FS_FilenameCompletion("cfgs", "cfg", false, [](const char *s) { offered.push_back(s); }, false);
	EXPECT_EQ(offered, (Names{"a.cfg", "b.cfg", "sub/a.cfg"}));
	offered.clear();
	// With the third argument true the extension is dropped from the offered names.
	FS_FilenameCompletion("cfgs", "cfg", true, [](const char *s) { offered.push_back(s); }, false);
	EXPECT_EQ(offered, (Names{"a", "b", "sub/a"}));
}

// ---- module lookup -------------------------------------------------------------------------

TEST_F(FsListing, ModuleLookupWalksTheSearchPathElementByElement)
{
	WriteText(home + "/mymod/vm/cgame.drvm", "loose");
	WriteText(home + "/mymod/cgameppc.so", "lib");
	Zip(base + "/mymod/b.pk3", {ZipText("vm/cgame.drvm", "b")});
	Zip(base + "/mymod/a.pk3", {ZipText("vm/cgame.drvm", "a")});
	Zip(base + "/gamejw/g.pk3", {ZipText("vm/cgame.drvm", "g")});
	Start("mymod");

	// The cursor of the search: null starts at the head of the path, and each call goes on behind
	// the element that the last one returned.
	void *pos = nullptr;
	char found[512] = "";
	ASSERT_EQ(FS_FindVM(&pos, found, sizeof(found), "cgame", true), 0);
	// The home directory holds both a library and loose bytecode. The library wins (result 0), and
	// the next call leaves that directory behind, so the loose bytecode is not offered as a second
	// choice.
	EXPECT_EQ(std::string(found), home + "/mymod/cgameppc.so");
	ASSERT_EQ(FS_FindVM(&pos, found, sizeof(found), "cgame", true), 2) << "the next element: mymod's archive b";
	FsSearchElement e;
	ASSERT_TRUE(FS_SearchPathInfo(2, &e));
	EXPECT_STREQ(e.baseName, "b");
	// After b failed, a (same directory) is passed over for the base game's.
	ASSERT_EQ(FS_FindVM(&pos, found, sizeof(found), "cgame", true), 2);
	// With the base game's archive used up the search ends with -1.
	ASSERT_EQ(FS_FindVM(&pos, found, sizeof(found), "cgame", true), -1);

	// Without native libraries the loose bytecode file is first.
	pos = nullptr;
	ASSERT_EQ(FS_FindVM(&pos, found, sizeof(found), "cgame", false), 2);

	// A pure server: never a loose file or a library, never an unlisted archive.
	FsSearchElement g = Pack("gamejw/g");
	FS_PureServerSetLoadedPaks((std::to_string(g.checksum) + " ").c_str(), "");
	pos = nullptr;
	EXPECT_EQ(FS_FindVM(&pos, found, sizeof(found), "cgame", true), 2);
	EXPECT_EQ(FS_FindVM(&pos, found, sizeof(found), "cgame", true), -1);
}

TEST_F(FsListing, ListingsNeedARunningFileSystem)
{
	if (FS_Initialized())
		FS_Shutdown(true);
	int n;
	const char *text = "Filesystem call made without initialization";
	// The statement runs in a child process, so its exit with code 3 does not end the test run; n
	// needs no value because the call does not return.
	EXPECT_EXIT(FS_ListFiles("maps", ".bsp", &n), ::testing::ExitedWithCode(3), text);
	char buf[16];
	EXPECT_EXIT(FS_GetFileList("maps", ".bsp", buf, sizeof(buf)), ::testing::ExitedWithCode(3), text);
	EXPECT_EXIT(FS_FilenameCompletion("maps", "bsp", false, [](const char *) {}, false), ::testing::ExitedWithCode(3), text);
	void *pos = nullptr;
	EXPECT_EXIT(FS_FindVM(&pos, buf, sizeof(buf), "cgame", false), ::testing::ExitedWithCode(3), text);
}

// ---- commands ------------------------------------------------------------------------------

TEST_F(FsListing, DirAndFdirCommands)
{
	Zip(base + "/gamejw/p.pk3", {ZipText("maps/jwdm1.bsp", "1"), ZipText("maps/b.bsp", "2"), ZipText("maps/b.txt", "3")});
	Start();
	using console_test::Now;
	EXPECT_EQ(Now("dir"), "usage: dir <directory> [extension]\n");
	EXPECT_EQ(Now("dir a b c"), "usage: dir <directory> [extension]\n");
	// The names stand in archive order here, jwdm1 before b, while fdir below sorts its matches.
	EXPECT_EQ(Now("dir maps bsp"), "Directory of maps bsp\n---------------\njwdm1.bsp\nb.bsp\n");
	// Without an extension the heading keeps the space that would have come before it.
	EXPECT_EQ(Now("dir maps"), "Directory of maps \n---------------\njwdm1.bsp\nb.bsp\nb.txt\n");
	EXPECT_EQ(Now("fdir"), "usage: fdir <filter>\nexample: fdir *jwdm*.bsp\n");
	EXPECT_EQ(Now("fdir *.bsp"), "---------------\nmaps/b.bsp\nmaps/jwdm1.bsp\n2 files listed\n");
	EXPECT_EQ(Now("fdir *nothing*"), "---------------\n0 files listed\n");
	FS_Shutdown(true);
	EXPECT_EQ(Cmd_FindCommand("dir"), nullptr) << "removed with the file system";
	EXPECT_EQ(Cmd_FindCommand("fdir"), nullptr);
}

TEST_F(FsListing, ExecCompletesScriptNamesFromArchivesAndLooseFiles)
{
	Zip(base + "/gamejw/p.pk3", {ZipText("server.cfg", "1"), ZipText("sub/deep.cfg", "2")});
	WriteText(base + "/gamejw/setup_loose.cfg", "3");
	Start();
	FsSearchElement p = Pack("gamejw/p");
	FS_PureServerSetLoadedPaks((std::to_string(p.checksum) + " ").c_str(), "");
	EditField field{};
	auto complete = [&](const char *text) { return console_test::CompleteField(field, text); };
	// The fixture's default.cfg is a loose file too, so it completes although only p.pk3 is on the
	// server's list.
	EXPECT_EQ(complete("exec def"), "\\exec default.cfg ");
	EXPECT_EQ(complete("exec setup"), "\\exec setup_loose.cfg ") << "loose scripts even on a pure server";
	EXPECT_EQ(complete("exec serv"), "\\exec server.cfg ");
	EXPECT_EQ(complete("exec sub/d"), "\\exec sub/deep.cfg ");
}
