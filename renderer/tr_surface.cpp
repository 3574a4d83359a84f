// Surface tessellation: the back end calls, for each draw surface, the
// tessellator rb_surfaceTable holds for the surface's type; it appends the
// surface's vertexes and indexes to the batch in tess.
//
// Sections: TABLE, SCENE POLYGONS, MODELS AND EFFECTS, QUAD STAMPS, WORLD, EFFECTS
#include "renderer/tr_local.h"

#include <cmath>
#include <cstring>

// [SECTION] TABLE --------------------------------------------------------------------------

// Entries stay writable: a test may put its own tessellator in a slot.
void (*rb_surfaceTable[SURFACE_TYPE_COUNT])(void *surface) = {
	RB_SurfaceBad,        // SurfaceTypeBad
	RB_SurfaceSkip,       // SurfaceTypeSkip
	RB_SurfaceFace,       // SurfaceTypeFace
	RB_SurfaceGrid,       // SurfaceTypeGrid
	RB_SurfaceTriangles,  // SurfaceTypeTriangles
	RB_SurfacePolychain,  // SurfaceTypePoly
	RB_SurfaceMesh,       // SurfaceTypeMd3
	RB_MDRSurfaceAnim,    // SurfaceTypeMdr
	RB_IXMSurfaceAnim,    // SurfaceTypeIxm
	RB_SurfaceFlare,      // SurfaceTypeFlare
	RB_SurfaceEntity,     // SurfaceTypeEntity
};

void RB_SurfaceBad(void *)
{
	ri.Printf(PrintAll, "Bad surface tesselated.\n");
}

void RB_SurfaceSkip(void *) {}

// [SECTION] SCENE POLYGONS ---------------------------------------------------------------------

// A module's polygon as a triangle fan; fewer than three vertexes add their
// vertexes and no triangle.
void RB_SurfacePolychain(void *surface)
{
	const PolySurface *p = static_cast<const PolySurface *>(surface);
	int numTriangles = p->numVerts > 2 ? p->numVerts - 2 : 0;
	if (tess.numVertexes + p->numVerts > SHADER_MAX_VERTEXES - 1 || tess.numIndexes + 3 * numTriangles > SHADER_MAX_INDEXES - 1)
		RB_CheckOverflow(p->numVerts, 3 * numTriangles);

	int base = tess.numVertexes;
	for (int i = 0; i < p->numVerts; i++) {
		const PolyVertex &v = p->verts[i];
		int n = tess.numVertexes + i;
		VectorCopy(v.xyz, tess.xyz[n]);
		tess.texCoords[n][0][0] = v.st[0];
		tess.texCoords[n][0][1] = v.st[1];
		memcpy(tess.vertexColors[n], v.modulate, 4);
	}
	for (int i = 0; i < numTriangles; i++) {
		tess.indexes[tess.numIndexes + 0] = base;
		tess.indexes[tess.numIndexes + 1] = base + i + 1;
		tess.indexes[tess.numIndexes + 2] = base + i + 2;
		tess.numIndexes += 3;
	}
	tess.numVertexes += p->numVerts;
}

// [SECTION] MODELS AND EFFECTS -------------------------------------------------------------------
// The model tessellators live with their formats (tr_md3.cpp, tr_mdr.cpp,
// tr_ixm.cpp); the entity effects are in the EFFECTS section.

// [SECTION] QUAD STAMPS ------------------------------------------------------------------------

void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color, float s1,
	float t1, float s2, float t2)
{
	RB_CheckOverflow(4, 6);
	int n = tess.numVertexes;
	const int32_t order[6] = {0, 1, 3, 3, 1, 2};
	for (int i = 0; i < 6; i++)
		tess.indexes[tess.numIndexes + i] = n + order[i];

	const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
	const float st[4][2] = {{s1, t1}, {s2, t1}, {s2, t2}, {s1, t2}};
	const float *forward = backEnd.viewParms.orientation.axis[0];
	for (int i = 0; i < 4; i++) {
		float *xyz = tess.xyz[n + i];
		for (int k = 0; k < 3; k++) {
			xyz[k] = origin[k] + signs[i][0] * left[k] + signs[i][1] * up[k];
			tess.normal[n + i][k] = -forward[k];
		}
		for (int pair = 0; pair < 2; pair++) {
			tess.texCoords[n + i][pair][0] = st[i][0];
			tess.texCoords[n + i][pair][1] = st[i][1];
		}
		memcpy(tess.vertexColors[n + i], color, 4);
	}
	tess.numVertexes += 4;
	tess.numIndexes += 6;
}

void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color)
{
	RB_AddQuadStampExt(origin, left, up, color, 0, 0, 1, 1);
}

// [SECTION] WORLD --------------------------------------------------------------------------------

// Draws the batch and starts another with the same shader and fog when the
// next surface does not fit.
static void RB_CheckRoom(int verts, int indexes)
{
	if (tess.numVertexes + verts >= SHADER_MAX_VERTEXES || tess.numIndexes + indexes >= SHADER_MAX_INDEXES)
		RB_CheckOverflow(verts, indexes);
}

void RB_SurfaceFace(void *data)
{
	const FaceSurface *face = static_cast<const FaceSurface *>(data);
	int numPoints = face->numPoints, numIndexes = face->numIndices;
	RB_CheckRoom(numPoints, numIndexes);
	tess.dlightBits |= face->dlightBits;
	const int32_t *indexes =
		reinterpret_cast<const int32_t *>(reinterpret_cast<const byte *>(face) + face->ofsIndices);
	int base = tess.numVertexes;
	for (int i = 0; i < numIndexes; i++)
		tess.indexes[tess.numIndexes + i] = base + indexes[i];
	tess.numIndexes += numIndexes;
	if (tess.shader && tess.shader->needsNormal)
		for (int i = 0; i < numPoints; i++)
			VectorCopy(face->plane.normal, tess.normal[base + i]);
	for (int i = 0; i < numPoints; i++) {
		const float *v = face->points[i];
		int n = base + i;
		VectorCopy(v, tess.xyz[n]);
		tess.texCoords[n][0][0] = v[3];
		tess.texCoords[n][0][1] = v[4];
		tess.texCoords[n][1][0] = v[5];
		tess.texCoords[n][1][1] = v[6];
		memcpy(tess.vertexColors[n], &v[7], 4);
		tess.vertexDlightBits[n] = face->dlightBits;
	}
	tess.numVertexes += numPoints;
}

void RB_SurfaceTriangles(void *data)
{
	const TriangleSurface *tri = static_cast<const TriangleSurface *>(data);
	// the bits go to the batch that an overflow draws first, too
	tess.dlightBits |= tri->dlightBits;
	RB_CheckRoom(tri->numVerts, tri->numIndexes);
	int base = tess.numVertexes;
	for (int i = 0; i < tri->numIndexes; i++)
		tess.indexes[tess.numIndexes + i] = base + tri->indexes[i];
	tess.numIndexes += tri->numIndexes;
	bool normals = tess.shader && tess.shader->needsNormal;
	for (int i = 0; i < tri->numVerts; i++) {
		const MapVertex &v = tri->verts[i];
		int n = base + i;
		VectorCopy(v.xyz, tess.xyz[n]);
		if (normals)
			VectorCopy(v.normal, tess.normal[n]);
		tess.texCoords[n][0][0] = v.st[0];
		tess.texCoords[n][0][1] = v.st[1];
		tess.texCoords[n][1][0] = v.lightmap[0];
		tess.texCoords[n][1][1] = v.lightmap[1];
		memcpy(tess.vertexColors[n], v.color, 4);
		tess.vertexDlightBits[n] = tri->dlightBits;
	}
	tess.numVertexes += tri->numVerts;
}

// The error a grid may show at its distance from the viewer.
static float R_GridLodError(const SurfaceGrid *grid)
{
	if (r_lodCurveError->value < 0)
		return 0;
	const Orientation &o = backEnd.orientation;
	vec3_t origin, offset;
	for (int i = 0; i < 3; i++)
		origin[i] = o.origin[i] + o.axis[0][i] * grid->lodOrigin[0] + o.axis[1][i] * grid->lodOrigin[1] +
			o.axis[2][i] * grid->lodOrigin[2];
	VectorSubtract(origin, backEnd.viewParms.orientation.origin, offset);
	float d = fabsf(DotProduct(offset, backEnd.viewParms.orientation.axis[0])) - grid->lodRadius;
	if (d < 1)
		d = 1;
	return r_lodCurveError->value / d;
}

// The columns (or rows) a grid draws at this error: both ends always.
static int R_GridLodSelect(const float *errors, int count, float lodError, int *used)
{
	int n = 0;
	used[n++] = 0;
	for (int i = 1; i < count - 1; i++)
		if (errors[i] <= lodError)
			used[n++] = i;
	used[n++] = count - 1;
	return n;
}

void RB_SurfaceGrid(void *data)
{
	const SurfaceGrid *grid = static_cast<const SurfaceGrid *>(data);
	tess.dlightBits |= grid->dlightBits;
	float lodError = R_GridLodError(grid);
	int widthTable[MAX_GRID_SIZE], heightTable[MAX_GRID_SIZE];
	int lodWidth = R_GridLodSelect(grid->widthLodError, grid->width, lodError, widthTable);
	int lodHeight = R_GridLodSelect(grid->heightLodError, grid->height, lodError, heightTable);
	bool normals = tess.shader && tess.shader->needsNormal;

	// strips of whole rows that fit what is left of the batch; each strip
	// starts with the last row of the one before
	int used = 0;
	while (used < lodHeight - 1) {
		int vrows, irows;
		for (;;) {
			vrows = (SHADER_MAX_VERTEXES - tess.numVertexes) / lodWidth;
			irows = (SHADER_MAX_INDEXES - tess.numIndexes) / (lodWidth * 6);
			if (vrows >= 2 && irows >= 1)
				break;
			Shader *shader = tess.shader;
			int fogNum = tess.fogNum;
			RB_EndSurface();
			RB_BeginSurface(shader, fogNum);
		}
		int rows = irows;
		if (vrows < irows + 1)
			rows = vrows - 1;
		if (used + rows > lodHeight)
			rows = lodHeight - used;

		int base = tess.numVertexes;
		int n = base;
		for (int i = used; i < used + rows; i++) {
			for (int j = 0; j < lodWidth; j++, n++) {
				const MapVertex &v = grid->verts[heightTable[i] * grid->width + widthTable[j]];
				VectorCopy(v.xyz, tess.xyz[n]);
				tess.texCoords[n][0][0] = v.st[0];
				tess.texCoords[n][0][1] = v.st[1];
				tess.texCoords[n][1][0] = v.lightmap[0];
				tess.texCoords[n][1][1] = v.lightmap[1];
				if (normals)
					VectorCopy(v.normal, tess.normal[n]);
				memcpy(tess.vertexColors[n], v.color, 4);
				tess.vertexDlightBits[n] = grid->dlightBits;
			}
		}
		int numIndexes = tess.numIndexes;
		for (int i = 0; i < rows - 1; i++) {
			for (int j = 0; j < lodWidth - 1; j++) {
				int k = base + i * lodWidth + j;
				tess.indexes[numIndexes++] = k;
				tess.indexes[numIndexes++] = k + lodWidth;
				tess.indexes[numIndexes++] = k + 1;
				tess.indexes[numIndexes++] = k + 1;
				tess.indexes[numIndexes++] = k + lodWidth;
				tess.indexes[numIndexes++] = k + lodWidth + 1;
			}
		}
		tess.numIndexes = numIndexes;
		tess.numVertexes += rows * lodWidth;
		used += rows - 1;
	}
}

// A flare adds nothing to the batch: it is tracked, and drawn by the flare
// pass after the view (tr_flares.cpp).
void RB_SurfaceFlare(void *data)
{
	if (!r_flares->integer)
		return;
	FlareSurface *flare = static_cast<FlareSurface *>(data);
	RB_AddFlare(flare, tess.fogNum, flare->origin, flare->color, flare->normal);
}

// [SECTION] EFFECTS ------------------------------------------------------------------------------
// Sprites, beams, rails and lightning of the current entity (a module's
// origins: any value may arrive, lengths are checked before they count).

// Rails and bolts longer than this (or not finite) draw nothing: their
// integer lengths and segment counts stay far from overflowing.
constexpr float MAX_EFFECT_LENGTH = 1048576.0f;

static bool R_EffectLengthDrawable(float length)
{
	return std::isfinite(length) && length <= MAX_EFFECT_LENGTH;
}

static void RB_SurfaceSprite()
{
	const RenderEntity &e = backEnd.currentEntity->e;
	const ViewParameters &view = backEnd.viewParms;
	float radius = e.radius;
	vec3_t left, up;
	if (e.rotation == 0) {
		VectorScale(view.orientation.axis[1], radius, left);
		VectorScale(view.orientation.axis[2], radius, up);
	} else {
		float ang = e.rotation * float(M_PI) / 180.0f;
		float s = sinf(ang), c = cosf(ang);
		VectorScale(view.orientation.axis[1], c * radius, left);
		VectorMA(left, -s * radius, view.orientation.axis[2], left);
		VectorScale(view.orientation.axis[2], c * radius, up);
		VectorMA(up, s * radius, view.orientation.axis[1], up);
	}
	if (view.isMirror)
		VectorSubtract(vec3_origin, left, left);
	RB_AddQuadStamp(e.origin, left, up, e.shaderRGBA);
}

static void RB_SurfaceBeam()
{
	const RenderEntity &e = backEnd.currentEntity->e;
	vec3_t direction, normalized;
	VectorSubtract(e.oldorigin, e.origin, direction);
	if (VectorNormalize2(direction, normalized) == 0)
		return;
	vec3_t perp;
	PerpendicularVector(perp, normalized);
	VectorScale(perp, 4, perp);
	vec3_t startPoints[6], endPoints[6];
	for (int i = 0; i < 6; i++) {
		RotatePointAroundVector(startPoints[i], normalized, perp, float(60 * i));
		VectorAdd(startPoints[i], direction, endPoints[i]);
	}
	GL_Bind(tr.whiteImage);
	GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE);
	glColor4f(1, 0, 0, 1);
	glBegin(GL_TRIANGLE_STRIP);
	for (int i = 0; i <= 6; i++) {
		glVertex3fv(startPoints[i % 6]);
		glVertex3fv(endPoints[i % 6]);
	}
	glEnd();
}

// One band between two points, span either side of up; the first vertex
// at a quarter of the colour.
static void DoRailCore(const vec3_t start, const vec3_t end, const vec3_t up, int length, float span)
{
	const byte *rgba = backEnd.currentEntity->e.shaderRGBA;
	float t = float(length) / 256.0f;
	RB_CheckOverflow(4, 6);
	int f = tess.numVertexes;
	const float sides[4] = {span, -span, span, -span};
	const float st[4][2] = {{0, 0}, {0, 1}, {t, 0}, {t, 1}};
	for (int i = 0; i < 4; i++) {
		int n = f + i;
		VectorMA(i < 2 ? start : end, sides[i], up, tess.xyz[n]);
		tess.texCoords[n][0][0] = st[i][0];
		tess.texCoords[n][0][1] = st[i][1];
		for (int k = 0; k < 3; k++)
			tess.vertexColors[n][k] = i == 0 ? byte(float(rgba[k]) * 0.25f) : rgba[k];
		tess.vertexColors[n][3] = rgba[3];
	}
	const int32_t order[6] = {0, 1, 2, 2, 1, 3};
	for (int i = 0; i < 6; i++)
		tess.indexes[tess.numIndexes + i] = f + order[i];
	tess.numVertexes += 4;
	tess.numIndexes += 6;
}

// The unit vector across the line start..end as the viewer sees it.
static void R_AcrossView(const vec3_t start, const vec3_t end, vec3_t right)
{
	vec3_t a, b;
	VectorSubtract(start, backEnd.viewParms.orientation.origin, a);
	VectorSubtract(end, backEnd.viewParms.orientation.origin, b);
	VectorNormalize(a);
	VectorNormalize(b);
	CrossProduct(a, b, right);
	VectorNormalize(right);
}

static void RB_SurfaceRailCore()
{
	const RenderEntity &e = backEnd.currentEntity->e;
	vec3_t vec;
	VectorSubtract(e.origin, e.oldorigin, vec);
	float length = VectorLength(vec);
	if (!R_EffectLengthDrawable(length))
		return;
	vec3_t right;
	R_AcrossView(e.oldorigin, e.origin, right);
	DoRailCore(e.oldorigin, e.origin, right, int(length), float(r_railCoreWidth->integer));
}

static void RB_SurfaceRailRings()
{
	const RenderEntity &e = backEnd.currentEntity->e;
	vec3_t vec;
	VectorSubtract(e.origin, e.oldorigin, vec);
	float length = VectorNormalize(vec);
	if (!R_EffectLengthDrawable(length))
		return;
	vec3_t right, up;
	MakeNormalVectors(vec, right, up);

	// a segment shorter than a unit would make the count unbounded
	float segment = r_railSegmentLength->value;
	if (!(segment >= 1))
		segment = 1;
	int numSegs = int(float(int(length)) / segment);
	if (numSegs <= 0)
		numSegs = 1;
	VectorScale(vec, segment, vec);
	if (numSegs > 1)
		numSegs--;

	vec3_t pos[4];
	float scale = 0.25f * float(r_railWidth->integer);
	for (int i = 0; i < 4; i++) {
		float ang = float(45 + 90 * i) * float(M_PI) / 180.0f;
		float c = cosf(ang), s = sinf(ang);
		vec3_t v;
		VectorScale(right, c, v);
		VectorMA(v, s, up, v);
		VectorMA(e.oldorigin, scale, v, pos[i]);
		if (numSegs > 1)
			VectorAdd(pos[i], vec, pos[i]);
	}

	const float st[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
	const int32_t order[6] = {0, 1, 3, 3, 1, 2};
	for (int seg = 0; seg < numSegs; seg++) {
		RB_CheckOverflow(4, 6);
		int f = tess.numVertexes;
		for (int i = 0; i < 4; i++) {
			int n = f + i;
			VectorCopy(pos[i], tess.xyz[n]);
			tess.texCoords[n][0][0] = st[i][0];
			tess.texCoords[n][0][1] = st[i][1];
			memcpy(tess.vertexColors[n], e.shaderRGBA, 4);
			VectorAdd(pos[i], vec, pos[i]);
		}
		for (int i = 0; i < 6; i++)
			tess.indexes[tess.numIndexes + i] = f + order[i];
		tess.numVertexes += 4;
		tess.numIndexes += 6;
	}
}

static void RB_SurfaceLightningBolt()
{
	const RenderEntity &e = backEnd.currentEntity->e;
	vec3_t vec;
	VectorSubtract(e.oldorigin, e.origin, vec);
	float length = VectorNormalize(vec);
	if (!R_EffectLengthDrawable(length))
		return;
	vec3_t right;
	R_AcrossView(e.origin, e.oldorigin, right);
	for (int i = 0; i < 4; i++) {
		DoRailCore(e.origin, e.oldorigin, right, int(length), 8);
		vec3_t rotated;
		RotatePointAroundVector(rotated, vec, right, 45);
		VectorCopy(rotated, right);
	}
}

// Where an entity of no drawable kind stands: its three axes in red, green
// and blue.
static void RB_SurfaceAxis()
{
	GL_Bind(tr.whiteImage);
	GL_State(GLS_DEPTHMASK_TRUE);
	glLineWidth(3);
	glBegin(GL_LINES);
	const float zero[3] = {0, 0, 0};
	for (int i = 0; i < 3; i++) {
		float tip[3] = {0, 0, 0};
		tip[i] = 16;
		glColor4f(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, 1);
		glVertex3fv(zero);
		glVertex3fv(tip);
	}
	glEnd();
	glLineWidth(1);
}

void RB_SurfaceEntity(void *)
{
	switch (backEnd.currentEntity->e.reType) {
	case RenderEntitySprite: RB_SurfaceSprite(); break;
	case RenderEntityBeam: RB_SurfaceBeam(); break;
	case RenderEntityRailCore: RB_SurfaceRailCore(); break;
	case RenderEntityRailRings: RB_SurfaceRailRings(); break;
	case RenderEntityLightning: RB_SurfaceLightningBolt(); break;
	default: RB_SurfaceAxis(); break;
	}
}
