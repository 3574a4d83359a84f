// Map start, frames, a second map, killserver and shutdown: with the sample
// game, with a module that logs its entry points, and as the executable
// that scripts/run starts.
#include "sv_fixture.h"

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

	// The sample moves a client's player by its commands.
	ServerClient *cl = ConnectClient(0);
	UserCommand cmd{};
	cmd.serverTime = 1234;
	cmd.forwardMove = 10;
	cmd.rightMove = -3;
	cmd.upMove = 2;
	SV_ClientThink(cl, &cmd);
	SV_ClientThink(cl, &cmd);
	const PlayerState *ps = SV_GameClientNum(0);
	EXPECT_EQ(ps->commandTime, 1234);
	EXPECT_FLOAT_EQ(ps->origin[0], 20);
	EXPECT_FLOAT_EQ(ps->origin[1], -6);
	EXPECT_FLOAT_EQ(ps->origin[2], 4);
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
