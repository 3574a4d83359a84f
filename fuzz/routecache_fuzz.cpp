// A route-cache file (it is read through the search path, so an archive can
// carry one) read at routing set-up over a fixed navigation world, then
// route queries from every area to every area: the file's caches must be
// taken whole or dropped whole, and no answer may name a reachability
// outside its area. Each input must give back every zone block it took.
//
// Input: the file, served from memory as "maps/fuzz.rcd" beside a fixed
// "maps/fuzz.aas" of 16 areas in four clusters.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "botlib/aas_fixture.h"
#include "fuzz/fuzz_support.h"

namespace {

std::vector<uint8_t> g_aas, g_rcd;
const std::vector<uint8_t> *g_open;
size_t g_position;

int Open(const char *path, FileHandle *f, int mode)
{
	g_open = !strcmp(path, "maps/fuzz.aas") ? &g_aas : !strcmp(path, "maps/fuzz.rcd") ? &g_rcd : nullptr;
	*f = g_open && mode == FS_MODE_READ ? 1 : 0;
	g_position = 0;
	return *f ? int(g_open->size()) : -1;
}

int Read(void *buffer, int len, FileHandle)
{
	size_t n = std::min(size_t(len < 0 ? 0 : len), g_open->size() - std::min(g_position, g_open->size()));
	if (n)
		memcpy(buffer, g_open->data() + g_position, n);
	g_position += n;
	return int(n);
}

void Close(FileHandle) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitCore();
	static BotLibImport import;
	static bool started;
	if (!started) {
		started = true;
		Z_Free(Z_Malloc(1));
		import = botlib_harness::MakeImport();
		if (!GetBotLibAPI(BOTLIB_API_VERSION, &import))
			abort();
		g_aas = kvjw_tools::BuildAasFile(aas_test::MakeChain(16, 4, 5).desc);
		botimport.FS_FOpenFile = Open;
		botimport.FS_Read = Read;
		botimport.FS_FCloseFile = Close;
		// The library variable routing reads is made once, here.
		LibVarValue("max_routingcache", "4096");
	}
	botlib_harness::ResetHarness();
	const int blocksBefore = botlib_harness::Harness().liveZoneBlocks;
	g_rcd.assign(data, data + size);

	fuzz_support::CatchDrop([] {
		if (AAS_LoadAASFile("maps/fuzz.aas") != BotLibOk)
			abort();
		Dr_strncpyz(aasworld.mapname, "fuzz", sizeof(aasworld.mapname));
		AAS_InitRouting();
		aasworld.initialized = 1;
		for (int from = 1; from < aasworld.numareas; from++)
			for (int to = 1; to < aasworld.numareas; to++) {
				int reach = AAS_AreaReachabilityToGoalArea(from, nullptr, to, 0x2 | 0x10 | 0x80000);
				const AasAreaSettings &s = aasworld.areasettings[from];
				if (reach && (reach < s.firstreachablearea || reach >= s.firstreachablearea + s.numreachableareas)) {
					fprintf(stderr, "fuzz_routecache: area %d routes by reachability %d\n", from, reach);
					abort();
				}
			}
	});
	aasworld.initialized = 0;
	AAS_FreeRoutingCaches();
	AAS_DumpAASData();
	Hunk_Clear();
	if (botlib_harness::Harness().liveZoneBlocks != blocksBefore) {
		fprintf(stderr, "fuzz_routecache: %d zone blocks kept\n", botlib_harness::Harness().liveZoneBlocks - blocksBefore);
		abort();
	}
	return 0;
}
