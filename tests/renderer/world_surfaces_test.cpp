// The world's tessellators into the batch: faces, triangle surfaces and
// grids (their level of detail and row strips), the bad, skip and flare
// entries of the surface table.
#include "renderer_harness.h"

#include <vector>

using namespace renderer_test;

namespace {

class WorldSurfaces : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Start();
		memset(&shader, 0, sizeof(shader));
		shader.needsNormal = 1;
		memset(tess.indexes, 0, sizeof(tess.indexes));
		RB_BeginSurface(&shader, 3);
		memset(&backEnd.orientation, 0, sizeof(backEnd.orientation));
		for (int i = 0; i < 3; i++)
			backEnd.orientation.axis[i][i] = 1;
		backEnd.viewParms.orientation = backEnd.orientation;
	}
	void TearDown() override
	{
		tess.numVertexes = tess.numIndexes = 0;
		Set("r_lodCurveError", "250");
		RendererTest::TearDown();
	}

	// A grid of width x height vertexes at (column, row, 0), every interior
	// column and row with the given LOD error.
	SurfaceGrid *Grid(int width, int height, float error)
	{
		size_t bytes = sizeof(SurfaceGrid) + sizeof(MapVertex) * size_t(width * height);
		gridMemory.assign(bytes, 0);
		widthErrors.assign(size_t(width), error);
		heightErrors.assign(size_t(height), error);
		SurfaceGrid *grid = reinterpret_cast<SurfaceGrid *>(gridMemory.data());
		grid->surfaceType = SurfaceTypeGrid;
		grid->width = width;
		grid->height = height;
		grid->widthLodError = widthErrors.data();
		grid->heightLodError = heightErrors.data();
		for (int r = 0; r < height; r++)
			for (int c = 0; c < width; c++) {
				MapVertex &v = grid->verts[r * width + c];
				VectorSet(v.xyz, float(c), float(r), 0);
				v.st[0] = float(c) / 10;
				v.lightmap[1] = float(r) / 10;
				VectorSet(v.normal, 0, 0, 1);
				v.color[0] = byte(c);
				v.color[3] = 255;
			}
		return grid;
	}

	Shader shader;
	std::vector<uint8_t> gridMemory;
	std::vector<float> widthErrors, heightErrors;
};

TEST_F(WorldSurfaces, AFaceAppendsItsPointsAndIndexes)
{
	// a face record as the loader lays it out: points, then the indexes
	const int32_t indexes[6] = {0, 1, 2, 0, 2, 3};
	int ofsIndexes = int(offsetof(FaceSurface, points) + sizeof(float[8]) * 4);
	std::vector<uint8_t> memory(size_t(ofsIndexes) + sizeof(indexes), 0);
	FaceSurface &face = *reinterpret_cast<FaceSurface *>(memory.data());
	face.surfaceType = SurfaceTypeFace;
	VectorSet(face.plane.normal, 0, 0, 1);
	face.dlightBits = 0x5;
	face.numPoints = 4;
	face.numIndices = 6;
	face.ofsIndices = ofsIndexes;
	for (int i = 0; i < 4; i++) {
		float *point = face.points[i];
		point[0] = float(i);
		point[3] = 0.25f * float(i);
		point[6] = 0.5f;
		const byte color[4] = {byte(10 * i), 20, 30, 40};
		memcpy(&point[7], color, 4);
	}
	memcpy(memory.data() + ofsIndexes, indexes, sizeof(indexes));

	tess.numVertexes = 2;  // something in the batch already
	tess.numIndexes = 3;
	tess.dlightBits = 0x8;
	RB_SurfaceFace(&face);
	EXPECT_EQ(tess.numVertexes, 6);
	EXPECT_EQ(tess.numIndexes, 9);
	EXPECT_EQ(tess.dlightBits, 0xd);
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(tess.indexes[3 + i], indexes[i] + 2);
	EXPECT_FLOAT_EQ(tess.xyz[5][0], 3);
	EXPECT_FLOAT_EQ(tess.texCoords[5][0][0], 0.75f);
	EXPECT_FLOAT_EQ(tess.texCoords[5][1][1], 0.5f);
	EXPECT_FLOAT_EQ(tess.normal[4][2], 1);
	EXPECT_EQ(tess.vertexColors[5][0], 30);
	EXPECT_EQ(tess.vertexColors[5][3], 40);
	EXPECT_EQ(tess.vertexDlightBits[3], 0x5);
}

TEST_F(WorldSurfaces, ATriangleSurfaceThatOverflowsKeepsItsLightBitsOnItsVertexes)
{
	std::vector<MapVertex> verts(3);
	for (int i = 0; i < 3; i++) {
		VectorSet(verts[size_t(i)].xyz, float(i), 0, 0);
		VectorSet(verts[size_t(i)].normal, 1, 0, 0);
		verts[size_t(i)].lightmap[0] = 0.5f;
		verts[size_t(i)].color[1] = 77;
	}
	int32_t indexes[3] = {2, 1, 0};
	TriangleSurface tri{};
	tri.surfaceType = SurfaceTypeTriangles;
	tri.dlightBits = 0x2;
	tri.numVerts = 3;
	tri.verts = verts.data();
	tri.numIndexes = 3;
	tri.indexes = indexes;

	// a nearly full batch: the triangles' bits go to it before it is drawn,
	// the new batch starts without them, and the vertexes still carry them
	tess.numVertexes = 998;
	tess.numIndexes = 30;
	RB_SurfaceTriangles(&tri);
	EXPECT_EQ(tess.shader, &shader);
	EXPECT_EQ(tess.fogNum, 3);
	EXPECT_EQ(tess.numVertexes, 3);
	EXPECT_EQ(tess.numIndexes, 3);
	EXPECT_EQ(tess.dlightBits, 0);
	EXPECT_EQ(tess.indexes[0], 2);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(tess.vertexDlightBits[i], 0x2);
	EXPECT_FLOAT_EQ(tess.normal[1][0], 1);
	EXPECT_FLOAT_EQ(tess.texCoords[1][1][0], 0.5f);
	EXPECT_EQ(tess.vertexColors[2][1], 77);

	// in a batch with room they join it
	tess.dlightBits = 0;
	RB_SurfaceTriangles(&tri);
	EXPECT_EQ(tess.numVertexes, 6);
	EXPECT_EQ(tess.indexes[3], 5);
	EXPECT_EQ(tess.dlightBits, 0x2);
}

TEST_F(WorldSurfaces, NormalsAreWrittenOnlyWhenTheShaderAsksForThem)
{
	shader.needsNormal = 0;
	SurfaceGrid *grid = Grid(3, 3, 0);
	tess.normal[0][2] = -7;
	RB_SurfaceGrid(grid);
	EXPECT_EQ(tess.numVertexes, 9);
	EXPECT_FLOAT_EQ(tess.normal[0][2], -7);
}

TEST_F(WorldSurfaces, AFarGridIsOneQuad)
{
	SurfaceGrid *grid = Grid(9, 5, 1.0f);
	grid->dlightBits = 0x10;
	// far along the view axis: the allowed error is 250 / 100000
	VectorSet(grid->lodOrigin, 100000, 0, 0);
	grid->lodRadius = 10;
	RB_SurfaceGrid(grid);
	ASSERT_EQ(tess.numVertexes, 4);
	ASSERT_EQ(tess.numIndexes, 6);
	EXPECT_EQ(tess.dlightBits, 0x10);
	// the corners: (0, 0), (8, 0), (0, 4), (8, 4)
	EXPECT_FLOAT_EQ(tess.xyz[1][0], 8);
	EXPECT_FLOAT_EQ(tess.xyz[2][1], 4);
	EXPECT_FLOAT_EQ(tess.texCoords[3][0][0], 0.8f);
	EXPECT_FLOAT_EQ(tess.texCoords[3][1][1], 0.4f);
	const int quad[6] = {0, 2, 1, 1, 2, 3};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(tess.indexes[i], quad[i]);
	EXPECT_EQ(tess.vertexDlightBits[3], 0x10);
}

TEST_F(WorldSurfaces, ANearGridDrawsEveryRowAndColumn)
{
	SurfaceGrid *grid = Grid(5, 3, 1.0f);
	VectorSet(grid->lodOrigin, 10, 0, 0);
	grid->lodRadius = 20;  // the viewer inside the radius: distance 1
	RB_SurfaceGrid(grid);
	EXPECT_EQ(tess.numVertexes, 15);
	EXPECT_EQ(tess.numIndexes, 4 * 2 * 6);
}

TEST_F(WorldSurfaces, GridLodFollowsTheOrientationAndTheErrorTable)
{
	struct Case {
		const char *lodCurveError;
		float viewX;  // the viewer on the x axis, the grid's LOD origin at 0
		int expectedColumns;
	} cases[] = {
		// errors 0.5 (column 1), 2 (2) and 5 (3); allowed = 250 / (distance - 10)
		{"250", 510, 2 + 1},    // allowed 0.5
		{"250", 135, 2 + 2},    // allowed 2
		{"250", 60, 2 + 3},     // allowed 5
		{"250", 5, 2 + 3},      // inside the radius: distance 1
		{"-1", 5, 2},           // below 0: only errors of 0
	};
	for (const Case &c : cases) {
		Set("r_lodCurveError", c.lodCurveError);
		SurfaceGrid *grid = Grid(5, 3, 1000);
		widthErrors = {0, 0.5f, 2, 5, 0};
		grid->widthLodError = widthErrors.data();
		grid->lodRadius = 10;
		VectorSet(backEnd.viewParms.orientation.origin, c.viewX, 0, 0);
		tess.numVertexes = tess.numIndexes = 0;
		RB_SurfaceGrid(grid);
		EXPECT_EQ(tess.numVertexes, 2 * c.expectedColumns) << c.lodCurveError << " at " << c.viewX;
	}
	// the grid of an entity is placed by the entity's orientation: moved
	// next to the viewer it is near
	Set("r_lodCurveError", "250");
	SurfaceGrid *grid = Grid(5, 3, 100);
	widthErrors = {0, 0.5f, 2, 5, 0};
	grid->widthLodError = widthErrors.data();
	grid->lodRadius = 10;
	VectorSet(backEnd.viewParms.orientation.origin, 510, 0, 0);
	VectorSet(backEnd.orientation.origin, 450, 0, 0);
	tess.numVertexes = tess.numIndexes = 0;
	RB_SurfaceGrid(grid);
	EXPECT_EQ(tess.numVertexes, 2 * 5);
	// zero interior errors are always within the error allowed
	Set("r_lodCurveError", "-1");
	grid = Grid(5, 3, 0);
	tess.numVertexes = tess.numIndexes = 0;
	RB_SurfaceGrid(grid);
	EXPECT_EQ(tess.numVertexes, 15);
}

TEST_F(WorldSurfaces, ABigGridInAFullBatchIsDrawnInStripsThatRepeatTheirSharedRow)
{
	SurfaceGrid *grid = Grid(65, 65, 0);
	tess.numVertexes = 900;
	tess.numIndexes = 600;
	// with no room the batch is drawn first; then each batch holds 14 rows
	// (13 of quads): 64 rows of quads are 5 strips, the last one from row 52
	backEnd.pc.c_shaders = 0;
	RB_SurfaceGrid(grid);
	EXPECT_EQ(tess.numVertexes, 13 * 65);
	EXPECT_EQ(tess.numIndexes, 12 * 64 * 6);
	EXPECT_FLOAT_EQ(tess.xyz[0][1], 52);
	EXPECT_FLOAT_EQ(tess.xyz[13 * 65 - 1][1], 64);
	EXPECT_FLOAT_EQ(tess.xyz[13 * 65 - 1][0], 64);
	for (int i = 0; i < tess.numIndexes; i++)
		ASSERT_LT(tess.indexes[i], tess.numVertexes);
	EXPECT_EQ(tess.shader, &shader);
	EXPECT_EQ(tess.fogNum, 3);
}

TEST_F(WorldSurfaces, AStripFillsTheRoomLeftInTheBatch)
{
	SurfaceGrid *grid = Grid(9, 9, 0);
	// room for 4 rows of vertexes (40 left): a strip keeps one row of that
	// room free, so rows 0..2 go into this batch and rows 2..8 into the next
	tess.numVertexes = 960;
	tess.numIndexes = 0;
	RB_SurfaceGrid(grid);
	EXPECT_EQ(tess.numVertexes, 7 * 9);
	EXPECT_FLOAT_EQ(tess.xyz[0][1], 2);
	EXPECT_EQ(tess.numIndexes, 6 * 8 * 6);
}

TEST_F(WorldSurfaces, TheTableHoldsTheWorldEntries)
{
	EXPECT_EQ(rb_surfaceTable[SurfaceTypeBad], RB_SurfaceBad);
	EXPECT_EQ(rb_surfaceTable[SurfaceTypeSkip], RB_SurfaceSkip);
	EXPECT_EQ(rb_surfaceTable[SurfaceTypeFace], RB_SurfaceFace);
	EXPECT_EQ(rb_surfaceTable[SurfaceTypeGrid], RB_SurfaceGrid);
	EXPECT_EQ(rb_surfaceTable[SurfaceTypeTriangles], RB_SurfaceTriangles);
	EXPECT_EQ(rb_surfaceTable[SurfaceTypeFlare], RB_SurfaceFlare);

	SurfaceType bad = SurfaceTypeBad;
	printed.clear();
	rb_surfaceTable[SurfaceTypeBad](&bad);
	EXPECT_EQ(printed, "Bad surface tesselated.\n");
	// skip and flare add nothing
	FlareSurface flare{};
	flare.surfaceType = SurfaceTypeFlare;
	Set("r_flares", "1");
	rb_surfaceTable[SurfaceTypeFlare](&flare);
	rb_surfaceTable[SurfaceTypeSkip](&skipData);
	Set("r_flares", "0");
	EXPECT_EQ(tess.numVertexes, 0);
	EXPECT_EQ(tess.numIndexes, 0);
}

} // namespace
