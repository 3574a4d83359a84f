// Alternative route goals: areas between a start and a goal through which
// the route is not much longer than the direct one, one per group of
// neighbouring candidate areas.
#include <cmath>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_local.h"

namespace {

// Kinds of wanted areas, a bit set.
constexpr int ALTROUTEGOAL_ALL = 1;
constexpr int ALTROUTEGOAL_CLUSTERPORTALS = 2;
constexpr int ALTROUTEGOAL_VIEWPORTALS = 4;

struct MidRangeArea {
	int32_t valid;
	uint16_t starttime;
	uint16_t goaltime;
};

// A step of the grouping flood: the area and the next of its faces to look
// across. The flood keeps these on a list instead of the stack, so a group
// of every area of a large open map does not overflow it.
struct FloodStep {
	int areanum;
	int face;
};

MidRangeArea *midrangeareas;
int *clusterareas;
int numclusterareas;
FloodStep *floodsteps;

void FreeTables()
{
	FreeMemory(midrangeareas);
	FreeMemory(clusterareas);
	FreeMemory(floodsteps);
	midrangeareas = nullptr;
	clusterareas = nullptr;
	floodsteps = nullptr;
	numclusterareas = 0;
}

// The area across a face from `areanum`.
int OtherSide(int areanum, const AasFace *face) { return face->frontarea != areanum ? face->frontarea : face->backarea; }

} // namespace

// Adds the area and every still-marked area joined to it through faces to
// the current group, depth first, clearing their marks.
void AAS_AltRoutingFloodCluster_r(int areanum)
{
	int depth = 0;
	clusterareas[numclusterareas++] = areanum;
	midrangeareas[areanum].valid = 0;
	floodsteps[depth++] = {areanum, 0};
	while (depth > 0) {
		FloodStep *step = &floodsteps[depth - 1];
		const AasArea *area = &aasworld.areas[step->areanum];
		if (step->face >= area->numfaces) {
			depth--;
			continue;
		}
		int facenum = aasworld.faceindex[area->firstface + step->face++];
		const AasFace *face = &aasworld.faces[facenum < 0 ? -facenum : facenum];
		int other = OtherSide(step->areanum, face);
		if (!other || !midrangeareas[other].valid)
			continue;
		clusterareas[numclusterareas++] = other;
		midrangeareas[other].valid = 0;
		// every area enters once, so the list never holds more than the areas
		floodsteps[depth++] = {other, 0};
	}
}

int AAS_AlternativeRouteGoals(const vec3_t start, int startareanum, const vec3_t, int goalareanum, int travelflags,
	AlternativeRouteGoal *altroutegoals, int maxaltroutegoals, int type)
{
	// no map loaded: the tables do not exist
	if (!aasworld.loaded || !midrangeareas || !clusterareas || !floodsteps)
		return 0;
	if (!startareanum || !goalareanum)
		return 0;
	int goaltraveltime = AAS_AreaTravelTimeToGoalArea(startareanum, start, goalareanum, travelflags);
	// no route: no area can pass the two tests below
	if (!goaltraveltime)
		return 0;
	std::memset(midrangeareas, 0, sizeof(MidRangeArea) * size_t(aasworld.numareas));
	int nummidrangeareas = 0;
	const float direct = float(goaltraveltime);
	for (int i = 1; i < aasworld.numareas; i++) {
		int contents = aasworld.areasettings[i].contents;
		if (!(type & ALTROUTEGOAL_ALL) && !((type & ALTROUTEGOAL_CLUSTERPORTALS) && (contents & AREACONTENTS_CLUSTERPORTAL))
		    && !((type & ALTROUTEGOAL_VIEWPORTALS) && (contents & AREACONTENTS_VIEWPORTAL)))
			continue;
		if (!AAS_AreaReachability(i))
			continue;
		int starttime = AAS_AreaTravelTimeToGoalArea(startareanum, start, i, travelflags);
		if (!starttime || float(starttime) > direct * 1.1f)
			continue;
		int goaltime = AAS_AreaTravelTimeToGoalArea(i, nullptr, goalareanum, travelflags);
		if (!goaltime || float(goaltime) > direct * 0.8f)
			continue;
		midrangeareas[i].valid = 1;
		midrangeareas[i].starttime = uint16_t(starttime);
		midrangeareas[i].goaltime = uint16_t(goaltime);
		Log_Write("%d midrange area %d", nummidrangeareas, i);
		nummidrangeareas++;
	}

	int numaltroutegoals = 0;
	for (int i = 1; i < aasworld.numareas && numaltroutegoals < maxaltroutegoals; i++) {
		if (!midrangeareas[i].valid)
			continue;
		numclusterareas = 0;
		AAS_AltRoutingFloodCluster_r(i);
		vec3_t mid = {0, 0, 0};
		for (int j = 0; j < numclusterareas; j++)
			for (int k = 0; k < 3; k++)
				mid[k] += aasworld.areas[clusterareas[j]].center[k];
		const double scale = 1.0 / numclusterareas;
		for (int k = 0; k < 3; k++)
			mid[k] = float(mid[k] * scale);
		float bestdist = 999999;
		int bestareanum = -1;
		for (int j = 0; j < numclusterareas; j++) {
			const float *center = aasworld.areas[clusterareas[j]].center;
			float d[3] = {center[0] - mid[0], center[1] - mid[1], center[2] - mid[2]};
			float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
			if (dist < bestdist) {
				bestdist = dist;
				bestareanum = clusterareas[j];
			}
		}
		// every centre lies within the world, far nearer than the start value
		if (bestareanum < 0)
			bestareanum = clusterareas[0];
		AlternativeRouteGoal *goal = &altroutegoals[numaltroutegoals++];
		std::memcpy(goal->origin, aasworld.areas[bestareanum].center, sizeof(vec3_t));
		goal->areanum = bestareanum;
		goal->starttraveltime = midrangeareas[bestareanum].starttime;
		goal->goaltraveltime = midrangeareas[bestareanum].goaltime;
		goal->extratraveltime =
			uint16_t(midrangeareas[bestareanum].starttime + midrangeareas[bestareanum].goaltime - goaltraveltime);
	}
	return numaltroutegoals;
}

void AAS_InitAlternativeRouting()
{
	FreeTables();
	int count = aasworld.numareas > 0 ? aasworld.numareas : 1;
	midrangeareas = static_cast<MidRangeArea *>(GetMemory(int(sizeof(MidRangeArea)) * count));
	clusterareas = static_cast<int *>(GetMemory(int(sizeof(int)) * count));
	floodsteps = static_cast<FloodStep *>(GetMemory(int(sizeof(FloodStep)) * count));
}

void AAS_ShutdownAlternativeRouting() { FreeTables(); }
