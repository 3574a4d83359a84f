// The server frame: whole game frames of sv_fps for the real time given,
// pings, time-outs and zombies, the time-wrap restart, and the queue of
// reliable commands to each client. Every packet enters here too: the
// connectionless queries (status, info, the remote console) with their
// leaky-bucket rate limits, and master heartbeats.
#include "server/server_local.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iterator>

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

// net_enabled's bit for IPv6 (the network layer names only the IPv4 one).
constexpr int NET_ENABLEV6_BIT = 0x02;

// The resolved addresses of each master (IPv4, IPv6), kept across maps.
static NetAddress masterAddresses[MAX_MASTER_SERVERS][2];

// Resolves one master name for one family into `out`; false when it has
// no such address.
static bool SV_ResolveMaster(const char *name, int family, const char *label, NetAddress *out)
{
	Com_Printf("Resolving %s (%s)\n", name, label);
	int res = NET_StringToAdr(name, out, family);
	if (res == 2)
		out->port = uint16_t(BigShort(PORT_MASTER));
	if (res) {
		Com_Printf("%s resolved to %s\n", name, NET_AdrToStringwPort(*out));
		return true;
	}
	Com_Printf("%s has no %s address.\n", name, label);
	*out = NetAddress{};
	return false;
}

void SV_MasterHeartbeat(const char *tag)
{
	int enabled = Cvar_VariableIntegerValue("net_enabled");
	bool ipv4 = (enabled & NET_ENABLEV4) != 0, ipv6 = (enabled & NET_ENABLEV6_BIT) != 0;
	if (!com_dedicated || com_dedicated->integer != 2 || !(ipv4 || ipv6))
		return;
	if (svs.time < svs.nextHeartbeatTime)
		return;
	if (!Dr_stricmp(Cvar_VariableString("com_gamename"), "Drune3Vale"))
		tag = "DruneVale-1";
	svs.nextHeartbeatTime = svs.time + HEARTBEAT_MSEC;

	for (int i = 0; i < MAX_MASTER_SERVERS; i++) {
		if (!sv_master[i] || !sv_master[i]->string[0])
			continue;
		NetAddress *adr = masterAddresses[i];
		if (sv_master[i]->modified || (adr[0].type == NA_BAD && adr[1].type == NA_BAD)) {
			sv_master[i]->modified = false;
			if (ipv4)
				SV_ResolveMaster(sv_master[i]->string, NA_IP, "IPv4", &adr[0]);
			if (ipv6)
				SV_ResolveMaster(sv_master[i]->string, NA_IP6, "IPv6", &adr[1]);
			if (adr[0].type == NA_BAD && adr[1].type == NA_BAD) {
				Com_Printf("Couldn't resolve address: %s\n", sv_master[i]->string);
				Cvar_Set(sv_master[i]->name, "");
				sv_master[i]->modified = false;
				continue;
			}
		}
		Com_Printf("Sending heartbeat to %s\n", sv_master[i]->string);
		for (int family = 0; family < 2; family++) {
			if (adr[family].type != NA_BAD)
				SV_OobPrint(adr[family], "heartbeat %s\n", tag);
		}
	}
}

void SV_MasterShutdown()
{
	svs.nextHeartbeatTime = -9999;
	SV_MasterHeartbeat("DarkPlaces");
	svs.nextHeartbeatTime = -9999;
	SV_MasterHeartbeat("DarkPlaces");
}

// [SECTION] RATE LIMITS -----------------------------------------------------------

static RateLimitBucket buckets[MAX_BUCKETS];
static RateLimitBucket *bucketHashes[MAX_HASHES];
// New addresses while every bucket of the pool is busy, all together.
static RateLimitBucket overflowBucket;
RateLimitBucket outboundLeakyBucket;
RateLimitBucket infoBucket;
// Addresses without address bytes (loopback, bots, broadcast) would take a
// new pool bucket at every request and could use the pool up; each such
// type shares one bucket instead.
static RateLimitBucket typeBuckets[8];
// Every remote-console password comparison, from all addresses together:
// a sender picks its own source address, so only a shared limit keeps the
// guess rate the same however many addresses send.
static RateLimitBucket rconBucket;
constexpr int RCON_BURST = 10, RCON_PERIOD = 100;   // 10 a second
// Requests held back by it since the last warning, and when that was.
static struct {
	int held;
	bool warned;
	int lastWarning;
	int comparisons;   // every comparison made, for the tests
} rconFlood;
// Addresses that gave the right password: while a flood from elsewhere
// holds the shared limit, each of them is still compared once a second, so
// the operator keeps the console. One that forges such an address gains a
// guess a second, no more.
constexpr int RCON_TRUSTED = 8;
constexpr int RCON_TRUSTED_BURST = 2, RCON_TRUSTED_PERIOD = 1000;
static struct {
	NetAddress address;
	int lastGood;          // Sys_Milliseconds of its last right password
	RateLimitBucket bucket;
} rconTrusted[RCON_TRUSTED];

static int SVC_HashForAddress(const NetAddress &address)
{
	const byte *ip = nullptr;
	int size = 0;
	if (address.type == NA_IP) {
		ip = address.ip;
		size = 4;
	} else if (address.type == NA_IP6) {
		ip = address.ip6;
		size = 16;
	}
	int hash = 0;
	for (int i = 0; i < size; i++)
		hash += int(ip[i]) * (i + 119);
	hash = hash ^ (hash >> 10) ^ (hash >> 20);
	return hash & (MAX_HASHES - 1);
}

// The pool's buckets in order of last use, and how many were ever handed out.
static struct {
	RateLimitBucket *oldest, *newest;
	int used;
} bucketUse;

static void SVC_UnlinkUse(RateLimitBucket *b)
{
	if (b->older)
		b->older->newer = b->newer;
	else if (bucketUse.oldest == b)
		bucketUse.oldest = b->newer;
	if (b->newer)
		b->newer->older = b->older;
	else if (bucketUse.newest == b)
		bucketUse.newest = b->older;
	b->older = b->newer = nullptr;
}

static void SVC_MarkUsed(RateLimitBucket *b)
{
	SVC_UnlinkUse(b);
	b->older = bucketUse.newest;
	if (b->older)
		b->older->newer = b;
	bucketUse.newest = b;
	if (!bucketUse.oldest)
		bucketUse.oldest = b;
}

RateLimitBucket *SVC_BucketForAddress(const NetAddress &address, int burst, int period)
{
	(void)burst;
	(void)period;
	if (address.type != NA_IP && address.type != NA_IP6) {
		if (address.type < 0 || address.type >= int(std::size(typeBuckets)))
			return nullptr;
		return &typeBuckets[address.type];
	}
	int hash = SVC_HashForAddress(address);
	for (RateLimitBucket *b = bucketHashes[hash]; b; b = b->next) {
		if ((b->type == NA_IP && address.type == NA_IP && !memcmp(b->address, address.ip, 4)) ||
		    (b->type == NA_IP6 && address.type == NA_IP6 && !memcmp(b->address, address.ip6, 16))) {
			SVC_MarkUsed(b);
			return b;
		}
	}
	// A new address gets a fresh bucket while the pool lasts, then the one
	// unused longest, but only once that one has drained: a bucket taken
	// earlier would hand its address a fresh budget when it comes back.
	// One not drained yet goes to the newest end and the next is looked at,
	// a few at most, so no request scans the pool; when all of those are
	// busy, the new address shares the overflow bucket.
	RateLimitBucket *b = nullptr;
	if (bucketUse.used < MAX_BUCKETS) {
		b = &buckets[bucketUse.used++];
	} else {
		int now = Sys_Milliseconds();
		for (int tries = 0; tries < BUCKET_EVICT_TRIES && !b; tries++) {
			RateLimitBucket *oldest = bucketUse.oldest;
			if (now - oldest->fullTime >= 0)
				b = oldest;
			else
				SVC_MarkUsed(oldest);
		}
		if (!b)
			return &overflowBucket;
		SVC_UnlinkUse(b);
		if (b->prev)
			b->prev->next = b->next;
		else
			bucketHashes[b->hash] = b->next;
		if (b->next)
			b->next->prev = b->prev;
	}
	*b = RateLimitBucket{};
	b->type = address.type;
	if (address.type == NA_IP)
		memcpy(b->address, address.ip, 4);
	else
		memcpy(b->address, address.ip6, 16);
	b->lastTime = b->fullTime = Sys_Milliseconds();
	b->burst = 0;
	b->hash = hash;
	b->next = bucketHashes[hash];
	if (b->next)
		b->next->prev = b;
	bucketHashes[hash] = b;
	SVC_MarkUsed(b);
	return b;
}

bool SVC_RateLimit(RateLimitBucket *bucket, int burst, int period)
{
	if (!bucket)
		return true;
	int now = Sys_Milliseconds();
	int interval = now - bucket->lastTime;
	int expired = interval / period;
	int expiredRemainder = interval % period;
	if (expired > bucket->burst || interval < 0) {
		bucket->burst = 0;
		bucket->lastTime = now;
	} else {
		bucket->burst = int8_t(bucket->burst - expired);
		bucket->lastTime = now - expiredRemainder;
	}
	bool over = bucket->burst >= burst;
	if (!over)
		bucket->burst++;
	bucket->fullTime = bucket->lastTime + bucket->burst * period;
	return over;
}

bool SVC_RateLimitAddress(const NetAddress &from, int burst, int period)
{
	return SVC_RateLimit(SVC_BucketForAddress(from, burst, period), burst, period);
}

// The bytes of connectionless replies not yet drained at sv_oobReplyRate,
// as of oobReplyTime; at most one second's worth may wait.
static int64_t oobReplyBytes;
static int oobReplyTime;

void SV_OobPrint(const NetAddress &to, const char *fmt, ...)
{
	char text[MAX_MSGLEN];
	va_list args;
	va_start(args, fmt);
	int n = vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	if (n < 0)
		return;
	n = std::min(n, int(sizeof(text)) - 1);
	int rate = sv_oobReplyRate ? sv_oobReplyRate->integer : 0;
	if (rate > 0 && !NET_IsLocalAddress(to)) {
		int now = Sys_Milliseconds();
		int elapsed = now - oobReplyTime;
		if (elapsed < 0 || elapsed > 1000)
			elapsed = 1000;
		oobReplyBytes = std::max<int64_t>(0, oobReplyBytes - int64_t(rate) * elapsed / 1000);
		oobReplyTime = now;
		if (oobReplyBytes + 4 + n > rate) {
			Com_DPrintf("connectionless replies over sv_oobReplyRate, dropping one to %s\n", NET_AdrToString(to));
			return;
		}
		oobReplyBytes += 4 + n;
	}
	NET_OutOfBandPrint(NS_SERVER, to, "%s", text);
}

void SV_ResetRateLimits()
{
	memset(buckets, 0, sizeof(buckets));
	memset(bucketHashes, 0, sizeof(bucketHashes));
	memset(typeBuckets, 0, sizeof(typeBuckets));
	bucketUse = {};
	overflowBucket = RateLimitBucket{};
	outboundLeakyBucket = RateLimitBucket{};
	infoBucket = RateLimitBucket{};
	oobReplyBytes = 0;
	oobReplyTime = 0;
	rconBucket = RateLimitBucket{};
	rconFlood = {};
	for (auto &t : rconTrusted)
		t = {};
	memset(masterAddresses, 0, sizeof(masterAddresses));
}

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
		// On its way to the game for too long: a slot held by one who
		// never plays. A download going on moves the deadline on.
		if ((cl->state == CS_CONNECTED || cl->state == CS_PRIMED) && sv_joinTimeout->integer > 0 &&
		    cl->channel.peerAddress.type != NA_BOT) {
			if (cl->downloadName[0] && cl->downloadAckedBlock != cl->joinProgressBlock) {
				cl->joinProgressBlock = cl->downloadAckedBlock;
				cl->joinProgressTime = svs.time;
			}
			if (cl->joinProgressTime > svs.time)
				cl->joinProgressTime = svs.time;   // times from before a map change
			if (svs.time - cl->joinProgressTime > 1000 * sv_joinTimeout->integer) {
				SV_DropClientTellingIt(cl, "did not enter the game in time");
				cl->state = CS_FREE;
				continue;
			}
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

// [SECTION] CONNECTIONLESS QUERIES -------------------------------------------------

// Queries are not answered while a single-player game runs.
bool SV_SinglePlayerRunning()
{
	return Cvar_VariableValue("g_gametype") == 2 || Cvar_VariableIntegerValue("ui_singlePlayerActive");
}

// The shared limit of the status or the info replies; true when the
// request is to be dropped.
static bool SVC_QueryLimited(RateLimitBucket *shared, const char *who)
{
	if (SV_SinglePlayerRunning())
		return true;
	if (SVC_RateLimit(shared, 10, 100)) {
		Com_DPrintf("%s: rate limit exceeded, dropping request\n", who);
		return true;
	}
	return strlen(Cmd_Argv(1)) > 128;
}

static void SVC_Status(const NetAddress &from)
{
	if (SVC_QueryLimited(&outboundLeakyBucket, "SVC_Status"))
		return;
	char infostring[MAX_INFO_STRING];
	Dr_strncpyz(infostring, Cvar_InfoString(CVAR_SERVERINFO), sizeof(infostring));
	Info_SetValueForKey(infostring, "challenge", Cmd_Argv(1));

	static char status[MAX_MSGLEN];
	status[0] = 0;
	size_t statusLength = 0;
	for (int i = 0; svs.clients && i < sv_maxclients->integer; i++) {
		const ServerClient *cl = &svs.clients[i];
		if (cl->state < CS_CONNECTED)
			continue;
		int score = SV_GameDataLocated() ? SV_GameClientNum(i)->persistant[0] : 0;
		char player[1024];
		Com_sprintf(player, sizeof(player), "%i %i \"%s\"\n", score, cl->ping, cl->name);
		size_t playerLength = strlen(player);
		if (statusLength + playerLength >= sizeof(status))
			break;
		memcpy(status + statusLength, player, playerLength + 1);
		statusLength += playerLength;
	}
	SV_OobPrint(from, "statusResponse\n%s\n%s", infostring, status);
}

void SVC_Info(const NetAddress &from)
{
	if (SVC_QueryLimited(&infoBucket, "SVC_Info"))
		return;
	int count = 0, humans = 0;
	for (int i = sv_privateClients->integer; svs.clients && i < sv_maxclients->integer; i++) {
		if (svs.clients[i].state < CS_CONNECTED)
			continue;
		count++;
		if (svs.clients[i].channel.peerAddress.type != NA_BOT)
			humans++;
	}
	char infostring[MAX_INFO_STRING];
	infostring[0] = 0;
	int legacy = Cvar_VariableIntegerValue("com_legacyprotocol");
	Info_SetValueForKey(infostring, "challenge", Cmd_Argv(1));
	Info_SetValueForKey(infostring, "gamename", Cvar_VariableString("com_gamename"));
	Info_SetValueForKey(infostring, "protocol",
		va("%i", legacy > 0 ? legacy : Cvar_VariableIntegerValue("com_protocol")));
	Info_SetValueForKey(infostring, "hostname", sv_hostname->string);
	Info_SetValueForKey(infostring, "mapname", sv_mapname->string);
	Info_SetValueForKey(infostring, "clients", va("%i", count));
	Info_SetValueForKey(infostring, "g_humanplayers", va("%i", humans));
	Info_SetValueForKey(infostring, "sv_maxclients", va("%i", sv_maxclients->integer - sv_privateClients->integer));
	Info_SetValueForKey(infostring, "gametype", va("%i", sv_gametype->integer));
	Info_SetValueForKey(infostring, "pure", va("%i", sv_pure->integer));
	Info_SetValueForKey(infostring, "g_needpass", va("%d", Cvar_VariableIntegerValue("g_needpass")));
	if (sv_minPing->integer)
		Info_SetValueForKey(infostring, "minPing", va("%i", sv_minPing->integer));
	if (sv_maxPing->integer)
		Info_SetValueForKey(infostring, "maxPing", va("%i", sv_maxPing->integer));
	const char *gamedir = Cvar_VariableString("fs_game");
	if (*gamedir)
		Info_SetValueForKey(infostring, "game", gamedir);
	SV_OobPrint(from, "infoResponse\n%s", infostring);
}

void SV_FlushRedirect(const char *outputbuf)
{
	SV_OobPrint(svs.redirectAddress, "print\n%s", outputbuf);
}

bool SV_SecretEquals(const char *secret, const char *given)
{
	// Every byte of both texts is looked at whatever they hold, so the time
	// taken tells nothing about how much of a guess was right.
	size_t a = strlen(secret), b = strlen(given);
	size_t n = a > b ? a : b;
	unsigned diff = unsigned(a ^ b);
	for (size_t i = 0; i < n; i++) {
		unsigned char x = i < a ? (unsigned char)secret[i] : 0;
		unsigned char y = i < b ? (unsigned char)given[i] : 0;
		diff |= unsigned(x ^ y);
	}
	return diff == 0;
}

int SV_RconComparisons()
{
	return rconFlood.comparisons;
}

// Counts a request the shared limit held back; says so at most once a second.
static void SVC_RconHeldBack()
{
	rconFlood.held++;
	int now = Sys_Milliseconds();
	if (rconFlood.warned && now - rconFlood.lastWarning < 1000 && now >= rconFlood.lastWarning)
		return;
	Com_Printf("WARNING: remote console flood: %i requests held back\n", rconFlood.held);
	rconFlood.held = 0;
	rconFlood.warned = true;
	rconFlood.lastWarning = now;
}

// The entry of an address that gave the right password; none for others.
static decltype(&rconTrusted[0]) SVC_RconTrusted(const NetAddress &from)
{
	for (auto &t : rconTrusted) {
		if (t.address.type != NA_BAD && NET_CompareBaseAdr(t.address, from))
			return &t;
	}
	return nullptr;
}

static void SVC_RconRemember(const NetAddress &from)
{
	auto *t = SVC_RconTrusted(from);
	if (!t) {
		t = &rconTrusted[0];
		for (auto &u : rconTrusted) {
			if (u.address.type == NA_BAD) {
				t = &u;
				break;
			}
			if (u.lastGood - t->lastGood < 0)
				t = &u;
		}
		*t = {};
		t->address = from;
		t->bucket.lastTime = Sys_Milliseconds();
	}
	t->lastGood = Sys_Milliseconds();
}

// Each blank-separated word of `text` that is a word of `secret` becomes
// asterisks.
static void SVC_MaskWords(char *text, int size, const char *secret)
{
	if (!strchr(secret, ' '))
		return;
	char out[1024 + 16];
	out[0] = 0;
	const char *p = text;
	while (*p) {
		if ((unsigned char)*p <= ' ') {
			char blank[2] = {*p++, 0};
			Dr_strcat(out, int(sizeof(out)), blank);
			continue;
		}
		const char *end = p;
		while (*end && (unsigned char)*end > ' ')
			end++;
		size_t n = size_t(end - p);
		bool secretWord = false;
		for (const char *w = secret; *w && !secretWord;) {
			while (*w == ' ')
				w++;
			const char *we = w;
			while (*we && *we != ' ')
				we++;
			// Quotes the tokens dropped may cling to the word.
			const char *a = p, *b = end;
			if (a < b && *a == '"')
				a++;
			if (b > a && b[-1] == '"')
				b--;
			secretWord = we > w && size_t(we - w) == size_t(b - a) && !memcmp(w, a, size_t(b - a));
			w = we;
		}
		size_t used = strlen(out);
		if (secretWord)
			Dr_strcat(out, int(sizeof(out)), "********");
		else if (used + n < sizeof(out)) {
			memcpy(out + used, p, n);
			out[used + n] = 0;
		}
		p = end;
	}
	Dr_strncpyz(text, out, size);
}

static void SVC_RemoteCommand(const NetAddress &from)
{
	if (SVC_RateLimit(&rconBucket, RCON_BURST, RCON_PERIOD)) {
		auto *trusted = SVC_RconTrusted(from);
		if (!trusted || SVC_RateLimit(&trusted->bucket, RCON_TRUSTED_BURST, RCON_TRUSTED_PERIOD)) {
			SVC_RconHeldBack();
			return;
		}
	}
	rconFlood.comparisons++;
	const char *password = sv_rconPassword->string;
	bool unset = !password[0];
	// The command is the raw line after the password, keeping the
	// operator's quoting and spacing. A quoted password is one token
	// whatever blanks it holds; a password with blanks may also come
	// unquoted, as the client sends it, and then takes its own length of
	// the line.
	bool valid = !unset && SV_SecretEquals(password, Cmd_Argv(1));
	const char *cmd = Cmd_CmdFrom(2);
	if (!unset && !valid && strchr(password, ' ')) {
		const char *raw = Cmd_CmdFrom(1);
		size_t length = strlen(password);
		char given[MAX_CVAR_VALUE_STRING];
		Dr_strncpyz(given, raw, int(std::min(sizeof(given), length + 1)));
		if (SV_SecretEquals(password, given) && (raw[length] == 0 || (unsigned char)raw[length] <= ' ')) {
			valid = true;
			cmd = raw + length;
			while (*cmd && (unsigned char)*cmd <= ' ')
				cmd++;
		}
	}
	if (valid)
		SVC_RconRemember(from);
	char remaining[1024];
	remaining[0] = 0;
	Dr_strcat(remaining, sizeof(remaining), cmd);
	// The log shows the command, not the value it gives a secret, nor any
	// word of the password a wrong guess split off.
	char shown[1024 + 16];
	Cvar_MaskSecrets(remaining, shown, int(sizeof(shown)), true);
	SVC_MaskWords(shown, int(sizeof(shown)), password);
	Com_Printf("%s from %s: %s\n", valid ? "Rcon" : "Bad rcon", NET_AdrToString(from), shown);

	svs.redirectAddress = from;
	static char outputbuf[SV_OUTPUTBUF_LENGTH];
	Com_BeginRedirect(outputbuf, SV_OUTPUTBUF_LENGTH, SV_FlushRedirect);
	if (unset)
		Com_Printf("No rconpassword set on the server.\n");
	else if (!valid)
		Com_Printf("Bad rconpassword.\n");
	else
		Cmd_ExecuteString(remaining);
	Com_EndRedirect();
}

static void SVC_Disconnect(const NetAddress &)
{
	// a client that started its own server may still send these
}

// The requests a server answers without a connection. Each is refused on
// its sender's limit and its size before the packet is decoded or split
// into tokens, so a flood of large or compressed requests costs a lookup
// each. A connect request's user info is compressed; the rest are text.
static const struct ConnectionlessRequest {
	const char *word;
	void (*handler)(const NetAddress &from);
	int burst, period;    // of the sender's own limit; 0: none
	int maxBytes;         // of the datagram
	bool localExempt;     // the local player's own connects are never held
} connectionlessRequests[] = {
	{"getstatus", SVC_Status, 10, 1000, 4 + 256, false},
	{"getinfo", SVC_Info, 10, 1000, 4 + 256, false},
	{"getchallenge", SV_GetChallenge, 10, 1000, 4 + 256, false},
	// An operator types a few commands a second; a guesser's own address
	// gets no more than that of the shared limit of the comparisons.
	// Its line is split as the console splits one, at most that long.
	{"rcon", SVC_RemoteCommand, 10, 200, 4 + BIG_INFO_STRING, false},
	// The user info compressed: the code may take up to two bytes a
	// character for the rarest ones.
	{"connect", SV_DirectConnect, 10, 1000, 12 + 2 + 2 * CONNECT_MAX_TEXT, true},
	{"disconnect", SVC_Disconnect, 0, 0, 4 + 256, false},
};

// The request a datagram's first word names (in any case), none when it
// names none; read from the bytes, before anything is decoded.
static const ConnectionlessRequest *SVC_RequestOf(const msg_t *msg)
{
	const char *text = reinterpret_cast<const char *>(msg->data + 4);
	int length = msg->size - 4;
	for (const ConnectionlessRequest &r : connectionlessRequests) {
		int n = int(strlen(r.word));
		if (length < n || Dr_stricmpn(text, r.word, n))
			continue;
		if (length == n || (unsigned char)text[n] <= ' ' || (r.handler == SV_DirectConnect && text[n] == '"'))
			return &r;
	}
	return nullptr;
}

static void SV_ConnectionlessPacket(const NetAddress &from, msg_t *msg)
{
	const ConnectionlessRequest *request = SVC_RequestOf(msg);
	if (request && request->burst && !(request->localExempt && NET_IsLocalAddress(from)) &&
	    SVC_RateLimitAddress(from, request->burst, request->period)) {
		Com_DPrintf("%s: rate limit from %s exceeded, dropping request\n", request->word, NET_AdrToString(from));
		return;
	}
	if (request && msg->size > request->maxBytes) {
		Com_DPrintf("%s: %i bytes from %s, dropping request\n", request->word, msg->size, NET_AdrToString(from));
		return;
	}
	if (!request && SVC_RateLimitAddress(from, 10, 1000))
		return;
	MSG_BeginReadingOOB(msg);
	MSG_ReadLong(msg);
	if (msg->size >= 11 && !strncmp("connect", reinterpret_cast<const char *>(msg->data + 4), 7)) {
		// The decoded length comes first: a request that would decode to
		// more than a connect line holds is refused undecoded.
		if (msg->size >= 14 && ((msg->data[12] << 8) | msg->data[13]) > CONNECT_MAX_TEXT) {
			Com_DPrintf("connect: too long from %s, dropping request\n", NET_AdrToString(from));
			return;
		}
		Huff_Decompress(msg, 12);
	}
	if (request && request->handler == SVC_Disconnect)
		return;
	const char *line = MSG_ReadStringLine(msg);
	Cmd_TokenizeString(line);
	const char *c = Cmd_Argv(0);
	Com_DPrintf("SV packet %s : %s\n", NET_AdrToString(from), c);
	// A request spelt oddly (quoted, after blanks) is still one, within
	// the limit of the unknown ones it took.
	for (size_t i = 0; !request && i < std::size(connectionlessRequests); i++) {
		if (!Dr_stricmp(c, connectionlessRequests[i].word) && msg->size <= connectionlessRequests[i].maxBytes)
			request = &connectionlessRequests[i];
	}
	if (request)
		request->handler(from);
	else
		Com_DPrintf("bad connectionless packet from %s:\n%s\n", NET_AdrToString(from), line);
}

// [SECTION] PACKETS ---------------------------------------------------------------

int SV_SendQueuedPackets()
{
	// When the next download pass may run, so that all downloads together
	// keep to sv_dlRate kilobytes a second.
	static int dlNextRound = 0;

	int t = SV_SendQueuedMessages();
	if (t < 0)
		t = 0x7FFFFFFF;
	if (!sv_dlRate->integer)
		return SV_SendDownloadMessages() ? 0 : t;

	int now = Sys_Milliseconds();
	int ahead = dlNextRound - now;
	if (ahead > 0)
		return ahead < t ? ahead + 1 : t;
	int blocks = SV_SendDownloadMessages();
	if (!blocks)
		return t;
	int elapsed = Sys_Milliseconds() - now;
	int delay = int(int64_t(blocks) * MAX_DOWNLOAD_BLKSIZE * 1000 / (int64_t(sv_dlRate->integer) * 1024));
	if (delay <= elapsed + 1) {
		dlNextRound = now + elapsed + 1;
		return std::min(t, 2);
	}
	dlNextRound = now + delay;
	return std::min(t, delay - elapsed);
}

void SV_PacketEvent(const NetAddress &from, msg_t *msg)
{
	if (msg->size < 0 || msg->size > msg->maxsize)
		return;
	if (msg->size >= 4 && Com_ReadLE32(msg->data) == 0xffffffffu) {
		SV_ConnectionlessPacket(from, msg);
		return;
	}
	if (!svs.clients)
		return;
	MSG_BeginReadingOOB(msg);
	MSG_ReadLong(msg);
	int drport = MSG_ReadShort(msg) & 0xffff;
	if (msg->readPosition > msg->size)
		return;  // shorter than its header
	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *cl = &svs.clients[i];
		if (cl->state == CS_FREE || cl->channel.peerAddress.type == NA_BOT)
			continue;  // bots send nothing
		if (!NET_CompareBaseAdr(from, cl->channel.peerAddress))
			continue;
		if (cl->channel.drport != drport)
			continue;
		// A legacy datagram carries no check word, so one forged from
		// another port of the client's address would pass the channel. A
		// new port is taken only after the old one has gone quiet, as a
		// router's new mapping looks; until then such datagrams are ignored.
		if (cl->legacyProtocol && from.port != cl->channel.peerAddress.port &&
		    svs.time - cl->lastPacketTime < LEGACY_PORT_SILENCE_MSEC) {
			Com_DPrintf("SV_PacketEvent: %s: a new port while the old one still talks, ignored\n",
				NET_AdrToStringwPort(from));
			return;
		}
		// Nor does it prove itself by its sequence, so the stream moves on
		// only within a window: a blind forgery far ahead would otherwise
		// make every later datagram of the client look old. A new port
		// must continue the stream closely, as a client whose router gave
		// it a new mapping does.
		if (cl->legacyProtocol) {
			int64_t ahead = int64_t(int32_t(Com_ReadLE32(msg->data) & ~FRAGMENT_BIT)) -
			                cl->channel.lastReceivedSequence;
			int window = from.port != cl->channel.peerAddress.port ? LEGACY_HANDOVER_WINDOW : LEGACY_SEQUENCE_WINDOW;
			if (ahead > window) {
				Com_DPrintf("SV_PacketEvent: %s: sequence %lld ahead of the stream, ignored\n",
					NET_AdrToStringwPort(from), (long long)ahead);
				return;
			}
		}
		// Only a datagram the channel accepts (right sequence and check
		// word) may move the client to a new port: otherwise anybody could
		// redirect its stream with one forged packet.
		bool accepted = SV_Netchan_Process(cl, msg);
		if (accepted && cl->channel.peerAddress.port != from.port) {
			Com_Printf("SV_PacketEvent: fixing up a translated port\n");
			cl->channel.peerAddress.port = from.port;
		}
		if (accepted && cl->state != CS_ZOMBIE) {
			cl->lastPacketTime = svs.time;
			SV_ExecuteClientMessage(cl, msg);
		}
		return;
	}
}
