// Shared helpers that every subsystem and the renderer call directly:
// bounded strings and formatting, comparison, colour codes, paths, the
// wildcard name filters, byte order, the script text parser and info strings.
//
// Depends only on Com_Printf/Com_Error. State: the parse session and the
// static result buffers of va and Info_ValueForKey. Main thread only.
//
// Characters are compared and classified as signed 8-bit values wherever
// the rules say so, whatever the host's char signedness (unsigned on PowerPC).
//
// Index: [SECTION] STRINGS, PATHS, FILTERS, BYTE ORDER, PARSER, INFO STRINGS
#include "core/core.h"

#include <cstdlib>
#include <cstring>

// Signed 8-bit reading of a character, the same on every host.
static inline int SignedChar(char c) { return static_cast<signed char>(c); }
// Only the letters a to z change, without the C locale. Other values, including the negative ones
// SignedChar gives for bytes from 128 up, come back as they are.
static inline int FoldUpper(int c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }
static inline int FoldLower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// [SECTION] STRINGS ------------------------------------------------------------

bool Dr_IsColorString(const char *p)
{
	// The escape counts only with a letter or digit behind it. At the end of a string p[1] is the
	// terminator, so the test fails there and callers can step two characters on a true result
	// without passing the end.
	if (!p || p[0] != Q_COLOR_ESCAPE)
		return false;
	char c = p[1];
	return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Counts the characters left once each two-character colour code is taken out: an escape, a digit
// and "ab" give 2. Null counts as an empty string.
int Dr_PrintStrlen(const char *string)
{
	if (!string)
		return 0;
	int len = 0;
	for (const char *p = string; *p;) {
		if (Dr_IsColorString(p)) {
			p += 2;
			continue;
		}
		p++;
		len++;
	}
	return len;
}

// Works in place. The write position d never gets ahead of the read position s, because each pass
// writes at most one character for the one or two it consumes.
char *Dr_CleanStr(char *string)
{
	char *d = string;
	for (const char *s = string; *s;) {
		if (Dr_IsColorString(s)) {
			s += 2;
			continue;
		}
		int c = SignedChar(*s);
		// Keeps printable ASCII. Tabs, line breaks and bytes from 128 up, which read as negative
		// here, are dropped.
		if (c >= 0x20 && c <= 0x7e)
			*d++ = *s;
		s++;
	}
	*d = 0;
	return string;
}

// Cuts the text silently to destsize - 1 characters and ends it with a 0. Null pointers and sizes
// below 1 are fatal errors, which other helpers rely on to report their own misuse.
void Dr_strncpyz(char *dest, const char *src, int destsize)
{
	if (!dest)
		Com_Error(ErrorFatal, "Dr_strncpyz: NULL dest");
	if (!src)
		Com_Error(ErrorFatal, "Dr_strncpyz: NULL src");
	if (destsize < 1)
		Com_Error(ErrorFatal, "Dr_strncpyz: destsize < 1");
	// A forward byte copy, so that an output at or before its source (the
	// in-place uses of COM_StripExtension) is safe.
	int i = 0;
	for (; i < destsize - 1 && src[i]; i++)
		dest[i] = src[i];
	// The whole rest of the buffer is zeroed, not just one terminator, so destsize must never
	// exceed the real size of dest, even for a short string.
	for (; i < destsize; i++)
		dest[i] = 0;
}

void Dr_strcat(char *dest, int size, const char *src)
{
	if (!dest || !src || size < 1)
		Dr_strncpyz(dest, src, size);  // reports the misuse
	// Never read past the destination's size looking for its end.
	int l1 = int(strnlen(dest, size_t(size)));
	// strnlen returns size when it meets no terminator, so this catches a dest that holds no ended
	// string. Past this test size - l1 is at least 1, as Dr_strncpyz demands.
	if (l1 >= size)
		Com_Error(ErrorFatal, "Dr_strcat: already overflowed");
	Dr_strncpyz(dest + l1, src, size - l1);
}

// The result is the length the whole text needs, so it can be size or more when the output was
// cut. SetValueForKey uses it as an offset only after checking that the pair fits.
int Com_sprintf(char *dest, int size, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int len = vsnprintf(dest, size > 0 ? size_t(size) : 0, fmt, ap);
	va_end(ap);
	if (len >= size)
		Com_Printf("Com_sprintf: Output length %d too short, require %d bytes.\n", size, len + 1);
	return len;
}

// Two static buffers are used by turns, so a result lasts until the second call after it. Two
// results can stand in one expression; a third call overwrites the first. Text beyond 31999
// characters is cut silently.
char *va(const char *format, ...)
{
	static char string[2][32000];
	static int index;
	char *buf = string[index & 1];
	index++;
	va_list ap;
	va_start(ap, format);
	vsnprintf(buf, sizeof(string[0]), format, ap);
	va_end(ap);
	return buf;
}

// The buffer must hold 64 bytes. For a long string 28 characters, the 5 of " ... " and the last 29
// make 62 plus the terminator: of 100 characters, 0 to 27 and 71 to 99 remain.
void Com_TruncateLongString(char *buffer, const char *s)
{
	int length = int(strlen(s));
	if (length <= 64)
		Dr_strncpyz(buffer, s, 64);
	else
		Com_sprintf(buffer, 64, "%.28s ... %s", s, s + length - 29);
}

// Returns -1, 0 or 1. A null string sorts before any other, and two nulls are equal.
int Dr_stricmpn(const char *s1, const char *s2, int n)
{
	if (!s1)
		return s2 ? -1 : 0;
	if (!s2)
		return 1;
	int c1, c2;
	do {
		c1 = SignedChar(*s1++);
		c2 = SignedChar(*s2++);
		// The count is tested after both characters are fetched. With n of 3 the fourth pass ends
		// the loop, so both strings must be readable one character past the compared part unless
		// they end sooner.
		if (!n--)
			return 0;  // strings are equal until the end point
		if (c1 != c2) {
			c1 = FoldUpper(c1);
			c2 = FoldUpper(c2);
			if (c1 != c2)
				return c1 < c2 ? -1 : 1;
		}
	} while (c1);
	return 0;
}

// Differs from Dr_stricmpn on null: even two null strings give -1 here, so a missing string never
// counts as equal.
int Dr_stricmp(const char *s1, const char *s2)
{
	return (s1 && s2) ? Dr_stricmpn(s1, s2, 99999) : -1;
}

int Dr_strncmp(const char *s1, const char *s2, int n)
{
	int c1, c2;
	do {
		c1 = SignedChar(*s1++);
		c2 = SignedChar(*s2++);
		if (!n--)
			return 0;
		if (c1 != c2)
			return c1 < c2 ? -1 : 1;
	} while (c1);
	return 0;
}

const char *Dr_stristr(const char *s, const char *find)
{
	if (!s || !find)
		return nullptr;
	size_t len = strlen(find);
	if (!len)
		return s;
	for (; *s; s++) {
		size_t i = 0;
		while (i < len && s[i] && FoldLower(SignedChar(s[i])) == FoldLower(SignedChar(find[i])))
			i++;
		if (i == len)
			return s;
	}
	return nullptr;
}

char *Dr_strlwr(char *s1)
{
	for (char *s = s1; *s; s++)
		*s = char(FoldLower(SignedChar(*s)));
	return s1;
}

char *Dr_strupr(char *s1)
{
	for (char *s = s1; *s; s++)
		*s = char(FoldUpper(SignedChar(*s)));
	return s1;
}

int Dr_CountChar(const char *string, char tocount)
{
	int count = 0;
	for (; *string; string++)
		if (*string == tocount)
			count++;
	return count;
}

bool Dr_isprint(int c) { return c >= 0x20 && c <= 0x7e; }
bool Dr_islower(int c) { return c >= 'a' && c <= 'z'; }
bool Dr_isupper(int c) { return c >= 'A' && c <= 'Z'; }
bool Dr_isalpha(int c) { return Dr_islower(c) || Dr_isupper(c); }

// The text is a number when strtod consumes all of it: "12" and " 2" pass, while "2 " and "2x"
// leave characters over and fail.
bool Dr_isanumber(const char *s)
{
	if (!s || !*s)
		return false;
	char *p;
	(void)strtod(s, &p);
	return *p == 0;
}

// A value is whole when truncation changes nothing: 3.0 passes, 2.5 becomes 2 and fails. NaN fails
// the negated range test, because its comparisons are false.
bool Dr_isintegral(float f)
{
	// Outside the 32-bit range the truncation has no defined result; no
	// such float survives the round trip anyway, except -2^31 itself.
	if (!(f >= -2147483648.0f && f < 2147483648.0f))
		return false;
	return float(int32_t(f)) == f;
}

float Com_Clamp(float min, float max, float value)
{
	if (value < min)
		return min;
	if (value >= max)
		return max;
	return value;
}

// Wants a lower-case "0x" and then hex digits of either case. Malformed text gives -1, which is
// also what "0xffffffff" gives; "0x" alone gives 0.
int Com_HexStrToInt(const char *str)
{
	if (!str || !str[0])
		return -1;
	if (str[0] != '0' || str[1] != 'x')
		return -1;
	uint32_t n = 0;
	for (const char *p = str + 2; *p; p++) {
		int c = *p, d;
		if (c >= '0' && c <= '9')
			d = c - '0';
		else if (c >= 'a' && c <= 'f')
			d = c - 'a' + 10;
		else if (c >= 'A' && c <= 'F')
			d = c - 'A' + 10;
		else
			return -1;
		n = n * 16 + uint32_t(d);
	}
	return int32_t(n);
}

static bool CharIsOneOfCharset(char c, const char *set)
{
	// strchr also finds the set's own terminator, so without the test on c the loops in the
	// callers would run past the end of their string.
	return c && strchr(set, c) != nullptr;
}

const char *Com_SkipCharset(const char *s, const char *sep)
{
	if (!s)
		return nullptr;
	while (CharIsOneOfCharset(*s, sep))
		s++;
	return s;
}

// A run of separators counts once. Skipping 2 tokens of "a  b c" with a blank as separator ends at
// "c". When the string holds fewer separators than asked for, s comes back unmoved.
const char *Com_SkipTokens(const char *s, int numTokens, const char *sep)
{
	int sepCount = 0;
	const char *p = s;
	while (sepCount < numTokens && *p) {
		if (CharIsOneOfCharset(*p, sep)) {
			sepCount++;
			p++;
			while (CharIsOneOfCharset(*p, sep))
				p++;
		} else {
			p++;
		}
	}
	return sepCount == numTokens ? p : s;
}

// [SECTION] PATHS --------------------------------------------------------------

const char *COM_SkipPath(const char *pathname)
{
	const char *last = pathname;
	for (const char *p = pathname; *p; p++)
		if (*p == '/')
			last = p + 1;
	return last;
}

// The last '.' of a name when it lies in the last path component, or none.
static const char *ExtensionDot(const char *name)
{
	// The slash is compared because a dot may belong to a directory: "maps.old/readme" has no
	// extension.
	const char *dot = strrchr(name, '.');
	const char *slash = strrchr(name, '/');
	if (dot && (!slash || slash < dot))
		return dot;
	return nullptr;
}

const char *COM_GetExtension(const char *name)
{
	const char *dot = ExtensionDot(name);
	return dot ? dot + 1 : "";
}

void COM_StripExtension(const char *in, char *out, int destsize)
{
	if (!in || !out || destsize < 1) {
		Dr_strncpyz(out, in, destsize);  // reports the misuse
		return;
	}
	const char *dot = ExtensionDot(in);
	int length = dot ? int(dot - in) : int(strlen(in));
	// The copy below gets length + 1 as its size, which ends the name at the dot and stays within
	// destsize. For "a/b.tga" the dot is at 3, so four bytes are written.
	if (length > destsize - 1)
		length = destsize - 1;
	// Dr_strncpyz copies forwards, so in and out may be the same buffer.
	Dr_strncpyz(out, in, length + 1);
}

void COM_DefaultExtension(char *path, int maxSize, const char *extension)
{
	if (ExtensionDot(path))
		return;
	Dr_strcat(path, maxSize, extension);
}

bool COM_CompareExtension(const char *in, const char *ext)
{
	size_t inlen = strlen(in), extlen = strlen(ext);
	if (extlen > inlen)
		return false;
	return Dr_stricmp(in + inlen - extlen, ext) == 0;
}

// [SECTION] FILTERS ------------------------------------------------------------

const char *Com_StringContains(const char *str1, const char *str2, bool casesensitive)
{
	size_t len1 = strlen(str1), len2 = strlen(str2);
	// The lengths are unsigned, so without this test len1 - len2 would wrap and the loop would run
	// far past the end of str1.
	if (len2 > len1)
		return nullptr;
	for (size_t i = 0; i <= len1 - len2; i++, str1++) {
		size_t j = 0;
		for (; str2[j]; j++) {
			int a = SignedChar(str1[j]), b = SignedChar(str2[j]);
			if (!casesensitive) {
				a = FoldUpper(a);
				b = FoldUpper(b);
			}
			if (a != b)
				break;
		}
		if (!str2[j])
			return str1;
	}
	return nullptr;
}

// One character of a name against a filter character.
static int FilterChar(char c, bool casesensitive)
{
	int v = static_cast<unsigned char>(c);
	return casesensitive ? v : FoldUpper(v);
}

// Walks filter and name side by side. A '*' jumps to the first place where the text up to the next
// '*' or '?' occurs, and never tries a later one. Once the filter is used up the answer is true
// even if name characters remain: "ab" accepts "abc".
bool Com_Filter(const char *filter, const char *name, bool casesensitive)
{
	char buf[MAX_TOKEN_CHARS];
	while (*filter) {
		if (*filter == '*') {
			filter++;
			int i = 0;
			while (*filter && *filter != '*' && *filter != '?' && i < MAX_TOKEN_CHARS - 1)
				buf[i++] = *filter++;
			buf[i] = 0;
			if (i) {
				const char *ptr = Com_StringContains(name, buf, casesensitive);
				if (!ptr)
					return false;
				// With filter "*dm?" and name "q3dm6" the text is "dm", found at 2. The name moves
				// on to "6", which the '?' then takes.
				name = ptr + i;
			}
		} else if (*filter == '?') {
			filter++;
			if (!*name)
				return false;
			name++;
		} else if (*filter == '[') {
			if (filter[1] == '[')
				filter++;
			filter++;
			// The name's terminator is never a member, whatever the ranges say.
			if (!*name)
				return false;
			int nc = FilterChar(*name, casesensitive);
			bool found = false;
			while (*filter && !found) {
				// A ']' followed by another one is a member of the set, not its end, so "[a]]"
				// holds 'a' and ']'.
				if (*filter == ']' && filter[1] != ']')
					break;
				if (filter[1] == '-' && filter[2] && (filter[2] != ']' || filter[3] == ']')) {
					int lo = FilterChar(filter[0], casesensitive), hi = FilterChar(filter[2], casesensitive);
					if (nc >= lo && nc <= hi)
						found = true;
					filter += 3;
				} else {
					if (FilterChar(*filter, casesensitive) == nc)
						found = true;
					filter++;
				}
			}
			if (!found)
				return false;
			// The search stops at the first member that fits, so the rest of the set is passed
			// over up to its closing bracket before the filter goes on.
			while (*filter) {
				if (*filter == ']' && filter[1] != ']')
					break;
				filter++;
			}
			if (*filter)
				filter++;
			name++;
		} else {
			if (FilterChar(*filter, casesensitive) != FilterChar(*name, casesensitive))
				return false;
			filter++;
			name++;
		}
	}
	return true;
}

// Copies a path, cut to MAX_QPATH - 1 characters, with '\\' and ':' as '/'.
static void NormalizeSeparators(const char *in, char *out)
{
	int i;
	for (i = 0; i < MAX_QPATH - 1 && in[i]; i++)
		out[i] = (in[i] == '\\' || in[i] == ':') ? '/' : in[i];
	out[i] = 0;
}

bool Com_FilterPath(const char *filter, const char *name, bool casesensitive)
{
	char new_filter[MAX_QPATH], new_name[MAX_QPATH];
	NormalizeSeparators(filter, new_filter);
	NormalizeSeparators(name, new_name);
	return Com_Filter(new_filter, new_name, casesensitive);
}

// [SECTION] BYTE ORDER ---------------------------------------------------------

int16_t ShortSwap(int16_t l)
{
	uint16_t u = uint16_t(l);
	return int16_t(uint16_t((u >> 8) | (u << 8)));
}

int32_t LongSwap(int32_t l)
{
	uint32_t u = uint32_t(l);
	// The middle bytes are masked because each shift also moves a neighbour along: 0x11223344
	// becomes 0x44332211.
	u = (u >> 24) | ((u >> 8) & 0xff00u) | ((u << 8) & 0xff0000u) | (u << 24);
	return int32_t(u);
}

float FloatSwap(const float *f)
{
	unsigned char in[4], out[4];
	memcpy(in, f, 4);
	for (int i = 0; i < 4; i++)
		out[i] = in[3 - i];
	float r;
	memcpy(&r, out, 4);
	return r;
}

int64_t Long64Swap(int64_t l)
{
	uint64_t u = uint64_t(l), r = 0;
	for (int i = 0; i < 8; i++) {
		r = (r << 8) | (u & 0xff);
		u >>= 8;
	}
	return int64_t(r);
}

void CopyShortSwap(void *dest, const void *src)
{
	const unsigned char *s = static_cast<const unsigned char *>(src);
	unsigned char *d = static_cast<unsigned char *>(dest);
	// Both bytes are read before either is written, so dest and src may be the same address.
	// CopyLongSwap does the same with four.
	unsigned char b0 = s[0], b1 = s[1];
	d[0] = b1;
	d[1] = b0;
}

void CopyLongSwap(void *dest, const void *src)
{
	const unsigned char *s = static_cast<const unsigned char *>(src);
	unsigned char *d = static_cast<unsigned char *>(dest);
	unsigned char b[4] = {s[0], s[1], s[2], s[3]};
	d[0] = b[3];
	d[1] = b[2];
	d[2] = b[1];
	d[3] = b[0];
}

int16_t ShortNoSwap(int16_t l) { return l; }
int32_t LongNoSwap(int32_t l) { return l; }
float FloatNoSwap(const float *f) { return *f; }
int64_t Long64NoSwap(int64_t l) { return l; }

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
// The Little functions swap on a big-endian host, the Big ones on the other branch. A compiler
// that does not define __BYTE_ORDER__ gets the little-endian branch.
int16_t LittleShort(int16_t l) { return ShortSwap(l); }
int32_t LittleLong(int32_t l) { return LongSwap(l); }
float LittleFloat(float l) { return FloatSwap(&l); }
int16_t BigShort(int16_t l) { return l; }
int32_t BigLong(int32_t l) { return l; }
float BigFloat(float l) { return l; }
#else
int16_t LittleShort(int16_t l) { return l; }
int32_t LittleLong(int32_t l) { return l; }
float LittleFloat(float l) { return l; }
int16_t BigShort(int16_t l) { return ShortSwap(l); }
int32_t BigLong(int32_t l) { return LongSwap(l); }
float BigFloat(float l) { return FloatSwap(&l); }
#endif

uint16_t Com_ReadLE16(const void *p)
{
	const unsigned char *b = static_cast<const unsigned char *>(p);
	return uint16_t(b[0] | (b[1] << 8));
}

uint32_t Com_ReadLE32(const void *p)
{
	const unsigned char *b = static_cast<const unsigned char *>(p);
	// Reading byte by byte needs no alignment of p and gives the same value on every host. Each
	// byte is widened first, because b[3] << 24 as a plain int could run into the sign bit.
	return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

uint32_t Com_ReadBE32(const void *p)
{
	const unsigned char *b = static_cast<const unsigned char *>(p);
	return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

void Com_WriteLE32(void *p, uint32_t v)
{
	unsigned char *b = static_cast<unsigned char *>(p);
	b[0] = byte(v);
	b[1] = byte(v >> 8);
	b[2] = byte(v >> 16);
	b[3] = byte(v >> 24);
}

void Com_WriteBE32(void *p, uint32_t v)
{
	unsigned char *b = static_cast<unsigned char *>(p);
	b[0] = byte(v >> 24);
	b[1] = byte(v >> 16);
	b[2] = byte(v >> 8);
	b[3] = byte(v);
}

// [SECTION] PARSER -------------------------------------------------------------

char com_token[MAX_TOKEN_CHARS];
char com_parsename[MAX_TOKEN_CHARS];
int com_lines;
// The line where the last token began, or 0 when the last call found none; COM_GetCurrentParseLine
// then falls back on com_lines. A quoted token that spans lines moves com_lines on but not this.
int com_tokenline;

// There is one session for the whole program: starting another replaces the name and line count
// that messages of the first would show.
void COM_BeginParseSession(const char *name)
{
	com_lines = 1;
	com_tokenline = 0;
	Dr_strncpyz(com_parsename, name ? name : "", sizeof(com_parsename));
}

int COM_GetCurrentParseLine()
{
	return com_tokenline ? com_tokenline : com_lines;
}

char *COM_Parse(const char **data_p)
{
	return COM_ParseExt(data_p, true);
}

static void ParseMessage(const char *kind, const char *format, va_list ap)
{
	static char string[4096];
	vsnprintf(string, sizeof(string), format, ap);
	Com_Printf("%s: %s, line %d: %s\n", kind, com_parsename, COM_GetCurrentParseLine(), string);
}

void COM_ParseError(const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	ParseMessage("ERROR", format, ap);
	va_end(ap);
}

void COM_ParseWarning(const char *format, ...)
{
	va_list ap;
	va_start(ap, format);
	ParseMessage("WARNING", format, ap);
	va_end(ap);
}

// Skips white space (every character at or below 32 as a signed value);
// null at the end of the text.
static const char *SkipWhitespace(const char *data, bool *hasNewLines)
{
	int c;
	while ((c = SignedChar(*data)) <= ' ') {
		if (!c)
			return nullptr;
		if (c == '\n') {
			com_lines++;
			*hasNewLines = true;
		}
		data++;
	}
	return data;
}

// The result is com_token itself, overwritten by the next call, so a caller that needs it longer
// copies it. An empty token with *data_p null means the end of the text; with *data_p set it means
// a line break or an empty quoted string.
char *COM_ParseExt(const char **data_p, bool allowLineBreaks)
{
	com_token[0] = 0;
	com_tokenline = 0;
	if (!data_p)
		return com_token;
	const char *data = *data_p;
	if (!data)
		return com_token;

	bool hasNewLines = false;
	for (;;) {
		data = SkipWhitespace(data, &hasNewLines);
		if (!data) {
			*data_p = nullptr;
			return com_token;
		}
		// The position is left on the next line's first character and com_lines already includes
		// the break, so a later call goes on from here without counting it twice.
		if (hasNewLines && !allowLineBreaks) {
			*data_p = data;
			return com_token;
		}
		if (data[0] == '/' && data[1] == '/') {
			data += 2;
			while (*data && *data != '\n')
				data++;
		} else if (data[0] == '/' && data[1] == '*') {
			data += 2;
			while (*data && !(data[0] == '*' && data[1] == '/')) {
				// A break inside a block comment counts as a line but does not set hasNewLines, so
				// a token behind such a comment still belongs to the current line.
				if (*data == '\n')
					com_lines++;
				data++;
			}
			if (*data)
				data += 2;
		} else {
			break;
		}
	}

	com_tokenline = com_lines;
	int len = 0;
	if (*data == '"') {
		data++;
		for (;;) {
			char c = *data;
			if (!c)
				break;  // unterminated: the position stays on the terminator
			data++;
			if (c == '"')
				break;
			if (c == '\n')
				com_lines++;
			// Characters beyond the limit are read and dropped. The token is cut, but the position
			// still ends up behind its closing quote.
			if (len < MAX_TOKEN_CHARS - 1)
				com_token[len++] = c;
		}
		com_token[len] = 0;
		*data_p = data;
		return com_token;
	}

	// Only white space ends a word, so "a{" is one token and "//" inside a word starts no comment.
	do {
		if (len < MAX_TOKEN_CHARS - 1)
			com_token[len++] = *data;
		data++;
	} while (SignedChar(*data) > 32);
	com_token[len] = 0;
	*data_p = data;
	return com_token;
}

void SkipRestOfLine(const char **data)
{
	if (!data || !*data)
		return;
	const char *p = *data;
	if (!*p)
		return;
	char c;
	while ((c = *p) != 0) {
		p++;
		if (c == '\n') {
			com_lines++;
			break;
		}
	}
	*data = p;
}

// A caller in front of the opening brace passes depth 0, one already behind it passes 1. If the
// text ends first, *program becomes null and the result is false.
bool SkipBracedSection(const char **program, int depth)
{
	do {
		const char *token = COM_ParseExt(program, true);
		if (token[1] == 0) {
			if (token[0] == '{')
				depth++;
			else if (token[0] == '}')
				depth--;
		}
	} while (depth && *program);
	return depth == 0;
}

void COM_MatchToken(const char **buf_p, const char *match)
{
	const char *token = COM_Parse(buf_p);
	if (strcmp(token, match))
		Com_Error(ErrorDrop, "MatchToken: %s != %s", token, match);
}

void Parse1DMatrix(const char **buf_p, int x, float *m)
{
	COM_MatchToken(buf_p, "(");
	for (int i = 0; i < x; i++)
		m[i] = float(atof(COM_Parse(buf_p)));
	COM_MatchToken(buf_p, ")");
}

void Parse2DMatrix(const char **buf_p, int y, int x, float *m)
{
	COM_MatchToken(buf_p, "(");
	for (int i = 0; i < y; i++)
		Parse1DMatrix(buf_p, x, m + i * x);
	COM_MatchToken(buf_p, ")");
}

void Parse3DMatrix(const char **buf_p, int z, int y, int x, float *m)
{
	COM_MatchToken(buf_p, "(");
	// Values lie row by row, plane by plane: with y of 2 and x of 3, plane 1 starts at m + 6.
	for (int i = 0; i < z; i++)
		Parse2DMatrix(buf_p, y, x, m + i * x * y);
	COM_MatchToken(buf_p, ")");
}

// Shortens the text in place and returns its new length without the terminator. Runs of blanks
// shrink to one character and a line break outranks a space: "a", two spaces, a break, a space and
// "b" become three characters.
int COM_Compress(char *data_p)
{
	if (!data_p)
		return 0;
	const char *in = data_p;
	char *out = data_p;
	bool newline = false, whitespace = false;
	while (*in) {
		char c = *in;
		if (c == '/' && in[1] == '/') {
			while (*in && *in != '\n')
				in++;
		} else if (c == '/' && in[1] == '*') {
			in++;  // the search starts at the asterisk: "/*/" is a whole comment
			while (*in && !(in[0] == '*' && in[1] == '/'))
				in++;
			if (*in)
				in += 2;
		} else if (c == '\n' || c == '\r') {
			newline = true;
			in++;
		} else if (c == ' ' || c == '\t') {
			whitespace = true;
			in++;
		} else {
			if (newline) {
				*out++ = '\n';
				newline = whitespace = false;
			} else if (whitespace) {
				*out++ = ' ';
				whitespace = false;
			}
			if (c == '"') {
				*out++ = *in++;
				while (*in && *in != '"')
					*out++ = *in++;
				if (*in)
					*out++ = *in++;
			} else {
				*out++ = c;
				in++;
			}
		}
	}
	*out = 0;
	return int(out - data_p);
}

// [SECTION] INFO STRINGS -------------------------------------------------------

const char *Info_ValueForKey(const char *s, const char *key)
{
	static char value[2][BIG_INFO_STRING];
	static int valueindex;
	if (!s || !key)
		return "";
	if (strlen(s) >= BIG_INFO_STRING)
		Com_Error(ErrorDrop, "Info_ValueForKey: oversize infostring");

	// The two buffers alternate, so the values of two lookups can be held at once; a third
	// overwrites the first.
	valueindex ^= 1;
	char *v = value[valueindex];
	if (*s == '\\')
		s++;
	for (;;) {
		// The key, compared in place up to its closing backslash.
		const char *k = s;
		while (*s != '\\') {
			if (!*s)
				return "";
			s++;
		}
		size_t klen = size_t(s - k);
		s++;
		char *o = v;
		while (*s != '\\' && *s)
			*o++ = *s++;
		*o = 0;
		// The length is compared first, or a key that is merely the start of another would match.
		// This lookup ignores case, whereas RemoveKey does not.
		if (strlen(key) == klen && !Dr_stricmpn(key, k, int(klen)))
			return v;
		if (!*s)
			break;
		s++;
	}
	return "";
}

// Moves *head past one pair; an empty key tells the caller that nothing is left. No sizes are
// passed, so key and value must each have room for the longest part the string can hold.
void Info_NextPair(const char **head, char *key, char *value)
{
	const char *s = *head;
	if (*s == '\\')
		s++;
	key[0] = 0;
	value[0] = 0;
	char *o = key;
	while (*s != '\\') {
		if (!*s) {
			*o = 0;
			*head = s;
			return;
		}
		*o++ = *s++;
	}
	*o = 0;
	s++;
	o = value;
	while (*s != '\\' && *s)
		*o++ = *s++;
	*o = 0;
	*head = s;
}

// Cuts the first pair whose key equals the given one (with case) out of s.
static void RemoveKey(char *s, const char *key)
{
	if (strchr(key, '\\'))
		return;
	size_t keylen = strlen(key);
	for (;;) {
		char *start = s;
		if (*s == '\\')
			s++;
		const char *k = s;
		while (*s != '\\') {
			if (!*s)
				return;
			s++;
		}
		size_t klen = size_t(s - k);
		s++;
		while (*s != '\\' && *s)
			s++;
		if (klen == keylen && !strncmp(k, key, klen)) {
			// The cut runs from the backslash before the key to the one after the value: removing
			// a from "\a\1\b\2" leaves "\b\2". The ranges overlap, hence memmove, and the + 1
			// takes the terminator along.
			memmove(start, s, strlen(s) + 1);
			return;
		}
		if (!*s)
			return;
	}
}

void Info_RemoveKey(char *s, const char *key)
{
	if (strlen(s) >= MAX_INFO_STRING)
		Com_Error(ErrorDrop, "Info_RemoveKey: oversize infostring");
	RemoveKey(s, key);
}

void Info_RemoveKey_Big(char *s, const char *key)
{
	if (strlen(s) >= BIG_INFO_STRING)
		Com_Error(ErrorDrop, "Info_RemoveKey_Big: oversize infostring");
	RemoveKey(s, key);
}

bool Info_Validate(const char *s)
{
	return !strchr(s, '"') && !strchr(s, ';');
}

// The characters no key or value may hold, checked in this order.
static bool InfoPairAllowed(const char *key, const char *value)
{
	static const char blacklist[] = {'\\', ';', '"'};
	for (char c : blacklist) {
		if (strchr(key, c) || (value && strchr(value, c))) {
			Com_Printf("^3Can't use keys or values with a '%c': %s = %s\n", c, key, value ? value : "");
			return false;
		}
	}
	return true;
}

// Replaces a pair. The removal happens on a copy, so a new pair that does
// not fit leaves the old one in place rather than losing it.
static bool SetValueForKey(char *s, const char *key, const char *value, int limit, bool big)
{
	static char work[BIG_INFO_STRING];
	if (strlen(s) >= size_t(limit))
		Com_Error(ErrorDrop, "Info_SetValueForKey: oversize infostring");
	if (!InfoPairAllowed(key, value))
		return false;

	memcpy(work, s, strlen(s) + 1);
	RemoveKey(work, key);
	// A null value just removes the key. An empty one does the same in a normal string, while a
	// big string stores it as a pair with an empty value.
	if (!value || (!big && !*value)) {
		memcpy(s, work, strlen(work) + 1);
		return true;
	}

	// The 2 stands for the two backslashes: name and bob need 2 + 4 + 3 = 9. The sum must stay
	// below limit so that the terminator has its byte.
	size_t pairlen = 2 + strlen(key) + strlen(value);
	size_t restlen = strlen(work);
	if (pairlen + restlen >= size_t(limit)) {
		Com_Printf(big ? "BIG Info string length exceeded\n" : "Info string length exceeded\n");
		return false;
	}
	if (big) {
		memcpy(s, work, restlen);
		Com_sprintf(s + restlen, limit - int(restlen), "\\%s\\%s", key, value);
	} else {
		int n = Com_sprintf(s, limit, "\\%s\\%s", key, value);
		memcpy(s + n, work, restlen + 1);
	}
	return true;
}

bool Info_SetValueForKey(char *s, const char *key, const char *value)
{
	return SetValueForKey(s, key, value, MAX_INFO_STRING, false);
}

bool Info_SetValueForKey_Big(char *s, const char *key, const char *value)
{
	return SetValueForKey(s, key, value, BIG_INFO_STRING, true);
}

void Info_Print(const char *s)
{
	static char key[BIG_INFO_STRING], value[BIG_INFO_STRING];
	if (*s == '\\')
		s++;
	while (*s) {
		char *o = key;
		while (*s && *s != '\\' && o < key + sizeof(key) - 1)
			*o++ = *s++;
		int l = int(o - key);
		// Short keys are padded to 20 columns so that the values line up; a key of 20 or more is
		// printed in full.
		if (l < 20) {
			memset(o, ' ', size_t(20 - l));
			key[20] = 0;
		} else {
			*o = 0;
		}
		Com_Printf("%s ", key);
		if (!*s) {
			Com_Printf("MISSING VALUE\n");
			return;
		}
		o = value;
		s++;
		while (*s && *s != '\\' && o < value + sizeof(value) - 1)
			*o++ = *s++;
		*o = 0;
		if (*s)
			s++;
		Com_Printf("%s\n", value);
	}
}
