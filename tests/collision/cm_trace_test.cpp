// Box, point and capsule sweeps and position tests against the room map,
// its door and crate models and the temporary box and capsule.
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "collision/cm_fixture.h"
#include "support/test_support.h"

using namespace cm_test;

namespace {

class Trace : public CollisionTest {
protected:
	void SetUp() override
	{
		CollisionTest::SetUp();
		Load(RoomMap());
	}
	TraceResult Box(const vec3_t start, const vec3_t end, const vec3_t mins = nullptr, const vec3_t maxs = nullptr,
		int model = 0, int mask = CONTENTS_SOLID, int capsule = 0)
	{
		TraceResult tr;
		CM_BoxTrace(&tr, start, end, mins, maxs, model, mask, capsule);
		return tr;
	}
};

const vec3_t kPlayerMins = {-16, -16, -24}, kPlayerMaxs = {16, 16, 32};

} // namespace

TEST_F(Trace, PointFallsOntoTheFloor)
{
	const vec3_t s = {50, 50, 50}, e = {50, 50, -100};
	TraceResult tr = Box(s, e);
	EXPECT_FLOAT_EQ(tr.fraction, (50 - 0.125f) / 150);
	EXPECT_FLOAT_EQ(tr.endpos[2], 0.125f);
	EXPECT_EQ(tr.plane.normal[2], 1);
	EXPECT_EQ(tr.plane.dist, 0);
	EXPECT_EQ(tr.plane.type, 2);
	EXPECT_EQ(tr.contents, CONTENTS_SOLID);
	EXPECT_EQ(tr.surfaceFlags, 0x10);
	EXPECT_EQ(tr.startsolid, 0);
	EXPECT_EQ(tr.allsolid, 0);
	EXPECT_EQ(tr.entityNum, 0);
}

TEST_F(Trace, PlayerBoxStopsAnEpsilonAboveTheFloor)
{
	const vec3_t s = {50, 60, 100}, e = {50, 60, -100};
	TraceResult tr = Box(s, e, kPlayerMins, kPlayerMaxs);
	EXPECT_FLOAT_EQ(tr.fraction, (76 - 0.125f) / 200);
	EXPECT_FLOAT_EQ(tr.endpos[2], 24.125f);
	EXPECT_EQ(tr.endpos[0], 50);
}

TEST_F(Trace, PointHitsThePillarSide)
{
	const vec3_t s = {50, 128, 50}, e = {200, 128, 50};
	TraceResult tr = Box(s, e);
	EXPECT_FLOAT_EQ(tr.fraction, (46 - 0.125f) / 150);
	EXPECT_NEAR(tr.endpos[0], 95.875f, 1e-4);
	EXPECT_EQ(tr.plane.normal[0], -1);
	EXPECT_EQ(tr.plane.dist, -96);
	EXPECT_EQ(tr.plane.type, 3);
	EXPECT_EQ(tr.plane.signbits, 1);
}

TEST_F(Trace, MissGivesTheCallersEndExactly)
{
	const vec3_t s = {200, 128, 50}, e = {300.3f, 128.7f, 50.1f};
	TraceResult tr = Box(s, e);  // through the open doorway in the world
	EXPECT_EQ(tr.fraction, 1);
	EXPECT_EQ(tr.endpos[0], e[0]);
	EXPECT_EQ(tr.endpos[1], e[1]);
	EXPECT_EQ(tr.endpos[2], e[2]);
	// water is not in a solid mask, but is in its own
	const vec3_t ws = {430, 60, 100}, we = {430, 60, 10};
	EXPECT_EQ(Box(ws, we).fraction, 1);
	tr = Box(ws, we, nullptr, nullptr, 0, CONTENTS_WATER);
	EXPECT_LT(tr.fraction, 1);
	EXPECT_EQ(tr.contents, CONTENTS_WATER);
	EXPECT_EQ(tr.surfaceFlags, 0x20);
}

TEST_F(Trace, DoorModelBlocksTheDoorway)
{
	const vec3_t s = {200, 128, 50}, e = {300, 128, 50};
	TraceResult tr = Box(s, e, nullptr, nullptr, 1);
	EXPECT_FLOAT_EQ(tr.fraction, (40 - 0.125f) / 100);
	EXPECT_EQ(tr.surfaceFlags, 0x40);
	// the door raised by 128 lets the trace through
	const vec3_t up = {0, 0, 128}, none = {0, 0, 0};
	CM_TransformedBoxTrace(&tr, s, e, nullptr, nullptr, 1, CONTENTS_SOLID, up, none, 0);
	EXPECT_EQ(tr.fraction, 1);
	EXPECT_EQ(tr.endpos[0], 300);
}

TEST_F(Trace, RotatedCrate)
{
	// the crate is 32 along x and 64 along y about its origin
	const vec3_t origin = {100, 50, 0}, none = {0, 0, 0}, yaw90 = {0, 90, 0};
	const vec3_t s = {0, 50, 16}, e = {100, 50, 16};
	TraceResult tr;
	CM_TransformedBoxTrace(&tr, s, e, nullptr, nullptr, 2, CONTENTS_SOLID, origin, none, 0);
	EXPECT_FLOAT_EQ(tr.fraction, (84 - 0.125f) / 100);
	EXPECT_EQ(tr.plane.normal[0], -1);
	// turned by 90 degrees its long side faces the trace
	CM_TransformedBoxTrace(&tr, s, e, nullptr, nullptr, 2, CONTENTS_SOLID, origin, yaw90, 0);
	EXPECT_NEAR(tr.fraction, (68 - 0.125f) / 100, 1e-5);
	EXPECT_NEAR(tr.endpos[0], 67.875f, 1e-3);
	// the normal is turned back into the world
	EXPECT_NEAR(tr.plane.normal[0], -1, 1e-5);
	EXPECT_NEAR(tr.plane.normal[1], 0, 1e-5);
	// a position test inside the turned crate
	const vec3_t in = {130, 50, 10};
	CM_TransformedBoxTrace(&tr, in, in, nullptr, nullptr, 2, CONTENTS_SOLID, origin, yaw90, 0);
	EXPECT_EQ(tr.allsolid, 1);
	CM_TransformedBoxTrace(&tr, in, in, nullptr, nullptr, 2, CONTENTS_SOLID, origin, none, 0);
	EXPECT_EQ(tr.allsolid, 0);
}

TEST_F(Trace, SlantedRampSide)
{
	// straight down onto the ramp at x 448: its surface is at z 32
	const vec3_t s = {448, 200, 60}, e = {448, 200, 0};
	TraceResult tr = Box(s, e);
	float nz = 96 / std::sqrt(64.0f * 64 + 96 * 96);
	EXPECT_NEAR(tr.endpos[2], 32 + 0.125f / nz, 1e-3);
	EXPECT_NEAR(tr.plane.normal[2], nz, 1e-6);
	EXPECT_EQ(tr.plane.type, 3);
}

TEST_F(Trace, PositionTests)
{
	const vec3_t open = {50, 50, 50}, pillar = {110, 120, 50};
	TraceResult tr = Box(open, open, kPlayerMins, kPlayerMaxs);
	EXPECT_EQ(tr.fraction, 1);
	EXPECT_EQ(tr.startsolid, 0);
	EXPECT_EQ(tr.endpos[0], 50);
	tr = Box(pillar, pillar, kPlayerMins, kPlayerMaxs);
	EXPECT_EQ(tr.fraction, 0);
	EXPECT_EQ(tr.startsolid, 1);
	EXPECT_EQ(tr.allsolid, 1);
	EXPECT_EQ(tr.contents, CONTENTS_SOLID);
	EXPECT_EQ(tr.endpos[1], 120);
	// touching a face without overlap is not solid: no epsilon here
	const vec3_t touching = {50, 50, 24};
	EXPECT_EQ(Box(touching, touching, kPlayerMins, kPlayerMaxs).startsolid, 1);
	const vec3_t clear = {50, 50, 24.01f};
	EXPECT_EQ(Box(clear, clear, kPlayerMins, kPlayerMaxs).startsolid, 0);
	// inside the ramp's bounds but above its slanted side
	const vec3_t overRamp = {410, 200, 50};
	EXPECT_EQ(Box(overRamp, overRamp).allsolid, 0);
	const vec3_t inRamp = {480, 200, 10};
	EXPECT_EQ(Box(inRamp, inRamp).allsolid, 1);
}

TEST_F(Trace, StartingInsideABrush)
{
	// leaving the pillar: start solid only
	const vec3_t s = {110, 120, 50}, e = {50, 120, 50};
	TraceResult tr = Box(s, e);
	EXPECT_EQ(tr.startsolid, 1);
	EXPECT_EQ(tr.allsolid, 0);
	EXPECT_EQ(tr.fraction, 1);
	// staying inside: all solid
	const vec3_t e2 = {100, 120, 60};
	tr = Box(s, e2);
	EXPECT_EQ(tr.allsolid, 1);
	EXPECT_EQ(tr.startsolid, 1);
	EXPECT_EQ(tr.fraction, 0);
	EXPECT_EQ(tr.contents, CONTENTS_SOLID);
	EXPECT_EQ(tr.endpos[0], 110);
}

TEST_F(Trace, SurfaceClipEpsilon)
{
	// ending 0.1 in front of the pillar still hits it, 0.125 in front
	const vec3_t s = {50, 128, 50}, e = {95.9f, 128, 50};
	TraceResult tr = Box(s, e);
	EXPECT_LT(tr.fraction, 1);
	EXPECT_NEAR(tr.endpos[0], 95.875f, 1e-3);
	// ending 0.2 in front misses
	const vec3_t e2 = {95.8f, 128, 50};
	EXPECT_EQ(Box(s, e2).fraction, 1);
	// starting within the epsilon and moving in: fraction 0, not start solid
	const vec3_t s3 = {95.9f, 128, 50}, e3 = {100, 128, 50};
	tr = Box(s3, e3);
	EXPECT_EQ(tr.fraction, 0);
	EXPECT_EQ(tr.startsolid, 0);
}

TEST_F(Trace, OffCentreBoxIsAPointWhenMinsEqualsMaxs)
{
	const vec3_t m = {5, 5, 5};
	const vec3_t s = {45, 45, 45}, e = {45, 45, -105};
	TraceResult tr = Box(s, e, m, m);
	// the point (50, 50, 50) falls to the floor; end positions are uncentred
	EXPECT_FLOAT_EQ(tr.fraction, (50 - 0.125f) / 150);
	EXPECT_FLOAT_EQ(tr.endpos[2], 0.125f - 5);
}

TEST_F(Trace, TemporaryBoxModel)
{
	const vec3_t mins = {-10, -10, -10}, maxs = {10, 10, 10};
	int h = CM_TempBoxModel(mins, maxs, 0);
	const vec3_t s = {-100, 0, 0}, e = {100, 0, 0};
	TraceResult tr = Box(s, e, nullptr, nullptr, h, CONTENTS_BODY);
	EXPECT_FLOAT_EQ(tr.fraction, (90 - 0.125f) / 200);
	EXPECT_EQ(tr.contents, CONTENTS_BODY);
	EXPECT_EQ(tr.plane.normal[0], -1);
	// the mask decides
	EXPECT_EQ(Box(s, e, nullptr, nullptr, h, CONTENTS_SOLID).fraction, 1);
	// placed elsewhere and never turned
	const vec3_t origin = {0, 50, 0}, angles = {0, 45, 0};
	const vec3_t s2 = {-100, 50, 0}, e2 = {100, 50, 0};
	CM_TransformedBoxTrace(&tr, s2, e2, nullptr, nullptr, h, CONTENTS_BODY, origin, angles, 0);
	EXPECT_FLOAT_EQ(tr.fraction, (90 - 0.125f) / 200);
	EXPECT_EQ(tr.plane.normal[0], -1);
}

TEST_F(Trace, PointAgainstTheTemporaryCapsule)
{
	// a capsule of radius 16 from z -24 to 32 (centre z 4, sphere centres
	// at z -8 and 16); the exchange rewrites the temporary model, so it is
	// set up again before every trace, as the server does
	auto capsule = [] { return CM_TempBoxModel(kPlayerMins, kPlayerMaxs, 1); };
	ASSERT_EQ(capsule(), 254);
	const vec3_t s = {-100, 0, 4}, e = {100, 0, 4};
	TraceResult tr = Box(s, e, nullptr, nullptr, 254, CONTENTS_BODY);
	EXPECT_FLOAT_EQ(tr.fraction, (84 - 0.125f) / 200);
	EXPECT_NEAR(tr.endpos[0], -16.125f, 1e-4);
	// box against capsule gives the box brush's contents
	EXPECT_EQ(tr.contents, CONTENTS_BODY);
	// beside the upper sphere
	const vec3_t s2 = {-100, 0, 17}, e2 = {100, 0, 17};
	EXPECT_LT(Box(s2, e2, nullptr, nullptr, capsule(), CONTENTS_BODY).fraction, 1);
	// well clear of it
	const vec3_t s3 = {-100, 20, 4}, e3 = {100, 20, 4};
	EXPECT_EQ(Box(s3, e3, nullptr, nullptr, capsule(), CONTENTS_BODY).fraction, 1);
	// position tests
	const vec3_t in = {0, 0, 4};
	EXPECT_EQ(Box(in, in, nullptr, nullptr, capsule(), CONTENTS_BODY).allsolid, 1);
	EXPECT_EQ(Box(s3, s3, nullptr, nullptr, capsule(), CONTENTS_BODY).allsolid, 0);
	// away from the origin the same sweep still meets it
	const vec3_t farMins = {984, -16, -24}, farMaxs = {1016, 16, 32};
	CM_TempBoxModel(farMins, farMaxs, 1);
	const vec3_t s4 = {900, 0, 4}, e4 = {1100, 0, 4};
	tr = Box(s4, e4, nullptr, nullptr, 254, CONTENTS_BODY);
	EXPECT_NEAR(tr.endpos[0], 983.875f, 1e-3);
}

TEST_F(Trace, CapsuleAgainstCapsule)
{
	const vec3_t mins = {-10, -10, -20}, maxs = {10, 10, 20};
	int h = CM_TempBoxModel(mins, maxs, 1);
	// a moving capsule of radius 10, half height 20, along x at z 0
	const vec3_t s = {-100, 0, 0}, e = {100, 0, 0};
	TraceResult tr = Box(s, e, mins, maxs, h, CONTENTS_BODY, 1);
	ASSERT_LT(tr.fraction, 1);
	// the spheres meet at a centre distance of 20 (21 with the widened radius)
	EXPECT_NEAR(tr.endpos[0], -21, 0.05);
	EXPECT_NEAR(tr.plane.normal[0], -1, 1e-3);
	EXPECT_EQ(tr.contents, CONTENTS_BODY);
	EXPECT_EQ(tr.surfaceFlags, 0);
	// overlapping at rest
	const vec3_t near = {15, 0, 10};
	tr = Box(near, near, mins, maxs, h, CONTENTS_BODY, 1);
	EXPECT_EQ(tr.allsolid, 1);
	const vec3_t far = {25, 0, 0};
	EXPECT_EQ(Box(far, far, mins, maxs, h, CONTENTS_BODY, 1).allsolid, 0);
	// a vertical approach meets the upper sphere
	const vec3_t top = {0, 0, 100}, bottom = {0, 0, 0};
	tr = Box(top, bottom, mins, maxs, h, CONTENTS_BODY, 1);
	EXPECT_NEAR(tr.endpos[2], 41, 0.05);
}

TEST_F(Trace, CapsuleAgainstTheWorld)
{
	// a player capsule falling onto the floor stops where the box would
	const vec3_t s = {50, 60, 100}, e = {50, 60, -100};
	TraceResult tr = Box(s, e, kPlayerMins, kPlayerMaxs, 0, CONTENTS_SOLID, 1);
	EXPECT_NEAR(tr.endpos[2], 24.125f, 1e-3);
}

TEST_F(Trace, CountersAndCheckCount)
{
	int traces = c_traces, brushes = c_brush_traces, check = cm.checkcount;
	const vec3_t s = {50, 50, 50}, e = {50, 50, -100};
	Box(s, e);
	EXPECT_EQ(c_traces, traces + 1);
	EXPECT_GT(c_brush_traces, brushes);
	EXPECT_EQ(cm.checkcount, check + 1);
	// a world position test bumps it twice more around the leaf gathering
	Box(s, s);
	EXPECT_EQ(cm.checkcount, check + 4);
}

TEST_F(Trace, BadHandleIsReportedFirst)
{
	const vec3_t s = {0, 0, 0};
	EXPECT_EQ(DropMessage([&] {
		TraceResult tr;
		CM_BoxTrace(&tr, s, s, nullptr, nullptr, 200, CONTENTS_SOLID, 0);
	}),
		"CM_ClipHandleToModel: bad handle 3 < 200 < 256");
}

TEST_F(CollisionTest, TraceWithoutAMapEndsAtTheCallersEnd)
{
	const vec3_t s = {1, 2, 3}, e = {40, 50, 60};
	TraceResult tr;
	CM_BoxTrace(&tr, s, e, nullptr, nullptr, 0, CONTENTS_SOLID, 0);
	EXPECT_EQ(tr.fraction, 1);
	EXPECT_EQ(tr.endpos[0], 40);
	EXPECT_EQ(tr.endpos[2], 60);
	EXPECT_EQ(tr.allsolid, 0);
	const vec3_t zero = {0, 0, 0};
	CM_TransformedBoxTrace(&tr, s, e, nullptr, nullptr, 0, CONTENTS_SOLID, zero, zero, 0);
	EXPECT_EQ(tr.endpos[1], 50);
}

TEST(SquareRoot, TwoNewtonStepsAreClose)
{
	for (float x : {1.0f, 2.0f, 100.0f, 12345.0f, 0.01f})
		EXPECT_NEAR(SquareRootFloat(x), std::sqrt(x), std::sqrt(x) * 1e-5);
}

// ---- the packed rejection of a leaf's brushes -------------------------------

// A map of crowded small brushes (some slanted), curved patches and an
// inline model, traced with seeded boxes, points and capsules, with the
// packed copy of the leaf brushes' bounds and without it: every field of
// every result is the same.
TEST_F(CollisionTest, PackedLeafBrushBoundsChangeNoTrace)
{
	MapDesc m;
	int solid = kvjw_tools::MapAddShader(m, "textures/t/solid", 0, CONTENTS_SOLID);
	int water = kvjw_tools::MapAddShader(m, "textures/t/water", 0, CONTENTS_WATER);
	std::mt19937 rng(test_support::FuzzSeed(4401));
	auto uniform = [&](float lo, float hi) { return std::floor(std::uniform_real_distribution<float>(lo, hi)(rng)); };
	for (int i = 0; i < 400; i++) {
		float mins[3] = {uniform(0, 1000), uniform(0, 1000), uniform(0, 400)};
		float maxs[3] = {mins[0] + uniform(4, 64), mins[1] + uniform(4, 64), mins[2] + uniform(4, 96)};
		int b = kvjw_tools::MapAddBox(m, mins, maxs, i % 9 == 0 ? water : solid, i % 50 == 7 ? 1 : 0);
		if (i % 6 == 0)
			m.brushes[size_t(b)].extraSides.push_back({{0.6f, 0, 0.8f}, 0.6f * mins[0] + 0.8f * maxs[2]});
	}
	for (int p = 0; p < 12; p++) {
		std::vector<std::array<float, 3>> points;
		const float px = uniform(0, 800), py = uniform(0, 800), pz = uniform(50, 300);
		for (int j = 0; j < 3; j++)
			for (int i = 0; i < 5; i++)
				points.push_back({px + 40 * float(i), py + 30 * float(j), pz + 30 * float((i % 2) + j)});
		kvjw_tools::MapAddPatch(m, 5, 3, points, solid);
	}
	m.maxLeafBrushes = 20;
	Load(m);
	ASSERT_NE(cm.leafBrushBounds, nullptr);
	LeafBrushBounds *packed = cm.leafBrushBounds;

	const vec3_t boxMins = {-15, -15, -24}, boxMaxs = {15, 15, 32};
	for (int i = 0; i < 3000; i++) {
		vec3_t start, end;
		for (int k = 0; k < 3; k++) {
			start[k] = uniform(-50, 1100);
			end[k] = start[k] + uniform(-300, 300);
		}
		const int kind = i % 4;   // box, point, capsule, inline model
		const float *mins = kind == 1 ? nullptr : boxMins, *maxs = kind == 1 ? nullptr : boxMaxs;
		const int model = kind == 3 ? CM_InlineModel(1) : 0;
		const int mask = i % 5 == 0 ? (CONTENTS_SOLID | CONTENTS_WATER) : CONTENTS_SOLID;
		TraceResult a, b;
		cm.leafBrushBounds = packed;
		CM_BoxTrace(&a, start, end, mins, maxs, model, mask, kind == 2);
		cm.leafBrushBounds = nullptr;
		CM_BoxTrace(&b, start, end, mins, maxs, model, mask, kind == 2);
		ASSERT_EQ(memcmp(&a, &b, sizeof(a)), 0) << "trace " << i;
	}
	cm.leafBrushBounds = packed;
}
