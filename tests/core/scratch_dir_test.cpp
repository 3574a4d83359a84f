// The scratch folders of the tests and benchmarks: made in TMPDIR, gone
// when the process that made them ends, also after failures, and left alone
// by the end of a child it forked (a death test's).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/tools.h"


// Run as a program of its own by the test below (the variable set), never
// by CTest, which leaves ...Child suites out: makes a folder with something
// in it, tells its path, and ends as a failing test program ends.
TEST(ScratchDirChild, MakesOneAndEnds)
{
	if (!getenv("KVJW_SCRATCH_CHILD"))
		return;
	std::string dir = kvjw_tools::MakeScratchDir("child");
	std::filesystem::create_directories(dir + "/a/b");
	std::ofstream(dir + "/a/b/file") << "x";
	printf("SCRATCH:%s\n", dir.c_str());
	ADD_FAILURE() << "a failing test removes its folders too";
}

TEST(ScratchDir, ComesFromTmpdirAndGoesWithTheProgramThatMadeIt)
{
	std::string root = kvjw_tools::MakeScratchDir("scratch-root");
	ASSERT_FALSE(root.empty());
	// The program's own path, not /proc/self/exe itself: under the user-mode
	// emulator that link, followed by the shell, is the emulator.
	std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
	std::string command = "KVJW_SCRATCH_CHILD=1 TMPDIR=" + root + " " KVJW_EMULATOR " '" + self +
	                      "' --gtest_filter=ScratchDirChild.MakesOneAndEnds 2>&1";
	FILE *child = popen(command.c_str(), "r");
	ASSERT_NE(child, nullptr);
	std::string out;
	char buf[512];
	while (fgets(buf, sizeof(buf), child))
		out += buf;
	int status = pclose(child);
	EXPECT_TRUE(WIFEXITED(status)) << out;
	size_t at = out.find("SCRATCH:");
	ASSERT_NE(at, std::string::npos) << out;
	std::string made = out.substr(at + 8, out.find('\n', at) - at - 8);
	EXPECT_EQ(made.rfind(root + "/kvjw-child-", 0), 0u) << made;
	EXPECT_FALSE(std::filesystem::exists(made)) << made;
	EXPECT_TRUE(std::filesystem::is_empty(root));

	// The parent's folder outlives a forked child's end (a death test's).
	std::string mine = kvjw_tools::MakeScratchDir("parent");
	ASSERT_FALSE(mine.empty());
	pid_t pid = fork();
	if (pid == 0)
		exit(0);   // runs the end-of-program steps, as a death test's child does
	int forked = 0;
	waitpid(pid, &forked, 0);
	EXPECT_TRUE(std::filesystem::is_directory(mine));
}
