// The SDL device end to end: SDL's disk driver writes every sample the
// callback takes from the ring to a file, so what the mixer painted can be
// read back exactly; the engine process starts its device with the dummy
// driver and survives a sound restart; with no device it goes on silent.
//
// Every sound painted here has constant samples, so each painted frame in
// the file holds the same pair whatever the device's pace, and every other
// frame is the ring's silence.
#include "snd_fixture.h"

#include <array>
#include <cmath>
#include <fstream>
#include <map>

namespace snd_test {
namespace {

#if KVJW_HAVE_SDL

class DiskDeviceTest : public SoundFixture {
protected:
	void SetUp() override
	{
		SoundFixture::SetUp();
		out = root + "/sdlaudio.raw";
		setenv("SDL_AUDIODRIVER", "disk", 1);
		setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
		setenv("SDL_DISKAUDIODELAY", "0", 1);
		test_support::SetCvar("s_volume", "1");
		test_support::SetCvar("s_testsound", "0");
	}
	void TearDown() override
	{
		unsetenv("SDL_DISKAUDIOFILE");
		unsetenv("SDL_DISKAUDIODELAY");
		test_support::SetCvar("s_volume", "0.8");
		test_support::SetCvar("s_testsound", "0");
		SoundFixture::TearDown();
	}
	static void Listen()
	{
		const vec3_t here = {0, 0, 0};
		S_UpdateEntityPosition(0, here);
		S_Respatialize(0, here, axisDefault);
	}
	// Mixes as client frames would for a while, then closes the device so
	// the file is complete; answers how often each frame occurred, as the
	// device's values (a mono device's one value on both sides).
	std::map<std::pair<int, int>, int> Play(int frames)
	{
		for (int i = 0; i < frames; i++) {
			Listen();
			S_Update();
			Sys_Sleep(2);
		}
		int width = dma.samplebits / 8, channels = dma.channels;
		S_Shutdown();
		std::ifstream in(out, std::ios::binary);
		std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		std::map<std::pair<int, int>, int> pairs;
		auto value = [&](size_t at) {
			if (width == 1)
				return int(static_cast<unsigned char>(bytes[at]));
			int16_t v;
			memcpy(&v, &bytes[at], 2);
			return int(v);
		};
		size_t frame = size_t(width * channels);
		for (size_t i = 0; frame && i + frame <= bytes.size(); i += frame) {
			int l = value(i);
			pairs[{l, channels == 2 ? value(i + size_t(width)) : l}]++;
		}
		std::error_code ec;
		fs::remove(out, ec);
		return pairs;
	}
	// The file holds many frames of `expect` and nothing but silence besides.
	static void ExpectOnly(const std::map<std::pair<int, int>, int> &pairs, std::pair<int, int> silence,
		std::pair<int, int> expect, const std::string &what)
	{
		auto found = pairs.find(expect);
		EXPECT_GT(found == pairs.end() ? 0 : found->second, 1000) << what;
		for (const auto &[pair, count] : pairs) {
			if (pair != silence) {
				EXPECT_EQ(pair, expect) << what << ": " << count << " frames of " << pair.first << ", "
				                        << pair.second;
			}
		}
	}
	static int Painted(int sample, int volume)
	{
		return ((sample * volume * 255) >> 8) >> 8;
	}
	std::string out;
};

TEST_F(DiskDeviceTest, SoundsLandOnTheirSideWithTheirGains)
{
	struct Case {
		const char *what;
		std::vector<std::array<float, 3>> sources;
		int left, right;
	} cases[] = {
		{"one loop to the left", {{0, 50, 0}}, 127, 0},
		{"one loop to the right", {{0, -50, 0}}, 0, 127},
		{"two loops to the left, merged", {{0, 50, 0}, {0, 60, 0}}, 254, 0},
		{"three loops, clamped to 255", {{0, 50, 0}, {0, 60, 0}, {0, 70, 0}}, 255, 0},
		{"one loop ahead", {{40, 0, 0}}, 63, 63},
	};
	for (const Case &c : cases) {
		Start();
		WriteWav("sound/hum.wav", kvjw_tools::BuildWav16(1, 22050, std::vector<int16_t>(3000, 8000)));
		SoundHandle h = Register("sound/hum.wav");
		ASSERT_NE(h, SOUND_HANDLE_NONE);
		Listen();
		const vec3_t still = {0, 0, 0};
		for (size_t i = 0; i < c.sources.size(); i++)
			S_AddLoopingSound(10 + int(i), c.sources[i].data(), still, h);
		auto pairs = Play(40);
		ExpectOnly(pairs, {0, 0}, {Painted(8000, c.left), Painted(8000, c.right)}, c.what);
	}
}

TEST_F(DiskDeviceTest, EightBitAndMonoDevices)
{
	struct Case {
		const char *bits, *channels;
		std::pair<int, int> silence, loop;
	} cases[] = {
		// A loop to the left at 127: 3953 at 16 bits.
		{"8", "2", {128, 128}, {(3953 >> 8) + 128, 128}},
		{"16", "1", {0, 0}, {3953, 3953}},  // a mono device hears it whole
		{"8", "1", {128, 128}, {(3953 >> 8) + 128, (3953 >> 8) + 128}},
	};
	for (const Case &c : cases) {
		test_support::SetCvar("s_sdlBits", c.bits);
		test_support::SetCvar("s_sdlChannels", c.channels);
		Start();
		WriteWav("sound/hum.wav", kvjw_tools::BuildWav16(1, 22050, std::vector<int16_t>(3000, 8000)));
		SoundHandle h = Register("sound/hum.wav");
		ASSERT_NE(h, SOUND_HANDLE_NONE);
		Listen();
		const vec3_t left = {0, 50, 0}, still = {0, 0, 0};
		S_AddLoopingSound(10, left, still, h);
		auto pairs = Play(40);
		ExpectOnly(pairs, c.silence, c.loop, std::string(c.bits) + " bits, " + c.channels + " channels");
	}
}

TEST_F(DiskDeviceTest, AStereoSoundKeepsItsSides)
{
	Start();
	std::vector<int16_t> stereo;
	for (int i = 0; i < 3000; i++) {
		stereo.push_back(6000);
		stereo.push_back(-3000);
	}
	WriteWav("sound/pair.wav", kvjw_tools::BuildWav16(2, 22050, stereo));
	SoundHandle h = Register("sound/pair.wav");
	ASSERT_NE(h, SOUND_HANDLE_NONE);
	Listen();
	const vec3_t at = {40, 0, 0}, still = {0, 0, 0};
	S_AddRealLoopingSound(10, at, still, h);
	auto pairs = Play(40);
	ExpectOnly(pairs, {0, 0}, {Painted(6000, 45), Painted(-3000, 45)}, "stereo loop ahead");
}

TEST_F(DiskDeviceTest, TestToneReachesTheFile)
{
	test_support::SetCvar("s_testsound", "1");
	Start();
	auto pairs = Play(40);
	int loudest = 0;
	long long toneFrames = 0;
	for (const auto &[pair, count] : pairs) {
		EXPECT_EQ(pair.first, pair.second);
		loudest = std::max(loudest, std::abs(pair.first));
		if (pair.first)
			toneFrames += count;
	}
	EXPECT_GT(toneFrames, 1000);
	EXPECT_GE(loudest, 19900);
	EXPECT_LE(loudest, 20000);
}

using NoDeviceTest = SoundFixture;

TEST_F(NoDeviceTest, EngineGoesOnWithoutSound)
{
	setenv("SDL_AUDIODRIVER", "nosuchdevice", 1);
	std::string printed = Start();
	EXPECT_NE(printed.find("Open Audio driver failed: No available audio device\n"), std::string::npos) << printed;
	EXPECT_NE(printed.find("Sound initialization failed.\n"), std::string::npos) << printed;
	EXPECT_EQ(S_RegisterSound("sound/feedback/hit.wav", false), SOUND_HANDLE_NONE);
	S_Update();
	S_StartLocalSound(0, 0);
	S_StopAllSounds();
	EXPECT_EQ(si.Update, nullptr);
}

TEST(SoundProcess, DummyDeviceStartsAndSurvivesARestart)
{
	setenv("SDL_AUDIODRIVER", "dummy", 1);
	std::string base = test_support::MakeGameDir("snd-proc", "testgame", "// defaults\n");
	test_support::EngineOptions options;
	options.input = "snd_restart\ns_info\nquit\n";
	options.timeoutMs = 60000;
	test_support::EngineRun run = test_support::RunEngine({"+set", "fs_basepath", base, "+set", "fs_homepath", base,
		"+set", "com_basegame", "testgame", "+set", "dedicated", "0", "+set", "cl_motd", "0"}, options);
	EXPECT_EQ(run.exitCode, 0) << run.output;
	size_t first = run.output.find("Audio now initialized.\n");
	ASSERT_NE(first, std::string::npos) << run.output;
	size_t second = run.output.find("Audio now initialized.\n", first + 1);
	EXPECT_NE(second, std::string::npos) << "snd_restart opened the device again\n" << run.output;
	EXPECT_NE(run.output.find("Sound initialization successful.\n"), std::string::npos) << run.output;
	EXPECT_NE(run.output.find("22050 speed\n", second), std::string::npos) << run.output;
	std::error_code ec;
	fs::remove_all(base, ec);
}

// On a machine with no sound card the audio libraries under SDL report
// their probing to the error stream; a user sees only the engine's lines.
TEST(SoundProcess, NoDeviceStartsQuietly)
{
	setenv("SDL_AUDIODRIVER", "alsa", 1);
	std::string base = test_support::MakeGameDir("snd-quiet", "testgame", "// defaults\n");
	test_support::EngineOptions options;
	options.input = "quit\n";
	options.timeoutMs = 60000;
	test_support::EngineRun run = test_support::RunEngine({"+set", "fs_basepath", base, "+set", "fs_homepath", base,
		"+set", "com_basegame", "testgame", "+set", "dedicated", "0", "+set", "cl_motd", "0"}, options);
	setenv("SDL_AUDIODRIVER", "dummy", 1);
	std::error_code ec;
	fs::remove_all(base, ec);
	EXPECT_EQ(run.exitCode, 0) << run.output;
	if (run.output.find("Audio now initialized.\n") != std::string::npos)
		GTEST_SKIP() << "this machine has a sound device";
	EXPECT_NE(run.output.find("Sound initialization failed.\n"), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find("ALSA lib"), std::string::npos) << run.output;
	EXPECT_EQ(run.output.find("cannot"), std::string::npos) << run.output;
}

#endif

} // namespace
} // namespace snd_test
