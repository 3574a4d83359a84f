// Collision model speed on a generated map of a few thousand brushes:
// loading, random box traces and point-contents queries through the tree,
// against a brute-force reference that tests every brush (which also checks
// that both give the same answers). And box traces on a second generated
// map built like the real ones: rooms of structural brushes, thousands of
// small detail brushes crowded into large leafs (detail brushes do not
// split the tree), slanted brushes, and curved patches of arches and pipes.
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

// The map is built on the first call and kept in a static, so later callers share one buffer and
// the building cost falls on whoever asks first. The fixed seed makes each run of the program draw
// the same brushes.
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
		// Brushes 0, 10, 20 and so on are water: 300 of the 3,000. Traces with kMask pass through
		// them, but the point-contents queries report them, so both kinds of content get
		// exercised.
		kvjw_tools::MapAddBox(m, mins, maxs, i % 10 == 0 ? water : solid);
	}
	// A box starts below 4096 and is at most 160 long, so no corner passes 4256, which stays
	// inside the upper bound of 4352.
	for (int k = 0; k < 3; k++) {
		m.worldMins[k] = -64;
		m.worldMaxs[k] = kWorld + 256;
	}
	m.maxLeafBrushes = 6;
	m.maxDepth = 32;
	file = kvjw_tools::BuildMap(m);
	return file;
}

std::vector<uint8_t> &RealisticMap()
{
	static std::vector<uint8_t> file;
	if (!file.empty())
		return file;
	kvjw_tools::MapDesc m;
	int solid = kvjw_tools::MapAddShader(m, "textures/base/wall", 0, CONTENTS_SOLID);
	int curve = kvjw_tools::MapAddShader(m, "textures/base/pipe", 0, CONTENTS_SOLID);
	std::mt19937 rng(47);
	// Floors each draw to a whole unit. It advances the shared rng, so adding, removing or
	// reordering calls changes every detail brush placed after that point.
	auto uniform = [&](float lo, float hi) { return std::floor(std::uniform_real_distribution<float>(lo, hi)(rng)); };
	// a 6 x 6 x 2 grid of rooms of 640 units, walls 16 thick with a door
	const float room = 640;
	// The 72 rooms each add 5 structural boxes, 50 detail boxes and 2 patches: 3,960 brushes and
	// 144 patches in total.
	for (int rx = 0; rx < 6; rx++)
		for (int ry = 0; ry < 6; ry++)
			for (int rz = 0; rz < 2; rz++) {
				const float x0 = rx * room, y0 = ry * room, z0 = rz * 384;
				const float floorMins[3] = {x0, y0, z0}, floorMaxs[3] = {x0 + room, y0 + room, z0 + 16};
				kvjw_tools::MapAddBox(m, floorMins, floorMaxs, solid);
				// Each room builds only its low-x and low-y walls; the next room's walls close the
				// other two sides. The two pieces run from 0 to 260 and from 380 to 640, which
				// leaves a door 120 wide over the full height.
				const float wallA[3] = {x0, y0, z0}, wallB[3] = {x0 + 16, y0 + 260, z0 + 384};
				kvjw_tools::MapAddBox(m, wallA, wallB, solid);
				const float wallC[3] = {x0, y0 + 380, z0}, wallD[3] = {x0 + 16, y0 + room, z0 + 384};
				kvjw_tools::MapAddBox(m, wallC, wallD, solid);
				const float wallE[3] = {x0, y0, z0}, wallF[3] = {x0 + 260, y0 + 16, z0 + 384};
				kvjw_tools::MapAddBox(m, wallE, wallF, solid);
				const float wallG[3] = {x0 + 380, y0, z0}, wallH[3] = {x0 + room, y0 + 16, z0 + 384};
				kvjw_tools::MapAddBox(m, wallG, wallH, solid);
				// detail: trims, crates and pillars along the walls and floor
				for (int d = 0; d < 50; d++) {
					// An offset is at most 576 and a side at most 48, so a box ends by 624 and
					// never crosses into the next room, which starts at 640.
					float mins[3] = {x0 + uniform(16, room - 64), y0 + uniform(16, room - 64), z0 + 16};
					float maxs[3] = {mins[0] + uniform(8, 48), mins[1] + uniform(8, 48), mins[2] + uniform(8, 120)};
					int b = kvjw_tools::MapAddBox(m, mins, maxs, solid);
					if (d % 5 == 0) {
						// a slanted cut across the top
						kvjw_tools::MapPlaneDesc side = {{0.6f, 0, 0.8f}, 0};
						// The normal has length 1 (0.36 + 0.64), so the 4 is a true distance below
						// the middle of the top face. For x from 100 to 140 and a top of 116, dist
						// is 72 + 92.8 - 4 = 160.8: the cut is at z 96 on the high-x edge and 111
						// in the middle, and leaves the low-x edge whole.
						side.dist = 0.6f * (mins[0] + maxs[0]) * 0.5f + 0.8f * maxs[2] - 4;
						m.brushes[size_t(b)].extraSides.push_back(side);
					}
				}
				// curved: an arch over the door and a pipe along the ceiling
				std::vector<std::array<float, 3>> arch, pipe;
				// Points go in row by row, five along i for each of three j, matching the 5, 3
				// passed to MapAddPatch. The arch spans the door from x 260 to 380, and its
				// control heights run 200, 260, 280, 260, 200.
				for (int j = 0; j < 3; j++)
					for (int i = 0; i < 5; i++) {
						const float t = float(i) / 4;
						arch.push_back({x0 + 260 + 120 * t, y0 + 8 + 16 * float(j) - 8, z0 + 200 + 80 * (1 - (2 * t - 1) * (2 * t - 1))});
						pipe.push_back({x0 + 40 + 140 * float(i), y0 + 300 + 24 * float(j), z0 + 340 - 20 * float(j % 2)});
					}
				kvjw_tools::MapAddPatch(m, 5, 3, arch, curve);
				kvjw_tools::MapAddPatch(m, 5, 3, pipe, curve);
			}
	for (int k = 0; k < 3; k++)
		m.worldMins[k] = -64;
	m.worldMaxs[0] = m.worldMaxs[1] = 6 * room + 64;
	m.worldMaxs[2] = 2 * 384 + 64;
	// leafs keep their detail brushes, as a map compiler leaves them
	m.maxLeafBrushes = 24;
	m.maxDepth = 18;
	file = kvjw_tools::BuildMap(m);
	return file;
}

// Loads one of the two maps (0 the boxes, 1 the realistic one) unless it is
// the one loaded.
void LoadMap(int which)
{
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	static int loaded = -1;
	// The node count is tested too, so a map that was cleared or never finished loading is loaded
	// again even when its number matches.
	if (loaded == which && cm.numNodes)
		return;
	CM_ClearMap();
	Hunk_Clear();
	std::vector<uint8_t> &file = which ? RealisticMap() : GeneratedMap();
	int checksum;
	// The direct call of setjmp gives 0 and the load runs. A longjmp to abortframe during the load
	// returns here with another value and skips it.
	if (setjmp(abortframe) == 0)
		CM_LoadMapFromBuffer(which ? "maps/realistic.bsp" : "maps/generated.bsp", file.data(), int(file.size()), 0,
			&checksum);
	loaded = which;
}

void LoadGenerated()
{
	LoadMap(0);
}

struct Query {
	vec3_t start, end;
};

// Each query takes six draws, start and end alternating by axis, so benchmarks with equal seeds
// see the same sequence of queries. An end point may lie up to 256 units outside the 0 to 4096
// range.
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
		// Recentres the box so that it is symmetric about the moving point. For kMins and kMaxs
		// the offset is (0, 0, 4) and the half sizes are 15, 15 and 28.
		offset[i] = (mins[i] + maxs[i]) * 0.5f;
		size[0][i] = mins[i] - offset[i];
		size[1][i] = maxs[i] - offset[i];
		s[i] = start[i] + offset[i];
		e[i] = end[i] + offset[i];
		bounds[0][i] = std::min(s[i], e[i]) + size[0][i];
		bounds[1][i] = std::max(s[i], e[i]) + size[1][i];
	}
	// Bit i of the index picks the high side on axis i, so a plane's signbits select the box
	// corner that reaches furthest against its normal.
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
			// Pushes the plane out by the box's reach, which turns the box trace into a point
			// trace. A floor plane with normal (0, 0, 1) and dist 100 moves to 128 for the player
			// box.
			float dist = p->dist - DotProduct(offsets[p->signbits], p->normal);
			float d1 = DotProduct(s, p->normal) - dist, d2 = DotProduct(e, p->normal) - dist;
			if (d1 > 0)
				startout = true;
			if (d2 > 0)
				getout = true;
			// Starting in front and not getting through this plane rules out the whole brush.
			// Otherwise crossing inward raises enter and crossing outward lowers leave; the
			// epsilon stops the move slightly short of the surface. From d1 = 30 to d2 = -10,
			// enter is (30 - epsilon) / 40, just under 0.75.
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
		// The start is behind every plane, so it is inside the brush. If the end is inside too,
		// nothing can give a smaller fraction than 0; a move that gets out is not blocked by this
		// brush.
		if (!startout) {
			if (!getout)
				return 0;  // all solid
			continue;
		}
		// An enter still at -1 means that no plane was crossed inward. Only a hit nearer than the
		// best so far counts, so the order of the brushes does not matter.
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
		// A point exactly on a plane counts as inside, since only a greater distance breaks the
		// loop. Overlapping brushes have their contents combined.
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
	// Sets up the hunk and builds the file before timing starts. The loop reloads this same map,
	// so LoadMap's record of what is loaded stays true afterwards.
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
	// The seed matches BM_BoxTraceBruteForce, whose 20,000 queries are the first 20,000 of these.
	// The cost of drawing a query is timed in both.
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

// Player boxes moving up to 256 units from random points of the rooms.
void BM_BoxTraceRealisticMap(benchmark::State &state)
{
	LoadMap(1);
	std::mt19937 rng(4);
	std::uniform_real_distribution<float> xy(0, 6 * 640), z(24, 700), step(-256, 256);
	TraceResult tr;
	int64_t hits = 0;
	for (auto _ : state) {
		vec3_t start, end;
		start[0] = xy(rng);
		start[1] = xy(rng);
		start[2] = z(rng);
		// Each axis moves on its own, so a diagonal move can be as long as about 443 units.
		for (int k = 0; k < 3; k++)
			end[k] = start[k] + step(rng);
		CM_BoxTrace(&tr, start, end, kMins, kMaxs, 0, kMask, 0);
		hits += tr.fraction < 1;
		benchmark::DoNotOptimize(tr.fraction);
	}
	state.SetItemsProcessed(state.iterations());
	state.counters["brushes"] = double(cm.numBrushes);
	int patches = 0;
	for (int i = 0; i < cm.numSurfaces; i++)
		patches += cm.surfaces[i] != nullptr;
	state.counters["patches"] = double(patches);
	state.counters["leafs"] = double(cm.numLeafs);
	state.counters["hit_share"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_BoxTraceRealisticMap)->Iterations(300000);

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
		// The comparison is exact, so even a rounding difference counts as a mismatch;
		// BruteTrace's arithmetic cannot be rearranged freely.
		if (tr.fraction != brute)
			traceDiff++;
		if (CM_PointContents(q.start, 0) != BruteContents(q.start))
			contentsDiff++;
		n++;
	}
	// These are plain counts; divide by the queries counter to get a share.
	state.counters["trace_mismatches"] = double(traceDiff);
	state.counters["contents_mismatches"] = double(contentsDiff);
	state.counters["queries"] = double(n);
}
BENCHMARK(BM_AgreementWithBruteForce)->Iterations(20000);

} // namespace
