// Channels, spatialisation and loops; the painter in every device format;
// raw streams, music and the device ring.
//
// The painter is driven directly from a known clock (s_paintedtime 0) into
// the ring of a real SDL device opened with the dummy driver: the device's
// callback only reads the ring, so what a paint leaves there is exact.
#include "snd_fixture.h"

#include <cmath>

namespace snd_test {
namespace {

// A sound whose every frame is the same, so any frame of it tells its gain.
std::vector<int16_t> Constant(int frames, int channels, int16_t left, int16_t right = 0)
{
	std::vector<int16_t> v;
	for (int i = 0; i < frames; i++) {
		v.push_back(left);
		if (channels == 2)
			v.push_back(right);
	}
	return v;
}

class MixTest : public SoundFixture {
protected:
	void SetUp() override
	{
		SoundFixture::SetUp();
		test_support::SetCvar("s_volume", "1");
		test_support::SetCvar("s_musicvolume", "0.25");
		test_support::SetCvar("s_doppler", "1");
		test_support::SetCvar("s_testsound", "0");
	}
	void TearDown() override
	{
		test_support::SetCvar("s_volume", "0.8");
		test_support::SetCvar("s_sdlMixSamps", "0");
		test_support::SetCvar("s_testsound", "0");
		SoundFixture::TearDown();
	}
	// Started, with the listener entity 0 at the origin looking along x.
	void StartListening()
	{
		Start();
		Listen();
	}
	static void Listen(int entity = 0)
	{
		const vec3_t here = {0, 0, 0};
		S_UpdateEntityPosition(entity, here);
		S_Respatialize(entity, here, axisDefault);
	}
	SoundHandle Sound(const char *name, int channels, const std::vector<int16_t> &samples, int rate = 22050)
	{
		WriteWav(name, kvjw_tools::BuildWav16(uint16_t(channels), uint32_t(rate), samples));
		SoundHandle h = Register(name);
		EXPECT_NE(h, SOUND_HANDLE_NONE) << name;
		return h;
	}
	// One paint from a clock at 0, under the audio lock.
	static void PaintFromZero(int frames)
	{
		s_soundtime = 0;
		s_paintedtime = 0;
		SNDDMA_BeginPainting();
		S_PaintChannels(frames);
		SNDDMA_Submit();
	}
	static int16_t Ring16(int index)
	{
		return reinterpret_cast<const int16_t *>(dma.buffer)[index];
	}
	static int BusyWith(int entity)
	{
		int n = 0;
		for (const SoundChannel &ch : s_channels)
			n += ch.sfx && ch.entityNumber == entity;
		return n;
	}
	// Makes every busy channel look older, as if time had passed.
	static void AgeChannels(int ms)
	{
		for (SoundChannel &ch : s_channels)
			if (ch.sfx)
				ch.allocTime -= ms;
	}
	// Paint value of one sample through a channel of the given volume.
	static int Painted(int sample, int volume)
	{
		int v = (sample * volume * 255) >> 8;
		v >>= 8;
		return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
	}
};

// [SECTION] SPATIALISATION ------------------------------------------------------

TEST_F(MixTest, SpatializationByDistanceAndSide)
{
	StartListening();
	struct Case {
		vec3_t pos;
		int deviceChannels, left, right;
	} cases[] = {
		{{50, 0, 0}, 2, 63, 63},     // ahead within 80 units: half each, no fall-off
		{{0, 100, 0}, 2, 124, 0},    // straight left, 20 units of fall-off
		{{0, -100, 0}, 2, 0, 124},   // straight right
		{{0, 100, 0}, 1, 124, 124},  // a mono device hears both sides alike
		{{1330, 0, 0}, 2, 0, 0},     // silent from 1330 units
		{{5000, 0, 0}, 2, 0, 0},     // and beyond, never negative
		{{0, 0, 0}, 2, 63, 63},      // at the listener
	};
	int saved = dma.channels;
	for (const Case &c : cases) {
		dma.channels = c.deviceChannels;
		int left = -1, right = -1;
		S_SpatializeOrigin(c.pos, 127, &left, &right);
		EXPECT_EQ(left, c.left) << c.pos[0] << " " << c.pos[1] << " on " << c.deviceChannels;
		EXPECT_EQ(right, c.right) << c.pos[0] << " " << c.pos[1] << " on " << c.deviceChannels;
	}
	dma.channels = saved;
}

TEST_F(MixTest, ChannelsTakeSpatialVolumesAndLocalSoundsFullVolume)
{
	StartListening();
	SoundHandle h = Sound("sound/c.wav", 1, Constant(2000, 1, 1000));
	const vec3_t left = {0, 100, 0};
	S_StartSound(left, 5, 1, h);
	S_StartLocalSound(h, 0);
	Listen();
	int seen = 0;
	for (const SoundChannel &ch : s_channels) {
		if (!ch.sfx)
			continue;
		seen++;
		if (ch.entityNumber == 5) {
			EXPECT_EQ(ch.leftVolume, 124);
			EXPECT_EQ(ch.rightVolume, 0);
		} else {
			EXPECT_TRUE(ch.fullVolume);
			EXPECT_EQ(ch.leftVolume, 127);
			EXPECT_EQ(ch.rightVolume, 127);
		}
	}
	EXPECT_EQ(seen, 2);
}

// [SECTION] CHANNEL RULES -------------------------------------------------------

TEST_F(MixTest, CopiesOfOneSoundOnOneEntity)
{
	StartListening();
	SoundHandle h = Sound("sound/long.wav", 1, Constant(22050, 1, 100));
	const vec3_t at = {10, 0, 0};
	struct Case {
		int entity, accepted;
	} cases[] = {{5, 5}, {0, 9}};  // four older copies on others, eight on the listener
	for (const Case &c : cases) {
		S_StopAllSounds();
		S_StartSound(at, c.entity, 1, h);
		S_StartSound(at, c.entity, 1, h);  // within 50 ms: once
		EXPECT_EQ(BusyWith(c.entity), 1);
		for (int i = 0; i < 20; i++) {
			AgeChannels(100);
			S_StartSound(at, c.entity, 1, h);
		}
		EXPECT_EQ(BusyWith(c.entity), c.accepted) << "entity " << c.entity;
	}
}

TEST_F(MixTest, StealingPrefersTheOldestOfTheSameEntity)
{
	StartListening();
	SoundHandle a = Sound("sound/a.wav", 1, Constant(22050, 1, 100));
	SoundHandle b = Sound("sound/b.wav", 1, Constant(22050, 1, 200));
	const vec3_t at = {10, 0, 0};
	for (int i = 0; i < MAX_CHANNELS; i++)
		S_StartSound(at, 100 + i, 1, a);
	ASSERT_EQ(BusyChannels(), MAX_CHANNELS);
	int now = Com_Milliseconds();
	for (int i = 0; i < MAX_CHANNELS; i++)
		s_channels[i].allocTime = now - 5000 + i;
	// Entity 5 holds channels 40 (the oldest of all, but entity channel 7)
	// and 60.
	s_channels[40].entityNumber = 5;
	s_channels[40].entityChannel = CHAN_NO_STEAL;
	s_channels[40].allocTime = now - 9000;
	s_channels[60].entityNumber = 5;

	S_StartSound(at, 5, 1, b);
	EXPECT_EQ(s_channels[60].sfx, &s_knownSfx[b]);
	EXPECT_EQ(s_channels[40].sfx, &s_knownSfx[a]);

	// No other channel of its own: the oldest of any entity but the
	// listener, still passing over entity channel 7.
	S_StartSound(at, 7, 1, b);
	EXPECT_EQ(s_channels[0].sfx, &s_knownSfx[b]);
	EXPECT_EQ(s_channels[0].entityNumber, 7);
	EXPECT_EQ(s_channels[40].sfx, &s_knownSfx[a]);
}

TEST_F(MixTest, NoChannelToStealDropsTheSound)
{
	StartListening();
	SoundHandle a = Sound("sound/a.wav", 1, Constant(22050, 1, 100));
	const vec3_t at = {10, 0, 0};
	for (int i = 0; i < MAX_CHANNELS; i++)
		S_StartSound(at, 100 + i, CHAN_NO_STEAL, a);
	AgeChannels(1000);
	test_support::PrintCapture capture;
	S_StartSound(at, 5, 1, a);
	EXPECT_EQ(capture.Text(), "dropping sound\n");
	EXPECT_EQ(BusyWith(5), 0);
}

TEST_F(MixTest, MixingScheduleAheadOfThePlayPosition)
{
	StartListening();
	ASSERT_EQ(dma.speed, 22050);
	struct Case {
		float elapsedMs;
		int ahead;
	} cases[] = {
		{17, 3748},  // a 60 Hz frame
		{5, 2425},   // short frames count as 11 ms
		{0, 2425},
		{100, 4410}, // at most s_mixahead
	};
	for (const Case &c : cases)
		EXPECT_EQ(S_MixAheadEnd(1000, c.elapsedMs) - 1000, c.ahead) << c.elapsedMs;
	// Never more than the ring holds.
	int saved = dma.samples;
	dma.samples = 2048;
	EXPECT_EQ(S_MixAheadEnd(1000, 100) - 1000, 1024);
	dma.samples = saved;
}

TEST_F(MixTest, RingAllocationFailureLeavesSoundOff)
{
	// The ring is the first thing sound asks the heap for.
	snd_heapAlloc = [](size_t) -> void * { return nullptr; };
	std::string printed = Start();
	EXPECT_NE(printed.find("no memory for an audio ring"), std::string::npos) << printed;
	EXPECT_NE(printed.find("Sound initialization failed.\n"), std::string::npos) << printed;
	EXPECT_EQ(si.Update, nullptr);
	snd_heapAlloc = defaultHeapAlloc;
	S_Shutdown();
	EXPECT_NE(Start().find("Sound initialization successful.\n"), std::string::npos);
}

TEST_F(MixTest, FinishedChannelsReturnAtTheNextMix)
{
#if !KVJW_HAVE_SDL
	GTEST_SKIP() << "no device moves the play position in a build without SDL";
#endif
	StartListening();
	SoundHandle h = Sound("sound/short.wav", 1, Constant(10, 1, 100));
	const vec3_t at = {10, 0, 0};
	S_StartSound(at, 5, 1, h);
	SoundChannel *ch = nullptr;
	for (SoundChannel &c : s_channels)
		if (c.sfx)
			ch = &c;
	ASSERT_NE(ch, nullptr);
	EXPECT_EQ(ch->startSample, START_NEXT_MIX);
	// Give the device time to move, then mix twice: started, then finished.
	for (int i = 0; i < 200 && ch->sfx; i++) {
		Sys_Sleep(5);
		S_Update();
	}
	EXPECT_EQ(ch->sfx, nullptr);
}

// [SECTION] LOOPS ---------------------------------------------------------------

TEST_F(MixTest, LoopsOfOneSoundMergeIntoOneChannel)
{
	StartListening();
	SoundHandle h = Sound("sound/hum.wav", 1, Constant(500, 1, 1000));
	SoundHandle other = Sound("sound/buzz.wav", 1, Constant(500, 1, 1000));
	const vec3_t left = {0, 50, 0}, right = {0, -50, 0}, still = {0, 0, 0};
	S_AddLoopingSound(10, left, still, h);
	S_AddLoopingSound(11, left, still, h);
	S_AddLoopingSound(12, right, still, h);
	S_AddRealLoopingSound(13, left, still, other);
	Listen();
	ASSERT_EQ(numLoopChannels, 2);
	EXPECT_EQ(loop_channels[0].sfx, &s_knownSfx[h]);
	EXPECT_EQ(loop_channels[0].leftVolume, 254);  // 127 + 127
	EXPECT_EQ(loop_channels[0].rightVolume, 127);
	EXPECT_EQ(loop_channels[1].leftVolume, 90);   // a lasting loop is quieter
	EXPECT_EQ(loop_channels[1].rightVolume, 0);

	S_AddLoopingSound(14, left, still, h);
	Listen();
	EXPECT_EQ(loop_channels[0].leftVolume, 255);  // capped

	// Per-frame loops end at the next clear, lasting ones when stopped.
	S_ClearLoopingSounds(false);
	Listen();
	ASSERT_EQ(numLoopChannels, 1);
	EXPECT_EQ(loop_channels[0].sfx, &s_knownSfx[other]);
	S_StopLoopingSound(13);
	Listen();
	EXPECT_EQ(numLoopChannels, 0);
}

TEST_F(MixTest, DopplerScaleOfMovingLoops)
{
	StartListening();
	SoundHandle h = Sound("sound/hum.wav", 1, Constant(500, 1, 1000));
	const vec3_t at = {1, 0, 0};
	struct Case {
		float speed;
		bool doppler;
		float scale;
	} cases[] = {{9, false, 1.0f}, {19, true, 4.0f}, {99, true, 50.0f}};
	for (const Case &c : cases) {
		const vec3_t velocity = {c.speed, 0, 0};
		S_AddLoopingSound(20, at, velocity, h);
		EXPECT_EQ(bool(loopSounds[20].doppler), c.doppler) << c.speed;
		if (c.doppler) {
			EXPECT_FLOAT_EQ(loopSounds[20].dopplerScale, c.scale) << c.speed;
		}
	}
	// With a listener number beyond the slots no slot is read for it.
	const vec3_t here = {0, 0, 0};
	S_Respatialize(5000, here, axisDefault);
	const vec3_t fast = {99, 0, 0};
	S_AddLoopingSound(20, at, fast, h);
	EXPECT_FALSE(loopSounds[20].doppler);
}

TEST_F(MixTest, DopplerPaintsTheAverageOfSkippedFrames)
{
	StartListening();
	std::vector<int16_t> ramp = Ramp(400, 0, 10);
	SoundHandle h = Sound("sound/ramp.wav", 1, ramp);
	const vec3_t at = {10, 0, 0}, still = {0, 0, 0};
	S_AddRealLoopingSound(30, at, still, h);
	Listen();
	ASSERT_EQ(numLoopChannels, 1);
	loop_channels[0].doppler = 1;
	loop_channels[0].dopplerScale = 2.0f;
	int vol = loop_channels[0].leftVolume * 255;
	PaintFromZero(100);
	for (int i = 0; i < 100; i++) {
		// Frames 2i and 2i + 1, averaged.
		float sum = float(ramp[size_t(2 * i)] + ramp[size_t(2 * i + 1)]);
		int expect = int(sum * float(vol) / 512.0f) >> 8;
		ASSERT_EQ(Ring16(2 * i), expect) << i;
	}
}

TEST_F(MixTest, AShortLoopRepeatsAcrossTheBlock)
{
	StartListening();
	std::vector<int16_t> ramp = Ramp(100, 0, 100);
	SoundHandle h = Sound("sound/tick.wav", 1, ramp);
	const vec3_t here = {0, 0, 0}, still = {0, 0, 0};
	S_AddRealLoopingSound(31, here, still, h);
	Listen();
	ASSERT_EQ(numLoopChannels, 1);
	int vol = loop_channels[0].leftVolume;
	EXPECT_EQ(vol, 45);
	PaintFromZero(PAINTBUFFER_SIZE);
	for (int t = 0; t < PAINTBUFFER_SIZE; t++)
		ASSERT_EQ(Ring16(2 * t), Painted(ramp[size_t(t % 100)], vol)) << t;
}

// [SECTION] PAINTING AND TRANSFER -----------------------------------------------

// Raw streams carry their volume already: sample x 256 at volume 1, so a
// queued sample reaches the ring as it is, before clamping.
TEST_F(MixTest, TransferInEveryDeviceFormat)
{
	const std::vector<int16_t> frames = {1000, -500, 20000, -20000, -1000, 32767};
	struct Case {
		const char *bits, *channels;
		float volume;
		std::vector<int> ring;  // the first values the ring holds
	} cases[] = {
		{"16", "2", 1.0f, {1000, -500, 20000, -20000, -1000, 32767}},
		{"16", "2", 2.0f, {2000, -1000, 32767, -32768, -2000, 32767}},
		{"16", "1", 1.0f, {1000, 20000, -1000}},
		{"8", "2", 1.0f, {131, 126, 206, 49, 124, 255}},
		{"8", "1", 2.0f, {135, 255, 120}},
	};
	for (const Case &c : cases) {
		test_support::SetCvar("s_sdlBits", c.bits);
		test_support::SetCvar("s_sdlChannels", c.channels);
		Restart();
		ASSERT_EQ(dma.samplebits, atoi(c.bits));
		ASSERT_EQ(dma.channels, atoi(c.channels));
		s_soundtime = 0;
		S_RawSamples(1, 3, 22050, 2, 2, reinterpret_cast<const byte *>(frames.data()), c.volume, -1);
		PaintFromZero(3);
		for (size_t i = 0; i < c.ring.size(); i++) {
			int got = dma.samplebits == 16 ? Ring16(int(i)) : dma.buffer[i];
			EXPECT_EQ(got, c.ring[i]) << c.bits << " bits, " << c.channels << " channels, value " << i;
		}
	}
}

// s_volume is the menu module's to set: beyond its bound the painter's
// products would leave a signed int; at and below it the audio is the
// formula's.
TEST_F(MixTest, MasterVolumeIsHeldWhereThePaintStaysDefined)
{
	StartListening();
	const int16_t loud = -32768, quiet = 20000;
	SoundHandle h = Sound("sound/loud.wav", 2, Constant(2000, 2, loud, quiet));
	S_StartLocalSound(h, 0);
	Listen();
	SoundChannel *ch = nullptr;
	for (SoundChannel &c : s_channels)
		if (c.sfx)
			ch = &c;
	ASSERT_NE(ch, nullptr);
	ch->startSample = 0;
	ch->leftVolume = ch->rightVolume = 255;   // the spatializer's largest
	auto expected = [](int sample, int vol) {
		int64_t v = (int64_t(sample) * 255 * vol) >> 8;
		v >>= 8;
		return int(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
	};
	const int bound = int(S_VOLUME_MAX * 255.0f);
	EXPECT_GE(bound, 256);
	EXPECT_LE(int64_t(32768) * 255 * bound, int64_t(INT32_MAX));
	const struct {
		const char *volume;
		int painterVolume;
	} cases[] = {
		{"0.5", 127}, {"1", 255}, {"1.00784", 256}, {"1.5", bound}, {"1e30", bound},
		{"-0.5", -127}, {"-1e30", -bound}, {"nan", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.volume);
		test_support::SetCvar("s_volume", c.volume);
		PaintFromZero(4);
		EXPECT_EQ(Ring16(0), expected(loud, c.painterVolume));
		EXPECT_EQ(Ring16(1), expected(quiet, c.painterVolume));
	}
	// A raw stream with a module's huge volume is held too.
	test_support::SetCvar("s_volume", "1");
	s_soundtime = 0;
	const std::vector<int16_t> raw = Constant(4, 2, loud, quiet);
	for (float volume : {1e30f, -1e30f, std::nanf("")}) {
		S_RawSamples(4, 4, 22050, 2, 2, reinterpret_cast<const byte *>(raw.data()), volume, -1);
		s_rawend[4] = 0;
	}
}

TEST_F(MixTest, MuteSilencesChannelsButNotQueuedStreams)
{
	StartListening();
	SoundHandle h = Sound("sound/c.wav", 1, Constant(2000, 1, 1000));
	S_StartLocalSound(h, 0);
	Listen();
	for (SoundChannel &ch : s_channels)
		if (ch.sfx)
			ch.startSample = 0;
	const std::vector<int16_t> raw = Constant(10, 2, 300, 300);
	s_soundtime = 0;
	S_RawSamples(2, 10, 22050, 2, 2, reinterpret_cast<const byte *>(raw.data()), 1.0f, -1);
	PaintFromZero(10);
	EXPECT_EQ(Ring16(0), Painted(1000, 127) + 300);

	s_muted->integer = 1;
	PaintFromZero(10);
	EXPECT_EQ(Ring16(0), 300);
	// Queued while muted: silent too.
	s_soundtime = 0;
	s_rawend[3] = 0;
	S_RawSamples(3, 10, 22050, 2, 2, reinterpret_cast<const byte *>(raw.data()), 1.0f, -1);
	s_rawend[2] = 0;
	PaintFromZero(10);
	EXPECT_EQ(Ring16(0), 0);
	s_muted->integer = 0;
}

TEST_F(MixTest, TestToneReplacesTheMix)
{
	StartListening();
	test_support::SetCvar("s_testsound", "1");
	PaintFromZero(200);
	for (int i = 0; i < 200; i++) {
		int v = int(sinf(float(i) * 0.1f) * 5120000.0f) >> 8;
		ASSERT_EQ(Ring16(2 * i), v) << i;
		ASSERT_EQ(Ring16(2 * i + 1), v) << i;
	}
}

// [SECTION] RAW STREAMS ---------------------------------------------------------

TEST_F(MixTest, RawStreamsResampleAndKeepQueuedAudio)
{
	test_support::SetCvar("developer", "1");
	com_developer = Cvar_Get("developer", "0", 0);
	StartListening();
	// 11025 Hz mono on a 22050 Hz device: every frame twice.
	std::vector<int16_t> ramp = Ramp(100, 1, 1);
	s_soundtime = 0;
	S_RawSamples(4, 100, 11025, 2, 1, reinterpret_cast<const byte *>(ramp.data()), 1.0f, -1);
	EXPECT_EQ(s_rawend[4], 200);
	for (int i = 0; i < 200; i++)
		ASSERT_EQ(s_rawsamples[4][i].left, ramp[size_t(i / 2)] * 256) << i;

	// A stream that fell behind restarts at the clock.
	s_soundtime = 5000;
	S_RawSamples(4, 10, 22050, 2, 1, reinterpret_cast<const byte *>(ramp.data()), 1.0f, -1);
	EXPECT_EQ(s_rawend[4], 5010);

	// More than the ring holds: the rest is dropped, nothing queued is lost.
	std::vector<int16_t> many = Ramp(20000, 0, 1);
	s_soundtime = 0;
	s_rawend[5] = 0;
	test_support::PrintCapture capture;
	S_RawSamples(5, 20000, 22050, 2, 1, reinterpret_cast<const byte *>(many.data()), 1.0f, -1);
	EXPECT_EQ(s_rawend[5], MAX_RAW_SAMPLES);
	EXPECT_EQ(s_rawsamples[5][0].left, 0);
	EXPECT_EQ(s_rawsamples[5][MAX_RAW_SAMPLES - 1].left, (MAX_RAW_SAMPLES - 1) * 256);
	EXPECT_NE(capture.Text().find("S_Base_RawSamples: overflowed 16384 > 0\n"), std::string::npos) << capture.Text();

	// Outside streams, widths and channel counts queue nothing.
	S_RawSamples(129, 10, 22050, 2, 1, reinterpret_cast<const byte *>(ramp.data()), 1.0f, -1);
	S_RawSamples(-1, 10, 22050, 2, 1, reinterpret_cast<const byte *>(ramp.data()), 1.0f, -1);
	s_rawend[6] = 0;
	S_RawSamples(6, 10, 22050, 3, 1, reinterpret_cast<const byte *>(ramp.data()), 1.0f, -1);
	S_RawSamples(6, 10, 22050, 2, 6, reinterpret_cast<const byte *>(ramp.data()), 1.0f, -1);
	EXPECT_EQ(s_rawend[6], 0);
}

// [SECTION] MUSIC ---------------------------------------------------------------

TEST_F(MixTest, MusicPlaysItsIntroThenLoops)
{
	StartListening();
	WriteWav("music/a.wav", kvjw_tools::BuildWav16(2, 22050, Constant(1000, 2, 100, -100)));
	WriteWav("music/b.wav", kvjw_tools::BuildWav16(2, 22050, Constant(300, 2, 200, -200)));
	EXPECT_EQ(Run("music music/a.wav music/b.wav"), "");
	ASSERT_NE(s_backgroundStream, nullptr);
	s_soundtime = 0;
	S_UpdateBackgroundTrack();
	EXPECT_EQ(s_rawend[0], MAX_RAW_SAMPLES);
	int vol = int(256 * 0.25f * 1.0f);
	for (int t = 0; t < MAX_RAW_SAMPLES; t++) {
		int expect = t < 1000 ? 100 : 200;
		ASSERT_EQ(s_rawsamples[0][t].left, expect * vol) << t;
		ASSERT_EQ(s_rawsamples[0][t].right, -expect * vol) << t;
	}
	EXPECT_NE(Run("s_info").find("Background file: music/b.wav\n"), std::string::npos);

	EXPECT_EQ(Run("stopmusic"), "");
	EXPECT_EQ(s_backgroundStream, nullptr);
	EXPECT_EQ(s_rawend[0], 0);
	EXPECT_NE(Run("s_info").find("No background file.\n"), std::string::npos);
}

TEST_F(MixTest, MusicWithoutLoopOrWithAnEmptyLoopStops)
{
	StartListening();
	WriteWav("music/a.wav", kvjw_tools::BuildWav16(2, 22050, Constant(1000, 2, 100, -100)));
	WriteWav("music/empty.wav", kvjw_tools::BuildWav16(2, 22050, {}));
	WriteWav("music/fast.wav", kvjw_tools::BuildWav16(2, 44100, Constant(1000, 2, 100, -100)));

	// The intro loops itself when no loop is named; an empty loop file ends
	// the music instead of being reopened for ever.
	S_StartBackgroundTrack("music/a.wav", "music/empty.wav");
	s_soundtime = 0;
	test_support::PrintCapture capture;
	S_UpdateBackgroundTrack();
	EXPECT_EQ(s_backgroundStream, nullptr);
	EXPECT_EQ(s_rawend[0], 0);
	EXPECT_NE(capture.Text().find("^3WARNING: music file music/empty.wav has no samples\n"), std::string::npos)
		<< capture.Text();

	// Music at another rate warns, and plays at its pitch.
	capture.Clear();
	S_StartBackgroundTrack("music/fast.wav", nullptr);
	EXPECT_EQ(capture.Text(), "^3WARNING: music file music/fast.wav is not 22k stereo\n");
	s_soundtime = 0;
	s_rawend[0] = 0;
	S_UpdateBackgroundTrack();
	EXPECT_EQ(s_rawsamples[0][499].left, 100 * 64);
	EXPECT_EQ(s_rawsamples[0][500].left, 100 * 64);  // 500 pairs per 1000 frames, then the file again

	// Volume 0 stops feeding without closing.
	S_StopBackgroundTrack();
	S_StartBackgroundTrack("music/a.wav", "");
	test_support::SetCvar("s_musicvolume", "0");
	s_soundtime = 0;
	S_UpdateBackgroundTrack();
	EXPECT_NE(s_backgroundStream, nullptr);
	EXPECT_EQ(s_rawend[0], 0);
	S_StopAllSounds();
	EXPECT_EQ(s_backgroundStream, nullptr);
}

// [SECTION] DEVICE RING ---------------------------------------------------------

TEST(SoundRing, LengthsAndDeviceBuffers)
{
	EXPECT_EQ(SNDDMA_DeviceSamples(11025), 256);
	EXPECT_EQ(SNDDMA_DeviceSamples(22050), 512);
	EXPECT_EQ(SNDDMA_DeviceSamples(44100), 1024);
	EXPECT_EQ(SNDDMA_DeviceSamples(48000), 2048);
	EXPECT_EQ(SNDDMA_RingSamples(0, 512, 2), 16384);
	EXPECT_EQ(SNDDMA_RingSamples(3000, 512, 2), 4096);
	// Never less than two device buffers, whatever s_sdlMixSamps says.
	EXPECT_EQ(SNDDMA_RingSamples(1, 512, 2), 2048);
	EXPECT_EQ(SNDDMA_RingSamples(7, 256, 1), 512);
}

TEST_F(MixTest, CallbackWrapsModuloTheRing)
{
	test_support::SetCvar("s_sdlMixSamps", "1");
	Start();
	ASSERT_EQ(dma.samples, 2048);
	int bytes = dma.samples * 2;
	std::vector<byte> out(size_t(bytes) * 2 + 6);
	SNDDMA_BeginPainting();  // the device's own callback waits meanwhile
	for (int i = 0; i < dma.samples; i++)
		reinterpret_cast<int16_t *>(dma.buffer)[i] = int16_t(i);
	int start = SNDDMA_GetDMAPos();
	SNDDMA_AudioCallback(nullptr, out.data(), int(out.size()));
	int end = SNDDMA_GetDMAPos();
	SNDDMA_Submit();
	for (size_t i = 0; i < out.size() / 2; i++) {
		int16_t v;
		memcpy(&v, &out[2 * i], 2);
		ASSERT_EQ(v, int16_t((start + int(i)) % dma.samples)) << i;
	}
	EXPECT_EQ(end, (start + int(out.size() / 2)) % dma.samples);

	// Not running: silence.
	S_Shutdown();
	std::fill(out.begin(), out.end(), byte(7));
	SNDDMA_AudioCallback(nullptr, out.data(), 64);
	EXPECT_EQ(out[0], 0);
	EXPECT_EQ(out[63], 0);
	EXPECT_EQ(out[64], 7);
}

TEST_F(MixTest, RestartKeepsSoundWorking)
{
	StartListening();
	SoundHandle h = Sound("sound/c.wav", 1, Constant(2000, 1, 1000));
	S_StartLocalSound(h, 0);
	WriteWav("music/a.wav", kvjw_tools::BuildWav16(2, 22050, Constant(1000, 2, 100, -100)));
	S_StartBackgroundTrack("music/a.wav", nullptr);
	S_Update();
	// What snd_restart does to the sound system.
	for (int i = 0; i < 3; i++) {
		S_Shutdown();
		EXPECT_EQ(s_backgroundStream, nullptr);  // its file closed with the device
		std::string printed = Start();
		EXPECT_NE(printed.find("Audio now initialized.\n"), std::string::npos) << printed;
		Listen();
		EXPECT_EQ(Register("sound/c.wav"), h);
		S_StartLocalSound(h, 0);
		S_Update();
	}
}

} // namespace
} // namespace snd_test
