// Collision model speed on a generated map of a few thousand brushes:
// loading, random box traces and point-contents queries through the tree,
// against a brute-force reference that tests every brush (which also checks
// that both give the same answers).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "collision/cm_local.h"
#include "tools/tools.h"

namespace {

constexpr int kBrushes = 3000;
constexpr float kWorld = 4096;

std::vector<uint8_t> &GeneratedMap()
{
	static std::vector<uint8_t> file;
	if (!file.empty())
		return file;
	kvjw_tools::MapDesc m;
	int solid = kvjw_tools::MapAddShader(m, "textures/base/wall", 0, CONTENTS_SOLID);
	int water = kvjw_tools::MapAddShader(m, "textures/liquid/water", 0, CONTENTS_WATER);
	std::mt19937 rng(46);
	std::uniform_real_distribution<float> pos(0, kWorld), size(16, 160);
	for (int i = 0; i < kBrushes; i++) {
		float mins[3], maxs[3];
		for (int k = 0; k < 3; k++) {
			mins[k] = std::floor(pos(rng));
			maxs[k] = mins[k] + std::floor(size(rng));
		}
		kvjw_tools::MapAddBox(m, mins, maxs, i % 10 == 0 ? water : solid);
	}
	for (int k = 0; k < 3; k++) {
		m.worldMins[k] = -64;
		m.worldMaxs[k] = kWorld + 256;
	}
	m.maxLeafBrushes = 6;
	m.maxDepth = 32;
	file = kvjw_tools::BuildMap(m);
	return file;
}

void LoadGenerated()
{
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	static bool loaded;
	if (loaded && cm.numNodes)
		return;
	CM_ClearMap();
	Hunk_Clear();
	std::vector<uint8_t> &file = GeneratedMap();
	int checksum;
	if (setjmp(abortframe) == 0)
		CM_LoadMapFromBuffer("maps/generated.bsp", file.data(), int(file.size()), 0, &checksum);
	loaded = true;
}

struct Query {
	vec3_t start, end;
};

Query RandomQuery(std::mt19937 &rng)
{
	std::uniform_real_distribution<float> pos(0, kWorld), step(-256, 256);
	Query q;
	for (int k = 0; k < 3; k++) {
		q.start[k] = pos(rng);
		q.end[k] = q.start[k] + step(rng);
	}
	return q;
}

const vec3_t kMins = {-15, -15, -24}, kMaxs = {15, 15, 32};
constexpr int kMask = CONTENTS_SOLID;

// The reference: the same brush clipping for every brush of the map.
float BruteTrace(const vec3_t start, const vec3_t end, const vec3_t mins, const vec3_t maxs)
{
	vec3_t offset, size[2], s, e, offsets[8], bounds[2];
	for (int i = 0; i < 3; i++) {
		offset[i] = (mins[i] + maxs[i]) * 0.5f;
		size[0][i] = mins[i] - offset[i];
		size[1][i] = maxs[i] - offset[i];
		s[i] = start[i] + offset[i];
		e[i] = end[i] + offset[i];
		bounds[0][i] = std::min(s[i], e[i]) + size[0][i];
		bounds[1][i] = std::max(s[i], e[i]) + size[1][i];
	}
	for (int b = 0; b < 8; b++)
		for (int i = 0; i < 3; i++)
			offsets[b][i] = (b >> i) & 1 ? size[1][i] : size[0][i];
	float fraction = 1;
	for (int n = 0; n < cm.numBrushes; n++) {
		const ClipBrush *brush = &cm.brushes[n];
		if (!(brush->contents & kMask) || !CM_BoundsIntersect(bounds[0], bounds[1], brush->bounds[0], brush->bounds[1]))
			continue;
		float enter = -1, leave = 1;
		bool startout = false, getout = false, miss = false;
		for (int i = 0; i < brush->numsides && !miss; i++) {
			const ClipPlane *p = brush->sides[i].plane;
			float dist = p->dist - DotProduct(offsets[p->signbits], p->normal);
			float d1 = DotProduct(s, p->normal) - dist, d2 = DotProduct(e, p->normal) - dist;
			if (d1 > 0)
				startout = true;
			if (d2 > 0)
				getout = true;
			if (d1 > 0 && (d2 >= SURFACE_CLIP_EPSILON || d2 >= d1))
				miss = true;
			else if (d1 <= 0 && d2 <= 0)
				continue;
			else if (d1 > d2)
				enter = std::max(enter, std::max(0.0f, (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2)));
			else
				leave = std::min(leave, std::min(1.0f, (d1 + SURFACE_CLIP_EPSILON) / (d1 - d2)));
		}
		if (miss)
			continue;
		if (!startout) {
			if (!getout)
				return 0;  // all solid
			continue;
		}
		if (enter < leave && enter > -1 && enter < fraction)
			fraction = std::max(enter, 0.0f);
	}
	return fraction;
}

int BruteContents(const vec3_t p)
{
	int contents = 0;
	for (int n = 0; n < cm.numBrushes; n++) {
		const ClipBrush *b = &cm.brushes[n];
		if (!CM_BoundsIntersectPoint(b->bounds[0], b->bounds[1], p))
			continue;
		int i;
		for (i = 0; i < b->numsides; i++)
			if (DotProduct(p, b->sides[i].plane->normal) > b->sides[i].plane->dist)
				break;
		if (i == b->numsides)
			contents |= b->contents;
	}
	return contents;
}

void BM_LoadMap(benchmark::State &state)
{
	LoadGenerated();
	std::vector<uint8_t> &file = GeneratedMap();
	for (auto _ : state) {
		CM_ClearMap();
		Hunk_Clear();
		int checksum;
		CM_LoadMapFromBuffer("maps/generated.bsp", file.data(), int(file.size()), 0, &checksum);
	}
	state.counters["brushes"] = cm.numBrushes;
	state.counters["leafs"] = cm.numLeafs;
	state.counters["bytes"] = double(file.size());
}
BENCHMARK(BM_LoadMap)->Unit(benchmark::kMillisecond);

void BM_BoxTraceTree(benchmark::State &state)
{
	LoadGenerated();
	std::mt19937 rng(1);
	TraceResult tr;
	for (auto _ : state) {
		Query q = RandomQuery(rng);
		CM_BoxTrace(&tr, q.start, q.end, kMins, kMaxs, 0, kMask, 0);
		benchmark::DoNotOptimize(tr.fraction);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoxTraceTree)->Iterations(1000000);

void BM_BoxTraceBruteForce(benchmark::State &state)
{
	LoadGenerated();
	std::mt19937 rng(1);
	for (auto _ : state) {
		Query q = RandomQuery(rng);
		benchmark::DoNotOptimize(BruteTrace(q.start, q.end, kMins, kMaxs));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BoxTraceBruteForce)->Iterations(20000);

void BM_PointContentsTree(benchmark::State &state)
{
	LoadGenerated();
	std::mt19937 rng(2);
	for (auto _ : state) {
		Query q = RandomQuery(rng);
		benchmark::DoNotOptimize(CM_PointContents(q.start, 0));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointContentsTree)->Iterations(1000000);

void BM_PointContentsBruteForce(benchmark::State &state)
{
	LoadGenerated();
	std::mt19937 rng(2);
	for (auto _ : state) {
		Query q = RandomQuery(rng);
		benchmark::DoNotOptimize(BruteContents(q.start));
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointContentsBruteForce)->Iterations(20000);

// Same answers: the share of queries where tree and reference differ.
void BM_AgreementWithBruteForce(benchmark::State &state)
{
	LoadGenerated();
	std::mt19937 rng(3);
	int64_t traceDiff = 0, contentsDiff = 0, n = 0;
	for (auto _ : state) {
		Query q = RandomQuery(rng);
		TraceResult tr;
		CM_BoxTrace(&tr, q.start, q.end, kMins, kMaxs, 0, kMask, 0);
		float brute = BruteTrace(q.start, q.end, kMins, kMaxs);
		if (tr.fraction != brute)
			traceDiff++;
		if (CM_PointContents(q.start, 0) != BruteContents(q.start))
			contentsDiff++;
		n++;
	}
	state.counters["trace_mismatches"] = double(traceDiff);
	state.counters["contents_mismatches"] = double(contentsDiff);
	state.counters["queries"] = double(n);
}
BENCHMARK(BM_AgreementWithBruteForce)->Iterations(20000);

} // namespace
