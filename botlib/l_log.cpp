// The library's log: a plain text file of developer output, opened at set-up
// when the library variables "bot_developer" and "log" ask for it. It is a
// host path written through the C library, outside the engine's file system.
#include "botlib/be_local.h"

#include <cstdarg>
#include <cstring>

namespace {

struct LogFile {
	char filename[MAX_STRING_CHARS];
	FILE *fp;
	int numwrites;
};

LogFile logfile;

} // namespace

void Log_Open(const char *filename)
{
	if (!LibVarValue("log", "0"))
		return;
	if (!filename || !*filename) {
		botimport.Print(BotPrintMessage, "openlog <filename>\n");
		return;
	}
	if (logfile.fp) {
		botimport.Print(BotPrintError, "log file %s is already opened\n", logfile.filename);
		return;
	}
	logfile.fp = fopen(filename, "wb");
	if (!logfile.fp) {
		botimport.Print(BotPrintError, "can't open the log file %s\n", filename);
		return;
	}
	Dr_strncpyz(logfile.filename, filename, int(sizeof(logfile.filename)));
	botimport.Print(BotPrintMessage, "Opened log %s\n", logfile.filename);
}

void Log_Close()
{
	if (!logfile.fp)
		return;
	if (fclose(logfile.fp)) {
		botimport.Print(BotPrintError, "can't close log file %s\n", logfile.filename);
		return;
	}
	logfile.fp = nullptr;
	botimport.Print(BotPrintMessage, "Closed log %s\n", logfile.filename);
}

void Log_Shutdown() { Log_Close(); }

void Log_Write(const char *fmt, ...)
{
	if (!logfile.fp)
		return;
	va_list ap;
	va_start(ap, fmt);
	vfprintf(logfile.fp, fmt, ap);
	va_end(ap);
	fflush(logfile.fp);
}

void Log_WriteTimeStamped(const char *fmt, ...)
{
	if (!logfile.fp)
		return;
	float t = botlibglobals.time;
	// Minutes and seconds are totals, not remainders: that is the format.
	fprintf(logfile.fp, "%d   %02d:%02d:%02d:%02d   ", logfile.numwrites, LibVarFloatToInt(t / 3600),
		LibVarFloatToInt(t / 60), LibVarFloatToInt(t), int(int64_t(LibVarFloatToInt(t * 100)) - int64_t(LibVarFloatToInt(t)) * 100));
	va_list ap;
	va_start(ap, fmt);
	vfprintf(logfile.fp, fmt, ap);
	va_end(ap);
	fprintf(logfile.fp, "\r\n");
	logfile.numwrites++;
	fflush(logfile.fp);
}

FILE *Log_FilePointer() { return logfile.fp; }

void Log_Flush()
{
	if (logfile.fp)
		fflush(logfile.fp);
}
