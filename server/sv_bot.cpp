// Bot library bridge. Until the bridge is built, the server links the
// library's entry point (which answers that no library is present) and
// takes the without-library paths: set-up and shutdown answer -1, bots are
// allocated as plain client slots, and forwarded calls answer 0.
#include "server/server_local.h"

#include "botlib/botlib.h"

#include <cstring>

BotLibExport *botlib_export;
int bot_enable;

void SV_BotInitCvars()
{
	Cvar_Get("bot_enable", "1", 0);
	Cvar_Get("bot_developer", "0", CVAR_CHEAT);
	Cvar_Get("bot_debug", "0", CVAR_CHEAT);
	Cvar_Get("bot_maxdebugpolys", "2", 0);
}

void SV_BotInitBotLib()
{
	botlib_export = GetBotLibAPI(BOTLIB_API_VERSION, nullptr);
}

void SV_BotFrame(int time)
{
	if (!bot_enable || !gvm)
		return;
	VM_Call(gvm, BOTAI_START_FRAME, time);
}

int SV_BotLibSetup()
{
	if (!bot_enable)
		return 0;
	if (!botlib_export) {
		Com_Printf("^1Error: SV_BotLibSetup without SV_BotInitBotLib\n");
		return -1;
	}
	return 0;
}

int SV_BotLibShutdown()
{
	if (!botlib_export)
		return -1;
	return 0;
}

int SV_BotAllocateClient()
{
	// A bot takes an entity of the module's array: none before it is known.
	if (!SV_GameDataLocated())
		return -1;
	int i;
	for (i = 0; i < sv_maxclients->integer; i++) {
		if (svs.clients[i].state == CS_FREE)
			break;
	}
	if (i == sv_maxclients->integer || i >= sv.gameEntityCount)
		return -1;
	ServerClient *cl = &svs.clients[i];
	cl->gameEntity = SV_GentityNum(i);
	cl->gameEntity->s.number = i;
	cl->state = CS_ACTIVE;
	cl->lastPacketTime = svs.time;
	cl->channel.peerAddress.type = NA_BOT;
	cl->rate = 16384;
	return i;
}

void SV_BotFreeClient(int clientNum)
{
	if (clientNum < 0 || clientNum >= sv_maxclients->integer)
		Com_Error(ErrorDrop, "SV_BotFreeClient: bad clientNum: %i", clientNum);
	ServerClient *cl = &svs.clients[clientNum];
	cl->state = CS_FREE;
	cl->name[0] = 0;
	cl->gameEntity = nullptr;
}

int SV_BotGetSnapshotEntity(int, int)
{
	return -1;
}

int SV_BotGetConsoleMessage(int clientNum, char *buf, int size)
{
	if (clientNum < 0 || clientNum >= sv_maxclients->integer)
		Com_Error(ErrorDrop, "SV_BotGetConsoleMessage: bad clientNum: %i", clientNum);
	ServerClient *cl = &svs.clients[clientNum];
	cl->lastPacketTime = svs.time;
	if (cl->serverCommandAcknowledged >= cl->serverCommandSequence)
		return 0;
	cl->serverCommandAcknowledged++;
	Dr_strncpyz(buf, cl->serverCommands[cl->serverCommandAcknowledged & (MAX_RELIABLE_COMMANDS - 1)], size);
	return 1;
}

int BotImport_DebugPolygonCreate(int, int, const float *)
{
	return 0;
}

void BotImport_DebugPolygonDelete(int) {}

int32_t SV_BotLibForwardCall(const BotLibForward &, const int32_t *)
{
	// The calls through a present library's record come with the bridge.
	return 0;
}

void BotDrawDebugPolygons(void (*)(int, int, const float *)) {}
