// The DEFLATE decoder on hostile streams, into an output array of exactly
// the room it is told of, checked against zlib's decoder (what zlib decodes
// into the room must decode here to the same bytes), and against its own
// counting mode (no destination).
//
// Input: two bytes of output room (little-endian, times 4), then the stream.
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "core/core_local.h"
#include "fuzz/fuzz_support.h"

namespace {

// zlib's answer for a raw stream: Z_STREAM_END with the output, or an error.
int Inflate(const uint8_t *in, size_t inLength, std::vector<uint8_t> *out, size_t room)
{
	z_stream z = {};
	if (inflateInit2(&z, -15) != Z_OK)
		abort();
	out->assign(room + 1, 0);
	z.next_in = const_cast<Bytef *>(in);
	z.avail_in = uInt(inLength);
	z.next_out = out->data();
	z.avail_out = uInt(out->size());
	int r = inflate(&z, Z_FINISH);
	out->resize(z.total_out);
	inflateEnd(&z);
	return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 2)
		return 0;
	const uint32_t room = (uint32_t(data[0]) | uint32_t(data[1]) << 8) * 4;
	const uint8_t *stream = data + 2;
	const uint32_t streamLength = uint32_t(size - 2);

	std::vector<byte> dest(room);
	uint32_t destlen = room, sourcelen = streamLength;
	// The source is copied to an array of its exact size so a read past it
	// is caught.
	std::vector<byte> source(stream, stream + streamLength);
	int r = puff(room ? dest.data() : nullptr, &destlen, source.data(), &sourcelen);
	if (r < -10 || r > 2)
		abort();
	// Without a destination (no room) the count is not bounded by the room.
	if (r <= 0 && ((room && destlen > room) || sourcelen > streamLength))
		abort();
	if (room == 0)
		return 0;

	// Counting gives the same result while the output fits.
	uint32_t countlen = room, countsource = streamLength;
	int counted = puff(nullptr, &countlen, source.data(), &countsource);
	if (r == 0 && (counted != 0 || countlen != destlen || countsource != sourcelen))
		abort();

	// A stream both accept decodes to the same bytes; one zlib decodes into
	// the room is decoded here too.
	std::vector<uint8_t> inflated;
	int z = Inflate(source.data(), r == 0 ? sourcelen : streamLength, &inflated, room);
	if (z == Z_STREAM_END && inflated.size() <= room) {
		if (r != 0 || inflated.size() != destlen || memcmp(inflated.data(), dest.data(), destlen))
			abort();
	}
	return 0;
}
