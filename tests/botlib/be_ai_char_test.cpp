// Bot characters: skills read from character files the tests write, the
// defaults, the cache and its fallback chain message by message, the
// interpolation and its log dump, the damaged files and every accessor.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "botlib_harness.h"
#include "support/test_support.h"

using namespace botlib_harness;

namespace {

// Slot 5 appears only under skill 4, so it can show what happens to a float that one skill of an
// interpolated pair lacks. Slot 4 holds 11, 44 or 55, which tells the tests which default block
// was read.
const char *kDefault = "skill 1 { 3 \"default name\" 4 11 }\n"
                       "skill 4 { 3 \"default four\" 4 44 5 0.5 }\n"
                       "skill 5 { 3 \"default five\" 4 55 }\n";

// Slots 3 and 4 are left out on purpose so that they must come from the default, and slot 6 is set
// under skill 1 only. Many expected values below are worked out from these numbers, so a change
// here has to be carried through them.
const char *kCharacter = "skill 1 { 0 0.2 1 7 2 \"abcdef\" 6 2.7 }\n"
                         "skill 4 { 0 0.8 1 9 2 \"four\" }\n"
                         "skill 5 { 0 1.0 1 10 }\n";

// Gives each test the same two files on disk. Tests that need other contents overwrite or remove
// them before loading.
class CharacterTest : public BotFilesTest {
protected:
	void SetUp() override
	{
		BotFilesTest::SetUp();
		WriteBotFile("bots/default_c.c", kDefault);
		WriteBotFile("bots/a_c.c", kCharacter);
		// Tests compare the whole printed text, so anything printed during set-up has to go first.
		Harness().prints.clear();
	}
	// Returns the buffer as the call left it: "untouched" coming back means that nothing was
	// written. The size is passed on unchecked, so it must not exceed the 64 bytes of the buffer.
	std::string String(int ch, int index, int size = 64)
	{
		char buf[64] = "untouched";
		be->Characteristic_String(ch, index, buf, size);
		return buf;
	}
};

} // namespace

TEST_F(CharacterTest, SkillsOneFourAndFiveLoadFromTheirBlocks)
{
	// Skills outside 1 to 5 are clamped: 0.3 reads the blocks of skill 1 (0.2 and 11), and 7 reads
	// those of skill 5 (1.0 and 55).
	struct Case {
		float skill;
		float slot0;
		int slot4;  // from the default of that skill
	} cases[] = {
		{0.3f, 0.2f, 11}, {1, 0.2f, 11}, {4, 0.8f, 44}, {5, 1.0f, 55}, {7, 1.0f, 55},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.skill);
		int ch = be->BotLoadCharacter("bots/a_c.c", c.skill);
		ASSERT_NE(ch, 0);
		EXPECT_FLOAT_EQ(be->Characteristic_Float(ch, 0), c.slot0);
		EXPECT_EQ(be->Characteristic_Integer(ch, 4), c.slot4);
	}
	// A character's own slot wins over the default's.
	int ch = be->BotLoadCharacter("bots/a_c.c", 1);
	EXPECT_EQ(String(ch, 3), "default name");
	// Asking again for the same file and skill gives the same handle, not a second copy.
	EXPECT_EQ(be->BotLoadCharacter("bots/a_c.c", 1), ch);
}

TEST_F(CharacterTest, BetweenSkillsFloatsInterpolateAndTheResultIsLogged)
{
	Set("log", "1");
	std::string log = game + "/bot.log";
	// The log has to be open while the character loads, since the dump is written during the load,
	// and it is closed before the file is read back.
	Log_Open(log.c_str());
	int ch = be->BotLoadCharacter("bots/a_c.c", 2.5f);
	Log_Close();
	ASSERT_NE(ch, 0);
	// 2.5 lies between skills 1 and 4, halfway: (2.5 - 1) / (4 - 1) = 0.5, so slot 0 is 0.2 + 0.5
	// * (0.8 - 0.2) = 0.5. Integers and strings are not blended but taken from the lower skill,
	// hence 7 and "abcdef" rather than 9 and "four".
	EXPECT_FLOAT_EQ(be->Characteristic_Float(ch, 0), 0.5f);
	EXPECT_EQ(be->Characteristic_Integer(ch, 1), 7);
	EXPECT_EQ(String(ch, 2), "abcdef");
	// A float at one of the two skills only stays unset.
	EXPECT_FLOAT_EQ(be->Characteristic_Float(ch, 5), 0.0f);
	EXPECT_FLOAT_EQ(be->Characteristic_Float(ch, 6), 0.0f);
	std::string dump = test_support::ReadText(log);
	// The dump skips unset slots, so 5 and 6 are missing from it.
	EXPECT_NE(dump.find("bots/a_c.c\nskill 2.5\n{\n    0 0.500000\n    1 7\n    2 abcdef\n    3 default name\n"
	                    "    4 11\n}\n"),
	          std::string::npos)
		<< dump;
	Harness().prints.clear();
	EXPECT_EQ(be->BotLoadCharacter("bots/a_c.c", 2.5f), ch);
	EXPECT_EQ(Printed(), "loaded cached skill 2.500000 from bots/a_c.c\n");
	// Between four and five the pair is four and five.
	int high = be->BotLoadCharacter("bots/a_c.c", 4.5f);
	// Here the weight is (4.5 - 4) / (5 - 4) = 0.5, which gives 0.8 + 0.5 * 0.2 = 0.9.
	EXPECT_FLOAT_EQ(be->Characteristic_Float(high, 0), 0.9f);
}

TEST_F(CharacterTest, TheFallbackChainSaysEachStep)
{
	WriteBotFile("bots/b_c.c", "skill 1 { 0 1 } skill 5 { 0 5 }");
	// The file has no skill 4 but the default does, so the default's character is what comes back,
	// although the last message names the requested file.
	EXPECT_NE(be->BotLoadCharacter("bots/b_c.c", 4), 0);
	// The default character first loads for itself, then the file falls back.
	EXPECT_EQ(Printed(), "loaded skill 4 from bots/default_c.c\n"
	                     "couldn't find skill 4 in bots/b_c.c\n"
	                     "loaded cached default skill 4 from bots/b_c.c\n");

	// Only the file changes; the default's skill 4 loaded above stays cached, and the second step
	// relies on finding it.
	WriteBotFile("bots/default_c.c", "skill 2 { 4 22 }");
	struct Step {
		const char *file;
		float skill;
		const char *printed;
	} steps[] = {
		{"bots/c_c.c", 1, "loaded skill 1 from bots/c_c.c\n"},
		// No 5 in the file nor in the default: the default's loaded skill 4
		// serves the default, the file's loaded skill 1 the file.
		{"bots/c_c.c", 5,
		 "couldn't find skill 5 in bots/default_c.c\nloaded cached skill 4.000000 from bots/default_c.c\n"
		 "couldn't find skill 5 in bots/c_c.c\nloaded cached skill 1.000000 from bots/c_c.c\n"},
	};
	WriteBotFile("bots/c_c.c", "skill 1 { 0 3 }");
	// The steps must run in this order, because the second falls back to the skill 1 that the
	// first one loaded.
	for (const Step &s : steps) {
		SCOPED_TRACE(s.printed);
		Harness().prints.clear();
		EXPECT_NE(be->BotLoadCharacter(s.file, s.skill), 0);
		std::string printed = Printed();
		EXPECT_NE(printed.find(s.printed), std::string::npos) << printed;
	}
}

TEST_F(CharacterTest, WithoutACacheTheChainReadsFilesToTheFirstBlock)
{
	// With this set, a requested character is read from its file again instead of being taken from
	// the cache.
	Set("bot_reloadcharacters", "1");
	WriteBotFile("bots/default_c.c", "skill 2 { 4 22 }");
	WriteBotFile("bots/c_c.c", "skill 3 { 0 3 }");
	int ch = be->BotLoadCharacter("bots/c_c.c", 4);
	ASSERT_NE(ch, 0);
	EXPECT_EQ(Printed(), "couldn't find skill 4 in bots/default_c.c\n"
	                     "loaded skill 2.000000 from bots/default_c.c\n"
	                     "couldn't find skill 4 in bots/c_c.c\n"
	                     "loaded skill 3.000000 from bots/c_c.c\n");
	// The fallback skills are still merged: slot 0 comes from the file's skill 3 and slot 4 from
	// the default's skill 2.
	EXPECT_FLOAT_EQ(be->Characteristic_Float(ch, 0), 3);
	EXPECT_EQ(be->Characteristic_Integer(ch, 4), 22);

	std::filesystem::remove(game + "/botfiles/bots/default_c.c");
	Harness().prints.clear();
	EXPECT_EQ(be->BotLoadCharacter("bots/none_c.c", 5), 0);
	// The default's own load takes its loaded skill 2 (that load caches).
	EXPECT_EQ(Printed(), "counldn't load bots/default_c.c\ncouldn't find skill 5 in bots/default_c.c\n"
	                     "counldn't load bots/default_c.c\nloaded cached skill 2.000000 from bots/default_c.c\n"
	                     "counldn't load bots/none_c.c\ncouldn't find skill 5 in bots/none_c.c\n"
	                     "counldn't load bots/default_c.c\ncounldn't load bots/none_c.c\n"
	                     "counldn't load bots/default_c.c\ncouldn't load any skill from bots/none_c.c\n");
	// The first call really frees the character because reloading is on, so the second finds an
	// empty entry and reports it.
	be->BotFreeCharacter(ch);
	Harness().prints.clear();
	be->BotFreeCharacter(ch);
	EXPECT_EQ(Printed(), "invalid character " + std::to_string(ch) + "\n");
}

TEST_F(CharacterTest, DamagedFilesAndOneSkillPairs)
{
	struct Case {
		const char *name;
		std::string text;
		std::string error;  // the end of the first error line, "" for a load
	} cases[] = {
		{"given twice", "skill 1 { 0 1 0 2 }", "characteristic 0 already initialized\n"},
		{"index 80", "skill 1 { 80 1 }", "characteristic index out of range [0, 79]\n"},
		{"float index", "skill 1 { 1.5 1 }", "expected integer index, found 1.5\n"},
		{"bad value", "skill 1 { 1 { }", "expected integer, float or string, found {\n"},
		{"unknown definition", "level 1 { }", "unknown definition level\n"},
		{"block left open", "skill 1 { 0 4", ""},
	};
	// Every case rewrites the same file name, so a cached character must not stand in for the new
	// text.
	Set("bot_reloadcharacters", "1");
	// With no default to fall back on, a damaged file has to end in handle 0.
	std::filesystem::remove(game + "/botfiles/bots/default_c.c");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		WriteBotFile("bots/d_c.c", c.text);
		Harness().prints.clear();
		int ch = be->BotLoadCharacter("bots/d_c.c", 1);
		std::string errors = PrintedOfType(BotPrintError);
		if (c.error.empty()) {
			ASSERT_NE(ch, 0);
			// The end of the file closes the open block, and the slot read before it is kept.
			EXPECT_EQ(be->Characteristic_Integer(ch, 0), 4);
			be->BotFreeCharacter(ch);
		} else {
			EXPECT_EQ(ch, 0);
			EXPECT_NE(errors.find("file bots/d_c.c, line 1: " + c.error), std::string::npos) << errors;
		}
	}
	// A name too long for its field is refused whole.
	std::string longname = "bots/" + std::string(59, 'x');
	// The name is 5 + 59 = 64 characters long.
	Harness().prints.clear();
	EXPECT_EQ(be->BotLoadCharacter(longname.c_str(), 1), 0);
	EXPECT_EQ(Printed(), "character file name " + longname + " is too long\n");

	// Both skills of a pair from one block: the first's values, no division by zero.
	Set("bot_reloadcharacters", "0");
	WriteBotFile("bots/e_c.c", "skill 1 { 0 0.25 }");
	// Skill 4 exists nowhere, so it falls back to the loaded skill 1. Both ends of the pair are
	// then skill 1, and the usual weight would be (2.5 - 1) / (1 - 1).
	int ch = be->BotLoadCharacter("bots/e_c.c", 2.5f);
	ASSERT_NE(ch, 0);
	EXPECT_FLOAT_EQ(be->Characteristic_Float(ch, 0), 0.25f);
}

TEST_F(CharacterTest, AccessorsCheckHandleIndexAndType)
{
	int ch = be->BotLoadCharacter("bots/a_c.c", 1);
	ASSERT_NE(ch, 0);
	Harness().prints.clear();
	// The reads are stored as functions so that each runs inside the loop, after the prints are
	// cleared. Integer reads truncate (2.7 gives 2), and bounded reads clamp: 7 within 1 to 5
	// gives 5, and an unset slot counts as 0 and is raised to 1. Handle 99 with reversed bounds
	// reports only the handle, so that check comes first.
	struct Case {
		const char *name;
		std::function<double()> read;
		double value;
		std::string printed;
	} cases[] = {
		{"float of an int", [&] { return be->Characteristic_Float(ch, 1); }, 7, ""},
		{"int of a float", [&] { return be->Characteristic_Integer(ch, 6); }, 2, ""},
		{"float of a string", [&] { return be->Characteristic_Float(ch, 2); }, 0, "characteristic 2 is not a float\n"},
		{"int of a string", [&] { return be->Characteristic_Integer(ch, 2); }, 0,
		 "characteristic 2 is not an integer\n"},
		{"unset", [&] { return be->Characteristic_Integer(ch, 9); }, 0, "characteristic 9 is not initialized\n"},
		{"index 80", [&] { return be->Characteristic_Float(ch, 80); }, 0, "characteristic 80 does not exist\n"},
		{"index -1", [&] { return be->Characteristic_Integer(ch, -1); }, 0, "characteristic -1 does not exist\n"},
		{"handle 0", [&] { return be->Characteristic_Float(0, 1); }, 0, "character handle 0 out of range\n"},
		{"free handle", [&] { return be->Characteristic_Float(40, 1); }, 0, "invalid character 40\n"},
		{"bounded unset", [&] { return be->Characteristic_BInteger(ch, 9, 1, 5); }, 1,
		 "characteristic 9 is not initialized\n"},
		{"bounds reversed", [&] { return be->Characteristic_BInteger(ch, 9, 5, 1); }, 0,
		 "cannot bound characteristic 9 between 5 and 1\n"},
		{"bounded int", [&] { return be->Characteristic_BInteger(ch, 1, 1, 5); }, 5, ""},
		{"bounded float", [&] { return be->Characteristic_BFloat(ch, 0, 0.5f, 1); }, 0.5, ""},
		{"float bounds reversed", [&] { return be->Characteristic_BFloat(ch, 0, 1, 0); }, 0,
		 "cannot bound characteristic 0 between 1.000000 and 0.000000\n"},
		{"bounded bad handle", [&] { return be->Characteristic_BFloat(99, 0, 1, 0); }, 0,
		 "character handle 99 out of range\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Harness().prints.clear();
		EXPECT_FLOAT_EQ(float(c.read()), float(c.value));
		EXPECT_EQ(Printed(), c.printed);
	}
	// The size includes the terminator: 4 leaves room for three characters and 1 for none, while 0
	// or less writes nothing.
	EXPECT_EQ(String(ch, 2, 4), "abc");
	EXPECT_EQ(String(ch, 2, 1), "");
	EXPECT_EQ(String(ch, 2, 0), "untouched");
	EXPECT_EQ(String(ch, 2, -3), "untouched");
	Harness().prints.clear();
	EXPECT_EQ(String(ch, 1), "untouched");
	EXPECT_EQ(Printed(), "characteristic 1 is not a string\n");

	Harness().prints.clear();
	// While reloading is off, freeing returns before it even checks the handle, so a bad one
	// prints nothing. The same call reports it once reloading is on.
	be->BotFreeCharacter(99);
	EXPECT_EQ(Printed(), "");
	EXPECT_EQ(be->Characteristic_Integer(ch, 1), 7);  // freeing did nothing
	Set("bot_reloadcharacters", "1");
	be->BotFreeCharacter(99);
	EXPECT_EQ(Printed(), "character handle 99 out of range\n");
}

TEST_F(CharacterTest, TheTableHoldsSixtyFour)
{
	// Each load must take a new entry; with the cache on, the same handle would come back every
	// time and the loop below would not end.
	Set("bot_reloadcharacters", "1");
	// A default that loads would stay in the table and use up an entry, so an empty one keeps the
	// count exact.
	WriteBotFile("bots/default_c.c", "");
	int loaded = 0;
	// Nothing is freed, so the loop stops when a full table makes the load return 0.
	while (be->BotLoadCharacter("bots/a_c.c", 1))
		loaded++;
	EXPECT_EQ(loaded, 64);
}
