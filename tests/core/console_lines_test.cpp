// Lines that reach the engine from its standard input and its command line:
// limits are kept whole (a refused line never runs in pieces) and said.
#include "core/core.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace {

// Runs the dedicated engine on scripted standard input or an oversized command line and judges it
// by its exit code and captured output. Each table row becomes one engine run in a game directory
// made for it. Expected texts must turn up in row order, while absent ones may turn up nowhere,
// which is how a refused line that still ran in part would show itself.
struct InputCase {
	const char *name;
	std::string input;
	std::vector<std::string> expected;   // printed, in this order
	std::vector<std::string> absent;      // never printed
};

class ConsoleInputLines : public testing::TestWithParam<InputCase> {};

TEST_P(ConsoleInputLines, RunWholeOrNotAtAll)
{
	const InputCase &c = GetParam();
	std::string base = test_support::MakeGameDir("console-lines", "testgame", "// defaults\n");
	test_support::EngineOptions options;
	options.input = c.input;
	test_support::EngineRun run = test_support::RunEngine(test_support::DedicatedArgs(base, "testgame"), options);
	EXPECT_EQ(run.exitCode, 0) << run.output;
	// The search resumes at the start of the last match, not after it, so order is enforced but
	// two expected texts may share characters.
	size_t at = 0;
	for (const std::string &text : c.expected) {
		size_t found = run.output.find(text, at);
		EXPECT_NE(found, std::string::npos) << "missing: " << text << "\n" << run.output;
		if (found != std::string::npos)
			at = found;
	}
	for (const std::string &text : c.absent)
		EXPECT_EQ(run.output.find(text), std::string::npos) << "printed: " << text << "\n" << run.output;
}

const std::string kLong(300, 'a');

// The refused line counts 5 + 300 + 2 = 307 characters, and the longest accepted one 5 + 250 =
// 255. "Unknown command" would betray the tail of a split line being run as a command of its own.
INSTANTIATE_TEST_SUITE_P(Table, ConsoleInputLines,
	testing::Values(
		InputCase{"over_long_line_refused_whole", "echo " + kLong + "zz\necho after\nquit\n",
			{"WARNING: console line of 307 characters refused: a line holds at most 255\n", "after\n"}, {"aaaazz", "Unknown command"}},
		InputCase{"longest_line_runs", "echo " + std::string(250, 'b') + "\nquit\n", {std::string(250, 'b') + "\n"}, {"console line"}},
		InputCase{"lines_split_across_reads_and_crlf", "echo one\r\necho two\nquit", {"one\n", "two\n"}, {"Unknown command"}},
		InputCase{"last_line_without_newline_runs", "echo last\nquit", {"last\n"}, {}}),
	[](const testing::TestParamInfo<InputCase> &info) { return std::string(info.param.name); });

TEST(CommandLineLimit, LeftOutArgumentsAreNamed)
{
	std::string base = test_support::MakeGameDir("command-line", "testgame", "// defaults\n");
	// At 1100 characters this argument cannot fit by itself. The short "+echo tail" behind it is
	// left out too, so nothing after the first misfit runs.
	std::string huge(1100, 'q');
	test_support::EngineOptions options;
	options.input = "quit\n";
	test_support::EngineRun run = test_support::RunEngine(
		test_support::DedicatedArgs(base, "testgame", {"+echo", "kept", "+echo", huge, "+echo", "tail"}), options);
	EXPECT_NE(run.output.find("kept\n"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("WARNING: the command line is longer than 1023 characters; left out: +echo " + huge.substr(0, 32) + "... +echo tail \n"), std::string::npos)
		<< run.output;
	// The warning also contains these letters, but there "..." follows the q's and a space follows
	// "tail". Only an echo that really ran puts a newline right after them.
	EXPECT_EQ(run.output.find("qqqqqqqq\n"), std::string::npos);
	EXPECT_EQ(run.output.find("tail\n"), std::string::npos);
}

} // namespace
