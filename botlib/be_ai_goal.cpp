// Goals and items. Not built yet: no goal state can be made and no goal is
// found; outputs read as zero.
#include "botlib/be_local.h"

#include <cstring>

static int BotNoGoal(BotGoal *goal)
{
	if (goal)
		memset(goal, 0, sizeof(*goal));
	return 0;
}

int BotSetupGoalAI() { return BotLibOk; }
void BotShutdownGoalAI() {}
void BotResetGoalState(int) {}
void BotResetAvoidGoals(int) {}
void BotRemoveFromAvoidGoals(int, int) {}
void BotPushGoal(int, const BotGoal *) {}
void BotPopGoal(int) {}
void BotEmptyGoalStack(int) {}
void BotDumpAvoidGoals(int) {}
void BotDumpGoalStack(int) {}

void BotGoalName(int, char *name, int size)
{
	if (name && size >= 1)
		name[0] = '\0';
}

int BotGetTopGoal(int, BotGoal *goal) { return BotNoGoal(goal); }
int BotGetSecondGoal(int, BotGoal *goal) { return BotNoGoal(goal); }
int BotChooseLTGItem(int, const vec3_t, const int *, int) { return 0; }
int BotChooseNBGItem(int, const vec3_t, const int *, int, const BotGoal *, float) { return 0; }
int BotTouchingGoal(const vec3_t, const BotGoal *) { return 0; }
int BotItemGoalInVisButNotVisible(int, const vec3_t, const vec3_t, const BotGoal *) { return 0; }
int BotGetLevelItemGoal(int, const char *, BotGoal *goal)
{
	BotNoGoal(goal);
	return -1;
}
int BotGetNextCampSpotGoal(int, BotGoal *goal) { return BotNoGoal(goal); }
int BotGetMapLocationGoal(const char *, BotGoal *goal) { return BotNoGoal(goal); }
float BotAvoidGoalTime(int, int) { return 0.0f; }
void BotSetAvoidGoalTime(int, int, float) {}
void BotInitLevelItems() {}
void BotUpdateEntityItems() {}
int BotLoadItemWeights(int, const char *) { return BotLibCannotLoadItemWeights; }
void BotFreeItemWeights(int) {}
void BotInterbreedGoalFuzzyLogic(int, int, int) {}
void BotSaveGoalFuzzyLogic(int, const char *) {}
void BotMutateGoalFuzzyLogic(int, float) {}
int BotAllocGoalState(int) { return 0; }
void BotFreeGoalState(int) {}
