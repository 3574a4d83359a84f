// Client slots: dropping a client, releasing what it holds, and running its
// user commands through the game module.
//
// Connections (challenges, the connect packet, gamestates) are not built
// yet; until then clients enter only as bots or through the tests.
#include "server/server_local.h"

#include <cstring>

void SV_FreeClient(ServerClient *client)
{
	for (QueuedMessage *m = client->queueHead; m;) {
		QueuedMessage *next = m->next;
		Z_Free(m);
		m = next;
	}
	client->queueHead = nullptr;
	client->queueTail = &client->queueHead;
	if (client->downloadFile) {
		FS_FCloseFile(client->downloadFile);
		client->downloadFile = 0;
	}
	client->downloadName[0] = 0;
	for (byte *&block : client->downloadWindow) {
		if (block)
			Z_Free(block);
		block = nullptr;
	}
}

void SV_DropClient(ServerClient *drop, const char *reason)
{
	if (drop->state == CS_ZOMBIE)
		return;
	bool isBot = drop->channel.peerAddress.type == NA_BOT;
	if (!isBot) {
		for (ChallengeRecord &challenge : svs.challenges) {
			if (NET_CompareAdr(drop->channel.peerAddress, challenge.address)) {
				memset(&challenge, 0, sizeof(challenge));
				break;
			}
		}
	}
	SV_FreeClient(drop);

	// The reason may be text of the slot itself, which the steps below clear.
	char why[MAX_STRING_CHARS];
	Dr_strncpyz(why, reason ? reason : "", sizeof(why));
	int clientNum = int(drop - svs.clients);

	SV_SendServerCommand(nullptr, "print \"%s^7 %s\n\"", drop->name, why);
	if (gvm)
		VM_Call(gvm, GAME_CLIENT_DISCONNECT, clientNum);
	SV_SendServerCommand(drop, "disconnect \"%s\"", why);

	if (isBot) {
		SV_BotFreeClient(clientNum);
		SV_SetUserinfo(clientNum, "");
		drop->state = CS_FREE;
	} else {
		Com_DPrintf("Going to CS_ZOMBIE for %s\n", drop->name);
		SV_SetUserinfo(clientNum, "");
		drop->state = CS_ZOMBIE;
	}

	for (int i = 0; i < sv_maxclients->integer; i++) {
		if (svs.clients[i].state >= CS_CONNECTED)
			return;
	}
	SV_Heartbeat_f();
}

void SV_ClientThink(ServerClient *cl, const UserCommand *cmd)
{
	cl->lastUserCommand = *cmd;
	if (cl->state != CS_ACTIVE || !gvm)
		return;
	VM_Call(gvm, GAME_CLIENT_THINK, int(cl - svs.clients));
}
