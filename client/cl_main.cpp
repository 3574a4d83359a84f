// Client spine: the client's records, start-up, the per-frame driver, the
// teardown paths, the video and sound restarts and the renderer binding;
// then the connection handshake, the connectionless packets, the reliable
// command ring and the client's small console commands.
//
// Hostile input: every connectionless packet, from any host on the network.
// Only the server being connected to (and, for replies, the rcon target) may
// put text on the screen or get an echo; a challenge reply must carry the
// client's own challenge, which comes from the platform's random source. The
// rcon password is sent but never printed. Names a server supplies never
// reach a command line or a file name unfiltered.
//
// Sections: RECORDS, VARIABLES, IDENTITY, FRAME, TEARDOWN, RENDERER,
// HANDSHAKE, PACKETS, RELIABLE, COMMANDS, INIT
#include "client/client_local.h"

#include "collision/cm.h"
#include "server/server.h"
#include "sound/sound.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

// [SECTION] RECORDS ------------------------------------------------------------

ClientStatic cls;
ClientConnection clc;
ClientActive cl;
RendererExports re;

char cl_oldGame[MAX_QPATH];
bool cl_oldGameSet;
bool noGameRestart;
bool cl_connectedToPureServer;
bool cl_connectedToCheatServer;
char cl_reconnectArgs[MAX_STRING_CHARS];
bool (*cl_randomSource)(byte *buffer, int length) = Sys_RandomBytes;

// The host the last rcon command went to: its "print" replies are welcome.
static NetAddress cl_rconTarget;
static bool cl_shuttingDown;

// [SECTION] VARIABLES ----------------------------------------------------------

cvar_t *cl_noprint, *cl_motd, *cl_timeout, *cl_timeNudge, *cl_shownet, *cl_showSend,
	*cl_showTimeDelta, *cl_freezeDemo, *rconPassword, *activeAction, *cl_timedemo, *cl_timedemoLog,
	*cl_autoRecordDemo, *cl_aviFrameRate, *cl_aviMotionJpeg, *cl_forceavidemo, *rconAddress,
	*cl_yawspeed, *cl_pitchspeed, *cl_anglespeedkey, *cl_maxpackets, *cl_packetdup, *cl_run,
	*cl_sensitivity, *cl_mouseAccel, *cl_freelook, *cl_mouseAccelStyle, *cl_mouseAccelOffset,
	*cl_showMouseRate, *cl_allowDownload, *cl_conXOffset, *cl_inGameVideo,
	*cl_serverStatusResendTime, *m_pitch, *m_yaw, *m_forward, *m_side, *m_filter, *j_pitch, *j_yaw,
	*j_forward, *j_side, *j_up, *j_pitch_axis, *j_yaw_axis, *j_forward_axis, *j_side_axis,
	*j_up_axis, *cl_motdString, *cl_maxPing, *cl_lanForcePackets, *cl_guidServerUniq,
	*cl_consoleKeys, *cl_guid, *cl_motdServer;

static bool CL_Running()
{
	return Cvar_VariableIntegerValue("cl_running") != 0;
}

static bool CL_LocalServerRunning()
{
	return Cvar_VariableIntegerValue("sv_running") != 0;
}

// [SECTION] IDENTITY -----------------------------------------------------------

// Length of a file in the home directory's root, -1 when missing.
static int CL_RootFileLength(const char *name)
{
	FileHandle f;
	int len = FS_SV_FOpenFileRead(name, &f);
	if (f)
		FS_FCloseFile(f);
	return len;
}

void CL_UpdateGUID(const char *prefix, int prefixLength)
{
	if (CL_RootFileLength(DRKEY_FILE) == DRKEY_SIZE)
		Cvar_Set("cl_guid", Com_MD5File(DRKEY_FILE, DRKEY_SIZE, prefix, prefixLength));
	else
		Cvar_Set("cl_guid", "");
}

void CL_GenerateDrKey()
{
	int len = CL_RootFileLength(DRKEY_FILE);
	if (len == DRKEY_SIZE) {
		Com_Printf("DRKEY found.\n");
	} else {
		if (len > 0)
			Com_Printf("DRKEY file size != %d, regenerating\n", DRKEY_SIZE);
		Com_Printf("DRKEY building random string\n");
		byte buff[DRKEY_SIZE];
		// An identity from a guessable generator could be forged by anyone
		// who can guess it: without the platform's source there is none.
		if (!cl_randomSource(buff, sizeof(buff))) {
			Com_Printf("^3WARNING: DRKEY not generated: no random source; cl_guid stays empty\n");
		} else {
			FileHandle f = FS_SV_FOpenFilePrivateWrite(DRKEY_FILE);
			if (!f) {
				Com_Printf("DRKEY could not open %s for write\n", DRKEY_FILE);
			} else {
				FS_Write(buff, sizeof(buff), f);
				FS_FCloseFile(f);
				Com_Printf("DRKEY generated\n");
			}
		}
		memset(buff, 0, sizeof(buff));
	}
	cl_guid = Cvar_Get("cl_guid", "", CVAR_USERINFO | CVAR_ROM);
	CL_UpdateGUID(nullptr, 0);
}

// [SECTION] FRAME --------------------------------------------------------------

bool CL_CheckPaused()
{
	cvar_t *paused = Cvar_Get("cl_paused", "0", CVAR_ROM);
	return paused->integer || paused->modified;
}

void CL_CheckUserinfo()
{
	if (clc.state < StateConnected || CL_CheckPaused())
		return;
	if (cvar_modifiedFlags & CVAR_USERINFO) {
		cvar_modifiedFlags &= ~CVAR_USERINFO;
		CL_AddReliableCommand(va("userinfo \"%s\"", Cvar_InfoString(CVAR_USERINFO)), false);
	}
}

void CL_CheckTimeout()
{
	bool pausedTogether = CL_CheckPaused() && Cvar_VariableIntegerValue("sv_paused");
	if (!pausedTogether && clc.state >= StateConnected && clc.state != StateCinematic
		&& float(cls.realTime - clc.lastPacketTime) > cl_timeout->value * 1000.0f) {
		if (++cl.timeoutCount > 5) {
			Com_Printf("\nServer connection timed out.\n");
			CL_Disconnect(true);
		}
		return;
	}
	cl.timeoutCount = 0;
}

int CL_AviFrameMsec(float frameRate, float timescale, float *remainder)
{
	float fps = frameRate * timescale;
	if (fps > 1000.0f)
		fps = 1000.0f;
	float frameDuration = 1000.0f / fps;
	if (frameDuration < 1.0f)
		frameDuration = 1.0f;
	frameDuration += *remainder;
	int msec = int(frameDuration);
	*remainder = frameDuration - float(msec);
	return msec;
}

// Keeps letters, digits, '.', '-' and '_': the name becomes a command
// argument and a file name.
static void CL_FileSafeName(char *s)
{
	for (; *s; s++) {
		unsigned char c = (unsigned char)*s;
		bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
			|| c == '-' || c == '_';
		if (!ok)
			*s = '_';
	}
}

void CL_AutoRecordDemoName(char *out, int size, const CalendarTime &now, const char *serverName, const char *mapName)
{
	char timeText[64], server[MAX_STRING_CHARS], map[MAX_QPATH];
	Com_sprintf(timeText, sizeof(timeText), "%04d%02d%02d%02d%02d%02d", now.tm_year + 1900, now.tm_mon + 1,
		now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
	Dr_strncpyz(server, serverName, sizeof(server));
	if (char *colon = strchr(server, ':'))
		*colon = '.';
	CL_FileSafeName(server);
	char mapFile[MAX_QPATH];
	Dr_strncpyz(mapFile, COM_SkipPath(mapName), sizeof(mapFile));
	COM_StripExtension(mapFile, map, sizeof(map));
	CL_FileSafeName(map);
	Com_sprintf(out, size, "%s-%s-%s", timeText, server, map);
}

static void CL_AutoRecord()
{
	if (clc.state == StateActive && !clc.demoRecording && !clc.demoPlaying) {
		CalendarTime now;
		Com_RealTime(&now);
		char name[MAX_OSPATH];
		CL_AutoRecordDemoName(name, sizeof(name), now, clc.serverName, cl.mapName);
		Cbuf_ExecuteText(EXEC_NOW, va("record %s", name));
	} else if (clc.state != StateActive && clc.demoRecording) {
		CL_StopRecord_f();
	}
}

void CL_Frame(int msec)
{
	if (!CL_Running())
		return;

	CL_CheckConsoleQueries();

	if (clc.downloadCurlMulti) {
		CL_cURL_PerformDownload();
		// a download that outlives its server connection runs on its own
		if (clc.curlDisconnected) {
			cls.realFrameTime = msec;
			cls.frameTime = msec;
			cls.realTime += msec;
			SCR_UpdateScreen();
			S_Update();
			Con_RunConsole();
			cls.frameCount++;
			return;
		}
	}

	if (clc.state == StateDisconnected && !(Key_GetCatcher() & CatcherUserInterface) && !CL_LocalServerRunning()
		&& uivm) {
		S_StopAllSounds();
		UI_SetActiveMenu(MenuMain);
	}

	if (CL_VideoRecording() && cl_aviFrameRate->integer && msec
		&& (clc.state == StateActive || cl_forceavidemo->integer)) {
		float remainder = clc.aviVideoFrameRemainder;
		int paced = CL_AviFrameMsec(cl_aviFrameRate->value, com_timescale->value, &remainder);
		CL_TakeVideoFrame();
		msec = paced;
		clc.aviVideoFrameRemainder = remainder;
	}

	if (cl_autoRecordDemo->integer)
		CL_AutoRecord();

	cls.realFrameTime = msec;
	cls.frameTime = msec;
	cls.realTime += msec;

	if (Cvar_VariableIntegerValue("timegraph"))
		SCR_DebugGraph(float(cls.realFrameTime) * 0.25f);

	CL_CheckUserinfo();
	CL_CheckTimeout();

	CL_SendCmd();
	CL_CheckForResend();
	CL_SetCGameTime();
	SCR_UpdateScreen();
	S_Update();
	SCR_RunCinematic();
	Con_RunConsole();

	cls.frameCount++;
}

// [SECTION] TEARDOWN -----------------------------------------------------------

// The records are megabytes: cleared in place, never through a temporary.
void CL_ClearState()
{
	memset(&cl, 0, sizeof(cl));
}

void CL_Disconnect(bool showMainMenu)
{
	if (!CL_Running())
		return;

	Cvar_Set("r_uiFullScreen", "1");

	if (clc.demoRecording)
		CL_StopRecord_f();

	// the handles would be lost with clc below; the transfer ends before
	// its file goes
	CL_cURL_Cleanup();
	CL_AbandonDownload();
	Cvar_Set("cl_downloadName", "");

	if (clc.demoFile) {
		FS_FCloseFile(clc.demoFile);
		clc.demoFile = 0;
	}

	if (uivm && showMainMenu)
		UI_SetActiveMenu(MenuNone);

	SCR_StopCinematic();
	S_ClearSoundBuffer();

	// three packets, so that the command survives the loss of two; a
	// client away for an HTTP download sent them when it left
	if (clc.state >= StateConnected && !clc.curlDisconnected) {
		CL_AddReliableCommand("disconnect", true);
		CL_WritePacket();
		CL_WritePacket();
		CL_WritePacket();
	}

	FS_PureServerSetLoadedPaks("", "");
	FS_PureServerSetReferencedPaks("", "");

	CL_ClearState();
	memset(&clc, 0, sizeof(clc));
	clc.state = StateDisconnected;

	Cvar_Set("sv_cheats", "1");
	cl_connectedToPureServer = false;

	if (CL_VideoRecording()) {
		SCR_UpdateScreen();
		CL_CloseAVI();
	}

	enablevsynctamsel();

	CL_UpdateGUID(nullptr, 0);

	if (noGameRestart) {
		noGameRestart = false;
	} else if (cl_oldGameSet) {
		cl_oldGameSet = false;
		Cvar_Set2("fs_game", cl_oldGame, true);
		FS_ConditionalRestart(clc.checksumFeed, false);
	}
}

void CL_ShutdownAll(bool shutdownRef)
{
	if (CL_VideoRecording())
		CL_CloseAVI();
	if (clc.demoRecording)
		CL_StopRecord_f();

	CL_cURL_Shutdown();
	S_DisableSounds();
	CL_ShutdownCGame();
	CL_ShutdownUI();

	if (shutdownRef)
		CL_ShutdownRef();
	else if (re.Shutdown)
		re.Shutdown(false);  // the window stays

	cls.rendererStarted = 0;
	cls.soundRegistered = 0;
	cls.uiStarted = 0;
	cls.cgameStarted = 0;
}

void CL_ClearMemory(bool shutdownRef)
{
	CL_ShutdownAll(shutdownRef);
	// nothing lives on a hunk that was never made (an error during start-up)
	if (!Hunk_Initialized())
		return;
	if (CL_LocalServerRunning()) {
		Hunk_ClearToMark();
	} else {
		Hunk_Clear();
		CM_ClearMap();
	}
}

void CL_FlushMemory()
{
	CL_ClearMemory(false);
	CL_StartHunkUsers(false);
}

void CL_StartHunkUsers(bool rendererOnly)
{
	if (!CL_Running())
		return;
	if (!cls.rendererStarted) {
		cls.rendererStarted = 1;
		CL_InitRenderer();
	}
	if (rendererOnly)
		return;
	if (!cls.soundStarted) {
		cls.soundStarted = 1;
		S_Init();
	}
	if (!cls.soundRegistered) {
		cls.soundRegistered = 1;
		S_BeginRegistration();
	}
	if (com_dedicated->integer)
		return;
	if (!cls.uiStarted) {
		cls.uiStarted = 1;
		CL_InitUI();
	}
}

void CL_MapLoading()
{
	if (com_dedicated->integer) {
		clc.state = StateDisconnected;
		Key_SetCatcher(CatcherConsole);
		return;
	}
	if (!CL_Running())
		return;

	Con_Close();
	Key_SetCatcher(0);

	if (clc.state >= StateConnected && !Dr_stricmp(clc.serverName, "localhost")) {
		clc.state = StateConnected;
		cls.updateInfoString[0] = 0;
		clc.serverMessage[0] = 0;
		memset(&cl.gameState, 0, sizeof(cl.gameState));
		clc.lastPacketSentTime = -9999;
		SCR_UpdateScreen();
	} else {
		Cvar_Set("nextmap", "");
		CL_Disconnect(true);
		Dr_strncpyz(clc.serverName, "localhost", sizeof(clc.serverName));
		clc.state = StateChallenging;
		Key_SetCatcher(0);
		SCR_UpdateScreen();
		clc.connectTime = -RETRANSMIT_TIMEOUT;
		NET_StringToAdr(clc.serverName, &clc.serverAddress, NA_UNSPEC);
		CL_CheckForResend();
	}
}

// What both restarts do once the sound side is settled.
static void CL_RestartVideo()
{
	if (CL_VideoRecording())
		CL_CloseAVI();
	if (clc.demoRecording)
		CL_StopRecord_f();

	S_StopAllSounds();

	if (FS_ConditionalRestart(clc.checksumFeed, true))
		return;  // the whole game restarted

	if (Hunk_Initialized()) {
		if (CL_LocalServerRunning())
			Hunk_ClearToMark();
		else
			Hunk_Clear();
	}

	CL_ShutdownUI();
	CL_ShutdownCGame();
	CL_ShutdownRef();

	// the server forgets which archives the restarted modules came from
	CL_ResetPureClientAtServer();
	FS_ClearPakReferences(PAK_REF_UI | PAK_REF_CGAME);

	cls.soundRegistered = 0;
	cls.rendererStarted = 0;
	cls.uiStarted = 0;
	cls.cgameStarted = 0;
	Cvar_Set("cl_paused", "0");

	CL_InitRef();
	CL_StartHunkUsers(false);

	if (clc.state > StateConnected && clc.state != StateCinematic) {
		cls.cgameStarted = 1;
		CL_InitCGame();
		CL_SendPureChecksums();
	}
}

void CL_Vid_Restart_f()
{
	CL_RestartVideo();
}

void CL_Snd_Shutdown()
{
	S_Shutdown();
	cls.soundStarted = 0;
}

void CL_Snd_Restart_f()
{
	CL_Snd_Shutdown();
	CL_RestartVideo();
}

// [SECTION] RENDERER -----------------------------------------------------------

void CL_RefPrintf(int printLevel, const char *fmt, ...)
{
	va_list argptr;
	char msg[MAXPRINTMSG];
	va_start(argptr, fmt);
	vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);

	if (printLevel == PrintAll)
		Com_Printf("%s", msg);
	else if (printLevel == PrintDeveloper)
		Com_DPrintf("^1%s", msg);
	else if (printLevel == PrintWarning)
		Com_Printf("^3%s", msg);
}

void *CL_RefMalloc(int size)
{
	return Z_TagMalloc(size, TAG_RENDERER);
}

int CL_ScaledMilliseconds()
{
	return int(float(Sys_Milliseconds()) * com_timescale->value);
}

static long CL_Lrintf(float f)
{
	return lrintf(f);
}

void CL_InitRef()
{
	Com_Printf("----- Initializing Renderer ----\n");

	RendererImports ri = {
		CL_RefPrintf, Com_Error, CL_ScaledMilliseconds, Hunk_Alloc, Hunk_AllocateTempMemory,
		Hunk_FreeTempMemory, CL_RefMalloc, Z_Free, Cvar_Get, Cvar_Set,
		Cvar_SetValue, Cvar_CheckRange, Cvar_SetDescription, Cvar_VariableIntegerValue, Cmd_AddCommand,
		Cmd_RemoveCommand, Cmd_Argc, Cmd_Argv, Cbuf_ExecuteText, CM_ClusterPVS,
		CM_DrawDebugSurface, FS_FileIsInPAK, FS_ReadFile, FS_FreeFile, FS_ListFiles,
		FS_FreeFileList, FS_WriteFile, FS_FileExists, CIN_UploadCinematic, CIN_PlayCinematic,
		CIN_RunCinematic, CL_WriteAVIVideoFrame, IN_Init, IN_Shutdown, IN_Restart,
		CL_Lrintf, Sys_SetEnv, Sys_GLimpSafeInit, Sys_GLimpInit, Sys_LowPhysicalMemory,
	};
	RendererExports *ret = GetRefAPI(REF_API_VERSION, &ri);

	Com_Printf("-------------------------------\n");

	if (!ret)
		Com_Error(ErrorFatal, "Couldn't initialize refresh");
	re = *ret;
	Cvar_Set("cl_paused", "0");
}

void CL_ShutdownRef()
{
	if (re.Shutdown)
		re.Shutdown(true);
	re = RendererExports{};
}

void CL_InitRenderer()
{
	// after a full renderer shutdown nothing is bound to register with
	if (!re.BeginRegistration)
		CL_InitRef();
	re.BeginRegistration(&cls.glConfig);
	cls.charSetShader = re.RegisterShader("gfx/2d/bigchars");
	cls.whiteShader = re.RegisterShader("white");
	cls.consoleShader = re.RegisterShader("console");
	g_console_field_width = cls.glConfig.vidWidth / 8 - 2;
	g_consoleField.widthInChars = g_console_field_width;
}

// [SECTION] HANDSHAKE ----------------------------------------------------------

int CL_DrawChallenge()
{
	byte bytes[4];
	if (cl_randomSource(bytes, sizeof(bytes)))
		return int(Com_ReadLE32(bytes));
	// a guessable challenge still connects, but say so
	Com_Printf("^3WARNING: no random source for the challenge\n");
	return ((rand() << 16) ^ rand()) ^ Com_Milliseconds();
}

void CL_RequestMotd()
{
	if (!cl_motd->integer)
		return;
	// no update server unless a user names one: a connect must not resolve
	// a host or tell anyone our renderer and version by default
	const char *host = cl_motdServer->string;
	if (!host[0])
		return;
	Com_Printf("Resolving %s\n", host);
	if (!NET_StringToAdr(host, &cls.updateServer, NA_IP)) {
		Com_Printf("Couldn't resolve address\n");
		return;
	}
	cls.updateServer.port = BigShort(PORT_UPDATE);
	Com_Printf("%s resolved to %i.%i.%i.%i:%i\n", host, cls.updateServer.ip[0], cls.updateServer.ip[1],
		cls.updateServer.ip[2], cls.updateServer.ip[3], BigShort(cls.updateServer.port));

	Com_sprintf(cls.updateChallenge, sizeof(cls.updateChallenge), "%i", CL_DrawChallenge());

	char info[MAX_INFO_STRING];
	info[0] = 0;
	Info_SetValueForKey(info, "challenge", cls.updateChallenge);
	Info_SetValueForKey(info, "renderer", cls.glConfig.rendererString);
	Info_SetValueForKey(info, "version", Cvar_VariableString("version"));
	NET_OutOfBandPrint(NS_CLIENT, cls.updateServer, "getmotd \"%s\"\n", info);
}

void CL_MotdPacket(const NetAddress &from)
{
	if (!NET_CompareAdr(from, cls.updateServer))
		return;
	const char *info = Cmd_Argv(1);
	if (strcmp(Info_ValueForKey(info, "challenge"), cls.updateChallenge))
		return;
	Dr_strncpyz(cls.updateInfoString, info, sizeof(cls.updateInfoString));
	Cvar_Set("cl_motdString", Info_ValueForKey(info, "motd"));
}

void CL_CheckForResend()
{
	if (clc.demoPlaying)
		return;
	if (clc.state != StateConnecting && clc.state != StateChallenging)
		return;
	if (cls.realTime - clc.connectTime < RETRANSMIT_TIMEOUT)
		return;

	clc.connectTime = cls.realTime;
	clc.connectPacketCount++;

	if (clc.state == StateConnecting) {
		char data[MAX_STRING_CHARS + 10];
		Com_sprintf(data, sizeof(data), "getchallenge %d %s", clc.challenge, Cvar_VariableString("com_gamename"));
		NET_OutOfBandPrint(NS_CLIENT, clc.serverAddress, "%s", data);
		return;
	}

	int port = int(Cvar_VariableValue("net_drport"));
	char info[MAX_INFO_STRING];
	Dr_strncpyz(info, Cvar_InfoString(CVAR_USERINFO), sizeof(info));

	int protocol = Cvar_VariableIntegerValue("com_protocol");
	int legacy = Cvar_VariableIntegerValue("com_legacyprotocol");
	if (legacy == protocol)
		clc.legacyProtocol = 1;
	Info_SetValueForKey(info, "protocol", va("%i", clc.legacyProtocol ? legacy : protocol));
	Info_SetValueForKey(info, "drport", va("%i", port));
	Info_SetValueForKey(info, "challenge", va("%i", clc.challenge));

	char data[MAX_STRING_CHARS + 10];
	Com_sprintf(data, sizeof(data), "connect \"%s\"", info);
	NET_OutOfBandData(NS_CLIENT, clc.serverAddress, (const byte *)data, int(strlen(data)));
	// the server has the current user information now
	cvar_modifiedFlags &= ~CVAR_USERINFO;
}

bool CL_IsTrustedSource(const NetAddress &from)
{
	if (clc.state >= StateConnecting && NET_CompareAdr(from, clc.serverAddress))
		return true;
	if (clc.state >= StateConnected && NET_CompareAdr(from, clc.netChannel.peerAddress))
		return true;
	return cl_rconTarget.type != NA_BAD && NET_CompareAdr(from, cl_rconTarget);
}

static void CL_ChallengeResponse(const NetAddress &from)
{
	if (clc.state != StateConnecting) {
		Com_DPrintf("Unwanted challenge response received. Ignored.\n");
		return;
	}

	// The echo proves the reply answers our request: without it any host
	// could steer the connection, to itself or onto the legacy protocol.
	const char *echoed = Cmd_Argv(2);
	if (!*echoed || atoi(echoed) != clc.challenge) {
		Com_Printf("Bad challenge for challengeResponse. Ignored.\n");
		return;
	}

	// The protocol is the user's choice: a server's word never downgrades
	// the connection to the legacy protocol, which has no check word.
	const char *reported = Cmd_Argv(3);
	int ours = Cvar_VariableIntegerValue("com_protocol");
	if (*reported && atoi(reported) != ours)
		Com_Printf("^3Warning: Server reports protocol version %d, we have %d. Trying anyways.\n", atoi(reported), ours);

	clc.state = StateChallenging;
	clc.connectPacketCount = 0;
	clc.connectTime = -99999;
	clc.serverAddress = from;  // a server may hand the connection on
	clc.challenge = atoi(Cmd_Argv(1));
	Com_DPrintf("challengeResponse: %d\n", clc.challenge);
}

static void CL_ConnectResponse(const NetAddress &from)
{
	if (clc.state >= StateConnected) {
		Com_Printf("Dup connect received. Ignored.\n");
		return;
	}
	if (clc.state != StateChallenging) {
		Com_Printf("connectResponse packet while not connecting. Ignored.\n");
		return;
	}
	if (!NET_CompareAdr(from, clc.serverAddress)) {
		Com_Printf("connectResponse from wrong address. Ignored.\n");
		return;
	}
	if (!clc.legacyProtocol) {
		const char *arg = Cmd_Argv(1);
		if (!*arg) {
			Com_Printf("Bad connectResponse received. Ignored.\n");
			return;
		}
		if (atoi(arg) != clc.challenge) {
			Com_Printf("ConnectResponse with bad challenge received. Ignored.\n");
			return;
		}
	}
	Netchan_Setup(NS_CLIENT, &clc.netChannel, from, int(Cvar_VariableValue("net_drport")), clc.challenge,
		clc.legacyProtocol != 0);
	clc.state = StateConnected;
	clc.lastPacketSentTime = -9999;
}

// [SECTION] PACKETS ------------------------------------------------------------

void CL_ConnectionlessPacket(const NetAddress &from, msg_t *msg)
{
	MSG_BeginReadingOOB(msg);
	MSG_ReadLong(msg);  // the four 0xFF bytes
	const char *s = MSG_ReadStringLine(msg);
	Cmd_TokenizeString(s);
	const char *c = Cmd_Argv(0);
	Com_DPrintf("CL packet %s: %s\n", NET_AdrToStringwPort(from), c);

	if (!Dr_stricmp(c, "challengeResponse")) {
		CL_ChallengeResponse(from);
	} else if (!Dr_stricmp(c, "connectResponse")) {
		CL_ConnectResponse(from);
	} else if (!Dr_stricmp(c, "infoResponse")) {
		CL_ServerInfoPacket(from, msg);
	} else if (!Dr_stricmp(c, "statusResponse")) {
		CL_ServerStatusResponse(from, msg);
	} else if (!Dr_stricmp(c, "echo")) {
		// only for hosts we talk to, or the client reflects for anyone
		if (!CL_IsTrustedSource(from)) {
			Com_DPrintf("echo from unexpected source. Ignored.\n");
			return;
		}
		NET_OutOfBandPrint(NS_CLIENT, from, "%s", Cmd_Argv(1));
	} else if (!Dr_stricmp(c, "motd")) {
		CL_MotdPacket(from);
	} else if (!Dr_stricmp(c, "print")) {
		if (!CL_IsTrustedSource(from)) {
			Com_DPrintf("print from unexpected source. Ignored.\n");
			return;
		}
		s = MSG_ReadString(msg);
		Dr_strncpyz(clc.serverMessage, s, sizeof(clc.serverMessage));
		Com_Printf("%s", s);
	} else if (!Dr_strncmp(c, "getserversResponse", 18)) {
		CL_ServersResponsePacket(&from, msg, false);
	} else if (!Dr_strncmp(c, "getserversExtResponse", 21)) {
		CL_ServersResponsePacket(&from, msg, true);
	} else {
		Com_DPrintf("Unknown connectionless packet command.\n");
	}
}

void CL_PacketEvent(const NetAddress &from, msg_t *msg)
{
	clc.lastPacketTime = cls.realTime;

	if (msg->size >= 4 && Com_ReadLE32(msg->data) == 0xffffffffu) {
		CL_ConnectionlessPacket(from, msg);
		return;
	}
	if (clc.state < StateConnected)
		return;
	// A client that left the server for an HTTP download has ended that
	// connection itself: the server's answer is the drop it asked for
	// (its "disconnect"), which must not end the transfer.
	if (clc.curlDisconnected)
		return;
	if (msg->size < 4) {
		Com_Printf("%s: Runt packet\n", NET_AdrToStringwPort(from));
		return;
	}
	if (!NET_CompareAdr(from, clc.netChannel.peerAddress)) {
		Com_DPrintf("%s:sequenced packet without connection\n", NET_AdrToStringwPort(from));
		return;
	}
	if (!CL_Netchan_Process(&clc.netChannel, msg))
		return;

	clc.serverMessageSequence = int(Com_ReadLE32(msg->data));
	clc.lastPacketTime = cls.realTime;
	int headerBytes = msg->readPosition;
	CL_ParseServerMessage(msg);

	if (clc.demoRecording && !clc.demoWaiting)
		CL_WriteDemoMessage(msg, headerBytes);
}

// [SECTION] RELIABLE -----------------------------------------------------------

void CL_AddReliableCommand(const char *cmd, bool isDisconnectCmd)
{
	int unacknowledged = clc.reliableSequence - clc.reliableAcknowledge;
	// the disconnect command may take the oldest slot, still unacknowledged
	if ((isDisconnectCmd && unacknowledged > MAX_RELIABLE_COMMANDS)
		|| (!isDisconnectCmd && unacknowledged >= MAX_RELIABLE_COMMANDS)) {
		if (com_errorEntered)
			return;
		Com_Error(ErrorDrop, "Client command overflow");
	}
	clc.reliableSequence++;
	Dr_strncpyz(clc.reliableCommands[clc.reliableSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd,
		sizeof(clc.reliableCommands[0]));
}

void CL_ForwardCommandToServer(const char *string)
{
	const char *cmd = Cmd_Argv(0);
	if (cmd[0] == '-')
		return;
	if (clc.demoPlaying || clc.state < StateConnected || cmd[0] == '+') {
		Com_Printf("Unknown command \"%s^7\"\n", cmd);
		return;
	}
	if (Cmd_Argc() > 1)
		CL_AddReliableCommand(string, false);
	else
		CL_AddReliableCommand(cmd, false);
}

// [SECTION] COMMANDS -----------------------------------------------------------

static void CL_ForwardToServer_f()
{
	if (clc.state != StateActive || clc.demoPlaying) {
		Com_Printf("Not connected to a server.\n");
		return;
	}
	if (Cmd_Argc() > 1)
		CL_AddReliableCommand(Cmd_Args(), false);
}

static void CL_Connect_f()
{
	int argc = Cmd_Argc();
	int family = NA_UNSPEC;
	const char *server;
	if (argc != 2 && argc != 3) {
		Com_Printf("usage: connect [-4|-6] server\n");
		return;
	}
	if (argc == 2) {
		server = Cmd_Argv(1);
	} else {
		if (!strcmp(Cmd_Argv(1), "-4"))
			family = NA_IP;
		else if (!strcmp(Cmd_Argv(1), "-6"))
			family = NA_IP6;
		else
			Com_Printf("warning: only -4 or -6 as address type understood.\n");
		server = Cmd_Argv(2);
	}
	char serverText[MAX_STRING_CHARS];
	Dr_strncpyz(serverText, server, sizeof(serverText));
	Dr_strncpyz(cl_reconnectArgs, Cmd_Args(), sizeof(cl_reconnectArgs));

	Cvar_Set("ui_singlePlayerActive", "0");
	CL_RequestMotd();
	clc.serverMessage[0] = 0;

	if (CL_LocalServerRunning() && !strcmp(serverText, "localhost"))
		SV_Shutdown("Server quit");

	Cvar_Set("sv_killserver", "1");
	SV_Frame(0);

	noGameRestart = true;
	CL_Disconnect(true);
	Con_Close();

	Dr_strncpyz(clc.serverName, serverText, sizeof(clc.serverName));
	if (!NET_StringToAdr(clc.serverName, &clc.serverAddress, family)) {
		Com_Printf("Bad server address\n");
		clc.state = StateDisconnected;
		return;
	}
	if (clc.serverAddress.port == 0)
		clc.serverAddress.port = BigShort(PORT_SERVER);

	const char *withPort = NET_AdrToStringwPort(clc.serverAddress);
	Com_Printf("%s resolved to %s\n", clc.serverName, withPort);

	if (cl_guidServerUniq->integer)
		CL_UpdateGUID(withPort, int(strlen(withPort)));
	else
		CL_UpdateGUID(nullptr, 0);

	if (NET_IsLocalAddress(clc.serverAddress)) {
		clc.state = StateChallenging;
	} else {
		clc.state = StateConnecting;
		clc.challenge = CL_DrawChallenge();
	}

	Key_SetCatcher(0);
	clc.connectTime = -99999;
	clc.connectPacketCount = 0;

	Cvar_Set("cl_currentServerAddress", serverText);
}

static void CL_Reconnect_f()
{
	if (!cl_reconnectArgs[0])
		return;
	Cvar_Set("ui_singlePlayerActive", "0");
	Cbuf_AddText(va("connect %s\n", cl_reconnectArgs));
}

void CL_Disconnect_f()
{
	SCR_StopCinematic();
	Cvar_Set("ui_singlePlayerActive", "0");
	if (clc.state != StateDisconnected && clc.state != StateCinematic)
		Com_Error(ErrorDisconnect, "Disconnected from server");
}

static void CL_Rcon_f()
{
	if (!rconPassword->string[0]) {
		Com_Printf("You must set 'rconpassword' before\nissuing an rcon command.\n");
		return;
	}

	char message[MAX_STRING_CHARS + 4];
	message[0] = message[1] = message[2] = message[3] = char(0xff);
	message[4] = 0;
	char *text = message + 4;
	int room = MAX_STRING_CHARS;
	Dr_strcat(text, room, "rcon ");
	Dr_strcat(text, room, rconPassword->string);
	Dr_strcat(text, room, " ");
	const char *line = Cmd_Cmd();
	Dr_strcat(text, room, strlen(line) > 5 ? line + 5 : "");

	NetAddress to;
	if (clc.state >= StateConnected) {
		to = clc.netChannel.peerAddress;
	} else {
		if (!rconAddress->string[0]) {
			Com_Printf("You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon commands\n");
			return;
		}
		if (!NET_StringToAdr(rconAddress->string, &to, NA_UNSPEC)) {
			Com_Printf("Bad rconAddress\n");
			return;
		}
		if (to.port == 0)
			to.port = BigShort(PORT_SERVER);
	}
	cl_rconTarget = to;
	NET_SendPacket(NS_CLIENT, int(strlen(text)) + 4 + 1, message, to);
	// the password does not linger on the stack
	memset(message, 0, sizeof(message));
}

static void CL_CompleteRcon(char *args, int argNum)
{
	if (argNum != 2)
		return;
	const char *p = Com_SkipTokens(args, 1, " ");
	if (p != args && *p) {
		static char command[MAX_STRING_CHARS];
		Dr_strncpyz(command, p, sizeof(command));
		Field_CompleteCommand(command, true, true);
	}
}

// The text of configuration string index, or "" when unset.
static const char *CL_ConfigString(int index)
{
	if (index < 0 || index >= MAX_CONFIGSTRINGS)
		return "";
	int offset = cl.gameState.stringOffsets[index];
	if (offset <= 0 || offset >= MAX_GAMESTATE_CHARS)
		return "";
	return cl.gameState.stringData + offset;
}

static void CL_Configstrings_f()
{
	if (clc.state != StateActive) {
		Com_Printf("Not connected to a server.\n");
		return;
	}
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
		if (cl.gameState.stringOffsets[i])
			Com_Printf("%4i: %s\n", i, CL_ConfigString(i));
	}
}

static void CL_Clientinfo_f()
{
	Com_Printf("--------- Client Information ---------\n");
	Com_Printf("state: %i\n", clc.state);
	Com_Printf("Server: %s\n", clc.serverName);
	Com_Printf("User info settings:\n");
	Info_Print(Cvar_InfoString(CVAR_USERINFO));
	Com_Printf("--------------------------------------\n");
}

static void CL_ShowIP_f()
{
	Sys_ShowIP();
}

static void CL_OpenedPK3List_f()
{
	Com_Printf("Opened PK3 Names: %s\n", FS_LoadedPakNames());
}

static void CL_ReferencedPK3List_f()
{
	Com_Printf("Referenced PK3 Names: %s\n", FS_ReferencedPakNames());
}

static void CL_SetModel_f()
{
	const char *arg = Cmd_Argv(1);
	if (arg[0]) {
		Cvar_Set("model", arg);
		Cvar_Set("headmodel", arg);
	} else {
		char name[256];
		Cvar_VariableStringBuffer("model", name, sizeof(name));
		Com_Printf("model is set to %s\n", name);
	}
}

static void CL_Video_f()
{
	if (!clc.demoPlaying) {
		Com_Printf("The video command can only be used when playing back demos\n");
		return;
	}
	char filename[MAX_OSPATH];
	if (Cmd_Argc() == 2) {
		Com_sprintf(filename, sizeof(filename), "videos/%s.avi", Cmd_Argv(1));
	} else {
		int i;
		for (i = 0; i <= 9999; i++) {
			Com_sprintf(filename, sizeof(filename), "videos/video%d%d%d%d.avi", i / 1000, (i / 100) % 10,
				(i / 10) % 10, i % 10);
			if (!FS_FileExists(filename))
				break;
		}
		if (i > 9999) {
			Com_Printf("^1ERROR: no free file names to create video\n");
			return;
		}
	}
	CL_OpenAVIForWriting(filename);
}

static void CL_StopVideo_f()
{
	CL_CloseAVI();
}

// The player's name "n" of client slot, colour codes and controls removed.
static void CL_PlayerName(int slot, char *out, int size)
{
	char name[MAX_STRING_CHARS];
	Dr_strncpyz(name, Info_ValueForKey(CL_ConfigString(CS_PLAYERS + slot), "n"), sizeof(name));
	Dr_CleanStr(name);
	Dr_strncpyz(out, name, size);
}

static int CL_MaxClients()
{
	int n = atoi(Info_ValueForKey(CL_ConfigString(CS_SERVERINFO), "sv_maxclients"));
	if (n < 0)
		return 0;
	return n > MAX_CONFIGSTRINGS - CS_PLAYERS ? MAX_CONFIGSTRINGS - CS_PLAYERS : n;
}

static void CL_Sayto_f()
{
	if (Cmd_Argc() < 3) {
		Com_Printf("sayto <player name> <text>\n");
		return;
	}
	char wanted[32];
	Com_FieldStringToPlayerName(wanted, sizeof(wanted), Cmd_Argv(1));
	int maxClients = CL_MaxClients();
	int slot;
	for (slot = 0; slot < maxClients; slot++) {
		char name[32];
		CL_PlayerName(slot, name, sizeof(name));
		if (name[0] && !Dr_stricmp(name, wanted))
			break;
	}
	if (slot >= maxClients) {
		Com_Printf("No such player name: %s.\n", wanted);
		return;
	}
	char text[MAX_STRING_CHARS];
	Dr_strncpyz(text, Cmd_ArgsFrom(2), sizeof(text));
	if (text[0] == '"') {
		size_t len = strlen(text);
		if (len >= 2)
			text[len - 1] = 0;
		memmove(text, text + 1, strlen(text));
	}
	CL_AddReliableCommand(va("tell %i \"%s\"", slot, text), false);
}

static void CL_CompletePlayerName(char *, int argNum)
{
	if (argNum != 2)
		return;
	static char names[64][32];
	const char *list[64];
	int count = 0;
	int maxClients = CL_MaxClients();
	for (int slot = 0; slot < maxClients && count < 64; slot++) {
		if (slot == clc.clientNumber)
			continue;
		CL_PlayerName(slot, names[count], sizeof(names[0]));
		if (names[count][0]) {
			list[count] = names[count];
			count++;
		}
	}
	qsort(list, size_t(count), sizeof(list[0]), Com_strCompare);
	Field_CompletePlayerName(list, count);
}

// [SECTION] INIT ---------------------------------------------------------------

struct ClientCommand {
	const char *name;
	CommandHandler handler;       // none: built with its own subsystem
	ArgumentCompleter completion;
};

// In registration order; CL_Shutdown removes every one of them.
static const ClientCommand cl_commands[] = {
	{"cmd", CL_ForwardToServer_f, nullptr},
	{"configstrings", CL_Configstrings_f, nullptr},
	{"clientinfo", CL_Clientinfo_f, nullptr},
	{"snd_restart", CL_Snd_Restart_f, nullptr},
	{"vid_restart", CL_Vid_Restart_f, nullptr},
	{"disconnect", CL_Disconnect_f, nullptr},
	{"record", CL_Record_f, nullptr},
	{"demo", CL_PlayDemo_f, CL_CompleteDemoName},
	{"cinematic", CL_PlayCinematic_f, nullptr},
	{"stoprecord", CL_StopRecord_f, nullptr},
	{"connect", CL_Connect_f, nullptr},
	{"reconnect", CL_Reconnect_f, nullptr},
	{"localservers", CL_LocalServers_f, nullptr},
	{"globalservers", CL_GlobalServers_f, nullptr},
	{"rcon", CL_Rcon_f, CL_CompleteRcon},
	{"ping", CL_Ping_f, nullptr},
	{"serverstatus", CL_ServerStatus_f, nullptr},
	{"showip", CL_ShowIP_f, nullptr},
	{"fs_openedList", CL_OpenedPK3List_f, nullptr},
	{"fs_referencedList", CL_ReferencedPK3List_f, nullptr},
	{"model", CL_SetModel_f, nullptr},
	{"video", CL_Video_f, nullptr},
	{"stopvideo", CL_StopVideo_f, nullptr},
	{"sayto", CL_Sayto_f, CL_CompletePlayerName},  // not on a dedicated server
};

static void CL_RegisterVariables()
{
	cl_noprint = Cvar_Get("cl_noprint", "0", 0);
	cl_motd = Cvar_Get("cl_motd", "1", 0);
	cl_timeout = Cvar_Get("cl_timeout", "200", 0);
	cl_timeNudge = Cvar_Get("cl_timeNudge", "0", CVAR_TEMP);
	cl_shownet = Cvar_Get("cl_shownet", "0", CVAR_TEMP);
	cl_showSend = Cvar_Get("cl_showSend", "0", CVAR_TEMP);
	cl_showTimeDelta = Cvar_Get("cl_showTimeDelta", "0", CVAR_TEMP);
	cl_freezeDemo = Cvar_Get("cl_freezeDemo", "0", CVAR_TEMP);
	// a secret: listings mask it and game modules read it as empty
	rconPassword = Cvar_Get("rconPassword", "", CVAR_TEMP | CVAR_SECRET);
	activeAction = Cvar_Get("activeAction", "", CVAR_TEMP);
	cl_timedemo = Cvar_Get("timedemo", "0", 0);
	cl_timedemoLog = Cvar_Get("cl_timedemoLog", "", CVAR_ARCHIVE);
	cl_autoRecordDemo = Cvar_Get("cl_autoRecordDemo", "0", CVAR_ARCHIVE);
	cl_aviFrameRate = Cvar_Get("cl_aviFrameRate", "25", CVAR_ARCHIVE);
	cl_aviMotionJpeg = Cvar_Get("cl_aviMotionJpeg", "1", CVAR_ARCHIVE);
	cl_forceavidemo = Cvar_Get("cl_forceavidemo", "0", 0);
	rconAddress = Cvar_Get("rconAddress", "", 0);
	cl_yawspeed = Cvar_Get("cl_yawspeed", "140", CVAR_ARCHIVE);
	cl_pitchspeed = Cvar_Get("cl_pitchspeed", "140", CVAR_ARCHIVE);
	cl_anglespeedkey = Cvar_Get("cl_anglespeedkey", "1.5", 0);
	cl_maxpackets = Cvar_Get("cl_maxpackets", "30", CVAR_ARCHIVE);
	cl_packetdup = Cvar_Get("cl_packetdup", "1", CVAR_ARCHIVE);
	cl_run = Cvar_Get("cl_run", "1", CVAR_ARCHIVE);
	cl_sensitivity = Cvar_Get("sensitivity", "5", CVAR_ARCHIVE);
	cl_mouseAccel = Cvar_Get("cl_mouseAccel", "0", CVAR_ARCHIVE);
	cl_freelook = Cvar_Get("cl_freelook", "1", CVAR_ARCHIVE);
	cl_mouseAccelStyle = Cvar_Get("cl_mouseAccelStyle", "0", CVAR_ARCHIVE);
	cl_mouseAccelOffset = Cvar_Get("cl_mouseAccelOffset", "5", CVAR_ARCHIVE);
	Cvar_CheckRange(cl_mouseAccelOffset, 0.001f, 50000.0f, false);
	cl_showMouseRate = Cvar_Get("cl_showmouserate", "0", 0);
	cl_allowDownload = Cvar_Get("cl_allowDownload", "0", CVAR_ARCHIVE);
	cl_conXOffset = Cvar_Get("cl_conXOffset", "0", 0);
	cl_inGameVideo = Cvar_Get("r_inGameVideo", "1", CVAR_ARCHIVE);
	cl_serverStatusResendTime = Cvar_Get("cl_serverStatusResendTime", "750", 0);
	Cvar_Get("cg_autoswitch", "1", CVAR_ARCHIVE);
	m_pitch = Cvar_Get("m_pitch", "0.022", CVAR_ARCHIVE);
	m_yaw = Cvar_Get("m_yaw", "0.022", CVAR_ARCHIVE);
	m_forward = Cvar_Get("m_forward", "0.25", CVAR_ARCHIVE);
	m_side = Cvar_Get("m_side", "0.25", CVAR_ARCHIVE);
	m_filter = Cvar_Get("m_filter", "0", CVAR_ARCHIVE);
	j_pitch = Cvar_Get("j_pitch", "0.022", CVAR_ARCHIVE);
	j_yaw = Cvar_Get("j_yaw", "-0.022", CVAR_ARCHIVE);
	j_forward = Cvar_Get("j_forward", "-0.25", CVAR_ARCHIVE);
	j_side = Cvar_Get("j_side", "0.25", CVAR_ARCHIVE);
	j_up = Cvar_Get("j_up", "1", CVAR_ARCHIVE);
	j_pitch_axis = Cvar_Get("j_pitch_axis", "3", CVAR_ARCHIVE);
	j_yaw_axis = Cvar_Get("j_yaw_axis", "4", CVAR_ARCHIVE);
	j_forward_axis = Cvar_Get("j_forward_axis", "1", CVAR_ARCHIVE);
	j_side_axis = Cvar_Get("j_side_axis", "0", CVAR_ARCHIVE);
	j_up_axis = Cvar_Get("j_up_axis", "2", CVAR_ARCHIVE);
	for (cvar_t *axis : {j_pitch_axis, j_yaw_axis, j_forward_axis, j_side_axis, j_up_axis})
		Cvar_CheckRange(axis, 0, 15, true);
	cl_motdString = Cvar_Get("cl_motdString", "", CVAR_ROM);
	cl_maxPing = Cvar_Get("cl_maxPing", "800", CVAR_ARCHIVE);
	cl_lanForcePackets = Cvar_Get("cl_lanForcePackets", "1", CVAR_ARCHIVE);
	cl_guidServerUniq = Cvar_Get("cl_guidServerUniq", "1", CVAR_ARCHIVE);
	cl_consoleKeys = Cvar_Get("cl_consoleKeys", "~ ` 0x7e 0x60", CVAR_ARCHIVE);
	// the update server asked for the message of the day
	cl_motdServer = Cvar_Get("cl_motdServer", "", 0);

	Cvar_Get("name", "UnnamedPlayer", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("rate", "25000", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("snaps", "20", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("model", "brakk", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("headmodel", "brakk", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("team_model", "dovik", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("team_headmodel", "*dovik", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("g_redTeam", "Grellin", CVAR_SERVERINFO | CVAR_ARCHIVE);
	Cvar_Get("g_blueTeam", "Varens", CVAR_SERVERINFO | CVAR_ARCHIVE);
	Cvar_Get("color1", "4", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("color2", "5", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("handicap", "100", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("teamtask", "0", CVAR_USERINFO);
	Cvar_Get("sex", "male", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("cl_anonymous", "0", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("password", "", CVAR_USERINFO);
	Cvar_Get("cg_predictItems", "1", CVAR_USERINFO | CVAR_ARCHIVE);
	Cvar_Get("cg_viewsize", "100", CVAR_ARCHIVE);
	Cvar_Get("cg_stereoSeparation", "0", CVAR_ROM);
}

void CL_Init()
{
	Com_Printf("----- Client Initialization -----\n");
	Con_Init();

	if (!com_fullyInitialized) {
		CL_ClearState();
		clc.state = StateDisconnected;
		cl_oldGameSet = false;
	}
	cls.realTime = 0;

	CL_InitInput();
	CL_RegisterVariables();

	for (const ClientCommand &c : cl_commands) {
		if (!c.handler)
			continue;
		if (c.handler == CL_Sayto_f && com_dedicated->integer)
			continue;
		Cmd_AddCommand(c.name, c.handler);
		if (c.completion)
			Cmd_SetCommandCompletionFunc(c.name, c.completion);
	}

	CL_InitRef();
	SCR_Init();

	Cvar_Set("cl_running", "1");

	CL_GenerateDrKey();

	Com_Printf("----- Client Initialization Complete -----\n");
}

void CL_Shutdown(const char *finalmsg, bool disconnect, bool quit)
{
	if (!CL_Running())
		return;
	Com_Printf("----- Client Shutdown (%s) -----\n", finalmsg);
	if (cl_shuttingDown) {
		Com_Printf("WARNING: Recursive shutdown\n");
		return;
	}
	cl_shuttingDown = true;
	noGameRestart = quit;

	if (disconnect)
		CL_Disconnect(true);

	CL_ClearMemory(true);
	CL_Snd_Shutdown();

	for (const ClientCommand &c : cl_commands)
		Cmd_RemoveCommand(c.name);

	CL_ShutdownInput();
	Con_Shutdown();

	Cvar_Set("cl_running", "0");
	cl_shuttingDown = false;
	memset(&cls, 0, sizeof(cls));
	Key_SetCatcher(0);

	Com_Printf("-----------------------\n");
}

// [SECTION] DEMO ----------------------------------------------------------------
// A demo file is a run of records: 32-bit sequence, 32-bit length (-1 ends
// the demo), then that many bytes of server message after the channel
// header; integers little-endian. Playback reads files from the search path,
// which downloaded archives join: every record length is checked before it
// selects a byte of the message buffer.

// The older protocols whose demos still play, ended by 0.
static const int demo_protocols[] = {67, 66, 0};

static void CL_WriteDemoLong(FileHandle f, int32_t value)
{
	byte bytes[4];
	Com_WriteLE32(bytes, uint32_t(value));
	FS_Write(bytes, 4, f);
}

static int CL_DemoProtocol()
{
	return Cvar_VariableIntegerValue(clc.legacyProtocol ? "com_legacyprotocol" : "com_protocol");
}

void CL_DemoFilename(int number, char *fileName, int fileNameSize)
{
	if (number < 0 || number > 9999)
		number = 9999;
	Com_sprintf(fileName, fileNameSize, "demo%i%i%i%i", number / 1000, (number / 100) % 10, (number / 10) % 10,
		number % 10);
}

// The gamestate a playback starts from, built from what the client holds:
// false when it does not fit one message (a cut one no playback could load).
static bool CL_WriteDemoGamestate(msg_t *msg)
{
	MSG_Bitstream(msg);
	MSG_WriteLong(msg, clc.reliableSequence);
	MSG_WriteByte(msg, 2);  // svc_gamestate
	MSG_WriteLong(msg, clc.serverCommandSequence);
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
		if (!cl.gameState.stringOffsets[i])
			continue;
		MSG_WriteByte(msg, 3);  // svc_configstring
		MSG_WriteShort(msg, i);
		MSG_WriteBigString(msg, cl.gameState.stringData + cl.gameState.stringOffsets[i]);
	}
	static const EntityState nullState = {};
	for (int i = 0; i < MAX_GENTITIES; i++) {
		const EntityState &baseline = cl.entityBaselines[i];
		if (!baseline.number)
			continue;
		MSG_WriteByte(msg, 4);  // svc_baseline
		MSG_WriteDeltaEntity(msg, &nullState, &baseline, true);
	}
	MSG_WriteByte(msg, 8);  // svc_EOF
	MSG_WriteLong(msg, clc.clientNumber);
	MSG_WriteLong(msg, clc.checksumFeed);
	MSG_WriteByte(msg, 8);  // the message's end
	return !msg->overflowed;
}

void CL_Record_f()
{
	if (Cmd_Argc() > 2) {
		Com_Printf("record <demoname>\n");
		return;
	}
	if (clc.demoRecording) {
		if (!clc.demoRecordingHidden)
			Com_Printf("Already recording.\n");
		return;
	}
	if (clc.state != StateActive) {
		Com_Printf("You must be in a level to record.\n");
		return;
	}
	if (NET_IsLocalAddress(clc.serverAddress) && !Cvar_VariableIntegerValue("g_synchronousClients"))
		Com_Printf("^3WARNING: You should set 'g_synchronousClients 1' for smoother demo recording\n");

	int protocol = CL_DemoProtocol();
	char demoName[MAX_QPATH], name[MAX_OSPATH];
	if (Cmd_Argc() == 2) {
		Dr_strncpyz(demoName, Cmd_Argv(1), sizeof(demoName));
		Com_sprintf(name, sizeof(name), "demos/%s.%s%d", demoName, "dm_", protocol);
	} else {
		int number;
		for (number = 0; number <= 9999; number++) {
			CL_DemoFilename(number, demoName, sizeof(demoName));
			Com_sprintf(name, sizeof(name), "demos/%s.%s%d", demoName, "dm_", protocol);
			if (!FS_FileExists(name))
				break;
		}
		// overwriting the last one would lose a recording the user kept
		if (number > 9999) {
			Com_Printf("^1ERROR: no free file names to create demo\n");
			return;
		}
	}

	// built before the file is made: a refused gamestate leaves no file
	static byte buffer[MAX_MSGLEN];
	msg_t msg;
	MSG_Init(&msg, buffer, sizeof(buffer));
	if (!CL_WriteDemoGamestate(&msg)) {
		Com_Printf("^1ERROR: the game state does not fit a demo message; not recording.\n");
		return;
	}

	Com_Printf("recording to %s.\n", name);
	clc.demoFile = FS_FOpenFileWrite(name);
	if (!clc.demoFile) {
		Com_Printf("ERROR: couldn't open.\n");
		return;
	}
	clc.demoRecording = 1;
	clc.demoRecordingHidden = Cvar_VariableIntegerValue("ui_recordSPDemo") != 0;
	Dr_strncpyz(clc.demoName, demoName, sizeof(clc.demoName));
	// live messages go in from the next snapshot that needs no earlier one
	clc.demoWaiting = 1;

	CL_WriteDemoLong(clc.demoFile, clc.serverMessageSequence - 1);
	CL_WriteDemoLong(clc.demoFile, msg.size);
	FS_Write(msg.data, msg.size, clc.demoFile);
}

void CL_WriteDemoMessage(msg_t *msg, int headerBytes)
{
	int len = msg->size - headerBytes;
	if (len < 0)
		return;
	CL_WriteDemoLong(clc.demoFile, clc.serverMessageSequence);
	CL_WriteDemoLong(clc.demoFile, len);
	FS_Write(msg->data + headerBytes, len, clc.demoFile);
}

// The end of a recording, without the message for none running.
static void CL_StopRecording()
{
	CL_WriteDemoLong(clc.demoFile, -1);
	CL_WriteDemoLong(clc.demoFile, -1);
	FS_FCloseFile(clc.demoFile);
	clc.demoFile = 0;
	clc.demoRecording = 0;
	clc.demoRecordingHidden = 0;
	Com_Printf("Stopped demo.\n");
}

void CL_StopRecord_f()
{
	if (!clc.demoRecording) {
		Com_Printf("Not recording a demo.\n");
		return;
	}
	CL_StopRecording();
}

void CL_NextDemo()
{
	char v[MAX_STRING_CHARS];
	Dr_strncpyz(v, Cvar_VariableString("nextdemo"), sizeof(v));
	Com_DPrintf("CL_NextDemo: %s\n", v);
	if (!v[0])
		return;
	Cvar_Set("nextdemo", "");
	Cbuf_AddText(v);
	Cbuf_AddText("\n");
	Cbuf_Execute();
}

// The timedemo line; fewer than two frames measured give zeros, not a
// division by zero.
void CL_TimedemoLine(char *line, int size, int time)
{
	int frames = clc.timeDemoFrames;
	int n = frames - 1;
	if (n > MAX_TIMEDEMO_DURATIONS)
		n = MAX_TIMEDEMO_DURATIONS;
	float mean = 0, deviation = 0;
	if (n > 0) {
		float sum = 0;
		for (int i = 0; i < n; i++)
			sum += float(clc.timeDemoDurations[i]);
		mean = sum / float(n);
		float squares = 0;
		for (int i = 0; i < n; i++) {
			float d = float(clc.timeDemoDurations[i]) - mean;
			squares += d * d;
		}
		deviation = sqrtf(squares / float(n));
	}
	int minDuration = n > 0 ? clc.timeDemoMinDuration : 0;
	int maxDuration = n > 0 ? clc.timeDemoMaxDuration : 0;
	float perFrame = frames > 0 ? float(time) / float(frames) : 0.0f;
	Com_sprintf(line, size, "%i frames %3.1f seconds %3.1f fps %d.0/%.1f/%d.0/%.1f ms\n", frames,
		double(float(time) * 0.001f), double(float(frames) * 1000.0f / float(time)), minDuration, double(perFrame),
		maxDuration, double(deviation));
}

void CL_DemoCompleted()
{
	if (cl_timedemo && cl_timedemo->integer) {
		int time = Sys_Milliseconds() - clc.timeDemoStart;
		if (time > 0) {
			char line[MAX_STRING_CHARS];
			CL_TimedemoLine(line, sizeof(line), time);
			Com_Printf("%s", line);
			if (cl_timedemoLog && cl_timedemoLog->string[0]) {
				FileHandle f = FS_FOpenFileWrite(cl_timedemoLog->string);
				if (f) {
					FS_Printf(f, "# %s", line);
					int n = clc.timeDemoFrames - 1;
					if (n > MAX_TIMEDEMO_DURATIONS)
						n = MAX_TIMEDEMO_DURATIONS;
					for (int i = 0; i < n; i++)
						FS_Printf(f, "%d\n", clc.timeDemoDurations[i]);
					FS_FCloseFile(f);
					Com_Printf("%s written\n", cl_timedemoLog->string);
				} else {
					Com_Printf("Couldn't open %s for writing\n", cl_timedemoLog->string);
				}
			}
		}
	}
	CL_Disconnect(true);
	CL_NextDemo();
}

void CL_ReadDemoMessage()
{
	if (!clc.demoFile) {
		CL_DemoCompleted();
		return;
	}
	byte word[4];
	if (FS_Read(word, 4, clc.demoFile) != 4) {
		CL_DemoCompleted();
		return;
	}
	clc.serverMessageSequence = int32_t(Com_ReadLE32(word));
	if (FS_Read(word, 4, clc.demoFile) != 4) {
		CL_DemoCompleted();
		return;
	}
	int len = int32_t(Com_ReadLE32(word));
	if (len == -1) {
		CL_DemoCompleted();
		return;
	}
	if (len < -1) {
		Com_Printf("Demo file is corrupt: record length %d.\n", len);
		CL_DemoCompleted();
		return;
	}
	if (len > MAX_MSGLEN)
		Com_Error(ErrorDrop, "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN");

	static byte buffer[MAX_MSGLEN];
	msg_t msg;
	MSG_Init(&msg, buffer, sizeof(buffer));
	msg.size = len;
	if (FS_Read(buffer, len, clc.demoFile) != len) {
		Com_Printf("Demo file was truncated.\n");
		CL_DemoCompleted();
		return;
	}
	clc.lastPacketTime = cls.realTime;
	MSG_BeginReading(&msg);
	CL_ParseServerMessage(&msg);
}

// Opens "demos/<name>.dm_<protocol>"; true when it is there.
static bool CL_OpenDemo(const char *name, int protocol, char *path, int pathSize, FileHandle *f)
{
	Com_sprintf(path, pathSize, "demos/%s.%s%d", name, "dm_", protocol);
	FS_FOpenFileRead(path, f, true);
	return *f != 0;
}

int CL_WalkDemoExt(const char *name, char *path, int pathSize, FileHandle *f)
{
	int protocol = Cvar_VariableIntegerValue("com_protocol");
	int legacy = Cvar_VariableIntegerValue("com_legacyprotocol");
	*f = 0;
	path[0] = 0;
	int found = -1;
	if (legacy > 0 && CL_OpenDemo(name, legacy, path, pathSize, f))
		found = legacy;
	else if (protocol != legacy && CL_OpenDemo(name, protocol, path, pathSize, f))
		found = protocol;
	if (found < 0) {
		Com_Printf("Not found: %s\n", path);
		for (int i = 0; demo_protocols[i]; i++) {
			if (demo_protocols[i] == protocol || demo_protocols[i] == legacy)
				continue;
			if (CL_OpenDemo(name, demo_protocols[i], path, pathSize, f)) {
				found = demo_protocols[i];
				break;
			}
			Com_Printf("Not found: %s\n", path);
		}
	}
	if (found >= 0)
		Com_Printf("Demo file: %s\n", path);
	return found;
}

void CL_CompleteDemoName(char *, int argNum)
{
	if (argNum != 2)
		return;
	char ext[16];
	Com_sprintf(ext, sizeof(ext), ".%s%d", "dm_", Cvar_VariableIntegerValue("com_protocol"));
	Field_CompleteFilename("demos", ext, true, true);
}

void CL_PlayDemo_f()
{
	if (Cmd_Argc() != 2) {
		Com_Printf("demo <demoname>\n");
		return;
	}
	Cvar_Set("sv_killserver", "2");
	// the disconnect clears what the arguments point into
	char arg[MAX_STRING_CHARS];
	Dr_strncpyz(arg, Cmd_Argv(1), sizeof(arg));
	CL_Disconnect(true);

	int protocol = Cvar_VariableIntegerValue("com_protocol");
	int legacy = Cvar_VariableIntegerValue("com_legacyprotocol");
	char path[MAX_OSPATH];
	path[0] = 0;
	FileHandle f = 0;
	int found = -1;
	const char *dot = strrchr(arg, '.');
	if (dot && !Dr_stricmpn(dot + 1, "dm_", 3)) {
		int given = atoi(dot + 4);
		bool known = given == protocol || given == legacy;
		for (int i = 0; demo_protocols[i]; i++)
			known |= demo_protocols[i] == given;
		if (known) {
			Com_sprintf(path, sizeof(path), "demos/%s", arg);
			FS_FOpenFileRead(path, &f, true);
			if (f)
				found = given;
		} else {
			Com_Printf("Protocol %d not supported for demos\n", given);
			char stripped[MAX_STRING_CHARS];
			Dr_strncpyz(stripped, arg, sizeof(stripped));
			stripped[dot - arg] = 0;
			found = CL_WalkDemoExt(stripped, path, sizeof(path), &f);
		}
	} else {
		found = CL_WalkDemoExt(arg, path, sizeof(path), &f);
	}
	if (!f)
		Com_Error(ErrorDrop, "couldn't open %s", path);

	clc.demoFile = f;
	Dr_strncpyz(clc.demoName, arg, sizeof(clc.demoName));
	Con_Close();
	clc.state = StateConnected;
	clc.demoPlaying = 1;
	Dr_strncpyz(clc.serverName, arg, sizeof(clc.serverName));
	clc.legacyProtocol = found <= legacy ? 1 : 0;

	// the first record is the gamestate, which loads the level
	while (clc.state >= StateConnected && clc.state < StatePrimed)
		CL_ReadDemoMessage();
	clc.firstDemoFrameSkipped = 0;
}

int CL_ConnectionState()
{
	return clc.state;
}
