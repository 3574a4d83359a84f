// Scene front end: the stable radix sort of a full frame's 65536 draw
// surfaces against std::stable_sort on the same keys, and the front end of
// a scene of 1000 entities and 2000 polygons (adding, view set-up, keys,
// sort and queueing), with the back end skipped and no GL window.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench_renderer.h"
#include "renderer/tr_local.h"

namespace {

// Keys as a frame holds them: few shaders, many entities, some fog.
std::vector<DrawSurface> FrameKeys()
{
	// Static because the returned keys hold pointers into this array, so it has to outlive the
	// call.
	static int32_t surfaces[MAX_DRAWSURFS];
	std::mt19937 rng(5);
	std::vector<DrawSurface> keys(MAX_DRAWSURFS);
	for (int i = 0; i < MAX_DRAWSURFS; i++) {
		// The shader sits from bit 17 up, the entity in bits 7 to 16 and the fog in bits 2 to 4,
		// so shaders group first, then entities. Shader 3, entity 5, fog 2 gives 393216 + 640 + 8
		// = 393864. The fixed seed gives both sort benchmarks the same keys.
		uint32_t shader = rng() % 400, entity = rng() % 1024, fog = rng() % 4 == 0 ? rng() % 8 : 0;
		keys[size_t(i)] = {shader << 17 | entity << 7 | fog << 2, &surfaces[i]};
	}
	return keys;
}

void BM_RadixSortDrawSurfaces(benchmark::State &state)
{
	const std::vector<DrawSurface> keys = FrameKeys();
	std::vector<DrawSurface> list(keys.size()), scratch(keys.size());
	for (auto _ : state) {
		// Each pass must start from the unsorted keys again. The copy is timed, but the
		// std::stable_sort run pays for it too, so the comparison stays even.
		std::copy(keys.begin(), keys.end(), list.begin());
		R_RadixSort(list.data(), scratch.data(), int(list.size()));
		benchmark::DoNotOptimize(list.data());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * MAX_DRAWSURFS);
}
BENCHMARK(BM_RadixSortDrawSurfaces)->Unit(benchmark::kMicrosecond);

void BM_StableSortDrawSurfaces(benchmark::State &state)
{
	const std::vector<DrawSurface> keys = FrameKeys();
	std::vector<DrawSurface> list(keys.size());
	for (auto _ : state) {
		std::copy(keys.begin(), keys.end(), list.begin());
		// Only the key is compared; surfaces with equal keys keep the order they were added in,
		// the same promise the radix sort makes.
		std::stable_sort(list.begin(), list.end(), [](const DrawSurface &a, const DrawSurface &b) { return a.sort < b.sort; });
		benchmark::DoNotOptimize(list.data());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * MAX_DRAWSURFS);
}
BENCHMARK(BM_StableSortDrawSurfaces)->Unit(benchmark::kMicrosecond);

RendererExports *StartRenderer()
{
	static RendererExports *exports;
	if (exports)
		return exports;
	// The polygon limits fit the scene exactly: 2000 quads of 4 vertexes are 8000. Raise them
	// along with the polygon count in BM_SceneFrontEnd.
	exports = BenchStartRenderer({{"scripts/scene.shader",
									 "scene/poly\n{\n {\n  map $whiteimage\n  rgbGen exactVertex\n }\n}\n"
									 "scene/sprite\n{\n {\n  map $whiteimage\n  blendfunc add\n }\n}\n"}},
		{{"r_glBackend", "null"}, {"r_mode", "3"}, {"r_fullscreen", "0"}, {"r_maxpolys", "2000"},
			{"r_maxpolyverts", "8000"}, {"r_skipBackEnd", "1"}});
	return exports;
}

void BM_SceneFrontEnd(benchmark::State &state)
{
	RendererExports *re = StartRenderer();
	qhandle_t poly = re->RegisterShader("scene/poly"), sprite = re->RegisterShader("scene/sprite");
	std::mt19937 rng(9);
	std::uniform_real_distribution<float> ahead(50, 2000), side(-1000, 1000);

	std::vector<RenderEntity> entities(1000);
	for (size_t i = 0; i < entities.size(); i++) {
		RenderEntity &e = entities[i];
		memset(&e, 0, sizeof(e));
		e.reType = i % 2 ? RenderEntitySprite : RenderEntityModel;
		e.customShader = sprite;
		e.radius = 8;
		// The view sits at the origin looking along +x, so x is the distance ahead. With a 90
		// degree field some entities fall outside it: one at x 100, y 500 does.
		VectorSet(e.origin, ahead(rng), side(rng), side(rng) / 2);
		AxisClear(e.axis);
	}
	std::vector<PolyVertex> verts(2000 * 4);
	for (size_t p = 0; p < 2000; p++) {
		float x = ahead(rng), y = side(rng), z = side(rng) / 2;
		for (size_t k = 0; k < 4; k++) {
			PolyVertex &v = verts[p * 4 + k];
			// Corners 0 to 3 go round a 16-unit square at constant x: (y, z), (y+16, z), (y+16,
			// z+16), (y, z+16).
			VectorSet(v.xyz, x, y + (k == 1 || k == 2 ? 16.0f : 0.0f), z + (k >= 2 ? 16.0f : 0.0f));
			v.st[0] = v.st[1] = 0;
			v.modulate[0] = v.modulate[1] = v.modulate[2] = v.modulate[3] = 255;
		}
	}
	SceneDefinition fd;
	memset(&fd, 0, sizeof(fd));
	fd.width = 640;
	fd.height = 480;
	fd.fov_x = 90;
	// Matches 90 degrees across at 640 x 480: 2 * atan(480 / 640) is 73.74 degrees.
	fd.fov_y = 73.74f;
	AxisClear(fd.viewaxis);
	fd.rdflags = SceneNoWorldModel;

	for (auto _ : state) {
		re->BeginFrame(StereoCenter);
		re->ClearScene();
		for (const RenderEntity &e : entities)
			re->AddRefEntityToScene(&e);
		for (size_t p = 0; p < 2000; p++)
			re->AddPolyToScene(poly, 4, &verts[p * 4], 1);
		re->RenderScene(&fd);
		benchmark::DoNotOptimize(tr.refdef.numDrawSurfs);
		// the commands are dropped unrun (r_skipBackEnd)
		re->EndFrame(nullptr, nullptr);
	}
	// The count left by the last frame, not a sum over the iterations.
	state.counters["surfaces"] = double(tr.refdef.numDrawSurfs);
}
BENCHMARK(BM_SceneFrontEnd)->Unit(benchmark::kMicrosecond);

} // namespace
