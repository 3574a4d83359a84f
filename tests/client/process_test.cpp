// A real client process, started with "+connect", against a scripted peer
// on real UDP over 127.0.0.1: challenge, connect, and the open channel.
#include "client/client_fixture.h"

#include <atomic>
#include <csignal>
#include <thread>

#include <gtest/gtest.h>

using namespace client_test;

namespace {

// A thread plays the server while the main thread runs the client. The handshake drives the end of
// the run too: the first valid sequenced packet makes the peer send a print, and that text in the
// client's output triggers SIGTERM.
TEST(ClientProcess, ReachesConnectedAgainstAScriptedPeer)
{
	StartEngine();  // the engine's Huffman code decodes the connect request
	std::string base = MakeClientGameDir("client-proc");
	Peer peer;
	std::atomic<bool> sawChallenge{false}, sawConnect{false}, sawSequenced{false}, stop{false};
	std::string connectInfo;
	int enginePort = FreePort();

	// The script captures the locals by reference, so it must be joined before they go out of
	// scope. The flags are atomic because both threads may touch them; connectInfo is a plain
	// string and is read only after the join.
	std::thread script([&] {
		std::vector<byte> data;
		int from = 0;
		int challenge = 0;
		const int serverChallenge = 4242;
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		// Ends at the first packet with a correct check word, at the deadline, or when the main
		// thread sets stop. The short receive wait lets these conditions be tested even while
		// nothing arrives.
		while (std::chrono::steady_clock::now() < deadline && !sawSequenced && !stop) {
			if (!peer.Receive(&data, &from, 200))
				continue;
			std::string text = OobText(data);
			if (text.rfind("getchallenge ", 0) == 0) {
				// "getchallenge " is 13 characters long, so the client's own number starts at
				// offset 13. It is echoed after the server's challenge, followed by the protocol
				// number.
				challenge = atoi(text.c_str() + 13);
				sawChallenge = true;
				peer.SendTo(from, Oob("challengeResponse " + std::to_string(serverChallenge) + " " +
					std::to_string(challenge) + " 71"));
			} else if (text.rfind("connect \"", 0) == 0) {
				// Skips the 9 characters up to and including the opening quote and drops the
				// closing one: a text of 14 characters leaves the 4 from offset 9.
				connectInfo = text.substr(9, text.size() - 10);
				sawConnect = true;
				peer.SendTo(from, Oob("connectResponse " + std::to_string(serverChallenge)));
			} else if (text.empty() && sawConnect && data.size() >= 10) {
				// The sequence is in bytes 0 to 3 and the check word in bytes 6 to 9, hence the
				// minimum size of 10.
				uint32_t sequence = Com_ReadLE32(data.data());
				uint32_t check = Com_ReadLE32(data.data() + 6);
				// The check word ties the packet to this challenge: sequence 1 gives 4242 ^ 4242 =
				// 0, sequence 2 gives 4242 ^ 8484 = 12726. The mask drops the sequence's top bit
				// before the multiplication.
				if (check == uint32_t(serverChallenge ^ (serverChallenge * int(sequence & 0x7fffffff)))) {
					sawSequenced = true;
					peer.SendTo(from, Oob("print\nscripted peer: channel open\n"));
				}
			}
		}
	});

	test_support::EngineOptions options;
	options.signalAfter = "scripted peer: channel open";
	options.signalNumber = SIGTERM;
	options.timeoutMs = 60000;
	test_support::EngineRun run = test_support::RunEngine(
		ClientProcessArgs(base, enginePort, {"+connect", "127.0.0.1:" + std::to_string(peer.port)}), options);
	stop = true;  // ends the script if the client never got there
	script.join();

	EXPECT_TRUE(sawChallenge) << run.output;
	EXPECT_TRUE(sawSequenced) << "no sequenced packet with the channel's check word\n" << run.output;
	// Fatal, unlike the checks above, because connectInfo is empty without a connect request.
	ASSERT_TRUE(sawConnect) << run.output;
	EXPECT_STREQ(Info_ValueForKey(connectInfo.c_str(), "challenge"), "4242");
	EXPECT_STREQ(Info_ValueForKey(connectInfo.c_str(), "protocol"), "71");
	EXPECT_NE(run.output.find("127.0.0.1:" + std::to_string(peer.port) + " resolved to 127.0.0.1:" +
		std::to_string(peer.port)), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("scripted peer: channel open"), std::string::npos)
		<< "the client opened its channel and took the peer's print\n" << run.output;
}

} // namespace

// The configuration a run saves runs clean at every later start, of a
// client and of a dedicated server on the same home: no line in it is an
// unknown command.
TEST(ClientProcess, SavedConfigurationRunsCleanAtTheNextStarts)
{
	std::string base = test_support::MakeClientGameDir("saved-config");
	std::vector<std::string> client = {"+set", "fs_basepath", base, "+set", "fs_homepath", base, "+set", "com_basegame",
		"testgame", "+set", "dedicated", "0", "+set", "cl_motd", "0", "+set", "r_glBackend", "null", "+bind", "x",
		"screenshot", "+quit"};
	std::vector<std::string> server = test_support::DedicatedArgs(base, "testgame", {"+quit"});
	// The order matters: the first client run leaves a saved configuration, which the second
	// client and then the server find in the same home.
	for (const auto &args : {client, client, server}) {
		test_support::EngineRun run = test_support::RunEngine(args);
		EXPECT_EQ(run.exitCode, 0) << run.output;
		EXPECT_EQ(run.output.find("Unknown command"), std::string::npos) << run.output;
	}
	// Shows that a configuration was really written; without it the loop's search for unknown
	// commands could pass with nothing saved to run.
	EXPECT_NE(test_support::ReadText(base + "/testgame/jwconfig.cfg").find("unbindall\n"), std::string::npos);
	std::error_code ec;
	std::filesystem::remove_all(base, ec);
}

// The console's "ping" and "serverstatus" print what a server process
// answers, and for an address where nothing answers (a socket that takes
// the packets and never replies) a line saying so, within seconds.
TEST(ClientProcess, PingAndServerStatusPrintTheAnswerOrThatNoneCame)
{
	const std::string password = "ping-test-secret";
	std::string home = test_support::MakeTempDir("ping-server");
	int serverPort = FreePort();
	test_support::EngineRun server;
	std::thread runner = test_support::StartServerProcess(test_support::SampleServerArgs(home, serverPort, "1",
		password, {"+set", "sv_pure", "0", "+set", "sv_hostname", "kvtpinged"}), serverPort, &server);
	Peer silent;
	std::string base = MakeClientGameDir("ping-client");
	const std::string live = "127.0.0.1:" + std::to_string(serverPort), dead = "127.0.0.1:" + std::to_string(silent.port);

	test_support::EngineOptions options;
	options.signalAfter = "did not answer";
	// Two such lines are expected, one for each request to the silent address. Stopping at the
	// first would cut off the other.
	options.signalAfterCount = 2;
	options.signalNumber = SIGTERM;
	options.timeoutMs = 60000;  // a start under emulation is slow
	test_support::EngineRun run = test_support::RunEngine(ClientProcessArgs(base, FreePort(),
		{"+set", "r_glBackend", "null", "+ping", live, "+serverstatus", live, "+ping", dead, "+serverstatus", dead}),
		options);
	// Comes before the first ASSERT, since a fatal failure returns from the test and destroying a
	// thread that is still joinable terminates the process.
	test_support::StopServerProcess(serverPort, password, &runner);

	const std::string &out = run.output;
	size_t pinged = out.find("ping time ");
	ASSERT_NE(pinged, std::string::npos) << out;
	int ms = -1;
	char from[64] = "";
	EXPECT_EQ(sscanf(out.c_str() + pinged, "ping time %dms from %63s", &ms, from), 2) << out;
	EXPECT_GT(ms, 0);
	EXPECT_EQ(from, live);
	EXPECT_NE(out.find("Server settings:\n"), std::string::npos) << out;
	// The name is padded to 24 columns: "sv_hostname" has 11 characters, so 13 spaces come before
	// the value.
	EXPECT_NE(out.find(std::string("sv_hostname") + std::string(24 - 11, ' ') + "kvtpinged\n"), std::string::npos)
		<< out;
	EXPECT_NE(out.find(dead + " did not answer the ping within 3 seconds\n"), std::string::npos) << out;
	EXPECT_NE(out.find(dead + " did not answer the status request within 3 seconds\n"), std::string::npos) << out;
	// Also shows that neither of the two lines that ended the run was about the live server.
	EXPECT_EQ(out.find(live + " did not answer"), std::string::npos) << out;
	EXPECT_GE(silent.Drain(), 2) << "both requests reached the silent address";
	std::error_code ec;
	std::filesystem::remove_all(base, ec);
	std::filesystem::remove_all(home, ec);
}
