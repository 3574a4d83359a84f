// keymap.library on Linux: the library and interface bookkeeping the input
// driver goes through, and the raw-key mapping of a US keyboard. Raw codes
// are the positions of the keys (0x00 the key left of '1', 0x10 'q', 0x20
// 'a', 0x31 'z', 0x40 the space bar); the X window back end turns X keys
// into them.
#include "amiga/amiga.h"

#include <cstring>

static Library keymapLibrary = {"keymap.library", 54, 0};
static Interface keymapMain = {&keymapLibrary, "main", 1, 0};
static bool keymapAvailable = true;

void AmigaSetKeymapAvailable(bool available)
{
	keymapAvailable = available;
}

Library *OpenLibrary(const char *name, uint32_t version)
{
	if (!keymapAvailable || !name || strcmp(name, keymapLibrary.name) != 0
		|| version > uint32_t(keymapLibrary.version))
		return nullptr;
	keymapLibrary.openCount++;
	return &keymapLibrary;
}

void CloseLibrary(Library *library)
{
	if (library && library->openCount > 0)
		library->openCount--;
}

Interface *GetInterface(Library *library, const char *name, uint32_t version, const void *)
{
	if (library != &keymapLibrary || !name || strcmp(name, keymapMain.name) != 0
		|| version > uint32_t(keymapMain.version))
		return nullptr;
	keymapMain.refs++;
	return &keymapMain;
}

void DropInterface(Interface *iface)
{
	if (iface && iface->refs > 0)
		iface->refs--;
}

namespace {

// Unshifted and shifted characters of raw codes 0x00-0x4F (0: none). The
// keypad's digit positions are the engine's navigation keys (INS, END,
// HOME, the page keys, the keypad arrows) and type nothing.
struct KeyChars {
	char plain, shifted;
};
const KeyChars usLayout[0x50] = {
	{'`', '~'}, {'1', '!'}, {'2', '@'}, {'3', '#'}, {'4', '$'}, {'5', '%'}, {'6', '^'}, {'7', '&'},
	{'8', '*'}, {'9', '('}, {'0', ')'}, {'-', '_'}, {'=', '+'}, {'\\', '|'}, {}, {},
	{'q', 'Q'}, {'w', 'W'}, {'e', 'E'}, {'r', 'R'}, {'t', 'T'}, {'y', 'Y'}, {'u', 'U'}, {'i', 'I'},
	{'o', 'O'}, {'p', 'P'}, {'[', '{'}, {']', '}'}, {}, {}, {}, {},
	{'a', 'A'}, {'s', 'S'}, {'d', 'D'}, {'f', 'F'}, {'g', 'G'}, {'h', 'H'}, {'j', 'J'}, {'k', 'K'},
	{'l', 'L'}, {';', ':'}, {'\'', '"'}, {}, {}, {}, {}, {},
	{'<', '>'}, {'z', 'Z'}, {'x', 'X'}, {'c', 'C'}, {'v', 'V'}, {'b', 'B'}, {'n', 'N'}, {'m', 'M'},
	{',', '<'}, {'.', '>'}, {'/', '?'}, {}, {}, {}, {}, {},
	{' ', ' '}, {8, 8}, {9, 9}, {13, 13}, {13, 13}, {27, 27}, {127, 127}, {},
	{}, {}, {'-', '-'}, {}, {}, {}, {}, {},
};

} // namespace

int MapRawKey(Interface *keymap, const InputEvent *event, char *buffer, int length, const KeyMap *)
{
	if (keymap != &keymapMain || !event || event->ie_Class != IECLASS_RAWKEY || !buffer)
		return 0;
	if (event->ie_Code & IECODE_UP_PREFIX)
		return 0;
	unsigned code = event->ie_Code;
	if (code >= 0x50)
		return 0;
	KeyChars k = usLayout[code];
	if (!k.plain)
		return 0;
	uint16_t q = event->ie_Qualifier;
	bool shift = (q & (IEQUALIFIER_LSHIFT | IEQUALIFIER_RSHIFT)) != 0;
	bool letter = k.plain >= 'a' && k.plain <= 'z';
	if (letter && (q & IEQUALIFIER_CAPSLOCK))
		shift = !shift;
	char c = shift ? k.shifted : k.plain;
	if (q & IEQUALIFIER_CONTROL) {
		if (letter)
			c = char(k.plain & 0x1f);
		else if (k.plain == '[' || k.plain == '\\' || k.plain == ']')
			c = char(k.plain & 0x1f);
	}
	if (length < 1)
		return -1;
	buffer[0] = c;
	return 1;
}
