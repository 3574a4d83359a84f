// Audio device: the ring the mixer paints into, described in `dma`.
//
// No audio device is opened yet: the ring is allocated with the format the
// s_sdl variables ask for, as if the device had granted it, and its play
// position stays at 0, so nothing is ever played from it. This keeps the
// loader (which resamples to dma.speed) and the ring-clearing paths honest
// until the real driver with its callback task replaces this file.
#include "sound/snd_local.h"

#include <cstdlib>

DmaInfo dma;

static bool snd_inited;
static cvar_t *s_sdlBits, *s_sdlSpeed, *s_sdlChannels, *s_sdlDevSamps, *s_sdlMixSamps;

// Device buffer frames the driver asks for at a rate.
static int SNDDMA_DeviceSamples(int speed)
{
	if (speed <= 11025)
		return 256;
	if (speed <= 22050)
		return 512;
	if (speed <= 44100)
		return 1024;
	return 2048;
}

bool SNDDMA_Init()
{
	if (snd_inited)
		return true;
	if (!s_sdlBits) {
		s_sdlBits = Cvar_Get("s_sdlBits", "16", CVAR_ARCHIVE);
		s_sdlSpeed = Cvar_Get("s_sdlSpeed", "0", CVAR_ARCHIVE);
		s_sdlChannels = Cvar_Get("s_sdlChannels", "2", CVAR_ARCHIVE);
		s_sdlDevSamps = Cvar_Get("s_sdlDevSamps", "0", CVAR_ARCHIVE);
		s_sdlMixSamps = Cvar_Get("s_sdlMixSamps", "0", CVAR_ARCHIVE);
	}

	int bits = s_sdlBits->integer == 8 ? 8 : 16;
	int speed = s_sdlSpeed->integer > 0 ? s_sdlSpeed->integer : 22050;
	int channels = s_sdlChannels->integer == 1 ? 1 : 2;
	int devSamples = s_sdlDevSamps->integer > 0 ? s_sdlDevSamps->integer : SNDDMA_DeviceSamples(speed);
	long long want = s_sdlMixSamps->integer ? s_sdlMixSamps->integer : (long long)devSamples * channels * 10;
	if (want < 1)
		want = 1;
	if (want > (1 << 24))
		want = 1 << 24;
	int samples = 1;
	while (samples < want)
		samples <<= 1;

	dma.samplebits = bits;
	dma.channels = channels;
	dma.speed = speed;
	dma.samples = samples;
	dma.submission_chunk = 1;
	dma.buffer = static_cast<byte *>(calloc(size_t(samples), size_t(bits / 8)));
	if (!dma.buffer) {
		Com_Printf("Open Audio driver failed: no memory for a ring of %d samples\n", samples);
		dma = DmaInfo{};
		return false;
	}
	Com_DPrintf("Audio ring without a device: %d Hz, %d bits, %d channels, %d samples\n", speed, bits, channels,
		samples);
	snd_inited = true;
	return true;
}

void SNDDMA_Shutdown()
{
	free(dma.buffer);
	dma = DmaInfo{};
	snd_inited = false;
}

int SNDDMA_GetDMAPos()
{
	return 0;
}

void SNDDMA_BeginPainting() {}

void SNDDMA_Submit() {}
