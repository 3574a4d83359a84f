// Windings: the base winding of a plane, chopping and clipping, area,
// bounds, plane, the check's errors and the guards against overrunning a
// winding's room.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "collision/cm_local.h"
#include "support/capture.h"

namespace {

using test_support::DropMessage;

// Room is made for exactly points.size() points, and each append goes through numpoints, so the
// winding ends up full. The result belongs to the caller, who passes it to FreeWinding or to a
// call that consumes it.
Winding *MakeWinding(const std::vector<std::array<float, 3>> &points)
{
	Winding *w = AllocWinding(int(points.size()));
	for (const auto &p : points) {
		VectorSet(w->p[w->numpoints], p[0], p[1], p[2]);
		w->numpoints++;
	}
	return w;
}

// The comparison allows a few float steps, which matters for corners near 65535. The checks are
// non-fatal, so all three components are reported, but a failure names a line in here rather than
// the calling one.
void ExpectPoint(const vec3_t p, float x, float y, float z)
{
	EXPECT_FLOAT_EQ(p[0], x);
	EXPECT_FLOAT_EQ(p[1], y);
	EXPECT_FLOAT_EQ(p[2], z);
}

// Most windings below lie in a plane of constant z and list their points clockwise seen from
// above, so this is their front-facing normal.
const vec3_t up = {0, 0, 1};

} // namespace

TEST(Winding, AllocationIsZeroFilledAndCopiesAreDeep)
{
	Winding *w = AllocWinding(3);
	EXPECT_EQ(w->numpoints, 0);
	for (int i = 0; i < 3; i++)
		ExpectPoint(w->p[i], 0, 0, 0);
	// AllocWinding's argument is room, not a count. The count has to be set by hand before the
	// copy and the reversal have points to work on.
	w->numpoints = 3;
	// Only the last point is non-zero, so a correct reversal shows it at index 0.
	VectorSet(w->p[2], 1, 2, 3);
	Winding *c = CopyWinding(w);
	EXPECT_NE(c, w);
	EXPECT_EQ(c->numpoints, 3);
	ExpectPoint(c->p[2], 1, 2, 3);
	Winding *r = ReverseWinding(w);
	ExpectPoint(r->p[0], 1, 2, 3);
	// Three separate frees work only if the copy and the reversal own their own blocks.
	FreeWinding(w);
	FreeWinding(c);
	FreeWinding(r);
}

TEST(Winding, BaseWindingOfAnUpwardPlane)
{
	Winding *w = BaseWindingForPlane(up, 10);
	ASSERT_EQ(w->numpoints, 4);
	ExpectPoint(w->p[0], 65535, 65535, 10);
	ExpectPoint(w->p[1], 65535, -65535, 10);
	ExpectPoint(w->p[2], -65535, -65535, 10);
	ExpectPoint(w->p[3], -65535, 65535, 10);
	// Its own plane comes back from the points: it runs clockwise seen
	// from the front.
	vec3_t normal;
	vec_t dist;
	WindingPlane(w, normal, &dist);
	ExpectPoint(normal, 0, 0, 1);
	EXPECT_FLOAT_EQ(dist, 10);
	FreeWinding(w);
}

TEST(Winding, BaseWindingTakesTheUpVectorFromTheMajorAxis)
{
	struct Case {
		vec3_t normal;
		// For the second case, x dot normal is 0.5, so (1, 0, 0) less 0.5 times the normal gives
		// (0.75, -0.25, -0.35355).
		vec3_t expectedUp;  // before normalising
	} cases[] = {
		{{0.6f, 0.8f, 0}, {0, 0, 1}},                          // y is major: up is z
		{{0.5f, 0.5f, 0.70710678f}, {0.75f, -0.25f, -0.35355f}},  // z is major: up is x less its part along the normal
		{{1, 0, 0}, {0, 0, 1}},
		{{0.7071f, 0.7071f, 0}, {0, 0, 1}},                    // a tie goes to x
	};
	for (const Case &c : cases) {
		Winding *w = BaseWindingForPlane(c.normal, 5);
		vec3_t u, expected;
		// These two corners share the same sideways offset. For the upward plane above they differ
		// only in x, by 131070, so the subtraction leaves just the up direction.
		VectorSubtract(w->p[0], w->p[3], u);  // twice the scaled up vector
		VectorNormalize(u);
		VectorNormalize2(c.expectedUp, expected);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(u[i], expected[i], 1e-3f);
		// The corners lie tens of thousands of units out, where neighbouring floats are about
		// 0.004 or more apart, so the distance comes back only roughly as 5.
		for (int i = 0; i < 4; i++)
			EXPECT_NEAR(DotProduct(w->p[i], c.normal), 5, 0.1f);
		FreeWinding(w);
	}
}

TEST(Winding, BaseWindingWithoutAnAxisIsADropError)
{
	// Every ordered comparison with NaN is false, so no component can win as the largest.
	vec3_t bad = {NAN, NAN, NAN};
	EXPECT_EQ(DropMessage([&] { BaseWindingForPlane(bad, 0); }), "BaseWindingForPlane: no axis found");
}

TEST(Winding, ChopKeepsTheFrontAndPlacesAxialSplitsExactly)
{
	Winding *w = BaseWindingForPlane(up, 10);
	vec3_t x = {1, 0, 0};
	ChopWindingInPlace(&w, x, 0, 0.1f);
	ASSERT_NE(w, nullptr);
	ASSERT_EQ(w->numpoints, 4);
	ExpectPoint(w->p[0], 65535, 65535, 10);
	ExpectPoint(w->p[1], 65535, -65535, 10);
	ExpectPoint(w->p[2], 0, -65535, 10);
	ExpectPoint(w->p[3], 0, 65535, 10);
	// The cut edges run from x = 65535 to x = -65535, where interpolation could leave a rounding
	// remainder. The exact comparison pins the split to the plane's distance.
	EXPECT_EQ(w->p[2][0], 0.0f);
	EXPECT_EQ(w->p[3][0], 0.0f);
	FreeWinding(w);
}

TEST(Winding, ChopThatLeavesNothingOrEverything)
{
	// All points within epsilon of the plane: nothing in front.
	Winding *w = MakeWinding({{0, 0, 0.05f}, {10, 0, -0.05f}, {10, 10, 0}});
	ChopWindingInPlace(&w, up, 0, 0.1f);
	// The chop clears the caller's pointer when nothing remains, so no FreeWinding follows.
	EXPECT_EQ(w, nullptr);

	// All behind.
	w = MakeWinding({{0, 0, -5}, {10, 0, -5}, {10, 10, -5}});
	ChopWindingInPlace(&w, up, 0, 0.1f);
	EXPECT_EQ(w, nullptr);

	// In front or on: the same winding, untouched.
	w = MakeWinding({{0, 0, 5}, {10, 0, 0}, {10, 10, 5}});
	// The address is kept because a copy with equal points would pass a check of the contents
	// alone.
	Winding *before = w;
	ChopWindingInPlace(&w, up, 0, 0.1f);
	EXPECT_EQ(w, before);
	EXPECT_EQ(w->numpoints, 3);
	FreeWinding(w);

	// An empty winding is freed.
	w = AllocWinding(0);
	ChopWindingInPlace(&w, up, 0, 0.1f);
	EXPECT_EQ(w, nullptr);
}

TEST(Winding, PointsOnThePlaneAreKeptWithoutExtraSplits)
{
	// A square whose corners (0,0) and (10,10) lie on the diagonal plane.
	Winding *w = MakeWinding({{0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}});
	// Corner (0, 10) is about 7.07 behind this plane and (10, 0) as far in front; the other two
	// are at distance 0. Dropping the one behind leaves three points in their old order.
	vec3_t diag = {0.70710678f, -0.70710678f, 0};
	ChopWindingInPlace(&w, diag, 0, 0.1f);
	ASSERT_NE(w, nullptr);
	ASSERT_EQ(w->numpoints, 3);
	ExpectPoint(w->p[0], 10, 10, 0);
	ExpectPoint(w->p[1], 10, 0, 0);
	ExpectPoint(w->p[2], 0, 0, 0);
	FreeWinding(w);
}

TEST(Winding, ClipSplitsIntoFrontAndBackAndChopKeepsTheFront)
{
	Winding *w = MakeWinding({{0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}});
	vec3_t x = {1, 0, 0};
	Winding *front, *back;
	// Cutting the 10 by 10 square at x = 4 gives 6 * 10 = 60 in front and 4 * 10 = 40 behind. The
	// input survives the call and is used again below.
	ClipWindingEpsilon(w, x, 4, 0.1f, &front, &back);
	ASSERT_NE(front, nullptr);
	ASSERT_NE(back, nullptr);
	EXPECT_FLOAT_EQ(WindingArea(front), 60);
	EXPECT_FLOAT_EQ(WindingArea(back), 40);
	vec3_t mins, maxs;
	WindingBounds(front, mins, maxs);
	EXPECT_FLOAT_EQ(mins[0], 4);
	WindingBounds(back, mins, maxs);
	EXPECT_FLOAT_EQ(maxs[0], 4);
	FreeWinding(front);
	FreeWinding(back);

	// Wholly on one side: a copy on that side, none on the other.
	ClipWindingEpsilon(w, x, -1, 0.1f, &front, &back);
	ASSERT_NE(front, nullptr);
	EXPECT_EQ(back, nullptr);
	// The copy must be a separate block, since it is freed here while w is still needed for the
	// last chop.
	EXPECT_NE(front, w);
	FreeWinding(front);

	Winding *kept = ChopWinding(w, x, 4);  // frees w
	ASSERT_NE(kept, nullptr);
	EXPECT_FLOAT_EQ(WindingArea(kept), 60);
	FreeWinding(kept);
}

TEST(Winding, AreaBoundsAndCentre)
{
	Winding *square = MakeWinding({{0, 2, 0}, {2, 2, 0}, {2, 0, 0}, {0, 0, 0}});
	EXPECT_FLOAT_EQ(WindingArea(square), 4);
	vec3_t c;
	WindingCenter(square, c);
	ExpectPoint(c, 1, 1, 0);
	vec3_t mins, maxs;
	WindingBounds(square, mins, maxs);
	ExpectPoint(mins, 0, 0, 0);
	ExpectPoint(maxs, 2, 2, 0);
	FreeWinding(square);

	// This triangle stands in the plane y = 0, so the area cannot come from x and y alone: 3 * 4 /
	// 2 = 6.
	Winding *tri = MakeWinding({{0, 0, 0}, {3, 0, 0}, {0, 0, 4}});
	EXPECT_FLOAT_EQ(WindingArea(tri), 6);
	FreeWinding(tri);

	Winding *two = MakeWinding({{0, 0, 0}, {3, 0, 0}});
	EXPECT_EQ(WindingArea(two), 0);
	FreeWinding(two);

	// An empty winding keeps the start values.
	Winding *empty = AllocWinding(0);
	WindingBounds(empty, mins, maxs);
	// The minimums stay above the maximums, so bounds of an empty winding are inverted and must
	// not be used as a box.
	ExpectPoint(mins, 65535, 65535, 65535);
	ExpectPoint(maxs, -65535, -65535, -65535);
	FreeWinding(empty);
}

TEST(Winding, SideOfAPlane)
{
	struct Case {
		// With the plane at z = 0 these heights are the points' distances. Offsets of 0.05 count
		// as on the plane, while a single point at 0.2 is enough for the front.
		float z0, z1, z2;
		int side;
	} cases[] = {
		{1, 2, 3, SIDE_FRONT},
		{-1, -2, -3, SIDE_BACK},
		{0.05f, -0.05f, 0, SIDE_ON},
		{1, -1, 0, SIDE_CROSS},
		{0.2f, 0, 0, SIDE_FRONT},
	};
	for (const Case &c : cases) {
		Winding *w = MakeWinding({{0, 0, c.z0}, {1, 0, c.z1}, {0, 1, c.z2}});
		EXPECT_EQ(WindingOnPlaneSide(w, up, 0), c.side) << c.z0 << " " << c.z1 << " " << c.z2;
		FreeWinding(w);
	}
	Winding *empty = AllocWinding(0);
	// With no point in front or behind, the answer falls to the on-plane side.
	EXPECT_EQ(WindingOnPlaneSide(empty, up, 0), SIDE_ON);
	FreeWinding(empty);
}

TEST(Winding, RemoveColinearPointsDropsMidEdgePoints)
{
	// The points (5, 10) and (5, 0) lie midway along straight edges. The winding is edited in
	// place, so the pointer stays valid and only the count shrinks.
	Winding *w = MakeWinding({{0, 10, 0}, {5, 10, 0}, {10, 10, 0}, {10, 0, 0}, {5, 0, 0}, {0, 0, 0}});
	RemoveColinearPoints(w);
	ASSERT_EQ(w->numpoints, 4);
	ExpectPoint(w->p[0], 0, 10, 0);
	ExpectPoint(w->p[1], 10, 10, 0);
	ExpectPoint(w->p[2], 10, 0, 0);
	ExpectPoint(w->p[3], 0, 0, 0);
	FreeWinding(w);
}

TEST(Winding, ConvexHullOfTwoOverlappingSquares)
{
	// The hull must start as null; the first call then creates it and the second one grows it.
	Winding *hull = nullptr;
	Winding *a = MakeWinding({{0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}});
	Winding *b = MakeWinding({{5, 15, 0}, {15, 15, 0}, {15, 5, 0}, {5, 5, 0}});
	AddWindingToConvexHull(a, &hull, up);
	ASSERT_NE(hull, nullptr);
	EXPECT_EQ(hull->numpoints, 4);
	AddWindingToConvexHull(b, &hull, up);
	EXPECT_EQ(hull->numpoints, 6);
	// The corners (10, 10) and (5, 5) fall inside, leaving six. The 15 by 15 box loses two corner
	// triangles of 12.5 each: 225 - 25 = 200.
	EXPECT_FLOAT_EQ(WindingArea(hull), 200);
	// The hull is a proper winding of the plane, in winding order.
	EXPECT_EQ(DropMessage([&] { CheckWinding(hull, up, 0); }), "");
	vec3_t normal;
	vec_t dist;
	WindingPlane(hull, normal, &dist);
	EXPECT_NEAR(normal[2], 1, 1e-5f);
	// The added windings still belong to the test, and the hull is a block of its own.
	FreeWinding(a);
	FreeWinding(b);
	FreeWinding(hull);
}

TEST(Winding, CheckWindingErrors)
{
	struct Case {
		const char *what;
		std::vector<std::array<float, 3>> points;
		// The whole text is compared, numbers included: the tiny triangle with legs of 0.5 has
		// area 0.5 * 0.5 / 2 = 0.125. An empty string means that no error was raised.
		const char *message;
	} cases[] = {
		{"two points", {{0, 0, 0}, {1, 0, 0}}, "CheckWinding: 2 points"},
		{"tiny", {{0, 0.5f, 0}, {0.5f, 0, 0}, {0, 0, 0}}, "CheckWinding: 0.125000 area"},
		{"out of range", {{0, 10, 0}, {70000, 10, 0}, {70000, 0, 0}, {0, 0, 0}}, "CheckFace: BUGUS_RANGE: 70000.000000"},
		{"off plane", {{0, 10, 0}, {10, 10, 1}, {10, 0, 0}, {0, 0, 0}}, "CheckWinding: point off plane"},
		{"short edge", {{0, 10, 0}, {0.05f, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}}, "CheckWinding: degenerate edge"},
		{"dart", {{0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {5, 8, 0}, {0, 0, 0}}, "CheckWinding: non-convex"},
		{"good", {{0, 10, 0}, {10, 10, 0}, {10, 0, 0}, {0, 0, 0}}, ""},
	};
	for (const Case &c : cases) {
		// Built outside the lambda, so the pointer is still at hand to free after a drop error
		// leaves the check early.
		Winding *w = MakeWinding(c.points);
		EXPECT_EQ(DropMessage([&] { CheckWinding(w, up, 0); }), c.message) << c.what;
		FreeWinding(w);
	}
}

TEST(Winding, ChopRefusesWindingsBeyondItsTables)
{
	Winding *w = AllocWinding(68);
	for (int i = 0; i < 68; i++) {
		float a = float(i) * 6.2831853f / 68;
		// This relies on VectorSet evaluating its first argument once; otherwise the count would
		// advance several times per point and pass the room of 68.
		VectorSet(w->p[w->numpoints++], 100 * std::cos(a), 100 * std::sin(a), 0);
	}
	vec3_t x = {1, 0, 0};
	EXPECT_EQ(DropMessage([&] { ChopWindingInPlace(&w, x, 0, 0.1f); }), "ClipWinding: MAX_POINTS_ON_WINDING");
	FreeWinding(w);
}

TEST(Winding, ChopOfANonConvexWindingStopsAtItsRoom)
{
	// A zigzag crossing the plane at every edge: five points in front and
	// ten splits would pass the room of 10 + 4 points.
	Winding *w = AllocWinding(10);
	// Even points are 1 in front and odd ones 1 behind. The closing edge from point 9 to point 0
	// crosses too, which makes ten splits, and 5 + 10 = 15 exceeds 14.
	for (int i = 0; i < 10; i++)
		VectorSet(w->p[w->numpoints++], float(i), 0, i % 2 ? -1.0f : 1.0f);
	EXPECT_EQ(DropMessage([&] { ChopWindingInPlace(&w, up, 0, 0.1f); }), "ClipWinding: points exceeded estimate");
	FreeWinding(w);
}

TEST(Winding, PrintsItsPoints)
{
	// The value -4.25 is an exact tie at one decimal and prints as -4.2. The 100 fills the
	// five-character field, which shows the padding of the shorter numbers.
	Winding *w = MakeWinding({{1, 2, 3}, {-4.25f, 100, 0}});
	test_support::PrintCapture capture;
	pw(w);
	EXPECT_EQ(capture.Text(), "(  1.0,   2.0,   3.0)\n( -4.2, 100.0,   0.0)\n");
	FreeWinding(w);
}

TEST(WindingDeathTest, FreeingAFreedWindingIsFatal)
{
	// The statement runs in a child process that must exit with code 3, so the damaged winding
	// never reaches the zone of the other tests. Writing the marker by hand triggers FreeWinding's
	// own check.
	EXPECT_EXIT(
		{
			Winding *w = AllocWinding(3);
			w->numpoints = int32_t(0xDEADDEAD);
			FreeWinding(w);
		},
		::testing::ExitedWithCode(3), "FreeWinding: freed a freed winding");
	// A real second free: the zone poisons freed blocks, so the zone's own
	// check is the one that stops it.
	EXPECT_EXIT(
		{
			Winding *w = AllocWinding(3);
			FreeWinding(w);
			FreeWinding(w);
		},
		::testing::ExitedWithCode(3), "freed a freed");
}
