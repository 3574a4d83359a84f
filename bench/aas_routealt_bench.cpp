// Alternative route goals of every kind-1 area between two far rooms of a
// generated 10,000-area file (a 100 by 100 floor of rooms in clusters of a
// hundred, a portal ending each row), cold (every routing cache evicted
// before each query) and warm (the caches of the previous query kept).
// Counters: rows found and the route floods one query costs. The file is
// served from memory.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_aas.h"
#include "botlib/be_aas.h"
#include "tools/tools.h"

namespace {

constexpr int kSide = 100;
constexpr int kAreas = kSide * kSide;
constexpr int kTravelFlags = 0x2 | 0x80000;  // walk through air

int AreaAt(int x, int y) { return 1 + y * kSide + x; }

const std::vector<uint8_t> &GeneratedFile()
{
	static std::vector<uint8_t> file;
	if (!file.empty())
		return file;
	kvjw_tools::AasFileDesc d;
	for (int y = 0; y < kSide; y++) {
		for (int x = 0; x < kSide; x++) {
			kvjw_tools::AasBoxDesc b;
			const float lo[3] = {float(x) * 64.0f, float(y) * 64.0f, 0};
			for (int k = 0; k < 3; k++) {
				b.mins[k] = lo[k];
				b.maxs[k] = lo[k] + 64.0f;
			}
			// each row is a cluster; its last room is the portal to the next row
			if (x == kSide - 1 && y < kSide - 1) {
				b.portal = true;
				b.frontcluster = y + 1;
				b.backcluster = y + 2;
			} else {
				b.cluster = y + 1;
			}
			d.areas.push_back(b);
		}
	}
	auto reach = [&](int from, int to, int time) {
		kvjw_tools::AasReachDesc r;
		r.from = from;
		r.to = to;
		r.traveltime = time;
		d.reachabilities.push_back(r);
	};
	for (int y = 0; y < kSide; y++)
		for (int x = 0; x < kSide; x++) {
			int a = AreaAt(x, y);
			if (x + 1 < kSide)
				reach(a, AreaAt(x + 1, y), 50 + (a % 7));
			if (x > 0)
				reach(a, AreaAt(x - 1, y), 50 + (a % 5));
			// rows meet only through their portals
			if (x == kSide - 1 && y + 1 < kSide)
				reach(a, AreaAt(x, y + 1), 60);
			if (x == kSide - 1 && y > 0)
				reach(a, AreaAt(x, y - 1), 60);
		}
	file = kvjw_tools::BuildAasFile(d);
	return file;
}

int PlentyOfMemory() { return 1 << 30; }

void Prepare()
{
	static bool done;
	if (done)
		return;
	done = true;
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	bench_aas::ServeFile(GeneratedFile());
	botimport.Print = bench_aas::CountingPrint;
	botimport.AvailableMemory = PlentyOfMemory;
	if (AAS_LoadAASFile("maps/generated.aas") != 0)
		abort();
	Dr_strncpyz(aasworld.mapname, "generated", sizeof(aasworld.mapname));
	AAS_InitRouting();
	AAS_InitAlternativeRouting();
	aasworld.initialized = 1;
}

// Route floods since the last call.
void Floods(int *area, int *portal)
{
	AAS_RoutingInfo();
	static int lastArea, lastPortal;
	*area = bench_aas::areaCacheUpdates - lastArea;
	*portal = bench_aas::portalCacheUpdates - lastPortal;
	lastArea = bench_aas::areaCacheUpdates;
	lastPortal = bench_aas::portalCacheUpdates;
}

void RunQueries(benchmark::State &state, bool cold)
{
	Prepare();
	// from the first room of the first row to the middle of the far row
	const int start = AreaAt(0, 0), goal = AreaAt(kSide / 2, kSide - 1);
	const vec3_t origin = {32, 32, 32};
	const float *goalOrigin = aasworld.areas[goal].center;
	AlternativeRouteGoal rows[32];
	int found = 0, floodArea = 0, floodPortal = 0, queries = 0;
	if (!cold)
		AAS_AlternativeRouteGoals(origin, start, goalOrigin, goal, kTravelFlags, rows, 32, 1);
	Floods(&floodArea, &floodPortal);
	for (auto _ : state) {
		if (cold) {
			state.PauseTiming();
			while (AAS_FreeOldestCache()) {
			}
			state.ResumeTiming();
		}
		found = AAS_AlternativeRouteGoals(origin, start, goalOrigin, goal, kTravelFlags, rows, 32, 1);
		benchmark::DoNotOptimize(rows);
		queries++;
	}
	Floods(&floodArea, &floodPortal);
	state.counters["rows"] = found;
	state.counters["area_floods_per_query"] = queries ? double(floodArea) / queries : 0;
	state.counters["portal_floods_per_query"] = queries ? double(floodPortal) / queries : 0;
}

void BM_AltRouteGoalsCold(benchmark::State &state) { RunQueries(state, true); }
BENCHMARK(BM_AltRouteGoalsCold)->Unit(benchmark::kMillisecond);

void BM_AltRouteGoalsWarm(benchmark::State &state) { RunQueries(state, false); }
BENCHMARK(BM_AltRouteGoalsWarm)->Unit(benchmark::kMillisecond);

} // namespace
