// The sample interface's server browser against real servers: two dedicated
// sample servers, each a process of its own on 127.0.0.1, and a master
// played by the test on a socket of its own that lists them and one silent
// address. The in-process client asks through the interface's commands:
// its list holds both servers with their names, map and measured ping, the
// silent one ends at cl_maxPing; its status poll prints the first server's
// player (the client itself, connected); "serverstatus" prints the second
// server's settings and its empty player list.
#include "client/client_fixture.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "vm/vm.h"

using namespace client_test;
using test_support::PrintCapture;

namespace {

constexpr const char *kPassword = "browser-test-secret";

struct ServerProcess {
	int port = 0;
	std::string home;
	std::thread runner;
	test_support::EngineRun run;

	void Start(const std::string &hostName)
	{
		port = FreePort();
		home = test_support::MakeTempDir("browser-server");
		runner = test_support::StartServerProcess(test_support::SampleServerArgs(home, port, "1", kPassword,
			{"+set", "sv_pure", "0", "+set", "sv_hostname", hostName}), port, &run);
	}
	void Stop()
	{
		if (runner.joinable())
			test_support::StopServerProcess(port, kPassword, &runner);
	}
	~ServerProcess()
	{
		Stop();
		std::error_code ec;
		std::filesystem::remove_all(home, ec);
	}
};

// The engine's whole frame until `done` holds; false after timeoutMs.
bool RunFramesUntil(const std::function<bool()> &done, int timeoutMs)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (std::chrono::steady_clock::now() < deadline) {
		Com_Frame();
		if (done())
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return false;
}

// What one console line printed.
std::string Console(const std::string &line)
{
	PrintCapture out;
	Cmd_ExecuteString(line.c_str());
	return out.Text();
}

// The information string the interface printed for `address`; empty when
// it is not in the list.
std::string ListedInfo(const std::string &listing, const std::string &address)
{
	std::istringstream lines(listing);
	for (std::string line; std::getline(lines, line);)
		if (!line.empty() && line[0] == '\\' && Info_ValueForKey(line.c_str(), "addr") == address)
			return line;
	return "";
}

std::vector<byte> MasterList(const std::vector<int> &ports)
{
	std::vector<byte> out = Oob("getserversResponse");
	for (int port : ports) {
		for (int c : {int('\\'), 127, 0, 0, 1})
			out.push_back(byte(c));
		out.push_back(byte(port >> 8));
		out.push_back(byte(port));
	}
	for (char c : std::string("\\EOT\0\0\0", 7))
		out.push_back(byte(c));
	return out;
}

class ServerBrowser : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetClient();
		Cvar_Set2("cl_timeout", "30", true);
		Cvar_Set("cl_maxPing", "300");
		if (!uivm || strcmp(uivm->name, "ui")) {
			CL_ShutdownUI();
			CL_InitUI();
		}
		ASSERT_NE(uivm, nullptr);
	}
	void TearDown() override
	{
		Cbuf_AddText("disconnect\n");
		Com_Frame();
		Cvar_Set("sv_master1", "");
		Cvar_Set("cl_maxPing", "800");
		Cvar_Set2("name", "UnnamedPlayer", true);
		CL_ForgetMasterRequests();
		for (int i = 0; i < 32; i++)
			CL_ClearPing(i);
		ResetClient();
	}
};

TEST_F(ServerBrowser, TwoRealServersListedPingedAndAskedForTheirStatus)
{
	ServerProcess first, second;
	first.Start("kvtbrowse one");
	second.Start("kvtbrowse two");
	const int silentPort = FreePort();
	const std::string firstAddr = "127.0.0.1:" + std::to_string(first.port);
	const std::string secondAddr = "127.0.0.1:" + std::to_string(second.port);
	const std::string silentAddr = "127.0.0.1:" + std::to_string(silentPort);

	Peer master, stranger;
	Cvar_Set("sv_master1", ("127.0.0.1:" + std::to_string(master.port)).c_str());
	EXPECT_NE(Console("ui_servers 2 refresh").find("Requesting servers from master"), std::string::npos);
	std::vector<byte> request;
	int clientPort = 0;
	ASSERT_TRUE(master.Receive(&request, &clientPort, 2000));
	EXPECT_EQ(OobText(request), std::string("getservers ") + Cvar_VariableString("com_protocol"));
	// Only the master asked may give the list: another port's is ignored.
	stranger.SendTo(clientPort, MasterList({4444}));
	master.SendTo(clientPort, MasterList({first.port, second.port, silentPort}));
	ASSERT_TRUE(RunFramesUntil([] { return cls.globalServerCount == 3; }, 5000)) << cls.globalServerCount;
	EXPECT_EQ(ListedInfo(Console("ui_servers 2"), "127.0.0.1:4444"), "");

	// Each listing pings what has no ping yet and collects the answers.
	std::string listing;
	auto measured = [&](const std::string &address) {
		return atoi(Info_ValueForKey(ListedInfo(listing, address).c_str(), "ping"));
	};
	bool done = RunFramesUntil([&] {
		listing = Console("ui_servers 2");
		return measured(firstAddr) > 0 && measured(secondAddr) > 0 && measured(silentAddr) > 0;
	}, 10000);
	ASSERT_TRUE(done) << listing;
	EXPECT_EQ(listing.rfind("ui_servers: 3 servers\n", 0), 0u) << listing;
	for (const auto &[address, name] : {std::pair{firstAddr, "kvtbrowse one"}, std::pair{secondAddr, "kvtbrowse two"}}) {
		std::string info = ListedInfo(listing, address);
		EXPECT_STREQ(Info_ValueForKey(info.c_str(), "hostname"), name) << info;
		EXPECT_STREQ(Info_ValueForKey(info.c_str(), "mapname"), "jwdemo") << info;
		EXPECT_STREQ(Info_ValueForKey(info.c_str(), "nettype"), "1") << info;
		EXPECT_LT(measured(address), 300) << "answered before the limit";
	}
	EXPECT_GE(measured(silentAddr), 300) << "the silent one ends at cl_maxPing";
	EXPECT_STREQ(Info_ValueForKey(ListedInfo(listing, silentAddr).c_str(), "hostname"), "");

	// The client joins the first server; the interface's status poll then
	// shows it among the first server's players.
	Cvar_Set2("name", "kvtbrowser", true);
	Cbuf_AddText(("connect " + firstAddr + "\n").c_str());
	ASSERT_TRUE(RunFramesUntil([] { return clc.state == StateActive; }, 30000)) << "state " << clc.state;
	std::string status;
	ASSERT_TRUE(RunFramesUntil([&] {
		status = Console("ui_status " + firstAddr);
		return status != "ui_status: waiting\n";
	}, 10000)) << status;
	EXPECT_EQ(status.rfind("ui_status: \\", 0), 0u) << status;
	EXPECT_NE(status.find("\\sv_hostname\\kvtbrowse one"), std::string::npos) << status;
	// One player line, "score ping \"name\"": the client's.
	std::string players = status.substr(status.find('\n') + 1);
	int score = -1, ping = -1;
	char name[64] = "";
	EXPECT_EQ(sscanf(players.c_str(), "%d %d \"%63[^\"]\"", &score, &ping, name), 3) << status;
	EXPECT_NE(name[0], 0) << status;
	EXPECT_EQ(std::count(players.begin(), players.end(), '\n'), 1) << status;

	// The console's own status command on the second server.
	PrintCapture out;
	Cmd_ExecuteString(("serverstatus " + secondAddr).c_str());
	ASSERT_TRUE(RunFramesUntil([&] { return out.Text().find("num: score: ping: name:\n") != std::string::npos; },
		5000)) << out.Text();
	std::string printed = out.Text();
	EXPECT_NE(printed.find("Server settings:\n"), std::string::npos) << printed;
	EXPECT_NE(printed.find(std::string("sv_hostname") + std::string(24 - 11, ' ') + "kvtbrowse two\n"),
		std::string::npos) << printed;
	EXPECT_NE(printed.find("\nPlayers:\nnum: score: ping: name:\n"), std::string::npos) << printed;
	EXPECT_EQ(printed.find(std::string("\"") + name + "\""), std::string::npos) << "no one plays there: " << printed;

	Cbuf_AddText("disconnect\n");
	Com_Frame();
	first.Stop();
	second.Stop();
	EXPECT_EQ(first.run.exitCode, 0) << first.run.output;
	EXPECT_EQ(second.run.exitCode, 0) << second.run.output;
	EXPECT_NE(first.run.output.find(std::string(name) + "^7 disconnected"), std::string::npos) << "it played there: "
		<< first.run.output;
}

} // namespace
