// Sound: the one public interface of the sound system.
//
// The client, the client-game and user-interface modules (through the
// client's system calls), the cinematic player and the file system call the
// entries below. Each forwards to the running backend and does nothing (or
// answers the failure result) while none runs: before S_Init, after
// S_Shutdown, with s_initsound 0 or when the device failed to start.
//
// Sections (search for "[SECTION]"):
//   HANDLES, LIFECYCLE, SOUNDS, LOOPS, LISTENER, STREAMS, REPORTS
//   (all in snd_main.cpp; the backend behind them is snd_dma.cpp, snd_mix.cpp,
//   snd_mem.cpp, snd_codec.cpp, snd_codec_wav.cpp and sdl_snd.cpp, described in
//   sound/snd_local.h)
#pragma once

#include "core/core.h"

// [SECTION] HANDLES -------------------------------------------------------------

// An index into the sound registry. Handle 0 is the first sound registered
// after the registry is reset ("sound/feedback/hit.wav") and plays like any
// other; a registration that fails answers SOUND_HANDLE_NONE, which plays
// nothing wherever it is passed.
typedef int32_t SoundHandle;
constexpr SoundHandle SOUND_HANDLE_NONE = -1;

// [SECTION] LIFECYCLE -----------------------------------------------------------

void S_Init();
void S_Shutdown();
// Each client frame: keeps s_muted in step with the window, then mixes.
void S_Update();
// Stops everything and refuses new sounds until the next registration.
void S_DisableSounds();
// Starts (or keeps) the registry; sounds play from here on.
void S_BeginRegistration();
void S_StopAllSounds();
// Stops every channel and loop and silences the device ring. The file system
// calls it (through its seam) before blocking writes.
void S_ClearSoundBuffer();

// [SECTION] SOUNDS --------------------------------------------------------------

SoundHandle S_RegisterSound(const char *name, bool compressed);
// origin null: the sound follows entity entnum (0..1023).
void S_StartSound(const vec3_t origin, int entnum, int entchannel, SoundHandle sfx);
void S_StartLocalSound(SoundHandle sfx, int channelNum);

// [SECTION] LOOPS ---------------------------------------------------------------

void S_ClearLoopingSounds(bool killall);
// A loop that lasts one frame (until the next S_ClearLoopingSounds).
void S_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, SoundHandle sfx);
// A loop that lasts until S_StopLoopingSound.
void S_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, SoundHandle sfx);
void S_StopLoopingSound(int entityNum);

// [SECTION] LISTENER ------------------------------------------------------------

void S_Respatialize(int entityNum, const vec3_t origin, const AxisMatrix axis);
void S_UpdateEntityPosition(int entityNum, const vec3_t origin);

// [SECTION] STREAMS -------------------------------------------------------------

// Either name may be null or empty; no loop name loops the intro.
void S_StartBackgroundTrack(const char *intro, const char *loop);
void S_StopBackgroundTrack();
// Raw samples into stream 0..128 (16-bit data in host byte order).
void S_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
	int entityNum);
// Puts the end of raw stream `stream` at the sound clock: what is queued
// next plays from now (a cinematic's sound starts with its picture).
void S_RawStreamStartNow(int stream);

// [SECTION] REPORTS -------------------------------------------------------------

// The device's rate, channels and sample bits (all 0 while none runs).
void S_DeviceFormat(int *rate, int *channels, int *bits);
void S_SoundInfo();  // s_info
void S_SoundList();  // s_list
