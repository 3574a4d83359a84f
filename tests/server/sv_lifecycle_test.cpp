// Map start, frames, a second map, killserver and shutdown: with the sample
// game, with a module that logs its entry points, and as the executable
// that scripts/run starts.
#include "sv_fixture.h"

#include <cmath>
#include <sstream>

using namespace sv_test;

namespace {

// The entry letters the recording module printed, in order.
std::string EntryLog(const std::string &text)
{
	std::string log;
	std::istringstream in(text);
	std::string line;
	while (std::getline(in, line)) {
		if (line.rfind("entry ", 0) == 0 && line.size() == 7)
			log += line[6];
	}
	return log;
}

std::string Configstring(int index)
{
	char buffer[BIG_INFO_STRING];
	SV_GetConfigstring(index, buffer, sizeof(buffer));
	return buffer;
}

} // namespace

// The sample's players: each begins at the map's spawn point, walks along
// its view at 320 units a second (less for a smaller move), and the room's
// walls and block stop its box; its entity follows it, linked for others'
// snapshots, and leaves the world with the client.
struct SampleMove {
	const char *name;
	float pitch, yaw;
	int forward, right, up;
	int steps;  // commands 50 ms apart
	float x, y, z;  // where it ends
};

const SampleMove kSampleMoves[] = {
	{"forward along +x", 0, 0, 127, 0, 0, 1, 80, 64, 25},
	{"a half move at half speed", 0, 0, 64, 0, 0, 1, 64 + 64 * 320.0f / 127 * 0.05f, 64, 25},
	{"turned a quarter, along +y", 0, 90, 127, 0, 0, 1, 64, 80, 25},
	{"to the right of +x is -y", 0, 0, 0, 127, 0, 1, 64, 48, 25},
	{"up along the world's up", 0, 0, 0, 0, 127, 2, 64, 64, 57},
	{"looking down, onto the floor", 90, 0, 127, 0, 0, 4, 64, 64, 24.125f},
	{"held against the east wall", 0, 0, 127, 0, 0, 100, 496.875f, 64, 25},
	{"slid along the south wall to the corner", 0, -30, 127, 0, 0, 100, 496.875f, 15.125f, 25},
	{"never through the ceiling", -90, 0, 127, 0, 0, 100, 64, 64, 223.875f},
};

int16_t AngleBits(float degrees)
{
	return int16_t(int(std::lround(degrees * 65536.0f / 360.0f)) & 0xffff);
}

TEST_F(ServerTest, SamplePlayersWalkAlongTheirViewAndTheRoomStopsThem)
{
	ASSERT_EQ(StartMap("jwdemo"), "");
	ServerClient *cl = ConnectClient(0, CS_PRIMED);
	const PlayerState *ps = SV_GameClientNum(0);
	const SharedEntity *ent = SV_GentityNum(0);
	for (const SampleMove &m : kSampleMoves) {
		SCOPED_TRACE(m.name);
		SV_ClientEnterWorld(cl, nullptr);
		EXPECT_FLOAT_EQ(ps->origin[0], 64);
		EXPECT_FLOAT_EQ(ps->origin[1], 64);
		EXPECT_FLOAT_EQ(ps->origin[2], 25);
		EXPECT_EQ(ps->clientNum, 0);
		UserCommand cmd{};
		cmd.serverTime = ps->commandTime;
		cmd.angles[0] = AngleBits(m.pitch);
		cmd.angles[1] = AngleBits(m.yaw);
		cmd.forwardMove = int8_t(m.forward);
		cmd.rightMove = int8_t(m.right);
		cmd.upMove = int8_t(m.up);
		for (int i = 0; i < m.steps; i++) {
			cmd.serverTime += 50;
			SV_ClientThink(cl, &cmd);
			// the box never overlaps the block in the middle or leaves the room
			const float *o = ps->origin;
			EXPECT_FALSE(o[0] > 209 && o[0] < 303 && o[1] > 209 && o[1] < 303 && o[2] < 120) << o[0] << " " << o[1];
			EXPECT_TRUE(o[0] >= 15 && o[0] <= 497 && o[1] >= 15 && o[1] <= 497 && o[2] >= 24 && o[2] <= 224)
				<< o[0] << " " << o[1] << " " << o[2];
		}
		EXPECT_NEAR(ps->origin[0], m.x, 0.01);
		EXPECT_NEAR(ps->origin[1], m.y, 0.01);
		EXPECT_NEAR(ps->origin[2], m.z, 0.01);
		EXPECT_EQ(ps->commandTime, cmd.serverTime);
		EXPECT_TRUE(ent->linked);
		EXPECT_EQ(ent->s.number, 0);
		for (int i = 0; i < 3; i++) {
			EXPECT_FLOAT_EQ(ent->currentOrigin[i], ps->origin[i]);
			EXPECT_FLOAT_EQ(ent->s.pos.trBase[i], ps->origin[i]);
		}
	}

	// Toward the block from the spawn point, on the diagonal: its box never
	// overlaps the block; at the corner it slides off along a side and on.
	SV_ClientEnterWorld(cl, nullptr);
	UserCommand cmd{};
	cmd.serverTime = ps->commandTime;
	cmd.angles[1] = AngleBits(45);
	cmd.forwardMove = 127;
	for (int i = 0; i < 60; i++) {
		cmd.serverTime += 50;
		SV_ClientThink(cl, &cmd);
		const float *o = ps->origin;
		ASSERT_FALSE(o[0] > 209 && o[0] < 303 && o[1] > 209 && o[1] < 303) << i << ": " << o[0] << " " << o[1];
	}
	EXPECT_TRUE(ps->origin[0] >= 303 || ps->origin[1] >= 303) << ps->origin[0] << " " << ps->origin[1];

	// An older command than the last one run moves nothing.
	float x = ps->origin[0];
	cmd.serverTime -= 500;
	SV_ClientThink(cl, &cmd);
	EXPECT_FLOAT_EQ(ps->origin[0], x);

	SV_DropClient(cl, "test over");
	EXPECT_FALSE(ent->linked);
}

TEST_F(ServerTest, SampleGameRunsItsMapAndStops)
{
	test_support::PrintCapture capture;
	ASSERT_EQ(StartMap("jwdemo"), "");
	std::string text = capture.Text();
	size_t init = text.find("------ Server Initialization ------\nServer: jwdemo\n");
	size_t game = text.find("demojw: game init\n");
	size_t end = text.find("-----------------------------------\n");
	ASSERT_NE(init, std::string::npos) << text;
	ASSERT_NE(game, std::string::npos) << text;
	ASSERT_NE(end, std::string::npos) << text;
	EXPECT_LT(init, game);
	EXPECT_LT(game, end);

	EXPECT_EQ(sv.state, ServerStateGame);
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 1);
	EXPECT_EQ(Configstring(2), "demojw");
	EXPECT_EQ(Configstring(3), "sample level");
	EXPECT_STREQ(Info_ValueForKey(Configstring(CS_SERVERINFO).c_str(), "mapname"), "jwdemo");
	EXPECT_STREQ(Info_ValueForKey(Configstring(CS_SERVERINFO).c_str(), "sv_maxclients"), "8");
	EXPECT_EQ(atoi(Info_ValueForKey(Configstring(CS_SYSTEMINFO).c_str(), "sv_serverid")), sv.serverId);
	// Four start frames of 100 ms each, then whole frames of 50 ms.
	EXPECT_EQ(sv.time, 400);
	SV_Frame(120);
	EXPECT_EQ(sv.time, 500);
	EXPECT_EQ(sv.timeResidual, 20);
	// The map command's cheat setting reaches the system info with the frame.
	EXPECT_STREQ(Info_ValueForKey(Configstring(CS_SYSTEMINFO).c_str(), "sv_cheats"), "0");

	// The sample puts a client's player at the map's spawn point, a unit
	// over the floor, at its first command and moves it by the command: a
	// long gap moves it as far as 200 ms do, the same command again not.
	ServerClient *cl = ConnectClient(0);
	UserCommand cmd{};
	cmd.serverTime = 1234;
	cmd.forwardMove = 10;
	cmd.rightMove = -3;
	cmd.upMove = 2;
	SV_ClientThink(cl, &cmd);
	SV_ClientThink(cl, &cmd);
	const PlayerState *ps = SV_GameClientNum(0);
	const float unit = 320.0f / 127.0f * 0.2f;  // a move byte's units in 200 ms
	EXPECT_EQ(ps->commandTime, 1234);
	EXPECT_NEAR(ps->origin[0], 64 + 10 * unit, 0.01);
	EXPECT_NEAR(ps->origin[1], 64 + 3 * unit, 0.01);
	EXPECT_NEAR(ps->origin[2], 25 + 2 * unit, 0.01);
	cl->state = CS_FREE;

	// Unknown console commands are the module's to refuse.
	EXPECT_FALSE(SV_GameCommand());

	capture.Clear();
	ASSERT_EQ(StartMap("jwdemo"), "");
	text = capture.Text();
	size_t down = text.find("demojw: game shutdown\n");
	size_t again = text.find("demojw: game init\n");
	ASSERT_NE(down, std::string::npos) << text;
	ASSERT_NE(again, std::string::npos) << text;
	EXPECT_LT(down, again);
	EXPECT_EQ(sv.time, 400);

	capture.Clear();
	Command("killserver");
	text = capture.Text();
	EXPECT_NE(text.find("----- Server Shutdown (killserver) -----\n"), std::string::npos) << text;
	EXPECT_NE(text.find("demojw: game shutdown\n"), std::string::npos) << text;
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
	EXPECT_EQ(sv.state, ServerStateDead);
	EXPECT_EQ(svs.clients, nullptr);
	EXPECT_EQ(gvm, nullptr);
}

TEST_F(ServerTest, EntryPointsComeInTheirOrder)
{
	WriteModule(RecordingModule());
	test_support::PrintCapture capture;
	ASSERT_EQ(StartMap(), "");
	// Init, then three settling frames and one more, each a game frame and
	// a bot frame.
	EXPECT_EQ(EntryLog(capture.Text()), "AIKIKIKIK") << capture.Text();

	capture.Clear();
	SV_Frame(50);
	EXPECT_EQ(EntryLog(capture.Text()), "KI");  // a dedicated server's bot frame comes first

	// A human and a bot are connected at the next map: the human is asked
	// again and waits for its gamestate, the bot is active at once.
	ServerClient *human = ConnectClient(1);
	ServerClient *bot = ConnectClient(2);
	bot->channel.peerAddress.type = NA_BOT;
	int endingTime = sv.time;
	capture.Clear();
	ASSERT_EQ(StartMap(), "");
	EXPECT_EQ(EntryLog(capture.Text()), "BAIKIKIKCCDIK");
	EXPECT_EQ(human->state, CS_CONNECTED);
	EXPECT_EQ(human->oldServerTime, endingTime);
	EXPECT_EQ(bot->state, CS_ACTIVE);
	EXPECT_EQ(bot->gameEntity, SV_GentityNum(2));
	EXPECT_EQ(bot->deltaMessage, -1);

	// devmap removes bots instead.
	capture.Clear();
	ASSERT_EQ(DropMessage([] { Command("devmap svtest"); }), "");
	EXPECT_EQ(EntryLog(capture.Text()), "BAIKIKIKCFIK");
	EXPECT_EQ(bot->state, CS_FREE);
	EXPECT_STREQ(Cvar_VariableString("sv_cheats"), "1");
	ASSERT_EQ(StartMap(), "");
	EXPECT_STREQ(Cvar_VariableString("sv_cheats"), "0");

	capture.Clear();
	Command("killserver");
	EXPECT_EQ(EntryLog(capture.Text()), "B");
}

TEST_F(ServerTest, AMissingMapLeavesTheGameRunning)
{
	ASSERT_EQ(StartMap("jwdemo"), "");
	int id = sv.serverId;
	test_support::PrintCapture capture;
	Command("map nosuchmap");
	EXPECT_NE(capture.Text().find("Can't find map maps/nosuchmap.bsp\n"), std::string::npos) << capture.Text();
	EXPECT_EQ(sv.state, ServerStateGame);
	EXPECT_EQ(sv.serverId, id);
}

TEST_F(ServerTest, MaxClientsGrowsAndShrinksAroundConnectedClients)
{
	ASSERT_EQ(StartMap(), "");
	ConnectClient(0);
	ConnectClient(5);
	Cvar_SetLatched("sv_maxclients", "4");
	ASSERT_EQ(StartMap(), "");
	// Client 5 is still there, so the array cannot go below six.
	EXPECT_EQ(sv_maxclients->integer, 6);
	EXPECT_EQ(svs.clients[5].state, CS_CONNECTED);
	EXPECT_STREQ(svs.clients[5].name, "player5");
	EXPECT_EQ(svs.numSnapshotEntities, 6 * 8192);
	Cvar_SetLatched("sv_maxclients", "100");
	ASSERT_EQ(StartMap(), "");
	EXPECT_EQ(sv_maxclients->integer, 64);
	EXPECT_EQ(svs.clients[0].state, CS_CONNECTED);
	EXPECT_EQ(svs.clients[5].state, CS_CONNECTED);
	EXPECT_EQ(svs.clients[63].state, CS_FREE);
}

TEST_F(ServerTest, ShutdownTellsEveryRemoteClientTwice)
{
	ASSERT_EQ(StartMap(), "");
	ServerClient *remote = ConnectClient(0);
	ServerClient *local = ConnectClient(1);
	local->channel.peerAddress.type = NA_LOOPBACK;
	SV_FinalMessage("Server quit");
	EXPECT_EQ(remote->serverCommandSequence, 4);
	EXPECT_STREQ(remote->serverCommands[3], "print \"Server quit\n\"\n");
	EXPECT_STREQ(remote->serverCommands[4], "disconnect \"Server quit\"");
	EXPECT_EQ(local->serverCommandSequence, 0);

	test_support::PrintCapture capture;
	SV_Shutdown("Server quit");
	EXPECT_NE(capture.Text().find("----- Server Shutdown (Server quit) -----\n"), std::string::npos);
	EXPECT_NE(capture.Text().find("---------------------------\n"), std::string::npos);
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
	// A second shutdown has nothing to do.
	capture.Clear();
	SV_Shutdown("again");
	EXPECT_EQ(capture.Text(), "");
}

TEST_F(ServerTest, StatusShowsTheMapAndItsClients)
{
	ASSERT_EQ(StartMap(), "");
	test_support::PrintCapture capture;
	Command("status");
	EXPECT_EQ(capture.Text(),
	          "map: svtest\n"
	          "cl score ping name            address                                 rate \n"
	          "-- ----- ---- --------------- --------------------------------------- -----\n"
	          "\n");
	ServerClient *cl = ConnectClient(3, CS_CONNECTED);
	Dr_strncpyz(cl->name, "^1red", sizeof(cl->name));
	cl->rate = 25000;
	SV_GameClientNum(3)->persistant[0] = 7;
	capture.Clear();
	Command("status");
	std::string row = " 3     7 CON ^1red" + std::string(13, ' ') + "^7" + NET_AdrToString(cl->channel.peerAddress);
	EXPECT_NE(capture.Text().find(row), std::string::npos) << capture.Text();
	EXPECT_NE(capture.Text().find(" 25000\n"), std::string::npos) << capture.Text();
}

// What scripts/run starts: the sample on its map until "quit".
TEST(ServerProcess, DedicatedSampleRunsUntilQuit)
{
	std::string home = test_support::MakeTempDir("server-run");
	test_support::EngineOptions options;
	options.input = "status\nsv_cheats\nquit\n";
	options.timeoutMs = 60000;
	test_support::EngineRun run = test_support::RunEngine(
		{"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath", home, "+set", "com_basegame",
		 "demojw", "+set", "dedicated", "1", "+map", "jwdemo"},
		options);
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("demojw: game init\n"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("map: jwdemo\ncl score ping name            address                                 rate \n"
	                          "-- ----- ---- --------------- --------------------------------------- -----\n\n"),
	          std::string::npos)
		<< run.output;
	EXPECT_NE(run.output.find("\"sv_cheats\" is:\"0"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("demojw: game shutdown\n"), std::string::npos) << run.output;
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
}

// A client the module refuses at map start is dropped with the module's own
// text, read out of its image after the entry point returned; a text that
// runs to the image's end is cut there.
TEST_F(ServerTest, AClientRefusedAtMapStartHearsTheModulesReason)
{
	WriteModule(RefusingModule());
	ASSERT_EQ(StartMap(), "");
	ServerClient *cl = ConnectClient(1);  // active: it hears the reason
	ASSERT_EQ(StartMap(), "");
	EXPECT_EQ(cl->state, CS_ZOMBIE);
	EXPECT_EQ(LastCommand(cl), "disconnect \"no room for tests\"");

	// The refusal's address at the last bytes of the image, with no end there.
	ASSERT_EQ(StartMap(), "");
	int32_t last = ImageSize() - 2;
	memcpy(ModuleMemory(Label("reason")), &last, 4);
	char reason[16];
	SV_GameResultText(last, reason, sizeof(reason));
	EXPECT_LE(strlen(reason), 2u);
	SV_GameResultText(Label("refusal"), reason, 8);
	EXPECT_STREQ(reason, "no room");
	SV_GameResultText(0, reason, sizeof(reason));
	EXPECT_STREQ(reason, "");
}
