// Renderer start and stop: the binding (GetRefAPI), the console variables
// and commands, the video mode table, the GL report, R_Init, the GL default
// state and shutdown. The renderer reaches the engine through ri only; its
// state lives in tr, backEnd, backEndData, glConfig and glState.
//
// The binding fills every entry of the export record with the code of the
// unit that owns it (image, shader, world, model, scene, command list);
// this file owns start-up, shut-down and the start and end of registration.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstring>

// [SECTION] state -------------------------------------------------------------------

RendererImports ri;
// GetRefAPI hands out a pointer to this one record, so a later call rewrites what earlier callers
// hold.
static RendererExports re;
TrGlobals tr;
BackEndState backEnd;
BackEndData *backEndData;
GlConfig glConfig;
GlState glState;
ShaderTessBuffer tess;
int max_polys;
int max_polyverts;

// R_CVARS is expanded twice with different macros: here to define one pointer per variable, and in
// R_Register to fill them. The pointers are null until R_Register has run.
#define R_DEFINE_CVAR(name, value, flags) cvar_t *name;
R_CVARS(R_DEFINE_CVAR)
#undef R_DEFINE_CVAR
cvar_t *r_shadows;
// These variables stay outside the R_CVARS list and are registered by hand. The two poly limits
// build their default text from constants, and r_shadows goes by another console name.
cvar_t *r_maxpolys;
cvar_t *r_maxpolyverts;
cvar_t *r_glBackend;

// The row index is the mode number that R_GetModeInfo looks up, so the order of the rows matters
// and each description has to agree with its position.
const VideoMode r_vidModes[NUM_VIDEO_MODES] = {
	{"Mode  0: 320x240", 320, 240, 1},
	{"Mode  1: 400x300", 400, 300, 1},
	{"Mode  2: 512x384", 512, 384, 1},
	{"Mode  3: 640x480", 640, 480, 1},
	{"Mode  4: 800x600", 800, 600, 1},
	{"Mode  5: 960x720", 960, 720, 1},
	{"Mode  6: 1024x768", 1024, 768, 1},
	{"Mode  7: 1152x864", 1152, 864, 1},
	{"Mode  8: 1280x1024", 1280, 1024, 1},
	{"Mode  9: 1600x1200", 1600, 1200, 1},
	{"Mode 10: 2048x1536", 2048, 1536, 1},
	{"Mode 11: 856x480 (wide)", 856, 480, 1},
};

// [SECTION] video modes ----------------------------------------------------------------

bool R_GetModeInfo(int *width, int *height, float *windowAspect, int mode)
{
	int w, h;
	float pixelAspect;
	// Mode -1 takes its size from the custom variables, so R_Register must have run. Any other
	// number outside the table answers false and leaves the outputs untouched. Mode 11, for
	// example, gives 856 / (480 * 1), an aspect of about 1.78.
	if (mode == -1) {
		w = r_customwidth->integer;
		h = r_customheight->integer;
		pixelAspect = r_customPixelAspect->value;
	} else if (mode >= 0 && mode < NUM_VIDEO_MODES) {
		w = r_vidModes[mode].width;
		h = r_vidModes[mode].height;
		pixelAspect = r_vidModes[mode].pixelAspect;
	} else {
		return false;
	}
	*width = w;
	*height = h;
	*windowAspect = float(w) / (float(h) * pixelAspect);
	return true;
}

void R_ModeList_f()
{
	ri.Printf(PrintAll, "\n");
	for (const VideoMode &mode : r_vidModes)
		ri.Printf(PrintAll, "%s\n", mode.description);
	ri.Printf(PrintAll, "\n");
}

// [SECTION] the GL report ----------------------------------------------------------------

void R_PrintLongString(const char *string)
{
	// Prints in pieces of 1023 characters, leaving one byte of the buffer for the terminator. A
	// string of 2500 goes out as 1023, 1023 and 454; remaining then drops below zero and ends the
	// loop. An empty string prints nothing.
	char buffer[1024];
	const char *p = string;
	int remaining = int(strlen(string));
	while (remaining > 0) {
		Dr_strncpyz(buffer, p, sizeof(buffer));
		ri.Printf(PrintAll, "%s", buffer);
		p += 1023;
		remaining -= 1023;
	}
}

static const char *EnabledText(bool on) { return on ? "enabled" : "disabled"; }

// Reads glConfig and the console variables, so it is only useful once R_Init has registered the
// variables and opened the window. R_Init calls it near its end, and it is also the gfxinfo
// command.
void GfxInfo_f()
{
	ri.Printf(PrintAll, "\nGL_VENDOR: %s\n", glConfig.vendorString);
	ri.Printf(PrintAll, "GL_RENDERER: %s\n", glConfig.rendererString);
	ri.Printf(PrintAll, "GL_VERSION: %s\n", glConfig.versionString);
	ri.Printf(PrintAll, "GL_EXTENSIONS: ");
	R_PrintLongString(glConfig.extensionsString);
	ri.Printf(PrintAll, "\n");
	ri.Printf(PrintAll, "GL_MAX_TEXTURE_SIZE: %d\n", glConfig.maxTextureSize);
	ri.Printf(PrintAll, "GL_MAX_TEXTURE_UNITS_ARB: %d\n", glConfig.numTextureUnits);
	ri.Printf(PrintAll, "\nPIXELFORMAT: color(%d-bits) Z(%d-bit) stencil(%d-bits)\n",
		glConfig.colorBits, glConfig.depthBits, glConfig.stencilBits);
	ri.Printf(PrintAll, "MODE: %d, %d x %d %s hz:", r_mode->integer, glConfig.vidWidth, glConfig.vidHeight,
		r_fullscreen->integer ? "fullscreen" : "windowed");
	if (glConfig.displayFrequency)
		ri.Printf(PrintAll, "%d\n", glConfig.displayFrequency);
	else
		ri.Printf(PrintAll, "N/A\n");
	ri.Printf(PrintAll, "GAMMA: software w/ %d overbright bits\n", tr.overbrightBits);

	// Stays null for a setting outside -1 to 3; the heading is then printed without a value, and
	// null never reaches the %s.
	const char *primitives = nullptr;
	switch (r_primitives->integer) {
	// Setting 0 leaves the choice to the renderer, and the text depends on whether the lock-arrays
	// entry point was found.
	case 0: primitives = drglLockArraysEXT ? "single glDrawElements\n" : "multiple glArrayElement\n"; break;
	case 1: primitives = "multiple glArrayElement\n"; break;
	case 2: primitives = "single glDrawElements\n"; break;
	case 3: primitives = "multiple glColor4ubv + glTexCoord2fv + glVertex3fv\n"; break;
	case -1: primitives = "none\n"; break;
	default: break;
	}
	ri.Printf(PrintAll, "rendering primitives: ");
	if (primitives)
		ri.Printf(PrintAll, "%s", primitives);

	ri.Printf(PrintAll, "texturemode: %s\n", r_textureMode->string);
	ri.Printf(PrintAll, "picmip: %d\n", r_picmip->integer);
	ri.Printf(PrintAll, "texture bits: %d\n", r_texturebits->integer);
	// A null entry point stands for a missing extension, here and for the compiled vertex arrays.
	ri.Printf(PrintAll, "multitexture: %s\n", EnabledText(drglActiveTextureARB != nullptr));
	ri.Printf(PrintAll, "compiled vertex arrays: %s\n", EnabledText(drglLockArraysEXT != nullptr));
	ri.Printf(PrintAll, "texenv add: %s\n", EnabledText(glConfig.textureEnvAddAvailable != 0));
	ri.Printf(PrintAll, "compressed textures: %s\n", EnabledText(glConfig.textureCompression != 0));
	if (r_vertexLight->integer || glConfig.hardwareType == HardwarePermedia2)
		ri.Printf(PrintAll, "HACK: using vertex lightmap approximation\n");
	if (r_finish->integer)
		ri.Printf(PrintAll, "Forcing glFinish\n");
}

// [SECTION] console variables and commands ----------------------------------------------

struct RendererCommand {
	const char *name;
	CommandHandler handler;
};
// Every name here also stands in shutdownCommands, which RE_Shutdown uses to remove the commands.
// A command added to one list has to be added to the other, or it outlives the renderer's
// shutdown.
static const RendererCommand rendererCommands[] = {
	{"imagelist", R_ImageList_f},
	{"shaderlist", R_ShaderList_f},
	{"skinlist", R_SkinList_f},
	{"modellist", R_Modellist_f},
	{"modelist", R_ModeList_f},
	{"screenshot", R_ScreenShot_f},
	{"screenshotJPEG", R_ScreenShotJPEG_f},
	{"gfxinfo", GfxInfo_f},
	{"minimize", GLimp_Minimize},
};

void R_Register()
{
// #name turns the identifier into the console name, so the pointer and the variable the user types
// are spelled alike.
#define R_REGISTER_CVAR(name, value, flags) name = ri.Cvar_Get(#name, value, flags);
	R_CVARS(R_REGISTER_CVAR)
#undef R_REGISTER_CVAR
	r_shadows = ri.Cvar_Get("cg_shadows", "1", 0);
	r_maxpolys = ri.Cvar_Get("r_maxpolys", va("%d", MAX_POLYS_MIN), 0);
	r_maxpolyverts = ri.Cvar_Get("r_maxpolyverts", va("%d", MAX_POLYVERTS_MIN), 0);
	r_glBackend = ri.Cvar_Get("r_glBackend", "auto", CVAR_ARCHIVE | CVAR_LATCH);

	// The range checks take the pointers filled above, so they have to follow the registration.
	ri.Cvar_CheckRange(r_picmip, 0, 16, true);
	ri.Cvar_CheckRange(r_ext_multisample, 0, 4, true);
	ri.Cvar_CheckRange(r_greyscale, 0, 1, false);
	ri.Cvar_CheckRange(r_displayRefresh, 0, 200, true);
	ri.Cvar_CheckRange(r_znear, 0.001f, 200, false);

	for (const RendererCommand &command : rendererCommands)
		ri.Cmd_AddCommand(command.name, command.handler);
}

// [SECTION] start -------------------------------------------------------------------------

static void R_InitFunctionTables()
{
	// Each table holds one cycle of a wave. The triangle is built from its own earlier entries, so
	// i must rise: entry 128 is 0.5, entry 256 is 1 - entry 0 = 1, entry 384 is 1 - 0.5 = 0.5, and
	// entry 768 is minus entry 256 = -1. The sine spreads 360 degrees over indexes 0 to 1023.
	for (int i = 0; i < FUNCTABLE_SIZE; i++) {
		// The sine itself in float: the C library's double sine of the
		// PowerPC build switches rounding modes with an instruction the
		// emulator does not know.
		tr.sinTable[i] = sinf(float(double(float(i) * (360.0f / 1023.0f)) * (M_PI / 180.0)));
		tr.squareTable[i] = i < FUNCTABLE_SIZE / 2 ? 1.0f : -1.0f;
		tr.sawToothTable[i] = float(i) / FUNCTABLE_SIZE;
		tr.inverseSawToothTable[i] = 1.0f - tr.sawToothTable[i];
		if (i < 256)
			tr.triangleTable[i] = float(i) / 256;
		else if (i < 512)
			tr.triangleTable[i] = 1.0f - tr.triangleTable[i - 256];
		else
			tr.triangleTable[i] = -tr.triangleTable[i - 512];
	}
}

static void R_InitFogTable()
{
	// The square root makes the table climb quickly at first and flatten later: index 64 gives the
	// root of about 0.251, roughly 0.5.
	tr.fogTable[0] = 0.0f;
	for (int i = 1; i < FOG_TABLE_SIZE; i++)
		tr.fogTable[i] = float(sqrt(double(float(i) * (1.0f / 255.0f))));
}

void GL_SetDefaultState()
{
	glClearDepth(1.0);
	glCullFace(GL_FRONT);
	glColor4f(1, 1, 1, 1);

	// Unit 1 is set up first and left with texturing off. Unit 0 is selected last, so that the
	// texture calls below, and later ones that select no unit, act on it.
	if (drglActiveTextureARB) {
		GL_SelectTexture(1);
		GL_TextureMode(r_textureMode->string);
		GL_TexEnv(GL_MODULATE);
		glDisable(GL_TEXTURE_2D);
		GL_SelectTexture(0);
	}
	glEnable(GL_TEXTURE_2D);
	GL_TextureMode(r_textureMode->string);
	GL_TexEnv(GL_MODULATE);

	glShadeModel(GL_SMOOTH);
	glDepthFunc(GL_LEQUAL);
	glEnableClientState(GL_VERTEX_ARRAY);

	// The cached bits must describe what the direct GL calls below set: depth test off, depth
	// writes on. If the two disagreed, code that compares against the cache could skip a change
	// that is needed.
	glState.glStateBits = GLS_DEPTHTEST_DISABLE | GLS_DEPTHMASK_TRUE;

	glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
	glDepthMask(GL_TRUE);
	glDisable(GL_DEPTH_TEST);
	// The scissor test stays on from here, so clears as well as drawing are confined to the
	// current scissor rectangle.
	glEnable(GL_SCISSOR_TEST);
	glDisable(GL_CULL_FACE);
	glDisable(GL_BLEND);
}

// Clearing the pointer makes repeated calls harmless: RE_Shutdown frees the block, and the next
// R_Init calls this again before allocating.
static void R_FreeBackEndData()
{
	if (backEndData) {
		ri.Free(backEndData);
		backEndData = nullptr;
	}
}

void R_Init()
{
	ri.Printf(PrintAll, "----- R_Init -----\n");

	// Everything in tr is lost here, including the registered flag, so the tables and variables
	// that follow must be set up after it. glConfig and glState are not cleared, because the
	// window may have survived the last shutdown.
	memset(&tr, 0, sizeof(tr));
	memset(&backEnd, 0, sizeof(backEnd));
	memset(&tess, 0, sizeof(tess));
	if (reinterpret_cast<uintptr_t>(tess.xyz) & 15)
		ri.Printf(PrintWarning, "tess.xyz not 16 byte aligned\n");
	memset(tess.constantColor255, 255, sizeof(tess.constantColor255));

	R_InitFunctionTables();
	R_InitFogTable();
	R_NoiseInit();

	R_Register();

	// Values below the minimum, zero and negatives included, are raised to it. The sizes are fixed
	// here for the block below, so changing the variables has no effect until the next R_Init.
	max_polys = r_maxpolys->integer < MAX_POLYS_MIN ? MAX_POLYS_MIN : r_maxpolys->integer;
	max_polyverts = r_maxpolyverts->integer < MAX_POLYVERTS_MIN ? MAX_POLYVERTS_MIN : r_maxpolyverts->integer;

	// The frame data lives in the zone under the renderer's tag, not on the
	// hunk: a dedicated server starts the renderer too (to show its
	// console), and its hunk may be as small as 1 MB, less than this block.
	R_FreeBackEndData();
	// One allocation holds the BackEndData, then max_polys surfaces, then max_polyverts vertices.
	// polys and polyVerts point inside it, so they must not be freed on their own; freeing
	// backEndData releases all three.
	size_t blockSize = sizeof(BackEndData) + sizeof(PolySurface) * size_t(max_polys) + sizeof(PolyVertex) * size_t(max_polyverts);
	byte *block = static_cast<byte *>(ri.Malloc(int(blockSize)));
	memset(block, 0, blockSize);
	backEndData = reinterpret_cast<BackEndData *>(block);
	backEndData->polys = reinterpret_cast<PolySurface *>(block + sizeof(BackEndData));
	backEndData->polyVerts = reinterpret_cast<PolyVertex *>(block + sizeof(BackEndData) + sizeof(PolySurface) * size_t(max_polys));
	R_InitNextFrame();

	// A width of 0 means there is no window: at first start, or after RE_Shutdown(true) has
	// cleared glConfig. After RE_Shutdown(false) the window and the stored texture limit are used
	// again.
	if (glConfig.vidWidth == 0) {
		GLimp_Init();
		// Starting from 0 gives a defined result even if the query writes nothing.
		GLint size = 0;
		glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
		glConfig.maxTextureSize = size > 0 ? size : 0;
	}

	// This runs for a kept window too, bringing its GL state back to the known defaults before
	// images are created.
	GL_SetDefaultState();

	R_InitImages();
	R_InitShaders();
	R_InitSkins();
	R_ModelInit();
	R_InitFreeType();

	// Reports an error flag left by the start-up calls; reading it also resets it. Start-up goes
	// on regardless.
	GLenum err = glGetError();
	if (err != GL_NO_ERROR)
		ri.Printf(PrintAll, "glGetError() = 0x%x\n", err);

	GfxInfo_f();
	ri.Printf(PrintAll, "----- finished R_Init -----\n");
}

// [SECTION] registration and shutdown -----------------------------------------------------

void RE_BeginRegistration(GlConfig *config)
{
	// R_Init comes first because it can open the window and fill glConfig, which is then copied
	// out to the caller.
	R_Init();
	*config = glConfig;
	R_IssuePendingRenderCommands();
	// The zeroing in R_Init left 0 here, which could pass for a real cluster number; -1 cannot.
	tr.viewCluster = -1;
	R_ClearFlares();
	RE_ClearScene();
	// Set last, once everything is in place. RE_EndRegistration and RE_Shutdown rely on it to know
	// whether there are images and commands to deal with.
	tr.registered = 1;
}

void RE_EndRegistration()
{
	// after a shutdown there may be no window to draw the images in
	if (!tr.registered)
		return;
	// Queued commands are issued before RB_ShowImages draws directly. That pass over the images is
	// left out when memory is low.
	R_IssuePendingRenderCommands();
	if (!ri.Sys_LowPhysicalMemory())
		RB_ShowImages();
}

static const char *const shutdownCommands[] = {
	"modellist", "screenshotJPEG", "screenshot", "imagelist", "shaderlist",
	"skinlist", "gfxinfo", "minimize", "modelist",
};

// With destroyWindow false the window, glConfig and glState stay for the next R_Init; with true
// they go as well. The textures, fonts and frame data are released either way.
void RE_Shutdown(bool destroyWindow)
{
	ri.Printf(PrintAll, "RE_Shutdown( %i )\n", destroyWindow ? 1 : 0);
	for (const char *name : shutdownCommands)
		ri.Cmd_RemoveCommand(name);
	// Queued commands may still refer to textures, so they are issued before the textures are
	// deleted, and both happen before the frame data is freed. Without a completed registration
	// this step is skipped.
	if (tr.registered) {
		R_IssuePendingRenderCommands();
		R_DeleteTextures();
	}
	R_DoneFreeType();
	R_FreeBackEndData();
	if (destroyWindow) {
		GLimp_Shutdown();
		// The cleared vidWidth is what tells the next R_Init to open a window again.
		memset(&glConfig, 0, sizeof(glConfig));
		memset(&glState, 0, sizeof(glState));
	}
	tr.registered = 0;
}

// [SECTION] the binding ----------------------------------------------------------------------

RendererExports *GetRefAPI(int apiVersion, const RendererImports *imports)
{
	memset(&re, 0, sizeof(re));
	if (!imports)
		return nullptr;
	// The imports are copied before the version test because reporting a mismatch already needs
	// ri.Printf. With null imports nothing is copied, and ri keeps its former contents.
	ri = *imports;
	if (apiVersion != REF_API_VERSION) {
		ri.Printf(PrintAll, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
		return nullptr;
	}
	// The entries are matched to the record's fields by position, so this order must follow the
	// declaration of RendererExports. Two swapped functions of the same type would still compile
	// and be called in each other's place.
	re = {
		RE_Shutdown,
		RE_BeginRegistration,
		RE_RegisterModel,
		RE_RegisterSkin,
		RE_RegisterShader,
		RE_RegisterShaderNoMip,
		RE_LoadWorldMap,
		RE_SetWorldVisData,
		RE_EndRegistration,
		RE_ClearScene,
		RE_AddRefEntityToScene,
		RE_AddPolyToScene,
		R_LightForPoint,
		RE_AddLightToScene,
		RE_AddAdditiveLightToScene,
		RE_RenderScene,
		RE_SetColor,
		RE_StretchPic,
		RE_StretchRaw,
		RE_UploadCinematic,
		RE_BeginFrame,
		RE_EndFrame,
		R_MarkFragments,
		R_LerpTag,
		R_ModelBounds,
		RE_RegisterFont,
		R_RemapShader,
		R_GetEntityToken,
		R_inPVS,
		RE_TakeVideoFrame,
	};
	return &re;
}
