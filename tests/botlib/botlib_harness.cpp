// The bot library's test harness (see botlib_harness.h).
#include "botlib_harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "collision/cm.h"
#include "core/core.h"
#include "support/capture.h"
#include "support/test_support.h"

namespace botlib_harness {

namespace {

// Plays the server to the bot library: the callbacks note what they are asked in one shared state
// object and answer from it, or from the real collision model once LoadCollisionMap has succeeded.
// MakeImport puts them, together with the engine's own file functions, into the import record that
// BotLibTest::SetUp hands to GetBotLibAPI. A test changes the answers and reads the records
// through Harness(). The fixtures reset this state before a test and afterwards shut the library
// down and check that no zone block is still held.
HarnessState state;
constexpr int kNoEntity = 1023, kWorldEntity = 1022;

// A null vector is stored as zeros, so a trace asked for without a box is recorded with mins and
// maxs of 0 0 0.
void CopyVec(vec3_t out, const vec3_t in)
{
	if (in)
		memcpy(out, in, sizeof(vec3_t));
	else
		memset(out, 0, sizeof(vec3_t));
}

TraceRecord MakeTrace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int entity, int mask)
{
	TraceRecord t{};
	CopyVec(t.start, start);
	CopyVec(t.mins, mins);
	CopyVec(t.maxs, maxs);
	CopyVec(t.end, end);
	t.entity = entity;
	t.contentmask = mask;
	return t;
}

void Import_Print(int type, const char *fmt, ...)
{
	// Text beyond 2047 characters is cut off here, and the cut text is what Printed and
	// PrintedOfType return.
	char text[2048];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	state.prints.push_back({type, text});
}

// The world trace of the collision model, copied as the server copies it.
void CollisionTrace(BotTraceResult *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
	int contentmask)
{
	TraceResult tr;
	// The box follows both end points in this call, while the callback receives it between them.
	// The pass entity is not handed in, so it has no effect on a collision map trace.
	CM_BoxTrace(&tr, start, end, mins, maxs, 0, contentmask, 0);
	*trace = BotTraceResult{};
	trace->allsolid = tr.allsolid;
	trace->startsolid = tr.startsolid;
	trace->fraction = tr.fraction;
	memcpy(trace->endpos, tr.endpos, sizeof(vec3_t));
	memcpy(trace->planeNormal, tr.plane.normal, sizeof(vec3_t));
	trace->planeDist = tr.plane.dist;
	trace->planeType = tr.plane.type;
	trace->planeSignbits = tr.plane.signbits;
	trace->surfaceFlags = tr.surfaceFlags;
	// the world's entity number when something was hit, none otherwise
	trace->ent = tr.fraction < 1.0f ? kWorldEntity : kNoEntity;
}

void Import_Trace(BotTraceResult *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int passent, int contentmask)
{
	// Recorded before the answer is made, so that traces.back() is this very call when the hook
	// runs.
	state.traces.push_back(MakeTrace(start, mins, maxs, end, passent, contentmask));
	if (state.collisionMap)
		CollisionTrace(trace, start, mins, maxs, end, contentmask);
	else
		*trace = state.traceResult;
	// The hook may overwrite either kind of answer. Its record is a reference into the vector and
	// holds only until another trace is added.
	if (state.traceHook)
		state.traceHook(trace, state.traces.back());
}

void Import_EntityTrace(BotTraceResult *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int entnum, int contentmask)
{
	// Answers traceResult even while a collision map is loaded, and runs no hook.
	state.entityTraces.push_back(MakeTrace(start, mins, maxs, end, entnum, contentmask));
	*trace = state.traceResult;
}

int Import_PointContents(const vec3_t point)
{
	return state.collisionMap ? CM_PointContents(point, 0) : state.pointContents;
}

int Import_inPVS(const vec3_t, const vec3_t) { return state.inPVS; }
char *Import_BSPEntityData() { return state.collisionMap ? CM_EntityString() : state.entityText.data(); }

void Import_BSPModelMinsMaxsOrigin(int modelnum, const vec3_t, vec3_t mins, vec3_t maxs, vec3_t origin)
{
	// Each output may be null. The zeros are the whole answer without a map, and origin stays zero
	// even with one.
	for (float *v : {mins, maxs, origin})
		if (v)
			memset(v, 0, sizeof(vec3_t));
	if (state.collisionMap && mins && maxs)
		CM_ModelBounds(CM_InlineModel(modelnum), mins, maxs);
}

void Import_BotClientCommand(int client, const char *command)
{
	state.clientCommands.push_back(std::to_string(client) + " " + command);
}

void *Import_GetMemory(int size)
{
	// Counted before a refusal is decided, so the first call is number 1 and a failGetMemoryCall
	// of 0 matches none. A refused call leaves liveZoneBlocks alone, since no free will follow it.
	state.getMemoryCalls++;
	if (state.failGetMemory || state.getMemoryCalls == state.failGetMemoryCall)
		return nullptr;
	state.liveZoneBlocks++;
	return Z_TagMalloc(size, TAG_BOTLIB);
}

void Import_FreeMemory(void *ptr)
{
	state.freeMemoryCalls++;
	state.liveZoneBlocks--;
	Z_Free(ptr);
}

int Import_AvailableMemory() { return Z_AvailableMemory(); }

void *Import_HunkAlloc(int size)
{
	state.hunkAllocCalls++;
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	return Hunk_Alloc(size, h_high);
}

// With a limit of 2, four calls answer 1, 2, 0 and 0. Deleting a line does not make its handle
// available again.
int Import_DebugLineCreate() { return state.linesCreated < state.lineHandleLimit ? ++state.linesCreated : 0; }
void Import_DebugLineDelete(int line) { state.linesDeleted.push_back(line); }

void Import_DebugLineShow(int line, const vec3_t start, const vec3_t end, int color)
{
	DebugLineRecord r{};
	r.handle = line;
	CopyVec(r.start, start);
	CopyVec(r.end, end);
	r.color = color;
	state.lineShows.push_back(r);
}

int Import_DebugPolygonCreate(int color, int numPoints, const vec3_t *points)
{
	if (state.polygonsCreated >= state.polygonHandleLimit)
		return 0;
	DebugPolygonRecord r{++state.polygonsCreated, color, {}};
	for (int i = 0; i < numPoints; i++)
		r.points.push_back({points[i][0], points[i][1], points[i][2]});
	state.polygons.push_back(r);
	return r.handle;
}

void Import_DebugPolygonDelete(int id) { state.polygonsDeleted.push_back(id); }

// Type 0 selects every print, so texts printed with type 0 cannot be picked out alone.
std::string JoinPrints(int type)
{
	std::string all;
	for (const PrintRecord &p : state.prints)
		if (type == 0 || p.type == type)
			all += p.text;
	return all;
}

} // namespace

HarnessState &Harness() { return state; }

void ResetHarness()
{
	// A block taken before the reset may be freed after it, which would bring a count restarted at
	// 0 down to -1.
	int live = state.liveZoneBlocks;
	state = HarnessState{};
	state.liveZoneBlocks = live;  // blocks still held stay counted
}

BotLibImport MakeImport()
{
	BotLibImport import{};
	import.Print = Import_Print;
	import.Trace = Import_Trace;
	import.EntityTrace = Import_EntityTrace;
	import.PointContents = Import_PointContents;
	import.inPVS = Import_inPVS;
	import.BSPEntityData = Import_BSPEntityData;
	import.BSPModelMinsMaxsOrigin = Import_BSPModelMinsMaxsOrigin;
	import.BotClientCommand = Import_BotClientCommand;
	import.GetMemory = Import_GetMemory;
	import.FreeMemory = Import_FreeMemory;
	import.AvailableMemory = Import_AvailableMemory;
	import.HunkAlloc = Import_HunkAlloc;
	import.FS_FOpenFile = FS_FOpenFileByMode;
	import.FS_Read = FS_Read;
	import.FS_Write = FS_Write;
	import.FS_FCloseFile = FS_FCloseFile;
	import.FS_Seek = FS_Seek;
	import.DebugLineCreate = Import_DebugLineCreate;
	import.DebugLineDelete = Import_DebugLineDelete;
	import.DebugLineShow = Import_DebugLineShow;
	import.DebugPolygonCreate = Import_DebugPolygonCreate;
	import.DebugPolygonDelete = Import_DebugPolygonDelete;
	return import;
}

std::string LoadCollisionMap(const std::vector<uint8_t> &bsp, int *checksum)
{
	CM_ClearMap();
	std::string error = test_support::DropMessage(
		[&] { CM_LoadMapFromBuffer("maps/botmap.bsp", bsp.data(), int(bsp.size()), 0, checksum); });
	// A failed load turns the flag off even if an earlier map was in use, because that map has
	// been cleared above.
	state.collisionMap = error.empty();
	return error;
}

std::string StartBotFileSystem(const std::string &tag)
{
	std::string base = test_support::MakeTempDir(tag);
	test_support::WriteText(base + "/botgame/default.cfg", "// defaults\n");
	test_support::StartFileSystem(base, base, "botgame");
	// BotFilesTest::TearDown deletes the parent of this path, so the folder has to stay directly
	// below the temporary one.
	return base + "/botgame";
}

std::string Printed() { return JoinPrints(0); }
std::string PrintedOfType(int type) { return JoinPrints(type); }

void BotLibTest::SetUp()
{
	// The zone exists from its first allocation on, and the hunk once made:
	// both are there before a test measures them.
	Z_Free(Z_Malloc(1));
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	ResetHarness();
	// Saved before the steps are replaced below, since UseRealSetupStep and TearDown both copy
	// from here.
	memcpy(savedSteps, botlibsetupsteps, sizeof(savedSteps));
	// Set-up reads its configuration from the bot files: a test that writes
	// none runs without it, one that does puts the real step back.
	botlibsetupsteps[BOTLIB_STEP_WEAPON].setup = [] { return int(BotLibOk); };
	botlibsetupsteps[BOTLIB_STEP_CHAT].setup = [] { return int(BotLibOk); };
	botlibsetupsteps[BOTLIB_STEP_GOAL].setup = [] { return int(BotLibOk); };
	import = MakeImport();
	be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
	// A failure here skips the test body but not TearDown, which therefore does without this
	// pointer.
	ASSERT_NE(be, nullptr);
}

void BotLibTest::TearDown()
{
	memcpy(botlibsetupsteps, savedSteps, sizeof(savedSteps));
	if (botlibsetup)
		Export_BotLibShutdown();
	// Library variables live in zone blocks too, so they have to go before the count is checked.
	LibVarDeAllocAll();
	EXPECT_EQ(state.liveZoneBlocks, 0) << "the library still holds zone blocks";
	// ResetHarness carries the count over, so without this one leaking test would make the
	// following ones fail as well.
	state.liveZoneBlocks = 0;
}

void BotFilesTest::SetUp()
{
	BotLibTest::SetUp();
	game = StartBotFileSystem(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

void BotFilesTest::TearDown()
{
	if (!botlibsetup) {
		// Loads made without a set-up are taken down here.
		BotShutdownWeaponAI();
		BotShutdownWeights();
		BotShutdownCharacters();
		BotShutdownChatAI();
	}
	// Runs after the shutdowns above because it expects every zone block to be back.
	BotLibTest::TearDown();
	std::filesystem::remove_all(std::filesystem::path(game).parent_path());
}

void BotFilesTest::WriteBotFile(const std::string &name, const std::string &text)
{
	test_support::WriteText(game + "/botfiles/" + name, text);
}

} // namespace botlib_harness
