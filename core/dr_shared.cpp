// Shared string, parser, info-string and byte-order helpers. (Being written.)
#include "core/core.h"

#include <cstring>

void Dr_strncpyz(char *dest, const char *src, int destsize)
{
	std::strncpy(dest, src, size_t(destsize - 1));
	dest[destsize - 1] = 0;
}

int Dr_stricmp(const char *s1, const char *s2) { return strcasecmp(s1, s2); }
int Dr_stricmpn(const char *s1, const char *s2, int n) { return strncasecmp(s1, s2, size_t(n)); }

int Com_sprintf(char *dest, int size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(dest, size_t(size), fmt, ap);
	va_end(ap);
	return n;
}

char *va(const char *format, ...)
{
	static char buf[2][32000];
	static int index;
	char *b = buf[index++ & 1];
	va_list ap;
	va_start(ap, format);
	vsnprintf(b, sizeof(buf[0]), format, ap);
	va_end(ap);
	return b;
}
