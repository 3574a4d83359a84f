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
	void LoadItems(const std::string &entities, nav_test::Scene s = nav_test::RoomScene())
	{
		test_support::WriteText(game + "/botfiles/items.c", kItems);
		test_support::WriteText(game + "/botfiles/w.c", kWeights);
		UseRealSetupStep(BOTLIB_STEP_GOAL);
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

namespace {

constexpr int kWalk = 0x2 | 0x80000;

// Three rooms along x on one floor (z 0), walkable both ways:
//   near x 0..256, middle x 256..512, far x 512..768.
nav_test::Scene Corridor()
{
	nav_test::Scene s;
	s.Brush(-64, -128, -16, 832, 128, 0, s.solid);
	for (int i = 0; i < 3; i++)
		s.Add(nav_test::Area(float(i * 256), -64, 24, float(i * 256 + 256), 64, 300));
	return s;
}

// Goal choice over the corridor: the bot's goal state with the weights of
// w.c (every item 10), items bound to entities where asked.
class GoalChoiceTest : public LevelItemTest {
protected:
	void Load(const std::string &entities)
	{
		LoadItems(entities, Corridor());
		gs = be->BotAllocGoalState(0);
		ASSERT_EQ(be->BotLoadItemWeights(gs, "w.c"), BotLibOk);
		Harness().prints.clear();
	}
	// Puts an item entity at rest at x (on the floor) and lets the goal
	// code bind it.
	void Bind(int ent, int modelindex, float x)
	{
		BotEntityUpdate bue;
		memset(&bue, 0, sizeof(bue));
		bue.type = 2;
		bue.modelindex = modelindex;
		VectorSet(bue.origin, x, 0, 24);
		VectorCopy(bue.origin, bue.old_origin);
		VectorSet(bue.mins, -15, -15, -15);
		VectorSet(bue.maxs, 15, 15, 15);
		ASSERT_EQ(be->BotLibUpdateEntity(ent, &bue), BotLibOk);
	}
	void Frame()
	{
		ASSERT_EQ(be->BotLibStartFrame(float(++frames)), BotLibOk);
	}
	// The number of the goal the last choice pushed, 0 when none.
	int Top()
	{
		BotGoal g;
		return be->BotGetTopGoal(gs, &g) ? g.number : 0;
	}
	int TravelTime(const vec3_t from, float x)
	{
		vec3_t p = {x, 0, 25};
		return be->AAS_AreaTravelTimeToGoalArea(be->BotReachabilityArea(from, 0), from, be->AAS_PointAreaNum(p), kWalk);
	}
	int gs = 0;
	int inventory[256] = {};
};

} // namespace

TEST_F(GoalChoiceTest, TheNearerOfTwoEqualItemsWinsThenTheOther)
{
	// health (item 2) in the middle room, quad (item 1) in the far one
	Load(Entity("item_quad", "700 0 40") + Entity("item_health", "400 0 40"));
	Frame();
	Bind(5, 3, 400);
	Bind(6, 6, 700);
	be->BotUpdateEntityItems();
	const vec3_t origin = {50, 0, 24};
	ASSERT_LT(TravelTime(origin, 400), TravelTime(origin, 700));
	ASSERT_EQ(be->BotChooseLTGItem(gs, origin, inventory, kWalk), 1);
	EXPECT_EQ(Top(), 2);
	EXPECT_NEAR(be->BotAvoidGoalTime(gs, 2), 10.0f, 0.01f) << "respawn 5: at least 10";
	ASSERT_EQ(be->BotChooseLTGItem(gs, origin, inventory, kWalk), 1);
	EXPECT_EQ(Top(), 1);
	EXPECT_NEAR(be->BotAvoidGoalTime(gs, 1), 30.0f, 0.01f) << "no respawn time: 30";
	EXPECT_EQ(be->BotChooseLTGItem(gs, origin, inventory, kWalk), 0) << "both avoided";
	EXPECT_EQ(Printed(), "");
}

TEST_F(GoalChoiceTest, AnItemStillAvoidedWhenTheBotArrivesIsSkipped)
{
	Load(Entity("item_quad", "700 0 40") + Entity("item_health", "400 0 40"));
	Frame();
	Bind(5, 3, 400);
	Bind(6, 6, 700);
	be->BotUpdateEntityItems();
	const vec3_t origin = {50, 0, 24};
	float arrival = 0.009f * float(TravelTime(origin, 400));
	struct Case {
		float avoided;
		int chosen;
	} cases[] = {{arrival + 0.3f, 1}, {arrival - 0.3f, 2}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.avoided);
		be->BotResetAvoidGoals(gs);
		be->BotEmptyGoalStack(gs);
		be->BotSetAvoidGoalTime(gs, 2, c.avoided);
		ASSERT_EQ(be->BotChooseLTGItem(gs, origin, inventory, kWalk), 1);
		EXPECT_EQ(Top(), c.chosen);
	}
}

TEST_F(GoalChoiceTest, DroppedRoamAndUnboundItems)
{
	// Item 1 an unbound health, item 2 a roam spot of weight 0, item 3 one
	// of weight 2 and item 4 an armor bound to an entity, all in the middle
	// room (one travel time).
	Load(Entity("item_health", "450 0 40") + Entity("item_botroam", "350 0 40", "\"weight\" \"0\"\n") +
	     Entity("item_botroam", "300 0 40", "\"weight\" \"2\"\n") + Entity("item_armor", "400 0 40"));
	Frame();
	Bind(6, 4, 400);
	be->BotUpdateEntityItems();
	const vec3_t origin = {50, 0, 24};
	ASSERT_EQ(be->BotChooseLTGItem(gs, origin, inventory, kWalk), 1);
	BotGoal g;
	ASSERT_TRUE(be->BotGetTopGoal(gs, &g));
	// The armor comes first in the list (newest first) and would keep a tie:
	// the roam spot's weight counts double.
	EXPECT_EQ(g.number, 3);
	EXPECT_EQ(g.flags, 1 | 2) << "an item and a roam goal";
	ASSERT_EQ(be->BotChooseLTGItem(gs, origin, inventory, kWalk), 1);
	EXPECT_EQ(Top(), 4);
	EXPECT_EQ(be->BotChooseLTGItem(gs, origin, inventory, kWalk), 0)
		<< "neither the unbound health nor the roam spot of weight 0";

	// A dropped quad (no map item of its kind) beside the armor beats it.
	be->BotResetAvoidGoals(gs);
	be->BotEmptyGoalStack(gs);
	Frame();
	Bind(6, 4, 400);
	Bind(7, 6, 410);
	be->BotUpdateEntityItems();
	ASSERT_EQ(be->BotChooseLTGItem(gs, origin, inventory, kWalk), 1);
	ASSERT_TRUE(be->BotGetTopGoal(gs, &g));
	EXPECT_EQ(g.entitynum, 7);
	EXPECT_EQ(g.flags, 1 | 4) << "an item, dropped";
	EXPECT_NEAR(be->BotAvoidGoalTime(gs, g.number), 10.0f, 0.01f);
}

TEST_F(GoalChoiceTest, NoStartAreaChoosesNothingUnlessALastAreaIsKnown)
{
	Load(Entity("item_health", "400 0 40"));
	Frame();
	Bind(5, 3, 400);
	be->BotUpdateEntityItems();
	const vec3_t solid = {50, 0, -200}, origin = {50, 0, 24};
	EXPECT_EQ(be->BotChooseLTGItem(gs, solid, inventory, kWalk), 0);
	EXPECT_EQ(be->BotChooseNBGItem(gs, solid, inventory, kWalk, nullptr, 1000), 0);
	// Once a start area is known, a bot in solid routes from it.
	EXPECT_EQ(be->BotChooseNBGItem(gs, origin, inventory, kWalk, nullptr, 0), 0) << "a limit of 0 takes nothing";
	EXPECT_EQ(be->BotChooseLTGItem(gs, solid, inventory, kWalk), 1);
	EXPECT_EQ(Top(), 1);
}

TEST_F(GoalChoiceTest, TheNearbyChoicePassesOverItemsThatLeadAwayFromTheLongTermGoal)
{
	// quad (item 1) just inside the far room, health (item 2) in the near
	// room, the long-term goal in the near room too.
	Load(Entity("item_quad", "530 0 40") + Entity("item_health", "200 0 40"));
	Frame();
	Bind(5, 3, 200);
	Bind(6, 6, 530);
	be->BotUpdateEntityItems();
	const vec3_t origin = {500, 0, 24};
	ASSERT_LT(TravelTime(origin, 530), TravelTime(origin, 200)) << "the quad scores better";
	BotGoal ltg;
	memset(&ltg, 0, sizeof(ltg));
	VectorSet(ltg.origin, 100, 0, 25);
	ltg.areanum = be->AAS_PointAreaNum(ltg.origin);
	ASSERT_EQ(be->BotChooseNBGItem(gs, origin, inventory, kWalk, &ltg, 100000), 1);
	EXPECT_EQ(Top(), 2) << "from the quad the goal is farther than from here";
	// Without a long-term goal the better one is taken.
	be->BotResetAvoidGoals(gs);
	ASSERT_EQ(be->BotChooseNBGItem(gs, origin, inventory, kWalk, nullptr, 100000), 1);
	EXPECT_EQ(Top(), 1);
	// A limit below the health's travel time leaves nothing.
	be->BotResetAvoidGoals(gs);
	be->BotSetAvoidGoalTime(gs, 1, 20);
	EXPECT_EQ(be->BotChooseNBGItem(gs, origin, inventory, kWalk, nullptr, float(TravelTime(origin, 200))), 0);
}

namespace {

// A jump pad (trigger brush, inline model 1, reaching into the origin
// space of its area) that throws straight up, beside a water pool (x
// -256..0, water up to z 96).
nav_test::Scene PadAndPool()
{
	nav_test::Scene s;
	s.Brush(-320, -128, -16, 128, 128, 0, s.solid);
	s.Brush(-256, -64, 0, 0, 64, 96, s.water);
	const float lo[3] = {32, -32, 0}, hi[3] = {96, 32, 32};
	kvjw_tools::MapAddBox(s.map, lo, hi, s.solid, 1);
	s.Add(nav_test::Area(0, -64, 24, 128, 64, 64, AREACONTENTS_JUMPPAD));
	s.Add(nav_test::Area(0, -64, 64, 128, 64, 800, 0, 0));  // the open air above the pad
	s.Add(nav_test::Area(-256, -64, 24, 0, 64, 128, AREACONTENTS_WATER, AREA_GROUNDED | AREA_LIQUID));
	return s;
}

} // namespace

TEST_F(LevelItemTest, HangingItemsAreReachedFromJumpPadsOrWhereTheyHang)
{
	const std::string pad = "{\n\"classname\" \"trigger_push\"\n\"model\" \"*1\"\n\"target\" \"t\"\n}\n"
	                        "{\n\"targetname\" \"t\"\n\"origin\" \"64 0 424\"\n}\n";
	const std::string hanging = "\"spawnflags\" \"1\"\n";
	// Over the pad with nothing below; hanging in the pool; standing over
	// the pool; hanging just over the floor; hanging in the air beside the
	// pad, out of its throw (left out).
	LoadItems(pad + Entity("item_health", "64 0 300", hanging) + Entity("item_armor", "-100 0 50", hanging) +
	              Entity("item_quad", "-100 0 110", "") + Entity("item_health", "64 0 20", hanging) +
	              Entity("item_armor", "120 0 400", hanging),
		PadAndPool());
	// The first load computed the jump pad's reachability after the items
	// were made; the second reads it from the written file.
	Harness().prints.clear();
	ASSERT_EQ(be->BotLibLoadMap("navscene"), BotLibOk);
	Complete();
	EXPECT_NE(Printed().find("found 4 level items\n"), std::string::npos) << Printed();
	EXPECT_EQ(Chain("Armor").size(), 1u);
	BotGoal g;
	ASSERT_EQ(be->BotGetLevelItemGoal(-1, "Armor", &g), 2) << Printed();
	EXPECT_EQ(g.areanum, 3) << "in water: no jump pad needed";
	ASSERT_EQ(be->BotGetLevelItemGoal(-1, "Quad", &g), 3);
	EXPECT_EQ(g.areanum, 3) << "a standing item drops into the pool";
	std::vector<int> health = Chain("Health");
	ASSERT_EQ(health.size(), 2u) << Printed();
	ASSERT_EQ(be->BotGetLevelItemGoal(-1, "Health", &g), health[0]);
	EXPECT_EQ(g.areanum, 1) << "floor within 32 below: reached on foot";
	EXPECT_LT(g.origin[2], 30.0f) << "the goal is where a bot stands";
	ASSERT_EQ(be->BotGetLevelItemGoal(health[0], "Health", &g), health[1]);
	EXPECT_EQ(g.areanum, 1) << "the pad's area";
	EXPECT_FLOAT_EQ(g.origin[2], 300) << "the goal is the item itself, up in the air";
}
