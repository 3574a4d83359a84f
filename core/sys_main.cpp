// Process entry and the process's only ways out: quit, a caught signal and
// a fatal error, each with its exit code (0, 1 or 2, 3).
//
// Signals: the handler itself only does what is safe inside a handler. For
// SIGINT and SIGTERM it records the signal; the main loop notices it at the
// next frame step (the frame wait is interrupted by the signal) and runs the
// orderly shutdown there. A crash signal cannot be returned from, so the
// handler writes its line with write(2), restores the terminal and ends the
// process with _exit.
#include "core/core_local.h"
#include "core/hooks.h"

#include "net/net.h"
#include "vm/vm.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#if KVJW_HAVE_SDL
#include <SDL.h>
#endif

// The file's own state: the command line as one text, and what the signal
// handler leaves for the main loop.
static struct SysMainState {
	char commandLine[MAX_STRING_CHARS];
	volatile sig_atomic_t signalCaught;
	volatile sig_atomic_t pendingSignal;
} sysMain;

void Sys_Exit(int exitCode)
{
	CON_Shutdown();
#if KVJW_HAVE_SDL
	SDL_Quit();
#endif
	if ((exitCode == 0 || exitCode == 1) && Sys_PIDFileName()[0])
		unlink(Sys_PIDFileName());
	Sys_PlatformExit();
	fflush(stdout);
	fflush(stderr);
	exit(exitCode);
}

void Sys_Quit()
{
	Sys_Exit(0);
}

void Sys_Error(const char *error, ...)
{
	char string[1024];
	va_list argptr;
	va_start(argptr, error);
	vsnprintf(string, sizeof(string), error, argptr);
	va_end(argptr);
	Sys_ErrorDialog(string);
	Sys_Exit(3);
}

// Async-signal-safe output of "<prefix><number><suffix>" to standard error.
static void Sys_WriteSignalLine(const char *prefix, int sig, const char *suffix)
{
	char digits[12];
	int n = 0;
	unsigned v = unsigned(sig);
	do {
		digits[n++] = char('0' + v % 10);
		v /= 10;
	} while (v && n < int(sizeof(digits)));
	char line[128];
	size_t len = 0;
	for (const char *p = prefix; *p && len < sizeof(line); p++)
		line[len++] = *p;
	while (n > 0 && len < sizeof(line))
		line[len++] = digits[--n];
	for (const char *p = suffix; *p && len < sizeof(line); p++)
		line[len++] = *p;
	ssize_t ignored = write(STDERR_FILENO, line, len);
	(void)ignored;
}

void Sys_SigHandler(int sig)
{
	if (sysMain.signalCaught) {
		Sys_WriteSignalLine("DOUBLE SIGNAL FAULT: Received signal ", sig, ", exiting...\n");
		_exit(sig == SIGTERM || sig == SIGINT ? 1 : 2);
	}
	sysMain.signalCaught = 1;
	if (sig == SIGTERM || sig == SIGINT) {
		sysMain.pendingSignal = sig;
		return;
	}
	Sys_WriteSignalLine("Received signal ", sig, "\n");
	CON_Shutdown();
	_exit(2);
}

void Sys_CheckSignals()
{
	int sig = sysMain.pendingSignal;
	if (!sig)
		return;
	sysMain.pendingSignal = 0;
	const char *reason = va("Received signal %d", sig);
	VM_Forced_Unload_Start();
	com_hooks.client.shutdown(reason, true, true);
	com_hooks.server.shutdown(reason);
	VM_Forced_Unload_Done();
	Sys_Exit(1);
}

// Whether the arguments ask only for the version.
static void Sys_ParseArgs(int argc, char **argv)
{
	if (argc == 2 && (!strcmp(argv[1], "--version") || !strcmp(argv[1], "-v"))) {
		fprintf(stdout, "%s client (%s)\n", KVJW_VERSION, KVJW_BUILD_DATE);
		Sys_Exit(0);
	}
}

// Joins the arguments into one command line of at most 1023 characters;
// an argument holding a blank is quoted. When an argument does not fit, the
// command it belongs to (from its "+") is left out whole with all after it:
// half a command would run as something else. Answers the first argument
// left out, argc when all fit.
int Sys_JoinArguments(int argc, char **argv, char *out, int outSize)
{
	out[0] = 0;
	int used = 0;
	int commandStart = 1, usedAtCommand = 0;
	for (int i = 1; i < argc; i++) {
		if (argv[i][0] == '+') {
			commandStart = i;
			usedAtCommand = used;
		}
		bool containsSpaces = strchr(argv[i], ' ') != nullptr;
		int need = int(strlen(argv[i])) + (containsSpaces ? 2 : 0) + 1;
		if (used + need > outSize - 1) {
			out[usedAtCommand] = 0;
			return commandStart;
		}
		if (containsSpaces)
			Dr_strcat(out, outSize, "\"");
		Dr_strcat(out, outSize, argv[i]);
		if (containsSpaces)
			Dr_strcat(out, outSize, "\"");
		Dr_strcat(out, outSize, " ");
		used += need;
	}
	return argc;
}

// Says which arguments a too long command line left out.
static void Sys_WarnDroppedArguments(int argc, char **argv, int firstDropped)
{
	if (firstDropped >= argc)
		return;
	char dropped[MAX_STRING_CHARS];
	dropped[0] = 0;
	constexpr size_t shown = 32;  // characters of each argument named
	for (int i = firstDropped; i < argc; i++) {
		if (strlen(dropped) + shown + 8 >= sizeof(dropped)) {
			Dr_strcat(dropped, sizeof(dropped), "...");
			break;
		}
		char word[shown + 4];
		Dr_strncpyz(word, argv[i], shown + 1);
		if (strlen(argv[i]) > shown)
			Dr_strcat(word, sizeof(word), "...");
		Dr_strcat(dropped, sizeof(dropped), word);
		Dr_strcat(dropped, sizeof(dropped), " ");
	}
	Com_Printf("WARNING: the command line is longer than %d characters; left out: %s\n",
		int(sizeof(sysMain.commandLine)) - 1, dropped);
}

int Sys_Main(int argc, char **argv)
{
	memset(sysMain.commandLine, 0, sizeof(sysMain.commandLine));

	if (!Sys_LinkedLibraryRecentEnough()) {
		Sys_Exit(1);
	}

	Sys_PlatformInit();
	Sys_Milliseconds();
	Sys_ParseArgs(argc, argv);

	Sys_SetBinaryPath(Sys_Dirname(argv[0]));
	Sys_SetDefaultInstallPath(Sys_BinaryPath());

	int firstDropped = Sys_JoinArguments(argc, argv, sysMain.commandLine, sizeof(sysMain.commandLine));

	Com_Init(sysMain.commandLine);
	Sys_WarnDroppedArguments(argc, argv, firstDropped);
	NET_Init();
	CON_Init();

	struct sigaction sa;
	memset(&sa, 0, sizeof(sa));
	sa.sa_handler = Sys_SigHandler;
	sigemptyset(&sa.sa_mask);
	const int signals[] = {SIGILL, SIGFPE, SIGSEGV, SIGTERM, SIGINT};
	for (int s : signals)
		sigaction(s, &sa, nullptr);

	for (;;) {
		com_hooks.input.frame();
		Com_Frame();
		Sys_CheckSignals();
	}
}

// The executable's entry; the library copy of this file leaves it out so
// that test programs can link the platform layer.
#ifdef KVJW_ENTRY_POINT
int main(int argc, char **argv)
{
	Engine_LinkSubsystems();
	return Sys_Main(argc, argv);
}
#endif
