// The frame-time rules, inside a started engine (a dedicated server on a
// temporary base directory).
#include "core/core.h"
#include "core/hooks.h"
#include "support/capture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

struct FrameRules : ::testing::Test {
	static void SetUpTestSuite()
	{
		std::string base = test_support::MakeGameDir("frame", "testgame", "set frame_test 1\n");
		static std::string line = "+set fs_basepath " + base + " +set fs_homepath " + base +
		                          " +set com_basegame testgame +set dedicated 1";
		Com_Init(line.data());
		// The start-up takes the frame's time from the clock, which earlier
		// tests in this program may have started long ago; no frame has run,
		// so the frame's time is still where the last frame left it.
		com_frameTime = 0;
	}
	void SetUp() override
	{
		for (const char *name : {"fixedtime", "com_cameraMode", "sv_running", "com_minimized", "com_unfocused"})
			Cvar_Set2(name, "0", true);
		Cvar_Set2("timescale", "1", true);
		Cvar_Set2("dedicated", "1", true);
	}
};

struct MsecCase {
	const char *what;
	std::vector<std::pair<const char *, const char *>> vars;
	int in, out;
	bool hitch;
};

} // namespace

TEST_F(FrameRules, ModifyMsecTable)
{
	const MsecCase cases[] = {
		{"unchanged", {}, 15, 15, false},
		{"timescale halves, truncated", {{"timescale", "0.5"}}, 15, 7, false},
		{"timescale 0 leaves the time", {{"timescale", "0"}}, 15, 15, false},
		{"camera mode with timescale 0", {{"timescale", "0"}, {"com_cameraMode", "1"}}, 15, 0, false},
		{"fixedtime wins", {{"fixedtime", "33"}, {"timescale", "0.5"}}, 15, 33, false},
		{"a zero frame becomes 1", {}, 0, 1, false},
		{"listen server clamps at 200", {{"dedicated", "0"}, {"sv_running", "1"}}, 500, 200, false},
		{"dedicated 500 is no hitch", {{"sv_running", "1"}}, 500, 500, false},
		{"dedicated 501 is a hitch", {{"sv_running", "1"}}, 501, 501, true},
		{"dedicated clamps at 5000", {{"sv_running", "1"}}, 6000, 5000, true},
		{"no game clamps at 5000", {{"dedicated", "0"}}, 6000, 5000, false},
	};
	for (const MsecCase &c : cases) {
		SetUp();
		for (auto &[name, value] : c.vars)
			Cvar_Set2(name, value, true);
		test_support::PrintCapture capture;
		EXPECT_EQ(Com_ModifyMsec(c.in), c.out) << c.what;
		EXPECT_EQ(capture.Text().find("Hitch warning: ") != std::string::npos, c.hitch) << c.what << ": " << capture.Text();
	}
}

TEST_F(FrameRules, FrameLimitFollowsTheRates)
{
	// No frame has run, so every call sees frames arriving with no time
	// between them: each one raises the next wait by the target, 1000/85 = 11.
	Cvar_Set2("dedicated", "0", true);
	Cvar_Set2("com_maxfps", "85", true);
	EXPECT_EQ(Com_FrameMsecLimit(), 22);
	EXPECT_EQ(Com_FrameMsecLimit(), 33);
	// The lower limits while minimised or unfocused take over when set.
	Cvar_Set2("com_maxfpsMinimized", "10", true);
	Cvar_Set2("com_minimized", "1", true);
	EXPECT_EQ(Com_FrameMsecLimit(), 100 + 22 + 100);
	Cvar_Set2("com_minimized", "0", true);
	Cvar_Set2("com_maxfps", "0", true);
	EXPECT_EQ(Com_FrameMsecLimit(), 1 + 122 + 1);
	// A timedemo runs flat out; a dedicated server takes the server's rate.
	Cvar_Set2("timedemo", "1", true);
	EXPECT_EQ(Com_FrameMsecLimit(), 1);
	Cvar_Set2("timedemo", "0", true);
	Cvar_Set2("dedicated", "1", true);
	EXPECT_EQ(Com_FrameMsecLimit(), com_hooks.server.frameMsec());
}
