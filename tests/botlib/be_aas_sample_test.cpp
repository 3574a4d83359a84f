// Area sampling over a built scene: point areas on and off splitting planes,
// segments through the areas, box traces and where they stop, the link heap
// and box areas, the face tests; and the records that cross to modules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "nav_scene.h"

using namespace nav_test;
using namespace botlib_harness;

namespace {

class SampleTest : public NavTest {};

TEST(AasRecords, LayoutsThatCrossToModulesStayPut)
{
	struct Field {
		const char *name;
		size_t offset, want;
	};
#define AT(record, field, want) {#record "." #field, offsetof(record, field), want}
	const Field fields[] = {
		AT(AasTraceResult, startsolid, 0), AT(AasTraceResult, fraction, 4), AT(AasTraceResult, endpos, 8),
		AT(AasTraceResult, ent, 20), AT(AasTraceResult, lastarea, 24), AT(AasTraceResult, area, 28),
		AT(AasTraceResult, planenum, 32),
		AT(PredictedMovement, endpos, 0), AT(PredictedMovement, endarea, 12), AT(PredictedMovement, velocity, 16),
		AT(PredictedMovement, trace, 28), AT(PredictedMovement, presencetype, 64), AT(PredictedMovement, stopevent, 68),
		AT(PredictedMovement, endcontents, 72), AT(PredictedMovement, time, 76), AT(PredictedMovement, frames, 80),
		AT(AasEntityInfo, type, 4), AT(AasEntityInfo, update_time, 16), AT(AasEntityInfo, angles, 36),
		AT(AasEntityInfo, old_origin, 48), AT(AasEntityInfo, maxs, 84), AT(AasEntityInfo, solid, 100),
		AT(AasEntityInfo, modelindex, 104),
		AT(BotEntityUpdate, angles, 20), AT(BotEntityUpdate, old_origin, 32), AT(BotEntityUpdate, mins, 44),
		AT(BotEntityUpdate, solid, 72), AT(BotEntityUpdate, modelindex, 76),
		AT(AasAreaInfo, flags, 4), AT(AasAreaInfo, presencetype, 8), AT(AasAreaInfo, maxs, 28),
	};
#undef AT
	for (const Field &f : fields)
		EXPECT_EQ(f.offset, f.want) << f.name;
	EXPECT_EQ(sizeof(AasTraceResult), 36u);
	EXPECT_EQ(sizeof(PredictedMovement), 84u);
	EXPECT_EQ(sizeof(AasEntityInfo), 140u);
	EXPECT_EQ(sizeof(BotEntityUpdate), 112u);
	EXPECT_EQ(sizeof(AasAreaInfo), 52u);
}

TEST_F(SampleTest, PointsFindTheirAreasAndPlanePointsGoBehind)
{
	LoadScene(RoomScene());
	struct Case {
		vec3_t point;
		int area;
	};
	const Case cases[] = {
		{{128, 0, 64}, ROOM},
		{{256, 0, 30}, ROOM},      // on the plane between room and crouch area: behind it
		{{256.01f, 0, 30}, CROUCH},
		{{0, 0, 64}, WATER},       // on the plane x = 0: the water side is behind
		{{0.01f, 0, 64}, ROOM},
		{{128, 64, 64}, ROOM},     // y = 64 splits room (behind) from lava
		{{128, 100, 64}, LAVA},
		{{128, -100, 64}, PAD},
		{{300, 100, 200}, LADDER},
		{{128, 0, 20}, 0},         // under the floor
		{{300, 0, 60}, 0},         // above the crouch area
		{{1000, 0, 64}, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::Message() << c.point[0] << " " << c.point[1] << " " << c.point[2]);
		EXPECT_EQ(be->AAS_PointAreaNum(c.point), c.area);
	}
	const vec3_t inCrouch = {300, 0, 30}, inSolid = {128, 0, 0};
	EXPECT_EQ(AAS_PointPresenceType(inCrouch), PRESENCE_CROUCH);
	EXPECT_EQ(AAS_PointPresenceType(inSolid), PRESENCE_NONE);
}

TEST_F(SampleTest, AreaQueriesAndTheirRanges)
{
	LoadScene(RoomScene());
	AasAreaInfo info;
	ASSERT_EQ(be->AAS_AreaInfo(LAVA, &info), 52);
	EXPECT_EQ(info.contents, AREACONTENTS_LAVA);
	EXPECT_EQ(info.flags, AREA_GROUNDED);
	EXPECT_EQ(info.presencetype, PRESENCE_NORMAL | PRESENCE_CROUCH);
	EXPECT_EQ(info.mins[1], 64.0f);
	EXPECT_EQ(info.center[0], 128.0f);
	EXPECT_EQ(be->AAS_AreaInfo(LAVA, nullptr), 0);
	struct Case {
		int area;
		const char *message;
	};
	const Case cases[] = {{0, "AAS_AreaInfo: areanum 0 out of range\n"},
		{ROOM_AREAS + 1, "AAS_AreaInfo: areanum 7 out of range\n"}, {-3, "AAS_AreaInfo: areanum -3 out of range\n"}};
	for (const Case &c : cases) {
		Harness().prints.clear();
		EXPECT_EQ(be->AAS_AreaInfo(c.area, &info), 0);
		EXPECT_EQ(PrintedOfType(BotPrintError), c.message);
	}
	Harness().prints.clear();
	EXPECT_EQ(AAS_AreaPresenceType(CROUCH), PRESENCE_CROUCH);
	EXPECT_EQ(AAS_AreaPresenceType(ROOM_AREAS + 1), 0);
	EXPECT_EQ(AAS_AreaCluster(0), 0);
	EXPECT_EQ(PrintedOfType(BotPrintError),
		"AAS_AreaPresenceType: invalid area number\nAAS_AreaCluster: invalid area number\n");
	// without a point: the reachability areas of every cluster (the scene's
	// clusters are made from its computed reachabilities)
	int total = 0;
	for (int c = 0; c < aasworld.numclusters; c++)
		total += aasworld.clusters[c].numreachabilityareas;
	EXPECT_EQ(be->AAS_PointReachabilityAreaIndex(nullptr), total);
}

TEST_F(SampleTest, PresenceBoxesAndAnUnknownType)
{
	struct Case {
		int type;
		float maxz;
		bool message;
	};
	const Case cases[] = {{PRESENCE_NORMAL, 32, false}, {PRESENCE_CROUCH, 8, false}, {1, 8, true}, {6, 8, true}};
	for (const Case &c : cases) {
		Harness().prints.clear();
		vec3_t mins, maxs;
		be->AAS_PresenceTypeBoundingBox(c.type, mins, maxs);
		EXPECT_EQ(mins[0], -15.0f);
		EXPECT_EQ(mins[2], -24.0f);
		EXPECT_EQ(maxs[1], 15.0f);
		EXPECT_EQ(maxs[2], c.maxz);
		EXPECT_EQ(PrintedOfType(BotPrintFatal),
			c.message ? "AAS_PresenceTypeBoundingBox: unknown presence type\n" : "");
	}
}

TEST_F(SampleTest, SegmentsListTheAreasTheyEnterWithTheirEntryPoints)
{
	LoadScene(RoomScene());
	struct Case {
		vec3_t start, end;
		std::vector<int> areas;
		std::vector<float> entryX;
	};
	const Case cases[] = {
		{{10, 0, 64}, {200, 0, 64}, {ROOM}, {10}},
		{{-100, 0, 30}, {300, 0, 30}, {WATER, ROOM, CROUCH}, {-100, 0, 256}},
		{{300, 0, 30}, {-100, 0, 30}, {CROUCH, ROOM, WATER}, {300, 256, 0}},
		// through solid above the crouch area into the ladder's column
		{{128, 0, 100}, {288, 0, 100}, {ROOM}, {128}},
	};
	for (const Case &c : cases) {
		int areas[8];
		vec3_t points[8];
		int n = be->AAS_TraceAreas(c.start, c.end, areas, points, 8);
		ASSERT_EQ(n, int(c.areas.size()));
		for (int i = 0; i < n; i++) {
			EXPECT_EQ(areas[i], c.areas[size_t(i)]) << i;
			EXPECT_NEAR(points[i][0], c.entryX[size_t(i)], 0.01f) << i;
		}
	}
	// the maximum ends the list early; no point list is fine
	const vec3_t a = {-100, 0, 30}, b = {300, 0, 30};
	int areas[2] = {-7, -7};
	EXPECT_EQ(be->AAS_TraceAreas(a, b, areas, nullptr, 2), 2);
	EXPECT_EQ(areas[1], ROOM);
	// a maximum below 1 writes nothing at all
	for (int max : {0, -1}) {
		int sentinel = -7;
		EXPECT_EQ(be->AAS_TraceAreas(a, b, &sentinel, nullptr, max), 0);
		EXPECT_EQ(sentinel, -7) << max;
	}
}

TEST_F(SampleTest, BoxTracesStopAtSolidAtForbiddenAreasAndAtEntities)
{
	LoadScene(RoomScene());
	auto plane = [](int n) { return aasworld.planes[n]; };
	// into the ceiling: stops short, plane facing back down
	const vec3_t start = {128, 0, 64}, up = {128, 0, 200};
	AasTraceResult tr = AAS_TraceClientBBox(start, up, PRESENCE_NORMAL, -1);
	EXPECT_EQ(tr.startsolid, 0);
	EXPECT_LT(tr.fraction, 1.0f);
	EXPECT_NEAR(tr.endpos[2], 127.75f, 0.01f);
	EXPECT_NEAR(tr.fraction, (127.875f - 64) / 136, 1e-4f);
	EXPECT_EQ(tr.area, 0);
	EXPECT_EQ(tr.lastarea, ROOM);
	EXPECT_EQ(plane(tr.planenum).normal[2], -1.0f);
	EXPECT_EQ(plane(tr.planenum).dist, -128.0f);
	// from solid space
	const vec3_t below = {128, 0, 10}, further = {128, 0, 60};
	tr = AAS_TraceClientBBox(below, further, PRESENCE_NORMAL, -1);
	EXPECT_EQ(tr.startsolid, 1);
	EXPECT_EQ(tr.fraction, 0.0f);
	// a standing box stops at the crouch-only area, a crouching one goes in
	const vec3_t low = {128, 0, 30}, intoCrouch = {300, 0, 30};
	tr = AAS_TraceClientBBox(low, intoCrouch, PRESENCE_NORMAL, -1);
	EXPECT_EQ(tr.area, CROUCH);
	EXPECT_NEAR(tr.endpos[0], 255.75f, 0.01f);
	EXPECT_EQ(plane(tr.planenum).normal[0], -1.0f);
	tr = AAS_TraceClientBBox(low, intoCrouch, PRESENCE_CROUCH, -1);
	EXPECT_EQ(tr.fraction, 1.0f);
	EXPECT_EQ(tr.lastarea, CROUCH);
	EXPECT_EQ(tr.endpos[0], 300.0f);

	// an entity standing in the room: the engine's entity trace hits it
	BotEntityUpdate u{};
	u.solid = 2;
	VectorSet(u.origin, 200, 0, 24);
	VectorSet(u.mins, -15, -15, -24);
	VectorSet(u.maxs, 15, 15, 32);
	ASSERT_EQ(be->BotLibUpdateEntity(5, &u), BotLibOk);
	BotTraceResult hit{};
	hit.fraction = 0.5f;
	VectorSet(hit.endpos, 150, 0, 64);
	hit.ent = 5;
	Harness().traceResult = hit;
	const vec3_t across = {10, 0, 64}, acrossEnd = {250, 0, 64};
	struct Case {
		int passent;
		float fraction;
		int ent;
	};
	const Case cases[] = {{-1, 1.0f, 0}, {5, 1.0f, 0}, {0, 140.0f / 240.0f, 5}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.passent);
		Harness().entityTraces.clear();
		tr = AAS_TraceClientBBox(across, acrossEnd, PRESENCE_NORMAL, c.passent);
		EXPECT_NEAR(tr.fraction, c.fraction, 1e-5f);
		EXPECT_EQ(tr.ent, c.ent);
		if (c.passent == 0) {
			EXPECT_EQ(tr.endpos[0], 150.0f);
			ASSERT_FALSE(Harness().entityTraces.empty());
			EXPECT_EQ(Harness().entityTraces[0].entity, 5);
			EXPECT_EQ(Harness().entityTraces[0].contentmask, CONTENTS_SOLID | CONTENTS_PLAYERCLIP);
		}
	}
}

TEST_F(SampleTest, BoxAreasGiveTheLinksBack)
{
	LoadScene(RoomScene());
	int before = numaaslinks;
	struct Case {
		vec3_t mins, maxs;
		std::vector<int> areas;  // newest link first
	};
	const Case cases[] = {
		{{100, -10, 40}, {120, 10, 60}, {ROOM}},
		{{-10, -10, 40}, {10, 10, 60}, {ROOM, WATER}},
		{{240, -80, 30}, {270, 10, 40}, {}},
		{{2000, 0, 0}, {2010, 10, 10}, {}},
	};
	for (const Case &c : cases) {
		int areas[8] = {};
		int n = be->AAS_BBoxAreas(c.mins, c.maxs, areas, 8);
		EXPECT_EQ(numaaslinks, before);
		if (c.areas.empty()) {
			EXPECT_GE(n, 0);
			continue;
		}
		ASSERT_EQ(n, int(c.areas.size()));
		std::vector<int> got(areas, areas + n);
		std::vector<int> want = c.areas;
		std::sort(got.begin(), got.end());
		std::sort(want.begin(), want.end());
		EXPECT_EQ(got, want);
	}
	// a box over four areas and a list of two
	const vec3_t mins = {200, -100, 30}, maxs = {300, 100, 40};
	int areas[2];
	EXPECT_EQ(be->AAS_BBoxAreas(mins, maxs, areas, 2), 2);
	EXPECT_EQ(numaaslinks, before);
}

// Twelve areas in a row and a heap of ten links: the entity over all of
// them gets ten; the message only for developers. The heap's size is held
// to what its free list can hold.
TEST_F(SampleTest, TheLinkHeapIsBoundedAndExhaustsQuietly)
{
	Scene s;
	s.Brush(-64, -64, -16, 12 * 64 + 64, 64, 0, s.solid);
	for (int i = 0; i < 12; i++)
		s.Add(Area(float(i * 64), -64, 24, float(i * 64 + 64), 64, 128));
	struct Case {
		const char *value;
		int size;
		const char *warning;
	};
	const Case cases[] = {
		{"10", 10, ""},
		{"1", 2, "max_aaslinks 1 out of range, using 2\n"},
		{"0", 2, "max_aaslinks 0 out of range, using 2\n"},
		{"100000000", AAS_MAX_LINKS_BOUND, "max_aaslinks 100000000 out of range, using 1048576\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value);
		Set("max_aaslinks", c.value);
		Harness().prints.clear();
		int checksum = 0;
		ASSERT_EQ(LoadCollisionMap(kvjw_tools::BuildMap(s.map), &checksum), "");
		AasFileDesc aas = s.aas;
		aas.checksum = checksum;
		WriteAas("links", kvjw_tools::BuildAasFile(aas));
		Set("sv_mapChecksum", std::to_string(checksum).c_str());
		ASSERT_EQ(be->BotLibSetup(), BotLibOk);
		ASSERT_EQ(be->BotLibLoadMap("links"), BotLibOk);
		EXPECT_EQ(PrintedOfType(BotPrintWarning), c.warning);
		EXPECT_EQ(aasworld.linkheapsize, c.size);
		EXPECT_EQ(numaaslinks, c.size);
		if (c.size == 10) {
			const vec3_t mins = {10, -10, 40}, maxs = {12 * 64 - 10, 10, 60};
			for (int developer : {0, 1}) {
				botDeveloper = developer;
				Harness().prints.clear();
				AasLink *chain = AAS_AASLinkEntity(mins, maxs, 3);
				int n = 0;
				for (AasLink *l = chain; l; l = l->next_area)
					n++;
				EXPECT_EQ(n, 10);
				EXPECT_EQ(numaaslinks, 0);
				EXPECT_EQ(PrintedOfType(BotPrintFatal), developer ? "empty aas link heap\n" : "");
				AAS_UnlinkFromAreas(chain);
				EXPECT_EQ(numaaslinks, 10);
			}
			botDeveloper = 0;
		}
		be->BotLibShutdown();
	}
}

TEST_F(SampleTest, FaceTests)
{
	LoadScene(RoomScene());
	// the room's ground face holds points above and below it, not beside it
	const vec3_t above = {100, 0, 90}, beside = {300, 0, 30};
	const AasFace *ground = AAS_AreaGroundFace(ROOM, above);
	ASSERT_NE(ground, nullptr);
	EXPECT_TRUE(ground->faceflags & FACE_GROUND);
	EXPECT_EQ(aasworld.planes[ground->planenum].normal[2], 1.0f) << "facing into the area above";
	EXPECT_EQ(aasworld.planes[ground->planenum].dist, 24.0f);
	EXPECT_EQ(AAS_AreaGroundFace(ROOM, beside), nullptr);
	int facenum = int(ground - aasworld.faces);
	// the epsilon is measured against edge length times distance
	const vec3_t onFace = {256, 64, 24}, inside = {128, 0, 24}, off = {257, 0, 24};
	EXPECT_EQ(AAS_PointInsideFace(facenum, onFace, 0), 1);
	EXPECT_EQ(AAS_PointInsideFace(facenum, inside, 0), 1);
	EXPECT_EQ(AAS_PointInsideFace(facenum, off, 0.5f), 0);
	EXPECT_EQ(AAS_PointInsideFace(facenum, off, 128.5f), 1);
	// a trace into the ceiling ends on the room's top face
	const vec3_t start = {128, 0, 64}, up = {128, 0, 200};
	AasTraceResult tr = AAS_TraceClientBBox(start, up, PRESENCE_NORMAL, -1);
	tr.endpos[2] = 128;  // the face test takes the point on the face
	const AasFace *top = AAS_TraceEndFace(&tr);
	ASSERT_NE(top, nullptr);
	EXPECT_EQ(aasworld.planes[top->planenum].normal[2], -1.0f);
	tr.startsolid = 1;
	EXPECT_EQ(AAS_TraceEndFace(&tr), nullptr);
	// box sides and the distance of a box's origin from a plane
	AasPlane p{{0, 0, 1}, 24, 2};
	const vec3_t bmins = {0, 0, 10}, bmaxs = {10, 10, 30}, highMins = {0, 0, 30}, highMaxs = {1, 1, 40};
	EXPECT_EQ(AAS_BoxOnPlaneSide2(bmins, bmaxs, &p), 3);
	EXPECT_EQ(AAS_BoxOnPlaneSide2(highMins, highMaxs, &p), 1);
	EXPECT_EQ(AAS_BoxOnPlaneSide2(bmins, bmins, &p), 2);
	const vec3_t up1 = {0, 0, 1}, mins = {-15, -15, -24}, maxs = {15, 15, 32};
	EXPECT_EQ(AAS_BoxOriginDistanceFromPlane(up1, mins, maxs, 0), 24.0f);
	EXPECT_EQ(AAS_BoxOriginDistanceFromPlane(up1, mins, maxs, 1), -32.0f);
	const vec3_t flat = {0.0005f, 1, 0};
	EXPECT_EQ(AAS_BoxOriginDistanceFromPlane(flat, mins, maxs, 0), 15.0f);
}

TEST_F(SampleTest, QueriesBeforeAnyAreaFile)
{
	ASSERT_EQ(be->BotLibSetup(), BotLibOk);
	Harness().prints.clear();
	const vec3_t p = {0, 0, 0};
	EXPECT_EQ(be->AAS_PointAreaNum(p), 0);
	int areas[2] = {5, 5};
	EXPECT_EQ(be->AAS_TraceAreas(p, p, areas, nullptr, 2), 0);
	EXPECT_EQ(areas[0], 0);
	EXPECT_EQ(be->AAS_BBoxAreas(p, p, areas, 2), 0);
	AasTraceResult tr = AAS_TraceClientBBox(p, p, PRESENCE_NORMAL, -1);
	EXPECT_EQ(tr.fraction, 0.0f);
	EXPECT_EQ(tr.startsolid, 0);
	PredictedMovement move;
	const vec3_t v = {0, 0, 0};
	EXPECT_EQ(be->AAS_PredictClientMovement(&move, -1, p, PRESENCE_NORMAL, 1, v, v, 0, 5, 0.1f, 0, 0, 0), 0);
	EXPECT_EQ(PrintedOfType(BotPrintError), "AAS_PointAreaNum: aas not loaded\nAAS_LinkEntity: aas not loaded\n");
}

} // namespace
