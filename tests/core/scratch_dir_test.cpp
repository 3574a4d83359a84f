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

namespace {

// Runs fn in a forked child that then ends through exit(), as a test
// program ends; answers the line the child wrote.
template <class F> std::string InChild(F fn)
{
	int fds[2];
	EXPECT_EQ(pipe(fds), 0);
	pid_t pid = fork();
	if (pid == 0) {
		close(fds[0]);
		std::string line = fn();
		ssize_t n = write(fds[1], line.data(), line.size());
		(void)n;
		close(fds[1]);
		exit(0);
	}
	close(fds[1]);
	std::string line;
	char buf[512];
	for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;)
		line.append(buf, size_t(n));
	close(fds[0]);
	int status = 0;
	waitpid(pid, &status, 0);
	EXPECT_TRUE(WIFEXITED(status));
	return line;
}

} // namespace

TEST(ScratchDir, ComesFromTmpdirAndGoesWithTheProcessThatMadeIt)
{
	std::string root = kvjw_tools::MakeScratchDir("scratch-root");
	ASSERT_FALSE(root.empty());
	const char *saved = getenv("TMPDIR");
	std::string savedValue = saved ? saved : "";
	setenv("TMPDIR", root.c_str(), 1);

	std::string made = InChild([] {
		std::string dir = kvjw_tools::MakeScratchDir("child");
		std::filesystem::create_directories(dir + "/a/b");
		std::ofstream(dir + "/a/b/file") << "x";
		return dir;
	});
	EXPECT_EQ(made.rfind(root + "/kvjw-child-", 0), 0u) << made;
	EXPECT_FALSE(std::filesystem::exists(made)) << made;
	EXPECT_TRUE(std::filesystem::is_empty(root));

	// The parent's folder outlives a forked child's end.
	std::string mine = kvjw_tools::MakeScratchDir("parent");
	ASSERT_FALSE(mine.empty());
	EXPECT_EQ(InChild([] { return std::string("done"); }), "done");
	EXPECT_TRUE(std::filesystem::is_directory(mine));

	if (saved)
		setenv("TMPDIR", savedValue.c_str(), 1);
	else
		unsetenv("TMPDIR");
}
