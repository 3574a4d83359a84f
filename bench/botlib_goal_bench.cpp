// The bot library as the server runs it on a generated map of 64 rooms (8 x
// 8, every other column a 16-unit step up) holding 256 items, four kinds,
// each bound to a game entity at rest:
// - the map load from BotLibLoadMap to "AAS initialized." (the area file
//   has areas only, so the reachabilities and clusters are computed over
//   the frames): processor time, frames, the longest frame;
// - 10,000 route queries between random item areas, cold (the caches
//   evicted first) and then warm (the same queries again);
// - BotChooseLTGItem over the 256 level items.
#include <benchmark/benchmark.h>

#include <random>

#include "bench_botlib.h"
#include "botlib/be_local.h"

namespace {

constexpr int kItemsPerRoom = 4;
constexpr int kQueries = 10000;
constexpr int kTravelFlags = 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x80 | 0x100 | 0x200 | 0x400 | 0x80000 | 0x100000;

const char *const kKinds[kItemsPerRoom] = {"item_health", "item_armor", "item_quad", "item_ammo"};
const char *kItemConfig =
	"iteminfo \"item_health\" { name \"Health\" modelindex 3 respawntime 5 mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n"
	"iteminfo \"item_armor\" { name \"Armor\" modelindex 4 respawntime 25 mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n"
	"iteminfo \"item_quad\" { name \"Quad\" modelindex 5 respawntime 60 mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n"
	"iteminfo \"item_ammo\" { name \"Ammo\" modelindex 6 respawntime 20 mins { -15, -15, -15 } maxs { 15, 15, 15 } }\n";
// Weights that read the inventory, as a bot's do.
const char *kWeights =
	"weight \"Health\" { switch (1) { case 50: return 40; case 100: return 20; default: return 5; } }\n"
	"weight \"Armor\" { switch (2) { case 50: return balance(30, 25, 35); default: return 10; } }\n"
	"weight \"Quad\" return balance(60, 50, 70);\n"
	"weight \"Ammo\" { switch (3) { case 20: return 15; default: return 3; } }\n";

bench_botlib::Grid g_grid;
BotLibExport *g_be;
float g_clock;
struct Item {
	vec3_t origin;
	int kind;
};
std::vector<Item> g_items;
int g_goalstate;
int g_inventory[256];

void MakeItems()
{
	std::mt19937 rng(3);
	std::uniform_real_distribution<float> unit(0, 1);
	for (int row = 0; row < g_grid.rooms; row++) {
		for (int col = 0; col < g_grid.rooms; col++) {
			for (int k = 0; k < kItemsPerRoom; k++) {
				Item it;
				bench_botlib::RoomPoint(g_grid, row, col, unit(rng), unit(rng), it.origin);
				it.origin[2] += 16;
				it.kind = k;
				g_items.push_back(it);
				char text[256];
				snprintf(text, sizeof(text), "{\n\"classname\" \"%s\"\n\"origin\" \"%g %g %g\"\n}\n", kKinds[k],
					it.origin[0], it.origin[1], it.origin[2]);
				g_grid.entities += text;
			}
		}
	}
}

void Prepare()
{
	static bool done;
	if (done)
		return;
	done = true;
	g_be = bench_botlib::Start();
	for (int step : {BOTLIB_STEP_WEAPON, BOTLIB_STEP_CHAT})
		botlibsetupsteps[step].setup = [] { return int(BotLibOk); };
	for (const char *prefix : {"", "botfiles/"}) {
		bench_botlib::files[std::string(prefix) + "items.c"] = kItemConfig;
		bench_botlib::files[std::string(prefix) + "w.c"] = kWeights;
	}
	MakeItems();
	bench_botlib::BuildGrid(g_be, g_grid, "benchitems");
	if (g_be->BotLibSetup() != BotLibOk)
		abort();
}

// The map loaded and complete, every item bound to an entity at rest.
void LoadWorld()
{
	static bool done;
	if (done)
		return;
	done = true;
	bench_botlib::LoadAndComplete(g_be, "benchitems", g_clock);
	for (int frame = 0; frame < 2; frame++) {
		g_be->BotLibStartFrame(g_clock += 0.05f);
		for (size_t i = 0; i < g_items.size(); i++) {
			BotEntityUpdate u{};
			u.type = 2;
			u.modelindex = 3 + g_items[i].kind;
			VectorCopy(g_items[i].origin, u.origin);
			u.origin[2] -= 16;
			VectorCopy(u.origin, u.old_origin);
			VectorSet(u.mins, -15, -15, -15);
			VectorSet(u.maxs, 15, 15, 15);
			g_be->BotLibUpdateEntity(int(65 + i), &u);
		}
		g_be->BotUpdateEntityItems();
	}
	g_goalstate = g_be->BotAllocGoalState(0);
	if (g_be->BotLoadItemWeights(g_goalstate, "w.c") != BotLibOk)
		abort();
}

void BM_MapLoadToInitialized(benchmark::State &state)
{
	Prepare();
	bench_botlib::LoadCost cost;
	for (auto _ : state)
		cost = bench_botlib::LoadAndComplete(g_be, "benchitems", g_clock);
	state.counters["cpu_ms"] = cost.cpuMs;
	state.counters["frames"] = cost.frames;
	state.counters["longest_frame_ms"] = cost.longestFrameMs;
}
BENCHMARK(BM_MapLoadToInitialized)->Unit(benchmark::kMillisecond)->Iterations(3);

// The areas of the items' goals, and 10,000 random pairs of them.
std::vector<std::pair<int, int>> &Queries()
{
	static std::vector<std::pair<int, int>> queries;
	if (!queries.empty())
		return queries;
	std::vector<int> areas;
	for (const Item &it : g_items) {
		vec3_t p;
		VectorCopy(it.origin, p);
		p[2] -= 15;
		areas.push_back(g_be->AAS_PointAreaNum(p));
	}
	std::mt19937 rng(11);
	for (int i = 0; i < kQueries; i++)
		queries.push_back({areas[rng() % areas.size()], areas[rng() % areas.size()]});
	return queries;
}

int RunQueries()
{
	int routed = 0;
	for (const auto &q : Queries())
		routed += g_be->AAS_AreaTravelTimeToGoalArea(q.first, nullptr, q.second, kTravelFlags) > 0;
	return routed;
}

void BM_RouteQueriesBetweenItemAreas(benchmark::State &state)
{
	Prepare();
	LoadWorld();
	Queries();
	bool cold = state.range(0) == 0;
	int routed = 0;
	for (auto _ : state) {
		state.PauseTiming();
		if (cold) {
			while (AAS_FreeOldestCache()) {
			}
		} else {
			RunQueries();  // warm: the same queries were just asked
		}
		state.ResumeTiming();
		routed = RunQueries();
	}
	state.counters["routed"] = double(routed) / kQueries;
	state.counters["time_per_query"] = benchmark::Counter(double(state.iterations()) * kQueries,
		benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
	state.SetLabel(cold ? "cold" : "warm");
}
BENCHMARK(BM_RouteQueriesBetweenItemAreas)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ChooseLTGItemOver256Items(benchmark::State &state)
{
	Prepare();
	LoadWorld();
	std::mt19937 rng(5);
	vec3_t origin;
	bench_botlib::RoomPoint(g_grid, 3, 4, 0.5f, 0.5f, origin);
	int chosen = 0;
	for (auto _ : state) {
		g_inventory[1] = int(rng() % 150);
		g_inventory[2] = int(rng() % 100);
		g_inventory[3] = int(rng() % 40);
		chosen += g_be->BotChooseLTGItem(g_goalstate, origin, g_inventory, kTravelFlags);
		state.PauseTiming();
		g_be->BotResetAvoidGoals(g_goalstate);
		g_be->BotEmptyGoalStack(g_goalstate);
		state.ResumeTiming();
	}
	state.counters["chosen"] = double(chosen) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ChooseLTGItemOver256Items)->Unit(benchmark::kMicrosecond);

} // namespace
