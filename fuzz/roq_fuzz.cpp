// RoQ cinematics at the decoder: the input is the file itself, played from
// the game directory's video folder through a cinematic handle with a clock
// that moves one frame a call, until it ends (at most 400 calls), once
// silent and once looping with its sound, then stopped.
#include <cstdio>
#include <filesystem>
#include <string>

#include "client/client_local.h"
#include "fuzz/fuzz_support.h"

namespace {

int g_clock;
int FuzzClock()
{
	return g_clock;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitEngine();
	std::string dir = std::string(fuzz_support::GameDirectory()) + "/video";
	static bool made;
	if (!made) {
		std::filesystem::create_directories(dir);
		made = true;
	}
	if (FILE *f = fopen((dir + "/fuzz.roq").c_str(), "wb")) {
		if (size)
			fwrite(data, 1, size, f);
		fclose(f);
	}
	cin_milliseconds = FuzzClock;
	for (int flags : {int(CinematicSilent), int(CinematicLoop)}) {
		fuzz_support::CatchDrop([flags] {
			int h = CIN_PlayCinematic("fuzz.roq", 0, 0, 640, 480, flags);
			for (int i = 0; i < 400 && h >= 0; i++) {
				g_clock += 34;
				if (CIN_RunCinematic(h) == CinematicEnded)
					break;
				if (i % 7 == 0)
					CIN_UploadCinematic(h);
			}
			CIN_StopCinematic(h);
		});
	}
	return 0;
}
