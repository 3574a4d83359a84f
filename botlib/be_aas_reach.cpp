// Reachabilities between areas. Not built yet: no area has any.
#include "botlib/be_local.h"

int AAS_AreaReachability(int) { return 0; }
