// PCX images: version 5, run-length coded, 8-bit indexes into the 256-entry
// palette at the end of the file. Each line holds bytes-per-line coded
// bytes, of which the first width are the picture; a run never writes past
// the image.
#include "renderer/tr_local.h"

#include <cstring>

constexpr int PCX_HEADER_SIZE = 128;
constexpr int PCX_PALETTE_SIZE = 768;
constexpr int PCX_MAX_SIZE = 1024;

static int PcxShort(const byte *p) { return p[0] | (p[1] << 8); }

bool R_DecodePCX(const char *name, const byte *data, int length, byte **pic, int *width, int *height, ImageRefusal *refusal)
{
	*pic = nullptr;
	*width = *height = 0;
	if (length < PCX_HEADER_SIZE)
		return R_RefuseImage(refusal, ImageRefusedPrint, PrintAll, "PCX truncated: %s\n", name);
	int columns = PcxShort(data + 8) + 1, rows = PcxShort(data + 10) + 1;
	int bitsPerPixel = data[3];
	int bytesPerLine = PcxShort(data + 66);
	if (data[0] != 0x0A || data[1] != 5 || data[2] != 1 || data[65] != 1 || bitsPerPixel != 8 ||
		columns >= PCX_MAX_SIZE || rows >= PCX_MAX_SIZE || bytesPerLine < columns)
		return R_RefuseImage(refusal, ImageRefusedPrint, PrintAll, "Bad or unsupported pcx file %s (%dx%d@%d)\n", name,
			columns, rows, bitsPerPixel);

	byte *indexes = static_cast<byte *>(ri.Hunk_AllocateTempMemory(columns * rows));
	const byte *in = data + PCX_HEADER_SIZE, *end = data + length;
	bool truncated = false;
	// A run may carry on into the next line; the padding bytes past the
	// width of each line are decoded and dropped.
	int64_t total = int64_t(bytesPerLine) * rows, produced = 0;
	while (produced < total) {
		if (in >= end) {
			truncated = true;
			break;
		}
		int value = *in++, count = 1;
		if ((value & 0xC0) == 0xC0) {
			count = value & 0x3F;
			if (in >= end) {
				truncated = true;
				break;
			}
			value = *in++;
		}
		for (; count > 0 && produced < total; count--, produced++) {
			int line = int(produced / bytesPerLine), x = int(produced % bytesPerLine);
			if (x < columns)
				indexes[line * columns + x] = byte(value);
		}
	}
	if (truncated) {
		ri.Hunk_FreeTempMemory(indexes);
		return R_RefuseImage(refusal, ImageRefusedPrint, PrintAll, "PCX file truncated: %s\n", name);
	}
	if (end - in < PCX_PALETTE_SIZE + 1 || end[-(PCX_PALETTE_SIZE + 1)] != 12) {
		ri.Hunk_FreeTempMemory(indexes);
		return R_RefuseImage(refusal, ImageRefusedPrint, PrintAll, "PCX missing palette: %s\n", name);
	}
	byte *out = R_AllocImagePixels(columns, rows, refusal,
		va("Bad or unsupported pcx file %s (%dx%d@%d)\n", name, columns, rows, bitsPerPixel));
	if (!out) {
		ri.Hunk_FreeTempMemory(indexes);
		refusal->kind = ImageRefusedPrint;
		return false;
	}
	const byte *palette = end - PCX_PALETTE_SIZE;
	for (int i = 0; i < columns * rows; i++) {
		const byte *entry = palette + indexes[i] * 3;
		out[i * 4 + 0] = entry[0];
		out[i * 4 + 1] = entry[1];
		out[i * 4 + 2] = entry[2];
		out[i * 4 + 3] = 255;
	}
	ri.Hunk_FreeTempMemory(indexes);
	*pic = out;
	*width = columns;
	*height = rows;
	return true;
}

void R_LoadPCX(const char *name, byte **pic, int *width, int *height)
{
	R_LoadImageFile(name, R_DecodePCX, pic, width, height);
}
