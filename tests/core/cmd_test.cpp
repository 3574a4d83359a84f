// Command system: the tokenizer, the buffer's line splitting, modes, limits
// and wait, the registry, the built-in commands and the dispatcher; and
// command text from outside (clients' commands, servers' scripts, files) as
// arbitrary bytes, which the tokenizer and the line splitting keep within
// their limits (the sanitizer build checks the accesses).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cmd_console.h"
#include "core/core.h"
#include "support/capture.h"
#include "support/test_support.h"

using console_test::EnsureConsole;
using console_test::Now;
using console_test::RunText;

namespace {

// Checks the command system on two levels. Tokenizer tests call the engine's tokenizer directly
// and read the result back through Tokens. Tests on the Cmd fixture run text through RunText or
// Now and compare what was printed, or what the "rec" command stored in g_recorded. The tokenizer
// keeps a single current line for the whole program, so arguments must be read or copied before
// other text is tokenized. The last part feeds seeded random text to the tokenizer and to the
// buffer and checks only the limits.
std::vector<std::string> Tokens()
{
	std::vector<std::string> tokens;
	for (int i = 0; i < Cmd_Argc(); i++)
		tokens.push_back(Cmd_Argv(i));
	return tokens;
}

// Answers copies of the tokens, so a result stays valid when the next line is tokenized.
std::vector<std::string> Tokenize(const char *text, bool ignoreQuotes = false)
{
	if (ignoreQuotes)
		Cmd_TokenizeStringIgnoreQuotes(text);
	else
		Cmd_TokenizeString(text);
	return Tokens();
}

// A command that records each line it runs with, as its tokens joined by '|'.
std::vector<std::string> g_recorded;
// The bar shows where tokens were split: rec "two words" is stored as two words, but rec two words
// as two|words. The command's own name is left out.
void Record_f()
{
	std::string line;
	for (int i = 1; i < Cmd_Argc(); i++)
		line += (i > 1 ? "|" : "") + std::string(Cmd_Argv(i));
	g_recorded.push_back(line);
}

// The buffer is emptied both before and after each test, so text held back by a wait or left by a
// failed check cannot run in the next test.
class Cmd : public ::testing::Test {
protected:
	void SetUp() override
	{
		EnsureConsole();
		Cbuf_Init();
		// The command stays registered from test to test. It is added only when absent, because
		// adding a name that already has a handler prints a warning.
		if (!Cmd_FindCommand("rec"))
			Cmd_AddCommand("rec", Record_f);
		g_recorded.clear();
	}
	void TearDown() override { Cbuf_Init(); }
};

} // namespace

TEST(CmdTokenizer, Cases)
{
	struct Case {
		const char *text;
		std::vector<std::string> tokens;
	};
	// A quote ends the token before it and starts a new one even without a blank, so x"y z"w gives
	// three tokens. A // outside quotes ends the whole text, also in the middle of a word, while
	// an unclosed quote or block comment simply runs to the end.
	const Case cases[] = {
		{"set a \"\"", {"set", "a", ""}},
		{"echo a//b c", {"echo", "a"}},
		{"echo a //b", {"echo", "a"}},
		{"echo a /* x */ b", {"echo", "a", "b"}},
		{"a/*/b", {"a", "b"}},  // "/*/" is a whole comment here
		{"a /* never closed", {"a"}},
		{"\"a; b // c\" d", {"a; b // c", "d"}},
		{"x\"y z\"w", {"x", "y z", "w"}},
		{"say \"unterminated", {"say", "unterminated"}},
		{"a\tb\r\nc", {"a", "b", "c"}},
		{"a\xc3\xa9z", {"a", "z"}},  // bytes 128..255 are white space
		{"a/b", {"a/b"}},
		{"   ", {}},
		{"", {}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(Tokenize(c.text), c.tokens);
	}
	// Null is accepted as text and leaves no tokens.
	Cmd_TokenizeString(nullptr);
	EXPECT_EQ(Cmd_Argc(), 0);
}

TEST(CmdTokenizer, IgnoringQuotesKeepsThemAsCharacters)
{
	EXPECT_EQ(Tokenize("say \"a b\"", true), (std::vector<std::string>{"say", "\"a", "b\""}));
	// With quotes ignored, // starts a comment even between them, so only "x is left of the second
	// token.
	EXPECT_EQ(Tokenize("get \"x//y\"", true), (std::vector<std::string>{"get", "\"x"}));
}

TEST(CmdTokenizer, LimitsOfTokensAndLineLength)
{
	// Of the tokens t0 to t1099 the first 1024 are kept, so the last one is t1023 and the rest are
	// dropped without an error.
	std::string many;
	for (int i = 0; i < 1100; i++)
		many += "t" + std::to_string(i) + " ";
	Cmd_TokenizeString(many.c_str());
	EXPECT_EQ(Cmd_Argc(), 1024);
	EXPECT_STREQ(Cmd_Argv(1023), "t1023");

	// The line has 4 + 9000 characters and is cut to 8191, which leaves 8191 - 4 = 8187 for the
	// argument after "cmd ".
	std::string longLine = "cmd " + std::string(9000, 'x');
	Cmd_TokenizeString(longLine.c_str());
	EXPECT_EQ(strlen(Cmd_Cmd()), 8191u);
	EXPECT_EQ(strlen(Cmd_Argv(1)), 8191u - 4);
}

TEST(CmdTokenizer, ArgvOutOfRangeIsEmpty)
{
	Cmd_TokenizeString("a b");
	// An index below zero or at the token count gives an empty string, not null, so callers may
	// read an argument without checking the count first.
	EXPECT_STREQ(Cmd_Argv(-1), "");
	EXPECT_STREQ(Cmd_Argv(2), "");
	EXPECT_STREQ(Cmd_Argv(1), "b");
	char buf[4];
	Cmd_ArgvBuffer(0, buf, sizeof(buf));
	EXPECT_STREQ(buf, "a");
}

TEST(CmdTokenizer, JoinedArguments)
{
	// Joining puts one blank between tokens and loses the quotes, whatever the spacing of the line
	// was. A negative start counts as 0, and a start at or past the count of 4 gives an empty
	// string.
	Cmd_TokenizeString("cmd  one \"two three\"   four");
	EXPECT_STREQ(Cmd_Args(), "one two three four");
	EXPECT_STREQ(Cmd_ArgsFrom(2), "two three four");
	EXPECT_STREQ(Cmd_ArgsFrom(-3), "cmd one two three four");
	EXPECT_STREQ(Cmd_ArgsFrom(4), "");
	EXPECT_STREQ(Cmd_ArgsFrom(9), "");
	EXPECT_STREQ(Cmd_Cmd(), "cmd  one \"two three\"   four");
	// The raw line from a token on keeps its quotes and blanks.
	EXPECT_STREQ(Cmd_CmdFrom(2), "\"two three\"   four");
	EXPECT_STREQ(Cmd_CmdFrom(3), "four");
	EXPECT_STREQ(Cmd_CmdFrom(-1), Cmd_Cmd());
	EXPECT_STREQ(Cmd_CmdFrom(4), "");
	// The raw line from token 0 on begins at the token itself, after the leading blanks and
	// comment. A quoted token begins at its opening quote, and a comment behind the last token
	// stays in the text.
	Cmd_TokenizeString("  /* note */ first \"sec ond\"// the rest");
	EXPECT_STREQ(Cmd_CmdFrom(0), "first \"sec ond\"// the rest");
	EXPECT_STREQ(Cmd_CmdFrom(1), "\"sec ond\"// the rest");
	// There are only two tokens, so index 2 is past the end although comment text still follows in
	// the line.
	EXPECT_STREQ(Cmd_CmdFrom(2), "");
	Cmd_TokenizeString("cmd  one \"two three\"   four");
	// Eight bytes hold "one two" and its terminator; the rest of the joined text is cut off.
	char small[8];
	Cmd_ArgsBuffer(small, sizeof(small));
	EXPECT_STREQ(small, "one two");

	Cmd_TokenizeString("only");
	EXPECT_STREQ(Cmd_Args(), "");

	// Joined arguments stop at the end of their buffers.
	std::string line = "cmd " + std::string(3000, 'a') + " " + std::string(3000, 'b') + " " + std::string(3000, 'c');
	Cmd_TokenizeString(line.c_str());
	EXPECT_EQ(strlen(Cmd_Args()), 1023u);
	// The line holds single blanks and no quotes, so joining all its tokens gives back the same
	// length, here the 8191 characters left of 9006.
	EXPECT_EQ(strlen(Cmd_ArgsFrom(0)), strlen(Cmd_Cmd()));
}

TEST(CmdTokenizer, SanitizeCutsAndBlanksArgumentsButNotTheCommand)
{
	// In the arguments each semicolon, newline and carriage return becomes one blank, and 300
	// characters are cut to 255. Token 0 keeps its semicolon.
	std::string line = "cmd;x \"a;b\nc\rd\" " + std::string(300, 'z');
	Cmd_TokenizeString(line.c_str());
	Cmd_Args_Sanitize();
	EXPECT_STREQ(Cmd_Argv(0), "cmd;x");
	EXPECT_STREQ(Cmd_Argv(1), "a b c d");
	EXPECT_EQ(strlen(Cmd_Argv(2)), 255u);
}

TEST_F(Cmd, LineSplitting)
{
	struct Case {
		const char *text;
		const char *printed;
	};
	// Newlines, carriage returns and semicolons end a command, but a semicolon inside quotes or
	// behind // does not. What follows a closed block comment runs as a command of its own, even
	// on the same line. An unclosed quote ends at the newline, and the last command needs no
	// newline.
	const Case cases[] = {
		{"echo a; echo b\n", "a\nb\n"},
		{"echo \"a; b\"\n", "a; b\n"},
		{"echo a // b; echo c\n", "a\n"},
		{"echo a // b\necho c\n", "a\nc\n"},
		{"echo a /* x\n y */ echo b\necho c", "a\nb\nc\n"},
		{"echo a\recho b", "a\nb\n"},
		{"echo a//b c\n", "a\n"},
		{"ECHO up\n", "up\n"},
		{"echo \"open\necho next\n", "open\nnext\n"},
		{";;\n\necho x;", "x\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(RunText(c.text), c.printed);
	}
}

// Each RunText call runs the buffer once, so a call with empty text stands for one later frame.
TEST_F(Cmd, WaitHoldsTheRestForLaterCalls)
{
	EXPECT_EQ(RunText("wait; echo a\n"), "");
	EXPECT_EQ(RunText(""), "a\n");

	// The call that reads the wait already uses up one of the three, because text is left behind
	// it. Two more calls print nothing, and the next one runs the echo.
	EXPECT_EQ(RunText("wait 3; echo b\n"), "");
	EXPECT_EQ(RunText(""), "");
	EXPECT_EQ(RunText(""), "");
	EXPECT_EQ(RunText(""), "b\n");

	// A negative count holds the text as long as a plain wait does, while a count of 0 does not
	// hold it at all.
	EXPECT_EQ(RunText("wait -5; echo c\n"), "");
	EXPECT_EQ(RunText(""), "c\n");

	EXPECT_EQ(RunText("wait 0; echo d\n"), "d\n");

	// Calls that find the buffer empty do not count down.
	EXPECT_EQ(RunText("wait 2\n"), "");
	Cbuf_Execute();
	Cbuf_Execute();
	// The wait was the last text in the buffer, so its count is still 2 here. This call and the
	// next use it up, and the third runs the echo.
	EXPECT_EQ(RunText("echo e\n"), "");
	EXPECT_EQ(RunText(""), "");
	EXPECT_EQ(RunText(""), "e\n");
}

TEST_F(Cmd, ExecuteTextModes)
{
	// EXEC_NOW runs one line at once, without splitting at semicolons.
	{
		test_support::PrintCapture capture;
		Cbuf_ExecuteText(EXEC_NOW, "echo a; echo b");
		EXPECT_EQ(capture.Text(), "a; echo b\n");
	}
	Cbuf_ExecuteText(EXEC_APPEND, "rec appended\n");
	// Inserted text goes in front of what is already waiting and is closed with a newline, so it
	// does not run into "rec appended".
	Cbuf_ExecuteText(EXEC_INSERT, "rec inserted");
	Cbuf_ExecuteText(EXEC_APPEND, "rec last\n");
	EXPECT_TRUE(g_recorded.empty());
	// An empty EXEC_NOW runs the buffer.
	Cbuf_ExecuteText(EXEC_NOW, "");
	EXPECT_EQ(g_recorded, (std::vector<std::string>{"inserted", "appended", "last"}));
}

TEST_F(Cmd, ExecNowReportsThroughTheDeveloperPrint)
{
	// The pointer is aimed at a registered variable for this test and put back at the end, so
	// later tests find it as it was.
	ConsoleVariable *saved = com_developer;
	com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
	Cvar_Set("developer", "1");
	{
		test_support::PrintCapture capture;
		Cbuf_ExecuteText(EXEC_NOW, "rec x");
		EXPECT_EQ(capture.Text(), "^3EXEC_NOW rec x\n");
	}
	{
		// With null text the buffer is run first and the report comes after it. It therefore shows
		// what the wait left behind, without the wait line itself.
		Cbuf_AddText("wait\nrec left");
		test_support::PrintCapture capture;
		Cbuf_ExecuteText(EXEC_NOW, nullptr);
		EXPECT_EQ(capture.Text(), "^3EXEC_NOW rec left\n");
	}
	Cvar_Set("developer", "0");
	com_developer = saved;
}

TEST(CmdDeathTest, BadExecModeIsFatal)
{
	// The statement runs in a child process, which must end with exit code 3 and this message on
	// its error output. The console is started inside the child as well.
	EXPECT_EXIT(
		{
			EnsureConsole();
			Cbuf_ExecuteText(3, "echo x");
		},
		::testing::ExitedWithCode(3), "Cbuf_ExecuteText: bad exec_when");
}

// Fills the buffer to `size` bytes with one comment line followed by "rec done\n".
static void FillBuffer(int size)
{
	const std::string tail = "rec done\n";
	// The 3 stands for the two slashes and the newline: 2 + (size - 9 - 3) + 1 + 9 = size. The
	// size must be at least 12, or the unsigned subtraction wraps round.
	std::string pad = "//" + std::string(size_t(size) - tail.size() - 3, 'p') + "\n";
	Cbuf_AddText((pad + tail).c_str());
}

TEST_F(Cmd, AppendRefusedWhenTheBufferWouldFill)
{
	// One byte of the 131072 is still free, yet adding one character is refused: appended text
	// must leave the buffer short of full.
	FillBuffer(131071);
	test_support::PrintCapture capture;
	Cbuf_AddText("x");
	EXPECT_EQ(capture.Text(), "Cbuf_AddText: overflow\n");
	capture.Clear();
	Cbuf_AddText("");  // nothing to add fits
	Cbuf_Execute();
	// The refused text was dropped whole; the comment line ran cut.
	EXPECT_EQ(g_recorded, (std::vector<std::string>{"done"}));
	// A search instead of a full comparison, because only the overflow message matters here, not
	// what else the run prints.
	EXPECT_EQ(capture.Text().find("Cbuf_AddText"), std::string::npos);
}

TEST_F(Cmd, InsertMayFillTheBufferExactly)
{
	// Exactly 9 bytes are left, which "rec head" and its newline fill. After that even an empty
	// insert is refused, since it still needs room for a newline.
	FillBuffer(131072 - 9);
	{
		test_support::PrintCapture capture;
		Cbuf_InsertText("rec head");  // 8 characters and a newline
		EXPECT_EQ(capture.Text(), "");
		Cbuf_InsertText("");
		EXPECT_EQ(capture.Text(), "Cbuf_InsertText overflowed\n");
	}
	Cbuf_Execute();
	EXPECT_EQ(g_recorded, (std::vector<std::string>{"head", "done"}));
}

// The tail of an over-long line must never run as a command of its own.
TEST_F(Cmd, OverLongLineIsCutWhole)
{
	// Characters 1024 on are "rec injected": a line cut at 1023 characters
	// with only one more character dropped would run them.
	std::string line = "rec " + std::string(1020, 'a') + "rec injected;rec after\n";
	ASSERT_EQ(line.compare(1024, 12, "rec injected"), 0);
	{
		test_support::PrintCapture capture;
		Cbuf_AddText(line.c_str());
		Cbuf_Execute();
	}
	ASSERT_EQ(g_recorded.size(), 2u);
	// Of the 1023 characters kept, 4 are "rec ", which leaves 1019 letters. The dropped part ends
	// at the semicolon, so the command behind it still runs.
	EXPECT_EQ(g_recorded[0], std::string(1019, 'a'));
	EXPECT_EQ(g_recorded[1], "after");
}

TEST_F(Cmd, RegistryAddFindRemove)
{
	{
		test_support::PrintCapture capture;
		Cmd_AddCommand("rec", Record_f);
		EXPECT_EQ(capture.Text(), "Cmd_AddCommand: rec already defined\n");
		capture.Clear();
		// Adding a known name without a handler is silent, and names are matched without regard to
		// case. The line typed below shows that the first handler stays in place.
		Cmd_AddCommand("REC", nullptr);
		EXPECT_EQ(capture.Text(), "");
	}
	EXPECT_EQ(RunText("ReC typed\n"), "");
	EXPECT_EQ(g_recorded, (std::vector<std::string>{"typed"}));

	// Removal compares with case.
	Cmd_AddCommand("tmp_Cmd", Record_f);
	Cmd_RemoveCommand("tmp_cmd");
	EXPECT_NE(Cmd_FindCommand("TMP_CMD"), nullptr);
	Cmd_RemoveCommand("tmp_Cmd");
	EXPECT_EQ(Cmd_FindCommand("tmp_Cmd"), nullptr);
	Cmd_RemoveCommand("never_there");
}

TEST_F(Cmd, ModuleCommandsAndTheirSafeRemoval)
{
	Cmd_AddCommand("ModFoo", nullptr);
	ASSERT_NE(Cmd_FindCommand("modfoo"), nullptr);
	// Typed, a module command falls through to the later steps.
	EXPECT_EQ(Now("modfoo 1"), "Unknown command \"modfoo^7\"\n");
	// Safe removal compares with case too, so the wrong spelling leaves the command registered.
	Cmd_RemoveCommandSafe("modfoo");
	EXPECT_NE(Cmd_FindCommand("ModFoo"), nullptr);
	Cmd_RemoveCommandSafe("ModFoo");
	EXPECT_EQ(Cmd_FindCommand("ModFoo"), nullptr);

	// The refusal, unlike the removal, ignores case: ECHO is recognized as the system command
	// echo.
	EXPECT_DROP_ERROR(Cmd_RemoveCommandSafe("ECHO"), "Restricted source tried to remove system command \"ECHO\"");
	EXPECT_NE(Cmd_FindCommand("echo"), nullptr);
}

TEST_F(Cmd, CompletionHooks)
{
	// The hooks are plain function pointers, so their lambdas cannot capture and need static
	// storage. It is cleared first because it outlives one run of the test.
	static std::vector<std::string> names;
	names.clear();
	Cmd_CommandCompletion([](const char *s) { names.push_back(s); });
	EXPECT_NE(std::find(names.begin(), names.end(), "cmdlist"), names.end());
	EXPECT_NE(std::find(names.begin(), names.end(), "rec"), names.end());

	static std::vector<std::string> calls;
	calls.clear();
	// The hook is set under another case than the one used to call it. A name without a command
	// calls nothing.
	Cmd_SetCommandCompletionFunc("REC", [](char *args, int argNum) { calls.push_back(std::string(args) + "#" + std::to_string(argNum)); });
	char line[] = "rec some";
	Cmd_CompleteArgument("rec", line, 2);
	Cmd_CompleteArgument("nothing", line, 2);
	EXPECT_EQ(calls, (std::vector<std::string>{"rec some#2"}));
}

TEST_F(Cmd, ListFiltersByPattern)
{
	Cmd_AddCommand("zzl_alpha", Record_f);
	Cmd_AddCommand("zzl_beta", Record_f);
	EXPECT_EQ(Now("cmdlist ZZL_A*"), "zzl_alpha\n1 commands\n");
	// The command added last is listed first; the pattern ignores case.
	EXPECT_EQ(Now("cmdlist zzl_*"), "zzl_beta\nzzl_alpha\n2 commands\n");
	EXPECT_EQ(Now("cmdlist nomatch*"), "0 commands\n");
	Cmd_RemoveCommand("zzl_alpha");
	Cmd_RemoveCommand("zzl_beta");
}

TEST_F(Cmd, EchoVstrAndUsage)
{
	EXPECT_EQ(Now("echo  spaced   words"), "spaced words\n");
	EXPECT_EQ(Now("echo"), "\n");
	EXPECT_EQ(Now("vstr"), "vstr <variablename> : execute a variable command\n");
	Cvar_Set("tv_script", "rec one; rec two");
	// The value goes in front of the text still waiting, so both of its commands run before "rec
	// three".
	EXPECT_EQ(RunText("vstr tv_script; rec three\n"), "");
	EXPECT_EQ(g_recorded, (std::vector<std::string>{"one", "two", "three"}));
	g_recorded.clear();
	EXPECT_EQ(RunText("vstr tv_missing\n"), "");
	EXPECT_TRUE(g_recorded.empty());

	// A value longer than any formatting buffer runs whole.
	std::string script;
	// The entries take 6 to 9 characters each, 34890 in all, which still fits the command buffer.
	for (int i = 0; i < 4000; i++)
		script += "rec " + std::to_string(i) + ";";
	Cvar_Set("tv_long", script.c_str());
	EXPECT_EQ(RunText("vstr tv_long\n"), "");
	// Stops the test here on a wrong count, so that back() is never called on an empty list.
	ASSERT_EQ(g_recorded.size(), 4000u);
	EXPECT_EQ(g_recorded.back(), "3999");
}

TEST_F(Cmd, ExecUsageAndMissingFile)
{
	console_test::EnsureFileSystem();
	EXPECT_EQ(Now("exec"), "exec <filename> : execute a script file\n");
	// A wrong argument count prints the usage. Which of the two texts appears does not depend on
	// the case the command was typed in.
	EXPECT_EQ(Now("EXECQ a b"), "execq <filename> : execute a script file without notification\n");
	EXPECT_EQ(Now("exec no_such_script"), "couldn't exec no_such_script.cfg\n");
	EXPECT_EQ(Now("execq no_such.txt"), "couldn't exec no_such.txt\n");
	// A name cut to 63 characters has no room left for the extension.
	EXPECT_EQ(Now("exec " + std::string(70, 'n')), "couldn't exec " + std::string(63, 'n') + "\n");
}

TEST_F(Cmd, DispatchFallsThroughToVariablesThenTheClient)
{
	Cvar_Get("tv_dispatch", "4", 0);
	EXPECT_EQ(Now("TV_DISPATCH"), "\"tv_dispatch\" is:\"4^7\", the default\n");
	// The arguments are joined with one blank before they become the value, so the double blank is
	// lost.
	Now("tv_dispatch 5  6");
	EXPECT_STREQ(Cvar_VariableString("tv_dispatch"), "5 6");
	EXPECT_EQ(Now("no_such_command x"), "Unknown command \"no_such_command^7\"\n");
	// An unknown name that starts with a minus is dropped without the message.
	EXPECT_EQ(Now("-no_such"), "");
}

TEST_F(Cmd, HandlersMayAddTextWhileTheBufferRuns)
{
	Cvar_Set("tv_nested", "rec inner");
	RunText("rec outer; vstr tv_nested; rec end\n");
	EXPECT_EQ(g_recorded, (std::vector<std::string>{"outer", "inner", "end"}));
}

TEST_F(Cmd, ExecRunsAScriptBeforeWhatFollows)
{
	const std::string dir = console_test::EnsureFileSystem();
	// With an empty home path the directory would start at the root of the disk, so the test stops
	// before it writes.
	ASSERT_FALSE(Cvar_VariableString("fs_homepath")[0] == 0);
	// The last line has no newline; the text behind the exec must still start a command of its
	// own.
	test_support::WriteText(dir + "/tc_script.cfg", "rec one; rec \"two words\"\n// a comment\nrec three");
	test_support::WriteText(dir + "/tc_other.txt", "rec other\n");
	EXPECT_EQ(RunText("exec tc_script; rec after\n"), "execing tc_script.cfg\n");
	EXPECT_EQ(g_recorded, (std::vector<std::string>{"one", "two words", "three", "after"}));
	g_recorded.clear();
	EXPECT_EQ(RunText("execq tc_script.cfg\nexecq tc_other.txt\n"), "");
	EXPECT_EQ(g_recorded, (std::vector<std::string>{"one", "two words", "three", "other"}));
}

TEST_F(Cmd, ExecOfAFileTooBigForTheBufferInsertsNothing)
{
	const std::string dir = console_test::EnsureFileSystem();
	// The file is 131084 bytes long, more than the buffer holds. It is refused as a whole: not
	// even its short first line runs, while the text after the exec does.
	test_support::WriteText(dir + "/tc_huge.cfg", "rec huge\n//" + std::string(131072, 'h') + "\n");
	EXPECT_EQ(RunText("exec tc_huge\nrec after\n"), "execing tc_huge.cfg\nCbuf_InsertText overflowed\n");
	EXPECT_EQ(g_recorded, (std::vector<std::string>{"after"}));
}

// ---- arbitrary text -----------------------------------------------------------

namespace {

// Each line the buffer hands to the "fz" command, checked against the
// limits of one line.
int g_lines;
void Fuzz_f()
{
	// Counted so that the test can tell that the command was reached at all.
	g_lines++;
	EXPECT_LE(Cmd_Argc(), 1024);
	EXPECT_LT(strlen(Cmd_Cmd()), 1024u) << "a buffered line is at most 1023 characters";
	for (int i = 0; i < Cmd_Argc(); i++)
		EXPECT_LT(strlen(Cmd_Argv(i)), 1024u);
}

std::string RandomText(std::mt19937 &rng, const char *alphabet, size_t maxLength)
{
	// The terminator is not among the choices, so the text holds no zero byte and c_str() passes
	// it on whole. The length runs from 0 to maxLength - 1, so maxLength must not be 0.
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
		// Lengths go up to 11999, so some texts pass the 8191 characters kept of a line and are
		// cut.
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
			// Tokens are made only of characters of the line, so together they cannot be longer
			// than it.
			EXPECT_LE(total, strlen(Cmd_Cmd()));
			EXPECT_LT(strlen(Cmd_Args()), 1024u);
			EXPECT_LT(strlen(Cmd_ArgsFrom(0)), 8192u);
			// Comes after the other checks because it changes the arguments in place.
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
	// f, z and the blank are repeated to make them likelier, so that enough lines start with the
	// command's name.
	const char alphabet[] = "fz fz fz\"/*;\n\r\t\x80\xff";
	for (int round = 0; round < test_support::FuzzRounds(200); round++) {
		const std::string text = RandomText(rng, alphabet, 6000);
		// Keeps the many "Unknown command" lines out of the test's output.
		test_support::PrintCapture capture;
		Cbuf_AddText(text.c_str());
		Cbuf_Execute();
	}
	// Without this the test would also pass if no line ever reached the checks in Fuzz_f.
	EXPECT_GT(g_lines, 0);
	Cmd_RemoveCommand("fz");
	Cbuf_Init();
}
