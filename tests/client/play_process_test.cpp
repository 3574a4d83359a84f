// A real client process in a game against a scripted server on real UDP
// over 127.0.0.1, with protocol 71 and with the legacy protocol 68 and its
// scramble: the gamestate, delta snapshots the client keeps valid, the
// "+forward" button in its user commands, a reliable command, and the
// client game loaded and the connection made active by the snapshots.
#include "client/server_peer.h"

#include <atomic>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace client_test;

namespace {

struct PlayCase {
	const char *name;
	bool legacy;
};

void PrintTo(const PlayCase &c, std::ostream *os)
{
	*os << c.name;
}

struct SentSnapshot {
	PlayerState ps;
	std::vector<EntityState> entities;
};

struct ScriptedServer {
	Peer peer;
	const int challenge = 4243;
	const int checksumFeed = 0x2468;
	bool legacy = false;
	std::atomic<bool> stop{false};
	// what the client sent, read by the test after the run
	std::mutex lock;
	int gamestatesSent = 0, snapshotsSent = 0, deltaRequests = 0, forwardMoves = 0, acknowledgedCommand = 0;
	int deltaRequestsAfterCommand = 0;
	std::vector<std::pair<int, std::string>> reliable;

	void Run()
	{
		std::vector<byte> data;
		int from = 0, sequence = 0, clientCommandSequence = 0, gamestateSequence = 0;
		std::string lastClientCommand;
		std::map<int, SentSnapshot> snapshots;
		PlayerState ps{};
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		bool said = false;
		while (std::chrono::steady_clock::now() < deadline && !stop) {
			if (!peer.Receive(&data, &from, 200))
				continue;
			std::string text = OobText(data);
			if (text.rfind("getchallenge ", 0) == 0) {
				std::string clientChallenge = std::to_string(atoi(text.c_str() + 13));
				// a server of the legacy protocol names no protocol
				peer.SendTo(from, Oob("challengeResponse " + std::to_string(challenge) + " " + clientChallenge +
					(legacy ? "" : " 71")));
				continue;
			}
			if (text.rfind("connect ", 0) == 0) {
				peer.SendTo(from, Oob("connectResponse " + std::to_string(challenge)));
				continue;
			}
			if (!text.empty() || data.size() < 10 || Com_ReadLE32(data.data()) == 0xffffffffu)
				continue;

			ClientPacket p = ReadClientPacket(data, challenge, legacy, checksumFeed,
				[](int n) { return std::string(n == 1 ? "print \"welcome\"" : ""); });
			if (!p.ended)
				continue;   // not readable: an old or damaged packet
			{
				std::lock_guard<std::mutex> guard(lock);
				for (const auto &c : p.commands) {
					if (c.first == clientCommandSequence + 1) {
						clientCommandSequence = c.first;
						lastClientCommand = c.second;
						reliable.push_back(c);
					}
				}
				if (p.moveOp == 2) {
					deltaRequests++;
					// answered with messages scrambled by that command's text;
					// the console's command follows the pure proof
					if (reliable.size() >= 2)
						deltaRequestsAfterCommand++;
				}
				for (const UserCommand &m : p.moves)
					if (m.forwardMove == 127)
						forwardMoves++;
				acknowledgedCommand = p.commandAcknowledge;
			}

			ServerMessage m(clientCommandSequence);
			if (gamestatesSent > 0 && p.messageAcknowledge < gamestateSequence)
				continue;   // the gamestate is on its way
			if (gamestatesSent == 0) {
				gamestateSequence = sequence + 1;
				EntityState e5{}, e9{};
				e5.number = 5;
				e5.modelindex = 2;
				e9.number = 9;
				e9.modelindex = 3;
				m.Command(1, "print \"welcome\"")
					.Gamestate(1, {{CS_SERVERINFO, "\\mapname\\scripted\\sv_allowDownload\\0"},
						{CS_SYSTEMINFO, "\\sv_serverid\\77\\sv_cheats\\0"}}, {e5, e9}, 2, checksumFeed);
				gamestatesSent++;
			} else {
				// the player goes forward as far as the client asked
				for (const UserCommand &c : p.moves)
					ps.origin[0] += float(c.forwardMove) * 0.01f;
				ps.commandTime += 50;
				ps.clientNum = 2;
				EntityState e9{};
				e9.number = 9;
				e9.modelindex = 3;
				e9.frame = snapshotsSent;
				SentSnapshot now{ps, {e9}};
				// against the snapshot the client acknowledged, when it asks
				const SentSnapshot *base = nullptr;
				int back = 0;
				auto found = snapshots.find(p.messageAcknowledge);
				if (p.moveOp == 2 && found != snapshots.end() && sequence + 1 - p.messageAcknowledge <= 28) {
					base = &found->second;
					back = sequence + 1 - p.messageAcknowledge;
				}
				m.Snapshot(1000 + 50 * snapshotsSent, back, ps, base ? &base->ps : nullptr, now.entities,
					base ? base->entities : std::vector<EntityState>{});
				snapshots[sequence + 1] = now;
				snapshotsSent++;
			}
			m.End();
			sequence++;
			peer.SendTo(from, ServerDatagram(sequence, challenge, legacy, m.Bytes(), lastClientCommand));

			std::lock_guard<std::mutex> guard(lock);
			if (!said && snapshotsSent >= 30 && deltaRequestsAfterCommand >= 5) {
				said = true;
				peer.SendTo(from, Oob("print\nscripted server: done\n"));
			}
		}
	}
};

struct ClientPlay : ::testing::TestWithParam<PlayCase> {};

TEST_P(ClientPlay, GamestateSnapshotsAndMovesOverRealUdp)
{
	const PlayCase &c = GetParam();
	StartEngine();
	std::string base = MakeClientGameDir(std::string("client-play-") + c.name,
		"set client_test 1\nset activeAction \"echo kvjw client active\"\n");
	ScriptedServer server;
	server.legacy = c.legacy;
	int enginePort = FreePort();
	std::thread script([&] { server.Run(); });

	test_support::EngineOptions options;
	options.signalAfter = "scripted server: done";
	options.signalNumber = SIGTERM;
	options.timeoutMs = 60000;
	// "+forward" from a variable: on the command line a '+' starts a command
	test_support::EngineRun run = test_support::RunEngine(ClientProcessArgs(base, enginePort,
		{"+set", "cl_shownet", "3", "+set", "com_protocol", c.legacy ? "68" : "71", "+set", "kvtfwd", "\"+forward\"",
			"+connect", "127.0.0.1:" + std::to_string(server.peer.port), "+vstr", "kvtfwd", "+wait", "300",
			"+kvtecho", "hello"}), options);
	server.stop = true;
	script.join();

	std::lock_guard<std::mutex> guard(server.lock);
	ASSERT_GE(server.gamestatesSent, 1) << run.output;
	EXPECT_NE(run.output.find("scripted server: done"), std::string::npos) << run.output.substr(0, 20000);
	EXPECT_EQ(server.acknowledgedCommand, 1) << "the client took the server command of the gamestate";
	EXPECT_GE(server.snapshotsSent, 30);
	EXPECT_GE(server.deltaRequests, 5) << "the client kept its snapshot valid and asked for deltas";
	EXPECT_GE(server.deltaRequestsAfterCommand, 5) << "and went on when the key text changed";
	EXPECT_GT(server.forwardMoves, 10) << "+forward reached the user commands";
	// the pure proof goes first, as soon as the client game is up
	ASSERT_GE(server.reliable.size(), 2u);
	EXPECT_EQ(server.reliable[0].second.rfind("cp 77 ", 0), 0u) << server.reliable[0].second;
	EXPECT_EQ(server.reliable[1].second.rfind("kvtecho hello", 0), 0u) << server.reliable[1].second;
	// the client's trace of snapshots it decoded against a base
	EXPECT_NE(run.output.find("   snapshot:"), std::string::npos);
	EXPECT_EQ(run.output.find("Delta from invalid frame"), std::string::npos);
	int deltaTraces = 0;
	for (size_t at = run.output.find("   snapshot:"); at != std::string::npos;
		 at = run.output.find("   snapshot:", at + 1)) {
		int message = 0, delta = 0, ping = 0;
		if (sscanf(run.output.c_str() + at, "   snapshot:%d  delta:%d  ping:%d", &message, &delta, &ping) == 3
			&& delta > 0 && delta < message)
			deltaTraces++;
	}
	EXPECT_GE(deltaTraces, 5);
	// the client game loaded and the first active snapshot made the connection active
	EXPECT_NE(run.output.find("demojw: cgame init"), std::string::npos);
	EXPECT_NE(run.output.find("kvjw client active"), std::string::npos);
	EXPECT_NE(run.output.find("demojw: first snapshot drawn"), std::string::npos);
	EXPECT_EQ(run.output.find("ERROR:"), std::string::npos) << run.output.substr(0, 20000);
}

INSTANTIATE_TEST_SUITE_P(Protocols, ClientPlay,
	::testing::Values(PlayCase{"protocol71", false}, PlayCase{"legacy68", true}),
	[](const ::testing::TestParamInfo<PlayCase> &info) { return std::string(info.param.name); });

} // namespace
