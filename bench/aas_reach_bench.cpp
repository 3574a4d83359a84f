// The reachability computation on generated area files of 1,024 rooms
// (32 x 32, each 64 x 64): the pairwise sweeps over floors that step up and
// down by 16 units and drop by 64 at every eighth row (areas swept per
// second, the longest single call of the driver: what one server frame
// would carry), and the whole computation over gaps, ledges, ladders, jump
// pads and weapon-jump areas with every pass in. The engine's contents
// answer "empty" and its traces hit nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_aas.h"
#include "botlib/be_aas.h"
#include "tools/tools.h"

namespace {

constexpr int kSide = 32;
constexpr float kRoom = 64;

bool g_mixed = false;

// 1,024 areas with every kind of pass in play: rooms whose floors step and
// drop, open gaps every fifth column, ladder walls and jump-pad and
// weapon-jump areas.
std::vector<uint8_t> MixedFile()
{
	kvjw_tools::AasFileDesc d;
	for (int y = 0; y < kSide; y++)
		for (int x = 0; x < kSide; x++) {
			kvjw_tools::AasBoxDesc b;
			bool gap = x % 5 == 4;
			float floor = gap ? -300.0f : float((x % 4) * 16 + (y % 3) * 40);
			const float lo[3] = {x * kRoom, y * kRoom, floor};
			for (int i = 0; i < 3; i++) {
				b.mins[i] = lo[i];
				b.maxs[i] = i == 2 ? 256 : lo[i] + kRoom;
			}
			b.presencetype = PRESENCE_NORMAL | PRESENCE_CROUCH;
			b.areaflags = gap ? 0 : AREA_GROUNDED;
			if (!gap && y % 7 == 3) {
				b.areaflags |= AREA_LADDER;
				b.sideflags[3] = FACE_LADDER;
			}
			if (!gap && (x + y) % 11 == 0)
				b.contents |= AREACONTENTS_JUMPPAD;
			if (!gap && (x * y) % 13 == 5)
				b.areaflags |= AREA_WEAPONJUMP;
			d.areas.push_back(b);
		}
	return kvjw_tools::BuildAasFile(d);
}

std::vector<uint8_t> &GeneratedFile()
{
	static std::vector<uint8_t> file, mixed;
	if (g_mixed) {
		if (mixed.empty())
			mixed = MixedFile();
		return mixed;
	}
	if (!file.empty())
		return file;
	kvjw_tools::AasFileDesc d;
	for (int y = 0; y < kSide; y++)
		for (int x = 0; x < kSide; x++) {
			kvjw_tools::AasBoxDesc b;
			float floor = float((x % 4) * 16) + (y % 8 == 7 ? -64.0f : 0.0f);
			const float lo[3] = {x * kRoom, y * kRoom, floor};
			for (int i = 0; i < 3; i++) {
				b.mins[i] = lo[i];
				b.maxs[i] = i == 2 ? 256 : lo[i] + kRoom;
			}
			b.presencetype = PRESENCE_NORMAL | PRESENCE_CROUCH;
			d.areas.push_back(b);
		}
	file = kvjw_tools::BuildAasFile(d);
	return file;
}

int BenchContents(const vec3_t) { return 0; }
void BenchTrace(BotTraceResult *trace, const vec3_t, const vec3_t, const vec3_t, const vec3_t end, int, int)
{
	*trace = BotTraceResult{};
	trace->fraction = 1;
	VectorCopy(end, trace->endpos);
}

void Prepare()
{
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	bench_aas::ServeFile(GeneratedFile());
	botimport.PointContents = BenchContents;
	botimport.Trace = BenchTrace;
}

void BM_AasReachabilitySweeps(benchmark::State &state)
{
	Prepare();
	double longest = 0;
	int64_t calls = 0, areas = 0;
	for (auto _ : state) {
		state.PauseTiming();
		AAS_DumpAASData();
		AAS_FreeAASLinkHeap();
		Hunk_Clear();
		if (AAS_LoadAASFile("maps/generated.aas") != 0)
			abort();
		AAS_InitSettings();
		AAS_InitAASLinkHeap();
		AAS_InitAASLinkedEntities();
		AAS_InitReachability();
		state.ResumeTiming();
		for (;;) {
			auto t0 = std::chrono::steady_clock::now();
			int more = AAS_ContinueInitReachability();
			double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
			if (!more)
				break;
			longest = std::max(longest, ms);
			calls++;
		}
		areas += aasworld.numareas - 1;
	}
	state.counters["areas_per_second"] = benchmark::Counter(double(areas), benchmark::Counter::kIsRate);
	state.counters["longest_call_ms"] = longest;
	state.counters["calls"] = double(calls) / double(state.iterations());
	state.counters["reachabilities"] = aasworld.reachabilitysize - 1;
}
BENCHMARK(BM_AasReachabilitySweeps)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole computation, every pass in (grapple too), on the mixed file:
// processor time, driver calls (frames), the longest call, and how many
// pairs each pair pass turned away before its edge search.
void BM_AasReachabilityWholeMixed(benchmark::State &state)
{
	Prepare();
	g_mixed = true;
	LibVarSet("grapplereach", "1");
	double longest = 0;
	int64_t calls = 0;
	for (auto _ : state) {
		state.PauseTiming();
		AAS_DumpAASData();
		AAS_FreeAASLinkHeap();
		Hunk_Clear();
		if (AAS_LoadAASFile("maps/mixed.aas") != 0)
			abort();
		AAS_InitSettings();
		AAS_InitAASLinkHeap();
		AAS_InitAASLinkedEntities();
		AAS_InitReachability();
		state.ResumeTiming();
		for (;;) {
			auto t0 = std::chrono::steady_clock::now();
			int more = AAS_ContinueInitReachability();
			double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
			if (!more)
				break;
			longest = std::max(longest, ms);
			calls++;
		}
	}
	g_mixed = false;
	state.counters["frames"] = double(calls) / double(state.iterations());
	state.counters["longest_frame_ms"] = longest;
	state.counters["reachabilities"] = aasworld.reachabilitysize - 1;
	const AasReachabilityRejects &r = aasreachrejects;
	state.counters["rejected_swim"] = r.swim;
	state.counters["rejected_equalfloor"] = r.equalfloor;
	state.counters["rejected_step"] = r.step;
	state.counters["rejected_ladder"] = r.ladder;
	state.counters["rejected_jump"] = r.jump;
	state.counters["rejected_grapple"] = r.grapple;
	state.counters["rejected_weaponjump"] = r.weaponjump;
}
BENCHMARK(BM_AasReachabilityWholeMixed)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
