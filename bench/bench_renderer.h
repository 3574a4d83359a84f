// For the benchmarks that start the renderer: its import record, and a
// file system over a game folder in a fresh temporary directory.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "collision/cm.h"
#include "core/core.h"
#include "renderer/tr_local.h"
#include "tools/tools.h"

namespace bench_renderer {
inline void BenchPrintf(int, const char *, ...) {}
inline void BenchError(int level, const char *fmt, ...)
{
	char text[MAXPRINTMSG];
	va_list args;
	va_start(args, fmt);
	vsnprintf(text, sizeof(text), fmt, args);
	va_end(args);
	Com_Error(level, "%s", text);
}
inline void *BenchMalloc(int bytes) { return Z_TagMalloc(bytes, TAG_RENDERER); }
inline void NoUpload(int) {}
inline int NoPlay(const char *, int, int, int, int, int) { return -1; }
inline int NoRun(int) { return 0; }
inline void NoFrame(const byte *, int) {}
inline void Nothing() {}
inline long Round(float value) { return lrintf(value); }

} // namespace bench_renderer

inline RendererImports BenchRendererImports()
{
	using namespace bench_renderer;
	return {
		BenchPrintf, BenchError, Sys_Milliseconds, Hunk_Alloc, Hunk_AllocateTempMemory, Hunk_FreeTempMemory,
		BenchMalloc, Z_Free, Cvar_Get, Cvar_Set, Cvar_SetValue, Cvar_CheckRange, Cvar_SetDescription,
		Cvar_VariableIntegerValue, Cmd_AddCommand, Cmd_RemoveCommand, Cmd_Argc, Cmd_Argv, Cbuf_ExecuteText,
		CM_ClusterPVS, CM_DrawDebugSurface, FS_FileIsInPAK, FS_ReadFile, FS_FreeFile, FS_ListFiles, FS_FreeFileList,
		FS_WriteFile, FS_FileExists, NoUpload, NoPlay, NoRun, NoFrame, Nothing, Nothing, Nothing, Round, Sys_SetEnv,
		Nothing, Nothing, Sys_LowPhysicalMemory,
	};
}

inline void BenchStartFiles(const std::vector<std::pair<std::string, std::string>> &files)
{
	std::string base = kvjw_tools::MakeScratchDir("bench");
	if (base.empty())
		return;
	auto write = [&](const std::string &name, const std::string &text) {
		std::filesystem::path path = std::filesystem::path(base) / "bench" / name;
		std::filesystem::create_directories(path.parent_path());
		std::ofstream(path, std::ios::binary) << text;
	};
	write("default.cfg", "// benchmark\n");
	for (const auto &[name, text] : files)
		write(name, text);
	if (FS_Initialized())
		FS_Shutdown(true);
	for (auto [name, value] : {std::pair{"fs_basepath", base}, {"fs_homepath", base}, {"com_basegame", std::string("bench")},
			 {"fs_game", std::string()}, {"fs_basegame", std::string()}}) {
		Cvar_Get(name, value.c_str(), 0);
		Cvar_Set(name, value.c_str());
	}
	FS_InitFilesystem();
}

// Binds and starts the renderer over a game folder of these files, with
// these console variables set first; the export record.
inline RendererExports *BenchStartRenderer(const std::vector<std::pair<std::string, std::string>> &files,
	const std::vector<std::pair<const char *, const char *>> &cvars)
{
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	BenchStartFiles(files);
	RendererImports imports = BenchRendererImports();
	RendererExports *exports = GetRefAPI(REF_API_VERSION, &imports);
	for (const auto &[name, value] : cvars) {
		Cvar_Get(name, value, 0);
		Cvar_Set(name, value);
	}
	static GlConfig config;
	exports->BeginRegistration(&config);
	return exports;
}

// The renderer bound and started headless on OSMesa in mode 3 (640 x 480),
// once for the whole program, over a game folder of `files` (its shader
// scripts are read at the start); null where this machine has no OSMesa.
inline RendererExports *BenchStartOsmesaRenderer(const std::vector<std::pair<std::string, std::string>> &files = {})
{
	static RendererExports *exports;
	if (exports)
		return exports;
	if (!MiniGL_BackEndAvailable("osmesa"))
		return nullptr;
	// the renderer reads its shader scripts at start
	exports = BenchStartRenderer(files, {{"r_glBackend", "osmesa"}, {"r_mode", "3"}, {"r_fullscreen", "0"}});
	return exports;
}
