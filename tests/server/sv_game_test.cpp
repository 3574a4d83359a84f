// The game module's system calls, row by row, made by a module assembled
// here: each row checks that the call reaches its service with its
// arguments and that the result comes back, floats as their bits.
#include "sv_fixture.h"

#include <cmath>
#include <set>

using namespace sv_test;

namespace {

// Offsets in the module's scratch block.
constexpr int TEXT = 0, TEXT2 = 256, OUT = 1024, VEC = 2048, VEC2 = 2064, VEC3 = 2080, VEC4 = 2096, BIG = 2560;

// A test here starts with the map running and the recording module loaded. A drop error ends that
// map, so a test that makes more calls after one must use Restart first.
class GameCalls : public ServerTest {
protected:
	void SetUp() override
	{
		ServerTest::SetUp();
		WriteModule(RecordingModule());
		ASSERT_EQ(StartMap(), "");
	}
	// The result is an address inside the module, not a host pointer. Records lie 520 bytes apart,
	// the size the module announces, so Entity(5) is the entities label plus 2600.
	int32_t Entity(int n) { return Label("entities") + 520 * n; }
	SharedEntity *EntityRecord(int n) { return reinterpret_cast<SharedEntity *>(ModuleMemory(Entity(n))); }
	// Restarts the map after a call that ended in a drop error.
	void Restart()
	{
		ASSERT_EQ(StartMap(), "");
	}
};

} // namespace

TEST_F(GameCalls, PrintErrorAndTime)
{
	test_support::PrintCapture capture;
	EXPECT_EQ(Trap(0, PutText(TEXT, "hello from the module\n")), 0);
	EXPECT_NE(capture.Text().find("hello from the module\n"), std::string::npos);

	int before = Sys_Milliseconds();
	int now = Trap(2);
	EXPECT_GE(now, before);
	EXPECT_LE(now, Sys_Milliseconds());

	// This comes last because the error shuts the server down, as the sv_running check confirms; a
	// trap after it would have no module to run in.
	EXPECT_EQ(TrapDrop(1, PutText(TEXT, "the module gave up")), "the module gave up");
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
}

TEST_F(GameCalls, ConsoleVariablesAndArguments)
{
	int32_t vmCvar = Label("scratch") + OUT;
	Trap(3, vmCvar, PutText(TEXT, "sv_test_module_var"), PutText(TEXT2, "7"), 0);
	EXPECT_STREQ(Cvar_VariableString("sv_test_module_var"), "7");
	auto *mirror = reinterpret_cast<ModuleConsoleVariable *>(ModuleMemory(vmCvar));
	EXPECT_EQ(mirror->integer, 7);
	EXPECT_STREQ(mirror->string, "7");

	Cvar_Set("sv_test_module_var", "9");
	Trap(4, vmCvar);
	EXPECT_EQ(mirror->integer, 9);

	Trap(5, PutText(TEXT, "sv_test_module_var"), PutText(TEXT2, "11"));
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_test_module_var"), 11);
	EXPECT_EQ(Trap(6, PutText(TEXT, "sv_test_module_var")), 11);
	// Three bytes just hold the two digits and the closing zero, so a size that is off by one
	// would cut the text to "1".
	Trap(7, PutText(TEXT, "sv_test_module_var"), Label("scratch") + BIG, 3);
	EXPECT_EQ(TextAt(BIG), "11");
	// A secret reads as empty to a module.
	Cvar_Get("sv_test_module_secret", "hidden", CVAR_SECRET);
	Trap(7, PutText(TEXT, "sv_test_module_secret"), Label("scratch") + BIG, 64);
	EXPECT_EQ(TextAt(BIG), "");

	Cmd_TokenizeString("one two three");
	EXPECT_EQ(Trap(8), 3);
	Trap(9, 1, Label("scratch") + BIG, 64);
	EXPECT_EQ(TextAt(BIG), "two");

	Trap(14, EXEC_NOW, PutText(TEXT, "set sv_test_exec_var 5\n"));
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_test_exec_var"), 5);
}

TEST_F(GameCalls, Files)
{
	int32_t handleOut = Label("scratch") + OUT;
	int32_t path = PutText(TEXT, "svtest-file.txt");
	Trap(10, path, handleOut, FS_MODE_WRITE);
	FileHandle f = WordAt(OUT);
	ASSERT_GT(f, 0);
	Trap(12, PutText(TEXT2, "hello"), 5, f);
	Trap(13, f);
	EXPECT_EQ(Trap(10, path, handleOut, FS_MODE_READ), 5);
	f = WordAt(OUT);
	ASSERT_GT(f, 0);
	EXPECT_EQ(Trap(45, f, 1, FS_SEEK_SET), 0);
	// The read copies raw bytes and adds no closing zero. Clearing 16 bytes first leaves one
	// behind the four that arrive, which is where TextAt stops.
	memset(ModuleMemory(Label("scratch") + BIG), 0, 16);
	Trap(11, Label("scratch") + BIG, 4, f);
	EXPECT_EQ(TextAt(BIG), "ello");
	Trap(13, f);
	// Without a handle output the length is still told.
	EXPECT_EQ(Trap(10, path, 0, FS_MODE_READ), 5);

	int count = Trap(38, PutText(TEXT, "maps"), PutText(TEXT2, "bsp"), Label("scratch") + BIG, 512);
	EXPECT_GE(count, 1);
	bool found = false;
	// The names are packed one after the other, each with its closing zero. The count ends the
	// walk, not a marker in the buffer, so a count of 0 reads nothing.
	for (const char *p = reinterpret_cast<const char *>(ModuleMemory(Label("scratch") + BIG)); count-- > 0;
	     p += strlen(p) + 1)
		found |= std::string(p) == "svtest.bsp";
	EXPECT_TRUE(found);
}

TEST_F(GameCalls, GameDataAndClients)
{
	// The server holds host pointers straight into the module's arrays. The counts and sizes come
	// from the module's announcement, and the address arithmetic with 520 in the tests rests on
	// them.
	EXPECT_EQ(sv.gameEntities, ModuleMemory(Label("entities")));
	EXPECT_EQ(sv.gameEntityCount, 64);
	EXPECT_EQ(sv.gameEntitySize, 520);
	EXPECT_EQ(sv.gameClients, ModuleMemory(Label("clients")));
	EXPECT_EQ(sv.gameClientSize, 468);

	ServerClient *leaving = ConnectClient(1);
	// A dropped client goes to the zombie state, not straight to free. Slot 99 does not exist, and
	// asking for it gives 0 instead of ending the map.
	Trap(16, 1, PutText(TEXT, "was told to go"));
	EXPECT_EQ(leaving->state, CS_ZOMBIE);
	EXPECT_EQ(Trap(16, 99, PutText(TEXT, "nobody")), 0);

	ServerClient *cl = ConnectClient(2);
	Trap(17, 2, PutText(TEXT, "cp \"just you\""));
	EXPECT_EQ(LastCommand(cl), "cp \"just you\"");
	Trap(17, -1, PutText(TEXT, "print \"everyone\""));
	EXPECT_EQ(LastCommand(cl), "print \"everyone\"");
	// The sequence rises when a command is queued for the client, so an unchanged number shows
	// that targets 50 and -2 were ignored and not taken as a broadcast like -1.
	int sequence = cl->serverCommandSequence;
	Trap(17, 50, PutText(TEXT, "ignored"));
	Trap(17, -2, PutText(TEXT, "ignored"));
	EXPECT_EQ(cl->serverCommandSequence, sequence);

	Trap(18, 40, PutText(TEXT, "forty"));
	EXPECT_STREQ(sv.configStrings[40], "forty");
	Trap(19, 40, Label("scratch") + BIG, 3);
	EXPECT_EQ(TextAt(BIG), "fo");
	Trap(18, 40, 0);
	EXPECT_STREQ(sv.configStrings[40], "");

	Trap(21, 3, PutText(TEXT, "\\name\\bob\\rate\\1"));
	EXPECT_STREQ(svs.clients[3].name, "bob");
	Trap(20, 3, Label("scratch") + BIG, 64);
	EXPECT_EQ(TextAt(BIG), "\\name\\bob\\rate\\1");

	Trap(22, Label("scratch") + BIG, 1024);
	EXPECT_STREQ(Info_ValueForKey(TextAt(BIG).c_str(), "mapname"), "svtest");

	svs.clients[4].lastUserCommand.serverTime = 77;
	svs.clients[4].lastUserCommand.forwardMove = -5;
	Trap(36, 4, Label("scratch") + OUT);
	EXPECT_EQ(WordAt(OUT), 77);
	// forwardMove is one signed byte at offset 21 of the command. The cast matters: read as
	// unsigned, -5 would come back as 251.
	EXPECT_EQ(int8_t(ModuleMemory(Label("scratch") + OUT)[21]), -5);

	EXPECT_EQ(Trap(34), 0);
	EXPECT_EQ(svs.clients[0].state, CS_ACTIVE);
	EXPECT_EQ(svs.clients[0].channel.peerAddress.type, NA_BOT);
	EXPECT_EQ(svs.clients[0].gameEntity, SV_GentityNum(0));
	Trap(35, 0);
	EXPECT_EQ(svs.clients[0].state, CS_FREE);
}

TEST_F(GameCalls, BrushModelsLinkingAndQueries)
{
	// A crate: inline model 1, from (100, 100, 0) to (132, 132, 32).
	SharedEntity *crate = EntityRecord(5);
	crate->s.number = 5;
	// Naming an inline model does several things in one call: it takes the bounds from the model,
	// sets every contents bit, and links the entity, so the crate needs no call 30.
	Trap(23, Entity(5), PutText(TEXT, "*1"));
	EXPECT_EQ(crate->s.modelindex, 1);
	EXPECT_EQ(crate->brushModel, 1);
	EXPECT_EQ(crate->contents, -1);
	EXPECT_EQ(crate->linked, 1);
	EXPECT_EQ(crate->s.solid, 0xFFFFFF);
	vec3_t modelMins, modelMaxs;
	CM_ModelBounds(CM_InlineModel(1), modelMins, modelMaxs);
	EXPECT_FLOAT_EQ(crate->mins[0], modelMins[0]);
	EXPECT_FLOAT_EQ(crate->maxs[2], modelMaxs[2]);
	EXPECT_FLOAT_EQ(crate->absMin[0], modelMins[0] - 1);

	SharedEntity *box = EntityRecord(6);
	box->s.number = 6;
	box->contents = CONTENTS_BODY;
	// The feet are at 24 - 24 = 0, on the floor, and the top at 24 + 32 = 56, where the last trace
	// below ends. In x the box covers 385 to 415.
	const float mins[3] = {-15, -15, -24}, maxs[3] = {15, 15, 32}, origin[3] = {400, 100, 24};
	memcpy(box->mins, mins, sizeof(mins));
	memcpy(box->maxs, maxs, sizeof(maxs));
	memcpy(box->currentOrigin, origin, sizeof(origin));
	Trap(30, Entity(6));
	EXPECT_EQ(box->linked, 1);
	EXPECT_EQ(box->linkCount, 1);
	EXPECT_FLOAT_EQ(box->absMin[2], 24 - 24 - 1);
	// The box is packed into one number: half width 15 in the low byte, depth 24 below the origin
	// in the next, and in the third the height 32 plus a bias of 32, making 64.
	EXPECT_EQ(box->s.solid, (64 << 16) | (24 << 8) | 15);
	EXPECT_EQ(sv.serverEntities[6].areaNum, 1);

	// Area query: both, then only the crate.
	int32_t list = Label("scratch") + OUT;
	EXPECT_EQ(Trap(32, PutFloats(VEC, {0, 0, 0}), PutFloats(VEC2, {512, 256, 256}), list, 8), 2);
	// In the tree's order: root first, the latest link first within a sector.
	EXPECT_EQ(WordAt(OUT), 6);
	EXPECT_EQ(WordAt(OUT + 4), 5);
	EXPECT_EQ(Trap(32, PutFloats(VEC, {0, 0, 0}), PutFloats(VEC2, {200, 200, 200}), list, 8), 1);
	EXPECT_EQ(Trap(32, PutFloats(VEC, {0, 0, 0}), PutFloats(VEC2, {512, 256, 256}), list, 1), 1);

	// Traces: down onto the floor, onto the crate, and as a capsule.
	struct Case {
		int call;
		float x, y;
		int entity;
		float endZ;
	} cases[] = {
		{24, 50, 50, ENTITYNUM_WORLD, 0}, {24, 116, 116, 5, 32}, {43, 116, 116, 5, 32}, {24, 400, 100, 6, 56},
	};
	// Each trace falls from z 200 to -100, and zero addresses for mins and maxs make it a point
	// trace. CONTENTS_BODY has to be in the mask: the box at (400, 100) has no other contents and
	// would be missed with solid alone.
	for (const Case &c : cases) {
		int32_t result = Label("scratch") + BIG;
		Trap(c.call, result, PutFloats(VEC, {c.x, c.y, 200}), 0, 0, PutFloats(VEC4, {c.x, c.y, -100}),
		     EntityNumberNone, CONTENTS_SOLID | CONTENTS_BODY);
		TraceResult tr;
		memcpy(&tr, ModuleMemory(result), sizeof(tr));
		EXPECT_LT(tr.fraction, 1.0f) << c.x;
		EXPECT_EQ(tr.entityNum, c.entity) << c.x;
		EXPECT_NEAR(tr.endpos[2], c.endZ, 0.2f) << c.x;
	}
	// The pass entity is skipped.
	Trap(24, Label("scratch") + BIG, PutFloats(VEC, {116, 116, 200}), 0, 0, PutFloats(VEC4, {116, 116, 20}), 5,
	     CONTENTS_SOLID);
	// The ray ended at z 20, inside the crate but above the floor, so the crate was the one thing
	// it could hit. A fraction of 1 therefore shows that entity 5 was left out.
	TraceResult tr;
	memcpy(&tr, ModuleMemory(Label("scratch") + BIG), sizeof(tr));
	EXPECT_EQ(tr.fraction, 1.0f);
	EXPECT_EQ(tr.entityNum, EntityNumberNone);

	EXPECT_EQ(Trap(25, PutFloats(VEC, {116, 116, 16}), EntityNumberNone) & CONTENTS_SOLID, CONTENTS_SOLID);
	EXPECT_EQ(Trap(25, PutFloats(VEC, {116, 116, 16}), 5), 0);
	EXPECT_EQ(Trap(25, PutFloats(VEC, {50, 50, 100}), EntityNumberNone), 0);

	int32_t inside = PutFloats(VEC, {110, 110, 10}), insideMax = PutFloats(VEC2, {112, 112, 12});
	EXPECT_EQ(Trap(33, inside, insideMax, Entity(5)), 1);
	EXPECT_EQ(Trap(44, inside, insideMax, Entity(5)), 1);
	EXPECT_EQ(Trap(33, PutFloats(VEC, {10, 10, 10}), PutFloats(VEC2, {12, 12, 12}), Entity(5)), 0);

	// Visibility and areas as the collision model answers them.
	const float a[3] = {50, 50, 50}, b[3] = {400, 50, 50};
	EXPECT_EQ(Trap(26, PutFloats(VEC, {50, 50, 50}), PutFloats(VEC2, {400, 50, 50})), SV_inPVS(a, b));
	EXPECT_EQ(Trap(27, PutFloats(VEC, {50, 50, 50}), PutFloats(VEC2, {400, 50, 50})), 1);
	EXPECT_EQ(Trap(29, 0, 0), 1);
	EXPECT_EQ(Trap(29, 0, 1), CM_AreasConnected(0, 1));
	EXPECT_EQ(Trap(28, Entity(5), 1), 0);  // in one area: nothing to open

	Trap(31, Entity(6));
	EXPECT_EQ(box->linked, 0);
	EXPECT_EQ(Trap(32, PutFloats(VEC, {0, 0, 0}), PutFloats(VEC2, {512, 256, 256}), list, 8), 1);
}

TEST_F(GameCalls, EntityTextTokens)
{
	std::vector<std::string> tokens;
	// The limit of 20 is above the ten tokens expected, so a parser that does not reach its end
	// fails the comparison instead of looping forever.
	for (int i = 0; i < 20; i++) {
		int more = Trap(37, Label("scratch") + BIG, 64);
		if (!more) {
			EXPECT_EQ(TextAt(BIG), "");
			break;
		}
		tokens.push_back(TextAt(BIG));
	}
	std::vector<std::string> expected = {"{", "classname", "worldspawn", "}", "{", "classname", "func_crate",
	                                     "model", "*1", "}"};
	EXPECT_EQ(tokens, expected);
	EXPECT_EQ(Trap(37, Label("scratch") + BIG, 64), 0);
}

TEST_F(GameCalls, MemoryAndMath)
{
	int32_t dest = Label("scratch") + OUT;
	Trap(100, dest, 0x5a, 8);
	EXPECT_EQ(WordAt(OUT), 0x5a5a5a5a);
	EXPECT_EQ(WordAt(OUT + 4), 0x5a5a5a5a);
	Trap(101, dest, PutText(TEXT, "copied"), 7);
	EXPECT_EQ(TextAt(OUT), "copied");
	// Filling with x first makes the padding visible: copying "abc" with count 8 gives three
	// letters and five zeros, and the ninth byte keeps its x.
	Trap(100, dest, 'x', 16);
	EXPECT_EQ(Trap(102, dest, PutText(TEXT, "abc"), 8), dest);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(ModuleMemory(dest)), 9), std::string("abc\0\0\0\0\0x", 9));
	// With count 3 strncpy adds no closing zero. The zero expected in the fourth byte is left from
	// the copy before.
	EXPECT_EQ(Trap(102, dest, PutText(TEXT, "abcdefgh"), 3), dest);
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(ModuleMemory(dest)), 4), std::string("abc\0", 4));

	struct Case {
		int call;
		float a, b, expected;
	} cases[] = {
		{103, 0.5f, 0, std::sin(0.5f)}, {104, 0.5f, 0, std::cos(0.5f)}, {105, 1, -1, std::atan2(1.0f, -1.0f)},
		{106, 2, 0, std::sqrt(2.0f)},   {110, -1.5f, 0, -2},             {111, -1.5f, 0, -1},
		{110, 2.5f, 0, 2},              {111, 2.5f, 0, 3},
	};
	// Floats travel as bit patterns in integer arguments, and results are compared as bits, with
	// no rounding tolerance. Calls 110 and 111 round down and up: -1.5 gives -2 and -1.
	for (const Case &c : cases)
		EXPECT_EQ(Trap(c.call, Bits(c.a), Bits(c.b)), Bits(c.expected)) << c.call << " " << c.a;

	Trap(42, PutFloats(VEC, {1.5f, -1.5f, 2.4f}));
	EXPECT_EQ(FloatAt(VEC), 2);
	EXPECT_EQ(FloatAt(VEC + 4), -2);
	EXPECT_EQ(FloatAt(VEC + 8), 2);

	int32_t identity = PutFloats(BIG, {1, 0, 0, 0, 1, 0, 0, 0, 1});
	int32_t m = PutFloats(BIG + 64, {1, 2, 3, 4, 5, 6, 7, 8, 9});
	Trap(107, identity, m, Label("scratch") + BIG + 128);
	for (int i = 0; i < 9; i++)
		EXPECT_EQ(FloatAt(BIG + 128 + 4 * i), float(i + 1));

	// A yaw of 90 turns forward from the x axis to the y axis. The 0 in place of the right vector
	// leaves that output out.
	Trap(108, PutFloats(VEC, {0, 90, 0}), Label("scratch") + VEC2, 0, Label("scratch") + VEC4);
	EXPECT_NEAR(FloatAt(VEC2), 0, 1e-6);
	EXPECT_NEAR(FloatAt(VEC2 + 4), 1, 1e-6);
	EXPECT_NEAR(FloatAt(VEC4 + 8), 1, 1e-6);  // up

	Trap(109, Label("scratch") + VEC2, PutFloats(VEC, {0, 0, 1}));
	float x = FloatAt(VEC2), y = FloatAt(VEC2 + 4), z = FloatAt(VEC2 + 8);
	EXPECT_NEAR(z, 0, 1e-6);
	EXPECT_NEAR(x * x + y * y, 1, 1e-5);

	EXPECT_GT(Trap(41, Label("scratch") + BIG), 0);
	EXPECT_GT(WordAt(BIG + 20), 100);  // years since 1900
}

TEST_F(GameCalls, BotServicesWithoutALibrary)
{
	// The bot library links in every build: this case takes its record away
	// to see the paths a server without one takes.
	BotLibExport *linked = botlib_export;
	// The pointer is global and stays null until the last line puts it back. Checks in between
	// must be non-fatal: a fatal one would leave the function early, and later tests would run
	// without the library.
	botlib_export = nullptr;
	test_support::PrintCapture capture;
	EXPECT_EQ(Trap(200), -1);
	EXPECT_NE(capture.Text().find("SV_BotLibSetup without SV_BotInitBotLib"), std::string::npos);
	bot_enable = 0;
	EXPECT_EQ(Trap(200), 0);
	bot_enable = 1;
	EXPECT_EQ(Trap(201), -1);
	EXPECT_EQ(Trap(209, 0, 0), -1);
	// The debug polygons need no library; the default store has one slot.
	EXPECT_EQ(Trap(39, 1, 1, PutFloats(VEC, {0, 0, 0})), 1);
	// The single slot is taken, so the second request gets 0, meaning no polygon. Deleting number
	// 1 frees the slot for the next request.
	EXPECT_EQ(Trap(39, 1, 1, PutFloats(VEC, {0, 0, 0})), 0);
	EXPECT_EQ(Trap(40, 1), 0);
	EXPECT_EQ(Trap(39, 1, 1, PutFloats(VEC, {0, 0, 0})), 1);
	EXPECT_EQ(Trap(40, 1), 0);

	ServerClient *cl = ConnectClient(0);
	SV_AddServerCommand(cl, "print \"for the bot\"");
	EXPECT_EQ(Trap(210, 0, Label("scratch") + BIG, 64), 1);
	EXPECT_EQ(TextAt(BIG), "print \"for the bot\"");
	EXPECT_EQ(Trap(210, 0, Label("scratch") + BIG, 64), 0);

	// Every forwarded call answers 0 while there is no library.
	int forwarded = 0;
	for (int n = 200; n < 600; n++) {
		if (!SV_BotLibForwardRow(n))
			continue;
		EXPECT_EQ(Trap(n, 1, 2, 3, 4, 5, 6, 7, 8, 9), 0) << n;
		forwarded++;
	}
	// The terms are the sizes of the ranges 202 to 208, 300 to 318, 400 to 423 and 500 to 581.
	// Without this sum the loop would also pass if no row were found.
	EXPECT_EQ(forwarded, 7 + 19 + 24 + 82);
	botlib_export = linked;
}

TEST_F(GameCalls, UserCommandsRunThroughTheModule)
{
	ServerClient *cl = ConnectClient(0);
	UserCommand cmd{};
	cmd.serverTime = 4321;
	cmd.buttons = 1;
	memcpy(ModuleMemory(Label("scratch") + OUT), &cmd, sizeof(cmd));
	test_support::PrintCapture capture;
	// This call leaves the module and comes back into it: the server stores the command as the
	// client's last one and enters the module, whose print shows that the entry was reached.
	Trap(211, 0, Label("scratch") + OUT);
	EXPECT_EQ(cl->lastUserCommand.serverTime, 4321);
	EXPECT_NE(capture.Text().find("entry H\n"), std::string::npos) << capture.Text();
	EXPECT_EQ(Trap(211, 99, Label("scratch") + OUT), 0);
	EXPECT_EQ(Trap(211, -1, Label("scratch") + OUT), 0);
}

// The forwarding table: every number of the forwarded ranges has a row, the
// rows reach distinct slots, and every slot but set-up and shutdown (which
// the server calls itself) is reachable.
TEST(BotLibForwarding, RowsCoverTheRangesAndTheSlots)
{
	std::set<int> slots;
	for (int n = -10; n < 700; n++) {
		const BotLibForward *row = SV_BotLibForwardRow(n);
		bool forwarded = (n >= 202 && n <= 208) || (n >= 300 && n <= 318) || (n >= 400 && n <= 423) ||
		                 (n >= 500 && n <= 581);
		ASSERT_EQ(row != nullptr, forwarded) << n;
		if (!row)
			continue;
		EXPECT_TRUE(slots.insert(row->slot).second) << "slot " << row->slot << " twice";
		for (const char *a = row->args; *a; a++)
			EXPECT_TRUE(*a == 'p' || *a == 'v' || *a == 'f') << n;
	}
	EXPECT_EQ(slots.size(), 132u);
	EXPECT_FALSE(slots.count(121));
	EXPECT_FALSE(slots.count(122));
	struct Spot {
		int call, slot;
		const char *args;
		bool floatResult;
	} spots[] = {
		{205, 130, "f", false},
		{306, 3, "", true},
		{318, 21, "pvpvvppvvfvvv", false},
		{404, 26, "v", false},
		{409, 37, "v", false},
		{410, 31, "v", false},
		{503, 49, "vvff", true},
		{513, 59, "vpvpppppppp", false},
		{514, 61, "vpvvpppppppp", false},
		{540, 91, "vv", true},
		{576, 18, "pvpvvvvvvvv", false},
		{581, 129, "vpp", false},
	};
	// These rows include places where counting through the slots in call order would go wrong: 409
	// goes to slot 37 but 410 to 31, and 513 to 59 but 514 to 61.
	for (const Spot &s : spots) {
		const BotLibForward *row = SV_BotLibForwardRow(s.call);
		ASSERT_NE(row, nullptr);
		EXPECT_EQ(row->slot, s.slot) << s.call;
		EXPECT_STREQ(row->args, s.args) << s.call;
		EXPECT_EQ(row->floatResult, s.floatResult) << s.call;
	}
}

TEST_F(GameCalls, UnknownNumbersAreDropErrors)
{
	// The numbers lie at the edges of the known ranges, such as 46 after 45, 99 before 100 and 212
	// after 211, plus one far out. Each error ends the map, so every turn starts it again.
	for (int n : {46, 99, 112, 199, 212, 299, 319, 399, 424, 499, 582, 100000}) {
		EXPECT_EQ(TrapDrop(n), "Bad game system trap: " + std::to_string(n));
		Restart();
	}
	// Bytecode cannot name a negative number (those targets are calls), a
	// native caller could.
	int32_t args[VM_SYSCALL_WORDS] = {-1};
	EXPECT_EQ(DropMessage([&] { SV_GameSystemCalls(args); }), "Bad game system trap: -1");
}

TEST_F(GameCalls, ConsoleCommandsAreOfferedOnlyWhileTheMapRuns)
{
	test_support::PrintCapture capture;
	EXPECT_FALSE(SV_GameCommand());
	EXPECT_NE(capture.Text().find("entry J\n"), std::string::npos);
	// The first offer already printed the line, so without this the search at the end would find
	// the old text.
	capture.Clear();
	sv.state = ServerStateLoading;
	EXPECT_FALSE(SV_GameCommand());
	sv.state = ServerStateGame;
	EXPECT_EQ(capture.Text().find("entry J\n"), std::string::npos);
}
