// Between the server's message writers and a client's channel: messages
// leave in order and never overlap (a message written while fragments are
// still going out waits in the client's queue), and legacy-protocol
// clients get the byte scramble they expect in both directions.
#include "server/server_local.h"

#include <cstring>

// [SECTION] LEGACY SCRAMBLE -----------------------------------------------------

void SV_Netchan_Stir(const char *text, int key, byte *data, int start, int end)
{
	int j = 0;
	for (int i = start; i < end; i++) {
		if (!text[j])
			j = 0;
		int c = byte(text[j]);
		// An empty text repeats its terminating zero: the key stays as it is.
		if (c >= 128 || c == '%')
			c = '.';
		key = (key ^ (c << (i & 1))) & 0xff;
		if (text[j])
			j++;
		data[i] ^= byte(key);
	}
}

// Scrambles an outgoing message with the sequence it will carry.
static void SV_Netchan_Encode(ServerClient *client, msg_t *msg, const char *commandText)
{
	if (msg->size < 4)
		return;
	int key = (client->challenge ^ client->channel.nextSendSequence) & 0xff;
	SV_Netchan_Stir(commandText, key, msg->data, 4, msg->size);
}

// Unscrambles an accepted message from its body on, keyed by the three
// values in front of it as they arrived.
static void SV_Netchan_Decode(ServerClient *client, msg_t *msg)
{
	int readPosition = msg->readPosition, bitPosition = msg->bitPosition, byteAligned = msg->byteAligned;
	MSG_Bitstream(msg);
	int serverId = MSG_ReadLong(msg);
	int messageAcknowledge = MSG_ReadLong(msg);
	int reliableAcknowledge = MSG_ReadLong(msg);
	msg->readPosition = readPosition;
	msg->bitPosition = bitPosition;
	msg->byteAligned = byteAligned;
	const char *text = client->serverCommands[reliableAcknowledge & (MAX_RELIABLE_COMMANDS - 1)];
	int key = (client->challenge ^ serverId ^ messageAcknowledge) & 0xff;
	SV_Netchan_Stir(text, key, msg->data, readPosition + 12, msg->size);
}

// [SECTION] QUEUE ---------------------------------------------------------------

void SV_Netchan_FreeQueue(ServerClient *client)
{
	for (QueuedMessage *m = client->queueHead; m;) {
		QueuedMessage *next = m->next;
		Z_Free(m);
		m = next;
	}
	client->queueHead = nullptr;
	client->queueTail = &client->queueHead;
}

void SV_Netchan_TransmitNextInQueue(ServerClient *client)
{
	Com_DPrintf("#462 Netchan_TransmitNextFragment: popping a queued message for transmit\n");
	QueuedMessage *m = client->queueHead;
	if (!m)
		return;
	if (client->legacyProtocol)
		SV_Netchan_Encode(client, &m->message, m->clientCommandText);
	Netchan_Transmit(&client->channel, m->message.size, m->message.data);
	client->queueHead = m->next;
	if (!client->queueHead) {
		Com_DPrintf("#462 Netchan_TransmitNextFragment: emptied queue\n");
		client->queueTail = &client->queueHead;
	} else {
		Com_DPrintf("#462 Netchan_TransmitNextFragment: remaining queued message\n");
	}
	Z_Free(m);
}

int SV_Netchan_TransmitNextFragment(ServerClient *client)
{
	if (client->channel.fragmentsPending) {
		Netchan_TransmitNextFragment(&client->channel);
		return SV_RateMsec(client);
	}
	if (client->queueHead) {
		SV_Netchan_TransmitNextInQueue(client);
		return SV_RateMsec(client);
	}
	return -1;
}

static int SV_Netchan_QueueLength(const ServerClient *client)
{
	int n = 0;
	for (const QueuedMessage *m = client->queueHead; m; m = m->next)
		n++;
	return n;
}

void SV_Netchan_Transmit(ServerClient *client, msg_t *msg)
{
	MSG_WriteByte(msg, svc_EOF);
	if (client->channel.fragmentsPending || client->queueHead) {
		Com_DPrintf("#462 SV_Netchan_Transmit: unsent fragments, stacked\n");
		// A client that cannot take its messages as fast as they come would
		// hold zone memory without end.
		if (SV_Netchan_QueueLength(client) >= SV_MAX_QUEUED_MESSAGES) {
			SV_Netchan_FreeQueue(client);
			SV_DropClient(client, "Too many queued messages");
			return;
		}
		QueuedMessage *m = static_cast<QueuedMessage *>(Z_Malloc(int(sizeof(QueuedMessage))));
		MSG_Copy(&m->message, m->buffer, int(sizeof(m->buffer)), msg);
		if (client->legacyProtocol)
			Dr_strncpyz(m->clientCommandText, client->lastClientCommandText, sizeof(m->clientCommandText));
		else
			m->clientCommandText[0] = 0;
		m->next = nullptr;
		*client->queueTail = m;
		client->queueTail = &m->next;
		return;
	}
	if (client->legacyProtocol)
		SV_Netchan_Encode(client, msg, client->lastClientCommandText);
	Netchan_Transmit(&client->channel, msg->size, msg->data);
}

bool SV_Netchan_Process(ServerClient *client, msg_t *msg)
{
	if (!Netchan_Process(&client->channel, msg))
		return false;
	if (client->legacyProtocol)
		SV_Netchan_Decode(client, msg);
	return true;
}
