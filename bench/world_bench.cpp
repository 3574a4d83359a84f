// Loading a world: a generated map of 5,000 planar faces and 300 curved
// patches in one LOD group (every other one curved, so that the flat ones
// get stitched to their neighbours), read from memory through
// RE_LoadWorldMap without a window (no lightmap images).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_renderer.h"
#include "tools/tools.h"

namespace {

std::vector<uint8_t> mapFile;

// Only the map: every other file is missing, as no images come with it.
long ServeMap(const char *name, void **buffer)
{
	if (strcmp(name, "maps/bench.bsp")) {
		if (buffer)
			*buffer = nullptr;
		return -1;
	}
	*buffer = Z_Malloc(int(mapFile.size()));
	memcpy(*buffer, mapFile.data(), mapFile.size());
	return long(mapFile.size());
}

std::vector<uint8_t> GeneratedMap()
{
	kvjw_tools::MapDesc m;
	int wall = kvjw_tools::MapAddShader(m, "textures/base/wall", 0, 1);
	// 834 boxes of six faces each
	for (int i = 0; i < 834; i++) {
		float x = float(i % 30) * 64, y = float(i / 30) * 64;
		const float mins[3] = {x, y, 0}, maxs[3] = {x + 32, y + 32, 32};
		kvjw_tools::MapAddBox(m, mins, maxs, wall);
	}
	m.brushFaces = true;
	m.maxLeafBrushes = 16;
	for (int p = 0; p < 300; p++) {
		float x0 = float(p % 20) * 64, y0 = float(p / 20) * 64;
		std::vector<std::array<float, 3>> pts;
		for (int j = 0; j < 3; j++)
			for (int i = 0; i < 3; i++)
				pts.push_back({x0 + 32 * float(i), y0 + 32 * float(j), 100 + ((p & 1) && i == 1 && j == 1 ? 16.0f : 0.0f)});
		kvjw_tools::MapAddPatch(m, 3, 3, pts, wall);
		auto &s = m.surfaces.back();
		for (int k = 0; k < 3; k++) {
			s.lightmapVecs[0][k] = 0;
			s.lightmapVecs[1][k] = 2048;
		}
	}
	m.lightGrid = false;
	return kvjw_tools::BuildMap(m);
}

void BM_LoadWorldMap(benchmark::State &state)
{
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	static Shader defaultShader;
	ri = BenchRendererImports();
	ri.FS_ReadFile = ServeMap;
	ri.FS_FreeFile = Z_Free;
	R_Register();
	Cvar_Set("r_subdivisions", "12");
	r_subdivisions->value = 12;
	mapFile = GeneratedMap();
	Hunk_SetMark();
	for (auto _ : state) {
		Hunk_ClearToMark();
		tr = TrGlobals{};
		tr.defaultShader = &defaultShader;
		R_ModelInit();
		RE_LoadWorldMap("maps/bench.bsp");
		benchmark::DoNotOptimize(tr.world);
	}
	Hunk_ClearToMark();
	state.counters["surfaces"] = double(s_worldData.numsurfaces);
}
BENCHMARK(BM_LoadWorldMap)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
