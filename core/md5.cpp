// MD5 file digest (RFC 1321) and the text form of it.
//
// Com_MD5File digests a file below the user's roots, optionally behind a
// prefix, and writes 32 upper-case hexadecimal digits into a static buffer.
// Input bytes are taken as little-endian words on every host.
#include "core/core.h"

#include <cstring>

// [SECTION] FUNCTIONS ----------------------------------------------------------

void MD5Init(MD5Context *ctx)
{
	ctx->buf[0] = 0x67452301u;
	ctx->buf[1] = 0xefcdab89u;
	ctx->buf[2] = 0x98badcfeu;
	ctx->buf[3] = 0x10325476u;
	ctx->bits[0] = 0;
	ctx->bits[1] = 0;
}

#define F1(x, y, z) (z ^ (x & (y ^ z)))
#define F2(x, y, z) F1(z, x, y)
#define F3(x, y, z) (x ^ y ^ z)
#define F4(x, y, z) (y ^ (x | ~z))
#define MD5STEP(f, w, x, y, z, data, s) \
	(w += f(x, y, z) + (data), w = (w << s | w >> (32 - s)), w += x)

// One MD5 compression step over 16 words.
void MD5Transform(uint32_t buf[4], const uint32_t in[16])
{
	uint32_t a = buf[0], b = buf[1], c = buf[2], d = buf[3];

	MD5STEP(F1, a, b, c, d, in[0] + 0xd76aa478u, 7);
	MD5STEP(F1, d, a, b, c, in[1] + 0xe8c7b756u, 12);
	MD5STEP(F1, c, d, a, b, in[2] + 0x242070dbu, 17);
	MD5STEP(F1, b, c, d, a, in[3] + 0xc1bdceeeu, 22);
	MD5STEP(F1, a, b, c, d, in[4] + 0xf57c0fafu, 7);
	MD5STEP(F1, d, a, b, c, in[5] + 0x4787c62au, 12);
	MD5STEP(F1, c, d, a, b, in[6] + 0xa8304613u, 17);
	MD5STEP(F1, b, c, d, a, in[7] + 0xfd469501u, 22);
	MD5STEP(F1, a, b, c, d, in[8] + 0x698098d8u, 7);
	MD5STEP(F1, d, a, b, c, in[9] + 0x8b44f7afu, 12);
	MD5STEP(F1, c, d, a, b, in[10] + 0xffff5bb1u, 17);
	MD5STEP(F1, b, c, d, a, in[11] + 0x895cd7beu, 22);
	MD5STEP(F1, a, b, c, d, in[12] + 0x6b901122u, 7);
	MD5STEP(F1, d, a, b, c, in[13] + 0xfd987193u, 12);
	MD5STEP(F1, c, d, a, b, in[14] + 0xa679438eu, 17);
	MD5STEP(F1, b, c, d, a, in[15] + 0x49b40821u, 22);

	MD5STEP(F2, a, b, c, d, in[1] + 0xf61e2562u, 5);
	MD5STEP(F2, d, a, b, c, in[6] + 0xc040b340u, 9);
	MD5STEP(F2, c, d, a, b, in[11] + 0x265e5a51u, 14);
	MD5STEP(F2, b, c, d, a, in[0] + 0xe9b6c7aau, 20);
	MD5STEP(F2, a, b, c, d, in[5] + 0xd62f105du, 5);
	MD5STEP(F2, d, a, b, c, in[10] + 0x02441453u, 9);
	MD5STEP(F2, c, d, a, b, in[15] + 0xd8a1e681u, 14);
	MD5STEP(F2, b, c, d, a, in[4] + 0xe7d3fbc8u, 20);
	MD5STEP(F2, a, b, c, d, in[9] + 0x21e1cde6u, 5);
	MD5STEP(F2, d, a, b, c, in[14] + 0xc33707d6u, 9);
	MD5STEP(F2, c, d, a, b, in[3] + 0xf4d50d87u, 14);
	MD5STEP(F2, b, c, d, a, in[8] + 0x455a14edu, 20);
	MD5STEP(F2, a, b, c, d, in[13] + 0xa9e3e905u, 5);
	MD5STEP(F2, d, a, b, c, in[2] + 0xfcefa3f8u, 9);
	MD5STEP(F2, c, d, a, b, in[7] + 0x676f02d9u, 14);
	MD5STEP(F2, b, c, d, a, in[12] + 0x8d2a4c8au, 20);

	MD5STEP(F3, a, b, c, d, in[5] + 0xfffa3942u, 4);
	MD5STEP(F3, d, a, b, c, in[8] + 0x8771f681u, 11);
	MD5STEP(F3, c, d, a, b, in[11] + 0x6d9d6122u, 16);
	MD5STEP(F3, b, c, d, a, in[14] + 0xfde5380cu, 23);
	MD5STEP(F3, a, b, c, d, in[1] + 0xa4beea44u, 4);
	MD5STEP(F3, d, a, b, c, in[4] + 0x4bdecfa9u, 11);
	MD5STEP(F3, c, d, a, b, in[7] + 0xf6bb4b60u, 16);
	MD5STEP(F3, b, c, d, a, in[10] + 0xbebfbc70u, 23);
	MD5STEP(F3, a, b, c, d, in[13] + 0x289b7ec6u, 4);
	MD5STEP(F3, d, a, b, c, in[0] + 0xeaa127fau, 11);
	MD5STEP(F3, c, d, a, b, in[3] + 0xd4ef3085u, 16);
	MD5STEP(F3, b, c, d, a, in[6] + 0x04881d05u, 23);
	MD5STEP(F3, a, b, c, d, in[9] + 0xd9d4d039u, 4);
	MD5STEP(F3, d, a, b, c, in[12] + 0xe6db99e5u, 11);
	MD5STEP(F3, c, d, a, b, in[15] + 0x1fa27cf8u, 16);
	MD5STEP(F3, b, c, d, a, in[2] + 0xc4ac5665u, 23);

	MD5STEP(F4, a, b, c, d, in[0] + 0xf4292244u, 6);
	MD5STEP(F4, d, a, b, c, in[7] + 0x432aff97u, 10);
	MD5STEP(F4, c, d, a, b, in[14] + 0xab9423a7u, 15);
	MD5STEP(F4, b, c, d, a, in[5] + 0xfc93a039u, 21);
	MD5STEP(F4, a, b, c, d, in[12] + 0x655b59c3u, 6);
	MD5STEP(F4, d, a, b, c, in[3] + 0x8f0ccc92u, 10);
	MD5STEP(F4, c, d, a, b, in[10] + 0xffeff47du, 15);
	MD5STEP(F4, b, c, d, a, in[1] + 0x85845dd1u, 21);
	MD5STEP(F4, a, b, c, d, in[8] + 0x6fa87e4fu, 6);
	MD5STEP(F4, d, a, b, c, in[15] + 0xfe2ce6e0u, 10);
	MD5STEP(F4, c, d, a, b, in[6] + 0xa3014314u, 15);
	MD5STEP(F4, b, c, d, a, in[13] + 0x4e0811a1u, 21);
	MD5STEP(F4, a, b, c, d, in[4] + 0xf7537e82u, 6);
	MD5STEP(F4, d, a, b, c, in[11] + 0xbd3af235u, 10);
	MD5STEP(F4, c, d, a, b, in[2] + 0x2ad7d2bbu, 15);
	MD5STEP(F4, b, c, d, a, in[9] + 0xeb86d391u, 21);

	buf[0] += a;
	buf[1] += b;
	buf[2] += c;
	buf[3] += d;
}

#undef F1
#undef F2
#undef F3
#undef F4
#undef MD5STEP

static void MD5TransformBytes(uint32_t buf[4], const byte *block)
{
	uint32_t in[16];
	for (int i = 0; i < 16; i++)
		in[i] = Com_ReadLE32(block + 4 * i);
	MD5Transform(buf, in);
}

void MD5Update(MD5Context *ctx, const byte *buf, unsigned len)
{
	// Bytes already held in the context's buffer.
	uint32_t t = ctx->bits[0];
	if ((ctx->bits[0] = t + (uint32_t(len) << 3)) < t)
		ctx->bits[1]++;
	ctx->bits[1] += uint32_t(len) >> 29;
	t = (t >> 3) & 0x3f;

	if (t) {
		byte *p = ctx->in + t;
		t = 64 - t;
		if (len < t) {
			std::memcpy(p, buf, len);
			return;
		}
		std::memcpy(p, buf, t);
		MD5TransformBytes(ctx->buf, ctx->in);
		buf += t;
		len -= t;
	}
	while (len >= 64) {
		MD5TransformBytes(ctx->buf, buf);
		buf += 64;
		len -= 64;
	}
	if (len)
		std::memcpy(ctx->in, buf, len);
}

void MD5Final(MD5Context *ctx, byte digest[16])
{
	unsigned count = (ctx->bits[0] >> 3) & 0x3f;
	byte *p = ctx->in + count;
	*p++ = 0x80;
	count = 64 - 1 - count;
	if (count < 8) {
		std::memset(p, 0, count);
		MD5TransformBytes(ctx->buf, ctx->in);
		std::memset(ctx->in, 0, 56);
	} else {
		std::memset(p, 0, count - 8);
	}
	Com_WriteLE32(ctx->in + 56, ctx->bits[0]);
	Com_WriteLE32(ctx->in + 60, ctx->bits[1]);
	MD5TransformBytes(ctx->buf, ctx->in);

	for (int i = 0; i < 4; i++)
		Com_WriteLE32(digest + 4 * i, ctx->buf[i]);
	std::memset(ctx, 0, sizeof(*ctx));
}

// 32 upper-case hex digits of a file's MD5 (optionally behind a prefix), or
// "" when the file is missing or empty. The buffer is overwritten by the
// next call.
char *Com_MD5File(const char *fn, int length, const char *prefix, int prefix_len)
{
	static char final[33];
	byte digest[16];
	MD5Context md5;
	byte buffer[2048];
	FileHandle f;

	final[0] = 0;
	int filelen = FS_SV_FOpenFileRead(fn, &f);
	if (!f)
		return final;
	if (filelen < 1) {
		FS_FCloseFile(f);
		return final;
	}
	// A limit of 0, or one outside the file, digests the whole file.
	if (length <= 0 || filelen < length)
		length = filelen;

	MD5Init(&md5);
	// Never read past the prefix text, whatever length the caller claims.
	if (prefix_len > 0 && prefix && *prefix)
		MD5Update(&md5, reinterpret_cast<const byte *>(prefix), unsigned(strnlen(prefix, size_t(prefix_len))));

	int total = 0;
	for (;;) {
		int r = FS_Read2(buffer, sizeof(buffer), f);
		if (r < 1)
			break;
		if (r + total > length)
			r = length - total;
		total += r;
		MD5Update(&md5, buffer, unsigned(r));
		if (r < int(sizeof(buffer)) || total >= length)
			break;
	}
	FS_FCloseFile(f);
	MD5Final(&md5, digest);
	for (int i = 0; i < 16; i++)
		Com_sprintf(final + i * 2, 3, "%02X", digest[i]);
	return final;
}
