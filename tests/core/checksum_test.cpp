// Block checksum (MD4 folded to 32 bits) and MD5: the published vectors,
// the two departures from plain MD4 that peers compare, and byte-order
// independence of the stored value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "support/test_support.h"

using test_support::HexDigits;
using test_support::Md5Hex;

namespace {

// The digest's four words read as little-endian numbers and xored: the
// value stored and compared, the same on every host.
uint32_t FoldDigestHex(const char *hex)
{
	uint32_t x = 0;
	for (int w = 0; w < 4; w++) {
		uint32_t v = 0;
		for (int b = 0; b < 4; b++) {
			unsigned byteValue;
			sscanf(hex + (w * 4 + b) * 2, "%2x", &byteValue);
			v |= uint32_t(byteValue) << (8 * b);
		}
		x ^= v;
	}
	return x;
}

uint32_t BlockValue(const std::string &s)
{
	return uint32_t(LittleLong(int32_t(Com_BlockChecksum(s.data(), int(s.size())))));
}

struct Vector {
	const char *input;
	const char *digest;
};

const Vector kMd4Vectors[] = {
	{"a", "bde52cb31de33e46245e05fbdbd6fb24"},
	{"abc", "a448017aaf21d8525fc10ae87aa6729d"},
	{"message digest", "d9130a8164549fe818874806e1c7014b"},
	{"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
	{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
	{"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "e33b4ddc9c38f2199c3e7b164fcc0536"},
};

const Vector kMd5Vectors[] = {
	{"", "d41d8cd98f00b204e9800998ecf8427e"},
	{"a", "0cc175b9c0f1b6a831c399e269772661"},
	{"abc", "900150983cd24fb0d6963f7d28e17f72"},
	{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
	{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
	{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
	{"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a"},
};

} // namespace

TEST(BlockChecksum, PublishedVectorsFoldToTheStoredValue)
{
	for (const Vector &v : kMd4Vectors) {
		SCOPED_TRACE(v.input);
		EXPECT_EQ(BlockValue(v.input), FoldDigestHex(v.digest));
	}
}

TEST(BlockChecksum, EmptyInputCompressesTheClosingBlockTwice)
{
	// Plain MD4 of the empty message is 31d6cfe0...; peers compare the
	// value of the doubled closing block instead.
	EXPECT_NE(BlockValue(""), FoldDigestHex("31d6cfe0d16ae931b73c59d7e0c089c0"));
	EXPECT_EQ(BlockValue(""), 0x9868a6bfu);
	EXPECT_EQ(Com_BlockChecksum(nullptr, 0), Com_BlockChecksum("", 0));
}

TEST(BlockChecksum, LengthsAroundTheClosingBlockBoundary)
{
	// Up to 55 tail bytes the bit count fits the same block, from 56 on
	// a second block follows; whole 64-byte blocks go through the main
	// loop. Digests from a separate reference of the published algorithm.
	const struct {
		int n;
		const char *digest;
	} cases[] = {
		{55, "92f32bb82c95ad10e8f87ae58ab06807"},
		{56, "374d5f08103b7092c83b4626ebceffab"},
		{63, "2870452596e98fffd48332289b3472b9"},
		{64, "b1abf956a5ae6f3221e5fe85e300fbb0"},
		{119, "b55ae15e41e55643b0c3daad5e05c905"},
		{120, "d8f9adfc41ec43552619606c70cfd287"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.n);
		EXPECT_EQ(BlockValue(std::string(size_t(c.n), 'x')), FoldDigestHex(c.digest));
	}
	// The same bytes give the same value from any buffer alignment.
	std::vector<char> buf(200, 'x');
	EXPECT_EQ(uint32_t(LittleLong(int32_t(Com_BlockChecksum(buf.data() + 3, 56)))), FoldDigestHex(cases[1].digest));
}

TEST(Md5, PublishedVectors)
{
	for (const Vector &v : kMd5Vectors) {
		SCOPED_TRACE(v.input);
		EXPECT_EQ(Md5Hex(v.input), v.digest);
	}
}

TEST(Md5, PiecewiseUpdatesEqualOneUpdate)
{
	std::string text;
	for (int i = 0; i < 1000; i++)
		text += char('a' + i % 26);
	const unsigned pieces[] = {1, 3, 55, 56, 63, 64, 65, 127, 200};
	for (unsigned piece : pieces) {
		SCOPED_TRACE(piece);
		MD5Context ctx;
		MD5Init(&ctx);
		for (size_t at = 0; at < text.size(); at += piece) {
			unsigned n = unsigned(std::min<size_t>(piece, text.size() - at));
			MD5Update(&ctx, reinterpret_cast<const byte *>(text.data() + at), n);
		}
		byte digest[16];
		MD5Final(&ctx, digest);
		EXPECT_EQ(HexDigits(digest, sizeof(digest)), Md5Hex(text));
	}
}
