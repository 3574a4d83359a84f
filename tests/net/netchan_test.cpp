// Net channels: headers, fragments and their reassembly across the loopback
// queues and across real UDP sockets on 127.0.0.1, lost, duplicate and
// reordered packets, the loopback queue depth, delayed sends (timed by the
// frame-time scale), out-of-band
// packets, and random packets thrown at the receive path.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/net_local.h"
#include "net_test_support.h"
#include "support/capture.h"
#include "support/test_support.h"

namespace {

// Drives a client and a server channel against each other without an event loop. The tests send
// through one channel, take the datagrams off the loopback queue or the UDP socket, and hand them
// to the other channel themselves, so they can drop, repeat, reorder or alter packets on the way.
// Console variables, the loopback queues and ip_socket outlive a single test, so the fixtures set
// or empty them before or after each one. The timing tests poll NET_FlushPacketQueue, which is
// what lets a held packet leave.
constexpr int kChallenge = 0x5eed1234;
constexpr int kDrport = 0x4321;

using Bytes = std::vector<byte>;
using test_support::DropMessage;

// Since 31 is odd, the values repeat only after 256 bytes. A fragment starts 1300 bytes after the
// one before, which shifts its values by 108 (1300 * 31 mod 256), so swapped or misplaced
// fragments show up in a comparison.
Bytes Pattern(int size, int seed)
{
	Bytes data(static_cast<size_t>(size));
	for (int i = 0; i < size; i++)
		data[size_t(i)] = byte(i * 31 + seed);
	return data;
}

void EnsureChannels()
{
	// The static flag keeps Netchan_Init to one call from here, however many tests run in the
	// process. The console variables come first because the fixture sets some right after this.
	static bool done;
	net_test::EnsureEngineVariables();
	if (!done) {
		Netchan_Init(kDrport);
		done = true;
	}
}

NetAddress LoopbackAdr()
{
	NetAddress a = {};
	a.type = NA_LOOPBACK;
	return a;
}

// One datagram of a side's loopback queue, as taken by the event loop.
struct Packet {
	Bytes data;
};

// `side` is the receiver: NS_SERVER takes what the client sent. The loop ends at the first empty
// read, and the bound of 64 keeps a queue that never runs empty from hanging the test.
std::vector<Packet> DrainLoopback(NetSource side)
{
	std::vector<Packet> packets;
	// As large as the largest message, because NET_GetLoopPacket skips a packet that does not fit
	// its buffer.
	Bytes buffer(MAX_MSGLEN);
	for (int i = 0; i < 64; i++) {
		msg_t msg;
		MSG_Init(&msg, buffer.data(), int(buffer.size()));
		NetAddress from;
		if (!NET_GetLoopPacket(side, &from, &msg))
			break;
		EXPECT_EQ(from.type, NA_LOOPBACK);
		// Copied out now, since the next round reads into the same buffer.
		packets.push_back({Bytes(msg.data, msg.data + msg.size)});
	}
	return packets;
}

// Feeds one datagram to a channel in a buffer of the given capacity; the
// accepted message body is appended to `body`.
bool Deliver(NetChannel *chan, const Bytes &packet, Bytes *body, int capacity = MAX_MSGLEN)
{
	// As the socket does: a datagram never outgrows its receive buffer.
	int size = std::min<int>(capacity, int(packet.size()));
	// A private copy, so the caller can deliver the same packet again or compare it later,
	// whatever Netchan_Process does to the buffer.
	Bytes buffer(static_cast<size_t>(capacity));
	std::copy(packet.begin(), packet.begin() + size, buffer.begin());
	msg_t msg;
	MSG_Init(&msg, buffer.data(), capacity);
	msg.size = size;
	if (!Netchan_Process(chan, &msg))
		return false;
	EXPECT_LE(msg.size, msg.maxsize);
	// The body starts where the channel stopped reading the header. assign replaces what `body`
	// held and a refused packet leaves it alone, so after a run of fragments it holds the rebuilt
	// message.
	if (body)
		body->assign(msg.data + msg.readPosition, msg.data + msg.size);
	return true;
}

uint32_t LE32(const Bytes &p, size_t at)
{
	return Com_ReadLE32(p.data() + at);
}

// Low byte first, and the result is 0 to 65535, never negative. The caller must know that the
// packet reaches at + 1.
int LE16(const Bytes &p, size_t at)
{
	return int(p[at]) | int(p[at + 1]) << 8;
}

class Channel : public ::testing::Test {
protected:
	void SetUp() override
	{
		EnsureChannels();
		Cvar_Set("showpackets", "0");
		Cvar_Set("showdrop", "0");
		Cvar_Set("cl_packetdelay", "0");
		Cvar_Set("sv_packetdelay", "0");
		// The queues belong to the process, so packets left by an earlier test would be counted as
		// this one's.
		DrainLoopback(NS_CLIENT);
		DrainLoopback(NS_SERVER);
		Setup(false);
	}
	// Both ends get the same challenge and legacy flag; with different ones the check word would
	// not match and every packet would be refused. Sequences start again at 1, which the tests
	// with fixed numbers count on.
	void Setup(bool legacy)
	{
		Netchan_Setup(NS_CLIENT, &client, LoopbackAdr(), kDrport, kChallenge, legacy);
		Netchan_Setup(NS_SERVER, &server, LoopbackAdr(), kDrport, kChallenge, legacy);
	}
	// Sends a whole message from `from`, fragments included, and answers
	// the datagrams that reached the other side's queue.
	std::vector<Packet> Send(NetChannel *from, const Bytes &message)
	{
		Netchan_Transmit(from, int(message.size()), message.data());
		// The largest message takes 13 datagrams, so 32 rounds are ample and only stop a channel
		// that never finishes. Thirteen also fit the 16 slots of the loopback queue, so nothing is
		// overwritten before the drain.
		for (int i = 0; i < 32 && from->fragmentsPending; i++)
			Netchan_TransmitNextFragment(from);
		return DrainLoopback(from->source == NS_CLIENT ? NS_SERVER : NS_CLIENT);
	}
	// Header size of a packet sent by `from`.
	static int HeaderSize(const NetChannel &from, bool fragment)
	{
		// Sequence 4, port 2 from the client only, check word 4 unless legacy, fragment start and
		// length 2 each. A client fragment has 4 + 2 + 4 + 4 = 14 bytes of header, a whole legacy
		// server packet just 4.
		return 4 + (from.source == NS_CLIENT ? 2 : 0) + (from.legacyProtocol ? 0 : 4) + (fragment ? 4 : 0);
	}
	NetChannel client, server;
};

} // namespace

TEST_F(Channel, MessagesAreSplitAtTheFragmentSize)
{
	struct Case {
		int size;
		std::vector<int> pieces;   // data bytes per datagram; empty: one whole datagram
	};
	// A fragment shorter than 1300 bytes ends a message. An exact multiple therefore needs an
	// empty one at the end: 1300 gives {1300, 0}, while 1299 still goes out whole. The last row
	// adds up as 12 * 1300 + 780 = 16380.
	const Case cases[] = {
		{0, {}}, {1299, {}}, {1300, {1300, 0}}, {2600, {1300, 1300, 0}}, {2601, {1300, 1300, 1}},
		// The largest that can be rebuilt in a buffer of the largest message.
		{MAX_MSGLEN - 4, {1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 1300, 780}},
	};
	for (bool legacy : {false, true}) {
		Setup(legacy);
		for (NetChannel *from : {&client, &server}) {
			NetChannel *to = from == &client ? &server : &client;
			for (const Case &c : cases) {
				SCOPED_TRACE(std::string(netsrcString[from->source]) + " " + std::to_string(c.size) +
					(legacy ? " legacy" : ""));
				// Taken before the send: all fragments of a message carry this one number, and the
				// counter moves by one per message, not per datagram.
				int sequence = from->nextSendSequence;
				Bytes message = Pattern(c.size, c.size);
				std::vector<Packet> packets = Send(from, message);
				EXPECT_EQ(from->nextSendSequence, sequence + 1);
				EXPECT_FALSE(from->fragmentsPending);
				bool fragmented = !c.pieces.empty();
				ASSERT_EQ(packets.size(), fragmented ? c.pieces.size() : 1u);
				Bytes body;
				for (size_t i = 0; i < packets.size(); i++) {
					const Bytes &p = packets[i].data;
					int header = HeaderSize(*from, fragmented);
					EXPECT_LE(p.size(), size_t(MAX_PACKETLEN));
					EXPECT_EQ(LE32(p, 0), uint32_t(sequence) | (fragmented ? FRAGMENT_BIT : 0));
					if (from->source == NS_CLIENT) {
						EXPECT_EQ(LE16(p, 4), kDrport);
					}
					if (fragmented) {
						// Start and length are the last four header bytes, so they are found from
						// the header's end whichever optional fields come before. The start counts
						// message bytes: 0, 1300, 2600 and so on.
						EXPECT_EQ(LE16(p, size_t(header - 4)), int(i) * FRAGMENT_SIZE);
						EXPECT_EQ(LE16(p, size_t(header - 2)), c.pieces[i]);
						EXPECT_EQ(int(p.size()), header + c.pieces[i]);
					} else {
						EXPECT_EQ(int(p.size()), header + c.size);
					}
					bool complete = Deliver(to, p, &body);
					// Only the last datagram may complete the message; an earlier true would mean
					// a partial body was handed on.
					EXPECT_EQ(complete, i + 1 == packets.size());
				}
				EXPECT_EQ(body, message);
				EXPECT_EQ(to->lastReceivedSequence, sequence);
			}
		}
	}
}

TEST_F(Channel, CheckWordFollowsTheChallenge)
{
	std::vector<Packet> packets = Send(&server, Pattern(10, 1));
	ASSERT_EQ(packets.size(), 1u);
	uint32_t sequence = 1;
	// The product wraps at 32 bits. For sequence 1 it is the challenge itself, so the check word
	// comes out as 0. It sits at offset 4 because a server packet has no port field.
	EXPECT_EQ(LE32(packets[0].data, 4), uint32_t(kChallenge) ^ (sequence * uint32_t(kChallenge)));

	// A wrong check word is refused without a word, even with the traces on.
	Cvar_Set("showdrop", "1");
	Bytes bad = packets[0].data;
	// Flips the lowest bit of the check word and leaves the sequence as it was.
	bad[4] ^= 1;
	test_support::PrintCapture capture;
	EXPECT_FALSE(Deliver(&client, bad, nullptr));
	EXPECT_EQ(capture.Text(), "");
	// The genuine packet still gets through, so the refused one did not use up its sequence
	// number.
	EXPECT_TRUE(Deliver(&client, packets[0].data, nullptr));
}

TEST_F(Channel, StaleDuplicateAndSkippedSequences)
{
	// Sequence 1 here, then 2 to 4 in `skipped` and 5 in `fifth`. Each Send empties the queue, so
	// the test alone decides what arrives and when.
	std::vector<Packet> first = Send(&client, Pattern(5, 1));
	std::vector<Packet> skipped;
	for (int i = 0; i < 3; i++)
		skipped.push_back(Send(&client, Pattern(5, 2))[0]);
	std::vector<Packet> fifth = Send(&client, Pattern(5, 3));

	Cvar_Set("showdrop", "1");
	test_support::PrintCapture capture;
	EXPECT_TRUE(Deliver(&server, first[0].data, nullptr));
	EXPECT_EQ(server.droppedCount, 0);
	EXPECT_FALSE(Deliver(&server, first[0].data, nullptr));
	EXPECT_EQ(capture.Text(), "loopback:Out of order packet 1 at 1\n");
	capture.Clear();
	EXPECT_TRUE(Deliver(&server, fifth[0].data, nullptr));
	// Sequence 5 arrives where 2 was expected, and 5 - 2 = 3 are counted as dropped.
	EXPECT_EQ(server.droppedCount, 3);
	EXPECT_EQ(capture.Text(), "loopback:Dropped 3 packets at 5\n");
	capture.Clear();
	// skipped[1] carries sequence 3. It was already counted as lost, and with 5 accepted it is
	// refused like a duplicate.
	EXPECT_FALSE(Deliver(&server, skipped[1].data, nullptr));   // late
	EXPECT_EQ(capture.Text(), "loopback:Out of order packet 3 at 5\n");
}

TEST_F(Channel, LostAndReorderedFragments)
{
	Cvar_Set("showdrop", "1");
	std::vector<Packet> lost = Send(&client, Pattern(2601, 1));
	std::vector<Packet> next = Send(&client, Pattern(2601, 2));
	ASSERT_EQ(lost.size(), 3u);
	ASSERT_EQ(next.size(), 3u);

	test_support::PrintCapture capture;
	EXPECT_FALSE(Deliver(&server, lost[0].data, nullptr));
	// This piece starts at 2600 while only 1300 bytes are gathered, so it cannot be joined on.
	EXPECT_FALSE(Deliver(&server, lost[2].data, nullptr));   // the middle one never came
	EXPECT_EQ(capture.Text(), "loopback:Dropped a message fragment\n");
	EXPECT_EQ(server.fragmentLength, 1300);                   // what was gathered stays

	// Out of order within the next message: only a fresh start helps.
	capture.Clear();
	EXPECT_FALSE(Deliver(&server, next[1].data, nullptr));
	// The new sequence number alone restarts the gathering at length 0. The piece that brought it
	// starts at 1300, does not match that 0 and is refused.
	EXPECT_EQ(server.reassemblySequence, 2);
	EXPECT_EQ(server.fragmentLength, 0);
	Bytes body;
	EXPECT_FALSE(Deliver(&server, next[0].data, &body));
	// The same datagram that was refused above is taken now. A sequence counts as received only
	// once its message is complete, so a resent fragment is not stale.
	EXPECT_FALSE(Deliver(&server, next[1].data, &body));
	EXPECT_TRUE(Deliver(&server, next[2].data, &body));
	EXPECT_EQ(body, Pattern(2601, 2));
	// Sequence 1 never completed, so finishing sequence 2 finds a gap of one.
	EXPECT_EQ(server.droppedCount, 1);   // the first message counts as lost
}

TEST_F(Channel, ReassemblyNeverOutgrowsItsBuffers)
{
	Cvar_Set("showdrop", "1");
	// A message too big for the receiving buffer is refused.
	std::vector<Packet> packets = Send(&client, Pattern(2601, 1));
	test_support::PrintCapture capture;
	// Each datagram, at most 1314 bytes, fits the 1400 byte buffer, so none is cut short. Only the
	// rebuilt 2601 bytes are too many, and that is noticed at the last fragment.
	EXPECT_FALSE(Deliver(&server, packets[0].data, nullptr, 1400));
	EXPECT_FALSE(Deliver(&server, packets[1].data, nullptr, 1400));
	EXPECT_FALSE(Deliver(&server, packets[2].data, nullptr, 1400));
	EXPECT_EQ(capture.Text(), "loopback:fragmentLength 2601 > msg->maxsize\n");

	// Hand-made fragments: one that claims more than it carries, and a run
	// of full fragments past the largest message.
	auto fragment = [&](int sequence, int start, int claimed, int carried) {
		Bytes p;
		auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) p.push_back(byte(v >> (8 * i))); };
		// Keeps the low 16 bits, low byte first; -4 goes out as 65532.
		auto put16 = [&](int v) { p.push_back(byte(v)); p.push_back(byte(v >> 8)); };
		put32(uint32_t(sequence) | FRAGMENT_BIT);
		put16(kDrport);
		// Made from the bare sequence, without the fragment bit. With the bit mixed in, the packet
		// would be refused for its check word and never reach the length checks.
		put32(uint32_t(kChallenge) ^ (uint32_t(sequence) * uint32_t(kChallenge)));
		put16(start);
		put16(claimed);
		p.insert(p.end(), size_t(carried), byte(0xab));
		return p;
	};
	const std::string illegal = "loopback:illegal fragment length\n";
	capture.Clear();
	// Claims 1300 bytes but carries 10. The sequences 10, 11 and 12 rise so that none is stale and
	// each starts a new gathering at 0.
	EXPECT_FALSE(Deliver(&server, fragment(10, 0, 1300, 10), nullptr));
	// Searched for rather than compared whole, because the jump in sequence numbers may add drop
	// traces of its own.
	EXPECT_NE(capture.Text().find(illegal), std::string::npos);
	capture.Clear();
	EXPECT_FALSE(Deliver(&server, fragment(11, 0, -4, 10), nullptr));
	EXPECT_NE(capture.Text().find(illegal), std::string::npos);
	capture.Clear();
	int start = 0;
	// Twelve full fragments gather 15600 bytes and are still legal. A thirteenth would make 16900,
	// past the 16384 of MAX_MSGLEN, so it must be refused and the gathered length must stay put.
	for (int i = 0; i < 12; i++, start += FRAGMENT_SIZE)
		EXPECT_FALSE(Deliver(&server, fragment(12, start, FRAGMENT_SIZE, FRAGMENT_SIZE), nullptr));
	EXPECT_EQ(capture.Text().find(illegal), std::string::npos);
	EXPECT_EQ(server.fragmentLength, 12 * FRAGMENT_SIZE);
	EXPECT_FALSE(Deliver(&server, fragment(12, start, FRAGMENT_SIZE, FRAGMENT_SIZE), nullptr));
	EXPECT_NE(capture.Text().find(illegal), std::string::npos);
	EXPECT_LE(server.fragmentLength, MAX_MSGLEN);
}

TEST_F(Channel, ShortDatagramsAreRefused)
{
	// The server expects a 10 byte header from a client, so even 9 bytes fall short. The client's
	// header is 8 bytes, so there the 9 byte packet is long enough and fails on its check word
	// instead.
	for (int size : {0, 1, 3, 5, 9}) {
		SCOPED_TRACE(size);
		EXPECT_FALSE(Deliver(&server, Bytes(size_t(size), 0xff), nullptr));
		EXPECT_FALSE(Deliver(&client, Bytes(size_t(size), 0x01), nullptr));
	}
}

TEST_F(Channel, TooLongAMessageIsADropError)
{
	Bytes message(MAX_MSGLEN + 1);
	EXPECT_EQ(DropMessage([&] { Netchan_Transmit(&client, int(message.size()), message.data()); }),
		"Netchan_Transmit: length = 16385");
}

TEST_F(Channel, TracesNameTheSideSizesAndSequences)
{
	Cvar_Set("showpackets", "1");
	test_support::PrintCapture capture;
	std::vector<Packet> whole = Send(&client, Pattern(100, 1));
	std::vector<Packet> split = Send(&client, Pattern(1300, 1));
	Deliver(&server, whole[0].data, nullptr);
	Deliver(&server, split[0].data, nullptr);
	// Sizes include the header: 100 + 10 = 110, 1300 + 14 = 1314, and 14 for the empty fragment
	// that ends the message. Two receive lines appear because two datagrams are delivered.
	EXPECT_EQ(capture.Text(),
		"client send  110 : s=1 ack=0\n"
		"client send 1314 : s=2 fragment=0,1300\n"
		"client send   14 : s=2 fragment=1300,0\n"
		"server recv  110 : s=1\n"
		"server recv 1314 : s=2 fragment=0,1300\n");
}

TEST_F(Channel, LoopbackKeepsTheNewestSixteen)
{
	for (int i = 0; i < 17; i++) {
		byte b = byte(i);
		NET_SendPacket(NS_CLIENT, 1, &b, LoopbackAdr());
	}
	std::vector<Packet> packets = DrainLoopback(NS_SERVER);
	ASSERT_EQ(packets.size(), 16u);
	// Seventeen packets for sixteen slots: the first, holding 0, is lost and 1 to 16 remain. The
	// braces make a vector of one byte with that value, not a vector of that length.
	EXPECT_EQ(packets[0].data, Bytes{1});
	EXPECT_EQ(packets[15].data, Bytes{16});
	EXPECT_TRUE(DrainLoopback(NS_CLIENT).empty());
}

TEST_F(Channel, OutOfBandPacketsOverLoopback)
{
	NET_OutOfBandPrint(NS_SERVER, LoopbackAdr(), "print\n%s", "hello");
	std::vector<Packet> packets = DrainLoopback(NS_CLIENT);
	ASSERT_EQ(packets.size(), 1u);
	// Four 0xff bytes stand where a channel packet has its sequence. The text follows without a
	// closing zero.
	Bytes expected = {0xff, 0xff, 0xff, 0xff};
	for (char ch : std::string("print\nhello"))
		expected.push_back(byte(ch));
	EXPECT_EQ(packets[0].data, expected);

	// Longer than a loopback slot: refused, nothing is copied over the slot.
	test_support::PrintCapture capture;
	std::string big(2000, 'x');
	NET_OutOfBandPrint(NS_SERVER, LoopbackAdr(), "%s", big.c_str());
	EXPECT_TRUE(DrainLoopback(NS_CLIENT).empty());
	EXPECT_NE(capture.Text().find("loopback slot"), std::string::npos);
}

TEST_F(Channel, OutOfBandDataIsCodedAfterTheConnectWord)
{
	std::string request = "connect \"\\challenge\\123\\qport\\17185\\protocol\\71\\name\\player\"";
	NET_OutOfBandData(NS_CLIENT, LoopbackAdr(), reinterpret_cast<const byte *>(request.data()),
		int(request.size()));
	std::vector<Packet> packets = DrainLoopback(NS_SERVER);
	ASSERT_EQ(packets.size(), 1u);
	Bytes p = packets[0].data;
	ASSERT_GE(p.size(), 14u);
	// The marker and the word "connect " take 4 + 8 = 12 bytes and stay readable. From offset 12
	// on come two length bytes and the coded rest.
	EXPECT_EQ(std::string(p.begin() + 4, p.begin() + 12), "connect ");
	// High byte first, unlike the channel header fields. It gives the size before coding, without
	// the 8 bytes of "connect ".
	EXPECT_EQ((p[12] << 8) | p[13], int(request.size()) - 8);   // the coded length in front
	Bytes buffer(MAX_MSGLEN);
	// Decoding happens in place and makes the packet longer, so it needs the room of a full
	// message buffer.
	std::copy(p.begin(), p.end(), buffer.begin());
	msg_t msg;
	MSG_Init(&msg, buffer.data(), int(buffer.size()));
	msg.size = int(p.size());
	Huff_Decompress(&msg, 12);
	EXPECT_EQ(std::string(buffer.begin() + 4, buffer.begin() + msg.size), request);
}

TEST_F(Channel, OutOfBandDataRefusesLengthsItCannotHold)
{
	static byte big[MAX_MSGLEN * 2];
	// With the four marker bytes in front, 32765 bytes would make 32769, one more than the 32768
	// allowed; a negative length is refused by the same warning.
	for (int len : {-1, int(sizeof(big)) - 3}) {
		test_support::PrintCapture capture;
		NET_OutOfBandData(NS_CLIENT, LoopbackAdr(), big, len);
		EXPECT_EQ(capture.Text(), "WARNING: NET_OutOfBandData: " + std::to_string(len) + " bytes are too many\n");
		EXPECT_TRUE(DrainLoopback(NS_SERVER).empty());
	}
	// Bytes that code longer than they are, filling the whole buffer.
	std::mt19937 rng(7);
	for (byte &b : big)
		b = byte(rng());
	test_support::PrintCapture capture;
	// One byte less than the refused length: 4 + 32764 is exactly 32768, so the length check
	// passes and the refusal has to come after coding. The fixed seed gives the same bytes on
	// every run.
	NET_OutOfBandData(NS_CLIENT, LoopbackAdr(), big, int(sizeof(big)) - 4);
	EXPECT_EQ(capture.Text(), "WARNING: NET_OutOfBandData: coded packet does not fit\n");
	EXPECT_TRUE(DrainLoopback(NS_SERVER).empty());
}

TEST_F(Channel, ALoopbackPacketLargerThanTheReceiveBufferIsSkipped)
{
	Bytes large = Pattern(64, 1), small = Pattern(8, 2);
	NET_SendLoopPacket(NS_CLIENT, int(large.size()), large.data());
	NET_SendLoopPacket(NS_CLIENT, int(small.size()), small.data());
	byte buffer[16] = {};
	msg_t msg;
	MSG_Init(&msg, buffer, sizeof(buffer));
	NetAddress from;
	// One call passes over the 64 byte packet, which cannot fit in 16, and returns the 8 byte one
	// behind it. The next call finds nothing, so the skipped packet is gone.
	ASSERT_TRUE(NET_GetLoopPacket(NS_SERVER, &from, &msg));
	EXPECT_EQ(Bytes(buffer, buffer + msg.size), small);
	EXPECT_FALSE(NET_GetLoopPacket(NS_SERVER, &from, &msg));
}

TEST_F(Channel, BadAndBotDestinationsDropThePacket)
{
	byte b = 1;
	NetAddress bot = {};
	bot.type = NA_BOT;
	NET_SendPacket(NS_SERVER, 1, &b, bot);
	NetAddress bad = {};
	NET_SendPacket(NS_SERVER, 1, &b, bad);
	EXPECT_TRUE(DrainLoopback(NS_CLIENT).empty());
	EXPECT_TRUE(DrainLoopback(NS_SERVER).empty());
}

TEST_F(Channel, RandomPacketsNeverReachOutOfBounds)
{
	std::mt19937 random(test_support::FuzzSeed(20261231));
	// The middle fragment: 14 header bytes and 1300 of data.
	Bytes valid = Send(&client, Pattern(2601, 9))[1].data;
	Cvar_Set("showdrop", "1");
	test_support::PrintCapture quiet;
	for (int round = 0; round < test_support::FuzzRounds(20000); round++) {
		NetChannel &chan = (round & 1) ? server : client;
		// Switched without a new Setup, so the gathered fragments and sequences of earlier rounds
		// carry over and both header layouts meet old state.
		chan.legacyProtocol = (round % 7) == 0;
		Bytes p;
		switch (random() % 3) {
		case 0: {   // pure noise
			p.resize(random() % 1500);
			for (byte &b : p)
				b = byte(random());
			break;
		}
		case 1: {   // a real fragment with a few bytes changed
			p = valid;
			// The first 18 bytes are the 14 of the header and 4 of data, so most changes hit a
			// field that is parsed.
			for (int i = 0; i < 3; i++)
				p[random() % 18] = byte(random());
			// Cuts the packet anywhere from 0 bytes to its full length.
			p.resize(random() % (p.size() + 1));
			break;
		}
		default: {  // a header that passes the check word, with wild fragment fields
			uint32_t sequence = random() % 64 + 1;
			for (int i = 0; i < 4; i++)
				p.push_back(byte((sequence | FRAGMENT_BIT) >> (8 * i)));
			// Two bytes hold the place of the client's port; without them the server would read
			// the check word from the wrong offset.
			if (chan.source == NS_SERVER) {
				p.push_back(0);
				p.push_back(0);
			}
			if (!chan.legacyProtocol) {
				uint32_t check = uint32_t(kChallenge) ^ (sequence * uint32_t(kChallenge));
				for (int i = 0; i < 4; i++)
					p.push_back(byte(check >> (8 * i)));
			}
			for (int i = 0; i < 4; i++)
				p.push_back(byte(random()));
			p.resize(p.size() + random() % 1400, byte(random()));
			break;
		}
		}
		// Generated sequences run from 1 to 64 only. Once a high one is accepted the rest are
		// stale, so now and then the counter goes back to let packets reach the fragment code
		// again.
		if (random() % 50 == 0)
			chan.lastReceivedSequence = 0;
		// A quarter of the rounds use a buffer of 1 to 2000 bytes, which cuts datagrams short and
		// makes rebuilt messages too large for it.
		int capacity = (random() % 4 == 0) ? int(random() % 2000) + 1 : MAX_MSGLEN;
		Bytes body;
		Deliver(&chan, p, &body, capacity);
		ASSERT_GE(chan.fragmentLength, 0);
		ASSERT_LE(chan.fragmentLength, MAX_MSGLEN);
		ASSERT_LE(body.size(), size_t(MAX_MSGLEN));
	}
}

// [SECTION] delayed sends and real sockets ------------------------------------

namespace {

using net_test::Readable;

// Both channels talk through the engine's one socket on 127.0.0.1.
class UdpChannel : public Channel {
protected:
	void SetUp() override
	{
		Channel::SetUp();
		int err = 0;
		test_support::PrintCapture quiet;
		// Port 0 lets the system pick a free one, which BoundPort then looks up.
		ip_socket = NET_IPSocket("127.0.0.1", 0, &err);
		ASSERT_NE(ip_socket, -1);
		self = net_test::LoopbackIp(net_test::BoundPort(ip_socket));
		// The base SetUp gave the channels loopback addresses. Both now point at the one socket,
		// so whatever either sends comes back there for Receive.
		Netchan_Setup(NS_CLIENT, &client, self, kDrport, kChallenge, false);
		Netchan_Setup(NS_SERVER, &server, self, kDrport, kChallenge, false);
	}
	void TearDown() override
	{
		Cvar_Set("cl_packetdelay", "0");
		Cvar_Set("sv_packetdelay", "0");
		close(ip_socket);
		ip_socket = -1;
	}
	// Takes every datagram waiting on the socket.
	std::vector<Bytes> Receive(int waitMs = 1000)
	{
		std::vector<Bytes> got;
		Bytes buffer(NET_PACKET_BUFFER);
		fd_set ready;
		FD_ZERO(&ready);
		FD_SET(ip_socket, &ready);
		// Waits the full time for the first datagram only. After that, 50 ms of silence ends the
		// collection.
		while (Readable(ip_socket, got.empty() ? waitMs : 50)) {
			msg_t msg;
			MSG_Init(&msg, buffer.data(), int(buffer.size()));
			NetAddress from;
			if (!NET_GetPacket(&from, &msg, &ready))
				break;
			EXPECT_TRUE(NET_CompareAdr(from, self));
			got.emplace_back(msg.data, msg.data + msg.size);
		}
		return got;
	}
	NetAddress self;
};

} // namespace

TEST_F(UdpChannel, FragmentedMessagesAcrossTheSocket)
{
	// The dispatcher's buffer rebuilds messages of up to 16381 bytes.
	for (int size : {1299, 1300, 2600, 2601, NET_PACKET_BUFFER - 4}) {
		SCOPED_TRACE(size);
		for (NetChannel *from : {&client, &server}) {
			NetChannel *to = from == &client ? &server : &client;
			Bytes message = Pattern(size, size / 7);
			Netchan_Transmit(from, size, message.data());
			while (from->fragmentsPending)
				Netchan_TransmitNextFragment(from);
			std::vector<Bytes> packets = Receive();
			ASSERT_FALSE(packets.empty());
			Bytes body;
			int complete = 0;
			for (const Bytes &p : packets)
				complete += Deliver(to, p, &body, NET_PACKET_BUFFER);
			EXPECT_EQ(complete, 1);
			EXPECT_EQ(body, message);
		}
	}
}

TEST_F(UdpChannel, DelayedPacketsLeaveInOrderWhenDue)
{
	Cvar_Set("cl_packetdelay", "50");
	Cvar_Set("timescale", "1");
	// Taken before the sends, so the measured time cannot come out shorter than the delay itself.
	auto start = std::chrono::steady_clock::now();
	for (int i = 0; i < 3; i++) {
		byte b = byte(i);
		NET_SendPacket(NS_CLIENT, 1, &b, self);
	}
	// An early flush must not let anything go before it is due.
	NET_FlushPacketQueue();
	EXPECT_FALSE(Readable(ip_socket, 0));
	while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2000) &&
		!Readable(ip_socket, 0)) {
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		NET_FlushPacketQueue();
	}
	EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
	std::vector<Bytes> got = Receive();
	EXPECT_EQ(got, (std::vector<Bytes>{{0}, {1}, {2}}));

	// The server's packets are not held by the client's delay.
	byte b = 9;
	NET_SendPacket(NS_SERVER, 1, &b, self);
	// Arrives without a flush, since the server's own delay is 0.
	EXPECT_TRUE(Readable(ip_socket, 1000));
	Receive();
}

TEST_F(UdpChannel, DelayIsCappedBelowOneSecond)
{
	Cvar_Set("sv_packetdelay", "5000");
	Cvar_Set("timescale", "1");
	auto start = std::chrono::steady_clock::now();
	byte b = 7;
	NET_SendPacket(NS_SERVER, 1, &b, self);
	while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3000) &&
		!Readable(ip_socket, 0)) {
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
		NET_FlushPacketQueue();
	}
	auto waited = std::chrono::steady_clock::now() - start;
	// Shows that the wait ended because the packet arrived, not because the 3 seconds ran out. The
	// uncapped 5 seconds would fail here.
	EXPECT_TRUE(Readable(ip_socket, 0));
	EXPECT_GE(waited, std::chrono::milliseconds(900));
	Receive();
}

// ---- delayed packets timed by the frame-time scale ---------------------------

namespace {

// The engine's one socket on 127.0.0.1, sending to itself.
class DelayAudit : public ::testing::Test {
protected:
	void SetUp() override
	{
		net_test::EnsureEngineVariables();
		// This fixture does not build on Channel, so it sets up the console variables and the
		// channel code itself.
		Netchan_Init(0x4321);
		int err = 0;
		test_support::PrintCapture quiet;
		ip_socket = NET_IPSocket("127.0.0.1", 0, &err);
		ASSERT_NE(ip_socket, -1);
		self = net_test::LoopbackIp(net_test::BoundPort(ip_socket));
	}
	void TearDown() override
	{
		Cvar_Set("sv_packetdelay", "0");
		Cvar_Set("timescale", "1");
		// Has to run before the close, because held packets leave through ip_socket. The delay and
		// timescale are put back first so they do not reach into later tests.
		NET_FlushPacketQueue();
		close(ip_socket);
		ip_socket = -1;
	}
	void Drain()
	{
		byte buffer[64];
		// Plain recv with 64 bytes is enough, as these tests send packets of one byte.
		while (net_test::Readable(ip_socket, 0))
			recv(ip_socket, buffer, sizeof(buffer), 0);
	}
	NetAddress self;
};

} // namespace

TEST_F(DelayAudit, TheDelayIsDividedByTheTimescale)
{
	// 400 ms at a quarter of real time: due after 100 ms, not 400.
	Cvar_Set("sv_packetdelay", "400");
	Cvar_Set("timescale", "4");
	byte b = 1;
	NET_SendPacket(NS_SERVER, 1, &b, self);
	NET_FlushPacketQueue();
	EXPECT_FALSE(net_test::Readable(ip_socket, 0));
	// Past the 100 ms but far from 400, so a delay that was not divided would still hold the
	// packet at the next flush.
	std::this_thread::sleep_for(std::chrono::milliseconds(140));
	NET_FlushPacketQueue();
	EXPECT_TRUE(net_test::Readable(ip_socket, 1000));
	Drain();
}

TEST_F(DelayAudit, AZeroTimescaleDoesNotHoldThePacketForever)
{
	Cvar_Set("sv_packetdelay", "400");
	Cvar_Set("timescale", "0");
	byte b = 2;
	NET_SendPacket(NS_SERVER, 1, &b, self);
	// Far below the 400 ms set above. The packet must be due almost at once, so neither the
	// unscaled delay nor an endless one would pass.
	std::this_thread::sleep_for(std::chrono::milliseconds(5));
	NET_FlushPacketQueue();
	EXPECT_TRUE(net_test::Readable(ip_socket, 1000));
	Drain();
}
