// Models: tessellating 200 lerped MD3 entities of 800 vertexes each (one
// frame's work of RB_SurfaceMesh: positions and normals between two frames,
// the normals renormalised), and registering 100 MD3 models from the file
// system (reads, the checks of every offset and index, the copy in host
// order, shader lookups). No GL drawing is measured.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench_renderer.h"
#include "renderer/tr_local.h"
#include "tools/tools.h"

namespace {

constexpr int kColumns = 20, kRows = 40;  // 800 vertexes, 1482 triangles

// A rippling sheet in two frames.
std::string SheetModel()
{
	kvjw_tools::Md3Desc d;
	d.name = "sheet";
	kvjw_tools::Md3SurfaceDesc s;
	s.name = "sheet";
	s.shaders.push_back("models/bench/sheet");
	for (int f = 0; f < 2; f++) {
		kvjw_tools::Md3FrameDesc frame;
		frame.mins[0] = frame.mins[1] = 0;
		frame.mins[2] = -4;
		frame.maxs[0] = kColumns;
		frame.maxs[1] = kRows * 2;
		frame.maxs[2] = 4;
		d.frames.push_back(frame);
		d.tags.emplace_back();
		std::vector<kvjw_tools::Md3VertexDesc> verts;
		for (int r = 0; r < kRows; r++) {
			for (int c = 0; c < kColumns; c++) {
				kvjw_tools::Md3VertexDesc v;
				float phase = float(f) * 1.5f + float(c) * 0.3f;
				v.xyz[0] = float(c);
				v.xyz[1] = float(r) * 2;
				v.xyz[2] = 4 * std::sin(phase);
				v.normal[0] = -std::cos(phase);
				v.normal[1] = 0;
				v.normal[2] = 1;
				verts.push_back(v);
				if (f == 0)
					s.st.push_back({float(c) / kColumns, float(r) / kRows});
			}
		}
		s.frames.push_back(verts);
	}
	for (int r = 0; r + 1 < kRows; r++) {
		for (int c = 0; c + 1 < kColumns; c++) {
			int k = r * kColumns + c;
			s.triangles.push_back({k, k + kColumns, k + 1});
			s.triangles.push_back({k + 1, k + kColumns, k + kColumns + 1});
		}
	}
	d.surfaces.push_back(s);
	std::vector<uint8_t> file = kvjw_tools::BuildMd3(d);
	return std::string(file.begin(), file.end());
}

RendererExports *StartRenderer()
{
	static RendererExports *exports;
	if (exports)
		return exports;
	std::vector<std::pair<std::string, std::string>> files = {
		{"scripts/bench.shader", "models/bench/sheet\n{\n {\n  map $whiteimage\n }\n}\n"}};
	std::string sheet = SheetModel();
	for (int i = 0; i < 100; i++)
		files.push_back({"models/bench/m" + std::to_string(i) + ".md3", sheet});
	exports = BenchStartRenderer(files, {{"r_glBackend", "null"}, {"r_mode", "3"}, {"r_fullscreen", "0"}});
	return exports;
}

void BM_TessellateLerpedMd3(benchmark::State &state)
{
	RendererExports *re = StartRenderer();
	qhandle_t h = re->RegisterModel("models/bench/m0.md3");
	const Model *mod = R_GetModelByHandle(h);
	if (!h || mod->type != ModelMesh) {
		state.SkipWithError("the model did not load");
		return;
	}
	void *surface = R_Md3FirstSurface(static_cast<const Md3Header *>(mod->md3[0]));
	static SceneEntity ent;
	memset(&ent, 0, sizeof(ent));
	ent.e.frame = 1;
	ent.e.oldframe = 0;
	backEnd.currentEntity = &ent;
	tess.shader = tr.defaultShader;
	int64_t vertexes = 0;
	for (auto _ : state) {
		for (int i = 0; i < 200; i++) {
			ent.e.backlerp = float(i) / 200;
			tess.numVertexes = tess.numIndexes = 0;
			RB_SurfaceMesh(surface);
			vertexes += tess.numVertexes;
		}
		benchmark::DoNotOptimize(tess.xyz);
	}
	tess.numVertexes = tess.numIndexes = 0;
	state.SetItemsProcessed(vertexes);
	state.counters["entities/s"] = benchmark::Counter(double(state.iterations()) * 200, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TessellateLerpedMd3)->Unit(benchmark::kMicrosecond);

void BM_Register100Md3Models(benchmark::State &state)
{
	RendererExports *re = StartRenderer();
	int firstModel = tr.numModels;
	Hunk_SetMark();
	for (auto _ : state) {
		for (int i = 0; i < 100; i++) {
			char name[64];
			snprintf(name, sizeof(name), "models/bench/m%d.md3", i);
			if (!re->RegisterModel(name)) {
				state.SkipWithError("a model did not load");
				return;
			}
		}
		state.PauseTiming();
		tr.numModels = firstModel;
		Hunk_ClearToMark();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}
BENCHMARK(BM_Register100Md3Models)->Unit(benchmark::kMillisecond);

} // namespace
