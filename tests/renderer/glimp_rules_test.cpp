// The window layer's rules, on the null GL back end (so they run in every
// build): the mode table and its fallback, the fatal end when no mode
// opens, the extension table over presented extension texts, hardware
// types, vsync from r_finish, the once-a-second pointer re-grab, the blank
// pointer and the platform defaults a mode set gives.
#include "renderer_harness.h"

using namespace renderer_test;

namespace {

using RendererModes = RendererTest;

TEST_F(RendererModes, TableAndCustomMode)
{
	Start();
	// Sized by NUM_VIDEO_MODES, so a mode added to the table without a row here is compared with 0
	// x 0 and fails.
	const int sizes[NUM_VIDEO_MODES][2] = {
		{320, 240}, {400, 300}, {512, 384}, {640, 480}, {800, 600}, {960, 720},
		{1024, 768}, {1152, 864}, {1280, 1024}, {1600, 1200}, {2048, 1536}, {856, 480},
	};
	for (int mode = 0; mode < NUM_VIDEO_MODES; mode++) {
		int w = 0, h = 0;
		float aspect = 0;
		ASSERT_TRUE(R_GetModeInfo(&w, &h, &aspect, mode)) << mode;
		EXPECT_EQ(w, sizes[mode][0]) << mode;
		EXPECT_EQ(h, sizes[mode][1]) << mode;
		// The table's modes have square pixels, so aspect is plain width over height: mode 11
		// gives 856 / 480 = 1.783.
		EXPECT_FLOAT_EQ(aspect, float(w) / float(h)) << mode;
	}
	// 12 is the first number past the table and -2 the first below the custom mode -1. The outputs
	// start at 7 to show that a refused mode leaves them as they were.
	for (int mode : {12, -2, 1000}) {
		int w = 7, h = 7;
		float aspect = 7;
		EXPECT_FALSE(R_GetModeInfo(&w, &h, &aspect, mode)) << mode;
		EXPECT_EQ(w, 7);
		EXPECT_EQ(aspect, 7);
	}
	Set("r_customwidth", "1920");
	Set("r_customheight", "1080");
	Set("r_customPixelAspect", "1");
	int w, h;
	float aspect;
	// Mode -1 takes its size from the custom variables: 1920 / (1080 * 1) = 1.7777778.
	ASSERT_TRUE(R_GetModeInfo(&w, &h, &aspect, -1));
	EXPECT_EQ(w, 1920);
	EXPECT_EQ(h, 1080);
	EXPECT_FLOAT_EQ(aspect, 1.7777778f);

	printed.clear();
	R_ModeList_f();
	// The first 18 characters cover the leading newline, the mode number padded to two columns and
	// the line's own newline.
	EXPECT_EQ(printed.substr(0, 18), "\nMode  0: 320x240\n");
	EXPECT_NE(printed.find("Mode 11: 856x480 (wide)\n\n"), std::string::npos);
}

struct ColorCase {
	const char *colorbits;
	int expected;
};

TEST_F(RendererModes, ColourBitsAreSixteenOrTwentyFour)
{
	// 16 is the one request answered with 16 bits; 0, 15 and 32 all end as 24.
	for (ColorCase c : {ColorCase{"32", 24}, {"16", 16}, {"0", 24}, {"15", 24}}) {
		Set("r_mode", "2");
		Set("r_colorbits", c.colorbits);
		GlConfig config = {};
		Start(&config);
		EXPECT_EQ(config.vidWidth, 512) << c.colorbits;
		EXPECT_EQ(config.vidHeight, 384);
		EXPECT_EQ(config.colorBits, c.expected) << c.colorbits;
		EXPECT_EQ(context->colorBits, c.expected);
		// Closes the window and context so that the next round's Start makes new ones with the new
		// depth.
		exports->Shutdown(true);
	}
}

TEST_F(RendererModes, InvalidModeFallsBackToModeThree)
{
	Set("r_mode", "12");
	GlConfig config = {};
	Start(&config);
	// Searched as one string, so the fallback line must directly follow the refusal, with no
	// attempt to open a context in between.
	EXPECT_NE(printed.find("...setting mode 12: invalid mode\n...setting mode 3: 640 480 windowed\n"), std::string::npos)
		<< printed;
	EXPECT_EQ(config.vidWidth, 640);
	EXPECT_EQ(config.vidHeight, 480);
	EXPECT_EQ(tamselspeedupengine, 1);
}

TEST_F(RendererModes, FailedContextFallsBackToModeThree)
{
	Set("r_mode", "1");
	// The single failure is used up by mode 1, so the fallback to mode 3 gets its context.
	MiniGL_FailNextContexts(1);
	GlConfig config = {};
	Start(&config);
	EXPECT_NE(printed.find("...setting mode 1: 400 300 windowed\nError creating GL context\n...setting mode 3:"),
		std::string::npos) << printed;
	EXPECT_EQ(config.vidWidth, 640);
}

// Neither mode opens: a clear fatal error, not GL strings read through no
// context; the window state is left closed.
TEST_F(RendererModes, NoModeOpensIsFatal)
{
	struct Case {
		const char *mode;
		int failures;
	};
	// The failure counts show how many contexts are tried. Mode 0 needs two failures, its own and
	// the fallback's. Mode 3 ends after one, since it is itself the fallback. Mode 12 is refused
	// before a context is asked for, so its one failure hits mode 3.
	for (Case c : {Case{"0", 2}, Case{"3", 1}, Case{"12", 1}}) {
		Set("r_mode", c.mode);
		MiniGL_FailNextContexts(c.failures);
		printed.clear();
		std::string error = CatchError([&] { Start(); });
		EXPECT_EQ(error, "GLimp_Init() - could not set video mode\n") << c.mode;
		EXPECT_EQ(errorLevel, ErrorFatal);
		// Width 0 and the null pointers show that the failed start left no half-open state for the
		// next one to trip over.
		EXPECT_EQ(glConfig.vidWidth, 0);
		EXPECT_EQ(context, nullptr);
		EXPECT_EQ(Sys_EventPort, nullptr);
		EXPECT_STREQ(MiniGL_BackEndName(), "");
		// Drops any failure not yet used up, which would otherwise spoil the next round's start.
		MiniGL_FailNextContexts(0);
	}
	// and the next start opens normally
	Set("r_mode", "0");
	GlConfig config = {};
	Start(&config);
	EXPECT_EQ(config.vidWidth, 320);
}

TEST_F(RendererModes, WindowTitlesPortAndBlankPointer)
{
	Start();
	Window *window = mglGetWindowHandle(context);
	ASSERT_NE(window, nullptr);
	EXPECT_STREQ(window->title, "kvjw 1.36 R4 amigaos4-ppc");
	EXPECT_STREQ(window->screenTitle, "kvjw 1.36 R4 amigaos4-ppc");
	EXPECT_EQ(window->idcmpFlags, 0x18100418u);
	// Input is read from the window's own port, so the global has to name the same object and not
	// a second port.
	EXPECT_EQ(Sys_EventPort, window->UserPort);
	EXPECT_NE(printed.find("... Sys_EventPort at "), std::string::npos);
	EXPECT_NE(window->pointer, nullptr);
	EXPECT_EQ(context->lockMode, 0x10002u);
	EXPECT_TRUE(context->windowed);
	// centred on the desktop
	Screen *wb = LockPubScreen("Workbench");
	// 160 and 120 are half of the 320 x 240 window this start opens.
	EXPECT_EQ(context->left, wb->Width / 2 - 160);
	EXPECT_EQ(context->top, wb->Height / 2 - 120);
	UnlockPubScreen(nullptr, wb);

	// One message goes through the port and comes back with its code. The second GetMsg finds the
	// port empty, so a message is handed out once.
	IntuiMessage in = {IDCMP_RAWKEY, 0x45, 0, 1, 2, 0, 0, nullptr, {}}, out = {};
	PutMsg(Sys_EventPort, &in);
	ASSERT_TRUE(GetMsg(Sys_EventPort, &out));
	EXPECT_EQ(out.Code, 0x45);
	EXPECT_FALSE(GetMsg(Sys_EventPort, &out));
}

struct WorkbenchCase {
	const char *fullscreen;
	const char *closeWorkbench;
	// What the start must leave behind: whether the desktop is still open, and whether the window
	// carries a blank pointer.
	bool stillOpen;
	bool blankPointer;
};

TEST_F(RendererModes, FullScreenClosesTheDesktopWhenAsked)
{
	// The desktop closes when both variables are 1. The last row shows that r_closeworkbench has
	// no effect in a window, and that the blank pointer belongs to windowed mode.
	for (WorkbenchCase c : {WorkbenchCase{"1", "1", false, false}, {"1", "0", true, false}, {"0", "1", true, true}}) {
		// The round before may have closed the desktop, so it is opened again before the next
		// start.
		OpenWorkBench();
		Set("r_fullscreen", c.fullscreen);
		Set("r_closeworkbench", c.closeWorkbench);
		GlConfig config = {};
		Start(&config);
		Screen *wb = LockPubScreen("Workbench");
		EXPECT_EQ(wb->open, c.stillOpen) << c.fullscreen << c.closeWorkbench;
		UnlockPubScreen(nullptr, wb);
		EXPECT_EQ(config.isFullscreen, c.fullscreen[0] == '1');
		EXPECT_EQ(mglGetWindowHandle(context)->pointer != nullptr, c.blankPointer);
		exports->Shutdown(true);
	}
	// Leaves the desktop open for the tests that run after this one.
	OpenWorkBench();
}

// A mode set gives these their platform values unless the user set them.
TEST_F(RendererModes, PlatformDefaultsOnlyOverDefaults)
{
	// 4 counts as the untouched value here, which the start may replace with 12; the 8 set further
	// down counts as the user's choice.
	Cvar_Set("r_subdivisions", "4");
	if (cvar_t *brass = Cvar_Get("cg_brassTime", "", 0))
		Cvar_Unset(brass);
	Start();
	EXPECT_STREQ(Cvar_VariableString("r_subdivisions"), "12");
	EXPECT_STREQ(Cvar_VariableString("cg_brassTime"), "150");
	exports->Shutdown(true);

	Cvar_Set("r_subdivisions", "8");
	// Unset first, so that the 0 that follows is the sole reason for the start to keep its hands
	// off.
	Cvar_Unset(Cvar_Get("cg_brassTime", "", 0));
	Cvar_Set2("cg_brassTime", "0", false);  // as a configuration file does
	Start();
	EXPECT_STREQ(Cvar_VariableString("r_subdivisions"), "8");
	EXPECT_STREQ(Cvar_VariableString("cg_brassTime"), "0");
	exports->Shutdown(true);
	Cvar_Set("r_subdivisions", "4");
}

// [SECTION] extensions over presented texts

struct ExtensionCase {
	// Becomes the last part of the test's name through the generator below, so it may hold
	// letters, digits and underscores and must be unique in the table.
	const char *name;
	const char *extensions;
	// Variable values as text, in the order the test body sets them; the rows are filled by
	// position, so a swapped pair would compile unnoticed.
	const char *allow, *compressed, *envAdd, *multitexture, *cva;
	const char *lines;  // every expected line, in order
	int compression, envAddAvailable;
	bool cvaBound;
};

class RendererExtensions : public RendererTest, public ::testing::WithParamInterface<ExtensionCase> {};

TEST_P(RendererExtensions, Lines)
{
	const ExtensionCase &c = GetParam();
	// The start comes before the settings and the text: the test then replaces the context's
	// extension text with its own and runs the extension step again by hand. Clearing the print
	// buffer in between lets the whole output be compared, so an extra line fails too.
	Start();
	Set("r_allowExtensions", c.allow);
	Set("r_ext_compressed_textures", c.compressed);
	Set("r_ext_texture_env_add", c.envAdd);
	Set("r_ext_multitexture", c.multitexture);
	Set("r_ext_compiled_vertex_array", c.cva);
	Dr_strncpyz(glConfig.extensionsString, c.extensions, sizeof(glConfig.extensionsString));
	printed.clear();
	GLW_InitExtensions();
	EXPECT_EQ(printed, c.lines);
	EXPECT_EQ(glConfig.textureCompression, c.compression);
	EXPECT_EQ(glConfig.textureEnvAddAvailable, c.envAddAvailable);
	// The entry point has to be null when the extension is missing or refused, also when the start
	// before had bound it.
	EXPECT_EQ(drglLockArraysEXT != nullptr, c.cvaBound);
	// the null back end has no second texture unit
	EXPECT_EQ(drglActiveTextureARB, nullptr);
}

// Shared by the row with an empty text and the row of lookalike names, which must be
// indistinguishable in the output.
const char kNoneFound[] =
	"Initializing OpenGL extensions\n...GL_S3_s3tc not found\n...GL_EXT_texture_env_add not found\n"
	"...GL_ARB_multitexture not found\n...GL_EXT_compiled_vertex_array not found\n";

// Presence is looked at before the setting: the first row has r_ext_compressed_textures at 0 and
// still prints "not found", while "all_refused" prints "ignoring". With r_allowExtensions at 0 a
// single line is printed and no extension is looked up.
const ExtensionCase kExtensionCases[] = {
	{"none", "", "1", "0", "1", "1", "1", kNoneFound, 0, 0, false},
	{"all_used",
		"GL_S3_s3tc GL_EXT_texture_env_add GL_ARB_multitexture GL_EXT_compiled_vertex_array", "1", "1", "1", "1", "1",
		"Initializing OpenGL extensions\n...using GL_S3_s3tc\n...using GL_EXT_texture_env_add\n"
		"...not using GL_ARB_multitexture, < 2 texture units\n...using GL_EXT_compiled_vertex_array\n",
		1, 1, true},
	{"all_refused",
		"GL_S3_s3tc GL_EXT_texture_env_add GL_ARB_multitexture GL_EXT_compiled_vertex_array", "1", "0", "0", "0", "0",
		"Initializing OpenGL extensions\n...ignoring GL_S3_s3tc\n...ignoring GL_EXT_texture_env_add\n"
		"...ignoring GL_ARB_multitexture\n...ignoring GL_EXT_compiled_vertex_array\n",
		0, 0, false},
	{"env_add_without_prefix", "EXT_texture_env_add", "1", "0", "1", "1", "1",
		"Initializing OpenGL extensions\n...GL_S3_s3tc not found\n...using GL_EXT_texture_env_add\n"
		"...GL_ARB_multitexture not found\n...GL_EXT_compiled_vertex_array not found\n",
		0, 1, false},
	// whole names only: a longer name holding one is another extension
	{"longer_names_do_not_match",
		"GL_S3_s3tc_extra GL_EXT_texture_env_add_more XGL_ARB_multitexture GL_EXT_compiled_vertex_arrays", "1", "1",
		"1", "1", "1", kNoneFound, 0, 0, false},
	{"among_others", "GL_A  GL_EXT_compiled_vertex_array GL_B", "1", "0", "1", "1", "1",
		"Initializing OpenGL extensions\n...GL_S3_s3tc not found\n...GL_EXT_texture_env_add not found\n"
		"...GL_ARB_multitexture not found\n...using GL_EXT_compiled_vertex_array\n",
		0, 0, true},
	{"ignored_all", "GL_S3_s3tc GL_EXT_compiled_vertex_array", "0", "1", "1", "1", "1",
		"*** IGNORING OPENGL EXTENSIONS ***\n", 0, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Table, RendererExtensions, ::testing::ValuesIn(kExtensionCases),
	[](const ::testing::TestParamInfo<ExtensionCase> &info) { return std::string(info.param.name); });

TEST(RendererHardware, TypeFromTheRendererText)
{
	struct Case {
		const char *renderer;
		int type;
	};
	// Case does not matter, and Permedia2 wins when both names occur. "voodoo" alone is not enough
	// for the Voodoo type; the text has to name the Avenger as well.
	for (Case c : {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", HardwareGeneric}, {"3Dfx Voodoo Avenger", HardwareVoodoo},
			 {"GLINT PeRmEdIa2 board", HardwarePermedia2}, {"voodoo avenger with permedia2", HardwarePermedia2},
			 {"voodoo", HardwareGeneric}, {"", HardwareGeneric}})
		EXPECT_EQ(GLW_DetectHardware(c.renderer), c.type) << c.renderer;
}

// [SECTION] vsync and grabs

using RendererFrame = RendererTest;

TEST_F(RendererFrame, VsyncFollowsFinish)
{
	struct Case {
		const char *finish;
		int sync;
	};
	// The cases fit a test of the low eight bits: 256 leaves 0 and means off, 257 leaves 1 and
	// means on.
	for (Case c : {Case{"0", 0}, Case{"1", 1}, Case{"256", 0}, Case{"257", 1}}) {
		Set("r_finish", c.finish);
		Start();
		EXPECT_EQ(context->swapInterval, c.sync) << "mode set, r_finish " << c.finish;
		exports->Shutdown(true);
	}
	Set("r_finish", "1");
	Start();
	GLimp_EndFrame();
	EXPECT_EQ(context->swapInterval, 1);
	// a change during play takes effect at the next frame end, as its value says
	Cvar_Set("r_finish", "0");
	GLimp_EndFrame();
	EXPECT_EQ(context->swapInterval, 0);
	// The frame end clears the flag once it has applied the value, so the interval is not set
	// again on later frames.
	EXPECT_FALSE(r_finish->modified);
	// A non-zero value other than 1 still gives an interval of 1, not 2.
	Cvar_Set("r_finish", "2");
	GLimp_EndFrame();
	EXPECT_EQ(context->swapInterval, 1);

	disablevsynctamsel();
	EXPECT_EQ(context->swapInterval, 0);
	enablevsynctamsel();
	EXPECT_EQ(context->swapInterval, 1);
	// Three frame ends, three swaps: the two direct vsync calls change the interval without
	// presenting a frame.
	EXPECT_EQ(context->swaps, 3);
}

TEST_F(RendererFrame, GrabsAndOnceASecondRegrab)
{
	Start();
	Window *window = mglGetWindowHandle(context);
	install_grabs();
	EXPECT_EQ(context->grabbed, 1);
	uninstall_grabs();
	EXPECT_EQ(context->grabbed, 0);

	uint32_t now = uint32_t(Sys_Milliseconds());
	// Puts the last grab 5000 ms back, so the next frame end is due for a grab without the test
	// having to wait.
	lastGrab = now - 5000;
	GLimp_EndFrame();
	EXPECT_EQ(window->regrabs, 1);
	GLimp_EndFrame();
	GLimp_EndFrame();
	EXPECT_EQ(window->regrabs, 1) << "at most once a second";
	// the clock's wrap does not stop it
	lastGrab = now + 0x80000000u;
	// Unsigned, the time since lastGrab is now 0x80000000 ms, far above a second. A signed
	// comparison would see a negative time and skip the grab.
	GLimp_EndFrame();
	EXPECT_EQ(window->regrabs, 2);

	Set("in_nograb", "1");
	// Makes the grab due again, so in_nograb is what holds it back.
	lastGrab = now - 5000;
	GLimp_EndFrame();
	EXPECT_EQ(window->regrabs, 2) << "in_nograb";
	Set("in_nograb", "0");
	Set("r_fullscreen", "1");
	GLimp_EndFrame();
	EXPECT_EQ(window->regrabs, 2) << "full screen";
	Set("r_fullscreen", "0");
}

TEST_F(RendererFrame, WindowCallsWithoutAWindowDoNothing)
{
	// The test calls no Start, and this makes sure that no earlier test left a context open.
	ASSERT_EQ(mini_CurrentContext, nullptr);
	disablevsynctamsel();
	enablevsynctamsel();
	install_grabs();
	uninstall_grabs();
	GLimp_EndFrame();
	EXPECT_FALSE(GLimp_SpawnRenderThread(nullptr));
	// The print buffer holds exactly this text, so the five calls before the thread request
	// printed nothing.
	EXPECT_EQ(printed, "ERROR: SMP support was disabled at compile time\n");
	EXPECT_EQ(GLimp_RendererSleep(), nullptr);
}

} // namespace
