// Movement AI: the per-bot move states and their handles, the library
// variables the movement reads at each use, and the table of brush-model
// kinds built from the map's entities, the shared movement tests and the
// travel handlers. Choosing a reachability toward a goal is not built yet:
// every movement step fails.
//
// Handles come from the game module, so each operation checks one before it
// indexes the table.
#include "botlib/be_ai_move.h"

#include "botlib/be_aas.h"
#include "core/core.h"

#include <cmath>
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

// [SECTION] SHARED TESTS -------------------------------------------------------

constexpr int MASK_PLAYERSOLID = 0x10001;
constexpr int MASK_PLAYERSOLID_BODIES = 0x2010001;

static bool IsEntity(int ent) { return ent != AAS_WORLD_ENTITY && ent != 1023; }

// Horizontal direction from the origin to a point, normalised; answers its length.
static float HorizontalTo(const vec3_t origin, const vec3_t point, vec3_t dir)
{
	VectorSubtract(point, origin, dir);
	dir[2] = 0;
	return VectorNormalize(dir);
}

void BotCheckBlocked(const BotMoveState *ms, const vec3_t dir, int checkbottom, BotMoveResult *result)
{
	vec3_t mins, maxs, end;
	AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
	if (fabsf(dir[2]) < 0.7f) {
		mins[2] += LibVarValue("sv_step", "18");
		maxs[2] -= 10;
	}
	VectorMA(ms->origin, 3, dir, end);
	BotTraceResult trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entitynum, MASK_PLAYERSOLID_BODIES);
	if (!trace.startsolid && IsEntity(trace.ent)) {
		result->blocked = 1;
		result->blockentity = trace.ent;
		return;
	}
	if (checkbottom && !AAS_AreaReachability(ms->areanum)) {
		AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
		VectorCopy(ms->origin, end);
		end[2] -= 3;
		trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entitynum, MASK_PLAYERSOLID);
		if (!trace.startsolid && IsEntity(trace.ent)) {
			result->blocked = 1;
			result->blockentity = trace.ent;
			result->flags |= MoveResultOnTopOfObstacle;
		}
	}
}

int BotGapDistance(const vec3_t origin, const vec3_t hordir, int entnum)
{
	float maxstep = LibVarValue("sv_step", "18");
	float maxbarrier = LibVarValue("sv_maxbarrier", "32");
	vec3_t start, end;
	VectorCopy(origin, end);
	end[2] -= 60;
	AasTraceResult trace = AAS_TraceClientBBox(origin, end, PRESENCE_CROUCH, entnum);
	if (trace.fraction >= 1)
		return 1;
	float h = trace.endpos[2] + 1;
	for (int dist = 8; dist <= 96; dist += 8) {
		VectorMA(origin, float(dist), hordir, start);
		start[2] = h + 24;
		VectorCopy(start, end);
		end[2] -= 48 + maxbarrier;
		trace = AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, entnum);
		if (trace.startsolid)
			continue;
		if (trace.endpos[2] < h - maxstep - 8) {
			VectorCopy(trace.endpos, end);
			end[2] -= 20;
			if (AAS_PointContents(end) & BOTCONTENTS_WATER)
				return 0;
			return dist;
		}
		h = trace.endpos[2];
	}
	return 0;
}

int BotCheckBarrierJump(BotMoveState *ms, const vec3_t dir, float speed)
{
	float maxstep = LibVarValue("sv_step", "18");
	vec3_t end, hordir;
	VectorCopy(ms->origin, end);
	end[2] += LibVarValue("sv_maxbarrier", "32");
	AasTraceResult up = AAS_TraceClientBBox(ms->origin, end, PRESENCE_NORMAL, ms->entitynum);
	if (up.startsolid || up.endpos[2] - ms->origin[2] < maxstep)
		return 0;
	VectorCopy(dir, hordir);
	hordir[2] = 0;
	VectorNormalize(hordir);
	VectorMA(ms->origin, speed * ms->thinktime * 0.5f, hordir, end);
	end[2] = up.endpos[2];
	AasTraceResult across = AAS_TraceClientBBox(up.endpos, end, PRESENCE_NORMAL, ms->entitynum);
	if (across.startsolid)
		return 0;
	VectorCopy(across.endpos, end);
	end[2] = ms->origin[2];
	AasTraceResult down = AAS_TraceClientBBox(across.endpos, end, PRESENCE_NORMAL, ms->entitynum);
	if (down.startsolid || down.fraction >= 1 || down.endpos[2] - ms->origin[2] < maxstep)
		return 0;
	EA_Jump(ms->client);
	EA_Move(ms->client, hordir, speed);
	ms->moveflags |= MoveFlagJumpingBarrier;
	return 1;
}

int BotAirControl(const vec3_t origin, const vec3_t velocity, const vec3_t goal, vec3_t dir, float *speed)
{
	vec3_t org, vel;
	VectorCopy(origin, org);
	VectorScale(velocity, 0.1f, vel);
	float gravity = LibVarValue("sv_gravity", "800");
	for (int i = 0; i < 50; i++) {
		vel[2] -= gravity * 0.01f;
		if (vel[2] < 0 && org[2] + vel[2] < goal[2]) {
			VectorScale(vel, (goal[2] - org[2]) / vel[2], vel);
			VectorAdd(org, vel, org);
			VectorSubtract(goal, org, dir);
			float dist = VectorNormalize(dir);
			*speed = 13 * (dist > 32 ? 32 : dist);
			return 1;
		}
		VectorAdd(org, vel, org);
	}
	VectorClear(dir);
	*speed = 400;
	return 0;
}

// [SECTION] TRAVEL HANDLERS ----------------------------------------------------

static BotMoveResult MoveAlong(BotMoveState *ms, const vec3_t dir, float speed, BotMoveResult result)
{
	EA_Move(ms->client, dir, speed);
	VectorCopy(dir, result.movedir);
	return result;
}

BotMoveResult BotTravel_Walk(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t hordir;
	float dist = HorizontalTo(ms->origin, reach->start, hordir);
	BotCheckBlocked(ms, hordir, 1, &result);
	if (dist < 10)
		dist = HorizontalTo(ms->origin, reach->end, hordir);
	if (!(AAS_AreaPresenceType(reach->areanum) & PRESENCE_NORMAL) && dist < 20)
		EA_Crouch(ms->client);
	int gap = BotGapDistance(ms->origin, hordir, ms->entitynum);
	float speed;
	if (ms->moveflags & MoveFlagWalkSlowly) {
		EA_Walk(ms->client);
		speed = gap > 0 ? float(gap + 20) : 200;
	} else {
		speed = gap > 0 ? float(2 * gap + 40) : 400;
	}
	return MoveAlong(ms, hordir, speed, result);
}

BotMoveResult BotTravel_Crouch(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t hordir;
	HorizontalTo(ms->origin, reach->start, hordir);
	BotCheckBlocked(ms, hordir, 1, &result);
	EA_Crouch(ms->client);
	return MoveAlong(ms, hordir, 400, result);
}

BotMoveResult BotTravel_BarrierJump(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t hordir;
	float dist = HorizontalTo(ms->origin, reach->start, hordir);
	BotCheckBlocked(ms, hordir, 1, &result);
	if (dist < 9)
		EA_Jump(ms->client);
	else
		EA_Move(ms->client, hordir, 6 * (dist > 60 ? 60 : dist));
	VectorCopy(hordir, result.movedir);
	return result;
}

BotMoveResult BotFinishTravel_BarrierJump(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	if (ms->velocity[2] >= 250)
		return result;
	vec3_t hordir;
	VectorSubtract(reach->end, ms->origin, hordir);
	hordir[2] = 0;
	BotCheckBlocked(ms, hordir, 1, &result);
	return MoveAlong(ms, hordir, 400, result);
}

BotMoveResult BotTravel_Jump(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t runstart, hordir, point, dir1, dir2;
	AAS_JumpReachRunStart(reach, runstart);
	HorizontalTo(reach->start, runstart, hordir);
	int gap = 80;
	for (int k = 10; k <= 80; k += 10) {
		VectorMA(reach->start, float(k), hordir, point);
		point[2] += 2;
		if (AAS_PointAreaNum(point) != ms->reachareanum) {
			gap = k - 10;
			break;
		}
	}
	VectorMA(reach->start, float(gap), hordir, runstart);
	runstart[2] = reach->start[2];
	float dist1 = HorizontalTo(reach->start, ms->origin, dir1);
	float dist2 = HorizontalTo(runstart, ms->origin, dir2);
	if (DotProduct(dir1, dir2) < -0.8f || dist2 < 5) {
		HorizontalTo(ms->origin, reach->end, hordir);
		if (dist1 < 24)
			EA_Jump(ms->client);
		else if (dist1 < 32)
			EA_DelayedJump(ms->client);
		ms->jumpreach = ms->lastreachnum;
		return MoveAlong(ms, hordir, 600, result);
	}
	HorizontalTo(ms->origin, runstart, hordir);
	return MoveAlong(ms, hordir, 5 * (dist2 > 80 ? 80 : dist2), result);
}

BotMoveResult BotFinishTravel_Jump(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	if (!ms->jumpreach)
		return result;
	vec3_t hordir, hordir2;
	float dist = HorizontalTo(ms->origin, reach->end, hordir);
	HorizontalTo(reach->start, reach->end, hordir2);
	if (DotProduct(hordir, hordir2) < -0.5f && dist < 24)
		return result;
	return MoveAlong(ms, hordir, 800, result);
}

BotMoveResult BotTravel_Ladder(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t dir, viewdir;
	VectorSubtract(reach->end, ms->origin, dir);
	VectorNormalize(dir);
	VectorSet(viewdir, dir[0], dir[1], 3 * dir[2]);
	vectoangles(viewdir, result.ideal_viewangles);
	const vec3_t still = {0, 0, 0};
	EA_Move(ms->client, still, 0);
	EA_MoveForward(ms->client);
	result.flags |= MoveResultMovementView;
	VectorCopy(dir, result.movedir);
	return result;
}

BotMoveResult BotTravel_WalkOffLedge(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t dir, hordir, span;
	VectorSubtract(reach->start, ms->origin, dir);
	VectorNormalize(dir);
	BotCheckBlocked(ms, dir, 1, &result);
	VectorSubtract(reach->end, reach->start, span);
	span[2] = 0;
	float reachhordist = VectorLength(span);
	float dist = HorizontalTo(ms->origin, reach->start, hordir);
	float speed;
	if (dist < 48) {
		HorizontalTo(ms->origin, reach->end, hordir);
		if (reachhordist < 20) {
			speed = 100;
		} else if (!AAS_HorizontalVelocityForJump(0, reach->start, reach->end, &speed)) {
			speed = 400;
		}
	} else {
		speed = reachhordist < 20 ? 144 + 4 * (dist > 64 ? 64 : dist) : 400;
	}
	BotCheckBlocked(ms, hordir, 1, &result);
	return MoveAlong(ms, hordir, speed, result);
}

BotMoveResult BotFinishTravel_WalkOffLedge(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t dir, v, target, movedir;
	VectorSubtract(reach->end, ms->origin, dir);
	BotCheckBlocked(ms, dir, 1, &result);
	float dist = HorizontalTo(ms->origin, reach->end, v);
	if (dist > 16)
		VectorMA(reach->end, 16, v, target);
	else
		VectorCopy(reach->end, target);
	float speed;
	if (!BotAirControl(ms->origin, ms->velocity, target, movedir, &speed)) {
		VectorCopy(dir, movedir);
		movedir[2] = 0;
		speed = 400;
	}
	return MoveAlong(ms, movedir, speed, result);
}

BotMoveResult BotTravel_Swim(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t dir;
	VectorSubtract(reach->start, ms->origin, dir);
	VectorNormalize(dir);
	BotCheckBlocked(ms, dir, 1, &result);
	vectoangles(dir, result.ideal_viewangles);
	result.flags |= MoveResultSwimView;
	return MoveAlong(ms, dir, 400, result);
}

BotMoveResult BotTravel_WaterJump(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t dir, hordir;
	VectorSubtract(reach->end, ms->origin, dir);
	dir[2] += 15 + (BotRandom() - 0.5f) * 80;
	VectorNormalize(dir);
	float dist = HorizontalTo(ms->origin, reach->end, hordir);
	EA_MoveForward(ms->client);
	if (dist < 40)
		EA_MoveUp(ms->client);
	vectoangles(dir, result.ideal_viewangles);
	result.flags |= MoveResultMovementView;
	VectorCopy(dir, result.movedir);
	return result;
}

BotMoveResult BotFinishTravel_WaterJump(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	if (ms->moveflags & MoveFlagWaterJumping)
		return result;
	vec3_t below;
	VectorCopy(ms->origin, below);
	below[2] -= 32;
	if (!(AAS_PointContents(below) & BOTCONTENTS_LIQUID))
		return result;
	vec3_t dir;
	VectorSubtract(reach->end, ms->origin, dir);
	dir[0] += (BotRandom() - 0.5f) * 20;
	dir[1] += (BotRandom() - 0.5f) * 20;
	dir[2] += 70 + (BotRandom() - 0.5f) * 20;
	EA_Move(ms->client, dir, 400);
	vectoangles(dir, result.ideal_viewangles);
	result.flags |= MoveResultMovementView;
	VectorCopy(dir, result.movedir);
	return result;
}

BotMoveResult BotTravel_Teleport(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	if (ms->moveflags & MoveFlagTeleported)
		return result;
	bool swimming = ms->moveflags & MoveFlagSwimming;
	vec3_t dir;
	VectorSubtract(reach->start, ms->origin, dir);
	if (!swimming)
		dir[2] = 0;
	float dist = VectorNormalize(dir);
	BotCheckBlocked(ms, dir, 1, &result);
	if (swimming)
		result.flags |= MoveResultSwimView;
	return MoveAlong(ms, dir, dist < 30 ? 200 : 400, result);
}

BotMoveResult BotTravel_JumpPad(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t hordir;
	VectorSubtract(reach->start, ms->origin, hordir);
	hordir[2] = 0;
	BotCheckBlocked(ms, hordir, 1, &result);
	return MoveAlong(ms, hordir, 400, result);
}

BotMoveResult BotFinishTravel_JumpPad(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t dir;
	float speed;
	if (!BotAirControl(ms->origin, ms->velocity, reach->end, dir, &speed)) {
		HorizontalTo(ms->origin, reach->end, dir);
		speed = 400;
	}
	BotCheckBlocked(ms, dir, 1, &result);
	return MoveAlong(ms, dir, speed, result);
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
