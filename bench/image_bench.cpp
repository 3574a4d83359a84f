// Image decoding: our PNG decoder (inflate by the engine's puff, unfilter,
// convert) against a plain zlib inflate of the same PNG's image data, our
// JPEG decoder against libjpeg-turbo decoding the same file to RGB, and the
// TGA decoder (plain and run-length), on one 512 x 512 picture. Throughput
// is counted in bytes of RGBA output; the ratios to the peers are printed
// at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#if KVJW_HAVE_JPEG
#include <jpeglib.h>
#endif

#include "bench_ratio.h"
#include "renderer/tr_local.h"
#include "tools/tools.h"

namespace {

constexpr int SIZE = 512;

// The client gives the renderer zone blocks under its tag, not cleared
// (the decoders write every byte of their pixel blocks).
void *BenchMalloc(int bytes) { return Z_TagMalloc(bytes, TAG_RENDERER); }

struct Files {
	std::vector<uint8_t> png, tga, tgaRle, zlibStream, jpeg;
	size_t rawLength = 0;
};

const Files &TheFiles()
{
	static Files f = [] {
		Files files;
		// a picture-like image: gradients with noise and flat patches
		std::mt19937 rng(7);
		kvjw_tools::RgbaImage image;
		image.width = image.height = SIZE;
		kvjw_tools::PngDesc png;
		png.width = png.height = SIZE;
		png.colorType = 6;
		for (int y = 0; y < SIZE; y++)
			for (int x = 0; x < SIZE; x++) {
				bool flat = ((x / 64) + (y / 64)) % 3 == 0;
				uint8_t p[4] = {uint8_t(flat ? 90 : x / 2 + rng() % 8), uint8_t(flat ? 60 : y / 2 + rng() % 8),
					uint8_t(flat ? 30 : (x + y) / 4), uint8_t(flat ? 255 : 200 + rng() % 56)};
				image.rgba.insert(image.rgba.end(), p, p + 4);
				png.samples.insert(png.samples.end(), p, p + 4);
			}
		files.png = kvjw_tools::WritePng(png);
		files.tga = kvjw_tools::WriteTga(image, 2, 32);
		files.tgaRle = kvjw_tools::WriteTga(image, 10, 32);
		// the IDAT data alone, as zlib's inflate takes it
		for (size_t i = 8; i + 8 <= files.png.size();) {
			uint32_t n = uint32_t(files.png[i]) << 24 | files.png[i + 1] << 16 | files.png[i + 2] << 8 | files.png[i + 3];
			if (!memcmp(&files.png[i + 4], "IDAT", 4))
				files.zlibStream.insert(files.zlibStream.end(), files.png.begin() + long(i + 8),
					files.png.begin() + long(i + 8 + n));
			i += 12 + n;
		}
		files.rawLength = size_t(SIZE) * (SIZE * 4 + 1);
#if KVJW_HAVE_JPEG
		// the RGB of the same picture, at the quality of a texture
		jpeg_compress_struct cinfo;
		jpeg_error_mgr jerr;
		cinfo.err = jpeg_std_error(&jerr);
		jpeg_create_compress(&cinfo);
		unsigned char *mem = nullptr;
		unsigned long size = 0;
		jpeg_mem_dest(&cinfo, &mem, &size);
		cinfo.image_width = cinfo.image_height = SIZE;
		cinfo.input_components = 3;
		cinfo.in_color_space = JCS_RGB;
		jpeg_set_defaults(&cinfo);
		jpeg_set_quality(&cinfo, 90, TRUE);
		jpeg_start_compress(&cinfo, TRUE);
		std::vector<uint8_t> row(SIZE * 3);
		while (cinfo.next_scanline < cinfo.image_height) {
			const uint8_t *src = &image.rgba[size_t(cinfo.next_scanline) * SIZE * 4];
			for (int x = 0; x < SIZE; x++)
				memcpy(&row[size_t(x) * 3], src + x * 4, 3);
			JSAMPROW r = row.data();
			jpeg_write_scanlines(&cinfo, &r, 1);
		}
		jpeg_finish_compress(&cinfo);
		jpeg_destroy_compress(&cinfo);
		files.jpeg.assign(mem, mem + size);
		free(mem);
#endif
		return files;
	}();
	return f;
}

void SetUpRenderer()
{
	static bool done = [] {
		ri.Malloc = BenchMalloc;
		ri.Free = Z_Free;
		Z_Free(Z_Malloc(1));
		return true;
	}();
	(void)done;
}

void Decode(benchmark::State &state, ImageDecoder decoder, const std::vector<uint8_t> &file)
{
	SetUpRenderer();
	for (auto _ : state) {
		byte *pic = nullptr;
		int w, h;
		ImageRefusal refusal = {};
		if (!decoder("bench", file.data(), int(file.size()), &pic, &w, &h, &refusal)) {
			state.SkipWithError(refusal.message);
			break;
		}
		benchmark::DoNotOptimize(pic);
		// Releasing the image is the caller's work, not the decoder's.
		state.PauseTiming();
		Z_Free(pic);
		state.ResumeTiming();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}

void BM_PngDecode(benchmark::State &state) { Decode(state, R_DecodePNG, TheFiles().png); }
void BM_TgaDecode(benchmark::State &state) { Decode(state, R_DecodeTGA, TheFiles().tga); }
void BM_TgaRleDecode(benchmark::State &state) { Decode(state, R_DecodeTGA, TheFiles().tgaRle); }

// zlib's inflate of the PNG's stream: the floor under the PNG decoder.
void BM_ZlibInflatePngData(benchmark::State &state)
{
	const Files &f = TheFiles();
	std::vector<uint8_t> out(f.rawLength);
	for (auto _ : state) {
		uLongf length = uLongf(out.size());
		if (uncompress(out.data(), &length, f.zlibStream.data(), uLong(f.zlibStream.size())) != Z_OK) {
			state.SkipWithError("inflate failed");
			break;
		}
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}

#if KVJW_HAVE_JPEG
void BM_JpegDecode(benchmark::State &state) { Decode(state, R_DecodeJPG, TheFiles().jpeg); }

// libjpeg-turbo on the same file, to its own RGB rows, as many a call as
// the engine's decoder asks for: the peer. Its rows
// go into a block taken from the renderer's zone and released the same way
// as a decoded image, so both write into memory in the same state (the
// release fills a block with 0xAA, which leaves it out of the cache).
void BM_LibjpegTurboDecode(benchmark::State &state)
{
	SetUpRenderer();
	const std::vector<uint8_t> &file = TheFiles().jpeg;
	for (auto _ : state) {
		byte *out = static_cast<byte *>(ri.Malloc(SIZE * SIZE * 3));
		jpeg_decompress_struct cinfo;
		jpeg_error_mgr jerr;
		cinfo.err = jpeg_std_error(&jerr);
		jpeg_create_decompress(&cinfo);
		jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
		jpeg_read_header(&cinfo, TRUE);
		cinfo.out_color_space = JCS_RGB;
		jpeg_start_decompress(&cinfo);
		while (cinfo.output_scanline < cinfo.output_height) {
			JSAMPROW rows[16];
			JDIMENSION n = std::min<JDIMENSION>(16, cinfo.output_height - cinfo.output_scanline);
			for (JDIMENSION i = 0; i < n; i++)
				rows[i] = out + size_t(SIZE) * 3 * (cinfo.output_scanline + i);
			jpeg_read_scanlines(&cinfo, rows, n);
		}
		jpeg_finish_decompress(&cinfo);
		jpeg_destroy_decompress(&cinfo);
		benchmark::DoNotOptimize(out);
		state.PauseTiming();
		ri.Free(out);
		state.ResumeTiming();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * SIZE * SIZE * 4);
}
BENCHMARK(BM_JpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegTurboDecode)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK(BM_PngDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TgaRleDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflatePngData)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	bench_ratio::RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatio("BM_PngDecode", "BM_ZlibInflatePngData");
	reporter.PrintRatio("BM_JpegDecode", "BM_LibjpegTurboDecode");
	benchmark::Shutdown();
	return 0;
}
