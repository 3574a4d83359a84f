// Start-up, frame loop, errors and printing, zone and hunk memory.
// (Placeholder while the real one is written: printing, errors and memory work.)
#include "core/core.h"

#include <cstdlib>
#include <cstring>

jmp_buf abortframe;
bool com_fullyInitialized;
bool com_gameRestarting;
bool com_errorEntered;
int com_frameTime;
int com_frameNumber;
char com_errorMessage[MAXPRINTMSG];

void Com_Printf(const char *fmt, ...)
{
	char msg[MAXPRINTMSG];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	fputs(msg, stderr);
}

void Com_DPrintf(const char *fmt, ...)
{
	char msg[MAXPRINTMSG];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	fputs(msg, stderr);
}

void Com_Error(int level, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(com_errorMessage, sizeof(com_errorMessage), fmt, ap);
	va_end(ap);
	fprintf(stderr, "ERROR (%d): %s\n", level, com_errorMessage);
	if (level == ErrorFatal)
		exit(3);
	longjmp(abortframe, 1);
}

void *Z_TagMalloc(int size, int) { return calloc(1, size_t(size) + 1); }
void *Z_Malloc(int size) { return calloc(1, size_t(size) + 1); }
void *S_Malloc(int size) { return calloc(1, size_t(size) + 1); }
void Z_Free(void *ptr) { free(ptr); }
char *CopyString(const char *in) { return strdup(in); }
void *Hunk_Alloc(int size, HunkPreference) { return calloc(1, size_t(size) + 1); }
void *Hunk_AllocateTempMemory(int size) { return calloc(1, size_t(size) + 1); }
void Hunk_FreeTempMemory(void *buf) { free(buf); }
void Hunk_ClearTempMemory() {}
void Hunk_Clear() {}
void Hunk_ClearToMark() {}
void Hunk_SetMark() {}
bool Hunk_Initialized() { return true; }
int Sys_Milliseconds() { return 0; }
