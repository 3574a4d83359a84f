// User-interface bridge. The module is loaded with its own issue; until
// then there is none, and no menu to set.
#include "client/client_local.h"

#include "vm/vm.h"

vm_t *uivm;

void CL_InitUI() {}
void CL_ShutdownUI() {}
void UI_SetActiveMenu(MenuKind menu)
{
	// A call into no module is fatal; without one there is no menu.
	if (uivm)
		VM_Call(uivm, UI_SET_ACTIVE_MENU, menu);
}
bool UI_GameCommand() { return false; }
