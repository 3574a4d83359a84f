// What the server sends each connected client over its channel: the
// pending reliable commands, snapshots of the world as the client sees it
// (visibility by clusters, areas and portals, delta-coded against a
// snapshot the client acknowledged), and the pacing of all of it by the
// client's snapshot interval and byte rate.
#include "server/server_local.h"

#include <algorithm>
#include <cstring>

// [SECTION] RELIABLE COMMANDS -----------------------------------------------------

void SV_UpdateServerCommandsToClient(ServerClient *client, msg_t *msg)
{
	// Each message repeats the commands the client has not yet acknowledged, oldest first, with
	// their sequence numbers, so a lost packet loses no command. When the acknowledged number has
	// caught up with the sequence, the loop writes nothing.
	for (int i = client->serverCommandAcknowledged + 1; i <= client->serverCommandSequence; i++) {
		MSG_WriteByte(msg, svc_serverCommand);
		MSG_WriteLong(msg, i);
		MSG_WriteString(msg, client->serverCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
	}
}

// [SECTION] BUILDING ----------------------------------------------------------------

namespace {

// Filled by the recursive visibility walk in whatever order the portals lead to, so it is unsorted
// until SV_BuildClientSnapshot sorts it.
struct SnapshotEntityList {
	int32_t count;
	int32_t numbers[MAX_SNAPSHOT_ENTITIES];
};

// The developer warning of a cut list, once per snapshot.
bool snapshotListCut;

// Adds an entity at most once per snapshot. The counter stamp serves as the visited mark, so
// nothing has to be cleared between snapshots; raising sv.snapshotCounter makes the old stamps
// stale.
void SV_AddEntToSnapshot(ServerEntity *svEnt, SharedEntity *gEnt, SnapshotEntityList *list)
{
	if (svEnt->snapshotCounter == sv.snapshotCounter)
		return;
	// Stamped before the capacity check, so an entity refused by a full list is not tried again
	// through another portal.
	svEnt->snapshotCounter = sv.snapshotCounter;
	if (list->count >= MAX_SNAPSHOT_ENTITIES) {
		if (!snapshotListCut)
			Com_DPrintf("WARNING: snapshot entity list full, entity %i and later left out\n", gEnt->s.number);
		snapshotListCut = true;
		return;
	}
	list->numbers[list->count++] = gEnt->s.number;
}

// Tests the entity's clusters against the bit set of visible clusters, one bit per cluster:
// cluster 19 is bit 3 of byte 2 (19 >> 3 and 19 & 7).
bool SV_ClusterVisible(const ServerEntity *svEnt, const byte *pvs)
{
	int i;
	for (i = 0; i < svEnt->numClusters; i++) {
		int c = svEnt->clusterNums[i];
		if (pvs[c >> 3] & (1 << (c & 7)))
			return true;
	}
	if (!svEnt->lastCluster)
		return false;
	// SV_LinkEntity sets lastCluster when the cluster array fills up. The clusters that were not
	// stored are then covered by testing the range from the last stored one to lastCluster, which
	// may include some the entity does not touch.
	for (int c = svEnt->clusterNums[i - 1]; c <= svEnt->lastCluster; c++) {
		if (pvs[c >> 3] & (1 << (c & 7)))
			return true;
	}
	return false;
}

// Portals seen from a portal add theirs too; each entity is visited once
// a snapshot (its counter), so two portals that see each other end.
void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, ClientSnapshotFrame *frame, SnapshotEntityList *list)
{
	if (sv.state == ServerStateDead || !sv.gameEntities)
		return;
	int leafnum = CM_PointLeafnum(origin);
	int clientarea = CM_LeafArea(leafnum);
	int clientcluster = CM_LeafCluster(leafnum);
	frame->areaByteCount = CM_WriteAreaBits(frame->areaBits, clientarea);
	const byte *pvs = CM_ClusterPVS(clientcluster);
	int clientNum = frame->playerState.clientNum;

	for (int e = 0; e < sv.gameEntityCount; e++) {
		SharedEntity *ent = SV_GentityNum(e);
		if (!ent->linked)
			continue;
		// The number must equal the index: the list stores s.number, and SV_BuildClientSnapshot
		// later uses it to fetch the entity.
		if (ent->s.number != e) {
			Com_DPrintf("FIXING ENT->S.NUMBER!!!\n");
			ent->s.number = e;
		}
		if (ent->serverFlags & SVF_NOCLIENT)
			continue;
		if ((ent->serverFlags & SVF_SINGLECLIENT) && ent->clientFilter != clientNum)
			continue;
		if ((ent->serverFlags & SVF_NOTSINGLECLIENT) && ent->clientFilter == clientNum)
			continue;
		if (ent->serverFlags & SVF_CLIENTMASK) {
			// The mask has bits for clients 0..31 only: later clients are
			// simply not in it.
			if (clientNum < 0 || clientNum >= 32)
				continue;
			if (!(uint32_t(ent->clientFilter) & (1u << clientNum)))
				continue;
		}
		ServerEntity *svEnt = SV_SvEntityForGentity(ent);
		if (svEnt->snapshotCounter == sv.snapshotCounter)
			continue;
		// Broadcast entities skip the area and cluster tests, but not the client filters above.
		if (ent->serverFlags & SVF_BROADCAST) {
			SV_AddEntToSnapshot(svEnt, ent, list);
			continue;
		}
		// An entity in a doorway can lie in two areas, so it is dropped only when neither connects
		// to the viewer's area.
		if (!CM_AreasConnected(clientarea, svEnt->areaNum) && !CM_AreasConnected(clientarea, svEnt->areaNum2))
			continue;
		if (!svEnt->numClusters || !SV_ClusterVisible(svEnt, pvs))
			continue;
		SV_AddEntToSnapshot(svEnt, ent, list);
		if (ent->serverFlags & SVF_PORTAL) {
			// A non-zero generic1 limits the distance from which the portal shows its far side;
			// squares are compared to spare a root. With generic1 at 512 and the viewer 600 units
			// away, the portal entity itself is sent, but nothing behind it is added.
			if (ent->s.generic1) {
				vec3_t dir;
				VectorSubtract(ent->s.origin, origin, dir);
				if (VectorLengthSquared(dir) > float(ent->s.generic1) * float(ent->s.generic1))
					continue;
			}
			// The walk starts again from the far side, with that point's own area and cluster, and
			// adds to the same list and frame.
			SV_AddEntitiesVisibleFromPoint(ent->s.origin2, frame, list);
		}
	}
}

} // namespace

// Fills the frame in the slot of the next outgoing sequence. SV_WriteSnapshotToClient and
// SV_SendMessageToClient find it by the same sequence, so nothing may be sent on this channel in
// between.
void SV_BuildClientSnapshot(ServerClient *client)
{
	sv.snapshotCounter++;
	ClientSnapshotFrame *frame = &client->snapshotFrames[client->channel.nextSendSequence & PACKET_MASK];
	SnapshotEntityList entities;
	entities.count = 0;
	// Cleared before the early return below, so a client without an entity gets an empty frame
	// rather than what an older snapshot left in the slot.
	memset(frame->areaBits, 0, sizeof(frame->areaBits));
	frame->entityCount = 0;
	snapshotListCut = false;

	SharedEntity *clent = client->gameEntity;
	if (!clent || client->state == CS_ZOMBIE)
		return;

	frame->playerState = *SV_GameClientNum(int(client - svs.clients));
	int clientNum = frame->playerState.clientNum;
	if (clientNum < 0 || clientNum >= MAX_GENTITIES)
		Com_Error(ErrorDrop, "SV_SvEntityForGentity: bad gEnt");
	// Stamping the client's own entity as already visited keeps it out of the list; its state
	// travels in the player state instead.
	sv.serverEntities[clientNum].snapshotCounter = sv.snapshotCounter;

	vec3_t org;
	VectorCopy(frame->playerState.origin, org);
	// Visibility is judged from the eyes, not from the origin.
	org[2] += float(frame->playerState.viewheight);
	SV_AddEntitiesVisibleFromPoint(org, frame, &entities);

	// SV_EmitPacketEntities merges two lists by ascending number, and portals append out of order.
	// Sorting also puts duplicates next to each other for the check below.
	std::sort(entities.numbers, entities.numbers + entities.count);
	for (int i = 1; i < entities.count; i++) {
		if (entities.numbers[i] == entities.numbers[i - 1])
			Com_Error(ErrorDrop, "SV_QsortEntityStates: duplicated entity");
	}
	// The bits go out inverted. This has to wait until the portal walk has finished writing them.
	for (byte &b : frame->areaBits)
		b = byte(~b);

	frame->entityCount = 0;
	// firstEntity is a running index, not a slot; the modulo is applied on access. With 2048
	// slots, index 2050 lands in slot 2. Keeping the full index lets SV_WriteSnapshotToClient tell
	// whether the states have been overwritten since.
	frame->firstEntity = svs.nextSnapshotEntities;
	for (int i = 0; i < entities.count; i++) {
		SharedEntity *ent = SV_GentityNum(entities.numbers[i]);
		svs.snapshotEntities[svs.nextSnapshotEntities % svs.numSnapshotEntities] = ent->s;
		svs.nextSnapshotEntities++;
		// Stops the server before the running index can overflow a signed 32-bit integer.
		if (svs.nextSnapshotEntities >= 0x7FFFFFFE)
			Com_Error(ErrorFatal, "svs.nextSnapshotEntities wrapped");
		frame->entityCount++;
	}
}

namespace {

const EntityState *SV_SnapshotEntity(int index)
{
	return &svs.snapshotEntities[index % svs.numSnapshotEntities];
}

// Merges two lists sorted by entity number. From {3, 5} to {3, 7}: 3 is coded against its old
// state, 5 is written as removed, and 7 is coded against its baseline. Without an old frame, every
// entity starts from its baseline.
void SV_EmitPacketEntities(const ClientSnapshotFrame *from, const ClientSnapshotFrame *to, msg_t *msg)
{
	int fromCount = from ? from->entityCount : 0;
	int newindex = 0, oldindex = 0;
	while (newindex < to->entityCount || oldindex < fromCount) {
		const EntityState *newent = nullptr, *oldent = nullptr;
		// Stands in for the number of a list that has run out, so the other list wins the
		// comparison until it is finished too.
		int newnum = 9999, oldnum = 9999;
		if (newindex < to->entityCount) {
			newent = SV_SnapshotEntity(to->firstEntity + newindex);
			newnum = newent->number;
		}
		if (oldindex < fromCount) {
			oldent = SV_SnapshotEntity(from->firstEntity + oldindex);
			oldnum = oldent->number;
		}
		if (newnum == oldnum) {
			MSG_WriteDeltaEntity(msg, oldent, newent, false);
			oldindex++;
			newindex++;
		} else if (newnum < oldnum) {
			MSG_WriteDeltaEntity(msg, &sv.serverEntities[newnum].baseline, newent, true);
			newindex++;
		} else {
			MSG_WriteDeltaEntity(msg, oldent, nullptr, true);
			oldindex++;
		}
	}
	// The highest entity number ends the list, so no real entity in a snapshot may carry it.
	MSG_WriteBits(msg, MAX_GENTITIES - 1, GENTITYNUM_BITS);
}

} // namespace

static void SV_WriteSnapshotToClient(ServerClient *client, msg_t *msg)
{
	ClientSnapshotFrame *frame = &client->snapshotFrames[client->channel.nextSendSequence & PACKET_MASK];
	const ClientSnapshotFrame *oldframe = nullptr;
	int lastframe = 0;
	// A lastframe of 0 means no delta: the snapshot is written in full.
	if (client->deltaMessage <= 0 || client->state != CS_ACTIVE) {
		// The sequence distance must stay below the ring size, or the old frame's slot would
		// already belong to a newer one; the margin of 3 rejects it a little earlier.
		lastframe = 0;
	} else if (client->channel.nextSendSequence - client->deltaMessage >= PACKET_BACKUP - 3) {
		Com_DPrintf("%s: Delta request from out of date packet.\n", client->name);
	} else {
		oldframe = &client->snapshotFrames[client->deltaMessage & PACKET_MASK];
		lastframe = client->channel.nextSendSequence - client->deltaMessage;
		// The frame may survive while its entity states have been overwritten in the shared ring.
		// With 1000 slots and the running index at 5000, a frame starting at 4000 or lower is
		// refused and a full snapshot is sent.
		if (oldframe->firstEntity <= svs.nextSnapshotEntities - svs.numSnapshotEntities) {
			Com_DPrintf("%s: Delta request from out of date entities.\n", client->name);
			oldframe = nullptr;
			lastframe = 0;
		}
	}

	MSG_WriteByte(msg, svc_snapshot);
	MSG_WriteLong(msg, client->oldServerTime ? sv.time + client->oldServerTime : sv.time);
	MSG_WriteByte(msg, lastframe);
	int snapFlags = svs.snapshotServerBit;
	if (client->snapshotDelayed)
		snapFlags |= 1;
	if (client->state != CS_ACTIVE)
		snapFlags |= 2;
	MSG_WriteByte(msg, snapFlags);
	// Clamped before writing, so the length byte and the number of data bytes after it agree.
	int areaBytes = std::clamp(int(frame->areaByteCount), 0, MAX_MAP_AREA_BYTES);
	MSG_WriteByte(msg, areaBytes);
	MSG_WriteData(msg, frame->areaBits, areaBytes);
	MSG_WriteDeltaPlayerstate(msg, oldframe ? &oldframe->playerState : nullptr, &frame->playerState);
	SV_EmitPacketEntities(oldframe, frame, msg);
	for (int i = 0; i < sv_padPackets->integer && i < MAX_MSGLEN; i++)  // more cannot fit
		MSG_WriteByte(msg, svc_nop);
}

void SV_WriteClientSnapshotMessage(ServerClient *client, msg_t *msg)
{
	msg->overflowAllowed = 1;
	MSG_WriteLong(msg, client->clientCommandSequence);
	SV_UpdateServerCommandsToClient(client, msg);
	SV_WriteSnapshotToClient(client, msg);
	// An overflowed message is emptied as a whole, since a cut one could not be parsed. The caller
	// still sends it, and the commands stay unacknowledged and go out again with the next
	// snapshot.
	if (msg->overflowed) {
		Com_Printf("WARNING: msg overflowed for %s\n", client->name);
		MSG_Clear(msg);
	}
}

// [SECTION] SENDING -----------------------------------------------------------------

void SV_SendMessageToClient(msg_t *msg, ServerClient *client)
{
	// These fields record size and time for this sequence; -1 marks the frame as not yet
	// acknowledged.
	ClientSnapshotFrame *frame = &client->snapshotFrames[client->channel.nextSendSequence & PACKET_MASK];
	frame->messageSize = msg->size;
	frame->timeSent = svs.time;
	frame->timeAcknowledged = -1;
	SV_Netchan_Transmit(client, msg);
}

void SV_SendClientSnapshot(ServerClient *client)
{
	if (!SV_GameDataLocated())
		return;
	// Bots get their frame built too; only the writing and sending are skipped for them.
	SV_BuildClientSnapshot(client);
	if (client->gameEntity && (client->gameEntity->serverFlags & SVF_BOT))
		return;
	if (client->channel.peerAddress.type == NA_BOT)
		return;

	byte buffer[MAX_MSGLEN];
	msg_t msg;
	MSG_Init(&msg, buffer, sizeof(buffer));
	SV_WriteClientSnapshotMessage(client, &msg);
	SV_SendMessageToClient(&msg, client);
}

// [SECTION] RATE CONTROL ------------------------------------------------------------

int SV_RateMsec(ServerClient *client)
{
	// Returns the milliseconds until the last packet has been paid for at the client's rate. At
	// rate 25000 and timescale 1, 1222 bytes plus a 28-byte header cost 50 ms; if sent 20 ms ago,
	// 30 remain.
	int rate = client->rate;
	if (sv_maxRate->integer) {
		if (sv_maxRate->integer < 1000)
			Cvar_Set("sv_MaxRate", "1000");
		rate = std::min(rate, sv_maxRate->integer);
	}
	if (sv_minRate->integer) {
		if (sv_minRate->integer < 1000)
			Cvar_Set("sv_minRate", "1000");
		rate = std::max(rate, sv_minRate->integer);
	}
	// IP and UDP headers count against the rate: 40 + 8 bytes for IPv6, 20 + 8 for IPv4.
	int header = client->channel.peerAddress.type == NA_IP6 ? 48 : 28;
	int64_t bytes = int64_t(client->channel.lastSendSize) + header;
	int64_t scaled = int64_t(float(rate) * com_timescale->value);
	// A stopped clock (timescale 0) or no rate at all: nothing to wait for.
	if (scaled <= 0)
		return 0;
	int64_t wait = bytes * 1000 / scaled - (Sys_Milliseconds() - client->channel.lastSendTime);
	return wait < 0 ? 0 : int(std::min<int64_t>(wait, 0x7FFFFFFF));
}

void SV_SendClientMessages()
{
	if (!SV_GameDataLocated() || !svs.clients)
		return;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *c = &svs.clients[i];
		if (c->state == CS_FREE)
			continue;
		if (c->downloadName[0])
			continue;
		// No new snapshot is built while an earlier message is still going out;
		// SV_SendQueuedMessages drains that one. The delay flag reaches the client in the next
		// snapshot's flags.
		if (c->channel.fragmentsPending || c->queueHead) {
			c->snapshotDelayed = 1;
			continue;
		}
		const NetAddress &peer = c->channel.peerAddress;
		if (peer.type != NA_LOOPBACK && !(sv_lanForceRate->integer && Sys_IsLANAddress(peer))) {
			// svs.time is compared with a scaled interval: at timescale 2, an interval of 50 needs
			// 100 units.
			if (float(svs.time - c->lastSnapshotTime) < float(c->snapshotInterval) * com_timescale->value)
				continue;
			if (SV_RateMsec(c) > 0) {
				c->snapshotDelayed = 1;
				continue;
			}
		}
		SV_SendClientSnapshot(c);
		c->lastSnapshotTime = svs.time;
		// Cleared only after sending, because the snapshot writer reads it.
		c->snapshotDelayed = 0;
	}
}

// Sends one pending fragment or queued message for each client whose rate allows it. Returns the
// shortest wait in milliseconds, or -1 when no client has a reason to wait.
int SV_SendQueuedMessages()
{
	int result = -1;
	if (!svs.clients)
		return result;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *c = &svs.clients[i];
		if (c->state == CS_FREE || c->channel.peerAddress.type == NA_BOT)
			continue;
		int wait = SV_RateMsec(c);
		if (wait == 0)
			wait = SV_Netchan_TransmitNextFragment(c);
		if (wait >= 0 && (result == -1 || wait < result))
			result = wait;
	}
	return result;
}
