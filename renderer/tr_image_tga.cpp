// TGA images: uncompressed true-colour (type 2) and grey (type 3), and
// run-length true-colour (type 10), 24 or 32 bits (8 for grey). Every size
// the header claims is checked against the bytes there are before the
// pixels are allocated.
#include "renderer/tr_local.h"

#include <cstring>

// The file starts with these 18 fixed bytes. An id field of 0 to 255 bytes may follow, so pixel
// data begins at 18 plus the id length rather than at a fixed offset.
constexpr int TGA_HEADER_SIZE = 18;
constexpr int TGA_TOP_DOWN = 0x20;

static int TgaShort(const byte *p) { return p[0] | (p[1] << 8); }

// One file pixel into RGBA.
static void TgaPixel(const byte *in, int bytesPerPixel, byte *out)
{
	// Grey spreads one byte over red, green and blue. Colour pixels are stored blue first, so
	// bytes 0 and 2 trade places on the way to RGBA. Without a fourth byte the pixel is opaque.
	if (bytesPerPixel == 1) {
		out[0] = out[1] = out[2] = in[0];
		out[3] = 255;
		return;
	}
	out[0] = in[2];
	out[1] = in[1];
	out[2] = in[0];
	out[3] = bytesPerPixel == 4 ? in[3] : 255;
}

bool R_DecodeTGA(const char *name, const byte *data, int length, byte **pic, int *width, int *height, ImageRefusal *refusal)
{
	*pic = nullptr;
	*width = *height = 0;
	if (length < TGA_HEADER_SIZE)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadTGA: header too short (%s)", name);
	int idLength = data[0], colormapType = data[1], imageType = data[2];
	int columns = TgaShort(data + 12), rows = TgaShort(data + 14);
	int pixelSize = data[16], attributes = data[17];
	if (imageType != 2 && imageType != 3 && imageType != 10)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll,
			"LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported");
	if (colormapType != 0)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadTGA: colormaps not supported");
	if ((pixelSize != 32 && pixelSize != 24) && imageType != 3)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll,
			"LoadTGA: Only 32 or 24 bit images supported (no colormaps)");
	// Both sides can reach 65535, whose product overflows an int, hence the 64-bit count. The RGBA
	// size must also fit a signed 32-bit int: 16384 x 32768 needs 2147483648 bytes and is refused.
	int64_t pixels = int64_t(columns) * rows;
	if (columns == 0 || rows == 0 || pixels * 4 > 0x7FFFFFFF)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadTGA: %s has an invalid image size", name);
	if (TGA_HEADER_SIZE + idLength > length)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadTGA: header too short (%s)", name);
	// Colour types were already held to 24 or 32 bits, so this decides for grey, where 16 bits for
	// example is refused. Afterwards bytesPerPixel is 1, 3 or 4, the sizes TgaPixel can read.
	if (pixelSize != 8 && pixelSize != 24 && pixelSize != 32)
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadTGA: illegal pixel_size '%d' in file '%s'",
			pixelSize, name);

	const byte *in = data + TGA_HEADER_SIZE + idLength;
	const byte *end = data + length;
	int bytesPerPixel = pixelSize / 8;
	if (imageType == 10) {
		if (bytesPerPixel == 1)
			return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadTGA: illegal pixel_size '%d' in file '%s'",
				pixelSize, name);
		// Every packet covers at most 128 pixels with at least 1 + one
		// pixel's bytes: fewer bytes than that cannot fill the image.
		if ((pixels + 127) / 128 * (1 + bytesPerPixel) > end - in)
			return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadTGA: file truncated (%s)", name);
	} else if (pixels * bytesPerPixel > end - in) {
		return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadTGA: file truncated (%s)", name);
	}
	byte *out = R_AllocImagePixels(columns, rows, refusal, va("LoadTGA: %s has an invalid image size", name));
	if (!out)
		return false;

	// File rows run bottom-up unless the header says top-down.
	bool topDown = (attributes & TGA_TOP_DOWN) != 0;
	// Maps a row in file order to its place in the output. In a bottom-up image of 4 rows, file
	// row 0 lands in output row 3. The argument must stay below rows, or the pointer leaves the
	// buffer.
	auto rowStart = [&](int fileRow) {
		int outRow = topDown ? fileRow : rows - 1 - fileRow;
		return out + size_t(outRow) * size_t(columns) * 4;
	};

	// The size test above covered every raw pixel, so this loop needs no bounds checks of its own.
	if (imageType != 10) {
		for (int row = 0; row < rows; row++) {
			byte *dest = rowStart(row);
			for (int column = 0; column < columns; column++, in += bytesPerPixel, dest += 4)
				TgaPixel(in, bytesPerPixel, dest);
		}
	} else {
		int row = 0, column = 0;
		byte *dest = rowStart(0);
		while (row < rows) {
			if (end - in < 1) {
				ri.Free(out);
				return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadTGA: file truncated (%s)", name);
			}
			// The low seven bits hold the count less one and the top bit marks a run: 0x83 repeats
			// one stored pixel 4 times, while 0x03 is followed by 4 separate pixels.
			int header = *in++;
			int count = (header & 0x7F) + 1;
			bool run = (header & 0x80) != 0;
			// The earlier size test was only a lower bound, so each packet is checked again before
			// its pixels are read. The output is freed here because *pic is still null and the
			// caller could not release it.
			if (end - in < (run ? 1 : count) * bytesPerPixel) {
				ri.Free(out);
				return R_RefuseImage(refusal, ImageRefusedDrop, PrintAll, "LoadTGA: file truncated (%s)", name);
			}
			const byte *pixel = in;
			in += (run ? 1 : count) * bytesPerPixel;
			// The row test cuts off a packet that holds more pixels than the image has left.
			for (int i = 0; i < count && row < rows; i++) {
				TgaPixel(pixel, bytesPerPixel, dest);
				dest += 4;
				if (!run)
					pixel += bytesPerPixel;
				// a packet may run on into the next row
				if (++column == columns) {
					column = 0;
					// After the last row dest is left alone, since rowStart has no valid row to
					// give.
					if (++row < rows)
						dest = rowStart(row);
				}
			}
		}
	}
	*pic = out;
	*width = columns;
	*height = rows;
	return true;
}

void R_LoadTGA(const char *name, byte **pic, int *width, int *height)
{
	R_LoadImageFile(name, R_DecodeTGA, pic, width, height);
}
