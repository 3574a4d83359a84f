// Mark fragments: the client game projects a polygon (a scorch, a bullet
// hole) along a direction onto the world; the world surfaces within reach
// are clipped to the projected prism and the pieces handed back as lists of
// points. Only world geometry takes marks.
//
// The polygon, the projection and both maxima come from the module: the
// clipper never writes past its work polygons whatever the planes, and a
// degenerate polygon or projection gives no fragments.
#include "renderer/tr_local.h"

#include <cstring>

constexpr int MAX_VERTS_ON_POLY = MAX_MARK_POLY_POINTS;
// Surface flags of shaders that take no marks.
constexpr int32_t SURF_NOIMPACT = 0x10, SURF_NOMARKS = 0x20;
constexpr int MAX_MARK_SURFACES = 64;

enum PlaneSide : int32_t { SideFront = 0, SideBack = 1, SideOn = 2 };

// Keeps what lies in front of the plane (within epsilon counts as on it).
// A polygon of 62 points or more, or one whose pieces would not fit the
// work polygon, gives nothing.
static int R_ChopPolyBehindPlane(int numInPoints, const vec3_t *inPoints, vec3_t *outPoints, const vec3_t normal,
	float dist, float epsilon)
{
	if (numInPoints >= MAX_VERTS_ON_POLY - 2)
		return 0;
	float dists[MAX_VERTS_ON_POLY + 4];
	int sides[MAX_VERTS_ON_POLY + 4];
	int counts[3] = {0, 0, 0};
	for (int i = 0; i < numInPoints; i++) {
		float d = DotProduct(inPoints[i], normal) - dist;
		dists[i] = d;
		sides[i] = d > epsilon ? SideFront : d < -epsilon ? SideBack : SideOn;
		counts[sides[i]]++;
	}
	if (!counts[SideFront])
		return 0;
	if (!counts[SideBack]) {
		memcpy(outPoints, inPoints, sizeof(vec3_t) * size_t(numInPoints));
		return numInPoints;
	}
	sides[numInPoints] = sides[0];
	dists[numInPoints] = dists[0];

	int numOut = 0;
	for (int i = 0; i < numInPoints; i++) {
		// room for this point and a crossing
		if (numOut + 2 > MAX_VERTS_ON_POLY)
			return 0;
		const float *p1 = inPoints[i];
		if (sides[i] == SideOn) {
			VectorCopy(p1, outPoints[numOut++]);
			continue;
		}
		if (sides[i] == SideFront)
			VectorCopy(p1, outPoints[numOut++]);
		if (sides[i + 1] == SideOn || sides[i + 1] == sides[i])
			continue;
		const float *p2 = inPoints[(i + 1) % numInPoints];
		float d = dists[i] - dists[i + 1];
		float t = d == 0 ? 0 : dists[i] / d;
		float *clip = outPoints[numOut++];
		for (int k = 0; k < 3; k++)
			clip[k] = p1[k] + t * (p2[k] - p1[k]);
	}
	return numOut;
}

void R_BoxSurfaces_r(WorldNode *node, const vec3_t mins, const vec3_t maxs, SurfaceType **list, int listSize,
	int *listLength, const vec3_t dir)
{
	while (node->contents == -1) {
		int side = BoxOnPlaneSide(mins, maxs, node->plane);
		if (side == 1) {
			node = node->children[0];
		} else if (side == 2) {
			node = node->children[1];
		} else {
			R_BoxSurfaces_r(node->children[0], mins, maxs, list, listSize, listLength, dir);
			node = node->children[1];
		}
	}

	WorldSurface **mark = node->firstmarksurface;
	for (int c = node->nummarksurfaces; c > 0 && *listLength < listSize; c--, mark++) {
		WorldSurface *surf = *mark;
		SurfaceType type = *surf->data;
		bool excluded = false;
		if ((surf->shader->surfaceFlags & (SURF_NOIMPACT | SURF_NOMARKS)) || (surf->shader->contentFlags & CONTENTS_FOG)) {
			excluded = true;
		} else if (type == SurfaceTypeFace) {
			const FaceSurface *face = reinterpret_cast<const FaceSurface *>(surf->data);
			int side = BoxOnPlaneSide(mins, maxs, &face->plane);
			excluded = side == 1 || side == 2 || DotProduct(face->plane.normal, dir) > -0.5f;
		} else if (type != SurfaceTypeGrid && type != SurfaceTypeTriangles) {
			excluded = true;
		}
		if (excluded) {
			surf->viewCount = tr.viewCount;
			continue;
		}
		// a surface reached through several leafs is listed once
		if (surf->viewCount != tr.viewCount) {
			surf->viewCount = tr.viewCount;
			list[(*listLength)++] = surf->data;
		}
	}
}

void R_AddMarkFragments(int numClipPoints, vec3_t clipPoints[2][MAX_VERTS_ON_POLY], int numPlanes,
	const vec3_t *normals, const float *dists, int maxPoints, vec3_t pointBuffer, int maxFragments,
	MarkFragment *fragmentBuffer, int *returnedPoints, int *returnedFragments)
{
	int pingPong = 0;
	for (int i = 0; i < numPlanes; i++) {
		numClipPoints = R_ChopPolyBehindPlane(numClipPoints, clipPoints[pingPong], clipPoints[!pingPong], normals[i],
			dists[i], 0.5f);
		pingPong ^= 1;
		if (!numClipPoints)
			break;
	}
	if (!numClipPoints)
		return;
	// a fragment that does not fit is skipped; a smaller one may still
	if (numClipPoints + *returnedPoints > maxPoints || *returnedFragments >= maxFragments)
		return;
	MarkFragment fragment = {*returnedPoints, numClipPoints};
	// the module's buffer need not be aligned for the record
	memcpy(reinterpret_cast<byte *>(fragmentBuffer) + size_t(*returnedFragments) * sizeof(MarkFragment), &fragment,
		sizeof(fragment));
	// the point buffer is counted in points of three floats
	memcpy(pointBuffer + 3 * size_t(*returnedPoints), clipPoints[pingPong], sizeof(vec3_t) * size_t(numClipPoints));
	*returnedPoints += numClipPoints;
	(*returnedFragments)++;
}

// The edge, near and far planes of the projected prism; 0 when the
// projection or an edge is degenerate (no plane could face anything).
static int R_MarkPlanes(int numPoints, const vec3_t *points, const vec3_t projection, const vec3_t dir,
	vec3_t *normals, float *dists)
{
	for (int i = 0; i < numPoints; i++) {
		const float *v1 = points[i];
		const float *v2 = points[(i + 1) % numPoints];
		vec3_t edge, back;
		VectorSubtract(v2, v1, edge);
		VectorSubtract(vec3_origin, projection, back);
		CrossProduct(edge, back, normals[i]);
		if (!(DotProduct(normals[i], normals[i]) > 0))
			return 0;
		R_VectorNormalizeFast(normals[i]);
		dists[i] = DotProduct(normals[i], v1);
	}
	VectorCopy(dir, normals[numPoints]);
	dists[numPoints] = DotProduct(dir, points[0]) - 32;
	VectorSubtract(vec3_origin, dir, normals[numPoints + 1]);
	dists[numPoints + 1] = -DotProduct(dir, points[0]) - 20;
	return numPoints + 2;
}

// Starts work polygon 0 with a triangle.
static void R_MarkTriangle(vec3_t clipPoints[2][MAX_VERTS_ON_POLY], const float *a, const float *b, const float *c)
{
	VectorCopy(a, clipPoints[0][0]);
	VectorCopy(b, clipPoints[0][1]);
	VectorCopy(c, clipPoints[0][2]);
}

// Whether the triangle a, b, c faces against dir by more than the limit.
static bool R_GridTriangleFaces(const float *a, const float *b, const float *c, const vec3_t dir, float limit)
{
	vec3_t ab, cb, normal;
	VectorSubtract(a, b, ab);
	VectorSubtract(c, b, cb);
	CrossProduct(ab, cb, normal);
	R_VectorNormalizeFast(normal);
	return DotProduct(normal, dir) < limit;
}

int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
	int maxFragments, void *fragmentBuffer)
{
	if (numPoints <= 0 || !tr.world || maxPoints < 1 || maxFragments < 1)
		return 0;
	MarkFragment *fragments = static_cast<MarkFragment *>(fragmentBuffer);
	tr.viewCount++;

	vec3_t dir;
	if (VectorNormalize2(projection, dir) == 0)
		return 0;
	vec3_t mins, maxs;
	ClearBounds(mins, maxs);
	for (int i = 0; i < numPoints; i++) {
		vec3_t temp;
		AddPointToBounds(points[i], mins, maxs);
		VectorAdd(points[i], projection, temp);
		AddPointToBounds(temp, mins, maxs);
		VectorMA(points[i], -20, dir, temp);
		AddPointToBounds(temp, mins, maxs);
	}
	if (numPoints > MAX_VERTS_ON_POLY)
		numPoints = MAX_VERTS_ON_POLY;

	vec3_t normals[MAX_VERTS_ON_POLY + 2];
	float dists[MAX_VERTS_ON_POLY + 2];
	int numPlanes = R_MarkPlanes(numPoints, points, projection, dir, normals, dists);
	if (!numPlanes)
		return 0;

	SurfaceType *surfaces[MAX_MARK_SURFACES];
	int numSurfaces = 0;
	R_BoxSurfaces_r(tr.world->nodes, mins, maxs, surfaces, MAX_MARK_SURFACES, &numSurfaces, dir);

	int returnedPoints = 0, returnedFragments = 0;
	vec3_t clipPoints[2][MAX_VERTS_ON_POLY];
	// clips one triangle; true once the fragments reached the maximum
	auto clip = [&](const float *a, const float *b, const float *c) {
		R_MarkTriangle(clipPoints, a, b, c);
		R_AddMarkFragments(3, clipPoints, numPlanes, normals, dists, maxPoints, pointBuffer, maxFragments, fragments,
			&returnedPoints, &returnedFragments);
		return returnedFragments >= maxFragments;
	};

	for (int i = 0; i < numSurfaces; i++) {
		SurfaceType type = *surfaces[i];
		if (type == SurfaceTypeGrid) {
			const SurfaceGrid *grid = reinterpret_cast<const SurfaceGrid *>(surfaces[i]);
			int width = grid->width;
			for (int m = 0; m < grid->height - 1; m++) {
				for (int n = 0; n < width - 1; n++) {
					const MapVertex *v = grid->verts + m * width + n;
					if (R_GridTriangleFaces(v[0].xyz, v[width].xyz, v[1].xyz, dir, -0.1f)
						&& clip(v[0].xyz, v[width].xyz, v[1].xyz))
						return returnedFragments;
					if (R_GridTriangleFaces(v[1].xyz, v[width].xyz, v[width + 1].xyz, dir, -0.05f)
						&& clip(v[1].xyz, v[width].xyz, v[width + 1].xyz))
						return returnedFragments;
				}
			}
		} else if (type == SurfaceTypeFace) {
			const FaceSurface *face = reinterpret_cast<const FaceSurface *>(surfaces[i]);
			if (DotProduct(face->plane.normal, dir) > -0.5f)
				continue;
			const int32_t *indexes =
				reinterpret_cast<const int32_t *>(reinterpret_cast<const byte *>(face) + face->ofsIndices);
			for (int k = 0; k + 2 < face->numIndices; k += 3)
				if (clip(face->points[indexes[k]], face->points[indexes[k + 1]], face->points[indexes[k + 2]]))
					return returnedFragments;
		} else if (type == SurfaceTypeTriangles && r_marksOnTriangleMeshes->integer) {
			const TriangleSurface *tri = reinterpret_cast<const TriangleSurface *>(surfaces[i]);
			for (int k = 0; k + 2 < tri->numIndexes; k += 3)
				if (clip(tri->verts[tri->indexes[k]].xyz, tri->verts[tri->indexes[k + 1]].xyz,
					    tri->verts[tri->indexes[k + 2]].xyz))
					return returnedFragments;
		}
	}
	return returnedFragments;
}
