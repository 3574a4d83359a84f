// The engine brought up for the fuzz targets (see fuzz_support.h).
#include "fuzz/fuzz_support.h"

#include "client/client.h"
#include "core/hooks.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz_support {

namespace {

char g_printSink[MAXPRINTMSG];
// The core is brought up once, by whichever start comes first.
bool g_coreUp;
std::string g_root;
std::string g_gameDirectory;
const char *const kGame = "fuzzjw";

// Prints are the bulk of a refused input's cost and say nothing here.
void DropPrints(const char *) {}

void RemoveRoot()
{
	std::error_code ec;
	if (!g_root.empty())
		std::filesystem::remove_all(g_root, ec);
}

// A fresh temporary root holding the game directory with a default.cfg,
// removed when the process ends.
void MakeRoot()
{
	std::string templ = (std::filesystem::temp_directory_path() / "kvjw-fuzz-XXXXXX").string();
	if (!mkdtemp(templ.data())) {
		perror("fuzz: mkdtemp");
		abort();
	}
	g_root = templ;
	atexit(RemoveRoot);
	g_gameDirectory = g_root + "/" + kGame;
	std::filesystem::create_directories(g_gameDirectory);
	FILE *f = fopen((g_gameDirectory + "/default.cfg").c_str(), "wb");
	if (!f) {
		perror("fuzz: default.cfg");
		abort();
	}
	fputs("// defaults\n", f);
	fclose(f);
	// A client start loads a user-interface module: the sample's.
	std::filesystem::create_directories(g_gameDirectory + "/vm");
	std::error_code ignored;
	std::filesystem::copy_file(KVJW_BINARY_DIR "/sample-files/demojw/vm/ui.drvm", g_gameDirectory + "/vm/ui.drvm",
		std::filesystem::copy_options::overwrite_existing, ignored);
}

bool g_quiet;

// Prints go nowhere unless KVJW_FUZZ_VERBOSE asks for them.
void Silence()
{
	if (g_quiet)
		Com_BeginRedirect(g_printSink, sizeof(g_printSink), DropPrints);
}

// What every start shares: the seam filled, prints silenced.
void LinkQuietly()
{
	Engine_LinkSubsystems();
	const char *verbose = getenv("KVJW_FUZZ_VERBOSE");
	g_quiet = !verbose || atoi(verbose) == 0;
	Silence();
}

} // namespace

void InitCore()
{
	if (g_coreUp)
		return;
	g_coreUp = true;
	LinkQuietly();
	Cvar_Init();
	Cbuf_Init();
	Cmd_Init();
	Com_InitHunkMemory();
}

void InitFileSystem()
{
	InitCore();
	if (FS_Initialized())
		return;
	MakeRoot();
	const char *vars[][2] = {
		{"fs_basepath", g_root.c_str()}, {"fs_homepath", g_root.c_str()}, {"fs_game", ""},
		{"fs_basegame", ""}, {"com_basegame", kGame},
	};
	for (auto &v : vars) {
		Cvar_Get(v[0], v[1], 0);
		Cvar_Set2(v[0], v[1], true);
	}
	FS_InitFilesystem();
}

void InitEngine()
{
	if (g_coreUp)
		return;
	g_coreUp = true;
	LinkQuietly();
	MakeRoot();
	static std::string line;
	line = "+set fs_basepath " + g_root + " +set fs_homepath " + g_root + " +set com_basegame " + kGame +
	       " +set dedicated 0 +set cl_motd 0 +set net_enabled 0";
	Com_Init(line.data());
	// What the start-up queued (the logo) is not for the targets.
	Cbuf_ExecuteText(EXEC_NOW, "");
	if (!Cvar_VariableIntegerValue("cl_running"))
		CL_Init();
}

void InitServerEngine(const char *basePath, const char *game, const char *settings)
{
	if (g_coreUp)
		return;
	g_coreUp = true;
	LinkQuietly();
	MakeRoot();
	// No sound device is opened for a server that plays none.
	setenv("SDL_AUDIODRIVER", "dummy", 0);
	static std::string line;
	line = std::string("+set fs_basepath ") + basePath + " +set fs_homepath " + g_root + " +set com_basegame " +
	       game + " +set dedicated 1 +set net_enabled 0 " + settings;
	// KVJW_FUZZ_VERBOSE=2 shows the developer prints too.
	const char *verbose = getenv("KVJW_FUZZ_VERBOSE");
	if (verbose && atoi(verbose) >= 2)
		line += " +set developer 1";
	Com_Init(line.data());
	Cbuf_ExecuteText(EXEC_NOW, "");
}

const char *GameDirectory()
{
	return g_gameDirectory.c_str();
}

void BeginInput()
{
	Com_ResetErrorCount();
	// An input's own redirect (the remote console's) ends with no redirect
	// at all.
	Silence();
}

} // namespace fuzz_support
