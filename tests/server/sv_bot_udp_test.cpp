// The sample game's bot, end to end over real UDP: a dedicated server on the
// bot map, a test client that plays, and the bot added through the remote
// console once the client sees the world. Within 30 s of server time the
// client sees the bot's entity leave its spawn point and reach the health
// item, the item leave its snapshots and the pickup told to every client.
// The first run computes the area file's routes and writes it to the home
// folder; a second run on the same folder is ready at its first frame.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>

#include "server/sv_fixture.h"
#include "server/sv_play.h"

namespace sv_test {
namespace {

constexpr const char *kOperatorPassword = "bot-test-secret-3";
constexpr float kSpawn[3] = {64, 256, 24};
constexpr float kItem[2] = {1100, 256};
constexpr int kItemEntity = 63;
constexpr const char *kPickup = "print \"The bot picked up the Health\n\"";

float Horizontal(const float *a, const float *b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// What the client saw of the bot and the item in one run.
struct BotWatch {
	int botNumber = -1;
	int firstServerTime = -1;
	bool sawBotAtSpawn = false, sawBotAway = false, sawBotAtItem = false;
	int botAtItemTime = -1;
	bool sawItem = false, itemGone = false;
	int itemGoneTime = -1;
	bool pickupPrinted = false;
	int pickupTime = -1;
};

class BotUdp : public ServerProcessTest {
protected:
	static void SetUpTestSuite() { StartEngine(); }

	void LaunchBotMap()
	{
		std::vector<std::string> args = test_support::SampleServerArgs(home, port, "1", kOperatorPassword,
			{"+set", "sv_fps", "20", "+set", "sv_pure", "0"});
		args.back() = "botroom";
		Launch(args, kOperatorPassword);
	}

	// Connects, adds the bot once a snapshot came, then watches for up to
	// 30 s of server time or until everything was seen.
	BotWatch Watch()
	{
		BotWatch w;
		std::vector<std::unique_ptr<PlayClient>> clients;
		clients.push_back(std::make_unique<PlayClient>(41, port));
		PlayClient &c = *clients[0];
		EXPECT_EQ(c.Connect("watcher", 4141, false, "\\rate\\25000\\snaps\\20"), "");
		bool added = false;
		int seenSnapshots = 0, seenCommands = 0;
		// Wall time is generous: under the PowerPC emulator a server second
		// takes several.
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		while (std::chrono::steady_clock::now() < deadline) {
			c.SendMove(1, UserCommand{});
			c.Pump(50);
			for (; seenCommands < c.serverCommandSequence; seenCommands++) {
				if (c.serverCommands[size_t((seenCommands + 1) & (MAX_RELIABLE_COMMANDS - 1))] == kPickup &&
					!w.pickupPrinted) {
					w.pickupPrinted = true;
					w.pickupTime = c.latest.serverTime;
				}
			}
			if (!c.latest.valid || c.snapshotsDecoded == seenSnapshots)
				continue;
			seenSnapshots = c.snapshotsDecoded;
			const PlaySnapshot &s = c.latest;
			if (w.firstServerTime < 0)
				w.firstServerTime = s.serverTime;
			if (!added) {
				UdpClient op(42);
				op.SendText(port, std::string("rcon ") + kOperatorPassword + " addbot");
				added = true;
			}
			bool item = false;
			for (const EntityState &e : s.entities) {
				if (e.number == kItemEntity) {
					item = true;
				} else if (e.number != c.clientNum && e.number < kItemEntity) {
					w.botNumber = e.number;
					const float *at = e.pos.trBase;
					if (Horizontal(at, kSpawn) < 8)
						w.sawBotAtSpawn = true;
					else if (Horizontal(at, kSpawn) > 64)
						w.sawBotAway = true;
					if (Horizontal(at, kItem) < 30 && !w.sawBotAtItem) {
						w.sawBotAtItem = true;
						w.botAtItemTime = s.serverTime;
					}
				}
			}
			if (item)
				w.sawItem = true;
			else if (w.sawItem && !w.itemGone) {
				w.itemGone = true;
				w.itemGoneTime = s.serverTime;
			}
			if (s.serverTime - w.firstServerTime > 30000 || (w.itemGone && w.pickupPrinted && w.sawBotAtItem))
				break;
		}
		EXPECT_EQ(c.parseErrors, 0) << c.lastError;
		return w;
	}

	void ExpectTheBotTookTheItem(const BotWatch &w)
	{
		EXPECT_GE(w.botNumber, 0) << "the bot's entity is in the snapshots\n" << run.output;
		EXPECT_TRUE(w.sawBotAtSpawn) << "first at its spawn point";
		EXPECT_TRUE(w.sawBotAway) << "then away from it";
		EXPECT_TRUE(w.sawItem) << "the item is in the world first";
		ASSERT_TRUE(w.sawBotAtItem) << "the bot reached the item";
		ASSERT_TRUE(w.itemGone) << "the item left the snapshots";
		ASSERT_TRUE(w.pickupPrinted) << "and every client was told";
		EXPECT_LE(w.itemGoneTime - w.firstServerTime, 30000);
		EXPECT_LE(w.pickupTime - w.firstServerTime, 30000);
		EXPECT_GE(w.itemGoneTime, w.botAtItemTime);
	}
};

TEST_F(BotUdp, TheBotWalksToTheItemAndTakesItThenTheSavedAreaFileIsReadyAtOnce)
{
	Prepare("server-bot");
	LaunchBotMap();
	BotWatch first = Watch();
	StopServer();
	ExpectTheBotTookTheItem(first);
	EXPECT_NE(run.output.find("writing maps/botroom.aas"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("demojw: bot navigation ready\n"), std::string::npos) << run.output;
	EXPECT_TRUE(std::filesystem::exists(home + "/demojw/maps/botroom.aas"));

	LaunchBotMap();
	BotWatch second = Watch();
	StopServer();
	ExpectTheBotTookTheItem(second);
	EXPECT_EQ(run.output.find("calculating reachability"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("demojw: bot navigation ready at the first frame\n"), std::string::npos) << run.output;
	EXPECT_EQ(run.exitCode, 0);
}

// A player who walks along +x from the spawn point goes through the
// corridor and up its 16-unit step into the second room, and stands on that
// room's floor (16 high) there, its origin 24 over it.
TEST_F(BotUdp, APlayerWalksUpTheStepIntoTheSecondRoom)
{
	Prepare("server-step");
	LaunchBotMap();
	PlayClient c(44, port);
	ASSERT_EQ(c.Connect("walker", 4444, false, "\\rate\\25000\\snaps\\20"), "");
	UserCommand forward = {};
	forward.forwardMove = 127;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
	float origin[3] = {};
	while (std::chrono::steady_clock::now() < deadline && origin[0] < 1000) {
		// in the level's time: the module moves a player by the time between commands
		c.commandTime = std::max(c.commandTime, c.latest.serverTime);
		c.SendMove(1, forward);
		c.Pump(50);
		if (c.latest.valid)
			memcpy(origin, c.latest.ps.origin, sizeof(origin));
	}
	StopServer();
	EXPECT_GE(origin[0], 1000) << "x " << origin[0] << ", z " << origin[2];
	EXPECT_NEAR(origin[2], 40, 0.25) << "the trace keeps its eighth of a unit off the floor";
	EXPECT_FLOAT_EQ(origin[1], 256);
}

// On the plain sample map (no area file) the command is the module's but
// there is no bot to add, and the library is never set up.
TEST_F(BotUdp, AMapWithoutAnAreaFileHasNoBots)
{
	Prepare("server-nobot");
	Launch(test_support::SampleServerArgs(home, port, "1", kOperatorPassword, {"+set", "sv_pure", "0"}),
		kOperatorPassword);
	UdpClient op(43);
	std::string reply = op.Ask(port, std::string("rcon ") + kOperatorPassword + " addbot", 5, 2000);
	EXPECT_NE(reply.find("demojw: this map has no bots\n"), std::string::npos) << reply;
	StopServer();
	EXPECT_EQ(run.output.find("BotLib Initialization"), std::string::npos) << run.output;
}

} // namespace
} // namespace sv_test
