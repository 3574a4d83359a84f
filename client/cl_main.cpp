// Client start, frame and stop. The client proper is not built yet: this is
// the least the core needs so that the engine starts and runs its frames.
#include "client/client.h"

#include "collision/cm.h"
#include "net/net.h"
#include "renderer/renderer.h"

#include <cmath>

static bool cl_started;

// ---- STAND-IN renderer binding, until the client proper lands -------------
// The least that lets a non-dedicated start open its window: the renderer is
// bound and started with the hunk users, one empty frame is drawn per client
// frame, and it stops with the client. The client's own CL_InitRef and
// CL_ShutdownRef replace all of this.
static RendererExports *re;
static bool rendererStarted;

static void CL_RefPrintf(int level, const char *fmt, ...)
{
	char text[MAXPRINTMSG];
	va_list args;
	va_start(args, fmt);
	vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	if (level == PrintDeveloper)
		Com_DPrintf("%s", text);
	else if (level == PrintWarning)
		Com_Printf("^3%s", text);
	else
		Com_Printf("%s", text);
}

static void CL_RefError(int level, const char *fmt, ...)
{
	char text[MAXPRINTMSG];
	va_list args;
	va_start(args, fmt);
	vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	Com_Error(level, "%s", text);
}

static void *CL_RefMalloc(int size) { return Z_TagMalloc(size, TAG_RENDERER); }
static void CL_RefNoCinematicUpload(int) {}
static int CL_RefNoCinematicPlay(const char *, int, int, int, int, int) { return -1; }
static int CL_RefNoCinematicRun(int) { return 0; }
static void CL_RefNoVideoFrame(const byte *, int) {}
static void CL_RefNothing() {}
static long CL_RefLrintf(float value) { return ::lrintf(value); }

static void CL_InitRef()
{
	Com_Printf("----- Initializing Renderer ----\n");
	RendererImports ri = {
		CL_RefPrintf, CL_RefError, Sys_Milliseconds,
		Hunk_Alloc, Hunk_AllocateTempMemory, Hunk_FreeTempMemory, CL_RefMalloc, Z_Free,
		Cvar_Get, Cvar_Set, Cvar_SetValue, Cvar_CheckRange, Cvar_SetDescription, Cvar_VariableIntegerValue,
		Cmd_AddCommand, Cmd_RemoveCommand, Cmd_Argc, Cmd_Argv, Cbuf_ExecuteText,
		CM_ClusterPVS, CM_DrawDebugSurface,
		FS_FileIsInPAK, FS_ReadFile, FS_FreeFile, FS_ListFiles, FS_FreeFileList, FS_WriteFile, FS_FileExists,
		CL_RefNoCinematicUpload, CL_RefNoCinematicPlay, CL_RefNoCinematicRun, CL_RefNoVideoFrame,
		CL_RefNothing, CL_RefNothing, CL_RefNothing, CL_RefLrintf, Sys_SetEnv, CL_RefNothing, CL_RefNothing,
		Sys_LowPhysicalMemory,
	};
	re = GetRefAPI(REF_API_VERSION, &ri);
	if (!re)
		Com_Error(ErrorFatal, "Couldn't initialize refresh");
	Com_Printf("-------------------------------\n");
}
// ---- end of the STAND-IN renderer binding -----------------------------------

void CL_Init()
{
	Com_Printf("----- Client Initialization -----\n");
	cl_started = true;
	Cvar_Set("cl_running", "1");
	Com_Printf("----- Client Initialization Complete -----\n");
}

void CL_StartHunkUsers(bool)
{
	// STAND-IN renderer start (see above)
	if (!cl_started || Cvar_VariableIntegerValue("dedicated"))
		return;
	if (!re)
		CL_InitRef();
	if (!rendererStarted) {
		static GlConfig config;
		rendererStarted = true;
		re->BeginRegistration(&config);
	}
}

void CL_Frame(int)
{
	// STAND-IN: one empty frame, so the window is shown
	if (!rendererStarted)
		return;
	re->BeginFrame(0);
	re->EndFrame(nullptr, nullptr);
}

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

void CL_ShutdownAll(bool shutdownRef)
{
	CIN_CloseAllVideos();
	// STAND-IN renderer stop (see above)
	if (rendererStarted) {
		re->Shutdown(shutdownRef);
		rendererStarted = false;
	}
}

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
