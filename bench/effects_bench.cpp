// Marks and flares. R_MarkFragments for 1000 decals (squares of 16 to 48
// units projected down onto box tops and floor) on a generated map of about
// 5,000 faces; and the back end's time for a view of 64 map flares with
// r_flares 1 (the pacing waits off) against the same view with r_flares 0,
// at 640 x 480 on OSMesa (llvmpipe with a fixed thread count, r_finish 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>

#include "bench_renderer.h"
#include "tools/tools.h"

namespace {

// The generated map exists only in memory. servedMap remembers the block last handed out, so that
// FreeFile can tell it from blocks of the real file system.
std::vector<uint8_t> mapFile;
void *servedMap;

long ServeMap(const char *name, void **buffer)
{
	if (strcmp(name, "maps/effects.bsp"))
		return FS_ReadFile(name, buffer);
	*buffer = servedMap = Z_Malloc(int(mapFile.size()));
	memcpy(*buffer, mapFile.data(), mapFile.size());
	return long(mapFile.size());
}

void FreeFile(void *buffer)
{
	if (buffer == servedMap) {
		Z_Free(buffer);
		servedMap = nullptr;
		return;
	}
	FS_FreeFile(buffer);
}

const char kShaders[] = "textures/bench/wall\n{\n\t{\n\t\tmap $whiteimage\n\t\trgbGen const ( 0.3 0.3 0.3 )\n\t}\n}\n"
						"flareShader\n{\n\tcull none\n\t{\n\t\tmap $whiteimage\n\t\tblendfunc add\n\t\trgbGen exactVertex\n\t}\n}\n";

// 829 boxes of six faces in a 30 x 28 field (4,974 faces) on a floor, a
// wall at x 2000 facing the field, and 64 flares in front of it.
std::vector<uint8_t> GeneratedMap()
{
	kvjw_tools::MapDesc m;
	int wall = kvjw_tools::MapAddShader(m, "textures/bench/wall", 0, 1);
	// Boxes 32 units wide stand on a 64-unit grid, 30 to a row, with heights from 24 to 72. Box
	// 31, for example, starts at (64, 64) and is 48 high. BM_MarkFragments1000Decals repeats this
	// arithmetic to find the tops, so the two must change together.
	for (int i = 0; i < 829; i++) {
		float x = float(i % 30) * 64, y = float(i / 30) * 64;
		const float mins[3] = {x, y, 0}, maxs[3] = {x + 32, y + 32, 24 + float(i % 7) * 8};
		kvjw_tools::MapAddBrushFaces(m, kvjw_tools::MapAddBox(m, mins, maxs, wall));
	}
	const float floorMins[3] = {-64, -64, -16}, floorMaxs[3] = {2000, 1856, 0};
	kvjw_tools::MapAddBrushFaces(m, kvjw_tools::MapAddBox(m, floorMins, floorMaxs, wall));
	const float wallMins[3] = {2000, -64, 0}, wallMaxs[3] = {2016, 1856, 400};
	kvjw_tools::MapAddBrushFaces(m, kvjw_tools::MapAddBox(m, wallMins, wallMaxs, wall));
	for (int i = 0; i < 64; i++) {
		int s = kvjw_tools::MapAddFlare(m, 0, wall);
		kvjw_tools::MapSurfaceDesc &f = m.surfaces[size_t(s)];
		// An 8 x 8 grid ten units in front of the wall, y 700 to 1120 and z 60 to 340. For a flare
		// surface the lightmap fields hold its origin, its colour and, in the third vector, its
		// normal, which points back to the field.
		VectorSet(f.lightmapOrigin, 1990, 700 + float(i % 8) * 60, 60 + float(i / 8) * 40);
		VectorSet(f.lightmapVecs[0], 1, 0.8f, 0.6f);
		VectorSet(f.lightmapVecs[2], -1, 0, 0);
	}
	m.maxLeafBrushes = 16;
	VectorSet(m.worldMins, -64, -64, -64);
	VectorSet(m.worldMaxs, 2080, 1856, 416);
	return kvjw_tools::BuildMap(m);
}

RendererExports *StartWorld()
{
	static RendererExports *exports;
	static bool tried;
	// A failed start is remembered as well, so later benchmarks get null at once instead of trying
	// again.
	if (tried)
		return exports;
	tried = true;
	// Must be set before the renderer creates its context, because llvmpipe reads it when it
	// starts.
	setenv("LP_NUM_THREADS", "4", 1);
	exports = BenchStartOsmesaRenderer({{"scripts/effects.shader", kShaders}});
	if (!exports)
		return nullptr;
	Cvar_Set("r_finish", "1");
	mapFile = GeneratedMap();
	// Both hooks go in together, before LoadWorld asks for the map: a block served by one has to
	// be released by the other.
	ri.FS_ReadFile = ServeMap;
	ri.FS_FreeFile = FreeFile;
	exports->LoadWorld("maps/effects.bsp");
	r_flarePacing = false;
	return exports;
}

void BM_MarkFragments1000Decals(benchmark::State &state)
{
	RendererExports *re = StartWorld();
	if (!re) {
		state.SkipWithError("no OSMesa on this machine");
		return;
	}
	std::mt19937 rng(77);
	std::uniform_real_distribution<float> unit(0, 1);
	struct Decal {
		vec3_t points[4];
	};
	std::vector<Decal> decals(1000);
	for (Decal &d : decals) {
		float x = unit(rng) * 1900, y = unit(rng) * 1750, half = 8 + unit(rng) * 16;
		// 8 above the top of the box under the centre, or of the floor
		int column = int(x / 64), row = int(y / 64), i = column + 30 * row;
		bool onBox = column < 30 && i < 829 && x - float(column) * 64 < 32 && y - float(row) * 64 < 32;
		float z = 8 + (onBox ? 24 + float(i % 7) * 8 : 0);
		VectorSet(d.points[0], x - half, y - half, z);
		VectorSet(d.points[1], x - half, y + half, z);
		VectorSet(d.points[2], x + half, y + half, z);
		VectorSet(d.points[3], x + half, y - half, z);
	}
	// The highest decal starts at z 80, so 100 units down reaches the floor from each of them,
	// also where a square hangs over the edge of its box.
	const vec3_t projection = {0, 0, -100};
	vec3_t pointBuffer[384];
	MarkFragment fragmentBuffer[128];
	int64_t fragments = 0, calls = 0;
	for (auto _ : state) {
		for (Decal &d : decals) {
			fragments += re->MarkFragments(4, d.points, projection, 384, pointBuffer[0], 128, fragmentBuffer);
			calls++;
		}
		benchmark::ClobberMemory();
	}
	state.counters["fragments/decal"] = double(fragments) / double(calls ? calls : 1);
	state.counters["decals/s"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MarkFragments1000Decals)->Unit(benchmark::kMillisecond);

// Arg: r_flares.
void BM_FlareView(benchmark::State &state)
{
	RendererExports *re = StartWorld();
	if (!re) {
		state.SkipWithError("no OSMesa on this machine");
		return;
	}
	Cvar_Set("r_flares", state.range(0) ? "1" : "0");
	SceneDefinition sd{};
	sd.width = 640;
	sd.height = 480;
	sd.fov_x = 90;
	sd.fov_y = 73.74f;
	// The eye is level with the middle of the flare grid and 290 units from it. The view spans 290
	// units to each side and about 217 up and down there, so all 64 flares are in it, and the
	// sight lines pass above the boxes.
	VectorSet(sd.vieworg, 1700, 910, 200);
	VectorSet(sd.viewaxis[0], 1, 0, 0);
	VectorSet(sd.viewaxis[1], 0, 1, 0);
	VectorSet(sd.viewaxis[2], 0, 0, 1);
	int time = 1000;
	int64_t backTotal = 0, frames = 0;
	int renders = 0;
	double backNs = 0;
	for (auto _ : state) {
		sd.time = time += 16;
		re->BeginFrame(StereoCenter);
		re->ClearScene();
		re->RenderScene(&sd);
		// The clock starts after the scene has been handed over, so only EndFrame is measured,
		// where the queued commands are carried out.
		auto start = std::chrono::steady_clock::now();
		int frontEnd = 0, backEnd_ = 0;
		re->EndFrame(&frontEnd, &backEnd_);
		backNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
		renders = backEnd.pc.c_flareRenders;
		backTotal += backEnd_;
		frames++;
	}
	Cvar_Set("r_flares", "0");
	state.counters["backend_ms"] = backNs / 1e6 / double(frames ? frames : 1);
	state.counters["backend_ms_counter"] = double(backTotal) / double(frames ? frames : 1);
	state.counters["flares_drawn"] = renders;
}
BENCHMARK(BM_FlareView)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
