// The client-game bridge: its system calls made by a module assembled here
// (row by row, and hostile ones refused with drop errors), what the module
// reads of the client (snapshots, user and server commands, configuration
// strings), and the time synchronisation that makes a connection active.
#include "client/server_peer.h"
#include "client/trap_module.h"

#include <bit>

#include <gtest/gtest.h>

#include "tools/tools.h"
#include "vm/vm.h"

using namespace client_test;
using test_support::DropMessage;

namespace {

// Drives the client through the same globals it runs on (cl, clc, cls, cgvm, re) and checks what
// they hold afterwards, so a test must put them in a known state first. System-call tests poke a
// call number and its arguments into the memory of a loaded module, run it, and read the results
// back out of that memory; float arguments travel as their bit patterns. Snapshot, server-command
// and time tests fill the client's ring buffers by hand and call the client functions directly.
// The last tests run the sample module through normal loading and drawing, reading its variables
// by assembler label. Refusals arrive as drop errors that leave by a long jump, which decides
// where strings and vectors may be built.
int32_t Bits(float f)
{
	return std::bit_cast<int32_t>(f);
}

class ClientGame : public ::testing::Test {
protected:
	// Kept for the whole test: its bytes are what Load() starts, and its label table is how the
	// helpers find the module's buffers.
	kvjw_tools::VmAsmOutput module;

	// A failed assertion here makes GoogleTest skip the test body, so tests can rely on an
	// assembled module, though not on a running one: that takes Load().
	void SetUp() override
	{
		ResetClient();
		module = kvjw_tools::AssembleVm(TrapModule());
		ASSERT_TRUE(module.ok) << module.error;
	}

	void TearDown() override
	{
		CL_ShutdownCGame();
		ResetClient();
	}

	// Starts a fresh copy of the assembled module, first shutting down a former one, so it can be
	// called repeatedly within a test. The assertion leaves this helper alone and not the calling
	// test, since a fatal GoogleTest failure returns from the current function.
	void Load()
	{
		CL_ShutdownCGame();
		cgvm = VM_CreateFromMemory("cgame", module.drvm.data(), int32_t(module.drvm.size()), CL_CgameSystemCalls,
		                           VMI_BYTECODE);
		ASSERT_NE(cgvm, nullptr);
	}

	// Throws std::out_of_range for a label the assembled source does not define, so a misspelt
	// name cannot turn into address 0.
	int32_t Label(const std::string &name) { return module.labels.at(name); }
	// Turns a module address into a host pointer. The mask wraps the start address into the data
	// image, but not the length of what is then read or written there: callers keep that within
	// the buffer.
	byte *Memory(int32_t addr) { return cgvm->dataImage + (uint32_t(addr) & uint32_t(cgvm->dataMask)); }
	// A module address, not a host pointer: pass it as a call argument, or through Memory() to
	// look at it from here.
	int32_t Scratch(int offset = 0) { return Label("scratch") + offset; }
	// Two bytes short of the end of the data image. The address itself is valid, so a call that
	// checks the start and not the extent would accept it; anything longer than two bytes runs
	// past the end.
	int32_t Edge() { return cgvm->dataMask + 1 - 2; }
	// Copies the text with its terminator and returns its module address, ready to be an argument.
	// Texts used in the same call need offsets far enough apart: "cg_testvar" takes 11 bytes at 0,
	// so a second text at 32 does not touch it.
	int32_t PutText(int offset, const std::string &text)
	{
		memcpy(Memory(Scratch(offset)), text.c_str(), text.size() + 1);
		return Scratch(offset);
	}
	// Stores the values 4 bytes apart, as a vector argument is laid out, and returns the address
	// of the first.
	int32_t PutFloats(int offset, std::initializer_list<float> values)
	{
		int i = 0;
		for (float v : values)
			memcpy(Memory(Scratch(offset + 4 * i++)), &v, 4);
		return Scratch(offset);
	}
	// Copies the word out instead of casting the pointer, so the address need not be aligned.
	int32_t WordAt(int32_t addr)
	{
		int32_t v;
		memcpy(&v, Memory(addr), 4);
		return v;
	}

	// System call n with its arguments, made by the module.
	int32_t Trap(int32_t n, const std::vector<int32_t> &args = {})
	{
		// Word 0 is the call number and the other 13 are arguments. Those not given are zero, so
		// nothing is left over from the call before.
		int32_t words[14] = {n};
		for (size_t i = 0; i < args.size() && i < 13; i++)
			words[i + 1] = args[i];
		memcpy(Memory(Label("words")), words, sizeof(words));
		// Entry 20 of the module makes the system call from the words just stored; what comes back
		// is the call's own result.
		return VM_Call(cgvm, 20);
	}
	// The arguments are made before the drop's long jump, which skips
	// destructors.
	std::string TrapDrop(int32_t n, const std::vector<int32_t> &args = {})
	{
		// The lambda captures by reference and builds no objects of its own, so the jump out of
		// Trap() passes over nothing that needs destroying.
		return DropMessage([&] { Trap(n, args); });
	}
};

// [SECTION] SYSTEM CALLS -------------------------------------------------------

TEST_F(ClientGame, CallsRowByRow)
{
	// SetUp() assembles the module but does not start it, and Trap() needs a running one.
	Load();
	test_support::PrintCapture capture;
	Trap(0, {PutText(0, "cgame says hi\n")});
	EXPECT_NE(capture.Text().find("cgame says hi"), std::string::npos);
	EXPECT_GT(Trap(2), 0);

	// console variables and arguments
	Trap(5, {PutText(0, "cg_testvar"), PutText(32, "17")});
	EXPECT_EQ(Cvar_VariableIntegerValue("cg_testvar"), 17);
	// The variable set by the call before is read back into module memory, with 16 as the size of
	// the buffer.
	Trap(6, {PutText(0, "cg_testvar"), Scratch(64), 16});
	EXPECT_STREQ(reinterpret_cast<char *>(Memory(Scratch(64))), "17");
	Cmd_TokenizeString("alpha beta gamma");
	EXPECT_EQ(Trap(7), 3);
	Trap(8, {1, Scratch(64), 16});
	EXPECT_STREQ(reinterpret_cast<char *>(Memory(Scratch(64))), "beta");
	Trap(9, {Scratch(64), 32});
	EXPECT_STREQ(reinterpret_cast<char *>(Memory(Scratch(64))), "beta gamma");

	// client data: user commands, the command number, the sensitivity
	cl.cmdNumber = 100;
	cl.cmds[100 & CMD_MASK].serverTime = 4321;
	cl.cmds[100 & CMD_MASK].forwardMove = 127;
	EXPECT_EQ(Trap(54), 100);
	EXPECT_EQ(Trap(55, {100, Scratch(0)}), 1);
	EXPECT_EQ(WordAt(Scratch(0)), 4321);
	// forwardMove is one signed byte at offset 21 of the module's copy of the command, so it is
	// read as a byte; WordAt() would mix in its neighbours.
	EXPECT_EQ(int8_t(Memory(Scratch(21))[0]), 127);
	// 100 - 36 = 64, the first distance at which the slot has been used again; the call answers 0
	// and does not drop.
	EXPECT_EQ(Trap(55, {36, Scratch(0)}), 0) << "cycled out of the 64 kept";
	// The sensitivity goes through an integer argument as its bits, and must arrive as 0.5 and not
	// as a converted integer.
	Trap(56, {3, Bits(0.5f)});
	EXPECT_EQ(cl.cgameUserCmdValue, 3);
	EXPECT_FLOAT_EQ(cl.cgameSensitivity, 0.5f);

	// the game state and the snapshot number
	cl.gameState.dataCount = 7;
	Trap(50, {Scratch(0)});
	// dataCount follows the string offsets and the string data, so finding 7 at byte 20096 checks
	// the layout of the record the module receives.
	EXPECT_EQ(WordAt(Scratch(20096)), 7);
	cl.snap.messageNum = 55;
	cl.snap.serverTime = 9000;
	Trap(51, {Scratch(0), Scratch(4)});
	EXPECT_EQ(WordAt(Scratch(0)), 55);
	EXPECT_EQ(WordAt(Scratch(4)), 9000);

	// keys: the module cannot close the console
	Key_SetCatcher(CatcherConsole);
	Trap(62, {0});
	EXPECT_EQ(Trap(61), CatcherConsole);
	Trap(62, {CatcherClientGame});
	EXPECT_EQ(Key_GetCatcher(), CatcherConsole | CatcherClientGame);
	Key_SetCatcher(0);

	// memory and maths
	Trap(100, {Scratch(0), 'x', 4});
	EXPECT_EQ(std::string(reinterpret_cast<char *>(Memory(Scratch(0))), 4), "xxxx");
	PutText(16, "copy");
	// Five bytes: the four letters and the terminator, without which the string comparison below
	// would read on.
	Trap(101, {Scratch(32), Scratch(16), 5});
	EXPECT_STREQ(reinterpret_cast<char *>(Memory(Scratch(32))), "copy");
	// The result is the destination as a module address, not the host pointer the copy was made
	// through.
	EXPECT_EQ(Trap(102, {Scratch(48), Scratch(16), 8}), Scratch(48));
	// Float results also come back as bits in an integer; this turns them back before comparing.
	auto f = [](int32_t bits) { return std::bit_cast<float>(bits); };
	EXPECT_FLOAT_EQ(f(Trap(103, {Bits(0)})), 0.0f);
	EXPECT_FLOAT_EQ(f(Trap(104, {Bits(0)})), 1.0f);
	EXPECT_FLOAT_EQ(f(Trap(105, {Bits(1), Bits(1)})), 0.78539816f);
	EXPECT_FLOAT_EQ(f(Trap(106, {Bits(9)})), 3.0f);
	// Negative input tells rounding down from truncation: -1.5 gives -2, where truncation would
	// give -1.
	EXPECT_FLOAT_EQ(f(Trap(107, {Bits(-1.5f)})), -2.0f);
	EXPECT_FLOAT_EQ(f(Trap(108, {Bits(1.25f)})), 2.0f);
	// The wide tolerance of 0.001 accepts an approximate arc cosine; the other results are
	// compared far more closely.
	EXPECT_NEAR(f(Trap(111, {Bits(0)})), 1.5707963f, 1e-3f);
	PutFloats(0, {1.5f, -1.5f, 2.4f});
	Trap(71, {Scratch(0)});
	float v[3];
	memcpy(v, Memory(Scratch(0)), sizeof(v));
	EXPECT_EQ(v[0], 2.0f);
	EXPECT_EQ(v[1], -2.0f) << "halves away from zero";
	EXPECT_EQ(v[2], 2.0f);

	// the renderer and the sound system take what the module registers
	Trap(39, {PutText(0, "white")});
	Trap(40);
	Trap(46, {Bits(0), Bits(0), Bits(640), Bits(480), Bits(0), Bits(0), Bits(1), Bits(1), 0});
	Trap(45, {0});
	Trap(34, {PutText(0, "sound/none.wav"), 0});
	Trap(30, {1});

	// a command of the module's own reaches it through its console entry
	Trap(15, {PutText(0, "cg_owncommand")});
	// Registering the name gives the module a chance at the command; false means its console entry
	// returned zero for it. The name is removed afterwards.
	EXPECT_FALSE(CL_GameCommand()) << "the module did not take it";
	Trap(72, {PutText(0, "cg_owncommand")});
}

// The numbers include gaps between calls that do exist, such as 109 and 110 between 108 and 111,
// so a simple range check on the number would not pass.
TEST_F(ClientGame, UnknownCallsAreDropErrors)
{
	for (int n : {21, 90, 99, 109, 110, 112, 5000}) {
		// The previous number ended in a drop error, so each round starts its own module.
		Load();
		EXPECT_EQ(TrapDrop(n), "Bad cgame system trap: " + std::to_string(n)) << n;
	}
}

// Stand-ins for addresses the table resolves.
enum Arg : int32_t {
	EDGE = -1000001,  // two bytes before the image's end
	BUF = -1000002,   // a good buffer
	NAME = -1000003,  // a good text
	VEC = -1000004,   // a good vector
};

struct HostileCase {
	const char *name;
	int32_t call;
	std::vector<int32_t> args;
	const char *expected;  // the start of the drop error's text
};

// GoogleTest finds this by argument type and prints the row's name for a failure, instead of the
// bytes of the struct.
void PrintTo(const HostileCase &c, std::ostream *os)
{
	*os << c.name;
}

// Rows mostly spoil one argument and keep the others good, so the expected text shows which check
// refused the call. Lengths are tried both negative and too long: read length -1 is a bad length,
// 0x7fffffff a bad address. In polys_product the two counts multiply beyond 32 bits and must be
// refused as counts, before a wrapped product could pass as a small extent. The rows that run
// "ahead" rely on the client just reset, where the newest number is still 0.
const HostileCase kHostileCases[] = {
	{"cvar_register_record", 3, {EDGE, NAME, NAME, 0}, "Cvar_Register: bad address"},
	{"cvar_update_none", 4, {0}, "Cvar_Update: bad address"},
	{"cvar_buffer", 6, {NAME, EDGE, 16}, "Cvar_VariableStringBuffer: bad address"},
	{"cvar_buffer_size", 6, {NAME, BUF, 0}, "Cvar_VariableStringBuffer: bufferSize == 0"},
	{"argv_buffer", 8, {0, EDGE, 16}, "Cmd_ArgvBuffer: bad address"},
	{"args_buffer_size", 9, {BUF, -3}, "Cmd_ArgsBuffer: bufferSize == -3"},
	{"open_mode", 10, {NAME, BUF, 7}, "FS_FOpenFileByMode: bad mode 7"},
	{"open_handle_output", 10, {NAME, EDGE, 0}, "FS_FOpenFileByMode: bad address"},
	{"read_length", 11, {BUF, -1, 1}, "FS_Read2: bad length -1"},
	{"read_huge", 11, {BUF, 0x7fffffff, 1}, "FS_Read2: bad address"},
	{"write_buffer", 12, {EDGE, 16, 1}, "FS_Write: bad address"},
	{"temp_box", 22, {EDGE, VEC}, "CM_TempBoxModel: bad address"},
	{"point_contents", 23, {EDGE, 0}, "CM_PointContents: bad address"},
	{"transformed_contents", 24, {VEC, 0, VEC, EDGE}, "CM_TransformedPointContents: bad address"},
	{"trace_result", 25, {EDGE, VEC, VEC, 0, 0, 0, 1}, "CM_BoxTrace: bad address"},
	{"trace_end", 25, {BUF, VEC, EDGE, 0, 0, 0, 1}, "CM_BoxTrace: bad address"},
	{"transformed_trace_angles", 26, {BUF, VEC, VEC, 0, 0, 0, 1, VEC, EDGE}, "CM_TransformedBoxTrace: bad address"},
	{"capsule_trace_mins", 83, {BUF, VEC, VEC, EDGE, 0, 0, 1}, "CM_BoxTrace: bad address"},
	{"capsule_box", 82, {VEC, EDGE}, "CM_TempBoxModel: bad address"},
	{"mark_counts", 27, {-1, BUF, VEC, 4, BUF, 4, BUF}, "R_MarkFragments: bad counts"},
	{"mark_points", 27, {100000, BUF, VEC, 4, BUF, 4, BUF}, "R_MarkFragments: bad address"},
	{"mark_fragments", 27, {1, VEC, VEC, 4, BUF, 100000, BUF}, "R_MarkFragments: bad address"},
	{"sound_entity", 28, {0, 5000, 0, 0}, "S_StartSound: bad entity number 5000"},
	{"sound_origin", 28, {EDGE, 1, 0, 0}, "S_StartSound: bad address"},
	{"loop_entity", 31, {-1, VEC, VEC, 0}, "S_AddLoopingSound: bad entity number -1"},
	{"loop_origin", 31, {1, EDGE, VEC, 0}, "S_AddLoopingSound: bad address"},
	{"entity_position", 32, {1024, VEC}, "S_UpdateEntityPosition: bad entity number 1024"},
	{"respatialize_axis", 33, {0, VEC, EDGE, 0}, "S_Respatialize: bad address"},
	{"real_loop_entity", 80, {99999, VEC, VEC, 0}, "S_AddLoopingSound: bad entity number 99999"},
	{"stop_loop_entity", 81, {-5}, "S_StopLoopingSound: bad entity number -5"},
	{"ref_entity", 41, {EDGE}, "RE_AddRefEntityToScene: bad address"},
	{"poly_vertices", 42, {0, 4, EDGE}, "RE_AddPolyToScene: bad address"},
	{"poly_count", 42, {0, -4, BUF}, "RE_AddPolyToScene: bad counts"},
	{"polys_count", 87, {0, 3, BUF, -1}, "RE_AddPolyToScene: bad counts"},
	{"polys_extent", 87, {0, 3, BUF, 100000}, "RE_AddPolyToScene: bad address"},
	{"polys_product", 87, {0, 0x7fffffff, BUF, 0x7fffffff}, "RE_AddPolyToScene: bad counts"},
	{"light_origin", 43, {EDGE, 0, 0, 0, 0}, "RE_AddLightToScene: bad address"},
	{"scene", 44, {EDGE}, "RE_RenderScene: bad address"},
	{"colour", 45, {EDGE}, "RE_SetColor: bad address"},
	{"model_bounds", 47, {0, BUF, EDGE}, "R_ModelBounds: bad address"},
	{"lerp_tag", 48, {EDGE, 0, 0, 0, 0, NAME}, "R_LerpTag: bad address"},
	{"glconfig", 49, {EDGE}, "CL_GetGlconfig: bad address"},
	{"gamestate", 50, {EDGE}, "CL_GetGameState: bad address"},
	{"snapshot_number_out", 51, {BUF, EDGE}, "CL_GetCurrentSnapshotNumber: bad address"},
	{"snapshot_record", 52, {0, EDGE}, "CL_GetSnapshot: bad address"},
	{"snapshot_ahead", 52, {1, BUF}, "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum"},
	{"server_command_ahead", 53, {5}, "CL_GetServerCommand: requested a command not received"},
	{"user_command_record", 55, {0, EDGE}, "CL_GetUserCmd: bad address"},
	{"user_command_ahead", 55, {1, BUF}, "CL_GetUserCmd: 1 >= 0"},
	{"font", 59, {NAME, 12, EDGE}, "RE_RegisterFont: bad address"},
	{"token", 67, {1, EDGE}, "PC_ReadTokenHandle: bad address"},
	{"source_line", 68, {1, BUF, EDGE}, "PC_SourceFileAndLine: bad address"},
	{"real_time", 70, {EDGE}, "Com_RealTime: bad address"},
	{"snap_vector", 71, {EDGE}, "SnapVector: bad address"},
	{"light_for_point", 73, {VEC, BUF, BUF, EDGE}, "R_LightForPoint: bad address"},
	{"additive_light", 85, {EDGE, 0, 0, 0, 0}, "RE_AddLightToScene: bad address"},
	{"entity_token", 86, {BUF, 0}, "R_GetEntityToken: bufferSize == 0"},
	{"pvs_point", 88, {VEC, EDGE}, "R_inPVS: bad address"},
	{"seek_origin", 89, {1, 0, 9}, "FS_Seek: bad origin 9"},
	{"memset", 100, {EDGE, 0, 16}, "memset: bad address"},
	{"memset_negative", 100, {BUF, 0, -1}, "memset: bad length -1"},
	{"memcpy_source", 101, {BUF, EDGE, 16}, "memcpy: bad address"},
	{"strncpy", 102, {EDGE, NAME, 16}, "strncpy: bad address"},
	{"module_error", 1, {NAME}, "cg_hostile_text"},
};

class HostileClientGame : public ClientGame, public ::testing::WithParamInterface<HostileCase> {};

// Replaces the placeholders with addresses in the running module, makes the call and compares the
// start of the drop text. The buffers are kept apart: text at 0 (16 bytes with its terminator),
// vector at 64, large buffer from 4096.
TEST_P(HostileClientGame, IsRefusedWithADropError)
{
	const HostileCase &c = GetParam();
	Load();
	clc.state = StatePrimed;
	// Built outside TrapDrop(), so the vector still exists after the jump and is destroyed
	// normally.
	std::vector<int32_t> args;
	for (int32_t a : c.args) {
		switch (a) {
		case EDGE:
			args.push_back(Edge());
			break;
		case BUF:
			args.push_back(Scratch(4096));
			break;
		case NAME:
			// A row that names the text twice writes the same bytes to the same place, so both
			// arguments stay good.
			args.push_back(PutText(0, "cg_hostile_text"));
			break;
		case VEC:
			args.push_back(PutFloats(64, {1, 2, 3}));
			break;
		default:
			args.push_back(a);
		}
	}
	std::string message = TrapDrop(c.call, args);
	// Searching backwards from position 0 can match only at position 0, which makes this a prefix
	// test; the text after the expected part is free to vary.
	EXPECT_EQ(message.rfind(c.expected, 0), 0u) << "got \"" << message << "\"";
}

// The row names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, HostileClientGame, ::testing::ValuesIn(kHostileCases),
	[](const ::testing::TestParamInfo<HostileCase> &info) { return std::string(info.param.name); });

// [SECTION] SNAPSHOTS ------------------------------------------------------------

TEST_F(ClientGame, SnapshotsOldInvalidOverwrittenAndTruncated)
{
	// The size of the module's snapshot record: the last word starts at 53768 and ends at 53772.
	// The vector starts zeroed, which is what lets a field the client leaves alone be recognised
	// below.
	std::vector<byte> record(53772);
	cl.snap.messageNum = 100;
	ClientSnapshot &s = cl.snapshots[100 & PACKET_MASK];
	s = {};
	s.valid = 1;
	s.serverTime = 5000;
	s.snapFlags = 4;
	s.ping = 33;
	s.messageNum = 100;
	s.serverCommandNum = 12;
	s.playerState.origin[0] = 64;
	// The snapshot's entities are positions 10 to 309 of the shared ring and the next free one is
	// 310, so none has been overwritten yet. Entity i gets number i + 1, which makes a shifted
	// copy visible.
	s.parseEntitiesNum = 10;
	s.entityCount = 300;
	cl.parseEntitiesNum = 310;
	for (int i = 0; i < 300; i++)
		cl.parseEntities[(10 + i) & (MAX_PARSE_ENTITIES - 1)].number = i + 1;

	test_support::PrintCapture capture;
	// The truncation notice is printed for developers, so the variable is on just for this call.
	Cvar_Set("developer", "1");
	ASSERT_TRUE(CL_GetSnapshot(100, record.data()));
	Cvar_Set("developer", "0");
	EXPECT_NE(capture.Text().find("CL_GetSnapshot: truncated 300 entities to 256"), std::string::npos);
	// Reads the record by byte offset, as the module does, and not through a client struct whose
	// layout may differ.
	auto word = [&](int offset) {
		int32_t v;
		memcpy(&v, record.data() + offset, 4);
		return v;
	};
	EXPECT_EQ(word(0), 4);
	EXPECT_EQ(word(4), 33);
	EXPECT_EQ(word(8), 5000);
	float x;
	memcpy(&x, record.data() + 44 + offsetof(PlayerState, origin), 4);
	EXPECT_EQ(x, 64.0f);
	EXPECT_EQ(word(512), 256);
	// Entities start at 516 and take 208 bytes each: 516 + 256 * 208 = 53764, so the 256 kept end
	// exactly where the next field begins.
	EXPECT_EQ(word(516 + 255 * 208), 256) << "entity 255 is the 256th of the snapshot";
	EXPECT_EQ(word(53764), 0) << "not written by the client";
	EXPECT_EQ(word(53768), 12);

	// Marked valid so that age alone can refuse it: 100 - 68 = 32.
	cl.snapshots[68 & PACKET_MASK].valid = 1;
	EXPECT_FALSE(CL_GetSnapshot(68, record.data())) << "32 messages old";
	// 100 - INT32_MIN does not fit in 32 bits, so a plain subtraction for the age would overflow.
	EXPECT_FALSE(CL_GetSnapshot(INT32_MIN, record.data())) << "far below, without overflow";
	cl.snapshots[99 & PACKET_MASK].valid = 0;
	EXPECT_FALSE(CL_GetSnapshot(99, record.data())) << "not valid";
	// The distance from the snapshot's first entity is now exactly MAX_PARSE_ENTITIES, the
	// smallest at which its first slot has been reused.
	cl.parseEntitiesNum = 10 + MAX_PARSE_ENTITIES;
	EXPECT_FALSE(CL_GetSnapshot(100, record.data())) << "its entities were overwritten";
	EXPECT_EQ(DropMessage([&] { CL_GetSnapshot(101, record.data()); }),
	          "CL_GetSnapshot: snapshotNumber > cl.snapshot.messageNum");
}

// [SECTION] SERVER COMMANDS ------------------------------------------------------

class ServerCommands : public ClientGame {
protected:
	// The zeroed offsets all point at byte 0 of the string data, which is the empty string.
	// Starting dataCount at 1 keeps that byte reserved, so strings not yet set read as "".
	void SetUp() override
	{
		ClientGame::SetUp();
		clc.state = StateActive;
		clc.serverCommandSequence = 0;
		memset(&cl.gameState, 0, sizeof(cl.gameState));
		cl.gameState.dataCount = 1;
	}
	// Stores a command as if it had just been received and returns its number, counting from 1.
	// The slot is the masked number, so old commands are overwritten as new ones arrive, and text
	// beyond MAX_STRING_CHARS is cut.
	int Add(const std::string &text)
	{
		int n = ++clc.serverCommandSequence;
		Dr_strncpyz(clc.serverCommands[n & (MAX_RELIABLE_COMMANDS - 1)], text.c_str(), MAX_STRING_CHARS);
		return n;
	}
	// Follows the offset table into the string data, the two steps by which the configuration
	// strings are stored.
	std::string Configstring(int index) { return cl.gameState.stringData + cl.gameState.stringOffsets[index]; }
};

// The first and middle pieces return false, as there is nothing for the module to act on yet; the
// last returns true, with the tokenized command replaced by the joined one.
TEST_F(ServerCommands, BigConfigStringsArriveInPieces)
{
	EXPECT_FALSE(CL_GetServerCommand(Add("bcs0 700 \"first \"")));
	EXPECT_FALSE(CL_GetServerCommand(Add("bcs1 700 \"middle \"")));
	EXPECT_TRUE(CL_GetServerCommand(Add("bcs2 700 \"last\"")));
	EXPECT_STREQ(Cmd_Argv(0), "cs") << "the module sees the assembled command";
	EXPECT_STREQ(Cmd_Argv(1), "700");
	EXPECT_EQ(Configstring(700), "first middle last");
	EXPECT_EQ(clc.lastExecutedServerCommand, 3);

	// Server commands are at most 1024 characters: nine pieces overflow.
	std::string piece(1000, 'x');
	CL_GetServerCommand(Add("bcs0 701 \"" + piece + "\""));
	const std::string next = "bcs1 701 \"" + piece + "\"";  // made before the drop's long jump
	// The opening piece and eight more make 9000 characters. The string is passed by reference, so
	// the loop creates no temporary that the jump would skip.
	EXPECT_EQ(DropMessage([&] {
		for (int i = 0; i < 8; i++)
			CL_GetServerCommand(Add(next));
	}), "bcs exceeded BIG_INFO_STRING");
}

TEST_F(ServerCommands, ConfigurationStrings)
{
	EXPECT_TRUE(CL_GetServerCommand(Add("cs 5 \"five\"")));
	EXPECT_EQ(Configstring(5), "five");
	EXPECT_TRUE(CL_GetServerCommand(Add("cs 6 \"six\"")));
	// The first byte past the used string data. A marker there survives as long as the strings are
	// not laid out again.
	int count = cl.gameState.dataCount;
	cl.gameState.stringData[count] = '!';  // a rebuild would clear it
	EXPECT_TRUE(CL_GetServerCommand(Add("cs 5 \"five\"")));
	EXPECT_EQ(cl.gameState.stringData[count], '!') << "an unchanged string does not rebuild the state";
	// An emptied string does force a new layout, and string 6 must still be found although its
	// offset may have moved.
	EXPECT_TRUE(CL_GetServerCommand(Add("cs 5 \"\"")));
	EXPECT_EQ(Configstring(5), "");
	EXPECT_EQ(Configstring(6), "six");
	// Queued before the lambda because Add() takes a std::string, and a temporary made inside
	// would be alive near the jump. 1024 is the first index past the table.
	int badIndex = Add("cs 1024 x");
	EXPECT_EQ(DropMessage([&] { CL_GetServerCommand(badIndex); }), "CL_ConfigstringModified: bad index 1024");
	// The drop above ended the connection, so the overflow case sets up its own state.
	ResetClient();
	clc.state = StateActive;
	cl.gameState.dataCount = 1;
	std::string big(1000, 'y');
	std::vector<std::string> texts;  // made before the drop's long jump
	// Thirty different indices of 1001 bytes each, with the terminator, ask for about 30,000
	// bytes; distinct indices matter, as setting one index again would replace its string and not
	// add to the total.
	for (int i = 10; i < 40; i++)
		texts.push_back("cs " + std::to_string(i) + " \"" + big + "\"");
	EXPECT_EQ(DropMessage([&] {
		for (const std::string &text : texts)
			CL_GetServerCommand(Add(text));
	}), "MAX_GAMESTATE_CHARS exceeded");
}

TEST_F(ServerCommands, SequenceLimitsRestartsAndLevelShots)
{
	// A drop error ends the connection and clears its commands: each case
	// fills them anew.
	auto fill = [&] {
		clc.state = StateActive;
		clc.serverCommandSequence = 0;
		// Seventy commands overfill the ring, so number 6 (70 - 64) has been overwritten by number
		// 70.
		for (int i = 0; i < 70; i++)
			Add("print \"hello\"");
	};
	fill();
	clc.demoPlaying = 1;
	// The same request that drops on a live connection further down returns false during demo
	// playback.
	EXPECT_FALSE(CL_GetServerCommand(6)) << "a recording may start late";
	clc.demoPlaying = 0;
	EXPECT_TRUE(CL_GetServerCommand(70));
	EXPECT_STREQ(Cmd_Argv(0), "print");
	EXPECT_EQ(clc.lastExecutedServerCommand, 70);

	// A leftover command time shows whether the restart clears the user commands; the command is
	// still passed on to the module.
	cl.cmds[5].serverTime = 99;
	EXPECT_TRUE(CL_GetServerCommand(Add("map_restart")));
	EXPECT_EQ(cl.cmds[5].serverTime, 0);

	Cvar_Set("sv_running", "0");
	EXPECT_FALSE(CL_GetServerCommand(Add("clientLevelShot"))) << "only a local server asks for one";

	// Two commands were added since the fill, so the newest is 72 and number 6 is still out of
	// reach.
	EXPECT_EQ(DropMessage([&] { CL_GetServerCommand(6); }), "CL_GetServerCommand: a reliable command was cycled out");
	fill();
	// The newest is 70 after the refill, so 71 is the first number not yet received.
	EXPECT_EQ(DropMessage([&] { CL_GetServerCommand(71); }), "CL_GetServerCommand: requested a command not received");
	fill();
	int bye = Add("disconnect \"bye now\"");
	EXPECT_EQ(DropMessage([&] { CL_GetServerCommand(bye); }),
	          "Server disconnected - bye now");
	fill();
	int plain = Add("disconnect");
	EXPECT_EQ(DropMessage([&] { CL_GetServerCommand(plain); }), "Server disconnected");
}

// [SECTION] TIME ---------------------------------------------------------------------

class TimeSync : public ClientGame {
protected:
	// With real time at 10000, a snapshot at time t asks for a delta of t - 10000, which makes the
	// numbers in the tests below easy to follow.
	void SetUp() override
	{
		ClientGame::SetUp();
		Cvar_Set("timescale", "1");
		Cvar_Set("cl_timeNudge", "0");
		clc.state = StateActive;
		cl.snap.valid = 1;
		cls.realTime = 10000;
	}
	// Console variables are global and outlive the fixture, so the two that bend time are put back
	// for later tests.
	void TearDown() override
	{
		Cvar_Set("timescale", "1");
		Cvar_Set("cl_timeNudge", "0");
		ClientGame::TearDown();
	}
};

struct DeltaCase {
	const char *name;
	int delta;          // current serverTimeDelta
	int snapTime;       // newest snapshot's server time (realTime 10000)
	int extrapolated;
	const char *timescale;
	int expected;
	const char *printed;
};

// The distance between the wanted and the current delta picks the correction. At 600 the delta is
// replaced; at 150 it moves halfway, (0 + 150) / 2 = 75; at 50 it drifts by 1 up, or by 2 down
// after extrapolating. The odd case, -151, halves to -76 because it rounds down and not toward
// zero. Half-speed time stops the drift, while timescales 0 and 1 allow it.
TEST_F(TimeSync, CorrectionTable)
{
	const DeltaCase cases[] = {
		{"reset", 0, 10600, 0, "1", 600, "<RESET> 600 "},
		{"fast", 0, 10150, 0, "1", 75, "<FAST> 75 "},
		{"fast_negative_odd", 0, 9849, 0, "1", -76, "<FAST> -76 "},
		{"slow_up", 0, 10050, 0, "1", 1, "1 "},
		{"slow_down_after_extrapolating", 0, 10050, 1, "1", -2, "-2 "},
		{"scaled_time_keeps_the_delta", 0, 10050, 0, "0.5", 0, "0 "},
		{"timescale_zero_drifts", 0, 10050, 0, "0", 1, "1 "},
	};
	Cvar_Set("cl_showTimeDelta", "1");
	for (const DeltaCase &c : cases) {
		Cvar_Set("timescale", c.timescale);
		cl.serverTimeDelta = c.delta;
		cl.snap.serverTime = c.snapTime;
		cl.extrapolatedSnapshot = c.extrapolated;
		// The correction uses up the new-snapshot flag, so each row must raise it again.
		cl.newSnapshots = 1;
		test_support::PrintCapture capture;
		CL_AdjustTimeDelta();
		EXPECT_EQ(cl.serverTimeDelta, c.expected) << c.name;
		EXPECT_EQ(capture.Text(), c.printed) << c.name;
		EXPECT_EQ(cl.newSnapshots, 0) << c.name;
	}
	Cvar_Set("cl_showTimeDelta", "0");
	// a reset moves the drawn time with it
	cl.serverTimeDelta = 0;
	cl.snap.serverTime = 20000;
	CL_AdjustTimeDelta();
	EXPECT_EQ(cl.serverTime, 20000);
	EXPECT_EQ(cl.oldServerTime, 20000);
}

TEST_F(TimeSync, DrawnTimeNudgedAndNeverBackwards)
{
	cl.snap.serverTime = 10000;
	cl.oldFrameServerTime = 0;
	cl.serverTimeDelta = 0;
	cl.oldServerTime = 0;
	// The drawn time is real time plus delta minus the nudge, and the nudge is limited to 30
	// either way: 100 gives 10000 - 30 = 9970, while 10 is used whole and gives 9990.
	for (auto [nudge, expected] : {std::pair{"100", 9970}, std::pair{"-100", 10030}, std::pair{"10", 9990}}) {
		Cvar_Set("cl_timeNudge", nudge);
		// Cleared each round, since otherwise 9990 would be held at the 10030 drawn in the round
		// before.
		cl.oldServerTime = 0;
		CL_SetCGameTime();
		EXPECT_EQ(cl.serverTime, expected) << nudge;
	}
	Cvar_Set("cl_timeNudge", "0");
	// a lowered delta holds the drawn time until real time catches up
	cl.oldServerTime = 10000;
	// 10000 - 50 = 9950 lies before the last drawn 10000, so the drawn time stands still. Once
	// real time is 10060, 10060 - 50 = 10010 is ahead again and is used.
	cl.serverTimeDelta = -50;
	CL_SetCGameTime();
	EXPECT_EQ(cl.serverTime, 10000);
	cls.realTime = 10060;
	CL_SetCGameTime();
	EXPECT_EQ(cl.serverTime, 10010);
	// drawn at or past the newest snapshot: the next correction lowers the delta
	EXPECT_EQ(cl.extrapolatedSnapshot, 1);

	// The earlier calls recorded 10000 as the snapshot time of the last frame, so a snapshot at
	// 9000 means server time ran backwards, which is a drop and not something to smooth over.
	cl.snap.serverTime = 9000;
	EXPECT_EQ(DropMessage([&] { CL_SetCGameTime(); }), "cl.snap.serverTime < cl.oldFrameServerTime");
}

// An inactive snapshot is consumed without changing the state; the next active one sets the delta
// and base time from its server time and queues activeAction.
TEST_F(TimeSync, FirstActiveSnapshotActivatesOnce)
{
	clc.state = StatePrimed;
	cl.snap.serverTime = 7000;
	cl.snap.snapFlags = 2;  // the server says: not active yet
	cl.newSnapshots = 1;
	Cvar_Set("activeAction", "set cg_activated 1");
	Cvar_Set("cg_activated", "0");
	CL_SetCGameTime();
	EXPECT_EQ(clc.state, StatePrimed);
	EXPECT_EQ(cl.newSnapshots, 0);

	cl.snap.snapFlags = 0;
	cl.newSnapshots = 1;
	CL_SetCGameTime();
	EXPECT_EQ(clc.state, StateActive);
	// A delta of -3000 puts the drawn time exactly on the snapshot: 10000 - 3000 = 7000.
	EXPECT_EQ(cl.serverTimeDelta, 7000 - 10000);
	EXPECT_EQ(cl.serverTime, 7000);
	EXPECT_EQ(clc.timeDemoBaseTime, 7000);
	// The variable is emptied as its text is queued, so the action cannot run a second time. It
	// takes effect only when the command buffer is executed.
	EXPECT_STREQ(Cvar_VariableString("activeAction"), "");
	Cbuf_Execute();
	EXPECT_EQ(Cvar_VariableIntegerValue("cg_activated"), 1);

	cl.snap.valid = 0;
	EXPECT_EQ(DropMessage([&] { CL_SetCGameTime(); }), "CL_SetCGameTime: !cl.snap.valid");
}

// [SECTION] SAMPLE MODULE -------------------------------------------------------

// What the renderer was last handed to draw, passed on to it unchanged.
SceneDefinition g_recordedScene;
int g_scenesRecorded;
void (*g_renderScene)(const SceneDefinition *);

// Copies the scene before passing it on, so the test does not depend on the caller's struct after
// the frame.
void RecordScene(const SceneDefinition *scene)
{
	g_recordedScene = *scene;
	g_scenesRecorded++;
	g_renderScene(scene);
}

// The sample's own client module loads at a level start, reads the
// snapshot of each frame and keeps its player's origin, and hands the
// renderer its scene: the screen, its fields of view, the eyes above the
// player and no world (this client has no map).
TEST_F(ClientGame, SampleModuleDrawsTheSnapshotsPlayer)
{
	// Assembled here for its labels; CL_InitCGame() is not given this result and loads the module
	// itself. The addresses fit because both come from the same sample.
	kvjw_tools::VmAsmOutput sample =
		kvjw_tools::AssembleVm(test_support::ReadText(KVJW_SOURCE_DIR "/sample/demojw/cgame.asm"));
	ASSERT_TRUE(sample.ok) << sample.error;
	memset(&cl.gameState, 0, sizeof(cl.gameState));
	cl.gameState.dataCount = 1;
	clc.state = StateConnected;
	test_support::PrintCapture capture;
	CL_InitCGame();
	ASSERT_NE(cgvm, nullptr);
	EXPECT_EQ(clc.state, StatePrimed);
	EXPECT_NE(capture.Text().find("demojw: cgame init"), std::string::npos);

	cl.snap = {};
	cl.snap.valid = 1;
	cl.snap.messageNum = 40;
	cl.snap.serverTime = 3000;
	cl.snap.playerState.origin[0] = 123.5f;
	// Stored twice on purpose: the current snapshot number and time come from cl.snap, while the
	// snapshot's contents are read from the ring slot for that number.
	cl.snapshots[40 & PACKET_MASK] = cl.snap;
	cl.parseEntitiesNum = 0;
	cl.newSnapshots = 1;
	CL_SetCGameTime();
	ASSERT_EQ(clc.state, StateActive);
	// Saved before the table entry is replaced, since RecordScene() calls through it. The entry is
	// restored before the assertions, which may leave the test early.
	g_renderScene = re.RenderScene;
	g_scenesRecorded = 0;
	re.RenderScene = RecordScene;
	SCR_UpdateScreen();
	re.RenderScene = g_renderScene;
	ASSERT_EQ(g_scenesRecorded, 1);
	EXPECT_EQ(g_recordedScene.width, cls.glConfig.vidWidth);
	EXPECT_EQ(g_recordedScene.height, cls.glConfig.vidHeight);
	EXPECT_EQ(g_recordedScene.fov_x, 90.0f);
	EXPECT_EQ(g_recordedScene.vieworg[0], 123.5f);
	// The player's origin has z = 0, so 26 is the eye height alone.
	EXPECT_EQ(g_recordedScene.vieworg[2], 26.0f);
	EXPECT_EQ(g_recordedScene.time, cl.serverTime);
	EXPECT_EQ(g_recordedScene.rdflags, SceneNoWorldModel);
	auto word = [&](const char *label) {
		int32_t v;
		memcpy(&v, cgvm->dataImage + sample.labels.at(label), 4);
		return v;
	};
	EXPECT_EQ(word("framesDrawn"), 1);
	EXPECT_EQ(word("snapshotsSeen"), 1);
	EXPECT_EQ(word("drawTime"), cl.serverTime);
	EXPECT_EQ(std::bit_cast<float>(word("origin")), 123.5f);
}

// What the sample module added to its scene.
std::vector<RenderEntity> g_addedEntities;
// Unlike the scene recorder it does not pass the entity on, so the renderer's own list stays empty
// while it is installed.
void RecordEntity(const RenderEntity *entity)
{
	g_addedEntities.push_back(*entity);
}

// The others in a snapshot are drawn as sprites where they stand, at eye
// height; the player's own entity and entities that are not players (number
// 64 and up) are not.
TEST_F(ClientGame, SampleModuleDrawsASpriteForEachOtherPlayer)
{
	kvjw_tools::VmAsmOutput sample =
		kvjw_tools::AssembleVm(test_support::ReadText(KVJW_SOURCE_DIR "/sample/demojw/cgame.asm"));
	ASSERT_TRUE(sample.ok) << sample.error;
	memset(&cl.gameState, 0, sizeof(cl.gameState));
	cl.gameState.dataCount = 1;
	clc.state = StateConnected;
	CL_InitCGame();
	ASSERT_NE(cgvm, nullptr);

	cl.snap = {};
	cl.snap.valid = 1;
	cl.snap.messageNum = 41;
	cl.snap.serverTime = 3000;
	cl.snap.playerState.clientNum = 2;
	// Number 2 is the player's own client number, so 1 and 5 are left to be drawn. Number 64 is
	// the first that is not a player, which tests the edge of the range.
	const struct {
		int number;
		float x, y, z;
	} entities[] = {{1, 100, 200, 25}, {2, 64, 64, 25}, {5, -30, 40, 60}, {64, 300, 300, 0}, {100, 0, 0, 0}};
	cl.snap.parseEntitiesNum = 0;
	cl.snap.entityCount = int(std::size(entities));
	for (size_t i = 0; i < std::size(entities); i++) {
		EntityState e = {};
		e.number = entities[i].number;
		e.pos.trBase[0] = entities[i].x;
		e.pos.trBase[1] = entities[i].y;
		e.pos.trBase[2] = entities[i].z;
		cl.parseEntities[i] = e;
	}
	// The ring holds these five from position 0, and the end count must cover them for the
	// snapshot to be consistent.
	cl.parseEntitiesNum = int(std::size(entities));
	cl.snapshots[41 & PACKET_MASK] = cl.snap;
	cl.newSnapshots = 1;
	CL_SetCGameTime();
	ASSERT_EQ(clc.state, StateActive);
	auto add = re.AddRefEntityToScene;
	re.AddRefEntityToScene = RecordEntity;
	// Emptied right before the frame, so the list holds what this one update added.
	g_addedEntities.clear();
	SCR_UpdateScreen();
	re.AddRefEntityToScene = add;
	// Fatal, because the loop below indexes two elements.
	ASSERT_EQ(g_addedEntities.size(), 2u);
	// The z values are the entities' own plus the eye height: 25 + 26 = 51 and 60 + 26 = 86. Order
	// follows the snapshot.
	const float want[2][3] = {{100, 200, 51}, {-30, 40, 86}};
	for (size_t i = 0; i < 2; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(g_addedEntities[i].reType, RenderEntitySprite);
		EXPECT_GT(g_addedEntities[i].radius, 0.0f);
		int32_t white;
		memcpy(&white, cgvm->dataImage + sample.labels.at("whiteShader"), 4);
		EXPECT_EQ(g_addedEntities[i].customShader, white);
		for (int k = 0; k < 3; k++)
			EXPECT_FLOAT_EQ(g_addedEntities[i].origin[k], want[i][k]);
	}
}

// A level through the parser as a server sends it: the gamestate loads the
// sample module, the first snapshot makes the connection active, the drawn
// server time follows the snapshots, and the module draws the player that
// "+forward" moves.
TEST(ClientGameLevel, SnapshotsActivateAndTheModuleFollowsThePlayer)
{
	ResetClient();
	Peer server;
	Netchan_Setup(NS_CLIENT, &clc.netChannel, server.Address(), 7, 777, false);
	clc.state = StateConnected;
	clc.challenge = 777;
	kvjw_tools::VmAsmOutput sample =
		kvjw_tools::AssembleVm(test_support::ReadText(KVJW_SOURCE_DIR "/sample/demojw/cgame.asm"));
	ASSERT_TRUE(sample.ok) << sample.error;

	ServerMessage g(0);
	g.Gamestate(1, {{CS_SERVERINFO, "\\mapname\\scripted"}, {CS_SYSTEMINFO, "\\sv_serverid\\9"}}, {}, 0, 0x77).End();
	ParseBody(g.Bytes());
	ASSERT_NE(cgvm, nullptr);
	EXPECT_EQ(clc.state, StatePrimed);
	EXPECT_EQ(std::string(cl.mapName), "maps/scripted.bsp");

	Cmd_ExecuteString("+forward");
	PlayerState ps{};
	int firstTime = 0;
	for (int i = 1; i <= 40; i++) {
		// The test plays the server here: it takes the newest user command, moves the player by it
		// and reports the result in the next snapshot. Full forward speed of 127 moves x by 1.27 a
		// frame.
		const UserCommand &last = cl.cmds[cl.cmdNumber & CMD_MASK];
		ps.origin[0] += float(last.forwardMove) * 0.01f;
		ps.commandTime = last.serverTime;
		// Message numbers must advance with the snapshots, since the number is what selects a
		// snapshot's slot and age.
		clc.serverMessageSequence = 1 + i;
		ServerMessage m(0);
		int serverTime = 5000 + 50 * i;
		if (!firstTime)
			firstTime = serverTime;
		m.Snapshot(serverTime, 0, ps, nullptr, {}).End();
		ParseBody(m.Bytes());
		// Both clocks move by 50 ms, the same as the distance between snapshots, so the drawn time
		// has no reason to drift away from the server's.
		com_frameTime += 50;  // the core's frame clock, which the held time is measured on
		CL_Frame(50);
		ASSERT_EQ(clc.state, StateActive) << "frame " << i;
		EXPECT_GE(cl.serverTime, firstTime);
		EXPECT_LE(cl.serverTime, serverTime + 100) << "frame " << i;
	}
	Cmd_ExecuteString("-forward");
	// The last snapshot is at 7000 and the bound is 6900, so the drawn time may trail by two
	// snapshots at most.
	EXPECT_GE(cl.serverTime, 5000 + 50 * 38) << "the drawn time kept up with the snapshots";
	auto word = [&](const char *label) {
		int32_t v;
		memcpy(&v, cgvm->dataImage + sample.labels.at(label), 4);
		return v;
	};
	EXPECT_EQ(word("framesDrawn"), 40);
	EXPECT_EQ(word("snapshotsSeen"), 40);
	float drawnX = std::bit_cast<float>(word("origin"));
	EXPECT_GT(drawnX, 10.0f) << "the player went forward";
	// Compared exactly: the module keeps the origin as the snapshot gave it, without adding
	// movement of its own.
	EXPECT_EQ(drawnX, cl.snap.playerState.origin[0]);
	CL_ShutdownCGame();
	ResetClient();
}

} // namespace
