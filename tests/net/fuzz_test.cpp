// Bounded random-input runs over everything that reads peer data: the bit
// readers, the string readers, the delta readers and the stream decoder.
// Arrays are exactly their stated capacity, so a sanitizer build (or a
// guard check here) catches a byte touched past the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "net/net_local.h"

namespace {

// Fixed in CI so that a failure repeats; KVJW_FUZZ_SEED and KVJW_FUZZ_ROUNDS
// explore further by hand.
int EnvInt(const char *name, int fallback)
{
	const char *v = getenv(name);
	return v && *v ? atoi(v) : fallback;
}
const int kRounds = EnvInt("KVJW_FUZZ_ROUNDS", 2500);
uint32_t Seed(uint32_t base)
{
	return base + uint32_t(EnvInt("KVJW_FUZZ_SEED", 0));
}

void Fill(std::mt19937 &rng, byte *p, size_t n)
{
	for (size_t i = 0; i < n; i++)
		p[i] = byte(rng());
}

TEST(Fuzz, FieldAndStringReaders)
{
	std::mt19937 rng(Seed(2024));
	for (int round = 0; round < kRounds; round++) {
		const int capacity = 1 + int(rng() % 64);
		std::vector<byte> data(static_cast<size_t>(capacity));
		Fill(rng, data.data(), data.size());
		msg_t msg;
		if (rng() % 2)
			MSG_InitOOB(&msg, data.data(), capacity);
		else
			MSG_Init(&msg, data.data(), capacity);
		// what a peer claims, including more than the array holds
		msg.size = int(rng() % uint32_t(capacity + 8));
		for (int step = 0; step < 40; step++) {
			switch (rng() % 9) {
			case 0: {
				int bits = 1 + int(rng() % 32);
				if (msg.byteAligned)
					bits = 8 << (rng() % 3);
				MSG_ReadBits(&msg, rng() % 2 && bits < 32 ? -bits : bits);
				break;
			}
			case 1: MSG_ReadByte(&msg); break;
			case 2: MSG_ReadShort(&msg); break;
			case 3: MSG_ReadLong(&msg); break;
			case 4: EXPECT_LT(strlen(MSG_ReadString(&msg)), size_t(MAX_STRING_CHARS)); break;
			case 5: EXPECT_LT(strlen(MSG_ReadBigString(&msg)), size_t(BIG_INFO_STRING)); break;
			case 6: MSG_ReadStringLine(&msg); break;
			case 7: {
				byte out[16];
				MSG_ReadData(&msg, out, int(rng() % 16));
				break;
			}
			case 8: MSG_LookaheadByte(&msg); break;
			}
		}
	}
}

// A delta body of random bits behind a valid count, cut at a random size.
TEST(Fuzz, DeltaReaders)
{
	std::mt19937 rng(Seed(77));
	EntityState from = {};
	PlayerState pfrom = {};
	for (int round = 0; round < kRounds; round++) {
		const int capacity = 8 + int(rng() % 300);
		std::vector<byte> data(static_cast<size_t>(capacity));
		Fill(rng, data.data(), data.size());
		msg_t msg;
		MSG_Init(&msg, data.data(), capacity);
		const int kind = int(rng() % 3);
		if (kind == 0) {
			MSG_WriteBits(&msg, 0, 1);
			MSG_WriteBits(&msg, 1, 1);
			MSG_WriteByte(&msg, int(rng() % 52));
		} else if (kind == 1) {
			MSG_WriteByte(&msg, int(rng() % 49));
		} else {
			MSG_WriteBits(&msg, int(rng()), 2);
		}
		ASSERT_FALSE(msg.overflowed);
		// random bits from the first free one on
		const int start = msg.bitPosition;
		for (int p = start; p < capacity * 8; p++) {
			byte &b = data[size_t(p >> 3)];
			b = byte((b & ~(1 << (p & 7))) | ((rng() & 1) << (p & 7)));
		}
		msg.size = msg.size + int(rng() % uint32_t(capacity - msg.size + 1));
		MSG_BeginReading(&msg);
		if (kind == 0) {
			ASSERT_EQ(MSG_ReadBits(&msg, 1), 0);
			msg.bitPosition = 0;   // the reader takes the flags itself
			EntityState to;
			MSG_ReadDeltaEntity(&msg, &from, &to, int(rng() % 1024));
		} else if (kind == 1) {
			PlayerState to;
			MSG_ReadDeltaPlayerstate(&msg, &pfrom, &to);
		} else {
			UserCommand ufrom = {}, to;
			MSG_ReadDeltaUsercmdKey(&msg, int(rng()), &ufrom, &to);
			EXPECT_NE(to.forwardMove, -128);
		}
	}
}

TEST(Fuzz, StreamDecoder)
{
	std::mt19937 rng(Seed(4242));
	for (int round = 0; round < kRounds; round++) {
		const int capacity = 1 + int(rng() % 200);
		std::vector<byte> data(static_cast<size_t>(capacity));
		Fill(rng, data.data(), data.size());
		msg_t msg;
		MSG_Init(&msg, data.data(), capacity);
		msg.size = int(rng() % uint32_t(capacity + 4));
		const int offset = int(rng() % 16);
		const int sizeBefore = msg.size;
		Huff_Decompress(&msg, offset);
		if (sizeBefore > offset && offset < capacity) {
			EXPECT_GE(msg.size, offset);
			EXPECT_LE(msg.size, capacity);
		}
	}
}

TEST(Fuzz, WritersStayInsideTheArray)
{
	std::mt19937 rng(Seed(31337));
	constexpr int kGuard = 16;
	for (int round = 0; round < kRounds; round++) {
		const int capacity = 1 + int(rng() % 40);
		std::vector<byte> storage(size_t(capacity + kGuard), 0xA5);
		msg_t msg;
		if (rng() % 3 == 0)
			MSG_InitOOB(&msg, storage.data(), capacity);
		else
			MSG_Init(&msg, storage.data(), capacity);
		for (int step = 0; step < 30; step++) {
			switch (rng() % 5) {
			case 0: {
				int bits = msg.byteAligned ? 8 << (rng() % 3) : 1 + int(rng() % 32);
				MSG_WriteBits(&msg, int(rng()), bits);
				break;
			}
			case 1: MSG_WriteString(&msg, "some text"); break;
			case 2: {
				byte junk[12];
				Fill(rng, junk, sizeof(junk));
				MSG_WriteData(&msg, junk, int(rng() % 12));
				break;
			}
			case 3: {
				EntityState a = {}, b = {};
				b.number = int(rng() % 1023);
				b.origin[rng() % 3] = float(rng() % 1000) + 0.5f;
				b.solid = int(rng());
				if (!msg.byteAligned)
					MSG_WriteDeltaEntity(&msg, &a, &b, true);
				break;
			}
			case 4:
				if (msg.byteAligned && msg.size > 0) {
					Huff_Compress(&msg, int(rng() % uint32_t(msg.size)));
					msg.bitPosition = msg.size * 8;
				}
				break;
			}
			ASSERT_LE(msg.size, capacity);
		}
		for (int i = capacity; i < capacity + kGuard; i++)
			ASSERT_EQ(storage[size_t(i)], 0xA5) << "round " << round;
	}
}

} // namespace
