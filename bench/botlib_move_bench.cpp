// One movement step for each of 64 bots per frame on a computed fixture: a
// grid of 8 x 8 rooms, every other column 16 units higher, its area file's
// reachabilities computed by the library's own map load. Each frame puts
// every bot in a new room of a fixed tour, so every step chooses its
// reachability anew; the route caches are warm (the tour ran once before
// the timing). Reported as the frame's share of a 50 ms server frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/botlib.h"
#include "collision/cm.h"
#include "tools/tools.h"

namespace {

constexpr int kRooms = 8;       // per side
constexpr float kRoom = 256;    // units
constexpr int kBots = 64;
constexpr int kTour = 256;      // positions each bot cycles through
constexpr int kTravelFlags = 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x80 | 0x100 | 0x200 | 0x400 | 0x80000 | 0x100000;

float FloorOf(int column) { return (column & 1) ? 16.0f : 0.0f; }

std::vector<uint8_t> g_bsp, g_aas;
size_t g_position;
bool g_readingAas;

void Print(int, const char *, ...) {}
void Trace(BotTraceResult *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int,
	int contentmask)
{
	TraceResult tr;
	CM_BoxTrace(&tr, start, end, mins, maxs, 0, contentmask, 0);
	*trace = BotTraceResult{};
	trace->allsolid = tr.allsolid;
	trace->startsolid = tr.startsolid;
	trace->fraction = tr.fraction;
	VectorCopy(tr.endpos, trace->endpos);
	trace->contents = tr.contents;
	trace->ent = tr.fraction < 1.0f ? 1022 : 1023;
}
int PointContents(const vec3_t point) { return CM_PointContents(point, 0); }
int InPVS(const vec3_t, const vec3_t) { return 1; }
char *EntityData() { return CM_EntityString(); }
void ModelBounds(int modelnum, const vec3_t, vec3_t mins, vec3_t maxs, vec3_t origin)
{
	CM_ModelBounds(CM_InlineModel(modelnum), mins, maxs);
	if (origin)
		VectorClear(origin);
}
void ClientCommand(int, const char *) {}
void *GetMemory(int size) { return Z_TagMalloc(size, TAG_BOTLIB); }
int Available() { return 1 << 30; }
void *HunkAlloc(int size) { return Hunk_Alloc(size, h_high); }
// Only the area file exists; everything else the library looks for is missing.
int Open(const char *path, FileHandle *f, int mode)
{
	g_position = 0;
	g_readingAas = mode == 0 && strstr(path, ".aas");
	*f = g_readingAas || mode != 0 ? 1 : 0;
	return g_readingAas ? int(g_aas.size()) : -1;
}
int Read(void *buffer, int len, FileHandle)
{
	size_t n = std::min(size_t(len), g_aas.size() - g_position);
	memcpy(buffer, g_aas.data() + g_position, n);
	g_position += n;
	return int(n);
}
int Write(const void *, int len, FileHandle) { return len; }
void Close(FileHandle) {}
int Seek(FileHandle, long offset, int)
{
	g_position = size_t(offset);
	return 0;
}
int LineCreate() { return 0; }
void LineDelete(int) {}
void LineShow(int, const vec3_t, const vec3_t, int) {}
int PolygonCreate(int, int, const vec3_t *) { return 0; }
void PolygonDelete(int) {}

BotLibExport *g_be;
int g_handles[kBots];
vec3_t g_tour[kTour];
BotGoal g_goals[kBots];
int g_step;
int g_failures, g_steps;

void BuildFixture()
{
	kvjw_tools::MapDesc map;
	int solid = kvjw_tools::MapAddShader(map, "textures/bench/solid", 0, 1);
	kvjw_tools::AasFileDesc aas;
	for (int row = 0; row < kRooms; row++) {
		for (int col = 0; col < kRooms; col++) {
			float x0 = col * kRoom, y0 = row * kRoom, floor = FloorOf(col);
			const float lo[3] = {x0, y0, floor - 16}, hi[3] = {x0 + kRoom, y0 + kRoom, floor};
			kvjw_tools::MapAddBox(map, lo, hi, solid);
			kvjw_tools::AasBoxDesc b;
			const float amin[3] = {x0, y0, floor + 24}, amax[3] = {x0 + kRoom, y0 + kRoom, 300};
			for (int k = 0; k < 3; k++) {
				b.mins[k] = amin[k];
				b.maxs[k] = amax[k];
			}
			b.areaflags = 1;  // grounded
			b.presencetype = 2 | 4;
			aas.areas.push_back(b);
		}
	}
	g_bsp = kvjw_tools::BuildMap(map);
	int checksum = 0;
	CM_LoadMapFromBuffer("maps/benchgrid.bsp", g_bsp.data(), int(g_bsp.size()), 0, &checksum);
	aas.checksum = checksum;
	g_aas = kvjw_tools::BuildAasFile(aas);
	g_be->BotLibVarSet("sv_mapChecksum", std::to_string(checksum).c_str());
}

// A point on the floor of a random room, away from its walls.
void RoomPoint(std::mt19937 &rng, vec3_t p)
{
	int row = int(rng() % kRooms), col = int(rng() % kRooms);
	p[0] = col * kRoom + 32 + float(rng() % 192);
	p[1] = row * kRoom + 32 + float(rng() % 192);
	p[2] = FloorOf(col) + 24;
}

void Prepare()
{
	static bool done;
	if (done)
		return;
	done = true;
	Z_Free(Z_Malloc(1));
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	static BotLibImport import{};
	import.Print = Print;
	import.Trace = Trace;
	import.EntityTrace = Trace;
	import.PointContents = PointContents;
	import.inPVS = InPVS;
	import.BSPEntityData = EntityData;
	import.BSPModelMinsMaxsOrigin = ModelBounds;
	import.BotClientCommand = ClientCommand;
	import.GetMemory = GetMemory;
	import.FreeMemory = Z_Free;
	import.AvailableMemory = Available;
	import.HunkAlloc = HunkAlloc;
	import.FS_FOpenFile = Open;
	import.FS_Read = Read;
	import.FS_Write = Write;
	import.FS_FCloseFile = Close;
	import.FS_Seek = Seek;
	import.DebugLineCreate = LineCreate;
	import.DebugLineDelete = LineDelete;
	import.DebugLineShow = LineShow;
	import.DebugPolygonCreate = PolygonCreate;
	import.DebugPolygonDelete = PolygonDelete;
	g_be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
	// The bot files of the weapon, goal and chat steps are not part of this.
	for (int step : {BOTLIB_STEP_WEAPON, BOTLIB_STEP_GOAL, BOTLIB_STEP_CHAT})
		botlibsetupsteps[step].setup = [] { return int(BotLibOk); };
	g_be->BotLibVarSet("maxclients", "64");
	g_be->BotLibVarSet("maxentities", "128");
	BuildFixture();
	if (g_be->BotLibSetup() != BotLibOk || g_be->BotLibLoadMap("benchgrid") != BotLibOk)
		abort();
	for (int i = 1; i < 10000 && !g_be->AAS_Initialized(); i++)
		g_be->BotLibStartFrame(float(i));
	if (!g_be->AAS_Initialized())
		abort();
	std::mt19937 rng(7);
	for (vec3_t &p : g_tour)
		RoomPoint(rng, p);
	for (int b = 0; b < kBots; b++) {
		g_handles[b] = g_be->BotAllocMoveState();
		vec3_t p;
		RoomPoint(rng, p);
		p[2] += 1;
		BotGoal &g = g_goals[b];
		VectorCopy(p, g.origin);
		g.areanum = g_be->AAS_PointAreaNum(p);
		g.entitynum = -1;
	}
}

// One frame: every bot stands at its next point of the tour and steps.
void Frame()
{
	for (int b = 0; b < kBots; b++) {
		BotInitMove init{};
		VectorCopy(g_tour[(g_step + b * 7) % kTour], init.origin);
		VectorSet(init.viewoffset, 0, 0, 26);
		init.entitynum = b + 1;
		init.client = b;
		init.thinktime = 0.05f;
		init.presencetype = 2;
		init.or_moveflags = MoveFlagOnGround;
		g_be->BotInitMoveState(g_handles[b], &init);
		BotMoveResult result;
		g_be->BotMoveToGoal(&result, g_handles[b], &g_goals[b], kTravelFlags);
		g_failures += result.failure;
		g_steps++;
		g_be->EA_ResetInput(b);
	}
	g_step++;
}

void BM_MoveToGoal64Bots(benchmark::State &state)
{
	Prepare();
	for (int i = 0; i < kTour; i++)  // warm every route the tour asks for
		Frame();
	g_failures = g_steps = 0;
	clock_t start = clock();
	for (auto _ : state)
		Frame();
	double ms = double(clock() - start) * 1000.0 / CLOCKS_PER_SEC / double(std::max<int64_t>(state.iterations(), 1));
	state.counters["cpu_ms_per_frame"] = ms;
	state.counters["share_of_50ms"] = ms / 50.0;
	state.counters["failed_steps"] = double(g_failures) / double(std::max(g_steps, 1));
}
BENCHMARK(BM_MoveToGoal64Bots)->Unit(benchmark::kMicrosecond);

} // namespace
