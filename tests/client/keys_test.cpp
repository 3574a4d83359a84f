// The input driver over the window's port, key names and bindings, the
// routing of keys and characters by the catcher bits, the edit fields and
// their drawing, the console's and the chat line's keys, and the console
// history file.
#include "client/client_fixture.h"

#include "amiga/amiga.h"
#include "vm/vm.h"

#include <cstdarg>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

using namespace client_test;
using test_support::PrintCapture;

namespace {

// ---- recording stand-ins ---------------------------------------------------

// What a module was called with: "ui 3 97 1" for the user interface's key
// entry with key 97 down.
std::vector<std::string> moduleCalls;

// Two ints are read whatever the call number is, so an entry has the same three numbers for every
// call. The caller must pass at least two int arguments after the call number, since va_arg on a
// missing one is undefined.
intptr_t RecordUi(int call, ...)
{
	va_list ap;
	va_start(ap, call);
	int a = va_arg(ap, int), b = va_arg(ap, int);
	va_end(ap);
	moduleCalls.push_back("ui " + std::to_string(call) + " " + std::to_string(a) + " " + std::to_string(b));
	return 0;
}

intptr_t RecordCgame(int call, ...)
{
	va_list ap;
	va_start(ap, call);
	int a = va_arg(ap, int), b = va_arg(ap, int);
	va_end(ap);
	moduleCalls.push_back("cg " + std::to_string(call) + " " + std::to_string(a) + " " + std::to_string(b));
	return 0;
}

vm_t uiStandIn, cgameStandIn;

// Both recorders are rebuilt from zero, so nothing a test left in them carries over, and then uivm
// and cgvm are pointed at them or set to null. A null pointer plays the part of a module that is
// not loaded.
void InstallModules(bool ui, bool cgame)
{
	uiStandIn = {};
	Dr_strncpyz(uiStandIn.name, "uirecorder", sizeof(uiStandIn.name));
	uiStandIn.nativeEntry = RecordUi;
	cgameStandIn = {};
	Dr_strncpyz(cgameStandIn.name, "cgrecorder", sizeof(cgameStandIn.name));
	cgameStandIn.nativeEntry = RecordCgame;
	uivm = ui ? &uiStandIn : nullptr;
	cgvm = cgame ? &cgameStandIn : nullptr;
}

// Commands a binding runs, recorded with their arguments.
std::vector<std::string> commandsRun;

// All the recorded names share this one function. Cmd_Cmd gives the command with its arguments, so
// "+kt 121 5" and "kt pressed" stay distinguishable in the list.
void RecordCommand()
{
	commandsRun.push_back(Cmd_Cmd());
}

// SetUp calls this for every test, while the commands stay registered for the whole process; the
// static flag keeps them from being added a second time.
void RegisterRecorders()
{
	static bool registered;
	if (registered)
		return;
	registered = true;
	for (const char *name : {"+kt", "-kt", "kt", "kt2"})
		Cmd_AddCommand(name, RecordCommand);
}

// Every test starts with no module, no catcher, no key held, no binding and empty fields. Key
// events may only append to the command buffer, so a test calls Flush before it looks at what a
// binding ran; calls into a module show in moduleCalls.
struct KeyEvents : ::testing::Test {
	// The engine's own user-interface module, put back after the test.
	vm_t *engineUi = nullptr;
	void SetUp() override
	{
		ResetClient();
		// This has to be saved before InstallModules sets uivm to null, or TearDown would have
		// nothing to put back.
		engineUi = uivm;
		RegisterRecorders();
		InstallModules(false, false);
		Key_SetCatcher(0);
		Key_ClearStates();
		// Whatever the lines above queued runs here, while the old bindings still exist and before
		// the recordings are emptied at the end of SetUp.
		Cbuf_Execute();
		Cbuf_ExecuteText(EXEC_NOW, "unbindall");
		Field_Clear(&g_consoleField);
		g_consoleField.widthInChars = 78;
		Field_Clear(&chatField);
		key_overstrikeMode = 0;
		moduleCalls.clear();
		commandsRun.clear();
	}
	void TearDown() override
	{
		// The recorders come out first, so releases caused by the clearing below reach no module;
		// the engine's own module returns once the keys and bindings are gone.
		InstallModules(false, false);
		Key_SetCatcher(0);
		Key_ClearStates();
		Cbuf_Execute();
		Cbuf_ExecuteText(EXEC_NOW, "unbindall");
		uivm = engineUi;
		ResetClient();
	}
	static void Run(const std::string &text) { Cbuf_ExecuteText(EXEC_NOW, text.c_str()); }
	// Runs what the key handling appended to the command buffer.
	static std::vector<std::string> Flush()
	{
		// Swapping with the empty list hands over the recorded commands and clears them in one
		// step, so each Flush reports what ran since the one before.
		Cbuf_Execute();
		std::vector<std::string> out;
		out.swap(commandsRun);
		return out;
	}
	// The time becomes part of the command a + binding runs: pressing y at time 5 gives "+kt 121
	// 5", where 121 is the key number.
	static void Press(int key, unsigned time = 0) { CL_KeyEvent(key, true, time); }
	static void Release(int key, unsigned time = 0) { CL_KeyEvent(key, false, time); }
	static void Tap(int key)
	{
		Press(key);
		Release(key);
	}
	// Sends characters without key events, as the two arrive separately. The cast keeps bytes
	// above 127 from turning negative where char is signed.
	static void Type(const std::string &text)
	{
		for (char c : text)
			CL_CharEvent((unsigned char)c);
	}
};

// ---- the driver over the port ---------------------------------------------

struct QueuedEvent {
	int type, value, value2;
	bool operator==(const QueuedEvent &o) const = default;
};

// Tests compare these texts rather than the lists, so a failure prints readable events. Typing a
// gives "key 97 1; char 97 0; ", and an empty list gives an empty text.
std::string Describe(const std::vector<QueuedEvent> &events)
{
	std::string s;
	for (const QueuedEvent &e : events)
		s += (e.type == SE_KEY ? "key " : e.type == SE_CHAR ? "char " : e.type == SE_MOUSE ? "mouse " : "other ")
			+ std::to_string(e.value) + " " + std::to_string(e.value2) + "; ";
	return s;
}

// Puts a private message port in place of the window's. A test queues window messages with Put or
// PutWheel, lets IN_Frame turn them into engine events, and takes those out with Drain.
struct InputDriver : KeyEvents {
	MsgPort port = {};
	MsgPort *savedPort = nullptr;
	void SetUp() override
	{
		KeyEvents::SetUp();
		savedPort = Sys_EventPort;
		Sys_EventPort = &port;
		// IN_Init derives mouse_avail from this variable, so it must be set first.
		Run("set in_mouse 1");
		IN_Init();
		// Motion is passed on only while the mouse is active, so it is switched on by hand here
		// instead of through a window activation message.
		mouse_active = 1;
		Drain();
	}
	void TearDown() override
	{
		Sys_EventPort = savedPort;
		// One test makes the keymap unavailable. The switch has to be turned back before the
		// driver is shut down and started again, or the next test would get no characters.
		AmigaSetKeymapAvailable(true);
		IN_Shutdown();
		IN_Init();
		KeyEvents::TearDown();
	}
	// Empties the engine's event queue until it reports SE_NONE. Events other than keys,
	// characters and mouse motion are dropped, so expectations need not list them.
	static std::vector<QueuedEvent> Drain()
	{
		std::vector<QueuedEvent> out;
		for (;;) {
			SysEvent ev = Com_GetEvent();
			// An event's data block belongs to whoever takes the event, so it is freed before the
			// type is looked at, even when the event itself is dropped.
			if (ev.evPtr)
				Z_Free(ev.evPtr);
			if (ev.evType == SE_NONE)
				break;
			if (ev.evType == SE_KEY || ev.evType == SE_CHAR || ev.evType == SE_MOUSE)
				out.push_back({ev.evType, ev.evValue, ev.evValue2});
		}
		return out;
	}
	void Put(uint32_t cls, uint16_t code, uint16_t qualifier = 0, int16_t x = 0, int16_t y = 0)
	{
		IntuiMessage m = {};
		m.Class = cls;
		m.Code = code;
		m.Qualifier = qualifier;
		m.MouseX = x;
		m.MouseY = y;
		PutMsg(&port, &m);
	}
	// The wheel shares its message class with other data; the code is what marks the message as
	// carrying wheel steps.
	void PutWheel(int16_t vertical)
	{
		IntuiMessage m = {};
		m.Class = IDCMP_EXTENDEDMOUSE;
		m.Code = IMSGCODE_INTUIWHEELDATA;
		m.wheel.WheelY = vertical;
		PutMsg(&port, &m);
	}
};

// In raw key and mouse button codes the bit 0x80 marks a release: 0xA0 is the release of 0x20. A
// press gives a key event and, if the keymap yields one, a character event after it. Control keeps
// the low five bits, so v (0x76) becomes 22.
TEST_F(InputDriver, MessagesBecomeEvents)
{
	constexpr int K = SE_KEY, C = SE_CHAR, M = SE_MOUSE;
	struct Case {
		const char *what;
		uint32_t cls;
		uint16_t code, qualifier;
		int16_t x, y;
		std::vector<QueuedEvent> expected;
	};
	const Case cases[] = {
		{"the key left of 1 is the console key, without a character", IDCMP_RAWKEY, 0x00, 0, 0, 0, {{K, K_CONSOLE, 1}}},
		{"its release", IDCMP_RAWKEY, 0x80, 0, 0, 0, {{K, K_CONSOLE, 0}}},
		{"a letter and its character", IDCMP_RAWKEY, 0x20, 0, 0, 0, {{K, 'a', 1}, {C, 'a', 0}}},
		{"a release types nothing", IDCMP_RAWKEY, 0xA0, 0, 0, 0, {{K, 'a', 0}}},
		{"shift gives the upper case", IDCMP_RAWKEY, 0x20, IEQUALIFIER_LSHIFT, 0, 0, {{K, 'a', 1}, {C, 'A', 0}}},
		{"caps lock shifts letters only", IDCMP_RAWKEY, 0x01, IEQUALIFIER_CAPSLOCK, 0, 0, {{K, '1', 1}, {C, '1', 0}}},
		{"control makes the control code", IDCMP_RAWKEY, 0x34, IEQUALIFIER_CONTROL, 0, 0, {{K, 'v', 1}, {C, 22, 0}}},
		{"backspace types ctrl-h", IDCMP_RAWKEY, 0x41, 0, 0, 0, {{K, K_BACKSPACE, 1}, {C, 8, 0}}},
		{"a navigation key types nothing", IDCMP_RAWKEY, 0x3D, 0, 0, 0, {{K, K_HOME, 1}}},
		{"an unmapped raw key is key 0", IDCMP_RAWKEY, 0x0E, 0, 0, 0, {{K, 0, 1}}},
		{"a code past the table's keys is key 0", IDCMP_RAWKEY, 0x7F, 0, 0, 0, {{K, 0, 1}}},
		{"left button", IDCMP_MOUSEBUTTONS, 0x68, 0, 0, 0, {{K, K_MOUSE1, 1}}},
		{"right button up", IDCMP_MOUSEBUTTONS, 0x69 | 0x80, 0, 0, 0, {{K, K_MOUSE2, 0}}},
		{"middle button", IDCMP_MOUSEBUTTONS, 0x6A, 0, 0, 0, {{K, K_MOUSE3, 1}}},
		{"another button code is nothing", IDCMP_MOUSEBUTTONS, 0x6B, 0, 0, 0, {}},
		{"motion", IDCMP_MOUSEMOVE, 0, 0, -3, 7, {{M, -3, 7}}},
		{"another class is nothing", IDCMP_ACTIVEWINDOW, 0, 0, 0, 0, {}},
	};
	// One message, one frame and one drain per row, so events of different rows cannot mix.
	for (const Case &c : cases) {
		Put(c.cls, c.code, c.qualifier, c.x, c.y);
		IN_Frame();
		std::vector<QueuedEvent> got = Drain();
		EXPECT_EQ(Describe(got), Describe(c.expected)) << c.what;
	}
}

TEST_F(InputDriver, TheWheelStepsAreAPressAndARelease)
{
	// The sign alone picks the direction and the size is ignored: -120 gives a single press and
	// release just as 1 does. Without the release the wheel key would stay held.
	const struct {
		int16_t vertical;
		std::vector<QueuedEvent> expected;
	} cases[] = {
		{1, {{SE_KEY, K_MWHEELDOWN, 1}, {SE_KEY, K_MWHEELDOWN, 0}}},
		{-120, {{SE_KEY, K_MWHEELUP, 1}, {SE_KEY, K_MWHEELUP, 0}}},
		{0, {}},
	};
	for (const auto &c : cases) {
		PutWheel(c.vertical);
		IN_Frame();
		EXPECT_EQ(Describe(Drain()), Describe(c.expected)) << c.vertical;
	}
	// Same class and a nonzero step, but another code: the driver must check the code before it
	// reads the wheel fields.
	IntuiMessage noData = {};
	noData.Class = IDCMP_EXTENDEDMOUSE;
	noData.Code = 0;  // not wheel data
	noData.wheel.WheelY = 1;
	PutMsg(&port, &noData);
	IN_Frame();
	EXPECT_TRUE(Drain().empty());
}

TEST_F(InputDriver, MouseAvailabilityAndActivity)
{
	// Availability and activity are separate. in_mouse 0 clears mouse_avail, but mouse_active is
	// still 1 from SetUp, so motion goes on arriving.
	Run("set in_mouse 0");
	IN_Init();
	EXPECT_EQ(mouse_avail, 0);
	Put(IDCMP_MOUSEMOVE, 0, 0, 4, 5);
	IN_Frame();
	EXPECT_EQ(Describe(Drain()), Describe({{SE_MOUSE, 4, 5}})) << "motion still arrives while active";

	Run("set in_mouse 1");
	IN_Init();
	EXPECT_EQ(mouse_avail, 1);
	IN_Frame();
	// Both messages wait in the port for the same frame. The deactivation came first, so the
	// motion behind it must already be dropped.
	Put(IDCMP_INACTIVEWINDOW, 0);
	Put(IDCMP_MOUSEMOVE, 0, 0, 4, 5);
	IN_Frame();
	EXPECT_EQ(mouse_active, 0) << "an inactive window takes no motion";
	EXPECT_TRUE(Drain().empty());
	Put(IDCMP_ACTIVEWINDOW, 0);
	IN_Frame();
	Put(IDCMP_MOUSEMOVE, 0, 0, 1, 1);
	IN_Frame();
	EXPECT_EQ(mouse_active, 1);
	EXPECT_EQ(Describe(Drain()), Describe({{SE_MOUSE, 1, 1}}));
}

// The pointer is grabbed while the window has focus, in_nograb is 0 and neither the console nor a
// menu catches keys. The client game's catcher does not give the pointer back. Each change takes
// effect at the next IN_Frame, so a frame is run before every check.
TEST_F(InputDriver, TheGrabFollowsFocusAndCatchers)
{
	Run("set in_nograb 0");
	IN_Frame();
	EXPECT_TRUE(IN_PointerGrabbed()) << "the game has the pointer";
	Key_SetCatcher(CatcherConsole);
	IN_Frame();
	EXPECT_FALSE(IN_PointerGrabbed()) << "the console gives it back";
	Key_SetCatcher(CatcherUserInterface);
	IN_Frame();
	EXPECT_FALSE(IN_PointerGrabbed()) << "so does a menu";
	Key_SetCatcher(CatcherClientGame);
	IN_Frame();
	EXPECT_TRUE(IN_PointerGrabbed());
	Put(IDCMP_INACTIVEWINDOW, 0);
	IN_Frame();
	EXPECT_FALSE(IN_PointerGrabbed()) << "focus lost";
	Put(IDCMP_ACTIVEWINDOW, 0);
	IN_Frame();
	EXPECT_TRUE(IN_PointerGrabbed()) << "focus back";
	Run("set in_nograb 1");
	IN_Frame();
	EXPECT_FALSE(IN_PointerGrabbed());
	Run("set in_nograb 0");
	Sys_EventPort = nullptr;
	IN_Frame();
	EXPECT_FALSE(IN_PointerGrabbed()) << "no window, no grab";
	Sys_EventPort = &port;
	Key_SetCatcher(0);
}

// The key number does not depend on the keymap, but the character does. Without it a press of raw
// key 0x20 still gives the key event for a, with no character event after it, so bindings keep
// working.
TEST_F(InputDriver, WithoutTheKeymapKeysStillArrive)
{
	// The driver is shut down before availability changes, so that the IN_Init below starts it
	// without the keymap.
	IN_Shutdown();
	AmigaSetKeymapAvailable(false);
	IN_Init();
	Put(IDCMP_RAWKEY, 0x20);
	IN_Frame();
	EXPECT_EQ(Describe(Drain()), Describe({{SE_KEY, 'a', 1}}));
}

// Codes, qualifiers and positions are random over their full 16 bits. Whatever comes in, a key
// event must hold a number from 0 to MAX_KEYS - 1 and a down value of 0 or 1.
TEST_F(InputDriver, RandomMessagesGiveOnlyKnownKeys)
{
	std::mt19937 rng(test_support::FuzzSeed(51));
	const uint32_t classes[] = {IDCMP_MOUSEBUTTONS, IDCMP_MOUSEMOVE, IDCMP_RAWKEY, IDCMP_EXTENDEDMOUSE,
		IDCMP_ACTIVEWINDOW, IDCMP_INACTIVEWINDOW, 0x12345678};
	int rounds = test_support::FuzzRounds(2000);
	for (int r = 0; r < rounds; r++) {
		IntuiMessage m = {};
		m.Class = classes[rng() % std::size(classes)];
		m.Code = uint16_t(rng());
		m.Qualifier = uint16_t(rng());
		m.MouseX = int16_t(rng());
		m.MouseY = int16_t(rng());
		m.wheel.WheelY = int16_t(rng());
		PutMsg(&port, &m);
		// A frame runs after about one message in eight, so the driver also meets several messages
		// of mixed classes in one go.
		if (rng() % 8 == 0) {
			IN_Frame();
			for (const QueuedEvent &e : Drain()) {
				if (e.type == SE_KEY) {
					ASSERT_GE(e.value, 0);
					ASSERT_LT(e.value, MAX_KEYS);
					ASSERT_TRUE(e.value2 == 0 || e.value2 == 1);
				}
			}
		}
	}
	Key_SetCatcher(0);
}

// ---- names ------------------------------------------------------------------

TEST_F(KeyEvents, KeyTextsAndParsing)
{
	// The count covers named keys only; it must change together with the completion list's size
	// and its entry at index 12 below when a name is added or removed.
	EXPECT_EQ(Key_NameCount(), 218);
	const struct {
		int key;
		const char *text;
	} texts[] = {
		{-1, "<KEY NOT FOUND>"}, {341, "<OUT OF RANGE>"}, {-2, "<OUT OF RANGE>"}, {'a', "a"}, {'!', "!"},
		{'~', "~"}, {'"', "0x22"}, {';', "SEMICOLON"}, {' ', "SPACE"}, {K_ENTER, "ENTER"}, {145, "F1"},
		{159, "F15"}, {185, "JOY1"}, {216, "JOY32"}, {217, "AUX1"}, {232, "AUX16"}, {233, "WORLD_0"},
		{328, "WORLD_95"}, {K_MWHEELUP, "MWHEELUP"}, {339, "UNDO"}, {0, "0x00"}, {127, "BACKSPACE"},
		{1, "0x01"}, {K_CONSOLE, "0x154"},
	};
	for (const auto &t : texts)
		EXPECT_STREQ(Key_KeynumToString(t.key), t.text) << t.key;
	// A single letter is lowered, so "A" parses as key 97, and key 65 can be reached only as 0x41.
	// The hexadecimal form needs a lower-case x and exactly two digits: "0x1", "0x154" and "0XFF"
	// give -1, while the digits themselves may be in either case.
	const struct {
		const char *text;
		int key;
	} parses[] = {
		{"a", 'a'}, {"A", 'a'}, {"0x41", 65}, {"0XFF", -1}, {"0xfF", 255}, {"0xg1", -1}, {"0x1", -1},
		{"enter", K_ENTER}, {"Kp_EnTer", K_KP_ENTER}, {"", -1}, {nullptr, -1}, {"nosuchkey", -1},
		{"0x154", -1}, {"SEMICOLON", ';'}, {"world_95", 328},
	};
	for (const auto &p : parses)
		EXPECT_EQ(Key_StringToKeynum(p.text), p.key) << (p.text ? p.text : "(none)");

	std::vector<std::string> names;
	// The completion takes a plain function pointer, so the lambda cannot capture the local list.
	// A static pointer can be used without a capture and leads it there.
	static std::vector<std::string> *sink;
	sink = &names;
	Key_KeynameCompletion([](const char *name) { sink->push_back(name); });
	// An assertion, because the index 12 below would read past a shorter list.
	ASSERT_EQ(names.size(), 218u);
	EXPECT_EQ(names.front(), "TAB");
	EXPECT_EQ(names[12], "COMMAND");
	EXPECT_EQ(names.back(), "UNDO");
}

// ---- bindings ------------------------------------------------------------

TEST_F(KeyEvents, BindingCommands)
{
	PrintCapture out;
	// The rows run in order and build on each other. "bind A" sets key 97 and "bind 0x41" sets key
	// 65, so the listing, which goes by key number, shows A before a.
	const struct {
		const char *command;
		const char *printed;
	} cases[] = {
		{"bind", "bind <key> [command] : attach a command to a key\n"},
		{"bind nokey echo x", "\"nokey\" isn't a valid key\n"},
		{"bind a", "\"a\" is not bound\n"},
		{"bind A kt one two", ""},
		{"bind a", "\"a\" = \"kt one two\"\n"},
		{"bind 0x41 kt2", ""},
		{"bindlist", "A \"kt2\"\na \"kt one two\"\n"},
		{"unbind", "unbind <key> : remove commands from a key\n"},
		{"unbind a b", "unbind <key> : remove commands from a key\n"},
		{"unbind nokey", "\"nokey\" isn't a valid key\n"},
		{"unbind a", ""},
		{"bind a", "\"a\" is not bound\n"},
		{"bind SEMICOLON kt", ""},
		{"bindlist", "0x22 \"kt\"\nSEMICOLON \"kt\"\nA \"kt2\"\n"},
		{"unbindall", ""},
		{"bindlist", ""},
	};
	for (const auto &c : cases) {
		// The quote key is bound from code just ahead of this row, so the next listing shows it
		// first: key 34 comes before the semicolon, 59, and A, 65.
		if (!strcmp(c.command, "bind SEMICOLON kt"))
			Key_SetBinding('"', "kt");  // no console text names the quote key
		out.Clear();
		Run(c.command);
		EXPECT_EQ(out.Text(), c.printed) << c.command;
	}
	EXPECT_EQ(Key_GetKey("KT"), -1) << "unbound keys hold the empty text";
	Run("bind x kt");
	EXPECT_EQ(Key_GetKey("KT"), 'x') << "case ignored";
	EXPECT_EQ(Key_GetKey("nothing"), -1);
	// A number outside the key table gives the empty text, whereas a key inside it that was never
	// bound gives null, so callers must be ready for both.
	EXPECT_STREQ(Key_GetBinding(400), "");
}

TEST_F(KeyEvents, ABindTextThatDoesNotFitIsRefused)
{
	// The limit applies to the joined command. "kt " and 1000 letters make 1003 characters and
	// fit; a space and 30 more make 1034, over 1023. Such a command is refused whole, not cut, and
	// the key stays unbound.
	std::string word(1000, 'w');
	Run("bind a kt " + word);
	EXPECT_EQ(std::string(Key_GetBinding('a')), "kt " + word);
	PrintCapture out;
	Run("bind b kt " + word + " " + std::string(30, 'x'));
	EXPECT_EQ(out.Text(), "bind: the command for \"b\" is longer than 1023 characters; not bound\n");
	EXPECT_EQ(Key_GetBinding('b'), nullptr);
	Run("bind c " + std::string(1023, 'y'));
	EXPECT_EQ(strlen(Key_GetBinding('c')), 1023u) << "1023 characters fit";
}

// Binds every key to a text with its own number, writes the bindings, drops them and runs the
// file. A key whose written name parses as another key would come back with the wrong number or
// none.
TEST_F(KeyEvents, EveryKeysBindingSurvivesTheConfigurationFile)
{
	for (int k = 0; k < MAX_KEYS; k++)
		Key_SetBinding(k, va("kt %d", k));
	EXPECT_EQ(Key_GetBinding(K_CONSOLE), nullptr) << "the console key keeps its function";
	// The flag may already be set from the loop above, so it is cleared first; otherwise the check
	// below would pass without the binding having set it.
	cvar_modifiedFlags &= ~CVAR_ARCHIVE;
	Key_SetBinding('q', "kt q");
	EXPECT_TRUE(cvar_modifiedFlags & CVAR_ARCHIVE) << "a binding asks for the configuration to be written";

	FileHandle f = FS_FOpenFileWrite("keys_roundtrip.cfg");
	ASSERT_NE(f, 0);
	Key_WriteBindings(f);
	FS_FCloseFile(f);
	Run("unbindall");
	// An unbound key shows in two ways: null if it never had a binding, the empty text if one was
	// removed. The console key takes the first form here.
	for (int k = 0; k < MAX_KEYS; k++)
		ASSERT_TRUE(!Key_GetBinding(k) || !Key_GetBinding(k)[0]) << k;
	Run("exec keys_roundtrip.cfg");
	// exec only puts the file's text into the command buffer; this runs it.
	Cbuf_Execute();
	for (int k = 0; k < MAX_KEYS; k++) {
		if (k == K_CONSOLE)
			continue;
		ASSERT_NE(Key_GetBinding(k), nullptr) << k;
		EXPECT_STREQ(Key_GetBinding(k), k == 'q' ? "kt q" : va("kt %d", k)) << Key_KeynumToString(k);
	}
	std::string text = test_support::ReadText(EngineBase() + "/testgame/keys_roundtrip.cfg");
	// The file begins with unbindall, so running it replaces the current bindings rather than
	// adding to them.
	EXPECT_EQ(text.rfind("unbindall\nbind 0x00 \"kt 0\"\nbind 0x01 \"kt 1\"\n", 0), 0u);
	// Key 65 must be written as 0x41: the line "bind A" would be read back as key 97 and overwrite
	// the binding of a.
	EXPECT_NE(text.find("bind 0x41 \"kt 65\"\nbind 0x42"), std::string::npos) << "upper-case keys by number";
	EXPECT_NE(text.find("bind a \"kt 97\"\n"), std::string::npos);
}

TEST_F(KeyEvents, BindCompletion)
{
	static char line[MAX_EDIT_LINE];
	EditField field = {};
	field.widthInChars = 78;
	completionField = &field;
	PrintCapture out;
	// The word after bind completes as a key name, the one after that as a command. Each text here
	// has a single match, so the whole name and a space are filled in.
	Dr_strncpyz(field.buffer, "\\bind mwheelu", sizeof(field.buffer));
	Dr_strncpyz(line, field.buffer, sizeof(line));
	Field_AutoComplete(&field);
	EXPECT_STREQ(field.buffer, "\\bind MWHEELUP ");
	Dr_strncpyz(field.buffer, "\\bind a unbinda", sizeof(field.buffer));
	// The cursor is moved to the end of the text, as it would stand after typing it.
	field.cursor = int(strlen(field.buffer));
	Field_AutoComplete(&field);
	EXPECT_STREQ(field.buffer, "\\bind a unbindall ");
}

// ---- routing -------------------------------------------------------------

TEST_F(KeyEvents, RoutingByCatcherStateAndKey)
{
	InstallModules(true, true);
	Run("bind x kt pressed");
	Run("bind y +kt");
	Run("bind z togglemenu");
	// One key press, its character and its release per row. The row for y behind a menu keeps an
	// important rule: the release half of a + binding runs even though the press went elsewhere,
	// so a button held when a menu opens does not stay down.
	struct Case {
		const char *what;
		int catchers;
		int state;
		int key;
		std::vector<std::string> commands;  // run by the binding
		std::vector<std::string> calls;     // module entries
		const char *consoleLine;            // what reached the console line
	};
	const char *none = "";
	// A call such as "ui 3 120 1" is the key entry with key x and down set. togglemenu runs only
	// when the buffer is flushed, after both key events, so its escape press and release (27) come
	// last in that row.
	const Case cases[] = {
		{"in game a binding runs on the press only", 0, StateActive, 'x', {"kt pressed"}, {}, none},
		{"a + binding gets both halves", 0, StateActive, 'y', {"+kt 121 5", "-kt 121 6"}, {}, none},
		{"disconnected a key goes to the console line", 0, StateDisconnected, 'x', {}, {}, "x"},
		{"disconnected with a catcher the release half still runs", CatcherUserInterface, StateConnected, 'y',
			{"-kt 121 6"}, {"ui 3 121 1", "ui 3 121 0"}, none},
		{"the menu hears keys and their release", CatcherUserInterface, StateActive, 'x', {},
			{"ui 3 120 1", "ui 3 120 0"}, none},
		{"togglemenu behind a menu still runs", CatcherUserInterface, StateActive, 'z', {},
			{"ui 3 122 1", "ui 3 122 0", "ui 3 27 1", "ui 3 27 0"}, none},
		{"the console takes the key, no binding", CatcherConsole, StateActive, 'x', {}, {}, "x"},
		{"the console over a menu still has it", CatcherConsole | CatcherUserInterface, StateActive, 'x', {},
			{"ui 3 120 0"}, "x"},
		{"the client game hears keys", CatcherClientGame, StateActive, 'x', {},
			{"cg 6 120 1", "cg 6 120 0"}, none},
		{"the chat line takes keys, no binding", CatcherMessage, StateActive, 'x', {}, {}, none},
	};
	for (const Case &c : cases) {
		clc.state = c.state;
		Key_SetCatcher(c.catchers);
		// The catcher change above can itself cause releases, so calls, commands and the console
		// line are emptied after it and before the events under test.
		moduleCalls.clear();
		Flush();
		Field_Clear(&g_consoleField);
		CL_KeyEvent(c.key, true, 5);
		CL_CharEvent(c.key);  // the typed character goes where keys go, except to the game
		CL_KeyEvent(c.key, false, 6);
		std::vector<std::string> commands = Flush();
		std::vector<std::string> calls = moduleCalls;
		// The rows leave out the call for the typed character; it is inserted between press and
		// release. For x it is 120 | 1024 = 1144, "ui 3 1144 1". With the console open the
		// character goes to the console instead, so nothing is added.
		std::vector<std::string> expectedCalls = c.calls;
		// A typed character reaches the user interface as the character OR 1024.
		if (!(c.catchers & CatcherConsole) && (c.catchers & CatcherUserInterface))
			expectedCalls.insert(expectedCalls.begin() + 1, "ui 3 " + std::to_string(c.key | K_CHAR_FLAG) + " 1");
		EXPECT_EQ(commands, c.commands) << c.what;
		EXPECT_EQ(calls, expectedCalls) << c.what;
		EXPECT_STREQ(g_consoleField.buffer, c.consoleLine) << c.what << ": only the character is typed";
		Key_SetCatcher(0);
		clc.state = StateDisconnected;
	}
}

// Escape closes one layer at a time: the chat line first, leaving the client game's bit in place,
// and then the client game's own catcher. A menu keeps its bit and gets the key, to close itself
// or not.
TEST_F(KeyEvents, EscapeRules)
{
	struct Case {
		const char *what;
		bool ui, cgame;
		int catchers, state;
		std::vector<std::string> calls;
		int catchersAfter;
	};
	const Case cases[] = {
		{"in game without a menu: the in-game menu", true, true, 0, StateActive, {"ui 7 2 0"}, 0},
		// A catcher change releases the held escape key while the old bits
		// apply, so the client game hears that release, then the real one.
		{"the chat line closes", true, true, CatcherMessage | CatcherClientGame, StateActive,
			{"cg 6 27 0", "cg 6 27 0"}, CatcherClientGame},
		{"the client game lets go and hears it", true, true, CatcherClientGame, StateActive,
			{"cg 6 27 0", "cg 8 0 0"}, 0},
		{"a menu gets the key", true, true, CatcherUserInterface, StateActive, {"ui 3 27 1", "ui 3 27 0"},
			CatcherUserInterface},
		{"disconnected: nothing", true, true, 0, StateDisconnected, {}, 0},
		{"no module: nothing is called", false, false, 0, StateActive, {}, 0},
		{"no module behind the menu bit: nothing is called", false, false, CatcherUserInterface, StateActive,
			{}, CatcherUserInterface},
	};
	for (const Case &c : cases) {
		InstallModules(c.ui, c.cgame);
		clc.state = c.state;
		Key_SetCatcher(c.catchers);
		moduleCalls.clear();
		// Press and release both count: which module hears the release depends on the catcher bits
		// left after the press.
		Tap(K_ESCAPE);
		EXPECT_EQ(moduleCalls, c.calls) << c.what;
		EXPECT_EQ(Key_GetCatcher(), c.catchersAfter) << c.what;
		Key_SetCatcher(0);
	}
	clc.state = StateDisconnected;
	InstallModules(false, false);
	PrintCapture quiet;
	Run("togglemenu");  // no module loaded: nothing to call, no error
}

TEST_F(KeyEvents, EscapeWhileConnectingDisconnectsToTheMainMenu)
{
	InstallModules(true, false);
	clc.state = StateConnected;
	// The disconnect leaves Press through a longjmp to abortframe, so the line after it is reached
	// only if it failed to. Nothing with a destructor may be created between the setjmp and the
	// press, because the jump would skip it.
	if (setjmp(abortframe) == 0) {
		Press(K_ESCAPE);
		FAIL() << "the disconnect unwinds";
	}
	EXPECT_EQ(clc.state, StateDisconnected);
	// Tap cannot be used in this test, since the jump would skip its release; it is sent here
	// instead.
	Release(K_ESCAPE);
}

TEST_F(KeyEvents, ConsoleKeyAltEnterAndHeldKeys)
{
	clc.state = StateActive;
	Run("bind ENTER kt enter");
	Run("set r_fullscreen 0");
	Press(K_ALT);
	Tap(K_ENTER);
	Release(K_ALT);
	EXPECT_EQ(Cvar_VariableIntegerValue("r_fullscreen"), 1);
	EXPECT_TRUE(Flush().empty()) << "alt-enter does not run enter's binding";
	Run("set r_fullscreen 0");

	// Opening the console releases a held + binding.
	Run("bind w +kt");
	Press('w', 10);
	Press('w', 20);  // auto-repeat
	// anykeydown counts keys that are down, while repeats counts the press events of one key.
	// Counting repeats there would leave the total above zero after the single release.
	EXPECT_EQ(anykeydown, 1) << "a repeat counts the key once";
	EXPECT_EQ(keys['w'].repeats, 2);
	Press(K_CONSOLE);
	EXPECT_EQ(Key_GetCatcher(), CatcherConsole);
	// Every press event runs the + binding, the auto-repeat at time 20 included. The release made
	// by opening the console carries time 0, since no real key event stands behind it.
	EXPECT_EQ(Flush(), (std::vector<std::string>{"+kt 119 10", "+kt 119 20", "-kt 119 0"}));
	EXPECT_FALSE(Key_IsDown('w'));
	EXPECT_EQ(anykeydown, 0);
	Release(K_CONSOLE);
	Press(K_SHIFT);
	Tap(K_ESCAPE);
	EXPECT_EQ(Key_GetCatcher(), 0) << "shift-escape toggles it too";
	Release(K_SHIFT);
	EXPECT_FALSE(Key_IsDown(K_SHIFT));
	EXPECT_FALSE(Key_IsDown(-5));
	EXPECT_FALSE(Key_IsDown(MAX_KEYS));

	// Releases never drive the count below zero.
	Release('q');
	Release('q');
	EXPECT_EQ(anykeydown, 0);
	clc.state = StateDisconnected;
}

TEST_F(KeyEvents, EventsOutsideTheKeyTableAreIgnored)
{
	clc.state = StateActive;
	// The first value below the table, the first past its end and both ends of int. An index check
	// on one side only would let half of them through.
	for (int key : {-1, -100000, int(MAX_KEYS), 100000, 0x7fffffff, int(0x80000000)}) {
		CL_KeyEvent(key, true, 1);
		CL_KeyEvent(key, false, 1);
	}
	EXPECT_EQ(anykeydown, 0);
	clc.state = StateDisconnected;
}

TEST_F(KeyEvents, CharactersByCatcher)
{
	InstallModules(true, false);
	const struct {
		int catchers, state;
		const char *console, *chat;
		std::vector<std::string> calls;
	} cases[] = {
		{CatcherConsole, StateActive, "q", "", {}},
		{CatcherUserInterface, StateActive, "", "", {"ui 3 1137 1"}},
		{CatcherMessage, StateActive, "", "q", {}},
		{0, StateDisconnected, "q", "", {}},
		{0, StateActive, "", "", {}},
	};
	for (const auto &c : cases) {
		clc.state = c.state;
		Key_SetCatcher(c.catchers);
		Field_Clear(&g_consoleField);
		Field_Clear(&chatField);
		chatField.widthInChars = 30;
		moduleCalls.clear();
		CL_CharEvent('q');
		// 127 is the delete character and goes nowhere. If it were passed on, it would show as a
		// second character in a field or as a second module call.
		CL_CharEvent(127);
		EXPECT_STREQ(g_consoleField.buffer, c.console) << c.catchers;
		EXPECT_STREQ(chatField.buffer, c.chat) << c.catchers;
		EXPECT_EQ(moduleCalls, c.calls) << c.catchers;
		Key_SetCatcher(0);
	}
	clc.state = StateDisconnected;
}

TEST_F(KeyEvents, ModuleSystemCallsReadTheKeyTable)
{
	Run("bind k kt here");
	Press('j');
	// The module's argument block: the system call's number, then the key. The answer is about the
	// key being down, so k gives 0 although it is bound, and a negative number gives 0 without
	// reading the table.
	int32_t isDown[2] = {60, 'j'};
	EXPECT_EQ(CL_CgameSystemCalls(isDown), 1);
	isDown[1] = 'k';
	EXPECT_EQ(CL_CgameSystemCalls(isDown), 0);
	isDown[1] = -7;
	EXPECT_EQ(CL_CgameSystemCalls(isDown), 0);
	Release('j');
}

// ---- fields --------------------------------------------------------------

EditField MakeField(const char *text, int cursor, int scroll = 0, int width = 10)
{
	// The positions are taken as given, without a check, so rows can start from a scroll that lies
	// past the text or before it.
	EditField f = {};
	Dr_strncpyz(f.buffer, text, sizeof(f.buffer));
	f.cursor = cursor;
	f.scroll = scroll;
	f.widthInChars = width;
	return f;
}

TEST_F(KeyEvents, FieldEditing)
{
	struct Case {
		const char *what;
		EditField start;
		bool overstrike;
		std::vector<int> chars, keys;
		const char *text;
		int cursor, scroll;
	};
	// The End key and typing scroll to cursor - width + 1: at 15 with width 10 that is 6. Ctrl-e
	// uses cursor - width without a floor, so "abc" gets 3 - 10 = -7. The codes follow the
	// letters: ctrl-a is 1, ctrl-c 3, ctrl-e 5, ctrl-h 8.
	const Case cases[] = {
		{"typing inserts at the cursor", MakeField("ac", 1), false, {'b'}, {}, "abc", 2, 0},
		{"overwrite replaces", MakeField("axc", 1), true, {'b'}, {}, "abc", 2, 0},
		{"overwrite at the end extends", MakeField("ab", 2), true, {'c'}, {}, "abc", 3, 0},
		{"ctrl-h removes before the cursor", MakeField("abc", 2), false, {8}, {}, "ac", 1, 0},
		{"ctrl-h at the start does nothing", MakeField("abc", 0), false, {8}, {}, "abc", 0, 0},
		{"ctrl-h moves the scroll back", MakeField("abcdefghijkl", 11, 11), false, {8}, {}, "abcdefghijl", 10, 10},
		{"ctrl-c clears", MakeField("abc", 2), false, {3}, {}, "", 0, 0},
		{"ctrl-a to the start", MakeField("abc", 2, 1), false, {1}, {}, "abc", 0, 0},
		{"ctrl-e on a short line scrolls before the start", MakeField("abc", 0), false, {5}, {}, "abc", 3, -7},
		{"other control codes and negative bytes are ignored", MakeField("a", 1), false, {2, 31, -20}, {}, "a", 1, 0},
		{"typing past the width scrolls", MakeField("abcdefghi", 9), false, {'j'}, {}, "abcdefghij", 10, 1},
		{"left and right", MakeField("abc", 1), false, {}, {K_LEFTARROW, K_LEFTARROW, K_RIGHTARROW}, "abc", 1, 0},
		{"right stops at the end", MakeField("abc", 3), false, {}, {K_RIGHTARROW}, "abc", 3, 0},
		{"home and end", MakeField("abc", 1), false, {}, {K_END}, "abc", 3, 0},
		{"home", MakeField("abc", 2), false, {}, {K_HOME}, "abc", 0, 0},
		{"del removes at the cursor", MakeField("abc", 1), false, {}, {K_DEL}, "ac", 1, 0},
		{"del at the end does nothing", MakeField("abc", 3), false, {}, {K_DEL}, "abc", 3, 0},
		{"end scrolls the cursor into view", MakeField("abcdefghijklmno", 0), false, {}, {K_END}, "abcdefghijklmno",
			15, 6},
		{"home scrolls back", MakeField("abcdefghijklmno", 15, 6), false, {}, {K_HOME}, "abcdefghijklmno", 0, 0},
	};
	for (const Case &c : cases) {
		EditField f = c.start;
		// The mode is global, not part of the field, so each row sets it and it is put back to 0
		// after the loop.
		key_overstrikeMode = c.overstrike;
		for (int ch : c.chars)
			Field_CharEvent(&f, ch);
		for (int k : c.keys)
			Field_KeyDownEvent(&f, k);
		EXPECT_STREQ(f.buffer, c.text) << c.what;
		EXPECT_EQ(f.cursor, c.cursor) << c.what;
		EXPECT_EQ(f.scroll, c.scroll) << c.what;
	}
	key_overstrikeMode = 0;
	EditField f = MakeField("", 0);
	Field_KeyDownEvent(&f, K_INS);
	EXPECT_TRUE(Key_GetOverstrikeMode());
	Field_KeyDownEvent(&f, K_INS);
	EXPECT_FALSE(Key_GetOverstrikeMode());

	// 254 characters at most, in either mode.
	for (int mode = 0; mode < 2; mode++) {
		key_overstrikeMode = mode;
		EditField full = MakeField("", 0, 0, 78);
		// 300 characters are typed and 46 must be dropped. Overwriting at the end extends the
		// text, so that mode needs the same limit.
		for (int i = 0; i < 300; i++)
			Field_CharEvent(&full, 'x');
		EXPECT_EQ(strlen(full.buffer), 254u) << mode;
		EXPECT_EQ(full.buffer[255], 0);
	}
	key_overstrikeMode = 0;
	EditField pasted = MakeField("ab", 2);
	// The field handler is given only the key, so it learns of shift from the key table. With
	// shift held, insert pastes instead of switching the overwrite mode; character 22, ctrl-v,
	// pastes too.
	Press(K_SHIFT);
	Field_KeyDownEvent(&pasted, K_INS);  // no clipboard headless: nothing
	Release(K_SHIFT);
	Field_CharEvent(&pasted, 22);
	EXPECT_STREQ(pasted.buffer, "ab");
}

// The pictures a field's drawing asks the renderer for, and the colours.
struct DrawRecord {
	std::vector<std::string> ops;
	RendererExports saved;
	// The replaced renderer entries are plain functions and find the list to write to through this
	// pointer. Only one record may exist at a time, because the destructor restores the renderer
	// but not an earlier record.
	static DrawRecord *current;
	DrawRecord()
	{
		saved = re;
		current = this;
		re.DrawStretchPic = [](float x, float y, float w, float h, float s1, float t1, float, float, qhandle_t) {
			// Recovers the character from its cell in a 16 x 16 character picture: the row from
			// t1, the column from s1. For a, 0.375 gives 6 and 0.0625 gives 1, so 6 * 16 + 1 = 97.
			// Adding 0.5 rounds, so a fraction just under a whole number is not cut down.
			int c = int(t1 * 16.0f + 0.5f) * 16 + int(s1 * 16.0f + 0.5f);
			// Unprintable characters are shown as # with their code behind it. That is how the
			// cursors appear: code 10 for inserting, 11 for overwriting.
			current->ops.push_back(va("%c@%g,%g,%gx%g", c >= 32 && c < 127 ? c : '#', x, y, w, h));
			if (c < 32)
				current->ops.back() += va(" code%d", c);
		};
		re.SetColor = [](const float *rgba) {
			current->ops.push_back(rgba ? va("color %g %g %g %g", rgba[0], rgba[1], rgba[2], rgba[3]) : "color none");
		};
	}
	~DrawRecord() { re = saved; }
};
DrawRecord *DrawRecord::current;

TEST_F(KeyEvents, FieldDrawing)
{
	// The size of the virtual screen, so positions given in virtual units come out unscaled.
	cls.glConfig.vidWidth = 640;
	cls.glConfig.vidHeight = 480;
	struct Case {
		const char *what;
		EditField field;
		int width, size, realTime;
		bool overstrike;
		std::vector<std::string> ops;
	};
	const char *white = "color 1 1 1 1";
	// Small characters are 8 wide: from x 16, a cursor at position 1 stands at 24. With width 4
	// one cell is kept for the cursor, so "abcdef" is pulled back to its last three letters and
	// the cursor lands at 16 + 3 * 8 = 40. At time 0 the cursor shows, at 256 it does not.
	const Case cases[] = {
		{"small text with the insert cursor", MakeField("ab", 1), 10, 8, 0, false,
			{white, "a@16,32,8x16", "b@24,32,8x16", "color none", "#@24,32,8x16 code10"}},
		{"the cursor blinks off", MakeField("ab", 1), 10, 8, 256, false,
			{white, "a@16,32,8x16", "b@24,32,8x16", "color none"}},
		{"overwrite cursor", MakeField("a", 1), 10, 8, 0, true,
			{white, "a@16,32,8x16", "color none", "#@24,32,8x16 code11"}},
		{"a scroll past the end is pulled back", MakeField("abcdef", 6, 5), 4, 8, 0, false,
			{white, "d@16,32,8x16", "e@24,32,8x16", "f@32,32,8x16", "color none", "#@40,32,8x16 code10"}},
		{"a negative scroll shows the text from its start", MakeField("ab", 2, -8), 10, 8, 0, false,
			{white, "a@16,32,8x16", "b@24,32,8x16", "color none", "#@32,32,8x16 code10"}},
	};
	for (const Case &c : cases) {
		EditField f = c.field;
		key_overstrikeMode = c.overstrike;
		cls.realTime = c.realTime;
		DrawRecord rec;
		Field_Draw(&f, 16, 32, c.width, true, true);
		EXPECT_EQ(rec.ops, c.ops) << c.what;
	}
	key_overstrikeMode = 0;
	cls.realTime = 0;
	EditField big = MakeField("hi", 0);
	DrawRecord rec;
	// The shadow is drawn 2 units right of and below the character, so the first picture for x 80,
	// y 0 is at 82, 2.
	Field_BigDraw(&big, 80, 0, 10, true, true);
	ASSERT_GE(rec.ops.size(), 5u);
	// Big characters are virtual 16 x 16 with a shadow pass first.
	EXPECT_EQ(rec.ops[1], "h@82,2,16x16");
	EXPECT_EQ(rec.ops.back(), "color none");
	EXPECT_NE(std::find(rec.ops.begin(), rec.ops.end(), "#@80,0,16x16 code10"), rec.ops.end());
	cls.realTime = 100000;
}

// ---- console and chat keys ----------------------------------------------

TEST_F(KeyEvents, ConsoleLinesRunOrChat)
{
	struct Case {
		const char *what;
		int state;
		const char *typed;
		const char *printed;
		std::vector<std::string> run;
		const char *kept;  // what history keeps
	};
	const Case cases[] = {
		{"disconnected a slash is added", StateDisconnected, "kt now", "]\\kt now\n", {"kt now"}, "\\kt now"},
		{"a slash is taken off", StateActive, "/kt 1", "]/kt 1\n", {"kt 1"}, "/kt 1"},
		{"a backslash too", StateActive, "\\kt 2", "]\\kt 2\n", {"kt 2"}, "\\kt 2"},
	};
	for (const Case &c : cases) {
		clc.state = c.state;
		Key_SetCatcher(CatcherConsole);
		Field_Clear(&g_consoleField);
		Type(c.typed);
		PrintCapture out;
		// nextHistoryLine keeps counting up; the line's slot is this number modulo
		// COMMAND_HISTORY, so it is noted before enter moves it on.
		int before = nextHistoryLine;
		Tap(K_ENTER);
		// Compares just the start of the output, the echoed line behind its prompt, as the
		// command's own output may follow.
		EXPECT_EQ(out.Text().substr(0, strlen(c.printed)), c.printed) << c.what;
		EXPECT_EQ(Flush(), c.run) << c.what;
		EXPECT_EQ(nextHistoryLine, before + 1) << c.what;
		EXPECT_STREQ(historyEditLines[before % COMMAND_HISTORY].buffer, c.kept) << c.what;
		EXPECT_STREQ(g_consoleField.buffer, "") << c.what;
		Key_SetCatcher(0);
	}
	// In a game a plain line is chat; an empty one is not kept.
	clc.state = StateActive;
	Key_SetCatcher(CatcherConsole);
	// Chat leaves as a reliable command, so the sequence number tells whether a line was sent. The
	// slot is found by masking, which needs MAX_RELIABLE_COMMANDS to be a power of two.
	int sequence = clc.reliableSequence;
	Type("hello there");
	Tap(K_ENTER);
	Flush();
	ASSERT_EQ(clc.reliableSequence, sequence + 1);
	EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], "say hello there");
	int before = nextHistoryLine;
	Tap(K_ENTER);
	EXPECT_EQ(nextHistoryLine, before);
	Key_SetCatcher(0);
	clc.state = StateDisconnected;
}

TEST_F(KeyEvents, HistoryBrowsing)
{
	Key_SetCatcher(CatcherConsole);
	clc.state = StateActive;
	for (int i = 0; i < 40; i++) {
		Type(va("/kt %d", i));
		Tap(K_ENTER);
	}
	Flush();
	for (int i = 0; i < 33; i++)
		Tap(K_UPARROW);
	EXPECT_STREQ(g_consoleField.buffer, "/kt 8") << "the oldest of the last 32";
	Tap(K_DOWNARROW);
	EXPECT_STREQ(g_consoleField.buffer, "/kt 9");
	Press(K_CTRL);
	Tap('n');
	Release(K_CTRL);
	EXPECT_STREQ(g_consoleField.buffer, "/kt 10");
	for (int i = 0; i < 40; i++)
		Tap(K_DOWNARROW);
	EXPECT_STREQ(g_consoleField.buffer, "") << "past the newest the line is empty";
	EXPECT_EQ(historyLine, nextHistoryLine);
	Press(K_SHIFT);
	Tap(K_MWHEELUP);
	Release(K_SHIFT);
	EXPECT_STREQ(g_consoleField.buffer, "/kt 39") << "shift and the wheel browse too";

	// Paging keys move the panel; ctrl-l clears.
	con.display = con.current;
	// A page key moves the panel by 2 rows, and the wheel with ctrl held by 6 more, which makes
	// the 8 checked below.
	Tap(K_PGUP);
	EXPECT_EQ(con.display, con.current - 2);
	Press(K_CTRL);
	Tap(K_MWHEELUP);
	EXPECT_EQ(con.display, con.current - 8);
	Tap(K_END);
	EXPECT_EQ(con.display, con.current);
	Com_Printf("text to clear\n");
	Tap('l');
	Release(K_CTRL);
	Flush();
	// The printed line ended with a newline, so its text is one row above the current one. Rows
	// wrap around totallines, and a cell holds its character in the low byte.
	int row = ((con.current - 1) % con.totallines) * con.linewidth;
	EXPECT_EQ(con.text[row] & 0xff, ' ') << "ctrl-l ran clear";
	Key_SetCatcher(0);
	clc.state = StateDisconnected;
}

TEST_F(KeyEvents, ChatKeys)
{
	struct Case {
		const char *what;
		int playerNum, team, state;
		const char *text;
		const char *sent;  // empty: nothing
	};
	// A player number of -1 means no single receiver. The chat line closes and is emptied in every
	// row, even when nothing is sent; sending needs both a text and an active game.
	const Case cases[] = {
		{"say", -1, 0, StateActive, "hi all", "say \"hi all\"\n"},
		{"team", -1, 1, StateActive, "go", "say_team \"go\"\n"},
		{"tell", 5, 0, StateActive, "psst", "tell 5 \"psst\"\n"},
		{"empty sends nothing", -1, 0, StateActive, "", ""},
		{"not in a game sends nothing", -1, 0, StateConnected, "hi", ""},
	};
	for (const Case &c : cases) {
		clc.state = c.state;
		int sequence = clc.reliableSequence;
		Key_SetCatcher(CatcherMessage);
		Field_Clear(&chatField);
		chatField.widthInChars = 30;
		chat_playerNum = c.playerNum;
		chat_team = c.team;
		Type(c.text);
		Tap(K_ENTER);
		EXPECT_EQ(Key_GetCatcher(), 0) << c.what;
		EXPECT_STREQ(chatField.buffer, "") << c.what;
		if (c.sent[0]) {
			ASSERT_EQ(clc.reliableSequence, sequence + 1) << c.what;
			EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], c.sent) << c.what;
		} else {
			EXPECT_EQ(clc.reliableSequence, sequence) << c.what;
		}
	}
	Key_SetCatcher(CatcherMessage);
	Type("abc");
	// An ordinary editing key must leave the chat line open; the escape after it closes the line
	// and throws the text away.
	Tap(K_LEFTARROW);
	Tap(K_ESCAPE);
	EXPECT_EQ(Key_GetCatcher(), 0);
	EXPECT_STREQ(chatField.buffer, "");
	chat_playerNum = -1;
	chat_team = 0;
	clc.state = StateDisconnected;
}

// ---- history file ----------------------------------------------------------

std::string HistoryPath()
{
	return EngineBase() + "/testgame/jwhistory";
}

TEST_F(KeyEvents, HistoryRoundTrip)
{
	// The history is global and earlier tests add to it, so it is emptied before the exact file
	// text can be compared.
	for (EditField &line : historyEditLines)
		Field_Clear(&line);
	nextHistoryLine = historyLine = 0;
	Key_SetCatcher(CatcherConsole);
	clc.state = StateActive;
	for (const char *line : {"/first", "/second two", "/third"}) {
		Type(line);
		Tap(K_LEFTARROW);
		Tap(K_ENTER);
	}
	Flush();
	// A record is cursor, scroll, length and text, each followed by a space, newest line first.
	// One step left before enter puts the cursor of "/third" at 5 of 6. Entering a line writes the
	// file, with no separate save.
	EXPECT_EQ(test_support::ReadText(HistoryPath()), "5 0 6 /third 10 0 11 /second two 5 0 6 /first ");
	for (EditField &line : historyEditLines)
		Field_Clear(&line);
	nextHistoryLine = historyLine = 0;
	CL_LoadConsoleHistory();
	// Loading turns the order round: the file's last record, the oldest line, ends up in slot 0,
	// so the next line entered goes into slot 3.
	EXPECT_EQ(nextHistoryLine, 3);
	EXPECT_STREQ(historyEditLines[0].buffer, "/first");
	EXPECT_STREQ(historyEditLines[2].buffer, "/third");
	EXPECT_EQ(historyEditLines[1].cursor, 10);
	Tap(K_UPARROW);
	EXPECT_STREQ(g_consoleField.buffer, "/third");

	// A line ended with ctrl-e keeps a position inside its text on disk.
	Field_Clear(&g_consoleField);
	Type("/x");
	CL_CharEvent(5);
	// In memory the scroll is below zero, but the file must hold 0, because the loader refuses a
	// record with a negative scroll.
	EXPECT_LT(g_consoleField.scroll, 0);
	Tap(K_ENTER);
	Flush();
	EXPECT_EQ(test_support::ReadText(HistoryPath()).substr(0, 8), "2 0 2 /x");

	// The file holds at most 1023 characters: the oldest lines stay out.
	for (int i = 0; i < 32; i++) {
		Type("/" + std::string(100, char('a' + i % 26)));
		Tap(K_ENTER);
	}
	Flush();
	std::string text = test_support::ReadText(HistoryPath());
	EXPECT_LT(text.size(), 1024u);
	// Each line has 101 characters. Its record is "101 24 101 " and the text and a space, 113 in
	// all, where the scroll 24 is 101 - 78 + 1. Nine records make 1017; a tenth would make 1130,
	// over the limit.
	EXPECT_EQ(text.size(), 9u * 113u);
	Key_SetCatcher(0);
	clc.state = StateDisconnected;
}

// A zero byte inside a record's text ends the line there; the cursor and
// the scroll read with it stay within the line the field holds.
TEST_F(KeyEvents, HistoryTextWithAZeroByteKeepsItsPositionsInside)
{
	// The length is given because the text contains a zero byte at which a plain conversion would
	// stop. Cursor 5 and scroll 4 fit the stated length 5, yet the field holds just "ab", so both
	// must come down to 2.
	const std::string text("5 4 5 ab\0cd ", 12);
	ASSERT_TRUE(CL_ParseConsoleHistory(text.data(), int(text.size())));
	EXPECT_EQ(nextHistoryLine, 1);
	EXPECT_STREQ(historyEditLines[0].buffer, "ab");
	EXPECT_EQ(historyEditLines[0].cursor, 2);
	EXPECT_EQ(historyEditLines[0].scroll, 2);
	for (EditField &line : historyEditLines)
		Field_Clear(&line);
	nextHistoryLine = historyLine = 0;
}

TEST_F(KeyEvents, DamagedHistoryFiles)
{
	Cvar_Set("developer", "1");
	std::string good = "1 0 3 abc ";
	struct Case {
		const char *what;
		std::string text;
		int loaded;
		const char *message;
	};
	// loaded counts the records read before the damage, as good ones in front are kept. Positions
	// are checked against the record's own length: a cursor of 9 in a text of 3 is refused.
	// Running out of tokens between records is a normal end and prints nothing.
	const Case cases[] = {
		{"a good record", good, 1, nullptr},
		{"a truncated record after a good one", good + "0 0 9 abc", 1, "^3WARNING: probable corrupt history\n"},
		{"a negative length", "0 0 -4 abc ", 0, "^3WARNING: probable corrupt history\n"},
		{"a length above 254", "0 0 255 " + std::string(256, 'x') + " ", 0, "^3WARNING: probable corrupt history\n"},
		{"a cursor past the text", "9 0 3 abc ", 0, "^3WARNING: probable corrupt history\n"},
		{"a negative cursor", "-1 0 3 abc ", 0, "^3WARNING: probable corrupt history\n"},
		{"a scroll past the text", "0 4 3 abc ", 0, "^3WARNING: probable corrupt history\n"},
		{"a negative scroll", "0 -2 3 abc ", 0, "^3WARNING: probable corrupt history\n"},
		{"the length is the last token", "0 0 3", 0, "^3WARNING: probable corrupt history\n"},
		{"a missing token ends the list quietly", good + "1 2", 1, nullptr},
		{"1024 bytes are refused", good + std::string(1024 - good.size(), ' '), 0, "Couldn't read jwhistory.\n"},
		{"a text of 600 characters with a cut record", std::string(20, ' ') + "0 0 254 " + std::string(254, 'y')
			+ " 0 0 250 " + std::string(100, 'z'), 1, "^3WARNING: probable corrupt history\n"},
	};
	for (const Case &c : cases) {
		for (EditField &line : historyEditLines)
			Field_Clear(&line);
		// Starting from 7 shows that the loader sets the count itself instead of adding to an old
		// one.
		nextHistoryLine = historyLine = 7;
		test_support::WriteText(HistoryPath(), c.text);
		PrintCapture out;
		CL_LoadConsoleHistory();
		if (c.message)
			EXPECT_NE(out.Text().find(c.message), std::string::npos) << c.what << ": " << out.Text();
		else
			EXPECT_EQ(out.Text(), "") << c.what;
		// A file of 1024 bytes is turned away before its records are looked at, so this row says
		// nothing about the history count.
		if (std::string(c.what).find("1024") == std::string::npos) {
			EXPECT_EQ(nextHistoryLine, c.loaded) << c.what;
		}
		// The console keeps working whatever the file held.
		Key_SetCatcher(CatcherConsole);
		Field_Clear(&g_consoleField);
		Type("/kt ok");
		Tap(K_ENTER);
		EXPECT_EQ(Flush(), std::vector<std::string>{"kt ok"}) << c.what;
		Key_SetCatcher(0);
	}
	std::filesystem::remove(HistoryPath());
	// A missing file gives the same message as one that is too long.
	PrintCapture out;
	CL_LoadConsoleHistory();
	EXPECT_EQ(out.Text(), "Couldn't read jwhistory.\n");
	Cvar_Set("developer", "0");
}

TEST_F(KeyEvents, HistoryIsNotReadFromAnArchive)
{
	// The file in the game directory is removed first; otherwise it would be the one loaded, and
	// the valid record one directory up would prove nothing.
	std::filesystem::remove(HistoryPath());
	test_support::WriteText(EngineBase() + "/jwhistory", "0 0 3 abc ");
	PrintCapture out;
	CL_LoadConsoleHistory();
	EXPECT_EQ(out.Text(), "Couldn't read jwhistory.\n") << "only the home game directory's file counts";
	std::filesystem::remove(EngineBase() + "/jwhistory");
}

TEST_F(KeyEvents, RandomHistoryTexts)
{
	std::mt19937 rng(test_support::FuzzSeed(5151));
	const char alphabet[] = "0123456789 -\"/\\*abc\n";
	int rounds = test_support::FuzzRounds(3000);
	for (int r = 0; r < rounds; r++) {
		std::string text;
		// Lengths run from 0 to 1099, so some texts reach the limit of 1024.
		size_t n = rng() % 1100;
		// Three characters in four come from the alphabet, mostly digits and separators, so that
		// many records get past the number parsing; the rest are arbitrary bytes, zero included.
		for (size_t i = 0; i < n; i++)
			text += (rng() % 4) ? alphabet[rng() % (sizeof(alphabet) - 1)] : char(rng());
		// Only the size may lead to a refusal. Damaged contents still return true, with the
		// records read up to that point.
		if (!CL_ParseConsoleHistory(text.data(), int(text.size()))) {
			ASSERT_GE(text.size(), 1024u);
			continue;
		}
		ASSERT_GE(nextHistoryLine, 0);
		ASSERT_LE(nextHistoryLine, COMMAND_HISTORY);
		for (const EditField &line : historyEditLines) {
			// strnlen stops at the buffer's end, so a field without a terminator fails the length
			// check instead of being read past its end.
			size_t len = strnlen(line.buffer, sizeof(line.buffer));
			ASSERT_LE(len, 254u);
			ASSERT_GE(line.cursor, 0);
			ASSERT_LE(size_t(line.cursor), len);
		}
	}
	for (EditField &line : historyEditLines)
		Field_Clear(&line);
	nextHistoryLine = historyLine = 0;
}

} // namespace
