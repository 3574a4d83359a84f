// The GL window: opening it for a video mode (with mode 3 as the fallback),
// the GL strings and extensions into glConfig, the end of a frame (buffer
// swap, vsync from r_finish, the once-a-second pointer re-grab) and
// closing. The window system itself is the GL library stand-in in amiga/.
#include "renderer/tr_local.h"

#include <cstring>

Screen *screen;
MsgPort *Sys_EventPort;
uint32_t lastGrab;
uint16_t *mousePtr;
cvar_t *r_closeworkbench;

// Context lock mode and the input the window reports (keys, mouse buttons,
// moves and wheel, activation), as the input driver reads them.
constexpr uint32_t WINDOW_LOCK_MODE = 0x10002;
constexpr uint32_t WINDOW_IDCMP = 0x18100418;

// [SECTION] no-ops of this platform ------------------------------------------------------

void GLimp_LogComment(const char *) {}
void GLimp_Minimize() {}
void GLimp_SetGamma(const unsigned char[256], const unsigned char[256], const unsigned char[256]) {}
void GLW_InitGamma() {}
void GLW_RestoreGamma() {}

bool GLimp_SpawnRenderThread(void (*)())
{
	ri.Printf(PrintWarning, "ERROR: SMP support was disabled at compile time\n");
	return false;
}
void *GLimp_RendererSleep() { return nullptr; }
void GLimp_FrontEndSleep() {}
void GLimp_WakeRenderer(void *) {}
void GLimp_RenderThreadWrapper() {}

// [SECTION] mode set ------------------------------------------------------------------------

// A mode set gives these variables the values this platform plays best
// with, unless the user chose a value: a variable created by a set before
// anything registered it, or one whose value is no longer its default.
static void R_SetPlatformDefault(const char *name, const char *value)
{
	int flags = Cvar_Flags(name);
	if (!(flags & CVAR_NONEXISTENT)) {
		if (flags & CVAR_USER_CREATED)
			return;
		cvar_t *var = ri.Cvar_Get(name, "", 0);
		if (var->resetString && strcmp(var->string, var->resetString) != 0)
			return;
	}
	ri.Cvar_Set(name, value);
}

static int R_FinishWantsSync() { return (r_finish->integer & 0xff) != 0 ? 1 : 0; }

bool GLW_StartDriverAndSetMode(int mode, int colorbits, bool fullscreen)
{
	tamselspeedupengine = 1;
	ri.Printf(PrintAll, "...setting mode %d:", mode);
	if (!R_GetModeInfo(&glConfig.vidWidth, &glConfig.vidHeight, &glConfig.windowAspect, mode)) {
		ri.Printf(PrintAll, " invalid mode\n");
		return false;
	}
	colorbits = colorbits == 16 ? 16 : 24;
	ri.Printf(PrintAll, " %d %d %s\n", glConfig.vidWidth, glConfig.vidHeight, fullscreen ? "fullscreen" : "windowed");

	if (context) {
		mglDeleteContext(context);
		context = nullptr;
		Sys_EventPort = nullptr;
	}

	int screenWidth = 1024, screenHeight = 768;
	screen = LockPubScreen("Workbench");
	if (screen) {
		screenWidth = screen->Width;
		screenHeight = screen->Height;
		UnlockPubScreen(nullptr, screen);
	}

	const uint32_t tags[] = {
		MGLCC_TagBase + 1, uint32_t(glConfig.vidWidth),
		MGLCC_TagBase + 2, uint32_t(glConfig.vidHeight),
		MGLCC_TagBase + 9, 65536,
		MGLCC_TagBase + 8, 8192,
		MGLCC_TagBase + 17, 8192,
		MGLCC_TagBase + 18, 64,
		MGLCC_TagBase + 13, 0,
		MGLCC_TagBase + 5, fullscreen ? 0u : 1u,
		MGLCC_TagBase + 19, uint32_t(screenWidth / 2 - glConfig.vidWidth / 2),
		MGLCC_TagBase + 20, uint32_t(screenHeight / 2 - glConfig.vidHeight / 2),
		MGLCC_TagBase + 7, uint32_t(-1),
		MGLCC_TagBase + 12, 0,
		MGLCC_TagBase + 14, 0,
		MGLCC_TagBase + 16, 0,
		MGLCC_TagBase + 10, 3,
		MGLCC_TagBase + 11, uint32_t(colorbits),
		MGLCC_TagBase + 15, 1,
		TAG_DONE,
	};
	MiniGLContext *created = mglCreateContextTags(tags);
	if (!created) {
		ri.Printf(PrintAll, "Error creating GL context\n");
		return false;
	}
	context = mini_CurrentContext = created;
	mglLockMode(context, WINDOW_LOCK_MODE);
	mglEnableSync(context, R_FinishWantsSync());

	Window *window = mglGetWindowHandle(context);
	// a dedicated server's window shows its console: its title says so, to
	// tell it from a client's beside it
	const char *title = va("%s R4 %s%s", KVJW_VERSION, KVJW_PLATFORM,
		ri.Cvar_VariableIntegerValue("dedicated") ? " dedicated server" : "");
	SetWindowTitles(window, title, title);
	ModifyIDCMP(window, WINDOW_IDCMP);
	Sys_EventPort = window->UserPort;
	ri.Printf(PrintAll, "... Sys_EventPort at %p\n", static_cast<void *>(Sys_EventPort));

	glConfig.colorBits = colorbits;
	glConfig.depthBits = 16;
	glConfig.stencilBits = 8;
	glConfig.isFullscreen = fullscreen ? 1 : 0;

	r_closeworkbench = ri.Cvar_Get("r_closeworkbench", "1", CVAR_ARCHIVE);
	if (fullscreen && r_closeworkbench->integer)
		CloseWorkBench();

	R_SetPlatformDefault("r_subdivisions", "12");
	R_SetPlatformDefault("cg_brassTime", "150");
	return true;
}

// [SECTION] extensions ------------------------------------------------------------------------

bool GLW_HasExtension(const char *list, const char *name)
{
	size_t length = strlen(name);
	if (!list || length == 0)
		return false;
	for (const char *p = list; *p;) {
		while (*p == ' ')
			p++;
		const char *end = p;
		while (*end && *end != ' ')
			end++;
		if (size_t(end - p) == length && !strncmp(p, name, length))
			return true;
		p = end;
	}
	return false;
}

static void GLW_ClearExtensionEntries()
{
	drglActiveTextureARB = nullptr;
	drglClientActiveTextureARB = nullptr;
	drglMultiTexCoord2fARB = nullptr;
	drglLockArraysEXT = nullptr;
	drglUnlockArraysEXT = nullptr;
}

// Prints why an extension goes unused; true when it is present and its
// variable allows it (the caller then says it is used).
static bool GLW_CheckExtension(bool present, const cvar_t *allow, const char *name)
{
	if (!present) {
		ri.Printf(PrintAll, "...%s not found\n", name);
		return false;
	}
	if (!allow->integer) {
		ri.Printf(PrintAll, "...ignoring %s\n", name);
		return false;
	}
	return true;
}

void GLW_InitExtensions()
{
	const char *ext = glConfig.extensionsString;
	if (!r_allowExtensions->integer) {
		ri.Printf(PrintAll, "*** IGNORING OPENGL EXTENSIONS ***\n");
		GLW_ClearExtensionEntries();
		glConfig.textureCompression = 0;
		glConfig.textureEnvAddAvailable = 0;
		return;
	}
	ri.Printf(PrintAll, "Initializing OpenGL extensions\n");

	glConfig.textureCompression = 0;
	if (GLW_CheckExtension(GLW_HasExtension(ext, "GL_S3_s3tc"), r_ext_compressed_textures, "GL_S3_s3tc")) {
		glConfig.textureCompression = 1;
		ri.Printf(PrintAll, "...using GL_S3_s3tc\n");
	}

	// Some drivers list it without the prefix.
	glConfig.textureEnvAddAvailable = 0;
	bool envAdd = GLW_HasExtension(ext, "GL_EXT_texture_env_add") || GLW_HasExtension(ext, "EXT_texture_env_add");
	if (GLW_CheckExtension(envAdd, r_ext_texture_env_add, "GL_EXT_texture_env_add")) {
		glConfig.textureEnvAddAvailable = 1;
		ri.Printf(PrintAll, "...using GL_EXT_texture_env_add\n");
	}

	// An extension the list names but the library has no entry point for
	// counts as absent.
	const MiniGLOperations &gl = mini_CurrentContext->gl;
	GLW_ClearExtensionEntries();
	bool multitexture = GLW_HasExtension(ext, "GL_ARB_multitexture") && gl.glActiveTextureARB
		&& gl.glClientActiveTextureARB && gl.glMultiTexCoord2fARB;
	if (GLW_CheckExtension(multitexture, r_ext_multitexture, "GL_ARB_multitexture")) {
		GLint units = 0;
		glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
		glConfig.numTextureUnits = units;
		if (units < 2) {
			ri.Printf(PrintAll, "...not using GL_ARB_multitexture, < 2 texture units\n");
		} else {
			drglActiveTextureARB = glActiveTexture;
			drglClientActiveTextureARB = glClientActiveTexture;
			drglMultiTexCoord2fARB = glMultiTexCoord2f;
			ri.Printf(PrintAll, "...using GL_ARB_multitexture\n");
		}
	}

	bool cva = GLW_HasExtension(ext, "GL_EXT_compiled_vertex_array") && gl.glLockArraysEXT && gl.glUnlockArraysEXT;
	if (GLW_CheckExtension(cva, r_ext_compiled_vertex_array, "GL_EXT_compiled_vertex_array")) {
		drglLockArraysEXT = glLockArraysEXT;
		drglUnlockArraysEXT = glUnlockArraysEXT;
		ri.Printf(PrintAll, "...using GL_EXT_compiled_vertex_array\n");
	}
}

// [SECTION] open, frame, close ---------------------------------------------------------------

int GLW_DetectHardware(const char *rendererString)
{
	char renderer[1024];
	Dr_strncpyz(renderer, rendererString, sizeof(renderer));
	Dr_strlwr(renderer);
	int type = HardwareGeneric;
	if (strstr(renderer, "voodoo avenger"))
		type = HardwareVoodoo;
	if (strstr(renderer, "permedia2"))
		type = HardwarePermedia2;
	return type;
}

static void CopyGLString(char *dest, GLenum name, int size)
{
	const GLubyte *text = glGetString(name);
	Dr_strncpyz(dest, text ? reinterpret_cast<const char *>(text) : "", size);
}

void GLimp_Init()
{
	ri.Printf(PrintAll, "Initializing OpenGL subsystem\n");

	DRGL_Init();
	bool fullscreen = r_fullscreen->integer != 0;
	bool opened = GLW_StartDriverAndSetMode(r_mode->integer, r_colorbits->integer, fullscreen);
	if (!opened && r_mode->integer != 3)
		opened = GLW_StartDriverAndSetMode(3, r_colorbits->integer, fullscreen);
	if (!opened) {
		// Nothing to read the GL strings through: stop here, clearly.
		DRGL_Shutdown();
		memset(&glConfig, 0, sizeof(glConfig));
		ri.Error(ErrorFatal, "GLimp_Init() - could not set video mode\n");
		return;
	}

	CopyGLString(glConfig.vendorString, GL_VENDOR, sizeof(glConfig.vendorString));
	CopyGLString(glConfig.rendererString, GL_RENDERER, sizeof(glConfig.rendererString));
	CopyGLString(glConfig.versionString, GL_VERSION, sizeof(glConfig.versionString));
	CopyGLString(glConfig.extensionsString, GL_EXTENSIONS, sizeof(glConfig.extensionsString));

	glConfig.driverType = 0;
	glConfig.hardwareType = GLW_DetectHardware(glConfig.rendererString);

	GLW_InitExtensions();
	GLW_InitGamma();

	if (!glConfig.isFullscreen) {
		mousePtr = static_cast<uint16_t *>(AllocVec(8, MEMF_CLEAR | MEMF_CHIP));
		if (mousePtr)
			SetPointer(mglGetWindowHandle(context), mousePtr, 0, 0, 0, 0);
	}
}

void GLimp_EndFrame()
{
	if (!context)
		return;
	if (r_finish->modified) {
		mglEnableSync(context, R_FinishWantsSync());
		r_finish->modified = 0;
	}
	mglUnlockDisplay(context);
	mglSwitchDisplay(context);

	if (!r_fullscreen->integer && !Cvar_VariableIntegerValue("in_nograb")) {
		uint32_t now = uint32_t(Sys_Milliseconds());
		if (now - lastGrab > 1000) {
			SetWindowAttr(mglGetWindowHandle(context), WA_GrabFocus, 100);
			lastGrab = now;
		}
	}
}

void GLimp_Shutdown()
{
	GLW_RestoreGamma();
	if (context) {
		mglDeleteContext(context);
		context = nullptr;
		Sys_EventPort = nullptr;
		mini_CurrentContext = nullptr;
	}
	if (mousePtr) {
		FreeVec(mousePtr);
		mousePtr = nullptr;
	}
	GLW_ClearExtensionEntries();
	DRGL_Shutdown();
	memset(&glConfig, 0, sizeof(glConfig));
	memset(&glState, 0, sizeof(glState));
}
