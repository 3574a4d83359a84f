// Routing. Not built yet: there is never a route (travel time 0).
#include "botlib/be_local.h"

int AAS_AreaTravelTimeToGoalArea(int, const vec3_t, int, int) { return 0; }
int AAS_EnableRoutingArea(int, int) { return 0; }
int AAS_PredictRoute(PredictedRoute *, int, const vec3_t, int, int, int, int, int, int, int, int) { return 0; }
