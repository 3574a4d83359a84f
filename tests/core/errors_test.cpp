// Error recovery, logs, journal and the command pipe, seen from outside the
// process: the engine runs as a child with its own base directory; and the
// variables each error level sets, inside the test process.
#include "core/core.h"
#include "support/capture.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <gtest/gtest.h>
#include <unistd.h>

using test_support::EngineOptions;
using test_support::EngineRun;
using test_support::MakeGameDir;
using test_support::ReadText;
using test_support::RunEngine;

namespace {

struct EngineFixture : ::testing::Test {
	std::string base;
	void SetUp() override { base = MakeGameDir("errors", "testgame", "set sv_fps 100\n"); }
	std::vector<std::string> Args(std::vector<std::string> extra) const
	{
		extra.insert(extra.begin(), {"+set", "developer", "1"});
		return test_support::DedicatedArgs(base, "testgame", extra);
	}
	static size_t Count(const std::string &text, const std::string &piece)
	{
		size_t n = 0;
		for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
			n++;
		return n;
	}
};

} // namespace

TEST_F(EngineFixture, DropErrorAbandonsOnlyItsFrame)
{
	EngineRun run = RunEngine(Args({"+error", "drop", "+echo", "next frame ran", "+quit"}));
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("ERROR: Testing drop error"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("next frame ran"), std::string::npos) << run.output;
}

TEST_F(EngineFixture, FourthRapidRepeatIsFatal)
{
	// Three repeats inside 100 ms each are survived; the fourth ends the process.
	// The run first waits long enough that its first error is not a repeat of
	// the start of the clock.
	std::vector<std::string> three = {"+wait", "30"}, four;
	for (int i = 0; i < 4; i++)
		three.insert(three.end(), {"+error", "drop"});
	four = three;
	four.insert(four.end(), {"+error", "drop"});
	three.push_back("+quit");
	four.push_back("+quit");

	EngineRun survived = RunEngine(Args(three));
	EXPECT_EQ(survived.exitCode, 0) << survived.output;
	EXPECT_EQ(Count(survived.output, "ERROR: Testing drop error"), 4u) << survived.output;

	EngineRun fatal = RunEngine(Args(four));
	EXPECT_EQ(fatal.exitCode, 3) << fatal.output;
}

TEST_F(EngineFixture, BuildScriptMakesEveryErrorFatal)
{
	EngineRun run = RunEngine(Args({"+set", "com_buildScript", "1", "+error", "drop", "+quit"}));
	EXPECT_EQ(run.exitCode, 3) << run.output;
}

TEST_F(EngineFixture, LogfileWritesTheConsole)
{
	for (const char *mode : {"1", "2"}) {
		std::filesystem::remove(base + "/testgame/drconsole.log");
		EngineRun run = RunEngine(Args({"+set", "logfile", mode, "+echo", "logged line", "+quit"}));
		ASSERT_EQ(run.exitCode, 0) << run.output;
		std::string log = ReadText(base + "/testgame/drconsole.log");
		EXPECT_NE(log.find("logged line"), std::string::npos) << "logfile " << mode << ": " << log;
	}
}

TEST_F(EngineFixture, JournalReplaysTheTypedLines)
{
	EngineOptions record;
	record.input = "echo typed into the journal\nquit\n";
	EngineRun first = RunEngine(Args({"+set", "journal", "1"}), record);
	ASSERT_EQ(first.exitCode, 0) << first.output;
	ASSERT_TRUE(std::filesystem::exists(base + "/testgame/journal.dat"));
	ASSERT_TRUE(std::filesystem::exists(base + "/testgame/journaldata.dat"));

	// No input this time: the lines, and the quit, come from the journal.
	EngineOptions replay;
	replay.timeoutMs = 15000;
	EngineRun second = RunEngine(Args({"+set", "journal", "2"}), replay);
	EXPECT_EQ(second.exitCode, 0) << second.output;
	EXPECT_NE(second.output.find("typed into the journal"), std::string::npos) << second.output;
}

TEST_F(EngineFixture, LinesWrittenIntoThePipeRun)
{
	std::string pipePath = base + "/testgame/cmdpipe";
	EngineOptions options;
	options.signalAfter = "--- Common Initialization Complete ---";
	options.onSignalAfter = [&](int) {
		int fd = open(pipePath.c_str(), O_WRONLY | O_NONBLOCK);
		ASSERT_GE(fd, 0) << pipePath;
		const char text[] = "echo came through the pipe\nquit\n";
		EXPECT_EQ(write(fd, text, sizeof(text) - 1), ssize_t(sizeof(text) - 1));
		close(fd);
	};
	EngineRun run = RunEngine(Args({"+set", "com_pipefile", "cmdpipe"}), options);
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("came through the pipe"), std::string::npos) << run.output;
}

TEST_F(EngineFixture, JournalRecordLongerThanItsLimitIsRefused)
{
	// One console record whose length field claims 2 GB: replay must stop
	// with its error instead of allocating or copying that much.
	std::string record(24, '\0');
	auto put = [&](int at, uint32_t v) { Com_WriteLE32(&record[size_t(at)], v); };
	put(0, 5);
	put(4, SE_CONSOLE);
	put(16, 0x7fffffffu);
	test_support::WriteText(base + "/testgame/journal.dat", record + "echo x\n");
	test_support::WriteText(base + "/testgame/journaldata.dat", "");
	EngineRun run = RunEngine(Args({"+set", "journal", "2"}));
	EXPECT_EQ(run.exitCode, 3) << run.output;
	EXPECT_NE(run.output.find("Error reading from journal file"), std::string::npos) << run.output;
}

TEST_F(EngineFixture, UnknownJournalModeSwitchesItOff)
{
	EngineRun run = RunEngine(Args({"+set", "journal", "3", "+quit"}));
	EXPECT_EQ(run.exitCode, 0) << run.output;
	EXPECT_NE(run.output.find("Couldn't open journal files\n"), std::string::npos) << run.output;
}

// Frame times come from the journal and waiting from the clock: a damaged
// journal whose times leap ahead of the clock (or wrap round) must not make
// the replay wait for the clock to catch up.
TEST_F(EngineFixture, JournalTimesAheadOfTheClockDoNotStallTheReplay)
{
	EngineOptions record;
	record.input = "echo replayed\nquit\n";
	ASSERT_EQ(RunEngine(Args({"+set", "journal", "1"}), record).exitCode, 0);
	const std::string events = ReadText(base + "/testgame/journal.dat");
	ASSERT_GE(events.size(), 48u);
	for (uint32_t time : {0x00040010u, 0x7fff0000u, 0x80000000u}) {
		std::string e = events;
		Com_WriteLE32(&e[0], time);       // the first record
		Com_WriteLE32(&e[24], time + 5);  // and the next
		test_support::WriteText(base + "/testgame/journal.dat", e);
		EngineOptions replay;
		replay.timeoutMs = 8000;
		EngineRun run = RunEngine(Args({"+set", "journal", "2"}), replay);
		EXPECT_EQ(run.exitCode, 0) << std::hex << time << ": " << run.output;
		EXPECT_NE(run.output.find("replayed"), std::string::npos) << std::hex << time;
	}
}

// A recorded journal, damaged: flipped bits, cut records, wild lengths and
// types in the event records and in the recorded script lengths. Replay
// either runs or stops with the engine's fatal error; it never crashes and
// never hangs. Bounded and seeded (KVJW_FUZZ_SCALE / KVJW_FUZZ_SEED).
TEST_F(EngineFixture, DamagedJournalsReplayOrStopCleanly)
{
	EngineOptions record;
	record.input = "echo one\nset fz_x 2\nexec no_such_script\necho two\nquit\n";
	ASSERT_EQ(RunEngine(Args({"+set", "journal", "1"}), record).exitCode, 0);
	const std::string events = ReadText(base + "/testgame/journal.dat");
	const std::string data = ReadText(base + "/testgame/journaldata.dat");
	ASSERT_GE(events.size(), 48u);

	std::mt19937 rng(test_support::FuzzSeed(1999));
	const uint32_t wild[] = {0, 1, 0xffffffffu, 0x7fffffffu, 0x80000000u, 65536, 65537, 24, 6, 7, 100};
	for (int round = 0; round < test_support::FuzzRounds(6); round++) {
		std::string e = events, d = data;
		for (int n = 1 + int(rng() % 3); n > 0; n--) {
			std::string &target = (rng() % 4 == 0 && !d.empty()) ? d : e;
			switch (rng() % 4) {
			case 0:  // a word of a record (time, type, values, length) or a recorded length
				if (target.size() >= 24) {
					size_t at = &target == &e ? 24 * (rng() % (e.size() / 24)) + 4 * (rng() % 6) : 0;
					if (at + 4 <= target.size())
						Com_WriteLE32(&target[at], wild[rng() % std::size(wild)]);
				}
				break;
			case 1:
				if (!target.empty())
					target[rng() % target.size()] ^= char(1 << (rng() % 8));
				break;
			case 2:
				target.resize(rng() % (target.size() + 1));
				break;
			default:
				target += std::string(rng() % 40, char(rng()));
				break;
			}
		}
		test_support::WriteText(base + "/testgame/journal.dat", e);
		test_support::WriteText(base + "/testgame/journaldata.dat", d);
		EngineOptions replay;
		replay.timeoutMs = 10000;
		EngineRun run = RunEngine(Args({"+set", "journal", "2"}), replay);
		EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 3) << "round " << round << ": " << run.output;
		if (HasFailure())
			break;
	}
}

// The fuzz targets feed one refused input after another and forget the
// series of errors before each: then no number of quick drop errors in a
// row turns fatal (a fatal one would end this test program).
TEST(ErrorSeries, ForgottenBeforeEachInputNeverTurnsFatal)
{
	test_support::PrintCapture quiet;
	for (int i = 0; i < 12; i++) {
		Com_ResetErrorCount();
		if (setjmp(abortframe) == 0)
			Com_Error(ErrorDrop, "refused input %d", i);
		EXPECT_EQ(std::string(com_errorMessage), "refused input " + std::to_string(i));
	}
	Com_ResetErrorCount();
}

TEST(ErrorLevels, OnlyTheOwnDisconnectKeepsTheMessageVariable)
{
	struct LevelCase {
		int level;
		bool setsMessage;
	};
	const LevelCase cases[] = {{ErrorDrop, true}, {ErrorServerDisconnect, true}, {ErrorDisconnect, false}};
	Cvar_Get("com_errorMessage", "", 0);
	for (const LevelCase &c : cases) {
		Cvar_Set2("com_errorMessage", "earlier", true);
		std::string text = "level " + std::to_string(c.level);
		std::string caught;
		{
			test_support::PrintCapture capture;
			caught = test_support::DropMessage([&] { Com_Error(c.level, "%s", text.c_str()); });
		}
		EXPECT_EQ(caught, text);
		EXPECT_STREQ(Cvar_VariableString("com_errorCode"), std::to_string(c.level).c_str());
		EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), c.setsMessage ? text.c_str() : "earlier") << text;
		EXPECT_FALSE(com_errorEntered);
	}
}
