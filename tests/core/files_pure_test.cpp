// Pure-server lists: what the server publishes, what the client keeps of
// the server's lists, the proof string, the list of archives to download
// with the names a server may ask for, the official-data check, and the
// server's pack lists as the client splits them (the same words on every
// host, whatever the signedness of its characters).
#include "files_fixture.h"

#include <array>
#include <string>
#include <vector>

#include "cmd_console.h"
#include "support/capture.h"

using files_test::FsFixture;
using test_support::SetCvar;
using kvjw_tools::ZipText;
using test_support::PrintCapture;
using test_support::WriteText;
namespace fs = std::filesystem;

namespace {

using FsPure = FsFixture;

// One entry of a published checksum list: a signed decimal and a trailing space. Joined entries
// can therefore be compared with a whole list.
std::string Num(int32_t v)
{
	return std::to_string(v) + " ";
}

} // namespace

// ---- what a pure server allows -----------------------------------------------------

TEST_F(FsPure, WithoutAPureServerEveryArchiveIsAllowed)
{
	// Within a directory the later name is searched first, so b.pk3 comes before a.pk3 and its
	// copy of the map is the one found.
	Zip(base + "/gamejw/b.pk3", {ZipText("maps/m.bsp", "b")});
	Zip(base + "/gamejw/a.pk3", {ZipText("maps/m.bsp", "a"), ZipText("only_a.txt", "a")});
	Start();
	FsSearchElement a = Pack("gamejw/a"), b = Pack("gamejw/b");

	int sum = 0;
	EXPECT_EQ(FS_FileIsInPAK("maps/m.bsp", &sum), 1);
	EXPECT_EQ(sum, b.pureChecksum) << "the first archive in search order";
	EXPECT_EQ(FS_FileIsInPAK("\\only_a.txt", nullptr), 1) << "one leading separator is skipped";
	EXPECT_EQ(FS_FileIsInPAK("missing.txt", &sum), -1);
	// Without its detour this path would name only_a.txt, which exists, so -1 shows that the form
	// of the path is refused; the same goes for the double colon below.
	EXPECT_EQ(FS_FileIsInPAK("maps/../only_a.txt", &sum), -1);
	EXPECT_EQ(FS_FileIsInPAK("a::only_a.txt", &sum), -1);

	// Only a on the server's list: b is passed over.
	FS_PureServerSetLoadedPaks(Num(a.checksum).c_str(), "");
	// No restart was needed: the list filters lookups as soon as it is set.
	EXPECT_EQ(FS_FileIsInPAK("maps/m.bsp", &sum), 1);
	EXPECT_EQ(sum, a.pureChecksum);
}

// ---- the server's published lists ------------------------------------------------------

TEST_F(FsPure, LoadedAndReferencedListsInSearchOrder)
{
	Zip(base + "/gamejw/b_mods.pk3", {ZipText("b.txt", "b")});
	Zip(base + "/gamejw/a_data.pk3", {ZipText("a.dat", "a")});
	Zip(base + "/mymod/m.pk3", {ZipText("m.txt", "m")});
	Start("mymod");
	FsSearchElement a = Pack("gamejw/a_data"), b = Pack("gamejw/b_mods"), m = Pack("mymod/m");

	// The mod's archive comes first, then the base game's in descending name order.
	EXPECT_EQ(std::string(FS_LoadedPakChecksums()), Num(m.checksum) + Num(b.checksum) + Num(a.checksum));
	EXPECT_EQ(std::string(FS_LoadedPakPureChecksums()), Num(m.pureChecksum) + Num(b.pureChecksum) + Num(a.pureChecksum));
	// The list of names has no trailing space, unlike the checksum lists.
	EXPECT_EQ(std::string(FS_LoadedPakNames()), "m b_mods a_data");

	// Every archive of the mod; of the base game only what was read from.
	EXPECT_EQ(std::string(FS_ReferencedPakChecksums()), Num(m.checksum));
	EXPECT_EQ(std::string(FS_ReferencedPakNames()), "mymod/m");
	// This read is what marks a_data as referenced; b_mods is not touched and stays off the list.
	EXPECT_EQ(Read("a.dat"), "a");
	EXPECT_EQ(std::string(FS_ReferencedPakChecksums()), Num(m.checksum) + Num(a.checksum));
	EXPECT_EQ(std::string(FS_ReferencedPakNames()), "mymod/m gamejw/a_data");

	// Clearing with 0 drops the mark on a_data. The mod's archive remains because it is listed
	// whether it was read or not.
	FS_ClearPakReferences(0);
	EXPECT_EQ(std::string(FS_ReferencedPakNames()), "mymod/m");
}

TEST_F(FsPure, ListsOfManyArchivesAreCutToTheirBuffers)
{
	// Counting from 1000 keeps the names equally long: 29 characters, or 30 with a separator. 400
	// of them need about 12000 bytes, well past the 8191 that fit.
	for (int i = 0; i < 400; i++)
		Zip(base + "/gamejw/archive_with_a_long_name_" + std::to_string(1000 + i) + ".pk3", {ZipText("x.txt", "x")});
	Start();
	EXPECT_EQ(strlen(FS_LoadedPakNames()), 8191u);
	// Only an upper bound: a signed 32-bit number and its space take at most 12 characters, so 400
	// checksums stay within 4800.
	EXPECT_LE(strlen(FS_LoadedPakChecksums()), 8191u);
}

// ---- the client's proof -------------------------------------------------------------

TEST_F(FsPure, ProofStringNamesModulesThenEveryArchiveReadFrom)
{
	// a_mods (A) holds both modules and is read from; b_data (B) is read from.
	Zip(base + "/gamejw/b_mods.pk3", {ZipText("vm/cgame.drvm", "cg"), ZipText("vm/ui.drvm", "ui")});
	Zip(base + "/gamejw/a_data.pk3", {ZipText("data.dat", "d")});
	// The feed of 100 is the number from which the closing value of the proof string is built.
	Start("", FsFixture::kGame, 100);
	FsSearchElement a = Pack("gamejw/b_mods"), b = Pack("gamejw/a_data");

	// No modules before the sign and no archives behind it, so the closing value is the bare feed.
	EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums()), "@ 100 ") << "nothing read yet";

	Read("vm/cgame.drvm");
	Read("vm/ui.drvm");
	Read("data.dat");
	// The archive with the modules appears twice before the sign, once for each module, and once
	// behind it however often it was read. The closing value is the feed XORed with the checksum
	// of each archive listed behind the sign and with their number, here 2.
	std::string want = Num(a.pureChecksum) + Num(a.pureChecksum) + "@ " + Num(a.pureChecksum) + Num(b.pureChecksum)
		+ Num(100 ^ a.pureChecksum ^ b.pureChecksum ^ 2);
	EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums()), want);

	// The video restart forgets the modules only.
	FS_ClearPakReferences(PAK_REF_UI | PAK_REF_CGAME);
	// Only the two entries before the sign are gone. The general marks survive, so the archive
	// list and the closing value stay as they were.
	EXPECT_EQ(std::string(FS_ReferencedPakPureChecksums()),
		"@ " + Num(a.pureChecksum) + Num(b.pureChecksum) + Num(100 ^ a.pureChecksum ^ b.pureChecksum ^ 2));
}

// ---- the server's lists as the client keeps them ----------------------------------------

TEST_F(FsPure, ReferencedListNeedsANameForEveryChecksum)
{
	Start();
	char buf[256] = "untouched";
	// Checksums and names are paired by position. No archive is installed in this test, so each
	// pair counts as missing.
	FS_PureServerSetReferencedPaks("12 -7", "basejw/a basejw/b");
	EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), false));
	EXPECT_STREQ(buf, "basejw/a.pk3\nbasejw/b.pk3\n");

	FS_PureServerSetReferencedPaks("12 -7", "");
	// Refilled because the successful call above wrote its result here.
	strcpy(buf, "untouched");
	EXPECT_FALSE(FS_ComparePaks(buf, sizeof(buf), false));
	EXPECT_STREQ(buf, "untouched") << "an empty list leaves the buffer alone";

	// Fewer names than checksums: only the named ones count.
	FS_PureServerSetReferencedPaks("12 -7 5", "basejw/a");
	// 12 pairs with basejw/a; -7 and 5 have no name and are left out.
	EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), false));
	EXPECT_STREQ(buf, "basejw/a.pk3\n");
}

TEST_F(FsPure, ClearingTheLoadedListRestoresTheNaturalOrder)
{
	Zip(base + "/gamejw/b.pk3", {ZipText("x.txt", "b")});
	Zip(base + "/gamejw/a.pk3", {ZipText("x.txt", "a")});
	Start();
	FsSearchElement a = Pack("gamejw/a");
	// With only a on the list, the conditional restart moves it ahead of b, which normally comes
	// first.
	FS_PureServerSetLoadedPaks(Num(a.checksum).c_str(), "");
	FS_ConditionalRestart(0, false);
	EXPECT_STREQ(Packs()[0].baseName, "a");
	PrintCapture capture;
	// Points the engine's global at the cvar, so that setting it to 1 reaches code that reads the
	// global.
	com_developer = Cvar_Get("developer", "0", 0);
	Cvar_Set("developer", "1");
	// Clearing reorders by itself: the test asks for no restart, and b is in front again right
	// after.
	FS_PureServerSetLoadedPaks("", "");
	Cvar_Set("developer", "0");
	EXPECT_NE(capture.Text().find("FS search reorder is required\n"), std::string::npos);
	// The natural order again, in which the later name leads.
	EXPECT_STREQ(Packs()[0].baseName, "b");
}

// ---- what is missing, and what may be downloaded ---------------------------------------

TEST_F(FsPure, DownloadListNamesMissingArchivesAndRenamesWrongLocalCopies)
{
	// The local copy has the name the server asks for but not the checksum 12345, which is the
	// case that calls for a renamed download.
	Zip(home + "/gamejw/mymap.pk3", {ZipText("maps/mymap.bsp", "ours")});
	Zip(base + "/gamejw/have.pk3", {ZipText("h.txt", "h")});
	Start();
	FsSearchElement have = Pack("gamejw/have");
	// Three entries, one of each kind: a wrong local copy, an archive that matches, and one that
	// is not there at all.
	std::string sums = "12345 " + Num(have.checksum) + "77";
	FS_PureServerSetReferencedPaks(sums.c_str(), "gamejw/mymap gamejw/have basejw/newmap");

	char buf[512];
	ASSERT_TRUE(FS_ComparePaks(buf, sizeof(buf), true));
	// Each item is a pair, the name on the server and the name to store it under. 12345 is 3039 in
	// hexadecimal, so mymap gets 00003039 in its local name and the existing file is not
	// overwritten. newmap has no local rival and keeps its name; have.pk3 matched and is absent.
	EXPECT_STREQ(buf, "@gamejw/mymap.pk3@gamejw/mymap.00003039.pk3@basejw/newmap.pk3@basejw/newmap.pk3");
	ASSERT_TRUE(FS_ComparePaks(buf, sizeof(buf), false));
	EXPECT_STREQ(buf, "gamejw/mymap.pk3 (local file exists with wrong checksum)\nbasejw/newmap.pk3\n");

	// An item that does not fit is taken back whole and ends the list.
	char small[60];
	// The first pair takes 43 characters and the second 36, so 60 bytes hold the first only.
	ASSERT_TRUE(FS_ComparePaks(small, sizeof(small), true));
	EXPECT_STREQ(small, "@gamejw/mymap.pk3@gamejw/mymap.00003039.pk3");
	char tiny[20];
	// Not even the first pair fits in 20 bytes, and an empty result counts as nothing to download.
	EXPECT_FALSE(FS_ComparePaks(tiny, sizeof(tiny), true));
	EXPECT_STREQ(tiny, "");

	// Nothing missing: false.
	FS_PureServerSetReferencedPaks(Num(have.checksum).c_str(), "gamejw/have");
	EXPECT_FALSE(FS_ComparePaks(buf, sizeof(buf), true));
}

TEST_F(FsPure, NamesFromTheServerThatCouldEscapeAreNeverDownloaded)
{
	Start();
	// Besides paths that climb, start at a root or have the wrong depth, the list holds names of
	// official archives, matched without regard to case. It also holds game..jw/x, where two dots
	// inside a name are enough for a refusal.
	const char *bad[] = {
		"../evil", "gamejw/../../evil", "gamejw/..\\evil", "/abs/evil", "\\abs\\evil", "c:evil/x",
		"gamejw\\evil", "a/b/c", "nodir", "./x", "gamejw/", "basejw/pak0", "BASEJW/PAK8",
		"missionpack/pak3", "demojw/pak0", "game..jw/x",
	};
	for (const char *name : bad) {
		FS_PureServerSetReferencedPaks("1", name);
		// A new capture for each name, so the exact comparison below sees one warning only.
		PrintCapture capture;
		char buf[256];
		EXPECT_FALSE(FS_ComparePaks(buf, sizeof(buf), true)) << name;
		EXPECT_EQ(capture.Text(), std::string("WARNING: Invalid download name ") + name + "\n");
	}
	// Custom maps into the base game, and unofficial names that look close.
	for (const char *name : {"basejw/mymap", "basejw/pak9", "missionpack/pak4", "demojw/pak1", "mymod/pak0", "basejw/pak0x"}) {
		FS_PureServerSetReferencedPaks("1", name);
		char buf[256];
		EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), true)) << name;
	}
}

// A client that has the server's official archive (the sample's
// demojw/pak0, on a listen server too) needs nothing and hears no warning.
TEST_F(FsPure, AnOfficialArchiveTheClientHasIsNeitherMissingNorInvalid)
{
	// demojw/pak0 is a name that the download check refuses with a warning. Silence here means
	// that the matching checksum settles the question before the name is judged.
	Zip(base + "/demojw/pak0.pk3", {ZipText("default.cfg", "set m 1\n"), ZipText("maps/m.bsp", "m")});
	Start("", "demojw");
	FsSearchElement pak = Pack("demojw/pak0");
	FS_PureServerSetReferencedPaks(Num(pak.checksum).c_str(), "demojw/pak0");
	PrintCapture capture;
	char buf[256];
	EXPECT_FALSE(FS_ComparePaks(buf, sizeof(buf), true));
	EXPECT_EQ(capture.Text(), "");
}

struct DownloadNameCase {
	const char *name;
	bool valid;
};

// This check takes names with their extension, while the server's lists above carry them without.
TEST(FsDownloadNames, OnlyAnArchiveDirectlyInsideOneGameDirectory)
{
	const DownloadNameCase cases[] = {
		{"basejw/mymap.pk3", true},  {"mymod/x.PK3", true},       {"mymod/x.pk3dir", false},
		{"mymod/x.cfg", false},      {"mymod/.pk3", false},        {"x.pk3", false},
		{"/x/y.pk3", false},         {"a/b/c.pk3", false},         {"a\\b.pk3", false},
		{"a/..pk3", false},          {"../a.pk3", false},          {"a:/b.pk3", false},
		{"./b.pk3", false},          {"basejw/pak0.pk3", false},   {"basejw/Pak5.Pk3", false},
		{"missionpack/pak0.pk3", false}, {"demojw/pak0.pk3", false}, {"a/b\n.pk3", false},
		{"", false},
	};
	for (const DownloadNameCase &c : cases)
		EXPECT_EQ(FS_ValidDownloadName(c.name), c.valid) << c.name;
	EXPECT_FALSE(FS_ValidDownloadName(nullptr));
	// 2 + (MAX_OSPATH - 7) + 4 is MAX_OSPATH - 1, the longest name that leaves room for the
	// closing zero. One more character below is refused.
	EXPECT_TRUE(FS_ValidDownloadName(("m/" + std::string(MAX_OSPATH - 7, 'x') + ".pk3").c_str()));
	EXPECT_FALSE(FS_ValidDownloadName(("m/" + std::string(MAX_OSPATH - 6, 'x') + ".pk3").c_str()));
	EXPECT_TRUE(FS_CheckDirTraversal("a/../b"));
	// Two dots right before a separator count even when they end a longer name; between letters,
	// as in the next case, they do not.
	EXPECT_TRUE(FS_CheckDirTraversal("a..\\b"));
	EXPECT_FALSE(FS_CheckDirTraversal("a..b/c"));
}

TEST_F(FsPure, ServerGameDirectoryThatIsNoPlainNameIsRefused)
{
	for (const char *dir : {"../up", "/abs", "a/b", "a\\b", "c:x", "."}) {
		Start(dir);
		// A refused directory does not stop the start: the cvar is emptied and the base game runs
		// alone.
		EXPECT_STREQ(Cvar_VariableString("fs_game"), "") << dir;
		EXPECT_STREQ(FS_GameDir(), FsFixture::kGame) << dir;
	}
}

TEST_F(FsPure, LocalArchiveIsAcceptedOnlyWithTheServersChecksum)
{
	Zip(base + "/gamejw/good.pk3", {ZipText("g.txt", "g")});
	Start();
	FsSearchElement good = Pack("gamejw/good");
	// These files lie outside both search roots; the check takes a path on the host and opens the
	// file itself.
	Zip(root + "/dl/other.pk3", {ZipText("o.txt", "o")});
	WriteText(root + "/dl/junk.pk3", "no archive");

	// The comparison is made against the referenced list, so that list has to be set first.
	FS_PureServerSetReferencedPaks(Num(good.checksum).c_str(), "gamejw/good");
	EXPECT_TRUE(FS_CompareZipChecksum(good.path));
	EXPECT_FALSE(FS_CompareZipChecksum((root + "/dl/other.pk3").c_str()));
	// A file that is no archive and, below, one that does not exist both give false rather than an
	// error.
	EXPECT_FALSE(FS_CompareZipChecksum((root + "/dl/junk.pk3").c_str()));
	EXPECT_FALSE(FS_CompareZipChecksum((root + "/dl/none.pk3").c_str()));
}

// ---- the user's own scripts ------------------------------------------------------------

TEST_F(FsPure, ConfigurationNeverComesFromAnArchive)
{
	Zip(base + "/mymod/dl.pk3", {ZipText("jwconfig.cfg", "set fs_test_hijack 1\n"), ZipText("autoexec.cfg", "x"),
		ZipText("other.cfg", "other")});
	console_test::EnsureConsole();
	Start("mymod");
	EXPECT_EQ(Read("jwconfig.cfg"), "<missing>");
	EXPECT_EQ(Read("autoexec.cfg"), "<missing>");
	// The same archive still serves other scripts, so the refusal goes by file name and not by
	// archive.
	EXPECT_EQ(Read("other.cfg"), "other");

	// The home directory's own file is the one that runs.
	WriteText(home + "/mymod/jwconfig.cfg", "set fs_test_mine 1\n");
	EXPECT_EQ(Read("jwconfig.cfg"), "set fs_test_mine 1\n");

	// After a game-directory change the queued exec reads the same file.
	SetCvar("fs_game", "");
	// The first restart leaves the mod and the second returns to it; it is this change of
	// directory that queues the exec.
	FS_Restart(0);
	SetCvar("fs_game", "mymod");
	FS_Restart(0);
	// Both cvars exist with "0" before the queue runs, so the hijack check compares against a real
	// value, and "1" in the other can only come from the script.
	Cvar_Get("fs_test_hijack", "0", 0);
	Cvar_Get("fs_test_mine", "0", 0);
	Cbuf_Execute();
	EXPECT_STREQ(Cvar_VariableString("fs_test_hijack"), "0");
	EXPECT_STREQ(Cvar_VariableString("fs_test_mine"), "1");
}

// ---- the official-data check -----------------------------------------------------------

namespace {

// The official checksums cannot be met with made-up data, so these tests replace the table:
// ExpectOurArchives computes the checksums that the contents from Entry produce and installs them.
// Paks then writes matching archives where a test wants them, and StartBase runs basejw. A test
// that skips ExpectOurArchives runs against the engine's own table.
class FsOfficial : public FsFixture {
protected:
	// Writes n archives "<dir>/pak<i>.pk3" of distinct contents, starting at first.
	void Paks(const std::string &dir, int first, int n)
	{
		for (int i = first; i < first + n; i++)
			Zip(base + "/" + dir + "/pak" + std::to_string(i) + ".pk3", {Entry(dir, i)});
	}
	static kvjw_tools::ZipEntry Entry(const std::string &dir, int i)
	{
		// The text depends on directory and number alone. The same entry thus gives the same
		// checksum under a different archive name, which the staging run and the renamed-archive
		// test both rely on.
		return ZipText("content.txt", dir + " archive " + std::to_string(i));
	}
	// The checksum an archive with Entry(dir, i) gets, read from a staging run.
	int32_t ChecksumOf(const std::string &dir, int i)
	{
		// A base game of its own, so that archives already written for basejw do not get in the
		// way; it needs its own default.cfg to start.
		std::string stage = base + "/staging";
		std::error_code ec;
		fs::remove_all(stage, ec);
		Zip(stage + "/x.pk3", {Entry(dir, i)});
		WriteText(stage + "/default.cfg", "//\n");
		Start("", "staging");
		int32_t sum = Pack("staging/x").checksum;
		// Stopped before the directory is removed, so no archive in it is still in use. Callers
		// find the file system down afterwards.
		FS_Shutdown(true);
		fs::remove_all(stage, ec);
		return sum;
	}
	// A table that the archives written by Paks() match.
	void ExpectOurArchives()
	{
		// The table's layout: entries 0 to 8 are basejw's pak0 to pak8, 9 to 12 are missionpack's
		// pak0 to pak3, and 13 is demojw's pak0.
		for (int i = 0; i < 9; i++)
			table[i] = ChecksumOf("basejw", i);
		for (int i = 0; i < 4; i++)
			table[9 + i] = ChecksumOf("missionpack", i);
		table[13] = ChecksumOf("demojw", 0);
		FS_SetOfficialChecksums(table.data());
	}
	void StartBase(const std::string &game = "")
	{
		WriteText(base + "/basejw/default.cfg", "//\n");
		Start(game, BASEGAME);
	}
	std::array<int32_t, 14> table{};
};

} // namespace

TEST_F(FsOfficial, OtherBaseGameWithoutOfficialArchivesRunsStandalone)
{
	Zip(base + "/gamejw/mine.pk3", {ZipText("a.txt", "a")});
	PrintCapture capture;
	Start();
	EXPECT_STREQ(Cvar_VariableString("com_standalone"), "1");
	EXPECT_EQ(capture.Text().find("WARNING"), std::string::npos) << capture.Text();
}

TEST_F(FsOfficial, BuiltInChecksumsMatchNoArchiveMadeHere)
{
	// The archives of every other test here, against the engine's own table.
	Paks("gamejw", 0, 9);
	PrintCapture capture;
	Start();
	EXPECT_STREQ(Cvar_VariableString("com_standalone"), "1");
	EXPECT_EQ(capture.Text().find("renamed pak file"), std::string::npos);
}

TEST_F(FsOfficial, CompleteBaseArchivesPassAndWrongOnesWarn)
{
	ExpectOurArchives();
	Paks("basejw", 0, 9);
	{
		PrintCapture capture;
		StartBase();
		EXPECT_STREQ(Cvar_VariableString("com_standalone"), "0");
		EXPECT_EQ(capture.Text().find("WARNING"), std::string::npos) << capture.Text();
	}
	// Swap two expected values: both archives are named, the run goes on.
	std::swap(table[0], table[4]);
	FS_SetOfficialChecksums(table.data());
	PrintCapture capture;
	FS_Restart(0);
	std::string out = capture.Text();
	char pak0[200], pak4[200];
	// Printed as unsigned, although the table holds signed values. The advice differs too: pak0
	// comes from the CD, pak4 from the point release.
	snprintf(pak0, sizeof(pak0), "WARNING: basejw/pak0.pk3 is present but its checksum (%u)\nis not correct. Please re-copy pak0.pk3 from your\nlegitimate JW CDROM.\n", unsigned(table[4]));
	snprintf(pak4, sizeof(pak4), "WARNING: basejw/pak4.pk3 is present but its checksum (%u)\nis not correct. Please re-install the point release\n", unsigned(table[0]));
	EXPECT_NE(out.find(pak0), std::string::npos) << out;
	EXPECT_NE(out.find(pak4), std::string::npos) << out;
}

TEST_F(FsOfficial, RenamedOfficialArchiveIsNamedAndStopsStandalone)
{
	ExpectOurArchives();
	Paks("basejw", 0, 9);
	// Same content as basejw's pak3, so it has the same checksum and is recognised under its other
	// name.
	Zip(base + "/mymod/renamed.pk3", {Entry("basejw", 3)});
	PrintCapture capture;
	StartBase("mymod");
	std::string want = "WARNING: " + base + "/mymod/renamed.pk3 is renamed pak file basejw/pak3.pk3\n"
		"Running in standalone mode won't work\nPlease rename, or remove this file\n";
	EXPECT_NE(capture.Text().find(want), std::string::npos) << capture.Text();
	EXPECT_STREQ(Cvar_VariableString("com_standalone"), "0");

	// Under a base game of its own the same archive ends standalone mode, and
	// then the official archives are required.
	fs::rename(base + "/mymod/renamed.pk3", base + "/gamejw/renamed.pk3");
	// The basejw archives are still on disk, but this start uses gamejw as the base game, so they
	// are not on the search path and pak0 counts as missing.
	EXPECT_EXIT(Start(), ::testing::ExitedWithCode(3), "pak0.pk3\" is missing");
}

TEST_F(FsOfficial, DemoArchiveStandsInForTheFirstBaseArchive)
{
	ExpectOurArchives();
	// Starts at 1 and leaves out basejw/pak0, the archive that the demo's stands in for.
	Paks("basejw", 1, 8);
	Paks("demojw", 0, 1);
	PrintCapture capture;
	StartBase("demojw");
	EXPECT_NE(capture.Text().find("WARNING: It looks like you're using pak0.pk3\nfrom the demo."), std::string::npos)
		<< capture.Text();
}

TEST_F(FsOfficial, IncompleteExpansionIsAFatalError)
{
	ExpectOurArchives();
	Paks("basejw", 0, 9);
	Paks("missionpack", 0, 2);
	// The failing start happens in the child process. This process has not started a file system
	// yet and can do so below, once pak2 and pak3 complete the set.
	EXPECT_EXIT(StartBase("missionpack"), ::testing::ExitedWithCode(3),
		"^.*Kessfield Point Release files are missing\\. Please re-install the latest Kessfield point release\\.");
	Paks("missionpack", 2, 2);
	StartBase("missionpack");
	EXPECT_STREQ(Cvar_VariableString("com_standalone"), "0");
}

TEST_F(FsOfficial, BaseGameWithoutItsArchivesIsAFatalError)
{
	EXPECT_EXIT(StartBase(), ::testing::ExitedWithCode(3),
		"\"pak0.pk3\" is missing\\. Please copy it from your legitimate JW CDROM\\. "
		"Point Release files are missing\\. Please re-install the 1\\.32 point release\\. "
		"Also check that your kvjw executable is in the correct place and that every file in the "
		"\"basejw\" directory is present and readable");
	ExpectOurArchives();
	Paks("basejw", 0, 1);
	// The pattern allows no quotation mark before the message. With pak0 present the sentence
	// about "pak0.pk3" must therefore be gone, while the point release is still reported.
	EXPECT_EXIT(StartBase(), ::testing::ExitedWithCode(3), "^[^\"]*Point Release files are missing");
}

// ---- the whole executable ---------------------------------------------------------------

TEST(FsOfficialStartup, AnotherBaseGameStartsStandaloneAndBasejwStops)
{
	std::string dir = test_support::MakeGameDir("official", "othergame", "//\n");
	// Gives basejw a default.cfg, so the second run stops over the archives and not over a missing
	// script.
	test_support::WriteText(dir + "/basejw/default.cfg", "//\n");
	// Both runs share one directory; only com_basegame decides whether the official archives are
	// required.
	test_support::EngineRun run = test_support::RunEngine({"+set", "fs_basepath", dir, "+set", "fs_homepath", dir,
		"+set", "com_basegame", "othergame", "+set", "dedicated", "1", "+com_standalone", "+quit"});
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("\"com_standalone\" is:\"1"), std::string::npos) << run.output;

	run = test_support::RunEngine({"+set", "fs_basepath", dir, "+set", "fs_homepath", dir, "+set", "dedicated", "1", "+quit"});
	// Any nonzero code will do here; the text below pins down the reason.
	EXPECT_NE(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("\"pak0.pk3\" is missing. Please copy it from your legitimate JW CDROM. "
	                          "Point Release files are missing. Please re-install the 1.32 point release. "
	                          "Also check that your kvjw executable is in the correct place"), std::string::npos)
		<< run.output;

	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
}

TEST(FsOfficialStartup, SampleGameRunsStandalone)
{
	std::string sample = std::string(KVJW_SOURCE_DIR) + "/sample";
	// The home directory is a temporary one, so whatever the run writes stays out of the source
	// tree.
	std::string homeDir = test_support::MakeTempDir("samplehome");
	test_support::EngineRun run = test_support::RunEngine({"+set", "fs_basepath", sample, "+set", "fs_homepath", homeDir,
		"+set", "com_basegame", "demojw", "+set", "dedicated", "1", "+com_standalone", "+quit"});
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("\"com_standalone\" is:\"1"), std::string::npos) << run.output;
	std::error_code ec;
	std::filesystem::remove_all(homeDir, ec);
}

// ---- the server's lists split into words --------------------------------------

namespace {

using FsServerLists = FsFixture;

} // namespace

// Bytes 128 to 255 separate words, as in every other command-line text; a
// host whose characters are unsigned must not glue two checksums into one.
TEST_F(FsServerLists, HighBytesSeparateTheWordsOfTheReferencedList)
{
	Start();
	char buf[256] = "";
	// The second literal is split because a hexadecimal escape takes in every hex digit that
	// follows, and the b of basejw is one. The first needs no split, since '-' ends the escape.
	FS_PureServerSetReferencedPaks("12\xe9-7", "basejw/a\xe9" "basejw/b");
	EXPECT_TRUE(FS_ComparePaks(buf, sizeof(buf), false));
	EXPECT_STREQ(buf, "basejw/a.pk3\nbasejw/b.pk3\n");
}

TEST_F(FsServerLists, HighBytesSeparateTheWordsOfTheLoadedList)
{
	Zip(base + "/gamejw/pak0.pk3", {ZipText("zero.txt", "pak0")});
	Zip(base + "/gamejw/pak1.pk3", {ZipText("one.txt", "pak1")});
	Start();
	// The high byte is the only thing between the two numbers. Read as one word they would make a
	// single checksum, and pak1 would be missing from the list.
	const std::string list = std::to_string(Pack("gamejw/pak0").checksum) + "\xa0"
		+ std::to_string(Pack("gamejw/pak1").checksum);
	FS_PureServerSetLoadedPaks(list.c_str(), "");
	// Applies the order of the new list before the reads.
	FS_ConditionalRestart(0, false);
	EXPECT_EQ(Read("zero.txt"), "pak0");
	// An archive left off the list would make this read return "<missing>".
	EXPECT_EQ(Read("one.txt"), "pak1") << "both archives are on the server's list";
}
