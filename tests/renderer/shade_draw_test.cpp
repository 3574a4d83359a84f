// Shaders drawn on real Mesa and read back: several stages added, a blend
// over another picture, a filtered texture, two textures in one pass, the
// same picture by every r_primitives path, and a colour wave and a scroll
// that change from frame to frame as computed. Headless (OSMesa) and in a
// window under an X server; the renderer's clock is the test's.
#include "renderer_harness.h"

#include "tools/tools.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

using namespace renderer_test;

namespace {

int fakeMilliseconds;
int FakeClock() { return fakeMilliseconds; }

struct Rgb {
	int r, g, b;
};

std::string TgaOf(int width, int height, const std::function<Rgb(int, int)> &colour)
{
	kvjw_tools::RgbaImage image;
	image.width = width;
	image.height = height;
	for (int y = 0; y < height; y++) {
		for (int x = 0; x < width; x++) {
			Rgb c = colour(x, y);
			image.rgba.insert(image.rgba.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255});
		}
	}
	std::vector<uint8_t> tga = kvjw_tools::WriteTga(image, 2, 32, true);
	return std::string(tga.begin(), tga.end());
}

// Linear filtering of a repeating texture of width x height texels at
// texture coordinates (s, t), as the GL samples a magnified texture.
Rgb Bilinear(const std::function<Rgb(int, int)> &texel, int width, int height, float s, float t)
{
	float u = s * float(width) - 0.5f, v = t * float(height) - 0.5f;
	int i0 = int(floorf(u)), j0 = int(floorf(v));
	float fu = u - float(i0), fv = v - float(j0);
	auto at = [&](int i, int j) { return texel(((i % width) + width) % width, ((j % height) + height) % height); };
	Rgb a = at(i0, j0), b = at(i0 + 1, j0), c = at(i0, j0 + 1), d = at(i0 + 1, j0 + 1);
	auto mix = [&](int pa, int pb, int pc, int pd) {
		return int(lrintf((float(pa) * (1 - fu) + float(pb) * fu) * (1 - fv) + (float(pc) * (1 - fu) + float(pd) * fu) * fv));
	};
	return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b)};
}

const Rgb kQuarters[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
Rgb Quarter(int x, int y) { return kQuarters[y * 2 + x]; }
Rgb Halves(int x, int) { return x ? Rgb{0, 0, 255} : Rgb{255, 0, 0}; }

const char kScripts[] =
	"test/multi\n{\n nopicmip\n { map *white rgbGen const ( 0.5 0 0 ) }\n"
	" { map *white blendfunc add rgbGen const ( 0 0.25 0 ) }\n}\n"
	"test/blend\n{\n nopicmip\n { map *white blendfunc blend rgbGen const ( 1 0 0 ) alphaGen const 0.5 }\n}\n"
	"test/quarters\n{\n nopicmip\n { map gfx/quarters.tga }\n}\n"
	"test/modulate\n{\n nopicmip\n { map gfx/flat_a.tga rgbGen identity }\n { map gfx/flat_b.tga blendfunc filter }\n}\n"
	"test/wave\n{\n nopicmip\n { map *white rgbGen wave sawtooth 0 1 0 1 }\n}\n"
	"test/scroll\n{\n nopicmip\n {\n  map gfx/halves.tga\n  tcMod scroll 0.5 0\n }\n}\n";

class ShadeDraw : public MesaTest {
protected:
	void SetUp() override
	{
		MesaTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		UseGameFiles({{"scripts/test.shader", kScripts}, {"gfx/quarters.tga", TgaOf(2, 2, Quarter)},
			{"gfx/halves.tga", TgaOf(2, 2, Halves)},
			{"gfx/flat_a.tga", TgaOf(2, 2, [](int, int) { return Rgb{200, 100, 50}; })},
			{"gfx/flat_b.tga", TgaOf(2, 2, [](int, int) { return Rgb{128, 255, 64}; })}});
		Set("r_mode", "0");
		Set("r_ignoreGLErrors", "0");
		Start();
		ASSERT_EQ(glConfig.vidWidth, 320);
		ri.Milliseconds = FakeClock;
		fakeMilliseconds = 0;
		for (const char *name : {"test/multi", "test/blend", "test/quarters", "test/modulate", "test/wave", "test/scroll"}) {
			qhandle_t h = exports->RegisterShader(name);
			ASSERT_GT(h, 0) << name << printed;
			ASSERT_FALSE(R_GetShaderByHandle(h)->defaultShader) << name << printed;
			handles[name] = h;
		}
		white = exports->RegisterShader("*white");
	}
	void TearDown() override
	{
		Set("r_ignoreGLErrors", "1");
		RendererTest::TearDown();
	}
	// One frame: cleared to black, drawn, its batches run, read back (top
	// row first) before the swap.
	std::vector<byte> Frame(const std::function<void()> &draw)
	{
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		exports->BeginFrame(StereoCenter);
		draw();
		R_IssuePendingRenderCommands();
		RB_EndSurface();
		std::vector<byte> top = ReadFrameRows(320, 240);
		EXPECT_EQ(glGetError(), GL_NO_ERROR);
		exports->EndFrame(nullptr, nullptr);
		return top;
	}
	void Picture(const char *name, float x, float y, float w, float h)
	{
		exports->DrawStretchPic(x, y, w, h, 0, 0, 1, 1, handles[name]);
	}
	static Rgb At(const std::vector<byte> &frame, int x, int y)
	{
		const byte *p = &frame[(size_t(y) * 320 + size_t(x)) * 4];
		return {p[0], p[1], p[2]};
	}
	static void ExpectNear(const Rgb &got, const Rgb &want, int levels, const std::string &where)
	{
		EXPECT_NEAR(got.r, want.r, levels) << where;
		EXPECT_NEAR(got.g, want.g, levels) << where;
		EXPECT_NEAR(got.b, want.b, levels) << where;
	}
	// Every shader of the file in one frame.
	void DrawAll()
	{
		const float blue[4] = {0, 0, 1, 1};
		Picture("test/multi", 10, 10, 40, 40);
		exports->SetColor(blue);
		exports->DrawStretchPic(60, 10, 40, 40, 0, 0, 1, 1, white);
		exports->SetColor(nullptr);
		Picture("test/blend", 60, 10, 40, 40);
		Picture("test/quarters", 110, 10, 64, 64);
		Picture("test/modulate", 180, 10, 40, 40);
		Picture("test/wave", 230, 10, 40, 40);
		Picture("test/scroll", 10, 100, 64, 64);
	}
	std::map<std::string, qhandle_t> handles;
	qhandle_t white = 0;
};

TEST_P(ShadeDraw, StagesBlendsAndTexturesGiveTheirColours)
{
	ASSERT_EQ(tr.identityLight, 1.0f) << "a window draws without overbright";
	std::vector<byte> frame = Frame([&] { DrawAll(); });

	// two stages added: 0.5 and 0.25 as their constant bytes, exactly
	for (auto [x, y] : {std::pair{10, 10}, {49, 49}, {30, 30}})
		ExpectNear(At(frame, x, y), {127, 63, 0}, 0, "multi " + std::to_string(x));
	ExpectNear(At(frame, 9, 30), {0, 0, 0}, 0, "left of the multi-stage picture");

	// red at alpha 127/255 over blue
	ExpectNear(At(frame, 80, 30), {127, 0, 128}, 1, "blend");

	// a 2 x 2 texture magnified with linear filtering
	for (auto [x, y] : {std::pair{16, 16}, {47, 16}, {16, 47}, {47, 47}, {32, 32}, {5, 40}}) {
		float s = (float(x) + 0.5f) / 64, t = (float(y) + 0.5f) / 64;
		ExpectNear(At(frame, 110 + x, 10 + y), Bilinear(Quarter, 2, 2, s, t), 3,
			"filtered at " + std::to_string(x) + "," + std::to_string(y));
	}

	// two textures folded into one pass multiply
	Shader *modulate = R_GetShaderByHandle(handles["test/modulate"]);
	EXPECT_EQ(modulate->numUnfoggedPasses, 1) << "Mesa has two texture units";
	EXPECT_NE(modulate->stages[0]->bundle[1].image[0], nullptr);
	ExpectNear(At(frame, 200, 30), {100, 100, 13}, 1, "modulated");
}

TEST_P(ShadeDraw, EveryPrimitivesPathDrawsTheSamePicture)
{
	fakeMilliseconds = 1300;
	Set("r_primitives", "2");
	std::vector<byte> elements = Frame([&] { DrawAll(); });
	for (const char *value : {"0", "1", "3"}) {
		Set("r_primitives", value);
		std::vector<byte> frame = Frame([&] { DrawAll(); });
		int differing = 0, largest = 0;
		for (size_t i = 0; i < frame.size(); i++) {
			int d = abs(int(frame[i]) - int(elements[i]));
			differing += d != 0;
			largest = std::max(largest, d);
		}
		EXPECT_EQ(differing, 0) << "r_primitives " << value << ": largest difference " << largest;
	}
	Set("r_primitives", "4");
	std::vector<byte> nothing = Frame([&] { DrawAll(); });
	EXPECT_EQ(std::count(nothing.begin(), nothing.end(), 0), std::ptrdiff_t(nothing.size() - 320 * 240))
		<< "r_primitives 4 draws nothing (alpha stays 255)";
}

TEST_P(ShadeDraw, ColourWaveFollowsTheClock)
{
	// sawtooth 0 1 0 1: the fraction of the second
	for (int ms : {0, 250, 500, 750, 1250, 1900}) {
		fakeMilliseconds = ms;
		std::vector<byte> frame = Frame([&] { Picture("test/wave", 230, 10, 40, 40); });
		float time = float(ms) * 0.001f;
		float saw = tr.sawToothTable[lrintf(time * 1024) & 1023];
		int v = int(lrintf(255 * saw * tr.identityLight));
		ExpectNear(At(frame, 250, 30), {v, v, v}, 0, std::to_string(ms) + " ms");
	}
}

TEST_P(ShadeDraw, ScrollMovesTheTextureAcrossFrames)
{
	// half a texture a second over a red | blue texture
	for (int ms : {0, 250, 500, 1000, 1500, 3250}) {
		fakeMilliseconds = ms;
		std::vector<byte> frame = Frame([&] { Picture("test/scroll", 10, 100, 64, 64); });
		double a = 0.5 * double(float(ms) * 0.001f);
		float shift = float(a - floor(a));
		for (int x : {4, 16, 28, 40, 52, 60}) {
			float s = (float(x) + 0.5f) / 64 + shift;
			ExpectNear(At(frame, 10 + x, 132), Bilinear(Halves, 2, 2, s, 0.5f), 3,
				std::to_string(ms) + " ms at " + std::to_string(x));
		}
	}
}

RENDERER_MESA_BACK_ENDS(ShadeDraw);

} // namespace
