// Scenes without a world drawn on real Mesa at 320 x 240 and read back:
// polygons land where this test's own projection of their corners puts
// them, the nearer of two opaque ones wins, blended ones draw in sort
// order, two scenes of a frame keep to their viewports, and a viewport 0
// pixels high draws nothing.
#include "scene_harness.h"

using namespace renderer_test;
using namespace scene_test;

namespace {

class SceneDraw : public MesaTest {
protected:
	void SetUp() override
	{
		MesaTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		UseGameFiles({{"scripts/scene.shader", kFlatShaders}});
		Set("r_glBackend", GetParam());
		Set("r_mode", "0");
		Start();
		ASSERT_EQ(glConfig.vidWidth, 320);
		ASSERT_EQ(glConfig.vidHeight, 240);
		opaque = exports->RegisterShader("scene/opaque");
		blend9 = exports->RegisterShader("scene/blend9");
		blend10 = exports->RegisterShader("scene/blend10");
		ASSERT_GT(opaque, 0);
		ASSERT_GT(blend9, 0);
		ASSERT_GT(blend10, 0);
		exports->BeginFrame(StereoCenter);
		R_IssuePendingRenderCommands();
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	}
	void TearDown() override
	{
		if (exports && tr.registered)
			exports->EndFrame(nullptr, nullptr);
		RendererTest::TearDown();
	}
	void AddPoly(qhandle_t shader, const std::vector<PolyVertex> &verts)
	{
		exports->AddPolyToScene(shader, int(verts.size()), verts.data(), 1);
	}
	// Runs what the frame queued so far and reads the frame, top row first.
	void Draw()
	{
		R_IssuePendingRenderCommands();
		frame = ReadFrameRows(320, 240);
	}
	const byte *At(int x, int y) const { return &frame[(size_t(y) * 320 + size_t(x)) * 4]; }
	::testing::AssertionResult Near(int x, int y, int r, int g, int b, int slack = 2) const
	{
		const byte *p = At(x, y);
		if (std::abs(p[0] - r) <= slack && std::abs(p[1] - g) <= slack && std::abs(p[2] - b) <= slack)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1])
											 << "," << int(p[2]) << ", not " << r << "," << g << "," << b;
	}
	bool Black(int x0, int y0, int x1, int y1) const
	{
		for (int y = y0; y < y1; y++)
			for (int x = x0; x < x1; x++)
				if (At(x, y)[0] || At(x, y)[1] || At(x, y)[2])
					return false;
		return true;
	}
	// Screen position of a point for a full-screen view looking down +x
	// (x from the left, y from the top).
	static void Project(float x, float y, float z, float *sx, float *sy)
	{
		float ndcX = -y / x, ndcY = z / (0.75f * x);
		*sx = (1 + ndcX) * 0.5f * 320;
		*sy = (1 - ndcY) * 0.5f * 240;
	}
	qhandle_t opaque = 0, blend9 = 0, blend10 = 0;
	std::vector<byte> frame;
};

TEST_P(SceneDraw, PolygonAppearsWhereItsCornersProject)
{
	AddPoly(opaque, Quad(100, -20, 30, -10, 25, 255, 0, 0));
	SceneDefinition fd = Scene(0, 0, 320, 240);
	exports->RenderScene(&fd);
	Draw();
	float left, top, right, bottom;
	Project(100, 30, 25, &left, &top);
	Project(100, -20, -10, &right, &bottom);
	ASSERT_LT(left, right);
	ASSERT_LT(top, bottom);
	// pixel centres 1.5 pixels inside and outside each edge
	int inLeft = int(std::floor(left + 1)), outLeft = int(std::ceil(left - 2));
	int inRight = int(std::ceil(right - 2)), outRight = int(std::floor(right + 1));
	int inTop = int(std::floor(top + 1)), outTop = int(std::ceil(top - 2));
	int inBottom = int(std::ceil(bottom - 2)), outBottom = int(std::floor(bottom + 1));
	int midX = int((left + right) / 2), midY = int((top + bottom) / 2);
	EXPECT_TRUE(Near(inLeft, midY, 255, 0, 0));
	EXPECT_TRUE(Near(outLeft, midY, 0, 0, 0));
	EXPECT_TRUE(Near(inRight, midY, 255, 0, 0));
	EXPECT_TRUE(Near(outRight, midY, 0, 0, 0));
	EXPECT_TRUE(Near(midX, inTop, 255, 0, 0));
	EXPECT_TRUE(Near(midX, outTop, 0, 0, 0));
	EXPECT_TRUE(Near(midX, inBottom, 255, 0, 0));
	EXPECT_TRUE(Near(midX, outBottom, 0, 0, 0));
	EXPECT_TRUE(Black(0, 0, 320, outTop + 1));
	EXPECT_TRUE(Black(0, outBottom, 320, 240));
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(SceneDraw, NearerOpaquePolygonWins)
{
	// the far one is added last, so without depth it would cover the near one
	AddPoly(opaque, Quad(100, -20, 20, -20, 20, 255, 0, 0));
	AddPoly(opaque, Quad(200, -80, 80, -80, 80, 0, 255, 0));
	SceneDefinition fd = Scene(0, 0, 320, 240);
	exports->RenderScene(&fd);
	Draw();
	EXPECT_TRUE(Near(160, 120, 255, 0, 0));
	// beside the near quad only the far one is seen
	float sx, sy;
	Project(200, 60, 0, &sx, &sy);
	EXPECT_TRUE(Near(int(sx), 120, 0, 255, 0));
}

TEST_P(SceneDraw, BlendedPolygonsDrawInSortOrder)
{
	// added first but sorted after: the sort-9 green is under the sort-10 red
	AddPoly(blend10, Quad(100, -40, 40, -40, 40, 255, 0, 0, 128));
	AddPoly(blend9, Quad(100, -40, 40, -40, 40, 0, 255, 0, 128));
	SceneDefinition fd = Scene(0, 0, 320, 240);
	exports->RenderScene(&fd);
	Draw();
	// green at half over black, then red at half over that
	EXPECT_TRUE(Near(160, 120, 128, 64, 0, 3));
}

TEST_P(SceneDraw, TwoScenesOfAFrameKeepToTheirViewports)
{
	AddPoly(opaque, Quad(100, -1000, 1000, -1000, 1000, 255, 0, 0));
	SceneDefinition topLeft = Scene(0, 0, 160, 120);
	exports->RenderScene(&topLeft);
	exports->ClearScene();
	AddPoly(opaque, Quad(100, -1000, 1000, -1000, 1000, 0, 0, 255));
	SceneDefinition bottomRight = Scene(160, 120, 160, 120);
	exports->RenderScene(&bottomRight);
	Draw();
	EXPECT_TRUE(Near(80, 60, 255, 0, 0));
	EXPECT_TRUE(Near(159, 119, 255, 0, 0));
	EXPECT_TRUE(Near(0, 0, 255, 0, 0));
	EXPECT_TRUE(Near(160, 120, 0, 0, 255));
	EXPECT_TRUE(Near(319, 239, 0, 0, 255));
	EXPECT_TRUE(Black(160, 0, 320, 120));
	EXPECT_TRUE(Black(0, 120, 160, 240));
}

TEST_P(SceneDraw, ZeroHighViewportDrawsNothing)
{
	AddPoly(opaque, Quad(100, -1000, 1000, -1000, 1000, 255, 255, 255));
	SceneDefinition fd = Scene(0, 100, 320, 0);
	exports->RenderScene(&fd);
	Draw();
	EXPECT_TRUE(Black(0, 0, 320, 240));
	// the next scene is drawn as usual, without the first one's polygon
	AddPoly(opaque, Quad(100, -20, 20, -20, 20, 0, 255, 0));
	fd = Scene(0, 0, 320, 240);
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.numPolys, 1);
	Draw();
	EXPECT_TRUE(Near(160, 120, 0, 255, 0));
	EXPECT_TRUE(Black(0, 0, 320, 80));
}

RENDERER_MESA_BACK_ENDS(SceneDraw);

} // namespace
