// Leaf, cluster, visibility and area queries and point contents.
#include "collision/cm_local.h"

#include <cstring>

// ---- leafs ------------------------------------------------------------------------

int CM_PointLeafnum_r(const vec3_t p, int num)
{
	// Children encode leaves as -1 - leaf, so child -1 is leaf 0 and child -6 is leaf 5; the walk
	// ends at the first negative number.
	while (num >= 0) {
		const ClipNode *node = cm.nodes + num;
		const ClipPlane *plane = node->plane;
		float d;
		// For an axial plane the type doubles as the coordinate index, which saves the dot
		// product.
		if (plane->type < 3)
			d = p[plane->type] - plane->dist;
		else
			d = DotProduct(plane->normal, p) - plane->dist;
		// A point exactly on the plane (d == 0) goes to the front child.
		num = d < 0 ? node->children[1] : node->children[0];
	}
	c_pointcontents++;
	return -1 - num;
}

int CM_PointLeafnum(const vec3_t p)
{
	if (!cm.numNodes)
		return 0;
	return CM_PointLeafnum_r(p, 0);
}

void CM_StoreLeafs(LeafList *ll, int nodenum)
{
	int leafNum = -1 - nodenum;
	// store the lastLeaf even if the list is overflowed
	if (cm.leafs[leafNum].cluster != -1)
		ll->lastLeaf = leafNum;
	// A full list drops the leaf and only raises the flag, so the count never grows past the room
	// given.
	if (ll->count >= ll->maxcount) {
		ll->overflowed = 1;
		return;
	}
	ll->list[ll->count++] = leafNum;
}

// Recurses only where the box straddles a plane, and then only for the front child; the back child
// is taken by the loop, which keeps the stack shallow.
void CM_BoxLeafnums_r(LeafList *ll, int nodenum)
{
	while (true) {
		if (nodenum < 0) {
			ll->storeLeafs(ll, nodenum);
			return;
		}
		const ClipNode *node = &cm.nodes[nodenum];
		int s = BoxOnPlaneSide(ll->bounds[0], ll->bounds[1], node->plane);
		if (s == 1) {
			nodenum = node->children[0];
		} else if (s == 2) {
			nodenum = node->children[1];
		} else {
			CM_BoxLeafnums_r(ll, node->children[0]);
			nodenum = node->children[1];
		}
	}
}

int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listsize, int *lastLeaf)
{
	cm.checkcount++;
	LeafList ll = {};
	VectorCopy(mins, ll.bounds[0]);
	VectorCopy(maxs, ll.bounds[1]);
	ll.maxcount = listsize;
	ll.list = list;
	ll.storeLeafs = CM_StoreLeafs;
	if (cm.numNodes)
		CM_BoxLeafnums_r(&ll, 0);
	if (lastLeaf)
		*lastLeaf = ll.lastLeaf;
	return ll.count;
}

// ---- brushes in a box (no caller in the engine itself) ---------------------------

struct BrushList {
	// Must stay the first member: CM_StoreBrushes gets a pointer to it from the tree walk and
	// casts that back to the whole BrushList.
	LeafList ll;
	ClipBrush **brushes;
	int count;
	int max;
	int overflowed;
};

static void CM_StoreBrushes(LeafList *ll, int nodenum)
{
	BrushList *bl = reinterpret_cast<BrushList *>(ll);
	const ClipLeaf *leaf = &cm.leafs[-1 - nodenum];
	for (int k = 0; k < leaf->numLeafBrushes; k++) {
		ClipBrush *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
		// A brush can be listed in several leafs. The stamp, set before the bounds test, lets each
		// one be looked at once per query, whether it is taken or rejected.
		if (b->checkcount == cm.checkcount)
			continue;
		b->checkcount = cm.checkcount;
		int i;
		// Mere contact is no overlap: a brush ending at x = 64 is skipped for a box that starts at
		// x = 64.
		for (i = 0; i < 3; i++)
			if (b->bounds[0][i] >= ll->bounds[1][i] || b->bounds[1][i] <= ll->bounds[0][i])
				break;
		if (i != 3)
			continue;
		if (bl->count >= bl->max) {
			bl->overflowed = ll->overflowed = 1;
			return;
		}
		bl->brushes[bl->count++] = b;
	}
}

int CM_BoxBrushes(const vec3_t mins, const vec3_t maxs, ClipBrush **list, int listsize)
{
	// A new count makes the stamps of earlier queries stale without touching the brushes.
	cm.checkcount++;
	BrushList bl = {};
	VectorCopy(mins, bl.ll.bounds[0]);
	VectorCopy(maxs, bl.ll.bounds[1]);
	bl.ll.storeLeafs = CM_StoreBrushes;
	bl.brushes = list;
	bl.max = listsize;
	if (cm.numNodes)
		CM_BoxLeafnums_r(&bl.ll, 0);
	return bl.count;
}

// ---- clusters and areas --------------------------------------------------------------

int CM_LeafCluster(int leafnum)
{
	if (leafnum < 0 || leafnum >= cm.numLeafs)
		Com_Error(ErrorDrop, "CM_LeafCluster: bad number");
	return cm.leafs[leafnum].cluster;
}

int CM_LeafArea(int leafnum)
{
	if (leafnum < 0 || leafnum >= cm.numLeafs)
		Com_Error(ErrorDrop, "CM_LeafArea: bad number");
	return cm.leafs[leafnum].area;
}

int CM_NumClusters()
{
	return cm.numClusters;
}

byte *CM_ClusterPVS(int cluster)
{
	// A cluster out of range, or a map without vis, gets the start of the table instead of an
	// offset outside it. Otherwise rows are clusterBytes apart: with 16 bytes, cluster 3 starts at
	// byte 48.
	if (cluster < 0 || cluster >= cm.numClusters || !cm.vised)
		return cm.visibility;
	return cm.visibility + cluster * cm.clusterBytes;
}

static void CM_FloodArea_r(int areaNum, int floodnum)
{
	ClipArea *area = &cm.areas[areaNum];
	// Meeting this flood's own number just closes a loop. Another number from the same pass means
	// the portal counts are not symmetric, since the earlier flood should have come through here.
	if (area->floodvalid == cm.floodvalid) {
		if (area->floodnum == floodnum)
			return;
		Com_Error(ErrorDrop, "FloodArea_r: reflooded");
	}
	// Stamped before recursing, or two connected areas would call each other forever.
	area->floodnum = floodnum;
	area->floodvalid = cm.floodvalid;
	const int32_t *con = cm.areaPortals + areaNum * cm.numAreas;
	for (int i = 0; i < cm.numAreas; i++)
		if (con[i] > 0)
			CM_FloodArea_r(i, floodnum);
}

// Numbers the connected groups, so two areas are connected exactly when their floodnum is equal.
// With four areas and only 1 and 2 joined, the numbers come out 1, 2, 2, 3.
void CM_FloodAreaConnections()
{
	cm.floodvalid++;
	int floodnum = 0;
	for (int i = 0; i < cm.numAreas; i++) {
		if (cm.areas[i].floodvalid == cm.floodvalid)
			continue;  // already flooded into
		floodnum++;
		CM_FloodArea_r(i, floodnum);
	}
}

void CM_AdjustAreaPortalState(int area1, int area2, int open)
{
	if (area1 < 0 || area2 < 0)
		return;
	if (area1 >= cm.numAreas || area2 >= cm.numAreas)
		Com_Error(ErrorDrop, "CM_ChangeAreaPortalState: bad area number");
	// The cells count open portals rather than hold a flag: two portals opened between the same
	// areas need two closes before the areas part. Both mirrored cells change together to keep the
	// table symmetric.
	if (open) {
		cm.areaPortals[area1 * cm.numAreas + area2]++;
		cm.areaPortals[area2 * cm.numAreas + area1]++;
	} else {
		cm.areaPortals[area1 * cm.numAreas + area2]--;
		cm.areaPortals[area2 * cm.numAreas + area1]--;
		if (cm.areaPortals[area2 * cm.numAreas + area1] < 0)
			Com_Error(ErrorDrop, "CM_AdjustAreaPortalState: negative reference count");
	}
	// CM_AreasConnected and CM_WriteAreaBits read only the flood numbers, so these must be rebuilt
	// after a change of the counts.
	CM_FloodAreaConnections();
}

int CM_AreasConnected(int area1, int area2)
{
	if (cm_noAreas && cm_noAreas->integer)
		return 1;
	if (area1 < 0 || area2 < 0)
		return 0;
	if (area1 >= cm.numAreas || area2 >= cm.numAreas)
		Com_Error(ErrorDrop, "area >= cm.numAreas");
	return cm.areas[area1].floodnum == cm.areas[area2].floodnum ? 1 : 0;
}

int CM_WriteAreaBits(byte *buffer, int area)
{
	int bytes = (cm.numAreas + 7) >> 3;
	if ((cm_noAreas && cm_noAreas->integer) || area == -1) {
		memset(buffer, 255, size_t(bytes));
		return bytes;
	}
	// an area outside the map sees nothing rather than reading past the areas
	if (area < 0 || area >= cm.numAreas)
		return bytes;
	// Bits are only added, never cleared, so whatever the buffer held before remains. Area 10 sets
	// bit 2 of byte 1.
	int floodnum = cm.areas[area].floodnum;
	for (int i = 0; i < cm.numAreas; i++)
		if (cm.areas[i].floodnum == floodnum)
			buffer[i >> 3] |= byte(1 << (i & 7));
	return bytes;
}

// ---- contents --------------------------------------------------------------------

int CM_BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2)
{
	return CM_BoundsOverlap(mins, maxs, mins2, maxs2) ? 1 : 0;
}

int CM_BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t point)
{
	// The box is widened by the epsilon on each side, and a point on the widened border still
	// counts as inside.
	for (int i = 0; i < 3; i++)
		if (double(maxs[i]) < double(point[i]) - SURFACE_CLIP_EPSILON ||
			double(mins[i]) > double(point[i]) + SURFACE_CLIP_EPSILON)
			return 0;
	return 1;
}

// The temporary capsule as the traces see it: the record's bounds hold the
// last capsule request, while the box brush behind its leaf still carries the
// planes of the last box request, so the capsule is tested as itself.
static int CM_PointInTempCapsule(const ClipModel *capsule, const vec3_t p)
{
	vec3_t centre, half;
	for (int i = 0; i < 3; i++) {
		centre[i] = (capsule->mins[i] + capsule->maxs[i]) * 0.5f;
		half[i] = capsule->maxs[i] - centre[i];
	}
	// Half sizes of 15, 15 and 28 give radius 15 and offs 13: a point 20 above the centre is
	// measured from 13, leaving dz = 7, while one 5 below has dz = 0. When the height is the
	// smaller half, offs is 0 and the shape is a sphere.
	float radius = half[0] > half[2] ? half[2] : half[0];
	float offs = half[2] - radius;
	// distance from the segment between the two sphere centres
	float dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
	if (dz > offs)
		dz -= offs;
	else if (dz < -offs)
		dz += offs;
	else
		dz = 0;
	return dx * dx + dy * dy + dz * dz <= radius * radius ? CONTENTS_BODY : 0;
}

int CM_PointContents(const vec3_t p, ClipHandle model)
{
	if (!cm.numNodes)
		return 0;
	const ClipLeaf *leaf;
	if (model) {
		const ClipModel *cmod = CM_ClipHandleToModel(model);
		if (model == CAPSULE_MODEL_HANDLE && cmod == &box_model)
			return CM_PointInTempCapsule(cmod, p);
		leaf = &cmod->leaf;
	} else {
		leaf = &cm.leafs[CM_PointLeafnum_r(p, 0)];
	}
	int contents = 0;
	for (int k = 0; k < leaf->numLeafBrushes; k++) {
		const ClipBrush *b = &cm.brushes[cm.leafbrushes[leaf->firstLeafBrush + k]];
		if (!CM_BoundsIntersectPoint(b->bounds[0], b->bounds[1], p))
			continue;
		int i;
		// The point is inside when it is in front of no side; lying exactly on a plane counts as
		// inside. Contents of overlapping brushes are ORed together.
		for (i = 0; i < b->numsides; i++) {
			const ClipPlane *plane = b->sides[i].plane;
			if (DotProduct(p, plane->normal) > plane->dist)
				break;
		}
		if (i == b->numsides)
			contents |= b->contents;
	}
	return contents;
}

int CM_TransformedPointContents(const vec3_t p, ClipHandle model, const vec3_t origin, const vec3_t angles)
{
	vec3_t p_l;
	VectorSubtract(p, origin, p_l);
	// The temporary box stays axis-aligned whatever the angles say.
	if (model != BOX_MODEL_HANDLE && (angles[0] || angles[1] || angles[2])) {
		vec3_t forward, right, up, temp;
		AngleVectors(angles, forward, right, up);
		VectorCopy(p_l, temp);
		// Projects onto the model's axes, whose second one points left, hence the minus on right.
		// With a yaw of 90, an offset of (0, 10, 0) becomes (10, 0, 0). The copy in temp is needed
		// because p_l is overwritten as it goes.
		p_l[0] = DotProduct(temp, forward);
		p_l[1] = -DotProduct(temp, right);
		p_l[2] = DotProduct(temp, up);
	}
	return CM_PointContents(p_l, model);
}
