// Movement AI: the per-bot move states and their handles, the library
// variables the movement reads at each use, and the table of brush-model
// kinds built from the map's entities. Steering along reachabilities is not
// built yet: every movement step fails.
//
// Handles come from the game module, so each operation checks one before it
// indexes the table.
#include "botlib/be_ai_move.h"

#include "botlib/be_aas.h"
#include "core/core.h"

#include <cstdlib>
#include <cstring>

static BotMoveState *botmovestates[MAX_MOVESTATES + 1];
int modeltypes[MAX_MODELS];

static LibraryVariable *sv_maxstep;
static LibraryVariable *sv_maxbarrier;
static LibraryVariable *sv_gravity;
static LibraryVariable *weapindex_rocketlauncher;
static LibraryVariable *weapindex_bfg10k;
static LibraryVariable *weapindex_grapple;
static LibraryVariable *entitytypemissile;
static LibraryVariable *offhandgrapple;
static LibraryVariable *cmd_grappleon;
static LibraryVariable *cmd_grappleoff;

// [SECTION] MOVE STATES --------------------------------------------------------

BotMoveState *BotMoveStateFromHandle(int handle)
{
	if (handle <= 0 || handle > MAX_MOVESTATES) {
		botimport.Print(BotPrintFatal, "move state handle %d out of range\n", handle);
		return nullptr;
	}
	if (!botmovestates[handle]) {
		botimport.Print(BotPrintFatal, "invalid move state %d\n", handle);
		return nullptr;
	}
	return botmovestates[handle];
}

int BotAllocMoveState()
{
	for (int i = 1; i <= MAX_MOVESTATES; i++) {
		if (!botmovestates[i]) {
			botmovestates[i] = static_cast<BotMoveState *>(GetClearedMemory(sizeof(BotMoveState)));
			return botmovestates[i] ? i : 0;
		}
	}
	return 0;
}

void BotFreeMoveState(int handle)
{
	if (!BotMoveStateFromHandle(handle))
		return;
	FreeMemory(botmovestates[handle]);
	botmovestates[handle] = nullptr;
}

void BotResetMoveState(int movestate)
{
	if (BotMoveState *ms = BotMoveStateFromHandle(movestate))
		memset(ms, 0, sizeof(*ms));
}

void BotInitMoveState(int handle, const BotInitMove *initmove)
{
	BotMoveState *ms = BotMoveStateFromHandle(handle);
	if (!ms || !initmove)
		return;
	VectorCopy(initmove->origin, ms->origin);
	VectorCopy(initmove->velocity, ms->velocity);
	VectorCopy(initmove->viewoffset, ms->viewoffset);
	ms->entitynum = initmove->entitynum;
	ms->client = initmove->client;
	ms->thinktime = initmove->thinktime;
	ms->presencetype = initmove->presencetype;
	VectorCopy(initmove->viewangles, ms->viewangles);
	// Only these flags are the game module's to tell; the rest are the
	// movement's own memory between frames.
	const int told = MoveFlagOnGround | MoveFlagTeleported | MoveFlagWaterJumping | MoveFlagWalkSlowly | MoveFlagGrapplePull;
	ms->moveflags = (ms->moveflags & ~told) | (initmove->or_moveflags & told);
}

// [SECTION] SET-UP -------------------------------------------------------------

void BotSetBrushModelTypes()
{
	memset(modeltypes, 0, sizeof(modeltypes));
	static const struct {
		const char *classname;
		int type;
	} kinds[] = {
		{"func_bobbing", ModelFuncBobbing},
		{"func_plat", ModelFuncPlat},
		{"func_door", ModelFuncDoor},
		{"func_static", ModelFuncStatic},
	};
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		char classname[128], model[128];
		if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, sizeof(classname)))
			continue;
		if (!AAS_ValueForBSPEpairKey(ent, "model", model, sizeof(model)))
			continue;
		int modelnum = model[0] ? atoi(model + 1) : 0;
		if (modelnum < 0 || modelnum >= MAX_MODELS) {
			botimport.Print(BotPrintMessage, "entity %s model number out of range\n", classname);
			continue;
		}
		for (const auto &k : kinds) {
			if (!Dr_stricmp(classname, k.classname)) {
				modeltypes[modelnum] = k.type;
				break;
			}
		}
	}
}

int BotSetupMoveAI()
{
	BotSetBrushModelTypes();
	sv_maxstep = LibVar("sv_step", "18");
	sv_maxbarrier = LibVar("sv_maxbarrier", "32");
	sv_gravity = LibVar("sv_gravity", "800");
	weapindex_rocketlauncher = LibVar("weapindex_rocketlauncher", "5");
	weapindex_bfg10k = LibVar("weapindex_bfg10k", "9");
	weapindex_grapple = LibVar("weapindex_grapple", "10");
	entitytypemissile = LibVar("entitytypemissile", "3");
	offhandgrapple = LibVar("offhandgrapple", "0");
	cmd_grappleon = LibVar("cmd_grappleon", "grappleon");
	cmd_grappleoff = LibVar("cmd_grappleoff", "grappleoff");
	return BotLibOk;
}

void BotShutdownMoveAI()
{
	for (int i = 1; i <= MAX_MOVESTATES; i++) {
		if (botmovestates[i]) {
			FreeMemory(botmovestates[i]);
			botmovestates[i] = nullptr;
		}
	}
	// The variables go with the library's own shut-down.
	sv_maxstep = sv_maxbarrier = sv_gravity = nullptr;
	weapindex_rocketlauncher = weapindex_bfg10k = weapindex_grapple = nullptr;
	entitytypemissile = offhandgrapple = cmd_grappleon = cmd_grappleoff = nullptr;
}

// [SECTION] MOVEMENT -----------------------------------------------------------

void BotMoveToGoal(BotMoveResult *result, int, const BotGoal *, int)
{
	if (!result)
		return;
	memset(result, 0, sizeof(*result));
	result->failure = 1;
}

int BotMoveInDirection(int, const vec3_t, float, int) { return 0; }
void BotResetAvoidReach(int) {}
void BotResetLastAvoidReach(int) {}
int BotReachabilityArea(const vec3_t, int) { return 0; }

int BotMovementViewTarget(int, const BotGoal *, int, float, vec3_t target)
{
	if (target)
		memset(target, 0, sizeof(vec3_t));
	return 0;
}

int BotPredictVisiblePosition(const vec3_t, int, const BotGoal *, int, vec3_t target)
{
	if (target)
		memset(target, 0, sizeof(vec3_t));
	return 0;
}

void BotAddAvoidSpot(int, const vec3_t, float, int) {}
