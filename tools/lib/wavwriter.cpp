// WAV writer: RIFF/WAVE files for the sound tests, written byte by byte in
// little-endian order so the files are the same on every host.
#include "tools/tools.h"

namespace kvjw_tools {

// Turns samples and a format into RIFF chunks, then frames the chunks as one byte vector. The
// chunk makers fill only a tag and a body; BuildRiff adds lengths and padding, so a caller can
// alter a chunk in between. BuildWav16 runs the whole path for 16-bit PCM.
static void PutLE16(std::vector<uint8_t> &out, uint16_t v)
{
	out.push_back(uint8_t(v));
	out.push_back(uint8_t(v >> 8));
}

RiffChunk WavFmtChunk(const WavFormat &format)
{
	RiffChunk c;
	c.tag = "fmt ";
	PutLE16(c.body, format.formatTag);
	PutLE16(c.body, format.channels);
	PutLE32(c.body, format.rate);
	// Bytes of one sample across the channels: 16-bit stereo gives 2 * (16 / 8) = 4, so at 22050
	// Hz the byte rate is 88200.
	uint32_t blockAlign = uint32_t(format.channels) * (format.bits / 8);
	PutLE32(c.body, format.rate * blockAlign);
	PutLE16(c.body, uint16_t(blockAlign));
	PutLE16(c.body, format.bits);
	c.body.insert(c.body.end(), format.extraBytes, 0);
	return c;
}

RiffChunk WavData16(const std::vector<int16_t> &samples)
{
	RiffChunk c;
	c.tag = "data";
	for (int16_t s : samples)
		PutLE16(c.body, uint16_t(s));
	return c;
}

RiffChunk WavData8(const std::vector<uint8_t> &samples)
{
	RiffChunk c;
	c.tag = "data";
	c.body = samples;
	return c;
}

std::vector<uint8_t> BuildRiff(const std::vector<RiffChunk> &chunks)
{
	std::vector<uint8_t> body;
	for (const RiffChunk &c : chunks) {
		for (int i = 0; i < 4; i++)
			body.push_back(i < int(c.tag.size()) ? uint8_t(c.tag[i]) : uint8_t(' '));
		PutLE32(body, c.lengthField >= 0 ? uint32_t(c.lengthField) : uint32_t(c.body.size()));
		body.insert(body.end(), c.body.begin(), c.body.end());
		// The pad byte stays out of the chunk's own length, but the RIFF length below counts it: a
		// 3-byte body has length 3 and takes 4 bytes.
		if (c.body.size() & 1)
			body.push_back(0);
	}
	std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
	PutLE32(out, uint32_t(body.size() + 4));
	out.insert(out.end(), {'W', 'A', 'V', 'E'});
	out.insert(out.end(), body.begin(), body.end());
	return out;
}

std::vector<uint8_t> BuildWav16(uint16_t channels, uint32_t rate, const std::vector<int16_t> &samples)
{
	WavFormat format;
	format.channels = channels;
	format.rate = rate;
	return BuildRiff({WavFmtChunk(format), WavData16(samples)});
}

} // namespace kvjw_tools
