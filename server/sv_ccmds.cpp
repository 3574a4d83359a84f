// Operator commands: starting, restarting and stopping maps, looking at and
// removing players, console chat on a dedicated server, and the list of
// banned addresses and subnets with its exceptions, kept in the ban file.
#include "server/server_local.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// [SECTION] PLAYER LOOKUP -------------------------------------------------------

static bool SV_AllDigits(const char *s)
{
	for (; *s; s++) {
		if (*s < '0' || *s > '9')
			return false;
	}
	return true;
}

// Argument 1, which names a player; none (silently without a server).
static const char *SV_PlayerArgument()
{
	if (!com_sv_running->integer)
		return nullptr;
	if (Cmd_Argc() < 2) {
		Com_Printf("No player specified.\n");
		return nullptr;
	}
	return Cmd_Argv(1);
}

// The slot named by argument 1 as a number; zombies count as present.
static ServerClient *SV_GetPlayerByNum()
{
	const char *s = SV_PlayerArgument();
	if (!s)
		return nullptr;
	if (!SV_AllDigits(s)) {
		Com_Printf("Bad slot number: %s\n", s);
		return nullptr;
	}
	// Long digit strings are out of range, not a wrapped number.
	long n = strlen(s) > 9 ? LONG_MAX : strtol(s, nullptr, 10);
	if (n < 0 || n >= sv_maxclients->integer) {
		Com_Printf("Bad client slot: %i\n", n > INT_MAX ? INT_MAX : int(n));
		return nullptr;
	}
	ServerClient *cl = &svs.clients[n];
	if (cl->state == CS_FREE) {
		Com_Printf("Client %i is not active\n", int(n));
		return nullptr;
	}
	return cl;
}

// The slot named by argument 1 as a number or as a name (with or without
// its colour codes).
static ServerClient *SV_GetPlayerByHandle()
{
	const char *s = SV_PlayerArgument();
	if (!s)
		return nullptr;
	if (SV_AllDigits(s) && strlen(s) <= 9) {
		int n = atoi(s);
		if (n >= 0 && n < sv_maxclients->integer && svs.clients[n].state != CS_FREE)
			return &svs.clients[n];
	}
	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *cl = &svs.clients[i];
		if (cl->state == CS_FREE)
			continue;
		if (!Dr_stricmp(cl->name, s))
			return cl;
		char clean[64];
		Dr_strncpyz(clean, cl->name, sizeof(clean));
		Dr_CleanStr(clean);
		if (!Dr_stricmp(clean, s))
			return cl;
	}
	Com_Printf("Player %s is not on the server\n", s);
	return nullptr;
}

static void SV_CompleteMapName(char *, int argNum)
{
	if (argNum == 2)
		Field_CompleteFilename("maps", "bsp", true, false);
}

static void SV_CompletePlayerName(char *, int argNum)
{
	if (argNum != 2 || !com_sv_running->integer || !svs.clients)
		return;
	char names[MAX_CLIENTS][32];
	const char *list[MAX_CLIENTS];
	int count = 0;
	for (int i = 0; i < sv_maxclients->integer && count < MAX_CLIENTS; i++) {
		if (svs.clients[i].state == CS_FREE)
			continue;
		Dr_strncpyz(names[count], svs.clients[i].name, sizeof(names[count]));
		Dr_CleanStr(names[count]);
		list[count] = names[count];
		count++;
	}
	qsort(list, size_t(count), sizeof(list[0]), Com_strCompare);
	Field_CompletePlayerName(list, count);
}

// [SECTION] MAPS ----------------------------------------------------------------

static void SV_Map_f()
{
	const char *map = Cmd_Argv(1);
	char expanded[MAX_QPATH];
	Com_sprintf(expanded, sizeof(expanded), "maps/%s.bsp", map);
	if (FS_ReadFile(expanded, nullptr) == -1) {
		Com_Printf("Can't find map %s\n", expanded);
		return;
	}

	Cvar_Get("g_gametype", "0", CVAR_SERVERINFO | CVAR_USERINFO | CVAR_LATCH);
	const char *cmd = Cmd_Argv(0);
	bool cheat, killBots;
	if (!Dr_stricmpn(cmd, "sp", 2)) {
		Cvar_SetValue("g_gametype", 2);
		Cvar_SetValue("g_doWarmup", 0);
		Cvar_SetLatched("sv_maxclients", "8");
		cheat = !Dr_stricmp(cmd + 2, "devmap");
		killBots = true;
	} else {
		cheat = killBots = !Dr_stricmp(cmd, "devmap");
		if (sv_gametype->integer == 2)
			Cvar_SetValue("g_gametype", 0);
	}

	char mapname[MAX_QPATH];
	Dr_strncpyz(mapname, map, sizeof(mapname));
	SV_SpawnServer(mapname, killBots);
	Cvar_Set("sv_cheats", cheat ? "1" : "0");
}

// One settling frame of the game module after a restart in place; the
// level time goes on across the restart.
static void SV_RestartFrame()
{
	VM_Call(gvm, GAME_RUN_FRAME, sv.time);
	sv.time += 100;
	svs.time += 100;
}

// Restarts the game on the same map, keeping the connected clients; with a
// delay (5 seconds without an argument) the frame runs "map_restart 0"
// when the time has come.
static void SV_MapRestart_f()
{
	if (sv.serverId == com_frameTime)
		return;  // a map start or restart already happened this frame
	if (!com_sv_running->integer) {
		Com_Printf("Server is not running.\n");
		return;
	}
	if (sv.restartTime)
		return;

	// An operator's huge delay waits as long as a level time can count.
	int delay = int(std::clamp<int64_t>(Cmd_Argc() > 1 ? strtoll(Cmd_Argv(1), nullptr, 10) : 5, -INT_MAX / 1000,
		INT_MAX / 1000));
	if (delay && !Cvar_VariableIntegerValue("g_doWarmup")) {
		sv.restartTime = int(std::clamp<int64_t>(int64_t(sv.time) + int64_t(delay) * 1000, 1, INT_MAX));
		SV_SetConfigstring(CS_WARMUP, va("%i", sv.restartTime));
		return;
	}

	if (sv_maxclients->modified || sv_gametype->modified) {
		Com_Printf("variable change -- restarting.\n");
		char mapname[MAX_QPATH];
		Dr_strncpyz(mapname, sv_mapname->string, sizeof(mapname));
		SV_SpawnServer(mapname, false);
		return;
	}

	// Clients see from the flag and the new id that this is another game.
	svs.snapshotServerBit ^= 4;
	sv.serverId = com_frameTime;
	Cvar_Set("sv_serverid", va("%i", sv.serverId));

	for (int i = 0; i < sv_maxclients->integer; i++) {
		if (svs.clients[i].state == CS_PRIMED)
			svs.clients[i].oldServerTime = 0;
	}

	sv.restarting = 1;
	sv.state = ServerStateLoading;
	SV_RestartGameProgs();
	for (int i = 0; i < 3; i++)
		SV_RestartFrame();
	sv.state = ServerStateGame;
	sv.restarting = 0;

	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *client = &svs.clients[i];
		if (client->state < CS_CONNECTED)
			continue;
		SV_AddServerCommand(client, "map_restart\n");
		bool isBot = client->channel.peerAddress.type == NA_BOT;
		int32_t denied = VM_Call(gvm, GAME_CLIENT_CONNECT, i, 0, isBot);
		if (denied) {
			char reason[MAX_STRING_CHARS];
			SV_GameResultText(denied, reason, sizeof(reason));
			SV_DropClient(client, reason);
			Com_Printf("SV_MapRestart_f(%d): dropped client %i - denied!\n", delay, i);
			continue;
		}
		if (client->state == CS_ACTIVE)
			SV_ClientEnterWorld(client, &client->lastUserCommand);
		else
			SV_ClientEnterWorld(client, nullptr);  // the last move belongs to the old game
	}
	SV_RestartFrame();
}

static void SV_KillServer_f()
{
	SV_Shutdown("killserver");
}

// [SECTION] KICKING -------------------------------------------------------------

static bool SV_ServerRunning()
{
	if (com_sv_running->integer)
		return true;
	Com_Printf("Server is not running.\n");
	return false;
}

static bool SV_IsHostClient(const ServerClient *cl)
{
	return cl->channel.peerAddress.type == NA_LOOPBACK;
}

// The zombie the drop leaves times out from now.
static void SV_KickClient(ServerClient *cl)
{
	SV_DropClient(cl, "was kicked");
	cl->lastPacketTime = svs.time;
}

// Every present client except the host's own; only the bots when botsOnly.
static void SV_KickEvery(bool botsOnly)
{
	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *cl = &svs.clients[i];
		if (cl->state < CS_CONNECTED || SV_IsHostClient(cl))
			continue;
		if (botsOnly && cl->channel.peerAddress.type != NA_BOT)
			continue;
		SV_KickClient(cl);
	}
}

static void SV_Kick_f()
{
	if (!SV_ServerRunning())
		return;
	if (Cmd_Argc() != 2) {
		Com_Printf("Usage: kick <player name>\nkick all = kick everyone\nkick allbots = kick all bots\n");
		return;
	}
	ServerClient *cl = SV_GetPlayerByHandle();
	if (!cl) {
		if (!Dr_stricmp(Cmd_Argv(1), "all"))
			SV_KickEvery(false);
		else if (!Dr_stricmp(Cmd_Argv(1), "allbots"))
			SV_KickEvery(true);
		return;
	}
	if (SV_IsHostClient(cl)) {
		Com_Printf("Cannot kick host player\n");
		return;
	}
	SV_KickClient(cl);
}

static void SV_KickBots_f()
{
	if (SV_ServerRunning())
		SV_KickEvery(true);
}

static void SV_KickAll_f()
{
	if (SV_ServerRunning())
		SV_KickEvery(false);
}

static void SV_KickNum_f()
{
	if (!SV_ServerRunning())
		return;
	if (Cmd_Argc() != 2) {
		Com_Printf("Usage: %s <client number>\n", Cmd_Argv(0));
		return;
	}
	ServerClient *cl = SV_GetPlayerByNum();
	if (!cl)
		return;
	if (SV_IsHostClient(cl)) {
		Com_Printf("Cannot kick host player\n");
		return;
	}
	SV_KickClient(cl);
}

// [SECTION] INFORMATION ---------------------------------------------------------

static void SV_Status_f()
{
	if (!SV_ServerRunning())
		return;
	Com_Printf("map: %s\n", sv_mapname->string);
	Com_Printf("cl score ping name            address                                 rate \n");
	Com_Printf("-- ----- ---- --------------- --------------------------------------- -----\n");
	for (int i = 0; i < sv_maxclients->integer; i++) {
		const ServerClient *cl = &svs.clients[i];
		if (cl->state == CS_FREE)
			continue;
		Com_Printf("%2i ", i);
		Com_Printf("%5i ", SV_GameDataLocated() ? SV_GameClientNum(i)->persistant[0] : 0);
		if (cl->state == CS_CONNECTED)
			Com_Printf("CON ");
		else if (cl->state == CS_ZOMBIE)
			Com_Printf("ZMB ");
		else
			Com_Printf("%4i ", cl->ping < 9999 ? cl->ping : 9999);
		Com_Printf("%s", cl->name);
		int pad = 16 - Dr_PrintStrlen(cl->name);
		Com_Printf("%*s", pad > 1 ? pad : 1, "");
		const char *address = NET_AdrToString(cl->channel.peerAddress);
		Com_Printf("^7%s", address);
		pad = 39 - int(strlen(address));
		Com_Printf("%*s", pad > 1 ? pad : 1, "");
		Com_Printf(" %5i\n", cl->rate);
	}
	Com_Printf("\n");
}

static void SV_Serverinfo_f()
{
	if (!SV_ServerRunning())
		return;
	Com_Printf("Server info settings:\n");
	Info_Print(Cvar_InfoString(CVAR_SERVERINFO));
}

static void SV_Systeminfo_f()
{
	if (!SV_ServerRunning())
		return;
	Com_Printf("System info settings:\n");
	Info_Print(Cvar_InfoString_Big(CVAR_SYSTEMINFO));
}

static void SV_DumpUser_f()
{
	if (!SV_ServerRunning())
		return;
	if (Cmd_Argc() != 2) {
		Com_Printf("Usage: dumpuser <userid>\n");
		return;
	}
	ServerClient *cl = SV_GetPlayerByHandle();
	if (!cl)
		return;
	// The private-slot password a player sent is a secret, also from an
	// operator who may be reading this through the remote console.
	char userinfo[MAX_INFO_STRING];
	Dr_strncpyz(userinfo, cl->userinfo, sizeof(userinfo));
	Info_RemoveKey(userinfo, "password");
	Com_Printf("userinfo\n");
	Com_Printf("--------\n");
	Info_Print(userinfo);
}

// The next frame announces the server to the master servers.
void SV_Heartbeat_f()
{
	svs.nextHeartbeatTime = -9999999;
}

// [SECTION] CONSOLE CHAT --------------------------------------------------------

// The longest chat text that still fits a reliable command with its
// "chat \"...\"" around it.
constexpr int SV_CHAT_TEXT_MAX = 1022 - int(sizeof("chat \"\"") - 1);

// prefix and the command's text from argument `from` on, a surrounding
// pair of quotes taken off; cut to what one reliable command carries.
static void SV_ChatText(char *text, int size, const char *prefix, int from)
{
	Dr_strncpyz(text, prefix, size);
	const char *p = Cmd_ArgsFrom(from);
	int length = int(strlen(p));
	if (*p == '"') {
		p++;
		length = length >= 2 ? length - 2 : 0;
	}
	int used = int(strlen(text));
	int room = (size < SV_CHAT_TEXT_MAX + 1 ? size - 1 : SV_CHAT_TEXT_MAX) - used;
	if (length > room)
		length = room > 0 ? room : 0;
	memcpy(text + used, p, size_t(length));
	text[used + length] = 0;
}

static void SV_ConSay_f()
{
	if (!SV_ServerRunning() || Cmd_Argc() < 2)
		return;
	char text[1024];
	SV_ChatText(text, sizeof(text), "console: ", 1);
	SV_SendServerCommand(nullptr, "chat \"%s\"", text);
}

static void SV_ConTell_f()
{
	if (!SV_ServerRunning())
		return;
	if (Cmd_Argc() < 3) {
		Com_Printf("Usage: tell <client number> <text>\n");
		return;
	}
	ServerClient *cl = SV_GetPlayerByNum();
	if (!cl)
		return;
	char text[1024];
	SV_ChatText(text, sizeof(text), "console_tell: ", 2);
	SV_SendServerCommand(cl, "chat \"%s\"", text);
}

static void SV_ConSayto_f()
{
	if (!SV_ServerRunning())
		return;
	if (Cmd_Argc() < 3) {
		Com_Printf("Usage: sayto <player name> <text>\n");
		return;
	}
	char name[32];
	Com_FieldStringToPlayerName(name, sizeof(name), Cmd_Argv(1));
	ServerClient *target = nullptr;
	for (int i = 0; i < sv_maxclients->integer && !target; i++) {
		ServerClient *cl = &svs.clients[i];
		if (cl->state == CS_FREE)
			continue;
		char clean[32];
		Dr_strncpyz(clean, cl->name, sizeof(clean));
		Dr_CleanStr(clean);
		if (!Dr_stricmp(clean, name))
			target = cl;
	}
	if (!target) {
		Com_Printf("No such player name: %s.\n", name);
		return;
	}
	char text[1024];
	SV_ChatText(text, sizeof(text), "console_sayto: ", 2);
	SV_SendServerCommand(target, "chat \"%s\"", text);
}

// [SECTION] BANS ----------------------------------------------------------------

// The ban list: bans and exceptions in the order they were added; it lives
// as long as the process.
BanEntry serverBans[SERVER_MAXBANS];
int serverBansCount;

// The ban file (game directory and name) the list was last read from, so
// that a change never writes an empty list over a stored one: the list is
// read first while it is not the current file's.
static char serverBansLoadedFrom[512];
static bool serverBansLoaded;

static void SV_BanFileKey(char *key, int size)
{
	Dr_strncpyz(key, FS_GetCurrentGameDir(), size);
	Dr_strcat(key, size, "/");
	Dr_strcat(key, size, sv_banFile->string);
}

// The list now stands for the current ban file.
static void SV_BansLoadedFromCurrentFile()
{
	serverBansLoaded = true;
	SV_BanFileKey(serverBansLoadedFrom, sizeof(serverBansLoadedFrom));
}

static int SV_BoundSubnet(const NetAddress &address, int subnet)
{
	int most = address.type == NA_IP6 ? 128 : 32;
	return subnet < 1 || subnet > most ? most : subnet;
}

// The ban file's path under the home directory; false when the name does
// not fit (a cut name would be another file).
static bool SV_BanFilePath(char *path, int size)
{
	return Com_sprintf(path, size, "%s/%s", FS_GetCurrentGameDir(), sv_banFile->string) < size;
}

// Writes the list to the ban file; false, and said, when it could not.
static bool SV_WriteBans()
{
	if (!sv_banFile->string[0])
		return true;  // the operator keeps no ban file
	char path[MAX_QPATH];
	const char *extension = COM_GetExtension(sv_banFile->string);
	bool ok = SV_BanFilePath(path, sizeof(path)) && Dr_stricmp(extension, "pk3") && Dr_stricmp(extension, "so") &&
	          Dr_stricmp(extension, "drvm");
	FileHandle f = ok ? FS_SV_FOpenFileWrite(path) : 0;
	if (!f) {
		Com_Printf("Error: the ban file %s could not be written; the change holds until the server quits.\n",
			sv_banFile->string);
		return false;
	}
	for (int i = 0; i < serverBansCount && ok; i++) {
		char line[128];
		Com_sprintf(line, sizeof(line), "%d %s %d\n", serverBans[i].exception, NET_AdrToString(serverBans[i].address),
			serverBans[i].subnet);
		int length = int(strlen(line));
		ok = FS_Write(line, length, f) == length;
	}
	FS_FCloseFile(f);
	if (!ok)
		Com_Printf("Error: the ban file %s could not be written; the change holds until the server quits.\n",
			sv_banFile->string);
	return ok;
}

// Replaces the list with the ban file's entries.
static void SV_ReadBans()
{
	serverBansCount = 0;
	SV_BansLoadedFromCurrentFile();
	if (!sv_banFile->string[0])
		return;
	char path[MAX_QPATH];
	if (!SV_BanFilePath(path, sizeof(path)))
		return;
	FileHandle f;
	int length = FS_SV_FOpenFileRead(path, &f);
	if (length < 2) {
		if (f)
			FS_FCloseFile(f);
		return;
	}
	// No more than the longest lines of a full list: what lies beyond is
	// never taken, and the size stays clear of any overflow.
	if (length > SERVER_MAXBANS * 256)
		length = SERVER_MAXBANS * 256;
	char *text = static_cast<char *>(Z_Malloc(length + 1));
	int got = FS_Read(text, length, f);
	FS_FCloseFile(f);
	if (got < 0)
		got = 0;
	text[got] = 0;
	const char *end = text + got;

	const char *line = text;
	while (serverBansCount < SERVER_MAXBANS && end - line >= 3) {
		// flag, blank, address, blank, subnet, line break
		const char *blank = static_cast<const char *>(memchr(line + 2, ' ', size_t(end - (line + 2))));
		if (!blank || blank + 1 >= end)
			break;
		const char *lineEnd = static_cast<const char *>(memchr(blank + 1, '\n', size_t(end - (blank + 1))));
		if (!lineEnd)
			break;  // a last line without its line break is not taken
		BanEntry &ban = serverBans[serverBansCount++];
		ban = BanEntry{};
		ban.exception = line[0] != '0';
		char address[128];
		int addressLength = int(blank - (line + 2));
		if (addressLength < int(sizeof(address))) {
			memcpy(address, line + 2, size_t(addressLength));
			address[addressLength] = 0;
			NET_StringToAdr(address, &ban.address, NA_UNSPEC);
		}
		// An address that does not parse stays bad and matches nobody.
		if (ban.address.type != NA_IP && ban.address.type != NA_IP6)
			ban.address = NetAddress{};
		char subnet[32];
		int subnetLength = int(lineEnd - (blank + 1));
		if (subnetLength >= int(sizeof(subnet)))
			subnetLength = int(sizeof(subnet)) - 1;
		memcpy(subnet, blank + 1, size_t(subnetLength));
		subnet[subnetLength] = 0;
		ban.subnet = SV_BoundSubnet(ban.address, atoi(subnet));
		line = lineEnd + 1;
	}
	Z_Free(text);
}

static void SV_RehashBans_f()
{
	if (com_sv_running->integer)
		SV_ReadBans();
}

void SV_LoadBans()
{
	if (!com_sv_running->integer)
		return;
	char key[sizeof(serverBansLoadedFrom)];
	SV_BanFileKey(key, sizeof(key));
	if (!serverBansLoaded || strcmp(serverBansLoadedFrom, key))
		SV_ReadBans();
}

// Address or address/subnet; false, and said, when the address is none.
static bool SV_ParseBanAddress(const char *arg, NetAddress *address, int *subnet)
{
	char text[256];
	Dr_strncpyz(text, arg, sizeof(text));
	char *slash = strchr(text, '/');
	if (slash)
		*slash = 0;
	if (!NET_StringToAdr(text, address, NA_UNSPEC)) {
		Com_Printf("Error: Invalid address %s\n", text);
		return false;
	}
	*subnet = SV_BoundSubnet(*address, slash ? atoi(slash + 1) : 0);
	return true;
}

static bool SV_IsAddressArgument(const char *arg)
{
	return strchr(arg, '.') || strchr(arg, ':');
}

static void SV_RemoveBanAt(int index)
{
	serverBansCount--;
	memmove(&serverBans[index], &serverBans[index + 1], sizeof(serverBans[0]) * size_t(serverBansCount - index));
}

static void SV_AddBanToList(bool isexception)
{
	if (!SV_ServerRunning())
		return;
	if (Cmd_Argc() < 2 || Cmd_Argc() > 3) {
		Com_Printf("Usage: %s (ip[/subnet] | clientnum [subnet])\n", Cmd_Argv(0));
		return;
	}
	SV_LoadBans();
	if (serverBansCount >= SERVER_MAXBANS) {
		Com_Printf("Error: Maximum number of bans/exceptions exceeded.\n");
		return;
	}

	NetAddress ip = {};
	int mask;
	const char *arg = Cmd_Argv(1);
	if (SV_IsAddressArgument(arg)) {
		if (!SV_ParseBanAddress(arg, &ip, &mask))
			return;
	} else {
		ServerClient *cl = SV_GetPlayerByNum();
		if (!cl) {
			Com_Printf("Error: Playernum %s does not exist.\n", arg);
			return;
		}
		ip = cl->channel.peerAddress;
		mask = SV_BoundSubnet(ip, Cmd_Argc() == 3 ? atoi(Cmd_Argv(2)) : 0);
	}
	if (ip.type != NA_IP && ip.type != NA_IP6) {
		Com_Printf("Error: Can ban players connected via the internet only.\n");
		return;
	}

	for (int i = 0; i < serverBansCount; i++) {
		const BanEntry &ban = serverBans[i];
		if (ban.subnet <= mask && (ban.exception || !isexception) &&
			NET_CompareBaseAdrMask(ban.address, ip, ban.subnet)) {
			char have[64];
			Dr_strncpyz(have, NET_AdrToString(ban.address), sizeof(have));
			Com_Printf("Error: %s %s/%d supersedes %s %s/%d\n", ban.exception ? "Exception" : "Ban", have,
				ban.subnet, isexception ? "exception" : "ban", NET_AdrToString(ip), mask);
			return;
		}
		if (ban.subnet >= mask && !ban.exception && isexception && NET_CompareBaseAdrMask(ban.address, ip, mask)) {
			char added[64];
			Dr_strncpyz(added, NET_AdrToString(ip), sizeof(added));
			Com_Printf("Error: %s %s/%d supersedes already existing %s %s/%d\n", "Exception", added, mask, "ban",
				NET_AdrToString(ban.address), ban.subnet);
			return;
		}
	}

	// What the new entry covers goes.
	for (int i = 0; i < serverBansCount;) {
		const BanEntry &ban = serverBans[i];
		if (ban.subnet > mask && (!ban.exception || isexception) && NET_CompareBaseAdrMask(ban.address, ip, mask))
			SV_RemoveBanAt(i);
		else
			i++;
	}

	BanEntry &added = serverBans[serverBansCount++];
	added.address = ip;
	added.subnet = mask;
	added.exception = isexception;
	SV_WriteBans();
	Com_Printf("Added %s: %s/%d\n", isexception ? "ban exception" : "ban", NET_AdrToString(ip), mask);
}

static void SV_PrintDeleting(const BanEntry &ban)
{
	Com_Printf("Deleting %s %s/%d\n", ban.exception ? "exception" : "ban", NET_AdrToString(ban.address), ban.subnet);
}

static void SV_DelBanFromList(bool isexception)
{
	if (!SV_ServerRunning())
		return;
	if (Cmd_Argc() != 2) {
		Com_Printf("Usage: %s (ip[/subnet] | num)\n", Cmd_Argv(0));
		return;
	}
	SV_LoadBans();

	const char *arg = Cmd_Argv(1);
	bool deleted = false;
	if (SV_IsAddressArgument(arg)) {
		NetAddress ip;
		int mask;
		if (!SV_ParseBanAddress(arg, &ip, &mask))
			return;
		for (int i = 0; i < serverBansCount;) {
			const BanEntry &ban = serverBans[i];
			if (bool(ban.exception) == isexception && ban.subnet >= mask &&
				NET_CompareBaseAdrMask(ban.address, ip, mask)) {
				SV_PrintDeleting(ban);
				SV_RemoveBanAt(i);
				deleted = true;
			} else {
				i++;
			}
		}
	} else {
		// Numbered as listbans numbers them: among the entries of this kind.
		int ofKind = 0;
		for (int i = 0; i < serverBansCount; i++)
			ofKind += bool(serverBans[i].exception) == isexception;
		long n = strlen(arg) > 9 ? 0 : strtol(arg, nullptr, 10);
		if (n < 1 || n > ofKind) {
			Com_Printf("Error: Invalid ban number given\n");
			return;
		}
		for (int i = 0; i < serverBansCount; i++) {
			if (bool(serverBans[i].exception) == isexception && --n == 0) {
				SV_PrintDeleting(serverBans[i]);
				SV_RemoveBanAt(i);
				deleted = true;
				break;
			}
		}
	}
	if (deleted)
		SV_WriteBans();
}

static void SV_ListBans_f()
{
	if (!SV_ServerRunning())
		return;
	SV_LoadBans();
	for (int kind = 0; kind < 2; kind++) {
		int n = 0;
		for (int i = 0; i < serverBansCount; i++) {
			const BanEntry &ban = serverBans[i];
			if (ban.exception == kind)
				Com_Printf("%s #%d: %s/%d\n", kind ? "Except" : "Ban", ++n, NET_AdrToString(ban.address), ban.subnet);
		}
	}
}

static void SV_FlushBans_f()
{
	if (!SV_ServerRunning())
		return;
	serverBansCount = 0;
	SV_BansLoadedFromCurrentFile();
	SV_WriteBans();
	Com_Printf("All bans and exceptions have been deleted.\n");
}

static void SV_BanAddr_f()
{
	SV_AddBanToList(false);
}

static void SV_ExceptAddr_f()
{
	SV_AddBanToList(true);
}

static void SV_BanDel_f()
{
	SV_DelBanFromList(false);
}

static void SV_ExceptDel_f()
{
	SV_DelBanFromList(true);
}

// [SECTION] REGISTRATION --------------------------------------------------------

void SV_AddOperatorCommands()
{
	static bool initialized;
	if (initialized)
		return;
	initialized = true;
	Cmd_AddCommand("heartbeat", SV_Heartbeat_f);
	Cmd_AddCommand("kick", SV_Kick_f);
	Cmd_AddCommand("kickbots", SV_KickBots_f);
	Cmd_AddCommand("kickall", SV_KickAll_f);
	Cmd_AddCommand("kicknum", SV_KickNum_f);
	Cmd_AddCommand("clientkick", SV_KickNum_f);
	Cmd_AddCommand("status", SV_Status_f);
	Cmd_AddCommand("serverinfo", SV_Serverinfo_f);
	Cmd_AddCommand("systeminfo", SV_Systeminfo_f);
	Cmd_AddCommand("dumpuser", SV_DumpUser_f);
	Cmd_AddCommand("map_restart", SV_MapRestart_f);
	Cmd_AddCommand("sectorlist", SV_SectorList_f);
	for (const char *name : {"map", "devmap", "spmap", "spdevmap"}) {
		Cmd_AddCommand(name, SV_Map_f);
		Cmd_SetCommandCompletionFunc(name, SV_CompleteMapName);
	}
	Cmd_AddCommand("killserver", SV_KillServer_f);
	if (com_dedicated->integer) {
		Cmd_AddCommand("say", SV_ConSay_f);
		Cmd_AddCommand("tell", SV_ConTell_f);
		Cmd_AddCommand("sayto", SV_ConSayto_f);
		Cmd_SetCommandCompletionFunc("sayto", SV_CompletePlayerName);
	}
	Cmd_AddCommand("rehashbans", SV_RehashBans_f);
	Cmd_AddCommand("listbans", SV_ListBans_f);
	Cmd_AddCommand("banaddr", SV_BanAddr_f);
	Cmd_AddCommand("exceptaddr", SV_ExceptAddr_f);
	Cmd_AddCommand("bandel", SV_BanDel_f);
	Cmd_AddCommand("exceptdel", SV_ExceptDel_f);
	Cmd_AddCommand("flushbans", SV_FlushBans_f);
}

// The commands stay while no server runs; each checks for a server itself.
void SV_RemoveOperatorCommands() {}
