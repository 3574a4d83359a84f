// Leaf, cluster, visibility and area queries and point contents against the
// hand-worked room map and the nine-slab map.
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
