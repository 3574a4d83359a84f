// The client's side of the net channel: the end-of-message byte on the way
// out, the channel's checks on the way in.
//
// The legacy protocol's scramble of message bodies lands with the
// server-message parser; until then a legacy channel carries them plain.
#include "client/client_local.h"

constexpr int clc_EOF = 5;

void CL_Netchan_Transmit(NetChannel *chan, msg_t *msg)
{
	MSG_WriteByte(msg, clc_EOF);
	Netchan_Transmit(chan, msg->size, msg->data);
	while (chan->fragmentsPending)
		Netchan_TransmitNextFragment(chan);
}

bool CL_Netchan_Process(NetChannel *chan, msg_t *msg)
{
	return Netchan_Process(chan, msg);
}
