// Client start, frame and stop. The client proper is not built yet: this is
// the least the core needs so that the engine starts and runs its frames.
#include "client/client.h"

#include "collision/cm.h"

static bool cl_started;

void CL_Init()
{
	Com_Printf("----- Client Initialization -----\n");
	cl_started = true;
	Cvar_Set("cl_running", "1");
	Com_Printf("----- Client Initialization Complete -----\n");
}

void CL_StartHunkUsers(bool) {}

void CL_Frame(int) {}

void CL_Shutdown(const char *finalmsg, bool disconnect, bool)
{
	static bool recursive;
	if (!Cvar_VariableIntegerValue("cl_running"))
		return;
	Com_Printf("----- Client Shutdown (%s) -----\n", finalmsg);
	if (recursive) {
		Com_Printf("WARNING: Recursive shutdown\n");
		return;
	}
	recursive = true;
	if (disconnect)
		CL_Disconnect(true);
	CL_ShutdownAll(true);
	// What the client kept on the hunk goes; a running local server keeps
	// its map data below the mark.
	if (Hunk_Initialized()) {
		if (Cvar_VariableIntegerValue("sv_running")) {
			Hunk_ClearToMark();
		} else {
			CM_ClearMap();
			Hunk_Clear();
		}
	}
	cl_started = false;
	Cvar_Set("cl_running", "0");
	recursive = false;
	Com_Printf("-----------------------\n");
}

void CL_Disconnect(bool)
{
	if (!Cvar_VariableIntegerValue("cl_running"))
		return;
	Cvar_Set("r_uiFullScreen", "1");
	FS_PureServerSetLoadedPaks("", "");
	FS_PureServerSetReferencedPaks("", "");
	Cvar_Set("sv_cheats", "1");
}

void CL_FlushMemory()
{
	CL_ShutdownAll(false);
	if (!Cvar_VariableIntegerValue("sv_running") && Hunk_Initialized()) {
		CM_ClearMap();
		Hunk_Clear();
	} else if (Hunk_Initialized()) {
		Hunk_ClearToMark();
	}
	CL_StartHunkUsers(false);
}

void CL_MapLoading() {}

void CL_ShutdownAll(bool) { CIN_CloseAllVideos(); }

void CL_ShutdownCGame() {}
void CL_ShutdownUI() {}
void CIN_CloseAllVideos() {}

bool CL_GameCommand() { return false; }
bool UI_GameCommand() { return false; }

void CL_ForwardCommandToServer(const char *string)
{
	const char *cmd = Cmd_Argv(0);
	if (cmd[0] == '-')
		return;
	(void)string;
	Com_Printf("Unknown command \"%s^7\"\n", cmd);
}

int CL_ConnectionState() { return 0; }

void CL_ConsolePrint(const char *) {}

void CL_PacketEvent(const NetAddress &, msg_t *) {}
