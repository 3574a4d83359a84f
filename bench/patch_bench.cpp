// Curved-surface speed: building a large bowl's collision, and point, box
// and capsule sweeps and position tests against it in a map.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <csetjmp>
#include <random>
#include <vector>

#include "collision/cm_local.h"
#include "tools/tools.h"

namespace {

// Eight gaps across kSpan put the control points 128 units apart.
constexpr int kSize = 9;  // control points per side
constexpr float kSpan = 1024;

// A bowl: control points on a paraboloid, facing up.
std::vector<std::array<float, 3>> BowlPoints()
{
	// Row by row, x running fastest. Heights go from 0 at the centre to 512 at the corners: (512 *
	// 512 + 512 * 512) / 1024.
	std::vector<std::array<float, 3>> p;
	for (int j = 0; j < kSize; j++) {
		for (int i = 0; i < kSize; i++) {
			float x = kSpan * float(i) / (kSize - 1), y = kSpan * float(j) / (kSize - 1);
			float dx = x - kSpan / 2, dy = y - kSpan / 2;
			p.push_back({x, y, (dx * dx + dy * dy) / 1024});
		}
	}
	return p;
}

void LoadBowl()
{
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	static bool loaded;
	// The flag alone is not enough: BM_BuildBowl can clear the map, and a cm without nodes has to
	// be loaded again.
	if (loaded && cm.numNodes)
		return;
	kvjw_tools::MapDesc m;
	int solid = kvjw_tools::MapAddShader(m, "textures/base/floor", 0, CONTENTS_SOLID);
	// A slab under the bowl, its top at z -48. Point sweeps end at -40, above it, so only the bowl
	// can stop them.
	const float mins[3] = {-64, -64, -64}, maxs[3] = {kSpan + 64, kSpan + 64, -48};
	kvjw_tools::MapAddBox(m, mins, maxs, solid);
	kvjw_tools::MapAddPatch(m, kSize, kSize, BowlPoints(), solid);
	for (int k = 0; k < 2; k++) {
		m.worldMins[k] = -128;
		m.worldMaxs[k] = kSpan + 128;
	}
	m.worldMins[2] = -128;
	m.worldMaxs[2] = 1024;
	static std::vector<uint8_t> file;
	file = kvjw_tools::BuildMap(m);
	CM_ClearMap();
	Hunk_Clear();
	int checksum;
	// setjmp returns 0 on the direct pass, and the load runs. A longjmp to abortframe comes back
	// nonzero and carries on after it.
	if (setjmp(abortframe) == 0)
		CM_LoadMapFromBuffer("maps/bowl.bsp", file.data(), int(file.size()), 0, &checksum);
	Cvar_Set("cm_playerCurveClip", "1");
	loaded = true;
}

void BM_BuildBowl(benchmark::State &state)
{
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	auto points = BowlPoints();
	for (auto _ : state) {
		int mark = Hunk_MemoryRemaining();
		PatchCollide *pc = CM_GeneratePatchCollide(kSize, kSize, reinterpret_cast<const vec3_t *>(points.data()));
		benchmark::DoNotOptimize(pc);
		state.PauseTiming();
		// Keeps room for the next build without clearing each time. If a build of size b leaves at
		// least half of mark, then mark was at least 2b, and b or more remains. The clearing falls
		// outside the timing.
		if (Hunk_MemoryRemaining() < mark / 2) {
			CM_ClearMap();
			Hunk_Clear();
		}
		state.ResumeTiming();
	}
}
BENCHMARK(BM_BuildBowl);

// Falls from above onto random spots of the bowl: arg 0 point, 1 box, 2 capsule.
void BM_SweepOntoBowl(benchmark::State &state)
{
	LoadBowl();
	std::mt19937 rng(7);
	// Stays 32 units inside the edge, so a box reaching 15 to each side is wholly over the bowl.
	std::uniform_real_distribution<float> pos(32, kSpan - 32);
	const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
	bool point = state.range(0) == 0;
	int capsule = state.range(0) == 2;
	int hits = 0;
	for (auto _ : state) {
		float x = pos(rng), y = pos(rng);
		// Starts above the rim, at 512 even for a box reaching 24 down, and ends below the lowest
		// point, 0.
		const vec3_t s = {x, y, 600}, e = {x, y, -40};
		TraceResult tr;
		CM_BoxTrace(&tr, s, e, point ? nullptr : mins, point ? nullptr : maxs, 0, CONTENTS_SOLID, capsule);
		hits += tr.fraction < 1;
	}
	// Averaged over the iterations: 1 means that every sweep hit something.
	state.counters["hit"] = benchmark::Counter(double(hits), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SweepOntoBowl)->Arg(0)->Arg(1)->Arg(2);

void BM_PositionTestOnBowl(benchmark::State &state)
{
	LoadBowl();
	std::mt19937 rng(8);
	std::uniform_real_distribution<float> pos(32, kSpan - 32), height(0, 300);
	const vec3_t mins = {-15, -15, -24}, maxs = {15, 15, 32};
	for (auto _ : state) {
		// Braced values are evaluated left to right, so the draws from the shared generator keep
		// their order and each run tests the same places.
		const vec3_t p = {pos(rng), pos(rng), height(rng)};
		TraceResult tr;
		// Start and end are the same point, which makes the trace a position test.
		CM_BoxTrace(&tr, p, p, mins, maxs, 0, CONTENTS_SOLID, 0);
		benchmark::DoNotOptimize(tr.startsolid);
	}
}
BENCHMARK(BM_PositionTestOnBowl);

} // namespace
