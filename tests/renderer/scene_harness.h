// What the scene tests share: a module's scene definition looking down +x
// from the origin, quads of polygon vertexes, and the flat-coloured shaders
// they draw with.
#pragma once

#include <cmath>
#include <cstring>
#include <vector>

#include "renderer_harness.h"
#include "tools/tools.h"

namespace scene_test {

// fov_x 90 and a fov_y whose half-angle tangent is 0.75, so a 320 x 240
// view has square pixels: a point (x, y, z) lands at
// ndc (-y / x, z / (0.75 x)).
constexpr float kFovY = 73.739795f;

inline SceneDefinition Scene(int x, int y, int width, int height, int flags = SceneNoWorldModel)
{
	SceneDefinition fd;
	memset(&fd, 0, sizeof(fd));
	fd.x = x;
	fd.y = y;
	fd.width = width;
	fd.height = height;
	fd.fov_x = 90;
	fd.fov_y = kFovY;
	fd.viewaxis[0][0] = 1;
	fd.viewaxis[1][1] = 1;
	fd.viewaxis[2][2] = 1;
	fd.rdflags = flags;
	return fd;
}

// A quad in the plane at distance `x` ahead, spanning y0..y1 (left) and
// z0..z1 (up), in one colour.
inline std::vector<PolyVertex> Quad(float x, float y0, float y1, float z0, float z1, byte r, byte g, byte b, byte a = 255)
{
	std::vector<PolyVertex> v(4);
	const float corners[4][2] = {{y0, z0}, {y1, z0}, {y1, z1}, {y0, z1}};
	for (int i = 0; i < 4; i++) {
		v[size_t(i)].xyz[0] = x;
		v[size_t(i)].xyz[1] = corners[i][0];
		v[size_t(i)].xyz[2] = corners[i][1];
		v[size_t(i)].st[0] = v[size_t(i)].st[1] = 0;
		v[size_t(i)].modulate[0] = r;
		v[size_t(i)].modulate[1] = g;
		v[size_t(i)].modulate[2] = b;
		v[size_t(i)].modulate[3] = a;
	}
	return v;
}

// Shader scripts of flat polygons: opaque, and blended ones of two sort
// values.
inline const char *kFlatShaders =
	"scene/opaque\n{\n cull none\n {\n  map $whiteimage\n  rgbGen exactVertex\n }\n}\n"
	"scene/blend9\n{\n cull none\n sort 9\n {\n  map $whiteimage\n  blendfunc blend\n  rgbGen exactVertex\n  alphaGen vertex\n }\n}\n"
	"scene/blend10\n{\n cull none\n sort 10\n {\n  map $whiteimage\n  blendfunc blend\n  rgbGen exactVertex\n  alphaGen vertex\n }\n}\n";

// A world for scenes: a floor and a ceiling 256 apart over 0..256 on x and
// y, and a fog box over 32..96 x 32..96 x 0..64 (fog volume 1). The light
// grid (64 x 64 x 128) has 5 x 5 x 3 points.
inline kvjw_tools::MapDesc FogRoomMap()
{
	kvjw_tools::MapDesc m;
	int wall = kvjw_tools::MapAddShader(m, "textures/base/wall", 0, 1);
	int fog = kvjw_tools::MapAddShader(m, "textures/fog/thick", 0, 64);
	const float floorMins[3] = {-16, -16, -16}, floorMaxs[3] = {272, 272, 0};
	const float ceilMins[3] = {-16, -16, 256}, ceilMaxs[3] = {272, 272, 272};
	const float fogMins[3] = {32, 32, 0}, fogMaxs[3] = {96, 96, 64};
	kvjw_tools::MapAddBox(m, floorMins, floorMaxs, wall);
	kvjw_tools::MapAddBox(m, ceilMins, ceilMaxs, wall);
	int fogBrush = kvjw_tools::MapAddBox(m, fogMins, fogMaxs, fog);
	m.fogs.push_back({"textures/fog/thick", fogBrush, 5});
	return m;
}

// The map file served as "maps/test.bsp" to the renderer's file reads.
inline std::vector<uint8_t> &ServedMap()
{
	static std::vector<uint8_t> file;
	return file;
}

inline long ServeMap(const char *name, void **buffer)
{
	const std::vector<uint8_t> &file = ServedMap();
	if (strcmp(name, "maps/test.bsp") || file.empty()) {
		*buffer = nullptr;
		return -1;
	}
	*buffer = Z_Malloc(int(file.size()));
	memcpy(*buffer, file.data(), file.size());
	return long(file.size());
}

inline void FreeServedMap(void *buffer)
{
	Z_Free(buffer);
}

// Loads the map into the started renderer; the drop text or "".
inline std::string LoadMap(const std::vector<uint8_t> &file)
{
	ServedMap() = file;
	ri.FS_ReadFile = ServeMap;
	ri.FS_FreeFile = FreeServedMap;
	return renderer_test::CatchError([] { RE_LoadWorldMap("maps/test.bsp"); });
}

// What a test that loaded a map leaves behind for the next.
inline void ForgetMap()
{
	tr.worldMapLoaded = 0;
	tr.world = nullptr;
	ServedMap().clear();
}

} // namespace scene_test
