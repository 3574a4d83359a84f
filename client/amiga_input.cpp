// Input driver: the messages of the game window's port (Sys_EventPort, set
// by the window code while a window is open) become the core's input
// events. Raw keys go through scantokey to key numbers and through the
// keymap library to characters; buttons, motion and the wheel become key
// and mouse events. The pointer grab follows the window's focus and who
// reads the keyboard: it is released while the window is inactive and
// while the console or a menu catches keys, and taken again otherwise
// (never while in_nograb is set).
//
// Hostile input: none; the port's messages come from the window system.
// Key numbers are still only the table's values (0..184 and 340).
#include "client/client_local.h"

#include "amiga/amiga.h"

Library *KeymapBase;
Interface *IKeymap;
int mouse_avail;
int mouse_active = 1;

static cvar_t *in_mouse, *in_nograb;
static struct {
	bool unfocused;           // the window reported itself inactive
	bool grabbed;             // install_grabs was the last of the two called
	const MsgPort *grabPort;  // the window the grab belongs to
} in;

const uint8_t scantokey[128] = {
	'`', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', '\\', 0, K_INS,
	'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 0, K_END, K_KP_DOWNARROW, K_PGDN,
	'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', 0, 0, K_KP_LEFTARROW, K_KP_5, K_KP_RIGHTARROW,
	'<', 'z', 'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', 0, K_KP_DEL, K_HOME, K_KP_UPARROW, K_PGUP,
	K_SPACE, K_BACKSPACE, K_TAB, K_KP_ENTER, K_ENTER, K_ESCAPE, K_DEL, 0, 0, 0, K_KP_MINUS, 0,
	K_UPARROW, K_DOWNARROW, K_RIGHTARROW, K_LEFTARROW,
	K_F1, K_F1 + 1, K_F1 + 2, K_F1 + 3, K_F1 + 4, K_F1 + 5, K_F1 + 6, K_F1 + 7, K_F1 + 8, K_F10, 0, 0, 0, 0, 0,
	K_F11,
	K_SHIFT, K_SHIFT, 0, K_CTRL, K_ALT, K_ALT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
static_assert(sizeof(scantokey) == 128);

void IN_Init()
{
	if (!KeymapBase)
		KeymapBase = OpenLibrary("keymap.library", 0);
	if (KeymapBase && !IKeymap)
		IKeymap = GetInterface(KeymapBase, "main", 1, nullptr);

	Com_Printf("\n------- Input Initialization -------\n");
	in_mouse = Cvar_Get("in_mouse", "1", CVAR_ARCHIVE);
	in_nograb = Cvar_Get("in_nograb", "0", 0);
	Cvar_Get("in_joystick", "0", CVAR_ARCHIVE | CVAR_LATCH);
	Cvar_Get("in_debugjoystick", "0", CVAR_TEMP);
	Cvar_Get("joy_threshold", "0.15", CVAR_ARCHIVE);
	mouse_avail = in_mouse->value != 0 ? 1 : 0;
	Com_Printf("------------------------------------\n");
}

void IN_Shutdown()
{
	if (in.grabbed && Sys_EventPort == in.grabPort)
		uninstall_grabs();
	in.grabbed = false;
	mouse_avail = 0;
	if (IKeymap) {
		DropInterface(IKeymap);
		IKeymap = nullptr;
	}
	if (KeymapBase) {
		CloseLibrary(KeymapBase);
		KeymapBase = nullptr;
	}
}

void IN_ActivateMouse()
{
	if (mouse_avail && !mouse_active && !in.unfocused)
		mouse_active = 1;
}

void IN_DeactivateMouse()
{
	if (mouse_avail && mouse_active && in.grabbed) {
		uninstall_grabs();
		in.grabbed = false;
	}
	mouse_active = 0;
}

// Takes or releases the pointer as the focus and the catchers now want.
static void IN_FollowGrab()
{
	if (in.grabPort != Sys_EventPort) {
		// A new window starts without a grab.
		in.grabPort = Sys_EventPort;
		in.grabbed = false;
	}
	if (!Sys_EventPort)
		return;
	bool want = mouse_avail && mouse_active && !in.unfocused && !(in_nograb && in_nograb->integer)
		&& !(Key_GetCatcher() & (CatcherConsole | CatcherUserInterface));
	if (want && !in.grabbed)
		install_grabs();
	else if (!want && in.grabbed)
		uninstall_grabs();
	in.grabbed = want;
}

bool IN_PointerGrabbed()
{
	return in.grabbed && in.grabPort == Sys_EventPort && Sys_EventPort;
}

static void IN_QueueKey(int key, bool down)
{
	Com_QueueEvent(0, SE_KEY, key, down ? 1 : 0, 0, nullptr);
}

static void IN_RawKey(const IntuiMessage &m)
{
	int key = scantokey[m.Code & 0x7F];
	bool down = !(m.Code & IECODE_UP_PREFIX);
	char buffer[20];
	int chars = 0;
	if (IKeymap) {
		InputEvent ie = {};
		ie.ie_Class = IECLASS_RAWKEY;
		ie.ie_Code = m.Code;
		ie.ie_Qualifier = m.Qualifier;
		chars = MapRawKey(IKeymap, &ie, buffer, sizeof(buffer), nullptr);
	}
	if (key == '`') {
		IN_QueueKey(K_CONSOLE, down);
		return;
	}
	IN_QueueKey(key, down);
	if (chars == 1)
		Com_QueueEvent(0, SE_CHAR, (signed char)buffer[0], 0, 0, nullptr);
}

void IN_ProcessEvents()
{
	IntuiMessage m;
	while (Sys_EventPort && GetMsg(Sys_EventPort, &m)) {
		switch (m.Class) {
		case IDCMP_MOUSEBUTTONS: {
			int code = m.Code & ~IECODE_UP_PREFIX;
			int key = code == IECODE_LBUTTON ? K_MOUSE1 : code == IECODE_RBUTTON ? K_MOUSE2
				: code == IECODE_MBUTTON ? K_MOUSE3 : 0;
			if (key)
				IN_QueueKey(key, !(m.Code & IECODE_UP_PREFIX));
			break;
		}
		case IDCMP_MOUSEMOVE:
			if (mouse_active)
				Com_QueueEvent(0, SE_MOUSE, m.MouseX, m.MouseY, 0, nullptr);
			break;
		case IDCMP_RAWKEY: IN_RawKey(m); break;
		case IDCMP_EXTENDEDMOUSE:
			if ((m.Code & IMSGCODE_INTUIWHEELDATA) && m.IAddress) {
				int16_t vertical = static_cast<const IntuiWheelData *>(m.IAddress)->WheelY;
				int key = vertical > 0 ? K_MWHEELDOWN : vertical < 0 ? K_MWHEELUP : 0;
				if (key) {
					IN_QueueKey(key, true);
					IN_QueueKey(key, false);
				}
			}
			break;
		case IDCMP_ACTIVEWINDOW:
			in.unfocused = false;
			IN_ActivateMouse();
			break;
		case IDCMP_INACTIVEWINDOW:
			in.unfocused = true;
			IN_DeactivateMouse();
			break;
		default: break;
		}
	}
}

void IN_Frame()
{
	IN_ActivateMouse();
	IN_ProcessEvents();
	IN_FollowGrab();
}
