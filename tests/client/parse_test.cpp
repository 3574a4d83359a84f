// The server-message parser: operations, the gamestate and its limits,
// snapshots and their validity, packet entities against their bases, the
// system information applied to variables, and the legacy scramble.
#include "client/server_peer.h"
#include "support/scramble_vectors.h"

#include <gtest/gtest.h>

using namespace client_test;
using test_support::PrintCapture;

namespace {

// The printable character whose Huffman code is shortest.
char CheapestCharacter()
{
	// Writes each candidate into a fresh message and compares how many bits it took. The
	// comparison is strict, so the first of several equally short characters wins.
	char best = 'a';
	int bestBits = 1 << 30;
	for (int c = 32; c < 127; c++) {
		// Passes over characters that have a meaning in info strings, quoted text, format strings
		// or command lines, where they might not arrive as sent.
		if (c == '\\' || c == '"' || c == '%' || c == ';')
			continue;
		byte data[64];
		msg_t m;
		MSG_Init(&m, data, sizeof(data));
		MSG_Bitstream(&m);
		MSG_WriteByte(&m, c);
		if (m.bitPosition < bestBits) {
			bestBits = m.bitPosition;
			best = char(c);
		}
	}
	return best;
}

// Bits no writer sends: the decoder's end-of-code symbol where a 10-bit
// entity number belongs reads as a number above 1023.
struct OddNumber {
	// The lowest bit comes first, in the order a reader takes them.
	uint32_t pattern = 0;
	int bits = 0;     // 0: not found
	int number = 0;   // what a reader makes of them
	// The bits as they stand, then padding so that the message goes on.
	void AppendTo(ServerMessage &m) const
	{
		for (int i = 0; i < bits; i++) {
			// Bit i goes to bit (at & 7) of byte (at >> 3). A byte is cleared when its first bit
			// is reached, because the bits are then only OR-ed in.
			int at = m.msg.bitPosition++;
			if ((at & 7) == 0)
				m.data[size_t(at >> 3)] = 0;
			m.data[size_t(at >> 3)] |= byte(((pattern >> i) & 1) << (at & 7));
		}
		// Writing the bits by hand leaves the size behind, so it is worked out anew to cover the
		// byte in progress: at bit position 37 it is 5. The padding after it goes through the
		// normal writer, which continues from this position.
		m.msg.size = (m.msg.bitPosition >> 3) + 1;
		for (int i = 0; i < 8; i++)
			m.Byte(0);
	}
};

// Searches by trial: it runs each 20-bit pattern through the real reader and keeps the first that
// comes out as 1024 or more. When none does, bits stays 0, which callers must check before they
// use the result.
OddNumber FindOddNumber()
{
	OddNumber odd;
	for (uint32_t v = 0; v < (1u << 20); v++) {
		byte scratch[8] = {byte(v), byte(v >> 8), byte(v >> 16)};
		msg_t probe;
		MSG_Init(&probe, scratch, sizeof(scratch));
		// MSG_Init starts an empty message, so the size is set by hand to the three bytes that
		// hold the pattern.
		probe.size = 3;
		MSG_Bitstream(&probe);
		int n = MSG_ReadBits(&probe, GENTITYNUM_BITS);
		// A read that ended beyond bit 20 would have used bits outside the pattern being tried, so
		// it does not count.
		if (n >= MAX_GENTITIES && probe.bitPosition <= 20) {
			odd.pattern = v;
			odd.bits = probe.bitPosition;
			odd.number = n;
			break;
		}
	}
	return odd;
}

// The client's state is global, so the tests call SetUp again between cases to start from a fresh
// connection. Console variables live on through that, and tests that change them put them back or
// rely on it.
struct ClientParse : ::testing::Test {
	Peer server;
	void SetUp() override
	{
		ResetClient();
		Netchan_Setup(NS_CLIENT, &clc.netChannel, server.Address(), 7, 777, false);
		clc.state = StateConnected;
		clc.challenge = 777;
	}
	void TearDown() override { ResetClient(); }

	// A gamestate with a server info and a system info string.
	void Gamestate(const std::string &systemInfo = "\\sv_serverid\\42", const std::vector<EntityState> &baselines = {})
	{
		// The 5 is the server command sequence the gamestate starts from, the 3 the client number
		// and 0x5151 the checksum feed. Later tests count on the 5.
		ServerMessage m(0);
		m.Gamestate(5, {{CS_SERVERINFO, "\\mapname\\none\\sv_allowDownload\\3\\sv_dlURL\\http://x"},
			{CS_SYSTEMINFO, systemInfo}}, baselines, 3, 0x5151).End();
		ParseBody(m.Bytes());
	}
	// A snapshot in message number n.
	void Snapshot(int n, int deltaBack, const std::vector<EntityState> &entities,
		const std::vector<EntityState> &base = {}, const std::vector<int> &removed = {}, int commandTime = 0)
	{
		// The message number is set directly, so a test can leave gaps. The snapshot's base is
		// message n - deltaBack, and a deltaBack of 0 means no base.
		clc.serverMessageSequence = n;
		PlayerState ps{};
		ps.commandTime = commandTime;
		ServerMessage m(0);
		// The server time is 1000 + n, which lets a test tell snapshots apart. The null pointer
		// has the player state written without a base; base must list what the client already
		// holds, or the two sides would work from different entities.
		m.Snapshot(1000 + n, deltaBack, ps, nullptr, entities, base, removed).End();
		ParseBody(m.Bytes());
	}
	static EntityState Entity(int number, int modelindex)
	{
		EntityState e{};
		e.number = number;
		e.modelindex = modelindex;
		return e;
	}
	static std::vector<std::pair<int, int>> SnapEntities(const ClientSnapshot &s)
	{
		std::vector<std::pair<int, int>> out;
		for (int i = 0; i < s.entityCount; i++) {
			// The entities of a snapshot lie in a ring shared with other snapshots, so the running
			// number has to be masked for each one.
			const EntityState &e = cl.parseEntities[(s.parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)];
			out.push_back({e.number, e.modelindex});
		}
		return out;
	}
};

TEST_F(ClientParse, GamestateStoresStringsBaselinesAndStartsTheLevel)
{
	// The two baselines lie far apart, 1022 close to the top of the 10-bit range, and each has to
	// land in the slot of its own number.
	Gamestate("\\sv_serverid\\42\\sv_cheats\\1", {Entity(7, 3), Entity(1022, 9)});
	EXPECT_EQ(clc.serverCommandSequence, 5);
	EXPECT_EQ(clc.clientNumber, 3);
	EXPECT_EQ(clc.checksumFeed, 0x5151);
	EXPECT_EQ(cl.serverId, 42);
	EXPECT_EQ(clc.serverAllowDownload, 3);
	EXPECT_STREQ(clc.serverDownloadUrl, "http://x");
	EXPECT_STREQ(cl.gameState.stringData + cl.gameState.stringOffsets[CS_SYSTEMINFO], "\\sv_serverid\\42\\sv_cheats\\1");
	EXPECT_STREQ(cl.gameState.stringData + cl.gameState.stringOffsets[100], "") << "unset strings are empty";
	EXPECT_EQ(cl.entityBaselines[7].number, 7);
	EXPECT_EQ(cl.entityBaselines[7].modelindex, 3);
	EXPECT_EQ(cl.entityBaselines[1022].modelindex, 9);
	EXPECT_EQ(clc.state, StatePrimed) << "no downloads: the client game loads at once and waits for a snapshot";
	// the three packets that tell the server the level is loaded
	EXPECT_EQ(server.Drain(), 3);
}

TEST_F(ClientParse, GamestateLimits)
{
	// the store holds 16000 characters with the leading empty string; the
	// text uses the character of the shortest code so that it fits a message
	const char c = CheapestCharacter();
	// The sum for a full store: 1 for the leading empty string, 8001 for this text with its
	// terminator, and 7998 for the next one (7997 characters and a terminator) make 16000.
	std::string fill(8000, c);
	std::string rest(16000 - 1 - 8001 - 1, c);
	{
		ServerMessage m(0);
		m.Gamestate(1, {{2, fill}, {3, rest}}).End();
		EXPECT_EQ(ParseDrop(m.Bytes()), "");
		EXPECT_EQ(cl.gameState.dataCount, 16000);
	}
	struct Case {
		const char *name;
		std::vector<std::pair<int, std::string>> strings;
		const char *error;
	};
	// The first case adds one character to the text that just fitted, and index 1023 shows the
	// last valid slot next to the refused 1024.
	const Case cases[] = {
		{"one character too many", {{2, fill}, {3, rest + c}}, "MAX_GAMESTATE_CHARS exceeded"},
		{"index 1024", {{1024, "x"}}, "configstring > MAX_CONFIGSTRINGS"},
		{"negative index", {{-1, "x"}}, "configstring > MAX_CONFIGSTRINGS"},
		{"index 1023", {{1023, "x"}}, ""},
	};
	for (const Case &c : cases) {
		// A gamestate that drops can leave the client half filled, so each case starts from a new
		// connection.
		SetUp();
		ServerMessage m(0);
		m.Gamestate(1, c.strings).End();
		EXPECT_EQ(ParseDrop(m.Bytes()), c.error) << c.name;
	}

	// anything but a string, a baseline or the end inside a gamestate
	SetUp();
	ServerMessage bad(0);
	// The snapshot operation is valid at the top level of a message, so the error comes from where
	// it stands and not from its number.
	bad.Byte(op_gamestate).Long(1).Byte(op_snapshot).End();
	EXPECT_EQ(ParseDrop(bad.Bytes()), "CL_ParseGamestate: bad command byte");
}

TEST_F(ClientParse, ALaterStringForAnIndexIsAppendedAnew)
{
	ServerMessage m(0);
	m.Gamestate(1, {{5, "first"}, {5, "second"}}).End();
	ParseBody(m.Bytes());
	EXPECT_STREQ(cl.gameState.stringData + cl.gameState.stringOffsets[5], "second");
	// 1 for the leading empty string, 6 for "first" and 7 for "second" with their terminators. The
	// old text keeps its place in the store and only the offset moves on.
	EXPECT_EQ(cl.gameState.dataCount, 1 + 6 + 7);
}

TEST_F(ClientParse, OperationsOutsideTheTableAreIllegible)
{
	// Configstring and baseline belong inside a gamestate, so on their own they are refused just
	// like 11, 200 or 255, which name no operation.
	for (int op : {int(op_bad), int(op_configstring), int(op_baseline), 11, 200, 255}) {
		ServerMessage m(0);
		m.Byte(op).End();
		EXPECT_EQ(ParseDrop(m.Bytes()), "CL_ParseServerMessage: Illegible server message")
			<< op;
		SetUp();
	}
	// no-ops and the voice operations read nothing
	ServerMessage m(0);
	// The command at the end proves the point: had one of the operations before it consumed
	// anything, its sequence and text would not be read correctly.
	m.Byte(op_nop).Byte(op_voipSpeex).Byte(op_voipOpus).Command(1, "after voice").End();
	EXPECT_EQ(ParseDrop(m.Bytes()), "");
	EXPECT_STREQ(clc.serverCommands[1], "after voice");

	// a command cut short runs the reading past the end
	ServerMessage cut(0);
	// No sequence, no text and no end byte follow, so the parser has to notice the end of the data
	// by itself.
	cut.Byte(op_serverCommand);
	std::vector<byte> body = cut.Bytes();
	EXPECT_EQ(ParseDrop(body), "CL_ParseServerMessage: read past end of server message");
}

TEST_F(ClientParse, ServerCommandsAreStoredOnce)
{
	ServerMessage m(0);
	// After 2 has arrived, the second 2 and the late 1 are not above the last sequence, so neither
	// text may replace a stored one.
	m.Command(1, "print one").Command(2, "print two").Command(2, "print changed").Command(1, "print old").End();
	ParseBody(m.Bytes());
	EXPECT_EQ(clc.serverCommandSequence, 2);
	EXPECT_STREQ(clc.serverCommands[1], "print one");
	EXPECT_STREQ(clc.serverCommands[2], "print two") << "a sequence received before is ignored";

	// the slot is the sequence AND 63; the longest text fits whole
	std::string longText(1023, 'z');
	ServerMessage wrap(0);
	// 66 & 63 is 2, so this takes the slot of "print two". The jump from 2 to 66 is accepted
	// although 3 to 65 never came.
	wrap.Command(66, longText.c_str()).End();
	ParseBody(wrap.Bytes());
	EXPECT_EQ(clc.serverCommandSequence, 66);
	EXPECT_EQ(std::string(clc.serverCommands[2]), longText);
}

TEST_F(ClientParse, ReliableAcknowledgementStaysWithinWhatWasSent)
{
	struct Case {
		int ack;
		int expected;
	};
	// With 200 sent and 64 slots in the ring, 200 - 64 = 136 is the oldest number that can be
	// acknowledged. A number outside 136 to 200 gives 200, and the lowest int checks that the
	// distance is worked out without going wrong on overflow.
	const Case cases[] = {
		{150, 150},
		{200, 200},
		{136, 136},   // 64 below: still in the ring
		{100, 200},   // further behind than the ring: treated as up to date
		{250, 200},   // beyond what was sent
		{int(0x80000000), 200},
	};
	for (const Case &c : cases) {
		// Both values are set again for each case, because the message before has moved the
		// acknowledgement.
		clc.reliableSequence = 200;
		clc.reliableAcknowledge = 150;
		ServerMessage m(c.ack);
		// The message holds nothing but its end, so the change can only come from the
		// acknowledgement at its head.
		m.End();
		ParseBody(m.Bytes());
		EXPECT_EQ(clc.reliableAcknowledge, c.expected) << c.ack;
		EXPECT_GE(clc.reliableSequence - clc.reliableAcknowledge, 0);
	}
}

TEST_F(ClientParse, SnapshotValidity)
{
	Gamestate();
	PrintCapture capture;
	Snapshot(100, 0, {Entity(1, 1)});
	ASSERT_TRUE(cl.snap.valid);
	EXPECT_EQ(cl.snap.deltaNum, -1);
	EXPECT_EQ(cl.snap.serverTime, 1100);
	// The 5 is the command sequence from the helper's gamestate, as no server command has come
	// since.
	EXPECT_EQ(cl.snap.serverCommandNum, 5);
	EXPECT_EQ(cl.newSnapshots, 1);

	struct Case {
		const char *name;
		int message, deltaBack;
		int parseEntitiesAhead;   // added to cl.parseEntitiesNum before
		bool valid;
		const char *print;
	};
	// The base is message minus deltaBack. 101 - 1 = 100 was just stored; 102 - 102 = 0 counts as
	// a snapshot without a base; 104 - 1 = 103 was never sent; 135 - 33 = 102 shares a slot with
	// 134, which has replaced it by then. The cases build on each other and must stay in this
	// order.
	const Case cases[] = {
		{"delta from the last one", 101, 1, 0, true, ""},
		{"delta byte equal to the message number", 102, 102, 0, true, ""},
		{"delta from a message without a snapshot", 104, 1, 0, false,
			"Delta from invalid frame (not supposed to happen!).\n"},
		{"delta 33 back: the slot holds a later one", 135, 33, 0, false, "Delta frame too old.\n"},
		{"entities of the base overwritten", 136, 34, 7937, false, "Delta parseEntitiesNum too old.\n"},
		{"entities of the base just kept", 137, 35, 7936 - 7937, true, ""},
	};
	for (const Case &c : cases) {
		ClientSnapshot before = cl.snap;
		if (c.message == 135) {
			// fill the ring so that 102's slot is taken by 134
			for (int n = 103; n <= 134; n++)
				Snapshot(n, 0, {});
			// Taken again because the ring was filled after the first copy, and the check below
			// compares with the last good snapshot.
			before = cl.snap;
		}
		if (c.message == 136) {
			// a valid base 34 back: 102 again, by hand
			ClientSnapshot &slot = cl.snapshots[102 & PACKET_MASK];
			slot = cl.snapshots[134 & PACKET_MASK];
			slot.messageNum = 102;
			slot.valid = 1;
			slot.parseEntitiesNum = cl.parseEntitiesNum;
			cl.snapshots[103 & PACKET_MASK] = slot;
			cl.snapshots[103 & PACKET_MASK].messageNum = 101;  // not this case's base
		}
		if (c.message == 137) {
			ClientSnapshot &slot = cl.snapshots[102 & PACKET_MASK];
			slot.messageNum = 102;
			slot.valid = 1;
			slot.parseEntitiesNum = cl.parseEntitiesNum;
		}
		// Moves the running count after the base has noted its own, as if that many entities had
		// been parsed since.
		cl.parseEntitiesNum += c.parseEntitiesAhead;
		// Drops what the filling snapshots may have printed, so that only this case's message is
		// compared.
		capture.Clear();
		Snapshot(c.message, c.deltaBack, {});
		EXPECT_EQ(capture.Text(), c.print) << c.name;
		if (c.valid) {
			EXPECT_EQ(cl.snap.messageNum, c.message) << c.name;
		} else {
			EXPECT_EQ(cl.snap.messageNum, before.messageNum) << c.name << ": an invalid snapshot changes nothing";
			// Besides leaving cl.snap alone, a refused snapshot must not sit in the ring as a
			// valid one, where a later delta could choose it as its base.
			EXPECT_FALSE(cl.snapshots[c.message & PACKET_MASK].messageNum == c.message
				&& cl.snapshots[c.message & PACKET_MASK].valid) << c.name;
		}
	}
}

TEST_F(ClientParse, InvalidationRange)
{
	struct Case {
		int previous, current;
		int firstInvalid, lastInvalid;   // inclusive; none when first > last
	};
	// Numbers between the two messages were missed, and only the last 32 have slots of their own.
	// For 100 to 150 that starts at 150 - 31 = 119; for 100 to 133 it starts at 102, because 101
	// shares its slot with 133. The last case ends at the largest int.
	const Case cases[] = {
		{100, 110, 101, 109},
		{100, 150, 119, 149},
		{100, 101, 1, 0},
		{100, 132, 101, 131},
		{100, 133, 102, 132},
		{int(0x7ffffff0), int(0x7fffffff), int(0x7ffffff1), int(0x7ffffffe)},
	};
	for (const Case &c : cases) {
		// Sets each slot valid first, so that a 0 afterwards can only come from the call.
		for (ClientSnapshot &s : cl.snapshots)
			s.valid = 1;
		CL_InvalidateSnapshotsBetween(c.previous, c.current);
		// Counts in 64 bits, since an int counter could not step past 0x7fffffff to end the loop.
		for (int64_t n = int64_t(c.current) - 40; n <= c.current; n++) {
			bool expectInvalid = n >= c.firstInvalid && n <= c.lastInvalid;
			// a slot is shared by numbers 32 apart: judge by the newest
			if (n < int64_t(c.current) - 31)
				continue;
			EXPECT_EQ(cl.snapshots[n & PACKET_MASK].valid, expectInvalid ? 0 : 1)
				<< c.previous << " -> " << c.current << " at " << n;
		}
	}
}

TEST_F(ClientParse, PacketEntitiesMergeWithTheirBase)
{
	// Entity 5 exists only as a baseline here, and none of the earlier snapshots carries it.
	Gamestate("\\sv_serverid\\1", {Entity(5, 55)});
	std::vector<EntityState> base = {Entity(1, 10), Entity(2, 20), Entity(3, 30)};
	Snapshot(10, 0, base);
	EXPECT_EQ(SnapEntities(cl.snap), (std::vector<std::pair<int, int>>{{1, 10}, {2, 20}, {3, 30}}));

	// 2 changes, 3 leaves, 5 comes from its baseline, 1 is unchanged
	EntityState changed = Entity(2, 21);
	EntityState fromBaseline = Entity(5, 56);
	clc.serverMessageSequence = 11;
	ServerMessage m(0);
	PlayerState ps{};
	// The writer needs the old state of 5 as well. It must equal the baseline the client holds
	// (55), because the client finds no 5 in message 10 and decodes the change against its
	// baseline.
	std::vector<EntityState> baselineBase = base;
	baselineBase.push_back(Entity(5, 55));
	m.Snapshot(1011, 1, ps, nullptr, {changed, fromBaseline}, baselineBase, {3}).End();
	ParseBody(m.Bytes());
	ASSERT_EQ(cl.snap.messageNum, 11);
	EXPECT_EQ(SnapEntities(cl.snap), (std::vector<std::pair<int, int>>{{1, 10}, {2, 21}, {5, 56}}));

	// no numbers at all: every base entity is copied
	Snapshot(12, 1, {});
	EXPECT_EQ(SnapEntities(cl.snap), (std::vector<std::pair<int, int>>{{1, 10}, {2, 21}, {5, 56}}));
}

TEST_F(ClientParse, SnapshotFaultsAreDropErrors)
{
	Gamestate();
	// 32 bytes is the largest area mask accepted, and 255 the largest size a byte can state.
	for (int bytes : {32, 33, 255}) {
		clc.serverMessageSequence = 20;
		ServerMessage m(0);
		PlayerState ps{};
		m.Snapshot(1, 0, ps, nullptr, {}, {}, {}, bytes).End();
		std::string expected = bytes <= 32 ? "" : "CL_ParseSnapshot: Invalid size " + std::to_string(bytes) + " for areamask";
		EXPECT_EQ(ParseDrop(m.Bytes()), expected) << bytes;
		SetUp();
		Gamestate();
	}
	// an entity number and then nothing
	clc.serverMessageSequence = 21;
	ServerMessage cut(0);
	PlayerState ps{};
	// Writes the snapshot's head by hand: the server time, then zero bytes for no base, no flags
	// and an empty area mask.
	cut.Byte(op_snapshot).Long(5).Byte(0).Byte(0).Byte(0);
	MSG_WriteDeltaPlayerstate(&cut.msg, nullptr, &ps);
	// A valid number with no fields and no end marker behind it, so the failure is the missing
	// data and not the number.
	MSG_WriteBits(&cut.msg, 9, GENTITYNUM_BITS);
	EXPECT_EQ(ParseDrop(cut.Bytes()), "CL_ParsePacketEntities: end of message");

	// an entity number above 10 bits
	OddNumber odd = FindOddNumber();
	ASSERT_GT(odd.bits, 0) << "the code has no such symbol";
	SetUp();
	Gamestate();
	clc.serverMessageSequence = 22;
	ServerMessage m(0);
	m.Byte(op_snapshot).Long(5).Byte(0).Byte(0).Byte(0);
	MSG_WriteDeltaPlayerstate(&m.msg, nullptr, &ps);
	// The padding it adds matters here: without it the message could run out first and give the
	// end-of-message error instead.
	odd.AppendTo(m);
	EXPECT_EQ(ParseDrop(m.Bytes()), "Bad delta entity number: " + std::to_string(odd.number));
}

TEST_F(ClientParse, BaselineNumberAboveTenBits)
{
	OddNumber odd = FindOddNumber();
	ASSERT_GT(odd.bits, 0);
	ServerMessage m(0);
	// The 1 is the command sequence. The odd number stands where the baseline's entity number
	// belongs, so it is refused before any entity field counts.
	m.Byte(op_gamestate).Long(1).Byte(op_baseline);
	odd.AppendTo(m);
	EXPECT_EQ(ParseDrop(m.Bytes()), "Baseline number out of range: " + std::to_string(odd.number));
}

TEST_F(ClientParse, PingFromTheSentPackets)
{
	Gamestate();
	cls.realTime = 5000;
	// Fixed by hand, because loading the gamestate has already sent packets and moved the
	// sequence.
	clc.netChannel.nextSendSequence = 40;
	for (OutgoingPacket &p : cl.outPackets)
		p = {0, 100000, 0};   // newer than any command time
	// No sent packet has a time at or below 500, so the ping falls back to 999.
	Snapshot(30, 0, {}, {}, {}, 500);
	EXPECT_EQ(cl.snap.ping, 999);

	// Packet 36 was sent at 4900 with time 480, packet 34 at 4700 with time 400. Both are at or
	// below 500, and the newer one gives 5000 - 4900 = 100, where the older would give 300.
	cl.outPackets[(40 - 1 - 3) & PACKET_MASK] = {0, 480, 4900};
	cl.outPackets[(40 - 1 - 5) & PACKET_MASK] = {0, 400, 4700};
	Snapshot(31, 0, {}, {}, {}, 500);
	EXPECT_EQ(cl.snap.ping, 100) << "the newest packet at or below the command time";
}

TEST_F(ClientParse, SystemInfoImport)
{
	Cvar_Get("kvt_sysinfo", "old", CVAR_SYSTEMINFO);
	Cvar_Get("kvt_servermade", "old", CVAR_SERVER_CREATED);
	Cvar_Set2("kvt_usermade", "old", false);   // as "set" makes it
	Cvar_Get("kvt_plain", "old", 0);
	// Asked for without flags, just as kvt_plain is, yet the table expects the server's value to
	// be taken for this name.
	Cvar_Get("pmove_msec", "8", 0);
	Cvar_Get("nextdemo", "", 0);
	Cvar_Set2("nextdemo", "", true);
	Cvar_Set2("fs_game", "", true);
	ASSERT_NE(Cvar_Flags("kvt_usermade") & CVAR_USER_CREATED, 0);

	struct Case {
		const char *key, *value;
		const char *after;     // the variable's value afterwards; nullptr: must not exist
		bool warned;
	};
	// Taken are variables flagged as system info or server made, new names and pmove_msec. The
	// rest are refused with a warning, and the second spelling of activeAction shows that letter
	// case does not get a name through.
	const Case cases[] = {
		{"kvt_sysinfo", "new", "new", false},
		{"kvt_servermade", "new", "new", false},
		{"kvt_fresh", "made", "made", false},
		{"pmove_msec", "11", "11", false},
		{"kvt_usermade", "new", "old", true},
		{"kvt_plain", "new", "old", true},
		{"com_hunkMegs", "999", nullptr, true},
		{"activeAction", "quit", "", true},
		{"ACTIVEACTION", "quit", "", true},
		{"nextdemo", "quit", "", true},
		{"nextmap", "quit", "", true},
	};
	Cvar_Set2("nextmap", "", true);
	for (const Case &c : cases) {
		// Copied before the gamestate, since a case without an expected text compares com_hunkMegs
		// with its earlier value.
		std::string hunk = Cvar_VariableString("com_hunkMegs");
		std::string info = std::string("\\sv_serverid\\9\\") + c.key + "\\" + c.value;
		PrintCapture capture;
		Gamestate(info);
		std::string warning = std::string("^3WARNING: server is not allowed to set ") + c.key + "=" + c.value + "\n";
		// Compares in both directions, so a warning for an accepted variable fails as well as a
		// missing one.
		EXPECT_EQ(capture.Text().find(warning) != std::string::npos, c.warned) << c.key << ": " << capture.Text();
		if (c.after)
			EXPECT_STREQ(Cvar_VariableString(c.key), c.after) << c.key;
		else
			EXPECT_EQ(Cvar_VariableString("com_hunkMegs"), hunk);
		SetUp();
	}
	// The variables outlast SetUp, so their flags can be read after the loop. One the server
	// created is marked as such and read-only, while the refused one has not gained the mark.
	EXPECT_EQ(Cvar_Flags("kvt_fresh") & (CVAR_SERVER_CREATED | CVAR_ROM), CVAR_SERVER_CREATED | CVAR_ROM);
	EXPECT_EQ(Cvar_Flags("kvt_usermade") & CVAR_SERVER_CREATED, 0);
}

TEST_F(ClientParse, ServerGameDirectoryIsOneFolderName)
{
	// Covers parent directories alone and within a path, both a slash and a colon, and two dots
	// inside a name.
	const char *refused[] = {"../up", "..", "a/b", "c:evil", "x..y", "mods/../../etc"};
	for (const char *dir : refused) {
		Cvar_Set2("fs_game", "", true);
		// a local game the server's refused value must not keep
		cl.gameState.dataCount = 1;
		std::string info = std::string("\\sv_serverid\\1\\fs_game\\") + dir;
		// Puts the text straight into the store, behind the empty string at offset 0, and calls
		// the handler directly, so no message is needed. The extra 1 copies the terminator.
		memcpy(cl.gameState.stringData + 1, info.c_str(), info.size() + 1);
		cl.gameState.stringOffsets[CS_SYSTEMINFO] = 1;
		Cvar_Set2("fs_game", "localmod", true);
		PrintCapture capture;
		CL_SystemInfoChanged();
		// Matches only the start of the warning up to the refused value.
		EXPECT_NE(capture.Text().find(std::string("^3WARNING: Server sent invalid fs_game value ") + dir),
			std::string::npos) << dir;
		EXPECT_STREQ(Cvar_VariableString("fs_game"), "") << dir << ": counts as no game set";
	}
	// a plain folder name is taken
	std::string info = "\\sv_serverid\\1\\fs_game\\goodmod";
	memcpy(cl.gameState.stringData + 1, info.c_str(), info.size() + 1);
	cl.gameState.stringOffsets[CS_SYSTEMINFO] = 1;
	CL_SystemInfoChanged();
	EXPECT_STREQ(Cvar_VariableString("fs_game"), "goodmod");
	// Variables outlast the test, so the game is cleared for those that follow.
	Cvar_Set2("fs_game", "", true);
}

TEST_F(ClientParse, CheatAndPureStateFromSystemInfo)
{
	Gamestate("\\sv_serverid\\3\\sv_cheats\\0\\sv_pure\\1");
	EXPECT_FALSE(cl_connectedToCheatServer);
	EXPECT_TRUE(cl_connectedToPureServer);
	SetUp();
	// Turns both values around, which shows that each flag is cleared as well as set.
	Gamestate("\\sv_serverid\\3\\sv_cheats\\1\\sv_pure\\0");
	EXPECT_TRUE(cl_connectedToCheatServer);
	EXPECT_FALSE(cl_connectedToPureServer);
}

TEST_F(ClientParse, NetworkTraces)
{
	Cvar_Set("cl_shownet", "2");
	PrintCapture capture;
	ServerMessage m(0);
	m.Byte(op_nop).Command(1, "x").End();
	ParseBody(m.Bytes());
	// Tracing goes off before the checks, so that it does not stay on for later tests.
	Cvar_Set("cl_shownet", "0");
	EXPECT_NE(capture.Text().find("------------------\n"), std::string::npos);
	EXPECT_NE(capture.Text().find(":svc_nop\n"), std::string::npos);
	EXPECT_NE(capture.Text().find(":svc_serverCommand\n"), std::string::npos);
	EXPECT_NE(capture.Text().find(":END OF MESSAGE\n"), std::string::npos);

	// level 1: the size of each message
	Cvar_Set("cl_shownet", "1");
	capture.Clear();
	// Parsing the same message twice is harmless, as its command sequence has been received
	// already. The whole output is compared, so level 1 must print no operation names.
	ParseBody(m.Bytes());
	EXPECT_EQ(capture.Text(), std::to_string(m.Bytes().size()) + " ");
	// an operation without a name
	Cvar_Set("cl_shownet", "2");
	capture.Clear();
	ServerMessage bad(0);
	bad.Byte(77).End();
	std::string error = ParseDrop(bad.Bytes());
	Cvar_Set("cl_shownet", "0");
	EXPECT_EQ(error, "CL_ParseServerMessage: Illegible server message");
	EXPECT_NE(capture.Text().find(":BAD CMD 77\n"), std::string::npos) << capture.Text();
}

TEST_F(ClientParse, ServerGameIsRestoredAtDisconnect)
{
	Cvar_Set2("fs_game", "", true);
	// This flag tells an empty old value from no old value at all. It starts false so that the
	// change made by the gamestate is what records the game.
	cl_oldGameSet = false;
	Gamestate("\\sv_serverid\\1\\fs_game\\servermod");
	EXPECT_STREQ(Cvar_VariableString("fs_game"), "servermod");
	EXPECT_TRUE(cl_oldGameSet);
	EXPECT_STREQ(cl_oldGame, "") << "the value before the server's";
	// Both are global and would otherwise carry over into the next test.
	Cvar_Set2("fs_game", "", true);
	cl_oldGameSet = false;
}

// [legacy scramble] ---------------------------------------------------------

TEST(ClientScramble, KeyStreamVectors)
{
	for (const test_support::ScrambleVector &v : test_support::ScrambleVectors()) {
		// Scrambling zeros leaves the key stream itself, which can then be compared with the
		// vector byte by byte.
		std::vector<byte> data(size_t(v.start) + v.stream.size(), 0);
		CL_ScrambleBytes(data.data(), v.start, int(data.size()), v.text, v.key);
		EXPECT_EQ(std::vector<byte>(data.begin() + v.start, data.end()), v.stream) << v.name;
		EXPECT_EQ(std::vector<byte>(data.begin(), data.begin() + v.start), std::vector<byte>(size_t(v.start), 0))
			<< v.name << ": nothing before the start";
		std::vector<byte> ref(data.size(), 0);
		// The tests below use this second implementation as their yardstick, so it is held to the
		// same vectors first.
		ReferenceScramble(ref, size_t(v.start), v.text, v.key);
		EXPECT_EQ(ref, data) << "the scripted server's scramble agrees: " << v.name;
	}
}

TEST_F(ClientParse, LegacyScrambleOfOutgoingMessages)
{
	clc.netChannel.legacyProtocol = 1;
	clc.challenge = 0x3c;
	// The text of the acknowledged server command is part of the key. It sits in slot 7 because
	// the header written below acknowledges command 7.
	Dr_strncpyz(clc.serverCommands[7], "cs 5 hello", sizeof(clc.serverCommands[7]));
	// Clears away earlier packets, so that the next one received is the one sent here.
	server.Drain(10);
	// Scrambling starts at byte 12, so with the end byte counted these sizes leave none, one and
	// two bytes to scramble.
	for (int total : {12, 13, 14}) {
		byte data[MAX_MSGLEN];
		msg_t msg;
		MSG_Init(&msg, data, sizeof(data));
		// the packet writer's header in its bit coding, then plain bytes up
		// to the wanted size with the end byte
		MSG_WriteLong(&msg, 1);
		MSG_WriteLong(&msg, 2);
		MSG_WriteLong(&msg, 7);
		// Leaves room to pad: the smallest case needs 11 bytes before the end byte.
		ASSERT_LE(msg.size, 11);
		// From here on each byte written adds exactly one to the size, which the bit coding would
		// not guarantee.
		msg.byteAligned = 1;
		while (msg.size < total - 1)
			MSG_WriteByte(&msg, 0x40 + msg.size);
		// Copied before sending, because the scramble may work on the message's own buffer.
		std::vector<byte> plain(data, data + msg.size);
		plain.push_back(5);   // the end byte the channel appends
		CL_Netchan_Transmit(&clc.netChannel, &msg);
		std::vector<byte> got;
		ASSERT_TRUE(server.Receive(&got, nullptr, 1000));
		// Skips the channel's header of a 4-byte sequence and a 2-byte port number.
		std::vector<byte> body(got.begin() + 6, got.end());
		ASSERT_EQ(body.size(), plain.size());
		std::vector<byte> expected = plain;
		// The key is the challenge combined with the first two header numbers: 0x3c ^ 1 ^ 2 =
		// 0x3f.
		if (expected.size() > 12)
			ReferenceScramble(expected, 12, "cs 5 hello", (0x3c ^ 1 ^ 2) & 0xff);
		EXPECT_EQ(body, expected) << "size " << plain.size();
		EXPECT_TRUE(std::equal(body.begin(), body.begin() + std::min<size_t>(12, body.size()), plain.begin()))
			<< "the header stays plain";
	}
}

TEST_F(ClientParse, LegacyRoundTripBothWays)
{
	clc.netChannel.legacyProtocol = 1;
	clc.challenge = 777;
	// The channel keeps a challenge of its own, so both are set to the 777 that the scripted
	// server uses.
	clc.netChannel.challenge = 777;
	// The server message acknowledges command 3, so both sides must find the same text in that
	// slot to get the same key.
	clc.reliableSequence = 3;
	Dr_strncpyz(clc.reliableCommands[3], "userinfo \"\\name\\x%y\"", sizeof(clc.reliableCommands[3]));

	// a server message scrambled as a server does, keyed by the client
	// command it acknowledges (3)
	ServerMessage m(3);
	m.Command(1, "print \"scrambled fine\"").End();
	std::vector<byte> datagram = ServerDatagram(1, 777, true, m.Bytes(), clc.reliableCommands[3]);
	Deliver(server.Address(), datagram);
	EXPECT_EQ(clc.serverCommandSequence, 1);
	EXPECT_STREQ(clc.serverCommands[1], "print \"scrambled fine\"");
	EXPECT_EQ(clc.reliableAcknowledge, 3);

	// and the client's answer, read back as a server would
	server.Drain(10);
	// Command 3 was acknowledged just now, so only 4 is outstanding and the packet has to carry
	// exactly one command.
	clc.reliableSequence = 4;
	Dr_strncpyz(clc.reliableCommands[4], "say ok", sizeof(clc.reliableCommands[4]));
	CL_WritePacket();
	std::vector<byte> got;
	ASSERT_TRUE(server.Receive(&got, nullptr, 1000));
	// Reading the answer takes the text of the server command the client acknowledged. Only 1 has
	// been received, so the callback gives that text for 1 and an empty one otherwise.
	ClientPacket p = ReadClientPacket(got, 777, true, clc.checksumFeed,
		[](int n) { return std::string(n == 1 ? "print \"scrambled fine\"" : ""); });
	// The message number comes from the datagram's sequence of 1, the command number from the one
	// command it carried.
	EXPECT_EQ(p.messageAcknowledge, 1);
	EXPECT_EQ(p.commandAcknowledge, 1);
	ASSERT_EQ(p.commands.size(), 1u);
	EXPECT_EQ(p.commands[0], (std::pair<int, std::string>{4, "say ok"}));
	EXPECT_TRUE(p.ended);
}

} // namespace
