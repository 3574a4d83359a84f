// Snapshots to clients. Building and sending them is not built yet; what
// stands here keeps the frame's order and its one guarantee: no snapshot
// before the game module has located its arrays.
#include "server/server_local.h"

void SV_SendClientSnapshot(ServerClient *client)
{
	if (!SV_GameDataLocated())
		return;
	client->lastSnapshotTime = svs.time;
}

void SV_SendClientMessages()
{
	if (!SV_GameDataLocated() || !svs.clients)
		return;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *cl = &svs.clients[i];
		if (cl->state < CS_CONNECTED || cl->channel.peerAddress.type == NA_BOT)
			continue;
		SV_SendClientSnapshot(cl);
	}
}
