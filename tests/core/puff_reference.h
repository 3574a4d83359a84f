// The DEFLATE decoder as first written: input taken a byte at a time, every
// code matched bit by bit against the canonical code, no lookup table and
// no bulk loop. The engine's decoder must give the same code, the same
// lengths and the same output bytes on every stream, damaged ones included.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstring>

namespace puff_reference {

struct State {
	unsigned char *out;
	uint32_t outlen, outcnt;
	const unsigned char *in;
	uint32_t inlen, incnt;
	uint32_t bitbuf;
	int bitcnt;
	jmp_buf env;
};

struct Code {
	int16_t count[16];
	int16_t symbol[288];
};

inline int Bits(State *s, int need)
{
	uint32_t val = s->bitbuf;
	while (s->bitcnt < need) {
		if (s->incnt == s->inlen)
			longjmp(s->env, 1);
		val |= uint32_t(s->in[s->incnt++]) << s->bitcnt;
		s->bitcnt += 8;
	}
	s->bitbuf = need < 32 ? val >> need : 0;
	s->bitcnt -= need;
	return int(val & ((1u << need) - 1));
}

inline int Decode(State *s, const Code *h)
{
	int code = 0, first = 0, index = 0;
	for (int len = 1; len <= 15; len++) {
		code |= Bits(s, 1);
		int count = h->count[len];
		if (code - count < first)
			return h->symbol[index + (code - first)];
		index += count;
		first += count;
		first <<= 1;
		code <<= 1;
	}
	return -9;
}

inline int Construct(Code *h, const int16_t *length, int n)
{
	for (int len = 0; len <= 15; len++)
		h->count[len] = 0;
	for (int symbol = 0; symbol < n; symbol++)
		h->count[length[symbol]]++;
	if (h->count[0] == n)
		return 0;
	int left = 1;
	for (int len = 1; len <= 15; len++) {
		left <<= 1;
		left -= h->count[len];
		if (left < 0)
			return left;
	}
	int16_t offs[16];
	offs[1] = 0;
	for (int len = 1; len < 15; len++)
		offs[len + 1] = int16_t(offs[len] + h->count[len]);
	for (int symbol = 0; symbol < n; symbol++)
		if (length[symbol] != 0)
			h->symbol[offs[length[symbol]]++] = int16_t(symbol);
	return left;
}

inline int Codes(State *s, const Code *lencode, const Code *distcode)
{
	static const int16_t lbase[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83,
		99, 115, 131, 163, 195, 227, 258};
	static const int16_t lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
	static const int32_t dbase[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
		1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
	static const int16_t dext[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11,
		12, 12, 13, 13};
	int symbol;
	do {
		symbol = Decode(s, lencode);
		if (symbol < 0)
			return symbol;
		if (symbol < 256) {
			if (s->out) {
				if (s->outcnt == s->outlen)
					return 1;
				s->out[s->outcnt] = (unsigned char)symbol;
			}
			s->outcnt++;
		} else if (symbol > 256) {
			symbol -= 257;
			if (symbol >= 29)
				return -9;
			uint32_t len = uint32_t(lbase[symbol] + Bits(s, lext[symbol]));
			symbol = Decode(s, distcode);
			if (symbol < 0)
				return symbol;
			uint32_t dist = uint32_t(dbase[symbol] + Bits(s, dext[symbol]));
			if (dist > s->outcnt)
				return -10;
			if (s->out) {
				if (s->outlen - s->outcnt < len)
					return 1;
				for (uint32_t i = 0; i < len; i++)
					s->out[s->outcnt + i] = s->out[s->outcnt + i - dist];
			}
			s->outcnt += len;
		}
	} while (symbol != 256);
	return 0;
}

inline int Stored(State *s)
{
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
		memcpy(s->out + s->outcnt, s->in + s->incnt, len);
	}
	s->outcnt += len;
	s->incnt += len;
	return 0;
}

inline int Fixed(State *s)
{
	static Code lencode, distcode;
	static bool built;
	if (!built) {
		int16_t lengths[288];
		int symbol = 0;
		for (; symbol < 144; symbol++)
			lengths[symbol] = 8;
		for (; symbol < 256; symbol++)
			lengths[symbol] = 9;
		for (; symbol < 280; symbol++)
			lengths[symbol] = 7;
		for (; symbol < 288; symbol++)
			lengths[symbol] = 8;
		Construct(&lencode, lengths, 288);
		for (symbol = 0; symbol < 30; symbol++)
			lengths[symbol] = 5;
		Construct(&distcode, lengths, 30);
		built = true;
	}
	return Codes(s, &lencode, &distcode);
}

inline int Dynamic(State *s)
{
	static const int8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
	int16_t lengths[316];
	Code lencode, distcode;
	int nlen = Bits(s, 5) + 257;
	int ndist = Bits(s, 5) + 1;
	int ncode = Bits(s, 4) + 4;
	if (nlen > 286 || ndist > 30)
		return -3;
	int index = 0;
	for (; index < ncode; index++)
		lengths[order[index]] = int16_t(Bits(s, 3));
	for (; index < 19; index++)
		lengths[order[index]] = 0;
	if (Construct(&lencode, lengths, 19) != 0)
		return -4;
	index = 0;
	while (index < nlen + ndist) {
		int symbol = Decode(s, &lencode);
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
			symbol = 3 + Bits(s, 2);
		} else if (symbol == 17) {
			symbol = 3 + Bits(s, 3);
		} else {
			symbol = 11 + Bits(s, 7);
		}
		if (index + symbol > nlen + ndist)
			return -6;
		while (symbol--)
			lengths[index++] = len;
	}
	int err = Construct(&lencode, lengths, nlen);
	if (err && (err < 0 || nlen - lencode.count[0] != 1))
		return -7;
	err = Construct(&distcode, lengths + nlen, ndist);
	if (err && (err < 0 || ndist - distcode.count[0] != 1))
		return -8;
	return Codes(s, &lencode, &distcode);
}

inline int Puff(unsigned char *dest, uint32_t *destlen, const unsigned char *source, uint32_t *sourcelen)
{
	State s;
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
			last = Bits(&s, 1);
			int type = Bits(&s, 2);
			err = type == 0 ? Stored(&s) : type == 1 ? Fixed(&s) : type == 2 ? Dynamic(&s) : -1;
			if (err != 0)
				break;
		} while (!last);
	}
	if (err <= 0) {
		*destlen = s.outcnt;
		*sourcelen = s.incnt;
	}
	return err;
}

} // namespace puff_reference
