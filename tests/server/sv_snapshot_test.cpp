// Inside one engine: the client message reader against hostile and edge
// messages, flood control, the gamestate and snapshot writers as the test
// client parses them, entity filtering, delta bases, rate control, the
// channel queue behind fragments and the legacy scramble. The server talks
// to a loopback peer; its packets are read back from the client's queue.
#include "server/sv_fixture.h"
#include "server/sv_play.h"
#include "support/scramble_vectors.h"

#include <functional>
#include <random>

namespace sv_test {
namespace {

constexpr int kChallenge = 0x5a17c3;
constexpr int kDrport = 4711;

NetAddress Loopback()
{
	NetAddress a = {};
	a.type = NA_LOOPBACK;
	return a;
}

class SnapshotTest : public ServerTest {
public:
	std::unique_ptr<PlayClient> pc;
	ServerClient *cl = nullptr;
	int connections = 0;

	void SetUp() override
	{
		ServerTest::SetUp();
		Cvar_Set("sv_maxclients", "64");
		Cvar_Set("sv_pure", "0");
		Cvar_Set("sv_floodProtect", "1");
		Cvar_Set("sv_maxRate", "0");
		Cvar_Set("sv_minRate", "0");
		Cvar_Set("sv_padPackets", "0");
		WriteModule(RecordingModule());
		ASSERT_EQ(StartMap(), "");
		Drain();
		Attach(1, false);
	}

	// Client slot n as a connected loopback client of the given protocol,
	// with the test client on the other end of its channel.
	void Attach(int n, bool legacy, NetAddressType type = NA_LOOPBACK)
	{
		cl = ConnectClient(n, CS_CONNECTED);
		NetAddress peer = Loopback();
		peer.type = type;
		Netchan_Setup(NS_SERVER, &cl->channel, peer, kDrport + n, kChallenge, legacy);
		cl->challenge = kChallenge;
		cl->legacyProtocol = legacy;
		cl->gamestateMessage = -1;
		cl->clientCommandSequence = 0;
		cl->lastClientCommandText[0] = 0;
		cl->serverCommandSequence = 0;
		cl->serverCommandAcknowledged = 0;
		cl->messageAcknowledged = 0;
		cl->deltaMessage = -1;
		cl->nextCommandTime = 0;
		cl->lastUserCommand = {};
		cl->connectTime = ++connections;  // a new connection: its complaints start afresh
		cl->rate = 25000;
		cl->snapshotInterval = 50;
		SV_GameClientNum(n)->clientNum = n;
		pc = std::make_unique<PlayClient>(200 + n, 0);
		pc->legacy = legacy;
		pc->challenge = kChallenge;
		pc->drport = kDrport + n;
		Netchan_Setup(NS_CLIENT, &pc->chan, Loopback(), kDrport + n, kChallenge, legacy);
	}

	// Hands the server's packets to the test client; how many there were.
	int Drain()
	{
		int n = 0;
		byte buf[MAX_MSGLEN + 16];
		msg_t msg;
		NetAddress from;
		for (;;) {
			MSG_Init(&msg, buf, MAX_MSGLEN);
			if (!NET_GetLoopPacket(NS_CLIENT, &from, &msg))
				break;
			n++;
			if (pc)
				pc->Packet(buf, msg.size);
		}
		return n;
	}

	// A client packet as the network hands it to the server.
	void Deliver(const std::vector<byte> &body)
	{
		std::vector<byte> datagram = pc->Datagram(body);
		std::vector<byte> buf(MAX_MSGLEN);
		std::copy(datagram.begin(), datagram.end(), buf.begin());
		msg_t msg;
		MSG_Init(&msg, buf.data(), int(buf.size()));
		msg.size = int(datagram.size());
		SV_PacketEvent(Loopback(), &msg);
	}

	// Gamestate, then a first move: the client is active.
	void Activate()
	{
		Deliver(pc->Body(0, true, {}));
		Drain();
		ASSERT_TRUE(pc->gamestateReceived);
		Deliver(pc->Body(1, true, {}));
		ASSERT_EQ(cl->state, CS_ACTIVE);
	}

	// A body written by hand after the three header values.
	template <class F> std::vector<byte> RawBody(int serverId, int messageAck, int commandAck, F &&rest)
	{
		std::vector<byte> buf(MAX_MSGLEN);
		msg_t msg;
		MSG_Init(&msg, buf.data(), int(buf.size()));
		MSG_Bitstream(&msg);
		MSG_WriteLong(&msg, serverId);
		MSG_WriteLong(&msg, messageAck);
		MSG_WriteLong(&msg, commandAck);
		rest(&msg);
		buf.resize(size_t(msg.size));
		return buf;
	}

	int ModuleEntries(char entry, const std::string &log)
	{
		std::string needle = std::string("entry ") + entry + "\n";
		int n = 0;
		for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1))
			n++;
		return n;
	}
};

TEST_F(SnapshotTest, AClientGetsItsGamestateEntersWithItsFirstMoveAndGetsDeltas)
{
	Deliver(pc->Body(0, true, {}));
	EXPECT_EQ(cl->state, CS_PRIMED);
	EXPECT_EQ(cl->gamestateMessage, 1);
	Drain();
	ASSERT_TRUE(pc->gamestateReceived);
	EXPECT_EQ(pc->clientNum, 1);
	EXPECT_EQ(pc->checksumFeed, sv.checksumFeed);
	EXPECT_EQ(pc->serverId, sv.serverId);
	for (int i = 0; i < MAX_CONFIGSTRINGS; i++) {
		if (sv.configStrings[i] && sv.configStrings[i][0]) {
			EXPECT_EQ(pc->configStrings[i], sv.configStrings[i]) << i;
		}
	}

	// Primed: the snapshot says so and is not delta-coded.
	SV_SendClientSnapshot(cl);
	Drain();
	ASSERT_TRUE(pc->latest.valid);
	EXPECT_EQ(pc->latest.flags & 2, 2);
	EXPECT_EQ(pc->latest.flags & 4, svs.snapshotServerBit);

	UserCommand move = {};
	move.forwardMove = 64;
	test_support::PrintCapture log;
	Deliver(pc->Body(3, false, move));
	EXPECT_EQ(cl->state, CS_ACTIVE);
	EXPECT_EQ(ModuleEntries('D', log.Text()), 1) << "begin";
	// The first command entered the world; the two after it are thought.
	EXPECT_EQ(ModuleEntries('H', log.Text()), 2);
	EXPECT_EQ(cl->lastUserCommand.serverTime, pc->commandTime);
	EXPECT_EQ(cl->lastUserCommand.forwardMove, 64);

	for (int i = 0; i < 5; i++) {
		SV_SendClientSnapshot(cl);
		Drain();
		Deliver(pc->Body(1, false, move));
	}
	EXPECT_EQ(pc->latest.flags & 2, 0);
	EXPECT_GT(pc->latest.deltaNum, 0);
	EXPECT_EQ(pc->snapshotsUndecodable, 0);
	EXPECT_EQ(pc->parseErrors, 0) << pc->lastError;

	// A repeated command (same time as the last one run) does not run again.
	log.Clear();
	pc->commandTime--;
	Deliver(pc->Body(1, false, move));
	EXPECT_EQ(ModuleEntries('H', log.Text()), 0);
}

TEST_F(SnapshotTest, HostileClientMessagesEndInTheEnginesOwnAnswer)
{
	struct Case {
		const char *what;
		std::function<std::vector<byte>(SnapshotTest &)> body;
		const char *printed;       // a console line that must appear, or ""
		ClientState state;         // afterwards
		int clientCommandSequence;
	};
	auto cmd = [](msg_t *msg, int seq, const std::string &text) {
		MSG_WriteByte(msg, ClientOpCommand);
		MSG_WriteLong(msg, seq);
		MSG_WriteString(msg, text.c_str());
	};
	auto moves = [](SnapshotTest &t, int count) {
		return t.RawBody(sv.serverId, 0, 0, [&](msg_t *msg) {
			MSG_WriteByte(msg, ClientOpMove);
			MSG_WriteByte(msg, count);
			UserCommand from = {}, to = {};
			int key = sv.checksumFeed ^ MSG_HashKey(t.cl->serverCommands[0], 32);
			for (int i = 0; i < count; i++) {
				to.serverTime = 1000 + i;
				MSG_WriteDeltaUsercmdKey(msg, key, &from, &to);
				from = to;
			}
		});
	};
	std::vector<Case> cases = {
		{"bad opcode", [](SnapshotTest &t) { return t.RawBody(sv.serverId, 0, 0, [](msg_t *m) { MSG_WriteByte(m, 99); }); },
		 "WARNING: bad command byte for client 1\n", CS_ACTIVE, 6},
		{"commands 7 and 8 both run",
		 [&](SnapshotTest &t) {
			 return t.RawBody(sv.serverId, 0, 0, [&](msg_t *m) {
				 cmd(m, 7, "a");
				 cmd(m, 8, "b");
			 });
		 },
		 "", CS_ACTIVE, 8},
		{"command 9 after 6 loses two",
		 [&](SnapshotTest &t) { return t.RawBody(sv.serverId, 0, 0, [&](msg_t *m) { cmd(m, 9, "c"); }); },
		 "Client player1 lost 2 clientCommands\n", CS_ZOMBIE, 6},
		{"an old command is skipped",
		 [&](SnapshotTest &t) { return t.RawBody(sv.serverId, 0, 0, [&](msg_t *m) { cmd(m, 3, "disconnect"); }); },
		 "", CS_ACTIVE, 6},
		{"disconnect ends the message",
		 [&](SnapshotTest &t) {
			 return t.RawBody(sv.serverId, 0, 0, [&](msg_t *m) {
				 cmd(m, 7, "disconnect");
				 cmd(m, 8, "b");
			 });
		 },
		 "", CS_ZOMBIE, 7},
		{"oversize command is cut",
		 [&](SnapshotTest &t) {
			 return t.RawBody(sv.serverId, 0, 0, [&](msg_t *m) {
				 MSG_WriteByte(m, ClientOpCommand);
				 MSG_WriteLong(m, 7);
				 for (int i = 0; i < 5000; i++)
					 MSG_WriteByte(m, 'x');
				 MSG_WriteByte(m, 0);
				 MSG_WriteByte(m, ClientOpEnd);
			 });
		 },
		 "", CS_ACTIVE, 7},
		{"no commands in a move", [&](SnapshotTest &t) { return moves(t, 0); }, "cmdCount < 1\n", CS_ACTIVE, 6},
		{"33 commands in a move", [&](SnapshotTest &t) { return moves(t, 33); },
		 "cmdCount > MAX_PACKET_USERCMDS\n", CS_ACTIVE, 6},
		{"32 commands in a move", [&](SnapshotTest &t) { return moves(t, 32); }, "", CS_ACTIVE, 6},
		{"255 commands claimed in a short move", [&](SnapshotTest &t) { return moves(t, 255); },
		 "cmdCount > MAX_PACKET_USERCMDS\n", CS_ACTIVE, 6},
		{"negative message acknowledge",
		 [&](SnapshotTest &t) { return t.RawBody(sv.serverId, -5, 0, [&](msg_t *m) { cmd(m, 7, "disconnect"); }); },
		 "", CS_ACTIVE, 6},
		{"command acknowledge far too old",
		 [&](SnapshotTest &t) {
			 return t.RawBody(sv.serverId, 0, -1000, [&](msg_t *m) { cmd(m, 7, "disconnect"); });
		 },
		 "", CS_ACTIVE, 6},
		{"command acknowledge ahead of what was sent",
		 [&](SnapshotTest &t) {
			 return t.RawBody(sv.serverId, 0, 1 << 30, [&](msg_t *m) { cmd(m, 7, "disconnect"); });
		 },
		 "", CS_ACTIVE, 6},
		{"empty body", [](SnapshotTest &) { return std::vector<byte>(); }, "", CS_ACTIVE, 6},
	};
	for (const Case &tc : cases) {
		SCOPED_TRACE(tc.what);
		Attach(1, false);
		cl->state = CS_ACTIVE;
		cl->clientCommandSequence = 6;
		cl->serverCommandSequence = 0;
		cl->serverCommandAcknowledged = 0;
		cl->lastUserCommand = {};
		std::vector<byte> body = tc.body(*this);
		test_support::PrintCapture log;
		SV_ExecuteClientMessage(cl, [&] {
			static std::vector<byte> keep;
			keep = body;
			keep.resize(MAX_MSGLEN);
			static msg_t msg;
			MSG_Init(&msg, keep.data(), MAX_MSGLEN);
			msg.size = int(body.size());
			return &msg;
		}());
		if (tc.printed[0]) {
			EXPECT_NE(log.Text().find(tc.printed), std::string::npos) << log.Text();
		}
		EXPECT_EQ(cl->state, tc.state);
		EXPECT_EQ(cl->clientCommandSequence, tc.clientCommandSequence);
		EXPECT_LE(strlen(cl->lastClientCommandText), size_t(MAX_STRING_CHARS - 1));
		EXPECT_LE(cl->serverCommandAcknowledged, cl->serverCommandSequence);
		SV_FreeClient(cl);
		cl->state = CS_FREE;
	}
}

TEST_F(SnapshotTest, FloodControlHoldsBackGameCommandsOfRemoteClientsOnly)
{
	for (NetAddressType type : {NA_IP, NA_LOOPBACK}) {
		SCOPED_TRACE(type == NA_IP ? "remote" : "local");
		Attach(2, false, type);
		cl->state = CS_ACTIVE;
		pc->serverId = sv.serverId;
		test_support::PrintCapture log;
		for (int i = 0; i < 5; i++)
			pc->AddReliableCommand("wave " + std::to_string(i));
		pc->AddReliableCommand("userinfo \"\\name\\renamed\\rate\\9000\"");
		std::vector<byte> body = pc->Body(0, true, {});
		std::vector<byte> keep = body;
		keep.resize(MAX_MSGLEN);
		msg_t msg;
		MSG_Init(&msg, keep.data(), MAX_MSGLEN);
		msg.size = int(body.size());
		Cvar_Set("developer", "1");
		SV_ExecuteClientMessage(cl, &msg);
		Cvar_Set("developer", "0");
		EXPECT_EQ(cl->clientCommandSequence, 6);
		EXPECT_EQ(ModuleEntries('G', log.Text()), type == NA_IP ? 1 : 5);
		if (type == NA_IP) {
			EXPECT_NE(log.Text().find("client text ignored for player2: wave\n"), std::string::npos);
		}
		EXPECT_STREQ(cl->name, "renamed") << "the server's own commands always run";
		SV_FreeClient(cl);
		cl->state = CS_FREE;
	}
}

TEST_F(SnapshotTest, ComplaintsAboutOneClientsPacketsArePaced)
{
	cl->state = CS_ACTIVE;
	test_support::PrintCapture log;
	for (int i = 0; i < 200; i++) {
		std::vector<byte> body = RawBody(sv.serverId, 0, 0, [](msg_t *m) { MSG_WriteByte(m, 77); });
		body.resize(MAX_MSGLEN);
		msg_t msg;
		MSG_Init(&msg, body.data(), MAX_MSGLEN);
		msg.size = 16;
		SV_ExecuteClientMessage(cl, &msg);
	}
	std::string text = log.Text();
	size_t first = text.find("WARNING: bad command byte");
	ASSERT_NE(first, std::string::npos);
	EXPECT_EQ(text.find("WARNING: bad command byte", first + 1), std::string::npos);
}

TEST_F(SnapshotTest, EntitiesAreFilteredPerClient)
{
	Activate();
	struct Ent {
		int number;
		int32_t flags;
		int32_t filter;
	};
	std::vector<Ent> ents = {
		{10, SVF_BROADCAST, 0},
		{11, SVF_BROADCAST | SVF_NOCLIENT, 0},
		{12, SVF_BROADCAST | SVF_SINGLECLIENT, 1},
		{13, SVF_BROADCAST | SVF_SINGLECLIENT, 2},
		{14, SVF_BROADCAST | SVF_NOTSINGLECLIENT, 1},
		{15, SVF_BROADCAST | SVF_CLIENTMASK, 1 << 1},
		{16, SVF_BROADCAST | SVF_CLIENTMASK, 1 << 3},
		{17, SVF_BROADCAST | SVF_CLIENTMASK, -1},
	};
	for (const Ent &e : ents) {
		SharedEntity *g = SV_GentityNum(e.number);
		g->linked = 1;
		g->serverFlags = e.flags;
		g->clientFilter = e.filter;
		g->s.number = e.number;
	}
	SharedEntity *self = SV_GentityNum(1);
	self->linked = 1;
	self->serverFlags = SVF_BROADCAST;
	SV_SendClientSnapshot(cl);
	Drain();
	std::vector<int> seen;
	for (const EntityState &s : pc->latest.entities)
		seen.push_back(s.number);
	EXPECT_EQ(seen, (std::vector<int>{10, 12, 15, 17})) << "the player's own entity stays out";

	// A mask has no bit for client 40: it sees none of the masked ones, and
	// the server runs on.
	Attach(40, false);
	Activate();
	SV_SendClientSnapshot(cl);
	Drain();
	seen.clear();
	for (const EntityState &s : pc->latest.entities)
		seen.push_back(s.number);
	EXPECT_EQ(seen, (std::vector<int>{1, 10, 14}));
	EXPECT_EQ(sv.state, ServerStateGame);
}

TEST_F(SnapshotTest, TwoPortalsThatSeeTheSameEntityAddItOnce)
{
	Activate();
	PlayerState *ps = SV_GameClientNum(1);
	VectorSet(ps->origin, 50, 50, 20);
	auto place = [](int n, float x, float y, int32_t flags) {
		SharedEntity *e = SV_GentityNum(n);
		memset(e, 0, sizeof(*e));
		e->s.number = n;
		VectorSet(e->mins, -8, -8, -8);
		VectorSet(e->maxs, 8, 8, 8);
		VectorSet(e->currentOrigin, x, y, 50);
		VectorCopy(e->currentOrigin, e->s.origin);
		e->serverFlags = flags;
		SV_LinkEntity(e);
		return e;
	};
	place(20, 200, 200, 0);
	for (int n : {21, 22}) {
		SharedEntity *portal = place(n, 60 + float(n), 60, SVF_PORTAL);
		VectorSet(portal->s.origin2, 150, 150, 50);
		portal->s.generic1 = 0;  // no distance limit
	}
	std::string error = DropMessage([&] { SV_SendClientSnapshot(cl); });
	EXPECT_EQ(error, "");
	Drain();
	std::vector<int> seen;
	for (const EntityState &s : pc->latest.entities)
		seen.push_back(s.number);
	EXPECT_EQ(seen, (std::vector<int>{20, 21, 22}));
	for (int n : {20, 21, 22})
		SV_UnlinkEntity(SV_GentityNum(n));
}

TEST_F(SnapshotTest, DeltaBasesOlderThan28MessagesAreNotUsed)
{
	Activate();
	for (int i = 0; i < PACKET_BACKUP; i++) {  // full snapshots: every base is known to the client
		SV_SendClientSnapshot(cl);
		Drain();
	}
	for (int back : {28, 29}) {
		SCOPED_TRACE(back);
		cl->deltaMessage = cl->channel.nextSendSequence - back;
		SV_SendClientSnapshot(cl);
		Drain();
		EXPECT_EQ(pc->latest.valid ? pc->latest.deltaNum : -1, back == 28 ? 28 : 0);
	}
	cl->deltaMessage = 0;
	SV_SendClientSnapshot(cl);
	Drain();
	EXPECT_EQ(pc->latest.deltaNum, 0);
}

TEST_F(SnapshotTest, AGamestateTooLargeDropsTheClient)
{
	for (int i = 1; i < MAX_GENTITIES - 1; i++) {
		EntityState &b = sv.serverEntities[i].baseline;
		b.number = i;
		b.origin[0] = float(i) * 3.3f;
		b.origin[1] = float(i) * 7.1f;
		b.origin2[2] = -float(i) * 1.7f;
		b.angles[1] = float(i) * 1.37f;
		b.modelindex = i;
		b.generic1 = i * 13;
	}
	Deliver(pc->Body(0, true, {}));
	SV_SendClientSnapshot(cl);  // what a zombie still gets: its pending commands
	Drain();
	EXPECT_FALSE(pc->gamestateReceived) << "never sent cut";
	EXPECT_EQ(cl->state, CS_ZOMBIE);
	EXPECT_NE(pc->disconnectReason.find("Server gamestate too large"), std::string::npos);
	for (int i = 1; i < MAX_GENTITIES - 1; i++)
		sv.serverEntities[i].baseline = EntityState{};
}

TEST_F(SnapshotTest, RateControlWaitsForTheBytesAndSurvivesAStoppedClock)
{
	cl->channel.lastSendSize = 972;
	cl->channel.lastSendTime = Sys_Milliseconds();
	cl->rate = 10000;
	int wait = SV_RateMsec(cl);
	EXPECT_GT(wait, 90);  // 1000 bytes at 10000 a second, less what passed
	EXPECT_LE(wait, 100);
	Cvar_Set("sv_maxRate", "500");
	SV_RateMsec(cl);
	EXPECT_EQ(Cvar_VariableIntegerValue("sv_maxRate"), 1000);
	Cvar_Set("sv_maxRate", "0");
	Cvar_Set("timescale", "0");
	EXPECT_EQ(SV_RateMsec(cl), 0);
	cl->rate = 0;
	EXPECT_EQ(SV_RateMsec(cl), 0);
	Cvar_Set("timescale", "1");
}

TEST_F(SnapshotTest, MessagesWaitBehindFragmentsInOrderAndTheQueueIsBounded)
{
	cl->state = CS_ACTIVE;
	Cvar_Set("sv_maxRate", "0");
	byte big[5000];
	for (int i = 0; i < 5000; i++)
		big[i] = byte(i * 7);
	msg_t msg;
	byte buf[MAX_MSGLEN];
	MSG_Init(&msg, buf, sizeof(buf));
	MSG_WriteData(&msg, big, sizeof(big));
	SV_Netchan_Transmit(cl, &msg);
	EXPECT_TRUE(cl->channel.fragmentsPending);
	int fragments = cl->channel.pendingLength / FRAGMENT_SIZE + 1;
	for (int i = 0; i < 3; i++) {
		MSG_Init(&msg, buf, sizeof(buf));
		MSG_WriteByte(&msg, svc_nop);
		SV_Netchan_Transmit(cl, &msg);
	}
	int queued = 0;
	for (QueuedMessage *m = cl->queueHead; m; m = m->next)
		queued++;
	EXPECT_EQ(queued, 3);
	EXPECT_EQ(Drain(), 1);
	int sequenceAfterBig = cl->channel.nextSendSequence;
	// The fragments go first, then the queue, one message a call.
	int rounds = 0;
	while (SV_Netchan_TransmitNextFragment(cl) >= 0 && rounds < 20)
		rounds++;
	EXPECT_EQ(rounds, fragments - 1 + 3);
	EXPECT_EQ(cl->queueHead, nullptr);
	EXPECT_EQ(cl->queueTail, &cl->queueHead);
	EXPECT_EQ(cl->channel.nextSendSequence, sequenceAfterBig + 1 + 3);

	// The queue takes new messages after it emptied, and a client that lets
	// it grow without end is dropped.
	MSG_Init(&msg, buf, sizeof(buf));
	MSG_WriteData(&msg, big, sizeof(big));
	SV_Netchan_Transmit(cl, &msg);
	for (int i = 0; i < SV_MAX_QUEUED_MESSAGES + 1 && cl->state == CS_ACTIVE; i++) {
		MSG_Init(&msg, buf, sizeof(buf));
		MSG_WriteByte(&msg, svc_nop);
		SV_Netchan_Transmit(cl, &msg);
	}
	EXPECT_EQ(cl->state, CS_ZOMBIE);
	SV_Netchan_FreeQueue(cl);
	EXPECT_EQ(cl->queueHead, nullptr);
}

// The same known answers as the client's scramble.
TEST(ServerScramble, KeyStreamVectors)
{
	for (const test_support::ScrambleVector &v : test_support::ScrambleVectors()) {
		std::vector<byte> data(size_t(v.start) + v.stream.size(), 0);
		SV_Netchan_Stir(v.text, v.key, data.data(), v.start, int(data.size()));
		EXPECT_EQ(std::vector<byte>(data.begin() + v.start, data.end()), v.stream) << v.name;
		EXPECT_EQ(std::vector<byte>(data.begin(), data.begin() + v.start), std::vector<byte>(size_t(v.start), 0))
			<< v.name << ": nothing before the start";
	}
}

TEST_F(SnapshotTest, TheLegacyScrambleStirsItsKeyAsBothEndsAgree)
{
	// An empty text leaves the key as it started.
	byte data[8] = {};
	SV_Netchan_Stir("", 0x3c, data, 0, 8);
	for (byte b : data)
		EXPECT_EQ(b, 0x3c);
	// "%" and bytes of 128 or more stir as ".".
	byte a[6] = {}, b[6] = {}, c[6] = {};
	SV_Netchan_Stir("a%b", 7, a, 0, 6);
	SV_Netchan_Stir("a.b", 7, b, 0, 6);
	SV_Netchan_Stir("a\xc3" "b", 7, c, 0, 6);
	EXPECT_EQ(memcmp(a, b, 6), 0);
	EXPECT_EQ(memcmp(c, b, 6), 0);
	// Odd positions stir with the character doubled.
	byte d[2] = {};
	SV_Netchan_Stir("A", 0, d, 0, 2);
	EXPECT_EQ(d[0], 'A');
	EXPECT_EQ(d[1], byte('A' ^ ('A' << 1)));

	// Sent to a legacy client: a 3-byte message stays plain, a longer one is
	// scrambled from byte 4 on with the sequence it carries.
	Attach(3, true);
	cl->state = CS_ACTIVE;
	Dr_strncpyz(cl->lastClientCommandText, "wave", sizeof(cl->lastClientCommandText));
	for (int size : {2, 9}) {
		byte out[16];
		for (int i = 0; i < size; i++)
			out[i] = byte(0x40 + i);
		msg_t msg;
		byte buf[MAX_MSGLEN];
		MSG_InitOOB(&msg, buf, sizeof(buf));
		MSG_WriteData(&msg, out, size);
		int sequence = cl->channel.nextSendSequence;
		SV_Netchan_Transmit(cl, &msg);
		byte got[MAX_MSGLEN];
		msg_t in;
		MSG_Init(&in, got, sizeof(got));
		NetAddress from;
		ASSERT_TRUE(NET_GetLoopPacket(NS_CLIENT, &from, &in));
		ASSERT_EQ(in.size, 4 + size + 1);
		byte expect[16];
		memcpy(expect, out, size_t(size));
		expect[size] = svc_EOF;
		if (size + 1 >= 4)
			SV_Netchan_Stir("wave", (kChallenge ^ sequence) & 0xff, expect, 4, size + 1);
		EXPECT_EQ(memcmp(got + 4, expect, size_t(size + 1)), 0) << size;
	}
}

TEST_F(SnapshotTest, ALegacyClientPlaysThroughTheScrambleAndTheQueue)
{
	Attach(4, true);
	pc->AddReliableCommand("wave 100%");
	Activate();
	UserCommand move = {};
	move.rightMove = 30;
	for (int i = 0; i < 6; i++) {
		if (i == 2) {
			// Two messages queued behind a fragmented one, each scrambled
			// with the sequence it leaves with.
			SV_SendServerCommand(cl, "print \"%s\"", std::string(3000, 'q').c_str());
			SV_SendClientSnapshot(cl);
			SV_SendClientSnapshot(cl);
			SV_SendClientSnapshot(cl);
			while (SV_Netchan_TransmitNextFragment(cl) >= 0) {
			}
		} else {
			SV_SendClientSnapshot(cl);
		}
		Drain();
		Deliver(pc->Body(1, false, move));
	}
	EXPECT_EQ(pc->parseErrors, 0) << pc->lastError;
	EXPECT_EQ(pc->reliableAcknowledge, 1);
	EXPECT_GT(pc->snapshotsDecoded, 6);
	EXPECT_EQ(cl->lastUserCommand.rightMove, 30);
	EXPECT_EQ(cl->state, CS_ACTIVE);
}

TEST_F(SnapshotTest, RandomClientMessagesLeaveOtherClientsAlone)
{
	std::mt19937 random(test_support::FuzzSeed(20261232));
	Attach(5, false);
	Activate();
	ServerClient *bystander = cl;
	std::unique_ptr<PlayClient> watcher = std::move(pc);
	Attach(6, false);
	Activate();
	test_support::PrintCapture quiet;
	for (int round = 0; round < test_support::FuzzRounds(2000); round++) {
		if (cl->state != CS_ACTIVE) {
			SV_FreeClient(cl);
			Attach(6, false);
			Activate();
		}
		std::vector<byte> body = pc->Body(1 + int(random() % 4), random() & 1, {});
		for (int k = 0; k < 1 + int(random() % 6); k++)
			body[random() % body.size()] = byte(random());
		if (random() & 1)
			body.resize(random() % (body.size() + 1));
		if (random() % 8 == 0) {
			body.resize(random() % 1400);
			for (byte &x : body)
				x = byte(random());
		}
		Deliver(body);
		if (round % 16 == 0) {
			SV_SendClientSnapshot(cl);
			Drain();
		}
	}
	EXPECT_EQ(sv.state, ServerStateGame);
	EXPECT_EQ(bystander->state, CS_ACTIVE);
	EXPECT_EQ(bystander->clientCommandSequence, 0);
	std::swap(pc, watcher);
	cl = bystander;
	Drain();
	SV_SendClientSnapshot(cl);
	Drain();
	Deliver(pc->Body(1, false, {}));
	EXPECT_EQ(cl->state, CS_ACTIVE);
	EXPECT_EQ(pc->parseErrors, 0) << pc->lastError;
}

} // namespace
} // namespace sv_test
