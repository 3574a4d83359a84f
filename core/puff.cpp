// DEFLATE decoder (RFC 1951 raw streams: stored, fixed and dynamic blocks).
//
// One call decodes a whole stream from one memory buffer into another, or
// only counts the output when no destination is given. No heap memory: the
// tables of a dynamic block live on the stack; the fixed code is built once.
// Every malformed or truncated stream ends with an error code and nothing is
// read or written outside the two buffers.
//
// Codes are matched bit by bit against the canonical code; a table of the
// codes up to FASTBITS long, and a walk that starts past those lengths, only
// save steps and give the same symbol, so results, errors and consumed
// lengths are those of the bit-wise walk.
#include "core/core_local.h"

#include <array>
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

// What a symbol stands for, folded into its lookup entry so the bulk loop
// finds a length's or distance's base and extra bits in the same load.
enum CodeKind { CODE_PLAIN, CODE_LITLEN, CODE_DIST };

// Lookup entry: bits 0-3 the code's length (0: longer than FASTBITS, or no
// code), 4-7 the extra bits, 8-16 the symbol, 17-31 the base of a length
// or distance. Literals and the end code have base 0; bit 16 is set for
// every symbol from 256 up, so a literal is an entry with it clear.
constexpr uint32_t ENTRY_SYMBOL_BIT = 1u << 16;

// Canonical code: counts per length and symbols ordered by length, then
// value. fast[] holds the entries for the next FASTBITS input bits;
// longFirst and longIndex are the bit-wise walk's first code and symbol
// index once it is past FASTBITS bits without a match.
struct Huffman {
	int16_t count[MAXBITS + 1];
	int16_t symbol[FIXLCODES];
	int16_t longFirst, longIndex;
	uint32_t fast[FASTSIZE];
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

static constexpr int16_t puff_lbase[29] = {
	3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
	35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
static constexpr int16_t puff_lext[29] = {
	0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
	3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
static constexpr int32_t puff_dbase[30] = {
	1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
	257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145,
	8193, 12289, 16385, 24577};
static constexpr int16_t puff_dext[30] = {
	0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
	7, 7, 8, 8, 9, 9, 10, 10, 11, 11,
	12, 12, 13, 13};

// A symbol's entry without its code length.
static constexpr uint32_t puff_symbolEntry(CodeKind kind, int symbol)
{
	uint32_t e = uint32_t(symbol) << 8;
	if (kind == CODE_LITLEN && symbol > 256 && symbol < 257 + 29)
		e |= uint32_t(puff_lbase[symbol - 257]) << 17 | uint32_t(puff_lext[symbol - 257]) << 4;
	else if (kind == CODE_DIST && symbol < MAXDCODES)
		e |= uint32_t(puff_dbase[symbol]) << 17 | uint32_t(puff_dext[symbol]) << 4;
	return e;
}

static constexpr auto puff_litlenEntries = [] {
	std::array<uint32_t, FIXLCODES> t{};
	for (int i = 0; i < FIXLCODES; i++)
		t[size_t(i)] = puff_symbolEntry(CODE_LITLEN, i);
	return t;
}();
static constexpr auto puff_distEntries = [] {
	std::array<uint32_t, MAXDCODES> t{};
	for (int i = 0; i < MAXDCODES; i++)
		t[size_t(i)] = puff_symbolEntry(CODE_DIST, i);
	return t;
}();

// FASTBITS input bits in the order the walk reads them: first bit highest.
static constexpr auto puff_reversed = [] {
	std::array<uint16_t, FASTSIZE> t{};
	for (int i = 0; i < FASTSIZE; i++)
		for (int b = 0; b < FASTBITS; b++)
			t[size_t(i)] = uint16_t(t[size_t(i)] | ((i >> b) & 1) << (FASTBITS - 1 - b));
	return t;
}();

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

// The same walk from bit FASTBITS + 1 on, for bits whose first FASTBITS
// have no entry (so no shorter code matched); bits holds at least MAXBITS
// of them. Gives the symbol (or -9) and the number of bits it took.
struct PuffLong {
	int symbol, used;
};
static PuffLong puff_decodeLong(const Huffman *h, uint64_t bits)
{
	int code = puff_reversed[bits & (FASTSIZE - 1)] << 1;
	int first = h->longFirst, index = h->longIndex;
	bits >>= FASTBITS;
	for (int len = FASTBITS + 1; len <= MAXBITS; len++) {
		code |= int(bits & 1);
		bits >>= 1;
		int count = h->count[len];
		if (code - count < first)
			return {h->symbol[index + (code - first)], len};
		index += count;
		first += count;
		first <<= 1;
		code <<= 1;
	}
	return {-9, MAXBITS};
}

static inline int puff_decode(PuffState *s, const Huffman *h)
{
	if (s->bitcnt < MAXBITS)
		puff_refill(s);
	if (s->bitcnt >= FASTBITS) {
		unsigned e = h->fast[s->bitbuf & (FASTSIZE - 1)];
		if (e & 15) {
			s->bitbuf >>= (e & 15);
			s->bitcnt -= int(e & 15);
			return int(e >> 8 & 511);
		}
		if (s->bitcnt >= MAXBITS) {
			const PuffLong l = puff_decodeLong(h, s->bitbuf);
			s->bitbuf >>= l.used;
			s->bitcnt -= l.used;
			return l.symbol;
		}
	}
	return puff_decodeSlow(s, h);
}

// Builds a canonical code from n lengths. 0: complete; above 0: incomplete
// (that many codes missing); below 0: over-subscribed.
static int puff_construct(Huffman *h, const int16_t *length, int n, CodeKind kind)
{
	int16_t offs[MAXBITS + 1];

	for (int len = 0; len <= MAXBITS; len++)
		h->count[len] = 0;
	for (int symbol = 0; symbol < n; symbol++)
		h->count[length[symbol]]++;
	int first = 0, index = 0;
	for (int len = 1; len <= FASTBITS; len++) {
		index += h->count[len];
		first = (first + h->count[len]) << 1;
	}
	h->longFirst = int16_t(first);
	h->longIndex = int16_t(index);
	if (h->count[0] == n) {  // no codes: complete, and decoding fails
		std::memset(h->fast, 0, sizeof(h->fast));
		return 0;
	}

	int left = 1;
	for (int len = 1; len <= MAXBITS; len++) {
		left <<= 1;
		left -= h->count[len];
		if (left < 0) {
			std::memset(h->fast, 0, sizeof(h->fast));
			return left;
		}
	}

	offs[1] = 0;
	for (int len = 1; len < MAXBITS; len++)
		offs[len + 1] = int16_t(offs[len] + h->count[len]);
	for (int symbol = 0; symbol < n; symbol++)
		if (length[symbol] != 0)
			h->symbol[offs[length[symbol]]++] = int16_t(symbol);

	// Short codes into the lookup table, bit-reversed since input bits come
	// low bit first while canonical codes are defined high bit first.
	int code = 0;
	index = 0;
	for (int len = 1; len <= FASTBITS; len++) {
		for (int i = 0; i < h->count[len]; i++) {
			const int rev = puff_reversed[size_t(code << (FASTBITS - len))];
			const uint32_t e = puff_symbolEntry(kind, h->symbol[index]) | uint32_t(len);
			for (int j = rev; j < FASTSIZE; j += 1 << len)
				h->fast[j] = e;
			code++;
			index++;
		}
		code <<= 1;
	}
	// The short codes take the first canonical prefixes of FASTBITS bits;
	// the others belong to longer codes or to none.
	for (int prefix = code >> 1; prefix < FASTSIZE; prefix++)
		h->fast[puff_reversed[size_t(prefix)]] = 0;
	return left;
}

// Copies a match of len (3..258) bytes from dist bytes back, writing
// nothing past it. Where the match overlaps itself, each byte repeats the
// one dist before it.
static inline void puff_copyMatch(byte *to, uint32_t dist, uint32_t len)
{
	auto copy = [](byte *d, const byte *f, auto chunk) {
		decltype(chunk) c;
		std::memcpy(&c, f, sizeof(c));
		std::memcpy(d, &c, sizeof(c));
	};
	const byte *from = to - dist;
	if (dist >= 8) {
		// Whole words, each read wholly behind the bytes written; the last
		// word ends where the match ends and may cover bytes already
		// written, with the same values.
		if (len >= 8) {
			uint32_t i = 0;
			for (; i + 8 <= len; i += 8)
				copy(to + i, from + i, uint64_t());
			if (i < len)
				copy(to + len - 8, from + len - 8, uint64_t());
		} else if (len >= 4) {
			copy(to, from, uint32_t());
			copy(to + len - 4, from + len - 4, uint32_t());
		} else {
			to[0] = from[0];
			to[1] = from[1];
			to[2] = from[2];
		}
	} else if (dist == 1) {
		std::memset(to, from[0], len);
	} else if (len >= 8) {
		// The first 8 bytes one at a time; then whole words from a whole
		// number of periods back (at least 8 bytes, and never before the
		// match's source), which hold the same bytes.
		for (uint32_t i = 0; i < 8; i++)
			to[i] = from[i];
		const uint32_t back = (8 + dist - 1) / dist * dist;
		uint32_t i = 8;
		for (; i + 8 <= len; i += 8)
			copy(to + i, to + i - back, uint64_t());
		for (; i < len; i++)
			to[i] = to[i - dist];
	} else {
		for (uint32_t i = 0; i < len; i++)
			to[i] = from[i];
	}
}

// The bulk of puff_codes, with the state in locals (a store through the
// output pointer would otherwise make the compiler reload it after every
// byte). It runs while 16 input bytes are left, so one refill by a whole
// word in a step leaves at least 56 bits, more than a length/distance pair
// needs (15 + 5 + 15 + 13): the input cannot run out here. When writing, it
// stops where three literals and the longest match might not fit. Gives 3
// when it stops short of the end of the block, else what puff_codes gives;
// either way the state is where the bit-wise decoder would have left it.
template <bool write>
static int puff_codesFast(PuffState *s, const Huffman *lencode, const Huffman *distcode)
{
	byte *const out = s->out;
	const byte *const in = s->in;
	const uint32_t inlen = s->inlen, outlen = s->outlen;
	uint32_t incnt = s->incnt, outcnt = s->outcnt;
	// Bits above bitcnt are zero or the input bits that follow, so a
	// refill may lay the same bits over them again.
	uint64_t bitbuf = s->bitbuf;
	int bitcnt = s->bitcnt;
	int result = 3;

	auto refill = [&] {
		uint64_t v;
		std::memcpy(&v, in + incnt, sizeof(v));
		if constexpr (std::endian::native == std::endian::big)
			v = __builtin_bswap64(v);
		bitbuf |= v << bitcnt;
		incnt += uint32_t(63 - bitcnt) >> 3;
		bitcnt |= 56;
	};
	auto take = [&](unsigned n) {
		const uint32_t v = uint32_t(bitbuf) & ((uint32_t(1) << n) - 1);
		bitbuf >>= n;
		bitcnt -= int(n);
		return v;
	};
	// Takes the bits of the next code, whose lookup entry is e, and gives
	// its entry; 0 when no code matches (a long code's entry gets a length
	// field of 15 so that literal 0 is not 0; the bits are taken by then).
	auto decode = [&](const Huffman *h, const uint32_t e, const uint32_t *entries) -> uint32_t {
		if (e & 15) {
			take(e & 15);
			return e;
		}
		const PuffLong l = puff_decodeLong(h, bitbuf);
		take(unsigned(l.used));
		return l.symbol < 0 ? 0 : entries[l.symbol] | 15;
	};

	// the loop's two bounds, as limits on the counts
	if (inlen < 16 || (write && outlen < 3 + 258))
		return 3;
	const uint32_t inLimit = inlen - 16, outLimit = write ? outlen - 3 - 258 : UINT32_MAX;
	while (incnt <= inLimit && outcnt <= outLimit) {
		refill();
		// Up to three literals of the table from one refill (each at most
		// FASTBITS bits, the lookups ahead of the stores), then a second
		// refill for what follows; 16 input bytes cover both refills.
		uint32_t e = lencode->fast[bitbuf & (FASTSIZE - 1)];
		for (int n = 0; n < 3 && !(e & ENTRY_SYMBOL_BIT) && (e & 15); n++) {
			take(e & 15);
			const uint32_t literal = e;
			e = lencode->fast[bitbuf & (FASTSIZE - 1)];
			if constexpr (write)
				out[outcnt] = byte(literal >> 8);
			outcnt++;
		}
		refill();
		e = decode(lencode, e, puff_litlenEntries.data());
		if (!(e & ENTRY_SYMBOL_BIT)) {
			if (!e) {
				result = -9;
				break;
			}
			if constexpr (write)
				out[outcnt] = byte(e >> 8);
			outcnt++;
			continue;
		}
		const uint32_t symbol = e >> 8 & 511;
		if (symbol == 256) {
			result = 0;
			break;
		}
		if (symbol >= 257 + 29) {
			result = -9;  // 286 and 287 are not lengths
			break;
		}
		const uint32_t len = (e >> 17) + take(e >> 4 & 15);
		e = decode(distcode, distcode->fast[bitbuf & (FASTSIZE - 1)], puff_distEntries.data());
		if (!e) {
			result = -9;
			break;
		}
		const uint32_t dist = (e >> 17) + take(e >> 4 & 15);
		if (dist > outcnt) {
			result = -10;
			break;
		}
		if constexpr (write)
			puff_copyMatch(out + outcnt, dist, len);
		outcnt += len;
	}
	s->incnt = incnt;
	s->outcnt = outcnt;
	s->bitbuf = bitbuf & ((uint64_t(1) << bitcnt) - 1);
	s->bitcnt = bitcnt;
	return result;
}

// Literals and length/distance pairs until the end-of-block symbol.
static int puff_codes(PuffState *s, const Huffman *lencode, const Huffman *distcode)
{
	int symbol;
	do {
		const int fast = s->out ? puff_codesFast<true>(s, lencode, distcode)
							: puff_codesFast<false>(s, lencode, distcode);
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
				puff_copyMatch(s->out + s->outcnt, dist, len);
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
		puff_construct(&puffs.fixedLen, lengths, FIXLCODES, CODE_LITLEN);
		for (symbol = 0; symbol < MAXDCODES; symbol++)
			lengths[symbol] = 5;
		puff_construct(&puffs.fixedDist, lengths, MAXDCODES, CODE_DIST);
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
	if (puff_construct(&lencode, lengths, 19, CODE_PLAIN) != 0)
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
	int err = puff_construct(&lencode, lengths, nlen, CODE_LITLEN);
	if (err && (err < 0 || nlen - lencode.count[0] != 1))
		return -7;
	err = puff_construct(&distcode, lengths + nlen, ndist, CODE_DIST);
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
