// Checks of the collision model's fixed records, its console variables, the
// box hull the loader sets up and the area and bounds queries at the edges
// of their contracts.
#include <cstddef>
#include <cstring>

#include "collision/cm_fixture.h"

using namespace cm_test;

// TraceResult and ClipPlane are filled in game-module memory and handed to
// the bot library: every field has its fixed place.
TEST(CollisionLayout, TraceResultAndClipPlaneOffsets)
{
	EXPECT_EQ(offsetof(TraceResult, allsolid), 0u);
	EXPECT_EQ(offsetof(TraceResult, startsolid), 4u);
	EXPECT_EQ(offsetof(TraceResult, fraction), 8u);
	EXPECT_EQ(offsetof(TraceResult, endpos), 12u);
	EXPECT_EQ(offsetof(TraceResult, plane), 24u);
	EXPECT_EQ(offsetof(TraceResult, surfaceFlags), 44u);
	EXPECT_EQ(offsetof(TraceResult, contents), 48u);
	EXPECT_EQ(offsetof(TraceResult, entityNum), 52u);
	EXPECT_EQ(offsetof(ClipPlane, normal), 0u);
	EXPECT_EQ(offsetof(ClipPlane, dist), 12u);
	EXPECT_EQ(offsetof(ClipPlane, type), 16u);
	EXPECT_EQ(offsetof(ClipPlane, signbits), 17u);
}

TEST_F(CollisionTest, LoadRegistersTheConsoleVariables)
{
	Load(SlabMap());
	struct {
		const char *name;
		const char *value;
		int flags;
	} const vars[] = {
		{"cm_noAreas", "0", CVAR_CHEAT},
		{"cm_noCurves", "0", CVAR_CHEAT},
		{"cm_playerCurveClip", "1", CVAR_ARCHIVE | CVAR_CHEAT},
	};
	for (const auto &v : vars) {
		// a second registration hands back the record the load made
		ConsoleVariable *c = Cvar_Get(v.name, "", 0);
		EXPECT_STREQ(c->resetString, v.value) << v.name;
		EXPECT_EQ(Cvar_Flags(v.name) & (CVAR_CHEAT | CVAR_ARCHIVE), v.flags) << v.name;
	}
}

// The twelve box planes and the box brush behind the map's own records.
TEST_F(CollisionTest, BoxHullPlanesSidesAndLeaf)
{
	Load(RoomMap());
	const vec3_t mins = {-3, -5, -7}, maxs = {11, 13, 17};
	ASSERT_EQ(CM_TempBoxModel(mins, maxs, 0), 255);

	const ClipPlane *planes = cm.planes + cm.numPlanes;
	struct {
		int axis;
		float sign;
		int type;
		float dist;
	} const table[12] = {
		{0, 1, 0, 11}, {0, -1, 3, -11}, {0, 1, 0, -3}, {0, -1, 3, 3},
		{1, 1, 1, 13}, {1, -1, 4, -13}, {1, 1, 1, -5}, {1, -1, 4, 5},
		{2, 1, 2, 17}, {2, -1, 5, -17}, {2, 1, 2, -7}, {2, -1, 5, 7},
	};
	for (int i = 0; i < 12; i++) {
		SCOPED_TRACE(i);
		for (int j = 0; j < 3; j++)
			EXPECT_EQ(planes[i].normal[j], j == table[i].axis ? table[i].sign : 0.0f);
		EXPECT_EQ(planes[i].type, table[i].type);
		EXPECT_EQ(planes[i].signbits, table[i].sign < 0 ? 1 << table[i].axis : 0);
		EXPECT_EQ(planes[i].dist, table[i].dist);
	}

	const ClipBrush &box = cm.brushes[cm.numBrushes];
	EXPECT_EQ(box.numsides, 6);
	EXPECT_EQ(box.contents, CONTENTS_BODY);
	EXPECT_EQ(box.sides, cm.brushsides + cm.numBrushSides);
	const int sidePlanes[6] = {0, 3, 4, 7, 8, 11};
	for (int i = 0; i < 6; i++) {
		EXPECT_EQ(box.sides[i].plane, planes + sidePlanes[i]) << i;
		EXPECT_EQ(box.sides[i].surfaceFlags, 0) << i;
	}
	for (int j = 0; j < 3; j++) {
		EXPECT_EQ(box.bounds[0][j], mins[j]);
		EXPECT_EQ(box.bounds[1][j], maxs[j]);
	}

	ClipModel *model = CM_ClipHandleToModel(255);
	EXPECT_EQ(model->leaf.numLeafBrushes, 1);
	EXPECT_EQ(model->leaf.firstLeafBrush, cm.numLeafBrushes);
	EXPECT_EQ(cm.leafbrushes[cm.numLeafBrushes], cm.numBrushes);
	// taken unchanged, without the spread of loaded models
	EXPECT_EQ(model->mins[0], -3);
	EXPECT_EQ(model->maxs[2], 17);
}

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

// Every lump whose length is not a whole number of its records is refused
// with the loader's common text (shaders and models have their own).
TEST_F(CollisionTest, FunnyLumpSizesOfTheOtherLumps)
{
	Load(RoomMap());
	struct {
		int lump;
		int recordSize;
	} const lumps[] = {
		{LUMP_LEAFBRUSHES, 4}, {LUMP_LEAFSURFACES, 4}, {LUMP_PLANES, 16}, {LUMP_BRUSHSIDES, 8},
		{LUMP_BRUSHES, 12}, {LUMP_NODES, 36}, {LUMP_DRAWVERTS, 44},
	};
	const std::vector<uint8_t> good = file;
	for (const auto &l : lumps) {
		SCOPED_TRACE(l.lump);
		std::vector<uint8_t> bad = good;
		// one record and a bit: the offset stays inside the file
		PutLE32At(bad, 12 + 8 * size_t(l.lump), l.recordSize + 1);
		EXPECT_EQ(LoadBuffer(bad), "MOD_LoadBmodel: funny lump size");
		EXPECT_EQ(cm.numNodes, 0);
	}
}
