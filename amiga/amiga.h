// Stand-in for the operating-system interfaces the engine was written
// against (exec memory, the timer device), implemented on Linux. Only what
// the engine uses is here; the engine's platform layer is the only caller.
#pragma once

#include <cstddef>
#include <cstdint>

// [SECTION] exec: memory ------------------------------------------------------

constexpr uint32_t MEMF_ANY = 0;
constexpr uint32_t MEMF_CHIP = 1u << 1;
constexpr uint32_t MEMF_CLEAR = 1u << 16;
constexpr uint32_t MEMF_EXECUTABLE = 1u << 4;

// Memory that remembers its size in front of the block. MEMF_EXECUTABLE
// blocks are mapped pages that start writable; AmigaProtectExecutable turns
// them read/execute once code is written (with the instruction cache flushed).
void *AllocVec(uint32_t byteSize, uint32_t attributes);
void FreeVec(void *memory);
bool AmigaProtectExecutable(void *memory, uint32_t byteSize);
void AmigaFlushInstructionCache(void *memory, uint32_t byteSize);

// [SECTION] timer.device ------------------------------------------------------

struct TimeVal {
	uint32_t Seconds;
	uint32_t Microseconds;
};

// The system time (monotonic here) and the subtraction dest -= src.
void TimerGetSysTime(TimeVal *dest);
void TimerSubTime(TimeVal *dest, const TimeVal *src);

// [SECTION] intuition: screens, windows and their input messages -----------------

// One input message of a window. Class is the event kind (IDCMP_ below);
// Code the key or button; the mouse position is relative to the window.
// The wheel data an extended-mouse message points to (IAddress): the
// vertical value is the signed word at byte offset 6.
struct IntuiWheelData {
	uint16_t Version;
	uint16_t Reserved;
	int16_t WheelX;
	int16_t WheelY;
};
static_assert(sizeof(IntuiWheelData) == 8 && offsetof(IntuiWheelData, WheelY) == 6, "the wheel record");

struct IntuiMessage {
	uint32_t Class;
	uint16_t Code;
	uint16_t Qualifier;
	int16_t MouseX, MouseY;
	uint32_t Seconds, Micros;
	// Extended mouse messages: IAddress points at the message's own wheel
	// record once taken from a port (messages are copied, so the port
	// points the copy at itself).
	const void *IAddress;
	IntuiWheelData wheel;
};

constexpr uint32_t IDCMP_MOUSEBUTTONS = 0x00000008;
constexpr uint32_t IDCMP_MOUSEMOVE = 0x00000010;
constexpr uint32_t IDCMP_RAWKEY = 0x00000400;
constexpr uint32_t IDCMP_ACTIVEWINDOW = 0x00040000;
constexpr uint32_t IDCMP_INACTIVEWINDOW = 0x00080000;
constexpr uint32_t IDCMP_EXTENDEDMOUSE = 0x08000000;

// Codes of the messages: a key or button going up has 0x80 added.
constexpr uint16_t IECODE_UP_PREFIX = 0x80;
constexpr uint16_t IECODE_LBUTTON = 0x68;
constexpr uint16_t IECODE_RBUTTON = 0x69;
constexpr uint16_t IECODE_MBUTTON = 0x6A;
// An extended mouse message carrying wheel data.
constexpr uint16_t IMSGCODE_INTUIWHEELDATA = 0x8000;

// Qualifier bits of raw keys.
constexpr uint16_t IEQUALIFIER_LSHIFT = 0x0001;
constexpr uint16_t IEQUALIFIER_RSHIFT = 0x0002;
constexpr uint16_t IEQUALIFIER_CAPSLOCK = 0x0004;
constexpr uint16_t IEQUALIFIER_CONTROL = 0x0008;
constexpr uint16_t IEQUALIFIER_LALT = 0x0010;
constexpr uint16_t IEQUALIFIER_RALT = 0x0020;

// A message port: a queue of a window's input messages. Messages are
// copied in and out, so a reader never holds one past the next GetMsg.
constexpr int MSGPORT_QUEUE = 256;
struct MsgPort {
	IntuiMessage queue[MSGPORT_QUEUE];
	int head, count;
	int dropped;  // messages lost to a full queue
	// Refills the queue from the window system before a read (none: nothing).
	void (*pump)(MsgPort *port, void *data);
	void *pumpData;
};

// Queues a message; a full queue drops the oldest (the newest input counts).
void PutMsg(MsgPort *port, const IntuiMessage *message);
// Takes the oldest message into *out; false when none is waiting.
bool GetMsg(MsgPort *port, IntuiMessage *out);

struct Screen {
	char name[32];
	int Width, Height;
	int locks;
	bool open;
};

// The public screen `name` ("Workbench": the desktop), none for another
// name. The size is the display's when there is one, else 1024x768.
Screen *LockPubScreen(const char *name);
void UnlockPubScreen(const char *name, Screen *screen);
// Closes the desktop screen (a full-screen game wants the whole display).
bool CloseWorkBench();
bool OpenWorkBench();

struct Window {
	char title[256];
	char screenTitle[256];
	uint32_t idcmpFlags;     // the input the window reports
	MsgPort *UserPort;
	const uint16_t *pointer; // pointer image, none for the system's pointer
	int pointerWidth, pointerHeight;
	int regrabs;             // pointer re-grabs asked so far
	unsigned long systemId;  // the window system's name of it (0: none)
	// Back-end hooks (none: bookkeeping only).
	void (*onTitles)(Window *window);
	void (*onPointer)(Window *window);
	void (*onRegrab)(Window *window);
	void *backEndData;
};

// Window attribute tags: the user-tag base plus a number.
constexpr uint32_t WA_TagBase = 0x80000000u;
constexpr uint32_t WA_GrabFocus = WA_TagBase + 167;

// Window and screen titles; a null title keeps the old one.
void SetWindowTitles(Window *window, const char *windowTitle, const char *screenTitle);
void ModifyIDCMP(Window *window, uint32_t flags);
// A pointer image of width x height words (none: the system pointer).
void SetPointer(Window *window, const uint16_t *image, int height, int width, int xOffset, int yOffset);
// Sets one attribute (tag, value); only WA_GrabFocus is known.
void SetWindowAttr(Window *window, uint32_t tag, uint32_t value);
// The clipboard's text (clipboard.device unit 0): a malloc'd copy the
// caller frees, or none. The window back end supplies it while a window
// system is there (the X selection); headless there is no clipboard.
char *ReadClipboardText();
void IntuitionSetClipboardReader(char *(*reader)());
// The display's size as the GL back end found it (0, 0: none, 1024x768).
void IntuitionSetDesktopSize(int width, int height);

// [SECTION] libraries and keymap.library -------------------------------------------

// An opened library and one of its interfaces. Only "keymap.library" is
// known here; its "main" interface, version 1, maps raw keys.
struct Library {
	char name[32];
	int version;
	int openCount;
};
struct Interface {
	Library *library;
	char name[16];
	int version;
	int refs;
};
Library *OpenLibrary(const char *name, uint32_t version);
void CloseLibrary(Library *library);
Interface *GetInterface(Library *library, const char *name, uint32_t version, const void *tags);
void DropInterface(Interface *iface);
// A test may make the keymap library unavailable (as when it is missing).
void AmigaSetKeymapAvailable(bool available);

constexpr uint8_t IECLASS_RAWKEY = 0x01;
struct InputEvent {
	InputEvent *ie_NextEvent;
	uint8_t ie_Class;
	uint8_t ie_SubClass;
	uint16_t ie_Code;
	uint16_t ie_Qualifier;
	const void *ie_EventAddress;
};
struct KeyMap;

// The characters of a raw key under its qualifiers, with a US layout:
// shift for the upper row of each key, caps lock for letters, control
// for the control codes of letters and a few signs. A key going up gives
// nothing. Answers the number of characters written (at most length), or
// -1 when the buffer is too small. The keymap argument is ignored (none
// means the default keymap).
int MapRawKey(Interface *keymap, const InputEvent *event, char *buffer, int length, const KeyMap *map);
