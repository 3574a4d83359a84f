// The screen as pixels: a full client on the real renderer (full_client.h)
// draws the user interface's picture, the console and the screen's text,
// read back from OSMesa's memory and, in a window, from the X server.
#include "client/full_client.h"

#include "tools/tools.h"
#include "vm/vm.h"

#include <gtest/gtest.h>

using namespace client_test;

namespace {

std::vector<uint8_t> FlatTga(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
	kvjw_tools::RgbaImage image;
	image.width = width;
	image.height = height;
	for (int i = 0; i < width * height; i++)
		image.rgba.insert(image.rgba.end(), {r, g, b, 255});
	return kvjw_tools::WriteTga(image, 2, 24);
}

class ScreenPixels : public ::testing::TestWithParam<const char *> {
protected:
	void SetUp() override { ResetClient(); }
	void TearDown() override { ResetClient(); }
};

// Disconnected, the sample interface's menu covers the screen with its
// picture and draws its state bar along the bottom; the console is shut.
TEST_P(ScreenPixels, TheMenuPictureCoversTheScreen)
{
	FullClient client;
	client.AddFile("ui/menuback.tga", FlatTga(64, 64, 200, 40, 90));
	FULL_CLIENT_START(client, GetParam());
	Key_SetCatcher(0);
	UI_SetActiveMenu(MenuMain);
	// the sample interface sets its picture's colour itself; whatever is
	// left over from before must not tint it
	re.SetColor(nullptr);
	Picture p = client.Update();
	ASSERT_EQ(p.width, 640);
	ASSERT_EQ(p.height, 480);
	for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {320, 240}, {0, 459}, {639, 479}})
		EXPECT_TRUE(PixelNear(p, x, y, 200, 40, 90)) << client.BackEnd();
}

INSTANTIATE_TEST_SUITE_P(Mesa, ScreenPixels, ::testing::Values("osmesa", "x11"),
	[](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
