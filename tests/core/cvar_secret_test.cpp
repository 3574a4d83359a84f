// Secret variables: shown masked, never stored, empty for game modules.
#include "core/core.h"
#include "cmd_console.h"
#include "support/capture.h"

#include <gtest/gtest.h>

namespace {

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
	char buffer[64] = "x";
	Cvar_VariableStringBufferSafe("secret_test_password", buffer, sizeof(buffer));
	EXPECT_STREQ(buffer, "");
	ModuleConsoleVariable copy{};
	Cvar_Register(&copy, "secret_test_password", "", 0);
	EXPECT_STREQ(copy.string, "");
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
	ModuleConsoleVariable copy{};
	Cvar_Register(&copy, "secret_test_public", "open", CVAR_SECRET);
	EXPECT_FALSE(Cvar_Flags("secret_test_public") & CVAR_SECRET);
	EXPECT_STREQ(copy.string, "open");
}
