// UDP socket, addresses and the SOCKS5 relay.
//
// One non-blocking IPv4 UDP socket bound to the game port (the next nine
// ports are tried when it is taken), optionally a TCP connection to a SOCKS5
// server (RFC 1928, RFC 1929) through which every IPv4 datagram is relayed,
// the frame loop's wait for packets and their hand-over to the server or the
// client. The platform has no getaddrinfo, so names are resolved with
// gethostbyname and only IPv4 answers count.
//
// Sections: STATE, VARIABLES, ADDRESSES, RESOLVING, LOCAL ADDRESSES,
// SOCKETS, SOCKS, PACKETS, CONFIGURATION.
#include "net/net_local.h"
#include "core/hooks.h"


#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// [SECTION] STATE -------------------------------------------------------------

namespace {

struct LocalAddress {
	char ifname[16];          // always empty here
	int32_t type;             // NetAddressType
	int family;
	sockaddr_in addr;
	sockaddr_in netmask;
};

// The largest packet the channel layer sends (an out-of-band text of 16383
// bytes plus its marker) fits behind the relay header; longer ones are
// refused, never written past the work area.
constexpr int SOCKS_PAYLOAD_MAX = 16384;

ConsoleVariable *net_enabled, *net_socksEnabled, *net_socksServer, *net_socksPort, *net_socksUsername,
	*net_socksPassword, *net_ip, *net_port, *net_dropsim;

// The file's own state (the sockets and the switches the frame loop reads
// are the module state of net_local.h).
struct IpState {
	sockaddr_in socksRelayAddr;
	byte socksBuf[SOCKS_HEADER_SIZE + SOCKS_PAYLOAD_MAX];
	LocalAddress localIP[MAX_IPS];
	int numIP;
	bool slowLookupTold;   // a slow lookup of this host's name was reported
	byte netPacketBuffer[NET_PACKET_BUFFER];
	// The texts NET_AdrToString and NET_AdrToStringwPort hand out.
	char adrString[48];
	char adrStringWithPort[48];
} ips;

} // namespace

int ip_socket = -1;
int socks_socket = -1;
bool usingSocks;
bool networkingEnabled;

// [SECTION] VARIABLES ---------------------------------------------------------

namespace {

const char *CvarString(const ConsoleVariable *cv)
{
	return cv && cv->string ? cv->string : "";
}

int CvarInteger(const ConsoleVariable *cv)
{
	return cv ? cv->integer : 0;
}

// Registers or fetches one variable; true when it changed since last time.
bool NET_WatchCvar(ConsoleVariable **cv, const char *name, const char *value, int flags)
{
	*cv = Cvar_Get(name, value, flags);
	if (!*cv || !(*cv)->modified)
		return false;
	(*cv)->modified = 0;
	return true;
}

// True when any connection variable changed since the last call.
bool NET_GetCvars()
{
	bool modified = false;
	modified |= NET_WatchCvar(&net_enabled, "net_enabled", "1", CVAR_LATCH | CVAR_ARCHIVE);
	modified |= NET_WatchCvar(&net_ip, "net_ip", "0.0.0.0", CVAR_LATCH);
	modified |= NET_WatchCvar(&net_port, "net_port", "27960", CVAR_LATCH);
	modified |= NET_WatchCvar(&net_socksEnabled, "net_socksEnabled", "0", CVAR_LATCH | CVAR_ARCHIVE);
	modified |= NET_WatchCvar(&net_socksServer, "net_socksServer", "", CVAR_LATCH | CVAR_ARCHIVE);
	modified |= NET_WatchCvar(&net_socksPort, "net_socksPort", "1080", CVAR_LATCH | CVAR_ARCHIVE);
	modified |= NET_WatchCvar(&net_socksUsername, "net_socksUsername", "", CVAR_LATCH | CVAR_ARCHIVE);
	// A secret: never archived, and protected from the game modules.
	modified |= NET_WatchCvar(&net_socksPassword, "net_socksPassword", "", CVAR_LATCH | CVAR_PROTECTED | CVAR_SECRET);
	net_dropsim = Cvar_Get("net_dropsim", "", CVAR_TEMP);
	return modified;
}

} // namespace

// [SECTION] ADDRESSES ---------------------------------------------------------

bool NET_IsLocalAddress(const NetAddress &a)
{
	return a.type == NA_LOOPBACK;
}

bool NET_CompareBaseAdrMask(const NetAddress &a, const NetAddress &b, int netmask)
{
	if (a.type != b.type)
		return false;
	if (a.type == NA_LOOPBACK)
		return true;
	if (a.type != NA_IP) {
		Com_Printf("NET_CompareBaseAdr: bad address type\n");
		return false;
	}
	if (netmask < 0 || netmask > 32)
		netmask = 32;
	int whole = netmask >> 3;
	if (memcmp(a.ip, b.ip, size_t(whole)) != 0)
		return false;
	int rest = netmask & 7;
	if (rest) {
		int mask = (0xff << (8 - rest)) & 0xff;
		if ((a.ip[whole] & mask) != (b.ip[whole] & mask))
			return false;
	}
	return true;
}

bool NET_CompareBaseAdr(const NetAddress &a, const NetAddress &b)
{
	return NET_CompareBaseAdrMask(a, b, -1);
}

bool NET_CompareAdr(const NetAddress &a, const NetAddress &b)
{
	if (!NET_CompareBaseAdr(a, b))
		return false;
	if (a.type == NA_IP)
		return a.port == b.port;
	return true;
}

namespace {

// Writes the address without port. IPv6 is shown as eight hexadecimal
// groups (nothing here sends to it, so no shortening is needed).
void NET_FormatAddress(const NetAddress &a, char *out, int size)
{
	switch (a.type) {
	case NA_LOOPBACK:
		Dr_strncpyz(out, "loopback", size);
		break;
	case NA_BOT:
		Dr_strncpyz(out, "bot", size);
		break;
	case NA_IP:
	case NA_BROADCAST:
		Com_sprintf(out, size, "%u.%u.%u.%u", a.ip[0], a.ip[1], a.ip[2], a.ip[3]);
		break;
	case NA_IP6:
	case NA_MULTICAST6:
		Com_sprintf(out, size, "%x:%x:%x:%x:%x:%x:%x:%x",
			(a.ip6[0] << 8) | a.ip6[1], (a.ip6[2] << 8) | a.ip6[3], (a.ip6[4] << 8) | a.ip6[5],
			(a.ip6[6] << 8) | a.ip6[7], (a.ip6[8] << 8) | a.ip6[9], (a.ip6[10] << 8) | a.ip6[11],
			(a.ip6[12] << 8) | a.ip6[13], (a.ip6[14] << 8) | a.ip6[15]);
		break;
	default:
		Dr_strncpyz(out, "bad", size);
		break;
	}
}


} // namespace

const char *NET_AdrToString(const NetAddress &a)
{
	NET_FormatAddress(a, ips.adrString, sizeof(ips.adrString));
	return ips.adrString;
}

const char *NET_AdrToStringwPort(const NetAddress &a)
{
	const char *base = NET_AdrToString(a);
	unsigned short port = ntohs(a.port);
	switch (a.type) {
	case NA_IP:
	case NA_BROADCAST:
		Com_sprintf(ips.adrStringWithPort, sizeof(ips.adrStringWithPort), "%s:%hu", base, port);
		break;
	case NA_IP6:
	case NA_MULTICAST6:
		Com_sprintf(ips.adrStringWithPort, sizeof(ips.adrStringWithPort), "[%s]:%hu", base, port);
		break;
	default:
		Dr_strncpyz(ips.adrStringWithPort, base, sizeof(ips.adrStringWithPort));
		break;
	}
	return ips.adrStringWithPort;
}

// [SECTION] RESOLVING ---------------------------------------------------------

bool Sys_StringToAdr(const char *s, NetAddress *a, int family)
{
	memset(a, 0, sizeof(*a));
	if (!s)
		return false;
	// Numeric text needs no lookup (and no name service).
	in_addr numeric;
	if (family != NA_IP6 && inet_pton(AF_INET, s, &numeric) == 1) {
		a->type = NA_IP;
		memcpy(a->ip, &numeric, 4);
		return true;
	}
	hostent *h = gethostbyname(s);
	if (!h) {
		Com_Printf("Sys_StringToSockaddr: Error resolving %s: %s\n", s,
			"Error within getaddrinfo (it's all Wexlan's fault)");
		return false;
	}
	if (family == NA_IP6 || h->h_addrtype != AF_INET || h->h_length != 4 || !h->h_addr_list[0]) {
		Com_Printf("Sys_StringToSockaddr: Error resolving %s: No address of required type found.\n", s);
		return false;
	}
	a->type = NA_IP;
	memcpy(a->ip, h->h_addr_list[0], 4);
	return true;
}

// [SECTION] LOCAL ADDRESSES ---------------------------------------------------

bool Sys_IsLANAddress(const NetAddress &a)
{
	if (a.type == NA_LOOPBACK)
		return true;
	if (a.type == NA_IP) {
		if (a.ip[0] == 10 || a.ip[0] == 127)
			return true;
		if (a.ip[0] == 172 && a.ip[1] >= 16 && a.ip[1] <= 31)
			return true;
		if (a.ip[0] == 192 && a.ip[1] == 168)
			return true;
	}
	for (int i = 0; i < ips.numIP; i++) {
		const LocalAddress &l = ips.localIP[i];
		if (l.type != a.type || l.type != NA_IP)
			continue;
		const byte *own = reinterpret_cast<const byte *>(&l.addr.sin_addr);
		const byte *mask = reinterpret_cast<const byte *>(&l.netmask.sin_addr);
		bool same = true;
		for (int j = 0; j < 4; j++)
			if ((a.ip[j] & mask[j]) != (own[j] & mask[j]))
				same = false;
		if (same)
			return true;
	}
	return false;
}

void Sys_ShowIP()
{
	for (int i = 0; i < ips.numIP; i++) {
		if (ips.localIP[i].type != NA_IP)
			continue;
		NetAddress a = {};
		a.type = NA_IP;
		memcpy(a.ip, &ips.localIP[i].addr.sin_addr, 4);
		Com_Printf("IP: %s\n", NET_AdrToString(a));
	}
}

namespace {

// Fills the table afresh with this host's IPv4 addresses; each start of
// the socket rebuilds it, so repeated restarts leave no repeats.
//
// Where the hosts file lacks this host's name, the lookup goes to the name
// service and can wait out its time-outs (seconds each) at every start of
// the socket; that is told once, so a slow start is not left unexplained.
void NET_GetLocalAddress()
{
	char hostname[256];
	ips.numIP = 0;
	const int started = Sys_Milliseconds();
	if (gethostname(hostname, sizeof(hostname)) == -1)
		return;
	hostname[sizeof(hostname) - 1] = 0;
	Com_Printf("Hostname: %s\n", hostname);
	hostent *h = gethostbyname(hostname);
	const int took = Sys_Milliseconds() - started;
	if (took >= NET_SLOW_LOOKUP_MSEC && !ips.slowLookupTold) {
		ips.slowLookupTold = true;
		Com_Printf("WARNING: looking up the host name %s took %i ms; every network start waits for the name "
			"service unless the hosts file lists the name\n", hostname, took);
	}
	if (h && h->h_addrtype == AF_INET && h->h_length == 4) {
		for (int i = 0; h->h_addr_list[i] && ips.numIP < MAX_IPS; i++) {
			LocalAddress &l = ips.localIP[ips.numIP++];
			memset(&l, 0, sizeof(l));
			l.type = NA_IP;
			l.family = AF_INET;
			l.addr.sin_family = AF_INET;
			memcpy(&l.addr.sin_addr, h->h_addr_list[i], 4);
			l.netmask.sin_family = AF_INET;
			l.netmask.sin_addr.s_addr = 0xffffffffu;
		}
	}
	Sys_ShowIP();
}

} // namespace

// [SECTION] SOCKETS -----------------------------------------------------------

const char *NET_ErrorString()
{
	return strerror(errno);
}

int NET_IPSocket(const char *net_interface, int port, int *err)
{
	if (!net_interface)
		net_interface = "";
	*err = 0;
	Com_Printf("Opening IP socket: %s:%i\n", net_interface, port);

	int s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
	if (s == -1) {
		*err = errno;
		Com_Printf("WARNING: NET_IPSocket: socket: %s\n", strerror(*err));
		return -1;
	}
	int on = 1;
	if (ioctl(s, FIONBIO, &on) == -1) {
		*err = errno;
		Com_Printf("WARNING: NET_IPSocket: ioctl FIONBIO: %s\n", strerror(*err));
		close(s);
		return -1;
	}
	if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) == -1)
		Com_Printf("WARNING: NET_IPSocket: setsockopt SO_BROADCAST: %s\n", NET_ErrorString());
	// Room for the datagrams of a flood that come between two wakes, so
	// that the players' own are still there to read; the system may grant
	// less, which is no error.
	int receiveBuffer = NET_RECEIVE_BUFFER;
	setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));

	sockaddr_in address = {};
	address.sin_family = AF_INET;
	if (!net_interface[0]) {
		address.sin_addr.s_addr = htonl(INADDR_ANY);
	} else {
		NetAddress a;
		if (!Sys_StringToAdr(net_interface, &a, NA_IP)) {
			close(s);
			return -1;
		}
		memcpy(&address.sin_addr, a.ip, 4);
	}
	// A port past 65535 would wrap to a low port; refuse it like a bind error.
	if (port < 0 || port > 0xffff) {
		*err = EINVAL;
		Com_Printf("WARNING: NET_IPSocket: bind: %s\n", strerror(*err));
		close(s);
		return -1;
	}
	address.sin_port = htons(uint16_t(port));
	if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == -1) {
		*err = errno;
		Com_Printf("WARNING: NET_IPSocket: bind: %s\n", strerror(*err));
		close(s);
		return -1;
	}
	return s;
}

int NET_IP6Socket(const char *, int, int *err)
{
	*err = EAFNOSUPPORT;
	return -1;
}

void NET_SetMulticast6() {}
void NET_JoinMulticast6() {}
void NET_LeaveMulticast6() {}

// [SECTION] SOCKS -------------------------------------------------------------

namespace {

void NET_CloseSocks()
{
	if (socks_socket != -1) {
		close(socks_socket);
		socks_socket = -1;
	}
	usingSocks = false;
}

bool NET_SocksSend(const byte *data, int length)
{
	ssize_t sent = send(socks_socket, data, size_t(length), 0);
	if (sent != length) {
		Com_Printf("NET_OpenSocks: send: %s\n", sent == -1 ? NET_ErrorString() : "short write");
		return false;
	}
	return true;
}

// Reads one answer of at most 64 bytes; -1 after printing the error.
int NET_SocksRecv(byte (&buf)[64])
{
	ssize_t len = recv(socks_socket, buf, sizeof(buf), 0);
	if (len == -1) {
		Com_Printf("NET_OpenSocks: recv: %s\n", NET_ErrorString());
		return -1;
	}
	return int(len);
}

// Opens the TCP connection to the SOCKS server; *server gets its address.
bool NET_SocksConnect(sockaddr_in *server)
{
	socks_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
	if (socks_socket == -1) {
		Com_Printf("WARNING: NET_OpenSocks: socket: %s\n", NET_ErrorString());
		return false;
	}

	hostent *h = gethostbyname(CvarString(net_socksServer));
	if (!h) {
		Com_Printf("WARNING: NET_OpenSocks: gethostbyname: %s\n", hstrerror(h_errno));
		return false;
	}
	if (h->h_addrtype != AF_INET || h->h_length != 4 || !h->h_addr_list[0]) {
		Com_Printf("WARNING: NET_OpenSocks: gethostbyname: address type was not AF_INET\n");
		return false;
	}
	*server = {};
	server->sin_family = AF_INET;
	memcpy(&server->sin_addr, h->h_addr_list[0], 4);
	server->sin_port = htons(uint16_t(CvarInteger(net_socksPort)));
	if (connect(socks_socket, reinterpret_cast<sockaddr *>(server), sizeof(*server)) == -1) {
		Com_Printf("NET_OpenSocks: connect: %s\n", NET_ErrorString());
		return false;
	}
	return true;
}

// The greeting, and the user name and password when either is set.
bool NET_SocksAuthenticate()
{
	const char *user = CvarString(net_socksUsername);
	const char *password = CvarString(net_socksPassword);
	bool rfc1929 = user[0] || password[0];
	size_t userLength = strlen(user), passwordLength = strlen(password);
	// RFC 1929 carries each in one length byte.
	if (rfc1929 && (userLength > 255 || passwordLength > 255)) {
		Com_Printf("NET_OpenSocks: user name or password longer than 255 characters\n");
		return false;
	}

	byte answer[64];
	static const byte greetAuth[] = {5, 2, 0, 2};
	static const byte greetNone[] = {5, 1, 0};
	if (rfc1929 ? !NET_SocksSend(greetAuth, sizeof(greetAuth)) : !NET_SocksSend(greetNone, sizeof(greetNone)))
		return false;
	int len = NET_SocksRecv(answer);
	if (len == -1)
		return false;
	if (len != 2 || answer[0] != 5) {
		Com_Printf("NET_OpenSocks: bad response\n");
		return false;
	}
	if (answer[1] == 2) {
		byte request[3 + 255 + 255];
		int n = 0;
		request[n++] = 1;
		request[n++] = byte(userLength);
		memcpy(request + n, user, userLength);
		n += int(userLength);
		request[n++] = byte(passwordLength);
		memcpy(request + n, password, passwordLength);
		n += int(passwordLength);
		if (!NET_SocksSend(request, n))
			return false;
		len = NET_SocksRecv(answer);
		if (len == -1)
			return false;
		if (len != 2 || answer[0] != 1) {
			Com_Printf("NET_OpenSocks: bad response\n");
			return false;
		}
		if (answer[1] != 0) {
			Com_Printf("NET_OpenSocks: authentication failed\n");
			return false;
		}
	} else if (answer[1] != 0) {
		Com_Printf("NET_OpenSocks: request denied\n");
		return false;
	}
	return true;
}

// UDP ASSOCIATE for the local UDP port; keeps the relay's address (the
// server's own when the answer leaves it unspecified).
bool NET_SocksAssociate(int port, const sockaddr_in &server)
{
	byte answer[64];
	byte associate[10] = {5, 3, 0, 1, 0, 0, 0, 0, byte(port >> 8), byte(port)};
	if (!NET_SocksSend(associate, sizeof(associate)))
		return false;
	int len = NET_SocksRecv(answer);
	if (len == -1)
		return false;
	if (len < 10 || answer[0] != 5) {
		Com_Printf("NET_OpenSocks: bad response\n");
		return false;
	}
	if (answer[1] != 0) {
		Com_Printf("NET_OpenSocks: request denied: %i\n", answer[1]);
		return false;
	}
	if (answer[3] != 1) {
		Com_Printf("NET_OpenSocks: relay address is not IPV4: %i\n", answer[3]);
		return false;
	}
	memset(&ips.socksRelayAddr, 0, sizeof(ips.socksRelayAddr));
	ips.socksRelayAddr.sin_family = AF_INET;
	memcpy(&ips.socksRelayAddr.sin_addr, answer + 4, 4);
	memcpy(&ips.socksRelayAddr.sin_port, answer + 8, 2);
	// RFC 1928: an unspecified relay address means the server's own.
	if (ips.socksRelayAddr.sin_addr.s_addr == htonl(INADDR_ANY))
		ips.socksRelayAddr.sin_addr = server.sin_addr;
	return true;
}

// The negotiation itself; false after printing why it failed.
bool NET_SocksNegotiate(int port)
{
	sockaddr_in server;
	return NET_SocksConnect(&server) && NET_SocksAuthenticate() && NET_SocksAssociate(port, server);
}

// Sets up UDP ASSOCIATE for the local UDP port; on any failure UDP goes
// directly to its destinations and no TCP connection is kept.
void NET_OpenSocks(int port)
{
	NET_CloseSocks();
	Com_Printf("Opening connection to SOCKS server.\n");
	if (NET_SocksNegotiate(port))
		usingSocks = true;   // the TCP connection stays open while relaying
	else
		NET_CloseSocks();
}

} // namespace

// [SECTION] PACKETS -----------------------------------------------------------

bool NET_GetPacket(NetAddress *net_from, msg_t *net_message, fd_set *fdr)
{
	if (ip_socket == -1 || !fdr || !FD_ISSET(ip_socket, fdr))
		return false;
	sockaddr_in from = {};
	socklen_t fromlen = sizeof(from);
	ssize_t ret = recvfrom(ip_socket, net_message->data, size_t(net_message->maxsize), 0,
		reinterpret_cast<sockaddr *>(&from), &fromlen);
	if (ret == -1) {
		int err = errno;
		if (err != EAGAIN && err != EWOULDBLOCK && err != ECONNRESET)
			Com_Printf("NET_GetPacket: %s\n", strerror(err));
		return false;
	}

	memset(net_from, 0, sizeof(*net_from));
	net_from->type = NA_IP;
	const byte *data = net_message->data;
	bool relayed = usingSocks && from.sin_addr.s_addr == ips.socksRelayAddr.sin_addr.s_addr &&
		from.sin_port == ips.socksRelayAddr.sin_port;
	if (relayed) {
		if (ret < SOCKS_HEADER_SIZE || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != 1)
			return false;
		memcpy(net_from->ip, data + 4, 4);
		memcpy(&net_from->port, data + 8, 2);
	} else {
		memcpy(net_from->ip, &from.sin_addr, 4);
		net_from->port = from.sin_port;
	}

	if (ret >= net_message->maxsize) {
		// A sender decides how many come: one line a second at most, with
		// the count of those left unsaid since the last.
		static struct {
			bool told;
			int lastTime;
			int held;
		} oversize;
		int now = Sys_Milliseconds();
		if (oversize.told && now - oversize.lastTime < 1000 && now >= oversize.lastTime) {
			oversize.held++;
			return false;
		}
		if (oversize.held)
			Com_Printf("Oversize packet from %s (%i more since the last warning)\n", NET_AdrToString(*net_from),
				oversize.held);
		else
			Com_Printf("Oversize packet from %s\n", NET_AdrToString(*net_from));
		oversize.told = true;
		oversize.lastTime = now;
		oversize.held = 0;
		return false;
	}
	// The readers of connectionless and sequenced packets start at byte 0,
	// so the relay header is taken off here rather than skipped.
	if (relayed) {
		ret -= SOCKS_HEADER_SIZE;
		memmove(net_message->data, net_message->data + SOCKS_HEADER_SIZE, size_t(ret));
	}
	net_message->size = int(ret);
	net_message->readPosition = 0;
	net_message->bitPosition = 0;
	return true;
}

void NET_Event(fd_set *fdr)
{
	const int started = Sys_Milliseconds();
	for (int n = 0; n < NET_EVENT_MAX_PACKETS; n++) {
		if (n && !(n & 15) && Sys_Milliseconds() - started >= NET_EVENT_MAX_MSEC)
			break;
		// A proper set-up: the first packet of the process may come before
		// any other message was built, and bit-mode reads need the static code.
		msg_t netmsg;
		MSG_Init(&netmsg, ips.netPacketBuffer, NET_PACKET_BUFFER);
		NetAddress from;
		if (!NET_GetPacket(&from, &netmsg, fdr))
			break;
		if (net_dropsim && net_dropsim->value > 0 && net_dropsim->value <= 100) {
			// Same scale as the C library's generator: 0 to 2147483647.
			if (double(rand()) < double(net_dropsim->value) * 21474836.47)
				continue;
		}
		if (com_sv_running && com_sv_running->integer)
			Com_RunAndTimeServerPacket(from, &netmsg);
		else
			com_hooks.client.packetEvent(from, &netmsg);
	}
}

void NET_Sleep(int msec)
{
	if (msec < 0)
		msec = 0;
	if (ip_socket == -1) {
		if (msec > 0)
			usleep(unsigned(msec) * 1000);
		return;
	}
	fd_set fdr;
	FD_ZERO(&fdr);
	FD_SET(ip_socket, &fdr);
	timeval timeout;
	timeout.tv_sec = msec / 1000;
	timeout.tv_usec = (msec % 1000) * 1000;
	int ret = select(ip_socket + 1, &fdr, nullptr, nullptr, &timeout);
	if (ret == -1)
		Com_Printf("Warning: select() syscall failed: %s\n", NET_ErrorString());
	else if (ret > 0)
		NET_Event(&fdr);
}

void Sys_SendPacket(int length, const void *data, const NetAddress &to)
{
	// A destination comes from a packet or a module's request; one the socket
	// cannot carry is dropped, never an end of the process.
	if (to.type != NA_BROADCAST && to.type != NA_IP && to.type != NA_IP6 && to.type != NA_MULTICAST6) {
		Com_DPrintf("Sys_SendPacket: bad address type %i, packet dropped\n", int(to.type));
		return;
	}
	if (to.type == NA_IP6 || to.type == NA_MULTICAST6 || ip_socket == -1 || length < 0 || !data)
		return;

	sockaddr_in address = {};
	address.sin_family = AF_INET;
	address.sin_port = to.port;
	if (to.type == NA_BROADCAST)
		address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
	else
		memcpy(&address.sin_addr, to.ip, 4);

	ssize_t ret;
	if (usingSocks && to.type == NA_IP) {
		if (length > SOCKS_PAYLOAD_MAX) {
			Com_Printf("NET_SendPacket: %i bytes are too many for the SOCKS relay\n", length);
			return;
		}
		ips.socksBuf[0] = 0;
		ips.socksBuf[1] = 0;
		ips.socksBuf[2] = 0;   // fragment number
		ips.socksBuf[3] = 1;   // IPv4
		memcpy(ips.socksBuf + 4, &address.sin_addr, 4);
		memcpy(ips.socksBuf + 8, &address.sin_port, 2);
		memcpy(ips.socksBuf + SOCKS_HEADER_SIZE, data, size_t(length));
		ret = sendto(ip_socket, ips.socksBuf, size_t(length + SOCKS_HEADER_SIZE), 0,
			reinterpret_cast<const sockaddr *>(&ips.socksRelayAddr), sizeof(ips.socksRelayAddr));
	} else {
		ret = sendto(ip_socket, data, size_t(length), 0, reinterpret_cast<const sockaddr *>(&address),
			sizeof(address));
	}
	if (ret == -1) {
		int err = errno;
		if (err == EAGAIN || err == EWOULDBLOCK)
			return;
		if (err == EADDRNOTAVAIL && to.type == NA_BROADCAST)
			return;
		Com_Printf("NET_SendPacket: %s\n", strerror(err));
	}
}

// [SECTION] CONFIGURATION -----------------------------------------------------

namespace {

void NET_OpenIP()
{
	net_ip = Cvar_Get("net_ip", "0.0.0.0", CVAR_LATCH);
	net_port = Cvar_Get("net_port", "27960", CVAR_LATCH);
	NET_GetLocalAddress();
	if (!(CvarInteger(net_enabled) & NET_ENABLEV4))
		return;
	int port = CvarInteger(net_port);
	for (int i = 0; i < NUM_SERVER_PORTS; i++) {
		int err = 0;
		ip_socket = NET_IPSocket(CvarString(net_ip), port + i, &err);
		if (ip_socket != -1) {
			if (i > 0)
				Com_Printf("Port %i is taken: using port %i instead\n", port, port + i);
			Cvar_SetValue("net_port", float(port + i));
			if (CvarInteger(net_socksEnabled))
				NET_OpenSocks(port + i);
			break;
		}
		if (err == EAFNOSUPPORT)
			break;
	}
	if (ip_socket == -1)
		Com_Printf("WARNING: Couldn't bind to a v4 ip address.\n");
}

} // namespace

void NET_Config(bool enableNetworking)
{
	bool modified = NET_GetCvars();
	if (!CvarInteger(net_enabled))
		enableNetworking = false;

	bool stop = false, start = false;
	if (enableNetworking == networkingEnabled) {
		if (!modified)
			return;
		stop = start = enableNetworking;
	} else {
		networkingEnabled = enableNetworking;
		start = enableNetworking;
		stop = !enableNetworking;
	}

	if (stop) {
		if (ip_socket != -1) {
			close(ip_socket);
			ip_socket = -1;
		}
		// A closed relay connection must not keep receiving our datagrams.
		NET_CloseSocks();
	}
	if (start && CvarInteger(net_enabled))
		NET_OpenIP();
}

void NET_Init()
{
	NET_GetCvars();
	NET_Config(true);
	Cmd_AddCommand("net_restart", NET_Restart_f);
}

void NET_Shutdown()
{
	if (!networkingEnabled)
		return;
	NET_Config(false);
}

void NET_Restart_f()
{
	NET_Config(true);
}
