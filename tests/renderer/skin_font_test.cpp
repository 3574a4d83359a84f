// Skins and fonts: skin files parsed into at most 32 surfaces with tag lines
// passed over, names found again ignoring case without a read, single-
// shader skins; fonts read field by field from their little-endian file,
// cached six at a time, refused whole when the file is not 20548 bytes.
#include "model_harness.h"

#include <cmath>

using namespace renderer_test;
using namespace model_test;

namespace {

// No terminating zero is added, so a served text file is exactly as long as its string and an
// empty string serves zero bytes.
std::vector<uint8_t> Text(const std::string &s)
{
	return std::vector<uint8_t>(s.begin(), s.end());
}

class Skins : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Start();
		ServeFromMemory();
	}
};

TEST_F(Skins, DefaultSkinAnswersBadHandles)
{
	// The default skin holds slot 0, so handle 0, which registration returns on failure, still
	// resolves to a usable skin.
	ASSERT_EQ(tr.numSkins, 1);
	const Skin *def = R_GetSkinByHandle(0);
	EXPECT_STREQ(def->name, "<default skin>");
	ASSERT_EQ(def->numSurfaces, 1);
	EXPECT_STREQ(def->surfaces[0]->name, "");
	EXPECT_EQ(def->surfaces[0]->shader, tr.defaultShader);
	// One below the range, the first free slot while the count is 1, and one far past the count.
	for (qhandle_t h : {-1, 1, 1024})
		EXPECT_EQ(R_GetSkinByHandle(h), def) << h;
}

// A skin file and the surfaces it gives (name = shader name).
struct SkinCase {
	const char *label;
	const char *text;
	std::vector<std::pair<std::string, std::string>> surfaces;
	// Left out of a table row, this stays empty, and the test then requires that registering the
	// file prints nothing beyond image lines.
	const char *warning = "";
};

// SetUp starts the renderer for each case. The cases can therefore share one file name, which a
// running renderer would answer with the skin already registered.
class SkinParse : public Skins, public ::testing::WithParamInterface<SkinCase> {};

TEST_P(SkinParse, GivesTheSurfacesOfTheFile)
{
	const SkinCase &c = GetParam();
	Served()["models/x/head.skin"] = Text(c.text);
	printed.clear();
	qhandle_t h = exports->RegisterSkin("models/x/head.skin");
	EXPECT_EQ(WithoutImageLines(printed), c.warning);
	// A file without usable surfaces yields handle 0. Looking that up would give the default skin,
	// so the case ends here.
	if (c.surfaces.empty()) {
		EXPECT_EQ(h, 0);
		return;
	}
	ASSERT_GT(h, 0);
	const Skin *skin = R_GetSkinByHandle(h);
	// This must stop the test on a mismatch, because the loop below runs to the skin's count and
	// indexes the expected vector with it.
	ASSERT_EQ(skin->numSurfaces, int(c.surfaces.size()));
	for (int i = 0; i < skin->numSurfaces; i++) {
		EXPECT_EQ(skin->surfaces[i]->name, c.surfaces[size_t(i)].first) << i;
		EXPECT_EQ(skin->surfaces[i]->shader->name, c.surfaces[size_t(i)].second) << i;
	}
}

std::string ManyLines(int n)
{
	std::string text;
	for (int i = 0; i < n; i++)
		text += "s" + std::to_string(i) + ",models/x/s" + std::to_string(i) + "\n";
	return text;
}
// The table below keeps a bare pointer into this string. It has to be defined before the table,
// since globals in one file are initialised in order, and must not change afterwards.
const std::string kForty = ManyLines(40);
// Names are built just as in ManyLines, so the two must change together. For the forty-line case,
// s0 to s31 are expected and s32 to s39 are dropped.
std::vector<std::pair<std::string, std::string>> FirstSurfaces(int n)
{
	std::vector<std::pair<std::string, std::string>> out;
	for (int i = 0; i < n; i++)
		out.push_back({"s" + std::to_string(i), "models/x/s" + std::to_string(i)});
	return out;
}

const SkinCase kSkinCases[] = {
	{"SurfaceAndTagLines", "h_head,models/x/red.tga\ntag_head,\n", {{"h_head", "models/x/red"}}},
	{"NamesLowerCasedShadersNot", "H_Head,Models/X/Red\n", {{"h_head", "Models/X/Red"}}},
	{"SpaceAfterTheComma", "a, models/x/a\nb,models/x/b\n", {{"a", "models/x/a"}, {"b", "models/x/b"}}},
	// the comma is stepped over only right after the name: the shader token is empty, the parse ends there
	{"SpaceBeforeTheComma", "a , models/x/a\nb,models/x/b\n", {{"a", "<default>"}}},
	{"CommentsAndQuotes", "// a comment\nx,\"models/x/with space\" /* c */ y,models/x/y\n",
		{{"x", "models/x/with space"}, {"y", "models/x/y"}}},
	{"TagAnywhereInTheName", "my_tag_thing,\nq,models/x/q\n", {{"q", "models/x/q"}}},
	{"FortyLinesKeepThirtyTwo", kForty.c_str(), FirstSurfaces(32),
		"WARNING: Ignoring surfaces in 'models/x/head.skin', the max is 32 surfaces!\n"},
	{"OnlyTags", "tag_a,\ntag_b,\n", {}},
	{"Empty", "", {}},
	{"LastShaderMissing", "a,models/x/a\nb,", {{"a", "models/x/a"}, {"b", "<default>"}}},
};

// The labels become test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, SkinParse, ::testing::ValuesIn(kSkinCases),
	[](const ::testing::TestParamInfo<SkinCase> &info) { return std::string(info.param.label); });

TEST_F(Skins, NamesAreFoundAgainIgnoringCaseWithoutARead)
{
	Served()["models/x/head_red.skin"] = Text("h_head,models/x/red\n");
	qhandle_t h = exports->RegisterSkin("models/x/head_red.skin");
	ASSERT_GT(h, 0);
	int reads = ServedReads();
	EXPECT_EQ(exports->RegisterSkin("models/x/head_red.skin"), h);
	// On a first registration an upper-case extension would not mark a skin file, as the next test
	// shows. Here the name matches the existing skin, so its handle comes back.
	EXPECT_EQ(exports->RegisterSkin("MODELS/X/HEAD_RED.SKIN"), h);
	EXPECT_EQ(ServedReads(), reads);

	// a missing file keeps its slot, with no surfaces: 0 now and later
	int count = tr.numSkins;
	EXPECT_EQ(exports->RegisterSkin("models/x/none.skin"), 0);
	EXPECT_EQ(tr.numSkins, count + 1);
	reads = ServedReads();
	EXPECT_EQ(exports->RegisterSkin("models/x/none.skin"), 0);
	EXPECT_EQ(ServedReads(), reads);
}

TEST_F(Skins, OtherNamesAreOneShaderForUnnamedSurfaces)
{
	// ".skin" must end the name exactly
	for (const char *name : {"models/x/flat", "models/x/a.SKIN", "skin"}) {
		qhandle_t h = exports->RegisterSkin(name);
		ASSERT_GT(h, 0) << name;
		const Skin *skin = R_GetSkinByHandle(h);
		ASSERT_EQ(skin->numSurfaces, 1);
		EXPECT_STREQ(skin->surfaces[0]->name, "");
		// Only "models/x/a.SKIN" changes here, to "models/x/a"; the other two names have no
		// extension to strip.
		char shaderName[MAX_QPATH];
		COM_StripExtension(name, shaderName, sizeof(shaderName));
		EXPECT_STREQ(skin->surfaces[0]->shader->name, shaderName);
	}
}

TEST_F(Skins, BadNamesAndAFullTable)
{
	Set("developer", "1");
	const struct {
		const char *name, *message;
	} cases[] = {
		{nullptr, "Empty name passed to RE_RegisterSkin\n"},
		{"", "Empty name passed to RE_RegisterSkin\n"},
		{"models/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.skin", "Skin name exceeds MAX_QPATH\n"},
	};
	for (const auto &c : cases) {
		printed.clear();
		EXPECT_EQ(exports->RegisterSkin(c.name), 0);
		EXPECT_EQ(printed, c.message);
	}
	Set("developer", "0");
	// Starting at the current count makes each name's number equal its handle: with only the
	// default skin present, "s1" gets handle 1 and "s5" gets 5, which the last check relies on.
	for (int i = tr.numSkins; i < MAX_SKINS; i++)
		ASSERT_GT(exports->RegisterSkin(("s" + std::to_string(i)).c_str()), 0);
	printed.clear();
	EXPECT_EQ(exports->RegisterSkin("one_more"), 0);
	EXPECT_EQ(printed, "WARNING: RE_RegisterSkin( 'one_more' ) MAX_SKINS hit\n");
	// a known one is still found
	EXPECT_EQ(exports->RegisterSkin("s5"), 5);
}

TEST_F(Skins, ListingShowsEverySkinAndSurface)
{
	Served()["models/x/two.skin"] = Text("a,models/x/a\nb,models/x/b\n");
	ASSERT_EQ(exports->RegisterSkin("models/x/two.skin"), 1);
	printed.clear();
	R_SkinList_f();
	// Each surface line is seven spaces, the name, then " = " and the shader. The default skin's
	// surface has an empty name, which leaves eight spaces before its equals sign.
	EXPECT_EQ(printed, "------------------\n  0:<default skin>\n        = <default>\n  1:models/x/two.skin\n"
					   "       a = models/x/a\n       b = models/x/b\n------------------\n");
}

// ---- fonts ------------------------------------------------------------------------

// A font file: glyph i has height i, top i + 1, ..., s = i / 256, shader
// name "fonts/g<i>" (glyph 65's name 40 characters long), scale 0.5.
std::vector<uint8_t> FontFile(int size = FONT_FILE_SIZE)
{
	// A glyph takes 7 integers, 4 floats and a handle, 48 bytes, plus a 32-byte name: 80 in all.
	// 256 glyphs make 20480, and the scale (4) and font name (64) bring it to 20548.
	std::vector<uint8_t> f;
	auto put = [&](uint32_t v) { kvjw_tools::PutLE32(f, v); };
	auto putFloat = [&](float v) {
		uint32_t bits;
		memcpy(&bits, &v, 4);
		put(bits);
	};
	for (int i = 0; i < 256; i++) {
		// Consecutive values give neighbouring fields different contents, so a field read from the
		// wrong place shows up. Glyph 200 has height 200 and, six fields on, imageHeight 206.
		for (int k = 0; k < 7; k++)
			put(uint32_t(i + k));
		putFloat(float(i) / 256);
		putFloat(0.25f);
		putFloat(0.5f);
		putFloat(0.75f);
		put(0x12345678);  // the file's handle: replaced
		std::string name = i == 65 ? std::string(40, 'n') : "fonts/g" + std::to_string(i);
		// Shorter names are padded with zeros. The 40-character one is cut to 32 bytes with no
		// terminator, so the reader has to end it itself.
		for (int k = 0; k < 32; k++)
			f.push_back(k < int(name.size()) ? uint8_t(name[size_t(k)]) : 0);
	}
	putFloat(0.5f);
	// The stored font name also lacks a terminator. The reader is expected to replace it with the
	// path of the file.
	for (int k = 0; k < 64; k++)
		f.push_back('z');
	// Sizes other than the default cut the file short or pad it with zeros, for the tests of
	// refused files.
	f.resize(size_t(size), 0);
	return f;
}

class Fonts : public Skins {};

TEST_F(Fonts, FileIsReadFieldByFieldAndCached)
{
	Served()["fonts/fontImage_12.dat"] = FontFile();
	kvjw_tools::RgbaImage white;
	white.width = white.height = 1;
	white.rgba = {255, 255, 255, 255};
	Served()["fonts/g200.tga"] = kvjw_tools::WriteTga(white, 2, 32);
	static FontInfo font;
	memset(&font, 0, sizeof(font));
	exports->RegisterFont("any", 0, &font);  // size 0 reads size 12
	EXPECT_STREQ(font.name, "fonts/fontImage_12.dat");
	EXPECT_FLOAT_EQ(font.glyphScale, 0.5f);
	const GlyphInfo &g = font.glyphs[200];
	EXPECT_EQ(g.height, 200);
	EXPECT_EQ(g.top, 201);
	EXPECT_EQ(g.imageHeight, 206);
	EXPECT_FLOAT_EQ(g.s, 200.0f / 256);
	EXPECT_FLOAT_EQ(g.t2, 0.75f);
	EXPECT_STREQ(g.shaderName, "fonts/g200");
	// All 32 bytes of the field are 'n' in the file; the last one gives way to the terminating
	// zero, leaving 31.
	EXPECT_EQ(strlen(font.glyphs[65].shaderName), 31u);
	// every glyph's shader registered by its name
	EXPECT_EQ(g.glyph, exports->RegisterShaderNoMip("fonts/g200"));
	EXPECT_GT(g.glyph, 0);
	EXPECT_EQ(registeredFontCount, 1);

	// another name of that size is the cached font, without a read
	int reads = ServedReads();
	static FontInfo again;
	// Both records start zeroed, so the memcmp below is not upset by padding or bytes that
	// registration leaves alone.
	memset(&again, 0, sizeof(again));
	// The first call asked for size 0 and got the size 12 file, so asking for 12 outright must
	// find that same entry.
	exports->RegisterFont("other", 12, &again);
	EXPECT_EQ(ServedReads(), reads);
	EXPECT_EQ(memcmp(&font, &again, sizeof(font)), 0);
	EXPECT_EQ(registeredFontCount, 1);
}

TEST_F(Fonts, FilesNotOfTheWholeSizeAreRefusedLeavingTheRecord)
{
	for (int size : {FONT_FILE_SIZE - 1, FONT_FILE_SIZE + 1, 0}) {
		Served()["fonts/fontImage_20.dat"] = FontFile(size);
		static FontInfo font;
		// A non-zero fill makes any write to the record visible: an untouched four-byte height
		// still reads 0x5a5a5a5a.
		memset(&font, 0x5a, sizeof(font));
		printed.clear();
		exports->RegisterFont("f", 20, &font);
		EXPECT_EQ(printed, "RE_RegisterFont: FreeType code not available\n") << size;
		EXPECT_EQ(font.glyphs[3].height, 0x5a5a5a5a);
		EXPECT_EQ(registeredFontCount, 0);
	}
	printed.clear();
	static FontInfo font;
	exports->RegisterFont(nullptr, 12, &font);
	EXPECT_EQ(printed, "RE_RegisterFont: called with empty name\n");
}

TEST_F(Fonts, SixFontsAndRegisteredOnesStillAnswer)
{
	// Seven files are served, sizes 10 to 16, but six are registered first. The seventh is thus
	// turned away for the full table and not for a missing file.
	for (int size = 10; size < 17; size++)
		Served()["fonts/fontImage_" + std::to_string(size) + ".dat"] = FontFile();
	static FontInfo font;
	for (int size = 10; size < 16; size++)
		exports->RegisterFont("f", size, &font);
	EXPECT_EQ(registeredFontCount, MAX_FONTS);
	printed.clear();
	exports->RegisterFont("f", 16, &font);
	EXPECT_EQ(printed, "RE_RegisterFont: Too many fonts registered already.\n");
	printed.clear();
	// The record still holds the font from the loop above. Clearing it shows that the name checked
	// below comes from this call, which finds size 13 although the table is full.
	memset(&font, 0, sizeof(font));
	exports->RegisterFont("f", 13, &font);
	EXPECT_EQ(printed, "");
	EXPECT_STREQ(font.name, "fonts/fontImage_13.dat");
	// the renderer's restart forgets them
	exports->Shutdown(false);
	EXPECT_EQ(registeredFontCount, 0);
	Start();
}

} // namespace
