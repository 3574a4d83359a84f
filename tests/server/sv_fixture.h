// Shared set-up of the server tests: one engine started in-process as a
// dedicated server over the built sample game, a home directory of its own
// where tests put their own modules and maps (found before the sample's),
// modules assembled from text, and drop errors caught as text.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "server/server_local.h"
#include "support/capture.h"
#include "support/test_support.h"
#include "tools/tools.h"

namespace sv_test {

using test_support::DropMessage;

inline int32_t Bits(float f)
{
	return std::bit_cast<int32_t>(f);
}

inline float Float(int32_t bits)
{
	return std::bit_cast<float>(bits);
}

// An IPv4 address a.b.c.d with its port.
inline NetAddress Ipv4(int a, int b, int c, int d, int port = 27960)
{
	NetAddress adr = {};
	adr.type = NA_IP;
	adr.ip[0] = byte(a);
	adr.ip[1] = byte(b);
	adr.ip[2] = byte(c);
	adr.ip[3] = byte(d);
	adr.port = uint16_t(BigShort(int16_t(port)));
	return adr;
}

// The home directory of the engine these tests run; its game folder
// "demojw" is searched before the built sample.
inline std::string g_home;

inline std::string GameDir()
{
	return g_home + "/demojw";
}

// Starts the engine once per test program.
inline void StartEngine()
{
	if (!g_home.empty())
		return;
	g_home = test_support::MakeTempDir("server");
	static std::string line = "+set fs_basepath " KVJW_BINARY_DIR "/sample +set fs_homepath " + g_home +
	                          " +set com_basegame demojw +set dedicated 1";
	Com_Init(line.data());
}

// A game module that logs each entry point it is called at as "entry X\n"
// (X is 'A' + the entry number), announces its arrays at init with the
// locate text given (system call 15's five arguments), accepts clients, and
// at entry 20 runs system call (argument 0) with arguments 1 to 9 and
// returns its result; at entry 21 the same with the call number and its
// up to 13 arguments from the block "words". Its zero-filled scratch block is "scratch" (4096
// bytes), its arrays "entities" (64 records of 520 bytes) and "clients"
// (64 of 468).
// The module text that announces those arrays (system call 15 as Locate).
inline const std::string kLocateArrays = "const entities\n arg 8\n const 64\n arg 12\n"
                                         " const 520\n arg 16\n const clients\n arg 20\n"
                                         " const 468\n arg 24\n syscall Locate\n pop\n";

inline std::string RecordingModule(const std::string &locate = kLocateArrays, bool logEntries = true)
{
	std::string s = R"(
	.syscall Print 0
	.syscall Locate 15
	.code
vmMain:
	enter 64
	local 72
	load4
	const 20
	eq trap
	local 72
	load4
	const 21
	eq trapWords
)";
	if (logEntries)
		s += R"(
	const logText+6
	local 72
	load4
	const 'A'
	add
	store1
	const logText
	arg 8
	syscall Print
	pop
)";
	s += R"(
	local 72
	load4
	const 0
	eq init
	const 0
	leave 64
init:
)" + locate + R"(
	const 0
	leave 64
trap:
	local 80
	load4
	arg 8
	local 84
	load4
	arg 12
	local 88
	load4
	arg 16
	local 92
	load4
	arg 20
	local 96
	load4
	arg 24
	local 100
	load4
	arg 28
	local 104
	load4
	arg 32
	local 108
	load4
	arg 36
	local 112
	load4
	arg 40
	const -1
	local 76
	load4
	sub
	call
	leave 64
trapWords:
	const words+4
	load4
	arg 8
	const words+8
	load4
	arg 12
	const words+12
	load4
	arg 16
	const words+16
	load4
	arg 20
	const words+20
	load4
	arg 24
	const words+24
	load4
	arg 28
	const words+28
	load4
	arg 32
	const words+32
	load4
	arg 36
	const words+36
	load4
	arg 40
	const words+40
	load4
	arg 44
	const words+44
	load4
	arg 48
	const words+48
	load4
	arg 52
	const words+52
	load4
	arg 56
	const -1
	const words
	load4
	sub
	call
	leave 64
	.data
null: .word 0
	.lit
logText: .string "entry ?\n"
	.bss
scratch: .space 4096
words: .space 64
entities: .space 33280
clients: .space 29952
)";
	return s;
}

// A game module that refuses every client at connect with the text "no
// room for tests" (its word "reason" holds the text's address).
inline std::string RefusingModule()
{
	return R"(
	.syscall Locate 15
	.code
vmMain:
	enter 64
	local 72
	load4
	const 0
	eq init
	local 72
	load4
	const 2
	eq connect
	const 0
	leave 64
init:
)" + kLocateArrays + R"(
	const 0
	leave 64
connect:
	const reason
	load4
	leave 64
	.data
null: .word 0
reason: .word refusal
	.lit
refusal: .string "no room for tests"
	.bss
entities: .space 33280
clients: .space 29952
)";
}

// The room map of the sample plus an inline model (a crate, model 1) and
// two areas that a portal joins.
inline kvjw_tools::MapDesc TestMap()
{
	kvjw_tools::MapDesc m;
	int solid = kvjw_tools::MapAddShader(m, "textures/test/wall", 0, CONTENTS_SOLID);
	auto box = [&](float x0, float y0, float z0, float x1, float y1, float z1, int model = 0) {
		const float mins[3] = {x0, y0, z0}, maxs[3] = {x1, y1, z1};
		kvjw_tools::MapAddBox(m, mins, maxs, solid, model);
	};
	box(-16, -16, -16, 528, 272, 0);
	box(-16, -16, 256, 528, 272, 272);
	box(-16, -16, 0, 0, 272, 256);
	box(512, -16, 0, 528, 272, 256);
	box(0, -16, 0, 512, 0, 256);
	box(0, 256, 0, 512, 272, 256);
	box(100, 100, 0, 132, 132, 32, 1);  // the crate
	m.regions.push_back({{-16, -16, -16}, {256, 272, 272}, 0, 0});
	m.regions.push_back({{256, -16, -16}, {528, 272, 272}, 1, 1});
	m.entities = "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_crate\"\n\"model\" \"*1\"\n}\n";
	return m;
}

class ServerTest : public ::testing::Test {
protected:
	static void SetUpTestSuite() { StartEngine(); }

	void SetUp() override
	{
		Cvar_Set("sv_maxclients", "8");
		Cvar_Set("sv_fps", "20");
		Cvar_Set("timescale", "1");
		Cvar_Set("cl_paused", "0");
		Cvar_Set("sv_killserver", "0");
		WriteMap("svtest", TestMap());
	}

	void TearDown() override
	{
		SV_Shutdown("test over");
		std::error_code ec;
		std::filesystem::remove(GameDir() + "/vm/dragame.drvm", ec);
	}

	// Puts a module of ours in front of the sample's.
	kvjw_tools::VmAsmOutput WriteModule(const std::string &source)
	{
		kvjw_tools::VmAsmOutput out = kvjw_tools::AssembleVm(source);
		EXPECT_TRUE(out.ok) << out.error;
		EXPECT_TRUE(kvjw_tools::WriteVmModule(GameDir(), "dragame", out, false));
		labels = out.labels;
		return out;
	}

	static void WriteMap(const std::string &name, const kvjw_tools::MapDesc &map)
	{
		std::filesystem::create_directories(GameDir() + "/maps");
		kvjw_tools::WriteWholeFile(GameDir() + "/maps/" + name + ".bsp", kvjw_tools::BuildMap(map));
	}

	// Runs a console command as typed.
	static void Command(const std::string &text) { Cmd_ExecuteString(text.c_str()); }

	// Starts a map with the map command; "" when it started, else the drop
	// error's text.
	static std::string StartMap(const std::string &name = "svtest")
	{
		return DropMessage([&] { Command("map " + name); });
	}

	// Engine pointer to module address addr (tests only: the server itself
	// goes through the checked helper).
	static byte *ModuleMemory(int32_t addr) { return gvm->dataImage + (uint32_t(addr) & uint32_t(gvm->dataMask)); }
	int32_t Label(const std::string &name) { return labels.at(name); }
	int32_t ImageSize() const { return gvm->dataMask + 1; }

	// System call n with up to nine arguments, made by the module.
	static int32_t Trap(int32_t n, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0, int32_t a4 = 0, int32_t a5 = 0,
	                    int32_t a6 = 0, int32_t a7 = 0, int32_t a8 = 0, int32_t a9 = 0)
	{
		return VM_Call(gvm, 20, n, a1, a2, a3, a4, a5, a6, a7, a8, a9);
	}
	// The same, answering the drop error it ended in ("" when none).
	static std::string TrapDrop(int32_t n, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0, int32_t a4 = 0,
	                            int32_t a5 = 0, int32_t a6 = 0, int32_t a7 = 0)
	{
		return DropMessage([&] { Trap(n, a1, a2, a3, a4, a5, a6, a7); });
	}

	// A system call made by the recording module at its entry 21: the call
	// number and up to 13 arguments through its block "words".
	int32_t Call(const std::vector<int32_t> &words)
	{
		PutWords(words);
		return VM_Call(gvm, 21);
	}
	// The same, answering the drop error it ended in. (No heap object lives
	// across the call: the error jumps over it.)
	std::string CallDrop(const std::vector<int32_t> &words)
	{
		PutWords(words);
		return DropMessage([&] { VM_Call(gvm, 21); });
	}
	void PutWords(const std::vector<int32_t> &words)
	{
		byte *block = ModuleMemory(Label("words"));
		memset(block, 0, 64);
		memcpy(block, words.data(), 4 * std::min<size_t>(words.size(), 14));
	}

	// Writes a zero-terminated text into the module's scratch block at offset.
	int32_t PutText(int offset, const std::string &text)
	{
		int32_t addr = Label("scratch") + offset;
		memcpy(ModuleMemory(addr), text.c_str(), text.size() + 1);
		return addr;
	}
	int32_t PutFloats(int offset, std::initializer_list<float> values)
	{
		int32_t addr = Label("scratch") + offset;
		int i = 0;
		for (float v : values)
			memcpy(ModuleMemory(addr + 4 * i++), &v, 4);
		return addr;
	}
	std::string TextAt(int offset) { return reinterpret_cast<const char *>(ModuleMemory(Label("scratch") + offset)); }
	int32_t WordAt(int offset)
	{
		int32_t v;
		memcpy(&v, ModuleMemory(Label("scratch") + offset), 4);
		return v;
	}
	float FloatAt(int offset) { return Float(WordAt(offset)); }

	// Makes client slot n a connected human, as a finished connection would.
	static ServerClient *ConnectClient(int n, ClientState state = CS_ACTIVE)
	{
		ServerClient *cl = &svs.clients[n];
		cl->state = state;
		cl->channel.peerAddress.type = NA_IP;
		cl->lastPacketTime = svs.time;
		cl->gameEntity = SV_GentityNum(n);
		Dr_strncpyz(cl->name, ("player" + std::to_string(n)).c_str(), sizeof(cl->name));
		return cl;
	}

	static std::string LastCommand(const ServerClient *cl)
	{
		return cl->serverCommands[cl->serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)];
	}

	std::map<std::string, int32_t> labels;
};

} // namespace sv_test
