// User-interface bridge: loading and unloading the module, its entry
// points, and the system calls it makes back into the engine. The server
// browser's data is here too: the three server lists, the master and local
// queries that fill them, the 32 ping slots, the server cache file, and the
// server status queries.
//
// Hostile input: everything the module passes (every address goes through
// the machine's one checked helper with the length the engine touches, and
// a bad one is a drop error; list sources and indexes are checked before
// they index a list), replies from the network (master lists are read only
// from the masters the last request went to, and only within the packet),
// and the cache file (counts outside the lists and short files load empty
// lists; loaded texts are ended inside their fields).
#include "client/client_local.h"

#include "sound/sound.h"
#include "vm/vm.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

// The loaded user-interface module, null while there is none. The functions below that enter it
// test for null first, and CL_ShutdownUI clears it before the module is told to stop.
vm_t *uivm;

constexpr int UI_API_VERSION = 6;
constexpr int UI_OLD_API_VERSION = 4;
// Size of the record UI_GetClientState writes into module memory: three 4-byte words and three
// texts of MAX_STRING_CHARS, so 12 + 3 * 1024 = 3084. The offsets in that function and this number
// must change together.
constexpr int UI_CLIENT_STATE_SIZE = 3084;
constexpr int MAX_PINGREQUESTS = 32;
constexpr int MAX_SERVERSTATUSREQUESTS = 16;
constexpr int MAX_SERVERSPERPACKET = 256;
constexpr int MAX_MASTER_SERVERS = 5;
constexpr int PORT_MASTER = 27950;
constexpr int LOCAL_SCAN_PORTS = 4;           // 27960 and the three after it
constexpr int SERVER_CACHE_LISTS_SIZE = (MAX_GLOBAL_SERVERS + MAX_OTHER_SERVERS) * int(sizeof(ServerListEntry));
// The cache file holds both lists as raw memory, and this byte count is stored in it as a layout
// check. Changing ServerListEntry or a list's capacity stops the build here, a reminder that files
// already saved no longer fit.
static_assert(SERVER_CACHE_LISTS_SIZE == 726528);
#define SERVER_CACHE_FILE "servercache.dat"

// [SECTION] server lists -----------------------------------------------------------

struct PingEntry {
	NetAddress address;  // port 0: a free slot
	int32_t start;
	int32_t time;        // 0 while waiting
	char info[MAX_INFO_STRING];
};
// A slot is in use while its port is not 0. It is filled by CL_UpdateVisiblePings_f or CL_Ping_f,
// timed by CL_ServerInfoPacket, read through CL_GetPing, and freed by setting the port back to 0;
// the other fields keep old values until the slot is filled again.
static PingEntry cl_pinglist[MAX_PINGREQUESTS];

// Pings and status requests typed at the console, apart from the slots the
// interface reuses and clears: their answers are printed, and so is the
// silence of an address that gives none within CONSOLE_QUERY_MSEC.
constexpr int MAX_CONSOLE_QUERIES = 8;
constexpr int CONSOLE_QUERY_MSEC = 3000;
struct ConsoleQuery {
	NetAddress address;  // port 0: a free entry
	int32_t start;
	bool ping;           // else a status request
};
static ConsoleQuery cl_consoleQueries[MAX_CONSOLE_QUERIES];

// The masters the last "globalservers" went to: only their replies count.
static NetAddress masterAsked[MAX_MASTER_SERVERS];
// One flag for each master number, so requests to several masters count side by side. A flag stays
// set until CL_ForgetMasterRequests clears them all.
static bool masterAskedValid[MAX_MASTER_SERVERS];

// The list of a source and its capacity; none for a source that has none.
static ServerListEntry *LAN_List(int source, int **count, int *capacity)
{
	switch (source) {
	case SourceLocal:
		*count = &cls.localServerCount;
		*capacity = MAX_OTHER_SERVERS;
		return cls.localServers;
	case SourceMplayer:
	case SourceGlobal:
		*count = &cls.globalServerCount;
		*capacity = MAX_GLOBAL_SERVERS;
		return cls.globalServers;
	case SourceFavorites:
		*count = &cls.favoriteServerCount;
		*capacity = MAX_OTHER_SERVERS;
		return cls.favoriteServers;
	default:
		return nullptr;
	}
}

// Entry n of a source's list, valid from 0 up to the list's capacity.
ServerListEntry *LAN_GetServerPtr(int source, int n)
{
	// Preset because LAN_List leaves count and capacity untouched for a source without a list; the
	// null list is what callers must test before using either.
	int *count = nullptr, capacity = 0;
	ServerListEntry *list = LAN_List(source, &count, &capacity);
	if (!list || n < 0 || n >= capacity)
		return nullptr;
	return &list[n];
}

// Sets an entry to "address known, nothing else". The ping of -1 marks it as not yet asked, which
// is what CL_UpdateVisiblePings_f looks for. The visible flag is deliberately not part of this: an
// entry keeps the mark it had from LAN_MarkServerVisible.
void CL_InitServerInfo(ServerListEntry *server, const NetAddress *address)
{
	server->address = *address;
	server->clients = 0;
	server->hostName[0] = 0;
	server->mapName[0] = 0;
	server->maxClients = 0;
	server->maxPing = 0;
	server->minPing = 0;
	server->ping = -1;
	server->game[0] = 0;
	server->gameType = 0;
	server->netType = 0;
	server->punkbuster = 0;
	server->humanPlayers = 0;
	server->needPassword = 0;
}

// With a null info the texts and numbers stay as they are and the ping alone changes; CL_Ping_f
// uses that to put an entry back to 0. With an info string each listed field is overwritten, so a
// key that is absent replaces an older value too.
void CL_SetServerInfo(ServerListEntry *server, const char *info, int ping)
{
	if (info) {
		server->clients = atoi(Info_ValueForKey(info, "clients"));
		Dr_strncpyz(server->hostName, Info_ValueForKey(info, "hostname"), sizeof(server->hostName));
		Dr_strncpyz(server->mapName, Info_ValueForKey(info, "mapname"), sizeof(server->mapName));
		server->maxClients = atoi(Info_ValueForKey(info, "sv_maxclients"));
		Dr_strncpyz(server->game, Info_ValueForKey(info, "game"), sizeof(server->game));
		server->gameType = atoi(Info_ValueForKey(info, "gametype"));
		server->netType = atoi(Info_ValueForKey(info, "nettype"));
		server->minPing = atoi(Info_ValueForKey(info, "minping"));
		server->maxPing = atoi(Info_ValueForKey(info, "maxping"));
		server->punkbuster = atoi(Info_ValueForKey(info, "punkbuster"));
		server->humanPlayers = atoi(Info_ValueForKey(info, "g_humanplayers"));
		server->needPassword = atoi(Info_ValueForKey(info, "g_needpass"));
	}
	server->ping = ping;
}

// Updates each matching entry, since one server may stand in the local, global and favourite lists
// at once. The search covers the full capacity and not just the count, so it does not depend on a
// count that is -1 while a master's reply is awaited.
void CL_SetServerInfoByAddress(const NetAddress &from, const char *info, int ping)
{
	for (int source : {SourceLocal, SourceGlobal, SourceFavorites}) {
		int *count = nullptr, capacity = 0;
		ServerListEntry *list = LAN_List(source, &count, &capacity);
		for (int i = 0; i < capacity; i++)
			if (NET_CompareAdr(from, list[i].address))
				CL_SetServerInfo(&list[i], info, ping);
	}
}

// Picks a slot for a new ping and frees it. A slot is passed over while its query is under 500 ms
// old, or when its answer took under 500 ms and may still be waiting to be read. One unanswered
// for 600 ms is taken, as is one answered in 700 ms. If none qualifies, the one started earliest
// is given up, so the result is never null.
static PingEntry *CL_GetFreePing()
{
	for (PingEntry &p : cl_pinglist) {
		if (p.address.port) {
			if (!p.time) {
				if (Sys_Milliseconds() - p.start < 500)
					continue;
			} else if (p.time < 500) {
				continue;
			}
		}
		p.address.port = 0;
		return &p;
	}
	PingEntry *best = &cl_pinglist[0];
	for (PingEntry &p : cl_pinglist)
		if (p.start < best->start)
			best = &p;
	best->address.port = 0;
	return best;
}

int CL_GetPingQueueCount()
{
	int count = 0;
	for (const PingEntry &p : cl_pinglist)
		if (p.address.port)
			count++;
	return count;
}

void CL_ClearPing(int n)
{
	if (n < 0 || n >= MAX_PINGREQUESTS)
		return;
	cl_pinglist[n].address.port = 0;
}

// Reads slot n as text address and ping; a bad index or free slot gives an empty text and 0. The
// result is also written into the server lists, so polling a slot has an effect beyond the two
// outputs. The slot is not freed here: the caller does that with CL_ClearPing.
void CL_GetPing(int n, char *buf, int buflen, int *pingtime)
{
	if (n < 0 || n >= MAX_PINGREQUESTS || !cl_pinglist[n].address.port) {
		if (buflen > 0)
			buf[0] = 0;
		*pingtime = 0;
		return;
	}
	const char *str = NET_AdrToStringwPort(cl_pinglist[n].address);
	if (buflen > 0)
		Dr_strncpyz(buf, str, buflen);
	int time = cl_pinglist[n].time;
	// A time of 0 means no answer yet. The age of the query is then reported as the ping once it
	// reaches cl_maxPing, which counts as at least 100. With cl_maxPing at 50, an age of 80 ms
	// still gives 0 (waiting), and 120 ms gives 120, which callers treat as finished.
	if (!time) {
		time = Sys_Milliseconds() - cl_pinglist[n].start;
		int maxPing = Cvar_VariableIntegerValue("cl_maxPing");
		if (maxPing < 100)
			maxPing = 100;
		if (time < maxPing)
			time = 0;
	}
	CL_SetServerInfoByAddress(cl_pinglist[n].address, cl_pinglist[n].info, time);
	*pingtime = time;
}

// Copies the info string of a slot, empty while no answer has come. A buffer length below 1 leaves
// the buffer untouched, because not even the ending zero would fit.
void CL_GetPingInfo(int n, char *buf, int buflen)
{
	if (buflen < 1)
		return;
	if (n < 0 || n >= MAX_PINGREQUESTS || !cl_pinglist[n].address.port) {
		buf[0] = 0;
		return;
	}
	Dr_strncpyz(buf, cl_pinglist[n].info, buflen);
}

static void CL_SendGetInfo(const NetAddress &to)
{
	NET_OutOfBandPrint(NS_CLIENT, to, "getinfo xxx");
}

// A new query replaces one of the same kind to the same address, else
// takes a free entry, else the oldest.
static void CL_AddConsoleQuery(const NetAddress &to, bool ping)
{
	ConsoleQuery *q = &cl_consoleQueries[0];
	for (ConsoleQuery &c : cl_consoleQueries) {
		if (c.address.port && c.ping == ping && NET_CompareAdr(c.address, to)) {
			q = &c;
			break;
		}
		// A free entry beats one in use, and among entries in use the older start wins; once q is
		// free nothing replaces it except an exact match, which ends the loop above. With entries
		// started at 500, 200 and 900 and none free, the one from 200 is overwritten.
		bool better = !c.address.port ? q->address.port != 0 : q->address.port && c.start < q->start;
		if (better)
			q = &c;
	}
	q->address = to;
	q->start = Sys_Milliseconds();
	q->ping = ping;
}

// The milliseconds since the console asked `from` (at least 1), the query
// then done; -1 when it did not ask.
static int CL_ConsoleQueryAnswered(const NetAddress &from, bool ping)
{
	for (ConsoleQuery &c : cl_consoleQueries) {
		if (c.address.port && c.ping == ping && NET_CompareAdr(c.address, from)) {
			// Freeing the entry makes the answer count once and keeps CL_CheckConsoleQueries from
			// later reporting silence for an address that did reply.
			c.address.port = 0;
			int ms = Sys_Milliseconds() - c.start;
			return ms < 1 ? 1 : ms;
		}
	}
	return -1;
}

// Meant to be called repeatedly: it reports each console query that has waited CONSOLE_QUERY_MSEC
// or longer and frees it, so the message comes once for each query.
void CL_CheckConsoleQueries()
{
	for (ConsoleQuery &c : cl_consoleQueries) {
		if (c.address.port && Sys_Milliseconds() - c.start >= CONSOLE_QUERY_MSEC) {
			Com_Printf("%s did not answer the %s within %d seconds\n", NET_AdrToStringwPort(c.address),
				c.ping ? "ping" : "status request", CONSOLE_QUERY_MSEC / 1000);
			c.address.port = 0;
		}
	}
}

// One polling step for the server browser: it starts pings for visible entries not yet asked,
// while slots are free, then collects slots that are finished. The result is true while pings were
// in flight, started or collected in this step, so the module can keep calling until it turns
// false.
bool CL_UpdateVisiblePings_f(int source)
{
	if (source < 0 || source > SourceFavorites)
		return false;
	// Remembered beyond this call: CL_ServerInfoPacket adds unknown servers to the local list just
	// while this is SourceLocal.
	cls.pingUpdateSource = source;
	bool status = false;
	int slots = CL_GetPingQueueCount();
	if (slots < MAX_PINGREQUESTS) {
		ServerListEntry *server = nullptr;
		int max = 0;
		switch (source) {
		case SourceLocal:
			server = cls.localServers;
			max = cls.localServerCount;
			break;
		case SourceGlobal:
			server = cls.globalServers;
			max = cls.globalServerCount;
			break;
		case SourceFavorites:
			server = cls.favoriteServers;
			max = cls.favoriteServerCount;
			break;
		default:
			return false;
		}
		// The count is held to the list's capacity before it serves as the loop's end. A global
		// count of -1, set while a master's reply is awaited, passes through and makes the loop
		// run zero times.
		if (max > (source == SourceGlobal ? MAX_GLOBAL_SERVERS : MAX_OTHER_SERVERS))
			max = source == SourceGlobal ? MAX_GLOBAL_SERVERS : MAX_OTHER_SERVERS;
		for (int i = 0; i < max; i++) {
			if (!server[i].visible)
				continue;
			if (server[i].ping == -1) {
				if (slots >= MAX_PINGREQUESTS)
					break;
				// Looks first for a slot already asking this address, so that an entry is not
				// queried twice at the same time.
				int j = 0;
				for (; j < MAX_PINGREQUESTS; j++)
					if (cl_pinglist[j].address.port && NET_CompareAdr(cl_pinglist[j].address, server[i].address))
						break;
				if (j >= MAX_PINGREQUESTS) {
					status = true;
					// This search must succeed: slots was counted from the same table and is below
					// MAX_PINGREQUESTS, so at least one port is 0. That is why slots has to be
					// raised for each slot filled below; without it j could run past the table.
					for (j = 0; j < MAX_PINGREQUESTS; j++)
						if (!cl_pinglist[j].address.port)
							break;
					cl_pinglist[j].address = server[i].address;
					cl_pinglist[j].start = Sys_Milliseconds();
					cl_pinglist[j].time = 0;
					cl_pinglist[j].info[0] = 0;
					CL_SendGetInfo(cl_pinglist[j].address);
					slots++;
				}
			} else if (server[i].ping == 0 && source == SourceGlobal && cls.globalServerAddressCount > 0) {
				// A server that did not answer gives way to one not yet tried.
				cls.globalServerAddressCount--;
				int visible = server[i].visible;
				CL_InitServerInfo(&server[i], &cls.globalServerAddresses[cls.globalServerAddressCount]);
				server[i].visible = visible;
			}
		}
	}
	if (slots)
		status = true;
	// Collects finished slots. CL_GetPing has already stored the ping in the lists, so the text in
	// buff is not needed. A time other than 0 means answered or waited too long, and in both cases
	// the slot is freed for the next entries.
	for (int i = 0; i < MAX_PINGREQUESTS; i++) {
		if (!cl_pinglist[i].address.port)
			continue;
		char buff[MAX_STRING_CHARS];
		int pingTime;
		CL_GetPing(i, buff, sizeof(buff), &pingTime);
		if (pingTime != 0) {
			CL_ClearPing(i);
			status = true;
		}
	}
	return status;
}

// Empties the local list and sends getinfo to the local network. The answers arrive later in
// CL_ServerInfoPacket, which fills the list from the front.
void CL_LocalServers_f()
{
	Com_Printf("Scanning for servers on the local network...\n");
	cls.localServerCount = 0;
	cls.pingUpdateSource = SourceLocal;
	// The entries have to be cleared and not just the count, because CL_ServerInfoPacket finds the
	// end of the list by the first entry with port 0. The visible mark is carried over, so servers
	// found by this scan appear without being marked again.
	for (ServerListEntry &e : cls.localServers) {
		int visible = e.visible;
		e = ServerListEntry{};
		e.visible = visible;
	}
	static const char message[] = "\xff\xff\xff\xffgetinfo xxx";
	// Each packet is sent in two rounds because datagrams can get lost. Two rounds over four
	// ports, as broadcast and as IPv6 multicast, make 16 packets; a server that answers twice is
	// recognised by its address and listed once. The length leaves out the literal's ending zero.
	for (int round = 0; round < 2; round++) {
		for (int port = 0; port < LOCAL_SCAN_PORTS; port++) {
			NetAddress to = {};
			to.port = BigShort(short(PORT_SERVER + port));
			to.type = NA_BROADCAST;
			NET_SendPacket(NS_CLIENT, int(sizeof(message) - 1), message, to);
			to.type = NA_MULTICAST6;
			NET_SendPacket(NS_CLIENT, int(sizeof(message) - 1), message, to);
		}
	}
}

void CL_GlobalServers_f()
{
	int count = Cmd_Argc();
	// Master numbers start at 0 while the cvars start at 1: "globalservers 0 68" reads sv_master1,
	// and number 4 reads sv_master5. With no argument masterNum becomes -1, though the count test
	// already leads to the usage text.
	int masterNum = count >= 2 ? atoi(Cmd_Argv(1)) : -1;
	if (count < 3 || masterNum < 0 || masterNum > MAX_MASTER_SERVERS - 1) {
		Com_Printf("usage: globalservers <master# 0-%d> <protocol> [keywords]\n", MAX_MASTER_SERVERS - 1);
		return;
	}
	const char *masteraddress = Cvar_VariableString(va("sv_master%d", masterNum + 1));
	if (!*masteraddress) {
		Com_Printf("CL_GlobalServers_f: Error: No master server address given.\n");
		return;
	}
	NetAddress to;
	int i = NET_StringToAdr(masteraddress, &to, NA_UNSPEC);
	if (!i) {
		Com_Printf("CL_GlobalServers_f: Error: could not resolve address of master %s\n", masteraddress);
		return;
	}
	// A result of 2 is the case where the port has to be filled in here, in network byte order;
	// any other success keeps the port NET_StringToAdr produced.
	if (i == 2)
		to.port = BigShort(short(PORT_MASTER));
	Com_Printf("Requesting servers from master %s...\n", masteraddress);
	cls.pingUpdateSource = SourceGlobal;
	// The count of -1 means "asked, nothing received yet". The first accepted reply turns it into
	// 0 and starts a fresh list, while further replies add to that list. LAN_AddServer refuses the
	// global list in the meantime.
	cls.globalServerCount = -1;
	// A reply is taken only from a master this request went to.
	masterAsked[masterNum] = to;
	masterAskedValid[masterNum] = true;

	char command[MAX_STRING_CHARS];
	const char *gamename = Cvar_VariableString("com_gamename");
	// A master reached over IPv6 gets the extended request, whose reply may carry both address
	// kinds; the word ipv6 is added when IPv4 is switched off. Other masters get the plain
	// request, with the game name left out for one particular game. Arguments from the third on
	// follow as keywords, so "globalservers 0 68 empty full" ends in "68 empty full".
	if (to.type == NA_IP6) {
		if (Cvar_VariableIntegerValue("net_enabled") & NET_ENABLEV4)
			Com_sprintf(command, sizeof(command), "getserversExt %s %s", gamename, Cmd_Argv(2));
		else
			Com_sprintf(command, sizeof(command), "getserversExt %s %s ipv6", gamename, Cmd_Argv(2));
	} else if (!Dr_stricmp(gamename, "Drune3Vale")) {
		Com_sprintf(command, sizeof(command), "getservers %s", Cmd_Argv(2));
	} else {
		Com_sprintf(command, sizeof(command), "getservers %s %s", gamename, Cmd_Argv(2));
	}
	for (i = 3; i < count; i++) {
		Dr_strcat(command, sizeof(command), " ");
		Dr_strcat(command, sizeof(command), Cmd_Argv(i));
	}
	// The command goes through "%s" because it holds typed keywords; used as the format itself, a
	// percent sign in them would be read as a conversion.
	NET_OutOfBandPrint(NS_SERVER, to, "%s", command);
}

// Whether a master list comes from a master the last request went to.
static bool CL_FromAskedMaster(const NetAddress &from)
{
	for (int i = 0; i < MAX_MASTER_SERVERS; i++)
		if (masterAskedValid[i] && NET_CompareAdr(from, masterAsked[i]))
			return true;
	return false;
}

// After this no master list is accepted until CL_GlobalServers_f asks again.
void CL_ForgetMasterRequests()
{
	for (bool &v : masterAskedValid)
		v = false;
}

// Reads a master's list in two stages: the addresses are first parsed into a local array, then
// merged into the global list. With extended set, records starting with a slash and holding IPv6
// addresses are read as well as the IPv4 ones that start with a backslash.
void CL_ServersResponsePacket(const NetAddress *from, msg_t *msg, bool extended)
{
	if (!from || !CL_FromAskedMaster(*from)) {
		Com_DPrintf("CL_ServersResponsePacket: not from a master asked\n");
		return;
	}
	Com_Printf("CL_ServersResponsePacket\n");
	// The first reply since the request starts the list over. Later packets find a count of 0 or
	// more and append, which lets one list span several packets.
	if (cls.globalServerCount == -1) {
		cls.globalServerCount = 0;
		cls.globalServerAddressCount = 0;
	}

	NetAddress addresses[MAX_SERVERSPERPACKET];
	int numservers = 0;
	const byte *buffptr = msg->data;
	const byte *buffend = buffptr + msg->size;
	// Skips the reply's leading words up to the first record mark.
	while (buffptr < buffend) {
		if (*buffptr == '\\' || (extended && *buffptr == '/'))
			break;
		buffptr++;
	}
	while (buffptr + 1 < buffend) {
		NetAddress a = {};
		if (*buffptr == '\\') {
			buffptr++;
			// After the mark, an IPv4 record needs 4 address bytes and 2 port bytes. Checking for
			// all 6 at once covers the two port reads further down as well; the IPv6 case does the
			// same with 16 + 2 = 18.
			if (buffend - buffptr < 6)
				break;
			a.type = NA_IP;
			memcpy(a.ip, buffptr, 4);
			buffptr += 4;
		} else if (extended && *buffptr == '/') {
			buffptr++;
			if (buffend - buffptr < 18)
				break;
			a.type = NA_IP6;
			memcpy(a.ip6, buffptr, 16);
			buffptr += 16;
			// The packet carries no scope for an IPv6 address, so the one the master was reached
			// through is used.
			a.scope_id = from->scope_id;
		} else {
			break;
		}
		// The port comes high byte first. Bytes 0x6D and 0x38 give 0x6D38 = 27960, which BigShort
		// then puts into the network order that NetAddress keeps.
		a.port = BigShort(short((buffptr[0] << 8) | buffptr[1]));
		buffptr += 2;
		// A record counts just when another mark follows it. A list cut off in the middle
		// therefore loses its last record instead of yielding a half-read address, and the final
		// real record relies on the mark of the closing text.
		if (buffptr >= buffend || (*buffptr != '\\' && *buffptr != '/'))
			break;
		addresses[numservers++] = a;
		if (numservers >= MAX_SERVERSPERPACKET)
			break;
	}

	int count = cls.globalServerCount;
	for (int i = 0; i < numservers && count < MAX_GLOBAL_SERVERS; i++) {
		// Masters may list the same server, and one reply may repeat it, so each address is
		// compared with the entries already taken, including those added earlier in this loop.
		int j = 0;
		for (; j < count; j++)
			if (NET_CompareAdr(cls.globalServers[j].address, addresses[i]))
				break;
		if (j < count)
			continue;
		CL_InitServerInfo(&cls.globalServers[count], &addresses[i]);
		count++;
		if (count >= MAX_GLOBAL_SERVERS && i + 1 < numservers) {
			for (int k = i + 1; k < numservers && cls.globalServerAddressCount < MAX_GLOBAL_SERVERS; k++)
				cls.globalServerAddresses[cls.globalServerAddressCount++] = addresses[k];
			break;
		}
	}
	cls.globalServerCount = count;
	Com_Printf("%d servers parsed (total %d)\n", numservers, cls.globalServerCount + cls.globalServerAddressCount);
}

// Handles a getinfo answer in three steps: it reports a ping typed at the console, drops servers
// of another game or protocol, then gives the answer to the waiting ping slot. An answer no slot
// waits for can become a new entry of the local list.
void CL_ServerInfoPacket(const NetAddress &from, msg_t *msg)
{
	// Done before the game and protocol tests, so a ping typed at the console is reported even for
	// a server the browser then ignores.
	int asked = CL_ConsoleQueryAnswered(from, true);
	if (asked >= 0)
		Com_Printf("ping time %dms from %s\n", asked, NET_AdrToStringwPort(from));
	const char *infoString = MSG_ReadString(msg);
	const char *gamename = Info_ValueForKey(infoString, "gamename");
	int legacy = Cvar_VariableIntegerValue("com_legacyprotocol");
	// The game name must match exactly. An empty name passes when com_legacyprotocol is set, and
	// the protocol test below likewise accepts that older number next to com_protocol.
	if (strcmp(gamename, Cvar_VariableString("com_gamename")) != 0 && !(legacy && !gamename[0])) {
		Com_DPrintf("Game mismatch in info packet: %s\n", infoString);
		return;
	}
	int prot = atoi(Info_ValueForKey(infoString, "protocol"));
	if (prot != Cvar_VariableIntegerValue("com_protocol") && !(legacy && prot == legacy)) {
		Com_DPrintf("Different protocol info packet: %s\n", infoString);
		return;
	}

	for (PingEntry &p : cl_pinglist) {
		if (p.address.port && !p.time && NET_CompareAdr(from, p.address)) {
			p.time = Sys_Milliseconds() - p.start;
			// An answer within the same millisecond is stored as 1, because a time of 0 would mean
			// the slot is still waiting.
			if (p.time < 1)
				p.time = 1;
			Com_DPrintf("ping time %dms from %s\n", p.time, NET_AdrToString(from));
			Dr_strncpyz(p.info, infoString, sizeof(p.info));
			// The nettype is worked out from the sender's address: 1 for IPv4, 2 for IPv6, 0 for
			// anything else. It is set in the slot's copy after the copying, so it replaces a
			// value the server may have sent. The lists receive the string as sent here, and the
			// slot's copy when CL_GetPing runs.
			int type = from.type == NA_BROADCAST || from.type == NA_IP ? 1 : from.type == NA_IP6 ? 2 : 0;
			Info_SetValueForKey(p.info, "nettype", va("%d", type));
			CL_SetServerInfoByAddress(from, infoString, p.time);
			return;
		}
	}

	if (cls.pingUpdateSource != SourceLocal)
		return;
	int i = 0;
	for (; i < MAX_OTHER_SERVERS; i++) {
		// The first entry with port 0 ends the list, so i becomes the place for a new server.
		// Meeting the sender earlier means a repeated answer to the scan, which is dropped.
		if (!cls.localServers[i].address.port)
			break;
		if (NET_CompareAdr(from, cls.localServers[i].address))
			return;
	}
	if (i == MAX_OTHER_SERVERS) {
		Com_DPrintf("MAX_OTHER_SERVERS hit, dropping infoResponse\n");
		return;
	}
	cls.localServerCount = i + 1;
	CL_InitServerInfo(&cls.localServers[i], &from);

	char info[MAX_INFO_STRING];
	Dr_strncpyz(info, MSG_ReadString(msg), MAX_INFO_STRING);
	if (info[0]) {
		size_t len = strlen(info);
		// The newline and a new ending zero take places len and len + 1, so both must lie inside
		// the array. In an array of 1024 a text of 1022 characters still gets its newline, one of
		// 1023 does not.
		if (info[len - 1] != '\n' && len + 1 < sizeof(info)) {
			info[len] = '\n';
			info[len + 1] = 0;
		}
		Com_Printf("%s: %s", NET_AdrToStringwPort(from), info);
	}
}

// An unknown option gives a warning but the ping still goes out, with the address family left
// open. The query takes a ping slot, so the answer can reach the lists, and also a console entry,
// so the answer or its absence is printed even if the interface clears the slot.
void CL_Ping_f()
{
	int argc = Cmd_Argc();
	if (argc != 2 && argc != 3) {
		Com_Printf("usage: ping [-4|-6] server\n");
		return;
	}
	NetAddressType family = NA_UNSPEC;
	const char *server = Cmd_Argv(1);
	if (argc == 3) {
		server = Cmd_Argv(2);
		if (!strcmp(Cmd_Argv(1), "-4"))
			family = NA_IP;
		else if (!strcmp(Cmd_Argv(1), "-6"))
			family = NA_IP6;
		else
			Com_Printf("warning: only -4 or -6 as address type understood.\n");
	}
	NetAddress to;
	if (!NET_StringToAdr(server, &to, family))
		return;
	PingEntry *p = CL_GetFreePing();
	p->address = to;
	p->start = Sys_Milliseconds();
	p->time = 0;
	p->info[0] = 0;
	CL_SetServerInfoByAddress(to, nullptr, 0);
	CL_SendGetInfo(to);
	CL_AddConsoleQuery(to, true);
}

// The file is the two counts, the size of the lists and the two whole arrays, 12 + 726528 bytes.
// The arrays are written at full capacity whatever the counts are, so the file has a fixed length.
// LAN_LoadCachedServers must read the same order.
void LAN_SaveServersToCache()
{
	FileHandle f = FS_SV_FOpenFileWrite(SERVER_CACHE_FILE);
	if (!f) {
		Com_Printf("Couldn't write %s.\n", SERVER_CACHE_FILE);
		return;
	}
	int32_t size = SERVER_CACHE_LISTS_SIZE;
	FS_Write(&cls.globalServerCount, 4, f);
	FS_Write(&cls.favoriteServerCount, 4, f);
	FS_Write(&size, 4, f);
	FS_Write(cls.globalServers, int(sizeof(cls.globalServers)), f);
	FS_Write(cls.favoriteServers, int(sizeof(cls.favoriteServers)), f);
	FS_FCloseFile(f);
}

// Loaded texts end inside their fields.
static void LAN_EndTexts(ServerListEntry *list, int count)
{
	for (int i = 0; i < count; i++) {
		list[i].hostName[sizeof(list[i].hostName) - 1] = 0;
		list[i].mapName[sizeof(list[i].mapName) - 1] = 0;
		list[i].game[sizeof(list[i].game) - 1] = 0;
	}
}

void LAN_LoadCachedServers()
{
	cls.globalServerCount = cls.favoriteServerCount = cls.globalServerAddressCount = 0;
	FileHandle f;
	if (FS_SV_FOpenFileRead(SERVER_CACHE_FILE, &f) < 0 || !f)
		return;
	int32_t global = 0, favorites = 0, size = 0;
	// The chain reads in file order and stops at the first failure, so the large reads happen just
	// after size and counts have passed. The counts go into local variables and reach the lists
	// once everything is read; a file that ends early thus leaves counts of 0.
	bool ok = FS_Read(&global, 4, f) == 4 && FS_Read(&favorites, 4, f) == 4 && FS_Read(&size, 4, f) == 4
		&& size == SERVER_CACHE_LISTS_SIZE && global >= 0 && global <= MAX_GLOBAL_SERVERS && favorites >= 0
		&& favorites <= MAX_OTHER_SERVERS
		&& FS_Read(cls.globalServers, int(sizeof(cls.globalServers)), f) == int(sizeof(cls.globalServers))
		&& FS_Read(cls.favoriteServers, int(sizeof(cls.favoriteServers)), f) == int(sizeof(cls.favoriteServers));
	FS_FCloseFile(f);
	if (!ok) {
		cls.globalServerCount = cls.favoriteServerCount = cls.globalServerAddressCount = 0;
		return;
	}
	cls.globalServerCount = global;
	cls.favoriteServerCount = favorites;
	LAN_EndTexts(cls.globalServers, global);
	LAN_EndTexts(cls.favoriteServers, favorites);
}

// [SECTION] server status ----------------------------------------------------------

struct ServerStatusRequest {
	char statusText[BIG_INFO_STRING];
	NetAddress address;
	int32_t replyTime;
	int32_t requestTime;
	// 1 from the sending of a request until CL_ServerStatusResponse has stored the answer; the
	// text may be handed out once it is 0.
	int32_t pending;
	int32_t printReply;
	// 1 when nobody needs the entry any longer, which lets CL_GetServerStatus give it to another
	// address.
	int32_t retrieved;
};
static ServerStatusRequest cl_serverStatusList[MAX_SERVERSTATUSREQUESTS];

// Finds the entry for an address: its own one first, then a released one, then the one with the
// oldest request. The result is never null but may still belong to another address, so callers
// compare the address or overwrite it.
ServerStatusRequest *CL_GetServerStatus(const NetAddress &from)
{
	for (ServerStatusRequest &s : cl_serverStatusList)
		if (NET_CompareAdr(from, s.address))
			return &s;
	for (ServerStatusRequest &s : cl_serverStatusList)
		if (s.retrieved)
			return &s;
	ServerStatusRequest *oldest = &cl_serverStatusList[0];
	for (ServerStatusRequest &s : cl_serverStatusList)
		if (s.requestTime < oldest->requestTime)
			oldest = &s;
	return oldest;
}

// Polled by the module: the first call sends the request, later ones return 0 until the answer is
// there, then the text is copied and 1 returned. A null address releases all entries, and a null
// buffer releases the entry found for this address. The table starts zeroed, with nothing
// released, so the call with a null address is what first opens it for requests.
int CL_ServerStatus(const char *serverAddress, char *serverStatusString, int maxLen)
{
	if (!serverAddress) {
		for (ServerStatusRequest &s : cl_serverStatusList) {
			s.address.port = 0;
			s.retrieved = 1;
		}
		return 0;
	}
	NetAddress to;
	if (!NET_StringToAdr(serverAddress, &to, NA_UNSPEC))
		return 0;
	ServerStatusRequest *s = CL_GetServerStatus(to);
	if (!serverStatusString) {
		s->retrieved = 1;
		return 0;
	}
	auto request = [&] {
		s->address = to;
		s->pending = 1;
		s->printReply = 0;
		s->retrieved = 0;
		s->replyTime = 0;
		s->requestTime = Com_Milliseconds();
		NET_OutOfBandPrint(NS_CLIENT, to, "getstatus");
	};
	if (NET_CompareAdr(to, s->address)) {
		if (!s->pending) {
			if (maxLen > 0)
				Dr_strncpyz(serverStatusString, s->statusText, maxLen);
			s->retrieved = 1;
			// A request time of 0 makes this entry the first choice when CL_GetServerStatus has to
			// fall back on the oldest.
			s->requestTime = 0;
			return 1;
		}
		// Asks again when the answer is overdue. With a resend time of 750 and a request at 10000,
		// a poll at 10750 still waits and one at 10751 sends again.
		if (s->requestTime < Com_Milliseconds() - Cvar_VariableIntegerValue("cl_serverStatusResendTime"))
			request();
		return 0;
	}
	// The entry belongs to another address here. It is taken over if released; otherwise the
	// caller gets 0 and may try again later, so a request still under way is not lost.
	if (s->retrieved)
		request();
	return 0;
}

// Stores a status answer as one text for CL_ServerStatus to hand out, and prints it too when it
// was asked for at the console. Answers from addresses without an entry are ignored.
void CL_ServerStatusResponse(const NetAddress &from, msg_t *msg)
{
	CL_ConsoleQueryAnswered(from, false);
	ServerStatusRequest *s = nullptr;
	for (ServerStatusRequest &r : cl_serverStatusList)
		if (NET_CompareAdr(from, r.address))
			s = &r;
	if (!s)
		return;

	const char *info = MSG_ReadStringLine(msg);
	Dr_strncpyz(s->statusText, info, sizeof(s->statusText));
	if (s->printReply) {
		Com_Printf("Server settings:\n");
		for (const char *p = s->statusText; *p;) {
			char key[MAX_STRING_CHARS], value[MAX_STRING_CHARS];
			// Each turn reads a key and then its value. A key without a value prints an empty one,
			// and characters beyond the array are skipped but still consumed, so the next pair
			// starts at the right place.
			for (char *out : {key, value}) {
				if (*p == '\\')
					p++;
				int n = 0;
				while (*p && *p != '\\') {
					if (n < MAX_STRING_CHARS - 1)
						out[n++] = *p;
					p++;
				}
				out[n] = 0;
			}
			Com_Printf("%-24s", key);
			Com_Printf("%s\n", value);
		}
	}
	Dr_strcat(s->statusText, sizeof(s->statusText), "\\");
	if (s->printReply) {
		Com_Printf("\nPlayers:\n");
		Com_Printf("num: score: ping: name:\n");
	}
	for (int i = 0;; i++) {
		const char *line = MSG_ReadStringLine(msg);
		if (!line[0])
			break;
		Dr_strcat(s->statusText, sizeof(s->statusText), va("\\%s", line));
		if (s->printReply) {
			int score = 0, ping = 0;
			sscanf(line, "%d %d", &score, &ping);
			// The name is what follows the second space, after score and ping. A line with fewer
			// spaces prints "unknown", and numbers that cannot be read stay 0.
			const char *name = strchr(line, ' ');
			if (name)
				name = strchr(name + 1, ' ');
			name = name ? name + 1 : "unknown";
			Com_Printf("%-2d   %-3d    %-3d   %s\n", i, score, ping, name);
		}
	}
	Dr_strcat(s->statusText, sizeof(s->statusText), "\\");
	s->replyTime = Com_Milliseconds();
	s->address = from;
	s->pending = 0;
	// A printed answer has served its purpose, so the entry is released at once; one meant for the
	// module waits until CL_ServerStatus has copied it.
	if (s->printReply)
		s->retrieved = 1;
}

void CL_ServerStatus_f()
{
	NetAddress to;
	int argc = Cmd_Argc();
	const char *server = nullptr;
	NetAddressType family = NA_UNSPEC;
	if (argc == 2) {
		server = Cmd_Argv(1);
	} else if (argc == 3) {
		server = Cmd_Argv(2);
		if (!strcmp(Cmd_Argv(1), "-4"))
			family = NA_IP;
		else if (!strcmp(Cmd_Argv(1), "-6"))
			family = NA_IP6;
		else
			Com_Printf("warning: only -4 or -6 as address type understood.\n");
	}
	if (server) {
		if (!NET_StringToAdr(server, &to, family))
			return;
	} else {
		// Without an address the current server is asked, which needs an active connection; during
		// demo playback there is no server to answer.
		if (clc.state != StateActive || clc.demoPlaying) {
			Com_Printf("Not connected to a server.\n");
			Com_Printf("usage: serverstatus [-4|-6] server\n");
			return;
		}
		to = clc.serverAddress;
	}
	NET_OutOfBandPrint(NS_CLIENT, to, "getstatus");
	ServerStatusRequest *s = CL_GetServerStatus(to);
	s->address = to;
	s->printReply = 1;
	s->pending = 1;
	s->retrieved = 0;
	// dated, so the next request takes an older entry, not this one
	s->requestTime = Com_Milliseconds();
	CL_AddConsoleQuery(to, false);
}

// [SECTION] list calls of the module -------------------------------------------------

static int LAN_GetServerCount(int source)
{
	int *count = nullptr, capacity = 0;
	return LAN_List(source, &count, &capacity) ? *count : 0;
}

static void LAN_GetServerAddressString(int source, int n, char *buf, int buflen)
{
	ServerListEntry *server = LAN_GetServerPtr(source, n);
	Dr_strncpyz(buf, server ? NET_AdrToStringwPort(server->address) : "", buflen);
}

// Builds the info string in a local array first and then cuts it to the module's buffer. A null
// buffer is allowed and does nothing; an index outside the list gives an empty text.
static void LAN_GetServerInfo(int source, int n, char *buf, int buflen)
{
	ServerListEntry *server = LAN_GetServerPtr(source, n);
	if (!buf)
		return;
	if (!server) {
		if (buflen > 0)
			buf[0] = 0;
		return;
	}
	// The keys in the order the module reads them, each appended.
	char info[MAX_STRING_CHARS];
	info[0] = 0;
	auto add = [&](const char *key, const char *value) {
		Dr_strcat(info, sizeof(info), va("\\%s\\%s", key, value));
	};
	add("hostname", server->hostName);
	add("mapname", server->mapName);
	add("clients", va("%i", server->clients));
	add("sv_maxclients", va("%i", server->maxClients));
	add("ping", va("%i", server->ping));
	add("minping", va("%i", server->minPing));
	add("maxping", va("%i", server->maxPing));
	add("game", server->game);
	add("gametype", va("%i", server->gameType));
	add("nettype", va("%i", server->netType));
	add("addr", NET_AdrToStringwPort(server->address));
	add("punkbuster", va("%i", server->punkbuster));
	add("g_needpass", va("%i", server->needPassword));
	add("g_humanplayers", va("%i", server->humanPlayers));
	Dr_strncpyz(buf, info, buflen);
}

static void LAN_MarkServerVisible(int source, int n, int visible)
{
	int *count = nullptr, capacity = 0;
	ServerListEntry *list = LAN_List(source, &count, &capacity);
	if (!list)
		return;
	// An index of -1 marks the whole capacity and not just the entries in use, so servers that
	// arrive later already carry the mark.
	if (n == -1) {
		for (int i = 0; i < capacity; i++)
			list[i].visible = visible;
	} else if (ServerListEntry *server = LAN_GetServerPtr(source, n)) {
		server->visible = visible;
	}
}

// A ping of -1 makes CL_UpdateVisiblePings_f ask the visible entries again.
static void LAN_ResetPings(int source)
{
	int *count = nullptr, capacity = 0;
	ServerListEntry *list = LAN_List(source, &count, &capacity);
	if (list)
		for (int i = 0; i < capacity; i++)
			list[i].ping = -1;
}

// Returns 1 when added, 0 when the address is already listed, and -1 when the source has no list,
// the list is full, or its count is negative because a master's reply is awaited.
static int LAN_AddServer(int source, const char *name, const char *address)
{
	int *count = nullptr, capacity = 0;
	ServerListEntry *list = LAN_List(source, &count, &capacity);
	if (!list || *count < 0 || *count >= capacity)
		return -1;
	NetAddress adr;
	NET_StringToAdr(address, &adr, NA_UNSPEC);
	for (int i = 0; i < *count; i++)
		if (NET_CompareAdr(list[i].address, adr))
			return 0;
	ServerListEntry *e = &list[*count];
	e->address = adr;
	Dr_strncpyz(e->hostName, name, sizeof(e->hostName));
	e->visible = 1;
	(*count)++;
	return 1;
}

static void LAN_RemoveServer(int source, const char *address)
{
	int *count = nullptr, capacity = 0;
	ServerListEntry *list = LAN_List(source, &count, &capacity);
	if (!list)
		return;
	NetAddress adr;
	NET_StringToAdr(address, &adr, NA_UNSPEC);
	int n = *count < capacity ? *count : capacity;
	for (int i = 0; i < n; i++) {
		if (NET_CompareAdr(list[i].address, adr)) {
			// Closes the gap and keeps the order of the rest. With 5 entries and a match at index
			// 2, the 5 - 2 - 1 = 2 entries behind it move down; for the last entry nothing moves.
			memmove(&list[i], &list[i + 1], size_t(n - i - 1) * sizeof(ServerListEntry));
			(*count)--;
			return;
		}
	}
}

static int LAN_GetServerPing(int source, int n)
{
	ServerListEntry *server = LAN_GetServerPtr(source, n);
	return server ? server->ping : -1;
}

static int LAN_ServerIsVisible(int source, int n)
{
	ServerListEntry *server = LAN_GetServerPtr(source, n);
	return server ? server->visible : 0;
}

// Gives -1, 0 or 1 for numeric keys and the sign of the text comparison for names; an entry that
// does not exist or an unknown key compares as equal. A nonzero sortDir swaps the sign.
static int LAN_CompareServers(int source, int sortKey, int sortDir, int s1, int s2)
{
	ServerListEntry *a = LAN_GetServerPtr(source, s1), *b = LAN_GetServerPtr(source, s2);
	if (!a || !b)
		return 0;
	// Compares instead of subtracting, because these numbers come from servers' replies and a
	// difference of extreme values could overflow.
	auto order = [](int x, int y) { return x < y ? -1 : x > y ? 1 : 0; };
	int res = 0;
	switch (sortKey) {
	case 0: res = Dr_stricmp(a->hostName, b->hostName); break;
	case 1: res = Dr_stricmp(a->mapName, b->mapName); break;
	case 2: res = order(a->clients, b->clients); break;
	case 3: res = order(a->gameType, b->gameType); break;
	case 4: res = order(a->ping, b->ping); break;
	default: res = 0; break;
	}
	if (sortDir)
		res = res < 0 ? 1 : res > 0 ? -1 : 0;
	return res;
}

// [SECTION] system calls -----------------------------------------------------------

static float UI_Float(int32_t bits)
{
	return std::bit_cast<float>(bits);
}

static int32_t UI_FloatBits(float f)
{
	return std::bit_cast<int32_t>(f);
}

// The module reads the record's integers as its machine's words, as every
// record the engine fills in module memory (big-endian on the target).
static void UI_GetClientState(byte *out)
{
	// Clearing the record first means unused parts of it do not carry leftover memory. The texts
	// start at 12, 12 + 1024 = 1036 and 1036 + 1024 = 2060.
	memset(out, 0, UI_CLIENT_STATE_SIZE);
	int32_t words[3] = {clc.state, clc.connectPacketCount, cl.snap.playerState.clientNum};
	memcpy(out, words, sizeof(words));
	Dr_strncpyz(reinterpret_cast<char *>(out + 12), clc.serverName, MAX_STRING_CHARS);
	Dr_strncpyz(reinterpret_cast<char *>(out + 1036), cls.updateInfoString, MAX_STRING_CHARS);
	Dr_strncpyz(reinterpret_cast<char *>(out + 2060), clc.serverMessage, MAX_STRING_CHARS);
}

static int UI_GetConfigString(int index, char *buf, int size)
{
	if (index < 0 || index >= MAX_CONFIGSTRINGS)
		return 0;
	int offset = cl.gameState.stringOffsets[index];
	// Offset 0 stands for a string that was not set; the module then gets an empty text and 0. An
	// index out of range also returns 0 but leaves the buffer alone.
	if (!offset) {
		if (size)
			buf[0] = 0;
		return 0;
	}
	Dr_strncpyz(buf, cl.gameState.stringData + offset, size);
	return 1;
}

// Renderer calls share the client game's handling; the table gives the
// client game's number of each of the interface's renderer calls.
static int32_t UI_RendererCall(int32_t cgameCall, const int32_t *args)
{
	int32_t words[1 + VM_ENTRY_ARGS + 3] = {cgameCall};
	// Word 0 holds the client game's call number and args[1] to args[13] keep their places behind
	// it, so the shared handler finds each argument where it expects it. The words left over stay
	// 0.
	memcpy(words + 1, args + 1, sizeof(int32_t) * 13);
	return CL_RendererSystemCall(words);
}

// Entry point for the module's calls: args[0] is the call number, the arguments follow from
// args[1]. Addresses are module addresses and have to go through the VM_ helpers before use, with
// the length that is then written or read. Float results are returned as bits, and calls without a
// result return 0.
int32_t CL_UISystemCalls(int32_t *args)
{
	switch (args[0]) {
	case 0:
		// Com_Error does not come back, so nothing falls through into the next case.
		Com_Error(ErrorDrop, "%s", VM_ArgString(args[1]));
	case 1:
		Com_Printf("%s", VM_ArgString(args[1]));
		return 0;
	case 2:
		return Sys_Milliseconds();
	case 3:
		Cvar_SetSafe(VM_ArgString(args[1]), VM_ArgString(args[2]));
		return 0;
	case 4:
		return UI_FloatBits(Cvar_VariableValue(VM_ArgString(args[1])));
	case 5:
		Cvar_VariableStringBufferSafe(VM_ArgString(args[1]), VM_CheckedBuffer(args[2], args[3], "Cvar_VariableStringBuffer"),
			args[3]);
		return 0;
	case 6:
		Cvar_SetValueSafe(VM_ArgString(args[1]), UI_Float(args[2]));
		return 0;
	case 7:
		Cvar_Reset(VM_ArgString(args[1]));
		return 0;
	case 8:
		Cvar_Register(nullptr, VM_ArgString(args[1]), VM_ArgString(args[2]), args[3]);
		return 0;
	case 9:
		Cvar_InfoStringBuffer(args[1], VM_CheckedBuffer(args[2], args[3], "Cvar_InfoStringBuffer"), args[3]);
		return 0;
	case 10:
		return Cmd_Argc();
	case 11:
		Cmd_ArgvBuffer(args[1], VM_CheckedBuffer(args[2], args[3], "Cmd_ArgvBuffer"), args[3]);
		return 0;
	case 12: {
		int mode = args[1];
		if (mode < EXEC_NOW || mode > EXEC_APPEND)
			Com_Error(ErrorDrop, "Cbuf_ExecuteText: bad mode %d from the user interface", mode);
		const char *text = VM_ArgString(args[2]);
		// Run at once, these commands could tear down the module while its own call is still on
		// the stack, so they are queued for later instead. The restarts are matched by their first
		// 11 characters, "quit" by the whole text.
		if (mode == EXEC_NOW
			&& (!strncmp(text, "snd_restart", 11) || !strncmp(text, "vid_restart", 11) || !strcmp(text, "quit"))) {
			Com_Printf("^3turning EXEC_NOW '%.11s' into EXEC_INSERT\n", text);
			mode = EXEC_INSERT;
		}
		Cbuf_ExecuteText(mode, text);
		return 0;
	}
	case 13:
		return VM_OpenFileCall(args + 1);
	case 14:
		FS_Read2(VM_CheckedBlock(args[1], args[2], "FS_Read2"), args[2], args[3]);
		return 0;
	case 15:
		FS_Write(VM_CheckedBlock(args[1], args[2], "FS_Write"), args[2], args[3]);
		return 0;
	case 16:
		FS_FCloseFile(args[1]);
		return 0;
	case 17:
		return FS_GetFileList(VM_ArgString(args[1]), VM_ArgString(args[2]),
			VM_CheckedBuffer(args[3], args[4], "FS_GetFileList"), args[4]);
	case 18: return UI_RendererCall(37, args);
	case 19: return UI_RendererCall(38, args);
	case 20: return UI_RendererCall(57, args);
	case 21: return UI_RendererCall(40, args);
	case 22: return UI_RendererCall(41, args);
	case 23: return UI_RendererCall(42, args);
	case 24: return UI_RendererCall(43, args);
	case 25: return UI_RendererCall(44, args);
	case 26: return UI_RendererCall(45, args);
	case 27: return UI_RendererCall(46, args);
	case 28:
		// The module may ask for this while it is itself being drawn; SCR_UpdateScreen counts the
		// nesting and raises a drop error when it goes too deep.
		SCR_UpdateScreen();
		return 0;
	case 29:
		UI_RendererCall(48, args);
		return 0;
	case 31:
		return S_RegisterSound(VM_ArgString(args[1]), args[2] != 0);
	case 32:
		S_StartLocalSound(args[1], args[2]);
		return 0;
	case 33:
		Dr_strncpyz(VM_CheckedBuffer(args[2], args[3], "Key_KeynumToStringBuf"), Key_KeynumToString(args[1]), args[3]);
		return 0;
	case 34: {
		char *buf = VM_CheckedBuffer(args[2], args[3], "Key_GetBindingBuf");
		const char *binding = Key_GetBinding(args[1]);
		Dr_strncpyz(buf, binding ? binding : "", args[3]);
		return 0;
	}
	case 35:
		Key_SetBinding(args[1], VM_ArgString(args[2]));
		return 0;
	case 36:
		return Key_IsDown(args[1]) ? 1 : 0;
	case 37:
		return Key_GetOverstrikeMode() ? 1 : 0;
	case 38:
		Key_SetOverstrikeMode(args[1] != 0);
		return 0;
	case 39:
		Key_ClearStates();
		return 0;
	case 40:
		return Key_GetCatcher();
	case 41:
		// The module sets its own catcher bits, but the console's bit is taken from the present
		// state, so it can neither open nor close the console this way.
		Key_SetCatcher(args[1] | (Key_GetCatcher() & CatcherConsole));
		return 0;
	case 42: {
		// The buffer is checked before the clipboard text is fetched: a bad address raises an
		// error that leaves this function, and the text would then not be freed.
		char *buf = VM_CheckedBuffer(args[1], args[2], "GetClipboardData");
		char *cbd = Sys_GetClipboardData();
		Dr_strncpyz(buf, cbd ? cbd : "", args[2]);
		if (cbd)
			Z_Free(cbd);
		return 0;
	}
	case 43: {
		GlConfig *out = static_cast<GlConfig *>(VM_CheckedBlock(args[1], sizeof(GlConfig), "CL_GetGlconfig"));
		memcpy(out, &cls.glConfig, sizeof(GlConfig));
		return 0;
	}
	case 44:
		UI_GetClientState(static_cast<byte *>(VM_CheckedBlock(args[1], UI_CLIENT_STATE_SIZE, "GetClientState")));
		return 0;
	case 45:
		return UI_GetConfigString(args[1], VM_CheckedBuffer(args[2], args[3], "GetConfigString"), args[3]);
	case 46:
		return CL_GetPingQueueCount();
	case 47:
		CL_ClearPing(args[1]);
		return 0;
	case 48: {
		char *buf = VM_CheckedBuffer(args[2], args[3], "CL_GetPing");
		// Both addresses are checked before CL_GetPing runs, since that call also changes the
		// server lists. The result goes into a local integer first and is copied as 4 bytes.
		void *pingOut = VM_CheckedBlock(args[4], 4, "CL_GetPing");
		int ping;
		CL_GetPing(args[1], buf, args[3], &ping);
		memcpy(pingOut, &ping, 4);
		return 0;
	}
	case 49:
		CL_GetPingInfo(args[1], VM_CheckedBuffer(args[2], args[3], "CL_GetPingInfo"), args[3]);
		return 0;
	case 50:
		VM_CvarRegisterCall(args + 1);
		return 0;
	case 51:
		VM_CvarUpdateCall(args + 1);
		return 0;
	case 52:
		return Hunk_MemoryRemaining();
	case 55: return UI_RendererCall(59, args);
	case 56: return UI_RendererCall(47, args);
	case 57:
	case 58:
	case 59:
	case 60:
	case 61:
		// Calls 57 to 61 become operations 0 to 4 of the script reader.
		return CL_ScriptReaderCall(args[0] - 57, args);
	case 62:
		S_StopBackgroundTrack();
		return 0;
	case 63:
		S_StartBackgroundTrack(VM_ArgString(args[1]), VM_ArgString(args[2]));
		return 0;
	case 64:
		return VM_RealTimeCall(args + 1);
	case 65:
		return LAN_GetServerCount(args[1]);
	case 66:
		LAN_GetServerAddressString(args[1], args[2], VM_CheckedBuffer(args[3], args[4], "LAN_GetServerAddressString"),
			args[4]);
		return 0;
	case 67:
		LAN_GetServerInfo(args[1], args[2], args[3] ? VM_CheckedBuffer(args[3], args[4], "LAN_GetServerInfo") : nullptr,
			args[4]);
		return 0;
	case 68:
		LAN_MarkServerVisible(args[1], args[2], args[3]);
		return 0;
	case 69:
		return CL_UpdateVisiblePings_f(args[1]) ? 1 : 0;
	case 70:
		LAN_ResetPings(args[1]);
		return 0;
	case 71:
		LAN_LoadCachedServers();
		return 0;
	case 72:
		LAN_SaveServersToCache();
		return 0;
	case 73:
		return LAN_AddServer(args[1], VM_ArgString(args[2]), VM_ArgString(args[3]));
	case 74:
		LAN_RemoveServer(args[1], VM_ArgString(args[2]));
		return 0;
	case 75:
		Com_DPrintf("UI_CIN_PlayCinematic\n");
		return CIN_PlayCinematic(VM_ArgString(args[1]), args[2], args[3], args[4], args[5], args[6]);
	case 76:
		return CIN_StopCinematic(args[1]);
	case 78:
		CIN_DrawCinematic(args[1]);
		return 0;
	case 79:
		CIN_SetExtents(args[1], args[2], args[3], args[4], args[5]);
		return 0;
	case 77:
		return CIN_RunCinematic(args[1]);
	case 80: return UI_RendererCall(79, args);
	case 82:
		// Null is kept as null for both addresses, because CL_ServerStatus gives each a meaning:
		// release all entries, or release one.
		return CL_ServerStatus(args[1] ? VM_ArgString(args[1]) : nullptr,
			args[2] ? VM_CheckedBuffer(args[2], args[3], "LAN_GetServerStatus") : nullptr, args[3]);
	case 83:
		return LAN_GetServerPing(args[1], args[2]);
	case 84:
		return LAN_ServerIsVisible(args[1], args[2]);
	case 85:
		return LAN_CompareServers(args[1], args[2], args[3], args[4], args[5]);
	case 86:
		return VM_SeekCall(args + 1);
	case 87:
		return 0;
	case 107:
		return UI_FloatBits(std::floor(UI_Float(args[1])));
	case 108:
		return UI_FloatBits(std::ceil(UI_Float(args[1])));
	default:
		break;
	}
	int32_t result;
	// Numbers from 100 up that have no case above go to the shared memory and maths calls. What is
	// left, such as 30, 53 or 81, ends in the drop error below.
	if (args[0] >= 100 && VM_MemoryAndMathCall(args[0], args + 1, &result))
		return result;
	Com_Error(ErrorDrop, "Bad UI system trap: %ld", static_cast<long>(args[0]));
}

// [SECTION] module life ------------------------------------------------------------

void CL_InitUI()
{
	enablevsynctamsel();
	int mode = int(unsigned(Cvar_VariableIntegerValue("vm_ui")));
	// With a pure server the module must run as bytecode or compiled bytecode; any other mode from
	// vm_ui is replaced by the compiled one.
	if (cl_connectedToPureServer && mode != VMI_BYTECODE && mode != VMI_COMPILED)
		mode = VMI_COMPILED;
	uivm = VM_Create("ui", CL_UISystemCalls, mode);
	if (!uivm)
		Com_Error(ErrorFatal, "VM_Create on UI failed");
	// The version is asked before any other call, since what the other calls mean depends on it.
	// Both 6 and 4 are accepted.
	int v = VM_Call(uivm, UI_GETAPIVERSION);
	if (v != UI_API_VERSION && v != UI_OLD_API_VERSION) {
		// The module is freed and the pointer cleared before an error is raised, so the recovery
		// finds no module to call or free a second time.
		VM_Free(uivm);
		uivm = nullptr;
		// A drop's recovery starts the hunk users again, which lands here
		// with the same module: a second error there would end the process
		// for a file from outside. The client goes on without an interface.
		if (com_errorEntered) {
			Com_Printf("^3User Interface is version %d, expected %d\n", v, UI_API_VERSION);
			return;
		}
		Com_Error(ErrorDrop, "User Interface is version %d, expected %d", v, UI_API_VERSION);
	}
	// The argument tells the module whether it starts while a connection is being made, from
	// StateConnecting up to StatePrimed.
	VM_Call(uivm, UI_INIT, clc.state >= StateConnecting && clc.state <= StatePrimed);
}

void CL_ShutdownUI()
{
	// Done even without a module, so keys do not stay directed at an interface that is gone.
	Key_SetCatcher(Key_GetCatcher() & ~CatcherUserInterface);
	cls.uiStarted = 0;
	if (!uivm)
		return;
	vm_t *vm = uivm;
	// Cleared before the shutdown call, so anything that call sets off, such as a screen update or
	// another shutdown, sees no module. The local copy is what is called and freed.
	uivm = nullptr;
	VM_Call(vm, UI_SHUTDOWN);
	VM_Free(vm);
}

void UI_SetActiveMenu(MenuKind menu)
{
	// A call into no module is fatal; without one there is no menu.
	if (uivm)
		VM_Call(uivm, UI_SET_ACTIVE_MENU, menu);
}

// Offers the current console command to the module; true means the module handled it, and without
// a module the answer is false.
bool UI_GameCommand()
{
	if (!uivm)
		return false;
	return VM_Call(uivm, UI_CONSOLE_COMMAND, cls.realTime) != 0;
}
