// Edit fields, tab completion and escaped player names.
#include "cmd_console.h"
#include "core/core.h"
#include "support/capture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using test_support::PrintCapture;

namespace {

// The size is the one passed to the function, not that of the real buffer, so no row may go above
// the 64 bytes of the test's array.
struct EscapeCase {
	const char *name;
	int size;
	const char *escaped;
};

// A blank becomes the five characters \0x20 and a tab \0x09. In the size 8 row, "a" (1), the
// escape (5) and "b" (1) plus the terminator use exactly eight bytes, so "cd" is cut. An escape is
// written whole or not at all, and the text ends at the first one that does not fit.
const EscapeCase kEscapes[] = {
	{"John Smith", 64, "John\\0x20Smith"},
	{"tab\there", 64, "tab\\0x09here"},
	{"plain", 64, "plain"},
	{"abc", 3, "ab"},                  // a plain character needs room for itself and the end
	{"a b", 7, "a"},                   // an escape needs six places: it does not fit
	{"a bcd", 8, "a\\0x20b"},     // then one more plain character fits
	{"", 8, ""},
};

} // namespace

TEST(PlayerNames, EscapeTable)
{
	for (const EscapeCase &c : kEscapes) {
		char out[64];
		// With the array filled with X, a missing terminator shows up as trailing X characters in
		// the comparison.
		memset(out, 'X', sizeof(out));
		ASSERT_TRUE(Com_PlayerNameToFieldString(out, c.size, c.name));
		EXPECT_STREQ(out, c.escaped) << c.name << " size " << c.size;
	}
}

TEST(PlayerNames, UnescapeGivesTheNameBack)
{
	char escaped[64], back[32];
	ASSERT_TRUE(Com_PlayerNameToFieldString(escaped, sizeof(escaped), "John Smith"));
	ASSERT_TRUE(Com_FieldStringToPlayerName(back, sizeof(back), escaped));
	EXPECT_STREQ(back, "John Smith");
}

TEST(PlayerNames, UnescapeKeepsWhatIsNotAnEscape)
{
	char out[32];
	// The backslash is followed by four characters, as in a real escape, but they are not of the
	// form 0x and two digits, so all of them stay.
	ASSERT_TRUE(Com_FieldStringToPlayerName(out, sizeof(out), "a\\zzzzb"));
	EXPECT_STREQ(out, "a\\zzzzb");
	// a backslash too near the end is kept, never read past the text
	ASSERT_TRUE(Com_FieldStringToPlayerName(out, sizeof(out), "end\\0x"));
	EXPECT_STREQ(out, "end\\0x");
	// Size 4 holds three characters and the terminator.
	ASSERT_TRUE(Com_FieldStringToPlayerName(out, 4, "abcdef"));
	EXPECT_STREQ(out, "abc");
}

TEST(PlayerNames, MissingArgumentsAndEmptySizes)
{
	char out[8] = "keep";
	EXPECT_FALSE(Com_PlayerNameToFieldString(nullptr, 8, "x"));
	EXPECT_FALSE(Com_PlayerNameToFieldString(out, 8, nullptr));
	// A zero size counts as success but writes nothing, whereas a null pointer returns false.
	EXPECT_TRUE(Com_PlayerNameToFieldString(out, 0, "x"));
	EXPECT_STREQ(out, "keep");
	EXPECT_FALSE(Com_FieldStringToPlayerName(nullptr, 8, "x"));
	EXPECT_TRUE(Com_FieldStringToPlayerName(out, 0, "x"));
}

TEST(PlayerNames, SortOrderIsStrcmp)
{
	// Upper case sorts first: 'A' is 65 and 'b' is 98. The function takes pointers to the string
	// pointers, the form qsort hands to its comparison.
	const char *a = "Alice", *b = "bob";
	EXPECT_LT(Com_strCompare(&a, &b), 0);
	EXPECT_GT(Com_strCompare(&b, &a), 0);
	EXPECT_EQ(Com_strCompare(&a, &a), 0);
}

// ---- completion against the real command and variable tables ----------------

namespace {

const char *kPlayers[] = {"Alpha", "Bravo", "Charlie"};
// Shared by the whole process, so a test that counts calls has to reset the counter first.
int completerCalls, completerArg;
std::string completerText;

void NoOp() {}
void PlayerCompleter(char *, int argNum)
{
	// The command name counts as argument 1, so 2 is the first word after it.
	if (argNum == 2)
		Field_CompletePlayerName(kPlayers, 3);
}
void RecordingCompleter(char *args, int argNum)
{
	completerCalls++;
	completerArg = argNum;
	completerText = args;
}

// A completer that tokenizes other text before it completes.
void RetokenizingCompleter(char *, int argNum)
{
	if (argNum != 2)
		return;
	// Cmd_TokenizeString replaces the current tokens, so the last one is now 300 characters long
	// instead of the short word in the field. Completion must not take its replace position from
	// it.
	Cmd_TokenizeString(("fieldtest_tok " + std::string(300, 'y')).c_str());
	Field_CompletePlayerName(kPlayers, 3);
}

// Each test gets a new fixture object and so a zeroed field, but the commands and variables are
// registered once and stay in the process-wide tables. Their common prefix keeps other names out
// of the matches.
struct CompletionFixture : ::testing::Test {
	EditField field{};
	static void SetUpTestSuite()
	{
		Cmd_AddCommand("fieldtest_zzyzx", NoOp);
		Cmd_AddCommand("fieldtest_pick", NoOp);
		Cmd_SetCommandCompletionFunc("fieldtest_pick", PlayerCompleter);
		Cmd_AddCommand("fieldtest_tok", NoOp);
		Cmd_SetCommandCompletionFunc("fieldtest_tok", RetokenizingCompleter);
		Cmd_AddCommand("fieldtest_rec", NoOp);
		Cmd_SetCommandCompletionFunc("fieldtest_rec", RecordingCompleter);
		Cvar_Get("fieldtest_var1", "one", 0);
		Cvar_Get("fieldtest_var2", "two", 0);
	}
	std::string Complete(const char *text)
	{
		return console_test::CompleteField(field, text);
	}
};

} // namespace

TEST_F(CompletionFixture, SingleMatchGetsBackslashAndBlank)
{
	EXPECT_EQ(Complete("fieldtest_zz"), "\\fieldtest_zzyzx ");
	EXPECT_EQ(field.cursor, int(strlen(field.buffer)));
	EXPECT_EQ(Complete("/fieldtest_zz"), "\\fieldtest_zzyzx ");
}

TEST_F(CompletionFixture, SeveralMatchesListedWithValues)
{
	PrintCapture capture;
	// Both variables match, so the field grows only to their common start, and no blank follows
	// because the name is still open.
	EXPECT_EQ(Complete("fieldtest_v"), "\\fieldtest_var");
	std::string out = capture.Text();
	EXPECT_NE(out.find("]\\fieldtest_var\n"), std::string::npos) << out;
	EXPECT_NE(out.find("    fieldtest_var1 = \"one\"\n"), std::string::npos) << out;
	EXPECT_NE(out.find("    fieldtest_var2 = \"two\"\n"), std::string::npos) << out;
}

TEST_F(CompletionFixture, EmptyFieldStaysEmptyAndSilent)
{
	PrintCapture capture;
	EXPECT_EQ(Complete(""), "");
	EXPECT_EQ(capture.Text(), "");
}

TEST_F(CompletionFixture, ArgumentGoesToTheCommandsCompleter)
{
	completerCalls = 0;
	// The trailing blank opens an empty second argument; without it the command name itself would
	// be completed.
	Complete("fieldtest_rec ");
	EXPECT_EQ(completerCalls, 1);
	EXPECT_EQ(completerArg, 2);
	EXPECT_EQ(completerText, "\\fieldtest_rec ");  // the line, marked as a command
}

TEST_F(CompletionFixture, SeparatorStartsANewCommand)
{
	// Only the text after the semicolon is completed, while the backslash goes to the start of the
	// whole line.
	EXPECT_EQ(Complete("exec a.cfg;fieldtest_zz"), "\\exec a.cfg;fieldtest_zzyzx ");
}

TEST_F(CompletionFixture, FullFieldIsNotCompleted)
{
	// This fills the buffer up to its terminator, leaving no room even for the leading backslash.
	std::string longText(MAX_EDIT_LINE - 1, 'f');
	EXPECT_EQ(Complete(longText.c_str()), longText);
}

TEST_F(CompletionFixture, PlayerNamesCycle)
{
	// A full name moves on to the next in the list and the last wraps to the first, while a
	// partial name such as "Ch" is completed in place.
	EXPECT_EQ(Complete("fieldtest_pick Bravo"), "\\fieldtest_pick Charlie");
	EXPECT_EQ(Complete("fieldtest_pick Charlie"), "\\fieldtest_pick Alpha");
	EXPECT_EQ(Complete("fieldtest_pick Ch"), "\\fieldtest_pick Charlie");
}

TEST_F(CompletionFixture, CompleterThatTokenizesOtherTextStillCompletesTheField)
{
	EXPECT_EQ(Complete("fieldtest_tok Ch"), "\\fieldtest_tok Charlie");
	EXPECT_EQ(field.cursor, int(strlen(field.buffer)));
}
