// A test client that plays: on top of the handshake client of sv_udp.h it
// keeps a client-side channel (the engine's own Netchan_Process for the
// server's packets and their fragments), parses gamestates and snapshots
// with the engine's delta code, acknowledges what it received, and sends
// user commands and reliable commands as a real client writes them, in
// protocol 71 or, scrambled, in the legacy protocol 68; takes download
// blocks and acknowledges them as a real client does.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/server_local.h"
#include "server/sv_udp.h"

namespace sv_test {

struct PlaySnapshot {
	bool valid = false;
	int messageNum = 0;
	int serverTime = 0;
	int flags = 0;
	int deltaNum = 0;
	PlayerState ps = {};
	std::vector<EntityState> entities;
};

struct PlayClient {
	UdpClient udp;
	int serverPort = 0;
	bool legacy = false;
	int challenge = 0;
	int drport = 0;
	NetChannel chan = {};
	int nextSequence = 1;             // of our own channel
	// What the server sent.
	int serverId = -1;  // no gamestate yet: matches no server
	int checksumFeed = 0;
	int clientNum = -1;
	int serverMessageSequence = 0;
	int serverCommandSequence = 0;
	std::array<std::string, MAX_RELIABLE_COMMANDS> serverCommands;
	std::map<int, std::string> configStrings;
	std::vector<EntityState> baselines = std::vector<EntityState>(MAX_GENTITIES);
	bool gamestateReceived = false;
	int gamestates = 0;
	std::array<PlaySnapshot, PACKET_BACKUP> snaps;
	PlaySnapshot latest;
	int snapshotsDecoded = 0;
	std::vector<int> snapshotTimes;  // level time of each decoded snapshot once active
	std::vector<int> snapshotCommandTimes;  // and the time of the last command of ours it ran
	int snapshotsUndecodable = 0;  // delta base missing
	int parseErrors = 0;
	std::string lastError;
	std::string disconnectReason;
	// A download as the client sees it: the blocks taken in order, the
	// size from block 0, or the server's refusal.
	int downloadBlock = 0;
	int downloadSize = 0;
	std::vector<byte> downloadData;
	bool downloadDone = false;
	std::string downloadRefusal;
	int downloadBlocksIgnored = 0;  // not the one expected
	// What we send.
	int reliableSequence = 0;
	int reliableAcknowledge = 0;     // of ours, by the server
	std::array<std::string, MAX_RELIABLE_COMMANDS> reliableCommands;
	UserCommand lastCmd = {};
	int commandTime = 0;

	PlayClient(int n, int port) : udp(n), serverPort(port) {}

	// The handshake; "" when connected, else what went wrong.
	std::string Connect(const std::string &name, int port, bool legacyProtocol, const std::string &extra = "")
	{
		legacy = legacyProtocol;
		drport = port;
		std::string reply;
		for (int tries = 0; tries < 10 && reply.rfind("challengeResponse", 0) != 0; tries++)
			reply = udp.Ask(serverPort, "getchallenge 77 Drune3Vale", 1, 300);
		int sc = 0, cc = 0;
		if (sscanf(reply.c_str(), "challengeResponse %d %d", &sc, &cc) != 2)
			return "no challenge: " + reply;
		challenge = sc;
		std::string info = "\\name\\" + name + "\\protocol\\" + (legacy ? "68" : "71") + "\\drport\\" +
		                   std::to_string(drport) + "\\challenge\\" + std::to_string(challenge) + extra;
		reply = udp.Ask(serverPort, "connect \"" + info + "\"", 3, 1000);
		if (reply != "connectResponse " + std::to_string(challenge))
			return "connect refused: " + reply;
		NetAddress server = {};
		// The address with its port: parsed here, never looked up by name.
		NET_StringToAdr(("127.0.0.1:" + std::to_string(serverPort)).c_str(), &server, NA_IP);
		Netchan_Setup(NS_CLIENT, &chan, server, drport, challenge, legacy);
		return "";
	}

	// Queues a reliable command; it goes out in every packet until acknowledged.
	void AddReliableCommand(const std::string &text)
	{
		reliableSequence++;
		reliableCommands[size_t(reliableSequence & (MAX_RELIABLE_COMMANDS - 1))] = text;
	}

	// The body of a client packet: header, unacknowledged reliable commands,
	// then (count > 0) a move of `count` commands.
	std::vector<byte> Body(int count, bool noDelta, const UserCommand &move)
	{
		std::vector<byte> buf(MAX_MSGLEN);
		msg_t msg;
		MSG_Init(&msg, buf.data(), int(buf.size()));
		MSG_Bitstream(&msg);
		MSG_WriteLong(&msg, serverId);
		MSG_WriteLong(&msg, serverMessageSequence);
		MSG_WriteLong(&msg, serverCommandSequence);
		for (int i = reliableAcknowledge + 1; i <= reliableSequence; i++) {
			MSG_WriteByte(&msg, ClientOpCommand);
			MSG_WriteLong(&msg, i);
			MSG_WriteString(&msg, reliableCommands[size_t(i & (MAX_RELIABLE_COMMANDS - 1))].c_str());
		}
		if (count > 0) {
			MSG_WriteByte(&msg, noDelta ? ClientOpMoveNoDelta : ClientOpMove);
			MSG_WriteByte(&msg, count);
			int key = checksumFeed ^ serverMessageSequence ^
			          MSG_HashKey(serverCommands[size_t(serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1))].c_str(),
			              32);
			UserCommand from = {};
			for (int i = 0; i < count; i++) {
				UserCommand cmd = move;
				cmd.serverTime = ++commandTime;
				MSG_WriteDeltaUsercmdKey(&msg, key, &from, &cmd);
				from = cmd;
				lastCmd = cmd;
			}
		}
		MSG_WriteByte(&msg, ClientOpEnd);
		buf.resize(size_t(msg.size));
		if (legacy && buf.size() > 12) {
			const std::string &text = serverCommands[size_t(serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1))];
			SV_Netchan_Stir(text.c_str(), (challenge ^ serverId ^ serverMessageSequence) & 0xff, buf.data(), 12,
				int(buf.size()));
		}
		return buf;
	}

	// The datagram of a body: sequence, client port number, check word.
	std::vector<byte> Datagram(const std::vector<byte> &body)
	{
		std::vector<byte> buf(MAX_MSGLEN);
		msg_t msg;
		MSG_InitOOB(&msg, buf.data(), int(buf.size()));
		MSG_WriteLong(&msg, nextSequence);
		MSG_WriteShort(&msg, drport);
		if (!legacy)
			MSG_WriteLong(&msg, int(uint32_t(challenge) ^ (uint32_t(nextSequence) * uint32_t(challenge))));
		MSG_WriteData(&msg, body.data(), int(body.size()));
		nextSequence++;
		buf.resize(size_t(msg.size));
		return buf;
	}
	void SendBody(const std::vector<byte> &body) { udp.Send(serverPort, Datagram(body)); }

	// One packet as a client sends it each frame.
	void SendMove(int count = 1, const UserCommand &move = {}, bool noDelta = false)
	{
		SendBody(Body(count, noDelta || !latest.valid, move));
	}

	// Reads every datagram that arrives within waitMs; the number read.
	int Pump(int waitMs)
	{
		int n = 0;
		std::vector<byte> data(MAX_MSGLEN + 16);
		while (test_support::Readable(udp.fd, n ? 0 : waitMs)) {
			ssize_t got = recv(udp.fd, data.data(), data.size(), 0);
			if (got < 0)
				break;
			n++;
			Packet(data.data(), int(got));
		}
		return n;
	}

	void Packet(byte *bytes, int size)
	{
		if (size >= 4 && Com_ReadLE32(bytes) == 0xffffffffu)
			return;
		msg_t msg;
		MSG_Init(&msg, bytes, MAX_MSGLEN + 16);
		msg.size = size;
		if (!Netchan_Process(&chan, &msg))
			return;
		if (legacy) {
			int rp = msg.readPosition, bp = msg.bitPosition, ba = msg.byteAligned;
			MSG_Bitstream(&msg);
			int ack = MSG_ReadLong(&msg);
			msg.readPosition = rp;
			msg.bitPosition = bp;
			msg.byteAligned = ba;
			const std::string &text = reliableCommands[size_t(ack & (MAX_RELIABLE_COMMANDS - 1))];
			SV_Netchan_Stir(text.c_str(), int((uint32_t(challenge) ^ Com_ReadLE32(msg.data)) & 0xff), msg.data,
				rp + 4, msg.size);
		}
		serverMessageSequence = int(Com_ReadLE32(msg.data) & ~FRAGMENT_BIT);
		try {
			Parse(&msg);
		} catch (const std::runtime_error &e) {
			parseErrors++;
			lastError = e.what();
		}
	}

	[[noreturn]] static void Fail(const char *what) { throw std::runtime_error(what); }

	void Parse(msg_t *msg)
	{
		MSG_Bitstream(msg);
		int ack = MSG_ReadLong(msg);
		if (ack > reliableAcknowledge && ack <= reliableSequence)
			reliableAcknowledge = ack;
		for (;;) {
			if (msg->readPosition > msg->size)
				Fail("read past end of server message");
			int op = MSG_ReadByte(msg);
			if (op == svc_EOF || op == -1)
				return;
			switch (op) {
			case svc_nop:
				break;
			case svc_serverCommand: {
				int seq = MSG_ReadLong(msg);
				std::string text = MSG_ReadString(msg);
				if (seq > serverCommandSequence) {
					serverCommandSequence = seq;
					serverCommands[size_t(seq & (MAX_RELIABLE_COMMANDS - 1))] = text;
					if (text.rfind("disconnect", 0) == 0)
						disconnectReason = text;
				}
				break;
			}
			case svc_gamestate:
				Gamestate(msg);
				return;
			case svc_snapshot:
				Snapshot(msg);
				break;
			case svc_download:
				Download(msg);
				break;
			default:
				Fail("Illegible server message");
			}
		}
	}

	// Asks for a file; the blocks then come in the server's messages.
	void BeginDownload(const std::string &name)
	{
		downloadBlock = downloadSize = 0;
		downloadData.clear();
		downloadDone = false;
		downloadRefusal.clear();
		AddReliableCommand("download " + name);
	}

	void Download(msg_t *msg)
	{
		int block = MSG_ReadShort(msg) & 0xffff;
		if (block == 0 && downloadBlock == 0) {
			downloadSize = MSG_ReadLong(msg);
			if (downloadSize < 0) {
				downloadRefusal = MSG_ReadString(msg);
				return;
			}
		}
		int length = MSG_ReadShort(msg);
		if (length < 0 || length > MAX_MSGLEN)
			Fail("CL_ParseDownload: Invalid size for download chunk");
		std::vector<byte> data(static_cast<size_t>(length));
		MSG_ReadData(msg, data.data(), length);
		if (block != (downloadBlock & 0xffff)) {
			downloadBlocksIgnored++;
			return;
		}
		downloadData.insert(downloadData.end(), data.begin(), data.end());
		AddReliableCommand("nextdl " + std::to_string(downloadBlock));
		downloadBlock++;
		if (length == 0)
			downloadDone = true;
	}

	void Gamestate(msg_t *msg)
	{
		serverCommandSequence = MSG_ReadLong(msg);
		configStrings.clear();
		for (EntityState &b : baselines)
			b = EntityState{};
		for (;;) {
			int op = MSG_ReadByte(msg);
			if (op == svc_EOF)
				break;
			if (op == svc_configstring) {
				int i = MSG_ReadShort(msg);
				if (i < 0 || i >= MAX_CONFIGSTRINGS)
					Fail("configstring > MAX_CONFIGSTRINGS");
				configStrings[i] = MSG_ReadBigString(msg);
			} else if (op == svc_baseline) {
				int n = MSG_ReadBits(msg, GENTITYNUM_BITS);
				EntityState zero = {};
				MSG_ReadDeltaEntity(msg, &zero, &baselines[size_t(n)], n);
			} else {
				Fail("CL_ParseGamestate: bad command byte");
			}
		}
		clientNum = MSG_ReadLong(msg);
		checksumFeed = MSG_ReadLong(msg);
		serverId = atoi(Info_ValueForKey(configStrings[CS_SYSTEMINFO].c_str(), "sv_serverid"));
		gamestateReceived = true;
		gamestates++;
		for (PlaySnapshot &s : snaps)
			s.valid = false;
		latest.valid = false;
	}

	void Snapshot(msg_t *msg)
	{
		PlaySnapshot snap;
		snap.messageNum = serverMessageSequence;
		snap.serverTime = MSG_ReadLong(msg);
		snap.deltaNum = MSG_ReadByte(msg);
		const PlaySnapshot *old = nullptr;
		bool valid = true;
		if (snap.deltaNum) {
			old = &snaps[size_t((snap.messageNum - snap.deltaNum) & PACKET_MASK)];
			if (!old->valid || old->messageNum != snap.messageNum - snap.deltaNum) {
				valid = false;
				old = nullptr;
			}
		}
		snap.flags = MSG_ReadByte(msg);
		int areaBytes = MSG_ReadByte(msg);
		if (areaBytes > MAX_MAP_AREA_BYTES)
			Fail("CL_ParseSnapshot: Invalid size for areamask");
		byte area[MAX_MAP_AREA_BYTES];
		MSG_ReadData(msg, area, areaBytes);
		MSG_ReadDeltaPlayerstate(msg, old ? &old->ps : nullptr, &snap.ps);
		size_t oldIndex = 0;
		for (;;) {
			int n = MSG_ReadBits(msg, GENTITYNUM_BITS);
			if (msg->readPosition > msg->size)
				Fail("CL_ParsePacketEntities: end of message");
			while (old && oldIndex < old->entities.size() && old->entities[oldIndex].number < n)
				snap.entities.push_back(old->entities[oldIndex++]);
			if (n == MAX_GENTITIES - 1)
				break;
			EntityState to;
			if (old && oldIndex < old->entities.size() && old->entities[oldIndex].number == n)
				MSG_ReadDeltaEntity(msg, &old->entities[oldIndex++], &to, n);
			else
				MSG_ReadDeltaEntity(msg, &baselines[size_t(n)], &to, n);
			if (to.number != MAX_GENTITIES - 1)
				snap.entities.push_back(to);
		}
		if (!valid) {
			snapshotsUndecodable++;
			return;
		}
		snap.valid = true;
		snapshotsDecoded++;
		if (!(snap.flags & 2)) {
			snapshotTimes.push_back(snap.serverTime);
			snapshotCommandTimes.push_back(snap.ps.commandTime);
		}
		snaps[size_t(snap.messageNum & PACKET_MASK)] = snap;
		latest = snap;
	}
};

// Each client but `silent` sends a move of its own every `interval` ms
// (50 unless given), and what comes is read, for `ms`.
inline void PlayEachFor(std::vector<std::unique_ptr<PlayClient>> &clients, int ms,
	const std::vector<UserCommand> &moves, int silent = -1, int interval = 50)
{
	auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
	while (std::chrono::steady_clock::now() < end) {
		for (size_t i = 0; i < clients.size(); i++) {
			if (int(i) != silent)
				clients[i]->SendMove(1, moves[i]);
		}
		auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval);
		while (std::chrono::steady_clock::now() < next) {
			int got = 0;
			for (auto &c : clients)
				got += c->Pump(0);
			if (!got)
				usleep(2000);
		}
	}
}

// The same move for every client.
inline void PlayFor(std::vector<std::unique_ptr<PlayClient>> &clients, int ms, const UserCommand &move,
	int silent = -1, int interval = 50)
{
	PlayEachFor(clients, ms, std::vector<UserCommand>(clients.size(), move), silent, interval);
}

} // namespace sv_test
