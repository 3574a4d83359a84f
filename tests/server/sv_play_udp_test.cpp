// Playing clients against the real executable as a dedicated server on the
// sample map, over real UDP: gamestate, snapshots decoded against their
// deltas, user commands that move the player through the sample module,
// acknowledgements, reliable commands, the legacy protocol's scramble, the
// snapshot pacing by "snaps", time-outs and "disconnect".
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include "server/sv_fixture.h"
#include "server/sv_play.h"

namespace sv_test {
namespace {

constexpr const char *kOperatorPassword = "play-test-secret-5";

// One dedicated server per test. Rate control is not waived for the
// loopback network here, so the pacing is the one a remote client gets.
class PlayUdp : public ServerProcessTest {
protected:
	static void SetUpTestSuite() { StartEngine(); }

	void SetUp() override
	{
		Prepare("server-play");
		Launch(test_support::SampleServerArgs(home, port, "1", kOperatorPassword,
			       {"+set", "sv_maxclients", "64", "+set", "sv_lanForceRate", "0", "+set", "sv_timeout", "4", "+set",
				       "sv_fps", "20", "+set", "sv_pure", "0"}),
			kOperatorPassword);
	}

	static void Play(std::vector<std::unique_ptr<PlayClient>> &clients, int ms, const UserCommand &move,
		int silent = -1)
	{
		PlayFor(clients, ms, move, silent);
	}
	static void PlayEach(std::vector<std::unique_ptr<PlayClient>> &clients, int ms,
		const std::vector<UserCommand> &moves, int silent = -1)
	{
		PlayEachFor(clients, ms, moves, silent);
	}

	int StatusPlayers()
	{
		UdpClient asker(237);
		std::string status = asker.Ask(port, "getstatus", 3);
		int lines = 0;
		for (char ch : status)
			lines += ch == '\n';
		return lines - 2;  // the header and the info line
	}
};

class PlayProtocol : public PlayUdp, public ::testing::WithParamInterface<bool> {};

TEST_P(PlayProtocol, AClientGetsItsGamestatePlaysAndLeaves)
{
	bool legacy = GetParam();
	std::vector<std::unique_ptr<PlayClient>> clients;
	clients.push_back(std::make_unique<PlayClient>(1, port));
	PlayClient &c = *clients[0];
	ASSERT_EQ(c.Connect("walker", 4321, legacy, "\\rate\\25000\\snaps\\20"), "");

	UserCommand forward = {};
	forward.forwardMove = 100;
	Play(clients, 1500, forward);
	ASSERT_TRUE(c.gamestateReceived) << run.output;
	EXPECT_EQ(c.clientNum, 0);
	EXPECT_NE(c.serverId, 0);
	EXPECT_NE(c.configStrings.count(CS_SERVERINFO), 0u);
	EXPECT_EQ(c.parseErrors, 0) << c.lastError;
	ASSERT_TRUE(c.latest.valid);
	EXPECT_EQ(c.latest.flags & 2, 0) << "the client is active";
	EXPECT_GT(c.snapshotsDecoded, 10);
	EXPECT_EQ(c.snapshotsUndecodable, 0);
	// Delta-coded snapshots follow the first full one.
	EXPECT_NE(c.latest.deltaNum, 0);
	float x = c.latest.ps.origin[0], y = c.latest.ps.origin[1];
	EXPECT_TRUE(x != 0 || y != 0) << "the module moved the player";
	Play(clients, 500, forward);
	EXPECT_TRUE(c.latest.ps.origin[0] != x || c.latest.ps.origin[1] != y) << "and keeps moving it";
	EXPECT_GE(c.latest.ps.commandTime, c.lastCmd.serverTime - 40);

	// A reliable command the module does not know is acknowledged all the same.
	c.AddReliableCommand("wave");
	Play(clients, 400, forward);
	EXPECT_EQ(c.reliableAcknowledge, c.reliableSequence);

	c.AddReliableCommand("disconnect");
	Play(clients, 600, forward);
	EXPECT_NE(c.disconnectReason.find("disconnected"), std::string::npos) << c.disconnectReason;
	EXPECT_EQ(c.parseErrors, 0) << c.lastError;
	StopServer();
	EXPECT_EQ(run.exitCode, 0) << run.output;
}

// Datagrams forged from another port of the player's own address, with its
// channel port number and a sequence far ahead, then a sweep of every port
// number: the honest stream stays where it was and the forger gets nothing.
TEST_P(PlayProtocol, AForgedPacketAndAPortNumberSweepLeaveTheStreamAlone)
{
	bool legacy = GetParam();
	std::vector<std::unique_ptr<PlayClient>> clients;
	clients.push_back(std::make_unique<PlayClient>(6, port));
	PlayClient &c = *clients[0];
	ASSERT_EQ(c.Connect("honest", 4444, legacy, "\\rate\\25000\\snaps\\20"), "");
	Play(clients, 1000, UserCommand{});
	ASSERT_TRUE(c.gamestateReceived) << run.output;

	UdpClient forger(6);   // the same address, another port
	std::vector<byte> body(8, 0);
	auto forged = [&](int sequence, int drport) {
		std::vector<byte> buf(64);
		msg_t msg;
		MSG_InitOOB(&msg, buf.data(), int(buf.size()));
		MSG_WriteLong(&msg, sequence);
		MSG_WriteShort(&msg, drport);
		if (!legacy)
			MSG_WriteLong(&msg, 0x1234567);   // the check word is the challenge's, unknown here
		MSG_WriteData(&msg, body.data(), int(body.size()));
		buf.resize(size_t(msg.size));
		return buf;
	};
	forger.Send(port, forged(c.nextSequence + 1000, 4444));
	for (int drport = 0; drport < 65536; drport++) {
		forger.Send(port, forged(c.nextSequence + 2000, drport));
		if ((drport & 1023) == 0)
			Play(clients, 10, UserCommand{});
	}
	int before = c.snapshotsDecoded;
	Play(clients, 1500, UserCommand{});
	EXPECT_GT(c.snapshotsDecoded, before + 10) << "the honest stream goes on";
	EXPECT_EQ(c.disconnectReason, "");
	EXPECT_EQ(c.parseErrors, 0) << c.lastError;
	int stolen = 0;
	while (test_support::Readable(forger.fd, 0)) {
		std::vector<byte> data(MAX_MSGLEN);
		if (recv(forger.fd, data.data(), data.size(), 0) < 0)
			break;
		stolen++;
	}
	EXPECT_EQ(stolen, 0) << "no snapshot went to the forger";
}

// A router's new mapping: after two seconds of silence the client talks
// from a new port of its address, and keeps its slot and its snapshots.
TEST_P(PlayProtocol, ANewPortAfterSilenceKeepsTheSlot)
{
	bool legacy = GetParam();
	std::vector<std::unique_ptr<PlayClient>> clients;
	clients.push_back(std::make_unique<PlayClient>(7, port));
	PlayClient &c = *clients[0];
	ASSERT_EQ(c.Connect("roamer", 5555, legacy, "\\rate\\25000\\snaps\\20"), "");
	Play(clients, 1000, UserCommand{});
	ASSERT_TRUE(c.gamestateReceived) << run.output;

	usleep(2000 * 1000);
	UdpClient rebound(7);
	std::swap(c.udp.fd, rebound.fd);
	c.Pump(0);
	int before = c.snapshotsDecoded;
	Play(clients, 1500, UserCommand{});
	EXPECT_GT(c.snapshotsDecoded, before + 10) << run.output;
	EXPECT_EQ(c.disconnectReason, "");
	EXPECT_EQ(StatusPlayers(), 1);
}

// 2,000 getchallenge packets a second from 250 addresses, and a newcomer
// still connects within five seconds while a player keeps its snapshots.
TEST_P(PlayProtocol, PlayersJoinDuringAChallengeFlood)
{
	bool legacy = GetParam();
	std::vector<std::unique_ptr<PlayClient>> clients;
	clients.push_back(std::make_unique<PlayClient>(8, port));
	ASSERT_EQ(clients[0]->Connect("player", 6001, legacy, "\\rate\\25000\\snaps\\20"), "");
	Play(clients, 800, UserCommand{});
	ASSERT_TRUE(clients[0]->gamestateReceived) << run.output;

	std::atomic<bool> flooding{true};
	std::thread flood([&] {
		std::vector<std::unique_ptr<UdpClient>> senders;
		for (int i = 0; i < 250; i++)
			senders.push_back(std::make_unique<UdpClient>(300 + i));
		std::vector<byte> packet = test_support::OobPacket("getchallenge 1 Drune3Vale");
		auto next = std::chrono::steady_clock::now();
		while (flooding) {
			for (int k = 0; k < 20; k++)
				senders[size_t(rand() % 250)]->Send(port, packet);
			next += std::chrono::milliseconds(10);
			std::this_thread::sleep_until(next);
		}
	});
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));   // past every sender's first burst
	int before = clients[0]->snapshotsDecoded;
	auto start = std::chrono::steady_clock::now();
	PlayClient newcomer(9, port);
	std::string joined = newcomer.Connect("newcomer", 6002, legacy);
	auto took = std::chrono::steady_clock::now() - start;
	Play(clients, 1000, UserCommand{});
	flooding = false;
	flood.join();
	EXPECT_EQ(joined, "");
	EXPECT_LT(took, std::chrono::seconds(5));
	EXPECT_GT(clients[0]->snapshotsDecoded, before + 10) << "the player kept its snapshots";
}

INSTANTIATE_TEST_SUITE_P(Udp, PlayProtocol, ::testing::Values(false, true),
	[](const ::testing::TestParamInfo<bool> &info) { return info.param ? "legacy68" : "protocol71"; });

TEST_F(PlayUdp, SixtyFourClientsPlayAMinuteAtTheirSnapshotRates)
{
	std::vector<std::unique_ptr<PlayClient>> clients;
	for (int i = 0; i < 64; i++) {
		clients.push_back(std::make_unique<PlayClient>(10 + i, port));
		// Every fourth client asks for 10 snapshots a second, the rest for 20;
		// every eighth speaks the legacy protocol.
		std::string snaps = i % 4 == 0 ? "10" : "20";
		ASSERT_EQ(clients.back()->Connect("p" + std::to_string(i), 2000 + i, i % 8 == 1,
			          "\\rate\\25000\\snaps\\" + snaps),
			"")
			<< i;
		Play(clients, 50, UserCommand{});  // the ones connected so far must not time out meanwhile
	}
	UserCommand move = {};
	move.forwardMove = 50;
	move.rightMove = -20;

	auto start = std::chrono::steady_clock::now();
	while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
		Play(clients, 1000, move);
	for (size_t i = 0; i < clients.size(); i++) {
		PlayClient &c = *clients[i];
		SCOPED_TRACE("client " + std::to_string(i));
		EXPECT_TRUE(c.gamestateReceived);
		EXPECT_EQ(c.clientNum, int(i));
		EXPECT_EQ(c.parseErrors, 0) << c.lastError;
		EXPECT_EQ(c.latest.flags & 2, 0);
		// A minute at 10 or 20 a second, less what rate control held back.
		int expected = i % 4 == 0 ? 600 : 1200;
		EXPECT_GT(c.snapshotsDecoded, expected / 2);
		// Never oftener than asked, by the level times the snapshots carry.
		ASSERT_GT(c.snapshotTimes.size(), 2u);
		int interval = i % 4 == 0 ? 100 : 50;
		EXPECT_LE(int(c.snapshotTimes.size()), (c.snapshotTimes.back() - c.snapshotTimes.front()) / interval + 1);
		EXPECT_LE(c.snapshotsUndecodable, 2);
		EXPECT_TRUE(c.latest.ps.origin[0] != 0 || c.latest.ps.origin[1] != 0);
	}

	// Client 5 falls silent and times out, its slot freed at once; the
	// others stay.
	Play(clients, 6000, move, 5);
	int before = clients[5]->snapshotsDecoded;
	Play(clients, 500, move, 5);
	EXPECT_EQ(clients[5]->snapshotsDecoded, before);
	EXPECT_EQ(clients[6]->disconnectReason, "");
	EXPECT_EQ(StatusPlayers(), 63);
	StopServer();
	EXPECT_EQ(run.exitCode, 0);
}

// A short connect request is answered with a longer text; from one
// address the answers stop at its limit, so the server is no reflector.
// The sample game links each player's entity: every player sees the others
// in its snapshots where their player states are, never itself; a walker
// goes along its view from the map's spawn point, one who stands stays there.
TEST_F(PlayUdp, TwoPlayersSeeEachOtherInTheirSnapshots)
{
	std::vector<std::unique_ptr<PlayClient>> clients;
	clients.push_back(std::make_unique<PlayClient>(1, port));
	clients.push_back(std::make_unique<PlayClient>(2, port));
	ASSERT_EQ(clients[0]->Connect("walker", 4401, false, "\\rate\\25000\\snaps\\20"), "");
	ASSERT_EQ(clients[1]->Connect("watcher", 4402, false, "\\rate\\25000\\snaps\\20"), "");
	UserCommand forward = {};
	forward.forwardMove = 127;
	// Commands in the level's time, as a real client sends them: the module
	// moves a player by the time between its commands.
	auto playInLevelTime = [&](int rounds, const std::vector<UserCommand> &moves) {
		for (int round = 0; round < rounds; round++) {
			for (auto &c : clients)
				c->commandTime = std::max(c->commandTime, c->latest.serverTime);
			PlayEach(clients, 50, moves);
		}
	};
	playInLevelTime(20, {forward, UserCommand{}});
	// The walker stops: the last snapshots of both show it where it is.
	playInLevelTime(10, {UserCommand{}, UserCommand{}});

	const PlayerState &walker = clients[0]->latest.ps, &watcher = clients[1]->latest.ps;
	EXPECT_GT(walker.origin[0], 64 + 150) << "the walker went along +x";
	EXPECT_FLOAT_EQ(walker.origin[1], 64);
	EXPECT_FLOAT_EQ(watcher.origin[0], 64);
	EXPECT_FLOAT_EQ(watcher.origin[1], 64);
	EXPECT_FLOAT_EQ(watcher.origin[2], 25);
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(i ? "the watcher's snapshot" : "the walker's snapshot");
		const PlayClient &self = *clients[size_t(i)], &other = *clients[size_t(1 - i)];
		ASSERT_TRUE(self.latest.valid);
		const EntityState *seen = nullptr;
		for (const EntityState &e : self.latest.entities) {
			EXPECT_NE(e.number, self.clientNum) << "a player is not in its own snapshot";
			if (e.number == other.clientNum)
				seen = &e;
		}
		ASSERT_NE(seen, nullptr) << self.latest.entities.size() << " entities";
		for (int k = 0; k < 3; k++)
			EXPECT_FLOAT_EQ(seen->pos.trBase[k], other.latest.ps.origin[k]) << "axis " << k;
	}
}

TEST_F(PlayUdp, ConnectRequestsAreAnsweredOnlyUpToTheLimit)
{
	UdpClient asker(20);
	for (int i = 0; i < 100; i++)
		asker.SendText(port, "connect x");
	int answers = int(asker.ReceiveAll(500).size());
	EXPECT_GE(answers, 1);
	EXPECT_LE(answers, 11) << "ten at once, then one a second";
}

// A name with a terminal escape and a bell shows cleaned in the status
// reply and on the server console.
TEST_F(PlayUdp, ANameWithControlBytesShowsCleaned)
{
	std::vector<std::unique_ptr<PlayClient>> clients;
	clients.push_back(std::make_unique<PlayClient>(21, port));
	ASSERT_EQ(clients[0]->Connect("esc\x1b[2Jape\x07", 6100, false), "");
	Play(clients, 500, UserCommand{});
	UdpClient asker(22);
	std::string status = asker.Ask(port, "getstatus", 3);
	EXPECT_NE(status.find(" \"esc[2Jape\"\n"), std::string::npos) << status;
	EXPECT_EQ(status.find('\x1b'), std::string::npos);
	StopServer();
	EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "no escape reached the console";
	EXPECT_EQ(run.output.find('\x07'), std::string::npos);
}

// getchallenge from a new address every time, as fast as one thread sends
// them: the flood waits in the socket, the frames run, and a player misses
// no more than a tenth of its snapshots.
TEST_F(PlayUdp, AFloodFromNewAddressesLeavesThePlayersSnapshots)
{
	std::vector<std::unique_ptr<PlayClient>> clients;
	clients.push_back(std::make_unique<PlayClient>(23, port));
	ASSERT_EQ(clients[0]->Connect("steady", 6200, false, "\\rate\\25000\\snaps\\20"), "");
	Play(clients, 1000, UserCommand{});
	ASSERT_TRUE(clients[0]->gamestateReceived) << run.output;
	int start = clients[0]->snapshotsDecoded;
	Play(clients, 2000, UserCommand{});
	int quiet = clients[0]->snapshotsDecoded - start;

	std::atomic<bool> flooding{true};
	std::atomic<int> sent{0};
	std::thread flood([&] {
		std::vector<byte> packet = test_support::OobPacket("getchallenge 1 Drune3Vale");
		sockaddr_in to = {};
		to.sin_family = AF_INET;
		to.sin_port = htons(uint16_t(port));
		to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		for (uint32_t n = 0; flooding; n++) {
			int fd = socket(AF_INET, SOCK_DGRAM, 0);
			sockaddr_in from = {};
			from.sin_family = AF_INET;
			from.sin_addr.s_addr = htonl(0x7f000000u | (((n % 4000000u) + 70000u) & 0xffffffu));
			if (bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof(from)) == 0 &&
			    sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) > 0)
				sent++;
			close(fd);
		}
	});
	start = clients[0]->snapshotsDecoded;
	Play(clients, 2000, UserCommand{});
	int flooded = clients[0]->snapshotsDecoded - start;
	flooding = false;
	flood.join();
	EXPECT_GT(sent.load(), 10000) << "a flood of some thousands a second";
	EXPECT_GE(flooded * 10, quiet * 9) << flooded << " of " << quiet << " snapshots under " << sent.load() << " packets";
	EXPECT_EQ(clients[0]->disconnectReason, "");
}

// From the player's own address, one challenge and connects with every
// channel port number: no slot is taken from the player.
TEST_F(PlayUdp, AConnectSweepWithOneChallengeTakesNoSlot)
{
	std::vector<std::unique_ptr<PlayClient>> clients;
	clients.push_back(std::make_unique<PlayClient>(24, port));
	ASSERT_EQ(clients[0]->Connect("owner", 6300, false, "\\rate\\25000\\snaps\\20"), "");
	Play(clients, 800, UserCommand{});
	ASSERT_TRUE(clients[0]->gamestateReceived) << run.output;

	UdpClient sweeper(24);   // the same address, another port
	std::string reply = sweeper.Ask(port, "getchallenge 5 Drune3Vale", 5, 300);
	int challenge = 0, mine = 0;
	ASSERT_EQ(sscanf(reply.c_str(), "challengeResponse %d %d", &challenge, &mine), 2) << reply;
	for (int drport = 0; drport < 65536; drport += 7) {
		sweeper.SendText(port, "connect \"\\name\\sweeper\\protocol\\71\\drport\\" + std::to_string(drport) +
		                            "\\challenge\\" + std::to_string(challenge) + "\"");
		if (drport % 7000 == 0)
			Play(clients, 20, UserCommand{});
	}
	sweeper.SendText(port, "connect \"\\name\\sweeper\\protocol\\71\\drport\\6300\\challenge\\" +
	                            std::to_string(challenge) + "\"");
	int before = clients[0]->snapshotsDecoded;
	Play(clients, 1500, UserCommand{});
	EXPECT_GT(clients[0]->snapshotsDecoded, before + 10);
	EXPECT_EQ(clients[0]->disconnectReason, "");
	UdpClient asker(25);
	std::string status = asker.Ask(port, "getstatus", 3);
	EXPECT_NE(status.find("\"owner\""), std::string::npos) << status;
	EXPECT_LE(StatusPlayers(), 2) << status;
}

TEST_F(PlayUdp, SnapshotsComeNoOftenerThanTheClientAsked)
{
	std::vector<std::unique_ptr<PlayClient>> clients;
	clients.push_back(std::make_unique<PlayClient>(3, port));
	clients.push_back(std::make_unique<PlayClient>(4, port));
	ASSERT_EQ(clients[0]->Connect("slow", 3001, false, "\\rate\\25000\\snaps\\5"), "");
	ASSERT_EQ(clients[1]->Connect("fast", 3002, false, "\\rate\\25000\\snaps\\20"), "");
	Play(clients, 3000, UserCommand{});
	for (size_t i = 0; i < 2; i++) {
		const std::vector<int> &gaps = clients[i]->snapshotTimes;
		ASSERT_GT(gaps.size(), 3u);
		int smallest = 1 << 30;
		for (size_t k = 1; k < gaps.size(); k++)
			smallest = std::min(smallest, gaps[k] - gaps[k - 1]);
		// 5 a second: never two within 200 ms of level time; 20: 50 ms.
		EXPECT_GE(smallest, i == 0 ? 200 : 50) << "client " << i;
	}
}

} // namespace
} // namespace sv_test
