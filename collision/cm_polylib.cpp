// Windings: convex polygons in space, corners in order. The curved-surface
// code cuts a huge square lying in a facet's plane down by the facet's
// borders to check facets, to place bevels and to draw facets. Windings are
// short-lived zone blocks, kept on one list while they live so that a drop
// in the middle of a build (a refused block, too many points) can give back
// every one it held (CM_FreeWindings).
#include "collision/cm_local.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int32_t WINDING_FREED = int32_t(0xDEADDEAD);
// The chop's working tables: the most points a winding may bring in.
constexpr int MAX_CHOP_INPUT = MAX_POINTS_ON_WINDING + 3;
constexpr vec_t ON_EPSILON = 0.1f;

// Side and distance of every point of a winding, with the first repeated
// behind the last so that each edge sees its far end.
struct PointSides {
	vec_t dists[MAX_CHOP_INPUT + 1];
	int sides[MAX_CHOP_INPUT + 1];
	int counts[3];
};

void ClassifyPoints(const Winding *in, const vec3_t normal, vec_t dist, vec_t epsilon, PointSides *ps)
{
	if (in->numpoints > MAX_CHOP_INPUT)
		Com_Error(ErrorDrop, "ClipWinding: MAX_POINTS_ON_WINDING");
	ps->counts[0] = ps->counts[1] = ps->counts[2] = 0;
	for (int i = 0; i < in->numpoints; i++) {
		vec_t d = DotProduct(in->p[i], normal) - dist;
		ps->dists[i] = d;
		if (d > epsilon)
			ps->sides[i] = SIDE_FRONT;
		else if (d < -epsilon)
			ps->sides[i] = SIDE_BACK;
		else
			ps->sides[i] = SIDE_ON;
		ps->counts[ps->sides[i]]++;
	}
	ps->sides[in->numpoints] = ps->sides[0];
	ps->dists[in->numpoints] = ps->dists[0];
}

// The point where edge i crosses the plane; a coordinate along an axial
// normal is taken from the plane itself so that it lies exactly on it.
void SplitPoint(const Winding *in, const PointSides *ps, int i, const vec3_t normal, vec_t dist, vec3_t mid)
{
	const vec_t *p1 = in->p[i];
	const vec_t *p2 = in->p[(i + 1) % in->numpoints];
	vec_t dot = ps->dists[i] / (ps->dists[i] - ps->dists[i + 1]);
	for (int j = 0; j < 3; j++) {
		if (normal[j] == 1)
			mid[j] = dist;
		else if (normal[j] == -1)
			mid[j] = -dist;
		else
			mid[j] = p1[j] + dot * (p2[j] - p1[j]);
	}
}

// Appends a point, refusing to pass the room the winding was given.
void AppendPoint(Winding *w, int room, const vec3_t p)
{
	if (w->numpoints >= room)
		Com_Error(ErrorDrop, "ClipWinding: points exceeded estimate");
	if (w->numpoints >= MAX_POINTS_ON_WINDING)
		Com_Error(ErrorDrop, "ClipWinding: MAX_POINTS_ON_WINDING");
	VectorCopy(p, w->p[w->numpoints]);
	w->numpoints++;
}

} // namespace

// The link in front of every block the windings code takes from the zone.
struct PolyBlock {
	PolyBlock *prev, *next;
	uint32_t live;  // POLY_LIVE while on the list
	uint32_t pad;
};
constexpr uint32_t POLY_LIVE = 0x9017b10c;

static struct {
	PolyBlock live;  // the list's head: every block not yet given back
} polylib = {{&polylib.live, &polylib.live, POLY_LIVE, 0}};

// A zero-filled zone block of `size` bytes on the live list.
static void *CM_PolyAlloc(size_t size)
{
	PolyBlock *b = static_cast<PolyBlock *>(Z_Malloc(int(sizeof(PolyBlock) + size)));
	b->prev = &polylib.live;
	b->next = polylib.live.next;
	b->live = POLY_LIVE;
	b->next->prev = b;
	polylib.live.next = b;
	return b + 1;
}

static void CM_PolyFree(void *p)
{
	PolyBlock *b = static_cast<PolyBlock *>(p) - 1;
	// A block given back twice is no longer on the list (the zone has
	// poisoned it); the zone's own check stops that.
	if (b->live == POLY_LIVE) {
		b->prev->next = b->next;
		b->next->prev = b->prev;
		b->live = 0;
	}
	Z_Free(b);
}

void CM_FreeWindings()
{
	while (polylib.live.next != &polylib.live)
		CM_PolyFree(polylib.live.next + 1);
}

Winding *AllocWinding(int points)
{
	if (points < 0)
		points = 0;
	return static_cast<Winding *>(CM_PolyAlloc(sizeof(Winding) + sizeof(vec3_t) * size_t(points)));
}

void FreeWinding(Winding *w)
{
	if (w->numpoints == WINDING_FREED)
		Com_Error(ErrorFatal, "FreeWinding: freed a freed winding");
	w->numpoints = WINDING_FREED;
	CM_PolyFree(w);
}

Winding *CopyWinding(const Winding *w)
{
	Winding *c = AllocWinding(w->numpoints);
	c->numpoints = w->numpoints;
	memcpy(c->p, w->p, sizeof(vec3_t) * size_t(w->numpoints));
	return c;
}

Winding *ReverseWinding(const Winding *w)
{
	Winding *c = AllocWinding(w->numpoints);
	for (int i = 0; i < w->numpoints; i++)
		VectorCopy(w->p[w->numpoints - 1 - i], c->p[i]);
	c->numpoints = w->numpoints;
	return c;
}

void WindingBounds(const Winding *w, vec3_t mins, vec3_t maxs)
{
	mins[0] = mins[1] = mins[2] = MAX_MAP_BOUNDS;
	maxs[0] = maxs[1] = maxs[2] = -MAX_MAP_BOUNDS;
	for (int i = 0; i < w->numpoints; i++) {
		for (int j = 0; j < 3; j++) {
			vec_t v = w->p[i][j];
			if (v < mins[j])
				mins[j] = v;
			if (v > maxs[j])
				maxs[j] = v;
		}
	}
}

void WindingCenter(const Winding *w, vec3_t center)
{
	VectorClear(center);
	if (w->numpoints <= 0)
		return;
	for (int i = 0; i < w->numpoints; i++)
		VectorAdd(w->p[i], center, center);
	VectorScale(center, 1.0f / w->numpoints, center);
}

int WindingOnPlaneSide(const Winding *w, const vec3_t normal, vec_t dist)
{
	bool front = false, back = false;
	for (int i = 0; i < w->numpoints; i++) {
		vec_t d = DotProduct(w->p[i], normal) - dist;
		if (d < -ON_EPSILON) {
			if (front)
				return SIDE_CROSS;
			back = true;
		} else if (d > ON_EPSILON) {
			if (back)
				return SIDE_CROSS;
			front = true;
		}
	}
	if (back)
		return SIDE_BACK;
	if (front)
		return SIDE_FRONT;
	return SIDE_ON;
}

vec_t WindingArea(const Winding *w)
{
	vec_t total = 0;
	for (int i = 2; i < w->numpoints; i++) {
		vec3_t d1, d2, cross;
		VectorSubtract(w->p[i - 1], w->p[0], d1);
		VectorSubtract(w->p[i], w->p[0], d2);
		CrossProduct(d1, d2, cross);
		total += 0.5f * VectorLength(cross);
	}
	return total;
}

// Windings run clockwise seen from the front of their plane (as the base
// winding does), so the second edge crossed with the first faces front.
void WindingPlane(const Winding *w, vec3_t normal, vec_t *dist)
{
	vec3_t v1, v2;
	VectorSubtract(w->p[1], w->p[0], v1);
	VectorSubtract(w->p[2], w->p[0], v2);
	CrossProduct(v2, v1, normal);
	VectorNormalize2(normal, normal);
	*dist = DotProduct(w->p[0], normal);
}

Winding *BaseWindingForPlane(const vec3_t normal, vec_t dist)
{
	int x = -1;
	vec_t max = -MAX_MAP_BOUNDS;
	for (int i = 0; i < 3; i++) {
		vec_t v = std::fabs(normal[i]);
		if (v > max) {
			x = i;
			max = v;
		}
	}
	if (x == -1)
		Com_Error(ErrorDrop, "BaseWindingForPlane: no axis found");

	vec3_t vup = {0, 0, 0};
	if (x == 2)
		vup[0] = 1;
	else
		vup[2] = 1;

	vec_t v = DotProduct(vup, normal);
	VectorMA(vup, -v, normal, vup);
	VectorNormalize2(vup, vup);

	vec3_t org, vright;
	VectorScale(normal, dist, org);
	CrossProduct(vup, normal, vright);
	VectorScale(vup, MAX_MAP_BOUNDS, vup);
	VectorScale(vright, MAX_MAP_BOUNDS, vright);

	Winding *w = AllocWinding(4);
	VectorSubtract(org, vright, w->p[0]);
	VectorAdd(w->p[0], vup, w->p[0]);
	VectorAdd(org, vright, w->p[1]);
	VectorAdd(w->p[1], vup, w->p[1]);
	VectorAdd(org, vright, w->p[2]);
	VectorSubtract(w->p[2], vup, w->p[2]);
	VectorSubtract(org, vright, w->p[3]);
	VectorSubtract(w->p[3], vup, w->p[3]);
	w->numpoints = 4;
	return w;
}

void ChopWindingInPlace(Winding **inout, const vec3_t normal, vec_t dist, vec_t epsilon)
{
	Winding *in = *inout;
	PointSides ps;
	ClassifyPoints(in, normal, dist, epsilon, &ps);

	if (!ps.counts[SIDE_FRONT]) {
		FreeWinding(in);
		*inout = nullptr;
		return;
	}
	if (!ps.counts[SIDE_BACK])
		return;

	int room = in->numpoints + 4;
	Winding *f = AllocWinding(room);
	for (int i = 0; i < in->numpoints; i++) {
		if (ps.sides[i] == SIDE_ON) {
			AppendPoint(f, room, in->p[i]);
			continue;
		}
		if (ps.sides[i] == SIDE_FRONT)
			AppendPoint(f, room, in->p[i]);
		if (ps.sides[i + 1] == SIDE_ON || ps.sides[i + 1] == ps.sides[i])
			continue;
		vec3_t mid;
		SplitPoint(in, &ps, i, normal, dist, mid);
		AppendPoint(f, room, mid);
	}

	FreeWinding(in);
	*inout = f;
}

void ClipWindingEpsilon(const Winding *in, const vec3_t normal, vec_t dist, vec_t epsilon, Winding **front,
	Winding **back)
{
	PointSides ps;
	ClassifyPoints(in, normal, dist, epsilon, &ps);
	*front = *back = nullptr;

	if (!ps.counts[SIDE_FRONT]) {
		*back = CopyWinding(in);
		return;
	}
	if (!ps.counts[SIDE_BACK]) {
		*front = CopyWinding(in);
		return;
	}

	int room = in->numpoints + 4;
	Winding *f = AllocWinding(room);
	Winding *b = AllocWinding(room);
	*front = f;
	*back = b;
	for (int i = 0; i < in->numpoints; i++) {
		if (ps.sides[i] == SIDE_ON) {
			AppendPoint(f, room, in->p[i]);
			AppendPoint(b, room, in->p[i]);
			continue;
		}
		if (ps.sides[i] == SIDE_FRONT)
			AppendPoint(f, room, in->p[i]);
		if (ps.sides[i] == SIDE_BACK)
			AppendPoint(b, room, in->p[i]);
		if (ps.sides[i + 1] == SIDE_ON || ps.sides[i + 1] == ps.sides[i])
			continue;
		vec3_t mid;
		SplitPoint(in, &ps, i, normal, dist, mid);
		AppendPoint(f, room, mid);
		AppendPoint(b, room, mid);
	}
}

Winding *ChopWinding(Winding *in, const vec3_t normal, vec_t dist)
{
	Winding *f, *b;
	ClipWindingEpsilon(in, normal, dist, ON_EPSILON, &f, &b);
	FreeWinding(in);
	if (b)
		FreeWinding(b);
	return f;
}

void RemoveColinearPoints(Winding *w)
{
	if (w->numpoints > MAX_CHOP_INPUT + 1)
		Com_Error(ErrorDrop, "RemoveColinearPoints: MAX_POINTS_ON_WINDING");
	vec3_t kept[MAX_CHOP_INPUT + 1];
	int nump = 0;
	for (int i = 0; i < w->numpoints; i++) {
		int j = (i + 1) % w->numpoints;
		int k = (i + w->numpoints - 1) % w->numpoints;
		vec3_t v1, v2;
		VectorSubtract(w->p[j], w->p[i], v1);
		VectorSubtract(w->p[i], w->p[k], v2);
		VectorNormalize2(v1, v1);
		VectorNormalize2(v2, v2);
		if (DotProduct(v1, v2) < 0.999f)
			VectorCopy(w->p[i], kept[nump++]);
	}
	if (nump == w->numpoints)
		return;
	w->numpoints = nump;
	memcpy(w->p, kept, sizeof(vec3_t) * size_t(nump));
}

void CheckWinding(const Winding *w, const vec3_t normal, vec_t dist)
{
	if (w->numpoints < 3)
		Com_Error(ErrorDrop, "CheckWinding: %i points", w->numpoints);

	vec_t area = WindingArea(w);
	if (area < 1)
		Com_Error(ErrorDrop, "CheckWinding: %f area", double(area));

	for (int i = 0; i < w->numpoints; i++) {
		const vec_t *p1 = w->p[i];
		for (int j = 0; j < 3; j++) {
			if (p1[j] > MAX_MAP_BOUNDS || p1[j] < -MAX_MAP_BOUNDS)
				Com_Error(ErrorDrop, "CheckFace: BUGUS_RANGE: %f", double(p1[j]));
		}

		vec_t d = DotProduct(p1, normal) - dist;
		if (d < -ON_EPSILON || d > ON_EPSILON)
			Com_Error(ErrorDrop, "CheckWinding: point off plane");

		const vec_t *p2 = w->p[(i + 1) % w->numpoints];
		vec3_t dir;
		VectorSubtract(p2, p1, dir);
		if (VectorLength(dir) < ON_EPSILON)
			Com_Error(ErrorDrop, "CheckWinding: degenerate edge");

		// The edge's outward normal: every other point must lie behind it.
		vec3_t edgenormal;
		CrossProduct(normal, dir, edgenormal);
		VectorNormalize2(edgenormal, edgenormal);
		vec_t edgedist = DotProduct(p1, edgenormal) + ON_EPSILON;
		for (int j = 0; j < w->numpoints; j++) {
			if (j == i)
				continue;
			if (DotProduct(w->p[j], edgenormal) > edgedist)
				Com_Error(ErrorDrop, "CheckWinding: non-convex");
		}
	}
}

// Merges the points into the hull: all points are laid into the plane's two
// directions, the convex hull is taken there (monotone chain) and handed back
// in winding order, clockwise seen from the normal's side.
void AddWindingToConvexHull(const Winding *w, Winding **hull, const vec3_t normal)
{
	if (!*hull) {
		*hull = CopyWinding(w);
		return;
	}

	int total = (*hull)->numpoints + w->numpoints;
	vec3_t *pts = static_cast<vec3_t *>(CM_PolyAlloc(sizeof(vec3_t) * size_t(total)));
	float(*uv)[2] = static_cast<float(*)[2]>(CM_PolyAlloc(sizeof(float) * 2 * size_t(total)));
	int *order = static_cast<int *>(CM_PolyAlloc(sizeof(int) * size_t(total)));
	int *chain = static_cast<int *>(CM_PolyAlloc(sizeof(int) * size_t(2 * total + 1)));

	memcpy(pts, (*hull)->p, sizeof(vec3_t) * size_t((*hull)->numpoints));
	memcpy(pts + (*hull)->numpoints, w->p, sizeof(vec3_t) * size_t(w->numpoints));

	vec3_t right, up;
	MakeNormalVectors(normal, right, up);
	for (int i = 0; i < total; i++) {
		uv[i][0] = DotProduct(pts[i], right);
		uv[i][1] = DotProduct(pts[i], up);
		order[i] = i;
	}
	// Insertion sort by u, then v: hulls are small.
	for (int i = 1; i < total; i++) {
		int o = order[i];
		int j = i - 1;
		while (j >= 0 && (uv[order[j]][0] > uv[o][0] || (uv[order[j]][0] == uv[o][0] && uv[order[j]][1] > uv[o][1]))) {
			order[j + 1] = order[j];
			j--;
		}
		order[j + 1] = o;
	}

	auto turn = [&](int a, int b, int c) {
		return (uv[b][0] - uv[a][0]) * (uv[c][1] - uv[a][1]) - (uv[b][1] - uv[a][1]) * (uv[c][0] - uv[a][0]);
	};
	// Counter-clockwise in (right, up), keeping only strict turns.
	int n = 0;
	for (int i = 0; i < total; i++) {
		while (n >= 2 && turn(chain[n - 2], chain[n - 1], order[i]) <= 0)
			n--;
		chain[n++] = order[i];
	}
	for (int i = total - 2, lower = n + 1; i >= 0; i--) {
		while (n >= lower && turn(chain[n - 2], chain[n - 1], order[i]) <= 0)
			n--;
		chain[n++] = order[i];
	}
	if (n > 1)
		n--;  // the last equals the first

	// Counter-clockwise in (right, up) is counter-clockwise seen from the
	// front when right x up points along the normal; windings run the
	// other way.
	vec3_t across;
	CrossProduct(right, up, across);
	bool reverse = DotProduct(across, normal) > 0;
	Winding *out = AllocWinding(n);
	for (int i = 0; i < n; i++)
		VectorCopy(pts[chain[reverse ? n - 1 - i : i]], out->p[i]);
	out->numpoints = n;

	CM_PolyFree(chain);
	CM_PolyFree(order);
	CM_PolyFree(uv);
	CM_PolyFree(pts);
	FreeWinding(*hull);
	*hull = out;
}

void pw(const Winding *w)
{
	for (int i = 0; i < w->numpoints; i++)
		Com_Printf("(%5.1f, %5.1f, %5.1f)\n", double(w->p[i][0]), double(w->p[i][1]), double(w->p[i][2]));
}
