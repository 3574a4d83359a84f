// Routing. Not built yet: there is never a route (travel time 0), and no
// cache is made, written or freed.
#include "botlib/be_aas.h"

int AAS_AreaTravelTimeToGoalArea(int, const vec3_t, int, int) { return 0; }
int AAS_EnableRoutingArea(int, int) { return 0; }
int AAS_PredictRoute(PredictedRoute *, int, const vec3_t, int, int, int, int, int, int, int, int) { return 0; }

void AAS_InitRouting() {}
void AAS_FreeRoutingCaches() {}
void AAS_WriteRouteCache() {}
void AAS_RoutingInfo() {}
