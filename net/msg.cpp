// Message buffers and bit I/O; delta coding of entity states, player states
// and user commands.
//
// Everything written here goes to peers and into demo files, so the bit
// layout (the static code, the field tables, the user-command key) is the
// wire format. A row swapped in a field table still round-trips between two
// copies of this engine and breaks every other peer.
//
// Memory safety: no write stores past maxsize and no read looks past the
// received size (nor past maxsize), whatever the caller or the peer sent.
//
// Index: [SECTION] STATIC CODE, SET-UP, BIT I/O, WRITERS, READERS, HASH KEY
//        AND COMMANDS, DELTA FIELDS, USER COMMANDS, FIELD TABLES, ENTITIES,
//        PLAYER STATES
#include "net/net_local.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

// [SECTION] STATIC CODE -----------------------------------------------------

// How often each byte value is fed to the adaptive coder to build the static
// code of bit-mode messages. Part of the wire format.
const int32_t msg_hData[256] = {
	250315, 41193, 6292, 7106, 3730, 3750, 6110, 23283, 33317, 6950, 7838, 9714, 9257, 17259, 3949, 1778,
	8288, 1604, 1590, 1663, 1100, 1213, 1238, 1134, 1749, 1059, 1246, 1149, 1273, 4486, 2805, 3472,
	21819, 1159, 1670, 1066, 1043, 1012, 1053, 1070, 1726, 888, 1180, 850, 960, 780, 1752, 3296,
	10630, 4514, 5881, 2685, 4650, 3837, 2093, 1867, 2584, 1949, 1972, 940, 1134, 1788, 1670, 1206,
	5719, 6128, 7222, 6654, 3710, 3795, 1492, 1524, 2215, 1140, 1355, 971, 2180, 1248, 1328, 1195,
	1770, 1078, 1264, 1266, 1168, 965, 1155, 1186, 1347, 1228, 1529, 1600, 2617, 2048, 2546, 3275,
	2410, 3585, 2504, 2800, 2675, 6146, 3663, 2840, 14253, 3164, 2221, 1687, 3208, 2739, 3512, 4796,
	4091, 3515, 5288, 4016, 7937, 6031, 5360, 3924, 4892, 3743, 4566, 4807, 5852, 6400, 6225, 8291,
	23243, 7838, 7073, 8935, 5437, 4483, 3641, 5256, 5312, 5328, 5370, 3492, 2458, 1694, 1821, 2121,
	1916, 1149, 1516, 1367, 1236, 1029, 1258, 1104, 1245, 1006, 1149, 1025, 1241, 952, 1287, 997,
	1713, 1009, 1187, 879, 1099, 929, 1078, 951, 1656, 930, 1153, 1030, 1262, 1062, 1214, 1060,
	1621, 930, 1106, 912, 1034, 892, 1158, 990, 1175, 850, 1121, 903, 1087, 920, 1144, 1056,
	3462, 2240, 4397, 12136, 7758, 1345, 1307, 3278, 1950, 886, 1023, 1112, 1077, 1042, 1061, 1071,
	1484, 1001, 1096, 915, 1052, 995, 1070, 876, 1111, 851, 1059, 805, 1112, 923, 1103, 817,
	1899, 1872, 976, 841, 1127, 956, 1159, 950, 7791, 954, 1289, 933, 1127, 3207, 1020, 927,
	1355, 768, 1040, 745, 952, 805, 1073, 740, 1013, 805, 1008, 796, 996, 1057, 11457, 13504,
};

// The compressor tree flattened: each byte's code in send order (bit i is
// the i-th bit sent) and its length. Writers use it to size a field before
// storing a bit, so a field that does not fit is refused whole.
struct StaticCode {
	uint32_t bits;
	int32_t length;
};

// The decompressor flattened: the next 11 bits (least significant first)
// index the symbol they start with and its code length. Only used when every
// code fits 11 bits, which the byte table above guarantees; the tree walk
// stays as the fallback and as the definition.
constexpr int MSG_DECODE_BITS = 11;

// The file's own state: the static code, built once from the byte table on
// first use and kept for the process (it never changes).
static struct MsgState {
	HuffmanCodec huff;
	bool init;
	StaticCode code[256];
	uint16_t decode[1 << MSG_DECODE_BITS];   // symbol | length << 9
	bool decodeReady;
	// Nothing counts into this table any more; the command that prints it
	// stays for scripts that call it.
	int changeVectors[256];
} msgs;

static void MSG_initHuffman()
{
	msgs.init = true;
	Huff_Init(&msgs.huff);
	for (int i = 0; i < 256; i++) {
		for (int j = 0; j < msg_hData[i]; j++) {
			Huff_addRef(&msgs.huff.compressor, byte(i));
			Huff_addRef(&msgs.huff.decompressor, byte(i));
		}
	}
	for (int s = 0; s < 256; s++) {
		uint32_t path = 0;
		int length = 0;
		for (const HuffmanNode *n = msgs.huff.compressor.loc[s]; n && n->parent; n = n->parent) {
			path = (path << 1) | (n->parent->right == n ? 1u : 0u);
			length++;
		}
		// shifted in leaf-first, so bit 0 is the root's edge: send order
		msgs.code[s] = {path, length};
	}

	int filled = 0;
	for (int s = 0; s <= HUFF_NYT; s++) {
		uint32_t path = 0;
		int length = 0;
		for (const HuffmanNode *n = msgs.huff.decompressor.loc[s]; n && n->parent; n = n->parent) {
			path = (path << 1) | (n->parent->right == n ? 1u : 0u);
			length++;
		}
		if (length < 1 || length > MSG_DECODE_BITS)
			return;
		for (uint32_t x = 0; x < (1u << (MSG_DECODE_BITS - length)); x++) {
			msgs.decode[path | (x << length)] = uint16_t(s | (length << 9));
			filled++;
		}
	}
	msgs.decodeReady = filled == (1 << MSG_DECODE_BITS);
}

const HuffmanCodec *MSG_StaticCode()
{
	if (!msgs.init)
		MSG_initHuffman();
	return &msgs.huff;
}

// [SECTION] SET-UP ----------------------------------------------------------

void MSG_Init(msg_t *buf, byte *data, int length)
{
	if (!msgs.init)
		MSG_initHuffman();
	memset(buf, 0, sizeof(*buf));
	buf->data = data;
	buf->maxsize = length;
}

void MSG_InitOOB(msg_t *buf, byte *data, int length)
{
	MSG_Init(buf, data, length);
	buf->byteAligned = 1;
}

void MSG_Clear(msg_t *buf)
{
	buf->size = 0;
	buf->overflowed = 0;
	buf->bitPosition = 0;
}

void MSG_Bitstream(msg_t *buf)
{
	buf->byteAligned = 0;
}

void MSG_BeginReading(msg_t *msg)
{
	msg->readPosition = 0;
	msg->bitPosition = 0;
	msg->byteAligned = 0;
}

void MSG_BeginReadingOOB(msg_t *msg)
{
	msg->readPosition = 0;
	msg->bitPosition = 0;
	msg->byteAligned = 1;
}

// The copy's capacity is the array it was given, so that writes into the copy
// stay inside that array.
void MSG_Copy(msg_t *buf, byte *data, int length, const msg_t *src)
{
	if (length < src->size)
		Com_Error(ErrorDrop, "MSG_Copy: can't copy into a smaller msg_t buffer");
	*buf = *src;
	buf->data = data;
	buf->maxsize = length;
	int n = src->size < src->maxsize ? src->size : src->maxsize;
	if (n > 0)
		memcpy(data, src->data, size_t(n));
}

// [SECTION] BIT I/O ---------------------------------------------------------

// The bytes a reader may look at: what was received, never past the array.
static inline int MSG_ReadBound(const msg_t *msg)
{
	if (msg->size < 0)
		return 0;
	return msg->size < msg->maxsize ? msg->size : msg->maxsize;
}

// A run of bit-mode writes gathered in a word. The first byte keeps the bits
// it holds (a write ORs into a started byte); later bytes are stored whole
// (a write that starts a byte clears it first). Bytes leave low byte first
// on every host, so both byte orders send the same bits.
struct MsgBitWriter {
	byte *data;
	int index;       // the byte that acc's low bits belong to
	int count;       // bits held in acc; below 32 between puts
	uint64_t acc;
};

static inline void MSG_BeginBits(MsgBitWriter &w, byte *data, int pos)
{
	w.data = data;
	w.index = pos >> 3;
	w.count = pos & 7;
	w.acc = w.count ? data[w.index] : 0;
}

// Appends length (0..32) bits; bits of the value above length must be 0.
[[gnu::always_inline]] static inline void MSG_PutBits(MsgBitWriter &w, uint32_t value, int length)
{
	w.acc |= uint64_t(value) << w.count;
	w.count += length;
	if (w.count >= 32) {
		byte *out = w.data + w.index;
		out[0] = byte(w.acc);
		out[1] = byte(w.acc >> 8);
		out[2] = byte(w.acc >> 16);
		out[3] = byte(w.acc >> 24);
		w.acc >>= 32;
		w.count -= 32;
		w.index += 4;
	}
}

// One field in the static code: bits & 7 raw bits, then a code per byte,
// low byte first. The value must be masked to its width (1..32).
[[gnu::always_inline]] static inline void MSG_PutCoded(MsgBitWriter &w, uint32_t value, int bits)
{
	const int raw = bits & 7;
	if (raw)
		MSG_PutBits(w, value & ((1u << raw) - 1), raw);
	int i = raw;
	// two codes of at most 11 bits each go in one put
	for (; i + 8 < bits; i += 16) {
		const StaticCode &a = msgs.code[(value >> i) & 0xFF];
		const StaticCode &b = msgs.code[(value >> (i + 8)) & 0xFF];
		MSG_PutBits(w, a.bits | b.bits << a.length, a.length + b.length);
	}
	if (i < bits) {
		const StaticCode &code = msgs.code[(value >> i) & 0xFF];
		MSG_PutBits(w, code.bits, code.length);
	}
}

static inline int MSG_BitsAt(const MsgBitWriter &w)
{
	return w.index * 8 + w.count;
}

// Stores what is left, and the byte the size counts past an exactly filled
// one (never send stale memory); sets position and size.
static inline void MSG_EndBits(MsgBitWriter &w, msg_t *msg)
{
	int k = 0;
	for (; k * 8 < w.count; k++)
		w.data[w.index + k] = byte(w.acc >> (8 * k));
	if ((w.count & 7) == 0)
		w.data[w.index + k] = 0;
	const int pos = MSG_BitsAt(w);
	msg->bitPosition = pos;
	msg->size = (pos >> 3) + 1;
}

void MSG_WriteBits(msg_t *msg, int value, int bits)
{
	if (msg->size < 0 || msg->maxsize - msg->size < 4) {
		msg->overflowed = 1;
		return;
	}
	if (bits == 0 || bits < -31 || bits > 32)
		Com_Error(ErrorDrop, "MSG_WriteBits: bad bits %i", bits);
	if (bits < 0)
		bits = -bits;

	uint32_t v = uint32_t(value);
	if (msg->byteAligned) {
		byte *out = msg->data + msg->size;
		if (bits == 8) {
			out[0] = byte(v);
		} else if (bits == 16) {
			out[0] = byte(v);
			out[1] = byte(v >> 8);
		} else if (bits == 32) {
			Com_WriteLE32(out, v);
		} else {
			Com_Error(ErrorDrop, "can't write %d bits", bits);
		}
		msg->size += bits >> 3;
		msg->bitPosition += bits;
		return;
	}

	if (bits < 32)
		v &= (1u << bits) - 1;
	// A coded byte takes up to 11 bits: size the whole field first, and
	// refuse it when its last bit (and the byte counted after it) would land
	// past the array.
	int need = bits & 7;
	for (int i = need; i < bits; i += 8)
		need += msgs.code[(v >> i) & 0xFF].length;
	const int start = msg->bitPosition;
	if (start < 0 || ((start + need) >> 3) >= msg->maxsize) {
		msg->overflowed = 1;
		return;
	}
	MsgBitWriter w;
	MSG_BeginBits(w, msg->data, start);
	MSG_PutCoded(w, v, bits);
	MSG_EndBits(w, msg);
}

// The 64 bits from a byte on, low byte first; bytes at or past the bound
// read as 0, as the tree walk reads them.
[[gnu::always_inline]] static inline uint64_t MSG_LoadWord(const byte *data, int first, int bound)
{
	uint64_t w = 0;
	if (first >= 0 && first <= bound - 8) {
		memcpy(&w, data + first, sizeof(w));
		if constexpr (std::endian::native == std::endian::big)
			w = __builtin_bswap64(w);
		return w;
	}
	for (int k = 0; k < 8; k++) {
		const int i = first + k;
		if (i >= 0 && i < bound)
			w |= uint64_t(data[i]) << (8 * k);
	}
	return w;
}

// A run of bit-mode reads at a local position. The word holds the bits
// from pos on (avail of them are valid) and is loaded again only when a
// field might need more than it holds.
struct MsgBitReader {
	const byte *data;
	int bound;
	int pos;
	int avail;
	uint64_t word;
};

static inline void MSG_BeginBitReads(MsgBitReader &r, const byte *data, int bound, int pos)
{
	r.data = data;
	r.bound = bound;
	r.pos = pos;
	r.avail = 0;
	r.word = 0;
}

// One field (1..32 bits) in the static code, unsigned. A field is at most
// 7 raw bits and four 11-bit codes, 51 bits; a load gives at least 57.
[[gnu::always_inline]] static inline uint32_t MSG_GetCoded(MsgBitReader &r, int bits)
{
	const int raw = bits & 7;
	if (r.avail < raw + MSG_DECODE_BITS * (bits >> 3)) {
		r.word = MSG_LoadWord(r.data, r.pos >> 3, r.bound) >> (r.pos & 7);
		r.avail = 64 - (r.pos & 7);
	}
	uint64_t w = r.word;
	uint32_t value = uint32_t(w) & ((1u << raw) - 1);
	int used = raw;
	for (int i = raw; i < bits; i += 8) {
		const uint16_t e = msgs.decode[(w >> used) & ((1u << MSG_DECODE_BITS) - 1)];
		value |= uint32_t(e & 0x1FFu) << i;
		used += e >> 9;
	}
	r.word = w >> used;
	r.avail -= used;
	r.pos += used;
	return value;
}

int MSG_ReadBits(msg_t *msg, int bits)
{
	const bool sgn = bits < 0;
	if (sgn)
		bits = -bits;
	// A bit-mode field of no width reads as 0; byte mode knows only 8, 16
	// and 32, and nothing is wider than 32.
	if (bits > 32 || (bits == 0 && msg->byteAligned))
		Com_Error(ErrorDrop, "can't read %d bits", sgn ? -bits : bits);

	const int bound = MSG_ReadBound(msg);
	uint32_t value = 0;
	if (msg->byteAligned) {
		// bytes that did not arrive read as 0xFF
		auto at = [&](int i) -> uint32_t {
			int p = msg->readPosition + i;
			return (p >= 0 && p < bound) ? msg->data[p] : 0xFFu;
		};
		if (bits == 8) {
			value = at(0);
		} else if (bits == 16) {
			value = uint32_t(int32_t(int16_t(uint16_t(at(0) | (at(1) << 8)))));
		} else if (bits == 32) {
			value = at(0) | (at(1) << 8) | (at(2) << 16) | (at(3) << 24);
		} else {
			Com_Error(ErrorDrop, "can't read %d bits", bits);
		}
		msg->readPosition += bits >> 3;
		msg->bitPosition += bits;
	} else {
		int pos = msg->bitPosition;
		if (pos < 0)
			pos = bound * 8;   // nothing there to read
		if (msgs.decodeReady && bits > 0) {
			MsgBitReader r;
			MSG_BeginBitReads(r, msg->data, bound, pos);
			value = MSG_GetCoded(r, bits);
			pos = r.pos;
		} else {
			const int raw = bits & 7;
			for (int i = 0; i < raw; i++)
				value |= uint32_t(Huff_getBit(msg->data, &pos, bound)) << i;
			for (int i = raw; i < bits; i += 8) {
				int sym = 0;
				Huff_offsetReceive(msgs.huff.decompressor.tree, &sym, msg->data, &pos, bound);
				value |= uint32_t(sym) << i;
			}
		}
		Huff_setBloc(pos);
		msg->bitPosition = pos;
		msg->readPosition = (pos >> 3) + 1;
	}
	if (sgn && bits > 0 && bits < 32 && (value & (1u << (bits - 1))))
		value |= ~0u << bits;
	return int32_t(value);
}

// Where a delta coder's fields go: one MSG_WriteBits each, or, when the
// message has room for the longest form of everything the coder may write,
// a run of puts in a word. MSG_WriteBits would refuse none of those writes,
// so the run leaves the same bytes, position and size.
struct MsgFieldWriter {
	msg_t *msg;
	bool run;
	int start;
	MsgBitWriter w;
};

static inline void MSG_BeginFields(MsgFieldWriter &f, msg_t *msg, int maxBits)
{
	f.msg = msg;
	f.start = msg->bitPosition;
	f.w = {};
	f.run = !msg->byteAligned && msg->size >= 0 && f.start >= 0 && msg->maxsize - msg->size >= 4 &&
		((int64_t(f.start) + maxBits) >> 3) + 5 <= msg->maxsize;
	if (f.run)
		MSG_BeginBits(f.w, msg->data, f.start);
}

[[gnu::always_inline]] static inline void MSG_Field(MsgFieldWriter &f, int value, int bits)
{
	if (!f.run) {
		MSG_WriteBits(f.msg, value, bits);
		return;
	}
	const int n = bits < 0 ? -bits : bits;
	uint32_t v = uint32_t(value);
	if (n < 32)
		v &= (1u << n) - 1;
	MSG_PutCoded(f.w, v, n);
}

static inline void MSG_EndFields(MsgFieldWriter &f)
{
	if (f.run && MSG_BitsAt(f.w) != f.start)
		MSG_EndBits(f.w, f.msg);
}

// The longest coded forms, for sizing a run: a byte of the static code takes
// at most 11 bits, so a 32-bit field at most 44.
constexpr int MSG_MAX_CODED_BYTE = 11;
constexpr int MSG_MAX_CODED_LONG = 44;
constexpr int MSG_MAX_FIELD = 3 + MSG_MAX_CODED_LONG;   // changed, zero and float-form bits

// [SECTION] WRITERS ---------------------------------------------------------

void MSG_WriteChar(msg_t *sb, int c) { MSG_WriteBits(sb, c, 8); }
void MSG_WriteByte(msg_t *sb, int c) { MSG_WriteBits(sb, c, 8); }
void MSG_WriteShort(msg_t *sb, int c) { MSG_WriteBits(sb, c, 16); }
void MSG_WriteLong(msg_t *sb, int c) { MSG_WriteBits(sb, c, 32); }

static inline int32_t FloatBits(float f)
{
	int32_t i;
	memcpy(&i, &f, sizeof(i));
	return i;
}

static inline float BitsFloat(int32_t i)
{
	float f;
	memcpy(&f, &i, sizeof(f));
	return f;
}

void MSG_WriteFloat(msg_t *sb, float f) { MSG_WriteBits(sb, FloatBits(f), 32); }

// Byte by byte as MSG_WriteByte would, in bulk: in byte mode the bytes that
// keep 4 free go in and the rest are refused; in bit mode one run of codes
// when they surely fit.
void MSG_WriteData(msg_t *buf, const void *data, int length)
{
	const byte *p = static_cast<const byte *>(data);
	if (length <= 0)
		return;
	if (buf->byteAligned) {
		if (buf->size < 0) {
			buf->overflowed = 1;
			return;
		}
		const int fit = std::clamp(buf->maxsize - buf->size - 3, 0, length);
		if (fit > 0)
			memcpy(buf->data + buf->size, p, size_t(fit));
		buf->size += fit;
		buf->bitPosition += 8 * fit;
		if (fit < length)
			buf->overflowed = 1;
		return;
	}
	if (length <= MAX_MSGLEN) {
		MsgFieldWriter f;
		MSG_BeginFields(f, buf, length * MSG_MAX_CODED_BYTE);
		if (f.run) {
			for (int i = 0; i < length; i++)
				MSG_PutCoded(f.w, p[i], 8);
			MSG_EndFields(f);
			return;
		}
	}
	for (int i = 0; i < length; i++)
		MSG_WriteByte(buf, p[i]);
}

// '%' would reach a printf on the far side; bytes of 128 and up are not text.
static inline char MSG_SafeChar(int c)
{
	return (c == '%' || c > 127) ? '.' : char(c);
}

static void MSG_WriteLimitedString(msg_t *sb, const char *s, int limit, const char *tooLong)
{
	if (!s) {
		MSG_WriteByte(sb, 0);
		return;
	}
	size_t l = strlen(s);
	if (l >= size_t(limit)) {
		Com_Printf("%s", tooLong);
		MSG_WriteByte(sb, 0);
		return;
	}
	static char work[BIG_INFO_STRING];
	for (size_t i = 0; i < l; i++)
		work[i] = MSG_SafeChar(byte(s[i]));
	work[l] = 0;
	MSG_WriteData(sb, work, int(l) + 1);
}

void MSG_WriteString(msg_t *sb, const char *s)
{
	MSG_WriteLimitedString(sb, s, MAX_STRING_CHARS, "MSG_WriteString: MAX_STRING_CHARS");
}

void MSG_WriteBigString(msg_t *sb, const char *s)
{
	MSG_WriteLimitedString(sb, s, BIG_INFO_STRING, "MSG_WriteString: BIG_INFO_STRING");
}

// Scaled in float, multiply then divide, as peers do; angles far outside a
// turn (or not numbers) must not reach an int conversion, which would be
// undefined, so they keep what the low bits would be.
static inline int AngleToInt(float scaled)
{
	if (!std::isfinite(scaled))
		return 0;
	double v = std::fmod(std::trunc(double(scaled)), 4294967296.0);
	return int32_t(uint32_t(int64_t(v)));
}

void MSG_WriteAngle(msg_t *sb, float f)
{
	MSG_WriteByte(sb, AngleToInt(f * 256.0f / 360.0f) & 255);
}

void MSG_WriteAngle16(msg_t *sb, float f)
{
	MSG_WriteShort(sb, AngleToInt(f * 65536.0f / 360.0f) & 65535);
}

// [SECTION] READERS ---------------------------------------------------------

static inline bool MSG_PastEnd(const msg_t *msg)
{
	return msg->readPosition > msg->size;
}

int MSG_ReadChar(msg_t *msg)
{
	int c = int8_t(MSG_ReadBits(msg, 8));
	return MSG_PastEnd(msg) ? -1 : c;
}

int MSG_ReadByte(msg_t *msg)
{
	int c = MSG_ReadBits(msg, 8) & 0xFF;
	return MSG_PastEnd(msg) ? -1 : c;
}

int MSG_LookaheadByte(msg_t *msg)
{
	const int bloc = Huff_getBloc();
	const int readPosition = msg->readPosition;
	const int bitPosition = msg->bitPosition;
	int c = MSG_ReadByte(msg);
	Huff_setBloc(bloc);
	msg->readPosition = readPosition;
	msg->bitPosition = bitPosition;
	return c;
}

int MSG_ReadShort(msg_t *msg)
{
	int c = int16_t(MSG_ReadBits(msg, 16));
	return MSG_PastEnd(msg) ? -1 : c;
}

int MSG_ReadLong(msg_t *msg)
{
	int c = MSG_ReadBits(msg, 32);
	return MSG_PastEnd(msg) ? -1 : c;
}

float MSG_ReadFloat(msg_t *msg)
{
	float f = BitsFloat(MSG_ReadBits(msg, 32));
	return MSG_PastEnd(msg) ? -1.0f : f;
}

float MSG_ReadAngle16(msg_t *msg)
{
	return float(MSG_ReadShort(msg) * (360.0 / 65536));
}

void MSG_ReadData(msg_t *msg, void *data, int len)
{
	byte *p = static_cast<byte *>(data);
	if (msg->byteAligned && len > 0) {
		// as MSG_ReadByte reads each: what did not arrive is 255
		const int bound = MSG_ReadBound(msg);
		for (int i = 0; i < len; i++) {
			const int at = msg->readPosition + i;
			p[i] = at >= 0 && at < bound && at < msg->size ? msg->data[at] : 255;
		}
		msg->readPosition += len;
		msg->bitPosition += 8 * len;
		return;
	}
	for (int i = 0; i < len; i++)
		p[i] = byte(MSG_ReadByte(msg));   // past the end: -1, stored as 255
}

static char *MSG_ReadLimitedString(msg_t *msg, char *out, int limit, bool line)
{
	int l = 0;
	for (;;) {
		int c = MSG_ReadByte(msg);
		if (c == -1 || c == 0 || (line && c == '\n'))
			break;
		out[l++] = MSG_SafeChar(c);
		if (l == limit - 1) {
			// A string of the longest length the writers send: its
			// terminator belongs to it, not to whatever field follows.
			c = MSG_LookaheadByte(msg);
			if (c == 0 || (line && c == '\n'))
				MSG_ReadByte(msg);
			break;
		}
	}
	out[l] = 0;
	return out;
}

char *MSG_ReadString(msg_t *msg)
{
	static char string[MAX_STRING_CHARS];
	return MSG_ReadLimitedString(msg, string, MAX_STRING_CHARS, false);
}

char *MSG_ReadBigString(msg_t *msg)
{
	static char string[BIG_INFO_STRING];
	return MSG_ReadLimitedString(msg, string, BIG_INFO_STRING, false);
}

char *MSG_ReadStringLine(msg_t *msg)
{
	static char string[MAX_STRING_CHARS];
	return MSG_ReadLimitedString(msg, string, MAX_STRING_CHARS, true);
}

// [SECTION] HASH KEY AND COMMANDS -------------------------------------------

int MSG_HashKey(const char *string, int maxlen)
{
	if (!string || maxlen <= 0 || !string[0])
		return 0;
	uint32_t hash = 0;   // wraps like the peer's signed 32-bit sum
	for (int i = 0; i < maxlen && string[i]; i++) {
		int c = byte(string[i]);
		if (c == '%' || (c & 0x80))
			c = '.';
		hash += uint32_t(c) * uint32_t(119 + i);
	}
	const int32_t h = int32_t(hash);
	return h ^ (h >> 10) ^ (h >> 20);
}


void MSG_ReportChangeVectors_f()
{
	for (int i = 0; i < 256; i++) {
		if (msgs.changeVectors[i])
			Com_Printf("%d used %d\n", i, msgs.changeVectors[i]);
	}
}

// [SECTION] DELTA FIELDS ----------------------------------------------------

static inline int32_t KeyMask(int bits)
{
	if (bits < 0)
		bits = -bits;
	if (bits < 1 || bits > 32)
		return 0;
	return int32_t(bits == 32 ? ~0u : (1u << bits) - 1);
}

void MSG_WriteDelta(msg_t *msg, int oldV, int newV, int bits)
{
	if (oldV == newV) {
		MSG_WriteBits(msg, 0, 1);
		return;
	}
	MSG_WriteBits(msg, 1, 1);
	MSG_WriteBits(msg, newV, bits);
}

int MSG_ReadDelta(msg_t *msg, int oldV, int bits)
{
	if (MSG_ReadBits(msg, 1))
		return MSG_ReadBits(msg, bits);
	return oldV;
}

void MSG_WriteDeltaFloat(msg_t *msg, float oldV, float newV)
{
	if (oldV == newV) {
		MSG_WriteBits(msg, 0, 1);
		return;
	}
	MSG_WriteBits(msg, 1, 1);
	MSG_WriteBits(msg, FloatBits(newV), 32);
}

float MSG_ReadDeltaFloat(msg_t *msg, float oldV)
{
	if (MSG_ReadBits(msg, 1))
		return BitsFloat(MSG_ReadBits(msg, 32));
	return oldV;
}

void MSG_WriteDeltaKey(msg_t *msg, int key, int oldV, int newV, int bits)
{
	if (oldV == newV) {
		MSG_WriteBits(msg, 0, 1);
		return;
	}
	MSG_WriteBits(msg, 1, 1);
	MSG_WriteBits(msg, newV ^ key, bits);
}

int MSG_ReadDeltaKey(msg_t *msg, int key, int oldV, int bits)
{
	if (MSG_ReadBits(msg, 1))
		return MSG_ReadBits(msg, bits) ^ (key & KeyMask(bits));
	return oldV;
}

void MSG_WriteDeltaKeyFloat(msg_t *msg, int key, float oldV, float newV)
{
	if (oldV == newV) {
		MSG_WriteBits(msg, 0, 1);
		return;
	}
	MSG_WriteBits(msg, 1, 1);
	MSG_WriteBits(msg, FloatBits(newV) ^ key, 32);
}

float MSG_ReadDeltaKeyFloat(msg_t *msg, int key, float oldV)
{
	if (MSG_ReadBits(msg, 1))
		return BitsFloat(MSG_ReadBits(msg, 32) ^ key);
	return oldV;
}

// [SECTION] USER COMMANDS ---------------------------------------------------

static const UserCommand nullUsercmd = {};

void MSG_WriteDeltaUsercmdKey(msg_t *msg, int key, const UserCommand *from, const UserCommand *to)
{
	if (!from)
		from = &nullUsercmd;
	const uint32_t dt = uint32_t(to->serverTime) - uint32_t(from->serverTime);
	if (dt < 256) {
		MSG_WriteBits(msg, 1, 1);
		MSG_WriteBits(msg, int(dt), 8);
	} else {
		MSG_WriteBits(msg, 0, 1);
		MSG_WriteBits(msg, to->serverTime, 32);
	}
	if (from->angles[0] == to->angles[0] && from->angles[1] == to->angles[1] &&
		from->angles[2] == to->angles[2] && from->forwardMove == to->forwardMove &&
		from->rightMove == to->rightMove && from->upMove == to->upMove &&
		from->buttons == to->buttons && from->weapon == to->weapon) {
		MSG_WriteBits(msg, 0, 1);
		return;
	}
	key ^= to->serverTime;
	MSG_WriteBits(msg, 1, 1);
	MSG_WriteDeltaKey(msg, key, from->angles[0], to->angles[0], 16);
	MSG_WriteDeltaKey(msg, key, from->angles[1], to->angles[1], 16);
	MSG_WriteDeltaKey(msg, key, from->angles[2], to->angles[2], 16);
	MSG_WriteDeltaKey(msg, key, from->forwardMove, to->forwardMove, 8);
	MSG_WriteDeltaKey(msg, key, from->rightMove, to->rightMove, 8);
	MSG_WriteDeltaKey(msg, key, from->upMove, to->upMove, 8);
	MSG_WriteDeltaKey(msg, key, from->buttons, to->buttons, 16);
	MSG_WriteDeltaKey(msg, key, from->weapon, to->weapon, 8);
}

// -128 has no opposite; movement code expects a symmetric range
static inline int8_t ClampMove(int v)
{
	int8_t m = int8_t(v);
	return m == -128 ? int8_t(-127) : m;
}

void MSG_ReadDeltaUsercmdKey(msg_t *msg, int key, const UserCommand *from, UserCommand *to)
{
	if (!from)
		from = &nullUsercmd;
	if (MSG_ReadBits(msg, 1))
		to->serverTime = int32_t(uint32_t(from->serverTime) + uint32_t(MSG_ReadBits(msg, 8)));
	else
		to->serverTime = MSG_ReadBits(msg, 32);
	if (MSG_ReadBits(msg, 1)) {
		key ^= to->serverTime;
		to->angles[0] = MSG_ReadDeltaKey(msg, key, from->angles[0], 16);
		to->angles[1] = MSG_ReadDeltaKey(msg, key, from->angles[1], 16);
		to->angles[2] = MSG_ReadDeltaKey(msg, key, from->angles[2], 16);
		to->forwardMove = ClampMove(MSG_ReadDeltaKey(msg, key, from->forwardMove, 8));
		to->rightMove = ClampMove(MSG_ReadDeltaKey(msg, key, from->rightMove, 8));
		to->upMove = ClampMove(MSG_ReadDeltaKey(msg, key, from->upMove, 8));
		to->buttons = MSG_ReadDeltaKey(msg, key, from->buttons, 16);
		to->weapon = uint8_t(MSG_ReadDeltaKey(msg, key, from->weapon, 8));
	} else {
		to->angles[0] = from->angles[0];
		to->angles[1] = from->angles[1];
		to->angles[2] = from->angles[2];
		to->forwardMove = from->forwardMove;
		to->rightMove = from->rightMove;
		to->upMove = from->upMove;
		to->buttons = from->buttons;
		to->weapon = from->weapon;
	}
}

// [SECTION] FIELD TABLES ----------------------------------------------------

static_assert(sizeof(EntityState) == 208, "EntityState is shared with game modules");
static_assert(sizeof(PlayerState) == 468, "PlayerState is shared with game modules");
static_assert(sizeof(UserCommand) == 24, "UserCommand is shared with game modules");
static_assert(offsetof(PlayerState, stats) == 184 && offsetof(PlayerState, persistant) == 248 &&
	offsetof(PlayerState, powerups) == 312 && offsetof(PlayerState, ammo) == 376 &&
	offsetof(PlayerState, ping) == 452);
static_assert(offsetof(UserCommand, weapon) == 20 && offsetof(UserCommand, upMove) == 23);

#define NETF(x) #x, int32_t(offsetof(EntityState, x))

// Wire order; the order is not the record's.
const NetField entityStateFields[51] = {
	{NETF(pos.trTime), 32},
	{NETF(pos.trBase[0]), 0},
	{NETF(pos.trBase[1]), 0},
	{NETF(pos.trDelta[0]), 0},
	{NETF(pos.trDelta[1]), 0},
	{NETF(pos.trBase[2]), 0},
	{NETF(apos.trBase[1]), 0},
	{NETF(pos.trDelta[2]), 0},
	{NETF(apos.trBase[0]), 0},
	{NETF(event), 10},
	{NETF(angles2[1]), 0},
	{NETF(eType), 8},
	{NETF(torsoAnim), 8},
	{NETF(eventParm), 8},
	{NETF(legsAnim), 8},
	{NETF(groundEntityNum), GENTITYNUM_BITS},
	{NETF(pos.trType), 8},
	{NETF(eFlags), 19},
	{NETF(otherEntityNum), GENTITYNUM_BITS},
	{NETF(weapon), 8},
	{NETF(clientNum), 8},
	{NETF(angles[1]), 0},
	{NETF(pos.trDuration), 32},
	{NETF(apos.trType), 8},
	{NETF(origin[0]), 0},
	{NETF(origin[1]), 0},
	{NETF(origin[2]), 0},
	{NETF(solid), 24},
	{NETF(powerups), 16},
	{NETF(modelindex), 8},
	{NETF(otherEntityNum2), GENTITYNUM_BITS},
	{NETF(loopSound), 8},
	{NETF(generic1), 8},
	{NETF(origin2[2]), 0},
	{NETF(origin2[0]), 0},
	{NETF(origin2[1]), 0},
	{NETF(modelindex2), 8},
	{NETF(angles[0]), 0},
	{NETF(time), 32},
	{NETF(apos.trTime), 32},
	{NETF(apos.trDuration), 32},
	{NETF(apos.trBase[2]), 0},
	{NETF(apos.trDelta[0]), 0},
	{NETF(apos.trDelta[1]), 0},
	{NETF(apos.trDelta[2]), 0},
	{NETF(time2), 32},
	{NETF(angles[2]), 0},
	{NETF(angles2[0]), 0},
	{NETF(angles2[2]), 0},
	{NETF(constantLight), 32},
	{NETF(frame), 16},
};
#undef NETF

#define PSF(x) #x, int32_t(offsetof(PlayerState, x))

const NetField playerStateFields[48] = {
	{PSF(commandTime), 32},
	{PSF(origin[0]), 0},
	{PSF(origin[1]), 0},
	{PSF(bobCycle), 8},
	{PSF(velocity[0]), 0},
	{PSF(velocity[1]), 0},
	{PSF(viewangles[1]), 0},
	{PSF(viewangles[0]), 0},
	{PSF(weaponTime), -16},
	{PSF(origin[2]), 0},
	{PSF(velocity[2]), 0},
	{PSF(legsTimer), 8},
	{PSF(pm_time), -16},
	{PSF(eventSequence), 16},
	{PSF(torsoAnim), 8},
	{PSF(movementDir), 4},
	{PSF(events[0]), 8},
	{PSF(legsAnim), 8},
	{PSF(events[1]), 8},
	{PSF(pm_flags), 16},
	{PSF(groundEntityNum), GENTITYNUM_BITS},
	{PSF(weaponstate), 4},
	{PSF(eFlags), 16},
	{PSF(externalEvent), 10},
	{PSF(gravity), 16},
	{PSF(speed), 16},
	{PSF(delta_angles[1]), 16},
	{PSF(externalEventParm), 8},
	{PSF(viewheight), -8},
	{PSF(damageEvent), 8},
	{PSF(damageYaw), 8},
	{PSF(damagePitch), 8},
	{PSF(damageCount), 8},
	{PSF(generic1), 8},
	{PSF(pm_type), 8},
	{PSF(delta_angles[0]), 16},
	{PSF(delta_angles[2]), 16},
	{PSF(torsoTimer), 12},
	{PSF(eventParms[0]), 8},
	{PSF(eventParms[1]), 8},
	{PSF(clientNum), 8},
	{PSF(weapon), 5},
	{PSF(viewangles[2]), 0},
	{PSF(grapplePoint[0]), 0},
	{PSF(grapplePoint[1]), 0},
	{PSF(grapplePoint[2]), 0},
	{PSF(jumppad_ent), GENTITYNUM_BITS},
	{PSF(loopSound), 16},
};
#undef PSF

constexpr int numEntityFields = int(sizeof(entityStateFields) / sizeof(entityStateFields[0]));
constexpr int numPlayerFields = int(sizeof(playerStateFields) / sizeof(playerStateFields[0]));

// Small integral floats go out in 13 bits, biased to be unsigned.
constexpr int FLOAT_INT_BITS = 13;
constexpr int FLOAT_INT_BIAS = 1 << (FLOAT_INT_BITS - 1);

// Field words are compared and moved as raw 32-bit words: a float field is
// "changed" when its bits changed (so 0.0 to -0.0 counts).
static inline int32_t FieldWord(const void *record, const NetField &f)
{
	int32_t w;
	memcpy(&w, static_cast<const byte *>(record) + f.offset, sizeof(w));
	return w;
}

static inline void SetFieldWord(void *record, const NetField &f, int32_t w)
{
	memcpy(static_cast<byte *>(record) + f.offset, &w, sizeof(w));
}

// For each 32-bit word of a record, the row of the field held there plus
// one (0: no field), so that the last changed field comes from the changed
// words alone, found by comparing the records eight bytes at a time.
constexpr int ENTITY_WORDS = int(sizeof(EntityState) / 4);
constexpr int PLAYER_WORDS = int(sizeof(PlayerState) / 4);
struct FieldRanks {
	uint8_t entity[ENTITY_WORDS];
	uint8_t player[PLAYER_WORDS];
};

static const FieldRanks &MSG_FieldRanks()
{
	static const FieldRanks ranks = [] {
		FieldRanks r = {};
		for (int i = 0; i < numEntityFields; i++)
			r.entity[entityStateFields[i].offset / 4] = uint8_t(i + 1);
		for (int i = 0; i < numPlayerFields; i++)
			r.player[playerStateFields[i].offset / 4] = uint8_t(i + 1);
		return r;
	}();
	return ranks;
}

static_assert(sizeof(EntityState) % 4 == 0 && sizeof(PlayerState) % 4 == 0);
static_assert(ENTITY_WORDS == int(sizeof(entityStateFields) / sizeof(entityStateFields[0])) + 1,
	"an entity's words are its number and its fields");

static inline uint64_t MSG_Load64(const byte *p)
{
	uint64_t v;
	memcpy(&v, p, sizeof(v));
	return v;
}

static inline void MSG_RankWord(const byte *a, const byte *b, int w, const uint8_t *rank, int *lc)
{
	uint32_t x, y;
	memcpy(&x, a + 4 * w, 4);
	memcpy(&y, b + 4 * w, 4);
	if (x != y && rank[w] > *lc)
		*lc = rank[w];
}

static int LastChangedField(const void *from, const void *to, int words, const uint8_t *rank)
{
	const byte *a = static_cast<const byte *>(from);
	const byte *b = static_cast<const byte *>(to);
	int lc = 0;
	int w = 0;
	for (; w + 2 <= words; w += 2) {
		if (MSG_Load64(a + 4 * w) == MSG_Load64(b + 4 * w))
			continue;
		MSG_RankWord(a, b, w, rank, &lc);
		MSG_RankWord(a, b, w + 1, rank, &lc);
	}
	if (w < words)
		MSG_RankWord(a, b, w, rank, &lc);
	return lc;
}

// Reads the way MSG_ReadBits does, in a run at a local position when the
// message is in bit mode; the message's positions (and the coder's bloc)
// are brought up to date by MSG_SyncFields before anyone looks at them.
struct MsgFieldReader {
	msg_t *msg;
	bool run;
	MsgBitReader r;
};

static inline void MSG_BeginFieldReads(MsgFieldReader &f, msg_t *msg, bool allowRun)
{
	f.msg = msg;
	f.run = allowRun && !msg->byteAligned && msgs.decodeReady;
	const int bound = MSG_ReadBound(msg);
	MSG_BeginBitReads(f.r, msg->data, bound, msg->bitPosition < 0 ? bound * 8 : msg->bitPosition);
}

[[gnu::always_inline]] static inline int MSG_FieldGet(MsgFieldReader &f, int bits)
{
	if (!f.run)
		return MSG_ReadBits(f.msg, bits);
	const int n = bits < 0 ? -bits : bits;
	uint32_t v = MSG_GetCoded(f.r, n);
	if (bits < 0 && n < 32 && (v & (1u << (n - 1))))
		v |= ~0u << n;
	return int32_t(v);
}

static inline void MSG_SyncFields(MsgFieldReader &f)
{
	if (!f.run)
		return;
	Huff_setBloc(f.r.pos);
	f.msg->bitPosition = f.r.pos;
	f.msg->readPosition = (f.r.pos >> 3) + 1;
}

[[gnu::always_inline]] static inline bool MSG_FieldsPastEnd(const MsgFieldReader &f)
{
	const int readPosition = f.run ? (f.r.pos >> 3) + 1 : f.msg->readPosition;
	return readPosition > f.msg->size;
}

// MSG_ReadByte, MSG_ReadShort and MSG_ReadLong with their past-the-end -1.
[[gnu::always_inline]] static inline int MSG_FieldByte(MsgFieldReader &f)
{
	const int c = MSG_FieldGet(f, 8) & 0xFF;
	return MSG_FieldsPastEnd(f) ? -1 : c;
}

[[gnu::always_inline]] static inline int MSG_FieldShort(MsgFieldReader &f)
{
	const int c = int16_t(MSG_FieldGet(f, 16));
	return MSG_FieldsPastEnd(f) ? -1 : c;
}

[[gnu::always_inline]] static inline int MSG_FieldLong(MsgFieldReader &f)
{
	const int c = MSG_FieldGet(f, 32);
	return MSG_FieldsPastEnd(f) ? -1 : c;
}

// The integral test avoids the float-to-int conversion outside its range.
static inline bool SmallIntegralFloat(float f, int *trunc)
{
	if (!(f >= -float(FLOAT_INT_BIAS) && f < float(FLOAT_INT_BIAS)))
		return false;
	int t = int(f);
	if (float(t) != f)
		return false;
	*trunc = t;
	return true;
}

[[gnu::always_inline]] static inline void MSG_WriteFloatField(MsgFieldWriter &f, int32_t word)
{
	int trunc;
	if (SmallIntegralFloat(BitsFloat(word), &trunc)) {
		MSG_Field(f, 0, 1);
		MSG_Field(f, trunc + FLOAT_INT_BIAS, FLOAT_INT_BITS);
	} else {
		MSG_Field(f, 1, 1);
		MSG_Field(f, word, 32);
	}
}

[[gnu::always_inline]] static inline void MSG_ReadFloatField(MsgFieldReader &f, void *to, const NetField &field, bool print)
{
	if (MSG_FieldGet(f, 1) == 0) {
		int trunc = MSG_FieldGet(f, FLOAT_INT_BITS) - FLOAT_INT_BIAS;
		SetFieldWord(to, field, FloatBits(float(trunc)));
		if (print)
			Com_Printf("%s:%i ", field.name, trunc);
	} else {
		int32_t w = MSG_FieldGet(f, 32);
		SetFieldWord(to, field, w);
		if (print)
			Com_Printf("%s:%f ", field.name, double(BitsFloat(w)));
	}
}

// cl_shownet belongs to the client; it is looked up on first use so that a
// process without a client never depends on it.
static ConsoleVariable *MSG_Shownet()
{
	static ConsoleVariable *shownet;
	if (!shownet)
		shownet = Cvar_Get("cl_shownet", "0", CVAR_TEMP);
	return shownet;
}

// [SECTION] ENTITIES --------------------------------------------------------

void MSG_WriteDeltaEntity(msg_t *msg, const EntityState *from, const EntityState *to, bool force)
{
	MsgFieldWriter f;
	if (!to) {
		if (from) {
			MSG_BeginFields(f, msg, GENTITYNUM_BITS + MSG_MAX_CODED_BYTE);
			MSG_Field(f, from->number, GENTITYNUM_BITS);
			MSG_Field(f, 1, 1);
			MSG_EndFields(f);
		}
		return;
	}
	static const EntityState zero = {};
	if (!from)
		from = &zero;
	// A game module's bad number ends the map, not the process.
	if (to->number < 0 || to->number >= MAX_GENTITIES)
		Com_Error(ErrorDrop, "MSG_WriteDeltaEntity: Bad entity number: %i", to->number);

	const int lc = LastChangedField(from, to, ENTITY_WORDS, MSG_FieldRanks().entity);
	if (lc == 0) {
		if (force) {
			MSG_BeginFields(f, msg, GENTITYNUM_BITS + MSG_MAX_CODED_BYTE);
			MSG_Field(f, to->number, GENTITYNUM_BITS);
			MSG_Field(f, 0, 1);   // not removed
			MSG_Field(f, 0, 1);   // no delta
			MSG_EndFields(f);
		}
		return;
	}

	MSG_BeginFields(f, msg, GENTITYNUM_BITS + 2 * MSG_MAX_CODED_BYTE + lc * MSG_MAX_FIELD);
	MSG_Field(f, to->number, GENTITYNUM_BITS);
	MSG_Field(f, 0, 1);
	MSG_Field(f, 1, 1);
	MSG_Field(f, lc, 8);
	for (int i = 0; i < lc; i++) {
		const NetField &field = entityStateFields[i];
		const int32_t toW = FieldWord(to, field);
		if (FieldWord(from, field) == toW) {
			MSG_Field(f, 0, 1);
			continue;
		}
		MSG_Field(f, 1, 1);
		if (field.bits == 0) {
			if (BitsFloat(toW) == 0.0f) {
				MSG_Field(f, 0, 1);
			} else {
				MSG_Field(f, 1, 1);
				MSG_WriteFloatField(f, toW);
			}
		} else {
			if (toW == 0) {
				MSG_Field(f, 0, 1);
			} else {
				MSG_Field(f, 1, 1);
				MSG_Field(f, toW, field.bits);
			}
		}
	}
	MSG_EndFields(f);
}

void MSG_ReadDeltaEntity(msg_t *msg, const EntityState *from, EntityState *to, int number)
{
	if (number < 0 || number >= MAX_GENTITIES)
		Com_Error(ErrorDrop, "Bad delta entity number: %i", number);
	static const EntityState zero = {};
	if (!from)
		from = &zero;

	const int shownet = MSG_Shownet()->integer;
	const bool print = shownet >= 2 || shownet == -1;
	const int startBit = msg->bitPosition - GENTITYNUM_BITS;

	MsgFieldReader f;
	MSG_BeginFieldReads(f, msg, !print);
	if (MSG_FieldGet(f, 1) == 1) {
		MSG_SyncFields(f);
		memset(to, 0, sizeof(*to));
		to->number = EntityNumberNone;
		if (print)
			Com_Printf("%3i: #%-3i remove\n", msg->readPosition, number);
		return;
	}
	if (MSG_FieldGet(f, 1) == 0) {
		MSG_SyncFields(f);
		if (to != from)
			*to = *from;
		to->number = number;
		return;
	}

	const int lc = MSG_FieldByte(f);
	if (lc > numEntityFields || lc < 0 || MSG_FieldsPastEnd(f)) {
		MSG_SyncFields(f);
		Com_Error(ErrorDrop, "invalid entityState field count");
	}

	// Every word but the number is a field: the record starts as "from" and
	// takes the changed fields.
	if (to != from)
		*to = *from;
	to->number = number;
	if (print)
		Com_Printf("%3i: #%-3i ", msg->readPosition, to->number);

	for (int i = 0; i < lc; i++) {
		const NetField &field = entityStateFields[i];
		if (!MSG_FieldGet(f, 1))
			continue;
		if (field.bits == 0) {
			if (MSG_FieldGet(f, 1) == 0)
				SetFieldWord(to, field, FloatBits(0.0f));
			else
				MSG_ReadFloatField(f, to, field, print);
		} else {
			if (MSG_FieldGet(f, 1) == 0) {
				SetFieldWord(to, field, 0);
			} else {
				int32_t w = MSG_FieldGet(f, field.bits);
				SetFieldWord(to, field, w);
				if (print)
					Com_Printf("%s:%i ", field.name, w);
			}
		}
	}
	MSG_SyncFields(f);

	if (print)
		Com_Printf(" (%i bits)\n", msg->bitPosition - startBit);
}

// [SECTION] PLAYER STATES ---------------------------------------------------

void MSG_WriteDeltaPlayerstate(msg_t *msg, const PlayerState *from, const PlayerState *to)
{
	static const PlayerState dummy = {};
	if (!from)
		from = &dummy;

	auto changeMask = [](const int32_t *oldValues, const int32_t *newValues, int count) {
		int mask = 0;
		for (int i = 0; i < count; i++)
			if (newValues[i] != oldValues[i])
				mask |= 1 << i;
		return mask;
	};
	const int lc = LastChangedField(from, to, PLAYER_WORDS, MSG_FieldRanks().player);
	const int statsbits = changeMask(from->stats, to->stats, MAX_STATS);
	const int persistantbits = changeMask(from->persistant, to->persistant, MAX_PERSISTANT);
	const int ammobits = changeMask(from->ammo, to->ammo, MAX_WEAPONS);
	const int powerupbits = changeMask(from->powerups, to->powerups, MAX_POWERUPS);

	const int arrayBits = 1 + 4 * (1 + 2 * MSG_MAX_CODED_BYTE) +
		MSG_MAX_CODED_LONG * std::popcount(uint32_t(statsbits | persistantbits << 16)) +
		MSG_MAX_CODED_LONG * std::popcount(uint32_t(ammobits | powerupbits << 16));
	MsgFieldWriter f;
	MSG_BeginFields(f, msg, MSG_MAX_CODED_BYTE + lc * MSG_MAX_FIELD + arrayBits);
	MSG_Field(f, lc, 8);
	for (int i = 0; i < lc; i++) {
		const NetField &field = playerStateFields[i];
		const int32_t toW = FieldWord(to, field);
		if (FieldWord(from, field) == toW) {
			MSG_Field(f, 0, 1);
			continue;
		}
		MSG_Field(f, 1, 1);
		if (field.bits == 0)
			MSG_WriteFloatField(f, toW);
		else
			MSG_Field(f, toW, field.bits);
	}

	if (!statsbits && !persistantbits && !ammobits && !powerupbits) {
		MSG_Field(f, 0, 1);
		MSG_EndFields(f);
		return;
	}
	MSG_Field(f, 1, 1);

	auto writeArray = [&f](int mask, const int32_t *values, int count, bool wide) {
		if (!mask) {
			MSG_Field(f, 0, 1);
			return;
		}
		MSG_Field(f, 1, 1);
		MSG_Field(f, mask, 16);
		for (int i = 0; i < count; i++) {
			if (mask & (1 << i))
				MSG_Field(f, values[i], wide ? 32 : 16);
		}
	};
	writeArray(statsbits, to->stats, MAX_STATS, false);
	writeArray(persistantbits, to->persistant, MAX_PERSISTANT, false);
	writeArray(ammobits, to->ammo, MAX_WEAPONS, false);
	writeArray(powerupbits, to->powerups, MAX_POWERUPS, true);
	MSG_EndFields(f);
}

void MSG_ReadDeltaPlayerstate(msg_t *msg, const PlayerState *from, PlayerState *to)
{
	static const PlayerState dummy = {};
	if (!from)
		from = &dummy;
	if (to != from)
		*to = *from;

	const int shownet = MSG_Shownet()->integer;
	const bool print = shownet >= 2 || shownet == -2;
	const int startBit = msg->bitPosition;
	if (print)
		Com_Printf("%3i: playerstate ", msg->readPosition);

	MsgFieldReader f;
	MSG_BeginFieldReads(f, msg, !print && shownet != 4);
	const int lc = MSG_FieldByte(f);
	if (lc > numPlayerFields || lc < 0 || MSG_FieldsPastEnd(f)) {
		MSG_SyncFields(f);
		Com_Error(ErrorDrop, "invalid playerState field count");
	}

	for (int i = 0; i < lc; i++) {
		const NetField &field = playerStateFields[i];
		if (!MSG_FieldGet(f, 1))
			continue;   // "to" already holds "from"'s word
		if (field.bits == 0) {
			MSG_ReadFloatField(f, to, field, print);
		} else {
			int32_t w = MSG_FieldGet(f, field.bits);
			SetFieldWord(to, field, w);
			if (print)
				Com_Printf("%s:%i ", field.name, w);
		}
	}

	if (MSG_FieldGet(f, 1)) {
		auto readArray = [&f, shownet](const char *name, int32_t *values, int count, bool wide) {
			if (!MSG_FieldGet(f, 1))
				return;
			if (shownet == 4)
				Com_Printf("%s ", name);
			const int bits = MSG_FieldGet(f, 16);
			for (int i = 0; i < count; i++) {
				if (bits & (1 << i))
					values[i] = wide ? MSG_FieldLong(f) : MSG_FieldShort(f);
			}
		};
		readArray("PS_STATS", to->stats, MAX_STATS, false);
		readArray("PS_PERSISTANT", to->persistant, MAX_PERSISTANT, false);
		readArray("PS_AMMO", to->ammo, MAX_WEAPONS, false);
		readArray("PS_POWERUPS", to->powerups, MAX_POWERUPS, true);
	}
	MSG_SyncFields(f);

	if (print)
		Com_Printf(" (%i bits)\n", msg->bitPosition - startBit);
}
