// Secret variables: shown masked, never stored, empty for game modules.
#include "core/core.h"
#include "cmd_console.h"
#include "support/capture.h"

#include <gtest/gtest.h>

namespace {

// Checks that a variable flagged CVAR_SECRET stays readable to the engine while its value is kept
// out of printed text, module copies, archive lines and logged command lines. The fixture
// registers the variable and then gives it a recognisable value, so a leak can be found by
// searching for that text. Masking depends on the variable being registered beforehand, since the
// same command on an ordinary name is shown unchanged.
struct Secret : ::testing::Test {
	ConsoleVariable *var = nullptr;
	void SetUp() override
	{
		console_test::EnsureConsole();
		var = Cvar_Get("secret_test_password", "", CVAR_SECRET);
		Cvar_Set("secret_test_password", "hunter2");
	}
};

} // namespace

TEST_F(Secret, EngineReadsTheValue)
{
	EXPECT_STREQ(Cvar_VariableString("secret_test_password"), "hunter2");
}

TEST_F(Secret, ListingsAndPrintsShowAMask)
{
	// The mask has to be present as well as the value absent, otherwise a command that printed
	// nothing would pass.
	for (const char *command : {"cvarlist secret_test*", "secret_test_password", "print secret_test_password", "cvar_modified secret_test*"}) {
		test_support::PrintCapture capture;
		Cmd_ExecuteString(command);
		std::string out = capture.Text();
		EXPECT_EQ(out.find("hunter2"), std::string::npos) << command << ": " << out;
		EXPECT_NE(out.find("********"), std::string::npos) << command << ": " << out;
	}
}

TEST_F(Secret, ModulesReadItAsEmpty)
{
	// Starting from "x" proves that the call writes an empty string instead of leaving the buffer
	// alone.
	char buffer[64] = "x";
	Cvar_VariableStringBufferSafe("secret_test_password", buffer, sizeof(buffer));
	EXPECT_STREQ(buffer, "");
	ModuleConsoleVariable copy{};
	Cvar_Register(&copy, "secret_test_password", "", 0);
	EXPECT_STREQ(copy.string, "");
	// A new value gives the update something to deliver, and the copy must still stay empty.
	Cvar_Set("secret_test_password", "changed");
	Cvar_Update(&copy);
	EXPECT_STREQ(copy.string, "");
}

TEST_F(Secret, NeverWrittenToTheConfiguration)
{
	Cvar_Get("secret_test_password", "", CVAR_ARCHIVE);  // a user's seta adds the archive flag
	char line[256];
	EXPECT_FALSE(Cvar_ArchiveLine(var, line, sizeof(line)));
}

TEST_F(Secret, ModulesCannotMarkOrUnmarkSecrets)
{
	// The secret flag is dropped from a module's registration, so the variable is an ordinary one
	// and its value reaches the copy.
	ModuleConsoleVariable copy{};
	Cvar_Register(&copy, "secret_test_public", "open", CVAR_SECRET);
	EXPECT_FALSE(Cvar_Flags("secret_test_public") & CVAR_SECRET);
	EXPECT_STREQ(copy.string, "open");
}

// What a log shows of a command line: the commands and names stay, the
// value a secret variable is given does not.
TEST_F(Secret, CommandLinesShowSecretValuesMasked)
{
	// The counterexample: the same "set" on a variable without the flag must be shown in full.
	Cvar_Get("secret_test_open", "", 0);
	const struct {
		const char *line, *shown;
	} cases[] = {
		{"set secret_test_password swordfish", "set secret_test_password ********"},
		{"SETA Secret_Test_Password \"two words\"", "SETA Secret_Test_Password ********"},
		{"sets secret_test_password x; setu secret_test_password y", "sets secret_test_password ********; setu secret_test_password ********"},
		{"secret_test_password swordfish", "secret_test_password ********"},
		{"toggle secret_test_password a b", "toggle secret_test_password ********"},
		{"echo hi;set secret_test_password \"a;b\";echo bye", "echo hi;set secret_test_password ********;echo bye"},
		{"set secret_test_password", "set secret_test_password"},   // sets nothing, shows nothing
		{"secret_test_password", "secret_test_password"},
		{"set secret_test_open visible", "set secret_test_open visible"},
		{"echo secret_test_password swordfish", "echo secret_test_password swordfish"},
		{"say set secret_test_password\nset secret_test_password z", "say set secret_test_password\nset secret_test_password ********"},
		{"/set secret_test_password x", "/set secret_test_password ********"},
		{"\\secret_test_password x", "\\secret_test_password ********"},
		{"", ""},
	};
	for (const auto &c : cases) {
		char out[256];
		Cvar_MaskSecrets(c.line, out, sizeof(out));
		EXPECT_STREQ(out, c.shown) << c.line;
	}
	// With the last argument true, the semicolon and newline no longer end the command, so the
	// mask covers "a;b\nc" as one value.
	char whole[64];
	Cvar_MaskSecrets("set secret_test_password a;b\nc", whole, sizeof(whole), true);
	EXPECT_STREQ(whole, "set secret_test_password ********") << "one command: all of it is the value";
	// Twelve bytes hold 11 characters and the terminator, so the text is cut after "set secret_".
	char small[12];
	Cvar_MaskSecrets("set secret_test_password swordfish", small, sizeof(small));
	EXPECT_STREQ(small, "set secret_");
}
