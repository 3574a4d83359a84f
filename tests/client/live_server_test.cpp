// The client against the engine's real server, with the protocol of today
// and the scrambled legacy protocol 68 the user asks for: a listen server in
// this process reached through the loopback queues ("map" on the sample
// map, the null renderer), and the real dedicated server process on the
// sample map over real UDP on 127.0.0.1. Both reach CONNECTED and ACTIVE;
// the snapshots stay valid, "+forward" moves the player on the server (seen
// in the player state of later snapshots) and the sample client game draws
// it; reliable commands and server commands cross the channel both ways.
#include "client/server_peer.h"

#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "tools/tools.h"
#include "vm/vm.h"

using namespace client_test;

namespace {

constexpr const char *kRconPassword = "live-test-secret-3";

struct ProtocolCase {
	const char *name;
	const char *protocol;  // com_protocol as the user sets it
	bool legacy;
};

void PrintTo(const ProtocolCase &c, std::ostream *os)
{
	*os << c.name;
}

const ProtocolCase kProtocols[] = {{"protocol71", "71", false}, {"legacy68", "68", true}};

// What the frames saw on the way.
struct FrameLog {
	std::set<int> states;
	int snapsInvalidOnceActive = 0;
	int lastMessageNum = 0;
	int messagesGoingBack = 0;
	int deltaSnapshots = 0;       // decoded against an earlier one
	int drawnTimeOffSnapshots = 0;  // the drawn server time far from the snapshots'
	int worstPing = 0;
};

// Runs the engine's whole frame (events, server, client) until `done` holds
// or `timeoutMs` passed; true when it held.
bool RunFramesUntil(const std::function<bool()> &done, int timeoutMs, FrameLog *log)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
	while (std::chrono::steady_clock::now() < deadline) {
		Com_Frame();
		log->states.insert(clc.state);
		if (clc.state == StateActive) {
			if (!cl.snap.valid)
				log->snapsInvalidOnceActive++;
			if (cl.snap.messageNum < log->lastMessageNum)
				log->messagesGoingBack++;
			if (cl.snap.messageNum != log->lastMessageNum && cl.snap.deltaNum > 0)
				log->deltaSnapshots++;
			log->lastMessageNum = cl.snap.messageNum;
			if (std::abs(cl.serverTime - cl.snap.serverTime) > 500)
				log->drawnTimeOffSnapshots++;
			log->worstPing = std::max(log->worstPing, cl.snap.ping);
		}
		if (done())
			return true;
	}
	return false;
}

// The sample client game's labels, from its source, to read what it drew.
const kvjw_tools::VmAsmOutput &SampleModule()
{
	static const kvjw_tools::VmAsmOutput sample =
		kvjw_tools::AssembleVm(test_support::ReadText(KVJW_SOURCE_DIR "/sample/demojw/cgame.asm"));
	return sample;
}

// A word of the running client game's data by label.
int32_t ModuleWord(const char *label)
{
	int32_t v = 0;
	if (cgvm)
		memcpy(&v, cgvm->dataImage + SampleModule().labels.at(label), 4);
	return v;
}

// Whether the channel trace of "showpackets" has `side` ("client" or
// "server") sending a message in fragments.
bool SentInFragments(const std::string &trace, const std::string &side)
{
	std::istringstream lines(trace);
	for (std::string line; std::getline(lines, line);)
		if (line.rfind(side + " send ", 0) == 0 && line.find(" fragment=1300,") != std::string::npos)
			return true;
	return false;
}

float Distance2D(const float *a, const float *b)
{
	return std::hypot(a[0] - b[0], a[1] - b[1]);
}

class LiveServer : public ::testing::TestWithParam<ProtocolCase> {
protected:
	FrameLog log;

	void SetUp() override
	{
		ResetClient();
		ASSERT_TRUE(SampleModule().ok) << SampleModule().error;
		Cvar_Set2("com_protocol", GetParam().protocol, true);
		Cvar_Set2("cl_timeout", "30", true);
		Cvar_Set2("sv_pure", "0", true);  // the sample ships no archives
	}

	void TearDown() override
	{
		Cmd_ExecuteString("-forward");
		Disconnect();
		Cbuf_AddText("killserver\n");
		Com_Frame();
		// what the cases set, back for the next test of this program
		Cvar_Set2("com_protocol", "71", true);
		Cvar_Set2("developer", "0", true);
		Cvar_Set2("showpackets", "0", true);
		Cvar_Set2("rconPassword", "", true);
		Cvar_Set2("name", "UnnamedPlayer", true);
		if (Cvar_Flags("kvtpad") != CVAR_NONEXISTENT)
			Cvar_Set2("kvtpad", "", true);
		ResetClient();
	}

	// "disconnect" ends in the core's disconnect error, which only a frame
	// catches.
	static void Disconnect()
	{
		Cbuf_AddText("disconnect\n");
		Com_Frame();
	}

	// Active, with a valid snapshot the sample module has drawn; a new
	// connection passes CONNECTED and PRIMED on the way (a level change on a
	// listen server may pass them within one frame).
	void ReachActive(int timeoutMs, bool newConnection = true)
	{
		ASSERT_TRUE(RunFramesUntil([] { return clc.state == StateActive && ModuleWord("snapshotsSeen") > 0; },
			timeoutMs, &log))
			<< "state " << clc.state;
		if (newConnection) {
			EXPECT_TRUE(log.states.count(StateConnected)) << "CONNECTED on the way";
			EXPECT_TRUE(log.states.count(StatePrimed)) << "PRIMED on the way";
		}
		EXPECT_EQ(clc.legacyProtocol, GetParam().legacy ? 1 : 0);
		EXPECT_EQ(clc.netChannel.legacyProtocol, GetParam().legacy);
		EXPECT_STREQ(Info_ValueForKey(cl.gameState.stringData + cl.gameState.stringOffsets[CS_SERVERINFO], "mapname"),
			"jwdemo");
		EXPECT_TRUE(cl.snap.valid);
	}

	// "+forward" moves the player: held over 20 snapshots, the player state
	// of each later one is further on, and the sample module draws the
	// origin of the snapshot it reads.
	void WalkForward()
	{
		const int snapshots = 20;
		float start[3] = {cl.snap.playerState.origin[0], cl.snap.playerState.origin[1], cl.snap.playerState.origin[2]};
		int startMessage = cl.snap.messageNum, startCommandTime = cl.snap.playerState.commandTime;
		int seen = 0, further = 0, moved = 0, lastMessage = startMessage, lastCommandTime = startCommandTime;
		float last = 0;
		Cmd_ExecuteString("+forward");
		bool held = RunFramesUntil([&] {
			if (cl.snap.messageNum != lastMessage) {
				lastMessage = cl.snap.messageNum;
				float distance = Distance2D(cl.snap.playerState.origin, start);
				// on a loaded machine a snapshot may come before the server
				// ran another of our commands: only those that did must move
				if (cl.snap.playerState.commandTime != lastCommandTime) {
					moved++;
					further += distance > last;
				}
				lastCommandTime = cl.snap.playerState.commandTime;
				last = distance;
				seen++;
			}
			return seen >= snapshots;
		}, 30000, &log);
		Cmd_ExecuteString("-forward");
		ASSERT_TRUE(held) << seen << " snapshots came";
		EXPECT_GE(moved, snapshots / 2) << "the server ran the held commands";
		EXPECT_GE(further, moved - moved / 4) << "the player went on in later snapshots";
		EXPECT_GT(last, 32) << "from " << start[0] << " " << start[1];
		EXPECT_GT(cl.snap.playerState.commandTime, startCommandTime);
		// the module reads the current snapshot each frame it draws
		auto drawn = [] { return reinterpret_cast<const float *>(cgvm->dataImage + SampleModule().labels.at("origin")); };
		int drawnBefore = ModuleWord("snapshotsSeen");
		ASSERT_TRUE(RunFramesUntil([&] { return ModuleWord("snapshotsSeen") > drawnBefore; }, 5000, &log));
		EXPECT_EQ(drawn()[0], cl.snap.playerState.origin[0]) << "the sample client game draws the moved player";
		EXPECT_EQ(drawn()[1], cl.snap.playerState.origin[1]);
		EXPECT_GT(Distance2D(drawn(), start), 32);
		EXPECT_EQ(log.snapsInvalidOnceActive, 0);
		EXPECT_EQ(log.messagesGoingBack, 0);
		EXPECT_GT(log.deltaSnapshots, snapshots / 2) << "snapshots delta-coded from the ones the client acknowledged";
		EXPECT_EQ(log.drawnTimeOffSnapshots, 0) << "the drawn server time follows the snapshots";
		EXPECT_LT(log.worstPing, 999) << "every snapshot answers a packet the client sent";
		EXPECT_EQ(clc.state, StateActive);
	}

	// A host name of each case's own: setting the same one again would
	// change nothing.
	std::string HostName() const { return std::string("kvtlive host ") + GetParam().name; }

	// Reliable commands go to the server and are acknowledged; a new host
	// name (`rename` sets HostName() on the server) comes back as a server
	// command with the new server info. Under the legacy protocol each
	// direction's scramble is keyed by the other direction's command texts:
	// these have the characters that stir as '.', and one is longer than the
	// messages it keys, so its text never starts over within one.
	// The last three fill more than a datagram together, so the client's
	// message goes out in fragments.
	static std::vector<std::string> ProbeCommands()
	{
		std::vector<std::string> commands = {"kvtlive probe", "kvtlive 100% sure",
			"kvtlive \xc3\xa9t\xc3\xa9 " + std::string(600, 'x')};
		uint32_t seed = 99;
		for (int n = 0; n < 3; n++) {
			std::string text = "kvtlive long" + std::to_string(n) + " ";
			while (text.size() < 1000) {
				seed = seed * 1103515245u + 12345u;
				text += char('a' + (seed >> 16) % 26);
			}
			commands.push_back(text);
		}
		return commands;
	}

	// A command as the server's message reader gives it: '%' and bytes of
	// 128 and more read as '.'.
	static std::string AsRead(std::string text)
	{
		for (char &c : text)
			if (c == '%' || static_cast<unsigned char>(c) >= 128)
				c = '.';
		return text;
	}

	void CommandsBothWays(const std::function<void()> &rename)
	{
		int before = clc.serverCommandSequence;
		for (const std::string &command : ProbeCommands())
			CL_AddReliableCommand(command.c_str(), false);
		int sent = clc.reliableSequence;
		rename();
		auto renamed = [&] {
			for (int i = before + 1; i <= clc.serverCommandSequence; i++) {
				const char *text = clc.serverCommands[i & (MAX_RELIABLE_COMMANDS - 1)];
				if (!strncmp(text, "cs ", 3) && strstr(text, HostName().c_str()))
					return true;
			}
			return false;
		};
		ASSERT_TRUE(RunFramesUntil([&] { return clc.reliableAcknowledge >= sent && renamed(); }, 10000, &log))
			<< "acknowledged " << clc.reliableAcknowledge << " of " << sent << "; server commands " << before
			<< " -> " << clc.serverCommandSequence;
		// and the channel goes on under the new texts, both ways
		int message = cl.snap.messageNum, commandTime = cl.snap.playerState.commandTime;
		EXPECT_TRUE(RunFramesUntil([&] {
			return cl.snap.messageNum > message + 5 && cl.snap.playerState.commandTime > commandTime;
		}, 5000, &log));
		EXPECT_EQ(clc.state, StateActive);
		EXPECT_EQ(log.snapsInvalidOnceActive, 0);
	}
};

// [SECTION] LISTEN SERVER -------------------------------------------------------

class ListenServer : public LiveServer {
protected:
	void SetUp() override
	{
		LiveServer::SetUp();
		// the sample map and server game beside the client game
		std::string game = EngineBase() + "/testgame";
		std::filesystem::create_directories(game + "/maps");
		const auto over = std::filesystem::copy_options::overwrite_existing;
		std::filesystem::copy_file(KVJW_BINARY_DIR "/sample-files/demojw/maps/jwdemo.bsp", game + "/maps/jwdemo.bsp", over);
		std::filesystem::copy_file(KVJW_BINARY_DIR "/sample-files/demojw/vm/dragame.drvm", game + "/vm/dragame.drvm", over);
	}
};

TEST_P(ListenServer, ReachesConnectedThenActiveThroughLoopback)
{
	test_support::PrintCapture capture;
	Cvar_Set2("developer", "1", true);  // the server's traces of the client's states and commands
	Cbuf_AddText("map jwdemo\n");
	ReachActive(30000);
	EXPECT_EQ(clc.serverAddress.type, NA_LOOPBACK);
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 1);
	EXPECT_NE(capture.Text().find("Going from CS_PRIMED to CS_ACTIVE"), std::string::npos) << capture.Text();
	WalkForward();
	Cvar_Set2("showpackets", "1", true);
	CommandsBothWays([&] { Cvar_Set2("sv_hostname", HostName().c_str(), true); });
	Cvar_Set2("showpackets", "0", true);
	Cvar_Set2("developer", "0", true);
	EXPECT_TRUE(SentInFragments(capture.Text(), "client")) << "the commands went in fragments";
	for (const std::string &command : ProbeCommands())
		EXPECT_NE(capture.Text().find(" : " + AsRead(command) + "\n"), std::string::npos)
			<< command << "\n" << capture.Text();
	EXPECT_EQ(capture.Text().find("ERROR"), std::string::npos) << capture.Text();
}

// A gamestate too long for one datagram goes out in fragments, scrambled
// whole under the legacy protocol, and the client gathers and reads it.
TEST_P(ListenServer, AGamestateInFragmentsArrivesWhole)
{
	std::string pad;
	uint32_t seed = 12345;
	for (int i = 0; i < 5000; i++) {
		seed = seed * 1103515245u + 12345u;
		pad += char('a' + (seed >> 16) % 26);  // letters only: none of the info string's own characters
	}
	Cvar_Get("kvtpad", "", CVAR_SYSTEMINFO);
	Cvar_Set2("kvtpad", pad.c_str(), true);
	Cvar_Set2("showpackets", "1", true);
	test_support::PrintCapture capture;
	Cbuf_AddText("map jwdemo\n");
	ReachActive(30000);
	Cvar_Set2("showpackets", "0", true);
	EXPECT_TRUE(SentInFragments(capture.Text(), "server")) << capture.Text();
	const char *systemInfo = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SYSTEMINFO];
	EXPECT_NE(strstr(systemInfo, ("\\kvtpad\\" + pad).c_str()), nullptr) << systemInfo;
	WalkForward();

	// Changed in the game, the long string comes again as server commands
	// in pieces, in one message in fragments, scrambled under the legacy
	// protocol with the text of a client command this time.
	CL_AddReliableCommand("kvtlive before the change", false);
	int sent = clc.reliableSequence;
	ASSERT_TRUE(RunFramesUntil([&] { return clc.reliableAcknowledge >= sent; }, 5000, &log));
	std::reverse(pad.begin(), pad.end());
	int before = clc.serverCommandSequence;
	size_t traced = capture.Text().size();
	Cvar_Set2("showpackets", "1", true);
	Cvar_Set2("kvtpad", pad.c_str(), true);
	std::string joined;
	auto reassembled = [&] {
		joined.clear();
		bool started = false;
		for (int i = before + 1; i <= clc.serverCommandSequence; i++) {
			std::string text = clc.serverCommands[i & (MAX_RELIABLE_COMMANDS - 1)];
			started |= text.rfind("bcs0 1 \"", 0) == 0;
			if (!started || text.rfind("bcs", 0) != 0)
				continue;
			size_t open = text.find('"'), close = text.rfind('"');
			joined += text.substr(open + 1, close - open - 1);
			if (text.rfind("bcs2 1 ", 0) == 0)
				return true;
		}
		return false;
	};
	ASSERT_TRUE(RunFramesUntil(reassembled, 10000, &log)) << clc.serverCommandSequence - before << " commands";
	Cvar_Set2("showpackets", "0", true);
	EXPECT_NE(joined.find("\\kvtpad\\" + pad), std::string::npos) << joined;
	EXPECT_TRUE(SentInFragments(capture.Text().substr(traced), "server"));
	WalkForward();
	Cvar_Set2("kvtpad", "", true);
}

// A new level on the listen server takes its client along: the client
// loads the new gamestate through the loopback and is active again.
TEST_P(ListenServer, ANewLevelTakesTheClientAlong)
{
	Cbuf_AddText("map jwdemo\n");
	ReachActive(30000);
	int serverId = cl.serverId;
	for (int level = 0; level < 2; level++) {
		Cbuf_AddText("map jwdemo\n");
		ASSERT_TRUE(RunFramesUntil([&] { return cl.serverId != serverId; }, 30000, &log)) << "level " << level;
		serverId = cl.serverId;
		ReachActive(30000, false);
		WalkForward();
	}
}

INSTANTIATE_TEST_SUITE_P(Loopback, ListenServer, ::testing::ValuesIn(kProtocols),
	[](const ::testing::TestParamInfo<ProtocolCase> &info) { return std::string(info.param.name); });

// [SECTION] DEDICATED SERVER PROCESS ---------------------------------------------

class DedicatedServer : public LiveServer {
protected:
	int port = 0;
	std::string home;
	std::thread runner;
	test_support::EngineRun run;

	void SetUp() override
	{
		LiveServer::SetUp();
		port = FreePort();
		home = test_support::MakeTempDir("client-live");
		runner = test_support::StartServerProcess(
			test_support::SampleServerArgs(home, port, "1", kRconPassword, {"+set", "developer", "1", "+set", "sv_pure", "0"}), port, &run);
	}

	void TearDown() override
	{
		LiveServer::TearDown();
		if (runner.joinable())
			test_support::StopServerProcess(port, kRconPassword, &runner);
		std::error_code ec;
		std::filesystem::remove_all(home, ec);
	}
};

TEST_P(DedicatedServer, GamestateSnapshotsAndForwardOverRealUdp)
{
	Cbuf_AddText(("connect 127.0.0.1:" + std::to_string(port) + "\n").c_str());
	ReachActive(30000);
	EXPECT_EQ(clc.serverAddress.type, NA_IP);
	EXPECT_GT(cl.snap.serverTime, 0);
	WalkForward();
	test_support::UdpClient op(20);
	CommandsBothWays([&] {
		op.SendText(port, std::string("rcon ") + kRconPassword + " sv_hostname \"" + HostName() + "\"");
	});
	Disconnect();
	EXPECT_EQ(clc.state, StateDisconnected);
	test_support::StopServerProcess(port, kRconPassword, &runner);
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("Going from CS_PRIMED to CS_ACTIVE"), std::string::npos) << run.output;
	for (const std::string &command : ProbeCommands())
		EXPECT_NE(run.output.find(" : " + AsRead(command) + "\n"), std::string::npos) << command << "\n" << run.output;
	EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
}

// The console's commands against the real server: "rcon status" answers
// with the server's status, "reconnect" comes back to the game, and
// "disconnect" frees the slot on the server.
TEST_P(DedicatedServer, RconReconnectAndDisconnect)
{
	Cvar_Set2("name", "liveclient", true);
	Cbuf_AddText(("connect 127.0.0.1:" + std::to_string(port) + "\n").c_str());
	ReachActive(30000);

	Cvar_Set2("rconPassword", kRconPassword, true);
	{
		test_support::PrintCapture capture;
		Cbuf_AddText("rcon status\n");
		EXPECT_TRUE(RunFramesUntil([&] { return capture.Text().find("liveclient") != std::string::npos; }, 5000, &log))
			<< capture.Text();
		EXPECT_NE(capture.Text().find("map: jwdemo\n"), std::string::npos) << capture.Text();
		EXPECT_EQ(capture.Text().find(kRconPassword), std::string::npos) << "the password was shown";
	}
	Cvar_Set2("rconPassword", "", true);

	int serverId = cl.serverId;
	Cbuf_AddText("reconnect\n");
	Com_Frame();
	EXPECT_NE(clc.state, StateActive);
	log.states.clear();
	ReachActive(30000);
	EXPECT_EQ(cl.serverId, serverId) << "the same level";

	Disconnect();
	EXPECT_EQ(clc.state, StateDisconnected);
	test_support::UdpClient asker(21);
	std::string status;
	for (int i = 0; i < 50; i++) {
		status = asker.Ask(port, "getstatus", 1, 300);
		if (!status.empty() && status.find("liveclient") == std::string::npos)
			break;
		usleep(100 * 1000);
	}
	EXPECT_EQ(status.rfind("statusResponse\n", 0), 0u) << status;
	EXPECT_EQ(status.find("liveclient"), std::string::npos) << "the slot is free again\n" << status;
	test_support::StopServerProcess(port, kRconPassword, &runner);
	EXPECT_NE(run.output.find("liveclient^7 disconnected"), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find("ERROR"), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find("timed out"), std::string::npos) << run.output;
}

// A live session recorded and played back: the playback parses the
// snapshots the live client parsed (server time, player state, entities),
// from the first one the recording stored.
TEST_P(DedicatedServer, RecordedSessionPlaysBackToTheLiveSnapshots)
{
	Cbuf_AddText(("connect 127.0.0.1:" + std::to_string(port) + "\n").c_str());
	ReachActive(30000);
	std::filesystem::remove(EngineBase() + "/testgame/demos/live.dm_" + (GetParam().legacy ? "68" : "71"));
	Cmd_ExecuteString("record live");
	ASSERT_TRUE(clc.demoRecording);
	SnapshotLog live;
	Cmd_ExecuteString("+forward");
	int first = 0;
	bool ran = RunFramesUntil([&] {
		if (!clc.demoWaiting) {
			if (!first)
				first = cl.snap.messageNum;
			live.Collect();
		}
		return first && cl.snap.messageNum > first + 40;
	}, 30000, &log);
	Cmd_ExecuteString("-forward");
	ASSERT_TRUE(ran) << "snapshots after the recording started";
	Cmd_ExecuteString("stoprecord");
	live.seen.erase(live.seen.begin(), live.seen.lower_bound(first));
	Disconnect();
	ASSERT_GT(live.seen.size(), 30u);

	Cmd_ExecuteString("demo live");
	ASSERT_TRUE(clc.demoPlaying);
	EXPECT_EQ(clc.legacyProtocol, GetParam().legacy ? 1 : 0);
	SnapshotLog played;
	for (int i = 0; i < 2000 && clc.demoPlaying; i++) {
		Com_Frame();
		played.Collect();
	}
	EXPECT_FALSE(clc.demoPlaying);
	int compared = 0;
	for (const auto &[number, snap] : live.seen) {
		if (!played.seen.count(number))
			continue;
		EXPECT_TRUE(played.seen[number] == snap) << "snapshot " << number;
		compared++;
	}
	EXPECT_GE(compared, int(live.seen.size()) - 1) << "the playback parsed what the live client parsed";
	EXPECT_GT(live.seen.rbegin()->second.ps.origin[0] != live.seen.begin()->second.ps.origin[0]
		|| live.seen.rbegin()->second.ps.origin[1] != live.seen.begin()->second.ps.origin[1], 0) << "the player moved";
}

INSTANTIATE_TEST_SUITE_P(Udp, DedicatedServer, ::testing::ValuesIn(kProtocols),
	[](const ::testing::TestParamInfo<ProtocolCase> &info) { return std::string(info.param.name); });

} // namespace
