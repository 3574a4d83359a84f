// Library variables: the value parse, defaults, and the modified flag.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "botlib_harness.h"

using namespace botlib_harness;

// Exercises library variables from the text parse up to the list that holds them. The parse cases
// need no library, while the other tests run in BotLibTest, which starts them with an empty
// variable list. They cover defaults, reads of absent names, and the modified flag across setting
// and clearing.
TEST(LibVarParse, PlainUnsignedDecimalsOnly)
{
	struct Case {
		const char *text;
		float value;
	} cases[] = {
		{"1.25", 1.25f}, {"-1", 0}, {"1.2.3", 0}, {"", 0}, {"5.", 5}, {"0.7", 0.7f}, {"1024", 1024},
		{"+3", 0}, {"1e5", 0}, {" 7", 0}, {"7 ", 0}, {".5", 0.5f}, {".", 0}, {"0012", 12},
		// Long fractions stop adding once the divisor would overflow.
		{"0.1111111111111111111111", 0.1111111111f},
	};
	for (const Case &c : cases)
		EXPECT_FLOAT_EQ(LibVarStringValue(c.text), c.value) << '"' << c.text << '"';
	EXPECT_EQ(LibVarStringValue(nullptr), 0.0f);
	// Four hundred digits read as a float beyond every int; integer readings
	// saturate rather than overflow.
	EXPECT_TRUE(std::isinf(LibVarStringValue(std::string(400, '9').c_str())));
	// Out of range values stop at the nearest limit: 3e9 is above 2147483647 and gives that. NaN
	// gives 0, and 12.9 loses its fraction.
	EXPECT_EQ(LibVarFloatToInt(INFINITY), INT32_MAX);
	EXPECT_EQ(LibVarFloatToInt(-INFINITY), INT32_MIN);
	EXPECT_EQ(LibVarFloatToInt(NAN), 0);
	EXPECT_EQ(LibVarFloatToInt(3e9f), INT32_MAX);
	EXPECT_EQ(LibVarFloatToInt(12.9f), 12);
}

TEST_F(BotLibTest, DefaultsCreateOnceAndTheFirstWins)
{
	EXPECT_EQ(LibVarValue("maxclients", "128"), 128.0f);
	// The variable exists by now, so the default of 64 is ignored. Names are matched without
	// regard to case.
	EXPECT_EQ(LibVarValue("maxclients", "64"), 128.0f);
	EXPECT_STREQ(LibVarString("MAXCLIENTS", "64"), "128");
	EXPECT_EQ(LibVarInteger("maxclients", "1"), 128);
}

TEST_F(BotLibTest, ReadingAnAbsentVariableCreatesNothing)
{
	EXPECT_STREQ(LibVarGetString("absent"), "");
	EXPECT_EQ(LibVarGetValue("absent"), 0.0f);
	EXPECT_EQ(LibVarGetInteger("absent"), 0);
	EXPECT_EQ(LibVarChanged("absent"), 0);
	LibVarSetNotModified("absent");
	// A null list proves that none of the reads above, nor clearing the flag, made an entry.
	EXPECT_EQ(libvarlist, nullptr);
}

TEST_F(BotLibTest, SetReplacesTheStringAndMarksModified)
{
	// Creating a variable through its default already counts as a modification.
	LibVar("gravity", "800");
	EXPECT_EQ(LibVarChanged("gravity"), 1);
	LibVarSetNotModified("gravity");
	EXPECT_EQ(LibVarChanged("gravity"), 0);
	LibVarSet("Gravity", "1.5");
	EXPECT_EQ(LibVarChanged("gravity"), 1);
	EXPECT_STREQ(LibVarGetString("gravity"), "1.5");
	EXPECT_FLOAT_EQ(LibVarGetValue("gravity"), 1.5f);
	// Newest first.
	LibVarSet("other", "x");
	ASSERT_NE(libvarlist, nullptr);
	EXPECT_STREQ(libvarlist->name, "other");
	// A text that is no number still gets stored, with the value 0.
	EXPECT_EQ(libvarlist->value, 0.0f);
	EXPECT_STREQ(libvarlist->next->name, "gravity");
	LibVarDeAllocAll();
	EXPECT_EQ(libvarlist, nullptr);
	EXPECT_EQ(Harness().liveZoneBlocks, 0);
}
