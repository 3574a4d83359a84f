// Key events and bindings: the least the core needs before the client is
// built (configuration files run "bind" lines; the configuration writer
// asks for the bindings).
#include "client/client_local.h"

void CL_KeyEvent(int, bool, unsigned) {}
void CL_CharEvent(int) {}

void CL_InitKeyCommands() {}

void Key_WriteBindings(FileHandle f)
{
	FS_Printf(f, "unbindall\n");
}

void Key_KeynameCompletion(MatchCallback) {}

static int keyCatchers;
int anykeydown;

int Key_GetCatcher()
{
	return keyCatchers;
}

void Key_SetCatcher(int catcher)
{
	keyCatchers = catcher;
}
