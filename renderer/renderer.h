// Renderer: the OpenGL renderer and its window binding.
//
// Until the renderer is built, this folder holds the least the collision
// model's debug drawing needs: the polygon function and the debug pass
// that hands it over.
#pragma once

#include "core/core.h"

// Draws one filled, outlined polygon in the world view; the colour code is
// read as bits (1 red, 2 green, 4 blue). points holds numPoints x 3 floats.
void R_DebugPolygon(int color, int numPoints, const float *points);

// The debug pass of a view: while r_debugSurface is non-zero, lets the
// collision model draw its debug polygons through R_DebugPolygon.
void R_DebugGraphics();

// Without a GL back end the polygons go to this recorder (none: dropped),
// so that what would be drawn can be seen. Returns the previous recorder.
typedef void (*DebugPolygonRecorder)(int color, int numPoints, const float *points);
DebugPolygonRecorder R_SetDebugPolygonRecorder(DebugPolygonRecorder recorder);

// ---- PLACEHOLDER (client branch): interface records until the renderer's
// own header lands; replaced whole by the renderer's definitions. ----------

struct RenderEntity;
struct SceneDefinition;
struct PolyVertex;
struct FontInfo;
struct TagOrientation;

constexpr int REF_API_VERSION = 8;

// Print levels and error levels the renderer passes through its imports.
enum RefPrintLevel : int32_t { PrintAll = 0, PrintDeveloper = 1, PrintWarning = 2 };

// What the GL window looks like; the client hands these bytes unchanged to
// both game modules.
struct GlConfig {
	char renderer_string[MAX_STRING_CHARS];
	char vendor_string[MAX_STRING_CHARS];
	char version_string[MAX_STRING_CHARS];
	char extensions_string[BIG_INFO_STRING];
	int32_t maxTextureSize;
	int32_t numTextureUnits;
	int32_t colorBits;
	int32_t depthBits;
	int32_t stencilBits;
	int32_t driverType;
	int32_t hardwareType;
	int32_t deviceSupportsGamma;
	int32_t textureCompression;
	int32_t textureEnvAddAvailable;
	int32_t vidWidth;
	int32_t vidHeight;
	float windowAspect;
	int32_t displayFrequency;
	int32_t isFullscreen;
	int32_t stereoEnabled;
	int32_t smpActive;
};
static_assert(sizeof(GlConfig) == 11332, "GlConfig layout is a module interface");

// Engine services the renderer calls, by slot.
struct RendererImports {
	void (*Printf)(int printLevel, const char *fmt, ...);
	void (*Error)(int errorLevel, const char *fmt, ...);
	int (*Milliseconds)();
	void *(*Hunk_Alloc)(int size, HunkPreference pref);
	void *(*Hunk_AllocateTempMemory)(int size);
	void (*Hunk_FreeTempMemory)(void *block);
	void *(*Malloc)(int bytes);
	void (*Free)(void *buf);
	cvar_t *(*Cvar_Get)(const char *name, const char *value, int flags);
	void (*Cvar_Set)(const char *name, const char *value);
	void (*Cvar_SetValue)(const char *name, float value);
	void (*Cvar_CheckRange)(cvar_t *cv, float minVal, float maxVal, bool shouldBeIntegral);
	void (*Cvar_SetDescription)(cvar_t *cv, const char *description);
	int (*Cvar_VariableIntegerValue)(const char *name);
	void (*Cmd_AddCommand)(const char *name, CommandHandler cmd);
	void (*Cmd_RemoveCommand)(const char *name);
	int (*Cmd_Argc)();
	const char *(*Cmd_Argv)(int i);
	void (*Cmd_ExecuteText)(int exec_when, const char *text);
	byte *(*CM_ClusterPVS)(int cluster);
	void (*CM_DrawDebugSurface)(DebugPolygonFunc drawPoly);
	int (*FS_FileIsInPAK)(const char *name, int *pCheckSum);
	long (*FS_ReadFile)(const char *name, void **buf);
	void (*FS_FreeFile)(void *buf);
	char **(*FS_ListFiles)(const char *name, const char *extension, int *numfilesfound);
	void (*FS_FreeFileList)(char **filelist);
	void (*FS_WriteFile)(const char *qpath, const void *buffer, int size);
	bool (*FS_FileExists)(const char *file);
	void (*CIN_UploadCinematic)(int handle);
	int (*CIN_PlayCinematic)(const char *arg0, int xpos, int ypos, int width, int height, int bits);
	int (*CIN_RunCinematic)(int handle);
	void (*CL_WriteAVIVideoFrame)(const byte *buffer, int size);
	void (*IN_Init)();
	void (*IN_Shutdown)();
	void (*IN_Restart)();
	long (*ftol)(float f);
	void (*Sys_SetEnv)(const char *name, const char *value);
	void (*Sys_GLimpSafeInit)();
	void (*Sys_GLimpInit)();
	bool (*Sys_LowPhysicalMemory)();
};
static_assert(sizeof(RendererImports) == 40 * sizeof(void *), "40 import slots");

// Renderer entry points, by slot.
struct RendererExports {
	void (*Shutdown)(bool destroyWindow);
	void (*BeginRegistration)(GlConfig *config);
	int (*RegisterModel)(const char *name);
	int (*RegisterSkin)(const char *name);
	int (*RegisterShader)(const char *name);
	int (*RegisterShaderNoMip)(const char *name);
	void (*LoadWorld)(const char *name);
	void (*SetWorldVisData)(const byte *vis);
	void (*EndRegistration)();
	void (*ClearScene)();
	void (*AddRefEntityToScene)(const RenderEntity *re);
	void (*AddPolyToScene)(int hShader, int numVerts, const PolyVertex *verts, int num);
	int (*LightForPoint)(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
	void (*AddLightToScene)(const vec3_t org, float intensity, float r, float g, float b);
	void (*AddAdditiveLightToScene)(const vec3_t org, float intensity, float r, float g, float b);
	void (*RenderScene)(const SceneDefinition *fd);
	void (*SetColor)(const float *rgba);
	void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2, int hShader);
	void (*DrawStretchRaw)(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, bool dirty);
	void (*UploadCinematic)(int w, int h, int cols, int rows, const byte *data, int client, bool dirty);
	void (*BeginFrame)(int stereoFrame);
	void (*EndFrame)(int *frontEndMsec, int *backEndMsec);
	int (*MarkFragments)(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints,
		vec3_t pointBuffer, int maxFragments, void *fragmentBuffer);
	int (*LerpTag)(TagOrientation *tag, int model, int startFrame, int endFrame, float frac, const char *tagName);
	void (*ModelBounds)(int model, vec3_t mins, vec3_t maxs);
	void (*RegisterFont)(const char *fontName, int pointSize, FontInfo *font);
	void (*RemapShader)(const char *oldShader, const char *newShader, const char *offsetTime);
	bool (*GetEntityToken)(char *buffer, int size);
	bool (*inPVS)(const vec3_t p1, const vec3_t p2);
	void (*TakeVideoFrame)(int h, int w, byte *captureBuffer, byte *encodeBuffer, bool motionJpeg);
};
static_assert(sizeof(RendererExports) == 30 * sizeof(void *), "30 export slots");

// Binds the renderer: a copy of the imports is kept; none on a version
// mismatch.
RendererExports *GetRefAPI(int apiVersion, const RendererImports *rimp);

// The window layer: vsync off while a map loads, on again afterwards.
void enablevsynctamsel();
void disablevsynctamsel();

// ---- END PLACEHOLDER --------------------------------------------------------
