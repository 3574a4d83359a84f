// Movement toward a goal over built scenes: a body moved by the library's
// own prediction from the inputs the movement gives it, the reachability
// choice with its avoided reachability and avoid spots, moving in a
// direction, looking ahead along the route, and the area numbers the game
// module passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "botlib/be_ai_move.h"
#include "nav_scene.h"

using namespace nav_test;
using namespace botlib_harness;

namespace {

constexpr int kTravelFlags = 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x40000 |
                             0x80000 | 0x100000 | 0x1000000;
constexpr int kClient = 0;
constexpr int kBotEntity = 1;

// A course of floors along x: a 16-unit step up, a 28-unit barrier up, a
// 64-unit drop and a step up again (an area nothing leaves is no goal).
//   start    x 0..256      floor z 0
//   step     x 256..512    floor z 16
//   barrier  x 512..768    floor z 44
//   below    x 768..1024   floor z -20
//   end      x 1024..1280  floor z -4
enum CourseArea { START = 1, STEP, BARRIER, BELOW, END };

Scene CourseScene()
{
	Scene s;
	s.Brush(-64, -128, -16, 256, 128, 0, s.solid);
	s.Brush(256, -128, -16, 512, 128, 16, s.solid);
	s.Brush(512, -128, -16, 768, 128, 44, s.solid);
	s.Brush(768, -128, -200, 1024, 128, -20, s.solid);
	s.Brush(1024, -128, -200, 1344, 128, -4, s.solid);
	s.Add(Area(0, -64, 24, 256, 64, 300));
	s.Add(Area(256, -64, 40, 512, 64, 300));
	s.Add(Area(512, -64, 68, 768, 64, 300));
	s.Add(Area(768, -64, 4, 1024, 64, 300));
	s.Add(Area(1024, -64, 20, 1280, 64, 300));
	return s;
}

class MoveGoalTest : public NavTest {
protected:
	void SetUp() override
	{
		NavTest::SetUp();
		Set("maxentities", "64");
	}
	void TearDown() override
	{
		Harness().traceHook = nullptr;
		NavTest::TearDown();
	}
	// A move state for the bot standing at `origin`.
	void Place(float x, float y, float z)
	{
		if (!handle)
			handle = be->BotAllocMoveState();
		ASSERT_GT(handle, 0);
		VectorSet(body, x, y, z);
		VectorClear(velocity);
		Init();
	}
	void Init()
	{
		BotInitMove init{};
		VectorCopy(body, init.origin);
		VectorCopy(velocity, init.velocity);
		VectorSet(init.viewoffset, 0, 0, 26);
		init.entitynum = kBotEntity;
		init.client = kClient;
		init.thinktime = 0.1f;
		init.presencetype = PRESENCE_NORMAL;
		VectorCopy(view, init.viewangles);
		if (AAS_OnGround(body, PRESENCE_NORMAL, kBotEntity))
			init.or_moveflags |= MoveFlagOnGround;
		be->BotInitMoveState(handle, &init);
	}
	BotGoal GoalAt(float x, float y, float z)
	{
		BotGoal goal{};
		VectorSet(goal.origin, x, y, z);
		goal.areanum = be->AAS_PointAreaNum(goal.origin);
		VectorSet(goal.mins, -8, -8, -8);
		VectorSet(goal.maxs, 8, 8, 8);
		goal.entitynum = -1;
		return goal;
	}
	BotMoveResult Step(const BotGoal *goal, int travelflags = kTravelFlags)
	{
		BotMoveResult result;
		memset(&result, 0, sizeof(result));
		be->BotMoveToGoal(&result, handle, goal, travelflags);
		return result;
	}
	// One 0.1 s frame of the simulated body: the movement's inputs become a
	// command for the library's own prediction, which moves the body.
	BotMoveResult Frame(const BotGoal &goal)
	{
		StartFrame();
		Init();
		BotMoveResult result = Step(&goal);
		BotInput bi;
		be->EA_GetInput(kClient, 0.1f, &bi);
		be->EA_ResetInput(kClient);
		vec3_t cmd;
		VectorScale(bi.dir, bi.speed, cmd);
		if (bi.actionflags & (ActionJump | ActionDelayedJump))
			cmd[2] = 400;
		else if (bi.actionflags & ActionCrouch)
			cmd[2] = -400;
		if (result.flags & (MoveResultMovementView | MoveResultMovementViewSet))
			VectorCopy(result.ideal_viewangles, view);
		int onground = AAS_OnGround(body, PRESENCE_NORMAL, kBotEntity);
		PredictedMovement move{};
		be->AAS_PredictClientMovement(&move, kBotEntity, body, PRESENCE_NORMAL, onground, velocity, cmd, 1, 1, 0.1f,
			0, 0, 0);
		VectorCopy(move.endpos, body);
		VectorCopy(move.velocity, velocity);
		return result;
	}
	void StartFrame() { ASSERT_EQ(be->BotLibStartFrame(float(++frames) * 0.1f), BotLibOk); }
	// Frames until the body is within `radius` of the goal (horizontally)
	// standing in its area; -1 when the limit passes first.
	int RunTo(const BotGoal &goal, int limit, float radius = 16)
	{
		for (int i = 0; i < limit; i++) {
			Frame(goal);
			vec3_t d;
			VectorSubtract(goal.origin, body, d);
			d[2] = 0;
			vec3_t raised = {body[0], body[1], body[2] + 1};
			if (VectorLength(d) < radius && be->AAS_PointAreaNum(raised) == goal.areanum)
				return i + 1;
		}
		return -1;
	}
	BotMoveState *State() { return BotMoveStateFromHandle(handle); }

	int handle = 0;
	vec3_t body{}, velocity{}, view{};
};

TEST_F(MoveGoalTest, ABodyMovedByItsOwnInputsCrossesStepBarrierAndLedge)
{
	LoadScene(CourseScene());
	struct Leg {
		const char *name;
		vec3_t from, to;
		int limit;  // frames
	} legs[] = {
		{"across the room", {20, 0, 24}, {220, 0, 25}, 40},
		{"up the step", {100, 0, 24}, {400, 0, 41}, 60},
		{"onto the barrier", {400, 0, 40}, {650, 0, 69}, 80},
		{"off the ledge", {650, 0, 68}, {900, 0, 5}, 80},
		{"the whole course", {20, 0, 24}, {1200, 0, 21}, 200},
	};
	for (const Leg &leg : legs) {
		SCOPED_TRACE(leg.name);
		Place(leg.from[0], leg.from[1], leg.from[2]);
		be->BotResetMoveState(handle);
		Init();
		BotGoal goal = GoalAt(leg.to[0], leg.to[1], leg.to[2]);
		ASSERT_NE(goal.areanum, 0);
		int frames = RunTo(goal, leg.limit);
		EXPECT_GT(frames, 0) << "stopped at " << body[0] << " " << body[1] << " " << body[2];
	}
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "");
}

} // namespace
