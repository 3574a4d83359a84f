// Entities in the world: the sector tree, linking, box queries, traces and
// contents.
//
// A fixed tree of sectors over the map's bounds keeps every box query to
// the entities near the box: an entity sits in the deepest sector whose
// region holds its whole absolute box.
#include "server/server_local.h"

#include <cstring>

// Finds which entities a box, a sweep or a point can meet, so that exact collision runs against
// few of them. SV_ClearWorld builds the tree from the world model's bounds and must run before
// entities are linked. SV_LinkEntity stores an entity's absolute box, areas and clusters and files
// it in one sector; the areas and clusters serve the snapshot code. SV_Trace and SV_PointContents
// test the world first, then take candidates from SV_AreaEntities. Queries read the stored boxes,
// so an entity that moves or changes size must be linked again to be found in its new place.
WorldSector sv_worldSectors[AREA_NODES];
int sv_numworldSectors;

// Takes nodes from the array in order, so the root is element 0, where linking and queries start.
// The tree is full: an AREA_DEPTH of 2 would use 1 + 2 + 4 = 7 nodes, and AREA_NODES must cover
// the real depth.
WorldSector *SV_CreateworldSector(int depth, const vec3_t mins, const vec3_t maxs)
{
	WorldSector *anode = &sv_worldSectors[sv_numworldSectors++];
	if (depth == AREA_DEPTH) {
		anode->axis = -1;
		anode->children[0] = anode->children[1] = nullptr;
		return anode;
	}
	vec3_t size;
	VectorSubtract(maxs, mins, size);
	// Splits the longer horizontal side; height is never split.
	anode->axis = size[0] > size[1] ? 0 : 1;
	anode->splitDistance = 0.5f * (maxs[anode->axis] + mins[anode->axis]);

	vec3_t mins1, maxs1, mins2, maxs2;
	VectorCopy(mins, mins1);
	VectorCopy(mins, mins2);
	VectorCopy(maxs, maxs1);
	VectorCopy(maxs, maxs2);
	// Child 0 gets the half above the split and child 1 the half below. The descent in
	// SV_LinkEntity and SV_AreaEntities_r relies on this order.
	maxs1[anode->axis] = mins2[anode->axis] = anode->splitDistance;
	anode->children[0] = SV_CreateworldSector(depth + 1, mins2, maxs2);
	anode->children[1] = SV_CreateworldSector(depth + 1, mins1, maxs1);
	return anode;
}

void SV_ForgetWorld()
{
	memset(sv_worldSectors, 0, sizeof(sv_worldSectors));
	// A count of zero is also how SV_AreaEntities knows that there is no tree.
	sv_numworldSectors = 0;
}

void SV_ClearWorld()
{
	SV_ForgetWorld();
	vec3_t mins, maxs;
	CM_ModelBounds(CM_InlineModel(0), mins, maxs);
	SV_CreateworldSector(0, mins, maxs);
}

void SV_SectorList_f()
{
	for (int i = 0; i < AREA_NODES; i++) {
		int count = 0;
		// Counts only what sits in the sector itself, not in its children.
		for (const ServerEntity *ent = sv_worldSectors[i].entityList; ent; ent = ent->nextEntityInSector)
			count++;
		Com_Printf("sector %i: %i entities\n", i, count);
	}
}

// Takes the entity's record out of its sector's list; false when the list
// does not hold it.
static bool SV_UnlinkFromSector(ServerEntity *ent)
{
	WorldSector *ws = ent->worldSector;
	if (!ws)
		return true;
	// Cleared before the search, so the entity counts as unlinked even when the list does not hold
	// it.
	ent->worldSector = nullptr;
	// Walking the links rather than the records lets the head of the list be removed like any
	// other element.
	for (ServerEntity **link = &ws->entityList; *link; link = &(*link)->nextEntityInSector) {
		if (*link == ent) {
			*link = ent->nextEntityInSector;
			ent->nextEntityInSector = nullptr;
			return true;
		}
	}
	return false;
}

// The box clients predict against, packed into 24 bits.
static int32_t SV_PackedSolid(const SharedEntity *gEnt)
{
	if (gEnt->brushModel)
		return 0xFFFFFF;
	if (!(gEnt->contents & (CONTENTS_SOLID | CONTENTS_BODY)))
		return 0;
	// A floor of 1 keeps a solid box from packing to 0, which means not solid; the ceiling of 255
	// keeps each value within its 8 bits.
	auto bound = [](float v) {
		int i = int(v);
		return i < 1 ? 1 : i > 255 ? 255 : i;
	};
	// Only the x extent is stored, so the box is taken as square and centred on its origin.
	int i = bound(gEnt->maxs[0]);
	int j = bound(-gEnt->mins[2]);
	// The offset of 32 lets a top below the origin be stored. A box with maxs x 15, mins z -24 and
	// maxs z 32 gives 15, 24 and 64, packed as 0x40180F.
	int k = bound(gEnt->maxs[2] + 32);
	return (k << 16) | (j << 8) | i;
}

void SV_LinkEntity(SharedEntity *gEnt)
{
	ServerEntity *ent = SV_SvEntityForGentity(gEnt);
	// The module may write its own flag: the engine's sector is what counts.
	if (ent->worldSector)
		SV_UnlinkEntity(gEnt);

	gEnt->s.solid = SV_PackedSolid(gEnt);

	const float *origin = gEnt->currentOrigin;
	const float *angles = gEnt->currentAngles;
	if (gEnt->brushModel && (angles[0] || angles[1] || angles[2])) {
		// A sphere around the origin holds the model at any angle, so the box needs no rotation
		// maths, at the price of being larger than needed.
		float max = RadiusFromBounds(gEnt->mins, gEnt->maxs);
		for (int i = 0; i < 3; i++) {
			gEnt->absMin[i] = origin[i] - max;
			gEnt->absMax[i] = origin[i] + max;
		}
	} else {
		VectorAdd(origin, gEnt->mins, gEnt->absMin);
		VectorAdd(origin, gEnt->maxs, gEnt->absMax);
	}
	// One unit of margin on each side, so that entities merely touching a box are still found.
	for (int i = 0; i < 3; i++) {
		gEnt->absMin[i] -= 1;
		gEnt->absMax[i] += 1;
	}

	// Reset before the early return below, so no areas or clusters from an earlier position
	// remain.
	ent->numClusters = 0;
	ent->lastCluster = 0;
	ent->areaNum = -1;
	ent->areaNum2 = -1;

	int leafs[128];
	int lastLeaf;
	int count = CM_BoxLeafnums(gEnt->absMin, gEnt->absMax, leafs, 128, &lastLeaf);
	// A box that touches no leaf is not filed in a sector, so queries will not find it.
	if (!count)
		return;

	for (int i = 0; i < count; i++) {
		int area = CM_LeafArea(leafs[i]);
		if (area == -1)
			continue;
		// Two areas are kept for entities standing in a doorway. For leafs in areas 1, 2 and 3,
		// areaNum stays 1 and areaNum2 ends as 3.
		if (ent->areaNum == -1 || ent->areaNum == area) {
			ent->areaNum = area;
		} else {
			if (ent->areaNum2 != -1 && ent->areaNum2 != area && sv.state == ServerStateLoading)
				Com_DPrintf("Object %i touching 3 areas at %f %f %f\n", gEnt->s.number, gEnt->absMin[0],
				            gEnt->absMin[1], gEnt->absMin[2]);
			ent->areaNum2 = area;
		}
	}
	for (int i = 0; i < count; i++) {
		int cluster = CM_LeafCluster(leafs[i]);
		if (cluster == -1)
			continue;
		ent->clusterNums[ent->numClusters++] = cluster;
		if (ent->numClusters == MAX_ENT_CLUSTERS) {
			// The array is full: the last leaf's cluster closes the range that SV_ClusterVisible
			// tests beyond the stored ones.
			ent->lastCluster = CM_LeafCluster(lastLeaf);
			break;
		}
	}

	gEnt->linkCount++;

	WorldSector *node = sv_worldSectors;
	// Descends while the box lies wholly on one side. With a split at 1024, a box from 1030 to
	// 1070 goes to child 0, while one from 1000 to 1040 stays in this node.
	while (node->axis != -1) {
		if (gEnt->absMin[node->axis] > node->splitDistance)
			node = node->children[0];
		else if (gEnt->absMax[node->axis] < node->splitDistance)
			node = node->children[1];
		else
			break;
	}
	ent->worldSector = node;
	ent->nextEntityInSector = node->entityList;
	node->entityList = ent;
	gEnt->linked = 1;
}

// An entity without a sector passes without a warning; the linked flag is cleared either way.
void SV_UnlinkEntity(SharedEntity *gEnt)
{
	ServerEntity *ent = SV_SvEntityForGentity(gEnt);
	gEnt->linked = 0;
	if (!SV_UnlinkFromSector(ent))
		Com_Printf("WARNING: SV_UnlinkEntity: not found in worldSector\n");
}

namespace {

// Carries the box and the output through the recursion. The pointers belong to the caller, and
// list must have room for maxcount numbers.
struct AreaQuery {
	const float *mins;
	const float *maxs;
	int *list;
	int count;
	int maxcount;
};

} // namespace

static void SV_AreaEntities_r(const WorldSector *node, AreaQuery *ap)
{
	for (const ServerEntity *check = node->entityList, *next; check; check = next) {
		next = check->nextEntityInSector;
		const SharedEntity *gcheck = SV_GEntityForSvEntity(check);
		// Boxes that only touch count as overlapping.
		if (gcheck->absMin[0] > ap->maxs[0] || gcheck->absMin[1] > ap->maxs[1] || gcheck->absMin[2] > ap->maxs[2] ||
		    gcheck->absMax[0] < ap->mins[0] || gcheck->absMax[1] < ap->mins[1] || gcheck->absMax[2] < ap->mins[2])
			continue;
		if (ap->count == ap->maxcount) {
			Com_Printf("SV_AreaEntities: MAXCOUNT\n");
			return;
		}
		// The record's index is the entity number, which callers pass to SV_GentityNum.
		ap->list[ap->count++] = int(check - sv.serverEntities);
	}
	if (node->axis == -1)
		return;
	// Both children are visited when the box crosses the split. A box ending exactly on it can
	// skip child 0, since entities there begin strictly above the split.
	if (ap->maxs[node->axis] > node->splitDistance)
		SV_AreaEntities_r(node->children[0], ap);
	if (ap->mins[node->axis] < node->splitDistance)
		SV_AreaEntities_r(node->children[1], ap);
}

int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *entityList, int maxcount)
{
	AreaQuery ap = {mins, maxs, entityList, 0, maxcount < 0 ? 0 : maxcount};
	// No tree before the first map: nothing can be linked.
	if (!sv_numworldSectors)
		return 0;
	SV_AreaEntities_r(sv_worldSectors, &ap);
	return ap.count;
}

ClipHandle SV_ClipHandleForEntity(const SharedEntity *ent)
{
	if (ent->brushModel)
		return CM_InlineModel(ent->s.modelindex);
	return CM_TempBoxModel(ent->mins, ent->maxs, (ent->serverFlags & SVF_CAPSULE) ? 1 : 0);
}

// The sweep of a box against one entity's clip model where it stands: brush
// models turn with the entity, boxes never do.
static void SV_TraceAgainstEntity(TraceResult *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs,
	const vec3_t end, const SharedEntity *touch, int contentmask, int capsule)
{
	const vec3_t noRotation = {0, 0, 0};
	CM_TransformedBoxTrace(trace, start, end, mins, maxs, SV_ClipHandleForEntity(touch), contentmask,
	                       touch->currentOrigin, touch->brushModel ? touch->currentAngles : noRotation, capsule);
}

void SV_Trace(TraceResult *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
	int passEntityNum, int contentmask, int capsule)
{
	const vec3_t origin = {0, 0, 0};
	if (!mins)
		mins = origin;
	if (!maxs)
		maxs = origin;
	TraceResult trace;
	memset(&trace, 0, sizeof(trace));
	CM_BoxTrace(&trace, start, end, mins, maxs, 0, contentmask, capsule);
	// The world is the first candidate; entities below replace it only with a nearer hit.
	trace.entityNum = trace.fraction != 1.0f ? ENTITYNUM_WORLD : EntityNumberNone;
	if (trace.fraction == 0) {
		*results = trace;
		return;
	}

	// Bounds the whole sweep. Moving from x 0 to 100 with a box of -15 to 15 gives -16 to 116, one
	// unit of margin included.
	vec3_t boxMins, boxMaxs;
	for (int i = 0; i < 3; i++) {
		if (end[i] > start[i]) {
			boxMins[i] = start[i] + mins[i] - 1;
			boxMaxs[i] = end[i] + maxs[i] + 1;
		} else {
			boxMins[i] = end[i] + mins[i] - 1;
			boxMaxs[i] = start[i] + maxs[i] + 1;
		}
	}
	int list[MAX_GENTITIES];
	int count = SV_AreaEntities(boxMins, boxMaxs, list, MAX_GENTITIES);

	// A pass entity the module does not have (the bot library passes any
	// number) skips only itself: it owns nothing.
	int passOwner = -1;
	if (passEntityNum != EntityNumberNone && passEntityNum >= 0 && passEntityNum < sv.gameEntityCount) {
		passOwner = SV_GentityNum(passEntityNum)->ownerNumber;
		// Without this, an unowned pass entity would share its "no owner" value with all other
		// unowned entities, and the test below would skip them.
		if (passOwner == EntityNumberNone)
			passOwner = -1;
	}

	for (int i = 0; i < count && !trace.allsolid; i++) {
		const SharedEntity *touch = SV_GentityNum(list[i]);
		if (passEntityNum != EntityNumberNone) {
			// Skips the pass entity, whatever it owns, and whatever has the same owner, so a
			// missile hits neither its shooter nor the shooter's other missiles.
			if (list[i] == passEntityNum || touch->ownerNumber == passEntityNum || touch->ownerNumber == passOwner)
				continue;
		}
		if (!(touch->contents & contentmask))
			continue;
		TraceResult t;
		SV_TraceAgainstEntity(&t, start, mins, maxs, end, touch, contentmask, capsule);
		if (t.allsolid) {
			trace.allsolid = 1;
			t.entityNum = touch->s.number;
		} else if (t.startsolid) {
			trace.startsolid = 1;
			t.entityNum = touch->s.number;
		}
		if (t.fraction < trace.fraction) {
			// A nearer hit replaces the whole result, so a start inside an earlier entity has to
			// be carried over.
			bool startsolid = trace.startsolid;
			trace = t;
			trace.entityNum = touch->s.number;
			trace.startsolid |= startsolid;
		}
	}
	*results = trace;
}

void SV_ClipToEntity(TraceResult *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
	int entityNum, int contentmask, int capsule)
{
	const vec3_t origin = {0, 0, 0};
	memset(trace, 0, sizeof(*trace));
	const SharedEntity *touch = SV_GentityNum(entityNum);
	if (!(touch->contents & contentmask)) {
		// The cleared result has fraction 0, which would read as blocked at the start; 1 means the
		// whole way is free.
		trace->fraction = 1.0f;
		return;
	}
	SV_TraceAgainstEntity(trace, start, mins ? mins : origin, maxs ? maxs : origin, end, touch, contentmask, capsule);
	if (trace->fraction < 1.0f)
		trace->entityNum = touch->s.number;
}

int SV_PointContents(const vec3_t p, int passEntityNum)
{
	const vec3_t noRotation = {0, 0, 0};
	int contents = CM_PointContents(p, 0);
	int list[MAX_GENTITIES];
	// The point serves as a box of no size. Boxes only narrow the choice; the clip model decides
	// what the point is really in.
	int count = SV_AreaEntities(p, p, list, MAX_GENTITIES);
	for (int i = 0; i < count; i++) {
		// Only this number is skipped; unlike in SV_Trace, owners play no part.
		if (list[i] == passEntityNum)
			continue;
		const SharedEntity *hit = SV_GentityNum(list[i]);
		contents |= CM_TransformedPointContents(p, SV_ClipHandleForEntity(hit), hit->currentOrigin,
		                                        hit->brushModel ? hit->currentAngles : noRotation);
	}
	return contents;
}
