// Sound front door: the console variables and commands of the sound system,
// the choice of backend, and one forwarding entry per backend operation.
//
// Every entry checks its slot and does nothing while it is empty (before
// S_Init, after S_Shutdown, with s_initsound 0 or a device that failed), so
// callers need no test of their own. Main thread only.
#include "sound/snd_local.h"

#include <cstring>

// Routes calls from the rest of the game to whichever backend filled the shared table si. S_Init
// registers the cvars, then the codecs and console commands, then lets a backend fill the table
// and checks that no slot is empty. From then on the entries pass their arguments straight
// through, while S_Update first adjusts muting and S_DeviceFormat reads the device state directly.
// S_Shutdown closes the backend, empties the table and removes the commands, which turns the
// forwarding entries back into no-ops.
SoundBackend si;

// Null until S_Init runs, so code reachable earlier tests the pointer first, as S_UpdateWindowMute
// does. s_useOpenAL is fetched later than the others and is not set when s_initsound is 0.
cvar_t *s_volume, *s_musicVolume, *s_muted, *s_doppler, *s_backend, *s_muteWhenMinimized, *s_muteWhenUnfocused,
	*s_initsound, *s_useOpenAL;

// S_Shutdown removes commands by this list, so it must hold the same names that S_Init adds.
static const char *const s_commandNames[] = {"play", "music", "stopmusic", "s_list", "s_stop", "s_info"};

// [SECTION] FORWARDING ----------------------------------------------------------

void S_StartSound(const vec3_t origin, int entnum, int entchannel, SoundHandle sfx)
{
	if (si.StartSound)
		si.StartSound(origin, entnum, entchannel, sfx);
}

void S_StartLocalSound(SoundHandle sfx, int channelNum)
{
	if (si.StartLocalSound)
		si.StartLocalSound(sfx, channelNum);
}

void S_StartBackgroundTrack(const char *intro, const char *loop)
{
	if (si.StartBackgroundTrack)
		si.StartBackgroundTrack(intro, loop);
}

void S_StopBackgroundTrack()
{
	if (si.StopBackgroundTrack)
		si.StopBackgroundTrack();
}

void S_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
	int entityNum)
{
	if (si.RawSamples)
		si.RawSamples(stream, samples, rate, width, channels, data, volume, entityNum);
}

// Also the handler of the s_stop command, so it has to keep its empty parameter list.
void S_StopAllSounds()
{
	if (si.StopAllSounds)
		si.StopAllSounds();
}

void S_ClearLoopingSounds(bool killall)
{
	if (si.ClearLoopingSounds)
		si.ClearLoopingSounds(killall);
}

void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, SoundHandle sfx)
{
	if (si.AddLoopingSound)
		si.AddLoopingSound(entityNum, origin, velocity, sfx);
}

void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, SoundHandle sfx)
{
	if (si.AddRealLoopingSound)
		si.AddRealLoopingSound(entityNum, origin, velocity, sfx);
}

void S_StopLoopingSound(int entityNum)
{
	if (si.StopLoopingSound)
		si.StopLoopingSound(entityNum);
}

void S_Respatialize(int entityNum, const vec3_t origin, const AxisMatrix axis)
{
	if (si.Respatialize)
		si.Respatialize(entityNum, origin, axis);
}

void S_UpdateEntityPosition(int entityNum, const vec3_t origin)
{
	if (si.UpdateEntityPosition)
		si.UpdateEntityPosition(entityNum, origin);
}

// The window mutes sound when asked to: s_muted's integer follows the
// minimised and unfocused state, its text stays as the user last saw it.
static void S_UpdateWindowMute()
{
	if (!s_muted)
		return;
	// Each condition needs both the user's option and the window state. With s_muteWhenMinimized 1
	// and com_minimized 1 the integer becomes 1; once the window is restored, and no unfocused
	// mute applies, it returns to 0.
	bool minimized = s_muteWhenMinimized && s_muteWhenMinimized->integer && com_minimized && com_minimized->integer;
	bool unfocused = s_muteWhenUnfocused && s_muteWhenUnfocused->integer && com_unfocused && com_unfocused->integer;
	// Writes happen only on a change, so modified is raised once per transition and not every
	// frame.
	if (s_muted->integer && !minimized && !unfocused) {
		s_muted->integer = 0;
		s_muted->modified = 1;
	} else if (!s_muted->integer && (minimized || unfocused)) {
		s_muted->integer = 1;
		s_muted->modified = 1;
	}
}

void S_Update()
{
	// Runs before the backend's update so that a mute change already counts in this frame's mix.
	S_UpdateWindowMute();
	if (si.Update)
		si.Update();
}

void S_DisableSounds()
{
	if (si.DisableSounds)
		si.DisableSounds();
}

void S_BeginRegistration()
{
	if (si.BeginRegistration)
		si.BeginRegistration();
}

SoundHandle S_RegisterSound(const char *name, bool compressed)
{
	if (si.RegisterSound)
		return si.RegisterSound(name, compressed);
	// Zero would not do as the failure result, because it is the handle of a real sound.
	return SOUND_HANDLE_NONE;
}

void S_ClearSoundBuffer()
{
	if (si.ClearSoundBuffer)
		si.ClearSoundBuffer();
}

void S_DeviceFormat(int *rate, int *channels, int *bits)
{
	// One test governs all three results, so a caller gets either a full format or three zeros,
	// never a mixture.
	bool running = s_soundStarted && dma.speed > 0;
	*rate = running ? dma.speed : 0;
	*channels = running ? dma.channels : 0;
	*bits = running ? dma.samplebits : 0;
}

void S_SoundInfo()
{
	if (si.PrintInfo)
		si.PrintInfo();
}

void S_SoundList()
{
	if (si.PrintList)
		si.PrintList();
}

// [SECTION] COMMANDS ------------------------------------------------------------

static void S_Play_f()
{
	if (!si.RegisterSound || !si.StartLocalSound)
		return;
	if (Cmd_Argc() < 2) {
		Com_Printf("Usage: play <sound filename> [sound filename] [sound filename] ...\n");
		return;
	}
	for (int i = 1; i < Cmd_Argc(); i++) {
		// Handle 0 is a sound like any other; only a failure plays nothing.
		SoundHandle h = si.RegisterSound(Cmd_Argv(i), false);
		if (h != SOUND_HANDLE_NONE)
			si.StartLocalSound(h, 6);
	}
}

static void S_Music_f()
{
	if (!si.StartBackgroundTrack)
		return;
	// The count includes the command's own name: "music a" gives 2 and passes a null loop, "music
	// a b" gives 3.
	int c = Cmd_Argc();
	if (c == 2)
		si.StartBackgroundTrack(Cmd_Argv(1), nullptr);
	else if (c == 3)
		si.StartBackgroundTrack(Cmd_Argv(1), Cmd_Argv(2));
	else
		Com_Printf("Usage: music <musicfile> [loopfile]\n");
}

static void S_StopMusic_f()
{
	if (si.StopBackgroundTrack)
		si.StopBackgroundTrack();
}

// [SECTION] LIFECYCLE -----------------------------------------------------------

template <class... Slot> static bool S_AllFilled(Slot... slot)
{
	// Leaving a slot out of the list in S_BackendComplete makes the count differ from
	// SOUND_BACKEND_SLOTS and stops the build.
	static_assert(sizeof...(Slot) == SOUND_BACKEND_SLOTS, "every slot is checked");
	return ((slot != nullptr) && ...);
}

bool S_BackendComplete(const SoundBackend &b)
{
	return S_AllFilled(b.Shutdown, b.StartSound, b.StartLocalSound, b.StartBackgroundTrack, b.StopBackgroundTrack,
		b.RawSamples, b.StopAllSounds, b.ClearLoopingSounds, b.AddLoopingSound, b.AddRealLoopingSound,
		b.StopLoopingSound, b.Respatialize, b.UpdateEntityPosition, b.Update, b.DisableSounds,
		b.BeginRegistration, b.RegisterSound, b.ClearSoundBuffer, b.PrintInfo, b.PrintList);
}

bool S_AL_Init(SoundBackend *)
{
	return false;
}

void S_Init()
{
	Com_Printf("------ Initializing Sound ------\n");
	s_volume = Cvar_Get("s_volume", "0.8", CVAR_ARCHIVE);
	s_musicVolume = Cvar_Get("s_musicvolume", "0.25", CVAR_ARCHIVE);
	s_muted = Cvar_Get("s_muted", "0", CVAR_ROM);
	s_doppler = Cvar_Get("s_doppler", "1", CVAR_ARCHIVE);
	s_backend = Cvar_Get("s_backend", "", CVAR_ROM);
	s_muteWhenMinimized = Cvar_Get("s_muteWhenMinimized", "0", CVAR_ARCHIVE);
	s_muteWhenUnfocused = Cvar_Get("s_muteWhenUnfocused", "0", CVAR_ARCHIVE);
	s_initsound = Cvar_Get("s_initsound", "1", 0);

	// Leaves before codecs, commands and backend are touched; the cvars above exist even with
	// sound off.
	if (!s_initsound->integer) {
		Com_Printf("Sound disabled.\n");
		Com_Printf("--------------------------------\n");
		return;
	}

	S_CodecInit();
	Cmd_AddCommand("play", S_Play_f);
	Cmd_AddCommand("music", S_Music_f);
	Cmd_AddCommand("stopmusic", S_StopMusic_f);
	Cmd_AddCommand("s_list", S_SoundList);
	Cmd_AddCommand("s_stop", S_StopAllSounds);
	Cmd_AddCommand("s_info", S_SoundInfo);

	bool started = false;
	s_useOpenAL = Cvar_Get("s_useOpenAL", "1", CVAR_ARCHIVE);
	if (s_useOpenAL->integer) {
		// S_AL_Init reports false, so control goes on to S_Base_Init and s_backend ends as "base"
		// whatever s_useOpenAL holds.
		started = S_AL_Init(&si);
		Cvar_Set("s_backend", "OpenAL");
	}
	if (!started) {
		started = S_Base_Init(&si);
		Cvar_Set("s_backend", "base");
	}
	// The commands stay registered after this return, and S_Shutdown takes them away.
	if (!started) {
		Com_Printf("Sound initialization failed.\n");
		Com_Printf("--------------------------------\n");
		return;
	}

	// Must come before si.PrintInfo, which is called below without a test of its slot.
	if (!S_BackendComplete(si))
		Com_Error(ErrorFatal, "Sound interface invalid");

	si.PrintInfo();
	Com_Printf("Sound initialization successful.\n");
	Com_Printf("--------------------------------\n");
}

void S_Shutdown()
{
	// The backend has to close before the memset, which wipes the pointer needed to reach it.
	if (si.Shutdown)
		si.Shutdown();
	memset(&si, 0, sizeof(si));
	for (const char *name : s_commandNames)
		Cmd_RemoveCommand(name);
	S_CodecShutdown();
}
