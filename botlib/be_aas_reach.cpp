// Reachabilities between areas. Not computed yet: a map uses what its area
// file holds, and the computation is done as soon as it starts.
#include "botlib/be_aas.h"

int AAS_AreaReachability(int) { return 0; }

void AAS_InitReachability()
{
	if (!aasworld.loaded)
		return;
	aasworld.reachabilityProgress = aasworld.numareas + 2;
}

int AAS_ContinueInitReachability() { return 0; }
