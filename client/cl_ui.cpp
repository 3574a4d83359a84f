// User-interface bridge. The module is loaded with its own issue; until
// then there is none, and no menu to set.
#include "client/client_local.h"

vm_t *uivm;

void CL_InitUI() {}
void CL_ShutdownUI() {}
void UI_SetActiveMenu(MenuKind) {}
bool UI_GameCommand() { return false; }
