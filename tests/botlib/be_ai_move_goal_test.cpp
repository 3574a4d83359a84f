// Movement toward a goal over built scenes: a body moved by the library's
// own prediction from the inputs the movement gives it, the reachability
// choice with its avoided reachability and avoid spots, moving in a
// direction, looking ahead along the route, and the area numbers the game
// module passes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
		if (teleported)
			init.or_moveflags |= MoveFlagTeleported;
		if (standingOnMover)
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
		if ((bi.actionflags & ActionMoveForward) && AAS_AgainstLadder(body)) {
			// What the game does on a ladder: climb along the view at 200,
			// sliding up the wall (the rise first, then across).
			vec3_t forward, end;
			AngleVectors(view, forward, nullptr, nullptr);
			for (int axis : {2, 0, 1}) {
				VectorCopy(body, end);
				end[axis] += 20 * forward[axis];
				AasTraceResult trace = AAS_TraceClientBBox(body, end, PRESENCE_NORMAL, kBotEntity);
				VectorCopy(trace.endpos, body);
			}
			VectorScale(forward, 200, velocity);
		} else {
			int onground = AAS_OnGround(body, PRESENCE_NORMAL, kBotEntity);
			PredictedMovement move{};
			be->AAS_PredictClientMovement(&move, kBotEntity, body, PRESENCE_NORMAL, onground, velocity, cmd, 1, 1,
				0.1f, 0, 0, 0);
			VectorCopy(move.endpos, body);
			VectorCopy(move.velocity, velocity);
		}
		// What the game does to a body that touches a teleporter's trigger.
		teleported = false;
		if (teleporter && body[0] > teleporterMins[0] && body[0] < teleporterMaxs[0] && body[1] > teleporterMins[1] &&
			body[1] < teleporterMaxs[1]) {
			VectorCopy(teleporterDest, body);
			VectorClear(velocity);
			teleported = true;
		}
		if (movers)
			movers();
		return result;
	}
	// Run after each frame's move: what the test's movers do to the body.
	std::function<void()> movers;
	bool standingOnMover = false;
	// A trigger box (of the body's origin) that moves the body to `dest`.
	void Teleporter(const vec3_t mins, const vec3_t maxs, const vec3_t dest)
	{
		teleporter = true;
		VectorCopy(mins, teleporterMins);
		VectorCopy(maxs, teleporterMaxs);
		VectorCopy(dest, teleporterDest);
	}
	bool teleporter = false, teleported = false;
	vec3_t teleporterMins{}, teleporterMaxs{}, teleporterDest{};
	// The next 0.1 s frame, after the frames of the load.
	void StartFrame()
	{
		if (clock == 0)
			clock = AAS_Time();
		clock += 0.1f;
		ASSERT_EQ(be->BotLibStartFrame(clock), BotLibOk);
	}
	float clock = 0;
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

namespace {

constexpr int kMoverEntity = 10;

// The room of the navigation scenes with a 64 x 64 platform (inline model
// 1, x 0..64, y -32..32, top at z 0 where its mover origin is 0) that the
// test places as an entity; traces report it under the bot when asked.
class PlatformTest : public MoveGoalTest {
protected:
	void LoadPlatformScene()
	{
		Scene s = RoomScene();
		const float lo[3] = {0, -32, -8}, hi[3] = {64, 32, 0};
		kvjw_tools::MapAddBox(s.map, lo, hi, s.solid, 1);
		// a second model that no entity moves
		const float lo2[3] = {0, 200, -8}, hi2[3] = {64, 264, 0};
		kvjw_tools::MapAddBox(s.map, lo2, hi2, s.solid, 2);
		LoadScene(s);
		MoveMover(0, 0, 0);
		Place(12, 0, 24);
		ms = State();
		reach.facenum = 1;
		VectorSet(reach.start, 80, 0, 24);
		Harness().traceHook = [this](BotTraceResult *trace, const TraceRecord &asked) {
			// the on-mover probe: a 32 x 32 x 16 box
			if (onMover && asked.mins[0] == -16 && asked.maxs[2] == 8) {
				trace->startsolid = trace->allsolid = 0;
				trace->fraction = 0.5f;
				trace->ent = kMoverEntity;
			}
		};
	}
	void MoveMover(float x, float y, float z)
	{
		BotEntityUpdate u{};
		u.type = 4;
		u.modelindex = 1;
		u.solid = 3;
		VectorSet(u.origin, x, y, z);
		VectorCopy(u.origin, u.old_origin);
		ASSERT_EQ(be->BotLibUpdateEntity(kMoverEntity, &u), BotLibOk);
	}
	BotInput Input()
	{
		BotInput bi;
		be->EA_GetInput(kClient, 0.1f, &bi);
		be->EA_ResetInput(kClient);
		return bi;
	}
	bool onMover = true;
	BotMoveState *ms = nullptr;
	AasReachability reach{};
};

TEST_F(PlatformTest, OnTheElevatorTheBotStepsOffOnlyWhenTheEndIsWithinABarrier)
{
	LoadPlatformScene();
	struct Case {
		float below;  // the end above the bot
		bool toEnd;
	} cases[] = {{40, false}, {31.9f, true}, {32.5f, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.below);
		VectorSet(reach.end, -200, 0, 24 + c.below);
		BotMoveResult result = BotTravel_Elevator(ms, &reach);
		BotInput bi = Input();
		if (c.toEnd) {
			EXPECT_FLOAT_EQ(result.movedir[0], -1.0f);
			EXPECT_EQ(bi.speed, 400.0f);
		} else {
			EXPECT_FLOAT_EQ(result.movedir[0], 1.0f) << "to the platform's middle at x 32";
			EXPECT_FLOAT_EQ(bi.speed, 80.0f);
		}
		EXPECT_EQ(result.type, 0);
		EXPECT_EQ(Printed(), "");
	}
}

} // namespace

namespace {

TEST_F(PlatformTest, OffTheElevatorTheBotWaitsBoardsOrStepsOff)
{
	LoadPlatformScene();
	onMover = false;
	Place(200, 0, 24);
	VectorSet(reach.end, 0, 0, 124);
	struct Case {
		const char *name;
		float moverz;
		bool swimming;
		int type, flags;
		float dirx, speed;
	} cases[] = {
		// its top above the start: wait at the start, 6 x min(d, 60)
		{"up", 100, false, MoveResultElevatorUp, MoveResultWaiting, -1, 360},
		{"up, swimming", 100, true, MoveResultElevatorUp, MoveResultWaiting | MoveResultSwimView, -1, 0},
		// down: head for the start, then the middle
		{"down", -30, false, 0, 0, -1, 360},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		MoveMover(0, 0, c.moverz);
		ms->moveflags = c.swimming ? MoveFlagSwimming : 0;
		BotMoveResult result = BotTravel_Elevator(ms, &reach);
		BotInput bi = Input();
		EXPECT_EQ(result.type, c.type);
		EXPECT_EQ(result.flags, c.flags);
		EXPECT_NEAR(result.movedir[0], c.dirx, 1e-3f);
		EXPECT_FLOAT_EQ(bi.speed, c.speed);
	}
	// Near the end and not on the platform: step off, the reachability is over.
	Place(30, 0, 100);
	ms->moveflags = 0;
	ms->reachability_time = 99;
	BotMoveResult result = BotTravel_Elevator(ms, &reach);
	EXPECT_EQ(ms->reachability_time, 0.0f);
	EXPECT_LT(result.movedir[0], 0.0f);
	EXPECT_EQ(Printed(), "");

	// A platform with no entity: the helpers say so each time.
	reach.facenum = 2;
	Place(200, 0, 24);
	BotTravel_Elevator(ms, &reach);
	EXPECT_EQ(PrintedOfType(BotPrintMessage), "no entity with model 2\nno entity with model 2\n");
}

TEST_F(PlatformTest, ABobbingPlatformIsBoardedOnlyNearItsStart)
{
	LoadPlatformScene();
	onMover = false;
	Place(200, 0, 24);
	// moving along x (spawn flag 1), boarded where its middle is at x 32
	// and left at x 232
	reach.facenum = 1 | (1 << 16);
	reach.edgenum = int32_t((uint32_t(32) << 16) | 232);
	VectorSet(reach.end, 400, 0, 24);
	struct Case {
		float offset;  // of the mover from its start
		int type;
	} cases[] = {{17, MoveResultWaitForFuncBobbing}, {-17, MoveResultWaitForFuncBobbing}, {16, 0}, {0, 0}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.offset);
		MoveMover(c.offset, 0, 0);
		BotMoveResult result = BotTravel_FuncBobbing(ms, &reach);
		Input();
		EXPECT_EQ(result.type, c.type);
		EXPECT_EQ(result.flags, c.type ? MoveResultWaiting : 0);
	}
	// On it near its end: off toward the reachability's end.
	onMover = true;
	Place(220, 0, 24);
	MoveMover(195, 0, 0);
	BotMoveResult result = BotTravel_FuncBobbing(ms, &reach);
	EXPECT_FLOAT_EQ(result.movedir[0], 1.0f);
	EXPECT_EQ(Input().speed, 400.0f);
	// In the air over it near its end: toward the end at 6 x distance.
	result = BotFinishTravel_FuncBobbing(ms, &reach);
	EXPECT_FLOAT_EQ(Input().speed, 360.0f);
	EXPECT_EQ(Printed(), "");
	reach.facenum = 2;
	BotFinishTravel_FuncBobbing(ms, &reach);
	EXPECT_EQ(PrintedOfType(BotPrintMessage), "BotFuncBobStartEnd: no entity with model 2\n")
		<< "start and end both zero: the platform counts as at its end";
}

} // namespace

namespace {

class CourseTest : public MoveGoalTest {
protected:
	void SetUp() override
	{
		MoveGoalTest::SetUp();
		LoadScene(CourseScene());
	}
	BotInput Input()
	{
		BotInput bi;
		be->EA_GetInput(kClient, 0.1f, &bi);
		be->EA_ResetInput(kClient);
		return bi;
	}
};

TEST_F(CourseTest, InTheGoalAreaTheBotWalksStraightAtItAndForgetsItsRoute)
{
	struct Case {
		float distance, speed;
	} cases[] = {{150, 400}, {100, 400}, {50, 200}, {3, 12}, {2, 0}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.distance);
		Place(50, 0, 24);
		State()->lastreachnum = 3;
		BotGoal goal = GoalAt(50 + c.distance, 0, 25);
		BotMoveResult result = Step(&goal);
		BotInput bi = Input();
		EXPECT_EQ(result.failure, 0);
		EXPECT_EQ(result.traveltype, TRAVEL_WALK);
		EXPECT_FLOAT_EQ(bi.speed, c.speed);
		EXPECT_FLOAT_EQ(result.movedir[0], 1.0f);
		EXPECT_EQ(State()->lastreachnum, 0);
		EXPECT_EQ(State()->lastgoalareanum, START);
	}
}

TEST_F(CourseTest, AReachabilityChosenFiveTimesInSixSecondsIsSkipped)
{
	Place(100, 0, 24);
	BotGoal goal = GoalAt(400, 0, 41);
	for (int i = 1; i <= 5; i++) {
		State()->lastreachnum = 0;  // choose anew
		BotMoveResult result = Step(&goal);
		ASSERT_EQ(result.failure, 0) << i;
		EXPECT_EQ(State()->avoidreach_tries, i);
	}
	int reachnum = State()->lastreachnum;
	State()->lastreachnum = 0;
	EXPECT_EQ(Step(&goal).failure, 1) << "the only way out is skipped";
	// Relaxed: the time is gone and the tries drop to 4.
	be->BotResetLastAvoidReach(handle);
	EXPECT_EQ(State()->avoidreach_time, 0.0f);
	EXPECT_EQ(State()->avoidreach_tries, 4);
	EXPECT_EQ(Step(&goal).failure, 0);
	EXPECT_EQ(State()->lastreachnum, reachnum);
	EXPECT_EQ(State()->avoidreach_tries, 1) << "a new window";
	be->BotResetAvoidReach(handle);
	EXPECT_EQ(State()->avoidreach, 0);
	EXPECT_EQ(State()->avoidreach_tries, 0);
}

TEST_F(CourseTest, AKeptWalkTimesOutAndIsChosenAgain)
{
	Place(100, 0, 24);
	BotGoal goal = GoalAt(400, 0, 41);
	ASSERT_EQ(Step(&goal).failure, 0);
	EXPECT_EQ(State()->avoidreach_tries, 1);
	float expiry = State()->reachability_time;
	// Standing still in the same area: kept until it expires after 5 s.
	int frame = 0;
	while (State()->avoidreach_tries == 1 && frame < 80) {
		StartFrame();
		frame++;
		Step(&goal);
	}
	EXPECT_EQ(State()->avoidreach_tries, 2);
	EXPECT_NEAR(frame * 0.1f, 5.0f, 0.15f);
	EXPECT_GT(State()->reachability_time, expiry);
}

TEST_F(CourseTest, ABotBlockedByAnEntityRunsOutItsReachabilitySooner)
{
	Place(100, 0, 24);
	BotGoal goal = GoalAt(400, 0, 41);
	Harness().traceHook = [](BotTraceResult *trace, const TraceRecord &asked) {
		if (asked.contentmask == 0x2010001) {
			trace->startsolid = 0;
			trace->fraction = 0.5f;
			trace->ent = 7;
		}
	};
	int frame = 0;
	BotMoveResult result{};
	while (frame < 50 && State()->avoidreach_tries < 2) {
		StartFrame();
		frame++;
		result = Step(&goal);
		EXPECT_EQ(result.blocked, 1);
		EXPECT_EQ(result.blockentity, 7);
	}
	// 5 s less one second a frame blocked: chosen again after about 2.5 s.
	EXPECT_EQ(State()->avoidreach_tries, 2);
	EXPECT_LT(frame, 30);
}

TEST_F(CourseTest, AvoidSpotsRefuseTheWayThroughThemAndFillUp)
{
	Place(100, 0, 24);
	BotGoal goal = GoalAt(400, 0, 41);
	// 30 units off the line from the bot to the walk's start (x 256).
	const vec3_t spot = {180, 30, 24};
	be->BotAddAvoidSpot(handle, spot, 50, 2);
	BotMoveResult result = Step(&goal);
	EXPECT_EQ(result.failure, 1);
	EXPECT_EQ(result.flags, MoveResultBlockedByAvoidSpot);
	const vec3_t aside = {180, 60, 24};
	be->BotAddAvoidSpot(handle, spot, 0, 0);  // type 0 empties the list
	EXPECT_EQ(State()->numavoidspots, 0);
	be->BotAddAvoidSpot(handle, aside, 20, 2);
	result = Step(&goal);
	EXPECT_EQ(result.failure, 0) << "a spot beside the way";
	EXPECT_EQ(result.flags & MoveResultBlockedByAvoidSpot, 0);
	// Behind the bot: not in the way either.
	const vec3_t behind = {60, 0, 24};
	be->BotAddAvoidSpot(handle, behind, 30, 2);
	State()->lastreachnum = 0;
	EXPECT_EQ(Step(&goal).failure, 0);
	for (int i = 0; i < 40; i++)
		be->BotAddAvoidSpot(handle, aside, 20, 3);
	EXPECT_EQ(State()->numavoidspots, 32) << "the 33rd is ignored";
}

TEST_F(CourseTest, StandingOnSomethingThatIsNoMoverBlocksWithoutMoving)
{
	Place(100, 0, 24);
	BotGoal goal = GoalAt(400, 0, 41);
	BotEntityUpdate u{};
	u.type = 1;
	u.modelindex = 0;
	VectorSet(u.origin, 100, 0, 0);
	VectorCopy(u.origin, u.old_origin);
	ASSERT_EQ(be->BotLibUpdateEntity(5, &u), BotLibOk);
	Harness().traceHook = [](BotTraceResult *trace, const TraceRecord &asked) {
		if (asked.contentmask == 0x10001 && asked.end[2] == asked.start[2] - 3 && asked.start[2] == 24) {
			trace->startsolid = 0;
			trace->fraction = 0.5f;
			trace->ent = 5;
		}
	};
	BotMoveResult result = Step(&goal);
	EXPECT_EQ(result.blocked, 1);
	EXPECT_EQ(result.blockentity, 5);
	EXPECT_EQ(result.flags, MoveResultOnTopOfObstacle);
	EXPECT_EQ(Input().speed, 0.0f);
}

TEST_F(CourseTest, BadHandlesGoalsAndAreaNumbersGiveFailureOrZero)
{
	BotMoveResult result;
	memset(&result, 0x5a, sizeof(result));
	BotGoal goal = GoalAt(400, 0, 41);
	be->BotMoveToGoal(&result, 9, &goal, kTravelFlags);
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "invalid move state 9\n");
	EXPECT_EQ(result.failure, 0);
	EXPECT_EQ(result.flags, 0);
	EXPECT_EQ(result.weapon, 0x5a5a5a5a) << "only the cleared fields change";

	Place(100, 0, 24);
	EXPECT_EQ(Step(nullptr).failure, 1);
	vec3_t target;
	for (int area : {-1, 0, 6, 1 << 30}) {
		SCOPED_TRACE(area);
		Harness().prints.clear();
		BotGoal bad = goal;
		bad.areanum = area;
		State()->lastreachnum = 0;
		EXPECT_EQ(Step(&bad).failure, 1);
		EXPECT_EQ(be->BotPredictVisiblePosition(body, START, &bad, kTravelFlags, target), 0);
		EXPECT_EQ(be->BotPredictVisiblePosition(body, area, &goal, kTravelFlags, target), 0);
		State()->lastreachnum = 1;
		EXPECT_EQ(be->BotMovementViewTarget(handle, &bad, kTravelFlags, 100, target), 0);
		EXPECT_EQ(PrintedOfType(BotPrintFatal), "");
	}
	EXPECT_EQ(be->BotMoveInDirection(9, target, 100, 0), 0);
}

TEST_F(CourseTest, TheViewLooksAheadAlongTheRoute)
{
	Place(100, 0, 24);
	BotGoal goal = GoalAt(650, 0, 69);
	vec3_t target;
	EXPECT_EQ(be->BotMovementViewTarget(handle, &goal, kTravelFlags, 100, target), 0) << "no route yet";
	ASSERT_EQ(Step(&goal).failure, 0);
	EXPECT_EQ(be->BotMovementViewTarget(handle, &goal, kTravelFlags, 0, target), 0);
	ASSERT_EQ(be->BotMovementViewTarget(handle, &goal, kTravelFlags, 50, target), 1);
	EXPECT_NEAR(target[0], 150, 0.5f) << "50 units toward the walk's start";
	ASSERT_EQ(be->BotMovementViewTarget(handle, &goal, kTravelFlags, 100000, target), 1);
	EXPECT_EQ(target[0], 650.0f) << "the whole way: the goal itself";
	EXPECT_EQ(target[2], 69.0f);
	EXPECT_EQ(be->BotMovementViewTarget(handle, nullptr, kTravelFlags, 100, target), 0);

	// The first reachability end seen from the goal (nothing hides it here).
	ASSERT_EQ(be->BotPredictVisiblePosition(body, START, &goal, kTravelFlags, target), 1);
	EXPECT_NEAR(target[0], 256, 1);
}

} // namespace

namespace {

// Floors on both sides of a gap 64 wide whose bottom is 300 down, and a
// lava pool 8 deep beside the near floor.
//   near  x 0..256     y -64..64    floor z 0
//   far   x 320..576   y -64..64    floor z 0
//   pit   x 256..320   y -64..64    floor z -300
//   lava  x 0..256     y 64..128    lava z -16..-8 over a floor at -16
// With `water` the pit holds water up to z -40.
Scene GapScene(bool water = false)
{
	Scene s;
	if (water)
		s.Brush(256, -128, -300, 320, 128, -40, s.water);
	s.Brush(-64, -128, -16, 256, 64, 0, s.solid);
	s.Brush(-64, 64, -40, 256, 192, -16, s.solid);
	s.Brush(-64, 64, -16, 256, 192, -8, s.lava);
	s.Brush(256, -128, -320, 320, 128, -300, s.solid);
	s.Brush(320, -128, -16, 640, 128, 0, s.solid);
	s.Add(Area(0, -64, 24, 256, 64, 300));
	s.Add(Area(320, -64, 24, 576, 64, 300));
	s.Add(Area(256, -64, -276, 320, 64, 300, water ? AREACONTENTS_WATER : 0));
	s.Add(Area(0, 64, 8, 256, 128, 300, AREACONTENTS_LAVA));
	return s;
}

TEST_F(MoveGoalTest, MovingInADirectionRefusesLavaAndJumpsGapsThatLandSafely)
{
	LoadScene(GapScene());
	struct Case {
		const char *name;
		vec3_t from, dir;
		float speed;  // the body's, along the direction
		int type;
		int moved, jumped;
	} cases[] = {
		{"along the floor", {100, 0, 24}, {-1, 0, 0}, 0, 0, 1, 0},
		{"into the lava", {100, 50, 24}, {0, 1, 0}, 0, 0, 0, 0},
		{"over the gap at a run", {240, 0, 24}, {1, 0, 0}, 320, 0, 1, ActionJump},
		{"over the gap from a standstill: into the pit", {240, 0, 24}, {1, 0, 0}, 0, 0, 0, 0},
		{"a jump asked for", {100, 0, 24}, {-1, 0, 0}, 0, 0x4, 1, ActionJump},
		{"crouching", {100, 0, 24}, {-1, 0, 0}, 0, 0x2, 1, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Place(c.from[0], c.from[1], c.from[2]);
		VectorScale(c.dir, c.speed, velocity);
		Init();
		be->EA_ResetInput(kClient);
		EXPECT_EQ(be->BotMoveInDirection(handle, c.dir, 400, c.type), c.moved);
		BotInput bi;
		be->EA_GetInput(kClient, 0.1f, &bi);
		EXPECT_EQ(bi.actionflags & ActionJump, c.jumped);
		EXPECT_EQ(bi.speed, c.moved ? 400.0f : 0.0f);
		EXPECT_EQ(bi.actionflags & ActionCrouch, (c.type & 0x2) ? ActionCrouch : 0);
	}
}

} // namespace

namespace {

TEST_F(MoveGoalTest, GapsAheadSetTheWalkingSpeed)
{
	LoadScene(GapScene());
	const vec3_t ahead = {1, 0, 0}, back = {-1, 0, 0};
	struct Gap {
		const char *name;
		vec3_t origin;
		const float *dir;
		int gap;
	} gaps[] = {
		{"flat floor", {100, 0, 24}, back, 0},
		{"no floor within 60 below", {100, 0, 200}, back, 1},
		{"a drop 32 ahead", {230, 0, 24}, ahead, 32},
		{"a drop 8 ahead", {250, 0, 24}, ahead, 8},
		{"the far floor after the pit", {200, 0, 24}, ahead, 56},
	};
	for (const Gap &g : gaps) {
		SCOPED_TRACE(g.name);
		EXPECT_EQ(BotGapDistance(g.origin, g.dir, kBotEntity), g.gap);
	}

	// Walking toward a gap 32 ahead: slowly g + 20, else 2g + 40.
	AasReachability reach{};
	reach.areanum = 2;
	VectorSet(reach.start, 330, 0, 24);
	VectorSet(reach.end, 340, 0, 24);
	for (bool slowly : {true, false}) {
		SCOPED_TRACE(slowly);
		Place(230, 0, 24);
		State()->moveflags = slowly ? MoveFlagWalkSlowly : 0;
		BotTravel_Walk(State(), &reach);
		BotInput bi;
		be->EA_GetInput(kClient, 0.1f, &bi);
		be->EA_ResetInput(kClient);
		EXPECT_EQ(bi.speed, slowly ? 52.0f : 104.0f);
		EXPECT_EQ(bi.actionflags & ActionWalk, slowly ? ActionWalk : 0);
	}

	// A jump whose run-up area ends 25 behind its start runs up to 20
	// behind it: from 40 beyond that point, 5 x 40.
	VectorSet(reach.start, 25, 0, 24);
	VectorSet(reach.end, 200, 0, 24);
	Place(45, 0, 24);
	State()->reachareanum = 1;
	BotMoveResult result = BotTravel_Jump(State(), &reach);
	BotInput bi;
	be->EA_GetInput(kClient, 0.1f, &bi);
	be->EA_ResetInput(kClient);
	EXPECT_FLOAT_EQ(result.movedir[0], -1.0f);
	EXPECT_FLOAT_EQ(bi.speed, 200.0f);
	EXPECT_EQ(bi.actionflags & ActionJump, 0);
	// Between the run-up point and the start: jump toward the end.
	Place(15, 0, 24);
	State()->reachareanum = 1;
	State()->lastreachnum = 3;
	BotTravel_Jump(State(), &reach);
	be->EA_GetInput(kClient, 0.1f, &bi);
	be->EA_ResetInput(kClient);
	EXPECT_EQ(bi.actionflags & ActionJump, ActionJump);
	EXPECT_EQ(bi.speed, 400.0f) << "600 stored clamped";
	EXPECT_EQ(State()->jumpreach, 3);
}

TEST_F(MoveGoalTest, WaterUnderADropIsNoGap)
{
	LoadScene(GapScene(true));
	const vec3_t origin = {230, 0, 24}, ahead = {1, 0, 0};
	EXPECT_EQ(BotGapDistance(origin, ahead, kBotEntity), 0);
}

} // namespace

namespace {

TEST_F(PlatformTest, TheReachabilityAreaOfABodyOnAMoverIsWhereTheMoverGoes)
{
	LoadPlatformScene();
	// Something underfoot is what the 3-unit crouch probe hits.
	int underfoot = 0;
	Harness().traceHook = [&underfoot](BotTraceResult *trace, const TraceRecord &asked) {
		if (underfoot && asked.end[2] == asked.start[2] - 3 && asked.contentmask == 0x10001) {
			trace->startsolid = 0;
			trace->fraction = 0.5f;
			trace->ent = underfoot;
		}
	};
	// An elevator reachability of model 1 into the ladder area.
	ASSERT_GT(aasworld.reachabilitysize, 1);
	AasReachability &ride = aasworld.reachability[1];
	ride.traveltype = TRAVEL_ELEVATOR;
	ride.facenum = 1;
	ride.areanum = LADDER;
	BotEntityUpdate u{};
	u.type = 1;
	VectorSet(u.origin, 300, 300, 0);
	VectorCopy(u.origin, u.old_origin);
	ASSERT_EQ(be->BotLibUpdateEntity(11, &u), BotLibOk);  // model index 0
	struct Case {
		const char *name;
		int kind;    // of model 1
		int entity;  // underfoot
		vec3_t origin;
		int area;
	} cases[] = {
		{"on the floor", ModelFuncPlat, 0, {100, 0, 24}, ROOM},
		{"on an elevator", ModelFuncPlat, kMoverEntity, {100, 0, 24}, LADDER},
		{"on a bobbing platform", ModelFuncBobbing, kMoverEntity, {100, 0, 24}, LADDER},
		{"on a door", ModelFuncDoor, kMoverEntity, {100, 0, 24}, ROOM},
		{"on something that is no mover", ModelFuncPlat, 11, {100, 0, 24}, ROOM},
		{"above every area on something: the drop starts in solid", ModelFuncPlat, 11, {100, 0, 500}, 0},
		{"above every area on nothing", ModelFuncPlat, 0, {100, 0, 500}, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		modeltypes[1] = c.kind;
		underfoot = c.entity;
		EXPECT_EQ(be->BotReachabilityArea(c.origin, kClient), c.area);
	}
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "");
}

} // namespace

namespace {

// A room, a teleporter beside it (trigger brush: inline model 1) and a
// room of its own far off that only the teleporter leads into, a step up
// to a second floor beyond it.
//   room      x 0..256      floor z 0
//   teleport  x 256..320    teleporter contents
//   arrival   x 800..1056   floor z 0
//   beyond    x 1056..1312  floor z 16
Scene TeleportScene()
{
	Scene s;
	s.Brush(-64, -128, -16, 400, 128, 0, s.solid);
	s.Brush(736, -128, -16, 1056, 128, 0, s.solid);
	s.Brush(1056, -128, -16, 1376, 128, 16, s.solid);
	const float lo[3] = {270, -16, 0}, hi[3] = {306, 16, 64};
	kvjw_tools::MapAddBox(s.map, lo, hi, s.solid, 1);
	s.Add(Area(0, -64, 24, 256, 64, 128));
	s.Add(Area(256, -64, 24, 320, 64, 128, AREACONTENTS_TELEPORTER));
	s.Add(Area(800, -64, 24, 1056, 64, 128));
	s.Add(Area(1056, -64, 40, 1312, 64, 128));
	s.map.entities = "{\n\"classname\" \"worldspawn\"\n}\n"
	                 "{\n\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n\"target\" \"dst\"\n}\n"
	                 "{\n\"classname\" \"misc_teleporter_dest\"\n\"targetname\" \"dst\"\n"
	                 "\"origin\" \"850 0 40\"\n\"angle\" \"0\"\n}\n";
	return s;
}

TEST_F(MoveGoalTest, ABodyWalksIntoATeleporterAndOnFromWhereItArrives)
{
	LoadScene(TeleportScene());
	const vec3_t mins = {270 - 16, -16 - 16, 0}, maxs = {306 + 16, 16 + 16, 0}, dest = {850, 0, 24};
	Teleporter(mins, maxs, dest);
	Place(50, 0, 24);
	BotGoal goal = GoalAt(1200, 0, 41);
	ASSERT_EQ(goal.areanum, 4);
	int frames = RunTo(goal, 120);
	EXPECT_GT(frames, 0) << "stopped at " << body[0] << " " << body[1] << " " << body[2];
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "");
}

} // namespace

namespace {

// A jump pad (trigger brush, inline model 1) under a target 420 above it,
// and a ledge 200 up beyond it (x 128..384).
Scene JumpPadScene()
{
	Scene s;
	s.Brush(-64, -128, -16, 128, 128, 0, s.solid);
	s.Brush(128, -128, -16, 600, 128, 200, s.solid);
	const float lo[3] = {32, -32, 0}, hi[3] = {96, 32, 8};
	kvjw_tools::MapAddBox(s.map, lo, hi, s.solid, 1);
	s.Add(Area(0, -64, 24, 128, 64, 64, AREACONTENTS_JUMPPAD));
	s.Add(Area(128, -64, 224, 384, 64, 800));
	s.Add(Area(0, -64, 64, 128, 64, 800, 0, 0));  // the open air above the pad
	s.map.entities = "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"trigger_push\"\n"
	                 "\"model\" \"*1\"\n\"target\" \"t\"\n}\n{\n\"targetname\" \"t\"\n\"origin\" \"64 0 424\"\n}\n";
	return s;
}

TEST_F(MoveGoalTest, ThrownByAJumpPadItDidNotChooseTheBotSteersByItsReachability)
{
	LoadScene(JumpPadScene());
	BotGoal goal = GoalAt(300, 0, 225);
	ASSERT_EQ(goal.areanum, 2);
	Place(64, 0, 120);
	VectorSet(velocity, 0, 0, 600);
	Init();
	BotMoveResult result = Step(&goal);
	EXPECT_EQ(result.failure, 0);
	EXPECT_EQ(result.traveltype & TRAVELTYPE_MASK, TRAVEL_JUMPPAD);
	ASSERT_NE(State()->lastreachnum, 0);
	EXPECT_EQ(State()->lastareanum, 1) << "the pad's area";
	EXPECT_GT(result.movedir[0], 0.0f) << "toward the ledge";
}

TEST_F(MoveGoalTest, AJumpPadAreaWithoutAJumpPadReachabilityIsReported)
{
	LoadScene(RoomScene());
	BotGoal goal = GoalAt(100, 0, 25);
	Place(128, -96, 100);  // in the air over the pad area of the room scene
	VectorSet(velocity, 0, 0, 300);
	Init();
	botDeveloper = 1;
	BotMoveResult result = Step(&goal);
	botDeveloper = 0;
	EXPECT_EQ(PrintedOfType(BotPrintMessage), "client 0 didn't find jumppad reachability\n");
	EXPECT_EQ(result.traveltype, 0) << "nothing to steer by";
	EXPECT_EQ(State()->lastreachnum, 0);
}

} // namespace

namespace {

// The sample game's bot fixture: its map, the area file the builder made
// (areas only) and its bot files, as the build leaves them.
class SampleBotTest : public MoveGoalTest {
protected:
	void SetUp() override
	{
		MoveGoalTest::SetUp();
		const std::string sample = std::string(KVJW_BINARY_DIR) + "/sample-files/demojw/";
		for (const char *file : {"maps/botroom.aas", "botfiles/items.c", "botfiles/item_weights.c",
			     "botfiles/weapons.c"}) {
			std::filesystem::create_directories(std::filesystem::path(game + "/" + file).parent_path());
			std::filesystem::copy_file(sample + file, game + "/" + file);
		}
		std::string bsp = test_support::ReadText(sample + "maps/botroom.bsp");
		int checksum = 0;
		ASSERT_EQ(LoadCollisionMap(std::vector<uint8_t>(bsp.begin(), bsp.end()), &checksum), "");
		Set("sv_mapChecksum", std::to_string(checksum).c_str());
		UseRealSetupStep(BOTLIB_STEP_GOAL);
		UseRealSetupStep(BOTLIB_STEP_WEAPON);
		ASSERT_EQ(be->BotLibSetup(), BotLibOk) << Printed();
	}
};

TEST_F(SampleBotTest, ABotFromTheSpawnReachesTheItemUpTheCorridorsStep)
{
	size_t built = std::filesystem::file_size(game + "/maps/botroom.aas");
	ASSERT_EQ(be->BotLibLoadMap("botroom"), BotLibOk) << Printed();
	Complete();
	EXPECT_GT(std::filesystem::file_size(game + "/maps/botroom.aas"), built)
		<< "the reachabilities and clusters are written back";
	// The second load reads them: complete after one frame.
	ASSERT_EQ(be->BotLibLoadMap("botroom"), BotLibOk);
	ASSERT_EQ(be->BotLibStartFrame(float(++frames)), BotLibOk);
	EXPECT_EQ(be->AAS_Initialized(), 1);

	// The game's health entity at rest where the map puts it.
	BotGoal item;
	ASSERT_EQ(be->BotGetLevelItemGoal(-1, "Health", &item), 1) << Printed();
	for (int i = 0; i < 2; i++) {
		StartFrame();
		BotEntityUpdate u{};
		u.type = 2;
		u.modelindex = 1;
		VectorSet(u.origin, 1100, 256, 32);
		VectorCopy(u.origin, u.old_origin);
		VectorSet(u.mins, -15, -15, -15);
		VectorSet(u.maxs, 15, 15, 15);
		ASSERT_EQ(be->BotLibUpdateEntity(10, &u), BotLibOk);
		be->BotUpdateEntityItems();
	}
	int gs = be->BotAllocGoalState(kClient);
	ASSERT_EQ(be->BotLoadItemWeights(gs, "item_weights.c"), BotLibOk) << Printed();
	int inventory[256] = {};
	inventory[1] = 40;
	const vec3_t spawn = {64, 256, 24};
	ASSERT_EQ(be->BotChooseLTGItem(gs, spawn, inventory, kTravelFlags), 1);
	BotGoal goal;
	ASSERT_EQ(be->BotGetTopGoal(gs, &goal), 1);
	EXPECT_EQ(goal.entitynum, 10);
	EXPECT_EQ(goal.areanum, 4) << "room B";

	Place(spawn[0], spawn[1], spawn[2]);
	int frames = RunTo(goal, 300);
	EXPECT_GT(frames, 0) << "stopped at " << body[0] << " " << body[1] << " " << body[2];
	EXPECT_GT(body[2], 39.0f) << "up the step";
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "");
	be->BotFreeGoalState(gs);
}

} // namespace

namespace {

// A room around a platform (inline model 1, a func_plat) that rises from
// the floor to a ledge 120 up; above the platform an open column.
Scene PlatformScene()
{
	Scene s;
	s.Brush(-64, -128, -16, 384, 128, 0, s.solid);
	s.Brush(160, -128, 76, 384, 128, 120, s.solid);
	const float lo[3] = {96, -32, -8}, hi[3] = {160, 32, 120};
	kvjw_tools::MapAddBox(s.map, lo, hi, s.solid, 1);
	s.Add(Area(0, -96, 24, 320, 96, 100));
	s.Add(Area(160, -96, 144, 320, 96, 240));
	s.Add(Area(0, -96, 100, 160, 96, 240, 0, 0));
	s.map.entities = "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_plat\"\n\"model\" \"*1\"\n}\n";
	return s;
}

TEST_F(MoveGoalTest, ABodyRidesAPlatformTheTestRaisesUpToALedge)
{
	LoadScene(PlatformScene());
	ASSERT_EQ(modeltypes[1], ModelFuncPlat);
	// The platform: down, its top 2 under the floor, until a body stands
	// on it; then up at 200 units a second to its top at 120; down again
	// once nobody has stood on it for 2 s.
	const float lowest = -122, highest = 0;
	float platz = lowest;
	int idle = 0;
	auto top = [&] { return platz + 120; };
	auto over = [&](const vec3_t p) { return p[0] > 96 - 16 && p[0] < 160 + 16 && p[1] > -48 && p[1] < 48; };
	auto place = [&] {
		BotEntityUpdate u{};
		u.type = 4;
		u.modelindex = 1;
		// not solid to the prediction: the test carries the body itself
		VectorSet(u.origin, 0, 0, platz);
		VectorCopy(u.origin, u.old_origin);
		ASSERT_EQ(be->BotLibUpdateEntity(kMoverEntity, &u), BotLibOk);
	};
	place();
	Harness().traceHook = [&](BotTraceResult *trace, const TraceRecord &asked) {
		float stand = top() + 24;
		if (over(asked.start) && asked.end[2] < asked.start[2] && asked.start[2] >= stand - 1 &&
			asked.end[2] <= stand) {
			trace->startsolid = trace->allsolid = 0;
			trace->fraction = (asked.start[2] - stand) / (asked.start[2] - asked.end[2]);
			trace->endpos[2] = stand;
			trace->ent = kMoverEntity;
		}
	};
	movers = [&] {
		float stand = top() + 24;
		bool on = over(body) && fabsf(body[2] - stand) < 4;
		if (over(body) && body[2] < stand && stand > 24) {  // carried up
			body[2] = stand;
			velocity[2] = std::max(velocity[2], 0.0f);
			on = true;
		}
		standingOnMover = on;
		idle = on ? 0 : idle + 1;
		if (on && platz < highest)
			platz = std::min(highest, platz + 20);
		else if (!on && idle > 20)
			platz = lowest;
		place();
	};
	Place(30, 0, 24);
	BotGoal goal = GoalAt(280, 0, 145);
	ASSERT_EQ(goal.areanum, 2);
	int frames = RunTo(goal, 200);
	EXPECT_GT(frames, 0) << "stopped at " << body[0] << " " << body[1] << " " << body[2] << ", platform " << platz;
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "");
}

} // namespace

namespace {

// A room, a ladder on the face of a wall 96 high and the ledge on the
// wall's top: the ladder area (x 256..320) has its ladder face on its +x
// side, the ledge's floor face is a ladder face too; above the ladder area
// an open column.
Scene LadderScene()
{
	Scene s;
	s.Brush(-64, -128, -16, 464, 128, 0, s.solid);
	s.Brush(336, -128, 0, 464, 128, 96, s.solid);
	s.Add(Area(0, -64, 24, 256, 64, 300));
	AasBoxDesc ladder = Area(256, -64, 24, 320, 64, 120, 0, AREA_GROUNDED | AREA_LADDER);
	ladder.sideflags[1] = FACE_LADDER;
	s.Add(ladder);
	AasBoxDesc ledge = Area(320, -64, 120, 448, 64, 300, 0, AREA_GROUNDED | AREA_LADDER);
	ledge.sideflags[4] = FACE_LADDER;
	s.Add(ledge);
	s.Add(Area(256, -64, 120, 320, 64, 300, 0, 0));
	return s;
}

TEST_F(MoveGoalTest, ABodyClimbsALadderOntoTheLedgeAboveIt)
{
	LoadScene(LadderScene());
	Place(100, 0, 24);
	BotGoal goal = GoalAt(420, 0, 121);
	ASSERT_EQ(goal.areanum, 3);
	int frames = RunTo(goal, 150);
	EXPECT_GT(frames, 0) << "stopped at " << body[0] << " " << body[1] << " " << body[2];
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "");
}

} // namespace

namespace {

// Two ways of one floor from a room to a room beyond, through a north and
// a south room, with the reachabilities (and one cluster) in the file.
//   start x 0..256 y -64..64; north x 256..512 y 0..64; south x 256..512
//   y -64..0; goal x 512..768 y -64..64.
Scene TwoWays(int northTime, int southTime, bool southFirst)
{
	Scene s;
	s.Brush(-64, -128, -16, 832, 128, 0, s.solid);
	for (AasBoxDesc b : {Area(0, -64, 24, 256, 64, 300), Area(256, 0, 24, 512, 64, 300),
		     Area(256, -64, 24, 512, 0, 300), Area(512, -64, 24, 768, 64, 300)}) {
		b.cluster = 1;
		s.Add(b);
	}
	auto reach = [](int from, int to, int time, float sx, float sy, float ex, float ey) {
		kvjw_tools::AasReachDesc r;
		r.from = from;
		r.to = to;
		r.traveltime = time;
		const float start[3] = {sx, sy, 24}, end[3] = {ex, ey, 24};
		for (int i = 0; i < 3; i++) {
			r.start[i] = start[i];
			r.end[i] = end[i];
		}
		return r;
	};
	auto north = reach(1, 2, northTime, 256, 32, 262, 32), south = reach(1, 3, southTime, 256, -32, 262, -32);
	s.aas.reachabilities = {southFirst ? south : north, southFirst ? north : south,
		reach(2, 4, 100, 512, 32, 518, 32), reach(2, 1, 100, 256, 32, 250, 32),
		reach(3, 4, 100, 512, -32, 518, -32), reach(3, 1, 100, 256, -32, 250, -32),
		reach(4, 2, 100, 512, 32, 506, 32), reach(4, 3, 100, 512, -32, 506, -32)};
	return s;
}

TEST_F(MoveGoalTest, OfTwoEqualWaysTheFirstInTheAreasListIsTaken)
{
	struct Case {
		const char *name;
		int north, south;
		bool southFirst;
		int taken;
	} cases[] = {
		{"equal, north first", 100, 100, false, 2},
		{"equal, south first", 100, 100, true, 3},
		{"south a hundredth quicker", 100, 99, false, 3},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		LoadScene(TwoWays(c.north, c.south, c.southFirst));
		handle = 0;
		Place(100, 0, 24);
		BotGoal goal = GoalAt(700, 0, 25);
		ASSERT_EQ(goal.areanum, 4);
		ASSERT_EQ(Step(&goal).failure, 0);
		AasReachability reach;
		AAS_ReachabilityFromNum(State()->lastreachnum, &reach);
		EXPECT_EQ(reach.areanum, c.taken);
		be->BotLibShutdown();
		Hunk_Clear();
	}
}

} // namespace
