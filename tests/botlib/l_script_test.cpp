// The script lexer: text to tokens (type, subtype, text, values, line), its
// messages, the limits hostile text runs into, and the reading helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "botlib/l_script.h"
#include "botlib_harness.h"
#include "support/test_support.h"

using namespace botlib_harness;

namespace {

struct Tok {
	int type;
	int subtype;
	std::string text;
	unsigned int intvalue = 0;
	float floatvalue = 0;
	int line = 1;
};

// What one run of the lexer leaves behind: the tokens in reading order and the messages printed on
// the way.
struct Lexed {
	std::vector<Tok> tokens;
	std::string printed;
};

// Runs the lexer over the whole text and collects what it yields. Stored prints are cleared first,
// so the messages returned belong to this run alone. Reading ends at the first zero result, which
// the tables expect both at the end of the text and after an error.
Lexed Lex(const std::string &text, int flags = 0)
{
	Lexed out;
	Harness().prints.clear();
	Script *script = LoadScriptMemory(text.data(), int(text.size()), "t");
	SetScriptFlags(script, flags);
	ScriptToken token;
	while (PS_ReadToken(script, &token)) {
		// The same token is reused by every read, so its fields are copied here. The text is
		// copied as a C string and so ends at the first zero byte, whatever length the subtype
		// gives.
		out.tokens.push_back({token.type, token.subtype, std::string(token.string), token.intvalue, token.floatvalue, token.line});
		// Stops a lexer that no longer moves forward from filling memory. The run then holds 10001
		// tokens, more than any table row expects, so the row fails instead of hanging.
		if (out.tokens.size() > 10000)
			break;
	}
	FreeScript(script);
	// Taken after the script is freed, so a message printed during FreeScript would be caught as
	// well.
	out.printed = Printed();
	return out;
}

// A row for LexerTable: input and flags, then the exact tokens and the exact printed text. An
// empty printed string means that the lexer must stay silent.
struct LexCase {
	const char *name;
	std::string text;
	int flags;
	std::vector<Tok> tokens;
	std::string printed;
};

// Short names keep the table rows readable. In the rows the subtype means something different for
// each type: for strings and literals it is the length with both quotes, so "abcd" gives 6; for
// punctuation it is the number of the sign; for numbers it is a set of flags.
constexpr int S = TokenString, L = TokenLiteral, N = TokenNumber, NM = TokenName, P = TokenPunctuation;
// The flags of a plain decimal integer. Rows with suffixes add to it, so 10ul expects this
// together with NumberLong and NumberUnsigned.
constexpr int DEC_INT = NumberDecimal | NumberInteger;

std::string Repeat(const std::string &s, int n)
{
	std::string out;
	for (int i = 0; i < n; i++)
		out += s;
	return out;
}

// The table is built on the first call and lives until the program ends, so the reference returned
// stays valid.
const std::vector<LexCase> &LexCases()
{
	// Some rows need working out. Backslash digits are decimal, so \66 is B, and \x1FF is 511,
	// which is held at 255. The unknown escape has subtype 4 but a text of one quote, because a
	// zero byte follows that quote. 4294967297 is 2^32 + 1 and wraps to 1, while the integer value
	// of 99999999999.5 stops at 0xFFFFFFFF. An octal start turns decimal at a digit above 7, so
	// 019 is 19 but 017 is 15.
	static const std::vector<LexCase> cases = {
		{"empty", "", 0, {}, ""},
		{"only white space and comments", "  \t\n // c\n /* x\n */ \n", 0, {}, ""},
		{"unclosed comment warns with its opening line", "a\n/* never\n\n", 0, {{NM, 1, "a"}},
			"file t, line 2: comment never closed\n"},
		{"line comment and lines", "a // c\nb", 0, {{NM, 1, "a"}, {NM, 1, "b", 0, 0, 2}}, ""},
		{"comment start slash star slash does not close", "x /*/ y */ z", 0, {{NM, 1, "x"}, {NM, 1, "z"}}, ""},
		{"lone slash is a token", "a / b", 0, {{NM, 1, "a"}, {P, 27, "/"}, {NM, 1, "b"}}, ""},
		{"strings join", "\"ab\" \"cd\"", 0, {{S, 6, "\"abcd\""}}, ""},
		{"strings join across comments", "\"ab\" /* c */\n \"cd\" x", 0, {{S, 6, "\"abcd\""}, {NM, 1, "x", 0, 0, 2}}, ""},
		{"no join", "\"ab\" \"cd\"", ScriptFlagNoStringJoin, {{S, 4, "\"ab\""}, {S, 4, "\"cd\""}}, ""},
		{"literals join", "'a' 'b'", 0, {{L, 4, "'ab'"}}, ""},
		{"escapes", "\"a\\x41\\66\"", 0, {{S, 5, "\"aAB\""}}, ""},
		{"escapes off", "\"a\\x41\\66\"", ScriptFlagNoEscapes, {{S, 10, "\"a\\x41\\66\""}}, ""},
		{"plain escapes", "\"\\n\\t\\\\\\\"\\?\"", 0, {{S, 7, "\"\n\t\\\"?\""}}, ""},
		{"escape too large", "\"\\x1FF\"", 0, {{S, 3, "\"\xff\""}}, "file t, line 1: too large value in escape character\n"},
		{"escape with a long run saturates", "\"\\99999999999999999999\"", 0, {{S, 3, "\"\xff\""}},
			"file t, line 1: too large value in escape character\n"},
		{"unknown escape goes on", "\"\\q\"", 0, {{S, 4, "\""}}, "file t, line 1: unknown escape char\n"},
		{"missing trailing quote", "\"abc", 0, {}, "file t, line 1: missing trailing quote\n"},
		{"newline inside string", "\"ab\ncd\"", 0, {}, "file t, line 1: newline inside string \"ab\n"},
		{"hex", "0x1F 0XfF", 0, {{N, NumberHex | NumberInteger, "0x1F", 31, 31}, {N, NumberHex | NumberInteger, "0XfF", 255, 255}}, ""},
		{"binary", "0b101", 0, {{N, NumberBinary | NumberInteger, "0b101", 5, 5}}, ""},
		{"octal", "017", 0, {{N, NumberOctal | NumberInteger, "017", 15, 15}}, ""},
		{"octal turned decimal", "019", 0, {{N, DEC_INT, "019", 19, 19}}, ""},
		{"zero is octal", "0", 0, {{N, NumberOctal | NumberInteger, "0", 0, 0}}, ""},
		{"float", "1.5", 0, {{N, NumberDecimal | NumberFloat, "1.5", 1, 1.5f}}, ""},
		{"octal float", "0.5", 0, {{N, NumberOctal | NumberFloat, "0.5", 0, 0.5f}}, ""},
		{"point first", ".25", 0, {{N, NumberDecimal | NumberFloat, ".25", 0, 0.25f}}, ""},
		{"trailing point", "1.", 0, {{N, NumberDecimal | NumberFloat, "1.", 1, 1}}, ""},
		{"two points", "1.2.3", 0, {{N, NumberDecimal | NumberFloat, "1.2.3", 1, 1.2f}}, ""},
		{"suffixes", "10ul 10lu 10L", 0,
			{{N, DEC_INT | NumberLong | NumberUnsigned, "10", 10, 10}, {N, DEC_INT | NumberLong | NumberUnsigned, "10", 10, 10},
				{N, DEC_INT | NumberLong, "10", 10, 10}}, ""},
		{"no unsigned float", "1.5u", 0, {{N, NumberDecimal | NumberFloat, "1.5", 1, 1.5f}, {NM, 1, "u"}}, ""},
		{"decimal wraps", "4294967297", 0, {{N, DEC_INT, "4294967297", 1, 1}}, ""},
		{"float integer value saturates", "99999999999.5", 0, {{N, NumberDecimal | NumberFloat, "99999999999.5", 0xFFFFFFFFu, 1e11f}}, ""},
		{"punctuation longest first", ">>= >> > a->b", 0,
			{{P, 1, ">>="}, {P, 21, ">>"}, {P, 37, ">"}, {NM, 1, "a"}, {P, 23, "->"}, {NM, 1, "b"}}, ""},
		{"punctuation at the end of the text", "a.", 0, {{NM, 1, "a"}, {P, 39, "."}}, ""},
		{"high byte separates", "a\xe9" "b", 0, {{NM, 1, "a"}, {NM, 1, "b"}}, ""},
		{"no punctuation matches", "a @", 0, {{NM, 1, "a"}}, "file t, line 1: can't read token\n"},
		{"primitive tokens", "ab,c; \"s\" 12;", ScriptFlagPrimitive,
			{{0, 0, "ab,c"}, {0, 0, ";"}, {S, 3, "\"s\""}, {N, DEC_INT, "12", 12, 12}, {0, 0, ";"}}, ""},
		{"hundred thousand joined strings", Repeat("\"\" ", 100000), 0, {{S, 2, "\"\""}}, ""},
	};
	return cases;
}

} // namespace

// Runs each row through Lex and compares messages first, then the token count, then the tokens one
// by one.
TEST_F(BotLibTest, LexerTable)
{
	for (const LexCase &c : LexCases()) {
		SCOPED_TRACE(c.name);
		Lexed got = Lex(c.text, c.flags);
		EXPECT_EQ(got.printed, c.printed);
		// This has to be an ASSERT, since the loop below indexes the actual tokens by the expected
		// count. A mismatch therefore ends the whole test, and later rows are not run.
		ASSERT_EQ(got.tokens.size(), c.tokens.size());
		for (size_t i = 0; i < c.tokens.size(); i++) {
			const Tok &want = c.tokens[i], &have = got.tokens[i];
			SCOPED_TRACE(i);
			EXPECT_EQ(have.type, want.type);
			EXPECT_EQ(have.subtype, want.subtype);
			EXPECT_EQ(have.text, want.text);
			EXPECT_EQ(have.line, want.line);
			// Values are compared for numbers only; on other types the zeros in the table are just
			// fillers.
			if (want.type == TokenNumber) {
				EXPECT_EQ(have.intvalue, want.intvalue);
				EXPECT_FLOAT_EQ(have.floatvalue, want.floatvalue);
			}
		}
	}
}

// Pins the longest text of each kind that still fits, with the next length up beside it for most
// kinds. The limit counts the whole token: a hex number of 1022 is 0x and 1020 digits, and a
// string of 1020 has two quotes more, also 1022. A name may reach 1023.
TEST_F(BotLibTest, LexerLengthLimits)
{
	struct Case {
		const char *name;
		std::string text;
		bool ok;
		const char *message;
	} cases[] = {
		{"decimal of 1022", std::string(1022, '1'), true, ""},
		{"decimal of 1023", std::string(1023, '1'), false, "number longer than MAX_TOKEN = 1024"},
		{"hex of 1022", "0x" + std::string(1020, 'f'), true, ""},
		{"hex of 1023", "0x" + std::string(1021, 'f'), false, "hexadecimal number longer than MAX_TOKEN = 1024"},
		{"hex of 2000 digits", "0x" + std::string(2000, 'a'), false, "hexadecimal number longer than MAX_TOKEN = 1024"},
		{"binary of 1023", "0b" + std::string(1021, '1'), false, "binary number longer than MAX_TOKEN = 1024"},
		{"string of 1020", "\"" + std::string(1020, 's') + "\"", true, ""},
		{"string of 1021", "\"" + std::string(1021, 's') + "\"", false, "string longer than MAX_TOKEN = 1024"},
		{"joined strings too long", "\"" + std::string(600, 's') + "\" \"" + std::string(600, 's') + "\"", false, "string longer than MAX_TOKEN = 1024"},
		{"name of 1023", std::string(1023, 'n'), true, ""},
		{"name of 1024", std::string(1024, 'n'), false, "name longer than MAX_TOKEN = 1024"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Lexed got = Lex(c.text);
		// A token that is too long is not delivered in shortened form: the read fails, so the run
		// ends with no token at all.
		EXPECT_EQ(got.tokens.size(), c.ok ? 1u : 0u);
		EXPECT_EQ(got.printed, c.ok ? std::string() : std::string("file t, line 1: ") + c.message + "\n");
		if (c.ok && !got.tokens.empty()) {
			// Checks that nothing was cut. The sizes can be compared directly because the token
			// text keeps its quotes and number prefix.
			EXPECT_EQ(got.tokens[0].text.size(), c.text.size());
		}
	}
	// Primitive mode has a limit message of its own, so 1024 characters without white space are
	// tried separately.
	Lexed primitive = Lex(std::string(1024, 'p'), ScriptFlagPrimitive);
	EXPECT_EQ(primitive.printed, "file t, line 1: primitive token longer than MAX_TOKEN = 1024\n");
	// Long fractions stay finite.
	Lexed fraction = Lex("0." + std::string(60, '3'));
	ASSERT_EQ(fraction.tokens.size(), 1u);
	// Sixty digits go beyond the range of a float: a divisor that grew tenfold per digit would
	// pass the largest float, about 3.4e38, after 38 digits. The result must still be a third, not
	// infinity or NaN.
	EXPECT_TRUE(std::isfinite(fraction.tokens[0].floatvalue));
	EXPECT_NEAR(fraction.tokens[0].floatvalue, 1.0f / 3.0f, 1e-6);
}

// Follows one short text through position counting, white space, unread and reset. The calls
// depend on each other, since each one starts where the previous one left the script.
TEST_F(BotLibTest, LexerFirstTokenPositionsAndWhiteSpace)
{
	std::string text = "a\n\n  b";
	Script *script = LoadScriptMemory(text.data(), int(text.size()), "t");
	ScriptToken token;
	ASSERT_TRUE(PS_ReadToken(script, &token));
	ASSERT_TRUE(PS_ReadToken(script, &token));
	EXPECT_STREQ(token.string, "b");
	EXPECT_EQ(token.line, 3);
	EXPECT_EQ(token.linescrossed, 2);
	EXPECT_EQ(NumLinesCrossed(script), 2);
	std::string ws;
	// The reader hands out the white space before the last token one character at a time and
	// returns zero when it is used up, which ends the loop.
	for (char c; (c = PS_NextWhiteSpaceChar(script));)
		ws += c;
	EXPECT_EQ(ws, "\n\n  ");
	EXPECT_TRUE(EndOfScript(script));
	// The script is already at its end, yet the last token can still be put back and read again.
	PS_UnreadLastToken(script);
	ASSERT_TRUE(PS_ReadToken(script, &token));
	EXPECT_STREQ(token.string, "b");
	// A reset goes back to the start of the text, so the next token is a again, not b.
	ResetScript(script);
	ASSERT_TRUE(PS_ReadToken(script, &token));
	EXPECT_STREQ(token.string, "a");
	FreeScript(script);
}

// A row for the helper test. run is a plain function pointer, so the lambdas in the table cannot
// capture anything and must work from the script alone.
struct ExpectCase {
	const char *name;
	std::string text;
	int (*run)(Script *);
	int result;
	std::string printed;
};

TEST_F(BotLibTest, LexerExpectAndReadHelpers)
{
	// Some rows pack two checks into one number. In "skip until", 11 means that the brace was
	// found (10) and that the next token starts with c (1). In the extra literal row, 1097 is 97,
	// the code of a, plus 1000 because the script stands at the space behind the closing quote.
	// The signed float is multiplied by ten, so -1.5 can be compared as the integer -15.
	const ExpectCase cases[] = {
		{"punctuation wanted", ")", [](Script *s) { ScriptToken t; return PS_ExpectTokenType(s, TokenPunctuation, 44, &t); }, 0,
			"file t, line 1: expected (, found )\n"},
		{"negative punctuation", ")", [](Script *s) { ScriptToken t; return PS_ExpectTokenType(s, TokenPunctuation, -1, &t); }, 0,
			"file t, line 1: BUG: wrong punctuation subtype\n"},
		{"wrong type", "12", [](Script *s) { ScriptToken t; return PS_ExpectTokenType(s, TokenName, 0, &t); }, 0,
			"file t, line 1: expected a name, found 12\n"},
		{"unknown type", "12", [](Script *s) { ScriptToken t; return PS_ExpectTokenType(s, 9, 0, &t); }, 0,
			"file t, line 1: expected a , found 12\n"},
		{"number kind", "12", [](Script *s) { ScriptToken t; return PS_ExpectTokenType(s, TokenNumber, NumberHex | NumberLong | NumberFloat, &t); }, 0,
			"file t, line 1: expected hex long float, found 12\n"},
		{"number kind matches", "0x12", [](Script *s) { ScriptToken t; return PS_ExpectTokenType(s, TokenNumber, NumberHex | NumberInteger, &t); }, 1, ""},
		{"nothing to expect", " ", [](Script *s) { ScriptToken t; return PS_ExpectAnyToken(s, &t); }, 0,
			"file t, line 1: couldn't read expected token\n"},
		{"string expected", "a", [](Script *s) { return PS_ExpectTokenString(s, "{"); }, 0, "file t, line 1: expected {, found a\n"},
		{"string expected at the end", "", [](Script *s) { return PS_ExpectTokenString(s, "{"); }, 0, "file t, line 1: couldn't find expected {\n"},
		{"signed int", "- 12", [](Script *s) { return ReadSignedInt(s); }, -12, ""},
		{"lowest int", "-2147483648", [](Script *s) { return ReadSignedInt(s); }, INT_MIN, ""},
		{"float for int", "1.5", [](Script *s) { return ReadSignedInt(s); }, 0, "file t, line 1: expected integer value, found 1.5\n"},
		{"minus alone", "-", [](Script *s) { return ReadSignedInt(s); }, 0,
			"file t, line 1: couldn't read expected token\nfile t, line 1: Missing integer value\n"},
		{"no int at all", "", [](Script *s) { return ReadSignedInt(s); }, 0,
			"file t, line 1: couldn't read expected token\nfile t, line 1: expected integer value, found \n"},
		{"signed float", "-1.5", [](Script *s) { return int(ReadSignedFloat(s) * 10); }, -15, ""},
		{"name for float", "x", [](Script *s) { return int(ReadSignedFloat(s)); }, 0, "file t, line 1: expected float value, found x\n"},
		{"check rewinds", "a b", [](Script *s) { return PS_CheckTokenString(s, "b") * 10 + PS_CheckTokenString(s, "a"); }, 1, ""},
		{"check type", "a 5", [](Script *s) { ScriptToken t; return PS_CheckTokenType(s, TokenNumber, 0, &t) * 10 + PS_CheckTokenType(s, TokenName, 0, &t); }, 1, ""},
		{"skip until", "a b { c", [](Script *s) { ScriptToken t; return PS_SkipUntilString(s, "{") * 10 + (PS_ReadToken(s, &t) && t.string[0] == 'c'); }, 11, ""},
		{"skip to", "ab /* x */ xy", [](Script *s) { return ScriptSkipTo(s, "xy") * 10 + (*s->script_p == 'x'); }, 11, ""},
		{"skip to the end", "ab", [](Script *s) { return ScriptSkipTo(s, "xy"); }, 0, ""},
		{"errors silenced", "@", [](Script *s) { SetScriptFlags(s, ScriptFlagNoErrors); ScriptToken t; return PS_ReadToken(s, &t); }, 0, ""},
		{"literal reader", "'a'", [](Script *s) { ScriptToken t; return PS_ReadLiteral(s, &t) * 1000 + t.subtype; }, 1097, ""},
		{"literal reader, extra", "'abc' x", [](Script *s) { ScriptToken t; PS_ReadLiteral(s, &t); return int(t.subtype) + 1000 * (s->script_p[0] == ' '); }, 1097,
			"file t, line 1: too many characters in literal, ignored\n"},
		{"literal reader at the end", "'", [](Script *s) { ScriptToken t; return PS_ReadLiteral(s, &t); }, 0, "file t, line 1: end of file before trailing '\n"},
		{"literal reader past the end", "", [](Script *s) { ScriptToken t; return PS_ReadLiteral(s, &t) * 10 + (s->script_p == s->end_p); }, 1,
			"file t, line 1: end of file before trailing '\n"},
	};
	for (const ExpectCase &c : cases) {
		SCOPED_TRACE(c.name);
		Harness().prints.clear();
		// Each row gets a fresh script, so flags set or text consumed by one helper cannot affect
		// the next row.
		Script *script = LoadScriptMemory(c.text.data(), int(c.text.size()), "t");
		EXPECT_EQ(c.run(script), c.result);
		EXPECT_EQ(Printed(), c.printed);
		FreeScript(script);
	}
}

// Needs no fixture: the strip functions work on local buffers, and the punctuation lookup gets a
// script filled in by hand.
TEST(BotLibScript, QuoteStrippingAndPunctuationNames)
{
	struct Case {
		// The input, then the text expected after stripping double quotes and after stripping
		// single quotes. Each function leaves the other kind alone, and a lone quote becomes an
		// empty string.
		const char *in, *dq, *sq;
	} cases[] = {
		{"\"abc\"", "abc", "\"abc\""}, {"abc", "abc", "abc"}, {"", "", ""}, {"\"", "", "\""}, {"'x'", "'x'", "x"},
	};
	for (const Case &c : cases) {
		// Stripping happens in place, so each function gets its own copy. With 16 bytes, an input
		// in the table may have at most 15 characters.
		char a[16], b[16];
		strcpy(a, c.in);
		strcpy(b, c.in);
		StripDoubleQuotes(a);
		StripSingleQuotes(b);
		EXPECT_STREQ(a, c.dq) << c.in;
		EXPECT_STREQ(b, c.sq) << c.in;
	}
	// Everything is zero except the punctuation table, which is all this lookup is given. Number
	// 53 has no entry and yields the fallback text.
	Script script{};
	script.punctuations = default_punctuations;
	EXPECT_STREQ(PunctuationFromNum(&script, 44), "(");
	EXPECT_STREQ(PunctuationFromNum(&script, 52), "$");
	EXPECT_STREQ(PunctuationFromNum(&script, 53), "unkown punctuation");
}

// Loads scripts from real files in a temporary game folder, through the file system that the
// engine provides.
TEST_F(BotLibTest, ScriptFilesComeThroughTheEngineFiles)
{
	std::string base = test_support::MakeTempDir("botscript");
	test_support::WriteText(base + "/botgame/default.cfg", "// defaults\n");
	test_support::WriteText(base + "/botgame/botfiles/chars.c", "name \"x\"");
	test_support::StartFileSystem(base, base, "botgame");
	PS_SetBaseFolder("botfiles");
	Script *script = LoadScriptFile("chars.c");
	ASSERT_NE(script, nullptr);
	// The script keeps the name it was asked for, without the base folder in front.
	EXPECT_STREQ(script->filename, "chars.c");
	ScriptToken token;
	ASSERT_TRUE(PS_ReadToken(script, &token));
	EXPECT_STREQ(token.string, "name");
	FreeScript(script);
	EXPECT_EQ(LoadScriptFile("missing.c"), nullptr);
	// A path that does not fit is refused, never cut to another name.
	test_support::WriteText(base + "/botgame/botfiles/" + std::string(50, 'a'), "x");
	// The file with 50 letters exists, and the name asked for is that name plus 11 more. With
	// "botfiles/" in front the path has 70 characters; if it were cut after 59, the load would
	// find the existing file and succeed.
	EXPECT_EQ(LoadScriptFile((std::string(50, 'a') + "bcdefghijkl").c_str()), nullptr);
	// The base folder outlives the script, so it is cleared again for whatever runs next.
	PS_SetBaseFolder("");
	std::filesystem::remove_all(base);
}

namespace {

// A file service that claims a length and reads a set number of bytes.
struct FakeFile {
	// What FakeOpen reports as the file size, which may be negative or far beyond what can be
	// read.
	int length;
	// The most bytes one FakeRead delivers, whatever length was claimed.
	int readable;
	// Counted so that the test can check that every open was matched by a close.
	int opens = 0, closes = 0;
};
// Global because the fakes are installed as plain functions and have no other way to reach the
// current row's data.
FakeFile g_fakeFile;

// Counts the open even when the length is negative, so the test expects a close in that case too.
int FakeOpen(const char *, FileHandle *f, int)
{
	g_fakeFile.opens++;
	*f = 7;
	return g_fakeFile.length;
}

// Fills the smaller of the requested and the readable count: a request for 10 with 9 readable
// writes 9 bytes and returns 9. It never writes more than the caller asked for.
int FakeRead(void *buffer, int len, FileHandle)
{
	int n = len < g_fakeFile.readable ? len : g_fakeFile.readable;
	memset(buffer, 'x', size_t(n));
	return n;
}

void FakeClose(FileHandle) { g_fakeFile.closes++; }

} // namespace

// A file that reads short, or claims a size no block can hold, fails the
// load: no script over bytes that were never read, the file closed, the
// zone as it was.
TEST_F(BotLibTest, ShortReadsAndHugeSizesFailTheLoad)
{
	// loads tells whether a script must come back. Only the size beyond the zone expects a
	// message; the other failures are silent. 64 * 1024 * 1024 is the 67108864 in that message.
	struct Case {
		const char *name;
		int length, readable;
		bool loads;
		const char *printed;
	} cases[] = {
		{"whole", 10, 10, true, ""},
		{"short read", 10, 9, false, ""},
		{"nothing read", 10, 0, false, ""},
		{"more than the zone holds", 64 * 1024 * 1024, 0, false, "file f.c too large to load (67108864 bytes)\n"},
		{"size at the int limit", INT_MAX, 0, false, ""},
		{"negative size", -5, 0, false, ""},
	};
	// The import table is shared by the whole library, so the three file functions are swapped
	// only for this test and put back at its end.
	BotLibImport saved = botimport;
	botimport.FS_FOpenFile = FakeOpen;
	botimport.FS_Read = FakeRead;
	botimport.FS_FCloseFile = FakeClose;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Assigning a new value also sets both counters back to zero, because the row gives only
		// the first two members.
		g_fakeFile = {c.length, c.readable};
		Harness().prints.clear();
		// Measured before the load, so memory kept by a failed load shows up as a difference
		// below.
		int zoneBefore = Z_AvailableMemory();
		Script *script = LoadScriptFile("f.c");
		EXPECT_EQ(script != nullptr, c.loads);
		if (script) {
			EXPECT_EQ(script->length, c.length);
			// Must come before the zone is compared, or a successful load would look like a leak.
			FreeScript(script);
		}
		EXPECT_EQ(g_fakeFile.closes, g_fakeFile.opens);
		EXPECT_EQ(Printed(), c.printed);
		EXPECT_EQ(Z_AvailableMemory(), zoneBefore);
	}
	// The loop uses EXPECT and no ASSERT, so a failed row cannot leave the test early and skip
	// this restore.
	botimport = saved;
}
