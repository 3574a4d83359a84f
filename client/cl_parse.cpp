// Server messages: the operation loop, the gamestate with its configuration
// strings and baselines, delta-coded snapshots and their entities, reliable
// server commands, and the server's system information applied to local
// variables. Also the server-list replies.
//
// Everything read here comes from the network and is hostile: every count,
// index and length is checked before it selects memory, and every ring is
// reached through its mask. A structural fault is a drop error; a snapshot
// that cannot be delta-decoded is read to its end and thrown away.
//
// Sections (search for "[SECTION]"):
//   TRACE, COMMANDS, SYSTEMINFO, GAMESTATE, SNAPSHOT, DOWNLOADS, MESSAGE, LISTS
#include "client/client_local.h"

#include <cstdlib>
#include <cstring>

enum ServerOp : int {
	svc_bad,
	svc_nop,
	svc_gamestate,
	svc_configstring,
	svc_baseline,
	svc_serverCommand,
	svc_download,
	svc_snapshot,
	svc_EOF,
	svc_voipSpeex,
	svc_voipOpus,
};

// The snapshot entities a server sends at most; a base older than the ring
// minus one such snapshot may have been overwritten.
constexpr int MAX_SNAPSHOT_ENTITIES = 256;
constexpr int MAX_PARSE_ENTITIES_MASK = MAX_PARSE_ENTITIES - 1;
constexpr int NO_OLD_ENTITY = 99999;

// [SECTION] TRACE --------------------------------------------------------------

static const char *const svc_strings[256] = {
	"svc_bad", "svc_nop", "svc_gamestate", "svc_configstring", "svc_baseline", "svc_serverCommand",
	"svc_download", "svc_snapshot", "svc_EOF", "svc_voipSpeex", "svc_voipOpus",
};

static void SHOWNET(const msg_t *msg, const char *s)
{
	if (cl_shownet->integer >= 2)
		Com_Printf("%3i:%s\n", msg->readPosition - 1, s);
}

// [SECTION] COMMANDS -----------------------------------------------------------

static void CL_ParseCommandString(msg_t *msg)
{
	int seq = MSG_ReadLong(msg);
	const char *s = MSG_ReadString(msg);
	// received before: only the first copy counts
	if (clc.serverCommandSequence >= seq)
		return;
	clc.serverCommandSequence = seq;
	Dr_strncpyz(clc.serverCommands[seq & (MAX_RELIABLE_COMMANDS - 1)], s, sizeof(clc.serverCommands[0]));
	// A server that dropped us (an unpure client, a refused user info) must
	// be heard at once: before the game runs no client game reads commands,
	// and a client game that never asks for them would leave us waiting for
	// a game that never comes until the time-out. Nothing after it counts.
	if (!clc.demoPlaying) {
		Cmd_TokenizeString(s);
		if (!strcmp(Cmd_Argv(0), "disconnect")) {
			clc.lastExecutedServerCommand = seq;
			if (Cmd_Argc() >= 2)
				Com_Error(ErrorServerDisconnect, "Server disconnected - %s", Cmd_Argv(1));
			Com_Error(ErrorServerDisconnect, "Server disconnected");
		}
	}
}

// [SECTION] SYSTEMINFO ---------------------------------------------------------

// Variables whose value the client later runs as command text. A server
// would otherwise choose what the client executes.
static const char *const cl_commandVariables[] = {"activeAction", "nextmap", "nextdemo"};

static bool CL_IsCommandVariable(const char *name)
{
	for (const char *v : cl_commandVariables)
		if (!Dr_stricmp(name, v))
			return true;
	return false;
}

// A game directory named by a server: one folder name in the base directory.
static bool CL_ValidServerGameDir(const char *dir)
{
	return !strstr(dir, "..") && !strpbrk(dir, "/\\:") && !FS_CheckDirTraversal(dir);
}

static bool CL_ServerMaySet(const char *key, int flags)
{
	if (flags & CVAR_USER_CREATED)
		return false;   // the user's own, possibly run with vstr
	if (flags & (CVAR_SYSTEMINFO | CVAR_SERVER_CREATED))
		return true;
	return !Dr_stricmp(key, "g_synchronousClients") || !Dr_stricmp(key, "pmove_fixed")
		|| !Dr_stricmp(key, "pmove_msec");
}

void CL_SystemInfoChanged()
{
	const char *systemInfo = cl.gameState.stringData + cl.gameState.stringOffsets[CS_SYSTEMINFO];
	cl.serverId = atoi(Info_ValueForKey(systemInfo, "sv_serverid"));

	// a demo's server does not configure the player's client
	if (clc.demoPlaying)
		return;

	cl_connectedToCheatServer = atoi(Info_ValueForKey(systemInfo, "sv_cheats")) != 0;
	if (!cl_connectedToCheatServer)
		Cvar_SetCheatState();

	FS_PureServerSetLoadedPaks(Info_ValueForKey(systemInfo, "sv_paks"), Info_ValueForKey(systemInfo, "sv_pakNames"));
	FS_PureServerSetReferencedPaks(Info_ValueForKey(systemInfo, "sv_referencedPaks"),
		Info_ValueForKey(systemInfo, "sv_referencedPakNames"));

	// no string in the store is longer than the store
	static char key[MAX_GAMESTATE_CHARS], value[MAX_GAMESTATE_CHARS];
	bool gameSet = false;
	const char *s = systemInfo;
	for (;;) {
		Info_NextPair(&s, key, value);
		if (!key[0])
			break;

		if (!Dr_stricmp(key, "fs_game")) {
			if (!CL_ValidServerGameDir(value)) {
				Com_Printf("^3WARNING: Server sent invalid fs_game value %s\n", value);
				continue;
			}
			gameSet = true;
		}

		int flags = Cvar_Flags(key);
		if (CL_IsCommandVariable(key)) {
			Com_Printf("^3WARNING: server is not allowed to set %s=%s\n", key, value);
		} else if (flags == CVAR_NONEXISTENT) {
			Cvar_Get(key, value, CVAR_SERVER_CREATED | CVAR_ROM);
		} else if (CL_ServerMaySet(key, flags)) {
			Cvar_SetSafe(key, value);
		} else {
			Com_Printf("^3WARNING: server is not allowed to set %s=%s\n", key, value);
		}
	}

	if (!gameSet && *Cvar_VariableString("fs_game"))
		Cvar_Set("fs_game", "");
	cl_connectedToPureServer = Cvar_VariableIntegerValue("sv_pure") != 0;
}

// [SECTION] GAMESTATE ----------------------------------------------------------

static void CL_ParseGamestate(msg_t *msg)
{
	Con_Close();
	clc.connectPacketCount = 0;
	CL_ClearState();

	clc.serverCommandSequence = MSG_ReadLong(msg);
	// offset 0 holds the empty string that unset indexes point at
	GameState &gs = cl.gameState;
	gs.dataCount = 1;

	for (;;) {
		int cmd = MSG_ReadByte(msg);
		if (cmd == svc_EOF)
			break;
		if (cmd == svc_configstring) {
			int i = MSG_ReadShort(msg);
			if (i < 0 || i >= MAX_CONFIGSTRINGS)
				Com_Error(ErrorDrop, "configstring > MAX_CONFIGSTRINGS");
			const char *s = MSG_ReadBigString(msg);
			int len = int(strlen(s));
			if (len + 1 + gs.dataCount > MAX_GAMESTATE_CHARS)
				Com_Error(ErrorDrop, "MAX_GAMESTATE_CHARS exceeded");
			gs.stringOffsets[i] = gs.dataCount;
			memcpy(gs.stringData + gs.dataCount, s, size_t(len) + 1);
			gs.dataCount += len + 1;
		} else if (cmd == svc_baseline) {
			int newnum = MSG_ReadBits(msg, GENTITYNUM_BITS);
			if (newnum < 0 || newnum >= MAX_GENTITIES)
				Com_Error(ErrorDrop, "Baseline number out of range: %i", newnum);
			MSG_ReadDeltaEntity(msg, nullptr, &cl.entityBaselines[newnum], newnum);
		} else {
			Com_Error(ErrorDrop, "CL_ParseGamestate: bad command byte");
		}
	}

	clc.clientNumber = MSG_ReadLong(msg);
	clc.checksumFeed = MSG_ReadLong(msg);

	char oldGame[MAX_QPATH];
	Dr_strncpyz(oldGame, Cvar_VariableString("fs_game"), sizeof(oldGame));

	const char *serverInfo = gs.stringData + gs.stringOffsets[CS_SERVERINFO];
	clc.serverAllowDownload = atoi(Info_ValueForKey(serverInfo, "sv_allowDownload"));
	Dr_strncpyz(clc.serverDownloadUrl, Info_ValueForKey(serverInfo, "sv_dlURL"), sizeof(clc.serverDownloadUrl));

	CL_SystemInfoChanged();

	// an automatic recording ends with its level
	if (cl_autoRecordDemo->integer && clc.demoRecording)
		CL_StopRecord_f();

	if (!cl_oldGameSet && (Cvar_Flags("fs_game") & CVAR_MODIFIED)) {
		cl_oldGameSet = true;
		Dr_strncpyz(cl_oldGame, oldGame, sizeof(cl_oldGame));
	}

	FS_ConditionalRestart(clc.checksumFeed, false);
	CL_InitDownloads();
	Cvar_Set("cl_paused", "0");
}

// [SECTION] SNAPSHOT -----------------------------------------------------------

// One entity into the parse ring, unchanged or read as a delta from old;
// a removed entity (number 1023) is not kept.
static void CL_DeltaEntity(msg_t *msg, ClientSnapshot *frame, int newnum, const EntityState *old, bool unchanged)
{
	EntityState *state = &cl.parseEntities[cl.parseEntitiesNum & MAX_PARSE_ENTITIES_MASK];
	if (unchanged)
		*state = *old;
	else
		MSG_ReadDeltaEntity(msg, old, state, newnum);
	if (state->number == EntityNumberNone)
		return;
	cl.parseEntitiesNum++;
	frame->entityCount++;
}

// The old entity at index oldindex of the base, or NO_OLD_ENTITY past its end.
static int CL_OldEntity(const ClientSnapshot *oldframe, int oldindex, const EntityState **oldstate)
{
	if (!oldframe || oldindex >= oldframe->entityCount) {
		*oldstate = nullptr;
		return NO_OLD_ENTITY;
	}
	*oldstate = &cl.parseEntities[(oldframe->parseEntitiesNum + oldindex) & MAX_PARSE_ENTITIES_MASK];
	return (*oldstate)->number;
}

static void CL_ParsePacketEntities(msg_t *msg, const ClientSnapshot *oldframe, ClientSnapshot *newframe)
{
	newframe->parseEntitiesNum = cl.parseEntitiesNum;
	newframe->entityCount = 0;

	int oldindex = 0;
	const EntityState *oldstate;
	int oldnum = CL_OldEntity(oldframe, oldindex, &oldstate);

	for (;;) {
		int newnum = MSG_ReadBits(msg, GENTITYNUM_BITS);
		if (newnum == EntityNumberNone)
			break;
		if (msg->readPosition > msg->size)
			Com_Error(ErrorDrop, "CL_ParsePacketEntities: end of message");
		// the decoder's end-of-code symbol reads as a number above 10 bits
		if (newnum < 0 || newnum >= MAX_GENTITIES)
			Com_Error(ErrorDrop, "Bad delta entity number: %i", newnum);

		while (oldnum < newnum) {
			if (cl_shownet->integer == 3)
				Com_Printf("%3i:  unchanged: %i\n", msg->readPosition, oldnum);
			CL_DeltaEntity(msg, newframe, oldnum, oldstate, true);
			oldnum = CL_OldEntity(oldframe, ++oldindex, &oldstate);
		}
		if (oldnum == newnum) {
			if (cl_shownet->integer == 3)
				Com_Printf("%3i:  delta: %i\n", msg->readPosition, newnum);
			CL_DeltaEntity(msg, newframe, newnum, oldstate, false);
			oldnum = CL_OldEntity(oldframe, ++oldindex, &oldstate);
		} else {
			if (cl_shownet->integer == 3)
				Com_Printf("%3i:  baseline: %i\n", msg->readPosition, newnum);
			CL_DeltaEntity(msg, newframe, newnum, &cl.entityBaselines[newnum], false);
		}
	}

	while (oldnum != NO_OLD_ENTITY) {
		if (cl_shownet->integer == 3)
			Com_Printf("%3i:  unchanged: %i\n", msg->readPosition, oldnum);
		CL_DeltaEntity(msg, newframe, oldnum, oldstate, true);
		oldnum = CL_OldEntity(oldframe, ++oldindex, &oldstate);
	}
}

// Marks the ring entries between two snapshots invalid: the messages in
// between carried none, and their slots may hold snapshots 32 messages old.
void CL_InvalidateSnapshotsBetween(int previousMessageNum, int messageNum)
{
	// 64-bit: a server picks the sequence numbers, up to the ends of int
	int64_t first = int64_t(previousMessageNum) + 1;
	if (int64_t(messageNum) - first >= PACKET_BACKUP)
		first = int64_t(messageNum) - (PACKET_BACKUP - 1);
	for (int64_t n = first; n < messageNum; n++)
		cl.snapshots[n & PACKET_MASK].valid = 0;
}

static void CL_ParseSnapshot(msg_t *msg)
{
	static ClientSnapshot newSnap;  // 700 bytes; no copy on the error path's stack
	memset(&newSnap, 0, sizeof(newSnap));
	// commands read earlier in this message count as before the snapshot
	newSnap.serverCommandNum = clc.serverCommandSequence;

	newSnap.serverTime = MSG_ReadLong(msg);
	// an unpause takes effect with the next snapshot
	Cvar_Get("cl_paused", "0", CVAR_ROM)->modified = 0;

	newSnap.messageNum = clc.serverMessageSequence;
	int deltaNum = MSG_ReadByte(msg);
	// wraps like the sequence numbers a server picks
	newSnap.deltaNum = deltaNum ? int(uint32_t(newSnap.messageNum) - uint32_t(deltaNum)) : -1;
	newSnap.snapFlags = MSG_ReadByte(msg);

	const ClientSnapshot *old = nullptr;
	if (newSnap.deltaNum <= 0) {
		newSnap.valid = 1;
		clc.demoWaiting = 0;
	} else {
		old = &cl.snapshots[newSnap.deltaNum & PACKET_MASK];
		if (!old->valid)
			Com_Printf("Delta from invalid frame (not supposed to happen!).\n");
		else if (old->messageNum != newSnap.deltaNum)
			Com_Printf("Delta frame too old.\n");
		else if (cl.parseEntitiesNum - old->parseEntitiesNum > MAX_PARSE_ENTITIES - MAX_SNAPSHOT_ENTITIES)
			Com_Printf("Delta parseEntitiesNum too old.\n");
		else
			newSnap.valid = 1;
	}

	int len = MSG_ReadByte(msg);
	if (len > int(sizeof(newSnap.areaMask)))
		Com_Error(ErrorDrop, "CL_ParseSnapshot: Invalid size %d for areamask", len);
	MSG_ReadData(msg, newSnap.areaMask, len);

	SHOWNET(msg, "playerstate");
	MSG_ReadDeltaPlayerstate(msg, old ? &old->playerState : nullptr, &newSnap.playerState);

	SHOWNET(msg, "packet entities");
	CL_ParsePacketEntities(msg, old, &newSnap);

	if (!newSnap.valid)
		return;

	CL_InvalidateSnapshotsBetween(cl.snap.messageNum, newSnap.messageNum);
	cl.snap = newSnap;

	cl.snap.ping = 999;
	for (int i = 0; i < PACKET_BACKUP; i++) {
		const OutgoingPacket &packet = cl.outPackets[(clc.netChannel.nextSendSequence - 1 - i) & PACKET_MASK];
		if (cl.snap.playerState.commandTime >= packet.packetServerTime) {
			cl.snap.ping = cls.realTime - packet.packetRealTime;
			break;
		}
	}
	cl.snapshots[cl.snap.messageNum & PACKET_MASK] = cl.snap;

	if (cl_shownet->integer == 3)
		Com_Printf("   snapshot:%i  delta:%i  ping:%i\n", cl.snap.messageNum, cl.snap.deltaNum, cl.snap.ping);
	cl.newSnapshots = 1;
}

// [SECTION] DOWNLOADS ----------------------------------------------------------
// The archives a server references and the client lacks, fetched in turn
// over the game connection or over HTTP (cl_curl.cpp). Names come from
// FS_ComparePaks, which takes only archives directly inside one game
// directory; blocks come from the server and are checked before they are
// stored.

// The full path on disk of a name under the home directory.
static void CL_HomePath(const char *name, char *path, int size)
{
	Dr_strncpyz(path, FS_BuildOSPath(Cvar_VariableString("fs_homepath"), name, ""), size);
	size_t len = strlen(path);
	if (len)
		path[len - 1] = 0;
}

void CL_AcceptDownload()
{
	// checked while it is still the ".tmp" file: a bad archive renamed
	// first would stay where the next start loads it
	char path[MAX_OSPATH * 4];
	CL_HomePath(clc.downloadTempName, path, sizeof(path));
	if (!FS_CompareZipChecksum(path)) {
		FS_Remove(path);
		Com_Error(ErrorDrop, "Incorrect checksum for file: %s", clc.downloadName);
	}
	FS_SV_Rename(clc.downloadTempName, clc.downloadName, false);
}

void CL_AbandonDownload()
{
	if (clc.download) {
		FS_FCloseFile(clc.download);
		clc.download = 0;
	}
	if (clc.downloadTempName[0]) {
		char path[MAX_OSPATH * 4];
		CL_HomePath(clc.downloadTempName, path, sizeof(path));
		FS_Remove(path);
	}
	clc.downloadTempName[0] = clc.downloadName[0] = 0;
}

void CL_DownloadsComplete()
{
	if (clc.curlUsed) {
		clc.curlUsed = 0;
		CL_cURL_Shutdown();
		if (clc.curlDisconnected) {
			if (clc.downloadRestart) {
				FS_Restart(clc.checksumFeed);
				clc.downloadRestart = 0;
			}
			// The flag stays until the reconnect starts afresh: until then
			// the server's drop of the old connection may still arrive.
			Cbuf_ExecuteText(EXEC_APPEND, "reconnect\n");
			return;
		}
	}

	// the server answers "donedl" with a new gamestate, which finds the
	// archives present
	if (clc.downloadRestart) {
		clc.downloadRestart = 0;
		FS_Restart(clc.checksumFeed);
		CL_AddReliableCommand("donedl", false);
		return;
	}

	// No event pump here for the loading screen: this runs inside the
	// delivery of the gamestate's packet, and a nested delivery would parse
	// later packets before this one ends, into the buffer it is read from.
	clc.state = StateLoading;
	Cvar_Set("r_uiFullScreen", "0");
	CL_FlushMemory();
	cls.cgameStarted = 1;
	CL_InitCGame();
	CL_SendPureChecksums();
	CL_WritePacket();
	CL_WritePacket();
	CL_WritePacket();
}

void CL_BeginDownload(const char *localName, const char *remoteName)
{
	Com_DPrintf("***** CL_BeginDownload *****\nLocalname: %s\nRemotename: %s\n****************************\n", localName,
		remoteName);
	Dr_strncpyz(clc.downloadName, localName, sizeof(clc.downloadName));
	Com_sprintf(clc.downloadTempName, sizeof(clc.downloadTempName), "%s.tmp", localName);
	Cvar_Set("cl_downloadName", remoteName);
	Cvar_Set("cl_downloadSize", "0");
	Cvar_Set("cl_downloadCount", "0");
	Cvar_SetValue("cl_downloadTime", float(cls.realTime));
	clc.downloadBlock = 0;
	clc.downloadCount = 0;
	char command[MAX_STRING_CHARS];
	Com_sprintf(command, sizeof(command), "download %s", remoteName);
	CL_AddReliableCommand(command, false);
}

void CL_NextDownload()
{
	clc.downloadTempName[0] = clc.downloadName[0] = 0;
	Cvar_Set("cl_downloadName", "");

	char *s = clc.downloadList;
	if (*s == '@')
		s++;
	char *at = strchr(s, '@');
	if (!*s || !at) {
		CL_DownloadsComplete();
		return;
	}
	char remoteName[MAX_INFO_STRING], localName[MAX_INFO_STRING];
	*at = 0;
	Dr_strncpyz(remoteName, s, sizeof(remoteName));
	char *local = at + 1;
	char *next = strchr(local, '@');
	if (next)
		*next = 0;
	Dr_strncpyz(localName, local, sizeof(localName));
	// the rest of the list, starting at its next at sign
	if (next) {
		*next = '@';
		memmove(clc.downloadList, next, strlen(next) + 1);
	} else {
		clc.downloadList[0] = 0;
	}

	int allow = cl_allowDownload->integer;
	bool useCurl = false;
	if (!(allow & DLF_NO_REDIRECT)) {
		if (clc.serverAllowDownload & DLF_NO_REDIRECT) {
			Com_Printf("WARNING: server does not allow download redirection (sv_allowDownload is %d)\n",
				clc.serverAllowDownload);
		} else if (!*clc.serverDownloadUrl) {
			Com_Printf("WARNING: server allows download redirection, but does not have sv_dlURL set\n");
		} else if (!CL_cURL_Init()) {
			Com_Printf("WARNING: could not load cURL library\n");
		} else {
			char url[MAX_OSPATH * 4];
			Com_sprintf(url, sizeof(url), "%s/%s", clc.serverDownloadUrl, remoteName);
			CL_cURL_BeginDownload(localName, url);
			useCurl = true;
		}
	} else if (!(clc.serverAllowDownload & DLF_NO_REDIRECT)) {
		Com_Printf("WARNING: server allows download redirection, but it disabled by client configuration "
			"(cl_allowDownload is %d)\n", allow);
	}
	if (!useCurl) {
		if (allow & DLF_NO_UDP)
			Com_Error(ErrorDrop, "UDP Downloads are disabled on your client. (cl_allowDownload is %d)", allow);
		CL_BeginDownload(localName, remoteName);
	}
	clc.downloadRestart = 1;
}

void CL_InitDownloads()
{
	if (!(cl_allowDownload->integer & DLF_ENABLE)) {
		char missing[MAX_INFO_STRING];
		if (FS_ComparePaks(missing, sizeof(missing), false))
			Com_Printf("\nWARNING: You are missing some files referenced by the server:\n%sYou might not be able to join "
				"the game\nGo to the setting menu to turn on autodownload, or get the file elsewhere\n\n", missing);
	} else if (FS_ComparePaks(clc.downloadList, sizeof(clc.downloadList), true)) {
		Com_Printf("Need paks: %s\n", clc.downloadList);
		if (*clc.downloadList) {
			clc.state = StateConnected;
			clc.downloadTempName[0] = clc.downloadName[0] = 0;
			Cvar_Set("cl_downloadName", "");
			CL_NextDownload();
			return;
		}
	}
	CL_DownloadsComplete();
}

static void CL_ParseDownload(msg_t *msg)
{
	// Read whole even when unwanted: the operations after it follow its end.
	// The server puts the size in every copy of block 0, also one sent
	// again after the client took it; only block 65536, whose 16-bit number
	// is 0 too, comes without.
	bool requested = clc.downloadTempName[0] != 0;
	int block = MSG_ReadShort(msg) & 0xffff;
	if (!block && clc.downloadBlock < 0x8000) {
		int fileSize = MSG_ReadLong(msg);
		const char *reason = fileSize < 0 ? MSG_ReadString(msg) : "";
		if (requested && !clc.downloadBlock) {
			clc.downloadSize = fileSize;
			Cvar_SetValue("cl_downloadSize", float(clc.downloadSize));
			if (clc.downloadSize < 0)
				Com_Error(ErrorDrop, "%s", reason);
		}
		if (fileSize < 0) {
			if (!requested) {
				Com_Printf("Server sending download, but no download was requested\n");
				CL_AddReliableCommand("stopdl", false);
			}
			return;
		}
	}

	int size = MSG_ReadShort(msg);
	if (size < 0 || size > MAX_MSGLEN)
		Com_Error(ErrorDrop, "CL_ParseDownload: Invalid size %d for download chunk", size);
	static byte data[MAX_MSGLEN];
	MSG_ReadData(msg, data, size);

	if (!requested) {
		Com_Printf("Server sending download, but no download was requested\n");
		CL_AddReliableCommand("stopdl", false);
		return;
	}

	if ((clc.downloadBlock & 0xffff) != block) {
		Com_DPrintf("CL_ParseDownload: Expected block %d, got %d\n", clc.downloadBlock, block);
		return;
	}

	if (!clc.download) {
		clc.download = FS_SV_FOpenFileWrite(clc.downloadTempName);
		if (!clc.download) {
			Com_Printf("Could not create %s\n", clc.downloadTempName);
			CL_AddReliableCommand("stopdl", false);
			CL_NextDownload();
			return;
		}
	}
	if (size > 0)
		FS_Write(data, size, clc.download);

	char command[32];
	Com_sprintf(command, sizeof(command), "nextdl %d", clc.downloadBlock);
	CL_AddReliableCommand(command, false);
	clc.downloadBlock++;
	clc.downloadCount += size;
	Cvar_SetValue("cl_downloadCount", float(clc.downloadCount));

	if (!size) {
		FS_FCloseFile(clc.download);
		clc.download = 0;
		CL_AcceptDownload();
		// the acknowledgement goes out before the next request
		CL_WritePacket();
		CL_WritePacket();
		CL_NextDownload();
	}
}

// [SECTION] MESSAGE ------------------------------------------------------------

void CL_ParseServerMessage(msg_t *msg)
{
	if (cl_shownet->integer == 1)
		Com_Printf("%i ", msg->size);
	else if (cl_shownet->integer >= 2)
		Com_Printf("------------------\n");

	MSG_Bitstream(msg);

	// A server cannot have received commands the client never sent (an
	// acknowledgement beyond them would make the unacknowledged count
	// negative and silence the client), nor be further behind than the ring.
	int ack = MSG_ReadLong(msg);
	if (ack > clc.reliableSequence || ack < clc.reliableSequence - MAX_RELIABLE_COMMANDS)
		ack = clc.reliableSequence;
	clc.reliableAcknowledge = ack;

	for (;;) {
		if (msg->readPosition > msg->size)
			Com_Error(ErrorDrop, "CL_ParseServerMessage: read past end of server message");

		int cmd = MSG_ReadByte(msg);
		if (cmd == svc_EOF) {
			SHOWNET(msg, "END OF MESSAGE");
			break;
		}
		if (cl_shownet->integer >= 2) {
			if (cmd < 0 || cmd > 255 || !svc_strings[cmd])
				Com_Printf("%3i:BAD CMD %i\n", msg->readPosition - 1, cmd);
			else
				SHOWNET(msg, svc_strings[cmd]);
		}

		switch (cmd) {
		case svc_nop:
		case svc_voipSpeex:
		case svc_voipOpus:
			break;
		case svc_serverCommand:
			CL_ParseCommandString(msg);
			break;
		case svc_gamestate:
			CL_ParseGamestate(msg);
			break;
		case svc_snapshot:
			CL_ParseSnapshot(msg);
			break;
		case svc_download:
			CL_ParseDownload(msg);
			break;
		default:
			Com_Error(ErrorDrop, "CL_ParseServerMessage: Illegible server message");
		}
	}
}

// [SECTION] LISTS --------------------------------------------------------------

