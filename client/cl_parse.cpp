// Server messages and the server-list replies.
//
// The parser proper lands with its own issue; until then a sequenced
// message is read only as far as the acknowledgement of the client's
// reliable commands, so that the command ring drains.
#include "client/client_local.h"

void CL_ParseServerMessage(msg_t *msg)
{
	MSG_Bitstream(msg);
	int ack = MSG_ReadLong(msg);
	// an acknowledgement outside the ring is a damaged or hostile message
	if (ack > clc.reliableSequence || ack < clc.reliableSequence - MAX_RELIABLE_COMMANDS)
		return;
	clc.reliableAcknowledge = ack;
}

void CL_ServerInfoPacket(const NetAddress &, msg_t *) {}
void CL_ServerStatusResponse(const NetAddress &, msg_t *) {}
void CL_ServersResponsePacket(const NetAddress *, msg_t *, bool) {}
