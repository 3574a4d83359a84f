// The world traversal over a map of four regions: leaf marking from the
// view's cluster and the area mask (r_novis, r_lockpvs, r_showcluster,
// cluster -1, a leaf of area -1), R_inPVS through the collision model's
// rows, and the drop error without a world.
#include "renderer_harness.h"

#include <set>

#include "tools/tools.h"

using namespace renderer_test;

namespace {

std::vector<uint8_t> traversalFile;

long ServeTraversalMap(const char *name, void **buffer)
{
	if (strcmp(name, "maps/test.bsp")) {
		*buffer = nullptr;
		return -1;
	}
	*buffer = Z_Malloc(int(traversalFile.size()));
	memcpy(*buffer, traversalFile.data(), traversalFile.size());
	return long(traversalFile.size());
}

// Four regions along x: A (cluster 0, area 0), B (1, 1), C (2, area -1)
// and D (cluster -1); A sees A and C, B only itself, C everything.
kvjw_tools::MapDesc FourRegions()
{
	kvjw_tools::MapDesc m;
	int wall = kvjw_tools::MapAddShader(m, "textures/base/wall", 0, 1);
	const float ranges[5] = {-64, 256, 448, 576, 640};
	const int clusters[4] = {0, 1, 2, -1}, areas[4] = {0, 1, -1, -1};
	for (int i = 0; i < 4; i++) {
		kvjw_tools::MapRegionDesc r{};
		r.mins[0] = ranges[i];
		r.maxs[0] = ranges[i + 1];
		r.mins[1] = r.mins[2] = -64;
		r.maxs[1] = r.maxs[2] = 320;
		r.cluster = clusters[i];
		r.area = areas[i];
		m.regions.push_back(r);
		const float mins[3] = {ranges[i] + 8, 0, 0}, maxs[3] = {ranges[i + 1] - 8, 64, 16};
		kvjw_tools::MapAddBox(m, mins, maxs, wall);
	}
	// a door model in A
	const float doorMins[3] = {100, 200, 0}, doorMaxs[3] = {116, 260, 100};
	kvjw_tools::MapAddBox(m, doorMins, doorMaxs, wall, 1);
	VectorSet(m.worldMins, -64, -64, -64);
	VectorSet(m.worldMaxs, 640, 320, 320);
	m.brushFaces = true;
	m.visibility = true;
	m.visRows = {{0x05}, {0x02}, {0x07}};
	return m;
}

// A point in each region, at mid height.
const float regionPoints[4][3] = {{100, 100, 100}, {300, 100, 100}, {500, 100, 100}, {600, 100, 100}};

class WorldTraversal : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Start();
		ri.FS_ReadFile = ServeTraversalMap;
		ri.FS_FreeFile = Z_Free;
		traversalFile = kvjw_tools::BuildMap(FourRegions());
		ASSERT_EQ(CatchError([] { RE_LoadWorldMap("maps/test.bsp"); }), "");
		ASSERT_NE(tr.world, nullptr);
		memset(&tr.refdef, 0, sizeof(tr.refdef));
		tr.viewCluster = -2;
		Set("r_novis", "0");
		Set("r_lockpvs", "0");
		Set("r_showcluster", "0");
		r_showcluster->modified = 0;
	}
	void TearDown() override
	{
		Set("r_novis", "0");
		Set("r_lockpvs", "0");
		Set("r_showcluster", "0");
		CM_ClearMap();
		tr.worldMapLoaded = 0;
		tr.world = nullptr;
		RendererTest::TearDown();
	}
	void MarkFrom(int region)
	{
		VectorCopy(regionPoints[region], tr.viewParms.pvsOrigin);
		R_MarkLeaves();
	}
	// The clusters of the leafs marked now (-1 for leafs outside any).
	static std::set<int> MarkedClusters()
	{
		std::set<int> clusters;
		const WorldData *w = tr.world;
		for (int i = w->numDecisionNodes; i < w->numnodes; i++)
			if (w->nodes[i].visframe == tr.visCount)
				clusters.insert(w->nodes[i].cluster);
		return clusters;
	}
	static bool EveryLeafMarked()
	{
		const WorldData *w = tr.world;
		for (int i = 0; i < w->numnodes; i++)
			if (w->nodes[i].visframe != tr.visCount)
				return false;
		return true;
	}
};

TEST_F(WorldTraversal, TheMapHasTheFourRegions)
{
	std::set<int> clusters, areas;
	for (int i = tr.world->numDecisionNodes; i < tr.world->numnodes; i++) {
		clusters.insert(tr.world->nodes[i].cluster);
		areas.insert(tr.world->nodes[i].area);
	}
	EXPECT_EQ(clusters, (std::set<int>{-1, 0, 1, 2}));
	EXPECT_EQ(areas, (std::set<int>{-1, 0, 1}));
	const int expected[4] = {0, 1, 2, -1};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(R_PointInLeaf(regionPoints[i])->cluster, expected[i]);
}

TEST_F(WorldTraversal, MarksFollowTheRowAndTheAreaMask)
{
	struct Case {
		const char *name;
		int region;
		byte areamask;  // bit n closes area n
		bool novis;
		std::set<int> clusters;
	} cases[] = {
		{"A", 0, 0, false, {0, 2}},
		{"A, area 0 closed: C has no area and stays", 0, 0x01, false, {2}},
		{"B", 1, 0, false, {1}},
		{"B closed", 1, 0x02, false, {}},
		{"C", 2, 0, false, {0, 1, 2}},
		{"C, area 1 closed", 2, 0x02, false, {0, 2}},
		{"A with r_novis", 0, 0x03, true, {-1, 0, 1, 2}},
	};
	for (const Case &c : cases) {
		Set("r_novis", c.novis ? "1" : "0");
		memset(tr.refdef.areamask, 0, sizeof(tr.refdef.areamask));
		tr.refdef.areamask[0] = c.areamask;
		tr.refdef.areamaskModified = 1;
		MarkFrom(c.region);
		EXPECT_EQ(MarkedClusters(), c.clusters) << c.name;
		EXPECT_EQ(tr.viewCluster, R_PointInLeaf(regionPoints[c.region])->cluster) << c.name;
		if (c.novis) {
			EXPECT_TRUE(EveryLeafMarked()) << c.name;
		}
	}
}

TEST_F(WorldTraversal, AViewOutsideEveryClusterMarksEverything)
{
	MarkFrom(3);
	EXPECT_EQ(tr.viewCluster, -1);
	EXPECT_TRUE(EveryLeafMarked());
}

TEST_F(WorldTraversal, ALeafOfNoAreaIsOpenWhateverLiesBeforeTheMask)
{
	// every area closed, and the word before the mask with every bit set in
	// its first and last byte: a leaf of area -1 must not read it
	memset(tr.refdef.areamask, 0xff, sizeof(tr.refdef.areamask));
	tr.refdef.rdflags = int32_t(0xff0000f0u);
	MarkFrom(2);
	EXPECT_EQ(MarkedClusters(), std::set<int>{2});
	EXPECT_FALSE(R_AreaClosed(-1));
	EXPECT_TRUE(R_AreaClosed(0));
	EXPECT_FALSE(R_AreaClosed(MAX_MAP_AREAS));
}

TEST_F(WorldTraversal, MarkedLeafsHaveTheirParentsMarked)
{
	MarkFrom(1);
	const WorldData *w = tr.world;
	int marked = 0;
	for (int i = w->numDecisionNodes; i < w->numnodes; i++) {
		if (w->nodes[i].visframe != tr.visCount)
			continue;
		marked++;
		for (const WorldNode *p = w->nodes[i].parent; p; p = p->parent)
			EXPECT_EQ(p->visframe, tr.visCount) << "leaf " << i;
	}
	EXPECT_GT(marked, 0);
	EXPECT_EQ(w->nodes[0].visframe, tr.visCount);
}

TEST_F(WorldTraversal, MarksAreKeptUntilTheClusterOrTheMaskChanges)
{
	MarkFrom(0);
	int count = tr.visCount;
	// another point of the same cluster
	VectorSet(tr.viewParms.pvsOrigin, 10, 10, 10);
	R_MarkLeaves();
	EXPECT_EQ(tr.visCount, count);
	tr.refdef.areamaskModified = 1;
	tr.refdef.areamask[0] = 0x01;
	R_MarkLeaves();
	EXPECT_EQ(tr.visCount, count + 1);
	EXPECT_EQ(MarkedClusters(), std::set<int>{2});
	tr.refdef.areamaskModified = 0;
	MarkFrom(1);
	EXPECT_EQ(tr.visCount, count + 2);
}

TEST_F(WorldTraversal, LockedMarksStayWhileTheViewMoves)
{
	MarkFrom(0);
	int count = tr.visCount;
	Set("r_lockpvs", "1");
	MarkFrom(1);
	EXPECT_EQ(tr.visCount, count);
	EXPECT_EQ(MarkedClusters(), (std::set<int>{0, 2}));
	Set("r_lockpvs", "0");
	MarkFrom(1);
	EXPECT_EQ(MarkedClusters(), std::set<int>{1});
}

TEST_F(WorldTraversal, TurningShowClusterOnPrintsAtTheNextViewInTheSameCluster)
{
	MarkFrom(1);
	int count = tr.visCount;
	printed.clear();
	Set("r_showcluster", "1");
	MarkFrom(1);
	EXPECT_EQ(printed, "cluster:1  area:1\n");
	EXPECT_EQ(tr.visCount, count + 1);
	EXPECT_EQ(r_showcluster->modified, 0);
	// unchanged since: nothing more
	printed.clear();
	MarkFrom(1);
	EXPECT_EQ(printed, "");
	// turned off: the change remarks once, silently
	Set("r_showcluster", "0");
	MarkFrom(1);
	EXPECT_EQ(printed, "");
	EXPECT_EQ(tr.visCount, count + 2);
}

TEST_F(WorldTraversal, InPVSReadsTheCollisionModelsRows)
{
	int checksum;
	CM_LoadMapFromBuffer("maps/test.bsp", traversalFile.data(), int(traversalFile.size()), 1, &checksum);
	struct Case {
		int from, to;
		bool visible;
	} cases[] = {
		{0, 0, true}, {0, 1, false}, {0, 2, true}, {1, 0, false}, {1, 1, true}, {2, 1, true},
		// a second point outside every cluster has no bit in any row
		{0, 3, false}, {2, 3, false},
		// from outside every cluster the collision model's first row answers
		{3, 0, true},
	};
	for (const Case &c : cases)
		EXPECT_EQ(R_inPVS(regionPoints[c.from], regionPoints[c.to]), c.visible) << c.from << " -> " << c.to;

	// the renderer's rows are not asked: a collision map of one cluster
	// knows nothing of cluster 2
	kvjw_tools::MapDesc one;
	kvjw_tools::MapAddShader(one, "textures/base/wall", 0, 1);
	const float mins[3] = {0, 0, 0}, maxs[3] = {600, 64, 16};
	kvjw_tools::MapAddBox(one, mins, maxs, 0);
	one.visibility = true;
	std::vector<uint8_t> oneFile = kvjw_tools::BuildMap(one);
	CM_ClearMap();
	CM_LoadMapFromBuffer("maps/one.bsp", oneFile.data(), int(oneFile.size()), 1, &checksum);
	ASSERT_EQ(CM_NumClusters(), 1);
	EXPECT_FALSE(R_inPVS(regionPoints[0], regionPoints[2]));
	EXPECT_TRUE(R_inPVS(regionPoints[2], regionPoints[0]));
}

TEST_F(WorldTraversal, WithoutAWorldLocatingAPointIsADropError)
{
	tr.world = nullptr;
	EXPECT_EQ(CatchError([] { R_PointInLeaf(regionPoints[0]); }), "R_PointInLeaf: bad model");
	EXPECT_EQ(errorLevel, ErrorDrop);
	EXPECT_EQ(CatchError([] { R_inPVS(regionPoints[0], regionPoints[1]); }), "R_PointInLeaf: bad model");
	EXPECT_EQ(CatchError([] { R_MarkLeaves(); }), "R_PointInLeaf: bad model");
	// the export slot is this function
	EXPECT_EQ(exports->inPVS, R_inPVS);
}

} // namespace

namespace {

// One surface at a time through R_AddWorldSurface: each type's cull, the
// dynamic lights it keeps, the view count and the counters.
class WorldSurfaceCull : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Start();
		memset(&tr.refdef, 0, sizeof(tr.refdef));
		memset(&tr.orientation, 0, sizeof(tr.orientation));
		for (int i = 0; i < 3; i++)
			tr.orientation.axis[i][i] = 1;
		tr.refdef.drawSurfs = drawSurfs;
		tr.refdef.dlights = lights;
		tr.currentEntityNum = REFENTITYNUM_WORLD;
		tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
		memset(&tr.pc, 0, sizeof(tr.pc));
		// a frustum of the box |x| < 100, |y| < 100
		const float normals[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
		for (int i = 0; i < 4; i++) {
			ClipPlane &p = tr.viewParms.frustum[i];
			VectorSet(p.normal, normals[i][0], normals[i][1], 0);
			p.dist = -100;
			p.type = 3;
			SetPlaneSignbits(&p);
		}
		memset(&shader, 0, sizeof(shader));
		shader.cullType = CullFront;
		memset(&face, 0, sizeof(face));
		face.surfaceType = SurfaceTypeFace;
		VectorSet(face.plane.normal, 0, 0, 1);
		surf = WorldSurface{0, &shader, 2, &face.surfaceType};
	}
	void TearDown() override
	{
		Set("r_facePlaneCull", "1");
		Set("r_nocull", "0");
		Set("r_nocurves", "0");
		RendererTest::TearDown();
	}
	// Whether a new view adds the surface.
	bool Added(int dlightBits = 0)
	{
		tr.viewCount++;
		int before = tr.refdef.numDrawSurfs;
		R_AddWorldSurface(&surf, dlightBits);
		return tr.refdef.numDrawSurfs == before + 1;
	}
	DrawSurface drawSurfs[16];
	DynamicLight lights[MAX_DLIGHTS];
	Shader shader;
	FaceSurface face;
	WorldSurface surf;
};

TEST_F(WorldSurfaceCull, AFaceIsCulledBeyondEightUnitsBehindItsPlane)
{
	struct Case {
		int cullType;
		float viewerZ;
		bool drawn;
	} cases[] = {
		{CullFront, -7, true}, {CullFront, -9, false}, {CullFront, 50, true},
		{CullBack, 7, true}, {CullBack, 9, false}, {CullBack, -50, true},
		{CullTwoSided, -50, true}, {CullTwoSided, 50, true},
	};
	for (const Case &c : cases) {
		shader.cullType = c.cullType;
		VectorSet(tr.orientation.viewOrigin, 0, 0, c.viewerZ);
		EXPECT_EQ(Added(), c.drawn) << "cull " << c.cullType << " from " << c.viewerZ;
	}
	// neither test applies with the plane cull off or with no culling
	shader.cullType = CullFront;
	VectorSet(tr.orientation.viewOrigin, 0, 0, -50);
	Set("r_facePlaneCull", "0");
	EXPECT_TRUE(Added());
	Set("r_facePlaneCull", "1");
	Set("r_nocull", "1");
	EXPECT_TRUE(Added());
}

TEST_F(WorldSurfaceCull, ASurfaceIsAddedOncePerViewWithItsShaderFogAndEntity)
{
	VectorSet(tr.orientation.viewOrigin, 0, 0, 50);
	ASSERT_TRUE(Added());
	R_AddWorldSurface(&surf, 0);
	EXPECT_EQ(tr.refdef.numDrawSurfs, 1);
	EXPECT_EQ(surf.viewCount, tr.viewCount);
	int entityNum, fogNum, dlight;
	Shader *sorted;
	R_DecomposeSort(drawSurfs[0].sort, &entityNum, &sorted, &fogNum, &dlight);
	EXPECT_EQ(entityNum, REFENTITYNUM_WORLD);
	EXPECT_EQ(fogNum, 2);
	EXPECT_EQ(dlight, 0);
	EXPECT_EQ(drawSurfs[0].surface, reinterpret_cast<int32_t *>(&face));
}

TEST_F(WorldSurfaceCull, ALightAtItsRadiusFromTheFacePlaneStillLightsIt)
{
	VectorSet(tr.orientation.viewOrigin, 0, 0, 50);
	tr.refdef.numDlights = 3;
	for (int i = 0; i < 3; i++) {
		lights[i].radius = 100;
		VectorSet(lights[i].origin, 0, 0, 0);
	}
	lights[0].origin[2] = 100;      // at the radius
	lights[1].origin[2] = -100.01f;  // just beyond it, behind
	lights[2].origin[2] = -30;
	ASSERT_TRUE(Added(0x7));
	EXPECT_EQ(face.dlightBits, 0x5);
	EXPECT_EQ(int(drawSurfs[0].sort & 3), 1);
	EXPECT_EQ(tr.pc.c_dlightSurfaces, 1);
	// only the light beyond: none remain, the surface is counted as culled
	ASSERT_TRUE(Added(0x2));
	EXPECT_EQ(face.dlightBits, 0);
	EXPECT_EQ(int(drawSurfs[1].sort & 3), 0);
	EXPECT_EQ(tr.pc.c_dlightSurfacesCulled, 1);
	// added without lights, its record forgets an earlier view's bits
	face.dlightBits = 0x4;
	ASSERT_TRUE(Added(0));
	EXPECT_EQ(face.dlightBits, 0);
	EXPECT_EQ(tr.pc.c_dlightSurfacesCulled, 1);
}

TEST_F(WorldSurfaceCull, GridsAreCulledBySphereThenBoxAndCounted)
{
	SurfaceGrid grid{};
	grid.surfaceType = SurfaceTypeGrid;
	surf.data = &grid.surfaceType;
	auto place = [&grid](float x, float radius, float halfBox) {
		VectorSet(grid.localOrigin, x, 0, 0);
		grid.meshRadius = radius;
		VectorSet(grid.meshBounds[0], x - halfBox, -halfBox, -halfBox);
		VectorSet(grid.meshBounds[1], x + halfBox, halfBox, halfBox);
	};
	using Counter = int32_t FrontEndCounters::*;
	struct Case {
		float x, radius, halfBox;
		bool drawn;
		Counter sphere, box;  // the counters that go up
	} cases[] = {
		{0, 10, 5, true, &FrontEndCounters::c_sphere_cull_patch_in, nullptr},
		{200, 10, 5, false, &FrontEndCounters::c_sphere_cull_patch_out, nullptr},
		// the sphere touches the frustum's side: the box decides
		{105, 10, 4, false, &FrontEndCounters::c_sphere_cull_patch_clip, &FrontEndCounters::c_box_cull_patch_out},
		{95, 10, 4, true, &FrontEndCounters::c_sphere_cull_patch_clip, &FrontEndCounters::c_box_cull_patch_in},
		{98, 10, 4, true, &FrontEndCounters::c_sphere_cull_patch_clip, &FrontEndCounters::c_box_cull_patch_clip},
	};
	for (const Case &c : cases) {
		memset(&tr.pc, 0, sizeof(tr.pc));
		place(c.x, c.radius, c.halfBox);
		EXPECT_EQ(Added(), c.drawn) << "at " << c.x;
		EXPECT_EQ(tr.pc.*c.sphere, 1) << "at " << c.x;
		if (c.box) {
			EXPECT_EQ(tr.pc.*c.box, 1) << "at " << c.x;
		}
		int total = tr.pc.c_sphere_cull_patch_in + tr.pc.c_sphere_cull_patch_clip + tr.pc.c_sphere_cull_patch_out +
			tr.pc.c_box_cull_patch_in + tr.pc.c_box_cull_patch_clip + tr.pc.c_box_cull_patch_out;
		EXPECT_EQ(total, c.box ? 2 : 1) << "at " << c.x;
	}
	Set("r_nocurves", "1");
	place(0, 10, 5);
	EXPECT_FALSE(Added());

	// lights: the cube of each against the mesh bounds
	Set("r_nocurves", "0");
	tr.refdef.numDlights = 2;
	lights[0].radius = lights[1].radius = 10;
	VectorSet(lights[0].origin, 14, 0, 0);  // cube reaches x = 4, the box ends at 5
	VectorSet(lights[1].origin, 0, 16, 0);  // reaches y = 6 only
	ASSERT_TRUE(Added(0x3));
	EXPECT_EQ(grid.dlightBits, 0x1);
}

TEST_F(WorldSurfaceCull, TrianglesAreCulledByTheirBoxAndKeepEveryLight)
{
	TriangleSurface tri{};
	tri.surfaceType = SurfaceTypeTriangles;
	surf.data = &tri.surfaceType;
	VectorSet(tri.bounds[0], 150, 0, 0);
	VectorSet(tri.bounds[1], 160, 10, 10);
	EXPECT_FALSE(Added());
	VectorSet(tri.bounds[0], 50, 0, 0);
	tr.refdef.numDlights = 2;
	VectorSet(lights[0].origin, 5000, 0, 0);
	ASSERT_TRUE(Added(0x3));
	EXPECT_EQ(tri.dlightBits, 0x3);
	// other types are never culled and take no lights
	FlareSurface flare{};
	flare.surfaceType = SurfaceTypeFlare;
	surf.data = &flare.surfaceType;
	ASSERT_TRUE(Added(0x3));
	EXPECT_EQ(int(drawSurfs[tr.refdef.numDrawSurfs - 1].sort & 3), 0);
}

TEST_F(WorldTraversal, EveryLightNearABrushModelReachesItsSurfaces)
{
	DrawSurface surfaces[32];
	DynamicLight lights[2] = {};
	tr.refdef.drawSurfs = surfaces;
	tr.refdef.dlights = lights;
	tr.refdef.numDlights = 2;
	// light 0 far off, light 1 just in front of the door's -x face
	VectorSet(lights[0].origin, 5000, 5000, 5000);
	lights[0].radius = 50;
	VectorSet(lights[1].origin, 90, 230, 50);
	lights[1].radius = 30;
	SceneEntity ent{};
	ent.e.hModel = 2;  // "*1"
	for (int i = 0; i < 3; i++)
		ent.e.axis[i][i] = 1;
	memset(&tr.orientation, 0, sizeof(tr.orientation));
	for (int i = 0; i < 3; i++)
		tr.orientation.axis[i][i] = 1;
	VectorSet(tr.orientation.viewOrigin, 0, 230, 50);
	memset(&tr.viewParms.frustum, 0, sizeof(tr.viewParms.frustum));
	Set("r_nocull", "1");
	tr.currentEntity = &ent;
	tr.currentEntityNum = 0;
	tr.shiftedEntityNum = 0;
	tr.viewCount++;
	R_AddBrushModelSurfaces(&ent);
	Set("r_nocull", "0");
	ASSERT_EQ(tr.refdef.numDrawSurfs, 6);
	int lit = 0;
	for (int i = 0; i < 6; i++) {
		const FaceSurface *face = reinterpret_cast<const FaceSurface *>(surfaces[i].surface);
		// the planes x = 100 and 116 lie 10 and 26 units from the light, y =
		// 200 and 260 at its radius; z = 0 and 100 lie 50 away
		bool reached = face->plane.normal[2] == 0;
		EXPECT_EQ(face->dlightBits, reached ? 0x2 : 0) << "face " << i;
		EXPECT_EQ(int(surfaces[i].sort & 3), reached ? 1 : 0) << "face " << i;
		lit += reached;
	}
	EXPECT_EQ(lit, 4);
}

TEST_F(WorldTraversal, TheWalkTakesTheFrontChildFirst)
{
	DrawSurface surfaces[256];
	tr.refdef.drawSurfs = surfaces;
	tr.viewCount++;
	Set("r_nocull", "1");
	Set("r_novis", "1");
	VectorCopy(regionPoints[0], tr.viewParms.pvsOrigin);
	R_AddWorldSurfaces();
	Set("r_nocull", "0");
	Set("r_novis", "0");
	ASSERT_GT(tr.refdef.numDrawSurfs, 2);
	const WorldNode &root = tr.world->nodes[0];
	ASSERT_EQ(root.plane->type, 0);  // the regions split along x
	auto side = [&root](const DrawSurface &d) {
		const FaceSurface *face = reinterpret_cast<const FaceSurface *>(d.surface);
		return face->points[0][0] >= root.plane->dist ? 0 : 1;
	};
	// every face in front of the root's plane comes before every face behind
	EXPECT_EQ(side(surfaces[0]), 0);
	EXPECT_EQ(side(surfaces[tr.refdef.numDrawSurfs - 1]), 1);
	for (int i = 1; i < tr.refdef.numDrawSurfs; i++)
		EXPECT_GE(side(surfaces[i]), side(surfaces[i - 1])) << i;
}

TEST_F(WorldTraversal, TheWalkAddsWhatTheMarksAndTheFrustumLet)
{
	DrawSurface surfaces[256];
	DynamicLight lights[40] = {};
	for (DynamicLight &dl : lights)
		dl.radius = 10000;  // reaching every surface
	tr.refdef.drawSurfs = surfaces;
	tr.refdef.dlights = lights;
	tr.refdef.numDlights = 40;
	tr.viewCount++;
	Set("r_nocull", "1");
	VectorCopy(regionPoints[1], tr.viewParms.pvsOrigin);
	VectorCopy(regionPoints[1], tr.orientation.viewOrigin);
	R_AddWorldSurfaces();
	Set("r_nocull", "0");
	// only the first 32 lights count
	EXPECT_EQ(tr.refdef.numDlights, 32);
	EXPECT_EQ(tr.currentEntityNum, REFENTITYNUM_WORLD);
	EXPECT_EQ(tr.shiftedEntityNum, 0x1FF80);
	// B sees only itself: the faces of its box (those facing the viewer)
	// and the leafs walked widen the visible bounds
	ASSERT_GT(tr.refdef.numDrawSurfs, 0);
	for (int i = 0; i < tr.refdef.numDrawSurfs; i++) {
		const FaceSurface *face = reinterpret_cast<const FaceSurface *>(surfaces[i].surface);
		ASSERT_EQ(face->surfaceType, SurfaceTypeFace);
		EXPECT_GE(face->points[0][0], 256 + 8);
		EXPECT_LE(face->points[0][0], 448 - 8);
		EXPECT_EQ(int(surfaces[i].sort & 3), 1);
		EXPECT_EQ(uint32_t(face->dlightBits), 0xffffffffu);
	}
	EXPECT_GT(tr.pc.c_leafs, 0);
	EXPECT_LE(tr.viewParms.visBounds[0][0], 256);
	EXPECT_GE(tr.viewParms.visBounds[1][0], 448);
	EXPECT_GE(tr.viewParms.visBounds[0][0], -64);

	// no world in the scene, or r_drawworld 0: nothing
	int added = tr.refdef.numDrawSurfs;
	tr.viewCount++;
	tr.refdef.rdflags = SceneNoWorldModel;
	R_AddWorldSurfaces();
	tr.refdef.rdflags = 0;
	Set("r_drawworld", "0");
	R_AddWorldSurfaces();
	Set("r_drawworld", "1");
	EXPECT_EQ(tr.refdef.numDrawSurfs, added);
}

} // namespace
