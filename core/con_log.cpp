// Console log ring: the last 32 KB of everything printed, kept in memory so
// that a fatal error can write it out as the crash report.
#include "core/core_local.h"

#include <cstring>

constexpr unsigned MAX_LOG = 32768;

static char consoleLog[MAX_LOG];
static unsigned writePos;
static unsigned readPos;

int CON_LogSize()
{
	if (readPos <= writePos)
		return int(writePos - readPos);
	return int(writePos + MAX_LOG - readPos);
}

static unsigned CON_LogFree()
{
	return MAX_LOG - unsigned(CON_LogSize()) - 1;
}

// How much of `length` bytes from ring position `pos` come before the ring
// wraps to its start.
static unsigned CON_LogFirstChunk(unsigned pos, unsigned length)
{
	return pos + length > MAX_LOG ? MAX_LOG - pos : length;
}

int CON_LogWrite(const char *in)
{
	unsigned length = unsigned(strlen(in));

	// Make room by dropping whole oldest lines.
	while (CON_LogFree() < length && CON_LogSize() > 0) {
		while (consoleLog[readPos] != '\n' && CON_LogSize() > 1)
			readPos = (readPos + 1) % MAX_LOG;
		readPos = (readPos + 1) % MAX_LOG;
	}
	if (CON_LogFree() < length)
		return 0;

	unsigned firstChunk = CON_LogFirstChunk(writePos, length);
	memcpy(consoleLog + writePos, in, firstChunk);
	memcpy(consoleLog, in + firstChunk, length - firstChunk);
	writePos = (writePos + length) % MAX_LOG;
	return int(length);
}

int CON_LogRead(char *out, int outSize)
{
	if (outSize <= 0)
		return 0;
	unsigned size = unsigned(CON_LogSize());
	if (unsigned(outSize) < size)
		size = unsigned(outSize);
	unsigned firstChunk = CON_LogFirstChunk(readPos, size);
	memcpy(out, consoleLog + readPos, firstChunk);
	memcpy(out + firstChunk, consoleLog, size - firstChunk);
	readPos = (readPos + size) % MAX_LOG;
	return int(size);
}
