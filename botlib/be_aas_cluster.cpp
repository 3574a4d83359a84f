// Clustering: the areas of the navigation world divided into clusters
// separated by portal areas, with the portal, portal-index and cluster
// tables and the cluster-local area numbers the routing caches index by.
//
// The area file comes with the map: its faces and reachabilities are
// hostile input. The floods use work lists (a legal chain of 50,000 areas
// must not run the stack out), every table is bounded, and a pass that
// cannot finish (a full table, or a flood that meets another cluster, which
// removing portals would never mend) ends at once with empty, consistent
// tables and a message: its areas then get no routes.
#include "botlib/be_aas.h"

#include <algorithm>
#include <cstring>

namespace {

// Flags candidate portal areas, then floods the remaining areas into clusters by trial and error.
// AAS_InitClustering drives it: AAS_CheckAreaForPossiblePortals marks candidates, and each attempt
// numbers them in AAS_CreatePortals, floods in AAS_FindClusters and checks the result in
// AAS_TestPortals. An attempt that finds an unfit portal clears that area's flag and everything is
// rebuilt from the remaining flags. Results live in aasworld and scratch arrays in `work`, both of
// which must be allocated before the first attempt. Slot 0 of the portal and cluster tables is
// unused, so 0 means none; an area's cluster is positive for a member and a negated portal number
// for a portal.
constexpr int AAS_MAX_PORTALS = 65536;
constexpr int AAS_MAX_PORTALINDEXSIZE = 65536;
constexpr int AAS_MAX_CLUSTERS = 65536;
constexpr int MAX_PORTALAREAS = 1024;

// FIND_RETRY means a portal has just lost its flag, so a new attempt can turn out differently.
// FIND_FAILED means another attempt would not help, and the pass ends.
enum FindResult { FIND_OK, FIND_RETRY, FIND_FAILED };

// Work space of one pass, sized by the world.
struct ClusterWork {
	int *stack;    // flood work list
	int *members;  // areas of the cluster being built
	int nummembers;
	int *sources;  // reversed reachabilities: sources of each area, packed
	// The sources of area a run from sources[firstsource[a]] up to, but not including,
	// sources[firstsource[a + 1]].
	int *firstsource;
	int *heap;     // one-way candidates, smallest area first
	int heapsize;
	int *portalof; // portal number of each portal area in this attempt
};

ClusterWork work;

bool IsPortal(int areanum) { return (aasworld.areasettings[areanum].contents & AREACONTENTS_CLUSTERPORTAL) != 0; }

int OtherArea(const AasFace &face, int areanum) { return face.frontarea == areanum ? face.backarea : face.frontarea; }

const AasFace &AreaFace(const AasArea &area, int i)
{
	int facenum = aasworld.faceindex[area.firstface + i];
	return aasworld.faces[facenum < 0 ? -facenum : facenum];
}

int FaceNumber(const AasArea &area, int i)
{
	int facenum = aasworld.faceindex[area.firstface + i];
	return facenum < 0 ? -facenum : facenum;
}

} // namespace

// [SECTION] POSSIBLE PORTALS -----------------------------------------------------

// 1 when the listed areas are joined through non-solid faces among themselves.
int AAS_ConnectedAreas(const int *areanums, int numareas)
{
	if (numareas < 1)
		return 0;
	if (numareas == 1)
		return 1;
	// Marks and stack hold positions in the list, not area numbers. A position is marked when
	// pushed, so it enters the stack once, and MAX_PORTALAREAS entries suffice as long as the
	// caller's list is no longer than that.
	bool marked[MAX_PORTALAREAS] = {};
	int stack[MAX_PORTALAREAS];
	int top = 0;
	marked[0] = true;
	stack[top++] = 0;
	while (top) {
		int cur = stack[--top];
		const AasArea &area = aasworld.areas[areanums[cur]];
		for (int i = 0; i < area.numfaces; i++) {
			const AasFace &face = AreaFace(area, i);
			if (face.faceflags & FACE_SOLID)
				continue;
			int other = OtherArea(face, areanums[cur]);
			for (int j = 0; j < numareas; j++) {
				if (areanums[j] == other && !marked[j]) {
					marked[j] = true;
					stack[top++] = j;
				}
			}
		}
	}
	for (int i = 0; i < numareas; i++)
		if (!marked[i])
			return 0;
	return 1;
}

// Depth first from `areanum`: neighbours of fewer presence types join the set.
static int AAS_GetAdjacentAreasWithLessPresenceTypes(int *areanums, int numareas, int areanum)
{
	// Stands in for a recursive call: `face` is the next face to look at when the walk returns to
	// this area. It is advanced before a neighbour is pushed, so no face is examined twice.
	struct Frame {
		int area, face;
	};
	static Frame stack[MAX_PORTALAREAS];
	int top = 0;
	areanums[numareas++] = areanum;
	stack[top++] = {areanum, 0};
	while (top) {
		Frame &f = stack[top - 1];
		const AasArea &area = aasworld.areas[f.area];
		if (f.face >= area.numfaces) {
			top--;
			continue;
		}
		const AasFace &face = AreaFace(area, f.face++);
		if (face.faceflags & FACE_SOLID)
			continue;
		int other = OtherArea(face, f.area);
		int presence = aasworld.areasettings[f.area].presencetype;
		int otherpresence = aasworld.areasettings[other].presencetype;
		// The neighbour must have a strict subset of this area's presence bits. From 6, a
		// neighbour of 2 joins (6 & ~2 is 4, 2 & ~6 is 0); an equal 6 fails the first test, and 9
		// brings bits of its own and fails the second.
		if (!(presence & ~otherpresence) || (otherpresence & ~presence))
			continue;
		bool listed = false;
		for (int j = 0; j < numareas && !listed; j++)
			listed = areanums[j] == other;
		if (listed)
			continue;
		// This bounds the stack too, since each push goes with one new entry in the list.
		if (numareas >= MAX_PORTALAREAS) {
			AAS_Error("MAX_PORTALAREAS\n");
			f.face = area.numfaces;  // the rest of this area's faces are not examined
			continue;
		}
		areanums[numareas++] = other;
		stack[top++] = {other, 0};
	}
	return numareas;
}

// Gathers a patch of areas around `areanum` and accepts it as a portal if its open faces lie on
// exactly two planes, the areas beyond each plane are connected among themselves, and the two
// sides share no edge. Flags are written only after every test has passed, so a rejected patch
// changes nothing. The result is the number of areas flagged; later calls on those areas return 0
// at once, so the caller's sum counts each area once.
int AAS_CheckAreaForPossiblePortals(int areanum)
{
	AasAreaSettings &settings = aasworld.areasettings[areanum];
	if ((settings.contents & AREACONTENTS_CLUSTERPORTAL) || !(settings.areaflags & AREA_GROUNDED))
		return 0;
	static int areanums[MAX_PORTALAREAS], frontareas[MAX_PORTALAREAS], backareas[MAX_PORTALAREAS];
	static int frontfaces[MAX_PORTALAREAS], backfaces[MAX_PORTALAREAS];
	int numareas = AAS_GetAdjacentAreasWithLessPresenceTypes(areanums, 0, areanum);
	int numfrontareas = 0, numbackareas = 0, numfrontfaces = 0, numbackfaces = 0;
	int frontplanenum = -1, backplanenum = -1;
	for (int i = 0; i < numareas; i++) {
		const AasArea &area = aasworld.areas[areanums[i]];
		int numfront = 0, numback = 0;
		for (int j = 0; j < area.numfaces; j++) {
			const AasFace &face = AreaFace(area, j);
			if (face.faceflags & FACE_SOLID)
				continue;
			bool inside = false;
			// A face leading to another area of the patch is interior and says nothing about its
			// two sides.
			for (int k = 0; k < numareas && !inside; k++)
				inside = k != i && (face.frontarea == areanums[k] || face.backarea == areanums[k]);
			if (inside)
				continue;
			int other = face.frontarea == areanums[i] ? face.backarea : face.frontarea;
			if (IsPortal(other))
				return 0;
			// Planes come in pairs of opposite facing that differ in the lowest bit, so 6 and 7
			// both become 6 and count as one plane.
			int planenum = face.planenum & ~1;
			int *faces, *numfaces, *areas, *numareasSide;
			// The first open face fixes the front plane and the first one off that plane fixes the
			// back. With planes 6, 7, 12, the first two faces go to the front and the third to the
			// back; a further face on 20 rejects the patch.
			if (frontplanenum < 0 || planenum == frontplanenum) {
				frontplanenum = planenum;
				faces = frontfaces, numfaces = &numfrontfaces, areas = frontareas, numareasSide = &numfrontareas;
				numfront++;
			} else if (backplanenum < 0 || planenum == backplanenum) {
				backplanenum = planenum;
				faces = backfaces, numfaces = &numbackfaces, areas = backareas, numareasSide = &numbackareas;
				numback++;
			} else {
				return 0;
			}
			if (*numfaces >= MAX_PORTALAREAS)
				return 0;
			faces[(*numfaces)++] = FaceNumber(area, j);
			bool listed = false;
			for (int k = 0; k < *numareasSide && !listed; k++)
				listed = areas[k] == other;
			if (!listed) {
				if (*numareasSide >= MAX_PORTALAREAS)
					return 0;
				areas[(*numareasSide)++] = other;
			}
		}
		// Each area of the patch must itself open to both sides, not just the patch as a whole.
		if (!numfront || !numback)
			return 0;
	}
	if (!AAS_ConnectedAreas(frontareas, numfrontareas) || !AAS_ConnectedAreas(backareas, numbackareas))
		return 0;
	for (int i = 0; i < numfrontfaces; i++) {
		const AasFace &f1 = aasworld.faces[frontfaces[i]];
		for (int j = 0; j < numbackfaces; j++) {
			const AasFace &f2 = aasworld.faces[backfaces[j]];
			for (int a = 0; a < f1.numedges; a++) {
				int e1 = aasworld.edgeindex[f1.firstedge + a];
				for (int b = 0; b < f2.numedges; b++) {
					int e2 = aasworld.edgeindex[f2.firstedge + b];
					// Edge indices are signed by direction, so 17 and -17 are the same edge. One
					// edge common to a front and a back face rejects the patch.
					if ((e1 < 0 ? -e1 : e1) == (e2 < 0 ? -e2 : e2))
						return 0;
				}
			}
		}
	}
	for (int i = 0; i < numareas; i++) {
		// Attempts that drop a portal clear only the cluster bit, so the route bit set here stays
		// on the area.
		aasworld.areasettings[areanums[i]].contents |= AREACONTENTS_CLUSTERPORTAL | AREACONTENTS_ROUTEPORTAL;
		Log_Write("possible portal: %d\r\n", areanums[i]);
	}
	return numareas;
}

// [SECTION] CLUSTERS -------------------------------------------------------------

static int AAS_UpdatePortal(int areanum, int clusternum)
{
	int portalnum = work.portalof[areanum];
	// AAS_CreatePortals stops when its table is full, which leaves flagged areas with portal
	// number 0. Returning 1 lets the flood go on without recording them.
	if (portalnum <= 0 || portalnum >= aasworld.numportals) {
		AAS_Error("no portal of area %d\n", areanum);
		return 1;
	}
	AasPortal &portal = aasworld.portals[portalnum];
	// A flood can reach the same portal along several reachabilities. Without this test the second
	// visit would fill the other side with the same cluster.
	if (portal.frontcluster == clusternum || portal.backcluster == clusternum)
		return 1;
	if (!portal.frontcluster) {
		portal.frontcluster = clusternum;
	} else if (!portal.backcluster) {
		portal.backcluster = clusternum;
	} else {
		// Both sides are taken, so this is a third cluster. The area becomes an ordinary one, and
		// the 0 makes the flood ask for a new attempt.
		aasworld.areasettings[areanum].contents &= ~AREACONTENTS_CLUSTERPORTAL;
		Log_Write("portal area %d is seperating more than two clusters\r\n", areanum);
		return 0;
	}
	if (aasworld.portalindexsize >= AAS_MAX_PORTALINDEXSIZE) {
		AAS_Error("AAS_MAX_PORTALINDEXSIZE\n");
		return 1;
	}
	// Negative, so a portal is never mistaken for a member: portal 5 stores -5, and a later
	// cluster's flood gets past its positive-cluster test and reaches this method again for the
	// second side.
	aasworld.areasettings[areanum].cluster = -portalnum;
	AasCluster &cluster = aasworld.clusters[clusternum];
	aasworld.portalindex[cluster.firstportal + cluster.numportals] = portalnum;
	aasworld.portalindexsize++;
	cluster.numportals++;
	return 1;
}

// Floods cluster `clusternum` from `areanum` along reachabilities.
static FindResult AAS_FloodClusterAreas(int areanum, int clusternum)
{
	int top = 0;
	work.stack[top++] = areanum;
	while (top) {
		int cur = work.stack[--top];
		if (cur <= 0 || cur >= aasworld.numareas) {
			AAS_Error("AAS_FloodClusterAreas_r: areanum out of range\n");
			return FIND_FAILED;
		}
		AasAreaSettings &settings = aasworld.areasettings[cur];
		if (settings.cluster > 0) {
			// An area may be pushed by several neighbours before it is taken, so meeting one of
			// our own is normal. Meeting another cluster's member means two floods overlap without
			// a portal between them.
			if (settings.cluster == clusternum)
				continue;
			AAS_Error("cluster %d touched cluster %d at area %d\n", clusternum, settings.cluster, cur);
			return FIND_FAILED;
		}
		if (settings.contents & AREACONTENTS_CLUSTERPORTAL) {
			if (!AAS_UpdatePortal(cur, clusternum))
				return FIND_RETRY;
			continue;
		}
		AasCluster &cluster = aasworld.clusters[clusternum];
		settings.cluster = clusternum;
		// Provisional: AAS_NumberClusterAreas resets the count and renumbers once the cluster is
		// complete.
		settings.clusterareanum = cluster.numareas++;
		work.members[work.nummembers++] = cur;
		// Pushed in reverse so that they are taken in reachability order.
		for (int i = settings.numreachableareas - 1; i >= 0; i--) {
			int dest = aasworld.reachability[settings.firstreachablearea + i].areanum;
			if (dest && !(aasworld.areasettings[dest].cluster == clusternum))
				work.stack[top++] = dest;
		}
	}
	return FIND_OK;
}

// True for an unclaimed ordinary area with a reachability into an area that a cluster owns. Portal
// destinations are left out because their non-zero cluster is a negated portal number, not
// membership.
static bool AAS_OneWayCandidate(int areanum)
{
	const AasAreaSettings &s = aasworld.areasettings[areanum];
	if (s.cluster || (s.contents & AREACONTENTS_CLUSTERPORTAL))
		return false;
	for (int i = 0; i < s.numreachableareas; i++) {
		int dest = aasworld.reachability[s.firstreachablearea + i].areanum;
		if (!IsPortal(dest) && aasworld.areasettings[dest].cluster)
			return true;
	}
	return false;
}

// Binary heap with the smallest number at index 0 and the parent of i at (i - 1) / 2. Pushing 3
// onto 4, 9, 7 places it at index 3, swaps it with 9 and then 4, and leaves 3, 4, 7, 9.
static void HeapPush(int areanum)
{
	int i = work.heapsize++;
	work.heap[i] = areanum;
	while (i > 0 && work.heap[(i - 1) / 2] > work.heap[i]) {
		std::swap(work.heap[(i - 1) / 2], work.heap[i]);
		i = (i - 1) / 2;
	}
}

// The heap must not be empty. The last entry moves to the root and sinks below its smaller child:
// popping 3 from 3, 4, 7, 9 puts 9 on top, swaps it with 4 and leaves 4, 9, 7.
static int HeapPop()
{
	int top = work.heap[0];
	work.heap[0] = work.heap[--work.heapsize];
	for (int i = 0;;) {
		int l = 2 * i + 1, r = l + 1, m = i;
		if (l < work.heapsize && work.heap[l] < work.heap[m])
			m = l;
		if (r < work.heapsize && work.heap[r] < work.heap[m])
			m = r;
		if (m == i)
			break;
		std::swap(work.heap[i], work.heap[m]);
		i = m;
	}
	return top;
}

// One-way areas into the cluster join it, the lowest-numbered first, as a
// scan from area 1 after each flood would take them. Only areas with a
// reachability into this cluster's own areas can qualify (each earlier
// cluster took the ones into it), so the candidates are its members'
// sources.
static FindResult AAS_FloodClusterAreasUsingReachabilities(int clusternum)
{
	work.heapsize = 0;
	int queued = 0;
	for (;;) {
		// `queued` survives the outer loop, so each member's sources are looked at once, including
		// members added by the floods below.
		for (; queued < work.nummembers; queued++) {
			int member = work.members[queued];
			for (int i = work.firstsource[member]; i < work.firstsource[member + 1]; i++)
				if (AAS_OneWayCandidate(work.sources[i]))
					HeapPush(work.sources[i]);
		}
		if (!work.heapsize)
			return FIND_OK;
		int source = HeapPop();
		// Checked again because an area is queued once per qualifying reachability, and an earlier
		// flood may have claimed it since.
		if (!AAS_OneWayCandidate(source))
			continue;
		FindResult r = AAS_FloodClusterAreas(source, clusternum);
		if (r != FIND_OK)
			return r;
	}
}

static void AAS_NumberClusterPortals(int clusternum, bool reach)
{
	AasCluster &cluster = aasworld.clusters[clusternum];
	for (int i = 0; i < cluster.numportals; i++) {
		int portalnum = aasworld.portalindex[cluster.firstportal + i];
		AasPortal &portal = aasworld.portals[portalnum];
		if ((aasworld.areasettings[portal.areanum].numreachableareas != 0) != reach)
			continue;
		// A portal has one local number for each of its two clusters: slot 0 for the front one,
		// slot 1 for the back.
		portal.clusterareanum[portal.frontcluster == clusternum ? 0 : 1] = cluster.numareas++;
		if (reach)
			cluster.numreachabilityareas++;
	}
}

// Areas with reachabilities get the low local numbers, so those below numreachabilityareas are
// exactly the ones routes can leave from. With members 4, 7 and 9, where 7 has no reachabilities,
// and portal 12 that has some, the order is 4, 9, 12, 7: local numbers 0 to 3, with
// numreachabilityareas at 3.
static void AAS_NumberClusterAreas(int clusternum)
{
	AasCluster &cluster = aasworld.clusters[clusternum];
	cluster.numareas = 0;
	cluster.numreachabilityareas = 0;
	// The members in ascending order stand for sweeps over all areas.
	std::sort(work.members, work.members + work.nummembers);
	for (int pass = 0; pass < 2; pass++) {
		bool reach = pass == 0;
		for (int m = 0; m < work.nummembers; m++) {
			AasAreaSettings &s = aasworld.areasettings[work.members[m]];
			if ((s.numreachableareas != 0) != reach)
				continue;
			s.clusterareanum = cluster.numareas++;
			if (reach)
				cluster.numreachabilityareas++;
		}
		AAS_NumberClusterPortals(clusternum, reach);
	}
}

static FindResult AAS_FindClusters()
{
	for (int i = 1; i < aasworld.numareas; i++)
		aasworld.areasettings[i].cluster = 0;
	for (int i = 1; i < aasworld.numareas; i++) {
		const AasAreaSettings &s = aasworld.areasettings[i];
		// An area without reachabilities starts no cluster, but a flood can still take it in
		// through another area's reachability.
		if (s.cluster || !s.numreachableareas || (s.contents & AREACONTENTS_CLUSTERPORTAL))
			continue;
		if (aasworld.numclusters >= AAS_MAX_CLUSTERS) {
			AAS_Error("AAS_MAX_CLUSTERS\n");
			return FIND_FAILED;
		}
		AasCluster &cluster = aasworld.clusters[aasworld.numclusters];
		cluster.numareas = 0;
		cluster.numreachabilityareas = 0;
		// Clusters are built one at a time, so the portals each one appends form an unbroken run
		// of the shared index from here.
		cluster.firstportal = aasworld.portalindexsize;
		cluster.numportals = 0;
		work.nummembers = 0;
		FindResult r = AAS_FloodClusterAreas(i, aasworld.numclusters);
		if (r == FIND_OK)
			r = AAS_FloodClusterAreasUsingReachabilities(aasworld.numclusters);
		if (r != FIND_OK)
			return r;
		AAS_NumberClusterAreas(aasworld.numclusters);
		aasworld.numclusters++;
	}
	return FIND_OK;
}

static void AAS_CreatePortals()
{
	for (int i = 1; i < aasworld.numareas; i++) {
		if (!(aasworld.areasettings[i].contents & AREACONTENTS_CLUSTERPORTAL))
			continue;
		if (aasworld.numportals >= AAS_MAX_PORTALS) {
			AAS_Error("AAS_MAX_PORTALS\n");
			return;
		}
		work.portalof[i] = aasworld.numportals;
		AasPortal &portal = aasworld.portals[aasworld.numportals++];
		portal.areanum = i;
		// Attempts reuse these entries, so sides left over from the previous attempt must go.
		portal.frontcluster = 0;
		portal.backcluster = 0;
	}
}

static int AAS_TestPortals()
{
	for (int i = 1; i < aasworld.numportals; i++) {
		const AasPortal &portal = aasworld.portals[i];
		if (!portal.frontcluster || !portal.backcluster) {
			// One flag is cleared per attempt, because dropping a portal joins what lay around it
			// and can change the verdict on the others.
			aasworld.areasettings[portal.areanum].contents &= ~AREACONTENTS_CLUSTERPORTAL;
			Log_Write(portal.frontcluster ? "portal area %d has no back cluster\r\n"
			                              : "portal area %d has no front cluster\r\n",
			          portal.areanum);
			return 0;
		}
	}
	// Routing crosses between clusters only through their portals: a
	// portal's own reachability (a teleporter triggered in it) into an area
	// of neither of its clusters would be seen by no cache. Such a portal
	// is none, and the clusters it would have split are one.
	for (int i = 1; i < aasworld.numportals; i++) {
		const AasPortal &portal = aasworld.portals[i];
		const AasAreaSettings &s = aasworld.areasettings[portal.areanum];
		for (int j = 0; j < s.numreachableareas; j++) {
			int c = aasworld.areasettings[aasworld.reachability[s.firstreachablearea + j].areanum].cluster;
			// For a portal between clusters 1 and 2, a target in cluster 2 passes and one in
			// cluster 4 fails. A target that is itself a portal, say between 2 and 6, passes
			// through their common 2. A target with cluster 0 belongs nowhere and fails.
			bool shared = c > 0 ? c == portal.frontcluster || c == portal.backcluster
				: c < 0 && (aasworld.portals[-c].frontcluster == portal.frontcluster
				            || aasworld.portals[-c].frontcluster == portal.backcluster
				            || aasworld.portals[-c].backcluster == portal.frontcluster
				            || aasworld.portals[-c].backcluster == portal.backcluster);
			if (!shared) {
				aasworld.areasettings[portal.areanum].contents &= ~AREACONTENTS_CLUSTERPORTAL;
				Log_Write("portal area %d leads out of its clusters\r\n", portal.areanum);
				return 0;
			}
		}
	}
	return 1;
}

// The end of a pass that cannot finish: no cluster and no portal, so no
// table names what is not there.
static void AAS_EmptyClusterTables()
{
	for (int i = 1; i < aasworld.numareas; i++) {
		aasworld.areasettings[i].cluster = 0;
		aasworld.areasettings[i].clusterareanum = 0;
	}
	memset(aasworld.portals, 0, sizeof(AasPortal));
	memset(aasworld.clusters, 0, sizeof(AasCluster));
	// One rather than 0, because slot 0 counts. It also makes a later AAS_InitClustering treat the
	// clusters as present and return early unless forced.
	aasworld.numportals = 1;
	aasworld.numclusters = 1;
	aasworld.portalindexsize = 0;
}

static bool AAS_AllocClusterWork()
{
	int n = aasworld.numareas;
	int64_t numsources = aasworld.reachabilitysize;
	// A flood expands an area at most once and pushes at most one entry per reachability, plus the
	// starting area. This relies on areas not sharing reachability entries.
	work.stack = static_cast<int *>(GetMemory(int((int64_t(aasworld.reachabilitysize) + n + 1) * int(sizeof(int)))));
	work.members = static_cast<int *>(GetMemory((n + 1) * int(sizeof(int))));
	work.firstsource = static_cast<int *>(GetClearedMemory((n + 2) * int(sizeof(int))));
	work.sources = static_cast<int *>(GetMemory(int(numsources + 1) * int(sizeof(int))));
	work.heap = static_cast<int *>(GetMemory(int(numsources + 1) * int(sizeof(int))));
	work.portalof = static_cast<int *>(GetClearedMemory((n + 1) * int(sizeof(int))));
	if (!work.stack || !work.members || !work.firstsource || !work.sources || !work.heap || !work.portalof)
		return false;
	// Counts the sources of area a in slot a + 1, so that the running sum turns each slot into a
	// start. For reachabilities 1 to 3, 2 to 3 and 2 to 1 with n at 4, firstsource becomes 0, 0,
	// 1, 1, 3, 3 and sources 2, 1, 2: area 1 has source 2, area 3 has 1 and 2.
	for (int i = 1; i < n; i++) {
		const AasAreaSettings &s = aasworld.areasettings[i];
		for (int j = 0; j < s.numreachableareas; j++)
			work.firstsource[aasworld.reachability[s.firstreachablearea + j].areanum + 1]++;
	}
	for (int i = 0; i <= n; i++)
		work.firstsource[i + 1] += work.firstsource[i];
	int *fill = static_cast<int *>(GetClearedMemory((n + 1) * int(sizeof(int))));
	if (!fill)
		return false;
	for (int i = 1; i < n; i++) {
		const AasAreaSettings &s = aasworld.areasettings[i];
		for (int j = 0; j < s.numreachableareas; j++) {
			int dest = aasworld.reachability[s.firstreachablearea + j].areanum;
			work.sources[work.firstsource[dest] + fill[dest]++] = i;
		}
	}
	FreeMemory(fill);
	return true;
}

static void AAS_FreeClusterWork()
{
	FreeMemory(work.stack);
	FreeMemory(work.members);
	FreeMemory(work.firstsource);
	FreeMemory(work.sources);
	FreeMemory(work.heap);
	FreeMemory(work.portalof);
	work = ClusterWork{};
}

// [SECTION] TABLE UPKEEP ---------------------------------------------------------
// Steps over the finished tables that the pass itself does without.

void AAS_RemoveAllPortals()
{
	// The view-portal bit stays, and AAS_InitClustering turns that bit back into a cluster portal
	// when it next runs a pass.
	for (int i = 1; i < aasworld.numareas; i++)
		aasworld.areasettings[i].contents &= ~AREACONTENTS_CLUSTERPORTAL;
}

// Portals carry negated portal numbers, so a positive clusternum leaves them alone;
// AAS_RemovePortalsClusterReference frees their sides.
void AAS_ClearCluster(int clusternum)
{
	for (int i = 1; i < aasworld.numareas; i++)
		if (aasworld.areasettings[i].cluster == clusternum)
			aasworld.areasettings[i].cluster = 0;
}

void AAS_RemovePortalsClusterReference(int clusternum)
{
	for (int i = 1; i < aasworld.numportals; i++) {
		AasPortal &portal = aasworld.portals[i];
		if (portal.frontcluster == clusternum)
			portal.frontcluster = 0;
		if (portal.backcluster == clusternum)
			portal.backcluster = 0;
	}
}

// [SECTION] PASS -----------------------------------------------------------------

void AAS_InitClustering()
{
	if (!aasworld.loaded)
		return;
	// Clusters that are already there are kept unless one of the two variables forces a new pass.
	if (aasworld.numclusters >= 1 && !LibVarGetInteger("forceclustering") && !LibVarGetInteger("forcereachability"))
		return;
	for (int i = 1; i < aasworld.numareas; i++)
		if (aasworld.areasettings[i].contents & AREACONTENTS_VIEWPORTAL)
			aasworld.areasettings[i].contents |= AREACONTENTS_CLUSTERPORTAL;
	int forced = 0;
	for (int i = 1; i < aasworld.numareas; i++) {
		if (aasworld.areasettings[i].contents & AREACONTENTS_CLUSTERPORTAL) {
			Log_Write("area %d is a forced portal area\r\n", i);
			forced++;
		}
	}
	botimport.Print(BotPrintMessage, "%6d forced portal areas\n", forced);
	for (int i = 1; i < aasworld.numareas; i++)
		aasworld.areasettings[i].cluster = 0;
	int possible = 0;
	for (int i = 1; i < aasworld.numareas; i++)
		possible += AAS_CheckAreaForPossiblePortals(i);
	botimport.Print(BotPrintMessage, "\r%6d possible portal areas\n", possible);
	// Records the candidates before any is dropped. Attempts clear only the cluster bit, so a
	// later pass starts from this full set again.
	for (int i = 1; i < aasworld.numareas; i++)
		if (aasworld.areasettings[i].contents & AREACONTENTS_CLUSTERPORTAL)
			aasworld.areasettings[i].contents |= AREACONTENTS_VIEWPORTAL;

	// The file's tables are hunk blocks (FreeMemory leaves them); earlier
	// zone ones go.
	FreeMemory(aasworld.portals);
	FreeMemory(aasworld.portalindex);
	FreeMemory(aasworld.clusters);
	aasworld.portals = static_cast<AasPortal *>(GetClearedMemory(AAS_MAX_PORTALS * int(sizeof(AasPortal))));
	aasworld.portalindex =
		static_cast<AasPortalIndex *>(GetClearedMemory(AAS_MAX_PORTALINDEXSIZE * int(sizeof(AasPortalIndex))));
	aasworld.clusters = static_cast<AasCluster *>(GetClearedMemory(AAS_MAX_CLUSTERS * int(sizeof(AasCluster))));
	if (!aasworld.portals || !aasworld.portalindex || !aasworld.clusters || !AAS_AllocClusterWork()) {
		AAS_FreeClusterWork();
		botimport.Print(BotPrintError, "no memory for the cluster tables of %s: no routes\n", aasworld.filename);
		// Emptying the tables writes to slot 0 of both. Without them all counts become 0, and a
		// later call tries again.
		if (aasworld.portals && aasworld.clusters)
			AAS_EmptyClusterTables();
		else
			aasworld.numportals = aasworld.numclusters = aasworld.portalindexsize = 0;
		return;
	}
	botimport.Print(BotPrintMessage, "\r%6d removed portal areas", 0);
	// Ends because each repeat follows the clearing of one area's portal flag, and no attempt sets
	// one. For the same reason `attempt` is the number of portal areas removed.
	for (int attempt = 0;; attempt++) {
		botimport.Print(BotPrintMessage, "\r%6d", attempt);
		aasworld.portalindexsize = 0;
		aasworld.numclusters = 1;
		aasworld.numportals = 1;
		memset(aasworld.portals, 0, sizeof(AasPortal));
		memset(aasworld.clusters, 0, sizeof(AasCluster));
		// Portal numbers shift between attempts: with portals at areas 4, 9 and 12, losing 9 turns
		// area 12 from portal 3 into portal 2.
		memset(work.portalof, 0, size_t(aasworld.numareas + 1) * sizeof(int));
		AAS_CreatePortals();
		FindResult r = AAS_FindClusters();
		if (r == FIND_RETRY)
			continue;
		if (r == FIND_FAILED) {
			// Removing portals would not mend this: the pass ends here.
			AAS_EmptyClusterTables();
			AAS_FreeClusterWork();
			botimport.Print(BotPrintError, "\nclustering of %s failed: no routes\n", aasworld.filename);
			return;
		}
		if (AAS_TestPortals())
			break;
	}
	AAS_FreeClusterWork();
	botimport.Print(BotPrintMessage, "\n");
	// Reached only after a finished pass; the failing paths return earlier.
	aasworld.savefile = 1;
	for (int i = 1; i < aasworld.numportals; i++)
		Log_Write("portal %d: area %d\r\n", i, aasworld.portals[i].areanum);
	botimport.Print(BotPrintMessage, "%6d portals created\n", aasworld.numportals);
	botimport.Print(BotPrintMessage, "%6d clusters created\n", aasworld.numclusters);
	for (int i = 1; i < aasworld.numclusters; i++)
		botimport.Print(BotPrintMessage, "cluster %d has %d reachability areas\n", i,
		                aasworld.clusters[i].numreachabilityareas);
	int64_t total = 0, squares = 0;
	for (int i = 0; i < aasworld.numclusters; i++) {
		int n = aasworld.clusters[i].numreachabilityareas;
		total += n;
		// Widened before multiplying, since 50,000 areas already square to 2,500,000,000, beyond
		// an int.
		squares += int64_t(n) * n;
	}
	botimport.Print(BotPrintMessage, "%6i total reachability areas\n", int(total));
	// Two clusters of 10 and 20 reachability areas with numportals at 4 give (30 * 4 + 500) * 3 =
	// 1860. The squares make one large cluster cost more than several small ones.
	botimport.Print(BotPrintMessage, "%6i AAS memory/CPU usage (the lower the better)\n",
	                int((total * aasworld.numportals + squares) * 3));
}
