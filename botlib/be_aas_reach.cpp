// Reachabilities between areas. Not computed yet: a map uses what its area
// file holds, and the computation is done as soon as it starts.
#include "botlib/be_aas.h"

int AAS_AreaReachability(int areanum)
{
	if (areanum < 0 || areanum >= aasworld.numareas) {
		AAS_Error("AAS_AreaReachability: areanum %d out of range\n", areanum);
		return 0;
	}
	return aasworld.areasettings[areanum].numreachableareas;
}

int AAS_BestReachableLinkArea(const AasLink *areas)
{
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

void AAS_InitReachability()
{
	if (!aasworld.loaded)
		return;
	aasworld.reachabilityProgress = aasworld.numareas + 2;
}

int AAS_ContinueInitReachability() { return 0; }
