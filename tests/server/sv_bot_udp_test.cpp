// The sample game's bot, end to end over real UDP: a dedicated server on the
// bot map, a test client that plays, and the bot added through the remote
// console once the client sees the world. Within 30 s of server time the
// client sees the bot's entity leave its spawn point and reach the health
// item, the item leave its snapshots and the pickup told to every client.
// The first run computes the area file's routes and writes it to the home
// folder; a second run on the same folder is ready at its first frame.
// On fixture maps built here: a map with only a player start puts the bot
// there; on a map whose second item stands on a platform that only a jump
// pad reaches, the bot takes the near item first, then chooses the other
// one, rides the pad and takes that one too; a map with no spawn point at
// all refuses the bot.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>

#include "server/sv_fixture.h"
#include "server/sv_play.h"
#include "tools/tools.h"

namespace sv_test {
namespace {

constexpr const char *kOperatorPassword = "bot-test-secret-3";
constexpr float kSpawn[3] = {64, 256, 24};
constexpr float kItem[2] = {1100, 256};
constexpr int kItemEntity = 63;
constexpr const char *kPickup = "print \"Rusty picked up the Health\n\"";
constexpr const char *kEntered = "print \"Rusty entered the game\n\"";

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

// A map and its area file from their text descriptions, into the server's
// home, as the game reads them loose (sv_pure 0).
void WriteFixtureMap(const std::string &home, const std::string &name, const std::string &mapText,
	const std::string &aasText)
{
	kvjw_tools::MapDesc map;
	std::string error;
	ASSERT_TRUE(kvjw_tools::ParseMapDesc(mapText, &map, &error)) << error;
	std::vector<uint8_t> bsp = kvjw_tools::BuildMap(map);
	kvjw_tools::AasFileDesc aas;
	ASSERT_TRUE(kvjw_tools::ParseAasDesc(aasText, &aas, &error)) << error;
	aas.checksum = kvjw_tools::MapChecksum(bsp);
	std::filesystem::create_directories(home + "/demojw/maps");
	ASSERT_TRUE(kvjw_tools::WriteWholeFile(home + "/demojw/maps/" + name + ".bsp", bsp));
	ASSERT_TRUE(kvjw_tools::WriteWholeFile(home + "/demojw/maps/" + name + ".aas", kvjw_tools::BuildAasFile(aas)));
}

// A closed room x 256..768, y 256..768, floor z 0, with only a player start
// and one health item.
const char *const kStartRoom = R"(
shader textures/demojw/wall 0 1
shader textures/demojw/floor 0 1
brush 240 240 -16 784 784 0 1
brush 240 240 256 784 784 272 0
brush 240 240 0 256 784 256 0
brush 768 240 0 784 784 256 0
brush 256 240 0 768 256 256 0
brush 256 768 0 768 784 256 0
entity {
entity "classname" "worldspawn"
entity }
entity {
entity "classname" "info_player_start"
entity "origin" "320 512 24"
entity }
entity {
entity "classname" "item_health"
entity "origin" "700 512 24"
entity }
)";
// (Two areas: the bot's routes start from an area with a way out.)
const char *const kStartRoomAreas = R"(
version 5
area 272 272 24 512 752 224 flags 1 presence 6
area 512 272 24 752 752 224 flags 1 presence 6
)";

// A room x 0..1280, y 0..512, floor z 0, its ceiling at 256; a platform
// x 768..1216, y 128..384 with its top at z 128, too high to climb or jump
// to; a jump pad (a trigger of inline model 1) on the floor at x 384..448,
// y 224..288 that throws at a target over the platform. The spawn point is
// in the west, one item on the floor near it, the other on the platform.
const char *const kPadRoom = R"(
shader textures/demojw/wall 0 1
shader textures/demojw/floor 0 1
shader textures/demojw/pad 0 1073741824
brush -16 -16 -16 1296 528 0 1
brush -16 -16 256 1296 528 272 0
brush -16 -16 0 0 528 256 0
brush 1280 -16 0 1296 528 256 0
brush 0 -16 0 1280 0 256 0
brush 0 512 0 1280 528 256 0
brush 768 128 0 1216 384 128 1
brush 384 224 0 448 288 16 2 1
entity {
entity "classname" "worldspawn"
entity }
entity {
entity "classname" "info_player_deathmatch"
entity "origin" "64 256 24"
entity }
entity {
entity "classname" "item_health"
entity "origin" "200 100 24"
entity }
entity {
entity "classname" "item_health"
entity "origin" "1000 256 152"
entity }
entity {
entity "classname" "trigger_push"
entity "model" "*1"
entity "target" "padtop"
entity }
entity {
entity "classname" "target_position"
entity "targetname" "padtop"
entity "origin" "896 256 160"
entity }
)";
// Where a standing player's origin may be, in boxes the tree can split:
// the floor around the pad's area (jump-pad contents) and around the
// platform, and the platform's top (a box stands on it 16 over its edge).
const char *const kPadRoomAreas = R"(
version 5
area 16 16 24 384 496 224 flags 1 presence 6
area 384 16 24 448 224 224 flags 1 presence 6
area 384 224 24 448 288 224 contents 128 flags 1 presence 6
area 384 288 24 448 496 224 flags 1 presence 6
area 448 16 24 752 496 224 flags 1 presence 6
area 752 16 24 1232 112 224 flags 1 presence 6
area 752 400 24 1232 496 224 flags 1 presence 6
area 1232 16 24 1264 496 224 flags 1 presence 6
area 752 112 152 1232 400 224 flags 1 presence 6
)";

// What the client saw of the bot and of the items on a fixture map.
struct FixtureWatch {
	bool sawBot = false;
	float firstBotAt[3] = {0, 0, 0};
	float highestBotZ = -1e9f;
	float lastBotAt[3] = {0, 0, 0};
	std::vector<bool> itemSeen, itemGone;
	std::vector<int> goneTime;
	int pickups = 0;
	bool entered = false;
	std::string status;
};

class BotFixtureUdp : public ServerProcessTest {
protected:
	static void SetUpTestSuite() { StartEngine(); }

	void LaunchMap(const std::string &map)
	{
		std::vector<std::string> args = test_support::SampleServerArgs(home, port, "1", kOperatorPassword,
			{"+set", "sv_fps", "20", "+set", "sv_pure", "0"});
		args.back() = map;
		Launch(args, kOperatorPassword);
	}

	// Connects, adds the bot once a snapshot came, then watches items
	// 63, 62, ... (`items` of them) until all left the world or
	// `serverMs` of server time went by.
	FixtureWatch Watch(int items, int serverMs)
	{
		FixtureWatch w;
		w.itemSeen.assign(size_t(items), false);
		w.itemGone.assign(size_t(items), false);
		w.goneTime.assign(size_t(items), -1);
		PlayClient c(44, port);
		EXPECT_EQ(c.Connect("watcher", 4242, false, "\\rate\\25000\\snaps\\20"), "");
		bool added = false;
		int seenSnapshots = 0, seenCommands = 0, firstTime = -1;
		auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
		while (std::chrono::steady_clock::now() < deadline) {
			c.SendMove(1, UserCommand{});
			c.Pump(50);
			for (; seenCommands < c.serverCommandSequence; seenCommands++) {
				const std::string &text = c.serverCommands[size_t((seenCommands + 1) & (MAX_RELIABLE_COMMANDS - 1))];
				w.pickups += text == kPickup;
				w.entered |= text == kEntered;
			}
			if (!c.latest.valid || c.snapshotsDecoded == seenSnapshots)
				continue;
			seenSnapshots = c.snapshotsDecoded;
			const PlaySnapshot &s = c.latest;
			if (firstTime < 0)
				firstTime = s.serverTime;
			if (!added) {
				UdpClient op(45);
				w.status = op.Ask(port, std::string("rcon ") + kOperatorPassword + " addbot", 5, 2000);
				added = true;
			}
			std::vector<bool> here(size_t(items), false);
			for (const EntityState &e : s.entities) {
				int item = kItemEntity - e.number;
				if (item >= 0 && item < items) {
					here[size_t(item)] = true;
				} else if (e.number != c.clientNum && e.number < kItemEntity) {
					if (!w.sawBot)
						memcpy(w.firstBotAt, e.pos.trBase, sizeof(w.firstBotAt));
					w.sawBot = true;
					w.highestBotZ = std::max(w.highestBotZ, e.pos.trBase[2]);
					memcpy(w.lastBotAt, e.pos.trBase, sizeof(w.lastBotAt));
				}
			}
			bool allGone = true;
			for (size_t i = 0; i < size_t(items); i++) {
				if (here[i])
					w.itemSeen[i] = true;
				else if (w.itemSeen[i] && !w.itemGone[i]) {
					w.itemGone[i] = true;
					w.goneTime[i] = s.serverTime;
				}
				allGone = allGone && w.itemGone[i];
			}
			if (s.serverTime - firstTime > serverMs || (allGone && w.pickups == items))
				break;
		}
		EXPECT_EQ(c.parseErrors, 0) << c.lastError;
		return w;
	}

	std::string Status()
	{
		UdpClient op(46);
		return op.Ask(port, std::string("rcon ") + kOperatorPassword + " status", 5, 2000);
	}
};

TEST_F(BotFixtureUdp, OnAMapWithOnlyAPlayerStartTheBotStartsThereAndIsNamed)
{
	Prepare("server-bot-start");
	WriteFixtureMap(home, "startroom", kStartRoom, kStartRoomAreas);
	LaunchMap("startroom");
	FixtureWatch w = Watch(1, 30000);
	std::string status = Status();
	StopServer();
	ASSERT_TRUE(w.sawBot) << run.output;
	EXPECT_LT(std::hypot(w.firstBotAt[0] - 320, w.firstBotAt[1] - 512), 8)
		<< "first seen at " << w.firstBotAt[0] << " " << w.firstBotAt[1];
	EXPECT_NEAR(w.firstBotAt[2], 24, 2);
	EXPECT_TRUE(w.entered) << "every client is told the bot's name";
	EXPECT_TRUE(w.itemGone[0]) << run.output;
	EXPECT_EQ(w.pickups, 1);
	// the operator's status lists the bot by its name
	EXPECT_NE(status.find(" Rusty"), std::string::npos) << status;
}

TEST_F(BotFixtureUdp, TheBotTakesTheNearItemThenRidesTheJumpPadToTheOther)
{
	Prepare("server-bot-pad");
	WriteFixtureMap(home, "padroom", kPadRoom, kPadRoomAreas);
	LaunchMap("padroom");
	FixtureWatch w = Watch(2, 60000);
	StopServer();
	EXPECT_NE(run.output.find("found a trigger_push with velocity"), std::string::npos) << run.output;
	ASSERT_TRUE(w.sawBot) << run.output;
	ASSERT_TRUE(w.itemSeen[0] && w.itemSeen[1]);
	ASSERT_TRUE(w.itemGone[0] && w.itemGone[1]) << "highest the bot got: " << w.highestBotZ << ", last at "
		<< w.lastBotAt[0] << " " << w.lastBotAt[1] << " " << w.lastBotAt[2] << "\n" << run.output;
	EXPECT_EQ(w.pickups, 2);
	// the level items come newest first: entity 63 is the platform's item,
	// 62 the one on the floor, which is nearer and goes first
	EXPECT_LT(w.goneTime[1], w.goneTime[0]);
	EXPECT_GT(w.highestBotZ, 150) << "on the platform";
}

// The name comes from the setting; a map without any spawn point refuses
// the bot with a message that says why, and takes no slot.
TEST_F(BotFixtureUdp, TheNameIsASettingAndAMapWithoutSpawnPointsRefusesTheBot)
{
	Prepare("server-bot-nospawn");
	std::string room = kStartRoom;
	room.replace(room.find("info_player_start"), 17, "info_notanything");
	WriteFixtureMap(home, "nospawn", room, kStartRoomAreas);
	std::vector<std::string> args = test_support::SampleServerArgs(home, port, "1", kOperatorPassword,
		{"+set", "sv_pure", "0", "+set", "g_botname", "Pebbles"});
	args.back() = "nospawn";
	Launch(args, kOperatorPassword);
	UdpClient op(47);
	std::string reply = op.Ask(port, std::string("rcon ") + kOperatorPassword + " addbot", 5, 2000);
	EXPECT_NE(reply.find("demojw: no info_player_deathmatch or info_player_start: the bot cannot enter\n"),
		std::string::npos) << reply;
	std::string status = Status();
	EXPECT_EQ(status.find("Pebbles"), std::string::npos) << status;
	StopServer();

	WriteFixtureMap(home, "startroom", kStartRoom, kStartRoomAreas);
	args.back() = "startroom";
	Launch(args, kOperatorPassword);
	op.Ask(port, std::string("rcon ") + kOperatorPassword + " addbot", 5, 2000);
	status = Status();
	StopServer();
	EXPECT_NE(status.find(" Pebbles"), std::string::npos) << status;
}

} // namespace
} // namespace sv_test
