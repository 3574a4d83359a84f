// Keys: the key table and its names, the binding commands and the
// configuration lines they write, and the routing of every key and
// character event by the catcher bits to the console line, the chat line,
// the user-interface module, the client-game module or the key's binding.
// The two input lines and the console history are here too: the editing of
// an EditField, its drawing with the blinking cursor, the console's and the
// chat line's own keys, and the history file "jwhistory".
//
// Hostile input: key numbers of events (a replayed journal can hold any
// number) are checked before they index the table; "bind" texts come from
// configuration files and the console; the history file is read back from
// the home directory and parsed as untrusted text.
#include "client/client_local.h"

#include "sound/sound.h"
#include "vm/vm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// [SECTION] key table and names --------------------------------------------------

KeyState keys[MAX_KEYS];
// Counts distinct held keys, not events: CL_KeyDownEvent adds one only when repeats reaches 1, so
// auto-repeat leaves it alone, and CL_KeyUpEvent keeps it from dropping below zero.
int anykeydown;
// Bit mask of who takes input; 0 means keys go to their bindings. Change it through
// Key_SetCatcher, which releases held keys first.
static int keyCatchers;

struct KeyNameEntry {
	const char *name;
	int keynum;
};

// The names in the order completion offers them; the numbered runs (F1-F15,
// JOY1-JOY32, AUX1-AUX16, WORLD_0-WORLD_95) are filled in at first use.
static KeyNameEntry keynames[219];
// Storage for the generated names, since keynames holds only pointers. The runs need 15 + 32 + 16
// + 96 = 159 of the 160 rows. With the 59 fixed names that makes 218 entries, and the terminator
// fills the last of the 219 places in keynames, so a new name needs a larger table.
static char keynameText[160][12];
static int keynameCount;

static void Key_BuildNames()
{
	// The count doubles as the "already built" mark, so each user of the table can call this first
	// at little cost.
	if (keynameCount)
		return;
	int textUsed = 0;
	auto add = [&](const char *name, int keynum) { keynames[keynameCount++] = {name, keynum}; };
	// Gives consecutive key numbers to consecutive names: "JOY1" is 185 and "JOY32" is 216, right
	// before "AUX1" at 217. The ranges touch, so lengthening one run would make it share numbers
	// with the next.
	auto addRun = [&](const char *prefix, int first, int last, int keynum) {
		for (int i = first; i <= last; i++) {
			snprintf(keynameText[textUsed], sizeof(keynameText[0]), "%s%d", prefix, i);
			add(keynameText[textUsed++], keynum++);
		}
	};
	static const KeyNameEntry head[] = {{"TAB", K_TAB}, {"ENTER", K_ENTER}, {"ESCAPE", K_ESCAPE},
		{"SPACE", K_SPACE}, {"BACKSPACE", K_BACKSPACE}, {"UPARROW", K_UPARROW}, {"DOWNARROW", K_DOWNARROW},
		{"LEFTARROW", K_LEFTARROW}, {"RIGHTARROW", K_RIGHTARROW}, {"ALT", K_ALT}, {"CTRL", K_CTRL},
		{"SHIFT", K_SHIFT}, {"COMMAND", 128}, {"CAPSLOCK", 129}};
	for (const KeyNameEntry &e : head)
		add(e.name, e.keynum);
	addRun("F", 1, 15, K_F1);
	static const KeyNameEntry middle[] = {{"INS", K_INS}, {"DEL", K_DEL}, {"PGDN", K_PGDN}, {"PGUP", K_PGUP},
		{"HOME", K_HOME}, {"END", K_END}, {"MOUSE1", K_MOUSE1}, {"MOUSE2", K_MOUSE2}, {"MOUSE3", K_MOUSE3},
		{"MOUSE4", K_MOUSE4}, {"MOUSE5", K_MOUSE5}, {"MWHEELUP", K_MWHEELUP}, {"MWHEELDOWN", K_MWHEELDOWN}};
	for (const KeyNameEntry &e : middle)
		add(e.name, e.keynum);
	addRun("JOY", 1, 32, 185);
	addRun("AUX", 1, 16, 217);
	static const KeyNameEntry pad[] = {{"KP_HOME", 160}, {"KP_UPARROW", K_KP_UPARROW}, {"KP_PGUP", 162},
		{"KP_LEFTARROW", K_KP_LEFTARROW}, {"KP_5", K_KP_5}, {"KP_RIGHTARROW", K_KP_RIGHTARROW}, {"KP_END", 166},
		{"KP_DOWNARROW", K_KP_DOWNARROW}, {"KP_PGDN", 168}, {"KP_ENTER", K_KP_ENTER}, {"KP_INS", K_KP_INS},
		{"KP_DEL", K_KP_DEL}, {"KP_SLASH", 172}, {"KP_MINUS", K_KP_MINUS}, {"KP_PLUS", 174},
		{"KP_NUMLOCK", 175}, {"KP_STAR", 176}, {"KP_EQUALS", 177}, {"PAUSE", 131}, {"SEMICOLON", ';'}};
	for (const KeyNameEntry &e : pad)
		add(e.name, e.keynum);
	addRun("WORLD_", 0, 95, 233);
	static const KeyNameEntry tail[] = {{"WINDOWS", 329}, {"COMPOSE", 330}, {"MODE", 331}, {"HELP", 332},
		{"PRINT", 333}, {"SYSREQ", 334}, {"SCROLLOCK", 335}, {"BREAK", 336}, {"MENU", 337}, {"POWER", 130},
		{"EURO", 338}, {"UNDO", 339}};
	for (const KeyNameEntry &e : tail)
		add(e.name, e.keynum);
	// The null name ends the loops that walk the table without using keynameCount.
	keynames[keynameCount] = {nullptr, 0};
}

int Key_NameCount()
{
	Key_BuildNames();
	return keynameCount;
}

static bool Key_Valid(int keynum)
{
	return keynum >= 0 && keynum < MAX_KEYS;
}

bool Key_IsDown(int keynum)
{
	return Key_Valid(keynum) && keys[keynum].down;
}

// Tries three forms in order: a single character, "0x" with exactly two hex digits, then a table
// name in any letter case. Returns -1 for null, empty or unknown text.
int Key_StringToKeynum(const char *str)
{
	if (!str || !str[0])
		return -1;
	if (!str[1]) {
		// The unsigned cast keeps bytes above 127 from becoming negative key numbers. Letters fold
		// to lower case, so "W" and "w" both give 119.
		int c = (unsigned char)str[0];
		return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
	}
	// "0x41" gives 4 * 16 + 1 = 65, the upper-case 'A' that the single-character form cannot
	// reach. If either digit is bad, the text is still looked up as a name.
	if (strlen(str) == 4 && str[0] == '0' && str[1] == 'x') {
		auto hex = [](char c) {
			if (c >= '0' && c <= '9')
				return c - '0';
			if (c >= 'a' && c <= 'f')
				return c - 'a' + 10;
			if (c >= 'A' && c <= 'F')
				return c - 'A' + 10;
			return -1;
		};
		int hi = hex(str[2]), lo = hex(str[3]);
		if (hi >= 0 && lo >= 0)
			return hi * 16 + lo;
	}
	Key_BuildNames();
	for (const KeyNameEntry *kn = keynames; kn->name; kn++)
		if (!Dr_stricmp(str, kn->name))
			return kn->keynum;
	return -1;
}

// The result may point to a static buffer that a later call overwrites, so use or copy it before
// asking for another key.
const char *Key_KeynumToString(int keynum)
{
	if (keynum == -1)
		return "<KEY NOT FOUND>";
	if (!Key_Valid(keynum))
		return "<OUT OF RANGE>";
	// The quote and the semicolon are left out because they would break a written "bind" line: ';'
	// comes back as "SEMICOLON" from the table and '"' as "0x22" from the hex fallback. Space, at
	// 32, is below the range and becomes "SPACE".
	if (keynum > 32 && keynum < 127 && keynum != '"' && keynum != ';') {
		static char single[2];
		single[0] = char(keynum);
		single[1] = 0;
		return single;
	}
	Key_BuildNames();
	for (const KeyNameEntry *kn = keynames; kn->name; kn++)
		if (kn->keynum == keynum)
			return kn->name;
	static char hexText[8];
	snprintf(hexText, sizeof(hexText), "0x%02x", keynum);
	return hexText;
}

void Key_KeynameCompletion(MatchCallback callback)
{
	Key_BuildNames();
	for (const KeyNameEntry *kn = keynames; kn->name; kn++)
		callback(kn->name);
}

// [SECTION] bindings ---------------------------------------------------------------

void Key_SetBinding(int keynum, const char *binding)
{
	// The console key keeps its function, and no text names it in a
	// configuration file, so a binding of it could not be written back.
	if (!Key_Valid(keynum) || keynum == K_CONSOLE)
		return;
	// Each key owns its text: the old copy is freed before a new one is made. Don't pass a key's
	// own binding pointer back in, as it would be freed before it is copied.
	if (keys[keynum].binding) {
		Z_Free(keys[keynum].binding);
		keys[keynum].binding = nullptr;
	}
	// Null is stored as an empty text, so an unbound key may hold either null or "". Readers of
	// the table test for both.
	keys[keynum].binding = CopyString(binding ? binding : "");
	// A changed binding counts as a changed archived setting, because bindings are saved with the
	// configuration.
	cvar_modifiedFlags |= CVAR_ARCHIVE;
}

// An out-of-range key gives "", but a valid key that was never bound can give null, so callers
// must handle both.
const char *Key_GetBinding(int keynum)
{
	if (!Key_Valid(keynum))
		return "";
	return keys[keynum].binding;
}

// Compares the whole binding text, ignoring case, and returns the lowest matching key number. A
// command that is only one part of a longer "a;b" binding is not found.
int Key_GetKey(const char *binding)
{
	if (!binding)
		return -1;
	for (int i = 0; i < MAX_KEYS; i++)
		if (keys[i].binding && !Dr_stricmp(binding, keys[i].binding))
			return i;
	return -1;
}

static void Key_Unbind_f()
{
	if (Cmd_Argc() != 2) {
		Com_Printf("unbind <key> : remove commands from a key\n");
		return;
	}
	int b = Key_StringToKeynum(Cmd_Argv(1));
	if (b == -1) {
		Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
		return;
	}
	Key_SetBinding(b, "");
}

static void Key_Unbindall_f()
{
	for (int i = 0; i < MAX_KEYS; i++)
		if (keys[i].binding)
			Key_SetBinding(i, "");
}

static void Key_Bind_f()
{
	int c = Cmd_Argc();
	if (c < 2) {
		Com_Printf("bind <key> [command] : attach a command to a key\n");
		return;
	}
	int b = Key_StringToKeynum(Cmd_Argv(1));
	if (b == -1) {
		Com_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(1));
		return;
	}
	// With only a key given, the command reports the current binding and changes nothing.
	if (c == 2) {
		if (keys[b].binding && keys[b].binding[0])
			Com_Printf("\"%s\" = \"%s\"\n", Cmd_Argv(1), keys[b].binding);
		else
			Com_Printf("\"%s\" is not bound\n", Cmd_Argv(1));
		return;
	}
	// A cut binding could run a different command than the one written, so
	// a text that does not fit is refused whole.
	char cmd[MAX_STRING_CHARS];
	size_t used = 0;
	for (int i = 2; i < c; i++) {
		const char *arg = Cmd_Argv(i);
		// Each argument after the first also needs one place for the space before it: "say" and
		// "hello" take 3 + 6 = 9 characters. The >= in the test below reserves the place for the
		// terminator.
		size_t need = strlen(arg) + (i > 2 ? 1 : 0);
		if (used + need >= sizeof(cmd)) {
			Com_Printf("bind: the command for \"%s\" is longer than %d characters; not bound\n", Cmd_Argv(1),
				MAX_STRING_CHARS - 1);
			return;
		}
		if (i > 2)
			cmd[used++] = ' ';
		memcpy(cmd + used, arg, strlen(arg));
		used += strlen(arg);
	}
	cmd[used] = 0;
	Key_SetBinding(b, cmd);
}

static void Key_Bindlist_f()
{
	for (int i = 0; i < MAX_KEYS; i++)
		if (keys[i].binding && keys[i].binding[0])
			Com_Printf("%s \"%s\"\n", Key_KeynumToString(i), keys[i].binding);
}

void Key_WriteBindings(FileHandle f)
{
	// Starting with "unbindall" makes the file replace the bindings in force when it is executed,
	// rather than add to them. That is why keys without a binding need no line of their own.
	FS_Printf(f, "unbindall\n");
	for (int i = 0; i < MAX_KEYS; i++) {
		if (!keys[i].binding || !keys[i].binding[0])
			continue;
		// An upper-case letter's text reads back as the lower-case key, so
		// those keys are written by number.
		if (i >= 'A' && i <= 'Z')
			FS_Printf(f, "bind 0x%02x \"%s\"\n", i, keys[i].binding);
		else
			FS_Printf(f, "bind %s \"%s\"\n", Key_KeynumToString(i), keys[i].binding);
	}
}

static void Key_CompleteUnbind(char *args, int argNum)
{
	if (argNum != 2)
		return;
	// The pointer moves past args only if there is text after the command word, so completion
	// starts only once a key name can follow.
	const char *p = Com_SkipTokens(args, 1, " ");
	if (p > args)
		Field_CompleteKeyname();
}

static void Key_CompleteBind(char *args, int argNum)
{
	if (argNum == 2) {
		const char *p = Com_SkipTokens(args, 1, " ");
		if (p > args)
			Field_CompleteKeyname();
	} else if (argNum >= 3) {
		// From the third argument on, the rest of the line is completed as a command in its own
		// right. The cast only takes back the const that Com_SkipTokens adds, since args itself is
		// writable.
		char *p = const_cast<char *>(Com_SkipTokens(args, 2, " "));
		if (p > args)
			Field_CompleteCommand(p, true, true);
	}
}

void CL_InitKeyCommands()
{
	Key_BuildNames();
	Cmd_AddCommand("bind", Key_Bind_f);
	Cmd_SetCommandCompletionFunc("bind", Key_CompleteBind);
	Cmd_AddCommand("unbind", Key_Unbind_f);
	Cmd_SetCommandCompletionFunc("unbind", Key_CompleteUnbind);
	Cmd_AddCommand("unbindall", Key_Unbindall_f);
	Cmd_AddCommand("bindlist", Key_Bindlist_f);
}

// [SECTION] routing ----------------------------------------------------------------

int Key_GetCatcher()
{
	return keyCatchers;
}

// Module entry points are reached only while the module is loaded: a call
// into no module is fatal.
static void CL_UIKeyEvent(int key, int down)
{
	if (uivm)
		VM_Call(uivm, UI_KEY_EVENT, key, down);
}

static void CL_CGameKeyEvent(int key, int down)
{
	if (cgvm)
		VM_Call(cgvm, CG_KEY_EVENT, key, down);
}

// Splits the binding at semicolons and queues each part. If key 119 is bound to "+forward; say
// hi", a press at time 5000 queues "+forward 119 5000" and "say hi", and a release at 5080 queues
// only "-forward 119 5080". The key number and time let the receiver tell which key started or
// ended the action, and when.
void CL_ParseBinding(int key, bool down, unsigned time)
{
	if (!Key_Valid(key))
		return;
	if (clc.state == StateDisconnected && keyCatchers == 0)
		return;
	const char *binding = keys[key].binding;
	if (!binding || !binding[0])
		return;
	// Works on a copy because the loop writes a terminator over each semicolon.
	char buf[MAX_STRING_CHARS];
	Dr_strncpyz(buf, binding, sizeof(buf));
	char *p = buf;
	for (;;) {
		while (*p == ' ')
			p++;
		char *end = strchr(p, ';');
		if (end)
			*end = 0;
		if (*p == '+') {
			// Presses count only when nothing catches input, but a release goes through under a
			// catcher while not disconnected. Otherwise a button held when a menu opens would stay
			// pressed.
			if (keyCatchers == 0 || (!down && clc.state != StateDisconnected))
				Cbuf_AddText(va("%c%s %d %u\n", down ? '+' : '-', p + 1, key, time));
		} else if (down && *p) {
			// Plain commands run on the press alone. While something catches input only
			// "toggleconsole" and "togglemenu" get through, and neither does with the console
			// open, where the same key may be part of the typed text.
			if (keyCatchers == 0)
				Cbuf_AddText(va("%s\n", p));
			else if (!(keyCatchers & CatcherConsole)
				&& (!Dr_stricmp(p, "toggleconsole") || !Dr_stricmp(p, "togglemenu")))
				Cbuf_AddText(va("%s\n", p));
		}
		if (!end)
			break;
		p = end + 1;
	}
}

static void CL_KeyUpEvent(int key, unsigned time);

// Sends a release for each held key, with time 0, so bindings and modules see the end of each
// press. The counter is zeroed first and stays at zero because CL_KeyUpEvent clamps it.
void Key_ClearStates()
{
	anykeydown = 0;
	for (int i = 0; i < MAX_KEYS; i++) {
		if (keys[i].down)
			CL_KeyUpEvent(i, 0);
		keys[i].down = 0;
		keys[i].repeats = 0;
	}
}

// Takes the complete new mask, not one bit to add; callers combine it with Key_GetCatcher, as
// Message_Key does. Setting the same mask again releases nothing.
void Key_SetCatcher(int catcher)
{
	// Held keys are released while the old catchers still apply, so a
	// '+' binding gets its '-' half and the catching module its release.
	if (catcher != keyCatchers)
		Key_ClearStates();
	keyCatchers = catcher;
}

// Expects a key already checked by CL_KeyEvent. Fixed combinations come first, then escape, then
// the binding, and last a single receiver chosen by the catcher bits.
static void CL_KeyDownEvent(int key, unsigned time)
{
	keys[key].down = 1;
	keys[key].repeats++;
	if (keys[key].repeats == 1)
		anykeydown++;

	// The return keeps this Enter from also submitting a console or chat line.
	if (keys[K_ALT].down && key == K_ENTER) {
		Cvar_SetValue("r_fullscreen", Cvar_VariableIntegerValue("r_fullscreen") == 0 ? 1 : 0);
		return;
	}
	// Handled before bindings and catchers, so the console opens and closes whatever else holds
	// the input. CL_KeyUpEvent skips the matching releases.
	if (key == K_CONSOLE || (keys[K_SHIFT].down && key == K_ESCAPE)) {
		Con_ToggleConsole_f();
		Key_ClearStates();
		return;
	}
	// During a demo or cinematic with nothing catching input, these keys act as escape, and
	// clearing "nextdemo" keeps another demo from following. Only the local variable changes: the
	// state stays recorded under the real key, so its release still matches.
	if ((key < 128 || key == K_MOUSE1) && (clc.demoPlaying || clc.state == StateCinematic) && keyCatchers == 0) {
		if (!com_cameraMode->integer) {
			Cvar_Set("nextdemo", "");
			key = K_ESCAPE;
		}
	}
	// Escape on its way down never reaches CL_ParseBinding. It closes the chat line first, then
	// drops the client-game catcher; otherwise it goes to the user interface if that is catching,
	// or else opens a menu. A running demo is disconnected and leads to the main menu, not the
	// in-game one.
	if (key == K_ESCAPE) {
		if (keyCatchers & CatcherMessage) {
			Message_Key(key);
		} else if (keyCatchers & CatcherClientGame) {
			// The catcher is removed before the module is told, so the releases of held keys still
			// reach the module under the old mask.
			Key_SetCatcher(keyCatchers & ~CatcherClientGame);
			if (cgvm)
				VM_Call(cgvm, CG_EVENT_HANDLING, 0);
		} else if (!(keyCatchers & CatcherUserInterface)) {
			// Without a user-interface module there is no menu to open.
			if (clc.state == StateActive && !clc.demoPlaying) {
				UI_SetActiveMenu(MenuInGame);
			} else if (clc.state != StateDisconnected) {
				CL_Disconnect_f();
				S_StopAllSounds();
				UI_SetActiveMenu(MenuMain);
			}
		} else {
			CL_UIKeyEvent(K_ESCAPE, 1);
		}
		return;
	}

	// The binding runs before the routing, which is how a bound "togglemenu" still works while a
	// module has the input. The chain below then picks one receiver, the console first; with no
	// catcher and no connection, keys edit the console line.
	CL_ParseBinding(key, true, time);
	if (keyCatchers & CatcherConsole)
		Console_Key(key);
	else if (keyCatchers & CatcherUserInterface)
		CL_UIKeyEvent(key, 1);
	else if (keyCatchers & CatcherClientGame)
		CL_CGameKeyEvent(key, 1);
	else if (keyCatchers & CatcherMessage)
		Message_Key(key);
	else if (clc.state == StateDisconnected)
		Console_Key(key);
}

// Also called by Key_ClearStates with time 0. The state is cleared before anything is told of the
// release, so code called from here already sees the key as up.
static void CL_KeyUpEvent(int key, unsigned time)
{
	keys[key].down = 0;
	keys[key].repeats = 0;
	if (--anykeydown < 0)
		anykeydown = 0;
	// These presses were used up by the console toggle, so nothing may see a release without its
	// press.
	if (key == K_CONSOLE || (key == K_ESCAPE && keys[K_SHIFT].down))
		return;
	// Releases go to the binding and to a catching module, but not to the console or chat line,
	// which act on presses alone.
	CL_ParseBinding(key, false, time);
	if ((keyCatchers & CatcherUserInterface) && uivm)
		CL_UIKeyEvent(key, 0);
	else if ((keyCatchers & CatcherClientGame) && cgvm)
		CL_CGameKeyEvent(key, 0);
}

void CL_KeyEvent(int key, bool down, unsigned time)
{
	// Events come from the driver and from replayed journals alike.
	if (!Key_Valid(key))
		return;
	if (down)
		CL_KeyDownEvent(key, time);
	else
		CL_KeyUpEvent(key, time);
}

void CL_CharEvent(int key)
{
	// 127 is the ASCII delete character; deletion is done by the K_DEL key event, and letting this
	// through would insert a character.
	if (key == 127)
		return;
	// Same order as for keys, but the client-game module gets no characters. The flag added for
	// the user interface lets it tell characters from key numbers, as both arrive through one
	// entry point.
	if (keyCatchers & CatcherConsole)
		Field_CharEvent(&g_consoleField, key);
	else if (keyCatchers & CatcherUserInterface)
		CL_UIKeyEvent(key | K_CHAR_FLAG, 1);
	else if (keyCatchers & CatcherMessage)
		Field_CharEvent(&chatField, key);
	else if (clc.state == StateDisconnected)
		Field_CharEvent(&g_consoleField, key);
}

// [SECTION] edit fields ------------------------------------------------------------

int key_overstrikeMode;

bool Key_GetOverstrikeMode()
{
	return key_overstrikeMode != 0;
}

void Key_SetOverstrikeMode(bool state)
{
	key_overstrikeMode = state ? 1 : 0;
}

// Feeds the clipboard through Field_CharEvent, so pasted text meets the same length limit as
// typing. The clipboard buffer belongs to this function and is freed here.
void Field_Paste(EditField *edit)
{
	char *cbd = Sys_GetClipboardData();
	if (!cbd)
		return;
	// The signed cast makes bytes from 128 up negative, so they fall under the "below 32" test and
	// are dropped along with tabs and line breaks: 0xE9 arrives as -23.
	for (const char *p = cbd; *p; p++)
		Field_CharEvent(edit, (signed char)*p);
	Z_Free(cbd);
}

// Control characters arrive as the letter's place in the alphabet: Ctrl-V is 22, Ctrl-C is 3, and
// Ctrl-H is 8, which is also what backspace sends.
void Field_CharEvent(EditField *edit, int ch)
{
	int len = int(strlen(edit->buffer));
	if (ch == 'v' - 'a' + 1) {
		Field_Paste(edit);
		return;
	}
	if (ch == 'c' - 'a' + 1) {
		Field_Clear(edit);
		return;
	}
	if (ch == 'h' - 'a' + 1) {
		if (edit->cursor > 0) {
			// The length includes the terminator: in "abc" with the cursor at 2, the two bytes "c"
			// and zero move left, giving "ac".
			memmove(edit->buffer + edit->cursor - 1, edit->buffer + edit->cursor, size_t(len + 1 - edit->cursor));
			edit->cursor--;
			if (edit->cursor < edit->scroll)
				edit->scroll--;
		}
		return;
	}
	if (ch == 'a' - 'a' + 1) {
		edit->cursor = 0;
		edit->scroll = 0;
		return;
	}
	if (ch == 'e' - 'a' + 1) {
		edit->cursor = len;
		// Goes negative for a line shorter than the field: 5 characters in a width of 78 give -73.
		// Field_VariableSizeDraw ignores scroll for a line that fits.
		edit->scroll = edit->cursor - edit->widthInChars;
		return;
	}
	if (ch < 32)
		return;
	if (key_overstrikeMode) {
		if (edit->cursor == MAX_EDIT_LINE - 2)
			return;
		edit->buffer[edit->cursor] = char(ch);
	} else {
		if (len == MAX_EDIT_LINE - 2)
			return;
		memmove(edit->buffer + edit->cursor + 1, edit->buffer + edit->cursor, size_t(len + 1 - edit->cursor));
		edit->buffer[edit->cursor] = char(ch);
	}
	edit->cursor++;
	if (edit->cursor >= edit->widthInChars)
		edit->scroll++;
	// Needed when overstriking at the end, where the new character lands on the terminator: "ab"
	// with the cursor at 2 gets its character at 2 and a new zero at 3. When inserting, the
	// memmove has already carried the terminator along.
	if (edit->cursor == len + 1)
		edit->buffer[edit->cursor] = 0;
}

void Field_KeyDownEvent(EditField *edit, int key)
{
	if ((key == K_INS || key == K_KP_INS) && keys[K_SHIFT].down) {
		Field_Paste(edit);
		return;
	}
	key = key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key;
	int len = int(strlen(edit->buffer));
	switch (key) {
	case K_DEL:
		// Moves the tail with its terminator and leaves the cursor in place; at the end of the
		// line there is nothing to delete.
		if (edit->cursor < len)
			memmove(edit->buffer + edit->cursor, edit->buffer + edit->cursor + 1, size_t(len - edit->cursor));
		break;
	case K_RIGHTARROW:
		if (edit->cursor < len)
			edit->cursor++;
		break;
	case K_LEFTARROW:
		if (edit->cursor > 0)
			edit->cursor--;
		break;
	case K_HOME: edit->cursor = 0; break;
	case K_END: edit->cursor = len; break;
	// The mode is one global shared by all edit fields, so switching it in the console also
	// changes the chat line.
	case K_INS: key_overstrikeMode = !key_overstrikeMode; break;
	default: break;
	}
	// Moves the view just far enough to show the cursor: with width 10 and scroll 0, a cursor at
	// 10 sets scroll to 1, showing places 1 to 10.
	if (edit->cursor < edit->scroll)
		edit->scroll = edit->cursor;
	else if (edit->cursor >= edit->scroll + edit->widthInChars && edit->cursor <= len)
		edit->scroll = edit->cursor - edit->widthInChars + 1;
}

void Field_VariableSizeDraw(EditField *edit, int x, int y, int width, int size, bool showCursor, bool noColorEscape)
{
	// One cell is kept free so the cursor can stand after the last character.
	int drawLen = width - 1;
	int len = int(strlen(edit->buffer));
	int prestep;
	if (len <= drawLen) {
		prestep = 0;
	} else {
		// Pulls the view back so no cells are wasted past the end, and stores that in the field.
		// With width 20, 30 characters and scroll 15, 15 + 19 passes 30, so scroll becomes 11 and
		// characters 11 to 29 are shown.
		if (edit->scroll + drawLen > len) {
			edit->scroll = len - drawLen;
			if (edit->scroll < 0)
				edit->scroll = 0;
		}
		prestep = edit->scroll;
	}
	if (prestep + drawLen > len)
		drawLen = len - prestep;
	// Must come before the copy, since str holds at most MAX_STRING_CHARS - 1 characters and a
	// terminator.
	if (drawLen >= MAX_STRING_CHARS)
		Com_Error(ErrorDrop, "drawLen >= MAX_STRING_CHARS");

	char str[MAX_STRING_CHARS];
	memcpy(str, edit->buffer + prestep, size_t(drawLen));
	str[drawLen] = 0;
	if (size == SMALLCHAR_WIDTH) {
		float white[4] = {1, 1, 1, 1};
		SCR_DrawSmallStringExt(x, y, str, white, false, noColorEscape);
	} else {
		SCR_DrawBigString(x, y, str, 1.0f, noColorEscape);
	}

	// The bit flips every 256 units of real time, so the cursor is drawn for 0 to 255, hidden for
	// 256 to 511, and so on.
	if (!showCursor || (cls.realTime & 256))
		return;
	int cursorChar = key_overstrikeMode ? 11 : 10;
	int i = drawLen - int(strlen(str));
	// Places the cursor relative to the first visible character: cursor 15 with prestep 11 lies
	// four cells from x.
	int cx = x + (edit->cursor - prestep - i) * size;
	if (size == SMALLCHAR_WIDTH) {
		SCR_DrawSmallChar(cx, y, cursorChar);
	} else {
		str[0] = char(cursorChar);
		str[1] = 0;
		SCR_DrawBigString(cx, y, str, 1.0f, false);
	}
}

void Field_Draw(EditField *edit, int x, int y, int width, bool showCursor, bool noColorEscape)
{
	Field_VariableSizeDraw(edit, x, y, width, SMALLCHAR_WIDTH, showCursor, noColorEscape);
}

void Field_BigDraw(EditField *edit, int x, int y, int width, bool showCursor, bool noColorEscape)
{
	Field_VariableSizeDraw(edit, x, y, width, BIGCHAR_WIDTH, showCursor, noColorEscape);
}

// [SECTION] console and chat line keys ------------------------------------------

EditField chatField;
int chat_team;
// -1 means no single recipient. Any other number takes precedence over chat_team when Message_Key
// builds the command.
int chat_playerNum = -1;
EditField historyEditLines[COMMAND_HISTORY];
// Counts lines entered and is not wrapped; the slot is the count modulo COMMAND_HISTORY.
// historyLine is the browsing position on the same scale, equal to this count when no old line is
// being shown.
int nextHistoryLine;
int historyLine;

static void Console_ClearLine()
{
	Field_Clear(&g_consoleField);
	g_consoleField.widthInChars = g_console_field_width;
}

void Console_Key(int key)
{
	if (key == 'l' && keys[K_CTRL].down) {
		Cbuf_AddText("clear\n");
		return;
	}
	if (key == K_ENTER || key == K_KP_ENTER) {
		char *line = g_consoleField.buffer;
		// Outside an active game there is nobody to chat with, so plain text is turned into a
		// command: "map x" becomes "\map x". In an active game the same text is sent as chat
		// through "cmd say".
		if (clc.state != StateActive && line[0] && line[0] != '\\' && line[0] != '/') {
			// Holds MAX_EDIT_LINE - 2 characters and a terminator, matching the length at which
			// Field_CharEvent refuses to insert. The copy is needed because line cannot be both
			// source and target of the formatting.
			char temp[MAX_EDIT_LINE - 1];
			Dr_strncpyz(temp, line, sizeof(temp));
			Com_sprintf(line, sizeof(g_consoleField.buffer), "\\%s", temp);
			g_consoleField.cursor++;
		}
		Com_Printf("]%s\n", line);
		if (line[0] == '\\' || line[0] == '/') {
			Cbuf_AddText(line + 1);
			Cbuf_AddText("\n");
		} else {
			// An empty line is echoed but neither sent nor stored in the history.
			if (!line[0])
				return;
			Cbuf_AddText("cmd say ");
			Cbuf_AddText(line);
			Cbuf_AddText("\n");
		}
		// Stores the whole field, with cursor and scroll, and any added backslash. This must
		// happen before the line is cleared, and the save that follows needs the new count.
		historyEditLines[nextHistoryLine % COMMAND_HISTORY] = g_consoleField;
		nextHistoryLine++;
		historyLine = nextHistoryLine;
		Console_ClearLine();
		CL_SaveConsoleHistory();
		if (clc.state == StateDisconnected)
			SCR_UpdateScreen();
		return;
	}
	if (key == K_TAB) {
		Field_AutoComplete(&g_consoleField);
		return;
	}
	if ((key == K_MWHEELUP && keys[K_SHIFT].down) || key == K_UPARROW || key == K_KP_UPARROW
		|| (key == 'p' && keys[K_CTRL].down)) {
		// Stops at the oldest line still held. If there were 32 slots and 40 lines entered,
		// browsing ends at 8, as the earlier ones have been overwritten. The recalled line
		// replaces what was being typed, which is not kept.
		if (nextHistoryLine - historyLine < COMMAND_HISTORY && historyLine > 0)
			historyLine--;
		g_consoleField = historyEditLines[historyLine % COMMAND_HISTORY];
		return;
	}
	if ((key == K_MWHEELDOWN && keys[K_SHIFT].down) || key == K_DOWNARROW || key == K_KP_DOWNARROW
		|| (key == 'n' && keys[K_CTRL].down)) {
		historyLine++;
		// Moving past the newest line gives an empty line and puts the position back at the count.
		if (historyLine >= nextHistoryLine) {
			historyLine = nextHistoryLine;
			Console_ClearLine();
			return;
		}
		g_consoleField = historyEditLines[historyLine % COMMAND_HISTORY];
		return;
	}
	if (key == K_PGUP) {
		Con_PageUp();
		return;
	}
	if (key == K_PGDN) {
		Con_PageDown();
		return;
	}
	// Reached only without shift, since shift with the wheel was taken above for browsing the
	// history. Ctrl scrolls three steps instead of one.
	if (key == K_MWHEELUP) {
		for (int i = keys[K_CTRL].down ? 3 : 1; i > 0; i--)
			Con_PageUp();
		return;
	}
	if (key == K_MWHEELDOWN) {
		for (int i = keys[K_CTRL].down ? 3 : 1; i > 0; i--)
			Con_PageDown();
		return;
	}
	if (key == K_HOME && keys[K_CTRL].down) {
		Con_Top();
		return;
	}
	if (key == K_END && keys[K_CTRL].down) {
		Con_Bottom();
		return;
	}
	Field_KeyDownEvent(&g_consoleField, key);
}

void Message_Key(int key)
{
	if (key == K_ENTER || key == K_KP_ENTER) {
		if (chatField.buffer[0] && clc.state == StateActive) {
			char buffer[MAX_STRING_CHARS];
			if (chat_playerNum != -1)
				Com_sprintf(buffer, sizeof(buffer), "tell %i \"%s\"\n", chat_playerNum, chatField.buffer);
			else if (chat_team)
				Com_sprintf(buffer, sizeof(buffer), "say_team \"%s\"\n", chatField.buffer);
			else
				Com_sprintf(buffer, sizeof(buffer), "say \"%s\"\n", chatField.buffer);
			CL_AddReliableCommand(buffer, false);
		}
		// Turning Enter into escape closes and clears the chat line through one path, even when
		// nothing was sent because the line was empty or the game not active.
		key = K_ESCAPE;
	}
	if (key == K_ESCAPE) {
		Key_SetCatcher(Key_GetCatcher() & ~CatcherMessage);
		Field_Clear(&chatField);
		return;
	}
	Field_KeyDownEvent(&chatField, key);
}

// [SECTION] console history --------------------------------------------------------

#define CONSOLE_HISTORY_FILE "jwhistory"

// Shared by reading and writing: each overwrites what the other left, and its contents do not
// outlive a call.
static char consoleSaveBuffer[MAX_CONSOLE_SAVE_BUFFER];
static int consoleSaveBufferSize;

// The history is written into the home game directory and read back from
// there alone: a file of that name in an archive is not the user's history.
static const char *CL_HistoryPath()
{
	return FS_BuildOSPath(Cvar_VariableString("fs_homepath"), FS_GameDir(), CONSOLE_HISTORY_FILE);
}

// Returns false only when the data is missing or does not fit, and then leaves the history as it
// was. A damaged record ends the reading but keeps the records before it and still returns true.
bool CL_ParseConsoleHistory(const char *data, int size)
{
	// The buffer keeps one place for the terminator.
	if (!data || size < 0 || size >= MAX_CONSOLE_SAVE_BUFFER)
		return false;
	// The copy gives the data a terminator, which COM_Parse relies on and the caller's bytes need
	// not have.
	memcpy(consoleSaveBuffer, data, size_t(size));
	consoleSaveBufferSize = size;
	consoleSaveBuffer[consoleSaveBufferSize] = 0;
	const char *text_p = consoleSaveBuffer;
	const char *end = consoleSaveBuffer + consoleSaveBufferSize;

	int numLines = 0;
	bool corrupt = false;
	// The file has the newest line first, so the slots are filled from the last one downwards.
	for (int i = COMMAND_HISTORY - 1; i >= 0; i--) {
		int values[3];
		bool complete = true;
		for (int &v : values) {
			const char *token = COM_Parse(&text_p);
			// Running out of tokens is the normal end of the file, so it is not reported as
			// corruption.
			if (!token[0]) {
				complete = false;
				break;
			}
			v = atoi(token);
		}
		if (!complete)
			break;
		int cursor = values[0], scroll = values[1], len = values[2];
		// A record must describe a line the field can hold, with its text
		// inside the file.
		if (!text_p || text_p >= end || len < 0 || len > MAX_EDIT_LINE - 2 || end - (text_p + 1) < len
			|| cursor < 0 || cursor > len || scroll < 0 || scroll > len) {
			corrupt = true;
			break;
		}
		// Skips the one space after the length. The text is taken by length rather than parsed,
		// because it may hold spaces and quotes: "5 0 5 hello " gives cursor 5, scroll 0 and the
		// five characters "hello".
		text_p++;
		EditField *line = &historyEditLines[i];
		memcpy(line->buffer, text_p, size_t(len));
		// The zero fill also supplies the terminator that the strlen below needs.
		memset(line->buffer + len, 0, sizeof(line->buffer) - size_t(len));
		// a zero byte inside the text ends the line there: the cursor and
		// the scroll stay within what the field holds
		int held = int(strlen(line->buffer));
		line->cursor = cursor < held ? cursor : held;
		line->scroll = scroll < held ? scroll : held;
		text_p += len;
		numLines++;
	}
	if (corrupt)
		Com_DPrintf("^3WARNING: probable corrupt history\n");

	// Moves the lines to the front with the oldest at 0. With 32 slots and three lines read, slots
	// 29 to 31 become 0 to 2 and the next line goes to 3. The ranges can overlap, hence memmove;
	// the loop after it clears the leftover copies.
	memmove(&historyEditLines[0], &historyEditLines[COMMAND_HISTORY - numLines], size_t(numLines) * sizeof(EditField));
	for (int i = numLines; i < COMMAND_HISTORY; i++)
		Field_Clear(&historyEditLines[i]);
	historyLine = nextHistoryLine = numLines;
	return true;
}

void CL_LoadConsoleHistory()
{
	static char fileData[MAX_CONSOLE_SAVE_BUFFER];
	FILE *f = Sys_FOpen(CL_HistoryPath(), "rb");
	long size = -1;
	if (f && fseek(f, 0, SEEK_END) == 0) {
		size = ftell(f);
		rewind(f);
	}
	// A failed ftell leaves -1 and is refused here, as is a file that would leave no place for the
	// terminator. An empty file passes and gives an empty history.
	bool read = f && size >= 0 && size < MAX_CONSOLE_SAVE_BUFFER
		&& fread(fileData, 1, size_t(size), f) == size_t(size);
	if (f)
		fclose(f);
	if (!read || !CL_ParseConsoleHistory(fileData, int(size)))
		Com_Printf("Couldn't read %s.\n", CONSOLE_HISTORY_FILE);
}

// Rewrites the whole file, newest line first, as records of cursor, scroll, length and text. When
// the buffer fills up, the oldest lines are the ones left out.
void CL_SaveConsoleHistory()
{
	consoleSaveBuffer[0] = 0;
	consoleSaveBufferSize = 0;
	int lineNum = (nextHistoryLine - 1) % COMMAND_HISTORY;
	// With no lines entered, -1 % COMMAND_HISTORY is -1 in C++, so it is brought back into the
	// table.
	if (lineNum < 0)
		lineNum += COMMAND_HISTORY;
	for (int n = 0; n < COMMAND_HISTORY; n++) {
		const EditField *line = &historyEditLines[lineNum];
		if (line->buffer[0]) {
			int len = int(strlen(line->buffer));
			// The 13 covers three numbers of up to three digits and the four spaces of a record.
			if (consoleSaveBufferSize + len + 13 >= MAX_CONSOLE_SAVE_BUFFER)
				break;
			// A line ended with Ctrl-E may scroll before its start; the file
			// holds positions inside the text, which is what the reader accepts.
			int cursor = line->cursor < 0 ? 0 : line->cursor > len ? len : line->cursor;
			int scroll = line->scroll < 0 ? 0 : line->scroll > len ? len : line->scroll;
			int room = MAX_CONSOLE_SAVE_BUFFER - consoleSaveBufferSize;
			// This n is the length of the record and hides the loop counter of the same name.
			int n = snprintf(consoleSaveBuffer + consoleSaveBufferSize, size_t(room), "%d %d %d %s ", cursor, scroll,
				len, line->buffer);
			// A result of room or more means the record was cut. The size is not advanced, so the
			// partial record is never written to the file.
			if (n < 0 || n >= room) {
				consoleSaveBuffer[consoleSaveBufferSize] = 0;
				break;
			}
			consoleSaveBufferSize += n;
		}
		lineNum = lineNum == 0 ? COMMAND_HISTORY - 1 : lineNum - 1;
	}
	FileHandle f = FS_FOpenFileWrite(CONSOLE_HISTORY_FILE);
	if (!f) {
		Com_Printf("Couldn't write %s.\n", CONSOLE_HISTORY_FILE);
		return;
	}
	if (FS_Write(consoleSaveBuffer, consoleSaveBufferSize, f) < consoleSaveBufferSize)
		Com_Printf("Couldn't write %s.\n", CONSOLE_HISTORY_FILE);
	FS_FCloseFile(f);
}
