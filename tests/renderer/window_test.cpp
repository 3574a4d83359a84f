// The GL window on real Mesa: headless (OSMesa) and in a window under an X
// server (GLX), the same test for both: a 320x240 context opened through
// GLimp_Init, Mesa's strings in glConfig, the extension lines, and a clear
// colour read back from the frame.
#include "renderer_harness.h"
#include "x11_probe.h"

#include <chrono>
#include <thread>

using namespace renderer_test;

namespace {

using WindowBackEnd = MesaTest;

TEST_P(WindowBackEnd, OpensModeZeroAndDraws)
{
	Set("r_mode", "0");
	Set("r_ext_multitexture", "1");
	Set("r_ext_compiled_vertex_array", "1");
	GlConfig config = {};
	Start(&config);

	EXPECT_STREQ(MiniGL_BackEndName(), GetParam());
	EXPECT_EQ(config.vidWidth, 320);
	EXPECT_EQ(config.vidHeight, 240);
	EXPECT_FLOAT_EQ(config.windowAspect, 320.0f / 240.0f);
	EXPECT_EQ(config.depthBits, 16);
	EXPECT_EQ(config.stencilBits, 8);
	EXPECT_NE(std::string(config.versionString).find("Mesa"), std::string::npos) << config.versionString;
	EXPECT_STRNE(config.rendererString, "");
	EXPECT_STRNE(config.vendorString, "");
	EXPECT_NE(std::string(config.extensionsString).find("GL_ARB_multitexture"), std::string::npos);
	EXPECT_GT(config.maxTextureSize, 0);
	EXPECT_GE(config.numTextureUnits, 2);
	EXPECT_NE(drglActiveTextureARB, nullptr);
	EXPECT_NE(drglLockArraysEXT, nullptr);
	EXPECT_EQ(memcmp(&config, &glConfig, sizeof(config)), 0);

	EXPECT_NE(printed.find("Initializing OpenGL subsystem\n...loading minigl.library\n"), std::string::npos);
	EXPECT_NE(printed.find("...setting mode 0: 320 240 windowed\n"), std::string::npos);
	EXPECT_NE(printed.find("Initializing OpenGL extensions\n"), std::string::npos);
	EXPECT_NE(printed.find("...using GL_ARB_multitexture\n"), std::string::npos);
	EXPECT_NE(printed.find("...using GL_EXT_compiled_vertex_array\n"), std::string::npos);
	EXPECT_NE(printed.find("GL_RENDERER: " + std::string(config.rendererString) + "\n"), std::string::npos);
	EXPECT_EQ(printed.find("glGetError()"), std::string::npos) << "the default state raised a GL error";

	glDisable(GL_SCISSOR_TEST);
	glClearColor(0, 0, 1, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	unsigned char pixel[4] = {9, 9, 9, 9};
	glReadPixels(160, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
	EXPECT_EQ(pixel[0], 0);
	EXPECT_EQ(pixel[1], 0);
	EXPECT_EQ(pixel[2], 255);
	EXPECT_EQ(glGetError(), GL_NO_ERROR);

	exports->BeginFrame(0);
	int front = -1, back = -1;
	exports->EndFrame(&front, &back);
	EXPECT_EQ(context->swaps, 1);
}

// A restart without destroying the window keeps the very same context.
TEST_P(WindowBackEnd, RestartKeepsTheWindow)
{
	Start();
	MiniGLContext *first = context;
	exports->Shutdown(false);
	printed.clear();
	GlConfig config = {};
	Start(&config);
	EXPECT_EQ(context, first);
	EXPECT_EQ(config.vidWidth, 320);
	EXPECT_EQ(printed.find("Initializing OpenGL subsystem"), std::string::npos);
	EXPECT_NE(std::string(config.versionString).find("Mesa"), std::string::npos);
	glClearColor(1, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT);
	unsigned char pixel[4] = {};
	glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
	EXPECT_EQ(pixel[0], 255);
	EXPECT_EQ(pixel[2], 0);
}

// Only a real window has a title on a server.
using RealWindow = MesaTest;

// A real window: its title on the server, and its input arriving as
// messages on the event port the input driver reads.
TEST_P(RealWindow, WindowTitleAndInputMessages)
{
	Start();
	Window *window = mglGetWindowHandle(context);
	ASSERT_NE(window->systemId, 0u);
	EXPECT_EQ(X11WindowTitle(window->systemId), "kvjw 1.36 R4 amigaos4-ppc");
	// Keys arrive by position, as the target's raw codes: 'a' is 0x20
	// whatever key code the server's keyboard map gives it.
	unsigned a = X11KeycodeOf("a");
	ASSERT_NE(a, 0u);
	ASSERT_TRUE(X11SendKey(window->systemId, a, true));
	ASSERT_TRUE(X11SendKey(window->systemId, a, false));
	IntuiMessage messages[2] = {};
	int got = 0;
	for (int tries = 0; tries < 200 && got < 2; tries++) {
		if (GetMsg(Sys_EventPort, &messages[got]))
			got++;
		else
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	ASSERT_EQ(got, 2);
	EXPECT_EQ(messages[0].Class, IDCMP_RAWKEY);
	EXPECT_EQ(messages[0].Code, 0x20);
	EXPECT_EQ(messages[1].Class, IDCMP_RAWKEY);
	EXPECT_EQ(messages[1].Code, 0x20 | IECODE_UP_PREFIX) << "a key going up";
}

RENDERER_MESA_BACK_ENDS(WindowBackEnd);
INSTANTIATE_TEST_SUITE_P(Mesa, RealWindow, ::testing::Values("x11"),
	[](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
