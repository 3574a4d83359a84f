// Leaf, cluster, visibility and area queries and point contents against the
// hand-worked room map and the nine-slab map; the area and bounds queries at
// the edges of their contracts, the box brush list and the temporary capsule.
#include <cstring>

#include "collision/cm_fixture.h"

using namespace cm_test;

namespace {

struct ContentsCase {
	const char *name;
	float p[3];
	int model;
	int contents;
};

const ContentsCase kContents[] = {
	{"EmptyRoom", {50, 50, 50}, 0, 0},
	{"Pillar", {110, 120, 50}, 0, CONTENTS_SOLID},
	{"PillarFace", {96, 120, 50}, 0, CONTENTS_SOLID},
	{"JustOffThePillar", {95.9f, 120, 50}, 0, 0},  // passes the widened bounds, decided by the side
	{"FarOffThePillar", {95.8f, 120, 50}, 0, 0},
	{"WestWall", {-8, 100, 100}, 0, CONTENTS_SOLID},
	{"Pool", {400, 50, 30}, 0, CONTENTS_WATER},
	{"Doorway", {256, 128, 64}, 0, 0},
	{"DoorModel", {256, 128, 64}, 1, CONTENTS_SOLID},
	{"AboveTheDoorModel", {256, 128, 140}, 1, 0},
	{"UnderTheRamp", {480, 200, 10}, 0, CONTENTS_SOLID},
	{"AboveTheRamp", {410, 200, 50}, 0, 0},
	{"InTheRampsBoundsOnly", {401, 200, 60}, 0, 0},
};

class PointContents : public CollisionTest, public ::testing::WithParamInterface<ContentsCase> {};

} // namespace

TEST_P(PointContents, RoomMap)
{
	Load(RoomMap());
	EXPECT_EQ(CM_PointContents(GetParam().p, GetParam().model), GetParam().contents);
}

INSTANTIATE_TEST_SUITE_P(Room, PointContents, ::testing::ValuesIn(kContents),
	[](const ::testing::TestParamInfo<ContentsCase> &info) { return std::string(info.param.name); });

TEST_F(CollisionTest, TransformedPointContentsMovesAndTurnsThePoint)
{
	Load(RoomMap());
	const vec3_t none = {0, 0, 0}, up = {0, 0, 128}, yaw90 = {0, 90, 0};
	const vec3_t low = {256, 128, 64}, high = {256, 128, 200};
	// the door raised by 128
	EXPECT_EQ(CM_TransformedPointContents(low, 1, up, none), 0);
	EXPECT_EQ(CM_TransformedPointContents(high, 1, up, none), CONTENTS_SOLID);
	// the crate (32 along x, 64 along y) at (100, 50, 0), turned by 90 degrees
	const vec3_t crate = {100, 50, 0}, p = {130, 50, 10}, q = {100, 80, 10};
	EXPECT_EQ(CM_TransformedPointContents(p, 2, crate, none), 0);
	EXPECT_EQ(CM_TransformedPointContents(p, 2, crate, yaw90), CONTENTS_SOLID);
	EXPECT_EQ(CM_TransformedPointContents(q, 2, crate, none), CONTENTS_SOLID);
	EXPECT_EQ(CM_TransformedPointContents(q, 2, crate, yaw90), 0);
	// the temporary box is never turned
	const vec3_t mins = {-16, -32, 0}, maxs = {16, 32, 32};
	CM_TempBoxModel(mins, maxs, 0);
	EXPECT_EQ(CM_TransformedPointContents(p, 255, crate, yaw90), 0);
	EXPECT_EQ(CM_TransformedPointContents(q, 255, crate, yaw90), CONTENTS_BODY);
}

TEST_F(CollisionTest, LeafsClustersAndVisibility)
{
	Load(RoomMap());
	const vec3_t a = {50, 50, 50}, b = {400, 200, 100};
	int la = CM_PointLeafnum(a), lb = CM_PointLeafnum(b);
	EXPECT_EQ(CM_LeafCluster(la), 0);
	EXPECT_EQ(CM_LeafArea(la), 0);
	EXPECT_EQ(CM_LeafCluster(lb), 1);
	EXPECT_EQ(CM_LeafArea(lb), 1);
	// a point on the splitting plane (x 256) goes to the front child
	const vec3_t onPlane = {256, 128, 64};
	EXPECT_EQ(CM_LeafCluster(CM_PointLeafnum(onPlane)), 1);
	EXPECT_EQ(CM_ClusterPVS(0)[0], 0x3);
	EXPECT_EQ(CM_ClusterPVS(1)[0], 0x2);
	EXPECT_EQ(CM_ClusterPVS(-1), CM_ClusterPVS(0));
	EXPECT_EQ(CM_ClusterPVS(2), CM_ClusterPVS(0));
	EXPECT_EQ(CM_NumClusters(), 2);

	int n = cm.numLeafs;
	EXPECT_EQ(DropMessage([n] { CM_LeafCluster(n); }), "CM_LeafCluster: bad number");
	Load(RoomMap());
	EXPECT_EQ(DropMessage([] { CM_LeafArea(-1); }), "CM_LeafArea: bad number");
}

TEST_F(CollisionTest, PointLeafCountsLookups)
{
	Load(RoomMap());
	int before = c_pointcontents;
	const vec3_t a = {50, 50, 50};
	CM_PointLeafnum(a);
	CM_PointContents(a, 0);
	CM_PointContents(a, 1);  // a model's own leaf needs no lookup
	EXPECT_EQ(c_pointcontents - before, 2);
}

TEST_F(CollisionTest, BoxLeafsFillTheListFrontFirstAndKeepTheLastLeaf)
{
	Load(SlabMap());
	int slab[9];
	for (int i = 0; i < 9; i++) {
		const vec3_t p = {float(64 * i + 32), 32, 32};
		slab[i] = CM_PointLeafnum(p);
		ASSERT_EQ(CM_LeafArea(slab[i]), i);
	}
	// a box over slabs 2 .. 6: the front (+x) sides are walked first
	const vec3_t mins = {160, 10, 10}, maxs = {416, 20, 20};
	int list[8], last = -1;
	int checkcount = cm.checkcount;
	EXPECT_EQ(CM_BoxLeafnums(mins, maxs, list, 8, &last), 5);
	EXPECT_EQ(cm.checkcount, checkcount + 1);
	const int expected[5] = {slab[6], slab[5], slab[4], slab[3], slab[2]};
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(list[i], expected[i]);
	EXPECT_EQ(last, slab[2]);
	// with room for two the rest still name the last leaf
	EXPECT_EQ(CM_BoxLeafnums(mins, maxs, list, 2, &last), 2);
	EXPECT_EQ(list[0], slab[6]);
	EXPECT_EQ(list[1], slab[5]);
	EXPECT_EQ(last, slab[2]);
}

TEST_F(CollisionTest, BoxBrushesListsEachOverlappingBrushOnce)
{
	Load(RoomMap());
	ClipBrush *list[32];
	// a box around the pillar's foot: the pillar and the floor
	const vec3_t mins = {90, 110, -4}, maxs = {100, 120, 4};
	int n = CM_BoxBrushes(mins, maxs, list, 32);
	ASSERT_EQ(n, 2);
	EXPECT_EQ(list[0]->bounds[0][0] == 96 || list[1]->bounds[0][0] == 96, true);
	EXPECT_EQ(CM_BoxBrushes(mins, maxs, list, 1), 1);
}

TEST_F(CollisionTest, AreaPortalsCountReferences)
{
	Load(SlabMap());
	EXPECT_EQ(cm.numAreas, 9);
	for (int i = 0; i < 9; i++)
		EXPECT_EQ(cm.areas[i].floodnum, i + 1);
	EXPECT_EQ(CM_AreasConnected(3, 5), 0);
	CM_AdjustAreaPortalState(3, 5, 1);
	CM_AdjustAreaPortalState(3, 5, 1);
	CM_AdjustAreaPortalState(3, 5, 0);
	EXPECT_EQ(CM_AreasConnected(3, 5), 1);
	EXPECT_EQ(CM_AreasConnected(5, 3), 1);
	EXPECT_EQ(CM_AreasConnected(3, 4), 0);
	// joined through a third area
	CM_AdjustAreaPortalState(5, 8, 1);
	EXPECT_EQ(CM_AreasConnected(3, 8), 1);
	byte bits[32] = {};
	EXPECT_EQ(CM_WriteAreaBits(bits, 3), 2);
	EXPECT_EQ(bits[0], 0x28);  // areas 3 and 5
	EXPECT_EQ(bits[1], 0x01);  // area 8
	CM_AdjustAreaPortalState(5, 8, 0);
	CM_AdjustAreaPortalState(3, 5, 0);
	EXPECT_EQ(CM_AreasConnected(3, 5), 0);
	// areas outside the map
	EXPECT_EQ(CM_AreasConnected(-1, 4), 0);
	CM_AdjustAreaPortalState(-1, 4, 1);  // ignored
	memset(bits, 0, sizeof(bits));
	EXPECT_EQ(CM_WriteAreaBits(bits, -1), 2);
	EXPECT_EQ(bits[0], 0xff);
	EXPECT_EQ(bits[1], 0xff);
	EXPECT_EQ(bits[2], 0);
	EXPECT_EQ(DropMessage([] { CM_AreasConnected(2, 9); }), "area >= cm.numAreas");
	Load(SlabMap());
	EXPECT_EQ(DropMessage([] { CM_AdjustAreaPortalState(2, 9, 1); }), "CM_ChangeAreaPortalState: bad area number");
	Load(SlabMap());
	CM_AdjustAreaPortalState(3, 5, 1);
	CM_AdjustAreaPortalState(3, 5, 0);
	EXPECT_EQ(DropMessage([] { CM_AdjustAreaPortalState(3, 5, 0); }),
		"CM_AdjustAreaPortalState: negative reference count");
}

TEST_F(CollisionTest, RoomDoorwayPortal)
{
	Load(RoomMap());
	EXPECT_EQ(CM_AreasConnected(0, 1), 0);
	CM_AdjustAreaPortalState(0, 1, 1);  // the door opens
	EXPECT_EQ(CM_AreasConnected(0, 1), 1);
	byte bits[32] = {};
	EXPECT_EQ(CM_WriteAreaBits(bits, 1), 1);
	EXPECT_EQ(bits[0], 0x3);
	// an area outside the map sets nothing
	memset(bits, 0, sizeof(bits));
	EXPECT_EQ(CM_WriteAreaBits(bits, 7), 1);
	EXPECT_EQ(bits[0], 0);
}

TEST_F(CollisionTest, MapsWithoutAreas)
{
	MapDesc m = SlabMap();
	for (auto &r : m.regions)
		r.area = r.cluster = -1;
	Load(m);
	EXPECT_EQ(cm.numAreas, 0);
	EXPECT_EQ(cm.numClusters, 0);
	byte bits[4] = {};
	EXPECT_EQ(CM_WriteAreaBits(bits, -1), 0);
	EXPECT_EQ(CM_AreasConnected(-1, -1), 0);
}

// ---- area and bounds queries at the edges of their contracts -------------------

TEST_F(CollisionTest, NoAreasJoinsEverything)
{
	Load(SlabMap());
	Cvar_Set("cm_noAreas", "1");
	EXPECT_EQ(CM_AreasConnected(-1, 4), 1);
	EXPECT_EQ(CM_AreasConnected(0, 8), 1);
	byte bits[4] = {};
	EXPECT_EQ(CM_WriteAreaBits(bits, 3), 2);
	EXPECT_EQ(bits[0], 0xff);
	EXPECT_EQ(bits[1], 0xff);
	EXPECT_EQ(bits[2], 0);
	Cvar_Set("cm_noAreas", "0");
	EXPECT_EQ(CM_AreasConnected(-1, 4), 0);
	EXPECT_EQ(CM_AreasConnected(0, 8), 0);
}

TEST_F(CollisionTest, PortalOfAnAreaWithItselfMovesOneCountByTwo)
{
	Load(SlabMap());
	CM_AdjustAreaPortalState(4, 4, 1);
	EXPECT_EQ(cm.areaPortals[4 * 9 + 4], 2);
	EXPECT_EQ(CM_AreasConnected(4, 3), 0);
	CM_AdjustAreaPortalState(4, 4, 0);
	EXPECT_EQ(cm.areaPortals[4 * 9 + 4], 0);
	// every re-flood moves the stamp on; numbers stay in index order
	int stamp = cm.floodvalid;
	CM_FloodAreaConnections();
	EXPECT_EQ(cm.floodvalid, stamp + 1);
	for (int i = 0; i < 9; i++)
		EXPECT_EQ(cm.areas[i].floodnum, i + 1);
}

TEST(CollisionBounds, EpsilonOfTheBoundsTests)
{
	const vec3_t mins = {0, 0, 0}, maxs = {10, 10, 10};
	struct {
		float lo, hi;
		int touching;
	} const boxes[] = {
		{10.125f, 20, 1},  // within 0.125 above the upper bound
		{10.13f, 20, 0},
		{-20, -0.125f, 1},
		{-20, -0.13f, 0},
		{2, 3, 1},
	};
	for (const auto &b : boxes) {
		const vec3_t mins2 = {b.lo, 0, 0}, maxs2 = {b.hi, 10, 10};
		EXPECT_EQ(CM_BoundsIntersect(mins, maxs, mins2, maxs2), b.touching) << b.lo << " " << b.hi;
	}
	struct {
		float x;
		int inside;
	} const points[] = {{10.125f, 1}, {10.13f, 0}, {-0.125f, 1}, {-0.13f, 0}, {5, 1}};
	for (const auto &p : points) {
		const vec3_t point = {p.x, 5, 5};
		EXPECT_EQ(CM_BoundsIntersectPoint(mins, maxs, point), p.inside) << p.x;
	}
}

TEST_F(CollisionTest, BoxBrushesNeedAStrictOverlap)
{
	Load(RoomMap());
	ClipBrush *list[8];
	// the pillar runs from x 96; a box ending exactly there only touches it
	const vec3_t mins = {90, 120, 50}, maxs = {96, 125, 60};
	EXPECT_EQ(CM_BoxBrushes(mins, maxs, list, 8), 0);
	const vec3_t maxs2 = {96.5f, 125, 60};
	ASSERT_EQ(CM_BoxBrushes(mins, maxs2, list, 8), 1);
	EXPECT_EQ(list[0]->bounds[0][0], 96);
}

// The capsule handle answers for the capsule of the last capsule request,
// not for the box planes of the last box request.
TEST_F(CollisionTest, PointContentsOfTheTemporaryCapsule)
{
	Load(RoomMap());
	const vec3_t boxMins = {100, 100, 100}, boxMaxs = {110, 110, 110};
	CM_TempBoxModel(boxMins, boxMaxs, 0);
	// radius 8, sphere centres at z -32 and 32 around (0, 0, 0)
	const vec3_t mins = {-8, -8, -40}, maxs = {8, 8, 40};
	ASSERT_EQ(CM_TempBoxModel(mins, maxs, 1), 254);
	struct {
		float p[3];
		int contents;
	} const points[] = {
		{{0, 0, 0}, CONTENTS_BODY},
		{{8, 0, 0}, CONTENTS_BODY},      // on the cylinder
		{{0, 0, 40}, CONTENTS_BODY},     // the top of the upper sphere
		{{0, 0, -40}, CONTENTS_BODY},
		{{8.1f, 0, 0}, 0},
		{{7, 7, 0}, 0},                  // inside the bounds, outside the round
		{{6, 0, 38}, 0},                 // a corner of the bounds above the sphere
		{{105, 105, 105}, 0},            // in the last box
	};
	for (const auto &c : points) {
		SCOPED_TRACE(testing::Message() << c.p[0] << " " << c.p[1] << " " << c.p[2]);
		EXPECT_EQ(CM_PointContents(c.p, 254), c.contents);
	}
	// the box handle still answers for the box
	const vec3_t inBox = {105, 105, 105};
	EXPECT_EQ(CM_PointContents(inBox, 255), CONTENTS_BODY);

	// turned like an inline model: rolled by 90 degrees the capsule lies
	// along y; the box is never turned
	const vec3_t origin = {0, 0, 0}, roll90 = {0, 0, 90}, none = {0, 0, 0};
	const vec3_t side = {0, 20, 0};
	EXPECT_EQ(CM_TransformedPointContents(side, 254, origin, none), 0);
	EXPECT_EQ(CM_TransformedPointContents(side, 254, origin, roll90), CONTENTS_BODY);
	CM_TempBoxModel(mins, maxs, 0);
	EXPECT_EQ(CM_TransformedPointContents(side, 255, origin, roll90), 0);
}
