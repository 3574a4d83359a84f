// BMP images: uncompressed Windows bitmaps of 8 (with a palette), 16, 24
// and 32 bits. Rows are padded to 4 bytes; a positive height stores the
// rows bottom-up, a negative one top-down.
#include "renderer/tr_local.h"

#include <cstring>

// Turns a whole BMP file held in memory into RGBA pixels, four bytes each, top row first. The
// decoder reads the header fields, refuses a file whose sizes and offsets do not fit the given
// length, and only then allocates and converts. The pixel loop has no bounds checks and relies on
// those tests. The loader only hands the decoder to the shared image file routine.
constexpr int BMP_HEADER_SIZE = 54;
constexpr int BMP_FILE_HEADER_SIZE = 14;
constexpr uint32_t BMP_INFO_HEADER_SIZE = 40;   // the smallest info header read here
constexpr int BMP_PALETTE_SIZE = 256 * 4;

// Built byte by byte, so neither the alignment of p nor the machine's byte order matters.
static uint32_t BmpLong(const byte *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
static uint16_t BmpShort(const byte *p) { return uint16_t(p[0] | (p[1] << 8)); }

// The outputs are cleared first and set only on success, so a refused file leaves a null picture
// and zero sizes.
bool R_DecodeBMP(const char *name, const byte *data, int length, byte **pic, int *width, int *height, ImageRefusal *refusal)
{
	*pic = nullptr;
	*width = *height = 0;
	if (length < BMP_HEADER_SIZE)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadBMP: header too short (%s)", name);
	uint32_t fileSize = BmpLong(data + 2);
	uint32_t dataOffset = BmpLong(data + 10);
	int32_t columns = int32_t(BmpLong(data + 18));
	int32_t storedRows = int32_t(BmpLong(data + 22));
	uint16_t bitsPerPixel = BmpShort(data + 28);
	uint32_t compression = BmpLong(data + 30);
	// Later versions of the info header are longer; the palette follows
	// the header, whatever its size says.
	uint32_t infoSize = BmpLong(data + 14);
	// A 40-byte info header puts the palette at 14 + 40 = 54, a 124-byte one at 138. The sum is
	// 64-bit because a huge header size would wrap in 32 bits.
	uint64_t paletteOffset = BMP_HEADER_SIZE;
	if (infoSize > BMP_INFO_HEADER_SIZE)
		paletteOffset = uint64_t(BMP_FILE_HEADER_SIZE) + infoSize;

	if (bitsPerPixel == 8 && paletteOffset + BMP_PALETTE_SIZE > uint64_t(length))
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadBMP: header too short (%s)", name);
	// An offset equal to the length passes here; the truncation test below refuses it.
	if (dataOffset > uint32_t(length))
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadBMP: invalid offset value in header (%s)", name);
	if (data[0] != 'B' || data[1] != 'M')
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadBMP: only Windows-style BMP files supported (%s)",
			name);
	if (fileSize != uint32_t(length))
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll,
			"LoadBMP: header size does not match file size (%u vs. %u) (%s)", fileSize, uint32_t(length), name);
	if (compression != 0)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadBMP: only uncompressed BMP files supported (%s)",
			name);
	if (bitsPerPixel < 8)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll,
			"LoadBMP: monochrome and 4-bit BMP files not supported (%s)", name);
	if (bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadBMP: illegal pixel_size '%hu' in file '%s'",
			bitsPerPixel, name);
	// Widened before negating, since the lowest 32-bit value has no positive counterpart.
	int64_t rows = storedRows < 0 ? -int64_t(storedRows) : int64_t(storedRows);
	// At this limit four bytes per pixel still fit a signed 32-bit int.
	if (columns <= 0 || rows == 0 || int64_t(columns) * rows > 0x1FFFFFFF)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadBMP: %s has an invalid image size", name);
	int bytesPerPixel = bitsPerPixel / 8;
	int64_t rowBytes = int64_t(columns) * bytesPerPixel;
	// Three 24-bit pixels take 9 bytes, rounded up to a stride of 12.
	int64_t stride = (rowBytes + 3) & ~int64_t(3);
	// The last row's padding may be left out of the file.
	if (stride * (rows - 1) + rowBytes > int64_t(length) - dataOffset)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadBMP: file truncated (%s)", name);
	byte *out = R_AllocImagePixels(columns, int(rows), refusal, va("LoadBMP: %s has an invalid image size", name));
	if (!out)
		return false;

	const byte *palette = data + paletteOffset;
	bool topDown = storedRows < 0;
	for (int64_t row = 0; row < rows; row++) {
		const byte *in = data + dataOffset + row * stride;
		// In a bottom-up file of 4 rows, stored row 0 becomes output row 3.
		int64_t outRow = topDown ? row : rows - 1 - row;
		byte *dest = out + size_t(outRow) * size_t(columns) * 4;
		for (int32_t column = 0; column < columns; column++, in += bytesPerPixel, dest += 4) {
			switch (bitsPerPixel) {
			case 8: {
				const byte *entry = palette + in[0] * 4;
				dest[0] = entry[2];
				dest[1] = entry[1];
				dest[2] = entry[0];
				dest[3] = 255;
				break;
			}
			case 16: {
				int p = in[0] | (in[1] << 8);
				// Five bits per channel, top bit ignored; a full 31 becomes 248, not 255.
				dest[0] = byte(((p >> 10) & 31) << 3);
				dest[1] = byte(((p >> 5) & 31) << 3);
				dest[2] = byte((p & 31) << 3);
				dest[3] = 255;
				break;
			}
			default:
				dest[0] = in[2];
				dest[1] = in[1];
				dest[2] = in[0];
				// Only 32-bit files supply their own alpha, copied unchanged even when it is 0.
				dest[3] = bitsPerPixel == 32 ? in[3] : 255;
				break;
			}
		}
	}
	*pic = out;
	*width = columns;
	*height = int(rows);
	return true;
}

void R_LoadBMP(const char *name, byte **pic, int *width, int *height)
{
	R_LoadImageFile(name, R_DecodeBMP, pic, width, height);
}
