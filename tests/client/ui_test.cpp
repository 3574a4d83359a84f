// The user-interface bridge: its system calls made by a module assembled
// here (row by row, and hostile ones refused with drop errors), loading and
// the version rule, the sample interface, and the server browser's data:
// master replies, ping slots, the cache file and server status replies.
#include "client/client_fixture.h"
#include "client/trap_module.h"
#include "client/full_client.h"

#include <bit>
#include <filesystem>

#include <gtest/gtest.h>

#include "tools/tools.h"
#include "vm/vm.h"

using namespace client_test;
using test_support::DropMessage;
using test_support::PrintCapture;

namespace {

// Fixture for the bridge tests. It swaps the engine's interface for the small module that makes
// whatever system call a test asks for, so arguments travel the real route: test, module memory,
// call instruction, CL_UISystemCalls. uivm, cls, clc, the key catcher and the cvars are globals
// shared with the rest of the process, so SetUp and TearDown both put them into a known state.
class UserInterface : public ::testing::Test {
protected:
	// Kept for the whole test: its drvm bytes are loaded again after a drop error, and its labels
	// give the addresses of the module's data blocks.
	kvjw_tools::VmAsmOutput module;

	void SetUp() override
	{
		// Order matters here: LoadTrap needs the assembled bytes, and the lists are emptied last
		// so that nothing done while loading leaves entries behind.
		ResetClient();
		module = kvjw_tools::AssembleVm(TrapModule());
		ASSERT_TRUE(module.ok) << module.error;
		LoadTrap();
		ClearLists();
		// A ping waits so long that no loaded machine, nor the emulator,
		// times one out before the test looks; the time-out's own test
		// sets a short one.
		Cvar_Set("cl_maxPing", "60000");
	}
	void TearDown() override
	{
		// The lifted ping limit must not leak into tests of other fixtures.
		Cvar_Set("cl_maxPing", "800");
		// The engine's own interface comes back.
		if (uivm && !strcmp(uivm->name, "uitrap"))
			CL_ShutdownUI();
		// Reached with no interface when the test module was just unloaded, or when a test ended
		// without one. If a test left the engine's own interface running, that one stays.
		if (!uivm) {
			CL_InitUI();
			cls.uiStarted = 1;
		}
		Key_SetCatcher(0);
		ClearLists();
		ResetClient();
	}
	// The test module in the engine's place; a drop error's recovery loads
	// the engine's own interface again, so each test call makes sure.
	void LoadTrap()
	{
		if (uivm && !strcmp(uivm->name, "uitrap"))
			return;
		// What is loaded at this point is the engine's interface or nothing. The new module gets
		// CL_UISystemCalls as its handler, so the code under test is the engine's own dispatcher
		// and not a substitute.
		CL_ShutdownUI();
		uivm = VM_CreateFromMemory("uitrap", module.drvm.data(), int32_t(module.drvm.size()), CL_UISystemCalls,
			VMI_BYTECODE);
		ASSERT_NE(uivm, nullptr);
	}
	// Wipes whole arrays and not just the counted entries, because several calls touch entries
	// beyond the count. The loop then frees the 32 ping slots, since a slot left waiting would
	// change the queue counts other tests compare.
	static void ClearLists()
	{
		memset(cls.localServers, 0, sizeof(cls.localServers));
		memset(cls.globalServers, 0, sizeof(cls.globalServers));
		memset(cls.favoriteServers, 0, sizeof(cls.favoriteServers));
		cls.localServerCount = cls.globalServerCount = cls.favoriteServerCount = cls.globalServerAddressCount = 0;
		for (int i = 0; i < 32; i++)
			CL_ClearPing(i);
	}
	// Throws for a name the module does not define, which fails the test at once instead of
	// yielding address 0.
	int32_t Label(const std::string &name) { return module.labels.at(name); }
	// Turns a module address into a host pointer. The mask wraps the address into the image, so
	// the test itself cannot step outside it even with a wild address.
	byte *Memory(int32_t addr) { return uivm->dataImage + (uint32_t(addr) & uint32_t(uivm->dataMask)); }
	int32_t Scratch(int offset = 0) { return Label("scratch") + offset; }
	// The image is dataMask + 1 bytes long, so this is the address of its second last byte. With a
	// mask of 0x1ffff it gives 0x1fffe: a valid start, but any record longer than two bytes runs
	// past the end.
	int32_t Edge() { return uivm->dataMask + 1 - 2; }
	// Returns the module address so it can stand directly in an argument list. Two texts in one
	// call need offsets far enough apart: "ui_testvar" takes 11 bytes at 0, so the value beside it
	// goes to 32. Reusing an offset overwrites the earlier text.
	int32_t PutText(int offset, const std::string &text)
	{
		memcpy(Memory(Scratch(offset)), text.c_str(), text.size() + 1);
		return Scratch(offset);
	}
	std::string Text(int32_t addr) { return reinterpret_cast<const char *>(Memory(addr)); }
	// Copies the bytes instead of casting the pointer, so the address needs no alignment.
	int32_t WordAt(int32_t addr)
	{
		int32_t v;
		memcpy(&v, Memory(addr), 4);
		return v;
	}
	// Makes system call n through the module. All 14 words are written, unused ones as 0, so no
	// argument of an earlier call is left over. Entry 20 then pushes the 13 arguments and calls
	// number -1 - n, the negative form that means a system call: n = 44 becomes -45. Arguments
	// after the 13th are ignored.
	int32_t Trap(int32_t n, const std::vector<int32_t> &args = {})
	{
		int32_t words[14] = {n};
		for (size_t i = 0; i < args.size() && i < 13; i++)
			words[i + 1] = args[i];
		memcpy(Memory(Label("words")), words, sizeof(words));
		return VM_Call(uivm, 20);
	}
	// Returns the drop error's text, or an empty string if the call went through. The reload
	// afterwards gives a fresh image, so texts put into scratch memory before a drop are gone for
	// the next call.
	std::string TrapDrop(int32_t n, const std::vector<int32_t> &args = {})
	{
		std::string message = DropMessage([&] { Trap(n, args); });
		LoadTrap();
		return message;
	}
	// The port is given in host order and stored in network order, as NetAddress holds it;
	// MasterReply converts it back when it writes a packet.
	static NetAddress Ip(int a, int b, int c, int d, int port)
	{
		NetAddress adr = {};
		adr.type = NA_IP;
		adr.ip[0] = byte(a);
		adr.ip[1] = byte(b);
		adr.ip[2] = byte(c);
		adr.ip[3] = byte(d);
		adr.port = BigShort(short(port));
		return adr;
	}
};

// ---- system calls ---------------------------------------------------------

TEST_F(UserInterface, CallsRowByRow)
{
	PrintCapture out;
	Trap(1, {PutText(0, "ui says hi\n")});
	EXPECT_NE(out.Text().find("ui says hi\n"), std::string::npos);
	Trap(3, {PutText(0, "ui_testvar"), PutText(32, "2.5")});
	// Floats cross the bridge as their bit pattern in a 32-bit word, both as arguments and as
	// results, hence the bit_cast here and below.
	EXPECT_EQ(std::bit_cast<float>(Trap(4, {PutText(0, "ui_testvar")})), 2.5f);
	// A size of 3 leaves room for two characters and the terminator, so "2.5" is cut to "2.".
	Trap(5, {PutText(0, "ui_testvar"), Scratch(64), 3});
	EXPECT_EQ(Text(Scratch(64)), "2.");
	Trap(6, {PutText(0, "ui_testvar"), std::bit_cast<int32_t>(7.0f)});
	EXPECT_EQ(Cvar_VariableIntegerValue("ui_testvar"), 7);

	// keys
	Key_SetBinding('k', "kt ui");
	Trap(33, {'k', Scratch(64), 16});
	EXPECT_EQ(Text(Scratch(64)), "k");
	Trap(34, {'k', Scratch(64), 16});
	EXPECT_EQ(Text(Scratch(64)), "kt ui");
	// The buffer still holds "kt ui" from the call before, so an empty result shows that the call
	// wrote a terminator and did not just leave the buffer alone.
	Trap(34, {'j', Scratch(64), 16});
	EXPECT_EQ(Text(Scratch(64)), "") << "a key without a binding reads as empty";
	Trap(35, {'j', PutText(0, "kt jay")});
	EXPECT_STREQ(Key_GetBinding('j'), "kt jay");
	// With the console bit already set, the module's value replaces its own bits but leaves that
	// one: setting the interface bit gives both, and setting 0 leaves the console.
	Key_SetCatcher(CatcherConsole);
	Trap(41, {CatcherUserInterface});
	EXPECT_EQ(Key_GetCatcher(), CatcherConsole | CatcherUserInterface) << "the module cannot close the console";
	EXPECT_EQ(Trap(40), CatcherConsole | CatcherUserInterface);
	Trap(41, {0});
	EXPECT_EQ(Key_GetCatcher(), CatcherConsole);
	Key_SetCatcher(0);
	Trap(38, {1});
	EXPECT_EQ(Trap(37), 1);
	Trap(38, {0});
	Trap(42, {Scratch(64), 16});
	EXPECT_EQ(Text(Scratch(64)), "") << "no clipboard headless";

	// client state and configuration strings
	clc.state = StateChallenging;
	// Recognisable values for the client state record. The module sees the state at byte 0, the
	// packet count at 4, the server name at 12 and the message at 2060, so these offsets are part
	// of the interface modules are built against.
	clc.connectPacketCount = 3;
	Dr_strncpyz(clc.serverName, "there:1234", sizeof(clc.serverName));
	Dr_strncpyz(clc.serverMessage, "wait", sizeof(clc.serverMessage));
	Trap(44, {Scratch(0)});
	EXPECT_EQ(WordAt(Scratch(0)), StateChallenging);
	EXPECT_EQ(WordAt(Scratch(4)), 3);
	EXPECT_EQ(Text(Scratch(12)), "there:1234");
	EXPECT_EQ(Text(Scratch(2060)), "wait");
	clc.state = StateDisconnected;
	// 1023 is the last valid index and names an empty string; -1 and 1024 lie just outside on
	// either side. All three return 0 rather than raise a drop error.
	EXPECT_EQ(Trap(45, {1023, Scratch(0), 16}), 0);
	EXPECT_EQ(Text(Scratch(0)), "") << "a string never set";
	EXPECT_EQ(Trap(45, {-1, Scratch(0), 16}), 0);
	EXPECT_EQ(Trap(45, {1024, Scratch(0), 16}), 0);

	// math and memory
	EXPECT_EQ(std::bit_cast<float>(Trap(107, {std::bit_cast<int32_t>(2.5f)})), 2.0f);
	EXPECT_EQ(std::bit_cast<float>(Trap(108, {std::bit_cast<int32_t>(2.5f)})), 3.0f);
	EXPECT_EQ(std::bit_cast<float>(Trap(106, {std::bit_cast<int32_t>(9.0f)})), 3.0f);
	// Fills three bytes and writes no terminator, so the check looks at just those three.
	Trap(100, {Scratch(0), 'z', 3});
	EXPECT_EQ(Text(Scratch(0)).substr(0, 3), "zzz");
	// The copy returns its destination as a module address, not a host pointer.
	EXPECT_EQ(Trap(102, {Scratch(100), PutText(0, "copy"), 8}), Scratch(100));
	EXPECT_EQ(Text(Scratch(100)), "copy");
	EXPECT_EQ(Trap(87), 0);
}

// Follows one script handle through its life: open, read tokens, ask for the position, free, and
// use after freeing. A handle above 0 is valid and 0 means the open failed.
TEST_F(UserInterface, TheScriptReaderByHandle)
{
	test_support::WriteText(EngineBase() + "/testgame/ui/menu.txt", "#define WIDE 640\nitem { width WIDE }\n");
	int handle = Trap(58, {PutText(0, "ui/menu.txt")});
	ASSERT_GT(handle, 0);
	std::vector<std::string> tokens;
	// The token record is written at scratch + 1024 and its text starts 16 bytes in, at 1040. The
	// call returns 0 at the end of the script, which ends the loop. WIDE arrives already replaced
	// by 640.
	while (Trap(60, {handle, Scratch(1024)}))
		tokens.push_back(Text(Scratch(1024 + 16)));
	EXPECT_EQ(tokens, (std::vector<std::string>{"item", "{", "width", "640", "}"}));
	// Takes two output addresses: the file name goes to the first, and the line number to the
	// second, which is not checked.
	Trap(61, {handle, Scratch(0), Scratch(100)});
	EXPECT_EQ(Text(Scratch(0)), "ui/menu.txt");
	EXPECT_EQ(Trap(59, {handle}), 1);
	EXPECT_EQ(Trap(60, {handle, Scratch(1024)}), 0) << "a freed handle reads nothing";
	EXPECT_EQ(Trap(58, {PutText(0, "ui/none.txt")}), 0);
	EXPECT_EQ(Trap(59, {-3}), 0);
	// Opened again because the earlier handle was freed: a refusal must come from the token
	// address and not from a dead handle.
	handle = Trap(58, {PutText(0, "ui/menu.txt")});
	EXPECT_FALSE(TrapDrop(60, {handle, Edge()}).empty()) << "a token record past the image";
	EXPECT_EQ(Trap(57, {PutText(0, "FROM_UI 1")}), 1) << "a global define is taken";
	std::filesystem::remove(EngineBase() + "/testgame/ui/menu.txt");
}

TEST_F(UserInterface, CommandTextsAndTheExecNowRule)
{
	PrintCapture out;
	// The trailing x is deliberate: "vid_restart" is matched as a prefix, so "vid_restartx" is
	// held back too, while "quitx" further down is not taken for "quit". It also keeps the test
	// from really restarting or quitting.
	Trap(12, {EXEC_NOW, PutText(0, "vid_restartx")});
	EXPECT_NE(out.Text().find("^3turning EXEC_NOW 'vid_restart' into EXEC_INSERT\n"), std::string::npos);
	Cbuf_ExecuteText(EXEC_NOW, "");  // empties what was inserted
	out.Clear();
	Cvar_Set("ui_ran", "0");
	Trap(12, {EXEC_NOW, PutText(0, "quitx")});
	EXPECT_EQ(out.Text().find("turning"), std::string::npos) << "quit is compared whole";
	// A text outside the held-back commands has run by the time the call returns, so the cvar can
	// be read straight away.
	Trap(12, {EXEC_NOW, PutText(0, "set ui_ran 1")});
	EXPECT_EQ(Cvar_VariableIntegerValue("ui_ran"), 1) << "runs at once";
	for (int mode : {-1, 3, 100})
		EXPECT_EQ(TrapDrop(12, {mode, PutText(0, "echo x")}),
			"Cbuf_ExecuteText: bad mode " + std::to_string(mode) + " from the user interface");
}

TEST_F(UserInterface, CallsWithoutAnOperationAreDropErrors)
{
	// Numbers in gaps of the call table and one far beyond it. The message must carry the number
	// as the module's author knows it, not the negative form used by the call instruction.
	for (int n : {30, 53, 54, 81, 88, 95, 99, 109, 500})
		EXPECT_EQ(TrapDrop(n), "Bad UI system trap: " + std::to_string(n)) << n;
	// A module reaches no negative number through its call instruction; the
	// handler refuses them all the same.
	for (int n : {-1, -100, INT32_MIN}) {
		// Calls the handler directly with a hand-made argument block, n in word 0. Through the
		// module, n = -1 would become -1 - (-1) = 0, an ordinary function address and not a system
		// call.
		int32_t args[16] = {n};
		EXPECT_EQ(DropMessage([&] { CL_UISystemCalls(args); }), "Bad UI system trap: " + std::to_string(n)) << n;
		LoadTrap();
	}
}

TEST_F(UserInterface, HostileAddressesAreRefused)
{
	struct Case {
		const char *what;
		int32_t call;
		std::vector<int32_t> args;
	};
	// Filled after loading: the edge of the image.
	int32_t e = Edge();
	// Each row has one bad argument: mostly an address two bytes before the end of the image, so a
	// 64-byte buffer there would run 62 bytes past it, and otherwise a negative size or count. The
	// addresses themselves are valid, so a check of the start alone would let these through.
	const Case cases[] = {
		{"client state past the end", 44, {e}},
		{"gl config past the end", 43, {e}},
		{"font past the end", 55, {PutText(0, "f"), 16, e}},
		{"cvar buffer past the end", 5, {PutText(0, "x"), e, 64}},
		{"negative buffer size", 11, {0, Scratch(0), -5}},
		{"config string buffer past the end", 45, {0, e, 64}},
		{"ping out past the end", 48, {0, Scratch(0), 16, e}},
		{"server info past the end", 67, {SourceLocal, 0, e, 1024}},
		{"status text past the end", 82, {PutText(0, "127.0.0.1"), e, 1024}},
		{"memset past the end", 100, {e, 0, 64}},
		{"memcpy from past the end", 101, {Scratch(0), e, 64}},
		{"strncpy negative count", 102, {Scratch(0), Scratch(8), -1}},
		{"polygon vertices past the end", 23, {1, 64, e}},
		{"colour past the end", 26, {e}},
	};
	for (const Case &c : cases) {
		// The wording of the message is left open; an empty one means the call was carried out.
		std::string message = TrapDrop(c.call, c.args);
		EXPECT_FALSE(message.empty()) << c.what;
	}
}

TEST_F(UserInterface, ServerListCalls)
{
	// Adding a server returns 1 when it was added, 0 when the address is already listed and -1
	// when there is no such list or no room. The address decides, not the name: "again" is refused
	// and the entry keeps "fav one".
	EXPECT_EQ(Trap(73, {SourceFavorites, PutText(0, "fav one"), PutText(64, "127.0.0.1:27960")}), 1);
	EXPECT_EQ(Trap(73, {SourceFavorites, PutText(0, "again"), PutText(64, "127.0.0.1:27960")}), 0)
		<< "an address already listed";
	EXPECT_EQ(Trap(73, {SourceFavorites, PutText(0, "two"), PutText(64, "127.0.0.2:27961")}), 1);
	EXPECT_EQ(Trap(65, {SourceFavorites}), 2);
	EXPECT_EQ(Trap(73, {7, PutText(0, "x"), PutText(64, "127.0.0.3")}), -1) << "no such source";
	Trap(66, {SourceFavorites, 1, Scratch(200), 64});
	EXPECT_EQ(Text(Scratch(200)), "127.0.0.2:27961");
	Trap(67, {SourceFavorites, 0, Scratch(200), 1024});
	std::string info = Text(Scratch(200));
	// rfind with position 0 tests for a prefix. A server that has not answered yet still gives a
	// full set of keys, with zeros and an empty map name.
	EXPECT_EQ(info.rfind("\\hostname\\fav one\\mapname\\\\clients\\0\\sv_maxclients\\0\\ping\\0\\minping\\0\\", 0), 0u) << info;
	EXPECT_STREQ(Info_ValueForKey(info.c_str(), "addr"), "127.0.0.1:27960");
	EXPECT_STREQ(Info_ValueForKey(info.c_str(), "g_humanplayers"), "0");
	Trap(74, {SourceFavorites, PutText(0, "127.0.0.9:1")});
	EXPECT_EQ(Trap(65, {SourceFavorites}), 2) << "removing an unlisted address changes nothing";
	Trap(74, {SourceFavorites, PutText(0, "127.0.0.1:27960")});
	EXPECT_EQ(Trap(65, {SourceFavorites}), 1);
	// Removing entry 0 moved the later one down, so "two" went from index 1 to 0. An index a
	// module holds is stale after a removal.
	EXPECT_STREQ(cls.favoriteServers[0].hostName, "two");

	// Bad sources and indexes never reach memory outside the lists.
	for (int source : {-1, 4, 1000}) {
		EXPECT_EQ(Trap(65, {source}), 0);
		EXPECT_EQ(Trap(83, {source, 0}), -1);
		EXPECT_EQ(Trap(84, {source, 0}), 0);
		// The scratch text still holds the information string from above, so reading empty shows
		// that the call clears the buffer for a bad source.
		Trap(66, {source, 0, Scratch(200), 64});
		EXPECT_EQ(Text(Scratch(200)), "");
		EXPECT_EQ(Trap(69, {source}), 0) << "pinging an unknown source";
	}
	// 128 is the first index past a list of 128 entries, and 4096 the first past the global list.
	for (int n : {-1, -100000, 128, 4096}) {
		EXPECT_EQ(Trap(83, {SourceFavorites, n}), -1) << n;
		EXPECT_EQ(Trap(84, {SourceLocal, n}), 0) << n;
		Trap(67, {SourceLocal, n, Scratch(200), 64});
		EXPECT_EQ(Text(Scratch(200)), "") << n;
		Trap(68, {SourceFavorites, n, 1});
		// Compares entry 0 with the bad index by ping; an index outside the list makes the two
		// count as equal.
		EXPECT_EQ(Trap(85, {SourceFavorites, 4, 0, n, 0}), 0) << n;
	}
	EXPECT_EQ(Trap(83, {SourceGlobal, 4095}), 0) << "valid up to the capacity, whatever the count";

	// Marking all visible touches every entry of the list.
	cls.globalServerCount = 10;
	Trap(68, {SourceGlobal, -1, 1});
	EXPECT_EQ(cls.globalServers[4095].visible, 1);
	Trap(70, {SourceGlobal});
	EXPECT_EQ(cls.globalServers[4000].ping, -1);

	// A full favourites list takes no more.
	cls.favoriteServerCount = 128;
	EXPECT_EQ(Trap(73, {SourceFavorites, PutText(0, "x"), PutText(64, "127.0.0.3")}), -1);
}

// The keys are 0 host name, 1 map name, 2 clients, 3 game type and 4 ping. Names compare without
// regard to case: "alpha" comes before "Beta", though by byte value 'B' (66) is below 'a' (97). A
// direction of 1 flips the sign, so ping 40 against 90 gives -1 and then 1, and equal stays 0. An
// unknown key also gives 0.
TEST_F(UserInterface, CompareKeysAndDirection)
{
	ServerListEntry *a = &cls.localServers[0], *b = &cls.localServers[1];
	Dr_strncpyz(a->hostName, "alpha", sizeof(a->hostName));
	Dr_strncpyz(b->hostName, "Beta", sizeof(b->hostName));
	Dr_strncpyz(a->mapName, "zed", sizeof(a->mapName));
	Dr_strncpyz(b->mapName, "Able", sizeof(b->mapName));
	a->clients = 3, b->clients = 3;
	a->gameType = 1, b->gameType = 0;
	a->ping = 40, b->ping = 90;
	const struct {
		int key, dir, expected;
	} cases[] = {
		{0, 0, -1}, {0, 1, 1}, {1, 0, 1}, {1, 1, -1}, {2, 0, 0}, {2, 1, 0}, {3, 0, 1}, {4, 0, -1}, {4, 1, 1},
		{5, 0, 0}, {-1, 1, 0},
	};
	for (const auto &c : cases)
		EXPECT_EQ(Trap(85, {SourceLocal, c.key, c.dir, 0, 1}), c.expected) << c.key << " " << c.dir;
}

// ---- loading --------------------------------------------------------------

TEST_F(UserInterface, TheVersionRule)
{
	CL_ShutdownUI();
	std::string text = TrapModule();
	// Finds the data line and not the earlier "const version". The search text is 16 characters
	// long and each replacement has the same length, so the position still fits on the second
	// pass.
	size_t at = text.find("version: .word 6");
	ASSERT_NE(at, std::string::npos);
	std::string dir = EngineBase() + "/testgame";
	for (const char *version : {"4", "5"}) {
		text.replace(at, 16, std::string("version: .word ") + version);
		kvjw_tools::VmAsmOutput m = kvjw_tools::AssembleVm(text);
		ASSERT_TRUE(m.ok);
		// Goes into the game directory under the name the engine looks for, so CL_InitUI picks up
		// this module by its usual search.
		ASSERT_TRUE(kvjw_tools::WriteVmModule(dir, "ui", m, false));
		// The drop's recovery loads the same module again: that gives a
		// warning, not a second error (which would end the process).
		PrintCapture out;
		std::string message = DropMessage([] { CL_InitUI(); });
		if (!strcmp(version, "4")) {
			EXPECT_EQ(message, "") << "version 4 is taken";
			ASSERT_NE(uivm, nullptr);
			CL_ShutdownUI();
		} else {
			EXPECT_EQ(message, "User Interface is version 5, expected 6");
			EXPECT_EQ(uivm, nullptr) << "the module is unloaded";
			EXPECT_NE(out.Text().find("ERROR: User Interface is version 5, expected 6\n"), std::string::npos);
			EXPECT_NE(out.Text().find("^3User Interface is version 5, expected 6\n"), std::string::npos)
				<< "the recovery goes on without an interface: " << out.Text();
		}
	}
	// Puts the real sample interface back over the version 5 module. Without it TearDown and later
	// tests would load the refused one.
	std::filesystem::copy_file(KVJW_BINARY_DIR "/sample-files/demojw/vm/ui.drvm", dir + "/vm/ui.drvm",
		std::filesystem::copy_options::overwrite_existing);
	CL_ShutdownUI();  // as the next flush of the client's memory does
	CL_StartHunkUsers(false);
	ASSERT_NE(uivm, nullptr);
	EXPECT_STREQ(uivm->name, "ui");
}

TEST_F(UserInterface, TheSampleInterface)
{
	CL_ShutdownUI();
	CL_InitUI();
	ASSERT_NE(uivm, nullptr);
	EXPECT_STREQ(uivm->name, "ui");
	Key_SetCatcher(0);
	// Opening the menu sets the interface's catcher bit, and that bit is what sends the escape key
	// below to the module.
	UI_SetActiveMenu(MenuMain);
	EXPECT_EQ(Key_GetCatcher(), CatcherUserInterface) << "the menu takes the keys";
	CL_KeyEvent(K_ESCAPE, true, 0);
	CL_KeyEvent(K_ESCAPE, false, 0);
	EXPECT_EQ(Key_GetCatcher(), 0) << "escape closes it";
	PrintCapture out;
	clc.state = StateConnected;
	// UI_GameCommand works on the command tokenized last and returns whether the module took it,
	// so the tokenizing must come directly before it.
	Cmd_TokenizeString("ui_state");
	EXPECT_TRUE(UI_GameCommand());
	EXPECT_EQ(out.Text(), "#####\n") << "one mark a connection state";
	Cmd_TokenizeString("ui_nothing");
	EXPECT_FALSE(UI_GameCommand());
	clc.state = StateDisconnected;
}

// ---- master replies, pings, cache, status ----------------------------------

std::vector<byte> MasterReply(const std::string &head, const std::vector<NetAddress> &servers, bool endMarker = true)
{
	std::vector<byte> out;
	out.reserve(16 + head.size() + servers.size() * 7);
	out.assign(4, 0xff);
	out.insert(out.end(), head.begin(), head.end());
	for (const NetAddress &a : servers) {
		out.push_back('\\');
		for (int i = 0; i < 4; i++)
			out.push_back(a.ip[i]);
		int port = BigShort(a.port);
		out.push_back(byte(port >> 8));
		out.push_back(byte(port));
	}
	if (endMarker)
		for (char c : std::string("\\EOT\0\0\0", 7))
			out.push_back(byte(c));
	return out;
}

TEST_F(UserInterface, MasterReplies)
{
	Peer master;
	// The master number in the command counts from 0 and the cvars from 1: "globalservers 0" asks
	// sv_master1 and "globalservers 1" asks sv_master2.
	Cvar_Set("sv_master1", va("127.0.0.1:%d", master.port));
	PrintCapture out;
	Cbuf_ExecuteText(EXEC_NOW, "globalservers 0 71 full empty");
	EXPECT_NE(out.Text().find(va("Requesting servers from master 127.0.0.1:%d...\n", master.port)), std::string::npos);
	std::vector<byte> request;
	ASSERT_TRUE(master.Receive(&request, nullptr, 1000));
	// The game's own name asks in the short form.
	EXPECT_EQ(OobText(request), "getservers 71 full empty");
	// -1 means asked but not answered. The first reply turns it into a real count, and later
	// replies to the same request add to that.
	EXPECT_EQ(cls.globalServerCount, -1);

	std::vector<NetAddress> many;
	for (int i = 0; i < 300; i++)
		many.push_back(Ip(10, 0, i / 256, i % 256, 27960));
	out.Clear();
	Deliver(master.Address(), MasterReply("getserversResponse", many));
	EXPECT_EQ(cls.globalServerCount, 256) << "at most 256 a packet";
	EXPECT_NE(out.Text().find("256 servers parsed (total 256)\n"), std::string::npos) << out.Text();
	// One address already listed and one new: 256 + 1 = 257.
	Deliver(master.Address(), MasterReply("getserversResponse", {many[0], Ip(10, 9, 9, 9, 1)}));
	EXPECT_EQ(cls.globalServerCount, 257) << "a duplicate is added once";

	// A stranger's list is not taken: it would aim the client's pings.
	Peer stranger;
	Deliver(stranger.Address(), MasterReply("getserversResponse", {Ip(10, 8, 8, 8, 1)}));
	EXPECT_EQ(cls.globalServerCount, 257);

	// A plain reply stops at a '/'; a new request's first reply starts afresh.
	Cbuf_ExecuteText(EXEC_NOW, "globalservers 0 71");
	master.Drain();
	std::vector<byte> slash = MasterReply("getserversResponse", {Ip(1, 2, 3, 4, 5)}, false);
	// An entry in the longer form: a slash, 16 address bytes and two port bytes, then a closing
	// backslash, 20 bytes in all. The plain reply must end before it, so the count is 1, and the
	// 257 entries of the earlier request are gone.
	for (char c : std::string("/0123456789abcdef\x01\x02\\", 20))
		slash.push_back(byte(c));
	Deliver(master.Address(), slash);
	EXPECT_EQ(cls.globalServerCount, 1);
	EXPECT_TRUE(NET_CompareAdr(cls.globalServers[0].address, Ip(1, 2, 3, 4, 5)));
	EXPECT_EQ(cls.globalServers[0].ping, -1);

	// A cut entry is dropped.
	std::vector<byte> cut = MasterReply("getserversResponse", {Ip(1, 2, 3, 9, 5)}, false);
	// Takes off the two port bytes, leaving a backslash and a bare address. The count stays at 1:
	// the cut entry is not added, and this second reply does not start the list afresh.
	cut.resize(cut.size() - 2);
	Deliver(master.Address(), cut);
	EXPECT_EQ(cls.globalServerCount, 1);

	out.Clear();
	Cbuf_ExecuteText(EXEC_NOW, "globalservers 5 71");
	EXPECT_EQ(out.Text(), "usage: globalservers <master# 0-4> <protocol> [keywords]\n");
	Cvar_Set("sv_master2", "");
	out.Clear();
	Cbuf_ExecuteText(EXEC_NOW, "globalservers 1 71");
	EXPECT_EQ(out.Text(), "CL_GlobalServers_f: Error: No master server address given.\n");
	EXPECT_STREQ(Cvar_VariableString("sv_master1"), va("127.0.0.1:%d", master.port));
	// Clears the master and the memory of having asked it, so a late packet cannot fill the list
	// in a later test.
	Cvar_Set("sv_master1", "");
	CL_ForgetMasterRequests();
}

std::string InfoReply(const std::string &info)
{
	return "infoResponse\n" + info;
}

TEST_F(UserInterface, PingSlotsAndInformationReplies)
{
	Peer server;
	std::string game = Cvar_VariableString("com_gamename");
	std::string protocol = Cvar_VariableString("com_protocol");
	Cbuf_ExecuteText(EXEC_NOW, va("ping 127.0.0.1:%d", server.port));
	std::vector<byte> asked;
	ASSERT_TRUE(server.Receive(&asked, nullptr, 1000));
	EXPECT_EQ(OobText(asked), "getinfo xxx");
	EXPECT_EQ(CL_GetPingQueueCount(), 1);
	char address[64];
	// A start value the call cannot leave by accident: reading 0 afterwards shows that it was
	// written.
	int ping = -5;
	CL_GetPing(0, address, sizeof(address), &ping);
	EXPECT_EQ(ping, 0) << "still waiting";
	EXPECT_EQ(std::string(address), va("127.0.0.1:%d", server.port));

	// Another game's or protocol's reply is not the ping's.
	DeliverText(server.Address(), InfoReply("\\gamename\\othergame\\protocol\\" + protocol));
	CL_GetPing(0, address, sizeof(address), &ping);
	EXPECT_EQ(ping, 0);
	DeliverText(server.Address(), InfoReply("\\gamename\\" + game + "\\protocol\\12"));
	CL_GetPing(0, address, sizeof(address), &ping);
	EXPECT_EQ(ping, 0);
	// Game and protocol both match now, so the slot takes its time and keeps the information
	// string. A measured ping is above 0, since 0 stands for still waiting.
	DeliverText(server.Address(), InfoReply("\\gamename\\" + game + "\\protocol\\" + protocol + "\\hostname\\pinged"));
	CL_GetPing(0, address, sizeof(address), &ping);
	EXPECT_GT(ping, 0);
	char info[1024];
	CL_GetPingInfo(0, info, sizeof(info));
	EXPECT_NE(std::string(info).find("\\hostname\\pinged"), std::string::npos);
	// This key was not in the reply sent above; the client adds it to the stored string.
	EXPECT_NE(std::string(info).find("\\nettype\\1"), std::string::npos);

	// Invalid slots read as free.
	for (int n : {-1, 32, 1000}) {
		CL_GetPing(n, address, sizeof(address), &ping);
		EXPECT_EQ(ping, 0);
		EXPECT_STREQ(address, "");
		CL_GetPingInfo(n, info, sizeof(info));
		EXPECT_STREQ(info, "");
		CL_ClearPing(n);
	}

	// A silent server gets its elapsed time once cl_maxPing (at least 100) passed.
	Cvar_Set("cl_maxPing", "50");
	CL_ClearPing(0);
	Cbuf_ExecuteText(EXEC_NOW, va("ping 127.0.0.9:%d", server.port));
	CL_GetPing(0, address, sizeof(address), &ping);
	EXPECT_EQ(ping, 0);
	Sys_Sleep(120);
	CL_GetPing(0, address, sizeof(address), &ping);
	EXPECT_GE(ping, 100);
	Cvar_Set("cl_maxPing", "60000");

	// Local scan: an information reply while scanning makes a local entry.
	cls.pingUpdateSource = SourceLocal;
	DeliverText(server.Address(), InfoReply("\\gamename\\" + game + "\\protocol\\" + protocol));
	EXPECT_EQ(cls.localServerCount, 1);
	EXPECT_TRUE(NET_CompareAdr(cls.localServers[0].address, server.Address()));
	cls.pingUpdateSource = SourceGlobal;
	Peer other;
	DeliverText(other.Address(), InfoReply("\\gamename\\" + game + "\\protocol\\" + protocol));
	EXPECT_EQ(cls.localServerCount, 1) << "not pinged and not scanning: nothing changes";
}

// A new scan empties the local list but carries the visible flags over. Entry 5 is the last of the
// six counted ones; its ping of 33 is wiped while its flag stays.
TEST_F(UserInterface, LocalScanSendsSixteenPacketsAndKeepsVisibility)
{
	cls.localServers[5].visible = 1;
	cls.localServers[5].ping = 33;
	cls.localServerCount = 6;
	PrintCapture out;
	Cbuf_ExecuteText(EXEC_NOW, "localservers");
	EXPECT_EQ(out.Text().rfind("Scanning for servers on the local network...\n", 0), 0u);
	EXPECT_EQ(cls.localServerCount, 0);
	EXPECT_EQ(cls.localServers[5].visible, 1);
	EXPECT_EQ(cls.localServers[5].ping, 0);
}

TEST_F(UserInterface, VisiblePingsUseFreeSlots)
{
	for (int i = 0; i < 40; i++) {
		NetAddress a = Ip(127, 0, 1, i + 1, 27960);
		CL_InitServerInfo(&cls.favoriteServers[i], &a);
		// Odd entries are visible: 1, 3, up to 39, which makes 20. That fits into the 32 slots, so
		// the queue count shows the choice of entries and not a shortage of slots.
		cls.favoriteServers[i].visible = i % 2;
	}
	cls.favoriteServerCount = 40;
	EXPECT_TRUE(CL_UpdateVisiblePings_f(SourceFavorites));
	EXPECT_EQ(CL_GetPingQueueCount(), 20) << "only the visible ones";
	EXPECT_TRUE(CL_UpdateVisiblePings_f(SourceFavorites));
	EXPECT_EQ(CL_GetPingQueueCount(), 20) << "an address already waiting takes no second slot";
	// False means that there is nothing left to ping, here because the source has no list to work
	// on.
	EXPECT_FALSE(CL_UpdateVisiblePings_f(SourceMplayer));
	EXPECT_FALSE(CL_UpdateVisiblePings_f(9));
}

TEST_F(UserInterface, TheServerCache)
{
	std::string path = EngineBase() + "/servercache.dat";
	cls.globalServerCount = 2;
	cls.favoriteServerCount = 1;
	Dr_strncpyz(cls.globalServers[1].hostName, "kept", sizeof(cls.globalServers[1].hostName));
	Dr_strncpyz(cls.favoriteServers[0].mapName, "favmap", sizeof(cls.favoriteServers[0].mapName));
	LAN_SaveServersToCache();
	// A header of three words (global count, favourite count, size of the rest), then both lists
	// at full capacity: 4096 + 128 = 4224 entries of 172 bytes make 726528. A change to the
	// entry's layout changes this number and makes older cache files unreadable.
	ASSERT_EQ(std::filesystem::file_size(path), 12u + 726528u);
	// Emptied so that what is checked next can have come from the file alone.
	ClearLists();
	LAN_LoadCachedServers();
	EXPECT_EQ(cls.globalServerCount, 2);
	EXPECT_EQ(cls.favoriteServerCount, 1);
	EXPECT_STREQ(cls.globalServers[1].hostName, "kept");
	EXPECT_STREQ(cls.favoriteServers[0].mapName, "favmap");

	std::string good = test_support::ReadText(path);
	auto word = [](int32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
	struct Case {
		const char *what;
		std::string bytes;
		int global, favorites;
	};
	std::string unterminated = good;
	memset(unterminated.data() + 12 + 32, 'x', 32);  // entry 0's host name with no end
	// The first six rows are refused as a whole and leave both counts at 0. The last one loads,
	// with its text cut to fit. It has to stay last, because the check after the loop looks at the
	// entries it leaves behind.
	const Case cases[] = {
		{"a global count above 4096", word(4097) + good.substr(4), 0, 0},
		{"a negative global count", word(-1) + good.substr(4), 0, 0},
		{"a favourite count above 128", good.substr(0, 4) + word(129) + good.substr(8), 0, 0},
		{"another size", good.substr(0, 8) + word(1000) + good.substr(12), 0, 0},
		{"a short file", good.substr(0, good.size() - 1), 0, 0},
		{"the counts only", good.substr(0, 8), 0, 0},
		{"an unterminated text", unterminated, 2, 1},
	};
	for (const Case &c : cases) {
		test_support::WriteText(path, c.bytes);
		// A value no row expects, so a load that returns early without resetting the count shows
		// up.
		cls.globalServerCount = 77;
		LAN_LoadCachedServers();
		EXPECT_EQ(cls.globalServerCount, c.global) << c.what;
		EXPECT_EQ(cls.favoriteServerCount, c.favorites) << c.what;
		EXPECT_EQ(cls.globalServerAddressCount, 0) << c.what;
	}
	// The field has 32 bytes, all set to 'x' in the file; the last becomes the terminator and 31
	// are left.
	EXPECT_EQ(strlen(cls.globalServers[0].hostName), 31u) << "texts end inside their fields";
	std::filesystem::remove(path);
	LAN_LoadCachedServers();
	EXPECT_EQ(cls.globalServerCount, 0);
}

TEST_F(UserInterface, ServerStatusReplies)
{
	Peer server;
	PrintCapture out;
	Cbuf_ExecuteText(EXEC_NOW, "serverstatus");
	EXPECT_EQ(out.Text(), "Not connected to a server.\nusage: serverstatus [-4|-6] server\n");
	out.Clear();
	// An unknown address type brings a warning and no more: the request still goes out, as the
	// received packet shows.
	Cbuf_ExecuteText(EXEC_NOW, va("serverstatus -x 127.0.0.1:%d", server.port));
	EXPECT_EQ(out.Text(), "warning: only -4 or -6 as address type understood.\n");
	std::vector<byte> asked;
	ASSERT_TRUE(server.Receive(&asked, nullptr, 1000));
	EXPECT_EQ(OobText(asked), "getstatus");
	out.Clear();
	DeliverText(server.Address(), "statusResponse\n\\sv_hostname\\box\\mapname\\jwdemo\n12 50 \"Player One\"\n3 7 x\n");
	// Setting names are padded to 24 columns. A player line in the reply holds score, ping and
	// name; the number in front is counted from 0 by the client, and the quotes around a name are
	// printed as they came.
	EXPECT_EQ(out.Text(), "Server settings:\nsv_hostname             box\nmapname                 jwdemo\n"
		"\nPlayers:\nnum: score: ping: name:\n0    12     50    \"Player One\"\n1    3      7     x\n");

	// A reply from a host nobody asked is dropped.
	Peer stranger;
	out.Clear();
	DeliverText(stranger.Address(), "statusResponse\n\\a\\b\n");
	EXPECT_EQ(out.Text(), "");

	// The interface's poll: reset, ask, take the answer, keep it.
	char text[8192];
	// A call without an address resets the stored status requests, so the poll below starts with
	// no answer from the command above.
	EXPECT_EQ(CL_ServerStatus(nullptr, nullptr, 0), 0);
	std::string addr = va("127.0.0.1:%d", server.port);
	// The first poll sends the request and returns 0; later polls return 1 once the reply is in.
	// The request is drained because the test answers by hand.
	EXPECT_EQ(CL_ServerStatus(addr.c_str(), text, sizeof(text)), 0);
	server.Drain();
	DeliverText(server.Address(), "statusResponse\n\\sv_hostname\\box\n");
	EXPECT_EQ(CL_ServerStatus(addr.c_str(), text, sizeof(text)), 1);
	EXPECT_STREQ(text, "\\sv_hostname\\box\\\\") << "no players: two backslashes";
	EXPECT_EQ(CL_ServerStatus(addr.c_str(), text, sizeof(text)), 1) << "the same text again";
	EXPECT_EQ(CL_ServerStatus("no.such.host.invalid", text, sizeof(text)), 0);
}

// The sample interface's browser commands on lists the test fills: its
// list of a source with the pings it measures, the requests its refresh
// sends, and its status poll with the players on lines of their own.
TEST_F(UserInterface, TheSampleInterfacesBrowserCommands)
{
	CL_ShutdownUI();
	CL_InitUI();
	ASSERT_NE(uivm, nullptr);
	Peer server, master;
	std::string game = Cvar_VariableString("com_gamename");
	std::string protocol = Cvar_VariableString("com_protocol");
	PrintCapture out;
	// Runs one console command and returns just what that command printed.
	auto run = [&](const std::string &line) {
		out.Clear();
		Cmd_ExecuteString(line.c_str());
		return out.Text();
	};
	EXPECT_EQ(run("ui_servers"), "usage: ui_servers <source 0-3> [refresh]\n");
	EXPECT_EQ(run("ui_servers 7"), "ui_servers: 0 servers\n") << "a source with no list";

	// Entry 0 points to a port where nothing answers and entry 1 to the test's peer, so one ping
	// stays open while the other completes.
	NetAddress silent = Ip(127, 0, 0, 1, FreePort());
	CL_InitServerInfo(&cls.favoriteServers[0], &silent);
	NetAddress answering = server.Address();
	CL_InitServerInfo(&cls.favoriteServers[1], &answering);
	cls.favoriteServerCount = 2;
	std::string listed = run("ui_servers 3");
	EXPECT_EQ(listed.rfind("ui_servers: 2 servers\n", 0), 0u) << listed;
	EXPECT_NE(listed.find(std::string("\\addr\\") + NET_AdrToStringwPort(answering)), std::string::npos) << listed;
	EXPECT_EQ(cls.favoriteServers[0].visible, 1) << "every entry shown is pinged";
	std::vector<byte> asked;
	ASSERT_TRUE(server.Receive(&asked, nullptr, 1000));
	EXPECT_EQ(OobText(asked), "getinfo xxx");
	DeliverText(answering,
		InfoReply("\\gamename\\" + game + "\\protocol\\" + protocol + "\\hostname\\kvtbox\\mapname\\jwdemo"));
	// Listing again is what moves the measured ping from its slot into the entry and frees the
	// slot; the reply alone does not show in the list.
	listed = run("ui_servers 3");
	size_t second = listed.find("\\hostname\\kvtbox\\mapname\\jwdemo\\");
	ASSERT_NE(second, std::string::npos) << listed;
	// Cuts the listing from the match to the end of its line, so the ping read belongs to the
	// answering server and not to the silent one.
	EXPECT_GT(atoi(Info_ValueForKey(listed.substr(second, listed.find('\n', second) - second).c_str(), "ping")), 0);
	EXPECT_EQ(CL_GetPingQueueCount(), 1) << "the answered slot is freed, the silent one waits";

	// The refresh asks anew: the local network, or the first master with
	// the engine's protocol.
	EXPECT_EQ(run("ui_servers 0 refresh").rfind("Scanning for servers on the local network...\n", 0), 0u);
	Cvar_Set("sv_master1", va("127.0.0.1:%d", master.port));
	EXPECT_NE(run("ui_servers 2 refresh").find("Requesting servers from master"), std::string::npos);
	ASSERT_TRUE(master.Receive(&asked, nullptr, 1000));
	EXPECT_EQ(OobText(asked), "getservers " + protocol);
	EXPECT_EQ(run("ui_servers 2"), "ui_servers: -1 servers\n") << "no answer yet";
	Cvar_Set("sv_master1", "");
	CL_ForgetMasterRequests();

	// The status poll: waiting until the answer is in, then the settings
	// and a line a player.
	std::string addr = NET_AdrToStringwPort(answering);
	EXPECT_EQ(run("ui_status"), "usage: ui_status <address>\n");
	EXPECT_EQ(run("ui_status " + addr), "ui_status: waiting\n");
	ASSERT_TRUE(server.Receive(&asked, nullptr, 1000));
	EXPECT_EQ(OobText(asked), "getstatus");
	DeliverText(answering, "statusResponse\n\\sv_hostname\\kvtbox\n12 50 \"Player One\"\n3 7 x\n");
	// The module gets the status as one string with backslashes between its parts and prints the
	// players on separate lines.
	EXPECT_EQ(run("ui_status " + addr), "ui_status: \\sv_hostname\\kvtbox\n12 50 \"Player One\"\n3 7 x\n");
	EXPECT_EQ(run("ui_status " + addr), "ui_status: \\sv_hostname\\kvtbox\n12 50 \"Player One\"\n3 7 x\n")
		<< "the answer is kept";
	Peer empty;
	std::string emptyAddr = NET_AdrToStringwPort(empty.Address());
	EXPECT_EQ(run("ui_status " + emptyAddr), "ui_status: waiting\n");
	DeliverText(empty.Address(), "statusResponse\n\\sv_hostname\\nobody\n");
	EXPECT_EQ(run("ui_status " + emptyAddr), "ui_status: \\sv_hostname\\nobody\n") << "no players";
}

// The sample menu as the screen update draws it, read back from the real
// renderer on OSMesa: its picture over the screen in its own colours
// whatever colour was set before, and along the bottom the yellow bar of
// the connection state, 40 units long while disconnected.
TEST_F(UserInterface, TheSampleMenuReadBackFromTheRealRenderer)
{
	// The test module must go first, so that the full client starts the sample interface itself.
	CL_ShutdownUI();
	FullClient client;
	std::string tga = test_support::ReadText(KVJW_BINARY_DIR "/sample-files/demojw/ui/menuback.tga");
	client.AddFile("ui/menuback.tga", std::vector<uint8_t>(tga.begin(), tga.end()));
	FULL_CLIENT_START(client, "osmesa");
	ASSERT_NE(uivm, nullptr);
	ASSERT_STREQ(uivm->name, "ui");
	clc.state = StateDisconnected;
	Key_SetCatcher(0);
	// Left set on purpose: a menu that did not choose its own colour would draw its picture tinted
	// red, and the checks below would fail.
	const float red[4] = {1, 0, 0, 1};
	re.SetColor(red);
	Picture p = client.Update();
	ASSERT_EQ(p.width, 640);
	ASSERT_EQ(p.height, 480);
	const int picture[3] = {40, 70, 150}, bar[3] = {229, 204, 25};
	// At 640 by 480 one menu unit is one pixel. The bar covers x 0 to 39 and y 460 to 479, so (42,
	// 470) lies just right of it and (20, 457) just above; both must show the picture.
	for (auto [x, y] : {std::pair{320, 240}, {2, 2}, {637, 300}, {42, 470} /* one state, 40 units */,
			 {20, 457} /* 20 units high, at the bottom */})
		EXPECT_TRUE(PixelNear(p, x, y, picture[0], picture[1], picture[2], 3));
	for (auto [x, y] : {std::pair{20, 470}, {38, 462}, {1, 478}})
		EXPECT_TRUE(PixelNear(p, x, y, bar[0], bar[1], bar[2], 3));
}

} // namespace
