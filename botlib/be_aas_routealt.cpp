// Alternative route goals. Not built yet: none are found.
#include "botlib/be_local.h"

int AAS_AlternativeRouteGoals(const vec3_t, int, const vec3_t, int, int, AlternativeRouteGoal *, int, int) { return 0; }
