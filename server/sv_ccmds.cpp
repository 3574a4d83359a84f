// Operator commands. What stands here is what starting, stopping and
// watching a map needs: map and devmap, killserver, status, heartbeat and
// the ban-list reload that start-up queues. Kicks, bans, map_restart and
// the rest come with the full set of operator commands.
#include "server/server_local.h"

#include <cstring>

static void SV_CompleteMapName(char *, int argNum)
{
	if (argNum == 2)
		Field_CompleteFilename("maps", "bsp", true, false);
}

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

static void SV_KillServer_f()
{
	SV_Shutdown("killserver");
}

static void SV_Status_f()
{
	if (!com_sv_running->integer) {
		Com_Printf("Server is not running.\n");
		return;
	}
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

// The next frame announces the server to the master servers.
void SV_Heartbeat_f()
{
	svs.nextHeartbeatTime = -9999999;
}

// The ban list: bans and exceptions in the order they were added; it lives
// as long as the process.
BanEntry serverBans[SERVER_MAXBANS];
int serverBansCount;

// Stand-in: the ban list arrives with the ban commands; there is none to load.
static void SV_RehashBans_f() {}

void SV_AddOperatorCommands()
{
	static bool initialized;
	if (initialized)
		return;
	initialized = true;
	Cmd_AddCommand("heartbeat", SV_Heartbeat_f);
	Cmd_AddCommand("status", SV_Status_f);
	Cmd_AddCommand("map", SV_Map_f);
	Cmd_SetCommandCompletionFunc("map", SV_CompleteMapName);
	Cmd_AddCommand("devmap", SV_Map_f);
	Cmd_SetCommandCompletionFunc("devmap", SV_CompleteMapName);
	Cmd_AddCommand("spmap", SV_Map_f);
	Cmd_SetCommandCompletionFunc("spmap", SV_CompleteMapName);
	Cmd_AddCommand("spdevmap", SV_Map_f);
	Cmd_SetCommandCompletionFunc("spdevmap", SV_CompleteMapName);
	Cmd_AddCommand("killserver", SV_KillServer_f);
	Cmd_AddCommand("rehashbans", SV_RehashBans_f);
	Cmd_AddCommand("sectorlist", SV_SectorList_f);
}

// The commands stay while no server runs; each checks for a server itself.
void SV_RemoveOperatorCommands() {}
