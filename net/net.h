// Network layer: message buffers, Huffman coding, delta coding, net channels,
// loopback, UDP sockets, addresses and the SOCKS5 relay.
#pragma once

#include "core/core.h"

// [SECTION] MSG (msg.cpp) -----------------------------------------------------

void MSG_ReportChangeVectors_f();

// [SECTION] HUFFMAN (huffman.cpp) ---------------------------------------------

// [SECTION] CHANNEL (net_chan.cpp) --------------------------------------------

void Netchan_Init(int qport);
// Hands the packets waiting in the two loopback queues to the client and,
// while a server runs, to the server (the event loop's last step).
void NET_DeliverLoopback();
void NET_FlushPacketQueue();

// [SECTION] IP (net_ip.cpp) ---------------------------------------------------

struct NetAddress {
	int32_t type;
	uint8_t ip[4];
	uint8_t ip6[16];
	uint16_t port;   // network byte order
	uint32_t scope_id;
};

void NET_Init();
void NET_Shutdown();
void NET_Restart_f();
void NET_Sleep(int msec);
