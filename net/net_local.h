// Network layer, local: the delta field tables, the Huffman coder's trees
// and bit I/O, the socket state, the event wait over a descriptor set, and
// the loopback and delayed-send queues. Only the network files, their tests
// and their benchmarks include this header; the other subsystems use
// net/net.h.
//
// Sections: MSG (msg.cpp), HUFFMAN (huffman.cpp), IP (net_ip.cpp), CHANNEL
// (net_chan.cpp).
#pragma once

#include "net/net.h"

#include <sys/select.h>

// [SECTION] MSG (msg.cpp) -----------------------------------------------------

// One row of a delta field table; the row order is the wire order.
struct NetField {
	const char *name;
	int32_t offset;
	int32_t bits;                 // 0 float, < 0 signed integer, > 0 unsigned
};
extern const NetField entityStateFields[51];
extern const NetField playerStateFields[48];

// The byte counts the static code is built from, and the built code (its
// compressor and decompressor trees); building happens on first use.
extern const int32_t msg_hData[256];
const struct HuffmanCodec *MSG_StaticCode();

// [SECTION] HUFFMAN (huffman.cpp) ---------------------------------------------

constexpr int HUFF_NYT = 256;           // not-yet-transmitted symbol
constexpr int HUFF_INTERNAL_NODE = 257;
constexpr int HUFF_MAX_SYMBOLS = 257;
constexpr int HUFF_POOL = 768;

struct HuffmanSlot;
struct HuffmanNode {
	HuffmanNode *left, *right, *parent;
	HuffmanNode *next, *prev;         // rank list; next is higher rank
	HuffmanSlot *head;                // names the leader of this node's block
	int32_t weight;
	int32_t symbol;
};
// The cell that names a block's leader; free cells are chained by nextFree.
struct HuffmanSlot {
	HuffmanNode *leader;
	HuffmanSlot *nextFree;
};

struct HuffmanTree {
	int32_t blocNode;                 // nodes taken from the pool
	int32_t blocPtrs;                 // slots taken from the pool
	HuffmanNode *tree;                // root
	HuffmanNode *lhead;               // list head: the not-yet-transmitted leaf
	HuffmanNode *ltail;
	HuffmanNode *loc[HUFF_MAX_SYMBOLS];
	HuffmanSlot *freelist;
	HuffmanNode nodeList[HUFF_POOL];
	HuffmanSlot slotList[HUFF_POOL];
};

struct HuffmanCodec {
	HuffmanTree compressor;
	HuffmanTree decompressor;
};

// The bit I/O below never touches a byte at or past "size" bytes of its
// array: writes there are dropped and reads there give 0 bits.
void Huff_Init(HuffmanCodec *huff);
void Huff_InitTree(HuffmanTree *tree);
void Huff_addRef(HuffmanTree *huff, byte ch);
void Huff_transmit(HuffmanTree *huff, int ch, byte *fout, int size);
int Huff_Receive(const HuffmanNode *node, int *ch, const byte *fin, int size);
void Huff_offsetTransmit(HuffmanTree *huff, int ch, byte *fout, int *offset, int size);
void Huff_offsetReceive(const HuffmanNode *node, int *ch, const byte *fin, int *offset, int size);
void Huff_putBit(int bit, byte *fout, int *offset, int size);
int Huff_getBit(const byte *fin, int *offset, int size);
int Huff_getBloc();
void Huff_setBloc(int bloc);

// [SECTION] IP (net_ip.cpp) ---------------------------------------------------

constexpr int MAX_IPS = 32;               // entries of the local address table
// A lookup of this host's own name at least this slow is told (once).
constexpr int NET_SLOW_LOOKUP_MSEC = 1000;
// Receive buffer of the dispatcher: a datagram that fills it is oversize.
constexpr int NET_PACKET_BUFFER = 16385;
// What one wake of the dispatcher reads at most, so that a flood delays
// packets and never the frame: the frame loop wakes it again while it waits.
constexpr int NET_EVENT_MAX_PACKETS = 256;
constexpr int NET_EVENT_MAX_MSEC = 4;
// What the socket is asked to hold of datagrams not yet read.
constexpr int NET_RECEIVE_BUFFER = 4 * 1024 * 1024;
constexpr int SOCKS_HEADER_SIZE = 10;     // in front of every relayed datagram

// Module state; read by tests and by the frame loop's wait.
extern int ip_socket;        // -1 when none
extern int socks_socket;     // -1 when none
extern bool usingSocks;      // UDP goes through the relay
extern bool networkingEnabled;

void NET_Event(fd_set *fdr);
bool NET_GetPacket(NetAddress *net_from, struct msg_t *net_message, fd_set *fdr);
void NET_JoinMulticast6();
void NET_LeaveMulticast6();
void NET_SetMulticast6();
int NET_IP6Socket(const char *net_interface, int port, int *err);
// Opens one bound non-blocking UDP socket; -1 on failure, *err set to the
// socket error (0 when the interface could not be resolved).
int NET_IPSocket(const char *net_interface, int port, int *err);
const char *NET_ErrorString();

// [SECTION] CHANNEL (net_chan.cpp) --------------------------------------------

void NET_SendLoopPacket(NetSource sock, int length, const void *data);
void NET_QueuePacket(int length, const void *data, const NetAddress &to, int offset);
