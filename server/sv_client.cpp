// Client slots: the challenge handshake, accepting a connection, the ban
// test, a client's user info, the proof of its archives, entering the world,
// downloads of referenced archives, dropping a client and releasing what it
// holds, and running its user commands through the game module.
#include "server/server_local.h"

#include <cstdarg>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

// [SECTION] CHALLENGES ------------------------------------------------------------

// A challenge is a keyed hash of the sender's address and port and of the
// time it was issued, so that handing one out stores nothing and a flood of
// requests from any number of addresses takes nobody's place. Its low bits
// give where in its time step it was issued (in ticks); the rest are the
// hash. A connect names the step by those bits: the current one or the one
// before, so a challenge lives two steps. The key is drawn at server start
// from the platform's random source and never leaves memory.
constexpr int CHALLENGE_TICK_MS = 8;
constexpr int CHALLENGE_TICK_BITS = 9;                       // a step of 4,096 ms
constexpr uint32_t CHALLENGE_TICK_MASK = (1u << CHALLENGE_TICK_BITS) - 1;

static byte challengeKey[16];

static uint64_t SV_Rotl(uint64_t x, int b)
{
	return (x << b) | (x >> (64 - b));
}

static void SV_SipRound(uint64_t v[4])
{
	v[0] += v[1]; v[1] = SV_Rotl(v[1], 13); v[1] ^= v[0]; v[0] = SV_Rotl(v[0], 32);
	v[2] += v[3]; v[3] = SV_Rotl(v[3], 16); v[3] ^= v[2];
	v[0] += v[3]; v[3] = SV_Rotl(v[3], 21); v[3] ^= v[0];
	v[2] += v[1]; v[1] = SV_Rotl(v[1], 17); v[1] ^= v[2]; v[2] = SV_Rotl(v[2], 32);
}

static uint64_t SV_ReadLE64(const byte *p)
{
	return uint64_t(Com_ReadLE32(p)) | (uint64_t(Com_ReadLE32(p + 4)) << 32);
}

// SipHash-2-4 of `length` bytes under the challenge key.
static uint64_t SV_ChallengeHash(const byte *data, int length)
{
	uint64_t k0 = SV_ReadLE64(challengeKey), k1 = SV_ReadLE64(challengeKey + 8);
	uint64_t v[4] = {k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
		k1 ^ 0x7465646279746573ull};
	int whole = length & ~7;
	for (int i = 0; i < whole; i += 8) {
		uint64_t m = SV_ReadLE64(data + i);
		v[3] ^= m;
		SV_SipRound(v);
		SV_SipRound(v);
		v[0] ^= m;
	}
	uint64_t last = uint64_t(length & 0xff) << 56;
	for (int i = whole; i < length; i++)
		last |= uint64_t(data[i]) << (8 * (i - whole));
	v[3] ^= last;
	SV_SipRound(v);
	SV_SipRound(v);
	v[0] ^= last;
	v[2] ^= 0xff;
	for (int i = 0; i < 4; i++)
		SV_SipRound(v);
	return v[0] ^ v[1] ^ v[2] ^ v[3];
}

void SV_NewChallengeKey()
{
	Com_RandomBytes(challengeKey, sizeof(challengeKey));
}

int32_t SV_ChallengeAt(const NetAddress &from, int tick)
{
	// Only the fields that tell senders apart, none of the record's padding.
	byte data[4 + 16 + 4 + 4] = {};
	Com_WriteLE32(data, uint32_t(from.type));
	if (from.type == NA_IP6)
		memcpy(data + 4, from.ip6, 16);
	else
		memcpy(data + 4, from.ip, 4);
	Com_WriteLE32(data + 20, uint32_t(from.port));
	Com_WriteLE32(data + 24, uint32_t(tick));
	uint32_t hash = uint32_t(SV_ChallengeHash(data, int(sizeof(data))));
	return int32_t((hash & ~CHALLENGE_TICK_MASK) | (uint32_t(tick) & CHALLENGE_TICK_MASK));
}

int32_t SV_ChallengeFor(const NetAddress &from)
{
	return SV_ChallengeAt(from, svs.time / CHALLENGE_TICK_MS);
}

// The tick a challenge from `from` was issued at, in this step or the one
// before; -1 when it is none the server issued to that address and port.
static int SV_ChallengeTick(const NetAddress &from, int32_t challenge)
{
	int now = svs.time / CHALLENGE_TICK_MS;
	int tick = now - int((uint32_t(now) - uint32_t(challenge)) & CHALLENGE_TICK_MASK);
	for (int step = 0; step < 2; step++, tick -= int(CHALLENGE_TICK_MASK + 1)) {
		if (tick >= 0 && SV_ChallengeAt(from, tick) == challenge)
			return tick;
	}
	return -1;
}

void SV_GetChallenge(const NetAddress &from)
{
	if (SV_SinglePlayerRunning())
		return;

	const char *gameName = Cmd_Argv(2);
	const char *ourName = Cvar_VariableString("com_gamename");
	bool nameOptional = Cvar_VariableIntegerValue("com_legacyprotocol") != 0;
	if ((!nameOptional || *gameName) && strcmp(gameName, ourName)) {
		SV_OobPrint(from, "print\nGame mismatch: This is a %s server\n", ourName);
		return;
	}
	int clientChallenge = atoi(Cmd_Argv(1));
	SV_OobPrint(from, "challengeResponse %d %d %d", SV_ChallengeFor(from), clientChallenge,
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

// Checks the sender's challenge and ping; false (with the reply sent) when
// the connection is refused. The ping is measured from the tick the
// challenge was issued at. A challenge serves one connection: while a slot
// holds it, only that slot's own client (`previous`) may present it again.
static bool SV_CheckChallenge(const NetAddress &from, int challenge, const ServerClient *previous)
{
	int tick = SV_ChallengeTick(from, challenge);
	if (tick < 0) {
		SV_OobPrint(from, "print\nNo or bad challenge for your address.\n");
		return false;
	}
	for (int i = 0; i < sv_maxclients->integer; i++) {
		const ServerClient *cl = &svs.clients[i];
		if (cl->state != CS_FREE && cl->challenge == challenge && cl->channel.peerAddress.type != NA_BOT &&
		    !(cl == previous && NET_CompareAdr(cl->channel.peerAddress, from))) {
			SV_OobPrint(from, "print\nNo or bad challenge for your address.\n");
			Com_DPrintf("%s: challenge %i used already\n", NET_AdrToString(from), challenge);
			return false;
		}
	}
	int ping = svs.time - tick * CHALLENGE_TICK_MS;
	int step = int(uint32_t(tick) >> CHALLENGE_TICK_BITS);
	if (!Sys_IsLANAddress(from)) {
		if (sv_minPing->integer && ping < sv_minPing->integer) {
			SV_OobPrint(from, "print\nServer is for high pings only\n");
			Com_DPrintf("Client %i rejected on a too low ping\n", step);
			return false;
		}
		if (sv_maxPing->integer && ping > sv_maxPing->integer) {
			SV_OobPrint(from, "print\nServer is for low pings only\n");
			Com_DPrintf("Client %i rejected on a too high ping\n", step);
			return false;
		}
	}
	Com_Printf("Client %i connecting with %i challenge ping\n", step, ping);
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
	SV_OobPrint(from, "print\nServer is full.\n");
	Com_DPrintf("Rejected a connection.\n");
	return nullptr;
}

// True (the reply sent) when the sender's address holds as many slots as
// one address may; the local player's never does.
static bool SV_AddressHoldsItsSlots(const NetAddress &from)
{
	if (sv_clientsPerAddress->integer <= 0 || NET_IsLocalAddress(from))
		return false;
	int held = 0;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		const ServerClient *cl = &svs.clients[i];
		if (cl->state >= CS_CONNECTED && cl->channel.peerAddress.type != NA_BOT &&
		    NET_CompareBaseAdr(from, cl->channel.peerAddress))
			held++;
	}
	if (held < sv_clientsPerAddress->integer)
		return false;
	SV_OobPrint(from, "print\nToo many connections from your address.\n");
	Com_DPrintf("Rejected a connection: %i slots held by %s.\n", held, NET_AdrToString(from));
	return true;
}

void SV_DirectConnect(const NetAddress &from)
{
	Com_DPrintf("SVC_DirectConnect ()\n");
	if (!svs.clients)
		return;
	if (SV_IsBanned(from, false)) {
		SV_OobPrint(from, "print\nYou are banned from this server.\n");
		return;
	}

	char userinfo[MAX_INFO_STRING];
	Dr_strncpyz(userinfo, Cmd_Argv(1), sizeof(userinfo));
	int version = atoi(Info_ValueForKey(userinfo, "protocol"));
	int protocol = Cvar_VariableIntegerValue("com_protocol");
	int legacyNumber = Cvar_VariableIntegerValue("com_legacyprotocol");
	bool legacy = version > 0 && version == legacyNumber;
	if (!legacy && version != protocol) {
		SV_OobPrint(from, "print\nServer uses protocol version %i (yours is %i).\n", protocol,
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
		SV_OobPrint(from,
			"print\nUserinfo string length exceeded.  Try removing setu cvars from your config.\n");
		return;
	}
	Info_SetValueForKey(userinfo, "ip", ip);

	if (!NET_IsLocalAddress(from) && !SV_CheckChallenge(from, challenge, previous))
		return;

	ServerClient *newcl;
	if (previous) {
		Com_Printf("%s:reconnect\n", ip);
		// From another port, the slot's own client is still out there: it
		// hears why it lost the slot.
		if (previous->state >= CS_CONNECTED && !NET_CompareAdr(previous->channel.peerAddress, from))
			SV_DropClientTellingIt(previous, "was replaced by a new connection from the same address");
		// The old connection ends properly: its queue and download go, and
		// the game module hears that client leave before the new one joins.
		SV_FreeClient(previous);
		if (previous->state >= CS_CONNECTED && gvm)
			VM_Call(gvm, GAME_CLIENT_DISCONNECT, int(previous - svs.clients));
		newcl = previous;
	} else {
		if (SV_AddressHoldsItsSlots(from))
			return;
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
	newcl->ping = 999;  // not measured yet, as the frames say until it is
	Netchan_Setup(NS_SERVER, &newcl->channel, from, drport, challenge, legacy);
	newcl->queueHead = nullptr;
	newcl->queueTail = &newcl->queueHead;
	Dr_strncpyz(newcl->userinfo, userinfo, sizeof(newcl->userinfo));

	int32_t denied = gvm ? VM_Call(gvm, GAME_CLIENT_CONNECT, clientNum, 1, 0) : 0;
	if (denied) {
		char reason[MAX_STRING_CHARS];
		SV_GameResultText(denied, reason, sizeof(reason));
		SV_OobPrint(from, "print\n%s\n", reason);
		Com_DPrintf("Game rejected a connection: %s.\n", reason);
		newcl->state = CS_FREE;
		return;
	}

	SV_UserinfoChanged(newcl);
	// Past the reply rate: the challenge, a keyed hash of this address and
	// port, proves the sender reads what comes back here, so this answer
	// reflects nothing at a forged address, and a newcomer that won its
	// challenge through a flood is not turned away at the last step.
	NET_OutOfBandPrint(NS_SERVER, from, "connectResponse %d", challenge);

	Com_DPrintf("Going from CS_FREE to CS_CONNECTED for %s\n", newcl->name);
	newcl->state = CS_CONNECTED;
	newcl->lastSnapshotTime = 0;
	newcl->lastPacketTime = newcl->connectTime = newcl->joinProgressTime = svs.time;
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

// A player's name as the console, the status reply and the game module get
// it: control bytes (terminal escapes, line breaks that would forge lines of
// the status list) are left out; colour codes are plain text and stay.
static void SV_CleanName(const char *name, char *out, size_t size)
{
	size_t n = 0;
	for (const char *c = name; *c && n + 1 < size; c++) {
		unsigned char b = (unsigned char)*c;
		if (b < 32 || b == 127)
			continue;
		out[n++] = char(b);
	}
	out[n] = 0;
}

void SV_UserinfoChanged(ServerClient *cl)
{
	const char *given = Info_ValueForKey(cl->userinfo, "name");
	SV_CleanName(given, cl->name, sizeof(cl->name));
	if (strcmp(given, cl->name)) {
		char cleaned[MAX_INFO_STRING];
		SV_CleanName(given, cleaned, sizeof(cleaned));
		Info_SetValueForKey(cl->userinfo, "name", cleaned);
	}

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

// [SECTION] GAMESTATE ----------------------------------------------------------------

void SV_SendClientGameState(ServerClient *client)
{
	Com_DPrintf("SV_SendClientGameState() for %s\n", client->name);
	Com_DPrintf("Going from CS_CONNECTED to CS_PRIMED for %s\n", client->name);
	client->state = CS_PRIMED;
	client->pureValidated = 0;
	client->pureReportReceived = 0;
	client->gamestateMessage = client->channel.nextSendSequence;

	byte buffer[MAX_MSGLEN];
	msg_t msg;
	MSG_Init(&msg, buffer, sizeof(buffer));
	MSG_WriteLong(&msg, client->clientCommandSequence);
	SV_UpdateServerCommandsToClient(client, &msg);
	MSG_WriteByte(&msg, svc_gamestate);
	MSG_WriteLong(&msg, client->serverCommandSequence);
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
		if (sv.configStrings[i] && sv.configStrings[i][0]) {
			MSG_WriteByte(&msg, svc_configstring);
			MSG_WriteShort(&msg, i);
			MSG_WriteBigString(&msg, sv.configStrings[i]);
		}
	}
	EntityState nullstate = {};
	for (int i = 0; i < MAX_GENTITIES; i++) {
		const EntityState *base = &sv.serverEntities[i].baseline;
		if (!base->number)
			continue;
		MSG_WriteByte(&msg, svc_baseline);
		MSG_WriteDeltaEntity(&msg, &nullstate, base, true);
	}
	MSG_WriteByte(&msg, svc_EOF);
	MSG_WriteLong(&msg, int(client - svs.clients));
	MSG_WriteLong(&msg, sv.checksumFeed);
	// A cut gamestate would leave the client with a world it cannot parse;
	// the channel's closing byte must fit too.
	if (msg.overflowed || msg.size >= msg.maxsize) {
		Com_Printf("WARNING: gamestate for %s does not fit a message\n", client->name);
		SV_DropClient(client, "Server gamestate too large");
		return;
	}
	SV_SendMessageToClient(&msg, client);
}

// [SECTION] DOWNLOADS ----------------------------------------------------------------

namespace {

// The last block number the 16-bit field can carry: a file needs one block
// per started kilobyte and the empty end block after them.
constexpr int64_t MAX_DOWNLOAD_BLOCKS = 0x10000;
constexpr int64_t MAX_DOWNLOAD_FILE_SIZE = (MAX_DOWNLOAD_BLOCKS - 1) * MAX_DOWNLOAD_BLKSIZE;

// True when `name` is an archive the server references: a ".pk3" name
// whose part before the extension is on the referenced list.
bool SV_DownloadIsReferenced(const char *name)
{
	char stripped[MAX_QPATH];
	Dr_strncpyz(stripped, name, sizeof(stripped));
	char *dot = strrchr(stripped, '.');
	if (!dot || Dr_stricmp(dot + 1, "pk3"))
		return false;
	*dot = 0;
	Cmd_TokenizeStringIgnoreQuotes(FS_ReferencedPakNames());
	for (int i = 0; i < Cmd_Argc(); i++) {
		if (!FS_FilenameCompare(Cmd_Argv(i), stripped))
			return true;
	}
	return false;
}

// The refusal operation: block 0, size -1 and the reason; ends the
// download.
void SV_WriteDownloadRefusal(ServerClient *cl, msg_t *msg, const char *fmt, ...) KVJW_PRINTF(3, 4);
void SV_WriteDownloadRefusal(ServerClient *cl, msg_t *msg, const char *fmt, ...)
{
	char reason[MAX_STRING_CHARS];
	va_list argptr;
	va_start(argptr, fmt);
	vsnprintf(reason, sizeof(reason), fmt, argptr);
	va_end(argptr);
	MSG_WriteByte(msg, svc_download);
	MSG_WriteShort(msg, 0);
	MSG_WriteLong(msg, -1);
	MSG_WriteString(msg, reason);
	SV_CloseDownload(cl);
}

// Decides on a new request and opens its file; false when it was refused
// (the refusal written).
bool SV_OpenDownload(ServerClient *cl, msg_t *msg)
{
	int clientNum = int(cl - svs.clients);
	const char *name = cl->downloadName;
	if (!SV_DownloadIsReferenced(name)) {
		Com_Printf("clientDownload: %d : \"%s\" is not referenced and cannot be downloaded.\n", clientNum, name);
		SV_WriteDownloadRefusal(cl, msg, "File \"%s\" is not referenced and cannot be downloaded.", name);
		return false;
	}
	if ((sv_allowDownload->integer & 5) != 1) {
		Com_Printf("clientDownload: %d : \"%s\" download disabled\n", clientNum, name);
		if (sv_pure->integer)
			SV_WriteDownloadRefusal(cl, msg,
				"Could not download \"%s\" because autodownloading is disabled on the server.\n\nYou will need to "
				"get this file elsewhere before you can connect to this pure server.\n",
				name);
		else
			SV_WriteDownloadRefusal(cl, msg,
				"Could not download \"%s\" because autodownloading is disabled on the server.\n\nThe server you "
				"are connecting to is not a pure server, set autodownload to No in your settings and you might "
				"be able to join the game anyway.\n",
				name);
		return false;
	}
	int length = FS_SV_FOpenFileRead(name, &cl->downloadFile);
	if (length < 0 || !cl->downloadFile) {
		Com_Printf("clientDownload: %d : \"%s\" file not found on server\n", clientNum, name);
		SV_WriteDownloadRefusal(cl, msg, "File \"%s\" not found on server for autodownloading.\n", name);
		return false;
	}
	// Past this size block numbers would wrap, and a client could not tell
	// the later blocks from the first ones.
	if (int64_t(length) > MAX_DOWNLOAD_FILE_SIZE) {
		Com_Printf("clientDownload: %d : \"%s\" is too large to download\n", clientNum, name);
		SV_WriteDownloadRefusal(cl, msg, "File \"%s\" is too large for autodownloading.\n", name);
		return false;
	}
	cl->downloadSize = length;
	Com_Printf("clientDownload: %d : beginning \"%s\"\n", clientNum, name);
	cl->downloadReadBlock = cl->downloadAckedBlock = cl->downloadSendBlock = 0;
	cl->downloadBytesRead = 0;
	cl->downloadEndQueued = 0;
	return true;
}

// Fills the window up to 48 blocks ahead of the client and queues the end
// block behind the data; false when the file could not be read (the
// client is dropped with the reason).
bool SV_ReadDownloadWindow(ServerClient *cl)
{
	while (cl->downloadReadBlock - cl->downloadAckedBlock < MAX_DOWNLOAD_WINDOW &&
	       cl->downloadBytesRead != cl->downloadSize) {
		int entry = cl->downloadReadBlock % MAX_DOWNLOAD_WINDOW;
		if (!cl->downloadWindow[entry])
			cl->downloadWindow[entry] = static_cast<byte *>(Z_Malloc(MAX_DOWNLOAD_BLKSIZE));
		// Never past the length announced in block 0, and every byte of it:
		// a file that shrank or failed under us must not end as if complete.
		int want = std::min(MAX_DOWNLOAD_BLKSIZE, cl->downloadSize - cl->downloadBytesRead);
		int got = FS_Read(cl->downloadWindow[entry], want, cl->downloadFile);
		if (got != want) {
			int clientNum = int(cl - svs.clients);
			Com_Printf("clientDownload: %d : \"%s\" could not be read, download aborted\n", clientNum,
				cl->downloadName);
			// No quotes: the reason travels inside the quoted "disconnect"
			// argument.
			char reason[MAX_STRING_CHARS];
			snprintf(reason, sizeof(reason), "Download of %s aborted: the file could not be read on the server.",
				cl->downloadName);
			SV_DropClient(cl, reason);
			return false;
		}
		cl->downloadWindowSizes[entry] = got;
		cl->downloadBytesRead += got;
		cl->downloadReadBlock++;
	}
	if (cl->downloadBytesRead == cl->downloadSize && !cl->downloadEndQueued &&
	    cl->downloadReadBlock - cl->downloadAckedBlock < MAX_DOWNLOAD_WINDOW) {
		cl->downloadWindowSizes[cl->downloadReadBlock % MAX_DOWNLOAD_WINDOW] = 0;
		cl->downloadReadBlock++;
		cl->downloadEndQueued = 1;
	}
	return true;
}

} // namespace

void SV_CloseDownload(ServerClient *cl)
{
	if (cl->downloadFile) {
		FS_FCloseFile(cl->downloadFile);
		cl->downloadFile = 0;
	}
	cl->downloadName[0] = 0;
	for (byte *&block : cl->downloadWindow) {
		if (block)
			Z_Free(block);
		block = nullptr;
	}
}

void SV_BeginDownload_f(ServerClient *cl)
{
	SV_CloseDownload(cl);
	Dr_strncpyz(cl->downloadName, Cmd_Argv(1), sizeof(cl->downloadName));
}

void SV_NextDownload_f(ServerClient *cl)
{
	int block = atoi(Cmd_Argv(1));
	int clientNum = int(cl - svs.clients);
	if (block != cl->downloadAckedBlock) {
		SV_DropClient(cl, "broken download");
		return;
	}
	Com_DPrintf("clientDownload: %d : client acknowledge of block %d\n", clientNum, block);
	if (cl->downloadWindowSizes[cl->downloadAckedBlock % MAX_DOWNLOAD_WINDOW] == 0) {
		Com_Printf("clientDownload: %d : file \"%s\" completed\n", clientNum, cl->downloadName);
		SV_CloseDownload(cl);
		return;
	}
	cl->downloadLastSend = svs.time;
	cl->downloadAckedBlock++;
}

void SV_StopDownload_f(ServerClient *cl)
{
	if (cl->downloadName[0])
		Com_DPrintf("clientDownload: %d : file \"%s\" aborted\n", int(cl - svs.clients), cl->downloadName);
	SV_CloseDownload(cl);
}

void SV_DoneDownload_f(ServerClient *cl)
{
	if (cl->state == CS_ACTIVE)
		return;
	Com_DPrintf("clientDownload: %s Done\n", cl->name);
	SV_SendClientGameState(cl);
}

bool SV_WriteDownloadToClient(ServerClient *cl, msg_t *msg)
{
	if (!cl->downloadName[0])
		return false;
	if (!cl->downloadFile && !SV_OpenDownload(cl, msg))
		return true;  // the refusal
	if (!SV_ReadDownloadWindow(cl))
		return false;
	if (cl->downloadAckedBlock == cl->downloadReadBlock)
		return false;
	if (cl->downloadSendBlock == cl->downloadReadBlock) {
		// Everything in the window went out: after a second without an
		// acknowledgement the unacknowledged blocks go again.
		if (svs.time - cl->downloadLastSend <= 1000)
			return false;
		cl->downloadSendBlock = cl->downloadAckedBlock;
	}
	int entry = cl->downloadSendBlock % MAX_DOWNLOAD_WINDOW;
	int length = cl->downloadWindowSizes[entry];
	MSG_WriteByte(msg, svc_download);
	MSG_WriteShort(msg, cl->downloadSendBlock);
	if (cl->downloadSendBlock == 0)
		MSG_WriteLong(msg, cl->downloadSize);
	MSG_WriteShort(msg, length);
	if (length)
		MSG_WriteData(msg, cl->downloadWindow[entry], length);
	Com_DPrintf("clientDownload: %d : writing block %d\n", int(cl - svs.clients), cl->downloadSendBlock);
	cl->downloadSendBlock++;
	cl->downloadLastSend = svs.time;
	return true;
}

int SV_SendDownloadMessages()
{
	int sent = 0;
	if (!svs.clients)
		return sent;
	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *cl = &svs.clients[i];
		if (cl->state == CS_FREE || !cl->downloadName[0])
			continue;
		byte buffer[MAX_MSGLEN];
		msg_t msg;
		MSG_Init(&msg, buffer, sizeof(buffer));
		MSG_WriteLong(&msg, cl->clientCommandSequence);
		if (SV_WriteDownloadToClient(cl, &msg)) {
			MSG_WriteByte(&msg, svc_EOF);
			SV_Netchan_Transmit(cl, &msg);
			sent++;
		}
	}
	return sent;
}

// [SECTION] CLIENT COMMANDS ----------------------------------------------------------

namespace {

struct ClientCommandEntry {
	const char *name;
	void (*func)(ServerClient *cl);
};

const ClientCommandEntry ucmds[] = {
	{"userinfo", SV_UpdateUserinfo_f},
	{"disconnect", SV_Disconnect_f},
	{"cp", SV_VerifyPaks_f},
	{"vdr", SV_ResetPureClient_f},
	{"download", SV_BeginDownload_f},
	{"nextdl", SV_NextDownload_f},
	{"stopdl", SV_StopDownload_f},
	{"donedl", SV_DoneDownload_f},
	{nullptr, nullptr},
};

// When each slot last printed a complaint about its packets, and for which
// connection: a hostile client gets one line a second into the console and
// the log.
int badPacketPrintTime[MAX_CLIENTS];
int badPacketConnectTime[MAX_CLIENTS];

void SV_ClientPacketWarning(ServerClient *cl, const char *fmt, ...) KVJW_PRINTF(2, 3);
void SV_ClientPacketWarning(ServerClient *cl, const char *fmt, ...)
{
	int slot = int(cl - svs.clients);
	int now = Sys_Milliseconds();
	if (slot >= 0 && slot < MAX_CLIENTS) {
		if (badPacketConnectTime[slot] != cl->connectTime) {
			badPacketConnectTime[slot] = cl->connectTime;
			badPacketPrintTime[slot] = 0;
		}
		if (badPacketPrintTime[slot] && now - badPacketPrintTime[slot] < 1000)
			return;
		badPacketPrintTime[slot] = now ? now : 1;
	}
	char text[MAX_STRING_CHARS];
	va_list argptr;
	va_start(argptr, fmt);
	vsnprintf(text, sizeof(text), fmt, argptr);
	va_end(argptr);
	Com_Printf("%s", text);
}

// Reads one reliable command; false when the rest of the message must not
// be read.
bool SV_ClientCommand(ServerClient *cl, msg_t *msg)
{
	int seq = MSG_ReadLong(msg);
	const char *s = MSG_ReadString(msg);
	if (cl->clientCommandSequence >= seq)
		return true;  // executed before
	Com_DPrintf("clientCommand: %s : %i : %s\n", cl->name, seq, s);
	if (seq > cl->clientCommandSequence + 1) {
		SV_ClientPacketWarning(cl, "Client %s lost %i clientCommands\n", cl->name,
			int(int64_t(seq) - cl->clientCommandSequence - 1));
		SV_DropClient(cl, "Lost reliable commands");
		return false;
	}
	// The engine's client runs in every process, so the exemption from flood
	// control goes by the peer: only the player at this machine has it.
	bool clientOk = true;
	if (cl->channel.peerAddress.type != NA_LOOPBACK && cl->state == CS_ACTIVE && sv_floodProtect->integer &&
		svs.time < cl->nextCommandTime)
		clientOk = false;
	cl->nextCommandTime = svs.time + 1000;
	char text[MAX_STRING_CHARS];
	Dr_strncpyz(text, s, sizeof(text));
	SV_ExecuteClientCommand(cl, text, clientOk);
	cl->clientCommandSequence = seq;
	Dr_strncpyz(cl->lastClientCommandText, text, sizeof(cl->lastClientCommandText));
	return true;
}

} // namespace

void SV_ExecuteClientCommand(ServerClient *cl, const char *s, bool clientOK)
{
	Cmd_TokenizeString(s);
	bool bProcessed = false;
	for (const ClientCommandEntry *u = ucmds; u->name; u++) {
		if (!strcmp(Cmd_Argv(0), u->name)) {
			u->func(cl);
			bProcessed = true;
			break;
		}
	}
	if (bProcessed)
		return;
	if (clientOK) {
		if (sv.state == ServerStateGame && (cl->state == CS_ACTIVE || cl->state == CS_PRIMED) && gvm) {
			Cmd_Args_Sanitize();
			VM_Call(gvm, GAME_CLIENT_COMMAND, int(cl - svs.clients));
		}
	} else {
		Com_DPrintf("client text ignored for %s: %s\n", cl->name, Cmd_Argv(0));
	}
}

// [SECTION] USER MOVES ----------------------------------------------------------------

void SV_UserMove(ServerClient *cl, msg_t *msg, bool delta)
{
	cl->deltaMessage = delta ? cl->messageAcknowledged : -1;
	int cmdCount = MSG_ReadByte(msg);
	if (cmdCount < 1) {
		SV_ClientPacketWarning(cl, "cmdCount < 1\n");
		return;
	}
	if (cmdCount > MAX_PACKET_USERCMDS) {
		SV_ClientPacketWarning(cl, "cmdCount > MAX_PACKET_USERCMDS\n");
		return;
	}
	int key = sv.checksumFeed ^ cl->messageAcknowledged ^
	          MSG_HashKey(cl->serverCommands[cl->serverCommandAcknowledged & (MAX_RELIABLE_COMMANDS - 1)], 32);
	UserCommand cmds[MAX_PACKET_USERCMDS];
	UserCommand nullcmd = {};
	const UserCommand *oldcmd = &nullcmd;
	for (int i = 0; i < cmdCount; i++) {
		MSG_ReadDeltaUsercmdKey(msg, key, oldcmd, &cmds[i]);
		oldcmd = &cmds[i];
	}
	cl->snapshotFrames[cl->messageAcknowledged & PACKET_MASK].timeAcknowledged = svs.time;

	if (sv_pure->integer && !cl->pureValidated && !cl->pureReportReceived) {
		if (cl->state == CS_ACTIVE) {
			Com_DPrintf("%s: didn't get cp command, resending gamestate\n", cl->name);
			SV_SendClientGameState(cl);
		}
		return;
	}
	if (cl->state == CS_PRIMED)
		SV_ClientEnterWorld(cl, &cmds[0]);
	if (sv_pure->integer && !cl->pureValidated) {
		SV_DropClient(cl, "Cannot validate pure client!");
		return;
	}
	if (cl->state != CS_ACTIVE) {
		cl->deltaMessage = -1;
		return;
	}
	for (int i = 0; i < cmdCount; i++) {
		if (cmds[i].serverTime > cmds[cmdCount - 1].serverTime)
			continue;
		if (cmds[i].serverTime <= cl->lastUserCommand.serverTime)
			continue;
		SV_ClientThink(cl, &cmds[i]);
		if (cl->state != CS_ACTIVE)
			return;  // the module dropped it
	}
}

// [SECTION] CLIENT MESSAGES -----------------------------------------------------------

void SV_ExecuteClientMessage(ServerClient *cl, msg_t *msg)
{
	MSG_Bitstream(msg);
	int serverId = MSG_ReadLong(msg);
	cl->messageAcknowledged = MSG_ReadLong(msg);
	if (cl->messageAcknowledged < 0)
		return;
	cl->serverCommandAcknowledged = MSG_ReadLong(msg);
	// Hostile values would name commands never sent, or leave the ring.
	if (cl->serverCommandAcknowledged < cl->serverCommandSequence - MAX_RELIABLE_COMMANDS ||
		cl->serverCommandAcknowledged > cl->serverCommandSequence) {
		cl->serverCommandAcknowledged = cl->serverCommandSequence;
		return;
	}
	if (serverId != sv.serverId && !cl->downloadName[0] && !strstr(cl->lastClientCommandText, "nextdl")) {
		if (serverId >= sv.restartedServerId && serverId < sv.serverId) {
			Com_DPrintf("%s : ignoring pre map_restart / outdated client message\n", cl->name);
			return;
		}
		if (cl->messageAcknowledged > cl->gamestateMessage) {
			Com_DPrintf("%s : dropped gamestate, resending\n", cl->name);
			SV_SendClientGameState(cl);
		}
		return;
	}
	if (cl->oldServerTime && serverId == sv.serverId) {
		Com_DPrintf("%s acknowledged gamestate\n", cl->name);
		cl->oldServerTime = 0;
	}
	while (msg->readPosition <= msg->size) {
		int c = MSG_ReadByte(msg);
		if (c == ClientOpEnd || c == -1)
			return;
		if (c == ClientOpCommand) {
			if (!SV_ClientCommand(cl, msg) || cl->state == CS_ZOMBIE)
				return;
			continue;
		}
		if (c == ClientOpMove || c == ClientOpMoveNoDelta) {
			SV_UserMove(cl, msg, c == ClientOpMove);
			return;
		}
		SV_ClientPacketWarning(cl, "WARNING: bad command byte for client %i\n", int(cl - svs.clients));
		return;
	}
}

// [SECTION] DROPPING ----------------------------------------------------------------

void SV_FreeClient(ServerClient *client)
{
	SV_Netchan_FreeQueue(client);
	SV_CloseDownload(client);
}

void SV_DropClientTellingIt(ServerClient *drop, const char *reason)
{
	SV_SendServerCommand(drop, "disconnect \"%s\"", reason);
	drop->lastSnapshotTime = 0;
	SV_SendClientSnapshot(drop);
	SV_DropClient(drop, reason);
}

void SV_DropClient(ServerClient *drop, const char *reason)
{
	if (drop->state == CS_ZOMBIE)
		return;
	bool isBot = drop->channel.peerAddress.type == NA_BOT;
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
