// The image file decoders: TGA, BMP, PCX, JPEG and PNG files written by our
// own writers (tools/) or by libjpeg decode to the expected RGBA; every
// refusal gives its message; random and mutated files never read out of
// bounds.
#include "renderer_harness.h"

#include "support/test_support.h"
#include "tools/tools.h"

#include <cstring>
#include <random>
#include <vector>

#if KVJW_HAVE_JPEG
#include <jpeglib.h>
#endif

using namespace renderer_test;
using kvjw_tools::RgbaImage;

namespace {

// Holds a decoder's answer after its memory is gone, so tests can compare it freely. On success
// kind and message keep their starting values and mean nothing.
struct Decoded {
	bool ok = false;
	int width = 0, height = 0;
	std::vector<byte> rgba;
	int kind = ImageRefusedQuietly;
	std::string message;
};

Decoded Decode(ImageDecoder decoder, const std::vector<byte> &file, const char *name = "img")
{
	Decoded d;
	ImageRefusal refusal = {};
	byte *pic = nullptr;
	// Called directly and not through the image cache, so a refusal comes back as a value instead
	// of a drop error.
	d.ok = decoder(name, file.data(), int(file.size()), &pic, &d.width, &d.height, &refusal);
	if (d.ok) {
		// Copying width * height * 4 bytes also reads the whole block, so a block smaller than the
		// claimed size shows up under a memory checker.
		d.rgba.assign(pic, pic + size_t(d.width) * size_t(d.height) * 4);
		ri.Free(pic);
	} else {
		// A decoder that refuses must not hand out a block, since nobody would free it.
		EXPECT_EQ(pic, nullptr);
		d.kind = refusal.kind;
		d.message = refusal.message;
	}
	return d;
}

// The same seed gives the same picture, so a failure can be repeated. A non-zero colours limits
// the picture to that many palette entries, for formats that store at most 256.
RgbaImage RandomImage(int width, int height, uint32_t seed, bool alpha, int colours = 0)
{
	std::mt19937 rng(seed);
	RgbaImage image;
	image.width = width;
	image.height = height;
	std::vector<std::array<byte, 4>> palette;
	for (int i = 0; i < colours; i++)
		palette.push_back({byte(rng()), byte(rng()), byte(rng()), byte(alpha ? rng() : 255)});
	for (int i = 0; i < width * height; i++) {
		// Four values are drawn even when the palette replaces them.
		std::array<byte, 4> p = {byte(rng()), byte(rng()), byte(rng()), byte(alpha ? rng() : 255)};
		if (colours)
			p = palette[rng() % colours];
		// runs of equal pixels, some across rows
		if (i > 0 && rng() % 3 == 0)
			memcpy(p.data(), &image.rgba[size_t(i - 1) * 4], 4);
		// About a third of the pixels repeat the one before, the first of a row included, so
		// run-length writers get runs to code and decoders have to carry them over a row's end.
		image.rgba.insert(image.rgba.end(), p.begin(), p.end());
	}
	return image;
}

// A damaged file and the refusal's text.
struct RefusalCase {
	// A label for the failure output; the decoder never sees it.
	const char *what;
	std::vector<byte> file;
	const char *message;
};

// N comes from the array, so a case added to a table is checked without a count to keep in step.
// The kind is one per table because a format refuses damaged files in one way, as a drop error or
// as a printed line.
template <size_t N>
void ExpectRefusals(ImageDecoder decoder, const char *name, int kind, const RefusalCase (&cases)[N])
{
	for (const RefusalCase &c : cases) {
		Decoded d = Decode(decoder, c.file, name);
		EXPECT_FALSE(d.ok) << c.what;
		EXPECT_EQ(d.kind, kind) << c.what;
		EXPECT_EQ(d.message, c.message) << c.what;
	}
}

class ImageFiles : public RendererTest {
protected:
	void SetUp() override
	{
		// The base class goes first, because the zone call below needs the engine's parts it sets
		// up.
		RendererTest::SetUp();
		// the engine's main zone exists from start-up on; here it is made
		// on first use
		Z_Free(Z_Malloc(1));
	}
};

// ---- TGA ----------------------------------------------------------------------

TEST_F(ImageFiles, TgaEveryTypeAndDepthBothRowOrders)
{
	struct Case {
		int type, bits;
	};
	// Type 2 is plain colour, 3 is grey and 10 is run-length colour, each with the depths the
	// decoder takes.
	for (Case c : {Case{2, 24}, Case{2, 32}, Case{3, 8}, Case{10, 24}, Case{10, 32}}) {
		for (bool topDown : {false, true}) {
			// 150 wide: run-length packets of 128 pixels end inside rows
			RgbaImage image = RandomImage(150, 5, uint32_t(c.type * 100 + c.bits + topDown), c.bits == 32, 4);
			// Four colours keep the runs long enough to matter over 150 pixels.
			Decoded d = Decode(R_DecodeTGA, kvjw_tools::WriteTga(image, c.type, c.bits, topDown));
			ASSERT_TRUE(d.ok) << c.type << "/" << c.bits << ": " << d.message;
			std::vector<byte> expected = image.rgba;
			// The formats lose information, and the expected picture loses it too: a grey file
			// keeps the red channel for all three colours, and a file without alpha decodes as
			// opaque.
			for (size_t i = 0; i < expected.size(); i += 4) {
				if (c.bits == 8)
					expected[i + 1] = expected[i + 2] = expected[i];
				if (c.bits != 32)
					expected[i + 3] = 255;
			}
			EXPECT_EQ(d.width, 150);
			EXPECT_EQ(d.height, 5);
			EXPECT_EQ(d.rgba, expected) << c.type << "/" << c.bits << (topDown ? " top-down" : " bottom-up");
		}
	}
}

// The 18 bytes of a TGA header, with sizes low byte first: a width of 150 is stored as 150, 0. The
// values are not checked, so the refusal tests can claim sizes and depths no real file has.
std::vector<byte> TgaHeader(int type, int width, int height, int bits, int idLength = 0, int attributes = 0)
{
	return {byte(idLength), 0, byte(type), 0, 0, 0, 0, 0, 0, 0, 0, 0, byte(width), byte(width >> 8), byte(height),
		byte(height >> 8), byte(bits), byte(attributes)};
}

TEST_F(ImageFiles, TgaRowsAndRunsLandWhereTheyBelong)
{
	// file rows bottom first: blue, green / red, white
	std::vector<byte> file = TgaHeader(2, 2, 2, 24);
	// Pixels are stored blue, green, red: 255, 0, 0 is blue.
	for (byte b : {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255})
		file.push_back(b);
	Decoded d = Decode(R_DecodeTGA, file);
	ASSERT_TRUE(d.ok);
	// The output starts with the top row, red and white, which the file stores last. A decoder
	// that kept the file's order would start with blue.
	EXPECT_EQ(d.rgba, (std::vector<byte>{255, 0, 0, 255, 255, 255, 255, 255, 0, 0, 255, 255, 0, 255, 0, 255}));

	// one run of 4 fills a 2 x 2 image across its rows; the rest is ignored
	file = TgaHeader(10, 2, 2, 24);
	// 0x83 has the run bit and a count of 3 + 1 = 4; its value 1, 2, 3 is blue, green, red and
	// decodes to 3, 2, 1. The 0x85 packet starts when the image is already full.
	for (byte b : {0x83, 1, 2, 3, 0x85, 9, 9, 9})
		file.push_back(b);
	d = Decode(R_DecodeTGA, file);
	ASSERT_TRUE(d.ok);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(std::vector<byte>(d.rgba.begin() + i * 4, d.rgba.begin() + i * 4 + 4), (std::vector<byte>{3, 2, 1, 255}));
}

TEST_F(ImageFiles, TgaRefusalsAreDropErrorsWithTheirTexts)
{
	// Appends n filler bytes, so a row can give a file exactly enough data or one byte too little.
	auto withPixels = [](std::vector<byte> f, size_t n) {
		f.resize(f.size() + n, 7);
		return f;
	};
	// A case fails for one reason alone, because checks run in order. "pixels short" has 15 of the
	// 16 bytes it needs. 65535 x 65535 x 4 is far past 2 GB and is refused by size, while 32767 x
	// 16384 x 4 = 2147418112 is just below 2^31 and is refused because the file ends. 0x7F
	// announces 128 plain pixels, 384 bytes, and 300 follow.
	const RefusalCase cases[] = {
		{"short", std::vector<byte>(17, 0), "LoadTGA: header too short (t.tga)"},
		{"type 1", withPixels(TgaHeader(1, 1, 1, 24), 3), "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported"},
		{"colour map", [&] { auto f = withPixels(TgaHeader(2, 1, 1, 24), 3); f[1] = 1; return f; }(), "LoadTGA: colormaps not supported"},
		{"16 bits", withPixels(TgaHeader(2, 1, 1, 16), 2), "LoadTGA: Only 32 or 24 bit images supported (no colormaps)"},
		{"grey 16 bits", withPixels(TgaHeader(3, 1, 1, 16), 2), "LoadTGA: illegal pixel_size '16' in file 't.tga'"},
		{"width 0", withPixels(TgaHeader(2, 0, 1, 24), 3), "LoadTGA: t.tga has an invalid image size"},
		{"id past end", withPixels(TgaHeader(2, 1, 1, 24, 200), 3), "LoadTGA: header too short (t.tga)"},
		{"pixels short", withPixels(TgaHeader(2, 2, 2, 32), 15), "LoadTGA: file truncated (t.tga)"},
		{"size past 2 GB", withPixels(TgaHeader(2, 65535, 65535, 32), 4), "LoadTGA: t.tga has an invalid image size"},
		{"huge claim", withPixels(TgaHeader(2, 32767, 16384, 32), 4), "LoadTGA: file truncated (t.tga)"},
		{"run short", withPixels(TgaHeader(10, 2, 2, 24), 2), "LoadTGA: file truncated (t.tga)"},
		{"raw packet short", [&] { auto f = TgaHeader(10, 128, 1, 24); f.push_back(0x7F); f.resize(f.size() + 300, 1); return f; }(), "LoadTGA: file truncated (t.tga)"},
	};
	ExpectRefusals(R_DecodeTGA, "t.tga", ImageRefusedDrop, cases);
}

// ---- BMP ----------------------------------------------------------------------

TEST_F(ImageFiles, BmpEveryDepthPaddedRowsBothOrders)
{
	// 8-bit files hold palette indexes, so the picture is limited to 20 colours there; the other
	// depths take any colour.
	for (int bits : {8, 16, 24, 32}) {
		for (bool topDown : {false, true}) {
			// 3 wide: rows of 24-bit files need padding
			RgbaImage image = RandomImage(3, 4, uint32_t(bits + topDown), bits == 32, bits == 8 ? 20 : 0);
			// A 24-bit row of 3 pixels has 9 bytes and is padded to 12. A decoder that skipped the
			// padding would shift the rows after the first.
			Decoded d = Decode(R_DecodeBMP, kvjw_tools::WriteBmp(image, bits, topDown));
			ASSERT_TRUE(d.ok) << bits << ": " << d.message;
			std::vector<byte> expected = image.rgba;
			for (size_t i = 0; i < expected.size(); i += 4) {
				// 16-bit files keep five bits per channel, which come back in the upper bits: 0xFF
				// becomes 0xF8 and not 0xFF.
				if (bits == 16)
					for (int c = 0; c < 3; c++)
						expected[i + c] = byte(expected[i + c] & 0xF8);
				if (bits != 32)
					expected[i + 3] = 255;
			}
			EXPECT_EQ(d.width, 3);
			EXPECT_EQ(d.height, 4);
			EXPECT_EQ(d.rgba, expected) << bits << (topDown ? " top-down" : " bottom-up");
		}
	}
}

// Later info headers are longer than 40 bytes; the palette and pixels follow
// the header the file has.
TEST_F(ImageFiles, BmpInfoHeadersOfEveryVersionGiveTheSameColours)
{
	for (int bits : {8, 24}) {
		RgbaImage image = RandomImage(3, 2, uint32_t(bits), false, bits == 8 ? 6 : 0);
		// With a fixed 40 the decoder would take the longer headers' remaining bytes for palette
		// entries of the 8-bit file.
		for (int info : {40, 108, 124}) {
			// Puts depth and header size into one number for the failure output: 8124 is 8 bits
			// with a header of 124.
			SCOPED_TRACE(bits * 1000 + info);
			Decoded d = Decode(R_DecodeBMP, kvjw_tools::WriteBmp(image, bits, false, info));
			ASSERT_TRUE(d.ok) << d.message;
			EXPECT_EQ(d.rgba, image.rgba);
		}
	}
	// A palette the header's size pushes past the end is refused.
	std::vector<byte> eight = kvjw_tools::WriteBmp(RandomImage(2, 2, 1, false, 4), 8, false, 124);
	// 124 + 16 moves the palette and what follows past the file's end. 0xFFFFFFF0 is there for the
	// sum: with the 14 bytes before it and 1024 of palette, 32 bits wrap round to 1022, which
	// would look like a position inside the file.
	for (uint32_t info : {124u + 16u, 0xFFFFFFF0u}) {
		std::vector<byte> f = eight;
		// The info header's size is at byte 14, low byte first.
		f[14] = byte(info);
		f[15] = byte(info >> 8);
		f[16] = byte(info >> 16);
		f[17] = byte(info >> 24);
		Decoded d = Decode(R_DecodeBMP, f, "b.bmp");
		EXPECT_FALSE(d.ok) << info;
		EXPECT_EQ(d.message, "LoadBMP: header too short (b.bmp)") << info;
	}
}

TEST_F(ImageFiles, BmpRefusalsAreDropErrorsWithTheirTexts)
{
	RgbaImage image = RandomImage(2, 2, 1, false);
	// Rows of 6 bytes are padded to 8, so the file has 54 + 16 = 70 bytes; that is the 70 in the
	// message about the size field.
	std::vector<byte> good = kvjw_tools::WriteBmp(image, 24);
	// Takes the file by value, so a patch changes a copy and good stays intact for the next row.
	auto patch = [&](size_t at, std::vector<byte> bytes, std::vector<byte> f) {
		memcpy(&f[at], bytes.data(), bytes.size());
		return f;
	};
	// Headers and a full palette take 54 + 1024 = 1078 bytes, so a cut at 600 falls inside the
	// palette.
	std::vector<byte> eight = kvjw_tools::WriteBmp(image, 8);
	// A negative height means rows from the top and is allowed, but the most negative one has no
	// positive counterpart in 32 bits and must be refused. "rows short" claims a third row of 8
	// bytes that the file lacks.
	const RefusalCase cases[] = {
		{"short", std::vector<byte>(53, 0), "LoadBMP: header too short (b.bmp)"},
		{"palette cut", std::vector<byte>(eight.begin(), eight.begin() + 600), "LoadBMP: header too short (b.bmp)"},
		{"offset", patch(10, {0xFF, 0xFF, 0, 0}, good), "LoadBMP: invalid offset value in header (b.bmp)"},
		{"BA", patch(1, {'A'}, good), "LoadBMP: only Windows-style BMP files supported (b.bmp)"},
		{"size field", patch(2, {1, 0, 0, 0}, good), "LoadBMP: header size does not match file size (1 vs. 70) (b.bmp)"},
		{"compressed", patch(30, {1}, good), "LoadBMP: only uncompressed BMP files supported (b.bmp)"},
		{"4 bits", patch(28, {4}, good), "LoadBMP: monochrome and 4-bit BMP files not supported (b.bmp)"},
		{"12 bits", patch(28, {12}, good), "LoadBMP: illegal pixel_size '12' in file 'b.bmp'"},
		{"width 0", patch(18, {0}, good), "LoadBMP: b.bmp has an invalid image size"},
		{"negative width", patch(18, {0xFE, 0xFF, 0xFF, 0xFF}, good), "LoadBMP: b.bmp has an invalid image size"},
		{"most negative height", patch(22, {0, 0, 0, 0x80}, good), "LoadBMP: b.bmp has an invalid image size"},
		{"rows short", patch(22, {3}, good), "LoadBMP: file truncated (b.bmp)"},
	};
	ExpectRefusals(R_DecodeBMP, "b.bmp", ImageRefusedDrop, cases);
}

// ---- PCX ----------------------------------------------------------------------

TEST_F(ImageFiles, PcxLinesUseTheirBytesPerLine)
{
	// A PCX line may be longer than the image is wide. The extra bytes have to be read and
	// dropped, or the next row would start with them.
	for (int pad : {0, 1, 3}) {
		RgbaImage image = RandomImage(5, 3, uint32_t(pad), false, 30);
		Decoded d = Decode(R_DecodePCX, kvjw_tools::WritePcx(image, 5 + pad));
		ASSERT_TRUE(d.ok) << d.message;
		EXPECT_EQ(d.width, 5);
		EXPECT_EQ(d.height, 3);
		EXPECT_EQ(d.rgba, image.rgba) << "bytes per line " << 5 + pad;
	}
}

TEST_F(ImageFiles, PcxRunsStopAtTheImageAndRefusalsPrint)
{
	RgbaImage image = RandomImage(4, 2, 9, false, 3);
	std::vector<byte> good = kvjw_tools::WritePcx(image, 4);
	// a run byte 0xC0 writes nothing; a run longer than what is left is cut
	std::vector<byte> runs(good.begin(), good.begin() + 128);
	// The pixel data after the 128-byte header: 0xC0 is a run of 0, whose value 5 goes nowhere,
	// and 0xFF is a run of 63 with value 1, of which a 4 x 2 image takes 8.
	for (byte b : {0xC0, 5, 0xFF, 1})
		runs.push_back(b);
	// 12 marks the start of the palette.
	runs.push_back(12);
	std::vector<byte> palette(768, 0);
	// The red of entry 1, the value of the long run; a pixel taken from the empty run would be
	// black.
	palette[3] = 200;
	runs.insert(runs.end(), palette.begin(), palette.end());
	Decoded d = Decode(R_DecodePCX, runs);
	ASSERT_TRUE(d.ok) << d.message;
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(d.rgba[size_t(i) * 4], 200) << i;

	std::vector<byte> version4 = good;
	version4[1] = 4;
	std::vector<byte> noMarker = good;
	// The marker stands before the 768 palette bytes, 769 from the end.
	noMarker[noMarker.size() - 769] = 11;
	// PCX files are refused with a printed line, not a drop error, so these texts end in a
	// newline. "run value cut" ends right after a run byte, where reading its value would leave
	// the data.
	const RefusalCase cases[] = {
		{"short", std::vector<byte>(100, 0), "PCX truncated: p.pcx\n"},
		{"version", version4, "Bad or unsupported pcx file p.pcx (4x2@8)\n"},
		{"data cut", std::vector<byte>(good.begin(), good.begin() + 130), "PCX file truncated: p.pcx\n"},
		{"run value cut", [&] { auto f = std::vector<byte>(good.begin(), good.begin() + 128); f.push_back(0xC3); return f; }(), "PCX file truncated: p.pcx\n"},
		{"palette marker", noMarker, "PCX missing palette: p.pcx\n"},
		{"palette cut", std::vector<byte>(good.begin(), good.end() - 1), "PCX missing palette: p.pcx\n"},
	};
	// The name passed here must match the one in the texts above.
	ExpectRefusals(R_DecodePCX, "p.pcx", ImageRefusedPrint, cases);
}

// ---- JPEG ---------------------------------------------------------------------

#if KVJW_HAVE_JPEG
// A grey JPEG straight from libjpeg.
std::vector<byte> GreyJpeg(int width, int height)
{
	jpeg_compress_struct cinfo;
	jpeg_error_mgr jerr;
	cinfo.err = jpeg_std_error(&jerr);
	jpeg_create_compress(&cinfo);
	unsigned char *mem = nullptr;
	unsigned long size = 0;
	// With a null start, libjpeg allocates the buffer and may move it while it grows, so mem and
	// size are final after jpeg_finish_compress.
	jpeg_mem_dest(&cinfo, &mem, &size);
	cinfo.image_width = JDIMENSION(width);
	cinfo.image_height = JDIMENSION(height);
	cinfo.input_components = 1;
	cinfo.in_color_space = JCS_GRAYSCALE;
	jpeg_set_defaults(&cinfo);
	jpeg_set_quality(&cinfo, 95, TRUE);
	jpeg_start_compress(&cinfo, TRUE);
	std::vector<byte> row = std::vector<byte>(size_t(width));
	// jpeg_write_scanlines advances next_scanline, which ends the loop.
	while (cinfo.next_scanline < cinfo.image_height) {
		// A ramp from 0 at the left to 255 at the right. The width must be at least 2, as a width
		// of 1 would divide by zero.
		for (int x = 0; x < width; x++)
			row[size_t(x)] = byte(x * 255 / (width - 1));
		JSAMPROW r = row.data();
		jpeg_write_scanlines(&cinfo, &r, 1);
	}
	jpeg_finish_compress(&cinfo);
	jpeg_destroy_compress(&cinfo);
	std::vector<byte> out(mem, mem + size);
	// The buffer came from the library's malloc and belongs to the caller; destroying the
	// compressor does not release it.
	free(mem);
	return out;
}

// libjpeg's RGB rows widened to RGBA one pixel at a time: what the decoder
// gave before the library wrote RGBA rows itself.
std::vector<byte> LibjpegRgbWidened(const std::vector<byte> &file)
{
	jpeg_decompress_struct cinfo;
	jpeg_error_mgr jerr;
	cinfo.err = jpeg_std_error(&jerr);
	jpeg_create_decompress(&cinfo);
	jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
	jpeg_read_header(&cinfo, TRUE);
	// Set between reading the header, which picks a default, and the start of decompression, which
	// uses it. Grey files are turned into RGB here too.
	cinfo.out_color_space = JCS_RGB;
	jpeg_start_decompress(&cinfo);
	const size_t w = cinfo.output_width, h = cinfo.output_height;
	std::vector<byte> rgb(w * h * 3), rgba;
	while (cinfo.output_scanline < cinfo.output_height) {
		// output_scanline is the number of rows done so far, so the row lands in its own place in
		// the block.
		JSAMPROW row = rgb.data() + w * 3 * cinfo.output_scanline;
		jpeg_read_scanlines(&cinfo, &row, 1);
	}
	jpeg_finish_decompress(&cinfo);
	jpeg_destroy_decompress(&cinfo);
	for (size_t i = 0; i < w * h; i++) {
		// Appends three colours and then the opaque alpha: rgb bytes 3 to 5 become rgba bytes 4 to
		// 6, with 255 at 7.
		rgba.insert(rgba.end(), rgb.begin() + long(i * 3), rgb.begin() + long(i * 3 + 3));
		rgba.push_back(255);
	}
	return rgba;
}

// The luma sampling factors of a JPEG's frame header.
int LumaSampling(const std::vector<byte> &file)
{
	// Looks for the baseline frame marker. After its 2 bytes come length (2), precision (1),
	// height (2), width (2), component count (1) and the first component's id (1), so its sampling
	// byte is at offset 11. The bound keeps that byte inside the file.
	for (size_t i = 0; i + 11 < file.size(); i++) {
		if (file[i] == 0xFF && file[i + 1] == 0xC0)
			return file[i + 11];
	}
	// No baseline frame found; -1 is no possible sampling byte, so the comparison fails.
	return -1;
}
#endif

// Seeded noisy pictures of odd and even sizes, through our encoder at both
// of its samplings and grey through libjpeg: every byte is the library's
// RGB widened with an opaque alpha.
TEST_F(ImageFiles, JpegDecodesToTheLibrarysRgbWidened)
{
	// The run-time flag gives a visible skip, and the preprocessor test keeps libjpeg's names out
	// of builds that lack its header.
	if (!r_haveJpeg)
		GTEST_SKIP() << "this build has no libjpeg";
#if KVJW_HAVE_JPEG
	std::mt19937 rng(test_support::FuzzSeed(61));
	// JPEG works in blocks of 8, or 16 with halved colour, so sizes such as 7 x 5 and 33 x 18 end
	// inside a block and 16 x 16 fills it exactly.
	const std::pair<int, int> sizes[] = {{1, 1}, {7, 5}, {16, 16}, {33, 18}, {64, 9}, {21, 50}};
	for (const auto &size : sizes) {
		const int w = size.first, h = size.second;
		std::vector<byte> rows(size_t(w * 3) * h);
		for (size_t i = 0; i < rows.size(); i++)
			rows[i] = byte(i * 7 + rng() % 40);
		// The extra 4096 bytes hold the headers and tables: a 1 x 1 picture has 3 bytes of pixels,
		// but its file is much larger.
		std::vector<byte> buffer(size_t(w * h * 3) + 4096);
		std::vector<std::vector<byte>> files;
		// On either side of 85, where the encoder changes its colour sampling, so both ways of
		// scaling colour back up are compared.
		for (int quality : {90, 84}) {
			size_t n = RE_SaveJPGToBuffer(buffer.data(), buffer.size(), quality, w, h, rows.data(), 0);
			ASSERT_GT(n, 0u);
			files.emplace_back(buffer.begin(), buffer.begin() + long(n));
		}
		// GreyJpeg needs a width of at least 2.
		if (w > 1)
			files.push_back(GreyJpeg(w, h));
		for (const std::vector<byte> &file : files) {
			Decoded d = Decode(R_DecodeJPG, file);
			ASSERT_TRUE(d.ok) << d.message;
			// An exact match is possible because the same library decodes both; the loss against
			// the source picture does not matter here.
			EXPECT_EQ(d.rgba, LibjpegRgbWidened(file)) << w << "x" << h;
		}
	}
#endif
}

TEST_F(ImageFiles, JpegGreyWidensAndOurEncoderRoundTrips)
{
	if (!r_haveJpeg)
		GTEST_SKIP() << "this build has no libjpeg";
#if KVJW_HAVE_JPEG
	Decoded grey = Decode(R_DecodeJPG, GreyJpeg(16, 8));
	ASSERT_TRUE(grey.ok) << grey.message;
	EXPECT_EQ(grey.width, 16);
	// A grey file has one channel, which must arrive in all three colours with an opaque alpha.
	for (size_t i = 0; i < grey.rgba.size(); i += 4) {
		EXPECT_EQ(grey.rgba[i], grey.rgba[i + 1]);
		EXPECT_EQ(grey.rgba[i], grey.rgba[i + 2]);
		EXPECT_EQ(grey.rgba[i + 3], 255);
	}

	// bottom-up RGB rows with 2 bytes of padding, smooth so JPEG keeps them
	const int w = 24, h = 16, pad = 2;
	std::vector<byte> rows(size_t(w * 3 + pad) * h);
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			// Rows are w * 3 + pad = 74 bytes apart. Red rises to the right and green with the row
			// number, so a picture that is flipped, mirrored or has its channels swapped differs
			// widely.
			byte *p = &rows[size_t(y) * (w * 3 + pad) + size_t(x) * 3];
			p[0] = byte(x * 10);
			p[1] = byte(y * 15);
			p[2] = 128;
		}
	std::vector<byte> buffer(w * h * 3 + 4096);
	for (int quality : {90, 84}) {
		size_t n = RE_SaveJPGToBuffer(buffer.data(), buffer.size(), quality, w, h, rows.data(), pad);
		ASSERT_GT(n, 0u);
		std::vector<byte> file(buffer.begin(), buffer.begin() + long(n));
		// 0x11 is full colour resolution, 0x22 luma at twice the colour's resolution both ways.
		EXPECT_EQ(LumaSampling(file), quality >= 85 ? 0x11 : 0x22) << quality;
		Decoded d = Decode(R_DecodeJPG, file);
		ASSERT_TRUE(d.ok);
		int worst = 0;
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++)
				for (int c = 0; c < 3; c++) {
					// The source is bottom-up and the decoded picture top-down: row 0 of the
					// output is compared with source row 15.
					int want = rows[size_t(h - 1 - y) * (w * 3 + pad) + size_t(x) * 3 + c];
					worst = std::max(worst, abs(want - d.rgba[(size_t(y) * w + x) * 4 + c]));
				}
		// The largest error of any channel, with room for the loss from halved colour but not for
		// a row out of place: neighbouring rows differ by 15 in green.
		EXPECT_LE(worst, 12) << quality;
	}
	// a buffer too small is a failure for the caller, with a warning
	printed.clear();
	// A size of 0 tells the caller that nothing usable was written; the real buffer is larger, so
	// only the size passed in is the limit.
	EXPECT_EQ(RE_SaveJPGToBuffer(buffer.data(), 200, 90, w, h, rows.data(), pad), 0u);
	EXPECT_NE(printed.find("Output buffer for encoded JPEG image has insufficient size of 200 bytes\n"), std::string::npos);

	// a damaged file prints the library's message and the name
	std::vector<byte> broken = GreyJpeg(16, 8);
	// 40 bytes end inside the tables before the picture data.
	broken.resize(40);
	printed.clear();
	Decoded bad = Decode(R_DecodeJPG, broken, "j.jpg");
	EXPECT_FALSE(bad.ok);
	EXPECT_EQ(bad.kind, ImageRefusedPrint);
	// The library's own text goes to the print buffer, and the refusal completes that line with
	// the file name, hence the comma at its start.
	EXPECT_EQ(bad.message, ", loading file j.jpg\n");
	EXPECT_NE(printed.find("Error: "), std::string::npos) << printed;
#endif
}

// ---- PNG ----------------------------------------------------------------------

// What one pixel of the samples should decode to.
std::array<byte, 4> PngExpected(const kvjw_tools::PngDesc &d, size_t pixel)
{
	// A second, simple reading of the PNG rules to hold the decoder against. It works from the
	// samples before packing, filtering and interlacing, so errors in those steps show up as a
	// difference.
	int channels = kvjw_tools::PngChannels(d.colorType);
	const uint16_t *s = &d.samples[pixel * size_t(channels)];
	// 16-bit samples keep their upper byte: 0x12FF becomes 0x12, without rounding.
	auto top = [&](uint16_t v) { return byte(d.bitDepth == 16 ? v >> 8 : v); };
	const std::vector<byte> &t = d.transparency;
	switch (d.colorType) {
	case 0: {
		// Small depths are stretched to the full range: with 2 bits the factor is 255 / 3 = 85, so
		// samples 0 to 3 give 0, 85, 170 and 255.
		byte v = d.bitDepth < 8 ? byte(s[0] * (255 / ((1 << d.bitDepth) - 1))) : top(s[0]);
		// The clear value is stored in two bytes, high byte first. With 16 bits both are compared,
		// before the sample is reduced to 8, so 0x1235 is not clear when 0x1234 is.
		bool clear = !t.empty() && (d.bitDepth == 16 ? s[0] == (t[0] << 8 | t[1]) : s[0] == t[1]);
		return {v, v, v, byte(clear ? 0 : 255)};
	}
	case 2: {
		// A pixel is clear when its three channels match together; a match in one or two is not
		// enough.
		bool clear = !t.empty();
		for (int c = 0; c < 3; c++)
			clear = clear && (d.bitDepth == 16 ? s[c] == (t[c * 2] << 8 | t[c * 2 + 1]) : s[c] == t[c * 2 + 1]);
		return {top(s[0]), top(s[1]), top(s[2]), byte(clear ? 0 : 255)};
	}
	case 3: {
		size_t i = s[0];
		// An index beyond the palette is black instead of an error, and its alpha still comes from
		// the transparency list if that reaches so far.
		if (i * 3 >= d.palette.size())
			return {0, 0, 0, byte(i < t.size() ? t[i] : 255)};
		return {d.palette[i * 3], d.palette[i * 3 + 1], d.palette[i * 3 + 2], byte(i < t.size() ? t[i] : 255)};
	}
	case 4: return {top(s[0]), top(s[0]), top(s[0]), top(s[1])};
	default: return {top(s[0]), top(s[1]), top(s[2]), top(s[3])};
	}
}

kvjw_tools::PngDesc RandomPng(int colorType, int depth, int interlace, int width, int height, uint32_t seed)
{
	std::mt19937 rng(seed);
	kvjw_tools::PngDesc d;
	d.width = width;
	d.height = height;
	d.colorType = colorType;
	d.bitDepth = depth;
	d.interlace = interlace;
	int channels = kvjw_tools::PngChannels(colorType);
	// The number of values a sample can take: 65536 for 16 bits, which still fits the 32-bit
	// shift.
	uint32_t limit = 1u << depth;
	for (int i = 0; i < width * height * channels; i++)
		d.samples.push_back(uint16_t(rng() % limit));
	if (colorType == 3) {
		// At most 5 entries, while a depth of 4 or 8 allows indexes up to 15 or 255, so the random
		// samples also use indexes the palette does not have.
		int entries = int(std::min<uint32_t>(limit, 5));
		for (int i = 0; i < entries * 3; i++)
			d.palette.push_back(byte(rng()));
	}
	return d;
}

void ExpectPng(const kvjw_tools::PngDesc &desc, const std::string &what)
{
	Decoded d = Decode(R_DecodePNG, kvjw_tools::WritePng(desc));
	// The sizes are checked before the pixels, because the loop below indexes the decoded bytes by
	// the expected size.
	ASSERT_TRUE(d.ok) << what;
	ASSERT_EQ(d.width, desc.width) << what;
	ASSERT_EQ(d.height, desc.height) << what;
	for (size_t i = 0; i < size_t(desc.width) * desc.height; i++) {
		std::array<byte, 4> want = PngExpected(desc, i);
		ASSERT_EQ(0, memcmp(&d.rgba[i * 4], want.data(), 4)) << what << " pixel " << i;
	}
}

TEST_F(ImageFiles, PngEveryColourTypeDepthAndInterlace)
{
	struct Case {
		int colorType;
		std::vector<int> depths;
	};
	// The depths the PNG format allows for each colour type; others are in the refusal test.
	const Case cases[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
	for (const Case &c : cases) {
		for (int depth : c.depths) {
			for (int interlace : {0, 1}) {
				// 13 wide leaves unused bits at the end of a row at small depths. Interlaced, a 1
				// x 1 picture has pixels in the first of the seven passes and none in the rest,
				// and empty passes take no bytes in the data.
				for (auto size : {std::pair{13, 9}, std::pair{1, 1}, std::pair{3, 17}}) {
					std::string what = "type " + std::to_string(c.colorType) + " depth " + std::to_string(depth) +
						" interlace " + std::to_string(interlace) + " " + std::to_string(size.first) + "x" +
						std::to_string(size.second);
					kvjw_tools::PngDesc desc = RandomPng(c.colorType, depth, interlace, size.first, size.second,
						uint32_t(c.colorType * 1000 + depth * 10 + interlace));
					// The compressed data is split over several IDAT chunks and has to be read as
					// one stream.
					desc.idatChunks = 3;
					ExpectPng(desc, what);
				}
			}
		}
	}
}

TEST_F(ImageFiles, PngTransparencyChunks)
{
	kvjw_tools::PngDesc grey = RandomPng(0, 2, 0, 8, 2, 1);
	// With 2-bit samples just the lower byte counts: sample 3 turns from opaque white to clear
	// white.
	grey.transparency = {0, 3};
	ExpectPng(grey, "grey 2-bit, sample 3 clear");
	kvjw_tools::PngDesc grey16 = RandomPng(0, 16, 0, 4, 4, 2);
	// Sets one sample to the clear value by hand; among 65536 values a random match could not be
	// counted on.
	grey16.samples[0] = 0x1234;
	grey16.transparency = {0x12, 0x34};
	ExpectPng(grey16, "grey 16");
	kvjw_tools::PngDesc rgb = RandomPng(2, 8, 1, 5, 5, 3);
	// Sets the first pixel to the clear colour, so there is at least one match. The file is
	// interlaced, which also tests transparency through the passes.
	rgb.samples[0] = 7, rgb.samples[1] = 8, rgb.samples[2] = 9;
	rgb.transparency = {0, 7, 0, 8, 0, 9};
	ExpectPng(rgb, "truecolour 8");
	kvjw_tools::PngDesc rgb16 = RandomPng(2, 16, 0, 3, 3, 4);
	// Uses the first pixel's own colour as the clear one, high byte first.
	rgb16.transparency = {byte(rgb16.samples[0] >> 8), byte(rgb16.samples[0]), byte(rgb16.samples[1] >> 8),
		byte(rgb16.samples[1]), byte(rgb16.samples[2] >> 8), byte(rgb16.samples[2])};
	ExpectPng(rgb16, "truecolour 16");
	// two palette entries, indexes beyond them opaque black, alpha by tRNS
	kvjw_tools::PngDesc indexed = RandomPng(3, 8, 0, 16, 16, 5);
	indexed.palette = {10, 20, 30, 40, 50, 60};
	// One entry more than the palette has: index 0 is clear, 1 has alpha 128, index 2 is black
	// with alpha 7, and from index 3 on pixels are opaque black.
	indexed.transparency = {0, 128, 7};
	ExpectPng(indexed, "indexed with 2 entries");
	// CRCs are not checked; extra chunks before and after the data are skipped
	kvjw_tools::PngDesc extra = RandomPng(6, 8, 0, 4, 4, 6);
	extra.extraChunks = true;
	std::vector<byte> file = kvjw_tools::WritePng(extra);
	// Signature (8), chunk length (4), type (4) and the 13 data bytes put the first checksum at
	// bytes 29 to 32.
	for (size_t i = 29; i < 33; i++)
		file[i] ^= 0xFF;  // the IHDR CRC
	EXPECT_TRUE(Decode(R_DecodePNG, file).ok);
	EXPECT_TRUE(Decode(R_DecodePNG, kvjw_tools::WritePng(extra)).ok);
}

// A file of IHDR, the given chunks and IEND.
std::vector<byte> PngWithChunks(uint32_t width, uint32_t height, int colorType, int depth,
	const std::vector<std::pair<const char *, std::vector<byte>>> &chunks)
{
	// Starts with the signature every PNG has. Size, type and depth are written as given, so a
	// test can claim a header that does not fit its data.
	std::vector<byte> out = {137, 80, 78, 71, 13, 10, 26, 10};
	std::vector<byte> ihdr;
	// Width and height go out high byte first, from shift 24 down to 0.
	for (uint32_t v : {width, height})
		for (int shift = 24; shift >= 0; shift -= 8)
			ihdr.push_back(byte(v >> shift));
	// The zeros at the end are the compression and filter methods and "not interlaced".
	ihdr.insert(ihdr.end(), {byte(depth), byte(colorType), 0, 0, 0});
	kvjw_tools::PngChunk(out, "IHDR", ihdr);
	for (const auto &c : chunks)
		kvjw_tools::PngChunk(out, c.first, c.second);
	kvjw_tools::PngChunk(out, "IEND", {});
	return out;
}

TEST_F(ImageFiles, PngRefusals)
{
	// A 4 x 4 indexed picture with 8 bits; its compressed data is reused below, so a case can
	// break one thing around data that is itself in order.
	kvjw_tools::PngDesc good = RandomPng(3, 8, 0, 4, 4, 7);
	std::vector<byte> idat;
	{
		std::vector<byte> file = kvjw_tools::WritePng(good);
		// the IDAT data of the written file
		for (size_t i = 8; i + 8 < file.size();) {
			uint32_t n = uint32_t(file[i]) << 24 | file[i + 1] << 16 | file[i + 2] << 8 | file[i + 3];
			if (!memcmp(&file[i + 4], "IDAT", 4))
				idat.assign(file.begin() + long(i + 8), file.begin() + long(i + 8 + n));
			// A chunk is its length, type, data and checksum: 4 + 4 + n + 4 bytes.
			i += 12 + n;
		}
	}
	// Four entries of three bytes, a palette the decoder accepts.
	std::vector<byte> palette(12, 1);
	struct Case {
		const char *what;
		std::vector<byte> file;
	};
	// 771 bytes are 257 * 3, one entry above the limit, and 13 are no multiple of 3. A width of 5
	// asks for more bytes than the 4 x 4 data unpacks to. Byte 11 is the low byte of the IHDR
	// length, which has to be 13.
	const Case quiet[] = {
		{"palette of 257 entries", PngWithChunks(4, 4, 3, 8, {{"PLTE", std::vector<byte>(771, 1)}, {"IDAT", idat}})},
		{"palette not triples", PngWithChunks(4, 4, 3, 8, {{"PLTE", std::vector<byte>(13, 1)}, {"IDAT", idat}})},
		{"no palette", PngWithChunks(4, 4, 3, 8, {{"IDAT", idat}})},
		{"tRNS of 300", PngWithChunks(4, 4, 3, 8, {{"PLTE", palette}, {"tRNS", std::vector<byte>(300, 1)}, {"IDAT", idat}})},
		{"truecolour tRNS of 2", PngWithChunks(4, 4, 2, 8, {{"tRNS", {0, 1}}, {"IDAT", idat}})},
		{"grey alpha tRNS", PngWithChunks(4, 4, 4, 8, {{"tRNS", {0, 1}}, {"IDAT", idat}})},
		{"IDAT of 5 bytes", PngWithChunks(4, 4, 3, 8, {{"PLTE", palette}, {"IDAT", std::vector<byte>(idat.begin(), idat.begin() + 5)}})},
		{"IDAT cut", PngWithChunks(4, 4, 3, 8, {{"PLTE", palette}, {"IDAT", std::vector<byte>(idat.begin(), idat.end() - 6)}})},
		{"wrong size for data", PngWithChunks(5, 4, 3, 8, {{"PLTE", palette}, {"IDAT", idat}})},
		{"no IDAT", PngWithChunks(4, 4, 3, 8, {{"PLTE", palette}})},
		{"depth 3", PngWithChunks(4, 4, 0, 3, {{"IDAT", idat}})},
		{"indexed 16", PngWithChunks(4, 4, 3, 16, {{"PLTE", palette}, {"IDAT", idat}})},
		{"colour type 5", PngWithChunks(4, 4, 5, 8, {{"IDAT", idat}})},
		{"signature", [&] { auto f = kvjw_tools::WritePng(good); f[1] = 'Q'; return f; }()},
		{"IHDR length", [&] { auto f = kvjw_tools::WritePng(good); f[11] = 14; return f; }()},
		{"cut in IHDR", [&] { auto f = kvjw_tools::WritePng(good); f.resize(20); return f; }()},
	};
	for (const Case &c : quiet) {
		Decoded d = Decode(R_DecodePNG, c.file);
		EXPECT_FALSE(d.ok) << c.what;
		// A quiet refusal prints no reason, so the kind is compared and not a text.
		EXPECT_EQ(d.kind, ImageRefusedQuietly) << c.what;
	}
	// a palette with its right entries decodes with the same chunks
	EXPECT_TRUE(Decode(R_DecodePNG, PngWithChunks(4, 4, 3, 8, {{"PLTE", palette}, {"IDAT", idat}})).ok);

	// Zero sizes and sizes past 2 GB, in contrast to the cases above, are refused with a message.
	// 65536 x 8192 x 4 is exactly 2^31 bytes, so 8193 rows are too many.
	for (auto size : {std::pair{0u, 4u}, std::pair{4u, 0u}, std::pair{65536u, 8193u}, std::pair{0xFFFFFFFFu, 1u}}) {
		Decoded d = Decode(R_DecodePNG, PngWithChunks(size.first, size.second, 6, 8, {{"IDAT", idat}}), "p.png");
		EXPECT_FALSE(d.ok);
		EXPECT_EQ(d.kind, ImageRefusedPrint);
		EXPECT_EQ(d.message, "p.png: invalid image size\n") << size.first << "x" << size.second;
	}
}

// ---- random and mutated files ------------------------------------------------------

TEST_F(ImageFiles, RandomAndMutatedFilesThroughEveryDecoder)
{
	// A seed keeps its decoder beside it, so a damaged file mostly still looks like its format and
	// gets past the first checks, which pure noise rarely does.
	std::vector<std::pair<ImageDecoder, std::vector<byte>>> seeds;
	RgbaImage image = RandomImage(9, 7, 3, true, 6);
	seeds.push_back({R_DecodeTGA, kvjw_tools::WriteTga(image, 2, 32)});
	seeds.push_back({R_DecodeTGA, kvjw_tools::WriteTga(image, 10, 24, true)});
	seeds.push_back({R_DecodeTGA, kvjw_tools::WriteTga(image, 3, 8)});
	seeds.push_back({R_DecodeBMP, kvjw_tools::WriteBmp(image, 8)});
	seeds.push_back({R_DecodeBMP, kvjw_tools::WriteBmp(image, 24, true)});
	seeds.push_back({R_DecodePCX, kvjw_tools::WritePcx(image, 10)});
	for (int type : {0, 2, 3, 4, 6}) {
		// Grey and indexed use 4 bits, which packs two pixels into a byte; type & 1 makes the
		// indexed file the interlaced one.
		kvjw_tools::PngDesc desc = RandomPng(type, type == 0 || type == 3 ? 4 : 8, type & 1, 9, 7, uint32_t(type));
		seeds.push_back({R_DecodePNG, kvjw_tools::WritePng(desc)});
	}
#if KVJW_HAVE_JPEG
	seeds.push_back({R_DecodeJPG, GreyJpeg(16, 16)});
#endif
	std::mt19937 rng(test_support::FuzzSeed(26));
	int rounds = test_support::FuzzRounds(400);
	for (int round = 0; round < rounds; round++) {
		for (const auto &seed : seeds) {
			// A fresh copy, so damage from earlier rounds does not add up.
			std::vector<byte> file = seed.second;
			switch (rng() % 4) {
			case 0:  // flip some bytes
				// Between 1 and 6 bytes are replaced; a position may come up twice.
				for (int k = 1 + int(rng() % 6); k > 0; k--)
					file[rng() % file.size()] = byte(rng());
				break;
			case 1:  // cut
				// Keeps from 1 byte up to the whole file, so the buffer is never empty.
				file.resize(1 + rng() % file.size());
				break;
			case 2:  // header bytes set to extremes
				// Aims at the first 40 bytes, where sizes, depths and offsets are stored; 0 and
				// 0xFF are the values most likely to upset calculations with them.
				file[rng() % std::min<size_t>(file.size(), 40)] = rng() % 2 ? 0xFF : 0;
				break;
			default:  // noise after a real header
				// Leaves the first 8 to 47 bytes alone. For a shorter file the loop may not run at
				// all, and the file goes in undamaged.
				for (size_t i = 8 + rng() % 40; i < file.size(); i++)
					file[i] = byte(rng());
				break;
			}
			// Keeps the print buffer from growing over thousands of decodes.
			printed.clear();
			Decoded d = Decode(seed.first, file);
			// Whether a damaged file decodes is left open. What counts is that the call returns,
			// that a success has a real size, and that Decode finds no block left after a refusal.
			if (d.ok) {
				EXPECT_GT(d.width, 0);
				EXPECT_GT(d.height, 0);
			}
		}
		// pure noise, every decoder
		std::vector<byte> noise(1 + rng() % 300);
		for (byte &b : noise)
			b = byte(rng());
		// No seeds here, so R_DecodeJPG is called in builds without libjpeg as well.
		for (ImageDecoder decoder : {R_DecodeTGA, R_DecodeBMP, R_DecodePCX, R_DecodePNG, R_DecodeJPG})
			Decode(decoder, noise);
	}
}

} // namespace
