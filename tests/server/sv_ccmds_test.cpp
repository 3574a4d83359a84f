// The operator commands in-process: maps and map_restart, kicks, the
// information commands, console chat, and the ban list with its file.
#include "server/sv_fixture.h"

namespace sv_test {
namespace {

using test_support::ReadText;
using test_support::WriteText;

class OperatorTest : public ServerTest {
protected:
	std::string banFile;

	void SetUp() override
	{
		ServerTest::SetUp();
		// A ban file of each test's own, so that every test starts from an
		// empty stored list that is read at its first map start.
		// (the path with its game directory must stay within 63 characters)
		std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
		banFile = "bans-" + std::to_string(std::hash<std::string>{}(test) % 1000000) + ".dat";
		std::filesystem::remove(BanPath());
		Cvar_Set("sv_banFile", banFile.c_str());
		Cvar_Set("g_doWarmup", "0");
		Cvar_Set("g_gametype", "0");
	}

	void TearDown() override
	{
		ServerTest::TearDown();
		std::error_code ec;
		std::filesystem::remove(BanPath(), ec);
		Cvar_Set("sv_banFile", "serverbans.dat");
	}

	std::string BanPath() const { return GameDir() + "/" + banFile; }

	// The command's console output.
	static std::string Run(const std::string &text)
	{
		test_support::PrintCapture capture;
		Command(text);
		return capture.Text();
	}

	// A frame later, so a command that waits for the next frame runs.
	static void NextFrame() { com_frameTime += 50; }
};

TEST_F(OperatorTest, SinglePlayerDevMapSetsItsModeAndCheats)
{
	Cvar_Set("sv_maxclients", "12");
	ASSERT_EQ(DropMessage([] { Command("spdevmap svtest"); }), "");
	EXPECT_EQ(Cvar_VariableIntegerValue("g_gametype"), 2);
	EXPECT_EQ(Cvar_VariableIntegerValue("g_doWarmup"), 0);
	EXPECT_STREQ(Cvar_VariableString("sv_cheats"), "1");
	EXPECT_EQ(sv_maxclients->integer, 8);
	NextFrame();
	// A multiplayer map command leaves single-player mode, without cheats.
	ASSERT_EQ(StartMap(), "");
	EXPECT_EQ(Cvar_VariableIntegerValue("g_gametype"), 0);
	EXPECT_STREQ(Cvar_VariableString("sv_cheats"), "0");
	NextFrame();
	ASSERT_EQ(DropMessage([] { Command("devmap svtest"); }), "");
	EXPECT_STREQ(Cvar_VariableString("sv_cheats"), "1");
}

TEST_F(OperatorTest, MapRestartWaitsOrRestartsInPlaceKeepingClients)
{
	ASSERT_EQ(StartMap(), "");
	ServerClient *cl = ConnectClient(2);
	cl->lastUserCommand.forwardMove = 99;
	// In the frame of the map start a restart does nothing.
	int time = sv.time;
	Command("map_restart 0");
	EXPECT_EQ(sv.time, time);

	NextFrame();
	Command("map_restart");
	EXPECT_EQ(sv.restartTime, time + 5000);
	char warmup[64];
	SV_GetConfigstring(CS_WARMUP, warmup, sizeof(warmup));
	EXPECT_EQ(std::string(warmup), std::to_string(time + 5000));
	// While one waits, another is not taken.
	Command("map_restart 9");
	EXPECT_EQ(sv.restartTime, time + 5000);
	sv.restartTime = 0;

	int bit = svs.snapshotServerBit;
	int oldId = sv.serverId;
	Command("map_restart 0");
	EXPECT_NE(sv.serverId, oldId);
	EXPECT_EQ(sv.serverId, com_frameTime);
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_serverid"), sv.serverId);
	EXPECT_EQ(svs.snapshotServerBit, bit ^ 4);
	EXPECT_EQ(sv.state, ServerStateGame);
	// Level time goes on: three settling frames and one more.
	EXPECT_EQ(sv.time, time + 400);
	EXPECT_EQ(cl->state, CS_ACTIVE);
	EXPECT_EQ(cl->lastUserCommand.forwardMove, 99);
	EXPECT_EQ(LastCommand(cl), "map_restart\n");

	// A connected client that never played enters the world without a move.
	NextFrame();
	ServerClient *fresh = ConnectClient(3, CS_PRIMED);
	fresh->lastUserCommand.forwardMove = 55;
	fresh->oldServerTime = 1234;
	Command("map_restart 0");
	EXPECT_EQ(fresh->state, CS_ACTIVE);
	EXPECT_EQ(fresh->lastUserCommand.forwardMove, 0);
	EXPECT_EQ(fresh->oldServerTime, 0);

	// A latched change starts the map anew.
	NextFrame();
	Cvar_Set("g_gametype", "3");
	EXPECT_NE(Run("map_restart 0").find("variable change -- restarting.\n"), std::string::npos);
	EXPECT_EQ(sv.restartedServerId, sv.serverId);
	Cvar_Set("g_gametype", "0");

	SV_Shutdown("test");
	EXPECT_EQ(Run("map_restart 0"), "Server is not running.\n");
}

TEST_F(OperatorTest, AClientTheRestartedGameRefusesIsDropped)
{
	WriteModule(RefusingModule());
	ASSERT_EQ(StartMap(), "");
	ServerClient *cl = ConnectClient(1);
	NextFrame();
	std::string out = Run("map_restart 0");
	EXPECT_NE(out.find("SV_MapRestart_f(0): dropped client 1 - denied!\n"), std::string::npos) << out;
	EXPECT_EQ(cl->state, CS_ZOMBIE);
	EXPECT_EQ(LastCommand(cl), "disconnect \"no room for tests\"");
	EXPECT_EQ(cl->serverCommands[(cl->serverCommandSequence - 2) & (MAX_RELIABLE_COMMANDS - 1)],
		std::string("map_restart\n"));
}

TEST_F(OperatorTest, AHugeRestartDelayWaitsWithoutOverflow)
{
	ASSERT_EQ(StartMap(), "");
	NextFrame();
	Command("map_restart 99999999999");
	EXPECT_GT(sv.restartTime, sv.time);
}

TEST_F(OperatorTest, KicksSpareTheHostAndLeaveZombiesThatTimeOut)
{
	ASSERT_EQ(StartMap(), "");
	ServerClient *host = ConnectClient(0);
	host->channel.peerAddress.type = NA_LOOPBACK;
	ServerClient *human = ConnectClient(1);
	ServerClient *bot = ConnectClient(2);
	bot->channel.peerAddress.type = NA_BOT;
	ServerClient *other = ConnectClient(3);

	EXPECT_EQ(Run("kicknum 1a"), "Bad slot number: 1a\n");
	EXPECT_EQ(Run("kicknum 77"), "Bad client slot: 77\n");
	EXPECT_EQ(Run("kicknum 5"), "Client 5 is not active\n");
	EXPECT_EQ(Run("kicknum"), "Usage: kicknum <client number>\n");
	EXPECT_EQ(Run("clientkick 0"), "Cannot kick host player\n");
	EXPECT_EQ(Run("kick player0"), "Cannot kick host player\n");
	EXPECT_NE(Run("kick").find("Usage: kick <player name>\n"), std::string::npos);

	Command("kickbots");
	EXPECT_EQ(bot->state, CS_FREE);  // a bot leaves no zombie
	EXPECT_EQ(human->state, CS_ACTIVE);

	svs.time += 1000;
	Command("kick player3");
	EXPECT_EQ(other->state, CS_ZOMBIE);
	EXPECT_EQ(other->lastPacketTime, svs.time);

	ConnectClient(3);
	EXPECT_EQ(Run("kick all").rfind("Player all is not on the server\n", 0), 0u);
	EXPECT_EQ(host->state, CS_ACTIVE);
	EXPECT_EQ(human->state, CS_ZOMBIE);
	EXPECT_EQ(other->state, CS_ZOMBIE);

	ConnectClient(1);
	Command("kickall");
	EXPECT_EQ(human->state, CS_ZOMBIE);
	EXPECT_EQ(host->state, CS_ACTIVE);

	SV_Shutdown("test");
	EXPECT_EQ(Run("kick all"), "Server is not running.\n");
}

TEST_F(OperatorTest, DumpuserNeverShowsThePrivateSlotPassword)
{
	ASSERT_EQ(StartMap(), "");
	ServerClient *cl = ConnectClient(4);
	Dr_strncpyz(cl->userinfo, "\\name\\^2green\\password\\hunter2\\rate\\25000", sizeof(cl->userinfo));
	Dr_strncpyz(cl->name, "^2green", sizeof(cl->name));
	for (const char *handle : {"4", "green", "^2green"}) {
		std::string out = Run(std::string("dumpuser ") + handle);
		EXPECT_EQ(out.rfind("userinfo\n--------\n", 0), 0u) << out;
		EXPECT_NE(out.find("rate"), std::string::npos) << out;
		EXPECT_EQ(out.find("hunter2"), std::string::npos) << out;
		EXPECT_EQ(out.find("password"), std::string::npos) << out;
	}
	// The client's own record keeps it.
	EXPECT_STREQ(Info_ValueForKey(cl->userinfo, "password"), "hunter2");
	EXPECT_EQ(Run("dumpuser"), "Usage: dumpuser <userid>\n");
	EXPECT_EQ(Run("dumpuser nobody"), "Player nobody is not on the server\n");
}

TEST_F(OperatorTest, InfoCommandsPrintTheirStrings)
{
	ASSERT_EQ(StartMap(), "");
	std::string out = Run("serverinfo");
	EXPECT_EQ(out.rfind("Server info settings:\n", 0), 0u);
	EXPECT_NE(out.find("mapname"), std::string::npos) << out;
	out = Run("systeminfo");
	EXPECT_EQ(out.rfind("System info settings:\n", 0), 0u);
	EXPECT_NE(out.find("sv_serverid"), std::string::npos) << out;
	svs.nextHeartbeatTime = 5;
	Command("heartbeat");
	EXPECT_EQ(svs.nextHeartbeatTime, -9999999);
}

TEST_F(OperatorTest, ConsoleChatReachesItsAddresseesCutToOneCommand)
{
	ASSERT_EQ(StartMap(), "");
	ServerClient *a = ConnectClient(0);
	ServerClient *b = ConnectClient(1);
	Dr_strncpyz(b->name, "^1Bo^7b", sizeof(b->name));

	Command("say hello there");
	EXPECT_EQ(LastCommand(a), "chat \"console: hello there\"");
	EXPECT_EQ(LastCommand(b), "chat \"console: hello there\"");
	Command("say \"quoted words\"");
	EXPECT_EQ(LastCommand(a), "chat \"console: quoted words\"");

	Command("tell 1 just you");
	EXPECT_EQ(LastCommand(b), "chat \"console_tell: just you\"");
	EXPECT_EQ(LastCommand(a), "chat \"console: quoted words\"");
	EXPECT_EQ(Run("tell 1"), "Usage: tell <client number> <text>\n");
	EXPECT_EQ(Run("tell x hi"), "Bad slot number: x\n");

	Command("sayto bob by name");
	EXPECT_EQ(LastCommand(b), "chat \"console_sayto: by name\"");
	EXPECT_EQ(Run("sayto nobody hi"), "No such player name: nobody.\n");
	EXPECT_EQ(Run("sayto bob"), "Usage: sayto <player name> <text>\n");

	// Texts longer than one reliable command are cut, never dropped or overflowing.
	std::string longWord(3000, 'w');
	for (const std::string &cmd : {"say " + longWord, "tell 1 " + longWord, "sayto bob " + longWord}) {
		int before = b->serverCommandSequence;
		Command(cmd);
		ASSERT_EQ(b->serverCommandSequence, before + 1) << cmd.substr(0, 8);
		std::string sent = LastCommand(b);
		EXPECT_EQ(sent.size(), 1022u) << cmd.substr(0, 8);
		EXPECT_EQ(sent.substr(sent.size() - 2), "w\"");
	}
}

// What the completion key makes of `text` on the console line (a command
// comes back with the console's leading backslash).
std::string Complete(const char *text)
{
	EditField field;
	Field_Clear(&field);
	Dr_strncpyz(field.buffer, text, sizeof(field.buffer));
	field.cursor = int(strlen(field.buffer));
	Field_AutoComplete(&field);
	return field.buffer;
}

TEST_F(OperatorTest, MapAndPlayerNamesComplete)
{
	WriteMap("zquarry", TestMap());
	for (const char *cmd : {"map", "devmap", "spmap", "spdevmap"}) {
		std::string line = std::string(cmd) + " zqu";
		EXPECT_EQ(Complete(line.c_str()), "\\" + std::string(cmd) + " zquarry ");
	}
	ASSERT_EQ(StartMap(), "");
	ServerClient *cl = ConnectClient(1);
	Dr_strncpyz(cl->name, "Zor^1ro", sizeof(cl->name));
	EXPECT_EQ(Complete("sayto Zo"), "\\sayto Zorro ");
	std::filesystem::remove(GameDir() + "/maps/zquarry.bsp");
}

// [SECTION] bans

TEST_F(OperatorTest, BansAndExceptionsSupersedeAndReplaceEachOther)
{
	ASSERT_EQ(StartMap(), "");
	struct Step {
		const char *command;
		const char *said;
	};
	const Step steps[] = {
		{"banaddr 10.0.0.0/8", "Added ban: 10.0.0.0/8\n"},
		{"banaddr 10.1.2.3", "Error: Ban 10.0.0.0/8 supersedes ban 10.1.2.3/32\n"},
		{"exceptaddr 10.1.2.3", "Added ban exception: 10.1.2.3/32\n"},
		{"exceptaddr 10.1.2.3/32", "Error: Exception 10.1.2.3/32 supersedes exception 10.1.2.3/32\n"},
		{"banaddr 192.168.1.5", "Added ban: 192.168.1.5/32\n"},
		{"banaddr 192.168.0.0/16", "Added ban: 192.168.0.0/16\n"},  // takes the /32's place
		{"exceptaddr 192.168.0.0/8", "Error: Exception 192.168.0.0/8 supersedes already existing ban 192.168.0.0/16\n"},
		{"banaddr 172.16.0.1/0", "Added ban: 172.16.0.1/32\n"},
		{"banaddr 172.16.0.2/99", "Added ban: 172.16.0.2/32\n"},
		{"banaddr", "Usage: banaddr (ip[/subnet] | clientnum [subnet])\n"},
		{"banaddr 7", "Client 7 is not active\nError: Playernum 7 does not exist.\n"},
	};
	for (const Step &s : steps)
		EXPECT_EQ(Run(s.command), s.said) << s.command;
	EXPECT_EQ(Run("listbans"),
		"Ban #1: 10.0.0.0/8\nBan #2: 192.168.0.0/16\nBan #3: 172.16.0.1/32\nBan #4: 172.16.0.2/32\n"
		"Except #1: 10.1.2.3/32\n");
	EXPECT_EQ(ReadText(BanPath()),
		"0 10.0.0.0 8\n1 10.1.2.3 32\n0 192.168.0.0 16\n0 172.16.0.1 32\n0 172.16.0.2 32\n");

	EXPECT_TRUE(SV_IsBanned(Ipv4(10, 9, 9, 9), false));
	EXPECT_FALSE(SV_IsBanned(Ipv4(10, 1, 2, 3), false));  // the exception lets it through
	EXPECT_TRUE(SV_IsBanned(Ipv4(192, 168, 77, 1), false));
	EXPECT_FALSE(SV_IsBanned(Ipv4(11, 0, 0, 1), false));

	// A client by number, with its subnet.
	ServerClient *cl = ConnectClient(2);
	cl->channel.peerAddress = Ipv4(203, 0, 113, 77);
	EXPECT_EQ(Run("banaddr 2 24"), "Added ban: 203.0.113.77/24\n");
	ServerClient *host = ConnectClient(3);
	host->channel.peerAddress.type = NA_LOOPBACK;
	EXPECT_EQ(Run("banaddr 3"), "Error: Can ban players connected via the internet only.\n");
}

TEST_F(OperatorTest, DeletingByNumberCountsOnlyItsKind)
{
	ASSERT_EQ(StartMap(), "");
	Command("exceptaddr 10.0.0.1");
	Command("exceptaddr 10.0.0.2");
	Command("banaddr 10.0.0.3");
	Command("banaddr 10.0.0.4");
	EXPECT_EQ(Run("bandel 1"), "Deleting ban 10.0.0.3/32\n");
	EXPECT_EQ(Run("exceptdel 2"), "Deleting exception 10.0.0.2/32\n");
	EXPECT_EQ(ReadText(BanPath()), "1 10.0.0.1 32\n0 10.0.0.4 32\n");

	// Numbers past the entries of the kind are refused and the file is not
	// written again: what was put in it meanwhile stays.
	WriteText(BanPath(), "1 10.0.0.1 32\n0 10.0.0.4 32\n0 10.0.0.99 32\n");
	for (const char *cmd : {"bandel 2", "bandel 0", "exceptdel 2", "bandel -1", "bandel 99999999999"})
		EXPECT_EQ(Run(cmd), "Error: Invalid ban number given\n") << cmd;
	EXPECT_EQ(Run("bandel 10.9.9.9"), "");
	EXPECT_EQ(ReadText(BanPath()), "1 10.0.0.1 32\n0 10.0.0.4 32\n0 10.0.0.99 32\n");

	// By address: every entry of the kind within the subnet.
	Command("banaddr 10.0.0.5");
	EXPECT_EQ(Run("bandel 10.0.0.0/24"), "Deleting ban 10.0.0.4/32\nDeleting ban 10.0.0.5/32\n");
	EXPECT_EQ(ReadText(BanPath()), "1 10.0.0.1 32\n");
	EXPECT_EQ(Run("bandel"), "Usage: bandel (ip[/subnet] | num)\n");

	EXPECT_EQ(Run("flushbans"), "All bans and exceptions have been deleted.\n");
	EXPECT_EQ(ReadText(BanPath()), "");
	EXPECT_EQ(Run("listbans"), "");
}

TEST_F(OperatorTest, TheBanFileIsReadAtMapStartAndTheFirstChangeKeepsIt)
{
	// Stored before the server starts; one line's address is bad, the last
	// line lacks its line break, a subnet out of range becomes 32.
	WriteText(BanPath(), "0 10.0.0.7 32\n1 10.0.0.8 77\n0 1.2.3.4.5 8\nx 10.0.3.0 24\n1 10.0.0.1 24");
	ASSERT_EQ(StartMap(), "");
	EXPECT_EQ(serverBansCount, 4);
	EXPECT_TRUE(SV_IsBanned(Ipv4(10, 0, 0, 7), false));
	EXPECT_EQ(serverBans[1].subnet, 32);
	EXPECT_EQ(serverBans[2].address.type, NA_BAD);
	EXPECT_EQ(serverBans[3].exception, 1);  // any flag but '0' is an exception
	EXPECT_EQ(serverBans[3].subnet, 24);

	Command("banaddr 10.0.0.9");
	std::string stored = ReadText(BanPath());
	EXPECT_EQ(stored.rfind("0 10.0.0.7 32\n1 10.0.0.8 32\n", 0), 0u) << stored;
	EXPECT_NE(stored.find("0 10.0.0.9 32\n"), std::string::npos) << stored;

	// Another map keeps the list; rehashbans takes the file again.
	NextFrame();
	ASSERT_EQ(StartMap(), "");
	EXPECT_EQ(serverBansCount, 5);
	WriteText(BanPath(), "0 10.0.0.1 32\n");
	Command("rehashbans");
	EXPECT_EQ(serverBansCount, 1);
	// A file too short for an entry leaves the list empty.
	WriteText(BanPath(), "0");
	Command("rehashbans");
	EXPECT_EQ(serverBansCount, 0);

	// Another ban file named while the server runs is read before the
	// first change to it.
	std::filesystem::remove(BanPath());
	banFile = "bans-other.dat";
	WriteText(BanPath(), "0 10.0.0.30 32\n");
	Cvar_Set("sv_banFile", banFile.c_str());
	Command("banaddr 10.0.0.31");
	EXPECT_EQ(ReadText(BanPath()), "0 10.0.0.30 32\n0 10.0.0.31 32\n");
}

TEST_F(OperatorTest, ABanFileThatCannotBeWrittenIsReported)
{
	ASSERT_EQ(StartMap(), "");
	// A directory where the file should be: it cannot be opened for writing.
	banFile = "bans-unwritable";
	std::filesystem::create_directories(BanPath());
	Cvar_Set("sv_banFile", banFile.c_str());
	std::string out = Run("banaddr 10.0.0.1");
	EXPECT_NE(out.find("could not be written"), std::string::npos) << out;
	// The ban holds in memory all the same.
	EXPECT_TRUE(SV_IsBanned(Ipv4(10, 0, 0, 1), false));
	out = Run("flushbans");
	EXPECT_NE(out.find("could not be written"), std::string::npos) << out;
	std::filesystem::remove_all(BanPath());

	// A name of a kind the engine never writes is refused the same way, not
	// ended in a fatal error.
	Cvar_Set("sv_banFile", "bans.pk3");
	out = Run("banaddr 10.0.0.2");
	EXPECT_NE(out.find("could not be written"), std::string::npos) << out;
	// A name too long for the path is not cut into another file's name.
	Cvar_Set("sv_banFile", std::string(80, 'b').c_str());
	out = Run("banaddr 10.0.0.3");
	EXPECT_NE(out.find("could not be written"), std::string::npos) << out;
}

TEST_F(OperatorTest, BanCommandsNeedARunningServer)
{
	for (const char *cmd : {"banaddr 10.0.0.1", "exceptaddr 10.0.0.1", "bandel 1", "exceptdel 1", "listbans",
			 "flushbans", "status", "kickall", "kickbots", "dumpuser 1", "say hi", "tell 0 hi", "sayto a b"})
		EXPECT_EQ(Run(cmd), "Server is not running.\n") << cmd;
	EXPECT_EQ(Run("rehashbans"), "");
}

} // namespace
} // namespace sv_test
