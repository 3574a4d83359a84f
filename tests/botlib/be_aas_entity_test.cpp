// Entities mirrored into the areas: when an update relinks (counted in tree
// walks), the frame protocol that unlinks entities no longer reported, the
// world entity, the queries and their bounds, and links after a reload.
#include <gtest/gtest.h>

#include <cstring>

#include "nav_scene.h"

using namespace nav_test;
using namespace botlib_harness;

namespace {

class EntityTest : public NavTest {
protected:
	static BotEntityUpdate BoxAt(float x, float y, float z)
	{
		BotEntityUpdate u{};
		u.solid = 2;
		u.type = 1;
		VectorSet(u.origin, x, y, z);
		VectorSet(u.mins, -15, -15, -24);
		VectorSet(u.maxs, 15, 15, 32);
		return u;
	}
	// The areas whose lists hold the entity.
	static std::vector<int> AreasOf(int entnum)
	{
		std::vector<int> areas;
		for (int a = 1; a < aasworld.numareas; a++)
			for (AasLink *l = aasworld.arealinkedentities[a]; l; l = l->next_ent)
				if (l->entnum == entnum)
					areas.push_back(a);
		return areas;
	}
	void Frame() { ASSERT_EQ(be->BotLibStartFrame(float(++frames)), BotLibOk); }
};

TEST_F(EntityTest, UpdatesRelinkOnlyWhatMoved)
{
	LoadScene(RoomScene(), false);
	Frame();  // frame count 1: every update relinks
	BotEntityUpdate u = BoxAt(100, 0, 24);
	int walks = aaslinkwalks;
	ASSERT_EQ(be->BotLibUpdateEntity(3, &u), BotLibOk);
	EXPECT_EQ(aaslinkwalks, walks + 1);
	EXPECT_EQ(AreasOf(3), std::vector<int>{ROOM});
	Frame();
	struct Step {
		const char *what;
		void (*change)(BotEntityUpdate &);
		int walks;
	};
	const Step steps[] = {
		{"the same update again", [](BotEntityUpdate &) {}, 0},
		{"a box that only turns", [](BotEntityUpdate &e) { e.angles[1] = 90; }, 0},
		{"a box that grows", [](BotEntityUpdate &e) { e.maxs[2] = 40; }, 1},
		{"a move", [](BotEntityUpdate &e) { e.origin[0] = 120; }, 1},
		{"a move next to the water", [](BotEntityUpdate &e) { e.origin[0] = 5; }, 1},
	};
	for (const Step &s : steps) {
		SCOPED_TRACE(s.what);
		s.change(u);
		walks = aaslinkwalks;
		ASSERT_EQ(be->BotLibUpdateEntity(3, &u), BotLibOk);
		EXPECT_EQ(aaslinkwalks, walks + s.walks);
	}
	EXPECT_EQ(aasworld.entities[3].i.angles[1], 90.0f);
	EXPECT_EQ(aasworld.entities[3].i.maxs[2], 40.0f);
	// the box grown by the standing box reaches over x = 0 into the water
	std::vector<int> areas = AreasOf(3);
	std::sort(areas.begin(), areas.end());
	EXPECT_EQ(areas, (std::vector<int>{ROOM, WATER}));
	EXPECT_EQ(aasworld.entities[3].i.lastvisorigin[0], 120.0f);

	// an entity of another solid that moves: its old box at the new origin
	BotEntityUpdate other = BoxAt(150, 0, 24);
	other.solid = 0;
	walks = aaslinkwalks;
	ASSERT_EQ(be->BotLibUpdateEntity(4, &other), BotLibOk);
	EXPECT_EQ(aaslinkwalks, walks + 1);
	EXPECT_EQ(aasworld.entities[4].i.mins[0], 0.0f) << "its bounds stay as they were";
	EXPECT_EQ(AreasOf(4), std::vector<int>{ROOM});
}

TEST_F(EntityTest, ABrushModelThatTurnsIsMeasuredAgainAndRelinked)
{
	Scene s = RoomScene();
	const float lo[3] = {100, -20, 0}, hi[3] = {140, 20, 40};
	kvjw_tools::MapAddBox(s.map, lo, hi, s.solid, 1);
	LoadScene(s, false);
	Frame();
	BotEntityUpdate u{};
	u.solid = 3;
	u.modelindex = 1;
	ASSERT_EQ(be->BotLibUpdateEntity(7, &u), BotLibOk);
	EXPECT_EQ(aasworld.entities[7].i.mins[0], 99.0f) << "the engine's bounds of the model, a unit wider";
	Frame();
	int walks = aaslinkwalks;
	ASSERT_EQ(be->BotLibUpdateEntity(7, &u), BotLibOk);
	EXPECT_EQ(aaslinkwalks, walks);
	u.angles[1] = 45;
	ASSERT_EQ(be->BotLibUpdateEntity(7, &u), BotLibOk);
	EXPECT_EQ(aaslinkwalks, walks + 1);
	EXPECT_EQ(aasworld.entities[7].i.angles[1], 45.0f);
}

TEST_F(EntityTest, EntitiesNoLongerReportedAreUnlinkedAFrameLater)
{
	LoadScene(RoomScene(), false);
	Frame();
	BotEntityUpdate u = BoxAt(100, 0, 24);
	ASSERT_EQ(be->BotLibUpdateEntity(3, &u), BotLibOk);
	int free = numaaslinks;
	// not reported in the next frame: still linked until the frame after
	Frame();
	EXPECT_EQ(AreasOf(3), std::vector<int>{ROOM});
	EXPECT_EQ(aasworld.entities[3].i.valid, 0);
	Frame();
	EXPECT_TRUE(AreasOf(3).empty());
	EXPECT_LT(free, numaaslinks);
	// reported again where it stood: linked again
	ASSERT_EQ(be->BotLibUpdateEntity(3, &u), BotLibOk);
	EXPECT_EQ(AreasOf(3), std::vector<int>{ROOM});
	// a null update unlinks at once
	ASSERT_EQ(be->BotLibUpdateEntity(3, nullptr), BotLibOk);
	EXPECT_TRUE(AreasOf(3).empty());
}

// The world's entity number needs a table that reaches it.
TEST_F(EntityTest, TheWorldEntityIsStoredButNeverLinked)
{
	Set("maxentities", "1024");
	LoadScene(RoomScene(), false);
	Frame();
	BotEntityUpdate u = BoxAt(100, 0, 24);
	int walks = aaslinkwalks;
	ASSERT_EQ(be->BotLibUpdateEntity(AAS_WORLD_ENTITY, &u), BotLibOk);
	EXPECT_EQ(aaslinkwalks, walks);
	EXPECT_EQ(aasworld.entities[AAS_WORLD_ENTITY].i.valid, 1);
	EXPECT_EQ(aasworld.entities[AAS_WORLD_ENTITY].i.origin[0], 100.0f);
	EXPECT_TRUE(AreasOf(AAS_WORLD_ENTITY).empty());
}

// A restart of the same map drops every link; an entity that stands still
// must be linked again by its first update, or traces pass through it.
TEST_F(EntityTest, AStandingEntityIsLinkedAgainAfterAReload)
{
	LoadScene(RoomScene(), false);
	Frame();
	BotEntityUpdate u = BoxAt(100, 0, 24);
	ASSERT_EQ(be->BotLibUpdateEntity(3, &u), BotLibOk);
	Frame();
	ASSERT_EQ(be->BotLibLoadMap("navscene"), BotLibOk);
	EXPECT_TRUE(AreasOf(3).empty());
	Frame();
	ASSERT_EQ(be->BotLibUpdateEntity(3, &u), BotLibOk);
	EXPECT_EQ(AreasOf(3), std::vector<int>{ROOM});
	int walks = aaslinkwalks;
	ASSERT_EQ(be->BotLibUpdateEntity(3, &u), BotLibOk);
	EXPECT_EQ(aaslinkwalks, walks) << "only the first update after the load";
	// a trace that may hit entities meets it
	BotTraceResult hit{};
	hit.fraction = 0.5f;
	VectorSet(hit.endpos, 85, 0, 64);
	hit.ent = 3;
	Harness().traceResult = hit;
	const vec3_t a = {10, 0, 64}, b = {250, 0, 64};
	EXPECT_EQ(AAS_TraceClientBBox(a, b, PRESENCE_NORMAL, 0).ent, 3);
}

TEST_F(EntityTest, QueriesAndTheirBounds)
{
	LoadScene(RoomScene(), false);
	// loaded, not initialised: the info is refused
	AasEntityInfo info;
	memset(&info, 0xff, sizeof(info));
	be->AAS_EntityInfo(2, &info);
	EXPECT_EQ(info.valid, 0);
	EXPECT_EQ(info.number, 0);
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "AAS_EntityInfo: aasworld not initialized\n");
	Complete();
	BotEntityUpdate a = BoxAt(20, 0, 24), b = BoxAt(139.5f, 0, 300), c = BoxAt(140, 0, 24);
	a.modelindex = b.modelindex = c.modelindex = 9;
	b.type = 4;
	ASSERT_EQ(be->BotLibUpdateEntity(2, &a), BotLibOk);
	ASSERT_EQ(be->BotLibUpdateEntity(5, &b), BotLibOk);
	ASSERT_EQ(be->BotLibUpdateEntity(6, &c), BotLibOk);
	be->AAS_EntityInfo(5, &info);
	EXPECT_EQ(info.valid, 1);
	EXPECT_EQ(info.number, 5);
	EXPECT_EQ(info.origin[2], 300.0f);
	EXPECT_EQ(info.ltime, float(frames));
	Harness().prints.clear();
	struct Case {
		int entnum;
		const char *message;
	};
	const Case bad[] = {{-1, "AAS_EntityInfo: entnum -1 out of range\n"}, {64, "AAS_EntityInfo: entnum 64 out of range\n"}};
	for (const Case &c : bad) {
		Harness().prints.clear();
		be->AAS_EntityInfo(c.entnum, &info);
		EXPECT_EQ(info.valid, 0);
		EXPECT_EQ(PrintedOfType(BotPrintFatal), c.message);
	}
	Harness().prints.clear();
	vec3_t origin = {1, 1, 1};
	AAS_EntityOrigin(64, origin);
	EXPECT_EQ(origin[0], 0.0f);
	EXPECT_EQ(AAS_EntityModelindex(-2), 0);
	EXPECT_EQ(AAS_EntityType(64), 0);
	EXPECT_EQ(AAS_EntityModelNum(64), 0);
	EXPECT_EQ(PrintedOfType(BotPrintFatal),
		"AAS_EntityOrigin: entnum 64 out of range\nAAS_EntityModelindex: entnum -2 out of range\n"
		"AAS_EntityType: entnum 64 out of range\nAAS_EntityModelNum: entnum 64 out of range\n");
	EXPECT_EQ(AAS_EntityType(5), 4);
	EXPECT_EQ(AAS_EntityModelNum(2), 9);

	// next valid entity
	struct Next {
		int from, next;
	};
	const Next next[] = {{-5, 2}, {0, 2}, {2, 5}, {5, 6}, {6, 0}, {63, 0}};
	for (const Next &n : next)
		EXPECT_EQ(AAS_NextEntity(n.from), n.next) << n.from;
	// nearest: 39.5 truncates to 39 and counts, whatever the height; 40 does not
	struct Near {
		vec3_t origin;
		int entity;
	};
	const Near nearest[] = {{{100, 0, 24}, 5}, {{100.5f, 0, 24}, 6}, {{180.5f, 0, 24}, 0}, {{20, 30, -900}, 2}};
	for (const Near &n : nearest)
		EXPECT_EQ(AAS_NearestEntity(n.origin, 9), n.entity) << n.origin[0];
	EXPECT_EQ(AAS_NearestEntity(nearest[0].origin, 8), 0);
	vec3_t mover;
	EXPECT_EQ(AAS_OriginOfMoverWithModelNum(9, mover), 1);
	EXPECT_EQ(mover[2], 300.0f);
	EXPECT_EQ(AAS_OriginOfMoverWithModelNum(8, mover), 0);
	BspEntityData data;
	AAS_EntityBSPData(2, &data);
	EXPECT_EQ(data.absmins[0], 5.0f);
	EXPECT_EQ(data.modelnum, 8);
	EXPECT_EQ(AAS_BestReachableEntityArea(6), ROOM);
}

TEST_F(EntityTest, UpdatesBeforeAnAreaFileAreRefused)
{
	ASSERT_EQ(be->BotLibSetup(), BotLibOk);
	Harness().prints.clear();
	BotEntityUpdate u = BoxAt(0, 0, 0);
	EXPECT_EQ(be->BotLibUpdateEntity(1, &u), BotLibNoAreaFile);
	EXPECT_EQ(Printed(), "AAS_UpdateEntity: not loaded\n");
	EXPECT_EQ(aasworld.entities[1].i.valid, 0);
}

} // namespace
