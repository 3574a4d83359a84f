// Map loading: the lumps of a built map, inline models, the box model,
// handles, reloading, the refusal of damaged maps, a refused allocation at
// any point of a load, the fixed layout of the records handed to modules and
// the console variables a load registers.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>

#include "collision/cm_fixture.h"
#include "support/alloc_sweep.h"
#include "support/test_support.h"

using namespace cm_test;

TEST_F(CollisionTest, BuiltMapLoadsWithItsChecksumAndModels)
{
	MapDesc m = RoomMap();
	file = kvjw_tools::BuildMap(m);
	int checksum = 0;
	ASSERT_EQ(LoadBuffer(file, "maps/room.bsp", 0, &checksum), "");
	EXPECT_EQ(unsigned(checksum), unsigned(LittleLong(int32_t(Com_BlockChecksum(file.data(), int(file.size()))))));
	EXPECT_STREQ(cm.name, "maps/room.bsp");
	EXPECT_EQ(CM_NumInlineModels(), 3);
	EXPECT_EQ(cm.numBrushes, 14);
	EXPECT_EQ(cm.numShaders, 3);
	EXPECT_EQ(cm.numAreas, 2);
	EXPECT_EQ(cm.numClusters, 2);
	EXPECT_EQ(cm.vised, 1);
	EXPECT_EQ(cm.clusterBytes, 1);

	// inline model bounds are spread by one unit
	vec3_t mins, maxs;
	CM_ModelBounds(1, mins, maxs);
	EXPECT_EQ(mins[0], 239);
	EXPECT_EQ(maxs[2], 129);
	// the door's own leaf lists its one brush, which carries the door shader
	const ClipLeaf &leaf = cm.cmodels[1].leaf;
	ASSERT_EQ(leaf.numLeafBrushes, 1);
	const ClipBrush &door = cm.brushes[cm.leafbrushes[leaf.firstLeafBrush]];
	EXPECT_EQ(door.bounds[0][0], 240);
	EXPECT_EQ(door.bounds[1][1], 160);
	EXPECT_EQ(door.sides[0].surfaceFlags, 0x40);
	EXPECT_EQ(cm.cmodels[0].leaf.numLeafBrushes, 0);

	// planes: axial types and sign bits; the ramp's slanted side is type 3
	const ClipBrush &ramp = cm.brushes[11];
	ASSERT_EQ(ramp.numsides, 7);
	EXPECT_EQ(ramp.sides[0].plane->type, 3);  // -x is not axial by the loader's rule
	EXPECT_EQ(ramp.sides[0].plane->signbits, 1);
	EXPECT_EQ(ramp.sides[1].plane->type, 0);
	EXPECT_EQ(ramp.sides[6].plane->type, 3);
	EXPECT_EQ(ramp.sides[6].plane->signbits, 1);

	// entity text: the builder's worldspawn plus an entity per inline model
	EXPECT_NE(strstr(CM_EntityString(), "\"model\" \"*2\""), nullptr);
	// every portal starts closed: area i has flood number i + 1
	EXPECT_EQ(cm.areas[0].floodnum, 1);
	EXPECT_EQ(cm.areas[1].floodnum, 2);
	EXPECT_EQ(cm.floodvalid, 1);
}

TEST_F(CollisionTest, ClientLoadOfTheServersMapKeepsItAndOthersStayUnnamed)
{
	MapDesc m = RoomMap();
	file = kvjw_tools::BuildMap(m);
	int serverSum = 0, clientSum = 0;
	ASSERT_EQ(LoadBuffer(file, "maps/room.bsp", 0, &serverSum), "");
	ClipBrush *brushes = cm.brushes;

	std::vector<uint8_t> other = kvjw_tools::BuildMap(SlabMap());
	ASSERT_EQ(LoadBuffer(other, "maps/room.bsp", 1, &clientSum), "");
	EXPECT_EQ(clientSum, serverSum);
	EXPECT_EQ(cm.brushes, brushes);  // nothing was reloaded

	// a client load of another name loads but leaves the name empty
	ASSERT_EQ(LoadBuffer(other, "maps/slab.bsp", 1, &clientSum), "");
	EXPECT_EQ(cm.numAreas, 9);
	EXPECT_STREQ(cm.name, "");
	// a server load of the name already loaded reloads it
	ASSERT_EQ(LoadBuffer(file, "maps/room.bsp", 0, &serverSum), "");
	ASSERT_EQ(LoadBuffer(file, "maps/room.bsp", 0, &serverSum), "");
	EXPECT_EQ(cm.numAreas, 2);
	EXPECT_STREQ(cm.name, "maps/room.bsp");
}

TEST_F(CollisionTest, MapWithoutVisibilityHasOneAllOnesRow)
{
	MapDesc m = RoomMap();
	m.visibility = false;
	Load(m);
	EXPECT_EQ(cm.vised, 0);
	EXPECT_EQ(cm.clusterBytes, 32);  // (2 + 31) rounded down to 32
	for (int c = -1; c < 3; c++) {
		const byte *row = CM_ClusterPVS(c);
		EXPECT_EQ(row, cm.visibility);
		EXPECT_EQ(row[0], 0xff);
		EXPECT_EQ(row[31], 0xff);
	}
}

TEST_F(CollisionTest, EntityTextIsAlwaysTerminated)
{
	MapDesc m = RoomMap();
	m.entities = "{ \"classname\" \"worldspawn\" }";
	file = kvjw_tools::BuildMap(m);
	// drop the terminating zero from the lump: what follows is other data
	PutLE32At(file, 12 + 8 * LUMP_ENTITIES, int32_t(m.entities.size()));
	ASSERT_EQ(LoadBuffer(file), "");
	EXPECT_EQ(strlen(CM_EntityString()), m.entities.size());
	EXPECT_EQ(cm.numEntityChars, int(m.entities.size()));
}

TEST_F(CollisionTest, ClipHandles)
{
	Load(RoomMap());
	EXPECT_EQ(CM_ClipHandleToModel(2), &cm.cmodels[2]);
	EXPECT_EQ(CM_ClipHandleToModel(254), &box_model);
	EXPECT_EQ(CM_ClipHandleToModel(255), &box_model);
	EXPECT_EQ(CM_InlineModel(2), 2);

	// a drop error unloads the map (the engine flushes its memory), so
	// each case loads it again
	vec3_t mins, maxs;
	const struct {
		std::function<void()> call;
		const char *error;
	} cases[] = {
		{[] { CM_ClipHandleToModel(-1); }, "CM_ClipHandleToModel: bad handle -1"},
		{[] { CM_ClipHandleToModel(100); }, "CM_ClipHandleToModel: bad handle 3 < 100 < 256"},
		{[] { CM_ClipHandleToModel(300); }, "CM_ClipHandleToModel: bad handle 300"},
		{[&] { CM_ModelBounds(3, mins, maxs); }, "CM_ClipHandleToModel: bad handle 3 < 3 < 256"},
		{[] { CM_InlineModel(3); }, "CM_InlineModel: bad number"},
		{[] { CM_InlineModel(-1); }, "CM_InlineModel: bad number"},
	};
	for (const auto &c : cases) {
		Load(RoomMap());
		EXPECT_EQ(DropMessage(c.call), c.error);
	}
}

TEST_F(CollisionTest, TempBoxModelAndCapsuleShareTheBounds)
{
	Load(RoomMap());
	const vec3_t mins = {-8, -8, -8}, maxs = {8, 8, 24};
	EXPECT_EQ(CM_TempBoxModel(mins, maxs, 0), 255);
	const vec3_t p = {0, 0, 0}, face = {8, 0, 24}, out = {8.5f, 0, 0};
	EXPECT_EQ(CM_PointContents(p, 255), CONTENTS_BODY);
	EXPECT_EQ(CM_PointContents(face, 255), CONTENTS_BODY);
	EXPECT_EQ(CM_PointContents(out, 255), 0);

	// the capsule call only takes the bounds: the box planes stay
	const vec3_t cmins = {-30, -30, -30}, cmaxs = {30, 30, 30};
	EXPECT_EQ(CM_TempBoxModel(cmins, cmaxs, 1), 254);
	vec3_t bmins, bmaxs;
	CM_ModelBounds(255, bmins, bmaxs);
	EXPECT_EQ(bmaxs[0], 30);
	CM_ModelBounds(254, bmins, bmaxs);
	EXPECT_EQ(bmins[2], -30);
	EXPECT_EQ(CM_PointContents(out, 255), 0);  // planes of the last box call
	EXPECT_EQ(cm.brushes[cm.numBrushes].bounds[1][0], 8);
}

TEST_F(CollisionTest, ClearMapForgetsEverythingButTheChecksum)
{
	Load(RoomMap());
	CM_ClearMap();
	EXPECT_EQ(cm.numNodes, 0);
	EXPECT_EQ(cm.numSubModels, 0);
	EXPECT_STREQ(cm.name, "");
	const vec3_t p = {110, 120, 50};
	EXPECT_EQ(CM_PointContents(p, 0), 0);
	EXPECT_EQ(CM_PointLeafnum(p), 0);
	// a client load of an empty name is still an error
	EXPECT_EQ(DropMessage([] { CM_LoadMapFromBuffer("", nullptr, 0, 1, nullptr); }), "CM_LoadMap: NULL name");
	EXPECT_EQ(DropMessage([] { CM_LoadMapFromBuffer(nullptr, nullptr, 0, 0, nullptr); }), "CM_LoadMap: NULL name");
}

namespace {

// Maps read through the search path: a base directory with the game folder.
class MapFile : public CollisionTest {
protected:
	void SetUp() override
	{
		CollisionTest::SetUp();
		root = test_support::MakeTempDir("cm");
		test_support::WriteText(root + "/cmgame/default.cfg", "// defaults\n");
		file = kvjw_tools::BuildMap(RoomMap());
		std::filesystem::create_directories(root + "/cmgame/maps");
		ASSERT_TRUE(kvjw_tools::WriteWholeFile(root + "/cmgame/maps/room.bsp", file));
		test_support::StartFileSystem(root, root, "cmgame");
	}
	void TearDown() override
	{
		CollisionTest::TearDown();
		if (FS_Initialized())
			FS_Shutdown(true);
		std::error_code ec;
		std::filesystem::remove_all(root, ec);
	}
	std::string root;
};

} // namespace

TEST_F(MapFile, LoadsThroughTheSearchPath)
{
	int checksum = 0;
	ASSERT_EQ(DropMessage([&] { CM_LoadMap("maps/room.bsp", 0, &checksum); }), "");
	EXPECT_EQ(unsigned(checksum), unsigned(LittleLong(int32_t(Com_BlockChecksum(file.data(), int(file.size()))))));
	EXPECT_EQ(CM_NumInlineModels(), 3);
	EXPECT_STREQ(cm.name, "maps/room.bsp");
	const vec3_t p = {110, 120, 50};
	EXPECT_EQ(CM_PointContents(p, 0), CONTENTS_SOLID);
	// the file buffer is given back after the load
	EXPECT_EQ(FS_LoadStack(), 0);
}

TEST_F(MapFile, MissingFileIsCouldNotLoad)
{
	EXPECT_EQ(DropMessage([] {
		int sum;
		CM_LoadMap("maps/none.bsp", 0, &sum);
	}),
		"Couldn't load maps/none.bsp");
}

TEST_F(MapFile, DamagedFileIsReleased)
{
	file[4] = 45;
	ASSERT_TRUE(kvjw_tools::WriteWholeFile(root + "/cmgame/maps/bad.bsp", file));
	EXPECT_EQ(DropMessage([] {
		int sum;
		CM_LoadMap("maps/bad.bsp", 0, &sum);
	}),
		"CM_LoadMap: maps/bad.bsp has wrong version number (45 should be 46)");
	EXPECT_EQ(FS_LoadStack(), 0);
	EXPECT_EQ(cm.numNodes, 0);
}

TEST_F(CollisionTest, WrongVersionIsRefusedAfterTheChecksumIsStored)
{
	MapDesc m = RoomMap();
	for (int version : {45, 47}) {
		file = kvjw_tools::BuildMap(m);
		PutLE32At(file, 4, version);
		int sum = 0;
		EXPECT_EQ(LoadBuffer(file, "maps/v.bsp", 0, &sum),
			"CM_LoadMap: maps/v.bsp has wrong version number (" + std::to_string(version) + " should be 46)");
		EXPECT_EQ(unsigned(sum), unsigned(LittleLong(int32_t(Com_BlockChecksum(file.data(), int(file.size()))))));
		EXPECT_EQ(cm.numNodes, 0);
	}
}

TEST_F(CollisionTest, InlineModelsAreCappedBelowTheTemporaryHandles)
{
	MapDesc m = RoomMap();
	m.brushes.resize(12);
	// models 1 .. 253: 254 models in all load
	for (int i = 1; i < 254; i++)
		Box(m, float(i), 0, 0, float(i) + 1, 1, 1, 0, i);
	Load(m);
	EXPECT_EQ(CM_NumInlineModels(), 254);
	EXPECT_EQ(CM_ClipHandleToModel(253), &cm.cmodels[253]);
	EXPECT_EQ(CM_ClipHandleToModel(254), &box_model);
	Box(m, 300, 0, 0, 301, 1, 1, 0, 254);
	file = kvjw_tools::BuildMap(m);
	EXPECT_EQ(LoadBuffer(file), "MAX_SUBMODELS exceeded");
	EXPECT_EQ(cm.numSubModels, 0);
}

// ---- damaged maps ----------------------------------------------------------------------

namespace {

struct Damage {
	const char *name;
	void (*apply)(std::vector<uint8_t> &file);
	const char *error;
};

void SetLumpLength(std::vector<uint8_t> &f, int lump, int len) { PutLE32At(f, 12 + 8 * size_t(lump), len); }
int LumpLength(const std::vector<uint8_t> &f, int lump) { return GetLE32At(f, 12 + 8 * size_t(lump)); }

const Damage kDamage[] = {
	{"ShortFile", [](std::vector<uint8_t> &f) { f.resize(100); }, "CM_LoadMap: maps/test.bsp is too short to be a map"},
	{"LumpPastTheEnd", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_PLANES, int(f.size())); },
		"CM_LoadMap: lump 2 of maps/test.bsp lies outside the file"},
	{"NegativeLumpOffset", [](std::vector<uint8_t> &f) { PutLE32At(f, 8 + 8 * LUMP_NODES, -36); },
		"CM_LoadMap: lump 3 of maps/test.bsp lies outside the file"},
	{"FunnyShaders", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_SHADERS, 71); }, "CMod_LoadShaders: funny lump size"},
	{"NoShaders", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_SHADERS, 0); }, "Map with no shaders"},
	{"FunnyLeafs", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_LEAFS, 47); }, "MOD_LoadBmodel: funny lump size"},
	{"NoLeafs", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_LEAFS, 0); }, "Map with no leafs"},
	{"NoPlanes", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_PLANES, 0); }, "Map with no planes"},
	{"FunnyModels", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_MODELS, 41); }, "CMod_LoadSubmodels: funny lump size"},
	{"NoModels", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_MODELS, 0); }, "Map with no models"},
	{"NoNodes", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_NODES, 0); }, "Map has no nodes"},
	{"SidePlane", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_BRUSHSIDES, 8, 3, 0), 100000); },
		"CMod_LoadBrushSides: bad planeNum: 100000"},
	{"SideShader", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_BRUSHSIDES, 8, 3, 4), -1); },
		"CMod_LoadBrushSides: bad shaderNum: -1"},
	{"BrushShader", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_BRUSHES, 12, 2, 8), 3); },
		"CMod_LoadBrushes: bad shaderNum: 3"},
	{"BrushWithFiveSides", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_BRUSHES, 12, 0, 4), 5); },
		"CMod_LoadBrushes: bad side range in brush 0"},
	{"BrushSidesPastTheList", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_BRUSHES, 12, 13, 0), 1000); },
		"CMod_LoadBrushes: bad side range in brush 13"},
	{"LeafBrushNumber", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_LEAFBRUSHES, 4, 0, 0), 14); },
		"CMod_LoadBrushes: bad leaf brush 14"},
	{"LeafBrushRange", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_LEAFS, 48, 0, 44), 1 << 30); },
		"CMod_LoadLeafs: bad leaf brush range in leaf 0"},
	{"LeafSurfaceRange", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_LEAFS, 48, 0, 32), -1); },
		"CMod_LoadLeafs: bad leaf surface range in leaf 0"},
	{"TooManyAreas", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_LEAFS, 48, 0, 4), 256); },
		"CMod_LoadLeafs: bad cluster or area in leaf 0"},
	{"HugeCluster", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_LEAFS, 48, 0, 0), 0x7fffffff); },
		"CMod_LoadLeafs: bad cluster or area in leaf 0"},
	{"NodePlane", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_NODES, 36, 0, 0), -2); },
		"CMod_LoadNodes: bad planeNum: -2"},
	{"NodeLoop", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_NODES, 36, 1, 4), 0); },
		"CMod_LoadNodes: bad child 0 in node 1"},
	{"NodeLeafPastTheEnd", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_NODES, 36, 0, 8), -1000); },
		"CMod_LoadNodes: bad child -1000 in node 0"},
	{"ModelBrushes", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_MODELS, 40, 1, 36), 100); },
		"CMod_LoadSubmodels: bad brush or surface range in model 1"},
	{"ModelSurfaces", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_MODELS, 40, 2, 28), 5); },
		"CMod_LoadSubmodels: bad brush or surface range in model 2"},
	{"VisibilityRowsTooShort", [](std::vector<uint8_t> &f) { PutLE32At(f, LumpField(f, LUMP_VISIBILITY, 1, 0, 4), 0); },
		"CMod_LoadVisibility: bad visibility size"},
	{"VisibilityPastTheLump", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_VISIBILITY, LumpLength(f, LUMP_VISIBILITY) - 1); },
		"CMod_LoadVisibility: bad visibility size"},
	{"FunnySurfaces", [](std::vector<uint8_t> &f) { SetLumpLength(f, LUMP_SURFACES, 103); }, "MOD_LoadBmodel: funny lump size"},
};

class DamagedMap : public CollisionTest, public ::testing::WithParamInterface<Damage> {};

} // namespace

TEST_P(DamagedMap, IsRefusedAndLeavesTheMapCleared)
{
	// the map loads whole first; the damaged one must not leave it half replaced
	Load(RoomMap());
	std::vector<uint8_t> bad = file;
	GetParam().apply(bad);
	EXPECT_EQ(LoadBuffer(bad), GetParam().error);
	EXPECT_EQ(cm.numNodes, 0);
	EXPECT_EQ(cm.numSubModels, 0);
	EXPECT_EQ(cm.numBrushes, 0);
	EXPECT_STREQ(cm.name, "");
	const vec3_t p = {110, 120, 50}, e = {110, 120, -50};
	EXPECT_EQ(CM_PointContents(p, 0), 0);
	TraceResult tr;
	CM_BoxTrace(&tr, p, e, nullptr, nullptr, 0, CONTENTS_SOLID, 0);
	EXPECT_EQ(tr.fraction, 1);
}

INSTANTIATE_TEST_SUITE_P(Loader, DamagedMap, ::testing::ValuesIn(kDamage),
	[](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.name); });

// ---- curved surfaces ------------------------------------------------------------------

namespace {

MapDesc PatchMap(int width, int height)
{
	MapDesc m = RoomMap();
	std::vector<std::array<float, 3>> points;
	for (int j = 0; j < height; j++)
		for (int i = 0; i < width; i++)
			points.push_back({float(300 + i), float(100 + j), 10.0f});
	kvjw_tools::MapAddPatch(m, width, height, points, 0);
	return m;
}

} // namespace

TEST_F(CollisionTest, CurvedSurfaceSizesAndRanges)
{
	Load(PatchMap(3, 3));
	ASSERT_EQ(cm.numSurfaces, 1);
	ASSERT_NE(cm.surfaces[0], nullptr);
	EXPECT_EQ(cm.surfaces[0]->contents, CONTENTS_SOLID);
	EXPECT_EQ(cm.surfaces[0]->surfaceFlags, 0x10);
	// the control points reached the curved-surface builder
	ASSERT_NE(cm.surfaces[0]->pc, nullptr);
	EXPECT_EQ(cm.surfaces[0]->pc->bounds[0][0], 300 - 1);  // spread by one unit
	EXPECT_EQ(cm.surfaces[0]->pc->bounds[1][1], 102 + 1);
	// the world leaf over it lists it
	const vec3_t over = {301, 101, 10};
	const ClipLeaf &leaf = cm.leafs[CM_PointLeafnum(over)];
	bool listed = false;
	for (int i = 0; i < leaf.numLeafSurfaces; i++)
		listed |= cm.leafsurfaces[leaf.firstLeafSurface + i] == 0;
	EXPECT_TRUE(listed);

	file = kvjw_tools::BuildMap(PatchMap(31, 33));
	EXPECT_EQ(LoadBuffer(file), "");
	file = kvjw_tools::BuildMap(PatchMap(33, 33));
	EXPECT_EQ(LoadBuffer(file), "ParseMesh: MAX_PATCH_VERTS");

	// a patch whose points run past the vertex lump, or with a bad shader
	file = kvjw_tools::BuildMap(PatchMap(3, 3));
	std::vector<uint8_t> bad = file;
	PutLE32At(bad, LumpField(bad, LUMP_SURFACES, 104, 0, 12), 1);
	EXPECT_EQ(LoadBuffer(bad), "ParseMesh: bad vertex range in surface 0");
	bad = file;
	PutLE32At(bad, LumpField(bad, LUMP_SURFACES, 104, 0, 0), 7);
	EXPECT_EQ(LoadBuffer(bad), "ParseMesh: bad shaderNum: 7");
	bad = file;
	PutLE32At(bad, LumpField(bad, LUMP_SURFACES, 104, 0, 96), -3);
	EXPECT_EQ(LoadBuffer(bad), "ParseMesh: bad size -3 x 3");
	// a leaf naming a surface beyond the surface lump
	bad = file;
	PutLE32At(bad, LumpField(bad, LUMP_LEAFSURFACES, 4, 0, 0), 1);
	EXPECT_EQ(LoadBuffer(bad), "CMod_LoadPatches: bad leaf surface 1");
}

// A surface the curved-surface builder refuses drops the load like any other
// damage: the file goes back and nothing half built stays queryable.
TEST_F(MapFile, RefusedCurvedSurfaceReleasesTheFile)
{
	Load(RoomMap());
	ASSERT_TRUE(kvjw_tools::WriteWholeFile(root + "/cmgame/maps/even.bsp", kvjw_tools::BuildMap(PatchMap(4, 3))));
	EXPECT_EQ(DropMessage([] {
		int sum;
		CM_LoadMap("maps/even.bsp", 0, &sum);
	}),
		"CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes");
	EXPECT_EQ(FS_LoadStack(), 0);
	EXPECT_EQ(cm.numNodes, 0);
	EXPECT_EQ(cm.numSubModels, 0);
	EXPECT_STREQ(cm.name, "");
}

TEST_F(CollisionTest, TextDescriptionBuildsTheSameKindOfMap)
{
	const char *text = R"(# a room with a pillar and a door
shader textures/base/wall 0 1
shader textures/base/door 64 1
brush -16 -16 -16 272 272 0 0
brush 96 96 0 128 128 128 0
brush 200 0 0 216 64 64 1 1
side 0.6 0 0.8 170   # clips the door's top corner
region -16 -16 -16 128 272 272 0 0
region 128 -16 -16 272 272 272 1 1
world -16 -16 -16 272 272 272
vis 03
vis 02
entity { "classname" "worldspawn" }
lightmaps 1
)";
	MapDesc m;
	std::string error;
	ASSERT_TRUE(kvjw_tools::ParseMapDesc(text, &m, &error)) << error;
	Load(m);
	EXPECT_EQ(CM_NumInlineModels(), 2);
	EXPECT_EQ(cm.numAreas, 2);
	EXPECT_EQ(CM_ClusterPVS(1)[0], 0x2);
	EXPECT_STREQ(CM_EntityString(), "{ \"classname\" \"worldspawn\" }\n");
	const vec3_t pillar = {110, 110, 50}, door = {208, 30, 30}, clipped = {214, 30, 62};
	EXPECT_EQ(CM_PointContents(pillar, 0), CONTENTS_SOLID);
	EXPECT_EQ(CM_PointContents(door, 1), CONTENTS_SOLID);
	EXPECT_EQ(CM_PointContents(clipped, 1), 0);
	EXPECT_EQ(cm.brushes[2].numsides, 7);

	MapDesc bad;
	EXPECT_FALSE(kvjw_tools::ParseMapDesc("shader a 0 1\nbrush 0 0 0 1 1\n", &bad, &error));
	EXPECT_EQ(error, "line 2: brush needs two corners and a shader");
	EXPECT_FALSE(kvjw_tools::ParseMapDesc("cube 1\n", &bad, &error));
	EXPECT_EQ(error, "line 1: unknown item 'cube'");
	// bad numbers are refused with the line, not thrown out of the builder
	EXPECT_FALSE(kvjw_tools::ParseMapDesc("vis 0z\n", &bad, &error));
	EXPECT_EQ(error, "line 1: vis needs a row of hex digits");
	EXPECT_FALSE(kvjw_tools::ParseMapDesc("patch 65536 65536 0 0\n", &bad, &error));
	EXPECT_EQ(error, "line 1: patch needs a size, a shader and a model");
	EXPECT_FALSE(kvjw_tools::ParseMapDesc("brushfaces -2\n", &bad, &error));
	EXPECT_EQ(error, "line 1: brushfaces needs a lightmap number or -1");
	// a face of its own shader, the others the brush's
	MapDesc faced;
	ASSERT_TRUE(kvjw_tools::ParseMapDesc(
		"shader a 0 1\nshader b 0 1\nbrush 0 0 0 8 8 8 0\nfaceshader 1 1\nbrushfaces -1\n", &faced, &error))
		<< error;
	std::vector<uint8_t> facedFile = kvjw_tools::BuildMap(faced);
	int facesAt, facesLength;
	kvjw_tools::MapLumpRange(facedFile, LUMP_SURFACES, &facesAt, &facesLength);
	ASSERT_EQ(facesLength, 6 * 104);
	for (int face = 0; face < 6; face++)
		EXPECT_EQ(GetLE32At(facedFile, size_t(facesAt) + size_t(face) * 104), face == 1 ? 1 : 0) << face;
	for (const char *faceLine : {"faceshader 1 0\n", "brush 0 0 0 1 1 1 0\nfaceshader 6 0\n",
			 "brush 0 0 0 1 1 1 0\nfaceshader -1 0\n", "brush 0 0 0 1 1 1 0\nfaceshader 2 -1\n",
			 "brush 0 0 0 1 1 1 0\nfaceshader 2\n"}) {
		EXPECT_FALSE(kvjw_tools::ParseMapDesc(faceLine, &bad, &error)) << faceLine;
		EXPECT_EQ(error.substr(error.find(':')), ": faceshader needs a brush before it, a face 0..5 and a shader")
			<< faceLine;
	}
}

TEST_F(CollisionTest, BrushFacesAreWrittenAsPlanarSurfaces)
{
	MapDesc m = RoomMap();
	m.brushFaces = true;
	Load(m);
	// every brush but the slanted ramp gets six faces; none is a patch
	ASSERT_EQ(cm.numSurfaces, 13 * 6);
	for (int i = 0; i < cm.numSurfaces; i++)
		EXPECT_EQ(cm.surfaces[i], nullptr);
	// the door model's faces are its own surfaces
	int ofs, len;
	kvjw_tools::MapLumpRange(file, LUMP_MODELS, &ofs, &len);
	EXPECT_EQ(GetLE32At(file, size_t(ofs) + 40 + 28), 6);
	// a face record: planar, four corners, six indexes, normal in the third vector
	kvjw_tools::MapLumpRange(file, LUMP_SURFACES, &ofs, &len);
	EXPECT_EQ(GetLE32At(file, size_t(ofs) + 8), 1);
	EXPECT_EQ(GetLE32At(file, size_t(ofs) + 16), 4);
	EXPECT_EQ(GetLE32At(file, size_t(ofs) + 24), 6);
	kvjw_tools::MapLumpRange(file, LUMP_DRAWINDEXES, &ofs, &len);
	EXPECT_EQ(len, 13 * 6 * 6 * 4);
	// collision is unchanged
	const vec3_t p = {110, 120, 50};
	EXPECT_EQ(CM_PointContents(p, 0), CONTENTS_SOLID);
}

namespace {

// Replaces the node lump by a chain: node i has node i + 1 in front and
// leaf 0 behind; the last node has leaf 0 on both sides.
std::vector<uint8_t> WithNodeChain(std::vector<uint8_t> f, int count, int sharedAt = -1)
{
	while (f.size() % 4)
		f.push_back(0);
	size_t at = f.size();
	for (int i = 0; i < count; i++) {
		int32_t rec[9] = {0, i + 1 < count ? i + 1 : -1, -1, 0, 0, 0, 0, 0, 0};
		if (i == sharedAt)
			rec[2] = i + 1;  // both children are the same node
		for (int32_t v : rec) {
			f.resize(f.size() + 4);
			PutLE32At(f, f.size() - 4, v);
		}
	}
	PutLE32At(f, 8 + 8 * LUMP_NODES, int32_t(at));
	PutLE32At(f, 12 + 8 * LUMP_NODES, count * 36);
	return f;
}

} // namespace

TEST_F(CollisionTest, NodeTreesAreTreesOfBoundedDepth)
{
	const std::vector<uint8_t> base = kvjw_tools::BuildMap(RoomMap());
	ASSERT_EQ(LoadBuffer(WithNodeChain(base, 1000)), "");
	const vec3_t p = {1e6f, 0, 0};
	EXPECT_EQ(CM_PointLeafnum(p), 0);
	TraceResult tr;
	const vec3_t q = {-1e6f, 0, 0};
	CM_BoxTrace(&tr, p, q, nullptr, nullptr, 0, CONTENTS_SOLID, 0);

	EXPECT_EQ(LoadBuffer(WithNodeChain(base, 1100)), "CMod_LoadNodes: bad child 1024 in node 1023");
	EXPECT_EQ(LoadBuffer(WithNodeChain(base, 10, 4)), "CMod_LoadNodes: bad child 5 in node 4");
}

// ---- allocation failures ------------------------------------------------------------

// Every allocation along a map load may be the one that fails: each drop
// leaves the map cleared, no zone block behind, and the hunk back at its
// mark once cleared to it.
TEST_F(CollisionTest, EveryAllocationOfAMapLoadMayFail)
{
	MapDesc m = PatchMap(5, 5);
	file = kvjw_tools::BuildMap(m);
	// the first load registers the collision model's variables; count a
	// second one
	ASSERT_EQ(LoadBuffer(file), "");
	CM_ClearMap();
	Hunk_Clear();
	Com_FailNthAllocation(0);
	ASSERT_EQ(LoadBuffer(file), "");
	const int allocations = Com_AllocationCount();
	ASSERT_GT(allocations, 10);
	const vec3_t inside = {301, 101, 10}, below = {301, 101, -10};
	test_support::SweepAllocationFailures(
		allocations, [] { CM_ClearMap(); }, [&] { return LoadBuffer(file); },
		[&](int n) {
			EXPECT_STREQ(cm.name, "") << n;
			EXPECT_EQ(cm.numNodes, 0) << n;
			EXPECT_EQ(cm.numSubModels, 0) << n;
			EXPECT_EQ(cm.numSurfaces, 0) << n;
			EXPECT_EQ(CM_PointContents(inside, 0), 0) << n;
			TraceResult tr;
			CM_BoxTrace(&tr, inside, below, nullptr, nullptr, 0, CONTENTS_SOLID, 0);
			EXPECT_EQ(tr.fraction, 1) << n;
		});
	// and past the last one the load goes through
	CM_ClearMap();
	Hunk_Clear();
	Com_FailNthAllocation(allocations + 1);
	EXPECT_EQ(LoadBuffer(file), "");
	Com_FailNthAllocation(0);
	EXPECT_EQ(cm.numSurfaces, 1);
}

// ---- fixed records, console variables, the box hull, lump sizes ----------------

// TraceResult and ClipPlane are filled in game-module memory and handed to
// the bot library: every field has its fixed place.
TEST(CollisionLayout, TraceResultAndClipPlaneOffsets)
{
	EXPECT_EQ(offsetof(TraceResult, allsolid), 0u);
	EXPECT_EQ(offsetof(TraceResult, startsolid), 4u);
	EXPECT_EQ(offsetof(TraceResult, fraction), 8u);
	EXPECT_EQ(offsetof(TraceResult, endpos), 12u);
	EXPECT_EQ(offsetof(TraceResult, plane), 24u);
	EXPECT_EQ(offsetof(TraceResult, surfaceFlags), 44u);
	EXPECT_EQ(offsetof(TraceResult, contents), 48u);
	EXPECT_EQ(offsetof(TraceResult, entityNum), 52u);
	EXPECT_EQ(offsetof(ClipPlane, normal), 0u);
	EXPECT_EQ(offsetof(ClipPlane, dist), 12u);
	EXPECT_EQ(offsetof(ClipPlane, type), 16u);
	EXPECT_EQ(offsetof(ClipPlane, signbits), 17u);
}

TEST_F(CollisionTest, LoadRegistersTheConsoleVariables)
{
	Load(SlabMap());
	struct {
		const char *name;
		const char *value;
		int flags;
	} const vars[] = {
		{"cm_noAreas", "0", CVAR_CHEAT},
		{"cm_noCurves", "0", CVAR_CHEAT},
		{"cm_playerCurveClip", "1", CVAR_ARCHIVE | CVAR_CHEAT},
	};
	for (const auto &v : vars) {
		// a second registration hands back the record the load made
		ConsoleVariable *c = Cvar_Get(v.name, "", 0);
		EXPECT_STREQ(c->resetString, v.value) << v.name;
		EXPECT_EQ(Cvar_Flags(v.name) & (CVAR_CHEAT | CVAR_ARCHIVE), v.flags) << v.name;
	}
}

// The twelve box planes and the box brush behind the map's own records.
TEST_F(CollisionTest, BoxHullPlanesSidesAndLeaf)
{
	Load(RoomMap());
	const vec3_t mins = {-3, -5, -7}, maxs = {11, 13, 17};
	ASSERT_EQ(CM_TempBoxModel(mins, maxs, 0), 255);

	const ClipPlane *planes = cm.planes + cm.numPlanes;
	struct {
		int axis;
		float sign;
		int type;
		float dist;
	} const table[12] = {
		{0, 1, 0, 11}, {0, -1, 3, -11}, {0, 1, 0, -3}, {0, -1, 3, 3},
		{1, 1, 1, 13}, {1, -1, 4, -13}, {1, 1, 1, -5}, {1, -1, 4, 5},
		{2, 1, 2, 17}, {2, -1, 5, -17}, {2, 1, 2, -7}, {2, -1, 5, 7},
	};
	for (int i = 0; i < 12; i++) {
		SCOPED_TRACE(i);
		for (int j = 0; j < 3; j++)
			EXPECT_EQ(planes[i].normal[j], j == table[i].axis ? table[i].sign : 0.0f);
		EXPECT_EQ(planes[i].type, table[i].type);
		EXPECT_EQ(planes[i].signbits, table[i].sign < 0 ? 1 << table[i].axis : 0);
		EXPECT_EQ(planes[i].dist, table[i].dist);
	}

	const ClipBrush &box = cm.brushes[cm.numBrushes];
	EXPECT_EQ(box.numsides, 6);
	EXPECT_EQ(box.contents, CONTENTS_BODY);
	EXPECT_EQ(box.sides, cm.brushsides + cm.numBrushSides);
	const int sidePlanes[6] = {0, 3, 4, 7, 8, 11};
	for (int i = 0; i < 6; i++) {
		EXPECT_EQ(box.sides[i].plane, planes + sidePlanes[i]) << i;
		EXPECT_EQ(box.sides[i].surfaceFlags, 0) << i;
	}
	for (int j = 0; j < 3; j++) {
		EXPECT_EQ(box.bounds[0][j], mins[j]);
		EXPECT_EQ(box.bounds[1][j], maxs[j]);
	}

	ClipModel *model = CM_ClipHandleToModel(255);
	EXPECT_EQ(model->leaf.numLeafBrushes, 1);
	EXPECT_EQ(model->leaf.firstLeafBrush, cm.numLeafBrushes);
	EXPECT_EQ(cm.leafbrushes[cm.numLeafBrushes], cm.numBrushes);
	// taken unchanged, without the spread of loaded models
	EXPECT_EQ(model->mins[0], -3);
	EXPECT_EQ(model->maxs[2], 17);
}

// Every lump whose length is not a whole number of its records is refused
// with the loader's common text (shaders and models have their own).
TEST_F(CollisionTest, FunnyLumpSizesOfTheOtherLumps)
{
	Load(RoomMap());
	struct {
		int lump;
		int recordSize;
	} const lumps[] = {
		{LUMP_LEAFBRUSHES, 4}, {LUMP_LEAFSURFACES, 4}, {LUMP_PLANES, 16}, {LUMP_BRUSHSIDES, 8},
		{LUMP_BRUSHES, 12}, {LUMP_NODES, 36}, {LUMP_DRAWVERTS, 44},
	};
	const std::vector<uint8_t> good = file;
	for (const auto &l : lumps) {
		SCOPED_TRACE(l.lump);
		std::vector<uint8_t> bad = good;
		// one record and a bit: the offset stays inside the file
		PutLE32At(bad, 12 + 8 * size_t(l.lump), l.recordSize + 1);
		EXPECT_EQ(LoadBuffer(bad), "MOD_LoadBmodel: funny lump size");
		EXPECT_EQ(cm.numNodes, 0);
	}
}
