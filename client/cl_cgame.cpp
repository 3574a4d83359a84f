// Client-game bridge. The module is loaded with its own issue; until then
// there is none to start, stop or time, and a level counts as loaded as
// soon as it starts: the connection is primed and builds user commands.
#include "client/client_local.h"

vm_t *cgvm;

void CL_InitCGame()
{
	clc.state = StatePrimed;
}
void CL_ShutdownCGame() {}
void CL_SetCGameTime() {}
void CL_SendPureChecksums() {}
bool CL_GameCommand() { return false; }
