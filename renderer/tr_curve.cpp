// Curved surfaces as vertex grids: subdivision of a patch's control net,
// normals, the per-row and per-column LOD errors, and after a world's
// surfaces are loaded the stitching of cracks between grids of one LOD
// group, the sharing of their edge errors and the move to the hunk.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The working arrays are large (65 x 65 vertices); one of each is enough
// because nothing here runs re-entrantly.
MapVertex ctrl[MAX_GRID_SIZE][MAX_GRID_SIZE];
// Row 0 holds one LOD error for each column of ctrl and row 1 one for each row. An error is the
// reciprocal of how far the curve strays from its chord, so flatter spans have larger numbers; 999
// marks a line to be culled.
float errorTable[2][MAX_GRID_SIZE];

// Midpoint of two vertices in position, texture, lightmap and colour. The normal stays zero, so
// MakeMeshNormals has to run before the result is used for a grid.
MapVertex LerpDrawVert(const MapVertex &a, const MapVertex &b)
{
	MapVertex out{};
	for (int k = 0; k < 3; k++)
		out.xyz[k] = 0.5f * (a.xyz[k] + b.xyz[k]);
	for (int k = 0; k < 2; k++) {
		out.st[k] = 0.5f * (a.st[k] + b.st[k]);
		out.lightmap[k] = 0.5f * (a.lightmap[k] + b.lightmap[k]);
	}
	// The bytes are added as ints, so 255 + 255 gives 510 and then 255 instead of wrapping; an odd
	// sum rounds down.
	for (int k = 0; k < 4; k++)
		out.color[k] = byte((int(a.color[k]) + int(b.color[k])) >> 1);
	return out;
}

// Transposes in place. Cells inside the common square are swapped, the rest are copied one way:
// with width 5 and height 3, c[0][1] and c[1][0] change places, while c[0][3] is just copied to
// c[3][0]. The caller must swap its own width and height afterwards; cells beyond the new size
// keep old data.
void Transpose(int width, int height, MapVertex (*c)[MAX_GRID_SIZE])
{
	if (width > height) {
		for (int i = 0; i < height; i++)
			for (int j = i + 1; j < width; j++) {
				if (j < height) {
					MapVertex t = c[j][i];
					c[j][i] = c[i][j];
					c[i][j] = t;
				} else {
					c[j][i] = c[i][j];
				}
			}
	} else {
		for (int i = 0; i < width; i++)
			for (int j = i + 1; j < height; j++) {
				if (j < width) {
					MapVertex t = c[i][j];
					c[i][j] = c[j][i];
					c[j][i] = t;
				} else {
					c[i][j] = c[j][i];
				}
			}
	}
}

// Column and row steps to the eight neighbours, in order around the vertex. Entries k and (k + 1)
// & 7 must stay adjacent, because the normals are built from such pairs.
constexpr int neighbors[8][2] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};

// Each normal is the normalized sum of the unit normals of up to eight triangles fanned around the
// vertex, so the size of a triangle has no weight. Only the normals in the array are written.
void MakeMeshNormals(int width, int height, MapVertex (*c)[MAX_GRID_SIZE])
{
	// The mesh counts as closed in a direction if its first and last vertices lie within one unit
	// of each other in every line across it. Neighbours are then looked up around the seam, which
	// keeps the shading continuous there.
	bool wrapWidth = true;
	for (int i = 0; i < height && wrapWidth; i++) {
		vec3_t delta;
		VectorSubtract(c[i][0].xyz, c[i][width - 1].xyz, delta);
		if (VectorLengthSquared(delta) > 1.0f)
			wrapWidth = false;
	}
	bool wrapHeight = true;
	for (int i = 0; i < width && wrapHeight; i++) {
		vec3_t delta;
		VectorSubtract(c[0][i].xyz, c[height - 1][i].xyz, delta);
		if (VectorLengthSquared(delta) > 1.0f)
			wrapHeight = false;
	}

	for (int i = 0; i < width; i++) {
		for (int j = 0; j < height; j++) {
			MapVertex *dv = &c[j][i];
			vec3_t around[8];
			bool good[8];
			for (int k = 0; k < 8; k++) {
				good[k] = false;
				VectorClear(around[k]);
				// Up to three steps are tried, since a neighbour may coincide with the vertex and
				// give no direction.
				for (int dist = 1; dist <= 3; dist++) {
					int x = i + neighbors[k][0] * dist;
					int y = j + neighbors[k][1] * dist;
					if (wrapWidth) {
						// The last column repeats the first when the mesh is closed, so the wrap
						// skips the duplicate: with width 5, x = -1 becomes 3 and x = 5 becomes 1.
						if (x < 0)
							x = width - 1 + x;
						else if (x >= width)
							x = 1 + x - width;
					}
					if (wrapHeight) {
						if (y < 0)
							y = height - 1 + y;
						else if (y >= height)
							y = 1 + y - height;
					}
					// Off an open edge; further steps would only go further out.
					if (x < 0 || x >= width || y < 0 || y >= height)
						break;
					vec3_t temp;
					VectorSubtract(c[y][x].xyz, dv->xyz, temp);
					if (VectorNormalize2(temp, temp) == 0)
						continue;
					good[k] = true;
					VectorCopy(temp, around[k]);
					break;
				}
			}
			vec3_t sum;
			VectorClear(sum);
			for (int k = 0; k < 8; k++) {
				// A triangle needs both of its neighbours, so at an open edge the missing side
				// adds nothing.
				if (!good[k] || !good[(k + 1) & 7])
					continue;
				vec3_t normal;
				// The operand order decides which side the normal faces; it goes with the order of
				// the neighbour table.
				CrossProduct(around[(k + 1) & 7], around[k], normal);
				if (VectorNormalize2(normal, normal) == 0)
					continue;
				VectorAdd(normal, sum, sum);
			}
			VectorNormalize2(sum, dv->normal);
		}
	}
}

// Builds a grid in three separate blocks (the struct with its vertices, the width errors, the
// height errors), all released by R_FreeSurfaceGridMesh. Everything is copied from the arguments,
// so the working arrays can be reused at once. The LOD origin and radius start out as the mesh's
// own centre and half diagonal.
SurfaceGrid *R_CreateSurfaceGridMesh(int width, int height, MapVertex (*c)[MAX_GRID_SIZE], float (*errTable)[MAX_GRID_SIZE])
{
	// The struct already contains the first vertex, hence the - 1: a 3 x 3 grid adds room for 8
	// more.
	size_t size = sizeof(SurfaceGrid) + size_t(width * height - 1) * sizeof(MapVertex);
	SurfaceGrid *grid = static_cast<SurfaceGrid *>(ri.Malloc(int(size)));
	memset(grid, 0, size);
	grid->widthLodError = static_cast<float *>(ri.Malloc(width * 4));
	memcpy(grid->widthLodError, errTable[0], size_t(width) * 4);
	grid->heightLodError = static_cast<float *>(ri.Malloc(height * 4));
	memcpy(grid->heightLodError, errTable[1], size_t(height) * 4);
	grid->width = width;
	grid->height = height;
	grid->surfaceType = SurfaceTypeGrid;
	ClearBounds(grid->meshBounds[0], grid->meshBounds[1]);
	for (int i = 0; i < width; i++)
		for (int j = 0; j < height; j++) {
			MapVertex *vert = &grid->verts[j * width + i];
			*vert = c[j][i];
			AddPointToBounds(vert->xyz, grid->meshBounds[0], grid->meshBounds[1]);
		}
	VectorAdd(grid->meshBounds[0], grid->meshBounds[1], grid->localOrigin);
	VectorScale(grid->localOrigin, 0.5f, grid->localOrigin);
	vec3_t tmp;
	VectorSubtract(grid->meshBounds[0], grid->localOrigin, tmp);
	grid->meshRadius = VectorLength(tmp);
	VectorCopy(grid->localOrigin, grid->lodOrigin);
	grid->lodRadius = grid->meshRadius;
	return grid;
}

} // namespace

// The error arrays go first, because their pointers are stored in the grid block.
void R_FreeSurfaceGridMesh(SurfaceGrid *grid)
{
	ri.Free(grid->widthLodError);
	ri.Free(grid->heightLodError);
	ri.Free(grid);
}

// The caller has checked the sizes: width and height odd, 3 to 65... and at
// most MAX_PATCH_POINTS points in all.
SurfaceGrid *R_SubdividePatchToGrid(int width, int height, const MapVertex *points)
{
	for (int i = 0; i < width; i++)
		for (int j = 0; j < height; j++)
			ctrl[j][i] = points[j * width + i];

	// The first round splits along the width, then the net is transposed so that the same code
	// splits along the height. The second transpose brings back the original orientation, with
	// errorTable[0] for columns and errorTable[1] for rows.
	for (int dir = 0; dir < 2; dir++) {
		for (int j = 0; j < MAX_GRID_SIZE; j++)
			errorTable[dir][j] = 0;
		// horizontal subdivisions
		for (int j = 0; j + 2 < width; j += 2) {
			// Largest distance, over all rows, between the curve's middle and the straight chord
			// of this span. For control points (0,0,0), (4,0,4), (8,0,0) the curve's middle is
			// (4,0,2), its projection on the chord is (4,0,0), and the distance is 2.
			float maxLen = 0;
			for (int i = 0; i < height; i++) {
				vec3_t midxyz, dir1, projected;
				for (int l = 0; l < 3; l++)
					midxyz[l] = (ctrl[i][j].xyz[l] + ctrl[i][j + 1].xyz[l] * 2 + ctrl[i][j + 2].xyz[l]) * 0.25f;
				VectorSubtract(midxyz, ctrl[i][j].xyz, midxyz);
				VectorSubtract(ctrl[i][j + 2].xyz, ctrl[i][j].xyz, dir1);
				VectorNormalize(dir1);
				float d = DotProduct(midxyz, dir1);
				VectorScale(dir1, d, projected);
				vec3_t midxyz2;
				VectorSubtract(midxyz, projected, midxyz2);
				float len = VectorLengthSquared(midxyz2);
				if (len > maxLen)
					maxLen = len;
			}
			maxLen = sqrtf(maxLen);
			// Straight in every row: the middle column is marked for removal below. Leaving here
			// also keeps a zero length out of the divisions that follow.
			if (maxLen < 0.1f) {
				errorTable[dir][j + 1] = 999;
				continue;
			}
			// Stop when the span is flat enough or when two more columns would not fit in the
			// arrays. A deviation of 4 is stored as 0.25.
			if (width + 2 > MAX_GRID_SIZE || maxLen <= r_subdivisions->value) {
				errorTable[dir][j + 1] = 1.0f / maxLen;
				continue;
			}
			// After the split, column j + 2 is the point on the curve, so the deviation is
			// recorded there.
			errorTable[dir][j + 2] = 1.0f / maxLen;
			width += 2;
			// One quadratic span becomes two: columns j, j+1, j+2 turn into j, prev, mid, next and
			// the old j+2, now at j+4. The tail is moved from the right end down, so no column is
			// overwritten before it has been copied.
			for (int i = 0; i < height; i++) {
				MapVertex prev = LerpDrawVert(ctrl[i][j], ctrl[i][j + 1]);
				MapVertex next = LerpDrawVert(ctrl[i][j + 1], ctrl[i][j + 2]);
				MapVertex mid = LerpDrawVert(prev, next);
				for (int k = width - 1; k > j + 3; k--)
					ctrl[i][k] = ctrl[i][k - 2];
				ctrl[i][j + 1] = prev;
				ctrl[i][j + 2] = mid;
				ctrl[i][j + 3] = next;
			}
			j -= 2;  // test the new spans again
		}
		Transpose(width, height, ctrl);
		int t = width;
		width = height;
		height = t;
	}

	// put all the approximating points on the curve
	for (int i = 0; i < width; i++)
		for (int j = 1; j < height; j += 2) {
			// Odd lines still hold control points, which lie off the curve. The two-stage average
			// yields (a + 2b + c) / 4, so 0, 8, 0 puts the middle at 4. Its neighbours are even
			// lines, which this pass leaves alone, so working in place is fine.
			MapVertex prev = LerpDrawVert(ctrl[j][i], ctrl[j + 1][i]);
			MapVertex next = LerpDrawVert(ctrl[j][i], ctrl[j - 1][i]);
			ctrl[j][i] = LerpDrawVert(prev, next);
		}
	for (int j = 0; j < height; j++)
		for (int i = 1; i < width; i += 2) {
			MapVertex prev = LerpDrawVert(ctrl[j][i], ctrl[j][i + 1]);
			MapVertex next = LerpDrawVert(ctrl[j][i], ctrl[j][i - 1]);
			ctrl[j][i] = LerpDrawVert(prev, next);
		}

	// cull out any rows or columns that are colinear
	for (int i = 1; i < width - 1; i++) {
		// Marks are set on odd columns only, so the column that slides into i is an even, unmarked
		// one and can be stepped over. With width 5 and marks at 1 and 3, removing 1 brings old
		// column 3 to index 2, where it is removed next, leaving old columns 0, 2 and 4.
		if (errorTable[0][i] != 999)
			continue;
		for (int j = i + 1; j < width; j++) {
			for (int k = 0; k < height; k++)
				ctrl[k][j - 1] = ctrl[k][j];
			errorTable[0][j - 1] = errorTable[0][j];
		}
		width--;
	}
	for (int i = 1; i < height - 1; i++) {
		if (errorTable[1][i] != 999)
			continue;
		for (int j = i + 1; j < height; j++) {
			for (int k = 0; k < width; k++)
				ctrl[j - 1][k] = ctrl[j][k];
			errorTable[1][j - 1] = errorTable[1][j];
		}
		height--;
	}

	// longer rows draw better
	if (height > width) {
		// A transpose alone would turn the surface to face the other way, so each row is mirrored
		// afterwards. Old row r ends up as column height - 1 - r, which is why the row errors are
		// read backwards here. The sizes are swapped only after both error loops have used the old
		// ones.
		Transpose(width, height, ctrl);
		float swapped[2][MAX_GRID_SIZE];
		for (int i = 0; i < width; i++)
			swapped[1][i] = errorTable[0][i];
		for (int i = 0; i < height; i++)
			swapped[0][i] = errorTable[1][height - 1 - i];
		memcpy(errorTable, swapped, sizeof(errorTable));
		int t = width;
		width = height;
		height = t;
		for (int i = 0; i < height; i++)
			for (int j = 0; j < width / 2; j++) {
				MapVertex v = ctrl[i][j];
				ctrl[i][j] = ctrl[i][width - 1 - j];
				ctrl[i][width - 1 - j] = v;
			}
	}

	// Normals come last, once the points have reached their final places and order.
	MakeMeshNormals(width, height, ctrl);
	return R_CreateSurfaceGridMesh(width, height, ctrl, errorTable);
}

// The grown grid from the working arrays, in the old one's LOD group; the
// old grid is freed.
static SurfaceGrid *ReplaceGrid(SurfaceGrid *grid, int width, int height)
{
	// The new grid is built from ctrl and errorTable, so the old one can be freed first; only its
	// LOD origin and radius must be saved. Fresh values from the grown bounds could differ
	// slightly, and SameLodGroup compares exactly. The stitched and fixed marks start again at
	// zero.
	MakeMeshNormals(width, height, ctrl);
	vec3_t lodOrigin;
	VectorCopy(grid->lodOrigin, lodOrigin);
	float lodRadius = grid->lodRadius;
	R_FreeSurfaceGridMesh(grid);
	grid = R_CreateSurfaceGridMesh(width, height, ctrl, errorTable);
	grid->lodRadius = lodRadius;
	VectorCopy(lodOrigin, grid->lodOrigin);
	return grid;
}

// Adds a column between old columns column - 1 and column, so column runs from 1 to the old width
// - 1. On success the old grid has been freed and the caller must store the returned one; on
// nullptr the old grid is untouched and still valid.
SurfaceGrid *R_GridInsertColumn(SurfaceGrid *grid, int column, int row, const vec3_t point, float loderror)
{
	int width = grid->width + 1;
	if (width > MAX_GRID_SIZE || column < 1 || column >= width - 1 || row < 0 || row >= grid->height)
		return nullptr;
	int height = grid->height;
	// i counts new columns and oldwidth old ones; oldwidth stands still at the inserted column.
	for (int i = 0, oldwidth = 0; i < width; i++) {
		if (i == column) {
			for (int j = 0; j < height; j++) {
				ctrl[j][i] = LerpDrawVert(grid->verts[j * grid->width + i - 1], grid->verts[j * grid->width + i]);
				// Only the vertex on the seam takes the given position. The other rows, and this
				// vertex's texture coordinates and colour, keep the midpoint values.
				if (j == row)
					VectorCopy(point, ctrl[j][i].xyz);
			}
			errorTable[0][i] = loderror;
			continue;
		}
		errorTable[0][i] = grid->widthLodError[oldwidth];
		for (int j = 0; j < height; j++)
			ctrl[j][i] = grid->verts[j * grid->width + oldwidth];
		oldwidth++;
	}
	for (int j = 0; j < height; j++)
		errorTable[1][j] = grid->heightLodError[j];
	return ReplaceGrid(grid, width, height);
}

// The same as R_GridInsertColumn with rows and columns exchanged, including who owns the grid
// after success or failure.
SurfaceGrid *R_GridInsertRow(SurfaceGrid *grid, int row, int column, const vec3_t point, float loderror)
{
	int height = grid->height + 1;
	if (height > MAX_GRID_SIZE || row < 1 || row >= height - 1 || column < 0 || column >= grid->width)
		return nullptr;
	int width = grid->width;
	for (int i = 0, oldheight = 0; i < height; i++) {
		if (i == row) {
			for (int j = 0; j < width; j++) {
				ctrl[i][j] = LerpDrawVert(grid->verts[(i - 1) * width + j], grid->verts[i * width + j]);
				if (j == column)
					VectorCopy(point, ctrl[i][j].xyz);
			}
			errorTable[1][i] = loderror;
			continue;
		}
		errorTable[1][i] = grid->heightLodError[oldheight];
		for (int j = 0; j < width; j++)
			ctrl[i][j] = grid->verts[oldheight * width + j];
		oldheight++;
	}
	for (int j = 0; j < width; j++)
		errorTable[0][j] = grid->widthLodError[j];
	return ReplaceGrid(grid, width, height);
}

// ---- stitching and LOD sharing ----------------------------------------------

namespace {

// Compares axis by axis, so the tolerance is a box and not a sphere; a difference of exactly eps
// still matches.
bool PointsMatch(const vec3_t a, const vec3_t b, float eps)
{
	for (int k = 0; k < 3; k++)
		if (fabsf(a[k] - b[k]) > eps)
			return false;
	return true;
}

// True when an edge has practically no length on any axis. Splitting such an edge would add a line
// of vertices without closing a gap.
bool Degenerate(const vec3_t a, const vec3_t b)
{
	for (int k = 0; k < 3; k++)
		if (fabsf(a[k] - b[k]) >= 0.01f)
			return false;
	return true;
}

// Look the grid up again after any insertion, since a grown grid replaces the old block. The cast
// relies on surfaceType being at the very start of SurfaceGrid.
SurfaceGrid *GridOf(int surface)
{
	SurfaceType *data = s_worldData.surfaces[surface].data;
	if (!data || *data != SurfaceTypeGrid)
		return nullptr;
	return reinterpret_cast<SurfaceGrid *>(data);
}

// Exact float comparison works for grown grids because ReplaceGrid copies these values instead of
// computing them again.
bool SameLodGroup(const SurfaceGrid *a, const SurfaceGrid *b)
{
	return a->lodRadius == b->lodRadius && a->lodOrigin[0] == b->lodOrigin[0] && a->lodOrigin[1] == b->lodOrigin[1] &&
		a->lodOrigin[2] == b->lodOrigin[2];
}

const MapVertex &At(const SurfaceGrid *g, int row, int column)
{
	return g->verts[row * g->width + column];
}

} // namespace

// Looks for two interior points of one row that coincide, in which case a match by position would
// be ambiguous and callers skip the row. The end points are left out, so a border that merely
// closes on itself still passes. offset is the index of the row's first vertex.
bool R_MergedWidthPoints(const SurfaceGrid *grid, int offset)
{
	for (int i = 1; i < grid->width - 1; i++)
		for (int j = i + 1; j < grid->width - 1; j++)
			if (PointsMatch(grid->verts[i + offset].xyz, grid->verts[j + offset].xyz, 0.1f))
				return true;
	return false;
}

// The column version; here offset is the column number itself.
bool R_MergedHeightPoints(const SurfaceGrid *grid, int offset)
{
	for (int i = 1; i < grid->height - 1; i++)
		for (int j = i + 1; j < grid->height - 1; j++)
			if (PointsMatch(grid->verts[grid->width * i + offset].xyz, grid->verts[grid->width * j + offset].xyz, 0.1f))
				return true;
	return false;
}

namespace {

// Copies g1's error at a matching interior edge point onto g2's matching
// interior edge points; true when anything was copied.
bool ShareEdgeErrors(const vec3_t v1, float err, SurfaceGrid *g2)
{
	bool touched = false;
	for (int n = 0; n < 2; n++) {
		int offset = n ? (g2->height - 1) * g2->width : 0;
		if (R_MergedWidthPoints(g2, offset))
			continue;
		for (int l = 1; l < g2->width - 1; l++)
			if (PointsMatch(v1, g2->verts[offset + l].xyz, 0.1f)) {
				// An error belongs to the whole column, so a match on a border row changes the LOD
				// of that column in all rows.
				g2->widthLodError[l] = err;
				touched = true;
			}
	}
	for (int n = 0; n < 2; n++) {
		int offset = n ? g2->width - 1 : 0;
		if (R_MergedHeightPoints(g2, offset))
			continue;
		for (int l = 1; l < g2->height - 1; l++)
			if (PointsMatch(v1, g2->verts[g2->width * l + offset].xyz, 0.1f)) {
				g2->heightLodError[l] = err;
				touched = true;
			}
	}
	return touched;
}

// Spreads errors outward from g1: each grid that receives one is marked 2 and becomes a source in
// turn. The mark is set before the recursion, so no grid is visited twice and the recursion ends.
void R_FixSharedVertexLodError_r(int start, SurfaceGrid *g1)
{
	for (int j = start; j < s_worldData.numsurfaces; j++) {
		SurfaceGrid *g2 = GridOf(j);
		if (!g2 || g2->lodFixed == 2 || !SameLodGroup(g1, g2))
			continue;
		bool touched = false;
		for (int n = 0; n < 2; n++) {
			int offset = n ? (g1->height - 1) * g1->width : 0;
			if (R_MergedWidthPoints(g1, offset))
				continue;
			for (int k = 1; k < g1->width - 1; k++)
				touched |= ShareEdgeErrors(g1->verts[offset + k].xyz, g1->widthLodError[k], g2);
		}
		for (int n = 0; n < 2; n++) {
			int offset = n ? g1->width - 1 : 0;
			if (R_MergedHeightPoints(g1, offset))
				continue;
			for (int k = 1; k < g1->height - 1; k++)
				touched |= ShareEdgeErrors(g1->verts[g1->width * k + offset].xyz, g1->heightLodError[k], g2);
		}
		if (touched) {
			g2->lodFixed = 2;
			R_FixSharedVertexLodError_r(start, g2);
		}
	}
}

// Tries g2's four edges against the g1 edge span p1..p2 with midpoint m;
// answers the grown grid or none.
SurfaceGrid *InsertAlongEdges(SurfaceGrid *g2, const vec3_t p1, const vec3_t p2, const vec3_t m, float err)
{
	// The ends are compared in one direction only, v1 with p1 and v2 with p2. An edge that runs
	// the other way is found when the caller passes the span reversed.
	if (g2->width < MAX_GRID_SIZE) {
		for (int n = 0; n < 2; n++) {
			int row = n ? g2->height - 1 : 0;
			for (int l = 0; l < g2->width - 1; l++) {
				const float *v1 = At(g2, row, l).xyz, *v2 = At(g2, row, l + 1).xyz;
				if (!PointsMatch(v1, p1, 0.1f) || !PointsMatch(v2, p2, 0.1f) || Degenerate(v1, v2))
					continue;
				if (SurfaceGrid *grown = R_GridInsertColumn(g2, l + 1, row, m, err))
					return grown;
			}
		}
	}
	if (g2->height < MAX_GRID_SIZE) {
		for (int n = 0; n < 2; n++) {
			int column = n ? g2->width - 1 : 0;
			for (int l = 0; l < g2->height - 1; l++) {
				const float *v1 = At(g2, l, column).xyz, *v2 = At(g2, l + 1, column).xyz;
				if (!PointsMatch(v1, p1, 0.1f) || !PointsMatch(v2, p2, 0.1f) || Degenerate(v1, v2))
					continue;
				if (SurfaceGrid *grown = R_GridInsertRow(g2, l + 1, column, m, err))
					return grown;
			}
		}
	}
	return nullptr;
}

// One border of a grid: count vertices from first, step apart, and the LOD
// error of each (the width errors along a row, the height errors along a
// column).
struct GridBorder {
	// Vertex i of the border is verts[first + i * step]. errors is borrowed from the grid and dies
	// with it.
	int first, step, count;
	const float *errors;
	bool row;
	int line;  // the row or column it is
};

void GridBorders(const SurfaceGrid *g, GridBorder out[4])
{
	// For a grid 5 wide and 3 high, the last row is vertices 10 to 14 with step 1, and the last
	// column is 4, 9 and 14 with step 5.
	out[0] = {0, 1, g->width, g->widthLodError, true, 0};
	out[1] = {(g->height - 1) * g->width, 1, g->width, g->widthLodError, true, g->height - 1};
	out[2] = {0, g->width, g->height, g->heightLodError, false, 0};
	out[3] = {g->width - 1, g->width, g->height, g->heightLodError, false, g->width - 1};
}

// The span of a g2 border whose two ends match g1 border points that have
// g1 points between them. The passes above pair only points two apart, so where one grid was subdivided two or more times more than
// the other along a shared border, or the other dropped that border's
// middle as straight (a flat patch beside a strongly curved one), their
// vertices would differ and the seam show through. Inserts the g1 point
// halfway between (by index) into g2; repeated calls insert the rest.
SurfaceGrid *InsertAcrossWiderSpans(const SurfaceGrid *g1, SurfaceGrid *g2)
{
	// Bounds further apart than the match tolerance on some axis cannot share a point, which
	// spares the costly search below.
	for (int k = 0; k < 3; k++)
		if (g1->meshBounds[0][k] > g2->meshBounds[1][k] + 0.1f || g2->meshBounds[0][k] > g1->meshBounds[1][k] + 0.1f)
			return nullptr;
	GridBorder b1[4], b2[4];
	GridBorders(g1, b1);
	GridBorders(g2, b2);
	for (const GridBorder &e : b1) {
		if (e.row ? R_MergedWidthPoints(g1, e.first) : R_MergedHeightPoints(g1, e.first))
			continue;
		for (const GridBorder &f : b2) {
			if ((f.row ? g2->width : g2->height) >= MAX_GRID_SIZE)
				continue;
			for (int l = 0; l + 1 < f.count; l++) {
				const float *v1 = g2->verts[f.first + l * f.step].xyz, *v2 = g2->verts[f.first + (l + 1) * f.step].xyz;
				if (Degenerate(v1, v2))
					continue;
				// the closest pair of matches, so a border that closes on
				// itself (its ends at one point) is not taken the long way round
				int a = -1, b = -1;
				for (int i = 0; i < e.count; i++) {
					if (!PointsMatch(g1->verts[e.first + i * e.step].xyz, v1, 0.1f))
						continue;
					for (int j = 0; j < e.count; j++)
						if (PointsMatch(g1->verts[e.first + j * e.step].xyz, v2, 0.1f) &&
							(a < 0 || std::abs(i - j) < std::abs(a - b))) {
							a = i;
							b = j;
						}
				}
				// No match for both ends, or no g1 point between them.
				if (a < 0 || std::abs(a - b) < 2)
					continue;
				// With a = 0 and b = 4 point 2 is inserted; later calls find the spans 0..2 and
				// 2..4 and insert 1 and 3.
				const int mid = (a + b) / 2;
				vec3_t m;
				VectorCopy(g1->verts[e.first + mid * e.step].xyz, m);
				SurfaceGrid *grown = f.row ? R_GridInsertColumn(g2, l + 1, f.line, m, e.errors[mid])
										   : R_GridInsertRow(g2, l + 1, f.line, m, e.errors[mid]);
				if (grown)
					return grown;
			}
		}
	}
	return nullptr;
}

// Makes at most one insertion into the second grid and returns 1 for it, 0 when nothing is left to
// do. It must return right after an insertion, because g2, and g1 too if both are the same
// surface, then points at freed memory.
int R_StitchPatches(int grid1num, int grid2num)
{
	SurfaceGrid *g1 = GridOf(grid1num);
	SurfaceGrid *g2 = GridOf(grid2num);
	// copies: an insertion into g2 frees it, and g1 may be g2
	vec3_t p1, p2, m;
	auto tryEdge = [&](const MapVertex &a, const MapVertex &b, const MapVertex &mid, float err) -> bool {
		VectorCopy(a.xyz, p1);
		VectorCopy(b.xyz, p2);
		VectorCopy(mid.xyz, m);
		SurfaceGrid *grown = InsertAlongEdges(g2, p1, p2, m, err);
		if (!grown)
			return false;
		// The grown grid has new edge points that its neighbours may lack, so it is queued for
		// another round of R_StitchAllPatches.
		grown->lodStitched = 0;
		s_worldData.surfaces[grid2num].data = &grown->surfaceType;
		return true;
	};
	// passes A and C: rows 0 and last; B and D: columns 0 and last
	for (int pass = 0; pass < 4; pass++) {
		bool rows = pass == 0 || pass == 2;
		bool forward = pass < 2;
		for (int n = 0; n < 2; n++) {
			// Spans are two columns wide with the middle one as the candidate: with width 5, the
			// pairs 0-2 and 2-4. The backward passes offer the same borders with their ends
			// exchanged.
			if (rows) {
				int row = n ? g1->height - 1 : 0;
				if (R_MergedWidthPoints(g1, row * g1->width))
					continue;
				if (forward) {
					for (int k = 0; k < g1->width - 2; k += 2)
						if (tryEdge(At(g1, row, k), At(g1, row, k + 2), At(g1, row, k + 1), g1->widthLodError[k + 1]))
							return 1;
				} else {
					for (int k = g1->width - 1; k > 1; k -= 2)
						if (tryEdge(At(g1, row, k), At(g1, row, k - 2), At(g1, row, k - 1), g1->widthLodError[k - 1]))
							return 1;
				}
			} else {
				int column = n ? g1->width - 1 : 0;
				if (R_MergedHeightPoints(g1, column))
					continue;
				if (forward) {
					for (int k = 0; k < g1->height - 2; k += 2)
						if (tryEdge(At(g1, k, column), At(g1, k + 2, column), At(g1, k + 1, column), g1->heightLodError[k + 1]))
							return 1;
				} else {
					for (int k = g1->height - 1; k > 1; k -= 2)
						if (tryEdge(At(g1, k, column), At(g1, k - 2, column), At(g1, k - 1, column), g1->heightLodError[k - 1]))
							return 1;
				}
			}
		}
	}
	if (SurfaceGrid *grown = InsertAcrossWiderSpans(g1, g2)) {
		grown->lodStitched = 0;
		s_worldData.surfaces[grid2num].data = &grown->surfaceType;
		return 1;
	}
	return 0;
}

// Stitches every grid of the same LOD group to this one, itself included, since a patch may touch
// its own border. g1 is looked up again in each round because stitching it to itself replaces it.
// The inner loop ends because grids cannot grow past MAX_GRID_SIZE.
int R_TryStitchingPatch(int grid1num)
{
	int numstitches = 0;
	for (int j = 0; j < s_worldData.numsurfaces; j++) {
		SurfaceGrid *g2 = GridOf(j);
		SurfaceGrid *g1 = GridOf(grid1num);
		if (!g2 || !g1 || !SameLodGroup(g1, g2))
			continue;
		while (R_StitchPatches(grid1num, j))
			numstitches++;
	}
	return numstitches;
}

} // namespace

void R_StitchAllPatches()
{
	int numstitches = 0;
	bool stitched;
	do {
		stitched = false;
		for (int i = 0; i < s_worldData.numsurfaces; i++) {
			SurfaceGrid *grid = GridOf(i);
			if (!grid || grid->lodStitched)
				continue;
			// Set before stitching: if this grid itself grows, its replacement comes back unmarked
			// and is handled in the next sweep.
			grid->lodStitched = 1;
			stitched = true;
			numstitches += R_TryStitchingPatch(i);
		}
	} while (stitched);
	ri.Printf(PrintAll, "stitched %d LoD cracks\n", numstitches);
}

void R_FixSharedVertexLodError()
{
	for (int i = 0; i < s_worldData.numsurfaces; i++) {
		SurfaceGrid *grid = GridOf(i);
		if (!grid || grid->lodFixed)
			continue;
		// Marked before the call so that it cannot become its own target. Earlier grids are all
		// marked by now, so the search can start at i + 1.
		grid->lodFixed = 2;
		R_FixSharedVertexLodError_r(i + 1, grid);
	}
}

// Surfaces below this index have been dealt with by the move, and their grids are on the hunk;
// they must not go to R_FreeSurfaceGridMesh.
int r_gridsMoved;

void R_FreeZoneGrids()
{
	// Starting at r_gridsMoved makes this usable after a move that stopped halfway: only grids
	// still in the zone are freed.
	for (int i = r_gridsMoved; i < s_worldData.numsurfaces && s_worldData.surfaces; i++)
		if (SurfaceGrid *grid = GridOf(i)) {
			// Cleared before the free, so the surface never points at released memory and a second
			// call finds nothing.
			s_worldData.surfaces[i].data = nullptr;
			R_FreeSurfaceGridMesh(grid);
		}
}

void R_MovePatchSurfacesToHunk()
{
	r_gridsMoved = 0;
	// r_gridsMoved advances only after the whole body has run, so while surface i is being copied
	// it still counts as not moved.
	for (int i = 0; i < s_worldData.numsurfaces; i++, r_gridsMoved = i) {
		SurfaceGrid *grid = GridOf(i);
		if (!grid)
			continue;
		int size = int(sizeof(SurfaceGrid) + size_t(grid->width * grid->height - 1) * sizeof(MapVertex));
		SurfaceGrid *hunkgrid = static_cast<SurfaceGrid *>(ri.Hunk_Alloc(size, h_low));
		// This also copies the pointers to the zone's error arrays; both must be replaced by hunk
		// blocks before the zone grid is freed.
		memcpy(hunkgrid, grid, size_t(size));
		hunkgrid->widthLodError = static_cast<float *>(ri.Hunk_Alloc(grid->width * 4, h_low));
		memcpy(hunkgrid->widthLodError, grid->widthLodError, size_t(grid->width) * 4);
		hunkgrid->heightLodError = static_cast<float *>(ri.Hunk_Alloc(grid->height * 4, h_low));
		memcpy(hunkgrid->heightLodError, grid->heightLodError, size_t(grid->height) * 4);
		// the surface points at the hunk copy before the zone grid goes, so a
		// failed hunk block above still leaves every zone grid reachable
		s_worldData.surfaces[i].data = &hunkgrid->surfaceType;
		R_FreeSurfaceGridMesh(grid);
	}
	r_gridsMoved = s_worldData.numsurfaces;
}
