// WAV reader: RIFF/WAVE files with PCM samples, loaded whole or streamed.
//
// Sound files arrive in downloaded archives, so every header field is outside
// input: chunk lengths are checked against the bytes the file holds before a
// chunk is read or skipped, and only 1 or 2 channels of 1- or 2-byte samples
// at a positive rate are accepted. A data chunk that claims more than the
// file holds is cut to what is there, in whole frames; the sizes handed on
// are always those of the bytes actually read. All fields are little-endian
// and are read byte by byte, so the reader is the same on either host order.
#include "sound/snd_local.h"

#include <cstring>

// [SECTION] HEADER --------------------------------------------------------------

// An open file with the reader's position in it and its length.
struct WavFile {
	FileHandle file;
	int length;
	int pos;
};

static int WAV_Remaining(const WavFile &w)
{
	return w.length - w.pos;
}

// Reads exactly n bytes; false when the file holds fewer.
static bool WAV_Read(WavFile &w, void *buffer, int n)
{
	if (n < 0 || n > WAV_Remaining(w))
		return false;
	int got = FS_Read(buffer, n, w.file);
	if (got > 0)
		w.pos += got;
	return got == n;
}

static bool WAV_Skip(WavFile &w, int64_t n)
{
	if (n < 0 || n > WAV_Remaining(w))
		return false;
	byte scratch[256];
	while (n > 0) {
		int piece = n > int64_t(sizeof(scratch)) ? int(sizeof(scratch)) : int(n);
		if (!WAV_Read(w, scratch, piece))
			return false;
		n -= piece;
	}
	return true;
}

// Reads chunk heads until `tag`, leaving the file at its body; answers the
// body's length, or -1 when the file ends first or a length is unusable.
static int S_FindRIFFChunk(WavFile &w, const char *tag)
{
	for (;;) {
		byte head[8];
		if (!WAV_Read(w, head, 8))
			return -1;
		int32_t len = int32_t(Com_ReadLE32(head + 4));
		if (len < 0) {
			Com_Printf("^3WARNING: Negative chunk length\n");
			return -1;
		}
		if (!memcmp(head, tag, 4))
			return len;
		// Bodies are padded to an even length.
		if (!WAV_Skip(w, (int64_t(len) + 1) & ~int64_t(1)))
			return -1;
	}
}

static bool WAV_ReadHeader(WavFile &w, SoundInfo *info)
{
	byte riff[12];
	if (!WAV_Read(w, riff, 12))
		return false;

	int fmtLength = S_FindRIFFChunk(w, "fmt ");
	if (fmtLength < 0) {
		Com_Printf("^1ERROR: Couldn't find \"fmt\" chunk\n");
		return false;
	}
	byte fmt[16];
	if (fmtLength < 16 || !WAV_Read(w, fmt, 16))
		return false;
	int channels = Com_ReadLE16(fmt + 2);
	int32_t rate = int32_t(Com_ReadLE32(fmt + 4));
	int bits = Com_ReadLE16(fmt + 14);
	if (bits < 8) {
		Com_Printf("^1ERROR: Less than 8 bit sound is not supported\n");
		return false;
	}
	int width = bits / 8;
	if (channels < 1 || channels > 2 || width > 2 || rate < 1)
		return false;
	if (!WAV_Skip(w, (int64_t(fmtLength) - 16 + 1) & ~int64_t(1)))
		return false;

	int dataLength = S_FindRIFFChunk(w, "data");
	if (dataLength < 0) {
		Com_Printf("^1ERROR: Couldn't find \"data\" chunk\n");
		return false;
	}
	if (dataLength > WAV_Remaining(w)) {
		Com_DPrintf("^3WARNING: data chunk of %d bytes, the file holds %d\n", dataLength, WAV_Remaining(w));
		dataLength = WAV_Remaining(w);
	}
	int frameBytes = width * channels;
	dataLength -= dataLength % frameBytes;

	info->rate = rate;
	info->width = width;
	info->channels = channels;
	info->size = dataLength;
	info->samples = dataLength / frameBytes;
	info->dataOffset = 0;
	return true;
}

bool S_ReadRIFFHeader(FileHandle file, int fileLength, SoundInfo *info)
{
	WavFile w = {file, fileLength, 0};
	return WAV_ReadHeader(w, info);
}

// Little-endian 16-bit values to host order, in place.
static void WAV_SwapSamples(byte *data, int values)
{
	for (int i = 0; i < values; i++) {
		int16_t v = int16_t(Com_ReadLE16(data + 2 * i));
		memcpy(data + 2 * i, &v, 2);
	}
}

// Cuts a piece of sample data to whole frames and fixes its byte order.
static int WAV_FinishPiece(const SoundInfo &info, byte *data, int bytes)
{
	if (bytes <= 0)
		return 0;
	bytes -= bytes % (info.width * info.channels);
	if (info.width == 2)
		WAV_SwapSamples(data, bytes / 2);
	return bytes;
}

// [SECTION] CODEC ---------------------------------------------------------------

void *S_WAV_CodecLoad(const char *name, SoundInfo *info)
{
	FileHandle file = 0;
	int length = FS_FOpenFileRead(name, &file, true);
	if (!file)
		return nullptr;

	if (!S_ReadRIFFHeader(file, length, info)) {
		FS_FCloseFile(file);
		Com_Printf("^1ERROR: Incorrect/unsupported format in \"%s\"\n", name);
		return nullptr;
	}

	// The allocator's own refusal is a drop error, which would leave the file
	// open; a file that cannot fit is refused here instead.
	if (Hunk_Initialized() && int64_t(info->size) + 64 > Hunk_MemoryRemaining()) {
		FS_FCloseFile(file);
		Com_Printf("^1ERROR: \"%s\" does not fit in memory (%d bytes of samples)\n", name, info->size);
		return nullptr;
	}
	byte *data = static_cast<byte *>(Hunk_AllocateTempMemory(info->size > 0 ? info->size : 1));
	int got = WAV_FinishPiece(*info, data, FS_Read(data, info->size, file));
	if (got < info->size) {
		Com_DPrintf("^3WARNING: %s: %d of %d bytes of sample data read\n", name, got, info->size);
		info->size = got;
		info->samples = got / (info->width * info->channels);
	}
	FS_FCloseFile(file);
	return data;
}

SoundStream *S_WAV_CodecOpenStream(const char *name)
{
	SoundStream *stream = S_CodecUtilOpen(name, &wav_codec);
	if (!stream)
		return nullptr;
	if (!S_ReadRIFFHeader(stream->file, stream->length, &stream->info)) {
		S_CodecUtilClose(&stream);
		return nullptr;
	}
	return stream;
}

int S_WAV_CodecReadStream(SoundStream *stream, int bytes, void *buffer)
{
	int remaining = stream->info.size - stream->position;
	if (remaining <= 0 || bytes <= 0)
		return 0;
	if (bytes > remaining)
		bytes = remaining;
	int got = WAV_FinishPiece(stream->info, static_cast<byte *>(buffer), FS_Read(buffer, bytes, stream->file));
	stream->position += got;
	return got;
}

void S_WAV_CodecCloseStream(SoundStream *stream)
{
	S_CodecUtilClose(&stream);
}

SoundCodec wav_codec = {
	"wav", S_WAV_CodecLoad, S_WAV_CodecOpenStream, S_WAV_CodecReadStream, S_WAV_CodecCloseStream, nullptr,
};
