// Navigation queries on a generated area file of 50 000 box areas (a block
// of 50 x 50 x 20 rooms): point areas, segment areas, box traces and
// 30-frame movement predictions, each counted per second. The file is
// served from memory; the engine's contents answer "empty" everywhere, so
// the cost measured is the library's own walk of the area tree.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_aas.h"
#include "botlib/be_aas.h"
#include "tools/tools.h"

namespace {

constexpr int kSide = 50, kLayers = 20;
constexpr float kRoom = 64, kHeight = 96;

std::vector<uint8_t> &GeneratedFile()
{
	static std::vector<uint8_t> file;
	if (!file.empty())
		return file;
	kvjw_tools::AasFileDesc d;
	for (int z = 0; z < kLayers; z++)
		for (int y = 0; y < kSide; y++)
			for (int x = 0; x < kSide; x++) {
				kvjw_tools::AasBoxDesc b;
				const float lo[3] = {x * kRoom, y * kRoom, z * kHeight};
				for (int i = 0; i < 3; i++) {
					b.mins[i] = lo[i];
					// 16 units of solid between layers: each room has a floor
					b.maxs[i] = lo[i] + (i == 2 ? kHeight - 16 : kRoom);
				}
				b.presencetype = PRESENCE_NORMAL | PRESENCE_CROUCH;
				d.areas.push_back(b);
			}
	file = kvjw_tools::BuildAasFile(d);
	return file;
}

int BenchContents(const vec3_t) { return 0; }

// The world loaded once, with its link heap, per-area lists and settings.
void Prepare()
{
	static bool ready = false;
	if (ready)
		return;
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	bench_aas::ServeFile(GeneratedFile());
	botimport.PointContents = BenchContents;
	if (AAS_LoadAASFile("maps/generated.aas") != 0)
		abort();
	AAS_InitSettings();
	AAS_InitAASLinkHeap();
	AAS_InitAASLinkedEntities();
	ready = true;
}

// A reproducible point inside the block; on a floor for predictions.
void RandomPoint(unsigned *seed, vec3_t p, bool onFloor)
{
	*seed = *seed * 1103515245u + 12345u;
	p[0] = float((*seed >> 8) % unsigned(kSide * kRoom - 64)) + 32;
	*seed = *seed * 1103515245u + 12345u;
	p[1] = float((*seed >> 8) % unsigned(kSide * kRoom - 64)) + 32;
	*seed = *seed * 1103515245u + 12345u;
	int layer = int((*seed >> 8) % unsigned(kLayers));
	p[2] = layer * kHeight + (onFloor ? 0.0f : float((*seed >> 4) % 74u) + 3);
}

void BM_AasPointAreaNum(benchmark::State &state)
{
	Prepare();
	unsigned seed = 1;
	for (auto _ : state) {
		vec3_t p;
		RandomPoint(&seed, p, false);
		benchmark::DoNotOptimize(AAS_PointAreaNum(p));
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AasPointAreaNum);

// Segments of 300 units: about five rooms each.
void BM_AasTraceAreas(benchmark::State &state)
{
	Prepare();
	unsigned seed = 2;
	int areas[32];
	vec3_t points[32];
	for (auto _ : state) {
		vec3_t a, b;
		RandomPoint(&seed, a, false);
		VectorCopy(a, b);
		b[0] = a[0] < 1600 ? a[0] + 300 : a[0] - 300;
		benchmark::DoNotOptimize(AAS_TraceAreas(a, b, areas, points, 32));
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AasTraceAreas);

void BM_AasTraceClientBBox(benchmark::State &state)
{
	Prepare();
	unsigned seed = 3;
	for (auto _ : state) {
		vec3_t a, b;
		RandomPoint(&seed, a, false);
		VectorCopy(a, b);
		b[1] = a[1] < 1600 ? a[1] + 300 : a[1] - 300;
		b[2] -= 40;
		benchmark::DoNotOptimize(AAS_TraceClientBBox(a, b, PRESENCE_NORMAL, -1));
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AasTraceClientBBox);

// A run of 30 frames from a floor, walking, with the usual stop events.
void BM_AasPredict30Frames(benchmark::State &state)
{
	Prepare();
	unsigned seed = 4;
	const vec3_t velocity = {0, 0, 0};
	for (auto _ : state) {
		vec3_t a;
		RandomPoint(&seed, a, true);
		const vec3_t cmd = {a[0] < 1600 ? 400.0f : -400.0f, 0, 0};
		PredictedMovement move;
		benchmark::DoNotOptimize(AAS_PredictClientMovement(&move, -1, a, PRESENCE_NORMAL, 1, velocity, cmd, 30, 30,
			0.1f, SE_ENTERWATER | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_TOUCHJUMPPAD, 0, 0));
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_AasPredict30Frames);

} // namespace
