// PNG images over the engine's own inflate: every colour type and bit depth
// of the standard, filtered scanlines and Adam7 interlacing, to 8-bit RGBA.
// Chunk CRCs and the zlib checksum are not checked. Every length the file
// gives is checked against the bytes there are.
#include "renderer/tr_local.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

static const byte pngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr int PNG_CHUNK_HEADER = 8;
constexpr int PNG_CRC = 4;
constexpr int PNG_PALETTE_ENTRIES = 256;
// The most a DEFLATE stream can grow (a 258-byte match from under 2 bits).
constexpr int64_t DEFLATE_MAX_RATIO = 1032;

enum PngColorType { PngGrey = 0, PngTruecolour = 2, PngIndexed = 3, PngGreyAlpha = 4, PngTruecolourAlpha = 6 };

struct PngCursor {
	const byte *data;
	int64_t length;
	int64_t position;
};

struct PngHeader {
	uint32_t width, height;
	int bitDepth, colorType, compression, filter, interlace;
};

struct PngFormat {
	int bytesPerPixel;   // the filter unit
	int samplesPerByte;  // 1, or 8 / depth for depths below 8
};

// Reading or skipping n bytes fails, leaving the cursor, when n is 0 or
// fewer remain.
static bool PngRead(PngCursor *cursor, void *out, int64_t n)
{
	if (n <= 0 || cursor->length - cursor->position < n)
		return false;
	if (out)
		memcpy(out, cursor->data + cursor->position, size_t(n));
	cursor->position += n;
	return true;
}

static uint32_t PngLong(const byte *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Finds the next chunk of that type; the cursor is left at its header.
static bool PngFindChunk(PngCursor *cursor, const char *type)
{
	for (;;) {
		byte header[PNG_CHUNK_HEADER];
		if (!PngRead(cursor, header, PNG_CHUNK_HEADER))
			return false;
		if (!memcmp(header + 4, type, 4)) {
			cursor->position -= PNG_CHUNK_HEADER;
			return true;
		}
		uint32_t length = PngLong(header);
		if (length > 0 && !PngRead(cursor, nullptr, length))
			return false;
		if (!PngRead(cursor, nullptr, PNG_CRC))
			return false;
	}
}

// Reads a found chunk's header and data (length limit bytes at most) and
// skips its CRC; answers the data's length, or -1.
static int64_t PngReadChunk(PngCursor *cursor, byte *out, int64_t limit)
{
	byte header[PNG_CHUNK_HEADER];
	if (!PngRead(cursor, header, PNG_CHUNK_HEADER))
		return -1;
	int64_t length = PngLong(header);
	if (length == 0 || length > limit || !PngRead(cursor, out, length) || !PngRead(cursor, nullptr, PNG_CRC))
		return -1;
	return length;
}

static bool PngFormatOf(const PngHeader &header, PngFormat *format)
{
	int depth = header.bitDepth;
	bool small = depth == 1 || depth == 2 || depth == 4;
	bool wide = depth == 8 || depth == 16;
	format->samplesPerByte = 1;
	switch (header.colorType) {
	case PngGrey:
		if (small) {
			format->bytesPerPixel = 1;
			format->samplesPerByte = 8 / depth;
			return true;
		}
		format->bytesPerPixel = depth / 8;
		return wide;
	case PngTruecolour: format->bytesPerPixel = 3 * depth / 8; return wide;
	case PngIndexed:
		format->bytesPerPixel = 1;
		format->samplesPerByte = small ? 8 / depth : 1;
		return small || depth == 8;
	case PngGreyAlpha: format->bytesPerPixel = 2 * depth / 8; return wide;
	case PngTruecolourAlpha: format->bytesPerPixel = 4 * depth / 8; return wide;
	default: return false;
	}
}

static int64_t PngBytesPerScanline(const PngFormat &format, int64_t width)
{
	return (format.samplesPerByte - 1 + width * format.bytesPerPixel) / format.samplesPerByte;
}

// All IDAT chunks' data, one after another, inflated into a buffer of
// exactly the expected length (from the allocation import); null when the
// data do not inflate to that length.
static byte *DecompressIDATs(PngCursor *cursor, int64_t expected)
{
	if (!PngFindChunk(cursor, "IDAT"))
		return nullptr;
	int64_t first = cursor->position, total = 0;
	for (;;) {
		byte header[PNG_CHUNK_HEADER];
		int64_t at = cursor->position;
		if (!PngRead(cursor, header, PNG_CHUNK_HEADER))
			break;
		if (memcmp(header + 4, "IDAT", 4)) {
			cursor->position = at;
			break;
		}
		uint32_t length = PngLong(header);
		if (length > 0 && !PngRead(cursor, nullptr, length))
			return nullptr;
		if (!PngRead(cursor, nullptr, PNG_CRC))
			return nullptr;
		total += length;
	}
	// a zlib stream holds at least its 2-byte header and 4-byte checksum
	if (total < 6 || expected <= 0 || expected > (total - 6) * DEFLATE_MAX_RATIO + 8 ||
		expected + total > int64_t(Z_AvailableMemory()) - 4096)
		return nullptr;

	byte *compressed = static_cast<byte *>(ri.Malloc(int(total)));
	cursor->position = first;
	int64_t filled = 0;
	// the same chunks as measured above, so every read fits
	while (filled < total) {
		byte header[PNG_CHUNK_HEADER] = {};
		if (!PngRead(cursor, header, PNG_CHUNK_HEADER))
			break;
		int64_t length = std::min<int64_t>(PngLong(header), total - filled);
		if ((length > 0 && !PngRead(cursor, compressed + filled, length)) || !PngRead(cursor, nullptr, PNG_CRC))
			break;
		filled += length;
	}
	if (filled < total) {
		ri.Free(compressed);
		return nullptr;
	}
	byte *inflated = static_cast<byte *>(ri.Malloc(int(expected)));
	uint32_t outLength = uint32_t(expected), inLength = uint32_t(total - 6);
	int32_t result = puff(inflated, &outLength, compressed + 2, &inLength);
	ri.Free(compressed);
	if (result != 0 || int64_t(outLength) != expected) {
		ri.Free(inflated);
		return nullptr;
	}
	return inflated;
}

// The distances of p = a + b - c to a, b and c, written so that the choice
// compiles to selects: a row of Paeth bytes is a chain the branch
// predictor cannot guess.
static inline int PngPaeth(int a, int b, int c)
{
	const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
	const int bc = pb <= pc ? b : c;
	return pa <= pb && pa <= pc ? a : bc;
}

// One loop per filter type, with what a missing left or upper neighbour
// reads as (0) settled outside it: the first bytesPerPixel bytes of a row
// have no left neighbour, the first row no upper one.
static bool UnfilterImage(byte *data, int64_t rows, int64_t bytesPerScanline, int bytesPerPixel)
{
	if (rows == 0 || bytesPerScanline == 0)
		return true;
	const int64_t n = bytesPerScanline;
	const int64_t bpp = std::min<int64_t>(bytesPerPixel, n);
	const byte *previous = nullptr;
	for (int64_t row = 0; row < rows; row++) {
		byte *line = data + row * (bytesPerScanline + 1);
		const int filter = line[0];
		byte *cur = line + 1;
		switch (filter) {
		case 0:
			break;
		case 1:
			for (int64_t i = bpp; i < n; i++)
				cur[i] = byte(cur[i] + cur[i - bpp]);
			break;
		case 2:
			if (previous)
				for (int64_t i = 0; i < n; i++)
					cur[i] = byte(cur[i] + previous[i]);
			break;
		case 3:
			if (previous) {
				for (int64_t i = 0; i < bpp; i++)
					cur[i] = byte(cur[i] + (previous[i] >> 1));
				for (int64_t i = bpp; i < n; i++)
					cur[i] = byte(cur[i] + ((cur[i - bpp] + previous[i]) >> 1));
			} else {
				for (int64_t i = bpp; i < n; i++)
					cur[i] = byte(cur[i] + (cur[i - bpp] >> 1));
			}
			break;
		case 4:
			if (previous) {
				// with no left neighbours the predictor is the upper byte
				for (int64_t i = 0; i < bpp; i++)
					cur[i] = byte(cur[i] + previous[i]);
				for (int64_t i = bpp; i < n; i++)
					cur[i] = byte(cur[i] + PngPaeth(cur[i - bpp], previous[i], previous[i - bpp]));
			} else {
				// nor any upper ones: the left byte
				for (int64_t i = bpp; i < n; i++)
					cur[i] = byte(cur[i] + cur[i - bpp]);
			}
			break;
		default:
			return false;
		}
		previous = cur;
	}
	return true;
}

struct PngTransparency {
	bool present;
	byte value[6];
};

static void ConvertPixel(const PngHeader &header, byte *out, const byte *in, int sample,
	const PngTransparency &trns, const byte palette[PNG_PALETTE_ENTRIES][4])
{
	int depth = header.bitDepth;
	switch (header.colorType) {
	case PngGrey:
		if (depth < 8) {
			byte v = byte(sample * (255 / ((1 << depth) - 1)));
			out[0] = out[1] = out[2] = v;
			out[3] = trns.present && sample == trns.value[1] ? 0 : 255;
		} else if (depth == 8) {
			out[0] = out[1] = out[2] = in[0];
			out[3] = trns.present && in[0] == trns.value[1] ? 0 : 255;
		} else {
			out[0] = out[1] = out[2] = in[0];
			out[3] = trns.present && in[0] == trns.value[0] && in[1] == trns.value[1] ? 0 : 255;
		}
		break;
	case PngTruecolour:
		if (depth == 8) {
			out[0] = in[0];
			out[1] = in[1];
			out[2] = in[2];
			out[3] = trns.present && in[0] == trns.value[1] && in[1] == trns.value[3] && in[2] == trns.value[5] ? 0 : 255;
		} else {
			out[0] = in[0];
			out[1] = in[2];
			out[2] = in[4];
			out[3] = trns.present && !memcmp(in, trns.value, 6) ? 0 : 255;
		}
		break;
	case PngIndexed: memcpy(out, palette[sample], 4); break;
	case PngGreyAlpha:
		out[0] = out[1] = out[2] = in[0];
		out[3] = in[depth == 8 ? 1 : 2];
		break;
	default: {
		int step = depth / 8;
		for (int c = 0; c < 4; c++)
			out[c] = in[c * step];
		break;
	}
	}
}

// Converts one unfiltered pass of width x height pixels into the output at
// (x0 + x * dx, y0 + y * dy).
static void PngConvertPass(const PngHeader &header, const PngFormat &format, const byte *data, int64_t width,
	int64_t height, int64_t bytesPerScanline, byte *out, int64_t x0, int64_t y0, int64_t dx, int64_t dy,
	const PngTransparency &trns, const byte palette[PNG_PALETTE_ENTRIES][4])
{
	int depth = header.bitDepth;
	for (int64_t y = 0; y < height; y++) {
		const byte *line = data + y * (bytesPerScanline + 1) + 1;
		byte *row = out + size_t(y0 + y * dy) * header.width * 4;
		if (header.bitDepth == 8 && dx == 1 && header.colorType == PngTruecolourAlpha) {
			memcpy(row + size_t(x0) * 4, line, size_t(width) * 4);
			continue;
		}
		if (header.bitDepth == 8 && dx == 1 && header.colorType == PngTruecolour && !trns.present) {
			byte *o = row + size_t(x0) * 4;
			for (int64_t x = 0; x < width; x++, o += 4) {
				o[0] = line[x * 3];
				o[1] = line[x * 3 + 1];
				o[2] = line[x * 3 + 2];
				o[3] = 255;
			}
			continue;
		}
		if (format.samplesPerByte == 1) {
			for (int64_t x = 0; x < width; x++) {
				const byte *in = line + x * format.bytesPerPixel;
				ConvertPixel(header, row + size_t(x0 + x * dx) * 4, in, in[0], trns, palette);
			}
			continue;
		}
		int64_t x = 0;
		int mask = (1 << depth) - 1;
		for (int64_t i = 0; i < bytesPerScanline; i++) {
			for (int k = format.samplesPerByte - 1; k >= 0 && x < width; k--, x++) {
				int sample = (line[i] >> (k * depth)) & mask;
				ConvertPixel(header, row + size_t(x0 + x * dx) * 4, nullptr, sample, trns, palette);
			}
		}
	}
}

struct Adam7Pass {
	int x0, y0, dx, dy;
};
static const Adam7Pass adam7[7] = {
	{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2},
};

static int64_t PassSize(int64_t size, int start, int step) { return size > start ? (size - start + step - 1) / step : 0; }

static bool PngRefuse(ImageRefusal *refusal)
{
	refusal->kind = ImageRefusedQuietly;
	return false;
}

bool R_DecodePNG(const char *name, const byte *data, int length, byte **pic, int *width, int *height, ImageRefusal *refusal)
{
	*pic = nullptr;
	*width = *height = 0;
	PngCursor cursor = {data, length, 0};
	byte signature[8];
	if (!PngRead(&cursor, signature, 8) || memcmp(signature, pngSignature, 8))
		return PngRefuse(refusal);
	byte chunk[PNG_CHUNK_HEADER];
	if (!PngRead(&cursor, chunk, PNG_CHUNK_HEADER) || PngLong(chunk) != 13 || memcmp(chunk + 4, "IHDR", 4))
		return PngRefuse(refusal);
	byte ihdr[13];
	if (!PngRead(&cursor, ihdr, 13) || !PngRead(&cursor, nullptr, PNG_CRC))
		return PngRefuse(refusal);
	PngHeader header = {PngLong(ihdr), PngLong(ihdr + 4), ihdr[8], ihdr[9], ihdr[10], ihdr[11], ihdr[12]};
	if (header.width == 0 || header.height == 0 || header.width > 536870911u / header.height)
		return R_RefuseImage(refusal, ImageRefusedPrint, PrintWarning, "%s: invalid image size\n", name);
	PngFormat format;
	if (header.compression != 0 || header.filter != 0 || header.interlace > 1 || !PngFormatOf(header, &format))
		return PngRefuse(refusal);

	static byte palette[PNG_PALETTE_ENTRIES][4];
	for (auto &entry : palette) {
		entry[0] = entry[1] = entry[2] = 0;
		entry[3] = 255;
	}
	if (header.colorType == PngIndexed) {
		byte rgb[PNG_PALETTE_ENTRIES * 3];
		// a palette of more entries than an index can name is refused
		int64_t paletteLength = PngFindChunk(&cursor, "PLTE") ? PngReadChunk(&cursor, rgb, sizeof(rgb)) : -1;
		if (paletteLength <= 0 || paletteLength % 3)
			return PngRefuse(refusal);
		for (int i = 0; i < paletteLength / 3; i++)
			memcpy(palette[i], rgb + i * 3, 3);
	}
	PngTransparency trns = {false, {0, 0, 0, 0, 0, 0}};
	if (PngFindChunk(&cursor, "tRNS")) {
		byte alpha[PNG_PALETTE_ENTRIES];
		int64_t trnsLength = PngReadChunk(&cursor, alpha, sizeof(alpha));
		if (trnsLength <= 0)
			return PngRefuse(refusal);
		if (header.colorType == PngGrey && trnsLength == 2)
			memcpy(trns.value, alpha, 2);
		else if (header.colorType == PngTruecolour && trnsLength == 6)
			memcpy(trns.value, alpha, 6);
		else if (header.colorType == PngIndexed)
			for (int i = 0; i < trnsLength; i++)
				palette[i][3] = alpha[i];
		else
			return PngRefuse(refusal);
		trns.present = true;
	}

	int64_t expected = 0;
	if (header.interlace == 0) {
		expected = int64_t(header.height) * (PngBytesPerScanline(format, header.width) + 1);
	} else {
		for (const Adam7Pass &pass : adam7) {
			int64_t bpl = PngBytesPerScanline(format, PassSize(header.width, pass.x0, pass.dx));
			if (bpl)
				expected += PassSize(header.height, pass.y0, pass.dy) * (bpl + 1);
		}
	}
	cursor.position = 8;
	byte *inflated = DecompressIDATs(&cursor, expected);
	if (!inflated)
		return PngRefuse(refusal);
	byte *out = R_AllocImagePixels(int(header.width), int(header.height), refusal, va("%s: invalid image size\n", name));
	if (!out) {
		ri.Free(inflated);
		refusal->kind = ImageRefusedPrint;
		refusal->printLevel = PrintWarning;
		return false;
	}

	bool ok = true;
	if (header.interlace == 0) {
		int64_t bpl = PngBytesPerScanline(format, header.width);
		ok = UnfilterImage(inflated, header.height, bpl, format.bytesPerPixel);
		if (ok)
			PngConvertPass(header, format, inflated, header.width, header.height, bpl, out, 0, 0, 1, 1, trns, palette);
	} else {
		byte *passData = inflated;
		for (const Adam7Pass &pass : adam7) {
			int64_t passWidth = PassSize(header.width, pass.x0, pass.dx);
			int64_t passHeight = PassSize(header.height, pass.y0, pass.dy);
			int64_t bpl = PngBytesPerScanline(format, passWidth);
			if (!bpl || !passHeight)
				continue;
			if (!UnfilterImage(passData, passHeight, bpl, format.bytesPerPixel)) {
				ok = false;
				break;
			}
			PngConvertPass(header, format, passData, passWidth, passHeight, bpl, out, pass.x0, pass.y0, pass.dx,
				pass.dy, trns, palette);
			passData += passHeight * (bpl + 1);
		}
	}
	ri.Free(inflated);
	if (!ok) {
		ri.Free(out);
		return PngRefuse(refusal);
	}
	*pic = out;
	*width = int(header.width);
	*height = int(header.height);
	return true;
}

void R_LoadPNG(const char *name, byte **pic, int *width, int *height)
{
	R_LoadImageFile(name, R_DecodePNG, pic, width, height);
}
