// The text console on a pseudo-terminal: typed lines run as commands and
// printed colour codes come out as terminal escapes.
#include "core/core.h"
#include "support/test_support.h"

#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the engine with its standard streams on a pseudo-terminal and types
// `lines` once start-up is complete.
struct PtyRun {
	int exitCode = -1;
	std::string output;
};

PtyRun RunOnTerminal(const std::vector<std::string> &args, const std::string &lines)
{
	PtyRun run;
	int master = -1;
	pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
	if (pid < 0)
		return run;
	if (pid == 0) {
		std::vector<std::string> copy = args;
		std::string exe = KVJW_EXE;
		std::vector<char *> argv = {exe.data()};
		for (auto &a : copy)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		execv(exe.c_str(), argv.data());
		_exit(127);
	}
	bool typed = false;
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (std::chrono::steady_clock::now() < deadline) {
		pollfd p = {master, POLLIN, 0};
		if (poll(&p, 1, 50) <= 0)
			continue;
		char buf[4096];
		ssize_t n = read(master, buf, sizeof(buf));
		if (n <= 0)
			break;  // the child closed the terminal
		run.output.append(buf, size_t(n));
		if (!typed && run.output.find("--- Common Initialization Complete ---") != std::string::npos) {
			ssize_t w = write(master, lines.data(), lines.size());
			(void)w;
			typed = true;
		}
	}
	// the terminal closes a moment before the process is gone
	int status = 0;
	pid_t done = 0;
	while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
		usleep(10000);
	if (done == 0) {
		kill(pid, SIGKILL);
		waitpid(pid, &status, 0);
	} else if (WIFEXITED(status)) {
		run.exitCode = WEXITSTATUS(status);
	}
	close(master);
	return run;
}

} // namespace

TEST(TextConsole, TypedLinesRunAndColoursBecomeEscapes)
{
	std::string base = test_support::MakeGameDir("tty", "testgame", "set tty_test 1\n");
	PtyRun run = RunOnTerminal(test_support::DedicatedArgs(base, "testgame", {"+set", "com_ansiColor", "1"}), "echo ^1red^7white\nquit\n");
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("\033[31mred\033[0mwhite\033[0m"), std::string::npos) << run.output;
	// plain mode on this platform, even on a terminal
	EXPECT_NE(run.output.find("tty console mode disabled"), std::string::npos) << run.output;
}
