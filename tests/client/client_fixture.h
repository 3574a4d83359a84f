// The client tests' engine: one in-process engine started as a client (not
// a dedicated server) with the renderer on the null GL back end (nothing
// drawn, no display needed), its UDP socket on 127.0.0.1, and a scripted
// peer on its own UDP socket that speaks the engine's connectionless packets
// with the engine's own message and Huffman code.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "client/client_local.h"
#include "support/capture.h"
#include "support/engine_udp.h"
#include "support/test_support.h"
#include "support/udp.h"

namespace client_test {

// The home and base directory of the in-process engine.
const std::string &EngineBase();
// Starts the engine once per test program.
void StartEngine();
// Puts the client back to disconnected, with the defaults the tests rely on.
void ResetClient();

// 127.0.0.1 at `port` (host order), as the engine's address.
inline NetAddress Loopback(int port)
{
	return test_support::LoopbackIp(port);
}
// A UDP port on 127.0.0.1 that nobody holds right now.
using test_support::FreePort;

// A UDP socket on 127.0.0.1 that plays a server.
struct Peer {
	int fd = -1;
	int port = 0;
	Peer();
	~Peer();
	Peer(const Peer &) = delete;
	Peer &operator=(const Peer &) = delete;
	NetAddress Address() const { return Loopback(port); }
	// The next datagram within timeoutMs; false when none came.
	bool Receive(std::vector<byte> *data, int *fromPort, int timeoutMs);
	// Datagrams already waiting (none within a short grace time).
	int Drain(int graceMs = 50);
	void SendTo(int port, const std::vector<byte> &data);
};

// The sample's client-game folder and a client process's command line.
using test_support::ClientProcessArgs;
using test_support::MakeClientGameDir;

// A connectionless packet: four 0xFF bytes and the text.
std::vector<byte> Oob(const std::string &text);
// The text of a connectionless packet; "connect" bodies are Huffman coded
// from byte 12 and decoded here. Empty when the packet is not connectionless.
std::string OobText(std::vector<byte> data);

// Hands a packet to the client as the network layer does.
void Deliver(const NetAddress &from, std::vector<byte> data);
inline void DeliverText(const NetAddress &from, const std::string &text)
{
	Deliver(from, Oob(text));
}

// A random source that gives known bytes, or fails.
void UseFixedRandom(uint32_t word);
void UseFailingRandom();
void UseRealRandom();

} // namespace client_test
