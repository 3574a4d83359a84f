// Surface tessellation: the back end calls, for each draw surface, the
// tessellator rb_surfaceTable holds for the surface's type; it appends the
// surface's vertexes and indexes to the batch in tess.
//
// Sections: TABLE, SCENE POLYGONS, MODELS AND EFFECTS, QUAD STAMPS, WORLD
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
// Model files and entity effects draw nothing until their code is built
// (the MD3 and MDR tessellators live with their formats, in tr_md3.cpp
// and tr_mdr.cpp).

void RB_IXMSurfaceAnim(void *) {}
void RB_SurfaceEntity(void *) {}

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

// Flares are drawn by their own pass, which does not exist yet: a flare
// surface adds nothing to the batch.
void RB_SurfaceFlare(void *) {}
