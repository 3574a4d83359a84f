// Curved-surface collision, building: a map's quadratic patch, given as a
// grid of control points, becomes a set of flat facets when the map loads.
// Each facet is bounded by its surface plane and border planes, so sweeps
// and tests need nothing but plane tests against it.
//
// The grid is subdivided until it follows the curve to within 16 units,
// each cell becomes one or two facets, planes are shared between facets,
// and bevel planes keep a sweeping box from slipping through at the edges.
// The scratch tables hold one build at a time; the result is copied to the
// hunk in exactly-sized arrays.
#include "collision/cm_local.h"
#include "core/hooks.h"

#include <cmath>
#include <cstring>

int32_t debugBlock;
vec3_t debugBlockPoints[4];

// The file's own state, cleared as a whole with the map's surfaces
// (CM_ClearLevelPatches).
static struct PatchState {
	// The surface and facet a sweep hit last, for debug drawing.
	const PatchCollide *debugPatchCollide;
	const PatchFacet *debugFacet;

	// Scratch tables of the build in progress.
	PatchPlane planes[MAX_PATCH_PLANES];
	int numPlanes;
	PatchFacet facets[MAX_FACETS];
	int numFacets;
	// Names the surface being built in messages, so that a map's author can
	// find it: its size and its first control point.
	char patchName[96];
	// Subdivision that stopped at the grid limit, and facets left out, are
	// told once per surface.
	bool patchSubdivisionCut;
	int rejectedFacets;
	int rejectedCell[2];
} ps;

void CM_ClearLevelPatches()
{
	ps = {};
}

const PatchCollide *CM_DebugPatchCollide()
{
	return ps.debugPatchCollide;
}

const PatchFacet *CM_DebugFacet()
{
	return ps.debugFacet;
}

namespace {

// The planes of the two triangles of every grid cell, -1 when degenerate.
typedef int32_t CellPlanes[MAX_GRID_SIZE - 1][MAX_GRID_SIZE - 1][2];

int SignbitsForNormal(const vec3_t normal)
{
	int bits = 0;
	for (int j = 0; j < 3; j++) {
		if (normal[j] < 0)
			bits |= 1 << j;
	}
	return bits;
}

int AddPlane(const vec3_t normal, float dist)
{
	if (ps.numPlanes == MAX_PATCH_PLANES)
		CM_LoadError("MAX_PATCH_PLANES");
	PatchPlane *p = &ps.planes[ps.numPlanes];
	VectorCopy(normal, p->normal);
	p->dist = dist;
	p->signbits = SignbitsForNormal(normal);
	return ps.numPlanes++;
}

// Within 0.1 on each axis.
bool ComparePoints(const vec_t *a, const vec_t *b)
{
	for (int i = 0; i < 3; i++) {
		if (std::fabs(a[i] - b[i]) > POINT_EPSILON)
			return false;
	}
	return true;
}

bool NeedsSubdivision(const vec3_t a, const vec3_t b, const vec3_t c)
{
	vec3_t cmid, lmid, delta;
	for (int i = 0; i < 3; i++) {
		cmid[i] = 0.5f * (0.5f * (a[i] + b[i]) + 0.5f * (b[i] + c[i]));
		lmid[i] = 0.5f * (a[i] + c[i]);
	}
	VectorSubtract(cmid, lmid, delta);
	return VectorLength(delta) >= SUBDIVIDE_DISTANCE;
}

void RemoveColumn(PatchGrid *grid, int column)
{
	for (int j = 0; j < grid->height; j++) {
		for (int k = column; k < grid->width - 1; k++)
			VectorCopy(grid->points[k + 1][j], grid->points[k][j]);
	}
	grid->width--;
}

} // namespace

// [SECTION] GRID -----------------------------------------------------------------

void CM_SetGridWrapWidth(PatchGrid *grid)
{
	int j;
	for (j = 0; j < grid->height; j++) {
		if (!ComparePoints(grid->points[0][j], grid->points[grid->width - 1][j]))
			break;
	}
	grid->wrapWidth = j == grid->height;
}

// Works through the columns in triples (end, control, end). A triple whose
// curve midpoint lies 16 units or more from its chord midpoint is split into
// two; one that follows its chord closely enough loses its control column.
void CM_SubdivideGridColumns(PatchGrid *grid)
{
	for (int i = 0; i < grid->width - 2;) {
		bool needed = false;
		for (int j = 0; j < grid->height; j++) {
			if (NeedsSubdivision(grid->points[i][j], grid->points[i + 1][j], grid->points[i + 2][j])) {
				needed = true;
				break;
			}
		}

		// The grid has room for 129 columns: a surface that would need more
		// keeps its chord here rather than run off the end of the grid.
		if (needed && grid->width + 2 > MAX_GRID_SIZE) {
			if (!ps.patchSubdivisionCut)
				Com_DPrintf("WARNING: %s needs a grid above %i x %i; its curve is followed less closely\n",
					ps.patchName, MAX_GRID_SIZE, MAX_GRID_SIZE);
			ps.patchSubdivisionCut = true;
			needed = false;
		}

		if (!needed) {
			RemoveColumn(grid, i + 1);
			i++;
			continue;
		}

		for (int j = 0; j < grid->height; j++) {
			vec3_t prev, mid, next;
			for (int l = 0; l < 3; l++) {
				prev[l] = 0.5f * (grid->points[i][j][l] + grid->points[i + 1][j][l]);
				next[l] = 0.5f * (grid->points[i + 1][j][l] + grid->points[i + 2][j][l]);
				mid[l] = 0.5f * (prev[l] + next[l]);
			}
			for (int k = grid->width - 1; k > i + 1; k--)
				VectorCopy(grid->points[k][j], grid->points[k + 2][j]);
			VectorCopy(prev, grid->points[i + 1][j]);
			VectorCopy(mid, grid->points[i + 2][j]);
			VectorCopy(next, grid->points[i + 3][j]);
		}
		grid->width += 2;
		// The first new half is examined again.
	}
}

// Neighbouring columns that coincide in every row are one column.
void CM_RemoveDegenerateColumns(PatchGrid *grid)
{
	for (int i = 0; i < grid->width - 1;) {
		int j;
		for (j = 0; j < grid->height; j++) {
			if (!ComparePoints(grid->points[i][j], grid->points[i + 1][j]))
				break;
		}
		if (j != grid->height) {
			i++;
			continue;
		}
		RemoveColumn(grid, i + 1);
	}
}

void CM_TransposeGrid(PatchGrid *grid)
{
	int l = grid->width > grid->height ? grid->width : grid->height;
	for (int i = 0; i < l; i++) {
		for (int j = i + 1; j < l; j++) {
			vec3_t temp;
			VectorCopy(grid->points[i][j], temp);
			VectorCopy(grid->points[j][i], grid->points[i][j]);
			VectorCopy(temp, grid->points[j][i]);
		}
	}
	int t = grid->width;
	grid->width = grid->height;
	grid->height = t;
	t = grid->wrapWidth;
	grid->wrapWidth = grid->wrapHeight;
	grid->wrapHeight = t;
}

// [SECTION] PLANES ---------------------------------------------------------------

static int CM_FindPlane(const vec3_t p1, const vec3_t p2, const vec3_t p3)
{
	vec3_t d1, d2, normal;
	VectorSubtract(p3, p1, d1);
	VectorSubtract(p2, p1, d2);
	CrossProduct(d1, d2, normal);
	if (VectorNormalize(normal) == 0)
		return -1;
	float dist = DotProduct(normal, p1);

	for (int i = 0; i < ps.numPlanes; i++) {
		if (DotProduct(normal, ps.planes[i].normal) < 0)
			continue;  // allow only one-sided planes
		const PatchPlane &p = ps.planes[i];
		if (std::fabs(DotProduct(p1, p.normal) - p.dist) > PLANE_TRI_EPSILON)
			continue;
		if (std::fabs(DotProduct(p2, p.normal) - p.dist) > PLANE_TRI_EPSILON)
			continue;
		if (std::fabs(DotProduct(p3, p.normal) - p.dist) > PLANE_TRI_EPSILON)
			continue;
		return i;
	}
	return AddPlane(normal, dist);
}

bool CM_PlaneEqual(const PatchPlane *p, const float plane[4], int *flipped)
{
	if (std::fabs(p->normal[0] - plane[0]) < NORMAL_EPSILON && std::fabs(p->normal[1] - plane[1]) < NORMAL_EPSILON &&
		std::fabs(p->normal[2] - plane[2]) < NORMAL_EPSILON && std::fabs(p->dist - plane[3]) < DIST_EPSILON) {
		*flipped = 0;
		return true;
	}
	if (std::fabs(p->normal[0] + plane[0]) < NORMAL_EPSILON && std::fabs(p->normal[1] + plane[1]) < NORMAL_EPSILON &&
		std::fabs(p->normal[2] + plane[2]) < NORMAL_EPSILON && std::fabs(p->dist + plane[3]) < DIST_EPSILON) {
		*flipped = 1;
		return true;
	}
	return false;
}

void CM_SnapVector(vec3_t normal)
{
	for (int i = 0; i < 3; i++) {
		if (std::fabs(normal[i] - 1) < NORMAL_EPSILON) {
			VectorClear(normal);
			normal[i] = 1;
			break;
		}
		if (std::fabs(normal[i] + 1) < NORMAL_EPSILON) {
			VectorClear(normal);
			normal[i] = -1;
			break;
		}
	}
}

static int CM_FindPlane2(const float plane[4], int *flipped)
{
	for (int i = 0; i < ps.numPlanes; i++) {
		if (CM_PlaneEqual(&ps.planes[i], plane, flipped))
			return i;
	}
	*flipped = 0;
	return AddPlane(plane, plane[3]);
}

// A plane through one edge of the cell, standing up along its surface.
static int CM_EdgePlaneNum(const PatchGrid *grid, const CellPlanes &gridPlanes, int i, int j, int k)
{
	if (k < 0 || k > 5)
		CM_LoadError("CM_EdgePlaneNum: bad k");

	// k 0, 1 and 4 stand on triangle 0; 2, 3 and 5 on triangle 1.
	static const int named[6] = {0, 0, 1, 1, 0, 1};
	int p = gridPlanes[i][j][named[k]];
	if (p == -1)
		p = gridPlanes[i][j][named[k] ^ 1];
	if (p == -1) {
		Com_Printf("WARNING: CM_GridPlane unresolvable\n");
		return -1;
	}

	const vec_t *p1, *p2, *base;
	switch (k) {
	case 0:  // top
		p1 = grid->points[i][j];
		p2 = grid->points[i + 1][j];
		base = p1;
		break;
	case 1:  // right
		p1 = grid->points[i + 1][j];
		p2 = grid->points[i + 1][j + 1];
		base = p1;
		break;
	case 2:  // bottom
		p1 = grid->points[i + 1][j + 1];
		p2 = grid->points[i][j + 1];
		base = p2;
		break;
	case 3:  // left
		p1 = grid->points[i][j + 1];
		p2 = grid->points[i][j];
		base = p2;
		break;
	case 4:  // diagonal out of triangle 0
		p1 = grid->points[i + 1][j + 1];
		p2 = grid->points[i][j];
		base = p1;
		break;
	default:  // diagonal out of triangle 1
		p1 = grid->points[i][j];
		p2 = grid->points[i + 1][j + 1];
		base = p1;
		break;
	}
	vec3_t up;
	VectorMA(base, 4, ps.planes[p].normal, up);
	return CM_FindPlane(p1, p2, up);
}

// [SECTION] FACETS ---------------------------------------------------------------

static void CM_SetBorderInward(PatchFacet *facet, const PatchGrid *grid, int i, int j, int which)
{
	const vec_t *points[4];
	int numPoints;
	switch (which) {
	case -1:
		points[0] = grid->points[i][j];
		points[1] = grid->points[i + 1][j];
		points[2] = grid->points[i + 1][j + 1];
		points[3] = grid->points[i][j + 1];
		numPoints = 4;
		break;
	case 0:
		points[0] = grid->points[i][j];
		points[1] = grid->points[i + 1][j];
		points[2] = grid->points[i + 1][j + 1];
		numPoints = 3;
		break;
	case 1:
		points[0] = grid->points[i + 1][j + 1];
		points[1] = grid->points[i][j + 1];
		points[2] = grid->points[i][j];
		numPoints = 3;
		break;
	default:
		Com_Error(ErrorFatal, "CM_SetBorderInward: bad parameter");
	}

	for (int k = 0; k < facet->numBorders; k++) {
		if (facet->borderPlanes[k] == -1)
			continue;
		const PatchPlane &p = ps.planes[facet->borderPlanes[k]];
		int front = 0, back = 0;
		for (int l = 0; l < numPoints; l++) {
			float d = DotProduct(points[l], p.normal) - p.dist;
			if (d > PLANE_TRI_EPSILON)
				front++;
			if (d < -PLANE_TRI_EPSILON)
				back++;
		}

		if (front && !back) {
			facet->borderInward[k] = 1;
		} else if (back && !front) {
			facet->borderInward[k] = 0;
		} else if (!front && !back) {
			// flat on the border plane: it bounds nothing
			facet->borderPlanes[k] = -1;
		} else {
			// bisecting side border
			Com_DPrintf("WARNING: CM_SetBorderInward: mixed plane sides\n");
			facet->borderInward[k] = 0;
			if (!debugBlock) {
				debugBlock = 1;
				VectorCopy(grid->points[i][j], debugBlockPoints[0]);
				VectorCopy(grid->points[i + 1][j], debugBlockPoints[1]);
				VectorCopy(grid->points[i + 1][j + 1], debugBlockPoints[2]);
				VectorCopy(grid->points[i][j + 1], debugBlockPoints[3]);
			}
		}
	}
}

// The facet's border plane k as the side to keep: reversed unless the facet
// lies in front of it.
static void FacetBorderPlane(const PatchFacet *facet, int k, float plane[4])
{
	const PatchPlane &p = ps.planes[facet->borderPlanes[k]];
	if (facet->borderInward[k]) {
		VectorCopy(p.normal, plane);
		plane[3] = p.dist;
	} else {
		VectorNegate(p.normal, plane);
		plane[3] = -p.dist;
	}
}

// A facet must close to a finite polygon inside the world's bounds.
static bool CM_ValidateFacet(const PatchFacet *facet)
{
	if (facet->surfacePlane == -1)
		return false;

	const PatchPlane &s = ps.planes[facet->surfacePlane];
	Winding *w = BaseWindingForPlane(s.normal, s.dist);
	for (int j = 0; j < facet->numBorders && w; j++) {
		if (facet->borderPlanes[j] == -1) {
			FreeWinding(w);
			return false;
		}
		float plane[4];
		FacetBorderPlane(facet, j, plane);
		ChopWindingInPlace(&w, plane, plane[3], 0.1f);
	}
	if (!w)
		return false;

	vec3_t bounds[2];
	WindingBounds(w, bounds[0], bounds[1]);
	FreeWinding(w);
	for (int j = 0; j < 3; j++) {
		if (bounds[1][j] - bounds[0][j] > MAX_MAP_BOUNDS)
			return false;  // we must be missing a plane
		if (bounds[0][j] >= MAX_MAP_BOUNDS)
			return false;
		if (bounds[1][j] <= -MAX_MAP_BOUNDS)
			return false;
	}
	return true;
}

// True when the candidate equals the surface plane (either way) or one of
// the facet's borders.
static bool FacetHasPlane(const PatchFacet *facet, const float plane[4])
{
	int flipped;
	if (CM_PlaneEqual(&ps.planes[facet->surfacePlane], plane, &flipped))
		return true;
	for (int k = 0; k < facet->numBorders; k++) {
		if (CM_PlaneEqual(&ps.planes[facet->borderPlanes[k]], plane, &flipped))
			return true;
	}
	return false;
}

static void CM_AddFacetBevels(PatchFacet *facet)
{
	const PatchPlane &s = ps.planes[facet->surfacePlane];
	Winding *w = BaseWindingForPlane(s.normal, s.dist);
	for (int j = 0; j < facet->numBorders && w; j++) {
		if (facet->borderPlanes[j] == facet->surfacePlane)
			continue;
		float plane[4];
		FacetBorderPlane(facet, j, plane);
		ChopWindingInPlace(&w, plane, plane[3], 0.1f);
	}
	if (!w)
		return;

	vec3_t mins, maxs;
	WindingBounds(w, mins, maxs);

	// axial bevels
	for (int axis = 0; axis < 3; axis++) {
		for (int dir = -1; dir <= 1; dir += 2) {
			float plane[4] = {0, 0, 0, 0};
			plane[axis] = float(dir);
			plane[3] = dir == 1 ? maxs[axis] : -mins[axis];
			if (FacetHasPlane(facet, plane))
				continue;
			if (facet->numBorders >= MAX_FACET_BORDERS) {
				Com_Printf("ERROR: too many bevels\n");
				continue;
			}
			int flipped;
			facet->borderPlanes[facet->numBorders] = CM_FindPlane2(plane, &flipped);
			facet->borderInward[facet->numBorders] = flipped;
			facet->numBorders++;
		}
	}

	// edge bevels
	for (int j = 0; j < w->numpoints; j++) {
		int k = (j + 1) % w->numpoints;
		vec3_t vec;
		VectorSubtract(w->p[j], w->p[k], vec);
		if (VectorNormalize(vec) < 0.5f)
			continue;
		CM_SnapVector(vec);
		bool axial = false;
		for (int l = 0; l < 3; l++) {
			if (vec[l] == -1 || vec[l] == 1)
				axial = true;
		}
		if (axial)
			continue;  // an axial bevel covers it

		for (int axis = 0; axis < 3; axis++) {
			for (int dir = -1; dir <= 1; dir += 2) {
				vec3_t up = {0, 0, 0};
				up[axis] = float(dir);
				float plane[4];
				CrossProduct(vec, up, plane);
				if (VectorNormalize(plane) < 0.5f)
					continue;
				plane[3] = DotProduct(w->p[j], plane);

				// the whole winding must lie behind it
				int l;
				for (l = 0; l < w->numpoints; l++) {
					if (DotProduct(w->p[l], plane) - plane[3] > 0.1f)
						break;
				}
				if (l < w->numpoints)
					continue;

				if (FacetHasPlane(facet, plane))
					continue;
				if (facet->numBorders >= MAX_FACET_BORDERS) {
					Com_Printf("ERROR: too many bevels\n");
					continue;
				}

				int flipped;
				int n = facet->numBorders;
				facet->borderPlanes[n] = CM_FindPlane2(plane, &flipped);
				for (int m = 0; m < n; m++) {
					if (facet->borderPlanes[n] == facet->borderPlanes[m])
						Com_Printf("WARNING: bevel plane already used\n");
				}
				facet->borderInward[n] = flipped;

				Winding *w2 = CopyWinding(w);
				float keep[4];
				FacetBorderPlane(facet, n, keep);
				ChopWindingInPlace(&w2, keep, keep[3], 0.1f);
				if (!w2) {
					Com_DPrintf("WARNING: CM_AddFacetBevels... invalid bevel\n");
					continue;
				}
				FreeWinding(w2);
				facet->numBorders++;
			}
		}
	}
	FreeWinding(w);

	// add opposite plane
	if (facet->numBorders >= MAX_FACET_BORDERS) {
		Com_Printf("ERROR: too many bevels\n");
		return;
	}
	facet->borderPlanes[facet->numBorders] = facet->surfacePlane;
	facet->borderInward[facet->numBorders] = 1;
	facet->numBorders++;
}

namespace {

enum { EN_TOP, EN_RIGHT, EN_BOTTOM, EN_LEFT };

PatchFacet *NextFacet()
{
	if (ps.numFacets == MAX_FACETS)
		CM_LoadError("MAX_FACETS");
	PatchFacet *facet = &ps.facets[ps.numFacets];
	memset(facet, 0, sizeof(*facet));
	return facet;
}

// A facet joins the surface only when it closes; one with a real surface
// plane that does not is a hole in the surface's collision.
void FinishFacet(PatchFacet *facet, int i, int j)
{
	if (CM_ValidateFacet(facet)) {
		CM_AddFacetBevels(facet);
		ps.numFacets++;
		return;
	}
	if (facet->surfacePlane != -1) {
		if (!ps.rejectedFacets) {
			ps.rejectedCell[0] = i;
			ps.rejectedCell[1] = j;
		}
		ps.rejectedFacets++;
	}
}

// The border of a cell shared with a neighbour, or a plane standing up on
// the cell's own edge where there is no neighbour or it lies in this
// cell's plane.
int CellBorder(const PatchGrid *grid, const CellPlanes &gridPlanes, int i, int j, int edge)
{
	int neighbour = -1, own, k;
	switch (edge) {
	case EN_TOP:
		if (j > 0)
			neighbour = gridPlanes[i][j - 1][1];
		else if (grid->wrapHeight)
			neighbour = gridPlanes[i][grid->height - 2][1];
		own = gridPlanes[i][j][0];
		k = 0;
		break;
	case EN_BOTTOM:
		if (j < grid->height - 2)
			neighbour = gridPlanes[i][j + 1][0];
		else if (grid->wrapHeight)
			neighbour = gridPlanes[i][0][0];
		own = gridPlanes[i][j][1];
		k = 2;
		break;
	case EN_LEFT:
		if (i > 0)
			neighbour = gridPlanes[i - 1][j][0];
		else if (grid->wrapWidth)
			neighbour = gridPlanes[grid->width - 2][j][0];
		own = gridPlanes[i][j][1];
		k = 3;
		break;
	default:  // EN_RIGHT
		if (i < grid->width - 2)
			neighbour = gridPlanes[i + 1][j][1];
		else if (grid->wrapWidth)
			neighbour = gridPlanes[0][j][1];
		own = gridPlanes[i][j][0];
		k = 1;
		break;
	}
	if (neighbour == -1 || neighbour == own)
		neighbour = CM_EdgePlaneNum(grid, gridPlanes, i, j, k);
	return neighbour;
}

void CM_PatchCollideFromGrid(const PatchGrid *grid, PatchCollide *pf)
{
	static CellPlanes gridPlanes;  // 128 KB: kept off the stack

	ps.numPlanes = 0;
	ps.numFacets = 0;
	ps.rejectedFacets = 0;

	// find the planes for each triangle of the grid
	for (int i = 0; i < grid->width - 1; i++) {
		for (int j = 0; j < grid->height - 1; j++) {
			gridPlanes[i][j][0] = CM_FindPlane(grid->points[i][j], grid->points[i + 1][j], grid->points[i + 1][j + 1]);
			gridPlanes[i][j][1] = CM_FindPlane(grid->points[i + 1][j + 1], grid->points[i][j + 1], grid->points[i][j]);
		}
	}

	// create the borders for each facet
	for (int i = 0; i < grid->width - 1; i++) {
		for (int j = 0; j < grid->height - 1; j++) {
			int borders[4];
			borders[EN_TOP] = CellBorder(grid, gridPlanes, i, j, EN_TOP);
			borders[EN_BOTTOM] = CellBorder(grid, gridPlanes, i, j, EN_BOTTOM);
			borders[EN_LEFT] = CellBorder(grid, gridPlanes, i, j, EN_LEFT);
			borders[EN_RIGHT] = CellBorder(grid, gridPlanes, i, j, EN_RIGHT);

			PatchFacet *facet = NextFacet();

			if (gridPlanes[i][j][0] == gridPlanes[i][j][1]) {
				if (gridPlanes[i][j][0] == -1)
					continue;  // degenerate
				facet->surfacePlane = gridPlanes[i][j][0];
				facet->numBorders = 4;
				facet->borderPlanes[0] = borders[EN_TOP];
				facet->borderPlanes[1] = borders[EN_RIGHT];
				facet->borderPlanes[2] = borders[EN_BOTTOM];
				facet->borderPlanes[3] = borders[EN_LEFT];
				CM_SetBorderInward(facet, grid, i, j, -1);
				FinishFacet(facet, i, j);
				continue;
			}

			// two separate triangles
			facet->surfacePlane = gridPlanes[i][j][0];
			facet->numBorders = 3;
			facet->borderPlanes[0] = borders[EN_TOP];
			facet->borderPlanes[1] = borders[EN_RIGHT];
			facet->borderPlanes[2] = gridPlanes[i][j][1];
			if (facet->borderPlanes[2] == -1) {
				facet->borderPlanes[2] = borders[EN_BOTTOM];
				if (facet->borderPlanes[2] == -1)
					facet->borderPlanes[2] = CM_EdgePlaneNum(grid, gridPlanes, i, j, 4);
			}
			CM_SetBorderInward(facet, grid, i, j, 0);
			FinishFacet(facet, i, j);

			facet = NextFacet();
			facet->surfacePlane = gridPlanes[i][j][1];
			facet->numBorders = 3;
			facet->borderPlanes[0] = borders[EN_BOTTOM];
			facet->borderPlanes[1] = borders[EN_LEFT];
			facet->borderPlanes[2] = gridPlanes[i][j][0];
			if (facet->borderPlanes[2] == -1) {
				facet->borderPlanes[2] = borders[EN_TOP];
				if (facet->borderPlanes[2] == -1)
					facet->borderPlanes[2] = CM_EdgePlaneNum(grid, gridPlanes, i, j, 5);
			}
			CM_SetBorderInward(facet, grid, i, j, 1);
			FinishFacet(facet, i, j);
		}
	}

	if (ps.rejectedFacets)
		Com_DPrintf("WARNING: %s: %i facet%s left out of its collision, the first in cell (%i, %i)\n", ps.patchName,
			ps.rejectedFacets, ps.rejectedFacets == 1 ? "" : "s", ps.rejectedCell[0], ps.rejectedCell[1]);

	// copy the results out
	pf->numPlanes = ps.numPlanes;
	pf->numFacets = ps.numFacets;
	pf->facets = static_cast<PatchFacet *>(Hunk_Alloc(int(sizeof(PatchFacet)) * ps.numFacets, h_high));
	memcpy(pf->facets, ps.facets, sizeof(PatchFacet) * size_t(ps.numFacets));
	pf->planes = static_cast<PatchPlane *>(Hunk_Alloc(int(sizeof(PatchPlane)) * ps.numPlanes, h_high));
	memcpy(pf->planes, ps.planes, sizeof(PatchPlane) * size_t(ps.numPlanes));
}

} // namespace

// [SECTION] BUILD ----------------------------------------------------------------

static PatchCollide *CM_BuildPatchCollide(int width, int height, const vec3_t *points)
{
	if (width <= 2 || height <= 2 || !points)
		CM_LoadError("CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)", width, height,
			static_cast<const void *>(points));
	if (!(width & 1) || !(height & 1))
		CM_LoadError("CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
	if (width > MAX_GRID_SIZE || height > MAX_GRID_SIZE)
		CM_LoadError("CM_GeneratePatchFacets: source is > MAX_GRID_SIZE");

	Com_sprintf(ps.patchName, sizeof(ps.patchName), "curved surface %ix%i at (%.0f %.0f %.0f)", width, height,
		double(points[0][0]), double(points[0][1]), double(points[0][2]));
	ps.patchSubdivisionCut = false;

	// Planes through points that are no numbers match any plane; such a
	// surface is refused rather than given collision that is nonsense.
	for (int i = 0; i < width * height; i++) {
		if (!std::isfinite(points[i][0]) || !std::isfinite(points[i][1]) || !std::isfinite(points[i][2]))
			CM_LoadError("CM_GeneratePatchFacets: %s has a control point that is not finite", ps.patchName);
	}

	// 200 KB; builds run one at a time
	static PatchGrid grid;
	grid.width = width;
	grid.height = height;
	grid.wrapWidth = 0;
	grid.wrapHeight = 0;
	for (int i = 0; i < width; i++) {
		for (int j = 0; j < height; j++)
			VectorCopy(points[j * width + i], grid.points[i][j]);
	}

	// subdivide the grid
	CM_SetGridWrapWidth(&grid);
	CM_SubdivideGridColumns(&grid);
	CM_RemoveDegenerateColumns(&grid);

	CM_TransposeGrid(&grid);

	CM_SetGridWrapWidth(&grid);
	CM_SubdivideGridColumns(&grid);
	CM_RemoveDegenerateColumns(&grid);

	PatchCollide *pf = static_cast<PatchCollide *>(Hunk_Alloc(sizeof(*pf), h_high));
	ClearBounds(pf->bounds[0], pf->bounds[1]);
	for (int i = 0; i < grid.width; i++) {
		for (int j = 0; j < grid.height; j++)
			AddPointToBounds(grid.points[i][j], pf->bounds[0], pf->bounds[1]);
	}

	CM_PatchCollideFromGrid(&grid, pf);

	// expand by one unit for epsilon purposes
	for (int i = 0; i < 3; i++) {
		pf->bounds[0][i] -= 1;
		pf->bounds[1][i] += 1;
	}
	return pf;
}

PatchCollide *CM_GeneratePatchCollide(int width, int height, const vec3_t *points)
{
	Com_BeginLoad(CM_FreeWindings);
	PatchCollide *pc = CM_BuildPatchCollide(width, height, points);
	Com_EndLoad();
	return pc;
}

// [SECTION] SWEEPS AND TESTS -----------------------------------------------------

namespace {

// Remembers the surface and facet just hit for debug drawing, unless
// r_debugSurfaceUpdate 0 has frozen the choice.
void NoteDebugHit(ConsoleVariable **update, const PatchCollide *pc, const PatchFacet *facet)
{
	if (!*update)
		*update = Cvar_Get("r_debugSurfaceUpdate", "1", 0);
	if ((*update)->integer) {
		ps.debugPatchCollide = pc;
		ps.debugFacet = facet;
	}
}

// The plane of facet border j as the sweep tests it: its normal pointing
// out of the facet.
void SweepBorderPlane(const PatchCollide *pc, const PatchFacet *facet, int j, float plane[4])
{
	const PatchPlane &p = pc->planes[facet->borderPlanes[j]];
	if (facet->borderInward[j]) {
		VectorNegate(p.normal, plane);
		plane[3] = -p.dist;
	} else {
		VectorCopy(p.normal, plane);
		plane[3] = p.dist;
	}
}

// Moves the plane out by the capsule's radius and picks the sphere centre
// nearest it, at the start and (when asked) the end of the sweep.
void CapsuleAgainstPlane(const TraceWork *tw, float plane[4], vec3_t startp, vec_t *endp)
{
	plane[3] += tw->sphere.radius;
	if (DotProduct(plane, tw->sphere.offset) > 0) {
		VectorSubtract(tw->start, tw->sphere.offset, startp);
		if (endp)
			VectorSubtract(tw->end, tw->sphere.offset, endp);
	} else {
		VectorAdd(tw->start, tw->sphere.offset, startp);
		if (endp)
			VectorAdd(tw->end, tw->sphere.offset, endp);
	}
}

} // namespace

bool CM_CheckFacetPlane(const float plane[4], const vec3_t start, const vec3_t end, float *enterFrac,
	float *leaveFrac, bool *hit)
{
	*hit = false;
	float d1 = DotProduct(start, plane) - plane[3];
	float d2 = DotProduct(end, plane) - plane[3];

	// in front of the plane all the way: the facet is missed
	if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1))
		return false;
	// behind it all the way: the other planes decide
	if (d1 <= 0 && d2 <= 0)
		return true;

	if (d1 > d2) {  // enter
		float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
		if (f < 0)
			f = 0;
		// only a later plane wins, so the surface plane keeps a tie
		if (f > *enterFrac) {
			*enterFrac = f;
			*hit = true;
		}
	} else {  // leave
		float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
		if (f > 1)
			f = 1;
		if (f < *leaveFrac)
			*leaveFrac = f;
	}
	return true;
}

// Each plane is measured once; a facet is then decided by comparing where
// the line crosses its borders with where it crosses its surface.
void CM_TracePointThroughPatchCollide(TraceWork *tw, const PatchCollide *pc)
{
	static ConsoleVariable *updateDebug;

	if (!cm_playerCurveClip || !cm_playerCurveClip->integer || !tw->isPoint)
		return;

	bool frontFacing[MAX_PATCH_PLANES];
	float intersection[MAX_PATCH_PLANES];
	// the build never makes more, but the tables are only this large
	int count = pc->numPlanes < MAX_PATCH_PLANES ? pc->numPlanes : MAX_PATCH_PLANES;

	for (int i = 0; i < count; i++) {
		const PatchPlane &p = pc->planes[i];
		float offset = DotProduct(tw->offsets[p.signbits], p.normal);
		float d1 = DotProduct(tw->start, p.normal) - p.dist + offset;
		float d2 = DotProduct(tw->end, p.normal) - p.dist + offset;
		frontFacing[i] = d1 > 0;
		if (d1 == d2) {
			intersection[i] = 99999;
		} else {
			intersection[i] = d1 / (d1 - d2);
			if (intersection[i] <= 0)
				intersection[i] = 99999;
		}
	}

	for (int i = 0; i < pc->numFacets; i++) {
		const PatchFacet *facet = &pc->facets[i];
		if (facet->surfacePlane < 0 || facet->surfacePlane >= count)
			continue;
		if (!frontFacing[facet->surfacePlane])
			continue;
		float intersect = intersection[facet->surfacePlane];
		if (intersect < 0)
			continue;  // the surface lies behind the start
		if (intersect > tw->trace.fraction)
			continue;  // something closer was hit already

		int j;
		for (j = 0; j < facet->numBorders; j++) {
			int k = facet->borderPlanes[j];
			if (k < 0 || k >= count)
				break;
			if (frontFacing[k] != bool(facet->borderInward[j])) {
				if (intersection[k] > intersect)
					break;
			} else {
				if (intersection[k] < intersect)
					break;
			}
		}
		if (j < facet->numBorders)
			continue;

		NoteDebugHit(&updateDebug, pc, facet);

		const PatchPlane &p = pc->planes[facet->surfacePlane];
		float offset = DotProduct(tw->offsets[p.signbits], p.normal);
		float d1 = DotProduct(tw->start, p.normal) - p.dist + offset;
		float d2 = DotProduct(tw->end, p.normal) - p.dist + offset;
		tw->trace.fraction = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
		if (tw->trace.fraction < 0)
			tw->trace.fraction = 0;
		VectorCopy(p.normal, tw->trace.plane.normal);
		tw->trace.plane.dist = p.dist;
	}
}

void CM_TraceThroughPatchCollide(TraceWork *tw, const PatchCollide *pc)
{
	static ConsoleVariable *updateDebug;

	if (!CM_BoundsOverlap(tw->bounds[0], tw->bounds[1], pc->bounds[0], pc->bounds[1]))
		return;

	if (tw->isPoint) {
		CM_TracePointThroughPatchCollide(tw, pc);
		return;
	}

	for (int i = 0; i < pc->numFacets; i++) {
		const PatchFacet *facet = &pc->facets[i];
		float enterFrac = -1, leaveFrac = 1;
		int hitnum = -1;
		bool hit;
		float plane[4], bestplane[4] = {0, 0, 0, 0};
		vec3_t startp, endp;

		const PatchPlane &s = pc->planes[facet->surfacePlane];
		VectorCopy(s.normal, plane);
		plane[3] = s.dist;
		if (tw->sphere.use) {
			CapsuleAgainstPlane(tw, plane, startp, endp);
		} else {
			plane[3] -= DotProduct(tw->offsets[s.signbits], plane);
			VectorCopy(tw->start, startp);
			VectorCopy(tw->end, endp);
		}
		if (!CM_CheckFacetPlane(plane, startp, endp, &enterFrac, &leaveFrac, &hit))
			continue;
		if (hit)
			Vector4Copy(plane, bestplane);

		int j;
		for (j = 0; j < facet->numBorders; j++) {
			SweepBorderPlane(pc, facet, j, plane);
			if (tw->sphere.use) {
				CapsuleAgainstPlane(tw, plane, startp, endp);
			} else {
				const PatchPlane &b = pc->planes[facet->borderPlanes[j]];
				plane[3] += std::fabs(DotProduct(tw->offsets[b.signbits], plane));
				VectorCopy(tw->start, startp);
				VectorCopy(tw->end, endp);
			}
			if (!CM_CheckFacetPlane(plane, startp, endp, &enterFrac, &leaveFrac, &hit))
				break;
			if (hit) {
				hitnum = j;
				Vector4Copy(plane, bestplane);
			}
		}
		if (j < facet->numBorders)
			continue;
		// the last border is the facet's back side: never clip against it
		if (hitnum == facet->numBorders - 1)
			continue;

		if (enterFrac < leaveFrac && enterFrac >= 0 && enterFrac < tw->trace.fraction) {
			NoteDebugHit(&updateDebug, pc, facet);
			tw->trace.fraction = enterFrac;
			VectorCopy(bestplane, tw->trace.plane.normal);
			tw->trace.plane.dist = bestplane[3];
		}
	}
}

bool CM_PositionTestInPatchCollide(TraceWork *tw, const PatchCollide *pc)
{
	// sweeps alone mark points; a zero-size box at rest is tested as a box
	if (tw->isPoint)
		return false;

	for (int i = 0; i < pc->numFacets; i++) {
		const PatchFacet *facet = &pc->facets[i];
		float plane[4];
		vec3_t startp;

		const PatchPlane &s = pc->planes[facet->surfacePlane];
		VectorCopy(s.normal, plane);
		plane[3] = s.dist;
		if (tw->sphere.use) {
			CapsuleAgainstPlane(tw, plane, startp, nullptr);
		} else {
			plane[3] -= DotProduct(tw->offsets[s.signbits], plane);
			VectorCopy(tw->start, startp);
		}
		if (DotProduct(plane, startp) - plane[3] > 0)
			continue;

		int j;
		for (j = 0; j < facet->numBorders; j++) {
			SweepBorderPlane(pc, facet, j, plane);
			if (tw->sphere.use) {
				CapsuleAgainstPlane(tw, plane, startp, nullptr);
			} else {
				const PatchPlane &b = pc->planes[facet->borderPlanes[j]];
				plane[3] += std::fabs(DotProduct(tw->offsets[b.signbits], plane));
				VectorCopy(tw->start, startp);
			}
			if (DotProduct(plane, startp) - plane[3] > 0)
				break;
		}
		if (j == facet->numBorders)
			return true;
	}
	return false;
}

// [SECTION] DEBUG DRAWING --------------------------------------------------------

namespace {

// Moves a plane's distance by the player box reaching towards its normal.
float PlayerBoxReach(const float plane[4])
{
	static const vec3_t mins = {-15, -15, -28};
	static const vec3_t maxs = {15, 15, 28};
	vec3_t v;
	for (int n = 0; n < 3; n++)
		v[n] = plane[n] > 0 ? maxs[n] : mins[n];
	return std::fabs(DotProduct(v, plane));
}

// Plane k of a facet for drawing: its borders, then its surface plane
// taken as not inward.
void DebugFacetPlane(const PatchFacet *facet, int k, int *planenum, bool *inward)
{
	if (k < facet->numBorders) {
		*planenum = facet->borderPlanes[k];
		*inward = facet->borderInward[k] != 0;
	} else {
		*planenum = facet->surfacePlane;
		*inward = false;
	}
}

} // namespace

void CM_DrawDebugSurface(DebugPolygonFunc drawPoly)
{
	static ConsoleVariable *debugSurface;
	static ConsoleVariable *debugSize;

	if (!debugSurface)
		debugSurface = Cvar_Get("r_debugSurface", "0", 0);
	if (debugSurface->integer != 1) {
		com_hooks.bot.drawDebugPolygons(drawPoly);
		return;
	}
	if (!ps.debugPatchCollide)
		return;
	if (!debugSize)
		debugSize = Cvar_Get("cm_debugSize", "2", 0);

	const PatchCollide *pc = ps.debugPatchCollide;
	for (int i = 0; i < pc->numFacets; i++) {
		const PatchFacet *facet = &pc->facets[i];
		for (int k = 0; k < facet->numBorders + 1; k++) {
			int planenum;
			bool inward;
			DebugFacetPlane(facet, k, &planenum, &inward);
			float plane[4];
			const PatchPlane &p = pc->planes[planenum];
			VectorCopy(p.normal, plane);
			plane[3] = p.dist;
			if (inward) {
				VectorNegate(plane, plane);
				plane[3] = -plane[3];
			}
			plane[3] += debugSize->value;
			plane[3] += PlayerBoxReach(plane);

			Winding *w = BaseWindingForPlane(plane, plane[3]);
			for (int j = 0; j < facet->numBorders + 1 && w; j++) {
				int curplanenum;
				bool curinward;
				DebugFacetPlane(facet, j, &curplanenum, &curinward);
				if (curplanenum == planenum)
					continue;
				const PatchPlane &c = pc->planes[curplanenum];
				VectorCopy(c.normal, plane);
				plane[3] = c.dist;
				if (!curinward) {
					VectorNegate(plane, plane);
					plane[3] = -plane[3];
				}
				plane[3] -= debugSize->value;
				plane[3] -= PlayerBoxReach(plane);
				ChopWindingInPlace(&w, plane, plane[3], 0.1f);
			}
			if (w) {
				drawPoly(facet == ps.debugFacet ? 4 : 1, w->numpoints, w->p[0]);
				FreeWinding(w);
			} else {
				Com_Printf("winding chopped away by border planes\n");
			}
		}
	}

	// the cell that one of its own border planes cuts
	vec3_t v[3];
	VectorCopy(debugBlockPoints[0], v[0]);
	VectorCopy(debugBlockPoints[1], v[1]);
	VectorCopy(debugBlockPoints[2], v[2]);
	drawPoly(2, 3, v[0]);
	VectorCopy(debugBlockPoints[2], v[0]);
	VectorCopy(debugBlockPoints[3], v[1]);
	VectorCopy(debugBlockPoints[0], v[2]);
	drawPoly(2, 3, v[0]);
}
