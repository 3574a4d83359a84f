// Start-up sizes of the zone and the hunk as meminfo reports them, the
// diagnostic log summaries, the error levels' variables and the game
// restart to the base game.
#include "core/hooks.h"
#include "core/core.h"
#include "support/capture.h"
#include "support/test_support.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using test_support::EngineRun;
using test_support::MakeGameDir;
using test_support::ReadText;
using test_support::RunEngine;

namespace {

// Checks engine behaviour in two ways. What is decided at start-up or by the command line is
// tested by running the whole engine on a temporary game directory, with a line that ends in quit,
// and searching its output or the files it wrote. The rest calls the engine's functions inside the
// test program, where the zone, the hunk and the console variables are shared between tests, so
// those tests measure against their own starting point or set the state they need first.
struct MemorySizeCase {
	const char *what;
	// The first entry is the value for "dedicated"; the others are appended to the command line as
	// they are.
	std::vector<std::string> args;
	const char *minimumLine;  // nullptr: no minimum message
	const char *hunkLine;
	const char *zoneLine;
};

// The base and home paths are the same directory, so what the engine writes lands beside the files
// the test made. The game name must match the one given to MakeGameDir.
std::vector<std::string> BaseArgs(const std::string &base, const char *dedicated)
{
	return {"+set", "fs_basepath", base, "+set", "fs_homepath", base, "+set", "com_basegame", "testgame", "+set", "dedicated", dedicated};
}

} // namespace

TEST(MemorySizes, MeminfoShowsTheSizesChosenAtStartUp)
{
	std::string base = MakeGameDir("meminfo", "testgame", "set meminfo_test 1\n");
	// A meg is 1048576 bytes. A client asking for 20 gets 56 * 1048576 = 58720256, while a
	// dedicated server keeps its 20971520. The zone never goes below 24 megs, 25165824 bytes, so a
	// request for 8 gives that and a request for 32 gives 33554432.
	const MemorySizeCase cases[] = {
		{"client below the minimum", {"0", "+set", "com_hunkMegs", "20"}, "Minimum com_hunkMegs is 56, allocating 56 megs.\n",
			"58720256 bytes total hunk\n", "25165824 bytes total zone\n"},
		{"dedicated keeps a small hunk", {"1", "+set", "com_hunkMegs", "20"}, nullptr, "20971520 bytes total hunk\n",
			"25165824 bytes total zone\n"},
		{"dedicated below its minimum", {"1", "+set", "com_hunkMegs", "0"},
			"Minimum com_hunkMegs for a dedicated server is 1, allocating 1 megs.\n", " 1048576 bytes total hunk\n",
			"25165824 bytes total zone\n"},
		{"small zone request is raised silently", {"1", "+set", "com_zoneMegs", "8", "+set", "com_hunkMegs", "20"}, nullptr,
			"20971520 bytes total hunk\n", "25165824 bytes total zone\n"},
		{"larger zone is taken as asked", {"1", "+set", "com_zoneMegs", "32", "+set", "com_hunkMegs", "20"}, nullptr,
			"20971520 bytes total hunk\n", "33554432 bytes total zone\n"},
	};
	for (const MemorySizeCase &c : cases) {
		std::vector<std::string> args = BaseArgs(base, c.args[0].c_str());
		args.insert(args.end(), c.args.begin() + 1, c.args.end());
		// These come last, so that the settings are in place when the sizes are printed and the
		// engine then ends by itself.
		args.insert(args.end(), {"+meminfo", "+quit"});
		EngineRun run = RunEngine(args);
		ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.output;
		// Compares presence with expectation, so a minimum message that should not appear fails
		// the case as well.
		EXPECT_EQ(run.output.find("Minimum com_hunkMegs") != std::string::npos, c.minimumLine != nullptr) << c.what;
		if (c.minimumLine) {
			EXPECT_NE(run.output.find(c.minimumLine), std::string::npos) << c.what << ": " << run.output;
		}
		// The blank in front of 1048576 in its case keeps a longer number with the same last
		// digits from matching.
		EXPECT_NE(run.output.find(c.hunkLine), std::string::npos) << c.what << ": " << run.output;
		EXPECT_NE(run.output.find(c.zoneLine), std::string::npos) << c.what << ": " << run.output;
		// Only the labels are compared, since most of the amounts depend on the run; the low mark
		// alone must be 0.
		for (const char *line : {"       0 low mark\n", " low permanent\n", " low tempHighwater\n", " high mark\n",
			     " high permanent\n", " total hunk in use\n", " unused highwater\n", " zone blocks\n",
			     " bytes in dynamic botlib\n", " bytes in dynamic renderer\n", " bytes in dynamic other\n",
			     " bytes in small Zone memory\n"})
			EXPECT_NE(run.output.find(line), std::string::npos) << c.what << ": missing" << line;
	}
}

TEST(MemoryDiagnostics, TouchMemoryReportsItsTime)
{
	Z_Free(Z_Malloc(16));
	test_support::PrintCapture capture;
	Com_TouchMemory();
	std::string text = capture.Text();
	// Searching backwards from position 0 can only match at the very start, so this is a test for
	// the prefix. The time between prefix and ending varies and is not compared.
	EXPECT_EQ(text.rfind("Com_TouchMemory: ", 0), 0u) << text;
	EXPECT_EQ(text.substr(text.size() - 6), " msec\n") << text;
}

TEST(MemoryDiagnostics, FreeTagsReleasesEveryBlockOfTheTag)
{
	// Takes and returns a block first, so that the zone has been in use before the first
	// measurement.
	Z_Free(Z_Malloc(16));
	int before = Z_AvailableMemory();
	// A block without the tag, which must survive the release of the tagged ones.
	void *keep = Z_Malloc(100);
	int withKeep = Z_AvailableMemory();
	// The pointers are not kept, because the blocks are given back by their tag and not one by
	// one.
	for (int i = 0; i < 5; i++)
		Z_TagMalloc(200 + i, TAG_BOTLIB);
	EXPECT_LT(Z_AvailableMemory(), withKeep);
	Z_FreeTags(TAG_BOTLIB);
	// Back to the amount with the first block still held: less would mean a tagged block was left,
	// more that the other block was freed too.
	EXPECT_EQ(Z_AvailableMemory(), withKeep);
	Z_CheckHeap();
	Z_Free(keep);
	EXPECT_EQ(Z_AvailableMemory(), before);
}

// Runs in a child: it opens the console log file for good.
static void LogSummariesChild()
{
	std::string base = MakeGameDir("memlog", "testgame", "set memlog 1\n");
	test_support::StartFileSystem(base, base, "testgame");
	// Nothing is written while no log file is open.
	Z_LogHeap();
	Hunk_Log();
	// Registered as the start-up does, so that printing finds it.
	com_logfile = Cvar_Get("logfile", "0", CVAR_TEMP);
	test_support::SetCvar("logfile", "2");
	// Printing is what opens the log file, so this has to come before the summaries.
	Com_Printf("opening the log\n");
	// One block from each allocator, so that the main and the small summary both have something to
	// report.
	void *a = Z_Malloc(40);
	void *b = S_Malloc(10);
	Z_LogHeap();
	Hunk_Log();
	Hunk_SmallLog();
	test_support::SetCvar("logfile", "0");
	std::string log = ReadText(base + "/testgame/drconsole.log");
	// Listed in the order they must appear. The summaries end their lines with a carriage return
	// and a newline, printed text with a newline only. Amounts are left out for the zone, but the
	// hunk must report 0, as nothing in this child used it.
	const char *pieces[] = {
		"opening the log\n",
		"\r\n================\r\nMAIN log\r\n================\r\n",
		" MAIN memory in ",
		" MAIN memory overhead\r\n",
		"\r\n================\r\nSMALL log\r\n================\r\n",
		" SMALL memory overhead\r\n",
		"\r\n================\r\nHunk log\r\n================\r\n0 Hunk memory\r\n0 hunk blocks\r\n",
		"\r\n================\r\nHunk Small log\r\n================\r\n0 Hunk memory\r\n0 hunk blocks\r\n",
	};
	size_t at = 0;
	for (const char *piece : pieces) {
		// Each search starts where the last piece was found, so pieces in the wrong order count as
		// missing.
		size_t found = log.find(piece, at);
		if (found == std::string::npos) {
			// A failed expectation in the child would not reach the parent, so the child reports
			// on its error output and ends with a code other than 0.
			fprintf(stderr, "missing piece: %s\nlog: %s\n", piece, log.c_str());
			exit(1);
		}
		at = found;
	}
	// The first and the last heading are the same one only if the summary was written exactly
	// once.
	if (log.find("MAIN log") != log.rfind("MAIN log")) {
		fprintf(stderr, "written while the log was closed\n");
		exit(1);
	}
	Z_Free(a);
	Z_Free(b);
	// The child has to end by itself: the death test also fails if the statement returns.
	exit(0);
}

TEST(MemoryDiagnosticsDeathTest, LogSummariesGoToTheOpenConsoleLog)
{
	EXPECT_EXIT(LogSummariesChild(), ::testing::ExitedWithCode(0), "");
}

TEST(ErrorLevels, OnlyTheOwnDisconnectKeepsTheMessageVariable)
{
	struct LevelCase {
		int level;
		bool setsMessage;
	};
	const LevelCase cases[] = {{ErrorDrop, true}, {ErrorServerDisconnect, true}, {ErrorDisconnect, false}};
	Cvar_Get("com_errorMessage", "", 0);
	for (const LevelCase &c : cases) {
		// Sets a known text by force, so that a message left alone can be told from one that was
		// overwritten.
		Cvar_Set2("com_errorMessage", "earlier", true);
		std::string text = "level " + std::to_string(c.level);
		std::string caught;
		{
			test_support::PrintCapture capture;
			// The text goes in as an argument of "%s", so its characters are never read as a
			// format.
			caught = test_support::DropMessage([&] { Com_Error(c.level, "%s", text.c_str()); });
		}
		EXPECT_EQ(caught, text);
		// The code is stored for all three levels, also for the one that leaves the message alone.
		EXPECT_STREQ(Cvar_VariableString("com_errorCode"), std::to_string(c.level).c_str());
		EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), c.setsMessage ? text.c_str() : "earlier") << text;
		// The flag must be down again after the drop, or the next error would begin with this one
		// still marked as under way.
		EXPECT_FALSE(com_errorEntered);
	}
}

TEST(GameRestart, BaseGameNameClearsTheGameDirectory)
{
	std::string base = MakeGameDir("gamerestart", "testgame", "set restart_marker 1\n");
	test_support::WriteText(base + "/mymod/default.cfg", "set restart_marker 2\n");
	std::vector<std::string> args = BaseArgs(base, "1");
	// The variable is printed before and after the restart. The base game is named in capitals,
	// which must still count as the base game and so empty the variable.
	args.insert(args.end(), {"+set", "fs_game", "mymod", "+fs_game", "+game_restart", "TESTGAME", "+fs_game", "+quit"});
	EngineRun run = RunEngine(args);
	ASSERT_EQ(run.exitCode, 0) << run.output;
	size_t before = run.output.find("\"fs_game\" is:\"mymod^7\"");
	ASSERT_NE(before, std::string::npos) << run.output;
	// The search starts at the first print, so an empty value shown before it would not count.
	EXPECT_NE(run.output.find("\"fs_game\" is:\"^7\"", before), std::string::npos) << run.output;
}

TEST(ClientShutdown, GivesBackWhatTheClientHeldOnTheHunk)
{
	struct ShutdownCase {
		const char *what;
		const char *svRunning;
		bool backToMark;  // else the whole hunk is clear again
	};
	const ShutdownCase cases[] = {{"no local server", "0", false}, {"local server keeps its map", "1", true}};
	// Another test in the same program may have set up the hunk already.
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	for (const ShutdownCase &c : cases) {
		test_support::PrintCapture capture;
		Hunk_Clear();
		// Measured on the empty hunk: the amount that must be free again when no local server
		// runs.
		int total = Hunk_MemoryRemaining();
		Hunk_Alloc(4096, h_high);  // the server's map data
		// Separates the map data below from the client's media above. With a server running only
		// the 8192 bytes after the mark are given back, and the 4096 before it stay.
		Hunk_SetMark();
		int atMark = Hunk_MemoryRemaining();
		Hunk_Alloc(8192, h_high);  // the client's media
		test_support::SetCvar("sv_running", c.svRunning);
		test_support::SetCvar("cl_running", "1");
		com_hooks.client.shutdown("test", false, false);
		EXPECT_EQ(Hunk_MemoryRemaining(), c.backToMark ? atMark : total) << c.what;
		EXPECT_STREQ(Cvar_VariableString("cl_running"), "0") << c.what;
		EXPECT_NE(capture.Text().find("----- Client Shutdown (test) -----\n"), std::string::npos) << c.what;
		// A client that is not running has nothing to shut down.
		capture.Clear();
		// The first call set cl_running to 0, so this one must return without printing its
		// heading.
		com_hooks.client.shutdown("again", false, false);
		EXPECT_EQ(capture.Text(), "") << c.what;
	}
	// Leaves no server marked as running and no hunk memory in use for the tests that follow.
	test_support::SetCvar("sv_running", "0");
	Hunk_Clear();
}

TEST(WriteConfig, DotInADirectoryNameIsNoExtension)
{
	std::string base = MakeGameDir("writeconfig", "testgame", "set writeconfig_test 1\n");
	std::vector<std::string> args = BaseArgs(base, "1");
	// The first name has a dot only in its directory and must still get .cfg; the second has an
	// extension of its own and keeps it.
	args.insert(args.end(), {"+writeconfig", "sub.d/mine", "+writeconfig", "sub.d/mine.txt", "+quit"});
	EngineRun run = RunEngine(args);
	ASSERT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("Writing sub.d/mine.cfg.\n"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("Writing sub.d/mine.txt.\n"), std::string::npos) << run.output;
	// The file must start with the header line, which also shows that the subdirectory was
	// created.
	EXPECT_EQ(ReadText(base + "/testgame/sub.d/mine.cfg").rfind("// generated by drune, do not modify\n", 0), 0u);
}

TEST(StartupCommands, LogoCinematicOnlyWithoutCommandLineCommands)
{
	struct LogoCase {
		const char *what;
		const char *dedicated;
		std::vector<std::string> extra;
		bool logo;
	};
	const LogoCase cases[] = {
		{"client with only set lines", "0", {"+set", "audit_marker", "1"}, true},
		{"client with a command", "0", {"+echo", "a command"}, false},
		{"dedicated server", "1", {}, false},
	};
	for (const LogoCase &c : cases) {
		// A new directory for each case, so that nothing an earlier run stored on disk can affect
		// whether the logo plays.
		std::string base = MakeGameDir("logo", "testgame", "set logo_test 1\n");
		std::vector<std::string> args = BaseArgs(base, c.dedicated);
		args.insert(args.end(), c.extra.begin(), c.extra.end());
		test_support::EngineOptions options;
		// The questions and the quit come as console input, because on the command line they would
		// themselves be commands and suppress the cinematic.
		options.input = "nextmap\ncom_introplayed\nquit\n";
		EngineRun run = RunEngine(args, options);
		ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.output;
		// The client is not connected, so the cinematic command is reported
		// as unknown; that it was tried is what counts here.
		EXPECT_EQ(run.output.find("Unknown command \"cinematic^7\"") != std::string::npos, c.logo) << c.what << ": " << run.output;
		// All three signs must agree with the expectation: the cinematic was tried, nextmap was
		// set and the intro was marked as played. In the other cases none of them may appear.
		EXPECT_EQ(run.output.find("\"nextmap\" is:\"cinematic intro.RoQ^7\"") != std::string::npos, c.logo)
			<< c.what << ": " << run.output;
		EXPECT_EQ(run.output.find("\"com_introplayed\" is:\"1^7\"") != std::string::npos, c.logo) << c.what << ": " << run.output;
	}
}

TEST(CoreCommands, MessagesOfTheCoreCommands)
{
	struct CommandCase {
		const char *what;
		std::vector<std::string> args;
		const char *expected;
		// When false, the text must be absent. The two meminfo cases use this to show that the
		// block list depends on the argument.
		bool present;
	};
	// The first freeze lacks its seconds and prints the usage; the second has them and pauses only
	// briefly. The error command is unknown because developer was not set when the engine started.
	const CommandCase cases[] = {
		{"freeze needs its seconds", {"+set", "developer", "1", "+freeze", "+freeze", "0.01"}, "freeze <seconds>\n", true},
		{"developer commands need developer at start-up", {"+error"}, "Unknown command \"error^7\"", true},
		{"meminfo lists blocks with an argument", {"+meminfo", "blocks"}, "block:", true},
		{"meminfo alone lists no blocks", {"+meminfo"}, "block:", false},
		{"unwritable configuration", {"+writeconfig", "blocked"}, "Couldn't write blocked.cfg.\n", true},
	};
	for (const CommandCase &c : cases) {
		std::string base = MakeGameDir("corecmds", "testgame", "set corecmds 1\n");
		std::filesystem::create_directories(base + "/testgame/blocked.cfg");  // a directory cannot be written as a file
		std::vector<std::string> args = BaseArgs(base, "1");
		args.insert(args.end(), c.args.begin(), c.args.end());
		args.push_back("+quit");
		EngineRun run = RunEngine(args);
		ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.output;
		EXPECT_EQ(run.output.find(c.expected) != std::string::npos, c.present) << c.what << ": " << run.output;
	}
}

TEST(ConsoleLogFile, CommandLineSettingLogsTheConfigurationScripts)
{
	// logfile set on the command line exists before the start-up registers
	// it: what the configuration scripts print is logged too.
	std::string base = MakeGameDir("earlylog", "testgame", "echo \"from default.cfg\"\n");
	// The script's echo runs while the configuration is read, so its text reaches the log only if
	// the setting already counts by then.
	std::vector<std::string> args = BaseArgs(base, "1");
	args.insert(args.end(), {"+set", "logfile", "2", "+echo", "from the command line", "+quit"});
	EngineRun run = RunEngine(args);
	ASSERT_EQ(run.exitCode, 0) << run.output;
	std::string log = ReadText(base + "/testgame/drconsole.log");
	size_t opened = log.find("logfile opened on ");
	// The opening line must be the very first text of the file.
	EXPECT_EQ(opened, 0u) << log;
	size_t script = log.find("from default.cfg\n");
	EXPECT_NE(script, std::string::npos) << log;
	// Starts at the script's line to require the order of the two. If that line is missing, which
	// was reported above, the search covers the whole log.
	EXPECT_NE(log.find("from the command line\n", script == std::string::npos ? 0 : script), std::string::npos) << log;
}
