// The base backend: start-up and shutdown of the software mixer, the sound
// registry with its residency and least-recently-used paging, the channels
// sounds start on with their spatialisation, the loop slots of the entities
// and their merge into loop channels, raw streams, background music and the
// mixing schedule.
//
// Sound names and handles come from game modules and from the console, so
// both are checked before they index anything: a name that cannot be a
// sound, or a handle out of range, prints a warning and plays nothing; an
// entity number out of range is a drop error; the 4097th distinct name is a
// drop error, not the end of the process; a loop of a sound with no samples
// is ignored with a warning. A registration that fails answers
// SOUND_HANDLE_NONE, which plays nothing, while handle 0 is a sound like any
// other.
//
// Raw streams and music queue into 129 rings of pairs; the update moves the
// clock on from the device's play position and paints ahead of it.
// Main thread only.
#include "sound/snd_local.h"
#include "client/client.h"

#include <cstring>

cvar_t *s_mixahead, *s_mixPreStep, *s_show, *s_testsound;

bool s_soundStarted;
bool s_soundMuted;
int s_soundtime;
int s_paintedtime;

sfx_t s_knownSfx[MAX_SFX];
int s_numSfx;
static sfx_t *sfxHash[SFX_HASH_SIZE];

SoundChannel s_channels[MAX_CHANNELS];
static SoundChannel *freelist;
LoopSound loopSounds[MAX_GENTITIES_SOUND];
SoundChannel loop_channels[MAX_CHANNELS];
int numLoopChannels;
int listener_number;
static vec3_t listener_origin;
static AxisMatrix listener_axis;

PaintPair s_rawsamples[MAX_RAW_STREAMS][MAX_RAW_SAMPLES];
int s_rawend[MAX_RAW_STREAMS];
SoundStream *s_backgroundStream;
char s_backgroundLoop[MAX_QPATH];

static const char *const storageNames[] = {"16bit", "adpcm", "daub4", "mulaw"};

// [SECTION] REGISTRY ------------------------------------------------------------

unsigned S_HashSFXName(const char *name)
{
	unsigned hash = 0;
	for (int i = 0; name[i] && name[i] != '.'; i++) {
		int c = static_cast<unsigned char>(name[i]);
		if (c >= 'A' && c <= 'Z')
			c += 'a' - 'A';
		if (c == '\\')
			c = '/';
		hash += unsigned(c) * unsigned(i + 119);
	}
	return hash & (SFX_HASH_SIZE - 1);
}

sfx_t *S_FindName(const char *name)
{
	if (!name)
		Com_Error(ErrorFatal, "Sound name is NULL");
	if (!name[0]) {
		Com_Printf("^3WARNING: Sound name is empty\n");
		return nullptr;
	}
	if (strlen(name) >= size_t(MAX_QPATH)) {
		Com_Printf("^3WARNING: Sound name is too long: %s\n", name);
		return nullptr;
	}
	if (name[0] == '*') {
		Com_Printf("^3WARNING: Tried to load player sound directly: %s\n", name);
		return nullptr;
	}

	unsigned hash = S_HashSFXName(name);
	for (sfx_t *sfx = sfxHash[hash]; sfx; sfx = sfx->hashNext)
		if (!Dr_stricmp(sfx->name, name))
			return sfx;

	int i;
	for (i = 0; i < s_numSfx; i++)
		if (!s_knownSfx[i].name[0])
			break;
	if (i == s_numSfx) {
		// Modules name sounds: running out ends their level, not the process.
		if (s_numSfx == MAX_SFX)
			Com_Error(ErrorDrop, "S_FindName: out of sfx_t");
		s_numSfx++;
	}
	sfx_t *sfx = &s_knownSfx[i];
	memset(sfx, 0, sizeof(*sfx));
	Dr_strncpyz(sfx->name, name, sizeof(sfx->name));
	sfx->hashNext = sfxHash[hash];
	sfxHash[hash] = sfx;
	return sfx;
}

sfx_t *S_SfxForHandle(SoundHandle handle)
{
	if (handle < 0 || handle >= s_numSfx)
		return nullptr;
	return &s_knownSfx[handle];
}

// One load attempt: a failure leaves the record silent (the default sound),
// a success after earlier failures makes it play again.
void S_memoryLoad(sfx_t *sfx)
{
	sfx->isDefault = !S_LoadSound(sfx);
	sfx->resident = 1;
}

SoundHandle S_Base_RegisterSound(const char *name, bool)
{
	if (!s_soundStarted || !SND_Ready())
		return SOUND_HANDLE_NONE;
	sfx_t *sfx = S_FindName(name);
	if (!sfx)
		return SOUND_HANDLE_NONE;
	if (!sfx->chunks) {
		sfx->resident = 0;
		sfx->compressRequested = 0;
		S_memoryLoad(sfx);
	}
	if (sfx->isDefault) {
		Com_Printf("^3WARNING: could not find %s - using default\n", sfx->name);
		return SOUND_HANDLE_NONE;
	}
	return SoundHandle(sfx - s_knownSfx);
}

void S_Base_BeginRegistration()
{
	s_soundMuted = false;
	if (s_numSfx)
		return;
	if (!SND_Ready() && !SND_setup()) {
		// No sample memory: sound stays off until a later registration
		// gets some.
		s_soundMuted = true;
		return;
	}
	memset(s_knownSfx, 0, sizeof(s_knownSfx));
	memset(sfxHash, 0, sizeof(sfxHash));
	S_Base_RegisterSound("sound/feedback/hit.wav", false);
}

// The resident record used longest ago, passing over the one being loaded.
static int S_OldestResident(int first, bool onlyBeforeNow, int now)
{
	int best = -1;
	int oldest = now;
	for (int i = first; i < s_numSfx; i++) {
		const sfx_t *sfx = &s_knownSfx[i];
		if (!sfx->resident || sfx == s_loadingSfx)
			continue;
		if (onlyBeforeNow ? sfx->lastUsed < oldest : (best < 0 || sfx->lastUsed < oldest)) {
			best = i;
			oldest = sfx->lastUsed;
		}
	}
	return best;
}

bool S_FreeOldestSound()
{
	int now = Com_Milliseconds();
	int used = S_OldestResident(1, true, now);
	if (used < 0 && s_numSfx > 0 && s_knownSfx[0].resident && &s_knownSfx[0] != s_loadingSfx)
		used = 0;
	// Sounds used within this very millisecond still give way to a load
	// rather than fail it.
	if (used < 0)
		used = S_OldestResident(0, false, now);
	if (used < 0)
		return false;

	sfx_t *sfx = &s_knownSfx[used];
	Com_DPrintf("S_FreeOldestSound: freeing sound %s\n", sfx->name);
	S_FreeChunkList(sfx);
	sfx->resident = 0;
	return true;
}

void S_Base_SoundList()
{
	long long total = 0;
	for (int i = 0; i < s_numSfx; i++) {
		const sfx_t *sfx = &s_knownSfx[i];
		int method = sfx->storageMethod >= 0 && sfx->storageMethod < 4 ? sfx->storageMethod : 0;
		Com_Printf("%6i[%s] : %s[%s]\n", sfx->length, storageNames[method], sfx->name,
			sfx->resident ? "resident " : "paged out");
		total += sfx->length;
	}
	Com_Printf("Total resident: %lld\n", total);
	S_DisplayFreeMemory();
}

// [SECTION] CHANNELS ------------------------------------------------------------

void S_ChannelSetup()
{
	memset(s_channels, 0, sizeof(s_channels));
	for (int n = MAX_CHANNELS - 1; n > 0; n--)
		s_channels[n].nextFree = &s_channels[n - 1];
	s_channels[0].nextFree = nullptr;
	freelist = &s_channels[MAX_CHANNELS - 1];
	Com_DPrintf("Channel memory manager started\n");
}

void S_ChannelFree(SoundChannel *ch)
{
	ch->sfx = nullptr;
	ch->nextFree = freelist;
	freelist = ch;
}

static SoundChannel *S_ChannelMalloc()
{
	SoundChannel *v = freelist;
	if (!v)
		return nullptr;
	freelist = v->nextFree;
	v->nextFree = nullptr;
	v->allocTime = Com_Milliseconds();
	return v;
}

// The channel with the smallest start time below `oldest` that a new sound
// may take over.
static SoundChannel *S_StealChannel(int entnum, int oldest)
{
	SoundChannel *chosen = nullptr;
	for (int pass = 0; pass < 2 && !chosen; pass++) {
		int best = oldest;
		for (SoundChannel &ch : s_channels) {
			if (ch.entityNumber == listener_number || ch.entityChannel == CHAN_NO_STEAL)
				continue;
			if (pass == 0 && ch.entityNumber != entnum)
				continue;
			if (ch.allocTime < best) {
				best = ch.allocTime;
				chosen = &ch;
			}
		}
	}
	if (!chosen && s_channels[0].entityNumber == listener_number) {
		int best = oldest;
		for (SoundChannel &ch : s_channels)
			if (ch.allocTime < best) {
				best = ch.allocTime;
				chosen = &ch;
			}
	}
	return chosen;
}

void S_Base_StartSoundEx(const vec3_t origin, int entnum, int entchannel, SoundHandle sfxHandle, bool local)
{
	if (!s_soundStarted || s_soundMuted)
		return;
	if (!origin && (entnum < 0 || entnum >= MAX_GENTITIES_SOUND))
		Com_Error(ErrorDrop, "S_StartSound: bad entitynum %i", entnum);
	// A failed registration plays nothing, silently: modules play what
	// registration answered.
	if (sfxHandle == SOUND_HANDLE_NONE)
		return;
	sfx_t *sfx = S_SfxForHandle(sfxHandle);
	if (!sfx) {
		Com_Printf("^3S_StartSound: handle %i out of range\n", sfxHandle);
		return;
	}
	if (!sfx->resident)
		S_memoryLoad(sfx);
	if (!sfx->chunks)
		return;
	if (s_show && s_show->integer == 1)
		Com_Printf("%i : %s\n", s_paintedtime, sfx->name);

	int now = Com_Milliseconds();
	int allowed = entnum == listener_number ? 8 : 4;
	bool fullVolume = local;
	if (!local && entnum == listener_number) {
		// Without an origin the entity number was checked above.
		const float *pos = origin ? origin : loopSounds[entnum].origin;
		fullVolume = DistanceSquared(pos, listener_origin) <= 48.0f * 48.0f;
	}

	int inplay = 0;
	for (const SoundChannel &ch : s_channels) {
		if (ch.entityNumber != entnum || ch.sfx != sfx)
			continue;
		if (now - ch.allocTime < 50)
			return;
		inplay++;
	}
	if (inplay > allowed)
		return;

	sfx->lastUsed = now;
	SoundChannel *ch = S_ChannelMalloc();
	if (!ch) {
		ch = S_StealChannel(entnum, now);
		if (!ch) {
			Com_Printf("dropping sound\n");
			return;
		}
		ch->allocTime = now;
	}
	if (origin) {
		VectorCopy(origin, ch->origin);
		ch->fixedOrigin = 1;
	} else {
		ch->fixedOrigin = 0;
	}
	ch->fullVolume = fullVolume;
	ch->entityNumber = entnum;
	ch->entityChannel = entchannel;
	ch->sfx = sfx;
	ch->startSample = START_NEXT_MIX;
	ch->leftVolume = ch->rightVolume = ch->masterVolume = 127;
	ch->dopplerScale = 1.0f;
	ch->doppler = 0;
}

static void S_Base_StartSound(const vec3_t origin, int entnum, int entchannel, SoundHandle sfx)
{
	S_Base_StartSoundEx(origin, entnum, entchannel, sfx, false);
}

static void S_Base_StartLocalSound(SoundHandle sfxHandle, int channelNum)
{
	if (!s_soundStarted || s_soundMuted || sfxHandle == SOUND_HANDLE_NONE)
		return;
	if (!S_SfxForHandle(sfxHandle)) {
		Com_Printf("^3S_StartLocalSound: handle %i out of range\n", sfxHandle);
		return;
	}
	S_Base_StartSoundEx(nullptr, listener_number, channelNum, sfxHandle, true);
}

// [SECTION] LOOPS ---------------------------------------------------------------

// The loop slot of a module-given entity number; out of range is a drop.
static LoopSound *S_LoopSlot(const char *caller, int entityNum)
{
	if (entityNum < 0 || entityNum >= MAX_GENTITIES_SOUND)
		Com_Error(ErrorDrop, "%s: bad entitynum %i", caller, entityNum);
	return &loopSounds[entityNum];
}

// The checks both loop forms share; none when the loop is refused.
static sfx_t *S_LoopSound(const char *caller, int entityNum, SoundHandle sfxHandle)
{
	if (!s_soundStarted || s_soundMuted || sfxHandle == SOUND_HANDLE_NONE)
		return nullptr;
	sfx_t *sfx = S_SfxForHandle(sfxHandle);
	if (!sfx) {
		Com_Printf("^3%s: handle %i out of range\n", caller, sfxHandle);
		return nullptr;
	}
	S_LoopSlot(caller, entityNum);
	if (!sfx->resident)
		S_memoryLoad(sfx);
	// A sound that failed to load has no samples: nothing to loop, and not
	// worth ending the level for.
	if (!sfx->length) {
		Com_Printf("^3WARNING: %s has length 0\n", sfx->name);
		return nullptr;
	}
	return sfx;
}

// Fills the entity's slot for a loop that lasts one frame (kill) or until
// stopped.
static LoopSound *S_FillLoopSlot(int entityNum, const vec3_t origin, const vec3_t velocity, sfx_t *sfx, bool kill)
{
	LoopSound *loop = &loopSounds[entityNum];
	VectorCopy(origin, loop->origin);
	VectorCopy(velocity, loop->velocity);
	loop->sfx = sfx;
	loop->active = 1;
	loop->kill = kill;
	loop->doppler = 0;
	return loop;
}

static void S_Base_AddLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity, SoundHandle sfxHandle)
{
	sfx_t *sfx = S_LoopSound("S_AddLoopingSound", entityNum, sfxHandle);
	if (!sfx)
		return;
	LoopSound *loop = S_FillLoopSlot(entityNum, origin, velocity, sfx, true);
	loop->dopplerScale = 1.0f;
	if (s_doppler && s_doppler->integer && VectorLengthSquared(velocity) > 0.0f &&
	    listener_number >= 0 && listener_number < MAX_GENTITIES_SOUND) {
		const float *lorigin = loopSounds[listener_number].origin;
		vec3_t moved;
		VectorAdd(origin, velocity, moved);
		float a = DistanceSquared(origin, lorigin);
		float b = DistanceSquared(moved, lorigin);
		// A source at the listener has the largest shift.
		float scale = a > 0.0f ? b / (a * 100.0f) : 50.0f;
		loop->doppler = scale > 1.0f;
		loop->dopplerScale = scale > 50.0f ? 50.0f : scale;
	}
}

static void S_Base_AddRealLoopingSound(int entityNum, const vec3_t origin, const vec3_t velocity,
	SoundHandle sfxHandle)
{
	sfx_t *sfx = S_LoopSound("S_AddRealLoopingSound", entityNum, sfxHandle);
	if (sfx)
		S_FillLoopSlot(entityNum, origin, velocity, sfx, false);
}

static void S_Base_StopLoopingSound(int entityNum)
{
	LoopSound *loop = S_LoopSlot("S_StopLoopingSound", entityNum);
	loop->active = 0;
	loop->kill = 0;
}

static void S_Base_ClearLoopingSounds(bool killall)
{
	for (LoopSound &loop : loopSounds)
		if (killall || loop.kill || (loop.sfx && loop.sfx->length == 0)) {
			loop.active = 0;
			loop.kill = 0;
		}
	numLoopChannels = 0;
}

static void S_Base_UpdateEntityPosition(int entityNum, const vec3_t origin)
{
	VectorCopy(origin, S_LoopSlot("S_UpdateEntityPosition", entityNum)->origin);
}

void S_SpatializeOrigin(const vec3_t origin, int master, int *left, int *right)
{
	vec3_t source;
	VectorSubtract(origin, listener_origin, source);
	float dist = VectorNormalize(source);
	dist -= 80.0f;  // full volume within this
	if (dist < 0.0f)
		dist = 0.0f;
	dist *= 0.0008f;

	vec3_t vec;
	VectorRotate(source, listener_axis, vec);
	float dot = -vec[1];
	float lscale, rscale;
	if (dma.channels == 1) {
		rscale = 1.0f;
		lscale = 1.0f;
	} else {
		rscale = 0.5f * (1.0f + dot);
		lscale = 0.5f * (1.0f - dot);
		if (rscale < 0.0f)
			rscale = 0.0f;
		if (lscale < 0.0f)
			lscale = 0.0f;
	}
	int r = int((1.0f - dist) * rscale * float(master));
	int l = int((1.0f - dist) * lscale * float(master));
	*right = r < 0 ? 0 : r;
	*left = l < 0 ? 0 : l;
}

void S_AddLoopSounds()
{
	static int loopFrame;
	numLoopChannels = 0;
	int now = Com_Milliseconds();
	loopFrame++;
	for (int i = 0; i < MAX_GENTITIES_SOUND; i++) {
		LoopSound *loop = &loopSounds[i];
		if (!loop->active || loop->mergeFrame == loopFrame)
			continue;
		int left_total, right_total, left, right;
		S_SpatializeOrigin(loop->origin, loop->kill ? 127 : 90, &left_total, &right_total);
		loop->sfx->lastUsed = now;

		// Loops of the same sound are heard as one channel.
		for (int j = i + 1; j < MAX_GENTITIES_SOUND; j++) {
			LoopSound *other = &loopSounds[j];
			if (!other->active || other->doppler || other->sfx != loop->sfx)
				continue;
			other->mergeFrame = loopFrame;
			S_SpatializeOrigin(other->origin, other->kill ? 127 : 90, &left, &right);
			other->sfx->lastUsed = now;
			left_total += left;
			right_total += right;
		}
		if (left_total == 0 && right_total == 0)
			continue;

		SoundChannel *ch = &loop_channels[numLoopChannels];
		ch->leftVolume = left_total > 255 ? 255 : left_total;
		ch->rightVolume = right_total > 255 ? 255 : right_total;
		ch->masterVolume = 127;
		ch->sfx = loop->sfx;
		ch->doppler = loop->doppler;
		ch->dopplerScale = loop->dopplerScale;
		ch->fullVolume = 0;
		if (++numLoopChannels == MAX_CHANNELS)
			return;
	}
}

static void S_Base_Respatialize(int entityNum, const vec3_t origin, const AxisMatrix axis)
{
	if (!s_soundStarted || s_soundMuted)
		return;
	listener_number = entityNum;
	VectorCopy(origin, listener_origin);
	AxisCopy(axis, listener_axis);

	for (SoundChannel &ch : s_channels) {
		if (!ch.sfx)
			continue;
		if (ch.fullVolume) {
			ch.leftVolume = ch.rightVolume = ch.masterVolume;
			continue;
		}
		// An entity channel's number was checked when it started.
		const float *pos = ch.fixedOrigin ? ch.origin : loopSounds[ch.entityNumber].origin;
		S_SpatializeOrigin(pos, ch.masterVolume, &ch.leftVolume, &ch.rightVolume);
	}
	S_AddLoopSounds();
}

// [SECTION] STREAMS AND MIXING --------------------------------------------------

// A raw stream's factor held where sample x factor stays within an int.
static int S_RawGain(float gain)
{
	constexpr float limit = 65535.0f;
	if (gain != gain)
		return 0;
	return int(gain > limit ? limit : gain < -limit ? -limit : gain);
}

static void S_Base_RawSamples(int stream, int samples, int rate, int width, int channels, const byte *data,
	float volume, int entityNum)
{
	if (!s_soundStarted || s_soundMuted || stream < 0 || stream >= MAX_RAW_STREAMS || !data || samples <= 0 ||
	    rate <= 0 || dma.speed <= 0)
		return;
	if ((width != 1 && width != 2) || (channels != 1 && channels != 2))
		return;

	int leftvol, rightvol;
	if (s_muted->integer) {
		leftvol = rightvol = 0;
	} else {
		if (entityNum >= 0 && entityNum < MAX_GENTITIES_SOUND) {
			S_SpatializeOrigin(loopSounds[entityNum].origin, 256, &leftvol, &rightvol);
		} else {
			leftvol = rightvol = 256;
		}
		// The stream's own volume comes from a module too: a 16-bit sample
		// times the factor must stay within an int.
		float gain = float(leftvol) * volume * S_MasterVolume(), gainRight = float(rightvol) * volume * S_MasterVolume();
		leftvol = S_RawGain(gain);
		rightvol = S_RawGain(gainRight);
	}

	int &rawend = s_rawend[stream];
	if (rawend < s_soundtime) {
		Com_DPrintf("S_Base_RawSamples: resetting minimum: %i < %i\n", rawend, s_soundtime);
		rawend = s_soundtime;
	}

	PaintPair *ring = s_rawsamples[stream];
	float scale = float(rate) / float(dma.speed);
	for (int i = 0;; i++) {
		int src = int(float(i) * scale);
		if (src >= samples)
			break;
		// Pairs that would land on queued, unplayed ones are dropped.
		if (rawend - s_soundtime >= MAX_RAW_SAMPLES) {
			Com_DPrintf("S_Base_RawSamples: overflowed %i > %i\n", rawend, s_soundtime);
			break;
		}
		PaintPair &dst = ring[rawend & (MAX_RAW_SAMPLES - 1)];
		int l, r;
		if (width == 2) {
			const int16_t *in = reinterpret_cast<const int16_t *>(data);
			int16_t a, b;
			memcpy(&a, in + src * channels, 2);
			b = a;
			if (channels == 2)
				memcpy(&b, in + src * 2 + 1, 2);
			l = a;
			r = b;
		} else {
			l = (int(data[src * channels]) - 128) * 256;
			r = channels == 2 ? (int(data[src * 2 + 1]) - 128) * 256 : l;
		}
		dst.left = l * leftvol;
		dst.right = r * rightvol;
		rawend++;
	}
}

// Opens a music file; none, with a warning, when it cannot be opened.
static SoundStream *S_OpenBackgroundStream(const char *filename)
{
	SoundStream *stream = S_CodecOpenStream(filename);
	if (!stream) {
		Com_Printf("^3WARNING: couldn't open music file %s\n", filename);
		return nullptr;
	}
	if (stream->info.channels != 2 || stream->info.rate != 22050)
		Com_Printf("^3WARNING: music file %s is not 22k stereo\n", filename);
	return stream;
}

static void S_CloseBackgroundStream()
{
	if (s_backgroundStream) {
		S_CodecCloseStream(s_backgroundStream);
		s_backgroundStream = nullptr;
	}
}

static void S_Base_StopBackgroundTrack()
{
	if (!s_backgroundStream)
		return;
	S_CloseBackgroundStream();
	s_rawend[0] = 0;
}

static void S_Base_StartBackgroundTrack(const char *intro, const char *loop)
{
	if (!intro)
		intro = "";
	if (!loop || !loop[0])
		loop = intro;
	Com_DPrintf("S_StartBackgroundTrack( %s, %s )\n", intro, loop);
	if (!intro[0]) {
		S_Base_StopBackgroundTrack();
		return;
	}
	Dr_strncpyz(s_backgroundLoop, loop, sizeof(s_backgroundLoop));
	S_CloseBackgroundStream();
	s_backgroundStream = S_OpenBackgroundStream(intro);
}

void S_RawStreamStartNow(int stream)
{
	if (stream >= 0 && stream < MAX_RAW_STREAMS)
		s_rawend[stream] = s_soundtime;
}

void S_UpdateBackgroundTrack()
{
	if (!s_backgroundStream || s_musicVolume->value <= 0.0f)
		return;
	if (s_rawend[0] < s_soundtime)
		s_rawend[0] = s_soundtime;

	static byte raw[MUSIC_READ_BYTES];
	bool reopened = false;
	while (s_rawend[0] < s_soundtime + MAX_RAW_SAMPLES) {
		const SoundInfo &info = s_backgroundStream->info;
		int frameBytes = info.width * info.channels;
		long long frames = (long long)(MAX_RAW_SAMPLES - (s_rawend[0] - s_soundtime)) * info.rate / dma.speed;
		if (frames <= 0 || frameBytes <= 0)
			return;
		long long bytes = frames * frameBytes;
		if (bytes > MUSIC_READ_BYTES)
			bytes = MUSIC_READ_BYTES - MUSIC_READ_BYTES % frameBytes;
		int got = S_CodecReadStream(s_backgroundStream, int(bytes), raw);
		if (got > 0) {
			reopened = false;
			S_Base_RawSamples(0, got / frameBytes, info.rate, info.width, info.channels, raw,
				s_musicVolume->value, -1);
			continue;
		}
		// The end of the file: on to the loop file, unless the loop file
		// itself just gave nothing (it would be reopened for ever).
		if (s_backgroundLoop[0] && !reopened) {
			S_CloseBackgroundStream();
			s_backgroundStream = S_OpenBackgroundStream(s_backgroundLoop);
			if (!s_backgroundStream)
				return;
			reopened = true;
			continue;
		}
		if (reopened)
			Com_Printf("^3WARNING: music file %s has no samples\n", s_backgroundLoop);
		S_CloseBackgroundStream();
		s_rawend[0] = 0;
		return;
	}
}

static void S_Base_StopAllSounds();

// The sound clock: ring wraps seen, and the play position at the last update.
static int buffers;
static int oldsamplepos;

void S_GetSoundtime()
{
	// While a video is captured the clock follows the captured frames, so
	// that each frame's sound goes into the file with it.
	if (CL_VideoRecording()) {
		// What was mixed ahead of the clock before the capture went to the
		// device only: the capture's sound goes on from there, so a frame's
		// sound lands at that frame's place in the file.
		if (s_paintedtime > s_soundtime)
			s_soundtime = s_paintedtime;
		float fps = Cvar_VariableValue("cl_aviFrameRate");
		if (fps > 1000.0f)
			fps = 1000.0f;
		// a rate lowered below 1 during a capture counts as 1
		if (!(fps >= 1.0f))
			fps = 1.0f;
		float &remainder = CL_AviSoundFrameRemainder();
		float step = float(dma.speed) / fps;
		if (step < 1.0f)
			step = 1.0f;
		step += remainder;
		int whole = int(step);
		s_soundtime += whole;
		remainder = step - float(whole);
		return;
	}
	int fullsamples = dma.samples / dma.channels;

	int samplepos = SNDDMA_GetDMAPos();
	if (samplepos < oldsamplepos) {
		buffers++;
		if (s_paintedtime > 0x40000000) {
			// The clock restarts before it can overflow.
			buffers = 0;
			s_paintedtime = fullsamples;
			S_Base_StopAllSounds();
		}
	}
	oldsamplepos = samplepos;
	s_soundtime = buffers * fullsamples + samplepos / dma.channels;
	if (dma.submission_chunk > 255)
		s_paintedtime = s_soundtime + dma.submission_chunk;
	else
		s_paintedtime = s_soundtime + int(float(dma.speed) * s_mixPreStep->value);
}

int S_MixAheadEnd(int soundtime, float elapsedMs)
{
	if (elapsedMs < 11.0f)
		elapsedMs = 11.0f;
	// s_mixPreStep counts here as a bare number of samples.
	float ahead = s_mixPreStep->value + elapsedMs * float(dma.speed) * 0.01f;
	float most = s_mixahead->value * float(dma.speed);
	if (ahead > most)
		ahead = most;
	if (ahead < 0.0f)
		ahead = 0.0f;

	unsigned endtime = unsigned(soundtime + int(ahead));
	unsigned chunk = unsigned(dma.submission_chunk > 0 ? dma.submission_chunk : 1);
	endtime = (endtime + chunk - 1) / chunk * chunk;
	unsigned ring = unsigned(dma.samples >> (dma.channels - 1));
	if (endtime - unsigned(soundtime) > ring)
		endtime = unsigned(soundtime) + ring;
	return int(endtime);
}

static int s_mixOt = -1;
static float s_mixLastTime;

void S_Update_()
{
	if (!s_soundStarted || s_soundMuted)
		return;
	int now = Com_Milliseconds();
	S_GetSoundtime();
	if (s_soundtime == s_mixOt)
		return;
	s_mixOt = s_soundtime;

	for (SoundChannel &ch : s_channels) {
		if (!ch.sfx)
			continue;
		if (ch.startSample == START_NEXT_MIX)
			ch.startSample = s_paintedtime;
		else if (s_paintedtime >= ch.startSample + ch.sfx->length)
			S_ChannelFree(&ch);
	}

	float thisTime = float(now);
	// A capture mixes exactly up to the captured frame's time: mixing ahead
	// would put up to s_mixahead of later sound into this frame's audio.
	int endtime = CL_VideoRecording() ? s_soundtime : S_MixAheadEnd(s_soundtime, thisTime - s_mixLastTime);
	SNDDMA_BeginPainting();
	S_PaintChannels(endtime);
	SNDDMA_Submit();
	s_mixLastTime = thisTime;
}

static void S_Base_Update()
{
	if (!s_soundStarted || s_soundMuted)
		return;
	if (s_show->integer == 2) {
		int total = 0;
		for (const SoundChannel &ch : s_channels)
			if (ch.sfx && (ch.leftVolume || ch.rightVolume)) {
				Com_Printf("%d %d %s\n", ch.leftVolume, ch.rightVolume, ch.sfx->name);
				total++;
			}
		Com_Printf("----(%i)---- painted: %i\n", total, s_paintedtime);
	}
	S_UpdateBackgroundTrack();
	S_Update_();
}

static void S_Base_ClearSoundBuffer()
{
	if (!s_soundStarted)
		return;
	memset(loopSounds, 0, sizeof(loopSounds));
	memset(loop_channels, 0, sizeof(loop_channels));
	numLoopChannels = 0;
	S_ChannelSetup();
	memset(s_rawend, 0, sizeof(s_rawend));
	SNDDMA_BeginPainting();
	if (dma.buffer)
		memset(dma.buffer, dma.samplebits == 8 ? 0x80 : 0, size_t(dma.samples) * size_t(dma.samplebits / 8));
	SNDDMA_Submit();
}

static void S_Base_StopAllSounds()
{
	if (!s_soundStarted)
		return;
	S_Base_StopBackgroundTrack();
	S_Base_ClearSoundBuffer();
}

static void S_Base_DisableSounds()
{
	S_Base_StopAllSounds();
	s_soundMuted = true;
}

// [SECTION] LIFECYCLE -----------------------------------------------------------

void S_Base_SoundInfo()
{
	Com_Printf("----- Sound Info -----\n");
	if (s_soundStarted) {
		Com_Printf("%5d stereo\n", dma.channels - 1);
		Com_Printf("%5d samples\n", dma.samples);
		Com_Printf("%5d samplebits\n", dma.samplebits);
		Com_Printf("%5d submission_chunk\n", dma.submission_chunk);
		Com_Printf("%5d speed\n", dma.speed);
		Com_Printf("%p dma buffer\n", static_cast<void *>(dma.buffer));
		if (s_backgroundStream)
			Com_Printf("Background file: %s\n", s_backgroundLoop);
		else
			Com_Printf("No background file.\n");
	}
	Com_Printf("----------------------\n");
}

static void S_Base_Shutdown()
{
	if (!s_soundStarted)
		return;
	// The music's file would otherwise stay open past a file system restart.
	S_Base_StopBackgroundTrack();
	SNDDMA_Shutdown();
	SND_shutdown();
	s_soundStarted = false;
	s_numSfx = 0;
	Cmd_RemoveCommand("s_info");
}

bool S_Base_Init(SoundBackend *si)
{
	if (!si)
		return false;
	s_mixahead = Cvar_Get("s_mixahead", "0.2", CVAR_ARCHIVE);
	s_mixPreStep = Cvar_Get("s_mixPreStep", "0.05", CVAR_ARCHIVE);
	s_show = Cvar_Get("s_show", "0", CVAR_CHEAT);
	s_testsound = Cvar_Get("s_testsound", "0", CVAR_CHEAT);

	if (!SNDDMA_Init())
		return false;
	s_soundStarted = true;
	s_soundMuted = true;
	memset(sfxHash, 0, sizeof(sfxHash));
	s_soundtime = 0;
	s_paintedtime = 0;
	s_mixOt = -1;
	buffers = 0;
	oldsamplepos = 0;
	S_Base_StopAllSounds();

	si->Shutdown = S_Base_Shutdown;
	si->StartSound = S_Base_StartSound;
	si->StartLocalSound = S_Base_StartLocalSound;
	si->StartBackgroundTrack = S_Base_StartBackgroundTrack;
	si->StopBackgroundTrack = S_Base_StopBackgroundTrack;
	si->RawSamples = S_Base_RawSamples;
	si->StopAllSounds = S_Base_StopAllSounds;
	si->ClearLoopingSounds = S_Base_ClearLoopingSounds;
	si->AddLoopingSound = S_Base_AddLoopingSound;
	si->AddRealLoopingSound = S_Base_AddRealLoopingSound;
	si->StopLoopingSound = S_Base_StopLoopingSound;
	si->Respatialize = S_Base_Respatialize;
	si->UpdateEntityPosition = S_Base_UpdateEntityPosition;
	si->Update = S_Base_Update;
	si->DisableSounds = S_Base_DisableSounds;
	si->BeginRegistration = S_Base_BeginRegistration;
	si->RegisterSound = S_Base_RegisterSound;
	si->ClearSoundBuffer = S_Base_ClearSoundBuffer;
	si->PrintInfo = S_Base_SoundInfo;
	si->PrintList = S_Base_SoundList;
	return true;
}
