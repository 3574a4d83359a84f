// Curved-surface collision building: the argument checks, the grid and its
// subdivision, merging of close control points, wrapping, and the facets
// with their borders and bevels for flat and curved patches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "collision/cm_local.h"
#include "support/capture.h"

namespace {

using test_support::DropMessage;

// Control points in rows: column i of row j from the function.
std::vector<std::array<float, 3>> ControlPoints(int width, int height, const std::function<std::array<float, 3>(int, int)> &at)
{
	std::vector<std::array<float, 3>> points(size_t(width) * size_t(height));
	for (int j = 0; j < height; j++) {
		for (int i = 0; i < width; i++)
			points[size_t(j * width + i)] = at(i, j);
	}
	return points;
}

const vec3_t *AsVectors(const std::vector<std::array<float, 3>> &points)
{
	static_assert(sizeof(std::array<float, 3>) == sizeof(vec3_t));
	return reinterpret_cast<const vec3_t *>(points.data());
}

bool SamePlane(const PatchPlane &p, float x, float y, float z, float d)
{
	return std::fabs(p.normal[0] - x) < 1e-4f && std::fabs(p.normal[1] - y) < 1e-4f &&
		std::fabs(p.normal[2] - z) < 1e-4f && std::fabs(p.dist - d) < 1e-3f;
}

// The side of border k that the facet keeps, as a plane.
void KeptSide(const PatchCollide *pc, const PatchFacet &f, int k, vec3_t normal, float *dist)
{
	const PatchPlane &p = pc->planes[f.borderPlanes[k]];
	float s = f.borderInward[k] ? 1.0f : -1.0f;
	VectorScale(p.normal, s, normal);
	*dist = s * p.dist;
}

// Whether the facet's kept sides, the surface plane excepted, contain the point.
bool FacetContains(const PatchCollide *pc, const PatchFacet &f, const vec3_t point, float epsilon)
{
	for (int k = 0; k < f.numBorders; k++) {
		if (f.borderPlanes[k] == f.surfacePlane)
			continue;
		vec3_t n;
		float d;
		KeptSide(pc, f, k, n, &d);
		if (DotProduct(point, n) - d < -epsilon)
			return false;
	}
	return true;
}

class Patch : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (!Hunk_Initialized())
			Com_InitHunkMemory();
		Hunk_Clear();
		savedDeveloper = com_developer;
	}
	void TearDown() override { com_developer = savedDeveloper; }
	void EnableDeveloper()
	{
		developer.integer = 1;
		com_developer = &developer;
	}
	PatchCollide *Build(int width, int height, const std::function<std::array<float, 3>(int, int)> &at)
	{
		auto points = ControlPoints(width, height, at);
		return CM_GeneratePatchCollide(width, height, AsVectors(points));
	}
	// The drop error of a build; the points live outside the jump.
	std::string BuildError(int width, int height, const std::function<std::array<float, 3>(int, int)> &at)
	{
		auto points = ControlPoints(width, height, at);
		return DropMessage([&] { CM_GeneratePatchCollide(width, height, AsVectors(points)); });
	}
	ConsoleVariable developer{};
	ConsoleVariable *savedDeveloper = nullptr;
};

// A working grid with a guard behind it, to catch writes past its end.
struct GuardedGrid {
	PatchGrid grid;
	float guard[4096];
};

void FillRow(PatchGrid *g, std::initializer_list<std::array<float, 3>> columns, int height = 1)
{
	g->width = int(columns.size());
	g->height = height;
	g->wrapWidth = g->wrapHeight = 0;
	int i = 0;
	for (const auto &c : columns) {
		for (int j = 0; j < height; j++)
			VectorSet(g->points[i][j], c[0], c[1] + 64.0f * float(j), c[2]);
		i++;
	}
}

} // namespace

TEST_F(Patch, ArgumentChecks)
{
	std::vector<std::array<float, 3>> points(size_t(131 * 3));
	const vec3_t *p = AsVectors(points);
	struct Case {
		int width, height;
		bool nullPoints;
		std::string message;
	} cases[] = {
		{1, 3, false, std::string("CM_GeneratePatchFacets: bad parameters: (1, 3, ") + va("%p", static_cast<const void *>(p)) + ")"},
		{3, 2, false, std::string("CM_GeneratePatchFacets: bad parameters: (3, 2, ") + va("%p", static_cast<const void *>(p)) + ")"},
		{3, 3, true, std::string("CM_GeneratePatchFacets: bad parameters: (3, 3, ") + va("%p", static_cast<const void *>(nullptr)) + ")"},
		{2, 4, false, std::string("CM_GeneratePatchFacets: bad parameters: (2, 4, ") + va("%p", static_cast<const void *>(p)) + ")"},
		{4, 3, false, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
		{3, 4, false, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
		{130, 3, false, "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes"},
		{131, 3, false, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
		{3, 131, false, "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
	};
	for (const Case &c : cases) {
		EXPECT_EQ(DropMessage([&] { CM_GeneratePatchCollide(c.width, c.height, c.nullPoints ? nullptr : p); }), c.message)
			<< c.width << "x" << c.height;
	}
}

TEST_F(Patch, ControlPointsThatAreNoNumbersAreRefused)
{
	std::string message = BuildError(3, 3, [](int i, int j) {
		return std::array<float, 3>{float(i) * 64, float(j) * 64, i == 2 && j == 1 ? NAN : 0.0f};
	});
	EXPECT_EQ(message, "CM_GeneratePatchFacets: curved surface 3x3 at (0 0 0) has a control point that is not finite");
	message = BuildError(3, 3, [](int i, int j) {
		return std::array<float, 3>{float(i) * 64, j == 1 ? INFINITY : float(j) * 64, 0};
	});
	EXPECT_NE(message.find("not finite"), std::string::npos) << message;
}

TEST_F(Patch, LargestSourceGridIsAccepted)
{
	PatchCollide *pc = Build(129, 3, [](int i, int j) { return std::array<float, 3>{float(i) * 8, float(j) * 64, 0}; });
	ASSERT_NE(pc, nullptr);
	// Each triple of a flat grid loses its control column: 64 cells along
	// the width, the straight rows collapse to one.
	EXPECT_EQ(pc->numFacets, 64);
	EXPECT_FLOAT_EQ(pc->bounds[0][0], -1);
	EXPECT_FLOAT_EQ(pc->bounds[1][0], 128 * 8 + 1);
}

TEST_F(Patch, FlatPatchIsOneFacetWithEdgeBordersAndItsBackSide)
{
	PatchCollide *pc = Build(3, 3, [](int i, int j) { return std::array<float, 3>{float(i) * 64, float(j) * 64, 0}; });
	ASSERT_EQ(pc->numFacets, 1);
	ASSERT_EQ(pc->numPlanes, 5);
	for (int i = 0; i < 3; i++) {
		EXPECT_FLOAT_EQ(pc->bounds[0][i], -1);
		EXPECT_FLOAT_EQ(pc->bounds[1][i], i == 2 ? 1 : 129);
	}

	// The surface faces up; the four edge planes stand on its edges and
	// face out, so the facet lies behind each of them. They are found in
	// the order top, bottom, left, right (the grid is transposed: its
	// columns run along y).
	EXPECT_TRUE(SamePlane(pc->planes[0], 0, 0, 1, 0));
	EXPECT_TRUE(SamePlane(pc->planes[1], -1, 0, 0, 0));
	EXPECT_TRUE(SamePlane(pc->planes[2], 1, 0, 0, 128));
	EXPECT_TRUE(SamePlane(pc->planes[3], 0, -1, 0, 0));
	EXPECT_TRUE(SamePlane(pc->planes[4], 0, 1, 0, 128));
	EXPECT_EQ(pc->planes[1].signbits, 1);
	EXPECT_EQ(pc->planes[3].signbits, 2);
	EXPECT_EQ(pc->planes[0].signbits, 0);

	const PatchFacet &f = pc->facets[0];
	EXPECT_EQ(f.surfacePlane, 0);
	// Top, right, bottom, left; the axial bevels all coincide with these or
	// with the surface, so only the back side follows.
	ASSERT_EQ(f.numBorders, 5);
	const int expectedPlanes[5] = {1, 4, 2, 3, 0};
	const int expectedInward[5] = {0, 0, 0, 0, 1};
	for (int k = 0; k < 5; k++) {
		EXPECT_EQ(f.borderPlanes[k], expectedPlanes[k]) << k;
		EXPECT_EQ(f.borderInward[k], expectedInward[k]) << k;
	}
}

TEST_F(Patch, TiltedFlatPatchGetsItsAxialBevels)
{
	// The plane z = x / 2: its x and z extents are not bounded by any
	// edge plane, its y extent is.
	PatchCollide *pc = Build(3, 3, [](int i, int j) {
		return std::array<float, 3>{float(i) * 64, float(j) * 64, float(i) * 32};
	});
	ASSERT_EQ(pc->numFacets, 1);
	const PatchFacet &f = pc->facets[0];
	const PatchPlane &s = pc->planes[f.surfacePlane];
	EXPECT_NEAR(s.normal[0], -1 / std::sqrt(5.0f), 1e-5f);
	EXPECT_NEAR(s.normal[2], 2 / std::sqrt(5.0f), 1e-5f);
	ASSERT_EQ(f.numBorders, 4 + 4 + 1);

	struct Bevel {
		float x, y, z, d;
	} bevels[] = {{-1, 0, 0, 0}, {1, 0, 0, 128}, {0, 0, -1, 0}, {0, 0, 1, 64}};
	for (const Bevel &b : bevels) {
		bool found = false;
		for (int k = 4; k < 8; k++) {
			vec3_t n;
			float d;
			KeptSide(pc, f, k, n, &d);
			// The facet keeps the inside of a bevel: the kept side faces
			// against the bevel's outward normal.
			if (std::fabs(n[0] + b.x) < 1e-4f && std::fabs(n[1] + b.y) < 1e-4f && std::fabs(n[2] + b.z) < 1e-4f &&
				std::fabs(d + b.d) < 1e-3f)
				found = true;
		}
		EXPECT_TRUE(found) << b.x << " " << b.y << " " << b.z << " " << b.d;
	}
	EXPECT_EQ(f.borderPlanes[8], f.surfacePlane);
	EXPECT_EQ(f.borderInward[8], 1);
}

TEST_F(Patch, RowThatBendsExactlySixteenUnitsIsSubdivided)
{
	// Curve midpoint z = 16, chord midpoint z = 0.
	PatchGrid g;
	FillRow(&g, {{0, 0, 0}, {32, 0, 32}, {64, 0, 0}});
	CM_SubdivideGridColumns(&g);
	ASSERT_EQ(g.width, 3);
	EXPECT_FLOAT_EQ(g.points[1][0][0], 32);
	EXPECT_FLOAT_EQ(g.points[1][0][2], 16);  // on the curve now

	// Just under: the control column goes and the chord stays.
	FillRow(&g, {{0, 0, 0}, {32, 0, 31.9f}, {64, 0, 0}});
	CM_SubdivideGridColumns(&g);
	ASSERT_EQ(g.width, 2);
	EXPECT_FLOAT_EQ(g.points[1][0][0], 64);
}

TEST_F(Patch, SubdivisionPutsTheGridOnTheCurve)
{
	// Control point 128 up: the quadratic passes through (32, 48), (64, 64)
	// and (96, 48).
	PatchGrid g;
	FillRow(&g, {{0, 0, 0}, {64, 0, 128}, {128, 0, 0}}, 2);
	CM_SubdivideGridColumns(&g);
	const float expected[5][2] = {{0, 0}, {32, 48}, {64, 64}, {96, 48}, {128, 0}};
	ASSERT_EQ(g.width, 5);
	for (int i = 0; i < 5; i++) {
		for (int j = 0; j < 2; j++) {
			EXPECT_FLOAT_EQ(g.points[i][j][0], expected[i][0]) << i;
			EXPECT_FLOAT_EQ(g.points[i][j][1], 64.0f * float(j));
			EXPECT_FLOAT_EQ(g.points[i][j][2], expected[i][1]) << i;
		}
	}
}

TEST_F(Patch, SubdivisionStopsAtTheGridLimit)
{
	// Every triple of this zigzag bends 50 units: subdividing it all would
	// need far more than 129 columns.
	static GuardedGrid gg;
	memset(&gg, 0x5a, sizeof(gg));
	std::vector<std::array<float, 3>> columns;
	gg.grid.width = 129;
	gg.grid.height = 3;
	gg.grid.wrapWidth = gg.grid.wrapHeight = 0;
	for (int i = 0; i < 129; i++) {
		for (int j = 0; j < 3; j++)
			VectorSet(gg.grid.points[i][j], float(i) * 16, float(j) * 64, i % 2 ? 100.0f : 0.0f);
	}
	CM_SubdivideGridColumns(&gg.grid);
	EXPECT_LE(gg.grid.width, MAX_GRID_SIZE);
	EXPECT_GE(gg.grid.width, 65);
	for (float g : gg.guard) {
		unsigned bits;
		memcpy(&bits, &g, 4);
		ASSERT_EQ(bits, 0x5a5a5a5au);
	}
}

TEST_F(Patch, OversubdividedSurfaceLoadsAndSaysSo)
{
	EnableDeveloper();
	test_support::PrintCapture capture;
	PatchCollide *pc = Build(129, 3, [](int i, int j) {
		return std::array<float, 3>{float(i) * 16, float(j) * 64, i % 2 ? 100.0f : 0.0f};
	});
	ASSERT_NE(pc, nullptr);
	EXPECT_GT(pc->numFacets, 0);
	EXPECT_NE(capture.Text().find("curved surface 129x3 at (0 0 0) needs a grid above 129 x 129"), std::string::npos)
		<< capture.Text();
}

TEST_F(Patch, CloseControlColumnsMerge)
{
	PatchGrid g;
	FillRow(&g, {{0, 0, 0}, {0.1f, 0, 0.1f}, {50, 0, 0}}, 3);
	CM_RemoveDegenerateColumns(&g);
	EXPECT_EQ(g.width, 2);
	EXPECT_FLOAT_EQ(g.points[1][2][0], 50);

	FillRow(&g, {{0, 0, 0}, {0.125f, 0, 0}, {50, 0, 0}}, 3);
	CM_RemoveDegenerateColumns(&g);
	EXPECT_EQ(g.width, 3);

	// Runs of duplicates collapse to one column.
	FillRow(&g, {{0, 0, 0}, {0, 0, 0}, {0.05f, 0, 0}, {50, 0, 0}, {50, 0, 0}});
	CM_RemoveDegenerateColumns(&g);
	EXPECT_EQ(g.width, 2);
}

TEST_F(Patch, TransposeSwapsSizesAndWrapFlags)
{
	PatchGrid g;
	FillRow(&g, {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}}, 2);
	g.wrapWidth = 1;
	CM_TransposeGrid(&g);
	EXPECT_EQ(g.width, 2);
	EXPECT_EQ(g.height, 5);
	EXPECT_EQ(g.wrapWidth, 0);
	EXPECT_EQ(g.wrapHeight, 1);
	EXPECT_FLOAT_EQ(g.points[1][3][0], 30);
	EXPECT_FLOAT_EQ(g.points[1][3][1], 64);
}

TEST_F(Patch, ArchGivesOneFacetPerSlopeSharingTheirPlanes)
{
	// Curved across x only: the rows are straight and collapse.
	PatchCollide *pc = Build(3, 3, [](int i, int j) {
		return std::array<float, 3>{float(i) * 64, float(j) * 64, i == 1 ? 64.0f : 0.0f};
	});
	ASSERT_EQ(pc->numFacets, 2);
	EXPECT_FLOAT_EQ(pc->bounds[1][2], 32 + 1);  // the curve's top, not the control point
	const PatchFacet &rise = pc->facets[0];
	const PatchFacet &fall = pc->facets[1];
	const float r = 1 / std::sqrt(5.0f);
	EXPECT_TRUE(SamePlane(pc->planes[rise.surfacePlane], -r, 0, 2 * r, 0));
	EXPECT_TRUE(SamePlane(pc->planes[fall.surfacePlane], r, 0, 2 * r, 128 * r));
	// Each slope's border at the ridge is the other slope's surface.
	EXPECT_EQ(rise.borderPlanes[2], fall.surfacePlane);
	EXPECT_EQ(rise.borderInward[2], 0);
	EXPECT_EQ(fall.borderPlanes[0], rise.surfacePlane);
	EXPECT_EQ(fall.borderInward[0], 0);

	// Points of the surface lie within the facets that carry them.
	const vec3_t onRise = {32, 64, 16};
	const vec3_t onFall = {96, 10, 16};
	EXPECT_TRUE(FacetContains(pc, rise, onRise, 0.1f));
	EXPECT_FALSE(FacetContains(pc, rise, onFall, 0.1f));
	EXPECT_TRUE(FacetContains(pc, fall, onFall, 0.1f));
	EXPECT_FALSE(FacetContains(pc, fall, onRise, 0.1f));
}

TEST_F(Patch, BowlFacetsFaceUpAndHoldTheirCorners)
{
	// Curved both ways; every cell splits into two triangles.
	PatchCollide *pc = Build(3, 3, [](int i, int j) {
		return std::array<float, 3>{float(i) * 128, float(j) * 128, (i == 1 && j == 1) ? -128.0f : 0.0f};
	});
	ASSERT_GT(pc->numFacets, 2);
	EXPECT_LT(pc->bounds[0][2], -31);  // the bowl's bottom, evaluated: -32
	EXPECT_GT(pc->bounds[0][2], -34);
	for (int n = 0; n < pc->numFacets; n++) {
		const PatchFacet &f = pc->facets[n];
		EXPECT_GT(pc->planes[f.surfacePlane].normal[2], 0) << n;
		ASSERT_LE(f.numBorders, MAX_FACET_BORDERS);
		EXPECT_EQ(f.borderPlanes[f.numBorders - 1], f.surfacePlane);
		EXPECT_EQ(f.borderInward[f.numBorders - 1], 1);
		for (int k = 0; k < f.numBorders; k++) {
			ASSERT_GE(f.borderPlanes[k], 0);
			ASSERT_LT(f.borderPlanes[k], pc->numPlanes);
		}
	}
	// The bowl's centre, at the bottom of the evaluated surface, is inside
	// some facet's borders.
	const vec3_t centre = {128, 128, -32};
	bool inside = false;
	for (int n = 0; n < pc->numFacets; n++)
		inside |= FacetContains(pc, pc->facets[n], centre, 0.5f);
	EXPECT_TRUE(inside);
}

TEST_F(Patch, ClosedTubeWrapsAcrossItsSeam)
{
	// A ring of eight quarter-arc control columns whose first and last
	// columns coincide, standing 128 units tall.
	const float ring[9][2] = {{64, 0}, {64, 64}, {0, 64}, {-64, 64}, {-64, 0}, {-64, -64}, {0, -64}, {64, -64}, {64, 0}};
	PatchCollide *tube = Build(9, 3, [&](int i, int j) {
		return std::array<float, 3>{ring[i][0], ring[i][1], float(j) * 64};
	});
	// Each straight-sided cell is one facet, in order around the ring.
	ASSERT_GE(tube->numFacets, 8);
	const PatchFacet &first = tube->facets[0];
	const PatchFacet &last = tube->facets[tube->numFacets - 1];
	// The seam's borders are the neighbours' surfaces across it.
	EXPECT_EQ(first.borderPlanes[0], last.surfacePlane);
	EXPECT_EQ(last.borderPlanes[2], first.surfacePlane);

	// Open the ring a little: the seam becomes an edge with planes of its own.
	const float open[9][2] = {{64, 0}, {64, 64}, {0, 64}, {-64, 64}, {-64, 0}, {-64, -64}, {0, -64}, {64, -64}, {64, -8}};
	PatchCollide *arc = Build(9, 3, [&](int i, int j) {
		return std::array<float, 3>{open[i][0], open[i][1], float(j) * 64};
	});
	ASSERT_GE(arc->numFacets, 8);
	EXPECT_NE(arc->facets[0].borderPlanes[0], arc->facets[arc->numFacets - 1].surfacePlane);
}

TEST_F(Patch, FacetsThatFailValidationAreReported)
{
	// Beyond the base winding's reach: the facet closes to nothing.
	EnableDeveloper();
	test_support::PrintCapture capture;
	PatchCollide *pc = Build(3, 3, [](int i, int j) {
		return std::array<float, 3>{70000.0f + float(i) * 64, float(j) * 64, 0};
	});
	EXPECT_EQ(pc->numFacets, 0);
	EXPECT_NE(capture.Text().find("WARNING: curved surface 3x3 at (70000 0 0): 1 facet left out of its collision, "
								  "the first in cell (0, 0)"),
		std::string::npos)
		<< capture.Text();
}

TEST_F(Patch, DegenerateSurfaceGivesNoFacetsAndNoWarning)
{
	EnableDeveloper();
	test_support::PrintCapture capture;
	PatchCollide *pc = Build(3, 3, [](int i, int) { return std::array<float, 3>{float(i) * 64, 0, 0}; });
	EXPECT_EQ(pc->numFacets, 0);
	EXPECT_EQ(capture.Text().find("left out"), std::string::npos) << capture.Text();
}

TEST_F(Patch, RaggedBumpySurfaceRunsOutOfPlanesWithADropError)
{
	// Cells of uneven size and height: their triangles and bevels share
	// almost no planes.
	std::string message = BuildError(25, 25, [](int i, int j) {
		return std::array<float, 3>{float(i) * 32 + float((i * j * 5) % 7), float(j) * 32 + float((i + 3 * j) % 5),
			float((i * 7 + j * 13) % 5) * 40};
	});
	EXPECT_EQ(message, "MAX_PATCH_PLANES");
}

TEST_F(Patch, CorrugatedSurfaceWithTooManyFacetsIsADropError)
{
	// Planar cells that share their planes: thousands of facets, few planes.
	std::string message = BuildError(65, 65, [](int i, int j) {
		return std::array<float, 3>{float(i) * 16, float(j) * 16, i % 2 ? 100.0f : 0.0f};
	});
	EXPECT_EQ(message, "MAX_FACETS");
}

TEST_F(Patch, PlaneEqualityAndSnapping)
{
	PatchPlane p = {{0, 0, 1}, 10, 0};
	int flipped = -1;
	const float same[4] = {0.00005f, 0, 1, 10.01f};
	EXPECT_TRUE(CM_PlaneEqual(&p, same, &flipped));
	EXPECT_EQ(flipped, 0);
	const float reversed[4] = {0, 0, -1, -10};
	EXPECT_TRUE(CM_PlaneEqual(&p, reversed, &flipped));
	EXPECT_EQ(flipped, 1);
	const float far[4] = {0, 0, 1, 10.03f};
	EXPECT_FALSE(CM_PlaneEqual(&p, far, &flipped));
	const float tilted[4] = {0.0002f, 0, 1, 10};
	EXPECT_FALSE(CM_PlaneEqual(&p, tilted, &flipped));

	vec3_t v = {0.00001f, -0.99995f, 0.003f};
	CM_SnapVector(v);
	EXPECT_EQ(v[0], 0);
	EXPECT_EQ(v[1], -1);
	EXPECT_EQ(v[2], 0);
	vec3_t w = {0.6f, 0.8f, 0};
	CM_SnapVector(w);
	EXPECT_FLOAT_EQ(w[0], 0.6f);
}
