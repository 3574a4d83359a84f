// Renderer start-up.
#include "renderer/renderer.h"

// ---- PLACEHOLDER (client branch): a null renderer behind the interface
// records until the renderer lands; replaced whole by the renderer's own. ----

RendererImports ri;  // the engine services, kept for the rest of the run
static GlConfig glConfig;
static bool tr_registered;

static void RE_Shutdown(bool destroyWindow)
{
	tr_registered = false;
	if (destroyWindow)
		glConfig = GlConfig{};
}

static void RE_BeginRegistration(GlConfig *config)
{
	if (!glConfig.vidWidth) {
		Dr_strncpyz(glConfig.renderer_string, "null", sizeof(glConfig.renderer_string));
		glConfig.vidWidth = 640;
		glConfig.vidHeight = 480;
		glConfig.windowAspect = 640.0f / 480.0f;
		glConfig.colorBits = 24;
		glConfig.depthBits = 16;
		glConfig.stencilBits = 8;
	}
	tr_registered = true;
	*config = glConfig;
}

static int RE_RegisterName(const char *name) { return tr_registered && name && name[0] ? 1 : 0; }
static void RE_LoadWorld(const char *) {}
static void RE_SetWorldVisData(const byte *) {}
static void RE_Nothing() {}
static void RE_AddRefEntityToScene(const RenderEntity *) {}
static void RE_AddPolyToScene(int, int, const PolyVertex *, int) {}
static int R_LightForPoint(vec3_t, vec3_t, vec3_t, vec3_t) { return 0; }
static void RE_AddLight(const vec3_t, float, float, float, float) {}
static void RE_RenderScene(const SceneDefinition *) {}
static void RE_SetColor(const float *) {}
static void RE_StretchPic(float, float, float, float, float, float, float, float, int) {}
static void RE_StretchRaw(int, int, int, int, int, int, const byte *, int, bool) {}
static void RE_UploadCinematic(int, int, int, int, const byte *, int, bool) {}
static void RE_BeginFrame(int) {}
static void RE_EndFrame(int *front, int *back)
{
	if (front)
		*front = 0;
	if (back)
		*back = 0;
}
static int R_MarkFragments(int, const vec3_t *, const vec3_t, int, vec3_t, int, void *) { return 0; }
static int R_LerpTag(TagOrientation *, int, int, int, float, const char *) { return 0; }
static void R_ModelBounds(int, vec3_t mins, vec3_t maxs)
{
	VectorClear(mins);
	VectorClear(maxs);
}
static void RE_RegisterFont(const char *, int, FontInfo *) {}
static void R_RemapShader(const char *, const char *, const char *) {}
static bool R_GetEntityToken(char *buffer, int size)
{
	if (buffer && size > 0)
		buffer[0] = 0;
	return false;
}
static bool R_inPVS(const vec3_t, const vec3_t) { return false; }
static void RE_TakeVideoFrame(int, int, byte *, byte *, bool) {}

RendererExports *GetRefAPI(int apiVersion, const RendererImports *rimp)
{
	static RendererExports re;
	ri = *rimp;
	re = RendererExports{};
	if (apiVersion != REF_API_VERSION) {
		ri.Printf(PrintAll, "Mismatched REF_API_VERSION: expected %i, got %i\n", REF_API_VERSION, apiVersion);
		return nullptr;
	}
	re = RendererExports{
		RE_Shutdown, RE_BeginRegistration, RE_RegisterName, RE_RegisterName, RE_RegisterName,
		RE_RegisterName, RE_LoadWorld, RE_SetWorldVisData, RE_Nothing, RE_Nothing,
		RE_AddRefEntityToScene, RE_AddPolyToScene, R_LightForPoint, RE_AddLight, RE_AddLight,
		RE_RenderScene, RE_SetColor, RE_StretchPic, RE_StretchRaw, RE_UploadCinematic,
		RE_BeginFrame, RE_EndFrame, R_MarkFragments, R_LerpTag, R_ModelBounds,
		RE_RegisterFont, R_RemapShader, R_GetEntityToken, R_inPVS, RE_TakeVideoFrame,
	};
	return &re;
}

void enablevsynctamsel() {}
void disablevsynctamsel() {}

// ---- END PLACEHOLDER --------------------------------------------------------
