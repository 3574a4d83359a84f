// Shared set-up of the sound tests: the core services sound needs (console
// variables, commands, hunk, a file system over a fresh game directory), and
// the sound system started the way the client starts it (S_Init, then
// S_BeginRegistration), with WAV files written into the game directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sound/snd_local.h"
#include "support/capture.h"
#include "support/test_support.h"
#include "tools/tools.h"

namespace snd_test {

namespace fs = std::filesystem;

// The console and the hunk, once per program.
inline void EnsureCore()
{
	test_support::EnsureConsole();
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
}

// The values of a loaded sound, chunk after chunk.
inline std::vector<int16_t> SoundValues(const sfx_t *sfx)
{
	std::vector<int16_t> out;
	size_t want = size_t(sfx->length) * size_t(sfx->channelCount);
	for (const SoundChunk *c = sfx->chunks; c && out.size() < want; c = c->next)
		for (int i = 0; i < SND_CHUNK_SIZE && out.size() < want; i++)
			out.push_back(c->sampleData[i]);
	return out;
}

inline int ChunkCount(const sfx_t *sfx)
{
	int n = 0;
	for (const SoundChunk *c = sfx->chunks; c; c = c->next)
		n++;
	return n;
}

// Samples of a ramp, so every value tells where it came from.
inline std::vector<int16_t> Ramp(int count, int start = 0, int step = 1)
{
	std::vector<int16_t> v(static_cast<size_t>(count));
	for (int i = 0; i < count; i++)
		v[size_t(i)] = int16_t(start + i * step);
	return v;
}

class SoundFixture : public ::testing::Test {
protected:
	static constexpr const char *kGame = "sndgame";

	void SetUp() override
	{
		EnsureCore();
		// SDL's dummy device plays at real-time pace with no sound card.
		setenv("SDL_AUDIODRIVER", "dummy", 1);
		root = test_support::MakeTempDir("snd");
		test_support::WriteText(root + "/" + kGame + "/default.cfg", "// defaults\n");
		test_support::StartFileSystem(root, root, kGame);
		WriteWav("sound/feedback/hit.wav", kvjw_tools::BuildWav16(1, 22050, Ramp(100)));
		SetDefaults();
	}
	void TearDown() override
	{
		S_Shutdown();
		snd_heapAlloc = defaultHeapAlloc;
		SetDefaults();
		if (FS_Initialized())
			FS_Shutdown(true);
		std::error_code ec;
		fs::remove_all(root, ec);
	}
	static void SetDefaults()
	{
		test_support::SetCvar("s_initsound", "1");
		test_support::SetCvar("s_sdlSpeed", "0");
		test_support::SetCvar("s_sdlChannels", "2");
		test_support::SetCvar("s_sdlBits", "16");
		test_support::SetCvar("com_soundMegs", "8");
		test_support::SetCvar("developer", "0");
	}
	// Starts sound as the client's start of its hunk users does; answers
	// what it printed.
	std::string Start()
	{
		test_support::PrintCapture capture;
		S_Init();
		S_BeginRegistration();
		return capture.Text();
	}
	void Restart()
	{
		S_Shutdown();
		Start();
	}
	void WriteWav(const std::string &qpath, const std::vector<uint8_t> &file)
	{
		test_support::WriteText(root + "/" + kGame + "/" + qpath, std::string(file.begin(), file.end()));
	}
	// Registers a sound; also answers what registration printed.
	SoundHandle Register(const char *name, std::string *printed = nullptr)
	{
		test_support::PrintCapture capture;
		SoundHandle h = S_RegisterSound(name, false);
		if (printed)
			*printed = capture.Text();
		return h;
	}
	std::string Run(const std::string &line)
	{
		test_support::PrintCapture capture;
		Cmd_ExecuteString(line.c_str());
		return capture.Text();
	}
	static int BusyChannels()
	{
		int n = 0;
		for (const SoundChannel &ch : s_channels)
			n += ch.sfx != nullptr;
		return n;
	}

	std::string root;
	void *(*const defaultHeapAlloc)(size_t) = snd_heapAlloc;
};

} // namespace snd_test
