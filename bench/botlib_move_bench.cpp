// One movement step for each of 64 bots per frame on a computed fixture: a
// grid of 8 x 8 rooms, every other column 16 units higher, its area file's
// reachabilities computed by the library's own map load. Each frame puts
// every bot in a new room of a fixed tour, so every step chooses its
// reachability anew; the route caches are warm (the tour ran once before
// the timing). Reported as the frame's share of a 50 ms server frame.
#include <benchmark/benchmark.h>

#include <random>

#include "bench_botlib.h"
#include "botlib/be_local.h"

namespace {

constexpr int kBots = 64;
constexpr int kTour = 256;  // positions each bot cycles through
constexpr int kTravelFlags = 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x80 | 0x100 | 0x200 | 0x400 | 0x80000 | 0x100000;

bench_botlib::Grid g_grid;
BotLibExport *g_be;
int g_handles[kBots];
vec3_t g_tour[kTour];
BotGoal g_goals[kBots];
int g_step;
int g_failures, g_steps;

void RandomPoint(std::mt19937 &rng, vec3_t p)
{
	std::uniform_real_distribution<float> unit(0, 1);
	int row = int(rng() % unsigned(g_grid.rooms)), col = int(rng() % unsigned(g_grid.rooms));
	bench_botlib::RoomPoint(g_grid, row, col, unit(rng), unit(rng), p);
}

void Prepare()
{
	static bool done;
	if (done)
		return;
	done = true;
	g_be = bench_botlib::Start();
	// The bot files of the weapon, goal and chat steps are not part of this.
	for (int step : {BOTLIB_STEP_WEAPON, BOTLIB_STEP_GOAL, BOTLIB_STEP_CHAT})
		botlibsetupsteps[step].setup = [] { return int(BotLibOk); };
	bench_botlib::BuildGrid(g_be, g_grid, "benchgrid");
	if (g_be->BotLibSetup() != BotLibOk)
		abort();
	float clockSeconds = 0;
	bench_botlib::LoadAndComplete(g_be, "benchgrid", clockSeconds);
	std::mt19937 rng(7);
	for (vec3_t &p : g_tour)
		RandomPoint(rng, p);
	for (int b = 0; b < kBots; b++) {
		g_handles[b] = g_be->BotAllocMoveState();
		BotGoal &g = g_goals[b];
		RandomPoint(rng, g.origin);
		g.origin[2] += 1;
		g.areanum = g_be->AAS_PointAreaNum(g.origin);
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
		init.presencetype = PRESENCE_NORMAL;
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
