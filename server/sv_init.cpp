// Server start-up, map start, shutdown, the client array, and the
// configuration strings with their delivery to clients.
//
// The configuration strings come from the game module (system call 18) and
// go to every client in its gamestate; their total is held to what a
// client's gamestate can take, so a module cannot build a map that no
// client could load.
#include "server/server_local.h"

#include "client/client.h"

#include <cstdlib>
#include <cstring>

// The state of one map, wiped by SV_SpawnServer and SV_Shutdown. What must survive a map change,
// such as the client records, belongs in svs, which SV_Shutdown wipes.
Server sv;
ServerStatic svs;

cvar_t *sv_fps, *sv_timeout, *sv_zombietime, *sv_rconPassword, *sv_privatePassword, *sv_allowDownload,
	*sv_maxclients, *sv_privateClients, *sv_hostname, *sv_master[MAX_MASTER_SERVERS], *sv_reconnectlimit,
	*sv_showloss, *sv_padPackets, *sv_killserver, *sv_mapname, *sv_mapChecksum, *sv_serverid, *sv_minRate,
	*sv_maxRate, *sv_dlRate, *sv_minPing, *sv_maxPing, *sv_gametype, *sv_pure, *sv_floodProtect,
	*sv_lanForceRate, *sv_banFile, *sv_joinTimeout, *sv_clientsPerAddress, *sv_oobReplyRate;

// [SECTION] CONFIGURATION STRINGS ----------------------------------------------

int SV_ConfigstringsSize(int index, int length)
{
	// The total is worked out as if the string at index already had the given length, so a change
	// can be judged before it is made. Each string costs its length plus an end byte, and empty
	// ones cost nothing: lengths 5 and 3 with a new one of 10 give 6 + 4 + 11 = 21.
	int total = 0;
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
		int len = i == index ? length : (sv.configStrings[i] ? int(strlen(sv.configStrings[i])) : 0);
		if (len)
			total += len + 1;
	}
	return total;
}

// Sends one configuration string to one client, in pieces when it is long.
static void SV_SendConfigstring(ServerClient *client, int index)
{
	const char *text = sv.configStrings[index];
	int remaining = int(strlen(text));
	// A text of exactly CONFIGSTRING_PIECE characters still goes as one command; one more and it
	// is split.
	if (remaining < CONFIGSTRING_PIECE + 1) {
		SV_SendServerCommand(client, "cs %i \"%s\"\n", index, text);
		return;
	}
	char piece[CONFIGSTRING_PIECE + 1];
	bool first = true;
	while (remaining > 0) {
		// The first piece is bcs0, the last bcs2, those between bcs1. A text of two and a half
		// pieces goes as bcs0, bcs1, bcs2, and one of exactly two as bcs0, bcs2. Split texts are
		// longer than one piece, so a bcs2 always closes the series.
		const char *cmd = first ? "bcs0" : remaining > CONFIGSTRING_PIECE ? "bcs1" : "bcs2";
		int len = remaining < CONFIGSTRING_PIECE ? remaining : CONFIGSTRING_PIECE;
		memcpy(piece, text, size_t(len));
		piece[len] = 0;
		SV_SendServerCommand(client, "%s %i \"%s\"\n", cmd, index, piece);
		text += len;
		remaining -= len;
		first = false;
	}
}

void SV_SetConfigstring(int index, const char *text)
{
	if (index < 0 || index >= MAX_CONFIGSTRINGS)
		Com_Error(ErrorDrop, "SV_SetConfigstring: bad index %i", index);
	if (!text)
		text = "";
	// An unchanged string ends here, so setting the same value again costs neither memory nor
	// traffic.
	if (sv.configStrings[index] && !strcmp(text, sv.configStrings[index]))
		return;
	// Measured before the old string is freed, so a refused change leaves the old value in place.
	int size = SV_ConfigstringsSize(index, int(strlen(text)));
	if (size > MAX_GAMESTATE_CHARS - 1) {
		Com_Printf("WARNING: SV_SetConfigstring: configuration string %i refused: the strings would take %i of "
		           "%i characters\n", index, size, MAX_GAMESTATE_CHARS - 1);
		return;
	}
	if (sv.configStrings[index])
		Z_Free(sv.configStrings[index]);
	sv.configStrings[index] = CopyString(text);

	// During map start the string is only stored, and clients receive it with the gamestate. A
	// restart in progress is the exception, as its clients stay in the game.
	if (sv.state != ServerStateGame && !sv.restarting)
		return;
	if (!svs.clients)
		return;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *client = &svs.clients[i];
		// A primed client is marked, and SV_UpdateConfigstrings sends the string later. Clients in
		// earlier states need no mark, because their gamestate will carry the current value.
		if (client->state < CS_ACTIVE) {
			if (client->state == CS_PRIMED)
				client->configStringUpdated[index] = true;
			continue;
		}
		// A client whose entity carries this flag is passed over without a mark, so this change is
		// not sent to it afterwards either.
		if (index == CS_SERVERINFO && client->gameEntity && (client->gameEntity->serverFlags & SVF_NOSERVERINFO))
			continue;
		SV_SendConfigstring(client, index);
	}
}

void SV_UpdateConfigstrings(ServerClient *client)
{
	for (int index = 0; index < MAX_CONFIGSTRINGS; index++) {
		if (!client->configStringUpdated[index])
			continue;
		// The mark stays set here, so the string is still sent by a later call if the flag is gone
		// by then.
		if (index == CS_SERVERINFO && client->gameEntity && (client->gameEntity->serverFlags & SVF_NOSERVERINFO))
			continue;
		SV_SendConfigstring(client, index);
		client->configStringUpdated[index] = false;
	}
}

void SV_GetConfigstring(int index, char *buffer, int bufferSize)
{
	if (bufferSize < 1)
		Com_Error(ErrorDrop, "SV_GetConfigstring: bufferSize == %i", bufferSize);
	if (index < 0 || index >= MAX_CONFIGSTRINGS)
		Com_Error(ErrorDrop, "SV_GetConfigstring: bad index %i", index);
	Dr_strncpyz(buffer, sv.configStrings[index] ? sv.configStrings[index] : "", bufferSize);
}

static void SV_FreeConfigstrings()
{
	// Taken by reference so that the null reaches the array itself, and a second call finds
	// nothing to free.
	for (char *&cs : sv.configStrings) {
		if (cs)
			Z_Free(cs);
		cs = nullptr;
	}
}

void SV_SetUserinfo(int index, const char *text)
{
	if (!svs.clients || index < 0 || index >= sv_maxclients->integer)
		Com_Error(ErrorDrop, "SV_SetUserinfo: bad index %i", index);
	if (!text)
		text = "";
	ServerClient *cl = &svs.clients[index];
	Dr_strncpyz(cl->userinfo, text, sizeof(cl->userinfo));
	// The name is kept apart from the userinfo, so the two must be updated together, as here.
	Dr_strncpyz(cl->name, Info_ValueForKey(text, "name"), sizeof(cl->name));
}

void SV_GetUserinfo(int index, char *buffer, int bufferSize)
{
	if (bufferSize < 1)
		Com_Error(ErrorDrop, "SV_GetUserinfo: bufferSize == %i", bufferSize);
	if (!svs.clients || index < 0 || index >= sv_maxclients->integer)
		Com_Error(ErrorDrop, "SV_GetUserinfo: bad index %i", index);
	Dr_strncpyz(buffer, svs.clients[index].userinfo, bufferSize);
}

// [SECTION] CLIENT ARRAY --------------------------------------------------------

// Records in svs.clients: the variable may have been forced since.
static int sv_clientArrayLength;

static int SV_SnapshotRingLength(int clients)
{
	// Eight clients get a ring of 65536 entity states on a dedicated server and 8192 otherwise.
	return clients * (com_dedicated->integer ? 8192 : 1024);
}

// Registers sv_maxclients again and holds it to low..64.
static void SV_BoundMaxClients(int low)
{
	Cvar_Get("sv_maxclients", "8", 0);
	// SV_SpawnServer tests this flag to decide whether the client array must be resized; clearing
	// it marks the change as taken up.
	sv_maxclients->modified = false;
	if (sv_maxclients->integer < low)
		Cvar_Set("sv_maxclients", va("%i", low));
	else if (sv_maxclients->integer > MAX_CLIENTS)
		Cvar_Set("sv_maxclients", va("%i", MAX_CLIENTS));
}

static void SV_Startup()
{
	if (svs.initialized)
		Com_Error(ErrorFatal, "SV_Startup: svs.initialized");
	SV_BoundMaxClients(1);
	svs.clients = static_cast<ServerClient *>(Z_Malloc(int(sizeof(ServerClient)) * sv_maxclients->integer));
	// The length is recorded with the allocation, and later loops that free records go by it and
	// not by the variable.
	sv_clientArrayLength = sv_maxclients->integer;
	// An empty queue's tail points at its own head field, so that the first entry can be appended
	// through the tail like any other.
	for (int i = 0; i < sv_clientArrayLength; i++)
		svs.clients[i].queueTail = &svs.clients[i].queueHead;
	svs.numSnapshotEntities = SV_SnapshotRingLength(sv_maxclients->integer);
	svs.initialized = 1;
	if (sv_killserver->integer)
		Cvar_Set("sv_killserver", "0");
	Cvar_Set("sv_running", "1");
	// Joining the IPv6 multicast group for local browsers is left to the
	// network layer, which keeps the group calls to itself.
}

void SV_ChangeMaxClients()
{
	int oldMaxClients = sv_clientArrayLength;
	int count = 0;
	// This finds the highest slot in use, not the number of clients: clients in slots 0 and 5 give
	// 6. The new size may not go below it, or a connected client would lose its record.
	for (int i = 0; i < oldMaxClients; i++) {
		if (svs.clients[i].state >= CS_CONNECTED && i + 1 > count)
			count = i + 1;
	}
	if (count < 1 || oldMaxClients < 1)
		count = 1;
	SV_BoundMaxClients(count);
	if (sv_maxclients->integer == oldMaxClients)
		return;

	// The records of the clients that stay keep their numbers.
	size_t keepBytes = sizeof(ServerClient) * size_t(count);
	auto *saved = static_cast<ServerClient *>(Hunk_AllocateTempMemory(int(keepBytes)));
	for (int i = 0; i < count; i++) {
		// This is a plain copy of the record, so whatever the record points to is now shared by
		// the old and the saved one until the old array is freed.
		if (svs.clients[i].state >= CS_CONNECTED)
			saved[i] = svs.clients[i];
		else
			memset(&saved[i], 0, sizeof(saved[i]));
	}
	// What the records left behind hold goes with them.
	for (int i = 0; i < oldMaxClients; i++) {
		// Only records that do not stay are released. Releasing a kept one would free what its
		// saved copy still points to.
		if (i >= count || svs.clients[i].state < CS_CONNECTED)
			SV_FreeClient(&svs.clients[i]);
	}
	Z_Free(svs.clients);
	size_t newBytes = sizeof(ServerClient) * size_t(sv_maxclients->integer);
	svs.clients = static_cast<ServerClient *>(Z_Malloc(int(newBytes)));
	memset(svs.clients, 0, newBytes);
	sv_clientArrayLength = sv_maxclients->integer;
	for (int i = 0; i < sv_clientArrayLength; i++) {
		if (i < count && saved[i].state >= CS_CONNECTED)
			svs.clients[i] = saved[i];
		// An empty queue's tail is the record's own head field.
		if (!svs.clients[i].queueHead)
			svs.clients[i].queueTail = &svs.clients[i].queueHead;
	}
	Hunk_FreeTempMemory(saved);
	// Only the length changes here. SV_SpawnServer allocates the ring itself afterwards, so the
	// resize must come before that allocation.
	svs.numSnapshotEntities = SV_SnapshotRingLength(sv_maxclients->integer);
}

// [SECTION] MAP START -----------------------------------------------------------

// One settling or map-start frame of the game module and the bots.
static void SV_RunStartFrame()
{
	// The module runs before the bots, both at the same time value, and then both clocks advance
	// by 100 ms. The three settling frames of a map start thus add 300 ms before the baselines are
	// taken.
	VM_Call(gvm, GAME_RUN_FRAME, sv.time);
	SV_BotFrame(sv.time);
	sv.time += 100;
	svs.time += 100;
}

static void SV_SetPureLists()
{
	// The pure lists are filled from the loaded archives, or emptied, so values from an earlier
	// pure map do not linger.
	if (sv_pure->integer) {
		const char *sums = FS_LoadedPakChecksums();
		Cvar_Set("sv_paks", sums);
		if (!sums[0])
			Com_Printf("WARNING: sv_pure set but no PK3 files loaded\n");
		Cvar_Set("sv_pakNames", FS_LoadedPakNames());
		if (com_dedicated->integer) {
			// The archive holding the client-game module counts as referenced.
			FileHandle f;
			FS_FOpenFileRead(va("vm/%s.drvm", "cgame"), &f, false);
			if (f)
				FS_FCloseFile(f);
		}
	} else {
		Cvar_Set("sv_paks", "");
		Cvar_Set("sv_pakNames", "");
	}
	// Read after the client-game module has been opened above, or its archive would be missing
	// from the referenced list.
	Cvar_Set("sv_referencedPaks", FS_ReferencedPakChecksums());
	Cvar_Set("sv_referencedPakNames", FS_ReferencedPakNames());
}

void SV_SpawnServer(const char *mapname, bool killBots)
{
	// The name may live in a buffer the steps below reuse.
	char map[MAX_QPATH];
	Dr_strncpyz(map, mapname, sizeof(map));

	// The old module goes first, while the server state and client records its system calls use
	// still exist.
	SV_ShutdownGameProgs();
	Com_Printf("------ Server Initialization ------\n");
	Com_Printf("Server: %s\n", map);

	CL_MapLoading();
	CL_ShutdownAll(false);

	// This releases the old snapshot ring along with the rest of the hunk, so svs.snapshotEntities
	// must be allocated again below before any snapshot is built.
	Hunk_Clear();
	CM_ClearMap();

	// The client array is created or resized only at this point, between two modules, when no
	// module's client array has been measured by the old count.
	if (!com_sv_running->integer)
		SV_Startup();
	else if (sv_maxclients->modified)
		SV_ChangeMaxClients();

	FS_ClearPakReferences(0);

	svs.snapshotEntities = static_cast<EntityState *>(
		Hunk_Alloc(int(sizeof(EntityState)) * svs.numSnapshotEntities, h_high));
	svs.nextSnapshotEntities = 0;
	// The bit flips with each map start, going 0, 4, 0, so the values of two successive maps
	// differ.
	svs.snapshotServerBit ^= 4;

	Cvar_Set("nextmap", "map_restart 0");

	// The old map's time must be saved now, because the memset below sets sv.time to zero.
	for (int i = 0; i < sv_maxclients->integer; i++) {
		if (svs.clients[i].state >= CS_CONNECTED)
			svs.clients[i].oldServerTime = sv.time;
	}

	// The strings are freed before the memset, which would otherwise lose the only pointers to
	// them.
	SV_FreeConfigstrings();
	memset(&sv, 0, sizeof(sv));
	// Each slot gets an allocated empty string, because SV_SendConfigstring measures its text
	// without a null test.
	for (char *&cs : sv.configStrings)
		cs = CopyString("");

	Cvar_Set("cl_paused", "0");

	// Two random numbers are combined because rand may give as few as 15 bits, and the clock is
	// mixed in so that an unseeded generator does not repeat the same feed. The file system
	// restarts with the very value kept in sv.
	int feed = ((rand() << 16) ^ rand()) ^ Com_Milliseconds();
	sv.checksumFeed = feed;
	FS_Restart(feed);

	int checksum = 0;
	CM_LoadMap(va("maps/%s.bsp", map), 0, &checksum);
	Cvar_Set("mapname", map);
	Cvar_Set("sv_mapChecksum", va("%i", checksum));

	// All three ids start out equal at a full map start.
	sv.serverId = com_frameTime;
	sv.restartedServerId = sv.serverId;
	sv.checksumFeedServerId = sv.serverId;
	Cvar_Set("sv_serverid", va("%i", sv.serverId));

	SV_ClearWorld();

	// While this state holds, SV_SetConfigstring stores strings without sending them, and
	// SV_GameCommand offers nothing to the module.
	sv.state = ServerStateLoading;
	SV_InitGameProgs();
	sv_gametype->modified = false;

	// The frames let the module's entities settle before their states are taken as baselines.
	for (int i = 0; i < 3; i++)
		SV_RunStartFrame();

	// Entity 0 gets no baseline, nor do unlinked entities. The number is written before the copy,
	// so the baseline carries the right one whatever the module left there.
	for (int i = 1; i < sv.gameEntityCount; i++) {
		SharedEntity *ent = SV_GentityNum(i);
		if (!ent->linked)
			continue;
		ent->s.number = i;
		sv.serverEntities[i].baseline = ent->s;
	}

	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *cl = &svs.clients[i];
		if (cl->state < CS_CONNECTED)
			continue;
		bool isBot = cl->channel.peerAddress.type == NA_BOT;
		if (isBot && killBots) {
			SV_DropClient(cl, "");
			continue;
		}
		// A nonzero answer is the address of the refusal text in the module's image. It is copied
		// out before SV_DropClient, and that client does not enter the new map.
		int32_t denied = VM_Call(gvm, GAME_CLIENT_CONNECT, i, 0, isBot);
		if (denied) {
			char reason[MAX_STRING_CHARS];
			SV_GameResultText(denied, reason, sizeof(reason));
			SV_DropClient(cl, reason);
			continue;
		}
		if (!isBot) {
			// A human client falls back to connected, since it still has to load the new map. A
			// bot has nothing to load and is made active and begun at once.
			cl->state = CS_CONNECTED;
			cl->joinProgressTime = svs.time;   // on its way to the new map's game
			continue;
		}
		cl->state = CS_ACTIVE;
		SharedEntity *ent = SV_GentityNum(i);
		ent->s.number = i;
		cl->gameEntity = ent;
		// There is no earlier snapshot of this map to build a difference from, so the next one
		// must be complete.
		cl->deltaMessage = -1;
		cl->lastSnapshotTime = 0;
		VM_Call(gvm, GAME_CLIENT_BEGIN, i);
	}

	SV_RunStartFrame();

	// The pak variables are part of the system info, so they must be set before that string is
	// built below.
	SV_SetPureLists();

	char systemInfo[16384];
	Dr_strncpyz(systemInfo, Cvar_InfoString_Big(CVAR_SYSTEMINFO), sizeof(systemInfo));
	// The string just built already holds these changes; clearing the bit keeps them from being
	// taken as new ones.
	cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
	SV_SetConfigstring(CS_SYSTEMINFO, systemInfo);
	SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO));

	// Set after both info strings are stored, so they are not sent one by one; from here on a
	// changed string goes straight to active clients.
	sv.state = ServerStateGame;
	cvar_modifiedFlags &= ~CVAR_SERVERINFO;

	SV_Heartbeat_f();
	// Bans on disk hold from the first map on, before anyone connects.
	SV_LoadBans();
	Hunk_SetMark();

	if (com_dedicated->integer)
		CL_StartHunkUsers(true);

	Com_Printf("-----------------------------------\n");
}

// [SECTION] START-UP AND SHUTDOWN -------------------------------------------------

void SV_Init()
{
	SV_AddOperatorCommands();

	Cvar_Get("dmflags", "0", CVAR_SERVERINFO);
	Cvar_Get("fraglimit", "20", CVAR_SERVERINFO);
	Cvar_Get("timelimit", "0", CVAR_SERVERINFO);
	// Registered here with its flags; SV_SpawnServer clears its modified mark once the module has
	// started with the current value.
	sv_gametype = Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_LATCH);
	Cvar_Get("sv_keywords", "", CVAR_SERVERINFO);
	sv_mapname = Cvar_Get("mapname", "nomap", CVAR_SERVERINFO | CVAR_ROM);
	sv_privateClients = Cvar_Get("sv_privateClients", "0", CVAR_SERVERINFO);
	sv_hostname = Cvar_Get("sv_hostname", "noname", CVAR_SERVERINFO | CVAR_ARCHIVE);
	// The range is not enforced here. SV_BoundMaxClients does that when the client array is made
	// or resized.
	sv_maxclients = Cvar_Get("sv_maxclients", "8", CVAR_SERVERINFO | CVAR_LATCH);
	sv_minRate = Cvar_Get("sv_minRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
	sv_maxRate = Cvar_Get("sv_maxRate", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
	sv_dlRate = Cvar_Get("sv_dlRate", "100", CVAR_ARCHIVE | CVAR_SERVERINFO);
	sv_minPing = Cvar_Get("sv_minPing", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
	sv_maxPing = Cvar_Get("sv_maxPing", "0", CVAR_ARCHIVE | CVAR_SERVERINFO);
	sv_floodProtect = Cvar_Get("sv_floodProtect", "1", CVAR_ARCHIVE | CVAR_SERVERINFO);
	// Cheats start forbidden; a map command that allows them says so.
	Cvar_Get("sv_cheats", "0", CVAR_SYSTEMINFO | CVAR_ROM);
	sv_serverid = Cvar_Get("sv_serverid", "0", CVAR_SYSTEMINFO | CVAR_ROM);
	sv_pure = Cvar_Get("sv_pure", "1", CVAR_SYSTEMINFO);
	Cvar_Get("sv_paks", "", CVAR_SYSTEMINFO | CVAR_ROM);
	Cvar_Get("sv_pakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);
	Cvar_Get("sv_referencedPaks", "", CVAR_SYSTEMINFO | CVAR_ROM);
	Cvar_Get("sv_referencedPakNames", "", CVAR_SYSTEMINFO | CVAR_ROM);
	// Passwords are secrets: listings mask them and game modules read them empty.
	sv_rconPassword = Cvar_Get("rconPassword", "", CVAR_TEMP | CVAR_SECRET);
	sv_privatePassword = Cvar_Get("sv_privatePassword", "", CVAR_TEMP | CVAR_SECRET);
	sv_fps = Cvar_Get("sv_fps", "20", CVAR_TEMP);
	sv_timeout = Cvar_Get("sv_timeout", "200", CVAR_TEMP);
	sv_zombietime = Cvar_Get("sv_zombietime", "2", CVAR_TEMP);
	Cvar_Get("nextmap", "", CVAR_TEMP);
	sv_allowDownload = Cvar_Get("sv_allowDownload", "0", CVAR_SERVERINFO);
	Cvar_Get("sv_dlURL", "", CVAR_SERVERINFO | CVAR_ARCHIVE);
	// No public master server is built in: an operator names one.
	sv_master[0] = Cvar_Get("sv_master1", "", 0);
	sv_master[1] = Cvar_Get("sv_master2", "", 0);
	// The index starts at 0 but the names at 1, so entry 2 is sv_master3.
	for (int i = 2; i < MAX_MASTER_SERVERS; i++)
		sv_master[i] = Cvar_Get(va("sv_master%d", i + 1), "", CVAR_ARCHIVE);
	sv_reconnectlimit = Cvar_Get("sv_reconnectlimit", "3", 0);
	// A connection must reach the game within this many seconds of its
	// connect, or of the last block of a download it takes, or it frees
	// its slot; and one address holds this many slots at most (0: any).
	sv_joinTimeout = Cvar_Get("sv_joinTimeout", "90", CVAR_ARCHIVE);
	sv_clientsPerAddress = Cvar_Get("sv_clientsPerAddress", "3", CVAR_ARCHIVE);
	sv_oobReplyRate = Cvar_Get("sv_oobReplyRate", "256000", CVAR_ARCHIVE);
	SV_NewChallengeKey();
	sv_showloss = Cvar_Get("sv_showloss", "0", 0);
	sv_padPackets = Cvar_Get("sv_padPackets", "0", 0);
	sv_killserver = Cvar_Get("sv_killserver", "0", 0);
	sv_mapChecksum = Cvar_Get("sv_mapChecksum", "", CVAR_ROM);
	sv_lanForceRate = Cvar_Get("sv_lanForceRate", "1", CVAR_ARCHIVE);
	sv_banFile = Cvar_Get("sv_banFile", "serverbans.dat", CVAR_ARCHIVE);

	SV_BotInitCvars();
	SV_BotInitBotLib();

	// Queued rather than run, so it executes when the command buffer is next worked off, after
	// this function has finished.
	Cbuf_AddText("rehashbans\n");
}

void SV_FinalMessage(const char *message)
{
	if (!svs.clients)
		return;
	// Twice over, so a client that loses one packet still gets it.
	for (int pass = 0; pass < 2; pass++) {
		for (int i = 0; i < sv_maxclients->integer; i++) {
			ServerClient *cl = &svs.clients[i];
			if (cl->state < CS_CONNECTED)
				continue;
			// A loopback client gets no text, but its snapshot is still sent below.
			if (cl->channel.peerAddress.type != NA_LOOPBACK) {
				SV_SendServerCommand(cl, "print \"%s\n\"\n", message);
				SV_SendServerCommand(cl, "disconnect \"%s\"", message);
			}
			cl->lastSnapshotTime = 0;
			// Sent on the spot, because SV_Shutdown goes on to free the client records and no
			// later frame would deliver the commands.
			SV_SendClientSnapshot(cl);
		}
	}
}

void SV_Shutdown(const char *finalmsg)
{
	// The variable itself may not be registered yet when an early failure leads here, so the
	// pointer is tested first.
	if (!com_sv_running || !com_sv_running->integer)
		return;
	Com_Printf("----- Server Shutdown (%s) -----\n", finalmsg);

	// No farewell is sent while an error is being handled.
	if (svs.clients && !com_errorEntered)
		SV_FinalMessage(finalmsg);

	SV_RemoveOperatorCommands();
	SV_MasterShutdown();
	// This comes before sv is wiped and the client array is freed, because the module's last
	// system calls and SV_ForgetGameData still use both.
	SV_ShutdownGameProgs();

	SV_FreeConfigstrings();
	memset(&sv, 0, sizeof(sv));
	SV_ForgetWorld();

	if (svs.clients) {
		// The recorded length is used because sv_maxclients may no longer match the number of
		// records allocated.
		for (int i = 0; i < sv_clientArrayLength; i++)
			SV_FreeClient(&svs.clients[i]);
		Z_Free(svs.clients);
	}
	// This also clears svs.initialized, without which the next SV_Startup would end in a fatal
	// error.
	memset(&svs, 0, sizeof(svs));
	sv_clientArrayLength = 0;

	Cvar_Set("sv_running", "0");
	Cvar_Set("ui_singlePlayerActive", "0");
	Com_Printf("---------------------------\n");

	if (sv_killserver->integer != 2)
		CL_Disconnect(false);
}
