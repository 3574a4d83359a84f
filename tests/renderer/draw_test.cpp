// Drawing on real Mesa, read back from the frame: a raw 256 x 128 image at
// its place, and a picture of the built-in white image in an exact colour.
// Headless (OSMesa) and in a window under an X server.
#include "renderer_harness.h"

#include <vector>

using namespace renderer_test;

namespace {

class Draw : public MesaTest {
protected:
	void SetUp() override
	{
		MesaTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		Set("r_mode", "0");
		Set("r_ignoreGLErrors", "0");
		Start();
		ASSERT_EQ(glConfig.vidWidth, 320);
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	}
	void TearDown() override
	{
		Set("r_ignoreGLErrors", "1");
		RendererTest::TearDown();
	}
	// The frame as RGBA rows, top row first (as the 2D drawing counts).
	std::vector<byte> ReadFrame()
	{
		return ReadFrameRows(320, 240);
	}
	static std::string Pixel(const std::vector<byte> &frame, int x, int y)
	{
		const byte *p = &frame[(size_t(y) * 320 + size_t(x)) * 4];
		return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
	}
};

TEST_P(Draw, StretchRawAppearsAtItsPlace)
{
	// four flat quarters: red, green / blue, white
	std::vector<byte> raw(256 * 128 * 4);
	for (int y = 0; y < 128; y++) {
		for (int x = 0; x < 256; x++) {
			byte *p = &raw[(size_t(y) * 256 + size_t(x)) * 4];
			bool right = x >= 128, bottom = y >= 64;
			p[0] = byte(!bottom && !right ? 255 : bottom && right ? 255 : 0);
			p[1] = byte(!bottom && right ? 255 : bottom && right ? 255 : 0);
			p[2] = byte(bottom ? 255 : 0);
			p[3] = 255;
		}
	}
	exports->BeginFrame(StereoCenter);
	exports->DrawStretchRaw(32, 40, 256, 128, 256, 128, raw.data(), 0, true);
	std::vector<byte> frame = ReadFrame();
	EXPECT_EQ(Pixel(frame, 34, 42), "255,0,0") << "top left quarter";
	EXPECT_EQ(Pixel(frame, 285, 42), "0,255,0") << "top right quarter";
	EXPECT_EQ(Pixel(frame, 34, 165), "0,0,255") << "bottom left quarter";
	EXPECT_EQ(Pixel(frame, 285, 165), "255,255,255") << "bottom right quarter";
	EXPECT_EQ(Pixel(frame, 31, 100), "0,0,0") << "left of the image";
	EXPECT_EQ(Pixel(frame, 288, 100), "0,0,0") << "right of the image";
	EXPECT_EQ(Pixel(frame, 100, 39), "0,0,0") << "above the image";
	EXPECT_EQ(Pixel(frame, 100, 168), "0,0,0") << "below the image";
	EXPECT_EQ(glGetError(), GL_NO_ERROR);
	exports->EndFrame(nullptr, nullptr);
	EXPECT_EQ(printed.find("glGetError"), std::string::npos) << printed;
}

TEST_P(Draw, WhitePictureInExactColour)
{
	qhandle_t white = exports->RegisterShader("*white");
	exports->BeginFrame(StereoCenter);
	const float colour[4] = {0.25f, 0.5f, 0.75f, 1};
	exports->SetColor(colour);
	exports->DrawStretchPic(10, 20, 100, 50, 0, 0, 1, 1, white);
	exports->SetColor(nullptr);
	exports->DrawStretchPic(200, 100, 20, 20, 0, 0, 1, 1, white);
	// run the list and draw its open batch, as direct GL work does
	R_IssuePendingRenderCommands();
	RB_EndSurface();
	std::vector<byte> frame = ReadFrame();
	// 0.25 x 255 = 63.75, truncated; the texture's white keeps it exact
	for (auto [x, y] : {std::pair{10, 20}, {109, 20}, {10, 69}, {109, 69}, {60, 45}})
		EXPECT_EQ(Pixel(frame, x, y), "63,127,191") << x << "," << y;
	EXPECT_EQ(Pixel(frame, 9, 45), "0,0,0");
	EXPECT_EQ(Pixel(frame, 110, 45), "0,0,0");
	EXPECT_EQ(Pixel(frame, 60, 19), "0,0,0");
	EXPECT_EQ(Pixel(frame, 60, 70), "0,0,0");
	EXPECT_EQ(Pixel(frame, 210, 110), "255,255,255") << "no colour is white";
	exports->EndFrame(nullptr, nullptr);
	EXPECT_EQ(printed.find("glGetError"), std::string::npos) << printed;
}

RENDERER_MESA_BACK_ENDS(Draw);

} // namespace
