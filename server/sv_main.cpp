// The server frame: whole game frames of sv_fps for the real time given,
// pings, time-outs and zombies, the time-wrap restart, and the queue of
// reliable commands to each client.
//
// Packets from clients, the connectionless protocol and master heartbeats
// are not built yet: a packet is ignored and no heartbeat leaves.
#include "server/server_local.h"

#include <cstring>

// [SECTION] RELIABLE COMMANDS -------------------------------------------------

void SV_AddServerCommand(ServerClient *client, const char *cmd)
{
	if (client->state < CS_PRIMED)
		return;
	client->serverCommandSequence++;
	// Exactly one past the ring: the commands the drop itself queues find a
	// larger gap and are stored without a second drop.
	if (client->serverCommandSequence - client->serverCommandAcknowledged == MAX_RELIABLE_COMMANDS + 1) {
		Com_Printf("===== pending server commands =====\n");
		int i;
		for (i = client->serverCommandAcknowledged + 1; i <= client->serverCommandSequence; i++)
			Com_Printf("cmd %5d: %s\n", i, client->serverCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
		Com_Printf("cmd %5d: %s\n", i, cmd);
		SV_DropClient(client, "Server command overflow");
		return;
	}
	Dr_strncpyz(client->serverCommands[client->serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)], cmd,
	            MAX_STRING_CHARS);
}

void SV_SendServerCommand(ServerClient *client, const char *fmt, ...)
{
	char message[MAX_MSGLEN];
	va_list argptr;
	va_start(argptr, fmt);
	vsnprintf(message, sizeof(message), fmt, argptr);
	va_end(argptr);
	if (strlen(message) > 1022)
		return;
	if (client) {
		SV_AddServerCommand(client, message);
		return;
	}
	if (com_dedicated->integer && !strncmp(message, "print", 5)) {
		char shown[1024];
		int n = 0;
		for (const char *c = message; *c && n < 1021; c++) {
			if (*c == '\n') {
				shown[n++] = '\\';
				if (n < 1021)
					shown[n++] = 'n';
			} else {
				shown[n++] = *c;
			}
		}
		shown[n] = 0;
		Com_Printf("broadcast: %s\n", shown);
	}
	if (!svs.clients)
		return;
	for (int i = 0; i < sv_maxclients->integer; i++)
		SV_AddServerCommand(&svs.clients[i], message);
}

// [SECTION] MASTER SERVERS --------------------------------------------------------
// Stand-ins until the connectionless protocol is built: no heartbeat leaves.

void SV_MasterHeartbeat(const char *) {}

void SV_MasterShutdown() {}

// [SECTION] FRAME -----------------------------------------------------------------

void SV_CalcPings()
{
	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *cl = &svs.clients[i];
		if (cl->state != CS_ACTIVE || !cl->gameEntity) {
			cl->ping = 999;
			continue;
		}
		if (cl->gameEntity->serverFlags & SVF_BOT) {
			cl->ping = 0;
			continue;
		}
		int total = 0, count = 0;
		for (const ClientSnapshotFrame &frame : cl->snapshotFrames) {
			if (frame.timeAcknowledged <= 0)
				continue;
			total += frame.timeAcknowledged - frame.timeSent;
			count++;
		}
		cl->ping = count ? total / count : 999;
		if (cl->ping > 999)
			cl->ping = 999;
		SV_GameClientNum(i)->ping = cl->ping;
	}
}

void SV_CheckTimeouts()
{
	int dropPoint = svs.time - 1000 * sv_timeout->integer;
	int zombiePoint = svs.time - 1000 * sv_zombietime->integer;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *cl = &svs.clients[i];
		// Times from before a map change.
		if (cl->lastPacketTime > svs.time)
			cl->lastPacketTime = svs.time;
		if (cl->state == CS_ZOMBIE && cl->lastPacketTime < zombiePoint) {
			Com_DPrintf("Going from CS_ZOMBIE to CS_FREE for client %d\n", i);
			cl->state = CS_FREE;
			continue;
		}
		if (cl->state >= CS_CONNECTED && cl->lastPacketTime < dropPoint) {
			if (++cl->timeoutCount > 5) {
				SV_DropClient(cl, "timed out");
				cl->state = CS_FREE;
			}
		} else {
			cl->timeoutCount = 0;
		}
	}
}

// True (and the frame ends) when the server paused for a lone human client.
static bool SV_CheckPaused()
{
	if (!Cvar_VariableIntegerValue("cl_paused"))
		return false;
	int humans = 0;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		const ServerClient *cl = &svs.clients[i];
		if (cl->state >= CS_CONNECTED && cl->channel.peerAddress.type != NA_BOT)
			humans++;
	}
	if (humans > 1) {
		if (Cvar_VariableIntegerValue("sv_paused"))
			Cvar_Set("sv_paused", "0");
		return false;
	}
	if (!Cvar_VariableIntegerValue("sv_paused"))
		Cvar_Set("sv_paused", "1");
	return true;
}

// Shuts down and queues the same map again, which drops every client.
static void SV_RestartForWrap(const char *reason)
{
	char map[MAX_QPATH];
	Dr_strncpyz(map, sv_mapname->string, sizeof(map));
	SV_Shutdown(reason);
	Cbuf_AddText(va("map %s\n", map));
}

void SV_Frame(int msec)
{
	if (sv_killserver->integer) {
		SV_Shutdown("Server was killed");
		Cvar_Set("sv_killserver", "0");
		return;
	}
	if (!com_sv_running->integer)
		return;
	if (SV_CheckPaused())
		return;

	if (sv_fps->integer < 1)
		Cvar_Set("sv_fps", "10");
	int frameMsec = int(float(1000 / sv_fps->integer) * com_timescale->value);
	if (frameMsec < 1) {
		Cvar_Set("timescale", va("%f", sv_fps->integer * 0.001f));
		frameMsec = 1;
	}

	sv.timeResidual += msec;

	if (!com_dedicated->integer)
		SV_BotFrame(sv.time + sv.timeResidual);

	if (svs.time > 0x70000000) {
		SV_RestartForWrap("Restarting server due to time wrapping");
		return;
	}
	if (svs.nextSnapshotEntities >= 0x7FFFFFFE - svs.numSnapshotEntities) {
		SV_RestartForWrap("Restarting server due to numSnapshotEntities wrapping");
		return;
	}
	if (sv.restartTime && sv.time >= sv.restartTime) {
		sv.restartTime = 0;
		Cbuf_AddText("map_restart 0\n");
		return;
	}

	if (cvar_modifiedFlags & CVAR_SERVERINFO) {
		SV_SetConfigstring(CS_SERVERINFO, Cvar_InfoString(CVAR_SERVERINFO));
		cvar_modifiedFlags &= ~CVAR_SERVERINFO;
	}
	if (cvar_modifiedFlags & CVAR_SYSTEMINFO) {
		SV_SetConfigstring(CS_SYSTEMINFO, Cvar_InfoString_Big(CVAR_SYSTEMINFO));
		cvar_modifiedFlags &= ~CVAR_SYSTEMINFO;
	}

	int startTime = com_speeds->integer ? Sys_Milliseconds() : 0;

	SV_CalcPings();

	if (com_dedicated->integer)
		SV_BotFrame(sv.time);

	while (sv.timeResidual >= frameMsec) {
		sv.timeResidual -= frameMsec;
		svs.time += frameMsec;
		sv.time += frameMsec;
		VM_Call(gvm, GAME_RUN_FRAME, sv.time);
	}

	if (com_speeds->integer)
		time_game = Sys_Milliseconds() - startTime;

	SV_CheckTimeouts();
	SV_SendClientMessages();
	SV_MasterHeartbeat("DarkPlaces");
}

int SV_FrameMsec()
{
	if (!sv_fps)
		return 1;
	int frame = int(1000.0f / sv_fps->value);
	if (frame < sv.timeResidual)
		return 0;
	return frame - sv.timeResidual;
}

// [SECTION] PACKETS ---------------------------------------------------------------
// Stand-ins until client connections are built.

int SV_SendQueuedPackets()
{
	return 1000;
}

void SV_PacketEvent(const NetAddress &, msg_t *) {}
