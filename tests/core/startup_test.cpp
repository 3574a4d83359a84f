// The executable end to end: version answer, start-up, exit codes; the
// start-up sizes of the zone and the hunk as meminfo reports them, the game
// restart to the base game, the client's shutdown of its hunk memory, the
// start-up commands and the core's own commands and console log.
#include "core/core.h"
#include "core/hooks.h"
#include "support/capture.h"
#include "support/test_support.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include <gtest/gtest.h>

using test_support::EngineOptions;
using test_support::EngineRun;
using test_support::MakeGameDir;
using test_support::ReadText;
using test_support::RunEngine;

namespace {

constexpr const char *kInitDone = "--- Common Initialization Complete ---";

// A dedicated server on a fresh base directory with one standalone game.
struct StartupFixture : ::testing::Test {
	std::string base;
	void SetUp() override { base = MakeGameDir("startup", "testgame", "set startup_marker 1\necho \"default.cfg ran\"\n"); }
	std::vector<std::string> Args(std::vector<std::string> extra) const { return test_support::DedicatedArgs(base, "testgame", extra); }
};

} // namespace

TEST(Startup, VersionAnswerIsExact)
{
	for (const char *arg : {"--version", "-v"}) {
		EngineRun run = RunEngine({arg});
		EXPECT_EQ(run.exitCode, 0) << arg;
		EXPECT_EQ(run.output, "kvjw 1.36 client (Dec  5 2016)\n") << arg;
	}
}

TEST(Startup, VersionOnlyWhenAlone)
{
	// With a second argument "--version" is an ordinary word of the command line.
	std::string base = MakeGameDir("version2", "testgame", "set version_test 1\n");
	EngineRun run = RunEngine({"-v", "+set", "fs_basepath", base, "+set", "fs_homepath", base, "+set", "com_basegame", "testgame", "+set",
		"dedicated", "1", "+quit"});
	EXPECT_EQ(run.output.find("kvjw 1.36 client (Dec  5 2016)\n"), std::string::npos);
	EXPECT_EQ(run.exitCode, 0) << run.output;
}

// The executable started as a person starts it, from where it lies with no
// paths given: what the run writes (the configuration, the client's
// identity) goes to $KVJW_HOME, else ~/.kvjw, and nothing beside the
// executable or into the base game's folder.
TEST(Startup, ABareRunWritesOnlyUnderItsHome)
{
#if KVJW_NO_MESA
	GTEST_SKIP() << "the engine runs through the emulator's launcher here, which names the build's own folder";
#endif
	namespace fs = std::filesystem;
	std::string root = test_support::MakeTempDir("bare-run");
	std::string bin = root + "/bin";
	// the engine's own folder as an installation: the executable and a
	// base game
	std::string base = MakeGameDir("bare-base", "testgame", "seta bare_marker 1\necho \"bare default.cfg ran\"\n");
	fs::rename(base, bin);
	fs::create_symlink(KVJW_EXE, bin + "/kvjw");
	auto listing = [](const std::string &dir) {
		std::vector<std::string> names;
		for (const auto &e : fs::recursive_directory_iterator(dir))
			names.push_back(fs::relative(e.path(), dir).string());
		std::sort(names.begin(), names.end());
		return names;
	};
	const std::vector<std::string> installed = listing(bin);
	struct HomeCase {
		const char *what;
		std::vector<std::string> environment;
		std::string home;
	} cases[] = {
		{"~/.kvjw by default", {"HOME=" + root + "/user", "KVJW_HOME="}, root + "/user/.kvjw"},
		{"$KVJW_HOME when set", {"HOME=" + root + "/user2", "KVJW_HOME=" + root + "/chosen"}, root + "/chosen"},
	};
	for (const HomeCase &c : cases) {
		SCOPED_TRACE(c.what);
		EngineOptions options;
		options.executable = bin + "/kvjw";
		options.workDir = root;
		options.environment = c.environment;
		// a client, which also writes its identity file; no window, no sound
		EngineRun run = RunEngine({"+set", "com_basegame", "testgame", "+set", "r_glBackend", "null", "+set", "s_initsound", "0", "+set", "cl_motd", "0",
			"+wait", "4", "+quit"}, options);
		ASSERT_EQ(run.exitCode, 0) << run.output;
		EXPECT_NE(run.output.find("bare default.cfg ran"), std::string::npos) << run.output;
		EXPECT_EQ(listing(bin), installed) << run.output;
		EXPECT_NE(ReadText(c.home + "/testgame/jwconfig.cfg").find("bare_marker"), std::string::npos) << run.output;
		EXPECT_TRUE(fs::exists(c.home + "/drkey")) << run.output;
	}
	// nothing but the homes and the installation (the home folder's
	// default is not made when $KVJW_HOME is set)
	std::vector<std::string> top;
	for (const auto &e : fs::directory_iterator(root))
		top.push_back(e.path().filename().string());
	std::sort(top.begin(), top.end());
	EXPECT_EQ(top, (std::vector<std::string>{"bin", "chosen", "user"}));
	std::error_code ec;
	fs::remove_all(root, ec);
}

// The command line splits into a fixed number of commands; the first one
// past them is named in a warning, and it does not run.
TEST_F(StartupFixture, CommandsPastTheLimitAreNamedInAWarning)
{
	std::vector<std::string> extra;
	for (int i = 0; i < 40; i++)
		extra.insert(extra.end(), {"+echo", "command" + std::to_string(i)});
	extra.push_back("+quit");
	std::vector<std::string> args = {"+set", "fs_basepath", base, "+set", "fs_homepath", base, "+set", "com_basegame",
		"testgame", "+set", "dedicated", "1"};
	args.insert(args.end(), extra.begin(), extra.end());
	// the quit that no longer runs comes from the standard input
	EngineOptions options;
	options.input = "quit\n";
	EngineRun run = RunEngine(args, options);
	ASSERT_EQ(run.exitCode, 0) << run.output;
	// 31 commands: the four sets and 27 echoes; the 28th echo stays words of
	// the 27th
	EXPECT_NE(run.output.find("command26 +echo command27"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("WARNING: too many command-line commands: \"+echo command27\" and the ones after it do "
							  "not run\n"),
		std::string::npos)
		<< run.output;
	EXPECT_EQ(run.output.find("\ncommand27\n"), std::string::npos) << run.output;
}

TEST_F(StartupFixture, RunsDefaultCfgAndQuitsWithZero)
{
	EngineRun run = RunEngine(Args({"+quit"}));
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("default.cfg ran"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find(kInitDone), std::string::npos) << run.output;
}

TEST_F(StartupFixture, TypedQuitEndsWithZero)
{
	EngineOptions options;
	options.input = "quit\n";
	EngineRun run = RunEngine(Args({}), options);
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find(kInitDone), std::string::npos) << run.output;
}

TEST_F(StartupFixture, SetLinesApplyAroundTheConfiguration)
{
	// default.cfg archives the variable with its own value; the command line's
	// "set" is applied again after the configuration, so it is what gets saved.
	base = MakeGameDir("startup-set", "testgame", "seta startup_marker fromcfg\n");
	EngineRun run = RunEngine(Args({"+set", "startup_marker", "fromline", "+quit"}));
	ASSERT_EQ(run.exitCode, 0) << run.output;
	std::string saved = ReadText(base + "/testgame/jwconfig.cfg");
	EXPECT_NE(saved.find("seta startup_marker \"fromline\""), std::string::npos) << saved;
}

TEST_F(StartupFixture, MissingDefaultCfgStopsTheStart)
{
	std::string empty = test_support::MakeTempDir("nodefault");
	EngineRun run = RunEngine(test_support::DedicatedArgs(empty, "testgame", {"+quit"}));
	EXPECT_EQ(run.exitCode, 3) << run.output;
	EXPECT_EQ(run.output.find(kInitDone), std::string::npos) << run.output;
}

struct ExitCase {
	const char *name;
	std::vector<std::string> commands;
	int signalNumber;
	int exitCode;
};

void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }

class StartupExitCodes : public StartupFixture, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(StartupExitCodes, EndsWithTheRightCode)
{
	const ExitCase &c = GetParam();
	EngineOptions options;
	options.timeoutMs = 20000;
	if (c.signalNumber) {
		// The handlers are installed just after start-up prints its last
		// line; give the process a moment to reach its frames.
		options.signalAfter = "tty console mode disabled";
		options.onSignalAfter = [&](int pid) {
			usleep(200000);
			kill(pid, c.signalNumber);
		};
	}
	EngineRun run = RunEngine(Args(c.commands), options);
	EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Startup, StartupExitCodes,
	::testing::Values(
		ExitCase{"quit", {"+quit"}, 0, 0},
		ExitCase{"sigint", {}, SIGINT, 1},
		ExitCase{"sigterm", {}, SIGTERM, 1},
		ExitCase{"crash", {"+set", "developer", "1", "+crash"}, 0, 2},
		ExitCase{"fatal", {"+set", "developer", "1", "+error"}, 0, 3}),
	[](const ::testing::TestParamInfo<ExitCase> &info) { return std::string(info.param.name); });

TEST_F(StartupFixture, FatalErrorWritesItsReport)
{
	EngineRun run = RunEngine(Args({"+set", "developer", "1", "+echo", "before the error", "+error"}));
	ASSERT_EQ(run.exitCode, 3) << run.output;
	EXPECT_NE(run.output.find("Testing fatal error"), std::string::npos) << run.output;
	// the report holds the recent console output
	// home path and game directory: the base game stands in for an empty fs_game
	std::string report = ReadText(base + "/testgame/crashlog.txt") + ReadText(base + "/crashlog.txt");
	EXPECT_NE(report.find("before the error"), std::string::npos) << report;
}

TEST_F(StartupFixture, WriteconfigAddsTheExtensionOnlyWhenMissing)
{
	EngineRun run = RunEngine(Args({"+writeconfig", "mine", "+writeconfig", "mine.txt", "+writeconfig", "+quit"}));
	ASSERT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("Writing mine.cfg.\n"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("Usage: writeconfig <filename>\n"), std::string::npos) << run.output;
	std::string cfg = ReadText(base + "/testgame/mine.cfg");
	EXPECT_EQ(cfg.rfind("// generated by drune, do not modify\n", 0), 0u) << cfg;
	EXPECT_NE(ReadText(base + "/testgame/mine.txt"), "");
}

TEST_F(StartupFixture, SetenvPrintsAndSets)
{
	// Typed, since a command-line line starting with "set" is a start-up
	// variable line and never runs as a command.
	EngineOptions options;
	options.input = "setenv KVJW_TEST_UNSET_VARIABLE\nsetenv PATH\nquit\n";
	EngineRun run = RunEngine(Args({}), options);
	ASSERT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("KVJW_TEST_UNSET_VARIABLE undefined\n"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("PATH="), std::string::npos) << run.output;
}

// ---- sizes, restarts, shutdown, start-up and core commands ---------------------

namespace {

struct MemorySizeCase {
	const char *what;
	std::vector<std::string> args;
	const char *minimumLine;  // nullptr: no minimum message
	const char *hunkLine;
	const char *zoneLine;
};

std::vector<std::string> BaseArgs(const std::string &base, const char *dedicated)
{
	return {"+set", "fs_basepath", base, "+set", "fs_homepath", base, "+set", "com_basegame", "testgame", "+set", "dedicated", dedicated};
}

} // namespace

TEST(MemorySizes, MeminfoShowsTheSizesChosenAtStartUp)
{
	std::string base = MakeGameDir("meminfo", "testgame", "set meminfo_test 1\n");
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
		args.insert(args.end(), {"+meminfo", "+quit"});
		EngineRun run = RunEngine(args);
		ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.output;
		EXPECT_EQ(run.output.find("Minimum com_hunkMegs") != std::string::npos, c.minimumLine != nullptr) << c.what;
		if (c.minimumLine) {
			EXPECT_NE(run.output.find(c.minimumLine), std::string::npos) << c.what << ": " << run.output;
		}
		EXPECT_NE(run.output.find(c.hunkLine), std::string::npos) << c.what << ": " << run.output;
		EXPECT_NE(run.output.find(c.zoneLine), std::string::npos) << c.what << ": " << run.output;
		for (const char *line : {"       0 low mark\n", " low permanent\n", " low tempHighwater\n", " high mark\n",
			     " high permanent\n", " total hunk in use\n", " unused highwater\n", " zone blocks\n",
			     " bytes in dynamic botlib\n", " bytes in dynamic renderer\n", " bytes in dynamic other\n",
			     " bytes in small Zone memory\n"})
			EXPECT_NE(run.output.find(line), std::string::npos) << c.what << ": missing" << line;
	}
}

TEST(GameRestart, BaseGameNameClearsTheGameDirectory)
{
	std::string base = MakeGameDir("gamerestart", "testgame", "set restart_marker 1\n");
	test_support::WriteText(base + "/mymod/default.cfg", "set restart_marker 2\n");
	std::vector<std::string> args = BaseArgs(base, "1");
	args.insert(args.end(), {"+set", "fs_game", "mymod", "+fs_game", "+game_restart", "TESTGAME", "+fs_game", "+quit"});
	EngineRun run = RunEngine(args);
	ASSERT_EQ(run.exitCode, 0) << run.output;
	size_t before = run.output.find("\"fs_game\" is:\"mymod^7\"");
	ASSERT_NE(before, std::string::npos) << run.output;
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
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	for (const ShutdownCase &c : cases) {
		test_support::PrintCapture capture;
		Hunk_Clear();
		int total = Hunk_MemoryRemaining();
		Hunk_Alloc(4096, h_high);  // the server's map data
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
		com_hooks.client.shutdown("again", false, false);
		EXPECT_EQ(capture.Text(), "") << c.what;
	}
	test_support::SetCvar("sv_running", "0");
	Hunk_Clear();
}

TEST(WriteConfig, DotInADirectoryNameIsNoExtension)
{
	std::string base = MakeGameDir("writeconfig", "testgame", "set writeconfig_test 1\n");
	std::vector<std::string> args = BaseArgs(base, "1");
	args.insert(args.end(), {"+writeconfig", "sub.d/mine", "+writeconfig", "sub.d/mine.txt", "+quit"});
	EngineRun run = RunEngine(args);
	ASSERT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("Writing sub.d/mine.cfg.\n"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("Writing sub.d/mine.txt.\n"), std::string::npos) << run.output;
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
		std::string base = MakeGameDir("logo", "testgame", "set logo_test 1\n");
		std::vector<std::string> args = BaseArgs(base, c.dedicated);
		args.insert(args.end(), {"+set", "developer", "1"});
		args.insert(args.end(), c.extra.begin(), c.extra.end());
		test_support::EngineOptions options;
		options.input = "nextmap\ncom_introplayed\nquit\n";
		EngineRun run = RunEngine(args, options);
		ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.output;
		// The game has no such video; that the cinematic command tried it is
		// what counts here.
		EXPECT_EQ(run.output.find("CL_PlayCinematic_f\n") != std::string::npos, c.logo) << c.what << ": " << run.output;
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
		bool present;
	};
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
	std::vector<std::string> args = BaseArgs(base, "1");
	args.insert(args.end(), {"+set", "logfile", "2", "+echo", "from the command line", "+quit"});
	EngineRun run = RunEngine(args);
	ASSERT_EQ(run.exitCode, 0) << run.output;
	std::string log = ReadText(base + "/testgame/drconsole.log");
	size_t opened = log.find("logfile opened on ");
	EXPECT_EQ(opened, 0u) << log;
	size_t script = log.find("from default.cfg\n");
	EXPECT_NE(script, std::string::npos) << log;
	EXPECT_NE(log.find("from the command line\n", script == std::string::npos ? 0 : script), std::string::npos) << log;
}
