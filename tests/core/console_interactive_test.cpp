// The interactive text console, driven through a pseudo-terminal standing in
// for standard input and output. The platform never enters this mode by
// itself; the test sets the terminal flag as another platform's start-up would.
#include "core/core_local.h"
#include "cmd_console.h"
#include "support/capture.h"

#include <chrono>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct InteractiveConsole : ::testing::Test {
	int master = -1, slave = -1, savedIn = -1, savedOut = -1;

	void SetUp() override
	{
		console_test::EnsureConsole();
		ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
		savedIn = dup(STDIN_FILENO);
		savedOut = dup(STDOUT_FILENO);
		fflush(stdout);
		dup2(slave, STDIN_FILENO);
		dup2(slave, STDOUT_FILENO);
		stdinIsATTY = true;
		CON_Init();
	}
	void TearDown() override
	{
		CON_Shutdown();
		stdinIsATTY = false;
		dup2(savedIn, STDIN_FILENO);
		dup2(savedOut, STDOUT_FILENO);
		close(savedIn);
		close(savedOut);
		close(slave);
		close(master);
	}
	// What the console wrote to the terminal so far.
	std::string Screen()
	{
		std::string out;
		char buf[1024];
		for (;;) {
			pollfd p = {master, POLLIN, 0};
			if (poll(&p, 1, 20) <= 0)
				break;
			ssize_t n = read(master, buf, sizeof(buf));
			if (n <= 0)
				break;
			out.append(buf, size_t(n));
		}
		return out;
	}
	// Types the keys and collects the lines the console hands out.
	std::vector<std::string> Type(const std::string &keys)
	{
		EXPECT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size()));
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		std::vector<std::string> lines;
		for (int i = 0; i < 600; i++) {
			if (char *line = CON_Input())
				lines.push_back(line);
		}
		return lines;
	}
};

} // namespace

TEST_F(InteractiveConsole, ShowsThePromptAndHandsOutLines)
{
	EXPECT_NE(Screen().find("tty]"), std::string::npos);
	// Outside a game a bare line is a command.
	EXPECT_EQ(Type("echo hi\n"), std::vector<std::string>{"echo hi"});
	EXPECT_EQ(Type("/echo slash\n"), std::vector<std::string>{"echo slash"});
	EXPECT_EQ(Type("\n"), std::vector<std::string>{""});
}

TEST_F(InteractiveConsole, EraseRemovesTheLastCharacter)
{
	EXPECT_EQ(Type("abcd\x7f\x7f" "x\n"), std::vector<std::string>{"abx"});
	Screen();
	Type("q");
	Type("\x7f");
	EXPECT_NE(Screen().find("\b \b"), std::string::npos);
	EXPECT_EQ(Type("\n"), std::vector<std::string>{""});
}

TEST_F(InteractiveConsole, HistoryWalksBackAndForth)
{
	Type("first\n");
	Type("second\n");
	Type("\x1b[A");  // up: second
	Type("\x1b[A");  // up: first
	Type("\x1b[B");  // down: second again
	EXPECT_EQ(Type("\n"), std::vector<std::string>{"second"});
	Type("\x1b[A");
	Type("\x1b[B");  // down past the newest: an empty line
	EXPECT_EQ(Type("\n"), std::vector<std::string>{""});
}

TEST_F(InteractiveConsole, TabCompletesCommandNames)
{
	EXPECT_EQ(Type("cvarli\t\n"), std::vector<std::string>{"cvarlist "});
}

TEST_F(InteractiveConsole, UnknownControlSequencesAreDropped)
{
	EXPECT_TRUE(Type("\x1bZ").empty());
	EXPECT_EQ(Type("ok\n"), std::vector<std::string>{"ok"});
}

// The echo of a typed line goes to the console log: a secret's value is
// masked there, and the command still gets the whole line.
TEST_F(InteractiveConsole, TheEchoOfATypedSecretIsMasked)
{
	Cvar_Get("tty_test_password", "", CVAR_SECRET);
	test_support::PrintCapture capture;
	EXPECT_EQ(Type("set tty_test_password hunter2\n"), std::vector<std::string>{"set tty_test_password hunter2"});
	EXPECT_EQ(Type("tty_test_password \"hunter 3\"\n"), std::vector<std::string>{"tty_test_password \"hunter 3\""});
	std::string said = capture.Text();
	EXPECT_NE(said.find("tty]\\set tty_test_password ********\n"), std::string::npos) << said;
	EXPECT_NE(said.find("tty]\\tty_test_password ********\n"), std::string::npos) << said;
	EXPECT_EQ(said.find("hunter"), std::string::npos) << said;
}
