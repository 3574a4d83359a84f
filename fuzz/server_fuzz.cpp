// Packets from the network at the server, the way the network layer hands
// them over: connectionless requests (status, info, challenge, connect,
// remote console, anything else) and sequenced packets through a connected
// client's channel into the client-message reader (reliable commands, user
// command deltas, the legacy scramble), from that client, a stranger or the
// local player, each answered as the server's frame would answer it (what
// is queued, then a snapshot delta-coded from the frame the client says it
// has). The server runs the sample game on its map; before each input
// every slot is emptied and one client connected afresh (see
// fuzz_server.h), so an input's effects end with it.
//
// The stranger holds a challenge (fuzz_server.h), so its connect can take
// a slot as a remote client's does. The remote console has no password here: with one the fuzzer could learn
// it and run any console command, quitting included.
//
// Input: one byte of options (bits 0-1: the client's state, connected,
// primed, active, active; bit 2: legacy protocol),
// then packets, each behind one byte (bits 0-1: the sender, the client, a
// stranger, loopback, the client; bit 2: the packet's channel header is
// written for the client here, so that mutations reach the reader) and a
// 16-bit little-endian length.
#include "fuzz/fuzz_server.h"
#include "fuzz/fuzz_support.h"

namespace {

using fuzz_support::InputReader;

const ClientState kStates[4] = {CS_CONNECTED, CS_PRIMED, CS_ACTIVE, CS_ACTIVE};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	InputReader in{data, size};
	const uint8_t options = in.Byte();
	fuzz_server::ClientSetup setup;
	setup.state = kStates[options & 3];
	setup.legacy = (options & 4) != 0;
	ServerClient *cl = nullptr;
	fuzz_support::CatchDrop([&] { cl = fuzz_server::ResetForInput(setup); });
	if (!cl)
		return 0;

	const NetAddress senders[4] = {fuzz_server::ClientAddress(), fuzz_server::StrangerAddress(),
		fuzz_server::LoopbackAddress(), fuzz_server::ClientAddress()};
	// The receive buffer of the network layer, as large as it is there.
	static byte buffer[MAX_MSGLEN];
	while (!in.AtEnd() && sv.state == ServerStateGame) {
		const uint8_t flags = in.Byte();
		const size_t got = in.Datagram(buffer, sizeof(buffer));
		if ((flags & 4) && !fuzz_server::SealForClient(cl, buffer, int(got)))
			continue;
		msg_t msg;
		MSG_Init(&msg, buffer, sizeof(buffer));
		msg.size = int(got);
		fuzz_support::CatchDrop([&] {
			SV_PacketEvent(senders[flags & 3], &msg);
			// The server's answer, as its frame would send it: what is queued,
			// then a snapshot delta-coded from the frame the client says it has.
			SV_SendQueuedMessages();
			SV_SendClientMessages();
		});
	}
	fuzz_server::DrainLoopback();
	return 0;
}
