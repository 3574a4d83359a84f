// A whole non-dedicated start of the executable opens its game window on
// an X server (one the test starts when there is no display), draws its
// frames and quits cleanly.
#include "renderer_harness.h"

#include "support/test_support.h"

using namespace renderer_test;

namespace {

TEST(EngineWindow, ClientStartOpensTheWindowAndQuits)
{
	if (!kHaveMesa) {
		GTEST_SKIP() << "this build has no Mesa (cross build)";
	}
	ASSERT_TRUE(EnsureDisplay()) << "no display and Xvfb does not start (scripts/setup installs it)";
	std::string base = test_support::MakeGameDir("engine-window", "gamejw", "set sv_hostname window\n");
	test_support::EngineOptions options;
	options.workDir = base;
	test_support::EngineRun run = test_support::RunEngine({"+set", "fs_basepath", base, "+set", "fs_homepath", base,
		"+set", "com_basegame", "gamejw", "+set", "r_glBackend", "x11", "+set", "r_fullscreen", "0", "+set", "r_mode", "1",
		"+set", "developer", "1", "+wait", "+wait", "+quit"}, options);
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("...GL back end x11\n"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("...setting mode 1: 400 300 windowed\n"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("GL_VERSION: "), std::string::npos);
	EXPECT_NE(run.output.find("Mesa"), std::string::npos);
	EXPECT_NE(run.output.find("----- finished R_Init -----\n"), std::string::npos);
	EXPECT_NE(run.output.find("RE_Shutdown( 1 )\n"), std::string::npos);
}

// A window back end saved by a client run, then a start where no display
// answers: a dedicated server serves on without a window, a client cannot.
struct SavedBackEndCase {
	const char *name;
	const char *dedicated;
	bool goesOn;
};

class SavedWindowBackEnd : public testing::TestWithParam<SavedBackEndCase> {};

TEST_P(SavedWindowBackEnd, WithoutADisplay)
{
	const SavedBackEndCase &c = GetParam();
	std::string base = test_support::MakeGameDir("saved-backend", "gamejw", "set r_glBackend x11\n");
	const char *display = getenv("DISPLAY");
	std::string savedDisplay = display ? display : "";
	unsetenv("DISPLAY");
	test_support::EngineOptions options;
	options.workDir = base;
	test_support::EngineRun run = test_support::RunEngine({"+set", "fs_basepath", base, "+set", "fs_homepath", base,
		"+set", "com_basegame", "gamejw", "+set", "r_glBackend", "x11", "+set", "dedicated", c.dedicated,
		"+set", "cl_motd", "0", "+wait", "+quit"}, options);
	if (display)
		setenv("DISPLAY", savedDisplay.c_str(), 1);
	EXPECT_NE(run.output.find("...GL back end \"x11\" is not available here\n"), std::string::npos) << run.output;
	bool fellBack = run.output.find("WARNING: dedicated server goes on with the null GL back end\n") != std::string::npos;
	EXPECT_EQ(fellBack, c.goesOn) << run.output;
	EXPECT_EQ(run.exitCode == 0, c.goesOn) << run.output;
	EXPECT_EQ(run.output.find("could not load OpenGL subsystem") == std::string::npos, c.goesOn) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Table, SavedWindowBackEnd,
	testing::Values(SavedBackEndCase{"dedicated_server", "1", true}, SavedBackEndCase{"client", "0", false}),
	[](const testing::TestParamInfo<SavedBackEndCase> &info) { return std::string(info.param.name); });

} // namespace
