// Sound loading: reading a WAV file and resampling it into sample chunks,
// the work every registration and every page-in of a sound goes through.
#include <benchmark/benchmark.h>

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
	char templ[] = "/tmp/kvjw-sndbench-XXXXXX";
	g_root = mkdtemp(templ);
	std::atexit([] {
		std::error_code ec;
		std::filesystem::remove_all(g_root, ec);
	});
	std::filesystem::create_directories(g_root + "/benchjw/sound");
	kvjw_tools::WriteWholeFile(g_root + "/benchjw/default.cfg", {'/', '/', '\n'});
	for (int rate : {22050, 44100}) {
		std::vector<int16_t> samples(size_t(rate) * 2);
		for (size_t i = 0; i < samples.size(); i++)
			samples[i] = int16_t(i * 37);
		kvjw_tools::WriteWholeFile(g_root + "/benchjw/sound/s" + std::to_string(rate) + ".wav",
			kvjw_tools::BuildWav16(2, uint32_t(rate), samples));
	}
	Set("fs_basepath", g_root);
	Set("fs_homepath", g_root);
	Set("com_basegame", "benchjw");
	FS_InitFilesystem();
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

} // namespace
