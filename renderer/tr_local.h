// Renderer internals: the state records (tr, backEnd, backEndData, glState,
// glConfig), the import copy ri, the console variables and the functions
// the renderer's files share. Other subsystems include renderer.h only.
//
// Sections: RECORDS, STATE, CVARS, INIT (tr_init), WINDOW (sdl_glimp,
// amiga_drgl)
#pragma once

#include "renderer/renderer.h"
#include "collision/cm.h"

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
struct BrushModel;
enum SurfaceType : int32_t;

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
constexpr uint32_t GLS_SRCBLEND_DST_COLOR = 0x00000003;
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

// Surface records start with their type, which picks the tessellator.
constexpr int SURFACE_TYPE_COUNT = 11;
// Engine axes (x forward, y left, z up) to GL eye axes.
extern const float s_flipMatrix[16];
extern void (*rb_surfaceTable[SURFACE_TYPE_COUNT])(void *surface);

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
	int32_t TMU;    // 1 for a lightmap when there is multitexture
	int32_t type;   // 0: colour with alpha
	int32_t flags;  // Image* flags
	Image *next;    // in the name hash
};

enum ColorGen : int32_t {
	ColorGenBad, ColorGenIdentityLighting, ColorGenIdentity, ColorGenEntity, ColorGenOneMinusEntity,
	ColorGenExactVertex, ColorGenVertex, ColorGenOneMinusVertex, ColorGenWave, ColorGenLightingDiffuse,
	ColorGenFog, ColorGenConst,
};

enum AlphaGen : int32_t {
	AlphaGenIdentity, AlphaGenSkip, AlphaGenEntity, AlphaGenOneMinusEntity, AlphaGenVertex,
	AlphaGenOneMinusVertex, AlphaGenLightingSpecular, AlphaGenWave, AlphaGenPortal, AlphaGenConst,
};

enum WaveFunc : int32_t {
	WaveNone, WaveSin, WaveSquare, WaveTriangle, WaveSawtooth, WaveInverseSawtooth, WaveNoise,
};

enum TexCoordGen : int32_t {
	TexCoordGenBad, TexCoordGenIdentity, TexCoordGenLightmap, TexCoordGenTexture, TexCoordGenEnvironment,
	TexCoordGenFog, TexCoordGenVector,
};

enum TexModType : int32_t {
	TexModNone, TexModTransform, TexModTurbulent, TexModScroll, TexModScale, TexModStretch, TexModRotate,
	TexModEntityTranslate,
};

enum DeformType : int32_t {
	DeformNone, DeformWave, DeformNormal, DeformBulge, DeformMove, DeformProjectionShadow, DeformAutosprite,
	DeformAutosprite2, DeformText0, DeformText1, DeformText2, DeformText3, DeformText4, DeformText5,
	DeformText6, DeformText7,
};

enum FogAdjust : int32_t { FogAdjustNone, FogAdjustRgb, FogAdjustRgba, FogAdjustAlpha };
enum FogPass : int32_t { FogPassNone, FogPassEqual, FogPassLessEqual };

// Which drawing loop draws a shader's batches.
enum StageIterator : int32_t {
	StageIteratorGeneric, StageIteratorSky, StageIteratorVertexLitTexture, StageIteratorLightmappedMultitexture,
};

// Sort values: lower values draw first.
constexpr float SortPortal = 1, SortEnvironment = 2, SortOpaque = 3, SortDecal = 4, SortSeeThrough = 5,
				SortBanner = 6, SortFog = 7, SortUnderwater = 8, SortBlend = 9, SortAdditive = 10,
				SortStencilShadow = 14, SortNearest = 16;

constexpr int32_t LightmapNone = -1, LightmapWhiteImage = -2, LightmapByVertex = -3, Lightmap2D = -4;

constexpr int MAX_SHADER_DEFORMS = 3;
constexpr int TR_MAX_TEXMODS = 4;

struct WaveForm {
	WaveFunc func;
	float base, amplitude, phase, frequency;
};

struct TexMod {
	TexModType type;
	WaveForm wave;
	float matrix[2][2];
	float translate[2];
	float scale[2];
	float scroll[2];
	float rotateSpeed;
};

struct DeformStage {
	DeformType deformation;
	vec3_t moveVector;
	WaveForm deformationWave;
	float deformationSpread;
	float bulgeWidth, bulgeHeight, bulgeSpeed;
};

struct TextureBundle {
	Image *image[MAX_IMAGE_ANIMATIONS];
	int32_t numImageAnimations;
	float imageAnimationSpeed;
	TexCoordGen tcGen;
	vec3_t tcGenVectors[2];
	int32_t numTexMods;
	TexMod *texMods;
	int32_t videoMapHandle;
	int32_t isLightmap;
	int32_t isVideoMap;
};

struct ShaderStage {
	int32_t active;
	TextureBundle bundle[2];
	WaveForm rgbWave;
	ColorGen rgbGen;
	WaveForm alphaWave;
	AlphaGen alphaGen;
	byte constantColor[4];
	uint32_t stateBits;
	FogAdjust adjustColorsForFog;
	int32_t isDetail;
};

struct SkyParms {
	float cloudHeight;
	Image *outerbox[6], *innerbox[6];
};

struct FogParms {
	vec3_t color;
	float depthForOpaque;
};

struct Shader {
	char name[MAX_QPATH];
	int32_t lightmapIndex;
	int32_t index;        // the handle callers hold
	int32_t sortedIndex;  // the shader field of draw-surface sort keys
	float sort;
	int32_t defaultShader;
	int32_t explicitlyDefined;
	int32_t surfaceFlags;
	int32_t contentFlags;
	int32_t entityMergable;
	int32_t isSky;
	SkyParms sky;
	FogParms fogParms;
	float portalRange;
	int32_t multitextureEnv;
	int32_t cullType;
	int32_t polygonOffset;
	int32_t noMipMaps;
	int32_t noPicMip;
	FogPass fogPass;
	int32_t needsNormal, needsST1, needsST2, needsColor;
	int32_t numDeforms;
	DeformStage deforms[MAX_SHADER_DEFORMS];
	int32_t numUnfoggedPasses;
	ShaderStage *stages[MAX_SHADER_STAGES];
	StageIterator optimalStageIteratorFunc;
	float clampTime;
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

constexpr int MAX_SCREENSHOT_NAME = 1024;

// The name travels in the command: each queued screenshot keeps its own.
struct ScreenshotCommand {
	int32_t commandId;
	int32_t x, y, width, height;
	char fileName[MAX_SCREENSHOT_NAME];
	int32_t jpeg;
	int32_t silent;  // no "Wrote" line once written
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

// The bytes a command takes in the list.
inline int R_CommandSize(size_t bytes)
{
	return int((bytes + RENDER_COMMAND_ALIGN - 1) & ~size_t(RENDER_COMMAND_ALIGN - 1));
}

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

// Image flags: what creation does with the pixels.
constexpr int32_t ImageMipmap = 0x01;
constexpr int32_t ImagePicmip = 0x02;
constexpr int32_t ImageNoCompression = 0x10;
constexpr int32_t ImageNoLightScale = 0x20;
constexpr int32_t ImageClampToEdge = 0x40;

// The texture filters mipmapped images get (set by GL_TextureMode).
extern int gl_filter_min, gl_filter_max;

// The cache: the image of that exact name, or the file loaded and created
// (null when no loader finds it). Pixels are RGBA, rows top first.
Image *R_FindImageFile(const char *name, int type, int flags);
// Decodes a file by its extension, trying the others when it is missing;
// *pic (from ri.Malloc, the caller's) stays null when nothing loaded.
void R_LoadImage(const char *name, byte **pic, int *width, int *height);
// Creates and uploads; bad sizes and a full table are drop errors. The
// pixels may be changed in place (greyscale, mipmaps).
Image *R_CreateImage(const char *name, byte *pic, int width, int height, int type, int flags);
void R_MipMap(byte *in, int width, int height);
void R_InitImages();
void R_CreateBuiltinImages();
void R_DeleteTextures();
void GL_TextureMode(const char *string);
int R_SumOfUsedImages();
void R_ImageList_f();

// Colour tables: gamma and intensity applied to texture data, and fog.
extern byte s_gammatable[256];
extern byte s_intensitytable[256];
void R_SetColorMappings();
void R_LightScaleTexture(byte *in, int width, int height, bool onlyGamma);
void R_GammaCorrect(byte *buffer, int bufSize);
float R_FogFactor(float s, float t);

// [SECTION] IMAGE FILES (tr_image_*.cpp) -----------------------------------------------

// How a decoder refused a file: nothing said, a print at a level, or a drop
// error. The loader frees the file before it reports, so no error leaves
// a buffer behind.
enum ImageRefusalKind : int32_t { ImageRefusedQuietly = 0, ImageRefusedPrint = 1, ImageRefusedDrop = 2 };
struct ImageRefusal {
	int32_t kind;
	int32_t printLevel;
	char message[1024];
};
// Sets the refusal (drop unless kind says otherwise) and answers false.
bool R_RefuseImage(ImageRefusal *refusal, int kind, int printLevel, const char *fmt, ...) KVJW_PRINTF(4, 5);
// An RGBA buffer for width x height from ri.Malloc, or null (and the
// refusal set with message) when the zone could never hold it.
byte *R_AllocImagePixels(int width, int height, ImageRefusal *refusal, const char *message);

// Decoders over a file's bytes: true with *pic, *width, *height set, or
// false with the refusal filled (and nothing allocated).
typedef bool (*ImageDecoder)(const char *name, const byte *data, int length, byte **pic, int *width, int *height,
	ImageRefusal *refusal);
bool R_DecodeTGA(const char *name, const byte *data, int length, byte **pic, int *width, int *height, ImageRefusal *refusal);
bool R_DecodeBMP(const char *name, const byte *data, int length, byte **pic, int *width, int *height, ImageRefusal *refusal);
bool R_DecodePCX(const char *name, const byte *data, int length, byte **pic, int *width, int *height, ImageRefusal *refusal);
bool R_DecodeJPG(const char *name, const byte *data, int length, byte **pic, int *width, int *height, ImageRefusal *refusal);
bool R_DecodePNG(const char *name, const byte *data, int length, byte **pic, int *width, int *height, ImageRefusal *refusal);
// Reads the file, decodes it, frees the file, then reports a refusal.
void R_LoadImageFile(const char *name, ImageDecoder decoder, byte **pic, int *width, int *height);
void R_LoadTGA(const char *name, byte **pic, int *width, int *height);
void R_LoadBMP(const char *name, byte **pic, int *width, int *height);
void R_LoadPCX(const char *name, byte **pic, int *width, int *height);
void R_LoadJPG(const char *name, byte **pic, int *width, int *height);
void R_LoadPNG(const char *name, byte **pic, int *width, int *height);
// Whether this build decodes and writes JPEG (the cross build may lack
// the library).
extern const bool r_haveJpeg;
// Encodes bottom-up RGB rows (width x 3 + padding bytes apart) into the
// buffer; the bytes written, 0 when the library failed or the buffer was too
// small.
size_t RE_SaveJPGToBuffer(byte *buffer, size_t bufSize, int quality, int width, int height, byte *imageBuffer, int padding);
void RE_SaveJPG(const char *filename, int quality, int width, int height, byte *imageBuffer, int padding);

// [SECTION] SHADERS (tr_shader.cpp) ------------------------------------------------------

// The shader registry: script text indexed at start, shaders found or
// built by name and lightmap index, sorted by their sort value.
void R_InitShaders();
Shader *R_FindShader(const char *name, int lightmapIndex, bool mipRawImage);
Shader *R_FindShaderByName(const char *name);
Shader *R_GetShaderByHandle(qhandle_t handle);
qhandle_t RE_RegisterShaderLightMap(const char *name, int lightmapIndex);
qhandle_t RE_RegisterShader(const char *name);
qhandle_t RE_RegisterShaderNoMip(const char *name);
qhandle_t RE_RegisterShaderFromImage(const char *name, int lightmapIndex, Image *image);
void R_RemapShader(const char *shaderName, const char *newShaderName, const char *timeOffset);
void R_ShaderList_f();
// The name hash of the shader tables (size a power of two).
int R_ShaderNameHash(const char *name, int size);

// [SECTION] TESSELLATOR (tr_shade.cpp, tr_shade_calc.cpp, tr_noise.cpp, quad stamp in tr_surface.cpp)

// A batch: begun with a shader and fog number, filled by the surface
// functions, drawn stage by stage at its end.
void RB_BeginSurface(Shader *shader, int fogNum);
void RB_EndSurface();
// Draws the batch and begins the next one with the same shader and fog
// when verts more vertexes or indexes more indexes would not fit (a request
// larger than the whole buffer is a drop error). Every surface function
// calls it before it writes into tess.
void RB_CheckOverflow(int verts, int indexes);
// Whether verts vertexes and indexes indexes still fit after what the batch
// holds (the last slots stay free).
inline bool RB_TessHasRoom(int verts, int indexes)
{
	return tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES;
}

// The drawing loops of StageIterator (the sky's slot is RB_StageIteratorSky).
void RB_StageIteratorGeneric();
void RB_StageIteratorVertexLitTexture();
void RB_StageIteratorLightmappedMultitexture();
extern void (*rb_stageIteratorTable[4])();

// Triangles to GL by r_primitives: 2 glDrawElements, 1 strips through
// glArrayElement, 3 strips vertex by vertex, 0 chooses 2 with the lock-
// arrays entry and 1 without, any other value draws nothing.
void R_DrawElements(int numIndexes, const int32_t *indexes);
void R_DrawStripElements(int numIndexes, const int32_t *indexes, void (*element)(GLint));
void R_ArrayElementDiscrete(GLint index);
// Strips begun and vertexes sent by the strip path.
extern int c_begins, c_vertexes;
void R_BindAnimatedImage(const TextureBundle *bundle);
void ProjectDlightTexture_scalar();
// One light (radius above 0) over the batch's vertexes: texture
// coordinates, colours and clip bits (63 for a vertex facing away when
// r_dlightBacks is 0).
void RB_DlightVertexes(const DynamicLight *dl, float (*texCoords)[2], byte (*colors)[4], byte *clipBits);
void RB_FogPass();

// Quad stamps (tr_surface.cpp): four vertexes and two triangles facing
// -(view axis 0); sprites, the sun and the text and sprite deforms.
void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color, float s1,
	float t1, float s2, float t2);
void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color);

// Deforms and per-stage colours and coordinates (tr_shade_calc.cpp).
void RB_DeformTessGeometry();
void RB_ComputeColors(const ShaderStage *stage);
void RB_ComputeTexCoords(const ShaderStage *stage);
// The wave table of func; other values are a drop error naming the shader.
const float *TableForFunc(WaveFunc func);
float RB_EvalWaveForm(const WaveForm *wave);
float RB_EvalWaveFormClamped(const WaveForm *wave);
// 1 / sqrt(x) from an estimate and one Newton-Raphson step.
float R_RecipSqrt(float x);
void R_VectorNormalizeFast(vec3_t v);

void RB_CalcDeformVertexes(const DeformStage *deform);
void RB_CalcDeformNormals(const DeformStage *deform);
void RB_CalcBulgeVertexes(const DeformStage *deform);
void RB_CalcMoveVertexes(const DeformStage *deform);
void DeformText(const char *text);
void RB_CalcColorFromEntity(byte *dstColors);
void RB_CalcColorFromOneMinusEntity(byte *dstColors);
void RB_CalcAlphaFromEntity(byte *dstColors);
void RB_CalcAlphaFromOneMinusEntity(byte *dstColors);
void RB_CalcWaveColor(const WaveForm *wave, byte *dstColors);
void RB_CalcWaveAlpha(const WaveForm *wave, byte *dstColors);
void RB_CalcSpecularAlpha(byte *alphas);
void RB_CalcDiffuseColor(byte *colors);
void RB_CalcModulateColorsByFog(byte *colors);
void RB_CalcModulateAlphasByFog(byte *colors);
void RB_CalcModulateRGBAsByFog(byte *colors);
void RB_CalcFogTexCoords(float *dstTexCoords);
void RB_CalcEnvironmentTexCoords(float *dstTexCoords);
void RB_CalcTurbulentTexCoords(const WaveForm *wave, float *dstTexCoords);
void RB_CalcScaleTexCoords(const float scale[2], float *dstTexCoords);
void RB_CalcScrollTexCoords(const float scrollSpeed[2], float *dstTexCoords);
void RB_CalcStretchTexCoords(const WaveForm *wave, float *dstTexCoords);
void RB_CalcTransformTexCoords(const TexMod *tmi, float *dstTexCoords);
void RB_CalcRotateTexCoords(float degsPerSecond, float *dstTexCoords);

// 4D value noise over tables filled from the C library's rand at start.
void R_NoiseInit();
float R_NoiseGet4f(float x, float y, float z, float t);

// [SECTION] VIEW (tr_main.cpp) ---------------------------------------------------------

// What a cull test found: wholly inside the frustum, crossing a plane (or
// culling off), wholly outside.
enum CullResult : int32_t { CullIn = 0, CullClip = 1, CullOut = 2 };

// The sort key: sorted shader index in bits 17-30, entity number in 7-16
// (1023 the world and the scene's polygons), fog volume in 2-6, the
// dynamic-light flag in 0-1.
constexpr int QSORT_SHADERNUM_SHIFT = 17;
constexpr int QSORT_ENTITYNUM_SHIFT = 7;
constexpr int QSORT_FOGNUM_SHIFT = 2;

// The surface record of every entity-drawn effect: just its type.
extern SurfaceType entitySurface;

// Draw surfaces refused this frame because the frame's list was full
// (warned about once, when the frame ends).
extern int r_droppedDrawSurfs;

// Renders one view: camera, projection, frustum, the world's, polygons' and
// entities' draw surfaces, sorted and queued (a portal view first).
void R_RenderView(const ViewParameters *parms);
void R_RotateForViewer();
// The projection's x and y entries (z is the projection distance) and,
// when asked, the four frustum planes.
void R_SetupProjection(ViewParameters *dest, float zProj, bool computeFrustum);
void R_SetupProjectionZ(ViewParameters *dest);
void R_SetupFrustum(ViewParameters *dest, float xmin, float xmax, float ymax, float zProj, float stereoSep);
void R_GenerateDrawSurfs();
void R_AddEntitySurfaces();
// The entity's frame in that view (the view's world frame for non-models).
void R_RotateForEntity(const SceneEntity *ent, const ViewParameters *viewParms, Orientation *orientation);
// Appends a draw surface with the current shifted entity number; past the
// frame's 65536 the surface is dropped and counted.
void R_AddDrawSurf(void *surface, Shader *shader, int fogIndex, int dlightMap);
// A draw surface's sort key into its entity number, shader (by sorted
// index), fog number and dynamic-light flag.
void R_DecomposeSort(uint32_t sort, int *entityNum, Shader **shader, int *fogNum, int *dlightMap);
// The stable radix sort by key (scratch holds count entries), alone.
void R_RadixSort(DrawSurface *source, DrawSurface *scratch, int count);
void R_SortDrawSurfs(DrawSurface *drawSurfs, int numDrawSurfs);
int R_CullLocalBox(const vec3_t bounds[2]);
int R_CullPointAndRadius(const vec3_t origin, float radius);
int R_CullLocalPointAndRadius(const vec3_t origin, float radius);
void R_LocalNormalToWorld(const vec3_t local, vec3_t world);
void R_LocalPointToWorld(const vec3_t local, vec3_t world);
void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix, vec4_t eye, vec4_t dst);
void R_TransformClipToWindow(const vec4_t clip, const ViewParameters *view, vec4_t normalized, vec4_t window);
// out = a x b, 4 x 4 column-major.
void myGlMultMatrix(const float *a, const float *b, float *out);
int R_SpriteFogNum(const SceneEntity *ent);
// The portal or mirror view through a surface (tr_portal.cpp): rendered
// and queued before the current view (true), or not (false).
bool R_MirrorViewBySurface(DrawSurface *drawSurf, int entityNum);
// The plane of a face, triangle or polygon surface (the first triangle not
// on one line); false when it has none. Other records: normal (1, 0, 0).
bool R_PlaneForSurface(const void *surface, ClipPlane *plane);
bool R_GetPortalOrientations(const DrawSurface *drawSurf, int entityNum, TagOrientation *surface,
	TagOrientation *camera, vec3_t pvsOrigin, int *mirror);
void R_MirrorPoint(const vec3_t in, const TagOrientation *surface, const TagOrientation *camera, vec3_t out);
void R_MirrorVector(const vec3_t in, const TagOrientation *surface, const TagOrientation *camera, vec3_t out);

// [SECTION] SCENE (tr_scene.cpp) ------------------------------------------------------------

// Frame counters of what the scenes added (all scenes of a frame together).
extern int r_numentities, r_firstSceneEntity;
extern int r_numdlights, r_firstSceneDlight;
extern int r_numpolys, r_firstScenePoly;
extern int r_numpolyverts;
extern int r_firstSceneDrawSurf;

void R_InitNextFrame();
void RE_ClearScene();
void RE_AddRefEntityToScene(const RenderEntity *ent);
void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const PolyVertex *verts, int numPolys);
void RE_AddDynamicLightToScene(const vec3_t org, float intensity, float r, float g, float b, int additive);
void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b);
void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b);
void RE_RenderScene(const SceneDefinition *fd);
void R_AddPolygonSurfaces();

// [SECTION] LIGHT (tr_light.cpp) --------------------------------------------------------------

void R_SetupEntityLightingGrid(SceneEntity *ent);
void R_SetupEntityLighting(const SceneState *refdef, SceneEntity *ent);
int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir);
void R_TransformDlights(int count, DynamicLight *dl, const Orientation *orientation);
void R_DlightBmodel(BrushModel *bmodel);

// [SECTION] SURFACES (tr_surface.cpp) -------------------------------------------------------

// The tessellators of rb_surfaceTable, by surface type.
void RB_SurfaceBad(void *surface);
void RB_SurfaceSkip(void *surface);
void RB_SurfacePolychain(void *surface);
void RB_SurfaceMesh(void *surface);
void RB_MDRSurfaceAnim(void *surface);
void RB_IXMSurfaceAnim(void *surface);
void RB_SurfaceEntity(void *surface);
// The world's (filled by the world drawing code).
void RB_SurfaceFace(void *surface);
void RB_SurfaceGrid(void *surface);
void RB_SurfaceTriangles(void *surface);
void RB_SurfaceFlare(void *surface);

// [SECTION] WORLD DRAWING (tr_world.cpp) ------------------------------------------------------

// Adds the world's visible surfaces and widens the view's visible bounds.
void R_AddWorldSurfaces();
// Adds the surfaces of the current entity's brush model.
void R_AddBrushModelSurfaces(SceneEntity *ent);

// [SECTION] WORLD AND MODELS (tr_bsp.cpp, tr_curve.cpp, tr_model.cpp) ----------------

// The first word of every drawable surface record: the tessellator to use.
enum SurfaceType : int32_t {
	SurfaceTypeBad,
	SurfaceTypeSkip,
	SurfaceTypeFace,
	SurfaceTypeGrid,
	SurfaceTypeTriangles,
	SurfaceTypePoly,
	SurfaceTypeMd3,
	SurfaceTypeMdr,
	SurfaceTypeIxm,
	SurfaceTypeFlare,
	SurfaceTypeEntity,
};

// A map vertex as the file holds it, also the vertex of grids and
// triangle surfaces (44 bytes).
struct MapVertex {
	vec3_t xyz;
	float st[2];
	float lightmap[2];
	vec3_t normal;
	byte color[4];
};
static_assert(sizeof(MapVertex) == 44, "a map vertex is 44 bytes");

constexpr int MAX_GRID_SIZE = 65;
constexpr int MAX_PATCH_SIZE = 32;
constexpr int MAX_PATCH_POINTS = 1024;
constexpr int MAX_FACE_POINTS = 64;

struct SurfaceGrid {
	SurfaceType surfaceType;
	int32_t dlightBits;
	vec3_t meshBounds[2];
	vec3_t localOrigin;
	float meshRadius;
	vec3_t lodOrigin;
	float lodRadius;
	int32_t lodFixed;
	int32_t lodStitched;
	int32_t width, height;
	float *widthLodError;
	float *heightLodError;
	MapVertex verts[1];  // width x height, row-major
};

struct FaceSurface {
	SurfaceType surfaceType;
	ClipPlane plane;
	int32_t dlightBits;
	int32_t numPoints;
	int32_t numIndices;
	int32_t ofsIndices;  // bytes from the record's start to the indexes
	float points[1][8];  // x y z, s t, lightmap s t, colour bytes in the last word
};

struct TriangleSurface {
	SurfaceType surfaceType;
	int32_t dlightBits;
	vec3_t bounds[2];
	vec3_t localOrigin;
	float radius;
	int32_t numIndexes;
	int32_t *indexes;
	int32_t numVerts;
	MapVertex *verts;
};

struct FlareSurface {
	SurfaceType surfaceType;
	vec3_t origin;
	vec3_t normal;
	vec3_t color;
};

struct WorldSurface {
	int32_t viewCount;
	Shader *shader;
	int32_t fogIndex;
	SurfaceType *data;
};

struct FogVolume {
	int32_t originalBrushNumber;
	vec3_t bounds[2];
	unsigned colorInt;
	float tcScale;
	float fogColor[3];  // the shader's fog colour and opaque depth
	float depthForOpaque;
	int32_t hasSurface;
	float surface[4];
};

struct WorldNode {
	int32_t contents;  // -1 for decision nodes, 0 for leafs
	int32_t visframe;
	vec3_t mins, maxs;
	WorldNode *parent;
	ClipPlane *plane;
	WorldNode *children[2];
	int32_t cluster;
	int32_t area;
	WorldSurface **firstmarksurface;
	int32_t nummarksurfaces;
};

struct BrushModel {
	vec3_t bounds[2];
	WorldSurface *firstSurface;
	int32_t numSurfaces;
};

struct LightGridPoint {
	byte ambient[3];
	byte directed[3];
	byte latLong[2];
};

struct WorldData {
	char name[MAX_QPATH];
	char baseName[MAX_QPATH];
	int32_t dataSize;
	int32_t numShaders;
	MapShader *shaders;
	BrushModel *bmodels;
	int32_t numBModels;
	int32_t numplanes;
	ClipPlane *planes;
	int32_t numnodes;
	int32_t numDecisionNodes;
	WorldNode *nodes;
	int32_t numsurfaces;
	WorldSurface *surfaces;
	int32_t nummarksurfaces;
	WorldSurface **marksurfaces;
	int32_t numfogs;
	FogVolume *fogs;
	vec3_t lightGridOrigin;
	vec3_t lightGridSize;
	vec3_t lightGridInverseSize;
	int32_t lightGridBounds[3];
	byte *lightGridData;
	int32_t numClusters;
	int32_t clusterBytes;
	const byte *vis;
	byte *novis;
	char *entityString;
	const char *entityParsePoint;
};

enum ModelKind : int32_t { ModelBad, ModelBrush, ModelMesh, ModelMdr, ModelIxm };

struct Model {
	char name[MAX_QPATH];
	ModelKind type;
	int32_t index;
	int32_t dataSize;
	BrushModel *bmodel;
	void *md3[3];
	void *modelData;
	int32_t numLods;
};

extern WorldData s_worldData;
extern SurfaceType skipData;

// tr_model.cpp
void R_ModelInit();
Model *R_AllocModel();
Model *R_GetModelByHandle(qhandle_t index);
void R_ModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs);

// tr_bsp.cpp
void RE_LoadWorldMap(const char *name);
void RE_SetWorldVisData(const byte *vis);
bool R_GetEntityToken(char *buffer, int size);
// Frees what a load under way holds (its file, grids still in zone memory);
// nothing when no load is running.
void R_AbandonWorldLoad();
Shader *R_FindShader(const char *name, int lightmapIndex, bool mipRawImage);
void R_RemapShader(const char *shaderName, const char *newShaderName, const char *timeOffset);

// tr_curve.cpp
SurfaceGrid *R_SubdividePatchToGrid(int width, int height, const MapVertex *points);
SurfaceGrid *R_GridInsertColumn(SurfaceGrid *grid, int column, int row, const vec3_t point, float loderror);
SurfaceGrid *R_GridInsertRow(SurfaceGrid *grid, int row, int column, const vec3_t point, float loderror);
void R_FreeSurfaceGridMesh(SurfaceGrid *grid);
void R_StitchAllPatches();
void R_FixSharedVertexLodError();
void R_MovePatchSurfacesToHunk();
// Surfaces below this number hold hunk grids (the move to the hunk has
// passed them); the loader sets it to 0 before the first grid is made.
extern int r_gridsMoved;
// Frees the grids still in zone memory (a load being abandoned).
void R_FreeZoneGrids();
bool R_MergedWidthPoints(const SurfaceGrid *grid, int offset);
bool R_MergedHeightPoints(const SurfaceGrid *grid, int offset);

// [SECTION] WORLD TRAVERSAL, SKY AND SUN (tr_world.cpp, tr_sky.cpp) ----------------

// tr_world.cpp
// The leaf holding the point; a drop error without a world.
WorldNode *R_PointInLeaf(const vec3_t point);
// The world's visibility row of a cluster, or the all-visible row.
const byte *R_ClusterPVS(int cluster);
// Whether the scene's area mask closes the area (a leaf of area -1 is open).
bool R_AreaClosed(int area);
// Marks the leafs the view's cluster sees, unless nothing changed.
void R_MarkLeaves();
// The dynamic-light bits a face, grid or triangle surface holds (else 0).
int R_SurfaceDlightBits(const SurfaceType *surface);
void R_AddWorldSurface(WorldSurface *surf, int dlightBits);
bool R_inPVS(const vec3_t p1, const vec3_t p2);

// tr_sky.cpp
constexpr int SKY_GRID_POINTS = 9;  // per cube face side: 8 subdivisions
// The sky's shared state: each face's visible range from the last sky
// batch, the clamp of box coordinates, and the cloud layer's tables.
struct SkyState {
	float mins[2][6], maxs[2][6];
	float min, max;
	float cloudTexP[6][SKY_GRID_POINTS][SKY_GRID_POINTS];
	float cloudTexCoords[6][SKY_GRID_POINTS][SKY_GRID_POINTS][2];
};
extern SkyState sky;
// A cube face's point of face coordinates s, t in [-1, 1] at the box's
// distance, and its box texture coordinates (when outSt is given).
void R_MakeSkyVec(float s, float t, int axis, float outSt[2], vec3_t outXYZ);
// Widens the face ranges by a polygon relative to the viewer; vecs holds
// room for one more vertex than nump.
void ClipSkyPolygon(int nump, float *vecs, int stage);
void RB_ClipSkyPolygons(const ShaderTessBuffer *input);
void R_BuildCloudData(ShaderTessBuffer *input);
void R_InitSkyTexCoords(float cloudHeight);
void RB_StageIteratorSky();
void RB_DrawSun(float scale, Shader *shader);

// [SECTION] FLARES AND MARKS (tr_flares.cpp, tr_marks.cpp) -------------------------

constexpr int MAX_FLARES = 256;

// A tracked flare: where a view last saw it and how far it has faded.
struct FlareEntry {
	FlareEntry *next;
	int32_t addedFrame;     // view frame count when last added; -1 new
	int32_t inPortal;
	int32_t frameSceneNum;
	void *surface;          // the flare surface or dynamic light: the key
	int32_t fogNum;
	int32_t fadeTime;       // scene milliseconds
	int32_t visible;
	float drawIntensity;    // 0 .. 1
	int32_t windowX, windowY;
	float eyeZ;             // negative in front of the eye
	vec3_t origin;
	vec3_t color;
};

extern FlareEntry r_flareStructs[MAX_FLARES];
extern FlareEntry *r_activeFlares, *r_inactiveFlares;
extern int flareCoeff;
// The flare code's frame-pacing waits (80 a second at each of its points):
// on, as the platform wants; tests and benchmarks turn them off.
extern bool r_flarePacing;

void R_ClearFlares();
// Records the flare (normal may be null) when the view sees its front.
void RB_AddFlare(void *surface, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal);
void RB_AddDlightFlares();
void RB_RenderFlares();
void RB_TestFlare(FlareEntry *flare);
void RB_RenderFlare(FlareEntry *flare);

// One piece of a projected mark, in the caller's fragment buffer; its
// points are counted in the caller's point buffer.
struct MarkFragment {
	int32_t firstPoint;
	int32_t numPoints;
};
static_assert(sizeof(MarkFragment) == 8, "MarkFragment layout is a module interface");

constexpr int MAX_MARK_POLY_POINTS = 64;
int R_MarkFragments(int numPoints, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
	int maxFragments, void *fragmentBuffer);
// Collects the world surfaces in the box that can take a mark from dir.
void R_BoxSurfaces_r(WorldNode *node, const vec3_t mins, const vec3_t maxs, SurfaceType **list, int listSize,
	int *listLength, const vec3_t dir);
// Clips work polygon 0 by every plane and stores what is left.
void R_AddMarkFragments(int numClipPoints, vec3_t clipPoints[2][MAX_MARK_POLY_POINTS], int numPlanes,
	const vec3_t *normals, const float *dists, int maxPoints, vec3_t pointBuffer, int maxFragments,
	MarkFragment *fragmentBuffer, int *returnedPoints, int *returnedFragments);

// [SECTION] MODEL FILES, SKINS AND FONTS (tr_model.cpp, tr_md3.cpp, tr_skin.cpp, tr_font.cpp)

// An MD3 level in memory: the file's records in host order, rebuilt one
// after another (header, frames, tags, each surface followed by its
// arrays), with offsets from the header (or from a surface) of this layout,
// so walking them stays inside the block.
constexpr int MD3_IDENT = ('3' << 24) + ('P' << 16) + ('L' << 8) + 'V';
constexpr int MD3_VERSION = 15;
constexpr int MD3_MAX_LODS = 3;
constexpr int MD3_MAX_VERTS = 1000;
constexpr int MD3_MAX_TRIANGLES = 2000;
constexpr int MD3_XYZ_SCALE_INVERSE = 64;

struct Md3Frame {
	vec3_t bounds[2];
	vec3_t localOrigin;
	float radius;
	char name[16];
};
struct Md3Tag {
	char name[MAX_QPATH];
	vec3_t origin;
	vec3_t axis[3];
};
struct Md3Header {
	int32_t ident;
	int32_t version;
	char name[MAX_QPATH];
	int32_t flags;
	int32_t numFrames, numTags, numSurfaces, numSkins;
	int32_t ofsFrames, ofsTags, ofsSurfaces, ofsEnd;
};
struct Md3Surface {
	int32_t ident;  // SurfaceTypeMd3 once loaded
	char name[MAX_QPATH];
	int32_t flags;
	int32_t numFrames, numShaders, numVerts, numTriangles;
	int32_t ofsTriangles, ofsShaders, ofsSt, ofsXyzNormals, ofsEnd;
};
struct Md3ShaderRef {
	char name[MAX_QPATH];
	int32_t shaderIndex;
};
struct Md3XyzNormal {
	int16_t xyz[3];
	int16_t normal;  // latitude byte high, longitude byte low
};
static_assert(sizeof(Md3Frame) == 56 && sizeof(Md3Tag) == 112 && sizeof(Md3Header) == 108, "MD3 file records");
static_assert(sizeof(Md3Surface) == 108 && sizeof(Md3ShaderRef) == 68 && sizeof(Md3XyzNormal) == 8, "MD3 file records");

// The record at a checked byte offset from a loaded block.
template <class T> inline T *R_ModelAt(const void *base, int32_t offset)
{
	return reinterpret_cast<T *>(const_cast<byte *>(static_cast<const byte *>(base)) + offset);
}
inline Md3Frame *R_Md3Frames(const Md3Header *h) { return R_ModelAt<Md3Frame>(h, h->ofsFrames); }
inline Md3Tag *R_Md3Tags(const Md3Header *h) { return R_ModelAt<Md3Tag>(h, h->ofsTags); }
inline Md3Surface *R_Md3FirstSurface(const Md3Header *h) { return R_ModelAt<Md3Surface>(h, h->ofsSurfaces); }
inline Md3Surface *R_Md3NextSurface(const Md3Surface *s) { return R_ModelAt<Md3Surface>(s, s->ofsEnd); }

// An MDR model in memory: one block in host order, the frames expanded,
// offsets rewritten for this layout (frames right after the header, each
// surface's vertexes right after its header). Every count, offset and bone
// index in it was checked against the file when it was built.
constexpr int MDR_IDENT = ('5' << 24) + ('M' << 16) + ('D' << 8) + 'R';
constexpr int MDR_VERSION = 2;
constexpr int MDR_MAX_BONES = 128;

struct MdrBone {
	float matrix[3][4];
};
struct MdrFrame {
	vec3_t bounds[2];
	vec3_t localOrigin;
	float radius;
	char name[16];
	MdrBone bones[1];  // the header's bone count of them
};
struct MdrHeader {
	int32_t ident;
	int32_t version;
	char name[MAX_QPATH];
	int32_t numFrames, numBones, ofsFrames;
	int32_t numLODs, ofsLODs;
	int32_t numTags, ofsTags;
	int32_t ofsEnd;
};
struct MdrLod {
	int32_t numSurfaces, ofsSurfaces, ofsEnd;
};
struct MdrSurface {
	int32_t ident;  // SurfaceTypeMdr
	char name[MAX_QPATH];
	char shader[MAX_QPATH];
	int32_t shaderIndex;
	int32_t ofsHeader;  // from this surface back to the header
	int32_t numVerts, ofsVerts;
	int32_t numTriangles, ofsTriangles;
	int32_t numCollapseMap, ofsCollapseMap;
	int32_t ofsEnd;
};
struct MdrWeight {
	int32_t boneIndex;
	float boneWeight;
	vec3_t offset;
};
struct MdrVertex {
	vec3_t normal;
	vec2_t texCoords;
	int32_t numWeights;
	MdrWeight weights[1];  // numWeights of them
};
struct MdrTag {
	int32_t boneIndex;
	char name[32];
};
static_assert(sizeof(MdrHeader) == 104 && sizeof(MdrSurface) == 168 && sizeof(MdrLod) == 12, "MDR records");
static_assert(sizeof(MdrWeight) == 20 && sizeof(MdrTag) == 36 && offsetof(MdrFrame, bones) == 56, "MDR records");
static_assert(offsetof(MdrVertex, weights) == 24, "MDR records");

inline int R_MdrFrameSize(const MdrHeader *h) { return int(offsetof(MdrFrame, bones)) + h->numBones * int(sizeof(MdrBone)); }
inline MdrFrame *R_MdrFrame(const MdrHeader *h, int frame)
{
	return R_ModelAt<MdrFrame>(h, h->ofsFrames + frame * R_MdrFrameSize(h));
}
inline int R_MdrVertexSize(const MdrVertex *v) { return int(offsetof(MdrVertex, weights)) + v->numWeights * int(sizeof(MdrWeight)); }

// A skeletal model in memory (R_LoadIXM): one block holding this record,
// the surfaces, the joint and pose matrices (3 x 4, row by row), bounds and
// the vertex arrays, all checked against the file before it was built.
constexpr int IXM_MAX_JOINTS = 128;
constexpr int IXM_MAX_FILE_SIZE = 16 * 1024 * 1024;
struct IxmModelData;
struct IxmSurface {
	int32_t surfaceType;  // SurfaceTypeIxm
	char name[MAX_QPATH];
	Shader *shader;
	IxmModelData *data;
	int32_t firstVertex, numVertexes;
	int32_t firstTriangle, numTriangles;
};
struct IxmModelData {
	int32_t numVertexes, numTriangles, numFrames, numSurfaces, numJoints, numPoses;
	IxmSurface *surfaces;
	float *positions, *texcoords, *normals, *tangents;
	byte *blendIndexes;
	union {
		byte *b;
		float *f;
	} blendWeights;
	byte *colors;
	int32_t *triangles;
	int32_t blendWeightsType;  // 1 uint8, 7 float
	int32_t *jointParents;
	float *jointMats;  // numJoints matrices; null without joints
	float *poseMats;   // numFrames x numPoses matrices; null without poses
	float *bounds;     // 6 floats a frame; null without bounds
	char *jointNames;
};

struct SkinSurface {
	char name[MAX_QPATH];  // lower case
	Shader *shader;
};
constexpr int MAX_SKIN_SURFACES = 32;
struct Skin {
	char name[MAX_QPATH];
	int32_t numSurfaces;
	SkinSurface *surfaces[MAX_SKIN_SURFACES];
};

// tr_model.cpp
qhandle_t RE_RegisterModel(const char *name);
int R_LerpTag(TagOrientation *tag, qhandle_t handle, int startFrame, int endFrame, float frac, const char *tagName);
void R_Modellist_f();
// A bone format's registration: the file read, loaded by `load`, freed;
// a refusal prints `failure` (with the name) and leaves the model bad.
qhandle_t R_RegisterModelFile(const char *name, Model *mod, bool (*load)(Model *, const byte *, int, const char *),
	const char *failure);
// The bounds of a frame (already in range) of an MD3 or MDR model.
const vec3_t *R_ModelFrameBounds(const Model *mod, int frame);

// tr_md3.cpp
qhandle_t R_RegisterMD3(const char *name, Model *mod);
// Checks a whole MD3 file against its length; false after the warning
// that names what lies outside it, else true with the size of the block
// the level is built into.
bool R_CheckMD3(const char *name, const byte *file, int length, int *size);
int R_ComputeLOD(const SceneEntity *ent);
int R_ComputeFogNum(const Md3Header *header, const SceneEntity *ent);
void R_AddMD3Surfaces(SceneEntity *ent);
// What the model formats share: the shader a custom skin gives a surface
// (with the developer warnings), and the shadow surfaces cg_shadows adds.
Shader *R_SkinShader(const char *surfaceName, qhandle_t customSkin);
// The view cull of an entity between two frames: their spheres (when the
// axes are normalised), then the box of both; counted as MD3 culls.
int R_CullModelFrames(const vec3_t newOrigin, float newRadius, const vec3_t newBounds[2], const vec3_t oldOrigin,
	float oldRadius, const vec3_t oldBounds[2], const SceneEntity *ent);
void R_AddShadowSurfaces(void *surface, const Shader *shader, bool personalModel, int fogNum, int renderfx);
// The unit normal a packed MD3 normal stands for.
void R_Md3DecodeNormal(int16_t packed, vec3_t out);

// tr_mdr.cpp
qhandle_t R_RegisterMDR(const char *name, Model *mod);
void MC_UnCompress(float mat[3][4], const uint16_t comp[12]);
int R_MDRComputeFogNum(const MdrHeader *header, const SceneEntity *ent);
void R_MDRAddAnimSurfaces(SceneEntity *ent);
// The MD3-style tag of that name in an MDR frame (taken into range), or null.
Md3Tag *R_GetAnimTag(const MdrHeader *header, int frame, const char *tagName, Md3Tag *dest);

// tr_ixm.cpp
qhandle_t R_RegisterIXM(const char *name, Model *mod);
bool R_LoadIXM(Model *mod, const byte *buffer, int length, const char *name);
void Matrix34Multiply(const float *a, const float *b, float *out);
void ComputePoseMats(const IxmModelData *data, int frame, int oldframe, float backlerp, float *mats);
int R_IXMLerpTag(TagOrientation *tag, const IxmModelData *data, int startFrame, int endFrame, float frac,
	const char *tagName);
int R_ComputeIXMFogNum(const IxmModelData *data, const SceneEntity *ent);
void R_AddIXMSurfaces(SceneEntity *ent);

// tr_shadows.cpp
// Edge definitions of the batch's triangles from the light direction, and
// the extruded positions (also what R_RenderShadowEdges draws from).
void R_BuildShadowEdges(const vec3_t lightDir);
void R_AddEdgeDef(int i1, int i2, int facing);
// Draws the silhouette quads (when the GL has stencil bits); their count.
int R_RenderShadowEdges();
void RB_ShadowTessEnd();
void RB_ShadowFinish();
// Flattens the batch onto the entity's shadow plane; false (nothing
// changed) when the entity's axes leave no vertical part to project along.
bool RB_ProjectionShadowDeform();

// tr_skin.cpp
void R_InitSkins();
qhandle_t RE_RegisterSkin(const char *name);
Skin *R_GetSkinByHandle(qhandle_t handle);
void R_SkinList_f();

// tr_font.cpp
constexpr int FONT_FILE_SIZE = 20548;
constexpr int MAX_FONTS = 6;
void RE_RegisterFont(const char *fontName, int pointSize, FontInfo *font);
void R_InitFreeType();
void R_DoneFreeType();
extern int registeredFontCount;

// [SECTION] SCREENSHOTS AND VIDEO FRAMES (tr_screenshot.cpp) -------------------------

void R_ScreenShot_f();
void R_ScreenShotJPEG_f();
void R_ScreenshotFilename(int number, char *fileName);
void R_ScreenshotFilenameJPEG(int number, char *fileName);
// Queues the command (a full list drops it, with a warning).
void R_TakeScreenshot(int x, int y, int width, int height, const char *name, bool jpeg, bool silent);
void R_LevelShot();
// Temporary memory holding the frame's rows from *offset (rounded up to the
// pack alignment, and answered), each row padded by *padding bytes.
byte *RB_ReadPixels(int x, int y, int width, int height, int *offset, int *padding);
const byte *RB_TakeScreenshotCmd(const byte *at);
const byte *RB_TakeVideoFrameCmd(const byte *at);
// The numbered-name scans start again from 0 (for tests, whose folders
// change under them).
void R_ResetScreenshotNumbers();
