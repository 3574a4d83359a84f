// The engine's window as the X server and its window manager see it, from
// real processes: a client's windowed window is an ordinary managed one
// with the engine's title and class, a dedicated server's title says what
// it is, and full screen covers the whole screen, its picture in the
// middle of black.
#include "client/x11_input.h"
#include "support/engine_udp.h"
#include "support/test_support.h"

#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

using namespace client_test;

namespace {

struct WindowCase {
	const char *name;
	const char *dedicated;
	const char *fullscreen;
	const char *title;
};

class EngineWindowProcess : public testing::TestWithParam<WindowCase> {};

TEST_P(EngineWindowProcess, TitleClassAndSizeOnTheServer)
{
#if KVJW_NO_MESA
	GTEST_SKIP() << "this build has no Mesa (cross build)";
#endif
	const WindowCase &c = GetParam();
	KVJW_NEED_INSTALLED(test_support::EnsureDisplay(), "an X server (Xvfb)");
	std::string base = test_support::MakeGameDir("window-process", "gamejw", "set sv_hostname window\n");
	test_support::EngineOptions options;
	options.timeoutMs = 60000;
	options.signalAfter = "--- Common Initialization Complete ---";
	X11WindowFacts facts;
	bool found = false;
	options.onSignalAfter = [&](int pid) {
		found = X11ProcessWindow(pid, 20000, &facts);
		kill(pid, SIGTERM);
	};
	test_support::EngineRun run = test_support::RunEngine({"+set", "fs_basepath", base, "+set", "fs_homepath", base,
		"+set", "com_basegame", "gamejw", "+set", "dedicated", c.dedicated, "+set", "r_glBackend", "x11", "+set",
		"r_fullscreen", c.fullscreen, "+set", "r_mode", "1", "+set", "cl_motd", "0", "+set", "in_nograb", "1"},
		options);
	ASSERT_TRUE(found) << run.output;
	EXPECT_EQ(facts.title, c.title);
	EXPECT_EQ(facts.instance, "kvjw");
	EXPECT_EQ(facts.className, "kvjw");
	EXPECT_FALSE(facts.overrideRedirect) << "the window manager places it";
	if (c.fullscreen[0] == '1') {
		EXPECT_EQ(facts.width, facts.screenWidth);
		EXPECT_EQ(facts.height, facts.screenHeight);
	} else {
		EXPECT_EQ(facts.width, 400);
		EXPECT_EQ(facts.height, 300);
	}
	std::error_code ec;
	std::filesystem::remove_all(base, ec);
}

INSTANTIATE_TEST_SUITE_P(Table, EngineWindowProcess,
	testing::Values(WindowCase{"client_windowed", "0", "0", "kvjw 1.36 R4 amigaos4-ppc"},
		WindowCase{"client_full_screen", "0", "1", "kvjw 1.36 R4 amigaos4-ppc"},
		WindowCase{"dedicated_server", "1", "0", "kvjw 1.36 R4 amigaos4-ppc dedicated server"}),
	[](const testing::TestParamInfo<WindowCase> &info) { return std::string(info.param.name); });

// The shell command that runs one of the scripts on this build, with its
// home in `home`.
std::string ScriptCommand(const std::string &home, const std::string &script)
{
	return "cd " KVJW_SOURCE_DIR " && KVJW_NO_BUILD=1 KVJW_BUILD=" KVJW_BINARY_DIR " KVJW_HOME=" + home + " exec " +
		script;
}

// scripts/run's dedicated server keeps to its terminal, even with an X
// display at hand.
TEST(ScriptWindows, TheRunScriptsServerOpensNoWindow)
{
#if KVJW_NO_MESA
	GTEST_SKIP() << "the scripts start the native build's engine";
#endif
	KVJW_NEED_INSTALLED(test_support::EnsureDisplay(), "an X server (Xvfb)");
	std::string home = test_support::MakeTempDir("run-no-window");
	test_support::EngineOptions options;
	options.executable = "/bin/bash";
	options.timeoutMs = 60000;
	options.signalAfter = "--- Common Initialization Complete ---";
	bool window = true;
	options.onSignalAfter = [&](int pid) {
		X11WindowFacts facts;
		window = X11ProcessWindow(pid, 2000, &facts);
		kill(pid, SIGTERM);
	};
	test_support::EngineRun run = test_support::RunEngine(
		{"-c", ScriptCommand(home, "scripts/run +set developer 1 +set net_port " + std::to_string(test_support::FreePort()))},
		options);
	EXPECT_FALSE(window) << run.output;
	EXPECT_NE(run.output.find("...GL back end null\n"), std::string::npos) << run.output;
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

// Without a display scripts/play says so and stops, before it builds or
// starts anything (its off-screen run is tried by the play script's
// test beside the listen server's).
TEST(ScriptWindows, ThePlayScriptWithoutADisplaySaysSo)
{
#if KVJW_NO_MESA
	GTEST_SKIP() << "the scripts belong to the native build";
#endif
	std::string home = test_support::MakeTempDir("play-no-display");
	test_support::EngineOptions options;
	options.executable = "/bin/bash";
	options.environment = {"DISPLAY="};
	test_support::EngineRun run = test_support::RunEngine({"-c", ScriptCommand(home, "scripts/play")}, options);
	EXPECT_EQ(run.exitCode, 1);
	EXPECT_EQ(run.output,
		"scripts/play: DISPLAY is not set: run it on an X display, or add +set r_glBackend osmesa to draw off screen\n");
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

} // namespace
