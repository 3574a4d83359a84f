// Image file writers for the decoders' fixtures (see tools.h).
#include "tools/tools.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace kvjw_tools {

// Encodes an image as TGA, BMP, PCX or PNG, each writer building the whole file in a vector that
// it returns. The first three read RGBA pixels through PixelAt, and their palette forms run
// BuildPalette first so that the colour table and the pixel indexes agree. The PNG writer starts
// from an array of samples instead: PngPass appends the filtered scanlines of each pass to one
// buffer, which is compressed as a single stream and only then cut into chunks.
static void PutLE16(std::vector<uint8_t> &out, uint32_t v)
{
	out.push_back(uint8_t(v));
	out.push_back(uint8_t(v >> 8));
}

static void PutBE32(std::vector<uint8_t> &out, uint32_t v)
{
	for (int shift = 24; shift >= 0; shift -= 8)
		out.push_back(uint8_t(v >> shift));
}

static const uint8_t *PixelAt(const RgbaImage &image, int x, int y)
{
	return &image.rgba[(size_t(y) * image.width + x) * 4];
}

// The image's colours (RGB) in first-seen order, at most 256, and each
// pixel's index.
static void BuildPalette(const RgbaImage &image, std::vector<uint8_t> *palette, std::vector<uint8_t> *indexes)
{
	palette->clear();
	indexes->clear();
	for (int y = 0; y < image.height; y++) {
		for (int x = 0; x < image.width; x++) {
			const uint8_t *p = PixelAt(image, x, y);
			size_t found = palette->size() / 3;
			for (size_t i = 0; i < palette->size() / 3; i++) {
				// Alpha is not compared, so pixels that differ in alpha alone share an entry.
				if (!memcmp(&(*palette)[i * 3], p, 3)) {
					found = i;
					break;
				}
			}
			// With 256 colours held, a new one is not added: found stays 256 and the clamp below
			// stores 255, so the pixel takes the last entry's colour.
			if (found == palette->size() / 3 && found < 256)
				palette->insert(palette->end(), p, p + 3);
			indexes->push_back(uint8_t(std::min<size_t>(found, 255)));
		}
	}
}

// ---- TGA --------------------------------------------------------------------

static void PutTgaPixel(std::vector<uint8_t> &out, const uint8_t *p, int pixelSize)
{
	if (pixelSize == 8) {
		out.push_back(p[0]);
		return;
	}
	out.push_back(p[2]);
	out.push_back(p[1]);
	out.push_back(p[0]);
	if (pixelSize == 32)
		out.push_back(p[3]);
}

std::vector<uint8_t> WriteTga(const RgbaImage &image, int type, int pixelSize, bool topDown)
{
	std::vector<uint8_t> out = {0, 0, uint8_t(type), 0, 0, 0, 0, 0, 0, 0, 0, 0};
	PutLE16(out, uint32_t(image.width));
	PutLE16(out, uint32_t(image.height));
	out.push_back(uint8_t(pixelSize));
	// Bit 5 of the descriptor says that the top row comes first; with it clear the rows have to go
	// out bottom first, as the loop below arranges.
	out.push_back(topDown ? 0x20 : 0);
	// the pixels in file order, one stream (packets run on across rows)
	std::vector<const uint8_t *> pixels;
	for (int row = 0; row < image.height; row++) {
		int y = topDown ? row : image.height - 1 - row;
		for (int x = 0; x < image.width; x++)
			pixels.push_back(PixelAt(image, x, y));
	}
	if (type != 10) {
		for (const uint8_t *p : pixels)
			PutTgaPixel(out, p, pixelSize);
		return out;
	}
	size_t bytes = size_t(pixelSize / 8);
	// Alpha counts only when it is written, so at 24 bits two pixels that differ in alpha alone
	// still join a run.
	auto same = [&](size_t a, size_t b) { return !memcmp(pixels[a], pixels[b], bytes == 4 ? 4 : 3); };
	for (size_t i = 0; i < pixels.size();) {
		size_t run = 1;
		while (i + run < pixels.size() && run < 128 && same(i, i + run))
			run++;
		if (run >= 2) {
			// The high bit marks a run and the low seven bits hold its length less one: 5 pixels
			// give 0x84, and the longest run, 128, gives 0xFF.
			out.push_back(uint8_t(0x80 | (run - 1)));
			PutTgaPixel(out, pixels[i], pixelSize);
			i += run;
			continue;
		}
		size_t raw = 1;
		// A raw packet stops before a pixel that equals its successor and leaves the pair to a
		// run. For A B C C C it takes A and B, and a run of 3 follows.
		while (i + raw < pixels.size() && raw < 128 && !(i + raw + 1 < pixels.size() && same(i + raw, i + raw + 1)))
			raw++;
		out.push_back(uint8_t(raw - 1));
		for (size_t k = 0; k < raw; k++)
			PutTgaPixel(out, pixels[i + k], pixelSize);
		i += raw;
	}
	return out;
}

// ---- BMP --------------------------------------------------------------------

std::vector<uint8_t> WriteBmp(const RgbaImage &image, int bits, bool topDown, int infoSize)
{
	std::vector<uint8_t> palette, indexes;
	if (bits == 8)
		BuildPalette(image, &palette, &indexes);
	size_t rowBytes = size_t(image.width) * size_t(bits / 8);
	// Rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes and a stride
	// of 16.
	size_t stride = (rowBytes + 3) & ~size_t(3);
	uint32_t offset = 14 + uint32_t(infoSize) + (bits == 8 ? 1024 : 0);
	uint32_t size = offset + uint32_t(stride * size_t(image.height));
	std::vector<uint8_t> out = {'B', 'M'};
	PutLE32(out, size);
	PutLE32(out, 0);
	PutLE32(out, offset);
	PutLE32(out, uint32_t(infoSize));
	PutLE32(out, uint32_t(image.width));
	PutLE32(out, uint32_t(topDown ? -image.height : image.height));
	PutLE16(out, 1);
	PutLE16(out, uint32_t(bits));
	for (int i = 0; i < 6; i++)
		PutLE32(out, 0);
	// The fields so far fill a 40-byte info header. A larger one is made up with zeros so that
	// what follows starts where offset says; a smaller infoSize would cut into the fields.
	out.resize(14 + size_t(infoSize), 0);
	if (bits == 8) {
		for (int i = 0; i < 256; i++) {
			bool used = size_t(i) < palette.size() / 3;
			out.push_back(used ? palette[i * 3 + 2] : 0);
			out.push_back(used ? palette[i * 3 + 1] : 0);
			out.push_back(used ? palette[i * 3 + 0] : 0);
			out.push_back(0);
		}
	}
	for (int row = 0; row < image.height; row++) {
		int y = topDown ? row : image.height - 1 - row;
		size_t start = out.size();
		for (int x = 0; x < image.width; x++) {
			const uint8_t *p = PixelAt(image, x, y);
			if (bits == 8) {
				out.push_back(indexes[size_t(y) * image.width + x]);
			} else if (bits == 16) {
				// Five bits a channel, red highest: red 255, green 128, blue 8 gives 31 << 10 | 16
				// << 5 | 1 = 0x7E01.
				PutLE16(out, uint32_t((p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3)));
			} else {
				out.push_back(p[2]);
				out.push_back(p[1]);
				out.push_back(p[0]);
				if (bits == 32)
					out.push_back(p[3]);
			}
		}
		out.resize(start + stride, 0);
	}
	return out;
}

// ---- PCX --------------------------------------------------------------------

std::vector<uint8_t> WritePcx(const RgbaImage &image, int bytesPerLine)
{
	std::vector<uint8_t> palette, indexes;
	BuildPalette(image, &palette, &indexes);
	std::vector<uint8_t> out(128, 0);
	out[0] = 0x0A;
	out[1] = 5;
	out[2] = 1;
	out[3] = 8;
	out[8] = uint8_t(image.width - 1);
	out[9] = uint8_t((image.width - 1) >> 8);
	out[10] = uint8_t(image.height - 1);
	out[11] = uint8_t((image.height - 1) >> 8);
	out[65] = 1;
	out[66] = uint8_t(bytesPerLine);
	out[67] = uint8_t(bytesPerLine >> 8);
	for (int y = 0; y < image.height; y++) {
		// bytesPerLine must be at least the image width, since the row is copied into a line of
		// that length; what lies beyond the width stays zero.
		std::vector<uint8_t> line(size_t(bytesPerLine), 0);
		for (int x = 0; x < image.width; x++)
			line[size_t(x)] = indexes[size_t(y) * image.width + x];
		for (size_t i = 0; i < line.size();) {
			size_t run = 1;
			while (i + run < line.size() && run < 63 && line[i + run] == line[i])
				run++;
			// A value of 0xC0 or more needs a count even when single, or it would be read as a
			// count itself: one 0xC5 becomes 0xC1 0xC5.
			if (run > 1 || line[i] >= 0xC0) {
				out.push_back(uint8_t(0xC0 | run));
				out.push_back(line[i]);
			} else {
				out.push_back(line[i]);
			}
			i += run;
		}
	}
	out.push_back(12);
	palette.resize(768, 0);
	out.insert(out.end(), palette.begin(), palette.end());
	return out;
}

// ---- PNG --------------------------------------------------------------------

int PngChannels(int colorType)
{
	switch (colorType) {
	case 2: return 3;
	case 4: return 2;
	case 6: return 4;
	default: return 1;
	}
}

// The length counts the data alone, but the CRC covers the four type bytes too, which is why start
// is taken after the length is written.
void PngChunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data)
{
	PutBE32(out, uint32_t(data.size()));
	size_t start = out.size();
	out.insert(out.end(), type, type + 4);
	out.insert(out.end(), data.begin(), data.end());
	uint32_t crc = uint32_t(crc32(0, &out[start], uInt(out.size() - start)));
	PutBE32(out, crc);
}

// Packs the pixels (x0 + i dx, y0 + j dy) into filtered scanlines.
static void PngPass(const PngDesc &d, int x0, int y0, int dx, int dy, std::vector<uint8_t> &raw, int *filterTurn)
{
	int channels = PngChannels(d.colorType);
	// Rounds up the pixels that the pass picks: width 10, x0 4 and dx 8 give (10 - 4 + 7) / 8 = 1.
	// A pass with none adds nothing, not even a filter byte.
	int passWidth = d.width > x0 ? (d.width - x0 + dx - 1) / dx : 0;
	int passHeight = d.height > y0 ? (d.height - y0 + dy - 1) / dy : 0;
	if (!passWidth || !passHeight)
		return;
	int bitsPerPixel = channels * d.bitDepth;
	int unit = std::max(1, bitsPerPixel / 8);
	size_t lineBytes = (size_t(passWidth) * bitsPerPixel + 7) / 8;
	// Each pass is filtered as an image of its own, so the row above its first row counts as
	// zeros.
	std::vector<uint8_t> previous(lineBytes, 0);
	for (int j = 0; j < passHeight; j++) {
		std::vector<uint8_t> line(lineBytes, 0);
		int y = y0 + j * dy;
		size_t bit = 0;
		for (int i = 0; i < passWidth; i++) {
			int x = x0 + i * dx;
			for (int c = 0; c < channels; c++) {
				uint32_t v = d.samples[(size_t(y) * d.width + x) * channels + c];
				if (d.bitDepth == 16) {
					line[bit / 8] = uint8_t(v >> 8);
					line[bit / 8 + 1] = uint8_t(v);
				} else if (d.bitDepth == 8) {
					line[bit / 8] = uint8_t(v);
				} else {
					// Small samples fill a byte from the high bits down: at depth 2 the second one
					// starts at bit 2 and moves left by 8 - 2 - 2 = 4. A sample too large for its
					// depth would spill into its neighbour.
					line[bit / 8] |= uint8_t(v << (8 - d.bitDepth - bit % 8));
				}
				bit += size_t(d.bitDepth);
			}
		}
		// The turn is kept by the caller, so the five filters go on rotating across interlace
		// passes.
		int filter = (*filterTurn)++ % 5;
		raw.push_back(uint8_t(filter));
		for (size_t k = 0; k < lineBytes; k++) {
			int left = k >= size_t(unit) ? line[k - unit] : 0;
			int up = previous[k];
			int upLeft = k >= size_t(unit) ? previous[k - unit] : 0;
			int predictor = 0;
			if (filter == 1)
				predictor = left;
			else if (filter == 2)
				predictor = up;
			else if (filter == 3)
				predictor = (left + up) / 2;
			else if (filter == 4) {
				// The neighbour nearest to the estimate p wins, ties going to left, then up. Left
				// 10, up 20 and upLeft 12 give p = 18 and distances 8, 2 and 6, so up is taken.
				int p = left + up - upLeft;
				int pa = abs(p - left), pb = abs(p - up), pc = abs(p - upLeft);
				predictor = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
			}
			// The difference wraps modulo 256. Predictions use unfiltered bytes, so line and
			// previous must not be overwritten with the result.
			raw.push_back(uint8_t(line[k] - predictor));
		}
		previous = line;
	}
}

std::vector<uint8_t> WritePng(const PngDesc &d)
{
	std::vector<uint8_t> out = {137, 80, 78, 71, 13, 10, 26, 10};
	std::vector<uint8_t> ihdr;
	PutBE32(ihdr, uint32_t(d.width));
	PutBE32(ihdr, uint32_t(d.height));
	ihdr.insert(ihdr.end(), {uint8_t(d.bitDepth), uint8_t(d.colorType), 0, 0, uint8_t(d.interlace)});
	PngChunk(out, "IHDR", ihdr);
	if (d.extraChunks)
		PngChunk(out, "zeRo", {});
	if (!d.palette.empty())
		PngChunk(out, "PLTE", d.palette);
	if (!d.transparency.empty())
		PngChunk(out, "tRNS", d.transparency);

	std::vector<uint8_t> raw;
	int filterTurn = 0;
	if (d.interlace) {
		static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4},
			{1, 0, 2, 2}, {0, 1, 1, 2}};
		for (const auto &p : passes)
			PngPass(d, p[0], p[1], p[2], p[3], raw, &filterTurn);
	} else {
		PngPass(d, 0, 0, 1, 1, raw, &filterTurn);
	}
	uLongf packedSize = compressBound(uLong(raw.size()));
	std::vector<uint8_t> packed(packedSize);
	compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 6);
	packed.resize(packedSize);
	int chunks = std::max(1, d.idatChunks);
	// Rounded up so that no more chunks come out than asked for: 10 bytes in 4 chunks give a step
	// of 3 and sizes 3, 3, 3 and 1.
	size_t step = (packed.size() + size_t(chunks) - 1) / size_t(chunks);
	for (size_t at = 0; at < packed.size(); at += step)
		PngChunk(out, "IDAT", std::vector<uint8_t>(packed.begin() + long(at), packed.begin() + long(std::min(packed.size(), at + step))));
	if (d.extraChunks)
		PngChunk(out, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'});
	PngChunk(out, "IEND", {});
	return out;
}

} // namespace kvjw_tools
