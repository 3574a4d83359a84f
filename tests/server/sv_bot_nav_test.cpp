// The navigation slots of the bot library through the server's own bridge
// and the linked library: a game module that, during its start (before the
// map's hunk mark, as a game does), gives the library the map's checksum,
// sets it up and loads the map's area file; then each query as the module
// makes it, with module addresses checked by the bridge and answers written
// into module memory, and a drawn prediction arriving in the server's debug
// polygon table.
#include "sv_fixture.h"

#include "botlib/botlib.h"

namespace sv_test {
namespace {

// The test room of the fixture map as two areas of one cluster, origin
// space (the floor's top at 0, a player's origin 24 above it).
std::vector<uint8_t> RoomAreas(int32_t checksum)
{
	kvjw_tools::AasFileDesc d;
	d.checksum = checksum;
	for (int i = 0; i < 2; i++) {
		kvjw_tools::AasBoxDesc b;
		const float lo[3] = {i ? 256.0f : 15.0f, 15, 24}, hi[3] = {i ? 497.0f : 256.0f, 241, 224};
		for (int k = 0; k < 3; k++) {
			b.mins[k] = lo[k];
			b.maxs[k] = hi[k];
		}
		b.presencetype = 2 | 4;
		b.cluster = 1;
		d.areas.push_back(b);
	}
	for (int from = 1; from <= 2; from++) {
		kvjw_tools::AasReachDesc r;
		r.from = from;
		r.to = 3 - from;
		r.traveltime = 120;
		r.start[0] = r.end[0] = 256;
		r.start[1] = r.end[1] = 128;
		r.start[2] = r.end[2] = 24;
		d.reachabilities.push_back(r);
	}
	return kvjw_tools::BuildAasFile(d);
}

// The module's start: the fixture's arrays, then the library's checksum
// variable, set-up and map load.
std::string StartWithNavigation(int32_t checksum)
{
	return kLocateArrays + R"(
	.syscall BotVarSet 202
	.syscall BotSetup 200
	.syscall BotLoadMap 206
	const checksumName
	arg 8
	const checksumValue
	arg 12
	syscall BotVarSet
	pop
	syscall BotSetup
	pop
	const mapName
	arg 8
	syscall BotLoadMap
	pop
	.lit
checksumName: .string "sv_mapChecksum"
checksumValue: .string ")" + std::to_string(checksum) + R"("
mapName: .string "svtest"
	.code
)";
}

const char *const kBotFiles[] = {"weapons.c", "items.c", "syn.c", "rnd.c", "match.c", "rchat.c"};

class BotNavBridge : public ServerTest {
protected:
	void SetUp() override
	{
		ServerTest::SetUp();
		// room for drawn lines in the server's table
		Cvar_Set("bot_maxdebugpolys", "64");
		SV_BotInitBotLib();
		ASSERT_NE(botlib_export, nullptr);
		int32_t checksum = kvjw_tools::MapChecksum(kvjw_tools::BuildMap(TestMap()));
		ASSERT_TRUE(kvjw_tools::WriteWholeFile(GameDir() + "/maps/svtest.aas", RoomAreas(checksum)));
		// the set-up reads these bot files; empty ones will do here
		std::filesystem::create_directories(GameDir() + "/botfiles");
		for (const char *name : kBotFiles)
			test_support::WriteText(GameDir() + "/botfiles/" + name, "// none\n");
		WriteModule(RecordingModule(StartWithNavigation(checksum), false));
		ASSERT_EQ(StartMap(), "");
		bot_enable = 1;
	}
	void TearDown() override
	{
		// the library's map lives on this map's hunk
		SV_BotLibShutdown();
		Cvar_Set("bot_maxdebugpolys", "2");
		SV_BotInitBotLib();
		ServerTest::TearDown();
		std::error_code ec;
		std::filesystem::remove(GameDir() + "/maps/svtest.aas", ec);
		std::filesystem::remove_all(GameDir() + "/botfiles", ec);
	}
	template <class T> T RecordAt(int offset)
	{
		T r;
		memcpy(&r, ModuleMemory(Label("scratch") + offset), sizeof(T));
		return r;
	}
};

constexpr int32_t kWalk = 0x2 | 0x80000;  // walk, through air

// Module calls of the navigation slots (game system call numbers).
enum : int32_t {
	START_FRAME = 205,
	AAS_BBOX_AREAS = 301,
	AAS_AREA_INFO = 302,
	AAS_INITIALIZED = 304,
	AAS_PRESENCE_BOX = 305,
	AAS_TIME = 306,
	AAS_POINT_AREA = 307,
	AAS_TRACE_AREAS = 308,
	AAS_POINT_CONTENTS = 309,
	AAS_AREA_REACHABILITY = 315,
	AAS_TRAVEL_TIME = 316,
	AAS_SWIMMING = 317,
	AAS_PREDICT = 318,
};

TEST_F(BotNavBridge, NavigationQueriesRunThroughTheBridgeOnTheLoadedMap)
{
	ASSERT_EQ(Call({START_FRAME, Bits(2.5f)}), BotLibOk);
	EXPECT_EQ(Call({AAS_INITIALIZED}), 1);
	EXPECT_EQ(Float(Call({AAS_TIME})), 2.5f);

	// points: scratch 0 (area 1), 16 (area 2), 32 (in the floor)
	const int32_t inRoom1 = PutFloats(0, {100, 128, 40}), inRoom2 = PutFloats(16, {400, 128, 40}),
				  inFloor = PutFloats(32, {100, 128, -8});
	struct Row {
		const char *what;
		std::vector<int32_t> call;
		int32_t result;
	} rows[] = {
		{"a point in the first room", {AAS_POINT_AREA, inRoom1}, 1},
		{"a point in the second room", {AAS_POINT_AREA, inRoom2}, 2},
		{"a point in the floor", {AAS_POINT_AREA, inFloor}, 0},
		{"the engine's contents in the air", {AAS_POINT_CONTENTS, inRoom1}, 0},
		{"the engine's contents in the floor", {AAS_POINT_CONTENTS, inFloor}, CONTENTS_SOLID},
		{"no water", {AAS_SWIMMING, inRoom1}, 0},
		{"a reachability out of the first room", {AAS_AREA_REACHABILITY, 1}, 1},
		{"no route to an area past the file", {AAS_TRAVEL_TIME, 1, inRoom1, 99, kWalk}, 0},
	};
	for (const Row &r : rows)
		EXPECT_EQ(Call(r.call), r.result) << r.what;
	{  // a module's bad area number is the library's printed message; the level goes on
		test_support::PrintCapture capture;
		EXPECT_EQ(CallDrop({AAS_AREA_REACHABILITY, 99}), "");
		EXPECT_NE(capture.Text().find("^1Fatal: AAS_AreaReachability: areanum 99 out of range\n"),
				  std::string::npos);
	}
	EXPECT_EQ(Call({AAS_POINT_AREA, inRoom1}), 1);
	// a walk between the rooms: the in-area time plus the reachability's
	int walk = Call({AAS_TRAVEL_TIME, 1, inRoom1, 2, kWalk});
	EXPECT_GT(walk, 120);
	EXPECT_LT(walk, 400);

	// records written into module memory
	const int32_t info = Label("scratch") + 256;
	ASSERT_EQ(Call({AAS_AREA_INFO, 2, info}), int32_t(sizeof(AasAreaInfo)));
	AasAreaInfo a = RecordAt<AasAreaInfo>(256);
	EXPECT_EQ(a.cluster, 1);
	EXPECT_EQ(a.presencetype, 2 | 4);
	EXPECT_EQ(a.mins[0], 256.0f);
	EXPECT_EQ(a.maxs[0], 497.0f);
	EXPECT_EQ(a.center[2], 124.0f);

	const int32_t mins = Label("scratch") + 320, maxs = Label("scratch") + 336;
	Call({AAS_PRESENCE_BOX, 2, mins, maxs});
	EXPECT_EQ(FloatAt(320), -15.0f);
	EXPECT_EQ(FloatAt(328), -24.0f);
	EXPECT_EQ(FloatAt(344), 32.0f);

	// a segment from room to room: both areas in order, with entry points
	const int32_t areas = Label("scratch") + 400, points = Label("scratch") + 448;
	ASSERT_EQ(Call({AAS_TRACE_AREAS, inRoom1, inRoom2, areas, points, 4}), 2);
	EXPECT_EQ(WordAt(400), 1);
	EXPECT_EQ(WordAt(404), 2);
	EXPECT_NEAR(FloatAt(448 + 12), 256.0f, 0.01f);
	// a box over both rooms
	PutFloats(512, {200, 100, 30, 300, 150, 60});
	EXPECT_EQ(Call({AAS_BBOX_AREAS, Label("scratch") + 512, Label("scratch") + 524, areas, 4}), 2);

	// an address outside the module is the bridge's drop, not a read
	EXPECT_NE(CallDrop({AAS_AREA_INFO, 2, 0x7ffffff0}), "");
}

TEST_F(BotNavBridge, APredictionThroughTheBridgeDrawsItsPathInTheServersTable)
{
	ASSERT_EQ(Call({START_FRAME, Bits(1.0f)}), BotLibOk);
	// walking from the first room into the second, stopping on entering it
	const int32_t origin = PutFloats(0, {200, 128, 24}), velocity = PutFloats(16, {300, 0, 0}),
				  cmd = PutFloats(32, {0, 0, 0});
	const int32_t move = Label("scratch") + 128;
	for (int visualize = 0; visualize < 2; visualize++) {
		SCOPED_TRACE(visualize);
		int before = 0;
		for (int i = 0; i < bot_maxdebugpolys; i++)
			before += debugpolygons[i].inUse;
		ASSERT_EQ(Call({AAS_PREDICT, move, -1, origin, 2, 1, velocity, cmd, 0, 10, Bits(0.1f), 512, 2, visualize}), 1);
		PredictedMovement m = RecordAt<PredictedMovement>(128);
		EXPECT_EQ(m.stopevent, 512);
		EXPECT_EQ(m.endarea, 2);
		EXPECT_NEAR(m.endpos[0], 256.0f, 0.01f);
		EXPECT_EQ(m.frames, 2);  // friction leaves 27 units a frame
		int lines = 0;
		for (int i = 0; i < bot_maxdebugpolys; i++)
			if (debugpolygons[i].inUse) {
				lines++;
				if (visualize) {
					// each line a 4-point strip in colour 1 along the path, at its height
					EXPECT_EQ(debugpolygons[i].color, 1);
					EXPECT_EQ(debugpolygons[i].numPoints, 4);
					EXPECT_GT(debugpolygons[i].points[0][2], 24.0f);
					EXPECT_LE(debugpolygons[i].points[0][2], 24.25f);
				}
			}
		EXPECT_EQ(lines > before, visualize == 1);
	}
}


// Module calls of the entity slots.
enum : int32_t {
	UPDATE_ENTITY = 207,
	AAS_ENTITY_INFO = 303,
};

TEST_F(BotNavBridge, EntitiesTheModuleReportsStandInPredictedWalks)
{
	// the map's crate as a mover of the engine's world, moved into the second
	// room across the walk's way (its brushes at x 350 to 382); the library
	// meets it through the engine's own entity trace
	SharedEntity *crate = SV_GentityNum(9);
	crate->s.number = 9;
	crate->s.modelindex = 1;
	crate->brushModel = 1;
	const vec3_t crateOrigin = {250, 0, 0};
	VectorCopy(crateOrigin, crate->currentOrigin);
	crate->contents = CONTENTS_SOLID;
	SV_LinkEntity(crate);

	BotEntityUpdate u{};
	u.type = 1;
	u.solid = 3;  // a brush model: the library measures it through the engine
	u.modelindex = 1;
	u.weapon = 3;
	VectorCopy(crateOrigin, u.origin);
	const int32_t update = Label("scratch") + 1024, info = Label("scratch") + 1200;
	memcpy(ModuleMemory(update), &u, sizeof(u));

	// a walk east from the first room, 10 frames with no stop event, by a
	// bot (entity 1) and by the crate itself (its own walk never meets it)
	const int32_t origin = PutFloats(0, {200, 128, 24}), velocity = PutFloats(16, {300, 0, 0}),
				  cmd = PutFloats(32, {0, 0, 0});
	const int32_t move = Label("scratch") + 128;
	auto walkEnd = [&](int entnum) {
		EXPECT_EQ(Call({AAS_PREDICT, move, entnum, origin, 2, 1, velocity, cmd, 0, 10, Bits(0.1f), 0, 0, 0}), 1);
		return RecordAt<PredictedMovement>(128).endpos[0];
	};
	const float blocked = 350 - 15 - 0.125f, free = 376.078f;

	float time = 1;
	enum Step { Report, Null, Frame };
	struct Row {
		const char *what;
		Step step;
		bool inTheWay;
	} rows[] = {
		{"reported: the walk ends against it", Report, true},
		{"the same report again changes nothing", Report, true},
		{"a null report takes it out of the areas", Null, false},
		{"reported again where it stood: back in its areas", Report, true},
		{"a frame without its report, then the next frame's start", Frame, true},
		{"...unlinks it", Frame, false},
		{"reported again where it stood, once more", Report, true},
	};
	ASSERT_EQ(Call({START_FRAME, Bits(time)}), BotLibOk);
	for (const Row &r : rows) {
		SCOPED_TRACE(r.what);
		if (r.step == Report)
			EXPECT_EQ(Call({UPDATE_ENTITY, 9, update}), BotLibOk);
		else if (r.step == Null)
			EXPECT_EQ(Call({UPDATE_ENTITY, 9, 0}), BotLibOk);
		else
			ASSERT_EQ(Call({START_FRAME, Bits(time += 0.1f)}), BotLibOk);
		EXPECT_NEAR(walkEnd(1), r.inTheWay ? blocked : free, 0.01f);
		EXPECT_NEAR(walkEnd(9), free, 0.01f);
	}

	// the record as the module reads it: the report, the engine's measure of
	// the model (its bounds one unit out), the time of the report
	Call({AAS_ENTITY_INFO, 9, info});
	AasEntityInfo e = RecordAt<AasEntityInfo>(1200);
	EXPECT_EQ(e.valid, 1);
	EXPECT_EQ(e.number, 9);
	EXPECT_EQ(e.type, 1);
	EXPECT_EQ(e.solid, 3);
	EXPECT_EQ(e.modelindex, 1);
	EXPECT_EQ(e.weapon, 3);
	EXPECT_FLOAT_EQ(e.ltime, time);
	EXPECT_EQ(e.origin[0], 250.0f);
	EXPECT_EQ(e.mins[0], 99.0f);
	EXPECT_EQ(e.maxs[2], 33.0f);

	// entity numbers past the table are the library's refusal
	for (int32_t bad : {-1, 1024, 5000})
		EXPECT_EQ(Call({UPDATE_ENTITY, bad, update}), BotLibBadEntityNumber) << bad;
	// a segment list of no entries: nothing written, whatever the address
	const int32_t areas = Label("scratch") + 2048;
	memset(ModuleMemory(areas), 0x55, 8);
	EXPECT_EQ(Call({AAS_TRACE_AREAS, origin, PutFloats(48, {400, 128, 24}), areas, 0, 0}), 0);
	EXPECT_EQ(WordAt(2048), 0x55555555);
	// a report that runs past the module's memory: the whole record is checked
	EXPECT_NE(CallDrop({UPDATE_ENTITY, 9, ImageSize() - 100}).find("for 112 bytes"), std::string::npos);
}

} // namespace
} // namespace sv_test
