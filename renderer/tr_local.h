// Renderer internals: the state records (tr, backEnd, backEndData, glState,
// glConfig), the import copy ri, the console variables and the functions
// the renderer's files share. Other subsystems include renderer.h only.
//
// Sections: RECORDS, STATE, CVARS, INIT (tr_init), WINDOW (sdl_glimp,
// amiga_drgl)
#pragma once

#include "renderer/renderer.h"

#include "amiga/amiga.h"
#include "amiga/minigl.h"

// [SECTION] RECORDS -----------------------------------------------------------------

// Records filled by the parts of the renderer that own them; declared here
// so that the state records can point at them.
struct Image;
struct Shader;
struct Model;
struct Skin;
struct WorldData;

constexpr int MAX_DRAWSURFS = 0x10000;
constexpr int MAX_DLIGHTS = 32;
constexpr int MAX_REFENTITIES = 1023;
constexpr int REFENTITYNUM_WORLD = 1023;
constexpr int MAX_RENDER_COMMANDS = 0x40000;
constexpr int MAX_MOD_KNOWN = 1024;
constexpr int MAX_DRAWIMAGES = 2048;
constexpr int MAX_SHADERS = 16384;
constexpr int MAX_SKINS = 1024;
constexpr int MAX_LIGHTMAPS = 256;
constexpr int MAX_VIDEO_HANDLES = 32;
constexpr int FUNCTABLE_SIZE = 1024;
constexpr int FOG_TABLE_SIZE = 256;
constexpr int SHADER_MAX_VERTEXES = 1000;
constexpr int SHADER_MAX_INDEXES = 6 * SHADER_MAX_VERTEXES;
constexpr int MAX_POLYS_MIN = 600;
constexpr int MAX_POLYVERTS_MIN = 3000;

// GL state bits: depth test off, depth writes on (see GL_SetDefaultState).
constexpr uint32_t GLS_DEPTHMASK_TRUE = 0x00000100;
constexpr uint32_t GLS_DEPTHTEST_DISABLE = 0x00010000;

struct SceneEntity {
	RenderEntity e;
	float axisLength;
	int32_t needDlights;
	int32_t lightingCalculated;
	vec3_t lightDir;
	vec3_t ambientLight;
	byte ambientLightRGBA[4];
	vec3_t directedLight;
};

struct DynamicLight {
	vec3_t origin;
	vec3_t color;
	float radius;
	vec3_t transformed;
	int32_t additive;
};

struct DrawSurface {
	uint32_t sort;
	int32_t *surface;  // first word: the surface type
};

struct PolySurface {
	int32_t surfaceType;
	qhandle_t hShader;
	int32_t fogIndex;
	int32_t numVerts;
	PolyVertex *verts;
};

struct Orientation {
	vec3_t origin;
	vec3_t axis[3];
	vec3_t viewOrigin;
	float modelMatrix[16];
};

struct ViewParameters {
	Orientation orientation;
	Orientation world;
	vec3_t pvsOrigin;
	int32_t isPortal;
	int32_t isMirror;
	int32_t frameSceneNum;
	int32_t frameCount;
	ClipPlane portalPlane;
	int32_t viewportX, viewportY, viewportWidth, viewportHeight;
	float fovX, fovY;
	float projectionMatrix[16];
	ClipPlane frustum[4];
	vec3_t visBounds[2];
	float zFar;
	int32_t stereoFrame;
};

struct SceneState {
	int32_t x, y, width, height;
	float fov_x, fov_y;
	vec3_t vieworg;
	vec3_t viewaxis[3];
	int32_t stereoFrame;
	int32_t time;
	int32_t rdflags;
	byte areamask[32];
	int32_t areamaskModified;
	float floatTime;
	char text[8][32];
	int32_t numEntities;
	SceneEntity *entities;
	int32_t numDlights;
	DynamicLight *dlights;
	int32_t numPolys;
	PolySurface *polys;
	int32_t numDrawSurfs;
	DrawSurface *drawSurfs;
};

struct FrontEndCounters {
	int32_t c_sphere_cull_patch_in, c_sphere_cull_patch_clip, c_sphere_cull_patch_out;
	int32_t c_box_cull_patch_in, c_box_cull_patch_clip, c_box_cull_patch_out;
	int32_t c_sphere_cull_md3_in, c_sphere_cull_md3_clip, c_sphere_cull_md3_out;
	int32_t c_box_cull_md3_in, c_box_cull_md3_clip, c_box_cull_md3_out;
	int32_t c_leafs;
	int32_t c_dlightSurfaces;
	int32_t c_dlightSurfacesCulled;
};

struct BackEndCounters {
	int32_t c_surfaces, c_shaders, c_vertexes, c_indexes, c_totalIndexes;
	float c_overDraw;
	int32_t c_dlightVertexes, c_dlightIndexes;
	int32_t c_flareAdds, c_flareTests, c_flareRenders;
	int32_t msec;
};

// The front end's state; zeroed at every renderer start.
struct TrGlobals {
	int32_t registered;
	int32_t visCount;
	int32_t frameCount;
	int32_t sceneCount;
	int32_t viewCount;
	int32_t frameSceneNum;

	int32_t worldMapLoaded;
	WorldData *world;
	const byte *externalVisData;

	Image *defaultImage;
	Image *scratchImage[MAX_VIDEO_HANDLES];
	Image *fogImage;
	Image *dlightImage;
	Image *flareImage;
	Image *whiteImage;
	Image *identityLightImage;

	Shader *defaultShader;
	Shader *shadowShader;
	Shader *projectionShadowShader;
	Shader *flareShader;
	Shader *sunShader;

	int32_t numLightmaps;
	Image **lightmaps;

	SceneEntity *currentEntity;
	SceneEntity worldEntity;
	int32_t currentEntityNum;
	int32_t shiftedEntityNum;
	Model *currentModel;

	ViewParameters viewParms;

	float identityLight;
	int32_t identityLightByte;
	int32_t overbrightBits;

	Orientation orientation;
	SceneState refdef;

	int32_t viewCluster;
	vec3_t sunLight;
	vec3_t sunDirection;

	FrontEndCounters pc;
	int32_t frontEndMsec;

	Model *models[MAX_MOD_KNOWN];
	int32_t numModels;
	int32_t numImages;
	Image *images[MAX_DRAWIMAGES];
	int32_t numShaders;
	Shader *shaders[MAX_SHADERS];
	Shader *sortedShaders[MAX_SHADERS];
	int32_t numSkins;
	Skin *skins[MAX_SKINS];

	float sinTable[FUNCTABLE_SIZE];
	float squareTable[FUNCTABLE_SIZE];
	float triangleTable[FUNCTABLE_SIZE];
	float sawToothTable[FUNCTABLE_SIZE];
	float inverseSawToothTable[FUNCTABLE_SIZE];
	float fogTable[FOG_TABLE_SIZE];
};

// The back end's state; zeroed at every renderer start.
struct BackEndState {
	SceneState refdef;
	ViewParameters viewParms;
	Orientation orientation;
	BackEndCounters pc;
	int32_t isHyperspace;
	SceneEntity *currentEntity;
	int32_t skyRenderedThisView;
	int32_t projection2D;
	byte color2D[4];
	SceneEntity entity2D;
};

struct RenderCommandList {
	byte cmds[MAX_RENDER_COMMANDS];
	int32_t used;
};

// One frame's data, in one hunk block followed by the polygon arrays.
struct BackEndData {
	DrawSurface drawSurfs[MAX_DRAWSURFS];
	DynamicLight dlights[MAX_DLIGHTS];
	SceneEntity entities[MAX_REFENTITIES];
	PolySurface *polys;
	PolyVertex *polyVerts;
	RenderCommandList commands;
};

// What the back end last set in GL, so that it sets only changes.
struct GlState {
	int32_t currenttextures[2];
	int32_t currenttmu;
	int32_t finishCalled;
	int32_t texEnv[2];
	int32_t faceCulling;
	uint32_t glStateBits;
};

// The tessellator's buffer (filled by the shader code; R_Init clears it).
struct alignas(16) ShaderTessBuffer {
	int32_t indexes[SHADER_MAX_INDEXES];
	alignas(16) vec4_t xyz[SHADER_MAX_VERTEXES];
	alignas(16) vec4_t normal[SHADER_MAX_VERTEXES];
	alignas(16) vec2_t texCoords[SHADER_MAX_VERTEXES][2];
	byte vertexColors[SHADER_MAX_VERTEXES][4];
	int32_t vertexDlightBits[SHADER_MAX_VERTEXES];
	byte svarsColors[SHADER_MAX_VERTEXES][4];
	vec2_t svarsTexcoords[2][SHADER_MAX_VERTEXES];
	byte constantColor255[SHADER_MAX_VERTEXES][4];
	Shader *shader;
	float shaderTime;
	int32_t fogNum;
	int32_t dlightBits;
	int32_t numIndexes;
	int32_t numVertexes;
	int32_t numPasses;
	void (*currentStageIteratorFunc)();
	void **xstages;
};

// [SECTION] STATE -------------------------------------------------------------------

extern RendererImports ri;
extern TrGlobals tr;
extern BackEndState backEnd;
extern BackEndData *backEndData;
extern GlConfig glConfig;
extern GlState glState;
extern ShaderTessBuffer tess;
extern int max_polys;
extern int max_polyverts;

// [SECTION] CVARS (registered by R_Register) -------------------------------------

#define R_CVARS(X)                                                   \
	X(r_allowExtensions, "1", CVAR_ARCHIVE | CVAR_LATCH)               \
	X(r_ext_compressed_textures, "0", CVAR_ARCHIVE | CVAR_LATCH)       \
	X(r_ext_multitexture, "1", CVAR_ARCHIVE | CVAR_LATCH)              \
	X(r_ext_compiled_vertex_array, "1", CVAR_ARCHIVE | CVAR_LATCH)     \
	X(r_ext_texture_env_add, "1", CVAR_ARCHIVE | CVAR_LATCH)           \
	X(r_ext_texture_filter_anisotropic, "0", CVAR_ARCHIVE | CVAR_LATCH) \
	X(r_ext_max_anisotropy, "2", CVAR_ARCHIVE | CVAR_LATCH)            \
	X(r_colorbits, "0", CVAR_ARCHIVE | CVAR_LATCH)                     \
	X(r_stencilbits, "8", CVAR_ARCHIVE | CVAR_LATCH)                   \
	X(r_depthbits, "0", CVAR_ARCHIVE | CVAR_LATCH)                     \
	X(r_ext_multisample, "0", CVAR_ARCHIVE | CVAR_LATCH)               \
	X(r_ignorehwgamma, "0", CVAR_ARCHIVE | CVAR_LATCH)                 \
	X(r_mode, "3", CVAR_ARCHIVE | CVAR_LATCH)                          \
	X(r_fullscreen, "1", CVAR_ARCHIVE)                                 \
	X(r_noborder, "0", CVAR_ARCHIVE | CVAR_LATCH)                      \
	X(r_customwidth, "1600", CVAR_ARCHIVE | CVAR_LATCH)                \
	X(r_customheight, "1024", CVAR_ARCHIVE | CVAR_LATCH)               \
	X(r_customPixelAspect, "1", CVAR_ARCHIVE | CVAR_LATCH)             \
	X(r_stereoEnabled, "0", CVAR_ARCHIVE | CVAR_LATCH)                 \
	X(r_displayRefresh, "0", CVAR_LATCH)                               \
	X(r_swapInterval, "0", CVAR_ARCHIVE | CVAR_LATCH)                  \
	X(r_finish, "0", CVAR_ARCHIVE)                                     \
	X(r_ignoreGLErrors, "1", CVAR_ARCHIVE)                             \
	X(r_drawBuffer, "GL_BACK", CVAR_CHEAT)                             \
	X(r_primitives, "0", CVAR_ARCHIVE)                                 \
	X(r_ignoreFastPath, "1", CVAR_ARCHIVE | CVAR_LATCH)                \
	X(r_picmip, "1", CVAR_ARCHIVE | CVAR_LATCH)                        \
	X(r_roundImagesDown, "1", CVAR_ARCHIVE | CVAR_LATCH)               \
	X(r_colorMipLevels, "0", CVAR_LATCH)                               \
	X(r_detailtextures, "1", CVAR_ARCHIVE | CVAR_LATCH)                \
	X(r_texturebits, "0", CVAR_ARCHIVE | CVAR_LATCH)                   \
	X(r_overBrightBits, "1", CVAR_ARCHIVE | CVAR_LATCH)                \
	X(r_simpleMipMaps, "1", CVAR_ARCHIVE | CVAR_LATCH)                 \
	X(r_greyscale, "0", CVAR_ARCHIVE | CVAR_LATCH)                     \
	X(r_mapOverBrightBits, "2", CVAR_LATCH)                            \
	X(r_intensity, "1", CVAR_LATCH)                                    \
	X(r_gamma, "1", CVAR_ARCHIVE)                                      \
	X(r_textureMode, "GL_LINEAR_MIPMAP_NEAREST", CVAR_ARCHIVE)         \
	X(r_vertexLight, "0", CVAR_ARCHIVE | CVAR_LATCH)                   \
	X(r_subdivisions, "4", CVAR_ARCHIVE | CVAR_LATCH)                  \
	X(r_fullbright, "0", CVAR_LATCH | CVAR_CHEAT)                      \
	X(r_singleShader, "0", CVAR_LATCH | CVAR_CHEAT)                    \
	X(r_lodCurveError, "250", CVAR_ARCHIVE | CVAR_CHEAT)               \
	X(r_lodbias, "0", CVAR_ARCHIVE)                                    \
	X(r_lodscale, "5", CVAR_CHEAT)                                     \
	X(r_dynamiclight, "1", CVAR_ARCHIVE)                               \
	X(r_dlightBacks, "1", CVAR_ARCHIVE)                                \
	X(r_ambientScale, "0.6", CVAR_CHEAT)                               \
	X(r_directedScale, "1", CVAR_CHEAT)                                \
	X(r_facePlaneCull, "1", CVAR_ARCHIVE)                              \
	X(r_nocurves, "0", CVAR_CHEAT)                                     \
	X(r_drawworld, "1", CVAR_CHEAT)                                    \
	X(r_lightmap, "0", 0)                                              \
	X(r_novis, "0", CVAR_CHEAT)                                        \
	X(r_lockpvs, "0", CVAR_CHEAT)                                      \
	X(r_showcluster, "0", CVAR_CHEAT)                                  \
	X(r_nocull, "0", CVAR_CHEAT)                                       \
	X(r_drawSun, "0", CVAR_ARCHIVE)                                    \
	X(r_fastsky, "0", CVAR_ARCHIVE)                                    \
	X(r_flares, "0", CVAR_ARCHIVE)                                     \
	X(r_flareSize, "40", CVAR_CHEAT)                                   \
	X(r_flareFade, "7", CVAR_CHEAT)                                    \
	X(r_flareCoeff, "150", CVAR_CHEAT)                                 \
	X(r_drawentities, "1", CVAR_CHEAT)                                 \
	X(r_noportals, "0", CVAR_CHEAT)                                    \
	X(r_portalOnly, "0", CVAR_CHEAT)                                   \
	X(r_marksOnTriangleMeshes, "0", CVAR_ARCHIVE)                      \
	X(r_railWidth, "16", CVAR_ARCHIVE)                                 \
	X(r_railCoreWidth, "6", CVAR_ARCHIVE)                              \
	X(r_railSegmentLength, "32", CVAR_ARCHIVE)                         \
	X(r_znear, "4", CVAR_CHEAT)                                        \
	X(r_zproj, "64", CVAR_ARCHIVE)                                     \
	X(r_stereoSeparation, "64", CVAR_ARCHIVE)                          \
	X(r_anaglyphMode, "0", CVAR_ARCHIVE)                               \
	X(r_uifullscreen, "0", 0)                                          \
	X(r_offsetfactor, "-1", CVAR_CHEAT)                                \
	X(r_offsetunits, "-2", CVAR_CHEAT)                                 \
	X(r_inGameVideo, "1", CVAR_ARCHIVE)                                \
	X(r_showImages, "0", CVAR_TEMP)                                    \
	X(r_debuglight, "0", CVAR_TEMP)                                    \
	X(r_debugSort, "0", CVAR_CHEAT)                                    \
	X(r_printShaders, "0", 0)                                          \
	X(r_saveFontData, "0", 0)                                          \
	X(r_skipBackEnd, "0", CVAR_CHEAT)                                  \
	X(r_measureOverdraw, "0", CVAR_CHEAT)                              \
	X(r_norefresh, "0", CVAR_CHEAT)                                    \
	X(r_ignore, "1", CVAR_CHEAT)                                       \
	X(r_speeds, "0", CVAR_CHEAT)                                       \
	X(r_verbose, "0", CVAR_CHEAT)                                      \
	X(r_logFile, "0", CVAR_CHEAT)                                      \
	X(r_debugSurface, "0", CVAR_CHEAT)                                 \
	X(r_nobind, "0", CVAR_CHEAT)                                       \
	X(r_showtris, "0", CVAR_CHEAT)                                     \
	X(r_showsky, "0", CVAR_CHEAT)                                      \
	X(r_shownormals, "0", CVAR_CHEAT)                                  \
	X(r_clear, "0", CVAR_CHEAT)                                        \
	X(r_aviMotionJpegQuality, "90", CVAR_ARCHIVE)                      \
	X(r_screenshotJpegQuality, "90", CVAR_ARCHIVE)

#define R_DECLARE_CVAR(name, value, flags) extern cvar_t *name;
R_CVARS(R_DECLARE_CVAR)
#undef R_DECLARE_CVAR
// Registered apart: a name of the client game's, and two formatted defaults.
extern cvar_t *r_shadows;  // "cg_shadows"
extern cvar_t *r_maxpolys;
extern cvar_t *r_maxpolyverts;
// The GL back end of our window layer: "auto", "osmesa", "x11" or "null".
extern cvar_t *r_glBackend;

// [SECTION] INIT (tr_init.cpp) --------------------------------------------------

struct VideoMode {
	const char *description;
	int width, height;
	float pixelAspect;
};
constexpr int NUM_VIDEO_MODES = 12;
extern const VideoMode r_vidModes[NUM_VIDEO_MODES];

bool R_GetModeInfo(int *width, int *height, float *windowAspect, int mode);
void R_ModeList_f();
void GfxInfo_f();
void R_PrintLongString(const char *string);
void R_Register();
void R_Init();
void GL_SetDefaultState();
void RE_BeginRegistration(GlConfig *config);
void RE_EndRegistration();
void RE_Shutdown(bool destroyWindow);

// [SECTION] WINDOW (sdl_glimp.cpp, amiga_drgl.cpp) -------------------------------

extern MiniGLContext *context;
extern Screen *screen;
extern uint32_t lastGrab;
extern uint16_t *mousePtr;
extern cvar_t *r_closeworkbench;

// Extension entry points: empty until the extension is used.
extern void (*drglActiveTextureARB)(GLenum texture);
extern void (*drglClientActiveTextureARB)(GLenum texture);
extern void (*drglMultiTexCoord2fARB)(GLenum target, GLfloat s, GLfloat t);
extern void (*drglLockArraysEXT)(GLint first, GLsizei count);
extern void (*drglUnlockArraysEXT)();

void GLimp_Init();
void GLimp_Shutdown();
void GLimp_EndFrame();
void GLimp_LogComment(const char *comment);
void GLimp_Minimize();
void GLimp_SetGamma(const unsigned char red[256], const unsigned char green[256], const unsigned char blue[256]);
void GLW_InitGamma();
void GLW_RestoreGamma();
bool GLimp_SpawnRenderThread(void (*function)());
void *GLimp_RendererSleep();
void GLimp_FrontEndSleep();
void GLimp_WakeRenderer(void *data);
void GLimp_RenderThreadWrapper();
bool GLW_StartDriverAndSetMode(int mode, int colorbits, bool fullscreen);
// The extension lines, from the extensions text of glConfig.
void GLW_InitExtensions();
// The hardware type a GL renderer text names.
int GLW_DetectHardware(const char *rendererString);
// Whether `name` stands as a whole word in a space-separated list.
bool GLW_HasExtension(const char *list, const char *name);

void DRGL_Init();
void DRGL_Shutdown();
void MiniGL_Init();
void MiniGL_Term();
// The forwarders the extension entry points point to.
void glActiveTexture(GLenum texture);
void glClientActiveTexture(GLenum texture);
void glMultiTexCoord2f(GLenum target, GLfloat s, GLfloat t);
void glLockArraysEXT(GLint first, GLsizei count);
void glUnlockArraysEXT();

// Stand-ins for what later parts of the renderer build (images, shaders,
// skins, models, fonts, scene, commands): they do nothing yet.
void GL_SelectTexture(int unit);
void GL_TextureMode(const char *string);
void GL_TexEnv(int env);
void R_IssuePendingRenderCommands();
