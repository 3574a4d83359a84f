// Light flares. A fixture map with a flare in front of a far wall and a
// door model that can stand between it and the viewer is drawn on real
// Mesa (off-screen and in a window on Xvfb): the flare's brightness, read
// back, fades in over 1 / r_flareFade seconds of scene time, fades out
// behind the closed door and is freed, and fades in from the start after a
// gap. The recording rules, the chains, the coefficient, the colour clamp
// and the pacing switch are checked by direct calls on the null back end.
#include "gl_log.h"
#include "scene_harness.h"

#include <chrono>
#include <cmath>
#include <limits>

using namespace renderer_test;
using namespace scene_test;

namespace {

int ActiveFlares()
{
	int n = 0;
	for (FlareEntry *f = r_activeFlares; f; f = f->next)
		n++;
	return n;
}

int FreeFlares()
{
	int n = 0;
	for (FlareEntry *f = r_inactiveFlares; f; f = f->next)
		n++;
	return n;
}

// ---- the map on Mesa -----------------------------------------------------------

const char kFlareShaders[] =
	"textures/flare/wall\n{\n\t{\n\t\tmap $whiteimage\n\t\trgbGen const ( 0 0 0 )\n\t}\n}\n"
	"flareShader\n{\n\tcull none\n\t{\n\t\tmap $whiteimage\n\t\tblendfunc add\n\t\trgbGen exactVertex\n\t}\n}\n";

// The viewer stands at (0, 0, 64) looking down +x; the flare is at
// (200, 0, 64) facing it, the far wall at x 400; the door (model 1) at x
// 100..116 covers the line of sight when its entity stands at the origin.
kvjw_tools::MapDesc FlareRoom()
{
	kvjw_tools::MapDesc m;
	int wall = kvjw_tools::MapAddShader(m, "textures/flare/wall", 0, 1);
	const float floorMins[3] = {-64, -256, -16}, floorMaxs[3] = {416, 256, 0};
	const float backMins[3] = {400, -256, 0}, backMaxs[3] = {416, 256, 256};
	const float doorMins[3] = {100, -64, 0}, doorMaxs[3] = {116, 64, 128};
	kvjw_tools::MapAddBrushFaces(m, kvjw_tools::MapAddBox(m, floorMins, floorMaxs, wall));
	kvjw_tools::MapAddBrushFaces(m, kvjw_tools::MapAddBox(m, backMins, backMaxs, wall));
	kvjw_tools::MapAddBrushFaces(m, kvjw_tools::MapAddBox(m, doorMins, doorMaxs, wall, 1));
	int flare = kvjw_tools::MapAddFlare(m, 64, wall);
	kvjw_tools::MapSurfaceDesc &s = m.surfaces[size_t(flare)];
	VectorSet(s.lightmapOrigin, 200, 0, 64);
	VectorSet(s.lightmapVecs[0], 1, 1, 1);   // colour
	VectorSet(s.lightmapVecs[2], -1, 0, 0);  // facing the viewer
	VectorSet(m.worldMins, -64, -256, -16);
	VectorSet(m.worldMaxs, 416, 256, 256);
	return m;
}

class FlareFade : public MesaTest {
protected:
	void SetUp() override
	{
		MesaTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		UseGameFiles({{"scripts/flare.shader", kFlareShaders}});
		Set("r_glBackend", GetParam());
		Set("r_mode", "0");
		Set("r_flares", "1");
		Set("r_flareFade", "7");
		Set("r_flareSize", "40");
		Set("r_flareCoeff", "150");
		r_flarePacing = false;
		Start();
		ASSERT_EQ(glConfig.vidWidth, 320);
		ASSERT_EQ(LoadMap(kvjw_tools::BuildMap(FlareRoom())), "");
		ASSERT_FALSE(tr.flareShader->defaultShader);
	}
	void TearDown() override
	{
		Set("r_flares", "0");
		Set("r_speeds", "0");
		r_flarePacing = true;
		ForgetMap();
		RendererTest::TearDown();
	}
	// One frame at scene time `time`; the door closed or moved away, the
	// view straight ahead or turned away from the flare. The flare's
	// brightness is the red of the pixel under it.
	int Frame(int time, bool doorClosed, bool lookAway = false)
	{
		exports->BeginFrame(StereoCenter);
		exports->ClearScene();
		RenderEntity door;
		memset(&door, 0, sizeof(door));
		door.reType = RenderEntityModel;
		door.hModel = 2;  // "*1"
		for (int i = 0; i < 3; i++)
			door.axis[i][i] = 1;
		if (!doorClosed)
			door.origin[1] = door.oldorigin[1] = 1000;
		exports->AddRefEntityToScene(&door);
		SceneDefinition fd = Scene(0, 0, 320, 240, 0);
		VectorSet(fd.vieworg, 0, 0, 64);
		if (lookAway) {
			VectorSet(fd.viewaxis[0], -1, 0, 0);
			VectorSet(fd.viewaxis[1], 0, -1, 0);
		}
		fd.time = time;
		exports->RenderScene(&fd);
		R_IssuePendingRenderCommands();
		glFinish();
		byte pixel[4] = {};
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(160, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
		exports->EndFrame(nullptr, nullptr);
		return pixel[0];
	}
};

TEST_P(FlareFade, InOutAndAgain)
{
	// fully in: the brightness of the flare at 200 units
	int t = 10000;
	Frame(t, false);
	int full = Frame(t + 400, false);
	// 40 / 640 + 8 / 200 of the width, coefficient 150: 0.446 of the colour
	EXPECT_NEAR(full, 114, 4);
	EXPECT_EQ(ActiveFlares(), 1);

	// out behind the closed door: just below 1 at once, 0 within 1/7 s
	t += 1000;
	int hidden0 = Frame(t, true);
	EXPECT_NEAR(hidden0, full * (1 - 0.007), 3);
	int hidden70 = Frame(t + 70, true);
	EXPECT_NEAR(hidden70, full * (1 - 0.007 * 71), 3);
	EXPECT_EQ(Frame(t + 150, true), 0);
	// faded out: freed, and not taken again while hidden
	EXPECT_EQ(ActiveFlares(), 0);
	EXPECT_EQ(Frame(t + 170, true), 0);
	EXPECT_EQ(ActiveFlares(), 0);
	EXPECT_EQ(FreeFlares(), MAX_FLARES);

	// the door opens: in from the start, linear in scene time
	t += 1000;
	const int steps[] = {0, 35, 71, 107, 142, 200};
	for (int dt : steps) {
		int got = Frame(t + dt, false);
		double fade = std::min(1.0, 0.007 * (dt + 1));
		EXPECT_NEAR(got, full * fade, 3) << "at " << dt << " ms";
	}

	// a gap of two frames looking away frees it; back in view it starts over
	t += 1000;
	Frame(t, false, true);
	Frame(t + 20, false, true);
	EXPECT_EQ(ActiveFlares(), 0);
	EXPECT_LE(Frame(t + 40, false), 2);
	EXPECT_NEAR(Frame(t + 111, false), full * 0.007 * 72, 3);

	// the counters of r_speeds 6
	Set("r_speeds", "6");
	printed.clear();
	Frame(t + 130, false);
	EXPECT_NE(printed.find("flare adds:1 tests:1 renders:1\n"), std::string::npos) << printed;
}

TEST_P(FlareFade, NothingWithFlaresOff)
{
	Set("r_flares", "0");
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(Frame(10000 + 100 * i, false), 0);
	EXPECT_EQ(ActiveFlares(), 0);
	EXPECT_EQ(backEnd.pc.c_flareAdds + backEnd.pc.c_flareTests + backEnd.pc.c_flareRenders, 0);
}

RENDERER_MESA_BACK_ENDS(FlareFade);

// ---- direct calls -------------------------------------------------------------------

class FlareCalls : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Set("r_flares", "1");
		Set("r_flareCoeff", "150");
		Set("r_flareSize", "40");
		r_flarePacing = false;
		Start();
		// a view to record in: a frame's scene without a world
		exports->BeginFrame(StereoCenter);
		SceneDefinition fd = Scene(0, 0, 320, 240);
		fd.time = 5000;
		exports->RenderScene(&fd);
		exports->EndFrame(nullptr, nullptr);
		backEnd.viewParms = tr.viewParms;
		backEnd.orientation = backEnd.viewParms.world;
		backEnd.refdef.time = 5000;
		backEnd.currentEntity = &tr.worldEntity;
		memset(&backEnd.pc, 0, sizeof(backEnd.pc));
	}
	void TearDown() override
	{
		Set("r_flares", "0");
		r_flarePacing = true;
		tess.numIndexes = tess.numVertexes = 0;
		RendererTest::TearDown();
	}
	bool Add(void *key, float x, float y, float z, const float *normal = nullptr)
	{
		const vec3_t point = {x, y, z};
		const vec3_t color = {1, 1, 1};
		int before = ActiveFlares();
		RB_AddFlare(key, 0, point, color, normal);
		return ActiveFlares() > before;
	}
	int key[300] = {};
};

TEST_F(FlareCalls, ClearChainsAllEntriesFree)
{
	EXPECT_EQ(ActiveFlares(), 0);
	EXPECT_EQ(FreeFlares(), MAX_FLARES);
	// entry 255 first
	EXPECT_EQ(r_inactiveFlares, &r_flareStructs[MAX_FLARES - 1]);
	EXPECT_EQ(r_flareStructs[0].next, nullptr);
}

struct RecordCase {
	const char *name;
	float y, z;
	bool facingAway;
	bool recorded;
};

class FlareRecording : public FlareCalls, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(FlareRecording, ViewportAndFacing)
{
	const RecordCase &c = GetParam();
	const vec3_t away = {1, 0, 0}, towards = {-1, 0, 0};
	EXPECT_EQ(Add(&key[0], 100, c.y, c.z, c.facingAway ? away : towards), c.recorded);
	EXPECT_EQ(backEnd.pc.c_flareAdds, 1);
}

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// At 100 ahead the window x is trunc(160 - 1.6 y + 0.5): y -99.6 gives 319,
// y -99.8 gives 320, the width.
INSTANTIATE_TEST_SUITE_P(Cases, FlareRecording,
	::testing::Values(RecordCase{"Ahead", 0, 0, false, true}, RecordCase{"FacingAway", 0, 0, true, false},
		RecordCase{"LastColumn", -99.6f, 0, false, true}, RecordCase{"AtTheWidth", -99.8f, 0, false, false},
		RecordCase{"LeftOfTheView", 101, 0, false, false}, RecordCase{"AboveTheView", 0, 80, false, false},
		RecordCase{"NotANumber", kNan, 0, false, false}),
	[](const ::testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

TEST_F(FlareCalls, AtMost256AndMatchedByKey)
{
	for (int i = 0; i < MAX_FLARES; i++)
		ASSERT_TRUE(Add(&key[i], 100, 0, 0));
	EXPECT_FALSE(Add(&key[MAX_FLARES], 100, 0, 0));
	EXPECT_EQ(ActiveFlares(), MAX_FLARES);
	// a known key is the same entry, updated
	EXPECT_FALSE(Add(&key[3], 100, 10, 0));
	EXPECT_EQ(ActiveFlares(), MAX_FLARES);
	// a view of another scene number or a portal is another flare
	R_ClearFlares();
	Add(&key[0], 100, 0, 0);
	backEnd.viewParms.isPortal = 1;
	EXPECT_TRUE(Add(&key[0], 100, 0, 0));
	EXPECT_EQ(ActiveFlares(), 2);
}

TEST_F(FlareCalls, PortalViewTestsOnlyItsOwn)
{
	Add(&key[0], 100, 0, 0);
	backEnd.viewParms.isPortal = 1;
	RB_RenderFlares();
	EXPECT_EQ(backEnd.pc.c_flareTests, 0);
	EXPECT_EQ(ActiveFlares(), 1);
	backEnd.viewParms.isPortal = 0;
	RB_RenderFlares();
	EXPECT_EQ(backEnd.pc.c_flareTests, 1);
}

TEST_F(FlareCalls, CoefficientZeroIs150AndChangesAtTheNextPass)
{
	Set("r_flareCoeff", "0");
	R_ClearFlares();
	EXPECT_EQ(flareCoeff, 150);
	Set("r_flareCoeff", "80");
	EXPECT_EQ(flareCoeff, 150);
	RB_RenderFlares();
	EXPECT_EQ(flareCoeff, 80);
	EXPECT_FALSE(r_flareCoeff->modified);
	Set("r_flareCoeff", "1e30");
	RB_RenderFlares();
	EXPECT_EQ(flareCoeff, 150);
}

struct ColorCase {
	const char *name;
	float color[3];
	byte bytes[3];
};

class FlareColors : public FlareCalls, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(FlareColors, ClampedToBytes)
{
	FlareEntry flare;
	memset(&flare, 0, sizeof(flare));
	flare.eyeZ = -100;
	flare.drawIntensity = 1;
	VectorCopy(GetParam().color, flare.color);
	RB_RenderFlare(&flare);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(tess.vertexColors[0][i], GetParam().bytes[i]) << i;
	EXPECT_EQ(tess.vertexColors[0][3], 255);
}

// intensity at 100 units: 150 s^2 / (100 + s sqrt 150)^2 = 0.719 with s = 320 (1/16 + 8/100)
INSTANTIATE_TEST_SUITE_P(Map, FlareColors,
	::testing::Values(ColorCase{"Plain", {1, 0.5f, 0}, {183, 91, 0}}, ColorCase{"Bright", {1000, 2.5f, 1}, {255, 255, 183}},
		ColorCase{"NegativeAndNan", {-3, kNan, 0.25f}, {0, 0, 45}}),
	[](const ::testing::TestParamInfo<ColorCase> &info) { return std::string(info.param.name); });

TEST_F(FlareCalls, CloserThanAUnitIsSizedAsAtOne)
{
	FlareEntry flare;
	memset(&flare, 0, sizeof(flare));
	flare.drawIntensity = 1;
	flare.windowX = 100;
	flare.windowY = 50;
	VectorSet(flare.color, 1, 1, 1);
	float sizes[2];
	for (int i = 0; i < 2; i++) {
		flare.eyeZ = i ? -0.25f : -1;
		RB_RenderFlare(&flare);
		sizes[i] = 100 - tess.xyz[0][0];
	}
	EXPECT_FLOAT_EQ(sizes[0], 320 * (40.0f / 640 + 8));
	EXPECT_FLOAT_EQ(sizes[1], sizes[0]);
	EXPECT_FLOAT_EQ(tess.xyz[2][1], 50 + sizes[0]);
}

TEST_F(FlareCalls, DynamicLightsGetFlaresOnlyWhenAsked)
{
	DynamicLight lights[2];
	memset(lights, 0, sizeof(lights));
	VectorSet(lights[0].origin, 100, 0, 0);
	VectorSet(lights[1].origin, 100, 10, 0);
	backEnd.refdef.dlights = lights;
	backEnd.refdef.numDlights = 2;
	RB_AddDlightFlares();
	EXPECT_EQ(ActiveFlares(), 2);
	EXPECT_EQ(r_activeFlares->surface, &lights[1]);
	R_ClearFlares();
	Set("r_flares", "0");
	RB_AddDlightFlares();
	EXPECT_EQ(ActiveFlares(), 0);
	backEnd.refdef.dlights = nullptr;
	backEnd.refdef.numDlights = 0;
}

TEST_F(FlareCalls, PacingWaitsWhenOn)
{
	r_flarePacing = true;
	auto start = std::chrono::steady_clock::now();
	ASSERT_TRUE(Add(&key[0], 100, 0, 0));
	auto waited = std::chrono::steady_clock::now() - start;
	// 80 a second: 12 ticks of a millisecond clock, so more than 11 ms
	EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(waited).count(), 11000);
	r_flarePacing = false;
}

} // namespace
