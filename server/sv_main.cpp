// Server frame and shutdown. The server proper is not built yet: no map can
// run, so the frame has nothing to do and the dedicated frame rate is sv_fps.
#include "server/server.h"

static cvar_t *sv_fps;

void SV_Init()
{
	Com_Printf("----- Server Initialization -----\n");
	sv_fps = Cvar_Get("sv_fps", "20", 0);
	Com_Printf("----- Server Initialization Complete -----\n");
}

void SV_Frame(int) {}

void SV_Shutdown(const char *finalmsg)
{
	if (!Cvar_VariableIntegerValue("sv_running"))
		return;
	Com_Printf("----- Server Shutdown (%s) -----\n", finalmsg);
	Cvar_Set("sv_running", "0");
	Com_Printf("---------------------------\n");
}

int SV_FrameMsec()
{
	int fps = sv_fps && sv_fps->integer > 0 ? sv_fps->integer : 20;
	return 1000 / fps;
}

int SV_SendQueuedPackets() { return 1000; }

void SV_PacketEvent(const NetAddress &, msg_t *) {}

void SV_ShutdownGameProgs() {}

bool SV_GameCommand() { return false; }
