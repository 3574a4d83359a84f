// The client console: printing 1 MB of mixed text into the ring
// (nanoseconds a character: words, colour codes, long words, line feeds),
// and building one full console panel's draw commands a frame, headless on
// the null renderer.
#include <benchmark/benchmark.h>

#include <string>

#include "client/client_local.h"
#include "core/hooks.h"
#include "tools/tools.h"

namespace {

void StartClient()
{
	static bool started;
	if (started)
		return;
	started = true;
	static std::string home = kvjw_tools::MakeScratchDir("con-print-bench");
	static std::string line = "+set fs_basepath " KVJW_BINARY_DIR "/sample +set fs_homepath " + home +
		" +set com_basegame demojw +set dedicated 0 +set r_glBackend null +set cl_motd 0 +set developer 0";
	Engine_LinkSubsystems();
	Com_Init(line.data());
}

std::string MixedText()
{
	std::string text;
	const char *pieces[] = {"^1player ", "joined the game\n", "some words of an ordinary line ",
		"averyveryverylongwordthatrunsonandonwithoutanyblankatall ", "^7white ^3yellow\n", "x\ty\r\n"};
	for (int i = 0; text.size() < (1u << 20); i++)
		text += pieces[i % 6];
	return text;
}

void BM_ConsolePrint(benchmark::State &state)
{
	StartClient();
	static std::string text = MixedText();
	for (auto _ : state)
		CL_ConsolePrint(text.c_str());
	// Characters a second; seconds a character with the inverted counter.
	state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(text.size()));
	state.counters["s_per_char"] = benchmark::Counter(double(text.size()),
		benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ConsolePrint)->Unit(benchmark::kMillisecond);

void BM_ConsolePanel(benchmark::State &state)
{
	StartClient();
	static std::string text = MixedText();
	CL_ConsolePrint(text.substr(0, 1 << 16).c_str());
	for (auto _ : state) {
		re.BeginFrame(0);
		Con_DrawSolidConsole(1.0f);
		re.EndFrame(nullptr, nullptr);
	}
}
BENCHMARK(BM_ConsolePanel)->Unit(benchmark::kMicrosecond);

} // namespace
