// Video capture into an AVI file: one video chunk per captured frame
// (motion JPEG or 24-bit rows, as the renderer prepares it) and, with a
// 16-bit stereo sound device, the mixed sound as PCM chunks between them.
// The file is written strictly in order; the index collects in a side file
// and is appended, and the header rewritten with the final counts, when the
// capture closes. A capture that reaches the size limit (2 GB) goes on in a
// new file named with "_" appended.
//
// Every number and sample in the file is little-endian, whatever the host.
#include "client/client_local.h"
#include "renderer/renderer.h"
#include "sound/sound.h"

#include <cmath>
#include <cstring>

// [SECTION] state ---------------------------------------------------------------------

constexpr int MAX_AVI_BUFFER = 2048;
constexpr int MAX_CHUNK_STACK = 16;
constexpr int PCM_BUFFER_MIN = 44100;
// The longest run the mixer hands over at once: a paint block of 4096
// stereo 16-bit frames.
constexpr int PCM_RUN_MAX = 4096 * 4;

struct AviAudioFormat {
	int32_t rate;
	int32_t format;
	int32_t channels;
	int32_t bits;
	int32_t sampleSize;
	int32_t totalBytes;
};

struct AviCaptureState {
	int32_t fileOpen;
	FileHandle f;
	char fileName[MAX_QPATH];
	int32_t fileSize;
	int32_t moviOffset;
	int32_t moviSize;
	FileHandle idxF;
	int32_t numIndices;
	int32_t frameRate;
	int32_t framePeriod;
	int32_t width, height;
	int32_t numVideoFrames;
	int32_t maxRecordSize;
	int32_t motionJpeg;
	int32_t audio;
	AviAudioFormat a;
	int32_t numAudioFrames;
	int32_t chunkStack[MAX_CHUNK_STACK];
	int32_t chunkStackTop;
	byte *cBuffer, *eBuffer;
};

static AviCaptureState afd;
static byte buffer[MAX_AVI_BUFFER];
static int bufIndex;
// The audio collection: at least one frame's worth plus a mixer run.
static byte *pcmCaptureBuffer;
static int pcmCaptureSize;
static int bytesInBuffer;

int64_t cl_aviMaxFileSize = 2147483647;
void (*cl_aviAudioFormat)(int *rate, int *channels, int *bits) = S_DeviceFormat;

// [SECTION] the header buffer ---------------------------------------------------------------

static void SafeFS_Write(const void *data, int length, FileHandle f);

static void WRITE_STRING(const char *s)
{
	memcpy(buffer + bufIndex, s, strlen(s));
	bufIndex += int(strlen(s));
}

static void WRITE_4BYTES(int32_t x)
{
	uint32_t v = uint32_t(x);
	for (int i = 0; i < 4; i++)
		buffer[bufIndex + i] = byte(v >> (8 * i));
	bufIndex += 4;
}

static void WRITE_2BYTES(int x)
{
	buffer[bufIndex] = byte(x & 0xff);
	buffer[bufIndex + 1] = byte((x >> 8) & 0xff);
	bufIndex += 2;
}

static void PutLittle32(byte *at, int32_t x)
{
	uint32_t v = uint32_t(x);
	for (int i = 0; i < 4; i++)
		at[i] = byte(v >> (8 * i));
}

static void START_CHUNK(const char *s)
{
	if (afd.chunkStackTop == MAX_CHUNK_STACK)
		Com_Error(ErrorDrop, "ERROR: Top of chunkstack breached");
	afd.chunkStack[afd.chunkStackTop++] = bufIndex;
	WRITE_STRING(s);
	WRITE_4BYTES(0);
}

static void END_CHUNK()
{
	if (afd.chunkStackTop <= 0)
		Com_Error(ErrorDrop, "ERROR: Bottom of chunkstack breached");
	int start = afd.chunkStack[--afd.chunkStackTop];
	PutLittle32(buffer + start + 4, bufIndex - start - 8);
	bufIndex = (bufIndex + 1) & ~1;
}

void CL_WriteAVIHeader()
{
	bufIndex = 0;
	afd.chunkStackTop = 0;
	START_CHUNK("RIFF");
	WRITE_STRING("AVI ");
	{
		START_CHUNK("LIST");
		WRITE_STRING("hdrl");
		WRITE_STRING("avih");
		WRITE_4BYTES(56);
		WRITE_4BYTES(afd.framePeriod);
		WRITE_4BYTES(afd.maxRecordSize * afd.frameRate);
		WRITE_4BYTES(0);
		WRITE_4BYTES(0x110);  // has an index, interleaved
		WRITE_4BYTES(afd.numVideoFrames);
		WRITE_4BYTES(0);
		WRITE_4BYTES(afd.audio ? 2 : 1);
		WRITE_4BYTES(afd.maxRecordSize);
		WRITE_4BYTES(afd.width);
		WRITE_4BYTES(afd.height);
		for (int i = 0; i < 4; i++)
			WRITE_4BYTES(0);
		{
			START_CHUNK("LIST");
			WRITE_STRING("strl");
			WRITE_STRING("strh");
			WRITE_4BYTES(56);
			WRITE_STRING("vids");
			if (afd.motionJpeg)
				WRITE_STRING("MJPG");
			else
				WRITE_4BYTES(0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(1);
			WRITE_4BYTES(afd.frameRate);
			WRITE_4BYTES(0);
			WRITE_4BYTES(afd.numVideoFrames);
			WRITE_4BYTES(afd.maxRecordSize);
			WRITE_4BYTES(-1);
			WRITE_4BYTES(0);
			WRITE_2BYTES(0);
			WRITE_2BYTES(0);
			WRITE_2BYTES(afd.width);
			WRITE_2BYTES(afd.height);
			WRITE_STRING("strf");
			WRITE_4BYTES(40);
			WRITE_4BYTES(40);
			WRITE_4BYTES(afd.width);
			WRITE_4BYTES(afd.height);
			WRITE_2BYTES(1);
			WRITE_2BYTES(24);
			if (afd.motionJpeg) {
				WRITE_STRING("MJPG");
				WRITE_4BYTES(afd.width * afd.height);
			} else {
				WRITE_4BYTES(0);
				WRITE_4BYTES(afd.width * afd.height * 3);
			}
			for (int i = 0; i < 4; i++)
				WRITE_4BYTES(0);
			END_CHUNK();
		}
		if (afd.audio) {
			START_CHUNK("LIST");
			WRITE_STRING("strl");
			WRITE_STRING("strh");
			WRITE_4BYTES(56);
			WRITE_STRING("auds");
			WRITE_4BYTES(0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(afd.a.sampleSize);
			WRITE_4BYTES(afd.a.sampleSize * afd.a.rate);
			WRITE_4BYTES(0);
			WRITE_4BYTES(afd.a.sampleSize ? afd.a.totalBytes / afd.a.sampleSize : 0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(-1);
			WRITE_4BYTES(afd.a.sampleSize);
			for (int i = 0; i < 4; i++)
				WRITE_2BYTES(0);
			WRITE_STRING("strf");
			WRITE_4BYTES(18);
			WRITE_2BYTES(afd.a.format);
			WRITE_2BYTES(afd.a.channels);
			WRITE_4BYTES(afd.a.rate);
			WRITE_4BYTES(afd.a.sampleSize * afd.a.rate);
			WRITE_2BYTES(afd.a.sampleSize);
			WRITE_2BYTES(afd.a.bits);
			WRITE_2BYTES(0);
			END_CHUNK();
		}
		END_CHUNK();
	}
	// the movi list and the RIFF chunk stay open until the capture closes
	afd.moviOffset = bufIndex;
	START_CHUNK("LIST");
	WRITE_STRING("movi");
}

// [SECTION] files ---------------------------------------------------------------------

static void CL_FreeAVIBuffers()
{
	if (afd.cBuffer)
		Z_Free(afd.cBuffer);
	if (afd.eBuffer)
		Z_Free(afd.eBuffer);
	afd.cBuffer = afd.eBuffer = nullptr;
}

static void CL_FreeAudioCollection()
{
	if (pcmCaptureBuffer)
		Z_Free(pcmCaptureBuffer);
	pcmCaptureBuffer = nullptr;
	pcmCaptureSize = 0;
	bytesInBuffer = 0;
}

// A short write ends the capture: files closed, buffers freed, then the
// drop error.
static void SafeFS_Write(const void *data, int length, FileHandle f)
{
	if (FS_Write(data, length, f) >= length)
		return;
	afd.fileOpen = 0;
	if (afd.f)
		FS_FCloseFile(afd.f);
	if (afd.idxF)
		FS_FCloseFile(afd.idxF);
	afd.f = afd.idxF = 0;
	CL_FreeAVIBuffers();
	CL_FreeAudioCollection();
	Com_Error(ErrorDrop, "Failed to write avi file");
}

static int PadToEven(int n)
{
	return (n + 1) & ~1;
}

// Bytes of audio that make one frame's worth: sample size x ceil(rate /
// frame rate).
static int CL_AudioFrameBytes()
{
	return afd.a.sampleSize * int(ceilf(float(afd.a.rate) / float(afd.frameRate)));
}

bool CL_OpenAVIForWriting(const char *fileName)
{
	if (afd.fileOpen)
		return false;
	memset(&afd, 0, sizeof(afd));
	if (cl_aviFrameRate->integer < 1) {
		Com_Printf("^1cl_aviFrameRate must be >= 1\n");
		return false;
	}
	// the name must leave room for the index file's
	if (strlen(fileName) >= sizeof(afd.fileName)) {
		Com_Printf("^1The video name %s is too long\n", fileName);
		return false;
	}
	afd.f = FS_FOpenFileWrite(fileName);
	if (!afd.f)
		return false;
	afd.idxF = FS_FOpenFileWrite(va("%s.index.dat", fileName));
	if (!afd.idxF) {
		FS_FCloseFile(afd.f);
		afd.f = 0;
		return false;
	}
	Dr_strncpyz(afd.fileName, fileName, sizeof(afd.fileName));
	afd.frameRate = cl_aviFrameRate->integer;
	afd.framePeriod = int(1000000.0f / float(afd.frameRate));
	afd.width = cls.glConfig.vidWidth;
	afd.height = cls.glConfig.vidHeight;
	afd.motionJpeg = cl_aviMotionJpeg->integer != 0;

	afd.cBuffer = static_cast<byte *>(Z_Malloc((afd.width * 3 + 15) * afd.height + 15));
	afd.eBuffer = static_cast<byte *>(Z_Malloc(((afd.width * 3 + 3) & ~3) * afd.height));

	cl_aviAudioFormat(&afd.a.rate, &afd.a.channels, &afd.a.bits);
	afd.a.format = 1;
	afd.a.sampleSize = afd.a.channels * (afd.a.bits / 8);
	if (afd.a.rate > 0 && afd.a.rate % afd.frameRate) {
		int suggestion = afd.frameRate;
		while (suggestion > 1 && afd.a.rate % suggestion)
			suggestion--;
		Com_Printf("^3WARNING: cl_aviFrameRate is not a divisor of the audio rate, suggest %d\n", suggestion);
	}
	if (!Cvar_VariableIntegerValue("s_initsound")) {
		afd.audio = 0;
	} else if (!Dr_stricmp(Cvar_VariableString("s_backend"), "OpenAL")) {
		afd.audio = 0;
		Com_Printf("^3WARNING: Audio capture is not supported with OpenAL. Set s_useOpenAL to 0 for audio capture\n");
	} else if (afd.a.bits != 16 || afd.a.channels != 2) {
		afd.audio = 0;
		Com_Printf("^3WARNING: Audio format of %d bit/%d channels not supported", afd.a.bits, afd.a.channels);
	} else {
		afd.audio = afd.a.rate > 0;
	}
	if (afd.audio) {
		// a continuation keeps what it had collected
		int needed = CL_AudioFrameBytes() + PCM_RUN_MAX;
		if (needed < PCM_BUFFER_MIN)
			needed = PCM_BUFFER_MIN;
		if (pcmCaptureSize < needed) {
			byte *grown = static_cast<byte *>(Z_Malloc(needed));
			if (bytesInBuffer > 0)
				memcpy(grown, pcmCaptureBuffer, size_t(bytesInBuffer));
			if (pcmCaptureBuffer)
				Z_Free(pcmCaptureBuffer);
			pcmCaptureBuffer = grown;
			pcmCaptureSize = needed;
		}
	}

	CL_WriteAVIHeader();
	SafeFS_Write(buffer, bufIndex, afd.f);
	afd.fileSize = bufIndex;

	bufIndex = 0;
	START_CHUNK("idx1");
	SafeFS_Write(buffer, bufIndex, afd.idxF);

	afd.moviSize = 4;  // the "movi" tag
	afd.fileOpen = 1;
	return true;
}

// Whether a chunk of `bytes` more fits the file; when it does not, the
// capture goes on in a new file of the name with "_" appended (false when
// that cannot be: the capture then stops). The sum is done in 64 bits and
// counts the whole closed file, so no size field can pass the limit.
static bool CL_CheckFileSize(int bytes)
{
	// the file as it would be closed after this chunk: its header and
	// padding, the index chunk's header and one more entry
	auto fits = [bytes] {
		int64_t size = int64_t(afd.fileSize) + 8 + ((int64_t(bytes) + 1) & ~int64_t(1)) + 8 + 16 * (int64_t(afd.numIndices) + 1);
		return size <= cl_aviMaxFileSize;
	};
	if (fits())
		return true;
	char next[MAX_QPATH];
	if (strlen(afd.fileName) + 1 >= sizeof(next)) {
		Com_Printf("^3WARNING: no name is left to continue the capture %s\n", afd.fileName);
		CL_CloseAVI();
		return false;
	}
	Com_sprintf(next, sizeof(next), "%s_", afd.fileName);
	CL_FinishAVI();
	if (!CL_OpenAVIForWriting(next)) {
		CL_FreeAudioCollection();
		return false;
	}
	// a single piece larger than a whole file is dropped
	return fits();
}

// Writes one chunk (header, payload, pad byte) and its index entry.
static void CL_WriteAVIChunk(const char *tag, int flags, const byte *data, int size)
{
	byte header[8];
	memcpy(header, tag, 4);
	PutLittle32(header + 4, size);
	int chunkOffset = afd.fileSize - afd.moviOffset - 8;
	SafeFS_Write(header, 8, afd.f);
	SafeFS_Write(data, size, afd.f);
	if (size & 1) {
		const byte pad = 0;
		SafeFS_Write(&pad, 1, afd.f);
	}
	afd.fileSize += 8 + PadToEven(size);
	afd.moviSize += 8 + PadToEven(size);

	byte entry[16];
	memcpy(entry, tag, 4);
	PutLittle32(entry + 4, flags);
	PutLittle32(entry + 8, chunkOffset);
	PutLittle32(entry + 12, size);
	SafeFS_Write(entry, 16, afd.idxF);
	afd.numIndices++;
}

void CL_WriteAVIVideoFrame(const byte *imageBuffer, int size)
{
	if (!afd.fileOpen || size < 0)
		return;
	if (!CL_CheckFileSize(size))
		return;
	CL_WriteAVIChunk("00dc", 16, imageBuffer, size);
	afd.numVideoFrames++;
	if (size > afd.maxRecordSize)
		afd.maxRecordSize = size;
}

void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size)
{
	if (!afd.fileOpen || !afd.audio || size <= 0)
		return;
	if (!CL_CheckFileSize(bytesInBuffer + size) || !afd.audio)
		return;
	if (bytesInBuffer + size > pcmCaptureSize) {
		Com_Printf("^3WARNING: Audio capture buffer overflow -- truncating\n");
		size = pcmCaptureSize - bytesInBuffer;
	}
	// host-order 16-bit samples to little-endian
	byte *out = pcmCaptureBuffer + bytesInBuffer;
	int i = 0;
	for (; i + 1 < size; i += 2) {
		int16_t sample;
		memcpy(&sample, pcmBuffer + i, 2);
		uint16_t v = uint16_t(sample);
		out[i] = byte(v & 0xff);
		out[i + 1] = byte(v >> 8);
	}
	if (i < size)
		out[i] = pcmBuffer[i];
	bytesInBuffer += size;

	if (bytesInBuffer >= CL_AudioFrameBytes()) {
		CL_WriteAVIChunk("01wb", 0, pcmCaptureBuffer, bytesInBuffer);
		afd.numAudioFrames++;
		afd.a.totalBytes += bytesInBuffer;
		bytesInBuffer = 0;
	}
}

void CL_TakeVideoFrame()
{
	if (!afd.fileOpen)
		return;
	re.TakeVideoFrame(afd.width, afd.height, afd.cBuffer, afd.eBuffer, afd.motionJpeg != 0);
}

bool CL_FinishAVI()
{
	if (!afd.fileOpen)
		return false;
	// cleared first: an error while closing does not close twice
	afd.fileOpen = 0;

	byte size[4];
	PutLittle32(size, 16 * afd.numIndices);
	FS_Seek(afd.idxF, 4, FS_SEEK_SET);
	SafeFS_Write(size, 4, afd.idxF);
	FS_FCloseFile(afd.idxF);
	afd.idxF = 0;

	char idxFileName[MAX_QPATH + 16];
	Com_sprintf(idxFileName, sizeof(idxFileName), "%s.index.dat", afd.fileName);
	int indexRemainder = FS_FOpenFileRead(idxFileName, &afd.idxF, true);
	if (indexRemainder <= 0) {
		if (afd.idxF)
			FS_FCloseFile(afd.idxF);
		afd.idxF = 0;
		FS_FCloseFile(afd.f);
		afd.f = 0;
		CL_FreeAVIBuffers();
		return false;
	}
	while (indexRemainder > MAX_AVI_BUFFER) {
		FS_Read(buffer, MAX_AVI_BUFFER, afd.idxF);
		SafeFS_Write(buffer, MAX_AVI_BUFFER, afd.f);
		afd.fileSize += MAX_AVI_BUFFER;
		indexRemainder -= MAX_AVI_BUFFER;
	}
	FS_Read(buffer, indexRemainder, afd.idxF);
	SafeFS_Write(buffer, indexRemainder, afd.f);
	afd.fileSize += indexRemainder;
	FS_FCloseFile(afd.idxF);
	afd.idxF = 0;
	FS_HomeRemove(idxFileName);

	FS_Seek(afd.f, 0, FS_SEEK_SET);
	CL_WriteAVIHeader();
	PutLittle32(buffer + 4, afd.fileSize - 8);
	PutLittle32(buffer + afd.moviOffset + 4, afd.moviSize);
	SafeFS_Write(buffer, afd.moviOffset + 8, afd.f);

	CL_FreeAVIBuffers();
	FS_FCloseFile(afd.f);
	afd.f = 0;
	Com_Printf("Wrote %d:%d frames to %s\n", afd.numVideoFrames, afd.numAudioFrames, afd.fileName);
	return true;
}

bool CL_CloseAVI()
{
	if (!afd.fileOpen)
		return false;
	bool finished = CL_FinishAVI();
	CL_FreeAudioCollection();
	return finished;
}

bool CL_VideoRecording()
{
	return afd.fileOpen != 0;
}

float &CL_AviSoundFrameRemainder()
{
	return clc.aviSoundFrameRemainder;
}
