// An image file from outside (a texture in a downloaded archive) through
// the renderer's decoders: TGA, BMP, PCX, PNG and JPEG, each reading only
// the bytes it was given.
//
// Input: one byte choosing the decoder (its value modulo 5), then the file.
#include <cstdarg>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "renderer/tr_local.h"

namespace {

void Quiet(int, const char *, ...) {}
void *ZoneMalloc(int bytes) { return Z_Malloc(bytes); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitCore();
	static bool bound;
	if (!bound) {
		// the imports the decoders use
		ri.Printf = Quiet;
		ri.Error = Com_Error;
		ri.Malloc = ZoneMalloc;
		ri.Free = Z_Free;
		ri.Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
		ri.Hunk_FreeTempMemory = Hunk_FreeTempMemory;
		Z_Free(Z_Malloc(1));
		bound = true;
	}
	if (size < 1)
		return 0;
	static const ImageDecoder decoders[] = {R_DecodeTGA, R_DecodeBMP, R_DecodePCX, R_DecodePNG, R_DecodeJPG};
	ImageDecoder decoder = decoders[data[0] % 5];
	static ImageRefusal refusal;
	byte *pic = nullptr;
	int width = 0, height = 0;
	if (decoder("fuzz", data + 1, int(size - 1), &pic, &width, &height, &refusal)) {
		if (!pic || width <= 0 || height <= 0)
			abort();
		// every texel is readable
		volatile byte sum = 0;
		for (size_t i = 0; i < size_t(width) * size_t(height) * 4; i += 61)
			sum = byte(sum + pic[i]);
		Z_Free(pic);
	}
	return 0;
}
