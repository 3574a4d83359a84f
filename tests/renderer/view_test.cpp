// View set-up, culling and sorting, on the null GL back end: sort keys and
// their decomposition, the radix sort against std::stable_sort, the frustum
// planes and culls against planes taken from the projection itself, entity
// frames with scaled axes, the projection's entries, window rounding, and
// which entities a view adds.
#include "scene_harness.h"

#include <algorithm>
#include <random>

using namespace renderer_test;
using namespace scene_test;

namespace {

// Fixture that lets a test call the front end's view functions directly. SetUp starts the
// renderer, opens a frame and points tr.refdef at the back end's surface list. A test then picks a
// camera with Camera and Activate, or skips that when it works on sort keys alone. The state lives
// in the globals tr and backEndData, so a test has to undo what would outlive it.
class View : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		// A failed ASSERT in the base SetUp returns from that function alone, so without this
		// check Start would run on a half-built harness.
		if (HasFatalFailure())
			return;
		Start();
		exports->BeginFrame(StereoCenter);
		// R_AddDrawSurf takes no list argument. With this pointer set, the entries it writes can
		// be read back through backEndData->drawSurfs.
		tr.refdef.drawSurfs = backEndData->drawSurfs;
		tr.refdef.numDrawSurfs = 0;
		tr.refdef.rdflags = SceneNoWorldModel;
		// Start-up messages are dropped here, so printed holds just what the test itself causes.
		printed.clear();
	}
	void TearDown() override
	{
		// The fake shaders are members of the fixture and die with it, while tr is global. Their
		// slots are cleared before EndFrame and the base TearDown so that no pointer to them is
		// left behind.
		for (Shader *&s : tr.sortedShaders)
			if (s == &fake[0] || s == &fake[1])
				s = nullptr;
		exports->EndFrame(nullptr, nullptr);
		RendererTest::TearDown();
	}
	// A camera at `origin` turned by yaw, pitch and roll (degrees).
	static ViewParameters Camera(const vec3_t origin, float yaw, float pitch, float roll, float fovX, float fovY)
	{
		ViewParameters parms;
		// Fields not set below start at zero, among them isPortal and stereoFrame, which some
		// tests then fill in themselves.
		memset(&parms, 0, sizeof(parms));
		VectorCopy(origin, parms.orientation.origin);
		// AngleVectors wants pitch, yaw, roll, whereas this function's parameters start with yaw.
		vec3_t angles = {pitch, yaw, roll};
		AngleVectors(angles, parms.orientation.axis[0], parms.orientation.axis[1], parms.orientation.axis[2]);
		// AngleVectors gives right; the view's second axis is left
		VectorSubtract(vec3_origin, parms.orientation.axis[1], parms.orientation.axis[1]);
		parms.fovX = fovX;
		parms.fovY = fovY;
		parms.viewportWidth = 320;
		parms.viewportHeight = 240;
		parms.zFar = 2048;
		return parms;
	}
	// Makes `parms` the current view. The copy comes first because R_RotateForViewer takes no
	// argument and works on tr.viewParms. Afterwards tr.viewParms holds the world matrix, the
	// projection and the frustum planes, which PlanesFromProjection and the cull tests rely on.
	void Activate(const ViewParameters &parms)
	{
		tr.viewParms = parms;
		R_RotateForViewer();
		R_SetupProjection(&tr.viewParms, r_zproj->value, true);
		R_SetupProjectionZ(&tr.viewParms);
	}
	Shader fake[2] = {};
};

// ---- keys -----------------------------------------------------------------------------

TEST_F(View, KeyOfShaderFiveEntityThreeFogTwo)
{
	fake[0].sortedIndex = 5;
	fake[0].sort = SortOpaque;
	// The key stores the shader's index and not its pointer, so R_DecomposeSort can return this
	// shader only if slot 5 holds it.
	tr.sortedShaders[5] = &fake[0];
	// The entity number reaches the key through this global, already shifted into place, and not
	// as an argument of R_AddDrawSurf.
	tr.shiftedEntityNum = 3 << QSORT_ENTITYNUM_SHIFT;
	SurfaceType surface = SurfaceTypeSkip;
	R_AddDrawSurf(&surface, &fake[0], 2, 0);
	ASSERT_EQ(tr.refdef.numDrawSurfs, 1);
	// From the top: shader 5 << 17 = 0xA0000, entity 3 << 7 = 0x180, fog 2 << 2 = 8, dynamic light
	// 0 in the lowest two bits. Together they make 0xA0188.
	EXPECT_EQ(backEndData->drawSurfs[0].sort, 0xA0188u);
	EXPECT_EQ(backEndData->drawSurfs[0].surface, reinterpret_cast<int32_t *>(&surface));
	int entityNum = -1, fogNum = -1, dlight = -1;
	Shader *shader = nullptr;
	R_DecomposeSort(0xA0188u, &entityNum, &shader, &fogNum, &dlight);
	EXPECT_EQ(entityNum, 3);
	EXPECT_EQ(shader, &fake[0]);
	EXPECT_EQ(fogNum, 2);
	EXPECT_EQ(dlight, 0);
	// every field at its widest
	R_DecomposeSort(0x7fffffffu, &entityNum, &shader, &fogNum, &dlight);
	// The 31 set bits split into 14 for the shader (16383), 10 for the entity (1023), 5 for the
	// fog (31) and 2 for the light (3).
	EXPECT_EQ(entityNum, 1023);
	EXPECT_EQ(shader, tr.sortedShaders[16383]);
	EXPECT_EQ(fogNum, 31);
	EXPECT_EQ(dlight, 3);
}

TEST(ViewSort, RadixSortMatchesStableSortOnRandomKeys)
{
	std::mt19937 rng(1234);
	static DrawSurface list[MAX_DRAWSURFS], scratchList[MAX_DRAWSURFS];
	// Only the addresses of these elements matter; their values are never read.
	static int32_t order[MAX_DRAWSURFS];
	// Covers an empty list, a single entry, the counts around 256 (the number of values a byte can
	// take) and a completely full list.
	for (int count : {0, 1, 2, 255, 256, 257, 4096, MAX_DRAWSURFS}) {
		// The masks decide which bytes vary. Under 0xff there are at most 256 different keys, so
		// long lists are full of duplicates and test stability; 0x7fff0000 leaves the two low
		// bytes equal in every key.
		for (uint32_t keyMask : {0xffu, 0x7fffffffu, 0x0f0f0f0fu, 0x7fff0000u}) {
			std::vector<DrawSurface> expected(static_cast<size_t>(count));
			for (int i = 0; i < count; i++) {
				// the surface pointer records the order in which it was added
				list[i] = {uint32_t(rng()) & keyMask, &order[i]};
				expected[size_t(i)] = list[i];
			}
			// A stable sort has exactly one correct result for a given input, so key and pointer
			// can both be compared entry by entry.
			std::stable_sort(expected.begin(), expected.end(),
				[](const DrawSurface &a, const DrawSurface &b) { return a.sort < b.sort; });
			R_RadixSort(list, scratchList, count);
			// One flag per case gives a single failure message instead of one for every misplaced
			// entry.
			bool same = true;
			for (int i = 0; i < count && same; i++)
				same = list[i].sort == expected[size_t(i)].sort && list[i].surface == expected[size_t(i)].surface;
			EXPECT_TRUE(same) << count << " keys under " << std::hex << keyMask;
		}
	}
}

TEST_F(View, EqualKeysDrawInTheOrderAdded)
{
	fake[0].sortedIndex = 7;
	fake[0].sort = SortOpaque;
	fake[1].sortedIndex = 6;
	fake[1].sort = SortOpaque;
	tr.sortedShaders[7] = &fake[0];
	tr.sortedShaders[6] = &fake[1];
	tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
	SurfaceType surfaces[4] = {SurfaceTypeSkip, SurfaceTypeSkip, SurfaceTypeSkip, SurfaceTypeSkip};
	R_AddDrawSurf(&surfaces[0], &fake[0], 0, 0);
	R_AddDrawSurf(&surfaces[1], &fake[1], 0, 0);
	R_AddDrawSurf(&surfaces[2], &fake[0], 0, 0);
	R_AddDrawSurf(&surfaces[3], &fake[1], 0, 0);
	R_SortDrawSurfs(backEndData->drawSurfs, 4);
	// Shader index 6 gives the smaller key, so surfaces 1 and 3 come first, then 0 and 2 with
	// index 7. Within each pair the order of adding is kept.
	const int expected[4] = {1, 3, 0, 2};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(backEndData->drawSurfs[i].surface, reinterpret_cast<int32_t *>(&surfaces[expected[i]])) << i;
}

TEST_F(View, BadSortIsADropErrorAndAnEmptyViewIsStillQueued)
{
	Dr_strncpyz(fake[0].name, "broken", sizeof(fake[0].name));
	fake[0].sortedIndex = 9;
	// Zero is the sort value that R_SortDrawSurfs rejects; R_AddDrawSurf still accepts the
	// surface.
	fake[0].sort = 0;
	tr.sortedShaders[9] = &fake[0];
	SurfaceType surface = SurfaceTypeSkip;
	R_AddDrawSurf(&surface, &fake[0], 0, 0);
	EXPECT_EQ(CatchError([] { R_SortDrawSurfs(backEndData->drawSurfs, 1); }), "Shader 'broken'with sort == SS_BAD");

	// The offset is taken before the call because the new command begins exactly there in the
	// buffer.
	int used = backEndData->commands.used;
	R_SortDrawSurfs(backEndData->drawSurfs, 0);
	EXPECT_GT(backEndData->commands.used, used);
	const DrawSurfsCommand *cmd = reinterpret_cast<const DrawSurfsCommand *>(backEndData->commands.cmds + used);
	EXPECT_EQ(cmd->commandId, RenderCommandDrawSurfaces);
	EXPECT_EQ(cmd->numDrawSurfs, 0);
}

// ---- frustum and culls ----------------------------------------------------------------

// The side planes of the view volume taken from projection x model-view
// (each row combination w +- x, w +- y), normalised: an oracle that does
// not share the frustum code.
struct Plane {
	// A point's signed distance is normal · point - dist, positive on the inner side of the view
	// volume.
	double normal[3], dist;
};

std::vector<Plane> PlanesFromProjection(const ViewParameters &view)
{
	double m[16];
	// Matrices are stored column by column: the element at row r, column c is m[c * 4 + r]. The
	// product applies the model-view matrix first, so the planes come out in world space.
	for (int col = 0; col < 4; col++)
		for (int row = 0; row < 4; row++) {
			double sum = 0;
			for (int k = 0; k < 4; k++)
				sum += double(view.projectionMatrix[k * 4 + row]) * double(view.world.modelMatrix[col * 4 + k]);
			m[col * 4 + row] = sum;
		}
	auto row = [&](int r, int c) { return m[c * 4 + r]; };
	std::vector<Plane> planes;
	for (int axis = 0; axis < 2; axis++)
		for (int sign : {1, -1}) {
			double p[4];
			// A visible point has -w <= x <= w, that is w + x >= 0 and w - x >= 0, and the same
			// for y. Each sum is a plane equation whose normal points inward.
			for (int c = 0; c < 4; c++)
				p[c] = row(3, c) + sign * row(axis, c);
			double length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
			// Dividing by the length makes distances come out in world units, which the sphere
			// test needs to compare them with a radius. The constant changes sign because Plane
			// subtracts dist.
			planes.push_back({{p[0] / length, p[1] / length, p[2] / length}, -p[3] / length});
		}
	return planes;
}

double Distance(const Plane &plane, const float *point)
{
	return plane.normal[0] * point[0] + plane.normal[1] * point[1] + plane.normal[2] * point[2] - plane.dist;
}

TEST_F(View, FrustumPlanesMatchTheProjection)
{
	std::mt19937 rng(77);
	std::uniform_real_distribution<float> angle(-180, 180), fov(20, 140), where(-500, 500);
	for (int trial = 0; trial < 50; trial++) {
		const vec3_t origin = {where(rng), where(rng), where(rng)};
		Activate(Camera(origin, angle(rng), angle(rng) / 2, angle(rng), fov(rng), fov(rng)));
		std::vector<Plane> planes = PlanesFromProjection(tr.viewParms);
		// the four planes are the projection's four, in some order
		for (const ClipPlane &frust : tr.viewParms.frustum) {
			bool matched = false;
			for (const Plane &p : planes) {
				double dot = p.normal[0] * frust.normal[0] + p.normal[1] * frust.normal[1] + p.normal[2] * frust.normal[2];
				// The dot product allows the normals to differ by about 0.8 degrees. The distance
				// tolerance grows with the distance itself, since float error does too.
				if (dot > 0.9999 && std::fabs(p.dist - frust.dist) < 0.02 * (1 + std::fabs(p.dist)))
					matched = true;
			}
			EXPECT_TRUE(matched) << "trial " << trial;
			EXPECT_EQ(frust.type, PLANE_NON_AXIAL);
			// One bit per negative component: x is 1, y is 2, z is 4. A normal with signs (-, +,
			// -) gives 5.
			int bits = (frust.normal[0] < 0) | (frust.normal[1] < 0) << 1 | (frust.normal[2] < 0) << 2;
			EXPECT_EQ(frust.signbits, bits);
		}
	}
}

TEST_F(View, CullsAgreeWithAPointTestOnEveryCorner)
{
	std::mt19937 rng(99);
	std::uniform_real_distribution<float> where(-400, 400), size(1, 150), angle(-180, 180);
	// Counts the box results, indexed by the cull value, to show at the end that the random boxes
	// reached all three outcomes.
	int seen[3] = {};
	for (int trial = 0; trial < 2000; trial++) {
		if (trial % 100 == 0) {
			// A quarter of the range keeps the eye within 100 units of the centre, so boxes fall
			// inside, across and outside the view.
			const vec3_t origin = {where(rng) / 4, where(rng) / 4, where(rng) / 4};
			Activate(Camera(origin, angle(rng), angle(rng) / 3, 0, 90, kFovY));
		}
		std::vector<Plane> planes = PlanesFromProjection(tr.viewParms);

		// a world box: the current frame is the world's
		vec3_t bounds[2];
		for (int i = 0; i < 3; i++) {
			bounds[0][i] = where(rng);
			bounds[1][i] = bounds[0][i] + size(rng);
		}
		// A box is out when one plane has all eight corners behind it, and in when every plane has
		// all eight in front. A box that misses the volume without lying wholly behind a single
		// plane is therefore expected to be CullClip.
		bool allInside = true, outsideOne = false;
		for (const Plane &p : planes) {
			int in = 0;
			for (int c = 0; c < 8; c++) {
				// The three bits of c choose minimum or maximum per axis: c = 5 takes maximum x,
				// minimum y and maximum z.
				const float corner[3] = {bounds[c & 1][0], bounds[(c >> 1) & 1][1], bounds[(c >> 2) & 1][2]};
				in += Distance(p, corner) > 0;
			}
			outsideOne = outsideOne || in == 0;
			allInside = allInside && in == 8;
		}
		int expected = outsideOne ? CullOut : allInside ? CullIn : CullClip;
		EXPECT_EQ(R_CullLocalBox(bounds), expected) << "box, trial " << trial;
		seen[expected]++;

		const vec3_t centre = {where(rng), where(rng), where(rng)};
		float radius = size(rng);
		// With radius 10, a distance of -12 from any plane puts the sphere out, 5 makes it clip,
		// and it is in only if it is more than 10 inside all four.
		bool sphereOut = false, sphereIn = true;
		for (const Plane &p : planes) {
			double d = Distance(p, centre);
			sphereOut = sphereOut || d < -radius;
			sphereIn = sphereIn && d > radius;
		}
		int sphere = sphereOut ? CullOut : sphereIn ? CullIn : CullClip;
		EXPECT_EQ(R_CullPointAndRadius(centre, radius), sphere) << "sphere, trial " << trial;
	}
	EXPECT_GT(seen[CullIn], 0);
	EXPECT_GT(seen[CullClip], 0);
	EXPECT_GT(seen[CullOut], 0);
}

TEST_F(View, LocalCullsTurnThroughTheEntityFrame)
{
	const vec3_t eye = {0, 0, 0};
	Activate(Camera(eye, 0, 0, 0, 90, kFovY));
	SceneEntity ent;
	memset(&ent, 0, sizeof(ent));
	ent.e.reType = RenderEntityModel;
	// an entity 200 ahead, turned a quarter to the left
	ent.e.origin[0] = 200;
	ent.e.axis[0][1] = 1;
	ent.e.axis[1][0] = -1;
	ent.e.axis[2][2] = 1;
	// The result goes into tr.orientation because the local culls and the local-to-world functions
	// take no frame argument and read that one.
	R_RotateForEntity(&ent, &tr.viewParms, &tr.orientation);
	const vec3_t ahead[2] = {{-5, -5, -5}, {5, 5, 5}};
	EXPECT_EQ(R_CullLocalBox(ahead), CullIn);
	// 400 along its own forward axis is 400 to the view's left: outside
	const vec3_t aside[2] = {{395, -5, -5}, {405, 5, 5}};
	EXPECT_EQ(R_CullLocalBox(aside), CullOut);
	const vec3_t point = {400, 0, 0};
	// Local (400, 0, 0) is the world point (200, 400, 0): the origin plus 400 along the entity's
	// first axis. At 200 ahead, a 90 degree view reaches only 200 to the side.
	EXPECT_EQ(R_CullLocalPointAndRadius(point, 10), CullOut);
	vec3_t world;
	R_LocalPointToWorld(point, world);
	EXPECT_FLOAT_EQ(world[0], 200);
	EXPECT_FLOAT_EQ(world[1], 400);
	const vec3_t normal = {0, 1, 0};
	// A direction is turned but not moved: local (0, 1, 0) becomes the entity's second axis, (-1,
	// 0, 0), without the origin added.
	R_LocalNormalToWorld(normal, world);
	EXPECT_FLOAT_EQ(world[0], -1);
	EXPECT_FLOAT_EQ(world[1], 0);

	// With culling off, the answer is CullClip even for the box that was fully inside, so callers
	// can't skip any later clipping.
	Set("r_nocull", "1");
	EXPECT_EQ(R_CullLocalBox(ahead), CullClip);
	EXPECT_EQ(R_CullLocalBox(aside), CullClip);
	EXPECT_EQ(R_CullPointAndRadius(point, 1), CullClip);
	EXPECT_EQ(R_CullLocalPointAndRadius(point, 1), CullClip);
	Set("r_nocull", "0");
}

// ---- frames, projection and windows ------------------------------------------------------

TEST_F(View, ScaledAxesBringTheEyeNearer)
{
	const vec3_t eye = {10, 20, 30};
	Activate(Camera(eye, 0, 0, 0, 90, 90));
	SceneEntity ent;
	memset(&ent, 0, sizeof(ent));
	ent.e.reType = RenderEntityModel;
	VectorSet(ent.e.origin, 110, -20, 0);
	VectorSet(ent.e.axis[0], 2, 0, 0);
	VectorSet(ent.e.axis[1], 0, 2, 0);
	VectorSet(ent.e.axis[2], 0, 0, 2);
	// The eye's offset dotted with the axis (2, 0, 0) is -200. With the flag at 0 that stands as
	// it is; with the flag at 1 it is divided by the axis length 2, giving -100.
	const struct {
		int flag;
		float scale;
	} cases[] = {{0, 2}, {1, 1}};
	for (const auto &c : cases) {
		ent.e.nonNormalizedAxes = c.flag;
		Orientation o;
		R_RotateForEntity(&ent, &tr.viewParms, &o);
		// the eye is (-100, 40, 30) from the entity, 2 per axis unit
		EXPECT_FLOAT_EQ(o.viewOrigin[0], -100 * c.scale) << c.flag;
		EXPECT_FLOAT_EQ(o.viewOrigin[1], 40 * c.scale) << c.flag;
		EXPECT_FLOAT_EQ(o.viewOrigin[2], 30 * c.scale) << c.flag;
	}
	// a zero axis gives a zero length, not a division by zero
	VectorClear(ent.e.axis[0]);
	ent.e.nonNormalizedAxes = 1;
	Orientation o;
	R_RotateForEntity(&ent, &tr.viewParms, &o);
	EXPECT_EQ(o.viewOrigin[0], 0);

	// the entity matrix puts a local point where its axes say
	VectorSet(ent.e.axis[0], 2, 0, 0);
	R_RotateForEntity(&ent, &tr.viewParms, &o);
	const vec3_t local = {1, 1, 1};
	vec4_t eyeLocal, clipLocal, eyeWorld, clipWorld;
	R_TransformModelToClip(local, o.modelMatrix, tr.viewParms.projectionMatrix, eyeLocal, clipLocal);
	// Local (1, 1, 1) through axes of length 2 from origin (110, -20, 0) is (112, -18, 2). The
	// flag is still 1 here, so this also shows that the entity matrix keeps the scale.
	const vec3_t worldPoint = {112, -18, 2};
	R_TransformModelToClip(worldPoint, tr.viewParms.world.modelMatrix, tr.viewParms.projectionMatrix, eyeWorld, clipWorld);
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR(eyeLocal[i], eyeWorld[i], 1e-3) << i;
	// in GL's eye space the point ahead is down -z
	EXPECT_NEAR(eyeWorld[2], -(112 - 10), 1e-3);

	// a sprite's frame is the view's world frame
	ent.e.reType = RenderEntitySprite;
	R_RotateForEntity(&ent, &tr.viewParms, &o);
	EXPECT_EQ(memcmp(&o, &tr.viewParms.world, sizeof(o)), 0);
}

TEST_F(View, ProjectionEntriesWithStereoSeparation)
{
	const vec3_t eye = {0, 0, 0};
	const struct {
		int stereoFrame;
		const char *separation;
		float sep;  // 64 / separation, signed by eye
	} cases[] = {
		{StereoCenter, "64", 0}, {StereoLeft, "64", 1}, {StereoRight, "64", -1}, {StereoLeft, "0", 0}, {StereoRight, "32", -2},
	};
	for (const auto &c : cases) {
		Set("r_stereoSeparation", c.separation);
		// This test works on its own ViewParameters and leaves tr.viewParms alone.
		ViewParameters parms = Camera(eye, 0, 0, 0, 90, 90);
		parms.stereoFrame = c.stereoFrame;
		parms.zFar = 1004;
		R_SetupProjection(&parms, 64, true);
		R_SetupProjectionZ(&parms);
		const float *m = parms.projectionMatrix;
		// width = 2 * 64 * tan(45 degrees) = 128
		EXPECT_NEAR(m[0], 1, 1e-6);
		EXPECT_NEAR(m[5], 1, 1e-6);
		// For the right eye at separation 32, sep is -2: entry 8 is -4 / 128 = -0.03125 and entry
		// 12 is -2. A separation of 0 has to give no shift instead of a division by zero.
		EXPECT_NEAR(m[8], 2 * c.sep / 128, 1e-6) << c.stereoFrame;
		EXPECT_NEAR(m[12], 2 * 64 * c.sep / 128, 1e-5) << c.stereoFrame;
		EXPECT_EQ(m[11], -1);
		EXPECT_EQ(m[15], 0);
		// r_znear 4, far 1004
		EXPECT_NEAR(m[10], -1008.0f / 1000.0f, 1e-6);
		EXPECT_NEAR(m[14], -2 * 1004 * 4 / 1000.0f, 1e-5);
		// the frustum's apex moves with the eye
		vec3_t apexSide = {0, c.sep, 0};
		// A plane passes through a point when normal · point equals dist. The camera is unturned,
		// so its left is +y and the eye's shift is (0, sep, 0).
		EXPECT_NEAR(DotProduct(parms.frustum[0].normal, apexSide), parms.frustum[0].dist, 1e-4) << c.stereoFrame;
		EXPECT_NEAR(DotProduct(parms.frustum[2].normal, apexSide), parms.frustum[2].dist, 1e-4) << c.stereoFrame;
	}
	Set("r_stereoSeparation", "64");
}

TEST_F(View, WindowCoordinatesRoundToWholePixels)
{
	ViewParameters view;
	memset(&view, 0, sizeof(view));
	// The result is 0.5 * (1 + x / w) * width + 0.5, cut to a whole number: for x = -0.006 and
	// width 200 it is 99.4 + 0.5 = 99.9, hence 99.
	const struct {
		float clipX, clipW;
		int width;
		float window;
	} cases[] = {
		{0, 1, 199, 100},       // 99.5
		{-0.006f, 1, 200, 99},  // 99.4
		{0, 2, 200, 100},
		{1, 1, 320, 320},
		{-1, 1, 320, 0},
		{-3, 1, 100, -99},      // -99.5 truncates toward zero
	};
	for (const auto &c : cases) {
		view.viewportWidth = view.viewportHeight = c.width;
		// The same value serves for x and y in a square viewport, so one expected number checks
		// both axes.
		const vec4_t clip = {c.clipX, c.clipX, 0, c.clipW};
		vec4_t normalized, window;
		R_TransformClipToWindow(clip, &view, normalized, window);
		EXPECT_EQ(window[0], c.window) << c.clipX << " of " << c.width;
		EXPECT_EQ(window[1], c.window) << c.clipX << " of " << c.width;
		EXPECT_FLOAT_EQ(window[2], 0.5f);
	}
	// a point at the eye (w = 0) stays at infinity, with no undefined conversion
	const vec4_t atEye = {1, -1, 0, 0};
	vec4_t normalized, window;
	R_TransformClipToWindow(atEye, &view, normalized, window);
	// Here x / w is infinite, and converting infinity to an integer is undefined in C++, so the
	// rounding has to be passed over.
	EXPECT_TRUE(std::isinf(window[0]));
	EXPECT_TRUE(std::isinf(window[1]));
}

TEST(ViewMatrix, MultiplyIsRowTimesColumnOfTheStoredOrder)
{
	float a[16], b[16], out[16];
	for (int i = 0; i < 16; i++) {
		// Whole numbers and halves this small multiply and add exactly in float, so the results
		// can be compared with EXPECT_EQ. Neither matrix is symmetric, so a swapped index would
		// show.
		a[i] = float(i + 1);
		b[i] = float(16 - i) * 0.5f;
	}
	myGlMultMatrix(a, b, out);
	for (int i = 0; i < 4; i++)
		for (int j = 0; j < 4; j++) {
			float sum = 0;
			for (int k = 0; k < 4; k++)
				sum += a[i * 4 + k] * b[k * 4 + j];
			EXPECT_EQ(out[i * 4 + j], sum);
		}
	// the flip turns x forward into GL's -z
	const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	myGlMultMatrix(identity, s_flipMatrix, out);
	// Multiplying by the identity leaves the flip matrix itself. Its columns send x to -z, y to -x
	// and z to y.
	EXPECT_EQ(out[2], -1);
	EXPECT_EQ(out[4], -1);
	EXPECT_EQ(out[9], 1);
}

// ---- which entities a view adds -----------------------------------------------------------

TEST_F(View, FirstAndThirdPersonRules)
{
	const vec3_t eye = {0, 0, 0};
	const struct {
		const char *name;
		int32_t type, renderfx, portal;
		int added;
	} cases[] = {
		{"sprite", RenderEntitySprite, 0, 0, 1},
		{"third-person sprite, main view", RenderEntitySprite, RenderFxThirdPerson, 0, 0},
		{"third-person sprite, mirror", RenderEntitySprite, RenderFxThirdPerson, 1, 1},
		{"first-person sprite, mirror", RenderEntitySprite, RenderFxFirstPerson, 1, 0},
		{"first-person model, main view", RenderEntityModel, RenderFxFirstPerson, 0, 1},
		{"first-person model, mirror", RenderEntityModel, RenderFxFirstPerson, 1, 0},
		{"third-person bad model, main view", RenderEntityModel, RenderFxThirdPerson, 0, 0},
		{"third-person bad model, mirror", RenderEntityModel, RenderFxThirdPerson, 1, 1},
		{"beam", RenderEntityBeam, 0, 0, 1},
		{"rail core", RenderEntityRailCore, 0, 0, 1},
		{"rail rings", RenderEntityRailRings, 0, 0, 1},
		{"lightning", RenderEntityLightning, 0, 0, 1},
		{"portal surface", RenderEntityPortalSurface, 0, 0, 0},
	};
	for (const auto &c : cases) {
		Activate(Camera(eye, 0, 0, 0, 90, 90));
		// Set after Activate, which overwrites the whole of tr.viewParms.
		tr.viewParms.isPortal = c.portal;
		SceneEntity ent;
		memset(&ent, 0, sizeof(ent));
		ent.e.reType = c.type;
		ent.e.renderfx = c.renderfx;
		ent.e.origin[0] = 100;
		// Starts at 1 so that the check below can see it being cleared, even for entities that add
		// nothing.
		ent.needDlights = 1;
		tr.refdef.entities = &ent;
		tr.refdef.numEntities = 1;
		// Starting again from zero puts each case's surface into slot 0, where its key is read
		// below.
		tr.refdef.numDrawSurfs = 0;
		R_AddEntitySurfaces();
		EXPECT_EQ(tr.refdef.numDrawSurfs, c.added) << c.name;
		EXPECT_EQ(ent.needDlights, 0) << c.name;  // cleared before any rule
		if (c.added) {
			// The entity's ten bits hold its index in tr.refdef.entities, which is 0 for a list of
			// one.
			EXPECT_EQ((backEndData->drawSurfs[0].sort >> QSORT_ENTITYNUM_SHIFT) & 1023, 0u) << c.name;
		}
	}
	// The entity list points at a local that is gone after the loop, so the count is zeroed before
	// TearDown ends the frame.
	tr.refdef.numEntities = 0;
}

TEST_F(View, ModelKindsAndBadModelKind)
{
	Model *mod = R_AllocModel();
	ASSERT_NE(mod, nullptr);
	SceneEntity ent;
	memset(&ent, 0, sizeof(ent));
	ent.e.reType = RenderEntityModel;
	ent.e.hModel = mod->index;
	tr.refdef.entities = &ent;
	tr.refdef.numEntities = 1;
	const vec3_t eye = {0, 0, 0};
	Activate(Camera(eye, 0, 0, 0, 90, 90));
	// the model formats have their own tests
	mod->type = ModelKind(5);
	EXPECT_EQ(CatchError([] { R_AddEntitySurfaces(); }), "R_AddEntitySurfaces: Bad modeltype");
	// The same bad entity is still listed, but with entity drawing off it is never looked at, so
	// this call must return without the error.
	Set("r_drawentities", "0");
	R_AddEntitySurfaces();
	Set("r_drawentities", "1");
	tr.refdef.numEntities = 0;
}

} // namespace
