// The client's part for the renderer tests (see renderer_harness.h).
#include "renderer_harness.h"

#include "collision/cm.h"
#include "support/test_support.h"
#include "tools/tools.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace renderer_test {

std::string printed;
int printCalls;
jmp_buf errorJump;
bool errorArmed;
std::string errorText;
int errorLevel;

static void TestPrintf(int, const char *fmt, ...)
{
	char text[MAXPRINTMSG];
	va_list args;
	va_start(args, fmt);
	vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	printed += text;
	printCalls++;
}

static void TestError(int level, const char *fmt, ...)
{
	char text[MAXPRINTMSG];
	va_list args;
	va_start(args, fmt);
	vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	if (errorArmed) {
		errorText = text;
		errorLevel = level;
		longjmp(errorJump, 1);
	}
	ADD_FAILURE() << "unexpected renderer error: " << text;
	Com_Error(ErrorDrop, "%s", text);
}

static void *TestMalloc(int bytes) { return Z_TagMalloc(bytes, TAG_RENDERER); }
static void NoCinematicUpload(int) {}
static int NoCinematicPlay(const char *, int, int, int, int, int) { return -1; }
static int NoCinematicRun(int) { return 0; }
static void NoVideoFrame(const byte *, int) {}
static void Nothing() {}
static long RoundToLong(float value) { return ::lrintf(value); }

RendererImports EngineImports()
{
	return {
		TestPrintf, TestError, Sys_Milliseconds,
		Hunk_Alloc, Hunk_AllocateTempMemory, Hunk_FreeTempMemory, TestMalloc, Z_Free,
		Cvar_Get, Cvar_Set, Cvar_SetValue, Cvar_CheckRange, Cvar_SetDescription, Cvar_VariableIntegerValue,
		Cmd_AddCommand, Cmd_RemoveCommand, Cmd_Argc, Cmd_Argv, Cbuf_ExecuteText,
		CM_ClusterPVS, CM_DrawDebugSurface,
		FS_FileIsInPAK, FS_ReadFile, FS_FreeFile, FS_ListFiles, FS_FreeFileList, FS_WriteFile, FS_FileExists,
		NoCinematicUpload, NoCinematicPlay, NoCinematicRun, NoVideoFrame,
		Nothing, Nothing, Nothing, RoundToLong, Sys_SetEnv, Nothing, Nothing, Sys_LowPhysicalMemory,
	};
}

bool EnsureDisplay()
{
	return test_support::EnsureDisplay();
}

void Set(const char *name, const char *value)
{
	Cvar_Get(name, value, 0);
	Cvar_Set(name, value);
}

std::vector<byte> ReadFrameRows(int width, int height)
{
	glFinish();
	const size_t row = size_t(width) * 4;
	std::vector<byte> rows(row * size_t(height)), frame(rows.size());
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
	for (int y = 0; y < height; y++)
		memcpy(&frame[size_t(y) * row], &rows[size_t(height - 1 - y) * row], row);
	return frame;
}

// The renderer lists and reads shader scripts at start: a file system over
// an empty game folder, unless a test put files of its own in place.
static bool ownGameFiles;

void UseGameFiles(const std::vector<std::pair<std::string, std::string>> &files)
{
	std::string base = test_support::MakeGameDir("renderer-files", "rtest", "// renderer tests\n");
	for (const auto &[name, text] : files)
		test_support::WriteText(base + "/rtest/" + name, text);
	test_support::StartFileSystem(base, base, "rtest");
	ownGameFiles = true;
}

void UseGameArchive(const std::vector<std::pair<std::string, std::vector<uint8_t>>> &packed,
	const std::vector<std::pair<std::string, std::string>> &loose)
{
	std::string base = test_support::MakeGameDir("renderer-archive", "rtest", "// renderer tests\n");
	for (const auto &[name, text] : loose)
		test_support::WriteText(base + "/rtest/" + name, text);
	std::vector<kvjw_tools::ZipEntry> entries;
	for (const auto &[name, data] : packed)
		entries.push_back({name, data, false});
	EXPECT_TRUE(kvjw_tools::WriteZipArchive(base + "/rtest/pak0.pk3", entries));
	test_support::StartFileSystem(base, base, "rtest");
	ownGameFiles = true;
}

void RendererTest::SetUp()
{
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	Hunk_Clear();
	if (!FS_Initialized() || ownGameFiles) {
		static const std::string empty = test_support::MakeGameDir("renderer-empty", "rtest", "// renderer tests\n");
		test_support::StartFileSystem(empty, empty, "rtest");
		ownGameFiles = false;
	}
	printed.clear();
	printCalls = 0;
	RendererImports imports = EngineImports();
	exports = GetRefAPI(REF_API_VERSION, &imports);
	ASSERT_NE(exports, nullptr);
	Set("r_glBackend", "null");
	Set("r_mode", "0");
	Set("r_fullscreen", "0");
	Set("r_colorbits", "0");
	Set("r_finish", "0");
	Set("r_allowExtensions", "1");
	Set("in_nograb", "0");
	Set("r_primitives", "0");
	// the extension tests leave these as their last case had them; lossy
	// texture compression would change the colours drawn
	Set("r_ext_compressed_textures", "0");
	Set("r_ext_multitexture", "1");
	Set("r_ext_compiled_vertex_array", "1");
	Set("r_ext_texture_env_add", "1");
}

void RendererTest::TearDown()
{
	MiniGL_FailNextContexts(0);
	if (exports)
		exports->Shutdown(true);
	Hunk_Clear();
}

#if defined(__SANITIZE_ADDRESS__)
namespace {
bool g_drewWithMesa;
}

// The leak check's stopping of threads crashes in a program that drew
// through Mesa, whose threads it cannot stop safely ("Tracer caught signal
// 11", after the test had passed): in a window now and then under load,
// and off screen on eight cores every time for some tests. So programs that
// drew through Mesa leave the leak check out; the address checks stay on,
// and the renderer's tests on the null back end are leak-checked.
extern "C" int __lsan_is_turned_off()
{
	return g_drewWithMesa;
}
#endif

void MesaTest::SetUp()
{
#if defined(__SANITIZE_ADDRESS__)
	g_drewWithMesa = true;
#endif
	if (!kHaveMesa) {
		GTEST_SKIP() << "this build has no Mesa (cross build)";
	}
	if (!strcmp(GetParam(), "x11")) {
		ASSERT_TRUE(EnsureDisplay()) << "no display and Xvfb does not start (scripts/setup installs it)";
	}
	ASSERT_TRUE(MiniGL_BackEndAvailable(GetParam())) << GetParam() << " does not load";
	RendererTest::SetUp();
	Set("r_glBackend", GetParam());
}

void RendererTest::Start(GlConfig *config)
{
	static GlConfig scratch;
	exports->BeginRegistration(config ? config : &scratch);
}

} // namespace renderer_test
