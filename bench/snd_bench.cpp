// Sound loading: reading a WAV file and resampling it into sample chunks,
// the work every registration and every page-in of a sound goes through;
// and mixing: one second of audio with every channel busy and 32 loops
// heard, reported as the share of one core the mixer takes to keep up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sound/snd_local.h"
#include "tools/tools.h"

namespace {

std::string g_root;

void Set(const char *name, const std::string &value)
{
	Cvar_Get(name, value.c_str(), 0);
	Cvar_Set2(name, value.c_str(), true);
}

// Console, hunk, a file system over a fresh game directory holding one
// second of 16-bit stereo at each of two rates, and sound started.
void EnsureSound()
{
	static bool started;
	if (started)
		return;
	Cvar_Init();
	Cbuf_Init();
	Cmd_Init();
	Com_InitHunkMemory();
	g_root = kvjw_tools::MakeScratchDir("sndbench");
	std::filesystem::create_directories(g_root + "/benchjw/sound");
	kvjw_tools::WriteWholeFile(g_root + "/benchjw/default.cfg", {'/', '/', '\n'});
	for (int rate : {22050, 44100}) {
		std::vector<int16_t> samples(size_t(rate) * 2);
		for (size_t i = 0; i < samples.size(); i++)
			samples[i] = int16_t(i * 37);
		kvjw_tools::WriteWholeFile(g_root + "/benchjw/sound/s" + std::to_string(rate) + ".wav",
			kvjw_tools::BuildWav16(2, uint32_t(rate), samples));
	}
	for (int i = 0; i < 32; i++) {
		std::vector<int16_t> samples(size_t(2000 + 100 * i));
		for (size_t k = 0; k < samples.size(); k++)
			samples[k] = int16_t(k * (i + 3));
		kvjw_tools::WriteWholeFile(g_root + "/benchjw/sound/loop" + std::to_string(i) + ".wav",
			kvjw_tools::BuildWav16(1, 22050, samples));
	}
	Set("fs_basepath", g_root);
	Set("fs_homepath", g_root);
	Set("com_basegame", "benchjw");
	FS_InitFilesystem();
	// SDL's dummy device plays at real-time pace with no sound card.
	setenv("SDL_AUDIODRIVER", "dummy", 0);
	S_Init();
	S_BeginRegistration();
	started = true;
}

void BM_LoadSound(benchmark::State &state)
{
	EnsureSound();
	sfx_t record{};
	Dr_strncpyz(record.name, va("sound/s%d.wav", int(state.range(0))), sizeof(record.name));
	for (auto _ : state) {
		if (!S_LoadSound(&record)) {
			state.SkipWithError("load failed");
			break;
		}
		S_FreeChunkList(&record);
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadSound)->Arg(22050)->Arg(44100);

void BM_MixSecond(benchmark::State &state)
{
	EnsureSound();
	SoundHandle stereo = S_RegisterSound("sound/s22050.wav", false);
	if (stereo == SOUND_HANDLE_NONE) {
		state.SkipWithError("no sound device or sound");
		return;
	}
	S_StopAllSounds();
	const vec3_t here = {0, 0, 0};
	S_UpdateEntityPosition(0, here);
	S_Respatialize(0, here, axisDefault);
	// Channels spread around the listener, each on an entity of its own.
	for (int i = 0; i < MAX_CHANNELS; i++) {
		const vec3_t at = {float(300 * (i % 4) - 450), float(20 * i - 900), 0};
		S_StartSound(at, 100 + i, 1, stereo);
	}
	// 32 loops of distinct sounds are 32 loop channels; every fourth moves.
	char name[MAX_QPATH];
	for (int i = 0; i < 32; i++) {
		Com_sprintf(name, sizeof(name), "sound/loop%d.wav", i);
		SoundHandle h = S_RegisterSound(name, false);
		const vec3_t at = {float(40 * i), float(100 - 10 * i), 0};
		const vec3_t moving = {float(i % 4 == 0 ? 40 * i + 30 : 0), 0, 0};
		S_AddRealLoopingSound(300 + i, at, moving, h);
	}
	S_Respatialize(0, here, axisDefault);
	for (SoundChannel &ch : s_channels)
		ch.startSample = 0;

	double seconds = 0;
	for (auto _ : state) {
		auto t0 = std::chrono::steady_clock::now();
		s_paintedtime = 0;
		SNDDMA_BeginPainting();
		S_PaintChannels(dma.speed);
		SNDDMA_Submit();
		seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
	}
	state.counters["loop_channels"] = numLoopChannels;
	// Seconds of mixing per second of audio.
	state.counters["core_share"] = state.iterations() ? seconds / double(state.iterations()) : 0;
}
BENCHMARK(BM_MixSecond)->Unit(benchmark::kMillisecond);

} // namespace
