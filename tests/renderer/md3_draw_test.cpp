// MD3 models drawn on real Mesa at 320 x 240 from an archive: a three-level,
// two-frame box lands where this test's own projection of its corners puts
// it at frame 0, frame 1 and halfway between; the level drawn follows the
// distance as the level-of-detail rule says, and r_lodbias; a skin gives
// two surfaces two colours; frames out of range draw frame 0.
#include "model_harness.h"
#include "scene_harness.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace renderer_test;
using namespace model_test;
using namespace kvjw_tools;

namespace {

const char kShaders[] =
	"models/m/red\n{\n cull none\n {\n  map $whiteimage\n  rgbGen const ( 1 0 0 )\n }\n}\n"
	"models/m/green\n{\n cull none\n {\n  map $whiteimage\n  rgbGen const ( 0 1 0 )\n }\n}\n"
	"models/m/blue\n{\n cull none\n {\n  map $whiteimage\n  rgbGen const ( 0 0 1 )\n }\n}\n";

// The box of each frame (entity space): thin in x, so its front face is
// what shows.
const BoxCorners kFrames[2] = {{{-2, -20, -10}, {2, 30, 25}}, {{-2, -10, 0}, {2, 40, 35}}};

// Level `lod` of the model: the box, plus 4 vertexes no triangle uses per
// level, so the vertex count tells the levels apart.
std::vector<uint8_t> Level(int lod)
{
	Md3Desc d = BoxModel({"body"}, {"models/m/red"}, {{kFrames[0], kFrames[1]}});
	for (auto &frame : d.surfaces[0].frames)
		for (int i = 0; i < 4 * lod; i++)
			frame.push_back(frame[0]);
	for (int i = 0; i < 4 * lod; i++)
		d.surfaces[0].st.push_back({0, 0});
	return BuildMd3(d);
}

// Two boxes side by side, "upper" over y 5..30 and "lower" over y -30..-5.
std::vector<uint8_t> TwoSurfaces()
{
	Md3Desc d = BoxModel({"upper", "lower"}, {"models/m/blue", "models/m/blue"},
		{{{{-2, 5, -10}, {2, 30, 10}}}, {{{-2, -30, -10}, {2, -5, 10}}}});
	return BuildMd3(d);
}

// One box with the shader list red, green.
std::vector<uint8_t> ShaderList()
{
	Md3Desc d = BoxModel({"body"}, {"models/m/red"}, {{kFrames[0]}});
	d.surfaces[0].shaders.push_back("models/m/green");
	return BuildMd3(d);
}

class Md3Draw : public ModelDraw {
protected:
	void SetUp() override
	{
		ModelDraw::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		StartWith({
			{"scripts/models.shader", Bytes(kShaders)},
			{"models/m/box.md3", Level(0)},
			{"models/m/box_1.md3", Level(1)},
			{"models/m/box_2.md3", Level(2)},
			{"models/m/two.md3", TwoSurfaces()},
			{"models/m/shaders.md3", ShaderList()},
			{"models/m/two.skin", Bytes("upper,models/m/red\nlower, models/m/green\ntag_weapon,\n")},
		});
		box = exports->RegisterModel("models/m/box.md3");
		ASSERT_GT(box, 0);
		ASSERT_EQ(R_GetModelByHandle(box)->numLods, 3);
	}
	void TearDown() override
	{
		Set("r_lodbias", "0");
		ModelDraw::TearDown();
	}
	// The level the level-of-detail rule gives this model at distance d in
	// this view (projection y scale 1 / 0.75, r_lodscale 5).
	static int ExpectedLevel(float d, int bias)
	{
		// RadiusFromBounds: the corner of the larger magnitude on each axis
		const BoxCorners &f = kFrames[0];
		float sum = 0;
		for (int k = 0; k < 3; k++) {
			float a = std::max(std::fabs(f.mins[k]), std::fabs(f.maxs[k]));
			sum += a * a;
		}
		float radius = std::sqrt(sum);
		float projected = std::min(1.0f, radius / 0.75f / d);
		int lod = int(lrintf((1 - projected * 5) * 3));
		lod = std::clamp(lod, 0, 2);
		return std::clamp(lod + bias, 0, 2);
	}
	qhandle_t box = 0;
};

TEST_P(Md3Draw, FramesAndTheirLerpLandWhereTheirCornersProject)
{
	// the front face lies at x = origin - 2
	Render(Entity(box, 100));
	ExpectFace(98, -20, 30, -10, 25, 255, 0, 0);
	Render(Entity(box, 100, 1, 1, 0.7f));  // one frame twice: the back-lerp plays no part
	ExpectFace(98, -10, 40, 0, 35, 255, 0, 0);
	Render(Entity(box, 100, 1, 0, 0.5f));
	ExpectFace(98, -15, 35, -5, 30, 255, 0, 0);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(Md3Draw, FramesOutOfRangeDrawFrameZero)
{
	Set("developer", "1");
	printed.clear();
	Render(Entity(box, 100, 2, 1));
	EXPECT_NE(printed.find("R_AddMD3Surfaces: no such frame 1 to 2 for 'models/m/box.md3'\n"), std::string::npos);
	ExpectFace(98, -20, 30, -10, 25, 255, 0, 0);
	// wrapped frames: 3 is frame 1, silently
	RenderEntity e = Entity(box, 100, 3, 3);
	e.renderfx = RenderFxWrapFrames;
	printed.clear();
	Render(e);
	EXPECT_EQ(printed.find("no such frame"), std::string::npos);
	ExpectFace(98, -10, 40, 0, 35, 255, 0, 0);
	Set("developer", "0");
}

TEST_P(Md3Draw, LevelFollowsDistanceAndBias)
{
	for (int bias : {0, 2}) {
		Set("r_lodbias", bias ? "2" : "0");
		for (float d : {120.0f, 300.0f, 450.0f, 1200.0f}) {
			Render(Entity(box, d));
			int lod = ExpectedLevel(d, bias);
			EXPECT_EQ(vertexes, 24 + 4 * lod) << "distance " << d << " bias " << bias;
		}
	}
	// all three levels were seen without the bias
	Set("r_lodbias", "0");
	std::set<int> seen;
	for (float d : {120.0f, 450.0f, 1200.0f})
		seen.insert(ExpectedLevel(d, 0));
	EXPECT_EQ(seen.size(), 3u);
}

TEST_P(Md3Draw, SkinGivesEachSurfaceItsShader)
{
	qhandle_t two = exports->RegisterModel("models/m/two.md3");
	qhandle_t skin = exports->RegisterSkin("models/m/two.skin");
	ASSERT_GT(two, 0);
	ASSERT_GT(skin, 0);
	ASSERT_EQ(R_GetSkinByHandle(skin)->numSurfaces, 2);
	RenderEntity e = Entity(two, 100);
	e.customSkin = skin;
	Render(e);
	// "upper" (y 5..30) is on the left of the screen
	ExpectFace(98, 5, 30, -10, 10, 255, 0, 0);
	ExpectFace(98, -30, -5, -10, 10, 0, 255, 0);
	// without the skin both surfaces have the model's own shader
	Render(Entity(two, 100));
	ExpectFace(98, 5, 30, -10, 10, 0, 0, 255);
	ExpectFace(98, -30, -5, -10, 10, 0, 0, 255);
	// a custom shader wins over everything
	e.customShader = exports->RegisterShader("models/m/green");
	Render(e);
	ExpectFace(98, 5, 30, -10, 10, 0, 255, 0);
	ExpectFace(98, -30, -5, -10, 10, 0, 255, 0);
}

TEST_P(Md3Draw, SkinNumberPicksFromTheShaderListEvenWhenNegative)
{
	qhandle_t model = exports->RegisterModel("models/m/shaders.md3");
	ASSERT_GT(model, 0);
	const struct {
		int skinNum;
		int r, g;
	} cases[] = {{0, 255, 0}, {1, 0, 255}, {3, 0, 255}, {-1, 0, 255}, {-2, 255, 0}, {-7, 0, 255}};
	for (const auto &c : cases) {
		RenderEntity e = Entity(model, 100);
		e.skinNum = c.skinNum;
		Render(e);
		EXPECT_TRUE(Near(160, 120, c.r, c.g, 0)) << "skin number " << c.skinNum;
	}
}

// The draw surfaces an entity adds, by shader, for each shadow setting.
struct ShadowCase {
	const char *label;
	const char *shadows;
	int renderfx;
	int model, shadow, projection;  // surfaces of each shader
};

TEST_P(Md3Draw, ShadowSurfacesFollowCgShadowsAndTheFlags)
{
	const ShadowCase cases[] = {
		{"NoShadows", "1", 0, 1, 0, 0},
		{"Stencil", "2", 0, 1, 1, 0},
		{"StencilNoShadowFlag", "2", RenderFxNoShadow, 1, 0, 0},
		{"StencilDepthHack", "2", RenderFxDepthHack, 1, 0, 0},
		{"StencilPersonalModel", "2", RenderFxThirdPerson, 0, 0, 0},
		{"ProjectionWithoutPlane", "3", 0, 1, 0, 0},
		{"Projection", "3", RenderFxShadowPlane, 1, 0, 1},
		{"ProjectionPersonalModel", "3", RenderFxShadowPlane | RenderFxThirdPerson, 0, 0, 1},
	};
	for (const ShadowCase &c : cases) {
		Set("cg_shadows", c.shadows);
		RenderEntity e = Entity(box, 100);
		e.renderfx = c.renderfx;
		Render(e);
		int counts[3] = {};
		for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
			int entityNum, fogNum, dlight;
			Shader *shader;
			R_DecomposeSort(tr.refdef.drawSurfs[i].sort, &entityNum, &shader, &fogNum, &dlight);
			counts[shader == tr.shadowShader ? 1 : shader == tr.projectionShadowShader ? 2 : 0]++;
		}
		EXPECT_EQ(counts[0], c.model) << c.label;
		EXPECT_EQ(counts[1], c.shadow) << c.label;
		EXPECT_EQ(counts[2], c.projection) << c.label;
	}
	Set("cg_shadows", "1");
}

RENDERER_MESA_BACK_ENDS(Md3Draw);

} // namespace
