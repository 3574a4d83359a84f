// Client-game bridge. The module is loaded with its own issue; until then
// there is none to start, stop or time.
#include "client/client_local.h"

vm_t *cgvm;

void CL_InitCGame() {}
void CL_ShutdownCGame() {}
void CL_SetCGameTime() {}
void CL_SendPureChecksums() {}
bool CL_GameCommand() { return false; }
