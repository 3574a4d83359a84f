// Video capture's cost per frame at 640 x 480 on OSMesa: the renderer's
// video-frame command (reading the frame, then motion JPEG at the default
// quality or the raw rows) against the same empty frame without it, and as
// a share of the 40 ms a frame has at 25 frames a second. The client's
// writer gets the payload through the import slot and drops it here.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench_renderer.h"

namespace {

int64_t payloadBytes;
void CountFrame(const byte *, int size)
{
	payloadBytes += size;
}

// Arg: 0 no capture, 1 raw rows, 2 motion JPEG.
void BM_CaptureFrame(benchmark::State &state)
{
	RendererExports *re = BenchStartOsmesaRenderer();
	if (!re) {
		state.SkipWithError("no OSMesa on this machine");
		return;
	}
	ri.CL_WriteAVIVideoFrame = CountFrame;
	int w = glConfig.vidWidth, h = glConfig.vidHeight;
	std::vector<byte> capture(size_t(w * 3 + 15) * size_t(h) + 15), encode(size_t((w * 3 + 3) & ~3) * size_t(h));
	int mode = int(state.range(0));
	payloadBytes = 0;
	int64_t frames = 0;
	double totalNs = 0;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		re->BeginFrame(StereoCenter);
		if (mode)
			re->TakeVideoFrame(w, h, capture.data(), encode.data(), mode == 2);
		re->EndFrame(nullptr, nullptr);
		totalNs += double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
		frames++;
	}
	double msPerFrame = totalNs / 1e6 / double(frames ? frames : 1);
	state.counters["ms/frame"] = msPerFrame;
	state.counters["share_of_40ms"] = msPerFrame / 40.0;
	state.counters["payload_bytes"] = double(payloadBytes) / double(frames ? frames : 1);
	state.SetLabel(mode == 0 ? "no capture" : mode == 1 ? "raw" : "motion JPEG");
}
BENCHMARK(BM_CaptureFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
