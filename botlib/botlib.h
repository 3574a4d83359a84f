// Bot library: navigation and intelligence of computer-controlled players.
//
// The one public interface of the library. The server links it once through
// GetBotLibAPI: it hands over a record of engine services (BotLibImport) and
// receives the record of library functions (BotLibExport). Everything else
// the server and its game module do with the library goes through that
// record. Both records hold native function pointers (library and engine are
// one executable), so their slot ORDER is the interface.
//
// Sections (search for "[SECTION]"):
//   CODES, RECORDS (shared with the game module), IMPORT, EXPORT (be_interface)
#pragma once

#include "core/core.h"

// [SECTION] CODES ---------------------------------------------------------------

constexpr int BOTLIB_API_VERSION = 2;

// What control entries and several AI entries answer; 0 is success.
enum BotLibCode : int {
	BotLibOk = 0,
	BotLibNotSetUp = 1,
	BotLibBadEntityNumber = 2,
	BotLibNoAreaFile = 3,
	BotLibCannotOpenAreaFile = 4,
	BotLibBadAreaFileIdent = 5,
	BotLibAreaFileOutOfDate = 6,
	BotLibCannotReadAreaLump = 7,
	BotLibCannotLoadInitialChat = 8,
	BotLibCannotLoadItemWeights = 9,
	BotLibCannotLoadItemConfig = 10,
	BotLibCannotLoadWeaponWeights = 11,
	BotLibCannotLoadWeaponConfig = 12,
};

// Ints in every inventory the game module hands over (slots 84, 85, 114):
// the inventory indexes a weight file may name.
constexpr int BOTLIB_MAX_INVENTORY = 256;
// Bytes of a chat text the library changes in place (slot 69): the size of
// the library's own messages.
constexpr int BOTLIB_MAX_MESSAGE = 256;

// The first argument of the engine's Print service.
enum BotPrintType : int {
	BotPrintMessage = 1,
	BotPrintWarning = 2,
	BotPrintError = 3,
	BotPrintFatal = 4,  // printed; the library goes on
	BotPrintExit = 5,   // the engine ends the current server frame
};

// [SECTION] RECORDS -------------------------------------------------------------
// Records that cross to the server or its game module keep their byte
// layouts (4-byte fields, host byte order); each is pinned by its size.

// What the engine's two trace services fill in.
struct BotTraceResult {
	int32_t allsolid;
	int32_t startsolid;
	float fraction;
	vec3_t endpos;
	vec3_t planeNormal;
	float planeDist;
	uint8_t planeType;
	uint8_t planeSignbits;
	uint8_t planePad[2];
	float exp_dist;
	int32_t sidenum;
	char surfaceName[16];
	int32_t surfaceFlags;
	int32_t surfaceValue;
	int32_t contents;
	int32_t ent;
};
static_assert(sizeof(BotTraceResult) == 84);

// One entity as the navigation mirrors it (export slot 0 copies it out).
struct AasEntityInfo {
	int32_t valid;
	int32_t type;
	int32_t flags;
	float ltime;
	float update_time;
	int32_t number;
	vec3_t origin;
	vec3_t angles;
	vec3_t old_origin;
	vec3_t lastvisorigin;
	vec3_t mins;
	vec3_t maxs;
	int32_t groundent;
	int32_t solid;
	int32_t modelindex;
	int32_t modelindex2;
	int32_t frame;
	int32_t event;
	int32_t eventParm;
	int32_t powerups;
	int32_t weapon;
	int32_t legsAnim;
	int32_t torsoAnim;
};
static_assert(sizeof(AasEntityInfo) == 140);

// One entity as the game module reports it each frame.
struct BotEntityUpdate {
	int32_t type;
	int32_t flags;
	vec3_t origin;
	vec3_t angles;
	vec3_t old_origin;
	vec3_t mins;
	vec3_t maxs;
	int32_t groundent;
	int32_t solid;
	int32_t modelindex;
	int32_t modelindex2;
	int32_t frame;
	int32_t event;
	int32_t eventParm;
	int32_t powerups;
	int32_t weapon;
	int32_t legsAnim;
	int32_t torsoAnim;
};
static_assert(sizeof(BotEntityUpdate) == 112);

// What export slot 8 tells of one area.
struct AasAreaInfo {
	int32_t contents;
	int32_t flags;
	int32_t presencetype;
	int32_t cluster;
	vec3_t mins;
	vec3_t maxs;
	vec3_t center;
};
static_assert(sizeof(AasAreaInfo) == 52);

// Action bits of a BotInput the library sets; EA_Action ORs in any others
// the game module passes.
enum BotActionFlags : int32_t {
	ActionAttack = 0x1,
	ActionUse = 0x2,
	ActionRespawn = 0x8,
	ActionJump = 0x10,
	ActionMoveUp = 0x20,
	ActionCrouch = 0x80,
	ActionMoveDown = 0x100,
	ActionMoveForward = 0x200,
	ActionMoveBack = 0x800,
	ActionMoveLeft = 0x1000,
	ActionMoveRight = 0x2000,
	ActionDelayedJump = 0x8000,
	ActionTalk = 0x10000,
	ActionGesture = 0x20000,
	ActionWalk = 0x80000,
	ActionJumpedLastFrame = 0x10000000,
};

// One client's gathered input of a bot frame.
struct BotInput {
	float thinktime;
	vec3_t dir;
	float speed;
	vec3_t viewangles;
	int32_t actionflags;
	int32_t weapon;
};
static_assert(sizeof(BotInput) == 40);

// What the game module tells the movement AI of its bot each frame.
struct BotInitMove {
	vec3_t origin;
	vec3_t velocity;
	vec3_t viewoffset;
	int32_t entitynum;
	int32_t client;
	float thinktime;
	int32_t presencetype;
	vec3_t viewangles;
	int32_t or_moveflags;
};
static_assert(sizeof(BotInitMove) == 68);

// Bits of a move state's move flags.
enum BotMoveFlags : int32_t {
	MoveFlagJumpingBarrier = 0x1,
	MoveFlagOnGround = 0x2,
	MoveFlagSwimming = 0x4,
	MoveFlagAgainstLadder = 0x8,
	MoveFlagWaterJumping = 0x10,
	MoveFlagTeleported = 0x20,
	MoveFlagGrapplePull = 0x40,
	MoveFlagActiveGrapple = 0x80,
	MoveFlagGrappleReset = 0x100,
	MoveFlagWalkSlowly = 0x200,
};

// What one movement step toward a goal gives back.
struct BotMoveResult {
	int32_t failure;
	int32_t type;
	int32_t blocked;
	int32_t blockentity;
	int32_t traveltype;
	int32_t flags;
	int32_t weapon;
	vec3_t movedir;
	vec3_t ideal_viewangles;
};
static_assert(sizeof(BotMoveResult) == 52);

// A place a bot wants to reach.
struct BotGoal {
	vec3_t origin;
	int32_t areanum;
	vec3_t mins;
	vec3_t maxs;
	int32_t entitynum;
	int32_t number;
	int32_t flags;
	int32_t iteminfo;
};
static_assert(sizeof(BotGoal) == 56);

// One token of a module's script file (export slot 128); a string comes
// without its double quotes.
struct HandleToken {
	int32_t type;
	int32_t subtype;
	int32_t intvalue;
	float floatvalue;
	char string[1024];
};
static_assert(sizeof(HandleToken) == 1040);

// A box's way through the navigation areas (part of a predicted movement).
struct AasTraceResult {
	int32_t startsolid;
	float fraction;
	vec3_t endpos;
	int32_t ent;        // entity hit
	int32_t lastarea;   // last area passed
	int32_t area;       // area that stopped the trace; 0 solid space or an entity
	int32_t planenum;   // the stopping plane, facing the start
};
static_assert(sizeof(AasTraceResult) == 36);

// Where a predicted movement of export slot 21 ends, and why.
struct PredictedMovement {
	vec3_t endpos;
	int32_t endarea;
	vec3_t velocity;
	AasTraceResult trace;
	int32_t presencetype;
	int32_t stopevent;
	int32_t endcontents;
	float time;
	int32_t frames;
};
static_assert(sizeof(PredictedMovement) == 84);

// A projectile as the weapon configuration describes it.
struct ProjectileInfo {
	char name[80];
	char model[80];
	int32_t flags;
	float gravity;
	int32_t damage;
	float radius;
	int32_t visdamage;
	int32_t damagetype;
	int32_t healthinc;
	float push;
	float detonation;
	float bounce;
	float bouncefric;
	float bouncestop;
};
static_assert(sizeof(ProjectileInfo) == 208);

// A weapon as the weapon configuration describes it (export slot 115
// copies it out), with a copy of its projectile.
struct WeaponInfo {
	int32_t valid;
	int32_t number;
	char name[80];
	char model[80];
	int32_t level;
	int32_t weaponindex;
	int32_t flags;
	char projectile[80];
	int32_t numprojectiles;
	float hspread;
	float vspread;
	float speed;
	float acceleration;
	vec3_t recoil;
	vec3_t offset;
	vec3_t angleoffset;
	float extrazvelocity;
	int32_t ammoamount;
	int32_t ammoindex;
	float activate;
	float reload;
	float spinup;
	float spindown;
	ProjectileInfo proj;
};
static_assert(sizeof(WeaponInfo) == 552);

// A console message as export slot 57 copies it out.
struct BotConsoleMessage {
	int32_t handle;
	float time;
	int32_t type;
	char message[BOTLIB_MAX_MESSAGE];
};
static_assert(sizeof(BotConsoleMessage) == 268);

// One variable of a match: the offset is a signed byte, so a variable that
// starts at position 128 or later reads as unset.
struct MatchVariable {
	int8_t offset;
	int8_t pad[3];
	int32_t length;
};
static_assert(sizeof(MatchVariable) == 8);

// What export slot 66 fills in the game module's memory.
struct BotMatch {
	char string[BOTLIB_MAX_MESSAGE];
	int32_t type;
	int32_t subtype;
	MatchVariable variables[8];
};
static_assert(sizeof(BotMatch) == 328);

// What export slot 18 predicts of a route.
struct PredictedRoute {
	vec3_t endpos;
	int32_t endarea;
	int32_t stopevent;       // the RouteStopEvent that ended it, 0 for none
	int32_t endcontents;
	int32_t endtravelflags;
	int32_t numareas;        // not written by the prediction
	int32_t time;
};
static_assert(sizeof(PredictedRoute) == 36);

// One goal of export slot 19: an area a route may pass without being much
// longer than the direct one.
struct AlternativeRouteGoal {
	vec3_t origin;  // the area's centre
	int32_t areanum;
	uint16_t starttraveltime;
	uint16_t goaltraveltime;
	uint16_t extratraveltime;  // start + goal - direct, 16-bit
	uint8_t reserved[2];       // never written
};
static_assert(sizeof(AlternativeRouteGoal) == 24);

// Stop events of a route prediction.
enum RouteStopEvent : int {
	RSE_NONE = 0,
	RSE_NOROUTE = 1,
	RSE_USETRAVELTYPE = 2,
	RSE_ENTERCONTENTS = 4,
	RSE_ENTERAREA = 8,
};

// [SECTION] IMPORT --------------------------------------------------------------
// The engine's services, filled by the server; the library keeps a copy.

struct BotLibImport {
	void (*Print)(int type, const char *fmt, ...) KVJW_PRINTF(2, 3);
	void (*Trace)(BotTraceResult *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int passent, int contentmask);
	void (*EntityTrace)(BotTraceResult *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int entnum, int contentmask);
	int (*PointContents)(const vec3_t point);
	int (*inPVS)(const vec3_t p1, const vec3_t p2);
	char *(*BSPEntityData)();
	void (*BSPModelMinsMaxsOrigin)(int modelnum, const vec3_t angles, vec3_t mins, vec3_t maxs, vec3_t origin);
	void (*BotClientCommand)(int client, const char *command);
	void *(*GetMemory)(int size);
	void (*FreeMemory)(void *ptr);
	int (*AvailableMemory)();
	void *(*HunkAlloc)(int size);
	int (*FS_FOpenFile)(const char *qpath, FileHandle *file, int mode);
	int (*FS_Read)(void *buffer, int len, FileHandle f);
	int (*FS_Write)(const void *buffer, int len, FileHandle f);
	void (*FS_FCloseFile)(FileHandle f);
	int (*FS_Seek)(FileHandle f, long offset, int origin);
	int (*DebugLineCreate)();
	void (*DebugLineDelete)(int line);
	void (*DebugLineShow)(int line, const vec3_t start, const vec3_t end, int color);
	int (*DebugPolygonCreate)(int color, int numPoints, const vec3_t *points);
	void (*DebugPolygonDelete)(int id);
};
constexpr int BOTLIB_IMPORT_SLOTS = 22;
static_assert(sizeof(BotLibImport) == BOTLIB_IMPORT_SLOTS * sizeof(void (*)()));

// [SECTION] EXPORT (be_interface.cpp) -------------------------------------------
// The library's functions, in slot order. Points are three floats.

struct BotLibExport {
	// navigation: 0-21
	void (*AAS_EntityInfo)(int entnum, AasEntityInfo *info);                           // 0
	int (*AAS_Initialized)();                                                          // 1
	void (*AAS_PresenceTypeBoundingBox)(int presencetype, vec3_t mins, vec3_t maxs);   // 2
	float (*AAS_Time)();                                                               // 3
	int (*AAS_PointAreaNum)(const vec3_t point);                                       // 4
	int (*AAS_PointReachabilityAreaIndex)(const vec3_t point);                         // 5
	int (*AAS_TraceAreas)(const vec3_t start, const vec3_t end, int *areas, vec3_t *points, int maxareas);  // 6
	int (*AAS_BBoxAreas)(const vec3_t absmins, const vec3_t absmaxs, int *areas, int maxareas);             // 7
	int (*AAS_AreaInfo)(int areanum, AasAreaInfo *info);                               // 8
	int (*AAS_PointContents)(const vec3_t point);                                      // 9
	int (*AAS_NextBSPEntity)(int ent);                                                 // 10
	int (*AAS_ValueForBSPEpairKey)(int ent, const char *key, char *value, int size);   // 11
	int (*AAS_VectorForBSPEpairKey)(int ent, const char *key, vec3_t v);               // 12
	int (*AAS_FloatForBSPEpairKey)(int ent, const char *key, float *value);            // 13
	int (*AAS_IntForBSPEpairKey)(int ent, const char *key, int *value);                // 14
	int (*AAS_AreaReachability)(int areanum);                                          // 15
	int (*AAS_AreaTravelTimeToGoalArea)(int areanum, const vec3_t origin, int goalareanum, int travelflags);  // 16
	int (*AAS_EnableRoutingArea)(int areanum, int enable);                             // 17
	int (*AAS_PredictRoute)(PredictedRoute *route, int areanum, const vec3_t origin, int goalareanum, int travelflags,
		int maxareas, int maxtime, int stopevent, int stopcontents, int stoptfl, int stopareanum);          // 18
	int (*AAS_AlternativeRouteGoals)(const vec3_t start, int startareanum, const vec3_t goal, int goalareanum, int travelflags,
		AlternativeRouteGoal *altroutegoals, int maxaltroutegoals, int type);                            // 19
	int (*AAS_Swimming)(const vec3_t origin);                                          // 20
	int (*AAS_PredictClientMovement)(PredictedMovement *move, int entnum, const vec3_t origin, int presencetype,
		int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
		int stopevent, int stopareanum, int visualize);                                                  // 21

	// elementary actions: 22-45
	void (*EA_Command)(int client, const char *command);    // 22
	void (*EA_Say)(int client, const char *str);            // 23
	void (*EA_SayTeam)(int client, const char *str);        // 24
	void (*EA_Action)(int client, int action);              // 25
	void (*EA_Gesture)(int client);                         // 26
	void (*EA_Talk)(int client);                            // 27
	void (*EA_Attack)(int client);                          // 28
	void (*EA_Use)(int client);                             // 29
	void (*EA_Respawn)(int client);                         // 30
	void (*EA_MoveUp)(int client);                          // 31
	void (*EA_MoveDown)(int client);                        // 32
	void (*EA_MoveForward)(int client);                     // 33
	void (*EA_MoveBack)(int client);                        // 34
	void (*EA_MoveLeft)(int client);                        // 35
	void (*EA_MoveRight)(int client);                       // 36
	void (*EA_Crouch)(int client);                          // 37
	void (*EA_SelectWeapon)(int client, int weapon);        // 38
	void (*EA_Jump)(int client);                            // 39
	void (*EA_DelayedJump)(int client);                     // 40
	void (*EA_Move)(int client, const vec3_t dir, float speed);  // 41
	void (*EA_View)(int client, const vec3_t viewangles);   // 42
	void (*EA_EndRegular)(int client, float thinktime);     // 43
	void (*EA_GetInput)(int client, float thinktime, BotInput *input);  // 44
	void (*EA_ResetInput)(int client);                      // 45

	// characters: 46-52
	int (*BotLoadCharacter)(const char *charfile, float skill);                          // 46
	void (*BotFreeCharacter)(int character);                                             // 47
	float (*Characteristic_Float)(int character, int index);                             // 48
	float (*Characteristic_BFloat)(int character, int index, float min, float max);      // 49
	int (*Characteristic_Integer)(int character, int index);                             // 50
	int (*Characteristic_BInteger)(int character, int index, int min, int max);          // 51
	void (*Characteristic_String)(int character, int index, char *buf, int size);        // 52

	// chat: 53-72
	int (*BotAllocChatState)();                                                          // 53
	void (*BotFreeChatState)(int handle);                                                // 54
	void (*BotQueueConsoleMessage)(int chatstate, int type, const char *message);        // 55
	void (*BotRemoveConsoleMessage)(int chatstate, int handle);                          // 56
	int (*BotNextConsoleMessage)(int chatstate, BotConsoleMessage *cm);                  // 57
	int (*BotNumConsoleMessages)(int chatstate);                                         // 58
	void (*BotInitialChat)(int chatstate, const char *type, int mcontext, const char *var0, const char *var1,
		const char *var2, const char *var3, const char *var4, const char *var5, const char *var6, const char *var7);  // 59
	int (*BotNumInitialChats)(int chatstate, const char *type);                          // 60
	int (*BotReplyChat)(int chatstate, const char *message, int mcontext, int vcontext, const char *var0, const char *var1,
		const char *var2, const char *var3, const char *var4, const char *var5, const char *var6, const char *var7);  // 61
	int (*BotChatLength)(int chatstate);                                                 // 62
	void (*BotEnterChat)(int chatstate, int clientto, int sendto);                       // 63
	void (*BotGetChatMessage)(int chatstate, char *buf, int size);                       // 64
	int (*StringContains)(const char *str1, const char *str2, int casesensitive);        // 65
	int (*BotFindMatch)(const char *str, BotMatch *match, unsigned int context);         // 66
	void (*BotMatchVariable)(BotMatch *match, int variable, char *buf, int size);        // 67
	void (*UnifyWhiteSpaces)(char *string);                                              // 68
	void (*BotReplaceSynonyms)(char *string, unsigned int context);                      // 69
	int (*BotLoadChatFile)(int chatstate, const char *chatfile, const char *chatname);   // 70
	void (*BotSetChatGender)(int chatstate, int gender);                                 // 71
	void (*BotSetChatName)(int chatstate, const char *name, int client);                 // 72

	// goals: 73-101
	void (*BotResetGoalState)(int goalstate);                                            // 73
	void (*BotResetAvoidGoals)(int goalstate);                                           // 74
	void (*BotRemoveFromAvoidGoals)(int goalstate, int number);                          // 75
	void (*BotPushGoal)(int goalstate, const BotGoal *goal);                             // 76
	void (*BotPopGoal)(int goalstate);                                                   // 77
	void (*BotEmptyGoalStack)(int goalstate);                                            // 78
	void (*BotDumpAvoidGoals)(int goalstate);                                            // 79
	void (*BotDumpGoalStack)(int goalstate);                                             // 80
	void (*BotGoalName)(int number, char *name, int size);                               // 81
	int (*BotGetTopGoal)(int goalstate, BotGoal *goal);                                  // 82
	int (*BotGetSecondGoal)(int goalstate, BotGoal *goal);                               // 83
	int (*BotChooseLTGItem)(int goalstate, const vec3_t origin, const int *inventory, int travelflags);  // 84
	int (*BotChooseNBGItem)(int goalstate, const vec3_t origin, const int *inventory, int travelflags,
		const BotGoal *ltg, float maxtime);                                                          // 85
	int (*BotTouchingGoal)(const vec3_t origin, const BotGoal *goal);                    // 86
	int (*BotItemGoalInVisButNotVisible)(int viewer, const vec3_t eye, const vec3_t viewangles, const BotGoal *goal);  // 87
	int (*BotGetLevelItemGoal)(int index, const char *classname, BotGoal *goal);         // 88
	int (*BotGetNextCampSpotGoal)(int num, BotGoal *goal);                               // 89
	int (*BotGetMapLocationGoal)(const char *name, BotGoal *goal);                       // 90
	float (*BotAvoidGoalTime)(int goalstate, int number);                                // 91
	void (*BotSetAvoidGoalTime)(int goalstate, int number, float avoidtime);             // 92
	void (*BotInitLevelItems)();                                                         // 93
	void (*BotUpdateEntityItems)();                                                      // 94
	int (*BotLoadItemWeights)(int goalstate, const char *filename);                      // 95
	void (*BotFreeItemWeights)(int goalstate);                                           // 96
	void (*BotInterbreedGoalFuzzyLogic)(int parent1, int parent2, int child);            // 97
	void (*BotSaveGoalFuzzyLogic)(int goalstate, const char *filename);                  // 98
	void (*BotMutateGoalFuzzyLogic)(int goalstate, float range);                         // 99
	int (*BotAllocGoalState)(int client);                                                // 100
	void (*BotFreeGoalState)(int handle);                                                // 101

	// movement: 102-113
	void (*BotResetMoveState)(int movestate);                                            // 102
	void (*BotMoveToGoal)(BotMoveResult *result, int movestate, const BotGoal *goal, int travelflags);  // 103
	int (*BotMoveInDirection)(int movestate, const vec3_t dir, float speed, int type);   // 104
	void (*BotResetAvoidReach)(int movestate);                                           // 105
	void (*BotResetLastAvoidReach)(int movestate);                                       // 106
	int (*BotReachabilityArea)(const vec3_t origin, int testground);                     // 107
	int (*BotMovementViewTarget)(int movestate, const BotGoal *goal, int travelflags, float lookahead, vec3_t target);  // 108
	int (*BotPredictVisiblePosition)(const vec3_t origin, int areanum, const BotGoal *goal, int travelflags, vec3_t target);  // 109
	int (*BotAllocMoveState)();                                                          // 110
	void (*BotFreeMoveState)(int handle);                                                // 111
	void (*BotInitMoveState)(int handle, const BotInitMove *initmove);                   // 112
	void (*BotAddAvoidSpot)(int movestate, const vec3_t origin, float radius, int type); // 113

	// weapons: 114-119
	int (*BotChooseBestFightWeapon)(int weaponstate, const int *inventory);              // 114
	void (*BotGetWeaponInfo)(int weaponstate, int weapon, WeaponInfo *weaponinfo);       // 115
	int (*BotLoadWeaponWeights)(int weaponstate, const char *filename);                  // 116
	int (*BotAllocWeaponState)();                                                        // 117
	void (*BotFreeWeaponState)(int weaponstate);                                         // 118
	void (*BotResetWeaponState)(int weaponstate);                                        // 119

	// genetic selection: 120
	int (*GeneticParentsAndChildSelection)(int numranks, const float *ranks, int *parent1, int *parent2, int *child);  // 120

	// library control: 121-124
	int (*BotLibSetup)();                                                                // 121
	int (*BotLibShutdown)();                                                             // 122
	int (*BotLibVarSet)(const char *var_name, const char *value);                        // 123
	int (*BotLibVarGet)(const char *var_name, char *value, int size);                    // 124

	// script sources for every module: 125-129
	int (*PC_AddGlobalDefine)(const char *string);                                       // 125
	int (*PC_LoadSourceHandle)(const char *filename);                                    // 126
	int (*PC_FreeSourceHandle)(int handle);                                              // 127
	int (*PC_ReadTokenHandle)(int handle, HandleToken *token);                           // 128
	int (*PC_SourceFileAndLine)(int handle, char *filename, int *line);                  // 129

	// frames, maps and entities: 130-133
	int (*BotLibStartFrame)(float time);                                                 // 130
	int (*BotLibLoadMap)(const char *mapname);                                           // 131
	int (*BotLibUpdateEntity)(int ent, const BotEntityUpdate *bue);                      // 132
	int (*Test)(int parm0, const char *parm1, const vec3_t parm2, const vec3_t parm3);   // 133
};
constexpr int BOTLIB_EXPORT_SLOTS = 134;
static_assert(sizeof(BotLibExport) == BOTLIB_EXPORT_SLOTS * sizeof(void (*)()));

// Copies the engine's services, fills the export record and answers it;
// null (with a message through the copied Print) for any version but 2.
BotLibExport *GetBotLibAPI(int apiVersion, BotLibImport *import);
