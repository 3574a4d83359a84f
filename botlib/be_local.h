// Bot library internals shared by its source files (tests include it too).
//
// Sections (search for "[SECTION]"):
//   INTERFACE (be_interface), LIBVAR (l_libvar), MEMORY (l_memory),
//   LOG (l_log), CRC (l_crc), then the units behind the export slots, one
//   section each: AAS (be_aas_*), EA (be_ea), CHARACTERS (be_ai_char),
//   CHAT (be_ai_chat), GOALS (be_ai_goal), MOVE (be_ai_move), WEAPONS
//   (be_ai_weap), WEIGHTS (be_ai_weight, be_ai_gen), PRECOMPILER (l_precomp).
#pragma once

#include "botlib/botlib.h"

// [SECTION] INTERFACE (be_interface.cpp) ---------------------------------------

struct BotLibGlobals {
	int botlibsetup;   // 1 once set-up has succeeded
	int maxentities;
	int maxclients;
	float time;        // cleared at set-up; the navigation keeps its own clock
};

// The folder under which the bot files (weights, weapons, characters,
// chats) are looked up.
constexpr const char *BOTFILESBASEFOLDER = "botfiles";

// Tables sized by these two never grow past this many entries.
constexpr int BOTLIB_MAX_TABLE_ENTRIES = 4096;

extern BotLibImport botimport;
extern BotLibExport be_botlib_export;
extern BotLibGlobals botlibglobals;
extern int botlibsetup;
extern int botDeveloper;

// One step of set-up with what takes it down again. Set-up runs them in
// table order; tests replace a step to prove that a failure is undone.
struct BotLibSetupStep {
	int (*setup)();
	void (*shutdown)();
};
enum BotLibSetupStepIndex : int {
	BOTLIB_STEP_AAS,
	BOTLIB_STEP_EA,
	BOTLIB_STEP_WEAPON,
	BOTLIB_STEP_GOAL,
	BOTLIB_STEP_CHAT,
	BOTLIB_STEP_MOVE,
	BOTLIB_NUM_SETUP_STEPS
};
extern BotLibSetupStep botlibsetupsteps[BOTLIB_NUM_SETUP_STEPS];

int Export_BotLibSetup();
int Export_BotLibShutdown();
int Export_BotLibVarSet(const char *var_name, const char *value);
int Export_BotLibVarGet(const char *var_name, char *value, int size);
int Export_BotLibStartFrame(float time);
int Export_BotLibLoadMap(const char *mapname);
int Export_BotLibUpdateEntity(int ent, const BotEntityUpdate *bue);
int BotExportTest(int parm0, const char *parm1, const vec3_t parm2, const vec3_t parm3);
// Processor time in milliseconds, the budget clock of long computations.
int Sys_MilliSeconds();
// 1 when the library is set up, else prints the refusal naming the caller.
int BotLibSetup(const char *str);
int ValidEntityNumber(int num, const char *str);
int ValidClientNumber(int num, const char *str);
// The entry of a per-bot state table (1..count, entry 0 unused) for a handle
// a game module passed: out of range and empty slots each print their
// message of the kind ("%s state handle %d out of range\n", "invalid %s
// state %d\n") and give null.
template <class State> State *BotStateFromHandle(State *const *table, int count, int handle, const char *kind)
{
	if (handle <= 0 || handle > count) {
		botimport.Print(BotPrintFatal, "%s state handle %d out of range\n", kind, handle);
		return nullptr;
	}
	if (!table[handle]) {
		botimport.Print(BotPrintFatal, "invalid %s state %d\n", kind, handle);
		return nullptr;
	}
	return table[handle];
}

// [SECTION] LIBVAR (l_libvar.cpp) ----------------------------------------------

struct LibraryVariable {
	char *name;
	char *string;
	int flags;
	int modified;
	float value;
	LibraryVariable *next;
};

extern LibraryVariable *libvarlist;

float LibVarStringValue(const char *string);
LibraryVariable *LibVarAlloc(const char *var_name);
void LibVarDeAlloc(LibraryVariable *v);
void LibVarDeAllocAll();
LibraryVariable *LibVarGet(const char *var_name);
const char *LibVarGetString(const char *var_name);
float LibVarGetValue(const char *var_name);
LibraryVariable *LibVar(const char *var_name, const char *value);
float LibVarValue(const char *var_name, const char *value);
const char *LibVarString(const char *var_name, const char *value);
void LibVarSet(const char *var_name, const char *value);
int LibVarChanged(const char *var_name);
void LibVarSetNotModified(const char *var_name);
// Whole-number readings, saturated to the int range (a long digit string
// reads as a float beyond it).
int LibVarFloatToInt(float value);
int LibVarInteger(const char *var_name, const char *value);
int LibVarGetInteger(const char *var_name);

// [SECTION] MEMORY (l_memory.cpp) ----------------------------------------------

// Zone bytes that blocks sized by outside text (script texts, token
// copies) leave free: the engine's zone ends the program when it runs out.
constexpr int BOTLIB_ZONE_FLOOR = 1048576;

constexpr uint32_t MEM_ID = 0x12345678u;    // block from the engine's zone
constexpr uint32_t HUNK_ID = 0x87654321u;   // block from the engine's hunk

void *GetMemory(int size);
void *GetClearedMemory(int size);
void *GetHunkMemory(int size);
void *GetClearedHunkMemory(int size);
void FreeMemory(void *ptr);
int AvailableMemory();
void PrintUsedMemorySize();
void PrintMemoryLabels();
// A zone copy of a string, freed with FreeMemory.
char *BotLibCopyString(const char *s);

// [SECTION] LOG (l_log.cpp) ----------------------------------------------------

void Log_Open(const char *filename);
void Log_Close();
void Log_Shutdown();
void Log_Write(const char *fmt, ...) KVJW_PRINTF(1, 2);
void Log_WriteTimeStamped(const char *fmt, ...) KVJW_PRINTF(1, 2);
FILE *Log_FilePointer();
void Log_Flush();

// [SECTION] CRC (l_crc.cpp) ----------------------------------------------------

void CRC_Init(unsigned short *crcvalue);
void CRC_ProcessByte(unsigned short *crcvalue, byte data);
unsigned short CRC_Value(unsigned short crcvalue);
unsigned short CRC_ProcessString(const unsigned char *data, int length);
void CRC_ContinueProcessString(unsigned short *crc, const unsigned char *data, int length);

// [SECTION] AAS (be_aas_*.cpp) -------------------------------------------------
// The export slots of navigation; the world itself is in be_aas.h.

int AAS_Setup();
void AAS_Shutdown();
int AAS_LoadMap(const char *mapname);
int AAS_StartFrame(float time);
int AAS_UpdateEntity(int entnum, const BotEntityUpdate *state);

void AAS_EntityInfo(int entnum, AasEntityInfo *info);
int AAS_Initialized();
void AAS_PresenceTypeBoundingBox(int presencetype, vec3_t mins, vec3_t maxs);
float AAS_Time();
int AAS_PointAreaNum(const vec3_t point);
int AAS_PointReachabilityAreaIndex(const vec3_t point);
int AAS_TraceAreas(const vec3_t start, const vec3_t end, int *areas, vec3_t *points, int maxareas);
int AAS_BBoxAreas(const vec3_t absmins, const vec3_t absmaxs, int *areas, int maxareas);
int AAS_AreaInfo(int areanum, AasAreaInfo *info);
int AAS_PointContents(const vec3_t point);
int AAS_NextBSPEntity(int ent);
int AAS_ValueForBSPEpairKey(int ent, const char *key, char *value, int size);
int AAS_VectorForBSPEpairKey(int ent, const char *key, vec3_t v);
int AAS_FloatForBSPEpairKey(int ent, const char *key, float *value);
int AAS_IntForBSPEpairKey(int ent, const char *key, int *value);
int AAS_AreaReachability(int areanum);
int AAS_AreaTravelTimeToGoalArea(int areanum, const vec3_t origin, int goalareanum, int travelflags);
int AAS_EnableRoutingArea(int areanum, int enable);
int AAS_PredictRoute(PredictedRoute *route, int areanum, const vec3_t origin, int goalareanum, int travelflags,
	int maxareas, int maxtime, int stopevent, int stopcontents, int stoptfl, int stopareanum);
int AAS_AlternativeRouteGoals(const vec3_t start, int startareanum, const vec3_t goal, int goalareanum, int travelflags,
	AlternativeRouteGoal *altroutegoals, int maxaltroutegoals, int type);
int AAS_Swimming(const vec3_t origin);
int AAS_PredictClientMovement(PredictedMovement *move, int entnum, const vec3_t origin, int presencetype,
	int onground, const vec3_t velocity, const vec3_t cmdmove, int cmdframes, int maxframes, float frametime,
	int stopevent, int stopareanum, int visualize);

// [SECTION] EA (be_ea.cpp) -----------------------------------------------------
// One BotInput per client; a client number outside 0 .. maxclients - 1 is
// reported and the call does nothing.

int EA_Setup();
void EA_Shutdown();
void EA_Command(int client, const char *command);
void EA_Say(int client, const char *str);
void EA_SayTeam(int client, const char *str);
void EA_Action(int client, int action);
void EA_Gesture(int client);
void EA_Talk(int client);
void EA_Attack(int client);
void EA_Use(int client);
void EA_Respawn(int client);
void EA_MoveUp(int client);
void EA_MoveDown(int client);
void EA_MoveForward(int client);
void EA_MoveBack(int client);
void EA_MoveLeft(int client);
void EA_MoveRight(int client);
void EA_Crouch(int client);
void EA_SelectWeapon(int client, int weapon);
void EA_Jump(int client);
void EA_DelayedJump(int client);
void EA_Move(int client, const vec3_t dir, float speed);
void EA_View(int client, const vec3_t viewangles);
void EA_EndRegular(int client, float thinktime);
void EA_GetInput(int client, float thinktime, BotInput *input);
void EA_ResetInput(int client);
void EA_Walk(int client);
void EA_Tell(int client, int clientto, const char *str);
void EA_UseItem(int client, const char *it);
void EA_DropItem(int client, const char *it);
void EA_UseInv(int client, const char *inv);
void EA_DropInv(int client, const char *inv);

// [SECTION] CHARACTERS (be_ai_char.cpp) ----------------------------------------

void BotShutdownCharacters();
int BotLoadCharacter(const char *charfile, float skill);
void BotFreeCharacter(int character);
float Characteristic_Float(int character, int index);
float Characteristic_BFloat(int character, int index, float min, float max);
int Characteristic_Integer(int character, int index);
int Characteristic_BInteger(int character, int index, int min, int max);
void Characteristic_String(int character, int index, char *buf, int size);

// [SECTION] CHAT (be_ai_chat.cpp) ----------------------------------------------
// The chat records and internal operations are in be_ai_chat.h.

int BotSetupChatAI();
void BotShutdownChatAI();
int BotAllocChatState();
void BotFreeChatState(int handle);
void BotQueueConsoleMessage(int chatstate, int type, const char *message);
void BotRemoveConsoleMessage(int chatstate, int handle);
int BotNextConsoleMessage(int chatstate, BotConsoleMessage *cm);
int BotNumConsoleMessages(int chatstate);
void BotInitialChat(int chatstate, const char *type, int mcontext, const char *var0, const char *var1,
	const char *var2, const char *var3, const char *var4, const char *var5, const char *var6, const char *var7);
int BotNumInitialChats(int chatstate, const char *type);
int BotReplyChat(int chatstate, const char *message, int mcontext, int vcontext, const char *var0, const char *var1,
	const char *var2, const char *var3, const char *var4, const char *var5, const char *var6, const char *var7);
int BotChatLength(int chatstate);
void BotEnterChat(int chatstate, int clientto, int sendto);
void BotGetChatMessage(int chatstate, char *buf, int size);
int StringContains(const char *str1, const char *str2, int casesensitive);
int BotFindMatch(const char *str, BotMatch *match, unsigned int context);
void BotMatchVariable(BotMatch *match, int variable, char *buf, int size);
void UnifyWhiteSpaces(char *string);
void BotReplaceSynonyms(char *string, unsigned int context);
int BotLoadChatFile(int chatstate, const char *chatfile, const char *chatname);
void BotSetChatGender(int chatstate, int gender);
void BotSetChatName(int chatstate, const char *name, int client);

// [SECTION] GOALS (be_ai_goal.cpp) ---------------------------------------------

int BotSetupGoalAI();
void BotShutdownGoalAI();
void BotResetGoalState(int goalstate);
void BotResetAvoidGoals(int goalstate);
void BotRemoveFromAvoidGoals(int goalstate, int number);
void BotPushGoal(int goalstate, const BotGoal *goal);
void BotPopGoal(int goalstate);
void BotEmptyGoalStack(int goalstate);
void BotDumpAvoidGoals(int goalstate);
void BotDumpGoalStack(int goalstate);
void BotGoalName(int number, char *name, int size);
int BotGetTopGoal(int goalstate, BotGoal *goal);
int BotGetSecondGoal(int goalstate, BotGoal *goal);
int BotChooseLTGItem(int goalstate, const vec3_t origin, const int *inventory, int travelflags);
int BotChooseNBGItem(int goalstate, const vec3_t origin, const int *inventory, int travelflags, const BotGoal *ltg, float maxtime);
int BotTouchingGoal(const vec3_t origin, const BotGoal *goal);
int BotItemGoalInVisButNotVisible(int viewer, const vec3_t eye, const vec3_t viewangles, const BotGoal *goal);
int BotGetLevelItemGoal(int index, const char *classname, BotGoal *goal);
int BotGetNextCampSpotGoal(int num, BotGoal *goal);
int BotGetMapLocationGoal(const char *name, BotGoal *goal);
float BotAvoidGoalTime(int goalstate, int number);
void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime);
void BotInitLevelItems();
void BotUpdateEntityItems();
int BotLoadItemWeights(int goalstate, const char *filename);
void BotFreeItemWeights(int goalstate);
void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child);
void BotSaveGoalFuzzyLogic(int goalstate, const char *filename);
void BotMutateGoalFuzzyLogic(int goalstate, float range);
int BotAllocGoalState(int client);
void BotFreeGoalState(int handle);

// [SECTION] MOVE (be_ai_move.cpp) ----------------------------------------------
// The move states and their records are in be_ai_move.h.

int BotSetupMoveAI();
void BotShutdownMoveAI();
void BotSetBrushModelTypes();
void BotResetMoveState(int movestate);
void BotMoveToGoal(BotMoveResult *result, int movestate, const BotGoal *goal, int travelflags);
int BotMoveInDirection(int movestate, const vec3_t dir, float speed, int type);
void BotResetAvoidReach(int movestate);
void BotResetLastAvoidReach(int movestate);
int BotReachabilityArea(const vec3_t origin, int client);
int BotMovementViewTarget(int movestate, const BotGoal *goal, int travelflags, float lookahead, vec3_t target);
int BotPredictVisiblePosition(const vec3_t origin, int areanum, const BotGoal *goal, int travelflags, vec3_t target);
int BotAllocMoveState();
void BotFreeMoveState(int handle);
void BotInitMoveState(int handle, const BotInitMove *initmove);
void BotAddAvoidSpot(int movestate, const vec3_t origin, float radius, int type);

// [SECTION] WEAPONS (be_ai_weap.cpp) -------------------------------------------

int BotSetupWeaponAI();
void BotShutdownWeaponAI();
int BotChooseBestFightWeapon(int weaponstate, const int *inventory);
void BotGetWeaponInfo(int weaponstate, int weapon, WeaponInfo *weaponinfo);
int BotLoadWeaponWeights(int weaponstate, const char *filename);
int BotAllocWeaponState();
void BotFreeWeaponState(int weaponstate);
void BotResetWeaponState(int weaponstate);

// [SECTION] WEIGHTS (be_ai_weight.cpp, be_ai_gen.cpp) --------------------------
// The weight records and operations are in be_ai_weight.h.

// The uniform draw of the weights, the selection and the chat: 0..1, both
// ends included.
float BotRandom();

void BotShutdownWeights();
int GeneticParentsAndChildSelection(int numranks, const float *ranks, int *parent1, int *parent2, int *child);

// [SECTION] PRECOMPILER (l_precomp.cpp) ----------------------------------------
// The script reader by handle, which the client's two modules use too.

int PC_AddGlobalDefine(const char *string);
void PC_RemoveAllGlobalDefines();
int PC_LoadSourceHandle(const char *filename);
int PC_FreeSourceHandle(int handle);
int PC_ReadTokenHandle(int handle, HandleToken *token);
int PC_SourceFileAndLine(int handle, char *filename, int *line);
void PC_CheckOpenSourceHandles();
