// Routing: the tables built once per map (travel flags, area contents
// flags, reversed reachabilities, travel times inside areas, portal maxima,
// the areas reachabilities pass), the routing caches with their lists and
// age list, the two floods, eviction, enabling and disabling areas, the
// route-cache file, and the route queries.
//
// Sections (search for "[SECTION]"): TABLES, CACHES, FLOODS, ENABLING,
// ROUTE CACHE FILE, QUERIES, PREDICTION, GOALS, ACCESSORS, SET-UP.
//
// The area file (checked by the loader) and the route-cache file (read
// through the search path, so as untrusted as a downloaded one) feed these
// tables. Every block of the route-cache file is checked against the world
// before it is used; sums of travel times saturate at 65535 rather than
// wrap (a wrapped sum looks short, or 0, which the floods read as unset);
// and a cluster whose counts the world cannot hold gets no routes.
#include "botlib/be_aas.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

// [SECTION] TABLES ---------------------------------------------------------------

struct RoutingCache {
	// Tells eviction which list owns the cache: area caches hang off a cluster's slot, portal
	// caches off their goal area. It is set before a cache joins the age list, so eviction can
	// rely on it.
	uint8_t type;  // 0 portal cache, 1 area cache
	float time;
	int size;      // the bytes of the cache in the route-cache file: 64 + 3N
	int cluster;
	int areanum;
	vec3_t origin;
	// Both getters set this to 1, so the goal's own entry is nonzero and can be told from an area
	// without a route.
	float starttraveltime;
	int travelflags;
	RoutingCache *prev, *next;            // its list
	RoutingCache *time_prev, *time_next;  // the age list, oldest first
	// An entry counts from the area's first reachability, not from the start of the reachability
	// lump. Offset 0 is a valid choice, so whether an entry holds a route has to be read from the
	// matching travel time.
	uint8_t *reachabilities;              // N offsets
	// Indexed by cluster area number in an area cache and by portal number in a portal cache. 0
	// means no route was found.
	uint16_t *traveltimes;                // N times
	int count;                            // N
};

// Work record of three floods, which use different fields: the area flood reads the row of inside
// times, the portal flood the cluster to search next, and the hide flood the point where the area
// was entered.
struct RoutingUpdate {
	int cluster;
	int areanum;
	vec3_t start;
	uint16_t tmptraveltime;
	// Row of times from the end of each incoming link to the start of the reachability this area
	// leaves by. The index is the link's position in the area's reversed list.
	const uint16_t *areatraveltimes;
	int inlist;
	RoutingUpdate *next, *prev;
};

// One incoming reachability of an area. The floods run from the goal outwards, so they need to
// know who leads into an area, while the area settings list only what leads out of it.
struct ReversedLink {
	int linknum;  // reachability number
	int areanum;  // source area
	// The reachability's travel flags and time, read by the area flood for
	// every link it meets without a look into the reachability lump.
	int travelflags;
	int traveltime;
	// The order of this list is part of the data: the rows of inside times are indexed by position
	// in it, so the list must not be reordered once those rows are built.
	ReversedLink *next;
};

struct ReversedReachability {
	int numlinks;
	ReversedLink *first;
};

// A slice of the shared area index, holding the areas passed on the way. The destination area is
// tested separately by the prediction.
struct ReachabilityAreas {
	int firstarea, numareas;
};

// Also keeps the offsets within a byte: reachabilities past the first 128 of an area get no
// reversed link, so the flood stores offsets of 0 to 127 in the caches' uint8_t entries.
constexpr int MAX_REVERSED_LINKS = 128;
constexpr int MAX_REACHABILITYPASSAREAS = 32;
// Bytes of available memory below which a query starts evicting caches, oldest first.
constexpr int ROUTE_MEMORY_FLOOR = 1048576;
// A block is 64 + 3N bytes, with the times at byte 60 and the offsets at 64 + 2N. With N = 10 that
// is 94 bytes: times in 60 to 79, four zero bytes, offsets in 84 to 93.
constexpr int ROUTE_CACHE_HEAD = 64;
constexpr int32_t RCID = 0x4352454d;
constexpr int32_t RCVERSION = 2;
constexpr int ROUTE_CACHE_HEADER = 32;
// The ceiling of a stored time. A sum that reaches it stays there, so a very long route still
// compares as longer than the others and stays nonzero.
constexpr uint16_t MAX_TRAVELTIME = 65535;

// Bits a query allows. Reachability types and area contents share the one mask, and a way is
// refused when it has a bit the query lacks (flags & ~travelflags). Dry areas carry TFL_AIR, so a
// query without that bit cannot route through them.
enum TravelFlag : int {
	TFL_INVALID = 0x1,
	TFL_WALK = 0x2,
	TFL_CROUCH = 0x4,
	TFL_BARRIERJUMP = 0x8,
	TFL_JUMP = 0x10,
	TFL_LADDER = 0x20,
	TFL_WALKOFFLEDGE = 0x80,
	TFL_SWIM = 0x100,
	TFL_WATERJUMP = 0x200,
	TFL_TELEPORT = 0x400,
	TFL_ELEVATOR = 0x800,
	TFL_ROCKETJUMP = 0x1000,
	TFL_BFGJUMP = 0x2000,
	TFL_GRAPPLEHOOK = 0x4000,
	TFL_DOUBLEJUMP = 0x8000,
	TFL_RAMPJUMP = 0x10000,
	TFL_STRAFEJUMP = 0x20000,
	TFL_JUMPPAD = 0x40000,
	TFL_AIR = 0x80000,
	TFL_WATER = 0x100000,
	TFL_SLIME = 0x200000,
	TFL_LAVA = 0x400000,
	TFL_DONOTENTER = 0x800000,
	TFL_FUNCBOB = 0x1000000,
	TFL_BRIDGE = 0x4000000,
	TFL_NOTTEAM1 = 0x8000000,
	TFL_NOTTEAM2 = 0x10000000,
};


namespace {

// One area of the flood out of a do-not-enter start.
struct DoNotEnterStep {
	// Kept in 64 bits, so the sum can grow along a long chain of areas without wrapping; it is
	// saturated only when the result is handed back.
	int64_t cost;    // from the start to where it was entered
	int firstreach;  // the start's reachability this way begins with
	int state;       // 0 not met, 1 to be taken, 2 taken
	vec3_t point;    // where it was entered
};

// What the routing of the loaded world counts and keeps beside the world.
struct RouteState {
	int numareacacheupdates;
	int numportalcacheupdates;
	int routingcachesize;
	// Sizes the area flood's update records and its heap, so a flood in the largest cluster fits.
	int maxreachabilityareas;     // the largest reachability-area count of a cluster
	// Stays 0 until the whole set-up has succeeded. Queries, the route-cache file functions and
	// the cache flush on enabling test it before they touch the tables.
	int routable;                 // the tables are built
	unsigned short *hidetraveltimes;
	RoutingUpdate *hideupdates;
	// The area count the hide buffers were allocated for. A different count in the world makes the
	// next hide search allocate them again; 0 means there are none.
	int hideareas;
	int *heap;                    // the area flood's heap of cluster area numbers
	int *heappos;                 // each one's place in it
	// Number of entries in use. An area is in the heap at most once, so it cannot pass the
	// cluster's reachability-area count.
	int heapsize;
	DoNotEnterStep *dnesteps;     // per area, all states 0 between queries
	int *dnetouched;
	int dneareas;
};

RouteState route;

// Takes the sum in 64 bits, so the addition itself cannot overflow before the clamp: 65000 + 1000
// = 66000 gives 65535, and a negative sum gives 0.
uint16_t SaturatedTime(int64_t t) { return t >= MAX_TRAVELTIME ? MAX_TRAVELTIME : t <= 0 ? 0 : uint16_t(t); }


} // namespace

void AAS_InitTravelFlagFromType()
{
	int *t = aasworld.travelflagfortype;
	// Types that get no flag below stay TFL_INVALID, and a query that does not allow that bit
	// refuses them.
	for (int i = 0; i < AAS_MAX_TRAVELTYPES; i++)
		t[i] = TFL_INVALID;
	// The order has to match the numbering of the TRAVEL_ constants from TRAVEL_WALK up, because
	// the loop below assigns by position. A flag inserted or moved here shifts the meaning of
	// those after it.
	const int flags[] = {TFL_WALK, TFL_CROUCH, TFL_BARRIERJUMP, TFL_JUMP, TFL_LADDER, TFL_WALKOFFLEDGE, TFL_SWIM,
	                     TFL_WATERJUMP, TFL_TELEPORT, TFL_ELEVATOR, TFL_ROCKETJUMP, TFL_BFGJUMP, TFL_GRAPPLEHOOK,
	                     TFL_DOUBLEJUMP, TFL_RAMPJUMP, TFL_STRAFEJUMP, TFL_JUMPPAD, TFL_FUNCBOB};
	for (int i = 0; i < int(sizeof(flags) / sizeof(flags[0])); i++)
		t[TRAVEL_WALK + i] = flags[i];
}

// Turns a reachability's travel type into the mask the floods test. The team bits sit above the
// type proper, so they are read first and then masked off to leave an index into the table.
int AAS_TravelFlagForType(int traveltype)
{
	int tfl = 0;
	if (traveltype & TRAVELFLAG_NOTTEAM1)
		tfl |= TFL_NOTTEAM1;
	if (traveltype & TRAVELFLAG_NOTTEAM2)
		tfl |= TFL_NOTTEAM2;
	traveltype &= TRAVELTYPE_MASK;
	// An index outside the table yields TFL_INVALID alone; team flags gathered above are dropped
	// with it.
	if (traveltype < 0 || traveltype >= AAS_MAX_TRAVELTYPES)
		return TFL_INVALID;
	return tfl | aasworld.travelflagfortype[traveltype];
}

// Computed once per area at set-up and stored, so the floods test an area's contents with a single
// mask. Exactly one of water, slime, lava and air is set, with water taking precedence when
// several contents bits are present; the other flags are added on top.
static int AAS_GetAreaContentsTravelFlags(int areanum)
{
	int contents = aasworld.areasettings[areanum].contents;
	int tfl = 0;
	if (contents & AREACONTENTS_WATER)
		tfl |= TFL_WATER;
	else if (contents & AREACONTENTS_SLIME)
		tfl |= TFL_SLIME;
	else if (contents & AREACONTENTS_LAVA)
		tfl |= TFL_LAVA;
	else
		tfl |= TFL_AIR;
	if (contents & AREACONTENTS_DONOTENTER)
		tfl |= TFL_DONOTENTER;
	if (contents & AREACONTENTS_NOTTEAM1)
		tfl |= TFL_NOTTEAM1;
	if (contents & AREACONTENTS_NOTTEAM2)
		tfl |= TFL_NOTTEAM2;
	if (aasworld.areasettings[areanum].areaflags & AREA_BRIDGE)
		tfl |= TFL_BRIDGE;
	return tfl;
}

// A plain table read without a range check: the area number must be valid and the tables must have
// been built.
int AAS_AreaContentsTravelFlags(int areanum) { return aasworld.areacontentstravelflags[areanum]; }

// Straight-line distance scaled by how the area is moved through. 100 units give 100 when swimming
// and 33 on foot, while a crouch area costs more than its length.
unsigned short AAS_AreaTravelTime(int areanum, const vec3_t start, const vec3_t end)
{
	vec3_t dir;
	VectorSubtract(start, end, dir);
	float dist = VectorLength(dir);
	if (AAS_AreaCrouch(areanum))
		dist *= 1.3f;
	else if (AAS_AreaSwim(areanum))
		dist *= 1.0f;
	else
		dist *= 0.33f;
	// Written as a negated test so that a NaN distance lands here too. Converting such a value, or
	// one beyond the range of int, would be undefined.
	if (!(dist < 65535.0f))
		return MAX_TRAVELTIME;
	int t = int(dist);
	// At least 1, so a short hop still costs something and the sum cannot be mistaken for the 0
	// that means unset.
	return uint16_t(t < 1 ? 1 : t);
}

// Cluster area number of an area in a cluster, or -1 when it has none there.
static int AAS_AreaNumberInCluster(int cluster, int areanum)
{
	// The sign of the cluster field tells the kind of area: positive is the cluster itself,
	// negative is a portal, 0 is no cluster. A value of -3 means portal 3, which has one area
	// number on its front side and another on its back side.
	const AasAreaSettings &s = aasworld.areasettings[areanum];
	if (s.cluster > 0)
		return s.cluster == cluster ? s.clusterareanum : -1;
	if (s.cluster == 0)
		return -1;
	const AasPortal &p = aasworld.portals[-s.cluster];
	if (p.frontcluster == cluster)
		return p.clusterareanum[0];
	if (p.backcluster == cluster)
		return p.clusterareanum[1];
	return -1;
}

// The pointers are cleared after the memory is released, so that running set-up or shutdown again
// does not free a block twice.
static void AAS_FreeRouteTables()
{
	FreeMemory(aasworld.areacontentstravelflags);
	FreeMemory(aasworld.areaupdate);
	FreeMemory(aasworld.portalupdate);
	FreeMemory(aasworld.reversedreachability);
	FreeMemory(aasworld.areatraveltimes);
	FreeMemory(aasworld.portalmaxtraveltimes);
	FreeMemory(aasworld.reachabilityareaindex);
	FreeMemory(aasworld.reachabilityareas);
	aasworld.areacontentstravelflags = nullptr;
	aasworld.areaupdate = nullptr;
	aasworld.portalupdate = nullptr;
	aasworld.reversedreachability = nullptr;
	aasworld.areatraveltimes = nullptr;
	aasworld.portalmaxtraveltimes = nullptr;
	aasworld.reachabilityareaindex = nullptr;
	aasworld.reachabilityareas = nullptr;
}

// Turns the outgoing lists of the areas into one incoming list per destination area. List heads
// and links share a single block, with the heads first, so one free releases both.
static bool AAS_CreateReversedReachability()
{
	// Summed in 64 bits because the allocator takes an int: a total past INT_MAX is refused here
	// rather than cut down to a smaller block.
	int64_t bytes = int64_t(aasworld.numareas) * int64_t(sizeof(ReversedReachability))
		+ int64_t(aasworld.reachabilitysize) * int64_t(sizeof(ReversedLink));
	if (bytes > INT_MAX)
		return false;
	char *block = static_cast<char *>(GetClearedMemory(int(bytes)));
	if (!block)
		return false;
	aasworld.reversedreachability = reinterpret_cast<ReversedReachability *>(block);
	ReversedLink *links = reinterpret_cast<ReversedLink *>(block + size_t(aasworld.numareas) * sizeof(ReversedReachability));
	int next = 0;
	// Starts at 1, because area number 0 stands for no area throughout the routing.
	for (int i = 1; i < aasworld.numareas; i++) {
		const AasAreaSettings &s = aasworld.areasettings[i];
		if (s.numreachableareas > MAX_REVERSED_LINKS)
			botimport.Print(BotPrintWarning, "area %d has more than %d reachabilities\n", i, MAX_REVERSED_LINKS);
		int n = s.numreachableareas < MAX_REVERSED_LINKS ? s.numreachableareas : MAX_REVERSED_LINKS;
		for (int j = 0; j < n; j++) {
			int linknum = s.firstreachablearea + j;
			// The list head is that of the area the reachability leads to; the area it leaves from
			// goes into the link.
			ReversedReachability &rev = aasworld.reversedreachability[aasworld.reachability[linknum].areanum];
			ReversedLink *link = &links[next++];
			link->linknum = linknum;
			link->areanum = i;
			link->travelflags = AAS_TravelFlagForType(aasworld.reachability[linknum].traveltype);
			link->traveltime = aasworld.reachability[linknum].traveltime;
			// Links are put in front, so a list runs from the last one added to the first. The
			// inside times are filled by walking the same list, which keeps the two in step.
			link->next = rev.first;
			rev.first = link;
			rev.numlinks++;
		}
	}
	return true;
}

// Builds areatraveltimes[area][out][in]: the time from where incoming link `in` arrives to where
// outgoing reachability `out` begins. The first pass sums the size and the second lays out the
// block, so their row and length formulas must stay identical.
static bool AAS_CalculateAreaTravelTimes()
{
	// One block: a row table per area, the row pointers, the rows.
	int64_t bytes = int64_t(aasworld.numareas) * int64_t(sizeof(uint16_t **));
	for (int i = 0; i < aasworld.numareas; i++) {
		const AasAreaSettings &s = aasworld.areasettings[i];
		int rows = s.numreachableareas < MAX_REVERSED_LINKS ? s.numreachableareas : MAX_REVERSED_LINKS;
		// Row lengths are rounded up to a multiple of four entries, that is eight bytes, so the
		// pointer tables that follow a row stay aligned. 5 links take 8 entries, 16 bytes.
		int64_t rowlen = (int64_t(aasworld.reversedreachability[i].numlinks) + 3) & ~int64_t(3);
		bytes += int64_t(rows) * (int64_t(sizeof(uint16_t *)) + rowlen * int64_t(sizeof(uint16_t)));
		if (bytes > INT_MAX)
			return false;
	}
	char *ptr = static_cast<char *>(GetClearedMemory(int(bytes)));
	if (!ptr)
		return false;
	aasworld.areatraveltimes = reinterpret_cast<uint16_t ***>(ptr);
	ptr += size_t(aasworld.numareas) * sizeof(uint16_t **);
	for (int i = 0; i < aasworld.numareas; i++) {
		const AasAreaSettings &s = aasworld.areasettings[i];
		const ReversedReachability &rev = aasworld.reversedreachability[i];
		int rows = s.numreachableareas < MAX_REVERSED_LINKS ? s.numreachableareas : MAX_REVERSED_LINKS;
		size_t rowlen = (size_t(rev.numlinks) + 3) & ~size_t(3);
		aasworld.areatraveltimes[i] = reinterpret_cast<uint16_t **>(ptr);
		ptr += size_t(rows) * sizeof(uint16_t *);
		for (int l = 0; l < rows; l++) {
			uint16_t *row = reinterpret_cast<uint16_t *>(ptr);
			aasworld.areatraveltimes[i][l] = row;
			ptr += rowlen * sizeof(uint16_t);
			const AasReachability &out = aasworld.reachability[s.firstreachablearea + l];
			int n = 0;
			// n advances with the reversed list, which gives the index the area flood uses when it
			// walks the same list.
			for (const ReversedLink *link = rev.first; link; link = link->next, n++)
				row[n] = AAS_AreaTravelTime(i, aasworld.reachability[link->linknum].end, out.start);
		}
	}
	return true;
}

// The longest crossing of a portal area, from any recorded way in to any recorded way out. A
// portal cache does not know which pair a route will use, so the worst one is charged when a route
// goes on through the portal.
static int AAS_PortalMaxTravelTime(int portalnum)
{
	int areanum = aasworld.portals[portalnum].areanum;
	const AasAreaSettings &s = aasworld.areasettings[areanum];
	// The same cap as when the rows were built; rows past it do not exist.
	int rows = s.numreachableareas < MAX_REVERSED_LINKS ? s.numreachableareas : MAX_REVERSED_LINKS;
	int maxt = 0;
	for (int l = 0; l < rows; l++)
		for (int n = 0; n < aasworld.reversedreachability[areanum].numlinks; n++)
			if (aasworld.areatraveltimes[areanum][l][n] > maxt)
				maxt = aasworld.areatraveltimes[areanum][l][n];
	return maxt;
}

// Notes which areas a jump, fall or grapple passes between its ends, so that a prediction can
// notice areas that are crossed but are not route steps.
static bool AAS_InitReachabilityAreas()
{
	// Sized for the worst case, 32 areas for each reachability, so appending to the index below
	// needs no bounds check.
	int64_t indexbytes = int64_t(aasworld.reachabilitysize) * MAX_REACHABILITYPASSAREAS * int64_t(sizeof(int));
	if (indexbytes > INT_MAX)
		return false;
	aasworld.reachabilityareas =
		static_cast<ReachabilityAreas *>(GetClearedMemory(aasworld.reachabilitysize * int(sizeof(ReachabilityAreas))));
	aasworld.reachabilityareaindex = static_cast<int *>(GetClearedMemory(int(indexbytes)));
	if (!aasworld.reachabilityareas || !aasworld.reachabilityareaindex)
		return false;
	int numareas = 0;
	int areas[MAX_REACHABILITYPASSAREAS];
	for (int i = 0; i < aasworld.reachabilitysize; i++) {
		const AasReachability &r = aasworld.reachability[i];
		vec3_t start, end;
		int n = 0;
		switch (r.traveltype & TRAVELTYPE_MASK) {
		case TRAVEL_BARRIERJUMP:
		case TRAVEL_WATERJUMP:
			VectorCopy(r.start, start);
			// The way up is taken as vertical: above the start point, to the height of the end.
			VectorSet(end, r.start[0], r.start[1], r.end[2]);
			n = AAS_TraceAreas(start, end, areas, nullptr, MAX_REACHABILITYPASSAREAS);
			break;
		case TRAVEL_WALKOFFLEDGE:
			// The fall is taken as vertical too: from above the end point at the start's height,
			// down to the end.
			VectorSet(start, r.end[0], r.end[1], r.start[2]);
			VectorCopy(r.end, end);
			n = AAS_TraceAreas(start, end, areas, nullptr, MAX_REACHABILITYPASSAREAS);
			break;
		case TRAVEL_GRAPPLEHOOK:
			n = AAS_TraceAreas(r.start, r.end, areas, nullptr, MAX_REACHABILITYPASSAREAS);
			break;
		// Other travel types record no areas in between. Their slice is empty, and the prediction
		// then tests just the destination.
		default: break;
		}
		aasworld.reachabilityareas[i].firstarea = numareas;
		aasworld.reachabilityareas[i].numareas = n;
		for (int j = 0; j < n; j++)
			aasworld.reachabilityareaindex[numareas++] = areas[j];
	}
	return true;
}

// [SECTION] CACHES ---------------------------------------------------------------

static RoutingCache *AAS_AllocRoutingCache(int numtraveltimes)
{
	// One block holds the record, then the times, then the offsets. The 16-bit times come before
	// the bytes, so they are aligned whatever the count is.
	size_t bytes = sizeof(RoutingCache) + size_t(numtraveltimes) * (sizeof(uint16_t) + sizeof(uint8_t));
	if (bytes > size_t(INT_MAX))
		return nullptr;
	// Cleared memory matters: a time of 0 is how both the floods and the queries recognise an
	// entry without a route.
	RoutingCache *cache = static_cast<RoutingCache *>(GetClearedMemory(int(bytes)));
	if (!cache)
		return nullptr;
	cache->traveltimes = reinterpret_cast<uint16_t *>(cache + 1);
	cache->reachabilities = reinterpret_cast<uint8_t *>(cache->traveltimes + numtraveltimes);
	cache->count = numtraveltimes;
	// Counts bytes as in the route-cache file, not as allocated, so the reported cache total is a
	// file-size figure.
	cache->size = ROUTE_CACHE_HEAD + 3 * numtraveltimes;
	route.routingcachesize += cache->size;
	return cache;
}

// Appends at the newest end. A cache that is used again is unlinked and linked once more, which
// keeps the list in order of last use.
static void AAS_LinkCache(RoutingCache *cache)
{
	cache->time_next = nullptr;
	cache->time_prev = aasworld.newestcache;
	if (aasworld.newestcache)
		aasworld.newestcache->time_next = cache;
	else
		aasworld.oldestcache = cache;
	aasworld.newestcache = cache;
}

static void AAS_UnlinkCache(RoutingCache *cache)
{
	if (cache->time_next)
		cache->time_next->time_prev = cache->time_prev;
	else
		aasworld.newestcache = cache->time_prev;
	if (cache->time_prev)
		cache->time_prev->time_next = cache->time_next;
	else
		aasworld.oldestcache = cache->time_next;
	cache->time_next = cache->time_prev = nullptr;
}

// Takes the cache off the age list but not off its slot list. The caller must unlink it there
// first, or be throwing that whole list away.
static void AAS_FreeRoutingCache(RoutingCache *cache)
{
	AAS_UnlinkCache(cache);
	route.routingcachesize -= cache->size;
	FreeMemory(cache);
}

// The list an area cache lives in.
static RoutingCache **AAS_AreaCacheList(int cluster, int areanum)
{
	// Null means the area has no slot in this cluster, which callers take as no route.
	int clusterareanum = AAS_AreaNumberInCluster(cluster, areanum);
	if (clusterareanum < 0 || clusterareanum >= aasworld.clusters[cluster].numareas)
		return nullptr;
	return &aasworld.clusterareacache[cluster][clusterareanum];
}

// A cache without a predecessor is the first of its list, so the list head has to move on to the
// next one.
static void AAS_UnlinkFromList(RoutingCache **list, RoutingCache *cache)
{
	if (cache->prev)
		cache->prev->next = cache->next;
	else if (list)
		*list = cache->next;
	if (cache->next)
		cache->next->prev = cache->prev;
	cache->prev = cache->next = nullptr;
}

static void AAS_LinkInList(RoutingCache **list, RoutingCache *cache)
{
	cache->prev = nullptr;
	cache->next = *list;
	if (*list)
		(*list)->prev = cache;
	*list = cache;
}

// Empties the cluster's slots but keeps the slot table, so later queries can fill them again.
// Cluster 0 is passed over, as no routes are cached for it.
static void AAS_RemoveRoutingCacheInCluster(int clusternum)
{
	if (!aasworld.clusterareacache || clusternum <= 0 || clusternum >= aasworld.numclusters)
		return;
	const AasCluster &cluster = aasworld.clusters[clusternum];
	for (int i = 0; i < cluster.numareas; i++) {
		for (RoutingCache *cache = aasworld.clusterareacache[clusternum][i]; cache;) {
			// Read before the cache is freed, since the link lives in the freed block.
			RoutingCache *next = cache->next;
			AAS_FreeRoutingCache(cache);
			cache = next;
		}
		aasworld.clusterareacache[clusternum][i] = nullptr;
	}
}

static void AAS_FreeAllPortalCacheEntries()
{
	if (!aasworld.portalcache)
		return;
	for (int i = 0; i < aasworld.numareas; i++) {
		for (RoutingCache *cache = aasworld.portalcache[i]; cache;) {
			RoutingCache *next = cache->next;
			AAS_FreeRoutingCache(cache);
			cache = next;
		}
		aasworld.portalcache[i] = nullptr;
	}
}

// Drops what may contain a route through the area. A portal area lies in two clusters, so both
// lose their area caches.
static void AAS_RemoveRoutingCacheUsingArea(int areanum)
{
	int clusternum = aasworld.areasettings[areanum].cluster;
	if (clusternum > 0) {
		AAS_RemoveRoutingCacheInCluster(clusternum);
	} else if (clusternum < 0) {
		AAS_RemoveRoutingCacheInCluster(aasworld.portals[-clusternum].frontcluster);
		AAS_RemoveRoutingCacheInCluster(aasworld.portals[-clusternum].backcluster);
	}
	// Portal caches hold times that run across clusters, and nothing in them records which areas
	// they passed, so the whole set goes.
	AAS_FreeAllPortalCacheEntries();
}

static void AAS_FreeAllClusterAreaCache()
{
	if (!aasworld.clusterareacache)
		return;
	// The caches have to go before the table, since the table is what leads to them.
	for (int i = 0; i < aasworld.numclusters; i++)
		AAS_RemoveRoutingCacheInCluster(i);
	FreeMemory(aasworld.clusterareacache);
	aasworld.clusterareacache = nullptr;
}

static void AAS_FreeAllPortalCache()
{
	AAS_FreeAllPortalCacheEntries();
	FreeMemory(aasworld.portalcache);
	aasworld.portalcache = nullptr;
}

static bool AAS_InitClusterAreaCache()
{
	int64_t size = 0;
	for (int i = 0; i < aasworld.numclusters; i++)
		size += aasworld.clusters[i].numareas;
	// Every cluster area is an area or one side of a portal: counts beyond
	// that are no world's, and would size the lists past the file.
	if (size > int64_t(aasworld.numareas) + 2 * int64_t(aasworld.numportals))
		return false;
	int64_t bytes = (int64_t(aasworld.numclusters) + size) * int64_t(sizeof(RoutingCache *));
	if (bytes > INT_MAX)
		return false;
	char *ptr = static_cast<char *>(GetClearedMemory(int(bytes)));
	if (!ptr)
		return false;
	// The block starts with one row pointer per cluster, followed by the slots. A cluster's row
	// has one slot for each of its areas.
	aasworld.clusterareacache = reinterpret_cast<RoutingCache ***>(ptr);
	RoutingCache **rows = reinterpret_cast<RoutingCache **>(ptr + size_t(aasworld.numclusters) * sizeof(RoutingCache **));
	for (int i = 0; i < aasworld.numclusters; i++) {
		aasworld.clusterareacache[i] = rows;
		rows += aasworld.clusters[i].numareas;
	}
	return true;
}

static bool AAS_InitPortalCache()
{
	aasworld.portalcache = static_cast<RoutingCache **>(GetClearedMemory(aasworld.numareas * int(sizeof(RoutingCache *))));
	return aasworld.portalcache != nullptr;
}

// Allocates the floods' work records once per map. They are shared by successive floods, so one
// area flood has to finish before the next begins.
static bool AAS_InitRoutingUpdate()
{
	route.maxreachabilityareas = 0;
	for (int i = 0; i < aasworld.numclusters; i++)
		if (aasworld.clusters[i].numreachabilityareas > route.maxreachabilityareas)
			route.maxreachabilityareas = aasworld.clusters[i].numreachabilityareas;
	int64_t areabytes = int64_t(route.maxreachabilityareas) * int64_t(sizeof(RoutingUpdate));
	// One record more than there are portals: the portal flood uses the extra one for its start,
	// which may be an ordinary area.
	int64_t portalbytes = (int64_t(aasworld.numportals) + 1) * int64_t(sizeof(RoutingUpdate));
	if (areabytes > INT_MAX || portalbytes > INT_MAX)
		return false;
	aasworld.areaupdate = static_cast<RoutingUpdate *>(GetClearedMemory(int(areabytes)));
	aasworld.portalupdate = static_cast<RoutingUpdate *>(GetClearedMemory(int(portalbytes)));
	FreeMemory(route.heap);
	FreeMemory(route.heappos);
	// The extra element keeps the size above zero in a world whose clusters have no reachability
	// areas.
	route.heap = static_cast<int *>(GetMemory((route.maxreachabilityareas + 1) * int(sizeof(int))));
	route.heappos = static_cast<int *>(GetMemory((route.maxreachabilityareas + 1) * int(sizeof(int))));
	return aasworld.areaupdate && aasworld.portalupdate && route.heap && route.heappos;
}

// Frees one cache, the least recently used that may go, and returns 1. Returns 0 when nothing but
// area caches of portal areas is left, which is what ends the eviction loop.
int AAS_FreeOldestCache()
{
	for (RoutingCache *cache = aasworld.oldestcache; cache; cache = cache->time_next) {
		if (cache->type == 1) {
			// Area caches of portal areas serve every route across them: kept.
			if (aasworld.areasettings[cache->areanum].cluster < 0)
				continue;
			AAS_UnlinkFromList(AAS_AreaCacheList(cache->cluster, cache->areanum), cache);
		} else {
			AAS_UnlinkFromList(&aasworld.portalcache[cache->areanum], cache);
		}
		AAS_FreeRoutingCache(cache);
		return 1;
	}
	return 0;
}

static void AAS_ApplyMemoryPolicy()
{
	// Stops at the floor or when nothing more can be evicted, so a low-memory state that routing
	// did not cause cannot spin here.
	while (AvailableMemory() < ROUTE_MEMORY_FLOOR) {
		if (!AAS_FreeOldestCache())
			break;
	}
}

// [SECTION] FLOODS ---------------------------------------------------------------

// The floods' first-in first-out lists of update records.
static RoutingUpdate *UpdateListTake(RoutingUpdate **first, RoutingUpdate **last)
{
	// The list must not be empty. Clearing the in-list mark lets the same record be queued again
	// if a shorter way to it turns up later.
	RoutingUpdate *cur = *first;
	*first = cur->next;
	if (*first)
		(*first)->prev = nullptr;
	else
		*last = nullptr;
	cur->inlist = 0;
	return cur;
}

static void UpdateListAppend(RoutingUpdate **first, RoutingUpdate **last, RoutingUpdate *update)
{
	// A record that is already waiting keeps its place. The caller has written the better time
	// into it beforehand, so it is processed with that time.
	if (update->inlist)
		return;
	update->next = nullptr;
	update->prev = *last;
	if (*last)
		(*last)->next = update;
	else
		*first = update;
	*last = update;
	update->inlist = 1;
}

// The area flood's binary heap of cluster area numbers, least temporary
// time on top; an update's in-list flag says it is in the heap.
static bool UpdateHeapLess(int a, int b)
{
	return aasworld.areaupdate[route.heap[a]].tmptraveltime < aasworld.areaupdate[route.heap[b]].tmptraveltime;
}

// The position table has to follow every swap, because a later push finds an area's place in the
// heap through it.
static void UpdateHeapSwap(int a, int b)
{
	std::swap(route.heap[a], route.heap[b]);
	route.heappos[route.heap[a]] = a;
	route.heappos[route.heap[b]] = b;
}

static void UpdateHeapUp(int i)
{
	while (i > 0 && UpdateHeapLess(i, (i - 1) / 2)) {
		UpdateHeapSwap(i, (i - 1) / 2);
		i = (i - 1) / 2;
	}
}

// Adds the update of cluster area `s`, or moves it up when its time fell.
static void UpdateHeapPush(int s)
{
	RoutingUpdate &u = aasworld.areaupdate[s];
	if (!u.inlist) {
		u.inlist = 1;
		route.heap[route.heapsize] = s;
		route.heappos[s] = route.heapsize++;
	}
	// Moving up is enough because the flood changes a time only by lowering it. A raised time
	// would leave the heap out of order.
	UpdateHeapUp(route.heappos[s]);
}

// Needs a heap that is not empty. The last entry is moved to the top and sinks past smaller
// children until the order holds again.
static int UpdateHeapPop()
{
	int top = route.heap[0];
	aasworld.areaupdate[top].inlist = 0;
	route.heapsize--;
	if (route.heapsize) {
		route.heap[0] = route.heap[route.heapsize];
		route.heappos[route.heap[0]] = 0;
		for (int i = 0;;) {
			int l = 2 * i + 1, r = l + 1, m = i;
			if (l < route.heapsize && UpdateHeapLess(l, m))
				m = l;
			if (r < route.heapsize && UpdateHeapLess(r, m))
				m = r;
			if (m == i)
				break;
			UpdateHeapSwap(i, m);
			i = m;
		}
	}
	return top;
}

// Shortest-path flood from the goal backwards over the reversed links, kept inside one cluster. It
// fills, for each area reached, the time to the goal and the first reachability to take.
static void AAS_UpdateAreaRoutingCache(RoutingCache *cache)
{
	route.numareacacheupdates++;
	aasworld.frameroutingupdates++;
	const AasCluster &cluster = aasworld.clusters[cache->cluster];
	int numreach = cluster.numreachabilityareas;
	int goal = AAS_AreaNumberInCluster(cache->cluster, cache->areanum);
	// Areas numbered at or above the reachability-area count have no entry in the cache. For such
	// a goal the times stay 0, so the cache answers that there is no route.
	if (goal < 0 || goal >= numreach)
		return;
	RoutingUpdate *update = &aasworld.areaupdate[goal];
	update->areanum = cache->areanum;
	update->tmptraveltime = uint16_t(cache->starttraveltime);
	update->areatraveltimes = nullptr;  // no time is counted inside the goal
	cache->traveltimes[goal] = uint16_t(cache->starttraveltime);
	route.heapsize = 0;
	UpdateHeapPush(goal);
	while (route.heapsize) {
		// The least time first: an area is taken once, with the time and
		// the way on that its sources' times are counted from, so that
		// every time is the time of following its reachabilities.
		RoutingUpdate *cur = &aasworld.areaupdate[UpdateHeapPop()];
		// Every link below leads into this area: what its own flags forbid
		// forbids them all.
		if ((aasworld.areasettings[cur->areanum].areaflags & AREA_DISABLED)
		    || (aasworld.areacontentstravelflags[cur->areanum] & ~cache->travelflags))
			continue;
		const ReversedReachability &rev = aasworld.reversedreachability[cur->areanum];
		int i = 0;
		// i counts links that are skipped as well, since it has to match the link's column in the
		// inside-times row.
		for (const ReversedLink *link = rev.first; link; link = link->next, i++) {
			if (link->travelflags & ~cache->travelflags)
				continue;
			int source = link->areanum;
			int clusternum = aasworld.areasettings[source].cluster;
			// Portal areas have a negative cluster and pass this test; the lookup below settles
			// whether they border this cluster.
			if (clusternum > 0 && clusternum != cache->cluster)
				continue;
			int s = AAS_AreaNumberInCluster(cache->cluster, source);
			if (s < 0 || s >= numreach)
				continue;
			int inside = cur->areatraveltimes ? cur->areatraveltimes[i] : 0;
			// Time from the current area on, plus crossing it from this link's end to its chosen
			// way out, plus the link itself. From a goal at 1, a link of 50 gives 51; a link of 30
			// into that area with 20 inside gives 101.
			uint16_t t = SaturatedTime(int64_t(cur->tmptraveltime) + inside + link->traveltime);
			// On equal times the way found first stays, so an area is not pushed again for no
			// gain.
			if (cache->traveltimes[s] && t >= cache->traveltimes[s])
				continue;
			int offset = link->linknum - aasworld.areasettings[source].firstreachablearea;
			cache->traveltimes[s] = t;
			cache->reachabilities[s] = uint8_t(offset);
			RoutingUpdate *next = &aasworld.areaupdate[s];
			next->areanum = source;
			next->tmptraveltime = t;
			// The row belongs to the reachability just chosen, so areas further back are charged
			// for crossing to that exit. It must change together with the time and the offset.
			next->areatraveltimes = aasworld.areatraveltimes[source][offset];
			UpdateHeapPush(s);
		}
	}
}

// Finds or builds the cache of routes to one area within one cluster. Caches in a slot differ by
// travel flags, and the flags must match exactly: a cache for a wider set could hold ways this
// query forbids.
static RoutingCache *AAS_GetAreaRoutingCache(int clusternum, int areanum, int travelflags)
{
	RoutingCache **list = AAS_AreaCacheList(clusternum, areanum);
	if (!list)
		return nullptr;
	RoutingCache *cache = *list;
	while (cache && cache->travelflags != travelflags)
		cache = cache->next;
	if (cache) {
		// Taken off the age list here and put back at the newest end below, which marks it as just
		// used.
		AAS_UnlinkCache(cache);
	} else {
		cache = AAS_AllocRoutingCache(aasworld.clusters[clusternum].numreachabilityareas);
		if (!cache)
			return nullptr;
		cache->cluster = clusternum;
		cache->areanum = areanum;
		VectorCopy(aasworld.areas[areanum].center, cache->origin);
		cache->starttraveltime = 1;
		cache->travelflags = travelflags;
		AAS_LinkInList(list, cache);
		// The flood runs before the cache joins the age list. The cache is complete by the time
		// eviction can see it.
		AAS_UpdateAreaRoutingCache(cache);
	}
	cache->type = 1;
	cache->time = AAS_Time();
	AAS_LinkCache(cache);
	return cache;
}

// Spreads from the goal over the portals, cluster by cluster. Within a cluster the area caches
// give the time from each portal to the one the flood came through, so no single areas are visited
// here.
static void AAS_UpdatePortalRoutingCache(RoutingCache *portalcache)
{
	route.numportalcacheupdates++;
	// The start uses the spare record behind the portals' own, so it cannot collide with a portal
	// that is queued.
	RoutingUpdate *start = &aasworld.portalupdate[aasworld.numportals];
	start->cluster = portalcache->cluster;
	start->areanum = portalcache->areanum;
	start->tmptraveltime = uint16_t(portalcache->starttraveltime);
	start->next = start->prev = nullptr;
	start->inlist = 1;
	RoutingUpdate *first = start, *last = start;
	int goalcluster = aasworld.areasettings[portalcache->areanum].cluster;
	if (goalcluster < 0) {
		portalcache->traveltimes[-goalcluster] = uint16_t(portalcache->starttraveltime);
		// A goal portal is entered from either of its clusters: the flood
		// starts on its other side too, from the portal's own record (its
		// time of 1 is never bettered, so the record is free).
		const AasPortal &goal = aasworld.portals[-goalcluster];
		RoutingUpdate *other = &aasworld.portalupdate[-goalcluster];
		other->cluster = goal.frontcluster == portalcache->cluster ? goal.backcluster : goal.frontcluster;
		other->areanum = portalcache->areanum;
		other->tmptraveltime = start->tmptraveltime;
		other->inlist = 0;
		// If both sides are the same cluster, the start record already covers it.
		if (other->cluster != start->cluster)
			UpdateListAppend(&first, &last, other);
	}
	while (first) {
		RoutingUpdate *cur = UpdateListTake(&first, &last);
		// A portal side without a cluster ends the flood in that direction.
		if (cur->cluster <= 0 || cur->cluster >= aasworld.numclusters)
			continue;
		const AasCluster &cluster = aasworld.clusters[cur->cluster];
		RoutingCache *cache = AAS_GetAreaRoutingCache(cur->cluster, cur->areanum, portalcache->travelflags);
		if (!cache)
			continue;
		// Back in a cluster of the goal, an area with a way to the goal inside
		// it takes that way (the query's rule): a route that leaves again
		// holds only for the portals without one.
		RoutingCache *inside = nullptr;
		if (cur->areanum != portalcache->areanum && AAS_AreaNumberInCluster(cur->cluster, portalcache->areanum) >= 0)
			inside = AAS_GetAreaRoutingCache(cur->cluster, portalcache->areanum, portalcache->travelflags);
		for (int i = 0; i < cluster.numportals; i++) {
			int portalnum = aasworld.portalindex[cluster.firstportal + i];
			const AasPortal &portal = aasworld.portals[portalnum];
			if (portal.areanum == cur->areanum)
				continue;
			int s = AAS_AreaNumberInCluster(cur->cluster, portal.areanum);
			// A time of 0 means the portal cannot reach the current area inside this cluster under
			// the given flags.
			if (s < 0 || s >= cluster.numreachabilityareas || !cache->traveltimes[s])
				continue;
			if (inside && inside->traveltimes[s])
				continue;
			uint16_t t = SaturatedTime(int64_t(cache->traveltimes[s]) + cur->tmptraveltime);
			if (portalcache->traveltimes[portalnum] && t >= portalcache->traveltimes[portalnum])
				continue;
			portalcache->traveltimes[portalnum] = t;
			// The portal's first step of this route, for a query that starts
			// on the portal itself.
			portalcache->reachabilities[portalnum] = cache->reachabilities[s];
			RoutingUpdate *next = &aasworld.portalupdate[portalnum];
			// A portal met from one side is continued on its other side.
			next->cluster = portal.frontcluster == cur->cluster ? portal.backcluster : portal.frontcluster;
			next->areanum = portal.areanum;
			// The crossing is added to the time passed on, not to the portal's stored time. With
			// 120 inside the cluster and 1 so far, the portal stores 121; a maximum crossing of 40
			// makes the next cluster start from 161. A query starting in an ordinary area adds the
			// same crossing itself.
			next->tmptraveltime = SaturatedTime(int64_t(t) + aasworld.portalmaxtraveltimes[portalnum]);
			UpdateListAppend(&first, &last, next);
		}
	}
}

// Looked up by goal area and travel flags. The cluster is not part of the key, so callers must
// pass the same one for a given goal: its own, or the front cluster when the goal is a portal.
static RoutingCache *AAS_GetPortalRoutingCache(int clusternum, int areanum, int travelflags)
{
	RoutingCache *cache = aasworld.portalcache[areanum];
	while (cache && cache->travelflags != travelflags)
		cache = cache->next;
	if (cache) {
		AAS_UnlinkCache(cache);
	} else {
		cache = AAS_AllocRoutingCache(aasworld.numportals);
		if (!cache)
			return nullptr;
		cache->cluster = clusternum;
		cache->areanum = areanum;
		VectorCopy(aasworld.areas[areanum].center, cache->origin);
		cache->starttraveltime = 1;
		cache->travelflags = travelflags;
		AAS_LinkInList(&aasworld.portalcache[areanum], cache);
		AAS_UpdatePortalRoutingCache(cache);
	}
	cache->type = 0;
	cache->time = AAS_Time();
	AAS_LinkCache(cache);
	return cache;
}

// [SECTION] ENABLING -------------------------------------------------------------

int AAS_EnableRoutingArea(int areanum, int enable)
{
	// Area 0 is refused along with numbers past the end; the message is printed just for
	// developers.
	if (areanum <= 0 || areanum >= aasworld.numareas) {
		if (botDeveloper)
			botimport.Print(BotPrintError, "AAS_EnableRoutingArea: areanum %d out of range\n", areanum);
		return 0;
	}
	int &flags = aasworld.areasettings[areanum].areaflags;
	int bit = flags & AREA_DISABLED;
	// A negative argument asks for the state and changes nothing. The result is 1 for an enabled
	// area and 0 for a disabled one.
	if (enable < 0)
		return !bit;
	if (enable)
		flags &= ~AREA_DISABLED;
	else
		flags |= AREA_DISABLED;
	// Caches are dropped only on a real change, so repeating the same call costs nothing. Without
	// the drop, old routes would go on leading through a disabled area or ignoring one that was
	// opened.
	if ((flags & AREA_DISABLED) != bit && route.routable)
		AAS_RemoveRoutingCacheUsingArea(areanum);
	// Returns the state before the call, so a caller can restore it later.
	return !bit;
}

// [SECTION] ROUTE CACHE FILE -----------------------------------------------------
// Host byte order, as the file has always been: it is this machine's own
// dump. Blocks are serialised field by field at their file offsets.

namespace {

// "maps/<map>.rcd", or false when it would not fit: a cut name is another file.
bool RouteCacheName(char *filename)
{
	return Com_sprintf(filename, MAX_QPATH, "maps/%s.rcd", aasworld.mapname) < MAX_QPATH;
}

// These helpers copy bytes instead of casting the pointer, so an offset in a block does not have
// to be aligned for the type.
void PutHost32(uint8_t *at, int32_t v) { memcpy(at, &v, 4); }
int32_t GetHost32(const uint8_t *at)
{
	int32_t v;
	memcpy(&v, at, 4);
	return v;
}
void PutHostFloat(uint8_t *at, float v) { memcpy(at, &v, 4); }
float GetHostFloat(const uint8_t *at)
{
	float v;
	memcpy(&v, at, 4);
	return v;
}

// Taken over the raw area records. Together with the cluster checksum it ties a route-cache file
// to the world it was made from, beyond the plain counts.
unsigned short AreaRecordsCrc()
{
	return CRC_ProcessString(reinterpret_cast<const unsigned char *>(aasworld.areas),
	                         aasworld.numareas * int(sizeof(AasArea)));
}

unsigned short ClusterRecordsCrc()
{
	return CRC_ProcessString(reinterpret_cast<const unsigned char *>(aasworld.clusters),
	                         aasworld.numclusters * int(sizeof(AasCluster)));
}

bool WriteBlock(FileHandle fp, const RoutingCache *cache)
{
	// The block is cleared first, so the bytes no field covers are written as zeros instead of
	// whatever was in memory.
	uint8_t *block = static_cast<uint8_t *>(GetClearedMemory(cache->size));
	if (!block)
		return false;
	int n = cache->count;
	block[0] = cache->type;
	PutHostFloat(block + 4, cache->time);
	PutHost32(block + 8, cache->size);
	PutHost32(block + 12, cache->cluster);
	PutHost32(block + 16, cache->areanum);
	for (int i = 0; i < 3; i++)
		PutHostFloat(block + 20 + 4 * i, cache->origin[i]);
	PutHostFloat(block + 32, cache->starttraveltime);
	PutHost32(block + 36, cache->travelflags);
	// The times begin four bytes before the end of the 64-byte head, so the first two of them lie
	// inside it. The reader depends on the same overlap.
	memcpy(block + 60, cache->traveltimes, size_t(n) * 2);
	memcpy(block + 64 + 2 * n, cache->reachabilities, size_t(n));
	bool ok = botimport.FS_Write(block, cache->size, fp) == cache->size;
	FreeMemory(block);
	return ok;
}

} // namespace

void AAS_WriteRouteCache()
{
	if (!route.routable)
		return;
	char filename[MAX_QPATH];
	if (!RouteCacheName(filename)) {
		AAS_Error("route cache name maps/%s.rcd is too long\n", aasworld.mapname);
		return;
	}
	// Both counts go into the header, so the caches are counted before anything is written.
	int numportalcache = 0, numareacache = 0;
	for (int i = 0; i < aasworld.numareas; i++)
		for (RoutingCache *c = aasworld.portalcache[i]; c; c = c->next)
			numportalcache++;
	for (int i = 0; i < aasworld.numclusters; i++)
		for (int j = 0; j < aasworld.clusters[i].numareas; j++)
			for (RoutingCache *c = aasworld.clusterareacache[i][j]; c; c = c->next)
				numareacache++;
	FileHandle fp = 0;
	botimport.FS_FOpenFile(filename, &fp, FS_MODE_WRITE);
	if (!fp) {
		AAS_Error("Unable to open file: %s\n", filename);
		return;
	}
	uint8_t header[ROUTE_CACHE_HEADER];
	PutHost32(header + 0, RCID);
	PutHost32(header + 4, RCVERSION);
	PutHost32(header + 8, aasworld.numareas);
	PutHost32(header + 12, aasworld.numclusters);
	PutHost32(header + 16, AreaRecordsCrc());
	PutHost32(header + 20, ClusterRecordsCrc());
	PutHost32(header + 24, numportalcache);
	PutHost32(header + 28, numareacache);
	bool ok = botimport.FS_Write(header, ROUTE_CACHE_HEADER, fp) == ROUTE_CACHE_HEADER;
	int totalsize = 0;
	// Portal caches come first, then area caches. The reader expects this order and checks the
	// type of each block against it.
	for (int i = 0; ok && i < aasworld.numareas; i++)
		for (RoutingCache *c = aasworld.portalcache[i]; ok && c; c = c->next) {
			ok = WriteBlock(fp, c);
			totalsize += c->size;
		}
	for (int i = 0; ok && i < aasworld.numclusters; i++)
		for (int j = 0; ok && j < aasworld.clusters[i].numareas; j++)
			for (RoutingCache *c = aasworld.clusterareacache[i][j]; ok && c; c = c->next) {
				ok = WriteBlock(fp, c);
				totalsize += c->size;
			}
	// Closed before the result is looked at, so a failed write does not leave the file open.
	botimport.FS_FCloseFile(fp);
	if (!ok) {
		AAS_Error("couldn't write the route cache %s\n", filename);
		return;
	}
	botimport.Print(BotPrintMessage, "\nroute cache written to %s\n", filename);
	botimport.Print(BotPrintMessage, "written %d bytes of routing cache\n", totalsize);
}

namespace {

// Reads one block and checks it against the world; null (with `why` set)
// when it is short or does not fit. `clusterareas` maps each cluster's
// area numbers to areas (-1 where none is).
RoutingCache *AAS_ReadCache(FileHandle fp, int type, const int *const *clusterareas, const char **why)
{
	uint8_t head[ROUTE_CACHE_HEAD];
	if (botimport.FS_Read(head, ROUTE_CACHE_HEAD, fp) != ROUTE_CACHE_HEAD) {
		*why = "short read";
		return nullptr;
	}
	// The length is taken from the block but not relied on until it matches the length worked out
	// from the world, further down.
	int size = GetHost32(head + 8);
	int cluster = GetHost32(head + 12);
	int areanum = GetHost32(head + 16);
	if (head[0] != type) {
		*why = "wrong block type";
		return nullptr;
	}
	if (areanum <= 0 || areanum >= aasworld.numareas) {
		*why = "goal area out of range";
		return nullptr;
	}
	int n;
	int goalcluster = aasworld.areasettings[areanum].cluster;
	if (type == 1) {
		if (cluster <= 0 || cluster >= aasworld.numclusters || AAS_AreaNumberInCluster(cluster, areanum) < 0) {
			*why = "cluster does not hold the goal";
			return nullptr;
		}
		n = aasworld.clusters[cluster].numreachabilityareas;
	} else {
		// The cluster a query would pass for this goal: its own, the front one for a portal, 0 for
		// an unclustered area.
		int expected = goalcluster > 0 ? goalcluster : goalcluster < 0 ? aasworld.portals[-goalcluster].frontcluster : 0;
		if (cluster != expected) {
			*why = "cluster is not the goal's";
			return nullptr;
		}
		n = aasworld.numportals;
	}
	// Allocations and reads below use this size, so it must be settled first. With 20 portals a
	// portal block has to be 64 + 60 = 124 bytes.
	if (size != ROUTE_CACHE_HEAD + 3 * n) {
		*why = "wrong block size";
		return nullptr;
	}
	uint8_t *rest = static_cast<uint8_t *>(GetMemory(size - ROUTE_CACHE_HEAD));
	if (!rest) {
		*why = "out of memory";
		return nullptr;
	}
	if (botimport.FS_Read(rest, size - ROUTE_CACHE_HEAD, fp) != size - ROUTE_CACHE_HEAD) {
		FreeMemory(rest);
		*why = "short read";
		return nullptr;
	}
	// The N times start at byte 60 of the block: four of them are in the head.
	RoutingCache *cache = AAS_AllocRoutingCache(n);
	if (!cache) {
		FreeMemory(rest);
		*why = "out of memory";
		return nullptr;
	}
	// Head and rest are joined into one buffer because the times straddle the two; after that a
	// single copy fetches them.
	uint8_t *block = static_cast<uint8_t *>(GetMemory(size));
	if (!block) {
		FreeMemory(rest);
		AAS_FreeRoutingCache(cache);
		*why = "out of memory";
		return nullptr;
	}
	memcpy(block, head, ROUTE_CACHE_HEAD);
	memcpy(block + ROUTE_CACHE_HEAD, rest, size_t(size - ROUTE_CACHE_HEAD));
	FreeMemory(rest);
	cache->type = uint8_t(type);
	cache->time = GetHostFloat(block + 4);
	cache->cluster = cluster;
	cache->areanum = areanum;
	for (int i = 0; i < 3; i++)
		cache->origin[i] = GetHostFloat(block + 20 + 4 * i);
	cache->starttraveltime = GetHostFloat(block + 32);
	cache->travelflags = GetHost32(block + 36);
	memcpy(cache->traveltimes, block + 60, size_t(n) * 2);
	memcpy(cache->reachabilities, block + 64 + 2 * n, size_t(n));
	FreeMemory(block);
	// Offsets name a reachability of the area they belong to.
	for (int i = 0; i < n; i++) {
		// The number of reachabilities the entry's area has. An offset at or beyond it would lead
		// a query into the reachabilities of another area.
		int limit = 0;
		if (type == 1) {
			int a = clusterareas[cluster][i];
			limit = a > 0 ? aasworld.areasettings[a].numreachableareas : 0;
		} else {
			limit = aasworld.areasettings[aasworld.portals[i].areanum].numreachableareas;
		}
		// Offset 0 passes even where the limit is 0, because unset entries hold 0 and are skipped
		// through their time.
		if (cache->reachabilities[i] && cache->reachabilities[i] >= limit) {
			AAS_FreeRoutingCache(cache);
			*why = "reachability offset out of range";
			return nullptr;
		}
	}
	return cache;
}

void AAS_DropAllCaches()
{
	for (int i = 0; i < aasworld.numclusters; i++)
		AAS_RemoveRoutingCacheInCluster(i);
	AAS_FreeAllPortalCacheEntries();
}

} // namespace

// Returns 1 when the whole file was taken over, and 0 otherwise. Routing works without the file;
// queries then build their caches on demand.
int AAS_ReadRouteCache()
{
	char filename[MAX_QPATH];
	if (!route.routable || !RouteCacheName(filename))
		return 0;
	FileHandle fp = 0;
	botimport.FS_FOpenFile(filename, &fp, FS_MODE_READ);
	if (!fp)
		return 0;
	uint8_t header[ROUTE_CACHE_HEADER];
	if (botimport.FS_Read(header, ROUTE_CACHE_HEADER, fp) != ROUTE_CACHE_HEADER) {
		AAS_Error("%s: route cache header cut short\n", filename);
		botimport.FS_FCloseFile(fp);
		return 0;
	}
	if (GetHost32(header) != RCID) {
		AAS_Error("%s is not a route cache dump\n", filename);
		botimport.FS_FCloseFile(fp);
		return 0;
	}
	if (GetHost32(header + 4) != RCVERSION) {
		AAS_Error("route cache dump has wrong version %d, should be %d\n", GetHost32(header + 4), RCVERSION);
		botimport.FS_FCloseFile(fp);
		return 0;
	}
	// A file made for another build of the map is ignored without a message, unlike a damaged one.
	if (GetHost32(header + 8) != aasworld.numareas || GetHost32(header + 12) != aasworld.numclusters
	    || GetHost32(header + 16) != AreaRecordsCrc() || GetHost32(header + 20) != ClusterRecordsCrc()) {
		botimport.FS_FCloseFile(fp);
		return 0;
	}
	int numportalcache = GetHost32(header + 24);
	int numareacache = GetHost32(header + 28);
	// Cluster area number to area, per cluster, in the layout of the lists.
	int64_t total = 0;
	for (int i = 0; i < aasworld.numclusters; i++)
		total += aasworld.clusters[i].numareas;
	// Inverts the per-area cluster numbers, so the reader can tell which area a cache entry
	// belongs to when it checks the entry's offset.
	int *map = static_cast<int *>(GetMemory(int(total) * int(sizeof(int)) + 1));
	int **clusterareas = static_cast<int **>(GetMemory(aasworld.numclusters * int(sizeof(int *)) + 1));
	if (!map || !clusterareas) {
		FreeMemory(map);
		FreeMemory(clusterareas);
		botimport.FS_FCloseFile(fp);
		return 0;
	}
	int *row = map;
	for (int i = 0; i < aasworld.numclusters; i++) {
		clusterareas[i] = row;
		for (int j = 0; j < aasworld.clusters[i].numareas; j++)
			row[j] = -1;
		row += aasworld.clusters[i].numareas;
	}
	for (int a = 1; a < aasworld.numareas; a++) {
		int c = aasworld.areasettings[a].cluster;
		if (c > 0) {
			clusterareas[c][aasworld.areasettings[a].clusterareanum] = a;
		} else if (c < 0) {
			const AasPortal &p = aasworld.portals[-c];
			// A portal area appears in the rows of both of its clusters, under a different number
			// in each.
			if (p.frontcluster > 0)
				clusterareas[p.frontcluster][p.clusterareanum[0]] = a;
			if (p.backcluster > 0)
				clusterareas[p.backcluster][p.clusterareanum[1]] = a;
		}
	}
	const char *why = nullptr;
	bool ok = numportalcache >= 0 && numareacache >= 0;
	if (!ok)
		why = "negative cache count";
	for (int i = 0; ok && i < numportalcache; i++) {
		RoutingCache *cache = AAS_ReadCache(fp, 0, clusterareas, &why);
		ok = cache != nullptr;
		if (ok) {
			AAS_LinkInList(&aasworld.portalcache[cache->areanum], cache);
			AAS_LinkCache(cache);
		}
	}
	for (int i = 0; ok && i < numareacache; i++) {
		RoutingCache *cache = AAS_ReadCache(fp, 1, clusterareas, &why);
		ok = cache != nullptr;
		if (ok) {
			AAS_LinkInList(AAS_AreaCacheList(cache->cluster, cache->areanum), cache);
			AAS_LinkCache(cache);
		}
	}
	FreeMemory(map);
	FreeMemory(clusterareas);
	botimport.FS_FCloseFile(fp);
	if (!ok) {
		// Blocks read before the failure are dropped as well, so a broken file leaves no partly
		// filled set behind.
		AAS_DropAllCaches();
		AAS_Error("%s: %s, route cache dropped\n", filename, why);
		return 0;
	}
	return 1;
}

// [SECTION] QUERIES --------------------------------------------------------------

namespace {

// The clusters an area lies in: its own, or the two sides of its portal.
int AreaClusters(int areanum, int clusters[2])
{
	// Returns how many entries of the array are set: 1 for an ordinary area, 2 for a portal, 0 for
	// an area without a cluster. The caller must not read beyond that count.
	int c = aasworld.areasettings[areanum].cluster;
	if (c > 0) {
		clusters[0] = c;
		return 1;
	}
	if (c == 0)
		return 0;
	clusters[0] = aasworld.portals[-c].frontcluster;
	clusters[1] = aasworld.portals[-c].backcluster;
	return 2;
}

} // namespace

// The route query over the caches, its travel flags as given.
static int AAS_ClusterRoute(int areanum, const vec3_t origin, int goalareanum, int travelflags, int *traveltime,
	int *reachnum)
{
	int clusternum = aasworld.areasettings[areanum].cluster;
	int goalclusternum = aasworld.areasettings[goalareanum].cluster;
	// Cluster 0 owns no cache slots: an unclustered goal or start has no route.
	if (!clusternum || !goalclusternum)
		return 0;
	const AasAreaSettings &settings = aasworld.areasettings[areanum];
	// Inside a cluster that start and goal share (two portals may share
	// both of theirs: the shorter way, the front's on a tie).
	int startclusters[2], goalclusters[2];
	int numstart = AreaClusters(areanum, startclusters), numgoal = AreaClusters(goalareanum, goalclusters);
	int besttime = 0, bestreachnum = -1;
	for (int i = 0; i < numstart; i++) {
		int common = startclusters[i];
		if (common <= 0 || (goalclusters[0] != common && (numgoal < 2 || goalclusters[1] != common)))
			continue;
		RoutingCache *cache = AAS_GetAreaRoutingCache(common, goalareanum, travelflags);
		int a = AAS_AreaNumberInCluster(common, areanum);
		if (!cache || a < 0 || a >= aasworld.clusters[common].numreachabilityareas)
			return 0;
		// No way inside this shared cluster. A portal start may have one in its other cluster, and
		// otherwise the route across portals is tried.
		if (!cache->traveltimes[a])
			continue;
		int reach = settings.firstreachablearea + cache->reachabilities[a];
		// The cached time starts at the beginning of the chosen reachability; walking there from
		// the origin is added when an origin is given.
		int64_t t = cache->traveltimes[a];
		if (origin)
			t += AAS_AreaTravelTime(areanum, origin, aasworld.reachability[reach].start);
		if (bestreachnum < 0 || t < besttime) {
			bestreachnum = reach;
			besttime = SaturatedTime(t);
		}
	}
	// An area's route inside its own cluster is its answer. A portal's goes
	// on to the portal route as well, and takes it when it is shorter: the
	// routes of its neighbours that pass the portal were counted on that.
	if (clusternum > 0 && bestreachnum >= 0) {
		*reachnum = bestreachnum;
		*traveltime = besttime;
		return 1;
	}
	// Has to follow the same rule as the route-cache reader, which refuses a portal cache recorded
	// under a different cluster.
	int goalcluster = goalclusternum > 0 ? goalclusternum : aasworld.portals[-goalclusternum].frontcluster;
	RoutingCache *portalcache = AAS_GetPortalRoutingCache(goalcluster, goalareanum, travelflags);
	if (!portalcache)
		return 0;
	if (clusternum < 0) {
		// The portal's own time, and the first step the flood gave it.
		if (int t = portalcache->traveltimes[-clusternum]) {
			int reach = settings.firstreachablearea + portalcache->reachabilities[-clusternum];
			int64_t total = t;
			if (origin)
				total += AAS_AreaTravelTime(areanum, origin, aasworld.reachability[reach].start);
			if (bestreachnum < 0 || total < besttime) {
				bestreachnum = reach;
				besttime = SaturatedTime(total);
			}
		}
	} else {
		// Leaving the cluster: each portal with a route to the goal is tried, and the first step
		// is the one towards the best portal.
		const AasCluster &cluster = aasworld.clusters[clusternum];
		for (int i = 0; i < cluster.numportals; i++) {
			int portalnum = aasworld.portalindex[cluster.firstportal + i];
			if (!portalcache->traveltimes[portalnum])
				continue;
			RoutingCache *areacache =
				AAS_GetAreaRoutingCache(clusternum, aasworld.portals[portalnum].areanum, travelflags);
			int a = AAS_AreaNumberInCluster(clusternum, areanum);
			if (!areacache || a < 0 || a >= cluster.numreachabilityareas || !areacache->traveltimes[a])
				continue;
			int reach = settings.firstreachablearea + areacache->reachabilities[a];
			// To the portal, across it at its slowest, and on to the goal: 80 + 40 + 121 = 241.
			// The crossing is an upper bound, so the total may be higher than the real time.
			uint16_t t = SaturatedTime(int64_t(areacache->traveltimes[a]) + portalcache->traveltimes[portalnum]
			                           + aasworld.portalmaxtraveltimes[portalnum]);
			if (origin)
				t = SaturatedTime(int64_t(t) + AAS_AreaTravelTime(areanum, origin, aasworld.reachability[reach].start));
			if (bestreachnum < 0 || t < besttime) {
				bestreachnum = reach;
				besttime = t;
			}
		}
	}
	if (bestreachnum < 0)
		return 0;
	*reachnum = bestreachnum;
	*traveltime = besttime;
	return 1;
}

// From a do-not-enter start: the cheapest way through do-not-enter areas
// (a flood from the start, the least cost first) to the first area that is
// none, whose own route then goes on without them.
static int AAS_DoNotEnterStartRoute(int areanum, const vec3_t origin, int goalareanum, int travelflags,
	int *traveltime, int *reachnum)
{
	// The work tables are kept between queries and replaced when the area count changes. If either
	// allocation fails both are released and the count is set to 0, so the next query tries again.
	if (route.dneareas != aasworld.numareas) {
		FreeMemory(route.dnesteps);
		FreeMemory(route.dnetouched);
		route.dnesteps = static_cast<DoNotEnterStep *>(GetClearedMemory(aasworld.numareas * int(sizeof(DoNotEnterStep))));
		route.dnetouched = static_cast<int *>(GetMemory(aasworld.numareas * int(sizeof(int))));
		route.dneareas = aasworld.numareas;
		if (!route.dnesteps || !route.dnetouched) {
			FreeMemory(route.dnesteps);
			FreeMemory(route.dnetouched);
			route.dnesteps = nullptr;
			route.dnetouched = nullptr;
			route.dneareas = 0;
			return 0;
		}
	}
	DoNotEnterStep *steps = route.dnesteps;
	int numtouched = 0;
	// The start begins with cost 0. Records of other areas are filled when they are first met, so
	// old contents do no harm as long as their state is 0.
	steps[areanum] = DoNotEnterStep{};
	steps[areanum].state = 1;
	if (origin)
		VectorCopy(origin, steps[areanum].point);
	route.dnetouched[numtouched++] = areanum;
	int64_t besttime = 0;
	int bestreachnum = 0;
	for (;;) {
		// Picks the cheapest open area by scanning those met so far. Number 0 serves as none
		// found, which works because area 0 is not entered.
		int cur = 0;
		for (int i = 0; i < numtouched; i++) {
			int a = route.dnetouched[i];
			if (steps[a].state == 1 && (!cur || steps[a].cost < steps[cur].cost))
				cur = a;
		}
		// Every way on costs at least 1 more: a cheaper one is found.
		if (!cur || (bestreachnum && steps[cur].cost >= besttime))
			break;
		steps[cur].state = 2;
		const AasAreaSettings &s = aasworld.areasettings[cur];
		for (int i = 0; i < s.numreachableareas; i++) {
			int num = s.firstreachablearea + i;
			const AasReachability &r = aasworld.reachability[num];
			int dest = r.areanum;
			// The query's usual tests, except that do-not-enter areas are let through here. The
			// other forbidden contents stay forbidden.
			if (dest <= 0 || dest >= aasworld.numareas || (AAS_TravelFlagForType(r.traveltype) & ~travelflags)
			    || (aasworld.areasettings[dest].areaflags & AREA_DISABLED)
			    || (aasworld.areacontentstravelflags[dest] & ~(travelflags | TFL_DONOTENTER)))
				continue;
			int64_t cost = steps[cur].cost + r.traveltime;
			// Without an origin the point in the start area is unknown, so no time is counted
			// inside it. For later areas the point is where the previous reachability ended.
			if (cur != areanum || origin)
				cost += AAS_AreaTravelTime(cur, steps[cur].point, r.start);
			// The caller can only act on its first step, so that step is carried along the chain
			// instead of being traced back at the end.
			int first = cur == areanum ? num : steps[cur].firstreach;
			if (dest != goalareanum && AAS_AreaDoNotEnter(dest)) {
				DoNotEnterStep &next = steps[dest];
				if (next.state == 0)
					route.dnetouched[numtouched++] = dest;
				else if (next.state == 2 || cost >= next.cost)
					continue;
				next.state = 1;
				next.cost = cost;
				next.firstreach = first;
				VectorCopy(r.end, next.point);
				continue;
			}
			// The goal itself has 1 as its remaining time, the same value the caches give it.
			int rest = 1, restreach;
			if (dest != goalareanum && !AAS_ClusterRoute(dest, r.end, goalareanum, travelflags, &rest, &restreach))
				continue;
			if (!bestreachnum || cost + rest < besttime) {
				besttime = cost + rest;
				bestreachnum = first;
			}
		}
	}
	// Resets just the areas this query met, so the next query finds every state at 0 without
	// clearing the whole table.
	for (int i = 0; i < numtouched; i++)
		steps[route.dnetouched[i]].state = 0;
	if (!bestreachnum)
		return 0;
	*reachnum = bestreachnum;
	*traveltime = SaturatedTime(besttime);
	return 1;
}

// Common entry of the route queries. Returns 1 with the time and the first reachability filled in,
// or 0 with neither meant to be read.
int AAS_AreaRouteToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags, int *traveltime,
	int *reachnum)
{
	if (!aasworld.initialized || !route.routable)
		return 0;
	// Comes before the range checks, so equal numbers succeed whatever they are. Reachability 0
	// means there is no step to take.
	if (areanum == goalareanum) {
		*traveltime = 1;
		*reachnum = 0;
		return 1;
	}
	if (areanum <= 0 || areanum >= aasworld.numareas) {
		if (botDeveloper)
			botimport.Print(BotPrintError, "AAS_AreaTravelTimeToGoalArea: areanum %d out of range\n", areanum);
		return 0;
	}
	if (goalareanum <= 0 || goalareanum >= aasworld.numareas) {
		if (botDeveloper)
			botimport.Print(BotPrintError, "AAS_AreaTravelTimeToGoalArea: goalareanum %d out of range\n", goalareanum);
		return 0;
	}
	// Eviction happens here, before caches are looked up. Further down, pointers to several caches
	// are held at once, and freeing one then would leave them dangling.
	AAS_ApplyMemoryPolicy();
	// A goal in such an area could not be reached otherwise. The flag holds for the whole route,
	// so it also opens the other do-not-enter areas on the way.
	if (AAS_AreaDoNotEnter(goalareanum))
		travelflags |= TFL_DONOTENTER;
	// A start in a do-not-enter area is left through such areas only: every
	// later hop, from an area that is not one, keeps out of them.
	if (AAS_AreaDoNotEnter(areanum) && !(travelflags & TFL_DONOTENTER))
		return AAS_DoNotEnterStartRoute(areanum, origin, goalareanum, travelflags, traveltime, reachnum);
	return AAS_ClusterRoute(areanum, origin, goalareanum, travelflags, traveltime, reachnum);
}

int AAS_AreaTravelTimeToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags)
{
	int traveltime, reachnum;
	if (AAS_AreaRouteToGoalArea(areanum, origin, goalareanum, travelflags, &traveltime, &reachnum))
		return traveltime;
	// 0 can stand for no route because the time of a found route is at least 1.
	return 0;
}

// Returns 0 both when there is no route and when start and goal are the same area, so a caller who
// needs the difference must compare the two first.
int AAS_AreaReachabilityToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags)
{
	int traveltime, reachnum;
	if (AAS_AreaRouteToGoalArea(areanum, origin, goalareanum, travelflags, &traveltime, &reachnum))
		return reachnum;
	return 0;
}

// [SECTION] PREDICTION -----------------------------------------------------------

int AAS_PredictRoute(PredictedRoute *route_, int areanum, const vec3_t origin, int goalareanum, int travelflags,
	int maxareas, int maxtime, int stopevent, int stopcontents, int stoptfl, int stopareanum)
{
	// The module's addresses: a missing one predicts nothing.
	if (!route_ || !origin)
		return 0;
	// The result describes standing at the origin, with the goal as end area, until a step is
	// taken. Early returns leave it in that state.
	VectorCopy(origin, route_->endpos);
	route_->endarea = goalareanum;
	route_->endcontents = 0;
	route_->endtravelflags = 0;
	route_->stopevent = 0;
	route_->time = 0;
	if (!aasworld.initialized || !route.routable)
		return 0;
	int curareanum = areanum;
	vec3_t curorigin;
	VectorCopy(origin, curorigin);
	for (int i = 0; curareanum != goalareanum; i++) {
		// A limit of 0 areas means no limit from the caller. The area count bounds the walk in any
		// case, so it ends even if steps were to lead round in a circle.
		if ((maxareas && i >= maxareas) || i >= aasworld.numareas)
			return 0;
		int reachnum = AAS_AreaReachabilityToGoalArea(curareanum, curorigin, goalareanum, travelflags);
		if (!reachnum) {
			route_->stopevent = RSE_NOROUTE;
			return 0;
		}
		const AasReachability &reach = aasworld.reachability[reachnum];
		// The time to walk to the reachability from where the last one ended, plus the time of the
		// reachability itself.
		int steptime = AAS_AreaTravelTime(curareanum, curorigin, reach.start) + reach.traveltime;
		if (stopevent & RSE_USETRAVELTYPE) {
			int tfl = AAS_TravelFlagForType(reach.traveltype);
			if (tfl & stoptfl) {
				route_->stopevent = RSE_USETRAVELTYPE;
				route_->endarea = curareanum;
				route_->endcontents = aasworld.areasettings[curareanum].contents;
				route_->endtravelflags = tfl;
				// Stops before the step is made: the position is the start of the reachability and
				// its time is not added. A stop caused by the destination's contents, below,
				// counts the step.
				VectorCopy(reach.start, route_->endpos);
				return 1;
			}
			int ctfl = aasworld.areacontentstravelflags[reach.areanum];
			if (ctfl & stoptfl) {
				route_->stopevent = RSE_USETRAVELTYPE;
				route_->endarea = reach.areanum;
				route_->endcontents = aasworld.areasettings[reach.areanum].contents;
				route_->endtravelflags = ctfl;
				VectorCopy(reach.end, route_->endpos);
				route_->time += steptime;
				return 1;
			}
		}
		if (stopevent & (RSE_ENTERCONTENTS | RSE_ENTERAREA)) {
			const ReachabilityAreas &pass = aasworld.reachabilityareas[reachnum];
			// Runs one past the recorded areas, so the last round tests the area the reachability
			// leads to.
			for (int j = 0; j <= pass.numareas; j++) {
				int testarea = j < pass.numareas ? aasworld.reachabilityareaindex[pass.firstarea + j] : reach.areanum;
				if ((stopevent & RSE_ENTERCONTENTS) && (aasworld.areasettings[testarea].contents & stopcontents)) {
					route_->stopevent = RSE_ENTERCONTENTS;
					route_->endarea = testarea;
					route_->endcontents = aasworld.areasettings[testarea].contents;
					// The position given is the end of the reachability, even when the matching
					// area is only passed on the way there.
					VectorCopy(reach.end, route_->endpos);
					route_->time += steptime;
					return 1;
				}
				if ((stopevent & RSE_ENTERAREA) && testarea == stopareanum) {
					route_->stopevent = RSE_ENTERAREA;
					route_->endarea = testarea;
					route_->endcontents = aasworld.areasettings[testarea].contents;
					// An area stop reports the point before the step and leaves its time out,
					// unlike the contents stop above.
					VectorCopy(reach.start, route_->endpos);
					return 1;
				}
			}
		}
		route_->time += steptime;
		route_->endarea = reach.areanum;
		route_->endcontents = aasworld.areasettings[reach.areanum].contents;
		route_->endtravelflags = AAS_TravelFlagForType(reach.traveltype);
		VectorCopy(reach.end, route_->endpos);
		curareanum = reach.areanum;
		VectorCopy(reach.end, curorigin);
		// The time limit is tested after the step, so the total may exceed it by up to that step.
		// The result tells whether this step happened to reach the goal.
		if (maxtime && route_->time > maxtime)
			return curareanum == goalareanum;
	}
	return 1;
}

// [SECTION] GOALS ----------------------------------------------------------------

int AAS_RandomGoalArea(int areanum, int travelflags, int *goalareanum, vec3_t goalorigin)
{
	if (!route.routable || areanum <= 0 || areanum >= aasworld.numareas || !AAS_AreaReachability(areanum))
		return 0;
	// Scales a 15-bit random number to the area count. With 1000 areas, 16384 gives 500, and 32767
	// lands at about the count itself, which the loop folds back to 1.
	int n = int(float(aasworld.numareas) * (1.0f / 32767.0f) * float(rand() & 0x7fff));
	for (int i = 0; i < aasworld.numareas; i++) {
		// Wraps around past the last area, so the search visits areas from a random start and
		// gives up after as many tries as there are areas.
		if (n <= 0 || n >= aasworld.numareas)
			n = 1;
		if (AAS_AreaReachability(n)
		    && AAS_AreaTravelTimeToGoalArea(areanum, aasworld.areas[areanum].center, n, travelflags) > 0) {
			const float *center = aasworld.areas[n].center;
			if (AAS_AreaSwim(n)) {
				*goalareanum = n;
				// In water the centre will do as a goal; elsewhere a floor has to be found under
				// it.
				VectorCopy(center, goalorigin);
				return 1;
			}
			if (!AAS_PointAreaNum(center))
				Log_Write("area %d center %f %f %f in solid?", n, double(center[0]), double(center[1]),
				          double(center[2]));
			vec3_t end;
			VectorCopy(center, end);
			end[2] -= 300;
			AasTraceResult trace = AAS_TraceClientBBox(center, end, PRESENCE_CROUCH, -1);
			// The drop must end on something inside the same area, and the area needs enough
			// ground. Otherwise the point could belong to a neighbour below or be a mere sliver of
			// floor.
			if (!trace.startsolid && trace.fraction < 1 && AAS_PointAreaNum(trace.endpos) == n
			    && AAS_AreaGroundFaceArea(n) > 300) {
				*goalareanum = n;
				VectorCopy(trace.endpos, goalorigin);
				return 1;
			}
		}
		n++;
	}
	return 0;
}

// Floods forwards over the outgoing reachabilities, unlike the route floods, and raises the cost
// of ways that lead towards the enemy. The unnamed arguments have no effect.
int AAS_NearestHideArea(int, const vec3_t origin, int areanum, int, const vec3_t enemyorigin, int enemyareanum,
	int travelflags)
{
	// Before routing set-up there are no tables to flood over.
	if (!route.routable || areanum <= 0 || areanum >= aasworld.numareas)
		return 0;
	if (route.hideareas != aasworld.numareas) {
		FreeMemory(route.hidetraveltimes);
		FreeMemory(route.hideupdates);
		route.hidetraveltimes =
			static_cast<unsigned short *>(GetClearedMemory(aasworld.numareas * int(sizeof(unsigned short))));
		route.hideupdates = static_cast<RoutingUpdate *>(GetClearedMemory(aasworld.numareas * int(sizeof(RoutingUpdate))));
		route.hideareas = aasworld.numareas;
		if (!route.hidetraveltimes || !route.hideupdates) {
			FreeMemory(route.hidetraveltimes);
			FreeMemory(route.hideupdates);
			route.hidetraveltimes = nullptr;
			route.hideupdates = nullptr;
			route.hideareas = 0;
			return 0;
		}
	}
	// The times are cleared for each search because they depend on where the enemy stands, which
	// makes them useless to the next one.
	memset(route.hidetraveltimes, 0, size_t(aasworld.numareas) * sizeof(unsigned short));
	for (int i = 0; i < aasworld.numareas; i++)
		route.hideupdates[i].inlist = 0;
	int besttraveltime = 0, bestarea = 0;
	RoutingUpdate *start = &route.hideupdates[areanum];
	start->areanum = areanum;
	VectorCopy(origin, start->start);
	start->tmptraveltime = 0;
	start->inlist = 1;
	start->next = start->prev = nullptr;
	RoutingUpdate *first = start, *last = start;
	while (first) {
		RoutingUpdate *cur = UpdateListTake(&first, &last);
		const AasAreaSettings &s = aasworld.areasettings[cur->areanum];
		for (int i = 0; i < s.numreachableareas; i++) {
			const AasReachability &r = aasworld.reachability[s.firstreachablearea + i];
			if (AAS_TravelFlagForType(r.traveltype) & ~travelflags)
				continue;
			if (aasworld.areacontentstravelflags[r.areanum] & ~travelflags)
				continue;
			// The enemy's area is not entered, so neither a hiding place nor a way to one leads
			// through it.
			if (r.areanum == enemyareanum)
				continue;
			uint16_t t = SaturatedTime(int64_t(cur->tmptraveltime) + AAS_AreaTravelTime(cur->areanum, cur->start, r.start)
			                           + r.traveltime);
			vec3_t v1, v2, p;
			// Nearest point to the enemy on the line from where the area was entered to the end of
			// the reachability: how close this step would pass by.
			AAS_ProjectPointOntoVector(enemyorigin, cur->start, r.end, p);
			int j;
			for (j = 0; j < 3; j++) {
				// The projection may lie beyond either end of the step. If it does on any axis,
				// with 0.1 units of tolerance, the end of the reachability is measured instead.
				if ((p[j] > cur->start[j] + 0.1f && p[j] > r.end[j] + 0.1f)
				    || (p[j] < cur->start[j] - 0.1f && p[j] < r.end[j] - 0.1f))
					break;
			}
			if (j < 3)
				VectorSubtract(enemyorigin, r.end, v2);
			else
				VectorSubtract(enemyorigin, p, v2);
			float dist2 = VectorLength(v2);
			// Steps that pass within 40 units of the enemy are refused outright, whatever their
			// time.
			if (dist2 < 40)
				continue;
			VectorSubtract(enemyorigin, cur->start, v1);
			float dist1 = VectorLength(v1);
			if (dist2 < dist1)
				t = SaturatedTime(int64_t((dist1 - dist2) * 10 + float(t)));
			// Each unit of approach costs 10. Coming from 300 to 250 units away turns a time of 80
			// into 580.
			if (besttraveltime && t >= besttraveltime)
				continue;
			// An accepted area becomes the answer at once, so a later one is taken only with a
			// smaller time, penalties included.
			if (!route.hidetraveltimes[r.areanum] || route.hidetraveltimes[r.areanum] > t) {
				bestarea = r.areanum;
				besttraveltime = t;
				route.hidetraveltimes[r.areanum] = t;
				RoutingUpdate *next = &route.hideupdates[r.areanum];
				next->areanum = r.areanum;
				next->tmptraveltime = t;
				VectorCopy(r.end, next->start);
				UpdateListAppend(&first, &last, next);
			}
		}
	}
	return bestarea;
}

void AAS_CreateAllRoutingCache()
{
	// The queries refuse to run while the world is not marked as initialized, so the mark is set
	// for the duration of this loop and cleared at the end.
	aasworld.initialized = 1;
	botimport.Print(BotPrintMessage, "AAS_CreateAllRoutingCache\n");
	const int tfl = TFL_WALK | TFL_CROUCH | TFL_BARRIERJUMP | TFL_JUMP | TFL_LADDER | TFL_WALKOFFLEDGE | TFL_SWIM
		| TFL_WATERJUMP | TFL_TELEPORT | TFL_ELEVATOR | TFL_JUMPPAD | TFL_AIR | TFL_WATER | TFL_FUNCBOB;
	for (int i = 1; i < aasworld.numareas; i++) {
		if (!AAS_AreaReachability(i))
			continue;
		for (int j = 1; j < aasworld.numareas; j++) {
			if (i == j || !AAS_AreaReachability(j))
				continue;
			// The result is not needed: asking for the route builds the caches. Under the memory
			// policy, early ones may already be evicted again by later queries.
			AAS_AreaTravelTimeToGoalArea(i, aasworld.areas[i].center, j, tfl);
		}
	}
	aasworld.initialized = 0;
}

// This library keeps no visibility or bridge data: no area is seen from
// another through it, and nothing is walked on a bridge.
int AAS_AreaVisible(int, int) { return 0; }
int AAS_BridgeWalkable(int) { return 0; }

// Measures to the endless line through v1 and v2, not to the piece between them, since the
// projection is not held between its ends.
float DistancePointToLine(const vec3_t v1, const vec3_t v2, const vec3_t point)
{
	vec3_t proj, dir;
	AAS_ProjectPointOntoVector(point, v1, v2, proj);
	VectorSubtract(point, proj, dir);
	return VectorLength(dir);
}

// [SECTION] ACCESSORS ------------------------------------------------------------

void AAS_ReachabilityFromNum(int num, AasReachability *reach)
{
	// A bad number gives a reachability of all zeros rather than leaving the caller's record
	// unset.
	if (!aasworld.initialized || num < 0 || num >= aasworld.reachabilitysize) {
		memset(reach, 0, sizeof(*reach));
		return;
	}
	*reach = aasworld.reachability[num];
}

// Steps through an area's reachabilities: pass 0 to begin, then the last result, until 0 comes
// back. With a first of 40 and a count of 3 it yields 40, 41, 42, 0.
int AAS_NextAreaReachability(int areanum, int reachnum)
{
	if (!aasworld.initialized)
		return 0;
	if (areanum <= 0 || areanum >= aasworld.numareas) {
		botimport.Print(BotPrintError, "AAS_NextAreaReachability: areanum %d out of range\n", areanum);
		return 0;
	}
	const AasAreaSettings &s = aasworld.areasettings[areanum];
	if (!reachnum)
		return s.numreachableareas ? s.firstreachablearea : 0;
	if (reachnum < s.firstreachablearea) {
		botimport.Print(BotPrintFatal, "AAS_NextAreaReachability: reachnum < settings->firstreachableara");
		return 0;
	}
	reachnum++;
	return reachnum < s.firstreachablearea + s.numreachableareas ? reachnum : 0;
}

// Steps through the reachabilities that use a given model, starting after num. Pass 0 to begin; 0
// comes back when there are no more.
int AAS_NextModelReachability(int num, int modelnum)
{
	if (num <= 0)
		num = 1;
	else if (num >= aasworld.reachabilitysize)
		return 0;
	else
		num++;
	for (int i = num; i < aasworld.reachabilitysize; i++) {
		const AasReachability &r = aasworld.reachability[i];
		int type = r.traveltype & TRAVELTYPE_MASK;
		if (type == TRAVEL_ELEVATOR && r.facenum == modelnum)
			return i;
		// For this travel type the model number is held in the low 16 bits, so the upper bits must
		// be masked off before comparing.
		if (type == TRAVEL_FUNCBOB && (r.facenum & 0x0000FFFF) == modelnum)
			return i;
	}
	return 0;
}

// [SECTION] SET-UP ---------------------------------------------------------------

void AAS_RoutingInfo()
{
	botimport.Print(BotPrintMessage, "%d area cache updates\n", route.numareacacheupdates);
	botimport.Print(BotPrintMessage, "%d portal cache updates\n", route.numportalcacheupdates);
	botimport.Print(BotPrintMessage, "%d bytes routing cache\n", route.routingcachesize);
}

// Caches go first, while the slot tables and cluster counts that lead to them still exist. The
// state is reset last, because freeing a cache still subtracts from its byte count.
void AAS_FreeRoutingCaches()
{
	AAS_FreeAllClusterAreaCache();
	AAS_FreeAllPortalCache();
	AAS_FreeRouteTables();
	FreeMemory(route.hidetraveltimes);
	FreeMemory(route.hideupdates);
	FreeMemory(route.dnesteps);
	FreeMemory(route.dnetouched);
	FreeMemory(route.heap);
	FreeMemory(route.heappos);
	route = RouteState{};
}

// Builds everything routing needs for the loaded world, or nothing: a failure at any stage frees
// what was made and leaves the world without routes. Old tables are released first, so it can run
// again for another map.
void AAS_InitRouting()
{
	AAS_FreeRoutingCaches();
	// Has to run before the reversed links are built, since they store the travel flags looked up
	// in this table.
	AAS_InitTravelFlagFromType();
	aasworld.areacontentstravelflags = static_cast<int *>(GetClearedMemory(aasworld.numareas * int(sizeof(int))));
	bool ok = aasworld.areacontentstravelflags != nullptr;
	for (int i = 0; ok && i < aasworld.numareas; i++)
		aasworld.areacontentstravelflags[i] = AAS_GetAreaContentsTravelFlags(i);
	// The order matters: the inside times are sized and filled from the reversed lists, and the
	// portal maxima below are read from the inside times.
	ok = ok && AAS_InitRoutingUpdate() && AAS_CreateReversedReachability() && AAS_InitClusterAreaCache()
		&& AAS_InitPortalCache() && AAS_CalculateAreaTravelTimes();
	if (ok) {
		aasworld.portalmaxtraveltimes = static_cast<int *>(GetClearedMemory(aasworld.numportals * int(sizeof(int))));
		ok = aasworld.portalmaxtraveltimes != nullptr;
		for (int i = 0; ok && i < aasworld.numportals; i++)
			aasworld.portalmaxtraveltimes[i] = AAS_PortalMaxTravelTime(i);
	}
	ok = ok && AAS_InitReachabilityAreas();
	if (!ok) {
		botimport.Print(BotPrintError, "routing tables of %s could not be built: no routes\n", aasworld.filename);
		AAS_FreeRoutingCaches();
		return;
	}
	route.routingcachesize = 0;
	route.numareacacheupdates = 0;
	route.numportalcacheupdates = 0;
	// Set before the file is read, because the reader does nothing while it is 0.
	route.routable = 1;
	LibVarValue("max_routingcache", "4096");
	AAS_ReadRouteCache();
}
