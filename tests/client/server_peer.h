// The server's side of a connection, written for the client tests from the
// wire format alone: server messages (gamestates, snapshots, server
// commands), the channel header both ways, the legacy scramble as a server
// applies and undoes it, and a reader for the client's packets.
#pragma once

#include "client/client_fixture.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace client_test {

enum : int {
	op_bad = 0, op_nop = 1, op_gamestate = 2, op_configstring = 3, op_baseline = 4, op_serverCommand = 5,
	op_download = 6, op_snapshot = 7, op_EOF = 8, op_voipSpeex = 9, op_voipOpus = 10,
};

// A server message body in the bit coding: acknowledgement first, then
// whatever the test writes, ended by End().
struct ServerMessage {
	std::vector<byte> data = std::vector<byte>(MAX_MSGLEN);
	msg_t msg;
	explicit ServerMessage(int reliableAcknowledge)
	{
		MSG_Init(&msg, data.data(), int(data.size()));
		MSG_Bitstream(&msg);
		MSG_WriteLong(&msg, reliableAcknowledge);
	}
	ServerMessage(const ServerMessage &) = delete;
	ServerMessage &Byte(int b) { MSG_WriteByte(&msg, b); return *this; }
	ServerMessage &Long(int l) { MSG_WriteLong(&msg, l); return *this; }
	ServerMessage &Command(int sequence, const char *text)
	{
		Byte(op_serverCommand).Long(sequence);
		MSG_WriteString(&msg, text);
		return *this;
	}
	// A gamestate: configuration strings by index, baselines, then the
	// client number and checksum feed.
	ServerMessage &Gamestate(int commandSequence, const std::vector<std::pair<int, std::string>> &strings,
		const std::vector<EntityState> &baselines = {}, int clientNum = 0, int checksumFeed = 0x1234)
	{
		Byte(op_gamestate).Long(commandSequence);
		for (const auto &[index, text] : strings) {
			Byte(op_configstring);
			MSG_WriteShort(&msg, index);
			MSG_WriteBigString(&msg, text.c_str());
		}
		for (const EntityState &e : baselines) {
			Byte(op_baseline);
			MSG_WriteDeltaEntity(&msg, nullptr, &e, true);
		}
		Byte(op_EOF).Long(clientNum).Long(checksumFeed);
		return *this;
	}
	// A snapshot; entities sorted by number, each written against the
	// matching entry of base (or the zero state), removed ones given by
	// number in removed.
	ServerMessage &Snapshot(int serverTime, int deltaBack, const PlayerState &ps, const PlayerState *basePs,
		const std::vector<EntityState> &entities, const std::vector<EntityState> &base = {},
		const std::vector<int> &removed = {}, int areaBytes = 4, int flags = 0)
	{
		Byte(op_snapshot).Long(serverTime).Byte(deltaBack).Byte(flags).Byte(areaBytes);
		for (int i = 0; i < areaBytes; i++)
			Byte(0xff);
		MSG_WriteDeltaPlayerstate(&msg, basePs, &ps);
		// merge of the new list with the removals, by number
		std::vector<std::pair<int, const EntityState *>> all;
		for (const EntityState &e : entities)
			all.push_back({e.number, &e});
		for (int r : removed)
			all.push_back({r, nullptr});
		std::sort(all.begin(), all.end(), [](auto &a, auto &b) { return a.first < b.first; });
		for (const auto &[number, e] : all) {
			const EntityState *from = nullptr;
			for (const EntityState &b : base)
				if (b.number == number)
					from = &b;
			if (e) {
				MSG_WriteDeltaEntity(&msg, from, e, true);
			} else {
				MSG_WriteDeltaEntity(&msg, from, nullptr, true);
			}
		}
		MSG_WriteBits(&msg, EntityNumberNone, GENTITYNUM_BITS);
		return *this;
	}
	ServerMessage &End() { return Byte(op_EOF); }
	std::vector<byte> Bytes() const { return std::vector<byte>(data.begin(), data.begin() + msg.size); }
};

// Hands a body to the parser as the channel would (after its header).
inline void ParseBody(const std::vector<byte> &body)
{
	static byte buffer[MAX_MSGLEN];
	memset(buffer, 0, sizeof(buffer));
	if (!body.empty())
		memcpy(buffer, body.data(), body.size());
	msg_t msg;
	MSG_Init(&msg, buffer, sizeof(buffer));
	msg.size = int(body.size());
	CL_ParseServerMessage(&msg);
}

// Parses a body and answers the drop error's text, or "" when the parser
// took it. The body lives outside the error's jump.
inline std::string ParseDrop(const std::vector<byte> &body)
{
	return test_support::DropMessage([&] { ParseBody(body); });
}

// The legacy key stream as a server runs it: an index into the text that
// restarts at its terminating zero; '%' and bytes of 128 and more stir as
// '.'; odd positions stir with the character doubled.
inline void ReferenceScramble(std::vector<byte> &data, size_t from, const std::string &text, int key)
{
	size_t j = 0;
	for (size_t i = from; i < data.size(); i++) {
		if (j >= text.size())
			j = 0;
		int c = text.empty() ? 0 : byte(text[j]);
		if (c >= 128 || c == '%')
			c = '.';
		key = (key ^ (c << (i & 1))) & 0xff;
		j++;
		data[i] ^= byte(key);
	}
}

inline void PutLE32(std::vector<byte> &d, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		d.push_back(byte(v >> (8 * i)));
}

inline uint32_t GetLE32(const std::vector<byte> &d, size_t at)
{
	return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

// A datagram from the server: sequence, the check word unless legacy, then
// the body; a legacy body is scrambled from its byte 4 with the text of the
// client command the server last received.
inline std::vector<byte> ServerDatagram(int sequence, int challenge, bool legacy, std::vector<byte> body,
	const std::string &lastClientCommand = "")
{
	if (legacy)
		ReferenceScramble(body, 4, lastClientCommand, (challenge ^ sequence) & 0xff);
	std::vector<byte> d;
	PutLE32(d, uint32_t(sequence));
	if (!legacy)
		PutLE32(d, uint32_t(challenge) ^ (uint32_t(sequence) * uint32_t(challenge)));
	d.insert(d.end(), body.begin(), body.end());
	return d;
}

// One packet from the client, read as a server reads it.
struct ClientPacket {
	int sequence = 0;
	int serverId = 0, messageAcknowledge = 0, commandAcknowledge = 0;
	std::vector<std::pair<int, std::string>> commands;   // reliable ones
	int moveOp = 0;                                      // 0 none, 2 or 3
	std::vector<UserCommand> moves;
	bool ended = false;                                  // the end byte came
};

// Reads a datagram the client sent, as a server does: the header, the
// legacy scramble undone (keyed by the three header fields and the text of
// the server command the client acknowledges), the reliable commands, and
// the user commands keyed by the checksum feed, the message acknowledge
// and the same command text. serverCommandText gives that text by number.
template <class TextOf>
ClientPacket ReadClientPacket(const std::vector<byte> &datagram, int challenge, bool legacy, int checksumFeed,
	TextOf serverCommandText)
{
	ClientPacket p;
	p.sequence = int(GetLE32(datagram, 0));
	const size_t bodyStart = 4 + 2 + (legacy ? 0 : 4);
	std::vector<byte> body(datagram.begin() + long(bodyStart), datagram.end());
	const int size = int(body.size());
	body.resize(MAX_MSGLEN);

	msg_t msg;
	MSG_Init(&msg, body.data(), int(body.size()));
	msg.size = size;
	MSG_Bitstream(&msg);
	p.serverId = MSG_ReadLong(&msg);
	p.messageAcknowledge = MSG_ReadLong(&msg);
	p.commandAcknowledge = MSG_ReadLong(&msg);
	const std::string text = serverCommandText(p.commandAcknowledge);
	if (legacy) {
		std::vector<byte> tail(body.begin(), body.begin() + size);
		ReferenceScramble(tail, 12, text, (challenge ^ p.serverId ^ p.messageAcknowledge) & 0xff);
		std::copy(tail.begin(), tail.end(), body.begin());
	}
	for (;;) {
		if (msg.readPosition > msg.size)
			break;
		int op = MSG_ReadByte(&msg);
		if (op == 5) {
			p.ended = true;
			break;
		}
		if (op == 4) {
			int n = MSG_ReadLong(&msg);
			p.commands.push_back({n, MSG_ReadString(&msg)});
		} else if (op == 2 || op == 3) {
			p.moveOp = op;
			int count = MSG_ReadByte(&msg);
			int key = checksumFeed ^ p.messageAcknowledge ^ MSG_HashKey(text.c_str(), 32);
			UserCommand from{};
			for (int i = 0; i < count; i++) {
				UserCommand to{};
				MSG_ReadDeltaUsercmdKey(&msg, key, &from, &to);
				p.moves.push_back(to);
				from = to;
			}
		} else {
			break;
		}
	}
	return p;
}

// What a parsed snapshot holds, to compare a playback with the live run.
struct SnapshotSeen {
	int messageNum, serverTime, snapFlags;
	PlayerState ps;
	std::vector<EntityState> entities;
	bool operator==(const SnapshotSeen &o) const
	{
		if (messageNum != o.messageNum || serverTime != o.serverTime || snapFlags != o.snapFlags
			|| memcmp(&ps, &o.ps, sizeof(ps)) || entities.size() != o.entities.size())
			return false;
		for (size_t i = 0; i < entities.size(); i++)
			if (memcmp(&entities[i], &o.entities[i], sizeof(EntityState)))
				return false;
		return true;
	}
};

// Collects the valid snapshots of the ring not seen yet, by message number.
struct SnapshotLog {
	std::map<int, SnapshotSeen> seen;
	void Collect()
	{
		for (const ClientSnapshot &s : cl.snapshots) {
			if (!s.valid || seen.count(s.messageNum))
				continue;
			SnapshotSeen v{s.messageNum, s.serverTime, s.snapFlags, s.playerState, {}};
			for (int i = 0; i < s.entityCount; i++)
				v.entities.push_back(cl.parseEntities[(s.parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)]);
			seen[s.messageNum] = v;
		}
	}
};

} // namespace client_test
