// Input driver. No window exists yet, so there is nothing to read.
#include "client/client.h"

void IN_Frame() {}

void IN_Init()
{
	Com_DPrintf("\n------- Input Initialization -------\n");
	Com_DPrintf("------------------------------------\n");
}

void IN_Restart()
{
	IN_Init();
}

void IN_Shutdown() {}
