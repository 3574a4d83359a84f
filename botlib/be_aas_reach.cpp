// Reachabilities between areas: the heap and per-area lists of a
// computation spread over frames, its driver, the store that turns the
// lists into the area file's reachability lump, the area tests and
// geometry and fall helpers the passes share, the walking, stepping,
// swimming, ledge, ladder, teleporter and elevator passes, and the queries
// for a good area near a point or above a jump pad.
//
// The area data was range-checked at load, but a file may still hold
// faces of fewer than three edges and areas without faces: those give a
// zero centre, area and volume and are passed over. The map's entity keys
// (targets, speeds, heights) are outside input: whatever they hold, no
// travel time leaves 0..65535 and no launch is computed from a negative
// fall.
//
// Sections (search for "[SECTION]"): HEAP, TESTS, GEOMETRY, QUERIES,
// WALKING (swim, equal floor, step/barrier/water jump/ledge), LADDERS,
// TELEPORTERS AND ELEVATORS, LATER PASSES, DRIVER.
#include "botlib/be_aas.h"

#include <cmath>
#include <cstring>

// [SECTION] HEAP ------------------------------------------------------------------

struct LinkedReachability {
	// Area this travel leads to. The start area is not stored: it is the index of the list in
	// areareachability that holds the record. In the temporary lists of AAS_FindFaceReachabilities
	// the field holds the ground area, whichever way the travel runs.
	int areanum;
	// What it holds depends on traveltype: a face number for swimming, a signed face entry for
	// ladders and the grapple, the model number for elevators, model number and spawnflags for
	// bobbing platforms, the upward launch speed for jump pads, and 0 where no face matters.
	int facenum;
	// An edge number for the walking, stepping and ladder travels, but the travel height for
	// elevators, the horizontal speed for jump pads and two packed positions for bobbing
	// platforms. Look at traveltype before using it as an index.
	int edgenum;
	vec3_t start, end;
	int traveltype;
	unsigned short traveltime;
	// Chains the record either into the free list or into one list of results, so a record must
	// not be linked into two places.
	LinkedReachability *next;
};

namespace {

// Start of the block that holds the records. It is kept apart from nextreachability because that
// pointer moves as records are taken, while freeing needs the address that was allocated.
LinkedReachability *reachabilityheap;
// Head of the free records; null once the last one has been taken, or when no heap exists.
LinkedReachability *nextreachability;
// One list head per start area, indexed by area number. Null while no computation runs, which
// AAS_ReachabilityExists relies on.
LinkedReachability **areareachability;
// Read from a library variable when the computation starts, so changing the variable halfway has
// no effect on the areas still to come.
int calcgrapplereach;

// The driver's values kept between its calls.
int lastpercentage;

} // namespace

// Records currently taken from the heap, temporary ones included. AAS_StoreReachability sizes the
// lump by it, so whoever gives a record back must also lower it.
int numlreachabilities;
// Counts, per pass, the area pairs thrown out by the cheap tests at the top. AAS_InitReachability
// zeroes it for a new computation.
AasReachabilityRejects aasreachrejects;

// Builds the free list by chaining the records of one cleared block in order, so taking or
// returning a record later is a pointer move and needs no memory call. Any older heap is dropped
// first, and with it the records that area lists may still point at.
void AAS_SetupReachabilityHeap()
{
	FreeMemory(reachabilityheap);
	reachabilityheap = static_cast<LinkedReachability *>(
		GetClearedMemory(AAS_MAX_REACHABILITYSIZE * int(sizeof(LinkedReachability))));
	// Stops one short of the end because the last record has no successor; its null link is what
	// tells the allocator that the heap is used up.
	for (int i = 0; i < AAS_MAX_REACHABILITYSIZE - 1; i++)
		reachabilityheap[i].next = &reachabilityheap[i + 1];
	reachabilityheap[AAS_MAX_REACHABILITYSIZE - 1].next = nullptr;
	nextreachability = reachabilityheap;
	numlreachabilities = 0;
}

// Frees the records in one go. Lists that still point into the block are dead after this, so
// results must have been copied out by AAS_StoreReachability before.
void AAS_ShutDownReachabilityHeap()
{
	FreeMemory(reachabilityheap);
	reachabilityheap = nullptr;
	nextreachability = nullptr;
	numlreachabilities = 0;
}

// The computation's memory, also when a map load or a shut-down cuts it off.
void AAS_FreeReachabilityComputation()
{
	// The pointer doubles as the sign that a heap exists, so this function may be called again
	// after a finished or aborted computation.
	if (reachabilityheap)
		AAS_ShutDownReachabilityHeap();
	FreeMemory(areareachability);
	// Cleared so that AAS_ReachabilityExists answers 0 afterwards instead of walking lists whose
	// records are gone.
	areareachability = nullptr;
}

// Takes the head of the free list, or returns null when none is left. The record's next still
// points at the following free record, so the caller must overwrite it before anyone walks the
// list.
LinkedReachability *AAS_AllocReachability()
{
	if (!nextreachability)
		return nullptr;
	// Reported while the last free record is being handed out; the request after that gets null
	// from the test above.
	if (!nextreachability->next)
		AAS_Error("AAS_MAX_REACHABILITYSIZE\n");
	LinkedReachability *r = nextreachability;
	nextreachability = nextreachability->next;
	numlreachabilities++;
	return r;
}

namespace {

// Travel times are float sums stored in 16 bits: held to what fits.
unsigned short AAS_TravelTime(float t)
{
	if (!(t >= 0))
		return 0;  // below 0, or not a number
	if (t > 65535)
		return 65535;
	// Drops the fraction, so 12.9 becomes 12. Both limits are checked first because converting a
	// float that does not fit the target type is undefined.
	return static_cast<unsigned short>(t);
}

// A new reachability at the head of area1's list; false when the heap is
// empty or a value is not finite (nothing is made then).
bool AAS_AddReachability(int area1, int area2, int facenum, int edgenum, const vec3_t start, const vec3_t end,
	int traveltype, float traveltime)
{
	// Tested before a record is taken, so a refused call leaves the heap and the counter as they
	// were.
	for (int i = 0; i < 3; i++)
		if (!std::isfinite(start[i]) || !std::isfinite(end[i]))
			return false;
	LinkedReachability *r = AAS_AllocReachability();
	if (!r)
		return false;
	r->areanum = area2;
	r->facenum = facenum;
	r->edgenum = edgenum;
	VectorCopy(start, r->start);
	VectorCopy(end, r->end);
	r->traveltype = traveltype;
	r->traveltime = AAS_TravelTime(traveltime);
	// Linking at the head makes the newest travel of an area the first in its list, and so also
	// the first in the stored lump.
	r->next = areareachability[area1];
	areareachability[area1] = r;
	return true;
}

} // namespace

// Walks area1's list from its head. The passes use it to avoid a second travel between the same
// two areas, whatever the type of the first one. It looks in one direction: a travel from area2
// back to area1 is not seen.
int AAS_ReachabilityExists(int area1num, int area2num)
{
	if (!areareachability)
		return 0;
	for (LinkedReachability *r = areareachability[area1num]; r; r = r->next)
		if (r->areanum == area2num)
			return 1;
	return 0;
}

// Copies the linked lists into one array in which the travels of an area lie side by side, and
// gives each area its first index and count. It reads areareachability and numlreachabilities, so
// it must run before AAS_FreeReachabilityComputation.
void AAS_StoreReachability()
{
	FreeMemory(aasworld.reachability);
	aasworld.reachability = static_cast<AasReachability *>(
		GetClearedMemory((numlreachabilities + 10) * int(sizeof(AasReachability))));
	// Entry 0 stays cleared and belongs to no area, so index 0 can stand for no reachability. If
	// areas 0 and 1 have 0 and 3 travels, area 0 gets first 1 and count 0, area 1 gets first 1 and
	// count 3, and area 2 starts at 4.
	aasworld.reachabilitysize = 1;
	for (int i = 0; i < aasworld.numareas; i++) {
		AasAreaSettings &settings = aasworld.areasettings[i];
		settings.firstreachablearea = aasworld.reachabilitysize;
		settings.numreachableareas = 0;
		for (LinkedReachability *lr = areareachability[i]; lr; lr = lr->next) {
			AasReachability &r = aasworld.reachability[settings.firstreachablearea + settings.numreachableareas];
			r.areanum = lr->areanum;
			r.facenum = lr->facenum;
			r.edgenum = lr->edgenum;
			VectorCopy(lr->start, r.start);
			VectorCopy(lr->end, r.end);
			r.traveltype = lr->traveltype;
			r.traveltime = lr->traveltime;
			settings.numreachableareas++;
		}
		aasworld.reachabilitysize += settings.numreachableareas;
	}
}

// [SECTION] TESTS -----------------------------------------------------------------

int AAS_AreaReachability(int areanum)
{
	// This query checks its argument; the one-line tests below index the settings directly and
	// leave the range to their callers.
	if (areanum < 0 || areanum >= aasworld.numareas) {
		AAS_Error("AAS_AreaReachability: areanum %d out of range\n", areanum);
		return 0;
	}
	return aasworld.areasettings[areanum].numreachableareas;
}

// An area counts as crouch-only when the normal presence type is missing from it, so the result is
// the reverse of the flag test.
int AAS_AreaCrouch(int areanum) { return (aasworld.areasettings[areanum].presencetype & PRESENCE_NORMAL) ? 0 : 1; }
int AAS_AreaSwim(int areanum) { return (aasworld.areasettings[areanum].areaflags & AREA_LIQUID) ? 1 : 0; }
int AAS_AreaLiquid(int areanum) { return AAS_AreaSwim(areanum); }
// From here on the tests return the masked bits, not 0 or 1. Use them as true or false and do not
// compare them with 1 or with each other.
int AAS_AreaGrounded(int areanum) { return aasworld.areasettings[areanum].areaflags & AREA_GROUNDED; }
int AAS_AreaLadder(int areanum) { return aasworld.areasettings[areanum].areaflags & AREA_LADDER; }
int AAS_AreaLava(int areanum) { return aasworld.areasettings[areanum].contents & AREACONTENTS_LAVA; }
int AAS_AreaSlime(int areanum) { return aasworld.areasettings[areanum].contents & AREACONTENTS_SLIME; }
int AAS_AreaClusterPortal(int areanum) { return aasworld.areasettings[areanum].contents & AREACONTENTS_CLUSTERPORTAL; }
int AAS_AreaTeleporter(int areanum) { return aasworld.areasettings[areanum].contents & AREACONTENTS_TELEPORTER; }
int AAS_AreaJumpPad(int areanum) { return aasworld.areasettings[areanum].contents & AREACONTENTS_JUMPPAD; }
int AAS_AreaDoNotEnter(int areanum) { return aasworld.areasettings[areanum].contents & AREACONTENTS_DONOTENTER; }

// Turns the entity's team key into a flag that callers combine with the travel type, so the type
// must be masked before it is compared. A missing key or a value other than 1 or 2 restricts
// nobody.
int AAS_TravelFlagsForTeam(int ent)
{
	int notteam;
	if (!AAS_IntForBSPEpairKey(ent, "bot_notteam", &notteam))
		return 0;
	if (notteam == 1)
		return TRAVELFLAG_NOTTEAM1;
	if (notteam == 2)
		return TRAVELFLAG_NOTTEAM2;
	return 0;
}

// [SECTION] GEOMETRY --------------------------------------------------------------

namespace {

// Entries of the face index are signed: the sign tells on which side of the face the area lies. It
// is stripped here, so code that needs the side must keep the entry itself.
const AasFace &FaceOf(int faceindexentry) { return aasworld.faces[faceindexentry < 0 ? -faceindexentry : faceindexentry]; }
int AbsNum(int n) { return n < 0 ? -n : n; }
// Ignores the sign of the edge entry and returns the ends in stored order. To follow the winding
// of a face, callers pass `edgenum < 0` as the first end: a negative entry runs from v[1] to v[0].
const float *Vertex(int edgenum, int which) { return aasworld.vertexes[aasworld.edges[AbsNum(edgenum)].v[which]]; }

// The two areas are within 10 units of each other on the first `axes` axes.
bool AAS_AreasNear(int area1, int area2, int axes)
{
	const AasArea &a1 = aasworld.areas[area1], &a2 = aasworld.areas[area2];
	for (int i = 0; i < axes; i++) {
		// A gap of exactly 10 still passes: with area2 ending at 100 on an axis, area1 may begin
		// at 110 but not at 111.
		if (a1.mins[i] > a2.maxs[i] + 10 || a1.maxs[i] < a2.mins[i] - 10)
			return false;
	}
	return true;
}

} // namespace

// Averages the corners by way of the edges. In a closed polygon each corner ends two edges and is
// added twice, hence the factor of one half: a square adds 8 points and scales by 0.5 / 4 = 0.125.
// A face without edges gives the zero vector.
void AAS_FaceCenter(int facenum, vec3_t center)
{
	const AasFace &face = aasworld.faces[facenum];
	VectorClear(center);
	if (face.numedges < 1)
		return;
	for (int i = 0; i < face.numedges; i++) {
		int e = aasworld.edgeindex[face.firstedge + i];
		VectorAdd(center, Vertex(e, 0), center);
		VectorAdd(center, Vertex(e, 1), center);
	}
	VectorScale(center, 0.5f / float(face.numedges), center);
}

// Splits the polygon into triangles that fan out from its first corner and adds up their areas,
// half the length of each cross product. This needs a convex face. A four-sided face gives two
// triangles, from edges 1 and 2.
float AAS_FaceArea(int facenum)
{
	const AasFace &face = aasworld.faces[facenum];
	if (face.numedges < 3)
		return 0;
	int first = aasworld.edgeindex[face.firstedge];
	const float *v = Vertex(first, first < 0 ? 1 : 0);
	float total = 0;
	// The first and last edges are left out because they touch the fan's corner and would only add
	// triangles of zero area.
	for (int i = 1; i < face.numedges - 1; i++) {
		int e = aasworld.edgeindex[face.firstedge + i];
		int side = e < 0 ? 1 : 0;
		vec3_t d1, d2, cross;
		VectorSubtract(Vertex(e, side), v, d1);
		VectorSubtract(Vertex(e, !side), v, d2);
		CrossProduct(d1, d2, cross);
		total += 0.5f * VectorLength(cross);
	}
	return total;
}

// Adds up the ground faces only, so an area without ground gives 0 however large its other faces
// are.
float AAS_AreaGroundFaceArea(int areanum)
{
	const AasArea &area = aasworld.areas[areanum];
	float total = 0;
	for (int i = 0; i < area.numfaces; i++) {
		int facenum = AbsNum(aasworld.faceindex[area.firstface + i]);
		if (aasworld.faces[facenum].faceflags & FACE_GROUND)
			total += AAS_FaceArea(facenum);
	}
	return total;
}

// Adds up pyramids that share one corner of the area as their tip and have the faces as bases;
// each holds a third of height times base. Faces that contain the corner add nothing. This needs a
// convex area.
float AAS_AreaVolume(int areanum)
{
	const AasArea &area = aasworld.areas[areanum];
	if (area.numfaces < 1)
		return 0;
	const AasFace &first = FaceOf(aasworld.faceindex[area.firstface]);
	if (first.numedges < 1)
		return 0;
	vec3_t corner;
	VectorCopy(Vertex(aasworld.edgeindex[first.firstedge], 0), corner);
	float volume = 0;
	for (int i = 0; i < area.numfaces; i++) {
		int facenum = AbsNum(aasworld.faceindex[area.firstface + i]);
		const AasFace &face = aasworld.faces[facenum];
		// Plane numbers come in opposite pairs, so flipping the lowest bit reverses the normal.
		// The choice here makes it point out of the area on either side of the face, which keeps
		// the heights positive.
		int side = face.backarea != areanum;
		const AasPlane &plane = aasworld.planes[face.planenum ^ side];
		volume += (plane.dist - DotProduct(corner, plane.normal)) * AAS_FaceArea(facenum);
	}
	return volume / 3;
}

// The dot product is negative when v lies between the two points on their line, and 0 at an end,
// which counts as between. On one axis with ends 0 and 10, point 4 gives 4 * -6 = -24 (yes) and
// point 12 gives 12 * 2 = 24 (no). Off the line it accepts the sphere around the segment.
int VectorBetweenVectors(const vec3_t v, const vec3_t v1, const vec3_t v2)
{
	vec3_t dir1, dir2;
	VectorSubtract(v, v1, dir1);
	VectorSubtract(v, v2, dir2);
	return DotProduct(dir1, dir2) <= 0;
}

void VectorMiddle(const vec3_t v1, const vec3_t v2, vec3_t middle)
{
	VectorAdd(v1, v2, middle);
	VectorScale(middle, 0.5f, middle);
}

float VectorDistance(const vec3_t v1, const vec3_t v2)
{
	vec3_t dir;
	VectorSubtract(v2, v1, dir);
	return VectorLength(dir);
}

// Computes the speed gained over the height and returns its square times 0.0001, the scale of the
// phys_falldelta settings. With gravity 800, a fall of 200 gives a squared speed of 320000 and a
// result of 32. The sign of the distance is ignored, so callers must know that it is a fall.
float AAS_FallDelta(float distance)
{
	float t = std::sqrt(std::fabs(distance) * 2 / aassettings.phys_gravity);
	float delta = t * aassettings.phys_gravity;
	return delta * delta * 0.0001f;
}

// Height at which gravity has used up the launch speed. With speed 270 and gravity 800 that takes
// 0.3375 seconds and reaches about 45.6 units.
float AAS_MaxJumpHeight(float phys_jumpvel)
{
	float t = phys_jumpvel / aassettings.phys_gravity;
	return 0.5f * aassettings.phys_gravity * t * t;
}

// Time to fall rs_maxjumpfallheight plus time to rise to the top of the jump, multiplied by the
// maximum speed. It is an upper bound for the flight, with no regard to what is in the way.
float AAS_MaxJumpDistance(float phys_jumpvel)
{
	float phys_gravity = aassettings.phys_gravity;
	float t = std::sqrt(aassettings.rs_maxjumpfallheight / (0.5f * phys_gravity));
	return aassettings.phys_maxvelocity * (t + phys_jumpvel / phys_gravity);
}

// Fall height at which the speed reaches 547.72253, cut to a whole number. With gravity 800 this
// is 187.
int AAS_FallDamageDistance()
{
	float t = 547.72253f / aassettings.phys_gravity;
	return int(0.5f * aassettings.phys_gravity * t * t);
}

// The rise time of a jump in tenths of a second, with the fraction dropped: speed 270 and gravity
// 800 give 3.375, stored as 3.
unsigned short AAS_BarrierJumpTravelTime()
{
	return AAS_TravelTime(aassettings.phys_jumpvel / (aassettings.phys_gravity * 0.1f));
}

// Looks past `end` in the horizontal direction of travel: 48 units on for a wall, 64 units on for
// an area with neither ground nor liquid. Returns 1 for either.
int AAS_NearbySolidOrGap(const vec3_t start, const vec3_t end)
{
	vec3_t dir, testpoint;
	VectorSubtract(end, start, dir);
	dir[2] = 0;
	VectorNormalize(dir);
	VectorMA(end, 48, dir, testpoint);
	if (!AAS_PointAreaNum(testpoint)) {
		// A second try 16 units higher, so that a low rise in the floor is not taken for a wall.
		testpoint[2] += 16;
		if (!AAS_PointAreaNum(testpoint))
			return 1;
	}
	VectorMA(end, 64, dir, testpoint);
	// Area 0 does not count as a gap here; only a real area that gives no footing does.
	int areanum = AAS_PointAreaNum(testpoint);
	if (areanum && !AAS_AreaSwim(areanum) && !AAS_AreaGrounded(areanum))
		return 1;
	return 0;
}

// [SECTION] QUERIES ---------------------------------------------------------------

int AAS_BestReachableLinkArea(const AasLink *areas)
{
	// Prefers the first linked area that can be stood or swum in. The second sweep accepts any
	// valid area, so 0 comes back only when the list holds none.
	for (const AasLink *link = areas; link; link = link->next_area) {
		if (aasworld.areasettings[link->areanum].areaflags & (AREA_GROUNDED | AREA_LIQUID))
			return link->areanum;
	}
	for (const AasLink *link = areas; link; link = link->next_area) {
		if (link->areanum)
			return link->areanum;
	}
	return 0;
}

// Finds an area for an item or goal and the point to head for. It tries points near the origin
// first, then drops the found point to the floor, and falls back on the areas touched by the box.
// goalorigin is set on each path except when no area data is loaded.
int AAS_BestReachableArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs, vec3_t goalorigin)
{
	if (!aasworld.loaded) {
		botimport.Print(BotPrintError, "AAS_BestReachableArea: aas not loaded\n");
		return 0;
	}
	vec3_t start;
	int areanum = 0;
	// Searches heights 0 to 16 in steps of 4 and, at each height, offsets of up to 16 units
	// sideways. The loops end at the first point inside an area, and `start` keeps that point.
	for (int i = 0; i < 5 && !areanum; i++) {
		for (int j = 0; j < 5 && !areanum; j++) {
			for (int k = -1; k <= 1 && !areanum; k++) {
				for (int l = -1; l <= 1 && !areanum; l++) {
					VectorCopy(origin, start);
					start[0] += float(j * 4 * k);
					start[1] += float(j * 4 * l);
					start[2] += float(i * 4);
					areanum = AAS_PointAreaNum(start);
				}
			}
		}
	}
	if (areanum) {
		vec3_t end;
		VectorCopy(start, end);
		start[2] += 0.25f;
		end[2] -= 50;
		AasTraceResult trace = AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, -1);
		// The player box does not fit here, so there is no floor to drop to; the area is still
		// good and the slightly raised point serves as goal.
		if (trace.startsolid) {
			VectorCopy(start, goalorigin);
			return areanum;
		}
		VectorCopy(trace.endpos, goalorigin);
		// The landing point may lie in another area than the point found above, so the area is
		// looked up again. If it lies in none, the box search below takes over.
		areanum = AAS_PointAreaNum(goalorigin);
		if (areanum)
			return areanum;
	}
	VectorCopy(origin, goalorigin);
	vec3_t absmins, absmaxs;
	VectorAdd(origin, mins, absmins);
	VectorAdd(origin, maxs, absmaxs);
	AasLink *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCE_CROUCH);
	// The links are read before they are released; the result is a plain number and outlives them.
	areanum = AAS_BestReachableLinkArea(areas);
	AAS_UnlinkFromAreas(areas);
	return areanum;
}

namespace {

// The inline model number of a "model" key: the number after its first
// character ("*3"), 0 when the key is missing or empty.
int AAS_ModelNumForKey(int ent)
{
	char model[MAX_QPATH * 2];
	if (!AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model)) || !model[0])
		return 0;
	return AAS_IntOfText(model + 1);
}

// The first map entity whose key `key` has the value `value`; 0 when none.
int AAS_FindEntityWithKey(const char *key, const char *value, const char *classname = nullptr)
{
	// Entity 0 is passed to begin the walk and comes back at its end, which is why 0 can also mean
	// that nothing was found.
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		char buf[MAX_QPATH * 2];
		// Without a class name any entity may match. With one, entities of another class or
		// without a class are passed over, even if their key fits.
		if (classname &&
			(!AAS_ValueForBSPEpairKey(ent, "classname", buf, sizeof(buf)) || strcmp(buf, classname) != 0))
			continue;
		if (AAS_ValueForBSPEpairKey(ent, key, buf, sizeof(buf)) && !strcmp(buf, value))
			return ent;
	}
	return 0;
}

bool AAS_EntityIsClass(int ent, const char *classname)
{
	char buf[MAX_QPATH * 2];
	return AAS_ValueForBSPEpairKey(ent, "classname", buf, sizeof(buf)) && !strcmp(buf, classname);
}

} // namespace

// Works out where a player stands on a push trigger and the velocity it gives. The start point is
// found by lowering a player box onto the middle of the trigger, the velocity from the height of
// the target entity. Returns 0 when there is no target or no upward launch; the output must not be
// used then, though the start and box are already written.
int AAS_GetJumpPadInfo(int ent, vec3_t areastart, vec3_t absmins, vec3_t absmaxs, vec3_t velocity)
{
	const vec3_t angles = {0, 0, 0};
	int modelnum = AAS_ModelNumForKey(ent);
	vec3_t origin, mins, maxs;
	AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, origin);
	VectorAdd(origin, mins, absmins);
	VectorAdd(origin, maxs, absmaxs);
	vec3_t teststart, center;
	VectorAdd(absmins, absmaxs, center);
	VectorScale(center, 0.5f, center);
	// The box is lowered from 64 units above, so it comes to rest on what lies there. If it cannot
	// start, the centre itself is used.
	VectorCopy(center, teststart);
	teststart[2] += 64;
	AasTraceResult trace = AAS_TraceClientBBox(teststart, center, PRESENCE_CROUCH, -1);
	if (trace.startsolid) {
		botimport.Print(BotPrintMessage, "trigger_push start solid\n");
		VectorCopy(center, areastart);
	} else {
		VectorCopy(trace.endpos, areastart);
	}
	areastart[2] += 0.125f;
	char target[MAX_QPATH * 2];
	AAS_ValueForBSPEpairKey(ent, "target", target, sizeof(target));
	int targetent = AAS_FindEntityWithKey("targetname", target);
	if (!targetent) {
		botimport.Print(BotPrintMessage, "trigger_push without target entity %s\n", target);
		return 0;
	}
	vec3_t dest;
	AAS_VectorForBSPEpairKey(targetent, "origin", dest);
	float height = dest[2] - center[2];
	// a target below the trigger has no fall time: skipped like a level one
	float time = height > 0 ? std::sqrt(height / (0.5f * aassettings.phys_gravity)) : 0;
	if (!(time > 0) || !std::isfinite(time)) {
		botimport.Print(BotPrintMessage, "trigger_push without time\n");
		return 0;
	}
	// The horizontal speed is the distance divided by the rise time, raised by a tenth; the upward
	// speed is what gravity takes away in that time. With gravity 800, a target 100 up and 200
	// away gives a time of 0.5, an upward speed of 400 and a horizontal speed of 440.
	VectorSubtract(dest, center, velocity);
	float dist = VectorNormalize(velocity);
	float speed = dist / time;
	velocity[0] *= speed * 1.1f;
	velocity[1] *= speed * 1.1f;
	velocity[2] = time * aassettings.phys_gravity;
	return 1;
}

// Finds a jump pad whose launch carries a player into the given box, and returns the largest of
// that pad's areas. The flight is simulated with no steering. The first pad that fits wins; 0
// means none does.
int AAS_BestReachableFromJumpPadArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs)
{
	vec3_t absmins, absmaxs;
	VectorAdd(origin, mins, absmins);
	VectorAdd(origin, maxs, absmaxs);
	int visualize = int(LibVarValue("bot_visualizejumppads", "0"));
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		if (!AAS_EntityIsClass(ent, "trigger_push"))
			continue;
		vec3_t areastart, padmins, padmaxs, velocity;
		if (!AAS_GetJumpPadInfo(ent, areastart, padmins, padmaxs, velocity))
			continue;
		// The links must be handed back on each way out of this loop body, which is why the unlink
		// call appears several times.
		AasLink *areas = AAS_LinkEntityClientBBox(padmins, padmaxs, -1, PRESENCE_CROUCH);
		bool padarea = false;
		for (AasLink *link = areas; link; link = link->next_area)
			if (AAS_AreaJumpPad(link->areanum))
				padarea = true;
		if (!padarea) {
			botimport.Print(BotPrintMessage, "trigger_push not in any jump pad area\n");
			AAS_UnlinkFromAreas(areas);
			continue;
		}
		const vec3_t cmdmove = {0, 0, 0};
		PredictedMovement move;
		AAS_ClientMovementHitBBox(&move, -1, areastart, PRESENCE_NORMAL, 0, velocity, cmdmove, 0, 30, 0.1f, absmins,
			absmaxs, visualize);
		// The simulation runs for at most 30 frames of 0.1 second. Fewer frames mean that it was
		// stopped early, taken here as a hit on the box.
		if (move.frames < 30) {
			int bestareanum = 0;
			float bestareavolume = 0;
			for (AasLink *link = areas; link; link = link->next_area) {
				if (!AAS_AreaJumpPad(link->areanum))
					continue;
				float volume = AAS_AreaVolume(link->areanum);
				// Starts at 0 and accepts equality, so a pad area with zero volume can still be
				// chosen; among equals the later one wins.
				if (volume >= bestareavolume) {
					bestareanum = link->areanum;
					bestareavolume = volume;
				}
			}
			AAS_UnlinkFromAreas(areas);
			return bestareanum;
		}
		AAS_UnlinkFromAreas(areas);
	}
	return 0;
}

// Marks the areas worth a weapon jump: those that hold one of the listed items, and the jump pad
// areas. It must run before the pair passes, since AAS_Reachability_WeaponJump turns down goal
// areas without the flag.
void AAS_SetWeaponJumpAreaFlags()
{
	static const char *const classnames[] = {"item_armor_body", "item_armor_combat", "item_health_mega",
		"weapon_grenadelauncher", "weapon_rocketlauncher", "weapon_lightning", "weapon_plasmagun", "weapon_railgun",
		"weapon_bfg", "item_quad", "item_regen", "item_invulnerability"};
	const vec3_t mins = {-15, -15, -15}, maxs = {15, 15, 15};
	int weaponjumpareas = 0;
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		char classname[MAX_QPATH];
		if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)))
			continue;
		bool valued = false;
		for (const char *name : classnames)
			if (!strcmp(classname, name))
				valued = true;
		if (!valued)
			continue;
		vec3_t origin;
		if (!AAS_VectorForBSPEpairKey(ent, "origin", origin))
			continue;
		int spawnflags = 0;
		AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
		// Items with the lowest spawn flag set keep the height given in the map. Others are
		// lowered to the floor first, so that the area search starts where they come to rest.
		if (!(spawnflags & 1) && !AAS_DropToFloor(origin, mins, maxs))
			botimport.Print(BotPrintMessage, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1],
				origin[2]);
		vec3_t goalorigin;
		int areanum = AAS_BestReachableArea(origin, mins, maxs, goalorigin);
		aasworld.areasettings[areanum].areaflags |= AREA_WEAPONJUMP;
		weaponjumpareas++;
	}
	for (int i = 1; i < aasworld.numareas; i++) {
		if (aasworld.areasettings[i].contents & AREACONTENTS_JUMPPAD) {
			aasworld.areasettings[i].areaflags |= AREA_WEAPONJUMP;
			weaponjumpareas++;
		}
	}
	botimport.Print(BotPrintMessage, "%d weapon jump areas\n", weaponjumpareas);
}

// [SECTION] WALKING ---------------------------------------------------------------

int AAS_Reachability_Swim(int area1num, int area2num)
{
	// The quick tests come first because the driver tries nearly each pair of areas. Both must be
	// liquid, the second must have room for a standing player, and their boxes must nearly touch
	// on three axes.
	if (!AAS_AreaSwim(area1num) || !AAS_AreaSwim(area2num) || AAS_AreaCrouch(area2num) ||
		!AAS_AreasNear(area1num, area2num, 3)) {
		aasreachrejects.swim++;
		return 0;
	}
	const AasArea &area1 = aasworld.areas[area1num], &area2 = aasworld.areas[area2num];
	for (int i = 0; i < area1.numfaces; i++) {
		int entry1 = aasworld.faceindex[area1.firstface + i];
		int face1num = AbsNum(entry1);
		if (aasworld.faces[face1num].numedges < 3)
			continue;
		for (int j = 0; j < area2.numfaces; j++) {
			// Two neighbouring areas share one face, listed with opposite signs, so the numbers
			// are compared without them.
			if (AbsNum(aasworld.faceindex[area2.firstface + j]) != face1num)
				continue;
			vec3_t start;
			AAS_FaceCenter(face1num, start);
			// The liquid flag speaks for the whole area; this makes sure that the very point of
			// passage is in liquid as well.
			if (!(AAS_PointContents(start) & BOTCONTENTS_LIQUID))
				continue;
			// A positive entry has the normal pointing into area1. After this choice it does so
			// for a negative one too, and the negative distance below puts the end 2 units inside
			// area2.
			const AasPlane &plane = aasworld.planes[aasworld.faces[face1num].planenum ^ (entry1 < 0)];
			vec3_t end;
			VectorMA(start, -2, plane.normal, end);
			float time = 1;
			// The penalty steers routes away from areas too small to swim through well: a volume
			// of 700 costs 201 in place of 1.
			if (AAS_AreaVolume(area2num) < 800)
				time += 200;
			return AAS_AddReachability(area1num, area2num, face1num, 0, start, end, TRAVEL_SWIM, time) ? 1 : 0;
		}
	}
	return 0;
}

// Links two grounded areas whose ground faces share an edge, which means that the floor runs on
// without a step. Among the shared edges it takes the lowest, and among nearly equal ones the
// longest. Returns 1 when a travel was added, so that the driver skips the other passes for the
// pair.
int AAS_Reachability_EqualFloorHeight(int area1num, int area2num)
{
	const AasArea &area1 = aasworld.areas[area1num], &area2 = aasworld.areas[area2num];
	if (!AAS_AreaGrounded(area1num) || !AAS_AreaGrounded(area2num) || !AAS_AreasNear(area1num, area2num, 2) ||
		area2.mins[2] > area1.maxs[2]) {
		aasreachrejects.equalfloor++;
		return 0;
	}
	float bestheight = 99999, bestlength = 0;
	bool found = false;
	int bestedgenum = 0;
	vec3_t beststart = {0, 0, 0}, bestend = {0, 0, 0};
	for (int i = 0; i < area1.numfaces; i++) {
		const AasFace &face1 = FaceOf(aasworld.faceindex[area1.firstface + i]);
		if (!(face1.faceflags & FACE_GROUND))
			continue;
		for (int j = 0; j < area2.numfaces; j++) {
			const AasFace &face2 = FaceOf(aasworld.faceindex[area2.firstface + j]);
			if (!(face2.faceflags & FACE_GROUND))
				continue;
			for (int k = 0; k < face1.numedges; k++) {
				int edge1num = aasworld.edgeindex[face1.firstedge + k];
				for (int l = 0; l < face2.numedges; l++) {
					if (AbsNum(edge1num) != AbsNum(aasworld.edgeindex[face2.firstedge + l]))
						continue;
					const float *a = Vertex(edge1num, 0), *b = Vertex(edge1num, 1);
					vec3_t edgevec, mid, normal, start, end;
					VectorSubtract(b, a, edgevec);
					float length = VectorLength(edgevec);
					VectorMiddle(a, b, mid);
					// The edge is read in the winding direction of the face of area1, because the
					// cross product below takes its sign from that direction and has to point into
					// area2.
					int side = edge1num < 0;
					VectorSubtract(Vertex(edge1num, side), Vertex(edge1num, !side), edgevec);
					CrossProduct(edgevec, aasworld.planes[face2.planenum].normal, normal);
					VectorNormalize(normal);
					// The start lies just over the edge and the end 5 units into area2, so the
					// travel crosses the border and does not stop on it.
					VectorMA(mid, 0.1f, normal, start);
					VectorMA(mid, 5, normal, end);
					end[2] += 0.125f;
					float height = start[2];
					// A lower edge wins at once. Within one unit of the best height the longer
					// edge wins: after height 64 with length 32, an edge at 64.5 with length 100
					// replaces it.
					if (height < bestheight || (height < bestheight + 1 && length > bestlength)) {
						bestheight = height;
						bestlength = length;
						VectorCopy(start, beststart);
						VectorCopy(end, bestend);
						bestedgenum = edge1num;
						found = true;
					}
				}
			}
		}
	}
	if (!found)
		return 0;
	// Entering a crouch-only area from one with standing room costs extra time; moving on between
	// two crouch areas does not.
	float time = 1;
	if (!AAS_AreaCrouch(area1num) && AAS_AreaCrouch(area2num))
		time += aassettings.rs_startcrouch;
	return AAS_AddReachability(area1num, area2num, 0, bestedgenum, beststart, bestend, TRAVEL_WALK, time) ? 1 : 0;
}

namespace {

// The best edge pair of one kind found by the step pass.
struct StepCandidate {
	// Starts far above any real height difference, so the first offer is accepted. `found` must be
	// tested before the other fields are used.
	float dist = 99999, length = 0;
	bool found = false;
	vec3_t start = {0, 0, 0}, end = {0, 0, 0}, normal = {0, 0, 0};
	int edgenum = 0;

	// Keeps the offer with the smallest height difference; within one unit of it the longer
	// stretch wins. The difference is signed, so a drop beats a rise: -20 is preferred to 8.
	void Offer(float d, float len, const vec3_t s, const vec3_t e, const vec3_t n, int edge)
	{
		if (d < dist || (d < dist + 1 && len > length)) {
			dist = d;
			length = len;
			VectorCopy(s, start);
			VectorCopy(e, end);
			VectorCopy(n, normal);
			edgenum = edge;
			found = true;
		}
	}
};

// Tells whether a path runs through a cluster portal. Ledge falls that do are refused by both
// callers. At most 10 areas along the segment are looked at.
bool AAS_ClusterPortalOnSegment(const vec3_t start, const vec3_t end)
{
	int areas[10];
	int numareas = AAS_TraceAreas(start, end, areas, nullptr, 10);
	for (int i = 0; i < numareas; i++)
		if (AAS_AreaClusterPortal(areas[i]))
			return true;
	return false;
}

// Fall damage added to a fall into an area: `both` adds each threshold
// passed, else only the first that applies.
float AAS_FallDamageTime(int areanum, float height, bool both)
{
	// Landing in liquid or on a jump pad adds no time for damage, whatever the height.
	if (AAS_AreaSwim(areanum) || AAS_AreaJumpPad(areanum))
		return 0;
	float fall = AAS_FallDelta(height);
	float t = 0;
	if (fall > aassettings.phys_falldelta5)
		t += aassettings.rs_falldamage5;
	// With `both` unset the second amount is added only if the first was not. With `both` set a
	// fall beyond both thresholds pays the two amounts together.
	if ((both || t == 0) && fall > aassettings.phys_falldelta10)
		t += aassettings.rs_falldamage10;
	return t;
}

} // namespace

// Compares the edges of area1 with the ground edges of area2 that lie in the same vertical plane,
// and keeps the best pair for walking and the best for leaving water. The height difference then
// picks the travel, in this order: step up, water jump, barrier jump, step down, fall. Returns 1
// as soon as one is added.
int AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(int area1num, int area2num)
{
	if ((!AAS_AreaGrounded(area1num) && !AAS_AreaSwim(area1num)) ||
		(!AAS_AreaGrounded(area2num) && !AAS_AreaSwim(area2num)) || !AAS_AreasNear(area1num, area2num, 2)) {
		aasreachrejects.step++;
		return 0;
	}
	const AasArea &area1 = aasworld.areas[area1num], &area2 = aasworld.areas[area2num];
	bool area1swim = AAS_AreaSwim(area1num);
	StepCandidate ground, water;
	const vec3_t up = {0, 0, 1};
	for (int i = 0; i < area1.numfaces; i++) {
		int entry = aasworld.faceindex[area1.firstface + i];
		int faceside = entry < 0;
		const AasFace &face1 = FaceOf(entry);
		bool groundface = face1.faceflags & FACE_GROUND;
		// In a liquid area a face that is not ground may still serve as the water surface. The
		// plane is turned to point out of the area, and below 0.7 it is too steep, or a side or
		// bottom.
		if (!groundface) {
			if (!area1swim)
				continue;
			const AasPlane &plane = aasworld.planes[face1.planenum ^ (!faceside)];
			if (plane.normal[2] < 0.7f)
				continue;
		}
		for (int k = 0; k < face1.numedges; k++) {
			int edge1entry = aasworld.edgeindex[face1.firstedge + k];
			int side = edge1entry < 0;
			// A surface face is seen from the other side than a floor, so its edge direction is
			// chosen by comparing the two signs; the normal below then still points away from
			// area1.
			if (!groundface)
				side = side == faceside;
			int edge1num = AbsNum(edge1entry);
			const float *p1 = Vertex(edge1num, !side), *p2 = Vertex(edge1num, side);
			vec3_t edgevec, normal;
			VectorSubtract(p2, p1, edgevec);
			CrossProduct(edgevec, up, normal);
			VectorNormalize(normal);
			// Places a vertical plane through the edge. An edge of area2 is a partner when both
			// its ends lie within 0.1 of that plane, at whatever height.
			float dist = DotProduct(normal, p1);
			for (int j = 0; j < area2.numfaces; j++) {
				const AasFace &face2 = FaceOf(aasworld.faceindex[area2.firstface + j]);
				if (!(face2.faceflags & FACE_GROUND))
					continue;
				for (int l = 0; l < face2.numedges; l++) {
					int edge2num = AbsNum(aasworld.edgeindex[face2.firstedge + l]);
					const float *v3 = Vertex(edge2num, 0), *v4 = Vertex(edge2num, 1);
					float d3 = DotProduct(normal, v3) - dist, d4 = DotProduct(normal, v4) - dist;
					if (d3 < -0.1f || d3 > 0.1f || d4 < -0.1f || d4 > 0.1f)
						continue;
					vec3_t ort;
					CrossProduct(up, normal, ort);
					// From here the two edges are treated as lines in a flat picture: x runs along
					// the shared wall and y is the height. This makes overlap and height
					// difference simple to compute.
					float ortlen = DotProduct(ort, ort);
					vec3_t P1, P2, P3, P4;
					VectorCopy(p1, P1);
					VectorCopy(p2, P2);
					VectorCopy(v3, P3);
					VectorCopy(v4, P4);
					float x1 = DotProduct(P1, ort) / ortlen, y1 = P1[2];
					float x2 = DotProduct(P2, ort) / ortlen, y2 = P2[2];
					float x3 = DotProduct(P3, ort) / ortlen, y3 = P3[2];
					float x4 = DotProduct(P4, ort) / ortlen, y4 = P4[2];
					// Both edges are ordered from left to right, and the points are swapped
					// together with their coordinates. The comparisons below depend on x1 <= x2
					// and x3 <= x4.
					if (x1 > x2) {
						std::swap(x1, x2);
						std::swap(y1, y2);
						vec3_t t;
						VectorCopy(P1, t);
						VectorCopy(P2, P1);
						VectorCopy(t, P2);
					}
					if (x3 > x4) {
						std::swap(x3, x4);
						std::swap(y3, y4);
						vec3_t t;
						VectorCopy(P3, t);
						VectorCopy(P4, P3);
						VectorCopy(t, P4);
					}
					// Edges that do not overlap, or meet in one point, offer no way across. This
					// also keeps an edge of zero length from passing, so the divisions below have
					// a nonzero width.
					if (x2 <= x3 || x4 <= x1)
						continue;
					float dist1, dist2;
					vec3_t p1a, p2a, p1b, p2b;
					// The edges match within half a unit at both ends, so the corners are paired
					// directly and no height needs to be interpolated.
					if (x3 > x1 - 0.5f && x4 < x2 + 0.5f && x1 > x3 - 0.5f && x2 < x4 + 0.5f) {
						dist1 = y3 - y1;
						dist2 = y4 - y2;
						VectorCopy(P1, p1a);
						VectorCopy(P2, p2a);
						VectorCopy(P3, p1b);
						VectorCopy(P4, p2b);
					} else {
						if (x1 - x3 > -0.1f && x1 - x3 < 0.1f) {
							dist1 = y3 - y1;
							VectorCopy(P1, p1a);
							VectorCopy(P3, p1b);
						} else if (x1 < x3) {
							// The left end of the overlap is the start of the edge of area2, so
							// the height of the edge of area1 is worked out there. With x1 = 0, y1
							// = 0, x2 = 64, y2 = 32 and x3 = 16 it is 16 * 32 / 64 = 8.
							float y = y1 + (x3 - x1) * (y2 - y1) / (x2 - x1);
							dist1 = y3 - y;
							VectorCopy(P3, p1a);
							p1a[2] = y;
							VectorCopy(P3, p1b);
						} else {
							float y = y3 + (x1 - x3) * (y4 - y3) / (x4 - x3);
							dist1 = y - y1;
							VectorCopy(P1, p1a);
							VectorCopy(P1, p1b);
							p1b[2] = y;
						}
						if (x2 - x4 > -0.1f && x2 - x4 < 0.1f) {
							dist2 = y4 - y2;
							VectorCopy(P2, p2a);
							VectorCopy(P4, p2b);
						} else if (x2 < x4) {
							float y = y3 + (x2 - x3) * (y4 - y3) / (x4 - x3);
							dist2 = y - y2;
							VectorCopy(P2, p2a);
							VectorCopy(P2, p2b);
							p2b[2] = y;
						} else {
							float y = y1 + (x4 - x1) * (y2 - y1) / (x2 - x1);
							dist2 = y4 - y;
							VectorCopy(P4, p2a);
							p2a[2] = y;
							VectorCopy(P4, p2b);
						}
					}
					float d;
					vec3_t start, end;
					// With almost equal differences at both ends the middle of the overlap is
					// used. For a level edge at height 0 from x 0 to 64 and one at 16 from 32 to
					// 96, both differences are 16 and the travel runs at x = 48. Otherwise the end
					// with the smaller rise is taken.
					if (std::fabs(dist1 - dist2) < 1) {
						d = dist1;
						VectorMiddle(p1a, p2a, start);
						VectorMiddle(p1b, p2b, end);
					} else if (dist1 < dist2) {
						d = dist1;
						VectorCopy(p1a, start);
						VectorCopy(p1b, end);
					} else {
						d = dist2;
						VectorCopy(p2a, start);
						VectorCopy(p2b, end);
					}
					// Measured along the overlap and not along the whole edge, so a long edge with
					// little in common does not win a near tie.
					float length = VectorDistance(p1b, p2b);
					(groundface ? ground : water).Offer(d, length, start, end, normal, edge1num);
				}
			}
		}
	}
	const AasSettings &s = aassettings;
	vec3_t start, end;
	// A rise below the step height, level ground included, can simply be walked. It is tested
	// first, so it wins over a water jump between the same areas.
	if (ground.found && ground.dist >= 0 && ground.dist < s.phys_maxstep) {
		VectorMA(ground.start, 0.1f, ground.normal, start);
		VectorMA(ground.end, 5, ground.normal, end);
		float time = 0;
		if (!AAS_AreaCrouch(area1num) && AAS_AreaCrouch(area2num))
			time += s.rs_startcrouch;
		return AAS_AddReachability(area1num, area2num, 0, ground.edgenum, start, end, TRAVEL_WALK, time) ? 1 : 0;
	}
	if (water.found) {
		vec3_t testpoint;
		// Checks a point 2 units back from the bank and phys_maxwaterjump below it. It must be
		// liquid, so a bank whose water lies too far down or is too shallow gives no jump.
		VectorMA(water.end, -2, water.normal, testpoint);
		testpoint[2] -= s.phys_maxwaterjump;
		int testarea = AAS_PointAreaNum(testpoint);
		if (testarea && AAS_AreaSwim(testarea) && water.dist < s.phys_maxwaterjump + 24 &&
			!AAS_AreaCrouch(area1num) && !AAS_AreaCrouch(area2num)) {
			VectorMA(water.end, 15, water.normal, end);
			return AAS_AddReachability(area1num, area2num, 0, water.edgenum, water.start, end, TRAVEL_WATERJUMP,
				s.rs_waterjump) ? 1 : 0;
		}
	}
	// The tests from here on need a ground pair; a water pair alone has had its chance.
	if (!ground.found)
		return 0;
	// Rises below the step height were handled above, so this covers those from there up to the
	// barrier height. When a water surface was found too, the ground edge must be less than 16
	// units higher above the goal than the surface is.
	if (ground.dist > 0 && ground.dist < s.phys_maxbarrier && (!water.found || ground.dist - water.dist < 16) &&
		!AAS_AreaCrouch(area1num) && !AAS_AreaCrouch(area2num)) {
		VectorMA(ground.start, 0.1f, ground.normal, start);
		VectorMA(ground.end, 5, ground.normal, end);
		return AAS_AddReachability(area1num, area2num, 0, ground.edgenum, start, end, TRAVEL_BARRIERJUMP,
			s.rs_barrierjump) ? 1 : 0;
	}
	if (ground.dist < 0) {
		if (ground.dist > -s.phys_maxstep) {
			VectorMA(ground.start, 0.1f, ground.normal, start);
			VectorMA(ground.end, 5, ground.normal, end);
			return AAS_AddReachability(area1num, area2num, 0, ground.edgenum, start, end, TRAVEL_WALK, 1) ? 1 : 0;
		}
		// The drop is at least a step high, so it is a fall. A height limit of 0 means that there
		// is no limit.
		float fall = std::fabs(ground.dist);
		if (s.rs_maxfallheight == 0 || s.rs_maxfallheight > fall) {
			vec3_t endp, tracestart, traceend;
			VectorMA(ground.end, 2, ground.normal, endp);
			// The trace goes straight down just beyond the edge, from the height of the ledge to 4
			// units above the floor. A player box that is stopped on the way cannot fall here.
			VectorSet(tracestart, endp[0], endp[1], ground.start[2]);
			VectorCopy(endp, traceend);
			traceend[2] += 4;
			AasTraceResult trace = AAS_TraceClientBBox(tracestart, traceend, PRESENCE_NORMAL, -1);
			if (trace.startsolid || trace.fraction < 1)
				return 0;
			vec3_t above;
			VectorCopy(trace.endpos, above);
			above[2] += 1;
			// Landing next to area2 would make the stored travel point at an area the player does
			// not reach.
			if (AAS_PointAreaNum(above) != area2num)
				return 0;
			if (AAS_ClusterPortalOnSegment(tracestart, trace.endpos))
				return 0;
			// Fall time grows with the height in a straight line: with gravity 800, a drop of 160
			// adds 160 * 50 / 800 = 10 to the starting cost.
			float time = s.rs_startwalkoffledge + fall * 50 / s.phys_gravity;
			time += AAS_FallDamageTime(area2num, ground.dist, true);
			return AAS_AddReachability(area1num, area2num, 0, ground.edgenum, ground.start, endp,
				TRAVEL_WALKOFFLEDGE, time) ? 1 : 0;
		}
	}
	return 0;
}

// Looks for drops from the ground edges of one area to areas that do not touch it, which the pair
// passes cannot find. It runs after them, since a drop to an area that is already reachable is
// skipped.
void AAS_Reachability_WalkOffLedge(int areanum)
{
	if (!AAS_AreaGrounded(areanum) || AAS_AreaSwim(areanum))
		return;
	const AasArea &area = aasworld.areas[areanum];
	for (int i = 0; i < area.numfaces; i++) {
		const AasFace &groundface = FaceOf(aasworld.faceindex[area.firstface + i]);
		if (!(groundface.faceflags & FACE_GROUND))
			continue;
		for (int j = 0; j < groundface.numedges; j++) {
			int edge1num = aasworld.edgeindex[groundface.firstedge + j];
			for (int k = 0; k < area.numfaces; k++) {
				int face2num = AbsNum(aasworld.faceindex[area.firstface + k]);
				const AasFace &face2 = aasworld.faces[face2num];
				// The edge must also belong to a face that is not ground: that is the side through
				// which the player leaves the area.
				if (face2.faceflags & FACE_GROUND)
					continue;
				for (int l = 0; l < face2.numedges; l++) {
					if (AbsNum(aasworld.edgeindex[face2.firstedge + l]) != AbsNum(edge1num))
						continue;
					// The area on the far side of that face. If it has ground, the floor may
					// simply go on there, so its own faces on this edge decide whether there is
					// anything to fall from.
					int otherarea = face2.frontarea == areanum ? face2.backarea : face2.frontarea;
					if (AAS_AreaGrounded(otherarea)) {
						// the first other face on the edge tells whether there is a gap
						bool gap = false;
						const AasArea &other = aasworld.areas[otherarea];
						for (int n = 0; n < other.numfaces; n++) {
							int face3num = AbsNum(aasworld.faceindex[other.firstface + n]);
							if (face3num == face2num)
								continue;
							const AasFace &face3 = aasworld.faces[face3num];
							bool hasedge = false;
							for (int m = 0; m < face3.numedges; m++)
								if (AbsNum(aasworld.edgeindex[face3.firstedge + m]) == AbsNum(edge1num))
									hasedge = true;
							if (!hasedge)
								continue;
							gap = !((face3.faceflags & FACE_SOLID) && (face3.faceflags & FACE_GROUND));
							break;
						}
						if (!gap)
							continue;
					}
					int side = edge1num < 0;
					const float *v1 = Vertex(edge1num, side), *v2 = Vertex(edge1num, !side);
					vec3_t edgevec, dir, mid, end;
					VectorSubtract(v2, v1, edgevec);
					// Ground normal and edge direction give a horizontal direction out of the
					// face. The test point lies 8 units beyond the edge and is dropped up to 1000
					// units.
					CrossProduct(aasworld.planes[groundface.planenum].normal, edgevec, dir);
					VectorNormalize(dir);
					VectorMiddle(v1, v2, mid);
					VectorMA(mid, 8, dir, mid);
					VectorCopy(mid, end);
					end[2] -= 1000;
					AasTraceResult trace = AAS_TraceClientBBox(mid, end, PRESENCE_CROUCH, -1);
					if (trace.startsolid)
						continue;
					int reacharea = AAS_PointAreaNum(trace.endpos);
					if (reacharea == areanum || AAS_ReachabilityExists(areanum, reacharea))
						continue;
					// Also drops landing points that are in no usable area; lava and slime are
					// refused next, even though a fall into them would count as liquid.
					if (!AAS_AreaGrounded(reacharea) && !AAS_AreaSwim(reacharea))
						continue;
					if (AAS_AreaLava(reacharea) || AAS_AreaSlime(reacharea))
						continue;
					if (AAS_ClusterPortalOnSegment(mid, end))
						continue;
					float fall = mid[2] - trace.endpos[2];
					if (aassettings.rs_maxfallheight != 0 && std::fabs(fall) > aassettings.rs_maxfallheight)
						continue;
					// Avoids a call that could only fail once the heap is used up.
					if (!nextreachability)
						continue;
					float time = std::fabs(fall) * 50 / aassettings.phys_gravity + aassettings.rs_startwalkoffledge;
					time += AAS_FallDamageTime(reacharea, fall, false);
					AAS_AddReachability(areanum, reacharea, 0, edge1num, mid, trace.endpos, TRAVEL_WALKOFFLEDGE, time);
					break;
				}
			}
		}
	}
}

// [SECTION] LADDERS ---------------------------------------------------------------

int AAS_Reachability_Ladder(int area1num, int area2num)
{
	// Links ladder areas in both directions at once, so the driver finds the reverse pair already
	// done. Three cases are told apart by the second face: the ladder goes on, it ends at a floor
	// on top, or its foot hangs above a floor below.
	if (!AAS_AreaLadder(area1num) || !AAS_AreaLadder(area2num)) {
		aasreachrejects.ladder++;
		return 0;
	}
	const AasArea &area1 = aasworld.areas[area1num], &area2 = aasworld.areas[area2num];
	float face1area = -9999, face2area = -9999;
	int ladderface1 = 0, ladderface2 = 0, sharededge = 0;
	bool found = false;
	for (int i = 0; i < area1.numfaces; i++) {
		int entry1 = aasworld.faceindex[area1.firstface + i];
		const AasFace &f1 = FaceOf(entry1);
		if (!(f1.faceflags & FACE_LADDER))
			continue;
		for (int j = 0; j < area2.numfaces; j++) {
			int entry2 = aasworld.faceindex[area2.firstface + j];
			const AasFace &f2 = FaceOf(entry2);
			if (!(f2.faceflags & FACE_LADDER))
				continue;
			int shared = 0;
			bool have = false;
			for (int k = 0; k < f1.numedges && !have; k++) {
				int e1 = aasworld.edgeindex[f1.firstedge + k];
				for (int l = 0; l < f2.numedges; l++) {
					if (AbsNum(e1) == AbsNum(aasworld.edgeindex[f2.firstedge + l])) {
						shared = e1;
						have = true;
						break;
					}
				}
			}
			if (!have)
				continue;
			float a1 = AAS_FaceArea(AbsNum(entry1)), a2 = AAS_FaceArea(AbsNum(entry2));
			// A new pair must be larger on both sides to replace the old one, so among several
			// shared ladder faces one broad pair is used.
			if (a1 > face1area && a2 > face2area) {
				face1area = a1;
				face2area = a2;
				ladderface1 = entry1;
				ladderface2 = entry2;
				sharededge = shared;
				found = true;
			}
		}
	}
	if (!found)
		return 0;
	const AasFace &face1 = FaceOf(ladderface1), &face2 = FaceOf(ladderface2);
	// The edge runs in the winding direction of the first face, which settles the sign of `dir`,
	// the direction along the ladder across the edge.
	int firstv = sharededge < 0;
	const float *p1 = Vertex(sharededge, firstv), *p2 = Vertex(sharededge, !firstv);
	vec3_t dir, mid, area1point, area2point;
	vec3_t edgevec;
	VectorSubtract(p2, p1, edgevec);
	VectorMiddle(p1, p2, mid);
	const AasPlane &plane1 = aasworld.planes[face1.planenum ^ (ladderface1 < 0)];
	const AasPlane &plane2 = aasworld.planes[face2.planenum ^ (ladderface2 < 0)];
	CrossProduct(plane1.normal, edgevec, dir);
	VectorNormalize(dir);
	// Points 32 units to either side of the shared edge serve as start and goal, so the climber
	// really passes the border.
	VectorMA(mid, -32, dir, area1point);
	VectorMA(mid, 32, dir, area2point);
	int edgenum = AbsNum(sharededge);
	bool face1vertical = std::fabs(plane1.normal[2]) < 0.1f;
	bool face2vertical = std::fabs(plane2.normal[2]) < 0.1f;
	if (!face1vertical)
		return 0;
	vec3_t end;
	// Both faces upright, facing nearly the same way, with a level edge between them: the ladder
	// continues from one area into the other. The ends are pushed 3 units into the ladder so that
	// the climber stays pressed against it.
	if (face2vertical && DotProduct(plane1.normal, plane2.normal) > 0.7f && std::fabs(edgevec[2]) < 0.7f) {
		VectorMA(area2point, -3, plane1.normal, end);
		if (!AAS_AddReachability(area1num, area2num, ladderface1, edgenum, area1point, end, TRAVEL_LADDER, 10))
			return 0;
		VectorMA(area1point, -3, plane1.normal, end);
		if (!AAS_AddReachability(area2num, area1num, ladderface2, edgenum, area2point, end, TRAVEL_LADDER, 10))
			return 0;
		return 1;
	}
	// The second ladder face is also ground, so this is the top. Going up is a climb that ends
	// past the edge and 16 units higher; coming down is a walk over the ledge.
	if (face2.faceflags & FACE_GROUND) {
		VectorMA(area2point, -15, plane1.normal, end);
		end[2] += 16;
		if (!AAS_AddReachability(area1num, area2num, ladderface1, edgenum, area1point, end, TRAVEL_LADDER, 10))
			return 0;
		if (!AAS_AddReachability(area2num, area1num, ladderface2, edgenum, area2point, area1point,
				TRAVEL_WALKOFFLEDGE, 10))
			return 0;
		return 1;
	}
	// the bottom of a ladder within jump height of the floor below
	float lowestz = 99999;
	vec3_t lowestpoint = {0, 0, 0};
	int lowestedgenum = 0;
	for (int i = 0; i < face1.numedges; i++) {
		int e = aasworld.edgeindex[face1.firstedge + i];
		vec3_t m;
		VectorMiddle(Vertex(e, 0), Vertex(e, 1), m);
		if (m[2] < lowestz) {
			lowestz = m[2];
			VectorCopy(m, lowestpoint);
			lowestedgenum = AbsNum(e);
		}
	}
	// Edge 0 is not a usable edge, so 0 here means that the face gave no lowest edge.
	if (!lowestedgenum)
		return 0;
	const AasPlane &plane = aasworld.planes[face1.planenum];
	vec3_t start, traceend;
	// Starts 5 units in front of the foot and 5 above it, and looks down to 100 units below the
	// foot.
	VectorMA(lowestpoint, 5, plane.normal, start);
	start[2] += 5;
	VectorCopy(start, traceend);
	traceend[2] -= 105;
	AasTraceResult trace = AAS_TraceClientBBox(start, traceend, PRESENCE_NORMAL, -1);
	vec3_t landing;
	VectorCopy(trace.endpos, landing);
	landing[2] += 1;
	int area3num = AAS_PointAreaNum(landing);
	if (!area3num)
		return 0;
	const AasArea &area3 = aasworld.areas[area3num];
	// If the floor area has an upright ladder face of its own, the ladder can be entered there and
	// no jump is needed.
	for (int i = 0; i < area3.numfaces; i++) {
		const AasFace &f = FaceOf(aasworld.faceindex[area3.firstface + i]);
		if ((f.faceflags & FACE_LADDER) && std::fabs(aasworld.planes[f.planenum].normal[2]) < 0.1f)
			return 0;
	}
	if (area3num == area1num || AAS_ReachabilityExists(area1num, area3num) ||
		AAS_ReachabilityExists(area3num, area1num))
		return 0;
	// The foot counts as reachable only if a jump from the floor gets that high. The way down is
	// then stored as a ladder travel and the way up as a jump that ends 5 units into the ladder.
	if (start[2] - trace.endpos[2] < AAS_MaxJumpHeight(aassettings.phys_jumpvel)) {
		if (!AAS_AddReachability(area1num, area3num, ladderface1, lowestedgenum, lowestpoint, landing,
				TRAVEL_LADDER, 10))
			return 0;
		VectorMA(lowestpoint, -5, plane.normal, end);
		end[2] += 10;
		if (!AAS_AddReachability(area3num, area1num, ladderface1, lowestedgenum, landing, end, TRAVEL_JUMP, 10))
			return 0;
		return 1;
	}
	return 0;
}

// [SECTION] TELEPORTERS AND ELEVATORS ---------------------------------------------

void AAS_Reachability_Teleport()
{
	const vec3_t zero = {0, 0, 0};
	// Each trigger is followed by its target name to the destination entity. trigger_teleport
	// names it directly; trigger_multiple goes through a target_teleporter, so `target` is read
	// twice there. Entities with broken links are reported and passed over.
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		char classname[MAX_QPATH], model[MAX_QPATH], target[MAX_QPATH];
		if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)))
			continue;
		vec3_t mins, maxs, origin;
		if (!strcmp(classname, "trigger_multiple")) {
			AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model));
			botimport.Print(BotPrintMessage, "trigger_multiple model = \"%s\"\n", model);
			AAS_BSPModelMinsMaxsOrigin(model[0] ? AAS_IntOfText(model + 1) : 0, zero, mins, maxs, origin);
			if (!AAS_ValueForBSPEpairKey(ent, "target", target, sizeof(target))) {
				botimport.Print(BotPrintError, "trigger_multiple at %1.0f %1.0f %1.0f without target\n", origin[0],
					origin[1], origin[2]);
				continue;
			}
			int tele = AAS_FindEntityWithKey("targetname", target, "target_teleporter");
			// A trigger_multiple can fire many other things, so one that does not lead to a
			// teleporter is skipped without a message.
			if (!tele)
				continue;
			if (!AAS_ValueForBSPEpairKey(tele, "target", target, sizeof(target))) {
				botimport.Print(BotPrintError, "target_teleporter without target\n");
				continue;
			}
		} else if (!strcmp(classname, "trigger_teleport")) {
			AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model));
			botimport.Print(BotPrintMessage, "trigger_teleport model = \"%s\"\n", model);
			AAS_BSPModelMinsMaxsOrigin(model[0] ? AAS_IntOfText(model + 1) : 0, zero, mins, maxs, origin);
			if (!AAS_ValueForBSPEpairKey(ent, "target", target, sizeof(target))) {
				botimport.Print(BotPrintError, "trigger_teleport at %1.0f %1.0f %1.0f without target\n", origin[0],
					origin[1], origin[2]);
				continue;
			}
		} else {
			continue;
		}
		int dest = AAS_FindEntityWithKey("targetname", target);
		if (!dest) {
			botimport.Print(BotPrintError, "teleporter without misc_teleporter_dest (%s)\n", target);
			continue;
		}
		vec3_t destorigin;
		if (!AAS_VectorForBSPEpairKey(dest, "origin", destorigin)) {
			botimport.Print(BotPrintError, "teleporter destination (%s) without origin\n", target);
			continue;
		}
		int destarea = AAS_PointAreaNum(destorigin);
		// A destination inside another teleporter or a jump pad is kept as it is, because the
		// player is carried on from there. Otherwise the exit is simulated to find where the
		// player ends up.
		if (!AAS_AreaTeleporter(destarea) && !AAS_AreaJumpPad(destarea)) {
			vec3_t end;
			VectorCopy(destorigin, end);
			end[2] -= 64;
			AasTraceResult trace = AAS_TraceClientBBox(destorigin, end, PRESENCE_CROUCH, -1);
			if (trace.startsolid) {
				botimport.Print(BotPrintError, "teleporter destination (%s) in solid\n", target);
				continue;
			}
			vec3_t velocity = {0, 0, 0};
			float angle = 0;
			AAS_FloatForBSPEpairKey(dest, "angle", &angle);
			// An angle of 0 or a missing key leaves the player without speed; any other angle
			// sends him off at 400 units in that direction.
			if (angle) {
				const vec3_t angles = {0, angle, 0};
				AngleVectors(angles, velocity, nullptr, nullptr);
				VectorScale(velocity, 400, velocity);
			}
			PredictedMovement move;
			AAS_PredictClientMovement(&move, -1, destorigin, PRESENCE_NORMAL, 0, velocity, zero, 0, 30, 0.1f,
				SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_TOUCHJUMPPAD |
					SE_TOUCHTELEPORTER,
				0, 0);
			// Area and goal point are taken from the end of the simulated movement, so the travel
			// leads to where the player comes to rest or is stopped.
			destarea = AAS_PointAreaNum(move.endpos);
			if (move.stopevent & (SE_ENTERSLIME | SE_ENTERLAVA))
				botimport.Print(BotPrintWarning, "teleported into slime or lava at dest %s\n", target);
			VectorCopy(move.endpos, destorigin);
		}
		vec3_t absmins, absmaxs, mid;
		VectorAdd(origin, mins, absmins);
		VectorAdd(origin, maxs, absmaxs);
		VectorMiddle(absmins, absmaxs, mid);
		AasLink *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCE_CROUCH);
		if (!areas)
			botimport.Print(BotPrintMessage, "trigger_multiple not in any area\n");
		int teamflags = AAS_TravelFlagsForTeam(ent);
		// The trigger box may touch neighbouring areas as well; only those marked as teleporter
		// get the travel, all with the same start and end.
		for (AasLink *link = areas; link; link = link->next_area) {
			if (!AAS_AreaTeleporter(link->areanum))
				continue;
			// Leaves the loop and not the function, so the links are still released when the heap
			// has run out.
			if (!AAS_AddReachability(link->areanum, destarea, 0, 0, mid, destorigin, TRAVEL_TELEPORT | teamflags,
					aassettings.rs_teleport))
				break;
		}
		AAS_UnlinkFromAreas(areas);
	}
}

void AAS_Reachability_Elevator()
{
	const vec3_t zero = {0, 0, 0};
	// For each platform it looks for places to board around the lowered plat and places to leave
	// around the raised one, and links the pairs that fit. The key defaults are set before use:
	// the height falls back on a value that needs the lip, and the speed ends up as a divisor.
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		if (!AAS_EntityIsClass(ent, "func_plat"))
			continue;
		char model[MAX_QPATH];
		if (!AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model))) {
			botimport.Print(BotPrintError, "func_plat without model\n");
			continue;
		}
		int modelnum = model[0] ? AAS_IntOfText(model + 1) : 0;
		// Model 0 is no inline model, so a missing or unreadable number is refused as well.
		if (modelnum < 1) {
			botimport.Print(BotPrintError, "func_plat with invalid model number\n");
			continue;
		}
		vec3_t mins, maxs, origin, unused;
		AAS_BSPModelMinsMaxsOrigin(modelnum, zero, mins, maxs, unused);
		AAS_VectorForBSPEpairKey(ent, "origin", origin);
		float lip = 0, height = 0, speed = 0;
		AAS_FloatForBSPEpairKey(ent, "lip", &lip);
		if (!lip)
			lip = 8;
		if (!AAS_FloatForBSPEpairKey(ent, "height", &height))
			height = (maxs[2] - mins[2]) - lip;
		AAS_FloatForBSPEpairKey(ent, "speed", &speed);
		if (!speed)
			speed = 200;
		vec3_t platbottom, plattop, mids;
		// The middle of the plat, with one height for the lowered and one for the raised position,
		// both 2 units above its top surface.
		platbottom[0] = plattop[0] = origin[0] + (mins[0] + maxs[0]) * 0.5f;
		platbottom[1] = plattop[1] = origin[1] + (mins[1] + maxs[1]) * 0.5f;
		platbottom[2] = maxs[2] - height + 2;
		plattop[2] = maxs[2] + 2;
		for (int i = 0; i < 3; i++) {
			mins[i] -= 1;
			maxs[i] += 1;
		}
		VectorMiddle(mins, maxs, mids);
		vec3_t bottommins, bottommaxs;
		VectorCopy(mins, bottommins);
		VectorCopy(maxs, bottommaxs);
		// Gives one of eight points around a box: 0 to 3 are the middles of the sides and 4 to 7
		// the corners. The z is left at 0 because callers set the height themselves.
		auto sideoffset = [&](int j, const vec3_t lo, const vec3_t hi, vec3_t out) {
			const float xs[8] = {lo[0], mids[0], hi[0], mids[0], lo[0], hi[0], hi[0], lo[0]};
			const float ys[8] = {mids[1], hi[1], mids[1], lo[1], hi[1], hi[1], lo[1], lo[1]};
			out[0] = xs[j];
			out[1] = ys[j];
			out[2] = 0;
		};
		int teamflags = AAS_TravelFlagsForTeam(ent);
		for (int i = 0; i < 9; i++) {
			vec3_t bottomorg;
			int area1num;
			// Rounds 0 to 7 board from beside the lowered plat. The last round begins on the plat
			// itself and takes its area from the raised position.
			if (i < 8) {
				vec3_t off;
				sideoffset(i, bottommins, bottommaxs, off);
				VectorAdd(origin, off, bottomorg);
				bottomorg[2] = platbottom[2] + 16;
				area1num = 0;
				// Feels its way upward in steps of 4, up to 60 units above the first try, until it
				// meets an area with footing. This allows for floors that are not level with the
				// plat.
				for (int k = 0; k < 16; k++) {
					area1num = AAS_PointAreaNum(bottomorg);
					if (area1num && (AAS_AreaGrounded(area1num) || AAS_AreaSwim(area1num)))
						break;
					area1num = 0;
					bottomorg[2] += 4;
				}
				if (!area1num)
					continue;
			} else {
				VectorCopy(plattop, bottomorg);
				bottomorg[2] += 24;
				area1num = AAS_PointAreaNum(bottomorg);
				if (!area1num)
					break;
				VectorCopy(platbottom, bottomorg);
				bottomorg[2] += 24;
			}
			bool made = false;
			// Searches for an exit in a ring around the raised plat and widens it by 4 units per
			// try. Once a ring gives a travel the wider ones are not tried, but the other points
			// of the same ring still are.
			for (int n = 0; n < 3 && !made; n++) {
				for (int k = 0; k < 3; k++) {
					mins[k] -= 4;
					maxs[k] += 4;
				}
				for (int j = 0; j < 8; j++) {
					vec3_t off, toporg;
					sideoffset(j, mins, maxs, off);
					VectorAdd(origin, off, toporg);
					toporg[2] = plattop[2] + 16;
					int area2num = 0;
					bool reached = false;
					for (int k = 0; k < 16; k++) {
						area2num = AAS_PointAreaNum(toporg);
						if (area2num && (AAS_AreaGrounded(area2num) || AAS_AreaSwim(area2num))) {
							vec3_t start, end;
							VectorCopy(plattop, start);
							start[2] += 32;
							VectorCopy(toporg, end);
							end[2] += 1;
							// The player must be able to go from above the raised plat to the exit
							// point without touching anything; if not, the search goes on 4 units
							// higher.
							AasTraceResult trace = AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, -1);
							if (trace.fraction >= 1) {
								reached = true;
								break;
							}
						}
						toporg[2] += 4;
					}
					if (!reached)
						continue;
					// An exit in liquid ends the upward search but is dropped here: leaving the
					// plat needs ground.
					if (area2num == area1num || !AAS_AreaGrounded(area2num) ||
						AAS_ReachabilityExists(area1num, area2num))
						continue;
					vec3_t dir, start;
					VectorSubtract(bottomorg, platbottom, dir);
					VectorNormalize(dir);
					// Moves the start 24 units further out from the plat. If it is still inside
					// the widened box, a waiting player would be in the way of the plat, so the
					// pair is dropped.
					VectorSet(start, bottomorg[0] + 24 * dir[0], bottomorg[1] + 24 * dir[1], bottomorg[2]);
					bool inside = true;
					for (int k = 0; k < 3; k++)
						if (start[k] < origin[k] + mins[k] || start[k] > origin[k] + maxs[k])
							inside = false;
					if (inside)
						continue;
					// the edge field holds the travel height as a whole number
					int heightnum = std::isfinite(height) && std::fabs(height) < 2147483520.0f ? int(height) : 0;
					// The ride costs hundredths of a second: a height of 200 at speed 200 adds 100
					// to the starting cost.
					if (AAS_AddReachability(area1num, area2num, modelnum, heightnum, start, toporg,
							TRAVEL_ELEVATOR | teamflags, aassettings.rs_startelevator + height * 100 / speed))
						made = true;
				}
			}
		}
	}
}

// [SECTION] JUMPS -----------------------------------------------------------------

namespace {

// The point on the horizontal line through `from` along `d` that the
// closest-edge search takes for `p` (its own formula, not the
// perpendicular foot), with z from `plane`.
void AAS_EdgeLinePoint(const vec3_t p, const vec3_t from, const vec3_t d, const AasPlane &plane, vec3_t out)
{
	// For a line along the x axis this is the plain projection: p = (10, 3), from = (0, 0) and d =
	// (64, 0) give 640 / 64 = 10, so the point is (10, 0). A line with no x part cannot have a
	// slope and is handled below.
	if (d[0] != 0) {
		float slope = d[1] / d[0];
		float offset = from[1] - slope * from[0];
		out[0] = ((p[0] * d[0] + p[1] * d[1]) - (slope * d[0] + offset * d[1])) / d[0];
		out[1] = slope * out[0] + offset;
	} else {
		out[0] = from[0];
		out[1] = p[1];
	}
	// Solves the plane equation for z, so the plane's normal must have a z part;
	// AAS_ClosestEdgePoints checks that before it calls.
	out[2] = (plane.dist - plane.normal[0] * out[0] - plane.normal[1] * out[1]) / plane.normal[2];
}

// Keeps best1 and best2 as the two ends of a stretch and moves the nearer one out when p lies
// beyond it. With ends at 0 and 10, p = -3 moves the first end to -3, while p = 4 changes nothing.
void AAS_WidenStretch(const vec3_t p, vec3_t best1, vec3_t best2)
{
	float s1 = VectorDistance(p, best1), s2 = VectorDistance(p, best2), s12 = VectorDistance(best1, best2);
	if (s1 <= s2) {
		if (s12 < s2)
			VectorCopy(p, best1);
	} else if (s12 < s1) {
		VectorCopy(p, best2);
	}
}

} // namespace

// Finds where two edges come closest and merges the result into the best found so far. The return
// value is the new best distance, the four points are both input and output, and callers pass the
// same ones for a whole series of edges. Begin with a very large bestdist, since the points mean
// nothing until one pair has beaten it.
float AAS_ClosestEdgePoints(const vec3_t v1, const vec3_t v2, const vec3_t v3, const vec3_t v4, const AasPlane *plane1,
	const AasPlane *plane2, vec3_t beststart1, vec3_t bestend1, vec3_t beststart2, vec3_t bestend2, float bestdist)
{
	// a ground plane without height (a damaged file) gives no heights at all
	if (plane1->normal[2] == 0 || plane2->normal[2] == 0)
		return bestdist;
	vec3_t dir1, dir2;
	VectorSubtract(v2, v1, dir1);
	VectorSubtract(v4, v3, dir2);
	// Directions are taken flat; heights come from the ground planes, so a sloping edge is handled
	// through its face.
	dir1[2] = 0;
	dir2[2] = 0;
	vec3_t p1, p2, p3, p4;
	AAS_EdgeLinePoint(v1, v3, dir2, *plane2, p1);
	AAS_EdgeLinePoint(v2, v3, dir2, *plane2, p2);
	AAS_EdgeLinePoint(v3, v1, dir1, *plane1, p3);
	AAS_EdgeLinePoint(v4, v1, dir1, *plane1, p4);
	struct Pair {
		const float *start, *end;
		bool tried;
	};
	// Each end is paired with its point on the other edge's line, and the pair counts only if that
	// point lies between the ends of the other edge. In each pair `start` belongs to the first
	// edge and `end` to the second.
	const Pair pairs[4] = {
		{v1, p1, VectorBetweenVectors(p1, v3, v4) != 0},
		{v2, p2, VectorBetweenVectors(p2, v3, v4) != 0},
		{p3, v3, VectorBetweenVectors(p3, v1, v2) != 0},
		{p4, v4, VectorBetweenVectors(p4, v1, v2) != 0},
	};
	bool found = false;
	for (const Pair &pair : pairs) {
		if (!pair.tried)
			continue;
		float dist = VectorDistance(pair.start, pair.end);
		// A distance within half a unit of the best widens the stretch and leaves bestdist alone.
		// For parallel edges this collects the whole facing part, and callers then take its middle
		// as the jump line.
		if (dist > bestdist - 0.5f && dist < bestdist + 0.5f) {
			AAS_WidenStretch(pair.start, beststart1, beststart2);
			AAS_WidenStretch(pair.end, bestend1, bestend2);
		} else if (dist < bestdist) {
			bestdist = dist;
			VectorCopy(pair.start, beststart1);
			VectorCopy(pair.start, beststart2);
			VectorCopy(pair.end, bestend1);
			VectorCopy(pair.end, bestend2);
		}
		// Set even when the pair was no better than the best so far: the corner search below is
		// for edges that do not face each other at all.
		found = true;
	}
	// No end projects onto the other edge, so the closest points must be corners and the four
	// combinations are tried.
	if (!found) {
		const float *starts[4] = {v1, v1, v2, v2}, *ends[4] = {v3, v4, v3, v4};
		for (int i = 0; i < 4; i++) {
			float dist = VectorDistance(starts[i], ends[i]);
			if (dist < bestdist) {
				bestdist = dist;
				VectorCopy(starts[i], beststart1);
				VectorCopy(starts[i], beststart2);
				VectorCopy(ends[i], bestend1);
				VectorCopy(ends[i], bestend2);
			}
		}
	}
	return bestdist;
}

namespace {

// Walkable floor (not slime or lava) within the barrier height below a
// point one unit past an edge: the floor does not end there.
bool AAS_FloorGoesOn(const vec3_t point, bool *solid)
{
	vec3_t end;
	VectorCopy(point, end);
	end[2] -= 100;
	AasTraceResult trace = AAS_TraceClientBBox(point, end, PRESENCE_NORMAL, -1);
	*solid = trace.startsolid != 0;
	// A box that starts in solid and a drop with no floor within 100 units both give false.
	// `solid` tells them apart, since the caller refuses the first and goes on after the second.
	if (trace.startsolid || trace.fraction >= 1)
		return false;
	const AasPlane &plane = aasworld.planes[trace.planenum];
	// Three things make the floor go on: it is flat enough, it does not hurt, and it lies no
	// deeper than a barrier jump can climb back.
	return plane.normal[2] >= 0.7f && !(AAS_PointContents(trace.endpos) & (BOTCONTENTS_SLIME | BOTCONTENTS_LAVA)) &&
		point[2] - trace.endpos[2] <= aassettings.phys_maxbarrier;
}

} // namespace

// Adds a jump, or a walk over a ledge, across a gap between two grounded areas. The cheap box
// tests come first, then the closest ground edges give start and end, then the needed speed is
// worked out, and last the movement is simulated. A travel is stored only when the simulated
// player ends up in area2.
void AAS_Reachability_Jump(int area1num, int area2num)
{
	if (!AAS_AreaGrounded(area1num) || !AAS_AreaGrounded(area2num) || AAS_AreaCrouch(area1num) ||
		AAS_AreaCrouch(area2num)) {
		aasreachrejects.jump++;
		return;
	}
	const AasSettings &s = aassettings;
	const float g = s.phys_gravity;
	// Twice the product of maximum speed and flight time, a generous bound whose job is to discard
	// far pairs early.
	const float maxjumpdistance = 2 * s.phys_maxvelocity * (s.phys_jumpvel / g + std::sqrt(s.rs_maxjumpfallheight / (0.5f * g)));
	const float maxjumpheight = 0.5f * g * (s.phys_jumpvel / g) * (s.phys_jumpvel / g);
	const AasArea &area1 = aasworld.areas[area1num], &area2 = aasworld.areas[area2num];
	for (int i = 0; i < 2; i++) {
		if (area1.mins[i] > area2.maxs[i] + maxjumpdistance || area2.mins[i] - maxjumpdistance > area1.maxs[i]) {
			aasreachrejects.jump++;
			return;
		}
	}
	// Only an area that lies wholly above the highest jump is refused here; one that lies deeper
	// passes.
	if (area2.mins[2] > area1.maxs[2] + maxjumpheight) {
		aasreachrejects.jump++;
		return;
	}
	float bestdist = 999999;
	vec3_t beststart = {0, 0, 0}, beststart2 = {0, 0, 0}, bestend = {0, 0, 0}, bestend2 = {0, 0, 0};
	for (int i = 0; i < area1.numfaces; i++) {
		const AasFace &face1 = FaceOf(aasworld.faceindex[area1.firstface + i]);
		if (!(face1.faceflags & FACE_GROUND))
			continue;
		for (int j = 0; j < area2.numfaces; j++) {
			const AasFace &face2 = FaceOf(aasworld.faceindex[area2.firstface + j]);
			if (!(face2.faceflags & FACE_GROUND))
				continue;
			for (int k = 0; k < face1.numedges; k++) {
				int e1 = aasworld.edgeindex[face1.firstedge + k];
				for (int l = 0; l < face2.numedges; l++) {
					int e2 = aasworld.edgeindex[face2.firstedge + l];
					bestdist = AAS_ClosestEdgePoints(Vertex(e1, 0), Vertex(e1, 1), Vertex(e2, 0), Vertex(e2, 1),
						&aasworld.planes[face1.planenum], &aasworld.planes[face2.planenum], beststart, bestend,
						beststart2, bestend2, bestdist);
				}
			}
		}
	}
	vec3_t start, end;
	VectorMiddle(beststart, beststart2, start);
	VectorMiddle(bestend, bestend2, end);
	// At 4 units or less the areas practically touch and belong to the walking passes. The test
	// also drops the starting value, which means that no ground edges were found.
	if (!(bestdist > 4 && bestdist < maxjumpdistance))
		return;
	int traveltype;
	float speed;
	if (bestdist > 48 || std::fabs(end[2] - start[2]) >= 8) {
		// Walking off is tried before jumping, as it needs no launch. The speed found is raised a
		// little, so that the simulated player does not fall just short.
		if (AAS_HorizontalVelocityForJump(0, start, end, &speed)) {
			traveltype = TRAVEL_WALKOFFLEDGE;
			speed *= 1.2f;
		} else if (AAS_HorizontalVelocityForJump(s.phys_jumpvel, start, end, &speed)) {
			traveltype = TRAVEL_JUMP;
			speed *= 1.05f;
			// A jump almost straight up gives no usable direction to run in, so less than 10 units
			// of horizontal way is refused.
			vec3_t h = {end[0] - start[0], end[1] - start[1], 0};
			if (VectorLength(h) < 10)
				return;
		} else {
			return;
		}
	} else {
		// A narrow gap with almost no height difference is crossed by simply walking on, so no
		// speed is computed.
		traveltype = TRAVEL_WALKOFFLEDGE;
		speed = 400;
	}
	if (!std::isfinite(speed))
		return;
	vec3_t dir, teststart;
	VectorSubtract(end, start, dir);
	VectorNormalize(dir);
	bool solid;
	// One unit past the start edge there must be a gap. If the floor goes on, or the box is in
	// solid, there is nothing to jump over here.
	VectorAdd(start, dir, teststart);
	if (AAS_FloorGoesOn(teststart, &solid) || solid)
		return;
	// The same test from the other side, one unit before the landing edge.
	VectorSubtract(end, dir, teststart);
	if (AAS_FloorGoesOn(teststart, &solid) || solid)
		return;
	int stopevent = SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE;
	// A flight that touches a cluster portal is cut short and refused later, unless one of the two
	// areas is itself a portal.
	if (!AAS_AreaClusterPortal(area1num) && !AAS_AreaClusterPortal(area2num))
		stopevent |= SE_TOUCHCLUSTERPORTAL;
	vec3_t cmdmove = {0, 0, 0};
	if (traveltype == TRAVEL_JUMP)
		cmdmove[2] = s.phys_jumpvel;
	vec3_t h = {end[0] - start[0], end[1] - start[1], 0};
	VectorNormalize(h);
	const vec3_t side = {h[1], -h[0], 0};
	bool reached = false;
	// Aims at the goal point first, then one unit to either side of it, and stops at the first try
	// that arrives.
	for (int i = 0; i < 3 && !reached; i++) {
		vec3_t target;
		VectorCopy(end, target);
		if (i == 1)
			VectorAdd(target, side, target);
		else if (i == 2)
			VectorSubtract(target, side, target);
		vec3_t velocity = {target[0] - start[0], target[1] - start[1], 0};
		VectorNormalize(velocity);
		vec3_t along;
		VectorCopy(velocity, along);
		VectorScale(velocity, speed, velocity);
		PredictedMovement move;
		AAS_PredictClientMovement(&move, -1, start, PRESENCE_NORMAL, 1, velocity, cmdmove, 3, 30, 0.1f, stopevent, 0, 0);
		// A flight that takes all 30 frames or ends in slime, lava or a portal gives up the pair;
		// the other aims are not tried.
		if (move.frames > 29 || (move.stopevent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_TOUCHCLUSTERPORTAL)))
			return;
		vec3_t back;
		// Looks back 64 units along the flight from where it ended, so a player who passed over
		// area2 or slid just beyond it still counts as having reached it.
		VectorMA(move.endpos, -64, along, back);
		back[2] += 1;
		int areas[10];
		int numareas = AAS_TraceAreas(move.endpos, back, areas, nullptr, 10);
		for (int k = 0; k < numareas; k++)
			if (areas[k] == area2num)
				reached = true;
	}
	if (!reached)
		return;
	float hdist = std::sqrt((end[0] - start[0]) * (end[0] - start[0]) + (end[1] - start[1]) * (end[1] - start[1]));
	float time;
	if (traveltype == TRAVEL_WALKOFFLEDGE && end[2] - start[2] > hdist)
		time = float(int((end[2] - start[2]) * 50 / g + s.rs_startwalkoffledge));
	else
		time = float(int(VectorDistance(start, end) * 240 / s.phys_maxwalkvelocity + s.rs_startjump));
	// Landing on a jump pad costs no time for damage. For other areas the larger amount is tested
	// first, and only one of the two is added.
	if (!AAS_AreaJumpPad(area2num)) {
		float fall = std::sqrt(2 * std::fabs(start[2] - end[2]) / g) * g;
		fall = fall * fall * 0.0001f;
		if (fall > s.phys_falldelta5)
			time = float(int(time + s.rs_falldamage5));
		else if (fall > s.phys_falldelta10)
			time = float(int(time + s.rs_falldamage10));
	}
	AAS_AddReachability(area1num, area2num, 0, 0, start, end, traveltype, time);
}

// [SECTION] EQUIPMENT AND MOVERS --------------------------------------------------

namespace {

// Where a pass starting in an area begins: the floor below its centre;
// false when the drop starts in solid.
bool AAS_AreaStartPoint(int areanum, vec3_t start)
{
	vec3_t center, end;
	VectorCopy(aasworld.areas[areanum].center, center);
	if (!AAS_PointAreaNum(center))
		Log_Write("area %d center %f %f %f in solid?\r\n", areanum, center[0], center[1], center[2]);
	// The centre of an area usually hangs in the air. Dropping a crouched box from it gives a spot
	// on the floor where a player can stand.
	VectorCopy(center, end);
	end[2] -= 1000;
	AasTraceResult trace = AAS_TraceClientBBox(center, end, PRESENCE_CROUCH, -1);
	if (trace.startsolid)
		return false;
	VectorCopy(trace.endpos, start);
	return true;
}

bool AAS_HasReachabilityTo(int area1num, int area2num) { return AAS_ReachabilityExists(area1num, area2num) != 0; }

// Puts the records of a temporary list back at the head of the free list and lowers the count for
// each. The next pointer is saved first because the record is wiped. Do not use it on a list in
// areareachability: its head would go on pointing at free records.
void AAS_FreeReachabilityList(LinkedReachability *list)
{
	while (list) {
		LinkedReachability *next = list->next;
		memset(list, 0, sizeof(*list));
		list->next = nextreachability;
		nextreachability = list;
		numlreachabilities--;
		list = next;
	}
}

} // namespace

// Looks for solid faces of area2 that can be hooked from the floor of area1 and links area1 to the
// area below the hook point. That area need not be area2, so the target is looked up anew for each
// face.
void AAS_Reachability_Grapple(int area1num, int area2num)
{
	const AasArea &area1 = aasworld.areas[area1num], &area2 = aasworld.areas[area2num];
	if (!AAS_AreaGrounded(area1num) || AAS_AreaSwim(area1num) || AAS_AreaCrouch(area1num) ||
		area2.maxs[2] < area1.mins[2]) {
		aasreachrejects.grapple++;
		return;
	}
	vec3_t start;
	if (!AAS_AreaStartPoint(area1num, start))
		return;
	const float g = aassettings.phys_gravity;
	const int fallheight = int(0.5f * g * (547.72253f / g) * (547.72253f / g));
	for (int i = 0; i < area2.numfaces; i++) {
		int entry = aasworld.faceindex[area2.firstface + i];
		int facenum = AbsNum(entry);
		const AasFace &face = aasworld.faces[facenum];
		if (!(face.faceflags & FACE_SOLID) || face.numedges < 1)
			continue;
		const AasPlane &plane = aasworld.planes[face.planenum];
		vec3_t v;
		VectorSubtract(Vertex(aasworld.edgeindex[face.firstedge], 0), start, v);
		// The start must be on the front side of the face; from behind it the hook could not hit
		// it.
		if (DotProduct(v, plane.normal) > 0)
			continue;
		vec3_t center;
		AAS_FaceCenter(facenum, center);
		// The face centre must be at least 64 units up, and the face must not look upward at all,
		// which leaves walls and ceilings.
		if (center[2] - start[2] < 64 || plane.normal[2] > 0)
			continue;
		float dx = center[0] - start[0], dy = center[1] - start[1];
		float hdist = std::sqrt(dx * dx + dy * dy);
		// Limits the range to 2000 units and asks for a minimum steepness: at 1000 units away the
		// point must be about 268 units higher.
		if (hdist <= 0 || hdist > 2000 || (center[2] - start[2]) / hdist < 0.26794919f)
			continue;
		vec3_t traceend;
		VectorMA(center, -500, plane.normal, traceend);
		const vec3_t zero = {0, 0, 0};
		BotTraceResult bsptrace = AAS_Trace(center, zero, zero, traceend, 0, BOTCONTENTS_SOLID);
		// The trace is 500 units long, so the fraction times 500 is the depth behind the face.
		// Real map geometry has to be within 32 units: a fraction of 0.05 gives 25 and passes, 0.1
		// gives 50 and does not.
		if ((bsptrace.surfaceFlags & 4) || bsptrace.fraction * 500 > 32)
			continue;
		vec3_t hook, dir, teststart;
		VectorCopy(bsptrace.endpos, hook);
		VectorSubtract(center, start, dir);
		VectorNormalize(dir);
		VectorMA(start, 4, dir, teststart);
		AasTraceResult trace = AAS_TraceClientBBox(teststart, hook, PRESENCE_NORMAL, -1);
		// A player box flying from the start must get within 24 units of the face centre, or
		// something is in the way.
		if (VectorDistance(trace.endpos, center) > 24)
			continue;
		vec3_t down;
		VectorCopy(trace.endpos, down);
		down[2] -= float(fallheight);
		trace = AAS_TraceClientBBox(trace.endpos, down, PRESENCE_NORMAL, -1);
		// No floor was met within the height from which a player may drop, so letting go of the
		// hook would be too far a fall.
		if (trace.fraction >= 1)
			continue;
		int areanum = AAS_PointAreaNum(trace.endpos);
		if (!areanum || AAS_AreaLava(areanum) || AAS_AreaSlime(areanum) || areanum == area1num ||
			AAS_HasReachabilityTo(area1num, areanum) || !AAS_AreaGrounded(areanum))
			continue;
		int areas[20];
		int numareas = AAS_TraceAreas(start, hook, areas, nullptr, 20);
		// A full array may have cut off further areas, so 20 or more count as if a portal had been
		// seen.
		bool portal = numareas >= 20;
		for (int k = 0; k < numareas && !portal; k++)
			portal = AAS_AreaClusterPortal(areas[k]);
		if (portal)
			continue;
		float time = float(int(VectorDistance(hook, start) * 0.25f + aassettings.rs_startgrapple));
		if (!AAS_AddReachability(area1num, areanum, entry, 0, start, hook, TRAVEL_GRAPPLEHOOK, time))
			return;
	}
}

// Links area1 to a flagged area that a player can reach by a rocket jump from its floor. Each
// ground face at least 64 units higher is tried as the goal, and the first that the simulation
// confirms is stored. Returns 1 when a travel was added.
int AAS_Reachability_WeaponJump(int area1num, int area2num)
{
	const AasArea &area1 = aasworld.areas[area1num], &area2 = aasworld.areas[area2num];
	if (!AAS_AreaGrounded(area1num) || AAS_AreaSwim(area1num) || !AAS_AreaGrounded(area2num) ||
		!(aasworld.areasettings[area2num].areaflags & AREA_WEAPONJUMP) || area2.maxs[2] < area1.mins[2]) {
		aasreachrejects.weaponjump++;
		return 0;
	}
	vec3_t start;
	if (!AAS_AreaStartPoint(area1num, start))
		return 0;
	for (int i = 0; i < area2.numfaces; i++) {
		int facenum = AbsNum(aasworld.faceindex[area2.firstface + i]);
		if (!(aasworld.faces[facenum].faceflags & FACE_GROUND) || aasworld.faces[facenum].numedges < 3)
			continue;
		vec3_t center;
		AAS_FaceCenter(facenum, center);
		if (center[2] - start[2] < 64)
			continue;
		float zvel = AAS_RocketJumpZVelocity(start);
		float speed;
		// Written as a negated comparison so that a speed that is not a number is refused too.
		if (!AAS_HorizontalVelocityForJump(zvel, start, center, &speed) || !(speed < 300))
			continue;
		const vec3_t velocity = {0, 0, zvel};
		const vec3_t cmdmove = {(center[0] - start[0]) * speed, (center[1] - start[1]) * speed, 0};
		PredictedMovement move;
		AAS_PredictClientMovement(&move, -1, start, PRESENCE_NORMAL, 1, velocity, cmdmove, 30, 30, 0.1f,
			SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_TOUCHJUMPPAD |
				SE_HITGROUNDAREA,
			area2num, 0);
		// Coming down in area2 or touching a jump pad counts as success; slime, lava and a
		// damaging landing do not, even if the flight ended in time.
		if (move.frames < 30 && !(move.stopevent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE)) &&
			(move.stopevent & (SE_HITGROUNDAREA | SE_TOUCHJUMPPAD))) {
			return AAS_AddReachability(area1num, area2num, 0, 0, start, center, TRAVEL_ROCKETJUMP,
				float(int(aassettings.rs_rocketjump))) ? 1 : 0;
		}
	}
	return 0;
}

namespace {

// The integer part of a float that fits an int; 0 otherwise.
int AAS_WholeNumber(float f) { return std::isfinite(f) && std::fabs(f) < 2147483520.0f ? int(f) : 0; }

} // namespace

void AAS_Reachability_JumpPad()
{
	int visualize = int(LibVarValue("bot_visualizejumppads", "0"));
	const vec3_t zero = {0, 0, 0};
	// Handles each push trigger in two stages: where the launch alone carries a player, and which
	// further ground he can reach by steering in the air. A strong sideways launch ends after the
	// first stage.
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		if (!AAS_EntityIsClass(ent, "trigger_push"))
			continue;
		vec3_t areastart, absmins, absmaxs, velocity;
		if (!AAS_GetJumpPadInfo(ent, areastart, absmins, absmaxs, velocity))
			continue;
		AasLink *areas = AAS_LinkEntityClientBBox(absmins, absmaxs, -1, PRESENCE_CROUCH);
		bool padarea = false;
		for (AasLink *link = areas; link; link = link->next_area)
			if (AAS_AreaJumpPad(link->areanum))
				padarea = true;
		if (!padarea) {
			botimport.Print(BotPrintMessage, "trigger_push not in any jump pad area\n");
			AAS_UnlinkFromAreas(areas);
			continue;
		}
		botimport.Print(BotPrintMessage, "found a trigger_push with velocity %f %f %f\n", velocity[0], velocity[1],
			velocity[2]);
		int teamflags = AAS_TravelFlagsForTeam(ent);
		if (velocity[0] || velocity[1]) {
			vec3_t org, vel;
			VectorCopy(areastart, org);
			VectorCopy(velocity, vel);
			PredictedMovement move{};
			bool ownpad = true;
			// A flight can come down on the pad it started from. The simulation then goes on from
			// there with the remaining velocity, at most 20 times, until it ends somewhere else.
			for (int i = 0; i < 20 && ownpad; i++) {
				AAS_PredictClientMovement(&move, -1, org, PRESENCE_NORMAL, 0, vel, zero, 0, 30, 0.1f,
					SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE |
						SE_TOUCHJUMPPAD | SE_TOUCHTELEPORTER,
					0, visualize);
				ownpad = false;
				for (AasLink *link = areas; link; link = link->next_area)
					if (AAS_AreaJumpPad(link->areanum) && move.endarea == link->areanum)
						ownpad = true;
				if (ownpad) {
					VectorCopy(move.endpos, org);
					VectorCopy(move.velocity, vel);
				}
			}
			// Still on its own pad after the last round, or outside the areas: there is no target
			// to store, but the steered stage may still find one.
			if (!ownpad && move.endarea) {
				float hspeed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
				for (AasLink *link = areas; link; link = link->next_area) {
					if (!AAS_AreaJumpPad(link->areanum) || AAS_HasReachabilityTo(link->areanum, move.endarea))
						continue;
					// The launch speeds go into the face and edge fields as whole numbers.
					// AAS_Optimize therefore must not renumber these two fields for this travel
					// type.
					if (!AAS_AddReachability(link->areanum, move.endarea, AAS_WholeNumber(velocity[2]),
							AAS_WholeNumber(hspeed), areastart, move.endpos, TRAVEL_JUMPPAD | teamflags,
							float(int(aassettings.rs_jumppad)))) {
						AAS_UnlinkFromAreas(areas);
						return;
					}
				}
			}
			// With more than 100 units of sideways speed on an axis the player cannot steer
			// freely, so the search for other targets is left out.
			if (std::fabs(velocity[0]) > 100 || std::fabs(velocity[1]) > 100) {
				AAS_UnlinkFromAreas(areas);
				continue;
			}
		}
		for (int area2num = 1; area2num < aasworld.numareas; area2num++) {
			bool skip = false;
			// Skips an area that is part of the pad itself or that can already be reached from one
			// of the pad's areas.
			for (AasLink *link = areas; link && !skip; link = link->next_area)
				skip = AAS_HasReachabilityTo(link->areanum, area2num) || link->areanum == area2num;
			if (skip)
				continue;
			const AasArea &area2 = aasworld.areas[area2num];
			for (int i = 0; i < area2.numfaces; i++) {
				int facenum = AbsNum(aasworld.faceindex[area2.firstface + i]);
				if (!(aasworld.faces[facenum].faceflags & FACE_GROUND) || aasworld.faces[facenum].numedges < 3)
					continue;
				vec3_t center;
				AAS_FaceCenter(facenum, center);
				// Only ground at or above the launch point is considered as a goal for steering.
				if (areastart[2] > center[2])
					continue;
				float speed;
				if (!AAS_HorizontalVelocityForJump(velocity[2], areastart, center, &speed) || !(speed < 150))
					continue;
				const vec3_t cmdmove = {(center[0] - areastart[0]) * speed, (center[1] - areastart[1]) * speed, 0};
				PredictedMovement move;
				AAS_PredictClientMovement(&move, -1, areastart, PRESENCE_NORMAL, 0, velocity, cmdmove, 30, 30, 0.1f,
					SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_TOUCHJUMPPAD |
						SE_TOUCHTELEPORTER | SE_HITGROUNDAREA,
					area2num, 0);
				// The flight must end within the 30 frames, without harm, and by reaching the
				// wanted area, a jump pad or a teleporter.
				if (move.frames >= 30 || (move.stopevent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE)) ||
					!(move.stopevent & (SE_HITGROUNDAREA | SE_TOUCHJUMPPAD | SE_TOUCHTELEPORTER)))
					continue;
				bool inown = false;
				for (AasLink *link = areas; link; link = link->next_area)
					if (move.endarea == link->areanum)
						inown = true;
				if (inown)
					continue;
				float cmdspeed = std::sqrt(cmdmove[0] * cmdmove[0] + cmdmove[1] * cmdmove[1]);
				for (AasLink *link = areas; link; link = link->next_area) {
					if (!AAS_AreaJumpPad(link->areanum) || AAS_HasReachabilityTo(link->areanum, area2num))
						continue;
					if (!AAS_AddReachability(link->areanum, move.endarea, AAS_WholeNumber(velocity[2]),
							AAS_WholeNumber(cmdspeed), areastart, center, TRAVEL_JUMPPAD | teamflags,
							float(int(aassettings.rs_aircontrolledjumppad)))) {
						AAS_UnlinkFromAreas(areas);
						return;
					}
				}
			}
		}
		AAS_UnlinkFromAreas(areas);
	}
}

namespace {

// Reachabilities between a polygon and every area whose ground edge comes
// within 192 of it; the records are returned as a list of their own.
LinkedReachability *AAS_FindFaceReachabilities(const vec3_t *facepoints, int numpoints, const AasPlane *plane,
	int towardsface)
{
	// These lists are work material for AAS_Reachability_FuncBobbing: the caller owns them and
	// gives them back through AAS_FreeReachabilityList. If the heap runs out the part found so far
	// is returned.
	LinkedReachability *list = nullptr;
	const AasSettings &s = aassettings;
	const float g = s.phys_gravity;
	const float maxjumpdistance = 2 * s.phys_maxvelocity * (s.phys_jumpvel / g + std::sqrt(s.rs_maxjumpfallheight / (0.5f * g)));
	for (int areanum = 1; areanum < aasworld.numareas; areanum++) {
		const AasArea &area = aasworld.areas[areanum];
		float bestdist = 999999;
		vec3_t beststart = {0, 0, 0}, beststart2 = {0, 0, 0}, bestend = {0, 0, 0}, bestend2 = {0, 0, 0};
		int bestfacenum = 0;
		const AasPlane *bestplane = nullptr;
		for (int i = 0; i < area.numfaces; i++) {
			int facenum = AbsNum(aasworld.faceindex[area.firstface + i]);
			const AasFace &face = aasworld.faces[facenum];
			if (!(face.faceflags & FACE_GROUND))
				continue;
			const AasPlane *faceplane = &aasworld.planes[face.planenum];
			for (int j = 0; j < face.numedges; j++) {
				int e = aasworld.edgeindex[face.firstedge + j];
				for (int k = 0; k < numpoints; k++) {
					float dist = AAS_ClosestEdgePoints(Vertex(e, 0), Vertex(e, 1), facepoints[k],
						facepoints[(k + 1) % numpoints], faceplane, plane, beststart, bestend, beststart2, bestend2,
						bestdist);
					// The returned distance is lower only when this edge beat the best one, so
					// face and plane are noted exactly then. An equal distance merely widens the
					// stretch.
					if (dist < bestdist) {
						bestdist = dist;
						bestfacenum = facenum;
						bestplane = faceplane;
					}
				}
			}
		}
		// Ground further than 192 units from the polygon is out of reach; a missing plane means
		// that the area has no ground edge to compare.
		if (bestdist > 192 || !bestplane)
			continue;
		vec3_t start, end;
		VectorMiddle(beststart, beststart2, start);
		VectorMiddle(bestend, bestend2, end);
		// The search puts the start on the ground and the end on the polygon, which suits
		// boarding. For leaving, the two are swapped.
		if (!towardsface) {
			vec3_t t;
			VectorCopy(start, t);
			VectorCopy(end, start);
			VectorCopy(t, end);
		}
		float hdist = std::sqrt((end[0] - start[0]) * (end[0] - start[0]) + (end[1] - start[1]) * (end[1] - start[1]));
		// The step onto or off the platform may rise by at most 32 units and fall by at most 128.
		if (hdist > maxjumpdistance || end[2] - start[2] > 32 || start[2] - end[2] > 128)
			continue;
		float speed;
		// Gaps up to 32 units are simply stepped over. Wider ones must be crossable without a
		// jump; the speed itself is not kept.
		if (hdist > 32 && !AAS_HorizontalVelocityForJump(0, start, end, &speed))
			continue;
		start[2] += 1;
		end[2] += 1;
		vec3_t testpoint;
		// In both directions this is the end that lies on the polygon. It is moved to the height
		// of the ground face to see whether the platform is above that ground; if it is not, a
		// rise of more than 16 units is refused.
		VectorCopy(towardsface ? end : start, testpoint);
		testpoint[2] = (bestplane->dist - DotProduct(bestplane->normal, testpoint)) / bestplane->normal[2];
		if (!AAS_PointInsideFace(bestfacenum, testpoint, 0.1f) && end[2] - start[2] > 16)
			continue;
		LinkedReachability *r = AAS_AllocReachability();
		if (!r)
			return list;
		r->areanum = areanum;
		r->facenum = 0;
		r->edgenum = 0;
		VectorCopy(start, r->start);
		VectorCopy(end, r->end);
		// Type and time stay empty, since the real travel is made later from one boarding and one
		// leaving record.
		r->traveltype = 0;
		r->traveltime = 0;
		r->next = list;
		list = r;
		AAS_PermanentLine(start, end, towardsface ? 1 : 2);
	}
	return list;
}

} // namespace

void AAS_Reachability_FuncBobbing()
{
	const vec3_t zero = {0, 0, 0};
	// Models a bobbing platform as a flat rectangle at each end of its movement. Areas near one
	// end are places to board, areas near the other are places to leave, and each combination of
	// the two becomes a travel.
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		if (!AAS_EntityIsClass(ent, "func_bobbing"))
			continue;
		float height = 0;
		AAS_FloatForBSPEpairKey(ent, "height", &height);
		if (!height)
			height = 32;
		char model[MAX_QPATH];
		if (!AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model))) {
			botimport.Print(BotPrintError, "func_bobbing without model\n");
			continue;
		}
		int modelnum = model[0] ? AAS_IntOfText(model + 1) : 0;
		if (modelnum < 1) {
			botimport.Print(BotPrintError, "func_bobbing with invalid model number\n");
			continue;
		}
		vec3_t origin = {0, 0, 0}, mins, maxs, unused, mid;
		AAS_VectorForBSPEpairKey(ent, "origin", origin);
		AAS_BSPModelMinsMaxsOrigin(modelnum, zero, mins, maxs, unused);
		VectorAdd(mins, origin, mins);
		VectorAdd(maxs, origin, maxs);
		VectorMiddle(mins, maxs, mid);
		int spawnflags = 0;
		AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
		// The first flag bit means movement along x, the second along y, and neither means up and
		// down.
		int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
		vec3_t move_start, move_end;
		VectorCopy(mid, move_start);
		VectorCopy(mid, move_end);
		move_start[axis] -= height;
		move_end[axis] += height;
		Log_Write("funcbob model %d, start = {%1.1f, %1.1f, %1.1f} end = {%1.1f, %1.1f, %1.1f}\n", modelnum,
			move_start[0], move_start[1], move_start[2], move_end[0], move_end[1], move_end[2]);
		vec3_t points[2][4], toppoint[2];
		AasPlane planes[2];
		const float *positions[2] = {move_start, move_end};
		bool inareas = true;
		for (int p = 0; p < 2; p++) {
			const float *pos = positions[p];
			// The rectangles lie 24 units above the top of the platform, moved along with it to
			// the end position.
			float z = maxs[2] + 24 + (pos[2] - mid[2]);
			const float cx[4] = {maxs[0], maxs[0], mins[0], mins[0]}, cy[4] = {maxs[1], mins[1], mins[1], maxs[1]};
			for (int k = 0; k < 4; k++)
				VectorSet(points[p][k], cx[k] + pos[0] - mid[0], cy[k] + pos[1] - mid[1], z);
			planes[p] = AasPlane{{0, 0, 1}, z, 2};
			VectorSet(toppoint[p], pos[0], pos[1], z);
			// Both end positions must lie inside the area data; otherwise the platform is skipped
			// altogether.
			if (!AAS_PointAreaNum(toppoint[p]))
				inareas = false;
		}
		if (!inareas)
			continue;
		// positions are packed in 16 bits each, as the movement code unpacks them
		int startpos = AAS_WholeNumber(move_start[axis]), endpos = AAS_WholeNumber(move_end[axis]);
		bool packable = modelnum <= 0xffff && std::isfinite(move_start[axis]) && std::isfinite(move_end[axis]) &&
			move_start[axis] >= -32768 && move_start[axis] < 32768 && move_end[axis] >= -32768 &&
			move_end[axis] < 32768;
		if (!packable)
			continue;
		int teamflags = AAS_TravelFlagsForTeam(ent);
		// A sideways platform can be ridden in both directions, so the roles of the two ends are
		// exchanged for a second pass. An upright one is stored only from its first position to
		// its second.
		int passes = (spawnflags & 3) ? 2 : 1;
		for (int pass = 0; pass < passes; pass++) {
			int board = pass, leave = pass ^ 1;
			LinkedReachability *boarding = AAS_FindFaceReachabilities(points[board], 4, &planes[board], 1);
			LinkedReachability *leaving = AAS_FindFaceReachabilities(points[leave], 4, &planes[leave], 0);
			int boardpos = board ? endpos : startpos, leavepos = board ? startpos : endpos;
			for (LinkedReachability *b = boarding; b; b = b->next) {
				for (LinkedReachability *l = leaving; l; l = l->next) {
					Log_Write("funcbob reach from area %d to %d\n", b->areanum, l->areanum);
					vec3_t dir = {b->start[0] - toppoint[board][0], b->start[1] - toppoint[board][1], 0};
					VectorNormalize(dir);
					vec3_t p1, p2;
					// Follows a line from just over the boarding point to 16 units further out,
					// away from the platform, and picks the waiting place there. With several
					// areas on that line the point where the second begins is used.
					VectorAdd(b->start, dir, p1);
					VectorMA(b->start, 16, dir, p2);
					p1[2] += 1;
					p2[2] += 1;
					int areas[10];
					vec3_t areapoints[10];
					int numareas = AAS_TraceAreas(p1, p2, areas, areapoints, 10);
					if (numareas <= 0)
						continue;
					if (numareas == 1)
						VectorCopy(p2, b->start);
					else
						VectorCopy(areapoints[1], b->start);
					if (!AAS_PointAreaNum(b->start) || !AAS_PointAreaNum(l->end))
						continue;
					// Model number in the low 16 bits, spawn flags above: model 5 with flag 1
					// gives 65536 + 5 = 65541.
					int facenum = (modelnum & 0xffff) | (spawnflags << 16);
					// Boarding position in the high half, leaving position in the low half: 100
					// and 300 give 100 * 65536 + 300 = 6553900. The mask keeps a negative low
					// value out of the high half, so -100 is stored there as 65436.
					int edgenum = (boardpos << 16) | (leavepos & 0xffff);
					if (!AAS_AddReachability(b->areanum, l->areanum, facenum, edgenum, b->start, l->end,
							TRAVEL_FUNCBOB | teamflags, float(int(aassettings.rs_funcbob)))) {
						// Both temporary lists go back to the heap before the early return;
						// otherwise numlreachabilities would count records that belong to no area.
						AAS_FreeReachabilityList(boarding);
						AAS_FreeReachabilityList(leaving);
						return;
					}
				}
			}
			AAS_FreeReachabilityList(boarding);
			AAS_FreeReachabilityList(leaving);
		}
	}
}

// [SECTION] DRIVER ----------------------------------------------------------------

void AAS_InitReachability()
{
	// a computation still running for the previous map gives its memory back
	AAS_FreeReachabilityComputation();
	// Without area data there is nothing to compute, and the old memory has already been given
	// back above.
	if (!aasworld.loaded)
		return;
	// The file brought its own travels and no recomputation is forced. Progress is set to its
	// final value, so AAS_ContinueInitReachability returns 0 at once.
	if (aasworld.reachabilitysize && !int(LibVarGetValue("forcereachability"))) {
		aasworld.reachabilityProgress = aasworld.numareas + 2;
		return;
	}
	calcgrapplereach = int(LibVarGetValue("grapplereach"));
	aasreachrejects = AasReachabilityRejects{};
	aasworld.reachabilityProgress = 1;
	// The new travels are not in the file yet, so it is marked to be written.
	aasworld.savefile = 1;
	AAS_SetupReachabilityHeap();
	// At least one head is allocated, so the pointer exists even for a world without areas.
	int heads = aasworld.numareas > 0 ? aasworld.numareas : 1;
	areareachability = static_cast<LinkedReachability **>(GetClearedMemory(heads * int(sizeof(LinkedReachability *))));
	AAS_SetWeaponJumpAreaFlags();
}

int AAS_ContinueInitReachability()
{
	// Does one slice of the work per call and returns 1 while there may be more. Progress runs
	// from 1 to numareas for the pair passes, then one call reports that they are done, one runs
	// the entity passes and stores the result, and numareas + 2 means finished.
	if (!aasworld.loaded || aasworld.reachabilityProgress >= aasworld.numareas + 2)
		return 0;
	if (aasworld.reachabilityProgress == 1) {
		botimport.Print(BotPrintMessage, "calculating reachability...\n");
		lastpercentage = 0;
	}
	const int numareas = aasworld.numareas;
	const int framereachability = 2000, reachability_delay = 1000;
	int limit = aasworld.reachabilityProgress + framereachability;
	int starttime = Sys_MilliSeconds();
	for (int i = aasworld.reachabilityProgress; i < numareas && i < limit; i++) {
		// Raised before the work, so that when the loop is left early the next call goes on with
		// the following area.
		aasworld.reachabilityProgress++;
		// Travels out of jump pad areas come from AAS_Reachability_JumpPad alone, in the last
		// stage.
		if (AAS_AreaJumpPad(i))
			continue;
		bool triggerarea = aasworld.areasettings[i].contents & (AREACONTENTS_TELEPORTER | AREACONTENTS_JUMPPAD);
		for (int j = 1; j < numareas; j++) {
			if (i == j)
				continue;
			// Pad areas were skipped above, so this concerns teleporter areas: they are linked
			// only to other trigger areas, as whoever enters is carried off.
			if (triggerarea && !(aasworld.areasettings[j].contents & (AREACONTENTS_TELEPORTER | AREACONTENTS_JUMPPAD)))
				continue;
			// The passes run from the plainest travel to the most demanding, and the first success
			// ends the pair. A ladder pair stores both directions, so its reverse is caught here.
			if (AAS_ReachabilityExists(i, j))
				continue;
			if (AAS_Reachability_Swim(i, j))
				continue;
			if (AAS_Reachability_EqualFloorHeight(i, j))
				continue;
			if (AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(i, j))
				continue;
			if (AAS_Reachability_Ladder(i, j))
				continue;
			AAS_Reachability_Jump(i, j);
		}
		if (triggerarea)
			continue;
		// A second round over the goals, made once the ordinary travels are known: grapple and
		// weapon jumps are meant for areas that those did not reach.
		for (int j = 1; j < numareas; j++) {
			if (i == j || AAS_ReachabilityExists(i, j))
				continue;
			if (calcgrapplereach)
				AAS_Reachability_Grapple(i, j);
			AAS_Reachability_WeaponJump(i, j);
		}
		// Gives control back to the caller after about a second. The check comes after a whole
		// area, so one slow area can run over the limit.
		if (Sys_MilliSeconds() - starttime > reachability_delay)
			break;
		// Also stops when the progress in tenths of a percent has risen, so that it can be
		// printed: with 5000 areas, that is after every fifth one.
		if (aasworld.reachabilityProgress * 1000 / numareas > lastpercentage)
			break;
	}
	if (aasworld.reachabilityProgress == numareas) {
		botimport.Print(BotPrintMessage, "\r%6.1f%%", 100.0);
		botimport.Print(BotPrintMessage, "\nplease wait while storing reachability...\n");
		aasworld.reachabilityProgress++;
	} else if (aasworld.reachabilityProgress == numareas + 1) {
		// Runs in a single call, after the pair passes, because the ledge pass asks which areas
		// are already linked.
		for (int i = 1; i < numareas; i++) {
			if (!AAS_AreaJumpPad(i))
				AAS_Reachability_WalkOffLedge(i);
		}
		AAS_Reachability_JumpPad();
		AAS_Reachability_Teleport();
		AAS_Reachability_Elevator();
		AAS_Reachability_FuncBobbing();
		// The lists are copied into the area data before their memory is freed on the next line;
		// the order must not change.
		AAS_StoreReachability();
		AAS_FreeReachabilityComputation();
		aasworld.reachabilityProgress++;
		botimport.Print(BotPrintMessage, "calculating clusters...\n");
	} else {
		// Remembered for the next call, which compares against it to decide when to print again.
		lastpercentage = numareas > 0 ? aasworld.reachabilityProgress * 1000 / numareas : 1000;
		botimport.Print(BotPrintMessage, "\r%6.1f%%", double(lastpercentage) / 10.0);
	}
	return 1;
}
