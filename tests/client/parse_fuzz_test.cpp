// Seeded random and mutated server messages through the parser. Whatever a
// server sends, the parser either takes it or ends in one of its drop
// errors, and the client's records stay within their limits. Run this
// program in the KVJW_SANITIZE build to have memory checked as well, with
// KVJW_FUZZ_SCALE and KVJW_FUZZ_SEED for longer hunts.
#include "client/server_peer.h"

#include <random>
#include <map>
#include <set>

#include <gtest/gtest.h>

using namespace client_test;

namespace {

// The drop errors a server message may cause; anything else is a fault.
const std::set<std::string> &KnownErrors()
{
	static const std::set<std::string> known = {
		"CL_ParseServerMessage: read past end of server message",
		"CL_ParseServerMessage: Illegible server message",
		"configstring > MAX_CONFIGSTRINGS",
		"MAX_GAMESTATE_CHARS exceeded",
		"CL_ParseGamestate: bad command byte",
		"CL_ParsePacketEntities: end of message",
		// the delta decoders' own
		"invalid entityState field count",
		"invalid playerState field count",
	};
	return known;
}

bool IsKnownError(const std::string &e)
{
	// The baseline, size and delta errors carry a number that varies, so rfind at position 0 tests
	// them as prefixes, while the texts in the set have to match whole.
	return KnownErrors().count(e) || e.rfind("Baseline number out of range: ", 0) == 0
		|| e.rfind("CL_ParseSnapshot: Invalid size ", 0) == 0 || e.rfind("CL_ParseDownload: Invalid size ", 0) == 0 || e.rfind("Bad delta entity number: ", 0) == 0;
}

struct ParseFuzz : ::testing::Test {
	Peer server;
	std::mt19937 rng;
	// Sets up only the channel, the state and the challenge, so the test can call it again after a
	// drop without a full ResetClient.
	void Connect()
	{
		Netchan_Setup(NS_CLIENT, &clc.netChannel, server.Address(), 7, 777, false);
		clc.state = StateConnected;
		clc.challenge = 777;
	}
	void SetUp() override
	{
		ResetClient();
		Connect();
	}
	void TearDown() override { ResetClient(); }
	// Gives 0 to n-1. n must be above zero, since a remainder by zero is undefined; that is why
	// Mutate looks for an empty message before it picks a byte.
	int Rand(int n) { return int(rng() % uint32_t(n)); }

	EntityState RandomEntity()
	{
		EntityState e{};
		// Numbers run from 1 to 1022, so 1023, the highest a 10-bit field holds, is not drawn.
		e.number = 1 + Rand(1022);
		e.modelindex = Rand(256);
		e.eType = Rand(16);
		e.pos.trBase[0] = float(Rand(20000) - 10000);
		e.origin[2] = float(Rand(500));
		e.frame = Rand(100);
		return e;
	}
	std::vector<EntityState> SortedEntities(int count)
	{
		// The map puts the entities in ascending number, the order in which packet entities are
		// sent. A number drawn twice keeps the later entity, so fewer than count may come back.
		std::map<int, EntityState> byNumber;
		for (int i = 0; i < count; i++) {
			EntityState e = RandomEntity();
			byNumber[e.number] = e;
		}
		std::vector<EntityState> out;
		for (auto &[n, e] : byNumber)
			out.push_back(e);
		return out;
	}
	// A well-formed message of a random kind.
	std::vector<byte> Seed()
	{
		ServerMessage m(Rand(4));
		// Each number is drawn on its own, 1 to 3 past the last one received, so the commands in a
		// message can repeat, skip or go backwards.
		for (int c = Rand(3); c > 0; c--)
			m.Command(clc.serverCommandSequence + 1 + Rand(3), "print \"fuzz\"");
		switch (Rand(3)) {
		case 0: {
			std::vector<std::pair<int, std::string>> strings = {
				{CS_SERVERINFO, "\\mapname\\fuzz\\sv_allowDownload\\0"},
				{CS_SYSTEMINFO, "\\sv_serverid\\5\\kvt_fuzzvar\\1"}};
			for (int i = Rand(6); i > 0; i--)
				strings.push_back({Rand(1024), std::string(size_t(Rand(40)), char('a' + Rand(26)))});
			m.Gamestate(clc.serverCommandSequence, strings, SortedEntities(Rand(8)), Rand(8), int(rng()));
			break;
		}
		case 1: {
			PlayerState ps{};
			ps.commandTime = Rand(100000);
			ps.origin[0] = float(Rand(1000));
			ps.stats[Rand(16)] = Rand(200);
			// sometimes against the last snapshot, so that merges run
			bool delta = cl.snap.valid && Rand(2);
			std::vector<EntityState> base;
			// Collects the entities the client holds for its last snapshot, so that writer and
			// reader start from the same base. parseEntitiesNum is a running count, which the mask
			// turns into a ring index.
			for (int i = 0; delta && i < cl.snap.entityCount; i++)
				base.push_back(cl.parseEntities[(cl.snap.parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)]);
			// The test raises the message number after this call, hence the 1: with 9 as the
			// current number and the last snapshot in 7, the new message is 10 and the distance 3.
			int back = delta ? clc.serverMessageSequence + 1 - cl.snap.messageNum : 0;
			m.Snapshot(Rand(1 << 20), back & 255, ps, delta ? &cl.snap.playerState : nullptr,
				SortedEntities(Rand(12)), base, {}, Rand(33), Rand(8));
			break;
		}
		default:
			m.Byte(op_nop);
			break;
		}
		m.End();
		return m.Bytes();
	}
	void Mutate(std::vector<byte> &d)
	{
		for (int n = 1 + Rand(4); n > 0; n--) {
			switch (Rand(5)) {
			case 0:
				if (!d.empty())
					d[size_t(Rand(int(d.size())))] ^= byte(1 << Rand(8));
				break;
			case 1:
				if (!d.empty())
					d[size_t(Rand(int(d.size())))] = byte(rng());
				break;
			case 2:
				if (!d.empty())
					d.resize(size_t(Rand(int(d.size()))));
				break;
			case 3:
				// The position may be one past the last byte, so this also works on a message that
				// an earlier step has emptied.
				d.insert(d.begin() + Rand(int(d.size()) + 1), byte(rng()));
				break;
			default:
				for (int i = Rand(16); i > 0; i--)
					d.push_back(byte(rng()));
				break;
			}
		}
		if (d.size() > size_t(MAX_MSGLEN))
			d.resize(MAX_MSGLEN);
	}
	// A failed ASSERT returns from this function only, so the caller has to ask HasFatalFailure
	// before it goes on.
	void CheckRecords()
	{
		ASSERT_GE(clc.reliableSequence - clc.reliableAcknowledge, 0);
		ASSERT_LE(clc.reliableSequence - clc.reliableAcknowledge, MAX_RELIABLE_COMMANDS);
		ASSERT_GE(cl.gameState.dataCount, 0);
		ASSERT_LE(cl.gameState.dataCount, MAX_GAMESTATE_CHARS);
		for (int offset : cl.gameState.stringOffsets) {
			ASSERT_GE(offset, 0);
			// With nothing stored the offsets may still be 0, which the 1 lets pass.
			ASSERT_LT(offset, std::max(cl.gameState.dataCount, 1));
		}
		if (cl.snap.valid) {
			ASSERT_GE(cl.snap.entityCount, 0);
			// The cap at the ring size keeps the loop from reading a slot twice.
			for (int i = 0; i < std::min(cl.snap.entityCount, MAX_PARSE_ENTITIES); i++) {
				int n = cl.parseEntities[(cl.snap.parseEntitiesNum + i) & (MAX_PARSE_ENTITIES - 1)].number;
				ASSERT_GE(n, 0);
				ASSERT_LT(n, EntityNumberNone) << "removed entities are not kept";
			}
		}
	}
};

TEST_F(ParseFuzz, RandomAndMutatedMessagesEndInTheParsersOwnErrors)
{
	const uint32_t seed = test_support::FuzzSeed(2026);
	const int rounds = test_support::FuzzRounds(400);
	rng.seed(seed);
	int taken = 0, dropped = 0;
	for (int round = 0; round < rounds; round++) {
		std::vector<byte> body;
		if (Rand(8) == 0) {
			// plain noise
			body.resize(size_t(Rand(200)));
			for (byte &b : body)
				b = byte(rng());
		} else {
			// Of the 7 rounds in 8 that come here a quarter go unmutated, about 87 in 400, so the
			// parser also sees whole messages.
			body = Seed();
			if (Rand(4))
				Mutate(body);
		}
		clc.serverMessageSequence++;
		std::string error = ParseDrop(body);
		if (error.empty()) {
			taken++;
		} else {
			dropped++;
			ASSERT_TRUE(IsKnownError(error)) << "seed " << seed << " round " << round << ": " << error;
			// the engine disconnected the client; a server would start over
			int sequence = clc.serverMessageSequence;
			Connect();
			clc.serverMessageSequence = sequence;
		}
		CheckRecords();
		if (HasFatalFailure()) {
			ADD_FAILURE() << "seed " << seed << " round " << round;
			return;
		}
		// A gamestate makes the client send packets, which would pile up at the peer if they were
		// not read now and then.
		if (round % 64 == 0)
			server.Drain(0);
	}
	// both roads are walked
	EXPECT_GT(taken, rounds / 10);
	// With 400 rounds more than 40 must drop and more than 40 must be taken, so a parser that
	// refuses or accepts everything fails here.
	EXPECT_GT(dropped, rounds / 10);
}

} // namespace
