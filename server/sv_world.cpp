// Entities in the world: linking, box queries, traces and contents.
//
// The sector tree that speeds up the queries is not built yet: linking
// finds an entity's areas and clusters, and the queries test every linked
// entity of the module's array in number order. Results are the same; only
// the order of an area query's list will change with the tree.
#include "server/server_local.h"

#include <cstring>

void SV_ClearWorld()
{
	// Every ServerEntity was cleared with sv; nothing else is kept yet.
}

// The box clients predict against, packed into 24 bits.
static int32_t SV_PackedSolid(const SharedEntity *gEnt)
{
	if (gEnt->brushModel)
		return 0xFFFFFF;
	if (!(gEnt->contents & (CONTENTS_SOLID | CONTENTS_BODY)))
		return 0;
	auto bound = [](float v) {
		int i = int(v);
		return i < 1 ? 1 : i > 255 ? 255 : i;
	};
	int i = bound(gEnt->maxs[0]);
	int j = bound(-gEnt->mins[2]);
	int k = bound(gEnt->maxs[2] + 32);
	return (k << 16) | (j << 8) | i;
}

void SV_LinkEntity(SharedEntity *gEnt)
{
	ServerEntity *ent = SV_SvEntityForGentity(gEnt);
	if (gEnt->linked)
		SV_UnlinkEntity(gEnt);

	gEnt->s.solid = SV_PackedSolid(gEnt);

	const float *origin = gEnt->currentOrigin;
	const float *angles = gEnt->currentAngles;
	if (gEnt->brushModel && (angles[0] || angles[1] || angles[2])) {
		float max = RadiusFromBounds(gEnt->mins, gEnt->maxs);
		for (int i = 0; i < 3; i++) {
			gEnt->absMin[i] = origin[i] - max;
			gEnt->absMax[i] = origin[i] + max;
		}
	} else {
		VectorAdd(origin, gEnt->mins, gEnt->absMin);
		VectorAdd(origin, gEnt->maxs, gEnt->absMax);
	}
	for (int i = 0; i < 3; i++) {
		gEnt->absMin[i] -= 1;
		gEnt->absMax[i] += 1;
	}

	ent->numClusters = 0;
	ent->lastCluster = 0;
	ent->areaNum = -1;
	ent->areaNum2 = -1;

	int leafs[128];
	int lastLeaf;
	int count = CM_BoxLeafnums(gEnt->absMin, gEnt->absMax, leafs, 128, &lastLeaf);
	if (!count)
		return;

	for (int i = 0; i < count; i++) {
		int area = CM_LeafArea(leafs[i]);
		if (area == -1)
			continue;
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
			ent->lastCluster = CM_LeafCluster(lastLeaf);
			break;
		}
	}

	gEnt->linkCount++;
	gEnt->linked = 1;
}

void SV_UnlinkEntity(SharedEntity *gEnt)
{
	gEnt->linked = 0;
}

int SV_AreaEntities(const vec3_t mins, const vec3_t maxs, int *entityList, int maxcount)
{
	int count = 0;
	for (int i = 0; i < sv.gameEntityCount; i++) {
		const SharedEntity *gEnt = SV_GentityNum(i);
		if (!gEnt->linked)
			continue;
		if (gEnt->absMin[0] > maxs[0] || gEnt->absMin[1] > maxs[1] || gEnt->absMin[2] > maxs[2] ||
		    gEnt->absMax[0] < mins[0] || gEnt->absMax[1] < mins[1] || gEnt->absMax[2] < mins[2])
			continue;
		if (count >= maxcount) {
			Com_Printf("SV_AreaEntities: MAXCOUNT\n");
			break;
		}
		entityList[count++] = i;
	}
	return count;
}

ClipHandle SV_ClipHandleForEntity(const SharedEntity *ent)
{
	if (ent->brushModel)
		return CM_InlineModel(ent->s.modelindex);
	return CM_TempBoxModel(ent->mins, ent->maxs, (ent->serverFlags & SVF_CAPSULE) ? 1 : 0);
}

void SV_Trace(TraceResult *results, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
	int passEntityNum, int contentmask, int capsule)
{
	const vec3_t noRotation = {0, 0, 0};
	TraceResult trace;
	memset(&trace, 0, sizeof(trace));
	CM_BoxTrace(&trace, start, end, mins, maxs, 0, contentmask, capsule);
	trace.entityNum = trace.fraction != 1.0f ? ENTITYNUM_WORLD : EntityNumberNone;
	if (trace.fraction == 0) {
		*results = trace;
		return;
	}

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

	int passOwner = -1;
	if (passEntityNum != EntityNumberNone) {
		passOwner = SV_GentityNum(passEntityNum)->ownerNumber;
		if (passOwner == EntityNumberNone)
			passOwner = -1;
	}

	for (int i = 0; i < count && !trace.allsolid; i++) {
		const SharedEntity *touch = SV_GentityNum(list[i]);
		if (passEntityNum != EntityNumberNone) {
			if (list[i] == passEntityNum || touch->ownerNumber == passEntityNum || touch->ownerNumber == passOwner)
				continue;
		}
		if (!(touch->contents & contentmask))
			continue;
		ClipHandle ch = SV_ClipHandleForEntity(touch);
		TraceResult t;
		CM_TransformedBoxTrace(&t, start, end, mins, maxs, ch, contentmask, touch->currentOrigin,
		                       touch->brushModel ? touch->currentAngles : noRotation, capsule);
		if (t.allsolid) {
			trace.allsolid = 1;
			t.entityNum = touch->s.number;
		} else if (t.startsolid) {
			trace.startsolid = 1;
			t.entityNum = touch->s.number;
		}
		if (t.fraction < trace.fraction) {
			bool startsolid = trace.startsolid;
			trace = t;
			trace.entityNum = touch->s.number;
			trace.startsolid |= startsolid;
		}
	}
	*results = trace;
}

int SV_PointContents(const vec3_t p, int passEntityNum)
{
	int contents = CM_PointContents(p, 0);
	int list[MAX_GENTITIES];
	int count = SV_AreaEntities(p, p, list, MAX_GENTITIES);
	for (int i = 0; i < count; i++) {
		if (list[i] == passEntityNum)
			continue;
		const SharedEntity *hit = SV_GentityNum(list[i]);
		const vec3_t noRotation = {0, 0, 0};
		contents |= CM_TransformedPointContents(p, SV_ClipHandleForEntity(hit), hit->currentOrigin,
		                                        hit->brushModel ? hit->currentAngles : noRotation);
	}
	return contents;
}
