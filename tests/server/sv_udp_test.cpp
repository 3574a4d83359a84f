// The real executable as a dedicated server on the sample map, spoken to
// over real UDP on 127.0.0.1 by test clients: queries, the remote console,
// the handshake up to CONNECTED for 64 clients, hostile packets, the rate
// limits and a scripted master server that hears the heartbeats.
#include <sys/wait.h>

#include <csignal>
#include <memory>
#include <sstream>
#include <thread>

#include "server/sv_fixture.h"
#include "server/sv_udp.h"
#include "tools/tools.h"

namespace sv_test {
namespace {

constexpr const char *kRconPassword = "udp-test-secret-9";

// The sample's dedicated server with the test's remote-console password and
// developer messages, then `extra`.
std::vector<std::string> ServerArgs(const std::string &home, int port, const std::string &dedicated,
	const std::vector<std::string> &extra = {})
{
	std::vector<std::string> more = {"+set", "developer", "1"};
	more.insert(more.end(), extra.begin(), extra.end());
	return test_support::SampleServerArgs(home, port, dedicated, kRconPassword, more);
}

std::string Userinfo(const std::string &name, int challenge, int drport, const std::string &extra = "")
{
	return "\\name\\" + name + "\\protocol\\71\\drport\\" + std::to_string(drport) + "\\challenge\\" +
	       std::to_string(challenge) + "\\rate\\25000" + extra;
}

// One dedicated server process per test (ctest runs every test on its
// own), with a scripted master on its own address.
class ServerUdp : public ::testing::Test {
protected:
	int port = 0;
	std::unique_ptr<UdpClient> master;
	std::thread runner;
	test_support::EngineRun run;
	std::string home;
	bool stopped = false;

	void SetUp() override
	{
		port = FreePort();
		master = std::make_unique<UdpClient>(240);
		home = test_support::MakeTempDir("server-udp");
		std::vector<std::string> args = ServerArgs(home, port, "2", {"+set", "sv_maxclients", "64", "+set",
			"sv_master1", master->ip + ":" + std::to_string(master->Port()), "+set", "sv_hostname", "udptest"});
		runner = StartServerProcess(args, port, &run);
	}

	// Ends the server through the remote console and waits for it.
	void StopServer()
	{
		if (stopped)
			return;
		stopped = true;
		StopServerProcess(port, kRconPassword, &runner);
	}

	void TearDown() override
	{
		StopServer();
		master.reset();
		std::error_code ec;
		std::filesystem::remove_all(home, ec);
	}

	// The challenge handshake and the connect request; the connect reply.
	std::string Connect(const UdpClient &c, const std::string &name, int drport, int *challenge,
		const std::string &extra = "")
	{
		std::string reply;
		for (int tries = 0; tries < 10; tries++) {
			reply = c.Ask(port, "getchallenge 77 Drune3Vale", 1, 300);
			if (!reply.empty())
				break;
		}
		int serverChallenge = 0, clientChallenge = 0, protocol = 0;
		if (sscanf(reply.c_str(), "challengeResponse %d %d %d", &serverChallenge, &clientChallenge, &protocol) != 3)
			return "no challenge: " + reply;
		EXPECT_EQ(clientChallenge, 77);
		EXPECT_EQ(protocol, 71);
		*challenge = serverChallenge;
		return c.Ask(port, "connect \"" + Userinfo(name, serverChallenge, drport, extra) + "\"", 1, 1000);
	}
};

TEST_F(ServerUdp, InfoAndStatusDescribeTheSampleMap)
{
	UdpClient c(1);
	std::string info = c.Ask(port, "getinfo xyz", 3);
	ASSERT_EQ(info.rfind("infoResponse\n", 0), 0u) << info;
	const char *pairs = info.c_str() + 13;
	EXPECT_STREQ(Info_ValueForKey(pairs, "mapname"), "jwdemo");
	EXPECT_STREQ(Info_ValueForKey(pairs, "hostname"), "udptest");
	EXPECT_STREQ(Info_ValueForKey(pairs, "challenge"), "xyz");
	EXPECT_STREQ(Info_ValueForKey(pairs, "sv_maxclients"), "64");
	EXPECT_STREQ(Info_ValueForKey(pairs, "protocol"), "68");
	EXPECT_STREQ(Info_ValueForKey(pairs, "gamename"), "Drune3Vale");
	// Each new pair goes in front: the challenge is last.
	EXPECT_EQ(info.substr(info.size() - 14), "\\challenge\\xyz");

	std::string status = c.Ask(port, "getstatus 42", 3);
	ASSERT_EQ(status.rfind("statusResponse\n", 0), 0u) << status;
	EXPECT_STREQ(Info_ValueForKey(status.c_str() + 15, "mapname"), "jwdemo");
	EXPECT_STREQ(Info_ValueForKey(status.c_str() + 15, "challenge"), "42");

	// 128 characters are echoed; 129 get nothing back.
	std::string arg128(128, 'a');
	std::string echoed = c.Ask(port, "getinfo " + arg128);
	EXPECT_STREQ(Info_ValueForKey(echoed.c_str() + 13, "challenge"), arg128.c_str());
	EXPECT_EQ(c.Ask(port, "getinfo " + arg128 + "b"), "");
}

TEST_F(ServerUdp, RemoteConsoleAnswersInPrintPackets)
{
	UdpClient c(2);
	std::string reply = c.Ask(port, std::string("rcon ") + kRconPassword + " status", 1, 1000);
	EXPECT_EQ(reply.rfind("print\n", 0), 0u) << reply;
	EXPECT_NE(reply.find("map: jwdemo"), std::string::npos) << reply;

	// Blanks around the password are skipped; the rest is run as written.
	reply = c.Ask(port, std::string("rcon   ") + kRconPassword + "    echo quoted", 1, 1000);
	EXPECT_EQ(reply, "print\nquoted\n");

	EXPECT_EQ(c.Ask(port, "rcon wrongpassword status", 1, 1000), "print\nBad rconpassword.\n");
	EXPECT_EQ(c.Ask(port, "rcon", 1, 1000), "print\nBad rconpassword.\n");
	// A prefix of the right password is as wrong as any other.
	EXPECT_EQ(c.Ask(port, "rcon udp-test status", 1, 1000), "print\nBad rconpassword.\n");

	StopServer();
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("Rcon from 127.0.0.4: status"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("Bad rcon from 127.0.0.4: status"), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find(kRconPassword), std::string::npos) << "the password reached the log";
}

TEST_F(ServerUdp, HostilePacketsGetTheirRefusalOrNothing)
{
	struct Case {
		const char *what;
		std::vector<byte> packet;
		std::string reply;  // "" : no answer
	};
	std::string longInfo = "\\name\\long\\protocol\\71\\x\\" + std::string(1000, 'x');
	std::vector<byte> lyingConnect = OobPacket("connect \"" + Userinfo("liar", 5, 5) + "\"");
	lyingConnect[12] = 0xff;  // decoded length far past the buffer
	lyingConnect[13] = 0xff;
	std::vector<byte> binary = {0xff, 0xff, 0xff, 0xff, 0x00, 0x01, 0x80, 0xfe, 0x0a, 0x7f};
	std::vector<Case> cases = {
		{"only the marker", {0xff, 0xff, 0xff, 0xff}, ""},
		{"shorter than the marker", {0xff, 0xff}, ""},
		{"binary after the marker", binary, ""},
		{"unknown word", OobPacket("frobnicate now"), ""},
		{"disconnect", OobPacket("disconnect"), ""},
		{"sequenced, shorter than its header", {0x01, 0x00, 0x00}, ""},
		{"sequenced, for nobody", SequencedPacket(1, 999, 12345, {1, 2, 3}), ""},
		{"wrong game", OobPacket("getchallenge 1 OtherGame"), "print\nGame mismatch: This is a Drune3Vale server\n"},
		{"connect without challenge", OobPacket("connect \"\\name\\x\\protocol\\71\""),
		 "print\nNo or bad challenge for your address.\n"},
		{"connect with a made-up challenge", OobPacket("connect \"" + Userinfo("x", 31337, 3) + "\""),
		 "print\nNo or bad challenge for your address.\n"},
		{"connect with an old protocol", OobPacket("connect \"\\protocol\\5\""),
		 "print\nServer uses protocol version 71 (yours is 5).\n"},
		{"connect without user info", OobPacket("connect"), "print\nServer uses protocol version 71 (yours is 0).\n"},
		{"connect with oversize user info", OobPacket("connect \"" + longInfo + "\""),
		 "print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n"},
		{"connect whose coding claims too much", lyingConnect, "*"},
		{"connect of binary bytes", {0xff, 0xff, 0xff, 0xff, 'c', 'o', 'n', 'n', 'e', 'c', 't', 0xff, 0x01, 0x02}, "*"},
		{"oversize getstatus", OobPacket("getstatus " + std::string(1300, 's')), ""},
		{"oversize rcon", OobPacket("rcon " + std::string(1300, 'r')), "print\nBad rconpassword.\n"},
	};
	int n = 10;
	for (const Case &tc : cases) {
		UdpClient c(n++);  // an address of its own: no case meets another's limit
		c.Send(port, tc.packet);
		std::string reply;
		bool got = c.Receive(&reply, 500);
		if (tc.reply == "*")
			continue;  // any refusal, or none: the server just has to stay up
		if (tc.reply.empty())
			EXPECT_FALSE(got) << tc.what << ": " << reply;
		else
			EXPECT_EQ(reply, tc.reply) << tc.what;
	}
	UdpClient after(n);
	EXPECT_EQ(after.Ask(port, "getinfo", 3).rfind("infoResponse\n", 0), 0u) << "the server is still up";
}

TEST_F(ServerUdp, ASixtyFifthClientFindsTheServerFull)
{
	std::vector<std::unique_ptr<UdpClient>> clients;
	std::vector<int> challenges;
	for (int i = 0; i < 64; i++) {
		clients.push_back(std::make_unique<UdpClient>(100 + i));
		int challenge = 0;
		std::string reply = Connect(*clients.back(), "p" + std::to_string(i), 1000 + i, &challenge);
		ASSERT_EQ(reply, "connectResponse " + std::to_string(challenge)) << "client " << i;
		challenges.push_back(challenge);
	}
	UdpClient late(164);
	int challenge = 0;
	EXPECT_EQ(Connect(late, "late", 2000, &challenge), "print\nServer is full.\n");

	// Every one of them is listed as connected, in slot order.
	UdpClient asker(165);
	std::string status = asker.Ask(port, "getstatus", 3);
	EXPECT_NE(status.find("0 999 \"p0\"\n"), std::string::npos) << status;
	EXPECT_NE(status.find(" \"p63\"\n"), std::string::npos) << status;
	EXPECT_LT(status.find("\"p0\""), status.find("\"p1\""));
	std::string info = asker.Ask(port, "getinfo", 3);
	EXPECT_STREQ(Info_ValueForKey(info.c_str() + 13, "clients"), "64");
	EXPECT_STREQ(Info_ValueForKey(info.c_str() + 13, "g_humanplayers"), "64");

	// The channel of client 0 takes a packet with the right check word; one
	// from another port with a wrong check word must not move it, one with
	// the right word from a new port does (a translating router).
	UdpClient &first = *clients[0];
	first.Send(port, SequencedPacket(1, 1000, challenges[0], {0}));
	UdpClient forger(100);  // same address, new port
	forger.Send(port, SequencedPacket(2, 1000, challenges[0] + 1, {0}));
	usleep(200 * 1000);
	forger.Send(port, SequencedPacket(3, 1000, challenges[0], {0}));

	// A reconnect from the same address and port number within the limit
	// gets no answer at all.
	UdpClient &last = *clients[63];
	std::string again = last.Ask(port, "getchallenge 77 Drune3Vale", 3, 300);
	int sc = 0, cc = 0, pr = 0;
	ASSERT_EQ(sscanf(again.c_str(), "challengeResponse %d %d %d", &sc, &cc, &pr), 3) << again;
	EXPECT_EQ(last.Ask(port, "connect \"" + Userinfo("p63", sc, 1063) + "\"", 1, 700), "");

	StopServer();
	const std::string fixUp = "SV_PacketEvent: fixing up a translated port\n";
	EXPECT_NE(run.output.find(fixUp), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find(fixUp), run.output.rfind(fixUp)) << "the forged packet moved nothing\n" << run.output;
	EXPECT_NE(run.output.find("127.0.0.165:reconnect rejected : too soon\n"), std::string::npos) << run.output;
}

TEST_F(ServerUdp, AFloodFromOneAddressLeavesOthersAnswered)
{
	// All replies together: ten within 100 ms, from eleven addresses.
	usleep(1100 * 1000);
	std::vector<std::unique_ptr<UdpClient>> many;
	for (int i = 0; i < 11; i++)
		many.push_back(std::make_unique<UdpClient>(210 + i));
	for (auto &c : many)
		c->SendText(port, "getinfo");
	int answered = 0;
	for (auto &c : many)
		answered += int(c->ReceiveAll(200).size());
	EXPECT_EQ(answered, 10);
	usleep(1100 * 1000);

	UdpClient flooder(200);
	for (int i = 0; i < 15; i++)
		flooder.SendText(port, "getstatus");
	answered = int(flooder.ReceiveAll(300).size());
	EXPECT_LE(answered, 10);
	EXPECT_GE(answered, 1);
	UdpClient other(201);
	EXPECT_EQ(other.Ask(port, "getstatus").rfind("statusResponse\n", 0), 0u);
	// The flooder is still held back within its second.
	EXPECT_EQ(flooder.Ask(port, "getstatus", 1, 200), "");
}

TEST_F(ServerUdp, MasterHearsHeartbeatsAndTheShutdown)
{
	std::vector<std::string> before = master->ReceiveAll(300);
	ASSERT_FALSE(before.empty()) << "no heartbeat reached the scripted master";
	for (const std::string &h : before)
		EXPECT_EQ(h, "heartbeat DruneVale-1\n");
	StopServer();
	std::vector<std::string> after = master->ReceiveAll(300);
	ASSERT_EQ(after.size(), 2u) << run.output;
	EXPECT_EQ(after[0], "heartbeat DruneVale-1\n");
	EXPECT_EQ(after[1], "heartbeat DruneVale-1\n");
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("Sending heartbeat to " + master->ip + ":"), std::string::npos) << run.output;
}

// A real client with the sample's client-game module, which it runs once
// the game state is in.
std::vector<std::string> RealClientArgs(const std::string &base, int clientPort, int serverPort)
{
	return test_support::ClientProcessArgs(base, clientPort,
		{"+set", "developer", "1", "+set", "name", "realclient", "+connect", "127.0.0.1:" + std::to_string(serverPort)});
}

// A real client process with "+connect" against its own real dedicated
// server: the handshake runs between two engines, and the server lists the
// client as connected.
TEST(ServerProcess, ARealClientReachesConnected)
{
	int serverPort = FreePort(), clientPort = FreePort();
	std::string home = test_support::MakeTempDir("server-proc");
	test_support::EngineRun server;
	// The sample has no archives: a pure server would drop the client once
	// its pure proof came in.
	std::thread serverThread =
		StartServerProcess(ServerArgs(home, serverPort, "1", {"+set", "sv_pure", "0"}), serverPort, &server);
	UdpClient asker(50);

	std::string base = test_support::MakeClientGameDir("client-proc");
	test_support::EngineOptions options;
	options.timeoutMs = 60000;
	options.signalAfter = "connectResponse";
	options.onSignalAfter = [&](int pid) {
		// The server lists the client once the handshake is through.
		std::string status;
		for (int i = 0; i < 20; i++) {
			usleep(100 * 1000);
			status = asker.Ask(serverPort, "getstatus", 1, 300);
			if (status.find("\"realclient\"") != std::string::npos)
				break;
		}
		EXPECT_NE(status.find(" \"realclient\"\n"), std::string::npos) << status;
		kill(pid, SIGTERM);
	};
	test_support::EngineRun client = test_support::RunEngine(RealClientArgs(base, clientPort, serverPort), options);
	// From an address of its own: the status questions may have spent the
	// asker's share of the rate limit.
	StopServerProcess(serverPort, kRconPassword, &serverThread);

	EXPECT_NE(client.output.find("challengeResponse"), std::string::npos) << client.output;
	EXPECT_NE(client.output.find("connectResponse"), std::string::npos) << client.output;
	EXPECT_NE(server.output.find("Going from CS_FREE to CS_CONNECTED for realclient\n"), std::string::npos)
		<< server.output;
	EXPECT_EQ(server.exitCode, 0) << server.output;
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
	std::filesystem::remove_all(base, ec);
}

// The sample server is pure (its default). A client whose archives differ
// from the server's (here the server has one more, with its own client-game
// module) hears why it is dropped and is back to disconnected at once,
// instead of waiting for a game that never comes until the time-out.
TEST(ServerProcess, AnUnpureClientHearsTheReasonAndIsDisconnected)
{
	int serverPort = FreePort(), clientPort = FreePort();
	std::string home = test_support::MakeTempDir("server-pure");
	std::filesystem::create_directories(home + "/demojw");
	ASSERT_TRUE(kvjw_tools::WriteZipArchive(home + "/demojw/zz_server_only.pk3",
		{kvjw_tools::ZipText("vm/cgame.drvm", test_support::ReadText(KVJW_BINARY_DIR "/sample-files/demojw/vm/cgame.drvm") + "x")}));
	test_support::EngineRun server;
	std::thread serverThread = StartServerProcess(ServerArgs(home, serverPort, "1"), serverPort, &server);

	std::string clientHome = test_support::MakeTempDir("client-unpure");
	test_support::EngineOptions options;
	options.timeoutMs = 60000;
	const std::string reason = "Server disconnected - Unpure client detected. Invalid .PK3 files referenced!\n";
	// quits a moment after the reason: a client still waiting for its game
	// would print no reason and stay until the 60 s above ran out
	options.signalAfter = reason;
	options.signalNumber = SIGTERM;
	test_support::EngineRun client = test_support::RunEngine({"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set",
		"fs_homepath", clientHome, "+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "cl_motd", "0",
		"+set", "net_enabled", "1", "+set", "net_ip", "127.0.0.1", "+set", "net_port", std::to_string(clientPort),
		"+set", "name", "realclient", "+connect", "127.0.0.1:" + std::to_string(serverPort)}, options);
	StopServerProcess(serverPort, kRconPassword, &serverThread);

	EXPECT_NE(client.output.find(reason), std::string::npos) << client.output;
	EXPECT_EQ(client.output.find("Server connection timed out"), std::string::npos) << client.output;
	EXPECT_NE(server.output.find("Unpure client detected"), std::string::npos) << server.output;
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
	std::filesystem::remove_all(clientHome, ec);
}

// On an unpure server the client's moves put it in the world and its first
// snapshot makes it active: with today's protocol, and with the scrambled
// legacy protocol 68 when the user asks for it. The client holds
// "+forward", and its trace of the snapshots' player states (cl_shownet 2)
// shows the server moving its player on.
struct RealClientCase {
	const char *name;
	const char *protocol;
};

void PrintTo(const RealClientCase &c, std::ostream *os)
{
	*os << c.name;
}

class ServerProcessProtocol : public ::testing::TestWithParam<RealClientCase> {};

TEST_P(ServerProcessProtocol, ARealClientReachesActiveAndMovesForward)
{
	int serverPort = FreePort(), clientPort = FreePort();
	std::string home = test_support::MakeTempDir("server-active");
	test_support::EngineRun server;
	std::thread serverThread =
		StartServerProcess(ServerArgs(home, serverPort, "1", {"+set", "sv_pure", "0"}), serverPort, &server);

	std::string base = test_support::MakeClientGameDir("client-active");
	test_support::EngineOptions options;
	options.timeoutMs = 60000;
	const std::string traced = "origin[0]:";
	options.signalAfter = traced;
	// the room lets the player walk about 27 snapshots before the east wall
	options.signalAfterCount = 20;
	options.signalNumber = SIGTERM;
	std::vector<std::string> args = RealClientArgs(base, clientPort, serverPort);
	// "+forward" from a variable: on the command line a '+' starts a command
	args.insert(args.begin(), {"+set", "com_protocol", GetParam().protocol, "+set", "cl_shownet", "2", "+set",
		"kvtfwd", "\"+forward\""});
	args.insert(args.end(), {"+vstr", "kvtfwd"});
	test_support::EngineRun client = test_support::RunEngine(args, options);
	StopServerProcess(serverPort, kRconPassword, &serverThread);

	EXPECT_NE(client.output.find("demojw: cgame init"), std::string::npos) << client.output;
	EXPECT_NE(client.output.find("demojw: first snapshot drawn"), std::string::npos) << client.output;
	std::vector<float> xs;  // the player's x in each snapshot's player state that moved it
	std::istringstream lines(client.output);
	for (std::string line; std::getline(lines, line);) {
		size_t state = line.find(": playerstate "), at = line.find(traced);
		if (state != std::string::npos && at != std::string::npos && at > state)
			xs.push_back(strtof(line.c_str() + at + traced.size(), nullptr));
	}
	ASSERT_GE(xs.size(), 20u) << client.output;
	for (size_t i = 1; i < xs.size(); i++)
		EXPECT_GT(xs[i], xs[i - 1]) << "snapshot " << i << " of the walk";
	EXPECT_GT(xs.back() - xs.front(), 32.0f);
	EXPECT_NE(server.output.find("Going from CS_PRIMED to CS_ACTIVE for realclient\n"), std::string::npos)
		<< server.output;
	EXPECT_EQ(server.output.find("ERROR"), std::string::npos) << server.output;
	EXPECT_EQ(server.exitCode, 0) << server.output;
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
	std::filesystem::remove_all(base, ec);
}

INSTANTIATE_TEST_SUITE_P(Protocols, ServerProcessProtocol,
	::testing::Values(RealClientCase{"protocol71", "71"}, RealClientCase{"legacy68", "68"}),
	[](const ::testing::TestParamInfo<RealClientCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace sv_test
