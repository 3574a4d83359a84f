// DEFLATE decoder: streams from zlib's encoder (stored, fixed and dynamic
// blocks) decode to the same bytes as zlib's own decoder; hand-built
// streams reach every error code; truncated and corrupted streams never
// read or write outside the buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "core/core_local.h"
#include "core/puff_reference.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<byte>;

// Raw DEFLATE from zlib with the given level and strategy.
Bytes Deflate(const Bytes &in, int level, int strategy)
{
	z_stream z = {};
	EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
	Bytes out(deflateBound(&z, uLong(in.size())) + 16);
	z.next_in = const_cast<byte *>(in.data());
	z.avail_in = uInt(in.size());
	z.next_out = out.data();
	z.avail_out = uInt(out.size());
	EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
	out.resize(z.total_out);
	deflateEnd(&z);
	return out;
}

// zlib's decoder on a raw stream: true with the output when it ends cleanly.
bool Inflate(const Bytes &in, size_t room, Bytes *out)
{
	z_stream z = {};
	inflateInit2(&z, -15);
	out->assign(room + 1, 0);
	z.next_in = const_cast<byte *>(in.data());
	z.avail_in = uInt(in.size());
	z.next_out = out->data();
	z.avail_out = uInt(out->size());
	int r = inflate(&z, Z_FINISH);
	out->resize(z.total_out);
	inflateEnd(&z);
	return r == Z_STREAM_END;
}

Bytes MixedData(size_t n, unsigned seed)
{
	std::mt19937 rng(seed);
	Bytes b;
	static const char *words[] = {"shader ", "textures/base/", "{\n\tmap ", "}\n", "blendFunc GL_ONE GL_ONE\n", "0.5 ", "models/"};
	while (b.size() < n) {
		switch (rng() % 4) {
		case 0: { // text
			const char *w = words[rng() % 7];
			b.insert(b.end(), w, w + strlen(w));
			break;
		}
		case 1: // noise
			for (int i = 0; i < 40; i++)
				b.push_back(byte(rng()));
			break;
		case 2: // runs
			b.insert(b.end(), 10 + rng() % 300, byte(rng()));
			break;
		default: // far repeats
			if (b.size() > 100) {
				size_t from = rng() % (b.size() - 50);
				for (int i = 0; i < 50; i++)
					b.push_back(b[from + i]);
			}
		}
	}
	b.resize(n);
	return b;
}

struct Result {
	int32_t code;
	uint32_t destlen, sourcelen;
	Bytes out;
};

// Decodes into a buffer with guard bytes on both sides and checks them.
Result Puff(const Bytes &src, uint32_t room, uint32_t srclen)
{
	constexpr size_t guard = 64;
	Bytes buf(room + 2 * guard, 0xA5);
	Bytes in(src.begin(), src.begin() + srclen);
	Result r;
	r.destlen = room;
	r.sourcelen = srclen;
	r.code = puff(buf.data() + guard, &r.destlen, in.empty() ? nullptr : in.data(), &r.sourcelen);
	for (size_t i = 0; i < guard; i++) {
		EXPECT_EQ(buf[i], 0xA5) << "written before the destination";
		EXPECT_EQ(buf[guard + room + i], 0xA5) << "written past the destination";
	}
	if (r.code <= 0)
		r.out.assign(buf.begin() + guard, buf.begin() + guard + r.destlen);
	return r;
}

// LSB-first bit writer for hand-built streams; Huffman codes go MSB first.
struct BitWriter {
	Bytes bytes;
	int bit = 0;
	void Put(unsigned value, int n)
	{
		for (int i = 0; i < n; i++) {
			if (bit == 0)
				bytes.push_back(0);
			bytes.back() |= byte(((value >> i) & 1) << bit);
			bit = (bit + 1) & 7;
		}
	}
	void Code(unsigned code, int len)
	{
		for (int i = len - 1; i >= 0; i--)
			Put((code >> i) & 1, 1);
	}
	// Fixed literal/length code of RFC 1951.
	void Fixed(int sym)
	{
		if (sym < 144)
			Code(0x30 + sym, 8);
		else if (sym < 256)
			Code(0x190 + sym - 144, 9);
		else if (sym < 280)
			Code(sym - 256, 7);
		else
			Code(0xC0 + sym - 280, 8);
	}
};

int32_t PuffCode(const Bytes &src, uint32_t room = 1024)
{
	return Puff(src, room, uint32_t(src.size())).code;
}

// A dynamic block header with the given code-length code lengths (in the
// RFC's transmission order) and counts.
BitWriter DynamicHeader(int hlit, int hdist, const std::vector<int> &clens)
{
	BitWriter w;
	w.Put(1, 1);
	w.Put(2, 2);
	w.Put(unsigned(hlit), 5);
	w.Put(unsigned(hdist), 5);
	w.Put(unsigned(clens.size() - 4), 4);
	for (int l : clens)
		w.Put(unsigned(l), 3);
	return w;
}

} // namespace

TEST(Puff, DecodesWhatZlibEncodesLikeZlib)
{
	struct Case {
		const char *name;
		size_t size;
		int level, strategy;
	};
	const Case cases[] = {
		{"stored", 70000, 0, Z_DEFAULT_STRATEGY},
		{"fast", 200000, 1, Z_DEFAULT_STRATEGY},
		{"best", 200000, 9, Z_DEFAULT_STRATEGY},
		{"fixed", 100000, 6, Z_FIXED},
		{"huffman only", 100000, 6, Z_HUFFMAN_ONLY},
		{"runs", 100000, 6, Z_RLE},
		{"empty", 0, 6, Z_DEFAULT_STRATEGY},
		{"one byte", 1, 6, Z_DEFAULT_STRATEGY},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Bytes data = MixedData(c.size, 7);
		Bytes packed = Deflate(data, c.level, c.strategy);
		Bytes viaZlib;
		ASSERT_TRUE(Inflate(packed, data.size(), &viaZlib));
		Result r = Puff(packed, uint32_t(data.size()), uint32_t(packed.size()));
		ASSERT_EQ(r.code, 0);
		EXPECT_EQ(r.destlen, data.size());
		EXPECT_EQ(r.sourcelen, packed.size());
		EXPECT_TRUE(r.out == viaZlib);

		// Counting without a destination gives the same size.
		uint32_t destlen = 0, sourcelen = uint32_t(packed.size());
		EXPECT_EQ(puff(nullptr, &destlen, packed.data(), &sourcelen), 0);
		EXPECT_EQ(destlen, data.size());
		EXPECT_EQ(sourcelen, packed.size());
	}
}

TEST(Puff, InputBehindTheFinalBlockIsNotConsumed)
{
	Bytes data = MixedData(5000, 3);
	Bytes packed = Deflate(data, 6, Z_DEFAULT_STRATEGY);
	size_t real = packed.size();
	packed.insert(packed.end(), 20, 0xEE);
	Result r = Puff(packed, uint32_t(data.size()), uint32_t(packed.size()));
	EXPECT_EQ(r.code, 0);
	EXPECT_EQ(r.sourcelen, real);
}

TEST(Puff, EmptyStoredBlockAndItsTruncation)
{
	Bytes stored = {0x01, 0x00, 0x00, 0xFF, 0xFF};
	Result r = Puff(stored, 16, 5);
	EXPECT_EQ(r.code, 0);
	EXPECT_EQ(r.destlen, 0u);
	EXPECT_EQ(r.sourcelen, 5u);

	r = Puff(stored, 16, 4);
	EXPECT_EQ(r.code, 2);
	EXPECT_EQ(r.destlen, 16u) << "lengths stay as given";
	EXPECT_EQ(r.sourcelen, 4u);
}

TEST(Puff, DestinationTooSmallLeavesTheLengthsAndWritesNothingPastIt)
{
	Bytes data = MixedData(30000, 11);
	const int levels[] = {0, 6};
	for (int level : levels) {
		SCOPED_TRACE(level);
		Bytes packed = Deflate(data, level, Z_DEFAULT_STRATEGY);
		for (uint32_t room : {0u, 1u, 1000u, 29999u}) {
			Result r = Puff(packed, room, uint32_t(packed.size()));
			EXPECT_EQ(r.code, 1);
			EXPECT_EQ(r.destlen, room);
			EXPECT_EQ(r.sourcelen, packed.size());
		}
	}
}

TEST(Puff, EveryTruncationEndsWithTwo)
{
	Bytes data = MixedData(3000, 5);
	const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED};
	for (int level : {0, 6}) {
		for (int strategy : strategies) {
			Bytes packed = Deflate(data, level, strategy);
			for (size_t n = 0; n < packed.size(); n++) {
				Result r = Puff(packed, uint32_t(data.size()), uint32_t(n));
				ASSERT_EQ(r.code, 2) << "prefix of " << n << " bytes";
			}
		}
	}
}

TEST(Puff, CorruptedStreamsAgreeWithZlibAndStayInBounds)
{
	Bytes data = MixedData(4000, 9);
	Bytes packed = Deflate(data, 6, Z_DEFAULT_STRATEGY);
	Bytes fixed = Deflate(data, 6, Z_FIXED);
	std::mt19937 rng(test_support::FuzzSeed(1234));
	int negatives = 0;
	for (int round = 0; round < test_support::FuzzRounds(3000); round++) {
		Bytes bad = (round & 1) ? fixed : packed;
		int flips = 1 + int(rng() % 4);
		for (int i = 0; i < flips; i++)
			bad[rng() % bad.size()] ^= byte(1u << (rng() % 8));
		Result r = Puff(bad, uint32_t(data.size() + 100), uint32_t(bad.size()));
		EXPECT_GE(r.code, -10);
		EXPECT_LE(r.code, 2);
		if (r.code < 0)
			negatives++;
		Bytes viaZlib;
		bool zlibOk = Inflate(bad, data.size() + 100, &viaZlib);
		if (r.code == 0 && zlibOk) {
			ASSERT_TRUE(r.out == viaZlib) << "round " << round;
		}
		if (zlibOk && viaZlib.size() <= data.size() + 100) {
			ASSERT_EQ(r.code, 0) << "zlib decoded round " << round;
		}
	}
	EXPECT_GT(negatives, 100) << "corruption reaches the error paths";
}

// The engine's decoder against the byte-at-a-time, bit-by-bit one of
// puff_reference.h on seeded streams of every block kind (stored, fixed,
// dynamic; zlib's levels and strategies), whole, cut short, with bits
// flipped, into destinations too small, exact and large, and counting only:
// the same code, lengths and destination bytes every time.
TEST(Puff, MatchesTheBitByBitReference)
{
	std::mt19937 rng(test_support::FuzzSeed(4402));
	const struct {
		int level, strategy;
	} kinds[] = {{0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_FIXED}, {9, Z_DEFAULT_STRATEGY},
		{6, Z_HUFFMAN_ONLY}, {6, Z_RLE}, {6, Z_FILTERED}};
	int negatives = 0;
	for (int round = 0; round < test_support::FuzzRounds(1500); round++) {
		const auto &kind = kinds[size_t(round) % (sizeof(kinds) / sizeof(kinds[0]))];
		const Bytes data = MixedData(1 + rng() % 9000, unsigned(round));
		Bytes stream = Deflate(data, kind.level, kind.strategy);
		switch (rng() % 4) {
		case 0: break;
		case 1: stream.resize(rng() % (stream.size() + 1)); break;
		default:
			for (int i = 0, flips = 1 + int(rng() % 4); i < flips && !stream.empty(); i++)
				stream[rng() % stream.size()] ^= byte(1u << (rng() % 8));
		}
		const uint32_t rooms[] = {uint32_t(data.size() + 300), uint32_t(data.size()), uint32_t(rng() % (data.size() + 1))};
		for (uint32_t room : rooms) {
			Bytes a(room + 8, 0x5A), b(room + 8, 0x5A);
			uint32_t adest = room, bdest = room, asrc = uint32_t(stream.size()), bsrc = asrc;
			const bool count = room == rooms[0] && round % 5 == 0;
			const int ra = puff(count ? nullptr : a.data(), &adest, stream.data(), &asrc);
			const int rb = puff_reference::Puff(count ? nullptr : b.data(), &bdest, stream.data(), &bsrc);
			ASSERT_EQ(ra, rb) << "round " << round << " room " << room;
			ASSERT_EQ(adest, bdest) << "round " << round << " room " << room;
			ASSERT_EQ(asrc, bsrc) << "round " << round << " room " << room;
			ASSERT_TRUE(a == b) << "round " << round << " room " << room;
			negatives += ra < 0;
		}
	}
	EXPECT_GT(negatives, 50) << "damage reaches the error paths";
}

TEST(Puff, ErrorCodesOfMalformedBlocks)
{
	struct Case {
		const char *name;
		Bytes stream;
		int32_t code;
	};
	std::vector<Case> cases;

	cases.push_back({"reserved block type", {0x07}, -1});
	cases.push_back({"stored length check", {0x01, 0x05, 0x00, 0xFA, 0xFE}, -2});

	{ // 287 literal/length codes announced
		BitWriter w = DynamicHeader(30, 0, {0, 0, 0, 1});
		cases.push_back({"too many codes", w.bytes, -3});
	}
	{ // a single code-length code of length 1 is incomplete
		BitWriter w = DynamicHeader(0, 0, {0, 0, 0, 1});
		cases.push_back({"incomplete code-length code", w.bytes, -4});
	}
	{ // 0 and 16 have one-bit codes; 16 comes first
		BitWriter w = DynamicHeader(0, 0, {1, 0, 0, 1});
		w.Code(1, 1);
		w.Put(0, 2);
		cases.push_back({"repeat without a previous length", w.bytes, -5});
	}
	{ // two runs of 138 zeros pass the 258 lengths
		BitWriter w = DynamicHeader(0, 0, {0, 0, 1, 1});
		w.Code(1, 1);
		w.Put(127, 7);
		w.Code(1, 1);
		w.Put(127, 7);
		cases.push_back({"repeat past the lengths", w.bytes, -6});
	}
	{ // three literal/length codes of one bit
		std::vector<int> cl(18, 0);
		cl[3] = 1;   // symbol 0
		cl[17] = 1;  // symbol 1
		BitWriter w = DynamicHeader(0, 0, cl);
		for (int i = 0; i < 258; i++)
			w.Code(i < 3 ? 1 : 0, 1);
		cases.push_back({"over-subscribed literal/length code", w.bytes, -7});
	}
	{ // literal 0 and end-of-block complete; three one-bit distance codes
		std::vector<int> cl(18, 0);
		cl[3] = 1;
		cl[17] = 1;
		BitWriter w = DynamicHeader(0, 2, cl);
		for (int i = 0; i < 260; i++)
			w.Code((i == 0 || i == 256 || i >= 257) ? 1 : 0, 1);
		cases.push_back({"over-subscribed distance code", w.bytes, -8});
	}
	{
		BitWriter w;
		w.Put(1, 1);
		w.Put(1, 2);
		w.Fixed(286);
		cases.push_back({"literal/length symbol 286", w.bytes, -9});
	}
	{
		BitWriter w;
		w.Put(1, 1);
		w.Put(1, 2);
		w.Fixed('a');
		w.Fixed(257);
		w.Code(30, 5);
		cases.push_back({"distance symbol 30", w.bytes, -9});
	}
	{ // no code-length codes at all: complete, but nothing decodes
		BitWriter w = DynamicHeader(0, 0, {0, 0, 0, 0});
		w.Put(0, 16);
		cases.push_back({"empty code-length code", w.bytes, -9});
	}
	{
		BitWriter w;
		w.Put(1, 1);
		w.Put(1, 2);
		w.Fixed('a');
		w.Fixed(257);   // length 3
		w.Code(1, 5);   // distance 2
		w.Fixed(256);
		cases.push_back({"distance before the first byte", w.bytes, -10});
	}

	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Bytes padded = c.stream;
		padded.resize(padded.size() + 8, 0);  // errors, not the end of input
		EXPECT_EQ(PuffCode(padded), c.code);
	}
}

TEST(Puff, OverlappingCopyRepeatsTheLastByte)
{
	BitWriter w;
	w.Put(1, 1);
	w.Put(1, 2);
	w.Fixed('z');
	w.Fixed(264);  // length 10
	w.Code(0, 5);  // distance 1
	w.Fixed(256);
	Result r = Puff(w.bytes, 64, uint32_t(w.bytes.size()));
	ASSERT_EQ(r.code, 0);
	EXPECT_EQ(std::string(r.out.begin(), r.out.end()), std::string(11, 'z'));
	EXPECT_EQ(r.sourcelen, w.bytes.size());

	r = Puff(w.bytes, 10, uint32_t(w.bytes.size()));
	EXPECT_EQ(r.code, 1) << "the copy does not fit";
}

// Streams shaped to reach the decoder's less common paths, checked against
// the bit-by-bit reference and the source: repeats of every period from 1
// to 20 bytes at lengths around each copy width, and bytes and distances
// so unevenly spread that their codes grow to the longest allowed
// (15 bits), past the lookup table.
TEST(Puff, ShortPeriodsAndLongCodesMatchTheReference)
{
	std::mt19937 rng(test_support::FuzzSeed(4403));
	Bytes periods;
	const uint32_t lengths[] = {3, 4, 5, 7, 8, 9, 11, 15, 16, 17, 24, 31, 64, 100, 257, 258, 259, 600};
	for (uint32_t period = 1; period <= 20; period++)
		for (uint32_t len : lengths) {
			for (int i = 0; i < 12; i++)
				periods.push_back(byte(rng()));
			const size_t start = periods.size();
			for (uint32_t i = 0; i < period; i++)
				periods.push_back(byte(rng()));
			for (uint32_t i = 0; i < len; i++)
				periods.push_back(periods[start + i]);
		}

	// Byte k about 1.6 times as common as byte k + 1 (frequencies like the
	// Fibonacci numbers, which give the deepest codes); now and then a copy
	// from a distance whose class is drawn the same way.
	Bytes skewed;
	while (skewed.size() < 200000) {
		if (skewed.size() > 40000 && rng() % 8 == 0) {
			uint32_t cls = 0;
			while (cls < 28 && rng() % 1000 < 618)
				cls++;
			const size_t dist = (size_t(1) << (cls / 2)) + rng() % (size_t(1) << (cls / 2));
			const size_t from = skewed.size() - std::min(dist, skewed.size() - 1) - 1;
			for (size_t i = 0, n = 3 + rng() % 40; i < n; i++)
				skewed.push_back(skewed[from + i]);
			continue;
		}
		int k = 0;
		while (k < 255 && rng() % 1000 < 618)
			k++;
		skewed.push_back(byte(k));
	}

	const struct {
		const char *name;
		const Bytes &data;
		int level, strategy;
	} cases[] = {
		{"periods, dynamic", periods, 9, Z_DEFAULT_STRATEGY},
		{"periods, fixed", periods, 9, Z_FIXED},
		{"skewed, dynamic", skewed, 9, Z_DEFAULT_STRATEGY},
		{"skewed, codes only", skewed, 6, Z_HUFFMAN_ONLY},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		const Bytes stream = Deflate(c.data, c.level, c.strategy);
		Bytes a(c.data.size(), 0x5A), b(c.data.size(), 0x5A);
		uint32_t adest = uint32_t(a.size()), bdest = adest, asrc = uint32_t(stream.size()), bsrc = asrc;
		ASSERT_EQ(puff(a.data(), &adest, stream.data(), &asrc), 0);
		ASSERT_EQ(puff_reference::Puff(b.data(), &bdest, stream.data(), &bsrc), 0);
		EXPECT_EQ(adest, c.data.size());
		EXPECT_EQ(asrc, stream.size());
		EXPECT_TRUE(a == c.data);
		EXPECT_TRUE(a == b);
	}
}
