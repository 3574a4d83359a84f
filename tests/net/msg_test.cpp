// Message buffers: the two field encodings, the capacity and past-the-end
// rules, strings and the hash key, and the widths at the edge of what the
// bit reader takes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/bit_reference.h"
#include "net/net_local.h"
#include "support/capture.h"

namespace {

using test_support::DropMessage;

// A message over an array with guard bytes behind its capacity, so a write
// past maxsize shows.
struct Buffer {
	static constexpr int kGuard = 32;
	std::vector<byte> storage;
	msg_t msg{};
	explicit Buffer(int capacity, bool oob = false, byte fill = 0xAA) : storage(size_t(capacity + kGuard), fill)
	{
		if (oob)
			MSG_InitOOB(&msg, storage.data(), capacity);
		else
			MSG_Init(&msg, storage.data(), capacity);
	}
	std::vector<byte> Bytes() const { return {storage.begin(), storage.begin() + msg.size}; }
	bool GuardIntact(byte fill = 0xAA) const
	{
		for (size_t i = size_t(msg.maxsize); i < storage.size(); i++)
			if (storage[i] != fill)
				return false;
		return true;
	}
};

TEST(MsgBits, GoldenBytesOfTheStaticCode)
{
	struct Case {
		int value, bits;
		std::vector<byte> bytes;
	};
	const Case cases[] = {
		{0, 8, {0x02}},                 // code 0,1
		{1, 1, {0x01}},                 // one raw bit
		{1, 8, {0x1B}},                 // code 1,1,0,1,1
		{255, 8, {0x24}},               // code 0,0,1,0,0,1
		{1000, 32, {0x49, 0xB6, 0x02}}, // E8 03 00 00: 7 + 7 + 2 + 2 bits
		{-1, -8, {0x24}},               // signedness changes nothing written
		{5, 3, {0x05}},                 // raw bits only
		{0x1FF, 9, {0x49}},             // raw bit 1, then the code of 255: 1 001001 0
	};
	for (const Case &c : cases) {
		Buffer b(64, false, 0xFF);
		MSG_WriteBits(&b.msg, c.value, c.bits);
		EXPECT_EQ(b.Bytes(), c.bytes) << c.value << "/" << c.bits;
		MSG_BeginReading(&b.msg);
		int expect = c.bits < 0 || c.bits == 32 ? c.value : int(uint32_t(c.value) & ((1u << c.bits) - 1));
		EXPECT_EQ(MSG_ReadBits(&b.msg, c.bits), expect);
	}
}

TEST(MsgBits, ByteModeIsLittleEndian)
{
	Buffer b(64, true);
	MSG_WriteShort(&b.msg, 1000);
	MSG_WriteLong(&b.msg, 0x11223344);
	MSG_WriteByte(&b.msg, 0x1FF);
	EXPECT_EQ(b.Bytes(), (std::vector<byte>{0xE8, 0x03, 0x44, 0x33, 0x22, 0x11, 0xFF}));
	EXPECT_EQ(b.msg.bitPosition, 56);
	MSG_BeginReadingOOB(&b.msg);
	EXPECT_EQ(MSG_ReadShort(&b.msg), 1000);
	EXPECT_EQ(MSG_ReadLong(&b.msg), 0x11223344);
	EXPECT_EQ(MSG_ReadByte(&b.msg), 255);
	EXPECT_EQ(MSG_ReadByte(&b.msg), -1);
}

TEST(MsgBits, SignedReadsExtendFromTheFieldWidth)
{
	for (bool oob : {true, false}) {
		Buffer b(64, oob);
		MSG_WriteBits(&b.msg, 0xFFFF, 16);
		MSG_WriteBits(&b.msg, 0x7FFF, 16);
		MSG_WriteBits(&b.msg, 0x80, 8);
		if (oob)
			MSG_BeginReadingOOB(&b.msg);
		else
			MSG_BeginReading(&b.msg);
		EXPECT_EQ(MSG_ReadBits(&b.msg, -16), -1) << oob;
		EXPECT_EQ(MSG_ReadBits(&b.msg, -16), 32767) << oob;
		EXPECT_EQ(MSG_ReadBits(&b.msg, -8), -128) << oob;
	}
	Buffer b(64);
	MSG_WriteBits(&b.msg, 5, -3);
	MSG_WriteBits(&b.msg, 3, -3);
	MSG_BeginReading(&b.msg);
	EXPECT_EQ(MSG_ReadBits(&b.msg, -3), -3);
	EXPECT_EQ(MSG_ReadBits(&b.msg, 3), 3);
}

TEST(MsgBits, RandomFieldsRoundTripInBothModes)
{
	std::mt19937 rng(3);
	std::vector<std::pair<int, int>> fields;
	Buffer b(16384);
	for (int i = 0; i < 2000; i++) {
		int bits = int(rng() % 32) + 1;
		int value = int(rng());
		if (bits < 32)
			value &= int((1u << bits) - 1);
		fields.emplace_back(value, bits);
		MSG_WriteBits(&b.msg, value, bits);
	}
	ASSERT_FALSE(b.msg.overflowed);
	MSG_BeginReading(&b.msg);
	for (auto [value, bits] : fields)
		ASSERT_EQ(MSG_ReadBits(&b.msg, bits), value) << bits;
	EXPECT_LE(b.msg.readPosition, b.msg.size);
}

// Random bits, also cut short: every byte field reads as the tree walk of
// the static code reads it, with missing bits taken as 0.
TEST(MsgBits, ByteFieldsReadAsTheTreeWalks)
{
	const HuffmanCodec *code = MSG_StaticCode();
	std::mt19937 rng(8);
	for (int round = 0; round < 200; round++) {
		std::vector<byte> data(64);
		for (byte &v : data)
			v = byte(rng());
		msg_t msg;
		MSG_Init(&msg, data.data(), 64);
		msg.size = int(rng() % 65);
		int pos = 0;
		while (msg.readPosition <= msg.size + 2) {
			int expect = 0;
			Huff_offsetReceive(code->decompressor.tree, &expect, data.data(), &pos, msg.size);
			ASSERT_EQ(MSG_ReadBits(&msg, 8), expect);
			ASSERT_EQ(msg.bitPosition, pos);
		}
	}
}

// The word-wise writer against the bit-at-a-time one: random widths and
// values from random starting positions over random old bytes (a started
// byte keeps its bits), in arrays small enough that fields are refused near
// the end. Every array byte, the position, the size and the flag agree.
TEST(MsgBits, WriterMatchesTheBitByBitReference)
{
	std::mt19937 rng(43);
	for (int round = 0; round < 300; round++) {
		const int capacity = 8 + int(rng() % 120);
		Buffer fast(capacity), slow(capacity);
		for (size_t i = 0; i < size_t(capacity); i++)
			fast.storage[i] = slow.storage[i] = byte(rng());
		if (rng() % 2) {
			fast.msg.bitPosition = slow.msg.bitPosition = int(rng() % 40);
			fast.msg.size = slow.msg.size = int(rng() % 6);
		}
		for (int i = 0; i < 80; i++) {
			int bits = int(rng() % 32) + 1;
			if (rng() % 4 == 0 && bits < 32)   // -32 is a width error
				bits = -bits;
			const int value = rng() % 3 ? int(rng()) : int(rng() % 300);
			MSG_WriteBits(&fast.msg, value, bits);
			bit_reference::WriteBits(&slow.msg, value, bits);
			ASSERT_EQ(fast.msg.bitPosition, slow.msg.bitPosition) << round << "/" << i;
			ASSERT_EQ(fast.msg.size, slow.msg.size) << round << "/" << i;
			ASSERT_EQ(fast.msg.overflowed, slow.msg.overflowed) << round << "/" << i;
			ASSERT_EQ(fast.storage, slow.storage) << round << "/" << i;
		}
	}
}

// The word-wise reader against the tree walk: random bytes cut at random
// sizes, read at random widths (0 included) from random positions, past the
// end as well. Values, positions and the coder's bit position agree.
TEST(MsgBits, ReaderMatchesTheBitByBitReference)
{
	std::mt19937 rng(44);
	for (int round = 0; round < 300; round++) {
		std::vector<byte> data(64);
		for (byte &v : data)
			v = byte(rng());
		msg_t fast, slow;
		MSG_Init(&fast, data.data(), 64);
		fast.size = int(rng() % 65);
		if (rng() % 2)
			fast.bitPosition = int(rng() % 200) - 8;
		slow = fast;
		while (fast.readPosition <= fast.size + 12) {
			int bits = int(rng() % 33);
			if (rng() % 4 == 0)
				bits = -bits;
			const int expect = bit_reference::ReadBits(&slow, bits);
			const int expectBloc = Huff_getBloc();
			ASSERT_EQ(MSG_ReadBits(&fast, bits), expect) << round << " " << bits;
			ASSERT_EQ(Huff_getBloc(), expectBloc);
			ASSERT_EQ(fast.bitPosition, slow.bitPosition);
			ASSERT_EQ(fast.readPosition, slow.readPosition);
		}
	}
}

// Blocks of bytes in bulk against one byte at a time, in both modes, from
// random sizes up to and past the end of small arrays.
TEST(MsgBits, DataBlocksMatchByteByByteReference)
{
	std::mt19937 rng(45);
	for (int round = 0; round < 400; round++) {
		const bool oob = round % 2;
		const int capacity = 4 + int(rng() % 80);
		Buffer fast(capacity, oob), slow(capacity, oob);
		const int start = int(rng() % uint32_t(capacity + 2)) - 1;
		fast.msg.size = slow.msg.size = start;
		fast.msg.bitPosition = slow.msg.bitPosition = oob ? 8 * start : int(rng() % 64);
		std::vector<byte> block(rng() % 90);
		for (byte &v : block)
			v = byte(rng());
		MSG_WriteData(&fast.msg, block.data(), int(block.size()));
		for (byte v : block)
			bit_reference::WriteBits(&slow.msg, v, 8);
		ASSERT_EQ(fast.msg.size, slow.msg.size) << round;
		ASSERT_EQ(fast.msg.bitPosition, slow.msg.bitPosition) << round;
		ASSERT_EQ(fast.msg.overflowed, slow.msg.overflowed) << round;
		ASSERT_EQ(fast.storage, slow.storage) << round;

		// read back from a random place, partly past what arrived
		msg_t a = fast.msg, b = fast.msg;
		a.size = b.size = int(rng() % uint32_t(capacity + 8));
		a.readPosition = b.readPosition = int(rng() % uint32_t(capacity + 4)) - 2;
		a.bitPosition = b.bitPosition = oob ? 8 * a.readPosition : int(rng() % 200);
		std::vector<byte> got(rng() % 90), expect(got.size());
		MSG_ReadData(&a, got.data(), int(got.size()));
		for (byte &v : expect) {
			int c = bit_reference::ReadBits(&b, 8) & 0xFF;
			v = byte(b.readPosition > b.size ? -1 : c);
		}
		ASSERT_EQ(got, expect) << round;
		ASSERT_EQ(a.readPosition, b.readPosition) << round;
		ASSERT_EQ(a.bitPosition, b.bitPosition) << round;
	}
}

TEST(MsgBits, ByteHeaderThenBitstreamContinuesInPlace)
{
	Buffer b(64, true);
	MSG_WriteLong(&b.msg, 77);
	MSG_Bitstream(&b.msg);
	MSG_WriteBits(&b.msg, 1000, 32);
	EXPECT_EQ(b.Bytes(), (std::vector<byte>{77, 0, 0, 0, 0x49, 0xB6, 0x02}));
	MSG_BeginReadingOOB(&b.msg);
	EXPECT_EQ(MSG_ReadLong(&b.msg), 77);
	MSG_Bitstream(&b.msg);
	EXPECT_EQ(MSG_ReadLong(&b.msg), 1000);
}

TEST(MsgCapacity, ThreeFreeBytesRefuseEveryWrite)
{
	for (bool oob : {true, false}) {
		Buffer b(16, oob);
		b.msg.size = 13;
		b.msg.bitPosition = 13 * 8;
		MSG_WriteByte(&b.msg, 0);
		EXPECT_TRUE(b.msg.overflowed);
		EXPECT_EQ(b.msg.size, 13);
		EXPECT_EQ(b.storage[13], 0xAA);
		MSG_WriteBits(&b.msg, 1, 1);
		EXPECT_EQ(b.msg.size, 13);
		MSG_Clear(&b.msg);
		EXPECT_FALSE(b.msg.overflowed);
		EXPECT_EQ(b.msg.size, 0);
	}
}

TEST(MsgCapacity, BitModeRefusesAFieldWhoseCodesPassTheArray)
{
	// Four bytes of 11-bit codes would need 44 bits past a 4-byte reserve.
	const HuffmanCodec *code = MSG_StaticCode();
	int longest = 0, longestLen = 0;
	for (int s = 0; s < 256; s++) {
		int len = 0;
		for (const HuffmanNode *n = code->compressor.loc[s]; n->parent; n = n->parent)
			len++;
		if (len > longestLen) {
			longestLen = len;
			longest = s;
		}
	}
	ASSERT_EQ(longestLen, 11);
	const int value = int(uint32_t(longest) * 0x01010101u);
	// 24 raw bits leave 4 of 8 bytes free: the reserve is met, the field
	// (and the byte counted after it) is not
	Buffer b(8);
	for (int i = 0; i < 3; i++)
		MSG_WriteBits(&b.msg, 0x55, 7);
	MSG_WriteBits(&b.msg, 5, 3);
	ASSERT_EQ(b.msg.size, 4);
	const int before = b.msg.bitPosition;
	MSG_WriteBits(&b.msg, value, 32);
	EXPECT_TRUE(b.msg.overflowed);
	EXPECT_EQ(b.msg.bitPosition, before);
	EXPECT_EQ(b.msg.size, 4);
	EXPECT_TRUE(b.GuardIntact());
	EXPECT_EQ(b.storage[4], 0xAA);
	// filling an array with such fields stops short of its end
	Buffer c(16);
	for (int i = 0; i < 40; i++)
		MSG_WriteBits(&c.msg, value, 32);
	EXPECT_TRUE(c.msg.overflowed);
	EXPECT_LE(c.msg.size, c.msg.maxsize);
	EXPECT_TRUE(c.GuardIntact());
}

TEST(MsgCapacity, NoStaleByteGoesOut)
{
	// Codes of 0 are 2 bits: four of them fill a byte exactly, and the size
	// then counts the next byte as well.
	Buffer b(16, false, 0x55);
	for (int i = 0; i < 4; i++)
		MSG_WriteBits(&b.msg, 0, 8);
	EXPECT_EQ(b.msg.bitPosition, 8);
	ASSERT_EQ(b.msg.size, 2);
	EXPECT_EQ(b.storage[0], 0xAA);
	EXPECT_EQ(b.storage[1], 0x00);
	MSG_WriteBits(&b.msg, 1, 1);
	EXPECT_EQ(b.storage[1], 0x01);
}

TEST(MsgCapacity, WidthErrors)
{
	Buffer b(16);
	EXPECT_EQ(DropMessage([&] { MSG_WriteBits(&b.msg, 0, 0); }), "MSG_WriteBits: bad bits 0");
	EXPECT_EQ(DropMessage([&] { MSG_WriteBits(&b.msg, 0, 33); }), "MSG_WriteBits: bad bits 33");
	Buffer o(16, true);
	EXPECT_EQ(DropMessage([&] { MSG_WriteBits(&o.msg, 0, 12); }), "can't write 12 bits");
	EXPECT_EQ(DropMessage([&] { MSG_ReadBits(&o.msg, 12); }), "can't read 12 bits");
	EXPECT_EQ(o.msg.size, 0);
}

TEST(MsgRead, PastTheEndGivesTheSentinels)
{
	for (bool oob : {true, false}) {
		Buffer b(64, oob);
		EXPECT_EQ(MSG_ReadByte(&b.msg), -1);
		EXPECT_EQ(MSG_ReadChar(&b.msg), -1);
		EXPECT_EQ(MSG_ReadShort(&b.msg), -1);
		EXPECT_EQ(MSG_ReadLong(&b.msg), -1);
		EXPECT_EQ(MSG_ReadFloat(&b.msg), -1.0f);
		EXPECT_FLOAT_EQ(MSG_ReadAngle16(&b.msg), -360.0f / 65536);
		byte out[4] = {};
		MSG_ReadData(&b.msg, out, 4);
		for (byte v : out)
			EXPECT_EQ(v, 255);
	}
}

TEST(MsgRead, ByteModeNeverLooksPastTheReceivedSize)
{
	// Bytes past the size are there in the array but did not arrive.
	Buffer b(64, true);
	MSG_WriteByte(&b.msg, 7);
	b.storage[1] = 0x12;
	b.storage[2] = 0x34;
	MSG_BeginReadingOOB(&b.msg);
	EXPECT_EQ(MSG_ReadByte(&b.msg), 7);
	EXPECT_EQ(MSG_ReadBits(&b.msg, 16), -1);
	// a size beyond the array is held to the array
	byte tiny[2] = {1, 2};
	msg_t m;
	MSG_InitOOB(&m, tiny, 2);
	m.size = 100;
	EXPECT_EQ(MSG_ReadLong(&m), int32_t(0xFFFF0201));
}

TEST(MsgRead, DataReadPartlyPastTheEnd)
{
	Buffer b(64, true);
	MSG_WriteData(&b.msg, "ab", 2);
	MSG_BeginReadingOOB(&b.msg);
	byte out[4] = {};
	MSG_ReadData(&b.msg, out, 4);
	EXPECT_EQ(out[0], 'a');
	EXPECT_EQ(out[1], 'b');
	EXPECT_EQ(out[2], 255);
	EXPECT_EQ(out[3], 255);
}

TEST(MsgRead, LookaheadLeavesEverythingInPlace)
{
	Buffer b(64);
	MSG_WriteByte(&b.msg, 42);
	MSG_WriteByte(&b.msg, 43);
	MSG_BeginReading(&b.msg);
	Huff_setBloc(1234);
	EXPECT_EQ(MSG_LookaheadByte(&b.msg), 42);
	EXPECT_EQ(b.msg.bitPosition, 0);
	EXPECT_EQ(b.msg.readPosition, 0);
	EXPECT_EQ(Huff_getBloc(), 1234);
	EXPECT_EQ(MSG_ReadByte(&b.msg), 42);
	EXPECT_EQ(MSG_ReadByte(&b.msg), 43);
}

TEST(MsgCopy, TheCopyHasTheLengthItWasGiven)
{
	Buffer src(64);
	MSG_WriteLong(&src.msg, 123456);
	std::vector<byte> dst(16, 0);
	msg_t copy;
	MSG_Copy(&copy, dst.data(), int(dst.size()), &src.msg);
	EXPECT_EQ(copy.maxsize, 16);
	EXPECT_EQ(copy.size, src.msg.size);
	EXPECT_EQ(copy.data, dst.data());
	MSG_BeginReading(&copy);
	EXPECT_EQ(MSG_ReadLong(&copy), 123456);
	// writing on into the copy stays inside its own array
	for (int i = 0; i < 20; i++)
		MSG_WriteLong(&copy, -1);
	EXPECT_TRUE(copy.overflowed);
	EXPECT_LE(copy.size, 16);

	std::vector<byte> small(2);
	EXPECT_EQ(DropMessage([&] { MSG_Copy(&copy, small.data(), 2, &src.msg); }),
		"MSG_Copy: can't copy into a smaller msg_t buffer");
}

TEST(MsgString, WrittenAndReadBack)
{
	struct Case {
		std::string in, out;
	};
	const Case cases[] = {
		{"hello", "hello"},
		{"100%", "100."},
		{std::string("caf\xE9"), "caf."},
		{"", ""},
		{std::string(1023, 'x'), std::string(1023, 'x')},
		{std::string(1024, 'x'), ""},
	};
	for (const Case &c : cases) {
		Buffer b(4096);
		MSG_WriteString(&b.msg, c.in.c_str());
		MSG_WriteByte(&b.msg, 99);
		MSG_BeginReading(&b.msg);
		EXPECT_EQ(MSG_ReadString(&b.msg), c.out) << c.in.size();
		EXPECT_EQ(MSG_ReadByte(&b.msg), 99);
	}
}

TEST(MsgString, OverlongStringsAreReportedAndSentEmpty)
{
	Buffer b(16384);
	test_support::PrintCapture capture;
	MSG_WriteString(&b.msg, std::string(1024, 'y').c_str());
	MSG_WriteBigString(&b.msg, std::string(8192, 'y').c_str());
	MSG_WriteBigString(&b.msg, std::string(8191, 'z').c_str());
	MSG_WriteString(&b.msg, nullptr);
	EXPECT_EQ(capture.Text(), "MSG_WriteString: MAX_STRING_CHARSMSG_WriteString: BIG_INFO_STRING");
	MSG_BeginReading(&b.msg);
	EXPECT_STREQ(MSG_ReadString(&b.msg), "");
	EXPECT_STREQ(MSG_ReadBigString(&b.msg), "");
	EXPECT_EQ(std::string(MSG_ReadBigString(&b.msg)), std::string(8191, 'z'));
	EXPECT_STREQ(MSG_ReadString(&b.msg), "");
}

TEST(MsgString, ReadersStopAtTheirLimitAtTheEndAndAtNewlines)
{
	Buffer b(4096, true);
	MSG_WriteData(&b.msg, "line one\nline two", 17);   // no terminating zero
	MSG_BeginReadingOOB(&b.msg);
	EXPECT_STREQ(MSG_ReadStringLine(&b.msg), "line one");
	EXPECT_STREQ(MSG_ReadString(&b.msg), "line two");

	Buffer c(4096, true);
	std::string many(1500, 'q');
	MSG_WriteData(&c.msg, many.data(), int(many.size()));
	MSG_BeginReadingOOB(&c.msg);
	EXPECT_EQ(strlen(MSG_ReadString(&c.msg)), 1023u);
	EXPECT_EQ(strlen(MSG_ReadString(&c.msg)), 1500u - 1023u);

	Buffer d(64, true);
	const byte raw[] = {'%', 0x80, 0xFF, 'a', 0};
	MSG_WriteData(&d.msg, raw, 5);
	MSG_BeginReadingOOB(&d.msg);
	EXPECT_STREQ(MSG_ReadString(&d.msg), "...a");
}

TEST(MsgHashKey, ByHand)
{
	EXPECT_EQ(MSG_HashKey("", 10), 0);
	EXPECT_EQ(MSG_HashKey("abc", 0), 0);
	EXPECT_EQ(MSG_HashKey("abc", -5), 0);
	// 'a'*119 + 'b'*120 = 23303; 23303 ^ (23303 >> 10) = 23313
	EXPECT_EQ(MSG_HashKey("ab", 32), 23313);
	EXPECT_EQ(MSG_HashKey("abc", 2), 23313);
	// '%' and bytes with the top bit count as '.': 46*119 = 5474 -> 5479
	EXPECT_EQ(MSG_HashKey("%", 32), 5479);
	EXPECT_EQ(MSG_HashKey("\xC1", 32), 5479);
	// a long text: the sum passes 2^20 and the three terms all count
	std::string text(200, 'z');
	int32_t h = 0;
	for (int i = 0; i < 200; i++)
		h += 'z' * (119 + i);
	EXPECT_EQ(MSG_HashKey(text.c_str(), 1000), h ^ (h >> 10) ^ (h >> 20));
}

TEST(MsgAngles, EightAndSixteenBits)
{
	Buffer b(64, true);
	MSG_WriteAngle(&b.msg, 90.0f);
	MSG_WriteAngle(&b.msg, -90.0f);
	MSG_WriteAngle16(&b.msg, 90.0f);
	MSG_WriteAngle16(&b.msg, 270.0f);
	MSG_WriteAngle16(&b.msg, 1e30f);   // nonsense angles stay harmless
	EXPECT_EQ(b.Bytes(), (std::vector<byte>{64, 192, 0x00, 0x40, 0x00, 0xC0, 0x00, 0x00}));
	MSG_BeginReadingOOB(&b.msg);
	MSG_ReadShort(&b.msg);
	EXPECT_FLOAT_EQ(MSG_ReadAngle16(&b.msg), 90.0f);
	EXPECT_FLOAT_EQ(MSG_ReadAngle16(&b.msg), -90.0f);
}

TEST(MsgFloat, BitsTravelUnchanged)
{
	Buffer b(64);
	MSG_WriteFloat(&b.msg, 3.25f);
	MSG_WriteFloat(&b.msg, -0.0f);
	MSG_BeginReading(&b.msg);
	EXPECT_EQ(MSG_ReadFloat(&b.msg), 3.25f);
	float z = MSG_ReadFloat(&b.msg);
	EXPECT_TRUE(std::signbit(z));
}

TEST(MsgCommands, ChangeVectorsPrintsNothing)
{
	test_support::PrintCapture capture;
	MSG_ReportChangeVectors_f();
	EXPECT_EQ(capture.Text(), "");
}

} // namespace

// ---- widths at the edge of what the bit reader takes -------------------------

TEST(MsgAuditWidths, BitModeTakesAZeroWidthFieldByteModeDoesNot)
{
	byte storage[16] = {0x5A, 0x5A};
	msg_t msg;
	MSG_Init(&msg, storage, sizeof(storage));
	msg.size = 2;
	msg.bitPosition = 11;
	EXPECT_EQ(MSG_ReadBits(&msg, 0), 0);
	EXPECT_EQ(msg.bitPosition, 11);
	EXPECT_EQ(msg.readPosition, 2);

	MSG_BeginReadingOOB(&msg);
	EXPECT_EQ(DropMessage([&] { MSG_ReadBits(&msg, 0); }), "can't read 0 bits");

	// Nothing is wider than a 32-bit word, in either mode.
	for (bool oob : {false, true}) {
		oob ? MSG_BeginReadingOOB(&msg) : MSG_BeginReading(&msg);
		EXPECT_EQ(DropMessage([&] { MSG_ReadBits(&msg, 33); }), "can't read 33 bits");
		EXPECT_EQ(DropMessage([&] { MSG_ReadBits(&msg, -33); }), "can't read -33 bits");
	}
}
