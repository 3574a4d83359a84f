// The navigation world: the area-file records, the world record every
// navigation unit shares, the map's entity list and the engine queries.
// Internal to the bot library (tests include it too).
//
// Sections (search for "[SECTION]"):
//   FILE (records and be_aas_file), WORLD (AasWorld), MAIN (be_aas_main),
//   BSP (be_aas_bspjw), then the units built on them:
//   SAMPLE, ENTITY, MOVE, REACH, CLUSTER, OPTIMIZE, ROUTE, ROUTEALT, DEBUG.
#pragma once

#include "botlib/be_local.h"

// [SECTION] FILE (be_aas_file.cpp) ----------------------------------------------
// The file is little-endian; these records hold host order once loaded.
// Their in-memory layout is the file's, so a lump is read into its block
// as is and converted in place.

constexpr int32_t AAS_IDENT = 0x53414145;  // "EAAS" read as a little-endian int
constexpr int32_t AAS_VERSION_OLD = 4;     // header not scrambled
constexpr int32_t AAS_VERSION = 5;         // header bytes 8-123 scrambled
constexpr int AAS_NUM_LUMPS = 14;
constexpr int AAS_HEADER_SIZE = 124;
// Header bytes from here on are scrambled in a version-5 file.
constexpr int AAS_SCRAMBLE_START = 8;
// The scramble's multiplier: the value area files in circulation use.
constexpr int AAS_SCRAMBLE_MULTIPLIER = 119;

enum AasLumpNumber : int {
	AASLUMP_BBOXES,
	AASLUMP_VERTEXES,
	AASLUMP_PLANES,
	AASLUMP_EDGES,
	AASLUMP_EDGEINDEX,
	AASLUMP_FACES,
	AASLUMP_FACEINDEX,
	AASLUMP_AREAS,
	AASLUMP_AREASETTINGS,
	AASLUMP_REACHABILITY,
	AASLUMP_NODES,
	AASLUMP_PORTALS,
	AASLUMP_PORTALINDEX,
	AASLUMP_CLUSTERS,
};

struct AasLump {
	int32_t fileofs;
	int32_t filelen;
};

struct AasFileHeader {
	int32_t ident;
	int32_t version;
	int32_t bspchecksum;
	AasLump lumps[AAS_NUM_LUMPS];
};
static_assert(sizeof(AasFileHeader) == AAS_HEADER_SIZE);

enum AreaContents : int32_t {
	AREACONTENTS_WATER = 0x1,
	AREACONTENTS_LAVA = 0x2,
	AREACONTENTS_SLIME = 0x4,
	AREACONTENTS_CLUSTERPORTAL = 0x8,
	AREACONTENTS_ROUTEPORTAL = 0x20,
	AREACONTENTS_TELEPORTER = 0x40,
	AREACONTENTS_JUMPPAD = 0x80,
	AREACONTENTS_DONOTENTER = 0x100,
	AREACONTENTS_VIEWPORTAL = 0x200,
	AREACONTENTS_NOTTEAM1 = 0x800,
	AREACONTENTS_NOTTEAM2 = 0x1000,
};

enum AreaFlags : int32_t {
	AREA_GROUNDED = 0x1,
	AREA_LADDER = 0x2,
	AREA_LIQUID = 0x4,
	AREA_DISABLED = 0x8,
	AREA_BRIDGE = 0x10,
	AREA_WEAPONJUMP = 0x2000,
};

enum PresenceType : int32_t {
	PRESENCE_NONE = 1,
	PRESENCE_NORMAL = 2,
	PRESENCE_CROUCH = 4,
};

enum FaceFlags : int32_t {
	FACE_SOLID = 0x1,
	FACE_LADDER = 0x2,
	FACE_GROUND = 0x4,
};

// The low 24 bits of a reachability's travel type name its kind, below this.
constexpr int AAS_MAX_TRAVELTYPES = 32;
constexpr int32_t TRAVELTYPE_MASK = 0xffffff;
constexpr int32_t TRAVELFLAG_NOTTEAM1 = 0x01000000;
constexpr int32_t TRAVELFLAG_NOTTEAM2 = 0x02000000;

struct AasBoundingBox {
	int32_t presencetype;
	int32_t flags;
	vec3_t mins, maxs;
};
static_assert(sizeof(AasBoundingBox) == 32);

using AasVertex = vec3_t;
static_assert(sizeof(AasVertex) == 12);

struct AasPlane {
	vec3_t normal;
	float dist;
	int32_t type;
};
static_assert(sizeof(AasPlane) == 20);

struct AasEdge {
	int32_t v[2];
};
static_assert(sizeof(AasEdge) == 8);

using AasEdgeIndex = int32_t;
using AasFaceIndex = int32_t;
using AasPortalIndex = int32_t;

struct AasFace {
	int32_t planenum;
	int32_t faceflags;
	int32_t numedges;
	int32_t firstedge;
	int32_t frontarea;
	int32_t backarea;
};
static_assert(sizeof(AasFace) == 24);

struct AasArea {
	int32_t areanum;
	int32_t numfaces;
	int32_t firstface;
	vec3_t mins, maxs, center;
};
static_assert(sizeof(AasArea) == 48);

struct AasAreaSettings {
	int32_t contents;
	int32_t areaflags;
	int32_t presencetype;
	int32_t cluster;  // negative: minus the portal number of a portal area
	int32_t clusterareanum;
	int32_t numreachableareas;
	int32_t firstreachablearea;
};
static_assert(sizeof(AasAreaSettings) == 28);

struct AasReachability {
	int32_t areanum;  // destination
	int32_t facenum;  // not always a face number: readers check it
	int32_t edgenum;  // not always an edge number: readers check it
	vec3_t start, end;
	int32_t traveltype;
	uint16_t traveltime;
	uint8_t pad[2];
};
static_assert(sizeof(AasReachability) == 44);

struct AasNode {
	int32_t planenum;
	int32_t children[2];  // > 0 a node, < 0 minus an area, 0 solid
};
static_assert(sizeof(AasNode) == 12);

struct AasPortal {
	int32_t areanum;
	int32_t frontcluster;
	int32_t backcluster;
	int32_t clusterareanum[2];
};
static_assert(sizeof(AasPortal) == 20);

struct AasCluster {
	int32_t numareas;
	int32_t numreachabilityareas;
	int32_t numportals;
	int32_t firstportal;
};
static_assert(sizeof(AasCluster) == 16);

// Record size and name of each lump, in lump order.
struct AasLumpInfo {
	int recordSize;
	const char *name;
};
extern const AasLumpInfo aas_lumpinfo[AAS_NUM_LUMPS];

int AAS_LoadAASFile(const char *filename);
int AAS_WriteAASFile(const char *filename);
void AAS_DumpAASData();
void AAS_SwapAASData();
void AAS_DData(unsigned char *data, int size);
// Every count, index and range of the loaded lumps against each other; on
// a violation prints what is wrong (file, lump, record, field) and gives 0.
int AAS_ValidateAASData(const char *filename);

// [SECTION] WORLD ---------------------------------------------------------------
// Records of the units that fill these members; each unit defines its own.

struct AasLink;
struct BspLink;
struct RoutingCache;
struct RoutingUpdate;
struct ReversedReachability;
struct ReachabilityAreas;

// One entity as navigation mirrors it, with its area and leaf links.
struct AasEntity {
	AasEntityInfo i;
	AasLink *areas;
	BspLink *leaves;
	int relink;  // a map load dropped its links: the next update links it again
};

struct AasWorld {
	// state
	int loaded;
	int initialized;
	int savefile;  // reachabilities or clusters computed: write the file again
	int bspchecksum;
	float time;
	int numframes;
	// names
	char filename[MAX_QPATH];
	char mapname[MAX_QPATH];
	// lumps, in lump order; index lumps count entries
	int numbboxes;
	AasBoundingBox *bboxes;
	int numvertexes;
	AasVertex *vertexes;
	int numplanes;
	AasPlane *planes;
	int numedges;
	AasEdge *edges;
	int edgeindexsize;
	AasEdgeIndex *edgeindex;
	int numfaces;
	AasFace *faces;
	int faceindexsize;
	AasFaceIndex *faceindex;
	int numareas;
	AasArea *areas;
	int numareasettings;
	AasAreaSettings *areasettings;
	int reachabilitysize;
	AasReachability *reachability;
	int numnodes;
	AasNode *nodes;
	int numportals;
	AasPortal *portals;
	int portalindexsize;
	AasPortalIndex *portalindex;
	int numclusters;
	AasCluster *clusters;
	// reachability computation: 1 at its start, then the next area; the
	// area count + 2 when nothing is left to do
	int reachabilityProgress;
	// link heap and the entities linked in each area
	AasLink *linkheap;
	int linkheapsize;
	AasLink *freelinks;
	AasLink **arealinkedentities;
	// entities
	int maxentities;
	int maxclients;
	AasEntity *entities;
	// routing
	int travelflagfortype[AAS_MAX_TRAVELTYPES];
	int *areacontentstravelflags;
	RoutingUpdate *areaupdate;
	RoutingUpdate *portalupdate;
	int frameroutingupdates;
	ReversedReachability *reversedreachability;
	uint16_t ***areatraveltimes;  // [area][outgoing reachability][incoming link]
	RoutingCache ***clusterareacache;
	RoutingCache **portalcache;
	RoutingCache *oldestcache;
	RoutingCache *newestcache;
	int *portalmaxtraveltimes;
	int *reachabilityareaindex;
	ReachabilityAreas *reachabilityareas;
};

extern AasWorld aasworld;

// [SECTION] MAIN (be_aas_main.cpp) ---------------------------------------------

extern LibraryVariable *saveroutingcache;

void AAS_Error(const char *fmt, ...) KVJW_PRINTF(1, 2);
int AAS_Loaded();
void AAS_SetInitialized();
int AAS_LoadFiles(const char *mapname);
void AAS_ContinueInit(float time);
void AAS_ProjectPointOntoVector(const vec3_t point, const vec3_t vStart, const vec3_t vEnd, vec3_t vProj);

// [SECTION] BSP (be_aas_bspjw.cpp) ---------------------------------------------

constexpr int MAX_BSPENTITIES = 2048;

struct BspEpair {
	char *key;
	char *value;
	BspEpair *next;
};

struct BspEntity {
	BspEpair *epairs;
};

struct BspWorld {
	int loaded;
	int entdatasize;  // bytes of the text, terminator included
	char *dentdata;
	int numentities;  // one more than the entities: slot 0 is never used
	BspEntity entities[MAX_BSPENTITIES];
};

extern BspWorld bspworld;

BotTraceResult AAS_Trace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int passent,
	int contentmask);
int AAS_EntityCollision(int entnum, const vec3_t start, const vec3_t boxmins, const vec3_t boxmaxs, const vec3_t end,
	int contentmask, BotTraceResult *trace);
int AAS_inPVS(const vec3_t p1, const vec3_t p2);
int AAS_inPHS(const vec3_t p1, const vec3_t p2);
void AAS_BSPModelMinsMaxsOrigin(int modelnum, const vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin);
BspLink *AAS_BSPLinkEntity(const vec3_t absmins, const vec3_t absmaxs, int entnum, int modelnum);
void AAS_UnlinkFromBSPLeaves(BspLink *leaves);
int AAS_BoxEntities(const vec3_t absmins, const vec3_t absmaxs, int *list, int maxcount);
int AAS_BSPTraceLight(const vec3_t start, const vec3_t end, vec3_t endpos, int *red, int *green, int *blue);
int AAS_LoadBSPFile();
void AAS_DumpBSPData();
void AAS_FreeBSPEntities();
void AAS_ParseBSPEntities();
int AAS_BSPEntityInRange(int ent);
// What atoi reads of a text, held to the int range (atoi itself is
// undefined beyond it).
int AAS_IntOfText(const char *text);

// [SECTION] SAMPLE (be_aas_sample.cpp) -----------------------------------------

// The engine's contents bits that navigation reads.
constexpr int BOTCONTENTS_SOLID = 1;
constexpr int BOTCONTENTS_LAVA = 8;
constexpr int BOTCONTENTS_SLIME = 16;
constexpr int BOTCONTENTS_WATER = 32;
constexpr int BOTCONTENTS_LIQUID = BOTCONTENTS_LAVA | BOTCONTENTS_SLIME | BOTCONTENTS_WATER;
constexpr int BOTCONTENTS_PLAYERCLIP = 0x10000;
// What entity collision in the areas traces against.
constexpr int AAS_ENTITY_CONTENTS = BOTCONTENTS_SOLID | BOTCONTENTS_PLAYERCLIP;

// Depth of the fixed stacks of the three tree walks.
constexpr int AAS_WALK_STACK = 127;
// The link heap's size is held to this many links.
constexpr int AAS_MAX_LINKS_BOUND = 1 << 20;
// The world's own entity, never linked into areas.
constexpr int AAS_WORLD_ENTITY = 1022;

// One (entity, area) pair: in the area's list and in the entity's chain.
struct AasLink {
	int entnum;
	int areanum;
	AasLink *next_ent, *prev_ent;    // the area's list (the free list uses next_ent)
	AasLink *next_area, *prev_area;  // the entity's chain
};

extern int numaaslinks;
// Tree walks of AAS_AASLinkEntity so far (what an entity update costs).
extern int aaslinkwalks;

void AAS_InitAASLinkHeap();
void AAS_FreeAASLinkHeap();
void AAS_InitAASLinkedEntities();
void AAS_FreeAASLinkedEntities();
AasLink *AAS_AllocAASLink();
void AAS_DeAllocAASLink(AasLink *link);
AasLink *AAS_AASLinkEntity(const vec3_t absmins, const vec3_t absmaxs, int entnum);
AasLink *AAS_LinkEntityClientBBox(const vec3_t absmins, const vec3_t absmaxs, int entnum, int presencetype);
void AAS_UnlinkFromAreas(AasLink *areas);
int AAS_PointPresenceType(const vec3_t point);
int AAS_AreaPresenceType(int areanum);
int AAS_AreaCluster(int areanum);
const AasPlane *AAS_PlaneFromNum(int planenum);
AasTraceResult AAS_TraceClientBBox(const vec3_t start, const vec3_t end, int presencetype, int passent);
int AAS_AreaEntityCollision(int areanum, const vec3_t start, const vec3_t end, int presencetype, int passent,
	AasTraceResult *trace);
int AAS_PointInsideFace(int facenum, const vec3_t point, float epsilon);
int AAS_InsideFace(const AasFace *face, const vec3_t pnormal, const vec3_t point, float epsilon);
void AAS_FacePlane(int facenum, vec3_t normal, float *dist);
int AAS_BoxOnPlaneSide2(const vec3_t absmins, const vec3_t absmaxs, const AasPlane *p);
float AAS_BoxOriginDistanceFromPlane(const vec3_t normal, const vec3_t mins, const vec3_t maxs, int side);
const AasFace *AAS_AreaGroundFace(int areanum, const vec3_t point);
const AasFace *AAS_TraceEndFace(const AasTraceResult *trace);

// [SECTION] ENTITY (be_aas_entity.cpp) -----------------------------------------

// What AAS_EntityBSPData hands out.
struct BspEntityData {
	vec3_t origin, angles, absmins, absmaxs;
	int solid;
	int modelnum;
};

void AAS_ResetEntityLinks();
void AAS_InvalidateEntities();
void AAS_UnlinkInvalidEntities();
int AAS_EntityModelindex(int entnum);
int AAS_EntityType(int entnum);
int AAS_EntityModelNum(int entnum);
void AAS_EntityOrigin(int entnum, vec3_t origin);
void AAS_EntitySize(int entnum, vec3_t mins, vec3_t maxs);
void AAS_EntityBSPData(int entnum, BspEntityData *entdata);
int AAS_OriginOfMoverWithModelNum(int modelnum, vec3_t origin);
int AAS_NextEntity(int entnum);
int AAS_NearestEntity(const vec3_t origin, int modelindex);
int AAS_BestReachableEntityArea(int entnum);

// [SECTION] MOVE (be_aas_move.cpp) ---------------------------------------------

struct AasSettings {
	float phys_friction, phys_stopspeed, phys_gravity, phys_waterfriction, phys_watergravity;
	float phys_maxvelocity, phys_maxwalkvelocity, phys_maxcrouchvelocity, phys_maxswimvelocity;
	float phys_walkaccelerate, phys_airaccelerate, phys_swimaccelerate;
	float phys_maxstep, phys_maxsteepness, phys_maxwaterjump, phys_maxbarrier, phys_jumpvel;
	float phys_falldelta5, phys_falldelta10;
	float rs_waterjump, rs_teleport, rs_barrierjump, rs_startcrouch, rs_startgrapple, rs_startwalkoffledge;
	float rs_startjump, rs_rocketjump, rs_bfgjump, rs_jumppad, rs_aircontrolledjumppad, rs_funcbob;
	float rs_startelevator, rs_falldamage5, rs_falldamage10, rs_maxfallheight, rs_maxjumpfallheight;
};
static_assert(sizeof(AasSettings) == 36 * sizeof(float));

extern AasSettings aassettings;

enum StopEvent : int {
	SE_HITGROUND = 1,
	SE_LEAVEGROUND = 2,
	SE_ENTERWATER = 4,
	SE_ENTERSLIME = 8,
	SE_ENTERLAVA = 16,
	SE_HITGROUNDDAMAGE = 32,
	SE_GAP = 64,
	SE_TOUCHJUMPPAD = 128,
	SE_TOUCHTELEPORTER = 256,
	SE_ENTERAREA = 512,
	SE_HITGROUNDAREA = 1024,
	SE_HITBOUNDINGBOX = 2048,
	SE_TOUCHCLUSTERPORTAL = 4096,
};

void AAS_InitSettings();
int AAS_ClientMovementPrediction(PredictedMovement *move, int entnum, const vec3_t origin, int presencetype,
	int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
	int stopevent, int stopareanum, const vec3_t mins, const vec3_t maxs, int visualize);
int AAS_ClientMovementHitBBox(PredictedMovement *move, int entnum, const vec3_t origin, int presencetype, int onground,
	const vec3_t velocity, const vec3_t cmdmove, int cmdframes, int maxframes, float frametime, const vec3_t mins,
	const vec3_t maxs, int visualize);
int AAS_OnGround(const vec3_t origin, int presencetype, int passent);
int AAS_AgainstLadder(const vec3_t origin);
int AAS_DropToFloor(vec3_t origin, const vec3_t mins, const vec3_t maxs);
int AAS_HorizontalVelocityForJump(float zvel, const vec3_t start, const vec3_t end, float *velocity);
float AAS_WeaponJumpZVelocity(const vec3_t origin, float radiusdamage);
float AAS_RocketJumpZVelocity(const vec3_t origin);
float AAS_BFGJumpZVelocity(const vec3_t origin);
void AAS_JumpReachRunStart(const AasReachability *reach, vec3_t runstart);
int AAS_ClipToBBox(AasTraceResult *trace, const vec3_t start, const vec3_t end, int presencetype, const vec3_t mins,
	const vec3_t maxs);
void AAS_Accelerate(vec3_t velocity, float frametime, const vec3_t wishdir, float wishspeed, float accel);
void AAS_ApplyFriction(vec3_t vel, float friction, float stopspeed, float frametime);
void AAS_SetMovedir(const vec3_t angles, vec3_t movedir);
void AAS_TestMovementPrediction(int entnum, const vec3_t origin, const vec3_t dir);

// [SECTION] REACH (be_aas_reach.cpp) -------------------------------------------

enum TravelType : int {
	TRAVEL_INVALID = 1,
	TRAVEL_WALK = 2,
	TRAVEL_CROUCH = 3,
	TRAVEL_BARRIERJUMP = 4,
	TRAVEL_JUMP = 5,
	TRAVEL_LADDER = 6,
	TRAVEL_WALKOFFLEDGE = 7,
	TRAVEL_SWIM = 8,
	TRAVEL_WATERJUMP = 9,
	TRAVEL_TELEPORT = 10,
	TRAVEL_ELEVATOR = 11,
	TRAVEL_ROCKETJUMP = 12,
	TRAVEL_BFGJUMP = 13,
	TRAVEL_GRAPPLEHOOK = 14,
	TRAVEL_DOUBLEJUMP = 15,
	TRAVEL_RAMPJUMP = 16,
	TRAVEL_STRAFEJUMP = 17,
	TRAVEL_JUMPPAD = 18,
	TRAVEL_FUNCBOB = 19,
};

// Pairs each pair pass turned away before its edge or face search, since
// the computation began (what the benchmark reports).
struct AasReachabilityRejects {
	int swim, equalfloor, step, ladder, jump, grapple, weaponjump;
};
extern AasReachabilityRejects aasreachrejects;

// Records of the reachability heap of one computation.
constexpr int AAS_MAX_REACHABILITYSIZE = 65536;
extern int numlreachabilities;

void AAS_InitReachability();
int AAS_ContinueInitReachability();
// Frees the heap and per-area lists of a computation cut off by a map load
// or a shut-down (nothing when none runs).
void AAS_FreeReachabilityComputation();
void AAS_SetupReachabilityHeap();
void AAS_ShutDownReachabilityHeap();
// A record of the heap, null when it is used up.
struct LinkedReachability;
LinkedReachability *AAS_AllocReachability();
int AAS_ReachabilityExists(int area1num, int area2num);
void AAS_StoreReachability();
int AAS_BestReachableLinkArea(const AasLink *areas);
int AAS_BestReachableArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs, vec3_t goalorigin);
int AAS_GetJumpPadInfo(int ent, vec3_t areastart, vec3_t absmins, vec3_t absmaxs, vec3_t velocity);
int AAS_BestReachableFromJumpPadArea(const vec3_t origin, const vec3_t mins, const vec3_t maxs);
void AAS_SetWeaponJumpAreaFlags();
int AAS_TravelFlagsForTeam(int ent);
int AAS_AreaCrouch(int areanum);
int AAS_AreaSwim(int areanum);
int AAS_AreaLiquid(int areanum);
int AAS_AreaGrounded(int areanum);
int AAS_AreaLadder(int areanum);
int AAS_AreaLava(int areanum);
int AAS_AreaSlime(int areanum);
int AAS_AreaClusterPortal(int areanum);
int AAS_AreaTeleporter(int areanum);
int AAS_AreaJumpPad(int areanum);
int AAS_AreaDoNotEnter(int areanum);
void AAS_FaceCenter(int facenum, vec3_t center);
float AAS_FaceArea(int facenum);
float AAS_AreaGroundFaceArea(int areanum);
float AAS_AreaVolume(int areanum);
float AAS_FallDelta(float distance);
float AAS_MaxJumpHeight(float phys_jumpvel);
float AAS_MaxJumpDistance(float phys_jumpvel);
int AAS_FallDamageDistance();
unsigned short AAS_BarrierJumpTravelTime();
int AAS_NearbySolidOrGap(const vec3_t start, const vec3_t end);
int VectorBetweenVectors(const vec3_t v, const vec3_t v1, const vec3_t v2);
void VectorMiddle(const vec3_t v1, const vec3_t v2, vec3_t middle);
float VectorDistance(const vec3_t v1, const vec3_t v2);
int AAS_Reachability_Swim(int area1num, int area2num);
int AAS_Reachability_EqualFloorHeight(int area1num, int area2num);
int AAS_Reachability_Step_Barrier_WaterJump_WalkOffLedge(int area1num, int area2num);
void AAS_Reachability_WalkOffLedge(int areanum);
int AAS_Reachability_Ladder(int area1num, int area2num);
void AAS_Reachability_Teleport();
void AAS_Reachability_Jump(int area1num, int area2num);
void AAS_Reachability_Grapple(int area1num, int area2num);
int AAS_Reachability_WeaponJump(int area1num, int area2num);
void AAS_Reachability_JumpPad();
void AAS_Reachability_FuncBobbing();
float AAS_ClosestEdgePoints(const vec3_t v1, const vec3_t v2, const vec3_t v3, const vec3_t v4, const AasPlane *plane1,
	const AasPlane *plane2, vec3_t beststart1, vec3_t bestend1, vec3_t beststart2, vec3_t bestend2, float bestdist);
void AAS_Reachability_Elevator();

// [SECTION] CLUSTER (be_aas_cluster.cpp) ---------------------------------------

void AAS_InitClustering();
int AAS_CheckAreaForPossiblePortals(int areanum);
int AAS_ConnectedAreas(const int *areanums, int numareas);
// Upkeep of finished tables: every area loses its portal bit; a cluster's
// areas lose their cluster number; portals forget a cluster on either side.
void AAS_RemoveAllPortals();
void AAS_ClearCluster(int clusternum);
void AAS_RemovePortalsClusterReference(int clusternum);

// [SECTION] OPTIMIZE (be_aas_optimize.cpp) -------------------------------------

void AAS_Optimize();

// [SECTION] ROUTE (be_aas_route.cpp) -------------------------------------------

void AAS_InitRouting();
void AAS_FreeRoutingCaches();
void AAS_WriteRouteCache();
// 1 when the route-cache file of the map was read; a damaged one is
// dropped whole, with a message.
int AAS_ReadRouteCache();
void AAS_RoutingInfo();
void AAS_InitTravelFlagFromType();
int AAS_TravelFlagForType(int traveltype);
int AAS_AreaContentsTravelFlags(int areanum);
unsigned short AAS_AreaTravelTime(int areanum, const vec3_t start, const vec3_t end);
int AAS_FreeOldestCache();
int AAS_AreaRouteToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags, int *traveltime,
	int *reachnum);
int AAS_AreaReachabilityToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags);
void AAS_ReachabilityFromNum(int num, AasReachability *reach);
int AAS_NextAreaReachability(int areanum, int reachnum);
int AAS_NextModelReachability(int num, int modelnum);
int AAS_RandomGoalArea(int areanum, int travelflags, int *goalareanum, vec3_t goalorigin);
int AAS_NearestHideArea(int srcnum, const vec3_t origin, int areanum, int enemynum, const vec3_t enemyorigin,
	int enemyareanum, int travelflags);
void AAS_CreateAllRoutingCache();
int AAS_AreaVisible(int srcarea, int destarea);
int AAS_BridgeWalkable(int areanum);
float DistancePointToLine(const vec3_t v1, const vec3_t v2, const vec3_t point);

// [SECTION] ROUTEALT (be_aas_routealt.cpp) -------------------------------------

void AAS_InitAlternativeRouting();
void AAS_ShutdownAlternativeRouting();

// [SECTION] DEBUG (be_aas_debug.cpp) -------------------------------------------
// Colours are the server's debug colour numbers.

void AAS_ClearShownDebugLines();
void AAS_ClearShownPolygons();
// 1 when the line is shown, 0 when no line slot (or server slot) was free.
int AAS_DebugLine(const vec3_t start, const vec3_t end, int color);
void AAS_PermanentLine(const vec3_t start, const vec3_t end, int color);
void AAS_ShowPolygon(int color, int numpoints, const vec3_t *points);
void AAS_DrawCross(const vec3_t origin, float size, int color);
void AAS_DrawPermanentCross(const vec3_t origin, float size, int color);
void AAS_DrawPlaneCross(const vec3_t point, const vec3_t normal, float dist, int type, int color);
void AAS_DrawArrow(const vec3_t start, const vec3_t end, int linecolor, int arrowcolor);
void AAS_ShowBoundingBox(const vec3_t origin, const vec3_t mins, const vec3_t maxs);
void AAS_ShowFace(int facenum);
void AAS_ShowFacePolygon(int facenum, int color, int flip);
void AAS_ShowArea(int areanum, int groundfacesonly);
void AAS_ShowAreaPolygons(int areanum, int color, int groundfacesonly);
void AAS_FloodAreas(const vec3_t origin);
void AAS_ShowReachability(const AasReachability *reach);
void AAS_ShowReachableAreas(int areanum);
