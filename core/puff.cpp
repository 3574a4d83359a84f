// DEFLATE decoder (RFC 1951 raw streams: stored, fixed and dynamic blocks).
//
// One call decodes a whole stream from one memory buffer into another, or
// only counts the output when no destination is given. No heap memory: the
// tables of a dynamic block live on the stack; the fixed code is built once.
// Every malformed or truncated stream ends with an error code and nothing is
// read or written outside the two buffers.
//
// Codes are matched bit by bit against the canonical code; a small table of
// the codes up to FASTBITS long only saves steps and gives the same symbol,
// so results, errors and consumed lengths are those of the bit-wise walk.
#include "core/core_local.h"

#include <bit>
#include <cstring>

// [SECTION] TYPES --------------------------------------------------------------

namespace {

constexpr int MAXBITS = 15;     // longest code
constexpr int MAXLCODES = 286;  // literal/length codes of a dynamic block
constexpr int MAXDCODES = 30;   // distance codes
constexpr int MAXCODES = MAXLCODES + MAXDCODES;
constexpr int FIXLCODES = 288;  // literal/length codes of the fixed code
constexpr int FASTBITS = 10;
constexpr int FASTSIZE = 1 << FASTBITS;

// Canonical code: counts per length and symbols ordered by length, then
// value. fast[] holds, for the next FASTBITS input bits, symbol << 4 | length
// of a code up to FASTBITS long, or 0 when the code is longer or absent.
struct Huffman {
	int16_t count[MAXBITS + 1];
	int16_t symbol[FIXLCODES];
	uint16_t fast[FASTSIZE];
};

struct PuffState {
	byte *out;
	uint32_t outlen, outcnt;
	const byte *in;
	uint32_t inlen, incnt;  // incnt counts bytes moved into bitbuf
	uint64_t bitbuf;        // bits above bitcnt are always zero
	int bitcnt;
	jmp_buf env;            // taken when the input runs out
};

} // namespace

// [SECTION] STATE --------------------------------------------------------------

// The file's own state: the fixed code's tables, built on first use and
// kept for the process (they never change).
static struct PuffTables {
	bool fixedBuilt;
	Huffman fixedLen, fixedDist;
} puffs;

// [SECTION] FUNCTIONS ----------------------------------------------------------

// Moves whole input bytes into the bit buffer while there is room.
static inline void puff_refill(PuffState *s)
{
	if (s->inlen - s->incnt >= 8) {
		uint64_t v = 0;
		const byte *p = s->in + s->incnt;
		for (int i = 7; i >= 0; i--)
			v = v << 8 | p[i];
		int k = (63 - s->bitcnt) >> 3;
		int newcnt = s->bitcnt + k * 8;
		s->bitbuf = (s->bitbuf | v << s->bitcnt) & ((uint64_t(1) << newcnt) - 1);
		s->bitcnt = newcnt;
		s->incnt += uint32_t(k);
		return;
	}
	while (s->bitcnt <= 56 && s->incnt < s->inlen) {
		s->bitbuf |= uint64_t(s->in[s->incnt++]) << s->bitcnt;
		s->bitcnt += 8;
	}
}

// need bits (0..16), low bit first; abandons the call when the input ends.
static inline int puff_bits(PuffState *s, int need)
{
	if (s->bitcnt < need) {
		puff_refill(s);
		if (s->bitcnt < need)
			longjmp(s->env, 1);
	}
	int val = int(s->bitbuf & ((uint32_t(1) << need) - 1));
	s->bitbuf >>= need;
	s->bitcnt -= need;
	return val;
}

// Bit by bit against the canonical code: the definition of a match.
static int puff_decodeSlow(PuffState *s, const Huffman *h)
{
	int code = 0, first = 0, index = 0;
	for (int len = 1; len <= MAXBITS; len++) {
		code |= puff_bits(s, 1);
		int count = h->count[len];
		if (code - count < first)
			return h->symbol[index + (code - first)];
		index += count;
		first += count;
		first <<= 1;
		code <<= 1;
	}
	return -9;  // no code within MAXBITS bits
}

static inline int puff_decode(PuffState *s, const Huffman *h)
{
	if (s->bitcnt < FASTBITS)
		puff_refill(s);
	if (s->bitcnt >= FASTBITS) {
		unsigned e = h->fast[s->bitbuf & (FASTSIZE - 1)];
		if (e & 15) {
			s->bitbuf >>= (e & 15);
			s->bitcnt -= int(e & 15);
			return int(e >> 4);
		}
	}
	return puff_decodeSlow(s, h);
}

// Builds a canonical code from n lengths. 0: complete; above 0: incomplete
// (that many codes missing); below 0: over-subscribed.
static int puff_construct(Huffman *h, const int16_t *length, int n)
{
	int16_t offs[MAXBITS + 1];

	for (int len = 0; len <= MAXBITS; len++)
		h->count[len] = 0;
	for (int symbol = 0; symbol < n; symbol++)
		h->count[length[symbol]]++;
	std::memset(h->fast, 0, sizeof(h->fast));
	if (h->count[0] == n)  // no codes: complete, and decoding fails
		return 0;

	int left = 1;
	for (int len = 1; len <= MAXBITS; len++) {
		left <<= 1;
		left -= h->count[len];
		if (left < 0)
			return left;
	}

	offs[1] = 0;
	for (int len = 1; len < MAXBITS; len++)
		offs[len + 1] = int16_t(offs[len] + h->count[len]);
	for (int symbol = 0; symbol < n; symbol++)
		if (length[symbol] != 0)
			h->symbol[offs[length[symbol]]++] = int16_t(symbol);

	// Short codes into the lookup table, bit-reversed since input bits come
	// low bit first while canonical codes are defined high bit first.
	int code = 0, index = 0;
	for (int len = 1; len <= FASTBITS; len++) {
		for (int i = 0; i < h->count[len]; i++) {
			int rev = 0;
			for (int b = 0; b < len; b++)
				rev |= ((code >> b) & 1) << (len - 1 - b);
			uint16_t e = uint16_t(h->symbol[index] << 4 | len);
			for (int j = rev; j < FASTSIZE; j += 1 << len)
				h->fast[j] = e;
			code++;
			index++;
		}
		code <<= 1;
	}
	return left;
}

static const int16_t puff_lbase[29] = {
	3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
	35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static const int16_t puff_lext[29] = {
	0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
	3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static const int32_t puff_dbase[30] = {
	1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
	257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
	8193, 12289, 16385, 24577};
static const int16_t puff_dext[30] = {
	0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
	7, 7, 8, 8, 9, 9, 10, 10, 11, 11,
	12, 12, 13, 13};

// The bulk of puff_codes, with the state in locals (a store through the
// output pointer would otherwise make the compiler reload it after every
// byte). It runs while 16 input bytes are left, so the bit buffer can be
// filled by whole words twice in one step and holds whatever a symbol needs
// (15 bits before a literal/length code, 33 more for the rest of a pair):
// the input cannot run out here. When writing, it stops where the longest
// match might not fit. Gives 3 when it stops short of the end of the block,
// else what puff_codes gives; either way the state is where the bit-wise
// decoder would have left it.
static int puff_codesFast(PuffState *s, const Huffman *lencode, const Huffman *distcode)
{
	byte *const out = s->out;
	const byte *const in = s->in;
	const uint32_t inlen = s->inlen, outlen = s->outlen;
	uint32_t incnt = s->incnt, outcnt = s->outcnt;
	uint64_t bitbuf = s->bitbuf;
	int bitcnt = s->bitcnt;
	int result = 3;

	auto refill = [&] {
		uint64_t v;
		std::memcpy(&v, in + incnt, sizeof(v));
		if constexpr (std::endian::native == std::endian::big)
			v = __builtin_bswap64(v);
		const int k = (63 - bitcnt) >> 3;
		bitbuf = (bitbuf | v << bitcnt) & ((uint64_t(1) << (bitcnt + k * 8)) - 1);
		bitcnt += k * 8;
		incnt += uint32_t(k);
	};
	auto take = [&](int n) {
		const int v = int(bitbuf & ((uint32_t(1) << n) - 1));
		bitbuf >>= n;
		bitcnt -= n;
		return v;
	};
	auto decode = [&](const Huffman *h) {
		const unsigned e = h->fast[bitbuf & (FASTSIZE - 1)];
		if (e & 15) {
			take(int(e & 15));
			return int(e >> 4);
		}
		s->bitbuf = bitbuf;
		s->bitcnt = bitcnt;
		const int symbol = puff_decodeSlow(s, h);   // takes at most 15 bits, all there
		bitbuf = s->bitbuf;
		bitcnt = s->bitcnt;
		return symbol;
	};

	// the loop's two bounds, as limits on the counts
	if (inlen < 16 || (out && outlen < 258))
		return 3;
	const uint32_t inLimit = inlen - 16, outLimit = out ? outlen - 258 : UINT32_MAX;
	while (incnt <= inLimit && outcnt <= outLimit) {
		if (bitcnt < MAXBITS)
			refill();
		int symbol = decode(lencode);
		if (symbol < 256) {
			if (symbol < 0) {
				result = symbol;
				break;
			}
			if (out)
				out[outcnt] = byte(symbol);
			outcnt++;
			continue;
		}
		if (symbol == 256) {
			result = 0;
			break;
		}
		symbol -= 257;
		if (symbol >= 29) {
			result = -9;  // 286 and 287 are not lengths
			break;
		}
		if (bitcnt < 5 + MAXBITS + 13)
			refill();
		const uint32_t len = uint32_t(puff_lbase[symbol] + take(puff_lext[symbol]));
		symbol = decode(distcode);
		if (symbol < 0) {
			result = symbol;
			break;
		}
		const uint32_t dist = uint32_t(puff_dbase[symbol] + take(puff_dext[symbol]));
		if (dist > outcnt) {
			result = -10;
			break;
		}
		if (out) {
			byte *to = out + outcnt;
			const byte *from = to - dist;
			uint32_t i = 0;
			if (dist >= 8) {
				// 8 bytes a step, each read wholly behind the bytes written
				for (; i + 8 <= len; i += 8) {
					uint64_t chunk;
					std::memcpy(&chunk, from + i, 8);
					std::memcpy(to + i, &chunk, 8);
				}
			}
			for (; i < len; i++)
				to[i] = from[i];   // repeats the most recent bytes when they overlap
		}
		outcnt += len;
	}
	s->incnt = incnt;
	s->outcnt = outcnt;
	s->bitbuf = bitbuf;
	s->bitcnt = bitcnt;
	return result;
}

// Literals and length/distance pairs until the end-of-block symbol.
static int puff_codes(PuffState *s, const Huffman *lencode, const Huffman *distcode)
{
	int symbol;
	do {
		const int fast = puff_codesFast(s, lencode, distcode);
		if (fast != 3)
			return fast;
		symbol = puff_decode(s, lencode);
		if (symbol < 0)
			return symbol;
		if (symbol < 256) {
			if (s->out) {
				if (s->outcnt == s->outlen)
					return 1;
				s->out[s->outcnt] = byte(symbol);
			}
			s->outcnt++;
		} else if (symbol > 256) {
			symbol -= 257;
			if (symbol >= 29)
				return -9;  // 286 and 287 are not lengths
			uint32_t len = uint32_t(puff_lbase[symbol] + puff_bits(s, puff_lext[symbol]));

			symbol = puff_decode(s, distcode);
			if (symbol < 0)
				return symbol;
			uint32_t dist = uint32_t(puff_dbase[symbol] + puff_bits(s, puff_dext[symbol]));
			if (dist > s->outcnt)
				return -10;

			if (s->out) {
				if (s->outlen - s->outcnt < len)
					return 1;
				byte *to = s->out + s->outcnt;
				const byte *from = to - dist;
				if (dist >= len) {
					std::memcpy(to, from, len);
				} else {
					// Overlapping copy: repeats the most recent bytes.
					for (uint32_t i = 0; i < len; i++)
						to[i] = from[i];
				}
			}
			s->outcnt += len;
		}
	} while (symbol != 256);
	return 0;
}

static int puff_stored(PuffState *s)
{
	// Drop the rest of the current byte and hand back whole buffered bytes.
	s->incnt -= uint32_t(s->bitcnt >> 3);
	s->bitbuf = 0;
	s->bitcnt = 0;

	if (s->inlen - s->incnt < 4)
		return 2;
	uint32_t len = uint32_t(s->in[s->incnt]) | uint32_t(s->in[s->incnt + 1]) << 8;
	uint32_t nlen = uint32_t(s->in[s->incnt + 2]) | uint32_t(s->in[s->incnt + 3]) << 8;
	s->incnt += 4;
	if (len != (~nlen & 0xffff))
		return -2;

	if (s->inlen - s->incnt < len)
		return 2;
	if (s->out) {
		if (s->outlen - s->outcnt < len)
			return 1;
		std::memcpy(s->out + s->outcnt, s->in + s->incnt, len);
	}
	s->outcnt += len;
	s->incnt += len;
	return 0;
}

static int puff_fixed(PuffState *s)
{
	if (!puffs.fixedBuilt) {
		int16_t lengths[FIXLCODES];
		int symbol = 0;
		for (; symbol < 144; symbol++)
			lengths[symbol] = 8;
		for (; symbol < 256; symbol++)
			lengths[symbol] = 9;
		for (; symbol < 280; symbol++)
			lengths[symbol] = 7;
		for (; symbol < FIXLCODES; symbol++)
			lengths[symbol] = 8;
		puff_construct(&puffs.fixedLen, lengths, FIXLCODES);
		for (symbol = 0; symbol < MAXDCODES; symbol++)
			lengths[symbol] = 5;
		puff_construct(&puffs.fixedDist, lengths, MAXDCODES);
		puffs.fixedBuilt = true;
	}
	return puff_codes(s, &puffs.fixedLen, &puffs.fixedDist);
}

static int puff_dynamic(PuffState *s)
{
	static const int8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
	int16_t lengths[MAXCODES];
	Huffman lencode, distcode;

	int nlen = puff_bits(s, 5) + 257;
	int ndist = puff_bits(s, 5) + 1;
	int ncode = puff_bits(s, 4) + 4;
	if (nlen > MAXLCODES || ndist > MAXDCODES)
		return -3;

	int index = 0;
	for (; index < ncode; index++)
		lengths[order[index]] = int16_t(puff_bits(s, 3));
	for (; index < 19; index++)
		lengths[order[index]] = 0;
	if (puff_construct(&lencode, lengths, 19) != 0)
		return -4;

	index = 0;
	while (index < nlen + ndist) {
		int symbol = puff_decode(s, &lencode);
		if (symbol < 0)
			return symbol;
		if (symbol < 16) {
			lengths[index++] = int16_t(symbol);
			continue;
		}
		int16_t len = 0;
		if (symbol == 16) {
			if (index == 0)
				return -5;
			len = lengths[index - 1];
			symbol = 3 + puff_bits(s, 2);
		} else if (symbol == 17) {
			symbol = 3 + puff_bits(s, 3);
		} else {
			symbol = 11 + puff_bits(s, 7);
		}
		if (index + symbol > nlen + ndist)
			return -6;
		while (symbol--)
			lengths[index++] = len;
	}

	// Incomplete codes are allowed only for a single used symbol.
	int err = puff_construct(&lencode, lengths, nlen);
	if (err && (err < 0 || nlen - lencode.count[0] != 1))
		return -7;
	err = puff_construct(&distcode, lengths + nlen, ndist);
	if (err && (err < 0 || ndist - distcode.count[0] != 1))
		return -8;

	return puff_codes(s, &lencode, &distcode);
}

int32_t puff(byte *dest, uint32_t *destlen, const byte *source, uint32_t *sourcelen)
{
	PuffState s;
	s.out = dest;
	s.outlen = *destlen;
	s.outcnt = 0;
	s.in = source;
	s.inlen = *sourcelen;
	s.incnt = 0;
	s.bitbuf = 0;
	s.bitcnt = 0;

	int err;
	if (setjmp(s.env) != 0) {
		err = 2;
	} else {
		int last;
		do {
			last = puff_bits(&s, 1);
			int type = puff_bits(&s, 2);
			err = type == 0 ? puff_stored(&s)
				: type == 1 ? puff_fixed(&s)
				: type == 2 ? puff_dynamic(&s)
				: -1;
			if (err != 0)
				break;
		} while (!last);
	}

	if (err <= 0) {
		*destlen = s.outcnt;
		// A partly used byte counts as consumed; whole buffered bytes do not.
		*sourcelen = s.incnt - uint32_t(s.bitcnt >> 3);
	}
	return err;
}
