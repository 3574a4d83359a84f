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

// GL state bits of a shader stage, applied by GL_State.
constexpr uint32_t GLS_SRCBLEND_BITS = 0x0000000f;
constexpr uint32_t GLS_SRCBLEND_ZERO = 0x00000001;
constexpr uint32_t GLS_SRCBLEND_ONE = 0x00000002;
constexpr uint32_t GLS_SRCBLEND_SRC_ALPHA = 0x00000005;
constexpr uint32_t GLS_DSTBLEND_BITS = 0x000000f0;
constexpr uint32_t GLS_DSTBLEND_ZERO = 0x00000010;
constexpr uint32_t GLS_DSTBLEND_ONE = 0x00000020;
constexpr uint32_t GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA = 0x00000060;
constexpr uint32_t GLS_DEPTHMASK_TRUE = 0x00000100;
constexpr uint32_t GLS_POLYMODE_LINE = 0x00001000;
constexpr uint32_t GLS_DEPTHTEST_DISABLE = 0x00010000;
constexpr uint32_t GLS_DEPTHFUNC_EQUAL = 0x00020000;
constexpr uint32_t GLS_ATEST_GT_0 = 0x10000000;
constexpr uint32_t GLS_ATEST_LT_80 = 0x20000000;
constexpr uint32_t GLS_ATEST_GE_80 = 0x40000000;
constexpr uint32_t GLS_ATEST_BITS = 0x70000000;

enum CullType : int32_t { CullFront = 0, CullBack = 1, CullTwoSided = 2 };
enum StereoFrame : int32_t { StereoCenter = 0, StereoLeft = 1, StereoRight = 2 };

// Render flags of an entity that the back end reads.
constexpr int32_t RenderFxDepthHack = 0x8;
constexpr int32_t RenderFxCrosshair = 0x10;

// Surface records start with their type, which picks the tessellator.
constexpr int SURFACE_TYPE_COUNT = 11;
extern void (*rb_surfaceTable[SURFACE_TYPE_COUNT])(void *surface);

// Scene flags of the view being drawn.
constexpr int32_t SceneNoWorldModel = 0x1;
constexpr int32_t SceneHyperspace = 0x4;

constexpr int MAX_SHADER_STAGES = 8;
constexpr int MAX_IMAGE_ANIMATIONS = 8;

// A GL texture and what it was made from.
struct Image {
	char imgName[MAX_QPATH];
	int32_t width, height;              // as the source image was
	int32_t uploadWidth, uploadHeight;  // as the GL holds it
	uint32_t texnum;                    // GL texture name
	int32_t frameUsed;                  // front-end frame count of the last bind
	int32_t internalFormat;
	int32_t mipmap;
	int32_t allowPicmip;
	int32_t wrapClampMode;
	Image *next;
};

enum ColorGen : int32_t {
	ColorGenBad, ColorGenIdentityLighting, ColorGenIdentity, ColorGenEntity, ColorGenOneMinusEntity,
	ColorGenExactVertex, ColorGenVertex, ColorGenOneMinusVertex, ColorGenWave, ColorGenLightingDiffuse,
	ColorGenFog, ColorGenConst,
};

struct TextureBundle {
	Image *image[MAX_IMAGE_ANIMATIONS];
	int32_t numImageAnimations;
	float imageAnimationSpeed;
	int32_t videoMapHandle;
	int32_t isLightmap;
	int32_t isVideoMap;
};

struct ShaderStage {
	int32_t active;
	TextureBundle bundle[2];
	ColorGen rgbGen;
	byte constantColor[4];
	uint32_t stateBits;
};

struct Shader {
	char name[MAX_QPATH];
	int32_t lightmapIndex;
	int32_t index;        // the handle callers hold
	int32_t sortedIndex;  // the shader field of draw-surface sort keys
	float sort;
	int32_t defaultShader;
	int32_t explicitlyDefined;
	int32_t entityMergable;
	int32_t cullType;
	int32_t numUnfoggedPasses;
	ShaderStage *stages[MAX_SHADER_STAGES];
	float timeOffset;
	Shader *remappedShader;
	Shader *next;
};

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

// Commands start on 4-byte boundaries on the 32-bit target; on a host with
// 8-byte pointers on 8-byte ones, so their pointer fields stay aligned.
constexpr int RENDER_COMMAND_ALIGN = alignof(void *) > 4 ? int(alignof(void *)) : 4;

struct RenderCommandList {
	alignas(RENDER_COMMAND_ALIGN) byte cmds[MAX_RENDER_COMMANDS];
	int32_t used;
};

// The commands of the list, each starting with its number.
enum RenderCommandId : int32_t {
	RenderCommandEnd, RenderCommandSetColor, RenderCommandStretchPic, RenderCommandDrawSurfaces,
	RenderCommandDrawBuffer, RenderCommandSwapBuffers, RenderCommandScreenshot, RenderCommandVideoFrame,
	RenderCommandColorMask, RenderCommandClearDepth,
};

struct SetColorCommand {
	int32_t commandId;
	float color[4];
};

struct StretchPicCommand {
	int32_t commandId;
	Shader *shader;
	float x, y, w, h;
	float s1, t1, s2, t2;
};

struct DrawSurfsCommand {
	int32_t commandId;
	SceneState refdef;
	ViewParameters viewParms;
	DrawSurface *drawSurfs;
	int32_t numDrawSurfs;
};

struct DrawBufferCommand {
	int32_t commandId;
	int32_t buffer;
};

struct SwapBuffersCommand {
	int32_t commandId;
};

struct ScreenshotCommand {
	int32_t commandId;
	int32_t x, y, width, height;
	char *fileName;
	int32_t jpeg;
};

struct VideoFrameCommand {
	int32_t commandId;
	int32_t width, height;
	byte *captureBuffer;
	byte *encodeBuffer;
	int32_t motionJpeg;
};

struct ColorMaskCommand {
	int32_t commandId;
	byte rgba[4];
};

struct ClearDepthCommand {
	int32_t commandId;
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

// [SECTION] COMMANDS (tr_cmds.cpp) ----------------------------------------------

// Commands dropped this frame because the list was full (warned about once
// at the end of the frame).
extern int r_droppedCommands;

void *R_GetCommandBufferReserved(int bytes, int reserve);
void *R_GetCommandBuffer(int bytes);
void R_IssueRenderCommands(bool runPerformanceCounters);
void R_IssuePendingRenderCommands();
void R_AddDrawSurfCmd(DrawSurface *drawSurfs, int numDrawSurfs);
void R_SetColorMode(byte rgba[4], int stereoFrame, int anaglyphMode);
void R_PerformanceCounters();
void RE_BeginFrame(int stereoFrame);
void RE_EndFrame(int *frontEndMsec, int *backEndMsec);
void RE_SetColor(const float *rgba);
void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader);
void RE_TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, bool motionJpeg);

// [SECTION] BACK END (tr_backend.cpp) ----------------------------------------------

void GL_Bind(Image *image);
void GL_BindMultitexture(Image *image0, int env0, Image *image1, int env1);
void GL_SelectTexture(int unit);
void GL_TexEnv(int env);
void GL_Cull(int cullType);
void GL_State(uint32_t stateBits);
void GL_CheckErrors();
void RB_ExecuteRenderCommands(const void *data);
void RB_SetGL2D();
void RB_BeginDrawingView();
void RB_RenderDrawSurfList(DrawSurface *drawSurfs, int numDrawSurfs);
void RB_ShowImages();
void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, bool dirty);
void RE_UploadCinematic(int w, int h, int cols, int rows, const byte *data, int client, bool dirty);

// [SECTION] IMAGES (tr_image.cpp) -------------------------------------------------------

// The built-in images and the image table (a stand-in of the least the
// back end needs until the image code is built).
Image *R_CreateImage(const char *name, const byte *rgba, int width, int height, bool mipmap, bool allowPicmip, int wrapClampMode);
void R_InitImages();
void R_DeleteTextures();
void GL_TextureMode(const char *string);
int R_SumOfUsedImages();
void R_ImageList_f();

// [SECTION] SHADERS (tr_shader.cpp) ------------------------------------------------------

// Stand-in registry: the default shader (handle 0) and the 2D "white"
// shader, until the shader code is built.
void R_InitShaders();
Shader *R_GetShaderByHandle(qhandle_t handle);
qhandle_t RE_RegisterShader(const char *name);
qhandle_t RE_RegisterShaderNoMip(const char *name);
void R_ShaderList_f();

// [SECTION] TESSELLATOR (tr_shade.cpp) ----------------------------------------------------

// Stand-in batch drawing: every active stage's first image, its state bits
// and the vertex colours, until the stage iterators are built.
void RB_BeginSurface(Shader *shader, int fogNum);
void RB_EndSurface();
void RB_CheckOverflow(int verts, int indexes);

// [SECTION] VIEW (tr_main.cpp) ---------------------------------------------------------

// A draw surface's sort key into its entity number, shader (by sorted
// index), fog number and dynamic-light flag.
void R_DecomposeSort(uint32_t sort, int *entityNum, Shader **shader, int *fogNum, int *dlightMap);

// [SECTION] SCENE -------------------------------------------------------------------------

void R_InitNextFrame();
void RE_ClearScene();
