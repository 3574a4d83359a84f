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
