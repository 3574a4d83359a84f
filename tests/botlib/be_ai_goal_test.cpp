// Goals and items: the goal record's layout, the item configuration with
// its damaged forms, goal stacks and avoid goals, level items built from a
// map's entities and bound to the game's item entities, the goal lookups
// and the two goal choices.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "botlib/be_ai_weight.h"
#include "botlib_harness.h"
#include "nav_scene.h"

using namespace botlib_harness;

namespace {

const char *kItems = "iteminfo \"item_health\" { name \"Health\" model \"h.md3\" modelindex 3 type 2"
                     " respawntime 5 mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n"
                     "iteminfo \"item_armor\" { name \"Armor\" modelindex 4 respawntime 25"
                     " mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n"
                     "iteminfo \"item_botroam\" { name \"Roam\" mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n"
                     "iteminfo \"item_quad\" { name \"Quad\" modelindex 6 mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n";

const char *kWeights = "weight \"Health\" return 10;\nweight \"Armor\" return 10;\n"
                       "weight \"Roam\" return 10;\nweight \"Quad\" return 10;\n";

class GoalTest : public BotFilesTest {
protected:
	int SetUpGoals(const std::string &text)
	{
		WriteBotFile("items.c", text);
		UseRealSetupStep(BOTLIB_STEP_GOAL);
		Harness().prints.clear();
		return be->BotLibSetup();
	}
	BotGoal Goal(int number)
	{
		BotGoal g;
		memset(&g, 0, sizeof(g));
		g.number = number;
		return g;
	}
};

} // namespace

TEST(GoalRecord, LayoutIsTheModulesOwn)
{
	struct Field {
		size_t offset, expected;
	} fields[] = {
		{offsetof(BotGoal, origin), 0},     {offsetof(BotGoal, areanum), 12}, {offsetof(BotGoal, mins), 16},
		{offsetof(BotGoal, maxs), 28},      {offsetof(BotGoal, entitynum), 40}, {offsetof(BotGoal, number), 44},
		{offsetof(BotGoal, flags), 48},     {offsetof(BotGoal, iteminfo), 52},
	};
	for (const Field &f : fields)
		EXPECT_EQ(f.offset, f.expected);
	EXPECT_EQ(sizeof(BotGoal), 56u);
}

TEST_F(GoalTest, DamagedItemConfigurationsFailSetUp)
{
	struct Case {
		const char *name;
		const char *max;
		std::string text;
		std::string printed;
	} cases[] = {
		{"unknown definition", "256", "itemonfo \"x\" { }", "file items.c, line 1: unknown definition itemonfo\n"},
		{"past the table", "1", "iteminfo \"a\" { }\niteminfo \"b\" { }",
		 "file items.c, line 2: more than 1 item info defined\n"},
		{"negative table counts as none", "-4", "iteminfo \"a\" { }",
		 "file items.c, line 1: more than 0 item info defined\n"},
		{"classname not a string", "256", "iteminfo 12 { }",
		 "file items.c, line 1: expected a string, found 12\n"},
		{"unknown field", "256", "iteminfo \"a\" { colour 3 }",
		 "file items.c, line 1: unknown structure field colour\n"},
		{"unclosed record", "256", "iteminfo \"a\" { name \"x\"", "file items.c, line 1: couldn't read expected token\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Set("max_iteminfo", c.max);
		EXPECT_EQ(SetUpGoals(c.text), BotLibCannotLoadItemConfig);
		EXPECT_EQ(PrintedOfType(BotPrintError), c.printed);
		EXPECT_EQ(PrintedOfType(BotPrintFatal), "couldn't load item config\n");
		EXPECT_EQ(botlibsetup, 0);
	}
	std::filesystem::remove(game + "/botfiles/items.c");
	Harness().prints.clear();
	EXPECT_EQ(be->BotLibSetup(), BotLibCannotLoadItemConfig);
	EXPECT_EQ(PrintedOfType(BotPrintError), "counldn't load items.c\n");
	Set("max_iteminfo", "256");
	ASSERT_EQ(SetUpGoals(""), 0);
	EXPECT_EQ(PrintedOfType(BotPrintWarning), "no item info loaded\n");
	EXPECT_NE(Printed().find("loaded items.c\n"), std::string::npos);
}

TEST_F(GoalTest, HandlesOutsideTheTableOrEmptyAreRefused)
{
	ASSERT_EQ(SetUpGoals(kItems), 0) << Printed();
	ASSERT_EQ(be->BotAllocGoalState(5), 1);
	struct Case {
		int handle;
		const char *printed;
	} cases[] = {
		{0, "goal state handle 0 out of range\n"},
		{65, "goal state handle 65 out of range\n"},
		{-1, "goal state handle -1 out of range\n"},
		{2, "invalid goal state 2\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.handle);
		BotGoal g;
		memset(&g, 0x5a, sizeof(g));
		Harness().prints.clear();
		EXPECT_EQ(be->BotGetTopGoal(c.handle, &g), 0);
		EXPECT_EQ(g.number, 0x5a5a5a5a);
		EXPECT_EQ(PrintedOfType(BotPrintFatal), c.printed);
		Harness().prints.clear();
		EXPECT_EQ(be->BotLoadItemWeights(c.handle, "w.c"), BotLibCannotLoadItemWeights);
		EXPECT_EQ(be->BotChooseLTGItem(c.handle, g.origin, nullptr, 0), 0);
	}
	Harness().prints.clear();
	be->BotFreeGoalState(2);
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "invalid goal state handle 2\n");
	// all 64 taken: the next asks get nothing, silently
	for (int i = 2; i <= 64; i++)
		ASSERT_EQ(be->BotAllocGoalState(i), i);
	Harness().prints.clear();
	EXPECT_EQ(be->BotAllocGoalState(0), 0);
	EXPECT_EQ(Printed(), "");
	be->BotFreeGoalState(30);
	EXPECT_EQ(be->BotAllocGoalState(0), 30);
}

TEST_F(GoalTest, TheStackHoldsSevenGoals)
{
	ASSERT_EQ(SetUpGoals(kItems), 0) << Printed();
	int gs = be->BotAllocGoalState(0);
	BotGoal g;
	EXPECT_EQ(be->BotGetTopGoal(gs, &g), 0);
	BotGoal first = Goal(1);
	be->BotPushGoal(gs, &first);
	EXPECT_EQ(be->BotGetSecondGoal(gs, &g), 0);
	for (int i = 2; i <= 7; i++) {
		BotGoal next = Goal(i);
		be->BotPushGoal(gs, &next);
	}
	Harness().prints.clear();
	BotGoal eighth = Goal(8);
	be->BotPushGoal(gs, &eighth);
	EXPECT_EQ(PrintedOfType(BotPrintError), "goal heap overflow\n");
	ASSERT_EQ(be->BotGetTopGoal(gs, &g), 1);
	EXPECT_EQ(g.number, 7);
	ASSERT_EQ(be->BotGetSecondGoal(gs, &g), 1);
	EXPECT_EQ(g.number, 6);
	be->BotPopGoal(gs);
	ASSERT_EQ(be->BotGetTopGoal(gs, &g), 1);
	EXPECT_EQ(g.number, 6);
	be->BotEmptyGoalStack(gs);
	EXPECT_EQ(be->BotGetTopGoal(gs, &g), 0);
	be->BotPopGoal(gs);  // an empty stack stays empty
	EXPECT_EQ(be->BotGetTopGoal(gs, &g), 0);
	be->BotPushGoal(gs, &first);
	be->BotResetGoalState(gs);
	EXPECT_EQ(be->BotGetTopGoal(gs, &g), 0);
}

TEST_F(GoalTest, GoalNamesAreBoundedByTheCallersSize)
{
	ASSERT_EQ(SetUpGoals(kItems), 0) << Printed();
	// no level items without a map: every number names the empty string
	char name[4] = "abc";
	be->BotGoalName(1, name, sizeof(name));
	EXPECT_STREQ(name, "");
	char untouched[4] = "abc";
	be->BotGoalName(1, untouched, 0);
	EXPECT_STREQ(untouched, "abc");
	be->BotGoalName(1, untouched, -3);
	EXPECT_STREQ(untouched, "abc");
}

TEST_F(GoalTest, ReloadingItemWeightsLeaksNothing)
{
	ASSERT_EQ(SetUpGoals(kItems), 0) << Printed();
	WriteBotFile("w.c", kWeights);
	int gs = be->BotAllocGoalState(0);
	ASSERT_EQ(be->BotLoadItemWeights(gs, "w.c"), 0);
	int blocks = Harness().liveZoneBlocks;
	ASSERT_EQ(be->BotLoadItemWeights(gs, "w.c"), 0);
	EXPECT_EQ(Harness().liveZoneBlocks, blocks);
	Harness().prints.clear();
	EXPECT_EQ(be->BotLoadItemWeights(gs, "missing.c"), BotLibCannotLoadItemWeights);
	EXPECT_NE(PrintedOfType(BotPrintFatal).find("couldn't load weights\n"), std::string::npos);
	EXPECT_LT(Harness().liveZoneBlocks, blocks);
	// a state without weights chooses nothing
	vec3_t origin = {0, 0, 0};
	int inventory[BOTLIB_MAX_INVENTORY] = {};
	EXPECT_EQ(be->BotChooseLTGItem(gs, origin, inventory, 0), 0);
	be->BotFreeGoalState(gs);
}

// [SECTION] level items on a map ----------------------------------------------

namespace {

std::string Entity(const std::string &classname, const std::string &origin, const std::string &more = "")
{
	return "{\n\"classname\" \"" + classname + "\"\n\"origin\" \"" + origin + "\"\n" + more + "}\n";
}

class LevelItemTest : public nav_test::NavTest {
protected:
	void LoadItems(const std::string &entities)
	{
		test_support::WriteText(game + "/botfiles/items.c", kItems);
		test_support::WriteText(game + "/botfiles/w.c", kWeights);
		UseRealSetupStep(BOTLIB_STEP_GOAL);
		nav_test::Scene s = nav_test::RoomScene();
		s.map.entities = "{\n\"classname\" \"worldspawn\"\n}\n" + entities;
		int checksum = 0;
		std::vector<uint8_t> bsp = kvjw_tools::BuildMap(s.map);
		ASSERT_EQ(LoadCollisionMap(bsp, &checksum), "");
		kvjw_tools::AasFileDesc aas = s.aas;
		aas.checksum = checksum;
		WriteAas("navscene", kvjw_tools::BuildAasFile(aas));
		Set("sv_mapChecksum", std::to_string(checksum).c_str());
		ASSERT_EQ(be->BotLibSetup(), BotLibOk) << Printed();
		Harness().prints.clear();
		ASSERT_EQ(be->BotLibLoadMap("navscene"), BotLibOk);
		Complete();
	}
	// The numbers BotGetLevelItemGoal walks through for `name`.
	std::vector<int> Chain(const char *name)
	{
		std::vector<int> numbers;
		BotGoal g;
		for (int n = be->BotGetLevelItemGoal(-1, name, &g); n >= 0 && numbers.size() < 16;
		     n = be->BotGetLevelItemGoal(n, name, &g))
			numbers.push_back(n);
		return numbers;
	}
};

} // namespace

TEST_F(LevelItemTest, MapItemsAreListedNewestFirstAndLookedUpByName)
{
	LoadItems(Entity("item_health", "32 0 40") + Entity("item_armor", "128 0 40") +
	          Entity("item_health", "200 0 40") + Entity("item_unknown", "64 0 40") +
	          "{\n\"classname\" \"item_health\"\n}\n");
	EXPECT_NE(Printed().find("found 3 level items\n"), std::string::npos) << Printed();
	EXPECT_NE(Printed().find("item item_health without origin\n"), std::string::npos);
	EXPECT_EQ(Chain("health"), (std::vector<int>{3, 1}));  // names compare case-insensitively
	EXPECT_EQ(Chain("Armor"), (std::vector<int>{2}));
	EXPECT_EQ(Chain("Quad"), (std::vector<int>{}));
	BotGoal g;
	memset(&g, 0, sizeof(g));
	g.iteminfo = 77;
	ASSERT_EQ(be->BotGetLevelItemGoal(-1, "Armor", &g), 2);
	EXPECT_EQ(g.areanum, int(nav_test::ROOM));
	EXPECT_EQ(g.flags, 1);
	EXPECT_EQ(g.entitynum, 0);
	EXPECT_EQ(g.iteminfo, 77) << "left as it was";
	EXPECT_FLOAT_EQ(g.mins[0], -15);
	EXPECT_FLOAT_EQ(g.origin[0], 128);
	EXPECT_LT(g.origin[2], 40.0f) << "dropped to the floor";
	EXPECT_EQ(be->BotGetLevelItemGoal(99, "Armor", &g), -1);
	char name[4];
	be->BotGoalName(2, name, sizeof(name));
	EXPECT_STREQ(name, "Arm");
	be->BotGoalName(9, name, sizeof(name));
	EXPECT_STREQ(name, "");
}

TEST_F(LevelItemTest, RunningOutOfRecordsEndsTheConstruction)
{
	Set("max_levelitems", "4");
	std::string items;
	for (int i = 0; i < 5; i++)
		items += Entity("item_health", std::to_string(16 + 40 * i) + " 0 40");
	LoadItems(items);
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "out of level items\n");
	EXPECT_EQ(Printed().find("found"), std::string::npos);
	EXPECT_EQ(Chain("Health"), (std::vector<int>{4, 3, 2, 1}));
}

TEST_F(LevelItemTest, AnEmptyHeapRefusesEveryItem)
{
	Set("max_levelitems", "0");
	LoadItems(Entity("item_health", "32 0 40"));
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "out of level items\n");
	EXPECT_EQ(Chain("Health"), (std::vector<int>{}));
}

TEST_F(LevelItemTest, GameTypesAndTheBotFlagFilterItems)
{
	struct Case {
		const char *gametype;
		std::vector<int> found;
	} cases[] = {
		{"0", {4, 3, 2}},  // 1 is notfree
		{"1", {4, 3, 2}},
		{"2", {4, 3, 1}},  // 2 is notsingle
		{"3", {4, 2, 1}},  // 3 is notteam
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.gametype);
		Set("g_gametype", c.gametype);
		LoadItems(Entity("item_health", "32 0 40", "\"notfree\" \"1\"\n") +
		          Entity("item_health", "80 0 40", "\"notsingle\" \"1\"\n") +
		          Entity("item_health", "128 0 40", "\"notteam\" \"1\"\n") +
		          Entity("item_health", "176 0 40") + Entity("item_health", "224 0 40", "\"notbot\" \"1\"\n"));
		EXPECT_EQ(Chain("Health"), c.found);
		be->BotLibShutdown();
		CM_ClearMap();
	}
}

TEST_F(LevelItemTest, PlacesAndCampSpotsBecomeGoals)
{
	LoadItems(Entity("target_location", "64 0 40", "\"message\" \"Hall\"\n") +
	          Entity("info_camp", "100 0 40", "\"message\" \"first\"\n") +
	          Entity("info_camp", "150 0 40", "\"message\" \"second\"\n") +
	          Entity("info_camp", "100 0 -100", "\"message\" \"buried\"\n"));
	EXPECT_NE(Printed().find("camp spot at 100.0 0.0 -100.0 in solid\n"), std::string::npos) << Printed();
	BotGoal g;
	memset(&g, 0, sizeof(g));
	ASSERT_EQ(be->BotGetMapLocationGoal("hall", &g), 1);
	EXPECT_FLOAT_EQ(g.origin[0], 64);
	EXPECT_FLOAT_EQ(g.maxs[2], 8);
	EXPECT_EQ(be->BotGetMapLocationGoal("kitchen", &g), 0);
	struct Case {
		int n, result;
		float x;
	} cases[] = {{0, 1, 150}, {-5, 1, 150}, {1, 2, 100}, {2, 0, 0}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.n);
		memset(&g, 0, sizeof(g));
		EXPECT_EQ(be->BotGetNextCampSpotGoal(c.n, &g), c.result);
		EXPECT_FLOAT_EQ(g.origin[0], c.x);
	}
}

TEST_F(LevelItemTest, AvoidTimesFollowRespawnTimesAndRunOut)
{
	LoadItems(Entity("item_health", "32 0 40") + Entity("item_armor", "128 0 40") +
	          Entity("item_quad", "200 0 40"));
	int gs = be->BotAllocGoalState(0);
	struct Case {
		int number;
		float asked, avoided;
	} cases[] = {
		{1, -1, 10},   // respawn 5: at least 10
		{2, -1, 25},
		{3, -1, 30},   // no respawn time
		{1, 3.5f, 3.5f},
		{9, -1, 0},    // no such item: nothing stored
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.number);
		be->BotSetAvoidGoalTime(gs, c.number, c.asked);
		EXPECT_NEAR(be->BotAvoidGoalTime(gs, c.number), c.avoided, 0.01);
	}
	be->BotRemoveFromAvoidGoals(gs, 2);
	EXPECT_EQ(be->BotAvoidGoalTime(gs, 2), 0.0f);
	for (int i = 0; i < 4; i++)
		ASSERT_EQ(be->BotLibStartFrame(float(++frames)), BotLibOk);
	EXPECT_EQ(be->BotAvoidGoalTime(gs, 1), 0.0f) << "ran out";
	EXPECT_GT(be->BotAvoidGoalTime(gs, 3), 20.0f);
	be->BotResetAvoidGoals(gs);
	EXPECT_EQ(be->BotAvoidGoalTime(gs, 3), 0.0f);
}

TEST_F(LevelItemTest, ItemEntitiesAtRestBindOrBecomeDroppedItems)
{
	LoadItems(Entity("item_health", "32 0 40") + Entity("item_armor", "128 0 40", "\"notbot\" \"1\"\n"));
	auto place = [&](int ent, int modelindex, float x) {
		BotEntityUpdate bue;
		memset(&bue, 0, sizeof(bue));
		bue.type = 2;
		bue.modelindex = modelindex;
		VectorSet(bue.origin, x, 0, 24);
		VectorCopy(bue.origin, bue.old_origin);  // the game says it has not moved
		VectorSet(bue.mins, -15, -15, -15);
		VectorSet(bue.maxs, 15, 15, 15);
		ASSERT_EQ(be->BotLibUpdateEntity(ent, &bue), BotLibOk);
	};
	auto frame = [&](int ents[], int count, int models[], float xs[]) {
		ASSERT_EQ(be->BotLibStartFrame(float(++frames)), BotLibOk);
		for (int i = 0; i < count; i++)
			place(ents[i], models[i], xs[i]);
		be->BotUpdateEntityItems();
	};
	int ents[] = {5, 6, 7};
	int models[] = {3, 4, 6};
	float xs[] = {40, 130, 220};  // near health, near the bots' forbidden armor, a quad nowhere placed
	frame(ents, 3, models, xs);
	frame(ents, 3, models, xs);
	BotGoal g;
	ASSERT_EQ(be->BotGetLevelItemGoal(-1, "Health", &g), 1);
	EXPECT_EQ(g.entitynum, 5);
	EXPECT_FLOAT_EQ(g.origin[0], 40) << "moved to where its entity rests";
	ASSERT_EQ(be->BotGetLevelItemGoal(-1, "Quad", &g), 2 + 7) << "dropped: number after the map's items";
	EXPECT_EQ(g.flags, 1 | 4);
	EXPECT_EQ(g.entitynum, 7);
	// The armor stays hidden from the goal lookup but is bound: no dropped
	// armor is made for its entity.
	EXPECT_EQ(be->BotGetLevelItemGoal(-1, "Armor", &g), -1);
	// 30 s on, the dropped record is forgotten and made anew while its
	// entity still rests there.
	for (int i = 0; i < 31; i++)
		frame(ents, 3, models, xs);
	EXPECT_EQ(be->BotGetLevelItemGoal(-1, "Quad", &g), 9);
	EXPECT_EQ(be->BotGetLevelItemGoal(9, "Quad", &g), -1) << "one record, not two";
	// The health entity reused for a quad: its binding goes and a dropped
	// quad takes its place.
	models[0] = 6;
	frame(ents, 3, models, xs);
	frame(ents, 3, models, xs);
	EXPECT_EQ(be->BotGetLevelItemGoal(-1, "Quad", &g), 2 + 5);
}
