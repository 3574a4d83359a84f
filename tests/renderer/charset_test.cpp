// The sample game's character set picture as the engine reads it from the
// sample archive: the console and the text drawing pick a character's cell
// by its code (16 cells a row, the first row at the top) and draw the whole
// cell, so each printable character's dots must lie inside its own cell, in
// the right place and way up, on transparent black.
#include "renderer_harness.h"

#include "support/test_support.h"
#include "tools/tools.h"

#include <filesystem>
#include <set>
#include <vector>

using namespace renderer_test;

namespace {

class SampleCharset : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		home = test_support::MakeTempDir("charset");
		test_support::StartFileSystem(KVJW_BINARY_DIR "/sample", home, "demojw");
		Start();
	}
	void TearDown() override
	{
		RendererTest::TearDown();
		std::filesystem::remove_all(home);
	}
	std::string home;
};

// A cell's alpha, top row first, from the picture as the loader gives it.
std::vector<uint8_t> Cell(const byte *pic, int code)
{
	std::vector<uint8_t> alpha;
	int x0 = (code % 16) * 16, y0 = (code / 16) * 16;
	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 16; x++)
			alpha.push_back(pic[((y0 + y) * 256 + x0 + x) * 4 + 3]);
	return alpha;
}

TEST_F(SampleCharset, EachPrintableCharacterHasItsOwnGlyphInItsCell)
{
	byte *pic = nullptr;
	int width = 0, height = 0;
	R_LoadImage("gfx/2d/bigchars", &pic, &width, &height);
	ASSERT_NE(pic, nullptr) << "the sample archive has no gfx/2d/bigchars";
	ASSERT_EQ(width, 256);
	ASSERT_EQ(height, 256);

	std::set<std::vector<uint8_t>> glyphs;
	for (int code = 0; code < 256; code++) {
		SCOPED_TRACE(code);
		std::vector<uint8_t> cell = Cell(pic, code);
		int lit = 0;
		for (int y = 0; y < 16; y++) {
			for (int x = 0; x < 16; x++) {
				uint8_t a = cell[size_t(y * 16 + x)];
				ASSERT_TRUE(a == 0 || a == 255) << x << "," << y;
				lit += a != 0;
				// the dots keep to the 10 x 14 box, clear of the neighbours
				bool inBox = x >= kvjw_tools::CHARSET_GLYPH_LEFT && x < kvjw_tools::CHARSET_GLYPH_LEFT + 10
					&& y >= kvjw_tools::CHARSET_GLYPH_TOP && y < kvjw_tools::CHARSET_GLYPH_TOP + 14;
				if (!inBox) {
					ASSERT_EQ(a, 0) << x << "," << y;
				}
			}
		}
		bool printable = code > 32 && code < 127;
		bool cursor = code == 10 || code == 11;
		EXPECT_EQ(lit > 0, printable || cursor);
		if (printable) {
			EXPECT_TRUE(glyphs.insert(cell).second) << "the same glyph as another character";
		}
	}

	// 'T': its bar across the top row, its stem down the middle, not the
	// other way up; '_' sits on the bottom row.
	std::vector<uint8_t> t = Cell(pic, 'T');
	const int left = kvjw_tools::CHARSET_GLYPH_LEFT, top = kvjw_tools::CHARSET_GLYPH_TOP;
	for (int x = left; x < left + 10; x++)
		EXPECT_EQ(t[size_t(top * 16 + x)], 255) << x;
	EXPECT_EQ(t[size_t((top + 13) * 16 + left + 4)], 255);
	EXPECT_EQ(t[size_t((top + 13) * 16 + left)], 0);
	std::vector<uint8_t> underscore = Cell(pic, '_');
	EXPECT_EQ(underscore[size_t((top + 13) * 16 + left)], 255);
	EXPECT_EQ(underscore[size_t(top * 16 + left)], 0);
	// white dots, so a colour set for the text tints them
	const byte *dot = pic + ((('T' / 16) * 16 + top) * 256 + ('T' % 16) * 16 + left) * 4;
	EXPECT_EQ(dot[0], 255);
	EXPECT_EQ(dot[1], 255);
	EXPECT_EQ(dot[2], 255);
	ri.Free(pic);
}

} // namespace
