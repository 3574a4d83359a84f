// Loading a world: a generated map of 5,000 planar faces and 300 curved
// patches in one LOD group (every other one curved, so that the flat ones
// get stitched to their neighbours), read from memory through
// RE_LoadWorldMap without a window (no lightmap images).
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "renderer/tr_local.h"
#include "tools/tools.h"

namespace {

std::vector<uint8_t> mapFile;

void BenchPrintf(int, const char *, ...) {}
void BenchError(int level, const char *fmt, ...)
{
	char text[MAXPRINTMSG];
	va_list args;
	va_start(args, fmt);
	vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	Com_Error(level, "%s", text);
}
void *BenchMalloc(int bytes) { return Z_TagMalloc(bytes, TAG_RENDERER); }
long ServeMap(const char *, void **buffer)
{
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
	ri = RendererImports{};
	ri.Printf = BenchPrintf;
	ri.Error = BenchError;
	ri.Hunk_Alloc = Hunk_Alloc;
	ri.Hunk_AllocateTempMemory = Hunk_AllocateTempMemory;
	ri.Hunk_FreeTempMemory = Hunk_FreeTempMemory;
	ri.Malloc = BenchMalloc;
	ri.Free = Z_Free;
	ri.Cvar_Get = Cvar_Get;
	ri.Cvar_Set = Cvar_Set;
	ri.Cvar_CheckRange = Cvar_CheckRange;
	ri.Cvar_SetDescription = Cvar_SetDescription;
	ri.Cmd_AddCommand = Cmd_AddCommand;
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
