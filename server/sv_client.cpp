// Client slots: the challenge handshake, accepting a connection, the ban
// test, a client's user info, the proof of its archives, entering the world,
// dropping a client and releasing what it holds, and running its user
// commands through the game module.
#include "server/server_local.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// [SECTION] CHALLENGES ------------------------------------------------------------

void SV_GetChallenge(const NetAddress &from)
{
	if (SV_SinglePlayerRunning())
		return;
	if (SVC_RateLimitAddress(from, 10, 1000)) {
		Com_DPrintf("SV_GetChallenge: rate limit from %s exceeded, dropping request\n", NET_AdrToString(from));
		return;
	}
	if (SVC_RateLimit(&outboundLeakyBucket, 10, 100)) {
		Com_DPrintf("SV_GetChallenge: rate limit exceeded, dropping request\n");
		return;
	}

	const char *gameName = Cmd_Argv(2);
	const char *ourName = Cvar_VariableString("com_gamename");
	bool nameOptional = Cvar_VariableIntegerValue("com_legacyprotocol") != 0;
	if ((!nameOptional || *gameName) && strcmp(gameName, ourName)) {
		NET_OutOfBandPrint(NS_SERVER, from, "print\nGame mismatch: This is a %s server\n", ourName);
		return;
	}
	int clientChallenge = atoi(Cmd_Argv(1));

	// The oldest record wins; an address that already holds one may take
	// another only from the first half, so it cannot sweep out everyone's.
	int oldest = 0, oldestTime = 0x7fffffff;
	bool holds = false;
	for (int i = 0; i < MAX_CHALLENGES; i++) {
		ChallengeRecord *c = &svs.challenges[i];
		if (!c->connected && NET_CompareAdr(from, c->address))
			holds = true;
		if (holds && i >= MAX_CHALLENGES / 2)
			break;
		if (c->time < oldestTime) {
			oldestTime = c->time;
			oldest = i;
		}
	}
	ChallengeRecord *challenge = &svs.challenges[oldest];
	challenge->clientChallenge = clientChallenge;
	challenge->address = from;
	challenge->connected = 0;
	// From the platform's random source: a guessable challenge would let
	// anybody connect in the name of an address it cannot receive at.
	byte random[4];
	Com_RandomBytes(random, sizeof(random));
	challenge->challenge = int32_t(Com_ReadLE32(random) ^ uint32_t(svs.time));
	challenge->refused = 0;
	challenge->time = challenge->pingTime = svs.time;

	NET_OutOfBandPrint(NS_SERVER, from, "challengeResponse %d %d %d", challenge->challenge, clientChallenge,
		Cvar_VariableIntegerValue("com_protocol"));
}

// [SECTION] CONNECTING --------------------------------------------------------------

bool SV_IsBanned(const NetAddress &from, bool isexception)
{
	if (!isexception && SV_IsBanned(from, true))
		return false;
	for (int i = 0; i < serverBansCount && i < SERVER_MAXBANS; i++) {
		const BanEntry &ban = serverBans[i];
		if (bool(ban.exception) == isexception && NET_CompareBaseAdrMask(ban.address, from, ban.subnet))
			return true;
	}
	return false;
}

static const char *SV_AddressText(const NetAddress &address)
{
	return NET_IsLocalAddress(address) ? "localhost" : NET_AdrToString(address);
}

// The first live slot of the same sender: same base address, and the same
// channel port number or the same UDP port.
static ServerClient *SV_ClientOfSender(const NetAddress &from, int drport)
{
	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *cl = &svs.clients[i];
		if (cl->state == CS_FREE || cl->channel.peerAddress.type == NA_BOT)
			continue;  // no sender is a bot
		if (NET_CompareBaseAdr(from, cl->channel.peerAddress) &&
		    (cl->channel.drport == drport || from.port == cl->channel.peerAddress.port))
			return cl;
	}
	return nullptr;
}

// Checks the sender's challenge and ping; false (with the reply sent when
// there is one) when the connection is refused.
static bool SV_CheckChallenge(const NetAddress &from, int challenge)
{
	int i;
	for (i = 0; i < MAX_CHALLENGES; i++) {
		if (NET_CompareAdr(from, svs.challenges[i].address) && challenge == svs.challenges[i].challenge)
			break;
	}
	if (i == MAX_CHALLENGES) {
		NET_OutOfBandPrint(NS_SERVER, from, "print\nNo or bad challenge for your address.\n");
		return false;
	}
	ChallengeRecord *record = &svs.challenges[i];
	if (record->refused)
		return false;
	int ping = svs.time - record->pingTime;
	if (!Sys_IsLANAddress(from)) {
		if (sv_minPing->integer && ping < sv_minPing->integer) {
			NET_OutOfBandPrint(NS_SERVER, from, "print\nServer is for high pings only\n");
			Com_DPrintf("Client %i rejected on a too low ping\n", i);
			record->refused = 1;
			return false;
		}
		if (sv_maxPing->integer && ping > sv_maxPing->integer) {
			NET_OutOfBandPrint(NS_SERVER, from, "print\nServer is for low pings only\n");
			Com_DPrintf("Client %i rejected on a too high ping\n", i);
			record->refused = 1;
			return false;
		}
	}
	Com_Printf("Client %i connecting with %i challenge ping\n", i, ping);
	record->connected = 1;
	return true;
}

// The free slot a new connection takes; none (the reply sent) when the
// server is full for it.
static ServerClient *SV_FreeSlotFor(const NetAddress &from, const char *userinfo)
{
	const char *password = Info_ValueForKey(userinfo, "password");
	int start = (*password && SV_SecretEquals(sv_privatePassword->string, password)) ? 0
	                                                                             : sv_privateClients->integer;
	if (start < 0)
		start = 0;
	for (int i = start; i < sv_maxclients->integer; i++) {
		if (svs.clients[i].state == CS_FREE)
			return &svs.clients[i];
	}
	if (NET_IsLocalAddress(from)) {
		int bots = 0, slots = 0;
		for (int i = start; i < sv_maxclients->integer; i++, slots++) {
			if (svs.clients[i].channel.peerAddress.type == NA_BOT)
				bots++;
		}
		if (slots > 0 && bots == slots) {
			ServerClient *last = &svs.clients[sv_maxclients->integer - 1];
			SV_DropClient(last, "only bots on server");
			return last;
		}
		// Humans hold every open slot: the local player is told so like
		// anybody else rather than the whole process ending.
		Com_Printf("server is full on local connect\n");
	}
	NET_OutOfBandPrint(NS_SERVER, from, "print\nServer is full.\n");
	Com_DPrintf("Rejected a connection.\n");
	return nullptr;
}

void SV_DirectConnect(const NetAddress &from)
{
	Com_DPrintf("SVC_DirectConnect ()\n");
	if (!svs.clients)
		return;
	if (SV_IsBanned(from, false)) {
		NET_OutOfBandPrint(NS_SERVER, from, "print\nYou are banned from this server.\n");
		return;
	}

	char userinfo[MAX_INFO_STRING];
	Dr_strncpyz(userinfo, Cmd_Argv(1), sizeof(userinfo));
	int version = atoi(Info_ValueForKey(userinfo, "protocol"));
	int protocol = Cvar_VariableIntegerValue("com_protocol");
	int legacyNumber = Cvar_VariableIntegerValue("com_legacyprotocol");
	bool legacy = version > 0 && version == legacyNumber;
	if (!legacy && version != protocol) {
		NET_OutOfBandPrint(NS_SERVER, from, "print\nServer uses protocol version %i (yours is %i).\n", protocol,
			version);
		Com_DPrintf("    rejected connect from version %i\n", version);
		return;
	}
	int challenge = atoi(Info_ValueForKey(userinfo, "challenge"));
	int drport = atoi(Info_ValueForKey(userinfo, "drport")) & 0xffff;

	ServerClient *previous = SV_ClientOfSender(from, drport);
	if (previous && svs.time - previous->connectTime < sv_reconnectlimit->integer * 1000) {
		Com_DPrintf("%s:reconnect rejected : too soon\n", NET_AdrToString(from));
		return;
	}

	const char *ip = SV_AddressText(from);
	if (strlen(ip) + strlen(userinfo) + 4 >= MAX_INFO_STRING) {
		NET_OutOfBandPrint(NS_SERVER, from,
			"print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n");
		return;
	}
	Info_SetValueForKey(userinfo, "ip", ip);

	if (!NET_IsLocalAddress(from) && !SV_CheckChallenge(from, challenge))
		return;

	ServerClient *newcl;
	if (previous) {
		Com_Printf("%s:reconnect\n", ip);
		// The old connection ends properly: its queue and download go, and
		// the game module hears that client leave before the new one joins.
		SV_FreeClient(previous);
		if (previous->state >= CS_CONNECTED && gvm)
			VM_Call(gvm, GAME_CLIENT_DISCONNECT, int(previous - svs.clients));
		newcl = previous;
	} else {
		newcl = SV_FreeSlotFor(from, userinfo);
		if (!newcl)
			return;
		SV_FreeClient(newcl);
	}

	int clientNum = int(newcl - svs.clients);
	memset(newcl, 0, sizeof(*newcl));
	newcl->gameEntity = SV_GameDataLocated() ? SV_GentityNum(clientNum) : nullptr;
	newcl->legacyProtocol = legacy;
	newcl->challenge = challenge;
	Netchan_Setup(NS_SERVER, &newcl->channel, from, drport, challenge, legacy);
	newcl->queueHead = nullptr;
	newcl->queueTail = &newcl->queueHead;
	Dr_strncpyz(newcl->userinfo, userinfo, sizeof(newcl->userinfo));

	int32_t denied = gvm ? VM_Call(gvm, GAME_CLIENT_CONNECT, clientNum, 1, 0) : 0;
	if (denied) {
		char reason[MAX_STRING_CHARS];
		SV_GameResultText(denied, reason, sizeof(reason));
		NET_OutOfBandPrint(NS_SERVER, from, "print\n%s\n", reason);
		Com_DPrintf("Game rejected a connection: %s.\n", reason);
		newcl->state = CS_FREE;
		return;
	}

	SV_UserinfoChanged(newcl);
	NET_OutOfBandPrint(NS_SERVER, from, "connectResponse %d", challenge);

	Com_DPrintf("Going from CS_FREE to CS_CONNECTED for %s\n", newcl->name);
	newcl->state = CS_CONNECTED;
	newcl->lastSnapshotTime = 0;
	newcl->lastPacketTime = newcl->connectTime = svs.time;
	newcl->gamestateMessage = -1;

	int count = 0;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		if (svs.clients[i].state >= CS_CONNECTED)
			count++;
	}
	if (count == 1 || count == sv_maxclients->integer)
		SV_Heartbeat_f();
}

// [SECTION] USER INFO ---------------------------------------------------------------

void SV_UserinfoChanged(ServerClient *cl)
{
	Dr_strncpyz(cl->name, Info_ValueForKey(cl->userinfo, "name"), sizeof(cl->name));

	if (Sys_IsLANAddress(cl->channel.peerAddress) && com_dedicated->integer != 2 && sv_lanForceRate->integer == 1) {
		cl->rate = 99999;
	} else {
		const char *val = Info_ValueForKey(cl->userinfo, "rate");
		if (*val) {
			cl->rate = atoi(val);
			if (cl->rate < 1000)
				cl->rate = 1000;
			else if (cl->rate > 90000)
				cl->rate = 90000;
		} else {
			cl->rate = 3000;
		}
	}

	const char *handicap = Info_ValueForKey(cl->userinfo, "handicap");
	if (*handicap) {
		int value = atoi(handicap);
		if (value <= 0 || value > 100 || strlen(handicap) > 4)
			Info_SetValueForKey(cl->userinfo, "handicap", "100");
	}

	const char *snaps = Info_ValueForKey(cl->userinfo, "snaps");
	int interval;
	if (*snaps) {
		int n = atoi(snaps);
		int fps = sv_fps->integer > 0 ? sv_fps->integer : 1;
		if (n < 1)
			interval = 1000;
		else if (n > fps)
			interval = 1000 / fps;
		else
			interval = 1000 / n;
	} else {
		interval = 50;
	}
	if (interval != cl->snapshotInterval) {
		cl->snapshotInterval = interval;
		cl->lastSnapshotTime = 0;
	}

	const char *ip = SV_AddressText(cl->channel.peerAddress);
	const char *old = Info_ValueForKey(cl->userinfo, "ip");
	size_t length = strlen(cl->userinfo) + strlen(ip);
	length = *old ? length - strlen(old) : length + 4;
	if (length >= MAX_INFO_STRING)
		SV_DropClient(cl, "userinfo string length exceeded");
	else
		Info_SetValueForKey(cl->userinfo, "ip", ip);
}

void SV_UpdateUserinfo_f(ServerClient *cl)
{
	Dr_strncpyz(cl->userinfo, Cmd_Argv(1), sizeof(cl->userinfo));
	SV_UserinfoChanged(cl);
	// A client the step above dropped has left the game module already.
	if (cl->state >= CS_CONNECTED && gvm)
		VM_Call(gvm, GAME_CLIENT_USERINFO_CHANGED, int(cl - svs.clients));
}

void SV_Disconnect_f(ServerClient *cl)
{
	SV_DropClient(cl, "disconnected");
}

void SV_ClientEnterWorld(ServerClient *client, const UserCommand *cmd)
{
	Com_DPrintf("Going from CS_PRIMED to CS_ACTIVE for %s\n", client->name);
	client->state = CS_ACTIVE;
	SV_UpdateConfigstrings(client);
	int clientNum = int(client - svs.clients);
	if (SV_GameDataLocated()) {
		SharedEntity *ent = SV_GentityNum(clientNum);
		ent->s.number = clientNum;
		client->gameEntity = ent;
	}
	client->deltaMessage = -1;
	client->lastSnapshotTime = 0;
	if (cmd)
		client->lastUserCommand = *cmd;
	else
		client->lastUserCommand = UserCommand{};
	if (gvm)
		VM_Call(gvm, GAME_CLIENT_BEGIN, clientNum);
}

// [SECTION] PURE PROOF --------------------------------------------------------------

// True when the "cp" arguments prove the client loaded the server's module
// archives and only archives the server has loaded.
static bool SV_PureProofHolds()
{
	int cgameSum = 0, uiSum = 0;
	if (FS_FileIsInPAK("vm/cgame.drvm", &cgameSum) != 1 || FS_FileIsInPAK("vm/ui.drvm", &uiSum) != 1)
		return false;
	int argc = Cmd_Argc();
	if (argc < 6)
		return false;
	const char *arg = Cmd_Argv(2);
	if (arg[0] == '@' || atoi(arg) != cgameSum)
		return false;
	arg = Cmd_Argv(3);
	if (arg[0] == '@' || atoi(arg) != uiSum)
		return false;
	if (Cmd_Argv(4)[0] != '@')
		return false;

	int count = argc - 6;
	std::vector<int> sums;
	sums.reserve(size_t(count));
	for (int i = 0; i < count; i++)
		sums.push_back(atoi(Cmd_Argv(5 + i)));
	for (int i = 0; i < count; i++) {
		for (int j = i + 1; j < count; j++) {
			if (sums[size_t(i)] == sums[size_t(j)])
				return false;
		}
	}

	std::vector<int> loaded;
	for (const char *p = FS_LoadedPakPureChecksums(); *p && loaded.size() < 1024;) {
		while (*p == ' ')
			p++;
		if (!*p)
			break;
		loaded.push_back(atoi(p));
		while (*p && *p != ' ')
			p++;
	}
	int feed = sv.checksumFeed;
	for (int sum : sums) {
		bool found = false;
		for (int have : loaded)
			found = found || have == sum;
		if (!found)
			return false;
		feed ^= sum;
	}
	feed ^= count;
	return feed == atoi(Cmd_Argv(argc - 1));
}

void SV_VerifyPaks_f(ServerClient *cl)
{
	if (!sv_pure->integer)
		return;
	if (atoi(Cmd_Argv(1)) < sv.checksumFeedServerId) {
		Com_DPrintf("ignoring outdated cp command from client %s\n", cl->name);
		return;
	}
	cl->pureReportReceived = 1;
	if (SV_PureProofHolds()) {
		cl->pureValidated = 1;
		return;
	}
	cl->pureValidated = 0;
	cl->lastSnapshotTime = 0;
	cl->state = CS_ACTIVE;
	SV_SendClientSnapshot(cl);
	SV_DropClient(cl, "Unpure client detected. Invalid .PK3 files referenced!");
}

void SV_ResetPureClient_f(ServerClient *cl)
{
	cl->pureValidated = 0;
	cl->pureReportReceived = 0;
}

// Reading a client's messages comes with the client message parser; until
// then an accepted packet only keeps the client from timing out.
void SV_ExecuteClientMessage(ServerClient *, msg_t *) {}

// [SECTION] DROPPING ----------------------------------------------------------------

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
