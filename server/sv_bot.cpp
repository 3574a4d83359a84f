// Bot library bridge. (Being written.) Until the bot library is linked
// there are no debug polygons to draw.
#include "server/server.h"

void BotDrawDebugPolygons(void (*)(int, int, const float *)) {}
