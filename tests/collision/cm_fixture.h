// Shared set-up of the collision tests: a hunk, a cleared clip map, maps
// loaded from memory, and drop errors caught as text.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "collision/cm_local.h"
#include "support/capture.h"
#include "tools/tools.h"

namespace cm_test {

using kvjw_tools::MapDesc;

using test_support::DropMessage;

inline std::string LoadBuffer(const std::vector<uint8_t> &file, const char *name = "maps/test.bsp",
	int clientload = 0, int *checksum = nullptr)
{
	int sum = 0;
	int *out = checksum ? checksum : &sum;
	return DropMessage([&] { CM_LoadMapFromBuffer(name, file.data(), int(file.size()), clientload, out); });
}

inline void PutLE32At(std::vector<uint8_t> &file, size_t at, int32_t v)
{
	Com_WriteLE32(file.data() + at, uint32_t(v));
}

inline int32_t GetLE32At(const std::vector<uint8_t> &file, size_t at)
{
	return int32_t(Com_ReadLE32(file.data() + at));
}

// Byte position of field `field` of record `index` in a lump.
inline size_t LumpField(const std::vector<uint8_t> &file, int lump, int recordSize, int index, int field)
{
	int ofs, len;
	kvjw_tools::MapLumpRange(file, lump, &ofs, &len);
	return size_t(ofs) + size_t(index) * size_t(recordSize) + size_t(field);
}

inline void Box(MapDesc &m, float x0, float y0, float z0, float x1, float y1, float z1, int shader, int model = 0)
{
	const float mins[3] = {x0, y0, z0}, maxs[3] = {x1, y1, z1};
	kvjw_tools::MapAddBox(m, mins, maxs, shader, model);
}

// The hand-worked map: two rooms (x 0..240 and 272..512, y 0..256, z
// 0..256) joined by a doorway (y 96..160, z 0..128) in the dividing wall;
// a pillar in the first room, water and a ramp in the second; the door
// that fills the doorway is model 1 and a crate centred on its origin is
// model 2. Room one is area 0 / cluster 0, room two area 1 / cluster 1
// (the split lies at x 256); cluster 0 sees both, cluster 1 only itself.
inline MapDesc RoomMap()
{
	MapDesc m;
	int solid = kvjw_tools::MapAddShader(m, "textures/base/wall", 0x10, CONTENTS_SOLID);
	int water = kvjw_tools::MapAddShader(m, "textures/liquid/water", 0x20, CONTENTS_WATER);
	int door = kvjw_tools::MapAddShader(m, "textures/base/door", 0x40, CONTENTS_SOLID);
	Box(m, -16, -16, -16, 528, 272, 0, solid);    // floor
	Box(m, -16, -16, 256, 528, 272, 272, solid);  // ceiling
	Box(m, -16, -16, 0, 0, 272, 256, solid);      // west wall
	Box(m, 512, -16, 0, 528, 272, 256, solid);    // east wall
	Box(m, 0, -16, 0, 512, 0, 256, solid);        // south wall
	Box(m, 0, 256, 0, 512, 272, 256, solid);      // north wall
	Box(m, 240, 0, 0, 272, 96, 256, solid);       // dividing wall
	Box(m, 240, 160, 0, 272, 256, 256, solid);
	Box(m, 240, 96, 128, 272, 160, 256, solid);   // lintel
	Box(m, 96, 112, 0, 128, 144, 256, solid);     // pillar
	Box(m, 384, 32, 0, 480, 96, 64, water);       // pool
	// ramp rising towards +x: the box 400..496 x 160..240 x 0..64 cut by
	// the plane through (400, y, 0) and (496, y, 64)
	Box(m, 400, 160, 0, 496, 240, 64, solid);
	{
		float n[3] = {-64, 0, 96};
		float len = std::sqrt(n[0] * n[0] + n[2] * n[2]);
		kvjw_tools::MapPlaneDesc p{{n[0] / len, 0, n[2] / len}, -400 * 64 / len};
		m.brushes.back().extraSides.push_back(p);
	}
	Box(m, 240, 96, 0, 272, 160, 128, door, 1);   // door
	Box(m, -16, -32, 0, 16, 32, 32, solid, 2);    // crate
	m.worldMins[0] = -16; m.worldMins[1] = -16; m.worldMins[2] = -16;
	m.worldMaxs[0] = 528; m.worldMaxs[1] = 272; m.worldMaxs[2] = 272;
	m.regions.push_back({{-16, -16, -16}, {256, 272, 272}, 0, 0});
	m.regions.push_back({{256, -16, -16}, {528, 272, 272}, 1, 1});
	m.maxLeafBrushes = 4;
	m.visibility = true;
	m.visRows = {{0x3}, {0x2}};
	return m;
}

// Nine slabs along x, 64 units each from 0, area i and cluster i.
inline MapDesc SlabMap()
{
	MapDesc m;
	int solid = kvjw_tools::MapAddShader(m, "textures/base/wall", 0, CONTENTS_SOLID);
	Box(m, 0, 0, -16, 576, 64, 0, solid);
	m.worldMins[0] = 0; m.worldMins[1] = 0; m.worldMins[2] = -16;
	m.worldMaxs[0] = 576; m.worldMaxs[1] = 64; m.worldMaxs[2] = 64;
	for (int i = 0; i < 9; i++)
		m.regions.push_back({{float(64 * i), 0, -16}, {float(64 * i + 64), 64, 64}, i, i});
	return m;
}

class CollisionTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (!Hunk_Initialized())
			Com_InitHunkMemory();
		CM_ClearMap();
		Hunk_Clear();
	}
	void TearDown() override
	{
		CM_ClearMap();
		Hunk_Clear();
	}
	void Load(const MapDesc &m, const char *name = "maps/test.bsp")
	{
		file = kvjw_tools::BuildMap(m);
		ASSERT_EQ(LoadBuffer(file, name), "");
	}
	std::vector<uint8_t> file;
};

} // namespace cm_test
