// Movement AI. Not built yet: no move state can be made and every movement
// step fails.
#include "botlib/be_local.h"

#include <cstring>

int BotSetupMoveAI() { return BotLibOk; }
void BotShutdownMoveAI() {}
void BotSetBrushModelTypes() {}
void BotResetMoveState(int) {}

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

int BotAllocMoveState() { return 0; }
void BotFreeMoveState(int) {}
void BotInitMoveState(int, const BotInitMove *) {}
void BotAddAvoidSpot(int, const vec3_t, float, int) {}
