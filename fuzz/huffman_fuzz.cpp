// The adaptive Huffman stream decoder (a connect request's body) on hostile
// bytes, in an array of exactly its stated capacity, and every byte string
// through the encoder and back.
//
// Input: one byte of options (low four bits: the byte offset the coded part
// starts at; the rest: spare capacity behind the data), then the message.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > MAX_MSGLEN)
		return 0;
	const int offset = data[0] & 15;
	const int spare = data[0] >> 4;
	const int length = int(size - 1);

	// Decoding: the declared length may claim more than arrived or fits.
	{
		std::vector<byte> buffer(size_t(length + spare));
		if (length)
			memcpy(buffer.data(), data + 1, size_t(length));
		msg_t msg;
		MSG_InitOOB(&msg, buffer.data(), int(buffer.size()));
		msg.size = length;
		Huff_Decompress(&msg, offset);
		if (length > offset && (msg.size < offset || msg.size > msg.maxsize))
			abort();
	}

	// Round trip: what the encoder writes decodes to the same bytes.
	{
		std::vector<byte> buffer(size_t(length + spare + 64));
		if (length)
			memcpy(buffer.data(), data + 1, size_t(length));
		msg_t msg;
		MSG_InitOOB(&msg, buffer.data(), int(buffer.size()));
		msg.size = length;
		Huff_Compress(&msg, offset);
		if (msg.overflowed || length <= offset)
			return 0;
		Huff_Decompress(&msg, offset);
		if (msg.size != length || memcmp(buffer.data(), data + 1, size_t(length)) != 0)
			abort();
	}
	return 0;
}
