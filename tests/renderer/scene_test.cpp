// Scene building through the export record, on the null GL back end: the
// module records' layouts, the entity, polygon and light calls with their
// limits and faults, several scenes a frame, and the frame's full
// draw-surface list.
#include "scene_harness.h"

#include <climits>

using namespace renderer_test;
using namespace scene_test;

namespace {

// ---- records ---------------------------------------------------------------------

struct Field {
	const char *name;
	size_t offset, expected;
};

TEST(SceneRecords, ModuleLayoutsAreFixed)
{
	// The last field of each record closes the sum. In SceneDefinition the texts start at 112 and
	// are 8 rows of 32 bytes, so 112 + 256 = 368. RenderEntity ends with a 4-byte rotation at 136,
	// giving 140, and PolyVertex has 12 + 8 + 4 = 24.
	EXPECT_EQ(sizeof(SceneDefinition), 368u);
	EXPECT_EQ(sizeof(RenderEntity), 140u);
	EXPECT_EQ(sizeof(PolyVertex), 24u);
	// The sizes alone would not notice two fields of equal size changing places, so the offsets
	// are checked as well.
	const Field fields[] = {
		{"SceneDefinition.fov_x", offsetof(SceneDefinition, fov_x), 16},
		{"SceneDefinition.vieworg", offsetof(SceneDefinition, vieworg), 24},
		{"SceneDefinition.viewaxis", offsetof(SceneDefinition, viewaxis), 36},
		{"SceneDefinition.time", offsetof(SceneDefinition, time), 72},
		{"SceneDefinition.rdflags", offsetof(SceneDefinition, rdflags), 76},
		{"SceneDefinition.areamask", offsetof(SceneDefinition, areamask), 80},
		{"SceneDefinition.text", offsetof(SceneDefinition, text), 112},
		{"RenderEntity.hModel", offsetof(RenderEntity, hModel), 8},
		{"RenderEntity.lightingOrigin", offsetof(RenderEntity, lightingOrigin), 12},
		{"RenderEntity.shadowPlane", offsetof(RenderEntity, shadowPlane), 24},
		{"RenderEntity.axis", offsetof(RenderEntity, axis), 28},
		{"RenderEntity.nonNormalizedAxes", offsetof(RenderEntity, nonNormalizedAxes), 64},
		{"RenderEntity.origin", offsetof(RenderEntity, origin), 68},
		{"RenderEntity.frame", offsetof(RenderEntity, frame), 80},
		{"RenderEntity.oldorigin", offsetof(RenderEntity, oldorigin), 84},
		{"RenderEntity.oldframe", offsetof(RenderEntity, oldframe), 96},
		{"RenderEntity.backlerp", offsetof(RenderEntity, backlerp), 100},
		{"RenderEntity.skinNum", offsetof(RenderEntity, skinNum), 104},
		{"RenderEntity.customSkin", offsetof(RenderEntity, customSkin), 108},
		{"RenderEntity.customShader", offsetof(RenderEntity, customShader), 112},
		{"RenderEntity.shaderRGBA", offsetof(RenderEntity, shaderRGBA), 116},
		{"RenderEntity.shaderTexCoord", offsetof(RenderEntity, shaderTexCoord), 120},
		{"RenderEntity.shaderTime", offsetof(RenderEntity, shaderTime), 128},
		{"RenderEntity.radius", offsetof(RenderEntity, radius), 132},
		{"RenderEntity.rotation", offsetof(RenderEntity, rotation), 136},
		{"PolyVertex.st", offsetof(PolyVertex, st), 12},
		{"PolyVertex.modulate", offsetof(PolyVertex, modulate), 20},
	};
	// The name goes into the failure text, since the two numbers alone would not tell which field
	// moved.
	for (const Field &f : fields)
		EXPECT_EQ(f.offset, f.expected) << f.name;
}

// ---- the scene calls ---------------------------------------------------------------

class SceneBuild : public RendererTest {
protected:
	// Leaves each test inside an open frame, with the flat shaders registered and an empty message
	// log. The script has to be served before the renderer starts and the shader is registered.
	void SetUp() override
	{
		RendererTest::SetUp();
		// A fatal failure in the base set-up only returns from that function, so it has to be
		// asked about here before the renderer is used.
		if (HasFatalFailure())
			return;
		UseGameFiles({{"scripts/scene.shader", kFlatShaders}});
		Start();
		opaque = exports->RegisterShader("scene/opaque");
		ASSERT_GT(opaque, 0);
		exports->BeginFrame(StereoCenter);
		// Start-up messages are thrown away so that tests can compare the whole of `printed` with
		// the text they expect.
		printed.clear();
	}
	// Closes the frame that SetUp opened. A test that ends the frame itself therefore has to begin
	// another one before it returns.
	void TearDown() override
	{
		exports->EndFrame(nullptr, nullptr);
		RendererTest::TearDown();
	}
	static RenderEntity Sprite(float x, float y, float z)
	{
		RenderEntity ent;
		// Fields not set below are zero, so a test gets no effect flags, custom shader or skin
		// unless it asks for them.
		memset(&ent, 0, sizeof(ent));
		ent.reType = RenderEntitySprite;
		ent.origin[0] = x;
		ent.origin[1] = y;
		ent.origin[2] = z;
		ent.radius = 4;
		return ent;
	}
	static int Count(const std::string &text, const std::string &part)
	{
		int n = 0;
		// The search goes on one character after the last hit, and the loop ends when find reports
		// no further match.
		for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
			n++;
		return n;
	}
	qhandle_t opaque = 0;
};

// The entity limit belongs to the frame, not to the scene. With the 1000 of the first scene and 30
// more, 1023 are kept, 7 are dropped, and the second scene is left with 23.
TEST_F(SceneBuild, EntityLimitCountsAcrossTheScenesOfAFrame)
{
	RenderEntity ent = Sprite(100, 0, 0);
	for (int i = 0; i < 1000; i++)
		exports->AddRefEntityToScene(&ent);
	SceneDefinition fd = Scene(0, 0, 320, 240);
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.numEntities, 1000);

	// ClearScene starts a new scene behind the entities already stored. It does not give their
	// room back, which is why the second scene's entities begin at index 1000.
	exports->ClearScene();
	for (int i = 0; i < 30; i++)
		exports->AddRefEntityToScene(&ent);
	EXPECT_EQ(r_numentities, MAX_REFENTITIES);
	// There is one warning for each dropped entity, so the count of messages is also the count of
	// drops.
	EXPECT_EQ(Count(printed, "RE_AddRefEntityToScene: Dropping refEntity, reached MAX_REFENTITIES\n"), 7);
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.numEntities, 23);
	EXPECT_EQ(tr.refdef.entities, &backEndData->entities[1000]);
}

TEST_F(SceneBuild, NanOriginIsDroppedWithOneWarningPerRun)
{
	RenderEntity ent = Sprite(NAN, 0, 0);
	exports->AddRefEntityToScene(&ent);
	// Now x is a number and z is not, so a check of the first component alone would let this one
	// through.
	ent.origin[0] = 1;
	ent.origin[2] = NAN;
	exports->AddRefEntityToScene(&ent);
	EXPECT_EQ(r_numentities, 0);
	// once in the run: an earlier test of this process may have had it
	EXPECT_LE(Count(printed, "RE_AddRefEntityToScene passed a refEntity which has an origin with a NaN component\n"), 1);
	// By now two entities have been refused, so the one warning of the run has been used, here or
	// in an earlier test, and the third refusal must be silent.
	printed.clear();
	ent.origin[1] = NAN;
	exports->AddRefEntityToScene(&ent);
	EXPECT_EQ(Count(printed, "NaN component"), 0);
}

TEST_F(SceneBuild, EntityTypesAreCheckedWhenAddedAndWhenViewed)
{
	const struct {
		int32_t type;
		const char *error;
	} cases[] = {
		{-1, "RE_AddRefEntityToScene: bad reType -1"},
		{8, "RE_AddRefEntityToScene: bad reType 8"},
		{INT_MAX, "RE_AddRefEntityToScene: bad reType 2147483647"},
	};
	// CatchError returns the text of the error, so each row checks both that the call refuses the
	// type and that the bad number is named in the message.
	for (const auto &c : cases) {
		RenderEntity ent = Sprite(1, 2, 3);
		ent.reType = c.type;
		EXPECT_EQ(CatchError([&] { exports->AddRefEntityToScene(&ent); }), c.error);
	}
	// A refused entity must not have taken a place in the frame's list before the error was
	// raised.
	EXPECT_EQ(r_numentities, 0);

	// a polygon entity is accepted here and refused by the view
	RenderEntity poly = Sprite(1, 2, 3);
	poly.reType = RenderEntityPoly;
	exports->AddRefEntityToScene(&poly);
	EXPECT_EQ(r_numentities, 1);
	SceneDefinition fd = Scene(0, 0, 320, 240);
	EXPECT_EQ(CatchError([&] { exports->RenderScene(&fd); }), "R_AddEntitySurfaces: Bad reType");
}

TEST_F(SceneBuild, PolygonCountsBelowOneOrBeyondTheRoomAddNothing)
{
	std::vector<PolyVertex> quad = Quad(100, -10, 10, -10, 10, 255, 0, 0);
	// The extreme values are there for the room check: adding INT_MAX to a running total, or
	// multiplying it by the polygon count, would leave the int range and could look like a small
	// number. The array behind the pointer has just four vertexes, so the counts must be refused
	// before any vertex is read.
	const struct {
		const char *name;
		int numVerts, numPolys;
	} cases[] = {
		{"no vertexes", 0, 1},
		{"negative vertexes", -4, 1},
		{"no polygons", 4, 0},
		{"negative polygons", 4, -3},
		{"the most vertexes an int holds", INT_MAX, 1},
		{"just past the vertex room", 0, 1},  // set below
		{"the fewest negative vertexes", INT_MIN, 1},
	};
	// Each row is taken by value because the table is const and one row is completed in the loop:
	// max_polyverts is known only at run time.
	for (auto c : cases) {
		if (!strcmp(c.name, "just past the vertex room"))
			c.numVerts = max_polyverts + 1;
		exports->AddPolyToScene(opaque, c.numVerts, quad.data(), c.numPolys);
		// The counters are not reset between rows, so zero here means that this row and the ones
		// before it added nothing.
		EXPECT_EQ(r_numpolys, 0) << c.name;
		EXPECT_EQ(r_numpolyverts, 0) << c.name;
	}
	printed.clear();
	// The counts are good this time, so the shader handle 0 is the only reason to refuse the
	// polygon.
	exports->AddPolyToScene(0, 4, quad.data(), 1);
	EXPECT_EQ(printed, "WARNING: RE_AddPolyToScene: NULL poly shader\n");
	EXPECT_EQ(r_numpolys, 0);
}

// A call that asks for too much is cut short, not refused whole: with room for five, the first
// five of ten polygons are kept.
TEST_F(SceneBuild, PolygonLimitKeepsThePolygonsThatFit)
{
	std::vector<PolyVertex> quad = Quad(100, -10, 10, -10, 10, 255, 0, 0);
	// fill all but five polygons of the frame's room
	std::vector<PolyVertex> many;
	for (int i = 0; i < max_polys - 5; i++)
		many.insert(many.end(), quad.begin(), quad.end());
	exports->AddPolyToScene(opaque, 4, many.data(), max_polys - 5);
	// The rest of the test counts from this point, so it stops here if the filling went wrong.
	ASSERT_EQ(r_numpolys, max_polys - 5);
	std::vector<PolyVertex> ten;
	for (int i = 0; i < 10; i++)
		ten.insert(ten.end(), quad.begin(), quad.end());
	printed.clear();
	exports->AddPolyToScene(opaque, 4, ten.data(), 10);
	EXPECT_EQ(r_numpolys, max_polys);
	// This needs the polygon limit to be met before the vertex limit. With limits of 600 and 3000,
	// for example, 600 quads use 2400 vertexes and still leave room.
	EXPECT_EQ(r_numpolyverts, 4 * max_polys);
	// The comparison is with the whole log, so the five dropped polygons must give one warning for
	// the call, not one each.
	EXPECT_EQ(printed, "WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n");
	// Vertexes are packed without gaps, so with quads alone in the frame polygon i starts at
	// vertex 4 * i.
	EXPECT_EQ(backEndData->polys[max_polys - 1].verts, &backEndData->polyVerts[4 * (max_polys - 1)]);
	EXPECT_EQ(backEndData->polys[max_polys - 1].surfaceType, SurfaceTypePoly);
	EXPECT_EQ(backEndData->polys[max_polys - 1].fogIndex, 0);
}

TEST_F(SceneBuild, PolygonVertexRoomIsExact)
{
	// polygons of a third of the vertex room: three fit, a fourth does not
	int n = max_polyverts / 3;
	// Every vertex is a copy of the first corner of a quad, as only their number matters. There
	// are enough for all four polygons, so the fourth is turned away for lack of room and not for
	// lack of data.
	std::vector<PolyVertex> verts(size_t(n) * 4, Quad(100, 0, 1, 0, 1, 1, 2, 3)[0]);
	exports->AddPolyToScene(opaque, n, verts.data(), 4);
	EXPECT_EQ(r_numpolys, 3);
	// If the limit is 3000, n is 1000 and the third polygon fills the room to the last vertex, so
	// a check that is off by one would drop it.
	EXPECT_EQ(r_numpolyverts, 3 * n);
}

TEST_F(SceneBuild, DeformTextsAreTerminated)
{
	SceneDefinition fd = Scene(0, 0, 320, 240);
	// Fills all the texts without a single zero byte, as a module might hand them over. A length
	// of 31 then shows that the last byte of each 32-byte row was set to zero in the renderer's
	// own copy.
	memset(fd.text, 'x', sizeof(fd.text));
	exports->RenderScene(&fd);
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(strlen(tr.refdef.text[i]), 31u) << i;
}

TEST_F(SceneBuild, AWorldSceneNeedsAWorld)
{
	// Flags of 0 leave out SceneNoWorldModel, so the scene asks for a world while this fixture has
	// loaded none.
	SceneDefinition fd = Scene(0, 0, 320, 240, 0);
	EXPECT_EQ(CatchError([&] { exports->RenderScene(&fd); }), "R_RenderScene: NULL worldmodel");
}

TEST_F(SceneBuild, EachSceneTakesWhatWasAddedSinceTheLast)
{
	RenderEntity ent = Sprite(100, 0, 0);
	std::vector<PolyVertex> quad = Quad(100, -10, 10, -10, 10, 255, 0, 0);
	exports->AddRefEntityToScene(&ent);
	exports->AddRefEntityToScene(&ent);
	exports->AddPolyToScene(opaque, 4, quad.data(), 1);
	SceneDefinition fd = Scene(0, 0, 320, 240);
	fd.time = 1500;
	// These two are compared with their earlier values, so the test does not depend on where the
	// counters stood before it.
	int scenes = tr.sceneCount, frameScenes = tr.frameSceneNum;
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.numEntities, 2);
	EXPECT_EQ(tr.refdef.numPolys, 1);
	EXPECT_FLOAT_EQ(tr.refdef.floatTime, 1.5f);
	// Two sprites and one polygon give three surfaces.
	EXPECT_EQ(tr.refdef.numDrawSurfs, 3);
	EXPECT_EQ(tr.sceneCount, scenes + 1);
	EXPECT_EQ(tr.frameSceneNum, frameScenes + 1);

	exports->AddRefEntityToScene(&ent);
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.numEntities, 1);
	// The first scene took entities 0 and 1, so this scene's list starts at index 2 of the frame's
	// array.
	EXPECT_EQ(tr.refdef.entities, &backEndData->entities[2]);
	EXPECT_EQ(tr.refdef.numPolys, 0);
	// numDrawSurfs is the end of the scene's part in the frame's list, not the number of its own
	// surfaces: three from before and one new make four.
	EXPECT_EQ(tr.refdef.numDrawSurfs, 4);  // after the first scene's three

	// what is added after ClearScene alone is the next scene's
	exports->AddRefEntityToScene(&ent);
	// The entity just added is passed over here, while the polygon added after the call still
	// reaches the scene.
	exports->ClearScene();
	exports->AddPolyToScene(opaque, 4, quad.data(), 1);
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.numEntities, 0);
	EXPECT_EQ(tr.refdef.numPolys, 1);
}

TEST_F(SceneBuild, ZeroHighViewportQueuesNothingButEndsTheScene)
{
	std::vector<PolyVertex> quad = Quad(100, -10, 10, -10, 10, 255, 0, 0);
	exports->AddPolyToScene(opaque, 4, quad.data(), 1);
	// The size of the command list and the number of views are kept to show that a view without
	// height leaves both as they were.
	int used = backEndData->commands.used;
	int views = tr.viewCount;
	SceneDefinition fd = Scene(0, 0, 320, 0);
	exports->RenderScene(&fd);
	EXPECT_EQ(backEndData->commands.used, used);
	EXPECT_EQ(tr.viewCount, views);
	// The polygon counts as used up although nothing was drawn, so the next scene starts at
	// polygon 1 and finds none of its own.
	EXPECT_EQ(r_firstScenePoly, 1);
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.numPolys, 0);
}

TEST_F(SceneBuild, ViewportRowsCountFromTheBottom)
{
	SceneDefinition fd = Scene(10, 20, 100, 50);
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.viewParms.viewportX, 10);
	// The scene gives its top row from the top of the screen and GL wants the bottom row from
	// below: 20 + 50 = 70 rows down, so 240 - 70 = 170 up.
	EXPECT_EQ(tr.viewParms.viewportY, 240 - 70);
	EXPECT_EQ(tr.viewParms.viewportWidth, 100);
	EXPECT_EQ(tr.viewParms.viewportHeight, 50);
	EXPECT_EQ(tr.viewParms.zFar, 2048);  // no world
	// a module's sum past the int range is no undefined overflow
	fd = Scene(0, INT_MAX, 10, 10);
	exports->RenderScene(&fd);
	// The sum is made in 64 bits here too. The result, -2147483417, fits an int again, though
	// INT_MAX + 10 on the way to it does not.
	EXPECT_EQ(tr.viewParms.viewportY, 240 - int64_t(INT_MAX) - 10);
}

TEST_F(SceneBuild, LightsNeverReachASceneOnThisPlatform)
{
	const vec3_t origin = {1, 2, 3};
	exports->AddLightToScene(origin, 100, 1, 1, 1);
	exports->AddAdditiveLightToScene(origin, 100, 1, 1, 1);
	EXPECT_EQ(r_numdlights, 0);
	// without the port's fast path they are kept (the Permedia check aside)
	tamselspeedupengine = 0;
	exports->AddLightToScene(origin, 100, 1, 0.5f, 0.25f);
	// A light of radius 0 is not kept, so one of these two calls counts.
	exports->AddAdditiveLightToScene(origin, 0, 1, 1, 1);
	EXPECT_EQ(r_numdlights, 1);
	EXPECT_EQ(backEndData->dlights[0].radius, 100);
	EXPECT_EQ(backEndData->dlights[0].color[2], 0.25f);
	SceneDefinition fd = Scene(0, 0, 320, 240);
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.numDlights, 1);
	// The switch is a global that outlives this test, so it has to be put back for the tests that
	// follow. The checks above are EXPECT ones, which do not return early.
	tamselspeedupengine = 1;
}

TEST_F(SceneBuild, EndOfFrameEmptiesTheFrame)
{
	RenderEntity ent = Sprite(100, 0, 0);
	std::vector<PolyVertex> quad = Quad(100, -10, 10, -10, 10, 255, 0, 0);
	exports->AddRefEntityToScene(&ent);
	exports->AddPolyToScene(opaque, 4, quad.data(), 1);
	SceneDefinition fd = Scene(0, 0, 320, 240);
	exports->RenderScene(&fd);
	exports->EndFrame(nullptr, nullptr);
	// The list takes the values as they stand after EndFrame. The start markers must go back along
	// with the totals, or the next frame's first scene would begin behind its own entries.
	for (int counter : {r_numentities, r_firstSceneEntity, r_numpolys, r_firstScenePoly, r_numpolyverts,
			 r_numdlights, r_firstSceneDlight, r_firstSceneDrawSurf, backEndData->commands.used})
		EXPECT_EQ(counter, 0);
	// TearDown ends a frame, so one has to be open again.
	exports->BeginFrame(StereoCenter);
}

// ---- in a world with a fog volume ------------------------------------------------------

class SceneInWorld : public SceneBuild {
protected:
	void SetUp() override
	{
		// The base set-up comes first because LoadMap needs a started renderer.
		SceneBuild::SetUp();
		if (HasFatalFailure())
			return;
		ASSERT_EQ(LoadMap(kvjw_tools::BuildMap(FogRoomMap())), "");
		// The map has one fog volume, but number 0 stands for no fog, so the count is 2 and the
		// volume is number 1.
		ASSERT_EQ(s_worldData.numfogs, 2);
		printed.clear();
	}
	void TearDown() override
	{
		// The frame is ended and the renderer taken down before the world pointer and the served
		// file are cleared.
		SceneBuild::TearDown();
		ForgetMap();
	}
	// The fog number in the key of the draw surface of that record (-1:
	// none was added).
	static int FogOf(const void *surface, int entityNum = REFENTITYNUM_WORLD, int from = 0)
	{
		// The list holds the surfaces of all the frame's scenes, so `from` lets a caller skip
		// those of earlier ones.
		for (int i = from; i < tr.refdef.numDrawSurfs; i++) {
			const DrawSurface &d = tr.refdef.drawSurfs[i];
			// Sprites share the one entitySurface record, so the pointer cannot tell them apart
			// and the entity number in the sort key has to match as well. It is 10 bits wide
			// there, and the fog number 5.
			if (d.surface == surface && int((d.sort >> QSORT_ENTITYNUM_SHIFT) & 1023) == entityNum)
				return int((d.sort >> QSORT_FOGNUM_SHIFT) & 31);
		}
		return -1;
	}
};

TEST_F(SceneInWorld, PolygonsAndSpritesInAFogVolumeCarryItsNumber)
{
	// The fog covers 32 to 96 on x. For polygons, touching counts: one that ends at 32 or starts
	// at 96 is in the fog, one that starts at 97 is not.
	const struct {
		const char *name;
		float x0, x1;
		int fog;
	} polys[] = {
		{"inside", 40, 50, 1},
		{"touching the fog's low side", 20, 32, 1},
		{"touching the fog's high side", 96, 120, 1},
		{"beside it", 97, 120, 0},
	};
	for (const auto &c : polys) {
		std::vector<PolyVertex> quad = Quad(10, 40, 50, 10, 20, 1, 2, 3);
		// The first two corners move to x0 and the last two to x1, which tilts the quad over that
		// range. Its y of 40 to 50 and z of 10 to 20 lie within the fog, so x alone decides.
		for (PolyVertex &v : quad)
			v.xyz[0] = &v - quad.data() < 2 ? c.x0 : c.x1;
		exports->AddPolyToScene(opaque, 4, quad.data(), 1);
	}
	// For sprites, touching does not count, unlike for polygons: 28 + 5 = 33 reaches past the
	// fog's side at 32, while 27 + 5 = 32 only meets it. A crosshair gets no fog even in the
	// middle of the volume.
	const struct {
		const char *name;
		float x, radius;
		int renderfx, fog;
	} sprites[] = {
		{"sprite inside", 64, 4, 0, 1},
		{"crosshair inside", 64, 4, RenderFxCrosshair, 0},
		{"reaching in", 28, 5, 0, 1},
		{"just touching", 27, 5, 0, 0},
		{"far away", 200, 4, 0, 0},
	};
	for (const auto &c : sprites) {
		RenderEntity ent = Sprite(c.x, 64, 32);
		ent.radius = c.radius;
		ent.renderfx = c.renderfx;
		exports->AddRefEntityToScene(&ent);
	}
	SceneDefinition fd = Scene(0, 0, 320, 240, 0);
	VectorSet(fd.vieworg, 128, 128, 128);
	exports->RenderScene(&fd);
	// The number is checked twice, in the polygon's record and in the sort key made from it.
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(backEndData->polys[i].fogIndex, polys[i].fog) << polys[i].name;
		EXPECT_EQ(FogOf(&backEndData->polys[i]), polys[i].fog) << polys[i].name;
	}
	// Entities are numbered in the order they were added, so row i is entity i. A sprite that was
	// never queued would give -1 and fail too.
	for (int i = 0; i < 5; i++)
		EXPECT_EQ(FogOf(&entitySurface, i), sprites[i].fog) << sprites[i].name;

	// a scene without the world fogs no sprite
	int first = tr.refdef.numDrawSurfs;
	RenderEntity ent = Sprite(64, 64, 32);
	exports->AddRefEntityToScene(&ent);
	fd.rdflags = SceneNoWorldModel;
	exports->RenderScene(&fd);
	// Entity numbers start at 0 again in each scene. Without `first` the search would find the
	// first scene's sprite 0, which has fog 1.
	EXPECT_EQ(FogOf(&entitySurface, 0, first), 0);
}

TEST_F(SceneInWorld, AreaMaskChangesAreNoticed)
{
	SceneDefinition fd = Scene(0, 0, 320, 240, 0);
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.areamaskModified, 0);
	// One bit in one byte is enough of a change. The flag tells whether the mask differs from the
	// last world scene's, so the same mask given again below clears it.
	fd.areamask[3] = 0x10;
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.areamaskModified, 1);
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.areamaskModified, 0);
	// a scene without the world keeps the world's mask
	fd.rdflags = SceneNoWorldModel;
	fd.areamask[3] = 0;
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.areamaskModified, 0);
	EXPECT_EQ(tr.refdef.areamask[3], 0x10);
}

// ---- the frame's draw-surface list ---------------------------------------------------

class SceneManySurfaces : public SceneBuild {
protected:
	void SetUp() override
	{
		// The limits are set before the renderer starts, as that is when they take effect. 210000
		// vertexes are three for each of 70000 polygons, so triangles meet neither limit here.
		Set("r_maxpolys", "70000");
		Set("r_maxpolyverts", "210000");
		SceneBuild::SetUp();
	}
	void TearDown() override
	{
		// The small limits are put back only after the renderer is down, for the fixtures that run
		// next.
		SceneBuild::TearDown();
		Set("r_maxpolys", "600");
		Set("r_maxpolyverts", "3000");
	}
	// The draw-surfaces commands of the frame's list, in order.
	static std::vector<const DrawSurfsCommand *> DrawCommands()
	{
		// Walks the raw command buffer. Each command starts with its number, which tells its size
		// and so where the next one starts. The pointers returned lead into that buffer, so they
		// must be used before the frame ends.
		std::vector<const DrawSurfsCommand *> found;
		const RenderCommandList &list = backEndData->commands;
		int at = 0;
		// Rounds a size up to the next multiple of the alignment, which must be a power of two for
		// the mask to work. With an alignment of 8, for instance, 20 bytes would take 24.
		auto size = [](size_t bytes) { return int((bytes + RENDER_COMMAND_ALIGN - 1) & ~size_t(RENDER_COMMAND_ALIGN - 1)); };
		while (at < list.used) {
			int32_t id;
			memcpy(&id, list.cmds + at, sizeof(id));
			if (id == RenderCommandDrawSurfaces) {
				found.push_back(reinterpret_cast<const DrawSurfsCommand *>(list.cmds + at));
				at += size(sizeof(DrawSurfsCommand));
			} else if (id == RenderCommandDrawBuffer) {
				at += size(sizeof(DrawBufferCommand));
			} else {
				// Without a known size there is no way to find the next command, so the walk stops
				// here.
				ADD_FAILURE() << "command " << id;
				break;
			}
		}
		return found;
	}
};

TEST_F(SceneManySurfaces, PastTheListsEndSurfacesAreDroppedNotWrapped)
{
	// With a smaller limit the polygon room would run out before the draw-surface list does, and
	// the numbers below would mean nothing.
	ASSERT_EQ(max_polys, 70000);
	std::vector<PolyVertex> tri = Quad(100, -10, 10, -10, 10, 255, 0, 0);
	// Three corners are enough, and keep the whole test within the vertex room: 66010 polygons use
	// 198030 vertexes in the first frame.
	tri.resize(3);
	std::vector<PolyVertex> verts;
	for (int i = 0; i < 65000; i++)
		verts.insert(verts.end(), tri.begin(), tri.end());
	exports->AddPolyToScene(opaque, 3, verts.data(), 65000);
	SceneDefinition fd = Scene(0, 0, 320, 240);
	exports->RenderScene(&fd);
	ASSERT_EQ(tr.refdef.numDrawSurfs, 65000);

	// a second scene of 1000 polygons: 536 fit, the rest are dropped
	exports->AddPolyToScene(opaque, 3, verts.data(), 1000);
	printed.clear();
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.numDrawSurfs, MAX_DRAWSURFS);
	// The list holds 65536, so 65536 - 65000 = 536 go in and 1000 - 536 = 464 are counted as
	// dropped.
	EXPECT_EQ(r_droppedDrawSurfs, 464);
	// the first scene's surfaces still are its own polygons
	for (int i = 0; i < 65000; i += 997) {
		// If the list had wrapped, its first entries would now point at polygons of the second
		// scene, which lie past the first 65000.
		const int32_t *surface = backEndData->drawSurfs[i].surface;
		const PolySurface *first = backEndData->polys, *last = backEndData->polys + 65000;
		EXPECT_TRUE(surface >= &first->surfaceType && surface < &last->surfaceType) << i;
	}
	// a third scene has no room at all and queues an empty view
	exports->AddPolyToScene(opaque, 3, verts.data(), 10);
	exports->RenderScene(&fd);
	// The count runs on over the frame's scenes: 464 + 10 = 474.
	EXPECT_EQ(r_droppedDrawSurfs, 474);
	// The commands are read before EndFrame, which empties the list.
	std::vector<const DrawSurfsCommand *> commands = DrawCommands();
	ASSERT_EQ(commands.size(), 3u);
	EXPECT_EQ(commands[0]->drawSurfs, backEndData->drawSurfs);
	EXPECT_EQ(commands[0]->numDrawSurfs, 65000);
	EXPECT_EQ(commands[1]->drawSurfs, backEndData->drawSurfs + 65000);
	EXPECT_EQ(commands[1]->numDrawSurfs, 536);
	EXPECT_EQ(commands[2]->numDrawSurfs, 0);
	// Nothing has been printed since the second scene, so drops are only counted while scenes are
	// being built.
	EXPECT_EQ(printed, "");

	// warned about once, when the frame ends; the next frame starts afresh
	exports->EndFrame(nullptr, nullptr);
	EXPECT_EQ(Count(printed, "WARNING: 474 draw surfaces dropped: more than 65536 in one frame\n"), 1) << printed;
	EXPECT_EQ(r_droppedDrawSurfs, 0);
	printed.clear();
	exports->BeginFrame(StereoCenter);
	exports->AddPolyToScene(opaque, 3, verts.data(), 10);
	exports->RenderScene(&fd);
	EXPECT_EQ(tr.refdef.numDrawSurfs, 10);
	exports->EndFrame(nullptr, nullptr);
	// A frame that dropped nothing ends without the warning.
	EXPECT_EQ(Count(printed, "draw surfaces dropped"), 0);
	exports->BeginFrame(StereoCenter);
}

} // namespace
