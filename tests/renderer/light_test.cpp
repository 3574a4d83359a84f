// Entity and point lighting against a map from the map builder: the grid
// sample at a grid point, between points, beyond the grid and beside a wall
// cell, checked against this test's own trilinear sum of the loaded grid;
// coordinates that are not finite; entity lighting with and without a
// world, dynamic lights, packing; dynamic lights of brush models.
#include "scene_harness.h"

#include <limits>

using namespace renderer_test;
using namespace scene_test;

namespace {

struct Sample {
	double ambient[3], directed[3], dir[3];
};

// The grid sample computed apart from the renderer: doubles, and the
// direction from the two angles with the library's sine and cosine.
Sample GridSample(const WorldData &w, const double point[3], double ambientScale, double directedScale)
{
	int pos[3];
	double frac[3];
	for (int i = 0; i < 3; i++) {
		double v = (point[i] - double(w.lightGridOrigin[i])) * double(w.lightGridInverseSize[i]);
		double cell = std::floor(v);
		frac[i] = v - cell;
		pos[i] = cell < 0 ? 0 : cell > w.lightGridBounds[i] - 1 ? w.lightGridBounds[i] - 1 : int(cell);
	}
	Sample s = {};
	double total = 0;
	for (int c = 0; c < 8; c++) {
		double factor = 1;
		int at[3];
		bool inside = true;
		for (int j = 0; j < 3; j++) {
			bool up = (c >> j) & 1;
			at[j] = pos[j] + up;
			if (at[j] > w.lightGridBounds[j] - 1)
				inside = false;
			factor *= up ? frac[j] : 1 - frac[j];
		}
		if (!inside)
			continue;
		const byte *p = w.lightGridData + 8 * (at[0] + at[1] * w.lightGridBounds[0] + at[2] * w.lightGridBounds[0] * w.lightGridBounds[1]);
		if (p[0] + p[1] + p[2] == 0)
			continue;
		total += factor;
		// the renderer's sine table of 1024 entries turns once over 1023
		// (the float sine: the cross build's double one does not run in the
		// PowerPC emulator)
		auto sine = [](int index) { return double(sinf(float(double(index & 1023) * 2 * M_PI / 1023))); };
		int lat = p[7] * 4, lng = p[6] * 4;
		const double normal[3] = {sine(lat + 256) * sine(lng), sine(lat) * sine(lng), sine(lng + 256)};
		for (int k = 0; k < 3; k++) {
			s.ambient[k] += factor * p[k];
			s.directed[k] += factor * p[3 + k];
			s.dir[k] += factor * normal[k];
		}
	}
	double scale = total > 0 && total < 0.99 ? 1 / total : 1;
	double length = std::sqrt(s.dir[0] * s.dir[0] + s.dir[1] * s.dir[1] + s.dir[2] * s.dir[2]);
	for (int k = 0; k < 3; k++) {
		s.ambient[k] *= scale * ambientScale;
		s.directed[k] *= scale * directedScale;
		s.dir[k] = length > 0 ? s.dir[k] / length : 0;
	}
	return s;
}

class Lighting : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		if (HasFatalFailure())
			return;
		Start();
	}
	void TearDown() override
	{
		ForgetMap();
		RendererTest::TearDown();
	}
	// The fog room with every grid point lit differently, one (1, 1, 0) dark
	// as inside a wall. The grid's size is the loader's, from the world's
	// bounds: a first load finds it.
	void LoadLitRoom(bool withGrid = true)
	{
		kvjw_tools::MapDesc m = FogRoomMap();
		m.lightGrid = withGrid;
		ASSERT_EQ(LoadMap(kvjw_tools::BuildMap(m)), "");
		if (!withGrid)
			return;
		const int bx = s_worldData.lightGridBounds[0], by = s_worldData.lightGridBounds[1], bz = s_worldData.lightGridBounds[2];
		ASSERT_GE(bx, 3);
		ASSERT_GE(by, 3);
		ASSERT_GE(bz, 2);
		exports->Shutdown(true);
		ForgetMap();
		Hunk_Clear();
		Start();
		for (int i = 0; i < bx * by * bz; i++) {
			bool wall = i == 1 + 1 * bx;
			const uint8_t point[8] = {uint8_t(wall ? 0 : 5 + i % 40), uint8_t(wall ? 0 : 3 + (i * 7) % 50),
				uint8_t(wall ? 0 : 9 + (i * 3) % 45), uint8_t(20 + i % 30), uint8_t(10 + (i * 11) % 40),
				uint8_t(30 + i % 17), uint8_t((i * 37) % 256), uint8_t((i * 91) % 256)};
			m.lightGridPoints.insert(m.lightGridPoints.end(), point, point + 8);
		}
		ASSERT_EQ(LoadMap(kvjw_tools::BuildMap(m)), "");
		ASSERT_NE(s_worldData.lightGridData, nullptr);
		ASSERT_EQ(s_worldData.lightGridBounds[0], bx);
		const byte *wallPoint = s_worldData.lightGridData + 8 * (1 + 1 * bx);
		ASSERT_EQ(wallPoint[0] + wallPoint[1] + wallPoint[2], 0);
	}
	static int Bound(int axis) { return s_worldData.lightGridBounds[axis]; }
	// A point given in grid cells from the grid's origin.
	static void GridPoint(double cx, double cy, double cz, double out[3])
	{
		const double cells[3] = {cx, cy, cz};
		for (int i = 0; i < 3; i++)
			out[i] = double(s_worldData.lightGridOrigin[i]) + cells[i] * double(s_worldData.lightGridSize[i]);
	}
	static void ExpectSample(const Sample &want, const vec3_t ambient, const vec3_t directed, const vec3_t dir,
		const std::string &name)
	{
		for (int k = 0; k < 3; k++) {
			EXPECT_NEAR(ambient[k], want.ambient[k], 1e-3) << name << " ambient " << k;
			EXPECT_NEAR(directed[k], want.directed[k], 1e-3) << name << " directed " << k;
			EXPECT_NEAR(dir[k], want.dir[k], 1e-4) << name << " direction " << k;
		}
	}
};

TEST_F(Lighting, PointSamplesFollowTheGrid)
{
	LoadLitRoom();
	const struct {
		const char *name;
		double cells[3];
	} cases[] = {
		{"on a grid point", {2, 3, 1}},
		{"on the grid's origin", {0, 0, 0}},
		{"between points", {1.25, 2.5, 0.75}},
		{"between points, low corner", {3.9, 0.1, 1.5}},
		{"beyond the far corner", {-1, 2.3, -1}},  // set below
		{"beyond the far corner on every axis", {-2, -2, -2}},
		{"before the origin", {-0.5, 1.5, -1.25}},
		{"beside the wall cell", {0.5, 0.5, 0.3}},
		{"on the wall cell", {1, 1, 0}},
	};
	for (auto c : cases) {
		// beyond the last point (Bound - 1) by that much
		for (int i = 0; i < 3; i++)
			if (c.cells[i] < 0 && strstr(c.name, "beyond"))
				c.cells[i] = Bound(i) - 1 - c.cells[i] + (i == 2 ? 0.2 : 0.5);
		double point[3];
		GridPoint(c.cells[0], c.cells[1], c.cells[2], point);
		vec3_t p = {float(point[0]), float(point[1]), float(point[2])};
		vec3_t ambient, directed, dir;
		ASSERT_EQ(R_LightForPoint(p, ambient, directed, dir), 1) << c.name;
		const double asFloat[3] = {p[0], p[1], p[2]};
		ExpectSample(GridSample(s_worldData, asFloat, r_ambientScale->value, r_directedScale->value), ambient, directed,
			dir, c.name);
	}
	// a grid point alone: its own bytes, scaled
	double point[3];
	GridPoint(2, 3, 1, point);
	vec3_t p = {float(point[0]), float(point[1]), float(point[2])};
	vec3_t ambient, directed, dir;
	R_LightForPoint(p, ambient, directed, dir);
	const byte *own = s_worldData.lightGridData + 8 * (2 + 3 * Bound(0) + 1 * Bound(0) * Bound(1));
	EXPECT_FLOAT_EQ(ambient[0], own[0] * r_ambientScale->value);
	EXPECT_FLOAT_EQ(directed[2], own[5] * r_directedScale->value);
}

TEST_F(Lighting, CoordinatesThatAreNotFiniteTakeABorderCell)
{
	LoadLitRoom();
	const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
	const struct {
		const char *name;
		float x;
		double sameAsCellX;
	} cases[] = {
		{"NaN", nan, 0},
		{"minus infinity", -inf, 0},
		{"infinity", inf, -1},
		{"huge", 1e30f, -1},
		{"huge below", -1e30f, 0},
		{"past the int range", 3e9f, -1},
	};
	for (auto c : cases) {
		if (c.sameAsCellX < 0)
			c.sameAsCellX = Bound(0) - 1;  // the last point
		double point[3];
		GridPoint(0, 2, 1, point);
		vec3_t p = {c.x, float(point[1]), float(point[2])};
		vec3_t ambient, directed, dir;
		ASSERT_EQ(R_LightForPoint(p, ambient, directed, dir), 1) << c.name;
		GridPoint(c.sameAsCellX, 2, 1, point);
		ExpectSample(GridSample(s_worldData, point, r_ambientScale->value, r_directedScale->value), ambient, directed,
			dir, c.name);
	}
	// all three at once
	vec3_t p = {nan, inf, -inf};
	vec3_t ambient, directed, dir;
	ASSERT_EQ(R_LightForPoint(p, ambient, directed, dir), 1);
	double point[3];
	GridPoint(0, Bound(1) - 1, 0, point);
	ExpectSample(GridSample(s_worldData, point, r_ambientScale->value, r_directedScale->value), ambient, directed, dir,
		"NaN, infinity, minus infinity");
}

TEST_F(Lighting, NoGridOrNoWorldAnswersZero)
{
	vec3_t p = {1, 2, 3}, ambient = {7, 7, 7}, directed, dir;
	EXPECT_EQ(R_LightForPoint(p, ambient, directed, dir), 0);  // no world at all
	EXPECT_EQ(ambient[0], 7);
	LoadLitRoom(false);
	ASSERT_EQ(s_worldData.lightGridData, nullptr);
	EXPECT_EQ(R_LightForPoint(p, ambient, directed, dir), 0);
	// entities then get the fixed level
	SceneEntity ent;
	memset(&ent, 0, sizeof(ent));
	AxisClear(ent.e.axis);
	SceneState refdef;
	memset(&refdef, 0, sizeof(refdef));
	R_SetupEntityLighting(&refdef, &ent);
	EXPECT_FLOAT_EQ(ent.ambientLight[0], (150 + 32) * tr.identityLight);
	EXPECT_FLOAT_EQ(ent.directedLight[1], 150 * tr.identityLight);
	for (int k = 0; k < 3; k++)
		EXPECT_NEAR(ent.lightDir[k], tr.sunDirection[k], 1e-6) << k;
}

TEST_F(Lighting, EntitiesAreLitOncePerSceneFromTheGrid)
{
	LoadLitRoom();
	double point[3];
	GridPoint(1.5, 2.25, 0.5, point);
	SceneEntity ent;
	memset(&ent, 0, sizeof(ent));
	// lit at its lighting origin; its axes turned a quarter about z
	ent.e.renderfx = RenderFxLightingOrigin;
	VectorSet(ent.e.lightingOrigin, float(point[0]), float(point[1]), float(point[2]));
	VectorSet(ent.e.origin, 9999, 9999, 9999);
	VectorSet(ent.e.axis[0], 0, 1, 0);
	VectorSet(ent.e.axis[1], -1, 0, 0);
	VectorSet(ent.e.axis[2], 0, 0, 1);
	SceneState refdef;
	memset(&refdef, 0, sizeof(refdef));
	R_SetupEntityLighting(&refdef, &ent);

	const double at[3] = {ent.e.lightingOrigin[0], ent.e.lightingOrigin[1], ent.e.lightingOrigin[2]};
	Sample want = GridSample(s_worldData, at, r_ambientScale->value, r_directedScale->value);
	for (int k = 0; k < 3; k++) {
		double ambient = std::min(want.ambient[k] + 32 * tr.identityLight, double(tr.identityLightByte));
		EXPECT_NEAR(ent.ambientLight[k], ambient, 1e-3) << k;
		EXPECT_NEAR(ent.directedLight[k], want.directed[k], 1e-3) << k;
		EXPECT_EQ(ent.ambientLightRGBA[k], byte(std::lrint(ent.ambientLight[k]))) << k;
	}
	EXPECT_EQ(ent.ambientLightRGBA[3], 255);
	// the world direction in the entity's own axes
	EXPECT_NEAR(ent.lightDir[0], want.dir[1], 1e-4);
	EXPECT_NEAR(ent.lightDir[1], -want.dir[0], 1e-4);
	EXPECT_NEAR(ent.lightDir[2], want.dir[2], 1e-4);
	EXPECT_EQ(ent.lightingCalculated, 1);

	// a second request in the same scene keeps the result
	ent.ambientLight[0] = -5;
	R_SetupEntityLighting(&refdef, &ent);
	EXPECT_EQ(ent.ambientLight[0], -5);

	// the scene sees it again once the entity is added anew
	RenderEntity copy = ent.e;
	exports->BeginFrame(StereoCenter);
	copy.reType = RenderEntityModel;
	exports->AddRefEntityToScene(&copy);
	EXPECT_EQ(backEndData->entities[0].lightingCalculated, 0);
	exports->EndFrame(nullptr, nullptr);
}

TEST_F(Lighting, WithoutAWorldModelAndWithDynamicLights)
{
	SceneState refdef;
	memset(&refdef, 0, sizeof(refdef));
	refdef.rdflags = SceneNoWorldModel;
	DynamicLight lights[2] = {};
	// radius 100 at distance 8 counts as distance 16: 16 x 10000 / 256
	VectorSet(lights[0].origin, 8, 0, 0);
	VectorSet(lights[0].color, 1, 0.5f, 0);
	lights[0].radius = 100;
	// radius 10 at distance 40: 16 x 100 / 1600
	VectorSet(lights[1].origin, 0, 40, 0);
	VectorSet(lights[1].color, 0, 0, 1);
	lights[1].radius = 10;
	refdef.dlights = lights;
	refdef.numDlights = 2;
	VectorSet(tr.sunDirection, 0, 0, 1);

	SceneEntity ent;
	memset(&ent, 0, sizeof(ent));
	AxisClear(ent.e.axis);
	R_SetupEntityLighting(&refdef, &ent);
	float level = 150 * tr.identityLight;
	EXPECT_FLOAT_EQ(ent.ambientLight[0], std::min(level + 32 * tr.identityLight, float(tr.identityLightByte)));
	EXPECT_FLOAT_EQ(ent.directedLight[0], level + 625);
	EXPECT_FLOAT_EQ(ent.directedLight[1], level + 312.5f);
	EXPECT_FLOAT_EQ(ent.directedLight[2], level + 1);
	// sun (0, 0, 1) x |directed| plus 625 toward x plus 1 toward y
	vec3_t directed = {ent.directedLight[0] - 625, ent.directedLight[1] - 312.5f, ent.directedLight[2] - 1};
	vec3_t toward = {625, 1, VectorLength(directed)};
	VectorNormalize(toward);
	for (int k = 0; k < 3; k++)
		EXPECT_NEAR(ent.lightDir[k], toward[k], 1e-5) << k;

	// the debug report of a first-person entity
	Set("r_debuglight", "1");
	ent.lightingCalculated = 0;
	ent.e.renderfx = RenderFxFirstPerson;
	printed.clear();
	R_SetupEntityLighting(&refdef, &ent);
	char text[64];
	snprintf(text, sizeof(text), "amb:%i  dir:%i\n", int(ent.ambientLight[0]), int(ent.directedLight[0]));
	EXPECT_EQ(printed, text);
	Set("r_debuglight", "0");
}

TEST_F(Lighting, AmbientIsClampedBeforePacking)
{
	SceneState refdef;
	memset(&refdef, 0, sizeof(refdef));
	refdef.rdflags = SceneNoWorldModel;
	tr.identityLight = 2;  // 364 before the clamp
	tr.identityLightByte = 200;
	SceneEntity ent;
	memset(&ent, 0, sizeof(ent));
	AxisClear(ent.e.axis);
	R_SetupEntityLighting(&refdef, &ent);
	EXPECT_EQ(ent.ambientLight[0], 200);
	EXPECT_EQ(ent.ambientLightRGBA[0], 200);
	EXPECT_EQ(ent.ambientLightRGBA[3], 255);
}

TEST_F(Lighting, TransformedLightsAndBrushModelBits)
{
	DynamicLight lights[3] = {};
	VectorSet(lights[0].origin, 100, 0, 0);
	lights[0].radius = 5;
	VectorSet(lights[1].origin, 0, 100, 0);
	lights[1].radius = 5;
	VectorSet(lights[2].origin, 104, 205, 5);
	lights[2].radius = 5;
	tr.refdef.dlights = lights;
	tr.refdef.numDlights = 3;
	// the brush model's frame: at (100, 200, 0), turned a quarter about z
	memset(&tr.orientation, 0, sizeof(tr.orientation));
	VectorSet(tr.orientation.origin, 100, 200, 0);
	VectorSet(tr.orientation.axis[0], 0, 1, 0);
	VectorSet(tr.orientation.axis[1], -1, 0, 0);
	VectorSet(tr.orientation.axis[2], 0, 0, 1);

	FaceSurface face = {};
	face.surfaceType = SurfaceTypeFace;
	SurfaceGrid grid = {};
	grid.surfaceType = SurfaceTypeGrid;
	TriangleSurface triangles = {};
	triangles.surfaceType = SurfaceTypeTriangles;
	FlareSurface flare = {};
	flare.surfaceType = SurfaceTypeFlare;
	WorldSurface surfaces[4] = {};
	surfaces[0].data = &face.surfaceType;
	surfaces[1].data = &grid.surfaceType;
	surfaces[2].data = &triangles.surfaceType;
	surfaces[3].data = &flare.surfaceType;
	BrushModel bmodel = {};
	VectorSet(bmodel.bounds[0], 0, 0, 0);
	VectorSet(bmodel.bounds[1], 10, 10, 10);
	bmodel.firstSurface = surfaces;
	bmodel.numSurfaces = 4;
	SceneEntity ent;
	memset(&ent, 0, sizeof(ent));
	tr.currentEntity = &ent;

	R_DlightBmodel(&bmodel);
	// light 2 is (4, 5, 5) off the origin: (5, -4, 5) in the model's axes,
	// 4 from its bounds: it alone reaches
	EXPECT_FLOAT_EQ(lights[2].transformed[0], 5);
	EXPECT_FLOAT_EQ(lights[2].transformed[1], -4);
	EXPECT_FLOAT_EQ(lights[2].transformed[2], 5);
	EXPECT_EQ(face.dlightBits, 4);
	EXPECT_EQ(grid.dlightBits, 4);
	EXPECT_EQ(triangles.dlightBits, 4);
	EXPECT_EQ(flare.surfaceType, SurfaceTypeFlare);
	EXPECT_EQ(ent.needDlights, 1);

	// 6 from the bounds it does not
	lights[2].origin[0] = 106;
	R_DlightBmodel(&bmodel);
	EXPECT_EQ(face.dlightBits, 0);
	EXPECT_EQ(triangles.dlightBits, 0);
	EXPECT_EQ(ent.needDlights, 0);
	tr.refdef.numDlights = 0;
	tr.refdef.dlights = nullptr;
}

} // namespace
