// The message bit writer and reader as they were first written: one bit at
// a time, codes sent and received by walking the static code's trees. The
// engine's word-wise paths must leave the same bytes, positions, sizes and
// flags, and read the same values, on every input.
#pragma once

#include <cstring>

#include "net/net_local.h"

namespace bit_reference {

// The length of a byte's code in the compressor tree.
inline int CodeLength(int symbol)
{
	int length = 0;
	for (const HuffmanNode *n = MSG_StaticCode()->compressor.loc[symbol]; n && n->parent; n = n->parent)
		length++;
	return length;
}

inline void WriteBits(msg_t *msg, int value, int bits)
{
	if (msg->size < 0 || msg->maxsize - msg->size < 4) {
		msg->overflowed = 1;
		return;
	}
	if (bits < 0)
		bits = -bits;
	uint32_t v = uint32_t(value);
	if (msg->byteAligned) {
		byte *out = msg->data + msg->size;
		for (int i = 0; i < bits / 8; i++)
			out[i] = byte(v >> (8 * i));
		msg->size += bits >> 3;
		msg->bitPosition += bits;
		return;
	}
	if (bits < 32)
		v &= (1u << bits) - 1;
	const int raw = bits & 7;
	int need = raw;
	for (int i = raw; i < bits; i += 8)
		need += CodeLength(int((v >> i) & 0xFF));
	const int start = msg->bitPosition;
	if (start < 0 || ((start + need) >> 3) >= msg->maxsize) {
		msg->overflowed = 1;
		return;
	}
	HuffmanTree *tree = const_cast<HuffmanTree *>(&MSG_StaticCode()->compressor);
	int pos = start;
	for (int i = 0; i < raw; i++)
		Huff_putBit(int((v >> i) & 1), msg->data, &pos, msg->maxsize);
	for (int i = raw; i < bits; i += 8)
		Huff_offsetTransmit(tree, int((v >> i) & 0xFF), msg->data, &pos, msg->maxsize);
	msg->bitPosition = pos;
	msg->size = (pos >> 3) + 1;
	if ((pos & 7) == 0)
		msg->data[pos >> 3] = 0;
}

inline int ReadBits(msg_t *msg, int bits)
{
	const bool sgn = bits < 0;
	if (sgn)
		bits = -bits;
	const int bound = msg->size < 0 ? 0 : (msg->size < msg->maxsize ? msg->size : msg->maxsize);
	uint32_t value = 0;
	if (msg->byteAligned) {
		for (int i = 0; i < bits / 8; i++) {
			const int p = msg->readPosition + i;
			value |= uint32_t(p >= 0 && p < bound ? msg->data[p] : 0xFF) << (8 * i);
		}
		if (bits == 16)
			value = uint32_t(int32_t(int16_t(uint16_t(value))));
		msg->readPosition += bits >> 3;
		msg->bitPosition += bits;
	} else {
		const int raw = bits & 7;
		int pos = msg->bitPosition < 0 ? bound * 8 : msg->bitPosition;
		for (int i = 0; i < raw; i++)
			value |= uint32_t(Huff_getBit(msg->data, &pos, bound)) << i;
		for (int i = raw; i < bits; i += 8) {
			int sym = 0;
			Huff_offsetReceive(MSG_StaticCode()->decompressor.tree, &sym, msg->data, &pos, bound);
			value |= uint32_t(sym) << i;
		}
		Huff_setBloc(pos);
		msg->bitPosition = pos;
		msg->readPosition = (pos >> 3) + 1;
	}
	if (sgn && bits > 0 && bits < 32 && (value & (1u << (bits - 1))))
		value |= ~0u << bits;
	return int32_t(value);
}

} // namespace bit_reference
