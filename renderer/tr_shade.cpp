// The tessellator's batch and its drawing: consecutive surfaces of one
// shader and fog volume are gathered in tess and drawn together, stage by
// stage, by the shader's stage iterator; then the dynamic lights and the
// fog go over them. Triangles reach the GL as elements, as rebuilt strips
// or vertex by vertex (r_primitives).
#include "renderer/tr_local.h"

#include <cmath>
#include <cstring>

// Running totals kept by R_DrawStripElements: c_begins goes up once per call, even for an empty
// list, and once more for each strip restarted; c_vertexes counts the vertexes sent. Draws through
// glDrawElements add to neither.
int c_begins, c_vertexes;

// Single-pass shaders point the colour and coordinate arrays once for the
// whole batch.
static bool setArraysOnce;

// Indexed by a shader's optimalStageIteratorFunc, so the order here has to match those numbers.
// RB_BeginSurface lets 0 to 3 through and gives any other number the generic iterator.
void (*rb_stageIteratorTable[4])() = {
	RB_StageIteratorGeneric,
	RB_StageIteratorSky,
	RB_StageIteratorVertexLitTexture,
	RB_StageIteratorLightmappedMultitexture,
};

// The format must hold exactly one %s, for the name. The test comes first so that no string is
// built while logging is off.
static void LogComment(const char *format, const char *name)
{
	if (r_logFile->integer)
		GLimp_LogComment(va(format, name));
}

// The extension is optional, and a null pointer means the driver lacks it. Between lock and unlock
// the GL may work from its own copy of the enabled arrays, so their contents should be final by
// now.
static void LockArrays()
{
	if (drglLockArraysEXT) {
		drglLockArraysEXT(0, tess.numVertexes);
		GLimp_LogComment("glLockArraysEXT\n");
	}
}

static void UnlockArrays()
{
	if (drglUnlockArraysEXT) {
		drglUnlockArraysEXT();
		GLimp_LogComment("glUnlockArraysEXT\n");
	}
}

// [SECTION] element drawing ----------------------------------------------------------

static void ArrayElement(GLint index) { glArrayElement(index); }

// Sends one vertex in immediate mode from the tess arrays. Colour and coordinates must precede
// glVertex3fv, which emits the vertex with whatever is current. Bytes map to 0..1, so 51 becomes
// 0.2. A selected unit other than 0 means a two-texture draw, as DrawMultitextured leaves unit 1
// selected while drawing.
void R_ArrayElementDiscrete(GLint index)
{
	const byte *c = tess.svarsColors[index];
	glColor4f(float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f, float(c[3]) / 255.0f);
	if (glState.currenttmu && drglMultiTexCoord2fARB) {
		drglMultiTexCoord2fARB(GL_TEXTURE0_ARB, tess.svarsTexcoords[0][index][0], tess.svarsTexcoords[0][index][1]);
		drglMultiTexCoord2fARB(GL_TEXTURE1_ARB, tess.svarsTexcoords[1][index][0], tess.svarsTexcoords[1][index][1]);
	} else {
		glTexCoord2f(tess.svarsTexcoords[0][index][0], tess.svarsTexcoords[0][index][1]);
	}
	glVertex3fv(tess.xyz[index]);
}

// Joins neighbouring triangles of a plain triangle list into strips. The list 0 1 2, 2 1 3, 2 3 4
// sends 0 1 2, then 3, then 4: five vertexes in one strip instead of nine. A triangle not listed
// in that pattern begins a new strip, even if it shares the edge.
void R_DrawStripElements(int numIndexes, const int32_t *indexes, void (*element)(GLint))
{
	c_begins++;
	if (numIndexes < 3)
		return;

	glBegin(GL_TRIANGLE_STRIP);
	element(indexes[0]);
	element(indexes[1]);
	element(indexes[2]);
	c_vertexes += 3;
	int32_t last0 = indexes[0], last1 = indexes[1], last2 = indexes[2];
	bool even = false;

	// A trailing partial triangle is dropped: 8 indexes draw two triangles.
	for (int i = 3; i + 2 < numIndexes; i += 3) {
		int32_t a = indexes[i], b = indexes[i + 1], c = indexes[i + 2];
		// a triangle that shares the strip's last edge in the strip's
		// winding adds one vertex; anything else starts a new strip
		bool continues = even ? (a == last0 && b == last2) : (a == last2 && b == last1);
		if (continues) {
			element(c);
			c_vertexes++;
			// Winding alternates along a strip, so the edge to look for alternates too. After 0 1
			// 2 the next triangle must start 2 1; after 2 1 3 it must start 2 3.
			even = !even;
		} else {
			glEnd();
			glBegin(GL_TRIANGLE_STRIP);
			c_begins++;
			element(a);
			element(b);
			element(c);
			c_vertexes += 3;
			// A new strip starts with its first triangle in normal winding, so the alternation
			// starts over.
			even = false;
		}
		last0 = a;
		last1 = b;
		last2 = c;
	}
	glEnd();
}

void R_DrawElements(int numIndexes, const int32_t *indexes)
{
	// With r_primitives at 0 the choice is automatic: indexed arrays when array locking exists,
	// strips otherwise. Numbers other than 0 to 3 draw nothing at all.
	int primitives = r_primitives->integer;
	if (primitives == 0)
		primitives = drglLockArraysEXT ? 2 : 1;
	switch (primitives) {
	case 2: glDrawElements(GL_TRIANGLES, numIndexes, GL_UNSIGNED_INT, indexes); break;
	case 1: R_DrawStripElements(numIndexes, indexes, ArrayElement); break;
	case 3: R_DrawStripElements(numIndexes, indexes, R_ArrayElementDiscrete); break;
	default: break;
	}
}

// [SECTION] images --------------------------------------------------------------------

void R_BindAnimatedImage(const TextureBundle *bundle)
{
	// A video bundle ignores its image list; running and uploading the cinematic takes the place
	// of GL_Bind.
	if (bundle->isVideoMap) {
		ri.CIN_RunCinematic(bundle->videoMapHandle);
		ri.CIN_UploadCinematic(bundle->videoMapHandle);
		return;
	}
	// The clamp keeps the index below inside image[], whatever count the shader carries. Counts of
	// 0 and 1 both use the first image.
	int frames = bundle->numImageAnimations;
	if (frames > MAX_IMAGE_ANIMATIONS)
		frames = MAX_IMAGE_ANIMATIONS;
	if (frames <= 1) {
		GL_Bind(bundle->image[0]);
		return;
	}
	// the time scaled to 1/1024 frames, rounded, then whole frames
	long index = ri.lrintf(tess.shaderTime * bundle->imageAnimationSpeed * FUNCTABLE_SIZE) >> 10;
	// Shader time can be negative when timeOffset lies ahead of the scene time, and a negative
	// remainder would index before the array. With a FUNCTABLE_SIZE of 1024, a speed of 8 and a
	// time of 0.5, the index is 4, which picks image 1 of 3.
	if (index < 0)
		index = 0;
	GL_Bind(bundle->image[index % frames]);
}

// [SECTION] dynamic lights and fog -------------------------------------------------------

void RB_DlightVertexes(const DynamicLight *dl, float (*texCoords)[2], byte (*colors)[4], byte *clipBits)
{
	// Fills coordinates, colour and clip bits for one light over the whole batch. The radius must
	// be above zero, which the caller checks. The light image spans half a radius to either side:
	// at radius 200, an x distance of 50 gives s = 0.75 and 100 gives the edge at 1.
	float radius = dl->radius, scale = 1.0f / radius;
	float floatColor[3] = {dl->color[0] * 255, dl->color[1] * 255, dl->color[2] * 255};
	float grey = r_greyscale->value;
	// An integer setting of 1 or more replaces the colour by its luminance; a fraction blends
	// towards it. A pure red light at 0.5 keeps about 155 in red and gains about 27 in green and
	// blue.
	if (r_greyscale->integer || grey != 0) {
		float luminance = (0.2126f * dl->color[0] + 0.7152f * dl->color[1] + 0.0722f * dl->color[2]) * 255;
		for (int k = 0; k < 3; k++)
			floatColor[k] = r_greyscale->integer ? luminance : floatColor[k] * (1 - grey) + luminance * grey;
	}

	for (int i = 0; i < tess.numVertexes; i++) {
		backEnd.pc.c_dlightVertexes++;
		vec3_t dist;
		VectorSubtract(dl->transformed, tess.xyz[i], dist);
		texCoords[i][0] = 0.5f + dist[0] * scale;
		texCoords[i][1] = 0.5f + dist[1] * scale;

		int clip = 0;
		float modulate;
		// With all six bits set, a vertex that faces away never saves a triangle from rejection by
		// itself; the other corners' bits decide.
		if (!r_dlightBacks->integer && DotProduct(dist, tess.normal[i]) < 0) {
			// facing away: no light of its own, whatever the vertex before
			// it received
			clip = 63;
			modulate = 0;
		} else {
			if (texCoords[i][0] < 0)
				clip |= 1;
			else if (texCoords[i][0] > 1)
				clip |= 2;
			if (texCoords[i][1] < 0)
				clip |= 4;
			else if (texCoords[i][1] > 1)
				clip |= 8;
			if (dist[2] > radius) {
				clip |= 16;
				modulate = 0;
			} else if (dist[2] < -radius) {
				clip |= 32;
				modulate = 0;
			} else {
				// Full strength up to half the radius, then a linear fall to zero at the radius:
				// at radius 200, a height of 150 gives 0.5.
				float height = fabsf(dist[2]);
				modulate = height < radius * 0.5f ? 1.0f : 2.0f * (radius - height) * scale;
			}
		}
		clipBits[i] = byte(clip);
		for (int k = 0; k < 3; k++) {
			long v = ri.lrintf(floatColor[k] * modulate);
			// Light colours may exceed 1, so the result is held at 255 instead of wrapping round
			// to a dark value.
			colors[i][k] = byte(v < 0 ? 0 : v > 255 ? 255 : v);
		}
		colors[i][3] = 255;
	}
}

void ProjectDlightTexture_scalar()
{
	// One set of buffers serves all lights, so a light has to be drawn before the next one is
	// computed. They are sized for a full batch, and the kept triangles can't outnumber the
	// batch's own.
	static float texCoordsArray[SHADER_MAX_VERTEXES][2];
	static byte colorArray[SHADER_MAX_VERTEXES][4];
	static byte clipBits[SHADER_MAX_VERTEXES];
	static int32_t hitIndexes[SHADER_MAX_INDEXES];

	if (!backEnd.refdef.numDlights || !backEnd.refdef.dlights)
		return;
	for (int l = 0; l < backEnd.refdef.numDlights && l < MAX_DLIGHTS; l++) {
		// Bit l of dlightBits says that light l may touch this batch.
		if (!(tess.dlightBits & (1 << l)))
			continue;
		const DynamicLight *dl = &backEnd.refdef.dlights[l];
		// a light without reach touches nothing (and gives no coordinates)
		if (!(dl->radius > 0))
			continue;
		RB_DlightVertexes(dl, texCoordsArray, colorArray, clipBits);

		int numIndexes = 0;
		for (int i = 0; i + 2 < tess.numIndexes; i += 3) {
			int32_t a = tess.indexes[i], b = tess.indexes[i + 1], c = tess.indexes[i + 2];
			// A bit common to all three corners means the triangle lies wholly beyond one side of
			// the light. Corners with 1, 5 and 1 share bit 1 and are skipped; corners with 1, 2
			// and 0 share nothing, so that triangle is kept because it may span the light.
			if (clipBits[a] & clipBits[b] & clipBits[c])
				continue;
			hitIndexes[numIndexes++] = a;
			hitIndexes[numIndexes++] = b;
			hitIndexes[numIndexes++] = c;
		}
		if (!numIndexes)
			continue;

		glEnableClientState(GL_TEXTURE_COORD_ARRAY);
		glTexCoordPointer(2, GL_FLOAT, 0, texCoordsArray[0]);
		glEnableClientState(GL_COLOR_ARRAY);
		glColorPointer(4, GL_UNSIGNED_BYTE, 0, colorArray);
		GL_Bind(tr.dlightImage);
		// An additive light adds its own colour; the other kind is multiplied by what is already
		// in the frame, so dark surfaces stay dark. The equal depth test limits both to pixels
		// this batch has laid down.
		if (dl->additive)
			GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE | GLS_DEPTHFUNC_EQUAL);
		else
			GL_State(GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ONE | GLS_DEPTHFUNC_EQUAL);
		R_DrawElements(numIndexes, hitIndexes);
		backEnd.pc.c_totalIndexes += numIndexes;
		backEnd.pc.c_dlightIndexes += numIndexes;
	}
}

void RB_FogPass()
{
	// Fog number 0 stands for no fog, so usable volumes run from 1 to numfogs - 1.
	if (!tr.world || tess.fogNum <= 0 || tess.fogNum >= tr.world->numfogs)
		return;
	const FogVolume *fog = &tr.world->fogs[tess.fogNum];

	glEnableClientState(GL_COLOR_ARRAY);
	// The pointer calls record addresses, so the arrays may be filled afterwards, as long as that
	// happens before the draw. This overwrites the last stage's colours and coordinates, so the
	// fog pass has to come after the stages.
	glColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svarsColors);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	glTexCoordPointer(2, GL_FLOAT, 0, tess.svarsTexcoords[0]);
	for (int i = 0; i < tess.numVertexes; i++)
		memcpy(tess.svarsColors[i], &fog->colorInt, 4);
	RB_CalcFogTexCoords(tess.svarsTexcoords[0][0]);
	GL_Bind(tr.fogImage);
	constexpr uint32_t blend = GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA;
	GL_State(tess.shader->fogPass == FogPassEqual ? blend | GLS_DEPTHFUNC_EQUAL : blend);
	R_DrawElements(tess.numIndexes, tess.indexes);
}

// The passes every iterator ends with: the batch's dynamic lights (where
// the shader takes them) and its fog.
static void LightsAndFog(bool lit)
{
	// Blended shaders, which sort after opaque, take no dynamic lights here. Lights go before fog
	// so that the fog also covers the light they add.
	if (tess.dlightBits && tess.shader->sort <= SortOpaque && lit)
		ProjectDlightTexture_scalar();
	if (tess.fogNum && tess.shader->fogPass)
		RB_FogPass();
}

// [SECTION] stage iterators -----------------------------------------------------------------

static void DrawMultitextured(const ShaderStage *stage)
{
	GL_State(stage->stateBits);
	if (backEnd.viewParms.isPortal)
		glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);

	// Unit 0 needs no enabling, as it is the unit in use outside this function. Unit 1 is switched
	// on for this draw and off again after it.
	GL_SelectTexture(0);
	glTexCoordPointer(2, GL_FLOAT, 0, tess.svarsTexcoords[0]);
	R_BindAnimatedImage(&stage->bundle[0]);

	GL_SelectTexture(1);
	glEnable(GL_TEXTURE_2D);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	// A multitextureEnv of 0 means modulate. In the lightmap view, replace makes the second
	// texture hide the first.
	int env = tess.shader->multitextureEnv ? tess.shader->multitextureEnv : int(GL_MODULATE);
	GL_TexEnv(r_lightmap->integer ? int(GL_REPLACE) : env);
	glTexCoordPointer(2, GL_FLOAT, 0, tess.svarsTexcoords[1]);
	R_BindAnimatedImage(&stage->bundle[1]);

	R_DrawElements(tess.numIndexes, tess.indexes);

	// Later passes set their coordinates and images without choosing a unit, so unit 0 must be
	// selected again here.
	glDisable(GL_TEXTURE_2D);
	GL_SelectTexture(0);
}

static void IterateStagesGeneric()
{
	for (int s = 0; s < MAX_SHADER_STAGES; s++) {
		const ShaderStage *stage = static_cast<const ShaderStage *>(tess.xstages[s]);
		// The first empty slot ends the list, so stages must be packed without gaps.
		if (!stage)
			break;
		RB_ComputeColors(stage);
		RB_ComputeTexCoords(stage);
		// With several passes the arrays were off during the lock, so the pointers are set again
		// for this stage's data.
		if (!setArraysOnce) {
			glEnableClientState(GL_COLOR_ARRAY);
			glColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svarsColors);
		}
		if (stage->bundle[1].image[0]) {
			DrawMultitextured(stage);
		} else {
			if (!setArraysOnce)
				glTexCoordPointer(2, GL_FLOAT, 0, tess.svarsTexcoords[0]);
			R_BindAnimatedImage(&stage->bundle[0]);
			GL_State(stage->stateBits);
			R_DrawElements(tess.numIndexes, tess.indexes);
		}
		// the lightmap view shows the lightmap stage alone
		if (r_lightmap->integer && (stage->bundle[0].isLightmap || stage->bundle[1].isLightmap))
			break;
	}
}

void RB_StageIteratorGeneric()
{
	const Shader *shader = tess.shader;
	// Deforms come first: they move positions and normals that the colours, coordinates, lights
	// and fog read, and some change the vertex and index counts that LockArrays uses.
	RB_DeformTessGeometry();
	LogComment("--- RB_StageIteratorGeneric( %s ) ---\n", shader->name);
	GL_Cull(shader->cullType);

	// Stays on through the lights and fog as well. Their equal depth tests would miss if they were
	// drawn without the offset the stages had.
	if (shader->polygonOffset) {
		glEnable(GL_POLYGON_OFFSET_FILL);
		glPolygonOffset(r_offsetfactor->value, r_offsetunits->value);
	}

	if (tess.numPasses > 1 || shader->multitextureEnv) {
		// Colours and coordinates change from stage to stage, so they are disabled before the lock
		// and enabled after it; just the positions are locked.
		setArraysOnce = false;
		glDisableClientState(GL_COLOR_ARRAY);
		glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	} else {
		setArraysOnce = true;
		glEnableClientState(GL_COLOR_ARRAY);
		glColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svarsColors);
		glEnableClientState(GL_TEXTURE_COORD_ARRAY);
		glTexCoordPointer(2, GL_FLOAT, 0, tess.svarsTexcoords[0]);
	}

	// The stride of 16 bytes steps over the fourth float of each position.
	glVertexPointer(3, GL_FLOAT, 16, tess.xyz);
	LockArrays();
	if (!setArraysOnce) {
		glEnableClientState(GL_TEXTURE_COORD_ARRAY);
		glEnableClientState(GL_COLOR_ARRAY);
	}

	IterateStagesGeneric();

	// neither sky nor surfaces marked against them take dynamic lights
	LightsAndFog(!(shader->surfaceFlags & (0x20000 | 0x4)));
	UnlockArrays();
	if (shader->polygonOffset)
		glDisable(GL_POLYGON_OFFSET_FILL);
}

void RB_StageIteratorVertexLitTexture()
{
	const Shader *shader = tess.shader;
	// This path runs no deforms and no generators: colours come from the entity's lighting,
	// coordinates straight from the vertexes. The shader must have a first stage, whose state and
	// image are used.
	RB_CalcDiffuseColor(tess.svarsColors[0]);
	LogComment("--- RB_StageIteratorVertexLitTexturedUnfogged( %s ) ---\n", shader->name);
	GL_Cull(shader->cullType);

	glEnableClientState(GL_COLOR_ARRAY);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	glColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svarsColors);
	glTexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][0]);
	glVertexPointer(3, GL_FLOAT, 16, tess.xyz);
	LockArrays();

	const ShaderStage *stage = static_cast<const ShaderStage *>(tess.xstages[0]);
	R_BindAnimatedImage(&stage->bundle[0]);
	GL_State(stage->stateBits);
	R_DrawElements(tess.numIndexes, tess.indexes);

	LightsAndFog(true);
	UnlockArrays();
}

void RB_StageIteratorLightmappedMultitexture()
{
	const Shader *shader = tess.shader;
	const ShaderStage *stage = static_cast<const ShaderStage *>(tess.xstages[0]);
	LogComment("--- RB_StageIteratorLightmappedMultitexture( %s ) ---\n", shader->name);
	GL_Cull(shader->cullType);
	// The state is fixed here and the stage's own stateBits are not read. Colour is constant too,
	// so the result is base texture times lightmap.
	GL_State(GLS_DEPTHMASK_TRUE);
	glVertexPointer(3, GL_FLOAT, 16, tess.xyz);
	glEnableClientState(GL_COLOR_ARRAY);
	glColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.constantColor255);

	GL_SelectTexture(0);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	R_BindAnimatedImage(&stage->bundle[0]);
	glTexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][0]);

	GL_SelectTexture(1);
	glEnable(GL_TEXTURE_2D);
	GL_TexEnv(r_lightmap->integer ? int(GL_REPLACE) : int(GL_MODULATE));
	R_BindAnimatedImage(&stage->bundle[1]);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	// The vertex holds two coordinate pairs, texture then lightmap, hence the second pair with the
	// same 16-byte stride.
	glTexCoordPointer(2, GL_FLOAT, 16, tess.texCoords[0][1]);

	LockArrays();
	R_DrawElements(tess.numIndexes, tess.indexes);
	glDisable(GL_TEXTURE_2D);
	// Coordinate arrays are enabled per unit, so unit 1's must be turned off before unit 0 is
	// selected.
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	GL_SelectTexture(0);

	LightsAndFog(true);
	UnlockArrays();
}

// [SECTION] the batch ---------------------------------------------------------------------

void RB_BeginSurface(Shader *shader, int fogNum)
{
	// A remapped shader replaces the requested one here, so tess.shader and everything read from
	// it belong to the replacement.
	Shader *state = shader && shader->remappedShader ? shader->remappedShader : shader;
	tess.numIndexes = 0;
	tess.numVertexes = 0;
	tess.shader = state;
	tess.fogNum = fogNum;
	tess.dlightBits = 0;
	// A batch without a shader can still be filled, but RB_EndSurface discards it because it has
	// no iterator.
	if (!state) {
		tess.numPasses = 0;
		tess.xstages = nullptr;
		tess.currentStageIteratorFunc = nullptr;
		tess.shaderTime = backEnd.refdef.floatTime;
		return;
	}
	tess.numPasses = state->numUnfoggedPasses;
	tess.xstages = reinterpret_cast<void **>(state->stages);
	int iterator = state->optimalStageIteratorFunc;
	tess.currentStageIteratorFunc =
		iterator >= 0 && iterator < 4 ? rb_stageIteratorTable[iterator] : RB_StageIteratorGeneric;
	tess.shaderTime = backEnd.refdef.floatTime - state->timeOffset;
	// The time stops at clampTime, and 0 means no limit. A scene time of 12 with an offset of 10
	// gives 2, held to 1.5 if clampTime is 1.5.
	if (state->clampTime && tess.shaderTime >= state->clampTime)
		tess.shaderTime = state->clampTime;
}

static void DrawTris()
{
	GL_Bind(tr.whiteImage);
	glColor3f(1, 1, 1);
	GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
	// A depth range of 0 to 0 puts the lines at the nearest depth, so they show through whatever
	// stands in front. It must be restored below or later drawing would be flattened too.
	glDepthRange(0, 0);
	glDisableClientState(GL_COLOR_ARRAY);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	glVertexPointer(3, GL_FLOAT, 16, tess.xyz);
	LockArrays();
	R_DrawElements(tess.numIndexes, tess.indexes);
	UnlockArrays();
	glDepthRange(0, 1);
}

static void DrawNormals()
{
	GL_Bind(tr.whiteImage);
	glColor3f(1, 1, 1);
	glDepthRange(0, 0);
	GL_State(GLS_POLYMODE_LINE | GLS_DEPTHMASK_TRUE);
	glBegin(GL_LINES);
	for (int i = 0; i < tess.numVertexes; i++) {
		vec3_t end;
		glVertex3fv(tess.xyz[i]);
		// The line runs 2 units along the normal.
		VectorMA(tess.xyz[i], 2, tess.normal[i], end);
		glVertex3fv(end);
	}
	glEnd();
	glDepthRange(0, 1);
}

void RB_EndSurface()
{
	if (tess.numIndexes == 0)
		return;
	Shader *shader = tess.shader;
	if (!shader || !tess.currentStageIteratorFunc || !mini_CurrentContext) {
		// The batch is emptied before returning, here and ahead of the errors below, so that
		// nothing stale is drawn later.
		tess.numIndexes = tess.numVertexes = 0;
		return;
	}
	// the last slots stay empty while every writer checks for room first;
	// they are cleared again so that the next frame starts sound
	if (tess.indexes[SHADER_MAX_INDEXES - 1] != 0) {
		tess.indexes[SHADER_MAX_INDEXES - 1] = 0;
		tess.numIndexes = tess.numVertexes = 0;
		ri.Error(ErrorDrop, "RB_EndSurface() - SHADER_MAX_INDEXES hit");
		return;
	}
	if (tess.xyz[SHADER_MAX_VERTEXES - 1][0] != 0) {
		tess.xyz[SHADER_MAX_VERTEXES - 1][0] = 0;
		tess.numIndexes = tess.numVertexes = 0;
		ri.Error(ErrorDrop, "RB_EndSurface() - SHADER_MAX_VERTEXES hit");
		return;
	}
	// the stencil-shadow batch belongs to the shadow code, which draws it
	// itself; it is not drawn as a surface
	if (shader == tr.shadowShader) {
		RB_ShadowTessEnd();
		tess.numIndexes = tess.numVertexes = 0;
		return;
	}
	// A debugging aid: with r_debugSort above 0, shaders that sort beyond that value are not
	// drawn.
	if (r_debugSort->integer && float(r_debugSort->integer) < shader->sort)
		return;

	backEnd.pc.c_shaders++;
	backEnd.pc.c_vertexes += tess.numVertexes;
	backEnd.pc.c_indexes += tess.numIndexes;
	// Counts the indexes once per pass; ProjectDlightTexture_scalar adds its own for the lights.
	backEnd.pc.c_totalIndexes += tess.numIndexes * tess.numPasses;

	tess.currentStageIteratorFunc();

	if (r_showtris->integer)
		DrawTris();
	if (r_shownormals->integer)
		DrawNormals();

	// the vertexes go with the indexes: a batch is drawn once
	tess.numIndexes = tess.numVertexes = 0;
	GLimp_LogComment("----------\n");
}

void RB_CheckOverflow(int verts, int indexes)
{
	if (RB_TessHasRoom(verts, indexes))
		return;
	// Draws what has been gathered and then reopens a batch with the same shader and fog.
	// RB_BeginSurface clears dlightBits, so light bits set before this call don't carry over.
	RB_EndSurface();
	// A request equal to the limit fails as well, because the last slot has to stay empty for the
	// check in RB_EndSurface.
	if (verts >= SHADER_MAX_VERTEXES)
		ri.Error(ErrorDrop, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
	if (indexes >= SHADER_MAX_INDEXES)
		ri.Error(ErrorDrop, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
	RB_BeginSurface(tess.shader, tess.fogNum);
}
