// The library's log: where set-up puts it, when it opens, and what it
// writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "botlib_harness.h"
#include "support/test_support.h"

using namespace botlib_harness;
namespace fs = std::filesystem;

namespace {

// Runs library set-up and the log functions over a temporary folder tree and compares the files
// and messages that result. The first test walks a table of variable settings, with a full set-up
// and shutdown per row. The second calls the log functions directly and needs only the log
// variable.
class BotLogTest : public BotLibTest {
protected:
	void SetUp() override
	{
		BotLibTest::SetUp();
		home = test_support::MakeTempDir("botlog");
		ASSERT_FALSE(home.empty());
		// The escape folder really exists, so a log path that climbs out of the home folder would
		// find a place to be written. That makes its absence later a real check.
		for (const char *dir : {"home/basejw", "home/mygame", "home/based", "escape"})
			fs::create_directories(home + "/" + dir);
	}
	void TearDown() override
	{
		BotLibTest::TearDown();
		fs::remove_all(home);
	}
	std::string home;
};

} // namespace

// At most one of file and error is given in a row. Rows with neither expect set-up to stay silent
// about the log.
struct LogPathCase {
	const char *name;
	const char *developer;   // null: unset
	const char *log;
	bool withHome;
	const char *gamedir;
	const char *basegame;
	const char *file;        // relative to the temporary folder; null: none written
	const char *error;       // the refusal, "" for none
};

TEST_F(BotLogTest, SetUpPlacesTheLogByTheFolderVariables)
{
	const LogPathCase cases[] = {
		{"developer off", "0", "1", true, nullptr, nullptr, nullptr, ""},
		{"developer unset", nullptr, "1", true, nullptr, nullptr, nullptr, ""},
		{"log off", "1", "0", true, nullptr, nullptr, nullptr, ""},
		{"home only", "1", "1", true, nullptr, nullptr, "home/basejw/botlib.log", ""},
		{"game folder", "1", "1", true, "mygame", "based", "home/mygame/botlib.log", ""},
		{"base game", "1", "1", true, nullptr, "based", "home/based/botlib.log", ""},
		{"no home", "1", "1", false, "mygame", nullptr, "botlib.log", ""},
		{"game climbs out", "1", "1", true, "../escape", nullptr, nullptr, "home/../escape/botlib.log"},
		{"game is the parent", "1", "1", true, "..", nullptr, nullptr, "home/../botlib.log"},
		{"base game with a separator", "1", "1", true, nullptr, "based/deeper", nullptr, "home/based/deeper/botlib.log"},
		{"base game with a backslash", "1", "1", true, nullptr, "based\\x", nullptr, "home/based\\x/botlib.log"},
		{"game names a volume", "1", "1", true, "RAM:", nullptr, nullptr, "home/RAM:/botlib.log"},
	};
	char cwd[4096];
	ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
	// Without a home folder the log path is relative, so the working directory has to be the
	// temporary folder for that row.
	ASSERT_EQ(chdir(home.c_str()), 0);
	for (const LogPathCase &c : cases) {
		SCOPED_TRACE(c.name);
		Harness().prints.clear();
		// A null entry sets nothing and counts on the shutdown of the row before to have dropped
		// the variables. Otherwise the base game row would still see mygame as its game folder.
		if (c.developer)
			Set("bot_developer", c.developer);
		Set("log", c.log);
		if (c.withHome)
			Set("homedir", (home + "/home").c_str());
		if (c.gamedir)
			Set("gamedir", c.gamedir);
		if (c.basegame)
			Set("basegame", c.basegame);
		// A refused log path does not make set-up fail, so this holds for the error rows too.
		ASSERT_EQ(be->BotLibSetup(), 0);
		if (c.file) {
			std::string path = c.withHome ? home + "/" + c.file : std::string(c.file);
			EXPECT_NE(Log_FilePointer(), nullptr);
			EXPECT_TRUE(fs::exists(home + "/" + c.file));
			EXPECT_NE(Printed().find("Opened log " + path + "\n"), std::string::npos) << Printed();
			Log_Write("line %d", 1);
			// The shutdown closes the log, so the whole text is on disk when it is read back.
			ASSERT_EQ(be->BotLibShutdown(), 0);
			EXPECT_EQ(test_support::ReadText(home + "/" + c.file), "line 1");
			EXPECT_NE(Printed().find("Closed log " + path + "\n"), std::string::npos);
			// Removed so that later rows start clean. The log of the row without a home would
			// otherwise trip the botlib.log check below.
			fs::remove(home + "/" + c.file);
		} else {
			EXPECT_EQ(Log_FilePointer(), nullptr);
			std::string expected = *c.error ? "can't open the log file " + home + "/" + c.error + "\n" : "";
			EXPECT_EQ(PrintedOfType(BotPrintError), expected);
			ASSERT_EQ(be->BotLibShutdown(), 0);
		}
		// Either file would mean that a path with two dots was followed: ../escape leads to the
		// first and .. to the second.
		EXPECT_FALSE(fs::exists(home + "/escape/botlib.log"));
		EXPECT_FALSE(fs::exists(home + "/botlib.log") && c.withHome);
	}
	// Leaves the temporary folder before TearDown deletes it.
	ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(BotLogTest, OpenFollowsTheLogVariable)
{
	std::string path = home + "/direct.log";
	Log_Open(path.c_str());
	EXPECT_EQ(Log_FilePointer(), nullptr);
	EXPECT_EQ(Printed(), "") << "with log 0 nothing is said";

	LibVarSet("log", "1");
	Log_Open("");
	EXPECT_EQ(Printed(), "openlog <filename>\n");
	Harness().prints.clear();
	Log_Open(nullptr);
	EXPECT_EQ(Printed(), "openlog <filename>\n");

	Harness().prints.clear();
	Log_Open((home + "/no/such/folder/x.log").c_str());
	EXPECT_EQ(PrintedOfType(BotPrintError), "can't open the log file " + home + "/no/such/folder/x.log\n");

	Harness().prints.clear();
	Log_Open(path.c_str());
	ASSERT_NE(Log_FilePointer(), nullptr);
	// The second open is refused and the first log stays in use, as the text read back at the end
	// shows.
	Log_Open((home + "/second.log").c_str());
	EXPECT_EQ(PrintedOfType(BotPrintError), "log file " + path + " is already opened\n");

	// 3725.5 seconds are stamped as 01:62:3725:50, that is 1 hour, 62 whole minutes, 3725 whole
	// seconds and 50 hundredths. The number in front counts stamped lines from 0, and the plain
	// write does not advance it.
	botlibglobals.time = 3725.5f;
	Log_Write("plain ");
	Log_WriteTimeStamped("event %s", "one");
	Log_WriteTimeStamped("event %s", "two");
	Log_Flush();
	Log_Close();
	EXPECT_EQ(Log_FilePointer(), nullptr);
	Log_Close();  // closed: nothing happens
	Log_Write("lost");
	// The time is a global of the library that the fixture does not put back itself.
	botlibglobals.time = 0;
	// Minutes and seconds are totals.
	EXPECT_EQ(test_support::ReadText(path), "plain 0   01:62:3725:50   event one\r\n1   01:62:3725:50   event two\r\n");
}
