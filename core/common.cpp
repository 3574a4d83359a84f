// Engine core: start-up, the frame loop, errors and printing, the event
// queue with its journal and command pipe, and zone and hunk memory.
//
// Start-up, the frame loop and error recovery drive the network layer and the
// virtual machine directly, and the server, client, input, sound and bot
// library through the seam of core/hooks.h, whose stand-ins live here.
//
// Sections: [SECTION] STATE, HOOKS, PRINTING, ERRORS, EVENTS, JOURNAL, PIPE, ZONE,
// HUNK, FIELDS, STARTUP, FRAME, SHUTDOWN.
#include "core/core_local.h"
#include "core/hooks.h"

#include "net/net.h"
#include "vm/vm.h"

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>

// [SECTION] STATE ---------------------------------------------------------------

jmp_buf abortframe;
// Set near the end of Com_Init. Until then Com_WriteConfiguration and Com_GameRestart return at
// once, so a half-registered set of variables cannot overwrite the saved configuration.
bool com_fullyInitialized;
bool com_gameRestarting;
// True from the start of Com_Error to just before its longjmp. A further Com_Error in that window
// goes straight to Sys_Error, and Com_Quit_f skips the shutdown hooks.
bool com_errorEntered;
// The time Com_EventLoop returned for this frame, not a fresh clock reading; while a journal is
// replayed it comes from the file.
int com_frameTime;
int com_frameNumber;
// Milliseconds for the com_speeds report: time_game is taken out of the server's share, the other
// two out of the client's.
int time_game, time_frontend, time_backend;
int c_traces, c_brush_traces, c_patch_traces, c_pointcontents;
// Static storage, so the text outlives the longjmp and is still there for the "recursive error"
// message.
char com_errorMessage[MAXPRINTMSG];

// Null until Com_Init registers them. Code that can run earlier, such as Com_DPrintf,
// Com_LogfileMode and Com_Error, tests the pointer first; the frame code does not.
ConsoleVariable *com_dedicated, *com_developer, *com_sv_running, *com_cl_running, *com_timescale,
	*com_fixedtime, *com_cameraMode, *com_maxfps, *com_busyWait, *com_speeds, *com_showtrace,
	*com_timedemo, *com_buildScript, *com_ansiColor, *com_basegame, *com_standalone, *com_logfile,
	*com_altivec, *com_unfocused, *com_minimized, *com_maxfpsUnfocused, *com_maxfpsMinimized,
	*com_pipefile, *com_introplayed, *com_homepath;

constexpr int MAX_CONSOLE_LINES = 32;

// Start-up and the frame loop's own state.
static struct ComState {
	// 0 is off, 1 records events, 2 replays them. Null before Com_InitJournaling.
	ConsoleVariable *journal;
	ConsoleVariable *errorMessageVar;
	ConsoleVariable *abnormalExit;
	// The command line split at its '+' commands.
	int numConsoleLines;
	// Pointers into the caller's command line, which Com_ParseCommandLine cuts up in place: that
	// buffer must be writable and outlive start-up.
	char *consoleLines[MAX_CONSOLE_LINES];
	// The event clock: the last time handed out and the step that keeps it
	// from going backwards.
	int lastTime;
	// Milliseconds carried over from earlier frames by Com_FrameMsecLimit, positive when the
	// frames ran long.
	int bias;
} coms;

// [SECTION] HOOKS ---------------------------------------------------------------
// The core's stand-ins for the subsystems above it: what a process without a
// server, a client, sound or a bot library does when the core calls them.

namespace {

void Com_NoServerFrame(int) {}
void Com_NoServerShutdown(const char *) {}
// Used as the frame length of a dedicated process, so without a server it runs 20 frames a second.
int Com_NoServerFrameMsec() { return 50; }
// Com_RunFrame sleeps for the smaller of this and the time left in the frame, so a large value
// leaves the frame limit in charge.
int Com_NoServerQueuedPackets() { return 1000; }
void Com_NoPacketEvent(const NetAddress &, msg_t *) {}
bool Com_NoGameCommand() { return false; }
void Com_Nothing() {}
void Com_NoHunkUsers(bool) {}
void Com_NoClientShutdown(const char *, bool, bool) {}
void Com_NoDisconnect(bool) {}
void Com_NoKeyEvent(int, bool, unsigned) {}
void Com_NoCharEvent(int) {}
void Com_NoMotionEvent(int, int, int) {}
void Com_NoConsolePrint(const char *) {}
void Com_NoBindings(FileHandle) {}
void Com_NoKeynames(MatchCallback) {}
int Com_NoConnection() { return 0; }
void Com_NoDebugPolygons(DebugPolygonFunc) {}

// Without a client no one takes a command the engine does not know.
void Com_UnknownCommand(const char *)
{
	const char *cmd = Cmd_Argv(0);
	// Names with a leading '-' are dropped without a message.
	if (cmd[0] == '-')
		return;
	Com_Printf("Unknown command \"%s^7\"\n", cmd);
}

// The entries are matched to the members of EngineHooks by position. Several share a signature,
// for example Com_NoServerFrame serves both the server and the client table, so two entries in the
// wrong order can still compile.
constexpr EngineHooks com_standInHooks = {
	{Com_Nothing, Com_NoServerFrame, Com_NoServerShutdown, Com_NoServerFrameMsec, Com_NoServerQueuedPackets,
		Com_NoPacketEvent, Com_Nothing, Com_NoGameCommand},
	{Com_Nothing, Com_NoHunkUsers, Com_NoServerFrame, Com_NoClientShutdown, Com_NoDisconnect, Com_Nothing,
		Com_Nothing, Com_Nothing, Com_Nothing, Com_NoKeyEvent, Com_NoCharEvent, Com_NoMotionEvent, Com_NoMotionEvent,
		Com_NoPacketEvent, Com_NoConsolePrint, Com_Nothing, Com_NoBindings, Com_NoKeynames, Com_NoGameCommand,
		Com_NoGameCommand, Com_UnknownCommand, Com_NoConnection},
	{Com_Nothing, Com_Nothing, Com_Nothing},
	{Com_Nothing},
	{Com_NoDebugPolygons},
};

} // namespace

// Filled from the start, so the core calls its hooks without null checks even before a subsystem
// has installed its own.
EngineHooks com_hooks = com_standInHooks;

void Com_ResetHooks()
{
	com_hooks = com_standInHooks;
}

// [SECTION] PRINTING ------------------------------------------------------------

// Printing's own state: the redirect and the console log file.
static struct PrintState {
	// Owned by the caller of Com_BeginRedirect and written to until Com_EndRedirect, so it must
	// stay valid that long.
	char *rdBuffer;
	int rdBufferSize;
	RedirectFlush rdFlush;
	FileHandle logfile;
	bool openingLog;   // while the log file is being opened
} prints;

// Redirects do not nest: a new one takes the place of the last. A refused call leaves the current
// state as it was.
void Com_BeginRedirect(char *buffer, int buffersize, RedirectFlush flush)
{
	// A buffer without room for one character besides its terminator could
	// never take any text.
	if (!buffer || buffersize < 2 || !flush)
		return;
	prints.rdBuffer = buffer;
	prints.rdBufferSize = buffersize;
	prints.rdFlush = flush;
	*prints.rdBuffer = 0;
}

// Hands over what is left, even an empty string, and may be called with no redirect active. The
// redirect is still set while the flush routine runs, so anything that routine prints goes into
// the buffer rather than to the console.
void Com_EndRedirect()
{
	if (prints.rdFlush)
		prints.rdFlush(prints.rdBuffer);
	prints.rdBuffer = nullptr;
	prints.rdBufferSize = 0;
	prints.rdFlush = nullptr;
}

// Appends to the redirect buffer. Text longer than the buffer is passed on
// in buffer-sized pieces through the flush routine, so nothing is lost.
static void Com_RedirectPrint(const char *msg)
{
	// One byte is kept for the terminator. With a buffer of 8 the room is 7: a 10-character
	// message to an empty buffer first flushes the empty string, stores 7 characters, flushes
	// those, and leaves the last 3 waiting.
	size_t room = size_t(prints.rdBufferSize) - 1;
	size_t remaining = strlen(msg);
	do {
		size_t held = strlen(prints.rdBuffer);
		if (held + remaining > room) {
			prints.rdFlush(prints.rdBuffer);
			*prints.rdBuffer = 0;
			held = 0;
		}
		size_t take = remaining < room ? remaining : room;
		memcpy(prints.rdBuffer + held, msg, take);
		prints.rdBuffer[held + take] = 0;
		msg += take;
		remaining -= take;
	} while (remaining > 0);
}

// The variable's value; before the start-up registers it, a value set on
// the command line counts too, so the configuration scripts' output is
// logged. (The file system needs the variables, so they exist once it is up.)
static int Com_LogfileMode()
{
	if (com_logfile)
		return com_logfile->integer;
	if (!FS_Initialized())
		return 0;
	return Cvar_VariableIntegerValue("logfile");
}

// Opens the log on the first message that finds the mode set and the file system up. The
// Com_Printf calls inside come back into this function: openingLog stops them from opening the
// file again, and as the handle is already set, the "logfile opened" line lands ahead of the
// message that caused the opening.
static void Com_WriteLogFile(const char *msg)
{
	int mode = Com_LogfileMode();
	if (!mode)
		return;
	if (!prints.logfile && FS_Initialized() && !prints.openingLog) {
		prints.openingLog = true;
		time_t now = time(nullptr);
		struct tm local;
		localtime_r(&now, &local);
		char stamp[64];
		// asctime_r needs at least 26 bytes and ends its text with a newline, so a blank line
		// follows the heading in the log.
		asctime_r(&local, stamp);
		prints.logfile = FS_FOpenFileWrite("drconsole.log");
		if (prints.logfile) {
			Com_Printf("logfile opened on %s\n", stamp);
			if (mode > 1)
				FS_ForceFlush(prints.logfile);
		} else {
			Com_Printf("Opening drconsole.log failed!\n");
			// Turns logging off, so that later messages do not each try the opening again.
			Cvar_SetValue("logfile", 0);
		}
		prints.openingLog = false;
	}
	// Tested again because the handle can still be set when the file system is down.
	if (prints.logfile && FS_Initialized())
		FS_Write(msg, int(strlen(msg)), prints.logfile);
}

// Formats into a fixed buffer, cutting text beyond MAXPRINTMSG - 1 characters. While a redirect is
// active the message goes to its buffer alone and reaches neither the console nor the log.
void Com_Printf(const char *fmt, ...)
{
	char msg[MAXPRINTMSG];
	va_list argptr;
	va_start(argptr, fmt);
	vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);

	if (prints.rdBuffer) {
		Com_RedirectPrint(msg);
		return;
	}
	com_hooks.client.consolePrint(msg);
	Sys_Print(msg);
	Com_WriteLogFile(msg);
}

void Com_DPrintf(const char *fmt, ...)
{
	// The variable does not exist early in start-up; developer messages from that time are
	// discarded.
	if (!com_developer || !com_developer->integer)
		return;
	char msg[MAXPRINTMSG];
	va_list argptr;
	va_start(argptr, fmt);
	vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	// The finished text travels as an argument, so a percent sign in it is not read as a format
	// again.
	Com_Printf("%s", msg);
}

// [SECTION] ERRORS --------------------------------------------------------------

// Errors in quick succession, which turn a loop of drops into a fatal error.
static struct ErrorState {
	int lastErrorTime;
	int errorCount;
} errors;

// The abandon steps of the loads under way, innermost last.
static struct {
	// A fixed stack: entries below depth belong to loads that have begun and not yet ended.
	void (*abandon[COM_MAX_LOADS])();
	int depth;
} loads;

// Registers what to undo if an error cuts the load short. Each call is paired with Com_EndLoad on
// success. The step takes no arguments, so it must find what to release in state that outlives the
// load's own stack frame.
void Com_BeginLoad(void (*abandon)())
{
	if (loads.depth >= COM_MAX_LOADS)
		Com_Error(ErrorFatal, "Com_BeginLoad: loads nested too deep");
	loads.abandon[loads.depth++] = abandon;
}

// Forgets the innermost step without running it, so loads must end in the reverse order of their
// beginning. A call with none under way is ignored.
void Com_EndLoad()
{
	if (loads.depth > 0)
		loads.depth--;
}

// Each step is forgotten before it runs, so one that fails is not run again.
void Com_AbandonLoads()
{
	while (loads.depth > 0) {
		void (*abandon)() = loads.abandon[--loads.depth];
		abandon();
	}
}

// Does not return to its caller: a recoverable level unwinds to the setjmp in Com_Init or
// Com_Frame, the others end in Sys_Error. A longjmp runs no destructors, so code that may raise an
// error must not rely on them; Com_BeginLoad exists for such cleanup.
void Com_Error(int level, const char *fmt, ...)
{
	// Tested before the new text is formatted, so com_errorMessage still holds the earlier error.
	if (com_errorEntered)
		Sys_Error("recursive error after: %s", com_errorMessage);
	com_errorEntered = true;

	Cvar_Set("com_errorCode", va("%i", level));

	// A build script cannot carry on after a drop, so here each level becomes fatal. com_errorCode
	// above keeps the level that was asked for.
	if (com_buildScript && com_buildScript->integer)
		level = ErrorFatal;

	int now = Sys_Milliseconds();
	// The gap is measured from the previous error. After one isolated error the count is 0;
	// further errors less than 100 ms apart make it 1, 2, 3 and 4, so the fifth in a row is fatal.
	if (now - errors.lastErrorTime < 100) {
		if (++errors.errorCount > 3)
			level = ErrorFatal;
	} else {
		errors.errorCount = 0;
	}
	errors.lastErrorTime = now;

	va_list argptr;
	va_start(argptr, fmt);
	vsnprintf(com_errorMessage, sizeof(com_errorMessage), fmt, argptr);
	va_end(argptr);

	// A plain disconnect leaves the com_errorMessage variable untouched.
	if (level != ErrorDisconnect)
		Cvar_Set("com_errorMessage", com_errorMessage);

	// Runs before the hooks tear down the server and client, and before the jump, after which the
	// interrupted loads get no chance to clean up themselves.
	Com_AbandonLoads();

	if (level == ErrorServerDisconnect || level == ErrorDisconnect || level == ErrorDrop) {
		if (level == ErrorDrop)
			Com_Printf("********************\nERROR: %s\n********************\n", com_errorMessage);
		else if (level == ErrorServerDisconnect)
			Com_Printf("%s\n", com_errorMessage);  // the server's reason, for the user
		// The Start and Done calls bracket the shutdown hooks here, in the fatal branch and in
		// Com_Quit_f; new teardown steps that may unload virtual machines belong between them.
		VM_Forced_Unload_Start();
		com_hooks.server.shutdown(level == ErrorDrop ? va("Server crashed: %s", com_errorMessage) : "Server disconnected");
		com_hooks.client.disconnect(true);
		com_hooks.client.flushMemory();
		VM_Forced_Unload_Done();
	} else {
		VM_Forced_Unload_Start();
		com_hooks.client.shutdown(va("Client fatal crashed: %s", com_errorMessage), true, true);
		com_hooks.server.shutdown(va("Server fatal crashed: %s", com_errorMessage));
		VM_Forced_Unload_Done();
		// Closes the log, journal and pipe while the process can still do so; Sys_Error comes last
		// as it ends the run.
		Com_Shutdown();
		Sys_Error("%s", com_errorMessage);
	}

	FS_PureServerSetLoadedPaks("", "");
	// Cleared only now, so an error raised by one of the steps above counts as recursive instead
	// of starting this sequence again.
	com_errorEntered = false;
	longjmp(abortframe, -1);
}

// Ends a run of quick errors: the next one within 100 ms counts as the first again.
void Com_ResetErrorCount()
{
	errors.errorCount = 0;
}

// Developer commands that raise errors on purpose.
static void Com_Error_f()
{
	if (Cmd_Argc() > 1)
		Com_Error(ErrorDrop, "Testing drop error");
	else
		Com_Error(ErrorFatal, "Testing fatal error");
}

static void Com_Crash_f()
{
	raise(SIGSEGV);
}

static void Com_Freeze_f()
{
	if (Cmd_Argc() != 2) {
		Com_Printf("freeze <seconds>\n");
		return;
	}
	float s = float(atof(Cmd_Argv(1)));
	int start = Com_Milliseconds();
	// Com_Milliseconds moves arriving events to the pushed queue while this spins, so input from
	// the freeze is handled afterwards.
	while ((Com_Milliseconds() - start) * 0.001f <= s) {
	}
}

// [SECTION] EVENTS --------------------------------------------------------------

constexpr int MAX_QUEUED_EVENTS = 256;
// Both sizes must stay powers of two, because slots are found by masking: counter 260 in the
// 256-entry queue gives 260 & 255, slot 4.
constexpr int MAX_PUSHED_EVENTS = 1024;

// The event loop's own state: the platform's queue, the pushed events and
// the journal's files.
static struct EventState {
	SysEvent queue[MAX_QUEUED_EVENTS];
	// Running counts, not slots: head is the next to write, tail the next to read, and head - tail
	// is the number waiting.
	unsigned head, tail;
	SysEvent pushed[MAX_PUSHED_EVENTS];
	// Counters of the same kind. Com_Milliseconds fills this queue and Com_GetEvent empties it
	// before asking for new events.
	unsigned pushedHead, pushedTail;
	bool printedWarning;   // the pushed queue's overflow, told once
	FileHandle journalFile;
	FileHandle journalDataFile;
} events;

// A key release that must not be lost when the queue overflows: dropping it
// while its press was dispatched would leave the key held for good.
static bool Com_IsKeyRelease(const SysEvent &ev)
{
	return ev.evType == SE_KEY && ev.evValue2 == 0;
}

// Takes over ptr, which must be null or zone memory: it is released with Z_Free after dispatch, or
// here if the event is dropped. A time of 0 stands for now.
void Com_QueueEvent(int time, SysEventType type, int value, int value2, int ptrLength, void *ptr)
{
	if (events.head - events.tail >= MAX_QUEUED_EVENTS) {
		Com_Printf("Com_QueueEvent: overflow\n");
		// Drop the oldest event that is not a key release; when every queued
		// event is a release, the oldest one goes.
		unsigned victim = events.tail;
		// Searches from the oldest to the newest, so the first hit is the oldest event that may
		// go.
		for (unsigned i = events.tail; i != events.head; i++) {
			if (!Com_IsKeyRelease(events.queue[i & (MAX_QUEUED_EVENTS - 1)])) {
				victim = i;
				break;
			}
		}
		SysEvent *dropped = &events.queue[victim & (MAX_QUEUED_EVENTS - 1)];
		if (dropped->evPtr)
			Z_Free(dropped->evPtr);
		// Closes the gap while keeping the order. With tail 10 and victim 12, slot 12 takes event
		// 11, slot 11 takes event 10, and the tail moves to 11.
		for (unsigned i = victim; i != events.tail; i--)
			events.queue[i & (MAX_QUEUED_EVENTS - 1)] = events.queue[(i - 1) & (MAX_QUEUED_EVENTS - 1)];
		events.tail++;
	}
	SysEvent *ev = &events.queue[events.head & (MAX_QUEUED_EVENTS - 1)];
	events.head++;
	if (time == 0)
		time = Sys_Milliseconds();
	ev->evTime = time;
	ev->evType = type;
	ev->evValue = value;
	ev->evValue2 = value2;
	ev->evPtrLength = ptrLength;
	ev->evPtr = ptr;
}

// Hands out queued events first and polls the console only when the queue is empty. With nothing
// left it returns an empty event carrying the current time, the sign for Com_EventLoop and
// Com_Milliseconds to stop.
static SysEvent Com_GetSystemEvent()
{
	if (events.head > events.tail)
		return events.queue[(events.tail++) & (MAX_QUEUED_EVENTS - 1)];

	char *s = Sys_ConsoleInput();
	if (s) {
		// The length counts the terminator. The text is copied to the zone because the event's
		// data is later given to Z_Free.
		int len = int(strlen(s)) + 1;
		char *b = static_cast<char *>(Z_Malloc(len));
		memcpy(b, s, size_t(len));
		Com_QueueEvent(0, SE_CONSOLE, 0, 0, len, b);
	}
	if (events.head > events.tail)
		return events.queue[(events.tail++) & (MAX_QUEUED_EVENTS - 1)];

	SysEvent ev = {};
	ev.evTime = Sys_Milliseconds();
	return ev;
}

// [SECTION] JOURNAL -------------------------------------------------------------
// Journal records are six little-endian 32-bit words (time, type, value,
// value2, data length, a zero where the data pointer was), then the data.

constexpr int JOURNAL_RECORD = 24;
// Largest data a replayed record may carry: console lines are far shorter.
constexpr int MAX_JOURNAL_DATA = 65536;

// The single source of fresh events. Mode 2 takes them from the file and does not ask the
// platform; mode 1 writes down each one as it is fetched. Com_EventLoop and Com_Milliseconds both
// draw from here, so a replay stays in step only if they are called in the same sequence as in the
// recording.
static SysEvent Com_GetRealEvent()
{
	SysEvent ev;
	if (coms.journal && coms.journal->integer == 2) {
		byte rec[JOURNAL_RECORD];
		// A short read is fatal, and that includes the end of the file: a replay that uses up its
		// journal stops here.
		if (FS_Read(rec, JOURNAL_RECORD, events.journalFile) != JOURNAL_RECORD)
			Com_Error(ErrorFatal, "Error reading from journal file");
		ev = {};
		ev.evTime = int32_t(Com_ReadLE32(rec));
		ev.evType = SysEventType(Com_ReadLE32(rec + 4));
		ev.evValue = int32_t(Com_ReadLE32(rec + 8));
		ev.evValue2 = int32_t(Com_ReadLE32(rec + 12));
		ev.evPtrLength = int32_t(Com_ReadLE32(rec + 16));
		// Checked before the allocation, so a damaged length cannot ask for a negative or huge
		// block.
		if (ev.evPtrLength < 0 || ev.evPtrLength > MAX_JOURNAL_DATA)
			Com_Error(ErrorFatal, "Error reading from journal file");
		if (ev.evPtrLength) {
			ev.evPtr = Z_Malloc(ev.evPtrLength);
			if (FS_Read(ev.evPtr, ev.evPtrLength, events.journalFile) != ev.evPtrLength)
				Com_Error(ErrorFatal, "Error reading from journal file");
			// Console text is handed on as a C string: keep it terminated.
			if (ev.evType == SE_CONSOLE)
				static_cast<char *>(ev.evPtr)[ev.evPtrLength - 1] = 0;
		}
		return ev;
	}

	ev = Com_GetSystemEvent();
	if (coms.journal && coms.journal->integer == 1) {
		byte rec[JOURNAL_RECORD];
		// Written byte by byte in a fixed order, so a journal can be replayed on a machine with
		// another byte order.
		Com_WriteLE32(rec, uint32_t(ev.evTime));
		Com_WriteLE32(rec + 4, uint32_t(ev.evType));
		Com_WriteLE32(rec + 8, uint32_t(ev.evValue));
		Com_WriteLE32(rec + 12, uint32_t(ev.evValue2));
		Com_WriteLE32(rec + 16, uint32_t(ev.evPtrLength));
		// An address means nothing in another run; the replay takes its data from the bytes after
		// the record.
		Com_WriteLE32(rec + 20, 0);
		if (FS_Write(rec, JOURNAL_RECORD, events.journalFile) != JOURNAL_RECORD)
			Com_Error(ErrorFatal, "Error writing to journal file");
		if (ev.evPtrLength && FS_Write(ev.evPtr, ev.evPtrLength, events.journalFile) != ev.evPtrLength)
			Com_Error(ErrorFatal, "Error writing to journal file");
	}
	return ev;
}

// Resets the counters and frees no event data, so it belongs before the first push, where Com_Init
// calls it.
void Com_InitPushEvent()
{
	memset(events.pushed, 0, sizeof(events.pushed));
	events.pushedHead = 0;
	events.pushedTail = 0;
}

// When the queue is full, the slot to write is also the oldest one: head 1029 and tail 5 both mask
// to slot 5. The old event's data is freed, the slot reused and the tail moved on, so the newest
// events are kept.
static void Com_PushEvent(const SysEvent *event)
{
	SysEvent *ev = &events.pushed[events.pushedHead & (MAX_PUSHED_EVENTS - 1)];
	if (events.pushedHead - events.pushedTail >= MAX_PUSHED_EVENTS) {
		if (!events.printedWarning) {
			events.printedWarning = true;
			Com_Printf("WARNING: Com_PushEvent overflow\n");
		}
		if (ev->evPtr)
			Z_Free(ev->evPtr);
		events.pushedTail++;
	} else {
		// There was room again, so the next overflow is worth another warning.
		events.printedWarning = false;
	}
	*ev = *event;
	events.pushedHead++;
}

// Pushed events were fetched earlier than anything still waiting in the platform's queue, so
// taking them first keeps the order of arrival.
SysEvent Com_GetEvent()
{
	if (events.pushedHead > events.pushedTail)
		return events.pushed[(events.pushedTail++) & (MAX_PUSHED_EVENTS - 1)];
	return Com_GetRealEvent();
}

// Reads the time through the event stream, so that a recording captures it and a replay returns
// the same value. This has a side effect: each pending event on the way is moved to the pushed
// queue, and the time is that of the empty event that ends the stream.
int Com_Milliseconds()
{
	SysEvent ev;
	do {
		ev = Com_GetRealEvent();
		if (ev.evType != SE_NONE)
			Com_PushEvent(&ev);
	} while (ev.evType != SE_NONE);
	return ev.evTime;
}

// Must follow FS_InitFilesystem, as it opens files. Both files are needed; with one missing,
// journaling is switched off.
static void Com_InitJournaling()
{
	Com_StartupVariable("journal");
	coms.journal = Cvar_Get("journal", "0", CVAR_INIT);
	if (!coms.journal->integer)
		return;
	if (coms.journal->integer == 1) {
		Com_Printf("Journaling events\n");
		events.journalFile = FS_FOpenFileWrite("journal.dat");
		events.journalDataFile = FS_FOpenFileWrite("journaldata.dat");
	} else if (coms.journal->integer == 2) {
		Com_Printf("Replaying journaled events\n");
		FS_FOpenFileRead("journal.dat", &events.journalFile, true);
		FS_FOpenFileRead("journaldata.dat", &events.journalDataFile, true);
	}
	if (!events.journalFile || !events.journalDataFile) {
		// Any other non-zero value, such as 3, opens nothing and ends up here as well.
		Cvar_Set("journal", "0");
		events.journalFile = 0;
		events.journalDataFile = 0;
		Com_Printf("Couldn't open journal files\n");
	}
}

// Answers 0 when journaling is off or not yet set up, so callers need no test of the mode first.
FileHandle Com_JournalDataFile()
{
	return coms.journal && coms.journal->integer ? events.journalDataFile : 0;
}

int Com_JournalMode()
{
	return coms.journal ? coms.journal->integer : 0;
}

void Com_RunAndTimeServerPacket(const NetAddress &from, msg_t *msg)
{
	int t1 = 0;
	if (com_speeds && com_speeds->integer == 3)
		t1 = Sys_Milliseconds();
	com_hooks.server.packetEvent(from, msg);
	if (com_speeds && com_speeds->integer == 3)
		Com_Printf("SV_PacketEvent time: %i\n", Sys_Milliseconds() - t1);
}

// Dispatches events until the empty one arrives and returns its time, which Com_RunFrame takes as
// the frame's time. Loopback packets are delivered at that point, after the input that was
// waiting.
int Com_EventLoop()
{
	for (;;) {
		SysEvent ev = Com_GetEvent();
		switch (ev.evType) {
		case SE_NONE:
			NET_DeliverLoopback();
			return ev.evTime;
		case SE_KEY:
			// A non-zero second value is a press, zero a release.
			com_hooks.client.keyEvent(ev.evValue, ev.evValue2 != 0, unsigned(ev.evTime));
			break;
		case SE_CHAR:
			com_hooks.client.charEvent(ev.evValue);
			break;
		case SE_MOUSE:
			com_hooks.client.mouseEvent(ev.evValue, ev.evValue2, ev.evTime);
			break;
		case SE_JOYSTICK_AXIS:
			com_hooks.client.joystickEvent(ev.evValue, ev.evValue2, ev.evTime);
			break;
		case SE_CONSOLE:
			if (ev.evPtr) {
				// Text is only queued here; the next Cbuf_Execute runs it. The added newline keeps
				// it apart from whatever is queued after it.
				Cbuf_AddText(static_cast<char *>(ev.evPtr));
				Cbuf_AddText("\n");
			}
			break;
		default:
			// Event types read from a journal are not checked when loaded, so an unknown one is
			// caught here.
			Com_Error(ErrorFatal, "Com_EventLoop: bad event type %i", int(ev.evType));
		}
		// The loop owns the data and releases it once the event has been handled.
		if (ev.evPtr)
			Z_Free(ev.evPtr);
	}
}

// [SECTION] PIPE ----------------------------------------------------------------

static FileHandle pipefile;

// Reads what the pipe holds and passes on whole lines; an unfinished line stays in the buffer
// until a later frame brings the rest.
void Com_ReadFromPipe()
{
	// Both are static so that a partial line survives between calls; accu is the number of bytes
	// held.
	static char buf[1024];
	static int accu;
	if (!pipefile)
		return;
	int read;
	// Asks for one byte less than fits, leaving room for the terminator.
	while ((read = FS_Read(buf + accu, int(sizeof(buf)) - 1 - accu, pipefile)) > 0) {
		char *brk = nullptr;
		for (int i = accu; i < accu + read; ++i) {
			// A zero byte would end the string early and hide the text behind it, so it is treated
			// as a line break.
			if (buf[i] == '\0')
				buf[i] = '\n';
			// Ends up just behind the last break. Only the new bytes need searching, since held
			// text has no break left in it.
			if (buf[i] == '\n' || buf[i] == '\r')
				brk = &buf[i + 1];
		}
		buf[accu + read] = '\0';
		accu += read;
		if (brk) {
			// Cuts the buffer behind the last whole line for the call, then puts the character
			// back as the start of the remainder.
			char c = *brk;
			*brk = '\0';
			Cbuf_ExecuteText(EXEC_APPEND, buf);
			*brk = c;
			int taken = int(brk - buf);
			// The extra byte moves the terminator along. For "map a\nsa", 6 bytes are taken, "sa"
			// and its zero move to the front, and accu becomes 2.
			memmove(buf, brk, size_t(accu - taken + 1));
			accu -= taken;
		} else if (accu >= int(sizeof(buf)) - 1) {
			// A full buffer of 1023 bytes without a break is run as it is; otherwise the next read
			// would have no room and the pipe would stay stuck.
			Cbuf_ExecuteText(EXEC_APPEND, buf);
			accu = 0;
		}
	}
}

// [SECTION] ZONE ----------------------------------------------------------------

constexpr int ZONEID = 0x1d4a11;
// A leftover of this many bytes or fewer stays part of the allocated block instead of becoming a
// free block of its own.
constexpr int MINFRAGMENT = 64;

// Header in front of each zone block. Blocks lie end to end in memory and are also linked in a
// ring through the zone's blocklist, which Z_CheckZone verifies.
struct MemoryBlock {
	// The whole block: header, data, rounding and trailer.
	int size;
	// 0 marks a free block, which is why Z_TagMalloc refuses that tag.
	int tag;
	MemoryBlock *next, *prev;
	int id;
};

struct MemoryZone {
	int size;
	// Sum of the full sizes of allocated blocks, headers included.
	int used;
	// The ring's fixed end. It has no memory of its own and a non-zero tag, so it is neither
	// handed out nor merged.
	MemoryBlock blocklist;
	// Where the next search begins.
	MemoryBlock *rover;
};

// Blocks round to the pointer size, so headers stay aligned.
constexpr int ZONE_ALIGN = int(sizeof(void *));

// The two zones.
static struct ZoneState {
	// Null until created, either by the start-up or by the first allocation that needs one.
	MemoryZone *mainzone;
	MemoryZone *smallzone;
	int zoneTotal;
	int smallZoneTotal;
} zones;

// The allocation-failure switch of the tests: counts zone and hunk
// allocations and refuses the failAt-th one.
static struct {
	int failAt;   // 0: refuse none
	int count;    // allocations since the switch was last set
	char refusal[MAXPRINTMSG];  // the drop error of the last refusal
} allocTest;

// Counting starts afresh with this call: 3 lets two allocations through and refuses the third.
// Zero or a negative number switches the refusal off, while counting goes on.
void Com_FailNthAllocation(int n)
{
	allocTest.failAt = n > 0 ? n : 0;
	allocTest.count = 0;
	allocTest.refusal[0] = 0;
}

int Com_AllocationCount()
{
	return allocTest.count;
}

const char *Com_AllocationRefusal()
{
	return allocTest.refusal;
}

// Counts one allocation; when the switch refuses it (only once), drops with
// the message `fmt` forms, the one of that memory running out.
static void Com_CountAllocation(const char *fmt, ...) KVJW_PRINTF(1, 2);
// A refusal leaves through Com_Error, so callers count before they link a block or move a hunk
// level, and nothing is left half allocated.
static void Com_CountAllocation(const char *fmt, ...)
{
	// Stops at the top instead of overflowing.
	if (allocTest.count < INT_MAX)
		allocTest.count++;
	if (!allocTest.failAt || allocTest.count != allocTest.failAt)
		return;
	allocTest.failAt = 0;
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(allocTest.refusal, sizeof(allocTest.refusal), fmt, ap);
	va_end(ap);
	Com_Error(ErrorDrop, "%s", allocTest.refusal);
}

// Shared text dressed up as a zone block. Z_Free steps back by one header from the text, finds
// TAG_STATIC and leaves it alone, so the results of CopyString can be freed without knowing which
// kind they are. The text must directly follow the header.
struct StaticMemory {
	MemoryBlock b;
	char mem[4];
};

static StaticMemory emptystring = {{int(sizeof(StaticMemory)), TAG_STATIC, nullptr, nullptr, ZONEID}, {'\0', '\0', '\0', '\0'}};
// Indexed by digit, so the entries must stay in the order 0 to 9.
static StaticMemory numberstring[] = {
	{{int(sizeof(StaticMemory)), TAG_STATIC, nullptr, nullptr, ZONEID}, {'0', '\0', '\0', '\0'}},
	{{int(sizeof(StaticMemory)), TAG_STATIC, nullptr, nullptr, ZONEID}, {'1', '\0', '\0', '\0'}},
	{{int(sizeof(StaticMemory)), TAG_STATIC, nullptr, nullptr, ZONEID}, {'2', '\0', '\0', '\0'}},
	{{int(sizeof(StaticMemory)), TAG_STATIC, nullptr, nullptr, ZONEID}, {'3', '\0', '\0', '\0'}},
	{{int(sizeof(StaticMemory)), TAG_STATIC, nullptr, nullptr, ZONEID}, {'4', '\0', '\0', '\0'}},
	{{int(sizeof(StaticMemory)), TAG_STATIC, nullptr, nullptr, ZONEID}, {'5', '\0', '\0', '\0'}},
	{{int(sizeof(StaticMemory)), TAG_STATIC, nullptr, nullptr, ZONEID}, {'6', '\0', '\0', '\0'}},
	{{int(sizeof(StaticMemory)), TAG_STATIC, nullptr, nullptr, ZONEID}, {'7', '\0', '\0', '\0'}},
	{{int(sizeof(StaticMemory)), TAG_STATIC, nullptr, nullptr, ZONEID}, {'8', '\0', '\0', '\0'}},
	{{int(sizeof(StaticMemory)), TAG_STATIC, nullptr, nullptr, ZONEID}, {'9', '\0', '\0', '\0'}},
};

// Makes everything behind the zone header one free block, in a ring of two with the blocklist.
static void Z_ClearZone(MemoryZone *zone, int size)
{
	MemoryBlock *block = reinterpret_cast<MemoryBlock *>(reinterpret_cast<byte *>(zone) + sizeof(MemoryZone));
	zone->blocklist.next = zone->blocklist.prev = block;
	// Any non-zero value does: it keeps the search from taking this entry and Z_Free from merging
	// with it at either end of the zone.
	zone->blocklist.tag = 1;
	zone->blocklist.id = 0;
	zone->blocklist.size = 0;
	zone->rover = block;
	zone->size = size;
	zone->used = 0;
	block->prev = block->next = &zone->blocklist;
	block->tag = 0;
	block->id = ZONEID;
	block->size = size - int(sizeof(MemoryZone));
}

static MemoryZone *Z_CreateZone(int size)
{
	void *mem = calloc(size_t(size), 1);
	if (!mem)
		return nullptr;
	MemoryZone *zone = static_cast<MemoryZone *>(mem);
	Z_ClearZone(zone, size);
	return zone;
}

// The size is fixed because Com_Init needs this zone before Cvar_Init, when no variable can be
// read. A second call does nothing.
void Com_InitSmallZoneMemory()
{
	if (zones.smallzone)
		return;
	zones.smallZoneTotal = 512 * 1024;
	zones.smallzone = Z_CreateZone(zones.smallZoneTotal);
	if (!zones.smallzone)
		Com_Error(ErrorFatal, "Small zone data failed to allocate %1.1f megs", double(zones.smallZoneTotal) / (1024 * 1024));
}

static void Z_CreateMainZone(int megs)
{
	zones.zoneTotal = megs * 1024 * 1024;
	zones.mainzone = Z_CreateZone(zones.zoneTotal);
	if (!zones.mainzone)
		Com_Error(ErrorFatal, "Zone data failed to allocate %i megs", megs);
}

// If an earlier allocation already made the main zone, that one stays and com_zoneMegs is not
// read.
void Com_InitZoneMemory()
{
	if (zones.mainzone)
		return;
	ConsoleVariable *cv = Cvar_Get("com_zoneMegs", "24", CVAR_LATCH | CVAR_ARCHIVE);
	// Values below 24 are raised to it. The upper limit of 2047 megs is 2146435072 bytes, which an
	// int still holds; 2048 would be one byte too many.
	int megs = cv->integer < 24 ? 24 : cv->integer;
	// Beyond what a 32-bit byte count holds: refuse rather than wrap.
	if (megs > 2047)
		Com_Error(ErrorFatal, "Zone data failed to allocate %i megs", megs);
	Z_CreateMainZone(megs);
}

// Allocations before start-up (unit tests, the platform layer) get zones of
// the default sizes.
static MemoryZone *Z_ZoneForTag(int tag)
{
	if (tag == TAG_SMALL) {
		if (!zones.smallzone)
			Com_InitSmallZoneMemory();
		return zones.smallzone;
	}
	if (!zones.mainzone)
		Z_CreateMainZone(24);
	return zones.mainzone;
}

// Takes the first free block from the rover onwards that is large enough. The memory is not
// cleared, and running out is a fatal error rather than a null result, so callers do not test for
// null.
void *Z_TagMalloc(int size, int tag)
{
	if (tag == 0)
		Com_Error(ErrorFatal, "Z_TagMalloc: tried to use a 0 tag");
	MemoryZone *zone = Z_ZoneForTag(tag);
	const char *zoneName = tag == TAG_SMALL ? "small" : "main";

	// Computed wide: a negative or huge request must fail, never wrap into
	// a small block.
	int64_t needed = int64_t(size) + int64_t(sizeof(MemoryBlock)) + 4;
	// The 4 added above is for the trailer. On a 64-bit platform the header takes 32 bytes: a
	// request for 10 needs 46, rounded up to 48.
	needed = (needed + ZONE_ALIGN - 1) & ~int64_t(ZONE_ALIGN - 1);
	// A refusal of the test switch is a drop, not the fatal error of a zone
	// that really ran out, so that a test sees what a drop at this point
	// leaves behind.
	Com_CountAllocation("Z_Malloc: failed on allocation of %lli bytes from the %s zone", (long long)needed, zoneName);
	// A needed size within the zone's also fits an int, which makes the narrowing below lossless.
	if (size < 0 || needed > zone->size)
		Com_Error(ErrorFatal, "Z_Malloc: failed on allocation of %lli bytes from the %s zone", (long long)needed, zoneName);
	int need = int(needed);

	MemoryBlock *base, *rover, *start;
	// base is the candidate and rover walks ahead of it. An allocated block moves both past it; a
	// free block that is too small leaves base behind until the walk reaches the next allocated
	// one. Coming round to the block before the start means nothing fits.
	base = rover = zone->rover;
	start = base->prev;
	do {
		if (rover == start)
			Com_Error(ErrorFatal, "Z_Malloc: failed on allocation of %i bytes from the %s zone", need, zoneName);
		if (rover->tag)
			base = rover = rover->next;
		else
			rover = rover->next;
	} while (base->tag || base->size < need);

	int extra = base->size - need;
	// With 48 bytes needed, a free block of 120 splits into 48 and 72, while one of 104 would
	// leave 56 and is handed over whole.
	if (extra > MINFRAGMENT) {
		MemoryBlock *nb = reinterpret_cast<MemoryBlock *>(reinterpret_cast<byte *>(base) + need);
		nb->size = extra;
		nb->tag = 0;
		nb->prev = base;
		nb->id = ZONEID;
		nb->next = base->next;
		nb->next->prev = nb;
		base->next = nb;
		base->size = need;
	}
	base->tag = tag;
	// The next search starts behind this block rather than passing over it again.
	zone->rover = base->next;
	zone->used += base->size;
	base->id = ZONEID;
	int trailer = ZONEID;
	// The marker sits in the last four bytes of the block, after any rounding. Z_Free compares it
	// to find out whether the block was written past its end.
	memcpy(reinterpret_cast<byte *>(base) + base->size - 4, &trailer, 4);
	return reinterpret_cast<byte *>(base) + sizeof(MemoryBlock);
}

void *Z_Malloc(int size)
{
	void *buf = Z_TagMalloc(size, TAG_GENERAL);
	// Z_TagMalloc has already refused a negative size, so the conversion is harmless.
	memset(buf, 0, size_t(size));
	return buf;
}

// Unlike Z_Malloc, this leaves the memory uncleared.
void *S_Malloc(int size)
{
	return Z_TagMalloc(size, TAG_SMALL);
}

// Returns a block to its zone and joins it with free neighbours at once, so that two free blocks
// are never adjacent. A null pointer raises an error, so callers test for it first.
void Z_Free(void *ptr)
{
	if (!ptr)
		Com_Error(ErrorDrop, "Z_Free: NULL pointer");
	MemoryBlock *block = reinterpret_cast<MemoryBlock *>(static_cast<byte *>(ptr) - sizeof(MemoryBlock));
	if (block->id != ZONEID)
		Com_Error(ErrorFatal, "Z_Free: freed a pointer without ZONEID");
	if (block->tag == 0)
		Com_Error(ErrorFatal, "Z_Free: freed a freed pointer");
	// Must come before the trailer test: static blocks carry no trailer. They are shared, so they
	// are also left unfilled and unlinked.
	if (block->tag == TAG_STATIC)
		return;
	int trailer;
	memcpy(&trailer, reinterpret_cast<byte *>(block) + block->size - 4, 4);
	if (trailer != ZONEID)
		Com_Error(ErrorFatal, "Z_Free: memory block wrote past end");

	// A block does not record its zone; the tag alone tells which one it came from.
	MemoryZone *zone = block->tag == TAG_SMALL ? zones.smallzone : zones.mainzone;
	zone->used -= block->size;
	// Code that still reads the block sees 0xaa bytes instead of old data that looks valid. The
	// fill covers the trailer too.
	memset(ptr, 0xaa, size_t(block->size) - sizeof(MemoryBlock));
	block->tag = 0;

	MemoryBlock *other = block->prev;
	// Joins with the block before, whose header then stands for both. Freeing 48 bytes between
	// free blocks of 104 and 200 leaves one block of 352.
	if (!other->tag) {
		other->size += block->size;
		other->next = block->next;
		other->next->prev = other;
		block = other;
	}
	// Set to the surviving header, as the rover could have pointed at one that the merge swallows.
	// Z_FreeTags also relies on finding the merged block here.
	zone->rover = block;
	other = block->next;
	if (!other->tag) {
		block->size += other->size;
		block->next = other->next;
		block->next->prev = block;
	}
}

// Walks with the zone's own rover instead of a local pointer: Z_Free may merge the block into its
// neighbour, and it leaves the rover on the header that remains. That one is free, so the next
// round steps over it.
void Z_FreeTags(int tag)
{
	MemoryZone *zone = tag == TAG_SMALL ? zones.smallzone : zones.mainzone;
	if (!zone)
		return;
	zone->rover = zone->blocklist.next;
	do {
		if (zone->rover->tag == tag) {
			Z_Free(reinterpret_cast<byte *>(zone->rover) + sizeof(MemoryBlock));
			continue;
		}
		zone->rover = zone->rover->next;
	} while (zone->rover != &zone->blocklist);
}

// The total over all free blocks, headers included. It can be spread over many pieces, so one
// allocation of this size may still fail.
int Z_AvailableZoneMemory(const MemoryZone *zone)
{
	return zone ? zone->size - zone->used : 0;
}

int Z_AvailableMemory()
{
	return Z_AvailableZoneMemory(zones.mainzone);
}

// Checks the three rules the zone depends on: each block ends where the next begins, links agree
// in both directions, and no two free blocks are adjacent. The last block is tested through the
// one before it.
static void Z_CheckZone(MemoryZone *zone)
{
	for (MemoryBlock *block = zone->blocklist.next;; block = block->next) {
		if (block->next == &zone->blocklist)
			break;
		if (reinterpret_cast<byte *>(block) + block->size != reinterpret_cast<byte *>(block->next))
			Com_Error(ErrorFatal, "Z_CheckHeap: block size does not touch the next block");
		if (block->next->prev != block)
			Com_Error(ErrorFatal, "Z_CheckHeap: next block doesn't have proper back link");
		if (!block->tag && !block->next->tag)
			Com_Error(ErrorFatal, "Z_CheckHeap: two consecutive free blocks");
	}
}

// Covers the main zone; the small one is not checked.
void Z_CheckHeap()
{
	if (zones.mainzone)
		Z_CheckZone(zones.mainzone);
}

// Empty strings and single digits share static storage and cost no allocation: "7" returns
// numberstring[7].mem, "12" is copied. Callers must therefore treat the result as read-only; it
// can be passed to Z_Free in either case.
char *CopyString(const char *in)
{
	if (!in[0])
		return emptystring.mem;
	if (!in[1] && in[0] >= '0' && in[0] <= '9')
		return numberstring[in[0] - '0'].mem;
	char *out = static_cast<char *>(S_Malloc(int(strlen(in)) + 1));
	strcpy(out, in);
	return out;
}

// Does its work through Z_CheckHeap, which visits the main zone's block headers; the blocks'
// contents and the hunk are not read.
void Com_TouchMemory()
{
	int start = Sys_Milliseconds();
	Z_CheckHeap();
	Com_Printf("Com_TouchMemory: %i msec\n", Sys_Milliseconds() - start);
}

void Z_LogZoneHeap(MemoryZone *zone, const char *name)
{
	if (!zone || !prints.logfile || !FS_Initialized())
		return;
	FS_Printf(prints.logfile, "\r\n================\r\n%s log\r\n================\r\n", name);
	int size = 0, numBlocks = 0;
	for (MemoryBlock *block = zone->blocklist.next; block != &zone->blocklist; block = block->next) {
		if (block->tag) {
			size += block->size;
			numBlocks++;
		}
	}
	int headers = numBlocks * int(sizeof(MemoryBlock));
	FS_Printf(prints.logfile, "%d %s memory in %d blocks\r\n", size, name, numBlocks);
	FS_Printf(prints.logfile, "%d %s memory overhead\r\n", size - headers, name);
}

void Z_LogHeap()
{
	Z_LogZoneHeap(zones.mainzone, "MAIN");
	Z_LogZoneHeap(zones.smallzone, "SMALL");
}

// [SECTION] HUNK ----------------------------------------------------------------

struct HunkUsage {
	// The permanent level saved by Hunk_SetMark, to which Hunk_ClearToMark returns.
	int mark;
	// Bytes in use at this end, measured from the end inwards.
	int permanent;
	// The level with temporary blocks included. It equals permanent while none are held.
	int temp;
	// The highest temp level reached since the last Hunk_Clear; freeing does not lower it.
	int tempHighwater;
};

// Stands in front of each temporary block; permanent ones have none. The size includes this
// header.
struct HunkHeader {
	uint32_t magic;
	int size;
};

constexpr uint32_t HUNK_MAGIC = 0x89537892;
// Written over the first value on release, so freeing a block a second time is caught as a bad
// magic.
constexpr uint32_t HUNK_FREE_MAGIC = 0x89537893;

// The hunk: its two ends and which of them is the permanent one.
static struct HunkState {
	// Two stacks growing towards each other from the ends of one block. They share the space
	// between, so every check adds up both.
	HunkUsage low, high;
	// These point at low and high, one each; Hunk_SwapBanks exchanges them.
	HunkUsage *permanent, *temp;
	byte *data;          // aligned start of the block
	byte *allocation;    // the block as allocated
	int total;
} hunks;

bool Hunk_Initialized()
{
	return hunks.data != nullptr;
}

void Hunk_Clear()
{
	// The hooks run first, while the memory of the modules they shut down is still assigned.
	com_hooks.client.shutdownCGame();
	com_hooks.client.shutdownUI();
	com_hooks.server.shutdownGameProgs();
	com_hooks.client.closeAllVideos();
	// Resets the levels without wiping the bytes; Hunk_Alloc clears what it hands out.
	hunks.low = {};
	hunks.high = {};
	hunks.permanent = &hunks.low;
	hunks.temp = &hunks.high;
	Com_Printf("Hunk_Clear: reset the hunk ok\n");
	VM_Clear();
}

void Com_InitHunkMemory()
{
	// Before the hunk exists, temporary memory comes from the zone. Hunk_FreeTempMemory chooses by
	// whether the hunk is there, so a block still held across this point would be returned to the
	// wrong allocator.
	if (FS_LoadStack() != 0)
		Com_Error(ErrorFatal, "Hunk initialization failed. File system load stack not zero");

	ConsoleVariable *cv = Cvar_Get("com_hunkMegs", "128", CVAR_LATCH | CVAR_ARCHIVE);
	Cvar_SetDescription(cv, "The size of the hunk memory segment");

	int nMinAlloc;
	const char *pMsg;
	// com_dedicated must be registered by now, as the smaller minimum of 1 meg depends on it;
	// otherwise the minimum is 56.
	if (com_dedicated && com_dedicated->integer) {
		nMinAlloc = 1;
		pMsg = "Minimum com_hunkMegs for a dedicated server is %i, allocating %i megs.\n";
	} else {
		nMinAlloc = 56;
		pMsg = "Minimum com_hunkMegs is %i, allocating %i megs.\n";
	}
	int megs = cv->integer;
	if (megs < nMinAlloc) {
		megs = nMinAlloc;
		Com_Printf(pMsg, nMinAlloc, nMinAlloc);
	}
	// Larger than a 32-bit byte count can hold: refuse rather than wrap.
	if (megs > 2047)
		Com_Error(ErrorFatal, "Hunk data failed to allocate %i megs", megs);
	hunks.total = megs * 1024 * 1024;

	hunks.allocation = static_cast<byte *>(calloc(size_t(hunks.total) + 31, 1));
	if (!hunks.allocation)
		Com_Error(ErrorFatal, "Hunk data failed to allocate %i megs", hunks.total / (1024 * 1024));
	// Rounds up to a multiple of 32, for which 31 spare bytes were allocated: an address ending in
	// 0x10 becomes one ending in 0x20.
	hunks.data = reinterpret_cast<byte *>((reinterpret_cast<uintptr_t>(hunks.allocation) + 31) & ~uintptr_t(31));
	// Besides resetting the levels this sets the permanent and temp pointers, without which no
	// allocation works.
	Hunk_Clear();
	Cmd_AddCommand("meminfo", Com_Meminfo_f);
}

// Takes the higher level at each end, so memory held temporarily counts as used.
int Hunk_MemoryRemaining()
{
	int low = hunks.low.permanent > hunks.low.temp ? hunks.low.permanent : hunks.low.temp;
	int high = hunks.high.permanent > hunks.high.temp ? hunks.high.permanent : hunks.high.temp;
	return hunks.total - (low + high);
}

void Hunk_SetMark()
{
	hunks.low.mark = hunks.low.permanent;
	hunks.high.mark = hunks.high.permanent;
}

// Gives up all that was allocated since the mark, temporary blocks included; pointers to it are
// dead afterwards.
void Hunk_ClearToMark()
{
	hunks.low.permanent = hunks.low.temp = hunks.low.mark;
	hunks.high.permanent = hunks.high.temp = hunks.high.mark;
}

// Also false when the mark was set on an empty hunk, since both levels are then 0.
bool Hunk_CheckMark()
{
	return hunks.low.mark || hunks.high.mark;
}

static void Hunk_SwapBanks()
{
	// can't swap banks while temporary memory is held on the temp end
	if (hunks.temp->temp != hunks.temp->permanent)
		return;
	// Compares how far past temporary use rose above the permanent level at each end, and lets
	// permanent memory grow where that gap is larger. If low has permanent 100 and highwater 0,
	// and high has permanent 0 and highwater 500, then 500 beats -100 and the banks swap.
	if (hunks.temp->tempHighwater - hunks.temp->permanent > hunks.permanent->tempHighwater - hunks.permanent->permanent) {
		HunkUsage *swap = hunks.temp;
		hunks.temp = hunks.permanent;
		hunks.permanent = swap;
	}
}

// Permanent memory, zeroed and aligned to 32 bytes, released in bulk by Hunk_Clear or
// Hunk_ClearToMark. Running out is a drop, not a fatal error.
void *Hunk_Alloc(int size, HunkPreference preference)
{
	if (!hunks.data)
		Com_Error(ErrorFatal, "Hunk_Alloc: Hunk memory system not initialized");

	// The preference is a wish. While temporary memory is held the banks cannot change, and
	// otherwise they change only if Hunk_SwapBanks finds the other end has the larger gap.
	if (preference == h_dontcare || hunks.temp->temp != hunks.temp->permanent) {
		Hunk_SwapBanks();
	} else {
		if (preference == h_low && hunks.permanent != &hunks.low)
			Hunk_SwapBanks();
		else if (preference == h_high && hunks.permanent != &hunks.high)
			Hunk_SwapBanks();
	}

	// Rounds up to 32: 33 becomes 64. Permanent levels therefore stay multiples of 32 at both
	// ends.
	int64_t rounded = (int64_t(size) + 31) & ~int64_t(31);
	Com_CountAllocation("Hunk_Alloc failed on %lli", (long long)rounded);
	// Temp levels include the permanent part, so their sum is all that is in use. It is added in
	// 64 bits and cannot wrap.
	if (size < 0 || int64_t(hunks.low.temp) + hunks.high.temp + rounded > hunks.total)
		Com_Error(ErrorDrop, "Hunk_Alloc failed on %lli", (long long)rounded);
	size = int(rounded);

	byte *buf;
	// At the low end the block starts at the old level. At the high end it grows downwards, so it
	// starts at the new one: level 64 plus 32 bytes puts it 96 below the end.
	if (hunks.permanent == &hunks.low) {
		buf = hunks.data + hunks.permanent->permanent;
		hunks.permanent->permanent += size;
	} else {
		hunks.permanent->permanent += size;
		buf = hunks.data + hunks.total - hunks.permanent->permanent;
	}
	// No temporary memory sits on the permanent end, so its two levels move together.
	hunks.permanent->temp = hunks.permanent->permanent;
	memset(buf, 0, size_t(size));
	return buf;
}

// Memory for short use, released in reverse order. From the hunk it is not cleared, whereas the
// zone fallback before the hunk exists is.
void *Hunk_AllocateTempMemory(int size)
{
	if (!hunks.data)
		return Z_Malloc(size);

	Hunk_SwapBanks();

	// Rounds to 4 and adds the 8-byte header: a request for 10 takes 20 bytes.
	int64_t wide = ((int64_t(size) + 3) & ~int64_t(3)) + int64_t(sizeof(HunkHeader));
	Com_CountAllocation("Hunk_AllocateTempMemory: failed on %lli", (long long)wide);
	// Adds this end's temp level to the other end's permanent level, which has nothing temporary
	// above it.
	if (size < 0 || int64_t(hunks.temp->temp) + hunks.permanent->permanent + wide > hunks.total)
		Com_Error(ErrorDrop, "Hunk_AllocateTempMemory: failed on %lli", (long long)wide);
	size = int(wide);

	byte *buf;
	if (hunks.temp == &hunks.low) {
		buf = hunks.data + hunks.temp->temp;
		hunks.temp->temp += size;
	} else {
		hunks.temp->temp += size;
		buf = hunks.data + hunks.total - hunks.temp->temp;
	}
	if (hunks.temp->temp > hunks.temp->tempHighwater)
		hunks.temp->tempHighwater = hunks.temp->temp;

	HunkHeader hdr = {HUNK_MAGIC, size};
	memcpy(buf, &hdr, sizeof(hdr));
	return buf + sizeof(HunkHeader);
}

// Only the newest block gives its space back. Any other is marked as freed and reported, and its
// bytes stay taken until Hunk_ClearTempMemory or a larger reset.
void Hunk_FreeTempMemory(void *buf)
{
	if (!hunks.data) {
		Z_Free(buf);
		return;
	}
	byte *hdrp = static_cast<byte *>(buf) - sizeof(HunkHeader);
	HunkHeader hdr;
	memcpy(&hdr, hdrp, sizeof(hdr));
	if (hdr.magic != HUNK_MAGIC)
		Com_Error(ErrorFatal, "Hunk_FreeTempMemory: bad magic");
	hdr.magic = HUNK_FREE_MAGIC;
	memcpy(hdrp, &hdr, sizeof(hdr));

	if (hunks.temp == &hunks.low) {
		// At the low end the newest block begins one block size below the level; at the high end
		// it begins exactly at the level.
		if (hdrp == hunks.data + hunks.temp->temp - hdr.size)
			hunks.temp->temp -= hdr.size;
		else
			Com_Printf("Hunk_FreeTempMemory: not the final block\n");
	} else {
		if (hdrp == hunks.data + hunks.total - hunks.temp->temp)
			hunks.temp->temp -= hdr.size;
		else
			Com_Printf("Hunk_FreeTempMemory: not the final block\n");
	}
}

// Drops all temporary blocks at once. Without a hunk this does nothing, so temporary memory from
// the zone has to be freed block by block.
void Hunk_ClearTempMemory()
{
	if (hunks.data)
		hunks.temp->temp = hunks.temp->permanent;
}

// No per-allocation records are kept, so both counts are 0.
static void Hunk_LogBanner(const char *banner)
{
	if (!prints.logfile || !FS_Initialized())
		return;
	FS_Printf(prints.logfile, "%s", banner);
	FS_Printf(prints.logfile, "%d Hunk memory\r\n", 0);
	FS_Printf(prints.logfile, "%d hunk blocks\r\n", 0);
}

void Hunk_Log()
{
	Hunk_LogBanner("\r\n================\r\nHunk log\r\n================\r\n");
}

void Hunk_SmallLog()
{
	Hunk_LogBanner("\r\n================\r\nHunk Small log\r\n================\r\n");
}

// Given any argument, it also lists each block of the main zone. Damage is printed rather than
// raised as an error, so the command can be used to look at a broken heap.
void Com_Meminfo_f()
{
	int zoneBytes = 0, zoneBlocks = 0, smallZoneBytes = 0, botlibBytes = 0, rendererBytes = 0;
	if (zones.mainzone) {
		for (MemoryBlock *block = zones.mainzone->blocklist.next;; block = block->next) {
			if (Cmd_Argc() != 1)
				Com_Printf("block:%p    size:%7i    tag:%3i\n", static_cast<void *>(block), block->size, block->tag);
			if (block->tag) {
				zoneBytes += block->size;
				zoneBlocks++;
				if (block->tag == TAG_BOTLIB)
					botlibBytes += block->size;
				else if (block->tag == TAG_RENDERER)
					rendererBytes += block->size;
			}
			if (block->next == &zones.mainzone->blocklist)
				break;
			if (reinterpret_cast<byte *>(block) + block->size != reinterpret_cast<byte *>(block->next))
				Com_Printf("ERROR: block size does not touch the next block\n");
			if (block->next->prev != block)
				Com_Printf("ERROR: next block doesn't have proper back link\n");
			if (!block->tag && !block->next->tag)
				Com_Printf("ERROR: two consecutive free blocks\n");
		}
	}
	if (zones.smallzone) {
		for (MemoryBlock *block = zones.smallzone->blocklist.next;; block = block->next) {
			if (block->tag)
				smallZoneBytes += block->size;
			if (block->next == &zones.smallzone->blocklist)
				break;
		}
	}

	Com_Printf("%8i bytes total hunk\n", hunks.total);
	Com_Printf("%8i bytes total zone\n", zones.zoneTotal);
	Com_Printf("\n");
	const HunkUsage *ends[2] = {&hunks.low, &hunks.high};
	const char *names[2] = {"low", "high"};
	for (int i = 0; i < 2; i++) {
		Com_Printf("%8i %s mark\n", ends[i]->mark, names[i]);
		Com_Printf("%8i %s permanent\n", ends[i]->permanent, names[i]);
		if (ends[i]->temp != ends[i]->permanent)
			Com_Printf("%8i %s temp\n", ends[i]->temp, names[i]);
		Com_Printf("%8i %s tempHighwater\n", ends[i]->tempHighwater, names[i]);
		Com_Printf("\n");
	}
	Com_Printf("%8i total hunk in use\n", hunks.low.permanent + hunks.high.permanent);
	// Memory that temporary blocks once reached above today's permanent level, summed over both
	// ends.
	int unused = 0;
	if (hunks.low.tempHighwater > hunks.low.permanent)
		unused += hunks.low.tempHighwater - hunks.low.permanent;
	if (hunks.high.tempHighwater > hunks.high.permanent)
		unused += hunks.high.tempHighwater - hunks.high.permanent;
	Com_Printf("%8i unused highwater\n", unused);
	Com_Printf("\n");
	Com_Printf("%8i bytes in %i zone blocks\n", zoneBytes, zoneBlocks);
	Com_Printf("        %8i bytes in dynamic botlib\n", botlibBytes);
	Com_Printf("        %8i bytes in dynamic renderer\n", rendererBytes);
	Com_Printf("        %8i bytes in dynamic other\n", zoneBytes - (botlibBytes + rendererBytes));
	Com_Printf("        %8i bytes in small Zone memory\n", smallZoneBytes);
}

// [SECTION] FIELDS --------------------------------------------------------------

EditField *completionField;
constexpr int TRUNCATE_LENGTH = 64;
// The completion under way.
static struct CompletionState {
	// Points at text below, at an empty literal, or one character further in when a leading slash
	// is skipped.
	const char *string = "";
	// The argument being completed, copied: completers may tokenize other
	// text, which would change what a pointer into the arguments shows.
	char text[MAX_TOKEN_CHARS];
	int matchCount;
	// The beginning shared by the candidates seen so far, in the spelling of the first one.
	char shortestMatch[MAX_TOKEN_CHARS];
} completion;

void Field_Clear(EditField *edit)
{
	memset(edit->buffer, 0, sizeof(edit->buffer));
	edit->cursor = 0;
	edit->scroll = 0;
}

// Callback for a first pass over the candidates; its results are left in the completion state. It
// ignores case. For "sv_", the candidate "sv_running" is copied whole and "sv_paused" then cuts it
// back to "sv_".
static void FindMatches(const char *s)
{
	if (Dr_stricmpn(s, completion.string, int(strlen(completion.string))))
		return;
	completion.matchCount++;
	if (completion.matchCount == 1) {
		Dr_strncpyz(completion.shortestMatch, s, sizeof(completion.shortestMatch));
		return;
	}
	// cut the common beginning back to what this candidate shares
	for (int i = 0; completion.shortestMatch[i]; i++) {
		if (i >= int(strlen(s))) {
			completion.shortestMatch[i] = 0;
			break;
		}
		if (tolower((unsigned char)completion.shortestMatch[i]) != tolower((unsigned char)s[i]))
			completion.shortestMatch[i] = 0;
	}
}

// Callback for the second pass, which must follow a complete first one: it compares against the
// final common beginning.
static void PrintMatches(const char *s)
{
	if (!Dr_stricmpn(s, completion.shortestMatch, int(strlen(completion.shortestMatch))))
		Com_Printf("    %s\n", s);
}

static void PrintCvarMatches(const char *s)
{
	char value[TRUNCATE_LENGTH];
	if (!Dr_stricmpn(s, completion.shortestMatch, int(strlen(completion.shortestMatch)))) {
		const char *text = Cvar_VariableString(s);
		// The value of a secret variable is replaced before it can reach the console or its log.
		if (Cvar_Flags(s) & CVAR_SECRET)
			text = "********";
		Com_TruncateLongString(value, text);
		Com_Printf("    %s = \"%s\"\n", s, value);
	}
}

// Replaces the text being completed at the end of the field with the
// common beginning of the candidates.
// The line being completed, echoed as the console log may hold it.
static void Field_EchoMasked(const char *line)
{
	char shown[MAX_EDIT_LINE + 16];
	Cvar_MaskSecrets(line, shown, int(sizeof(shown)));
	Com_Printf("]%s\n", shown);
}

// With "\com_maxf" in the field and "com_maxf" being completed, the lengths 9 and 8 give offset 1;
// the match "com_maxfps" is written there and the cursor goes to 11.
static void Field_ReplaceCompletion()
{
	size_t length = strlen(completionField->buffer), completionLength = strlen(completion.string);
	if (completionLength > length)
		return;  // the text no longer ends in what was being completed
	size_t completionOffset = length - completionLength;
	Dr_strncpyz(&completionField->buffer[completionOffset], completion.shortestMatch, int(sizeof(completionField->buffer) - completionOffset));
	completionField->cursor = int(strlen(completionField->buffer));
}

// Answers true when the completion is finished (nothing or one match).
static bool Field_Complete()
{
	if (completion.matchCount == 0)
		return true;
	Field_ReplaceCompletion();
	if (completion.matchCount == 1) {
		// The blank closes the word, so the next completion starts on a new argument.
		Dr_strcat(completionField->buffer, sizeof(completionField->buffer), " ");
		completionField->cursor = int(strlen(completionField->buffer));
		return true;
	}
	Field_EchoMasked(completionField->buffer);
	return false;
}

// Collects the candidates first and goes over them again to print them only if several remain.
void Field_CompleteKeyname()
{
	completion.matchCount = 0;
	completion.shortestMatch[0] = 0;
	com_hooks.client.keynameCompletion(FindMatches);
	if (!Field_Complete())
		com_hooks.client.keynameCompletion(PrintMatches);
}

void Field_CompleteFilename(const char *dir, const char *ext, bool stripExt, bool allowNonPureFilesOnDisk)
{
	completion.matchCount = 0;
	completion.shortestMatch[0] = 0;
	FS_FilenameCompletion(dir, ext, stripExt, FindMatches, allowNonPureFilesOnDisk);
	if (!Field_Complete())
		FS_FilenameCompletion(dir, ext, stripExt, PrintMatches, allowNonPureFilesOnDisk);
}

// Works out which word of the line is being typed, then either matches command and variable names
// itself or leaves the argument to the command's own completer. It loops to get past ';'
// separators.
void Field_CompleteCommand(char *cmd, bool doCommands, bool doCvars)
{
	for (;;) {
		// skip leading blanks and quotes
		cmd = const_cast<char *>(Com_SkipCharset(cmd, " \""));
		Cmd_TokenizeStringIgnoreQuotes(cmd);
		int completionArgument = Cmd_Argc();

		// a line ending in a blank starts a new argument
		if (*cmd && cmd[strlen(cmd) - 1] == ' ') {
			completion.string = "";
			// "map " holds one word but the user is on the second, which is still empty.
			completionArgument++;
		} else {
			Dr_strncpyz(completion.text, Cmd_Argv(completionArgument - 1), sizeof(completion.text));
			completion.string = completion.text;
		}

		// mark the line as a command
		char *buffer = completionField->buffer;
		if (buffer[0] && buffer[0] != '\\') {
			if (buffer[0] == '/') {
				buffer[0] = '\\';
			} else {
				size_t len = strlen(buffer);
				// A full field has no room for the added backslash, so the completion is given up
				// and the line stays as it was.
				if (len + 1 >= sizeof(completionField->buffer))
					return;
				// Moves the terminator too, and the cursor follows its character.
				memmove(&buffer[1], &buffer[0], len + 1);
				buffer[0] = '\\';
				completionField->cursor++;
			}
		}

		if (completionArgument > 1) {
			const char *baseCmd = Cmd_Argv(0);
			// For "\map a;com_m" the next round starts at "com_m", finds a single word and
			// completes it as a name. Both flags are set because a new command begins there,
			// whatever the caller asked for.
			char *p = strchr(cmd, ';');
			if (p) {
				// complete the command after the separator
				cmd = p + 1;
				doCommands = true;
				doCvars = true;
				continue;
			}
			if (baseCmd[0] == '\\' || baseCmd[0] == '/')
				baseCmd++;
			Cmd_CompleteArgument(baseCmd, cmd, completionArgument);
			return;
		}

		// Names are stored without the slash. Skipping it keeps the string a tail of the field, as
		// Field_ReplaceCompletion needs.
		if (completion.string[0] == '\\' || completion.string[0] == '/')
			completion.string++;
		completion.matchCount = 0;
		completion.shortestMatch[0] = 0;
		// An empty word would match everything, so nothing is offered.
		if (!completion.string[0])
			return;
		if (doCommands)
			Cmd_CommandCompletion(FindMatches);
		if (doCvars)
			Cvar_CommandCompletion(FindMatches);
		if (!Field_Complete()) {
			if (doCommands)
				Cmd_CommandCompletion(PrintMatches);
			if (doCvars)
				Cvar_CommandCompletion(PrintCvarMatches);
		}
		return;
	}
}

void Field_AutoComplete(EditField *field)
{
	completionField = field;
	Field_CompleteCommand(field->buffer, true, true);
}

// Writes a name so that it can be typed in the field: blanks, control characters and bytes of 128
// and above, negative here, become a backslash, "0x" and two digits. A blank turns into "\0x20". A
// length of 0 or less answers true and writes nothing.
bool Com_PlayerNameToFieldString(char *str, int length, const char *name)
{
	if (!str || !name)
		return false;
	if (length <= 0)
		return true;
	int i = 0;
	*str = 0;
	for (const char *p = name; *p; p++) {
		signed char c = static_cast<signed char>(*p);
		if (c <= 32) {
			// An escape takes five characters and the terminator one. The text ends before an
			// escape that does not fit, so none is cut in half.
			if (i + 6 >= length)
				break;
			// the digits of the signed value, so names stay byte-identical with
			// what peers print; codes of 128 and above cannot be read back
			str[i++] = '\\';
			str[i++] = '0';
			str[i++] = 'x';
			int hi = c >> 4, lo = c & 15;
			str[i++] = char(hi < 10 ? '0' + hi : 'a' + hi - 10);
			str[i++] = char(lo < 10 ? '0' + lo : 'a' + lo - 10);
		} else {
			if (i + 1 >= length)
				break;
			str[i++] = *p;
		}
	}
	str[i] = 0;
	return true;
}

// Undoes the escapes of Com_PlayerNameToFieldString. A name too long for the buffer is cut and
// still terminated.
bool Com_FieldStringToPlayerName(char *name, int length, const char *rawname)
{
	if (!name || !rawname)
		return false;
	if (length <= 0)
		return true;
	char hex[5];
	int i = 0;
	for (const char *p = rawname; *p && i < length - 1; ) {
		// The four characters after the backslash are read as a number: "\0x20" gives 32 and
		// advances by five. If they are not a number, the backslash is copied as an ordinary
		// character.
		if (*p == '\\' && p[1] && p[2] && p[3] && p[4]) {
			memcpy(hex, p + 1, 4);
			hex[4] = 0;
			int ch = Com_HexStrToInt(hex);
			if (ch >= 0) {
				name[i++] = char(ch);
				p += 5;
				continue;
			}
		}
		name[i++] = *p++;
	}
	name[i] = 0;
	return true;
}

int Com_strCompare(const void *a, const void *b)
{
	// Made for sorting an array of string pointers: each argument points at an element, so it is
	// followed once before comparing.
	return strcmp(*static_cast<const char *const *>(a), *static_cast<const char *const *>(b));
}

// The names are the candidates, in the caller's order. The result is true only for a list of
// exactly one name, whether or not it matched.
bool Field_CompletePlayerName(const char **names, int count)
{
	completion.matchCount = 0;
	completion.shortestMatch[0] = 0;
	if (count <= 0)
		return false;
	for (int i = 0; i < count; i++)
		FindMatches(names[i]);

	// With nothing typed yet the first name is offered, in escaped form.
	if (completion.string[0] == 0)
		Com_PlayerNameToFieldString(completion.shortestMatch, sizeof(completion.shortestMatch), names[0]);

	// typing a whole name again moves on to the next one
	if (completion.string[0] && !Dr_stricmp(completion.shortestMatch, completion.string) && count > 1) {
		for (int i = 0; i < count; i++) {
			if (!Dr_stricmp(names[i], completion.string)) {
				// Wraps around: with "red" and "blue" in the list, a typed "blue" is followed by
				// "red".
				const char *next = i + 1 < count ? names[i + 1] : names[0];
				Com_PlayerNameToFieldString(completion.shortestMatch, sizeof(completion.shortestMatch), next);
				break;
			}
		}
	}

	if (completion.matchCount > 1) {
		Field_EchoMasked(completionField->buffer);
		for (int i = 0; i < count; i++)
			PrintMatches(names[i]);
	}
	if (completion.matchCount > 0) {
		Field_ReplaceCompletion();
		if (completion.matchCount == 1 && count == 1) {
			Dr_strcat(completionField->buffer, sizeof(completionField->buffer), " ");
			completionField->cursor = int(strlen(completionField->buffer));
		}
	}
	return count == 1;
}

// [SECTION] STARTUP -------------------------------------------------------------

// Names the first command past the limit: the user sees why it never ran.
static void Com_WarnDroppedCommand(const char *command)
{
	char first[MAX_STRING_CHARS];
	size_t n = 0;
	bool inq = false;
	// Copies up to the next '+' outside quotes or a line break, by the rule Com_ParseCommandLine
	// uses: from "map a +set b 1" the warning names "map a", the trailing blank removed.
	for (; command[n] && n < sizeof(first) - 1; n++) {
		if (command[n] == '"')
			inq = !inq;
		if ((command[n] == '+' && !inq) || command[n] == '\n' || command[n] == '\r')
			break;
		first[n] = command[n];
	}
	while (n > 0 && first[n - 1] == ' ')
		n--;
	first[n] = 0;
	Com_Printf("WARNING: too many command-line commands: \"+%s\" and the ones after it do not run\n", first);
}

void Com_ParseCommandLine(char *commandLine)
{
	bool inq = false;
	coms.consoleLines[0] = commandLine;
	coms.numConsoleLines = 1;
	while (*commandLine) {
		if (*commandLine == '"')
			inq = !inq;
		// a '+' starts a new line, unless inside quotes; line breaks always do
		if ((*commandLine == '+' && !inq) || *commandLine == '\n' || *commandLine == '\r') {
			if (coms.numConsoleLines == MAX_CONSOLE_LINES) {
				// the rest stays in the last line, as words of its command
				if (*commandLine == '+')
					Com_WarnDroppedCommand(commandLine + 1);
				return;
			}
			coms.consoleLines[coms.numConsoleLines] = commandLine + 1;
			coms.numConsoleLines++;
			*commandLine = 0;
		}
		commandLine++;
	}
}

int Com_NumConsoleLines()
{
	return coms.numConsoleLines;
}

// An index out of range yields an empty string rather than null.
const char *Com_ConsoleLine(int i)
{
	return i >= 0 && i < coms.numConsoleLines ? coms.consoleLines[i] : "";
}

// Looks for "safe" or "cvar_restart" among the lines. The one found is blanked, so it is not run
// as a command later and a second call answers false unless another such line is left.
bool Com_SafeMode()
{
	for (int i = 0; i < coms.numConsoleLines; i++) {
		Cmd_TokenizeString(coms.consoleLines[i]);
		if (!Dr_stricmp(Cmd_Argv(0), "safe") || !Dr_stricmp(Cmd_Argv(0), "cvar_restart")) {
			coms.consoleLines[i][0] = 0;
			return true;
		}
	}
	return false;
}

// Applies the command line's "set" lines, all of them for null or just the variable named.
// Com_Init does this before the configuration scripts, so that early variables are seen, and again
// after them, so that the command line wins. It replaces the current command arguments.
void Com_StartupVariable(const char *match)
{
	for (int i = 0; i < coms.numConsoleLines; i++) {
		Cmd_TokenizeString(coms.consoleLines[i]);
		if (strcmp(Cmd_Argv(0), "set"))
			continue;
		const char *s = Cmd_Argv(1);
		if (!match || !strcmp(s, match)) {
			if (Cvar_Flags(s) == CVAR_NONEXISTENT)
				Cvar_Get(s, Cmd_Argv(2), CVAR_USER_CREATED);
			else
				Cvar_Set2(s, Cmd_Argv(2), false);
		}
	}
}

// Queues the remaining lines as commands, leaving out those that begin with "set" in any letter
// case. The result tells Com_Init whether the user asked for something to run.
bool Com_AddStartupCommands()
{
	bool added = false;
	for (int i = 0; i < coms.numConsoleLines; i++) {
		if (!coms.consoleLines[i] || !coms.consoleLines[i][0])
			continue;
		if (Dr_stricmpn(coms.consoleLines[i], "set", 3))
			added = true;
		else
			continue;
		Cbuf_AddText(coms.consoleLines[i]);
		Cbuf_AddText("\n");
	}
	return added;
}

// Later scripts override earlier ones: defaults, then the saved configuration, then the user's own
// file. Safe mode stops after the defaults. Each Cbuf_Execute drains the buffer so that one script
// has finished before the next starts.
void Com_ExecuteCfg()
{
	Cbuf_ExecuteText(EXEC_NOW, "exec default.cfg\n");
	Cbuf_Execute();
	if (Com_SafeMode())
		return;
	Cbuf_ExecuteText(EXEC_NOW, "exec jwconfig.cfg\n");
	Cbuf_Execute();
	Cbuf_ExecuteText(EXEC_NOW, "exec autoexec.cfg\n");
	Cbuf_Execute();
}

void Com_WriteConfigToFile(const char *filename)
{
	FileHandle f = FS_FOpenFileWrite(filename);
	if (!f) {
		Com_Printf("Couldn't write %s.\n", filename);
		return;
	}
	FS_Printf(f, "// generated by drune, do not modify\n");
	com_hooks.client.writeBindings(f);
	Cvar_WriteVariables(f);
	FS_FCloseFile(f);
}

// Called each frame, so it writes only when an archived variable has changed since the last time.
void Com_WriteConfiguration()
{
	if (!com_fullyInitialized)
		return;
	if (!(cvar_modifiedFlags & CVAR_ARCHIVE))
		return;
	// Cleared before writing, so a file that cannot be opened is not tried again on each frame,
	// only after the next change.
	cvar_modifiedFlags &= ~CVAR_ARCHIVE;
	Com_WriteConfigToFile("jwconfig.cfg");
}

static void Com_WriteConfig_f()
{
	if (Cmd_Argc() != 2) {
		Com_Printf("Usage: writeconfig <filename>\n");
		return;
	}
	char filename[MAX_QPATH];
	Dr_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
	// a dot in a directory name is no extension
	COM_DefaultExtension(filename, sizeof(filename), ".cfg");
	Com_Printf("Writing %s.\n", filename);
	Com_WriteConfigToFile(filename);
}

static void Com_Setenv_f()
{
	int argc = Cmd_Argc();
	const char *arg1 = Cmd_Argv(1);
	if (argc > 2) {
		Sys_SetEnv(arg1, Cmd_ArgsFrom(2));
	} else if (argc == 2) {
		const char *env = getenv(arg1);
		if (env)
			Com_Printf("%s=%s\n", arg1, env);
		else
			Com_Printf("%s undefined\n", arg1);
	}
}

// Shuts down the server and client before their files change, then restarts the file system so
// that the scripts come from the new game directory, and brings the client back last.
void Com_GameRestart(int checksumFeed, bool disconnect)
{
	// The scripts run below may contain a game_restart themselves, which must not start this
	// again.
	if (com_gameRestarting || !com_fullyInitialized)
		return;
	com_gameRestarting = true;
	// Remembered now, because the shutdown and Cvar_Restart below can change the variable.
	bool clWasRunning = com_cl_running && com_cl_running->integer;

	if (com_sv_running && com_sv_running->integer)
		com_hooks.server.shutdown("Game directory changed");
	if (clWasRunning) {
		if (disconnect)
			com_hooks.client.disconnect(false);
		com_hooks.client.shutdown("Game directory changed", disconnect, false);
	}
	FS_Restart(checksumFeed);
	Cvar_Restart(true);
	Com_ExecuteCfg();
	if (disconnect)
		NET_Restart_f();
	if (clWasRunning) {
		com_hooks.client.init();
		com_hooks.client.startHunkUsers(false);
	}
	com_gameRestarting = false;
}

static void Com_GameRestart_f()
{
	// The base game is selected by an empty fs_game, not by its own name.
	if (!FS_FilenameCompare(Cmd_Argv(1), com_basegame->string))
		Cvar_Set("fs_game", "");
	else
		Cvar_Set("fs_game", Cmd_Argv(1));
	Com_GameRestart(0, true);
}

void Com_RandomBytes(byte *buffer, int length)
{
	if (Sys_RandomBytes(buffer, length))
		return;
	Com_Printf("Com_RandomBytes: using weak randomization\n");
	// Falls back on rand(), which Com_Init has seeded.
	for (int i = 0; i < length; i++)
		buffer[i] = byte(rand());
}

// Sets the variable back to 0 on a processor without the feature. The processor is asked once;
// Com_RunFrame calls this again whenever the variable changes.
static void Com_DetectAltivec()
{
	static bool detected;
	static bool altivec;
	if (com_altivec->integer) {
		if (!detected) {
			altivec = (Sys_GetProcessorFeatures() & CF_ALTIVEC) != 0;
			detected = true;
		}
		if (!altivec)
			Cvar_Set("com_altivec", "0");
	}
}

// Brings the subsystems up in an order where each step uses the ones before it, so lines here
// cannot be moved freely. The command line must already be in a writable buffer that stays alive.
void Com_Init(char *commandLine)
{
	Com_Printf("%s %s %s\n", KVJW_VERSION, KVJW_PLATFORM, KVJW_BUILD_DATE);

	// There is no frame to return to yet, so even a recoverable error ends the process. Com_Frame
	// later sets its own jump target.
	if (setjmp(abortframe))
		Sys_Error("Error during initialization");

	events.head = events.tail = 0;
	memset(events.queue, 0, sizeof(events.queue));

	unsigned seed;
	byte seedBytes[4];
	if (Sys_RandomBytes(seedBytes, 4))
		seed = Com_ReadLE32(seedBytes);
	else
		seed = unsigned(time(nullptr));
	srand(seed);

	Com_InitPushEvent();
	Com_InitSmallZoneMemory();
	Cvar_Init();
	Com_ParseCommandLine(commandLine);
	Cbuf_Init();
	// Before the zone is created, so that a com_zoneMegs on the command line is respected.
	Com_StartupVariable(nullptr);
	Com_InitZoneMemory();
	Cmd_Init();

	com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
	com_hooks.client.initKeyCommands();

	com_standalone = Cvar_Get("com_standalone", "0", CVAR_ROM);
	com_basegame = Cvar_Get("com_basegame", BASEGAME, CVAR_INIT);
	com_homepath = Cvar_Get("com_homepath", "", CVAR_INIT);
	if (!com_basegame->string[0])
		Cvar_ForceReset("com_basegame");

	// After the variables above and the command line, which decide where it looks for files.
	FS_InitFilesystem();
	Com_InitJournaling();

	Cmd_AddCommand("setenv", Com_Setenv_f);
	// Decided once, here: switching developer on later does not add these commands.
	if (com_developer->integer) {
		Cmd_AddCommand("error", Com_Error_f);
		Cmd_AddCommand("crash", Com_Crash_f);
		Cmd_AddCommand("freeze", Com_Freeze_f);
	}
	Cmd_AddCommand("quit", Com_Quit_f);
	Cmd_AddCommand("changeVectors", MSG_ReportChangeVectors_f);
	Cmd_AddCommand("writeconfig", Com_WriteConfig_f);
	Cmd_SetCommandCompletionFunc("writeconfig", Cmd_CompleteCfgName);
	Cmd_AddCommand("game_restart", Com_GameRestart_f);

	Com_ExecuteCfg();
	// Repeated because the scripts just run may have changed variables that the command line sets.
	Com_StartupVariable(nullptr);

	// Registered ahead of the hunk, whose minimum size depends on it.
	com_dedicated = Cvar_Get("dedicated", "0", CVAR_LATCH);
	Cvar_CheckRange(com_dedicated, 0, 2, true);

	// After the scripts, so a com_hunkMegs saved in the configuration takes effect.
	Com_InitHunkMemory();

	// Running the scripts marks archived variables as changed; without this the configuration just
	// read could be written straight back.
	cvar_modifiedFlags &= ~CVAR_ARCHIVE;

	com_altivec = Cvar_Get("com_altivec", "1", CVAR_ARCHIVE);
	com_maxfps = Cvar_Get("com_maxfps", "85", CVAR_ARCHIVE);
	Cvar_Get("com_blood", "1", CVAR_ARCHIVE);
	com_logfile = Cvar_Get("logfile", "0", CVAR_TEMP);
	com_timescale = Cvar_Get("timescale", "1", CVAR_CHEAT | CVAR_SYSTEMINFO);
	com_fixedtime = Cvar_Get("fixedtime", "0", CVAR_CHEAT);
	com_showtrace = Cvar_Get("com_showtrace", "0", CVAR_CHEAT);
	com_speeds = Cvar_Get("com_speeds", "0", 0);
	com_timedemo = Cvar_Get("timedemo", "0", CVAR_CHEAT);
	com_cameraMode = Cvar_Get("com_cameraMode", "0", CVAR_CHEAT);
	Cvar_Get("cl_paused", "0", CVAR_ROM);
	Cvar_Get("sv_paused", "0", CVAR_ROM);
	Cvar_Get("cl_packetdelay", "0", CVAR_CHEAT);
	Cvar_Get("sv_packetdelay", "0", CVAR_CHEAT);
	com_sv_running = Cvar_Get("sv_running", "0", CVAR_ROM);
	com_cl_running = Cvar_Get("cl_running", "0", CVAR_ROM);
	com_buildScript = Cvar_Get("com_buildScript", "0", 0);
	com_ansiColor = Cvar_Get("com_ansiColor", "0", CVAR_ARCHIVE);
	com_unfocused = Cvar_Get("com_unfocused", "0", CVAR_ROM);
	com_maxfpsUnfocused = Cvar_Get("com_maxfpsUnfocused", "0", CVAR_ARCHIVE);
	com_minimized = Cvar_Get("com_minimized", "0", CVAR_ROM);
	com_maxfpsMinimized = Cvar_Get("com_maxfpsMinimized", "0", CVAR_ARCHIVE);
	coms.abnormalExit = Cvar_Get("com_abnormalExit", "0", CVAR_ROM);
	com_busyWait = Cvar_Get("com_busyWait", "0", CVAR_ARCHIVE);
	coms.errorMessageVar = Cvar_Get("com_errorMessage", "", CVAR_ROM | CVAR_NORESTART);
	com_introplayed = Cvar_Get("com_introplayed", "0", CVAR_ARCHIVE);
	Cvar_Get("version", va("%s %s %s", KVJW_VERSION, KVJW_PLATFORM, KVJW_BUILD_DATE), CVAR_ROM | CVAR_SERVERINFO);
	Cvar_Get("com_gamename", "Drune3Vale", CVAR_SERVERINFO | CVAR_INIT);
	ConsoleVariable *protocol = Cvar_Get("com_protocol", "71", CVAR_SERVERINFO | CVAR_INIT);
	ConsoleVariable *legacy = Cvar_Get("com_legacyprotocol", "68", CVAR_INIT);
	// With the defaults this is "68", the legacy number; a legacy setting of 0 makes it "71".
	Cvar_Get("protocol", legacy->integer > 0 ? legacy->string : protocol->string, CVAR_ROM);

	Sys_Init();

	if (Sys_WritePIDFile()) {
		const char *message = "The last time kvdrune3 ran, it didn't exit properly. This may be due to inappropriate video settings. Would you like to start with \"safe\" video settings?";
		if (Sys_Dialog(DT_YES_NO, message, "Abnormal Exit") == DR_YES)
			Cvar_Set("com_abnormalExit", "1");
	}

	byte portBytes[4];
	Com_RandomBytes(portBytes, 4);
	// The mask keeps the low 16 bits, a number from 0 to 65535.
	Netchan_Init(int(Com_ReadLE32(portBytes) & 0xffff));

	VM_Init();
	com_hooks.server.init();

	// Setting the variable up may have marked it as changed. Left alone, the first frame would
	// take that for a switch and, with the value at 0, shut the server down.
	com_dedicated->modified = 0;

	com_hooks.client.init();

	// Gives the first frame a starting point; measured from 0 it would seem as long as the clock's
	// whole reading.
	com_frameTime = Com_Milliseconds();

	// Commands given by the user replace the opening films. The intro follows the logo only once,
	// as com_introplayed is archived.
	if (!Com_AddStartupCommands()) {
		if (!com_dedicated->integer) {
			Cbuf_AddText("cinematic velmoralogo.RoQ\n");
			if (!com_introplayed->integer) {
				Cvar_Set(com_introplayed->name, "1");
				Cvar_Set("nextmap", "cinematic intro.RoQ");
			}
		}
	}

	Cvar_Set("r_uiFullScreen", "1");
	com_hooks.client.startHunkUsers(false);
	Cvar_Set("ui_singlePlayerActive", "0");

	// From here on the configuration may be written and the game restarted.
	com_fullyInitialized = true;

	Com_DetectAltivec();
	Com_Printf("Altivec support is %s\n", com_altivec->integer ? "enabled" : "disabled");

	com_pipefile = Cvar_Get("com_pipefile", "", CVAR_ARCHIVE | CVAR_LATCH);
	if (com_pipefile->string[0])
		pipefile = FS_FCreateOpenPipeFile(com_pipefile->string);

	Com_Printf("--- Common Initialization Complete ---\n");
}

// [SECTION] FRAME ---------------------------------------------------------------

int Com_ModifyMsec(int msec)
{
	// A fixed time wins over the time scale, and camera mode counts only when the scale is 0. At a
	// scale of 0.5 a frame of 16 ms becomes 8.
	if (com_fixedtime->integer)
		msec = com_fixedtime->integer;
	else if (com_timescale->value)
		msec = int(float(msec) * com_timescale->value);
	else if (com_cameraMode->integer)
		msec = 0;

	// Scaling can round down to nothing, as 1 ms at 0.25 does; one millisecond keeps the game
	// moving. A scale of 0 may stop time altogether.
	if (msec < 1 && com_timescale->value)
		msec = 1;

	int clampTime;
	// Longest step passed on after a stall: 5 seconds for a dedicated server or a client without a
	// local server, but 200 ms when both run here, so the local game slows down instead of leaping
	// ahead.
	if (com_dedicated->integer) {
		if (com_sv_running->integer && msec > 500)
			Com_Printf("Hitch warning: %i msec frame time\n", msec);
		clampTime = 5000;
	} else if (!com_sv_running->integer) {
		clampTime = 5000;
	} else {
		clampTime = 200;
	}
	if (msec > clampTime)
		msec = clampTime;
	return msec;
}

// Difference of two millisecond clock readings, wrapping as the clock does.
static int Com_TimeDiff(int later, int earlier)
{
	// Subtracts without a sign, which is defined when the counter wraps: from INT_MAX to INT_MIN
	// counts as 1.
	return int(uint32_t(later) - uint32_t(earlier));
}

// Real time since the frame began. A replayed journal sets the frame's time,
// and a damaged one may set it ahead of the clock: such a frame counts as
// already due, rather than waiting for the clock to catch up with it.
static int Com_FrameElapsed()
{
	int elapsed = Com_TimeDiff(Sys_Milliseconds(), com_frameTime);
	// The largest value passes whatever limit it is compared with.
	return elapsed < 0 ? INT32_MAX : elapsed;
}

// Milliseconds left until the frame is due, 0 when it already is.
int Com_TimeVal(int minMsec)
{
	int timeVal = Com_FrameElapsed();
	if (timeVal >= minMsec)
		return 0;
	return minMsec - timeVal;
}

// The shortest time the next frame should take, corrected for how far the last one missed its
// target. A timedemo or a dedicated process skips the correction.
int Com_FrameMsecLimit()
{
	if (com_timedemo->integer)
		return 1;
	if (com_dedicated->integer)
		return com_hooks.server.frameMsec();

	int minMsec;
	// Minimized is tested first and so wins over unfocused; a rate of 0 passes on to the next
	// choice.
	if (com_minimized->integer && com_maxfpsMinimized->integer > 0)
		minMsec = 1000 / com_maxfpsMinimized->integer;
	else if (com_unfocused->integer && com_maxfpsUnfocused->integer > 0)
		minMsec = 1000 / com_maxfpsUnfocused->integer;
	else if (com_maxfps->integer > 0)
		minMsec = 1000 / com_maxfps->integer;
	else
		minMsec = 1;

	// Frame times from a damaged journal may leap either way; the bias stays
	// within a second, so that neither the sum nor the limit overflows.
	int64_t sum = int64_t(coms.bias) + Com_TimeDiff(com_frameTime, coms.lastTime) - minMsec;
	// At 85 frames a second the target is 11 ms. A frame of 13 leaves a bias of 2 and a limit of
	// 9; if the next one takes 9, the bias is 0 again and the limit back to 11. The upper bound
	// keeps the result from going below 0.
	coms.bias = int(std::clamp<int64_t>(sum, -1000, minMsec));
	return minMsec - coms.bias;
}

// The frame's work; locals live here, not in the frame that holds the jump
// target, so a longjmp leaves nothing half-updated behind.
static void Com_RunFrame()
{
	int msec, minMsec;
	int timeBeforeFirstEvents = 0, timeBeforeServer = 0, timeBeforeEvents = 0, timeBeforeClient = 0, timeAfter = 0;

	Com_WriteConfiguration();

	if (com_speeds->integer)
		timeBeforeFirstEvents = Sys_Milliseconds();

	// Must precede the update of coms.lastTime below, since it measures the previous frame from
	// the old pair of times.
	minMsec = Com_FrameMsecLimit();

	// Waits until the frame is due, going round at least once so that signals and the network are
	// served even when it is late.
	do {
		Sys_CheckSignals();
		int timeVal;
		if (com_sv_running->integer) {
			int timeValSV = com_hooks.server.sendQueuedPackets();
			timeVal = Com_TimeVal(minMsec);
			// The server may want to send sooner than the frame is due, so the shorter wait
			// counts.
			if (timeValSV < timeVal)
				timeVal = timeValSV;
		} else {
			timeVal = Com_TimeVal(minMsec);
		}
		// Sleeps to one millisecond short of the goal and then polls, as a sleep can overrun.
		if (com_busyWait->integer || timeVal < 1)
			NET_Sleep(0);
		else
			NET_Sleep(timeVal - 1);
	} while (Com_FrameElapsed() < minMsec);

	coms.lastTime = com_frameTime;
	com_frameTime = Com_EventLoop();
	msec = Com_TimeDiff(com_frameTime, coms.lastTime);

	// Runs before the frame time is scaled, so a command that changes timescale or fixedtime
	// applies to this very frame.
	Cbuf_Execute();

	if (com_altivec->modified) {
		Com_DetectAltivec();
		com_altivec->modified = 0;
	}

	msec = Com_ModifyMsec(msec);

	if (com_speeds->integer)
		timeBeforeServer = Sys_Milliseconds();

	com_hooks.server.frame(msec);

	if (com_dedicated->modified) {
		Cvar_Get("dedicated", "0", 0);
		// Cleared after the Cvar_Get, so a mark left by that call does not bring this branch back
		// on the next frame.
		com_dedicated->modified = 0;
		if (!com_dedicated->integer) {
			com_hooks.server.shutdown("dedicated set to 0");
			com_hooks.client.flushMemory();
		}
	}

	if (com_speeds->integer)
		timeBeforeEvents = Sys_Milliseconds();
	// A second pass takes in what arrived during the server's frame, so the client acts on fresh
	// input. Its time is ignored and the frame keeps the one from the first pass.
	Com_EventLoop();
	Cbuf_Execute();

	if (com_speeds->integer)
		timeBeforeClient = Sys_Milliseconds();
	com_hooks.client.frame(msec);
	if (com_speeds->integer)
		timeAfter = Sys_Milliseconds();

	NET_FlushPacketQueue();

	if (com_speeds->integer) {
		int all = timeAfter - timeBeforeServer;
		// Game time is part of the measured server time and is taken out: 12 ms with 5 in the game
		// shows as sv 7 and gm 5.
		int sv = timeBeforeEvents - timeBeforeServer - time_game;
		int ev = timeBeforeServer - timeBeforeFirstEvents + timeBeforeClient - timeBeforeEvents;
		int cl = timeAfter - timeBeforeClient - (time_frontend + time_backend);
		Com_Printf("frame:%i all:%3i sv:%3i ev:%3i cl:%3i gm:%3i rf:%3i bk:%3i\n", com_frameNumber, all, sv, ev, cl,
			time_game, time_frontend, time_backend);
	}

	// The counters are reset only while being shown, so the first line after switching this on
	// covers a longer span.
	if (com_showtrace->integer) {
		Com_Printf("%4i traces  (%ib %ip) %4i points\n", c_traces, c_brush_traces, c_patch_traces, c_pointcontents);
		c_traces = 0;
		c_brush_traces = 0;
		c_patch_traces = 0;
		c_pointcontents = 0;
	}

	// Complete lines are appended to the command buffer and run when the next frame executes it.
	Com_ReadFromPipe();

	// Not reached when an error cuts the frame short, so this counts completed frames.
	com_frameNumber++;
}

void Com_Frame()
{
	// Set anew on each call, because a jump target is valid only while the function that set it is
	// still running. After an error the rest of the frame is skipped.
	if (setjmp(abortframe))
		return;
	Com_RunFrame();
}

// [SECTION] SHUTDOWN ------------------------------------------------------------

void Com_Shutdown()
{
	// Each handle is zeroed once closed, so a second call, for instance from an error during
	// quitting, does not close it again.
	if (prints.logfile) {
		FS_FCloseFile(prints.logfile);
		prints.logfile = 0;
	}
	if (events.journalFile) {
		FS_FCloseFile(events.journalFile);
		events.journalFile = 0;
	}
	if (pipefile) {
		FS_FCloseFile(pipefile);
		pipefile = 0;
		// Removes the pipe itself, so none is left behind under the home path.
		FS_HomeRemove(com_pipefile->string);
	}
}

void Com_Quit_f()
{
	const char *p = Cmd_Args();
	// When quitting from within an error, the hooks and file closing are skipped, as they may be
	// what failed.
	if (!com_errorEntered) {
		// The reason outlives the shutdown's own tokenizing.
		char reason[MAX_STRING_CHARS];
		Dr_strncpyz(reason, p, sizeof(reason));
		VM_Forced_Unload_Start();
		com_hooks.server.shutdown(reason[0] ? reason : "Server quit");
		com_hooks.client.shutdown(reason[0] ? reason : "Client quit", true, true);
		VM_Forced_Unload_Done();
		Com_Shutdown();
		// Last, because the files closed by Com_Shutdown go through the file system.
		FS_Shutdown(true);
	}
	Sys_Quit();
}
