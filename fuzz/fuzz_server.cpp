// The server brought up for the server target and its seeds (see
// fuzz_server.h).
#include "fuzz/fuzz_server.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"

namespace fuzz_server {

namespace {

NetAddress Ipv4(uint8_t last, int port)
{
	NetAddress a = {};
	a.type = NA_IP;
	a.ip[0] = 127;
	a.ip[3] = last;
	// Kept in network byte order: 27960 is 0x6d38, stored as the bytes 6d 38.
	a.port = uint16_t(BigShort(int16_t(port)));
	return a;
}

void StartMap()
{
	Cmd_ExecuteString("map jwdemo");
	if (sv.state != ServerStateGame) {
		fprintf(stderr, "fuzz: the sample map does not start (is the sample game built?)\n");
		abort();
	}
	// What a map start draws from the clock and the random source, fixed.
	sv.serverId = sv.restartedServerId = sv.checksumFeedServerId = kServerId;
	sv.checksumFeed = kChecksumFeed;
	Cvar_Set("sv_serverid", va("%i", kServerId));
}

} // namespace

NetAddress ClientAddress()
{
	return Ipv4(1, kClientPort);
}

NetAddress StrangerAddress()
{
	return Ipv4(2, 27961);
}

NetAddress LoopbackAddress()
{
	NetAddress a = {};
	a.type = NA_LOOPBACK;
	return a;
}

void Start()
{
	static bool started;
	if (!started) {
		started = true;
		fuzz_support::InitServerEngine(KVJW_BINARY_DIR "/sample", "demojw",
			"+set sv_pure 0 +set sv_maxclients 4 +set sv_hostname fuzz +set sv_floodProtect 0 +set rconPassword \"\"");
	}
	// Also taken on the first call, since the start-up settings name no map.
	if (sv.state != ServerStateGame || !svs.clients)
		StartMap();
}

void DrainLoopback()
{
	static byte buffer[MAX_MSGLEN];
	msg_t msg;
	NetAddress from;
	for (NetSource s : {NS_CLIENT, NS_SERVER}) {
		for (;;) {
			// Set up again for each packet, because the previous read changed msg.
			MSG_Init(&msg, buffer, sizeof(buffer));
			if (!NET_GetLoopPacket(s, &from, &msg))
				break;
		}
	}
}

ServerClient *ResetForInput(const ClientSetup &setup)
{
	Start();
	SV_ResetRateLimits();
	// Every snapshot taken so far belongs to a slot emptied below.
	svs.nextSnapshotEntities = 0;
	// Every slot is emptied, not just the first, since the connect below must land in slot 0,
	// where cl is then looked up.
	for (int i = 0; i < sv_maxclients->integer; i++) {
		ServerClient *cl = &svs.clients[i];
		if (cl->state >= CS_CONNECTED)
			SV_DropClient(cl, "fuzz reset");
		SV_FreeClient(cl);
		cl->state = CS_FREE;
	}

	// Through the connect path from loopback (no challenge asked), then moved
	// to its own address with a channel of fixed challenge.
	const int protocol = Cvar_VariableIntegerValue(setup.legacy ? "com_legacyprotocol" : "com_protocol");
	Cmd_TokenizeString(va("connect \"\\name\\fuzzer\\rate\\25000\\snaps\\20\\protocol\\%i\\drport\\%i\\challenge\\%i\"",
		protocol, kDrport, kChallenge));
	SV_DirectConnect(LoopbackAddress());
	ServerClient *cl = &svs.clients[0];
	if (cl->state != CS_CONNECTED) {
		fprintf(stderr, "fuzz: the server refuses the fuzz client\n");
		abort();
	}
	// Replaces the channel made for loopback, so that packets from ClientAddress with the fixed
	// port number and challenge belong to this slot.
	Netchan_Setup(NS_SERVER, &cl->channel, ClientAddress(), kDrport, kChallenge, setup.legacy);
	cl->challenge = kChallenge;
	// The steps build on each other: CS_ACTIVE passes both tests, CS_PRIMED only this one, and
	// CS_CONNECTED neither.
	if (setup.state >= CS_PRIMED)
		SV_SendClientGameState(cl);
	if (setup.state >= CS_ACTIVE)
		SV_ClientEnterWorld(cl, nullptr);
	// Zeroed after entering the world, so nothing written to the player state on the way in
	// carries into the input.
	if (SV_GameDataLocated())
		memset(SV_GameClientNum(0), 0, sizeof(PlayerState));
	DrainLoopback();
	return cl;
}

bool SealForClient(const ServerClient *cl, uint8_t *data, int size)
{
	const bool legacy = cl->channel.legacyProtocol != 0;
	// Four bytes of sequence and two of port number, plus four of check word outside the legacy
	// protocol.
	if (size < (legacy ? 6 : 10))
		return false;
	// Read before the sequence is written over these bytes; the bit is put back with the new
	// number.
	const bool fragment = (Com_ReadLE32(data) & FRAGMENT_BIT) != 0;
	int32_t sequence = cl->channel.lastReceivedSequence + 1;
	// A fragment continuing a started message keeps that message's number: with 7 last received
	// and 9 being reassembled it gets 9, not 8.
	if (fragment && cl->channel.fragmentLength > 0 && cl->channel.reassemblySequence > cl->channel.lastReceivedSequence)
		sequence = cl->channel.reassemblySequence;
	Com_WriteLE32(data, uint32_t(sequence) | (fragment ? FRAGMENT_BIT : 0));
	// Low byte first: 1234 is 0x04d2, so d2 then 04.
	data[4] = uint8_t(kDrport);
	data[5] = uint8_t(kDrport >> 8);
	// Unsigned arithmetic lets the product wrap. For sequence 1 the product equals the challenge,
	// so the check word is 0.
	if (!legacy)
		Com_WriteLE32(data + 6, uint32_t(kChallenge) ^ (uint32_t(sequence) * uint32_t(kChallenge)));
	return true;
}

} // namespace fuzz_server
