// Vector and angle maths: worked examples, plane/box classification, angle
// wrapping (including inputs that used to loop or overflow), the direction
// table against its geodesic construction.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/core.h"

namespace {

TEST(MathPlanes, BoxOnPlaneSideAxialTouchingFaces)
{
	ClipPlane p = {};
	// The other normal components stay 0, so only the box's z range, 10 to 20, counts. The result
	// is 1 for wholly in front, 2 for wholly behind and 3 for both; touching a face does not count
	// as crossing.
	p.normal[2] = 1;
	p.type = PLANE_Z;
	vec3_t mins = {-1, -1, 10}, maxs = {1, 1, 20};
	p.dist = 10;  // touches the minimum face
	EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &p), 1);
	p.dist = 20;  // touches the maximum face
	EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &p), 2);
	p.dist = 15;
	EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &p), 3);
}

TEST(MathPlanes, BoxOnPlaneSideNonAxial)
{
	ClipPlane p = {};
	VectorSet(p.normal, 0.6F, -0.8F, 0);
	p.type = PLANE_NON_AXIAL;
	// Must follow the normal: bit n is set when component n is negative, so only y here, 1 << 1 =
	// 2.
	SetPlaneSignbits(&p);
	EXPECT_EQ(p.signbits, 2);
	vec3_t mins = {0, -10, 0}, maxs = {10, 0, 1};
	// Corner values of normal . x range from 0 (at 0,0) to 14 (at 10,-10).
	struct Row { float dist; int side; } rows[] = {{-1, 1}, {0, 1}, {7, 3}, {14, 3}, {15, 2}};
	// Unlike the axial case, touching the far corner (14) still gives 3: that corner counts as in
	// front while the near one, at 0, is behind.
	for (const Row &r : rows) {
		SCOPED_TRACE(r.dist);
		p.dist = r.dist;
		EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &p), r.side);
	}
	// Sign bits beyond 7 leave both sums 0 (not an out-of-range read).
	p.signbits = 9;
	// With both sums 0, a distance of 1 puts the box behind. The real corners, 0 and 14, would
	// have given 3.
	p.dist = 1;
	EXPECT_EQ(BoxOnPlaneSide(mins, maxs, &p), 2);
}

TEST(MathPlanes, PlaneFromPoints)
{
	vec4_t plane;
	// The order of the points decides which way the normal faces: (c - a) x (b - a) = (1,0,0) x
	// (0,1,0) = +z. Swapping b and c would flip it.
	vec3_t a = {0, 0, 5}, b = {0, 1, 5}, c = {1, 0, 5};
	ASSERT_TRUE(PlaneFromPoints(plane, a, b, c));
	EXPECT_FLOAT_EQ(plane[2], 1);
	EXPECT_FLOAT_EQ(plane[3], 5);
	// a, d and e lie on one line, so their cross product is zero and there is no plane to return.
	vec3_t d = {2, 0, 5};
	vec3_t e = {4, 0, 5};
	EXPECT_FALSE(PlaneFromPoints(plane, a, d, e));
}

TEST(MathBounds, ClearAddIntersectRadius)
{
	vec3_t mins, maxs;
	// Cleared bounds are inside out, so the first point added replaces both ends on each axis.
	ClearBounds(mins, maxs);
	EXPECT_EQ(mins[0], 99999);
	EXPECT_EQ(maxs[2], -99999);
	vec3_t p1 = {1, -2, 3}, p2 = {-4, 5, 0};
	AddPointToBounds(p1, mins, maxs);
	AddPointToBounds(p2, mins, maxs);
	EXPECT_EQ(mins[0], -4);
	EXPECT_EQ(mins[1], -2);
	EXPECT_EQ(maxs[1], 5);
	// The bounds are now (-4,-2,0) to (1,5,3), and this box meets them at one corner only. Moving
	// its y to 5.01 is enough to part them, as one separated axis decides.
	vec3_t m2 = {1, 5, 3}, x2 = {2, 6, 4};
	EXPECT_TRUE(BoundsIntersect(mins, maxs, m2, x2));  // touching counts
	m2[1] = 5.01F;
	EXPECT_FALSE(BoundsIntersect(mins, maxs, m2, x2));
	// This centre is 2 beyond maxs[0] = 1 and within the other two ranges, so a radius of 2 just
	// touches.
	vec3_t c = {3, 0, 0};
	EXPECT_TRUE(BoundsIntersectSphere(mins, maxs, c, 2));
	EXPECT_FALSE(BoundsIntersectSphere(mins, maxs, c, 1.9F));
	EXPECT_TRUE(BoundsIntersectPoint(mins, maxs, p1));
	EXPECT_FALSE(BoundsIntersectPoint(mins, maxs, c));
	// The radius takes the larger magnitude on each axis, here 3, 4 and 0, which gives a length of
	// 5.
	vec3_t rm = {-3, -1, 0}, rx = {1, 4, 0};
	EXPECT_FLOAT_EQ(RadiusFromBounds(rm, rx), 5);
}

TEST(MathVectors, Normalize)
{
	vec3_t z = {0, 0, 0};
	EXPECT_EQ(VectorNormalize(z), 0);
	EXPECT_EQ(z[0], 0);
	vec3_t v = {3, 0, 4}, out;
	EXPECT_FLOAT_EQ(VectorNormalize2(v, out), 5);
	EXPECT_FLOAT_EQ(out[0], 0.6F);
	EXPECT_FLOAT_EQ(v[0], 3);
	EXPECT_FLOAT_EQ(VectorNormalize(v), 5);
	EXPECT_FLOAT_EQ(v[2], 0.8F);
	// Filled with ones so that the zeros checked below must have been written by the call.
	vec3_t zo = {1, 1, 1};
	EXPECT_EQ(VectorNormalize2(z, zo), 0);
	EXPECT_EQ(zo[1], 0);
}

TEST(MathVectors, PerpendicularAndNormalVectors)
{
	const vec3_t dirs[] = {{0, 0, 1}, {1, 0, 0}, {0.6F, 0.8F, 0}, {0.267F, 0.534F, 0.802F}};
	for (const auto &d0 : dirs) {
		vec3_t d;
		VectorNormalize2(d0, d);
		vec3_t p;
		PerpendicularVector(p, d);
		EXPECT_NEAR(DotProduct(p, d), 0, 1e-5);
		EXPECT_NEAR(VectorLength(p), 1, 1e-5);
		vec3_t r, u;
		MakeNormalVectors(d, r, u);
		EXPECT_NEAR(DotProduct(r, d), 0, 1e-5);
		EXPECT_NEAR(DotProduct(u, d), 0, 1e-5);
		EXPECT_NEAR(DotProduct(u, r), 0, 1e-5);
	}
	// The first axis wins ties: all components equal in size picks x.
	vec3_t d = {1, 1, 1}, p;
	VectorNormalize(d);
	PerpendicularVector(p, d);
	// Projecting x onto the plane across d gives about (0.816, -0.408, -0.408) once normalised.
	// Starting from y or z instead would make p[0] negative, so the comparison tells the choices
	// apart.
	vec3_t expect;
	vec3_t x = {1, 0, 0};
	ProjectPointOnPlane(expect, x, d);
	VectorNormalize(expect);
	EXPECT_NEAR(p[0], expect[0], 1e-6);
	EXPECT_NEAR(p[1], expect[1], 1e-6);
}

TEST(MathVectors, RotatePointAroundVector)
{
	vec3_t axis = {0, 0, 1}, pt = {1, 0, 0}, out;
	RotatePointAroundVector(out, axis, pt, 90);
	EXPECT_NEAR(out[0], 0, 1e-5);
	EXPECT_NEAR(out[1], 1, 1e-5);
	EXPECT_NEAR(out[2], 0, 1e-5);
	AxisMatrix ax;
	// Only the first row is set; the call derives the other two from it. The cross product check
	// then holds only if the three rows are perpendicular and right-handed.
	VectorSet(ax[0], 1, 0, 0);
	RotateAroundDirection(ax, 0);
	vec3_t c;
	CrossProduct(ax[0], ax[1], c);
	EXPECT_NEAR(DotProduct(c, ax[2]), 1, 1e-5);
}

TEST(MathAngles, AngleVectorsAndAxis)
{
	vec3_t a = {0, 90, 0}, f, r, u;
	AngleVectors(a, f, r, u);
	EXPECT_NEAR(f[1], 1, 1e-6);
	EXPECT_NEAR(r[0], 1, 1e-6);  // right of facing +y is +x
	EXPECT_NEAR(u[2], 1, 1e-6);
	// Positive pitch looks down, and outputs the caller does not want may be null.
	vec3_t pitchDown = {90, 0, 0};
	AngleVectors(pitchDown, f, nullptr, nullptr);
	EXPECT_NEAR(f[2], -1, 1e-6);
	AxisMatrix ax;
	AnglesToAxis(a, ax);
	EXPECT_NEAR(ax[1][0], -1, 1e-6);  // left
	vec3_t in = {1, 2, 3}, out;
	AxisMatrix id;
	AxisClear(id);
	VectorRotate(in, id, out);
	EXPECT_EQ(out[2], 3);
	float m[3][3];
	// Multiplying by the identity must not round, hence the exact comparison.
	MatrixMultiply(id, ax, m);
	EXPECT_EQ(m[1][0], ax[1][0]);
}

TEST(MathAngles, Vectoangles)
{
	// Pitch runs from 0 downwards and is not wrapped: straight down is -270 rather than 90, and 45
	// degrees down is -315. Yaw lies from 0 up to 360, and vertical directions, which have none,
	// get 0.
	struct Row { vec3_t dir; vec3_t angles; } rows[] = {
		{{0, 0, 1}, {-90, 0, 0}},
		{{0, 0, -1}, {-270, 0, 0}},
		{{1, 0, 0}, {0, 0, 0}},
		{{0, 1, 0}, {0, 90, 0}},
		{{0, -1, 0}, {0, 270, 0}},
		{{-1, 0, 0}, {0, 180, 0}},
		{{1, -1, 0}, {0, 315, 0}},
		{{1, 0, 1}, {-45, 0, 0}},
		{{1, 0, -1}, {-315, 0, 0}},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(testing::Message() << r.dir[0] << "," << r.dir[1] << "," << r.dir[2]);
		vec3_t a;
		vectoangles(r.dir, a);
		EXPECT_NEAR(a[0], r.angles[0], 1e-4);
		EXPECT_NEAR(a[1], r.angles[1], 1e-4);
		EXPECT_EQ(a[2], 0);
	}
}

TEST(MathAngles, WrapOnTheStepGrid)
{
	// On the grid of 65536 steps a turn, -90 degrees is -16384 steps, and -16384 & 65535 = 49152,
	// which is 270 degrees.
	EXPECT_FLOAT_EQ(AngleNormalize360(-90), 270);
	EXPECT_FLOAT_EQ(AngleNormalize180(270), -90);
	// 720.5 degrees is 131163.02 steps, so 131163 & 65535 = 91 steps (about
	// 0.4999), one step more than a plain 0.5 degree rounding would suggest.
	EXPECT_FLOAT_EQ(AngleMod(720.5F), 91 * 360.0F / 65536);
	EXPECT_FLOAT_EQ(AngleMod(360), 0);
	EXPECT_FLOAT_EQ(AngleNormalize180(180), 180);
	// The difference is cut to a whole step, so 20 is only met to within one step.
	EXPECT_NEAR(AngleDelta(10, 350), 20, 360.0 / 65536);
	// Inputs far outside the int range and non-finite inputs stay defined.
	EXPECT_GE(AngleMod(1e12F), 0);
	// Floats near 1e12 lie 65536 apart, so no exact angle is meaningful there and only the range
	// is checked.
	EXPECT_LT(AngleMod(1e12F), 360);
	EXPECT_EQ(AngleMod(INFINITY), 0);
	EXPECT_EQ(AngleMod(NAN), 0);
}

TEST(MathAngles, SubtractAndLerp)
{
	EXPECT_FLOAT_EQ(AngleSubtract(350, 10), -20);
	EXPECT_FLOAT_EQ(AngleSubtract(10, 350), 20);
	// The upper end belongs to the range: 540 - 360 = 180 stays, and does not become -180.
	EXPECT_FLOAT_EQ(AngleSubtract(540, 0), 180);
	// A difference far beyond the float's 360 resolution ends (it used to loop).
	float big = AngleSubtract(1e30F, 0);
	EXPECT_LE(big, 180);
	EXPECT_GE(big, -180);
	// An infinite difference used to step for ever; non-finite gives 0.
	EXPECT_EQ(AngleSubtract(INFINITY, 0), 0);
	EXPECT_EQ(AngleSubtract(0, INFINITY), 0);
	EXPECT_EQ(AngleSubtract(NAN, 0), 0);
	vec3_t a = {370, 0, -190}, b = {0, 20, 0}, c;
	AnglesSubtract(a, b, c);
	EXPECT_FLOAT_EQ(c[0], 10);
	EXPECT_FLOAT_EQ(c[1], -20);
	EXPECT_FLOAT_EQ(c[2], 170);
	// The target is first moved to within half a turn of the start: 10 becomes 370, halfway is
	// 360, and the result is not wrapped back to 0. The next line goes the other way, with 350
	// becoming -10.
	EXPECT_FLOAT_EQ(LerpAngle(350, 10, 0.5F), 360);
	EXPECT_FLOAT_EQ(LerpAngle(10, 350, 0.5F), 0);
	EXPECT_FLOAT_EQ(LerpAngle(0, 90, 0.5F), 45);
}

TEST(MathScalars, RandomSequence)
{
	int seed = 0;
	EXPECT_EQ(Dr_rand(&seed), 1);
	// Each call stores seed * 69069 + 1 back into the seed, so 0 gives 1 and then 69070.
	EXPECT_EQ(Dr_rand(&seed), 69070);
	seed = -1;
	// The expected value is worked out unsigned because the product wraps, which would be
	// undefined for a signed int.
	EXPECT_EQ(Dr_rand(&seed), int(uint32_t(0xffffffffU) * 69069U + 1U));
	seed = 0;
	float r = Dr_random(&seed);
	EXPECT_FLOAT_EQ(r, 1 / 65536.0F);
	seed = 0;
	EXPECT_FLOAT_EQ(Dr_crandom(&seed), 2 * (1 / 65536.0F - 0.5F));
	for (int i = 0; i < 1000; i++) {
		float f = Dr_random(&seed);
		ASSERT_GE(f, 0);
		ASSERT_LT(f, 1);
	}
}

TEST(MathScalars, Log2NanAcosClamp)
{
	// The logarithm is rounded down, so 15 gives 3 and 16 gives 4; 0 has no logarithm and is
	// expected to give 0.
	struct Row { int in, out; } rows[] = {{0, 0}, {1, 0}, {2, 1}, {8, 3}, {15, 3}, {16, 4}, {0x7fffffff, 30}};
	for (const Row &r : rows)
		EXPECT_EQ(Dr_log2(r.in), r.out) << r.in;
	EXPECT_TRUE(Dr_isnan(NAN));
	EXPECT_FALSE(Dr_isnan(INFINITY));
	EXPECT_FALSE(Dr_isnan(-1.5F));
	EXPECT_FLOAT_EQ(Dr_acos(1), 0);
	EXPECT_FLOAT_EQ(Dr_acos(-1), float(M_PI));
	// Out-of-range values stick at the nearest limit; a plain cast to a signed char would turn 200
	// into -56.
	EXPECT_EQ(ClampChar(200), 127);
	EXPECT_EQ(ClampChar(-200), -128);
	EXPECT_EQ(ClampChar(5), 5);
	EXPECT_EQ(ClampShort(40000), 32767);
	EXPECT_EQ(ClampShort(-40000), -32768);
}

TEST(MathScalars, ColorPacking)
{
	unsigned w = ColorBytes4(1.0F, 0.5F, 0, 1);
	// b views w itself, so after w is assigned again below it shows the new colour. Channels are
	// truncated, not rounded: 0.5 * 255 = 127.5 becomes 127.
	const byte *b = reinterpret_cast<const byte *>(&w);
	EXPECT_EQ(b[0], 255);
	EXPECT_EQ(b[1], 127);
	EXPECT_EQ(b[2], 0);
	EXPECT_EQ(b[3], 255);
	w = ColorBytes3(2.0F, 0.1F, 1);  // 510 kept to 8 bits is 254
	EXPECT_EQ(b[0], 254);
	EXPECT_EQ(b[1], 25);
	EXPECT_EQ(b[3], 0);
	// The colour is divided by its largest component, which is also returned: 0.5 / 2 = 0.25.
	// Black has nothing to divide by and gives 0.
	vec3_t in = {0.5F, 2, 1}, out;
	EXPECT_FLOAT_EQ(NormalizeColor(in, out), 2);
	EXPECT_FLOAT_EQ(out[0], 0.25F);
	vec3_t zero = {0, 0, 0};
	EXPECT_EQ(NormalizeColor(zero, out), 0);
	EXPECT_EQ(out[1], 0);
}

TEST(MathDirections, TableIsTheFrequencyFourGeodesicSphere)
{
	// Build the sphere independently and check every row is one of its points,
	// with no row repeated.
	const double phi = (1 + std::sqrt(5.0)) / 2;
	// The 12 corners of an icosahedron: the sign choices of (1, 0, phi) and its rotations through
	// the axes.
	std::vector<std::array<double, 3>> v;
	for (int a : {-1, 1})
		for (int b : {-1, 1}) {
			v.push_back({double(a), 0, b * phi});
			v.push_back({0, a * phi, double(b)});
			v.push_back({a * phi, double(b), 0});
		}
	auto unit = [](std::array<double, 3> p) {
		double l = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
		return std::array<double, 3>{p[0] / l, p[1] / l, p[2] / l};
	};
	for (auto &p : v)
		p = unit(p);
	auto dist = [](const std::array<double, 3> &p, const std::array<double, 3> &q) {
		return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
	};
	// Larger than any distance on the unit sphere, which is at most 2, so the first pair replaces
	// it. The smallest distance left is the edge length.
	double edge = 10;
	for (size_t i = 0; i < 12; i++)
		for (size_t j = i + 1; j < 12; j++)
			edge = std::min(edge, dist(v[i], v[j]));
	std::vector<std::array<double, 3>> pts;
	for (size_t i = 0; i < 12; i++)
		for (size_t j = i + 1; j < 12; j++)
			for (size_t k = j + 1; k < 12; k++) {
				// Three corners that are all one edge apart form a face; other triples are
				// skipped.
				if (std::fabs(dist(v[i], v[j]) - edge) > 1e-9 || std::fabs(dist(v[j], v[k]) - edge) > 1e-9 ||
				    std::fabs(dist(v[i], v[k]) - edge) > 1e-9)
					continue;
				// The weights a + b + c = 4 place 15 points on each face, which are then pushed
				// out to the sphere.
				for (int a = 0; a <= 4; a++)
					for (int b = 0; a + b <= 4; b++) {
						int c = 4 - a - b;
						std::array<double, 3> p;
						for (int n = 0; n < 3; n++)
							p[n] = (a * v[i][n] + b * v[j][n] + c * v[k][n]) / 4;
						p = unit(p);
						// Neighbouring faces produce the same points along shared edges and
						// corners, so repeats are dropped. That leaves 12 corners, 3 points inside
						// each of 30 edges and 3 inside each of 20 faces: 12 + 90 + 60 = 162.
						bool seen = false;
						for (auto &q : pts)
							seen = seen || dist(p, q) < 1e-6;
						if (!seen)
							pts.push_back(p);
					}
			}
	ASSERT_EQ(pts.size(), 162U);
	std::vector<bool> used(162);
	for (int r = 0; r < NUMVERTEXNORMALS; r++) {
		std::array<double, 3> row = {bytedirs[r][0], bytedirs[r][1], bytedirs[r][2]};
		int found = -1;
		// The tolerance allows for the table's rounded decimals and is far below the spacing
		// between points, so at most one can match.
		for (size_t i = 0; i < pts.size(); i++)
			if (dist(row, pts[i]) < 2e-6)
				found = int(i);
		ASSERT_GE(found, 0) << "row " << r;
		EXPECT_FALSE(used[size_t(found)]) << "row " << r;
		used[size_t(found)] = true;
	}
}

TEST(MathDirections, FixedRowsAndConversions)
{
	struct Row { int index; vec3_t v; } rows[] = {
		{0, {-0.525731F, 0, 0.850651F}}, {1, {-0.442863F, 0.238856F, 0.864188F}},
		{2, {-0.295242F, 0, 0.955423F}}, {5, {0, 0, 1}}, {52, {1, 0, 0}}, {84, {0, 0, -1}},
		{161, {-0.688191F, -0.587785F, -0.425325F}},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.index);
		for (int i = 0; i < 3; i++)
			EXPECT_FLOAT_EQ(bytedirs[r.index][i], r.v[i]);
		EXPECT_EQ(DirToByte(r.v), r.index);
		vec3_t back;
		ByteToDir(r.index, back);
		EXPECT_TRUE(VectorCompare(back, bytedirs[r.index]));
	}
	vec3_t zero = {0, 0, 0};
	EXPECT_EQ(DirToByte(zero), 0);
	EXPECT_EQ(DirToByte(nullptr), 0);
	vec3_t out = {1, 1, 1};
	// Indexes outside the table, above or below, must write the zero vector over the ones set
	// here.
	ByteToDir(200, out);
	EXPECT_TRUE(VectorCompare(out, vec3_origin));
	ByteToDir(-1, out);
	EXPECT_TRUE(VectorCompare(out, vec3_origin));
	// Each row must come back as its own index, which would fail if two rows were equal.
	for (int i = 0; i < NUMVERTEXNORMALS; i++)
		ASSERT_EQ(DirToByte(bytedirs[i]), i);
}

} // namespace
