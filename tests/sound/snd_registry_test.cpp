// The registry and the sample memory: names and handles, loading into
// chunks with resampling to the device rate, the s_list report, paging under
// a small pool, and the failures of the pool and of loads that cannot fit.
#include "snd_fixture.h"

#include <algorithm>
#include <cstdlib>

namespace snd_test {
namespace {

using RegistryTest = SoundFixture;

TEST_F(RegistryTest, NamesAndHandles)
{
	Start();
	ASSERT_EQ(s_numSfx, 1);
	EXPECT_STREQ(s_knownSfx[0].name, "sound/feedback/hit.wav");
	EXPECT_EQ(Register("sound/feedback/hit.wav"), 0);
	EXPECT_EQ(Register("SOUND/Feedback/HIT.wav"), 0);

	WriteWav("sound/a.wav", kvjw_tools::BuildWav16(1, 22050, Ramp(10)));
	SoundHandle a = Register("sound/a.wav");
	EXPECT_EQ(a, 1);
	EXPECT_EQ(Register("sound/A.WAV"), a);

	struct NameCase {
		std::string name;
		const char *warning;
	};
	const NameCase cases[] = {
		{"", "^3WARNING: Sound name is empty\n"},
		{"sound/" + std::string(58, 'x'), "^3WARNING: Sound name is too long: sound/"},
		{"*falling1.wav", "^3WARNING: Tried to load player sound directly: *falling1.wav\n"},
	};
	for (const NameCase &c : cases) {
		std::string printed;
		EXPECT_EQ(Register(c.name.c_str(), &printed), SOUND_HANDLE_NONE) << c.name;
		EXPECT_EQ(printed.rfind(c.warning, 0), 0u) << printed;
	}
	// 63 characters still name a sound (a missing one).
	std::string longest = "sound/" + std::string(53, 'y') + ".wav";
	ASSERT_EQ(longest.size(), 63u);
	std::string printed;
	EXPECT_EQ(Register(longest.c_str(), &printed), SOUND_HANDLE_NONE);
	EXPECT_NE(printed.find("could not find " + longest), std::string::npos);
	EXPECT_EQ(s_numSfx, 3);
}

TEST_F(RegistryTest, HashFoldsCaseAndSeparators)
{
	EXPECT_EQ(S_HashSFXName("Sound\\A"), S_HashSFXName("sound/a"));
	EXPECT_EQ(S_HashSFXName("sound/a.wav"), S_HashSFXName("sound/a.ogg"));
	// 'a' at 0 and 'b' at 1: 97 * 119 + 98 * 120, modulo 128.
	EXPECT_EQ(S_HashSFXName("ab"), unsigned(97 * 119 + 98 * 120) % 128);
	Start();
	WriteWav("sound/x.wav", kvjw_tools::BuildWav16(1, 22050, Ramp(4)));
	// Same bucket, different records.
	SoundHandle dot = Register("sound/x.wav");
	SoundHandle slash = Register("sound\\x.wav");
	EXPECT_NE(dot, slash);
}

TEST_F(RegistryTest, FailureIsNotHandleZero)
{
	Start();
	std::string printed;
	EXPECT_EQ(Register("sound/missing.wav", &printed), SOUND_HANDLE_NONE);
	EXPECT_EQ(printed,
		"^3WARNING: Failed to load sound sound/missing.wav!\n^3WARNING: could not find sound/missing.wav - using default\n");
	// Every later registration tries again; once the file is there it loads.
	EXPECT_EQ(Register("sound/missing.wav"), SOUND_HANDLE_NONE);
	WriteWav("sound/missing.wav", kvjw_tools::BuildWav16(1, 22050, Ramp(30)));
	SoundHandle h = Register("sound/missing.wav");
	EXPECT_EQ(h, 1);
	EXPECT_EQ(S_SfxForHandle(h)->length, 30);

	// A failed sound started by handle plays nothing; handle 0 plays.
	const vec3_t origin = {0, 0, 0};
	S_StartSound(origin, 3, 0, Register("sound/other-missing.wav"));
	EXPECT_EQ(BusyChannels(), 0);
	S_StartSound(origin, 3, 0, 0);
	EXPECT_EQ(BusyChannels(), 1);
}

TEST_F(RegistryTest, OutOfRecordsIsADropError)
{
	Start();
	char name[MAX_QPATH];
	for (int i = s_numSfx; i < MAX_SFX; i++) {
		snprintf(name, sizeof(name), "sound/n%d.wav", i);
		ASSERT_NE(S_FindName(name), nullptr);
	}
	ASSERT_EQ(s_numSfx, MAX_SFX);
	EXPECT_EQ(test_support::DropMessage([] { S_RegisterSound("sound/one-too-many.wav", false); }),
		"S_FindName: out of sfx_t");
	// Known names still resolve.
	EXPECT_EQ(Register("sound/feedback/hit.wav"), 0);
}

struct LoadCase {
	const char *label;
	int deviceRate;
	int channels;
	int fileRate;
	int frames;
	int wantLength;
};

TEST_F(RegistryTest, LoadsIntoChunksAtTheDeviceRate)
{
	const LoadCase cases[] = {
		{"mono3000", 22050, 1, 22050, 3000, 3000},
		{"stereo1000", 22050, 2, 22050, 1000, 1000},
		{"halfRate", 22050, 1, 11025, 500, 1000},
		{"doubleRate", 22050, 1, 44100, 1000, 500},
		{"stereoHalfRate", 22050, 2, 11025, 301, 602},
		{"stereoDoubleRate", 22050, 2, 44100, 400, 200},
		{"stereoTo44k", 44100, 2, 22050, 100, 200},
		{"oddRate", 22050, 2, 8000, 800, 2205},
	};
	for (const LoadCase &c : cases) {
		SCOPED_TRACE(c.label);
		test_support::SetCvar("s_sdlSpeed", std::to_string(c.deviceRate));
		Restart();
		ASSERT_EQ(dma.speed, c.deviceRate);
		// Left values are positive frame numbers, right ones their negation,
		// so a swapped or torn frame shows.
		std::vector<int16_t> samples;
		for (int f = 0; f < c.frames; f++) {
			samples.push_back(int16_t(f + 1));
			if (c.channels == 2)
				samples.push_back(int16_t(-(f + 1)));
		}
		WriteWav("sound/load.wav", kvjw_tools::BuildWav16(uint16_t(c.channels), uint32_t(c.fileRate), samples));
		SoundHandle h = Register("sound/load.wav");
		ASSERT_NE(h, SOUND_HANDLE_NONE);
		const sfx_t *sfx = S_SfxForHandle(h);
		EXPECT_EQ(sfx->length, c.wantLength);
		EXPECT_EQ(sfx->channelCount, c.channels);
		EXPECT_EQ(sfx->storageMethod, SOUND_16BIT);
		int values = c.wantLength * c.channels;
		EXPECT_EQ(ChunkCount(sfx), (values + SND_CHUNK_SIZE - 1) / SND_CHUNK_SIZE);
		std::vector<int16_t> got = SoundValues(sfx);
		ASSERT_EQ(int(got.size()), values);
		// The source frame steps by the rate ratio in 8 fraction bits.
		int64_t inc = int64_t(256.0f * (float(c.fileRate) / float(c.deviceRate)));
		for (int i = 0; i < c.wantLength; i++) {
			int16_t left = got[size_t(i * c.channels)];
			ASSERT_GE(left, 1) << i;
			ASSERT_LE(left, c.frames) << i;
			ASSERT_EQ(left - 1, std::min<int64_t>((i * inc) >> 8, c.frames - 1)) << i;
			if (c.channels == 2) {
				ASSERT_EQ(got[size_t(i * 2 + 1)], -left) << i;
			}
		}
	}
}

TEST_F(RegistryTest, ExtremeRatesStayInsideTheData)
{
	Start();
	// One sample a second becomes 22050 copies of each frame.
	WriteWav("sound/slow.wav", kvjw_tools::BuildWav16(2, 1, {5, -5, 6, -6}));
	const sfx_t *slow = S_SfxForHandle(Register("sound/slow.wav"));
	ASSERT_NE(slow, nullptr);
	EXPECT_NEAR(slow->length, 2 * 22050, 1);
	std::vector<int16_t> v = SoundValues(slow);
	for (size_t i = 0; i < v.size(); i += 2) {
		ASSERT_TRUE(v[i] == 5 || v[i] == 6) << i;
		ASSERT_EQ(v[i + 1], -v[i]) << i;
	}
	// The largest rate leaves nothing at the device rate.
	WriteWav("sound/fast.wav", kvjw_tools::BuildWav16(1, 0x7fffffff, Ramp(100)));
	const sfx_t *fast = S_SfxForHandle(Register("sound/fast.wav"));
	ASSERT_NE(fast, nullptr);
	EXPECT_EQ(fast->length, 0);
	EXPECT_EQ(fast->chunks, nullptr);
}

TEST_F(RegistryTest, ExactCopiesAndEightBitValues)
{
	Start();
	WriteWav("sound/mono.wav", kvjw_tools::BuildWav16(1, 22050, Ramp(3000, -1500)));
	const sfx_t *mono = S_SfxForHandle(Register("sound/mono.wav"));
	ASSERT_NE(mono, nullptr);
	EXPECT_EQ(mono->length, 3000);
	EXPECT_EQ(ChunkCount(mono), 3);
	EXPECT_EQ(SoundValues(mono), Ramp(3000, -1500));
	EXPECT_EQ(mono->chunks->next->next->sampleData[951], int16_t(-1500 + 2999));

	kvjw_tools::WavFormat f;
	f.bits = 8;
	WriteWav("sound/bytes.wav", kvjw_tools::BuildRiff({kvjw_tools::WavFmtChunk(f), kvjw_tools::WavData8({128, 255, 0, 1})}));
	const sfx_t *bytes = S_SfxForHandle(Register("sound/bytes.wav"));
	ASSERT_NE(bytes, nullptr);
	EXPECT_EQ(SoundValues(bytes), (std::vector<int16_t>{0, 32512, -32768, -32512}));
}

TEST_F(RegistryTest, ListShowsLengthsAndResidency)
{
	Start();
	WriteWav("sound/list.wav", kvjw_tools::BuildWav16(2, 22050, Ramp(2000)));
	ASSERT_EQ(Register("sound/list.wav"), 1);
	Register("sound/gone.wav");
	std::string list = Run("s_list");
	EXPECT_EQ(list.rfind("   100[16bit] : sound/feedback/hit.wav[resident ]\n"
			     "  1000[16bit] : sound/list.wav[resident ]\n"
			     "     0[16bit] : sound/gone.wav[resident ]\n"
			     "Total resident: 1100\n",
		0), 0u) << list;
	int used = 2 * int(sizeof(SoundChunk)) + 1 * int(sizeof(SoundChunk));
	int freeBytes = 8 * SND_CHUNKS_PER_MEG * int(sizeof(SoundChunk)) - used;
	EXPECT_NE(list.find(std::to_string(freeBytes) + " bytes free sound buffer memory, " + std::to_string(used) +
		" total used\n"), std::string::npos) << list;
}

class PagingTest : public SoundFixture {
protected:
	// 1536 chunks: room for 1572864 mono samples.
	void SetUp() override
	{
		SoundFixture::SetUp();
		test_support::SetCvar("com_soundMegs", "1");
		Start();
	}
	SoundHandle LoadMono(const char *name, int frames)
	{
		WriteWav(name, kvjw_tools::BuildWav16(1, 22050, Ramp(frames, 0, 0)));
		return Register(name);
	}
};

TEST_F(PagingTest, LeastRecentlyUsedSoundsArePagedOut)
{
	const int frames = 600 * 1024;  // 600 chunks each: two fit, three do not
	SoundHandle a = LoadMono("sound/a.wav", frames);
	SoundHandle b = LoadMono("sound/b.wav", frames);
	ASSERT_EQ(a, 1);
	ASSERT_EQ(b, 2);
	// Distinct times of last use, a the oldest.
	s_knownSfx[a].lastUsed -= 3000;
	s_knownSfx[b].lastUsed -= 2000;
	s_knownSfx[0].lastUsed -= 1000;
	SoundHandle c = LoadMono("sound/c.wav", frames);
	ASSERT_EQ(c, 3);
	EXPECT_FALSE(s_knownSfx[a].resident);
	EXPECT_EQ(s_knownSfx[a].chunks, nullptr);
	EXPECT_TRUE(s_knownSfx[b].resident);
	EXPECT_TRUE(s_knownSfx[0].resident);
	EXPECT_EQ(ChunkCount(&s_knownSfx[c]), 600);

	std::string list = Run("s_list");
	EXPECT_NE(list.find("614400[16bit] : sound/a.wav[paged out]\n"), std::string::npos) << list;
	EXPECT_NE(list.find("614400[16bit] : sound/c.wav[resident ]\n"), std::string::npos) << list;

	// Starting the paged-out sound brings it back and pages out the oldest
	// of the others (b), never c, which was just used.
	s_knownSfx[c].lastUsed -= 500;
	const vec3_t origin = {0, 0, 0};
	S_StartSound(origin, 1, 0, a);
	EXPECT_TRUE(s_knownSfx[a].resident);
	EXPECT_EQ(ChunkCount(&s_knownSfx[a]), 600);
	EXPECT_FALSE(s_knownSfx[b].resident);
	EXPECT_TRUE(s_knownSfx[c].resident);
	EXPECT_EQ(BusyChannels(), 1);
}

TEST_F(PagingTest, OldestChoiceAndRecordZero)
{
	SoundHandle a = LoadMono("sound/a.wav", 10);
	SoundHandle b = LoadMono("sound/b.wav", 10);
	s_knownSfx[a].lastUsed -= 100;
	s_knownSfx[b].lastUsed -= 200;
	EXPECT_TRUE(S_FreeOldestSound());
	EXPECT_FALSE(s_knownSfx[b].resident);
	EXPECT_TRUE(S_FreeOldestSound());
	EXPECT_FALSE(s_knownSfx[a].resident);
	// With none of the others resident, record 0 goes.
	EXPECT_TRUE(S_FreeOldestSound());
	EXPECT_FALSE(s_knownSfx[0].resident);
	// Nothing resident: nothing to page out, and no chunk freed twice.
	int freeChunks = SND_FreeChunks();
	EXPECT_FALSE(S_FreeOldestSound());
	EXPECT_EQ(SND_FreeChunks(), freeChunks);
	EXPECT_EQ(freeChunks, SND_CHUNKS_PER_MEG);
}

TEST_F(PagingTest, TheSoundBeingLoadedIsNeverPagedOut)
{
	// Only record 0 is resident, and it is the one loading.
	s_loadingSfx = &s_knownSfx[0];
	EXPECT_FALSE(S_FreeOldestSound());
	EXPECT_TRUE(s_knownSfx[0].resident);
	EXPECT_NE(s_knownSfx[0].chunks, nullptr);
	s_loadingSfx = nullptr;
}

TEST_F(PagingTest, ASoundLargerThanThePoolFails)
{
	SoundHandle small = LoadMono("sound/small.wav", 5000);
	ASSERT_NE(small, SOUND_HANDLE_NONE);
	int freeChunks = SND_FreeChunks();
	std::string printed;
	WriteWav("sound/huge.wav", kvjw_tools::BuildWav16(1, 22050, Ramp(SND_CHUNKS_PER_MEG * SND_CHUNK_SIZE + 1, 0, 0)));
	EXPECT_EQ(Register("sound/huge.wav", &printed), SOUND_HANDLE_NONE);
	EXPECT_EQ(printed, "^3WARNING: sound/huge.wav is too large for the sound memory (com_soundMegs 1)\n"
			   "^3WARNING: could not find sound/huge.wav - using default\n");
	// Nothing else was paged out for it, and nothing was lost.
	EXPECT_TRUE(s_knownSfx[small].resident);
	EXPECT_EQ(SND_FreeChunks(), freeChunks);
	const sfx_t *huge = &s_knownSfx[s_numSfx - 1];
	EXPECT_TRUE(huge->isDefault);
	EXPECT_EQ(huge->chunks, nullptr);

	// Started by a module that kept its handle from before, it plays nothing.
	const vec3_t origin = {0, 0, 0};
	S_StartSound(origin, 1, 0, SoundHandle(s_numSfx - 1));
	EXPECT_EQ(BusyChannels(), 0);

	// A pool exactly filled by one sound works (everything else paged out).
	SoundHandle full = LoadMono("sound/full.wav", SND_CHUNKS_PER_MEG * SND_CHUNK_SIZE);
	ASSERT_NE(full, SOUND_HANDLE_NONE);
	EXPECT_EQ(ChunkCount(&s_knownSfx[full]), SND_CHUNKS_PER_MEG);
	EXPECT_EQ(SND_FreeChunks(), 0);
	EXPECT_FALSE(s_knownSfx[small].resident);
}

TEST_F(PagingTest, ALoadThatRunsOutOfChunksGivesThemBack)
{
	// All but two chunks taken outside the registry: nothing can be paged
	// out, and the sound needs three.
	std::vector<SoundChunk *> held;
	for (SoundChunk *c; (c = SND_malloc());)
		held.push_back(c);
	ASSERT_EQ(int(held.size()), SND_CHUNKS_PER_MEG);
	EXPECT_FALSE(s_knownSfx[0].resident);
	for (int i = 0; i < 2; i++) {
		SND_free(held.back());
		held.pop_back();
	}
	WriteWav("sound/starved.wav", kvjw_tools::BuildWav16(1, 22050, Ramp(3000)));
	std::string printed;
	EXPECT_EQ(Register("sound/starved.wav", &printed), SOUND_HANDLE_NONE);
	EXPECT_EQ(printed, "^3WARNING: no sound memory left for sound/starved.wav (com_soundMegs 1)\n"
			   "^3WARNING: could not find sound/starved.wav - using default\n");
	EXPECT_EQ(SND_FreeChunks(), 2);
	EXPECT_EQ(s_knownSfx[s_numSfx - 1].chunks, nullptr);

	for (SoundChunk *c : held)
		SND_free(c);
	SoundHandle h = Register("sound/starved.wav");
	ASSERT_NE(h, SOUND_HANDLE_NONE);
	EXPECT_EQ(ChunkCount(&s_knownSfx[h]), 3);
	EXPECT_EQ(SND_FreeChunks(), SND_CHUNKS_PER_MEG - 3);
}

int g_allocCalls;
int g_refuseCall;

void *RefusingAlloc(size_t bytes)
{
	return ++g_allocCalls == g_refuseCall ? nullptr : malloc(bytes);
}

TEST_F(RegistryTest, PoolFailuresLeaveSoundDisabled)
{
	struct Case {
		const char *label;
		const char *megs;
		int refuseCall;
		const char *message;
	};
	const Case cases[] = {
		// Call 1 is the device ring.
		{"pool", "8", 2, "^1ERROR: Could not allocate 25"},
		{"scratch", "8", 3, "^1ERROR: Could not allocate the sound decoding scratch: sound disabled\n"},
		{"zeroMegs", "0", 0, "^1ERROR: com_soundMegs 0 gives no usable sound memory: sound disabled\n"},
		{"negativeMegs", "-3", 0, "^1ERROR: com_soundMegs -3 gives no usable sound memory: sound disabled\n"},
		{"overflowMegs", "100000", 0, "^1ERROR: com_soundMegs 100000 gives no usable sound memory: sound disabled\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		S_Shutdown();
		test_support::SetCvar("com_soundMegs", c.megs);
		g_allocCalls = 0;
		g_refuseCall = c.refuseCall;
		snd_heapAlloc = RefusingAlloc;
		std::string printed = Start();
		snd_heapAlloc = defaultHeapAlloc;
		EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
		EXPECT_FALSE(SND_Ready());
		EXPECT_EQ(S_RegisterSound("sound/feedback/hit.wav", false), SOUND_HANDLE_NONE);
		Run("play sound/feedback/hit.wav");
		const vec3_t origin = {0, 0, 0};
		S_StartSound(origin, 1, 0, 0);
		EXPECT_EQ(BusyChannels(), 0);
		S_Update();
		Run("s_list");
	}
	// A later registration with memory to be had starts sound after all.
	test_support::SetCvar("com_soundMegs", "1");
	S_BeginRegistration();
	EXPECT_TRUE(SND_Ready());
	EXPECT_EQ(S_RegisterSound("sound/feedback/hit.wav", false), 0);
}

TEST_F(RegistryTest, ShutdownResetsTheRegistry)
{
	Start();
	WriteWav("sound/a.wav", kvjw_tools::BuildWav16(1, 22050, Ramp(10)));
	WriteWav("sound/b.wav", kvjw_tools::BuildWav16(1, 22050, Ramp(10)));
	EXPECT_EQ(Register("sound/a.wav"), 1);
	Restart();
	EXPECT_EQ(s_numSfx, 1);
	EXPECT_EQ(Register("sound/b.wav"), 1);
	EXPECT_EQ(Register("sound/a.wav"), 2);
}

} // namespace
} // namespace snd_test
