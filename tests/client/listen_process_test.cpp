// The sample game as a person starts it, headless on the OSMesa back end:
// a listen server (one process that is client and server, as
// `scripts/play --listen` runs it) brings its own client to the game and
// draws the room, and a second client process joins it over UDP on
// 127.0.0.1, each seeing the other's player in its snapshots (the listen
// server's client draws it); and
// `scripts/play HOST:PORT` joins a server that `scripts/run` started. In
// a window on an X server the listen server's player walks on the W key:
// the keys reach the game, not the user-interface module; the mouse turns
// its view as sensitivity and m_yaw say. A line said by one player shows
// on the other's console and notify lines after the speaker's name; the
// screens before a game say in text what to do and how the connection goes.
#include "client/x11_input.h"
#include "support/engine_udp.h"
#include "tools/tools.h"

#include <dlfcn.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace {

const char *const kPassword = "listenpw";

bool WaitLog(const std::string &log, const std::string &text, int timeoutMs)
{
	for (int waited = 0; waited < timeoutMs; waited += 50) {
		if (test_support::ReadText(log).find(text) != std::string::npos)
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return false;
}

// The port the engine's socket holds, from its log: the last one it opened.
// Another test may take the port asked for before the engine binds it,
// and then the engine takes the next one; talking to the port asked for
// would reach that other test's process.
int OpenedPort(const std::string &log, int asked)
{
	const std::string key = "Opening IP socket: 127.0.0.1:", text = test_support::ReadText(log);
	size_t at = text.rfind(key);
	return at == std::string::npos ? asked : atoi(text.c_str() + at + key.size());
}

// Why a test of a process drawing with OSMesa cannot run here; "" when it can.
std::string OsmesaMissing()
{
#if KVJW_NO_MESA
	return "this build has no Mesa (cross build)";
#else
	void *handle = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
	if (!handle)
		handle = dlopen("libOSMesa.so", RTLD_NOW | RTLD_LOCAL);
	if (!handle)
		return "no OSMesa library on this machine";
	dlclose(handle);
	// a client shows frames only with a user-interface module
	if (!std::filesystem::exists(KVJW_BINARY_DIR "/sample-files/demojw/vm/ui.drvm"))
		return "the sample has no user-interface module";
	return "";
#endif
}

// Skips a test of an OSMesa process in the cross build, which has no Mesa;
// elsewhere what is missing was for scripts/setup to install.
#if KVJW_NO_MESA
#define OSMESA_PROCESS_NEEDED() GTEST_SKIP() << OsmesaMissing()
#else
#define OSMESA_PROCESS_NEEDED()                     \
	do {                                            \
		std::string why_ = OsmesaMissing();         \
		KVJW_NEED_INSTALLED(why_.empty(), why_);    \
	} while (0)
#endif

// An uncompressed 24-bit TGA as the screenshot command writes it, rows
// bottom-up, each pixel blue, green, red.
struct Shot {
	int width = 0, height = 0;
	std::string data;
	bool Load(const std::string &path)
	{
		data = test_support::ReadText(path);
		if (data.size() < 18 || data[2] != 2 || data[16] != 24)
			return false;
		width = uint8_t(data[12]) | uint8_t(data[13]) << 8;
		height = uint8_t(data[14]) | uint8_t(data[15]) << 8;
		return data.size() >= 18 + size_t(width) * size_t(height) * 3;
	}
	// (x, y) counted from the top left
	::testing::AssertionResult Near(int x, int y, int r, int g, int b) const
	{
		const char *p = data.data() + 18 + (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 3;
		int got[3] = {uint8_t(p[2]), uint8_t(p[1]), uint8_t(p[0])};
		if (std::abs(got[0] - r) <= 8 && std::abs(got[1] - g) <= 8 && std::abs(got[2] - b) <= 8)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << got[0] << " " << got[1] << " "
											 << got[2] << ", not " << r << " " << g << " " << b;
	}
};

// The room from the spawn point at 640 x 480 (the sample's textures under
// the map's light): the east wall ahead, the floor below, the green status
// bar once a snapshot came.
void ExpectTheRoom(const std::string &path)
{
	Shot shot;
	ASSERT_TRUE(shot.Load(path)) << path;
	ASSERT_EQ(shot.width, 640);
	ASSERT_EQ(shot.height, 480);
	EXPECT_TRUE(shot.Near(240, 240, 170, 60, 40)) << "the wall";
	EXPECT_TRUE(shot.Near(240, 440, 60, 150, 70)) << "the floor";
	EXPECT_TRUE(shot.Near(320, 476, 51, 229, 51)) << "the status bar";
}

// Whether a client's "cl_shownet 3" trace has entity `number` in a snapshot.
bool SawEntity(const std::string &trace, int number)
{
	for (const char *how : {"baseline", "delta", "unchanged"})
		if (trace.find(std::string(":  ") + how + ": " + std::to_string(number) + "\n") != std::string::npos)
			return true;
	return false;
}

// A server process (listen or dedicated) stopped through its remote
// console when a test ends early.
struct ServerStop {
	int port;
	std::thread *thread;
	~ServerStop()
	{
		if (thread->joinable())
			test_support::StopServerProcess(port, kPassword, thread);
	}
};

TEST(ListenProcess, ItsOwnClientDrawsTheRoomAndAClientOverUdpJoinsIt)
{
	OSMESA_PROCESS_NEEDED();
	std::string home = test_support::MakeTempDir("listen-process");
	std::string log = home + "/listen/demojw/drconsole.log";
	int listenPort = test_support::FreePort(), clientPort = test_support::FreePort();

	// The command line of scripts/play --listen, with a socket of its own
	// and a screenshot once its client is in the game.
	test_support::WriteText(home + "/listen/demojw/listen.cfg",
		"set activeAction \"echo listenisactive; wait 20; screenshot listen\"\n");
	std::vector<std::string> listenArgs = {"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath",
		home + "/listen", "+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "net_enabled", "1",
		"+set", "net_ip", "127.0.0.1", "+set", "net_port", std::to_string(listenPort), "+set", "rconPassword",
		kPassword, "+set", "r_glBackend", "osmesa", "+set", "r_mode", "3", "+set", "cl_motd", "0", "+set", "developer",
		"1", "+set", "logfile", "2", "+set", "cl_shownet", "3", "+exec", "listen.cfg", "+map", "jwdemo"};
	test_support::EngineRun listen;
	std::thread listenThread = test_support::StartServerProcess(listenArgs, listenPort, &listen);
	ServerStop stop{listenPort, &listenThread};

	ASSERT_TRUE(WaitLog(log, "listenisactive", 30000)) << test_support::ReadText(log);
	listenPort = stop.port = OpenedPort(log, listenPort);
	ASSERT_TRUE(WaitLog(log, "Wrote screenshots/listen.tga", 10000)) << test_support::ReadText(log);
	ExpectTheRoom(home + "/listen/demojw/screenshots/listen.tga");

	// A second player from another process over UDP, with the sample's
	// archive too.
	std::vector<std::string> clientArgs = {"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath",
		home + "/second", "+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "net_enabled", "1",
		"+set", "net_ip", "127.0.0.1", "+set", "net_port", std::to_string(clientPort), "+set", "r_glBackend", "null",
		"+set", "cl_motd", "0", "+set", "name", "second", "+set", "cl_shownet", "3", "+set", "kvtfwd", "\"+forward\"",
		"+vstr", "kvtfwd", "+connect", "127.0.0.1:" + std::to_string(listenPort)};
	// It walks ahead of the listen server's player, who looks along +x
	// from the same spawn point; the listen server's client draws it
	// while it is still in the game.
	test_support::EngineOptions options;
	options.timeoutMs = 30000;
	options.signalAfter = "   snapshot:";
	options.signalAfterCount = 30;
	bool drawn = false;
	options.onSignalAfter = [&](int pid) {
		test_support::UdpClient op(236);
		op.SendText(listenPort, std::string("rcon ") + kPassword + " screenshot second");
		drawn = WaitLog(log, "Wrote screenshots/second.tga", 10000);
		kill(pid, SIGTERM);
	};
	test_support::EngineRun second = test_support::RunEngine(clientArgs, options);

	std::string listenLog = test_support::ReadText(log);
	test_support::StopServerProcess(listenPort, kPassword, &listenThread);
	EXPECT_NE(listen.output.find("Going from CS_PRIMED to CS_ACTIVE for UnnamedPlayer\n"), std::string::npos);
	EXPECT_NE(listen.output.find("Going from CS_PRIMED to CS_ACTIVE for second\n"), std::string::npos)
		<< listen.output.substr(listen.output.size() > 4000 ? listen.output.size() - 4000 : 0);
	EXPECT_EQ(second.output.find("Server disconnected"), std::string::npos) << second.output;
	EXPECT_EQ(listen.exitCode, 0) << "the listen server quits cleanly";
	EXPECT_EQ(listen.output.find("Unpure client detected"), std::string::npos);
	// its own client has the sample's archive: nothing to fetch or warn of
	EXPECT_EQ(listen.output.find("Invalid download name"), std::string::npos);
	// The listen server's own player is client 0, the second one client 1:
	// each sees the other and never itself.
	EXPECT_TRUE(SawEntity(second.output, 0)) << second.output.substr(0, 4000);
	EXPECT_FALSE(SawEntity(second.output, 1));
	EXPECT_TRUE(SawEntity(listenLog, 1)) << "the listen server's client never saw the second player";
	// The sample draws another player as a white sprite at its eyes: ahead,
	// in the middle of the picture, over the red wall.
	ASSERT_TRUE(drawn) << listenLog.substr(listenLog.size() > 4000 ? listenLog.size() - 4000 : 0);
	Shot shot;
	ASSERT_TRUE(shot.Load(home + "/listen/demojw/screenshots/second.tga"));
	int white = 0;
	for (int y = 200; y < 280; y++)
		for (int x = 280; x < 360; x++)
			white += bool(shot.Near(x, y, 255, 255, 255));
	EXPECT_GT(white, 100) << "the second player's sprite";
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

// A player state field (" origin[0]:", " viewangles[1]:") in the last
// snapshot of a "cl_shownet 2" trace that carried it; `otherwise` when none
// did.
float LastTraced(const std::string &trace, const std::string &field, float otherwise)
{
	std::istringstream lines(trace);
	float x = otherwise;
	for (std::string line; std::getline(lines, line);) {
		size_t state = line.find(": playerstate "), at = line.find(field);
		if (state != std::string::npos && at != std::string::npos && at > state)
			x = strtof(line.c_str() + at + field.size(), nullptr);
	}
	return x;
}

float LastTracedX(const std::string &trace, float otherwise) { return LastTraced(trace, " origin[0]:", otherwise); }

// A listen server in a window on jwdemo, its console logged in `home` with
// each snapshot's player state traced, `extra` set before its listen.cfg
// runs and the map starts.
std::vector<std::string> WindowListenArgs(const std::string &home, int port, const std::vector<std::string> &extra = {})
{
	std::vector<std::string> args = {"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath", home,
		"+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "net_enabled", "1", "+set", "net_ip",
		"127.0.0.1", "+set", "net_port", std::to_string(port), "+set", "rconPassword", kPassword, "+set",
		"r_glBackend", "x11", "+set", "r_fullscreen", "0", "+set", "r_mode", "3", "+set", "in_nograb", "1", "+set",
		"cl_motd", "0", "+set", "logfile", "2", "+set", "cl_shownet", "2"};
	args.insert(args.end(), extra.begin(), extra.end());
	args.insert(args.end(), {"+exec", "listen.cfg", "+map", "jwdemo"});
	return args;
}

TEST(ListenProcess, InAWindowTheWKeyWalksItsOwnPlayer)
{
	OSMESA_PROCESS_NEEDED();
	KVJW_NEED_INSTALLED(test_support::EnsureDisplay(), "no X server (Xvfb does not start)");
	KVJW_NEED_INSTALLED(client_test::X11InputOpen(), "no XTest library on this machine");
	std::string home = test_support::MakeTempDir("listen-window");
	std::string log = home + "/demojw/drconsole.log";
	int port = test_support::FreePort();
	test_support::WriteText(home + "/demojw/listen.cfg", "set activeAction \"echo listenisactive\"\n");
	std::vector<std::string> args = WindowListenArgs(home, port);
	test_support::EngineRun listen;
	std::thread listenThread = test_support::StartServerProcess(args, port, &listen);
	ServerStop stop{port, &listenThread};
	struct InputClose {
		~InputClose() { client_test::X11InputClose(); }
	} inputClose;

	ASSERT_TRUE(WaitLog(log, "listenisactive", 30000)) << test_support::ReadText(log);
	port = stop.port = OpenedPort(log, port);
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	// looked for once in the game: the level's start opens the window afresh
	unsigned long window = client_test::X11FindWindow("kvjw", 30000);
	ASSERT_NE(window, 0u);
	float before = LastTracedX(test_support::ReadText(log), -1);
	ASSERT_TRUE(client_test::X11Focus(window));
	ASSERT_TRUE(client_test::X11Key("w", true));
	std::this_thread::sleep_for(std::chrono::milliseconds(1000));
	client_test::X11Key("w", false);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	std::string trace = test_support::ReadText(log);
	test_support::StopServerProcess(port, kPassword, &listenThread);

	// The spawn point is at x 64, looking along +x; the east wall is 448
	// units ahead, so a second's walk at 320 units a second goes far.
	EXPECT_FLOAT_EQ(before, 64);
	EXPECT_GT(LastTracedX(trace, -1), 164) << trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0);
	EXPECT_EQ(listen.output.find("Server disconnected"), std::string::npos);
	EXPECT_EQ(listen.exitCode, 0) << listen.output.substr(listen.output.size() > 4000 ? listen.output.size() - 4000 : 0);
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

// The mouse in the window: with sensitivity 2 and m_yaw 0.022 a motion 100
// pixels to the right turns the view 4.4 degrees to the right (the yaw
// goes down), as the snapshots' player state shows.
TEST(ListenProcess, InAWindowTheMouseTurnsTheViewAsSensitivitySays)
{
	OSMESA_PROCESS_NEEDED();
	KVJW_NEED_INSTALLED(test_support::EnsureDisplay(), "an X server (Xvfb)");
	KVJW_NEED_INSTALLED(client_test::X11InputOpen(), "the XTest library");
	std::string home = test_support::MakeTempDir("listen-mouse");
	std::string log = home + "/demojw/drconsole.log";
	int port = test_support::FreePort();
	test_support::WriteText(home + "/demojw/listen.cfg", "set activeAction \"echo listenisactive\"\n");
	std::vector<std::string> args = WindowListenArgs(home, port,
		{"+set", "sensitivity", "2", "+set", "m_yaw", "0.022", "+set", "cl_mouseAccel", "0", "+set", "m_filter", "0"});
	test_support::EngineRun listen;
	std::thread listenThread = test_support::StartServerProcess(args, port, &listen);
	ServerStop stop{port, &listenThread};
	struct InputClose {
		~InputClose() { client_test::X11InputClose(); }
	} inputClose;

	ASSERT_TRUE(WaitLog(log, "listenisactive", 30000)) << test_support::ReadText(log);
	port = stop.port = OpenedPort(log, port);
	std::this_thread::sleep_for(std::chrono::milliseconds(500));
	unsigned long window = client_test::X11FindWindow("kvjw", 30000);
	ASSERT_NE(window, 0u);
	ASSERT_TRUE(client_test::X11Focus(window));
	// a first motion from wherever the pointer was, then one of 100 pixels
	ASSERT_TRUE(client_test::X11Pointer(window, 200, 240));
	std::this_thread::sleep_for(std::chrono::milliseconds(700));
	float before = LastTraced(test_support::ReadText(log), " viewangles[1]:", -1000);
	ASSERT_TRUE(client_test::X11Pointer(window, 300, 240));
	std::this_thread::sleep_for(std::chrono::milliseconds(700));
	std::string trace = test_support::ReadText(log);
	test_support::StopServerProcess(port, kPassword, &listenThread);

	float after = LastTraced(trace, " viewangles[1]:", -1000);
	ASSERT_GT(before, -1000) << "the first motion turned the view\n"
							 << trace.substr(trace.size() > 4000 ? trace.size() - 4000 : 0);
	float turned = std::remainder(after - before, 360.0f);
	EXPECT_NEAR(turned, -4.4f, 0.05f) << before << " to " << after;
	EXPECT_EQ(listen.exitCode, 0) << listen.output.substr(listen.output.size() > 4000 ? listen.output.size() - 4000 : 0);
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

// One player says a line and a team line: the listen server's own client
// and the speaker both print them after the speaker's name, on their
// consoles (which the notify lines show in the game). Flood protection is
// off, since the two lines follow the client's first command at once.
TEST(ListenProcess, WhatAPlayerSaysShowsOnTheOtherPlayersConsole)
{
	OSMESA_PROCESS_NEEDED();
	std::string home = test_support::MakeTempDir("listen-say");
	std::string log = home + "/listen/demojw/drconsole.log", secondLog = home + "/second/demojw/drconsole.log";
	int listenPort = test_support::FreePort(), clientPort = test_support::FreePort();
	test_support::WriteText(home + "/listen/demojw/listen.cfg", "set activeAction \"echo listenisactive\"\n");
	std::vector<std::string> listenArgs = {"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath",
		home + "/listen", "+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "net_enabled", "1",
		"+set", "net_ip", "127.0.0.1", "+set", "net_port", std::to_string(listenPort), "+set", "rconPassword",
		kPassword, "+set", "r_glBackend", "osmesa", "+set", "r_mode", "3", "+set", "cl_motd", "0", "+set", "logfile",
		"2", "+set", "sv_floodProtect", "0", "+exec", "listen.cfg", "+map", "jwdemo"};
	test_support::EngineRun listen;
	std::thread listenThread = test_support::StartServerProcess(listenArgs, listenPort, &listen);
	ServerStop stop{listenPort, &listenThread};
	ASSERT_TRUE(WaitLog(log, "listenisactive", 30000)) << test_support::ReadText(log);
	listenPort = stop.port = OpenedPort(log, listenPort);

	test_support::WriteText(home + "/second/demojw/second.cfg",
		"set activeAction \"say hello there; say_team to the team; wait 300; quit\"\n");
	std::vector<std::string> clientArgs = {"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath",
		home + "/second", "+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "net_enabled", "1",
		"+set", "net_ip", "127.0.0.1", "+set", "net_port", std::to_string(clientPort), "+set", "r_glBackend", "null",
		"+set", "cl_motd", "0", "+set", "name", "second", "+set", "logfile", "2", "+exec", "second.cfg", "+connect",
		"127.0.0.1:" + std::to_string(listenPort)};
	test_support::EngineOptions options;
	options.timeoutMs = 30000;
	test_support::EngineRun second = test_support::RunEngine(clientArgs, options);
	bool heard = WaitLog(log, "\nsecond: to the team\n", 10000);
	std::string listenLog = test_support::ReadText(log);
	test_support::StopServerProcess(listenPort, kPassword, &listenThread);

	EXPECT_TRUE(heard) << listenLog.substr(listenLog.size() > 4000 ? listenLog.size() - 4000 : 0);
	EXPECT_NE(listenLog.find("\nsecond: hello there\n"), std::string::npos) << listenLog;
	std::string spoken = test_support::ReadText(secondLog);
	EXPECT_NE(spoken.find("\nsecond: hello there\n"), std::string::npos) << spoken;
	EXPECT_NE(spoken.find("\nsecond: to the team\n"), std::string::npos) << spoken;
	EXPECT_EQ(second.exitCode, 0) << second.output;
	EXPECT_EQ(listen.exitCode, 0);
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

// How many pixels of the band of rows y0..y1 are near white: the sample's
// text over its picture.
int WhitePixels(const Shot &shot, int y0, int y1)
{
	int white = 0;
	for (int y = y0; y < y1; y++)
		for (int x = 0; x < shot.width; x++)
			white += bool(shot.Near(x, y, 255, 255, 255));
	return white;
}

// Disconnected, the menu tells how to open the console and what to type
// there; connecting to an address where nobody answers, the screen names
// the address and the state with the tries sent so far.
TEST(ListenProcess, TheScreensBeforeAGameSayWhatToDoInText)
{
	OSMESA_PROCESS_NEEDED();
	std::string home = test_support::MakeTempDir("screens");
	std::vector<std::string> args = {"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath", home,
		"+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "net_enabled", "1", "+set", "net_ip",
		"127.0.0.1", "+set", "net_port", std::to_string(test_support::FreePort()), "+set", "r_glBackend", "osmesa",
		"+set", "r_mode", "3", "+set", "cl_motd", "0", "+wait", "20", "+screenshot", "menu", "+wait", "5",
		"+connect", "127.0.0.1:" + std::to_string(test_support::FreePort()), "+wait", "60", "+screenshot",
		"connecting", "+wait", "5", "+quit"};
	test_support::EngineOptions options;
	options.timeoutMs = 60000;
	test_support::EngineRun run = test_support::RunEngine(args, options);
	ASSERT_EQ(run.exitCode, 0) << run.output;

	Shot menu;
	ASSERT_TRUE(menu.Load(home + "/demojw/screenshots/menu.tga")) << run.output;
	EXPECT_TRUE(menu.Near(600, 100, 40, 70, 150)) << "the menu's picture";
	// six lines of help from y 256, 20 apart; nothing between the picture's
	// top and them
	for (int line = 0; line < 6; line++)
		EXPECT_GT(WhitePixels(menu, 256 + 20 * line, 272 + 20 * line), 100) << "help line " << line;
	EXPECT_EQ(WhitePixels(menu, 0, 250), 0);

	Shot connecting;
	ASSERT_TRUE(connecting.Load(home + "/demojw/screenshots/connecting.tga")) << run.output;
	EXPECT_TRUE(connecting.Near(600, 300, 40, 70, 150)) << "the picture under the text";
	EXPECT_GT(WhitePixels(connecting, 96, 112), 100) << "the address";
	EXPECT_GT(WhitePixels(connecting, 128, 144), 100) << "the state and its tries";
	EXPECT_EQ(WhitePixels(connecting, 200, 480), 0);
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

// What a shell command prints, and its exit status.
std::string Shell(const std::string &command, int *status)
{
	std::string output;
	FILE *p = popen(command.c_str(), "r");
	if (!p) {
		*status = -1;
		return output;
	}
	char buf[4096];
	for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;)
		output.append(buf, n);
	*status = WEXITSTATUS(pclose(p));
	return output;
}

TEST(PlayScript, JoinsTheServerOfTheRunScript)
{
	OSMESA_PROCESS_NEEDED();
	std::string home = test_support::MakeTempDir("play-script");
	int serverPort = test_support::FreePort(), clientPort = test_support::FreePort();
	std::string scripts = "cd " KVJW_SOURCE_DIR " && KVJW_NO_BUILD=1 KVJW_BUILD=" KVJW_BINARY_DIR " KVJW_HOME=";

	int serverStatus = -1;
	std::string serverOutput;
	std::thread server([&] {
		serverOutput = Shell(scripts + home + "/server timeout 90 scripts/run +set net_ip 127.0.0.1 +set net_port " +
			std::to_string(serverPort) + " +set rconPassword " + kPassword + " +set r_glBackend null </dev/null 2>&1",
			&serverStatus);
	});
	test_support::UdpClient probe(237);
	for (int i = 0; i < 100 && probe.Ask(serverPort, "getinfo up", 1, 300).empty(); i++) {
	}
	ServerStop stop{serverPort, &server};

	int status = -1;
	std::string output = Shell(scripts + home + "/client timeout 60 scripts/play 127.0.0.1:" +
		std::to_string(serverPort) + " +set net_port " + std::to_string(clientPort) +
		" +set r_glBackend osmesa +set r_mode 3 +set cl_motd 0 +set activeAction \"echo clientisactive; wait 20; "
		"screenshot play; wait 5; quit\" </dev/null 2>&1", &status);
	test_support::StopServerProcess(serverPort, kPassword, &server);

	EXPECT_EQ(status, 0) << output;
	EXPECT_NE(output.find("clientisactive"), std::string::npos) << output;
	EXPECT_EQ(output.find("Server disconnected"), std::string::npos) << output;
	EXPECT_EQ(output.find("Invalid download name"), std::string::npos) << output;
	EXPECT_NE(output.find("Wrote screenshots/play.tga"), std::string::npos) << output;
	ExpectTheRoom(home + "/client/demojw/screenshots/play.tga");
	EXPECT_NE(serverOutput.find("UnnamedPlayer^7 disconnected"), std::string::npos) << serverOutput;
	EXPECT_EQ(serverOutput.find("Unpure client detected"), std::string::npos) << serverOutput;
	EXPECT_EQ(serverStatus, 0) << serverOutput;
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

// The sample's bot map, from its spawn point and from one the test moves
// into its corridor and then into its second room (the map otherwise as
// the sample builds it): the listen server's client draws the map its server runs, walls
// and floors in their colours where the map puts them.
TEST(ListenProcess, TheBotMapDrawsInTheCorridorAndTheSecondRoom)
{
	OSMESA_PROCESS_NEEDED();
	kvjw_tools::MapDesc map;
	std::string error;
	ASSERT_TRUE(kvjw_tools::ParseMapDesc(test_support::ReadText(KVJW_SOURCE_DIR "/sample/demojw/maps/botroom.txt"),
		&map, &error)) << error;
	// Points ahead of the eyes (26 over the origin, looking along +x) and
	// their colours; screen x = 320 - dy / dx * 320, y = 240 - dz / dx * 320.
	struct Seen {
		float at[3];
		bool wall;
	};
	struct Spot {
		const char *where;
		const char *origin;
		float eye[3];
		std::vector<Seen> seen;
	} spots[] = {
		// from the spawn point as the sample has it: the corridor's floor
		// through the opening ahead
		{"first room", "64 256 24", {64, 256, 50}, {{{600, 256, 0}, false}, {{512, 100, 120}, true}}},
		{"corridor", "560 256 24", {560, 256, 50},
			{{{1280, 256, 100}, true}, {{700, 192, 100}, true}, {{700, 256, 16}, false}, {{700, 300, 16}, false}}},
		{"second room", "800 256 40", {800, 256, 66},
			{{{1280, 100, 150}, true}, {{1000, 350, 16}, false}, {{950, 150, 16}, false}}},
	};
	for (const Spot &spot : spots) {
		SCOPED_TRACE(spot.where);
		kvjw_tools::MapDesc moved = map;
		size_t at = moved.entities.find("\"64 256 24\"");
		ASSERT_NE(at, std::string::npos) << moved.entities;
		moved.entities.replace(at, 12, std::string("\"") + spot.origin + "\"");
		std::vector<uint8_t> bsp = kvjw_tools::BuildMap(moved);
		std::string home = test_support::MakeTempDir("listen-botroom");
		std::string log = home + "/demojw/drconsole.log";
		test_support::WriteText(home + "/demojw/maps/botroom.bsp", std::string(bsp.begin(), bsp.end()));
		test_support::WriteText(home + "/demojw/listen.cfg",
			"set activeAction \"echo listenisactive; wait 20; screenshot botroom\"\n");
		int port = test_support::FreePort();
		// not pure: the moved map is a loose file of the home folder
		std::vector<std::string> args = {"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath",
			home, "+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "sv_pure", "0", "+set",
			"net_enabled", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port", std::to_string(port), "+set",
			"rconPassword", kPassword, "+set", "r_glBackend", "osmesa", "+set", "r_mode", "3", "+set", "cl_motd", "0",
			"+set", "logfile", "2", "+exec", "listen.cfg", "+map", "botroom"};
		test_support::EngineRun listen;
		std::thread listenThread = test_support::StartServerProcess(args, port, &listen);
		ServerStop stop{port, &listenThread};
		ASSERT_TRUE(WaitLog(log, "listenisactive", 30000)) << test_support::ReadText(log);
		port = stop.port = OpenedPort(log, port);
		ASSERT_TRUE(WaitLog(log, "Wrote screenshots/botroom.tga", 10000)) << test_support::ReadText(log);
		test_support::StopServerProcess(port, kPassword, &listenThread);
		Shot shot;
		ASSERT_TRUE(shot.Load(home + "/demojw/screenshots/botroom.tga"));
		ASSERT_EQ(shot.width, 640);
		for (const Seen &s : spot.seen) {
			float dx = s.at[0] - spot.eye[0], dy = s.at[1] - spot.eye[1], dz = s.at[2] - spot.eye[2];
			int x = int(lrintf(320 - dy / dx * 320)), y = int(lrintf(240 - dz / dx * 320));
			if (s.wall)
				EXPECT_TRUE(shot.Near(x, y, 170, 60, 40)) << "wall at " << s.at[0] << "," << s.at[1] << "," << s.at[2];
			else
				EXPECT_TRUE(shot.Near(x, y, 60, 150, 70)) << "floor at " << s.at[0] << "," << s.at[1] << "," << s.at[2];
		}
		std::error_code ec;
		std::filesystem::remove_all(home, ec);
	}
}

// The console over the user interface, on the sample's own background:
// every line starts inside the panel, its first character drawn on the
// background, nothing over the margin before it.
TEST(SampleConsole, ThePanelShowsTheFirstCharacterOfALine)
{
	OSMESA_PROCESS_NEEDED();
	std::string home = test_support::MakeTempDir("sample-console");
	test_support::EngineOptions options;
	options.timeoutMs = 60000;
	test_support::EngineRun run = test_support::RunEngine({"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set",
		"fs_homepath", home, "+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "r_glBackend",
		"osmesa", "+set", "r_mode", "3", "+set", "cl_motd", "0", "+set", "con_conspeed", "100", "+toggleconsole",
		"+echo", "WWWW", "+wait", "30", "+screenshot", "console", "+wait", "5", "+quit"}, options);
	ASSERT_EQ(run.exitCode, 0) << run.output;
	Shot shot;
	ASSERT_TRUE(shot.Load(home + "/demojw/screenshots/console.tga")) << run.output;
	ASSERT_EQ(shot.width, 640);
	// the sample's console picture (sample/CMakeLists.txt)
	auto background = [&](int x, int y) { return bool(shot.Near(x, y, 20, 25, 60)); };
	auto white = [&](int x, int y) { return bool(shot.Near(x, y, 255, 255, 255)); };
	auto count = [&](int x0, int y0, auto &&test) {
		int n = 0;
		for (int y = y0; y < y0 + 16; y++)
			for (int x = x0; x < x0 + 8; x++)
				n += test(x, y);
		return n;
	};
	// the line's row: its first four cells each hold a W
	int row = -1;
	for (int y = 0; y + 16 <= 240 && row < 0; y += 16) {
		bool ws = true;
		for (int cell = 1; cell <= 4; cell++)
			ws = ws && count(cell * 8, y, white) > 10;
		if (ws)
			row = y;
	}
	ASSERT_GE(row, 0) << "no line of W in the panel";
	EXPECT_GT(count(8, row, background), 10) << "the first W stands on the background";
	EXPECT_EQ(count(0, row, background), 8 * 16) << "the margin before it is background";
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

} // namespace
