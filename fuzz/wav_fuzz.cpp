// A WAV file from outside (a sound in a downloaded archive) placed in the
// game directory, loaded whole through the codecs the way a sound is
// registered, and opened as a stream and read in pieces the way music is.
//
// Input: the file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sound/snd_local.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitFileSystem();
	static bool codecs;
	if (!codecs) {
		S_CodecInit();
		codecs = true;
	}
	static const std::string dir = std::string(fuzz_support::GameDirectory()) + "/sound";
	static const std::string path = dir + "/fuzz.wav";
	static bool made;
	if (!made) {
		std::filesystem::create_directories(dir);
		made = true;
	}
	FILE *f = fopen(path.c_str(), "wb");
	if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) {
		perror("fuzz: writing the sound");
		abort();
	}

	fuzz_support::CatchDrop([] {
		SoundInfo info;
		if (void *samples = S_CodecLoad("sound/fuzz.wav", &info))
			Hunk_FreeTempMemory(samples);
	});
	SoundStream *stream = nullptr;
	fuzz_support::CatchDrop([&] {
		stream = S_CodecOpenStream("sound/fuzz.wav");
		if (!stream)
			return;
		static byte piece[4099];
		for (int reads = 0; reads < 64 && S_CodecReadStream(stream, sizeof(piece), piece) > 0; reads++) {
		}
		S_CodecCloseStream(stream);
		stream = nullptr;
	});
	if (stream)
		S_CodecCloseStream(stream);
	return 0;
}
