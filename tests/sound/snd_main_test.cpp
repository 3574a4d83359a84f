// The front door: start-up with its backend, the entries with and without a
// backend, the commands, and the window mute.
#include "snd_fixture.h"

namespace snd_test {
namespace {

using FrontDoorTest = SoundFixture;

// Start answers what S_Init and S_BeginRegistration printed together, so the text checks look for
// pieces of one captured string.
TEST_F(FrontDoorTest, StartsTheBaseBackend)
{
	// Asking for OpenAL must change nothing here: s_backend still has to read "base" after the
	// start.
	test_support::SetCvar("s_useOpenAL", "1");
	std::string printed = Start();
	EXPECT_NE(printed.find("------ Initializing Sound ------\n"), std::string::npos);
	EXPECT_NE(printed.find("Sound initialization successful.\n--------------------------------\n"), std::string::npos)
		<< printed;
	EXPECT_NE(printed.find("----- Sound Info -----\n"), std::string::npos);
	EXPECT_NE(printed.find("22050 speed\n"), std::string::npos);
	EXPECT_STREQ(Cvar_VariableString("s_backend"), "base");
	EXPECT_TRUE(S_BackendComplete(si));
	for (const char *cmd : {"play", "music", "stopmusic", "s_list", "s_stop", "s_info"})
		EXPECT_NE(Cmd_FindCommand(cmd), nullptr) << cmd;

	// Shutdown undoes both halves of the start: it takes the commands away again and empties the
	// backend table, so a null si.Update means that sound is off.
	S_Shutdown();
	for (const char *cmd : {"play", "music", "stopmusic", "s_list", "s_stop", "s_info"})
		EXPECT_EQ(Cmd_FindCommand(cmd), nullptr) << cmd;
	EXPECT_EQ(si.Update, nullptr);
}

TEST_F(FrontDoorTest, DisabledSoundAnswersSilently)
{
	// SetUp has already set this to 1, so the change has to come before Start, where S_Init acts
	// on it. TearDown puts the default back for the next test.
	test_support::SetCvar("s_initsound", "0");
	std::string printed = Start();
	EXPECT_NE(printed.find("Sound disabled.\n"), std::string::npos);
	// SetUp wrote this file, so the empty handle comes from sound being disabled and not from a
	// missing file.
	EXPECT_EQ(S_RegisterSound("sound/feedback/hit.wav", false), SOUND_HANDLE_NONE);
	const vec3_t origin = {0, 0, 0};
	S_StartSound(origin, 0, 0, 0);
	S_StartSound(nullptr, 99999, 0, 0);  // no backend: not even checked
	S_Update();
	S_ClearSoundBuffer();
	S_SoundList();
	EXPECT_EQ(Cmd_FindCommand("play"), nullptr);
	EXPECT_EQ(Cmd_FindCommand("s_list"), nullptr);
}

TEST_F(FrontDoorTest, EntriesBeforeInitDoNothing)
{
	// Start is not called in this test, so the entries run with no backend behind them. Apart from
	// this handle nothing is compared: the test passes when each call simply returns.
	EXPECT_EQ(S_RegisterSound("sound/feedback/hit.wav", false), SOUND_HANDLE_NONE);
	const vec3_t v = {1, 2, 3};
	S_AddLoopingSound(5, v, v, 0);
	S_StopLoopingSound(5);
	S_Respatialize(0, v, axisDefault);
	// Ten frames are announced with a null data pointer, so this holds only if the samples are not
	// read.
	S_RawSamples(0, 10, 22050, 2, 1, nullptr, 1.0f, -1);
	S_StartBackgroundTrack("music/a.wav", nullptr);
	S_DisableSounds();
	S_StopAllSounds();
}

TEST(SoundRecords, BackendSlotsKeepTheirOrder)
{
	// Offsets are counted in function pointers, so slot 5 sits at five pointer sizes. A member
	// inserted or moved in SoundBackend shifts those behind it and breaks a check.
	constexpr size_t slot = sizeof(void (*)());
	EXPECT_EQ(offsetof(SoundBackend, Shutdown), 0 * slot);
	EXPECT_EQ(offsetof(SoundBackend, StartSound), 1 * slot);
	EXPECT_EQ(offsetof(SoundBackend, RawSamples), 5 * slot);
	EXPECT_EQ(offsetof(SoundBackend, Respatialize), 11 * slot);
	EXPECT_EQ(offsetof(SoundBackend, RegisterSound), 16 * slot);
	EXPECT_EQ(offsetof(SoundBackend, PrintList), 19 * slot);
	EXPECT_EQ(sizeof(SoundInfo), 24u);
	EXPECT_EQ(offsetof(SoundInfo, dataOffset), 20u);
	EXPECT_EQ(offsetof(SoundChunk, next), 2048u);
}

TEST_F(FrontDoorTest, MissingBackendSlotIsFatal)
{
	// The braces leave each slot null, so the table counts as incomplete until S_Base_Init fills
	// it.
	SoundBackend b{};
	EXPECT_FALSE(S_BackendComplete(b));
	ASSERT_TRUE(S_Base_Init(&b));
	EXPECT_TRUE(S_BackendComplete(b));
	// One empty slot is enough to make the whole table incomplete.
	b.PrintList = nullptr;
	EXPECT_FALSE(S_BackendComplete(b));
	// The backend was started through this local table and not through S_Init, so it is ended
	// through the table's own slot.
	b.Shutdown();
	EXPECT_FALSE(S_Base_Init(nullptr));
}

TEST_F(FrontDoorTest, PlayPlaysHandleZeroAndNotFailures)
{
	Start();
	EXPECT_EQ(Run("play"), "Usage: play <sound filename> [sound filename] [sound filename] ...\n");
	EXPECT_EQ(BusyChannels(), 0);

	// A missing file warns and takes no channel.
	std::string printed = Run("play sound/none.wav");
	EXPECT_NE(printed.find("^3WARNING: could not find sound/none.wav - using default\n"), std::string::npos);
	EXPECT_EQ(BusyChannels(), 0);

	// Handle 0 is a real sound and plays.
	Run("play sound/feedback/hit.wav");
	ASSERT_EQ(BusyChannels(), 1);
	// The first sound started takes the last channel of the array. Its handle is 0, so a test for
	// failure has to compare with SOUND_HANDLE_NONE and not with zero.
	EXPECT_EQ(s_channels[MAX_CHANNELS - 1].sfx, &s_knownSfx[0]);
	EXPECT_EQ(s_channels[MAX_CHANNELS - 1].entityChannel, 6);

	// s_stop frees every channel.
	Run("s_stop");
	EXPECT_EQ(BusyChannels(), 0);
}

TEST_F(FrontDoorTest, MusicUsage)
{
	Start();
	EXPECT_EQ(Run("music"), "Usage: music <musicfile> [loopfile]\n");
	EXPECT_EQ(Run("music a b c"), "Usage: music <musicfile> [loopfile]\n");
	// One failed open gives two warnings, the first about the sound file and the second about the
	// music.
	EXPECT_EQ(Run("music a"), "^3WARNING: Failed to open sound a!\n^3WARNING: couldn't open music file a\n");
	EXPECT_EQ(Run("stopmusic"), "");
}

TEST_F(FrontDoorTest, WindowStateMutes)
{
	Start();
	cvar_t *unfocused = Cvar_Get("com_unfocused", "0", CVAR_ROM);
	cvar_t *minimized = Cvar_Get("com_minimized", "0", CVAR_ROM);
	cvar_t *muted = Cvar_Get("s_muted", "0", CVAR_ROM);
	// The globals are pointed at the variables this test changes, so that S_Update sees the window
	// state set below.
	com_unfocused = unfocused;
	com_minimized = minimized;
	test_support::SetCvar("s_muteWhenUnfocused", "1");
	test_support::SetCvar("com_unfocused", "1");
	S_Update();
	EXPECT_EQ(muted->integer, 1);
	// Muting writes only the integer of s_muted; its string keeps the old value.
	EXPECT_STREQ(muted->string, "0");
	test_support::SetCvar("com_unfocused", "0");
	S_Update();
	EXPECT_EQ(muted->integer, 0);

	// With both mute variables off, a set s_muted is cleared.
	test_support::SetCvar("s_muteWhenUnfocused", "0");
	muted->integer = 1;
	S_Update();
	EXPECT_EQ(muted->integer, 0);
}

TEST_F(FrontDoorTest, StartSoundChecksItsArguments)
{
	Start();
	// A drop disables sound until the client registers again, as its error
	// recovery does.
	auto Drop = [](auto fn) {
		std::string text = test_support::DropMessage(fn);
		S_BeginRegistration();
		return text;
	};
	// A bad entity number is an error that drops, unlike a bad handle further down, so each call
	// goes through Drop to have sound enabled again for the next.
	EXPECT_EQ(Drop([] { S_StartSound(nullptr, 1024, 0, 0); }),
		"S_StartSound: bad entitynum 1024");
	EXPECT_EQ(Drop([] { S_StartSound(nullptr, -1, 0, 0); }), "S_StartSound: bad entitynum -1");
	const vec3_t v = {0, 0, 0};
	EXPECT_EQ(Drop([&] { S_UpdateEntityPosition(1024, v); }),
		"S_UpdateEntityPosition: bad entitynum 1024");
	EXPECT_EQ(Drop([&] { S_AddLoopingSound(-5, v, v, 0); }),
		"S_AddLoopingSound: bad entitynum -5");
	EXPECT_EQ(Drop([&] { S_StopLoopingSound(4096); }),
		"S_StopLoopingSound: bad entitynum 4096");

	// Bad handles only print a line and return, so these calls can run in a row under one capture.
	// Five calls give three lines, because SOUND_HANDLE_NONE is passed over silently.
	test_support::PrintCapture capture;
	S_StartSound(v, 0, 0, 4000);
	S_StartLocalSound(-7, 0);
	S_StartLocalSound(SOUND_HANDLE_NONE, 0);
	S_StartSound(v, 0, 0, SOUND_HANDLE_NONE);
	S_AddLoopingSound(1, v, v, 77);
	EXPECT_EQ(capture.Text(), "^3S_StartSound: handle 4000 out of range\n^3S_StartLocalSound: handle -7 out of range\n"
		"^3S_AddLoopingSound: handle 77 out of range\n");
	EXPECT_EQ(BusyChannels(), 0);

	// A loop of a sound with no samples is ignored with a warning.
	WriteWav("sound/empty.wav", kvjw_tools::BuildWav16(1, 22050, {}));
	SoundHandle h = Register("sound/empty.wav");
	// An empty file still registers and gets a handle; it is the loop calls that refuse it.
	ASSERT_NE(h, SOUND_HANDLE_NONE);
	test_support::PrintCapture loops;
	S_AddLoopingSound(3, v, v, h);
	S_AddRealLoopingSound(4, v, v, h);
	EXPECT_EQ(loops.Text(), "^3WARNING: sound/empty.wav has length 0\n^3WARNING: sound/empty.wav has length 0\n");
	EXPECT_FALSE(loopSounds[3].active);
	EXPECT_FALSE(loopSounds[4].active);
}

TEST_F(FrontDoorTest, LoopSlots)
{
	Start();
	const vec3_t here = {0, 0, 0}, there = {10, 0, 0}, still = {0, 0, 0}, slow = {1, 0, 0}, fast = {1000, 0, 0};
	// Doppler depends on the distance to the listener, so entity 0 is made the listener and placed
	// at the origin first.
	S_Respatialize(0, here, axisDefault);
	S_UpdateEntityPosition(0, here);

	S_AddLoopingSound(5, there, slow, 0);
	EXPECT_TRUE(loopSounds[5].active);
	EXPECT_TRUE(loopSounds[5].kill);
	EXPECT_FALSE(loopSounds[5].doppler);  // 121 / 10000: no shift
	// The scale is the squared distance after one step of velocity, divided by 100 times the
	// present one. Here that is 1010 * 1010 / (100 * 100), about 102, which is capped at 50. A
	// result of 1 or less means no shift.
	S_AddLoopingSound(6, there, fast, 0);
	EXPECT_TRUE(loopSounds[6].doppler);
	EXPECT_EQ(loopSounds[6].dopplerScale, 50.0f);
	S_AddRealLoopingSound(7, there, still, 0);
	EXPECT_TRUE(loopSounds[7].active);
	EXPECT_FALSE(loopSounds[7].kill);

	// A clear ends the one-frame loops, not the lasting one.
	S_ClearLoopingSounds(false);
	EXPECT_FALSE(loopSounds[5].active);
	EXPECT_FALSE(loopSounds[6].active);
	EXPECT_TRUE(loopSounds[7].active);
	S_StopLoopingSound(7);
	EXPECT_FALSE(loopSounds[7].active);
	// The slot was just stopped, so it is filled again to show that a clear with true ends lasting
	// loops as well.
	S_AddRealLoopingSound(7, there, still, 0);
	S_ClearLoopingSounds(true);
	EXPECT_FALSE(loopSounds[7].active);
}

TEST_F(FrontDoorTest, DisableHoldsUntilRegistration)
{
	Start();
	const vec3_t v = {0, 0, 0};
	S_DisableSounds();
	S_StartSound(v, 1, 0, 0);
	EXPECT_EQ(BusyChannels(), 0);
	S_BeginRegistration();
	// The arguments are those of the refused call above, so only the registration in between
	// explains why a channel is taken now.
	S_StartSound(v, 1, 0, 0);
	EXPECT_EQ(BusyChannels(), 1);
	// Registration again keeps the handles.
	EXPECT_EQ(Register("sound/feedback/hit.wav"), 0);
}

} // namespace
} // namespace snd_test
