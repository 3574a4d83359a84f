// Packets from the network at the client, the way the network layer hands
// them over: connectionless replies (challenge and connect responses, print,
// echo, motd, server information and lists) and sequenced packets through
// the client's channel to the server-message parser, from the server or
// from a stranger, with the client in each state of a connection.
//
// Input: one byte of options (bits 0-1: the state, disconnected, connecting,
// challenging or connected; bit 2: legacy protocol; bit 3: the server is
// also the update server, so that motd replies are read), four bytes of
// challenge, then packets, each behind one byte (bit 0: from a stranger
// rather than the server) and a 16-bit little-endian length.
#include <cstring>

#include "client/client_local.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz_support::InputReader;

NetAddress Address(uint8_t last, int port)
{
	NetAddress a = {};
	a.type = NA_IP;
	a.ip[0] = 127;
	a.ip[3] = last;
	a.port = BigShort(short(port));
	return a;
}

const ConnectionState kStates[4] = {StateDisconnected, StateConnecting, StateChallenging, StateConnected};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitEngine();
	InputReader in{data, size};
	const uint8_t options = in.Byte();
	const int32_t challenge = int32_t(in.Word());
	const NetAddress server = Address(1, 27960), stranger = Address(2, 27961);

	// Each input starts from a client that was never connected.
	CL_ClearState();
	memset(&clc, 0, sizeof(clc));
	cls.realTime = 100000;
	cls.updateServer = (options & 8) ? server : NetAddress{};
	Dr_strncpyz(cls.updateChallenge, "1234", sizeof(cls.updateChallenge));
	clc.state = kStates[options & 3];
	clc.challenge = challenge;
	clc.legacyProtocol = (options & 4) ? 1 : 0;
	clc.serverAddress = server;
	clc.connectTime = cls.realTime;
	if (clc.state == StateConnected)
		Netchan_Setup(NS_CLIENT, &clc.netChannel, server, Cvar_VariableIntegerValue("net_drport"), challenge,
			clc.legacyProtocol != 0);

	// The receive buffer of the network layer, as large as it is there.
	static byte buffer[MAX_MSGLEN];
	while (!in.AtEnd()) {
		const uint8_t from = in.Byte();
		const size_t got = in.Datagram(buffer, sizeof(buffer));
		msg_t msg;
		MSG_Init(&msg, buffer, sizeof(buffer));
		msg.size = int(got);
		fuzz_support::CatchDrop([&] { CL_PacketEvent((from & 1) ? stranger : server, &msg); });
	}
	return 0;
}
