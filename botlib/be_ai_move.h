// Movement AI: the move state, its handle table and the brush-model kinds,
// shared by the movement's units and seen by the tests.
#pragma once

#include "botlib/be_local.h"

constexpr int MAX_MOVESTATES = 64;
constexpr int MAX_AVOIDSPOTS = 32;
constexpr int MAX_MODELS = 256;

enum ModelType : int { ModelNone = 0, ModelFuncPlat = 1, ModelFuncBobbing = 2, ModelFuncDoor = 3, ModelFuncStatic = 4 };

struct AvoidSpot {
	vec3_t origin;
	float radius;
	int type;
};

struct BotMoveState {
	vec3_t origin;
	vec3_t velocity;
	vec3_t viewoffset;
	int entitynum;
	int client;
	float thinktime;
	int presencetype;
	vec3_t viewangles;
	int areanum;
	int lastareanum;
	int lastgoalareanum;
	int lastreachnum;
	vec3_t lastorigin;
	int reachareanum;
	int moveflags;
	int jumpreach;
	float grapplevisible_time;
	float lastgrappledist;
	float reachability_time;
	int avoidreach;
	float avoidreach_time;
	int avoidreach_tries;
	AvoidSpot avoidspots[MAX_AVOIDSPOTS];
	int numavoidspots;
};

// The state behind a handle, or null (reported) for a bad one.
BotMoveState *BotMoveStateFromHandle(int handle);
// The kind of each inline brush model, rebuilt at set-up and map load.
extern int modeltypes[MAX_MODELS];

// Bits of a BotMoveResult's flags.
enum BotMoveResultFlags : int32_t {
	MoveResultMovementView = 0x1,
	MoveResultSwimView = 0x2,
	MoveResultWaiting = 0x4,
	MoveResultMovementViewSet = 0x8,
	MoveResultMovementWeapon = 0x10,
	MoveResultOnTopOfObstacle = 0x20,
	MoveResultOnTopOfFuncBob = 0x40,
	MoveResultOnTopOfElevator = 0x80,
	MoveResultBlockedByAvoidSpot = 0x100,
};

// Why a BotMoveResult fails or waits.
enum BotMoveResultType : int32_t {
	MoveResultElevatorUp = 1,
	MoveResultWaitForFuncBobbing = 2,
	MoveResultInSolidArea = 8,
};

struct AasReachability;

// Shared movement tests.
void BotCheckBlocked(const BotMoveState *ms, const vec3_t dir, int checkbottom, BotMoveResult *result);
int BotGapDistance(const vec3_t origin, const vec3_t hordir, int entnum);
int BotCheckBarrierJump(BotMoveState *ms, const vec3_t dir, float speed);
int BotAirControl(const vec3_t origin, const vec3_t velocity, const vec3_t goal, vec3_t dir, float *speed);

// Travel handlers (on the ground, swimming or at a ladder) and finish
// handlers (in the air on the last reachability).
BotMoveResult BotTravel_Walk(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_Crouch(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_BarrierJump(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotFinishTravel_BarrierJump(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_Jump(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotFinishTravel_Jump(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_Ladder(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_WalkOffLedge(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotFinishTravel_WalkOffLedge(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_Swim(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_WaterJump(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotFinishTravel_WaterJump(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_Teleport(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_JumpPad(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotFinishTravel_JumpPad(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_Elevator(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotFinishTravel_Elevator(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_FuncBobbing(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotFinishTravel_FuncBobbing(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_RocketJump(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_BFGJump(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotFinishTravel_WeaponJump(BotMoveState *ms, const AasReachability *reach);
BotMoveResult BotTravel_Grapple(BotMoveState *ms, const AasReachability *reach);

// The nearest area with reachabilities around a point.
int BotFuzzyPointReachabilityArea(const vec3_t origin);
