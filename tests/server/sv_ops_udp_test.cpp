// Operator commands against the real executable as a dedicated server over
// real UDP: bans stored by one engine process refuse their addresses in the
// next one, and map_restart keeps playing clients and brings them back to
// the game.
#include <filesystem>
#include <memory>
#include <thread>

#include "server/sv_fixture.h"
#include "server/sv_play.h"

namespace sv_test {
namespace {

constexpr const char *kOperatorPassword = "ops-test-secret-3";

class OperatorUdp : public ServerProcessTest {
protected:
	static void SetUpTestSuite() { StartEngine(); }

	void SetUp() override { Prepare("server-ops"); }

	// A dedicated server on a port of its own over the home directory,
	// which outlives it.
	void StartServer()
	{
		port = FreePort();
		Launch(test_support::SampleServerArgs(home, port, "1", kOperatorPassword, {"+set", "sv_pure", "0", "+set", "sv_timeout", "10"}),
			kOperatorPassword);
	}

	// The remote console's answer to an operator command.
	std::string Operator(const std::string &command)
	{
		UdpClient op(230);
		std::string reply = op.Ask(port, std::string("rcon ") + kOperatorPassword + " " + command, 3, 1000);
		return reply.rfind("print\n", 0) == 0 ? reply.substr(6) : reply;
	}

	// An operator command that answers nothing, sent once (a repeat would
	// run it again).
	void OperatorSend(const std::string &command) const
	{
		UdpClient op(231);
		op.SendText(port, std::string("rcon ") + kOperatorPassword + " " + command);
	}

	std::string BanFile() const { return test_support::ReadText(home + "/demojw/serverbans.dat"); }
};

TEST_F(OperatorUdp, BansSurviveARestartOfTheEngineAndRefuseAtConnect)
{
	StartServer();
	// UdpClient n sits on 127.0.n/250.n%250+2.
	EXPECT_EQ(Operator("banaddr 127.0.0.7"), "Added ban: 127.0.0.7/32\n");
	EXPECT_EQ(Operator("banaddr 127.0.1.0/24"), "Added ban: 127.0.1.0/24\n");
	EXPECT_EQ(Operator("exceptaddr 127.0.1.9"), "Added ban exception: 127.0.1.9/32\n");
	StopServer();
	EXPECT_EQ(run.exitCode, 0) << run.output;
	ASSERT_EQ(BanFile(), "0 127.0.0.7 32\n0 127.0.1.0 24\n1 127.0.1.9 32\n");

	// A new process reads them at its map start, before anyone connects.
	StartServer();
	struct Case {
		int client;
		bool banned;
	};
	for (Case c : {Case{5, true}, Case{253, true}, Case{257, false}, Case{6, false}}) {
		PlayClient player(c.client, port);
		std::string result = player.Connect("p" + std::to_string(c.client), 4000 + c.client, false);
		if (c.banned)
			EXPECT_EQ(result, "connect refused: print\nYou are banned from this server.\n") << player.udp.ip;
		else
			EXPECT_EQ(result, "") << player.udp.ip;
	}

	// The first change adds to what was stored.
	EXPECT_EQ(Operator("banaddr 127.0.2.2"), "Added ban: 127.0.2.2/32\n");
	EXPECT_EQ(BanFile(), "0 127.0.0.7 32\n0 127.0.1.0 24\n1 127.0.1.9 32\n0 127.0.2.2 32\n");
	EXPECT_EQ(Operator("listbans"),
		"Ban #1: 127.0.0.7/32\nBan #2: 127.0.1.0/24\nBan #3: 127.0.2.2/32\nExcept #1: 127.0.1.9/32\n");
	// A number past the bans is refused and the file stays as it is.
	EXPECT_EQ(Operator("bandel 4"), "Error: Invalid ban number given\n");
	EXPECT_EQ(BanFile(), "0 127.0.0.7 32\n0 127.0.1.0 24\n1 127.0.1.9 32\n0 127.0.2.2 32\n");
	StopServer();
	EXPECT_EQ(run.exitCode, 0) << run.output;
}

// What a client learns from the reliable commands: the new server id from
// the system info string, and how many restarts were announced.
struct Follower {
	explicit Follower(PlayClient *c) : client(c) {}
	PlayClient *client;
	int seen = 0;
	int restarts = 0;
	std::string warmup;

	void Follow()
	{
		for (; seen < client->serverCommandSequence; seen++) {
			const std::string &text = client->serverCommands[size_t((seen + 1) & (MAX_RELIABLE_COMMANDS - 1))];
			if (text == "map_restart\n")
				restarts++;
			std::string quoted;
			if (text.rfind("cs 1 \"", 0) == 0)
				quoted = text.substr(6, text.rfind('"') - 6);
			if (!quoted.empty())
				client->serverId = atoi(Info_ValueForKey(quoted.c_str(), "sv_serverid"));
			if (text.rfind("cs 5 \"", 0) == 0)
				warmup = text.substr(6, text.rfind('"') - 6);
		}
	}
};

// Sends a move every 50 ms and reads what comes, for `ms`.
void Play(std::vector<Follower> &players, int ms, const UserCommand &move)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
	while (std::chrono::steady_clock::now() < end) {
		for (Follower &f : players)
			f.client->SendMove(1, move);
		auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
		while (std::chrono::steady_clock::now() < next) {
			int got = 0;
			for (Follower &f : players) {
				got += f.client->Pump(0);
				f.Follow();
			}
			if (!got)
				usleep(2000);
		}
	}
}

TEST_F(OperatorUdp, MapRestartKeepsTheClientsAndBringsThemBackToTheGame)
{
	StartServer();
	PlayClient a(11, port), b(12, port);
	ASSERT_EQ(a.Connect("anna", 5011, false, "\\rate\\25000\\snaps\\20"), "");
	ASSERT_EQ(b.Connect("bert", 5012, true, "\\rate\\25000\\snaps\\20"), "");
	std::vector<Follower> players = {Follower(&a), Follower(&b)};
	UserCommand forward = {};
	forward.forwardMove = 100;
	Play(players, 1500, forward);
	for (Follower &f : players) {
		ASSERT_TRUE(f.client->latest.valid) << run.output;
		ASSERT_EQ(f.client->latest.flags & 2, 0) << "active before the restart";
	}
	int oldId = a.serverId;
	int oldBit = a.latest.flags & 4;

	OperatorSend("map_restart 0");
	Play(players, 1500, forward);
	for (Follower &f : players) {
		PlayClient &c = *f.client;
		SCOPED_TRACE(c.udp.ip);
		EXPECT_EQ(f.restarts, 1);
		EXPECT_NE(c.serverId, oldId);
		EXPECT_EQ(c.gamestates, 1) << "kept without a new gamestate";
		EXPECT_EQ(c.parseErrors, 0) << c.lastError;
		ASSERT_TRUE(c.latest.valid);
		EXPECT_EQ(c.latest.flags & 2, 0) << "active again";
		EXPECT_NE(c.latest.flags & 4, oldBit) << "the snapshots tell of another game";
	}
	// Moves under the new id are taken: the players walk on.
	float x = a.latest.ps.origin[0], y = a.latest.ps.origin[1];
	Play(players, 600, forward);
	EXPECT_TRUE(a.latest.ps.origin[0] != x || a.latest.ps.origin[1] != y);
	std::string status = Operator("status");
	EXPECT_NE(status.find("anna"), std::string::npos) << status;
	EXPECT_NE(status.find("bert"), std::string::npos) << status;
	EXPECT_EQ(status.find("CON"), std::string::npos) << status;
	EXPECT_EQ(status.find("ZMB"), std::string::npos) << status;

	// A delayed restart is announced in configuration string 5 and comes
	// when the level time reaches it.
	int restartId = a.serverId;
	OperatorSend("map_restart 1");
	Play(players, 300, forward);
	EXPECT_FALSE(players[0].warmup.empty());
	EXPECT_EQ(players[0].restarts, 1);
	Play(players, 2000, forward);
	for (Follower &f : players) {
		EXPECT_EQ(f.restarts, 2);
		EXPECT_EQ(f.client->latest.flags & 2, 0);
	}
	EXPECT_NE(a.serverId, restartId);
	StopServer();
	EXPECT_EQ(run.exitCode, 0) << run.output;
}

} // namespace
} // namespace sv_test
