// Collision model: the map's clipping data, traces, point contents, leaf,
// cluster and area queries, area portals and curved surfaces. This header
// holds what the other subsystems call; the clip map's records and the
// curved-surface builder's working types are in cm_local.h.
//
// Sections: RECORDS (the map file's format and the records that cross the
// interface), LOAD (cm_load.cpp), TEST (cm_test.cpp), TRACE (cm_trace.cpp),
// DEBUG (cm_patch.cpp).
#pragma once

#include "core/core.h"

// [SECTION] RECORDS -----------------------------------------------------------

constexpr int MAP_VERSION = 46;
constexpr int HEADER_LUMPS = 17;
constexpr int MAP_HEADER_SIZE = 8 + HEADER_LUMPS * 8;

enum MapLumpIndex : int32_t {
	LUMP_ENTITIES = 0,
	LUMP_SHADERS = 1,
	LUMP_PLANES = 2,
	LUMP_NODES = 3,
	LUMP_LEAFS = 4,
	LUMP_LEAFSURFACES = 5,
	LUMP_LEAFBRUSHES = 6,
	LUMP_MODELS = 7,
	LUMP_BRUSHES = 8,
	LUMP_BRUSHSIDES = 9,
	LUMP_DRAWVERTS = 10,
	LUMP_DRAWINDEXES = 11,
	LUMP_FOGS = 12,
	LUMP_SURFACES = 13,
	LUMP_LIGHTMAPS = 14,
	LUMP_LIGHTGRID = 15,
	LUMP_VISIBILITY = 16,
};

// A lump's place in the file, and the 144-byte header that lists them.
struct MapLump {
	int32_t fileofs;
	int32_t filelen;
};

struct MapHeader {
	byte ident[4];  // not checked
	int32_t version;
	MapLump lumps[HEADER_LUMPS];
};
static_assert(sizeof(MapHeader) == MAP_HEADER_SIZE, "the map header is 144 bytes");

// Sizes of the file records.
constexpr int MAP_SHADER_SIZE = 72, MAP_PLANE_SIZE = 16, MAP_NODE_SIZE = 36, MAP_LEAF_SIZE = 48,
	MAP_MODEL_SIZE = 40, MAP_BRUSH_SIZE = 12, MAP_BRUSHSIDE_SIZE = 8, MAP_DRAWVERT_SIZE = 44,
	MAP_SURFACE_SIZE = 104, MAP_FOG_SIZE = 72;

constexpr int MST_PLANAR = 1, MST_PATCH = 2, MST_TRIANGLE_SOUP = 3, MST_FLARE = 4;

// Handles 254 and 255 are the temporary capsule and box; inline models stop
// below them so that no map model can ever be mistaken for either.
constexpr int CAPSULE_MODEL_HANDLE = 254;
constexpr int BOX_MODEL_HANDLE = 255;
constexpr int MAX_SUBMODELS = CAPSULE_MODEL_HANDLE;
// A snapshot carries 32 bytes of area bits.
constexpr int MAX_MAP_AREAS = 256;
constexpr int CONTENTS_SOLID = 1;
constexpr int CONTENTS_LAVA = 8;
constexpr int CONTENTS_SLIME = 16;
constexpr int CONTENTS_WATER = 32;
constexpr int CONTENTS_FOG = 64;
constexpr int CONTENTS_AREAPORTAL = 0x8000;
constexpr int CONTENTS_PLAYERCLIP = 0x10000;
constexpr int CONTENTS_MONSTERCLIP = 0x20000;
constexpr int CONTENTS_BODY = 0x2000000;
constexpr int CONTENTS_CORPSE = 0x4000000;
constexpr int CONTENTS_TRIGGER = 0x40000000;

constexpr float SURFACE_CLIP_EPSILON = 0.125f;

typedef int32_t ClipHandle;

struct MapShader {
	char shader[64];
	int32_t surfaceFlags;
	int32_t contentFlags;
};

// The result of one sweep or position test; it crosses into game-module
// memory and the bot library, so its 56-byte layout is fixed.
struct TraceResult {
	int32_t allsolid;
	int32_t startsolid;
	float fraction;
	vec3_t endpos;
	ClipPlane plane;
	int32_t surfaceFlags;
	int32_t contents;
	int32_t entityNum;
};
static_assert(sizeof(TraceResult) == 56, "TraceResult layout is an interface");

// [SECTION] LOAD (cm_load.cpp) ------------------------------------------------

// What every reader of a map file shares (the clip map here, the world of
// the renderer). The header of a file that holds at least MAP_HEADER_SIZE
// bytes, read from little-endian.
void CM_ReadMapHeader(const byte *file, MapHeader *header);
// Whether a lump lies wholly inside a file of `length` bytes.
bool CM_LumpInside(const MapLump &lump, int64_t length);
// `count` shader records from `in` (names cut at 63 characters).
void CM_ReadMapShaders(const byte *in, int count, MapShader *out);

void CM_LoadMap(const char *name, int clientload, int *checksum);
// The same load from a map file already in memory (the file path reads the
// file and hands it here). The buffer is only read.
void CM_LoadMapFromBuffer(const char *name, const void *buffer, int length, int clientload, int *checksum);
void CM_ClearMap();
// Frees the file and forgets the half-built map of a load under way (nothing
// otherwise), so a drop raised while loading leaves no partly filled clip map
// to query. It is the load's abandon step (Com_BeginLoad): every error raised
// during a load goes through it first.
void CM_AbandonLoad();
ClipHandle CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, int capsule);
void CM_ModelBounds(ClipHandle model, vec3_t mins, vec3_t maxs);
ClipHandle CM_InlineModel(int index);
int CM_NumInlineModels();
char *CM_EntityString();
unsigned CM_LumpChecksum(int lump);
unsigned CM_Checksum();

// [SECTION] TEST (cm_test.cpp) ------------------------------------------------

int CM_PointLeafnum(const vec3_t p);
int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listsize, int *lastLeaf);
int CM_LeafCluster(int leafnum);
int CM_LeafArea(int leafnum);
int CM_NumClusters();
byte *CM_ClusterPVS(int cluster);
int CM_AreasConnected(int area1, int area2);
int CM_WriteAreaBits(byte *buffer, int area);
void CM_AdjustAreaPortalState(int area1, int area2, int open);
void CM_FloodAreaConnections();
int CM_PointContents(const vec3_t p, ClipHandle model);
int CM_TransformedPointContents(const vec3_t p, ClipHandle model, const vec3_t origin, const vec3_t angles);
int CM_BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2);
int CM_BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t point);

// [SECTION] TRACE (cm_trace.cpp) ----------------------------------------------

void CM_BoxTrace(TraceResult *results, const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs,
	ClipHandle model, int brushmask, int capsule);
void CM_TransformedBoxTrace(TraceResult *results, const vec3_t start, const vec3_t end, const vec3_t mins,
	const vec3_t maxs, ClipHandle model, int brushmask, const vec3_t origin, const vec3_t angles, int capsule);

// [SECTION] DEBUG (cm_patch.cpp) ---------------------------------------------

// Draws the facets of the surface a sweep hit last while r_debugSurface is
// 1 (the hit facet in colour 4), otherwise the bot library's polygons.
void CM_DrawDebugSurface(DebugPolygonFunc drawPoly);
