// Mark fragments over a fixture map: a floor of two faces, floors whose
// shaders refuse marks (nomarks, noimpact, fog), a triangle soup, a flat
// patch and a wall. A square projected onto the floor gives fragments on
// the floor inside the square; 1000 seeded random polygons agree with this
// test's own double-precision clipping of the polygon by the floor's
// rectangle; the exclusions, both maxima and the module's degenerate
// inputs are a table.
#include "scene_harness.h"

#include <cmath>
#include <random>

using namespace renderer_test;
using namespace scene_test;

namespace {

// The angles of the generated polygons and projections, through the float
// sine and cosine: the cross build's C library switches rounding modes in
// its double ones with an instruction the PowerPC emulator does not know
// (an illegal instruction there). The points are floats either way.
double Sin(double a)
{
	return std::sin(float(a));
}

double Cos(double a)
{
	return std::cos(float(a));
}

const char kMarkShaders[] =
	"marks/plain\n{\n\t{\n\t\tmap $whiteimage\n\t}\n}\n"
	"marks/nomarks\n{\n\tsurfaceparm nomarks\n\t{\n\t\tmap $whiteimage\n\t}\n}\n"
	"marks/noimpact\n{\n\tsurfaceparm noimpact\n\t{\n\t\tmap $whiteimage\n\t}\n}\n"
	"marks/fog\n{\n\tsurfaceparm fog\n\tsurfaceparm trans\n\t{\n\t\tmap $whiteimage\n\t}\n}\n";

// Regions, each with its top at z 0:
//   the floor: x 0..256, y 0..128, two boxes meeting at x 128;
//   nomarks x 0..128, noimpact x 200..328, fog x 400..528, all y 200..328;
//   a triangle soup over x 600..728, y 0..128 (legs along x and y);
//   a flat 3 x 3 patch over x 600..728, y 200..328;
//   a wall at x 900..916, y 0..128, z 0..128 (its -x face towards x 800).
kvjw_tools::MapDesc MarkRoom()
{
	using kvjw_tools::MapAddBox;
	using kvjw_tools::MapAddBrushFaces;
	kvjw_tools::MapDesc m;
	int plain = kvjw_tools::MapAddShader(m, "marks/plain", 0, 1);
	int nomarks = kvjw_tools::MapAddShader(m, "marks/nomarks", 0, 1);
	int noimpact = kvjw_tools::MapAddShader(m, "marks/noimpact", 0, 1);
	int fog = kvjw_tools::MapAddShader(m, "marks/fog", 0, 1);
	struct {
		float mins[3], maxs[3];
		int shader;
	} boxes[] = {
		{{0, 0, -16}, {128, 128, 0}, plain},
		{{128, 0, -16}, {256, 128, 0}, plain},
		{{0, 200, -16}, {128, 328, 0}, nomarks},
		{{200, 200, -16}, {328, 328, 0}, noimpact},
		{{400, 200, -16}, {528, 328, 0}, fog},
		{{900, 0, 0}, {916, 128, 128}, plain},
	};
	for (const auto &b : boxes)
		MapAddBrushFaces(m, MapAddBox(m, b.mins, b.maxs, b.shader));

	kvjw_tools::MapSurfaceDesc soup;
	soup.type = 3;
	soup.shader = plain;
	soup.verts.resize(3);
	VectorSet(soup.verts[0].xyz, 600, 0, 0);
	VectorSet(soup.verts[1].xyz, 728, 0, 0);
	VectorSet(soup.verts[2].xyz, 600, 128, 0);
	soup.indexes = {0, 1, 2};
	m.surfaces.push_back(soup);

	std::vector<std::array<float, 3>> points;
	for (int j = 0; j < 3; j++)
		for (int i = 0; i < 3; i++)
			points.push_back({600 + 64 * float(i), 200 + 64 * float(j), 0});
	kvjw_tools::MapAddPatch(m, 3, 3, points, plain);
	VectorSet(m.worldMins, -64, -64, -64);
	VectorSet(m.worldMaxs, 1000, 400, 200);
	return m;
}

class Marks : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		UseGameFiles({{"scripts/marks.shader", kMarkShaders}});
		Set("r_marksOnTriangleMeshes", "0");
		Start();
		ASSERT_EQ(LoadMap(kvjw_tools::BuildMap(MarkRoom())), "") << printed;
	}
	void TearDown() override
	{
		Set("r_marksOnTriangleMeshes", "0");
		ForgetMap();
		RendererTest::TearDown();
	}
	// A square of side 2 half at height z over (x, y), clockwise seen along
	// the projection (down).
	static std::vector<std::array<float, 3>> Square(float x, float y, float half, float z = 8)
	{
		return {{x - half, y - half, z}, {x - half, y + half, z}, {x + half, y + half, z}, {x + half, y - half, z}};
	}
	int Mark(const std::vector<std::array<float, 3>> &polygon, const vec3_t projection, int maxPoints = 256,
		int maxFragments = 64)
	{
		points.assign(size_t(std::max(maxPoints, 1)), {0, 0, 0});
		fragments.assign(size_t(std::max(maxFragments, 1)), {-1, -1});
		return R_MarkFragments(int(polygon.size()), reinterpret_cast<const vec3_t *>(polygon.data()), projection,
			maxPoints, points.data()->data(), maxFragments, fragments.data());
	}
	std::vector<std::array<float, 3>> points;
	std::vector<MarkFragment> fragments;
};

const vec3_t kDown = {0, 0, -32};

// The signed area of a fragment's outline seen from above.
double FragmentArea(const std::vector<std::array<float, 3>> &points, const MarkFragment &f)
{
	double area = 0;
	for (int i = 0; i < f.numPoints; i++) {
		const auto &a = points[size_t(f.firstPoint + i)];
		const auto &b = points[size_t(f.firstPoint + (i + 1) % f.numPoints)];
		area += double(a[0]) * double(b[1]) - double(b[0]) * double(a[1]);
	}
	return std::fabs(area) / 2;
}

TEST_F(Marks, SquareOnTheFloorOfTwoFaces)
{
	// across the seam of the two faces
	int n = Mark(Square(128, 64, 20), kDown);
	ASSERT_GE(n, 2);
	double area = 0;
	bool left = false, right = false;
	for (int i = 0; i < n; i++) {
		const MarkFragment &f = fragments[size_t(i)];
		ASSERT_GE(f.numPoints, 3);
		for (int k = 0; k < f.numPoints; k++) {
			const auto &p = points[size_t(f.firstPoint + k)];
			EXPECT_NEAR(p[2], 0, 1e-3f);
			EXPECT_GE(p[0], 108 - 1e-3f);
			EXPECT_LE(p[0], 148 + 1e-3f);
			EXPECT_GE(p[1], 44 - 1e-3f);
			EXPECT_LE(p[1], 84 + 1e-3f);
			left |= p[0] < 127;
			right |= p[0] > 129;
		}
		area += FragmentArea(points, f);
	}
	EXPECT_TRUE(left && right);
	EXPECT_NEAR(area, 40 * 40, 0.05);
	// the fragments' points follow one another in the buffer
	EXPECT_EQ(fragments[0].firstPoint, 0);
	for (int i = 1; i < n; i++)
		EXPECT_EQ(fragments[size_t(i)].firstPoint, fragments[size_t(i) - 1].firstPoint + fragments[size_t(i) - 1].numPoints);
}

// The test's own clipper, in double precision: each triangle of the
// floor's two faces (as the map builder splits them: from the low corner
// to the high one) clipped by the prism's planes with the same half-unit
// band and the same 62-point limit. Answers the fragments' total area seen
// from above and their count.
struct Oracle {
	double area = 0;
	int fragments = 0;
};

using Point = std::array<double, 3>;

double Dot(const Point &a, const Point &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

std::vector<Point> OracleChop(const std::vector<Point> &in, const Point &normal, double dist)
{
	if (in.size() >= 62)
		return {};
	std::vector<double> d;
	std::vector<int> side;
	int front = 0, back = 0;
	for (const Point &p : in) {
		d.push_back(Dot(p, normal) - dist);
		side.push_back(d.back() > 0.5 ? 0 : d.back() < -0.5 ? 1 : 2);
		front += side.back() == 0;
		back += side.back() == 1;
	}
	if (!front)
		return {};
	if (!back)
		return in;
	std::vector<Point> out;
	size_t n = in.size();
	for (size_t i = 0; i < n; i++) {
		size_t j = (i + 1) % n;
		if (side[i] == 2) {
			out.push_back(in[i]);
			continue;
		}
		if (side[i] == 0)
			out.push_back(in[i]);
		if (side[j] == 2 || side[j] == side[i])
			continue;
		double t = d[i] / (d[i] - d[j]);
		out.push_back({in[i][0] + t * (in[j][0] - in[i][0]), in[i][1] + t * (in[j][1] - in[i][1]),
			in[i][2] + t * (in[j][2] - in[i][2])});
	}
	return out;
}

Oracle OracleMark(const std::vector<std::array<float, 3>> &polygon, const vec3_t projection, size_t usePoints = 64)
{
	Point proj = {projection[0], projection[1], projection[2]};
	double length = std::sqrt(Dot(proj, proj));
	Point dir = {proj[0] / length, proj[1] / length, proj[2] / length};
	std::vector<Point> normals;
	std::vector<double> dists;
	size_t n = std::min(polygon.size(), usePoints);
	for (size_t i = 0; i < n; i++) {
		const auto &a = polygon[i];
		const auto &b = polygon[(i + 1) % n];
		Point e = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
		Point c = {-(e[1] * proj[2] - e[2] * proj[1]), -(e[2] * proj[0] - e[0] * proj[2]), -(e[0] * proj[1] - e[1] * proj[0])};
		double l = std::sqrt(Dot(c, c));
		Point normal = {c[0] / l, c[1] / l, c[2] / l};
		normals.push_back(normal);
		dists.push_back(normal[0] * a[0] + normal[1] * a[1] + normal[2] * a[2]);
	}
	Point p0 = {polygon[0][0], polygon[0][1], polygon[0][2]};
	normals.push_back(dir);
	dists.push_back(Dot(dir, p0) - 32);
	normals.push_back({-dir[0], -dir[1], -dir[2]});
	dists.push_back(-Dot(dir, p0) - 20);

	Oracle result;
	for (double m : {0.0, 128.0}) {
		const Point corners[4] = {{m, 0, 0}, {m + 128, 0, 0}, {m + 128, 128, 0}, {m, 128, 0}};
		const int triangles[2][3] = {{0, 2, 1}, {0, 3, 2}};
		for (const auto &t : triangles) {
			std::vector<Point> poly = {corners[t[0]], corners[t[1]], corners[t[2]]};
			for (size_t k = 0; k < normals.size() && !poly.empty(); k++)
				poly = OracleChop(poly, normals[k], dists[k]);
			if (poly.empty())
				continue;
			result.fragments++;
			double area = 0;
			for (size_t i = 0; i < poly.size(); i++) {
				const Point &a = poly[i], &b = poly[(i + 1) % poly.size()];
				area += a[0] * b[1] - b[0] * a[1];
			}
			result.area += std::fabs(area) / 2;
		}
	}
	return result;
}

TEST_F(Marks, RandomPolygonsAgreeWithADoublePrecisionClipper)
{
	std::mt19937 rng(4821);
	std::uniform_real_distribution<double> unit(0, 1);
	int nonEmpty = 0;
	for (int round = 0; round < 1000; round++) {
		int count = 3 + int(unit(rng) * 6);
		double cx = -40 + unit(rng) * 336, cy = -40 + unit(rng) * 208;
		double radius = 5 + unit(rng) * 60, turn = unit(rng) * 2 * M_PI;
		double height = 2 + unit(rng) * 10;
		// a projection down, tilted up to 30 degrees
		double tilt = unit(rng) * M_PI / 6, heading = unit(rng) * 2 * M_PI;
		double dir[3] = {Sin(tilt) * Cos(heading), Sin(tilt) * Sin(heading), -Cos(tilt)};
		// a convex polygon, clockwise seen from above
		std::vector<std::array<float, 3>> polygon;
		for (int i = 0; i < count; i++) {
			double a = turn - 2 * M_PI * i / count;
			polygon.push_back({float(cx + radius * Cos(a)), float(cy + radius * Sin(a)), float(height)});
		}
		vec3_t projection = {float(dir[0] * 64), float(dir[1] * 64), float(dir[2] * 64)};
		int n = Mark(polygon, projection);
		double area = 0;
		for (int i = 0; i < n; i++) {
			area += FragmentArea(points, fragments[size_t(i)]);
			for (int k = 0; k < fragments[size_t(i)].numPoints; k++)
				ASSERT_NEAR(points[size_t(fragments[size_t(i)].firstPoint + k)][2], 0, 1e-3f);
		}
		Oracle expected = OracleMark(polygon, projection);
		nonEmpty += expected.fragments > 0;
		ASSERT_EQ(n, expected.fragments) << "polygon " << round;
		ASSERT_NEAR(area, expected.area, 0.05 + 1e-4 * expected.area) << "polygon " << round << " of " << count << " points";
	}
	EXPECT_GT(nonEmpty, 300);
}

struct MarkCase {
	const char *name;
	float x, y;
	vec3_t projection;
	bool triangleMeshes;
	int fragments;  // -1: at least one
};

class MarkTargets : public Marks, public ::testing::WithParamInterface<MarkCase> {};

TEST_P(MarkTargets, Fragments)
{
	const MarkCase &c = GetParam();
	Set("r_marksOnTriangleMeshes", c.triangleMeshes ? "1" : "0");
	std::vector<std::array<float, 3>> square = Square(c.x, c.y, 10);
	if (c.projection[0] > 0) {
		// upright, facing the wall, clockwise seen along +x
		square = {{890, c.y - 10, 50}, {890, c.y - 10, 70}, {890, c.y + 10, 70}, {890, c.y + 10, 50}};
		std::swap(square[1], square[3]);
	}
	int n = Mark(square, c.projection);
	if (c.fragments < 0)
		EXPECT_GT(n, 0);
	else
		EXPECT_EQ(n, c.fragments);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, MarkTargets,
	::testing::Values(MarkCase{"Floor", 64, 64, {0, 0, -32}, false, -1},
		// the floor seen from below faces away
		MarkCase{"FloorFromBelow", 64, 64, {0, 0, 32}, false, 0},
		MarkCase{"Nomarks", 64, 264, {0, 0, -32}, false, 0}, MarkCase{"Noimpact", 264, 264, {0, 0, -32}, false, 0},
		MarkCase{"Fog", 464, 264, {0, 0, -32}, false, 0},
		MarkCase{"SoupWithoutTheSwitch", 620, 20, {0, 0, -32}, false, 0},
		MarkCase{"SoupWithTheSwitch", 620, 20, {0, 0, -32}, true, 1},
		MarkCase{"Patch", 632, 232, {0, 0, -32}, false, -1},
		MarkCase{"WallFacingTheProjection", 0, 64, {32, 0, 0}, false, -1},
		// a wall beside a mark projected down is nearly parallel: none
		MarkCase{"WallAlongTheProjection", 904, 64, {0, 0, -32}, false, 0}),
	[](const ::testing::TestParamInfo<MarkCase> &info) { return std::string(info.param.name); });

TEST_F(Marks, PointsRunningOutSkipAFragmentButNotTheNext)
{
	// a square over the face's diagonal (y = x): a pentagon in one
	// triangle and a triangle of 3 points in the other
	std::vector<std::array<float, 3>> square = Square(64, 80, 10);
	ASSERT_EQ(Mark(square, kDown), 2);
	int sizes[2] = {fragments[0].numPoints, fragments[1].numPoints};
	EXPECT_EQ(std::min(sizes[0], sizes[1]), 3);
	EXPECT_EQ(std::max(sizes[0], sizes[1]), 5);
	// room for 4 points: the pentagon is skipped, the triangle still stored
	ASSERT_EQ(Mark(square, kDown, 4), 1);
	EXPECT_EQ(fragments[0].numPoints, 3);
	EXPECT_EQ(fragments[0].firstPoint, 0);
	EXPECT_EQ(Mark(square, kDown, 2), 0);
}

TEST_F(Marks, ReturnsAtTheMaximumOfFragments)
{
	int all = Mark(Square(128, 64, 20), kDown);
	ASSERT_GE(all, 2);
	EXPECT_EQ(Mark(Square(128, 64, 20), kDown, 256, 1), 1);
	// nothing is written past the maximum
	EXPECT_EQ(fragments.size(), 1u);
	EXPECT_EQ(fragments[0].firstPoint, 0);
}

TEST_F(Marks, SeventyPointsUseTheFirst64ForTheirEdges)
{
	// 64 points on a circle of radius 20, then 6 near its centre that would
	// cut the polygon down if they took part
	std::vector<std::array<float, 3>> polygon;
	for (int i = 0; i < 64; i++) {
		double a = -2 * M_PI * i / 64;
		polygon.push_back({float(64 + 20 * Cos(a)), float(64 + 20 * Sin(a)), 8});
	}
	for (int i = 0; i < 6; i++)
		polygon.push_back({64 + float(i), 64, 8});
	int n = Mark(polygon, kDown);
	double area = 0;
	for (int i = 0; i < n; i++)
		area += FragmentArea(points, fragments[size_t(i)]);
	Oracle first64 = OracleMark(polygon, kDown, 64), all70 = OracleMark(polygon, kDown, 70);
	ASSERT_GT(std::fabs(first64.area - all70.area), 10);
	EXPECT_NEAR(area, first64.area, 0.05);
}

struct DegenerateCase {
	const char *name;
	int numPoints;  // of the square; 0 none
	vec3_t projection;
	bool repeated;
	int maxPoints, maxFragments;
};

class DegenerateMarks : public Marks, public ::testing::WithParamInterface<DegenerateCase> {};

TEST_P(DegenerateMarks, NoFragmentsAndNothingWritten)
{
	const DegenerateCase &c = GetParam();
	std::vector<std::array<float, 3>> polygon = Square(64, 64, 10);
	if (c.repeated)
		polygon = {polygon[0], polygon[0], polygon[0], polygon[0]};
	polygon.resize(size_t(c.numPoints));
	points.assign(16, {7, 7, 7});
	fragments.assign(4, {-1, -1});
	int n = R_MarkFragments(c.numPoints, reinterpret_cast<const vec3_t *>(polygon.data()), c.projection, c.maxPoints,
		points.data()->data(), c.maxFragments, fragments.data());
	EXPECT_EQ(n, 0);
	EXPECT_EQ(fragments[0].firstPoint, -1);
	EXPECT_EQ(points[0][0], 7);
}

INSTANTIATE_TEST_SUITE_P(Module, DegenerateMarks,
	::testing::Values(DegenerateCase{"NoPoints", 0, {0, 0, -32}, false, 16, 4},
		DegenerateCase{"ZeroProjection", 4, {0, 0, 0}, false, 16, 4},
		DegenerateCase{"RepeatedPoints", 4, {0, 0, -32}, true, 16, 4},
		DegenerateCase{"NoRoomForPoints", 4, {0, 0, -32}, false, 0, 4},
		DegenerateCase{"NoRoomForFragments", 4, {0, 0, -32}, false, 16, 0},
		DegenerateCase{"NegativeMaxima", 4, {0, 0, -32}, false, -5, -5}),
	[](const ::testing::TestParamInfo<DegenerateCase> &info) { return std::string(info.param.name); });

TEST_F(Marks, NoWorldNoFragments)
{
	WorldData *world = tr.world;
	tr.world = nullptr;
	EXPECT_EQ(Mark(Square(64, 64, 10), kDown), 0);
	tr.world = world;
}

TEST_F(Marks, ClipperStaysInsideItsWorkPolygons)
{
	// a triangle clipped by 66 planes that each cut a corner off: the work
	// polygon grows by one point a plane and would pass 64 points
	vec3_t clipPoints[2][MAX_MARK_POLY_POINTS];
	VectorSet(clipPoints[0][0], 0, 0, 0);
	VectorSet(clipPoints[0][1], 1000, 0, 0);
	VectorSet(clipPoints[0][2], 0, 1000, 0);
	std::vector<std::array<float, 3>> normals;
	std::vector<float> dists;
	for (int i = 0; i < 66; i++) {
		double a = M_PI / 4 + (double(i) - 33) * 0.02;
		normals.push_back({float(-Cos(a)), float(-Sin(a)), 0});
		dists.push_back(-400.0f - float(i));
	}
	int returnedPoints = 0, returnedFragments = 0;
	std::vector<std::array<float, 3>> out(200);
	MarkFragment frag[2] = {};
	R_AddMarkFragments(3, clipPoints, 66, reinterpret_cast<const vec3_t *>(normals.data()), dists.data(), 200,
		out.data()->data(), 2, frag, &returnedPoints, &returnedFragments);
	EXPECT_LE(returnedPoints, MAX_MARK_POLY_POINTS);
	EXPECT_LE(returnedFragments, 1);
}

} // namespace
