// The sky's geometry: sky triangles clipped onto the cube faces, the cloud
// tables from their formula, the cloud layer put into the batch (vertexes
// per stage, indexes once, never below the viewer), and the drop errors.
#include "renderer_harness.h"

#include <cmath>

using namespace renderer_test;

namespace {

class SkyGeometry : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Start();
		memset(&backEnd.viewParms, 0, sizeof(backEnd.viewParms));
		backEnd.viewParms.zFar = 1750;  // a box of 1000 units
		memset(&cloudShader, 0, sizeof(cloudShader));
		memset(stages, 0, sizeof(stages));
		cloudShader.isSky = 1;
		cloudShader.sky.cloudHeight = 512;
		tess.numVertexes = tess.numIndexes = 0;
		tess.shader = &cloudShader;
	}
	// The cloud shader gets `count` active stages.
	void Stages(int count)
	{
		for (int i = 0; i < MAX_SHADER_STAGES; i++) {
			stages[i].active = i < count;
			cloudShader.stages[i] = i < count ? &stages[i] : nullptr;
		}
	}
	// The face ranges as the clip of one triangle leaves them.
	void ClipTriangle(const float a[3], const float b[3], const float c[3])
	{
		tess.numVertexes = 3;
		tess.numIndexes = 3;
		for (int k = 0; k < 3; k++) {
			tess.xyz[0][k] = a[k];
			tess.xyz[1][k] = b[k];
			tess.xyz[2][k] = c[k];
		}
		tess.indexes[0] = 0;
		tess.indexes[1] = 1;
		tess.indexes[2] = 2;
		RB_ClipSkyPolygons(&tess);
	}
	static bool FaceMarked(int face) { return sky.mins[0][face] <= sky.maxs[0][face]; }
	void WholeFace(int face)
	{
		for (int i = 0; i < 6; i++) {
			sky.mins[0][i] = sky.mins[1][i] = 9999;
			sky.maxs[0][i] = sky.maxs[1][i] = -9999;
		}
		sky.mins[0][face] = sky.mins[1][face] = -1;
		sky.maxs[0][face] = sky.maxs[1][face] = 1;
	}
	Shader cloudShader;
	ShaderStage stages[MAX_SHADER_STAGES];
};

TEST_F(SkyGeometry, TrianglesStraightAboveMarkOnlyTheTopFace)
{
	const float a[3] = {-10, -10, 100}, b[3] = {10, -10, 100}, c[3] = {0, 10, 100};
	ClipTriangle(a, b, c);
	for (int face = 0; face < 6; face++)
		EXPECT_EQ(FaceMarked(face), face == 4) << "face " << face;
	// the top face's s runs along -y and t along -x: the corners at depth 100
	EXPECT_FLOAT_EQ(sky.mins[0][4], -0.1f);
	EXPECT_FLOAT_EQ(sky.maxs[0][4], 0.1f);
	EXPECT_FLOAT_EQ(sky.mins[1][4], -0.1f);
	EXPECT_FLOAT_EQ(sky.maxs[1][4], 0.1f);
}

TEST_F(SkyGeometry, EachDirectionFindsItsFace)
{
	struct Case {
		float dir[3];
		int face;
	} cases[] = {
		{{100, 0, 0}, 0}, {{-100, 0, 0}, 1}, {{0, 100, 0}, 2}, {{0, -100, 0}, 3}, {{0, 0, 100}, 4}, {{0, 0, -100}, 5},
	};
	for (const Case &c : cases) {
		// a small triangle around the direction, the viewer away from the origin
		VectorSet(backEnd.viewParms.orientation.origin, 50, 60, 70);
		float p[3][3];
		for (int i = 0; i < 3; i++)
			for (int k = 0; k < 3; k++)
				p[i][k] = backEnd.viewParms.orientation.origin[k] + c.dir[k] + (k == i ? 2.0f : -1.0f);
		ClipTriangle(p[0], p[1], p[2]);
		for (int face = 0; face < 6; face++)
			EXPECT_EQ(FaceMarked(face), face == c.face) << "direction face " << c.face << ", face " << face;
	}
}

TEST_F(SkyGeometry, ATriangleAcrossAClipPlaneIsSplitOntoBothFaces)
{
	// from the front face (+x) over to the left one (+y)
	const float a[3] = {100, -20, 0}, b[3] = {20, 100, 5}, c[3] = {100, -20, 10};
	ClipTriangle(a, b, c);
	EXPECT_TRUE(FaceMarked(0));
	EXPECT_TRUE(FaceMarked(2));
	EXPECT_FALSE(FaceMarked(1));
	EXPECT_FALSE(FaceMarked(3));
	// the split lies on the cube's edge: both faces reach its border
	EXPECT_NEAR(sky.mins[0][0], -1.0f, 1e-4);
	EXPECT_NEAR(sky.maxs[0][2], 1.0f, 1e-4);
}

TEST_F(SkyGeometry, AVertexThroughTheViewerIsLeftOut)
{
	// one corner at the viewer itself: the others still mark the top face
	const float a[3] = {0, 0, 0}, b[3] = {10, 0, 100}, c[3] = {0, 10, 100};
	ClipTriangle(a, b, c);
	EXPECT_TRUE(FaceMarked(4));
	EXPECT_FLOAT_EQ(sky.maxs[0][4], 0.0f);
	EXPECT_FLOAT_EQ(sky.mins[0][4], -0.1f);
}

TEST_F(SkyGeometry, TooManyClipVertexesIsADropError)
{
	static float vecs[64 * 3];
	for (int i = 0; i < 63; i++) {
		vecs[3 * i] = 100;
		vecs[3 * i + 1] = float(i);
		vecs[3 * i + 2] = 0;
	}
	EXPECT_EQ(CatchError([] { ClipSkyPolygon(63, vecs, 0); }), "ClipSkyPolygon: MAX_CLIP_VERTS");
	EXPECT_EQ(errorLevel, ErrorDrop);
}

TEST_F(SkyGeometry, SkyVectorsFollowTheFaceTable)
{
	// the box lies at the far distance over 1.75
	sky.min = 0;
	sky.max = 1;
	float st[2];
	vec3_t v;
	R_MakeSkyVec(0, 0, 4, st, v);
	EXPECT_FLOAT_EQ(v[0], 0);
	EXPECT_FLOAT_EQ(v[1], 0);
	EXPECT_FLOAT_EQ(v[2], 1000);
	EXPECT_FLOAT_EQ(st[0], 0.5f);
	EXPECT_FLOAT_EQ(st[1], 0.5f);
	R_MakeSkyVec(-1, 1, 0, st, v);
	EXPECT_FLOAT_EQ(v[0], 1000);
	EXPECT_FLOAT_EQ(v[1], 1000);
	EXPECT_FLOAT_EQ(v[2], 1000);
	EXPECT_FLOAT_EQ(st[0], 0);
	EXPECT_FLOAT_EQ(st[1], 0);
	// cloud coordinates stay inside the texture's border texels
	sky.min = 1.0f / 256;
	sky.max = 255.0f / 256;
	R_MakeSkyVec(1, -1, 5, st, v);
	EXPECT_FLOAT_EQ(v[2], -1000);
	EXPECT_FLOAT_EQ(st[0], 255.0f / 256);
	EXPECT_FLOAT_EQ(st[1], 1 - 1.0f / 256);
}

TEST_F(SkyGeometry, CloudTablesFollowTheLayerFormula)
{
	R_InitSkyTexCoords(512);
	EXPECT_FLOAT_EQ(backEnd.viewParms.zFar, 1024);
	// straight up the layer is at the cloud height: p = h / box size, and
	// the point (0, 0, r + h) normalised is the pole
	float boxSize = float(1024 * (1.0 / 1.75));
	EXPECT_NEAR(sky.cloudTexP[4][4][4], 512 / boxSize, 1e-5);
	EXPECT_NEAR(sky.cloudTexCoords[4][4][4][0], float(M_PI / 2), 1e-3);
	EXPECT_NEAR(sky.cloudTexCoords[4][4][4][1], float(M_PI / 2), 1e-3);
	// a corner of the front face, worked out by hand from the formula
	vec3_t v;
	R_MakeSkyVec(-1, -1, 0, nullptr, v);
	double x = v[0], y = v[1], z = v[2], r = 4096, h = 512;
	double p = (1 / (2 * (x * x + y * y + z * z))) *
		(-2 * z * r + 2 * sqrt(z * z * r * r + 2 * x * x * r * h + x * x * h * h + 2 * y * y * r * h + y * y * h * h +
							 2 * z * z * r * h + z * z * h * h));
	EXPECT_NEAR(sky.cloudTexP[0][0][0], p, 1e-4 * p);
	double q[3] = {x * p, y * p, z * p + r};
	double len = sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
	EXPECT_NEAR(sky.cloudTexCoords[0][0][0][0], acos(q[0] / len), 2e-3);
	EXPECT_NEAR(sky.cloudTexCoords[0][0][0][1], acos(q[1] / len), 2e-3);
}

using SkyParmsLine = RendererTest;

TEST_F(SkyParmsLine, BuildsTheCloudTables)
{
	memset(&sky.cloudTexP, 0, sizeof(sky.cloudTexP));
	UseGameFiles({{"scripts/sky.shader", "textures/test/sky\n{\n\tskyparms - 0 -\n}\n"}});
	Start();
	Shader *shader = R_FindShader("textures/test/sky", LightmapNone, true);
	ASSERT_NE(shader, nullptr);
	EXPECT_TRUE(shader->isSky);
	// a cloud height of 0 is taken as 512
	EXPECT_FLOAT_EQ(shader->sky.cloudHeight, 512);
	EXPECT_NEAR(sky.cloudTexP[4][4][4], 512 / float(1024 * (1.0 / 1.75)), 1e-5);
}

TEST_F(SkyGeometry, TwoCloudStagesFillTheGridTwiceAndIndexItOnce)
{
	R_InitSkyTexCoords(512);
	backEnd.viewParms.zFar = 1750;
	VectorSet(backEnd.viewParms.orientation.origin, 10, 20, 30);
	Stages(2);
	WholeFace(4);
	R_BuildCloudData(&tess);
	EXPECT_EQ(tess.numVertexes, 2 * 81);
	EXPECT_EQ(tess.numIndexes, 8 * 8 * 6);
	int highest = 0;
	for (int i = 0; i < tess.numIndexes; i++)
		highest = tess.indexes[i] > highest ? tess.indexes[i] : highest;
	EXPECT_EQ(highest, 80);
	// the first cell: (a, b, a + 1), (b, b + 1, a + 1) with rows 9 apart
	const int first[6] = {0, 9, 1, 9, 10, 1};
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(tess.indexes[i], first[i]);
	// positions are the sky vectors around the viewer, coordinates the table's
	vec3_t v;
	R_MakeSkyVec(-1, -1, 4, nullptr, v);
	EXPECT_FLOAT_EQ(tess.xyz[0][0], v[0] + 10);
	EXPECT_FLOAT_EQ(tess.xyz[0][1], v[1] + 20);
	EXPECT_FLOAT_EQ(tess.xyz[0][2], v[2] + 30);
	EXPECT_FLOAT_EQ(tess.texCoords[0][0][0], sky.cloudTexCoords[4][0][0][0]);
	EXPECT_FLOAT_EQ(tess.texCoords[81][0][1], sky.cloudTexCoords[4][0][0][1]);
	EXPECT_FLOAT_EQ(sky.min, 1.0f / 256);
	EXPECT_FLOAT_EQ(sky.max, 255.0f / 256);
}

TEST_F(SkyGeometry, TheFaceBelowNeverGetsClouds)
{
	R_InitSkyTexCoords(512);
	Stages(1);
	WholeFace(5);
	tess.numVertexes = 7;  // the batch is emptied first
	R_BuildCloudData(&tess);
	EXPECT_EQ(tess.numVertexes, 0);
	EXPECT_EQ(tess.numIndexes, 0);
}

TEST_F(SkyGeometry, NoCloudHeightMeansNoCloudLayer)
{
	Stages(1);
	WholeFace(4);
	cloudShader.sky.cloudHeight = 0;
	R_BuildCloudData(&tess);
	EXPECT_EQ(tess.numVertexes, 0);
}

TEST_F(SkyGeometry, ACloudLayerBeyondTheBatchIsADropError)
{
	R_InitSkyTexCoords(512);
	Stages(3);
	for (int i = 0; i < 6; i++) {
		sky.mins[0][i] = sky.mins[1][i] = -1;
		sky.maxs[0][i] = sky.maxs[1][i] = 1;
	}
	// five faces of 81 points for each of three stages do not fit 1000
	EXPECT_EQ(CatchError([this] { R_BuildCloudData(&tess); }), "SHADER_MAX_VERTEXES hit in FillCloudySkySide()");
	EXPECT_EQ(errorLevel, ErrorDrop);
}

} // namespace
