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

bool Dr_IsColorString(const char *p)
{
	return p && p[0] == '^' && p[1] && p[1] != '^' && ((p[1] >= '0' && p[1] <= '9') || (p[1] >= 'a' && p[1] <= 'z') || (p[1] >= 'A' && p[1] <= 'Z'));
}

bool Com_FilterPath(const char *, const char *, bool) { return true; }
void Dr_strcat(char *dest, int size, const char *src)
{
	size_t l = strlen(dest);
	Dr_strncpyz(dest + l, src, size - int(l));
}
uint32_t Com_ReadLE32(const void *p)
{
	const unsigned char *b = static_cast<const unsigned char *>(p);
	return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
void Com_WriteLE32(void *p, uint32_t v)
{
	unsigned char *b = static_cast<unsigned char *>(p);
	b[0] = (unsigned char)v; b[1] = (unsigned char)(v >> 8); b[2] = (unsigned char)(v >> 16); b[3] = (unsigned char)(v >> 24);
}
const char *Cmd_ArgsFrom(int) { return ""; }
