// Portals and mirrors: the planes of surfaces (a degenerate first triple
// passed over, none at all refused), portal entities matched within 64
// units of the plane, mirror and camera frames with the rotation cases,
// mirrored points and vectors, and the refusals of R_MirrorViewBySurface
// (recursion with its warning, r_noportals, r_fastsky 1). Then on Mesa a
// mirror polygon shows a box in front of it where this test's own
// reflection of the box's corners puts it.
#include "model_harness.h"

#include <cmath>

using namespace renderer_test;
using namespace model_test;

namespace {

class Portals : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Start();
		memset(&tr.refdef, 0, sizeof(tr.refdef));
		tr.refdef.entities = entities;
		memset(entities, 0, sizeof(entities));
	}
	void TearDown() override
	{
		memset(&tr.refdef, 0, sizeof(tr.refdef));
		memset(&tr.viewParms, 0, sizeof(tr.viewParms));
		RendererTest::TearDown();
	}
	// A portal entity at origin with the camera at oldorigin.
	SceneEntity &Portal(const vec3_t origin, const vec3_t oldorigin)
	{
		SceneEntity &e = entities[tr.refdef.numEntities++];
		e.e.reType = RenderEntityPortalSurface;
		VectorCopy(origin, e.e.origin);
		VectorCopy(oldorigin, e.e.oldorigin);
		e.e.axis[0][0] = e.e.axis[1][1] = e.e.axis[2][2] = 1;
		return e;
	}
	// A square polygon in the plane x = 100 (y, z in -20..20).
	DrawSurface MirrorPoly()
	{
		static PolyVertex verts[4];
		const float corners[4][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
		for (int i = 0; i < 4; i++)
			VectorSet(verts[i].xyz, 100, corners[i][0], corners[i][1]);
		poly = {SurfaceTypePoly, 0, 0, 4, verts};
		return {uint32_t(REFENTITYNUM_WORLD) << QSORT_ENTITYNUM_SHIFT, reinterpret_cast<int32_t *>(&poly)};
	}
	SceneEntity entities[8];
	PolySurface poly;
};

TEST_F(Portals, PlanesOfSurfaces)
{
	static PolyVertex verts[5];
	// the first three on one line: the plane comes from the next triangle
	const float points[5][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
	for (int i = 0; i < 5; i++)
		VectorCopy(points[i], verts[i].xyz);
	PolySurface poly = {SurfaceTypePoly, 0, 0, 5, verts};
	ClipPlane plane;
	ASSERT_TRUE(R_PlaneForSurface(&poly, &plane));
	EXPECT_FLOAT_EQ(std::fabs(plane.normal[2]), 1);
	EXPECT_FLOAT_EQ(plane.dist, 0);
	// all on one line: no plane
	poly.numVerts = 3;
	EXPECT_FALSE(R_PlaneForSurface(&poly, &plane));

	static MapVertex soupVerts[4];
	const float soup[4][3] = {{5, 0, 0}, {5, 1, 0}, {5, 2, 0}, {5, 0, 3}};
	for (int i = 0; i < 4; i++)
		VectorCopy(soup[i], soupVerts[i].xyz);
	static int32_t soupIndexes[6] = {0, 1, 2, 0, 1, 3};
	TriangleSurface tri{};
	tri.surfaceType = SurfaceTypeTriangles;
	tri.numIndexes = 6;
	tri.indexes = soupIndexes;
	tri.numVerts = 4;
	tri.verts = soupVerts;
	ASSERT_TRUE(R_PlaneForSurface(&tri, &plane));
	EXPECT_FLOAT_EQ(std::fabs(plane.normal[0]), 1);
	EXPECT_FLOAT_EQ(std::fabs(plane.dist), 5);
	tri.numIndexes = 3;
	EXPECT_FALSE(R_PlaneForSurface(&tri, &plane));

	// other records: normal (1, 0, 0), distance 0
	SurfaceType flare = SurfaceTypeFlare;
	ASSERT_TRUE(R_PlaneForSurface(&flare, &plane));
	EXPECT_EQ(plane.normal[0], 1);
	EXPECT_EQ(plane.dist, 0);
}

TEST_F(Portals, EntitiesMatchWithin64Units)
{
	DrawSurface ds = MirrorPoly();
	TagOrientation surface, camera;
	vec3_t pvs;
	int mirror = -1;
	const vec3_t far = {165, 0, 0}, near = {164, 0, 0};
	Portal(far, far);
	EXPECT_FALSE(R_GetPortalOrientations(&ds, REFENTITYNUM_WORLD, &surface, &camera, pvs, &mirror));
	Portal(near, near);
	ASSERT_TRUE(R_GetPortalOrientations(&ds, REFENTITYNUM_WORLD, &surface, &camera, pvs, &mirror));
	EXPECT_EQ(mirror, 1);
	EXPECT_FLOAT_EQ(pvs[0], 164);
	// the mirror: the camera on the plane looking back through it; a point
	// reflects across x = 100
	vec3_t p = {10, 3, -4}, out;
	R_MirrorPoint(p, &surface, &camera, out);
	EXPECT_NEAR(out[0], 190, 1e-4);
	EXPECT_NEAR(out[1], 3, 1e-4);
	EXPECT_NEAR(out[2], -4, 1e-4);
	const vec3_t forward = {1, 0, 0}, left = {0, 1, 0};
	R_MirrorVector(forward, &surface, &camera, out);
	EXPECT_NEAR(out[0], -1, 1e-5);
	R_MirrorVector(left, &surface, &camera, out);
	EXPECT_NEAR(out[1], 1, 1e-5);
}

struct RotationCase {
	const char *label;
	int oldframe, frame, skinNum, time;
	float degrees;  // the camera's turn about its forward axis
};

class PortalRotation : public Portals, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(PortalRotation, CameraTurnsAboutItsForwardAxis)
{
	const RotationCase &c = GetParam();
	DrawSurface ds = MirrorPoly();
	const vec3_t origin = {100, 0, 0}, cameraAt = {500, 40, 30};
	SceneEntity &e = Portal(origin, cameraAt);
	e.e.oldframe = c.oldframe;
	e.e.frame = c.frame;
	e.e.skinNum = c.skinNum;
	tr.refdef.time = c.time;
	TagOrientation surface, camera;
	vec3_t pvs;
	int mirror = -1;
	ASSERT_TRUE(R_GetPortalOrientations(&ds, REFENTITYNUM_WORLD, &surface, &camera, pvs, &mirror));
	EXPECT_EQ(mirror, 0);
	EXPECT_FLOAT_EQ(camera.origin[0], 500);
	// the entity's axes with forward and left negated, then turned
	EXPECT_NEAR(camera.axis[0][0], -1, 1e-5);
	float a = c.degrees * float(M_PI / 180);
	// left (0, -1, 0) turned about forward (-1, 0, 0)
	vec3_t want;
	const vec3_t dir = {-1, 0, 0}, leftAxis = {0, -1, 0};
	RotatePointAroundVector(want, dir, leftAxis, c.degrees);
	EXPECT_NEAR(camera.axis[1][1], want[1], 1e-4) << a;
	EXPECT_NEAR(camera.axis[1][2], want[2], 1e-4) << a;
	// the surface frame's origin is the entity projected onto the plane
	EXPECT_NEAR(surface.origin[0], 100, 1e-4);
}

const RotationCase kRotations[] = {
	{"NoRotation", 0, 0, 0, 1000, 0},
	{"OffsetOnly", 0, 0, 25, 1000, 25},
	{"SwayAtTimeZero", 1, 0, 10, 0, 10},
	{"SwayAtOneSecond", 1, 0, 10, 1000, float(std::sin(3.0) * 4 + 10)},
	{"SpeedAtTimeZero", 1, 90, 0, 0, 0},
	{"SpeedAtOneSecond", 1, 90, 0, 1000, 90},
};

INSTANTIATE_TEST_SUITE_P(Table, PortalRotation, ::testing::ValuesIn(kRotations),
	[](const ::testing::TestParamInfo<RotationCase> &info) { return std::string(info.param.label); });

TEST_F(Portals, ViewsThroughPortalsAreRefusedWhenTheySayNo)
{
	DrawSurface ds = MirrorPoly();
	tr.viewParms.isPortal = 1;
	Set("developer", "1");
	printed.clear();
	EXPECT_FALSE(R_MirrorViewBySurface(&ds, REFENTITYNUM_WORLD));
	EXPECT_EQ(printed, "WARNING: recursive mirror/portal found\n");
	Set("developer", "0");
	tr.viewParms.isPortal = 0;
	printed.clear();
	for (const auto &[name, value] : {std::pair{"r_noportals", "1"}, {"r_fastsky", "1"}}) {
		Set(name, value);
		EXPECT_FALSE(R_MirrorViewBySurface(&ds, REFENTITYNUM_WORLD)) << name;
		Set(name, "0");
	}
	EXPECT_EQ(printed, "");
}

// Whole scenes on the null back end: how many views a frame renders, told
// by its draw surfaces (a portal view adds the scene's surfaces again).
class PortalScenes : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		UseGameFiles({{"scripts/portal.shader",
			"scene/camera\n{\n portal\n {\n  map $whiteimage\n  alphaGen portal 256\n  blendfunc blend\n }\n}\n"
			"scene/opaque\n{\n cull none\n {\n  map $whiteimage\n  rgbGen exactVertex\n }\n}\n"}});
		Start();
	}
	void TearDown() override
	{
		Set("r_fastsky", "0");
		Set("developer", "0");
		RendererTest::TearDown();
	}
	// Surfaces of one scene: portals at these distances ahead (each with a
	// camera elsewhere), a square, and the portals' entities.
	int DrawSurfaces(const std::vector<float> &portals, bool cameras = true)
	{
		exports->BeginFrame(StereoCenter);
		exports->ClearScene();
		qhandle_t portal = exports->RegisterShader("scene/camera"), opaque = exports->RegisterShader("scene/opaque");
		float side = 0;
		for (float x : portals) {
			std::vector<PolyVertex> q = scene_test::Quad(x, side - 20, side + 20, -20, 20, 0, 0, 0);
			exports->AddPolyToScene(portal, 4, q.data(), 1);
			RenderEntity e{};
			e.reType = RenderEntityPortalSurface;
			VectorSet(e.origin, x, side, 0);
			if (cameras)
				VectorSet(e.oldorigin, 0, 2000, 0);
			else
				VectorCopy(e.origin, e.oldorigin);
			e.axis[0][0] = -1;
			e.axis[1][1] = -1;
			e.axis[2][2] = 1;
			exports->AddRefEntityToScene(&e);
			side += 30;
		}
		std::vector<PolyVertex> square = scene_test::Quad(50, -5, 5, -5, 5, 255, 0, 0);
		exports->AddPolyToScene(opaque, 4, square.data(), 1);
		SceneDefinition fd = scene_test::Scene(0, 0, glConfig.vidWidth, glConfig.vidHeight);
		exports->RenderScene(&fd);
		int count = tr.refdef.numDrawSurfs;
		exports->EndFrame(nullptr, nullptr);
		return count;
	}
};

TEST_F(PortalScenes, CameraPortalsWithinTheirRangeAndOnlyTheFirst)
{
	// one view: the portal and the square
	EXPECT_EQ(DrawSurfaces({400}), 2);  // beyond the portal range of 256
	EXPECT_EQ(DrawSurfaces({200}), 4);  // within it: the portal view's two more
	EXPECT_EQ(DrawSurfaces({400}, false), 4);  // a mirror is seen at any distance
	// two portal surfaces on screen: one portal view only
	EXPECT_EQ(DrawSurfaces({200, 210}), 6);
	// the portal seen from inside the portal view warns, in developer mode
	Set("developer", "1");
	printed.clear();
	DrawSurfaces({200});
	EXPECT_NE(printed.find("WARNING: recursive mirror/portal found\n"), std::string::npos) << printed;
	// r_fastsky 2 leaves portals on, 1 switches them off
	Set("r_fastsky", "2");
	EXPECT_EQ(DrawSurfaces({200}), 4);
	Set("r_fastsky", "1");
	EXPECT_EQ(DrawSurfaces({200}), 2);
}

// ---- drawing ---------------------------------------------------------------------------

class MirrorDraw : public ModelDraw {
protected:
	void SetUp() override
	{
		ModelDraw::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		StartWith({{"scripts/mirror.shader",
					   Bytes(std::string(scene_test::kFlatShaders) +
						   "scene/mirror\n{\n portal\n {\n  map $whiteimage\n  blendfunc add\n  rgbGen const ( 0 0 0.2 )\n }\n}\n"
						   "models/mirror/green\n{\n cull none\n {\n  map $whiteimage\n  rgbGen const ( 0 1 0 )\n }\n}\n"
						   "scene/onesided\n{\n {\n  map $whiteimage\n  rgbGen exactVertex\n }\n}\n")},
			{"models/mirror/cube.md3", kvjw_tools::BuildMd3(BoxModel({"cube"}, {"models/mirror/green"}, {{{{-1, -5, -5}, {1, 5, 5}}}}))}});
	}
	void TearDown() override
	{
		Set("r_fastsky", "0");
		ModelDraw::TearDown();
	}
	void AddExtras() override
	{
		// the mirror: x = 200, y -60..60, z -45..45, facing the viewer
		exports->AddPolyToScene(exports->RegisterShader("scene/mirror"), 4, mirror.data(), 1);
		// a red square at x = 120 to the right (y -40..-20, z -10..10)
		exports->AddPolyToScene(exports->RegisterShader("scene/opaque"), 4, red.data(), 1);
		RenderEntity portal{};
		portal.reType = RenderEntityPortalSurface;
		VectorSet(portal.origin, 200, 0, 0);
		VectorCopy(portal.origin, portal.oldorigin);
		exports->AddRefEntityToScene(&portal);
		for (const RenderEntity &e : extraEntities)
			exports->AddRefEntityToScene(&e);
		for (const auto &poly : oneSided)
			exports->AddPolyToScene(exports->RegisterShader("scene/onesided"), 4, poly.data(), 1);
	}
	std::vector<RenderEntity> extraEntities;
	std::vector<std::vector<PolyVertex>> oneSided;
	std::vector<PolyVertex> mirror = scene_test::Quad(200, -60, 60, -45, 45, 0, 0, 0);
	std::vector<PolyVertex> red = scene_test::Quad(120, -40, -20, -10, 10, 255, 0, 0);
};

TEST_P(MirrorDraw, BoxAppearsInTheMirrorWhereItsReflectionProjects)
{
	// an entity the view does not draw, so only the polygons show
	RenderEntity none = Entity(0, 100);
	none.reType = RenderEntityPortalSurface;
	Render(none);
	// directly: the red square at x 120 (y -40..-20 is screen x 187..213)
	EXPECT_TRUE(Near(200, 120, 255, 0, 0)) << "direct";
	// in the mirror: reflected across x = 200 to x 280 (y and z as they are);
	// from the viewer at the origin the reflection lies behind the mirror's
	// face, so the mirror view draws it there, plus the mirror's own blue tint
	float left = (1 - -20 / 280.0f) * 160, right = (1 - -40 / 280.0f) * 160;
	int midX = int((left + right) / 2), midY = 120;
	EXPECT_TRUE(Near(midX, midY, 255, 0, 51)) << "reflection";
	EXPECT_TRUE(Near(int(std::floor(right + 1)), midY, 0, 0, 51)) << "beside the reflection";
	EXPECT_TRUE(Near(int(std::ceil(left - 2)), midY, 0, 0, 51)) << "beside the reflection";

	ExpectWindowMatches({{midX, midY}, {int(std::floor(right + 1)), midY}, {200, 120}, {20, 20}});

	// r_fastsky 1 switches the mirror view off: only the tint
	Set("r_fastsky", "1");
	Render(none);
	EXPECT_TRUE(Near(midX, midY, 0, 0, 51));
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(MirrorDraw, ThirdPersonOnlyInTheMirrorFirstPersonOnlyDirectly)
{
	qhandle_t cube = exports->RegisterModel("models/mirror/cube.md3");
	ASSERT_GT(cube, 0);
	RenderEntity third = Entity(cube, 120), first = Entity(cube, 120);
	VectorSet(third.origin, 120, -30, 20);
	third.renderfx = RenderFxThirdPerson;
	VectorSet(first.origin, 120, 30, 0);
	first.renderfx = RenderFxFirstPerson;
	extraEntities = {third, first};
	RenderEntity none = Entity(0, 100);
	none.reType = RenderEntityPortalSurface;
	Render(none);
	auto screen = [](float x, float y, float z, int *sx, int *sy) {
		*sx = int((1 - y / x) * 160);
		*sy = int((1 - z / (0.75f * x)) * 120);
	};
	int sx, sy;
	// the third-person cube: not where it stands, but in the mirror at x 280
	screen(119, -30, 20, &sx, &sy);
	EXPECT_TRUE(Near(sx, sy, 0, 0, 51)) << "third person, directly";
	screen(281, -30, 20, &sx, &sy);
	EXPECT_TRUE(Near(sx, sy, 0, 255, 51)) << "third person, in the mirror";
	// the first-person cube: where it stands, and not in the mirror
	screen(119, 30, 0, &sx, &sy);
	EXPECT_TRUE(Near(sx, sy, 0, 255, 0)) << "first person, directly";
	screen(281, 30, 0, &sx, &sy);
	EXPECT_TRUE(Near(sx, sy, 0, 0, 51)) << "first person, in the mirror";
	extraEntities.clear();
}

TEST_P(MirrorDraw, OneSidedFacesCullReversedInTheMirror)
{
	// two one-sided squares at x 120 in both windings: one faces the viewer,
	// the other the mirror
	std::vector<PolyVertex> a = scene_test::Quad(120, 20, 40, -10, 10, 255, 255, 0);
	std::vector<PolyVertex> b = a;
	std::swap(b[1], b[3]);
	for (auto &v : b)
		v.modulate[0] = 0;  // the other winding is green
	oneSided = {a, b};
	RenderEntity none = Entity(0, 100);
	none.reType = RenderEntityPortalSurface;
	Render(none);
	auto screen = [](float x, float y, float z, int *sx, int *sy) {
		*sx = int((1 - y / x) * 160);
		*sy = int((1 - z / (0.75f * x)) * 120);
	};
	int dx, dy, mx, my;
	screen(120, 30, 0, &dx, &dy);
	screen(280, 30, 0, &mx, &my);
	const byte *direct = &frame[(size_t(dy) * 320 + size_t(dx)) * 4];
	// exactly one winding faces the viewer directly
	bool yellow = direct[0] > 200 && direct[1] > 200 && direct[2] < 60;
	bool green = direct[0] < 60 && direct[1] > 200 && direct[2] < 60;
	ASSERT_TRUE(yellow != green) << int(direct[0]) << "," << int(direct[1]) << "," << int(direct[2]);
	// the mirror shows the other one, the side that faces it: the mirror
	// view's reflected frame turns windings over and its culling is reversed
	if (yellow)
		EXPECT_TRUE(Near(mx, my, 0, 255, 51)) << "the green face in the mirror";
	else
		EXPECT_TRUE(Near(mx, my, 255, 255, 51)) << "the yellow face in the mirror";
	oneSided.clear();
}

RENDERER_MESA_BACK_ENDS(MirrorDraw);

} // namespace
