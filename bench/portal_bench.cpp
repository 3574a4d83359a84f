// Portal views and shadows, headless on OSMesa at 640 x 480: whole frames of
// a scene with a mirror polygon in view against the same scene turned away
// from it, and 32 closed MD3 boxes over a floor with stencil shadows
// (cg_shadows 2) against none (0).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_renderer.h"
#include "renderer/tr_local.h"
#include "tools/tools.h"

namespace {

const char kShaders[] =
	"bench/opaque\n{\n cull none\n {\n  map $whiteimage\n  rgbGen exactVertex\n }\n}\n"
	"bench/mirror\n{\n portal\n {\n  map $whiteimage\n  blendfunc add\n  rgbGen const ( 0 0 0.2 )\n }\n}\n"
	"bench/box\n{\n {\n  map $whiteimage\n  rgbGen const ( 0 0 1 )\n }\n}\n";

// A closed box of shared vertexes, 20 units a side.
std::string Box()
{
	static const int tris[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
		{2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
	kvjw_tools::Md3Desc d;
	kvjw_tools::Md3FrameDesc frame;
	for (int k = 0; k < 3; k++) {
		frame.mins[k] = -10;
		frame.maxs[k] = 10;
	}
	d.frames.push_back(frame);
	d.tags.emplace_back();
	kvjw_tools::Md3SurfaceDesc s;
	s.name = "box";
	s.shaders.push_back("bench/box");
	std::vector<kvjw_tools::Md3VertexDesc> verts(8);
	for (int i = 0; i < 8; i++) {
		for (int k = 0; k < 3; k++)
			verts[size_t(i)].xyz[k] = (i >> k) & 1 ? 10.0f : -10.0f;
		s.st.push_back({0, 0});
	}
	s.frames.push_back(verts);
	for (const auto &t : tris)
		s.triangles.push_back({t[0], t[1], t[2]});
	d.surfaces.push_back(s);
	std::vector<uint8_t> file = kvjw_tools::BuildMd3(d);
	return std::string(file.begin(), file.end());
}

std::vector<PolyVertex> Quad(float x, float y0, float y1, float z0, float z1, byte r, byte g, byte b)
{
	std::vector<PolyVertex> v(4);
	const float corners[4][2] = {{y0, z0}, {y1, z0}, {y1, z1}, {y0, z1}};
	for (int i = 0; i < 4; i++) {
		VectorSet(v[size_t(i)].xyz, x, corners[i][0], corners[i][1]);
		v[size_t(i)].modulate[0] = r;
		v[size_t(i)].modulate[1] = g;
		v[size_t(i)].modulate[2] = b;
		v[size_t(i)].modulate[3] = 255;
	}
	return v;
}

SceneDefinition Scene(bool turnedAway)
{
	SceneDefinition fd;
	memset(&fd, 0, sizeof(fd));
	fd.width = glConfig.vidWidth;
	fd.height = glConfig.vidHeight;
	fd.fov_x = 90;
	fd.fov_y = 73.739795f;
	fd.viewaxis[0][0] = turnedAway ? -1 : 1;
	fd.viewaxis[1][1] = turnedAway ? -1 : 1;
	fd.viewaxis[2][2] = 1;
	fd.rdflags = SceneNoWorldModel;
	return fd;
}

void BM_MirrorFrame(benchmark::State &state)
{
	RendererExports *re = BenchStartOsmesaRenderer({{"scripts/bench.shader", kShaders}, {"models/bench/box.md3", Box()}});
	if (!re) {
		state.SkipWithError("no OSMesa");
		return;
	}
	bool away = state.range(0) == 0;
	qhandle_t opaque = re->RegisterShader("bench/opaque"), mirror = re->RegisterShader("bench/mirror");
	std::vector<PolyVertex> mirrorQuad = Quad(200, -150, 150, -110, 110, 0, 0, 0);
	std::vector<PolyVertex> red = Quad(120, -40, -20, -10, 10, 255, 0, 0);
	for (auto _ : state) {
		re->BeginFrame(StereoCenter);
		re->ClearScene();
		re->AddPolyToScene(mirror, 4, mirrorQuad.data(), 1);
		re->AddPolyToScene(opaque, 4, red.data(), 1);
		RenderEntity portal{};
		portal.reType = RenderEntityPortalSurface;
		VectorSet(portal.origin, 200, 0, 0);
		VectorCopy(portal.origin, portal.oldorigin);
		re->AddRefEntityToScene(&portal);
		SceneDefinition fd = Scene(away);
		re->RenderScene(&fd);
		re->EndFrame(nullptr, nullptr);
	}
	state.SetLabel(away ? "mirror out of view" : "mirror in view");
}
BENCHMARK(BM_MirrorFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ShadowedBoxesFrame(benchmark::State &state)
{
	RendererExports *re = BenchStartOsmesaRenderer({{"scripts/bench.shader", kShaders}, {"models/bench/box.md3", Box()}});
	if (!re) {
		state.SkipWithError("no OSMesa");
		return;
	}
	Cvar_Set("cg_shadows", state.range(0) ? "2" : "0");
	qhandle_t box = re->RegisterModel("models/bench/box.md3");
	qhandle_t opaque = re->RegisterShader("bench/opaque");
	std::vector<PolyVertex> floor = Quad(0, 0, 0, 0, 0, 200, 200, 200);
	const float corners[4][2] = {{20, -300}, {600, -300}, {600, 300}, {20, 300}};
	for (int i = 0; i < 4; i++)
		VectorSet(floor[size_t(i)].xyz, corners[i][0], corners[i][1], -40);
	for (auto _ : state) {
		VectorSet(tr.sunDirection, 0.3f, 0.2f, 0.93f);
		re->BeginFrame(StereoCenter);
		re->ClearScene();
		re->AddPolyToScene(opaque, 4, floor.data(), 1);
		for (int i = 0; i < 32; i++) {
			RenderEntity e{};
			e.reType = RenderEntityModel;
			e.hModel = box;
			VectorSet(e.origin, 150 + 40 * float(i % 8), -140 + 80 * float(i / 8), 0);
			VectorCopy(e.origin, e.oldorigin);
			e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
			re->AddRefEntityToScene(&e);
		}
		SceneDefinition fd = Scene(false);
		re->RenderScene(&fd);
		re->EndFrame(nullptr, nullptr);
	}
	Cvar_Set("cg_shadows", "1");
	state.SetLabel(state.range(0) ? "cg_shadows 2" : "cg_shadows 0");
}
BENCHMARK(BM_ShadowedBoxesFrame)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
