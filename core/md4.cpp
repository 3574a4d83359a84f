// MD4 block checksum: RFC 1320 MD4 folded to one 32-bit word.
//
// The checksum identifies data both ends of a connection must agree on
// (archive checksums, map collision data), so it keeps two quirks peers
// depend on: an empty input compresses the closing block twice, and the
// length field holds only 32 bits of bit count. Input words are assembled
// little-endian from bytes, so the digest is the same on every host.
#include "core/core.h"

#include <cstring>

// [SECTION] TYPES --------------------------------------------------------------

struct mdfour_state {
	uint32_t A, B, C, D;
	uint32_t totalN;  // bytes processed so far (wraps like the peers' count)
};

// [SECTION] STATE --------------------------------------------------------------

// The routines reach the running state through this pointer, set by
// Com_BlockChecksum; only one block checksum is computed at a time.
static mdfour_state *m;

// [SECTION] FUNCTIONS ----------------------------------------------------------

static inline uint32_t F(uint32_t X, uint32_t Y, uint32_t Z) { return (X & Y) | (~X & Z); }
static inline uint32_t G(uint32_t X, uint32_t Y, uint32_t Z) { return (X & Y) | (X & Z) | (Y & Z); }
static inline uint32_t H(uint32_t X, uint32_t Y, uint32_t Z) { return X ^ Y ^ Z; }
static inline uint32_t lshift(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

#define ROUND1(a, b, c, d, k, s) a = lshift(a + F(b, c, d) + X[k], s)
#define ROUND2(a, b, c, d, k, s) a = lshift(a + G(b, c, d) + X[k] + 0x5A827999u, s)
#define ROUND3(a, b, c, d, k, s) a = lshift(a + H(b, c, d) + X[k] + 0x6ED9EBA1u, s)

// One MD4 compression step over 16 words.
static void mdfour64(const uint32_t *M)
{
	uint32_t X[16];
	for (int j = 0; j < 16; j++)
		X[j] = M[j];

	uint32_t A = m->A, B = m->B, C = m->C, D = m->D;
	uint32_t AA = A, BB = B, CC = C, DD = D;

	ROUND1(A, B, C, D, 0, 3);  ROUND1(D, A, B, C, 1, 7);
	ROUND1(C, D, A, B, 2, 11); ROUND1(B, C, D, A, 3, 19);
	ROUND1(A, B, C, D, 4, 3);  ROUND1(D, A, B, C, 5, 7);
	ROUND1(C, D, A, B, 6, 11); ROUND1(B, C, D, A, 7, 19);
	ROUND1(A, B, C, D, 8, 3);  ROUND1(D, A, B, C, 9, 7);
	ROUND1(C, D, A, B, 10, 11); ROUND1(B, C, D, A, 11, 19);
	ROUND1(A, B, C, D, 12, 3); ROUND1(D, A, B, C, 13, 7);
	ROUND1(C, D, A, B, 14, 11); ROUND1(B, C, D, A, 15, 19);

	ROUND2(A, B, C, D, 0, 3);  ROUND2(D, A, B, C, 4, 5);
	ROUND2(C, D, A, B, 8, 9);  ROUND2(B, C, D, A, 12, 13);
	ROUND2(A, B, C, D, 1, 3);  ROUND2(D, A, B, C, 5, 5);
	ROUND2(C, D, A, B, 9, 9);  ROUND2(B, C, D, A, 13, 13);
	ROUND2(A, B, C, D, 2, 3);  ROUND2(D, A, B, C, 6, 5);
	ROUND2(C, D, A, B, 10, 9); ROUND2(B, C, D, A, 14, 13);
	ROUND2(A, B, C, D, 3, 3);  ROUND2(D, A, B, C, 7, 5);
	ROUND2(C, D, A, B, 11, 9); ROUND2(B, C, D, A, 15, 13);

	ROUND3(A, B, C, D, 0, 3);  ROUND3(D, A, B, C, 8, 9);
	ROUND3(C, D, A, B, 4, 11); ROUND3(B, C, D, A, 12, 15);
	ROUND3(A, B, C, D, 2, 3);  ROUND3(D, A, B, C, 10, 9);
	ROUND3(C, D, A, B, 6, 11); ROUND3(B, C, D, A, 14, 15);
	ROUND3(A, B, C, D, 1, 3);  ROUND3(D, A, B, C, 9, 9);
	ROUND3(C, D, A, B, 5, 11); ROUND3(B, C, D, A, 13, 15);
	ROUND3(A, B, C, D, 3, 3);  ROUND3(D, A, B, C, 11, 9);
	ROUND3(C, D, A, B, 7, 11); ROUND3(B, C, D, A, 15, 15);

	m->A = A + AA;
	m->B = B + BB;
	m->C = C + CC;
	m->D = D + DD;
}

#undef ROUND1
#undef ROUND2
#undef ROUND3

// 64 bytes as 16 little-endian words, whatever the host's byte order.
static void copy64(uint32_t *M, const byte *in)
{
	for (int i = 0; i < 16; i++)
		M[i] = Com_ReadLE32(in + i * 4);
}

static void mdfour_begin(mdfour_state *md)
{
	md->A = 0x67452301u;
	md->B = 0xefcdab89u;
	md->C = 0x98badcfeu;
	md->D = 0x10325476u;
	md->totalN = 0;
}

// The closing block or blocks: 0x80, zeros, the 32-bit bit count.
static void mdfour_tail(const byte *in, int n)
{
	byte buf[128] = {};
	uint32_t M[16];

	m->totalN += uint32_t(n);
	uint32_t b = m->totalN * 8;  // only 32 bits of length: peers count the same way

	if (n > 0)
		std::memcpy(buf, in, size_t(n));
	buf[n] = 0x80;

	if (n <= 55) {
		Com_WriteLE32(buf + 56, b);
		copy64(M, buf);
		mdfour64(M);
	} else {
		Com_WriteLE32(buf + 120, b);
		copy64(M, buf);
		mdfour64(M);
		copy64(M, buf + 64);
		mdfour64(M);
	}
}

static void mdfour(byte *out, const byte *in, int n)
{
	mdfour_state md;
	uint32_t M[16];

	m = &md;
	mdfour_begin(&md);

	// An empty input runs the tail twice; peers' checksums include this.
	if (n == 0)
		mdfour_tail(in, 0);

	while (n >= 64) {
		copy64(M, in);
		mdfour64(M);
		in += 64;
		n -= 64;
		m->totalN += 64;
	}
	mdfour_tail(in, n);

	Com_WriteLE32(out, m->A);
	Com_WriteLE32(out + 4, m->B);
	Com_WriteLE32(out + 8, m->C);
	Com_WriteLE32(out + 12, m->D);
	m = nullptr;
}

// The xor of the four digest words read in host byte order; LittleLong of
// the result is the value callers store and compare.
unsigned Com_BlockChecksum(const void *buffer, int length)
{
	byte digest[16];
	if (length < 0)
		length = 0;
	mdfour(digest, static_cast<const byte *>(buffer), length);

	uint32_t w[4];
	std::memcpy(w, digest, sizeof(w));
	return w[0] ^ w[1] ^ w[2] ^ w[3];
}
