// Screen update. Nothing is drawn until the screen and console land.
#include "client/client_local.h"

void SCR_Init() {}
void SCR_UpdateScreen() {}
void SCR_DebugGraph(float) {}
