// Movement states: the initialiser's layout, handles and their messages,
// which of the initialiser's flags reach the state, and the table of brush
// model kinds read from the map's entities.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "botlib/be_aas.h"
#include "botlib/be_ai_move.h"
#include "botlib_harness.h"

using namespace botlib_harness;

namespace {

// Each offset follows from the one before: a vector takes 12 bytes and a number 4, so viewangles
// at 52 puts or_moveflags at 64. A field that is added, dropped or moved stops the build here
// instead of shifting every later value at run time.
static_assert(offsetof(BotInitMove, origin) == 0);
static_assert(offsetof(BotInitMove, velocity) == 12);
static_assert(offsetof(BotInitMove, viewoffset) == 24);
static_assert(offsetof(BotInitMove, entitynum) == 36);
static_assert(offsetof(BotInitMove, client) == 40);
static_assert(offsetof(BotInitMove, thinktime) == 44);
static_assert(offsetof(BotInitMove, presencetype) == 48);
static_assert(offsetof(BotInitMove, viewangles) == 52);
static_assert(offsetof(BotInitMove, or_moveflags) == 64);

// The travel handlers return this record by value, and its layout is held the same way: seven
// numbers fill the first 28 bytes, then two vectors start at 28 and 40.
static_assert(offsetof(BotMoveResult, failure) == 0);
static_assert(offsetof(BotMoveResult, type) == 4);
static_assert(offsetof(BotMoveResult, blocked) == 8);
static_assert(offsetof(BotMoveResult, blockentity) == 12);
static_assert(offsetof(BotMoveResult, traveltype) == 16);
static_assert(offsetof(BotMoveResult, flags) == 20);
static_assert(offsetof(BotMoveResult, weapon) == 24);
static_assert(offsetof(BotMoveResult, movedir) == 28);
static_assert(offsetof(BotMoveResult, ideal_viewangles) == 40);

// Gives each test a library that has been set up and an empty print log. A set-up that fails stops
// the test before its body runs.
class MoveStateTest : public BotLibTest {
protected:
	void SetUp() override
	{
		BotLibTest::SetUp();
		ASSERT_EQ(be->BotLibSetup(), 0);
		// Drops what the set-up itself printed, so a test can compare Printed() with the whole
		// expected text, even with no text at all.
		Harness().prints.clear();
	}
};

// Allocation hands out the lowest free handle, counting from 1, which leaves 0 free to mean
// failure. The table holds 64 states.
TEST_F(MoveStateTest, HandlesRunOneToSixtyFourAndAFreedOneIsReused)
{
	for (int i = 1; i <= 64; i++)
		ASSERT_EQ(be->BotAllocMoveState(), i);
	EXPECT_EQ(be->BotAllocMoveState(), 0);
	EXPECT_EQ(Printed(), "") << "running out is silent";
	// With the table full, handle 5 is the one free slot, so the next allocation has to return it.
	be->BotFreeMoveState(5);
	EXPECT_EQ(be->BotAllocMoveState(), 5);
	// Shut-down frees every state: the harness counts the zone blocks.
}

// Runs reset, init and free on four bad handles. Handles outside 1 to 64 get the range message,
// while a handle in range whose state is not allocated gets the other one.
TEST_F(MoveStateTest, BadHandlesAreReportedAndChangeNothing)
{
	ASSERT_EQ(be->BotAllocMoveState(), 1);
	// Handle 1 stays in use and this one is 2, the number spelled out in the last expected message
	// below.
	int freed = be->BotAllocMoveState();
	be->BotFreeMoveState(freed);
	BotInitMove init{};
	struct Case {
		int handle;
		const char *message;
	} cases[] = {
		{0, "move state handle 0 out of range\n"},
		{65, "move state handle 65 out of range\n"},
		{-3, "move state handle -3 out of range\n"},
		{freed, "invalid move state 2\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.handle);
		// The lambdas capture nothing, so they convert to plain function pointers. They share one
		// signature, and reset and free ignore the initialiser.
		struct Op {
			const char *name;
			void (*call)(BotLibExport *be, int h, const BotInitMove *init);
		} ops[] = {
			{"reset", [](BotLibExport *be, int h, const BotInitMove *) { be->BotResetMoveState(h); }},
			{"init", [](BotLibExport *be, int h, const BotInitMove *i) { be->BotInitMoveState(h, i); }},
			{"free", [](BotLibExport *be, int h, const BotInitMove *) { be->BotFreeMoveState(h); }},
		};
		for (const Op &op : ops) {
			SCOPED_TRACE(op.name);
			Harness().prints.clear();
			op.call(be, c.handle, &init);
			// The whole text is compared, so a second fatal message from the same call would fail
			// as well.
			EXPECT_EQ(PrintedOfType(BotPrintFatal), c.message);
		}
	}
	// Handle 2 comes first and 3 next: the refused frees neither released handle 1 nor upset the
	// order of the free slots.
	EXPECT_EQ(be->BotAllocMoveState(), freed) << "a bad free leaves the table alone";
	EXPECT_EQ(be->BotAllocMoveState(), 3);
}

// Follows one state through a first initialisation, a second one that must keep the movement's own
// data, and a reset that clears everything.
TEST_F(MoveStateTest, InitCopiesTheBodyAndOnlyTheFlagsTheModuleTells)
{
	int ms = be->BotAllocMoveState();
	BotInitMove init{};
	init.origin[0] = 100;
	init.velocity[1] = 320;
	init.viewoffset[2] = 26;
	init.entitynum = 4;
	init.client = 3;
	init.thinktime = 0.1f;
	init.presencetype = 4;
	init.viewangles[1] = 90;
	// Seven flags are told but five arrive: MoveFlagActiveGrapple and MoveFlagSwimming are
	// filtered out on the way into the state.
	init.or_moveflags = MoveFlagOnGround | MoveFlagTeleported | MoveFlagWaterJumping | MoveFlagWalkSlowly |
	                    MoveFlagGrapplePull | MoveFlagActiveGrapple | MoveFlagSwimming;
	be->BotInitMoveState(ms, &init);
	EXPECT_EQ(Printed(), "");

	// The pointer is kept over the later init and reset calls, so the checks below also rely on
	// the state staying in place while its handle is in use.
	const BotMoveState *state = BotMoveStateFromHandle(ms);
	ASSERT_NE(state, nullptr);
	EXPECT_EQ(state->origin[0], 100.0f);
	EXPECT_EQ(state->velocity[1], 320.0f);
	EXPECT_EQ(state->viewoffset[2], 26.0f);
	EXPECT_EQ(state->entitynum, 4);
	EXPECT_EQ(state->client, 3);
	// Exact comparison works here because the value is copied without arithmetic from the same
	// float literal.
	EXPECT_EQ(state->thinktime, 0.1f);
	EXPECT_EQ(state->presencetype, 4);
	EXPECT_EQ(state->viewangles[1], 90.0f);
	EXPECT_EQ(state->moveflags, MoveFlagOnGround | MoveFlagTeleported | MoveFlagWaterJumping | MoveFlagWalkSlowly |
	                                MoveFlagGrapplePull)
		<< "the flags the movement sets itself are not the module's to tell";

	// The movement's own flags and memory survive the next frame's
	// initialiser; the told ones follow it.
	BotMoveState *live = BotMoveStateFromHandle(ms);
	live->moveflags |= MoveFlagActiveGrapple | MoveFlagJumpingBarrier;
	live->lastreachnum = 12;
	live->numavoidspots = 2;
	// Four of the five flags told before are now absent and must be cleared, while the two set
	// directly in the state must stay. Assigning the told flags outright would lose the grapple,
	// and only adding them would keep a stale MoveFlagOnGround.
	init.or_moveflags = MoveFlagWalkSlowly;
	be->BotInitMoveState(ms, &init);
	EXPECT_EQ(state->moveflags, MoveFlagActiveGrapple | MoveFlagJumpingBarrier | MoveFlagWalkSlowly);
	EXPECT_EQ(state->lastreachnum, 12);

	// A reset also clears what a new initialiser leaves alone, such as lastreachnum and the avoid
	// spots. The pointer still reads the same state afterwards.
	be->BotResetMoveState(ms);
	EXPECT_EQ(state->moveflags, 0);
	EXPECT_EQ(state->lastreachnum, 0);
	EXPECT_EQ(state->numavoidspots, 0);
	EXPECT_EQ(state->origin[0], 0.0f);
	EXPECT_EQ(Printed(), "");
}

// Each entity's classname selects a kind and its model string, such as "*7", selects the slot in
// modeltypes. An entity without a model is passed over in silence.
TEST_F(MoveStateTest, BrushModelKindsComeFromTheEntitiesClassnames)
{
	Harness().entityText =
		"{ \"classname\" \"worldspawn\" }\n"
		"{ \"classname\" \"FUNC_PLAT\" \"model\" \"*7\" }\n"
		"{ \"classname\" \"func_bobbing\" \"model\" \"*2\" }\n"
		"{ \"classname\" \"func_door\" \"model\" \"*3\" }\n"
		"{ \"classname\" \"func_static\" \"model\" \"models/box.md3\" }\n"
		"{ \"classname\" \"func_plat\" \"model\" \"*300\" }\n"
		"{ \"classname\" \"func_plat\" \"model\" \"*-1\" }\n"
		"{ \"classname\" \"func_rotating\" \"model\" \"*9\" }\n"
		"{ \"classname\" \"func_door\" }\n";
	ASSERT_EQ(AAS_LoadBSPFile(), 0);
	Harness().prints.clear();
	BotSetBrushModelTypes();
	// The classname in the text is FUNC_PLAT, so this also shows that the comparison ignores case.
	EXPECT_EQ(modeltypes[7], 1);
	EXPECT_EQ(modeltypes[2], 2);
	EXPECT_EQ(modeltypes[3], 3);
	EXPECT_EQ(modeltypes[0], 4) << "a model file name reads as number 0";
	// func_rotating is not among the classnames given a kind, so its slot stays 0 and nothing is
	// printed for it.
	EXPECT_EQ(modeltypes[9], 0);
	// The two lines come from "*300" and "*-1". Such numbers must be refused before they are used
	// as an index into modeltypes.
	EXPECT_EQ(PrintedOfType(BotPrintMessage),
		"entity func_plat model number out of range\nentity func_plat model number out of range\n");
	AAS_DumpBSPData();
	// With the entities dumped there is nothing to read, so slot 7 can only become 0 if the table
	// is cleared before it is filled.
	BotSetBrushModelTypes();
	EXPECT_EQ(modeltypes[7], 0) << "rebuilt from nothing";
}

} // namespace

namespace {

// Calls the travel handlers directly on a live state, without a route or a goal. Each handler
// answers twice: in the BotMoveResult it returns and in the input it stores for the client, which
// Input() reads back.
class TravelHandlerTest : public MoveStateTest {
protected:
	void SetUp() override
	{
		MoveStateTest::SetUp();
		handle = be->BotAllocMoveState();
		ms = BotMoveStateFromHandle(handle);
		// Client and entity numbers differ, so a mix-up shows: input is stored under client 2,
		// while traces must pass entity 3.
		ms->client = 2;
		ms->entitynum = 3;
		ms->presencetype = 2;
		ms->thinktime = 0.1f;
		// By default a trace runs its full length and hits nothing. Tests that need an obstacle
		// change this shared result before they call a handler.
		Harness().traceResult.fraction = 1;
		Harness().traceResult.ent = 1023;
	}
	// Reads what the handlers have stored for client 2, so the number must match ms->client.
	// Reading does not replace EA_ResetInput, which the tests call when earlier actions must not
	// linger.
	BotInput Input()
	{
		BotInput bi;
		be->EA_GetInput(2, 0.1f, &bi);
		return bi;
	}
	int handle = 0;
	BotMoveState *ms = nullptr;
};

// BotAirControl steps the fall forward until it crosses the target's height, then steers from that
// point toward the target.
TEST_F(TravelHandlerTest, AirControlSteersOntoTheTargetHeightOrGivesUp)
{
	const vec3_t origin = {0, 0, 100}, still = {0, 0, 0};
	vec3_t dir;
	float speed = 0;
	const vec3_t below = {64, 0, 0};
	// At rest the bot falls straight down to height 0, still at x 0. The target is then 64 away
	// along x, which counts as 32 and gives a speed of 416.
	ASSERT_EQ(BotAirControl(origin, still, below, dir, &speed), 1);
	EXPECT_FLOAT_EQ(dir[0], 1.0f);
	EXPECT_FLOAT_EQ(speed, 13 * 32.0f) << "the distance counts up to 32";
	const vec3_t near = {10, 0, 0};
	ASSERT_EQ(BotAirControl(origin, still, near, dir, &speed), 1);
	EXPECT_NEAR(speed, 130.0f, 0.01f);
	// Rising fast toward a point far above: no crossing in 50 steps.
	const vec3_t up = {0, 0, 5000}, high = {0, 0, 100000};
	// Failure still writes its outputs, a zero direction and speed 400, so a caller has to go by
	// the return value.
	EXPECT_EQ(BotAirControl(origin, up, high, dir, &speed), 0);
	EXPECT_EQ(speed, 400.0f);
	EXPECT_EQ(dir[0], 0.0f);
	EXPECT_EQ(dir[2], 0.0f);
}

// BotCheckBlocked traces the bot's box along its direction and reports the entity hit. On level
// moves the box loses 18 units at the bottom and 10 at the top, leaving -6 to 22.
TEST_F(TravelHandlerTest, BlockedCheckNamesTheEntityAndKeepsTheFullBoxGoingUp)
{
	Harness().traceResult.fraction = 0.5f;
	Harness().traceResult.ent = 17;
	struct Case {
		vec3_t dir;
		float minz, maxz;  // of the box traced
	} cases[] = {
		{{1, 0, 0}, -24 + 18, 32 - 10},
		{{0, 0, 1}, -24, 32},
		{{0.8f, 0, 0.6f}, -24 + 18, 32 - 10},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.dir[2]);
		Harness().traces.clear();
		// Starts from zero in each case, so a blocked value of 1 can only come from this call.
		BotMoveResult result{};
		BotCheckBlocked(ms, c.dir, 0, &result);
		EXPECT_EQ(result.blocked, 1);
		EXPECT_EQ(result.blockentity, 17);
		// Stops the test here if no trace was made, since the lines below index the first one.
		ASSERT_EQ(Harness().traces.size(), 1u);
		EXPECT_EQ(Harness().traces[0].mins[2], c.minz);
		EXPECT_EQ(Harness().traces[0].maxs[2], c.maxz);
		EXPECT_EQ(Harness().traces[0].entity, 3) << "the bot passes through itself";
		EXPECT_EQ(Harness().traces[0].contentmask, 0x2010001);
	}
	// The fraction is still 0.5, so the trace does hit something. Only the entity number decides
	// that these two hits do not count as blocking.
	for (int world : {1022, 1023}) {
		Harness().traceResult.ent = world;
		BotMoveResult result{};
		const vec3_t ahead = {1, 0, 0};
		BotCheckBlocked(ms, ahead, 0, &result);
		EXPECT_EQ(result.blocked, 0) << world;
	}
}

// From the origin to the end at height 100 the direction is (0, 0, 1), and looking straight up is
// pitch -90.
TEST_F(TravelHandlerTest, LadderLooksAlongTheClimbAndPressesForward)
{
	AasReachability reach{};
	VectorSet(reach.end, 0, 0, 100);
	VectorSet(ms->origin, 0, 0, 0);
	BotMoveResult result = BotTravel_Ladder(ms, &reach);
	EXPECT_EQ(result.flags, MoveResultMovementView);
	EXPECT_FLOAT_EQ(result.movedir[2], 1.0f);
	EXPECT_FLOAT_EQ(result.ideal_viewangles[0], -90.0f);
	BotInput bi = Input();
	// Equality, not a mask, shows that forward is the only action. The climb comes from that
	// button and the view, so no move speed is stored.
	EXPECT_EQ(bi.actionflags, ActionMoveForward);
	EXPECT_EQ(bi.speed, 0.0f);
}

TEST_F(TravelHandlerTest, JumpSpeedsReachTheModuleClampedAndFinishesWaitForTheirCue)
{
	AasReachability reach{};
	VectorSet(reach.start, 0, 0, 0);
	VectorSet(reach.end, 100, 0, 0);
	// A jumpreach of 0 means that no jump is under way, so the finish returns an empty result and
	// steers nowhere.
	ms->jumpreach = 0;
	BotMoveResult none = BotFinishTravel_Jump(ms, &reach);
	EXPECT_EQ(none.movedir[0], 0.0f) << "no jump made yet";
	ms->jumpreach = 4;
	BotMoveResult result = BotFinishTravel_Jump(ms, &reach);
	EXPECT_FLOAT_EQ(result.movedir[0], 1.0f);
	EXPECT_EQ(Input().speed, 400.0f) << "800 stored clamped";

	ms->moveflags = MoveFlagTeleported;
	BotMoveResult tele = BotTravel_Teleport(ms, &reach);
	EXPECT_EQ(tele.movedir[0], 0.0f) << "just teleported: nothing to do";
	ms->moveflags = 0;
	// The start is 20 ahead and 50 up. With the height left in, the x part of the direction would
	// be about 0.37 instead of 1.
	VectorSet(reach.start, 20, 0, 50);
	tele = BotTravel_Teleport(ms, &reach);
	EXPECT_FLOAT_EQ(tele.movedir[0], 1.0f);
	EXPECT_EQ(tele.movedir[2], 0.0f) << "on foot the height is dropped";
	EXPECT_EQ(Input().speed, 200.0f) << "close to the teleporter";
}

} // namespace

namespace {

// Both weapon jumps need the bot near the start and its view within 5 degrees of straight down.
// Pitch 87 is 3 off and fires; pitch 84 is 6 off and only walks closer.
TEST_F(TravelHandlerTest, WeaponJumpsFireOnlyWhenStandingOnTheSpotLookingDown)
{
	AasReachability reach{};
	VectorSet(reach.start, 4, 0, 0);
	VectorSet(reach.end, 0, 200, 0);
	struct Case {
		const char *name;
		BotMoveResult (*handler)(BotMoveState *, const AasReachability *);
		float pitch;
		int weapon;
		bool fires;
	} cases[] = {
		{"rocket, pitch 87", BotTravel_RocketJump, 87, 5, true},
		{"rocket, pitch 84", BotTravel_RocketJump, 84, 5, false},
		{"bfg, pitch 87", BotTravel_BFGJump, 87, 9, true},
		{"bfg, pitch 84", BotTravel_BFGJump, 84, 9, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Clears the previous case's jump and attack, which would otherwise still be set when a
		// case that must not fire is checked.
		be->EA_ResetInput(2);
		VectorClear(ms->origin);
		VectorSet(ms->viewangles, c.pitch, 2, 0);  // within 5 degrees of the yaw toward the start
		ms->jumpreach = 0;
		ms->lastreachnum = 7;
		BotMoveResult result = BotTravel_RocketJump == c.handler ? BotTravel_RocketJump(ms, &reach)
		                                                         : BotTravel_BFGJump(ms, &reach);
		BotInput bi = Input();
		EXPECT_EQ(result.weapon, c.weapon);
		EXPECT_EQ(bi.weapon, c.weapon);
		EXPECT_EQ(result.flags, MoveResultMovementViewSet | MoveResultMovementWeapon);
		// The view is turned down in both outcomes, so a bot that is not aligned yet can fire on a
		// later call.
		EXPECT_EQ(bi.viewangles[0], 90.0f) << "the view is set straight down";
		if (c.fires) {
			EXPECT_EQ(bi.actionflags & (ActionJump | ActionAttack), ActionJump | ActionAttack);
			EXPECT_EQ(bi.speed, 400.0f) << "800 stored clamped";
			// The direction runs from the bot and not from the start of the reach: from (4, 0, 0)
			// the y part would be 0.9998, outside the tolerance.
			EXPECT_NEAR(bi.dir[1], 1.0f, 1e-5f) << "toward the end";
			// Firing records the reach in jumpreach, which is what lets BotFinishTravel_WeaponJump
			// steer later on.
			EXPECT_EQ(ms->jumpreach, 7);
			EXPECT_NEAR(result.ideal_viewangles[1], 90.0f, 1e-4f);
		} else {
			EXPECT_EQ(bi.actionflags & (ActionJump | ActionAttack), 0);
			EXPECT_FLOAT_EQ(bi.speed, 20.0f) << "5 x 4 units toward the start";
			EXPECT_NEAR(bi.dir[0], 1.0f, 1e-5f);
			EXPECT_EQ(ms->jumpreach, 0);
		}
	}
	// In the air the finish steers only after a jump was made.
	ms->jumpreach = 0;
	BotMoveResult idle = BotFinishTravel_WeaponJump(ms, &reach);
	EXPECT_EQ(idle.movedir[1], 0.0f);
	ms->jumpreach = 7;
	// At 5000 upward the bot does not come back to the end's height within the 50 steps of
	// BotAirControl, so the handler needs its fallback.
	VectorSet(ms->velocity, 0, 0, 5000);
	BotMoveResult steer = BotFinishTravel_WeaponJump(ms, &reach);
	EXPECT_NEAR(steer.movedir[1], 1.0f, 1e-5f) << "air control failed: straight at the end";
}

// Places the bot 2 units from the start with the hook point 300 up and a clear line to it, so that
// a single BotTravel_Grapple call fires.
class GrappleTest : public TravelHandlerTest {
protected:
	void SetUp() override
	{
		TravelHandlerTest::SetUp();
		VectorSet(reach.start, 2, 0, 0);
		VectorSet(reach.end, 2, 0, 300);
		// The eye is at height 26, so the hook point lies 2 ahead and 274 above it, a pitch of
		// about -89.6. The view of -90 set below is close enough to count as lined up.
		VectorSet(ms->viewoffset, 0, 0, 26);
		// looking at the hook point from the eye
		VectorSet(ms->viewangles, -90, 0, 0);
		ms->reachareanum = 0;
		Harness().traceResult.fraction = 1;
		// The trace ends exactly on the hook point, which the handler takes as a free line of
		// sight.
		VectorCopy(reach.end, Harness().traceResult.endpos);
		Harness().clientCommands.clear();
	}
	AasReachability reach{};
};

TEST_F(GrappleTest, FiresWhenLinedUpAndRefusesACutLineOfSight)
{
	BotMoveResult result = BotTravel_Grapple(ms, &reach);
	EXPECT_EQ(result.failure, 0);
	EXPECT_EQ(result.weapon, 10);
	EXPECT_EQ(result.flags, MoveResultMovementWeapon | MoveResultMovementView);
	EXPECT_TRUE(ms->moveflags & MoveFlagActiveGrapple);
	// A huge first distance makes the next measurement count as closing in, whatever it is.
	EXPECT_EQ(ms->lastgrappledist, 999999.0f);
	EXPECT_EQ(Input().actionflags & ActionAttack, ActionAttack);

	// Without this the grapple would still count as active, and the handler would go on holding it
	// instead of trying to fire.
	ms->moveflags = 0;
	be->EA_ResetInput(2);
	Harness().traceResult.endpos[2] = 283;  // 17 short of the hook point
	result = BotTravel_Grapple(ms, &reach);
	EXPECT_EQ(result.failure, 1);
	EXPECT_FALSE(ms->moveflags & MoveFlagActiveGrapple);
	EXPECT_EQ(Input().actionflags & ActionAttack, 0);

	// Not lined up: walk to the start at 4 x distance.
	VectorSet(ms->origin, -20, 0, 0);
	be->EA_ResetInput(2);
	result = BotTravel_Grapple(ms, &reach);
	EXPECT_FALSE(ms->moveflags & MoveFlagActiveGrapple);
	// From x -20 to the start at x 2 is 22 units, and 4 x 22 is 88.
	EXPECT_FLOAT_EQ(Input().speed, 88.0f);
}

TEST_F(GrappleTest, ReleasesWhenNoLongerClosingInOrLostForAWhile)
{
	BotTravel_Grapple(ms, &reach);
	ASSERT_TRUE(ms->moveflags & MoveFlagActiveGrapple);
	// Pulled (the module says so) and closing in: held, attack pressed.
	ms->moveflags |= MoveFlagGrapplePull;
	// A value other than zero, so the release below can be seen to set it to 0.
	ms->reachability_time = 50;
	VectorSet(ms->origin, 100, 0, 0);
	be->EA_ResetInput(2);
	BotTravel_Grapple(ms, &reach);
	EXPECT_TRUE(ms->moveflags & MoveFlagActiveGrapple);
	EXPECT_EQ(Input().actionflags & ActionAttack, ActionAttack);
	// Only the horizontal distance counts: from x 100 to x 2 is 98, although the end is also 300
	// higher.
	EXPECT_FLOAT_EQ(ms->lastgrappledist, 98.0f);
	// Within 48 of the end and gaining less than one unit: released.
	VectorSet(ms->origin, 40, 0, 0);
	BotTravel_Grapple(ms, &reach);
	ASSERT_TRUE(ms->moveflags & MoveFlagActiveGrapple);
	// The distance goes from 38 to 37.5, a gain of 0.5. The step before went from 98 to 38 and
	// kept the hook, although it was already within 48.
	VectorSet(ms->origin, 39.5f, 0, 0);
	BotTravel_Grapple(ms, &reach);
	EXPECT_FALSE(ms->moveflags & MoveFlagActiveGrapple);
	EXPECT_TRUE(ms->moveflags & MoveFlagGrappleReset);
	EXPECT_EQ(ms->reachability_time, 0.0f);
	// A reset grapple stays given up.
	be->EA_ResetInput(2);
	BotMoveResult result = BotTravel_Grapple(ms, &reach);
	EXPECT_EQ(result.weapon, 0);
	EXPECT_EQ(Input().actionflags & ActionAttack, 0);

	// Neither pulling nor in flight: held for 0.4 s, then released.
	ms->moveflags = MoveFlagActiveGrapple;
	// The flags were just overwritten, which also drops the reset mark that would keep the grapple
	// given up.
	ms->grapplevisible_time = AAS_Time() - 0.3f;
	VectorSet(ms->origin, 100, 0, 0);
	BotTravel_Grapple(ms, &reach);
	EXPECT_TRUE(ms->moveflags & MoveFlagActiveGrapple);
	ms->grapplevisible_time = AAS_Time() - 0.5f;
	BotTravel_Grapple(ms, &reach);
	EXPECT_FALSE(ms->moveflags & MoveFlagActiveGrapple);
	EXPECT_TRUE(Harness().clientCommands.empty()) << "the attack button holds the hook";
}

// With offhandgrapple set, the hook is worked by client commands instead of a weapon and the
// attack button. Each recorded command starts with the client number.
TEST_F(GrappleTest, OffHandHookUsesTheCommands)
{
	Set("offhandgrapple", "1");
	BotMoveResult result = BotTravel_Grapple(ms, &reach);
	EXPECT_EQ(result.weapon, 0) << "no weapon reported";
	EXPECT_EQ(result.flags, MoveResultMovementView);
	EXPECT_EQ(Input().actionflags & ActionAttack, 0);
	ASSERT_EQ(Harness().clientCommands.size(), 1u);
	EXPECT_EQ(Harness().clientCommands[0], "2 grappleon");
	// One second without sight of the hook is past the 0.4 s limit, so this call lets go and sends
	// the off command.
	ms->grapplevisible_time = AAS_Time() - 1;
	VectorSet(ms->origin, 100, 0, 0);
	BotTravel_Grapple(ms, &reach);
	ASSERT_EQ(Harness().clientCommands.size(), 2u);
	EXPECT_EQ(Harness().clientCommands[1], "2 grappleoff");
	// The commands are read at each use.
	Set("cmd_grappleon", "+hook");
	// Clears the active and reset marks and returns to the start, since either mark would keep the
	// hook from being fired again.
	ms->moveflags = 0;
	VectorClear(ms->origin);
	BotTravel_Grapple(ms, &reach);
	EXPECT_EQ(Harness().clientCommands.back(), "2 +hook");
}

} // namespace
