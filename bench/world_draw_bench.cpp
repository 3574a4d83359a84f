// Drawing a world: a generated map of about 5,000 faces, 100 curved patches
// and a sky, at 640 x 480 on Mesa's CPU rasteriser (llvmpipe with a fixed
// thread count, r_finish 1), one frame through RE_BeginFrame, RE_RenderScene
// and RE_EndFrame per iteration. Reported: frames per second, the front
// end's and back end's share of the frame from RE_EndFrame's milliseconds,
// and the r_speeds counts of a frame.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_renderer.h"
#include "tools/tools.h"

namespace {

std::vector<uint8_t> mapFile;
void *servedMap;

long ServeMap(const char *name, void **buffer)
{
	if (strcmp(name, "maps/field.bsp"))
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

std::string SolidTga(uint8_t r, uint8_t g, uint8_t b)
{
	kvjw_tools::RgbaImage image;
	image.width = image.height = 64;
	for (int i = 0; i < 64 * 64; i++)
		image.rgba.insert(image.rgba.end(), {uint8_t(r ^ (i & 15)), g, uint8_t(b ^ (i >> 8)), 255});
	std::vector<uint8_t> file = kvjw_tools::WriteTga(image, 2, 32);
	return std::string(file.begin(), file.end());
}

std::vector<std::pair<std::string, std::string>> GameFiles()
{
	std::vector<std::pair<std::string, std::string>> files = {
		{"scripts/field.shader",
			"textures/bench/wall\n{\n\t{\n\t\tmap textures/bench/wall.tga\n\t}\n\t{\n\t\tmap $lightmap\n\t\tblendfunc filter\n\t}\n}\n"
			"textures/bench/sky\n{\n\tsurfaceparm sky\n\tskyparms env/bench 512 -\n\t{\n\t\tmap textures/bench/clouds.tga\n\t\tblendfunc add\n\t}\n}\n"},
		{"textures/bench/wall.tga", SolidTga(180, 150, 120)},
		{"textures/bench/clouds.tga", SolidTga(40, 40, 40)},
	};
	for (const char *suffix : {"rt", "bk", "lf", "ft", "up", "dn"})
		files.push_back({std::string("env/bench_") + suffix + ".tga", SolidTga(30, 60, 160)});
	return files;
}

// 830 boxes of six faces in a 30 x 28 field (4,980 faces), 100 patches
// among them, a sky box over it all.
std::vector<uint8_t> GeneratedMap()
{
	kvjw_tools::MapDesc m;
	int wall = kvjw_tools::MapAddShader(m, "textures/bench/wall", 0, 1);
	int skyShader = kvjw_tools::MapAddShader(m, "textures/bench/sky", 0x4, 1);
	auto faces = [&](int brush, int lightmap) {
		int first = kvjw_tools::MapAddBrushFaces(m, brush);
		for (int i = first; i < first + 6; i++) {
			m.surfaces[size_t(i)].lightmap = lightmap;
			for (auto &v : m.surfaces[size_t(i)].verts)
				v.lightmap[0] = v.lightmap[1] = 0.5f;
		}
	};
	for (int i = 0; i < 829; i++) {
		float x = float(i % 30) * 64, y = float(i / 30) * 64;
		const float mins[3] = {x, y, 0}, maxs[3] = {x + 32, y + 32, 24 + float(i % 7) * 8};
		faces(kvjw_tools::MapAddBox(m, mins, maxs, wall), 0);
	}
	const float skyMins[3] = {-64, -64, 400}, skyMaxs[3] = {1984, 1856, 416};
	faces(kvjw_tools::MapAddBox(m, skyMins, skyMaxs, skyShader), -1);
	for (int p = 0; p < 100; p++) {
		float x0 = 16 + float(p % 10) * 192, y0 = 48 + float(p / 10) * 180;
		std::vector<std::array<float, 3>> pts;
		for (int j = 0; j < 3; j++)
			for (int i = 0; i < 3; i++)
				pts.push_back({x0 + 24 * float(i), y0, 40 + 24 * float(j)});
		for (int k = 0; k < 9; k++)
			if (k % 3 == 1)
				pts[size_t(k)][1] += 20;  // bowed along its rows
		int s = kvjw_tools::MapAddPatch(m, 3, 3, pts, wall);
		m.surfaces[size_t(s)].lightmap = 0;
	}
	m.maxLeafBrushes = 16;
	m.lightmaps = 1;
	VectorSet(m.worldMins, -64, -64, -64);
	VectorSet(m.worldMaxs, 1984, 1856, 416);
	return kvjw_tools::BuildMap(m);
}

RendererExports *StartWorld()
{
	static RendererExports *exports;
	static bool tried;
	if (tried)
		return exports;
	tried = true;
	// llvmpipe with a fixed number of threads, so runs compare
	setenv("LP_NUM_THREADS", "4", 1);
	exports = BenchStartOsmesaRenderer(GameFiles());
	if (!exports)
		return nullptr;
	Cvar_Set("r_finish", "1");
	mapFile = GeneratedMap();
	ri.FS_ReadFile = ServeMap;
	ri.FS_FreeFile = FreeFile;
	exports->LoadWorld("maps/field.bsp");
	return exports;
}

void BM_DrawWorld(benchmark::State &state)
{
	RendererExports *re = StartWorld();
	if (!re) {
		state.SkipWithError("no OSMesa on this machine");
		return;
	}
	SceneDefinition sd{};
	sd.width = 640;
	sd.height = 480;
	sd.fov_x = 90;
	sd.fov_y = 73.74f;
	VectorSet(sd.vieworg, -32, 900, 200);
	// looking across the field and a little up, so the sky shows
	VectorSet(sd.viewaxis[0], 0.95f, 0, 0.31f);
	VectorSet(sd.viewaxis[1], 0, 1, 0);
	VectorSet(sd.viewaxis[2], -0.31f, 0, 0.95f);
	int64_t frontTotal = 0, backTotal = 0, frames = 0;
	int vertexes = 0, indexes = 0, surfaces = 0, leafs = 0, patchesIn = 0;
	for (auto _ : state) {
		re->BeginFrame(StereoCenter);
		re->ClearScene();
		re->RenderScene(&sd);
		leafs = tr.pc.c_leafs;
		patchesIn = tr.pc.c_sphere_cull_patch_in + tr.pc.c_sphere_cull_patch_clip;
		int frontEnd = 0, backEnd_ = 0;
		re->EndFrame(&frontEnd, &backEnd_);
		vertexes = backEnd.pc.c_vertexes;
		indexes = backEnd.pc.c_indexes;
		surfaces = backEnd.pc.c_surfaces;
		frontTotal += frontEnd;
		backTotal += backEnd_;
		frames++;
	}
	state.SetItemsProcessed(frames);
	double total = double(frontTotal + backTotal);
	state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
	state.counters["front%"] = total > 0 ? 100.0 * double(frontTotal) / total : 0;
	state.counters["back%"] = total > 0 ? 100.0 * double(backTotal) / total : 0;
	state.counters["surfs"] = surfaces;
	state.counters["leafs"] = leafs;
	state.counters["verts"] = vertexes;
	state.counters["tris"] = indexes / 3;
	state.counters["patches"] = patchesIn;
	state.counters["faces"] = tr.world ? tr.world->numsurfaces : 0;
}
BENCHMARK(BM_DrawWorld)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
