// Datagrams from a peer through a net channel's receive path (sequence and
// check words, fragments and their reassembly), and each message the channel
// accepts through the message readers the way a peer's message is parsed:
// an operation byte, then the field it names, until the message ends. The
// delta readers keep their baselines across messages, as a connection does.
//
// Input: one byte of options (bit 0: legacy protocol, no check word; bit 1:
// the server's side, so datagrams carry the client's port), four bytes of
// challenge, then datagrams, each behind a 16-bit little-endian length.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "net/net.h"

namespace {

using fuzz_support::InputReader;

// Operations of the message reader; the value of a message's operation byte
// modulo their count.
enum ReadOp {
	READ_BYTE, READ_SHORT, READ_LONG, READ_FLOAT, READ_BITS, READ_ANGLE16, READ_STRING, READ_BIG_STRING,
	READ_STRING_LINE, READ_DATA, READ_DELTA, READ_DELTA_FLOAT, READ_DELTA_KEY, READ_DELTA_KEY_FLOAT,
	READ_ENTITY, READ_PLAYER_STATE, READ_USER_COMMAND, READ_OOB_BYTES, READ_OP_COUNT
};

struct Baselines {
	EntityState entities[MAX_GENTITIES];
	PlayerState player;
	UserCommand command;
	int key;
};
Baselines g_base;

// What the message has left to read, in bits.
bool MessageLeft(const msg_t *msg)
{
	return msg->byteAligned ? msg->readPosition < msg->size : msg->bitPosition < msg->size * 8;
}

void ReadMessage(msg_t *msg)
{
	// At most one operation per bit of the message: every one reads at
	// least a bit, so this only guards against a reader that stands still.
	for (int guard = 0; MessageLeft(msg) && guard < msg->size * 8 + 8; guard++) {
		int op = MSG_ReadByte(msg);
		if (op < 0)
			break;
		switch (op % READ_OP_COUNT) {
		case READ_BYTE: MSG_ReadByte(msg); break;
		case READ_SHORT: MSG_ReadShort(msg); break;
		case READ_LONG: MSG_ReadLong(msg); break;
		case READ_FLOAT: MSG_ReadFloat(msg); break;
		case READ_BITS: {
			int bits = MSG_ReadByte(msg) % 33;
			if (bits)
				MSG_ReadBits(msg, (op & 32) ? -bits : bits);
			break;
		}
		case READ_ANGLE16: MSG_ReadAngle16(msg); break;
		case READ_STRING: MSG_ReadString(msg); break;
		case READ_BIG_STRING: MSG_ReadBigString(msg); break;
		case READ_STRING_LINE: MSG_ReadStringLine(msg); break;
		case READ_DATA: {
			byte out[256];
			MSG_ReadData(msg, out, MSG_ReadByte(msg) & 255);
			break;
		}
		case READ_DELTA: MSG_ReadDelta(msg, g_base.key, 1 + (op & 31)); break;
		case READ_DELTA_FLOAT: MSG_ReadDeltaFloat(msg, float(g_base.key)); break;
		case READ_DELTA_KEY: MSG_ReadDeltaKey(msg, g_base.key, g_base.key >> 3, 1 + (op & 31)); break;
		case READ_DELTA_KEY_FLOAT: MSG_ReadDeltaKeyFloat(msg, g_base.key, 1.5f); break;
		case READ_ENTITY: {
			// As a snapshot's entity list: the number, then the delta from
			// that entity's baseline.
			int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
			EntityState to;
			MSG_ReadDeltaEntity(msg, &g_base.entities[number & (MAX_GENTITIES - 1)], &to, number);
			if (to.number != EntityNumberNone)
				g_base.entities[number & (MAX_GENTITIES - 1)] = to;
			break;
		}
		case READ_PLAYER_STATE: {
			PlayerState to;
			MSG_ReadDeltaPlayerstate(msg, (op & 32) ? nullptr : &g_base.player, &to);
			g_base.player = to;
			break;
		}
		case READ_USER_COMMAND: {
			UserCommand to;
			MSG_ReadDeltaUsercmdKey(msg, g_base.key, (op & 32) ? nullptr : &g_base.command, &to);
			g_base.command = to;
			break;
		}
		case READ_OOB_BYTES:
			// Peers switch between the two modes within one message.
			if (msg->byteAligned)
				MSG_Bitstream(msg);
			else
				msg->byteAligned = 1;
			break;
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitCore();
	static bool started;
	if (!started) {
		Netchan_Init(27960);
		started = true;
	}
	InputReader in{data, size};
	const uint8_t options = in.Byte();
	const int32_t challenge = int32_t(in.Word());

	static NetChannel chan;
	NetAddress peer = {};
	peer.type = NA_LOOPBACK;
	const NetSource side = (options & 2) ? NS_SERVER : NS_CLIENT;
	Netchan_Setup(side, &chan, peer, 27960, challenge, options & 1);
	memset(&g_base, 0, sizeof(g_base));
	g_base.key = challenge;

	// The receive buffer of the dispatcher, as large as it is there.
	static byte buffer[MAX_MSGLEN];
	while (!in.AtEnd()) {
		const size_t got = in.Datagram(buffer, sizeof(buffer));
		msg_t msg;
		MSG_InitOOB(&msg, buffer, sizeof(buffer));
		msg.size = int(got);
		fuzz_support::CatchDrop([&] {
			if (Netchan_Process(&chan, &msg)) {
				// The body is read in bit mode, as the peers' messages are.
				MSG_Bitstream(&msg);
				ReadMessage(&msg);
			}
		});
	}
	return 0;
}
