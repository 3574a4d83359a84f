// The image cache and upload: lookups through the search path with the
// extension fallbacks, upload sizes and formats, mipmaps, refusals that
// leave no slot behind, the hash after R_DeleteTextures; the colour and fog
// tables, the filter modes and the built-in images.
#include "renderer_harness.h"

#include "gl_log.h"
#include "support/test_support.h"
#include "tools/tools.h"

#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <vector>

using namespace renderer_test;

namespace {

// Runs the image code over a real game directory with the GL calls logged, so a test can look at
// what was uploaded and not just at the image records.
class ImageCache : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		// Fixed values for the settings that change an upload, so each test alters just the one it
		// is about. developer is 1 because the tests also look for warnings meant for developers.
		for (auto [name, value] : {std::pair{"r_roundImagesDown", "1"}, {"r_picmip", "1"}, {"r_gamma", "1"},
				 {"r_intensity", "1"}, {"r_simpleMipMaps", "1"}, {"r_greyscale", "0"}, {"r_texturebits", "0"},
				 {"r_colorMipLevels", "0"}, {"r_textureMode", "GL_LINEAR_MIPMAP_NEAREST"}, {"developer", "1"}})
			Set(name, value);
		base = test_support::MakeGameDir("images", "imagetest", "// image tests\n");
		// The file system has to know the directory before Start; the log is opened last because
		// it wraps the operations of the context Start creates.
		test_support::StartFileSystem(base, base, "imagetest");
		Start();
		StartGlLog();
	}
	void TearDown() override
	{
		// The wrapped operations are put back while the context still exists; the base class may
		// then close it.
		StopGlLog();
		RendererTest::TearDown();
	}
	void WriteFile(const std::string &name, const std::vector<uint8_t> &data)
	{
		std::string path = base + "/imagetest/" + name;
		// The result is not looked at: from the second file on, the directory already exists.
		mkdir((base + "/imagetest/gfx").c_str(), 0755);
		// A fatal assertion leaves this helper and not the calling test, which goes on and fails
		// at its own lookup.
		ASSERT_TRUE(kvjw_tools::WriteWholeFile(path, data));
	}
	// Creates an image of that size (all one colour) and answers its
	// level-0 upload.
	TexUpload Create(const char *name, int width, int height, int flags, byte alpha = 255)
	{
		std::vector<byte> pixels(size_t(width) * size_t(height) * 4, 100);
		for (size_t i = 3; i < pixels.size(); i += 4)
			pixels[i] = alpha;
		// Clears earlier uploads so that entry 0 is level 0 of this image, with the smaller levels
		// after it.
		ClearGlLog();
		R_CreateImage(name, pixels.data(), width, height, 0, flags);
		// An empty upload stands for "nothing was sent"; its zero sizes then fail the caller's
		// comparison.
		return TexUploads().empty() ? TexUpload{} : TexUploads()[0];
	}
	std::string base;
};

// The red value is the file's signature: tests write files with different reds and read the first
// byte of the upload to see which one was loaded.
kvjw_tools::RgbaImage Solid(int width, int height, byte r)
{
	kvjw_tools::RgbaImage image;
	image.width = width;
	image.height = height;
	for (int i = 0; i < width * height; i++)
		image.rgba.insert(image.rgba.end(), {r, 20, 30, 255});
	return image;
}

std::vector<uint8_t> Png(int width, int height, byte r)
{
	kvjw_tools::PngDesc d;
	d.width = width;
	d.height = height;
	// Colour type 2 is RGB without alpha, hence three samples per pixel.
	d.colorType = 2;
	for (int i = 0; i < width * height; i++)
		d.samples.insert(d.samples.end(), {r, 20, 30});
	return kvjw_tools::WritePng(d);
}

TEST_F(ImageCache, UploadSizesFollowRoundingPicmipAndMipmaps)
{
	struct Case {
		const char *round;
		int flags;
		int width, height;
		int levels;
	};
	// 100 x 50 is no power of two. Rounding down gives 64 x 32, rounding up 128 x 64, and a picmip
	// of 1 halves the rounded size to 32 x 16. Mipmaps from 64 x 32 run 64, 32, 16, 8, 4, 2, 1 in
	// width: 7 levels.
	const Case cases[] = {
		{"1", 0, 64, 32, 1},
		{"0", 0, 128, 64, 1},
		{"1", ImagePicmip, 32, 16, 1},
		{"1", ImageMipmap, 64, 32, 7},
	};
	for (const Case &c : cases) {
		Set("r_roundImagesDown", c.round);
		Create("gfx/hundred", 100, 50, c.flags);
		ASSERT_FALSE(TexUploads().empty());
		EXPECT_EQ(TexUploads()[0].width, c.width) << c.round << " flags " << c.flags;
		EXPECT_EQ(TexUploads()[0].height, c.height);
		EXPECT_EQ(int(TexUploads().size()), c.levels);
		if (c.flags & ImageMipmap) {
			EXPECT_EQ(TexUploads().back().width, 1);
		}
		// New images are appended, so the last slot is the one just made. It keeps the source
		// width of 100 beside the uploaded width.
		const Image *image = tr.images[tr.numImages - 1];
		EXPECT_EQ(image->uploadWidth, c.width);
		EXPECT_EQ(image->width, 100);
		// Texture names are tied to the slot: slot 37 would be texture 1061.
		EXPECT_EQ(image->texnum, 1024u + uint32_t(tr.numImages - 1));
	}
}

TEST_F(ImageCache, InternalFormatsByAlphaGreyAndTextureBits)
{
	struct Case {
		const char *grey, *bits;
		byte alpha;
		const char *name;
		int format;
	};
	// A single alpha of 254 is enough to pick a format with alpha. Names starting with *lightmap
	// are treated as opaque whatever their alpha: 0 there still gives 0x1907, the format of an
	// opaque image.
	const Case cases[] = {
		{"0", "0", 255, "o", 0x1907}, {"0", "0", 254, "a", 0x1908}, {"0", "16", 255, "o", 0x8050},
		{"0", "32", 255, "o", 0x8051}, {"0", "16", 0, "a", 0x8056}, {"0", "32", 0, "a", 0x8058},
		{"1", "0", 255, "o", 0x1909}, {"1", "16", 255, "o", 0x8040}, {"1", "32", 128, "a", 0x8048},
		{"0", "0", 0, "*lightmap3", 0x1907}, {"1", "0", 0, "*lightmap4", 0x1909},
	};
	for (const Case &c : cases) {
		Set("r_greyscale", c.grey);
		Set("r_texturebits", c.bits);
		TexUpload upload = Create(c.name, 8, 8, 0, c.alpha);
		EXPECT_EQ(upload.internalFormat, c.format) << c.grey << "/" << c.bits << "/" << int(c.alpha) << " " << c.name;
		if (c.grey[0] == '1') {
			const byte *p = upload.pixels.data();
			EXPECT_EQ(p[0], p[1]);
			EXPECT_EQ(p[1], p[2]);
		}
	}
}

TEST_F(ImageCache, LightScalingOnlyWhereTheUploadAppliesIt)
{
	Set("r_gamma", "2");
	// The tables are built by this call, not by setting the variable, so without it the uploads
	// would still use gamma 1.
	R_SetColorMappings();
	// power of two, no mipmaps: as given
	EXPECT_EQ(Create("p", 8, 8, 0).pixels[0], 100);
	// shrunk by picmip, no mipmaps: gamma only
	EXPECT_EQ(Create("r", 8, 8, ImagePicmip).pixels[0], s_gammatable[100]);
	// mipmapped: intensity, then gamma
	EXPECT_EQ(Create("m", 8, 8, ImageMipmap).pixels[0], s_gammatable[s_intensitytable[100]]);
	// Both tables go back to gamma 1, which leaves pixel values unchanged.
	Set("r_gamma", "1");
	R_SetColorMappings();
}

TEST_F(ImageCache, RefusalsLeaveNoSlotBehind)
{
	// Each refusal is compared with this count. A slot taken before the checks would stay behind
	// with no usable image in it, since the drop error jumps out of the function.
	int before = tr.numImages;
	std::vector<byte> wide(5000 * 4, 255);
	std::string long64(64, 'x');
	struct Case {
		const char *name;
		int width, height;
		const char *message;
	};
	// A null message marks the case whose text is put together from the 64-character name in the
	// loop.
	const Case cases[] = {
		{long64.c_str(), 4, 4, nullptr},
		{"wide", 5000, 1, "ResampleTexture: max width"},
		{"empty", 0, 4, "R_CreateImage: empty has an invalid image size"},
	};
	for (const Case &c : cases) {
		std::string text = CatchError([&] { R_CreateImage(c.name, wide.data(), c.width, c.height, 0, 0); });
		std::string want = c.message ? c.message : "R_CreateImage: \"" + long64 + "\" is too long";
		EXPECT_EQ(text, want);
		EXPECT_EQ(errorLevel, ErrorDrop);
		EXPECT_EQ(tr.numImages, before) << c.name;
	}
	// an upload whose temporary blocks would not fit the hunk
	std::vector<byte> big(size_t(512) * 512 * 4, 255);
	// Leaves 512 KB of the hunk free, while 512 * 512 * 4 bytes for one copy of the image are 1
	// MB.
	void *hold = Hunk_AllocateTempMemory(Hunk_MemoryRemaining() - 512 * 1024);
	EXPECT_EQ(CatchError([&] { R_CreateImage("big", big.data(), 512, 512, 0, 0); }), "R_CreateImage: big is too large (512x512)");
	// Returned before the next creations, which need temporary hunk space again.
	Hunk_FreeTempMemory(hold);
	EXPECT_EQ(tr.numImages, before);

	// a power-of-two width above the resample limit needs no resampling
	std::vector<byte> pow2(4096 * 4, 255);
	// 4096 is close to the refused 5000, but as a power of two it goes up as it is.
	R_CreateImage("pow2", pow2.data(), 4096, 1, 0, 0);
	EXPECT_EQ(tr.numImages, before + 1);

	std::vector<byte> pixel(4, 255);
	// The name repeats on purpose: R_CreateImage does not look for an existing image, so each call
	// takes a slot until the table is full.
	while (tr.numImages < MAX_DRAWIMAGES)
		R_CreateImage("filler", pixel.data(), 1, 1, 0, 0);
	EXPECT_EQ(CatchError([&] { R_CreateImage("one more", pixel.data(), 1, 1, 0, 0); }),
		"R_CreateImage: MAX_DRAWIMAGES hit");
	EXPECT_EQ(tr.numImages, MAX_DRAWIMAGES);
}

TEST_F(ImageCache, LookupsByExtensionAndTheFallbackOrder)
{
	WriteFile("gfx/a.png", Png(4, 4, 10));
	WriteFile("gfx/b.tga", kvjw_tools::WriteTga(Solid(4, 4, 20), 2, 24));
	WriteFile("gfx/c.bmp", kvjw_tools::WriteBmp(Solid(4, 4, 30), 24));
	WriteFile("gfx/d.pcx", kvjw_tools::WritePcx(Solid(4, 4, 40), 4));
	// The dot in the name is part of it: "gfx/e.x" must be found by appending an extension, not by
	// replacing ".x".
	WriteFile("gfx/e.x.tga", kvjw_tools::WriteTga(Solid(4, 4, 50), 2, 24));

	printed.clear();
	Image *a = R_FindImageFile("gfx/a", 0, 0);
	ASSERT_NE(a, nullptr);
	// A name without an extension asks for no particular format, so finding a PNG is no reason to
	// warn.
	EXPECT_EQ(printed.find("not present"), std::string::npos);
	EXPECT_EQ(TexUploads().back().pixels[0], 10);

	printed.clear();
	Image *aTga = R_FindImageFile("gfx/a.tga", 0, 0);
	ASSERT_NE(aTga, nullptr);
	EXPECT_NE(printed.find("WARNING: gfx/a.tga not present, using gfx/a.png instead\n"), std::string::npos) << printed;

	// The red values tell which file answered: b.jpg falls back to the TGA (20), c finds the BMP
	// (30), d.png falls back to the PCX (40) and e.x gets its TGA (50).
	for (auto [name, red] : {std::pair{"gfx/b.jpg", 20}, {"gfx/c", 30}, {"gfx/d.png", 40}, {"gfx/e.x", 50}}) {
		ClearGlLog();
		ASSERT_NE(R_FindImageFile(name, 0, 0), nullptr) << name;
		EXPECT_EQ(TexUploads().back().pixels[0], red) << name;
	}
	EXPECT_EQ(R_FindImageFile("gfx/missing", 0, 0), nullptr);
	EXPECT_EQ(R_FindImageFile(nullptr, 0, 0), nullptr);

	// the same file under another case of its extension is one image
	int count = tr.numImages;
	WriteFile("gfx/f.tga", kvjw_tools::WriteTga(Solid(4, 4, 60), 2, 24));
	Image *f = R_FindImageFile("gfx/f.tga", 0, 0);
	EXPECT_EQ(R_FindImageFile("gfx/f.TGA", 0, 0), f);
	EXPECT_EQ(tr.numImages, count + 1);

	// mixed flags reuse the first image with a developer warning
	printed.clear();
	// The flags of the first load win: the image stays without mipmaps although the second caller
	// asked for them, and the warning is the sole sign of it.
	EXPECT_EQ(R_FindImageFile("gfx/f.tga", 0, ImageMipmap), f);
	EXPECT_NE(printed.find("WARNING: reused image gfx/f.tga with mixed flags (0 vs 1)\n"), std::string::npos);
	printed.clear();
	// *white is asked for with flags other than its own 0, but it is exempt from the warning.
	EXPECT_EQ(R_FindImageFile("*white", 0, ImageMipmap), tr.whiteImage);
	EXPECT_EQ(printed.find("mixed flags"), std::string::npos);
}

TEST_F(ImageCache, SavedJpegLoadsBack)
{
	if (!r_haveJpeg)
		GTEST_SKIP() << "this build has no libjpeg";
	// a small image codes to more than its 3 bytes per pixel: the file
	// still gets written
	std::vector<byte> rows(4 * 4 * 3, 200);
	RE_SaveJPG("gfx/shot.jpg", 90, 4, 4, rows.data(), 0);
	byte *pic = nullptr;
	int width = 0, height = 0;
	R_LoadImage("gfx/shot", &pic, &width, &height);
	ASSERT_NE(pic, nullptr);
	EXPECT_EQ(width, 4);
	EXPECT_EQ(height, 4);
	// JPEG is lossy, so even a flat colour may come back a few steps off.
	EXPECT_NEAR(pic[0], 200, 3);
	EXPECT_EQ(pic[3], 255);
	// The decoded block belongs to the caller of R_LoadImage.
	ri.Free(pic);
}

TEST_F(ImageCache, BrokenFilesAreDropErrorsAfterTheFileIsFreed)
{
	std::vector<uint8_t> bad = kvjw_tools::WriteTga(Solid(4, 4, 1), 2, 24);
	// 4 x 4 pixels of 24 bits take 48 bytes, so a file of 30 bytes in all ends inside its pixels.
	bad.resize(30);
	WriteFile("gfx/bad.tga", bad);
	int count = tr.numImages;
	EXPECT_EQ(CatchError([] { R_FindImageFile("gfx/bad.tga", 0, 0); }), "LoadTGA: file truncated (gfx/bad.tga)");
	EXPECT_EQ(tr.numImages, count);
	// no temporary block was left behind: the next load works
	WriteFile("gfx/ok.tga", kvjw_tools::WriteTga(Solid(4, 4, 1), 2, 24));
	EXPECT_NE(R_FindImageFile("gfx/ok.tga", 0, 0), nullptr);
}

TEST_F(ImageCache, DeleteTexturesEmptiesTableAndHash)
{
	WriteFile("gfx/g.tga", kvjw_tools::WriteTga(Solid(4, 4, 70), 2, 24));
	ASSERT_NE(R_FindImageFile("gfx/g.tga", 0, 0), nullptr);
	R_DeleteTextures();
	EXPECT_EQ(tr.numImages, 0);
	EXPECT_EQ(glState.currenttextures[0], 0);
	// the hash forgot the records (they go with the hunk): a lookup loads
	// the file again into a new record
	ClearGlLog();
	Image *again = R_FindImageFile("gfx/g.tga", 0, 0);
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(tr.numImages, 1);
	// One upload proves that the file was read again; an entry left in the hash would have
	// returned a record that no longer counts.
	EXPECT_EQ(GlCalls("glTexImage2D"), 1);
}

TEST_F(ImageCache, MipMapFilters)
{
	// simple: 2 x 2 block averages, alpha included; a row: neighbour pairs
	byte block[2 * 2 * 4] = {0, 4, 8, 12, 4, 8, 12, 16, 8, 12, 16, 20, 12, 16, 20, 24};
	R_MipMap(block, 2, 2);
	// Each channel is averaged by itself and written back to the start of the same block: red is
	// (0 + 4 + 8 + 12) / 4 = 6.
	EXPECT_EQ(std::vector<byte>(block, block + 4), (std::vector<byte>{6, 10, 14, 18}));
	byte row[4 * 1 * 4] = {0, 0, 0, 0, 10, 10, 10, 10, 20, 20, 20, 20, 40, 40, 40, 40};
	R_MipMap(row, 4, 1);
	EXPECT_EQ(row[0], 5);
	// The halved row is packed: its second pixel, at byte 4, is (20 + 40) / 2 = 30.
	EXPECT_EQ(row[4], 30);

	// the weighted filter of a flat image keeps its value; a 1 x 4 image
	// is left as it is
	Set("r_simpleMipMaps", "0");
	std::vector<byte> flat(8 * 8 * 4, 90);
	R_MipMap(flat.data(), 8, 8);
	EXPECT_EQ(flat[0], 90);
	byte column[1 * 4 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
	byte copy[sizeof(column)];
	memcpy(copy, column, sizeof(column));
	R_MipMap(column, 1, 4);
	EXPECT_EQ(0, memcmp(column, copy, sizeof(column)));
	TexUpload level0 = Create("col", 1, 4, ImageMipmap);
	// A 1 x 4 image gives levels of 1 x 4, 1 x 2 and 1 x 1, the width staying at 1 and not
	// dropping to 0.
	ASSERT_EQ(TexUploads().size(), 3u);
	EXPECT_EQ(TexUploads()[1].width, 1);
	EXPECT_EQ(TexUploads()[1].height, 2);
	EXPECT_EQ(level0.height, 4);
	Set("r_simpleMipMaps", "1");

	// coloured mip levels blend with a shift by 9
	Set("r_colorMipLevels", "1");
	Create("tinted", 2, 2, ImageMipmap);
	ASSERT_EQ(TexUploads().size(), 2u);
	// Level 1 is tinted red: (12700 + 32640) >> 9 = 88, while green gets no tint and is 12700 >> 9
	// = 24. Level 0 is not tinted.
	EXPECT_EQ(TexUploads()[1].pixels[0], byte((100 * 127 + 255 * 128) >> 9));
	EXPECT_EQ(TexUploads()[1].pixels[1], byte((100 * 127) >> 9));
	Set("r_colorMipLevels", "0");
}

// ---- colour tables, filters and built-in images ---------------------------------

TEST_F(ImageCache, ColourTables)
{
	R_SetColorMappings();
	for (int i = 0; i < 256; i++)
		ASSERT_EQ(s_gammatable[i], i);
	EXPECT_EQ(tr.overbrightBits, 0);
	EXPECT_EQ(tr.identityLightByte, 255);

	// the frame start rebuilds the tables when r_gamma changed
	Set("r_gamma", "2");
	// No call to R_SetColorMappings here: the frame start must notice the change by itself.
	exports->BeginFrame(StereoCenter);
	exports->EndFrame(nullptr, nullptr);
	// Gamma 2 is a square root: 255 * sqrt(128 / 255) is about 180.7 and rounds to 181.
	EXPECT_EQ(s_gammatable[128], 181);
	byte shot[3] = {0, 128, 255};
	R_GammaCorrect(shot, 3);
	EXPECT_EQ(shot[1], 181);

	struct Clamp {
		const char *name, *value, *stored;
	};
	// Values out of range are written back to the variable, so the user sees the limit in force: 5
	// becomes the text "3.0".
	for (Clamp c : {Clamp{"r_gamma", "5", "3.0"}, Clamp{"r_gamma", "0.2", "0.5"}, Clamp{"r_intensity", "0.5", "1"}}) {
		Set(c.name, c.value);
		R_SetColorMappings();
		EXPECT_STREQ(Cvar_VariableString(c.name), c.stored) << c.name << " " << c.value;
	}
	Set("r_gamma", "1");
	Set("r_intensity", "2");
	R_SetColorMappings();
	EXPECT_EQ(s_intensitytable[100], 200);
	// 200 * 2 = 400 does not fit a byte and stops at 255 instead of wrapping to 144.
	EXPECT_EQ(s_intensitytable[200], 255);
	Set("r_intensity", "1");
	R_SetColorMappings();

	// 0.0019 lies just below 1/512 and counts as no fog at all; the next line does the same with a
	// small second argument.
	EXPECT_EQ(R_FogFactor(0.0019f, 0.5f), 0.0f);
	EXPECT_EQ(R_FogFactor(1, 0.01f), 0.0f);
	// Both arguments at 1 must land on the last entry of the table and not one past it.
	EXPECT_EQ(R_FogFactor(1, 1), tr.fogTable[255]);
	EXPECT_FLOAT_EQ(R_FogFactor(1, 1), 1.0f);
}

TEST_F(ImageCache, TextureModesRewriteMipmappedFilters)
{
	printed.clear();
	GL_TextureMode("gl_linear_mipmap_linear");
	EXPECT_EQ(gl_filter_min, int(GL_LINEAR_MIPMAP_LINEAR));
	EXPECT_EQ(gl_filter_max, int(GL_LINEAR));
	GL_TextureMode("GL_NEAREST");
	GL_TextureMode("GL_BOGUS");
	EXPECT_NE(printed.find("bad filter name\n"), std::string::npos);
	// The unknown name leaves the GL_NEAREST set just before it in force.
	EXPECT_EQ(gl_filter_min, int(GL_NEAREST));
	glConfig.hardwareType = HardwareVoodoo;
	printed.clear();
	GL_TextureMode("GL_LINEAR_MIPMAP_LINEAR");
	EXPECT_NE(printed.find("Refusing to set trilinear on a voodoo.\n"), std::string::npos);
	// The refusal still changes the filter, from GL_NEAREST to the best mipmapped one allowed on
	// this hardware.
	EXPECT_EQ(gl_filter_min, int(GL_LINEAR_MIPMAP_NEAREST));
	// The type is reset before the last call, so later tests start with the generic type and the
	// usual filter.
	glConfig.hardwareType = HardwareGeneric;
	GL_TextureMode("GL_LINEAR_MIPMAP_NEAREST");
}

TEST_F(ImageCache, BuiltInImages)
{
	struct Case {
		Image *image;
		const char *name;
		int width, height, flags;
	};
	const Case cases[] = {
		{tr.defaultImage, "*default", 16, 16, ImageMipmap},
		{tr.whiteImage, "*white", 8, 8, 0},
		{tr.identityLightImage, "*identityLight", 8, 8, 0},
		{tr.scratchImage[31], "*scratch", 16, 16, ImagePicmip | ImageClampToEdge},
		{tr.dlightImage, "*dlight", 16, 16, ImageClampToEdge},
		{tr.fogImage, "*fog", 256, 32, ImageClampToEdge},
	};
	for (const Case &c : cases) {
		ASSERT_NE(c.image, nullptr) << c.name;
		EXPECT_STREQ(c.image->imgName, c.name);
		EXPECT_EQ(c.image->width, c.width) << c.name;
		EXPECT_EQ(c.image->height, c.height) << c.name;
		EXPECT_EQ(c.image->flags, c.flags) << c.name;
	}
	// Default, white, identity light, dlight and fog are 5, and with the 32 scratch images 37.
	EXPECT_EQ(tr.numImages, 37);

	// the pixels, as a restart uploads them
	StopGlLog();
	exports->Shutdown(false);
	Start();
	StartGlLog();
	ClearGlLog();
	// The restart made its images before the log was on. Emptying the table and building them once
	// more puts their pixels into the log.
	R_DeleteTextures();
	R_InitImages();
	const std::vector<TexUpload> &ups = TexUploads();
	// default (5 levels), white, identity light, 32 scratch, dlight, fog
	ASSERT_EQ(ups.size(), 5u + 1 + 1 + 32 + 1 + 1);
	const TexUpload &def = ups[0];
	EXPECT_EQ(def.pixels[0], 255);
	// Pixel (0, 0) is on the white border and (1, 1) already inside, where alpha has the same 32
	// as the colours.
	EXPECT_EQ(def.pixels[(1 * 16 + 1) * 4], 32);
	EXPECT_EQ(def.pixels[(1 * 16 + 1) * 4 + 3], 32);
	// Skips the 5 levels of the default image and then 34 single uploads: white, identity light
	// and 32 scratch images.
	const TexUpload &dlight = ups[5 + 34];
	auto texel = [&](int x, int y) { return dlight.pixels[size_t(y * 16 + x) * 4]; };
	EXPECT_EQ(texel(7, 7), 255);
	EXPECT_EQ(texel(0, 0), 0);
	// Between the full centre and the black corner, to catch a wrong falloff that gets both ends
	// right.
	EXPECT_EQ(texel(3, 7), 195);
	const TexUpload &fog = ups.back();
	for (int y = 0; y < 32; y++)
		EXPECT_EQ(fog.pixels[size_t(y) * 256 * 4 + 3], 0) << y;
	EXPECT_EQ(fog.pixels[(31 * 256 + 255) * 4 + 3], 255);
}

} // namespace
