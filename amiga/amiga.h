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
struct IntuiMessage {
	uint32_t Class;
	uint16_t Code;
	uint16_t Qualifier;
	int16_t MouseX, MouseY;
	uint32_t Seconds, Micros;
};

constexpr uint32_t IDCMP_MOUSEBUTTONS = 0x00000008;
constexpr uint32_t IDCMP_MOUSEMOVE = 0x00000010;
constexpr uint32_t IDCMP_RAWKEY = 0x00000400;
constexpr uint32_t IDCMP_ACTIVEWINDOW = 0x00040000;
constexpr uint32_t IDCMP_INACTIVEWINDOW = 0x00080000;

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
// The display's size as the GL back end found it (0, 0: none, 1024x768).
void IntuitionSetDesktopSize(int width, int height);
