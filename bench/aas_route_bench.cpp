// Route queries between random areas of a generated file of 10,000 areas in
// 100 clusters (a street of rooms, a portal every hundred), cold (every
// cache evicted before each query, as when memory runs short) and warm
// (every cache kept), with the routing-cache bytes and the floods they cost.
// The file is served from memory.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench_aas.h"
#include "botlib/be_aas.h"
#include "tools/tools.h"

namespace {

constexpr int kAreas = 10000;
constexpr int kClusterLength = 100;
constexpr int kTravelFlags = 0x2 | 0x80000;  // walk through air

std::vector<uint8_t> &GeneratedFile()
{
	static std::vector<uint8_t> file;
	if (!file.empty())
		return file;
	kvjw_tools::AasFileDesc d;
	int cluster = 1;
	for (int i = 1; i <= kAreas; i++) {
		kvjw_tools::AasBoxDesc b;
		const float lo[3] = {float(i % 100) * 64.0f, float(i / 100) * 64.0f, 0};
		for (int k = 0; k < 3; k++) {
			b.mins[k] = lo[k];
			b.maxs[k] = lo[k] + 64.0f;
		}
		if (i % kClusterLength == 0 && i < kAreas) {
			b.portal = true;
			b.frontcluster = cluster;
			b.backcluster = cluster + 1;
			cluster++;
		} else {
			b.cluster = cluster;
		}
		d.areas.push_back(b);
		kvjw_tools::AasReachDesc r;
		if (i < kAreas) {
			r.from = i;
			r.to = i + 1;
			r.traveltime = 50 + i % 7;
			d.reachabilities.push_back(r);
		}
		if (i > 1) {
			r.from = i;
			r.to = i - 1;
			r.traveltime = 60 + i % 5;
			d.reachabilities.push_back(r);
		}
	}
	file = kvjw_tools::BuildAasFile(d);
	return file;
}

size_t g_position;
int g_available = 1 << 30;

void *BenchHunkAlloc(int size) { return Hunk_Alloc(size, h_high); }
void *BenchGetMemory(int size) { return Z_TagMalloc(size, TAG_BOTLIB); }
int BenchAvailable() { return g_available; }
int BenchOpen(const char *path, FileHandle *f, int)
{
	*f = strstr(path, ".aas") ? 1 : 0;
	g_position = 0;
	return *f ? int(GeneratedFile().size()) : -1;
}
int BenchRead(void *buffer, int len, FileHandle)
{
	const std::vector<uint8_t> &file = GeneratedFile();
	size_t n = std::min(size_t(len), file.size() - g_position);
	memcpy(buffer, file.data() + g_position, n);
	g_position += n;
	return int(n);
}
void BenchClose(FileHandle) {}

void Prepare()
{
	static bool done;
	if (done)
		return;
	done = true;
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	GeneratedFile();
	botimport.Print = bench_aas::CountingPrint;
	botimport.HunkAlloc = BenchHunkAlloc;
	botimport.GetMemory = BenchGetMemory;
	botimport.FreeMemory = Z_Free;
	botimport.AvailableMemory = BenchAvailable;
	botimport.FS_FOpenFile = BenchOpen;
	botimport.FS_Read = BenchRead;
	botimport.FS_FCloseFile = BenchClose;
	if (AAS_LoadAASFile("maps/generated.aas") != 0)
		abort();
	Dr_strncpyz(aasworld.mapname, "generated", sizeof(aasworld.mapname));
	AAS_InitRouting();
	aasworld.initialized = 1;
}

void Counters(benchmark::State &state)
{
	AAS_RoutingInfo();
	state.counters["area_floods"] = bench_aas::areaCacheUpdates;
	state.counters["portal_floods"] = bench_aas::portalCacheUpdates;
	state.counters["cache_bytes"] = bench_aas::routingCacheBytes;
}

int RoomOf(std::mt19937 &rng)
{
	int area;
	do
		area = 1 + int(rng() % kAreas);
	while (area % kClusterLength == 0 && area < kAreas);
	return area;
}

void BM_RouteQueryCold(benchmark::State &state)
{
	Prepare();
	std::mt19937 rng(1);
	g_available = 0;  // every query evicts what it can first
	for (auto _ : state)
		benchmark::DoNotOptimize(AAS_AreaTravelTimeToGoalArea(RoomOf(rng), nullptr, RoomOf(rng), kTravelFlags));
	g_available = 1 << 30;
	Counters(state);
}
BENCHMARK(BM_RouteQueryCold);

void BM_RouteQueryWarm(benchmark::State &state)
{
	Prepare();
	std::mt19937 rng(2);
	// Warm: the same 64 goals again and again, their caches kept.
	int goals[64];
	for (int &g : goals)
		g = RoomOf(rng);
	for (int i = 0; i < 64; i++)
		AAS_AreaTravelTimeToGoalArea(RoomOf(rng), nullptr, goals[i], kTravelFlags);
	for (auto _ : state)
		benchmark::DoNotOptimize(
			AAS_AreaTravelTimeToGoalArea(RoomOf(rng), nullptr, goals[rng() % 64], kTravelFlags));
	Counters(state);
}
BENCHMARK(BM_RouteQueryWarm);

} // namespace
