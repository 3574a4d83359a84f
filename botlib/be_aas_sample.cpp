// Area sampling: which area holds a point, which areas a segment or a box
// crosses, how far a player's box moves through the areas, the faces of an
// area, and the link heap that records which entities stand in which areas.
//
// The area data was checked when it was loaded (every node child, plane,
// face, edge and vertex number is in range and the tree has no cycle), so
// the walks index it directly. None of them allocates: each keeps a fixed
// stack of AAS_WALK_STACK entries on the call stack, and links come from the
// heap made at the map load.
#include "botlib/be_aas.h"

#include <cmath>
#include <cstring>

// Free links left in the heap. It changes together with the free list: set to the heap size by
// AAS_InitAASLinkHeap, lowered by each allocation, raised by each release.
int numaaslinks;
int aaslinkwalks;

namespace {

// Presence-type boxes: normal (standing) and crouching.
const vec3_t kNormalMins = {-15, -15, -24}, kNormalMaxs = {15, 15, 32};
const vec3_t kCrouchMins = {-15, -15, -24}, kCrouchMaxs = {15, 15, 8};

bool AAS_ValidArea(int areanum) { return areanum > 0 && areanum < aasworld.numareas; }

// Vertex A and B of edge-index entry `e`, in the face's order.
void AAS_EdgeVertexes(int e, const float **a, const float **b)
{
	// The sign of an entry gives the direction in which the face runs along a shared edge: 7
	// yields v[0] then v[1] of edge 7, while -7 yields v[1] then v[0] of that same edge.
	const AasEdge &edge = aasworld.edges[e < 0 ? -e : e];
	int first = e < 0 ? 1 : 0;
	*a = aasworld.vertexes[edge.v[first]];
	*b = aasworld.vertexes[edge.v[first ^ 1]];
}

// (point - A) . ((B - A) x normal) >= -epsilon for every edge of the face.
int AAS_InsideFaceEdges(const AasFace *face, const vec3_t normal, const vec3_t point, float epsilon)
{
	// A face without edges passes. The separating normal is not normalized, so epsilon scales with
	// the edge length: with a unit face normal, 0.01 on an edge 10 long permits 0.001 units
	// outside.
	for (int i = 0; i < face->numedges; i++) {
		const float *a, *b;
		AAS_EdgeVertexes(aasworld.edgeindex[face->firstedge + i], &a, &b);
		vec3_t edgevec, sepnormal, pointvec;
		VectorSubtract(b, a, edgevec);
		CrossProduct(edgevec, normal, sepnormal);
		VectorSubtract(point, a, pointvec);
		if (DotProduct(pointvec, sepnormal) < -epsilon)
			return 0;
	}
	return 1;
}

// A piece of the traced segment still to be walked from nodenum down. planenum is the plane
// crossed at the piece's start, 0 for the piece that begins at the trace start.
struct TraceStackEntry {
	vec3_t start, end;
	int planenum;
	int nodenum;
};

} // namespace

// [SECTION] POINTS AND AREAS ------------------------------------------------------

void AAS_PresenceTypeBoundingBox(int presencetype, vec3_t mins, vec3_t maxs)
{
	const float *lo = kCrouchMins, *hi = kCrouchMaxs;
	if (presencetype == PRESENCE_NORMAL) {
		lo = kNormalMins;
		hi = kNormalMaxs;
	} else if (presencetype != PRESENCE_CROUCH) {
		botimport.Print(BotPrintFatal, "AAS_PresenceTypeBoundingBox: unknown presence type\n");
	}
	if (mins)
		VectorCopy(lo, mins);
	if (maxs)
		VectorCopy(hi, maxs);
}

int AAS_PointAreaNum(const vec3_t point)
{
	if (!aasworld.loaded) {
		botimport.Print(BotPrintError, "AAS_PointAreaNum: aas not loaded\n");
		return 0;
	}
	// The tree root is node 1. A positive child is another node, a negative one is an area and 0
	// is solid, so a walk ending on -12 answers 12 and one ending on 0 answers 0.
	int nodenum = 1;
	while (nodenum > 0) {
		const AasNode &node = aasworld.nodes[nodenum];
		const AasPlane &plane = aasworld.planes[node.planenum];
		float dist = DotProduct(point, plane.normal) - plane.dist;
		nodenum = dist > 0 ? node.children[0] : node.children[1];
	}
	return nodenum < 0 ? -nodenum : 0;
}

int AAS_PointPresenceType(const vec3_t point)
{
	if (!aasworld.loaded)
		return 0;
	int areanum = AAS_PointAreaNum(point);
	if (!areanum)
		return PRESENCE_NONE;
	return aasworld.areasettings[areanum].presencetype;
}

int AAS_AreaPresenceType(int areanum)
{
	if (!aasworld.loaded)
		return 0;
	if (!AAS_ValidArea(areanum)) {
		botimport.Print(BotPrintError, "AAS_AreaPresenceType: invalid area number\n");
		return 0;
	}
	return aasworld.areasettings[areanum].presencetype;
}

// The result is negative for a portal area: -3 stands for portal 3, as
// AAS_PointReachabilityAreaIndex reads it.
int AAS_AreaCluster(int areanum)
{
	if (!AAS_ValidArea(areanum)) {
		botimport.Print(BotPrintError, "AAS_AreaCluster: invalid area number\n");
		return 0;
	}
	return aasworld.areasettings[areanum].cluster;
}

int AAS_AreaInfo(int areanum, AasAreaInfo *info)
{
	if (!info)
		return 0;
	if (!AAS_ValidArea(areanum)) {
		botimport.Print(BotPrintError, "AAS_AreaInfo: areanum %d out of range\n", areanum);
		return 0;
	}
	const AasAreaSettings &settings = aasworld.areasettings[areanum];
	const AasArea &area = aasworld.areas[areanum];
	info->cluster = settings.cluster;
	info->contents = settings.contents;
	info->flags = settings.areaflags;
	info->presencetype = settings.presencetype;
	VectorCopy(area.mins, info->mins);
	VectorCopy(area.maxs, info->maxs);
	VectorCopy(area.center, info->center);
	return int(sizeof(AasAreaInfo));
}

const AasPlane *AAS_PlaneFromNum(int planenum)
{
	if (!aasworld.loaded)
		return nullptr;
	return &aasworld.planes[planenum];
}

int AAS_PointReachabilityAreaIndex(const vec3_t origin)
{
	if (!aasworld.initialized)
		return 0;
	if (!origin) {
		int index = 0;
		for (int cluster = 0; cluster < aasworld.numclusters; cluster++)
			index += aasworld.clusters[cluster].numreachabilityareas;
		return index;
	}
	int areanum = AAS_PointAreaNum(origin);
	if (!areanum || !AAS_AreaReachability(areanum))
		return 0;
	int cluster = aasworld.areasettings[areanum].cluster;
	int areanumincluster = aasworld.areasettings[areanum].clusterareanum;
	// A negative cluster marks a portal area, which is counted by the number it has in the
	// portal's front cluster.
	if (cluster < 0) {
		const AasPortal &portal = aasworld.portals[-cluster];
		cluster = portal.frontcluster;
		areanumincluster = portal.clusterareanum[0];
	}
	// The counts of the lower clusters form the offset: with 0, 10 and 20 reachability areas in
	// clusters 0 to 2, number 3 in cluster 2 gives 0 + 10 + 3 = 13.
	int index = 0;
	for (int i = 0; i < cluster; i++)
		index += aasworld.clusters[i].numreachabilityareas;
	return index + areanumincluster;
}

// [SECTION] SEGMENT AND BOX TRACES ------------------------------------------------

int AAS_TraceAreas(const vec3_t start, const vec3_t end, int *areas, vec3_t *points, int maxareas)
{
	// a list of no entries gets nothing, not even its first entry cleared
	if (maxareas < 1 || !areas)
		return 0;
	areas[0] = 0;
	if (!aasworld.loaded)
		return 0;
	int numareas = 0;
	TraceStackEntry stack[AAS_WALK_STACK];
	int top = 0;
	VectorCopy(start, stack[0].start);
	VectorCopy(end, stack[0].end);
	stack[0].planenum = 0;
	stack[0].nodenum = 1;
	top++;
	while (top > 0) {
		// t still points at the popped slot, so changing nodenum and raising top puts the same
		// piece back without a copy.
		TraceStackEntry *t = &stack[--top];
		int nodenum = t->nodenum;
		if (nodenum < 0) {
			areas[numareas] = -nodenum;
			if (points)
				VectorCopy(t->start, points[numareas]);
			numareas++;
			if (numareas >= maxareas)
				return numareas;
			continue;
		}
		if (!nodenum)
			continue;
		const AasNode &node = aasworld.nodes[nodenum];
		const AasPlane &plane = aasworld.planes[node.planenum];
		float front = DotProduct(t->start, plane.normal) - plane.dist;
		float back = DotProduct(t->end, plane.normal) - plane.dist;
		if (front > 0 && back > 0) {
			t->nodenum = node.children[0];
			top++;
			continue;
		}
		if (front <= 0 && back <= 0) {
			t->nodenum = node.children[1];
			top++;
			continue;
		}
		// The ends lie on different sides, so the divisor is not zero. Distances 30 and -10 give
		// 30 / 40 = 0.75 of the way.
		float frac = front / (front - back);
		if (frac < 0)
			frac = 0;
		else if (frac > 1)
			frac = 1;
		vec3_t cur_mid;
		for (int i = 0; i < 3; i++)
			cur_mid[i] = t->start[i] + (t->end[i] - t->start[i]) * frac;
		int side = front < 0 ? 1 : 0;
		// the far part stays, the near part goes above it
		vec3_t cur_start;
		// The start is saved because the far part takes over this slot and moves its start to the
		// split point; its end is already right.
		VectorCopy(t->start, cur_start);
		int oldplane = t->planenum;
		VectorCopy(cur_mid, t->start);
		t->planenum = node.planenum;
		t->nodenum = node.children[!side];
		top++;
		// Tested after each push, so top is a valid index for the next write. On overflow the
		// areas found so far are returned.
		if (top >= AAS_WALK_STACK) {
			botimport.Print(BotPrintError, "AAS_TraceAreas: stack overflow\n");
			return numareas;
		}
		VectorCopy(cur_start, stack[top].start);
		VectorCopy(cur_mid, stack[top].end);
		stack[top].planenum = oldplane;
		stack[top].nodenum = node.children[side];
		// The near part is pushed last and so popped first, which keeps the areas in order from
		// start to end.
		top++;
		if (top >= AAS_WALK_STACK) {
			botimport.Print(BotPrintError, "AAS_TraceAreas: stack overflow\n");
			return numareas;
		}
	}
	return numareas;
}

AasTraceResult AAS_TraceClientBBox(const vec3_t start, const vec3_t end, int presencetype, int passent)
{
	// Zeroed, so an unloaded world and a stack overflow both answer fraction 0 rather than a free
	// move.
	AasTraceResult trace{};
	if (!aasworld.loaded)
		return trace;
	TraceStackEntry stack[AAS_WALK_STACK];
	int top = 0;
	VectorCopy(start, stack[0].start);
	VectorCopy(end, stack[0].end);
	stack[0].planenum = 0;
	stack[0].nodenum = 1;
	top++;
	while (top > 0) {
		TraceStackEntry *t = &stack[--top];
		int nodenum = t->nodenum;
		// The area is open to the box when it shares a presence bit with the type asked for;
		// otherwise it falls through and blocks like solid space.
		if (nodenum < 0 && (aasworld.areasettings[-nodenum].presencetype & presencetype)) {
			int areanum = -nodenum;
			if (passent >= 0 && AAS_AreaEntityCollision(areanum, t->start, t->end, presencetype, passent, &trace)) {
				if (!trace.startsolid) {
					vec3_t v1, v2;
					VectorSubtract(end, start, v1);
					VectorSubtract(trace.endpos, start, v2);
					// The hit gives an end point but no fraction, so it is measured here: stopping
					// 40 units along a move of 100 gives 0.4, and a move of no length gives 0.
					float length = VectorLength(v1);
					trace.fraction = length > 0 ? VectorLength(v2) / length : 0;
				}
				return trace;
			}
			// Remembers the last open area entered, which AAS_TraceEndFace searches for the face
			// that was hit.
			trace.lastarea = areanum;
			continue;
		}
		if (nodenum <= 0) {
			// solid space, or an area the box may not be in: the trace ends
			// where this piece of it starts
			vec3_t dir = {0, 0, 0};
			// A blocked piece that begins at the trace start means the box was stuck from the
			// outset. dir stays zero then, so the plane is not turned below.
			if (VectorCompare(t->start, start)) {
				trace.startsolid = 1;
				trace.fraction = 0;
				VectorCopy(start, trace.endpos);
			} else {
				trace.startsolid = 0;
				vec3_t v2;
				VectorSubtract(end, start, dir);
				VectorSubtract(t->start, start, v2);
				// VectorNormalize returns the length of dir and also makes it a unit vector. The
				// next line relies on that to set the end point 0.125 units back from the blocked
				// piece.
				trace.fraction = VectorLength(v2) / VectorNormalize(dir);
				VectorMA(t->start, -0.125f, dir, trace.endpos);
			}
			trace.area = -nodenum;
			trace.ent = 0;
			// the plane as seen from the start
			trace.planenum = t->planenum;
			// Planes are stored in pairs that face opposite ways, so flipping the lowest bit turns
			// plane 6 into 7. A normal pointing along the move is swapped for its partner.
			if (DotProduct(aasworld.planes[trace.planenum].normal, dir) > 0)
				trace.planenum ^= 1;
			return trace;
		}
		const AasNode &node = aasworld.nodes[nodenum];
		const AasPlane &plane = aasworld.planes[node.planenum];
		float front = DotProduct(t->start, plane.normal) - plane.dist;
		float back = DotProduct(t->end, plane.normal) - plane.dist;
		if (front >= 0 && back >= 0) {
			t->nodenum = node.children[0];
			top++;
			continue;
		}
		if (front < 0 && back < 0) {
			t->nodenum = node.children[1];
			top++;
			continue;
		}
		if (front == back)
			front -= 0.001f;
		// The cut is made 0.125 units short of the plane, on the start side: distances 10 and -10
		// give 9.875 / 20 = 0.49375. A start closer than that gives a negative result, replaced by
		// a tiny step forward.
		float frac = front < 0 ? (front + 0.125f) / (front - back) : (front - 0.125f) / (front - back);
		if (frac < 0)
			frac = 0.001f;
		else if (frac > 1)
			frac = 0.999f;
		vec3_t cur_mid;
		for (int i = 0; i < 3; i++)
			cur_mid[i] = t->start[i] + (t->end[i] - t->start[i]) * frac;
		int side = front < 0 ? 1 : 0;
		vec3_t cur_start;
		VectorCopy(t->start, cur_start);
		// The far part starts at this plane and records it; the near part keeps the old one. A
		// blocked piece reports the plane it holds.
		int oldplane = t->planenum;
		VectorCopy(cur_mid, t->start);
		t->planenum = node.planenum;
		t->nodenum = node.children[!side];
		top++;
		if (top >= AAS_WALK_STACK) {
			botimport.Print(BotPrintError, "AAS_TraceBoundingBox: stack overflow\n");
			return trace;
		}
		VectorCopy(cur_start, stack[top].start);
		VectorCopy(cur_mid, stack[top].end);
		stack[top].planenum = oldplane;
		stack[top].nodenum = node.children[side];
		top++;
		if (top >= AAS_WALK_STACK) {
			botimport.Print(BotPrintError, "AAS_TraceBoundingBox: stack overflow\n");
			return trace;
		}
	}
	trace.startsolid = 0;
	trace.fraction = 1.0f;
	VectorCopy(end, trace.endpos);
	trace.ent = 0;
	trace.area = 0;
	trace.planenum = 0;
	return trace;
}

int AAS_AreaEntityCollision(int areanum, const vec3_t start, const vec3_t end, int presencetype, int passent,
	AasTraceResult *trace)
{
	// Tests the move against the entities linked to one area. The fraction is not copied to trace;
	// AAS_TraceClientBBox works it out from endpos.
	vec3_t boxmins, boxmaxs;
	AAS_PresenceTypeBoundingBox(presencetype, boxmins, boxmaxs);
	BotTraceResult bsptrace{};
	bsptrace.fraction = 1;
	bool collision = false;
	if (!aasworld.arealinkedentities)
		return 0;
	for (AasLink *link = aasworld.arealinkedentities[areanum]; link; link = link->next_ent) {
		if (link->entnum == passent)
			continue;
		if (AAS_EntityCollision(link->entnum, start, boxmins, boxmaxs, end, AAS_ENTITY_CONTENTS, &bsptrace))
			collision = true;
	}
	if (!collision)
		return 0;
	trace->startsolid = bsptrace.startsolid;
	trace->ent = bsptrace.ent;
	VectorCopy(bsptrace.endpos, trace->endpos);
	trace->area = 0;
	trace->planenum = 0;
	return 1;
}

// [SECTION] LINK HEAP -------------------------------------------------------------

void AAS_InitAASLinkHeap()
{
	// The memory is requested once. A later call threads the same heap into a fresh free list,
	// which makes links still held elsewhere invalid.
	if (!aasworld.linkheap) {
		int size = LibVarInteger("max_aaslinks", "6144");
		// the free list needs two links; the hunk request must stay in range
		int held = size < 2 ? 2 : size > AAS_MAX_LINKS_BOUND ? AAS_MAX_LINKS_BOUND : size;
		if (held != size)
			botimport.Print(BotPrintWarning, "max_aaslinks %d out of range, using %d\n", size, held);
		aasworld.linkheapsize = held;
		aasworld.linkheap = static_cast<AasLink *>(GetHunkMemory(held * int(sizeof(AasLink))));
	}
	AasLink *heap = aasworld.linkheap;
	int size = aasworld.linkheapsize;
	for (int i = 0; i < size; i++) {
		heap[i].entnum = 0;
		heap[i].areanum = 0;
		heap[i].prev_ent = i > 0 ? &heap[i - 1] : nullptr;
		heap[i].next_ent = i + 1 < size ? &heap[i + 1] : nullptr;
		heap[i].next_area = heap[i].prev_area = nullptr;
	}
	aasworld.freelinks = heap;
	numaaslinks = size;
}

void AAS_FreeAASLinkHeap()
{
	FreeMemory(aasworld.linkheap);
	aasworld.linkheap = nullptr;
	aasworld.freelinks = nullptr;
	aasworld.linkheapsize = 0;
	numaaslinks = 0;
}

void AAS_InitAASLinkedEntities()
{
	if (!aasworld.loaded)
		return;
	// One list head for each area number, at least one so that the request is not empty. The
	// cleared memory makes each list start out null.
	int heads = aasworld.numareas > 0 ? aasworld.numareas : 1;
	aasworld.arealinkedentities = static_cast<AasLink **>(GetClearedHunkMemory(heads * int(sizeof(AasLink *))));
}

void AAS_FreeAASLinkedEntities()
{
	FreeMemory(aasworld.arealinkedentities);
	aasworld.arealinkedentities = nullptr;
}

AasLink *AAS_AllocAASLink()
{
	AasLink *link = aasworld.freelinks;
	if (!link) {
		if (botDeveloper)
			botimport.Print(BotPrintFatal, "empty aas link heap\n");
		return nullptr;
	}
	// The link leaves with next_ent still pointing into the free list, so the caller must set its
	// fields before using it.
	aasworld.freelinks = link->next_ent;
	if (aasworld.freelinks)
		aasworld.freelinks->prev_ent = nullptr;
	numaaslinks--;
	return link;
}

// Puts the link at the front of the free list. It does not take it out of its area's list;
// AAS_UnlinkFromAreas does that first.
void AAS_DeAllocAASLink(AasLink *link)
{
	if (aasworld.freelinks)
		aasworld.freelinks->prev_ent = link;
	link->prev_ent = nullptr;
	link->next_ent = aasworld.freelinks;
	link->prev_area = nullptr;
	link->next_area = nullptr;
	aasworld.freelinks = link;
	numaaslinks++;
}

void AAS_UnlinkFromAreas(AasLink *areas)
{
	AasLink *next;
	for (AasLink *link = areas; link; link = next) {
		// Read before the release, which clears next_area.
		next = link->next_area;
		// A link without a predecessor is the head of its area's list, so the head itself has to
		// move on.
		if (link->prev_ent)
			link->prev_ent->next_ent = link->next_ent;
		else
			aasworld.arealinkedentities[link->areanum] = link->next_ent;
		if (link->next_ent)
			link->next_ent->prev_ent = link->prev_ent;
		AAS_DeAllocAASLink(link);
	}
}

// Returns the chain of new links, joined by next_area, which AAS_UnlinkFromAreas needs later. Each
// link also sits in its area's list, joined by next_ent.
AasLink *AAS_AASLinkEntity(const vec3_t absmins, const vec3_t absmaxs, int entnum)
{
	if (!aasworld.loaded) {
		botimport.Print(BotPrintError, "AAS_LinkEntity: aas not loaded\n");
		return nullptr;
	}
	if (!aasworld.arealinkedentities)
		return nullptr;
	aaslinkwalks++;
	AasLink *areas = nullptr;
	int stack[AAS_WALK_STACK];
	int top = 0;
	stack[top++] = 1;
	while (top > 0) {
		int nodenum = stack[--top];
		if (nodenum < 0) {
			int areanum = -nodenum;
			bool linked = false;
			// An entity gets one link for each area. It should be unlinked before it is linked
			// again, as areas it already holds are left out of the returned chain.
			for (AasLink *link = aasworld.arealinkedentities[areanum]; link; link = link->next_ent) {
				if (link->entnum == entnum) {
					linked = true;
					break;
				}
			}
			if (linked)
				continue;
			AasLink *link = AAS_AllocAASLink();
			// A drained heap ends the walk early. The links made so far are complete in both lists
			// and can be unlinked as usual.
			if (!link)
				return areas;
			link->entnum = entnum;
			link->areanum = areanum;
			link->prev_area = nullptr;
			link->next_area = areas;
			if (areas)
				areas->prev_area = link;
			areas = link;
			link->prev_ent = nullptr;
			link->next_ent = aasworld.arealinkedentities[areanum];
			if (link->next_ent)
				link->next_ent->prev_ent = link;
			aasworld.arealinkedentities[areanum] = link;
			continue;
		}
		if (!nodenum)
			continue;
		const AasNode &node = aasworld.nodes[nodenum];
		const AasPlane &plane = aasworld.planes[node.planenum];
		vec3_t far, near;
		// far is the corner farthest along the normal and near the one farthest against it, so
		// these two decide for the whole box.
		for (int i = 0; i < 3; i++) {
			far[i] = plane.normal[i] >= 0 ? absmaxs[i] : absmins[i];
			near[i] = plane.normal[i] >= 0 ? absmins[i] : absmaxs[i];
		}
		// A box across the plane goes down both sides. With a plane at z 100 and a box from 90 to
		// 110, far gives 10 and near gives -10, so both children are pushed.
		for (int side = 0; side < 2; side++) {
			bool push = side == 0 ? DotProduct(far, plane.normal) - plane.dist >= 0
				: DotProduct(near, plane.normal) - plane.dist < 0;
			if (!push)
				continue;
			stack[top++] = node.children[side];
			if (top >= AAS_WALK_STACK) {
				botimport.Print(BotPrintError, "AAS_LinkEntity: stack overflow\n");
				return areas;
			}
		}
	}
	return areas;
}

AasLink *AAS_LinkEntityClientBBox(const vec3_t absmins, const vec3_t absmaxs, int entnum, int presencetype)
{
	vec3_t mins, maxs, newabsmins, newabsmaxs;
	AAS_PresenceTypeBoundingBox(presencetype, mins, maxs);
	// Growing the box by the presence box lets the player's origin stand for the whole player. The
	// bounds swap roles, so for a standing player z 0 to 56 becomes 0 - 32 = -32 to 56 + 24 = 80.
	VectorSubtract(absmins, maxs, newabsmins);
	VectorSubtract(absmaxs, mins, newabsmaxs);
	return AAS_AASLinkEntity(newabsmins, newabsmaxs, entnum);
}

int AAS_BBoxAreas(const vec3_t absmins, const vec3_t absmaxs, int *areas, int maxareas)
{
	// Links the box under the entity number -1 just to collect its areas, so free links are needed
	// and a drained heap shortens the answer.
	AasLink *linkedareas = AAS_AASLinkEntity(absmins, absmaxs, -1);
	int num = 0;
	for (AasLink *link = linkedareas; link && num < maxareas; link = link->next_area)
		areas[num++] = link->areanum;
	// The whole chain is released, including links past maxareas that were not copied.
	AAS_UnlinkFromAreas(linkedareas);
	return num;
}

// [SECTION] FACES -----------------------------------------------------------------

int AAS_PointInsideFace(int facenum, const vec3_t point, float epsilon)
{
	if (!aasworld.loaded)
		return 0;
	const AasFace *face = &aasworld.faces[facenum];
	return AAS_InsideFaceEdges(face, aasworld.planes[face->planenum].normal, point, epsilon);
}

// Unlike in AAS_PointInsideFace the caller hands in the normal, whose direction must suit the edge
// order or the test is reversed.
int AAS_InsideFace(const AasFace *face, const vec3_t pnormal, const vec3_t point, float epsilon)
{
	if (!aasworld.loaded)
		return 0;
	return AAS_InsideFaceEdges(face, pnormal, point, epsilon);
}

void AAS_FacePlane(int facenum, vec3_t normal, float *dist)
{
	const AasPlane &plane = aasworld.planes[aasworld.faces[facenum].planenum];
	VectorCopy(plane.normal, normal);
	*dist = plane.dist;
}

// Answers 1 for in front, 2 for behind and 3 for across. corners[0] reaches farthest along the
// normal, corners[1] farthest against it. A box from z 100 to 120 on a plane at z 100 gives 1, as
// 0 is not below 0.
int AAS_BoxOnPlaneSide2(const vec3_t absmins, const vec3_t absmaxs, const AasPlane *p)
{
	vec3_t corners[2];
	for (int i = 0; i < 3; i++) {
		if (p->normal[i] < 0) {
			corners[0][i] = absmins[i];
			corners[1][i] = absmaxs[i];
		} else {
			corners[1][i] = absmins[i];
			corners[0][i] = absmaxs[i];
		}
	}
	int sides = 0;
	if (DotProduct(p->normal, corners[0]) - p->dist >= 0)
		sides = 1;
	if (DotProduct(p->normal, corners[1]) - p->dist < 0)
		sides |= 2;
	return sides;
}

// With normal (0, 0, 1) and the standing box, side 0 picks the bottom, -24, and returns 24; side 1
// picks the top, 32, and returns -32.
float AAS_BoxOriginDistanceFromPlane(const vec3_t normal, const vec3_t mins, const vec3_t maxs, int side)
{
	const float *lo = side ? maxs : mins, *hi = side ? mins : maxs;
	vec3_t v;
	for (int i = 0; i < 3; i++) {
		if (normal[i] > 0.001f)
			v[i] = lo[i];
		else if (normal[i] < -0.001f)
			v[i] = hi[i];
		else
			v[i] = 0;
	}
	return -DotProduct(normal, v);
}

const AasFace *AAS_AreaGroundFace(int areanum, const vec3_t point)
{
	if (!aasworld.loaded || !AAS_ValidArea(areanum))
		return nullptr;
	const AasArea &area = aasworld.areas[areanum];
	for (int i = 0; i < area.numfaces; i++) {
		int facenum = aasworld.faceindex[area.firstface + i];
		const AasFace *face = &aasworld.faces[facenum < 0 ? -facenum : facenum];
		if (!(face->faceflags & FACE_GROUND))
			continue;
		// A vertical normal makes the separating planes vertical, so the height of the point plays
		// no part. Its sign follows the face's plane to match the edge order.
		vec3_t up = {0, 0, 1};
		if (aasworld.planes[face->planenum].normal[2] < 0)
			up[2] = -1;
		if (AAS_InsideFaceEdges(face, up, point, 0.01f))
			return face;
	}
	return nullptr;
}

const AasFace *AAS_TraceEndFace(const AasTraceResult *trace)
{
	if (!aasworld.loaded || trace->startsolid || !AAS_ValidArea(trace->lastarea))
		return nullptr;
	const AasArea &area = aasworld.areas[trace->lastarea];
	for (int i = 0; i < area.numfaces; i++) {
		int facenum = aasworld.faceindex[area.firstface + i];
		const AasFace *face = &aasworld.faces[facenum < 0 ? -facenum : facenum];
		// Clearing the lowest bit treats the two planes of a pair as equal, so 6 and 7 match
		// whichever way the trace turned its plane.
		if ((face->planenum & ~1) != (trace->planenum & ~1))
			continue;
		if (AAS_InsideFace(face, aasworld.planes[face->planenum].normal, trace->endpos, 0.01f))
			return face;
	}
	return nullptr;
}
