// Portal views and shadows, headless on OSMesa at 640 x 480: whole frames of
// a scene with a mirror polygon in view against the same scene turned away
// from it, the same for a built map's room with a mirror in its east wall,
// and 32 closed MD3 boxes over a floor with stencil shadows (cg_shadows 2)
// against none (0).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_renderer.h"
#include "renderer/tr_local.h"
#include "tools/tools.h"

namespace {

// The names have to match those registered below, the box's surface and the map text. bench/opaque
// takes its colour from the vertexes, so the r, g, b given to Quad show; the others have a
// constant one.
const char kShaders[] =
	"bench/opaque\n{\n cull none\n {\n  map $whiteimage\n  rgbGen exactVertex\n }\n}\n"
	"bench/mirror\n{\n portal\n {\n  map $whiteimage\n  blendfunc add\n  rgbGen const ( 0 0 0.2 )\n }\n}\n"
	"bench/box\n{\n {\n  map $whiteimage\n  rgbGen const ( 0 0 1 )\n }\n}\n"
	"bench/wall\n{\n {\n  map $whiteimage\n  rgbGen const ( 0.6 0.5 0.4 )\n }\n}\n"
	"bench/floor\n{\n {\n  map $whiteimage\n  rgbGen const ( 0.3 0.3 0.3 )\n }\n}\n"
	"bench/roommirror\n{\n portal\n {\n  map $whiteimage\n  blendfunc add\n  rgbGen const ( 0 0 0 )\n  depthWrite\n }\n}\n";

// A closed box of shared vertexes, 20 units a side.
std::string Box()
{
	// The bits of a corner's number choose its side: bit 0 for x, bit 1 for y, bit 2 for z, so
	// corner 5 is (10, -10, 10). Two triangles make a side, wound so that their normals point
	// outward. Keep the winding when changing them: each edge is then run once in each direction,
	// as a closed shadow volume needs.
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
		// One texture coordinate will do for all, as the shader's image is plain white.
		s.st.push_back({0, 0});
	}
	// One vertex list for the one frame added above; the two counts go together.
	s.frames.push_back(verts);
	for (const auto &t : tris)
		s.triangles.push_back({t[0], t[1], t[2]});
	d.surfaces.push_back(s);
	std::vector<uint8_t> file = kvjw_tools::BuildMd3(d);
	// Built from a range, not a C string, so that zero bytes in the file are kept.
	return std::string(file.begin(), file.end());
}

// A room 512 x 512 x 256 with a block, its east wall holding a mirror over
// y 128..384, z 32..224, and the mirror's entity.
const char kMirrorRoom[] = R"(shader bench/wall 0 1
shader bench/floor 0 1
shader bench/roommirror 0 1
brushfaces -1
brush -16 -16 -16 528 528 0 1
brush -16 -16 256 528 528 272 0
brush -16 -16 0 0 528 256 0
brush 0 -16 0 512 0 256 0
brush 0 512 0 512 528 256 0
brush 512 0 0 528 128 256 0
brush 512 384 0 528 512 256 0
brush 512 128 0 528 384 32 0
brush 512 128 224 528 384 256 0
brush 512 128 32 528 384 224 2
brush 100 200 0 160 260 96 1
entity {
entity "classname" "worldspawn"
entity }
entity {
entity "classname" "misc_portal_surface"
entity "origin" "500 256 128"
entity }
)";

std::string MirrorRoomFile()
{
	kvjw_tools::MapDesc m;
	std::string error;
	// A failed parse gives an empty map file instead of stopping, so the benchmarks that do not
	// load the map can still run.
	if (!kvjw_tools::ParseMapDesc(kMirrorRoom, &m, &error))
		return "";
	std::vector<uint8_t> file = kvjw_tools::BuildMap(m);
	return std::string(file.begin(), file.end());
}

std::vector<std::pair<std::string, std::string>> BenchFiles()
{
	return {{"scripts/bench.shader", kShaders}, {"models/bench/box.md3", Box()}, {"maps/mirror.bsp", MirrorRoomFile()}};
}

// An upright rectangle in the plane of the given x. The corners go round the edge, not row by row,
// or the polygon would cross itself.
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
	// Zeroing puts the eye at the origin and clears the off-diagonal axis terms, so only the
	// diagonal has to be filled in.
	memset(&fd, 0, sizeof(fd));
	fd.width = glConfig.vidWidth;
	fd.height = glConfig.vidHeight;
	fd.fov_x = 90;
	// Fits 90 degrees across at 640 x 480: 2 * atan(480 / 640) is 73.74 degrees.
	fd.fov_y = 73.739795f;
	// Forward and left are both negated, a half turn about z. Negating just one would mirror the
	// view.
	fd.viewaxis[0][0] = turnedAway ? -1 : 1;
	fd.viewaxis[1][1] = turnedAway ? -1 : 1;
	fd.viewaxis[2][2] = 1;
	fd.rdflags = SceneNoWorldModel;
	return fd;
}

void BM_MirrorFrame(benchmark::State &state)
{
	RendererExports *re = BenchStartOsmesaRenderer(BenchFiles());
	if (!re) {
		state.SkipWithError("no OSMesa");
		return;
	}
	bool away = state.range(0) == 0;
	qhandle_t opaque = re->RegisterShader("bench/opaque"), mirror = re->RegisterShader("bench/mirror");
	// At x 200 the view reaches 200 to each side and 150 up and down, so the whole mirror is in
	// sight. The red quad stands between it and the eye, giving it something to reflect.
	std::vector<PolyVertex> mirrorQuad = Quad(200, -150, 150, -110, 110, 0, 0, 0);
	std::vector<PolyVertex> red = Quad(120, -40, -20, -10, 10, 255, 0, 0);
	for (auto _ : state) {
		re->BeginFrame(StereoCenter);
		re->ClearScene();
		re->AddPolyToScene(mirror, 4, mirrorQuad.data(), 1);
		re->AddPolyToScene(opaque, 4, red.data(), 1);
		// Lies on the mirror's plane, at its centre. With oldorigin equal to origin the view comes
		// from the surface itself, not from a camera elsewhere.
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

// Arg 1: from (300, 256, 128) looking at the mirror; 0: turned away from it.
void BM_MirrorRoomFrame(benchmark::State &state)
{
	RendererExports *re = BenchStartOsmesaRenderer(BenchFiles());
	if (!re) {
		state.SkipWithError("no OSMesa");
		return;
	}
	// The function can be called several times in one process, so the world is loaded only when
	// the renderer has none.
	if (!tr.worldMapLoaded)
		re->LoadWorld("maps/mirror.bsp");
	bool away = state.range(0) == 0;
	RenderEntity portal{};
	portal.reType = RenderEntityPortalSurface;
	// The same place as the misc_portal_surface in the map text, 12 units in front of the mirror
	// at x 512.
	VectorSet(portal.origin, 500, 256, 128);
	VectorCopy(portal.origin, portal.oldorigin);
	for (auto _ : state) {
		re->BeginFrame(StereoCenter);
		re->ClearScene();
		re->AddRefEntityToScene(&portal);
		SceneDefinition fd = Scene(away);
		// Scene sets SceneNoWorldModel; without this reset the room and its mirror would not be
		// drawn.
		fd.rdflags = 0;
		VectorSet(fd.vieworg, 300, 256, 128);
		re->RenderScene(&fd);
		re->EndFrame(nullptr, nullptr);
	}
	state.SetLabel(away ? "mirror out of view" : "mirror in view");
}
BENCHMARK(BM_MirrorRoomFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ShadowedBoxesFrame(benchmark::State &state)
{
	RendererExports *re = BenchStartOsmesaRenderer(BenchFiles());
	if (!re) {
		state.SkipWithError("no OSMesa");
		return;
	}
	Cvar_Set("cg_shadows", state.range(0) ? "2" : "0");
	qhandle_t box = re->RegisterModel("models/bench/box.md3");
	qhandle_t opaque = re->RegisterShader("bench/opaque");
	// Taken for its four vertexes and grey colour only. Quad makes upright rectangles, so the loop
	// below replaces each position to lay the floor flat at z -40, 30 units under the boxes.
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
			// Four rows of eight, the row from integer division: box 13 is in column 5 of row 1,
			// at x 350, y -60.
			VectorSet(e.origin, 150 + 40 * float(i % 8), -140 + 80 * float(i / 8), 0);
			VectorCopy(e.origin, e.oldorigin);
			// The entity starts zeroed, and zero axes would shrink the box to a point.
			e.axis[0][0] = e.axis[1][1] = e.axis[2][2] = 1;
			re->AddRefEntityToScene(&e);
		}
		SceneDefinition fd = Scene(false);
		re->RenderScene(&fd);
		re->EndFrame(nullptr, nullptr);
	}
	// Leaves the cvar at 1, whichever argument ran, so that the choice does not carry over into
	// later benchmarks.
	Cvar_Set("cg_shadows", "1");
	state.SetLabel(state.range(0) ? "cg_shadows 2" : "cg_shadows 0");
}
BENCHMARK(BM_ShadowedBoxesFrame)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
