// The world loader against maps from the map builder: what a good map
// loads into, the damaged maps it refuses (each with its own message, the
// file and every zone grid freed, no current world), seeded mutations, and
// the curved-surface grids: sizes, transposition and stitching.
#include "renderer_harness.h"

#include <random>

#include "tools/tools.h"

using namespace renderer_test;
using kvjw_tools::MapDesc;

namespace {

std::vector<uint8_t> servedFile;

// Served from the hunk's temporary memory, as the file system does, or the zone.
bool serveFromHunk = false;

long ServeFile(const char *name, void **buffer)
{
	if (strcmp(name, "maps/test.bsp") || servedFile.empty()) {
		*buffer = nullptr;
		return -1;
	}
	*buffer = serveFromHunk ? Hunk_AllocateTempMemory(int(servedFile.size())) : Z_Malloc(int(servedFile.size()));
	memcpy(*buffer, servedFile.data(), servedFile.size());
	return long(servedFile.size());
}

void FreeServed(void *buffer)
{
	if (serveFromHunk)
		Hunk_FreeTempMemory(buffer);
	else
		Z_Free(buffer);
}

void PutLE32At(std::vector<uint8_t> &f, size_t at, int32_t v)
{
	Com_WriteLE32(f.data() + at, uint32_t(v));
}

size_t LumpField(const std::vector<uint8_t> &f, int lump, int recordSize, int index, int field)
{
	int ofs, len;
	kvjw_tools::MapLumpRange(f, lump, &ofs, &len);
	return size_t(ofs) + size_t(index) * size_t(recordSize) + size_t(field);
}

void SetLumpLength(std::vector<uint8_t> &f, int lump, int32_t len)
{
	PutLE32At(f, size_t(12 + 8 * lump), len);
}

int LumpLength(const std::vector<uint8_t> &f, int lump)
{
	int ofs, len;
	kvjw_tools::MapLumpRange(f, lump, &ofs, &len);
	return len;
}

void Box(MapDesc &m, float x0, float y0, float z0, float x1, float y1, float z1, int shader, int model = 0)
{
	const float mins[3] = {x0, y0, z0}, maxs[3] = {x1, y1, z1};
	kvjw_tools::MapAddBox(m, mins, maxs, shader, model);
}

// A room of six boxes with drawn faces, a fog box, a door model, a curved
// patch, a triangle soup and a flare.
MapDesc WorldMap()
{
	MapDesc m;
	int wall = kvjw_tools::MapAddShader(m, "textures/base/wall", 0, 1);
	int fog = kvjw_tools::MapAddShader(m, "textures/fog/thick", 0, 64);
	Box(m, -16, -16, -16, 272, 272, 0, wall);
	Box(m, -16, -16, 256, 272, 272, 272, wall);
	Box(m, -16, -16, 0, 0, 272, 256, wall);
	Box(m, 256, -16, 0, 272, 272, 256, wall);
	Box(m, 0, -16, 0, 256, 0, 256, wall);
	Box(m, 0, 256, 0, 256, 272, 256, wall);
	Box(m, 32, 32, 0, 96, 96, 64, fog);
	Box(m, 160, 160, 0, 192, 192, 64, wall, 1);
	m.fogs.push_back({"textures/fog/thick", 6, 5});
	m.maxLeafBrushes = 2;
	// surface 0: a planar quad with a lightmap
	kvjw_tools::MapSurfaceDesc quad;
	quad.type = 1;
	quad.lightmap = 0;
	quad.verts.resize(4);
	quad.verts[1].xyz[0] = 32;
	quad.verts[2].xyz[0] = 32;
	quad.verts[2].xyz[1] = 32;
	quad.verts[3].xyz[1] = 32;
	quad.indexes = {0, 1, 2, 0, 2, 3};
	m.surfaces.push_back(quad);
	m.brushFaces = true;
	std::vector<std::array<float, 3>> pts;
	for (int j = 0; j < 3; j++)
		for (int i = 0; i < 3; i++)
			pts.push_back({float(100 + 16 * i), float(100 + 16 * j), float(8 + (i == 1) * 32)});
	kvjw_tools::MapAddPatch(m, 3, 3, pts, wall);
	kvjw_tools::MapAddTriangle(m, 16);
	kvjw_tools::MapAddFlare(m, 200);
	m.lightmaps = 1;
	m.entities = "{\n\"classname\" \"worldspawn\"\n\"gridsize\" \"32 32 64\"\n\"remapshaderx\" \"a;b\"\n}\n";
	m.gridSize[0] = 32;
	m.gridSize[1] = 32;
	m.gridSize[2] = 64;
	return m;
}

class WorldLoad : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		StartServing();
	}
	// The shaders a load registers live on the hunk, so every load starts
	// from a renderer started afresh, as a map change does.
	void StartServing()
	{
		Start();
		ri.FS_ReadFile = ServeFile;
		ri.FS_FreeFile = FreeServed;
	}
	void TearDown() override
	{
		tr.worldMapLoaded = 0;
		tr.world = nullptr;
		servedFile.clear();
		RendererTest::TearDown();
	}
	// Loads the file (the flag and model table set back first); the drop
	// text or "".
	std::string Load(const std::vector<uint8_t> &file, void (*prepare)() = nullptr)
	{
		servedFile = file;
		tr.worldMapLoaded = 0;
		tr.numModels = 1;
		tr.numLightmaps = 0;
		tr.lightmaps = nullptr;
		tr.world = nullptr;
		exports->Shutdown(true);
		Hunk_Clear();
		StartServing();
		if (prepare)
			prepare();
		return CatchError([] { RE_LoadWorldMap("maps/test.bsp"); });
	}
};

TEST_F(WorldLoad, GoodMapLoadsEveryLump)
{
	std::vector<uint8_t> file = kvjw_tools::BuildMap(WorldMap());
	printed.clear();
	ASSERT_EQ(Load(file), "");
	ASSERT_EQ(tr.world, &s_worldData);
	EXPECT_STREQ(s_worldData.baseName, "test");
	EXPECT_EQ(s_worldData.numfogs, 2);
	EXPECT_EQ(s_worldData.fogs[1].bounds[0][0], 32);
	EXPECT_EQ(s_worldData.fogs[1].bounds[1][2], 64);
	EXPECT_EQ(s_worldData.fogs[1].hasSurface, 1);
	EXPECT_EQ(s_worldData.fogs[1].surface[2], -1);  // the top side, turned inwards
	EXPECT_EQ(s_worldData.lightGridSize[0], 32);
	EXPECT_EQ(s_worldData.lightGridSize[2], 64);
	EXPECT_NE(s_worldData.lightGridData, nullptr);
	EXPECT_EQ(tr.numLightmaps, 2);  // one is raised to two
	EXPECT_NE(printed.find("...loaded "), std::string::npos);
	EXPECT_NE(printed.find("stitched 0 LoD cracks\n"), std::string::npos);
	EXPECT_LT(printed.find("stitched"), printed.find("...loaded "));
	EXPECT_EQ(s_worldData.numBModels, 2);
	Model *door = R_GetModelByHandle(2);
	EXPECT_STREQ(door->name, "*1");
	vec3_t mins, maxs;
	R_ModelBounds(2, mins, maxs);
	EXPECT_EQ(mins[0], 160);
	EXPECT_EQ(maxs[2], 64);
	int grids = 0, flares = 0, tris = 0;
	for (int i = 0; i < s_worldData.numsurfaces; i++) {
		SurfaceType t = *s_worldData.surfaces[i].data;
		grids += t == SurfaceTypeGrid;
		flares += t == SurfaceTypeFlare;
		tris += t == SurfaceTypeTriangles;
	}
	EXPECT_EQ(grids, 1);
	EXPECT_EQ(flares, 1);
	EXPECT_EQ(tris, 1);
	EXPECT_EQ(s_worldData.nodes[0].parent, nullptr);
	for (int i = 1; i < s_worldData.numnodes; i++)
		EXPECT_NE(s_worldData.nodes[i].parent, nullptr) << i;
	EXPECT_GT(s_worldData.dataSize, 0);

	// a second load without a renderer restart is refused
	EXPECT_EQ(CatchError([] { RE_LoadWorldMap("maps/test.bsp"); }), "ERROR: attempted to redundantly load world map");
}

// Read from the temporary end of the hunk, the map's own data goes to the
// other end, low or high as the banks stand.
TEST_F(WorldLoad, DataSizeIsTheHunkGrowthOfTheLoad)
{
	static int remainingBefore;
	static bool flipBanks;
	std::vector<uint8_t> file = kvjw_tools::BuildMap(WorldMap());
	serveFromHunk = true;
	for (bool flip : {false, true, false}) {
		SCOPED_TRACE(flip);
		flipBanks = flip;
		ASSERT_EQ(Load(file, [] {
			if (flipBanks)
				Hunk_FreeTempMemory(Hunk_AllocateTempMemory(4 << 20));
			remainingBefore = Hunk_MemoryRemaining();
		}), "");
		EXPECT_GT(s_worldData.dataSize, 0);
		EXPECT_EQ(s_worldData.dataSize, remainingBefore - Hunk_MemoryRemaining());
	}
	serveFromHunk = false;
}

TEST_F(WorldLoad, EntityTokensRestartAfterTheLast)
{
	ASSERT_EQ(Load(kvjw_tools::BuildMap(WorldMap())), "");
	char token[64];
	std::vector<std::string> first;
	while (R_GetEntityToken(token, sizeof(token)))
		first.push_back(token);
	ASSERT_GE(first.size(), 4u);
	EXPECT_EQ(first[0], "{");
	EXPECT_EQ(first[1], "classname");
	ASSERT_TRUE(R_GetEntityToken(token, sizeof(token)));
	EXPECT_STREQ(token, "{");
	// a small buffer is cut
	R_GetEntityToken(token, 4);
	EXPECT_STREQ(token, "cla");
}

TEST_F(WorldLoad, LightingShiftAndGridValues)
{
	MapDesc m = WorldMap();
	m.lightGridPoints = {10, 20, 30, 100, 200, 50, 7, 9};
	ASSERT_EQ(Load(kvjw_tools::BuildMap(m)), "");
	// r_mapOverBrightBits 2 against the renderer's overbright bits
	int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
	ASSERT_GE(shift, 0);
	const byte *p = s_worldData.lightGridData;
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p[0], 10 << shift);
	EXPECT_EQ(p[2], 30 << shift);
	if (shift == 1) {
		// 200 << 1 overflows: all three scaled by 255 / 400
		EXPECT_EQ(p[3], 200 * 255 / 400);
		EXPECT_EQ(p[4], 255);
	}
	EXPECT_EQ(p[6], 7);
	EXPECT_EQ(p[7], 9);
}

TEST_F(WorldLoad, NegativeShiftDarkens)
{
	MapDesc m = WorldMap();
	m.lightGridPoints = {10, 21, 255, 0, 0, 0, 0, 0};
	ASSERT_EQ(Load(kvjw_tools::BuildMap(m), [] {
		Set("r_mapOverBrightBits", "0");
		r_mapOverBrightBits->integer = 0;
		tr.overbrightBits = 1;
	}), "");
	EXPECT_EQ(s_worldData.lightGridData[0], 5);
	EXPECT_EQ(s_worldData.lightGridData[1], 10);
	EXPECT_EQ(s_worldData.lightGridData[2], 127);
	Set("r_mapOverBrightBits", "2");
	r_mapOverBrightBits->integer = 2;
}

TEST_F(WorldLoad, BadGridSizeKeepsTheDefaultAndMismatchWarns)
{
	for (const char *value : {"0 32 64", "nan 1 1", "1 2", "-8 8 8", "inf 8 8"}) {
		MapDesc m = WorldMap();
		m.entities = std::string("{\n\"gridsize\" \"") + value + "\"\n}\n";
		m.lightGrid = false;
		printed.clear();
		ASSERT_EQ(Load(kvjw_tools::BuildMap(m)), "") << value;
		EXPECT_EQ(s_worldData.lightGridSize[0], 64) << value;
		EXPECT_EQ(s_worldData.lightGridSize[2], 128) << value;
		EXPECT_NE(printed.find("WARNING: light grid mismatch\n"), std::string::npos) << value;
		EXPECT_EQ(s_worldData.lightGridData, nullptr);
	}
	// a tiny spacing overflows the point count: a mismatch, no grid
	MapDesc m = WorldMap();
	m.entities = "{\n\"gridsize\" \"0.0001 0.0001 0.0001\"\n}\n";
	m.lightGrid = false;
	printed.clear();
	ASSERT_EQ(Load(kvjw_tools::BuildMap(m)), "");
	EXPECT_NE(printed.find("WARNING: light grid mismatch\n"), std::string::npos);
}

TEST_F(WorldLoad, RemapWithoutSemicolonWarns)
{
	MapDesc m = WorldMap();
	m.entities = "{\n\"remapshader\" \"nosemi\"\n\"gridsize\" \"32 32 64\"\n}\n";
	printed.clear();
	ASSERT_EQ(Load(kvjw_tools::BuildMap(m)), "");
	EXPECT_NE(printed.find("WARNING: no semi colon in shaderremap 'nosemi'\n"), std::string::npos);
	// parsing stopped before the grid size
	EXPECT_EQ(s_worldData.lightGridSize[0], 64);
}

struct Damage {
	const char *name;
	void (*apply)(std::vector<uint8_t> &f);
	const char *message;
};

// Surface record i of the built world map, field at byte offset `field`.
size_t Surf(const std::vector<uint8_t> &f, int i, int field)
{
	return LumpField(f, LUMP_SURFACES, MAP_SURFACE_SIZE, i, field);
}

// The built map's patch, soup and flare follow the brush faces of model 0.
int SurfaceOfType(const std::vector<uint8_t> &f, int type)
{
	int n = LumpLength(f, LUMP_SURFACES) / MAP_SURFACE_SIZE;
	for (int i = 0; i < n; i++)
		if (int32_t(Com_ReadLE32(f.data() + Surf(f, i, 8))) == type)
			return i;
	return -1;
}

const Damage kDamage[] = {
	{"ShortFile", [](std::vector<uint8_t> &f) { f.resize(100); }, "RE_LoadWorldMap: maps/test.bsp is too short to be a map"},
	{"WrongVersion", [](std::vector<uint8_t> &f) { PutLE32At(f, 4, 47); },
		"RE_LoadWorldMap: maps/test.bsp has wrong version number (47 should be 46)"},
	{"LumpPastTheEnd", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_PLANES, int(f.size())); },
		"RE_LoadWorldMap: lump 2 of maps/test.bsp lies outside the file"},
	{"NegativeLumpOffset", [](std::vector<uint8_t> &f) { PutLE32At(f, 8 + 8 * LUMP_NODES, -36); },
		"RE_LoadWorldMap: lump 3 of maps/test.bsp lies outside the file"},
	{"LightmapsOutside", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_LIGHTMAPS, 0x7fffffff); },
		"RE_LoadWorldMap: lump 14 of maps/test.bsp lies outside the file"},
	{"FunnyShaders", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_SHADERS, 71); }, "LoadMap: funny lump size in maps/test.bsp"},
	{"FunnyPlanes", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_PLANES, 15); }, "LoadMap: funny lump size in maps/test.bsp"},
	{"FunnyIndexes", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_DRAWINDEXES, 3); }, "LoadMap: funny lump size in maps/test.bsp"},
	{"FunnyFogBrushes", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_BRUSHES, 13); }, "LoadMap: funny lump size in maps/test.bsp"},
	{"NoModels", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_MODELS, 0); }, "R_LoadSubmodels: maps/test.bsp has no models"},
	{"NoNodes", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_NODES, 0); }, "R_LoadNodesAndLeafs: maps/test.bsp has no nodes or leafs"},
	{"FogBrush", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_FOGS, 72, 0, 64), -1); }, "fog brushNumber out of range"},
	{"FogSide", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_BRUSHES, 12, 6, 0), LumpLength(f, LUMP_BRUSHSIDES) / 8 - 5); },
		"fog brush sideNumber out of range"},
	{"FogNegativeSide", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_BRUSHES, 12, 6, 0), -3); },
		"fog brush sideNumber out of range"},
	{"FogSidePlane", [](std::vector<uint8_t> &f) {
		int first = int32_t(Com_ReadLE32(f.data() + LumpField(f, LUMP_BRUSHES, 12, 6, 0)));
		PutLE32At(f, LumpField(f, LUMP_BRUSHSIDES, 8, first + 2, 0), 1 << 28); },
		"R_LoadFogs: bad plane number 268435456 in maps/test.bsp"},
	{"FogVisibleSide", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_FOGS, 72, 0, 68), 6); },
		"R_LoadFogs: bad visible side 6 in maps/test.bsp"},
	{"TooManyFogs", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_FOGS, 32 * 72); PutLE32At(f, 8 + 8 * LUMP_FOGS, 0); },
		"R_LoadFogs: maps/test.bsp has too many fogs (32, at most 31)"},
	{"SurfaceShader", [](std::vector<uint8_t> &f) { PutLE32At(f, Surf(f, 0, 0), 2); }, "ShaderForShaderNum: bad num 2"},
	{"SurfaceFog", [](std::vector<uint8_t> &f) { PutLE32At(f, Surf(f, 0, 4), 1); }, "R_LoadSurfaces: bad fog number 1 in surface 0"},
	{"SurfaceFogBelow", [](std::vector<uint8_t> &f) { PutLE32At(f, Surf(f, 0, 4), -2); }, "R_LoadSurfaces: bad fog number -2 in surface 0"},
	{"SurfaceType", [](std::vector<uint8_t> &f) { PutLE32At(f, Surf(f, 0, 8), 5); }, "Bad surfaceType"},
	{"SurfaceLightmap", [](std::vector<uint8_t> &f) { PutLE32At(f, Surf(f, 0, 28), 2); }, "R_LoadSurfaces: bad lightmap number 2 in surface 0"},
	{"FaceFirstVertex", [](std::vector<uint8_t> &f) { PutLE32At(f, Surf(f, 0, 12), -1); }, "R_LoadSurfaces: bad vertex range in surface 0"},
	{"FaceVertexCount", [](std::vector<uint8_t> &f) { PutLE32At(f, Surf(f, 0, 16), 1 << 30); }, "R_LoadSurfaces: bad vertex range in surface 0"},
	{"FaceFirstIndex", [](std::vector<uint8_t> &f) { PutLE32At(f, Surf(f, 0, 20), 1 << 30); }, "R_LoadSurfaces: bad index range in surface 0"},
	{"FaceIndexCount", [](std::vector<uint8_t> &f) { PutLE32At(f, Surf(f, 0, 24), -6); }, "R_LoadSurfaces: bad index range in surface 0"},
	{"FaceIndex", [](std::vector<uint8_t> &f) {
		int first = int32_t(Com_ReadLE32(f.data() + Surf(f, 0, 20)));
		PutLE32At(f, LumpField(f, LUMP_DRAWINDEXES, 4, first, 0), 4); }, "R_LoadSurfaces: bad index in face surface 0"},
	{"SoupIndex", [](std::vector<uint8_t> &f) {
		int s = SurfaceOfType(f, 3);
		int first = int32_t(Com_ReadLE32(f.data() + Surf(f, s, 20)));
		PutLE32At(f, LumpField(f, LUMP_DRAWINDEXES, 4, first + 1, 0), 3); }, "Bad index in triangle surface"},
	{"PatchEvenWidth", [](std::vector<uint8_t> &f) { int s = SurfaceOfType(f, 2); PutLE32At(f, Surf(f, s, 96), 4); PutLE32At(f, Surf(f, s, 12), 0); },
		nullptr},
	{"PatchTooSmall", [](std::vector<uint8_t> &f) { PutLE32At(f, Surf(f, SurfaceOfType(f, 2), 100), 1); }, nullptr},
	{"PatchTooWide", [](std::vector<uint8_t> &f) { PutLE32At(f, Surf(f, SurfaceOfType(f, 2), 96), 67); }, nullptr},
	{"PatchTooManyPoints", [](std::vector<uint8_t> &f) {
		int s = SurfaceOfType(f, 2); PutLE32At(f, Surf(f, s, 96), 33); PutLE32At(f, Surf(f, s, 100), 33); PutLE32At(f, Surf(f, s, 12), 0); },
		nullptr},
	{"PatchVertices", [](std::vector<uint8_t> &f) { PutLE32At(f, Surf(f, SurfaceOfType(f, 2), 12), 1 << 30); }, nullptr},
	{"MarkSurface", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_LEAFSURFACES, 4, 0, 0), 100000); },
		"R_LoadMarksurfaces: bad surface number 100000"},
	{"LeafSurfaceRange", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_LEAFS, 48, 0, 32), -1); },
		"R_LoadNodesAndLeafs: bad surface range in leaf 0"},
	{"TooManyAreas", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_LEAFS, 48, 0, 4), 256); },
		"R_LoadNodesAndLeafs: bad cluster or area in leaf 0"},
	{"HugeCluster", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_LEAFS, 48, 0, 0), 0x7fffffff); },
		"R_LoadNodesAndLeafs: bad cluster or area in leaf 0"},
	{"NodePlane", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_NODES, 36, 0, 0), -2); },
		"R_LoadNodesAndLeafs: bad plane number -2 in node 0"},
	{"NodeLoop", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_NODES, 36, 1, 4), 0); },
		"R_LoadNodesAndLeafs: bad child 0 in node 1"},
	{"NodeLeafPastTheEnd", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_NODES, 36, 0, 8), -1000); },
		"R_LoadNodesAndLeafs: bad child -1000 in node 0"},
	{"ModelSurfaces", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_MODELS, 40, 1, 28), 100000); },
		"R_LoadSubmodels: bad surface range in model 1"},
	{"VisibilityRowsTooShort", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_VISIBILITY, 1, 0, 4), 0); },
		"R_LoadVisibility: bad visibility size in maps/test.bsp"},
	{"VisibilityPastTheLump", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_VISIBILITY, LumpLength(f, LUMP_VISIBILITY) - 1); },
		"R_LoadVisibility: bad visibility size in maps/test.bsp"},
};

class DamagedWorld : public WorldLoad, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedWorld, IsRefusedFreeingEverything)
{
	MapDesc m = WorldMap();
	m.visibility = true;
	std::vector<uint8_t> file = kvjw_tools::BuildMap(m);
	GetParam().apply(file);
	int zoneBefore = Z_AvailableMemory();
	std::string err = Load(file);
	if (GetParam().message)
		EXPECT_EQ(err, GetParam().message);
	else
		EXPECT_EQ(err.rfind("R_LoadSurfaces: bad ", 0), 0u) << err;
	EXPECT_EQ(tr.world, nullptr);
	EXPECT_EQ(Z_AvailableMemory(), zoneBefore);
}

INSTANTIATE_TEST_SUITE_P(Loader, DamagedWorld, ::testing::ValuesIn(kDamage),
	[](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

TEST_F(WorldLoad, MissingFileIsNotFound)
{
	servedFile.clear();
	tr.worldMapLoaded = 0;
	EXPECT_EQ(CatchError([] { RE_LoadWorldMap("maps/none.bsp"); }), "RE_LoadWorldMap: maps/none.bsp not found");
	EXPECT_EQ(tr.worldMapLoaded, 1);
}

TEST_F(WorldLoad, VisibilityRowsAndTheAllVisibleRow)
{
	MapDesc m = WorldMap();
	ASSERT_EQ(Load(kvjw_tools::BuildMap(m)), "");
	// no visibility lump: no rows, an all-visible row of 64 bytes per 64 clusters
	EXPECT_EQ(s_worldData.vis, nullptr);
	ASSERT_NE(s_worldData.novis, nullptr);
	EXPECT_EQ(s_worldData.novis[0], 0xff);
	EXPECT_EQ(s_worldData.novis[63], 0xff);

	m.visibility = true;
	m.visRows = {{0x01}};
	ASSERT_EQ(Load(kvjw_tools::BuildMap(m)), "");
	ASSERT_NE(s_worldData.vis, nullptr);
	EXPECT_EQ(s_worldData.vis[0], 0x01);
	EXPECT_GE(s_worldData.clusterBytes, 1);

	// rows handed in beforehand are used instead of a copy
	static const byte external[8] = {0x7f};
	ASSERT_EQ(Load(kvjw_tools::BuildMap(m), [] { RE_SetWorldVisData(external); }), "");
	EXPECT_EQ(s_worldData.vis, external);
	RE_SetWorldVisData(nullptr);
}

TEST_F(WorldLoad, IdentIsNotChecked)
{
	std::vector<uint8_t> file = kvjw_tools::BuildMap(WorldMap());
	memcpy(file.data(), "XXXX", 4);
	EXPECT_EQ(Load(file), "");
}

TEST_F(WorldLoad, FogSideAtTheLastSixIsAccepted)
{
	std::vector<uint8_t> file = kvjw_tools::BuildMap(WorldMap());
	PutLE32At(file, LumpField(file, LUMP_BRUSHES, 12, 6, 0), LumpLength(file, LUMP_BRUSHSIDES) / 8 - 6);
	EXPECT_EQ(Load(file), "");
}

TEST_F(WorldLoad, FaceOverSixtyFourPointsKeepsTheTrianglesAmongThem)
{
	MapDesc m = WorldMap();
	kvjw_tools::MapSurfaceDesc fan;
	fan.type = 1;
	for (int i = 0; i < 66; i++) {
		kvjw_tools::MapVertexDesc v;
		v.xyz[0] = cosf(float(i) * 0.09f) * 50;
		v.xyz[1] = sinf(float(i) * 0.09f) * 50;
		fan.verts.push_back(v);
	}
	for (int i = 1; i + 1 < 66; i++)
		fan.indexes.insert(fan.indexes.end(), {0, i, i + 1});
	m.surfaces.push_back(fan);
	printed.clear();
	ASSERT_EQ(Load(kvjw_tools::BuildMap(m)), "");
	EXPECT_NE(printed.find("WARNING: MAX_FACE_POINTS exceeded: 66\n"), std::string::npos);
	const FaceSurface *face = nullptr;
	for (int i = 0; i < s_worldData.numsurfaces; i++)
		if (*s_worldData.surfaces[i].data == SurfaceTypeFace) {
			auto *f = reinterpret_cast<const FaceSurface *>(s_worldData.surfaces[i].data);
			if (f->numPoints == 64) {
				face = f;
				EXPECT_EQ(s_worldData.surfaces[i].shader, tr.defaultShader);
			}
		}
	ASSERT_NE(face, nullptr);
	EXPECT_EQ(face->numIndices, 62 * 3);
	const int32_t *idx = reinterpret_cast<const int32_t *>(reinterpret_cast<const byte *>(face) + face->ofsIndices);
	for (int i = 0; i < face->numIndices; i++)
		EXPECT_LT(idx[i], 64);
}

TEST_F(WorldLoad, NodrawPatchIsSkipped)
{
	MapDesc m = WorldMap();
	int nodraw = kvjw_tools::MapAddShader(m, "textures/common/nodraw", 0x80, 1);
	std::vector<std::array<float, 3>> pts;
	for (int j = 0; j < 3; j++)
		for (int i = 0; i < 3; i++)
			pts.push_back({float(16 * i), float(16 * j), float(i == 1) * 40});
	kvjw_tools::MapAddPatch(m, 3, 3, pts, nodraw);
	ASSERT_EQ(Load(kvjw_tools::BuildMap(m)), "");
	int skips = 0;
	for (int i = 0; i < s_worldData.numsurfaces; i++)
		skips += s_worldData.surfaces[i].data == &skipData;
	EXPECT_EQ(skips, 1);
}

// ---- grids -----------------------------------------------------------------------

std::vector<MapVertex> Net(int w, int h, float (*z)(int, int))
{
	std::vector<MapVertex> v(size_t(w * h));
	for (int j = 0; j < h; j++)
		for (int i = 0; i < w; i++) {
			MapVertex &p = v[size_t(j * w + i)];
			p = MapVertex{};
			p.xyz[0] = float(i * 32);
			p.xyz[1] = float(j * 32);
			p.xyz[2] = z(i, j);
		}
	return v;
}

TEST_F(WorldLoad, FlatPatchBecomesTwoByTwo)
{
	auto v = Net(3, 3, [](int, int) { return 0.0f; });
	SurfaceGrid *g = R_SubdividePatchToGrid(3, 3, v.data());
	EXPECT_EQ(g->width, 2);
	EXPECT_EQ(g->height, 2);
	EXPECT_EQ(g->verts[3].xyz[0], 64);
	EXPECT_EQ(g->verts[3].xyz[1], 64);
	EXPECT_FLOAT_EQ(g->verts[0].normal[2] * g->verts[0].normal[2], 1.0f);
	R_FreeSurfaceGridMesh(g);
}

TEST_F(WorldLoad, CurvedOneWayPatchSubdividesThatWayWithinLimits)
{
	Set("r_subdivisions", "4");
	r_subdivisions->value = 4;
	auto v = Net(3, 3, [](int i, int) { return i == 1 ? 64.0f : 0.0f; });
	SurfaceGrid *g = R_SubdividePatchToGrid(3, 3, v.data());
	EXPECT_GT(g->width, 3);
	EXPECT_LE(g->width, MAX_GRID_SIZE);
	EXPECT_EQ(g->height, 2);
	R_FreeSurfaceGridMesh(g);
	// a curve both ways at the widest net stays within 65 x 65
	auto big = Net(31, 31, [](int i, int j) { return float((i & 1) * 200 + (j & 1) * 200); });
	g = R_SubdividePatchToGrid(31, 31, big.data());
	EXPECT_LE(g->width, MAX_GRID_SIZE);
	EXPECT_LE(g->height, MAX_GRID_SIZE);
	EXPECT_GE(g->width, g->height);
	R_FreeSurfaceGridMesh(g);
}

TEST_F(WorldLoad, TallPatchIsTransposed)
{
	Set("r_subdivisions", "1000");
	r_subdivisions->value = 1000;
	// curved along its height only: 2 wide, 3 high before the turn
	auto v = Net(3, 3, [](int, int j) { return j == 1 ? 64.0f : 0.0f; });
	SurfaceGrid *g = R_SubdividePatchToGrid(3, 3, v.data());
	EXPECT_EQ(g->width, 3);
	EXPECT_EQ(g->height, 2);
	// new row i, column 0 is old row height-1... : the first column holds the last old row
	EXPECT_EQ(g->verts[0].xyz[1], 64);
	EXPECT_EQ(g->verts[0].xyz[0], 0);
	EXPECT_EQ(g->verts[g->width].xyz[0], 64);
	R_FreeSurfaceGridMesh(g);
	Set("r_subdivisions", "4");
	r_subdivisions->value = 4;
}

TEST_F(WorldLoad, InsertionStopsAtTheGridLimit)
{
	auto v = Net(3, 3, [](int, int) { return 0.0f; });
	SurfaceGrid *g = R_SubdividePatchToGrid(3, 3, v.data());
	vec3_t p = {1, 2, 3};
	while (g->width < MAX_GRID_SIZE) {
		SurfaceGrid *n = R_GridInsertColumn(g, 1, 0, p, 0.5f);
		ASSERT_NE(n, nullptr);
		g = n;
	}
	EXPECT_EQ(R_GridInsertColumn(g, 1, 0, p, 0.5f), nullptr);
	EXPECT_EQ(g->verts[1].xyz[0], 1);
	SurfaceGrid *n = R_GridInsertRow(g, 1, 0, p, 0.25f);
	ASSERT_NE(n, nullptr);
	EXPECT_EQ(n->height, 3);
	EXPECT_EQ(n->heightLodError[1], 0.25f);
	R_FreeSurfaceGridMesh(n);
}

// Every vertex of one grid on the plane x = seam is a vertex of the other
// grid's border (within the stitching's 0.1): the two edges are one
// polyline, so no pixel shows between them.
void ExpectSeamShared(const SurfaceGrid *g, const SurfaceGrid *o, float seam)
{
	auto onBorder = [](const SurfaceGrid *grid, const float *p) {
		for (int r = 0; r < grid->height; r++)
			for (int c = 0; c < grid->width; c++) {
				if (r != 0 && r != grid->height - 1 && c != 0 && c != grid->width - 1)
					continue;
				const float *q = grid->verts[r * grid->width + c].xyz;
				if (fabsf(q[0] - p[0]) <= 0.1f && fabsf(q[1] - p[1]) <= 0.1f && fabsf(q[2] - p[2]) <= 0.1f)
					return true;
			}
		return false;
	};
	for (int i = 0; i < g->width * g->height; i++) {
		if (fabsf(g->verts[i].xyz[0] - seam) >= 0.01f)
			continue;
		EXPECT_TRUE(onBorder(o, g->verts[i].xyz))
			<< "vertex " << i << " (" << g->verts[i].xyz[1] << ", " << g->verts[i].xyz[2] << ") of a " << g->width
			<< " x " << g->height << " grid is not on the " << o->width << " x " << o->height << " grid's edge";
	}
}

// The grids of the stitching tests' LOD group (the world map's own patch
// has a radius below 100).
std::vector<const SurfaceGrid *> GroupGrids()
{
	std::vector<const SurfaceGrid *> grids;
	for (int i = 0; i < s_worldData.numsurfaces; i++)
		if (*s_worldData.surfaces[i].data == SurfaceTypeGrid) {
			auto *g = reinterpret_cast<const SurfaceGrid *>(s_worldData.surfaces[i].data);
			if (g->lodRadius > 100)
				grids.push_back(g);
		}
	return grids;
}

// Two patches side by side along x = 64 in one LOD group: the first is
// curved (so it keeps its middle column on the shared edge), the second
// flat (it loses it); after loading, each shared edge vertex of one lies on
// the other's edge.
TEST_F(WorldLoad, AdjacentPatchesAreStitched)
{
	// a bump of 16 stays one span: the curved patch keeps 3 x 3, the flat
	// one becomes 2 x 2 and lacks the curved one's edge midpoints
	Set("r_subdivisions", "12");
	r_subdivisions->value = 12;
	MapDesc m = WorldMap();
	int wall = 0;
	std::vector<std::array<float, 3>> a, b;
	for (int j = 0; j < 3; j++)
		for (int i = 0; i < 3; i++) {
			a.push_back({float(32 * i), float(32 * j), float(i == 1 && j == 1 ? 16 : 0)});
			b.push_back({float(64 + 32 * i), float(32 * j), 0.0f});
		}
	kvjw_tools::MapAddPatch(m, 3, 3, a, wall);
	kvjw_tools::MapAddPatch(m, 3, 3, b, wall);
	// one LOD group: the same lightmap vectors for both
	for (size_t k = m.surfaces.size() - 2; k < m.surfaces.size(); k++) {
		for (int i = 0; i < 3; i++) {
			m.surfaces[k].lightmapVecs[0][i] = 0;
			m.surfaces[k].lightmapVecs[1][i] = 128;
		}
	}
	printed.clear();
	ASSERT_EQ(Load(kvjw_tools::BuildMap(m)), "");
	std::vector<const SurfaceGrid *> grids = GroupGrids();
	ASSERT_EQ(grids.size(), 2u);
	ExpectSeamShared(grids[0], grids[1], 64);
	ExpectSeamShared(grids[1], grids[0], 64);
	EXPECT_EQ(grids[1]->height, 3);
	size_t at = printed.find("stitched ");
	ASSERT_NE(at, std::string::npos);
	EXPECT_GE(atoi(printed.c_str() + at + 9), 1);
}

// Two patches sharing the edge x = 64, of very different curvature, at
// each subdivision setting: the first bulges by `bump` in its middle, the
// second by `otherBump`; both lift their middle row by `edgeLift`, so with
// a lift the shared edge is itself curved. Where one grid ends with many
// more points along the edge than the other (five or more against two or
// three), the stitching still closes the seam.
TEST_F(WorldLoad, PatchesOfDifferentCurvatureShareEverySeamVertex)
{
	const struct {
		float bump, otherBump, edgeLift;
	} pairs[] = {
		{16, 0, 0}, {64, 0, 0}, {200, 0, 0}, {600, 0, 0},
		{200, 8, 24}, {600, 8, 24}, {600, 40, 64}, {-300, 0, 100}, {600, 0, 4}, {200, 0, 2}, {900, 0, 8},
	};
	for (const char *subdivisions : {"2", "4", "12"})
		for (const auto &pair : pairs) {
			SCOPED_TRACE(std::string("r_subdivisions ") + subdivisions + ", bumps " + std::to_string(pair.bump) + " and " +
				std::to_string(pair.otherBump) + ", edge lift " + std::to_string(pair.edgeLift));
			MapDesc m = WorldMap();
			std::vector<std::array<float, 3>> a, b;
			for (int j = 0; j < 3; j++)
				for (int i = 0; i < 3; i++) {
					const float lift = j == 1 ? pair.edgeLift : 0.0f;
					a.push_back({float(32 * i), float(32 * j), lift + (i == 1 && j == 1 ? pair.bump : 0.0f)});
					b.push_back({float(64 + 32 * i), float(32 * j), lift + (i == 1 && j == 1 ? pair.otherBump : 0.0f)});
				}
			kvjw_tools::MapAddPatch(m, 3, 3, a, 0);
			kvjw_tools::MapAddPatch(m, 3, 3, b, 0);
			for (size_t k = m.surfaces.size() - 2; k < m.surfaces.size(); k++)
				for (int i = 0; i < 3; i++) {
					m.surfaces[k].lightmapVecs[0][i] = 0;
					m.surfaces[k].lightmapVecs[1][i] = 128;
				}
			Set("r_subdivisions", subdivisions);
			ASSERT_EQ(Load(kvjw_tools::BuildMap(m), [] { r_subdivisions->value = float(atof(r_subdivisions->string)); }),
				"");
			std::vector<const SurfaceGrid *> grids = GroupGrids();
			ASSERT_EQ(grids.size(), 2u);
			ExpectSeamShared(grids[0], grids[1], 64);
			ExpectSeamShared(grids[1], grids[0], 64);
		}
	Set("r_subdivisions", "4");
	r_subdivisions->value = 4;
}

// A pipe: a patch whose rows close on themselves (first and last points
// one). Its closing span's ends match its own first and next-to-last
// points, which are far apart along the row; it still gains nothing from
// stitching against itself.
TEST_F(WorldLoad, ClosedPatchIsNotStitchedAcrossItsOwnEnds)
{
	Set("r_subdivisions", "4");
	r_subdivisions->value = 4;
	const float ring[9][2] = {{64, 0}, {64, 64}, {0, 64}, {-64, 64}, {-64, 0}, {-64, -64}, {0, -64}, {64, -64}, {64, 0}};
	std::vector<std::array<float, 3>> pts;
	for (int j = 0; j < 3; j++)
		for (const auto &p : ring)
			pts.push_back({p[0], p[1], float(32 * j)});
	MapDesc m = WorldMap();
	kvjw_tools::MapAddPatch(m, 9, 3, pts, 0);
	for (int i = 0; i < 3; i++) {
		m.surfaces.back().lightmapVecs[0][i] = 0;
		m.surfaces.back().lightmapVecs[1][i] = 128;
	}
	std::vector<MapVertex> net(pts.size());
	for (size_t i = 0; i < pts.size(); i++) {
		net[i] = MapVertex{};
		VectorCopy(pts[i].data(), net[i].xyz);
	}
	SurfaceGrid *alone = R_SubdividePatchToGrid(9, 3, net.data());
	const int width = alone->width, height = alone->height;
	R_FreeSurfaceGridMesh(alone);
	printed.clear();
	ASSERT_EQ(Load(kvjw_tools::BuildMap(m), [] { r_subdivisions->value = 4; }), "");
	std::vector<const SurfaceGrid *> grids = GroupGrids();
	ASSERT_EQ(grids.size(), 1u);
	EXPECT_EQ(grids[0]->width, width);
	EXPECT_EQ(grids[0]->height, height);
	EXPECT_NE(printed.find("stitched 0 LoD cracks\n"), std::string::npos);
}

// Seeded mutations of a good map through the loader: each is refused with
// a drop or loads; nothing reads outside the file (see it under the
// sanitizer build) and a refused load leaves the zone as it was.
TEST_F(WorldLoad, MutatedMapsAreRefusedOrLoad)
{
	MapDesc m = WorldMap();
	m.visibility = true;
	const std::vector<uint8_t> base = kvjw_tools::BuildMap(m);
	std::mt19937 rng(29);
	int refused = 0;
	for (int round = 0; round < 300; round++) {
		std::vector<uint8_t> file = base;
		int lump = int(rng() % HEADER_LUMPS);
		int ofs, len;
		kvjw_tools::MapLumpRange(file, lump, &ofs, &len);
		int edits = 1 + int(rng() % 4);
		for (int e = 0; e < edits; e++) {
			if (rng() % 8 == 0) {
				PutLE32At(file, size_t(8 + 8 * lump + 4 * (rng() % 2)), int32_t(rng()));
			} else if (len >= 4) {
				size_t at = size_t(ofs) + (rng() % size_t(len / 4)) * 4;
				static const int32_t values[] = {-1, 0, 1, 3, 65, 0x7fffffff, int32_t(0x80000000), 1 << 20};
				PutLE32At(file, at, rng() % 2 ? values[rng() % 8] : int32_t(rng()));
			}
		}
		int zoneBefore = Z_AvailableMemory();
		std::string err = Load(file);
		if (!err.empty()) {
			refused++;
			EXPECT_EQ(tr.world, nullptr);
			EXPECT_EQ(Z_AvailableMemory(), zoneBefore) << err;
		}
	}
	EXPECT_GT(refused, 0);
}

} // namespace
