// The server frame (whole sv_fps steps, timescale, pause, the wrap
// restarts, pings, time-outs and zombies) and the configuration strings
// with their delivery to clients.
#include "sv_fixture.h"

using namespace sv_test;

namespace {

class ServerFrame : public ServerTest {
protected:
	void SetUp() override
	{
		ServerTest::SetUp();
		WriteModule(RecordingModule());
		ASSERT_EQ(StartMap(), "");
	}
};

} // namespace

TEST_F(ServerFrame, RunsWholeFramesOfSvFps)
{
	struct Case {
		const char *fps, *timescale;
		int msec, frames, residual;
	} cases[] = {
		{"20", "1", 120, 2, 20},
		{"20", "1", 49, 0, 49},
		{"20", "1", 0, 0, 0},
		{"40", "1", 100, 4, 0},
		{"30", "1", 100, 3, 1},   // 1000 / 30 is 33 whole milliseconds
		{"20", "2", 250, 2, 50},  // frames of 100 ms
		{"20", "0.5", 60, 2, 10}, // frames of 25 ms
	};
	for (const Case &c : cases) {
		Cvar_Set("sv_fps", c.fps);
		Cvar_Set("timescale", c.timescale);
		sv.timeResidual = 0;
		int time = sv.time, serverTime = svs.time;
		SV_Frame(c.msec);
		int frame = (sv.time - time) / (c.frames ? c.frames : 1);
		EXPECT_EQ(sv.time - time, c.frames * frame) << c.fps << " " << c.timescale;
		EXPECT_EQ(svs.time - serverTime, sv.time - time);
		EXPECT_EQ(sv.timeResidual, c.residual) << c.fps << " " << c.timescale << " " << c.msec;
	}
	Cvar_Set("timescale", "1");
	Cvar_Set("sv_fps", "20");
	sv.timeResidual = 20;
	EXPECT_EQ(SV_FrameMsec(), 30);
	sv.timeResidual = 70;
	EXPECT_EQ(SV_FrameMsec(), 0);
}

TEST_F(ServerFrame, BadRatesAreRewritten)
{
	Cvar_Set("sv_fps", "0");
	SV_Frame(0);
	EXPECT_STREQ(sv_fps->string, "10");

	Cvar_Set("sv_fps", "20");
	Cvar_Set("timescale", "0.0001");
	int time = sv.time;
	SV_Frame(3);
	EXPECT_STREQ(Cvar_VariableString("timescale"), "0.020000");
	EXPECT_EQ(sv.time - time, 3);  // frames of 1 ms
}

TEST_F(ServerFrame, PausesForOneHumanOnly)
{
	ConnectClient(0);
	ServerClient *bot = ConnectClient(1);
	bot->channel.peerAddress.type = NA_BOT;
	Cvar_Set("cl_paused", "1");
	int time = sv.time;
	SV_Frame(100);
	EXPECT_EQ(sv.time, time);
	EXPECT_EQ(sv.timeResidual, 0);
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_paused"), 1);

	ConnectClient(2);
	SV_Frame(100);
	EXPECT_EQ(sv.time, time + 100);
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_paused"), 0);
	Cvar_Set("cl_paused", "0");
}

TEST_F(ServerFrame, WrapsRestartTheMap)
{
	struct Case {
		const char *reason;
		void (*arrange)();
	} cases[] = {
		{"Restarting server due to time wrapping", [] { svs.time = 0x70000001; }},
		{"Restarting server due to numSnapshotEntities wrapping",
		 [] { svs.nextSnapshotEntities = 0x7FFFFFFE - svs.numSnapshotEntities; }},
	};
	for (const Case &c : cases) {
		ConnectClient(0);
		c.arrange();
		test_support::PrintCapture capture;
		SV_Frame(50);
		EXPECT_NE(capture.Text().find(std::string("----- Server Shutdown (") + c.reason + ") -----"), std::string::npos)
			<< capture.Text();
		EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
		// The queued map command starts the same map again, without clients.
		Cbuf_Execute();
		EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 1);
		EXPECT_STREQ(sv_mapname->string, "svtest");
		EXPECT_EQ(svs.clients[0].state, CS_FREE);
		EXPECT_LT(svs.time, 1000);
	}
}

TEST_F(ServerFrame, KillServerVariableShutsDown)
{
	Cvar_Set("sv_killserver", "1");
	test_support::PrintCapture capture;
	SV_Frame(50);
	EXPECT_NE(capture.Text().find("----- Server Shutdown (Server was killed) -----"), std::string::npos);
	EXPECT_EQ(sv_killserver->integer, 0);
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
}

TEST_F(ServerFrame, PingsAverageTheAcknowledgedSnapshots)
{
	ServerClient *fresh = ConnectClient(0);
	for (ClientSnapshotFrame &f : fresh->snapshotFrames)
		f.timeAcknowledged = -1;
	ServerClient *bot = ConnectClient(1);
	bot->gameEntity->serverFlags |= SVF_BOT;
	ServerClient *measured = ConnectClient(2);
	for (int i = 0; i < PACKET_BACKUP; i++)
		measured->snapshotFrames[i].timeAcknowledged = -1;
	const int sent[] = {100, 200, 300, 400}, acked[] = {140, 260, 330, 450};  // 40, 60, 30, 50
	for (int i = 0; i < 4; i++) {
		measured->snapshotFrames[i].timeSent = sent[i];
		measured->snapshotFrames[i].timeAcknowledged = acked[i];
	}
	ServerClient *slow = ConnectClient(3);
	slow->snapshotFrames[0].timeSent = 0;
	slow->snapshotFrames[0].timeAcknowledged = 5000;
	ServerClient *connecting = ConnectClient(4, CS_CONNECTED);

	SV_Frame(0);
	EXPECT_EQ(fresh->ping, 999);
	EXPECT_EQ(bot->ping, 0);
	EXPECT_EQ(measured->ping, 45);
	EXPECT_EQ(SV_GameClientNum(2)->ping, 45);
	EXPECT_EQ(slow->ping, 999);
	EXPECT_EQ(connecting->ping, 999);
	bot->gameEntity->serverFlags = 0;
}

TEST_F(ServerFrame, TimeOutsDropAtTheSixthFrameAndZombiesFree)
{
	Cvar_Set("sv_timeout", "1");
	Cvar_Set("sv_zombietime", "1");
	svs.time = 100000;
	ServerClient *quiet = ConnectClient(0);
	quiet->lastPacketTime = svs.time - 5000;
	ServerClient *zombie = ConnectClient(1);
	zombie->state = CS_ZOMBIE;
	zombie->lastPacketTime = svs.time - 5000;
	ServerClient *future = ConnectClient(2);
	future->lastPacketTime = svs.time + 100000;

	for (int frame = 1; frame <= 5; frame++) {
		SV_Frame(0);
		EXPECT_EQ(quiet->state, CS_ACTIVE) << frame;
		EXPECT_EQ(quiet->timeoutCount, frame);
	}
	SV_Frame(0);
	EXPECT_EQ(quiet->state, CS_FREE);
	EXPECT_EQ(zombie->state, CS_FREE);
	EXPECT_EQ(future->lastPacketTime, svs.time);
	EXPECT_EQ(future->state, CS_ACTIVE);
	EXPECT_EQ(future->timeoutCount, 0);
	Cvar_Set("sv_timeout", "200");
	Cvar_Set("sv_zombietime", "2");
}

TEST_F(ServerFrame, ChangedServerInfoReachesConfigstringZero)
{
	Cvar_Set("sv_hostname", "renamed host");
	SV_Frame(0);
	EXPECT_STREQ(Info_ValueForKey(sv.configStrings[CS_SERVERINFO], "sv_hostname"), "renamed host");
	EXPECT_FALSE(cvar_modifiedFlags & CVAR_SERVERINFO);
}

// [SECTION] configuration strings

TEST_F(ServerFrame, ConfigstringsGoToActiveClientsInPieces)
{
	ServerClient *cl = ConnectClient(0);
	struct Case {
		int length;
		std::vector<std::pair<std::string, int>> pieces;  // command and piece length
	} cases[] = {
		{0, {{"cs", 0}}},
		{998, {{"cs", 998}}},
		{999, {{"cs", 999}}},
		{1000, {{"bcs0", 999}, {"bcs2", 1}}},
		{1998, {{"bcs0", 999}, {"bcs2", 999}}},
		{1999, {{"bcs0", 999}, {"bcs1", 999}, {"bcs2", 1}}},
		{3000, {{"bcs0", 999}, {"bcs1", 999}, {"bcs1", 999}, {"bcs2", 3}}},
	};
	SV_SetConfigstring(20, "x");
	for (const Case &c : cases) {
		cl->serverCommandAcknowledged = cl->serverCommandSequence;
		int first = cl->serverCommandSequence + 1;
		SV_SetConfigstring(20, std::string(size_t(c.length), 'a').c_str());
		ASSERT_EQ(cl->serverCommandSequence - first + 1, int(c.pieces.size())) << c.length;
		for (size_t i = 0; i < c.pieces.size(); i++) {
			std::string expected = c.pieces[i].first + " 20 \"" + std::string(size_t(c.pieces[i].second), 'a') + "\"\n";
			EXPECT_EQ(cl->serverCommands[(first + int(i)) & (MAX_RELIABLE_COMMANDS - 1)], expected)
				<< c.length << " piece " << i;
		}
	}
	// The same text again sends nothing.
	int sequence = cl->serverCommandSequence;
	SV_SetConfigstring(20, std::string(3000, 'a').c_str());
	EXPECT_EQ(cl->serverCommandSequence, sequence);
}

TEST_F(ServerFrame, ConfigstringsWaitWhileLoadingAndForPrimedClients)
{
	ServerClient *active = ConnectClient(0);
	ServerClient *primed = ConnectClient(1, CS_PRIMED);
	ServerClient *connected = ConnectClient(2, CS_CONNECTED);
	int activeSequence = active->serverCommandSequence;

	sv.state = ServerStateLoading;
	SV_SetConfigstring(30, "stored");
	sv.state = ServerStateGame;
	EXPECT_STREQ(sv.configStrings[30], "stored");
	EXPECT_EQ(active->serverCommandSequence, activeSequence);
	EXPECT_FALSE(primed->configStringUpdated[30]);

	SV_SetConfigstring(31, "sent");
	EXPECT_EQ(LastCommand(active), "cs 31 \"sent\"\n");
	EXPECT_TRUE(primed->configStringUpdated[31]);
	EXPECT_EQ(primed->serverCommandSequence, 0);
	EXPECT_FALSE(connected->configStringUpdated[31]);

	// While a restart runs, changes go out whatever the state.
	sv.state = ServerStateLoading;
	sv.restarting = 1;
	SV_SetConfigstring(32, "restart");
	sv.restarting = 0;
	sv.state = ServerStateGame;
	EXPECT_EQ(LastCommand(active), "cs 32 \"restart\"\n");

	primed->state = CS_ACTIVE;
	SV_UpdateConfigstrings(primed);
	EXPECT_EQ(LastCommand(primed), "cs 32 \"restart\"\n");
	EXPECT_STREQ(primed->serverCommands[(primed->serverCommandSequence - 1) & 63], "cs 31 \"sent\"\n");
	EXPECT_FALSE(primed->configStringUpdated[31]);
	EXPECT_FALSE(primed->configStringUpdated[32]);
}

TEST_F(ServerFrame, ServerInfoSkipsClientsThatRefuseIt)
{
	ServerClient *cl = ConnectClient(0);
	cl->gameEntity->serverFlags |= SVF_NOSERVERINFO;
	int sequence = cl->serverCommandSequence;
	SV_SetConfigstring(CS_SERVERINFO, "\\changed\\1");
	EXPECT_EQ(cl->serverCommandSequence, sequence);
	SV_SetConfigstring(CS_SYSTEMINFO, "\\other\\1");
	EXPECT_EQ(LastCommand(cl), "cs 1 \"\\other\\1\"\n");

	// Flagged while primed: string 0 stays pending.
	ServerClient *primed = ConnectClient(1, CS_PRIMED);
	primed->gameEntity->serverFlags |= SVF_NOSERVERINFO;
	SV_SetConfigstring(CS_SERVERINFO, "\\changed\\2");
	primed->state = CS_ACTIVE;
	SV_UpdateConfigstrings(primed);
	EXPECT_TRUE(primed->configStringUpdated[CS_SERVERINFO]);
	EXPECT_EQ(primed->serverCommandSequence, 0);
	cl->gameEntity->serverFlags = 0;
	primed->gameEntity->serverFlags = 0;
}

TEST_F(ServerFrame, ConfigstringsCannotOutgrowAGamestate)
{
	// 15 strings of 1000 characters take 15015 bytes with their ends.
	std::string big(1000, 'b');
	for (int i = 100; i < 115; i++)
		SV_SetConfigstring(i, big.c_str());
	int used = SV_ConfigstringsSize(-1, 0);
	int room = MAX_GAMESTATE_CHARS - 1 - used;
	ASSERT_GT(room, 1);
	// A string of room - 1 characters (and its end) fits exactly.
	SV_SetConfigstring(200, std::string(size_t(room - 1), 'c').c_str());
	EXPECT_EQ(strlen(sv.configStrings[200]), size_t(room - 1));
	EXPECT_EQ(SV_ConfigstringsSize(-1, 0), MAX_GAMESTATE_CHARS - 1);

	test_support::PrintCapture capture;
	SV_SetConfigstring(201, "d");
	EXPECT_NE(capture.Text().find("WARNING: SV_SetConfigstring: configuration string 201 refused"), std::string::npos)
		<< capture.Text();
	EXPECT_STREQ(sv.configStrings[201], "");
	// Shrinking one makes room again.
	SV_SetConfigstring(100, "short");
	SV_SetConfigstring(201, "d");
	EXPECT_STREQ(sv.configStrings[201], "d");
}

TEST_F(ServerFrame, AccessorsRefuseBadIndexesAndSizes)
{
	char buffer[16];
	struct Case {
		std::string expected;
		void (*call)(char *);
	} cases[] = {
		{"SV_SetConfigstring: bad index 1024", [](char *) { SV_SetConfigstring(1024, "x"); }},
		{"SV_SetConfigstring: bad index -1", [](char *) { SV_SetConfigstring(-1, "x"); }},
		{"SV_GetConfigstring: bad index 1024", [](char *b) { SV_GetConfigstring(1024, b, 16); }},
		{"SV_GetConfigstring: bad index -1", [](char *b) { SV_GetConfigstring(-1, b, 16); }},
		{"SV_GetConfigstring: bufferSize == 0", [](char *b) { SV_GetConfigstring(0, b, 0); }},
		{"SV_GetUserinfo: bufferSize == -1", [](char *b) { SV_GetUserinfo(0, b, -1); }},
		{"SV_GetUserinfo: bad index 8", [](char *b) { SV_GetUserinfo(8, b, 16); }},
		{"SV_SetUserinfo: bad index -1", [](char *) { SV_SetUserinfo(-1, ""); }},
	};
	for (const Case &c : cases) {
		ASSERT_EQ(StartMap(), "");
		EXPECT_EQ(DropMessage([&] { c.call(buffer); }), c.expected);
	}
	ASSERT_EQ(StartMap(), "");
	SV_GetConfigstring(500, buffer, sizeof(buffer));
	EXPECT_STREQ(buffer, "");
	SV_SetConfigstring(500, nullptr);
	EXPECT_STREQ(sv.configStrings[500], "");
	SV_SetUserinfo(2, "\\name\\a-name-longer-than-thirty-one-characters\\rate\\9000");
	SV_GetUserinfo(2, buffer, sizeof(buffer));
	EXPECT_STREQ(buffer, "\\name\\a-name-lo");
	EXPECT_STREQ(svs.clients[2].name, "a-name-longer-than-thirty-one-c");
}
