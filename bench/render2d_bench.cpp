// 2D drawing speed, headless on Mesa's software rasteriser (OSMesa): frames
// per second for 1000 stretched pictures a frame through the renderer's
// command list and back end, against the same quads drawn by a minimal GL
// loop on the same context.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_renderer.h"
#include "collision/cm.h"
#include "renderer/tr_local.h"

namespace {

constexpr int kPictures = 1000;

RendererExports *StartRenderer() { return BenchStartOsmesaRenderer(); }

void BM_RendererStretchPics(benchmark::State &state)
{
	RendererExports *re = StartRenderer();
	if (!re) {
		state.SkipWithError("OSMesa is not available");
		return;
	}
	qhandle_t white = re->RegisterShader("*white");
	const float colour[4] = {0.2f, 0.6f, 0.9f, 0.5f};
	for (auto _ : state) {
		re->BeginFrame(StereoCenter);
		re->SetColor(colour);
		for (int i = 0; i < kPictures; i++)
			re->DrawStretchPic(float(i % 40) * 16, float(i / 40) * 16, 24, 24, 0, 0, 1, 1, white);
		re->EndFrame(nullptr, nullptr);
	}
	state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RendererStretchPics)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame in as few GL calls as the fixed-function pipeline allows.
void BM_MinimalGLQuads(benchmark::State &state)
{
	if (!StartRenderer()) {
		state.SkipWithError("OSMesa is not available");
		return;
	}
	RB_SetGL2D();
	GL_Bind(tr.whiteImage);
	for (auto _ : state) {
		glColor4f(0.2f, 0.6f, 0.9f, 0.5f);
		glBegin(GL_QUADS);
		for (int i = 0; i < kPictures; i++) {
			float x = float(i % 40) * 16, y = float(i / 40) * 16;
			glTexCoord2f(0, 0);
			glVertex2f(x, y);
			glTexCoord2f(1, 0);
			glVertex2f(x + 24, y);
			glTexCoord2f(1, 1);
			glVertex2f(x + 24, y + 24);
			glTexCoord2f(0, 1);
			glVertex2f(x, y + 24);
		}
		glEnd();
		glFinish();
		mglSwitchDisplay(mini_CurrentContext);
	}
	state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MinimalGLQuads)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
