// Screen update. Until the screen and console land only the game view of
// an active connection is drawn: the client-game module draws it.
#include "client/client_local.h"

void SCR_Init() {}

void SCR_UpdateScreen()
{
	if (clc.state == StateActive)
		CL_CGameRendering(0);
}
void SCR_DebugGraph(float) {}
