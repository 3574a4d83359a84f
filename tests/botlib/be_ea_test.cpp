// Elementary actions through the export record: the input record's layout,
// the flag bits, the jump rule over frames, EA_Move's clamp, the command
// texts, and client numbers outside the table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "botlib_harness.h"

using namespace botlib_harness;

namespace {

// Each offset follows from the fields before it: a 4-byte thinktime, a 12-byte dir, a 4-byte speed
// ending at 20, then 12 bytes of viewangles ending at 32. Inserting, reordering or widening a
// field stops the build here, before any test runs.
static_assert(offsetof(BotInput, thinktime) == 0);
static_assert(offsetof(BotInput, dir) == 4);
static_assert(offsetof(BotInput, speed) == 16);
static_assert(offsetof(BotInput, viewangles) == 20);
static_assert(offsetof(BotInput, actionflags) == 32);
static_assert(offsetof(BotInput, weapon) == 36);

// Sets the library up with a table of eight clients, so numbers 0 to 7 are valid. Tests change a
// client's record through the action calls and read it back through Input.
class ElementaryActionTest : public BotLibTest {
protected:
	void SetUp() override
	{
		BotLibTest::SetUp();
		Set("maxclients", "8");
		ASSERT_EQ(be->BotLibSetup(), 0);
		// Set-up prints its own banner; dropping it here lets a test demand that the actions
		// themselves print nothing.
		Harness().prints.clear();
	}
	// The 0x5a fill makes a field that EA_GetInput fails to write stand out, where zeroed memory
	// could pass for a right answer. Reading does not reset the record, so repeated calls see the
	// flags gathered so far.
	BotInput Input(int client, float thinktime = 0.1f)
	{
		BotInput bi;
		memset(&bi, 0x5a, sizeof(bi));
		be->EA_GetInput(client, thinktime, &bi);
		return bi;
	}
};

TEST_F(ElementaryActionTest, EachFlagOperationSetsItsOwnBit)
{
	// Lambdas without captures convert to plain function pointers. The EA_Walk row calls the
	// function directly because the export record has no slot for it.
	struct Case {
		void (*call)(BotLibExport *be, int client);
		int bit;
	} cases[] = {
		{[](BotLibExport *be, int c) { be->EA_Gesture(c); }, 0x20000},
		{[](BotLibExport *be, int c) { be->EA_Talk(c); }, 0x10000},
		{[](BotLibExport *be, int c) { be->EA_Attack(c); }, 0x1},
		{[](BotLibExport *be, int c) { be->EA_Use(c); }, 0x2},
		{[](BotLibExport *be, int c) { be->EA_Respawn(c); }, 0x8},
		{[](BotLibExport *be, int c) { be->EA_MoveUp(c); }, 0x20},
		{[](BotLibExport *be, int c) { be->EA_MoveDown(c); }, 0x100},
		{[](BotLibExport *be, int c) { be->EA_MoveForward(c); }, 0x200},
		{[](BotLibExport *be, int c) { be->EA_MoveBack(c); }, 0x800},
		{[](BotLibExport *be, int c) { be->EA_MoveLeft(c); }, 0x1000},
		{[](BotLibExport *be, int c) { be->EA_MoveRight(c); }, 0x2000},
		{[](BotLibExport *be, int c) { be->EA_Crouch(c); }, 0x80},
		{[](BotLibExport *, int c) { EA_Walk(c); }, 0x80000},
		{[](BotLibExport *be, int c) { be->EA_Jump(c); }, 0x10},
		{[](BotLibExport *be, int c) { be->EA_DelayedJump(c); }, 0x8000},
		{[](BotLibExport *be, int c) { be->EA_Action(c, 0x40000000); }, 0x40000000},
	};
	// Collects the bits of the rows run so far: 0x20000 after the gesture, 0x30000 after the talk.
	// Since no two rows share a bit, an operation that sets a wrong one or clears an earlier one
	// fails at its own row.
	int all = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.bit);
		c.call(be, 2);
		all |= c.bit;
		EXPECT_EQ(Input(2).actionflags, all) << "flags only accumulate";
		EXPECT_EQ(Input(3).actionflags, 0) << "another client's record";
	}
	EXPECT_EQ(Printed(), "");
}

TEST_F(ElementaryActionTest, HeldJumpPressesEveryOtherFrame)
{
	be->EA_Jump(1);
	EXPECT_EQ(Input(1).actionflags, 0x10);
	// The reset turns the jump bit 0x10 into the mark 0x10000000. While that mark stands, EA_Jump
	// and EA_DelayedJump add nothing.
	be->EA_ResetInput(1);
	EXPECT_EQ(Input(1).actionflags, 0x10000000);
	be->EA_Jump(1);
	be->EA_DelayedJump(1);
	EXPECT_EQ(Input(1).actionflags, 0x10000000) << "the frame after a jump";
	be->EA_Action(1, 0x10);
	EXPECT_EQ(Input(1).actionflags, 0x10000010) << "EA_Action is not held back";
	be->EA_ResetInput(1);
	EXPECT_EQ(Input(1).actionflags, 0x10000000) << "the jump EA_Action set counts too";
	// This reset finds the mark but no jump bit, so the mark goes too and the next jump is
	// accepted. A jump held down therefore registers on frames 1, 3, 5 and so on.
	be->EA_ResetInput(1);
	EXPECT_EQ(Input(1).actionflags, 0) << "JumpedLastFrame alone does not carry over";
	be->EA_Jump(1);
	EXPECT_EQ(Input(1).actionflags, 0x10);

	be->EA_ResetInput(4);
	be->EA_DelayedJump(4);
	EXPECT_EQ(Input(4).actionflags, 0x8000);
	be->EA_ResetInput(4);
	EXPECT_EQ(Input(4).actionflags, 0) << "a delayed jump alone sets nothing";
}

TEST_F(ElementaryActionTest, MoveClampsTheSpeedAndKeepsTheDirection)
{
	// The limit is symmetric: 1000 becomes 400 and -400.5 becomes -400, while 250 and exactly 400
	// pass unchanged.
	struct Case {
		float speed, stored;
	} cases[] = {{1000, 400}, {-1000, -400}, {250, 250}, {400, 400}, {-400.5f, -400}, {0, 0}};
	// The length of 2 is deliberate: reading 2 back shows that EA_Move does not normalise the
	// direction.
	const vec3_t dir = {2, 0, 0};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.speed);
		be->EA_Move(0, dir, c.speed);
		BotInput bi = Input(0);
		EXPECT_EQ(bi.speed, c.stored);
		EXPECT_EQ(bi.dir[0], 2.0f);
		EXPECT_EQ(bi.dir[1], 0.0f);
	}
}

TEST_F(ElementaryActionTest, ResetKeepsViewAndWeaponAndGetInputCopiesTheWholeRecord)
{
	const vec3_t dir = {0, 1, 0}, angles = {10, 200, -5};
	be->EA_Move(5, dir, 300);
	be->EA_View(5, angles);
	be->EA_SelectWeapon(5, 7);
	be->EA_Attack(5);
	BotInput bi = Input(5, 0.05f);
	EXPECT_EQ(bi.thinktime, 0.05f);
	EXPECT_EQ(bi.dir[1], 1.0f);
	EXPECT_EQ(bi.speed, 300.0f);
	EXPECT_EQ(bi.viewangles[1], 200.0f);
	EXPECT_EQ(bi.viewangles[2], -5.0f);
	EXPECT_EQ(bi.actionflags, 1);
	EXPECT_EQ(bi.weapon, 7);
	// Ending the regular frame must leave the record readable, here with weapon 7 still chosen.
	be->EA_EndRegular(5, 0.05f);
	EXPECT_EQ(Input(5, 0.05f).weapon, 7);

	be->EA_ResetInput(5);
	BotInput after;
	memset(&after, 0x5a, sizeof(after));
	// Passing 0 as the think time shows that the field comes from this call's argument and not
	// from the earlier 0.05.
	be->EA_GetInput(5, 0, &after);
	EXPECT_EQ(after.thinktime, 0.0f);
	EXPECT_EQ(after.dir[1], 0.0f);
	EXPECT_EQ(after.speed, 0.0f);
	EXPECT_EQ(after.actionflags, 0);
	EXPECT_EQ(after.viewangles[0], 10.0f);
	EXPECT_EQ(after.viewangles[1], 200.0f);
	EXPECT_EQ(after.weapon, 7);
}

TEST_F(ElementaryActionTest, CommandsRunAsTheirClientWithTheirTexts)
{
	// The expected text is the client number, a space and the command line. The last five rows
	// call their functions directly, having no slot in the export record.
	struct Case {
		void (*call)(BotLibExport *be);
		const char *command;
	} cases[] = {
		{[](BotLibExport *be) { be->EA_Command(3, "kill"); }, "3 kill"},
		{[](BotLibExport *be) { be->EA_Say(3, "hello all"); }, "3 say hello all"},
		{[](BotLibExport *be) { be->EA_SayTeam(3, "go"); }, "3 say_team go"},
		{[](BotLibExport *) { EA_Tell(3, 5, "hi"); }, "3 tell 5, hi"},
		{[](BotLibExport *) { EA_UseItem(3, "medkit"); }, "3 use medkit"},
		{[](BotLibExport *) { EA_DropItem(3, "flag"); }, "3 drop flag"},
		{[](BotLibExport *) { EA_UseInv(3, "kamikaze"); }, "3 invuse kamikaze"},
		{[](BotLibExport *) { EA_DropInv(3, "ammo"); }, "3 invdrop ammo"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.command);
		Harness().clientCommands.clear();
		c.call(be);
		ASSERT_EQ(Harness().clientCommands.size(), 1u);
		EXPECT_EQ(Harness().clientCommands[0], c.command);
	}
}

// The game module picks the client number: one outside the table is
// reported and changes nothing, neither the records nor the caller's copy.
TEST_F(ElementaryActionTest, ClientNumbersOutsideTheTableAreReportedAndIgnored)
{
	// Static storage lets the lambdas name v without capturing it; a capture would rule out the
	// conversion to a function pointer.
	static const vec3_t v = {1, 2, 3};
	struct Case {
		void (*call)(BotLibExport *be, int client);
		const char *name;
	} cases[] = {
		{[](BotLibExport *be, int c) { be->EA_Command(c, "kill"); }, "EA_Command"},
		{[](BotLibExport *be, int c) { be->EA_Say(c, "x"); }, "EA_Say"},
		{[](BotLibExport *be, int c) { be->EA_Action(c, 1); }, "EA_Action"},
		{[](BotLibExport *be, int c) { be->EA_Attack(c); }, "EA_Attack"},
		{[](BotLibExport *be, int c) { be->EA_Jump(c); }, "EA_Jump"},
		{[](BotLibExport *be, int c) { be->EA_SelectWeapon(c, 3); }, "EA_SelectWeapon"},
		{[](BotLibExport *be, int c) { be->EA_Move(c, v, 100); }, "EA_Move"},
		{[](BotLibExport *be, int c) { be->EA_View(c, v); }, "EA_View"},
		{[](BotLibExport *be, int c) { be->EA_ResetInput(c); }, "EA_ResetInput"},
		{[](BotLibExport *be, int c) {
			 BotInput bi;
			 memset(&bi, 0x5a, sizeof(bi));
			 be->EA_GetInput(c, 0.1f, &bi);
			 EXPECT_EQ(bi.actionflags, 0x5a5a5a5a) << "the caller's copy is left alone";
		 },
		 "EA_GetInput"},
	};
	// One below the table, the first number past its end, and one far beyond it.
	for (int client : {-1, 8, 1 << 30}) {
		for (const Case &c : cases) {
			SCOPED_TRACE(std::string(c.name) + " " + std::to_string(client));
			Harness().prints.clear();
			Harness().clientCommands.clear();
			c.call(be, client);
			// The message must carry the name of the function that was called, so EA_Attack may
			// not report itself as EA_Action. The upper bound 7 is maxclients minus one.
			EXPECT_EQ(PrintedOfType(BotPrintError),
				std::string(c.name) + ": invalid client number " + std::to_string(client) + ", [0, 7]\n");
			EXPECT_TRUE(Harness().clientCommands.empty());
		}
	}
	// After the thirty refused calls, each of the eight valid records must still be blank.
	for (int client = 0; client < 8; client++) {
		BotInput bi = Input(client);
		EXPECT_EQ(bi.actionflags, 0);
		EXPECT_EQ(bi.weapon, 0);
	}
}

} // namespace
