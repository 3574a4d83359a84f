// The sample game's bot map as the engine reads it from the sample archive,
// drawn on Mesa from a player's eyes in each of its parts: the first room,
// the corridor and the second room, up the step. Its walls and floors are
// one-colour textures under the map's one mid-grey lightmap, so a pixel is
// known to be wall or floor by its colour; pixels are checked where this
// test's own projection puts a wall or a floor. And the leafs, clusters
// and faces the map builder wrote for it, as the renderer reads them.
#include "renderer_harness.h"

#include "support/test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

using namespace renderer_test;

namespace {

struct Rgb {
	int r, g, b;
};

// The sample's textures (sample/CMakeLists.txt), at full light.
constexpr Rgb kWall = {170, 60, 40};
constexpr Rgb kFloor = {60, 150, 70};

class SampleMap : public MesaTest {
protected:
	void SetUp() override
	{
		MesaTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		home = test_support::MakeTempDir("sample-map");
		test_support::StartFileSystem(KVJW_BINARY_DIR "/sample", home, "demojw");
		Set("r_mode", "3");
		Set("r_picmip", "0");
		Set("r_textureMode", "GL_NEAREST");
		Start();
		ASSERT_EQ(glConfig.vidWidth, 640);
		ASSERT_EQ(glConfig.vidHeight, 480);
	}
	void TearDown() override
	{
		Set("r_picmip", "1");
		Set("r_textureMode", "GL_LINEAR_MIPMAP_NEAREST");
		Set("r_speeds", "0");
		tr.worldMapLoaded = 0;
		tr.world = nullptr;
		RendererTest::TearDown();
		std::filesystem::remove_all(home);
	}
	// Eyes at `eye` looking along +x, level; 90 degrees across.
	void Render(const float eye[3])
	{
		SceneDefinition sd{};
		sd.width = 640;
		sd.height = 480;
		sd.fov_x = 90;
		sd.fov_y = float(2 * atan(0.75) * 180 / M_PI);
		VectorCopy(eye, sd.vieworg);
		VectorCopy(eye, this->eye);
		VectorSet(sd.viewaxis[0], 1, 0, 0);
		VectorSet(sd.viewaxis[1], 0, 1, 0);
		VectorSet(sd.viewaxis[2], 0, 0, 1);
		sd.time = 1000;
		exports->BeginFrame(StereoCenter);
		exports->ClearScene();
		exports->RenderScene(&sd);
		int front = 0, back = 0;
		exports->EndFrame(&front, &back);
		frame = ReadFrameRows(640, 480);
	}
	::testing::AssertionResult NearPoint(float x, float y, float z, Rgb want) const
	{
		float d = x - eye[0], l = y - eye[1], u = z - eye[2];
		int sx = int(lrintf(320 - l / d * 320)), sy = int(lrintf(240 - u / d * 320));
		if (sx < 0 || sx >= 640 || sy < 0 || sy >= 480)
			return ::testing::AssertionFailure() << x << "," << y << "," << z << " is off the screen";
		const byte *p = &frame[(size_t(sy) * 640 + size_t(sx)) * 4];
		if (std::abs(p[0] - want.r) <= 8 && std::abs(p[1] - want.g) <= 8 && std::abs(p[2] - want.b) <= 8)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "at " << x << "," << y << "," << z << " (pixel " << sx << "," << sy
											 << ") " << int(p[0]) << "," << int(p[1]) << "," << int(p[2])
											 << ", not " << want.r << "," << want.g << "," << want.b;
	}
	std::string home;
	float eye[3] = {};
	std::vector<byte> frame;
};

// Where the map's description puts things (sample/demojw/maps/botroom.txt):
// room A x 0..512, the corridor x 512..768 and y 192..320 with the step to
// z 16 at x 640, room B x 768..1280 on z 16; walls 256 high.
TEST_P(SampleMap, EveryPartOfTheBotMapDrawsItsWallsAndFloors)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	ASSERT_EQ(CatchError([] { RE_LoadWorldMap("maps/botroom.bsp"); }), "") << printed;
	struct Spot {
		const char *where;
		float eye[3];
		struct {
			float at[3];
			Rgb colour;
		} seen[3];
	} spots[] = {
		{"the first room", {64, 256, 26},
			{{{512, 100, 120}, kWall}, {{300, 256, 0}, kFloor}, {{600, 256, 0}, kFloor}}},
		{"the corridor", {560, 256, 26},
			{{{752, 200, 100}, kWall}, {{620, 256, 0}, kFloor}, {{700, 256, 16}, kFloor}}},
		{"the second room", {800, 256, 42},
			{{{1280, 100, 150}, kWall}, {{1000, 256, 16}, kFloor}, {{1200, 100, 16}, kFloor}}},
	};
	for (const Spot &spot : spots) {
		SCOPED_TRACE(spot.where);
		Render(spot.eye);
		for (const auto &s : spot.seen)
			EXPECT_TRUE(NearPoint(s.at[0], s.at[1], s.at[2], s.colour));
	}
}

// What the map builder wrote for it, as the renderer reads it: one cluster
// and one area, seen from everywhere (no visibility rows), and the leaf of
// each point in the corridor and the second room holds the face of the
// floor under it. (When the corridor showed nothing, the client game had
// loaded the sample room in its place; the map itself was whole.)
TEST_P(SampleMap, EachPointsLeafHoldsTheFloorUnderIt)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	ASSERT_EQ(CatchError([] { RE_LoadWorldMap("maps/botroom.bsp"); }), "") << printed;
	EXPECT_EQ(tr.world->numClusters, 1);
	EXPECT_EQ(tr.world->vis, nullptr);
	struct Point {
		const char *where;
		float at[3];
		float floor;
	} points[] = {
		{"the first room", {256, 256, 24}, 0},
		{"the corridor's low half", {580, 256, 24}, 0},
		{"the step", {700, 256, 40}, 16},
		{"the opening into the second room", {760, 256, 40}, 16},
		{"the second room", {1000, 100, 40}, 16},
	};
	for (const Point &p : points) {
		SCOPED_TRACE(p.where);
		const WorldNode *leaf = R_PointInLeaf(p.at);
		EXPECT_EQ(leaf->cluster, 0);
		EXPECT_EQ(leaf->area, 0);
		bool floor = false;
		for (int i = 0; i < leaf->nummarksurfaces && !floor; i++) {
			const WorldSurface *surf = leaf->firstmarksurface[i];
			if (*surf->data != SurfaceTypeFace || strcmp(surf->shader->name, "textures/demojw/floor"))
				continue;
			const FaceSurface *face = reinterpret_cast<const FaceSurface *>(surf->data);
			float mins[2] = {1e9f, 1e9f}, maxs[2] = {-1e9f, -1e9f};
			for (int k = 0; k < face->numPoints; k++)
				for (int axis = 0; axis < 2; axis++) {
					mins[axis] = std::min(mins[axis], face->points[k][axis]);
					maxs[axis] = std::max(maxs[axis], face->points[k][axis]);
				}
			floor = face->plane.normal[2] == 1 && face->plane.dist == p.floor && mins[0] <= p.at[0]
				&& p.at[0] <= maxs[0] && mins[1] <= p.at[1] && p.at[1] <= maxs[1];
		}
		EXPECT_TRUE(floor) << "no floor face under it among the leaf's " << leaf->nummarksurfaces << " surfaces";
	}
}

RENDERER_MESA_BACK_ENDS(SampleMap);

} // namespace
