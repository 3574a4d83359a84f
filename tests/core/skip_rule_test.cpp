// The guard of tests that need what scripts/setup installs: under the test
// command (KVJW_ALL_INSTALLED=1) a missing tool fails the test, elsewhere it
// skips it, and a guard over several tools finds each missing one.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

enum class Outcome { Runs, Skips, Fails };

const char *Name(Outcome outcome)
{
	return outcome == Outcome::Runs ? "runs" : outcome == Outcome::Skips ? "skips" : "fails";
}

// What the guard does to a test, seen through a reporter that keeps its
// result from the test running this one; `message` gets the text it gave.
Outcome Guard(bool present, const std::string &what, std::string *message)
{
	testing::TestPartResultArray results;
	{
		testing::ScopedFakeTestPartResultReporter reporter(
			testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
		[&] { KVJW_NEED_INSTALLED(present, what); }();
	}
	if (results.size() == 0)
		return Outcome::Runs;
	*message = results.GetTestPartResult(0).message();
	return results.GetTestPartResult(0).skipped() ? Outcome::Skips : Outcome::Fails;
}

// Sets KVJW_ALL_INSTALLED for one case (nullptr: unset) and puts back what
// the test command gave.
struct ScopedAllInstalled {
	std::string saved;
	bool had;
	explicit ScopedAllInstalled(const char *value)
	{
		const char *now = getenv("KVJW_ALL_INSTALLED");
		had = now != nullptr;
		saved = now ? now : "";
		if (value)
			setenv("KVJW_ALL_INSTALLED", value, 1);
		else
			unsetenv("KVJW_ALL_INSTALLED");
	}
	~ScopedAllInstalled()
	{
		if (had)
			setenv("KVJW_ALL_INSTALLED", saved.c_str(), 1);
		else
			unsetenv("KVJW_ALL_INSTALLED");
	}
};

struct SkipCase {
	const char *name;
	const char *allInstalled;  // KVJW_ALL_INSTALLED, nullptr: unset
	std::vector<std::string> commands;  // what the guarded test needs
	Outcome expected;
};

const SkipCase kSkipCases[] = {
	{"PresentRunsUnderTheTestCommand", "1", {"sh"}, Outcome::Runs},
	{"PresentRunsElsewhere", nullptr, {"sh"}, Outcome::Runs},
	{"MissingFailsUnderTheTestCommand", "1", {"kvjw-no-such-tool"}, Outcome::Fails},
	{"MissingSkipsElsewhere", nullptr, {"kvjw-no-such-tool"}, Outcome::Skips},
	{"MissingSkipsWhenTheVariableSaysNo", "0", {"kvjw-no-such-tool"}, Outcome::Skips},
	{"OneOfSeveralMissingFailsUnderTheTestCommand", "1", {"sh", "kvjw-no-such-tool", "cat"}, Outcome::Fails},
	{"OneOfSeveralMissingSkipsElsewhere", nullptr, {"sh", "kvjw-no-such-tool", "cat"}, Outcome::Skips},
};

class SkipRule : public testing::TestWithParam<SkipCase> {};

TEST_P(SkipRule, AGuardOnWhatTheSetUpInstallsFailsUnderTheTestCommandAndSkipsOutsideIt)
{
	const SkipCase &c = GetParam();
	std::string missing = test_support::MissingCommands(c.commands);
	ScopedAllInstalled variable(c.allInstalled);
	std::string message;
	Outcome outcome = Guard(missing.empty(), missing, &message);
	EXPECT_EQ(Name(outcome), std::string(Name(c.expected))) << message;
	if (c.expected != Outcome::Runs) {
		EXPECT_EQ(missing, "not installed: kvjw-no-such-tool") << "only the missing name is told";
		EXPECT_NE(message.find("not installed: kvjw-no-such-tool: scripts/setup installs it"), std::string::npos)
			<< message;
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, SkipRule, testing::ValuesIn(kSkipCases),
	[](const testing::TestParamInfo<SkipCase> &info) { return std::string(info.param.name); });

} // namespace
