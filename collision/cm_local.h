// Collision model, local: the clip map's records, the trace and leaf-walk
// working records, and the curved-surface builder with its windings. Only
// the collision files and their tests include this header; the other
// subsystems use collision/cm.h.
//
// Sections: RECORDS (cm_load.cpp holds the clip map), TEST (cm_test.cpp),
// TRACE (cm_trace.cpp), PATCH (cm_patch.cpp, cm_polylib.cpp).
#pragma once

#include "collision/cm.h"

// [SECTION] RECORDS -----------------------------------------------------------

struct PatchCollide;

constexpr int MAX_PATCH_VERTS = 1024;
constexpr int MAX_POSITION_LEAFS = 1024;
// Deeper node trees are refused: the walks recurse along the tree.
constexpr int MAX_TREE_DEPTH = 1024;

struct ClipNode {
	ClipPlane *plane;
	int32_t children[2];  // negative numbers are leafs: -1 - child
};

struct ClipLeaf {
	int32_t cluster;
	int32_t area;
	int32_t firstLeafBrush;
	int32_t numLeafBrushes;
	int32_t firstLeafSurface;
	int32_t numLeafSurfaces;
};

struct ClipModel {
	vec3_t mins, maxs;
	ClipLeaf leaf;  // inline models have their own leaf; the world uses the tree
};

struct ClipBrushSide {
	ClipPlane *plane;
	int32_t surfaceFlags;
	int32_t shaderNum;
};

struct ClipBrush {
	int32_t shaderNum;
	int32_t contents;
	vec3_t bounds[2];
	int32_t numsides;
	ClipBrushSide *sides;
	int32_t checkcount;  // stamp of the last query that tested this brush
};

struct ClipPatch {
	int32_t checkcount;
	int32_t surfaceFlags;
	int32_t contents;
	PatchCollide *pc;
};

struct ClipArea {
	int32_t floodnum;
	int32_t floodvalid;
};

// Held as the doubles CM_BoundsOverlap compares them as, the clip epsilon
// already applied (the same double arithmetic, done once).
struct LeafBrushBounds {
	double lo[3], hi[3];
};

struct ClipMap {
	char name[MAX_QPATH];

	int32_t numShaders;
	MapShader *shaders;

	int32_t numBrushSides;
	ClipBrushSide *brushsides;

	int32_t numPlanes;
	ClipPlane *planes;

	int32_t numNodes;
	ClipNode *nodes;

	int32_t numLeafs;
	ClipLeaf *leafs;

	int32_t numLeafBrushes;
	int32_t *leafbrushes;
	// The bounds of each leaf brush entry's brush, side by side, so that a
	// trace rejects a leaf's brushes without touching them (the box hull's
	// entry, past numLeafBrushes, changes per call and has none).
	LeafBrushBounds *leafBrushBounds;

	int32_t numLeafSurfaces;
	int32_t *leafsurfaces;

	int32_t numSubModels;
	ClipModel *cmodels;

	int32_t numBrushes;
	ClipBrush *brushes;

	int32_t numClusters;
	int32_t clusterBytes;
	byte *visibility;
	int32_t vised;

	int32_t numEntityChars;
	char *entityString;  // always zero-terminated

	int32_t numAreas;
	ClipArea *areas;
	int32_t *areaPortals;  // numAreas x numAreas reference counts

	int32_t numSurfaces;
	ClipPatch **surfaces;  // null for every surface that is not a curved patch

	int32_t floodvalid;
	int32_t checkcount;
};

// The moving capsule of a trace.
struct CapsuleInfo {
	int32_t use;
	float radius;
	float halfheight;
	vec3_t offset;  // centre to the centre of the upper sphere
};

// Working record of one trace; lives on the caller's stack.
struct TraceWork {
	vec3_t start;
	vec3_t end;
	vec3_t size[2];     // box corners relative to its centre
	vec3_t offsets[8];  // corner to test against a plane, by sign bits
	vec3_t extents;     // reach along each axis against axial tree planes
	vec3_t bounds[2];   // encloses the whole sweep
	vec3_t modelOrigin;
	int32_t contents;   // brush mask
	int32_t isPoint;
	TraceResult trace;
	CapsuleInfo sphere;
};

// Working record of a box leaf walk.
struct LeafList {
	int32_t count;
	int32_t maxcount;
	int32_t overflowed;
	int32_t *list;
	vec3_t bounds[2];
	int32_t lastLeaf;
	void (*storeLeafs)(LeafList *ll, int nodenum);
};

extern ClipMap cm;
extern ConsoleVariable *cm_noAreas;
extern ConsoleVariable *cm_noCurves;
extern ConsoleVariable *cm_playerCurveClip;
extern ClipModel box_model;

ClipModel *CM_ClipHandleToModel(ClipHandle handle);
// The drop of a map (or curved surface) that cannot be loaded; during a load
// it goes through the load's abandon step like every other error.
[[noreturn]] void CM_LoadError(const char *fmt, ...) KVJW_PRINTF(1, 2);

// [SECTION] TEST (cm_test.cpp) ------------------------------------------------

void CM_BoxLeafnums_r(LeafList *ll, int nodenum);
void CM_StoreLeafs(LeafList *ll, int nodenum);
int CM_BoxBrushes(const vec3_t mins, const vec3_t maxs, ClipBrush **list, int listsize);
// CM_BoundsIntersect's test, inline for the trace's loops over a leaf's
// brushes and patches (the cheap rejection before any plane).
inline bool CM_BoundsOverlap(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2)
{
	for (int i = 0; i < 3; i++)
		if (double(maxs[i]) < double(mins2[i]) - SURFACE_CLIP_EPSILON ||
			double(mins[i]) > double(maxs2[i]) + SURFACE_CLIP_EPSILON)
			return false;
	return true;
}

// [SECTION] TRACE (cm_trace.cpp) ----------------------------------------------

void CM_Trace(TraceResult *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
	ClipHandle model, const vec3_t origin, int brushmask, int capsule, const CapsuleInfo *sphere);
float SquareRootFloat(float number);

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
// Gives back every winding (and hull scratch block) still live: the abandon
// step of a curved-surface build.
void CM_FreeWindings();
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
struct PatchCollide {
	vec3_t bounds[2];
	int32_t numPlanes;
	PatchPlane *planes;
	int32_t numFacets;
	PatchFacet *facets;
};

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
PatchCollide *CM_GeneratePatchCollide(int width, int height, const vec3_t *points);
void CM_SetGridWrapWidth(PatchGrid *grid);
void CM_SubdivideGridColumns(PatchGrid *grid);
void CM_RemoveDegenerateColumns(PatchGrid *grid);
void CM_TransposeGrid(PatchGrid *grid);
void CM_SnapVector(vec3_t normal);
bool CM_PlaneEqual(const PatchPlane *p, const float plane[4], int *flipped);
void CM_ClearLevelPatches();

// Sweeps and position tests against a built surface. A sweep lowers the
// result's fraction and sets its plane when it meets a facet sooner than
// anything found so far; it never marks the start solid. Point sweeps clip
// against curved surfaces only while cm_playerCurveClip is set.
struct TraceWork;
void CM_TraceThroughPatchCollide(TraceWork *tw, const PatchCollide *pc);
void CM_TracePointThroughPatchCollide(TraceWork *tw, const PatchCollide *pc);
// True when the box or capsule at the work's start overlaps a facet.
bool CM_PositionTestInPatchCollide(TraceWork *tw, const PatchCollide *pc);
// Narrows [enter, leave] of a sweep from start to end by one facet plane
// (normal, distance); false when the sweep stays in front of it and so
// misses the facet. hit tells whether the plane raised the enter fraction.
bool CM_CheckFacetPlane(const float plane[4], const vec3_t start, const vec3_t end, float *enterFrac,
	float *leaveFrac, bool *hit);

// The surface and facet last hit, none before any hit since the map loaded.
const PatchCollide *CM_DebugPatchCollide();
const PatchFacet *CM_DebugFacet();
