// The executable end to end: version answer, start-up, exit codes.
#include "core/core.h"
#include "support/test_support.h"

#include <csignal>
#include <unistd.h>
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
	EngineRun run = RunEngine({"-v", "+set", "fs_basepath", base, "+set", "com_basegame", "testgame", "+set", "dedicated", "1", "+quit"});
	EXPECT_EQ(run.output.find("kvjw 1.36 client (Dec  5 2016)\n"), std::string::npos);
	EXPECT_EQ(run.exitCode, 0) << run.output;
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
