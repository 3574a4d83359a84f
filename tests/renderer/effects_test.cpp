// Entity effects: sprites, beams, rail cores and rings, lightning and the
// axis marker. Their geometry is checked in the batch (the null back end)
// against this test's own arithmetic, with the module's bad lengths among
// the cases; then sprites, bolts and the axis marker are drawn on real Mesa
// at 320 x 240 and read back where this test projects them.
#include "gl_log.h"
#include "scene_harness.h"

#include <cmath>
#include <limits>

using namespace renderer_test;
using namespace scene_test;

namespace {

// ---- the batch --------------------------------------------------------------

class EffectBatch : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Set("r_railWidth", "16");
		Set("r_railCoreWidth", "6");
		Set("r_railSegmentLength", "32");
		Start();
		memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
		// the view at the origin looking down +x
		VectorSet(backEnd.viewParms.orientation.axis[0], 1, 0, 0);
		VectorSet(backEnd.viewParms.orientation.axis[1], 0, 1, 0);
		VectorSet(backEnd.viewParms.orientation.axis[2], 0, 0, 1);
		memset(&entity, 0, sizeof(entity));
		for (int i = 0; i < 4; i++)
			entity.e.shaderRGBA[i] = byte(200 - 40 * i);
		backEnd.currentEntity = &entity;
		RB_BeginSurface(tr.defaultShader, 0);
		// what a previous batch left: the effects must write every byte they use
		memset(tess.vertexColors, 0xaa, sizeof(tess.vertexColors));
	}
	void TearDown() override
	{
		StopGlLog();
		tess.numIndexes = tess.numVertexes = 0;
		tess.shader = nullptr;
		backEnd.currentEntity = nullptr;
		RendererTest::TearDown();
	}
	void Draw(int type, const vec3_t from, const vec3_t to)
	{
		entity.e.reType = type;
		VectorCopy(from, entity.e.oldorigin);
		VectorCopy(to, entity.e.origin);
		RB_SurfaceEntity(nullptr);
	}
	static ::testing::AssertionResult Near(const float *a, float x, float y, float z, float slack = 1e-3f)
	{
		if (std::fabs(a[0] - x) <= slack && std::fabs(a[1] - y) <= slack && std::fabs(a[2] - z) <= slack)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "(" << a[0] << "," << a[1] << "," << a[2] << ") is not (" << x << ","
											 << y << "," << z << ")";
	}
	SceneEntity entity;
};

struct RingCase {
	const char *name;
	float length;
	const char *segmentLength;
	int segments;
	float firstX;  // where the first ring stands along the rail
};

class RailRings : public EffectBatch, public ::testing::WithParamInterface<RingCase> {};

TEST_P(RailRings, SegmentCountAndStart)
{
	const RingCase &c = GetParam();
	Set("r_railSegmentLength", c.segmentLength);
	const vec3_t from = {0, 0, 0};
	const vec3_t to = {c.length, 0, 0};
	Draw(RenderEntityRailRings, from, to);
	EXPECT_EQ(tess.numVertexes, 4 * c.segments);
	EXPECT_EQ(tess.numIndexes, 6 * c.segments);
	if (c.segments) {
		// the four ring points at 45, 135, 225 and 315 degrees, 4 units out
		float r = 0.25f * 16;
		for (int i = 0; i < 4; i++) {
			EXPECT_NEAR(tess.xyz[i][0], c.firstX, 1e-3f) << i;
			EXPECT_NEAR(std::hypot(tess.xyz[i][1], tess.xyz[i][2]), r, 1e-3f) << i;
			EXPECT_EQ(tess.vertexColors[i][3], entity.e.shaderRGBA[3]) << "alpha of vertex " << i;
		}
		const int32_t order[6] = {0, 1, 3, 3, 1, 2};
		for (int i = 0; i < 6; i++)
			EXPECT_EQ(tess.indexes[i], order[i]);
	}
	if (c.segments > 1) {
		float segment = std::max(1.0f, float(atof(c.segmentLength)));
		EXPECT_NEAR(tess.xyz[4][0], c.firstX + segment, 1e-3f);
	}
}

INSTANTIATE_TEST_SUITE_P(Lengths, RailRings,
	::testing::Values(RingCase{"HalfSegment", 16, "32", 1, 0}, RingCase{"TwoSegments", 64, "32", 1, 0},
		RingCase{"ThreeSegments", 96, "32", 2, 32},
		// a segment length below 1 counts as 1: 5 segments, lowered to 4
		RingCase{"ZeroSegmentLength", 5, "0", 4, 1}, RingCase{"NegativeSegmentLength", 5, "-3", 4, 1},
		RingCase{"NanSegmentLength", 5, "nan", 4, 1},
		// too long to count: nothing, rather than an integer overflow
		RingCase{"BeyondTheLimit", 2097152, "32", 0, 0}),
	[](const ::testing::TestParamInfo<RingCase> &info) { return std::string(info.param.name); });

TEST_F(EffectBatch, RailCoreBandAcrossTheView)
{
	const vec3_t from = {100, -50, 0};
	const vec3_t to = {100, 50, 0};
	Draw(RenderEntityRailCore, from, to);
	ASSERT_EQ(tess.numVertexes, 4);
	// the view sees the rail left to right: "up" is +z; start is the old origin
	EXPECT_TRUE(Near(tess.xyz[0], 100, -50, 6));
	EXPECT_TRUE(Near(tess.xyz[1], 100, -50, -6));
	EXPECT_TRUE(Near(tess.xyz[2], 100, 50, 6));
	EXPECT_TRUE(Near(tess.xyz[3], 100, 50, -6));
	EXPECT_FLOAT_EQ(tess.texCoords[2][0][0], 100.0f / 256);
	EXPECT_FLOAT_EQ(tess.texCoords[3][0][1], 1);
	// a quarter of the colour at the first vertex, the alpha everywhere
	EXPECT_EQ(tess.vertexColors[0][0], 50);
	EXPECT_EQ(tess.vertexColors[0][1], 40);
	EXPECT_EQ(tess.vertexColors[0][2], 30);
	for (int i = 1; i < 4; i++)
		for (int k = 0; k < 3; k++)
			EXPECT_EQ(tess.vertexColors[i][k], entity.e.shaderRGBA[k]);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(tess.vertexColors[i][3], entity.e.shaderRGBA[3]);
	const int32_t order[6] = {0, 1, 2, 2, 1, 3};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(tess.indexes[i], order[i]);
}

TEST_F(EffectBatch, LightningIsFourBandsTurnedAboutTheBolt)
{
	// the bolt runs from the origin to the old origin
	const vec3_t oldOrigin = {100, 50, 0};
	const vec3_t origin = {100, -50, 0};
	Draw(RenderEntityLightning, oldOrigin, origin);
	ASSERT_EQ(tess.numVertexes, 16);
	EXPECT_TRUE(Near(tess.xyz[0], 100, -50, 8));
	EXPECT_TRUE(Near(tess.xyz[3], 100, 50, -8));
	// each band a further 45 degrees about the bolt (along +y)
	for (int band = 0; band < 4; band++) {
		const float *v = tess.xyz[4 * band];
		float angle = std::atan2(v[0] - 100, v[2]);
		EXPECT_NEAR(std::fabs(angle), std::fabs(float(band) * float(M_PI) / 4), 1e-3f) << band;
		EXPECT_NEAR(std::hypot(v[0] - 100, v[2]), 8, 1e-3f) << band;
		EXPECT_EQ(tess.vertexColors[4 * band][3], entity.e.shaderRGBA[3]);
	}
}

struct BadLength {
	const char *name;
	int type;
	float end;
};

class EffectLengths : public EffectBatch, public ::testing::WithParamInterface<BadLength> {};

TEST_P(EffectLengths, NotDrawn)
{
	const vec3_t from = {0, 0, 0};
	const vec3_t to = {GetParam().end, 1, 1};
	Draw(GetParam().type, from, to);
	EXPECT_EQ(tess.numVertexes, 0);
	EXPECT_EQ(tess.numIndexes, 0);
}

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(Module, EffectLengths,
	::testing::Values(BadLength{"CoreNan", RenderEntityRailCore, kNan}, BadLength{"CoreInfinite", RenderEntityRailCore, kInf},
		BadLength{"CoreHuge", RenderEntityRailCore, 3e9f}, BadLength{"RingsNan", RenderEntityRailRings, kNan},
		BadLength{"RingsInfinite", RenderEntityRailRings, kInf}, BadLength{"BoltNan", RenderEntityLightning, kNan},
		BadLength{"BoltHuge", RenderEntityLightning, 1.1e6f}),
	[](const ::testing::TestParamInfo<BadLength> &info) { return std::string(info.param.name); });

struct SpriteCase {
	const char *name;
	float rotation;
	bool mirror;
	float left[3], up[3];  // of radius 10
};

class Sprites : public EffectBatch, public ::testing::WithParamInterface<SpriteCase> {};

TEST_P(Sprites, QuadAxes)
{
	const SpriteCase &c = GetParam();
	backEnd.viewParms.isMirror = c.mirror;
	entity.e.reType = RenderEntitySprite;
	VectorSet(entity.e.origin, 100, 0, 0);
	entity.e.radius = 10;
	entity.e.rotation = c.rotation;
	RB_SurfaceEntity(nullptr);
	ASSERT_EQ(tess.numVertexes, 4);
	// the quad stamp's first vertex is origin + left + up, the third origin - left - up
	EXPECT_TRUE(Near(tess.xyz[0], 100 + c.left[0] + c.up[0], c.left[1] + c.up[1], c.left[2] + c.up[2]));
	EXPECT_TRUE(Near(tess.xyz[2], 100 - c.left[0] - c.up[0], -c.left[1] - c.up[1], -c.left[2] - c.up[2]));
	EXPECT_TRUE(Near(tess.xyz[1], 100 - c.left[0] + c.up[0], -c.left[1] + c.up[1], -c.left[2] + c.up[2]));
	EXPECT_EQ(0, memcmp(tess.vertexColors[0], entity.e.shaderRGBA, 4));
}

INSTANTIATE_TEST_SUITE_P(Rotations, Sprites,
	::testing::Values(SpriteCase{"Upright", 0, false, {0, 10, 0}, {0, 0, 10}},
		SpriteCase{"Quarter", 90, false, {0, 0, -10}, {0, 10, 0}},
		SpriteCase{"Eighth", 45, false, {0, 7.0710678f, -7.0710678f}, {0, 7.0710678f, 7.0710678f}},
		SpriteCase{"Mirrored", 0, true, {0, -10, 0}, {0, 0, 10}},
		SpriteCase{"MirroredQuarter", 90, true, {0, 0, 10}, {0, 10, 0}}),
	[](const ::testing::TestParamInfo<SpriteCase> &info) { return std::string(info.param.name); });

TEST_F(EffectBatch, BeamIsAnAdditiveStripUnlessItsEndsMeet)
{
	StartGlLog();
	const vec3_t a = {10, 20, 30};
	Draw(RenderEntityBeam, a, a);
	EXPECT_EQ(GlCalls("glBegin"), 0);
	EXPECT_EQ(GlCalls("glVertex3fv"), 0);

	const vec3_t b = {10, 20, 130};
	Draw(RenderEntityBeam, a, b);
	EXPECT_EQ(GlCalls("glBegin"), 1);
	EXPECT_EQ(GlCalls("glVertex3fv"), 14);
	EXPECT_NE(GlLog().find("glBlendFunc(0x1,0x1)"), std::string::npos) << GlLog();
	// nothing goes into the batch
	EXPECT_EQ(tess.numVertexes, 0);
}

TEST_F(EffectBatch, AnyOtherTypeDrawsTheAxisMarker)
{
	StartGlLog();
	entity.e.reType = RenderEntityModel;
	RB_SurfaceEntity(nullptr);
	EXPECT_EQ(GlCalls("glBegin"), 1);
	EXPECT_EQ(GlCalls("glVertex3fv"), 6);
	EXPECT_NE(GlLog().find("glVertex3fv(0,16,0)"), std::string::npos) << GlLog();
	EXPECT_NE(GlLog().find("glVertex3fv(0,0,16)"), std::string::npos) << GlLog();
	EXPECT_EQ(tess.numVertexes, 0);
}

// ---- on Mesa ------------------------------------------------------------------

const char *kEffectShaders = "effects/flat\n{\n cull none\n {\n  map $whiteimage\n  rgbGen exactVertex\n }\n}\n";

class EffectDraw : public MesaTest {
protected:
	void SetUp() override
	{
		MesaTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		UseGameFiles({{"scripts/effects.shader", kEffectShaders}});
		Set("r_glBackend", GetParam());
		Set("r_mode", "0");
		Start();
		ASSERT_EQ(glConfig.vidWidth, 320);
		flat = exports->RegisterShader("effects/flat");
		ASSERT_GT(flat, 0);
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
	RenderEntity Entity(int type) const
	{
		RenderEntity e;
		memset(&e, 0, sizeof(e));
		e.reType = type;
		e.customShader = flat;
		e.shaderRGBA[0] = 255;
		e.shaderRGBA[3] = 255;
		VectorSet(e.axis[0], 1, 0, 0);
		VectorSet(e.axis[1], 0, 1, 0);
		VectorSet(e.axis[2], 0, 0, 1);
		return e;
	}
	void Render(const RenderEntity &e)
	{
		exports->AddRefEntityToScene(&e);
		SceneDefinition fd = Scene(0, 0, 320, 240);
		exports->RenderScene(&fd);
		R_IssuePendingRenderCommands();
		glFinish();
		frame.assign(size_t(320) * 240 * 4, 0);
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, frame.data());
	}
	// The pixel at x from the left, y from the top.
	const byte *At(int x, int y) const { return &frame[(size_t(239 - y) * 320 + size_t(x)) * 4]; }
	bool Lit(int x, int y) const { return At(x, y)[0] || At(x, y)[1] || At(x, y)[2]; }
	// Screen position of a point ahead (x from the left, y from the top).
	static void Project(float x, float y, float z, float *sx, float *sy)
	{
		*sx = (1 - y / x) * 0.5f * 320;
		*sy = (1 - z / (0.75f * x)) * 0.5f * 240;
	}
	// The lit state of the pixel under a point.
	bool LitAt(float x, float y, float z) const
	{
		float sx, sy;
		Project(x, y, z, &sx, &sy);
		return Lit(int(sx), int(sy));
	}
	qhandle_t flat = 0;
	std::vector<byte> frame;
};

TEST_P(EffectDraw, UprightSpriteCoversItsSquare)
{
	RenderEntity e = Entity(RenderEntitySprite);
	VectorSet(e.origin, 100, 0, 0);
	e.radius = 20;
	Render(e);
	// 1.6 pixels a unit at this distance: a unit and a half in and out
	EXPECT_TRUE(LitAt(100, 19, 19));
	EXPECT_TRUE(LitAt(100, -19, -19));
	EXPECT_FALSE(LitAt(100, 21.5f, 0));
	EXPECT_FALSE(LitAt(100, 0, -21.5f));
	EXPECT_FALSE(LitAt(100, 0, 21.5f));
	EXPECT_TRUE(At(160, 120)[0] > 250 && !At(160, 120)[1]);
}

TEST_P(EffectDraw, TurnedSpriteIsADiamond)
{
	RenderEntity e = Entity(RenderEntitySprite);
	VectorSet(e.origin, 100, 0, 0);
	e.radius = 20;
	e.rotation = 45;
	Render(e);
	float tip = 20 * std::sqrt(2.0f);
	EXPECT_TRUE(LitAt(100, 0, tip - 2));
	EXPECT_FALSE(LitAt(100, 0, tip + 1.5f));
	EXPECT_TRUE(LitAt(100, tip - 2, 0));
	EXPECT_FALSE(LitAt(100, -tip - 1.5f, 0));
	// the upright square's corner lies outside the diamond
	EXPECT_FALSE(LitAt(100, 18, 18));
}

TEST_P(EffectDraw, BoltSpansItsEnds)
{
	RenderEntity e = Entity(RenderEntityLightning);
	VectorSet(e.origin, 100, -50, 0);
	VectorSet(e.oldorigin, 100, 50, 0);
	Render(e);
	EXPECT_TRUE(LitAt(100, 0, 0));
	EXPECT_TRUE(LitAt(100, 45, 6));
	EXPECT_TRUE(LitAt(100, -45, -6));
	// 8 units either side, and not past its ends
	EXPECT_FALSE(LitAt(100, 0, 10));
	EXPECT_FALSE(LitAt(100, 0, -10));
	EXPECT_FALSE(LitAt(100, 53, 0));
	EXPECT_FALSE(LitAt(100, -53, 0));
}

TEST_P(EffectDraw, AxisMarkerOfAModelThatIsNotThere)
{
	RenderEntity e = Entity(RenderEntityModel);
	e.hModel = 0;
	VectorSet(e.origin, 100, 0, 0);
	// the entity's x axis to the viewer's right, y up, z towards the viewer
	VectorSet(e.axis[0], 0, -1, 0);
	VectorSet(e.axis[1], 0, 0, 1);
	VectorSet(e.axis[2], -1, 0, 0);
	Render(e);
	float sx, sy;
	Project(100, -10, 0, &sx, &sy);
	bool red = false, green = false;
	for (int y = 118; y <= 121; y++)
		red |= At(int(sx), y)[0] > 200 && At(int(sx), y)[1] < 50;
	Project(100, 0, 10, &sx, &sy);
	for (int x = 158; x <= 161; x++)
		green |= At(x, int(sy))[1] > 200 && At(x, int(sy))[0] < 50;
	EXPECT_TRUE(red);
	EXPECT_TRUE(green);
	// nothing beyond the 16-unit lines
	EXPECT_FALSE(LitAt(100, -20, 0));
	EXPECT_FALSE(LitAt(100, 0, 20));
}

RENDERER_MESA_BACK_ENDS(EffectDraw);

} // namespace
