// The stage iterators' speed, headless on Mesa's software rasteriser
// (OSMesa): 100,000 vertexes a frame (125 batches of a 20 x 40 grid) fed
// through tess and drawn by each iterator, against the same vertex arrays
// drawn by a minimal GL loop (pointers set, glDrawElements) on the same
// context. The difference is what batching, stage colours, coordinates and
// state cost per vertex.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_renderer.h"
#include "renderer/tr_local.h"

namespace {

constexpr int kColumns = 20, kRows = 40;
constexpr int kBatchVertexes = kColumns * kRows;
constexpr int kBatches = 125;  // 100,000 vertexes
constexpr int kBatchIndexes = (kColumns - 1) * (kRows - 1) * 6;
// A batch is 20 * 40 = 800 vertexes and 19 * 39 * 6 = 4446 indexes. BM_StageIterator copies that
// much straight into tess with no check of its own, so a larger grid has to be stopped here.
static_assert(kBatchVertexes < SHADER_MAX_VERTEXES && kBatchIndexes < SHADER_MAX_INDEXES);

struct Mesh {
	std::vector<float> xyz;        // 4 floats a vertex, as tess holds them
	std::vector<float> normals;    // 4 floats a vertex
	std::vector<float> texCoords;  // 4 floats a vertex: surface st, lightmap st
	std::vector<byte> colours;     // 4 bytes a vertex
	std::vector<int32_t> indexes;  // per batch, numbered from the batch's first vertex
};

// Built on the first call and shared by both benchmarks. The indexes are filled last, so a
// non-empty index list means the whole mesh is ready.
const Mesh &TheMesh()
{
	static Mesh mesh;
	if (!mesh.indexes.empty())
		return mesh;
	int total = kBatches * kBatchVertexes;
	mesh.xyz.resize(size_t(total) * 4);
	mesh.normals.resize(size_t(total) * 4);
	mesh.texCoords.resize(size_t(total) * 4);
	mesh.colours.resize(size_t(total) * 4);
	for (int b = 0; b < kBatches; b++) {
		// Batches lie 25 to a row in 5 rows without overlapping: each is 19 wide and 78 high on a
		// 24 x 90 spacing. Batch 30 starts at left 120, top 90, and the last one ends at 595, 438.
		float left = float(b % 25) * 24, top = float(b / 25) * 90;
		for (int r = 0; r < kRows; r++) {
			for (int c = 0; c < kColumns; c++) {
				size_t v = size_t(b * kBatchVertexes + r * kColumns + c);
				float *p = &mesh.xyz[v * 4];
				p[0] = left + float(c);
				p[1] = top + float(r) * 2;
				p[2] = 0;
				p[3] = 0;
				float *n = &mesh.normals[v * 4];
				n[0] = 0;
				n[1] = 0;
				n[2] = 1;
				n[3] = 0;
				float *st = &mesh.texCoords[v * 4];
				st[0] = float(c) / kColumns;
				st[1] = float(r) / kRows;
				st[2] = st[0] * 0.5f;
				st[3] = st[1] * 0.5f;
				byte *colour = &mesh.colours[v * 4];
				// The factors keep every channel within a byte: at most 19 * 12 = 228, 39 * 6 =
				// 234 and 124 * 2 = 248.
				colour[0] = byte(c * 12);
				colour[1] = byte(r * 6);
				colour[2] = byte(b * 2);
				colour[3] = 255;
			}
		}
	}
	for (int r = 0; r + 1 < kRows; r++) {
		for (int c = 0; c + 1 < kColumns; c++) {
			int k = r * kColumns + c;
			// Two triangles to a grid cell, sharing the diagonal. The first cell gives 0, 20, 1
			// and 1, 20, 21.
			for (int i : {k, k + kColumns, k + 1, k + 1, k + kColumns, k + kColumns + 1})
				mesh.indexes.push_back(i);
		}
	}
	return mesh;
}

bool StartRenderer() { return BenchStartOsmesaRenderer() != nullptr; }

// The shaders the iterators are chosen for, built as finishing would.
enum Kind { SingleStageVertexColour, TwoStagesScrolled, VertexLit, LightmappedMultitexture };

// Each kind has its own static slot, filled on first use; the name doubles as the built flag,
// being empty until then. The renderer must be running first, as the stages take tr.whiteImage.
Shader *BenchShader(Kind kind)
{
	static Shader shaders[4];
	static ShaderStage stages[4][2];
	static TexMod scroll;
	Shader &sh = shaders[kind];
	if (sh.name[0])
		return &sh;
	snprintf(sh.name, sizeof(sh.name), "bench/%d", int(kind));
	sh.sort = SortOpaque;
	sh.cullType = CullTwoSided;
	sh.optimalStageIteratorFunc = StageIteratorGeneric;
	// Both stages get the same defaults, but the second is drawn only by the kind that hooks it
	// into sh.stages and raises the pass count to 2.
	for (ShaderStage &stage : stages[kind]) {
		stage.active = 1;
		stage.bundle[0].image[0] = tr.whiteImage;
		stage.bundle[0].numImageAnimations = 1;
		stage.bundle[0].tcGen = TexCoordGenTexture;
		stage.stateBits = GLS_DEPTHTEST_DISABLE;
		stage.rgbGen = ColorGenVertex;
		stage.alphaGen = AlphaGenVertex;
	}
	sh.stages[0] = &stages[kind][0];
	sh.numUnfoggedPasses = 1;
	switch (kind) {
	case SingleStageVertexColour: break;
	case TwoStagesScrolled:
		scroll.type = TexModScroll;
		scroll.scroll[0] = 0.5f;
		stages[kind][1].bundle[0].numTexMods = 1;
		stages[kind][1].bundle[0].texMods = &scroll;
		stages[kind][1].stateBits = GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE;
		stages[kind][1].rgbGen = ColorGenWave;
		// Base and amplitude of 0.5 swing the sine between 0 and 1, so the added stage runs from
		// black to full brightness.
		stages[kind][1].rgbWave = WaveForm{WaveSin, 0.5f, 0.5f, 0, 1};
		sh.stages[1] = &stages[kind][1];
		sh.numUnfoggedPasses = 2;
		break;
	case VertexLit:
		// The colour now comes from the entity's light that Setup2D fills in, not from the mesh's
		// vertex colours.
		stages[kind][0].rgbGen = ColorGenLightingDiffuse;
		stages[kind][0].alphaGen = AlphaGenIdentity;
		sh.optimalStageIteratorFunc = StageIteratorVertexLitTexture;
		break;
	case LightmappedMultitexture:
		// Copy the bundle before changing it: the assignment replaces the whole struct and would
		// undo a tcGen set earlier. Both textures then go through one stage, so the pass count
		// stays 1.
		stages[kind][0].bundle[1] = stages[kind][0].bundle[0];
		stages[kind][0].bundle[1].tcGen = TexCoordGenLightmap;
		stages[kind][0].bundle[1].isLightmap = 1;
		sh.multitextureEnv = int(GL_MODULATE);
		sh.optimalStageIteratorFunc = StageIteratorLightmappedMultitexture;
		break;
	}
	return &sh;
}

void Setup2D()
{
	RB_SetGL2D();
	backEnd.currentEntity = &backEnd.entity2D;
	SceneEntity &e = backEnd.entity2D;
	// Unit length (0.36 + 0.64 = 1). Against the mesh normals, which all point along +z, the dot
	// product is 0.8.
	VectorSet(e.lightDir, 0, 0.6f, 0.8f);
	VectorSet(e.ambientLight, 40, 40, 40);
	VectorSet(e.directedLight, 180, 160, 140);
	// The same ambient light as above in byte form; change the two together.
	e.ambientLightRGBA[0] = e.ambientLightRGBA[1] = e.ambientLightRGBA[2] = 40;
	e.ambientLightRGBA[3] = 255;
}

void BM_StageIterator(benchmark::State &state)
{
	if (!StartRenderer()) {
		state.SkipWithError("OSMesa is not available");
		return;
	}
	Kind kind = Kind(state.range(0));
	if (kind == LightmappedMultitexture && !drglActiveTextureARB) {
		state.SkipWithError("no second texture unit");
		return;
	}
	const Mesh &mesh = TheMesh();
	Shader *shader = BenchShader(kind);
	Setup2D();
	Cvar_Set("r_primitives", "0");
	for (auto _ : state) {
		for (int b = 0; b < kBatches; b++) {
			RB_BeginSurface(shader, 0);
			// Batch 3 starts at vertex 2400, which is float 9600 in the four-float arrays. The
			// indexes are copied unchanged for each batch because they count from its first
			// vertex.
			size_t first = size_t(b) * kBatchVertexes;
			memcpy(tess.xyz, &mesh.xyz[first * 4], sizeof(vec4_t) * kBatchVertexes);
			memcpy(tess.normal, &mesh.normals[first * 4], sizeof(vec4_t) * kBatchVertexes);
			memcpy(tess.texCoords, &mesh.texCoords[first * 4], sizeof(float) * 4 * kBatchVertexes);
			memcpy(tess.vertexColors, &mesh.colours[first * 4], 4 * size_t(kBatchVertexes));
			memcpy(tess.indexes, mesh.indexes.data(), sizeof(int32_t) * kBatchIndexes);
			tess.numVertexes = kBatchVertexes;
			tess.numIndexes = kBatchIndexes;
			RB_EndSurface();
		}
		// Waits for the drawing to complete, so the rasteriser's work falls inside the measured
		// frame.
		glFinish();
		// No scene is rendered here to set the time, so the clock is moved on by hand, 16 ms a
		// frame.
		backEnd.refdef.floatTime += 0.016f;
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * kBatches * kBatchVertexes);
	state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StageIterator)
	->ArgName("shader")
	->Arg(SingleStageVertexColour)
	->Arg(TwoStagesScrolled)
	->Arg(VertexLit)
	->Arg(LightmappedMultitexture)
	->Unit(benchmark::kMillisecond)
	->UseRealTime();

// The same arrays, batch by batch, with nothing between them and the GL:
// pointers on the mesh itself and one glDrawElements each.
void BM_MinimalGLArrays(benchmark::State &state)
{
	if (!StartRenderer()) {
		state.SkipWithError("OSMesa is not available");
		return;
	}
	const Mesh &mesh = TheMesh();
	Setup2D();
	GL_Bind(tr.whiteImage);
	GL_State(GLS_DEPTHTEST_DISABLE);
	GL_Cull(CullTwoSided);
	// Only the colour and coordinate arrays are switched on here; the vertex array is expected to
	// be enabled already on the renderer's context.
	glEnableClientState(GL_COLOR_ARRAY);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	for (auto _ : state) {
		for (int b = 0; b < kBatches; b++) {
			size_t first = size_t(b) * kBatchVertexes;
			// The stride of 16 bytes steps over the fourth float of each position and, in the next
			// call, over the lightmap coordinates. Moving the pointers to the batch's first vertex
			// lets one index list serve all the batches.
			glVertexPointer(3, GL_FLOAT, 16, &mesh.xyz[first * 4]);
			glTexCoordPointer(2, GL_FLOAT, 16, &mesh.texCoords[first * 4]);
			glColorPointer(4, GL_UNSIGNED_BYTE, 0, &mesh.colours[first * 4]);
			glDrawElements(GL_TRIANGLES, kBatchIndexes, GL_UNSIGNED_INT, mesh.indexes.data());
		}
		glFinish();
	}
	// The context is shared with the renderer, so the arrays enabled above are switched off again
	// for whatever draws next.
	glDisableClientState(GL_COLOR_ARRAY);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	state.SetItemsProcessed(int64_t(state.iterations()) * kBatches * kBatchVertexes);
	state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MinimalGLArrays)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
