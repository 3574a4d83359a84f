// Renderer start and stop: R_Init's sizes and tables, the commands it
// registers and RE_Shutdown removes, the window kept or destroyed by
// RE_Shutdown, drawing entry points while unregistered, and the GL report.
#include "renderer_harness.h"

#include <cmath>

using namespace renderer_test;

namespace {

using RendererLifecycle = RendererTest;

// The floors are 600 polygons and 3000 vertices, and each is applied on its own. The first case is
// below both and gets both raised; the second raises neither but has its vertices exactly on the
// floor; the third does the same for its polygons.
TEST_F(RendererLifecycle, PolygonLimitsHaveFloors)
{
	struct Case {
		const char *polys, *verts;
		int maxPolys, maxVerts;
	};
	for (Case c : {Case{"100", "0", 600, 3000}, Case{"5000", "3000", 5000, 3000}, Case{"600", "9000", 600, 9000}}) {
		Set("r_maxpolys", c.polys);
		Set("r_maxpolyverts", c.verts);
		Start();
		EXPECT_EQ(max_polys, c.maxPolys) << c.polys;
		EXPECT_EQ(max_polyverts, c.maxVerts) << c.verts;
		// the polygon arrays follow the frame data in the same block
		EXPECT_EQ(reinterpret_cast<byte *>(backEndData->polys), reinterpret_cast<byte *>(backEndData) + sizeof(BackEndData));
		// The vertex array starts after the raised polygon count, not the requested one: with
		// "100" the offset is 600 polygons, so sizing by the raw variable would make the two
		// arrays overlap.
		EXPECT_EQ(reinterpret_cast<byte *>(backEndData->polyVerts),
			reinterpret_cast<byte *>(backEndData->polys) + sizeof(PolySurface) * size_t(c.maxPolys));
		// A full shutdown ends each round, so the next Start sizes the block from the new values.
		exports->Shutdown(true);
	}
	Set("r_maxpolys", "600");
	Set("r_maxpolyverts", "3000");
}

TEST_F(RendererLifecycle, StartBuildsTablesAndDefaultState)
{
	Start();
	EXPECT_NE(printed.find("----- R_Init -----\n"), std::string::npos);
	EXPECT_NE(printed.find("----- finished R_Init -----\n"), std::string::npos);
	EXPECT_EQ(printed.find("tess.xyz not 16 byte aligned"), std::string::npos);
	EXPECT_EQ(tr.registered, 1);
	EXPECT_EQ(tr.viewCluster, -1);
	EXPECT_FLOAT_EQ(tr.sinTable[0], 0.0f);
	// Entry i stands for i * 360 / 1023 degrees, so the last entry closes the full turn at 360. A
	// step of 360 / 1024 would leave about -0.006 here, far outside the tolerance.
	EXPECT_NEAR(tr.sinTable[1023], 0.0f, 1e-5f);
	// With that step, entry 256 lies at about 90.09 degrees, just past the quarter turn.
	EXPECT_NEAR(tr.sinTable[256], float(sin(256.0 * (360.0 / 1023.0) * M_PI / 180.0)), 1e-6f);
	EXPECT_EQ(tr.squareTable[511], 1.0f);
	EXPECT_EQ(tr.squareTable[512], -1.0f);
	// The triangle climbs to 1 at entry 256 and mirrors below zero in the second half: 128 / 256
	// is 0.5 going up, 384 is 0.5 coming down, 640 is -0.5.
	EXPECT_FLOAT_EQ(tr.triangleTable[128], 0.5f);
	EXPECT_FLOAT_EQ(tr.triangleTable[384], 0.5f);
	EXPECT_FLOAT_EQ(tr.triangleTable[640], -0.5f);
	// The sawtooth is i / 1024, here 512 / 1024, and its inverse is one minus that, 1 - 256 /
	// 1024.
	EXPECT_FLOAT_EQ(tr.sawToothTable[512], 0.5f);
	EXPECT_FLOAT_EQ(tr.inverseSawToothTable[256], 0.75f);
	EXPECT_EQ(tr.fogTable[0], 0.0f);
	EXPECT_FLOAT_EQ(tr.fogTable[255], 1.0f);
	EXPECT_EQ(tess.constantColor255[999][3], 255);
	EXPECT_EQ(glState.glStateBits, 0x10100u);
	EXPECT_EQ(glState.texEnv[0], int(GL_MODULATE));
}

TEST_F(RendererLifecycle, CommandsComeAndGo)
{
	const char *names[] = {"imagelist", "shaderlist", "skinlist", "modellist", "modelist",
		"screenshot", "screenshotJPEG", "gfxinfo", "minimize"};
	Start();
	for (const char *name : names)
		EXPECT_NE(Cmd_FindCommand(name), nullptr) << name;
	// Emptied so that the exact comparison covers the shutdown alone; any extra message printed
	// while removing the commands would fail it.
	printed.clear();
	exports->Shutdown(false);
	EXPECT_EQ(printed, "RE_Shutdown( 0 )\n");
	for (const char *name : names)
		EXPECT_EQ(Cmd_FindCommand(name), nullptr) << name;
}

TEST_F(RendererLifecycle, ShutdownKeepsOrDestroysTheWindow)
{
	GlConfig config = {};
	Start(&config);
	// Kept to compare by address: an equal pointer after the restart means the same context was
	// reused, not an equal one rebuilt.
	MiniGLContext *first = context;
	exports->Shutdown(false);
	EXPECT_EQ(tr.registered, 0);
	EXPECT_EQ(glConfig.vidWidth, 320);
	EXPECT_EQ(context, first);
	printed.clear();
	Start(&config);
	EXPECT_EQ(printed.find("Initializing OpenGL subsystem"), std::string::npos);
	EXPECT_EQ(context, first);
	EXPECT_EQ(config.vidWidth, 320);

	printed.clear();
	exports->Shutdown(true);
	EXPECT_EQ(printed, "RE_Shutdown( 1 )\n");
	EXPECT_EQ(glConfig.vidWidth, 0);
	EXPECT_EQ(glConfig.rendererString[0], '\0');
	EXPECT_EQ(context, nullptr);
	EXPECT_EQ(mini_CurrentContext, nullptr);
	EXPECT_EQ(Sys_EventPort, nullptr);

	// Mode 0 gave a width of 320 and mode 1 gives 400, so the new width shows that the fresh
	// window took its size from the variable.
	Set("r_mode", "1");
	printed.clear();
	Start(&config);
	EXPECT_NE(printed.find("Initializing OpenGL subsystem"), std::string::npos);
	EXPECT_EQ(config.vidWidth, 400);
	EXPECT_STRNE(config.rendererString, "");
}

TEST_F(RendererLifecycle, DrawingWhileUnregisteredDoesNothing)
{
	Start();
	exports->BeginFrame(0);
	EXPECT_EQ(tr.frameCount, 1);
	// The window is kept here because the swap count is read through context below, which a full
	// shutdown would leave null.
	exports->Shutdown(false);
	exports->BeginFrame(0);
	// Starting from -1 makes even a written 0 visible.
	int front = -1, back = -1;
	exports->EndFrame(&front, &back);
	EXPECT_EQ(tr.frameCount, 1);
	EXPECT_EQ(context->swaps, 0);
	EXPECT_EQ(front, -1) << "an unregistered end of frame touches nothing";
	EXPECT_EQ(back, -1);
}

TEST_F(RendererLifecycle, GfxInfoReport)
{
	Set("r_fullscreen", "0");
	Set("r_primitives", "3");
	Set("r_finish", "1");
	Start();
	printed.clear();
	Cmd_ExecuteString("gfxinfo");
	// The 23 characters pin the start of the report, which the searches below cannot do because
	// they match at any position.
	EXPECT_EQ(printed.substr(0, 23), "\nGL_VENDOR: kvjw\nGL_REN");
	EXPECT_NE(printed.find("GL_RENDERER: null (no GL library)\nGL_VERSION: 1.1\nGL_EXTENSIONS: \n"), std::string::npos);
	EXPECT_NE(printed.find("\nPIXELFORMAT: color(24-bits) Z(16-bit) stencil(8-bits)\n"
		"MODE: 0, 320 x 240 windowed hz:N/A\nGAMMA: software w/ 0 overbright bits\n"
		"rendering primitives: multiple glColor4ubv + glTexCoord2fv + glVertex3fv\n"), std::string::npos) << printed;
	EXPECT_NE(printed.find("multitexture: disabled\ncompiled vertex arrays: disabled\ntexenv add: disabled\n"
		"compressed textures: disabled\nForcing glFinish\n"), std::string::npos) << printed;
	Set("r_primitives", "0");
	Set("r_finish", "0");
	// "2" is full screen for the mode set, and so for the report
	Set("r_fullscreen", "2");
	printed.clear();
	// Called without a restart, so the report must follow the variables as they stand now,
	// although the renderer was started windowed.
	GfxInfo_f();
	EXPECT_NE(printed.find("320 x 240 fullscreen hz:"), std::string::npos) << printed;
	EXPECT_NE(printed.find("rendering primitives: multiple glArrayElement\n"), std::string::npos);
	Set("r_fullscreen", "0");
}

TEST_F(RendererLifecycle, LongTextsPrintInPieces)
{
	Start();
	std::string text(3000, 'x');
	// The two letters sit on either side of a cut after 1023 characters, so one lost or repeated
	// there breaks the comparison. Pieces of that size split 3000 into 1023, 1023 and 954, hence
	// three prints.
	text[1022] = 'A';
	text[1023] = 'B';
	printed.clear();
	printCalls = 0;
	R_PrintLongString(text.c_str());
	EXPECT_EQ(printCalls, 3);
	EXPECT_EQ(printed, text);
}

TEST_F(RendererLifecycle, RangesOfRegisteredVariables)
{
	// Both values must be in place before Start, since registering the variables is what applies
	// the ranges: 20 comes down to 16, and 0 goes up to 0.001, which keeps the near plane off
	// zero.
	Set("r_picmip", "20");
	Set("r_znear", "0");
	Start();
	EXPECT_EQ(r_picmip->integer, 16);
	EXPECT_FLOAT_EQ(r_znear->value, 0.001f);
	Set("r_picmip", "1");
	Set("r_znear", "4");
}

} // namespace
