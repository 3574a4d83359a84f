// The navigation world's life: set-up, map loads, the completion of a map's
// data over the frames after its load, the frame step and shut-down; the
// navigation error print, clock and flags.
#include "botlib/be_aas.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

LibraryVariable *saveroutingcache;

void AAS_Error(const char *fmt, ...)
{
	char str[1024];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(str, sizeof(str), fmt, ap);
	va_end(ap);
	botimport.Print(BotPrintFatal, "%s", str);
}

int AAS_Loaded() { return aasworld.loaded; }
int AAS_Initialized() { return aasworld.initialized; }
float AAS_Time() { return aasworld.time; }

void AAS_SetInitialized()
{
	aasworld.initialized = 1;
	botimport.Print(BotPrintMessage, "AAS initialized.\n");
}

void AAS_ProjectPointOntoVector(const vec3_t point, const vec3_t vStart, const vec3_t vEnd, vec3_t vProj)
{
	vec3_t pVec, vec;
	for (int i = 0; i < 3; i++) {
		pVec[i] = point[i] - vStart[i];
		vec[i] = vEnd[i] - vStart[i];
	}
	VectorNormalize(vec);
	float d = pVec[0] * vec[0] + pVec[1] * vec[1] + pVec[2] * vec[2];
	for (int i = 0; i < 3; i++)
		vProj[i] = vStart[i] + vec[i] * d;
}

void AAS_ContinueInit(float)
{
	if (!aasworld.loaded || aasworld.initialized)
		return;
	if (AAS_ContinueInitReachability())
		return;
	AAS_InitClustering();
	if (aasworld.savefile || LibVarGetInteger("forcewrite")) {
		if (LibVarInteger("aasoptimize", "0"))
			AAS_Optimize();
		if (AAS_WriteAASFile(aasworld.filename))
			botimport.Print(BotPrintMessage, "%s written successfully\n", aasworld.filename);
		else
			botimport.Print(BotPrintError, "couldn't write %s\n", aasworld.filename);
	}
	AAS_InitRouting();
	AAS_SetInitialized();
}

namespace {

// A developer report switch: runs the report once and turns itself off.
void AAS_RunReportOnce(const char *name, void (*report)())
{
	if (LibVarGetValue(name) == 0.0f)
		return;
	report();
	LibVarSet(name, "0");
}

} // namespace

int AAS_StartFrame(float time)
{
	aasworld.time = time;
	AAS_UnlinkInvalidEntities();
	AAS_InvalidateEntities();
	AAS_ContinueInit(time);
	aasworld.frameroutingupdates = 0;
	if (botDeveloper) {
		AAS_RunReportOnce("showcacheupdates", AAS_RoutingInfo);
		AAS_RunReportOnce("showmemoryusage", PrintUsedMemorySize);
		AAS_RunReportOnce("memorydump", PrintMemoryLabels);
	}
	if (saveroutingcache && saveroutingcache->value != 0.0f) {
		AAS_WriteRouteCache();
		LibVarSet("saveroutingcache", "0");
	}
	aasworld.numframes++;
	return BotLibOk;
}

int AAS_LoadFiles(const char *mapname)
{
	Dr_strncpyz(aasworld.mapname, mapname, sizeof(aasworld.mapname));
	AAS_ResetEntityLinks();
	AAS_LoadBSPFile();
	// a path cut to fit would name another file: refused instead
	char aasfile[MAX_QPATH];
	if (Com_sprintf(aasfile, sizeof(aasfile), "maps/%s.aas", mapname) >= int(sizeof(aasfile))) {
		AAS_Error("can't open maps/%s.aas\n", mapname);
		return BotLibCannotOpenAreaFile;
	}
	int errnum = AAS_LoadAASFile(aasfile);
	if (errnum != BotLibOk)
		return errnum;
	botimport.Print(BotPrintMessage, "loaded %s\n", aasfile);
	Dr_strncpyz(aasworld.filename, aasfile, sizeof(aasworld.filename));
	return BotLibOk;
}

// Without a name nothing can be loaded; answering "cannot open" keeps the
// caller from building the level's items over the previous map's data.
int AAS_LoadMap(const char *mapname)
{
	if (!mapname)
		return BotLibCannotOpenAreaFile;
	aasworld.initialized = 0;
	AAS_FreeRoutingCaches();
	int errnum = AAS_LoadFiles(mapname);
	if (errnum != BotLibOk) {
		aasworld.loaded = 0;
		return errnum;
	}
	AAS_InitSettings();
	AAS_InitAASLinkHeap();
	AAS_InitAASLinkedEntities();
	AAS_InitReachability();
	AAS_InitAlternativeRouting();
	return BotLibOk;
}

int AAS_Setup()
{
	// held to what the interface's own tables allow
	aasworld.maxclients = std::clamp(LibVarInteger("maxclients", "128"), 0, BOTLIB_MAX_TABLE_ENTRIES);
	aasworld.maxentities = std::clamp(LibVarInteger("maxentities", "1024"), 0, BOTLIB_MAX_TABLE_ENTRIES);
	saveroutingcache = LibVar("saveroutingcache", "0");
	FreeMemory(aasworld.entities);
	aasworld.entities = nullptr;
	if (aasworld.maxentities > 0)
		aasworld.entities =
			static_cast<AasEntity *>(GetClearedHunkMemory(aasworld.maxentities * int(sizeof(AasEntity))));
	AAS_InvalidateEntities();
	aasworld.numframes = 0;
	return BotLibOk;
}

void AAS_Shutdown()
{
	AAS_FreeReachabilityComputation();
	AAS_ShutdownAlternativeRouting();
	AAS_DumpBSPData();
	AAS_FreeRoutingCaches();
	AAS_FreeAASLinkHeap();
	AAS_FreeAASLinkedEntities();
	AAS_DumpAASData();
	FreeMemory(aasworld.entities);
	aasworld = AasWorld{};
	saveroutingcache = nullptr;
	botimport.Print(BotPrintMessage, "AAS shutdown.\n");
}
