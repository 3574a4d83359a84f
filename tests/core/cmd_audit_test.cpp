// Command text from outside (clients' commands, servers' scripts, files)
// as arbitrary bytes: the tokenizer and the buffer's line splitting stay
// within their limits and never read or write out of bounds (the sanitizer
// build checks the accesses).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "cmd_console.h"
#include "core/core.h"
#include "support/capture.h"
#include "support/test_support.h"

namespace {

// Each line the buffer hands to the "fz" command, checked against the
// limits of one line.
int g_lines;
void Fuzz_f()
{
	g_lines++;
	EXPECT_LE(Cmd_Argc(), 1024);
	EXPECT_LT(strlen(Cmd_Cmd()), 1024u) << "a buffered line is at most 1023 characters";
	for (int i = 0; i < Cmd_Argc(); i++)
		EXPECT_LT(strlen(Cmd_Argv(i)), 1024u);
}

std::string RandomText(std::mt19937 &rng, const char *alphabet, size_t maxLength)
{
	const size_t n = strlen(alphabet);
	std::string text(rng() % maxLength, ' ');
	for (char &c : text)
		c = alphabet[rng() % n];
	return text;
}

} // namespace

TEST(CmdArbitraryText, TokenizerStaysWithinItsLimits)
{
	std::mt19937 rng(test_support::FuzzSeed(2718));
	const char alphabet[] = "ab \"/*;\n\r\t\x01\x80\xff";
	for (int round = 0; round < test_support::FuzzRounds(300); round++) {
		const std::string text = RandomText(rng, alphabet, 12000);
		for (bool ignoreQuotes : {false, true}) {
			if (ignoreQuotes)
				Cmd_TokenizeStringIgnoreQuotes(text.c_str());
			else
				Cmd_TokenizeString(text.c_str());
			ASSERT_LE(Cmd_Argc(), 1024);
			ASSERT_LT(strlen(Cmd_Cmd()), 8192u);
			size_t total = 0;
			for (int i = 0; i < Cmd_Argc(); i++)
				total += strlen(Cmd_Argv(i));
			EXPECT_LE(total, strlen(Cmd_Cmd()));
			EXPECT_LT(strlen(Cmd_Args()), 1024u);
			EXPECT_LT(strlen(Cmd_ArgsFrom(0)), 8192u);
			Cmd_Args_Sanitize();
			for (int i = 1; i < Cmd_Argc(); i++) {
				EXPECT_LT(strlen(Cmd_Argv(i)), 256u);
				EXPECT_EQ(strpbrk(Cmd_Argv(i), "\n\r;"), nullptr);
			}
		}
	}
}

// Only the letters of the test's own command, so that no line can name an
// engine command or variable; what the buffer cannot match falls through
// to the client's "Unknown command" line.
TEST(CmdArbitraryText, BufferSplitsAnyTextIntoBoundedLines)
{
	console_test::EnsureConsole();
	Cbuf_Init();
	if (!Cmd_FindCommand("fz"))
		Cmd_AddCommand("fz", Fuzz_f);
	std::mt19937 rng(test_support::FuzzSeed(31415));
	const char alphabet[] = "fz fz fz\"/*;\n\r\t\x80\xff";
	for (int round = 0; round < test_support::FuzzRounds(200); round++) {
		const std::string text = RandomText(rng, alphabet, 6000);
		test_support::PrintCapture capture;
		Cbuf_AddText(text.c_str());
		Cbuf_Execute();
	}
	EXPECT_GT(g_lines, 0);
	Cmd_RemoveCommand("fz");
	Cbuf_Init();
}
