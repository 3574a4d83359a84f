// Collision model: the map's clipping data, traces, point contents, leaf,
// cluster and area queries, area portals and curved surfaces.
#pragma once

#include "core/core.h"

void CM_ClearMap();

// [SECTION] PATCH (cm_patch.cpp, cm_polylib.cpp) ------------------------------
// Windings (convex polygons used while building and drawing facets) and the
// collision form of curved surfaces: a set of flat facets, each bounded by
// its surface plane and border planes.

constexpr int MAX_POINTS_ON_WINDING = 64;
constexpr float MAX_MAP_BOUNDS = 65535;
constexpr int SIDE_FRONT = 0, SIDE_BACK = 1, SIDE_ON = 2, SIDE_CROSS = 3;

// A convex polygon: its corners in order. One zone block of 4 + 12 x n bytes.
struct Winding {
	int32_t numpoints;
	vec3_t p[];  // numpoints entries
};

Winding *AllocWinding(int points);
void FreeWinding(Winding *w);
Winding *CopyWinding(const Winding *w);
Winding *ReverseWinding(const Winding *w);
void WindingBounds(const Winding *w, vec3_t mins, vec3_t maxs);
void WindingCenter(const Winding *w, vec3_t center);
int WindingOnPlaneSide(const Winding *w, const vec3_t normal, vec_t dist);
vec_t WindingArea(const Winding *w);
void WindingPlane(const Winding *w, vec3_t normal, vec_t *dist);
Winding *BaseWindingForPlane(const vec3_t normal, vec_t dist);
void ChopWindingInPlace(Winding **inout, const vec3_t normal, vec_t dist, vec_t epsilon);
void ClipWindingEpsilon(const Winding *in, const vec3_t normal, vec_t dist, vec_t epsilon, Winding **front,
	Winding **back);
Winding *ChopWinding(Winding *in, const vec3_t normal, vec_t dist);
void RemoveColinearPoints(Winding *w);
void CheckWinding(const Winding *w, const vec3_t normal, vec_t dist);
void AddWindingToConvexHull(const Winding *w, Winding **hull, const vec3_t normal);
void pw(const Winding *w);

constexpr int MAX_FACETS = 1024;
constexpr int MAX_PATCH_PLANES = 2048;
constexpr int MAX_GRID_SIZE = 129;
constexpr int MAX_FACET_BORDERS = 4 + 6 + 16;  // edges, axial and edge bevels
constexpr float SUBDIVIDE_DISTANCE = 16;  // how closely the grid follows the curve
constexpr float PLANE_TRI_EPSILON = 0.1f;
constexpr float WRAP_POINT_EPSILON = 0.1f;
constexpr float POINT_EPSILON = 0.1f;
constexpr float NORMAL_EPSILON = 0.0001f;
constexpr float DIST_EPSILON = 0.02f;

struct PatchPlane {
	vec3_t normal;
	float dist;
	int32_t signbits;  // bit i set when normal[i] < 0
};

struct PatchFacet {
	int32_t surfacePlane;
	int32_t numBorders;
	int32_t borderPlanes[MAX_FACET_BORDERS];  // -1 = none
	int32_t borderInward[MAX_FACET_BORDERS];  // 1: the facet lies in front of the plane
};

// The built collision form of one curved surface; lives on the hunk.
struct patchCollide_s {
	vec3_t bounds[2];
	int32_t numPlanes;
	PatchPlane *planes;
	int32_t numFacets;
	PatchFacet *facets;
};
typedef patchCollide_s PatchCollide;

// The working grid of one build, indexed [column][row].
struct PatchGrid {
	int32_t width;
	int32_t height;
	int32_t wrapWidth;
	int32_t wrapHeight;
	vec3_t points[MAX_GRID_SIZE][MAX_GRID_SIZE];
};

// Corners of the first grid cell found cut by one of its own border planes.
extern int32_t debugBlock;
extern vec3_t debugBlockPoints[4];

// Builds the collision form of a width x height control grid given in rows
// (column i of row j at j x width + i).
struct patchCollide_s *CM_GeneratePatchCollide(int width, int height, const vec3_t *points);
void CM_SetGridWrapWidth(PatchGrid *grid);
void CM_SubdivideGridColumns(PatchGrid *grid);
void CM_RemoveDegenerateColumns(PatchGrid *grid);
void CM_TransposeGrid(PatchGrid *grid);
void CM_SnapVector(vec3_t normal);
bool CM_PlaneEqual(const PatchPlane *p, const float plane[4], int *flipped);
void CM_ClearLevelPatches();
// Sweeps and position tests against a built surface (not built yet: they
// pass through curved surfaces until the sweep code lands).
struct TraceWork;
void CM_TraceThroughPatchCollide(TraceWork *tw, const struct patchCollide_s *pc);
bool CM_PositionTestInPatchCollide(TraceWork *tw, const struct patchCollide_s *pc);
