// The renderer's debug polygon function, with a recorder in place of the GL
// back end.
#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/renderer.h"

namespace {

struct Polygon {
	int color;
	std::vector<std::array<float, 3>> points;
};

std::vector<Polygon> g_drawn;

void Record(int color, int numPoints, const float *points)
{
	Polygon p{color, {}};
	for (int i = 0; i < numPoints; i++)
		p.points.push_back({points[3 * i], points[3 * i + 1], points[3 * i + 2]});
	g_drawn.push_back(p);
}

} // namespace

TEST(DebugPolygon, PassesWholePolygonsToTheRecorder)
{
	g_drawn.clear();
	DebugPolygonRecorder previous = R_SetDebugPolygonRecorder(Record);
	const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
	R_DebugPolygon(5, 3, tri);
	ASSERT_EQ(g_drawn.size(), 1u);
	EXPECT_EQ(g_drawn[0].color, 5);
	EXPECT_EQ(g_drawn[0].points[1][0], 1);
	// fewer than three corners make no polygon
	R_DebugPolygon(1, 2, tri);
	R_DebugPolygon(1, 0, nullptr);
	EXPECT_EQ(g_drawn.size(), 1u);
	// without a recorder nothing is drawn and nothing breaks
	R_SetDebugPolygonRecorder(nullptr);
	R_DebugPolygon(1, 3, tri);
	EXPECT_EQ(g_drawn.size(), 1u);
	R_SetDebugPolygonRecorder(previous);
}
