// Text console on the process's standard streams: printed text goes to
// standard error (with colour codes as terminal escapes when asked), typed
// lines come from standard input. The platform's start-up never takes
// standard input for an interactive terminal, so the console runs in its
// plain line mode; the interactive mode (prompt, erase, completion, history)
// is entered only when stdinIsATTY is set.
#include "core/core_local.h"
#include "core/hooks.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

bool stdinIsATTY;

constexpr int CON_HISTORY = 32;
constexpr int CON_LINE_MAX = MAX_EDIT_LINE - 1;  // characters of one typed line
constexpr int CON_PENDING = 1024;

// The file's own state, cleared as a whole when the console shuts down.
static struct TtyState {
	bool stdinActive;        // lines are read from standard input
	bool on;                 // the interactive terminal mode is on
	int hide;                // nested hides of the edit line
	int showOverdue;
	EditField con;           // the line being edited
	struct termios tc;       // the terminal's settings before ours
	int erase, eof;
	EditField editLines[CON_HISTORY];
	int histCount;
	int histCurrent = -1;
	char line[256];          // the line handed to the caller
	// Lines read from a pipe or file: a read may end inside a line, so the
	// part after the last newline waits here for the rest of it.
	char pending[CON_PENDING];
	int pendingLength;
	bool skipping;           // inside a refused line, up to its newline
	char lines[CON_PENDING]; // whole lines handed to the caller at once
} ttys;

static const int jwToAnsi[8] = {30, 31, 32, 33, 34, 36, 35, 0};

static void CON_SigCont(int)
{
	CON_Init();
}

// The whole of s reaches the descriptor unless it fails for good; a signal
// (the terminal's continue) interrupting the write does not cut the text.
static void CON_WriteFd(int fd, const char *s, size_t n)
{
	while (n > 0) {
		ssize_t w = write(fd, s, n);
		if (w < 0 && errno == EINTR)
			continue;
		if (w <= 0)
			return;
		s += w;
		n -= size_t(w);
	}
}

static void CON_Write(const char *s, size_t n)
{
	CON_WriteFd(STDERR_FILENO, s, n);
}

void Sys_AnsiColorPrint(const char *msg)
{
	static char buffer[MAXPRINTMSG];
	int length = 0;
	while (*msg) {
		if (Dr_IsColorString(msg) || *msg == '\n') {
			if (length > 0) {
				CON_Write(buffer, size_t(length));
				length = 0;
			}
			if (*msg == '\n') {
				CON_Write("\033[0m\n", 5);
				msg++;
			} else {
				char escape[16];
				int n = Com_sprintf(escape, sizeof(escape), "\033[%dm", jwToAnsi[msg[1] & 7]);
				CON_Write(escape, size_t(n));
				msg += 2;
			}
		} else {
			if (length >= MAXPRINTMSG - 1)
				break;
			buffer[length++] = *msg++;
		}
	}
	if (length > 0)
		CON_Write(buffer, size_t(length));
}

// [SECTION] INTERACTIVE MODE ---------------------------------------------------

static void CON_Out(const char *s, size_t n)
{
	CON_WriteFd(STDOUT_FILENO, s, n);
}

static void CON_Back()
{
	CON_Out("\b \b", 3);
}

static void CON_Hide()
{
	if (!ttys.on)
		return;
	if (ttys.hide) {
		ttys.hide++;
		return;
	}
	for (size_t i = strlen(ttys.con.buffer); i > 0; i--)
		CON_Back();
	for (int i = 0; i < 4; i++)
		CON_Back();  // the prompt
	ttys.hide++;
}

static void CON_Show()
{
	if (!ttys.on)
		return;
	if (ttys.hide > 0)
		ttys.hide--;
	if (ttys.hide == 0) {
		CON_Out("tty]", 4);
		CON_Out(ttys.con.buffer, strlen(ttys.con.buffer));
	}
}

static void CON_SetLine(const char *line)
{
	CON_Hide();
	Field_Clear(&ttys.con);
	Dr_strncpyz(ttys.con.buffer, line, sizeof(ttys.con.buffer));
	ttys.con.cursor = int(strlen(ttys.con.buffer));
	CON_Show();
}

static void Hist_Add(const EditField *field)
{
	for (int i = CON_HISTORY - 1; i > 0; i--)
		ttys.editLines[i] = ttys.editLines[i - 1];
	ttys.editLines[0] = *field;
	if (ttys.histCount < CON_HISTORY)
		ttys.histCount++;
	ttys.histCurrent = -1;
}

static void Hist_Prev()
{
	if (ttys.histCurrent + 1 < ttys.histCount) {
		ttys.histCurrent++;
		CON_SetLine(ttys.editLines[ttys.histCurrent].buffer);
	}
}

static void Hist_Next()
{
	if (ttys.histCurrent >= 0)
		ttys.histCurrent--;
	CON_SetLine(ttys.histCurrent == -1 ? "" : ttys.editLines[ttys.histCurrent].buffer);
}

static bool CON_ReadChar(unsigned char *c)
{
	return read(STDIN_FILENO, c, 1) == 1;
}

static char *CON_InteractiveInput()
{
	unsigned char key;
	if (!CON_ReadChar(&key))
		return nullptr;
	size_t len = strlen(ttys.con.buffer);

	if (key == ttys.erase || key == 127 || key == 8) {
		if (len > 0) {
			ttys.con.buffer[len - 1] = 0;
			ttys.con.cursor = int(len - 1);
			CON_Back();
		}
		return nullptr;
	}
	if (key == '\n') {
		// Outside a game a bare line is a command; in a game it is chat.
		if (com_hooks.client.connectionState() != COM_CONNECTION_ACTIVE && ttys.con.buffer[0] && ttys.con.buffer[0] != '/' && ttys.con.buffer[0] != '\\' &&
		    len + 1 < sizeof(ttys.con.buffer)) {
			memmove(ttys.con.buffer + 1, ttys.con.buffer, len + 1);
			ttys.con.buffer[0] = '\\';
		}
		if (ttys.con.buffer[0] == '/' || ttys.con.buffer[0] == '\\')
			Dr_strncpyz(ttys.line, ttys.con.buffer + 1, sizeof(ttys.line));
		else if (ttys.con.buffer[0])
			Com_sprintf(ttys.line, sizeof(ttys.line), "cmd say %s", ttys.con.buffer);
		else
			ttys.line[0] = 0;
		if (ttys.con.buffer[0])
			Hist_Add(&ttys.con);
		CON_Hide();
		char shown[sizeof(ttys.con.buffer) + 16];
		Cvar_MaskSecrets(ttys.con.buffer, shown, int(sizeof(shown)));   // the echo reaches the log
		Com_Printf("%s%s\n", "tty]", shown);
		Field_Clear(&ttys.con);
		CON_Show();
		return ttys.line;
	}
	if (key == '\t') {
		CON_Hide();
		Field_AutoComplete(&ttys.con);
		CON_Show();
		return nullptr;
	}
	if ((key >= 1 && key <= 31) || key >= 128) {
		unsigned char next = 0, last = 0;
		if (CON_ReadChar(&next) && (next == '[' || next == 'O') && CON_ReadChar(&last)) {
			switch (last) {
			case 'A':
				Hist_Prev();
				tcflush(STDIN_FILENO, TCIFLUSH);
				return nullptr;
			case 'B':
				Hist_Next();
				tcflush(STDIN_FILENO, TCIFLUSH);
				return nullptr;
			case 'C':
			case 'D':
				return nullptr;
			default:
				break;
			}
		}
		Com_DPrintf("droping ISCTL sequence: %d, TTY_erase: %d\n", key, ttys.erase);
		tcflush(STDIN_FILENO, TCIFLUSH);
		return nullptr;
	}
	if (len < sizeof(ttys.con.buffer) - 1) {
		ttys.con.buffer[len] = char(key);
		ttys.con.buffer[len + 1] = 0;
		ttys.con.cursor = int(len + 1);
		CON_Out(reinterpret_cast<const char *>(&key), 1);
	}
	return nullptr;
}

// [SECTION] PRINTING ----------------------------------------------------------

void CON_Print(const char *msg)
{
	if (!msg[0])
		return;
	CON_Hide();
	if (com_ansiColor && com_ansiColor->integer)
		Sys_AnsiColorPrint(msg);
	else
		CON_Write(msg, strlen(msg));
	if (!ttys.on)
		return;
	if (msg[strlen(msg) - 1] == '\n') {
		CON_Show();
		for (; ttys.showOverdue > 0; ttys.showOverdue--)
			CON_Show();
	} else {
		ttys.showOverdue++;
	}
}

void Sys_Print(const char *msg)
{
	CON_LogWrite(msg);
	CON_Print(msg);
}

void CON_Init()
{
	signal(SIGTTIN, SIG_IGN);
	signal(SIGTTOU, SIG_IGN);
	signal(SIGCONT, CON_SigCont);

	fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL, 0) | O_NONBLOCK);

	if (!stdinIsATTY) {
		Com_Printf("tty console mode disabled\n");
		ttys.stdinActive = true;
		ttys.on = false;
		return;
	}

	Field_Clear(&ttys.con);
	tcgetattr(STDIN_FILENO, &ttys.tc);
	ttys.erase = ttys.tc.c_cc[VERASE];
	ttys.eof = ttys.tc.c_cc[VEOF];
	struct termios tc = ttys.tc;
	// character at a time, no echo, no stripping or parity checks
	tc.c_lflag &= ~tcflag_t(ECHO | ICANON);
	tc.c_iflag &= ~tcflag_t(ISTRIP | INPCK);
	tc.c_cc[VMIN] = 1;
	tc.c_cc[VTIME] = 0;
	tcsetattr(STDIN_FILENO, TCSADRAIN, &tc);
	ttys.on = true;
	ttys.hide = 1;  // shown once below
	CON_Show();
}

void CON_Shutdown()
{
	if (ttys.on) {
		CON_Hide();
		tcsetattr(STDIN_FILENO, TCSADRAIN, &ttys.tc);
		ttys.on = false;
	}
	fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL, 0) & ~O_NONBLOCK);
	ttys = TtyState{};
}

// Hands out the whole lines waiting in the pending buffer, joined by
// newlines. A line longer than a console line is refused whole, so no part
// of it runs as a command of its own; at the end of the input a last line
// without its newline still counts.
static char *CON_TakeLines(bool atEnd)
{
	int used = 0, out = 0;
	ttys.lines[0] = 0;
	while (used < ttys.pendingLength) {
		char *start = ttys.pending + used;
		char *newline = static_cast<char *>(memchr(start, '\n', size_t(ttys.pendingLength - used)));
		int length = newline ? int(newline - start) : ttys.pendingLength - used;
		if (!newline && !atEnd) {
			if (length > CON_LINE_MAX) {
				if (!ttys.skipping)
					Com_Printf("WARNING: console line longer than %d characters refused\n", CON_LINE_MAX);
				ttys.skipping = true;
				used = ttys.pendingLength;
			}
			break;
		}
		int taken = length + (newline ? 1 : 0);
		bool refuse = ttys.skipping || length > CON_LINE_MAX;
		if (length > CON_LINE_MAX && !ttys.skipping)
			Com_Printf("WARNING: console line of %d characters refused: a line holds at most %d\n", length, CON_LINE_MAX);
		ttys.skipping = false;
		if (!refuse) {
			if (length > 0 && start[length - 1] == '\r')
				length--;
			if (out + length + 2 > int(sizeof(ttys.lines)))
				break;  // the rest goes out next frame
			if (out)
				ttys.lines[out++] = '\n';
			memcpy(ttys.lines + out, start, size_t(length));
			out += length;
			ttys.lines[out] = 0;
		}
		used += taken;
	}
	memmove(ttys.pending, ttys.pending + used, size_t(ttys.pendingLength - used));
	ttys.pendingLength -= used;
	if (atEnd && ttys.pendingLength == 0)
		ttys.stdinActive = false;
	return out ? ttys.lines : nullptr;
}

char *CON_Input()
{
	if (ttys.on)
		return CON_InteractiveInput();
	if (!ttys.stdinActive)
		return nullptr;

	fd_set fdset;
	FD_ZERO(&fdset);
	FD_SET(STDIN_FILENO, &fdset);
	struct timeval timeout = {0, 0};
	bool atEnd = false;
	if (select(STDIN_FILENO + 1, &fdset, nullptr, nullptr, &timeout) != -1 && FD_ISSET(STDIN_FILENO, &fdset)) {
		ssize_t len = read(STDIN_FILENO, ttys.pending + ttys.pendingLength, sizeof(ttys.pending) - size_t(ttys.pendingLength));
		if (len == 0)
			atEnd = true;
		else if (len > 0)
			ttys.pendingLength += int(len);
	}
	return CON_TakeLines(atEnd);
}
