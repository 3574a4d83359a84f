// Codec registry: picks the codec that loads a sound file whole (for the
// registry) or opens it as a stream (for music), by the file's extension,
// and tries the other codecs' extensions on the same base name when the
// named file fails. Only the WAV reader is registered. Main thread only.
#include "sound/snd_local.h"

#include <cstring>

static SoundCodec *codecs;

void S_CodecRegister(SoundCodec *codec)
{
	codec->next = codecs;
	codecs = codec;
}

void S_CodecInit()
{
	codecs = nullptr;
	S_CodecRegister(&wav_codec);
}

void S_CodecShutdown()
{
	codecs = nullptr;
}

// Loads (info given) or opens (info none) a sound by name through the codecs.
static void *S_CodecGetSound(const char *filename, SoundInfo *info)
{
	char localName[MAX_QPATH];
	Dr_strncpyz(localName, filename, sizeof(localName));

	SoundCodec *orgCodec = nullptr;
	bool orgNameFailed = false;
	const char *ext = COM_GetExtension(localName);
	if (*ext) {
		for (SoundCodec *codec = codecs; codec; codec = codec->next) {
			if (Dr_stricmp(ext, codec->extension))
				continue;
			void *rtn = info ? codec->load(localName, info) : static_cast<void *>(codec->openStream(localName));
			if (rtn)
				return rtn;
			char stripped[MAX_QPATH];
			COM_StripExtension(localName, stripped, sizeof(stripped));
			Dr_strncpyz(localName, stripped, sizeof(localName));
			orgCodec = codec;
			orgNameFailed = true;
			break;
		}
	}

	for (SoundCodec *codec = codecs; codec; codec = codec->next) {
		if (codec == orgCodec)
			continue;
		char altName[MAX_QPATH];
		Com_sprintf(altName, sizeof(altName), "%s.%s", localName, codec->extension);
		void *rtn = info ? codec->load(altName, info) : static_cast<void *>(codec->openStream(altName));
		if (rtn) {
			if (orgNameFailed)
				Com_DPrintf("^3WARNING: %s not present, using %s instead\n", filename, altName);
			return rtn;
		}
	}

	Com_Printf("^3WARNING: Failed to %s sound %s!\n", info ? "load" : "open", filename);
	return nullptr;
}

void *S_CodecLoad(const char *name, SoundInfo *info)
{
	return S_CodecGetSound(name, info);
}

SoundStream *S_CodecOpenStream(const char *name)
{
	return static_cast<SoundStream *>(S_CodecGetSound(name, nullptr));
}

void S_CodecCloseStream(SoundStream *stream)
{
	stream->codec->closeStream(stream);
}

int S_CodecReadStream(SoundStream *stream, int bytes, void *buffer)
{
	return stream->codec->readStream(stream, bytes, buffer);
}

SoundStream *S_CodecUtilOpen(const char *name, SoundCodec *codec)
{
	FileHandle hnd = 0;
	int length = FS_FOpenFileRead(name, &hnd, true);
	if (!hnd) {
		Com_DPrintf("Can't read sound file %s\n", name);
		return nullptr;
	}
	SoundStream *stream = static_cast<SoundStream *>(Z_Malloc(sizeof(SoundStream)));
	memset(stream, 0, sizeof(*stream));
	stream->codec = codec;
	stream->file = hnd;
	stream->length = length;
	return stream;
}

void S_CodecUtilClose(SoundStream **stream)
{
	FS_FCloseFile((*stream)->file);
	Z_Free(*stream);
	*stream = nullptr;
}
