// The bot library over the collision model of a generated grid of rooms
// and its area file, for the benchmarks that run the library as the server
// does: set up, map load, frames. Files are served from memory by name;
// what the library writes is dropped, so every load computes the
// reachabilities again.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "botlib/be_aas.h"
#include "botlib/botlib.h"
#include "collision/cm.h"
#include "tools/tools.h"

namespace bench_botlib {

// rooms x rooms floors of `room` units, every other column 16 units up (a
// step between neighbours); `entities` is the map's entity text after the
// worldspawn.
struct Grid {
	int rooms = 8;
	float room = 256;
	std::string entities;
};

inline float FloorOf(int column) { return (column & 1) ? 16.0f : 0.0f; }

inline std::map<std::string, std::string> files;  // by path, the area file under "maps/<name>.aas"
inline const std::string *openFile;
inline size_t position;
inline std::vector<uint8_t> bsp;

inline void Print(int, const char *, ...) {}
inline void Trace(BotTraceResult *trace, const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end,
	int, int contentmask)
{
	TraceResult tr;
	CM_BoxTrace(&tr, start, end, mins, maxs, 0, contentmask, 0);
	*trace = BotTraceResult{};
	trace->allsolid = tr.allsolid;
	trace->startsolid = tr.startsolid;
	trace->fraction = tr.fraction;
	VectorCopy(tr.endpos, trace->endpos);
	trace->contents = tr.contents;
	trace->ent = tr.fraction < 1.0f ? 1022 : 1023;
}
inline int PointContents(const vec3_t point) { return CM_PointContents(point, 0); }
inline int InPVS(const vec3_t, const vec3_t) { return 1; }
inline char *EntityData() { return CM_EntityString(); }
inline void ModelBounds(int modelnum, const vec3_t, vec3_t mins, vec3_t maxs, vec3_t origin)
{
	CM_ModelBounds(CM_InlineModel(modelnum), mins, maxs);
	if (origin)
		VectorClear(origin);
}
inline void ClientCommand(int, const char *) {}
inline void *GetMemory(int size) { return Z_TagMalloc(size, TAG_BOTLIB); }
inline int Available() { return 1 << 30; }
inline void *HunkAlloc(int size) { return Hunk_Alloc(size, h_high); }
inline int Open(const char *path, FileHandle *f, int mode)
{
	position = 0;
	if (mode != 0) {  // writes go nowhere
		*f = 2;
		openFile = nullptr;
		return 0;
	}
	auto it = files.find(path);
	if (it == files.end()) {
		*f = 0;
		return -1;
	}
	openFile = &it->second;
	*f = 1;
	return int(openFile->size());
}
inline int Read(void *buffer, int len, FileHandle)
{
	if (!openFile)
		return 0;
	size_t n = std::min(size_t(len), openFile->size() - position);
	memcpy(buffer, openFile->data() + position, n);
	position += n;
	return int(n);
}
inline int Write(const void *, int len, FileHandle) { return len; }
inline void Close(FileHandle) {}
inline int Seek(FileHandle, long offset, int)
{
	position = size_t(offset);
	return 0;
}
inline int LineCreate() { return 0; }
inline void LineDelete(int) {}
inline void LineShow(int, const vec3_t, const vec3_t, int) {}
inline int PolygonCreate(int, int, const vec3_t *) { return 0; }
inline void PolygonDelete(int) {}

// A point on the floor of a room, `inset` from its walls, at origin height.
inline void RoomPoint(const Grid &g, int row, int col, float u, float v, vec3_t p)
{
	const float inset = 32;
	p[0] = col * g.room + inset + u * (g.room - 2 * inset);
	p[1] = row * g.room + inset + v * (g.room - 2 * inset);
	p[2] = FloorOf(col) + 24;
}

// Builds the grid's map into the collision model and its area file (areas
// only) as "maps/<name>.aas"; the map checksum goes to the library.
inline void BuildGrid(BotLibExport *be, const Grid &g, const char *name)
{
	kvjw_tools::MapDesc map;
	int solid = kvjw_tools::MapAddShader(map, "textures/bench/solid", 0, 1);
	kvjw_tools::AasFileDesc aas;
	for (int row = 0; row < g.rooms; row++) {
		for (int col = 0; col < g.rooms; col++) {
			float x0 = col * g.room, y0 = row * g.room, floor = FloorOf(col);
			const float lo[3] = {x0, y0, floor - 16}, hi[3] = {x0 + g.room, y0 + g.room, floor};
			kvjw_tools::MapAddBox(map, lo, hi, solid);
			kvjw_tools::AasBoxDesc b;
			const float amin[3] = {x0, y0, floor + 24}, amax[3] = {x0 + g.room, y0 + g.room, 300};
			for (int k = 0; k < 3; k++) {
				b.mins[k] = amin[k];
				b.maxs[k] = amax[k];
			}
			b.areaflags = AREA_GROUNDED;
			b.presencetype = PRESENCE_NORMAL | PRESENCE_CROUCH;
			aas.areas.push_back(b);
		}
	}
	map.entities = "{\n\"classname\" \"worldspawn\"\n}\n" + g.entities;
	bsp = kvjw_tools::BuildMap(map);
	int checksum = 0;
	CM_LoadMapFromBuffer((std::string("maps/") + name + ".bsp").c_str(), bsp.data(), int(bsp.size()), 0, &checksum);
	aas.checksum = checksum;
	std::vector<uint8_t> file = kvjw_tools::BuildAasFile(aas);
	files[std::string("maps/") + name + ".aas"] = std::string(file.begin(), file.end());
	be->BotLibVarSet("sv_mapChecksum", std::to_string(checksum).c_str());
}

// The library over these services, its variables set for 64 bots.
inline BotLibExport *Start()
{
	Z_Free(Z_Malloc(1));
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	static BotLibImport import{};
	import.Print = Print;
	import.Trace = Trace;
	import.EntityTrace = Trace;
	import.PointContents = PointContents;
	import.inPVS = InPVS;
	import.BSPEntityData = EntityData;
	import.BSPModelMinsMaxsOrigin = ModelBounds;
	import.BotClientCommand = ClientCommand;
	import.GetMemory = GetMemory;
	import.FreeMemory = Z_Free;
	import.AvailableMemory = Available;
	import.HunkAlloc = HunkAlloc;
	import.FS_FOpenFile = Open;
	import.FS_Read = Read;
	import.FS_Write = Write;
	import.FS_FCloseFile = Close;
	import.FS_Seek = Seek;
	import.DebugLineCreate = LineCreate;
	import.DebugLineDelete = LineDelete;
	import.DebugLineShow = LineShow;
	import.DebugPolygonCreate = PolygonCreate;
	import.DebugPolygonDelete = PolygonDelete;
	BotLibExport *be = GetBotLibAPI(BOTLIB_API_VERSION, &import);
	be->BotLibVarSet("maxclients", "64");
	be->BotLibVarSet("maxentities", "1024");
	return be;
}

// What completing a map load cost.
struct LoadCost {
	double cpuMs = 0, longestFrameMs = 0;
	int frames = 0;
};

// Loads the map and runs frames (one simulated second apart) until the
// world is complete.
inline LoadCost LoadAndComplete(BotLibExport *be, const char *name, float &clockSeconds)
{
	LoadCost cost;
	clock_t start = clock();
	if (be->BotLibLoadMap(name) != BotLibOk)
		abort();
	while (!be->AAS_Initialized() && cost.frames < 100000) {
		clock_t frame = clock();
		be->BotLibStartFrame(clockSeconds += 1);
		cost.frames++;
		cost.longestFrameMs = std::max(cost.longestFrameMs, double(clock() - frame) * 1000.0 / CLOCKS_PER_SEC);
	}
	if (!be->AAS_Initialized())
		abort();
	cost.cpuMs = double(clock() - start) * 1000.0 / CLOCKS_PER_SEC;
	return cost;
}

} // namespace bench_botlib
