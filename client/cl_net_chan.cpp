// The client's side of the net channel: the end-of-message byte on the way
// out, the channel's checks on the way in, and on a legacy-protocol
// connection the byte scramble of message bodies in both directions.
//
// The scramble is no protection: its key comes from numbers in the packet
// and from reliable command texts both ends hold. It exists because legacy
// servers expect it; a wrong key only garbles a message, which the parser
// then refuses like any damaged one.
#include "client/client_local.h"

constexpr int clc_EOF = 5;
// The packet writer's header: server id, message and command acknowledges.
constexpr int CL_ENCODE_START = 12;
// The server's header: the acknowledgement of the client's commands.
constexpr int CL_DECODE_START = 4;

void CL_ScrambleBytes(byte *data, int start, int end, const char *text, int key)
{
	const byte *slot = reinterpret_cast<const byte *>(text);
	int k = 0;
	for (int i = start; i < end; i++) {
		int c = slot[k];
		if (!c) {
			// the text repeats; an empty one stirs nothing and never
			// reaches the stale bytes behind its terminator
			c = slot[0];
			k = 0;
		}
		if (c)
			k++;
		if (c >= 128 || c == '%')
			c = '.';
		key = (key ^ (c << (i & 1))) & 0xff;
		data[i] ^= byte(key);
	}
}

// Reads the next 32-bit fields of a bit-mode message without consuming them.
static void CL_PeekLongs(msg_t *msg, int *out, int count)
{
	int readPosition = msg->readPosition, bitPosition = msg->bitPosition, byteAligned = msg->byteAligned;
	MSG_Bitstream(msg);
	for (int i = 0; i < count; i++)
		out[i] = MSG_ReadLong(msg);
	msg->readPosition = readPosition;
	msg->bitPosition = bitPosition;
	msg->byteAligned = byteAligned;
}

static void CL_Netchan_Encode(msg_t *msg)
{
	if (msg->size <= CL_ENCODE_START)
		return;
	int header[3];  // server id, message acknowledge, command acknowledge
	int readPosition = msg->readPosition, bitPosition = msg->bitPosition;
	msg->readPosition = 0;
	msg->bitPosition = 0;
	CL_PeekLongs(msg, header, 3);
	msg->readPosition = readPosition;
	msg->bitPosition = bitPosition;
	const char *text = clc.serverCommands[header[2] & (MAX_RELIABLE_COMMANDS - 1)];
	CL_ScrambleBytes(msg->data, CL_ENCODE_START, msg->size, text, (clc.challenge ^ header[0] ^ header[1]) & 0xff);
}

static void CL_Netchan_Decode(msg_t *msg)
{
	int acknowledge;
	CL_PeekLongs(msg, &acknowledge, 1);
	const char *text = clc.reliableCommands[acknowledge & (MAX_RELIABLE_COMMANDS - 1)];
	int sequence = int(Com_ReadLE32(msg->data));
	CL_ScrambleBytes(msg->data, msg->readPosition + CL_DECODE_START, msg->size, text,
		(clc.challenge ^ sequence) & 0xff);
}

void CL_Netchan_Transmit(NetChannel *chan, msg_t *msg)
{
	MSG_WriteByte(msg, clc_EOF);
	if (chan->legacyProtocol)
		CL_Netchan_Encode(msg);
	Netchan_Transmit(chan, msg->size, msg->data);
	while (chan->fragmentsPending) {
		Netchan_TransmitNextFragment(chan);
		Com_DPrintf("WARNING: #462 unsent fragments (not supposed to happen!)\n");
	}
}

bool CL_Netchan_Process(NetChannel *chan, msg_t *msg)
{
	if (!Netchan_Process(chan, msg))
		return false;
	if (chan->legacyProtocol)
		CL_Netchan_Decode(msg);
	return true;
}
