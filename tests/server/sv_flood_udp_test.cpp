// Hostile traffic at the real executable as a dedicated server over UDP,
// from thousands of 127.x addresses at once, while honest clients play
// through it: each test shows what the honest clients get.
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "server/sv_fixture.h"
#include "server/sv_play.h"

namespace sv_test {
namespace {

// Under the user-mode emulator the server runs some hundred times slower:
// the floods there are scaled down in rate, never in their addresses.
constexpr bool kEmulated = KVJW_EMULATOR[0] != 0;

// Sends from any address of 127/8 through one socket: the source of each
// datagram is given with it, so a flood from thousands of addresses needs
// no socket of its own for each. Replies to all of them come back here.
struct SpoofSocket {
	int fd = -1;
	SpoofSocket()
	{
		fd = socket(AF_INET, SOCK_DGRAM, 0);
		sockaddr_in a = {};
		a.sin_family = AF_INET;
		a.sin_addr.s_addr = htonl(INADDR_ANY);
		bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
		int small = 1 << 16;
		setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
	}
	~SpoofSocket() { close(fd); }
	SpoofSocket(const SpoofSocket &) = delete;
	SpoofSocket &operator=(const SpoofSocket &) = delete;

	// From 127.x.y.z given as the low 24 bits of `source`.
	bool Send(uint32_t source, int port, const std::vector<byte> &data) const
	{
		sockaddr_in to = {};
		to.sin_family = AF_INET;
		to.sin_port = htons(uint16_t(port));
		to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		iovec iov = {const_cast<byte *>(data.data()), data.size()};
		alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
		msghdr msg = {};
		msg.msg_name = &to;
		msg.msg_namelen = sizeof(to);
		msg.msg_iov = &iov;
		msg.msg_iovlen = 1;
		msg.msg_control = control;
		msg.msg_controllen = sizeof(control);
		cmsghdr *c = CMSG_FIRSTHDR(&msg);
		c->cmsg_level = IPPROTO_IP;
		c->cmsg_type = IP_PKTINFO;
		c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
		in_pktinfo info = {};
		info.ipi_spec_dst.s_addr = htonl(0x7f000000u | (source & 0xffffffu));
		memcpy(CMSG_DATA(c), &info, sizeof(info));
		return sendmsg(fd, &msg, 0) > 0;
	}

	// Reads what came back without waiting; the bytes.
	long Drain() const
	{
		long bytes = 0;
		byte data[MAX_MSGLEN];
		for (;;) {
			ssize_t n = recv(fd, data, sizeof(data), MSG_DONTWAIT);
			if (n < 0)
				return bytes;
			bytes += n;
		}
	}
};

// A flood in a thread of its own: datagram `packet(k)` from source
// address `address(k)` for k = 0, 1, ..., `perSecond` in all, until it is
// stopped; what came back is counted.
class Flood {
public:
	Flood(int port, int perSecond, std::function<uint32_t(long)> address, std::function<std::vector<byte>(long)> packet)
	{
		thread = std::thread([=, this] {
			SpoofSocket out;
			auto next = std::chrono::steady_clock::now();
			int batch = std::max(1, perSecond / 200);   // every 5 ms
			for (long k = 0; on;) {
				for (int i = 0; i < batch; i++, k++)
					sent += out.Send(address(k), port, packet(k));
				replyBytes += out.Drain();
				next += std::chrono::microseconds(1000000L * batch / perSecond);
				std::this_thread::sleep_until(next);
			}
		});
	}
	~Flood() { Stop(); }
	Flood(const Flood &) = delete;
	Flood &operator=(const Flood &) = delete;
	void Stop()
	{
		on = false;
		if (thread.joinable())
			thread.join();
	}
	std::atomic<long> sent{0}, replyBytes{0};

private:
	std::atomic<bool> on{true};
	std::thread thread;
};

// Source addresses 127.1.0.0 and up: clear of the test clients' 127.0.x.y.
uint32_t FloodAddress(long n)
{
	return 0x010000u + uint32_t(n);
}

class FloodUdp : public ServerProcessTest {
protected:
	void Start(const std::string &password, const std::vector<std::string> &extra = {})
	{
		Prepare("server-flood");
		std::vector<std::string> args = {"+set", "sv_maxclients", "16", "+set", "sv_lanForceRate", "0", "+set",
			"sv_fps", "20", "+set", "sv_pure", "0"};
		args.insert(args.end(), extra.begin(), extra.end());
		Launch(test_support::SampleServerArgs(home, port, "1", password, args), password);
	}

	// Sends "rcon" + `line` every 200 ms for `ms` and waits for each reply
	// up to then; the times (from the start) of the commands answered.
	std::vector<int> OperatorCommands(const UdpClient &op, const std::string &line, int ms)
	{
		std::vector<int> answered;
		auto start = std::chrono::steady_clock::now();
		for (int n = 0;; n++) {
			auto at = start + std::chrono::milliseconds(200 * n);
			if (at >= start + std::chrono::milliseconds(ms))
				break;
			std::this_thread::sleep_until(at);
			op.SendText(port, "rcon " + line + " echo op" + std::to_string(n));
			std::string reply;
			auto until = at + std::chrono::milliseconds(200);
			for (;;) {
				int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
					until - std::chrono::steady_clock::now()).count());
				if (left <= 0 || !op.Receive(&reply, left))
					break;
				if (reply == "print\nop" + std::to_string(n) + "\n")
					answered.push_back(int(std::chrono::duration_cast<std::chrono::milliseconds>(
						std::chrono::steady_clock::now() - start).count()));
			}
		}
		return answered;
	}
};

int LargestGap(const std::vector<int> &times, int ms)
{
	int gap = 0, last = 0;
	for (int t : times) {
		gap = std::max(gap, t - last);
		last = t;
	}
	return std::max(gap, ms - last);
}

// A password of two words, quoted or not, opens the console and never
// shows in the log; the operator's commands at five a second all run, and
// through a guess flood from 248 other addresses one gets through at least
// every two seconds.
TEST_F(FloodUdp, TheOperatorKeepsTheRemoteConsole)
{
	const std::string password = "open sesame";
	Start(password);
	UdpClient op(30), guesser(31);
	EXPECT_EQ(op.Ask(port, "rcon \"open sesame\" echo quoted", 3, 1000), "print\nquoted\n");
	EXPECT_EQ(op.Ask(port, "rcon open sesame echo plain", 3, 1000), "print\nplain\n");
	EXPECT_EQ(guesser.Ask(port, "rcon \"open\" sesame echo no", 3, 1000), "print\nBad rconpassword.\n");
	EXPECT_EQ(guesser.Ask(port, "rcon shut sesame echo no", 3, 1000), "print\nBad rconpassword.\n");

	std::vector<int> quiet = OperatorCommands(op, password, 6000);
	EXPECT_EQ(quiet.size(), 30u) << "five a second, every one";

	const int addresses = 248, rate = kEmulated ? 250 : 1000;
	Flood flood(port, rate, [](long k) { return FloodAddress(k % addresses); },
		[](long k) { return test_support::OobPacket("rcon guess" + std::to_string(k) + " echo pwned"); });
	std::this_thread::sleep_for(std::chrono::milliseconds(1000));
	std::vector<int> flooded = OperatorCommands(op, "\"" + password + "\"", 8000);
	flood.Stop();
	EXPECT_GT(flood.sent.load(), rate * 8);
	EXPECT_GE(flooded.size(), 4u);
	EXPECT_LE(LargestGap(flooded, 8000), 2000 + 400) << flooded.size() << " of 40 answered";

	// The shared limit refills before the quit comes from a new address.
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));
	StopServer();
	EXPECT_EQ(run.exitCode, 0);
	EXPECT_EQ(run.output.find("sesame"), std::string::npos) << run.output.substr(0, 4000);
	EXPECT_NE(run.output.find("Bad rcon from 127.0.0.33: ********"), std::string::npos);
}

// Four players, each with a move every 20 ms: the share of their
// snapshots that ran no new command of theirs (the server read none of
// their packets for a whole snapshot), over `ms`.
double StaleShare(std::vector<std::unique_ptr<PlayClient>> &players, int ms, double *worst)
{
	std::vector<size_t> from;
	for (auto &p : players)
		from.push_back(p->snapshotCommandTimes.size());
	PlayFor(players, ms, UserCommand{}, -1, 20);
	int stale = 0, all = 0;
	*worst = 0;
	for (size_t i = 0; i < players.size(); i++) {
		const std::vector<int> &t = players[i]->snapshotCommandTimes;
		int mine = 0, mineAll = 0;
		for (size_t k = std::max<size_t>(from[i], 1); k < t.size(); k++, mineAll++)
			mine += t[k] == t[k - 1];
		stale += mine;
		all += mineAll;
		if (mineAll)
			*worst = std::max(*worst, double(mine) / mineAll);
	}
	return all ? double(stale) / all : 1.0;
}

std::vector<std::unique_ptr<PlayClient>> JoinPlayers(int port, int count, int first)
{
	std::vector<std::unique_ptr<PlayClient>> players;
	for (int i = 0; i < count; i++) {
		players.push_back(std::make_unique<PlayClient>(first + i, port));
		EXPECT_EQ(players.back()->Connect("player" + std::to_string(i), 7000 + i, i % 2 == 1,
			          "\\rate\\25000\\snaps\\20"),
			"");
	}
	PlayFor(players, 1000, UserCommand{});
	for (auto &p : players)
		EXPECT_TRUE(p->gamestateReceived);
	return players;
}

// 20,000 connect requests a second from 2,500 addresses, each 1,400 bytes
// that would decode to 11,009 characters: each is refused before it is
// decoded, and the players' packets are all read in time.
TEST_F(FloodUdp, CostlyConnectRequestsLeaveThePlayersCommands)
{
	Start("costly-secret");
	std::vector<std::unique_ptr<PlayClient>> players = JoinPlayers(port, 4, 40);
	double worstQuiet = 0, worstFlooded = 0;
	double quiet = StaleShare(players, 3000, &worstQuiet);

	std::vector<byte> costly = test_support::OobPacket("connect \"\\name\\" + std::string(11001, 'x') + "\"");
	ASSERT_GT(costly.size(), 1300u);
	ASSERT_LT(costly.size(), 1500u);
	const int rate = kEmulated ? 2000 : 20000;
	Flood flood(port, rate, [](long k) { return FloodAddress(k % 2500); }, [&](long) { return costly; });
	PlayFor(players, 500, UserCommand{}, -1, 20);
	double flooded = StaleShare(players, 4000, &worstFlooded);
	flood.Stop();
	EXPECT_GT(flood.sent.load(), long(rate) * 4);
	EXPECT_LE(flooded, quiet + 0.05) << "quiet " << quiet << ", flooded " << flooded << ", worst player " << worstFlooded
	                         << " under " << flood.sent.load() << " packets";
	for (auto &p : players) {
		EXPECT_EQ(p->disconnectReason, "");
		EXPECT_EQ(p->parseErrors, 0) << p->lastError;
	}
	EXPECT_EQ(flood.replyBytes.load(), 0) << "a refused request gets no answer";
}

// Challenges answered to `asker` of 30 asked at once.
int ChallengesAnswered(const UdpClient &asker, int port)
{
	for (int i = 0; i < 30; i++)
		asker.SendText(port, "getchallenge " + std::to_string(i) + " Drune3Vale");
	int answered = 0;
	for (const std::string &r : asker.ReceiveAll(300))
		answered += r.rfind("challengeResponse", 0) == 0;
	return answered;
}

// An address spends its budget, then 17,000 other addresses send one
// request each, more than the pool of buckets holds: the address comes
// back to the refill of the time gone by, not a fresh budget, and a
// newcomer still joins.
TEST_F(FloodUdp, TrafficFromOtherAddressesGivesNoFreshBudget)
{
	Start("budget-secret");
	UdpClient spender(50);
	EXPECT_GE(ChallengesAnswered(spender, port), 9);
	auto spent = std::chrono::steady_clock::now();

	const long others = 17000;
	const int rate = kEmulated ? 3000 : 10000;
	{
		std::atomic<bool> done{false};
		Flood flood(port, rate, [&](long k) {
			if (k >= others)
				done = true;
			return FloodAddress(k % others);
		}, [](long) { return test_support::OobPacket("getchallenge 9 Drune3Vale"); });
		while (!done)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	std::this_thread::sleep_for(std::chrono::milliseconds(300));   // the shared limit refills
	int back = ChallengesAnswered(spender, port);
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - spent).count();
	EXPECT_LE(back, int(seconds) + 2) << "one a second for " << seconds << " s, not a fresh ten";

	PlayClient newcomer(51, port);
	EXPECT_EQ(newcomer.Connect("newcomer", 7100, false), "");
}

// One address opens connection after connection and never plays: it
// holds three slots at most (the default), a newcomer takes a free one
// meanwhile, and once the join time-out has gone by its slots are free
// for newcomers again; the players who play keep theirs.
TEST_F(FloodUdp, OneAddressHoldsNoMoreSlotsThanItMayAndNoneForLong)
{
	Start("slots-secret", {"+set", "sv_maxclients", "6", "+set", "sv_joinTimeout", "4"});
	std::vector<std::unique_ptr<PlayClient>> players = JoinPlayers(port, 2, 60);
	std::vector<std::unique_ptr<PlayClient>> holders;
	std::vector<std::string> held;
	for (int i = 0; i < 5; i++) {
		holders.push_back(std::make_unique<PlayClient>(62, port));   // one address, a new port each time
		held.push_back(holders.back()->Connect("holder" + std::to_string(i), 7200 + i, false));
		PlayFor(players, 300, UserCommand{});
	}
	auto heldAt = std::chrono::steady_clock::now();
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(held[size_t(i)], "") << i;
	for (int i = 3; i < 5; i++)
		EXPECT_EQ(held[size_t(i)], "connect refused: print\nToo many connections from your address.\n") << i;

	std::vector<std::unique_ptr<PlayClient>> newcomers;
	std::vector<std::string> joined;
	for (int i = 0; i < 4; i++)
		newcomers.push_back(std::make_unique<PlayClient>(63 + i, port));
	joined.push_back(newcomers[0]->Connect("early", 7300, false));
	EXPECT_EQ(joined[0], "") << "the slot the holder could not take";
	joined.push_back(newcomers[1]->Connect("late1", 7301, false));
	EXPECT_EQ(joined[1], "connect refused: print\nServer is full.\n");

	// The holders' slots free once the time-out has passed.
	std::vector<std::unique_ptr<PlayClient>> playing;
	for (auto &p : players)
		playing.push_back(std::move(p));
	playing.push_back(std::move(newcomers[0]));
	while (std::chrono::steady_clock::now() - heldAt < std::chrono::milliseconds(4000 + 1500))
		PlayFor(playing, 200, UserCommand{});
	int late = 0;
	for (int i = 1; i < 4; i++) {
		std::string r = newcomers[size_t(i)]->Connect("late" + std::to_string(i), 7301 + i, false);
		late += r.empty();
		EXPECT_EQ(r, "") << i;
	}
	EXPECT_EQ(late, 3);
	PlayFor(playing, 500, UserCommand{});
	for (auto &p : playing) {
		EXPECT_EQ(p->disconnectReason, "") << "a player in the game keeps its slot";
		EXPECT_GT(p->snapshotsDecoded, 10);
	}
	StopServer();
	EXPECT_NE(run.output.find("did not enter the game in time"), std::string::npos);
}

// A legacy datagram carries no check word: here forged ones with the
// player's channel port number and blind sequences far ahead, first from
// its own address and port, then from another port, then from another
// port all through a pause of the player. The stream stays the player's,
// its commands run and the forger hears nothing.
TEST_F(FloodUdp, ALegacyStreamKeepsToItsSequenceWindowAndItsPort)
{
	Start("legacy-secret");
	std::vector<std::unique_ptr<PlayClient>> players;
	players.push_back(std::make_unique<PlayClient>(70, port));
	PlayClient &c = *players[0];
	ASSERT_EQ(c.Connect("legacy", 7400, true, "\\rate\\25000\\snaps\\20"), "");
	PlayFor(players, 1000, UserCommand{});
	ASSERT_TRUE(c.gamestateReceived) << run.output;
	auto forged = [&](int sequence) {
		std::vector<byte> buf(64);
		msg_t msg;
		MSG_InitOOB(&msg, buf.data(), int(buf.size()));
		MSG_WriteLong(&msg, sequence);
		MSG_WriteShort(&msg, 7400);
		for (int i = 0; i < 8; i++)
			MSG_WriteByte(&msg, 0);
		buf.resize(size_t(msg.size));
		return buf;
	};
	auto keepsPlaying = [&](const char *after) {
		int snapshots = c.snapshotsDecoded, commandTime = c.latest.ps.commandTime;
		PlayFor(players, 1500, UserCommand{});
		EXPECT_GT(c.snapshotsDecoded, snapshots + 10) << after;
		EXPECT_GT(c.latest.ps.commandTime, commandTime) << after << ": the player's commands run";
		EXPECT_EQ(c.disconnectReason, "") << after;
	};

	c.udp.Send(port, forged(c.nextSequence + 100000));
	keepsPlaying("a forgery from the player's own port");
	UdpClient forger(70);   // the same address, another port
	forger.Send(port, forged(c.nextSequence + 100001));
	keepsPlaying("a forgery from another port");

	auto pauseEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
	for (int k = 0; std::chrono::steady_clock::now() < pauseEnd; k++) {
		forger.Send(port, forged(c.nextSequence + 40 + 997 * k));
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	c.Pump(0);
	keepsPlaying("forgeries from another port through a pause");

	UdpClient asker(71);
	std::string status = asker.Ask(port, "getstatus", 3);
	EXPECT_EQ(status.find(" 999 \"legacy\""), std::string::npos) << status;
	EXPECT_NE(status.find("\"legacy\""), std::string::npos) << status;
	EXPECT_TRUE(forger.ReceiveAll(100).empty()) << "nothing went to the forger";
}

// A status flood from 249 addresses, each within its own limit: the info
// queries of 24 server browsers, one every 200 ms, are all answered.
TEST_F(FloodUdp, AStatusFloodLeavesTheBrowsersAnswered)
{
	Start("status-secret");
	const int rate = kEmulated ? 500 : 2000;
	Flood flood(port, rate, [](long k) { return FloodAddress(k % 249); },
		[](long) { return test_support::OobPacket("getstatus x"); });
	std::this_thread::sleep_for(std::chrono::milliseconds(1500));   // past every sender's first burst
	std::vector<std::unique_ptr<UdpClient>> browsers;
	for (int i = 0; i < 24; i++) {
		browsers.push_back(std::make_unique<UdpClient>(80 + i));
		browsers.back()->SendText(port, "getinfo q" + std::to_string(i));
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
	}
	int answered = 0;
	for (int i = 0; i < 24; i++) {
		bool got = false;
		for (const std::string &reply : browsers[size_t(i)]->ReceiveAll(i ? 50 : 1000))
			got |= reply.rfind("infoResponse\n", 0) == 0 &&
			       Info_ValueForKey(reply.c_str() + 13, "challenge") == "q" + std::to_string(i);
		answered += got;
	}
	flood.Stop();
	EXPECT_GT(flood.sent.load(), rate);
	EXPECT_GT(flood.replyBytes.load(), 0) << "the flood got some answers";
	EXPECT_GE(answered, 23) << "of 24 browser queries";
}

// Challenge floods that keep every address under its own limit: 2,500
// addresses at 2,000 a second, 16,000 at 8,000, and a new address for every
// request at 10,000. Asking for a challenge stores nothing, so the flood
// takes no newcomer's place: four newcomers each join within 5 s, with the
// replies held to their default byte rate (the two larger floods ask for
// more than it, so some of every sender's requests go unanswered, a
// newcomer's too, and its next try gets through).
struct ChallengeFloodCase {
	const char *name;
	long addresses;       // 0: a new one each time
	int perSecond;
};

class ChallengeFloodUdp : public FloodUdp, public ::testing::WithParamInterface<ChallengeFloodCase> {};

TEST_P(ChallengeFloodUdp, NewcomersJoinWithinFiveSeconds)
{
	const ChallengeFloodCase &c = GetParam();
	Start("challenge-secret");
	const int rate = kEmulated ? c.perSecond / 10 : c.perSecond;
	const long addresses = c.addresses;
	Flood flood(port, rate, [addresses](long k) { return FloodAddress(addresses ? k % addresses : k); },
		[](long k) { return test_support::OobPacket("getchallenge " + std::to_string(k) + " Drune3Vale"); });
	// past every sender's first burst, and past the reply budget's first
	// second, so the larger floods meet its limit
	std::this_thread::sleep_for(std::chrono::milliseconds(3000));
	int joined = 0;
	for (int i = 0; i < 4; i++) {
		PlayClient newcomer(90 + i, port);
		auto start = std::chrono::steady_clock::now();
		std::string result = newcomer.Connect("newcomer" + std::to_string(i), 7300 + i, i % 2 == 1);
		double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		EXPECT_EQ(result, "") << "newcomer " << i;
		EXPECT_LT(took, 5.0) << "newcomer " << i;
		joined += result.empty() && took < 5.0;
	}
	flood.Stop();
	// A reply is 4 bytes and "challengeResponse N K 71": about 40 bytes.
	long answered = flood.replyBytes.load() / 40;
	std::printf("%s: %ld sent, about %ld answered, %d of 4 joined\n", c.name, flood.sent.load(), answered, joined);
	EXPECT_GT(flood.sent.load(), long(rate));
	EXPECT_EQ(joined, 4);
}

INSTANTIATE_TEST_SUITE_P(Floods, ChallengeFloodUdp,
	::testing::Values(ChallengeFloodCase{"addresses2500", 2500, 2000}, ChallengeFloodCase{"addresses16000", 16000, 8000},
		ChallengeFloodCase{"everNew", 0, 10000}),
	[](const ::testing::TestParamInfo<ChallengeFloodCase> &info) { return std::string(info.param.name); });

// A flood of challenge, info and status requests from ever-new addresses
// asks for far more than sv_oobReplyRate: what comes back to all of them
// together keeps to that many bytes a second.
TEST_F(FloodUdp, RepliesToAFloodKeepToTheirByteRate)
{
	const int limit = 20000;
	Start("reply-secret", {"+set", "sv_oobReplyRate", std::to_string(limit)});
	const int rate = kEmulated ? 1000 : 10000;
	auto start = std::chrono::steady_clock::now();
	Flood flood(port, rate, [](long k) { return FloodAddress(k); }, [](long k) {
		const char *asks[] = {"getchallenge 1 Drune3Vale", "getinfo x", "getstatus x"};
		return test_support::OobPacket(asks[k % 3]);
	});
	std::this_thread::sleep_for(std::chrono::seconds(4));
	flood.Stop();
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	long bytes = flood.replyBytes.load();
	std::printf("%ld requests, %ld reply bytes in %.1f s (limit %d a second)\n", flood.sent.load(), bytes, seconds,
		limit);
	EXPECT_GT(flood.sent.load(), long(rate) * 2);
	// The first second's worth, then the rate.
	EXPECT_LE(bytes, long(limit * (seconds + 1)));
	EXPECT_GT(bytes, 0) << "the flood got some answers";
}

} // namespace
} // namespace sv_test
