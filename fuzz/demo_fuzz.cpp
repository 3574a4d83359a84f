// Demo files at the client's playback: the input is the file itself, played
// as "demo fuzz" from the game directory with the sample's client-game
// module, frame by frame until it ends (at most 300 frames), once as it is
// and once as a timedemo. Records are read through CL_ReadDemoMessage into
// the server-message parser.
#include <cstdio>
#include <filesystem>
#include <string>

#include "client/client_local.h"
#include "fuzz/fuzz_support.h"

namespace {

void WriteFile(const std::string &path, const uint8_t *data, size_t size)
{
	if (FILE *f = fopen(path.c_str(), "wb")) {
		if (size)
			fwrite(data, 1, size, f);
		fclose(f);
	}
}

void Setup()
{
	static bool done;
	if (done)
		return;
	done = true;
	std::string game = fuzz_support::GameDirectory();
	std::filesystem::create_directories(game + "/demos");
	std::filesystem::create_directories(game + "/vm");
	std::error_code ec;
	std::filesystem::copy_file(KVJW_BINARY_DIR "/sample/demojw/vm/cgame.drvm", game + "/vm/cgame.drvm",
		std::filesystem::copy_options::overwrite_existing, ec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitEngine();
	Setup();
	WriteFile(std::string(fuzz_support::GameDirectory()) + "/demos/fuzz.dm_71", data, size);
	for (const char *timedemo : {"0", "1"}) {
		Cvar_Set("timedemo", timedemo);
		fuzz_support::CatchDrop([] {
			Cmd_ExecuteString("demo fuzz");
			for (int i = 0; i < 300 && clc.demoPlaying; i++) {
				CL_Frame(50);
			}
		});
		fuzz_support::CatchDrop([] { CL_Disconnect(false); });
	}
	return 0;
}
