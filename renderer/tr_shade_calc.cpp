// What a batch's shader does to its vertexes before they are drawn: the
// vertex deforms, and for every stage its colours (colour and alpha
// generators, fog adjustment, greyscale) and both bundles' texture
// coordinates (generator, then the modifier list). Waves are lookups in
// the five function tables of R_Init.
//
// Shader scripts come from downloaded archives, so every table index is
// masked and every float that becomes an integer goes through Trunc.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstring>

// The fixed world point the specular alpha takes as its light.
static const vec3_t lightOrigin = {-960, 1980, 96};

// The six vertex pairs of a quad.
static const int edgeVerts[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Truncation toward zero that stays defined for values no int holds (a
// script's huge or NaN numbers): those give 0.
static int Trunc(float value)
{
	// The bounds are the largest floats below 2^31 in size, and they are themselves excluded. The
	// test is written as a negation because comparisons with NaN are false, so NaN also ends up at
	// 0.
	if (!(value > -2147483520.0f && value < 2147483520.0f))
		return 0;
	return int(value);
}

// Rounds to the nearest integer where Trunc cuts: 2.7 gives 3 here and 2 there.
static int Round(float value) { return int(ri.lrintf(value)); }

static byte ClampByte(int value) { return byte(value < 0 ? 0 : value > 255 ? 255 : value); }

// Approximates 1 / sqrt(x) for positive x: halving the bits halves the exponent for a first guess,
// and one Newton step refines it to within about 0.2 percent. An x of 4 gives about 0.499. Results
// can land slightly off unit length, so callers must not count on exact values.
float R_RecipSqrt(float x)
{
	uint32_t bits;
	memcpy(&bits, &x, sizeof(bits));
	bits = 0x5f3759df - (bits >> 1);
	float y;
	memcpy(&y, &bits, sizeof(y));
	return y * (1.5f - 0.5f * x * y * y);
}

void R_VectorNormalizeFast(vec3_t v)
{
	float length = DotProduct(v, v);
	// A zero vector has no direction and is left as it is. The variable holds the squared length,
	// which is what R_RecipSqrt takes.
	if (length <= 0)
		return;
	VectorScale(v, R_RecipSqrt(length), v);
}

// [SECTION] waves -------------------------------------------------------------------

const float *TableForFunc(WaveFunc func)
{
	switch (func) {
	case WaveSin: return tr.sinTable;
	case WaveSquare: return tr.squareTable;
	case WaveTriangle: return tr.triangleTable;
	case WaveSawtooth: return tr.sawToothTable;
	case WaveInverseSawtooth: return tr.inverseSawToothTable;
	default: break;
	}
	// Noise has no table and would end up here; RB_CalcWaveColor deals with it before asking. The
	// sine table is returned after the error so that the caller still has a valid pointer.
	ri.Error(ErrorDrop, "TableForFunc called with invalid function '%d' in shader '%s'", int(func),
		tess.shader ? tess.shader->name : "");
	return tr.sinTable;
}

// One cycle is one pass through the table, and the mask wraps the rest, which needs a power-of-two
// size. With 1024 entries, 1.25 becomes 1280 and wraps to 256, a quarter cycle; -0.25 becomes -256
// and wraps to 768, three quarters.
static float WaveAt(const float *table, float base, float amplitude, float at)
{
	return base + table[Round(at * FUNCTABLE_SIZE) & (FUNCTABLE_SIZE - 1)] * amplitude;
}

// The phase is in cycles and is not scaled by the frequency; shader time times frequency is added
// to it.
float RB_EvalWaveForm(const WaveForm *wave)
{
	const float *table = TableForFunc(wave->func);
	return WaveAt(table, wave->base, wave->amplitude, wave->phase + tess.shaderTime * wave->frequency);
}

float RB_EvalWaveFormClamped(const WaveForm *wave)
{
	float glow = RB_EvalWaveForm(wave);
	if (glow < 0)
		return 0;
	if (glow > 1)
		return 1;
	return glow;
}

// [SECTION] deforms ----------------------------------------------------------------------

void RB_CalcDeformVertexes(const DeformStage *ds)
{
	const WaveForm &wave = ds->deformationWave;
	// Without a frequency the wave stands still, so it is evaluated once and all vertexes move the
	// same distance along their normals. The spread plays no part in this case.
	if (wave.frequency == 0) {
		float scale = RB_EvalWaveForm(&wave);
		for (int i = 0; i < tess.numVertexes; i++)
			VectorMA(tess.xyz[i], scale, tess.normal[i], tess.xyz[i]);
		return;
	}
	const float *table = TableForFunc(wave.func);
	for (int i = 0; i < tess.numVertexes; i++) {
		// The position shifts the phase, so the wave runs across the surface. With a spread of
		// 0.01, a vertex whose coordinates sum to 25 is a quarter cycle ahead of one at the
		// origin.
		float off = (tess.xyz[i][0] + tess.xyz[i][1] + tess.xyz[i][2]) * ds->deformationSpread;
		float scale = WaveAt(table, wave.base, wave.amplitude, off + wave.phase + tess.shaderTime * wave.frequency);
		VectorMA(tess.xyz[i], scale, tess.normal[i], tess.xyz[i]);
	}
}

void RB_CalcDeformNormals(const DeformStage *ds)
{
	const WaveForm &wave = ds->deformationWave;
	float t = tess.shaderTime * wave.frequency;
	for (int i = 0; i < tess.numVertexes; i++) {
		// Positions stay put; the normals are disturbed, which shows in later lighting and
		// reflections. The noise is sampled at the position and at shader time times frequency.
		float x = tess.xyz[i][0] * 0.98f, y = tess.xyz[i][1] * 0.98f, z = tess.xyz[i][2] * 0.98f;
		float *normal = tess.normal[i];
		normal[0] += wave.amplitude * R_NoiseGet4f(x, y, z, t);
		// The shifts of 100 and 200 take each component from another part of the noise field;
		// otherwise all three would move together.
		normal[1] += wave.amplitude * R_NoiseGet4f(100 + x, y, z, t);
		normal[2] += wave.amplitude * R_NoiseGet4f(200 + x, y, z, t);
		R_VectorNormalizeFast(normal);
	}
}

void RB_CalcBulgeVertexes(const DeformStage *ds)
{
	// Uses the scene's time, scaled by 0.001, instead of shader time, so the shader's timeOffset
	// and clampTime have no effect on a bulge.
	float now = ds->bulgeSpeed * 0.001f * float(backEnd.refdef.time);
	for (int i = 0; i < tess.numVertexes; i++) {
		// The first texture coordinate sets where on the wave a vertex sits. The argument is in
		// radians, so the factor turns 2 pi into one full table: an argument of pi lands halfway,
		// where the sine is zero.
		int off = Trunc((ds->bulgeWidth * tess.texCoords[i][0][0] + now) * (FUNCTABLE_SIZE / (float(M_PI) * 2)));
		float scale = tr.sinTable[off & (FUNCTABLE_SIZE - 1)] * ds->bulgeHeight;
		VectorMA(tess.xyz[i], scale, tess.normal[i], tess.xyz[i]);
	}
}

void RB_CalcMoveVertexes(const DeformStage *ds)
{
	// One wave value for the whole batch, so it moves rigidly and keeps its shape and normals.
	float scale = RB_EvalWaveForm(&ds->deformationWave);
	vec3_t offset;
	VectorScale(ds->moveVector, scale, offset);
	for (int i = 0; i < tess.numVertexes; i++)
		VectorAdd(tess.xyz[i], offset, tess.xyz[i]);
}

// A direction of the view turned into the current entity's space (the
// world entity's space is the world's).
static void ViewAxisInEntitySpace(int axis, vec3_t out)
{
	const float *world = backEnd.viewParms.orientation.axis[axis];
	if (backEnd.currentEntity == &tr.worldEntity || !backEnd.currentEntity) {
		VectorCopy(world, out);
		return;
	}
	// Each component is the direction's projection on one entity axis. For an entity whose first
	// axis points along world y, the world direction (0, 1, 0) becomes (1, 0, 0).
	for (int i = 0; i < 3; i++)
		out[i] = DotProduct(world, backEnd.orientation.axis[i]);
}

// The groups of four vertexes and six indexes an autosprite deform turns;
// a batch that is not made of whole quads warns, and only its whole quads
// are used (a partial group would read vertexes past the batch).
static int SpriteGroups(const char *vertexWarning, const char *indexWarning)
{
	if (tess.numVertexes & 3)
		ri.Printf(PrintWarning, vertexWarning, tess.shader->name);
	if (tess.numIndexes != (tess.numVertexes >> 2) * 6)
		ri.Printf(PrintWarning, indexWarning, tess.shader->name);
	// The smaller of the two counts wins: 8 vertexes with 6 indexes give one group, and 10
	// vertexes with 12 indexes give two.
	int groups = tess.numVertexes / 4;
	return groups < tess.numIndexes / 6 ? groups : tess.numIndexes / 6;
}

static void AutospriteDeform()
{
	int groups = SpriteGroups("Autosprite shader %s had odd vertex count\n", "Autosprite shader %s had odd index count\n");
	// The quads are stamped back into the same batch from its start, so a group's centre, radius
	// and colour are taken before its stamp can overwrite them.
	tess.numVertexes = 0;
	tess.numIndexes = 0;

	vec3_t leftDir, upDir;
	ViewAxisInEntitySpace(1, leftDir);
	ViewAxisInEntitySpace(2, upDir);

	for (int g = 0; g < groups; g++) {
		int i = g * 4;
		const float *xyz = tess.xyz[i];
		vec3_t mid;
		for (int k = 0; k < 3; k++)
			mid[k] = 0.25f * (xyz[k] + xyz[4 + k] + xyz[8 + k] + xyz[12 + k]);
		vec3_t delta;
		VectorSubtract(xyz, mid, delta);
		// Centre to corner times 0.707 is half the side of a square: a 10 by 10 quad has a corner
		// distance of 7.07 and a radius of 5. Other shapes come out as squares too.
		float radius = VectorLength(delta) * 0.707f;

		vec3_t left, up;
		VectorScale(leftDir, radius, left);
		VectorScale(upDir, radius, up);
		// A mirror reverses handedness; turning left round keeps the quad's winding right for the
		// culling.
		if (backEnd.viewParms.isMirror)
			VectorNegate(left, left);
		// Scaled entity axes would also scale the sprite, so the length of the first axis is
		// divided out; the other axes are taken to have the same scale. A zero length yields zero
		// vectors instead of a division by zero.
		if (backEnd.currentEntity && backEnd.currentEntity->e.nonNormalizedAxes) {
			float axisLength = VectorLength(backEnd.currentEntity->e.axis[0]);
			axisLength = axisLength ? 1.0f / axisLength : 0.0f;
			VectorScale(left, axisLength, left);
			VectorScale(up, axisLength, up);
		}
		byte colour[4];
		memcpy(colour, tess.vertexColors[i], 4);
		RB_AddQuadStamp(mid, left, up, colour);
	}
}

// Turns long quads such as beams about their long axis to face the view. The two shortest vertex
// pairs are taken as the ends, the line between their midpoints is the axis, and each end is laid
// out again at right angles to that axis and the view direction. The indexes are left alone.
static void Autosprite2Deform()
{
	int groups = SpriteGroups("Autosprite2 shader %s had odd vertex count", "Autosprite2 shader %s had odd index count");
	vec3_t forward;
	ViewAxisInEntitySpace(0, forward);

	for (int g = 0; g < groups; g++) {
		int i = g * 4, j = g * 6;
		float *xyz = tess.xyz[i];

		float lengths[2] = {999999, 999999};
		int nums[2] = {0, 0};
		for (int e = 0; e < 6; e++) {
			vec3_t temp;
			// Positions are four floats apart. All six pairs are tried, diagonals included,
			// because the vertex order of the quad isn't known. Lengths stay squared here, which
			// is enough for comparing.
			VectorSubtract(xyz + 4 * edgeVerts[e][0], xyz + 4 * edgeVerts[e][1], temp);
			float l = DotProduct(temp, temp);
			if (l < lengths[0]) {
				// The former shortest moves to second place before it is replaced, so both ends
				// are kept in one pass.
				nums[1] = nums[0];
				lengths[1] = lengths[0];
				nums[0] = e;
				lengths[0] = l;
			} else if (l < lengths[1]) {
				nums[1] = e;
				lengths[1] = l;
			}
		}

		vec3_t mid[2];
		for (int k = 0; k < 2; k++) {
			const float *v1 = xyz + 4 * edgeVerts[nums[k]][0];
			const float *v2 = xyz + 4 * edgeVerts[nums[k]][1];
			for (int c = 0; c < 3; c++)
				mid[k][c] = 0.5f * (v1[c] + v2[c]);
		}
		vec3_t major, minor;
		VectorSubtract(mid[1], mid[0], major);
		CrossProduct(major, forward, minor);
		VectorNormalize(minor);

		for (int k = 0; k < 2; k++) {
			int a = edgeVerts[nums[k]][0], b = edgeVerts[nums[k]][1];
			float *v1 = xyz + 4 * a;
			float *v2 = xyz + 4 * b;
			// Half the end's width, so the quad keeps its size: an end 2 units wide has a squared
			// length of 4 and an l of 1.
			float l = 0.5f * sqrtf(lengths[k]);
			bool inOrder = false;
			for (int p = 0; p < 5; p++) {
				// Whether the index list runs from a to b decides which of them goes to which
				// side. Swapping them would twist the quad or turn its face away.
				if (tess.indexes[j + p] == i + a && tess.indexes[j + p + 1] == i + b) {
					inOrder = true;
					break;
				}
			}
			if (inOrder) {
				VectorMA(mid[k], -l, minor, v1);
				VectorMA(mid[k], l, minor, v2);
			} else {
				VectorMA(mid[k], l, minor, v1);
				VectorMA(mid[k], -l, minor, v2);
			}
		}
	}
}

void DeformText(const char *text)
{
	static const byte white[4] = {255, 255, 255, 255};
	vec3_t height = {0, 0, -1};
	vec3_t width;
	// The first vertex's normal stands for the whole quad, and its first four vertexes give the
	// centre and height. The text direction is at right angles to the normal and to straight down.
	CrossProduct(tess.normal[0], height, width);

	vec3_t mid = {0, 0, 0};
	float bottom = 999999, top = -999999;
	for (int i = 0; i < 4; i++) {
		VectorAdd(tess.xyz[i], mid, mid);
		if (tess.xyz[i][2] < bottom)
			bottom = tess.xyz[i][2];
		if (tess.xyz[i][2] > top)
			top = tess.xyz[i][2];
	}
	VectorScale(mid, 0.25f, mid);

	height[0] = 0;
	height[1] = 0;
	// Both vectors are half extents, with characters three quarters as wide as tall. A quad 40
	// high gives 20 and 15, so a character is 30 wide.
	height[2] = (top - bottom) * 0.5f;
	VectorScale(width, height[2] * -0.75f, width);

	// the scene's texts are 32 bytes that a module fills: no terminator
	// is relied on
	int length = int(strnlen(text, sizeof(backEnd.refdef.text[0])));
	vec3_t origin;
	// Starts half the text's extent from the centre and then steps two half widths at a time. Five
	// characters sit at 4, 2, 0, -2 and -4 widths, so the text is centred. An empty text leaves an
	// empty batch.
	VectorMA(mid, float(length - 1), width, origin);

	// The original quad has given its measurements and is now replaced by one quad per visible
	// character.
	tess.numIndexes = 0;
	tess.numVertexes = 0;
	for (int i = 0; i < length; i++) {
		// Read as unsigned so that characters above 127 give a positive row and column.
		int ch = static_cast<unsigned char>(text[i]);
		if (ch != ' ') {
			// The font image is a grid of 16 by 16 cells, each 0.0625 wide. 'A' is 65, row 4 and
			// column 1, so its cell starts at (0.0625, 0.25).
			float row = float(ch >> 4) * 0.0625f, col = float(ch & 15) * 0.0625f;
			RB_AddQuadStampExt(origin, width, height, white, col, row, col + 0.0625f, row + 0.0625f);
		}
		VectorMA(origin, -2, width, origin);
	}
}

// The deforms run in list order, each on the result of the one before, so their order matters.
// Autosprites and text may leave other vertex and index counts than they found.
void RB_DeformTessGeometry()
{
	const Shader *shader = tess.shader;
	for (int i = 0; i < shader->numDeforms && i < MAX_SHADER_DEFORMS; i++) {
		const DeformStage *ds = &shader->deforms[i];
		switch (ds->deformation) {
		case DeformNone: break;
		case DeformWave: RB_CalcDeformVertexes(ds); break;
		case DeformNormal: RB_CalcDeformNormals(ds); break;
		case DeformBulge: RB_CalcBulgeVertexes(ds); break;
		case DeformMove: RB_CalcMoveVertexes(ds); break;
		case DeformProjectionShadow:
			// with nothing to project onto the batch draws no triangles
			if (!RB_ProjectionShadowDeform())
				tess.numIndexes = 0;
			break;
		case DeformAutosprite: AutospriteDeform(); break;
		case DeformAutosprite2: Autosprite2Deform(); break;
		case DeformText0:
		case DeformText1:
		case DeformText2:
		case DeformText3:
		case DeformText4:
		case DeformText5:
		case DeformText6:
		// The subtraction turns the eight text deforms into slots 0 to 7, so their enum values
		// must stay consecutive.
		case DeformText7: DeformText(backEnd.refdef.text[ds->deformation - DeformText0]); break;
		}
	}
}

// [SECTION] colours -------------------------------------------------------------------------

void RB_CalcColorFromEntity(byte *dstColors)
{
	// Without an entity nothing is written, and the buffer keeps what it held.
	if (!backEnd.currentEntity)
		return;
	for (int i = 0; i < tess.numVertexes; i++)
		memcpy(dstColors + 4 * i, backEnd.currentEntity->e.shaderRGBA, 4);
}

void RB_CalcColorFromOneMinusEntity(byte *dstColors)
{
	if (!backEnd.currentEntity)
		return;
	const byte *c = backEnd.currentEntity->e.shaderRGBA;
	// The alpha byte is inverted along with the colour; the bytes 255, 200, 0, 255 become 0, 55,
	// 255, 0.
	const byte inverse[4] = {byte(255 - c[0]), byte(255 - c[1]), byte(255 - c[2]), byte(255 - c[3])};
	for (int i = 0; i < tess.numVertexes; i++)
		memcpy(dstColors + 4 * i, inverse, 4);
}

void RB_CalcAlphaFromEntity(byte *dstColors)
{
	if (!backEnd.currentEntity)
		return;
	// Touches just the fourth byte, so it can follow any colour generator without disturbing its
	// colours.
	for (int i = 0; i < tess.numVertexes; i++)
		dstColors[4 * i + 3] = backEnd.currentEntity->e.shaderRGBA[3];
}

void RB_CalcAlphaFromOneMinusEntity(byte *dstColors)
{
	if (!backEnd.currentEntity)
		return;
	for (int i = 0; i < tess.numVertexes; i++)
		dstColors[4 * i + 3] = byte(255 - backEnd.currentEntity->e.shaderRGBA[3]);
}

void RB_CalcWaveColor(const WaveForm *wave, byte *dstColors)
{
	float glow;
	// Noise has no table, so it is handled apart. Here the phase is multiplied by the frequency
	// too, and identityLight is not applied.
	if (wave->func == WaveNoise)
		glow = wave->base + R_NoiseGet4f(0, 0, 0, (tess.shaderTime + wave->phase) * wave->frequency) * wave->amplitude;
	else
		glow = RB_EvalWaveForm(wave) * tr.identityLight;
	if (glow < 0)
		glow = 0;
	else if (glow > 1)
		glow = 1;
	// Rounds where RB_CalcWaveAlpha truncates: a glow of 0.5 gives 128 here and 127 there. Alpha
	// is set to opaque, and a later alpha generator may replace it.
	byte v = ClampByte(Round(255 * glow));
	const byte colour[4] = {v, v, v, 255};
	for (int i = 0; i < tess.numVertexes; i++)
		memcpy(dstColors + 4 * i, colour, 4);
}

void RB_CalcWaveAlpha(const WaveForm *wave, byte *dstColors)
{
	byte v = byte(Trunc(255 * RB_EvalWaveFormClamped(wave)));
	for (int i = 0; i < tess.numVertexes; i++)
		dstColors[4 * i + 3] = v;
}

// Mirrors the direction to the fixed light about the normal and compares it with the direction to
// the viewer. The cosine is raised to the fourth power for a tight highlight: 0.8 gives 0.4096 and
// an alpha of 104.
void RB_CalcSpecularAlpha(byte *alphas)
{
	for (int i = 0; i < tess.numVertexes; i++) {
		const float *v = tess.xyz[i], *normal = tess.normal[i];
		vec3_t lightDir, reflected, viewer;
		VectorSubtract(lightOrigin, v, lightDir);
		R_VectorNormalizeFast(lightDir);
		float d = DotProduct(normal, lightDir);
		for (int k = 0; k < 3; k++)
			reflected[k] = normal[k] * 2 * d - lightDir[k];
		VectorSubtract(backEnd.orientation.viewOrigin, v, viewer);
		float l = DotProduct(reflected, viewer) * R_RecipSqrt(DotProduct(viewer, viewer));
		int b = 0;
		// A negative cosine must be caught before the squaring, which would turn it into a false
		// highlight.
		if (l >= 0) {
			l = l * l;
			l = l * l;
			float scaled = l * 255;
			// The fast normalisation may push the cosine a little over 1, so the value is capped
			// before it goes into a byte.
			b = scaled > 255 ? 255 : Trunc(scaled);
		}
		alphas[4 * i + 3] = byte(b);
	}
}

void RB_CalcDiffuseColor(byte *colors)
{
	const SceneEntity *ent = backEnd.currentEntity;
	// No entity means no light to compute from, so the batch becomes opaque white.
	if (!ent) {
		memset(colors, 255, size_t(tess.numVertexes) * 4);
		return;
	}
	for (int i = 0; i < tess.numVertexes; i++) {
		byte *out = colors + 4 * i;
		float incoming = DotProduct(tess.normal[i], ent->lightDir);
		// A vertex turned away from the light gets the ready-made ambient bytes, alpha included.
		// The others add the directed light by its cosine: ambient 60 and directed 150 at 0.5 give
		// 135.
		if (incoming <= 0) {
			memcpy(out, ent->ambientLightRGBA, 4);
			continue;
		}
		for (int k = 0; k < 3; k++) {
			int j = Round(ent->ambientLight[k] + incoming * ent->directedLight[k]);
			out[k] = byte(j > 255 ? 255 : j < 0 ? 0 : j);
		}
		out[3] = 255;
	}
}

// The fog volume of the batch, or none when the number names no volume
// of the loaded world.
static const FogVolume *BatchFog()
{
	if (!tr.world || tess.fogNum <= 0 || tess.fogNum >= tr.world->numfogs)
		return nullptr;
	return &tr.world->fogs[tess.fogNum];
}

static void ModulateByFog(byte *colors, bool rgb, bool alpha)
{
	// A buffer of its own, so the coordinates in tess.svarsTexcoords aren't disturbed. Being
	// static, it is shared by all calls.
	static float texCoords[SHADER_MAX_VERTEXES][2];
	memset(texCoords, 0, sizeof(texCoords[0]) * size_t(tess.numVertexes));
	RB_CalcFogTexCoords(texCoords[0]);
	for (int i = 0; i < tess.numVertexes; i++) {
		// The stage fades as the fog thickens: at a fog factor of 0.25, a colour of 200 becomes
		// 150.
		float f = 1.0f - R_FogFactor(texCoords[i][0], texCoords[i][1]);
		byte *c = colors + 4 * i;
		if (rgb)
			for (int k = 0; k < 3; k++)
				c[k] = byte(Trunc(float(c[k]) * f));
		if (alpha)
			c[3] = byte(Trunc(float(c[3]) * f));
	}
}

void RB_CalcModulateColorsByFog(byte *colors) { ModulateByFog(colors, true, false); }
void RB_CalcModulateAlphasByFog(byte *colors) { ModulateByFog(colors, false, true); }
void RB_CalcModulateRGBAsByFog(byte *colors) { ModulateByFog(colors, true, true); }

// [SECTION] texture coordinates -------------------------------------------------------------

void RB_CalcFogTexCoords(float *st)
{
	// Gives s from the distance in front of the viewer and t from the depth below the fog's
	// surface. Without a valid volume all coordinates are zero, so callers always get a filled
	// array.
	const FogVolume *fog = BatchFog();
	if (!fog) {
		memset(st, 0, sizeof(float) * 2 * size_t(tess.numVertexes));
		return;
	}
	const Orientation &entity = backEnd.orientation;
	const Orientation &view = backEnd.viewParms.orientation;

	vec3_t local;
	VectorSubtract(entity.origin, view.origin, local);
	// Elements 2, 6 and 10 of the column-major matrix give eye-space z, which is negative ahead of
	// the viewer, hence the signs. The fourth value is the entity origin's own distance along the
	// view, so a dot product plus that value gives a vertex's distance.
	vec4_t distance = {-entity.modelMatrix[2], -entity.modelMatrix[6], -entity.modelMatrix[10],
		DotProduct(local, view.axis[0])};
	for (float &v : distance)
		v *= fog->tcScale;

	vec4_t depth;
	float eyeT;
	if (fog->hasSurface) {
		const float *n = fog->surface;
		// Carries the fog plane into the entity's space so that untransformed vertexes can be
		// tested against it. Positive depths are inside the fog.
		depth[0] = DotProduct(n, entity.axis[0]);
		depth[1] = DotProduct(n, entity.axis[1]);
		depth[2] = DotProduct(n, entity.axis[2]);
		depth[3] = -fog->surface[3] + DotProduct(entity.origin, n);
		eyeT = DotProduct(entity.viewOrigin, depth) + depth[3];
	} else {
		// Fog without a surface has no outside: the eye counts as inside, and a depth of 0 for all
		// vertexes gives them t = 31/32.
		depth[0] = depth[1] = depth[2] = depth[3] = 0;
		eyeT = 1;
	}
	bool eyeOutside = eyeT < 0;
	distance[3] += 1.0f / 512;

	for (int i = 0; i < tess.numVertexes; i++, st += 2) {
		const float *v = tess.xyz[i];
		float s = DotProduct(v, distance) + distance[3];
		float t = DotProduct(v, depth) + depth[3];
		// Seen from outside, t grows with the share of the sight line that runs through fog. With
		// the eye at -100 and a vertex at 300, the share is 0.75 and t is about 0.73. As t is at
		// least 1 and eyeT negative, the divisor can't be zero.
		if (eyeOutside)
			t = t < 1.0f ? 1.0f / 32 : 1.0f / 32 + 30.0f / 32 * t / (t - eyeT);
		else
			t = t < 0 ? 1.0f / 32 : 31.0f / 32;
		st[0] = s;
		st[1] = t;
	}
}

// Reflects the direction to the viewer about the normal and uses the result's y and z as
// coordinates, moved from -1..1 to 0..1. A y of 0.6 gives s = 0.8, and a z of 0.6 gives t = 0.2,
// as t runs downwards.
void RB_CalcEnvironmentTexCoords(float *st)
{
	for (int i = 0; i < tess.numVertexes; i++, st += 2) {
		const float *normal = tess.normal[i];
		vec3_t viewer, reflected;
		VectorSubtract(backEnd.orientation.viewOrigin, tess.xyz[i], viewer);
		R_VectorNormalizeFast(viewer);
		float d = DotProduct(normal, viewer);
		for (int k = 0; k < 3; k++)
			reflected[k] = normal[k] * 2 * d - viewer[k];
		st[0] = 0.5f + reflected[1] * 0.5f;
		st[1] = 0.5f - reflected[2] * 0.5f;
	}
}

void RB_CalcTurbulentTexCoords(const WaveForm *wave, float *st)
{
	float now = wave->phase + tess.shaderTime * wave->frequency;
	for (int i = 0; i < tess.numVertexes; i++, st += 2) {
		const float *v = tess.xyz[i];
		// One wave spans 1024 world units. The offset depends on the position and not on the
		// coordinates, so neighbouring surfaces ripple together at their shared edges.
		int si = Trunc(((v[0] + v[2]) * (1.0f / 1024) + now) * FUNCTABLE_SIZE);
		int ti = Trunc((v[1] * (1.0f / 1024) + now) * FUNCTABLE_SIZE);
		st[0] += tr.sinTable[si & (FUNCTABLE_SIZE - 1)] * wave->amplitude;
		st[1] += tr.sinTable[ti & (FUNCTABLE_SIZE - 1)] * wave->amplitude;
	}
}

void RB_CalcScaleTexCoords(const float scale[2], float *st)
{
	for (int i = 0; i < tess.numVertexes; i++, st += 2) {
		st[0] *= scale[0];
		st[1] *= scale[1];
	}
}

void RB_CalcScrollTexCoords(const float scrollSpeed[2], float *st)
{
	// Doubles keep the fraction exact enough when the time has grown large. A speed of 0.3 at time
	// 12 gives 3.6 and moves by 0.6; -3.6 moves by 0.4, which is the same place on a repeating
	// texture.
	double s = double(scrollSpeed[0]) * double(tess.shaderTime);
	double t = double(scrollSpeed[1]) * double(tess.shaderTime);
	// only the fraction moves the texture, which keeps coordinates small
	float ds = float(s - floor(s)), dt = float(t - floor(t));
	for (int i = 0; i < tess.numVertexes; i++, st += 2) {
		st[0] += ds;
		st[1] += dt;
	}
}

void RB_CalcTransformTexCoords(const TexMod *tmi, float *st)
{
	for (int i = 0; i < tess.numVertexes; i++, st += 2) {
		// Both inputs are saved first, since st[0] is overwritten before st[1] is computed. The
		// matrix's first index is the input coordinate and the second the output.
		float s = st[0], t = st[1];
		st[0] = s * tmi->matrix[0][0] + t * tmi->matrix[1][0] + tmi->translate[0];
		st[1] = s * tmi->matrix[0][1] + t * tmi->matrix[1][1] + tmi->translate[1];
	}
}

void RB_CalcStretchTexCoords(const WaveForm *wave, float *st)
{
	// Coordinates shrink as the wave grows, so the image gets larger. The translation keeps the
	// centre in place: a wave of 2 gives p = 0.5 and a shift of 0.25, which maps 0..1 to
	// 0.25..0.75.
	float p = 1.0f / RB_EvalWaveForm(wave);
	TexMod tmi = {};
	tmi.matrix[0][0] = p;
	tmi.matrix[1][1] = p;
	tmi.translate[0] = 0.5f - 0.5f * p;
	tmi.translate[1] = 0.5f - 0.5f * p;
	RB_CalcTransformTexCoords(&tmi, st);
}

void RB_CalcRotateTexCoords(float degsPerSecond, float *st)
{
	// The angle becomes a table position, and the cosine is read from the sine table a quarter
	// turn further on. At 90 degrees per second after one second the sine is -1 and the cosine 0,
	// so (s, t) becomes (t, 1 - s) and the centre (0.5, 0.5) stays put.
	int index = Trunc(tess.shaderTime * (FUNCTABLE_SIZE / 360.0f) * -degsPerSecond);
	float sinValue = tr.sinTable[index & (FUNCTABLE_SIZE - 1)];
	float cosValue = tr.sinTable[(index + FUNCTABLE_SIZE / 4) & (FUNCTABLE_SIZE - 1)];
	TexMod tmi = {};
	tmi.matrix[0][0] = cosValue;
	tmi.matrix[1][0] = -sinValue;
	tmi.translate[0] = 0.5f - 0.5f * cosValue + 0.5f * sinValue;
	tmi.matrix[0][1] = sinValue;
	tmi.matrix[1][1] = cosValue;
	tmi.translate[1] = 0.5f - 0.5f * sinValue - 0.5f * cosValue;
	RB_CalcTransformTexCoords(&tmi, st);
}

// [SECTION] one stage ---------------------------------------------------------------------------

void RB_ComputeColors(const ShaderStage *stage)
{
	// Four steps on one buffer, in a fixed order: the colour generator, the alpha generator over
	// its fourth byte, the fog adjustment and the greyscale. Each reads what the step before left.
	byte *colors = tess.svarsColors[0];
	size_t bytes = size_t(tess.numVertexes) * 4;
	switch (stage->rgbGen) {
	case ColorGenIdentity: memset(colors, 255, bytes); break;
	case ColorGenLightingDiffuse: RB_CalcDiffuseColor(colors); break;
	case ColorGenExactVertex: memcpy(colors, tess.vertexColors, bytes); break;
	case ColorGenConst:
		for (int i = 0; i < tess.numVertexes; i++)
			memcpy(colors + 4 * i, stage->constantColor, 4);
		break;
	case ColorGenVertex:
		// At full identity light the vertex colours can be copied whole. Otherwise the colours are
		// scaled and the alpha is kept as it is.
		if (tr.identityLight == 1) {
			memcpy(colors, tess.vertexColors, bytes);
			break;
		}
		for (int i = 0; i < tess.numVertexes; i++) {
			for (int k = 0; k < 3; k++)
				colors[4 * i + k] = byte(Trunc(float(tess.vertexColors[i][k]) * tr.identityLight));
			colors[4 * i + 3] = tess.vertexColors[i][3];
		}
		break;
	case ColorGenOneMinusVertex:
		for (int i = 0; i < tess.numVertexes; i++) {
			for (int k = 0; k < 3; k++) {
				int v = 255 - tess.vertexColors[i][k];
				colors[4 * i + k] = tr.identityLight == 1 ? byte(v) : byte(Trunc(float(v) * tr.identityLight));
			}
		}
		break;
	case ColorGenFog: {
		const FogVolume *fog = BatchFog();
		byte colour[4] = {255, 255, 255, 255};
		if (fog)
			memcpy(colour, &fog->colorInt, 4);
		for (int i = 0; i < tess.numVertexes; i++)
			memcpy(colors + 4 * i, colour, 4);
		break;
	}
	case ColorGenWave: RB_CalcWaveColor(&stage->rgbWave, colors); break;
	case ColorGenEntity: RB_CalcColorFromEntity(colors); break;
	case ColorGenOneMinusEntity: RB_CalcColorFromOneMinusEntity(colors); break;
	// Unknown generators fall back to identity lighting, so a bad value still gives defined
	// colours. The alpha byte gets the same value as the colours.
	case ColorGenIdentityLighting:
	case ColorGenBad:
	default: memset(colors, tr.identityLightByte, bytes); break;
	}

	switch (stage->alphaGen) {
	case AlphaGenSkip: break;
	case AlphaGenIdentity:
		// Skipped after the identity generator, which has already written 255. It is also skipped
		// for vertex colours at full identity light, where the vertex alpha copied above stays.
		if (stage->rgbGen != ColorGenIdentity && !(stage->rgbGen == ColorGenVertex && tr.identityLight == 1))
			for (int i = 0; i < tess.numVertexes; i++)
				colors[4 * i + 3] = 255;
		break;
	case AlphaGenConst:
		if (stage->rgbGen != ColorGenConst)
			for (int i = 0; i < tess.numVertexes; i++)
				colors[4 * i + 3] = stage->constantColor[3];
		break;
	case AlphaGenWave: RB_CalcWaveAlpha(&stage->alphaWave, colors); break;
	case AlphaGenLightingSpecular: RB_CalcSpecularAlpha(colors); break;
	case AlphaGenEntity: RB_CalcAlphaFromEntity(colors); break;
	case AlphaGenOneMinusEntity: RB_CalcAlphaFromOneMinusEntity(colors); break;
	case AlphaGenVertex:
		if (stage->rgbGen != ColorGenVertex)
			for (int i = 0; i < tess.numVertexes; i++)
				colors[4 * i + 3] = tess.vertexColors[i][3];
		break;
	case AlphaGenOneMinusVertex:
		for (int i = 0; i < tess.numVertexes; i++)
			colors[4 * i + 3] = byte(255 - tess.vertexColors[i][3]);
		break;
	case AlphaGenPortal:
		for (int i = 0; i < tess.numVertexes; i++) {
			vec3_t v;
			VectorSubtract(tess.xyz[i], backEnd.viewParms.orientation.origin, v);
			// Alpha grows with the distance from the viewer: at a portalRange of 256, a vertex 128
			// away gets 127, and one beyond the range is opaque.
			float len = VectorLength(v) / tess.shader->portalRange;
			colors[4 * i + 3] = len < 0 ? 0 : len > 1 ? 255 : byte(Trunc(len * 255));
		}
		break;
	}

	if (tess.fogNum) {
		switch (stage->adjustColorsForFog) {
		case FogAdjustRgb: RB_CalcModulateColorsByFog(colors); break;
		case FogAdjustAlpha: RB_CalcModulateAlphasByFog(colors); break;
		case FogAdjustRgba: RB_CalcModulateRGBAsByFog(colors); break;
		case FogAdjustNone: break;
		}
	}

	// Comes last so that the fog-adjusted colours are greyed too; alpha is left alone. The colour
	// (200, 100, 50) has a luminance of 117, and at a setting of 0.5 its red becomes 158.
	float grey = r_greyscale->value;
	if (r_greyscale->integer || grey != 0) {
		bool full = r_greyscale->integer != 0;
		for (int i = 0; i < tess.numVertexes; i++) {
			byte *c = colors + 4 * i;
			float luminance = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
			if (full) {
				c[0] = c[1] = c[2] = ClampByte(Trunc(luminance));
				continue;
			}
			for (int k = 0; k < 3; k++)
				c[k] = ClampByte(Trunc(luminance * grey + float(c[k]) * (1 - grey)));
		}
	}
}

// Fills the coordinates of both bundles, whether or not the second has an image. For each, the
// generator writes a fresh set and the modifiers then change it in place.
void RB_ComputeTexCoords(const ShaderStage *stage)
{
	for (int b = 0; b < 2; b++) {
		const TextureBundle &bundle = stage->bundle[b];
		float *st = tess.svarsTexcoords[b][0];
		switch (bundle.tcGen) {
		// Ends the whole function, so a bad generator on the first bundle leaves the second
		// unfilled as well.
		case TexCoordGenBad: return;
		case TexCoordGenIdentity: memset(st, 0, sizeof(float) * 2 * size_t(tess.numVertexes)); break;
		case TexCoordGenTexture:
			for (int i = 0; i < tess.numVertexes; i++) {
				st[2 * i] = tess.texCoords[i][0][0];
				st[2 * i + 1] = tess.texCoords[i][0][1];
			}
			break;
		case TexCoordGenLightmap:
			for (int i = 0; i < tess.numVertexes; i++) {
				st[2 * i] = tess.texCoords[i][1][0];
				st[2 * i + 1] = tess.texCoords[i][1][1];
			}
			break;
		case TexCoordGenVector:
			for (int i = 0; i < tess.numVertexes; i++) {
				// Projects the position on two vectors from the shader, which set the texture's
				// direction and scale.
				st[2 * i] = DotProduct(tess.xyz[i], bundle.tcGenVectors[0]);
				st[2 * i + 1] = DotProduct(tess.xyz[i], bundle.tcGenVectors[1]);
			}
			break;
		case TexCoordGenFog: RB_CalcFogTexCoords(st); break;
		case TexCoordGenEnvironment: RB_CalcEnvironmentTexCoords(st); break;
		}

		// Modifiers work in list order on each other's results, so the order counts: a shift of
		// 0.25 followed by a scale of 2 moves the texture by 0.5. The list ends at its count, the
		// table limit or the first empty modifier.
		for (int tm = 0; tm < bundle.numTexMods && tm < TR_MAX_TEXMODS && bundle.texMods; tm++) {
			const TexMod &mod = bundle.texMods[tm];
			if (mod.type == TexModNone)
				break;
			switch (mod.type) {
			case TexModTurbulent: RB_CalcTurbulentTexCoords(&mod.wave, st); break;
			case TexModScale: RB_CalcScaleTexCoords(mod.scale, st); break;
			case TexModScroll: RB_CalcScrollTexCoords(mod.scroll, st); break;
			case TexModStretch: RB_CalcStretchTexCoords(&mod.wave, st); break;
			case TexModTransform: RB_CalcTransformTexCoords(&mod, st); break;
			case TexModRotate: RB_CalcRotateTexCoords(mod.rotateSpeed, st); break;
			// The entity's shaderTexCoord acts as a scroll speed: it is multiplied by shader time,
			// not added as a fixed offset.
			case TexModEntityTranslate:
				if (backEnd.currentEntity)
					RB_CalcScrollTexCoords(backEnd.currentEntity->e.shaderTexCoord, st);
				break;
			default:
				ri.Error(ErrorDrop, "ERROR: unknown texmod '%d' in shader '%s'", int(mod.type), tess.shader->name);
				return;
			}
		}
	}
}
