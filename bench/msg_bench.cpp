// Snapshot-sized message building and parsing in bit mode: one player state
// and 64 entity deltas, as a server writes them for one client each frame,
// in nanoseconds per coded byte. Beside them, the limit: a plain 64-bit word
// packer and unpacker moving the same bits, in pieces as the coder moves
// them (one-bit flags and codes of 2 to 11 bits, mixed half and half), and
// the coder's ratio to it. The packer runs first, so that the ratio is of
// the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "net/net_local.h"

namespace {

// One message's worth of state. from and to run in parallel: index i in both is the same entity,
// and from[i] is the base its delta is written and read against.
struct Snapshot {
	PlayerState fromPs{}, toPs{};
	std::vector<EntityState> from, to;
};

Snapshot MakeSnapshot()
{
	// The fixed seed makes every call return the same snapshot, so the word packer, the writer and
	// the reader all work on the same message.
	std::mt19937 rng(1);
	Snapshot s;
	s.toPs.commandTime = 123456;
	s.toPs.origin[0] = 1024.5f;
	s.toPs.origin[1] = -300.0f;
	s.toPs.velocity[0] = 320.0f;
	s.toPs.viewangles[1] = 93.4f;
	s.toPs.stats[0] = 100;
	s.toPs.ammo[2] = 50;
	// The base starts as a copy, so the player delta differs in just three fields: commandTime 50
	// less, origin[0] 16 less and stats[0] 90 against 100.
	s.fromPs = s.toPs;
	s.fromPs.commandTime -= 50;
	s.fromPs.origin[0] -= 16.0f;
	s.fromPs.stats[0] = 90;
	for (int i = 0; i < 64; i++) {
		EntityState e = {};
		e.number = 10 + i * 3;
		e.eType = int(rng() % 8);
		e.pos.trType = 2;
		e.pos.trTime = 100000 + i;
		e.pos.trBase[0] = float(int(rng() % 4000)) - 2000.0f;
		e.pos.trBase[1] = float(int(rng() % 4000)) - 2000.0f + 0.25f;
		e.pos.trBase[2] = float(int(rng() % 500));
		e.apos.trBase[1] = float(rng() % 360);
		e.modelindex = int(rng() % 200);
		EntityState n = e;
		n.pos.trTime += 50;
		// The step is 0 to 19, so now and then an entity keeps its old trBase[0], while trTime
		// differs in all 64.
		n.pos.trBase[0] += float(int(rng() % 20));
		n.pos.trDelta[0] = float(int(rng() % 600)) - 300.0f;
		if (i % 4 == 0)
			n.event = int(rng() % 60);
		s.from.push_back(e);
		s.to.push_back(n);
	}
	return s;
}

// Starts from a cleared message, so one buffer serves any number of calls, and returns the size in
// bytes. ReadSnapshot must take the parts in this same order.
int WriteSnapshot(msg_t *msg, const Snapshot &s)
{
	MSG_Clear(msg);
	MSG_WriteLong(msg, 1);
	MSG_WriteByte(msg, 7);
	MSG_WriteDeltaPlayerstate(msg, &s.fromPs, &s.toPs);
	for (size_t i = 0; i < s.to.size(); i++)
		MSG_WriteDeltaEntity(msg, &s.from[i], &s.to[i], false);
	// Stands where the next entity number would, in the same width, so that the reader knows the
	// list has ended.
	MSG_WriteBits(msg, EntityNumberNone, GENTITYNUM_BITS);
	return msg->size;
}

// Mirrors WriteSnapshot. Entities are matched to their bases by position, not by number, and ents
// needs room for as many entries as s.from.
void ReadSnapshot(msg_t *msg, const Snapshot &s, PlayerState *ps, EntityState *ents)
{
	MSG_BeginReading(msg);
	MSG_ReadLong(msg);
	MSG_ReadByte(msg);
	MSG_ReadDeltaPlayerstate(msg, &s.fromPs, ps);
	for (size_t i = 0;; i++) {
		int number = MSG_ReadBits(msg, GENTITYNUM_BITS);
		// With 64 entities the 65th number read is the end marker. The bound on i keeps from[i]
		// and ents[i] in range should the marker not turn up.
		if (number == EntityNumberNone || i >= s.from.size())
			break;
		MSG_ReadDeltaEntity(msg, &s.from[i], &ents[i], number);
	}
}

// Nanoseconds per byte of the word packer and unpacker in this run.
double g_packNsPerByte, g_unpackNsPerByte;

struct Pieces {
	std::vector<uint64_t> words;   // the message's bits, low bit first
	// Piece sizes of 1 to 11 bits, which add up to exactly bytes * 8.
	std::vector<uint8_t> lengths;
	int bytes;
};

Pieces MakePieces()
{
	Snapshot s = MakeSnapshot();
	static byte data[16384];
	msg_t msg;
	MSG_Init(&msg, data, sizeof(data));
	Pieces p;
	p.bytes = WriteSnapshot(&msg, s);
	// Rounds up to whole words and adds one of zeros: 20 bytes take 3 + 1 words.
	p.words.assign(size_t(p.bytes + 7) / 8 + 1, 0);
	// Byte 10, for example, goes into word 1, shifted up by 16.
	for (int i = 0; i < p.bytes; i++)
		p.words[size_t(i / 8)] |= uint64_t(data[i]) << (8 * (i % 8));
	std::mt19937 rng(2);
	for (int bits = p.bytes * 8; bits > 0;) {
		int n = rng() % 2 ? 1 : 2 + int(rng() % 10);
		// Cuts the last piece short, so that the pieces never run past the message.
		n = std::min(n, bits);
		p.lengths.push_back(uint8_t(n));
		bits -= n;
	}
	return p;
}

void BM_WordPacker(benchmark::State &state)
{
	const Pieces p = MakePieces();
	// Room for the full 32-bit words and for the closing write, which happens even when no bits
	// are left over: 20 bytes fill five words, and out[5] is written too.
	std::vector<uint32_t> out(size_t(p.bytes) / 4 + 2);
	std::vector<uint32_t> values;
	size_t bit = 0;
	// Cuts the message into values before the clock starts, so that the timed loop does nothing
	// but pack.
	for (uint8_t n : p.lengths) {
		uint64_t w = p.words[bit / 64] >> (bit % 64);
		// A piece may straddle two words: at bit 60 with n = 11, this word gives 4 bits and the
		// next the other 7. The test also rules out a shift by 64, which is undefined, when bit %
		// 64 is 0.
		if (bit % 64 + n > 64)
			w |= p.words[bit / 64 + 1] << (64 - bit % 64);
		values.push_back(uint32_t(w & ((uint64_t(1) << n) - 1)));
		bit += n;
	}
	auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		uint64_t acc = 0;
		int count = 0;
		size_t o = 0;
		for (size_t i = 0; i < values.size(); i++) {
			// count is below 32 here and a piece has at most 11 bits, so acc never overflows. From
			// count 30, 11 more make 41: 32 go out and 9 stay.
			acc |= uint64_t(values[i]) << count;
			count += p.lengths[i];
			if (count >= 32) {
				out[o++] = uint32_t(acc);
				acc >>= 32;
				count -= 32;
			}
		}
		out[o] = uint32_t(acc);
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	// The library may call this function several times while it settles on an iteration count; the
	// last call's figure is the one that stays for the coder's ratio.
	g_packNsPerByte = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
		double(state.iterations()) / p.bytes;
	state.counters["ns_per_byte"] = g_packNsPerByte;
	state.SetBytesProcessed(int64_t(state.iterations()) * p.bytes);
}
// Benchmarks run in the order of registration by default. Moved below the coder's, the packers
// would leave their globals at 0 and the ratios would vanish.
BENCHMARK(BM_WordPacker);

void BM_WordUnpacker(benchmark::State &state)
{
	const Pieces p = MakePieces();
	std::vector<uint32_t> values(p.lengths.size());
	auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		size_t bit = 0;
		for (size_t i = 0; i < p.lengths.size(); i++) {
			const int n = p.lengths[i];
			uint64_t w = p.words[bit / 64] >> (bit % 64);
			if (bit % 64 + n > 64)
				w |= p.words[bit / 64 + 1] << (64 - bit % 64);
			// Stores each value, so that the unpacker, like the packer, pays for its writes to
			// memory.
			values[i] = uint32_t(w & ((uint64_t(1) << n) - 1));
			bit += size_t(n);
		}
		benchmark::DoNotOptimize(values.data());
		benchmark::ClobberMemory();
	}
	g_unpackNsPerByte = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
		double(state.iterations()) / p.bytes;
	state.counters["ns_per_byte"] = g_unpackNsPerByte;
	state.SetBytesProcessed(int64_t(state.iterations()) * p.bytes);
}
BENCHMARK(BM_WordUnpacker);

// The coder's nanoseconds per coded byte, and its ratio to the packer's
// when the packer ran in this process.
void ReportPerByte(benchmark::State &state, std::chrono::steady_clock::time_point start, int bytes, double limit)
{
	const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
		double(state.iterations()) / bytes;
	state.counters["ns_per_byte"] = ns;
	// The globals start at 0, so a filter that skips the packer drops this counter instead of
	// dividing by zero.
	if (limit > 0)
		state.counters["x_word_packer"] = ns / limit;
}

void BM_WriteSnapshot(benchmark::State &state)
{
	Snapshot s = MakeSnapshot();
	static byte data[16384];
	msg_t msg;
	MSG_Init(&msg, data, sizeof(data));
	int64_t bytes = 0;
	auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		bytes += WriteSnapshot(&msg, s);
		benchmark::DoNotOptimize(data[0]);
	}
	// Every pass writes the same snapshot, so the last message's size holds for all of them.
	ReportPerByte(state, start, msg.size, g_packNsPerByte);
	state.SetItemsProcessed(state.iterations());
	state.SetBytesProcessed(bytes);
	state.counters["msg_bytes"] = double(msg.size);
}
BENCHMARK(BM_WriteSnapshot);

void BM_ReadSnapshot(benchmark::State &state)
{
	Snapshot s = MakeSnapshot();
	static byte data[16384];
	msg_t msg;
	MSG_Init(&msg, data, sizeof(data));
	// Written once, outside the clock; ReadSnapshot goes back to the start of the message on each
	// pass.
	const int size = WriteSnapshot(&msg, s);
	static PlayerState ps;
	static EntityState ents[64];
	auto start = std::chrono::steady_clock::now();
	for (auto _ : state) {
		ReadSnapshot(&msg, s, &ps, ents);
		benchmark::DoNotOptimize(ents[63].pos.trTime);
	}
	ReportPerByte(state, start, size, g_unpackNsPerByte);
	state.SetItemsProcessed(state.iterations());
	state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_ReadSnapshot);

void BM_CompressConnect(benchmark::State &state)
{
	static byte data[16384];
	const char *request = "\\challenge\\-12345\\qport\\4321\\protocol\\71\\name\\Player\\rate\\25000\\snaps\\20"
		"\\model\\visor/default\\headmodel\\visor/default\\handicap\\100\\color1\\4\\color2\\5\\sex\\male";
	const int len = int(strlen(request));
	for (auto _ : state) {
		// The message is built afresh on each pass, as both Huffman calls work on it in place.
		// That copying is timed too.
		msg_t msg;
		MSG_InitOOB(&msg, data, sizeof(data));
		memset(data, 0xFF, 12);
		memcpy(data + 12, request, size_t(len));
		msg.size = 12 + len;
		Huff_Compress(&msg, 12);
		Huff_Decompress(&msg, 12);
		benchmark::DoNotOptimize(data[12]);
	}
	// Counts the request once a pass, although each pass both compresses and decompresses it.
	state.SetBytesProcessed(int64_t(state.iterations()) * len);
}
BENCHMARK(BM_CompressConnect);

} // namespace
