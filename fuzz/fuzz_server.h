// The server as the server target meets it, shared with the seed writer so
// that the seeds' sequenced packets carry what this server expects: one
// engine started as a dedicated server over the built sample game on its
// map, networking off (replies to addresses go nowhere, replies to loopback
// are drained), and before each input every slot emptied and one client
// connected again at a fixed address, port number and challenge.
#pragma once

#include <cstdint>

#include "server/server_local.h"

namespace fuzz_server {

// The connected client's address (127.0.0.1:27960), channel port number
// and challenge, and the server's map identity and checksum feed, fixed so
// that inputs replay alike. (What still varies: the challenges the server
// hands out come from the platform's random source, so a getchallenge reply
// differs from run to run, and its rate limits count real milliseconds.)
constexpr int kClientPort = 27960;
constexpr int kDrport = 1234;
constexpr int32_t kChallenge = 0x1f2e3d4c;
constexpr int32_t kServerId = 0x5a5a01;
constexpr int32_t kChecksumFeed = 0x3c3c3c3;
// The challenge the stranger holds before each input, as if its
// getchallenge had been answered, so that its connect can get through.
constexpr int32_t kStrangerChallenge = 0x2468ace;

NetAddress ClientAddress();
NetAddress StrangerAddress();
NetAddress LoopbackAddress();

// Starts the engine and the map once per process (a drop error that shut
// the server down starts the map again).
void Start();

// How the connected client stands for an input.
struct ClientSetup {
	ClientState state = CS_ACTIVE;  // CS_CONNECTED, CS_PRIMED or CS_ACTIVE
	bool legacy = false;            // the legacy protocol and its scramble
};

// Every slot freed (connected ones dropped as a leaving client is), the rate
// limits and snapshot entities forgotten, the challenge records down to the
// stranger's one, the loopback replies drained, and
// slot 0 connected through the connect path again and brought to the state
// asked for, its player state in the game module zeroed. Answers the client.
ServerClient *ResetForInput(const ClientSetup &setup);

// Drops what the server sent to loopback.
void DrainLoopback();

// A sequenced packet's header for the connected client: the next sequence
// (fragment bit and fields as given), the port number and the check word,
// written over the first bytes of data (10, or 14 with a fragment; 6 and 10
// in the legacy protocol). Answers false when the packet is too short.
bool SealForClient(const ServerClient *cl, uint8_t *data, int size);

} // namespace fuzz_server
