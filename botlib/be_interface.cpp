// The bot library's front door: GetBotLibAPI, the export record, the
// library's global state, its set-up and shut-down sequences, and the
// map-load, frame and entity-update entries with the checks that guard
// them.
//
// Everything here is called by the server or its game module; names, numbers
// and the library variables set through the export record come from the
// game module and are checked before they size or index anything. A set-up
// that fails part-way takes down what its earlier steps made, and a set-up
// run while set up first takes down the previous one, so that no state is
// left behind or pointing at what the new run replaced.
#include "botlib/be_local.h"

#include <cstring>
#include <ctime>

BotLibImport botimport;
BotLibExport be_botlib_export;
BotLibGlobals botlibglobals;
int botlibsetup;
int botDeveloper;

BotLibSetupStep botlibsetupsteps[BOTLIB_NUM_SETUP_STEPS] = {
	{AAS_Setup, AAS_Shutdown},
	{EA_Setup, EA_Shutdown},
	{BotSetupWeaponAI, BotShutdownWeaponAI},
	{BotSetupGoalAI, BotShutdownGoalAI},
	{BotSetupChatAI, BotShutdownChatAI},
	{BotSetupMoveAI, BotShutdownMoveAI},
};

// [SECTION] CHECKS -------------------------------------------------------------

int Sys_MilliSeconds()
{
	int64_t ms = int64_t(clock()) * 1000 / int64_t(CLOCKS_PER_SEC);
	return int(uint32_t(uint64_t(ms)));
}

int BotLibSetup(const char *str)
{
	if (!botlibglobals.botlibsetup) {
		botimport.Print(BotPrintError, "%s: bot library used before being setup\n", str);
		return 0;
	}
	return 1;
}

int ValidClientNumber(int num, const char *str)
{
	if (num < 0 || num >= botlibglobals.maxclients) {
		botimport.Print(BotPrintError, "%s: invalid client number %d, [0, %d]\n", str, num, botlibglobals.maxclients - 1);
		return 0;
	}
	return 1;
}

int ValidEntityNumber(int num, const char *str)
{
	if (num < 0 || num >= botlibglobals.maxentities) {
		botimport.Print(BotPrintError, "%s: invalid entity number %d, [0, %d]\n", str, num, botlibglobals.maxentities - 1);
		return 0;
	}
	return 1;
}

// [SECTION] SET-UP AND SHUT-DOWN -----------------------------------------------

// The log sits in one folder below the home directory: a name that would
// climb out of it or reach into another folder is refused.
static bool BotLibFolderName(const char *name)
{
	if (!strcmp(name, ".") || !strcmp(name, ".."))
		return false;
	return !strpbrk(name, "/\\:");
}

static void BotLibOpenLog()
{
	char logfilename[MAX_STRING_CHARS];
	const char *homedir = LibVarGetString("homedir");
	const char *gamedir = LibVarGetString("gamedir");
	const char *basegame = LibVarGetString("basegame");
	if (!*homedir) {
		Log_Open("botlib.log");
		return;
	}
	const char *folder = *gamedir ? gamedir : *basegame ? basegame : BASEGAME;
	int length = Com_sprintf(logfilename, int(sizeof(logfilename)), "%s%c%s%cbotlib.log", homedir, '/', folder, '/');
	if (!BotLibFolderName(folder) || length >= int(sizeof(logfilename))) {
		// Refused before the file is touched, as an unopenable log would be.
		if (LibVarValue("log", "0"))
			botimport.Print(BotPrintError, "can't open the log file %s\n", logfilename);
		return;
	}
	Log_Open(logfilename);
}

// Tables of clients and entities are sized by these: a reading beyond the
// limit is held to it.
static int BotLibTableSize(const char *var_name, const char *value)
{
	int size = LibVarInteger(var_name, value);
	if (size > BOTLIB_MAX_TABLE_ENTRIES) {
		botimport.Print(BotPrintWarning, "%s %d is above the limit, using %d\n", var_name, size, BOTLIB_MAX_TABLE_ENTRIES);
		size = BOTLIB_MAX_TABLE_ENTRIES;
	}
	return size;
}

// Takes down everything the set-up steps made, in the order the AI parts
// depend on each other.
static void BotLibShutdownSteps()
{
	botlibsetupsteps[BOTLIB_STEP_CHAT].shutdown();
	botlibsetupsteps[BOTLIB_STEP_MOVE].shutdown();
	botlibsetupsteps[BOTLIB_STEP_GOAL].shutdown();
	botlibsetupsteps[BOTLIB_STEP_WEAPON].shutdown();
	BotShutdownWeights();
	BotShutdownCharacters();
	botlibsetupsteps[BOTLIB_STEP_AAS].shutdown();
	botlibsetupsteps[BOTLIB_STEP_EA].shutdown();
}

// Frees the variables created since `known` was the newest one.
static void BotLibForgetVariablesSince(LibraryVariable *known)
{
	while (libvarlist && libvarlist != known) {
		LibraryVariable *v = libvarlist;
		libvarlist = v->next;
		LibVarDeAlloc(v);
	}
}

int Export_BotLibSetup()
{
	if (botlibsetup) {
		// Set up again: the previous set-up goes first, the variables stay.
		BotLibShutdownSteps();
		Log_Shutdown();
		botlibsetup = 0;
	}
	botDeveloper = LibVarGetInteger("bot_developer");
	memset(&botlibglobals, 0, sizeof(botlibglobals));
	LibraryVariable *known = libvarlist;

	if (botDeveloper)
		BotLibOpenLog();
	botimport.Print(BotPrintMessage, "------- BotLib Initialization -------\n");
	botlibglobals.maxclients = BotLibTableSize("maxclients", "128");
	botlibglobals.maxentities = BotLibTableSize("maxentities", "1024");

	for (int step = 0; step < BOTLIB_NUM_SETUP_STEPS; step++) {
		int code = botlibsetupsteps[step].setup();
		if (code == BotLibOk)
			continue;
		// A refused set-up holds nothing: the failed step and those before
		// it are taken down, the variables it created go, the log closes.
		for (int undo = step; undo >= 0; undo--)
			botlibsetupsteps[undo].shutdown();
		BotLibForgetVariablesSince(known);
		Log_Shutdown();
		memset(&botlibglobals, 0, sizeof(botlibglobals));
		return code;
	}
	botlibglobals.botlibsetup = 1;
	botlibsetup = 1;
	return BotLibOk;
}

int Export_BotLibShutdown()
{
	if (!BotLibSetup("BotLibShutdown"))
		return BotLibNotSetUp;
	BotLibShutdownSteps();
	LibVarDeAllocAll();
	PC_RemoveAllGlobalDefines();
	Log_Shutdown();
	botlibsetup = 0;
	botlibglobals.botlibsetup = 0;
	PC_CheckOpenSourceHandles();
	return BotLibOk;
}

// [SECTION] ENTRIES -------------------------------------------------------------

int Export_BotLibVarSet(const char *var_name, const char *value)
{
	LibVarSet(var_name, value);
	return BotLibOk;
}

int Export_BotLibVarGet(const char *var_name, char *value, int size)
{
	if (!value || size < 1)
		return BotLibOk;
	Dr_strncpyz(value, LibVarGetString(var_name), size);
	return BotLibOk;
}

int Export_BotLibStartFrame(float time)
{
	if (!BotLibSetup("BotStartFrame"))
		return BotLibNotSetUp;
	return AAS_StartFrame(time);
}

int Export_BotLibLoadMap(const char *mapname)
{
	if (!BotLibSetup("BotLoadMap"))
		return BotLibNotSetUp;
	botimport.Print(BotPrintMessage, "------------ Map Loading ------------\n");
	int errnum = AAS_LoadMap(mapname);
	if (errnum)
		return errnum;
	BotInitLevelItems();
	BotSetBrushModelTypes();
	botimport.Print(BotPrintMessage, "-------------------------------------\n");
	return BotLibOk;
}

int Export_BotLibUpdateEntity(int ent, const BotEntityUpdate *bue)
{
	if (!BotLibSetup("BotUpdateEntity"))
		return BotLibNotSetUp;
	if (!ValidEntityNumber(ent, "BotUpdateEntity"))
		return BotLibBadEntityNumber;
	return AAS_UpdateEntity(ent, bue);
}

int BotExportTest(int, const char *, const vec3_t, const vec3_t) { return 0; }

// [SECTION] EXPORT RECORD -------------------------------------------------------

static void Init_AAS_Export(BotLibExport *be)
{
	be->AAS_EntityInfo = AAS_EntityInfo;
	be->AAS_Initialized = AAS_Initialized;
	be->AAS_PresenceTypeBoundingBox = AAS_PresenceTypeBoundingBox;
	be->AAS_Time = AAS_Time;
	be->AAS_PointAreaNum = AAS_PointAreaNum;
	be->AAS_PointReachabilityAreaIndex = AAS_PointReachabilityAreaIndex;
	be->AAS_TraceAreas = AAS_TraceAreas;
	be->AAS_BBoxAreas = AAS_BBoxAreas;
	be->AAS_AreaInfo = AAS_AreaInfo;
	be->AAS_PointContents = AAS_PointContents;
	be->AAS_NextBSPEntity = AAS_NextBSPEntity;
	be->AAS_ValueForBSPEpairKey = AAS_ValueForBSPEpairKey;
	be->AAS_VectorForBSPEpairKey = AAS_VectorForBSPEpairKey;
	be->AAS_FloatForBSPEpairKey = AAS_FloatForBSPEpairKey;
	be->AAS_IntForBSPEpairKey = AAS_IntForBSPEpairKey;
	be->AAS_AreaReachability = AAS_AreaReachability;
	be->AAS_AreaTravelTimeToGoalArea = AAS_AreaTravelTimeToGoalArea;
	be->AAS_EnableRoutingArea = AAS_EnableRoutingArea;
	be->AAS_PredictRoute = AAS_PredictRoute;
	be->AAS_AlternativeRouteGoals = AAS_AlternativeRouteGoals;
	be->AAS_Swimming = AAS_Swimming;
	be->AAS_PredictClientMovement = AAS_PredictClientMovement;
}

static void Init_EA_Export(BotLibExport *be)
{
	be->EA_Command = EA_Command;
	be->EA_Say = EA_Say;
	be->EA_SayTeam = EA_SayTeam;
	be->EA_Action = EA_Action;
	be->EA_Gesture = EA_Gesture;
	be->EA_Talk = EA_Talk;
	be->EA_Attack = EA_Attack;
	be->EA_Use = EA_Use;
	be->EA_Respawn = EA_Respawn;
	be->EA_MoveUp = EA_MoveUp;
	be->EA_MoveDown = EA_MoveDown;
	be->EA_MoveForward = EA_MoveForward;
	be->EA_MoveBack = EA_MoveBack;
	be->EA_MoveLeft = EA_MoveLeft;
	be->EA_MoveRight = EA_MoveRight;
	be->EA_Crouch = EA_Crouch;
	be->EA_SelectWeapon = EA_SelectWeapon;
	be->EA_Jump = EA_Jump;
	be->EA_DelayedJump = EA_DelayedJump;
	be->EA_Move = EA_Move;
	be->EA_View = EA_View;
	be->EA_EndRegular = EA_EndRegular;
	be->EA_GetInput = EA_GetInput;
	be->EA_ResetInput = EA_ResetInput;
}

static void Init_AI_Export(BotLibExport *be)
{
	be->BotLoadCharacter = BotLoadCharacter;
	be->BotFreeCharacter = BotFreeCharacter;
	be->Characteristic_Float = Characteristic_Float;
	be->Characteristic_BFloat = Characteristic_BFloat;
	be->Characteristic_Integer = Characteristic_Integer;
	be->Characteristic_BInteger = Characteristic_BInteger;
	be->Characteristic_String = Characteristic_String;

	be->BotAllocChatState = BotAllocChatState;
	be->BotFreeChatState = BotFreeChatState;
	be->BotQueueConsoleMessage = BotQueueConsoleMessage;
	be->BotRemoveConsoleMessage = BotRemoveConsoleMessage;
	be->BotNextConsoleMessage = BotNextConsoleMessage;
	be->BotNumConsoleMessages = BotNumConsoleMessages;
	be->BotInitialChat = BotInitialChat;
	be->BotNumInitialChats = BotNumInitialChats;
	be->BotReplyChat = BotReplyChat;
	be->BotChatLength = BotChatLength;
	be->BotEnterChat = BotEnterChat;
	be->BotGetChatMessage = BotGetChatMessage;
	be->StringContains = StringContains;
	be->BotFindMatch = BotFindMatch;
	be->BotMatchVariable = BotMatchVariable;
	be->UnifyWhiteSpaces = UnifyWhiteSpaces;
	be->BotReplaceSynonyms = BotReplaceSynonyms;
	be->BotLoadChatFile = BotLoadChatFile;
	be->BotSetChatGender = BotSetChatGender;
	be->BotSetChatName = BotSetChatName;

	be->BotResetGoalState = BotResetGoalState;
	be->BotResetAvoidGoals = BotResetAvoidGoals;
	be->BotRemoveFromAvoidGoals = BotRemoveFromAvoidGoals;
	be->BotPushGoal = BotPushGoal;
	be->BotPopGoal = BotPopGoal;
	be->BotEmptyGoalStack = BotEmptyGoalStack;
	be->BotDumpAvoidGoals = BotDumpAvoidGoals;
	be->BotDumpGoalStack = BotDumpGoalStack;
	be->BotGoalName = BotGoalName;
	be->BotGetTopGoal = BotGetTopGoal;
	be->BotGetSecondGoal = BotGetSecondGoal;
	be->BotChooseLTGItem = BotChooseLTGItem;
	be->BotChooseNBGItem = BotChooseNBGItem;
	be->BotTouchingGoal = BotTouchingGoal;
	be->BotItemGoalInVisButNotVisible = BotItemGoalInVisButNotVisible;
	be->BotGetLevelItemGoal = BotGetLevelItemGoal;
	be->BotGetNextCampSpotGoal = BotGetNextCampSpotGoal;
	be->BotGetMapLocationGoal = BotGetMapLocationGoal;
	be->BotAvoidGoalTime = BotAvoidGoalTime;
	be->BotSetAvoidGoalTime = BotSetAvoidGoalTime;
	be->BotInitLevelItems = BotInitLevelItems;
	be->BotUpdateEntityItems = BotUpdateEntityItems;
	be->BotLoadItemWeights = BotLoadItemWeights;
	be->BotFreeItemWeights = BotFreeItemWeights;
	be->BotInterbreedGoalFuzzyLogic = BotInterbreedGoalFuzzyLogic;
	be->BotSaveGoalFuzzyLogic = BotSaveGoalFuzzyLogic;
	be->BotMutateGoalFuzzyLogic = BotMutateGoalFuzzyLogic;
	be->BotAllocGoalState = BotAllocGoalState;
	be->BotFreeGoalState = BotFreeGoalState;

	be->BotResetMoveState = BotResetMoveState;
	be->BotMoveToGoal = BotMoveToGoal;
	be->BotMoveInDirection = BotMoveInDirection;
	be->BotResetAvoidReach = BotResetAvoidReach;
	be->BotResetLastAvoidReach = BotResetLastAvoidReach;
	be->BotReachabilityArea = BotReachabilityArea;
	be->BotMovementViewTarget = BotMovementViewTarget;
	be->BotPredictVisiblePosition = BotPredictVisiblePosition;
	be->BotAllocMoveState = BotAllocMoveState;
	be->BotFreeMoveState = BotFreeMoveState;
	be->BotInitMoveState = BotInitMoveState;
	be->BotAddAvoidSpot = BotAddAvoidSpot;

	be->BotChooseBestFightWeapon = BotChooseBestFightWeapon;
	be->BotGetWeaponInfo = BotGetWeaponInfo;
	be->BotLoadWeaponWeights = BotLoadWeaponWeights;
	be->BotAllocWeaponState = BotAllocWeaponState;
	be->BotFreeWeaponState = BotFreeWeaponState;
	be->BotResetWeaponState = BotResetWeaponState;

	be->GeneticParentsAndChildSelection = GeneticParentsAndChildSelection;
}

BotLibExport *GetBotLibAPI(int apiVersion, BotLibImport *import)
{
	if (!import)
		return nullptr;
	// Copied first, so that the mismatch can be told through it.
	botimport = *import;
	memset(&be_botlib_export, 0, sizeof(be_botlib_export));
	if (apiVersion != BOTLIB_API_VERSION) {
		botimport.Print(BotPrintError, "Mismatched BOTLIB_API_VERSION: expected %i, got %i\n", BOTLIB_API_VERSION, apiVersion);
		return nullptr;
	}
	Init_AAS_Export(&be_botlib_export);
	Init_EA_Export(&be_botlib_export);
	Init_AI_Export(&be_botlib_export);

	be_botlib_export.BotLibSetup = Export_BotLibSetup;
	be_botlib_export.BotLibShutdown = Export_BotLibShutdown;
	be_botlib_export.BotLibVarSet = Export_BotLibVarSet;
	be_botlib_export.BotLibVarGet = Export_BotLibVarGet;

	be_botlib_export.PC_AddGlobalDefine = PC_AddGlobalDefine;
	be_botlib_export.PC_LoadSourceHandle = PC_LoadSourceHandle;
	be_botlib_export.PC_FreeSourceHandle = PC_FreeSourceHandle;
	be_botlib_export.PC_ReadTokenHandle = PC_ReadTokenHandle;
	be_botlib_export.PC_SourceFileAndLine = PC_SourceFileAndLine;

	be_botlib_export.BotLibStartFrame = Export_BotLibStartFrame;
	be_botlib_export.BotLibLoadMap = Export_BotLibLoadMap;
	be_botlib_export.BotLibUpdateEntity = Export_BotLibUpdateEntity;
	be_botlib_export.Test = BotExportTest;
	return &be_botlib_export;
}
