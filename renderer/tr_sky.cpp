// Sky and sun. A sky batch's triangles are not drawn themselves: they are
// projected onto a cube around the viewer to find which parts of each face
// show; those parts of the outer box are drawn at the far depth, and the sky
// shader's stages on a curved cloud layer over the same parts. The sun is a
// quad at the far depth along the sun direction, drawn only after a sky.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstring>

SkyState sky;

namespace {

constexpr int SKY_SUBDIVISIONS = 8;
constexpr int HALF_SKY_SUBDIVISIONS = SKY_SUBDIVISIONS / 2;
constexpr int MAX_CLIP_VERTS = 64;
constexpr float ON_EPSILON = 0.1f;
constexpr GLenum SKY_TRIANGLE_STRIP = 0x0005;

constexpr float sky_clip[6][3] = {
	{1, 1, 0}, {1, -1, 0}, {0, -1, 1}, {0, 1, 1}, {1, 0, 1}, {-1, 0, 1},
};

// face from a direction: s axis, t axis, depth axis (1 x, 2 y, 3 z, negative negated)
constexpr int vec_to_st[6][3] = {
	{-2, 3, 1}, {2, 3, -1}, {1, 3, 2}, {-1, 3, -2}, {-2, -1, 3}, {-2, 1, -3},
};

// direction from face coordinates: 1 s x size, 2 t x size, 3 size, negative negated
constexpr int st_to_vec[6][3] = {
	{3, -1, 2}, {-3, 1, 2}, {1, 3, 2}, {-1, -3, 2}, {-2, -1, 3}, {2, -1, -3},
};

// the outer-box image of each face, images in rt bk lf ft up dn order
constexpr int sky_texorder[6] = {0, 2, 1, 3, 4, 5};

float s_skyPoints[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][3];
float s_skyTexCoords[SKY_SUBDIVISIONS + 1][SKY_SUBDIVISIONS + 1][2];

void AddSkyPolygon(int nump, const float *vecs)
{
	vec3_t v = {0, 0, 0};
	for (int i = 0; i < nump; i++)
		VectorAdd(vecs + 3 * i, v, v);
	float av[3] = {fabsf(v[0]), fabsf(v[1]), fabsf(v[2])};
	int axis;
	if (av[0] > av[1] && av[0] > av[2])
		axis = v[0] < 0 ? 1 : 0;
	else if (av[1] > av[2] && av[1] > av[0])
		axis = v[1] < 0 ? 3 : 2;
	else
		axis = v[2] < 0 ? 5 : 4;

	for (int i = 0; i < nump; i++, vecs += 3) {
		auto component = [&](int k) { return k > 0 ? vecs[k - 1] : -vecs[-k - 1]; };
		float dv = component(vec_to_st[axis][2]);
		// a vertex through the viewer has no place on the face
		if (dv < 0.001f)
			continue;
		float s = component(vec_to_st[axis][0]) / dv;
		float t = component(vec_to_st[axis][1]) / dv;
		if (s < sky.mins[0][axis])
			sky.mins[0][axis] = s;
		if (t < sky.mins[1][axis])
			sky.mins[1][axis] = t;
		if (s > sky.maxs[0][axis])
			sky.maxs[0][axis] = s;
		if (t > sky.maxs[1][axis])
			sky.maxs[1][axis] = t;
	}
}

// The visible part of a face, snapped to the face grid; false when empty.
bool SnapFaceRange(int face)
{
	sky.mins[0][face] = floorf(sky.mins[0][face] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
	sky.mins[1][face] = floorf(sky.mins[1][face] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
	sky.maxs[0][face] = ceilf(sky.maxs[0][face] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
	sky.maxs[1][face] = ceilf(sky.maxs[1][face] * HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS;
	return sky.mins[0][face] < sky.maxs[0][face] && sky.mins[1][face] < sky.maxs[1][face];
}

int ClampSubdivision(long v)
{
	if (v < -HALF_SKY_SUBDIVISIONS)
		return -HALF_SKY_SUBDIVISIONS;
	if (v > HALF_SKY_SUBDIVISIONS)
		return HALF_SKY_SUBDIVISIONS;
	return int(v);
}

void DrawSkySide(Image *image, const int mins[2], const int maxs[2])
{
	GL_Bind(image);
	const float *origin = backEnd.viewParms.orientation.origin;
	for (int t = mins[1] + HALF_SKY_SUBDIVISIONS; t < maxs[1] + HALF_SKY_SUBDIVISIONS; t++) {
		glBegin(SKY_TRIANGLE_STRIP);
		for (int s = mins[0] + HALF_SKY_SUBDIVISIONS; s <= maxs[0] + HALF_SKY_SUBDIVISIONS; s++) {
			// the box is centred on the viewer
			for (int row = t; row <= t + 1; row++) {
				vec3_t p;
				VectorAdd(s_skyPoints[row][s], origin, p);
				glTexCoord2f(s_skyTexCoords[row][s][0], s_skyTexCoords[row][s][1]);
				glVertex3fv(p);
			}
		}
		glEnd();
	}
}

void DrawSkyBox(const Shader *shader)
{
	sky.min = 0;
	sky.max = 1;
	memset(s_skyTexCoords, 0, sizeof(s_skyTexCoords));
	for (int i = 0; i < 6; i++) {
		if (!SnapFaceRange(i))
			continue;
		int mins[2], maxs[2];
		for (int k = 0; k < 2; k++) {
			mins[k] = ClampSubdivision(long(sky.mins[k][i] * HALF_SKY_SUBDIVISIONS));
			maxs[k] = ClampSubdivision(long(sky.maxs[k][i] * HALF_SKY_SUBDIVISIONS));
		}
		for (int t = mins[1] + HALF_SKY_SUBDIVISIONS; t <= maxs[1] + HALF_SKY_SUBDIVISIONS; t++)
			for (int s = mins[0] + HALF_SKY_SUBDIVISIONS; s <= maxs[0] + HALF_SKY_SUBDIVISIONS; s++)
				R_MakeSkyVec(float(s - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS,
					float(t - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS, i, s_skyTexCoords[t][s], s_skyPoints[t][s]);
		DrawSkySide(shader->sky.outerbox[sky_texorder[i]], mins, maxs);
	}
}

void FillCloudySkySide(const int mins[2], const int maxs[2], bool addIndexes)
{
	int vertexStart = tess.numVertexes;
	int tHeight = maxs[1] - mins[1] + 1, sWidth = maxs[0] - mins[0] + 1;
	for (int t = mins[1] + HALF_SKY_SUBDIVISIONS; t <= maxs[1] + HALF_SKY_SUBDIVISIONS; t++) {
		for (int s = mins[0] + HALF_SKY_SUBDIVISIONS; s <= maxs[0] + HALF_SKY_SUBDIVISIONS; s++) {
			VectorAdd(s_skyPoints[t][s], backEnd.viewParms.orientation.origin, tess.xyz[tess.numVertexes]);
			tess.texCoords[tess.numVertexes][0][0] = s_skyTexCoords[t][s][0];
			tess.texCoords[tess.numVertexes][0][1] = s_skyTexCoords[t][s][1];
			tess.numVertexes++;
			if (tess.numVertexes >= SHADER_MAX_VERTEXES)
				ri.Error(ErrorDrop, "SHADER_MAX_VERTEXES hit in FillCloudySkySide()");
		}
	}
	// every stage gets its own copy of the vertexes, but the triangles are
	// those of the first
	if (!addIndexes)
		return;
	for (int t = 0; t < tHeight - 1; t++) {
		for (int s = 0; s < sWidth - 1; s++) {
			int a = vertexStart + s + t * sWidth, b = vertexStart + s + (t + 1) * sWidth;
			tess.indexes[tess.numIndexes++] = a;
			tess.indexes[tess.numIndexes++] = b;
			tess.indexes[tess.numIndexes++] = a + 1;
			tess.indexes[tess.numIndexes++] = b;
			tess.indexes[tess.numIndexes++] = b + 1;
			tess.indexes[tess.numIndexes++] = a + 1;
		}
	}
}

void FillCloudBox(int stage)
{
	// the face below the viewer never gets clouds
	for (int i = 0; i < 5; i++) {
		if (!SnapFaceRange(i))
			continue;
		int mins[2], maxs[2];
		for (int k = 0; k < 2; k++) {
			mins[k] = ClampSubdivision(ri.lrintf(sky.mins[k][i] * HALF_SKY_SUBDIVISIONS));
			maxs[k] = ClampSubdivision(ri.lrintf(sky.maxs[k][i] * HALF_SKY_SUBDIVISIONS));
		}
		for (int t = mins[1] + HALF_SKY_SUBDIVISIONS; t <= maxs[1] + HALF_SKY_SUBDIVISIONS; t++)
			for (int s = mins[0] + HALF_SKY_SUBDIVISIONS; s <= maxs[0] + HALF_SKY_SUBDIVISIONS; s++) {
				R_MakeSkyVec(float(s - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS,
					float(t - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS, i, nullptr, s_skyPoints[t][s]);
				s_skyTexCoords[t][s][0] = sky.cloudTexCoords[i][t][s][0];
				s_skyTexCoords[t][s][1] = sky.cloudTexCoords[i][t][s][1];
			}
		FillCloudySkySide(mins, maxs, stage == 0);
	}
}

} // namespace

void R_MakeSkyVec(float s, float t, int axis, float outSt[2], vec3_t outXYZ)
{
	float boxSize = float(backEnd.viewParms.zFar * (1.0 / 1.75));
	const float b[3] = {s * boxSize, t * boxSize, boxSize};
	for (int j = 0; j < 3; j++) {
		int k = st_to_vec[axis][j];
		outXYZ[j] = k < 0 ? -b[-k - 1] : b[k - 1];
	}
	if (!outSt)
		return;
	s = (s + 1) * 0.5f;
	t = (t + 1) * 0.5f;
	s = s < sky.min ? sky.min : s > sky.max ? sky.max : s;
	t = t < sky.min ? sky.min : t > sky.max ? sky.max : t;
	outSt[0] = s;
	outSt[1] = 1.0f - t;
}

void ClipSkyPolygon(int nump, float *vecs, int stage)
{
	if (nump > MAX_CLIP_VERTS - 2)
		ri.Error(ErrorDrop, "ClipSkyPolygon: MAX_CLIP_VERTS");
	if (stage == 6) {
		AddSkyPolygon(nump, vecs);
		return;
	}
	enum { SideFront, SideBack, SideOn };
	float dists[MAX_CLIP_VERTS];
	int sides[MAX_CLIP_VERTS];
	bool front = false, back = false;
	const float *norm = sky_clip[stage];
	for (int i = 0; i < nump; i++) {
		float d = DotProduct(vecs + 3 * i, norm);
		if (d > ON_EPSILON) {
			front = true;
			sides[i] = SideFront;
		} else if (d < -ON_EPSILON) {
			back = true;
			sides[i] = SideBack;
		} else {
			sides[i] = SideOn;
		}
		dists[i] = d;
	}
	if (!front || !back) {
		ClipSkyPolygon(nump, vecs, stage + 1);
		return;
	}
	// the first vertex again past the last closes the loop
	sides[nump] = sides[0];
	dists[nump] = dists[0];
	VectorCopy(vecs, vecs + 3 * nump);
	float newv[2][MAX_CLIP_VERTS * 3];
	int newc[2] = {0, 0};
	for (int i = 0; i < nump; i++) {
		const float *v = vecs + 3 * i;
		switch (sides[i]) {
		case SideFront:
			VectorCopy(v, newv[0] + 3 * newc[0]);
			newc[0]++;
			break;
		case SideBack:
			VectorCopy(v, newv[1] + 3 * newc[1]);
			newc[1]++;
			break;
		default:
			VectorCopy(v, newv[0] + 3 * newc[0]);
			newc[0]++;
			VectorCopy(v, newv[1] + 3 * newc[1]);
			newc[1]++;
			break;
		}
		if (sides[i] == SideOn || sides[i + 1] == SideOn || sides[i + 1] == sides[i])
			continue;
		float d = dists[i] / (dists[i] - dists[i + 1]);
		for (int j = 0; j < 3; j++) {
			float e = v[j] + d * (v[j + 3] - v[j]);
			newv[0][3 * newc[0] + j] = e;
			newv[1][3 * newc[1] + j] = e;
		}
		newc[0]++;
		newc[1]++;
	}
	ClipSkyPolygon(newc[0], newv[0], stage + 1);
	ClipSkyPolygon(newc[1], newv[1], stage + 1);
}

void RB_ClipSkyPolygons(const ShaderTessBuffer *input)
{
	for (int i = 0; i < 6; i++) {
		sky.mins[0][i] = sky.mins[1][i] = 9999;
		sky.maxs[0][i] = sky.maxs[1][i] = -9999;
	}
	for (int i = 0; i + 2 < input->numIndexes; i += 3) {
		float p[MAX_CLIP_VERTS * 3];
		for (int j = 0; j < 3; j++)
			VectorSubtract(input->xyz[input->indexes[i + j]], backEnd.viewParms.orientation.origin, p + 3 * j);
		ClipSkyPolygon(3, p, 0);
	}
}

void R_BuildCloudData(ShaderTessBuffer *input)
{
	const Shader *shader = input->shader;
	sky.min = 1.0f / 256.0f;
	sky.max = 255.0f / 256.0f;
	input->numIndexes = 0;
	input->numVertexes = 0;
	if (!shader || !shader->sky.cloudHeight)
		return;
	for (int i = 0; i < MAX_SHADER_STAGES; i++) {
		if (!shader->stages[i] || !shader->stages[i]->active)
			break;
		FillCloudBox(i);
	}
}

void R_InitSkyTexCoords(float heightCloud)
{
	const float radiusWorld = 4096;
	// sky vectors are made from the far distance, which no view has set yet
	backEnd.viewParms.zFar = 1024;
	for (int i = 0; i < 6; i++) {
		for (int t = 0; t <= SKY_SUBDIVISIONS; t++) {
			for (int s = 0; s <= SKY_SUBDIVISIONS; s++) {
				vec3_t skyVec;
				R_MakeSkyVec(float(s - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS,
					float(t - HALF_SKY_SUBDIVISIONS) / HALF_SKY_SUBDIVISIONS, i, nullptr, skyVec);
				float x = skyVec[0], y = skyVec[1], z = skyVec[2], r = radiusWorld, h = heightCloud;
				float p = (1.0f / (2 * DotProduct(skyVec, skyVec))) *
					(-2 * z * r + 2 * sqrtf(z * z * r * r + 2 * x * x * r * h + x * x * h * h + 2 * y * y * r * h +
									  y * y * h * h + 2 * z * z * r * h + z * z * h * h));
				sky.cloudTexP[i][t][s] = p;
				vec3_t v;
				VectorScale(skyVec, p, v);
				v[2] += radiusWorld;
				VectorNormalize(v);
				sky.cloudTexCoords[i][t][s][0] = Dr_acos(v[0]);
				sky.cloudTexCoords[i][t][s][1] = Dr_acos(v[1]);
			}
		}
	}
}

void RB_StageIteratorSky()
{
	if (r_fastsky->integer)
		return;
	const Shader *shader = tess.shader;
	RB_ClipSkyPolygons(&tess);
	// r_showsky puts the sky in front of everything, to see what it covers
	if (r_showsky->integer)
		glDepthRange(0.0, 0.0);
	else
		glDepthRange(1.0, 1.0);
	if (shader->sky.outerbox[0] && shader->sky.outerbox[0] != tr.defaultImage) {
		glColor3f(tr.identityLight, tr.identityLight, tr.identityLight);
		GL_State(0);
		GL_Cull(CullFront);
		DrawSkyBox(shader);
	}
	R_BuildCloudData(&tess);
	RB_StageIteratorGeneric();
	glDepthRange(0.0, 1.0);
	backEnd.skyRenderedThisView = 1;
}

void RB_DrawSun(float scale, Shader *shader)
{
	if (!backEnd.skyRenderedThisView || !shader)
		return;
	glLoadMatrixf(backEnd.viewParms.world.modelMatrix);
	float dist = float(backEnd.viewParms.zFar * (1.0 / 1.75));
	float size = dist * scale;
	vec3_t origin, vec1, vec2;
	// the quad is placed around the viewer, as if the matrix were moved there
	VectorMA(backEnd.viewParms.orientation.origin, dist, tr.sunDirection, origin);
	PerpendicularVector(vec1, tr.sunDirection);
	CrossProduct(tr.sunDirection, vec1, vec2);
	VectorScale(vec1, size, vec1);
	VectorScale(vec2, size, vec2);
	glDepthRange(1.0, 1.0);
	RB_BeginSurface(shader, 0);
	const byte white[4] = {255, 255, 255, 255};
	RB_AddQuadStamp(origin, vec1, vec2, white);
	RB_EndSurface();
	glDepthRange(0.0, 1.0);
}
