// Debug drawing of the curved surface last hit, with a recorder in place of
// the renderer's polygon function; the bot library's share goes through the
// seam, where a recorder stands in too.
#include <array>
#include <cmath>
#include <vector>

#include "collision/cm_fixture.h"
#include "core/hooks.h"
#include "support/capture.h"

using namespace cm_test;

namespace {

struct Polygon {
	int color;
	std::vector<std::array<float, 3>> points;
};

std::vector<Polygon> g_drawn;
int g_botPasses;

void Record(int color, int numPoints, const float *points)
{
	Polygon p{color, {}};
	for (int i = 0; i < numPoints; i++)
		p.points.push_back({points[3 * i], points[3 * i + 1], points[3 * i + 2]});
	g_drawn.push_back(p);
}

std::vector<std::array<float, 3>> Grid3(float x0, float zMid, float zEdge)
{
	std::vector<std::array<float, 3>> p;
	for (int j = 0; j < 3; j++)
		for (int i = 0; i < 3; i++)
			p.push_back({x0 + float(64 * i), float(64 * j), i == 1 ? zMid : zEdge});
	return p;
}

// A flat patch at z 64 over x 0..128 and an arch over x 256..384.
MapDesc DebugMap()
{
	MapDesc m;
	int solid = kvjw_tools::MapAddShader(m, "textures/base/floor", 0, CONTENTS_SOLID);
	int curve = kvjw_tools::MapAddShader(m, "textures/base/curve", 0, CONTENTS_SOLID);
	Box(m, -64, -64, -32, 448, 192, -16, solid);
	kvjw_tools::MapAddPatch(m, 3, 3, Grid3(0, 64, 64), curve);
	kvjw_tools::MapAddPatch(m, 3, 3, Grid3(256, 128, 0), curve);
	// the tree covers every sweep of the tests
	m.worldMins[0] = -128; m.worldMins[1] = -128; m.worldMins[2] = -64;
	m.worldMaxs[0] = 512; m.worldMaxs[1] = 256; m.worldMaxs[2] = 256;
	return m;
}

// The bot library's debug polygons, as the engine links them: counts the
// passes and draws one marker triangle in colour 7 through the given function.
void RecordBotPolygons(DebugPolygonFunc drawPoly)
{
	static const float marker[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
	g_botPasses++;
	drawPoly(7, 3, marker);
}

// The renderer's debug pass of a view: while r_debugSurface is non-zero the
// collision model draws.
void DebugPass()
{
	if (Cvar_VariableIntegerValue("r_debugSurface"))
		CM_DrawDebugSurface(Record);
}

const vec3_t kPlayerMins = {-16, -16, -24}, kPlayerMaxs = {16, 16, 32};

class PatchDebug : public CollisionTest {
protected:
	void SetUp() override
	{
		CollisionTest::SetUp();
		Load(DebugMap());
		g_drawn.clear();
		g_botPasses = 0;
		previous = com_hooks.bot.drawDebugPolygons;
		com_hooks.bot.drawDebugPolygons = RecordBotPolygons;
		Cvar_Set("r_debugSurface", "1");
		Cvar_Set("r_debugSurfaceUpdate", "1");
		Cvar_Set("cm_debugSize", "2");
		Cvar_Set("cm_playerCurveClip", "1");
	}
	void TearDown() override
	{
		com_hooks.bot.drawDebugPolygons = previous;
		Cvar_Set("r_debugSurface", "0");
		Cvar_Set("r_debugSurfaceUpdate", "1");
		CollisionTest::TearDown();
	}
	TraceResult Drop(float x, float y, bool box = true)
	{
		const vec3_t s = {x, y, 200}, e = {x, y, -8};
		TraceResult tr;
		CM_BoxTrace(&tr, s, e, box ? kPlayerMins : nullptr, box ? kPlayerMaxs : nullptr, 0, CONTENTS_SOLID, 0);
		return tr;
	}
	int Count(int color)
	{
		int n = 0;
		for (const Polygon &p : g_drawn)
			n += p.color == color;
		return n;
	}
	void (*previous)(DebugPolygonFunc) = nullptr;
};

} // namespace

TEST_F(PatchDebug, NothingIsDrawnBeforeASurfaceIsHit)
{
	EXPECT_EQ(CM_DebugPatchCollide(), nullptr);
	DebugPass();
	EXPECT_TRUE(g_drawn.empty());
	// a miss leaves it so
	Drop(200, 64);
	DebugPass();
	EXPECT_TRUE(g_drawn.empty());
}

TEST_F(PatchDebug, HitFlatPatchIsDrawnPushedOutByThePlayerBox)
{
	ASSERT_LT(Drop(64, 64).fraction, 1);
	const PatchCollide *pc = CM_DebugPatchCollide();
	ASSERT_NE(pc, nullptr);
	ASSERT_EQ(pc->numFacets, 1);
	EXPECT_EQ(CM_DebugFacet(), &pc->facets[0]);

	test_support::PrintCapture capture;
	DebugPass();
	const PatchFacet &f = pc->facets[0];
	// every border and the surface plane once, all in the hit colour; the
	// debug block's two triangles in green
	EXPECT_EQ(Count(4), f.numBorders + 1);
	EXPECT_EQ(Count(1), 0);
	EXPECT_EQ(Count(2), 2);
	EXPECT_EQ(capture.Text().find("winding chopped away"), std::string::npos);

	// the drawn faces close a box around the facet: the surface moved up by
	// the debug size and the box's 28, the sides out by 2 + 15
	bool top = false, bottom = false;
	for (const Polygon &p : g_drawn) {
		if (p.color != 4)
			continue;
		ASSERT_GE(p.points.size(), 3u);
		float zmin = 1e9f, zmax = -1e9f, xmin = 1e9f, xmax = -1e9f;
		for (const auto &q : p.points) {
			zmin = std::min(zmin, q[2]);
			zmax = std::max(zmax, q[2]);
			xmin = std::min(xmin, q[0]);
			xmax = std::max(xmax, q[0]);
			EXPECT_GE(q[0], -17.01f);
			EXPECT_LE(q[0], 145.01f);
			EXPECT_GE(q[1], -17.01f);
			EXPECT_LE(q[1], 145.01f);
			EXPECT_GE(q[2], 33.99f);
			EXPECT_LE(q[2], 94.01f);
		}
		if (std::fabs(zmin - 94) < 0.01f && std::fabs(zmax - 94) < 0.01f) {
			top = true;
			EXPECT_NEAR(xmin, -17, 0.01f);
			EXPECT_NEAR(xmax, 145, 0.01f);
		}
		if (std::fabs(zmin - 34) < 0.01f && std::fabs(zmax - 34) < 0.01f)
			bottom = true;
	}
	EXPECT_TRUE(top);
	EXPECT_TRUE(bottom);
}

TEST_F(PatchDebug, DebugSizeMovesTheFaces)
{
	Drop(64, 64);
	Cvar_Set("cm_debugSize", "10");
	DebugPass();
	bool top = false;
	for (const Polygon &p : g_drawn) {
		bool allAt = p.color == 4;
		for (const auto &q : p.points)
			allAt = allAt && std::fabs(q[2] - 102) < 0.01f;
		top = top || allAt;
	}
	EXPECT_TRUE(top);
}

TEST_F(PatchDebug, OnlyTheHitFacetOfTheArchIsMarked)
{
	ASSERT_LT(Drop(270, 64, false).fraction, 1);
	const PatchCollide *pc = CM_DebugPatchCollide();
	ASSERT_NE(pc, nullptr);
	ASSERT_EQ(pc->numFacets, 4);
	const PatchFacet *hit = CM_DebugFacet();
	ASSERT_NE(hit, nullptr);
	// the point came down on the first slope
	EXPECT_EQ(hit, &pc->facets[0]);
	test_support::PrintCapture capture;
	DebugPass();
	int planes = 0;
	for (int i = 0; i < pc->numFacets; i++)
		planes += pc->facets[i].numBorders + 1;
	// every facet plane is drawn or, when the others chop it away once
	// pushed out, told
	std::string text = capture.Text();
	int chopped = 0;
	for (size_t at = text.find("winding chopped away by border planes\n"); at != std::string::npos;
		at = text.find("winding chopped away by border planes\n", at + 1))
		chopped++;
	EXPECT_EQ(Count(4) + Count(1) + chopped, planes);
	EXPECT_GE(Count(4), 3);
	EXPECT_LE(Count(4), hit->numBorders + 1);
	EXPECT_GT(Count(1), Count(4));
	EXPECT_EQ(Count(2), 2);
}

TEST_F(PatchDebug, DebugBlockIsDrawnAsTwoTriangles)
{
	Drop(64, 64);
	DebugPass();
	std::vector<Polygon> block;
	for (const Polygon &p : g_drawn) {
		if (p.color == 2)
			block.push_back(p);
	}
	ASSERT_EQ(block.size(), 2u);
	const int order[2][3] = {{0, 1, 2}, {2, 3, 0}};
	for (int t = 0; t < 2; t++) {
		ASSERT_EQ(block[size_t(t)].points.size(), 3u);
		for (int k = 0; k < 3; k++)
			for (int c = 0; c < 3; c++)
				EXPECT_EQ(block[size_t(t)].points[size_t(k)][size_t(c)], debugBlockPoints[order[t][k]][c]);
	}
}

TEST_F(PatchDebug, UpdateZeroFreezesTheChoice)
{
	Drop(64, 64);
	const PatchCollide *flat = CM_DebugPatchCollide();
	ASSERT_NE(flat, nullptr);
	Cvar_Set("r_debugSurfaceUpdate", "0");
	ASSERT_LT(Drop(300, 64).fraction, 1);
	ASSERT_LT(Drop(300, 64, false).fraction, 1);
	EXPECT_EQ(CM_DebugPatchCollide(), flat);
	Cvar_Set("r_debugSurfaceUpdate", "1");
	Drop(300, 64);
	EXPECT_NE(CM_DebugPatchCollide(), flat);
	EXPECT_NE(CM_DebugPatchCollide(), nullptr);
	// a point sweep keeps its own record of the choice as well
	Drop(64, 64, false);
	EXPECT_EQ(CM_DebugPatchCollide(), flat);
}

TEST_F(PatchDebug, OtherValuesDrawOnlyTheBotPolygons)
{
	Drop(64, 64);
	Cvar_Set("r_debugSurface", "2");
	DebugPass();
	// the bot library draws through the same function; the surface is not
	ASSERT_EQ(g_botPasses, 1);
	ASSERT_EQ(g_drawn.size(), 1u);
	EXPECT_EQ(g_drawn[0].color, 7);
	Cvar_Set("r_debugSurface", "0");
	DebugPass();
	EXPECT_EQ(g_botPasses, 1);
	// called directly, 0 too goes to the bot polygons only
	CM_DrawDebugSurface(Record);
	EXPECT_EQ(g_botPasses, 2);
	EXPECT_EQ(g_drawn.size(), 2u);
	EXPECT_EQ(Count(7), 2);
}

TEST_F(PatchDebug, MapLoadForgetsTheSurface)
{
	Drop(64, 64);
	ASSERT_NE(CM_DebugPatchCollide(), nullptr);
	CM_ClearMap();
	EXPECT_EQ(CM_DebugPatchCollide(), nullptr);
	EXPECT_EQ(CM_DebugFacet(), nullptr);
	Hunk_Clear();
	Load(DebugMap());
	EXPECT_EQ(CM_DebugPatchCollide(), nullptr);
	DebugPass();
	EXPECT_TRUE(g_drawn.empty());
}
