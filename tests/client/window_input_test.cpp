// The real executable in a window on an X server, played through XTest as
// a user would: the console key, typing and running a line, the history on
// shift and the wheel, a bound key that runs only while nothing catches
// keys, and the pointer grab that follows the focus and the console.
#include "client/client_fixture.h"
#include "client/x11_input.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

using namespace client_test;

namespace {

// How often `text` is in the engine's log now.
int LogCount(const std::string &log, const std::string &text)
{
	std::string s = test_support::ReadText(log);
	int n = 0;
	for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1))
		n++;
	return n;
}

// Waits until the log holds `text` at least `count` times.
bool WaitLog(const std::string &log, const std::string &text, int count = 1, int timeoutMs = 20000)
{
	for (int waited = 0; waited < timeoutMs; waited += 50) {
		if (LogCount(log, text) >= count)
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return false;
}

// Joins a thread when the test ends early; the processes end by their own
// time-outs then.
struct Joiner {
	std::thread *thread;
	~Joiner()
	{
		if (thread->joinable())
			thread->join();
	}
};

bool Tap(const std::string &key)
{
	return X11Key(key, true) && X11Key(key, false);
}

TEST(WindowInput, TheConsoleBindingsAndTheGrabInARealWindow)
{
#if KVJW_NO_MESA
	GTEST_SKIP() << "this build has no Mesa (cross build)";
#endif
	ASSERT_TRUE(test_support::EnsureDisplay());
	KVJW_NEED_INSTALLED(X11InputOpen(), "no XTest library on this machine");
	std::string home = test_support::MakeTempDir("window-input");
	std::string log = home + "/demojw/drconsole.log";
	int serverPort = FreePort();
	test_support::WriteText(home + "/demojw/window.cfg",
		"set activeAction \"echo clientisactive\"\nset srv \"connect 127.0.0.1:" + std::to_string(serverPort)
			+ "\"\nbind F1 \"echo boundkey\"\n");
	int port = FreePort();
	std::vector<std::string> args = {"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath", home,
		"+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "net_enabled", "1", "+set", "net_ip",
		"127.0.0.1", "+set", "net_port", std::to_string(port), "+set", "logfile", "2", "+set", "r_glBackend", "x11",
		"+set", "r_fullscreen", "0", "+set", "r_mode", "1", "+set", "in_nograb", "0", "+set", "cl_motd", "0",
		"+exec", "window.cfg"};
	test_support::EngineRun run;
	std::thread engine([&] {
		test_support::EngineOptions options;
		options.timeoutMs = 120000;
		run = test_support::RunEngine(args, options);
	});
	Joiner engineJoiner{&engine};

	unsigned long window = X11FindWindow("kvjw", 30000);
	ASSERT_NE(window, 0u);
	ASSERT_TRUE(WaitLog(log, "--- Common Initialization Complete ---"));
	ASSERT_TRUE(X11Focus(window));

	// Disconnected: the console key opens the console; a typed line runs.
	ASSERT_TRUE(Tap("grave"));
	ASSERT_TRUE(X11Type("echo hello"));
	ASSERT_TRUE(Tap("Return"));
	EXPECT_TRUE(WaitLog(log, "\nhello\n")) << test_support::ReadText(log);
	EXPECT_TRUE(WaitLog(log, "]\\echo hello\n"));

	// Shift and the wheel bring the line back from the history.
	X11Key("Shift_L", true);
	X11Wheel(true);
	X11Key("Shift_L", false);
	ASSERT_TRUE(Tap("Return"));
	EXPECT_TRUE(WaitLog(log, "\nhello\n", 2)) << test_support::ReadText(log);

	// Into a game: the bound key runs while nothing catches keys...
	test_support::EngineRun serverRun;
	std::thread server = test_support::StartServerProcess(
		test_support::SampleServerArgs(home + "/server", serverPort, "1", "windowpw", {"+set", "sv_pure", "0"}),
		serverPort, &serverRun);
	struct ServerStop {
		int port;
		std::thread *thread;
		~ServerStop()
		{
			if (thread->joinable())
				test_support::StopServerProcess(port, "windowpw", thread);
		}
	} serverStop{serverPort, &server};
	ASSERT_TRUE(X11Type("vstr srv"));
	ASSERT_TRUE(Tap("Return"));
	ASSERT_TRUE(WaitLog(log, "clientisactive", 1, 60000)) << test_support::ReadText(log);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	ASSERT_TRUE(Tap("F1"));
	EXPECT_TRUE(WaitLog(log, "boundkey\n")) << test_support::ReadText(log);

	// ... and the pointer is the game's.
	EXPECT_TRUE(X11PointerGrabbedElsewhere(window));

	// The console catches the keys and gives the pointer back.
	ASSERT_TRUE(Tap("grave"));
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	ASSERT_TRUE(Tap("F1"));
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_EQ(LogCount(log, "boundkey\n"), 1) << "not while the console catches keys";
	EXPECT_FALSE(X11PointerGrabbedElsewhere(window));
	ASSERT_TRUE(Tap("grave"));
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_TRUE(X11PointerGrabbedElsewhere(window)) << "closed again: the game takes the pointer";

	// The grab follows the focus.
	X11Unfocus();
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_FALSE(X11PointerGrabbedElsewhere(window)) << "an inactive window lets go";
	X11Focus(window);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	EXPECT_TRUE(X11PointerGrabbedElsewhere(window)) << "and takes it again with the focus";

	ASSERT_TRUE(Tap("grave"));
	ASSERT_TRUE(X11Type("/quit"));
	ASSERT_TRUE(Tap("Return"));
	engine.join();
	test_support::StopServerProcess(serverPort, "windowpw", &server);
	X11InputClose();
	EXPECT_EQ(run.exitCode, 0) << run.output.substr(0, 20000);
	std::filesystem::remove_all(home);
}

} // namespace
