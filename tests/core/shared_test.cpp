// Shared helpers: bounded strings and formatting, comparison, colour codes,
// paths and extensions, wildcard filters, byte order and info strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cmd_console.h"
#include "core/core.h"
#include "support/capture.h"
#include "support/test_support.h"

TEST(SharedStrings, StrncpyzFillsAndTerminates)
{
	char buf[8];
	// The buffer starts as x characters so that the zeros checked below must come from the copy:
	// "abc" has to clear all five bytes after it, not just write one terminator.
	memset(buf, 'x', sizeof(buf));
	Dr_strncpyz(buf, "abc", sizeof(buf));
	EXPECT_STREQ(buf, "abc");
	for (size_t i = 3; i < sizeof(buf); i++)
		EXPECT_EQ(buf[i], 0) << i;
	// Ten characters into eight bytes leave seven and the terminator. A size of 1 has room for the
	// terminator alone, so the result is the empty string.
	Dr_strncpyz(buf, "0123456789", sizeof(buf));
	EXPECT_STREQ(buf, "0123456");
	Dr_strncpyz(buf, "zz", 1);
	EXPECT_STREQ(buf, "");
}

// EXPECT_EXIT runs its statement in a child process, so buf still holds "abc" for the next line.
// Both the exit code 3 and the message are checked.
TEST(SharedStringsDeathTest, MisuseIsFatal)
{
	char buf[4] = "abc";
	EXPECT_EXIT(Dr_strncpyz(nullptr, "a", 4), ::testing::ExitedWithCode(3), "Dr_strncpyz: NULL dest");
	EXPECT_EXIT(Dr_strncpyz(buf, nullptr, 4), ::testing::ExitedWithCode(3), "Dr_strncpyz: NULL src");
	EXPECT_EXIT(Dr_strncpyz(buf, "a", 0), ::testing::ExitedWithCode(3), "Dr_strncpyz: destsize < 1");
	// The size given is 3 while "abc" already has three characters, so no terminator lies within
	// the bound and appending is refused.
	EXPECT_EXIT(Dr_strcat(buf, 3, "d"), ::testing::ExitedWithCode(3), "Dr_strcat: already overflowed");
	// The message comes from the copy's checks, so a null destination must be caught before the
	// overflow test measures the string.
	EXPECT_EXIT(Dr_strcat(nullptr, 3, "d"), ::testing::ExitedWithCode(3), "Dr_strncpyz: NULL dest");
	EXPECT_EXIT(COM_StripExtension("a.b", nullptr, 4), ::testing::ExitedWithCode(3), "Dr_strncpyz: NULL dest");
	EXPECT_EXIT(COM_StripExtension(nullptr, buf, 4), ::testing::ExitedWithCode(3), "Dr_strncpyz: NULL src");
}

TEST(SharedStrings, StrcatAndSprintfStayBounded)
{
	// Two characters are there and five more fit: 2 + 5 + the terminator is 8, so "hij" is dropped
	// without an error.
	char buf[8] = "ab";
	Dr_strcat(buf, sizeof(buf), "cdefghij");
	EXPECT_STREQ(buf, "abcdefg");
	Dr_strcat(buf, sizeof(buf), "x");  // full but not over: nothing more fits
	EXPECT_STREQ(buf, "abcdefg");

	test_support::PrintCapture capture;
	// The return value is the full length, 10, although seven characters are stored. The warning
	// counts the terminator too, hence 11 bytes.
	EXPECT_EQ(Com_sprintf(buf, sizeof(buf), "%s", "0123456789"), 10);
	EXPECT_STREQ(buf, "0123456");
	EXPECT_EQ(capture.Text(), "Com_sprintf: Output length 8 too short, require 11 bytes.\n");
	capture.Clear();
	// Seven digits and the terminator fill the eight bytes exactly, so this is the longest output
	// that gives no warning.
	EXPECT_EQ(Com_sprintf(buf, sizeof(buf), "%d", 1234567), 7);
	EXPECT_EQ(capture.Text(), "");
}

TEST(SharedStrings, VaAlternatesTwoBuffers)
{
	const char *a = va("%d", 1);
	const char *b = va("%d", 2);
	EXPECT_STREQ(a, "1");
	EXPECT_STREQ(b, "2");
	EXPECT_NE(a, b);
	// This compares addresses, not text. The third call takes the first buffer again, so a now
	// reads "3"; the checks of its text have to come before it.
	EXPECT_EQ(va("%d", 3), a);
	std::string huge(40000, 'h');
	// Output is cut at 31999 characters, which with the terminator makes 32000 bytes.
	EXPECT_EQ(strlen(va("%s", huge.c_str())), 31999u);
}

TEST(SharedStrings, TruncateLongString)
{
	// The call takes no size, so the destination must have room for 64 bytes.
	char buf[64];
	// A source of 64 characters is still cut plainly to 63; the shortened form with dots begins at
	// 65.
	Com_TruncateLongString(buf, std::string(64, 'a').c_str());
	EXPECT_EQ(std::string(buf), std::string(63, 'a'));
	// Running letters instead of one repeated character show if the head or the tail is off by one
	// place.
	std::string s;
	for (int i = 0; i < 65; i++)
		s += char('A' + i % 26);
	Com_TruncateLongString(buf, s.c_str());
	// The head is 28 characters, the dots with their spaces 5 and the tail 29, from index 36 on:
	// 62 in all, one less than the buffer could hold.
	EXPECT_EQ(std::string(buf), s.substr(0, 28) + " ... " + s.substr(65 - 29));
	EXPECT_EQ(strlen(buf), 62u);
}

TEST(SharedStrings, Comparisons)
{
	EXPECT_EQ(Dr_stricmp("Hello", "hELLO"), 0);
	EXPECT_EQ(Dr_stricmp("a", "b"), -1);
	EXPECT_EQ(Dr_stricmp("b", "A"), 1);
	// A null on either side gives -1 here, so swapping the arguments does not swap the sign.
	// Dr_stricmpn does tell the sides apart and calls two nulls equal.
	EXPECT_EQ(Dr_stricmp(nullptr, "a"), -1);
	EXPECT_EQ(Dr_stricmp("a", nullptr), -1);
	EXPECT_EQ(Dr_stricmpn(nullptr, nullptr, 3), 0);
	EXPECT_EQ(Dr_stricmpn(nullptr, "a", 3), -1);
	EXPECT_EQ(Dr_stricmpn("a", nullptr, 3), 1);
	EXPECT_EQ(Dr_stricmpn("abcX", "ABCy", 3), 0);
	// Characters compare as signed values: a byte of 128 or more sorts first.
	EXPECT_EQ(Dr_stricmp("\xe9", "a"), -1);
	// The byte 0xe9 is -23 as a signed character and 'a' is 97, so it sorts first without case
	// folding as well.
	EXPECT_EQ(Dr_strncmp("\xe9", "a", 1), -1);
	EXPECT_EQ(Dr_strncmp("abc", "abd", 2), 0);
	EXPECT_EQ(Dr_strncmp("abc", "abd", 3), -1);
	// '_' lies between the cases: folding goes to upper case.
	EXPECT_EQ(Dr_stricmp("_", "a"), 1);

	const char *text = "Find the NEEDLE here";
	// The pointers are compared: the match must be a place inside text, nine characters in. An
	// empty search string matches at the start.
	EXPECT_EQ(Dr_stristr(text, "needle"), text + 9);
	EXPECT_EQ(Dr_stristr(text, ""), text);
	EXPECT_EQ(Dr_stristr(text, "needles"), nullptr);

	char mixed[] = "MiXeD 9_";
	// The change is made in the string itself, so the upper-case call below starts from the
	// lower-case result. Digits and '_' stay as they are.
	EXPECT_STREQ(Dr_strlwr(mixed), "mixed 9_");
	EXPECT_STREQ(Dr_strupr(mixed), "MIXED 9_");
	EXPECT_EQ(Dr_CountChar("a;b;;c", ';'), 3);
}

TEST(SharedStrings, ColourCodes)
{
	EXPECT_EQ(Dr_PrintStrlen("^1Red^7 Team"), 8);
	// A '^' followed by another '^' is no colour code and counts as one character; the "^1" after
	// it is skipped and x makes two.
	EXPECT_EQ(Dr_PrintStrlen("^^1x"), 2);
	EXPECT_EQ(Dr_PrintStrlen(nullptr), 0);
	char s1[] = "^1Red^7 Team";
	EXPECT_STREQ(Dr_CleanStr(s1), "Red Team");
	// A '^' before '%' or a space is kept, while "^z" goes, digits not being the only codes. The
	// control bytes, the tab among them, 0x7f and 0xe9 are dropped.
	char s2[] = "5^% ^ \x01tab\there\x7f\xe9^z";
	EXPECT_STREQ(Dr_CleanStr(s2), "5^% ^ tabhere");
}

TEST(SharedStrings, ClassesAndNumbers)
{
	EXPECT_TRUE(Dr_isprint(' '));
	EXPECT_FALSE(Dr_isprint(127));
	EXPECT_TRUE(Dr_isalpha('Q'));
	EXPECT_FALSE(Dr_isalpha('1'));
	EXPECT_TRUE(Dr_islower('z'));
	EXPECT_FALSE(Dr_isupper('z'));

	for (const char *yes : {"1", "-2.5", "1e3", "0x10"})
		EXPECT_TRUE(Dr_isanumber(yes)) << yes;
	// The whole text has to be a number, so even one trailing space refuses it.
	for (const char *no : {"", "abc", "1x", "1 "})
		EXPECT_FALSE(Dr_isanumber(no)) << no;
	EXPECT_TRUE(Dr_isintegral(3.0f));
	// This is the lowest 32-bit integer and a float holds it exactly. 3e9 below is a whole number
	// too, but lies beyond the integer range, so it is refused.
	EXPECT_TRUE(Dr_isintegral(-2147483648.0f));
	EXPECT_FALSE(Dr_isintegral(3.5f));
	EXPECT_FALSE(Dr_isintegral(3e9f));
	EXPECT_FALSE(Dr_isintegral(NAN));

	// The arguments are minimum, maximum, value, in that order.
	EXPECT_EQ(Com_Clamp(0, 10, -1), 0);
	EXPECT_EQ(Com_Clamp(0, 10, 10), 10);
	EXPECT_EQ(Com_Clamp(0, 10, 4), 4);
}

TEST(SharedStrings, HexStrToInt)
{
	// The prefix must be a lower-case "0x" though the digits may have either case. -1 reports bad
	// text, "0x" without digits gives 0, and digits past 32 bits fall off the top, so 0x100000001
	// gives 1.
	struct Case {
		const char *text;
		int value;
	};
	const Case cases[] = {
		{"0xff", 255}, {"0xFF", 255}, {"0X1", -1}, {"ff", -1}, {"0x1g", -1}, {"0x", 0},
		{"", -1}, {"0x7fffffff", 0x7fffffff}, {"0x100000001", 1},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Com_HexStrToInt(c.text), c.value) << c.text;
	EXPECT_EQ(Com_HexStrToInt(nullptr), -1);
}

TEST(SharedStrings, SkipCharsetAndTokens)
{
	EXPECT_STREQ(Com_SkipCharset("  \tx y", " \t"), "x y");
	EXPECT_EQ(Com_SkipCharset(nullptr, " "), nullptr);
	EXPECT_STREQ(Com_SkipTokens("a b c", 1, " "), "b c");
	// A run of separators counts as one, so the two spaces after a do not use up the second skip.
	EXPECT_STREQ(Com_SkipTokens("a  b c", 2, " "), "c");
	// With fewer tokens to skip than asked for, the start of the string comes back, not its end.
	EXPECT_STREQ(Com_SkipTokens("abc", 1, " "), "abc");
	EXPECT_STREQ(Com_SkipTokens("a b", 3, " "), "a b");
}

TEST(SharedPaths, ExtensionsAndPaths)
{
	EXPECT_STREQ(COM_SkipPath("maps/sub/m1.bsp"), "m1.bsp");
	EXPECT_STREQ(COM_SkipPath("plain"), "plain");
	EXPECT_STREQ(COM_GetExtension("dir.d/name.txt"), "txt");
	// A dot in a folder's name does not begin an extension; the last '/' limits the search.
	EXPECT_STREQ(COM_GetExtension("dir.d/name"), "");

	char out[16];
	COM_StripExtension("dir.d/name.tga", out, sizeof(out));
	EXPECT_STREQ(out, "dir.d/name");
	COM_StripExtension("dir.d/name", out, sizeof(out));
	EXPECT_STREQ(out, "dir.d/name");
	// The size bounds the result: "longer_name" in five bytes is cut to four characters and the
	// terminator.
	COM_StripExtension("longer_name.ext", out, 5);
	EXPECT_STREQ(out, "long");
	char same[] = "file.cfg";
	// Source and destination may be the same buffer.
	COM_StripExtension(same, same, sizeof(same));
	EXPECT_STREQ(same, "file");

	char path[MAX_QPATH] = "dir.d/name";
	COM_DefaultExtension(path, sizeof(path), ".cfg");
	EXPECT_STREQ(path, "dir.d/name.cfg");
	char kept[MAX_QPATH] = "name.txt";
	COM_DefaultExtension(kept, sizeof(kept), ".cfg");
	EXPECT_STREQ(kept, "name.txt");
	// The name and ".cfg" need nine characters and seven fit, so the extension itself is cut.
	char tight[8] = "abcde";
	COM_DefaultExtension(tight, sizeof(tight), ".cfg");
	EXPECT_STREQ(tight, "abcde.c");

	EXPECT_TRUE(COM_CompareExtension("MAP.BSP", ".bsp"));
	EXPECT_FALSE(COM_CompareExtension("a.bs", ".bsp"));
	// The name is shorter than the extension, so there is no tail of that length to compare.
	EXPECT_FALSE(COM_CompareExtension("bsp", ".bsp"));
}

TEST(SharedFilters, WildcardCases)
{
	struct Case {
		const char *filter;
		const char *name;
		bool casesensitive;
		bool matches;
	};
	// Once the filter is used up the rest of the name is ignored, so "*time" matches "timescale".
	// A '?' needs a character, so "s?" fails on "s" and "*?" on an empty name. "[[b]" works like
	// "[b]", and two stars like one.
	const Case cases[] = {
		{"cl_*", "cl_running", false, true},
		{"CL_*", "cl_running", false, true},
		{"CL_*", "cl_running", true, false},
		{"*run*", "cl_running", false, true},
		{"*x*", "cl_running", false, false},
		{"c?_r", "cl_running", false, true},  // a filter matches a name's beginning
		{"cl_running?", "cl_running", false, false},
		{"[abc]l_*", "cl_x", false, true},
		{"[a-c]l_*", "bl_x", false, true},
		{"[d-f]l_*", "bl_x", false, false},
		{"a[", "a", false, false},
		{"", "anything", false, true},
		{"*", "", false, true},
		{"sv_*", "sv_fps", false, true},
		{"*time", "timescale", false, true},
		{"[a-c]*", "bot_debug", false, true},
		{"s?_fps", "sv_fps", false, true},
		{"s?", "s", false, false},
		{"s?", "sx_anything", false, true},
		{"[[b]ot", "bot", false, true},
		{"[a-]x", "-x", false, true},  // a '-' before the end is a member
		{"a**b", "a_b", false, true},
		{"*?", "", false, false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Com_Filter(c.filter, c.name, c.casesensitive), c.matches) << c.filter << " ~ " << c.name;
	// Backslash and colon are treated as '/' in a path filter.
	EXPECT_TRUE(Com_FilterPath("maps\\*.bsp", "maps/m1.bsp", false));
	EXPECT_TRUE(Com_FilterPath("maps:*", "maps/x", false));
	// The match runs across the middle, "cAB" from the third character, and so exists just when
	// case is ignored.
	EXPECT_NE(Com_StringContains("abcABC", "cab", false), nullptr);
	EXPECT_EQ(Com_StringContains("abcABC", "cab", true), nullptr);
}

TEST(SharedByteOrder, SwapsAreHostIndependent)
{
	EXPECT_EQ(ShortSwap(int16_t(0x1234)), int16_t(0x3412));
	EXPECT_EQ(ShortSwap(int16_t(0x00ff)), int16_t(0xff00));  // signed result
	EXPECT_EQ(LongSwap(0x11223344), 0x44332211);
	EXPECT_EQ(LongSwap(int32_t(0x000000ff)), int32_t(0xff000000));
	EXPECT_EQ(Long64Swap(int64_t(0x0102030405060708)), int64_t(0x0807060504030201));

	const byte one[4] = {0x3f, 0x80, 0x00, 0x00};  // 1.0f written big-endian
	const byte oneLittle[4] = {0x00, 0x00, 0x80, 0x3f};
	float a, b;
	memcpy(&a, one, 4);
	memcpy(&b, oneLittle, 4);
	// Whatever the host, the pattern that reads as 1 directly is the swap
	// of the other.
	EXPECT_EQ(FloatSwap(&a) == 1.0f, b == 1.0f);
	EXPECT_EQ(FloatSwap(&b) == 1.0f, a == 1.0f);
	// One of the two patterns reads as 1 on a given host, not both; without this the two
	// comparisons above could hold with neither being 1.
	EXPECT_NE(a == 1.0f, b == 1.0f);
	EXPECT_EQ(LittleFloat(b), 1.0f);
	EXPECT_EQ(BigFloat(a), 1.0f);

	// The value is laid down byte by byte, so the little-endian reading is 0x11223344 on either
	// kind of host. The 16-bit checks use the first two bytes, 0x44 and 0x33.
	byte le[4] = {0x44, 0x33, 0x22, 0x11};
	int32_t raw;
	memcpy(&raw, le, 4);
	EXPECT_EQ(LittleLong(raw), 0x11223344);
	EXPECT_EQ(BigLong(raw), 0x44332211);
	int16_t raw16;
	memcpy(&raw16, le, 2);
	EXPECT_EQ(LittleShort(raw16), int16_t(0x3344));
	EXPECT_EQ(BigShort(raw16), int16_t(0x4433));

	EXPECT_EQ(Com_ReadLE32(le), 0x11223344u);
	EXPECT_EQ(Com_ReadBE32(le), 0x44332211u);
	EXPECT_EQ(Com_ReadLE16(le), 0x3344u);
	byte out[4];
	Com_WriteLE32(out, 0xa1b2c3d4u);
	EXPECT_EQ(out[0], 0xd4);
	EXPECT_EQ(out[3], 0xa1);
	Com_WriteBE32(out, 0xa1b2c3d4u);
	EXPECT_EQ(out[0], 0xa1);
	EXPECT_EQ(out[3], 0xd4);

	byte src[4] = {1, 2, 3, 4}, dst[4] = {};
	// The destination comes first. Two bytes are swapped here and four below.
	CopyShortSwap(dst, src);
	EXPECT_EQ(dst[0], 2);
	EXPECT_EQ(dst[1], 1);
	CopyLongSwap(dst, src);
	EXPECT_EQ(memcmp(dst, "\x04\x03\x02\x01", 4), 0);
	// With both pointers equal, the source bytes must be read before they are overwritten, or 1 2
	// 3 4 would not come out as 4 3 2 1.
	CopyLongSwap(src, src);  // in place
	EXPECT_EQ(memcmp(src, "\x04\x03\x02\x01", 4), 0);

	EXPECT_EQ(LongNoSwap(7), 7);
	EXPECT_EQ(ShortNoSwap(7), 7);
	float f = 2.5f;
	EXPECT_EQ(FloatNoSwap(&f), 2.5f);
	EXPECT_EQ(Long64NoSwap(9), 9);
}

TEST(SharedInfo, ValueForKey)
{
	const char *info = "\\name\\Player\\Rate\\25000\\empty\\\\last\\x";
	EXPECT_STREQ(Info_ValueForKey(info, "name"), "Player");
	// Lookup ignores case, unlike removal. A key must match in full, so "nam" does not find
	// "name".
	EXPECT_STREQ(Info_ValueForKey(info, "rate"), "25000");
	EXPECT_STREQ(Info_ValueForKey(info, "empty"), "");
	EXPECT_STREQ(Info_ValueForKey(info, "last"), "x");
	EXPECT_STREQ(Info_ValueForKey(info, "nam"), "");
	EXPECT_STREQ(Info_ValueForKey(info, "missing"), "");
	EXPECT_STREQ(Info_ValueForKey("a\\1", "a"), "1");  // leading backslash optional
	EXPECT_STREQ(Info_ValueForKey("\\dangling", "dangling"), "");
	// A missing key, a null string and a null key give an empty string, not a null pointer, so a
	// caller can't tell a missing key from an empty value.
	EXPECT_STREQ(Info_ValueForKey(nullptr, "a"), "");
	EXPECT_STREQ(Info_ValueForKey(info, nullptr), "");
	// Two results stay valid at once.
	const char *a = Info_ValueForKey(info, "name");
	const char *b = Info_ValueForKey(info, "last");
	EXPECT_STREQ(a, "Player");
	EXPECT_STREQ(b, "x");

	console_test::EnsureConsole();
	std::string oversize = "\\k\\" + std::string(8200, 'v');
	EXPECT_DROP_ERROR(Info_ValueForKey(oversize.c_str(), "k"), "Info_ValueForKey: oversize infostring");
}

TEST(SharedInfo, NextPair)
{
	// The pairs are a with 1, b with an empty value, and c with no value at all. Each call moves s
	// past the pair it read, and s stops on the terminator, which is what loops over pairs test
	// for.
	const char *s = "\\a\\1\\b\\\\c";
	char key[32], value[32];
	Info_NextPair(&s, key, value);
	EXPECT_STREQ(key, "a");
	EXPECT_STREQ(value, "1");
	Info_NextPair(&s, key, value);
	EXPECT_STREQ(key, "b");
	EXPECT_STREQ(value, "");
	Info_NextPair(&s, key, value);
	EXPECT_STREQ(key, "c");
	EXPECT_STREQ(value, "");
	EXPECT_EQ(*s, 0);
}

TEST(SharedInfo, RemoveKeyComparesWithCase)
{
	char info[MAX_INFO_STRING] = "\\Name\\a\\name\\b\\x\\1";
	// "Name" stays although a lookup of "name" would find it.
	Info_RemoveKey(info, "name");
	EXPECT_STREQ(info, "\\Name\\a\\x\\1");
	Info_RemoveKey(info, "NAME");
	EXPECT_STREQ(info, "\\Name\\a\\x\\1");
	// As plain text "x\1" does occur in the string; a key with a backslash must still remove
	// nothing, or it would match across a key and its value.
	Info_RemoveKey(info, "x\\1");
	EXPECT_STREQ(info, "\\Name\\a\\x\\1");
	Info_RemoveKey(info, "x");
	EXPECT_STREQ(info, "\\Name\\a");
	char big[BIG_INFO_STRING] = "\\k\\v\\j\\w";
	Info_RemoveKey_Big(big, "k");
	EXPECT_STREQ(big, "\\j\\w");
}

// The order of pairs changes with a set, and differently in the two forms, so code that compares
// whole info strings depends on the form used. An empty value also means different things: removal
// in the small form, a kept pair in the big one.
TEST(SharedInfo, SetValueForKeyBothForms)
{
	char info[MAX_INFO_STRING] = "";
	EXPECT_TRUE(Info_SetValueForKey(info, "a", "1"));
	EXPECT_TRUE(Info_SetValueForKey(info, "b", "2"));
	EXPECT_STREQ(info, "\\b\\2\\a\\1");
	EXPECT_TRUE(Info_SetValueForKey(info, "a", "3"));  // replaced, put in front
	EXPECT_STREQ(info, "\\a\\3\\b\\2");
	EXPECT_TRUE(Info_SetValueForKey(info, "a", ""));  // an empty value removes
	EXPECT_STREQ(info, "\\b\\2");

	char big[BIG_INFO_STRING] = "";
	EXPECT_TRUE(Info_SetValueForKey_Big(big, "a", "1"));
	EXPECT_TRUE(Info_SetValueForKey_Big(big, "b", "2"));
	EXPECT_TRUE(Info_SetValueForKey_Big(big, "a", "3"));  // replaced, put at the end
	EXPECT_STREQ(big, "\\b\\2\\a\\3");
	EXPECT_TRUE(Info_SetValueForKey_Big(big, "a", ""));  // an empty value is kept
	EXPECT_STREQ(big, "\\b\\2\\a\\");
	EXPECT_STREQ(Info_ValueForKey(big, "a"), "");
	EXPECT_TRUE(Info_SetValueForKey_Big(big, "b", nullptr));  // no value removes
	EXPECT_STREQ(big, "\\a\\");
}

TEST(SharedInfo, ForbiddenCharactersAreRefused)
{
	struct Case {
		const char *key, *value;
		// The character the message is expected to blame.
		char named;
	};
	const Case cases[] = {
		{"k", "a;b", ';'},
		{"k;", "v", ';'},
		{"k", "say \"hi\"", '"'},
		{"k\\x", "v", '\\'},
		{"k", "a\\b;c", '\\'},  // the backslash is checked first
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.key) + " = " + c.value);
		// Both strings already hold the key k, so a refusal that came after the old pair was taken
		// out would show.
		char info[MAX_INFO_STRING] = "\\k\\old";
		char big[BIG_INFO_STRING] = "\\k\\old";
		test_support::PrintCapture capture;
		EXPECT_FALSE(Info_SetValueForKey(info, c.key, c.value));
		EXPECT_FALSE(Info_SetValueForKey_Big(big, c.key, c.value));
		EXPECT_STREQ(info, "\\k\\old");
		EXPECT_STREQ(big, "\\k\\old");
		std::string message = std::string("^3Can't use keys or values with a '") + c.named + "': " + c.key + " = " + c.value + "\n";
		// Both forms print the same line, so it is captured twice.
		EXPECT_EQ(capture.Text(), message + message);
	}
	// Backslashes are the separators and pass; a semicolon or a quote anywhere refuses the string.
	EXPECT_TRUE(Info_Validate("\\a\\b"));
	EXPECT_FALSE(Info_Validate("\\a\\b;"));
	EXPECT_FALSE(Info_Validate("\\a\\\"b"));
}

// A set that does not fit must keep the old pair rather than lose it.
TEST(SharedInfo, UpdateThatDoesNotFitKeepsTheOldValue)
{
	char info[MAX_INFO_STRING];
	// The filler is 1003 characters and the old pair 9, so the string starts at 1012. The new pair
	// needs 26, and 1003 + 26 = 1029 is over 1023 even with the old pair gone.
	std::string filler = "\\f\\" + std::string(1000, 'x');
	std::string start = filler + "\\name\\old";
	Dr_strncpyz(info, start.c_str(), sizeof(info));
	{
		test_support::PrintCapture capture;
		EXPECT_FALSE(Info_SetValueForKey(info, "name", std::string(20, 'n').c_str()));
		EXPECT_EQ(capture.Text(), "Info string length exceeded\n");
	}
	EXPECT_EQ(std::string(info), start);
	EXPECT_STREQ(Info_ValueForKey(info, "name"), "old");

	// The largest pair that fits: string length plus pair length of 1023.
	std::string value(1023 - (filler.size() + 6), 'y');  // "\name\" is 6
	// The value is 14 characters: 1003 + 6 + 14 = 1023. It fits because the old pair's 9
	// characters are not counted; with them the set would be refused.
	EXPECT_TRUE(Info_SetValueForKey(info, "name", value.c_str()));
	EXPECT_EQ(strlen(info), 1023u);
	EXPECT_EQ(std::string(Info_ValueForKey(info, "name")), value);

	static char big[BIG_INFO_STRING];
	// The same case for the big form: 8173 characters of filler and a new pair of 36 make 8209,
	// past the limit of 8191.
	std::string bigStart = "\\f\\" + std::string(8170, 'x') + "\\name\\old";
	Dr_strncpyz(big, bigStart.c_str(), sizeof(big));
	{
		test_support::PrintCapture capture;
		EXPECT_FALSE(Info_SetValueForKey_Big(big, "name", std::string(30, 'n').c_str()));
		EXPECT_EQ(capture.Text(), "BIG Info string length exceeded\n");
	}
	EXPECT_EQ(std::string(big), bigStart);
}

TEST(SharedInfo, OversizeStringsAreDropErrors)
{
	console_test::EnsureConsole();
	// The buffer is larger than the limits so that it can hold strings one character too long with
	// their terminators: 1024 for the small form, 8192 for the big one.
	static char info[BIG_INFO_STRING + 16];
	std::string over(1024, 'x');
	Dr_strncpyz(info, over.c_str(), sizeof(info));
	EXPECT_DROP_ERROR(Info_SetValueForKey(info, "k", "v"), "Info_SetValueForKey: oversize infostring");
	EXPECT_DROP_ERROR(Info_RemoveKey(info, "k"), "Info_RemoveKey: oversize infostring");
	std::string bigOver(8192, 'x');
	Dr_strncpyz(info, bigOver.c_str(), sizeof(info));
	// The big setter reports under the plain name, while the big remover below uses its own.
	EXPECT_DROP_ERROR(Info_SetValueForKey_Big(info, "k", "v"), "Info_SetValueForKey: oversize infostring");
	EXPECT_DROP_ERROR(Info_RemoveKey_Big(info, "k"), "Info_RemoveKey_Big: oversize infostring");
}

TEST(SharedInfo, PrintListsPairs)
{
	test_support::PrintCapture capture;
	// Keys are padded so that values line up, and a last key without a value is still listed.
	Info_Print("\\name\\Player\\dangling");
	EXPECT_EQ(capture.Text(), "name                 Player\ndangling             MISSING VALUE\n");
}

// Info strings from clients and servers: any bytes within the limits must
// be handled without reading or writing out of bounds.
TEST(SharedInfo, ArbitraryStringsStayInBounds)
{
	std::mt19937 rng(test_support::FuzzSeed(777));
	// Three of the seven characters are backslashes, so empty keys, empty values and odd pairings
	// come up often.
	const char alphabet[] = "ab\\\\\\;\"";
	for (int round = 0; round < test_support::FuzzRounds(300); round++) {
		static char info[MAX_INFO_STRING];
		static char big[BIG_INFO_STRING];
		// At most 1022 characters: the text fits both buffers uncut and stays below the length
		// that raises a drop error.
		std::string text(rng() % 1023, 'x');
		for (char &c : text)
			c = (rng() % 3) ? alphabet[rng() % (sizeof(alphabet) - 1)] : char(1 + rng() % 255);
		Dr_strncpyz(info, text.c_str(), sizeof(info));
		Dr_strncpyz(big, text.c_str(), sizeof(big));
		std::string key(1 + rng() % 4, 'a'), value(rng() % 40, 'b');
		const char *v = Info_ValueForKey(info, key.c_str());
		ASSERT_LT(strlen(v), size_t(BIG_INFO_STRING));
		Info_RemoveKey(info, key.c_str());
		{
			test_support::PrintCapture quiet;
			Info_SetValueForKey(info, key.c_str(), value.c_str());
			Info_SetValueForKey_Big(big, key.c_str(), value.c_str());
		}
		ASSERT_LT(strlen(info), size_t(MAX_INFO_STRING));
		ASSERT_LT(strlen(big), size_t(BIG_INFO_STRING));
		// A string without separators is one single key, so each buffer is as large as the whole
		// string may be.
		static char k[BIG_INFO_STRING], val[BIG_INFO_STRING];
		const char *s = big;
		// The count ends the loop if a call fails to move s, and the check after it then reports
		// that instead of hanging. The string is far shorter than 2000 characters here, so honest
		// progress finishes in time.
		for (int pairs = 0; *s && pairs < 2000; pairs++)
			Info_NextPair(&s, k, val);
		ASSERT_EQ(*s, 0);
	}
}

// Valid info strings filled close to their limits, then damaged: stray
// separators and quotes, control and high bytes, cut or doubled pieces.
// The buffers are exactly the documented sizes (heap blocks, so a sanitizer
// build sees a single byte past them).
TEST(SharedInfo, MutatedStringsNearTheLimitsStayInBounds)
{
	std::mt19937 rng(test_support::FuzzSeed(8128));
	const char *const keys[] = {"name", "rate", "model", "snaps", "k", "K", "x", "sv_hostname", "g"};
	// The backslash is listed twice to be picked twice as often. There is no zero byte, which
	// would end the string early.
	const char odd[] = {'\\', '\\', '"', ';', 1, 0x1f, 0x7f, char(0x80), char(0xff), ' '};
	test_support::PrintCapture quiet;
	for (int round = 0; round < test_support::FuzzRounds(400); round++) {
		const bool big = rng() % 2;
		const size_t limit = big ? BIG_INFO_STRING : MAX_INFO_STRING;
		// A valid string of pairs, close to full.
		std::string text;
		// The longest pair is 46 characters (1 + 11 + 3 + 1 + 30), so the last one can run past
		// the limit; the resize below cuts it.
		while (text.size() + 40 < limit - rng() % 64) {
			std::string value(1 + rng() % 30, char('a' + rng() % 26));
			text += std::string("\\") + keys[rng() % std::size(keys)] + std::to_string(rng() % 300) + "\\" + value;
		}
		// Up to nine damages. The test for empty text matters because erasing can leave nothing,
		// and the modulo by its size would then divide by zero.
		for (int n = int(rng() % 10); n > 0 && !text.empty(); n--) {
			size_t at = rng() % text.size();
			switch (rng() % 4) {
			case 0: text.insert(text.begin() + long(at), odd[rng() % std::size(odd)]); break;
			case 1: text[at] = odd[rng() % std::size(odd)]; break;
			case 2: text.erase(at, rng() % 20); break;
			default: text += text.substr(at, rng() % 50); break;
			}
		}
		if (rng() % 3 == 0)
			text.append(limit, 'f');  // exactly full below
		// One byte is left for the terminator, so the copy below is at most limit bytes, the size
		// of the block.
		text.resize(std::min(text.size(), limit - 1));

		std::vector<char> s(limit);
		memcpy(s.data(), text.c_str(), text.size() + 1);
		// The key is built as the pairs were, name and number, so it can hit one that exists.
		const std::string key = std::string(keys[rng() % std::size(keys)]) + std::to_string(rng() % 300);
		// One round in three draws from lengths up to limit - 1, so that sets which cannot fit are
		// tried as well.
		const std::string value(rng() % 3 ? rng() % 40 : rng() % limit, 'v');

		const char *v = Info_ValueForKey(s.data(), key.c_str());
		ASSERT_LT(strlen(v), limit);
		// The string is within its limit, so no drop error may be raised; an empty message means
		// none was. A set that does not fit is refused by its return value.
		ASSERT_EQ(test_support::DropMessage([&] {
			if (big) {
				Info_SetValueForKey_Big(s.data(), key.c_str(), value.c_str());
				Info_RemoveKey_Big(s.data(), keys[rng() % std::size(keys)]);
			} else {
				Info_SetValueForKey(s.data(), key.c_str(), value.c_str());
				Info_RemoveKey(s.data(), keys[rng() % std::size(keys)]);
			}
		}), "");
		ASSERT_LT(strlen(s.data()), limit);
		// The answer is not checked, since damaged strings may pass or fail; the call is there for
		// what it reads.
		Info_Validate(s.data());
		Info_Print(s.data());
		// The caller's pair buffers hold as many characters as the string.
		const size_t length = strlen(s.data());
		std::vector<char> k(length + 1), val(length + 1);
		const char *p = s.data();
		// A pair takes at least one character, so length + 1 turns are enough to reach the end,
		// and a call that stands still fails the check below.
		for (size_t pairs = 0; *p && pairs <= length; pairs++)
			Info_NextPair(&p, k.data(), val.data());
		ASSERT_EQ(*p, 0);
		// One capture serves all rounds, so its text is dropped here to keep it from growing.
		quiet.Clear();
	}
}
