// The renderer brought up for its fuzz targets (see fuzz_renderer.h).
#include "fuzz/fuzz_renderer.h"

#include <cstring>
#include <map>

#include "fuzz/fuzz_support.h"
#include "renderer/renderer_harness.h"

namespace fuzz_renderer {

namespace {

// Contents by full game path. The file callbacks below look nowhere else, so a name not put in by
// ServeFile is missing to the renderer.
std::map<std::string, std::string> g_files;
RendererExports *g_exports;

void Quiet(int, const char *, ...) {}

// As the engine's reader: a zone copy with a zero after the end.
long ReadServed(const char *name, void **buffer)
{
	// A null name is looked up as the empty string, because std::string can't be built from a null
	// pointer.
	auto it = g_files.find(name ? name : "");
	if (it == g_files.end()) {
		if (buffer)
			*buffer = nullptr;
		return -1;
	}
	if (buffer) {
		char *copy = static_cast<char *>(Z_Malloc(int(it->second.size() + 1)));
		memcpy(copy, it->second.data(), it->second.size());
		copy[it->second.size()] = 0;
		*buffer = copy;
	}
	// An empty served file answers 0 and still gets its one-byte copy, so -1 alone means missing.
	// Without a buffer only the size is answered.
	return long(it->second.size());
}

void FreeServed(void *buffer)
{
	Z_Free(buffer);
}

// The served names in directory path with the extension, relative to it.
char **ListServed(const char *path, const char *extension, int *count)
{
	std::string prefix = std::string(path ? path : "") + "/";
	std::string ext = extension ? extension : "";
	int n = 0;
	// Room for every served name plus the closing null that FreeList stops at.
	char **list = static_cast<char **>(Z_Malloc(int(sizeof(char *) * (g_files.size() + 1))));
	for (const auto &[name, contents] : g_files) {
		// The length test must precede the suffix compare, or its start position could wrap below
		// zero. With "scripts" and ".shader", "scripts/a.shader" has 16 characters against the 15
		// needed and is listed as "a.shader".
		if (name.compare(0, prefix.size(), prefix) || name.size() < prefix.size() + ext.size() ||
			name.compare(name.size() - ext.size(), ext.size(), ext))
			continue;
		std::string rest = name.substr(prefix.size());
		list[n] = static_cast<char *>(Z_Malloc(int(rest.size() + 1)));
		memcpy(list[n], rest.c_str(), rest.size() + 1);
		n++;
	}
	list[n] = nullptr;
	*count = n;
	return list;
}

void FreeList(char **list)
{
	if (!list)
		return;
	for (char **p = list; *p; p++)
		Z_Free(*p);
	Z_Free(list);
}

bool Served(const char *name)
{
	return g_files.count(name ? name : "") != 0;
}

} // namespace

RendererExports *Bind()
{
	if (g_exports)
		return g_exports;
	fuzz_support::InitFileSystem();
	RendererImports imports = renderer_test::EngineImports();
	imports.Printf = Quiet;
	imports.Error = Com_Error;
	imports.FS_ReadFile = ReadServed;
	imports.FS_FreeFile = FreeServed;
	imports.FS_ListFiles = ListServed;
	imports.FS_FreeFileList = FreeList;
	imports.FS_FileExists = Served;
	g_exports = GetRefAPI(REF_API_VERSION, &imports);
	if (!g_exports)
		abort();
	// Each string splits into name and value; Cvar_Get makes the variable before Cvar_Set forces
	// it. This must precede BeginRegistration, which Bind leaves to Restart.
	for (const char *setting : {"r_glBackend null", "r_mode 0", "r_fullscreen 0", "r_colorbits 0", "r_finish 0"}) {
		Cmd_TokenizeString(setting);
		Cvar_Get(Cmd_Argv(0), Cmd_Argv(1), 0);
		Cvar_Set(Cmd_Argv(0), Cmd_Argv(1));
	}
	return g_exports;
}

void ClearFiles()
{
	g_files.clear();
}

void ServeFile(const std::string &name, const uint8_t *data, size_t size)
{
	g_files[name] = std::string(reinterpret_cast<const char *>(data), size);
}

bool Restart()
{
	RendererExports *re = Bind();
	// Shutdown runs before the hunk is cleared, while anything the renderer keeps there still
	// exists. CatchDrop answers true on a drop, hence the negation.
	return !fuzz_support::CatchDrop([&] {
		re->Shutdown(true);
		Hunk_Clear();
		static GlConfig config;
		re->BeginRegistration(&config);
	});
}

} // namespace fuzz_renderer
