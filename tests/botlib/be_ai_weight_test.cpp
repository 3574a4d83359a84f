// Fuzzy weights and genetic selection: weight files the tests write, read
// and evaluated both ways; the cache, the damaged and hostile files with
// their messages, interbreeding, mutation and scaling, and the picks of the
// genetic selection.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "botlib/be_ai_weight.h"
#include "botlib_harness.h"

using namespace botlib_harness;

namespace {

// Load() writes a file and reads it back, leaving only that read's messages in the log. A name
// that is already cached is not read again, so tests use new names or switch reloading on.
class WeightTest : public BotFilesTest {
protected:
	WeightConfig *Load(const std::string &name, const std::string &text)
	{
		WriteBotFile(name, text);
		Harness().prints.clear();
		return ReadWeightConfig(name.c_str());
	}
	int inventory[FUZZY_MAX_INVENTORY] = {};
};

// Covers the forms a weight can take: with and without braces, a lone default, a balance, and a
// switch inside a case.
const char *kSteps = "weight \"w\" { switch (3) { case 0: return 10; case 100: return 20; default: return 30; } }\n"
                     "weight \"only default\" switch (3) { default: { return 7; } }\n"
                     "weight \"plain\" return 4;\n"
                     "weight \"balanced\" return balance(5, 2, 8);\n"
                     "weight \"nested\" switch (3) { case 10: switch (4) { case 1: return 1; default: return 2; }"
                     " default: return 50; }\n";

} // namespace

// A count between two cases gets a mix of their weights. For "w", 25 lies a quarter of the way
// from case 0 to case 100, so the result is 10 + 0.25 x 10 = 12.5. From the last case's value on,
// the default applies unmixed, so 100 gives 30 and not 20.
TEST_F(WeightTest, PlainEvaluationInterpolatesBetweenCases)
{
	WeightConfig *wc = Load("steps.c", kSteps);
	ASSERT_NE(wc, nullptr);
	EXPECT_EQ(Printed(), "loaded steps.c\n");
	ASSERT_EQ(wc->numweights, 5);
	struct Case {
		const char *weight;
		int count3, count4;
		float expected;
	} cases[] = {
		{"w", 0, 0, 10}, {"w", 50, 0, 15}, {"w", 100, 0, 30}, {"w", 5000, 0, 30}, {"w", -1, 0, 10},
		{"w", 25, 0, 12.5f},
		{"only default", -100, 0, 7}, {"only default", 999999, 0, 7},
		{"plain", 0, 0, 4}, {"plain", 1000000, 0, 4},
		{"balanced", 0, 0, 5},
		// Below the first case its child decides; from the default on, its weight.
		{"nested", 0, 0, 1}, {"nested", 0, 1, 2}, {"nested", 10, 0, 50},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.weight) + " at " + std::to_string(c.count3));
		inventory[3] = c.count3;
		inventory[4] = c.count4;
		int index = FindFuzzyWeight(wc, c.weight);
		// An unknown name gives -1, which must not go on to FuzzyWeight as an index.
		ASSERT_GE(index, 0);
		EXPECT_FLOAT_EQ(FuzzyWeight(inventory, wc, index), c.expected);
	}
	EXPECT_EQ(FindFuzzyWeight(wc, "W"), -1);  // names are case-sensitive
}

// The undecided form draws a random value between the balance's minimum and maximum, here 2 and 8,
// where the plain form returns the weight itself.
TEST_F(WeightTest, UndecidedEvaluationDrawsInsideTheBalanceRange)
{
	WeightConfig *wc = Load("steps.c", kSteps);
	ASSERT_NE(wc, nullptr);
	srand(7);
	int index = FindFuzzyWeight(wc, "balanced");
	// Both start beyond the opposite end of the range, so the first draw replaces them.
	float low = 100, high = -100;
	for (int i = 0; i < 10000; i++) {
		float w = FuzzyWeightUndecided(inventory, wc, index);
		ASSERT_GE(w, 2.0f);
		ASSERT_LE(w, 8.0f);
		low = std::min(low, w);
		high = std::max(high, w);
	}
	// The draws must come near both ends. With 10000 of them, missing the lowest tenth of a unit
	// would mean the range is not fully used.
	EXPECT_LT(low, 2.1f);
	EXPECT_GT(high, 7.9f);
	EXPECT_FLOAT_EQ(FuzzyWeight(inventory, wc, index), 5.0f);
	// A plain value draws its one value.
	EXPECT_FLOAT_EQ(FuzzyWeightUndecided(inventory, wc, FindFuzzyWeight(wc, "plain")), 4.0f);
}

// Any of these errors makes the whole load fail with a null result, and the message starts with
// the file and line.
TEST_F(WeightTest, DamagedFilesFailWithTheirMessages)
{
	struct Case {
		const char *name;
		std::string text;
		std::string printed;  // the end of the error line
	} cases[] = {
		{"not a weight", "wait \"w\" return 1;", "invalid name wait"},
		{"bad body", "weight \"w\" give 1;", "invalid name give"},
		{"bad case", "weight \"w\" switch (1) { when 1: return 1; }", "invalid name when"},
		{"bad case body", "weight \"w\" switch (1) { case 1: give 1; }", "invalid name give"},
		{"two defaults", "weight \"w\" switch (1) { default: return 1; default: return 2; }",
		 "switch already has a default"},
		{"word as value", "weight \"w\" return many;", "invalid return value many"},
		{"missing value", "weight \"w\" return", "Missing return value"},
		{"word after minus", "weight \"w\" return - x;", "invalid return value x"},
		{"inventory index past the inventory", "weight \"w\" switch (256) { default: return 1; }",
		 "inventory index 256 out of range [0, 255]"},
		{"float index", "weight \"w\" switch (1.5) { default: return 1; }", "integer, found 1.5"},
		{"unclosed brace", "weight \"w\" { return 1; ", "couldn't find expected }"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(Load("bad.c", c.text), nullptr);
		std::string printed = PrintedOfType(BotPrintError);
		// The added line break ties the text to the end of the message, so trailing words would
		// fail the check.
		EXPECT_NE(printed.find(c.printed + "\n"), std::string::npos) << printed;
		EXPECT_EQ(printed.find("file bad.c, line "), 0u) << printed;
		EXPECT_EQ(printed.find("loaded"), std::string::npos);
	}
	// A failed load leaves the cache as it was.
	for (WeightConfig *wc : weightFileList)
		EXPECT_EQ(wc, nullptr);
	EXPECT_EQ(Load("", ""), nullptr);
	EXPECT_EQ(Printed().find("counldn't load"), 0u);
}

// A negative value becomes 0, and a switch without a default gets one of weight 0 appended, so
// evaluation finds an answer for high counts too.
TEST_F(WeightTest, WarningsLetTheLoadGoOn)
{
	WeightConfig *wc = Load("warn.c", "weight \"w\" switch (2) { case 5: return -3; }\n");
	ASSERT_NE(wc, nullptr);
	std::string warnings = PrintedOfType(BotPrintWarning);
	EXPECT_NE(warnings.find("negative value set to zero"), std::string::npos);
	EXPECT_NE(warnings.find("switch without default"), std::string::npos);
	inventory[2] = 0;
	EXPECT_FLOAT_EQ(FuzzyWeight(inventory, wc, 0), 0.0f);
	inventory[2] = 9;
	EXPECT_FLOAT_EQ(FuzzyWeight(inventory, wc, 0), 0.0f);  // the appended default
	ASSERT_NE(wc->weights[0].firstseperator->next, nullptr);
	// The default is an ordinary last separator whose value is MAX_INVENTORYVALUE, the mark to
	// look for when walking the list.
	EXPECT_EQ(wc->weights[0].firstseperator->next->value, MAX_INVENTORYVALUE);
}

// The table holds 128 weights, w0 to w127. Reading stops there with a warning, and what was read
// so far stays usable.
TEST_F(WeightTest, TheHundredAndTwentyNinthWeightStopsTheRead)
{
	std::string text;
	for (int i = 0; i < 130; i++)
		text += "weight \"w" + std::to_string(i) + "\" return " + std::to_string(i) + ";\n";
	WeightConfig *wc = Load("many.c", text);
	ASSERT_NE(wc, nullptr);
	EXPECT_EQ(wc->numweights, 128);
	EXPECT_NE(PrintedOfType(BotPrintWarning).find("too many fuzzy weights"), std::string::npos);
	EXPECT_EQ(FindFuzzyWeight(wc, "w127"), 127);
	EXPECT_EQ(FindFuzzyWeight(wc, "w128"), -1);
}

// The files f0 to f127 fill the 128 cache slots in the order they are read, so f5 sits in slot 5.
TEST_F(WeightTest, TheCacheSharesByExactNameAndFillsUp)
{
	for (int i = 0; i < 129; i++)
		WriteBotFile("f" + std::to_string(i) + ".c", "weight \"w\" return 1;");
	WeightConfig *first = ReadWeightConfig("f0.c");
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(ReadWeightConfig("f0.c"), first);
	for (int i = 1; i < 128; i++)
		ASSERT_NE(ReadWeightConfig(("f" + std::to_string(i) + ".c").c_str()), nullptr);
	Harness().prints.clear();
	EXPECT_EQ(ReadWeightConfig("f128.c"), nullptr);
	EXPECT_EQ(Printed(), "weightFileList was full trying to load f128.c\n");
	// A full cache refuses new names only; a name it already holds is still served.
	EXPECT_EQ(ReadWeightConfig("f5.c"), weightFileList[5]);

	// Reloading reads anew and never caches.
	Set("bot_reloadcharacters", "1");
	// This works with the cache still full because the copy is not entered there. It belongs to
	// the caller, who has to free it.
	WeightConfig *fresh = ReadWeightConfig("f0.c");
	ASSERT_NE(fresh, nullptr);
	EXPECT_NE(fresh, first);
	FreeWeightConfig(fresh);
}

TEST_F(WeightTest, AConfigurationFreedByOneBotStaysForTheOthers)
{
	WriteBotFile("shared.c", "weight \"w\" return 3;");
	WeightConfig *a = ReadWeightConfig("shared.c");
	WeightConfig *b = ReadWeightConfig("shared.c");
	ASSERT_EQ(a, b);
	// Switched on after the load: the cached copy is still the others'.
	Set("bot_reloadcharacters", "1");
	// FreeWeightConfig cannot go by the variable alone. The pointer is still in the cache and b is
	// the same pointer, so freeing it here would leave b dangling.
	FreeWeightConfig(a);
	EXPECT_FLOAT_EQ(FuzzyWeight(inventory, b, 0), 3.0f);
	EXPECT_EQ(weightFileList[0], b);
	// The shut-down in the fixture frees it, once.
}

// Reading recurses into nested switches and is limited to 32 levels, while a long row of cases
// must be handled without using stack for each one.
TEST_F(WeightTest, HostileFilesNeitherNestDeeplyNorRecursePerCase)
{
	// The text is left unclosed, as the depth limit has to stop the read long before its end.
	std::string deep = "weight \"w\" ";
	for (int i = 0; i < 100000; i++)
		deep += "switch (1) { case 1: ";
	std::string wide = "weight \"w\" switch (1) {";
	for (int i = 0; i < 100000; i++)
		wide += " case " + std::to_string(i) + ": return 1;";
	wide += " default: return 2; }";
	EXPECT_EQ(Load("deep.c", deep), nullptr);
	EXPECT_NE(PrintedOfType(BotPrintError).find(": switches nested more than 32 deep\n"), std::string::npos);
	WeightConfig *wc = Load("wide.c", wide);
	ASSERT_NE(wc, nullptr);
	// The count lies on the last case but one, and both it and the next return 1. One higher
	// reaches the last case, from which the default's 2 applies.
	inventory[1] = 99998;
	EXPECT_FLOAT_EQ(FuzzyWeight(inventory, wc, 0), 1.0f);
	inventory[1] = 99999;
	EXPECT_FLOAT_EQ(FuzzyWeight(inventory, wc, 0), 2.0f);
	// Both calls walk the same list of 100001 separators, so they too must loop over it and not
	// recurse. Their results are not checked here.
	EvolveWeightConfig(wc);
	InterbreedWeightConfigs(wc, wc, wc);

	// Thirty-two levels are allowed.
	std::string legal = "weight \"w\" ";
	for (int i = 0; i < 32; i++)
		legal += "switch (1) { case 1: ";
	legal += "return 1;";
	for (int i = 0; i < 32; i++)
		legal += " default: return 5; }";
	wc = Load("legal.c", legal);
	ASSERT_NE(wc, nullptr);
	// A count of 0 is below case 1 at every level, so evaluation goes down all 32 switches to the
	// innermost value, 1, and not to a default of 5.
	inventory[1] = 0;
	EXPECT_FLOAT_EQ(FuzzyWeight(inventory, wc, 0), 1.0f);
}

// The child's balance takes the average of the parents' weights. If the average falls outside the
// child's range, the range is widened and the weight is kept: 8 and 10 give 9, which raises the
// maximum from 7 to 9.
TEST_F(WeightTest, InterbreedingAveragesBalanceValuesInsideTheChildsRange)
{
	// Builds a switch with a plain first case and a balanced default, so one configuration shows
	// both a value that is bred and one that is not.
	auto balance = [](int w, int lo, int hi) {
		return "weight \"w\" switch (1) { case 2: return 1; default: return balance(" + std::to_string(w) + ", "
			+ std::to_string(lo) + ", " + std::to_string(hi) + "); }\n";
	};
	struct Case {
		int w1, w2;
		float weight, min, max;
	} cases[] = {
		{4, 8, 6, 5, 7},
		{8, 10, 9, 5, 9},
		{0, 2, 1, 1, 7},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.w1 * 100 + c.w2);
		// The same names are written again for each case, so caching must be off. That also makes
		// every configuration the test's own to free at the end of the loop.
		Set("bot_reloadcharacters", "1");
		WeightConfig *p1 = Load("p1.c", balance(c.w1, 0, 20));
		WeightConfig *p2 = Load("p2.c", balance(c.w2, 0, 20));
		WeightConfig *child = Load("child.c", balance(6, 5, 7));
		ASSERT_TRUE(p1 && p2 && child);
		InterbreedWeightConfigs(p1, p2, child);
		// The default is the second separator, after case 2.
		const FuzzySeparator *fs = child->weights[0].firstseperator->next;
		EXPECT_FLOAT_EQ(fs->weight, c.weight);
		EXPECT_FLOAT_EQ(fs->minweight, c.min);
		EXPECT_FLOAT_EQ(fs->maxweight, c.max);
		EXPECT_FLOAT_EQ(child->weights[0].firstseperator->weight, 1.0f);  // plain values stay
		WeightConfig *other = Load("other.c", "weight \"w\" return 1; weight \"v\" return 2;");
		Harness().prints.clear();
		InterbreedWeightConfigs(p1, p2, other);
		EXPECT_EQ(Printed(), "cannot interbreed weight configs, unequal numweights\n");
		// Has the same shape as the parents but no balance, while the shorter one below lacks a
		// separator. Each mismatch has its own message.
		WeightConfig *plain = Load("plain.c", "weight \"w\" switch (1) { case 2: return 1; default: return 3; }");
		Harness().prints.clear();
		InterbreedWeightConfigs(p1, p2, plain);
		EXPECT_EQ(Printed(), "cannot interbreed weight configs, unequal balance\n");
		WeightConfig *shorter = Load("short.c", "weight \"w\" switch (1) { default: return 1; }");
		Harness().prints.clear();
		InterbreedWeightConfigs(p1, p2, shorter);
		EXPECT_EQ(Printed(), "cannot interbreed weight configs, unequal next\n");
		for (WeightConfig *wc : {p1, p2, child, other, plain, shorter})
			FreeWeightConfig(wc);
	}
}

// Scaling sets a weight from its range and holds it inside, while narrowing the range moves the
// limits alone. Mutation then has to leave the weight within its limits each time.
TEST_F(WeightTest, MutationAndScalingKeepRangesConsistent)
{
	WeightConfig *wc = Load("scale.c", "weight \"w\" return balance(5, 2, 8); weight \"p\" return 3;");
	ASSERT_NE(wc, nullptr);
	FuzzySeparator *fs = wc->weights[0].firstseperator;
	ScaleWeight(wc, "w", 0.25f);
	// The factor applies to the sum of the limits, not to the old weight: (2 + 8) x 0.25 = 2.5,
	// where 5 x 0.25 would be 1.25.
	EXPECT_FLOAT_EQ(fs->weight, 2.5f);
	ScaleWeight(wc, "w", 7);  // held to 1: 10, then to the maximum
	EXPECT_FLOAT_EQ(fs->weight, 8.0f);
	// An unknown name changes nothing, so the values below still follow from the calls before it.
	ScaleWeight(wc, "absent", 0.5f);
	ScaleFuzzyBalanceRange(wc, 0.5f);
	// The range shrinks around its middle: 5 plus and minus half of 3 gives 3.5 to 6.5.
	EXPECT_FLOAT_EQ(fs->minweight, 3.5f);
	EXPECT_FLOAT_EQ(fs->maxweight, 6.5f);
	// The weight now lies above the maximum of 6.5, so the first mutation below already has to
	// bring weight and range together.
	EXPECT_FLOAT_EQ(fs->weight, 8.0f);
	srand(3);
	for (int i = 0; i < 1000; i++) {
		EvolveWeightConfig(wc);
		ASSERT_LE(fs->minweight, fs->weight);
		ASSERT_LE(fs->weight, fs->maxweight);
	}
	// A value without a balance is not mutated.
	EXPECT_FLOAT_EQ(wc->weights[1].firstseperator->weight, 3.0f);
}

// [SECTION] genetic selection ---------------------------------------------------

TEST_F(WeightTest, GeneticSelectionRefusesTooManyOrTooFewBots)
{
	float ranks[257];
	for (float &r : ranks)
		r = 1;
	struct Case {
		// Of the three rankings 5, -1 and 3 only two are valid, one short of two parents and a
		// child.
		int n;
		float first[3];
		const char *printed;
	} cases[] = {
		{3, {5, -1, 3}, "GeneticParentsAndChildSelection: too few valid bots\n"},
		{257, {1, 1, 1}, "GeneticParentsAndChildSelection: too many bots\n"},
		{-4, {1, 1, 1}, "GeneticParentsAndChildSelection: too few valid bots\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.n);
		for (int i = 0; i < 3; i++)
			ranks[i] = c.first[i];
		// The picks start at 9, so the zero sum below shows that a refused selection still writes
		// all three.
		int p1 = 9, p2 = 9, child = 9;
		Harness().prints.clear();
		EXPECT_EQ(be->GeneticParentsAndChildSelection(c.n, ranks, &p1, &p2, &child), 0);
		EXPECT_EQ(PrintedOfType(BotPrintWarning), c.printed);
		EXPECT_EQ(p1 + p2 + child, 0);
	}
}

// The draws are random, so only the order of the counts is compared, not exact shares. The fixed
// seed makes a run repeatable.
TEST_F(WeightTest, ParentsFavourHighRankingsAndChildrenLowOnes)
{
	const float ranks[] = {1, 2, -1, 4, 8, 0};
	int parentCounts[6] = {}, childCounts[6] = {};
	srand(11);
	for (int i = 0; i < 10000; i++) {
		int p1, p2, child;
		ASSERT_EQ(be->GeneticParentsAndChildSelection(6, ranks, &p1, &p2, &child), 1);
		// The three picks must be three different bots.
		ASSERT_NE(p1, p2);
		ASSERT_NE(child, p1);
		ASSERT_NE(child, p2);
		for (int pick : {p1, p2, child})
			ASSERT_NE(pick, 2);  // negative: never chosen
		parentCounts[p1]++;
		parentCounts[p2]++;
		childCounts[child]++;
	}
	EXPECT_GT(parentCounts[4], parentCounts[3]);
	EXPECT_GT(parentCounts[3], parentCounts[1]);
	EXPECT_GT(parentCounts[1], parentCounts[0]);
	// Bot 0 has ranking 1 and bot 4 has 8. For the child the preference is turned round, so the
	// low one is picked more often.
	EXPECT_GT(childCounts[0], childCounts[4]);
	EXPECT_GT(childCounts[5] + childCounts[0], childCounts[3] + childCounts[4]);
	// All rankings zero: a random start still finds a bot that may be chosen.
	const float zeros[] = {0, -1, 0, 0};
	// Bots 0, 2 and 3 are the only valid ones, just enough for two parents and a child. With a sum
	// of 0 the rankings give no preference among them.
	int p1, p2, child;
	ASSERT_EQ(be->GeneticParentsAndChildSelection(4, zeros, &p1, &p2, &child), 1);
	for (int pick : {p1, p2, child})
		EXPECT_NE(pick, 1);
	// With no bots at all the pick is 0, so the result alone does not tell a real choice from an
	// empty list.
	EXPECT_EQ(GeneticSelection(0, zeros), 0);
}
