// The README's start command, scripts/run, as a user runs it: the sample's
// set-up stays whatever arguments follow, a map among them is the one
// served, --help says what is accepted, colours show on a terminal only,
// and what a run writes goes to the home folder, never into the build.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace {

struct ScriptCase {
	const char *name;
	std::string arguments;
	std::string input;                 // typed at the server's console
	std::vector<std::string> printed;  // each must be printed
	bool startsTheEngine;
	bool terminal = false;             // standard error on a terminal (else a pipe)
	std::vector<std::string> absent = {};  // none of these may be printed
};

class RunScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(RunScript, KeepsTheSampleSetUp)
{
#ifdef KVJW_NO_MESA
	GTEST_SKIP() << "the scripts start the native build's engine";
#else
	const ScriptCase &c = GetParam();
	std::string home = test_support::MakeTempDir("run-script");
	std::string input = home + "/input.txt";
	test_support::WriteText(input, c.input);
	std::string run = "scripts/run " + c.arguments;
	// script(1) gives the run a terminal of its own, which shows what it prints
	if (c.terminal)
		run = "script -qec '" + run + "' /dev/null";
	std::string command = "cd " KVJW_SOURCE_DIR " && KVJW_NO_BUILD=1 KVJW_BUILD=" KVJW_BINARY_DIR " KVJW_HOME=" + home +
		" timeout 60 " + run + " < " + input + " 2>&1";
	std::string output;
	FILE *p = popen(command.c_str(), "r");
	ASSERT_NE(p, nullptr);
	char buf[4096];
	for (size_t n; (n = fread(buf, 1, sizeof(buf), p)) > 0;)
		output.append(buf, n);
	int status = pclose(p);
	EXPECT_EQ(WEXITSTATUS(status), 0) << output;
	for (const std::string &text : c.printed)
		EXPECT_NE(output.find(text), std::string::npos) << "missing: " << text << "\n" << output;
	for (const std::string &text : c.absent)
		EXPECT_EQ(output.find(text), std::string::npos) << "printed: " << text << "\n" << output;
	EXPECT_EQ(output.find("--- Common Initialization Complete ---") != std::string::npos, c.startsTheEngine) << output;
	if (c.startsTheEngine) {
		// the user's configuration is written below the home folder
		EXPECT_TRUE(std::filesystem::exists(home + "/demojw/jwconfig.cfg")) << output;
		EXPECT_FALSE(std::filesystem::exists(KVJW_BINARY_DIR "/sample/demojw/jwconfig.cfg"));
	}
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
#endif
}

INSTANTIATE_TEST_SUITE_P(Table, RunScript,
	testing::Values(
		ScriptCase{"no_arguments", "", "serverinfo\nquit\n", {"Server: jwdemo\n", "mapname              jwdemo"}, true},
		ScriptCase{"a_setting_added", "+set sv_hostname scripted +set sv_maxclients 3", "serverinfo\nquit\n",
			{"sv_hostname          scripted", "sv_maxclients        3", "mapname              jwdemo"}, true},
		ScriptCase{"help", "--help", "", {"usage: scripts/run [engine arguments]", "+set NAME VALUE", "~/.kvjw"}, false},
		// the user's map replaces the sample's
		ScriptCase{"a_map_chosen", "+map botroom", "serverinfo\nquit\n", {"Server: botroom\n", "mapname              botroom"},
			true, false, {"jwdemo"}},
		ScriptCase{"a_dev_map_chosen", "+devmap botroom", "serverinfo\nquit\n", {"mapname              botroom"}, true,
			false, {"jwdemo"}},
		// colour codes become the terminal's escapes (red for the warning's
		// ^1) on a terminal, and stay plain text in a pipe or a log
		ScriptCase{"colours_on_a_terminal", "", "echo ^1red\nquit\n", {"\033[31mred\033[0m"}, true, true},
		ScriptCase{"plain_in_a_pipe", "", "echo ^1red\nquit\n", {"^1red"}, true, false, {"\033["}}),
	[](const testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.name); });

} // namespace
