// Sound: the records and entries shared inside the sound system.
//
// Only the sound library and its tests include this; everything else goes
// through sound/sound.h.
//
// Sections (search for "[SECTION]"):
//   BACKEND (snd_main, snd_dma), REGISTRY (snd_dma), CHANNELS (snd_dma),
//   STREAMS AND MIXING (snd_dma, snd_mix),
//   MEMORY (snd_mem), CODECS (snd_codec, snd_codec_wav), DEVICE (sdl_snd)
#pragma once

#include "sound/sound.h"

#include <cstddef>

// [SECTION] BACKEND -------------------------------------------------------------

// The operations one backend fills; the front door forwards to them.
struct SoundBackend {
	void (*Shutdown)();
	void (*StartSound)(const vec3_t origin, int entnum, int entchannel, SoundHandle sfx);
	void (*StartLocalSound)(SoundHandle sfx, int channelNum);
	void (*StartBackgroundTrack)(const char *intro, const char *loop);
	void (*StopBackgroundTrack)();
	void (*RawSamples)(int stream, int samples, int rate, int width, int channels, const byte *data, float volume,
		int entityNum);
	void (*StopAllSounds)();
	void (*ClearLoopingSounds)(bool killall);
	void (*AddLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity, SoundHandle sfx);
	void (*AddRealLoopingSound)(int entityNum, const vec3_t origin, const vec3_t velocity, SoundHandle sfx);
	void (*StopLoopingSound)(int entityNum);
	void (*Respatialize)(int entityNum, const vec3_t origin, const AxisMatrix axis);
	void (*UpdateEntityPosition)(int entityNum, const vec3_t origin);
	void (*Update)();
	void (*DisableSounds)();
	void (*BeginRegistration)();
	SoundHandle (*RegisterSound)(const char *name, bool compressed);
	void (*ClearSoundBuffer)();
	void (*PrintInfo)();
	void (*PrintList)();
};
constexpr int SOUND_BACKEND_SLOTS = 20;
static_assert(sizeof(SoundBackend) == SOUND_BACKEND_SLOTS * sizeof(void (*)()), "one pointer per operation");

extern SoundBackend si;

extern cvar_t *s_volume, *s_musicVolume, *s_muted, *s_doppler, *s_backend, *s_muteWhenMinimized,
	*s_muteWhenUnfocused, *s_initsound, *s_useOpenAL;
extern cvar_t *s_mixahead, *s_mixPreStep, *s_show, *s_testsound;

// Every operation is filled.
bool S_BackendComplete(const SoundBackend &b);
// The alternative backend: never available on this platform.
bool S_AL_Init(SoundBackend *si);
// The software mixer; false (record untouched) when the device fails.
bool S_Base_Init(SoundBackend *si);

// State of the base backend: the device runs, and no sound may start until
// the next registration.
extern bool s_soundStarted;
extern bool s_soundMuted;

extern int s_soundtime;    // sample frames the device has played
extern int s_paintedtime;  // sample frame the next mix paints from

// [SECTION] REGISTRY ------------------------------------------------------------

constexpr int MAX_SFX = 4096;
constexpr int SFX_HASH_SIZE = 128;

struct SoundChunk;
struct SoundStream;

// Storage methods of a sound's chunks, as s_list names them.
enum SoundStorage : int32_t { SOUND_16BIT = 0, SOUND_ADPCM = 1, SOUND_DAUB4 = 2, SOUND_MULAW = 3 };

struct sfx_t {
	SoundChunk *chunks;     // none while not loaded or paged out
	int32_t isDefault;      // the last load failed: plays nothing
	int32_t resident;       // a load was tried and the chunks were not paged out since
	int32_t compressRequested;
	int32_t storageMethod;  // SoundStorage
	int32_t length;         // sample frames at the device rate
	int32_t channelCount;   // 1 or 2 (interleaved)
	char name[MAX_QPATH];
	int32_t lastUsed;       // Com_Milliseconds of the last load, start or loop
	sfx_t *hashNext;
};

extern sfx_t s_knownSfx[MAX_SFX];
extern int s_numSfx;

void S_Base_BeginRegistration();
SoundHandle S_Base_RegisterSound(const char *name, bool compressed);
void S_Base_SoundList();
void S_Base_SoundInfo();
// Name to record, adding one for a new name; none (with a warning) for a
// name that cannot be a sound. The 4097th distinct name is a drop error.
sfx_t *S_FindName(const char *name);
unsigned S_HashSFXName(const char *name);
// Loads a record that is not resident (before it starts or loops).
void S_memoryLoad(sfx_t *sfx);
// Pages out the least recently used resident sound; false when nothing may
// be paged out (every chunk belongs to the sound being loaded).
bool S_FreeOldestSound();
// The record of a handle, or none when the handle is out of range.
sfx_t *S_SfxForHandle(SoundHandle handle);

// [SECTION] CHANNELS ------------------------------------------------------------

constexpr int MAX_CHANNELS = 96;
constexpr int MAX_GENTITIES_SOUND = 1024;  // loop slots, one per entity
constexpr int CHAN_NO_STEAL = 7;           // entity channel stealing passes over
constexpr int START_NEXT_MIX = 0x7fffffff;

struct SoundChannel {
	int32_t allocTime;
	int32_t startSample;
	int32_t entityNumber;
	int32_t entityChannel;
	int32_t leftVolume, rightVolume;
	int32_t masterVolume;
	float dopplerScale;
	vec3_t origin;
	int32_t fixedOrigin;
	sfx_t *sfx;            // none: the channel is free
	SoundChannel *nextFree;
	int32_t doppler;
	int32_t fullVolume;
};

struct LoopSound {
	vec3_t origin;
	vec3_t velocity;
	sfx_t *sfx;
	int32_t mergeFrame;
	int32_t active;
	int32_t kill;
	int32_t doppler;
	float dopplerScale;
};

extern SoundChannel s_channels[MAX_CHANNELS];
extern LoopSound loopSounds[MAX_GENTITIES_SOUND];
extern SoundChannel loop_channels[MAX_CHANNELS];
extern int numLoopChannels;
extern int listener_number;

void S_ChannelSetup();
void S_Base_StartSoundEx(const vec3_t origin, int entnum, int entchannel, SoundHandle sfx, bool local);

// Left and right volumes of a source at `origin` for the listener.
void S_SpatializeOrigin(const vec3_t origin, int master, int *left, int *right);
// The merge of the active loop slots into loop channels.
void S_AddLoopSounds();
// Returns a channel to the free list.
void S_ChannelFree(SoundChannel *ch);

// [SECTION] STREAMS AND MIXING --------------------------------------------------

constexpr int MAX_RAW_STREAMS = 129;
constexpr int MAX_RAW_SAMPLES = 16384;  // pairs per stream ring
constexpr int PAINTBUFFER_SIZE = 4096;  // pairs per painted block
constexpr int MUSIC_READ_BYTES = 30000;

struct PaintPair {
	int32_t left, right;
};

extern PaintPair s_rawsamples[MAX_RAW_STREAMS][MAX_RAW_SAMPLES];
extern int s_rawend[MAX_RAW_STREAMS];
extern SoundStream *s_backgroundStream;
extern char s_backgroundLoop[MAX_QPATH];

// The largest master volume the painter takes: a 16-bit sample times a
// channel volume of 255 times 255 x this stays within a signed 32-bit int.
constexpr float S_VOLUME_MAX = 257.0f / 255.0f;
// s_volume held to [-S_VOLUME_MAX, S_VOLUME_MAX] (a module can set it to
// anything); NaN is silence.
float S_MasterVolume();

// The mix of one update, from s_paintedtime up to `endtime`; the caller
// holds the audio lock.
void S_PaintChannels(int endtime);
// Adds count frames of a sound from frame `sampleOffset` into the paint
// buffer from pair `bufferOffset`.
void S_PaintChannelFrom16(const SoundChannel *ch, const sfx_t *sc, int count, int sampleOffset, int bufferOffset);
extern PaintPair paintbuffer[PAINTBUFFER_SIZE];
// The mix step of S_Update, and the clock it follows.
void S_Update_();
// Where a mix that starts at `soundtime` ends, `elapsedMs` after the last.
int S_MixAheadEnd(int soundtime, float elapsedMs);
void S_GetSoundtime();
void S_UpdateBackgroundTrack();

// [SECTION] MEMORY --------------------------------------------------------------

constexpr int SND_CHUNK_SIZE = 1024;        // 16-bit values per chunk
constexpr int SND_CHUNKS_PER_MEG = 1536;    // chunks per com_soundMegs
constexpr int SND_SCRATCH_VALUES = 4096;    // 16-bit values of the decode scratch

struct SoundChunk {
	int16_t sampleData[SND_CHUNK_SIZE];
	SoundChunk *next;  // the sound's next chunk; the free list's link while free
	int32_t size;
	int16_t adpcmSample;
	uint8_t adpcmIndex;
	uint8_t pad;
};

extern cvar_t *com_soundMegs;

// Sets the pool up; false, with a message and nothing allocated, when the
// size asked for cannot be had.
bool SND_setup();
void SND_shutdown();
bool SND_Ready();  // the pool exists
// A chunk with next cleared, paging out older sounds while none is free;
// none when nothing more may be paged out.
SoundChunk *SND_malloc();
void SND_free(SoundChunk *chunk);
// Gives every chunk of a sound back to the pool.
void S_FreeChunkList(sfx_t *sfx);
void S_DisplayFreeMemory();
int SND_FreeChunks();  // chunks on the free list
// Decodes the record's file into chunks at the device rate; false on
// failure (the record then holds no chunks).
bool S_LoadSound(sfx_t *sfx);
// The record a load is filling right now, or none.
extern sfx_t *s_loadingSfx;
// Where the pool and the scratch come from: the C heap. A test may put a
// refusing source here to prove the failure path.
extern void *(*snd_heapAlloc)(size_t bytes);

// [SECTION] CODECS --------------------------------------------------------------

struct SoundInfo {
	int32_t rate;        // Hz
	int32_t width;       // bytes per sample: 1 or 2
	int32_t channels;    // 1 or 2
	int32_t samples;     // sample frames
	int32_t size;        // bytes of sample data
	int32_t dataOffset;  // where the samples start in the loaded data
};
static_assert(sizeof(SoundInfo) == 24, "six 32-bit fields");

struct SoundCodec;

struct SoundStream {
	SoundCodec *codec;
	FileHandle file;
	SoundInfo info;
	int32_t length;    // the file's length in bytes
	int32_t position;  // bytes of sample data delivered
};

struct SoundCodec {
	const char *extension;
	void *(*load)(const char *name, SoundInfo *info);
	SoundStream *(*openStream)(const char *name);
	int (*readStream)(SoundStream *stream, int bytes, void *buffer);
	void (*closeStream)(SoundStream *stream);
	SoundCodec *next;
};

extern SoundCodec wav_codec;

void S_CodecInit();
void S_CodecShutdown();
void S_CodecRegister(SoundCodec *codec);
// Data in hunk temporary memory (the caller frees it), or none.
void *S_CodecLoad(const char *name, SoundInfo *info);
SoundStream *S_CodecOpenStream(const char *name);
void S_CodecCloseStream(SoundStream *stream);
int S_CodecReadStream(SoundStream *stream, int bytes, void *buffer);
SoundStream *S_CodecUtilOpen(const char *name, SoundCodec *codec);
void S_CodecUtilClose(SoundStream **stream);

void *S_WAV_CodecLoad(const char *name, SoundInfo *info);
SoundStream *S_WAV_CodecOpenStream(const char *name);
int S_WAV_CodecReadStream(SoundStream *stream, int bytes, void *buffer);
void S_WAV_CodecCloseStream(SoundStream *stream);
// Reads a RIFF/WAVE header from an open file of `fileLength` bytes, leaving
// the file at the first sample byte; false (with a message) when refused.
bool S_ReadRIFFHeader(FileHandle file, int fileLength, SoundInfo *info);

// [SECTION] DEVICE --------------------------------------------------------------

// The device ring as the mixer sees it.
struct DmaInfo {
	int32_t channels;          // 1 or 2, interleaved
	int32_t samples;           // ring length in single samples, a power of two
	int32_t submission_chunk;  // painting granularity in samples
	int32_t samplebits;        // 8 or 16
	int32_t speed;             // sample frames per second
	byte *buffer;              // the ring
};

extern DmaInfo dma;

bool SNDDMA_Init();
void SNDDMA_Shutdown();
int SNDDMA_GetDMAPos();     // the callback's read position, single samples
void SNDDMA_BeginPainting();  // takes the audio lock
void SNDDMA_Submit();         // releases it
// Device buffer frames asked for at a rate.
int SNDDMA_DeviceSamples(int speed);
// Ring length in single samples: s_sdlMixSamps (0: ten device buffers), at
// least two device buffers, raised to a power of two.
int SNDDMA_RingSamples(int mixSamps, int devSamples, int channels);
// Copies len bytes of the ring from the read position into out, wrapping at
// the ring's end; silence while the device is not running.
void SNDDMA_AudioCallback(void *userdata, byte *out, int len);
