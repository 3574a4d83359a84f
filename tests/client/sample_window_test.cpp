// The sample game played as the README says: a dedicated sample server in
// one process and a client in a window on an X server in another, with the
// packed sample archive on both sides (so the pure server keeps it). The
// window's picture, taken from the X server, shows the room from the spawn
// point: the east wall ahead, the floor below, in their textures' colours
// under the map's light; "+forward" moves the view, and the walls stop the
// player however long it is held.
#include "client/x11_input.h"
#include "support/engine_udp.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

using namespace client_test;

namespace {

int LogCount(const std::string &log, const std::string &text)
{
	std::string s = test_support::ReadText(log);
	int n = 0;
	for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1))
		n++;
	return n;
}

bool WaitLog(const std::string &log, const std::string &text, int timeoutMs)
{
	for (int waited = 0; waited < timeoutMs; waited += 50) {
		if (LogCount(log, text) > 0)
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return false;
}

struct Picture {
	int width = 0, height = 0;
	std::vector<uint8_t> rgb;
	const uint8_t *At(int x, int y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
};

// The window's contents as the X server has them (ImageMagick's import).
bool Capture(unsigned long window, const std::string &path, Picture *out)
{
	char command[512];
	snprintf(command, sizeof(command), "import -window 0x%lx -depth 8 ppm:%s 2>/dev/null", window, path.c_str());
	if (system(command) != 0)
		return false;
	std::string file = test_support::ReadText(path);
	int maxval = 0, used = 0;
	if (sscanf(file.c_str(), "P6 %d %d %d%n", &out->width, &out->height, &maxval, &used) != 3 || maxval != 255)
		return false;
	size_t bytes = size_t(out->width) * size_t(out->height) * 3;
	if (file.size() < size_t(used) + 1 + bytes)
		return false;
	out->rgb.assign(file.begin() + used + 1, file.begin() + used + 1 + long(bytes));
	return true;
}

struct Rgb {
	int r, g, b;
};

// The sample's textures (sample/CMakeLists.txt) under the map's one
// lightmap, whose mid grey the map's overbright bits make full light.
constexpr Rgb kWall = {170, 60, 40};
constexpr Rgb kFloor = {60, 150, 70};
constexpr Rgb kBar = {51, 229, 51};

::testing::AssertionResult Near(const Picture &p, int x, int y, Rgb want)
{
	const uint8_t *got = p.At(x, y);
	if (std::abs(got[0] - want.r) <= 8 && std::abs(got[1] - want.g) <= 8 && std::abs(got[2] - want.b) <= 8)
		return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(got[0]) << " " << int(got[1])
										 << " " << int(got[2]) << ", not " << want.r << " " << want.g << " " << want.b;
}

// The last value of a player-state field in a client's "cl_shownet 2"
// trace: the server's own, as it sent it.
float LastTraced(const std::string &trace, const std::string &field, float otherwise)
{
	size_t at = trace.rfind(": playerstate ");
	for (; at != std::string::npos; at = at ? trace.rfind(": playerstate ", at - 1) : std::string::npos) {
		size_t end = trace.find('\n', at), f = trace.find(" " + field + ":", at);
		if (f != std::string::npos && f < end)
			return strtof(trace.c_str() + f + field.size() + 2, nullptr);
		if (!at)
			break;
	}
	return otherwise;
}

TEST(SampleWindow, AClientInAWindowDrawsTheRoomAndWalksOnAPureServer)
{
#if KVJW_NO_MESA
	GTEST_SKIP() << "this build has no Mesa (cross build)";
#endif
	// A client shows frames only with a user-interface module, which its
	// pure proof names too.
	if (!std::filesystem::exists(KVJW_BINARY_DIR "/sample-files/demojw/vm/ui.drvm"))
		GTEST_SKIP() << "the sample has no user-interface module";
	ASSERT_TRUE(test_support::EnsureDisplay());
	KVJW_NEED_INSTALLED(X11InputOpen(), "no XTest library on this machine");
	std::string missing = test_support::MissingCommands({"import"});
	KVJW_NEED_INSTALLED(missing.empty(), missing);
	std::string home = test_support::MakeTempDir("sample-window");
	std::string log = home + "/demojw/drconsole.log";
	int serverPort = test_support::FreePort(), clientPort = test_support::FreePort();

	// The server draws nothing: on the X server its window would be the
	// first one the client's is looked for among.
	test_support::EngineRun serverRun;
	std::thread server = test_support::StartServerProcess(
		test_support::SampleServerArgs(home + "/server", serverPort, "1", "samplepw",
			{"+set", "developer", "1", "+set", "r_glBackend", "null"}), serverPort, &serverRun);
	struct ServerStop {
		int port;
		std::thread *thread;
		~ServerStop()
		{
			if (thread->joinable())
				test_support::StopServerProcess(port, "samplepw", thread);
		}
	} serverStop{serverPort, &server};

	// "+forward" from a variable: on the command line a '+' starts a
	// command. It runs a while after the connection is active, so the
	// first picture is taken from the spawn point.
	test_support::WriteText(home + "/demojw/window.cfg",
		"set activeAction \"echo clientisactive\"\n");
	std::vector<std::string> args = {"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath", home,
		"+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "net_enabled", "1", "+set", "net_ip",
		"127.0.0.1", "+set", "net_port", std::to_string(clientPort), "+set", "logfile", "2", "+set", "r_glBackend",
		"x11", "+set", "r_fullscreen", "0", "+set", "r_mode", "3", "+set", "in_nograb", "1", "+set", "cl_motd", "0",
		"+set", "name", "windowclient", "+set", "cl_shownet", "2", "+exec", "window.cfg", "+connect", "127.0.0.1:" + std::to_string(serverPort)};
	test_support::EngineRun run;
	std::atomic<int> clientPid{0};
	std::thread engine([&] {
		test_support::EngineOptions options;
		options.timeoutMs = 60000;
		options.signalAfter = "clientisactive";
		options.onSignalAfter = [&](int pid) { clientPid = pid; };
		run = test_support::RunEngine(args, options);
	});
	struct Joiner {
		std::thread *thread;
		~Joiner()
		{
			if (thread->joinable())
				thread->join();
		}
	} engineJoiner{&engine};

	ASSERT_TRUE(WaitLog(log, "clientisactive", 30000)) << test_support::ReadText(log);
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));
	// Looked for once in the game: the renderer's restart at the level's
	// start opens the window afresh.
	unsigned long window = X11FindWindow("kvjw", 30000);
	ASSERT_NE(window, 0u);
	Picture before, after;
	ASSERT_TRUE(Capture(window, home + "/before.ppm", &before));
	ASSERT_EQ(before.width, 640);
	ASSERT_EQ(before.height, 480);
	// The sample's game puts a player at the map's spawn point, 64 units
	// from the south and west walls, a unit over the floor: with the eyes
	// 26 units up and looking along +x, the east wall is 448 units ahead,
	// the floor fills the bottom of the picture, the block stands to the
	// left; the status bar along the bottom is green once a snapshot came.
	EXPECT_TRUE(Near(before, 240, 240, kWall));
	EXPECT_TRUE(Near(before, 240, 440, kFloor));
	EXPECT_TRUE(Near(before, 100, 440, kFloor));
	EXPECT_TRUE(Near(before, 320, 476, kBar));
	// Over the bar the player's position in white text ("x 64  y 64  z 25"),
	// in the sample's character set: white dots where the room has none.
	int white = 0;
	for (int y = 454; y < 470; y++)
		for (int x = 8; x < 136; x++)
			white += before.At(x, y)[0] > 240 && before.At(x, y)[1] > 240 && before.At(x, y)[2] > 240;
	EXPECT_GT(white, 60) << "the status line's text";

	// W is bound to "+forward" by the sample's configuration.
	ASSERT_TRUE(X11Focus(window));
	ASSERT_TRUE(X11Key("w", true));
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	X11Key("w", false);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	ASSERT_TRUE(Capture(window, home + "/after.ppm", &after));
	ASSERT_EQ(after.rgb.size(), before.rgb.size());
	// One-colour walls and floor: a step moves their edges, a hundredth of
	// the picture and more. The console's last lines at the top fade on
	// their own, so they are left out.
	size_t changed = 0;
	for (int y = 64; y < before.height; y++)
		for (int x = 0; x < before.width; x++)
			changed += memcmp(before.At(x, y), after.At(x, y), 3) != 0;
	EXPECT_GT(changed, size_t(before.width * before.height / 100)) << "walking forward changes the picture";

	// Held for seconds, long enough to cross the room: the east wall stops
	// the player with its box against it, inside the room.
	ASSERT_TRUE(X11Key("w", true));
	std::this_thread::sleep_for(std::chrono::milliseconds(4000));
	X11Key("w", false);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));

	EXPECT_EQ(LogCount(log, "Server disconnected"), 0) << test_support::ReadText(log);
	ASSERT_NE(clientPid.load(), 0);
	kill(clientPid, SIGTERM);
	engine.join();
	test_support::StopServerProcess(serverPort, "samplepw", &server);
	X11InputClose();
	// The room is 512 units square, the player's box 30 across.
	float x = LastTraced(run.output, "origin[0]", 64), y = LastTraced(run.output, "origin[1]", 64);
	EXPECT_GE(x, 15) << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
	EXPECT_LE(x, 497);
	EXPECT_GE(y, 15);
	EXPECT_LE(y, 497);
	EXPECT_GT(std::hypot(x - 64, y - 64), 200) << "the player crossed much of the room";
	const std::string &serverLog = serverRun.output;
	EXPECT_NE(serverLog.find("Going from CS_PRIMED to CS_ACTIVE for windowclient\n"), std::string::npos) << serverLog;
	EXPECT_EQ(serverLog.find("Unpure client detected"), std::string::npos) << serverLog;
	std::filesystem::remove_all(home);
}

} // namespace
