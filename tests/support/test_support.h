// Helpers shared by every test program: temporary directories and files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

std::string MakeTempDir(const std::string &tag);
void WriteText(const std::string &path, const std::string &text);
std::string ReadText(const std::string &path);

// Sets console variable `name` as the command line would, creating it when
// it does not exist yet.
void SetCvar(const char *name, const std::string &value);
// Brings up the console variables, the command buffer and the commands once
// per test program, the way start-up does (other fixtures of the same
// program may have set them up already).
void EnsureConsole();
// (Re)starts the file system over root `base`, with `home` as the home root
// and `baseGame` as a base game of its own (so it runs standalone, without
// the official archives); `game` and `fsBaseGame` are fs_game and
// fs_basegame.
void StartFileSystem(const std::string &base, const std::string &home, const std::string &baseGame,
	const std::string &game = "", const std::string &fsBaseGame = "");

// Bytes as hexadecimal digits, lower case (as digests are published) or
// upper (as the engine writes them).
std::string HexDigits(const unsigned char *bytes, size_t count, bool upperCase = false);
// The MD5 digest of `bytes` in hexadecimal.
std::string Md5Hex(const std::string &bytes, bool upperCase = false);

// One run of the engine's executable as a child process.
struct EngineRun {
	int exitCode = -1;     // -1 when it had to be killed
	std::string output;    // standard output and error, interleaved
};
struct EngineOptions {
	std::string input;            // written to its standard input, then closed
	std::string workDir;          // empty: the test's own
	int timeoutMs = 20000;        // killed after this
	std::string signalAfter;      // once this text is printed, send signalNumber
	int signalAfterCount = 1;     // ... printed this many times
	int signalNumber = 0;
	std::function<void(int pid)> onSignalAfter;  // or run this instead
	std::string executable;       // empty: the engine of this build
	std::vector<std::string> environment;  // "NAME=VALUE" set, "NAME=" removed
};
EngineRun RunEngine(const std::vector<std::string> &args, const EngineOptions &options = {});
// The command line of a dedicated server on `base` (used as base and home
// path) with game `game`, followed by `extra`.
std::vector<std::string> DedicatedArgs(const std::string &base, const std::string &game, std::vector<std::string> extra = {});
// A base directory holding game folder `game` with a "default.cfg" of `cfg`.
std::string MakeGameDir(const std::string &tag, const std::string &game, const std::string &cfg);

// Random-input tests run a fixed, quick amount in CI so a failure repeats.
// KVJW_FUZZ_SCALE multiplies their round counts and KVJW_FUZZ_SEED shifts
// their seeds, for longer hunts by hand.
int FuzzRounds(int rounds);
// An X server to draw on: the one DISPLAY names, or an Xvfb started for
// this test program (stopped at its exit); false when neither is there.
bool EnsureDisplay();
uint32_t FuzzSeed(uint32_t seed);

// The test command (scripts/test) installs every package a test uses and
// says so with KVJW_ALL_INSTALLED=1: there a missing tool or library is a
// fault of the set-up, not a reason to leave a test out.
bool SetupInstalledEverything();
// The names of `commands` that no folder of PATH holds, as "not installed:
// a, b"; "" when every one is there.
std::string MissingCommands(const std::vector<std::string> &commands);

} // namespace test_support

// Guards a test on something scripts/setup installs (`present` false when
// it is missing here, `what` names it): the test fails under the test
// command and skips elsewhere, so a machine set up by hand still runs the
// rest. A thing that cannot exist in a build (Mesa in the cross build) is
// a plain GTEST_SKIP instead.
#define KVJW_NEED_INSTALLED(present, what)                                                      \
	do {                                                                                        \
		if (!(present)) {                                                                       \
			if (test_support::SetupInstalledEverything())                                       \
				GTEST_FAIL() << what << ": scripts/setup installs it, so the test command runs this"; \
			else                                                                                \
				GTEST_SKIP() << what << ": scripts/setup installs it";                          \
		}                                                                                       \
	} while (0)
