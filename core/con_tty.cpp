// Text console on the process's standard streams: printed text goes to
// standard error (with colour codes as terminal escapes when asked), typed
// lines come from standard input. Standard input is never treated as an
// interactive terminal here, so the console runs in its plain line mode.
#include "core/core.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

static bool stdin_active;
static bool ttycon_on;
static char text[256];

static const int jwToAnsi[8] = {30, 31, 32, 33, 34, 36, 35, 0};

static void CON_SigCont(int)
{
	CON_Init();
}

static void CON_Write(const char *s, size_t n)
{
	while (n > 0) {
		ssize_t w = write(STDERR_FILENO, s, n);
		if (w <= 0)
			return;
		s += w;
		n -= size_t(w);
	}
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

void CON_Print(const char *msg)
{
	if (!msg[0])
		return;
	if (com_ansiColor && com_ansiColor->integer)
		Sys_AnsiColorPrint(msg);
	else
		CON_Write(msg, strlen(msg));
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

	// This platform never takes standard input for an interactive terminal.
	Com_Printf("tty console mode disabled\n");
	stdin_active = true;
	ttycon_on = false;
}

void CON_Shutdown()
{
	fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL, 0) & ~O_NONBLOCK);
}

char *CON_Input()
{
	if (ttycon_on || !stdin_active)
		return nullptr;

	fd_set fdset;
	FD_ZERO(&fdset);
	FD_SET(STDIN_FILENO, &fdset);
	struct timeval timeout = {0, 0};
	if (select(STDIN_FILENO + 1, &fdset, nullptr, nullptr, &timeout) == -1 || !FD_ISSET(STDIN_FILENO, &fdset))
		return nullptr;

	ssize_t len = read(STDIN_FILENO, text, sizeof(text));
	if (len == 0) {
		stdin_active = false;
		return nullptr;
	}
	if (len < 0)
		return nullptr;
	text[len - 1] = 0;
	return text;
}
