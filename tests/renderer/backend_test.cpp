// The command list and the back end on the null GL back end, checked
// against the log of GL calls they make: the state cache sends only what
// changed, the frame's commands, stereo and anaglyph masks, a full list,
// raw images and the draw-surface walk.
#include "gl_log.h"
#include "renderer_harness.h"

#include <cmath>
#include <vector>

using namespace renderer_test;

namespace {

// Drives the renderer through its exported calls and a few GL_ and R_ helpers, then compares three
// records: the text log of GL calls, the printed console text and the shared globals glState,
// backEnd, tr and backEndData. A frame test queues work between BeginFrame and EndFrame. The
// queued commands run at EndFrame, so their effects are checked after it. These globals and the
// console variables are shared, so a test puts back what it changes. BackEndView adds a one-entity
// scene and a counting surface callback for the walk over sorted surfaces.
class BackEnd : public RendererTest {
protected:
	void SetUp() override
	{
		// The base fixture comes first. The variables are then set before Start, so the renderer
		// starts with known values.
		RendererTest::SetUp();
		Set("r_ignoreGLErrors", "1");
		Set("r_anaglyphMode", "0");
		Set("r_drawBuffer", "GL_BACK");
		Set("r_measureOverdraw", "0");
		Set("cg_shadows", "1");
		Set("r_skipBackEnd", "0");
		Set("r_speeds", "0");
		Set("r_finish", "0");
		Start();
		// Logging begins after Start, which keeps start-up calls out. Tests such as
		// CullTexEnvUnitAndBindCaches depend on this, because they compare the whole log without
		// clearing it first.
		StartGlLog();
	}
	void TearDown() override
	{
		// This may be the second stop in a test: the ones that shut the renderer down themselves
		// stop the log before doing so.
		StopGlLog();
		RendererTest::TearDown();
	}
};

// ---- the GL state cache ----------------------------------------------------------

struct StateCase {
	const char *what;
	// The bits put straight into the cache, and the bits then asked for.
	uint32_t from, to;
	// The exact log expected. Each call ends in a space, so a missing, extra or reordered call
	// fails the comparison.
	const char *calls;
};

// For blending, the low hex digit picks the source factor and the next one the destination: 0x65
// gives source 5 (0x302) and destination 6 (0x303), and 0x19 gives source 9 (0x308) and
// destination 1 (0). The bits are compared by group, so a change of factors sends glEnable again
// although blending is already on. The last row fixes the order of the groups: depth function,
// blend, depth mask, polygon mode, depth test, alpha test. Its glEnable(0xb71) comes from bit
// 0x10000 being cleared.
const StateCase kStateCases[] = {
	{"same bits send nothing", 0x10065, 0x10065, ""},
	{"depth writes alone", 0, 0x100, "glDepthMask(1) "},
	{"depth writes off", 0x100, 0, "glDepthMask(0) "},
	{"blending on", 0, 0x65, "glEnable(0xbe2) glBlendFunc(0x302,0x303) "},
	{"blending off", 0x65, 0, "glDisable(0xbe2) "},
	{"another blend", 0x65, 0x22, "glEnable(0xbe2) glBlendFunc(0x1,0x1) "},
	{"saturate source", 0, 0x19, "glEnable(0xbe2) glBlendFunc(0x308,0) "},
	{"lines", 0, 0x1000, "glPolygonMode(0x408,0x1b01) "},
	{"fill again", 0x1000, 0, "glPolygonMode(0x408,0x1b02) "},
	{"depth test off", 0, 0x10000, "glDisable(0xb71) "},
	{"depth test on", 0x10000, 0, "glEnable(0xb71) "},
	{"depth equal", 0, 0x20000, "glDepthFunc(0x202) "},
	{"depth less-equal", 0x20000, 0, "glDepthFunc(0x203) "},
	{"alpha greater than 0", 0, 0x10000000, "glEnable(0xbc0) glAlphaFunc(0x204,0) "},
	{"alpha below half", 0, 0x20000000, "glEnable(0xbc0) glAlphaFunc(0x201,0.5) "},
	{"alpha at least half", 0x10000000, 0x40000000, "glEnable(0xbc0) glAlphaFunc(0x206,0.5) "},
	{"alpha test off", 0x40000000, 0, "glDisable(0xbc0) "},
	{"unknown alpha code changes nothing", 0, 0x30000000, ""},
	{"all parts in order", 0x10000, 0x20165 | 0x1000 | 0x10000000,
		"glDepthFunc(0x202) glEnable(0xbe2) glBlendFunc(0x302,0x303) glDepthMask(1) "
		"glPolygonMode(0x408,0x1b01) glEnable(0xb71) glEnable(0xbc0) glAlphaFunc(0x204,0) "},
};

TEST_F(BackEnd, StateSendsOnlyWhatChanged)
{
	for (const StateCase &c : kStateCases) {
		// Writing the cache directly sets the starting point without a GL call, so a row doesn't
		// depend on the one before it.
		glState.glStateBits = c.from;
		ClearGlLog();
		GL_State(c.to);
		EXPECT_EQ(GlLog(), c.calls) << c.what;
		// The cache takes the requested bits in each row, even the unknown alpha code that sends
		// nothing.
		EXPECT_EQ(glState.glStateBits, c.to) << c.what;
	}
}

// A blend needs both factors. 0x60 has a destination but no source, 0x5 a source but no
// destination, and in 0xa2 and 0x1a one digit is 10, which names no factor on its side.
TEST_F(BackEnd, BadBlendCodesAreDropErrors)
{
	// Starting from 0 makes the blend bits differ from the cached ones. Bits equal to the cache
	// would return before the factors are looked at, so the cache is reset before each case.
	glState.glStateBits = 0;
	EXPECT_EQ(CatchError([] { GL_State(0x60); }), "GL_State: invalid src blend state bits");
	EXPECT_EQ(errorLevel, ErrorDrop);
	glState.glStateBits = 0;
	EXPECT_EQ(CatchError([] { GL_State(0x5); }), "GL_State: invalid dst blend state bits");
	glState.glStateBits = 0;
	EXPECT_EQ(CatchError([] { GL_State(0xa0 | 0x2); }), "GL_State: invalid dst blend state bits");
	glState.glStateBits = 0;
	EXPECT_EQ(CatchError([] { GL_State(0x1a); }), "GL_State: invalid src blend state bits");
}

TEST_F(BackEnd, CullTexEnvUnitAndBindCaches)
{
	// No cull type has this value, so the first GL_Cull has to send its calls and the second,
	// identical one is skipped.
	glState.faceCulling = -1;
	GL_Cull(CullFront);
	GL_Cull(CullFront);
	EXPECT_EQ(GlLog(), "glEnable(0xb44) glCullFace(0x404) ");
	ClearGlLog();
	// Moving between one-sided modes sends the enable again, while two-sided sends just the
	// disable.
	GL_Cull(CullBack);
	GL_Cull(CullTwoSided);
	EXPECT_EQ(GlLog(), "glEnable(0xb44) glCullFace(0x405) glDisable(0xb44) ");
	// a mirror view culls the other side
	ClearGlLog();
	// The cache still holds CullTwoSided from above, so this CullFront isn't skipped. It arrives
	// as 0x405 (back) where the plain view gave 0x404 (front).
	backEnd.viewParms.isMirror = 1;
	GL_Cull(CullFront);
	backEnd.viewParms.isMirror = 0;
	EXPECT_EQ(GlLog(), "glEnable(0xb44) glCullFace(0x405) ");

	ClearGlLog();
	GL_TexEnv(GL_REPLACE);
	GL_TexEnv(GL_REPLACE);
	GL_TexEnv(GL_ADD);
	EXPECT_EQ(GlLog(), "glTexEnvf(0x1e01) glTexEnvf(0x104) ");
	// The message prints the value in decimal: 0x1234 is 4660.
	EXPECT_EQ(CatchError([] { GL_TexEnv(0x1234); }), "GL_TexEnv: invalid env '4660' passed");
	EXPECT_EQ(CatchError([] { GL_SelectTexture(2); }), "GL_SelectTexture: unit = 2");

	ClearGlLog();
	GL_Bind(tr.whiteImage);
	GL_Bind(tr.whiteImage);
	// The second bind of the same image is answered from the cache. The image is also stamped with
	// the current frame number.
	EXPECT_EQ(GlCalls("glBindTexture"), 1);
	EXPECT_EQ(tr.whiteImage->frameUsed, tr.frameCount);
	printed.clear();
	// A null image is reported and replaced by the default image, so a texture is still bound
	// afterwards.
	GL_Bind(nullptr);
	EXPECT_NE(printed.find("GL_Bind: NULL image\n"), std::string::npos);
	EXPECT_EQ(glState.currenttextures[0], int32_t(tr.defaultImage->texnum));
}

// ---- the command list and the frame -----------------------------------------------

TEST_F(BackEnd, FrameDrawsTwoPicturesInOneBatchAndSwaps)
{
	// as elements: without the lock-arrays entry the default would send strips
	Set("r_primitives", "2");
	qhandle_t white = exports->RegisterShader("*white");
	EXPECT_GT(white, 0) << "the white image as a 2D shader";
	// The context counts swaps since it was made, so tests compare against the count taken here.
	int swaps = context->swaps;
	exports->BeginFrame(StereoCenter);
	const float colour[4] = {1, 0.5f, 0.25f, 1};
	exports->SetColor(colour);
	exports->DrawStretchPic(0, 0, 10, 10, 0, 0, 1, 1, white);
	// Same shader and same colour as the picture before it, so both quads stay in one batch: 2
	// quads of 6 indexes give the 12 in glDrawElements.
	exports->DrawStretchPic(20, 0, 10, 10, 0, 0, 1, 1, white);
	exports->EndFrame(nullptr, nullptr);
	EXPECT_EQ(context->swaps, swaps + 1);
	EXPECT_EQ(GlCalls("glDrawBuffer"), 1);
	EXPECT_NE(GlLog().find("glDrawBuffer(0x405) "), std::string::npos);
	EXPECT_EQ(GlCalls("glDrawElements"), 1) << GlLog();
	EXPECT_NE(GlLog().find("glDrawElements(0x4,12) "), std::string::npos);
	// Colours are scaled by 255 and truncated: 0.5 gives 127.5, stored as 127, and 0.25 gives
	// 63.75, stored as 63.
	EXPECT_EQ(backEnd.color2D[0], 255);
	EXPECT_EQ(backEnd.color2D[1], 127);
	EXPECT_EQ(backEnd.color2D[2], 63);
	EXPECT_EQ(GlCalls("glFinish"), 1) << "a frame of 2D only waits at the swap";
	// EndFrame has run the list and left it empty for the next frame.
	EXPECT_EQ(backEndData->commands.used, 0);
}

TEST_F(BackEnd, FullListDropsPicturesWarnsOnceAndStillSwaps)
{
	int swaps = context->swaps;
	exports->BeginFrame(StereoCenter);
	// Far more pictures than the list has room for. The ones that don't fit are counted and
	// dropped without raising an error.
	for (int i = 0; i < 10000; i++)
		exports->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 1);
	EXPECT_GT(r_droppedCommands, 0);
	printed.clear();
	exports->EndFrame(nullptr, nullptr);
	EXPECT_EQ(context->swaps, swaps + 1) << "the swap always fits";
	EXPECT_NE(printed.find("render commands dropped: the command list is full\n"), std::string::npos) << printed;
	// EndFrame reports the loss and clears the count, which is why the next frame prints no
	// warning.
	EXPECT_EQ(r_droppedCommands, 0);

	printed.clear();
	exports->BeginFrame(StereoCenter);
	exports->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 1);
	exports->EndFrame(nullptr, nullptr);
	EXPECT_EQ(printed.find("dropped"), std::string::npos) << "warned once, for the frame that lost them";
	EXPECT_EQ(context->swaps, swaps + 2);
}

TEST_F(BackEnd, CommandSpaceRules)
{
	// Starts from an empty list, so the sizes below are measured from its beginning.
	backEndData->commands.used = 0;
	// A request as large as the whole list could never be met, so it is a fatal error and not a
	// dropped command.
	EXPECT_EQ(CatchError([] { R_GetCommandBuffer(MAX_RENDER_COMMANDS); }),
		"R_GetCommandBuffer: bad size " + std::to_string(MAX_RENDER_COMMANDS));
	EXPECT_EQ(errorLevel, ErrorFatal);
	// odd sizes keep the next command aligned
	void *first = R_GetCommandBuffer(5);
	void *second = R_GetCommandBuffer(4);
	// Five bytes are asked for, yet the next command starts at least 8 bytes on, because sizes are
	// rounded up to the alignment.
	EXPECT_EQ(static_cast<byte *>(second) - static_cast<byte *>(first) >= 8, true);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % RENDER_COMMAND_ALIGN, 0u);
	// The two reservations hold no real commands. The list is emptied so that nothing later tries
	// to run them.
	backEndData->commands.used = 0;
	r_droppedCommands = 0;
}

TEST_F(BackEnd, StereoFramesWithoutStereoAreFatal)
{
	// The error leaves BeginFrame part way, so the list is emptied by hand afterwards. StereoLeft
	// prints as 1 and StereoCenter as 0.
	EXPECT_EQ(CatchError([&] { exports->BeginFrame(StereoLeft); }),
		"RE_BeginFrame: Stereo is disabled, but stereoFrame was 1");
	EXPECT_EQ(errorLevel, ErrorFatal);
	backEndData->commands.used = 0;
	// An anaglyph mode other than 0 counts as stereo, and then a centre frame is the one refused.
	Set("r_anaglyphMode", "1");
	EXPECT_EQ(CatchError([&] { exports->BeginFrame(StereoCenter); }),
		"RE_BeginFrame: Stereo is enabled, but stereoFrame was 0");
	backEndData->commands.used = 0;
	Set("r_anaglyphMode", "0");
}

// R_SetColorMode works on its arguments alone here, so this test needs no started renderer.
TEST(ColorMode, EyesWriteTheirChannels)
{
	struct Case {
		int mode, frame;
		// The expected write mask in the order red, green, blue, alpha.
		byte rgba[4];
	};
	// Modes 5 and 8 swap the eyes of modes 1 and 4: mode 1 gives the left eye red, mode 5 gives it
	// green and blue. The out-of-range modes in the table follow the nearest end, so 9 acts like
	// 5, and 0 and -3 like 1. A frame that is neither left nor right writes all channels. Alpha
	// stays on in each row.
	const Case cases[] = {
		{1, StereoLeft, {1, 0, 0, 1}}, {1, StereoRight, {0, 1, 1, 1}},
		{2, StereoLeft, {1, 0, 0, 1}}, {2, StereoRight, {0, 0, 1, 1}},
		{3, StereoLeft, {1, 0, 0, 1}}, {3, StereoRight, {0, 1, 0, 1}},
		{4, StereoLeft, {0, 1, 0, 1}}, {4, StereoRight, {1, 0, 1, 1}},
		{5, StereoLeft, {0, 1, 1, 1}}, {5, StereoRight, {1, 0, 0, 1}},
		{8, StereoLeft, {1, 0, 1, 1}}, {8, StereoRight, {0, 1, 0, 1}},
		{9, StereoLeft, {0, 1, 1, 1}}, {0, StereoLeft, {1, 0, 0, 1}}, {-3, StereoRight, {0, 1, 1, 1}},
		{1, StereoCenter, {1, 1, 1, 1}}, {4, 7, {1, 1, 1, 1}},
	};
	for (const Case &c : cases) {
		// Filled with a value no mask uses, so a channel left unwritten fails the comparison.
		byte rgba[4] = {9, 9, 9, 9};
		R_SetColorMode(rgba, c.frame, c.mode);
		// The casts print the bytes as numbers; as byte they would come out as characters.
		EXPECT_EQ(memcmp(rgba, c.rgba, 4), 0) << "mode " << c.mode << " frame " << c.frame << ": " << int(rgba[0])
						      << int(rgba[1]) << int(rgba[2]) << int(rgba[3]);
	}
}

TEST_F(BackEnd, AnaglyphEyesMaskAndClearDepth)
{
	Set("r_anaglyphMode", "5");
	exports->BeginFrame(StereoLeft);
	// glClear obeys the colour mask, so the mask is opened fully first. Otherwise the channels
	// masked off would keep old pixels in the front (0x404) and back (0x405) buffers.
	EXPECT_NE(GlLog().find("glColorMask(1,1,1,1) glClearColor(0.0000,0.0000,0.0000,1) glDrawBuffer(0x404) "
			       "glClear(0x4000) glDrawBuffer(0x405) glClear(0x4000) "),
		std::string::npos)
		<< GlLog();
	exports->BeginFrame(StereoRight);
	// Cleared after both eyes have begun, so what follows comes from the queued commands. Both
	// eyes' masks appear in it, which shows they share one list.
	ClearGlLog();
	exports->EndFrame(nullptr, nullptr);
	// In mode 5 the left eye writes green and blue and the right eye red. The depth clear (0x100)
	// between them keeps the left eye's depth from hiding the right eye's picture, while the
	// colour already drawn stays.
	EXPECT_NE(GlLog().find("glDrawBuffer(0x405) glColorMask(0,1,1,1) glClear(0x100) glColorMask(1,0,0,1) "),
		std::string::npos)
		<< GlLog();
	Set("r_anaglyphMode", "0");
}

TEST_F(BackEnd, DrawBufferVariableAndClear)
{
	// Lower case on purpose: the name is matched without regard to case.
	Set("r_drawBuffer", "gl_front");
	Set("r_clear", "1");
	exports->BeginFrame(StereoCenter);
	exports->EndFrame(nullptr, nullptr);
	// 0x4100 is the colour bit 0x4000 together with the depth bit 0x100.
	EXPECT_NE(GlLog().find("glDrawBuffer(0x404) glClearColor(1.0000,0.0000,0.5000,1) glClear(0x4100) "),
		std::string::npos)
		<< GlLog();
	Set("r_drawBuffer", "GL_BACK");
	Set("r_clear", "0");
}

TEST_F(BackEnd, OverdrawMeasurementRules)
{
	// Value 2 asks for stencil shadows, which need the same stencil buffer as the overdraw count.
	Set("cg_shadows", "2");
	Set("r_measureOverdraw", "1");
	printed.clear();
	exports->BeginFrame(StereoCenter);
	exports->EndFrame(nullptr, nullptr);
	EXPECT_NE(printed.find("Warning: stencil shadows and overdraw measurement are mutually exclusive\n"), std::string::npos);
	// The frame start itself sets the variable back to 0, so the warning doesn't return each
	// frame.
	EXPECT_EQ(Cvar_VariableIntegerValue("r_measureOverdraw"), 0);

	Set("cg_shadows", "1");
	Set("r_measureOverdraw", "1");
	ClearGlLog();
	exports->BeginFrame(StereoCenter);
	// Checked before EndFrame: the stencil test (0xb90) is switched at the frame start, not by a
	// queued command.
	EXPECT_NE(GlLog().find("glEnable(0xb90) "), std::string::npos) << GlLog();
	exports->EndFrame(nullptr, nullptr);
	Set("r_measureOverdraw", "0");
	ClearGlLog();
	exports->BeginFrame(StereoCenter);
	// The first frame after the variable is turned off must switch the stencil test off again.
	EXPECT_NE(GlLog().find("glDisable(0xb90) "), std::string::npos) << GlLog();
	exports->EndFrame(nullptr, nullptr);
}

TEST_F(BackEnd, StrayGLErrorAtFrameStartIsAWarning)
{
	// The fixture turns error checks off, so they are turned on for this test.
	Set("r_ignoreGLErrors", "0");
	InjectGlError(GL_INVALID_OPERATION);
	printed.clear();
	int swaps = context->swaps;
	exports->BeginFrame(StereoCenter);
	exports->EndFrame(nullptr, nullptr);
	EXPECT_NE(printed.find("RE_BeginFrame() - glGetError() failed (0x502)!\n"), std::string::npos) << printed;
	EXPECT_EQ(context->swaps, swaps + 1) << "the frame goes on";

	InjectGlError(GL_OUT_OF_MEMORY);
	printed.clear();
	GL_CheckErrors();
	// A known code is printed by name. An unknown one, such as 0x1234 below, is printed as a
	// decimal number.
	EXPECT_EQ(printed, "GL_CheckErrors: GL_OUT_OF_MEMORY\n");
	InjectGlError(0x1234);
	printed.clear();
	GL_CheckErrors();
	EXPECT_EQ(printed, "GL_CheckErrors: 4660\n");
	Set("r_ignoreGLErrors", "1");
	// With the variable at 1 even a pending error prints nothing.
	InjectGlError(GL_OUT_OF_MEMORY);
	printed.clear();
	GL_CheckErrors();
	EXPECT_EQ(printed, "");
}

TEST_F(BackEnd, SkippedBackEndDrawsNothingAndTimesReset)
{
	Set("r_skipBackEnd", "1");
	int swaps = context->swaps;
	backEnd.pc.msec = 9;   // a time left from an earlier frame
	exports->BeginFrame(StereoCenter);
	exports->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 1);
	// Set after BeginFrame and before EndFrame, which hands the time out and then resets it.
	tr.frontEndMsec = 7;
	// Neither value is a possible result, so a pointer EndFrame left unwritten would show.
	int front = -1, back = -1;
	exports->EndFrame(&front, &back);
	EXPECT_EQ(context->swaps, swaps);
	EXPECT_EQ(GlCalls("glDrawElements"), 0);
	EXPECT_EQ(front, 7);
	// The 9 left over must not be reported as this frame's time, since the back end did no work.
	EXPECT_EQ(back, 0);
	EXPECT_EQ(tr.frontEndMsec, 0);
	Set("r_skipBackEnd", "0");

	tr.frontEndMsec = 5;
	exports->BeginFrame(StereoCenter);
	exports->EndFrame(nullptr, nullptr);
	EXPECT_EQ(tr.frontEndMsec, 0) << "no pointers still resets the counters";
	EXPECT_EQ(backEnd.pc.msec, 0);
}

TEST_F(BackEnd, SpeedsReport)
{
	// The value selects the report: 3 prints the view cluster, 1 the surface and triangle counts.
	// No view is drawn here, so the cluster is -1.
	Set("r_speeds", "3");
	printed.clear();
	exports->BeginFrame(StereoCenter);
	exports->EndFrame(nullptr, nullptr);
	EXPECT_NE(printed.find("viewcluster: -1\n"), std::string::npos) << printed;
	Set("r_speeds", "1");
	printed.clear();
	exports->BeginFrame(StereoCenter);
	exports->DrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, 1);
	exports->EndFrame(nullptr, nullptr);
	EXPECT_NE(printed.find("0/0 shaders/surfs 0 leafs 0 verts 0/0 tris"), std::string::npos) << printed;
	Set("r_speeds", "0");
}

// ---- raw images ---------------------------------------------------------------------

TEST_F(BackEnd, StretchRawSizesAndUploads)
{
	// Sized for the largest picture passed as valid below, so the smaller ones read inside it as
	// well.
	std::vector<byte> frame(256 * 256 * 4, 200);
	EXPECT_EQ(CatchError([&] { exports->DrawStretchRaw(0, 0, 64, 64, 320, 200, frame.data(), 0, true); }),
		"Draw_StretchRaw: size not a power of 2: 320 by 200");
	EXPECT_EQ(errorLevel, ErrorDrop);
	// Zero needs its own case, because the usual test n & (n - 1) gives 0 for it and would let it
	// through.
	EXPECT_EQ(CatchError([&] { exports->DrawStretchRaw(0, 0, 64, 64, 0, 256, frame.data(), 0, true); }),
		"Draw_StretchRaw: size not a power of 2: 0 by 256");

	ClearGlLog();
	exports->DrawStretchRaw(0, 0, 64, 64, 256, 256, frame.data(), 0, true);
	// The first picture of a new size allocates the texture with glTexImage2D. After that, the
	// same size with the dirty flag goes through glTexSubImage2D, and without the flag nothing is
	// sent.
	EXPECT_EQ(GlCalls("glTexImage2D"), 1);
	exports->DrawStretchRaw(0, 0, 64, 64, 256, 256, frame.data(), 0, false);
	EXPECT_EQ(GlCalls("glTexImage2D"), 1);
	EXPECT_EQ(GlCalls("glTexSubImage2D"), 0) << "a clean frame of the same size uploads nothing";
	exports->DrawStretchRaw(0, 0, 64, 64, 256, 256, frame.data(), 0, true);
	EXPECT_EQ(GlCalls("glTexSubImage2D"), 1);
	EXPECT_EQ(tr.scratchImage[0]->uploadWidth, 256);

	// a module's cinematic number outside the 32 scratch images
	for (int client : {-1, MAX_VIDEO_HANDLES, 1 << 20}) {
		printed.clear();
		ClearGlLog();
		exports->DrawStretchRaw(0, 0, 64, 64, 256, 256, frame.data(), client, true);
		exports->UploadCinematic(64, 64, 256, 256, frame.data(), client, true);
		// Both calls refuse a bad index with a printed line and no upload. MAX_VIDEO_HANDLES is
		// the first index past the end.
		EXPECT_EQ(GlCalls("glTexImage2D") + GlCalls("glTexSubImage2D"), 0) << client;
		EXPECT_NE(printed.find("RE_StretchRaw: bad cinematic index " + std::to_string(client) + "\n"), std::string::npos);
		EXPECT_NE(printed.find("RE_UploadCinematic: bad cinematic index"), std::string::npos);
	}

	ClearGlLog();
	exports->UploadCinematic(64, 64, 128, 64, frame.data(), 3, true);
	// The two positions agree when the first texture allocation in the log is the 128 by 64 one.
	EXPECT_EQ(GlLog().find("glTexImage2D(128,64) "), GlLog().find("glTexImage2D")) << GlLog();
	EXPECT_EQ(tr.scratchImage[3]->width, 128);
}

TEST_F(BackEnd, UploadCinematicWhileUnregisteredDoesNothing)
{
	std::vector<byte> frame(64 * 64 * 4, 1);
	// The log is stopped around the shutdown and started anew, so that the calls made by the
	// shutdown itself don't count.
	StopGlLog();
	exports->Shutdown(false);
	StartGlLog();
	exports->UploadCinematic(64, 64, 64, 64, frame.data(), 0, true);
	exports->DrawStretchRaw(0, 0, 64, 64, 64, 64, frame.data(), 0, true);
	EXPECT_EQ(GlLog(), "");
}

// ---- views and the draw-surface walk -------------------------------------------------

int tessellated;
// Stands in for a tessellator: it counts the surfaces the walk hands over and adds no vertexes.
void CountSurface(void *) { tessellated++; }

// A surface begins with its type, which the walk uses as the index into rb_surfaceTable. A
// DrawSurface points at that first field.
struct TestSurface {
	int32_t type;
};

// Sets up the view by hand, as no scene is rendered: one entity, a 320 by 240 viewport and a
// callback for surface type 1.
class BackEndView : public BackEnd {
protected:
	void SetUp() override
	{
		BackEnd::SetUp();
		tessellated = 0;
		rb_surfaceTable[1] = CountSurface;
		tr.refdef.entities = backEndData->entities;
		tr.refdef.numEntities = 1;
		tr.refdef.time = 0;
		tr.refdef.rdflags = 0;
		// Entity 0 carries the weapon flag that squeezes the depth range, so surfaces keyed to it
		// differ from world surfaces.
		backEndData->entities[0].e.renderfx = RenderFxDepthHack;
		tr.viewParms.viewportWidth = 320;
		tr.viewParms.viewportHeight = 240;
	}
	void TearDown() override
	{
		// The table outlives the test, so the slot goes back to the skipping function.
		rb_surfaceTable[1] = RB_SurfaceSkip;
		BackEnd::TearDown();
	}
	// Packs a sort key: the entity starts at bit 7 and the shader at bit 17, with the low 7 bits
	// left 0. Key(0, 5) is 640 and Key(1, 0) is 131072. The entity has 10 bits, so a number of
	// 1024 or more would spill into the shader.
	static uint32_t Key(int shader, int entity) { return uint32_t(shader) << 17 | uint32_t(entity) << 7; }
	TestSurface surface{1};
};

TEST_F(BackEndView, HyperspaceClearsToGreyAndDrawsNothing)
{
	tr.refdef.rdflags = SceneHyperspace;
	// The grey follows the time modulo 256: 384 leaves 128, and 128 / 255 is 0.5020.
	tr.refdef.time = 384;
	DrawSurface *surfs = backEndData->drawSurfs;
	surfs[0] = {Key(0, REFENTITYNUM_WORLD), &surface.type};
	exports->BeginFrame(StereoCenter);
	R_AddDrawSurfCmd(surfs, 1);
	exports->EndFrame(nullptr, nullptr);
	EXPECT_NE(GlLog().find("glClearColor(0.5020,0.5020,0.5020,1) glClear(0x4000) "), std::string::npos) << GlLog();
	// The surface was queued, but the walk is skipped for a hyperspace view.
	EXPECT_EQ(tessellated, 0);
	EXPECT_EQ(backEnd.isHyperspace, 1);
}

TEST_F(BackEndView, WeaponDepthRangeAndWorldRestore)
{
	DrawSurface *surfs = backEndData->drawSurfs;
	// Two surfaces of the flagged entity, then one of the world, so the depth range must narrow
	// once and be restored when the entity changes.
	surfs[0] = {Key(0, 0), &surface.type};
	surfs[1] = {Key(0, 0), &surface.type};
	surfs[2] = {Key(0, REFENTITYNUM_WORLD), &surface.type};
	exports->BeginFrame(StereoCenter);
	R_AddDrawSurfCmd(surfs, 3);
	exports->EndFrame(nullptr, nullptr);
	std::string log = GlLog();
	size_t hack = log.find("glDepthRange(0,0.3) ");
	size_t restore = log.find("glDepthRange(0,1) ");
	// Both positions are checked first: npos is the largest size_t, so a missing restore would
	// otherwise pass the order check. As find gives the first match, the full range also must not
	// appear before the narrow one.
	EXPECT_NE(hack, std::string::npos) << log;
	EXPECT_NE(restore, std::string::npos) << log;
	EXPECT_LT(hack, restore);
	// Surfaces with equal keys are still handed over one by one.
	EXPECT_EQ(tessellated, 3);
	EXPECT_EQ(backEnd.pc.c_surfaces, 3);
}

TEST_F(BackEndView, FinishOncePerFrameByVariable)
{
	DrawSurface *surfs = backEndData->drawSurfs;
	surfs[0] = {Key(0, REFENTITYNUM_WORLD), &surface.type};
	struct Case {
		const char *finish;
		bool view;
		int finishes;
	};
	// With views, r_finish decides. A frame of 2D only finishes once at the swap whatever the
	// variable says.
	const Case cases[] = {{"1", true, 1}, {"0", true, 0}, {"0", false, 1}, {"1", false, 1}};
	for (const Case &c : cases) {
		Set("r_finish", c.finish);
		ClearGlLog();
		exports->BeginFrame(StereoCenter);
		if (c.view) {
			R_AddDrawSurfCmd(surfs, 1);
			// A second view in the same frame, to show that the finish isn't repeated for each
			// view.
			R_AddDrawSurfCmd(surfs, 1);
		}
		exports->EndFrame(nullptr, nullptr);
		EXPECT_EQ(GlCalls("glFinish"), c.finishes) << "r_finish " << c.finish << (c.view ? " with views" : " 2D only");
	}
	Set("r_finish", "0");
}

} // namespace

namespace {

TEST_F(BackEnd, ListsAnswerForWhatExists)
{
	printed.clear();
	Cmd_ExecuteString("imagelist");
	// The header with its two line ends is 44 characters long.
	EXPECT_EQ(printed.substr(0, 44), "\n      -w-- -h-- type  -size- --name-------\n");
	// Sizes are width x height x bytes a pixel: 16 x 16 x 4 is 1024, shown as 1kb, and 8 x 8 x 3
	// is 192b.
	EXPECT_NE(printed.find("   0:   16x  16 RGBA     1kb *default\n"), std::string::npos) << printed;
	EXPECT_NE(printed.find("   1:    8x   8 RGB    192b  *white\n"), std::string::npos);
	EXPECT_NE(printed.find("  34:    8x   8 RGB    192b  *scratch\n"), std::string::npos);
	EXPECT_NE(printed.find("  35:   16x  16 RGB    768b  *dlight\n"), std::string::npos);
	// 256 x 32 x 4 is 32768 bytes, shown as 32kb.
	EXPECT_NE(printed.find("  36:  256x  32 RGBA    32kb *fog\n"), std::string::npos);
	EXPECT_NE(printed.find(" ---------\n approx 41600 bytes\n 37 total images\n\n"), std::string::npos) << printed;

	std::vector<byte> frame(256 * 128 * 4, 1);
	// Client 0 uses the first scratch image, number 3 in the list. The listing then shows its new
	// size: 256 x 128 x 3 is 98304 bytes, or 96kb.
	exports->DrawStretchRaw(0, 0, 8, 8, 256, 128, frame.data(), 0, true);
	printed.clear();
	Cmd_ExecuteString("imagelist");
	EXPECT_NE(printed.find("   3:  256x 128 RGB     96kb *scratch\n"), std::string::npos) << printed;

	printed.clear();
	Cmd_ExecuteString("shaderlist");
	EXPECT_EQ(printed, "-----------------------\n1           gen : <default>\n1           gen : <stencil shadow>\n"
			   "0           gen : projectionShadow (DEFAULTED)\n0           gen : flareShader (DEFAULTED)\n"
			   "0           gen : sun (DEFAULTED)\n5 total shaders\n------------------\n");
	printed.clear();
	Cmd_ExecuteString("skinlist");
	Cmd_ExecuteString("modellist");
	// Both commands print into the same cleared text, so the comparison covers their whole output
	// in order.
	EXPECT_EQ(printed, "------------------\n  0:<default skin>\n        = <default>\n------------------\n"
			   "       0 : Total models\n");
}

} // namespace

namespace {

// The collision model's debug polygons: filled additively, then outlined
// in front of everything.
TEST_F(BackEnd, DebugPolygonDrawsFilledThenOutlined)
{
	const float triangle[9] = {0, 0, 0, 10, 0, 0, 0, 10, 0};
	// Depth writes are already on in the cache, so the fill's state change logs the blend calls
	// alone.
	glState.glStateBits = GLS_DEPTHMASK_TRUE;
	ClearGlLog();
	R_DebugPolygon(5, 3, triangle);
	const std::string polygon = "glBegin(0x9) glVertex3fv(0,0,0) glVertex3fv(10,0,0) glVertex3fv(0,10,0) glEnd() ";
	// The outline keeps the blend and changes just the polygon mode. Depth range 0 to 0 puts the
	// lines at the nearest depth, and the full range is restored afterwards so later drawing is
	// depth tested normally.
	EXPECT_EQ(GlLog(), "glEnable(0xbe2) glBlendFunc(0x1,0x1) " + polygon + "glPolygonMode(0x408,0x1b01) glDepthRange(0,0) " +
						   polygon + "glDepthRange(0,1) ");
	ClearGlLog();
	R_DebugPolygon(5, 2, triangle);
	EXPECT_EQ(GlLog(), "") << "two corners are no polygon";
}

} // namespace

namespace {

TEST_F(BackEnd, ImageGridAtRegistrationEndAndOnRequest)
{
	printed.clear();
	// Drawing the whole image grid here leaves the back end in its 2D projection.
	exports->EndRegistration();
	EXPECT_NE(printed.find(" msec to draw all images\n"), std::string::npos) << printed;
	EXPECT_EQ(backEnd.projection2D, 1);

	Set("r_showImages", "1");
	exports->BeginFrame(StereoCenter);
	printed.clear();
	ClearGlLog();
	// the frame start's filter update may have left the first image bound
	int firstBound = glState.currenttextures[glState.currenttmu] == int(tr.images[0]->texnum) ? 1 : 0;
	exports->EndFrame(nullptr, nullptr);
	EXPECT_NE(printed.find(" msec to draw all images\n"), std::string::npos) << "drawn before the swap";
	// GL_Bind skips an image that is already bound, so one bind fewer is logged when the first
	// image was left bound.
	EXPECT_EQ(GlCalls("glBindTexture"), tr.numImages - firstBound) << "each image bound once";
	Set("r_showImages", "0");

	// with the window gone there is nothing to draw in
	StopGlLog();
	exports->Shutdown(true);
	printed.clear();
	exports->EndRegistration();
	EXPECT_EQ(printed, "");
}

} // namespace

namespace {

TEST_F(BackEnd, ColourBytesTruncateAndWrap)
{
	// Scaled by 255 these are 510, -127.5, not a number and far beyond an int. The first two are
	// truncated and wrapped to a byte. A plain C++ conversion of the last two would be undefined,
	// so they have a fixed result of 0.
	const float colour[4] = {2.0f, -0.5f, std::nanf(""), 1e30f};
	exports->BeginFrame(StereoCenter);
	exports->SetColor(colour);
	exports->EndFrame(nullptr, nullptr);
	EXPECT_EQ(backEnd.color2D[0], 254) << "510 modulo 256";
	EXPECT_EQ(backEnd.color2D[1], 129) << "-127 modulo 256";
	EXPECT_EQ(backEnd.color2D[2], 0);
	EXPECT_EQ(backEnd.color2D[3], 0);
	exports->BeginFrame(StereoCenter);
	// A null colour resets to opaque white, so the odd colour of the previous frame doesn't carry
	// over.
	exports->SetColor(nullptr);
	exports->EndFrame(nullptr, nullptr);
	EXPECT_EQ(backEnd.color2D[0], 255) << "none is white";
	EXPECT_EQ(backEnd.color2D[3], 255);
}

} // namespace
