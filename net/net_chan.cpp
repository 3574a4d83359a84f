// Net channels, loopback queues, delayed sends and out-of-band packets.
//
// A channel numbers messages of up to 16384 bytes, sends them as datagrams
// of at most 1400 bytes (fragments of 1300 for the longer ones), gathers
// fragments on the other side, and drops stale and duplicate packets. Every
// datagram leaves through NET_SendPacket, which feeds the other side's
// in-memory queue for the loopback address, holds packets back for the
// simulated latency, or writes them to the UDP socket.
//
// Sections: STATE, CHANNELS, LOOPBACK, DELAYED PACKETS, ROUTING,
// OUT-OF-BAND, ADDRESS TEXT.
#include "net/net_local.h"
#include "core/hooks.h"


#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

// [SECTION] STATE -------------------------------------------------------------

const char *const netsrcString[2] = {"client", "server"};

namespace {

struct LoopbackSlot {
	byte data[MAX_PACKETLEN];
	int32_t datalen;
};

struct LoopbackQueue {
	LoopbackSlot msgs[MAX_LOOPBACK];
	int32_t get, send;   // only grow; the slot is the value AND 15
};

struct DelayedPacket {
	DelayedPacket *next;
	int32_t length;
	byte *data;
	NetAddress to;
	int32_t release;
};

// The file's own state: the two loopback queues and the delayed packets.
struct ChanState {
	LoopbackQueue loopbacks[2];
	DelayedPacket *packetQueue;   // waiting for their release time
} chans;

ConsoleVariable *showpackets, *showdrop, *qport;
ConsoleVariable *cl_packetdelay, *sv_packetdelay, *timescaleVar;

int CvarInteger(const ConsoleVariable *cv)
{
	return cv ? cv->integer : 0;
}

bool ShowDrops()
{
	return CvarInteger(showdrop) || CvarInteger(showpackets);
}

uint32_t Netchan_CheckWord(int32_t challenge, int32_t sequence)
{
	return uint32_t(challenge) ^ (uint32_t(sequence) * uint32_t(challenge));
}

// Starts a datagram: sequence, the client's port number, the check word.
void Netchan_WriteHeader(const NetChannel *chan, msg_t *send, uint32_t sequenceWord)
{
	MSG_WriteLong(send, int(sequenceWord));
	if (chan->source == NS_CLIENT)
		MSG_WriteShort(send, CvarInteger(qport));
	if (!chan->legacyProtocol)
		MSG_WriteLong(send, int(Netchan_CheckWord(chan->challenge, int32_t(sequenceWord & ~FRAGMENT_BIT))));
}

} // namespace

// [SECTION] CHANNELS ----------------------------------------------------------

void Netchan_Init(int port)
{
	port &= 0xffff;
	showpackets = Cvar_Get("showpackets", "0", CVAR_TEMP);
	showdrop = Cvar_Get("showdrop", "0", CVAR_TEMP);
	char value[16];
	Com_sprintf(value, sizeof(value), "%i", port);
	qport = Cvar_Get("net_drport", value, CVAR_INIT);
	cl_packetdelay = Cvar_Get("cl_packetdelay", "0", CVAR_CHEAT);
	sv_packetdelay = Cvar_Get("sv_packetdelay", "0", CVAR_CHEAT);
	timescaleVar = Cvar_Get("timescale", "1", CVAR_CHEAT | CVAR_SYSTEMINFO);
}

void Netchan_Setup(NetSource sock, NetChannel *chan, const NetAddress &adr, int drport, int challenge,
	bool legacyProtocol)
{
	memset(chan, 0, sizeof(*chan));
	chan->source = sock;
	chan->peerAddress = adr;
	chan->drport = drport;
	chan->lastReceivedSequence = 0;
	chan->nextSendSequence = 1;
	chan->challenge = challenge;
	chan->legacyProtocol = legacyProtocol ? 1 : 0;
}

void Netchan_TransmitNextFragment(NetChannel *chan)
{
	byte sendBuffer[MAX_PACKETLEN];
	msg_t send;
	MSG_InitOOB(&send, sendBuffer, sizeof(sendBuffer));
	Netchan_WriteHeader(chan, &send, uint32_t(chan->nextSendSequence) | FRAGMENT_BIT);

	int fragmentLength = FRAGMENT_SIZE;
	if (chan->pendingFragmentOffset + fragmentLength > chan->pendingLength)
		fragmentLength = chan->pendingLength - chan->pendingFragmentOffset;
	MSG_WriteShort(&send, chan->pendingFragmentOffset);
	MSG_WriteShort(&send, fragmentLength);
	MSG_WriteData(&send, chan->pendingBuffer + chan->pendingFragmentOffset, fragmentLength);

	NET_SendPacket(chan->source, send.size, send.data, chan->peerAddress);
	chan->lastSendTime = Sys_Milliseconds();
	chan->lastSendSize = send.size;
	if (CvarInteger(showpackets))
		Com_Printf("%s send %4i : s=%i fragment=%i,%i\n", netsrcString[chan->source], send.size,
			chan->nextSendSequence, chan->pendingFragmentOffset, fragmentLength);

	chan->pendingFragmentOffset += fragmentLength;
	// A message that is an exact multiple of the fragment size ends with an
	// empty fragment, so the receiver knows that no more follow.
	if (chan->pendingFragmentOffset == chan->pendingLength && fragmentLength != FRAGMENT_SIZE) {
		chan->nextSendSequence++;
		chan->fragmentsPending = 0;
	}
}

void Netchan_Transmit(NetChannel *chan, int length, const byte *data)
{
	if (length > MAX_MSGLEN || length < 0)
		Com_Error(ErrorDrop, "Netchan_Transmit: length = %i", length);
	chan->pendingFragmentOffset = 0;

	if (length >= FRAGMENT_SIZE) {
		chan->fragmentsPending = 1;
		chan->pendingLength = length;
		memcpy(chan->pendingBuffer, data, size_t(length));
		Netchan_TransmitNextFragment(chan);
		return;
	}

	byte sendBuffer[MAX_PACKETLEN];
	msg_t send;
	MSG_InitOOB(&send, sendBuffer, sizeof(sendBuffer));
	Netchan_WriteHeader(chan, &send, uint32_t(chan->nextSendSequence));
	chan->nextSendSequence++;
	MSG_WriteData(&send, data, length);

	NET_SendPacket(chan->source, send.size, send.data, chan->peerAddress);
	chan->lastSendTime = Sys_Milliseconds();
	chan->lastSendSize = send.size;
	if (CvarInteger(showpackets))
		Com_Printf("%s send %4i : s=%i ack=%i\n", netsrcString[chan->source], send.size,
			chan->nextSendSequence - 1, chan->lastReceivedSequence);
}

bool Netchan_Process(NetChannel *chan, msg_t *msg)
{
	if (msg->size < 0 || msg->size > msg->maxsize)
		return false;
	MSG_BeginReadingOOB(msg);
	uint32_t sequenceWord = uint32_t(MSG_ReadLong(msg));
	if (chan->source == NS_SERVER)
		MSG_ReadShort(msg);   // the dispatch already found the client by it
	bool fragmented = (sequenceWord & FRAGMENT_BIT) != 0;
	int32_t sequence = int32_t(sequenceWord & ~FRAGMENT_BIT);

	if (!chan->legacyProtocol) {
		uint32_t check = uint32_t(MSG_ReadLong(msg));
		if (check != Netchan_CheckWord(chan->challenge, sequence))
			return false;
	}

	int fragmentStart = 0, fragmentLength = 0;
	if (fragmented) {
		fragmentStart = int16_t(MSG_ReadShort(msg));
		fragmentLength = int16_t(MSG_ReadShort(msg));
	}
	// A datagram too short for its own header carries nothing to trust.
	if (msg->readPosition > msg->size)
		return false;

	if (CvarInteger(showpackets)) {
		if (fragmented)
			Com_Printf("%s recv %4i : s=%i fragment=%i,%i\n", netsrcString[chan->source], msg->size, sequence,
				fragmentStart, fragmentLength);
		else
			Com_Printf("%s recv %4i : s=%i\n", netsrcString[chan->source], msg->size, sequence);
	}

	if (sequence <= chan->lastReceivedSequence) {
		if (ShowDrops())
			Com_Printf("%s:Out of order packet %i at %i\n", NET_AdrToString(chan->peerAddress), sequence,
				chan->lastReceivedSequence);
		return false;
	}

	chan->droppedCount = sequence - (chan->lastReceivedSequence + 1);
	if (chan->droppedCount > 0 && ShowDrops())
		Com_Printf("%s:Dropped %i packets at %i\n", NET_AdrToString(chan->peerAddress), chan->droppedCount,
			sequence);

	if (!fragmented) {
		chan->lastReceivedSequence = sequence;
		return true;
	}

	if (sequence != chan->reassemblySequence) {
		chan->reassemblySequence = sequence;
		chan->fragmentLength = 0;
	}
	if (fragmentStart != chan->fragmentLength) {
		if (ShowDrops())
			Com_Printf("%s:Dropped a message fragment\n", NET_AdrToString(chan->peerAddress));
		return false;
	}
	if (fragmentLength < 0 || fragmentLength > msg->size - msg->readPosition ||
		chan->fragmentLength + fragmentLength > int(sizeof(chan->reassemblyBuffer))) {
		if (ShowDrops())
			Com_Printf("%s:illegal fragment length\n", NET_AdrToString(chan->peerAddress));
		return false;
	}
	memcpy(chan->reassemblyBuffer + chan->fragmentLength, msg->data + msg->readPosition, size_t(fragmentLength));
	chan->fragmentLength += fragmentLength;
	if (fragmentLength == FRAGMENT_SIZE)
		return false;   // more follow

	if (chan->fragmentLength + 4 > msg->maxsize) {
		Com_Printf("%s:fragmentLength %i > msg->maxsize\n", NET_AdrToString(chan->peerAddress),
			chan->fragmentLength);
		return false;
	}
	// The rebuilt message carries only the sequence in front, so callers
	// continue at the body either way.
	Com_WriteLE32(msg->data, uint32_t(sequence));
	memcpy(msg->data + 4, chan->reassemblyBuffer, size_t(chan->fragmentLength));
	msg->size = chan->fragmentLength + 4;
	chan->fragmentLength = 0;
	msg->readPosition = 4;
	msg->bitPosition = 32;
	chan->lastReceivedSequence = sequence;
	return true;
}

// [SECTION] LOOPBACK ----------------------------------------------------------

bool NET_GetLoopPacket(NetSource sock, NetAddress *net_from, msg_t *net_message)
{
	LoopbackQueue *loop = &chans.loopbacks[sock];
	if (loop->send - loop->get > MAX_LOOPBACK)
		loop->get = loop->send - MAX_LOOPBACK;
	while (loop->get < loop->send) {
		const LoopbackSlot &slot = loop->msgs[loop->get & (MAX_LOOPBACK - 1)];
		loop->get++;
		// A receive buffer too small for the packet skips it rather than overrun.
		if (slot.datalen > net_message->maxsize)
			continue;
		memcpy(net_message->data, slot.data, size_t(slot.datalen));
		net_message->size = slot.datalen;
		memset(net_from, 0, sizeof(*net_from));
		net_from->type = NA_LOOPBACK;
		return true;
	}
	return false;
}

void NET_SendLoopPacket(NetSource sock, int length, const void *data)
{
	// A slot holds one datagram; a longer out-of-band packet is refused.
	if (length < 0 || length > MAX_PACKETLEN) {
		Com_Printf("WARNING: NET_SendLoopPacket: %i bytes do not fit a loopback slot of %i\n", length,
			MAX_PACKETLEN);
		return;
	}
	LoopbackQueue *loop = &chans.loopbacks[sock ^ 1];
	int i = loop->send & (MAX_LOOPBACK - 1);
	loop->send++;
	memcpy(loop->msgs[i].data, data, size_t(length));
	loop->msgs[i].datalen = length;
}

void NET_DeliverLoopback()
{
	static byte buffer[MAX_MSGLEN];
	msg_t msg;
	NetAddress from;
	for (;;) {
		MSG_Init(&msg, buffer, sizeof(buffer));
		if (!NET_GetLoopPacket(NS_CLIENT, &from, &msg))
			break;
		com_hooks.client.packetEvent(from, &msg);
	}
	for (;;) {
		MSG_Init(&msg, buffer, sizeof(buffer));
		if (!NET_GetLoopPacket(NS_SERVER, &from, &msg))
			break;
		if (com_sv_running && com_sv_running->integer)
			Com_RunAndTimeServerPacket(from, &msg);
	}
}

// [SECTION] DELAYED PACKETS ---------------------------------------------------

void NET_QueuePacket(int length, const void *data, const NetAddress &to, int offset)
{
	if (length < 0)
		return;
	if (offset > 999)
		offset = 999;
	DelayedPacket *node = static_cast<DelayedPacket *>(S_Malloc(int(sizeof(DelayedPacket))));
	node->data = static_cast<byte *>(S_Malloc(length > 0 ? length : 1));
	memcpy(node->data, data, size_t(length));
	node->length = length;
	node->to = to;
	node->next = nullptr;
	// A timescale of 0 (or below) would hold the packet forever: send at once.
	float scale = timescaleVar ? timescaleVar->value : 1.0f;
	int delay = scale > 0 ? int(float(offset) / scale) : 0;
	node->release = Sys_Milliseconds() + delay;

	DelayedPacket **tail = &chans.packetQueue;
	while (*tail)
		tail = &(*tail)->next;
	*tail = node;
}

void NET_FlushPacketQueue()
{
	while (chans.packetQueue) {
		int now = Sys_Milliseconds();
		if (chans.packetQueue->release >= now)
			break;
		DelayedPacket *node = chans.packetQueue;
		// Straight to the socket: never a loopback queue, never delayed again.
		if (node->to.type != NA_BAD && node->to.type != NA_BOT && node->to.type != NA_LOOPBACK)
			Sys_SendPacket(node->length, node->data, node->to);
		chans.packetQueue = node->next;
		Z_Free(node->data);
		Z_Free(node);
	}
}

// [SECTION] ROUTING -----------------------------------------------------------

void NET_SendPacket(NetSource sock, int length, const void *data, const NetAddress &to)
{
	const byte *bytes = static_cast<const byte *>(data);
	if (CvarInteger(showpackets) && length >= 4 && bytes[0] == 0xff && bytes[1] == 0xff && bytes[2] == 0xff &&
		bytes[3] == 0xff)
		Com_Printf("send packet %4i\n", length);

	if (to.type == NA_BAD || to.type == NA_BOT)
		return;
	if (to.type == NA_LOOPBACK) {
		NET_SendLoopPacket(sock, length, data);
		return;
	}
	if (sock == NS_CLIENT && CvarInteger(cl_packetdelay) > 0) {
		NET_QueuePacket(length, data, to, CvarInteger(cl_packetdelay));
		return;
	}
	if (sock == NS_SERVER && CvarInteger(sv_packetdelay) > 0) {
		NET_QueuePacket(length, data, to, CvarInteger(sv_packetdelay));
		return;
	}
	Sys_SendPacket(length, data, to);
}

// [SECTION] OUT-OF-BAND -------------------------------------------------------

void NET_OutOfBandPrint(NetSource sock, const NetAddress &adr, const char *format, ...)
{
	static byte string[MAX_MSGLEN];
	constexpr int room = MAX_MSGLEN - 4;   // characters with the terminating zero
	string[0] = string[1] = string[2] = string[3] = 0xff;
	va_list args;
	va_start(args, format);
	int n = vsnprintf(reinterpret_cast<char *>(string + 4), room, format, args);
	va_end(args);
	if (n < 0)
		return;
	if (n > room - 1)
		n = room - 1;
	NET_SendPacket(sock, n + 4, string, adr);
}

void NET_OutOfBandData(NetSource sock, const NetAddress &adr, const byte *data, int len)
{
	static byte string[MAX_MSGLEN * 2];
	if (len < 0 || len > int(sizeof(string)) - 4) {
		Com_Printf("WARNING: NET_OutOfBandData: %i bytes are too many\n", len);
		return;
	}
	string[0] = string[1] = string[2] = string[3] = 0xff;
	memcpy(string + 4, data, size_t(len));
	msg_t mbuf = {};
	mbuf.data = string;
	mbuf.maxsize = int(sizeof(string));
	mbuf.size = len + 4;
	// Everything after the marker and "connect " goes out Huffman-coded.
	Huff_Compress(&mbuf, 12);
	if (mbuf.overflowed) {
		Com_Printf("WARNING: NET_OutOfBandData: coded packet does not fit\n");
		return;
	}
	NET_SendPacket(sock, mbuf.size, mbuf.data, adr);
}

// [SECTION] ADDRESS TEXT ------------------------------------------------------

int NET_StringToAdr(const char *s, NetAddress *a, int family)
{
	memset(a, 0, sizeof(*a));
	if (!s)
		return 0;
	if (!strcmp(s, "localhost")) {
		a->type = NA_LOOPBACK;
		return 1;
	}

	char base[MAX_STRING_CHARS];
	Dr_strncpyz(base, s, sizeof(base));
	char *search = base;
	const char *port = nullptr;
	const char *firstColon = strchr(base, ':');
	if (base[0] == '[' || (firstColon && firstColon != strrchr(base, ':'))) {
		// IPv6: "[addr]:port", "[addr]" or a bare address with colons.
		if (search[0] == '[')
			search++;
		char *end = strchr(search, ']');
		if (end) {
			*end = 0;
			if (end[1] == ':')
				port = end + 2;
		}
	} else if (char *colon = strchr(base, ':')) {
		*colon = 0;
		port = colon + 1;
	}

	if (!Sys_StringToAdr(search, a, family)) {
		a->type = NA_BAD;
		return 0;
	}
	if (port) {
		a->port = htons(uint16_t(atoi(port)));
		return 1;
	}
	a->port = htons(uint16_t(PORT_SERVER));
	return 2;
}
