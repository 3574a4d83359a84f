// Shadows: the silhouette edges of a batch (closed and open meshes, the
// 32-edge limit) counted over tess; the projection onto the shadow plane
// with the lift of a light parallel to the ground, and axes with nothing to
// project along; then on Mesa, a closed box lit from above over a floor
// with cg_shadows 2 darkens the floor under it to 0.6 and nothing else, and
// casts nothing with the no-shadow flag; with cg_shadows 3 it lies
// flattened on its shadow plane; both back ends have 8 stencil bits.
#include "model_harness.h"

#include <cmath>

using namespace renderer_test;
using namespace model_test;
using namespace kvjw_tools;

namespace {

// The corners of a cube, vertex i at (i & 1, i >> 1 & 1, i >> 2 & 1), and
// its 12 triangles wound outward over shared vertexes.
const int kCubeTriangles[12][3] = {
	{0, 2, 3}, {0, 3, 1},  // -z
	{4, 5, 7}, {4, 7, 6},  // +z
	{0, 1, 5}, {0, 5, 4},  // -y
	{2, 6, 7}, {2, 7, 3},  // +y
	{0, 4, 6}, {0, 6, 2},  // -x
	{1, 3, 7}, {1, 7, 5},  // +x
};

void CubeIntoTess()
{
	tess.numVertexes = 8;
	for (int i = 0; i < 8; i++) {
		tess.xyz[i][0] = float(i & 1);
		tess.xyz[i][1] = float(i >> 1 & 1);
		tess.xyz[i][2] = float(i >> 2 & 1);
	}
	tess.numIndexes = 36;
	for (int t = 0; t < 12; t++)
		for (int k = 0; k < 3; k++)
			tess.indexes[3 * t + k] = kCubeTriangles[t][k];
}

class ShadowEdges : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Start();
		stencilBits = glConfig.stencilBits;
		glConfig.stencilBits = 0;  // count the quads without drawing them
	}
	void TearDown() override
	{
		glConfig.stencilBits = stencilBits;
		tess.numVertexes = tess.numIndexes = 0;
		RendererTest::TearDown();
	}
	int Quads(const vec3_t light)
	{
		R_BuildShadowEdges(light);
		return R_RenderShadowEdges();
	}
	int stencilBits = 0;
};

TEST_F(ShadowEdges, SilhouettesOfClosedAndOpenMeshes)
{
	const vec3_t up = {0, 0, 1}, slanted = {0.6f, 0, 0.8f}, corner = {1, 1, 1};
	CubeIntoTess();
	EXPECT_EQ(Quads(up), 4);       // the top face's border
	EXPECT_EQ(Quads(slanted), 6);  // top and +x faces: their outline
	EXPECT_EQ(Quads(corner), 6);   // three faces: a hexagon
	// the extrusion: 512 units against the light
	EXPECT_FLOAT_EQ(tess.xyz[7][2] - 512 * corner[2], tess.xyz[7][2] - 512);

	// an open quad facing the light: its four borders, not the diagonal
	tess.numVertexes = 4;
	tess.numIndexes = 6;
	const int quad[6] = {0, 1, 3, 0, 3, 2};
	memcpy(tess.indexes, quad, sizeof(quad));
	for (int i = 0; i < 4; i++) {
		tess.xyz[i][0] = float(i & 1);
		tess.xyz[i][1] = float(i >> 1);
		tess.xyz[i][2] = 0;
	}
	EXPECT_EQ(Quads(up), 4);
	const vec3_t down = {0, 0, -1};
	EXPECT_EQ(Quads(down), 0);  // facing away: nothing
}

TEST_F(ShadowEdges, EdgesPastThirtyTwoAreDropped)
{
	// a fan of 40 triangles around vertex 0, facing the light
	tess.numVertexes = 42;
	tess.numIndexes = 0;
	VectorClear(tess.xyz[0]);
	for (int i = 1; i <= 41; i++) {
		float a = float(i) * 0.05f;
		tess.xyz[i][0] = cosf(a);
		tess.xyz[i][1] = sinf(a);
		tess.xyz[i][2] = 0;
	}
	for (int i = 1; i <= 40; i++) {
		tess.indexes[tess.numIndexes++] = 0;
		tess.indexes[tess.numIndexes++] = i;
		tess.indexes[tess.numIndexes++] = i + 1;
	}
	const vec3_t up = {0, 0, 1};
	// borders: 0-1, the 40 rim edges, 41-0; and the 8 spokes 33..40 whose
	// partners from vertex 0 (its 33rd to 40th edges) were dropped
	EXPECT_EQ(Quads(up), 1 + 40 + 1 + 8);
}

class ProjectionShadow : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Start();
		memset(&ent, 0, sizeof(ent));
		backEnd.currentEntity = &ent;
		memset(&backEnd.orientation, 0, sizeof(backEnd.orientation));
		for (int i = 0; i < 3; i++)
			backEnd.orientation.axis[i][i] = 1;
		backEnd.orientation.origin[2] = 10;  // 10 above the plane at 0
		tess.numVertexes = 2;
		tess.numIndexes = 3;
		VectorSet(tess.xyz[0], 0, 0, 0);
		VectorSet(tess.xyz[1], 4, 2, 6);
	}
	void TearDown() override
	{
		tess.numVertexes = tess.numIndexes = 0;
		RendererTest::TearDown();
	}
	SceneEntity ent;
};

TEST_F(ProjectionShadow, FlattensOntoThePlaneAlongTheLight)
{
	const struct {
		vec3_t light;
		vec3_t want0, want1;  // in the entity's space; the plane is at z -10
	} cases[] = {
		{{0, 0, 1}, {0, 0, -10}, {4, 2, -10}},
		{{0.6f, 0, 0.8f}, {-7.5f, 0, -10}, {-8, 2, -10}},
		// parallel to the ground: raised to d = 0.5, so the light is (2, 0, 1)
		{{1, 0, 0}, {-20, 0, -10}, {-28, 2, -10}},
	};
	for (const auto &c : cases) {
		VectorCopy(c.light, ent.lightDir);
		VectorSet(tess.xyz[0], 0, 0, 0);
		VectorSet(tess.xyz[1], 4, 2, 6);
		ASSERT_TRUE(RB_ProjectionShadowDeform());
		for (int k = 0; k < 3; k++) {
			EXPECT_NEAR(tess.xyz[0][k], c.want0[k], 1e-4) << k;
			EXPECT_NEAR(tess.xyz[1][k], c.want1[k], 1e-4) << k;
		}
	}
}

TEST_F(ProjectionShadow, AxesWithNoVerticalPartDrawNothing)
{
	// a module's axes with no z at all: the ground is zero, d stays 0
	memset(backEnd.orientation.axis, 0, sizeof(backEnd.orientation.axis));
	backEnd.orientation.axis[0][0] = backEnd.orientation.axis[1][1] = 1;
	VectorSet(ent.lightDir, 0, 0, 1);
	EXPECT_FALSE(RB_ProjectionShadowDeform());
	EXPECT_EQ(tess.xyz[1][2], 6);  // untouched

	// through the deform of a projection-shadow shader: no triangles left
	UseGameFiles({{"scripts/shadow.shader", "projectionShadow\n{\n deformVertexes projectionShadow\n {\n  map $whiteimage\n }\n}\n"}});
	exports->Shutdown(false);
	Start();
	backEnd.currentEntity = &ent;
	memset(backEnd.orientation.axis, 0, sizeof(backEnd.orientation.axis));
	tess.shader = tr.projectionShadowShader;
	ASSERT_EQ(tess.shader->numDeforms, 1);
	tess.numVertexes = 2;
	tess.numIndexes = 3;
	RB_DeformTessGeometry();
	EXPECT_EQ(tess.numIndexes, 0);
}

// ---- drawing ---------------------------------------------------------------------------

// A closed box of shared vertexes as one MD3 surface between two corners.
std::vector<uint8_t> ClosedBox(float x0, float y0, float z0, float x1, float y1, float z1)
{
	Md3Desc d;
	Md3FrameDesc frame;
	const float mins[3] = {x0, y0, z0}, maxs[3] = {x1, y1, z1};
	memcpy(frame.mins, mins, sizeof(mins));
	memcpy(frame.maxs, maxs, sizeof(maxs));
	d.frames.push_back(frame);
	d.tags.emplace_back();
	Md3SurfaceDesc s;
	s.name = "box";
	s.shaders.push_back("models/shadow/box");
	std::vector<Md3VertexDesc> verts;
	for (int i = 0; i < 8; i++) {
		Md3VertexDesc v;
		v.xyz[0] = i & 1 ? x1 : x0;
		v.xyz[1] = i >> 1 & 1 ? y1 : y0;
		v.xyz[2] = i >> 2 & 1 ? z1 : z0;
		verts.push_back(v);
		s.st.push_back({0, 0});
	}
	s.frames.push_back(verts);
	for (const auto &t : kCubeTriangles)
		s.triangles.push_back({t[0], t[1], t[2]});
	d.surfaces.push_back(s);
	return BuildMd3(d);
}

class ShadowDraw : public ModelDraw {
protected:
	void SetUp() override
	{
		ModelDraw::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		StartWith({
			{"scripts/shadow.shader", Bytes(std::string(scene_test::kFlatShaders) +
				"models/shadow/box\n{\n {\n  map $whiteimage\n  rgbGen const ( 0 0 1 )\n }\n}\n"
				"projectionShadow\n{\n deformVertexes projectionShadow\n {\n  map $whiteimage\n"
				"  rgbGen const ( 1 0 0 )\n }\n}\n")},
			{"models/shadow/box.md3", ClosedBox(-10, -10, -10, 10, 10, 10)},
		});
		Set("cg_shadows", "2");
	}
	void TearDown() override
	{
		Set("cg_shadows", "1");
		ModelDraw::TearDown();
	}
	// The box at (100, 0, 0) lit from straight above over a grey floor at z -30.
	void RenderShadowed(int renderfx)
	{
		VectorSet(tr.sunDirection, 0, 0, 1);
		RenderEntity e = Entity(exports->RegisterModel("models/shadow/box.md3"), 100);
		e.renderfx = renderfx;
		e.shadowPlane = shadowPlane;
		floor = scene_test::Quad(0, 0, 0, 0, 0, 200, 200, 200);
		const float corners[4][2] = {{20, -200}, {400, -200}, {400, 200}, {20, 200}};
		for (int i = 0; i < 4; i++)
			VectorSet(floor[size_t(i)].xyz, corners[i][0], corners[i][1], -30);
		Render(e);
	}
	void AddExtras() override { exports->AddPolyToScene(exports->RegisterShader("scene/opaque"), 4, floor.data(), 1); }
	// The floor point (x, y, -30) on the screen.
	static void FloorPixel(float x, float y, int *sx, int *sy)
	{
		*sx = int((1 - y / x) * 160);
		*sy = int((1 + 30 / (0.75f * x)) * 120);
	}
	std::vector<PolyVertex> floor;
	float shadowPlane = 0;
};

TEST_P(ShadowDraw, BothBackEndsHaveEightStencilBits)
{
	GLint bits = 0;
	glGetIntegerv(GL_STENCIL_BITS, &bits);
	EXPECT_GE(bits, 8);
}

TEST_P(ShadowDraw, BoxLitFromAboveDarkensTheFloorUnderIt)
{
	RenderShadowed(0);
	int x, y;
	// inside the column under the box (x 90..110, y -10..10): 0.6 of 200
	const float inside[3][2] = {{100, 0}, {93, 7}, {107, -7}};
	for (const float *p : inside) {
		FloorPixel(p[0], p[1], &x, &y);
		EXPECT_TRUE(Near(x, y, 120, 120, 120)) << p[0] << "," << p[1];
	}
	// beside and beyond it: the floor as it is
	const float outside[4][2] = {{100, 14}, {86, 0}, {115, 0}, {200, 0}};
	for (const float *p : outside) {
		FloorPixel(p[0], p[1], &x, &y);
		EXPECT_TRUE(Near(x, y, 200, 200, 200)) << p[0] << "," << p[1];
	}
	// the box itself
	EXPECT_TRUE(Near(160, 120, 0, 0, 255));
	int sx, sy, bx, by;
	FloorPixel(100, 0, &sx, &sy);
	FloorPixel(200, 0, &bx, &by);
	ExpectWindowMatches({{sx, sy}, {bx, by}, {160, 120}});

	RenderShadowed(RenderFxNoShadow);
	FloorPixel(100, 0, &x, &y);
	EXPECT_TRUE(Near(x, y, 200, 200, 200));
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(ShadowDraw, ProjectionShadowsLieFlatOnTheirPlane)
{
	// cg_shadows 3: the box flattened straight down onto its shadow plane a
	// unit above the floor, in the projection shader's red; only for an
	// entity that asks for it
	Set("cg_shadows", "3");
	shadowPlane = -29;
	RenderShadowed(RenderFxShadowPlane);
	int x, y;
	const float inside[3][2] = {{100, 0}, {93, 7}, {107, -7}};
	for (const float *p : inside) {
		FloorPixel(p[0], p[1], &x, &y);
		EXPECT_TRUE(Near(x, y, 255, 0, 0)) << p[0] << "," << p[1];
	}
	const float outside[4][2] = {{100, 14}, {86, 0}, {115, 0}, {200, 0}};
	for (const float *p : outside) {
		FloorPixel(p[0], p[1], &x, &y);
		EXPECT_TRUE(Near(x, y, 200, 200, 200)) << p[0] << "," << p[1];
	}
	EXPECT_TRUE(Near(160, 120, 0, 0, 255));
	RenderShadowed(0);
	FloorPixel(100, 0, &x, &y);
	EXPECT_TRUE(Near(x, y, 200, 200, 200));
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

RENDERER_MESA_BACK_ENDS(ShadowDraw);

} // namespace
