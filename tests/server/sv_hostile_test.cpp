// Hostile modules: every system call that takes an address, a length, a
// count, a mode or a number, given a bad one, is refused with a drop error
// (the server shuts down cleanly and the next map starts), never a write
// or read outside the module's image. The arrays of system call 15 are
// checked the same way, and a module that never announces them is refused.
#include "sv_fixture.h"

using namespace sv_test;

namespace {

// Stand-ins for addresses the fixture resolves.
enum Arg : int32_t {
	EDGE = -1000001,   // two bytes before the image's end: every block longer than that leaves it
	BUF = -1000002,    // a good buffer in the scratch block
	NAME = -1000003,   // a good text
	ENT = -1000004,    // a good entity record
	INSIDE = -1000005, // four bytes into an entity record
	PAST = -1000006,   // the record after the last announced one
	STAR1 = -1000007,  // "*1"
	STAR99 = -1000008, // "*99"
	VEC = -1000009,    // a good vector
	VEC2 = -1000010,   // another
};

// One row is one test. A row may give fewer args than the call takes, and those left out are
// passed as 0. The name becomes part of the test's name, so it has to be unique and made of
// letters, digits and underscores.
struct HostileCase {
	const char *name;
	int32_t call;
	// Plain numbers go to the call as they are, while the values of Arg are swapped for real
	// addresses by Resolve, since those depend on the loaded module. A plain number must therefore
	// not equal one of the Arg values.
	std::vector<int32_t> args;
	const char *expected;  // the start of the drop error's text
};

// Element counts show up in the messages as bytes: -1 list entries of 4 bytes become length -4,
// and -1 polygon points of 12 bytes become -12. A count of 0x40000000 entries times 4 is 2 to the
// power 32, which would wrap to 0 in 32 bits, yet it has to be refused as a bad address. Expected
// texts ending in 0x stop there because the address that follows depends on the module's layout.
const HostileCase kHostileCases[] = {
	{"cvar_register_record", 3, {EDGE, NAME, NAME, 0}, "Cvar_Register: bad address"},
	{"cvar_update_record", 4, {EDGE}, "Cvar_Update: bad address"},
	{"cvar_update_none", 4, {0}, "Cvar_Update: bad address"},
	{"cvar_buffer", 7, {NAME, EDGE, 16}, "Cvar_VariableStringBuffer: bad address"},
	{"cvar_buffer_size", 7, {NAME, BUF, 0}, "Cvar_VariableStringBuffer: bufferSize == 0"},
	{"argv_buffer", 9, {0, EDGE, 16}, "Cmd_ArgvBuffer: bad address"},
	{"argv_buffer_size", 9, {0, BUF, -5}, "Cmd_ArgvBuffer: bufferSize == -5"},
	{"open_handle_output", 10, {NAME, EDGE, 0}, "FS_FOpenFileByMode: bad address"},
	{"open_mode", 10, {NAME, BUF, 7}, "FS_FOpenFileByMode: bad mode 7"},
	{"open_mode_negative", 10, {NAME, BUF, -1}, "FS_FOpenFileByMode: bad mode -1"},
	{"read_buffer", 11, {EDGE, 16, 1}, "FS_Read2: bad address"},
	{"read_length", 11, {BUF, -1, 1}, "FS_Read2: bad length -1"},
	{"read_length_huge", 11, {BUF, 0x7fffffff, 1}, "FS_Read2: bad address"},
	{"read_handle", 11, {BUF, 4, 999}, "FS_FileForHandle: out of range"},
	{"write_buffer", 12, {EDGE, 16, 1}, "FS_Write: bad address"},
	{"exec_mode", 14, {9, NAME}, "Cbuf_ExecuteText: bad exec_when 9"},
	{"locate_count", 15, {ENT, 2000, 520, ENT, 468}, "SV_LocateGameData: bad entity count 2000"},
	{"configstring_index", 18, {-1, NAME}, "SV_SetConfigstring: bad index -1"},
	{"get_configstring_buffer", 19, {0, EDGE, 16}, "SV_GetConfigstring: bad address"},
	{"get_configstring_size", 19, {0, BUF, 0}, "SV_GetConfigstring: bufferSize == 0"},
	{"get_configstring_index", 19, {1024, BUF, 16}, "SV_GetConfigstring: bad index 1024"},
	{"userinfo_buffer", 20, {0, EDGE, 16}, "SV_GetUserinfo: bad address"},
	{"userinfo_index", 20, {8, BUF, 16}, "SV_GetUserinfo: bad index 8"},
	{"set_userinfo_index", 21, {64, NAME}, "SV_SetUserinfo: bad index 64"},
	{"serverinfo_buffer", 22, {EDGE, 16}, "SV_GetServerinfo: bad address"},
	{"serverinfo_size", 22, {BUF, 0}, "SV_GetServerinfo: bufferSize == 0"},
	{"brush_entity", 23, {EDGE, STAR1}, "SV_SetBrushModel: bad address"},
	{"brush_entity_outside_array", 23, {BUF, STAR1}, "SV_SetBrushModel: 0x"},
	{"brush_entity_inside_record", 23, {INSIDE, STAR1}, "SV_SetBrushModel: 0x"},
	{"brush_entity_past_count", 23, {PAST, STAR1}, "SV_SetBrushModel: 0x"},
	{"brush_no_name", 23, {ENT, 0}, "SV_SetBrushModel: NULL"},
	{"brush_not_inline", 23, {ENT, NAME}, "SV_SetBrushModel: sv_hostile_text isn't a brush model"},
	{"brush_bad_number", 23, {ENT, STAR99}, "CM_InlineModel: bad number"},
	{"trace_result", 24, {EDGE, VEC, 0, 0, VEC2, 1023, 1}, "SV_Trace: bad address"},
	{"trace_start", 24, {BUF, EDGE, 0, 0, VEC2, 1023, 1}, "SV_Trace: bad address"},
	{"trace_mins", 24, {BUF, VEC, EDGE, 0, VEC2, 1023, 1}, "SV_Trace: bad address"},
	{"trace_maxs", 24, {BUF, VEC, 0, EDGE, VEC2, 1023, 1}, "SV_Trace: bad address"},
	{"trace_end", 24, {BUF, VEC, 0, 0, EDGE, 1023, 1}, "SV_Trace: bad address"},
	{"trace_pass_entity", 24, {BUF, VEC, 0, 0, VEC2, 2000, 1}, "SV_GentityNum: bad entity number 2000"},
	{"capsule_trace_result", 43, {EDGE, VEC, 0, 0, VEC2, 1023, 1}, "SV_Trace: bad address"},
	{"contents_point", 25, {EDGE, 1023}, "SV_PointContents: bad address"},
	{"pvs_point", 26, {VEC, EDGE}, "SV_inPVS: bad address"},
	{"pvs_ignoring_portals_point", 27, {EDGE, VEC}, "SV_inPVS: bad address"},
	{"portal_entity", 28, {BUF, 1}, "SV_AdjustAreaPortalState: 0x"},
	{"areas_connected_area", 29, {999, 0}, "area >= cm.numAreas"},
	{"link_entity", 30, {EDGE}, "SV_LinkEntity: bad address"},
	{"link_entity_outside_array", 30, {BUF}, "SV_LinkEntity: 0x"},
	{"unlink_entity_inside_record", 31, {INSIDE}, "SV_UnlinkEntity: 0x"},
	{"area_list", 32, {VEC, VEC2, EDGE, 4}, "SV_AreaEntities: bad address"},
	{"area_count", 32, {VEC, VEC2, BUF, -1}, "SV_AreaEntities: bad length -4"},
	{"area_count_huge", 32, {VEC, VEC2, BUF, 0x40000000}, "SV_AreaEntities: bad address"},
	{"area_mins", 32, {EDGE, VEC2, BUF, 4}, "SV_AreaEntities: bad address"},
	{"contact_box", 33, {EDGE, VEC, ENT}, "SV_EntityContact: bad address"},
	{"contact_entity", 33, {VEC, VEC2, BUF}, "SV_EntityContact: 0x"},
	{"capsule_contact_entity", 44, {VEC, VEC2, INSIDE}, "SV_EntityContact: 0x"},
	{"bot_free_client", 35, {99}, "SV_BotFreeClient: bad clientNum: 99"},
	{"usercmd_output", 36, {0, EDGE}, "SV_GetUsercmd: bad address"},
	{"usercmd_client", 36, {8, BUF}, "SV_GetUsercmd: bad clientNum:8"},
	{"token_buffer", 37, {EDGE, 16}, "SV_GetEntityToken: bad address"},
	{"token_size", 37, {BUF, 0}, "SV_GetEntityToken: bufferSize == 0"},
	{"file_list_buffer", 38, {NAME, NAME, EDGE, 16}, "FS_GetFileList: bad address"},
	{"file_list_size", 38, {NAME, NAME, BUF, -1}, "FS_GetFileList: bufferSize == -1"},
	{"polygon_points", 39, {1, 1000000, BUF}, "BotImport_DebugPolygonCreate: bad address"},
	{"polygon_count", 39, {1, -1, BUF}, "BotImport_DebugPolygonCreate: bad length -12"},
	{"real_time", 41, {EDGE}, "Com_RealTime: bad address"},
	{"snap_vector", 42, {EDGE}, "SnapVector: bad address"},
	{"seek_origin", 45, {1, 0, 5}, "FS_Seek: bad origin 5"},
	{"fill", 100, {EDGE, 0, 16}, "memset: bad address"},
	{"fill_count", 100, {BUF, 0, -1}, "memset: bad length -1"},
	{"copy_destination", 101, {EDGE, BUF, 16}, "memcpy: bad address"},
	{"copy_source", 101, {BUF, EDGE, 16}, "memcpy: bad address"},
	{"copy_count", 101, {BUF, BUF, -8}, "memcpy: bad length -8"},
	{"string_copy", 102, {EDGE, NAME, 16}, "strncpy: bad address"},
	{"string_copy_count", 102, {BUF, NAME, -2}, "strncpy: bad length -2"},
	{"matrix_input", 107, {EDGE, BUF, BUF}, "MatrixMultiply: bad address"},
	{"matrix_output", 107, {BUF, BUF, EDGE}, "MatrixMultiply: bad address"},
	{"angles", 108, {EDGE, BUF, 0, 0}, "AngleVectors: bad address"},
	{"angles_output", 108, {VEC, 0, EDGE, 0}, "AngleVectors: bad address"},
	{"perpendicular", 109, {EDGE, VEC}, "PerpendicularVector: bad address"},
	{"bot_console_buffer", 210, {0, EDGE, 16}, "SV_BotGetConsoleMessage: bad address"},
	{"bot_console_client", 210, {99, BUF, 16}, "SV_BotGetConsoleMessage: bad clientNum: 99"},
	{"client_think_command", 211, {0, EDGE}, "SV_ClientThink: bad address"},
};

class HostileCalls : public ServerTest, public ::testing::WithParamInterface<HostileCase> {
protected:
	// Needs a loaded module: it reads labels and the image size, and writes the texts and vectors
	// into the scratch block. Each has its own place there, so one call can take several of them
	// without one overwriting another.
	int32_t Resolve(int32_t a)
	{
		int32_t entity = Label("entities") + 520 * 5;
		switch (a) {
		// Two bytes are left at this address, so a 4-byte word already runs over the end, as do a
		// 12-byte vector and a 16-byte buffer.
		case EDGE: return ImageSize() - 2;
		case BUF: return Label("scratch") + 1024;
		case NAME: return PutText(0, "sv_hostile_text");
		case ENT: return entity;
		// Lies within the announced array but not at the start of a record, as 4 is not a multiple
		// of 520. A range check alone would let it pass.
		case INSIDE: return entity + 4;
		// The 64 announced records are numbered 0 to 63, so this is the first address behind them,
		// 33280 bytes from the start of the array.
		case PAST: return Label("entities") + 520 * 64;
		case STAR1: return PutText(64, "*1");
		case STAR99: return PutText(128, "*99");
		case VEC: return PutFloats(2048, {50, 50, 50});
		case VEC2: return PutFloats(2064, {60, 60, 40});
		default: return a;
		}
	}
};

} // namespace

TEST_P(HostileCalls, AreDropErrors)
{
	const HostileCase &c = GetParam();
	WriteModule(RecordingModule());
	ASSERT_EQ(StartMap(), "");
	ConnectClient(0);
	// Zeroed so that arguments a row leaves out arrive as 0. The trace rows fill all seven places;
	// a longer row would run over the array.
	int32_t a[7] = {};
	for (size_t i = 0; i < c.args.size(); i++)
		a[i] = Resolve(c.args[i]);
	std::string message = TrapDrop(c.call, a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
	// rfind with position 0 can match just at the front, so this is a starts-with test: 0 when the
	// message begins with the expected text, npos otherwise.
	EXPECT_EQ(message.rfind(c.expected, 0), 0u) << message;
	// The error ended the map cleanly: the next one starts.
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
	EXPECT_EQ(gvm, nullptr);
	ASSERT_EQ(StartMap(), "");
	EXPECT_EQ(sv.state, ServerStateGame);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileCalls, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

namespace {

// The values are text because LocateText pastes them into the module's assembly. A row can
// therefore use a label, a sum such as entities+2 or a raw address, resolved when the module is
// assembled.
struct LocateCase {
	const char *name;
	// entities, count, entity size, clients, client size
	const char *entities, *count, *entitySize, *clients, *clientSize;
	const char *expected;  // the start of the drop error's text
};

// Rows take a good announcement, 64 records of 520 bytes and clients of 468, and spoil part of it.
// The address 0x7ffffc00 is aligned, so it is not refused for that; 64 times 520 is 33280 bytes,
// more than the 1024 left below 2 to the power 31, so the end would overflow a signed 32-bit
// number. In the last row the count 1024 is within the limit, and it is the product with 100000,
// about 102 million bytes, that does not fit.
const LocateCase kLocateCases[] = {
	{"count_over_1024", "entities", "1025", "520", "clients", "468", "SV_LocateGameData: bad entity count 1025"},
	{"count_negative", "entities", "-1", "520", "clients", "468", "SV_LocateGameData: bad entity count -1"},
	{"entity_size_below_the_engines", "entities", "64", "512", "clients", "468",
	 "SV_LocateGameData: bad entity size 512"},
	{"entity_size_unaligned", "entities", "64", "518", "clients", "468", "SV_LocateGameData: bad entity size 518"},
	{"client_size_below_the_engines", "entities", "64", "520", "clients", "464",
	 "SV_LocateGameData: bad client size 464"},
	{"entities_unaligned", "entities+2", "64", "520", "clients", "468", "SV_LocateGameData: arrays not aligned"},
	{"clients_unaligned", "entities", "64", "520", "clients+1", "468", "SV_LocateGameData: arrays not aligned"},
	{"entities_past_the_image", "0x7ffffc00", "64", "520", "clients", "468",
	 "SV_LocateGameData: entities: bad address"},
	{"clients_past_the_image", "entities", "64", "520", "0x7ffffc00", "468",
	 "SV_LocateGameData: clients: bad address"},
	{"entities_at_no_address", "0", "64", "520", "clients", "468", "SV_LocateGameData: entities: bad address"},
	{"entity_records_too_long_for_the_image", "entities", "1024", "100000", "clients", "468",
	 "SV_LocateGameData: entities: bad address"},
};

class LocateFaults : public ServerTest, public ::testing::WithParamInterface<LocateCase> {};

std::string LocateText(const LocateCase &c)
{
	// Each pair of lines pushes a constant and stores it as an outgoing argument, at offsets 8 to
	// 24 in steps of 4. The order is the one system call 15 expects, and the pop drops the call's
	// result so that the stack is level again.
	return std::string(" const ") + c.entities + "\n arg 8\n const " + c.count + "\n arg 12\n const " + c.entitySize +
	       "\n arg 16\n const " + c.clients + "\n arg 20\n const " + c.clientSize + "\n arg 24\n syscall Locate\n pop\n";
}

} // namespace

TEST_P(LocateFaults, RefuseTheMap)
{
	const LocateCase &c = GetParam();
	WriteModule(RecordingModule(LocateText(c)));
	std::string message = StartMap();
	EXPECT_EQ(message.rfind(c.expected, 0), 0u) << message;
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
	EXPECT_EQ(gvm, nullptr);
	// This holds for the rows where just the clients are wrong as well: a refused announcement
	// leaves no entity pointer behind into a module that is gone.
	EXPECT_EQ(sv.gameEntities, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, LocateFaults, ::testing::ValuesIn(kLocateCases),
                         [](const ::testing::TestParamInfo<LocateCase> &info) { return std::string(info.param.name); });

TEST_F(ServerTest, AModuleThatNeverLocatesItsDataIsRefused)
{
	WriteModule(RecordingModule(""));
	EXPECT_EQ(StartMap(), "The game module did not locate its game data");
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_running"), 0);
}

TEST_F(ServerTest, NoClientIsTakenBeforeTheDataIsLocated)
{
	// At init, a bot is asked for (system call 34) before the arrays are
	// announced, and its slot is written to the scratch block.
	std::string init = " const scratch\n const -35\n call\n store4\n" + std::string(
		" const entities\n arg 8\n const 64\n arg 12\n const 520\n arg 16\n const clients\n arg 20\n"
		" const 468\n arg 24\n syscall Locate\n pop\n");
	// System calls are negative call targets, -1 minus the number, so 34 is written as -35. The
	// scratch address is pushed before the call, so store4 finds it under the result and keeps the
	// slot for the check below.
	WriteModule(RecordingModule(init));
	ASSERT_EQ(StartMap(), "");
	// Here -1 is the refusal. It does not end the map: init goes on to announce the arrays and the
	// start succeeds.
	EXPECT_EQ(WordAt(0), -1);
	for (int i = 0; i < sv_maxclients->integer; i++)
		EXPECT_EQ(svs.clients[i].state, CS_FREE) << i;
	// Once they are, a bot is taken.
	EXPECT_EQ(Trap(34), 0);
}

TEST_F(ServerTest, CheatsStartForbiddenAndPasswordsStaySecret)
{
	// Comparing with the whole mask requires both flags; a plain truth test would pass with one of
	// them.
	EXPECT_EQ(Cvar_Flags("sv_cheats") & (CVAR_SYSTEMINFO | CVAR_ROM), CVAR_SYSTEMINFO | CVAR_ROM);
	EXPECT_TRUE(Cvar_Flags("rconPassword") & CVAR_SECRET);
	EXPECT_TRUE(Cvar_Flags("sv_privatePassword") & CVAR_SECRET);
	WriteModule(RecordingModule());
	ASSERT_EQ(StartMap(), "");
	EXPECT_STREQ(Cvar_VariableString("sv_cheats"), "0");
	Cvar_Set("rconPassword", "swordfish");
	// The buffer of 64 bytes has ample room for the password, so the empty text is not a matter of
	// size.
	Trap(7, PutText(0, "rconPassword"), Label("scratch") + 1024, 64);
	EXPECT_EQ(TextAt(1024), "");
	Cvar_Set("rconPassword", "");
}
