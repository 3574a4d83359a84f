// The tessellator's batch and its iterators on the null GL back end,
// checked against the log of GL calls: the begin/end contract and its
// errors, room checks before writes, r_primitives, strip rebuilding,
// animated images, the lightmap view, dynamic lights, fog, polygon offset
// and the debug views.
#include "gl_log.h"
#include "renderer_harness.h"

#include <cstring>

using namespace renderer_test;

namespace {

// A typical test opens a batch with RB_BeginSurface, fills tess, calls RB_EndSurface and then
// reads the logged GL calls, the backEnd.pc counters or what is left in tess. The fixture supplies
// one shader with a single opaque stage, which a test alters before it begins the batch. Vertexes,
// indexes and light bits meant to be drawn go in after RB_BeginSurface, because that call empties
// them. ClearGlLog comes right before the call under test, so that only its output counts. The
// globals tess, backEnd and tr outlive a test, so TearDown removes the pointers left in them.
class Tess : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Set("r_debugSort", "0");
		Set("r_showtris", "0");
		Set("r_shownormals", "0");
		Set("r_lightmap", "0");
		Set("r_dlightBacks", "1");
		// The stages below take tr.whiteImage, so the renderer has to be started before they are
		// filled in.
		Start();
		for (int i = 0; i < 2; i++) {
			stages[i].active = 1;
			stages[i].bundle[0].image[0] = tr.whiteImage;
			stages[i].bundle[0].tcGen = TexCoordGenTexture;
			stages[i].rgbGen = ColorGenIdentity;
			stages[i].stateBits = GLS_DEPTHMASK_TRUE;
		}
		strcpy(shader.name, "test/tess");
		shader.sort = SortOpaque;
		// Only the first stage is hooked up; a test that wants two passes sets stages[1] and
		// numUnfoggedPasses itself.
		shader.stages[0] = &stages[0];
		shader.numUnfoggedPasses = 1;
		shader.optimalStageIteratorFunc = StageIteratorGeneric;
		backEnd.currentEntity = &tr.worldEntity;
		memset(&backEnd.refdef, 0, sizeof(backEnd.refdef));
		memset(&backEnd.pc, 0, sizeof(backEnd.pc));
		// Logging begins last, which keeps the GL calls of the renderer's start out of the tests'
		// logs.
		StartGlLog();
	}
	void TearDown() override
	{
		StopGlLog();
		backEnd.refdef.numDlights = 0;
		backEnd.refdef.dlights = nullptr;
		tess.numIndexes = tess.numVertexes = 0;
		// tess.shader may still point at this fixture's own member, which is gone after the test.
		tess.shader = nullptr;
		tr.world = nullptr;
		RendererTest::TearDown();
	}
	// A unit quad of two triangles at x, in the batch.
	void Quad(float x = 0)
	{
		// Indexes count from the vertexes already present, so quads can be stacked: a second one
		// gets 4, 5, 6, 4, 6, 7. There is no room check here; the caller keeps the batch small.
		int n = tess.numVertexes;
		const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
		for (int i = 0; i < 4; i++) {
			VectorSet(tess.xyz[n + i], x + corners[i][0], corners[i][1], 0);
			VectorSet(tess.normal[n + i], 0, 0, 1);
			tess.texCoords[n + i][0][0] = corners[i][0];
			tess.texCoords[n + i][0][1] = corners[i][1];
		}
		for (int i : {0, 1, 2, 0, 2, 3})
			tess.indexes[tess.numIndexes++] = n + i;
		tess.numVertexes += 4;
	}
	// One white light of the scene over the quad at 0 (the view's only one).
	DynamicLight &WhiteLight(float radius)
	{
		// Static because backEnd.refdef keeps a pointer to it after the return. The light hangs
		// one unit above the middle of the quad at 0, on the side its normal faces.
		static DynamicLight light;
		VectorSet(light.transformed, 0.5f, 0.5f, 1);
		VectorSet(light.color, 1, 1, 1);
		light.radius = radius;
		backEnd.refdef.dlights = &light;
		backEnd.refdef.numDlights = 1;
		return light;
	}
	Shader shader = {};
	ShaderStage stages[2] = {};
};

TEST_F(Tess, BeginTakesTheRemappedShaderAndItsClampedTime)
{
	backEnd.refdef.floatTime = 5;
	shader.timeOffset = 1;
	RB_BeginSurface(&shader, 3);
	EXPECT_EQ(tess.shader, &shader);
	EXPECT_EQ(tess.fogNum, 3);
	// Scene time 5 less the offset 1 gives 4; a clampTime of 0 sets no limit, while the 2 set
	// below holds the time at 2.
	EXPECT_FLOAT_EQ(tess.shaderTime, 4);
	EXPECT_EQ(tess.currentStageIteratorFunc, &RB_StageIteratorGeneric);
	shader.clampTime = 2;
	RB_BeginSurface(&shader, 0);
	EXPECT_FLOAT_EQ(tess.shaderTime, 2);

	Shader other = shader;
	other.optimalStageIteratorFunc = StageIteratorVertexLitTexture;
	other.clampTime = 0;
	other.timeOffset = 0;
	shader.remappedShader = &other;
	// Leftovers in the batch, so that the zeros checked below show RB_BeginSurface clearing them.
	Quad();
	tess.dlightBits = 5;
	RB_BeginSurface(&shader, 0);
	EXPECT_EQ(tess.shader, &other);
	EXPECT_EQ(tess.currentStageIteratorFunc, &RB_StageIteratorVertexLitTexture);
	EXPECT_EQ(tess.numVertexes, 0);
	EXPECT_EQ(tess.numIndexes, 0);
	EXPECT_EQ(tess.dlightBits, 0);
	// The time follows the remapped shader's offset and clamp, both 0 here; the original's would
	// have given 2.
	EXPECT_FLOAT_EQ(tess.shaderTime, 5);
	shader.remappedShader = nullptr;
}

TEST_F(Tess, EmptyBatchEndsSilently)
{
	RB_BeginSurface(&shader, 0);
	RB_EndSurface();
	EXPECT_EQ(GlLog(), "");
	EXPECT_EQ(backEnd.pc.c_shaders, 0);
}

// The quad's triangles are 0, 1, 2 and 0, 2, 3. The second does not open with 2, 1, so it cannot
// continue the first one's strip: strip modes need two glBegin calls and six vertexes. Mode 1
// sends them by glArrayElement, mode 3 by glVertex3fv, mode 2 makes one glDrawElements call, and
// mode 4 draws nothing.
TEST_F(Tess, PrimitivesChooseHowTrianglesReachTheGL)
{
	struct Case {
		const char *value;
		const char *elements, *begins, *arrayElements, *vertexes;
	};
	// the null back end has no lock-arrays entry: 0 means strips
	const Case cases[] = {
		{"0", "0", "2", "6", "0"},
		{"1", "0", "2", "6", "0"},
		{"2", "1", "0", "0", "0"},
		{"3", "0", "2", "0", "6"},
		{"4", "0", "0", "0", "0"},
	};
	for (const Case &c : cases) {
		Set("r_primitives", c.value);
		RB_BeginSurface(&shader, 0);
		Quad();
		ClearGlLog();
		memset(&backEnd.pc, 0, sizeof(backEnd.pc));
		RB_EndSurface();
		EXPECT_EQ(std::to_string(GlCalls("glDrawElements")), c.elements) << c.value;
		EXPECT_EQ(std::to_string(GlCalls("glBegin")), c.begins) << c.value;
		EXPECT_EQ(std::to_string(GlCalls("glArrayElement")), c.arrayElements) << c.value;
		EXPECT_EQ(std::to_string(GlCalls("glVertex3fv")), c.vertexes) << c.value;
		EXPECT_EQ(backEnd.pc.c_shaders, 1) << "counted even when nothing is drawn";
		EXPECT_EQ(backEnd.pc.c_indexes, 6);
		EXPECT_EQ(tess.numIndexes, 0);
	}
}

TEST_F(Tess, StripsAreRebuiltFromTriangleLists)
{
	RB_BeginSurface(&shader, 0);
	for (int i = 0; i < 5; i++)
		VectorSet(tess.xyz[i], float(i), 0, 0);
	tess.numVertexes = 5;
	// A triangle continues the strip when it repeats the edge in the order the strip's winding
	// gives: 2, 1 after 0, 1, 2, then 2, 3. Three vertexes for the first triangle and one for each
	// of the other two make 5.
	const int32_t chain[] = {0, 1, 2, 2, 1, 3, 2, 3, 4};
	c_begins = c_vertexes = 0;
	ClearGlLog();
	R_DrawStripElements(9, chain, R_ArrayElementDiscrete);
	EXPECT_EQ(c_begins, 1);
	EXPECT_EQ(c_vertexes, 5);
	EXPECT_EQ(GlCalls("glBegin"), 1);
	EXPECT_EQ(GlCalls("glVertex3fv"), 5);

	// triangles that do not share the strip's edge start new strips
	const int32_t apart[] = {0, 1, 2, 1, 2, 3, 4, 3, 2};
	c_begins = c_vertexes = 0;
	R_DrawStripElements(9, apart, R_ArrayElementDiscrete);
	EXPECT_EQ(c_begins, 3);
	EXPECT_EQ(c_vertexes, 9);

	c_begins = 0;
	ClearGlLog();
	R_DrawStripElements(0, chain, R_ArrayElementDiscrete);
	// An empty list still raises the begin counter, though nothing reaches the GL.
	EXPECT_EQ(c_begins, 1);
	EXPECT_EQ(GlLog(), "");
}

TEST_F(Tess, AnimatedImagesStepWithTheShaderTime)
{
	static Image frames[4];
	for (int i = 0; i < 4; i++)
		frames[i].texnum = uint32_t(900 + i);
	TextureBundle bundle = {};
	for (int i = 0; i < 4; i++)
		bundle.image[i] = &frames[i];
	bundle.numImageAnimations = 4;
	bundle.imageAnimationSpeed = 2;
	// The frame is time times speed, rounded down and wrapped at 4: 0.6 * 2 = 1.2 picks frame 1,
	// and 2.0 * 2 = 4 wraps to frame 0. Time -3 is held at frame 0 and not wrapped backwards.
	const std::pair<float, int> times[] = {{0, 900}, {0.6f, 901}, {1.0f, 902}, {2.0f, 900}, {-3, 900}};
	for (auto [time, texnum] : times) {
		tess.shaderTime = time;
		R_BindAnimatedImage(&bundle);
		// The bound texture is read from the renderer's own record of the current unit, so the
		// check needs no GL call in the log.
		EXPECT_EQ(glState.currenttextures[glState.currenttmu], texnum) << time;
	}
	bundle.numImageAnimations = 1;
	tess.shaderTime = 1;
	R_BindAnimatedImage(&bundle);
	EXPECT_EQ(glState.currenttextures[glState.currenttmu], 900);
}

TEST_F(Tess, LightmapViewStopsAfterTheLightmapStage)
{
	Set("r_primitives", "2");
	shader.stages[1] = &stages[1];
	shader.numUnfoggedPasses = 2;
	// The lightmap stage is the first of two, so stopping after it leaves one draw where the
	// normal view makes two.
	stages[0].bundle[0].isLightmap = 1;
	for (const char *value : {"0", "1"}) {
		Set("r_lightmap", value);
		RB_BeginSurface(&shader, 0);
		Quad();
		ClearGlLog();
		RB_EndSurface();
		EXPECT_EQ(GlCalls("glDrawElements"), value[0] == '1' ? 1 : 2) << "r_lightmap " << value;
	}
}

TEST_F(Tess, DynamicLightsOnlyWhereTheShaderTakesThem)
{
	Set("r_primitives", "2");
	// A reference to the light the scene points at, so the later change of radius reaches the
	// renderer without another setup.
	DynamicLight &light = WhiteLight(10);
	struct Case {
		const char *label;
		int surfaceFlags;
		float sort;
		int lights;
	};
	const Case cases[] = {
		{"opaque", 0, SortOpaque, 1},
		{"sky surface", 0x4, SortOpaque, 0},
		{"no dynamic light surface", 0x20000, SortOpaque, 0},
		{"blended", 0, SortBlend, 0},
	};
	for (const Case &c : cases) {
		shader.surfaceFlags = c.surfaceFlags;
		shader.sort = c.sort;
		RB_BeginSurface(&shader, 0);
		Quad();
		// Bit 0 names light 0. It is set after RB_BeginSurface, which would clear it.
		tess.dlightBits = 1;
		ClearGlLog();
		memset(&backEnd.pc, 0, sizeof(backEnd.pc));
		RB_EndSurface();
		// One draw for the stage, and one more when the light is applied to the quad's 6 indexes.
		EXPECT_EQ(GlCalls("glDrawElements"), 1 + c.lights) << c.label;
		EXPECT_EQ(backEnd.pc.c_dlightIndexes, 6 * c.lights) << c.label;
	}
	// a light the batch's bits do not name, or one with no reach, adds nothing
	shader.surfaceFlags = 0;
	shader.sort = SortOpaque;
	light.radius = 0;
	RB_BeginSurface(&shader, 0);
	Quad();
	tess.dlightBits = 1;
	ClearGlLog();
	RB_EndSurface();
	EXPECT_EQ(GlCalls("glDrawElements"), 1);
	backEnd.refdef.numDlights = 0;
	backEnd.refdef.dlights = nullptr;
}

TEST_F(Tess, DynamicLightDropsTrianglesItCannotReach)
{
	Set("r_primitives", "2");
	WhiteLight(2);
	RB_BeginSurface(&shader, 0);
	Quad();
	Quad(100);  // far to the right: every vertex past s = 1
	tess.dlightBits = 1;
	memset(&backEnd.pc, 0, sizeof(backEnd.pc));
	ClearGlLog();
	RB_EndSurface();
	// The stage draws both quads, 12 indexes; the light's pass keeps only the 6 of the near one.
	// The closing bracket and space in the search text keep a longer number from matching.
	EXPECT_NE(GlLog().find("glDrawElements(0x4,12) "), std::string::npos) << GlLog();
	EXPECT_NE(GlLog().find("glDrawElements(0x4,6) "), std::string::npos) << "only the near quad is lit";
	// All 8 vertexes are counted, since the counter is not reduced for dropped triangles.
	EXPECT_EQ(backEnd.pc.c_dlightVertexes, 8);
	backEnd.refdef.numDlights = 0;
	backEnd.refdef.dlights = nullptr;
}

TEST_F(Tess, FogPassOverFoggedBatches)
{
	Set("r_primitives", "2");
	static WorldData world;
	static FogVolume fogs[2];
	world.fogs = fogs;
	world.numfogs = 2;
	// The batch's fog number 1 picks this entry; entry 0 stays blank.
	fogs[1].tcScale = 1.0f / 800;
	fogs[1].colorInt = 0xffffffffu;
	tr.world = &world;
	RB_BeginSurface(&shader, 1);
	Quad();
	ClearGlLog();
	RB_EndSurface();
	// A fog number alone adds no pass: the shader's fogPass has to ask for one, as it does in the
	// second half.
	EXPECT_EQ(GlCalls("glDrawElements"), 1) << "a shader without a fog pass";
	shader.fogPass = FogPassEqual;
	RB_BeginSurface(&shader, 1);
	Quad();
	ClearGlLog();
	RB_EndSurface();
	EXPECT_EQ(GlCalls("glDrawElements"), 2);
	EXPECT_NE(GlLog().find("glBindTexture(" + std::to_string(tr.fogImage->texnum) + ")"), std::string::npos);
	// 0x202 is GL_EQUAL, which limits the fog to pixels whose depth the stage has just written.
	EXPECT_NE(GlLog().find("glDepthFunc(0x202)"), std::string::npos) << "drawn where the surface is";
}

TEST_F(Tess, PolygonOffsetAroundTheStages)
{
	Set("r_primitives", "2");
	shader.polygonOffset = 1;
	RB_BeginSurface(&shader, 0);
	Quad();
	ClearGlLog();
	RB_EndSurface();
	const std::string &log = GlLog();
	// 0x8037 is GL_POLYGON_OFFSET_FILL. The offset has to be on before the first draw and off
	// again after it, or it would carry over to later surfaces.
	size_t on = log.find("glEnable(0x8037) glPolygonOffset(-1,-2) ");
	size_t draw = log.find("glDrawElements");
	size_t off = log.find("glDisable(0x8037)");
	ASSERT_NE(on, std::string::npos) << log;
	EXPECT_LT(on, draw);
	EXPECT_LT(draw, off);
}

TEST_F(Tess, DebugViews)
{
	Set("r_primitives", "2");
	Set("r_showtris", "1");
	RB_BeginSurface(&shader, 0);
	Quad();
	ClearGlLog();
	RB_EndSurface();
	// The second draw repeats the triangles as outlines: 0x1b01 is GL_LINE, and the depth range of
	// 0 to 0 brings the lines in front of everything.
	EXPECT_EQ(GlCalls("glDrawElements"), 2);
	EXPECT_NE(GlLog().find("glPolygonMode(0x408,0x1b01)"), std::string::npos);
	EXPECT_NE(GlLog().find("glDepthRange(0,0)"), std::string::npos);
	Set("r_showtris", "0");

	Set("r_shownormals", "1");
	RB_BeginSurface(&shader, 0);
	Quad();
	ClearGlLog();
	RB_EndSurface();
	// Each normal is a line from the vertex to a point two units along it. Four vertexes give 8
	// glVertex3fv calls, and with r_primitives at 2 the surface itself adds none.
	EXPECT_NE(GlLog().find("glBegin(0x1) glVertex3fv(0,0,0) glVertex3fv(0,0,2) "), std::string::npos) << GlLog();
	EXPECT_EQ(GlCalls("glVertex3fv"), 8);
	Set("r_shownormals", "0");
}

TEST_F(Tess, DebugSortSkipsLaterShadersAndKeepsTheirIndexes)
{
	Set("r_debugSort", "2");
	RB_BeginSurface(&shader, 0);
	Quad();
	ClearGlLog();
	RB_EndSurface();
	EXPECT_EQ(GlLog(), "");
	// RB_EndSurface returns before it empties the batch, so the 6 indexes stay until the next
	// RB_BeginSurface.
	EXPECT_EQ(tess.numIndexes, 6);
	Set("r_debugSort", "0");
}

TEST_F(Tess, VertexLitAndLightmappedIteratorsDrawOnePass)
{
	Set("r_primitives", "2");
	// Static because TearDown leaves backEnd.currentEntity as it is, and the pointer would
	// otherwise outlive the entity.
	static SceneEntity entity;
	VectorSet(entity.lightDir, 0, 0, 1);
	VectorSet(entity.ambientLight, 10, 10, 10);
	VectorSet(entity.directedLight, 100, 50, 0);
	backEnd.currentEntity = &entity;
	stages[0].rgbGen = ColorGenLightingDiffuse;
	shader.optimalStageIteratorFunc = StageIteratorVertexLitTexture;
	RB_BeginSurface(&shader, 0);
	Quad();
	ClearGlLog();
	RB_EndSurface();
	EXPECT_EQ(GlCalls("glDrawElements"), 1);
	// The quad's normal equals the light direction, so the directed light counts in full: 10 + 100
	// = 110 for red and 10 + 50 = 60 for green.
	EXPECT_EQ(tess.svarsColors[0][0], 110) << "lit from the entity's light";
	EXPECT_EQ(tess.svarsColors[0][1], 60);

	static Image lightmap;
	lightmap.texnum = 777;
	stages[0].bundle[1].image[0] = &lightmap;
	stages[0].bundle[1].tcGen = TexCoordGenLightmap;
	shader.multitextureEnv = int(GL_MODULATE);
	shader.optimalStageIteratorFunc = StageIteratorLightmappedMultitexture;
	// Forgets the environment recorded for the second texture unit, so that setting it shows up as
	// a call in the log.
	glState.texEnv[1] = 0;
	RB_BeginSurface(&shader, 0);
	Quad();
	ClearGlLog();
	RB_EndSurface();
	EXPECT_EQ(GlCalls("glDrawElements"), 1);
	EXPECT_NE(GlLog().find("glBindTexture(777)"), std::string::npos) << GlLog();
	// 0x2100 is GL_MODULATE; under r_lightmap the same unit gets 0x1e01, GL_REPLACE, which
	// discards the texture's colour.
	EXPECT_NE(GlLog().find("glTexEnvf(0x2100)"), std::string::npos) << "texture x lightmap";
	// The iterator has to leave the first unit selected, because later binds go to whichever unit
	// is current.
	EXPECT_EQ(glState.currenttmu, 0);
	Set("r_lightmap", "1");
	RB_BeginSurface(&shader, 0);
	Quad();
	ClearGlLog();
	RB_EndSurface();
	EXPECT_NE(GlLog().find("glTexEnvf(0x1e01)"), std::string::npos) << "the lightmap alone";
	Set("r_lightmap", "0");
}

// ---- room before writing ---------------------------------------------------------

TEST_F(Tess, QuadStampMakesRoomBeforeItWrites)
{
	Set("r_primitives", "2");
	RB_BeginSurface(&shader, 0);
	const vec3_t origin = {0, 0, 0}, left = {0, 1, 0}, up = {0, 0, 1};
	const byte white[4] = {255, 255, 255, 255};
	// 249 stamps of 4 vertexes make 996. One more would reach 1000, and a batch has to stay below
	// SHADER_MAX_VERTEXES, so the 250th stamp starts a new one.
	for (int i = 0; i < 249; i++)
		RB_AddQuadStamp(origin, left, up, white);
	EXPECT_EQ(tess.numVertexes, 996);
	ClearGlLog();
	RB_AddQuadStamp(origin, left, up, white);
	EXPECT_EQ(GlCalls("glDrawElements"), 1) << "the full batch is drawn first";
	EXPECT_EQ(tess.numVertexes, 4);
	EXPECT_EQ(tess.numIndexes, 6);
	EXPECT_EQ(tess.shader, &shader);
	// RB_EndSurface reads this slot to detect an overrun, so even a full batch has to leave it
	// zero.
	EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0) << "the last slot is never written";

	// an index budget runs out before the vertexes do
	tess.numIndexes = SHADER_MAX_INDEXES - 6;
	ClearGlLog();
	RB_AddQuadStamp(origin, left, up, white);
	EXPECT_EQ(GlCalls("glDrawElements"), 1);
	EXPECT_EQ(tess.numIndexes, 6);
	EXPECT_EQ(tess.indexes[SHADER_MAX_INDEXES - 1], 0);
}

TEST_F(Tess, StretchedPicturesSplitIntoBatchesThatFit)
{
	Set("r_primitives", "2");
	qhandle_t white = exports->RegisterShader("*white");
	exports->BeginFrame(StereoCenter);
	for (int i = 0; i < 251; i++)
		exports->DrawStretchPic(float(i), 0, 1, 1, 0, 0, 1, 1, white);
	// The pictures are only queued so far; their drawing happens inside EndFrame, so clearing the
	// log here loses none of it.
	ClearGlLog();
	exports->EndFrame(nullptr, nullptr);
	// 249 pictures fill the first batch with 249 * 6 = 1494 indexes, and the other two give 12.
	// The draws stand next to each other in the log, so the split repeats no state calls.
	EXPECT_NE(GlLog().find("glDrawElements(0x4,1494) glDrawElements(0x4,12) "), std::string::npos) << GlLog();
	EXPECT_EQ(tess.indexes[SHADER_MAX_INDEXES - 1], 0);
	EXPECT_EQ(tess.xyz[SHADER_MAX_VERTEXES - 1][0], 0);
}

TEST_F(Tess, OverflowChecksAndTheirErrors)
{
	RB_BeginSurface(&shader, 2);
	Quad();
	RB_CheckOverflow(4, 6);
	EXPECT_EQ(tess.numVertexes, 4) << "room left: nothing happens";
	// A request that does not fit first has the current batch drawn, then is measured alone.
	// Exactly 1000 is refused too, as the last slot has to stay free, hence the text "1000 >
	// 1000".
	EXPECT_EQ(CatchError([] { RB_CheckOverflow(SHADER_MAX_VERTEXES, 6); }), "RB_CheckOverflow: verts > MAX (1000 > 1000)");
	EXPECT_EQ(errorLevel, ErrorDrop);
	EXPECT_EQ(tess.numIndexes, 0) << "the batch was drawn first";
	EXPECT_EQ(CatchError([] { RB_CheckOverflow(4, SHADER_MAX_INDEXES); }), "RB_CheckOverflow: indices > MAX (6000 > 6000)");

	// a writer that ran past the buffer is caught at the end, and the batch
	// after it draws again
	RB_BeginSurface(&shader, 0);
	Quad();
	// Any value other than zero in the last slot counts as an overrun, even though this batch
	// holds only 6 indexes.
	tess.indexes[SHADER_MAX_INDEXES - 1] = 7;
	EXPECT_EQ(CatchError([] { RB_EndSurface(); }), "RB_EndSurface() - SHADER_MAX_INDEXES hit");
	RB_BeginSurface(&shader, 0);
	Quad();
	tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 1;
	EXPECT_EQ(CatchError([] { RB_EndSurface(); }), "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
	Set("r_primitives", "2");
	RB_BeginSurface(&shader, 0);
	Quad();
	ClearGlLog();
	// An empty string means no error was raised. Both marks set above must therefore have been
	// cleared when their errors were reported, or this batch would fail as well.
	EXPECT_EQ(CatchError([] { RB_EndSurface(); }), "");
	EXPECT_EQ(GlCalls("glDrawElements"), 1);
}

} // namespace
