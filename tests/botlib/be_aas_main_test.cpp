// The navigation world's life: set-up, map loads, completion over frames,
// the frame step, shut-down; and a map the collision model serves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "aas_fixture.h"
#include "collision/cm.h"

using namespace aas_test;
using namespace botlib_harness;
using kvjw_tools::BuildAasFile;

namespace {

// Drives the navigation world through the library's export table and checks what it leaves in the
// global aasworld and in the harness's print log. A test usually writes an area file, loads it
// with BotLibLoadMap and then runs BotLibStartFrame. The load fills the world but leaves it
// uninitialised, and the next frame completes it. SetUp hands each test a library that is set up
// with no map loaded, so a test that changes set-up variables shuts down and sets up again.
class AasWorldTest : public AasTest {
protected:
	void SetUp() override
	{
		AasTest::SetUp();
		// This comes before BotLibSetup because the entity table is sized there: 64 gives slots 0
		// to 63, and the failed-load test reads slot 63.
		Set("maxentities", "64");
		ASSERT_EQ(be->BotLibSetup(), 0);
		// Set-up messages are dropped so that tests can compare the whole log with an exact text.
		Harness().prints.clear();
	}
};

// Reports zero bytes written, which the area file writer takes as a failed write.
int FailingWrite(const void *, int, FileHandle) { return 0; }

} // namespace

TEST_F(AasWorldTest, ACompleteFileInitialisesInTheFirstFrame)
{
	WriteAas("rooms", BuildAasFile(TwoRooms()));
	ASSERT_EQ(be->BotLibLoadMap("rooms"), BotLibOk);
	EXPECT_EQ(AAS_Loaded(), 1);
	EXPECT_EQ(be->AAS_Initialized(), 0);
	EXPECT_STREQ(aasworld.filename, "maps/rooms.aas");
	EXPECT_STREQ(aasworld.mapname, "rooms");
	EXPECT_NE(Printed().find("trying to load maps/rooms.aas\nloaded maps/rooms.aas\n"), std::string::npos);
	// The load messages go first, as the check after the frame compares the entire log.
	Harness().prints.clear();
	EXPECT_EQ(be->BotLibStartFrame(12.5f), 0);
	EXPECT_EQ(be->AAS_Initialized(), 1);
	EXPECT_EQ(be->AAS_Time(), 12.5f);
	EXPECT_EQ(aasworld.numframes, 1);
	// nothing was computed, so nothing is written
	EXPECT_EQ(Printed(), "AAS initialized.\n");
}

TEST_F(AasWorldTest, LoadsThatFailLeaveNothingToComplete)
{
	struct Case {
		const char *map;
		int code;
	};
	std::vector<uint8_t> bad = BuildAasFile(TwoRooms());
	// The field is overwritten in the finished file, so the file still opens and the load gets as
	// far as its lumps before it fails.
	SetField(bad, 10, 1, 4, 9999);
	WriteAas("broken", bad);
	const Case cases[] = {{"missing", BotLibCannotOpenAreaFile}, {"broken", BotLibCannotReadAreaLump}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.map);
		EXPECT_EQ(be->BotLibLoadMap(c.map), c.code);
		EXPECT_EQ(AAS_Loaded(), 0);
		// A frame without a loaded world still succeeds and moves the clock to 3.0; only the
		// initialised state stays 0.
		EXPECT_EQ(be->BotLibStartFrame(3.0f), 0);
		EXPECT_EQ(be->AAS_Initialized(), 0);
		EXPECT_EQ(be->AAS_Time(), 3.0f);
		// the entity table survives
		ASSERT_NE(aasworld.entities, nullptr);
		EXPECT_EQ(aasworld.entities[63].i.number, 63);
	}
	// a name whose path does not fit is refused, never cut to another file
	std::string longName(56, 'a');
	// "maps/" (5), the name (56) and ".aas" (4) make 65 characters before the terminator. The
	// message must show the name in full.
	Harness().prints.clear();
	EXPECT_EQ(be->BotLibLoadMap(longName.c_str()), BotLibCannotOpenAreaFile);
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "can't open maps/" + longName + ".aas\n");
	EXPECT_EQ(AAS_Loaded(), 0);
	// without a name nothing loads, and the interface stops there
	Harness().prints.clear();
	EXPECT_EQ(be->BotLibLoadMap(nullptr), BotLibCannotOpenAreaFile);
	EXPECT_EQ(Printed(), "------------ Map Loading ------------\n");
}

TEST_F(AasWorldTest, ASecondLoadRestartsTheCompletion)
{
	WriteAas("one", BuildAasFile(TwoRooms()));
	kvjw_tools::AasFileDesc two = TwoRooms();
	// One box more than in "one", so the area count checked below cannot come from data left by
	// the first load.
	two.areas.push_back(Box(144, 0, 0, 200, 64, 64, 2));
	WriteAas("two", BuildAasFile(two));
	ASSERT_EQ(be->BotLibLoadMap("one"), BotLibOk);
	ASSERT_EQ(be->BotLibStartFrame(1.0f), 0);
	ASSERT_EQ(be->AAS_Initialized(), 1);
	ASSERT_EQ(be->BotLibLoadMap("two"), BotLibOk);
	EXPECT_EQ(be->AAS_Initialized(), 0);
	EXPECT_EQ(aasworld.numareas, 5);
	ASSERT_EQ(be->BotLibStartFrame(2.0f), 0);
	EXPECT_EQ(be->AAS_Initialized(), 1);
	EXPECT_STREQ(aasworld.filename, "maps/two.aas");
}

TEST_F(AasWorldTest, ForceWriteRewritesTheFileAndAFailedWriteIsSaid)
{
	struct Case {
		bool failWrite;
		const char *text;
	};
	const Case cases[] = {
		{false, "writing maps/rooms.aas\nmaps/rooms.aas written successfully\nAAS initialized.\n"},
		{true, "writing maps/rooms.aas\ncouldn't write maps/rooms.aas\nAAS initialized.\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.failWrite);
		// Written anew for each case as version 4, because the first case leaves a version 5 file
		// behind under the same name.
		WriteAas("rooms", BuildAasFile(TwoRooms(true, 4)));
		Set("forcewrite", "1");
		ASSERT_EQ(be->BotLibLoadMap("rooms"), BotLibOk);
		if (c.failWrite)
			botimport.FS_Write = FailingWrite;
		Harness().prints.clear();
		ASSERT_EQ(be->BotLibStartFrame(1.0f), 0);
		// Puts back the writer from the fixture's import table, which limits the failure to the
		// frame just run.
		botimport.FS_Write = import.FS_Write;
		EXPECT_EQ(Printed(), c.text);
		// Completion does not depend on the write: the world is initialised even when the file
		// could not be saved.
		EXPECT_EQ(be->AAS_Initialized(), 1);
		std::vector<uint8_t> after = ReadGameFile("maps/rooms.aas");
		if (!c.failWrite) {
			ASSERT_GE(after.size(), 8u);
			EXPECT_EQ(after[4], 5) << "rewritten as version 5";
		}
	}
}

TEST_F(AasWorldTest, FrameSwitchesResetAsTheySay)
{
	WriteAas("rooms", BuildAasFile(TwoRooms()));
	ASSERT_EQ(be->BotLibLoadMap("rooms"), BotLibOk);
	Set("saveroutingcache", "1");
	Set("showcacheupdates", "1");  // developer only: bot_developer is 0
	ASSERT_EQ(be->BotLibStartFrame(1.0f), 0);
	char value[8];
	// The frame acted on saveroutingcache and cleared it, while showcacheupdates keeps its 1
	// because its developer branch was not entered.
	be->BotLibVarGet("saveroutingcache", value, sizeof(value));
	EXPECT_STREQ(value, "0");
	be->BotLibVarGet("showcacheupdates", value, sizeof(value));
	EXPECT_STREQ(value, "1");
}

TEST_F(AasWorldTest, DeveloperReportSwitchesRunOnce)
{
	// SetUp ran without bot_developer, so the library is restarted with it on. No map is loaded
	// here, so the switches must also work in an empty world.
	ASSERT_EQ(be->BotLibShutdown(), 0);
	Set("bot_developer", "1");
	ASSERT_EQ(be->BotLibSetup(), 0);
	for (const char *name : {"showcacheupdates", "showmemoryusage", "memorydump"})
		Set(name, "1");
	ASSERT_EQ(be->BotLibStartFrame(1.0f), 0);
	for (const char *name : {"showcacheupdates", "showmemoryusage", "memorydump"}) {
		char value[8];
		be->BotLibVarGet(name, value, sizeof(value));
		EXPECT_STREQ(value, "0") << name;
	}
}

TEST_F(AasWorldTest, ShutDownClearsTheWholeWorld)
{
	WriteAas("rooms", BuildAasFile(TwoRooms()));
	ASSERT_EQ(be->BotLibLoadMap("rooms"), BotLibOk);
	ASSERT_EQ(be->BotLibStartFrame(1.0f), 0);
	Harness().prints.clear();
	ASSERT_EQ(be->BotLibShutdown(), 0);
	EXPECT_NE(Printed().find("AAS shutdown.\n"), std::string::npos);
	// The comparison covers the whole struct, so a pointer or counter that survives shut-down
	// fails the test, and so will a field added later.
	const AasWorld empty{};
	EXPECT_EQ(memcmp(&aasworld, &empty, sizeof(AasWorld)), 0);
	EXPECT_EQ(bspworld.numentities, 0);
	EXPECT_EQ(be->AAS_Initialized(), 0);
	EXPECT_EQ(be->AAS_Time(), 0.0f);
}

TEST_F(AasWorldTest, HundredLoadAndShutDownCyclesLeaveZoneAndHunkAsTheyWere)
{
	WriteAas("rooms", BuildAasFile(TwoRooms()));
	Harness().entityText = "{ \"classname\" \"worldspawn\" }";
	// SetUp's own memory is released first, so that zoneBefore is measured with the library shut
	// down, as it is at the end.
	ASSERT_EQ(be->BotLibShutdown(), 0);
	int zoneBefore = Z_AvailableMemory();
	int hunkUsed = -1;
	for (int cycle = 0; cycle < 100; cycle++) {
		int hunkBefore = Hunk_MemoryRemaining();
		Set("maxentities", "64");
		ASSERT_EQ(be->BotLibSetup(), 0);
		ASSERT_EQ(be->BotLibLoadMap("rooms"), BotLibOk);
		ASSERT_EQ(be->BotLibStartFrame(float(cycle)), 0);
		ASSERT_EQ(be->AAS_Initialized(), 1);
		ASSERT_EQ(be->BotLibShutdown(), 0);
		// the hunk goes at the map change; each cycle takes the same
		int used = hunkBefore - Hunk_MemoryRemaining();
		// The first cycle sets the reference amount and the later ones must match it exactly.
		if (hunkUsed < 0)
			hunkUsed = used;
		ASSERT_EQ(used, hunkUsed) << cycle;
		Hunk_Clear();
		// Checked in each cycle to name the one that leaks; the totals after the loop only show
		// that something did.
		ASSERT_EQ(Harness().liveZoneBlocks, 0) << cycle;
	}
	EXPECT_EQ(Z_AvailableMemory(), zoneBefore);
	Z_CheckHeap();
}

TEST(AasGeometry, ProjectsPointsOntoLines)
{
	struct Case {
		vec3_t point, start, end, expected;
	};
	// The line is not cut at its ends: (5,3,7) against z 0 to 4 gives z 7, not 4. When start
	// equals end there is no direction to divide by, and the start comes back.
	const Case cases[] = {
		{{1, 1, 0}, {0, 0, 0}, {2, 0, 0}, {1, 0, 0}},
		{{5, 3, 7}, {0, 0, 0}, {0, 0, 4}, {0, 0, 7}},   // beyond the end
		{{-2, 1, 0}, {0, 0, 0}, {2, 0, 0}, {-2, 0, 0}}, // before the start
		{{9, 9, 9}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},   // no line: the start
	};
	for (const Case &c : cases) {
		vec3_t out;
		AAS_ProjectPointOntoVector(c.point, c.start, c.end, out);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(out[i], c.expected[i], 1e-5f) << i;
	}
}

// The harness's import over the collision model of a mapbuild map: the
// area file is made for that map's checksum, the entities come from it and
// the traces and contents are the map's.
TEST_F(AasWorldTest, AMapOfTheCollisionModelServesEntitiesTracesAndContents)
{
	kvjw_tools::MapDesc map;
	int solid = kvjw_tools::MapAddShader(map, "textures/base/wall", 0, CONTENTS_SOLID);
	const float floorMins[3] = {-64, -64, -16}, floorMaxs[3] = {256, 128, 0};
	const float wallMins[3] = {144, -64, 0}, wallMaxs[3] = {160, 128, 128};
	kvjw_tools::MapAddBox(map, floorMins, floorMaxs, solid);
	kvjw_tools::MapAddBox(map, wallMins, wallMaxs, solid);
	map.entities = "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"info_player_deathmatch\"\n"
		"\"origin\" \"32 0 24\"\n\"angle\" \"90\"\n}\n";
	int checksum = 0;
	std::vector<uint8_t> bsp = kvjw_tools::BuildMap(map);
	ASSERT_EQ(LoadCollisionMap(bsp, &checksum), "");
	// the builder finds the same checksum in the map file itself
	EXPECT_EQ(kvjw_tools::MapChecksum(bsp), checksum);
	ASSERT_TRUE(kvjw_tools::WriteWholeFile(game + "/arena.bsp", bsp));
	// A text description may name a map file instead of a checksum; the parser must then arrive at
	// the value the collision model reported.
	kvjw_tools::AasFileDesc described;
	std::string error;
	ASSERT_TRUE(kvjw_tools::ParseAasDesc("map " + game + "/arena.bsp\n", &described, &error)) << error;
	EXPECT_EQ(described.checksum, checksum);
	// Must be set before the loads, which compare it with the checksum stored in the area file.
	// "stale" is off by one and is refused.
	Set("sv_mapChecksum", std::to_string(checksum).c_str());
	WriteAas("arena", BuildAasFile(TwoRooms(true, 5, checksum)));
	kvjw_tools::AasFileDesc stale = TwoRooms(true, 5, checksum + 1);
	WriteAas("stale", BuildAasFile(stale));

	EXPECT_EQ(be->BotLibLoadMap("stale"), BotLibAreaFileOutOfDate);
	ASSERT_EQ(be->BotLibLoadMap("arena"), BotLibOk);
	EXPECT_EQ(aasworld.bspchecksum, checksum);
	// Entities count from 1: passing 0 asks for the first, and 0 comes back after the last.
	// Worldspawn is 1 and the spawn point 2.
	EXPECT_EQ(be->AAS_NextBSPEntity(0), 1);
	EXPECT_EQ(be->AAS_NextBSPEntity(2), 0);
	vec3_t origin;
	EXPECT_EQ(be->AAS_VectorForBSPEpairKey(2, "origin", origin), 1);
	EXPECT_EQ(origin[0], 32.0f);
	EXPECT_EQ(origin[2], 24.0f);
	int angle = 0;
	EXPECT_EQ(be->AAS_IntForBSPEpairKey(2, "angle", &angle), 1);
	EXPECT_EQ(angle, 90);

	const vec3_t start = {32, 0, 24}, end = {400, 0, 24}, mins = {-15, -15, -24}, maxs = {15, 15, 32};
	BotTraceResult tr = AAS_Trace(start, mins, maxs, end, 5, CONTENTS_SOLID);
	EXPECT_LT(tr.fraction, 1.0f);
	// The wall's near face is at x 144 and the box reaches 15 ahead of its origin, so it stops
	// near 129. The tolerance allows for a trace that ends just short of the face.
	EXPECT_NEAR(tr.endpos[0], 144.0f - 15.0f, 0.2f);
	EXPECT_EQ(tr.planeNormal[0], -1.0f);
	// One AAS_Trace makes exactly one import trace, with the pass entity 5 handed through
	// unchanged.
	ASSERT_EQ(Harness().traces.size(), 1u);
	EXPECT_EQ(Harness().traces[0].entity, 5);
	const vec3_t inWall = {150, 0, 64}, inAir = {32, 0, 64};
	EXPECT_EQ(be->AAS_PointContents(inWall), CONTENTS_SOLID);
	EXPECT_EQ(be->AAS_PointContents(inAir), 0);
	// The collision map is global state, so it is dropped here along with the harness flag, before
	// other tests run in this process.
	CM_ClearMap();
	Harness().collisionMap = false;
}
