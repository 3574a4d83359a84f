// Box and capsule traces and position tests.
#include "collision/cm_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---- small helpers ----------------------------------------------------------------

static inline float Square(float x)
{
	return x * x;
}

static void RotatePoint(vec3_t point, const vec3_t matrix[3])
{
	vec3_t tvec;
	VectorCopy(point, tvec);
	point[0] = DotProduct(matrix[0], tvec);
	point[1] = DotProduct(matrix[1], tvec);
	point[2] = DotProduct(matrix[2], tvec);
}

static void TransposeMatrix(const vec3_t matrix[3], vec3_t transpose[3])
{
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			transpose[i][j] = matrix[j][i];
}

static void CreateRotationMatrix(const vec3_t angles, vec3_t matrix[3])
{
	AngleVectors(angles, matrix[0], matrix[1], matrix[2]);
	VectorInverse(matrix[1]);
}

static void CM_ProjectPointOntoVector(const vec3_t point, const vec3_t vStart, const vec3_t vDir, vec3_t vProj)
{
	vec3_t pVec;
	VectorSubtract(point, vStart, pVec);
	VectorMA(vStart, DotProduct(pVec, vDir), vDir, vProj);
}

static float CM_VectorDistanceSquared(const vec3_t p1, const vec3_t p2)
{
	vec3_t dir;
	VectorSubtract(p2, p1, dir);
	return VectorLengthSquared(dir);
}

static float CM_DistanceFromLineSquared(const vec3_t p, const vec3_t lp1, const vec3_t lp2, const vec3_t dir)
{
	vec3_t proj, t;
	CM_ProjectPointOntoVector(p, lp1, dir, proj);
	int j;
	for (j = 0; j < 3; j++)
		if ((proj[j] > lp1[j] && proj[j] > lp2[j]) || (proj[j] < lp1[j] && proj[j] < lp2[j]))
			break;
	if (j < 3) {
		if (std::fabs(proj[j] - lp1[j]) < std::fabs(proj[j] - lp2[j]))
			VectorSubtract(p, lp1, t);
		else
			VectorSubtract(p, lp2, t);
		return VectorLengthSquared(t);
	}
	VectorSubtract(p, proj, t);
	return VectorLengthSquared(t);
}

float SquareRootFloat(float number)
{
	const float x = number * 0.5f;
	int32_t i;
	memcpy(&i, &number, sizeof(i));
	i = 0x5f3759df - (i >> 1);
	float y;
	memcpy(&y, &i, sizeof(y));
	y = y * (1.5f - (x * y * y));
	y = y * (1.5f - (x * y * y));
	return number * y;
}

// ---- position tests ---------------------------------------------------------------

static void CM_TestBoxInBrush(TraceWork *tw, const ClipBrush *brush)
{
	if (!brush->numsides)
		return;
	// the axial bounding planes are covered by the bounds test
	for (int i = 0; i < 3; i++)
		if (tw->bounds[0][i] > brush->bounds[1][i] || tw->bounds[1][i] < brush->bounds[0][i])
			return;

	if (tw->sphere.use) {
		for (int i = 6; i < brush->numsides; i++) {
			const ClipPlane *plane = brush->sides[i].plane;
			float dist = plane->dist + tw->sphere.radius;
			float t = DotProduct(plane->normal, tw->sphere.offset);
			vec3_t startp;
			if (t > 0)
				VectorSubtract(tw->start, tw->sphere.offset, startp);
			else
				VectorAdd(tw->start, tw->sphere.offset, startp);
			if (DotProduct(startp, plane->normal) - dist > 0)
				return;
		}
	} else {
		for (int i = 6; i < brush->numsides; i++) {
			const ClipPlane *plane = brush->sides[i].plane;
			float dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
			if (DotProduct(tw->start, plane->normal) - dist > 0)
				return;
		}
	}
	tw->trace.startsolid = tw->trace.allsolid = 1;
	tw->trace.fraction = 0;
	tw->trace.contents = brush->contents;
}

// Brush k of a leaf when this test or trace still has to look at it: not
// yet met in another leaf, and of contents it stops at.
static ClipBrush *CM_LeafBrushToCheck(const TraceWork *tw, const ClipLeaf *leaf, int k)
{
	ClipBrush *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
	if (b->checkcount == cm.checkcount)
		return nullptr;  // already checked this brush in another leaf
	b->checkcount = cm.checkcount;
	return (b->contents & tw->contents) ? b : nullptr;
}

// The same for curved surface k of a leaf.
static ClipPatch *CM_LeafPatchToCheck(const TraceWork *tw, const ClipLeaf *leaf, int k)
{
	ClipPatch *patch = cm.surfaces[cm.leafsurfaces[leaf->firstLeafSurface + k]];
	if (!patch || patch->checkcount == cm.checkcount)
		return nullptr;
	patch->checkcount = cm.checkcount;
	return (patch->contents & tw->contents) ? patch : nullptr;
}

static void CM_TestInLeaf(TraceWork *tw, const ClipLeaf *leaf)
{
	for (int k = 0; k < leaf->numLeafBrushes; k++) {
		ClipBrush *b = CM_LeafBrushToCheck(tw, leaf, k);
		if (!b)
			continue;
		CM_TestBoxInBrush(tw, b);
		if (tw->trace.allsolid)
			return;
	}

	if (cm_noCurves && cm_noCurves->integer)
		return;
	for (int k = 0; k < leaf->numLeafSurfaces; k++) {
		ClipPatch *patch = CM_LeafPatchToCheck(tw, leaf, k);
		if (patch && patch->pc && CM_PositionTestInPatchCollide(tw, patch->pc)) {
			tw->trace.startsolid = tw->trace.allsolid = 1;
			tw->trace.fraction = 0;
			tw->trace.contents = patch->contents;
			return;
		}
	}
}

// A model taken as a capsule: its bounds, their centre, the half height,
// the radius of its two spheres and how far their centres stand above and
// below the centre.
struct CapsuleShape {
	vec3_t mins, maxs, offset;
	float halfheight, radius, offs;
};

static CapsuleShape CM_ModelCapsule(ClipHandle model)
{
	CapsuleShape c;
	CM_ModelBounds(model, c.mins, c.maxs);
	for (int i = 0; i < 3; i++)
		c.offset[i] = (c.mins[i] + c.maxs[i]) * 0.5f;
	float halfwidth = c.maxs[0] - c.offset[0];
	c.halfheight = c.maxs[2] - c.offset[2];
	c.radius = (halfwidth > c.halfheight) ? c.halfheight : halfwidth;
	c.offs = c.halfheight - c.radius;
	return c;
}

static void CM_TestCapsuleInCapsule(TraceWork *tw, ClipHandle model)
{
	vec3_t top, bottom, p1, p2, tmp;
	const CapsuleShape capsule = CM_ModelCapsule(model);
	const float *offset = capsule.offset;
	const float offs = capsule.offs;

	VectorAdd(tw->start, tw->sphere.offset, top);
	VectorSubtract(tw->start, tw->sphere.offset, bottom);

	float r = Square(tw->sphere.radius + capsule.radius);
	// check if any of the spheres overlap
	VectorCopy(offset, p1);
	p1[2] += offs;
	VectorSubtract(p1, top, tmp);
	if (VectorLengthSquared(tmp) < r)
		goto solid;
	VectorSubtract(p1, bottom, tmp);
	if (VectorLengthSquared(tmp) < r)
		goto solid;
	VectorCopy(offset, p2);
	p2[2] -= offs;
	VectorSubtract(p2, top, tmp);
	if (VectorLengthSquared(tmp) < r)
		goto solid;
	VectorSubtract(p2, bottom, tmp);
	if (VectorLengthSquared(tmp) < r)
		goto solid;
	// if between cylinder up and lower bounds
	if ((top[2] >= p1[2] && top[2] <= p2[2]) || (bottom[2] >= p1[2] && bottom[2] <= p2[2]) ||
		(top[2] >= p2[2] && top[2] <= p1[2]) || (bottom[2] >= p2[2] && bottom[2] <= p1[2])) {
		// 2d coordinates
		top[2] = p1[2] = 0;
		VectorSubtract(top, p1, tmp);
		if (VectorLengthSquared(tmp) < r)
			goto solid;
	}
	return;
solid:
	tw->trace.startsolid = tw->trace.allsolid = 1;
	tw->trace.fraction = 0;
}

// Makes the moving box the model and the model capsule the moving shape.
static const ClipLeaf *CM_SwapBoxForCapsule(TraceWork *tw, ClipHandle model)
{
	const CapsuleShape capsule = CM_ModelCapsule(model);
	for (int i = 0; i < 3; i++) {
		tw->start[i] -= capsule.offset[i];
		tw->end[i] -= capsule.offset[i];
	}
	tw->sphere.use = 1;
	tw->sphere.radius = capsule.radius;
	tw->sphere.halfheight = capsule.halfheight;
	VectorSet(tw->sphere.offset, 0, 0, capsule.offs);
	// The sweep now runs in the capsule's frame, around the box at the
	// origin; bounds left in world space would miss the box whenever the
	// capsule is away from the origin, so they are taken again here.
	for (int i = 0; i < 3; i++) {
		float reach = std::fabs(tw->sphere.offset[i]) + tw->sphere.radius;
		tw->bounds[0][i] = std::min(tw->start[i], tw->end[i]) - reach;
		tw->bounds[1][i] = std::max(tw->start[i], tw->end[i]) + reach;
	}
	ClipHandle h = CM_TempBoxModel(tw->size[0], tw->size[1], 0);
	return &CM_ClipHandleToModel(h)->leaf;
}

static void CM_TestBoundingBoxInCapsule(TraceWork *tw, ClipHandle model)
{
	CM_TestInLeaf(tw, CM_SwapBoxForCapsule(tw, model));
}

static void CM_PositionTest(TraceWork *tw)
{
	int leafs[MAX_POSITION_LEAFS];
	LeafList ll = {};
	VectorAdd(tw->start, tw->size[0], ll.bounds[0]);
	VectorAdd(tw->start, tw->size[1], ll.bounds[1]);
	for (int i = 0; i < 3; i++) {
		ll.bounds[0][i] -= 1;
		ll.bounds[1][i] += 1;
	}
	ll.maxcount = MAX_POSITION_LEAFS;
	ll.list = leafs;
	ll.storeLeafs = CM_StoreLeafs;
	cm.checkcount++;
	CM_BoxLeafnums_r(&ll, 0);
	cm.checkcount++;
	// test the contents of the leafs
	for (int i = 0; i < ll.count; i++) {
		CM_TestInLeaf(tw, &cm.leafs[leafs[i]]);
		if (tw->trace.allsolid)
			break;
	}
}

// ---- sweeps ---------------------------------------------------------------------------

static void CM_TraceThroughPatch(TraceWork *tw, const ClipPatch *patch)
{
	c_patch_traces++;
	float oldFrac = tw->trace.fraction;
	CM_TraceThroughPatchCollide(tw, patch->pc);
	if (tw->trace.fraction < oldFrac) {
		tw->trace.surfaceFlags = patch->surfaceFlags;
		tw->trace.contents = patch->contents;
	}
}

static void CM_TraceThroughBrush(TraceWork *tw, const ClipBrush *brush)
{
	if (!brush->numsides)
		return;
	c_brush_traces++;

	float enterFrac = -1.0f, leaveFrac = 1.0f;
	bool getout = false, startout = false;
	const ClipPlane *clipplane = nullptr;
	const ClipBrushSide *leadside = nullptr;

	for (int i = 0; i < brush->numsides; i++) {
		const ClipBrushSide *side = brush->sides + i;
		const ClipPlane *plane = side->plane;
		float d1, d2;
		if (tw->sphere.use) {
			// the capsule sphere nearest the plane
			float dist = plane->dist + tw->sphere.radius;
			float t = DotProduct(plane->normal, tw->sphere.offset);
			vec3_t startp, endp;
			if (t > 0) {
				VectorSubtract(tw->start, tw->sphere.offset, startp);
				VectorSubtract(tw->end, tw->sphere.offset, endp);
			} else {
				VectorAdd(tw->start, tw->sphere.offset, startp);
				VectorAdd(tw->end, tw->sphere.offset, endp);
			}
			d1 = DotProduct(startp, plane->normal) - dist;
			d2 = DotProduct(endp, plane->normal) - dist;
		} else {
			float dist = plane->dist - DotProduct(tw->offsets[plane->signbits], plane->normal);
			d1 = DotProduct(tw->start, plane->normal) - dist;
			d2 = DotProduct(tw->end, plane->normal) - dist;
		}

		if (d2 > 0)
			getout = true;  // endpoint is not in solid
		if (d1 > 0)
			startout = true;

		// completely in front of the face: no intersection with the brush
		if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1))
			return;
		// completely behind this face: the other faces decide
		if (d1 <= 0 && d2 <= 0)
			continue;

		if (d1 > d2) {  // enter
			float f = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
			if (f < 0)
				f = 0;
			if (f > enterFrac) {
				enterFrac = f;
				clipplane = plane;
				leadside = side;
			}
		} else {  // leave
			float f = (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2);
			if (f > 1)
				f = 1;
			if (f < leaveFrac)
				leaveFrac = f;
		}
	}

	// all planes have been checked and the trace was not completely outside
	if (!startout) {
		tw->trace.startsolid = 1;
		if (!getout) {
			tw->trace.allsolid = 1;
			tw->trace.fraction = 0;
			tw->trace.contents = brush->contents;
		}
		return;
	}

	if (enterFrac < leaveFrac && enterFrac > -1 && enterFrac < tw->trace.fraction) {
		if (enterFrac < 0)
			enterFrac = 0;
		tw->trace.fraction = enterFrac;
		if (clipplane)
			tw->trace.plane = *clipplane;
		if (leadside)
			tw->trace.surfaceFlags = leadside->surfaceFlags;
		tw->trace.contents = brush->contents;
	}
}

static void CM_TraceThroughLeaf(TraceWork *tw, const ClipLeaf *leaf)
{
	// A brush outside the sweep's bounds stays outside them for the whole
	// trace, so rejecting it first by the packed copy (and marking only the
	// brushes tested further) gives the same result.
	const LeafBrushBounds *packed = cm.leafBrushBounds && leaf->firstLeafBrush >= 0 &&
			int64_t(leaf->firstLeafBrush) + leaf->numLeafBrushes <= cm.numLeafBrushes
		? cm.leafBrushBounds + leaf->firstLeafBrush
		: nullptr;
	double lo[3], hi[3];
	for (int i = 0; i < 3; i++) {
		lo[i] = tw->bounds[0][i];
		hi[i] = tw->bounds[1][i];
	}
	for (int k = 0; k < leaf->numLeafBrushes; k++) {
		if (packed) {
			// all six tests and one branch: most brushes of a leaf are rejected
			const LeafBrushBounds &p = packed[k];
			const int outside = (hi[0] < p.lo[0]) | (lo[0] > p.hi[0]) | (hi[1] < p.lo[1]) | (lo[1] > p.hi[1]) |
				(hi[2] < p.lo[2]) | (lo[2] > p.hi[2]);
			if (outside)
				continue;
		}
		ClipBrush *b = CM_LeafBrushToCheck(tw, leaf, k);
		if (!b || (!packed && !CM_BoundsOverlap(tw->bounds[0], tw->bounds[1], b->bounds[0], b->bounds[1])))
			continue;
		CM_TraceThroughBrush(tw, b);
		if (!tw->trace.fraction)
			return;
	}

	if (cm_noCurves && cm_noCurves->integer)
		return;
	for (int k = 0; k < leaf->numLeafSurfaces; k++) {
		ClipPatch *patch = CM_LeafPatchToCheck(tw, leaf, k);
		if (!patch || !patch->pc)
			continue;
		CM_TraceThroughPatch(tw, patch);
		if (!tw->trace.fraction)
			return;
	}
}

// Where a ray of the given length first enters a sphere or a circle, as a
// fraction of the ray, from the b and c of its entry quadratic (a = 1); false
// where it misses (or touches) it.
static bool CM_RoundEntryFraction(float b, float c, float length, float *fraction)
{
	float d = b * b - 4.0f * c;
	if (!(d > 0))
		return false;
	float sqrtd = SquareRootFloat(d);
	*fraction = (-b - sqrtd) * 0.5f;
	if (*fraction < 0)
		*fraction = 0;
	else
		*fraction /= length;
	return true;
}

// A hit on a round surface at intersection (in the model's frame), whose
// outward direction from the centre is dir, radius + 1 long.
static void CM_SetRoundHit(TraceWork *tw, float fraction, vec3_t intersection, const vec3_t dir, float radius)
{
	tw->trace.fraction = fraction;
	float scale = 1 / (radius + 1);
	VectorScale(dir, scale, tw->trace.plane.normal);
	VectorAdd(tw->modelOrigin, intersection, intersection);
	tw->trace.plane.dist = DotProduct(tw->trace.plane.normal, intersection);
	tw->trace.contents = CONTENTS_BODY;
}

static void CM_TraceThroughSphere(TraceWork *tw, const vec3_t origin, float radius, const vec3_t start,
	const vec3_t end)
{
	// if inside the sphere
	if (CM_VectorDistanceSquared(start, origin) < Square(radius)) {
		tw->trace.fraction = 0;
		tw->trace.startsolid = 1;
		if (CM_VectorDistanceSquared(end, origin) < Square(radius))
			tw->trace.allsolid = 1;
		return;
	}

	vec3_t dir, v1;
	VectorSubtract(end, start, dir);
	float length = VectorNormalize(dir);
	float l1 = CM_DistanceFromLineSquared(origin, start, end, dir);
	float l2 = CM_VectorDistanceSquared(end, origin);
	// no intersection with the sphere and the end point is at least an epsilon away
	if (l1 >= Square(radius) && l2 > Square(radius + SURFACE_CLIP_EPSILON))
		return;

	VectorSubtract(start, origin, v1);
	float b = 2.0f * (dir[0] * v1[0] + dir[1] * v1[1] + dir[2] * v1[2]);
	float c = v1[0] * v1[0] + v1[1] * v1[1] + v1[2] * v1[2] - (radius + 1) * (radius + 1);
	float fraction;
	if (CM_RoundEntryFraction(b, c, length, &fraction) && fraction < tw->trace.fraction) {
		vec3_t intersection;
		VectorSubtract(end, start, dir);
		VectorMA(start, fraction, dir, intersection);
		VectorSubtract(intersection, origin, dir);
		CM_SetRoundHit(tw, fraction, intersection, dir, radius);
	}
}

static void CM_TraceThroughVerticalCylinder(TraceWork *tw, const vec3_t origin, float radius, float halfheight,
	const vec3_t start, const vec3_t end)
{
	vec3_t start2d, end2d, org2d, dir, v1;
	VectorSet(start2d, start[0], start[1], 0);
	VectorSet(end2d, end[0], end[1], 0);
	VectorSet(org2d, origin[0], origin[1], 0);

	// if between lower and upper cylinder bounds
	if (start[2] <= origin[2] + halfheight && start[2] >= origin[2] - halfheight) {
		VectorSubtract(start2d, org2d, dir);
		float l1 = VectorLengthSquared(dir);
		if (l1 < Square(radius)) {
			tw->trace.fraction = 0;
			tw->trace.startsolid = 1;
			VectorSubtract(end2d, org2d, dir);
			l1 = VectorLengthSquared(dir);
			if (l1 < Square(radius))
				tw->trace.allsolid = 1;
			return;
		}
	}

	VectorSubtract(end2d, start2d, dir);
	float length = VectorNormalize(dir);
	float l1 = CM_DistanceFromLineSquared(org2d, start2d, end2d, dir);
	VectorSubtract(end2d, org2d, v1);
	float l2 = VectorLengthSquared(v1);
	if (l1 >= Square(radius) && l2 > Square(radius + SURFACE_CLIP_EPSILON))
		return;

	VectorSubtract(start, origin, v1);
	float b = 2.0f * (v1[0] * dir[0] + v1[1] * dir[1]);
	float c = v1[0] * v1[0] + v1[1] * v1[1] - (radius + 1) * (radius + 1);
	float fraction;
	if (CM_RoundEntryFraction(b, c, length, &fraction) && fraction < tw->trace.fraction) {
		vec3_t intersection;
		VectorSubtract(end, start, dir);
		VectorMA(start, fraction, dir, intersection);
		// if the intersection is between the cylinder lower and upper bound
		if (intersection[2] <= origin[2] + halfheight && intersection[2] >= origin[2] - halfheight) {
			VectorSubtract(intersection, origin, dir);
			dir[2] = 0;
			CM_SetRoundHit(tw, fraction, intersection, dir, radius);
		}
	}
}

static void CM_TraceCapsuleThroughCapsule(TraceWork *tw, ClipHandle model)
{
	vec3_t top, bottom, starttop, startbottom, endtop, endbottom;
	const CapsuleShape capsule = CM_ModelCapsule(model);
	// test trace bounds vs. capsule bounds
	for (int i = 0; i < 3; i++)
		if (tw->bounds[0][i] > capsule.maxs[i] + 1 || tw->bounds[1][i] < capsule.mins[i] - 1)
			return;
	// top origin and bottom origin of each sphere at start and end of trace
	VectorAdd(tw->start, tw->sphere.offset, starttop);
	VectorSubtract(tw->start, tw->sphere.offset, startbottom);
	VectorAdd(tw->end, tw->sphere.offset, endtop);
	VectorSubtract(tw->end, tw->sphere.offset, endbottom);

	const float *offset = capsule.offset;
	const float halfheight = capsule.halfheight;
	VectorCopy(offset, top);
	top[2] += capsule.offs;
	VectorCopy(offset, bottom);
	bottom[2] -= capsule.offs;
	// expand radius of spheres
	float radius = capsule.radius + tw->sphere.radius;
	// if there is horizontal movement
	if (tw->start[0] != tw->end[0] || tw->start[1] != tw->end[1]) {
		// height of the expanded cylinder is the height of both cylinders minus the radius of both spheres
		float h = halfheight + tw->sphere.halfheight - radius;
		// if the cylinder has a height
		if (h > 0)
			CM_TraceThroughVerticalCylinder(tw, offset, radius, h, tw->start, tw->end);
	}
	// test for collision with top sphere
	CM_TraceThroughSphere(tw, top, radius, startbottom, endbottom);
	// test for collision with bottom sphere
	CM_TraceThroughSphere(tw, bottom, radius, starttop, endtop);
}

static void CM_TraceBoundingBoxThroughCapsule(TraceWork *tw, ClipHandle model)
{
	CM_TraceThroughLeaf(tw, CM_SwapBoxForCapsule(tw, model));
}

static void CM_TraceThroughTree(TraceWork *tw, int num, float p1f, float p2f, const vec3_t p1, const vec3_t p2)
{
	if (tw->trace.fraction <= p1f)
		return;  // already hit something nearer

	if (num < 0) {
		CM_TraceThroughLeaf(tw, &cm.leafs[-1 - num]);
		return;
	}

	// find the point distances to the separating plane and the offset for
	// the size of the box
	const ClipNode *node = cm.nodes + num;
	const ClipPlane *plane = node->plane;
	float t1, t2, offset;
	if (plane->type < 3) {
		t1 = p1[plane->type] - plane->dist;
		t2 = p2[plane->type] - plane->dist;
		offset = tw->extents[plane->type];
	} else {
		t1 = DotProduct(plane->normal, p1) - plane->dist;
		t2 = DotProduct(plane->normal, p2) - plane->dist;
		offset = tw->isPoint ? 0 : 2048;  // every slanted plane counts as thick
	}

	// see which sides we need to consider
	if (t1 >= offset + 1 && t2 >= offset + 1) {
		CM_TraceThroughTree(tw, node->children[0], p1f, p2f, p1, p2);
		return;
	}
	if (t1 < -offset - 1 && t2 < -offset - 1) {
		CM_TraceThroughTree(tw, node->children[1], p1f, p2f, p1, p2);
		return;
	}

	// put the crosspoint SURFACE_CLIP_EPSILON pixels on the near side
	int side;
	float frac, frac2;
	if (t1 < t2) {
		float idist = 1.0f / (t1 - t2);
		side = 1;
		frac2 = float((double(t1) + offset + SURFACE_CLIP_EPSILON) * idist);
		frac = float((double(t1) - offset + SURFACE_CLIP_EPSILON) * idist);
	} else if (t1 > t2) {
		float idist = 1.0f / (t1 - t2);
		side = 0;
		frac2 = float((double(t1) - offset - SURFACE_CLIP_EPSILON) * idist);
		frac = float((double(t1) + offset + SURFACE_CLIP_EPSILON) * idist);
	} else {
		side = 0;
		frac = 1;
		frac2 = 0;
	}

	// move up to the node
	if (frac < 0)
		frac = 0;
	if (frac > 1)
		frac = 1;
	float midf = p1f + (p2f - p1f) * frac;
	vec3_t mid;
	for (int i = 0; i < 3; i++)
		mid[i] = p1[i] + frac * (p2[i] - p1[i]);
	CM_TraceThroughTree(tw, node->children[side], p1f, midf, p1, mid);

	// go past the node
	if (frac2 < 0)
		frac2 = 0;
	if (frac2 > 1)
		frac2 = 1;
	midf = p1f + (p2f - p1f) * frac2;
	for (int i = 0; i < 3; i++)
		mid[i] = p1[i] + frac2 * (p2[i] - p1[i]);
	CM_TraceThroughTree(tw, node->children[side ^ 1], midf, p2f, mid, p2);
}

// ---- entry points -------------------------------------------------------------------------

void CM_Trace(TraceResult *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
	ClipHandle model, const vec3_t origin, int brushmask, int capsule, const CapsuleInfo *sphere)
{
	// without a map the world handle names no model yet, but the trace
	// still answers (nothing is hit)
	ClipModel *cmod = (model == 0 && !cm.numSubModels) ? nullptr : CM_ClipHandleToModel(model);

	cm.checkcount++;  // for multi-check avoidance
	c_traces++;       // for statistics, may be zeroed

	TraceWork tw;
	memset(&tw, 0, sizeof(tw));
	tw.trace.fraction = 1;  // assume it goes the entire distance until shown otherwise
	VectorCopy(origin, tw.modelOrigin);

	if (!cm.numNodes) {
		// nothing to hit: the trace ends where the caller asked it to
		VectorCopy(end, tw.trace.endpos);
		*results = tw.trace;
		return;
	}

	static const vec3_t zero = {0, 0, 0};
	if (!mins)
		mins = zero;
	if (!maxs)
		maxs = zero;

	// adjust so that mins and maxs are always symmetric, which avoids some
	// complications with plane expanding of rotated bmodels
	vec3_t offset;
	for (int i = 0; i < 3; i++) {
		offset[i] = (mins[i] + maxs[i]) * 0.5f;
		tw.size[0][i] = mins[i] - offset[i];
		tw.size[1][i] = maxs[i] - offset[i];
		tw.start[i] = start[i] + offset[i];
		tw.end[i] = end[i] + offset[i];
	}

	tw.contents = brushmask;

	if (sphere) {
		tw.sphere = *sphere;
	} else {
		tw.sphere.use = capsule;
		tw.sphere.radius = (tw.size[1][0] > tw.size[1][2]) ? tw.size[1][2] : tw.size[1][0];
		tw.sphere.halfheight = tw.size[1][2];
		VectorSet(tw.sphere.offset, 0, 0, tw.size[1][2] - tw.sphere.radius);
	}

	for (int s = 0; s < 8; s++)
		for (int i = 0; i < 3; i++)
			tw.offsets[s][i] = (s >> i) & 1 ? tw.size[1][i] : tw.size[0][i];

	// the bounds of the whole sweep
	if (tw.sphere.use) {
		for (int i = 0; i < 3; i++) {
			float reach = std::fabs(tw.sphere.offset[i]) + tw.sphere.radius;
			if (tw.start[i] < tw.end[i]) {
				tw.bounds[0][i] = tw.start[i] - reach;
				tw.bounds[1][i] = tw.end[i] + reach;
			} else {
				tw.bounds[0][i] = tw.end[i] - reach;
				tw.bounds[1][i] = tw.start[i] + reach;
			}
		}
	} else {
		for (int i = 0; i < 3; i++) {
			if (tw.start[i] < tw.end[i]) {
				tw.bounds[0][i] = tw.start[i] + tw.size[0][i];
				tw.bounds[1][i] = tw.end[i] + tw.size[1][i];
			} else {
				tw.bounds[0][i] = tw.end[i] + tw.size[0][i];
				tw.bounds[1][i] = tw.start[i] + tw.size[1][i];
			}
		}
	}

	if (start[0] == end[0] && start[1] == end[1] && start[2] == end[2]) {
		// a position test
		if (model == CAPSULE_MODEL_HANDLE) {
			if (tw.sphere.use)
				CM_TestCapsuleInCapsule(&tw, model);
			else
				CM_TestBoundingBoxInCapsule(&tw, model);
		} else if (model) {
			CM_TestInLeaf(&tw, &cmod->leaf);
		} else {
			CM_PositionTest(&tw);
		}
	} else {
		if (tw.size[0][0] == 0 && tw.size[0][1] == 0 && tw.size[0][2] == 0) {
			tw.isPoint = 1;
			VectorClear(tw.extents);
		} else {
			tw.isPoint = 0;
			VectorCopy(tw.size[1], tw.extents);
		}
		if (model == CAPSULE_MODEL_HANDLE) {
			if (tw.sphere.use)
				CM_TraceCapsuleThroughCapsule(&tw, model);
			else
				CM_TraceBoundingBoxThroughCapsule(&tw, model);
		} else if (model) {
			CM_TraceThroughLeaf(&tw, &cmod->leaf);
		} else {
			CM_TraceThroughTree(&tw, 0, 0, 1, tw.start, tw.end);
		}
	}

	// generate endpos from the original, unmodified start/end
	if (tw.trace.fraction == 1) {
		VectorCopy(end, tw.trace.endpos);
	} else {
		for (int i = 0; i < 3; i++)
			tw.trace.endpos[i] = start[i] + tw.trace.fraction * (end[i] - start[i]);
	}
	*results = tw.trace;
}

void CM_BoxTrace(TraceResult *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
	ClipHandle model, int brushmask, int capsule)
{
	CM_Trace(results, start, end, mins, maxs, model, vec3_origin, brushmask, capsule, nullptr);
}

void CM_TransformedBoxTrace(TraceResult *results, const vec3_t start, const vec3_t end, const vec3_t mins,
	const vec3_t maxs, ClipHandle model, int brushmask, const vec3_t origin, const vec3_t angles, int capsule)
{
	static const vec3_t zero = {0, 0, 0};
	if (!mins)
		mins = zero;
	if (!maxs)
		maxs = zero;

	// adjust so that mins and maxs are always symmetric
	vec3_t offset, symetricSize[2], start_l, end_l;
	for (int i = 0; i < 3; i++) {
		offset[i] = (mins[i] + maxs[i]) * 0.5f;
		symetricSize[0][i] = mins[i] - offset[i];
		symetricSize[1][i] = maxs[i] - offset[i];
		start_l[i] = start[i] + offset[i];
		end_l[i] = end[i] + offset[i];
	}

	// subtract origin offset
	VectorSubtract(start_l, origin, start_l);
	VectorSubtract(end_l, origin, end_l);

	CapsuleInfo sphere;
	sphere.use = capsule;
	sphere.radius = (symetricSize[1][0] > symetricSize[1][2]) ? symetricSize[1][2] : symetricSize[1][0];
	sphere.halfheight = symetricSize[1][2];
	float t = symetricSize[1][2] - sphere.radius;

	// rotate start and end into the model's frame of reference
	bool rotated = model != BOX_MODEL_HANDLE && (angles[0] || angles[1] || angles[2]);
	vec3_t matrix[3];
	if (rotated) {
		CreateRotationMatrix(angles, matrix);
		RotatePoint(start_l, matrix);
		RotatePoint(end_l, matrix);
		// rotated sphere offset for capsule
		sphere.offset[0] = matrix[0][2] * t;
		sphere.offset[1] = -matrix[1][2] * t;
		sphere.offset[2] = matrix[2][2] * t;
	} else {
		VectorSet(sphere.offset, 0, 0, t);
	}

	TraceResult trace;
	CM_Trace(&trace, start_l, end_l, symetricSize[0], symetricSize[1], model, origin, brushmask, capsule, &sphere);

	// if the bmodel was rotated and there was a collision, rotate the normal back
	if (rotated && trace.fraction != 1.0f) {
		vec3_t transpose[3];
		TransposeMatrix(matrix, transpose);
		RotatePoint(trace.plane.normal, transpose);
	}

	// re-calculate the end position of the trace because the trace.endpos
	// calculated by CM_Trace could be rotated and have an offset
	for (int i = 0; i < 3; i++)
		trace.endpos[i] = start[i] + trace.fraction * (end[i] - start[i]);
	*results = trace;
}
