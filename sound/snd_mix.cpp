// The painter: mixes the raw streams, the channels and the loop channels into
// a 32-bit paint buffer block by block, and converts each block into the
// device's format inside the ring.
//
// Values in the paint buffer are 16-bit samples scaled by about 256; the
// transfer shifts them back and clamps them to 16 bits. The ring is written
// only while the caller holds the audio lock. Main thread only.
#include "sound/snd_local.h"
#include "client/client.h"

#include <cmath>
#include <cstring>

PaintPair paintbuffer[PAINTBUFFER_SIZE];
static int snd_vol;

// [SECTION] CHANNELS ------------------------------------------------------------

// The chunk holding value `*pos` of a sound, with *pos made relative to it;
// the sound's first chunk follows its last.
static const SoundChunk *S_ChunkAt(const sfx_t *sc, int *pos)
{
	const SoundChunk *chunk = sc->chunks;
	while (*pos >= SND_CHUNK_SIZE) {
		chunk = chunk->next ? chunk->next : sc->chunks;
		*pos -= SND_CHUNK_SIZE;
	}
	return chunk;
}

static const SoundChunk *S_NextChunk(const sfx_t *sc, const SoundChunk *chunk)
{
	return chunk->next ? chunk->next : sc->chunks;
}

void S_PaintChannelFrom16(const SoundChannel *ch, const sfx_t *sc, int count, int sampleOffset, int bufferOffset)
{
	int channels = sc->channelCount;
	if (channels < 1 || !sc->chunks)
		return;
	int p = sampleOffset * channels;
	const SoundChunk *chunk = S_ChunkAt(sc, &p);
	PaintPair *samp = &paintbuffer[bufferOffset];
	int leftvol = ch->leftVolume * snd_vol;
	int rightvol = ch->rightVolume * snd_vol;

	if (!ch->doppler || ch->dopplerScale == 1.0f) {
		for (int i = 0; i < count; i++) {
			int s = chunk->sampleData[p];
			samp[i].left += (s * leftvol) >> 8;
			if (channels == 2) {
				samp[i].right += (chunk->sampleData[p + 1] * rightvol) >> 8;
				p += 2;
			} else {
				samp[i].right += (s * rightvol) >> 8;
				p++;
			}
			if (p >= SND_CHUNK_SIZE) {
				chunk = S_NextChunk(sc, chunk);
				p = 0;
			}
		}
		return;
	}

	// A faster loop skips over source frames and paints their average.
	float ooff = float(p);
	float fleftvol = float(leftvol), frightvol = float(rightvol);
	for (int i = 0; i < count; i++) {
		// Whole frames only, so the sides of a stereo sound never swap.
		int i0 = int(ooff);
		i0 -= i0 % channels;
		ooff += float(channels) * ch->dopplerScale;
		int i1 = int(ooff);
		i1 -= i1 % channels;
		int left = 0, right = 0;
		for (int j = i0; j < i1; j += channels) {
			if (j >= SND_CHUNK_SIZE) {
				// On into the next chunk: every running position moves back.
				chunk = S_NextChunk(sc, chunk);
				j -= SND_CHUNK_SIZE;
				i1 -= SND_CHUNK_SIZE;
				i0 -= SND_CHUNK_SIZE;
				ooff -= float(SND_CHUNK_SIZE);
			}
			if (channels == 2) {
				// j is even and a chunk holds an even count: the frame is whole.
				left += chunk->sampleData[j];
				right += chunk->sampleData[j + 1];
			} else {
				left += chunk->sampleData[j];
				right += chunk->sampleData[j];
			}
		}
		int d = ((i1 - i0) * 256) / channels;
		if (d <= 0)
			continue;
		samp[i].left = int32_t(float(left) * fleftvol / float(d) + float(samp[i].left));
		samp[i].right = int32_t(float(right) * frightvol / float(d) + float(samp[i].right));
	}
}

// [SECTION] TRANSFER ------------------------------------------------------------

static int S_Clamp16(int v)
{
	v >>= 8;
	return v > 32767 ? 32767 : v < -32768 ? -32768 : v;
}

static void S_TransferStereo16(int endtime)
{
	int16_t *out = reinterpret_cast<int16_t *>(dma.buffer);
	int frames = dma.samples / 2;
	const PaintPair *p = paintbuffer;
	for (int t = s_paintedtime; t < endtime;) {
		int start = t & (frames - 1);
		int run = endtime - t;
		if (run > frames - start)
			run = frames - start;
		int16_t *dst = out + start * 2;
		for (int i = 0; i < run; i++, p++) {
			dst[2 * i] = int16_t(S_Clamp16(p->left));
			dst[2 * i + 1] = int16_t(S_Clamp16(p->right));
		}
		// a captured video takes every run the device gets
		if (CL_VideoRecording())
			CL_WriteAVIAudioFrame(reinterpret_cast<const byte *>(dst), run * 4);
		t += run;
	}
}

static void S_TransferPaintBuffer(int endtime)
{
	if (!dma.buffer)
		return;
	if (s_testsound && s_testsound->integer) {
		for (int i = 0; i < endtime - s_paintedtime; i++) {
			// A 20000-amplitude sine at the paint buffer's scale.
			int v = int(sinf(float(s_paintedtime + i) * 0.1f) * 5120000.0f);
			paintbuffer[i].left = paintbuffer[i].right = v;
		}
	}
	if (dma.samplebits == 16 && dma.channels == 2) {
		S_TransferStereo16(endtime);
		return;
	}
	if (dma.samplebits != 16 && dma.samplebits != 8)
		return;
	int count = (endtime - s_paintedtime) * dma.channels;
	int outMask = dma.samples - 1;
	int outIdx = (s_paintedtime * dma.channels) & outMask;
	int step = 3 - dma.channels;  // a mono device takes the left of each pair
	const int32_t *p = &paintbuffer[0].left;
	for (int i = 0; i < count; i++, p += step, outIdx = (outIdx + 1) & outMask) {
		int v = S_Clamp16(*p);
		if (dma.samplebits == 16)
			reinterpret_cast<int16_t *>(dma.buffer)[outIdx] = int16_t(v);
		else
			dma.buffer[outIdx] = byte((v >> 8) + 128);
	}
}

// [SECTION] MIX -----------------------------------------------------------------

static bool S_Audible(const SoundChannel &ch)
{
	return ch.sfx && (ch.leftVolume || ch.rightVolume) && ch.sfx->chunks && ch.sfx->length > 0;
}

float S_MasterVolume()
{
	float v = s_volume ? s_volume->value : 0.0f;
	if (v != v)
		return 0.0f;
	return v > S_VOLUME_MAX ? S_VOLUME_MAX : v < -S_VOLUME_MAX ? -S_VOLUME_MAX : v;
}

void S_PaintChannels(int endtime)
{
	snd_vol = s_muted && s_muted->integer ? 0 : int(S_MasterVolume() * 255.0f);

	while (s_paintedtime < endtime) {
		int end = endtime;
		if (endtime - s_paintedtime > PAINTBUFFER_SIZE)
			end = s_paintedtime + PAINTBUFFER_SIZE;
		memset(paintbuffer, 0, size_t(end - s_paintedtime) * sizeof(PaintPair));

		for (int stream = 0; stream < MAX_RAW_STREAMS; stream++) {
			if (s_rawend[stream] < s_paintedtime)
				continue;
			int stop = end < s_rawend[stream] ? end : s_rawend[stream];
			const PaintPair *raw = s_rawsamples[stream];
			for (int t = s_paintedtime; t < stop; t++) {
				const PaintPair &pair = raw[t & (MAX_RAW_SAMPLES - 1)];
				paintbuffer[t - s_paintedtime].left += pair.left;
				paintbuffer[t - s_paintedtime].right += pair.right;
			}
		}

		for (const SoundChannel &ch : s_channels) {
			if (!S_Audible(ch))
				continue;
			int sampleOffset = s_paintedtime - ch.startSample;
			if (sampleOffset < 0 || sampleOffset >= ch.sfx->length)
				continue;
			int count = end - s_paintedtime;
			if (sampleOffset + count > ch.sfx->length)
				count = ch.sfx->length - sampleOffset;
			if (count > 0)
				S_PaintChannelFrom16(&ch, ch.sfx, count, sampleOffset, 0);
		}

		for (int i = 0; i < numLoopChannels; i++) {
			const SoundChannel &ch = loop_channels[i];
			if (!S_Audible(ch))
				continue;
			int length = ch.sfx->length;
			for (int t = s_paintedtime; t < end;) {
				int sampleOffset = t % length;
				int count = end - t;
				if (count > length - sampleOffset)
					count = length - sampleOffset;
				S_PaintChannelFrom16(&ch, ch.sfx, count, sampleOffset, t - s_paintedtime);
				t += count;
			}
		}

		S_TransferPaintBuffer(end);
		s_paintedtime = end;
	}
}
