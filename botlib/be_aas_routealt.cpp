// Alternative route goals. Not built yet: none are found.
#include "botlib/be_aas.h"

int AAS_AlternativeRouteGoals(const vec3_t, int, const vec3_t, int, int, AlternativeRouteGoal *, int, int) { return 0; }

void AAS_InitAlternativeRouting() {}
void AAS_ShutdownAlternativeRouting() {}
