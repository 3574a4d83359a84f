// Renderer: the OpenGL renderer behind its export record, and its window.
//
// The client binds it once: it fills a RendererImports record with engine
// services and calls GetRefAPI, which keeps a copy and answers the
// RendererExports record. Everything else reaches the renderer through that
// record, except the window layer's vsync and pointer-grab calls below. The
// GlConfig record crosses into the game modules unchanged, so its layout is
// fixed.
//
// Sections (search for "[SECTION]"):
//   RECORDS (tr_init), WINDOW (sdl_glimp, amiga_drgl), DEBUG (tr_main)
#pragma once

#include "core/core.h"

// [SECTION] RECORDS (tr_init.cpp) -------------------------------------------------

constexpr int REF_API_VERSION = 8;

typedef int32_t qhandle_t;

// Print levels of CL_RefPrintf.
enum RefPrintLevel : int32_t { PrintAll = 0, PrintDeveloper = 1, PrintWarning = 2 };

enum HardwareType : int32_t { HardwareGeneric = 0, HardwareVoodoo = 1, HardwarePermedia2 = 4 };

// What the renderer tells the client and the game modules of its window.
struct GlConfig {
	char rendererString[1024];
	char vendorString[1024];
	char versionString[1024];
	char extensionsString[8192];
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
	int32_t smpActive;  // never set or read: 0
};
static_assert(sizeof(GlConfig) == 11332, "GlConfig layout is a module interface");
static_assert(offsetof(GlConfig, maxTextureSize) == 11264, "GlConfig layout is a module interface");
static_assert(offsetof(GlConfig, vidWidth) == 11304, "GlConfig layout is a module interface");
static_assert(offsetof(GlConfig, smpActive) == 11328, "GlConfig layout is a module interface");

// What a module asks to draw: one entity (a model, sprite, beam, ...).
enum RenderEntityType : int32_t {
	RenderEntityModel = 0,
	RenderEntityPoly = 1,
	RenderEntitySprite = 2,
	RenderEntityBeam = 3,
	RenderEntityRailCore = 4,
	RenderEntityRailRings = 5,
	RenderEntityLightning = 6,
	RenderEntityPortalSurface = 7,
};

// Render flags of an entity.
constexpr int32_t RenderFxThirdPerson = 0x2;     // only in portal and mirror views
constexpr int32_t RenderFxFirstPerson = 0x4;     // never in portal and mirror views
constexpr int32_t RenderFxDepthHack = 0x8;       // depth range 0 to 0.3
constexpr int32_t RenderFxCrosshair = 0x10;      // never fogged
constexpr int32_t RenderFxNoShadow = 0x40;
constexpr int32_t RenderFxLightingOrigin = 0x80; // lit at the lighting origin
constexpr int32_t RenderFxShadowPlane = 0x100;
constexpr int32_t RenderFxWrapFrames = 0x200;

struct RenderEntity {
	int32_t reType;
	int32_t renderfx;
	qhandle_t hModel;
	vec3_t lightingOrigin;
	float shadowPlane;
	vec3_t axis[3];
	int32_t nonNormalizedAxes;
	vec3_t origin;
	int32_t frame;
	vec3_t oldorigin;
	int32_t oldframe;
	float backlerp;
	int32_t skinNum;
	qhandle_t customSkin;
	qhandle_t customShader;
	byte shaderRGBA[4];
	float shaderTexCoord[2];
	float shaderTime;
	float radius;
	float rotation;
};
static_assert(sizeof(RenderEntity) == 140, "RenderEntity layout is a module interface");

// One vertex of a module's polygon.
struct PolyVertex {
	vec3_t xyz;
	float st[2];
	byte modulate[4];
};
static_assert(sizeof(PolyVertex) == 24, "PolyVertex layout is a module interface");

// Flags of a scene.
constexpr int32_t SceneNoWorldModel = 0x1;  // drawn without the world, fixed lighting
constexpr int32_t SceneHyperspace = 0x4;    // a grey clear and nothing else

// What a module hands to RenderScene: camera, viewport (y from the top),
// time and flags of one 3D view.
struct SceneDefinition {
	int32_t x, y, width, height;
	float fov_x, fov_y;
	vec3_t vieworg;
	vec3_t viewaxis[3];  // forward, left, up
	int32_t time;        // milliseconds
	int32_t rdflags;     // Scene* flags
	byte areamask[32];   // a set bit closes that area
	char text[8][32];    // the text deforms' texts, not always terminated
};
static_assert(sizeof(SceneDefinition) == 368, "SceneDefinition layout is a module interface");
static_assert(offsetof(SceneDefinition, time) == 72, "SceneDefinition layout is a module interface");
static_assert(offsetof(SceneDefinition, areamask) == 80, "SceneDefinition layout is a module interface");
static_assert(offsetof(SceneDefinition, text) == 112, "SceneDefinition layout is a module interface");
static_assert(offsetof(RenderEntity, origin) == 68, "RenderEntity layout is a module interface");
static_assert(offsetof(RenderEntity, customShader) == 112, "RenderEntity layout is a module interface");
static_assert(offsetof(PolyVertex, modulate) == 20, "PolyVertex layout is a module interface");

// Where a model's tag lies, in the model's frame (R_LerpTag).
struct TagOrientation {
	vec3_t origin;
	vec3_t axis[3];
};
static_assert(sizeof(TagOrientation) == 48, "TagOrientation layout is a module interface");

// One glyph of a registered font, and the font: its file's layout.
struct GlyphInfo {
	int32_t height, top, bottom, pitch, xSkip, imageWidth, imageHeight;
	float s, t, s2, t2;
	qhandle_t glyph;
	char shaderName[32];
};
struct FontInfo {
	GlyphInfo glyphs[256];
	float glyphScale;
	char name[MAX_QPATH];
};
static_assert(sizeof(GlyphInfo) == 80, "GlyphInfo layout is a module interface");
static_assert(sizeof(FontInfo) == 20548, "FontInfo layout is a module interface");
static_assert(offsetof(FontInfo, glyphScale) == 20480, "FontInfo layout is a module interface");

// Records of the scene interface defined with the code that reads them.
struct CinematicHandle;

typedef void (*RefPrintfFunc)(int printLevel, const char *fmt, ...);

// The engine services the renderer uses, slot by slot.
struct RendererImports {
	RefPrintfFunc Printf;                                                       // 0
	void (*Error)(int errorLevel, const char *fmt, ...);                       // 1
	int (*Milliseconds)();                                                      // 2
	void *(*Hunk_Alloc)(int size, HunkPreference preference);                   // 3
	void *(*Hunk_AllocateTempMemory)(int size);                                 // 4
	void (*Hunk_FreeTempMemory)(void *block);                                   // 5
	void *(*Malloc)(int bytes);                                                 // 6
	void (*Free)(void *block);                                                  // 7
	cvar_t *(*Cvar_Get)(const char *name, const char *value, int flags);        // 8
	void (*Cvar_Set)(const char *name, const char *value);                      // 9
	void (*Cvar_SetValue)(const char *name, float value);                       // 10
	void (*Cvar_CheckRange)(cvar_t *cv, float minVal, float maxVal, bool shouldBeIntegral); // 11
	void (*Cvar_SetDescription)(cvar_t *cv, const char *description);           // 12
	int (*Cvar_VariableIntegerValue)(const char *name);                         // 13
	void (*Cmd_AddCommand)(const char *name, CommandHandler handler);           // 14
	void (*Cmd_RemoveCommand)(const char *name);                                // 15
	int (*Cmd_Argc)();                                                          // 16
	const char *(*Cmd_Argv)(int index);                                         // 17
	void (*Cmd_ExecuteText)(int execWhen, const char *text);                    // 18
	byte *(*CM_ClusterPVS)(int cluster);                                        // 19
	void (*CM_DrawDebugSurface)(DebugPolygonFunc drawPoly);                     // 20
	int (*FS_FileIsInPAK)(const char *name, int *checksum);                     // 21
	long (*FS_ReadFile)(const char *name, void **buffer);                       // 22
	void (*FS_FreeFile)(void *buffer);                                          // 23
	char **(*FS_ListFiles)(const char *name, const char *extension, int *count); // 24
	void (*FS_FreeFileList)(char **list);                                       // 25
	void (*FS_WriteFile)(const char *name, const void *data, int length);       // 26
	bool (*FS_FileExists)(const char *name);                                    // 27
	void (*CIN_UploadCinematic)(int handle);                                    // 28
	int (*CIN_PlayCinematic)(const char *name, int x, int y, int w, int h, int flags); // 29
	int (*CIN_RunCinematic)(int handle);                                        // 30
	void (*CL_WriteAVIVideoFrame)(const byte *buffer, int size);                // 31
	void (*IN_Init)();                                                          // 32
	void (*IN_Shutdown)();                                                      // 33
	void (*IN_Restart)();                                                       // 34
	long (*lrintf)(float value);                                                // 35
	void (*Sys_SetEnv)(const char *name, const char *value);                    // 36
	void (*Sys_GLimpSafeInit)();                                                // 37
	void (*Sys_GLimpInit)();                                                    // 38
	bool (*Sys_LowPhysicalMemory)();                                            // 39
};
constexpr int RENDERER_IMPORT_SLOTS = 40;
static_assert(sizeof(RendererImports) == RENDERER_IMPORT_SLOTS * sizeof(void *), "one pointer per slot");

// The renderer's entry points, slot by slot.
struct RendererExports {
	void (*Shutdown)(bool destroyWindow);                                       // 0
	void (*BeginRegistration)(GlConfig *config);                                // 1
	qhandle_t (*RegisterModel)(const char *name);                               // 2
	qhandle_t (*RegisterSkin)(const char *name);                                // 3
	qhandle_t (*RegisterShader)(const char *name);                              // 4
	qhandle_t (*RegisterShaderNoMip)(const char *name);                         // 5
	void (*LoadWorld)(const char *name);                                        // 6
	void (*SetWorldVisData)(const byte *vis);                                   // 7
	void (*EndRegistration)();                                                  // 8
	void (*ClearScene)();                                                       // 9
	void (*AddRefEntityToScene)(const RenderEntity *entity);                    // 10
	void (*AddPolyToScene)(qhandle_t shader, int numVerts, const PolyVertex *verts, int numPolys); // 11
	int (*LightForPoint)(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir); // 12
	void (*AddLightToScene)(const vec3_t origin, float intensity, float r, float g, float b); // 13
	void (*AddAdditiveLightToScene)(const vec3_t origin, float intensity, float r, float g, float b); // 14
	void (*RenderScene)(const SceneDefinition *scene);                          // 15
	void (*SetColor)(const float *rgba);                                        // 16
	void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t shader); // 17
	void (*DrawStretchRaw)(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, bool dirty); // 18
	void (*UploadCinematic)(int w, int h, int cols, int rows, const byte *data, int client, bool dirty); // 19
	void (*BeginFrame)(int stereoFrame);                                        // 20
	void (*EndFrame)(int *frontEndMsec, int *backEndMsec);                     // 21
	int (*MarkFragments)(int numPoints, const vec3_t *points, const vec3_t projection,
		int maxPoints, vec3_t pointBuffer, int maxFragments, void *fragmentBuffer); // 22
	int (*LerpTag)(TagOrientation *tag, qhandle_t model, int startFrame, int endFrame,
		float frac, const char *tagName);                                       // 23
	void (*ModelBounds)(qhandle_t model, vec3_t mins, vec3_t maxs);             // 24
	void (*RegisterFont)(const char *fontName, int pointSize, FontInfo *font);  // 25
	void (*RemapShader)(const char *oldShader, const char *newShader, const char *offsetTime); // 26
	bool (*GetEntityToken)(char *buffer, int size);                             // 27
	bool (*inPVS)(const vec3_t p1, const vec3_t p2);                            // 28
	void (*TakeVideoFrame)(int h, int w, byte *captureBuffer, byte *encodeBuffer, bool motionJpeg); // 29
};
constexpr int RENDERER_EXPORT_SLOTS = 30;
static_assert(sizeof(RendererExports) == RENDERER_EXPORT_SLOTS * sizeof(void *), "one pointer per slot");

// Binds the renderer: keeps a copy of the imports and answers the exports,
// or none (with a message) when the interface version is not this one.
RendererExports *GetRefAPI(int apiVersion, const RendererImports *imports);

// [SECTION] WINDOW (sdl_glimp.cpp, amiga_drgl.cpp) --------------------------------
// Called directly by the client and the input driver, not through exports.

void disablevsynctamsel();
void enablevsynctamsel();
void install_grabs();
void uninstall_grabs();

// The window's input messages for the input driver (none while closed).
struct MsgPort;
extern MsgPort *Sys_EventPort;

// 1 from the first mode set on: the engine then takes its faster paths.
extern int tamselspeedupengine;

// [SECTION] DEBUG (tr_main.cpp) ----------------------------------------------------

// Draws one filled, outlined polygon in the world view; the colour code is
// read as bits (1 red, 2 green, 4 blue). points holds numPoints x 3 floats.
void R_DebugPolygon(int color, int numPoints, const float *points);

// The debug pass of a view: while r_debugSurface is non-zero, lets the
// collision model draw its debug polygons through R_DebugPolygon.
void R_DebugGraphics();

// The polygons also go to this recorder (none: dropped), so that what is
// drawn can be seen by a test. Returns the previous recorder.
typedef void (*DebugPolygonRecorder)(int color, int numPoints, const float *points);
DebugPolygonRecorder R_SetDebugPolygonRecorder(DebugPolygonRecorder recorder);
