// Movement AI: the per-bot move states and their handles, the library
// variables the movement reads at each use, and the table of brush-model
// kinds built from the map's entities, the shared movement tests, the
// travel handlers, and the movement step that keeps or chooses the
// reachability toward a goal and runs its handler.
//
// Handles and area numbers come from the game module, so each operation
// checks them before it indexes a table.
#include "botlib/be_ai_move.h"

#include "botlib/be_aas.h"
#include "core/core.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// A handle is an index from 1 to MAX_MOVESTATES; slot 0 is unused so that 0 can report a failed
// allocation.
static BotMoveState *botmovestates[MAX_MOVESTATES + 1];
// Kind of mover by brush model number, filled by BotSetBrushModelTypes. It stays zero for models
// of other classes, so users must check the index against MAX_MODELS and treat zero as nothing
// special.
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
	return BotStateFromHandle(botmovestates, MAX_MOVESTATES, handle, "move");
}

// Returns the first free handle, or 0 when the table is full or memory runs out. The state is
// cleared, so BotInitMoveState has to supply position and client before the bot is moved.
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

// Clears the whole state, avoid spots and client included, while the handle stays valid.
void BotResetMoveState(int movestate)
{
	if (BotMoveState *ms = BotMoveStateFromHandle(movestate))
		memset(ms, 0, sizeof(*ms));
}

// Takes over the bot's situation for this frame, before the movement functions use it. The
// reachability being followed, the timers and the avoided reachability are left as they were.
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
	// The told bits are replaced even when they arrive as 0, so an old on-ground bit does not
	// linger. The active grapple and barrier jump bits, among others, survive from the last frame.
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
		// Brush models are named by an asterisk and a number, so the first character is skipped:
		// "*12" gives 12.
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
	// The handlers look these variables up by name with the same defaults written out again at
	// each use, so a default changed here has to be changed there too.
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
// Has one more contents bit than the mask above. It is used for the forward test of
// BotCheckBlocked, while the tests for what lies underfoot use the plain mask.
constexpr int MASK_PLAYERSOLID_BODIES = 0x2010001;

static bool IsEntity(int ent) { return ent != AAS_WORLD_ENTITY && ent != 1023; }

// Horizontal direction from the origin to a point, normalised; answers its length.
static float HorizontalTo(const vec3_t origin, const vec3_t point, vec3_t dir)
{
	VectorSubtract(point, origin, dir);
	dir[2] = 0;
	return VectorNormalize(dir);
}

// Notes in the result an entity, other than the world, that stands in the way. It does not stop
// the movement: the handlers still send their move, and BotMoveToGoal shortens the time allowed
// for the reachability.
void BotCheckBlocked(const BotMoveState *ms, const vec3_t dir, int checkbottom, BotMoveResult *result)
{
	vec3_t mins, maxs, end;
	AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
	// For a mostly level direction the box is lifted by the step height and lowered at the top, so
	// that a step the bot can walk up does not count. With a step of 18, a box from -24 to 32
	// becomes -6 to 22.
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
	// What the bot stands on is looked at only when asked for and when its area has no
	// reachability, that is when it may be standing on something with no route off it.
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

// Looks along a level direction for a drop. Returns 0 for none, 1 when there is no floor within 60
// units below the origin itself, and otherwise the distance to the drop, from 8 to 96 in steps of
// 8.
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
		// Each probe starts 24 above the last floor found and, with a barrier height of 32, ends
		// 56 below it.
		start[2] = h + 24;
		VectorCopy(start, end);
		end[2] -= 48 + maxbarrier;
		trace = AAS_TraceClientBBox(start, end, PRESENCE_CROUCH, entnum);
		// A probe that starts inside something solid tells nothing about the floor and is skipped.
		if (trace.startsolid)
			continue;
		// With a step of 18, a floor more than 26 lower than the last one is a drop. A probe that
		// hits nothing ends 56 lower and so counts as well.
		if (trace.endpos[2] < h - maxstep - 8) {
			VectorCopy(trace.endpos, end);
			end[2] -= 20;
			// A drop that ends in water is no gap.
			if (AAS_PointContents(end) & BOTCONTENTS_WATER)
				return 0;
			return dist;
		}
		// The reference follows the floor, so stairs and slopes leading down are compared probe by
		// probe and do not add up to a gap.
		h = trace.endpos[2];
	}
	return 0;
}

// Tests for a ledge too high to step on but low enough to jump on: up, across, then down again.
// When it fits, the jump and the move are already sent and 1 is returned, so the caller must not
// send its own move.
int BotCheckBarrierJump(BotMoveState *ms, const vec3_t dir, float speed)
{
	float maxstep = LibVarValue("sv_step", "18");
	vec3_t end, hordir;
	VectorCopy(ms->origin, end);
	end[2] += LibVarValue("sv_maxbarrier", "32");
	AasTraceResult up = AAS_TraceClientBBox(ms->origin, end, PRESENCE_NORMAL, ms->entitynum);
	// Without headroom of at least a step height there is no room for the jump.
	if (up.startsolid || up.endpos[2] - ms->origin[2] < maxstep)
		return 0;
	VectorCopy(dir, hordir);
	hordir[2] = 0;
	VectorNormalize(hordir);
	// Half the distance covered in a frame: at speed 400 and a think time of 0.1 this looks 20
	// units ahead.
	VectorMA(ms->origin, speed * ms->thinktime * 0.5f, hordir, end);
	end[2] = up.endpos[2];
	AasTraceResult across = AAS_TraceClientBBox(up.endpos, end, PRESENCE_NORMAL, ms->entitynum);
	if (across.startsolid)
		return 0;
	VectorCopy(across.endpos, end);
	end[2] = ms->origin[2];
	AasTraceResult down = AAS_TraceClientBBox(across.endpos, end, PRESENCE_NORMAL, ms->entitynum);
	// Falling all the way back to the start height means there is no ledge, and landing less than
	// a step higher means plain walking will do.
	if (down.startsolid || down.fraction >= 1 || down.endpos[2] - ms->origin[2] < maxstep)
		return 0;
	EA_Jump(ms->client);
	EA_Move(ms->client, hordir, speed);
	// Lets BotWalkInDirection go on pushing forward while the bot is in the air from this jump.
	ms->moveflags |= MoveFlagJumpingBarrier;
	return 1;
}

// Finds how to steer while falling: follows the flight without steering until it sinks to the
// goal's height, then gives the direction and speed from that point to the goal. Returns 0 when
// the height is not crossed within 50 steps.
int BotAirControl(const vec3_t origin, const vec3_t velocity, const vec3_t goal, vec3_t dir, float *speed)
{
	vec3_t org, vel;
	VectorCopy(origin, org);
	// Velocity per step of a tenth of a second. Gravity is scaled by a hundredth for the same
	// reason, so 800 takes 8 units off the fall per step.
	VectorScale(velocity, 0.1f, vel);
	float gravity = LibVarValue("sv_gravity", "800");
	for (int i = 0; i < 50; i++) {
		vel[2] -= gravity * 0.01f;
		if (vel[2] < 0 && org[2] + vel[2] < goal[2]) {
			// Shortens the last step to end at the goal's height. Falling 16 units from 92 toward
			// a goal at 80 uses 12/16 of the step, which gives the landing point.
			VectorScale(vel, (goal[2] - org[2]) / vel[2], vel);
			VectorAdd(org, vel, org);
			VectorSubtract(goal, org, dir);
			// The speed grows with the miss up to 32 units, where it reaches 416. A flight already
			// on target is left nearly alone.
			float dist = VectorNormalize(dir);
			*speed = 13 * (dist > 32 ? 32 : dist);
			return 1;
		}
		VectorAdd(org, vel, org);
	}
	// No direction is known here, so a caller that gets 0 has to supply one of its own.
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

// Walks to the start of the reachability and, once within 10 units, on toward its end. It serves
// as the finish handler too, so a bot that is briefly off the ground keeps walking.
BotMoveResult BotTravel_Walk(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t hordir;
	float dist = HorizontalTo(ms->origin, reach->start, hordir);
	BotCheckBlocked(ms, hordir, 1, &result);
	if (dist < 10)
		dist = HorizontalTo(ms->origin, reach->end, hordir);
	// The next area has no room to stand, so the bot ducks just before it. The distance is to the
	// end once the start has been reached.
	if (!(AAS_AreaPresenceType(reach->areanum) & PRESENCE_NORMAL) && dist < 20)
		EA_Crouch(ms->client);
	int gap = BotGapDistance(ms->origin, hordir, ms->entitynum);
	float speed;
	// A gap ahead slows the bot so that it does not run over the edge. At 8 units the speed is 56,
	// or 28 when walking slowly; at 96 units it is 232 or 116.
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

// Approaches the foot of the barrier and jumps within 9 units of it. The speed falls from 360 at
// 60 units to 180 at 30, and the part over the barrier is left to the finish handler.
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
	// While the bot still rises fast no move is sent; steering toward the end begins once the jump
	// has slowed.
	if (ms->velocity[2] >= 250)
		return result;
	vec3_t hordir;
	VectorSubtract(reach->end, ms->origin, hordir);
	hordir[2] = 0;
	BotCheckBlocked(ms, hordir, 1, &result);
	return MoveAlong(ms, hordir, 400, result);
}

// Works in two phases, taking a run-up point behind the start and then running through the start
// to jump. Which phase applies is read from the bot's position in each frame, so nothing needs to
// be remembered between them.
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
		// Probes backward from the start for as long as the ground belongs to the area the bot set
		// out from. If the probe at 40 falls outside, the run-up begins 30 units behind the start;
		// if none does, 80 units.
		if (AAS_PointAreaNum(point) != ms->reachareanum) {
			gap = k - 10;
			break;
		}
	}
	VectorMA(reach->start, float(gap), hordir, runstart);
	runstart[2] = reach->start[2];
	float dist1 = HorizontalTo(reach->start, ms->origin, dir1);
	float dist2 = HorizontalTo(runstart, ms->origin, dir2);
	// Both directions point to the bot, one from the start and one from the run-up point. If they
	// oppose each other the bot is between the two and is already running; within 5 units of the
	// run-up point it may begin.
	if (DotProduct(dir1, dir2) < -0.8f || dist2 < 5) {
		HorizontalTo(ms->origin, reach->end, hordir);
		// Closer than 24 units to the start it jumps at once; from 24 to 32 a delayed jump is
		// sent.
		if (dist1 < 24)
			EA_Jump(ms->client);
		else if (dist1 < 32)
			EA_DelayedJump(ms->client);
		// Tells the finish handler that the bot left the ground by this jump. BotSteer clears it
		// when another reachability is chosen.
		ms->jumpreach = ms->lastreachnum;
		return MoveAlong(ms, hordir, 600, result);
	}
	HorizontalTo(ms->origin, runstart, hordir);
	return MoveAlong(ms, hordir, 5 * (dist2 > 80 ? 80 : dist2), result);
}

BotMoveResult BotFinishTravel_Jump(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	// The bot is in the air without having jumped here, so there is no flight to steer.
	if (!ms->jumpreach)
		return result;
	vec3_t hordir, hordir2;
	float dist = HorizontalTo(ms->origin, reach->end, hordir);
	HorizontalTo(reach->start, reach->end, hordir2);
	// The end now lies behind the direction of the jump and close by. Pushing on would turn the
	// bot around in the air, so it is left to land.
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
	// The vertical part is tripled so that the view tips clearly up or down the ladder. The bot
	// climbs by moving forward along that view, which is why a zero move is sent next to it.
	VectorSet(viewdir, dir[0], dir[1], 3 * dir[2]);
	vectoangles(viewdir, result.ideal_viewangles);
	const vec3_t still = {0, 0, 0};
	EA_Move(ms->client, still, 0);
	EA_MoveForward(ms->client);
	result.flags |= MoveResultMovementView;
	VectorCopy(dir, result.movedir);
	return result;
}

// Goes to the edge and then over it at a speed that fits the landing point. Both the straight line
// to the start and the direction finally taken are checked for obstacles.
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
		// With the end less than 20 units out, the drop is nearly straight down and the bot creeps
		// over at 100. Otherwise it needs the horizontal speed that carries it to the end without
		// a jump, and 400 when there is no such speed.
		if (reachhordist < 20) {
			speed = 100;
		} else if (!AAS_HorizontalVelocityForJump(0, reach->start, reach->end, &speed)) {
			speed = 400;
		}
	} else {
		// Slows toward a steep edge: 400 from 64 units on and 336 at 48, where the branch above
		// takes over.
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
	// Aims 16 units beyond the end in the direction of travel, so that the bot comes down past the
	// edge of the landing place; when closer than that it aims at the end itself.
	if (dist > 16)
		VectorMA(reach->end, 16, v, target);
	else
		VectorCopy(reach->end, target);
	float speed;
	// No landing was predicted, so it pushes straight toward the end with the height left out.
	if (!BotAirControl(ms->origin, ms->velocity, target, movedir, &speed)) {
		VectorCopy(dir, movedir);
		movedir[2] = 0;
		speed = 400;
	}
	return MoveAlong(ms, movedir, speed, result);
}

// Swims straight at the start, height included, and turns the view the same way because the view
// steers a swimmer.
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
	// Adds between -25 and 55 units of height, anew in each frame, so that the bot does not hang
	// at the edge in one unchanging attitude.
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
	// While the water jump carries the bot no further input is given.
	if (ms->moveflags & MoveFlagWaterJumping)
		return result;
	vec3_t below;
	VectorCopy(ms->origin, below);
	below[2] -= 32;
	// No liquid 32 units below means the bot is out of the water and there is nothing left to
	// finish.
	if (!(AAS_PointContents(below) & BOTCONTENTS_LIQUID))
		return result;
	vec3_t dir;
	VectorSubtract(reach->end, ms->origin, dir);
	dir[0] += (BotRandom() - 0.5f) * 20;
	dir[1] += (BotRandom() - 0.5f) * 20;
	// Aims 60 to 80 units above the end, with up to 10 units of sideways scatter, to push up and
	// over the edge.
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
	// Already through: the start lies on the other side now, and heading for it would lead the bot
	// back.
	if (ms->moveflags & MoveFlagTeleported)
		return result;
	bool swimming = ms->moveflags & MoveFlagSwimming;
	vec3_t dir;
	VectorSubtract(reach->start, ms->origin, dir);
	// On foot the height is left out; a swimmer needs it to reach the teleporter.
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

// Steers the flight after the pad has thrown the bot, by the predicted landing or, without one,
// straight toward the end.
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

// [SECTION] PLATFORMS, GRAPPLE AND WEAPON JUMPS --------------------------------

// Whether a body at the origin stands on the reachability's mover.
static int BotOnMover(const vec3_t origin, int entnum, const AasReachability *reach)
{
	// For movers the low half of the face number holds the brush model number. The other functions
	// for movers unpack it the same way.
	int modelnum = reach->facenum & 0x0000FFFF;
	vec3_t mins, maxs, modelorigin;
	const vec3_t angles = {0, 0, 0};
	AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, modelorigin);
	if (!AAS_OriginOfMoverWithModelNum(modelnum, modelorigin)) {
		botimport.Print(BotPrintMessage, "no entity with model %d\n", modelnum);
		return 0;
	}
	// A quick test against the mover's present outline, widened by 16 units for the width of the
	// body. It rules out most positions before the trace.
	for (int i = 0; i < 2; i++) {
		if (origin[i] > modelorigin[i] + maxs[i] + 16)
			return 0;
		if (origin[i] < modelorigin[i] + mins[i] - 16)
			return 0;
	}
	vec3_t start, end;
	const vec3_t boxmins = {-16, -16, -8}, boxmaxs = {16, 16, 8};
	VectorCopy(origin, start);
	start[2] += 24;
	VectorCopy(origin, end);
	end[2] -= 48;
	// The outline says nothing about height, so a flat box is swept from 24 above to 48 below the
	// origin, and what it meets must be this very mover.
	BotTraceResult trace = AAS_Trace(start, boxmins, boxmaxs, end, entnum, MASK_PLAYERSOLID);
	if (!trace.startsolid && !trace.allsolid && trace.ent != 1023 && AAS_EntityModelNum(trace.ent) == modelnum)
		return 1;
	return 0;
}

// Whether the elevator's top is below the reachability start.
static int MoverDown(const AasReachability *reach)
{
	int modelnum = reach->facenum & 0x0000FFFF;
	vec3_t mins, maxs, origin;
	const vec3_t angles = {0, 0, 0};
	AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, origin);
	// Without an entity for the model the answer is that the mover is not down, so
	// BotTravel_Elevator waits rather than boards.
	if (!AAS_OriginOfMoverWithModelNum(modelnum, origin)) {
		botimport.Print(BotPrintMessage, "no entity with model %d\n", modelnum);
		return 0;
	}
	return origin[2] + maxs[2] < reach->start[2];
}

// Middle of the mover as seen from above, at the height of the reachability start. It follows the
// mover's present position; without an entity for the model the origin stored with the model is
// used.
static void MoverBottomCenter(const AasReachability *reach, vec3_t bottomcenter)
{
	int modelnum = reach->facenum & 0x0000FFFF;
	vec3_t mins, maxs, origin;
	const vec3_t angles = {0, 0, 0};
	AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, origin);
	if (!AAS_OriginOfMoverWithModelNum(modelnum, origin))
		botimport.Print(BotPrintMessage, "no entity with model %d\n", modelnum);
	VectorAdd(mins, maxs, bottomcenter);
	// The sum of both corners is halved: 100 and 228 with the mover at 0 give 164.
	VectorMA(origin, 0.5f, bottomcenter, bottomcenter);
	bottomcenter[2] = reach->start[2];
}

// Where a bobbing platform is boarded and left along its axis, and where it
// is now; the reachability carries the axis in the face number's high half
// and both positions as signed halves of its edge number.
static void BotFuncBobStartEnd(const AasReachability *reach, vec3_t start, vec3_t end, vec3_t origin)
{
	int modelnum = reach->facenum & 0x0000FFFF;
	vec3_t moverorigin;
	if (!AAS_OriginOfMoverWithModelNum(modelnum, moverorigin)) {
		botimport.Print(BotPrintMessage, "BotFuncBobStartEnd: no entity with model %d\n", modelnum);
		VectorClear(start);
		VectorClear(end);
		VectorClear(origin);
		return;
	}
	vec3_t mins, maxs, modelorigin, mid;
	const vec3_t angles = {0, 0, 0};
	AAS_BSPModelMinsMaxsOrigin(modelnum, angles, mins, maxs, modelorigin);
	VectorAdd(mins, maxs, mid);
	VectorScale(mid, 0.5f, mid);
	VectorCopy(mid, start);
	VectorCopy(mid, end);
	int spawnflags = (reach->facenum >> 16) & 0xFFFF;
	int axis = (spawnflags & 1) ? 0 : (spawnflags & 2) ? 1 : 2;
	uint32_t edge = uint32_t(reach->edgenum);
	// The halves are signed, so map positions below zero survive the packing. An edge number of
	// 0x0080FFC0 gives 128 for the start and -64 for the end.
	start[axis] = float(int16_t(uint16_t(edge >> 16)));
	end[axis] = float(int16_t(uint16_t(edge & 0xFFFF)));
	VectorCopy(mid, origin);
	// Start, end and present position share the model's middle on the other two axes, so the
	// distance between them is purely how far the platform has to go along its axis.
	origin[axis] += moverorigin[axis];
}

// Tells how far the grapple has got: 2 while it pulls the bot, 1 while a grapple missile exists
// among the entities, 0 when neither holds.
static int GrappleState(const BotMoveState *ms)
{
	if (ms->moveflags & MoveFlagGrapplePull)
		return 2;
	int missile = int(LibVarValue("entitytypemissile", "3"));
	int grapple = int(LibVarValue("weapindex_grapple", "10"));
	for (int i = AAS_NextEntity(0); i; i = AAS_NextEntity(i)) {
		AasEntityInfo entinfo;
		AAS_EntityInfo(i, &entinfo);
		if (entinfo.type == missile && entinfo.weapon == grapple)
			return 1;
	}
	return 0;
}

// Signed difference by the shorter way round, for angles in the same full turn: 350 and 10 give
// -20, 10 and 350 give 20.
static float AngleDiff(float ang1, float ang2)
{
	float diff = ang1 - ang2;
	if (ang1 > ang2) {
		if (diff > 180.0f)
			diff -= 360.0f;
	} else if (diff < -180.0f) {
		diff += 360.0f;
	}
	return diff;
}

static bool Swimming(const BotMoveState *ms) { return ms->moveflags & MoveFlagSwimming; }

// Direction from the bot to a point, flat unless swimming, normalised.
static float DirectionTo(const BotMoveState *ms, const vec3_t point, vec3_t dir)
{
	VectorSubtract(point, ms->origin, dir);
	if (!Swimming(ms))
		dir[2] = 0;
	return VectorNormalize(dir);
}

// On the platform: step off toward the end, or walk to its middle first.
static void RideMover(BotMoveState *ms, const AasReachability *reach, bool leave, BotMoveResult *result)
{
	vec3_t hordir;
	if (leave) {
		HorizontalTo(ms->origin, reach->end, hordir);
		// A ledge at the edge of the platform may need a jump; BotCheckBarrierJump then sends the
		// move itself.
		if (!BotCheckBarrierJump(ms, hordir, 100))
			EA_Move(ms->client, hordir, 400);
		VectorCopy(hordir, result->movedir);
		return;
	}
	vec3_t bottomcenter;
	MoverBottomCenter(reach, bottomcenter);
	float dist = HorizontalTo(ms->origin, bottomcenter, hordir);
	// Within 10 units of the middle the bot stands still and lets the platform carry it.
	if (dist > 10) {
		EA_Move(ms->client, hordir, 4 * (dist > 100 ? 100 : dist));
		VectorCopy(hordir, result->movedir);
	}
}

// Off the platform near the top: step off and end the reachability.
static bool StepOffMover(BotMoveState *ms, const AasReachability *reach, BotMoveResult *result)
{
	vec3_t dir;
	VectorSubtract(reach->end, ms->origin, dir);
	float dist = VectorLength(dir);
	// This is the full distance, height included, so a bot standing below the end at the foot of a
	// tall shaft does not step off here.
	if (dist >= 64)
		return false;
	float speed = 6 * (dist > 60 ? 60 : dist);
	if ((Swimming(ms) || !BotCheckBarrierJump(ms, dir, 50)) && speed > 5)
		EA_Move(ms->client, dir, speed);
	VectorCopy(dir, result->movedir);
	if (Swimming(ms))
		result->flags |= MoveResultSwimView;
	// Makes the present reachability run out, so the next step chooses the one that leads on from
	// the top.
	ms->reachability_time = 0;
	return true;
}

// Waits at the start while the mover is away.
static void WaitForMover(BotMoveState *ms, const vec3_t dir1, float dist1, int type, BotMoveResult *result)
{
	BotCheckBlocked(ms, dir1, 0, result);
	float speed = 6 * (dist1 > 60 ? 60 : dist1);
	// At 5 or less the bot is within a unit of the waiting place, and no move is sent, which keeps
	// it from jittering there.
	if (!Swimming(ms) && !BotCheckBarrierJump(ms, dir1, 50) && speed > 5)
		EA_Move(ms->client, dir1, speed);
	VectorCopy(dir1, result->movedir);
	if (Swimming(ms))
		result->flags |= MoveResultSwimView;
	result->type = type;
	// Tells the caller that standing here is intended, with the type saying which kind of mover is
	// awaited.
	result->flags |= MoveResultWaiting;
}

// The mover is where it is boarded: head for its middle once past the start.
static void BoardMover(BotMoveState *ms, const AasReachability *reach, const vec3_t dir1, float dist1,
	BotMoveResult *result)
{
	vec3_t bottomcenter, dir2, dir;
	MoverBottomCenter(reach, bottomcenter);
	float dist2 = DirectionTo(ms, bottomcenter, dir2);
	float dist;
	// Heads for the middle when the bot is near the start, when the middle is closer than the
	// start, or when the two lie on opposite sides of it. In the remaining cases it goes to the
	// start first, so that it does not approach the mover from the side.
	if (dist1 < 20 || dist2 < dist1 || DotProduct(dir1, dir2) < 0) {
		VectorCopy(dir2, dir);
		dist = dist2;
	} else {
		VectorCopy(dir1, dir);
		dist = dist1;
	}
	BotCheckBlocked(ms, dir, 0, result);
	if (!Swimming(ms) && !BotCheckBarrierJump(ms, dir, 50))
		EA_Move(ms->client, dir, 6 * (dist > 60 ? 60 : dist));
	VectorCopy(dir, result->movedir);
	if (Swimming(ms))
		result->flags |= MoveResultSwimView;
}

// Rides an elevator up. The order of the tests matters: a bot on the platform rides or gets off,
// one close to the end steps away, and only then does it count as being at the bottom, where it
// waits or boards.
BotMoveResult BotTravel_Elevator(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	if (BotOnMover(ms->origin, ms->entitynum, reach)) {
		int height = abs(int(ms->origin[2] - reach->end[2]));
		// Less than a barrier height from the top the bot gets off, as it can jump the rest.
		RideMover(ms, reach, float(height) < LibVarValue("sv_maxbarrier", "32"), &result);
		return result;
	}
	if (StepOffMover(ms, reach, &result))
		return result;
	vec3_t dir1;
	float dist1 = DirectionTo(ms, reach->start, dir1);
	if (!MoverDown(reach))
		WaitForMover(ms, dir1, dist1, MoveResultElevatorUp, &result);
	else
		BoardMover(ms, reach, dir1, dist1, &result);
	return result;
}

// Off the ground during the ride: heads for the bottom centre or the end, whichever is closer in
// height, so the bot does not cross the whole shaft.
BotMoveResult BotFinishTravel_Elevator(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t bottomcenter, bottomdir, topdir;
	MoverBottomCenter(reach, bottomcenter);
	VectorSubtract(bottomcenter, ms->origin, bottomdir);
	VectorSubtract(reach->end, ms->origin, topdir);
	vec3_t *dir = fabsf(bottomdir[2]) < fabsf(topdir[2]) ? &bottomdir : &topdir;
	VectorNormalize(*dir);
	EA_Move(ms->client, *dir, 300);
	return result;
}

// Same order as for the elevator, but told by where the platform is on its axis: it is left within
// 24 units of the end position and boarded within 16 of the start position.
BotMoveResult BotTravel_FuncBobbing(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t bobstart, bobend, boborigin, diff;
	BotFuncBobStartEnd(reach, bobstart, bobend, boborigin);
	if (BotOnMover(ms->origin, ms->entitynum, reach)) {
		VectorSubtract(boborigin, bobend, diff);
		RideMover(ms, reach, VectorLength(diff) < 24, &result);
		return result;
	}
	if (StepOffMover(ms, reach, &result))
		return result;
	vec3_t dir1;
	float dist1 = DirectionTo(ms, reach->start, dir1);
	VectorSubtract(boborigin, bobstart, diff);
	if (VectorLength(diff) > 16)
		WaitForMover(ms, dir1, dist1, MoveResultWaitForFuncBobbing, &result);
	else
		BoardMover(ms, reach, dir1, dist1, &result);
	return result;
}

BotMoveResult BotFinishTravel_FuncBobbing(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	vec3_t bobstart, bobend, boborigin, diff, hordir;
	BotFuncBobStartEnd(reach, bobstart, bobend, boborigin);
	VectorSubtract(boborigin, bobend, diff);
	// The platform is at its far position, so the bot steers to the exit; at other times it is
	// brought back over the middle of the platform.
	if (VectorLength(diff) < 16) {
		float dist = DirectionTo(ms, reach->end, hordir);
		float speed = dist > 60 ? 360 : 6 * dist;
		if (speed > 5)
			EA_Move(ms->client, hordir, speed);
		VectorCopy(hordir, result.movedir);
		if (Swimming(ms))
			result.flags = MoveResultSwimView;
		return result;
	}
	vec3_t bottomcenter;
	MoverBottomCenter(reach, bottomcenter);
	float dist = DirectionTo(ms, bottomcenter, hordir);
	if (dist > 5) {
		EA_Move(ms->client, hordir, 4 * (dist > 100 ? 100 : dist));
		VectorCopy(hordir, result.movedir);
	}
	return result;
}

static void LookStraightDownAlong(const vec3_t hordir, vec3_t angles)
{
	vectoangles(hordir, angles);
	// A pitch of 90 degrees looks straight down, while the turn keeps the direction of travel.
	angles[0] = 90;
}

// Shared by the rocket and BFG jumps. Until the bot is on the spot with its view down, each frame
// moves it closer, sets the view and selects the weapon, so that everything is ready when the jump
// comes.
static BotMoveResult BotTravel_WeaponJump(BotMoveState *ms, const AasReachability *reach, int weapon)
{
	BotMoveResult result{};
	vec3_t hordir;
	float dist = HorizontalTo(ms->origin, reach->start, hordir);
	LookStraightDownAlong(hordir, result.ideal_viewangles);
	// The blast has to come from directly below, so the bot must be within 5 units of the start
	// and its actual view within 5 degrees of the wanted one in both angles.
	if (dist < 5 && fabsf(AngleDiff(result.ideal_viewangles[0], ms->viewangles[0])) < 5 &&
		fabsf(AngleDiff(result.ideal_viewangles[1], ms->viewangles[1])) < 5) {
		HorizontalTo(ms->origin, reach->end, hordir);
		EA_Jump(ms->client);
		EA_Attack(ms->client);
		EA_Move(ms->client, hordir, 800);
		// Lets BotFinishTravel_WeaponJump steer the flight; without it a bot that merely fell
		// would be left alone.
		ms->jumpreach = ms->lastreachnum;
	} else {
		EA_Move(ms->client, hordir, 5 * (dist > 80 ? 80 : dist));
	}
	// Worked out again because the direction may have turned from the start to the end above.
	LookStraightDownAlong(hordir, result.ideal_viewangles);
	EA_View(ms->client, result.ideal_viewangles);
	result.flags |= MoveResultMovementViewSet;
	EA_SelectWeapon(ms->client, weapon);
	result.weapon = weapon;
	result.flags |= MoveResultMovementWeapon;
	VectorCopy(hordir, result.movedir);
	return result;
}

BotMoveResult BotTravel_RocketJump(BotMoveState *ms, const AasReachability *reach)
{
	return BotTravel_WeaponJump(ms, reach, int(LibVarValue("weapindex_rocketlauncher", "5")));
}

BotMoveResult BotTravel_BFGJump(BotMoveState *ms, const AasReachability *reach)
{
	return BotTravel_WeaponJump(ms, reach, int(LibVarValue("weapindex_bfg10k", "9")));
}

BotMoveResult BotFinishTravel_WeaponJump(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	if (!ms->jumpreach)
		return result;
	vec3_t dir;
	float speed;
	if (!BotAirControl(ms->origin, ms->velocity, reach->end, dir, &speed)) {
		HorizontalTo(ms->origin, reach->end, dir);
		speed = 400;
	}
	return MoveAlong(ms, dir, speed, result);
}

static bool OffhandGrapple() { return LibVarValue("offhandgrapple", "0") != 0; }

static void GrappleCommand(const BotMoveState *ms, const char *name, const char *fallback)
{
	EA_Command(ms->client, LibVarString(name, fallback));
}

// Gives up the hook. The reset flag and the zeroed time both make KeepLastReachability refuse this
// reachability, and the flag also keeps the handler idle until BotSteer has chosen again. A hook
// held as a weapon lets go because attack is no longer sent.
static void ReleaseGrapple(BotMoveState *ms)
{
	if (OffhandGrapple())
		GrappleCommand(ms, "cmd_grappleoff", "grappleoff");
	ms->moveflags &= ~MoveFlagActiveGrapple;
	ms->moveflags |= MoveFlagGrappleReset;
	ms->reachability_time = 0;
}

// Works as a small state machine in the move flags: line up and fire, then follow the pull until
// it ends or stalls, then reset. BotSteer has to clear the reset flag before the hook can be used
// again.
BotMoveResult BotTravel_Grapple(BotMoveState *ms, const AasReachability *reach)
{
	BotMoveResult result{};
	if (ms->moveflags & MoveFlagGrappleReset) {
		if (OffhandGrapple())
			GrappleCommand(ms, "cmd_grappleoff", "grappleoff");
		ms->moveflags &= ~MoveFlagActiveGrapple;
		return result;
	}
	if (!OffhandGrapple()) {
		result.weapon = int(LibVarValue("weapindex_grapple", "10"));
		result.flags |= MoveResultMovementWeapon;
	}
	float now = AAS_Time();
	if (ms->moveflags & MoveFlagActiveGrapple) {
		int state = GrappleState(ms);
		vec3_t dir;
		VectorSubtract(reach->end, ms->origin, dir);
		dir[2] = 0;
		float dist = VectorLength(dir);
		if (state && dist < 48) {
			// Close to the end the hook is dropped once a frame brings the bot less than 1 unit
			// nearer, as it has then arrived as far as the pull goes.
			if (ms->lastgrappledist - dist < 1) {
				ReleaseGrapple(ms);
				return result;
			}
		} else if (!state || (state == 2 && dist > ms->lastgrappledist - 2)) {
			if (ms->grapplevisible_time < now - 0.4f) {
				ReleaseGrapple(ms);
				return result;
			}
		} else {
			ms->grapplevisible_time = now;
		}
		// A grapple held as a weapon stays out only while attack is pressed, so it is sent again
		// in each frame.
		if (!OffhandGrapple())
			EA_Attack(ms->client);
		ms->lastgrappledist = dist;
		return result;
	}
	ms->grapplevisible_time = now;
	vec3_t dir, eye, toend;
	VectorSubtract(reach->start, ms->origin, dir);
	if (!Swimming(ms))
		dir[2] = 0;
	VectorAdd(ms->origin, ms->viewoffset, eye);
	VectorSubtract(reach->end, eye, toend);
	vectoangles(toend, result.ideal_viewangles);
	result.flags |= MoveResultMovementView;
	float dist = VectorNormalize(dir);
	// The hook flies far, so the view must be within 2 degrees, tighter than for the weapon jumps.
	if (dist < 5 && fabsf(AngleDiff(result.ideal_viewangles[0], ms->viewangles[0])) < 2 &&
		fabsf(AngleDiff(result.ideal_viewangles[1], ms->viewangles[1])) < 2) {
		const vec3_t point = {0, 0, 0};
		BotTraceResult trace = AAS_Trace(eye, point, point, reach->end, ms->entitynum, BOTCONTENTS_SOLID);
		vec3_t gap;
		VectorSubtract(trace.endpos, reach->end, gap);
		// Something stands in the line of the shot: the hook would catch more than 16 units from
		// where it should. The failure is reported instead of firing.
		if (VectorLength(gap) > 16) {
			result.failure = 1;
			return result;
		}
		if (OffhandGrapple())
			GrappleCommand(ms, "cmd_grappleon", "grappleon");
		else
			EA_Attack(ms->client);
		ms->moveflags |= MoveFlagActiveGrapple;
		// Larger than a real distance, so the first frame of the pull counts as progress.
		ms->lastgrappledist = 999999;
	} else {
		BotCheckBlocked(ms, dir, 1, &result);
		EA_Move(ms->client, dir, dist < 70 ? 4 * dist : 400);
		VectorCopy(dir, result.movedir);
	}
	int areanum = AAS_PointAreaNum(ms->origin);
	// The bot has strayed out of the area it started from, so a reachability is chosen anew in the
	// next step.
	if (areanum && areanum != ms->reachareanum)
		ms->reachability_time = 0;
	return result;
}

// [SECTION] AREAS --------------------------------------------------------------

// An area number from the game module that the area tests may read.
static bool ValidAreaNum(int areanum) { return areanum > 0 && areanum < aasworld.numareas; }

// Finds an area with reachabilities at or near a point, since a position against a wall or edge
// often falls just outside one. Without such an area it answers the first area met at all, or 0,
// so callers still have to test the reachability.
int BotFuzzyPointReachabilityArea(const vec3_t origin)
{
	int firstareanum = AAS_PointAreaNum(origin);
	if (firstareanum && AAS_AreaReachability(firstareanum))
		return firstareanum;
	int areas[10];
	vec3_t points[10], end;
	VectorCopy(origin, end);
	end[2] += 4;
	int numareas = AAS_TraceAreas(origin, end, areas, points, 10);
	// First the areas in the 4 units straight above, in the order the line crosses them.
	for (int i = 0; i < numareas; i++) {
		if (AAS_AreaReachability(areas[i]))
			return areas[i];
	}
	float bestdist = 999999;
	int bestareanum = 0;
	// Then lines to 27 points around the origin, 8 units to the sides and 12 up or down. The upper
	// layer comes first, and a lower one is tried only when those above gave nothing.
	for (int z = 1; z >= -1; z--) {
		for (int x = 1; x >= -1; x--) {
			for (int y = 1; y >= -1; y--) {
				VectorCopy(origin, end);
				end[0] += x * 8;
				end[1] += y * 8;
				end[2] += z * 12;
				numareas = AAS_TraceAreas(origin, end, areas, points, 10);
				for (int i = 0; i < numareas; i++) {
					if (AAS_AreaReachability(areas[i])) {
						vec3_t v;
						VectorSubtract(points[i], origin, v);
						float dist = VectorLength(v);
						// Within a layer the area entered closest to the origin wins.
						if (dist < bestdist) {
							bestareanum = areas[i];
							bestdist = dist;
						}
					}
					if (!firstareanum)
						firstareanum = areas[i];
				}
			}
		}
		if (bestareanum)
			return bestareanum;
	}
	return firstareanum;
}

// Area to route from for a bot standing at the origin, including when it stands on an entity and
// not on the map itself. On plain ground or in the air it is just the area around the point.
int BotReachabilityArea(const vec3_t origin, int client)
{
	if (!origin)
		return 0;
	vec3_t org, end, mins, maxs;
	VectorCopy(origin, org);
	VectorCopy(origin, end);
	end[2] -= 3;
	AAS_PresenceTypeBoundingBox(PRESENCE_CROUCH, mins, maxs);
	BotTraceResult bsptrace = AAS_Trace(origin, mins, maxs, end, client, MASK_PLAYERSOLID);
	if (!bsptrace.startsolid && bsptrace.fraction < 1 && IsEntity(bsptrace.ent)) {
		int modelindex = AAS_EntityModelindex(bsptrace.ent);
		int modeltype = modelindex >= 0 && modelindex < MAX_MODELS ? modeltypes[modelindex] : ModelNone;
		if (modeltype == ModelFuncPlat || modeltype == ModelFuncBobbing) {
			// The spot under a platform says little about where the rider can go, so the area of
			// the first reachability made for this model is taken.
			if (int reachnum = AAS_NextModelReachability(0, modelindex)) {
				AasReachability reach;
				AAS_ReachabilityFromNum(reachnum, &reach);
				return reach.areanum;
			}
		}
		if (!AAS_Swimming(origin)) {
			int areanum = BotFuzzyPointReachabilityArea(origin);
			if (areanum && AAS_AreaReachability(areanum))
				return areanum;
			// Standing on some other entity with no usable area nearby, so the floor up to 800
			// units below gives the point to search from.
			VectorCopy(origin, end);
			end[2] -= 800;
			AasTraceResult trace = AAS_TraceClientBBox(origin, end, PRESENCE_CROUCH, -1);
			if (!trace.startsolid)
				VectorCopy(trace.endpos, org);
		}
	}
	return BotFuzzyPointReachabilityArea(org);
}

// [SECTION] REACHABILITY CHOICE ------------------------------------------------

constexpr int TRAVELFLAG_DONOTENTER = 0x800000;

// The reachability a bot keeps refusing: one slot, counted over 6 seconds.
struct AvoidReach {
	int number;
	float time;
	int tries;
};

// Copies the slot out of the move state, so that the route search can also run without a state, as
// BotPredictVisiblePosition does.
static AvoidReach StateAvoidReach(const BotMoveState *ms)
{
	return {ms->avoidreach, ms->avoidreach_time, ms->avoidreach_tries};
}

// Seconds a bot may follow a reachability before another is chosen. Travel that depends on waiting
// or on a long flight gets more.
static float BotReachabilityTime(const AasReachability *reach)
{
	switch (reach->traveltype & TRAVELTYPE_MASK) {
	case TRAVEL_WALK:
	case TRAVEL_CROUCH:
	case TRAVEL_BARRIERJUMP:
	case TRAVEL_JUMP:
	case TRAVEL_WALKOFFLEDGE:
	case TRAVEL_SWIM:
	case TRAVEL_WATERJUMP:
	case TRAVEL_TELEPORT:
		return 5;
	case TRAVEL_LADDER:
	case TRAVEL_ROCKETJUMP:
	case TRAVEL_BFGJUMP:
		return 6;
	case TRAVEL_GRAPPLEHOOK:
		return 8;
	case TRAVEL_ELEVATOR:
	case TRAVEL_JUMPPAD:
	case TRAVEL_FUNCBOB:
		return 10;
	default:
		botimport.Print(BotPrintError, "travel type %d not implemented yet\n", reach->traveltype);
		return 8;
	}
}

// Squared distance from a point to the segment between two points, not to the endless line.
static float DistanceFromLineSquared(const vec3_t p, const vec3_t lp1, const vec3_t lp2)
{
	vec3_t proj, dir;
	AAS_ProjectPointOntoVector(p, lp1, lp2, proj);
	for (int j = 0; j < 3; j++) {
		// The foot of the perpendicular lies beyond an end, so the nearer end counts. For the
		// segment from 0 to 10 on the x axis and the point (15, 3, 0) the result is 25 + 9 = 34.
		if ((proj[j] > lp1[j] && proj[j] > lp2[j]) || (proj[j] < lp1[j] && proj[j] < lp2[j])) {
			if (fabsf(proj[j] - lp1[j]) < fabsf(proj[j] - lp2[j]))
				VectorSubtract(p, lp1, dir);
			else
				VectorSubtract(p, lp2, dir);
			return VectorLengthSquared(dir);
		}
	}
	VectorSubtract(p, proj, dir);
	return VectorLengthSquared(dir);
}

static float SquaredDistance(const vec3_t a, const vec3_t b)
{
	vec3_t d;
	VectorSubtract(a, b, d);
	return VectorLengthSquared(d);
}

// Tells whether taking a reachability leads into an avoid spot, and of which type; 0 means it does
// not. Type 1 ends the search at once, while among the other types the last spot met decides.
static int BotAvoidSpots(const vec3_t origin, const AasReachability *reach, const AvoidSpot *avoidspots,
	int numavoidspots)
{
	bool walks;
	switch (reach->traveltype & TRAVELTYPE_MASK) {
	case TRAVEL_JUMP:
	case TRAVEL_WALKOFFLEDGE:
	case TRAVEL_TELEPORT:
	case TRAVEL_ELEVATOR:
	case TRAVEL_ROCKETJUMP:
	case TRAVEL_BFGJUMP:
	case TRAVEL_GRAPPLEHOOK:
	case TRAVEL_JUMPPAD:
	case TRAVEL_FUNCBOB:
		// For these the way from start to end is not walked along the ground, so that stretch is
		// not tested against the spots.
		walks = false;
		break;
	default:
		walks = true;
		break;
	}
	int type = 0;
	for (int i = 0; i < numavoidspots; i++) {
		const AvoidSpot &spot = avoidspots[i];
		float squaredradius = spot.radius * spot.radius;
		float squareddist = DistanceFromLineSquared(spot.origin, origin, reach->start);
		// The way must come nearer to the spot than the bot already is. A bot 50 units from the
		// centre of a 100 unit spot and heading outward is closest at its own position, so it is
		// not held inside by this test.
		if (squareddist < squaredradius && squareddist < SquaredDistance(origin, spot.origin)) {
			type = spot.type;
		} else if (walks) {
			float along = DistanceFromLineSquared(spot.origin, reach->start, reach->end);
			if (along < squaredradius && along < SquaredDistance(reach->start, spot.origin))
				type = spot.type;
		} else if (squareddist < squaredradius && squareddist < SquaredDistance(reach->start, spot.origin)) {
			type = spot.type;
		}
		if (type == 1)
			return 1;
	}
	return type;
}

// Counts how often the same reachability is chosen. Choosing it again before the time is up adds a
// try; after that the count starts over.
static void BotAddToAvoidReach(BotMoveState *ms, int number, float avoidtime)
{
	float now = AAS_Time();
	if (ms->avoidreach == number) {
		if (ms->avoidreach_time > now)
			ms->avoidreach_tries++;
		else
			ms->avoidreach_tries = 1;
		ms->avoidreach_time = now + avoidtime;
	} else if (ms->avoidreach_time < now) {
		ms->avoidreach = number;
		ms->avoidreach_tries = 1;
		ms->avoidreach_time = now + avoidtime;
	}
}

// Picks the reachability out of an area with the shortest total travel time to the goal, or
// returns 0 when none is left. It changes no state, which lets the look-ahead functions use it for
// areas the bot has not reached yet.
static int BotGetReachabilityToGoal(const vec3_t origin, int areanum, int lastgoalareanum, int lastareanum,
	const AvoidReach &avoid, const BotGoal *goal, int travelflags, const AvoidSpot *avoidspots, int numavoidspots,
	int *flags)
{
	if (!areanum || !ValidAreaNum(areanum) || !ValidAreaNum(goal->areanum))
		return 0;
	// Areas marked not to be entered are normally closed, but a bot already in one, or with its
	// goal in one, needs to be let through.
	if (AAS_AreaDoNotEnter(areanum) || AAS_AreaDoNotEnter(goal->areanum))
		travelflags |= TRAVELFLAG_DONOTENTER;
	float now = AAS_Time();
	int besttime = 0, bestreachnum = 0;
	for (int reachnum = AAS_NextAreaReachability(areanum, 0); reachnum;
		reachnum = AAS_NextAreaReachability(areanum, reachnum)) {
		// Chosen five times without the time running out means the bot is not getting through, so
		// this one is left out until the time ends.
		if (reachnum == avoid.number && avoid.time >= now && avoid.tries >= 5)
			continue;
		AasReachability reach;
		AAS_ReachabilityFromNum(reachnum, &reach);
		// Turning straight back to the area it came from is ruled out while the goal area is the
		// same, which stops the bot from pacing between two areas. A new goal area lifts this.
		if (lastgoalareanum == goal->areanum && reach.areanum == lastareanum)
			continue;
		if (AAS_TravelFlagForType(reach.traveltype) & ~travelflags)
			continue;
		if (AAS_AreaContentsTravelFlags(reach.areanum) & ~travelflags)
			continue;
		int t = AAS_AreaTravelTimeToGoalArea(reach.areanum, reach.end, goal->areanum, travelflags);
		if (!t)
			continue;
		if (BotAvoidSpots(origin, &reach, avoidspots, numavoidspots)) {
			if (flags)
				*flags |= MoveResultBlockedByAvoidSpot;
			continue;
		}
		// A reachability costing 50 with 200 left beyond it beats one costing 20 with 240 left:
		// 250 against 260.
		t += reach.traveltime;
		if (!bestreachnum || t < besttime) {
			besttime = t;
			bestreachnum = reachnum;
		}
	}
	return bestreachnum;
}

// Adds a place to keep away from. Type 0 empties the list instead and needs no origin, and once
// the list is full further spots are dropped.
void BotAddAvoidSpot(int movestate, const vec3_t origin, float radius, int type)
{
	BotMoveState *ms = BotMoveStateFromHandle(movestate);
	if (!ms)
		return;
	if (type == 0) {
		ms->numavoidspots = 0;
		return;
	}
	if (!origin || ms->numavoidspots >= MAX_AVOIDSPOTS)
		return;
	AvoidSpot &spot = ms->avoidspots[ms->numavoidspots++];
	VectorCopy(origin, spot.origin);
	spot.radius = radius;
	spot.type = type;
}

void BotResetAvoidReach(int movestate)
{
	if (BotMoveState *ms = BotMoveStateFromHandle(movestate)) {
		ms->avoidreach = 0;
		ms->avoidreach_time = 0;
		ms->avoidreach_tries = 0;
	}
}

// Ends the running avoidance and takes back one try, so that a choice which failed for a passing
// reason does not count toward the five.
void BotResetLastAvoidReach(int movestate)
{
	BotMoveState *ms = BotMoveStateFromHandle(movestate);
	if (!ms || ms->avoidreach_time <= 0)
		return;
	ms->avoidreach_time = 0;
	if (ms->avoidreach_tries >= 1)
		ms->avoidreach_tries--;
}

// [SECTION] MOVEMENT -----------------------------------------------------------

using TravelHandler = BotMoveResult (*)(BotMoveState *ms, const AasReachability *reach);

// The travel handler runs on the ground, in water or at a ladder, the finish handler in the air.
struct TravelHandlers {
	TravelHandler travel, finish;
};

// By travel type; a null travel handler is a type nothing moves along.
static TravelHandlers HandlersForType(int traveltype)
{
	switch (traveltype) {
	case TRAVEL_WALK: return {BotTravel_Walk, BotTravel_Walk};
	// No finish handler here: in the air the bot sends nothing, and BotFinishLastReachability
	// accepts that because a travel handler exists.
	case TRAVEL_CROUCH: return {BotTravel_Crouch, nullptr};
	case TRAVEL_BARRIERJUMP: return {BotTravel_BarrierJump, BotFinishTravel_BarrierJump};
	case TRAVEL_JUMP: return {BotTravel_Jump, BotFinishTravel_Jump};
	case TRAVEL_LADDER: return {BotTravel_Ladder, BotTravel_Ladder};
	case TRAVEL_WALKOFFLEDGE: return {BotTravel_WalkOffLedge, BotFinishTravel_WalkOffLedge};
	case TRAVEL_SWIM: return {BotTravel_Swim, BotTravel_Swim};
	case TRAVEL_WATERJUMP: return {BotTravel_WaterJump, BotFinishTravel_WaterJump};
	case TRAVEL_TELEPORT: return {BotTravel_Teleport, nullptr};
	case TRAVEL_ELEVATOR: return {BotTravel_Elevator, BotFinishTravel_Elevator};
	case TRAVEL_FUNCBOB: return {BotTravel_FuncBobbing, BotFinishTravel_FuncBobbing};
	case TRAVEL_ROCKETJUMP: return {BotTravel_RocketJump, BotFinishTravel_WeaponJump};
	case TRAVEL_BFGJUMP: return {BotTravel_BFGJump, BotFinishTravel_WeaponJump};
	case TRAVEL_GRAPPLEHOOK: return {BotTravel_Grapple, BotTravel_Grapple};
	case TRAVEL_JUMPPAD: return {BotTravel_JumpPad, BotFinishTravel_JumpPad};
	default: return {nullptr, nullptr};
	}
}

// Last stretch, inside the goal's own area, where no reachability is needed. The bot goes straight
// for the goal.
static void BotMoveInGoalArea(BotMoveResult *result, BotMoveState *ms, const BotGoal *goal)
{
	vec3_t dir;
	VectorSubtract(goal->origin, ms->origin, dir);
	if (Swimming(ms)) {
		result->traveltype = TRAVEL_SWIM;
	} else {
		dir[2] = 0;
		result->traveltype = TRAVEL_WALK;
	}
	float dist = VectorNormalize(dir);
	BotCheckBlocked(ms, dir, 1, result);
	// Slows within 100 units: 200 at 50 units. Below 2.5 units the speed would be under 10 and is
	// set to 0, so the bot stops there.
	float speed = dist > 100 ? 400 : 4 * dist;
	if (speed < 10)
		speed = 0;
	EA_Move(ms->client, dir, speed);
	VectorCopy(dir, result->movedir);
	if (Swimming(ms)) {
		vectoangles(dir, result->ideal_viewangles);
		result->flags |= MoveResultSwimView;
	}
	// Forgets the reachability that led here, so one is chosen afresh when the bot leaves the
	// area.
	ms->lastreachnum = 0;
	ms->lastareanum = 0;
	ms->lastgoalareanum = goal->areanum;
	VectorCopy(ms->origin, ms->lastorigin);
}

// Marks the result blocked by what the bot stands on.
static void StandingOnObstacle(BotMoveResult *result, int ent)
{
	result->blocked = 1;
	result->blockentity = ent;
	result->flags |= MoveResultOnTopOfObstacle;
}

// A mover underfoot: its reachability becomes the one followed. Answers false
// when the bot is blocked by what it stands on (the step ends there).
static bool BotOnMoverUnderfoot(BotMoveResult *result, BotMoveState *ms)
{
	vec3_t mins, maxs, end;
	AAS_PresenceTypeBoundingBox(ms->presencetype, mins, maxs);
	VectorCopy(ms->origin, end);
	end[2] -= 3;
	BotTraceResult trace = AAS_Trace(ms->origin, mins, maxs, end, ms->entitynum, MASK_PLAYERSOLID);
	if (trace.startsolid || !IsEntity(trace.ent))
		return true;
	int modelnum = AAS_EntityModelindex(trace.ent);
	if (modelnum < 0 || modelnum >= MAX_MODELS)
		return true;
	int modeltype = modeltypes[modelnum];
	if (modeltype == ModelFuncPlat || modeltype == ModelFuncBobbing) {
		bool plat = modeltype == ModelFuncPlat;
		int traveltype = plat ? TRAVEL_ELEVATOR : TRAVEL_FUNCBOB;
		AasReachability reach;
		AAS_ReachabilityFromNum(ms->lastreachnum, &reach);
		// The reachability followed does not belong to this mover, for instance when the bot
		// landed on it by chance. The first one made for the model replaces it and gets its full
		// time.
		if ((reach.traveltype & TRAVELTYPE_MASK) != traveltype || (reach.facenum & 0x0000FFFF) != modelnum) {
			int reachnum = AAS_NextModelReachability(0, modelnum);
			if (!reachnum) {
				if (botDeveloper) {
					botimport.Print(BotPrintMessage,
						plat ? "client %d: on func_plat without reachability\n"
							 : "client %d: on func_bobbing without reachability\n",
						ms->client);
				}
				StandingOnObstacle(result, trace.ent);
				return false;
			}
			AAS_ReachabilityFromNum(reachnum, &reach);
			ms->lastreachnum = reachnum;
			ms->reachability_time = AAS_Time() + BotReachabilityTime(&reach);
		}
		result->flags |= plat ? MoveResultOnTopOfElevator : MoveResultOnTopOfFuncBob;
		return true;
	}
	if (modeltype == ModelFuncDoor || modeltype == ModelFuncStatic) {
		// Doors and static models can be walked on, so they matter only when the place on top of
		// them has no way on.
		ms->areanum = BotFuzzyPointReachabilityArea(ms->origin);
		if (!AAS_AreaReachability(ms->areanum)) {
			StandingOnObstacle(result, trace.ent);
			return false;
		}
		return true;
	}
	// Something else, such as another player or a loose object, is no place to route from, and the
	// caller is told to get off it.
	StandingOnObstacle(result, trace.ent);
	return false;
}

// Decides whether the reachability of the last step still holds. If not, BotSteer chooses a new
// one, which also counts toward the avoided one.
static bool KeepLastReachability(BotMoveResult *result, BotMoveState *ms, const BotGoal *goal, int travelflags)
{
	if (!ms->lastreachnum)
		return false;
	AasReachability reach;
	AAS_ReachabilityFromNum(ms->lastreachnum, &reach);
	// The travel flags may have changed since the choice, and a kind of travel no longer allowed
	// is dropped at once.
	if (!(AAS_TravelFlagForType(reach.traveltype) & travelflags))
		return false;
	float now = AAS_Time();
	switch (reach.traveltype & TRAVELTYPE_MASK) {
	case TRAVEL_GRAPPLEHOOK:
		return ms->reachability_time >= now && !(ms->moveflags & MoveFlagGrappleReset);
	case TRAVEL_ELEVATOR:
	case TRAVEL_FUNCBOB:
		// Time does not run out during a ride. The flags looked at here were set earlier in the
		// same step by BotOnMoverUnderfoot, so that has to run first.
		if (result->flags & (MoveResultOnTopOfElevator | MoveResultOnTopOfFuncBob))
			ms->reachability_time = now + 5;
		// A ride is over when the bot is in the area it leads to. The area it is in now may change
		// on the way, unlike for ordinary travel.
		return ms->areanum != reach.areanum && ms->reachability_time >= now;
	default:
		// Entering another area, or a goal in another area, calls for a new choice, as does the
		// end of the time.
		return ms->lastgoalareanum == goal->areanum && ms->reachability_time >= now &&
		       ms->lastareanum == ms->areanum;
	}
}

// On the ground, swimming or at a ladder: keep or choose a reachability and
// run its travel handler.
static void BotSteer(BotMoveResult *result, BotMoveState *ms, const BotGoal *goal, int travelflags)
{
	int resultflags = 0;
	int reachnum = ms->lastreachnum;
	if (!KeepLastReachability(result, ms, goal, travelflags)) {
		reachnum = BotGetReachabilityToGoal(ms->origin, ms->areanum, ms->lastgoalareanum, ms->lastareanum,
			StateAvoidReach(ms), goal, travelflags, ms->avoidspots, ms->numavoidspots, &resultflags);
		// Marks left by the old reachability must not reach the new one: a stale jump mark would
		// make a finish handler steer, and the reset flag would keep the grapple idle.
		ms->jumpreach = 0;
		ms->moveflags &= ~MoveFlagGrappleReset;
		ms->reachareanum = ms->areanum;
		// No way to the goal: the failure is reported, with the flag that tells whether avoid
		// spots were part of it, and the areas are still remembered for the next step.
		if (!reachnum) {
			ms->lastreachnum = 0;
			ms->lastareanum = ms->areanum;
			ms->lastgoalareanum = goal->areanum;
			result->failure = 1;
			result->flags |= resultflags;
			return;
		}
		AasReachability reach;
		AAS_ReachabilityFromNum(reachnum, &reach);
		ms->reachability_time = AAS_Time() + BotReachabilityTime(&reach);
		BotAddToAvoidReach(ms, reachnum, 6);
	}
	ms->lastreachnum = reachnum;
	ms->lastareanum = ms->areanum;
	ms->lastgoalareanum = goal->areanum;
	AasReachability reach;
	AAS_ReachabilityFromNum(reachnum, &reach);
	result->traveltype = reach.traveltype;
	int traveltype = reach.traveltype & TRAVELTYPE_MASK;
	if (TravelHandler travel = HandlersForType(traveltype).travel)
		*result = travel(ms, &reach);
	else
		botimport.Print(BotPrintFatal, "travel type %d not implemented yet\n", traveltype);
	// The handler's result replaced the whole structure, so the travel type and the flags from the
	// choice are put in after it.
	result->traveltype = reach.traveltype;
	result->flags |= resultflags;
}

// In the air: a jump pad it crossed without planning to gives the
// reachability to steer by.
static void BotFindUnplannedJumpPad(BotMoveState *ms, const BotGoal *goal)
{
	vec3_t end;
	// Looks back along the velocity over two think times, since the bot may have crossed the pad
	// between two frames.
	VectorMA(ms->origin, -2 * ms->thinktime, ms->velocity, end);
	int areas[16];
	int numareas = AAS_TraceAreas(ms->origin, end, areas, nullptr, 16);
	bool foundjumppad = false;
	// The line runs from the bot backward, so going through it from the end takes the oldest area
	// first.
	for (int i = numareas - 1; i >= 0; i--) {
		if (!AAS_AreaJumpPad(areas[i]))
			continue;
		foundjumppad = true;
		// Only jump pad travel is allowed in this search, which prefers a pad reachability from
		// which the goal can be reached.
		int reachnum = BotGetReachabilityToGoal(end, areas[i], ms->lastgoalareanum, ms->lastareanum,
			StateAvoidReach(ms), goal, AAS_TravelFlagForType(TRAVEL_JUMPPAD), ms->avoidspots, ms->numavoidspots,
			nullptr);
		if (reachnum) {
			ms->lastreachnum = reachnum;
			ms->lastareanum = areas[i];
			break;
		}
		// Without a way to the goal, a jump pad reachability of the area will do, as the bot is in
		// flight and needs something to steer by.
		for (reachnum = AAS_NextAreaReachability(areas[i], 0); reachnum;
			reachnum = AAS_NextAreaReachability(areas[i], reachnum)) {
			AasReachability reach;
			AAS_ReachabilityFromNum(reachnum, &reach);
			if ((reach.traveltype & TRAVELTYPE_MASK) == TRAVEL_JUMPPAD) {
				ms->lastreachnum = reachnum;
				ms->lastareanum = areas[i];
			}
		}
	}
	if (botDeveloper && foundjumppad && !ms->lastreachnum)
		botimport.Print(BotPrintMessage, "client %d didn't find jumppad reachability\n", ms->client);
}

// In the air no reachability is chosen; the finish handler of the last one steers. With no last
// reachability, or no finish handler for its type, the bot just flies on.
static void BotFinishLastReachability(BotMoveResult *result, BotMoveState *ms)
{
	if (!ms->lastreachnum)
		return;
	AasReachability reach;
	AAS_ReachabilityFromNum(ms->lastreachnum, &reach);
	result->traveltype = reach.traveltype;
	int traveltype = reach.traveltype & TRAVELTYPE_MASK;
	TravelHandlers handlers = HandlersForType(traveltype);
	if (handlers.finish)
		*result = handlers.finish(ms, &reach);
	else if (!handlers.travel)
		botimport.Print(BotPrintFatal, "(last) travel type %d not implemented yet\n", traveltype);
	result->traveltype = reach.traveltype;
}

// One movement step toward a goal, to be run after BotInitMoveState has set the position. It finds
// out what the bot stands on or in, then moves within the goal area, follows a reachability, or
// steers the flight. The result tells the caller what happened and which view or weapon is wanted.
void BotMoveToGoal(BotMoveResult *result, int movestate, const BotGoal *goal, int travelflags)
{
	if (!result)
		return;
	result->failure = 0;
	result->type = 0;
	result->blocked = 0;
	result->blockentity = 0;
	result->traveltype = 0;
	result->flags = 0;
	BotMoveState *ms = BotMoveStateFromHandle(movestate);
	if (!ms)
		return;
	AasReachability lastreach;
	AAS_ReachabilityFromNum(ms->lastreachnum, &lastreach);
	// The bot has turned to something other than the grapple, so a hook still out is called back.
	// This comes before the goal test, so it happens even without a goal.
	if ((lastreach.traveltype & TRAVELTYPE_MASK) != TRAVEL_GRAPPLEHOOK &&
		((ms->moveflags & MoveFlagActiveGrapple) || ms->grapplevisible_time)) {
		if (OffhandGrapple())
			GrappleCommand(ms, "cmd_grappleoff", "grappleoff");
		ms->grapplevisible_time = 0;
		ms->moveflags &= ~MoveFlagActiveGrapple;
	}
	if (!goal) {
		result->failure = 1;
		return;
	}
	// Swimming and ladder are found anew in each step. The on-ground flag is only added to, since
	// the game module may already have set it.
	ms->moveflags &= ~(MoveFlagSwimming | MoveFlagAgainstLadder);
	if (AAS_OnGround(ms->origin, ms->presencetype, ms->entitynum))
		ms->moveflags |= MoveFlagOnGround;
	if ((ms->moveflags & MoveFlagOnGround) && !BotOnMoverUnderfoot(result, ms))
		return;
	if (AAS_Swimming(ms->origin))
		ms->moveflags |= MoveFlagSwimming;
	if (AAS_AgainstLadder(ms->origin))
		ms->moveflags |= MoveFlagAgainstLadder;
	// The mover test above may have changed the reachability, and the area is looked up after it,
	// so both are up to date when BotSteer reads them.
	if (ms->moveflags & (MoveFlagOnGround | MoveFlagSwimming | MoveFlagAgainstLadder)) {
		ms->areanum = BotFuzzyPointReachabilityArea(ms->origin);
		// No area at all near the bot: there is nothing to route from, so it is reported as stuck
		// in solid.
		if (!ms->areanum) {
			result->failure = 1;
			result->blocked = 1;
			result->blockentity = 0;
			result->type = MoveResultInSolidArea;
			return;
		}
		if (ms->areanum == goal->areanum) {
			BotMoveInGoalArea(result, ms, goal);
			return;
		}
		BotSteer(result, ms, goal, travelflags);
	} else {
		BotFindUnplannedJumpPad(ms, goal);
		BotFinishLastReachability(result, ms);
	}
	// Being blocked uses up the time ten times over. With a think time of 0.1 a second goes per
	// step, so a 5 second reachability is given up after about five blocked steps instead of
	// fifty.
	if (result->blocked)
		ms->reachability_time -= 10 * ms->thinktime;
	VectorCopy(ms->origin, ms->lastorigin);
}

// [SECTION] DIRECTIONS AND VIEWS -----------------------------------------------

constexpr int MOVE_CROUCH = 0x2;
constexpr int MOVE_JUMP = 0x4;

// Moves a bot in a direction without a route, after predicting where that leads. Returns 0, and
// sends no move, when the way ends in slime, lava, a damaging fall or a gap, or gets the bot
// nowhere.
static int BotWalkInDirection(BotMoveState *ms, const vec3_t dir, float speed, int type)
{
	if (AAS_OnGround(ms->origin, ms->presencetype, ms->entitynum))
		ms->moveflags |= MoveFlagOnGround;
	// Still in a barrier jump and no longer rising fast: keep pushing so that the bot comes down
	// on the ledge. The direction was tested before the jump.
	if (!(ms->moveflags & MoveFlagOnGround) && (ms->moveflags & MoveFlagJumpingBarrier) && ms->velocity[2] < 50) {
		EA_Move(ms->client, dir, speed);
		return 1;
	}
	if (BotCheckBarrierJump(ms, dir, speed))
		return 1;
	ms->moveflags &= ~MoveFlagJumpingBarrier;
	int presencetype = (type & MOVE_CROUCH) && !(type & MOVE_JUMP) ? PRESENCE_CROUCH : PRESENCE_NORMAL;
	vec3_t hordir;
	VectorSet(hordir, dir[0], dir[1], 0);
	VectorNormalize(hordir);
	// With a gap ahead the bot tries to jump, and the prediction below then decides whether the
	// jump succeeds.
	if (!(type & MOVE_JUMP) && BotGapDistance(ms->origin, hordir, ms->entitynum) > 0)
		type |= MOVE_JUMP;
	vec3_t cmdmove, origin;
	VectorScale(hordir, speed, cmdmove);
	int cmdframes, maxframes, stopevent;
	// A jump is one frame of command followed by up to 3 seconds of flight in steps of 0.1. A walk
	// is looked at for two steps and does not stop on touching the ground, as it begins there.
	if (type & MOVE_JUMP) {
		cmdmove[2] = 400;
		cmdframes = 1;
		maxframes = 30;
		stopevent = SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE;
	} else {
		cmdframes = 2;
		maxframes = 2;
		stopevent = SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE;
	}
	VectorCopy(ms->origin, origin);
	// Raised a little so that the prediction does not start stuck in the floor.
	origin[2] += 0.5f;
	PredictedMovement move{};
	AAS_PredictClientMovement(&move, ms->entitynum, origin, presencetype, 1, ms->velocity, cmdmove, cmdframes,
		maxframes, 0.1f, stopevent, 0, 0);
	// The flight did not end within the frames allowed, so where the bot would land is unknown.
	if ((type & MOVE_JUMP) && move.frames >= maxframes)
		return 0;
	if (move.stopevent & (SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE))
		return 0;
	// A landing is no use when the bot would slide or run off it, so the ground beyond is tested
	// both along its motion and along the wanted direction.
	if (move.stopevent & SE_HITGROUND) {
		vec3_t tmpdir;
		VectorNormalize2(move.velocity, tmpdir);
		if (BotGapDistance(move.endpos, tmpdir, ms->entitynum) > 0)
			return 0;
		if (BotGapDistance(move.endpos, hordir, ms->entitynum) > 0)
			return 0;
	}
	vec3_t travelled;
	VectorSubtract(move.endpos, ms->origin, travelled);
	travelled[2] = 0;
	// Less than half of what a frame at this speed should cover means something is in the way: at
	// 400 and 0.1 that is 20 units.
	if (VectorLength(travelled) < speed * ms->thinktime * 0.5f)
		return 0;
	if (type & MOVE_JUMP)
		EA_Jump(ms->client);
	if (type & MOVE_CROUCH)
		EA_Crouch(ms->client);
	EA_Move(ms->client, hordir, speed);
	return 1;
}

// In water the direction is used as given, height included, and without prediction; elsewhere
// BotWalkInDirection tests the way first.
int BotMoveInDirection(int movestate, const vec3_t dir, float speed, int type)
{
	BotMoveState *ms = BotMoveStateFromHandle(movestate);
	if (!ms || !dir)
		return 0;
	if (AAS_Swimming(ms->origin)) {
		vec3_t swimdir;
		VectorNormalize2(dir, swimdir);
		EA_Move(ms->client, swimdir, speed);
		return 1;
	}
	return BotWalkInDirection(ms, dir, speed, type);
}

namespace {

// A walk along the route that stops after the look-ahead distance.
struct LookAhead {
	float lookahead;
	float dist;
	// The caller's vector. It is written at each leg, so it holds the furthest point reached even
	// when the distance is not used up.
	float *target;
	// Answers true when the distance is used up (the target is set).
	bool Advance(const vec3_t from, const vec3_t to)
	{
		vec3_t dir;
		VectorSubtract(to, from, dir);
		float len = VectorNormalize(dir);
		if (dist + len < lookahead) {
			VectorCopy(to, target);
			dist += len;
			return false;
		}
		// The leg passes the limit, so the target lies part of the way along it. With 300 to look
		// ahead and 250 used, a leg of 100 puts it 50 units in.
		VectorMA(from, lookahead - dist, dir, target);
		return true;
	}
};

} // namespace

// Finds the point a given distance ahead on the route, for the bot to look at while moving. It
// starts from the reachability being followed, so BotMoveToGoal must have chosen one, and goes on
// as the route search would choose.
int BotMovementViewTarget(int movestate, const BotGoal *goal, int travelflags, float lookahead, vec3_t target)
{
	BotMoveState *ms = BotMoveStateFromHandle(movestate);
	if (!ms || !target || !goal || !ms->lastreachnum || !ValidAreaNum(goal->areanum))
		return 0;
	LookAhead walk{lookahead, 0, target};
	vec3_t p;
	VectorCopy(ms->origin, p);
	int areanum = ms->lastareanum;
	// A route that comes back on itself must not hold the step for ever.
	int steps = aasworld.numareas;
	for (int reachnum = ms->lastreachnum; reachnum && walk.dist < lookahead && steps-- > 0;) {
		AasReachability reach;
		AAS_ReachabilityFromNum(reachnum, &reach);
		if (walk.Advance(p, reach.start))
			return 1;
		int traveltype = reach.traveltype & TRAVELTYPE_MASK;
		// The view cannot be led past these. The target stays at the start of the reachability,
		// where the walk has just put it.
		if (traveltype == TRAVEL_TELEPORT || traveltype == TRAVEL_ROCKETJUMP || traveltype == TRAVEL_BFGJUMP)
			return 1;
		// For pads and movers the way from start to end is not added to the distance, and the walk
		// goes on from the end.
		if (traveltype != TRAVEL_JUMPPAD && traveltype != TRAVEL_ELEVATOR && traveltype != TRAVEL_FUNCBOB &&
			walk.Advance(reach.start, reach.end))
			return 1;
		// Searches with the state's last goal area and avoided reachability, like the real choice,
		// but without avoid spots, which would be judged from positions the bot is not at yet.
		reachnum = BotGetReachabilityToGoal(reach.end, reach.areanum, ms->lastgoalareanum, areanum,
			StateAvoidReach(ms), goal, travelflags, nullptr, 0, nullptr);
		areanum = reach.areanum;
		VectorCopy(reach.end, p);
		if (areanum == goal->areanum) {
			// Whether or not this uses up the distance, the target is now set, either on the way
			// to the goal or at the goal itself.
			walk.Advance(p, goal->origin);
			return 1;
		}
	}
	return 0;
}

// Whether a straight line from the eye reaches the target without meeting anything solid to a
// player, leaving out the given entity itself.
static bool BotVisible(int ent, const vec3_t eye, const vec3_t target)
{
	const vec3_t point = {0, 0, 0};
	BotTraceResult trace = AAS_Trace(eye, point, point, target, ent, MASK_PLAYERSOLID);
	return trace.fraction >= 1;
}

// Follows the route from a position toward the goal and gives the first point on it that the goal
// can see, which is where someone on the way there would come into view.
int BotPredictVisiblePosition(const vec3_t origin, int areanum, const BotGoal *goal, int travelflags, vec3_t target)
{
	if (!origin || !goal || !target || !areanum || !goal->areanum)
		return 0;
	if (!ValidAreaNum(areanum) || !ValidAreaNum(goal->areanum))
		return 0;
	vec3_t p;
	VectorCopy(origin, p);
	int lastareanum = areanum;
	const AvoidReach none{};
	// At most 20 reachabilities are followed, so a long or circling route ends with 0. Starting in
	// the goal's own area also gives 0.
	for (int i = 0; i < 20 && areanum != goal->areanum; i++) {
		// The goal's own area is passed as the last goal area, which puts the rule against turning
		// back into force from the start. Nothing is avoided, as no bot's state is involved.
		int reachnum = BotGetReachabilityToGoal(p, areanum, goal->areanum, lastareanum, none, goal, travelflags,
			nullptr, 0, nullptr);
		if (!reachnum)
			return 0;
		AasReachability reach;
		AAS_ReachabilityFromNum(reachnum, &reach);
		if (BotVisible(goal->entitynum, goal->origin, reach.start)) {
			VectorCopy(reach.start, target);
			return 1;
		}
		// The end of a leg into the goal area is accepted even when the line to it is not clear,
		// as the route has nothing further to offer.
		if (BotVisible(goal->entitynum, goal->origin, reach.end) || reach.areanum == goal->areanum) {
			VectorCopy(reach.end, target);
			return 1;
		}
		lastareanum = areanum;
		areanum = reach.areanum;
		VectorCopy(reach.end, p);
	}
	return 0;
}
