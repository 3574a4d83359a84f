// Audio device: the ring the mixer paints into, described in `dma`, and the
// device callback that copies out of it on SDL's audio task.
//
// The ring always holds at least two device buffers of whole frames, and the
// callback's copy wraps modulo the ring, so no s_sdl setting makes it read
// outside the ring. The device is opened in the one format the mixer writes
// (unsigned 8-bit, or signed 16-bit in host order); SDL converts for a device
// that wants another. Without a device the sound system stays off and the
// engine goes on silent.
//
// Shared with the callback: the ring, dmapos (one word the callback writes and
// the mixer reads without the lock), dmasize and snd_inited. The mixer writes
// the ring only between SNDDMA_BeginPainting and SNDDMA_Submit, which hold
// SDL's audio lock, the lock SDL also holds around the callback.
//
// A build without SDL (the cross build under emulation) has no device: its
// ring is allocated as the s_sdl variables ask and its play position never
// moves, so the mixer runs and nothing is ever played.
#include "sound/snd_local.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if KVJW_HAVE_SDL
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>
#endif

DmaInfo dma;

static std::atomic<bool> snd_inited;
static std::atomic<int> dmapos;
static int dmasize;
static cvar_t *s_sdlBits, *s_sdlSpeed, *s_sdlChannels, *s_sdlDevSamps, *s_sdlMixSamps;

// Device buffer frames the driver asks for at a rate.
int SNDDMA_DeviceSamples(int speed)
{
	if (speed <= 11025)
		return 256;
	if (speed <= 22050)
		return 512;
	if (speed <= 44100)
		return 1024;
	return 2048;
}

int SNDDMA_RingSamples(int mixSamps, int devSamples, int channels)
{
	long long want = mixSamps ? mixSamps : (long long)devSamples * channels * 10;
	// Two device buffers at the least: a smaller ring would have the callback
	// copy more than the ring holds.
	long long least = 2LL * devSamples * channels;
	if (want < least)
		want = least;
	if (want > (1 << 24))
		want = 1 << 24;
	int samples = 2;
	while (samples < want)
		samples <<= 1;
	return samples;
}

void SNDDMA_AudioCallback(void *, byte *out, int len)
{
	if (!snd_inited || dmasize <= 0 || !dma.buffer) {
		memset(out, 0, size_t(len > 0 ? len : 0));
		return;
	}
	int bytesPerSample = dma.samplebits / 8;
	int pos = dmapos * bytesPerSample;
	if (pos >= dmasize)
		pos = 0;
	// A request longer than the ring goes round it as often as it takes.
	while (len > 0) {
		int n = len < dmasize - pos ? len : dmasize - pos;
		memcpy(out, dma.buffer + pos, size_t(n));
		out += n;
		len -= n;
		pos += n;
		if (pos >= dmasize)
			pos = 0;
	}
	dmapos = pos / bytesPerSample;
}

// Registers the variables, and answers the ring as they ask for it.
static void SNDDMA_Settings(int *bits, int *speed, int *channels, int *devSamples)
{
	if (!s_sdlBits) {
		s_sdlBits = Cvar_Get("s_sdlBits", "16", CVAR_ARCHIVE);
		s_sdlSpeed = Cvar_Get("s_sdlSpeed", "0", CVAR_ARCHIVE);
		s_sdlChannels = Cvar_Get("s_sdlChannels", "2", CVAR_ARCHIVE);
		s_sdlDevSamps = Cvar_Get("s_sdlDevSamps", "0", CVAR_ARCHIVE);
		s_sdlMixSamps = Cvar_Get("s_sdlMixSamps", "0", CVAR_ARCHIVE);
	}
	*bits = s_sdlBits->integer == 8 ? 8 : 16;
	*speed = s_sdlSpeed->integer > 0 ? s_sdlSpeed->integer : 22050;
	// The mixer paints one or two channels.
	*channels = s_sdlChannels->integer == 1 ? 1 : 2;
	*devSamples = s_sdlDevSamps->integer > 0 && s_sdlDevSamps->integer <= 65536 ? s_sdlDevSamps->integer
		: SNDDMA_DeviceSamples(*speed);
}

// Describes and allocates the ring; false with a message when it cannot be had.
static bool SNDDMA_MakeRing(int bits, int speed, int channels, int devSamples)
{
	dmapos = 0;
	dma.samplebits = bits;
	dma.channels = channels;
	dma.speed = speed;
	dma.samples = SNDDMA_RingSamples(s_sdlMixSamps->integer < 0 ? 1 : s_sdlMixSamps->integer, devSamples,
		channels);
	dma.submission_chunk = 1;
	dmasize = dma.samples * (bits / 8);
	dma.buffer = static_cast<byte *>(snd_heapAlloc(size_t(dmasize)));
	if (dma.buffer)
		memset(dma.buffer, bits == 8 ? 0x80 : 0, size_t(dmasize));
	if (!dma.buffer) {
		Com_Printf("^1ERROR: no memory for an audio ring of %d bytes: sound disabled\n", dmasize);
		dma = DmaInfo{};
		dmasize = 0;
		return false;
	}
	return true;
}

// After the device stopped taking from it.
static void SNDDMA_FreeRing()
{
	snd_inited = false;
	free(dma.buffer);
	dma = DmaInfo{};
	dmasize = 0;
	dmapos = 0;
	Com_Printf("KVDrune audio device shut down.\n");
}

#if KVJW_HAVE_SDL

static const struct {
	Uint16 format;
	const char *name;
} formatToStringTable[] = {
	{AUDIO_U8, "AUDIO_U8"}, {AUDIO_S8, "AUDIO_S8"}, {AUDIO_U16LSB, "AUDIO_U16LSB"},
	{AUDIO_S16LSB, "AUDIO_S16LSB"}, {AUDIO_U16MSB, "AUDIO_U16MSB"}, {AUDIO_S16MSB, "AUDIO_S16MSB"},
};

static void SNDDMA_PrintAudiospec(const char *str, const SDL_AudioSpec &spec)
{
	Com_Printf("%s:\n", str);
	const char *fmt = nullptr;
	for (const auto &entry : formatToStringTable)
		if (spec.format == entry.format)
			fmt = entry.name;
	if (fmt)
		Com_Printf("  Format:   %s\n", fmt);
	else
		Com_Printf("  Format:   ^1UNKNOWN\n");
	Com_Printf("  Freq:     %d\n", int(spec.freq));
	Com_Printf("  Samples:  %d\n", int(spec.samples));
	Com_Printf("  Channels: %d\n", int(spec.channels));
}

static void SDLCALL SNDDMA_SDLCallback(void *userdata, Uint8 *stream, int len)
{
	SNDDMA_AudioCallback(userdata, stream, len);
}

// The audio libraries under SDL write their own probing errors straight to
// the process's error stream (dozens of lines on a machine with no sound
// card); the engine reports the outcome itself, so they are held back
// unless developer messages are on.
static int SNDDMA_MuteLibraries()
{
	if (Cvar_VariableIntegerValue("developer"))
		return -1;
	fflush(stderr);
	int saved = dup(STDERR_FILENO);
	int null = open("/dev/null", O_WRONLY);
	if (saved < 0 || null < 0) {
		if (null >= 0)
			close(null);
		if (saved >= 0)
			close(saved);
		return -1;
	}
	dup2(null, STDERR_FILENO);
	close(null);
	return saved;
}

static void SNDDMA_UnmuteLibraries(int saved)
{
	if (saved < 0)
		return;
	fflush(stderr);
	dup2(saved, STDERR_FILENO);
	close(saved);
}

bool SNDDMA_Init()
{
	if (snd_inited)
		return true;
	int bits, speed, channels, devSamples;
	SNDDMA_Settings(&bits, &speed, &channels, &devSamples);

	Com_Printf("Init AUDIO Driver AOS4)... ");
	if (!SDL_WasInit(SDL_INIT_AUDIO)) {
		int muted = SNDDMA_MuteLibraries();
		int rc = SDL_Init(SDL_INIT_AUDIO);
		SNDDMA_UnmuteLibraries(muted);
		if (rc == -1) {
			Com_Printf("FAILED (%s)\n", SDL_GetError());
			return false;
		}
	}
	Com_Printf("OK\n");

	SDL_AudioSpec desired;
	memset(&desired, 0, sizeof(desired));
	desired.freq = speed;
	// The mixer writes 16-bit values in host order; the target's is MSB.
	desired.format = bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
	desired.samples = Uint16(devSamples > 65535 ? 65535 : devSamples);
	desired.channels = Uint8(channels);
	desired.callback = SNDDMA_SDLCallback;
	// No obtained record: SDL converts to whatever the device takes, so the
	// callback always receives the format asked for.
	int muted = SNDDMA_MuteLibraries();
	int opened = SDL_OpenAudio(&desired, nullptr);
	SNDDMA_UnmuteLibraries(muted);
	if (opened == -1) {
		Com_Printf("Open Audio driver failed: %s\n", SDL_GetError());
		SDL_QuitSubSystem(SDL_INIT_AUDIO);
		return false;
	}
	SNDDMA_PrintAudiospec("Audio driver Spec", desired);

	if (!SNDDMA_MakeRing(bits, speed, channels, desired.samples)) {
		SDL_CloseAudio();
		SDL_QuitSubSystem(SDL_INIT_AUDIO);
		return false;
	}
	Com_Printf("Starting audio driver callback...\n");
	snd_inited = true;
	SDL_PauseAudio(0);
	Com_Printf("Audio now initialized.\n");
	return true;
}

void SNDDMA_Shutdown()
{
	Com_Printf("Closing KVDrune audio device...\n");
	if (snd_inited || dma.buffer) {
		SDL_PauseAudio(1);
		SDL_CloseAudio();
		SDL_QuitSubSystem(SDL_INIT_AUDIO);
	}
	SNDDMA_FreeRing();
}

void SNDDMA_BeginPainting()
{
	SDL_LockAudio();
}

void SNDDMA_Submit()
{
	SDL_UnlockAudio();
}

#else  // no SDL: a ring with no device

bool SNDDMA_Init()
{
	if (snd_inited)
		return true;
	int bits, speed, channels, devSamples;
	SNDDMA_Settings(&bits, &speed, &channels, &devSamples);
	Com_Printf("Init AUDIO Driver AOS4)... OK\n");
	if (!SNDDMA_MakeRing(bits, speed, channels, devSamples))
		return false;
	Com_Printf("Audio ring without a device: %d Hz, %d bits, %d channels, %d samples\n", speed, bits, channels,
		dma.samples);
	snd_inited = true;
	Com_Printf("Audio now initialized.\n");
	return true;
}

void SNDDMA_Shutdown()
{
	Com_Printf("Closing KVDrune audio device...\n");
	SNDDMA_FreeRing();
}

void SNDDMA_BeginPainting() {}

void SNDDMA_Submit() {}

#endif

int SNDDMA_GetDMAPos()
{
	return dmapos;
}
