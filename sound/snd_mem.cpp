// Sample memory and sound loading.
//
// Sounds live in one pool of equal chunks taken from the C heap when the
// registry starts (com_soundMegs x 1536 chunks); a sound is a list of chunks,
// so the pool never fragments, and when it runs empty the least recently
// used sound is paged out to make room. The loader decodes a file through
// the codecs, resamples it to the device rate in whole frames and stores it
// as 16-bit PCM.
//
// Guarantees: a pool or scratch that cannot be had leaves sound off with a
// message; a sound that cannot fit (larger than the pool, or every chunk held
// by the sound being loaded) fails its load with a warning and gives back
// what it took; the resampler never reads outside the decoded data, whatever
// the file's rate and length.
#include "sound/snd_local.h"

#include <climits>
#include <cstdlib>
#include <cstring>

cvar_t *com_soundMegs;
sfx_t *s_loadingSfx;

static void *SND_DefaultHeapAlloc(size_t bytes)
{
	return malloc(bytes);
}

void *(*snd_heapAlloc)(size_t bytes) = SND_DefaultHeapAlloc;

static SoundChunk *buffer;
static SoundChunk *freelist;
static int poolChunks;
static int inUse;               // bytes of the pool free
static long long totalInUse;    // bytes handed out since start-up
static int16_t *sfxScratchBuffer;
static sfx_t *sfxScratchPointer;
static int sfxScratchIndex;

constexpr int CHUNK_BYTES = int(sizeof(SoundChunk));

// [SECTION] POOL ----------------------------------------------------------------

bool SND_setup()
{
	com_soundMegs = Cvar_Get("com_soundMegs", "8", CVAR_ARCHIVE | CVAR_LATCH);
	long long chunks = (long long)com_soundMegs->integer * SND_CHUNKS_PER_MEG;
	long long bytes = chunks * CHUNK_BYTES;
	// The free count is a 32-bit byte count.
	if (chunks < 1 || bytes > INT_MAX) {
		Com_Printf("^1ERROR: com_soundMegs %d gives no usable sound memory: sound disabled\n",
			com_soundMegs->integer);
		return false;
	}
	buffer = static_cast<SoundChunk *>(snd_heapAlloc(size_t(bytes)));
	if (!buffer) {
		Com_Printf("^1ERROR: Could not allocate %lld bytes of sound memory: sound disabled\n", bytes);
		return false;
	}
	sfxScratchBuffer = static_cast<int16_t *>(snd_heapAlloc(SND_SCRATCH_VALUES * sizeof(int16_t)));
	if (!sfxScratchBuffer) {
		free(buffer);
		buffer = nullptr;
		Com_Printf("^1ERROR: Could not allocate the sound decoding scratch: sound disabled\n");
		return false;
	}
	sfxScratchPointer = nullptr;
	sfxScratchIndex = 0;
	poolChunks = int(chunks);
	inUse = int(bytes);
	totalInUse = 0;

	// Handed out from the top of the pool downwards.
	buffer[0].next = nullptr;
	for (int k = 1; k < poolChunks; k++)
		buffer[k].next = &buffer[k - 1];
	freelist = &buffer[poolChunks - 1];
	Com_Printf("Sound memory manager started\n");
	return true;
}

void SND_shutdown()
{
	free(sfxScratchBuffer);
	free(buffer);
	sfxScratchBuffer = nullptr;
	sfxScratchPointer = nullptr;
	buffer = nullptr;
	freelist = nullptr;
	poolChunks = 0;
	inUse = 0;
}

bool SND_Ready()
{
	return buffer != nullptr;
}

SoundChunk *SND_malloc()
{
	while (!freelist)
		if (!S_FreeOldestSound())
			return nullptr;
	SoundChunk *v = freelist;
	freelist = v->next;
	inUse -= CHUNK_BYTES;
	totalInUse += CHUNK_BYTES;
	v->next = nullptr;
	return v;
}

void SND_free(SoundChunk *chunk)
{
	chunk->next = freelist;
	freelist = chunk;
	inUse += CHUNK_BYTES;
}

int SND_FreeChunks()
{
	return inUse / CHUNK_BYTES;
}

void S_DisplayFreeMemory()
{
	Com_Printf("%d bytes free sound buffer memory, %lld total used\n", inUse, totalInUse);
}

// [SECTION] LOADING -------------------------------------------------------------

void S_FreeChunkList(sfx_t *sfx)
{
	for (SoundChunk *c = sfx->chunks, *next; c; c = next) {
		next = c->next;
		SND_free(c);
	}
	sfx->chunks = nullptr;
}

// Source value j of frame f: 16-bit in host order, or unsigned 8-bit.
static int S_SourceValue(const byte *data, const SoundInfo &info, int64_t frame, int j)
{
	int64_t index = frame * info.channels + j;
	if (info.width == 1)
		return (int(data[index]) - 128) * 256;
	int16_t v;
	memcpy(&v, data + 2 * index, 2);
	return v;
}

// Resamples into a fresh chunk list; false (nothing kept) when it does not fit.
static bool S_ResampleIntoChunks(sfx_t *sfx, const byte *data, const SoundInfo &info)
{
	float step = float(info.rate) / float(dma.speed);
	int64_t outFrames = int64_t(float(info.samples) / step);
	int64_t values = outFrames * info.channels;
	if (values > int64_t(poolChunks) * SND_CHUNK_SIZE) {
		Com_Printf("^3WARNING: %s is too large for the sound memory (com_soundMegs %d)\n", sfx->name,
			com_soundMegs->integer);
		return false;
	}
	// Positions count whole frames (8 fraction bits), so the channels of a
	// stereo frame stay together.
	int64_t inc = int64_t(256.0f * step);
	int64_t lastFrame = info.samples - 1;
	SoundChunk *tail = nullptr;
	int k = 0;
	int64_t pos = 0;
	for (int64_t i = 0; i < outFrames; i++, pos += inc) {
		int64_t frame = pos >> 8;
		if (frame > lastFrame)
			frame = lastFrame;
		for (int j = 0; j < info.channels; j++, k++) {
			if (k == SND_CHUNK_SIZE || !tail) {
				SoundChunk *chunk = SND_malloc();
				if (!chunk) {
					Com_Printf("^3WARNING: no sound memory left for %s (com_soundMegs %d)\n", sfx->name,
						com_soundMegs->integer);
					S_FreeChunkList(sfx);
					return false;
				}
				if (tail)
					tail->next = chunk;
				else
					sfx->chunks = chunk;
				tail = chunk;
				k = 0;
			}
			tail->sampleData[k] = int16_t(S_SourceValue(data, info, frame, j));
		}
	}
	sfx->length = int32_t(outFrames);
	sfx->channelCount = info.channels;
	return true;
}

bool S_LoadSound(sfx_t *sfx)
{
	if (!SND_Ready() || dma.speed <= 0)
		return false;
	SoundInfo info;
	byte *data = static_cast<byte *>(S_CodecLoad(sfx->name, &info));
	if (!data)
		return false;
	if (info.width == 1)
		Com_DPrintf("^3WARNING: %s is a 8 bit audio file\n", sfx->name);
	if (info.rate != 22050)
		Com_DPrintf("^3WARNING: %s is not a 22kHz audio file\n", sfx->name);

	// Paging passes over the record being loaded.
	sfx->lastUsed = Com_Milliseconds() + 1;
	sfx->storageMethod = SOUND_16BIT;
	sfx->chunks = nullptr;
	s_loadingSfx = sfx;
	bool ok = S_ResampleIntoChunks(sfx, data + info.dataOffset, info);
	s_loadingSfx = nullptr;
	if (sfxScratchPointer == sfx)
		sfxScratchPointer = nullptr;
	Hunk_FreeTempMemory(data);
	return ok;
}
