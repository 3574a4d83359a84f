// Movement physics and prediction over built scenes: the settings and their
// divisor checks, jumps, swimming, crouching, the stop events with the
// frames they come in, stepping and sliding, fall damage, and the helpers
// (ground, water, ladder and floor tests, jump speeds, weapon-jump lift,
// run-ups, box clipping).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "nav_scene.h"

using namespace nav_test;
using namespace botlib_harness;

namespace {

class MoveTest : public NavTest {
protected:
	// A prediction through export slot 21.
	PredictedMovement Predict(const vec3_t origin, int onground, const vec3_t velocity, const vec3_t cmdmove,
		int cmdframes, int maxframes, int stopevent, int presence = PRESENCE_NORMAL, int stoparea = 0,
		int *result = nullptr)
	{
		PredictedMovement move;
		memset(&move, 0x55, sizeof(move));
		int r = be->AAS_PredictClientMovement(&move, -1, origin, presence, onground, velocity, cmdmove, cmdframes,
			maxframes, 0.1f, stopevent, stoparea, 0);
		if (result)
			*result = r;
		return move;
	}
};

const vec3_t kStill = {0, 0, 0};

TEST_F(MoveTest, SettingsAreReadAtEachLoadAndDivisorsStayPositive)
{
	LoadScene(RoomScene());
	EXPECT_EQ(aassettings.phys_gravity, 800.0f);
	EXPECT_EQ(aassettings.phys_maxsteepness, 0.7f);
	EXPECT_EQ(aassettings.rs_maxjumpfallheight, 450.0f);
	EXPECT_EQ(aassettings.rs_bfgjump, 500.0f);
	EXPECT_EQ(aassettings.phys_falldelta10, 60.0f);
	const std::string huge(60, '9');  // beyond the float range: infinite
	struct Case {
		const char *name, *value;
		float AasSettings::*field;
		float want;
		const char *warning;
	};
	const Case cases[] = {
		{"phys_gravity", "600", &AasSettings::phys_gravity, 600, ""},
		{"phys_gravity", "0", &AasSettings::phys_gravity, 800, "phys_gravity must be above 0, using 800\n"},
		{"phys_gravity", "-800", &AasSettings::phys_gravity, 800, "phys_gravity must be above 0, using 800\n"},
		{"phys_maxvelocity", huge.c_str(), &AasSettings::phys_maxvelocity, 320,
			"phys_maxvelocity must be above 0, using 320\n"},
		{"phys_maxwalkvelocity", "0", &AasSettings::phys_maxwalkvelocity, 320,
			"phys_maxwalkvelocity must be above 0, using 320\n"},
		{"phys_jumpvel", "0", &AasSettings::phys_jumpvel, 0, ""},
		{"rs_startjump", "12.5", &AasSettings::rs_startjump, 12.5f, ""},
		{"phys_jumpvel", "270", &AasSettings::phys_jumpvel, 270, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.name) + " " + c.value);
		Set(c.name, c.value);
		Harness().prints.clear();
		ASSERT_EQ(be->BotLibLoadMap("navscene"), BotLibOk);
		EXPECT_EQ(aassettings.*c.field, c.want);
		EXPECT_EQ(PrintedOfType(BotPrintWarning), c.warning);
		LibVarSet(c.name, std::to_string(int(c.want)).c_str());
	}
}

TEST_F(MoveTest, JumpSpeedsAndWeaponJumpLift)
{
	LoadScene(RoomScene());
	struct Case {
		float zvel;
		vec3_t start, end;
		int result;
		float speed;
	};
	const Case cases[] = {
		{270, {0, 0, 0}, {100, 0, 0}, 1, 100 / 0.675f},
		{270, {0, 0, 0}, {300, 0, 0}, 0, 320},
		{270, {0, 0, 0}, {0, 60, 40}, 1, 60 / (0.3375f + std::sqrt(5.5625f / 400))},
		{270, {0, 0, 0}, {100, 0, 50}, 0, 320},  // above the top of the jump
		{0, {0, 0, 0}, {100, 0, 0}, 0, 320},     // no flight time
	};
	for (const Case &c : cases) {
		float speed = -1;
		EXPECT_EQ(AAS_HorizontalVelocityForJump(c.zvel, c.start, c.end, &speed), c.result) << c.end[0];
		EXPECT_NEAR(speed, c.speed, 0.05f) << c.end[0];
	}
	// a rocket under the feet of a player 24 above the floor
	Harness().traces.clear();
	const vec3_t origin = {128, 0, 24};
	float lift = AAS_RocketJumpZVelocity(origin);
	EXPECT_NEAR(lift, 670.0f, 1.0f);
	EXPECT_EQ(AAS_BFGJumpZVelocity(origin), lift);
	ASSERT_FALSE(Harness().traces.empty());
	const TraceRecord &shot = Harness().traces[0];
	EXPECT_NEAR(shot.start[0], 128.0f, 1e-4f);
	EXPECT_NEAR(shot.start[1], -8.0f, 1e-4f);
	EXPECT_NEAR(shot.start[2], 16.0f, 1e-4f);
	EXPECT_NEAR(shot.end[2], 16.0f - 500, 1e-3f);
	EXPECT_EQ(shot.entity, 1);
	EXPECT_EQ(shot.contentmask, CONTENTS_SOLID);
	// out of blast reach: only the jump
	const vec3_t high = {128, 0, 400};
	EXPECT_NEAR(AAS_WeaponJumpZVelocity(high, 120), 270.0f, 1e-3f);
}

TEST_F(MoveTest, JumpingSwimmingAndCrouching)
{
	LoadScene(RoomScene());
	const vec3_t inRoom = {128, 0, 24}, inWater = {-128, 0, 24}, jump = {0, 0, 2}, crouch = {0, 0, -301};
	// out of water the command jumps: 27 + 5 - 8 up in the first frame
	PredictedMovement m = Predict(inRoom, 1, kStill, jump, 1, 1, 0);
	EXPECT_NEAR(m.endpos[2], 48.25f, 0.01f);
	EXPECT_NEAR(m.velocity[2], 240.0f, 0.1f);
	// swimming it only swims
	m = Predict(inWater, 1, kStill, jump, 1, 1, 0);
	EXPECT_LT(m.endpos[2], 25.0f);
	// a crouch on the ground, standing again once a frame has no crouch
	struct Case {
		int onground, cmdframes, maxframes, presence;
	};
	const Case cases[] = {{1, 1, 1, PRESENCE_CROUCH}, {1, 3, 3, PRESENCE_CROUCH}, {1, 1, 2, PRESENCE_NORMAL},
		{0, 1, 1, PRESENCE_NORMAL}};
	for (const Case &c : cases) {
		vec3_t start = {128, 0, 24};
		if (!c.onground)
			start[2] = 80;
		m = Predict(start, c.onground, kStill, crouch, c.cmdframes, c.maxframes, 0);
		EXPECT_EQ(m.presencetype, c.presence) << c.onground << " " << c.maxframes;
	}
}

TEST_F(MoveTest, StopEventsAndTheFramesTheyComeIn)
{
	LoadScene(RoomScene());
	struct Case {
		const char *what;
		vec3_t origin;
		int onground;
		vec3_t velocity, cmd;
		int cmdframes, maxframes, stopevent;
		int wantEvent, wantFrames, wantArea;
	};
	const Case cases[] = {
		{"jump pad crossed in frame 0", {128, -50, 24}, 1, {0, -300, 0}, {0, 0, 0}, 0, 1, SE_TOUCHJUMPPAD, 0, 1, PAD},
		{"jump pad crossed in frame 1", {128, -20, 24}, 1, {0, -300, 0}, {0, 0, 0}, 0, 5, SE_TOUCHJUMPPAD,
			SE_TOUCHJUMPPAD, 1, PAD},
		{"enter an area", {50, 0, 24}, 1, {-300, 0, 0}, {0, 0, 0}, 0, 5, SE_ENTERAREA, SE_ENTERAREA, 1, WATER},
		{"walk into water", {10, 0, 24}, 1, {-300, 0, 0}, {0, 0, 0}, 0, 5, SE_ENTERWATER, SE_ENTERWATER, 0, WATER},
		// rising faster than 10 a frame skips the liquid test until frame 4
		{"jump into water", {10, 0, 24}, 1, {-300, 0, 0}, {-400, 0, 300}, 1, 8, SE_ENTERWATER, SE_ENTERWATER, 4,
			WATER},
		{"walk into lava", {128, 40, 24}, 1, {0, 300, 0}, {0, 0, 0}, 0, 5, SE_ENTERLAVA | SE_ENTERWATER, SE_ENTERLAVA,
			0, LAVA},
		// 10 above the floor counts as on it
		{"on the ground", {128, 0, 60}, 0, {0, 0, 0}, {0, 0, 0}, 0, 10, SE_HITGROUND, SE_HITGROUND, 2, ROOM},
		{"leave the ground", {128, 0, 24}, 1, {0, 0, 0}, {0, 0, 2}, 1, 3, SE_LEAVEGROUND, SE_LEAVEGROUND, 0, ROOM},
		{"out of frames", {128, 0, 24}, 1, {0, 0, 0}, {0, 0, 0}, 0, 3, SE_LEAVEGROUND | SE_GAP, 0, 3, ROOM},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		int result = -1;
		PredictedMovement m =
			Predict(c.origin, c.onground, c.velocity, c.cmd, c.cmdframes, c.maxframes, c.stopevent, PRESENCE_NORMAL,
				c.stopevent & SE_ENTERAREA ? WATER : 0, &result);
		EXPECT_EQ(result, 1);
		EXPECT_EQ(m.stopevent, c.wantEvent);
		EXPECT_EQ(m.frames, c.wantFrames);
		EXPECT_NEAR(m.time, c.wantFrames * 0.1f, 1e-5f);
		EXPECT_EQ(m.endarea, c.wantArea);
		if (c.wantEvent & (SE_ENTERWATER | SE_ENTERLAVA)) {
			EXPECT_NE(m.endcontents & (CONTENTS_WATER | CONTENTS_LAVA), 0);
			EXPECT_EQ(m.trace.fraction, 0.0f) << "the liquid stops copy no trace";
		} else {
			EXPECT_EQ(m.endcontents, 0);
		}
	}
}

TEST_F(MoveTest, NoFramesAndTheResultRecord)
{
	LoadScene(RoomScene());
	const vec3_t origin = {128, 0, 24}, velocity = {50, 0, 0};
	int result = -1;
	PredictedMovement m = Predict(origin, 1, velocity, kStill, 0, 0, SE_HITGROUND, PRESENCE_NORMAL, 0, &result);
	EXPECT_EQ(result, 1);
	EXPECT_EQ(m.frames, 0);
	EXPECT_EQ(m.time, 0.0f);
	EXPECT_EQ(m.stopevent, 0);
	EXPECT_EQ(m.endpos[2], 24.25f);
	EXPECT_EQ(m.velocity[0], 50.0f);
	EXPECT_EQ(m.endarea, ROOM);
	// a HitBoundingBox stop: the clipped trace and the touching point
	PredictedMovement hit;
	const vec3_t mins = {180, -10, 20}, maxs = {190, 10, 40}, run = {300, 0, 0};
	ASSERT_EQ(AAS_ClientMovementHitBBox(&hit, -1, origin, PRESENCE_NORMAL, 1, run, kStill, 0, 10, 0.1f, mins, maxs, 0),
		1);
	EXPECT_EQ(hit.stopevent, SE_HITBOUNDINGBOX);
	EXPECT_NEAR(hit.endpos[0], 165.0f, 0.01f);
	EXPECT_EQ(hit.endarea, ROOM);
	EXPECT_EQ(hit.trace.planenum, 0);
	EXPECT_LT(hit.trace.fraction, 1.0f);
}

TEST_F(MoveTest, StepsSlidesGapsAndFallDamage)
{
	LoadScene(HeightsScene());
	// a walk onto a 16-unit step goes up it
	const vec3_t low = {200, 0, 24}, east = {300, 0, 0};
	PredictedMovement m = Predict(low, 1, east, kStill, 0, 4, 0);
	EXPECT_GT(m.endpos[0], 256.0f);
	EXPECT_NEAR(m.endpos[2], 40.25f, 0.2f);
	// a wall hit within two frames of a jump is slid along, the same wall
	// met without a jump is stepped onto
	const vec3_t before = {180, 128, 24}, jumpEast = {400, 0, 300};
	m = Predict(before, 1, east, jumpEast, 1, 3, 0);
	EXPECT_LT(m.endpos[0], 256.0f);
	EXPECT_LT(m.endpos[2], 80.0f);
	const vec3_t inAir = {240.4f, 128, 64}, airVelocity = {302, 0, 80};
	m = Predict(inAir, 0, airVelocity, kStill, 0, 1, 0);
	EXPECT_GT(m.endpos[0], 256.0f);
	EXPECT_NEAR(m.endpos[2], 80.25f, 0.2f);
	// walking off the edge of the pit: Gap at the frame's start point
	const vec3_t edge = {10, 0, 24}, west = {-300, 0, 0};
	m = Predict(edge, 1, west, kStill, 0, 5, SE_GAP);
	EXPECT_EQ(m.stopevent, SE_GAP);
	EXPECT_EQ(m.frames, 0);
	EXPECT_EQ(m.endpos[0], 10.0f);
	EXPECT_EQ(m.endarea, LOW);
	// falls into the pit: damage only above 40, the velocity field then
	// the frame's displacement
	struct Fall {
		float height;
		int event, frames;
		float velocityX;
	};
	const Fall falls[] = {{180, SE_HITGROUNDDAMAGE, 9, 1}, {-24, SE_HITGROUND, 5, 10}};
	for (const Fall &f : falls) {
		SCOPED_TRACE(f.height);
		const vec3_t top = {-128, 0, f.height}, drift = {10, 0, 0};
		m = Predict(top, 0, drift, kStill, 0, 20, SE_HITGROUNDDAMAGE | SE_HITGROUND);
		EXPECT_EQ(m.stopevent, f.event);
		EXPECT_EQ(m.frames, f.frames);
		EXPECT_NEAR(m.velocity[0], f.velocityX, 1e-3f);
		EXPECT_EQ(m.endarea, PIT);
	}
}

// A staircase of `risers` steps 16 deep and 8 high, then a long landing;
// area i is step i (x 16i .. 16i + 16), the landing the last.
Scene Staircase(int risers)
{
	Scene s;
	for (int i = 0; i <= risers; i++) {
		float x0 = 16.0f * float(i), x1 = i < risers ? x0 + 16 : x0 + 600, top = 8.0f * float(i);
		s.Brush(x0, -128, -16, x1, 128, top, s.solid);
		s.Add(Area(x0, -64, top + 24, x1, 64, 1000));
	}
	return s;
}

TEST_F(MoveTest, AFrameThatNeedsMoreThanTwentyTracesGivesUp)
{
	// 400 units in one frame: each riser met is one more trace of that
	// frame, and the run along the landing one more
	const vec3_t foot = {8, 0, 24}, fast = {4000, 0, 0};
	struct Case {
		int risers, result;
	} cases[] = {{12, 1}, {19, 1}, {20, 0}, {24, 0}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.risers);
		LoadScene(Staircase(c.risers));
		int result = -1;
		PredictedMovement m = Predict(foot, 0, fast, kStill, 0, 1, 0, PRESENCE_NORMAL, 0, &result);
		EXPECT_EQ(result, c.result);
		if (c.result) {
			// up every step within the frame
			EXPECT_GT(m.endpos[0], 16.0f * float(c.risers));
			EXPECT_NEAR(m.endpos[2], 8.0f * float(c.risers) + 24, 0.5f);
			EXPECT_EQ(m.frames, 1);
		} else {
			// the record stays zero-filled
			const PredictedMovement zero{};
			EXPECT_EQ(memcmp(&m, &zero, sizeof(m)), 0);
		}
		be->BotLibShutdown();
		Hunk_Clear();
	}
}

TEST_F(MoveTest, GroundWaterLadderAndFloorTests)
{
	LoadScene(RoomScene());
	struct Ground {
		vec3_t origin;
		int onground;
	};
	const Ground ground[] = {{{128, 0, 24}, 1}, {{128, 0, 33}, 1}, {{128, 0, 40}, 0}, {{128, 0, 10}, 0}};
	for (const Ground &g : ground)
		EXPECT_EQ(AAS_OnGround(g.origin, PRESENCE_NORMAL, -1), g.onground) << g.origin[2];
	const vec3_t wet = {-128, 0, 30}, dry = {128, 0, 30}, lavaFeet = {128, 100, 16};
	EXPECT_EQ(be->AAS_Swimming(wet), 1);
	EXPECT_EQ(be->AAS_Swimming(dry), 0);
	EXPECT_EQ(be->AAS_Swimming(lavaFeet), 1);
	struct Ladder {
		vec3_t origin;
		int against;
	};
	const Ladder ladders[] = {
		{{318, 100, 64}, 1},
		{{317.5f, 100, 64}, 1},  // 2.5 truncates to 2
		{{316.5f, 100, 64}, 0},  // 3.5 truncates to 3
		{{321, 100, 64}, 1},     // in solid: found by the steps, distance from the unmoved origin
		{{318, 20, 40}, 0},      // the crouch area has no ladder
		{{318, 100, 300}, 0},    // above the ladder face
	};
	for (const Ladder &l : ladders)
		EXPECT_EQ(AAS_AgainstLadder(l.origin), l.against) << l.origin[0] << " " << l.origin[2];
	vec3_t origin = {128, 0, 60};
	const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
	EXPECT_EQ(AAS_DropToFloor(origin, mins, maxs), 1);
	EXPECT_NEAR(origin[2], 24.0f, 0.2f);
	vec3_t inFloor = {128, 0, -8};
	EXPECT_EQ(AAS_DropToFloor(inFloor, mins, maxs), 0);
	EXPECT_EQ(inFloor[2], -8.0f);
}

TEST_F(MoveTest, RunUpsMoversAndBoxClipping)
{
	LoadScene(RoomScene());
	AasReachability reach{};
	VectorSet(reach.start, 100, 0, 24);
	VectorSet(reach.end, 200, 0, 24);
	vec3_t run;
	AAS_JumpReachRunStart(&reach, run);
	EXPECT_LT(run[0], 95.0f);
	EXPECT_NEAR(run[1], 0.0f, 1e-4f);
	// a run-up into lava gives the raised start itself
	VectorSet(reach.start, 128, 60, 24);
	VectorSet(reach.end, 128, 0, 24);
	AAS_JumpReachRunStart(&reach, run);
	EXPECT_EQ(run[1], 60.0f);
	EXPECT_EQ(run[2], 25.0f);

	struct Movedir {
		vec3_t angles, dir;
	};
	const Movedir movedirs[] = {{{0, -1, 0}, {0, 0, 1}}, {{0, -2, 0}, {0, 0, -1}}, {{0, 90, 0}, {0, 1, 0}},
		{{0, 0, 0}, {1, 0, 0}}};
	for (const Movedir &m : movedirs) {
		vec3_t dir;
		AAS_SetMovedir(m.angles, dir);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(dir[i], m.dir[i], 1e-5f) << m.angles[1];
	}

	// the box (50..60, -5..5, -5..5) widened by the standing box
	const vec3_t bmins = {50, -5, -5}, bmaxs = {60, 5, 5};
	struct Clip {
		vec3_t start, end;
		int hit;
		float fraction;
	};
	const Clip clips[] = {
		{{0, 0, 0}, {100, 0, 0}, 1, 0.35f},
		{{100, 0, 0}, {0, 0, 0}, 1, 0.25f},
		{{40, 0, -100}, {40, 0, 100}, 1, 0.315f},
		{{0, 30, 0}, {100, 30, 0}, 0, 1},     // beside it
		{{0, 0, 0}, {30, 0, 0}, 0, 1},        // short of it
		{{40, 0, 0}, {40, 0, 0}, 0, 1},       // inside, not moving: no axis gives a hit
	};
	for (const Clip &c : clips) {
		AasTraceResult tr{};
		EXPECT_EQ(AAS_ClipToBBox(&tr, c.start, c.end, PRESENCE_NORMAL, bmins, bmaxs), c.hit) << c.start[0];
		EXPECT_NEAR(tr.fraction, c.fraction, 1e-5f) << c.start[0];
	}
}

// Queries and predictions take no memory from the zone or the hunk.
TEST_F(MoveTest, QueriesAndPredictionsAllocateNothing)
{
	LoadScene(RoomScene());
	BotEntityUpdate u{};
	u.solid = 2;
	VectorSet(u.origin, 100, 0, 24);
	VectorSet(u.maxs, 15, 15, 32);
	ASSERT_EQ(be->BotLibUpdateEntity(3, &u), BotLibOk);
	int zone = Harness().getMemoryCalls, hunk = Harness().hunkAllocCalls;
	const vec3_t a = {10, 0, 30}, b = {300, 0, 30}, mins = {0, -10, 30}, maxs = {300, 10, 40};
	int areas[8];
	vec3_t points[8];
	for (int i = 0; i < 10; i++) {
		be->AAS_PointAreaNum(a);
		be->AAS_TraceAreas(a, b, areas, points, 8);
		be->AAS_BBoxAreas(mins, maxs, areas, 8);
		AAS_TraceClientBBox(a, b, PRESENCE_NORMAL, 0);
		u.origin[0] += 1;
		be->BotLibUpdateEntity(3, &u);
		const vec3_t run = {300, 0, 0};
		Predict(a, 1, run, kStill, 0, 30, SE_HITGROUNDDAMAGE | SE_GAP | SE_ENTERAREA, PRESENCE_NORMAL, CROUCH);
	}
	EXPECT_EQ(Harness().getMemoryCalls, zone);
	EXPECT_EQ(Harness().hunkAllocCalls, hunk);
}

} // namespace

TEST_F(MoveTest, AVisualisedPredictionThatStartsInTheFloorSaysSo)
{
	LoadScene(RoomScene());
	// 16 units deep in the floor: the first trace starts in solid, and the
	// step test lifts the body out of it
	const vec3_t inFloor = {128, 0, 8}, run = {100, 0, 0};
	for (int visualize = 0; visualize < 2; visualize++) {
		SCOPED_TRACE(visualize);
		Harness().prints.clear();
		Harness().lineShows.clear();
		PredictedMovement m;
		ASSERT_EQ(be->AAS_PredictClientMovement(&m, -1, inFloor, PRESENCE_NORMAL, 1, run, kStill, 0, 3, 0.1f, 0, 0,
					  visualize),
			1);
		EXPECT_EQ(m.frames, 3);
		EXPECT_EQ(m.endarea, ROOM);
		EXPECT_GT(m.endpos[2], 24.0f);
		EXPECT_EQ(Printed(), visualize ? "PredictMovement: start solid\n" : "");
		if (!visualize) {
			EXPECT_TRUE(Harness().lineShows.empty());
			continue;
		}
		// the stuck first trace is a line of no length, the lift one upright
		// line in the step colour
		ASSERT_GE(Harness().lineShows.size(), 3u);
		const DebugLineRecord &stuck = Harness().lineShows[0], &lift = Harness().lineShows[1];
		EXPECT_EQ(stuck.color, 1);
		EXPECT_EQ(stuck.start[2], stuck.end[2]);
		EXPECT_EQ(stuck.start[0], stuck.end[0]);
		EXPECT_EQ(lift.color, 3);
		EXPECT_EQ(lift.start[2], 8.25f);
		EXPECT_EQ(lift.end[2], 24.25f);
	}
}
