// Surface tessellation: the back end calls, for each draw surface, the
// tessellator rb_surfaceTable holds for the surface's type; it appends the
// surface's vertexes and indexes to the batch in tess.
//
// Sections: TABLE, SCENE POLYGONS, MODELS AND EFFECTS, WORLD
#include "renderer/tr_local.h"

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
// Model files and entity effects draw nothing until their code is built.

void RB_SurfaceMesh(void *) {}
void RB_MDRSurfaceAnim(void *) {}
void RB_IXMSurfaceAnim(void *) {}
void RB_SurfaceEntity(void *) {}

// [SECTION] WORLD --------------------------------------------------------------------------------
// Stand-ins until the world drawing code is built: it replaces this
// section (the world's tessellators and its traversal) with its own.

void RB_SurfaceFace(void *) {}
void RB_SurfaceGrid(void *) {}
void RB_SurfaceTriangles(void *) {}
void RB_SurfaceFlare(void *) {}
void R_AddWorldSurfaces() {}
void R_AddBrushModelSurfaces(SceneEntity *) {}
