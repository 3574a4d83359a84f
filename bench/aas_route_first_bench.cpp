// The first route query toward a goal on a large single-cluster file (a
// grid of 84 x 84 = 7,056 rooms, each joined to its four neighbours through
// their shared walls with drawn times, a third of them with a jump to a
// room up to five away), where nothing is cached: the area
// flood over the whole cluster is the cost, as when a bot first chooses a
// far goal. Every cache is evicted before each query. Beside it, one plain
// shortest-path flood over the same reachabilities (a binary heap, fixed
// costs), the floor that figure is measured against.
#include <benchmark/benchmark.h>

#include <queue>
#include <random>
#include <vector>

#include "bench_aas.h"
#include "botlib/be_aas.h"
#include "tools/tools.h"

namespace {

constexpr int kSide = 84;
constexpr int kAreas = kSide * kSide;
constexpr int kTravelFlags = 0x2 | 0x10 | 0x80000;  // walk and jump through air

struct Grid {
	kvjw_tools::AasFileDesc desc;
	std::vector<uint8_t> file;
};

Grid &GeneratedGrid()
{
	static Grid g;
	if (!g.file.empty())
		return g;
	std::mt19937 rng(7);
	for (int i = 0; i < kAreas; i++) {
		kvjw_tools::AasBoxDesc b;
		const float lo[3] = {float(i % kSide) * 64.0f, float(i / kSide) * 64.0f, 0};
		for (int k = 0; k < 3; k++) {
			b.mins[k] = lo[k];
			b.maxs[k] = lo[k] + 64.0f;
		}
		b.cluster = 1;
		g.desc.areas.push_back(b);
	}
	for (int i = 0; i < kAreas; i++) {
		int x = i % kSide, y = i / kSide;
		const int dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
		for (int k = 0; k < 4; k++) {
			int nx = x + dx[k], ny = y + dy[k];
			if (nx < 0 || ny < 0 || nx >= kSide || ny >= kSide)
				continue;
			kvjw_tools::AasReachDesc r;
			r.from = i + 1;
			r.to = ny * kSide + nx + 1;
			r.traveltime = 10 + int(rng() % 190);
			// through the middle of the shared wall: times inside a room differ
			float wall[3] = {float(x) * 64 + 32 + float(dx[k]) * 32, float(y) * 64 + 32 + float(dy[k]) * 32, 0};
			for (int c = 0; c < 3; c++)
				r.start[c] = r.end[c] = wall[c];
			g.desc.reachabilities.push_back(r);
		}
	}
	// Jumps and drops to rooms a few away, as a real map has: longer ways
	// that a flood meets first and must correct.
	for (int i = 0; i < kAreas; i++) {
		if (rng() % 3)
			continue;
		int x = i % kSide + int(rng() % 11) - 5, y = i / kSide + int(rng() % 11) - 5;
		if (x < 0 || y < 0 || x >= kSide || y >= kSide || y * kSide + x == i)
			continue;
		kvjw_tools::AasReachDesc r;
		r.from = i + 1;
		r.to = y * kSide + x + 1;
		r.traveltype = 5;  // jump
		r.traveltime = 20 + int(rng() % 400);
		float mid[3] = {float(i % kSide) * 64 + 32, float(i / kSide) * 64 + 32, 0};
		for (int c = 0; c < 3; c++)
			r.start[c] = mid[c];
		r.end[0] = float(x) * 64 + 32;
		r.end[1] = float(y) * 64 + 32;
		g.desc.reachabilities.push_back(r);
	}
	g.file = kvjw_tools::BuildAasFile(g.desc);
	return g;
}

int g_available = 1 << 30;
int Available() { return g_available; }

void Prepare()
{
	static bool done;
	if (done)
		return;
	done = true;
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	bench_aas::ServeFile(GeneratedGrid().file);
	botimport.Print = bench_aas::CountingPrint;
	botimport.AvailableMemory = Available;
	if (AAS_LoadAASFile("maps/grid.aas") != 0)
		abort();
	Dr_strncpyz(aasworld.mapname, "grid", sizeof(aasworld.mapname));
	AAS_InitRouting();
	aasworld.initialized = 1;
}

void BM_FirstQuerySingleCluster(benchmark::State &state)
{
	Prepare();
	std::mt19937 rng(3);
	g_available = 0;  // every query evicts what is cached first
	for (auto _ : state) {
		int from = 1 + int(rng() % kAreas), to = 1 + int(rng() % kAreas);
		benchmark::DoNotOptimize(AAS_AreaTravelTimeToGoalArea(from, nullptr, to, kTravelFlags));
	}
	g_available = 1 << 30;
	AAS_RoutingInfo();
	state.counters["area_floods"] = bench_aas::areaCacheUpdates;
	state.counters["areas"] = kAreas;
}
BENCHMARK(BM_FirstQuerySingleCluster)->Unit(benchmark::kMicrosecond);

// The floor: one plain flood from a goal over the same reachabilities.
void BM_PlainFloodSameAreas(benchmark::State &state)
{
	const Grid &g = GeneratedGrid();
	std::vector<std::vector<std::pair<int, int>>> into(kAreas + 1);
	for (const kvjw_tools::AasReachDesc &r : g.desc.reachabilities)
		into[size_t(r.to)].push_back({r.from, r.traveltime});
	std::vector<int> best(kAreas + 1);
	std::mt19937 rng(3);
	for (auto _ : state) {
		std::fill(best.begin(), best.end(), 0);
		using Item = std::pair<int, int>;
		std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
		int goal = 1 + int(rng() % kAreas);
		best[size_t(goal)] = 1;
		open.push({1, goal});
		while (!open.empty()) {
			auto [d, area] = open.top();
			open.pop();
			if (d != best[size_t(area)])
				continue;
			for (auto [from, t] : into[size_t(area)]) {
				int nd = d + t + 1;
				if (!best[size_t(from)] || nd < best[size_t(from)]) {
					best[size_t(from)] = nd;
					open.push({nd, from});
				}
			}
		}
		benchmark::DoNotOptimize(best.data());
	}
}
BENCHMARK(BM_PlainFloodSameAreas)->Unit(benchmark::kMicrosecond);

} // namespace
