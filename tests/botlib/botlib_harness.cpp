// The bot library's test harness (see botlib_harness.h).
#include "botlib_harness.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/core.h"

namespace botlib_harness {

namespace {

HarnessState state;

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
	char text[2048];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(text, sizeof(text), fmt, ap);
	va_end(ap);
	state.prints.push_back({type, text});
}

void Import_Trace(BotTraceResult *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int passent, int contentmask)
{
	state.traces.push_back(MakeTrace(start, mins, maxs, end, passent, contentmask));
	*trace = state.traceResult;
}

void Import_EntityTrace(BotTraceResult *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int entnum, int contentmask)
{
	state.entityTraces.push_back(MakeTrace(start, mins, maxs, end, entnum, contentmask));
	*trace = state.traceResult;
}

int Import_PointContents(const vec3_t) { return state.pointContents; }
int Import_inPVS(const vec3_t, const vec3_t) { return state.inPVS; }
char *Import_BSPEntityData() { return state.entityText.data(); }

void Import_BSPModelMinsMaxsOrigin(int, const vec3_t, vec3_t mins, vec3_t maxs, vec3_t origin)
{
	for (float *v : {mins, maxs, origin})
		if (v)
			memset(v, 0, sizeof(vec3_t));
}

void Import_BotClientCommand(int client, const char *command)
{
	state.clientCommands.push_back(std::to_string(client) + " " + command);
}

void *Import_GetMemory(int size)
{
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

int Import_DebugLineCreate() { return 0; }
void Import_DebugLineDelete(int) {}
void Import_DebugLineShow(int, const vec3_t, const vec3_t, int) {}
int Import_DebugPolygonCreate(int, int, const vec3_t *) { return 0; }
void Import_DebugPolygonDelete(int) {}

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
	memcpy(savedSteps, botlibsetupsteps, sizeof(savedSteps));
	import = MakeImport();
	be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
	ASSERT_NE(be, nullptr);
}

void BotLibTest::TearDown()
{
	memcpy(botlibsetupsteps, savedSteps, sizeof(savedSteps));
	if (botlibsetup)
		Export_BotLibShutdown();
	LibVarDeAllocAll();
	EXPECT_EQ(state.liveZoneBlocks, 0) << "the library still holds zone blocks";
	state.liveZoneBlocks = 0;
}

} // namespace botlib_harness
