// Script text parser: tokens, comments, quotes, line counting, the skips,
// token matching, matrices, messages and compression.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cmd_console.h"
#include "core/core.h"
#include "support/capture.h"
#include "support/test_support.h"

namespace {

// Every token of a text, with line breaks allowed.
std::vector<std::string> AllTokens(const char *text)
{
	std::vector<std::string> tokens;
	COM_BeginParseSession("test");
	const char *p = text;
	for (;;) {
		const char *token = COM_Parse(&p);
		if (!p)
			break;
		tokens.push_back(token);
	}
	return tokens;
}

} // namespace

TEST(Parser, TokenCases)
{
	struct Case {
		const char *text;
		std::vector<std::string> tokens;
	};
	const Case cases[] = {
		{"a b\tc", {"a", "b", "c"}},
		{"a//b", {"a//b"}},
		{"a //b\nc", {"a", "c"}},
		{"a /* x\ny */ b", {"a", "b"}},
		{"a /*/ still comment */ b", {"a", "b"}},
		{"a /* never closed", {"a"}},
		{"\"quoted // text\" w", {"quoted // text", "w"}},
		{"\"\"", {""}},
		{"x\"y\" z", {"x\"y\"", "z"}},
		{"/x /", {"/x", "/"}},
		{"a\xe9" "b", {"a", "b"}},
		{"", {}},
		{"   \n  ", {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(AllTokens(c.text), c.tokens);
	}
}

TEST(Parser, LineBreaksNotAllowedStopAtTheEndOfTheLine)
{
	COM_BeginParseSession("lines");
	const char *text = "a b\nc";
	const char *p = text;
	EXPECT_STREQ(COM_ParseExt(&p, false), "a");
	EXPECT_STREQ(COM_ParseExt(&p, false), "b");
	EXPECT_STREQ(COM_ParseExt(&p, false), "");
	EXPECT_EQ(p, text + 4);
	EXPECT_EQ(com_tokenline, 0);
	EXPECT_STREQ(COM_ParseExt(&p, false), "c");
	EXPECT_EQ(com_lines, 2);
	EXPECT_EQ(COM_GetCurrentParseLine(), 2);

	// A line feed inside a block comment does not end the line, but counts.
	COM_BeginParseSession("comment");
	p = "a /* \n */ b";
	EXPECT_STREQ(COM_ParseExt(&p, false), "a");
	EXPECT_STREQ(COM_ParseExt(&p, false), "b");
	EXPECT_EQ(com_lines, 2);
}

TEST(Parser, LineCountingAndTheEnd)
{
	COM_BeginParseSession("count");
	const char *p = "one\n\"two\nlines\"\nthree";
	EXPECT_STREQ(COM_Parse(&p), "one");
	EXPECT_EQ(com_tokenline, 1);
	EXPECT_STREQ(COM_Parse(&p), "two\nlines");
	EXPECT_EQ(com_tokenline, 2);
	EXPECT_STREQ(COM_Parse(&p), "three");
	EXPECT_EQ(com_tokenline, 4);
	EXPECT_STREQ(COM_Parse(&p), "");
	EXPECT_EQ(p, nullptr);
	EXPECT_EQ(COM_GetCurrentParseLine(), 4);

	COM_BeginParseSession("empty");
	p = "";
	EXPECT_STREQ(COM_ParseExt(&p, true), "");
	EXPECT_EQ(p, nullptr);
	EXPECT_EQ(COM_GetCurrentParseLine(), 1);
	EXPECT_STREQ(COM_Parse(&p), "");  // a null position stays null
	EXPECT_STREQ(COM_Parse(nullptr), "");
}

TEST(Parser, LongTokensAreCut)
{
	std::string quoted = "\"" + std::string(2000, 'q') + "\" next";
	const char *p = quoted.c_str();
	COM_BeginParseSession("long");
	EXPECT_EQ(strlen(COM_Parse(&p)), 1023u);
	EXPECT_EQ(p, quoted.c_str() + 2002);
	EXPECT_STREQ(COM_Parse(&p), "next");

	std::string word = std::string(1500, 'w') + " after";
	p = word.c_str();
	EXPECT_EQ(strlen(COM_Parse(&p)), 1023u);
	EXPECT_STREQ(COM_Parse(&p), "after");

	// An unterminated quote ends at the end of the text.
	p = "\"open to the end";
	EXPECT_STREQ(COM_Parse(&p), "open to the end");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(*p, 0);
}

TEST(Parser, SkipRestOfLine)
{
	COM_BeginParseSession("skip");
	const char *text = "a b c\nd";
	const char *p = text;
	COM_Parse(&p);
	SkipRestOfLine(&p);
	EXPECT_EQ(p, text + 6);
	EXPECT_EQ(com_lines, 2);
	SkipRestOfLine(&p);  // the last line without a newline
	EXPECT_EQ(*p, 0);
	const char *end = p;
	SkipRestOfLine(&p);
	EXPECT_EQ(p, end);
}

TEST(Parser, SkipBracedSection)
{
	const char *p = "{ a { b }\n} tail";
	COM_BeginParseSession("braces");
	EXPECT_TRUE(SkipBracedSection(&p, 0));
	EXPECT_STREQ(COM_Parse(&p), "tail");

	p = "{ a \"}\" b } tail";  // a quoted brace counts as a brace
	EXPECT_TRUE(SkipBracedSection(&p, 0));
	EXPECT_STREQ(COM_Parse(&p), "b");

	p = "inner } tail";
	EXPECT_TRUE(SkipBracedSection(&p, 1));
	EXPECT_STREQ(COM_Parse(&p), "tail");

	p = "\"{\" x";
	EXPECT_FALSE(SkipBracedSection(&p, 0));
	EXPECT_EQ(p, nullptr);

	p = "word { }";  // depth 0 and no brace first: done at once
	EXPECT_TRUE(SkipBracedSection(&p, 0));
	EXPECT_STREQ(COM_Parse(&p), "{");
}

TEST(Parser, MatchTokenAndMatrices)
{
	console_test::EnsureConsole();
	float m1[3];
	const char *p = "( 1 2.5 -3 )";
	Parse1DMatrix(&p, 3, m1);
	EXPECT_FLOAT_EQ(m1[0], 1);
	EXPECT_FLOAT_EQ(m1[1], 2.5f);
	EXPECT_FLOAT_EQ(m1[2], -3);

	float m3[2][2][3];
	p = "( ( ( 1 2 3 ) ( 4 5 6 ) ) ( ( 7 8 9 ) ( 10 11 x ) ) )";
	Parse3DMatrix(&p, 2, 2, 3, &m3[0][0][0]);
	EXPECT_FLOAT_EQ(m3[0][1][2], 6);
	EXPECT_FLOAT_EQ(m3[1][0][0], 7);
	EXPECT_FLOAT_EQ(m3[1][1][2], 0);  // unreadable numbers are 0

	p = "( 1 2 ]";
	EXPECT_DROP_ERROR(Parse1DMatrix(&p, 2, m1), "MatchToken: ] != )");
	p = "";
	EXPECT_DROP_ERROR(COM_MatchToken(&p, "{"), "MatchToken:  != {");
}

TEST(Parser, ErrorAndWarningMessages)
{
	COM_BeginParseSession("scripts/x.shader");
	const char *p = "a\nb";
	COM_Parse(&p);
	COM_Parse(&p);
	test_support::PrintCapture capture;
	COM_ParseError("bad %s", "thing");
	COM_ParseWarning("odd %d", 7);
	EXPECT_EQ(capture.Text(), "ERROR: scripts/x.shader, line 2: bad thing\nWARNING: scripts/x.shader, line 2: odd 7\n");
}

TEST(Parser, Compress)
{
	struct Case {
		const char *in;
		const char *out;
	};
	const Case cases[] = {
		{"a  /* x\n y */  b", "a b"},
		{"a\n\n  b", "a\nb"},
		{"a b  \n\t ", "a b"},
		{"a // comment\nb", "a\nb"},
		{"a /*/ b */ c", "a b */ c"},  // "/*/" is a whole comment here
		{"x \"  keep  \"  y", "x \"  keep  \" y"},
		{"x \"open  ", "x \"open  "},
		{"a /* never closed", "a"},
		{"\x01\xe9z", "\x01\xe9z"},
		{"", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.in);
		std::string buf = c.in;
		int len = COM_Compress(buf.data());
		EXPECT_STREQ(buf.c_str(), c.out);
		EXPECT_EQ(len, int(strlen(c.out)));
	}
	EXPECT_EQ(COM_Compress(nullptr), 0);
}

// Text from files and the network: any bytes must parse without reading or
// writing out of bounds (the sanitizer builds check the accesses).
TEST(Parser, ArbitraryTextStaysInBounds)
{
	std::mt19937 rng(test_support::FuzzSeed(12345));
	const char alphabet[] = "ab /*\"\n\r\t{}()\\;\x80\xff";
	for (int round = 0; round < test_support::FuzzRounds(400); round++) {
		std::string text(rng() % 3000, 'x');
		for (char &c : text)
			c = (rng() % 4) ? alphabet[rng() % (sizeof(alphabet) - 1)] : char(1 + rng() % 255);
		COM_BeginParseSession("random");
		const char *p = text.c_str();
		int tokens = 0;
		while (p && tokens < 5000) {
			size_t len = strlen(COM_ParseExt(&p, (rng() & 1) != 0));
			ASSERT_LT(len, size_t(MAX_TOKEN_CHARS));
			if (p) {
				ASSERT_LE(p, text.c_str() + text.size());
			}
			tokens++;
		}
		p = text.c_str();
		SkipBracedSection(&p, 1);
		std::string squeezed = text;
		ASSERT_LE(size_t(COM_Compress(squeezed.data())), text.size());

		Cmd_TokenizeString(text.c_str());
		ASSERT_LE(Cmd_Argc(), MAX_STRING_TOKENS);
		Cmd_Args_Sanitize();
		ASSERT_LE(strlen(Cmd_ArgsFrom(0)), size_t(BIG_INFO_STRING - 1));
		Cmd_TokenizeStringIgnoreQuotes(text.c_str());
		ASSERT_LE(strlen(Cmd_Args()), size_t(MAX_STRING_CHARS - 1));
	}
}
