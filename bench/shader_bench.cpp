// Shader start-up: indexing the script text of 500 generated shaders (the
// size of a large game's scripts) in 25 files, and parsing and finishing
// every one of them, on the renderer's null GL back end.
#include <benchmark/benchmark.h>

#include "bench_renderer.h"

namespace {

constexpr int kShaders = 500;
constexpr int kFiles = 25;

std::string ShaderText(int i)
{
	std::string name = "textures/bench/s" + std::to_string(i);
	return name + "\n{\n\tqer_editorimage " + name + ".tga\n\tsurfaceParm nomarks\n\tcull none\n"
		   "\tdeformVertexes wave 100 sin 0 2 0 0.5\n\t{\n\t\tmap $lightmap\n\t\trgbGen identity\n\t}\n"
		   "\t{\n\t\tmap *white\n\t\tblendfunc filter\n\t\ttcMod scroll 0.1 0.2\n\t\ttcMod scale 2 2\n\t}\n"
		   "\t{\n\t\tmap *white\n\t\tblendfunc add\n\t\trgbGen wave sin 0.5 0.5 0 1 // glow\n\t}\n}\n\n";
}

RendererExports *StartRenderer()
{
	static RendererExports *exports;
	if (exports)
		return exports;
	std::vector<std::pair<std::string, std::string>> files;
	for (int f = 0; f < kFiles; f++) {
		std::string text = "// generated scripts\n";
		for (int i = f; i < kShaders; i += kFiles)
			text += ShaderText(i);
		files.push_back({"scripts/bench" + std::to_string(f) + ".shader", text});
	}
	exports = BenchStartRenderer(files, {{"r_glBackend", "null"}});
	return exports;
}

// Indexing the script files: the shader part of every renderer start.
void BM_IndexShaderScripts(benchmark::State &state)
{
	StartRenderer();
	Hunk_SetMark();
	for (auto _ : state) {
		R_InitShaders();
		Hunk_ClearToMark();
	}
	state.counters["shaders/s"] =
		benchmark::Counter(double(state.iterations()) * kShaders, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IndexShaderScripts)->Unit(benchmark::kMillisecond);

// Indexing, then finding, parsing and finishing all 500 shaders.
void BM_IndexAndParseShaders(benchmark::State &state)
{
	StartRenderer();
	tamselspeedupengine = 1;
	Hunk_SetMark();
	std::vector<std::string> names;
	for (int i = 0; i < kShaders; i++)
		names.push_back("textures/bench/s" + std::to_string(i));
	for (auto _ : state) {
		R_InitShaders();
		for (const std::string &name : names)
			benchmark::DoNotOptimize(R_FindShader(name.c_str(), LightmapByVertex, true));
		Hunk_ClearToMark();
	}
	state.counters["shaders/s"] =
		benchmark::Counter(double(state.iterations()) * kShaders, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IndexAndParseShaders)->Unit(benchmark::kMillisecond);

} // namespace
