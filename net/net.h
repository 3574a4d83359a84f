// Network layer: message buffers, Huffman coding, delta coding, net channels,
// loopback, UDP sockets, addresses and the SOCKS5 relay. This header holds
// what the other subsystems call; the delta field tables, the Huffman coder's
// trees, the socket state and the event wait are in net_local.h.
//
// Sections: MSG (msg.cpp), HUFFMAN (huffman.cpp), IP (net_ip.cpp), CHANNEL
// (net_chan.cpp).
#pragma once

#include "core/core.h"

// [SECTION] MSG (msg.cpp) -----------------------------------------------------
// Message buffers over a caller's byte array. Out-of-band (byte) mode packs
// plain little-endian 8/16/32-bit fields; bit mode packs fields of 1..32 bits
// and sends every whole byte through the static Huffman code. Delta coding of
// entity states, player states and user commands rides on bit mode.

struct msg_t {
	int32_t overflowAllowed;  // caller's flag; nothing here reads it
	int32_t overflowed;       // a write did not fit; cleared by MSG_Clear
	int32_t byteAligned;      // 1 = out-of-band (byte) mode
	byte *data;               // not owned
	int32_t maxsize;          // capacity of data
	int32_t size;             // bytes written (bit mode: bytes touched)
	int32_t readPosition;     // bytes consumed by reading
	int32_t bitPosition;      // next bit, from bit 0 of data[0]
};

constexpr int GENTITYNUM_BITS = 10;
constexpr int MAX_GENTITIES = 1 << GENTITYNUM_BITS;
constexpr int EntityNumberNone = MAX_GENTITIES - 1;
constexpr int MAX_STATS = 16;
constexpr int MAX_PERSISTANT = 16;
constexpr int MAX_POWERUPS = 16;
constexpr int MAX_WEAPONS = 16;
constexpr int MAX_PS_EVENTS = 2;

// The three records below are shared with the game modules by address, so
// their layout is fixed (checked by static_asserts in msg.cpp).
struct Trajectory {
	int32_t trType;
	int32_t trTime;
	int32_t trDuration;
	vec3_t trBase;
	vec3_t trDelta;
};

struct EntityState {          // 208 bytes
	int32_t number;           // 0..1023; EntityNumberNone means none
	int32_t eType;
	int32_t eFlags;
	Trajectory pos;
	Trajectory apos;
	int32_t time;
	int32_t time2;
	vec3_t origin;
	vec3_t origin2;
	vec3_t angles;
	vec3_t angles2;
	int32_t otherEntityNum;
	int32_t otherEntityNum2;
	int32_t groundEntityNum;
	int32_t constantLight;
	int32_t loopSound;
	int32_t modelindex;
	int32_t modelindex2;
	int32_t clientNum;
	int32_t frame;
	int32_t solid;
	int32_t event;
	int32_t eventParm;
	int32_t powerups;
	int32_t weapon;
	int32_t legsAnim;
	int32_t torsoAnim;
	int32_t generic1;
};

struct PlayerState {          // 468 bytes
	int32_t commandTime;
	int32_t pm_type;
	int32_t bobCycle;
	int32_t pm_flags;
	int32_t pm_time;
	vec3_t origin;
	vec3_t velocity;
	int32_t weaponTime;
	int32_t gravity;
	int32_t speed;
	int32_t delta_angles[3];
	int32_t groundEntityNum;
	int32_t legsTimer;
	int32_t legsAnim;
	int32_t torsoTimer;
	int32_t torsoAnim;
	int32_t movementDir;
	vec3_t grapplePoint;
	int32_t eFlags;
	int32_t eventSequence;
	int32_t events[MAX_PS_EVENTS];
	int32_t eventParms[MAX_PS_EVENTS];
	int32_t externalEvent;
	int32_t externalEventParm;
	int32_t externalEventTime;    // not sent; the game module's
	int32_t clientNum;
	int32_t weapon;
	int32_t weaponstate;
	vec3_t viewangles;
	int32_t viewheight;
	int32_t damageEvent;
	int32_t damageYaw;
	int32_t damagePitch;
	int32_t damageCount;
	int32_t stats[MAX_STATS];
	int32_t persistant[MAX_PERSISTANT];
	int32_t powerups[MAX_POWERUPS];
	int32_t ammo[MAX_WEAPONS];
	int32_t generic1;
	int32_t loopSound;
	int32_t jumppad_ent;
	int32_t ping;                 // not sent; written by the server each frame
	int32_t moduleWords[3];       // not sent; the game module's
};

struct UserCommand {          // 24 bytes
	int32_t serverTime;
	int32_t angles[3];            // 16 bits used
	int32_t buttons;              // 16 bits sent
	uint8_t weapon;
	int8_t forwardMove, rightMove, upMove;
};

void MSG_Init(msg_t *buf, byte *data, int length);
void MSG_InitOOB(msg_t *buf, byte *data, int length);
void MSG_Clear(msg_t *buf);
void MSG_Bitstream(msg_t *buf);
void MSG_BeginReading(msg_t *msg);
void MSG_BeginReadingOOB(msg_t *msg);
// The copy's maxsize is the given length (its own array's), not the source's.
void MSG_Copy(msg_t *buf, byte *data, int length, const msg_t *src);

// A write that does not fit whole (4 bytes must stay free, and in bit mode
// the field's codes and the byte counted after them must fit maxsize) sets
// overflowed and writes nothing. Reads never look past size (nor maxsize):
// byte-mode bytes that did not arrive read as 0xFF, bit-mode bits as 0.
void MSG_WriteBits(msg_t *msg, int value, int bits);
void MSG_WriteChar(msg_t *sb, int c);
void MSG_WriteByte(msg_t *sb, int c);
void MSG_WriteShort(msg_t *sb, int c);
void MSG_WriteLong(msg_t *sb, int c);
void MSG_WriteFloat(msg_t *sb, float f);
void MSG_WriteData(msg_t *buf, const void *data, int length);
void MSG_WriteString(msg_t *sb, const char *s);
void MSG_WriteBigString(msg_t *sb, const char *s);
void MSG_WriteAngle(msg_t *sb, float f);
void MSG_WriteAngle16(msg_t *sb, float f);

int MSG_ReadBits(msg_t *msg, int bits);
int MSG_ReadChar(msg_t *msg);
int MSG_ReadByte(msg_t *msg);
int MSG_ReadShort(msg_t *msg);
int MSG_ReadLong(msg_t *msg);
float MSG_ReadFloat(msg_t *msg);
float MSG_ReadAngle16(msg_t *msg);
void MSG_ReadData(msg_t *msg, void *data, int len);
char *MSG_ReadString(msg_t *msg);
char *MSG_ReadBigString(msg_t *msg);
char *MSG_ReadStringLine(msg_t *msg);
int MSG_LookaheadByte(msg_t *msg);

int MSG_HashKey(const char *string, int maxlen);
void MSG_ReportChangeVectors_f();

// Single-field delta coders.
void MSG_WriteDelta(msg_t *msg, int oldV, int newV, int bits);
int MSG_ReadDelta(msg_t *msg, int oldV, int bits);
void MSG_WriteDeltaFloat(msg_t *msg, float oldV, float newV);
float MSG_ReadDeltaFloat(msg_t *msg, float oldV);
void MSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits);
int MSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits);
void MSG_WriteDeltaKeyFloat(msg_t *msg, int key, float oldV, float newV);
float MSG_ReadDeltaKeyFloat(msg_t *msg, int key, float oldV);

// Record deltas. A missing "to" entity means removed; a missing "from"
// (entity, player state or user command) means an all-zero record. Readers
// raise drop errors on a bad entity number or field count; the entity
// writer raises one on a number outside 0..1023.
void MSG_WriteDeltaEntity(msg_t *msg, const EntityState *from, const EntityState *to, bool force);
void MSG_ReadDeltaEntity(msg_t *msg, const EntityState *from, EntityState *to, int number);
void MSG_WriteDeltaPlayerstate(msg_t *msg, const PlayerState *from, const PlayerState *to);
void MSG_ReadDeltaPlayerstate(msg_t *msg, const PlayerState *from, PlayerState *to);
void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const UserCommand *from, const UserCommand *to);
void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const UserCommand *from, UserCommand *to);

// [SECTION] HUFFMAN (huffman.cpp) ---------------------------------------------
// Adaptive Huffman coder kept in sibling order. Fed msg_hData once it is the
// static message code; started empty it codes a byte stream in one pass.

// In place from a byte offset, behind a big-endian 16-bit length. Compress
// leaves the message as it was and sets overflowed when the result would
// not fit maxsize; Decompress stops where its input ends and sets the size
// to what it decoded (the declared length is cut to maxsize too).
void Huff_Compress(msg_t *buf, int offset);
void Huff_Decompress(msg_t *buf, int offset);

// [SECTION] IP (net_ip.cpp) ---------------------------------------------------
// One non-blocking IPv4 UDP socket on the game port, an optional SOCKS5
// relay that carries all UDP traffic, address comparison and text forms.
// IPv6 exists only as an address type: nothing opens an IPv6 socket.

enum NetAddressType : int32_t {
	NA_BAD = 0,
	NA_BOT = 1,          // a computer-controlled player; never sent to
	NA_LOOPBACK = 2,     // the in-memory queues of the channel layer
	NA_BROADCAST = 3,
	NA_IP = 4,
	NA_IP6 = 5,
	NA_MULTICAST6 = 6,
	NA_UNSPEC = 7,       // as a requested family only: any
};

constexpr int PORT_SERVER = 27960;
constexpr int NUM_SERVER_PORTS = 10;      // net_port and the nine after it
constexpr int NET_ENABLEV4 = 0x01;        // bit of net_enabled

// 32 bytes; the client stores it raw in its server cache file.
struct NetAddress {
	int32_t type;        // NetAddressType
	uint8_t ip[4];       // network order
	uint8_t ip6[16];     // network order
	uint16_t port;       // network byte order
	uint16_t reserved;   // zero
	uint32_t scope_id;
};
static_assert(sizeof(NetAddress) == 32, "NetAddress is stored raw");

bool NET_IsLocalAddress(const NetAddress &a);
bool NET_CompareAdr(const NetAddress &a, const NetAddress &b);
bool NET_CompareBaseAdr(const NetAddress &a, const NetAddress &b);
bool NET_CompareBaseAdrMask(const NetAddress &a, const NetAddress &b, int netmask);
const char *NET_AdrToString(const NetAddress &a);
const char *NET_AdrToStringwPort(const NetAddress &a);
bool Sys_StringToAdr(const char *s, NetAddress *a, int family);
bool Sys_IsLANAddress(const NetAddress &a);
void Sys_ShowIP();

void NET_Init();
void NET_Shutdown();
void NET_Restart_f();
void NET_Config(bool enableNetworking);
void NET_Sleep(int msec);
void Sys_SendPacket(int length, const void *data, const NetAddress &to);
// [SECTION] CHANNEL (net_chan.cpp) --------------------------------------------
// Numbered datagrams between a client and a server, fragments for long
// messages, the two loopback queues, delayed sends and out-of-band packets.

constexpr int MAX_PACKETLEN = 1400;                  // largest datagram
constexpr int FRAGMENT_SIZE = MAX_PACKETLEN - 100;   // 1300
constexpr int MAX_MSGLEN = 16384;                    // largest message
constexpr uint32_t FRAGMENT_BIT = 1u << 31;          // of the sequence word
constexpr int MAX_LOOPBACK = 16;                     // slots per loopback queue

enum NetSource : int32_t { NS_CLIENT = 0, NS_SERVER = 1 };
extern const char *const netsrcString[2];

struct NetChannel {
	NetSource source;
	int32_t droppedCount;            // sequences skipped before the last accepted packet
	NetAddress peerAddress;
	int32_t drport;                  // the client's port number at the server
	int32_t lastReceivedSequence;
	int32_t nextSendSequence;
	int32_t reassemblySequence;
	int32_t fragmentLength;
	byte reassemblyBuffer[MAX_MSGLEN];
	int32_t fragmentsPending;
	int32_t pendingFragmentOffset;
	int32_t pendingLength;
	byte pendingBuffer[MAX_MSGLEN];
	int32_t challenge;
	int32_t lastSendTime;            // Sys_Milliseconds of the last packet sent
	int32_t lastSendSize;
	int32_t legacyProtocol;          // 1: no check word either way
};

void Netchan_Init(int port);
void Netchan_Setup(NetSource sock, NetChannel *chan, const NetAddress &adr, int drport, int challenge,
	bool legacyProtocol);
void Netchan_Transmit(NetChannel *chan, int length, const byte *data);
void Netchan_TransmitNextFragment(NetChannel *chan);
// True when the message is accepted and complete; it is then positioned at
// the message body.
bool Netchan_Process(NetChannel *chan, msg_t *msg);

void NET_SendPacket(NetSource sock, int length, const void *data, const NetAddress &to);
void NET_OutOfBandPrint(NetSource sock, const NetAddress &adr, const char *format, ...) KVJW_PRINTF(3, 4);
void NET_OutOfBandData(NetSource sock, const NetAddress &adr, const byte *data, int len);
void NET_FlushPacketQueue();
// Hands the packets waiting in the two loopback queues to the client and,
// while a server runs, to the server (the event loop's last step).
void NET_DeliverLoopback();
// Takes the oldest packet waiting in sock's loopback queue (what the other
// side sent to localhost); false when the queue is empty.
bool NET_GetLoopPacket(NetSource sock, NetAddress *net_from, msg_t *net_message);

// Parses "localhost", "host", "host:port", "[ipv6]" and "[ipv6]:port".
// 0 on failure (the address becomes bad), 1 when the text named a port or
// was "localhost", 2 when the default port was filled in.
int NET_StringToAdr(const char *s, NetAddress *a, int family);
