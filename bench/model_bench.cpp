// Models: tessellating 200 lerped MD3 entities of 800 vertexes each (one
// frame's work of RB_SurfaceMesh: positions and normals between two frames,
// the normals renormalised); registering 100 MD3 models from the file
// system (reads, the checks of every offset and index, the copy in host
// order, shader lookups); skinning 100 skeletal entities of 2,000 vertexes
// and 60 joints (pose matrices and tessellation, frames lerped), and 100
// MDR entities of 900 vertexes on 20 bones (bones lerped), pacing off. No
// GL drawing is measured.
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
	// Frame 1 shifts the wave by 1.5 radians, so the two frames differ in heights and normals and
	// lerping has real work to do.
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
				// Texture coordinates belong to the surface and not to a frame, so they are added
				// once, during the first frame.
				if (f == 0)
					s.st.push_back({float(c) / kColumns, float(r) / kRows});
			}
		}
		s.frames.push_back(verts);
	}
	for (int r = 0; r + 1 < kRows; r++) {
		for (int c = 0; c + 1 < kColumns; c++) {
			// Each grid cell gives two triangles that share a diagonal. The first cell yields 0,
			// 20, 1 and 1, 20, 21. Stopping one short in both directions keeps k + kColumns + 1
			// inside the sheet.
			int k = r * kColumns + c;
			s.triangles.push_back({k, k + kColumns, k + 1});
			s.triangles.push_back({k + 1, k + kColumns, k + kColumns + 1});
		}
	}
	d.surfaces.push_back(s);
	std::vector<uint8_t> file = kvjw_tools::BuildMd3(d);
	return std::string(file.begin(), file.end());
}

// 2,000 vertexes in three meshes on a chain of 60 joints, two frames.
std::string SkeletalModel()
{
	kvjw_tools::IxmDesc d;
	constexpr int kVerts = 2000, kJoints = 60;
	d.numVertexes = kVerts;
	kvjw_tools::IxmArrayDesc pos{0, 0, 7, 3, {}}, st{1, 0, 7, 2, {}}, nrm{2, 0, 7, 3, {}};
	kvjw_tools::IxmArrayDesc idx{4, 0, 1, 4, {}}, wts{5, 0, 1, 4, {}};
	for (int v = 0; v < kVerts; v++) {
		// Spreads the vertexes evenly along the chain in index order, 33 or 34 to a joint: vertex
		// 100 goes to joint 3 and vertex 1,999 to joint 59.
		int j = v * kJoints / kVerts;
		pos.values.insert(pos.values.end(), {double(v % 40), double(v / 40), double(j)});
		st.values.insert(st.values.end(), {0.5, 0.5});
		nrm.values.insert(nrm.values.end(), {0, 0, 1});
		idx.values.insert(idx.values.end(), {double(j), double(j > 0 ? j - 1 : 0), 0, 0});
		// The byte weights add up to 255, two thirds on the vertex's own joint and one third on
		// the one before it. Joint 0 has none before it and is named twice.
		wts.values.insert(wts.values.end(), {170, 85, 0, 0});
	}
	d.arrays = {pos, st, nrm, idx, wts};
	for (int m = 0; m < 3; m++) {
		// The meshes take 667, 667 and 666 vertexes, starting at 0, 667 and 1,334, which covers
		// all 2,000 without overlap.
		uint32_t first = uint32_t(m * 667), count = m < 2 ? 667 : uint32_t(kVerts - 2 * 667);
		uint32_t firstTri = uint32_t(d.triangles.size());
		// Triangle indexes count from the start of the whole vertex array and not from the mesh,
		// hence the added first.
		for (uint32_t k = 0; k + 2 < count; k++)
			d.triangles.push_back({first + k, first + k + 1, first + k + 2});
		d.meshes.push_back({"part" + std::to_string(m), "models/bench/sheet", first, count, firstTri,
			uint32_t(d.triangles.size()) - firstTri});
	}
	kvjw_tools::IxmPoseDesc pose;
	// The seven set bits stand for the seven channels written per joint below; the number of
	// values in frameData has to agree with them.
	pose.mask = 0x7f;
	for (int c = 0; c < 7; c++) {
		// The same offset and scale are passed to IxmQuantise below and must match. With a step of
		// 1/1024, the value 1.0 lies 3,072 steps above -2.
		pose.offset[c] = -2;
		pose.scale[c] = 1.0f / 1024;
	}
	for (int j = 0; j < kJoints; j++) {
		kvjw_tools::IxmJointDesc joint;
		joint.name = "j" + std::to_string(j);
		// Each joint hangs from the one before it, and joint 0 gets -1 for no parent. This makes
		// the chain as deep as it can be, with each parent listed before its child.
		joint.parent = j - 1;
		joint.translate[2] = 1;
		d.joints.push_back(joint);
		pose.parent = j - 1;
		d.poses.push_back(pose);
	}
	d.numFrames = 2;
	// Values are laid out by frame, then joint, then channel, 840 in all. Only channel 5 differs
	// between the frames, 0 in the first and 0.05 in the second.
	for (int f = 0; f < 2; f++)
		for (int j = 0; j < kJoints; j++)
			for (int c = 0; c < 7; c++)
				d.frameData.push_back(kvjw_tools::IxmQuantise(c == 2 ? 1.0f : c == 6 ? 1.0f : c == 5 ? 0.05f * f : 0, -2,
					1.0f / 1024));
	std::vector<uint8_t> file = kvjw_tools::BuildIxm(d);
	return std::string(file.begin(), file.end());
}

// 900 vertexes of two weights each on 20 bones, two frames.
std::string BoneModel()
{
	kvjw_tools::MdrDesc d;
	d.name = "bones";
	d.numBones = 20;
	for (int f = 0; f < 2; f++) {
		kvjw_tools::MdrFrameDesc frame;
		frame.maxs[0] = frame.maxs[1] = frame.maxs[2] = 40;
		// Three rows of four: an identity rotation with the translation (f, 0, b). Between the
		// frames each bone moves one unit along x.
		for (int b = 0; b < 20; b++)
			frame.bones.push_back({1, 0, 0, float(f), 0, 1, 0, 0, 0, 0, 1, float(b)});
		d.frames.push_back(frame);
	}
	kvjw_tools::MdrSurfaceDesc s;
	s.name = "bones";
	s.shader = "models/bench/sheet";
	for (int v = 0; v < 900; v++) {
		kvjw_tools::MdrVertexDesc vert;
		int b = v % 20;
		vert.weights.push_back({b, 0.75f, {float(v % 30), float(v / 30), 0}});
		// The second bone wraps round, so bone 19 is paired with bone 0. The weights 0.75 and 0.25
		// add up to 1, as a blended position needs.
		vert.weights.push_back({(b + 1) % 20, 0.25f, {float(v % 30), float(v / 30), 0}});
		s.verts.push_back(vert);
	}
	for (int v = 0; v + 2 < 900; v++)
		s.triangles.push_back({v, v + 1, v + 2});
	d.lods.push_back({s});
	std::vector<uint8_t> file = kvjw_tools::BuildMdr(d);
	return std::string(file.begin(), file.end());
}

RendererExports *StartRenderer()
{
	static RendererExports *exports;
	if (exports)
		return exports;
	// The files must all be ready before the start, since they are handed to it. The hundred
	// sheets have the same contents under different names, so each counts as a model of its own.
	std::vector<std::pair<std::string, std::string>> files = {
		{"scripts/bench.shader", "models/bench/sheet\n{\n {\n  map $whiteimage\n }\n}\n"}};
	std::string sheet = SheetModel();
	for (int i = 0; i < 100; i++)
		files.push_back({"models/bench/m" + std::to_string(i) + ".md3", sheet});
	files.push_back({"models/bench/skeleton.ixm", SkeletalModel()});
	files.push_back({"models/bench/bones.mdr", BoneModel()});
	exports = BenchStartRenderer(files, {{"r_glBackend", "null"}, {"r_mode", "3"}, {"r_fullscreen", "0"}});
	return exports;
}

void BM_TessellateLerpedMd3(benchmark::State &state)
{
	RendererExports *re = StartRenderer();
	qhandle_t h = re->RegisterModel("models/bench/m0.md3");
	const Model *mod = R_GetModelByHandle(h);
	// The handle is tested first. The type check then makes sure the casts below read the format
	// they expect.
	if (!h || mod->type != ModelMesh) {
		state.SkipWithError("the model did not load");
		return;
	}
	void *surface = R_Md3FirstSurface(static_cast<const Md3Header *>(mod->md3[0]));
	// Static because backEnd.currentEntity still points to it after the function returns. The
	// library may call the function several times, so the memset clears what an earlier call left.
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
			// Emptying the batch before each entity keeps it from filling up, and makes
			// numVertexes afterwards the count of this entity alone.
			tess.numVertexes = tess.numIndexes = 0;
			RB_SurfaceMesh(surface);
			vertexes += tess.numVertexes;
		}
		benchmark::DoNotOptimize(tess.xyz);
	}
	// Leaves the shared batch empty for whatever uses the renderer next.
	tess.numVertexes = tess.numIndexes = 0;
	state.SetItemsProcessed(vertexes);
	state.counters["entities/s"] = benchmark::Counter(double(state.iterations()) * 200, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TessellateLerpedMd3)->Unit(benchmark::kMicrosecond);

void BM_Register100Md3Models(benchmark::State &state)
{
	RendererExports *re = StartRenderer();
	// The model count and the hunk mark are taken before the first pass. Each pass returns to
	// both, so the models it added do not pile up or get found by name in the next one.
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
		// The rollback is not part of registering, so the timer is stopped. The count goes back
		// before the memory is released, which leaves no counted model pointing into freed memory.
		state.PauseTiming();
		tr.numModels = firstModel;
		Hunk_ClearToMark();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}
BENCHMARK(BM_Register100Md3Models)->Unit(benchmark::kMillisecond);

void BM_SkinSkeletalEntities(benchmark::State &state)
{
	RendererExports *re = StartRenderer();
	qhandle_t h = re->RegisterModel("models/bench/skeleton.ixm");
	const Model *mod = R_GetModelByHandle(h);
	if (!h || mod->type != ModelIxm) {
		state.SkipWithError("the model did not load");
		return;
	}
	const IxmModelData *data = static_cast<const IxmModelData *>(mod->modelData);
	static SceneEntity ent;
	memset(&ent, 0, sizeof(ent));
	ent.e.frame = 1;
	backEnd.currentEntity = &ent;
	tess.shader = tr.defaultShader;
	int64_t vertexes = 0;
	for (auto _ : state) {
		for (int i = 0; i < 100; i++) {
			ent.e.backlerp = float(i) / 100;
			// The surfaces are tessellated one by one with an empty batch each, and their counts
			// add up to the vertexes of the entity. oldframe stays 0 from the memset, so the lerp
			// runs between frames 1 and 0.
			for (int s = 0; s < data->numSurfaces; s++) {
				tess.numVertexes = tess.numIndexes = 0;
				RB_IXMSurfaceAnim(&data->surfaces[s]);
				vertexes += tess.numVertexes;
			}
		}
		benchmark::DoNotOptimize(tess.xyz);
	}
	tess.numVertexes = tess.numIndexes = 0;
	state.SetItemsProcessed(vertexes);
	state.counters["entities/s"] = benchmark::Counter(double(state.iterations()) * 100, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkinSkeletalEntities)->Unit(benchmark::kMillisecond);

void BM_SkinMdrEntities(benchmark::State &state)
{
	RendererExports *re = StartRenderer();
	r_flarePacing = false;
	qhandle_t h = re->RegisterModel("models/bench/bones.mdr");
	const Model *mod = R_GetModelByHandle(h);
	if (!h || mod->type != ModelMdr) {
		state.SkipWithError("the model did not load");
		return;
	}
	const MdrHeader *header = static_cast<const MdrHeader *>(mod->modelData);
	// Offsets are relative to the structure that holds them: ofsLODs counts from the header,
	// ofsSurfaces from the LOD. BoneModel writes one LOD with one surface, so this first surface
	// is the whole model.
	const MdrLod *lod = R_ModelAt<const MdrLod>(header, header->ofsLODs);
	void *surface = R_ModelAt<MdrSurface>(lod, lod->ofsSurfaces);
	static SceneEntity ent;
	memset(&ent, 0, sizeof(ent));
	ent.e.frame = 1;
	backEnd.currentEntity = &ent;
	tess.shader = tr.defaultShader;
	int64_t vertexes = 0;
	for (auto _ : state) {
		for (int i = 0; i < 100; i++) {
			ent.e.backlerp = float(i) / 100;
			tess.numVertexes = tess.numIndexes = 0;
			RB_MDRSurfaceAnim(surface);
			vertexes += tess.numVertexes;
		}
		benchmark::DoNotOptimize(tess.xyz);
	}
	tess.numVertexes = tess.numIndexes = 0;
	// Items are the vertexes really put out; the counter below gives the same work as entities a
	// second.
	state.SetItemsProcessed(vertexes);
	state.counters["entities/s"] = benchmark::Counter(double(state.iterations()) * 100, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkinMdrEntities)->Unit(benchmark::kMillisecond);

} // namespace
