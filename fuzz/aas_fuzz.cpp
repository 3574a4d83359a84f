// A navigation area file (it comes with a map, from an archive) loaded by
// the bot library over the bot tests' harness, checked as the library checks
// a loaded file, and dropped again with the hunk it took.
//
// Input: the file, served from memory as "maps/fuzz.aas".
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "botlib/aas_fixture.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitCore();
	static BotLibImport import;
	static std::vector<uint8_t> file;
	static bool started;
	if (!started) {
		started = true;
		Z_Free(Z_Malloc(1));
		import = botlib_harness::MakeImport();
		if (!GetBotLibAPI(BOTLIB_API_VERSION, &import))
			abort();
		aas_test::MemoryFile::Serve(&file);
	}
	botlib_harness::ResetHarness();
	file.assign(data, data + size);

	fuzz_support::CatchDrop([] {
		const int code = AAS_LoadAASFile("maps/fuzz.aas");
		if (code == BotLibOk && !AAS_ValidateAASData("maps/fuzz.aas")) {
			fprintf(stderr, "fuzz_aas: a file that loaded fails the library's own check\n");
			abort();
		}
		if (code != BotLibOk && code != BotLibCannotOpenAreaFile && (code < BotLibCannotOpenAreaFile ||
			code > BotLibCannotReadAreaLump)) {
			fprintf(stderr, "fuzz_aas: load answered %d\n", code);
			abort();
		}
	});
	AAS_DumpAASData();
	Hunk_Clear();
	if (botlib_harness::Harness().liveZoneBlocks != 0) {
		fprintf(stderr, "fuzz_aas: the load kept %d zone blocks\n", botlib_harness::Harness().liveZoneBlocks);
		abort();
	}
	return 0;
}
