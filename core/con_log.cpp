// Console log ring: the last 32 KB of everything printed, kept in memory so
// that a fatal error can write it out as the crash report.
#include "core/core_local.h"

#include <cstring>

constexpr unsigned MAX_LOG = 32768;

// The file's own state: the ring and its two positions.
static struct ConLogState {
	char ring[MAX_LOG];
	unsigned writePos;
	unsigned readPos;
} conLog;

int CON_LogSize()
{
	if (conLog.readPos <= conLog.writePos)
		return int(conLog.writePos - conLog.readPos);
	return int(conLog.writePos + MAX_LOG - conLog.readPos);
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
		while (conLog.ring[conLog.readPos] != '\n' && CON_LogSize() > 1)
			conLog.readPos = (conLog.readPos + 1) % MAX_LOG;
		conLog.readPos = (conLog.readPos + 1) % MAX_LOG;
	}
	if (CON_LogFree() < length)
		return 0;

	unsigned firstChunk = CON_LogFirstChunk(conLog.writePos, length);
	memcpy(conLog.ring + conLog.writePos, in, firstChunk);
	memcpy(conLog.ring, in + firstChunk, length - firstChunk);
	conLog.writePos = (conLog.writePos + length) % MAX_LOG;
	return int(length);
}

int CON_LogRead(char *out, int outSize)
{
	if (outSize <= 0)
		return 0;
	unsigned size = unsigned(CON_LogSize());
	if (unsigned(outSize) < size)
		size = unsigned(outSize);
	unsigned firstChunk = CON_LogFirstChunk(conLog.readPos, size);
	memcpy(out, conLog.ring + conLog.readPos, firstChunk);
	memcpy(out + firstChunk, conLog.ring, size - firstChunk);
	conLog.readPos = (conLog.readPos + size) % MAX_LOG;
	return int(size);
}
