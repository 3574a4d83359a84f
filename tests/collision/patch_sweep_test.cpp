// Sweeps of points, boxes and capsules and position tests against curved
// surfaces placed in a map: a flat square patch and an arch, checked
// against the surfaces' evaluated points.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "collision/cm_fixture.h"

using namespace cm_test;

namespace {

constexpr int kPatchSurfaceFlags = 0x80;

// The flat patch: z 64 over x 0..128, y 0..128; with columns along +x
// and rows along +y its facet faces +z.
std::vector<std::array<float, 3>> FlatPoints()
{
	std::vector<std::array<float, 3>> p;
	for (int j = 0; j < 3; j++)
		for (int i = 0; i < 3; i++)
			p.push_back({float(64 * i), float(64 * j), 64});
	return p;
}

// The arch over x 256..384, y 0..128: its control row rises to 128, so the
// curve is z = 256 u (1 - u) at x = 256 + 128 u, peaking at 64.
std::vector<std::array<float, 3>> ArchPoints()
{
	std::vector<std::array<float, 3>> p;
	for (int j = 0; j < 3; j++)
		for (int i = 0; i < 3; i++)
			p.push_back({float(256 + 64 * i), float(64 * j), i == 1 ? 128.0f : 0.0f});
	return p;
}

// The bowl over x 0..128, y 160..288: control heights 32, -32, 32 along
// each direction add up, so the surface is z = f(u) + f(v) with
// f(u) = 32 - 128 u + 128 u^2: 64 at the rim corners, 0 at the centre.
std::vector<std::array<float, 3>> BowlPoints()
{
	const float a[3] = {32, -32, 32};
	std::vector<std::array<float, 3>> p;
	for (int j = 0; j < 3; j++)
		for (int i = 0; i < 3; i++)
			p.push_back({float(64 * i), float(160 + 64 * j), a[i] + a[j]});
	return p;
}

float BowlHeight(float x, float y)
{
	auto f = [](float u) { return 32 - 128 * u + 128 * u * u; };
	return f(x / 128) + f((y - 160) / 128);
}

float ArchHeight(float x)
{
	float u = (x - 256) / 128;
	return 256 * u * (1 - u);
}

MapDesc PatchMap()
{
	MapDesc m;
	int solid = kvjw_tools::MapAddShader(m, "textures/base/floor", 0x10, CONTENTS_SOLID);
	int curve = kvjw_tools::MapAddShader(m, "textures/base/curve", kPatchSurfaceFlags, CONTENTS_SOLID);
	Box(m, -64, -64, -32, 448, 352, -16, solid);  // floor, well below the arch's feet
	kvjw_tools::MapAddPatch(m, 3, 3, FlatPoints(), curve);
	kvjw_tools::MapAddPatch(m, 3, 3, ArchPoints(), curve);
	kvjw_tools::MapAddPatch(m, 3, 3, BowlPoints(), curve);
	// the tree covers every sweep of the tests
	m.worldMins[0] = -128; m.worldMins[1] = -128; m.worldMins[2] = -64;
	m.worldMaxs[0] = 512; m.worldMaxs[1] = 384; m.worldMaxs[2] = 256;
	return m;
}

const vec3_t kPlayerMins = {-16, -16, -24}, kPlayerMaxs = {16, 16, 32};

class PatchSweep : public CollisionTest {
protected:
	void SetUp() override
	{
		CollisionTest::SetUp();
		Load(PatchMap());
		Cvar_Set("cm_playerCurveClip", "1");
		Cvar_Set("cm_noCurves", "0");
	}
	void TearDown() override
	{
		Cvar_Set("cm_playerCurveClip", "1");
		CollisionTest::TearDown();
	}
	TraceResult Sweep(const vec3_t start, const vec3_t end, const vec3_t mins = nullptr, const vec3_t maxs = nullptr,
		int capsule = 0)
	{
		TraceResult tr;
		CM_BoxTrace(&tr, start, end, mins, maxs, 0, CONTENTS_SOLID, capsule);
		return tr;
	}
	// The built surface whose bounds hold the point.
	const PatchCollide *SurfaceAt(float x, float y)
	{
		for (int i = 0; i < cm.numSurfaces; i++) {
			if (!cm.surfaces[i] || !cm.surfaces[i]->pc)
				continue;
			const PatchCollide *pc = cm.surfaces[i]->pc;
			if (x >= pc->bounds[0][0] && x <= pc->bounds[1][0] && y >= pc->bounds[0][1] && y <= pc->bounds[1][1])
				return pc;
		}
		return nullptr;
	}
	// The surface plane of some facet with this normal, or none.
	const PatchPlane *FacetPlaneWithNormal(const PatchCollide *pc, const vec3_t normal)
	{
		for (int i = 0; i < pc->numFacets; i++) {
			const PatchPlane &p = pc->planes[pc->facets[i].surfacePlane];
			if (std::fabs(p.normal[0] - normal[0]) < 1e-5f && std::fabs(p.normal[1] - normal[1]) < 1e-5f &&
				std::fabs(p.normal[2] - normal[2]) < 1e-5f)
				return &p;
		}
		return nullptr;
	}
};

} // namespace

TEST_F(PatchSweep, SurfacesLoadIntoTheMap)
{
	const PatchCollide *flat = SurfaceAt(64, 64), *arch = SurfaceAt(320, 64);
	ASSERT_NE(flat, nullptr);
	ASSERT_NE(arch, nullptr);
	EXPECT_NE(flat, arch);
	EXPECT_EQ(flat->numFacets, 1);
	// one facet per slope of the subdivided arch
	EXPECT_EQ(arch->numFacets, 4);
}

TEST_F(PatchSweep, PointFallsOntoTheFlatPatch)
{
	const vec3_t s = {40, 70, 200}, e = {40, 70, -8};
	TraceResult tr = Sweep(s, e);
	EXPECT_FLOAT_EQ(tr.fraction, (136 - 0.125f) / 208);
	EXPECT_NEAR(tr.endpos[2], 64.125f, 1e-4f);
	EXPECT_EQ(tr.plane.normal[0], 0);
	EXPECT_EQ(tr.plane.normal[1], 0);
	EXPECT_EQ(tr.plane.normal[2], 1);
	EXPECT_EQ(tr.plane.dist, 64);
	EXPECT_EQ(tr.surfaceFlags, kPatchSurfaceFlags);
	EXPECT_EQ(tr.contents, CONTENTS_SOLID);
	EXPECT_EQ(tr.startsolid, 0);
	EXPECT_EQ(tr.allsolid, 0);
}

TEST_F(PatchSweep, PlayerBoxStopsAboveTheFlatPatchWithTheBoxInThePlane)
{
	const vec3_t s = {64, 64, 200}, e = {64, 64, 0};
	TraceResult tr = Sweep(s, e, kPlayerMins, kPlayerMaxs);
	// the box's feet (24 below its origin) stop an epsilon above z 64
	EXPECT_FLOAT_EQ(tr.fraction, (112 - 0.125f) / 200);
	EXPECT_NEAR(tr.endpos[2], 88.125f, 1e-4f);
	EXPECT_EQ(tr.plane.normal[2], 1);
	// the plane given back is moved out by the box, as a brush's would be
	// for the box's centre: centre z = origin + 4, half height 28
	EXPECT_FLOAT_EQ(tr.plane.dist, 64 + 28);
	EXPECT_EQ(tr.surfaceFlags, kPatchSurfaceFlags);
	EXPECT_EQ(tr.startsolid, 0);
}

TEST_F(PatchSweep, BoxCatchesTheEdgeAPointMisses)
{
	// 10 units beside the flat patch: the point passes, the box's side
	// overlaps the edge and lands on it
	const vec3_t s = {138, 64, 200}, e = {138, 64, 0};
	EXPECT_EQ(Sweep(s, e).fraction, 1);
	TraceResult tr = Sweep(s, e, kPlayerMins, kPlayerMaxs);
	EXPECT_LT(tr.fraction, 1);
	EXPECT_NEAR(tr.endpos[2], 88.125f, 1e-3f);
	// 17.5 beside: clear of the box as well
	const vec3_t s2 = {145.5f, 64, 200}, e2 = {145.5f, 64, 20};
	EXPECT_EQ(Sweep(s2, e2, kPlayerMins, kPlayerMaxs).fraction, 1);
}

TEST_F(PatchSweep, BoxFromBehindPassesThrough)
{
	const vec3_t s = {64, 64, 10}, e = {64, 64, 200};
	TraceResult tr = Sweep(s, e, kPlayerMins, kPlayerMaxs);
	EXPECT_EQ(tr.fraction, 1);
	EXPECT_EQ(tr.startsolid, 0);
	// a point from below passes as well: only front faces clip points
	const vec3_t p = {64, 64, 10};
	EXPECT_EQ(Sweep(p, e).fraction, 1);
}

TEST_F(PatchSweep, SideOnSweepsAreStoppedByTheBorderPlanes)
{
	// a box sliding in from the side at the surface's height meets its
	// edge border, moved out by the box
	const vec3_t s = {-100, 64, 70}, e = {64, 64, 70};
	TraceResult tr = Sweep(s, e, kPlayerMins, kPlayerMaxs);
	ASSERT_LT(tr.fraction, 1);
	EXPECT_NEAR(tr.endpos[0], -16.125f, 1e-3f);
	EXPECT_NEAR(tr.plane.normal[0], -1, 1e-6f);
	EXPECT_EQ(tr.startsolid, 0);
}

TEST_F(PatchSweep, SweepStartingInsideNeverStartsSolid)
{
	// the box straddles the flat patch and moves away: a sweep reports no
	// overlap, only the position test does
	const vec3_t s = {64, 64, 70}, e = {64, 64, 200};
	TraceResult tr = Sweep(s, e, kPlayerMins, kPlayerMaxs);
	EXPECT_EQ(tr.startsolid, 0);
	EXPECT_EQ(tr.allsolid, 0);
	EXPECT_EQ(tr.fraction, 1);
	tr = Sweep(s, s, kPlayerMins, kPlayerMaxs);
	EXPECT_EQ(tr.startsolid, 1);
	EXPECT_EQ(tr.allsolid, 1);
	EXPECT_EQ(tr.fraction, 0);
	EXPECT_EQ(tr.contents, CONTENTS_SOLID);
}

TEST_F(PatchSweep, PointSweepsHitTheArchOnItsCurve)
{
	const PatchCollide *arch = SurfaceAt(320, 64);
	ASSERT_NE(arch, nullptr);
	for (float x = 258; x < 384; x += 7) {
		const vec3_t s = {x, 40, 150}, e = {x, 40, -10};
		TraceResult tr = Sweep(s, e);
		ASSERT_LT(tr.fraction, 1) << "x " << x;
		float curve = ArchHeight(x);
		// the facets are chords of the curve: at most 16 units below it
		EXPECT_LE(tr.endpos[2], curve + 0.5f) << "x " << x;
		EXPECT_GE(tr.endpos[2], curve - 16) << "x " << x;
		// the normal faces up and away from the peak
		EXPECT_GT(tr.plane.normal[2], 0) << "x " << x;
		if (x < 318) {
			EXPECT_LT(tr.plane.normal[0], 0) << "x " << x;
		}
		if (x > 322) {
			EXPECT_GT(tr.plane.normal[0], 0) << "x " << x;
		}
		EXPECT_NE(FacetPlaneWithNormal(arch, tr.plane.normal), nullptr) << "x " << x;
		EXPECT_EQ(tr.surfaceFlags, kPatchSurfaceFlags);
	}
	// the grid's points lie on the curve (u = 1/4, 1/2, 3/4): beside them
	// the facets are within a unit of it. (A point exactly on the seam
	// between two facets lies on the edge of both and may pass.)
	for (float x : {287.5f, 288.5f, 319.5f, 320.5f, 351.5f, 352.5f}) {
		const vec3_t s = {x, 40, 150}, e = {x, 40, -10};
		EXPECT_NEAR(Sweep(s, e).endpos[2], ArchHeight(x), 1.0f) << "x " << x;
	}
}

TEST_F(PatchSweep, PointSweepsHitTheBowlOnItsCurve)
{
	const PatchCollide *bowl = SurfaceAt(64, 224);
	ASSERT_NE(bowl, nullptr);
	// one subdivision each way: 2 x 2 cells, each within 8 of the curve
	// along either direction
	EXPECT_GE(bowl->numFacets, 4);
	for (float x = 5.3f; x < 128; x += 13) {
		for (float y = 163.7f; y < 288; y += 13) {
			const vec3_t s = {x, y, 150}, e = {x, y, -10};
			TraceResult tr = Sweep(s, e);
			ASSERT_LT(tr.fraction, 1) << x << " " << y;
			float curve = BowlHeight(x, y);
			// the facets are chords over the hollow: at most 8 + 8 units above
			// it, plus the sweep's epsilon
			EXPECT_GE(tr.endpos[2], curve - 0.01f) << x << " " << y;
			EXPECT_LE(tr.endpos[2], curve + 16 + 0.25f) << x << " " << y;
			EXPECT_GT(tr.plane.normal[2], 0) << x << " " << y;
			EXPECT_NE(FacetPlaneWithNormal(bowl, tr.plane.normal), nullptr) << x << " " << y;
		}
	}
}

// Wherever a sweep stops the box or capsule, it stands clear there and a
// unit further down it would overlap the surface.
TEST_F(PatchSweep, SweepsStopWherePositionTestsTurnSolid)
{
	const float spots[][2] = {{64, 64}, {20, 110}, {270, 64}, {300, 30}, {321, 64}, {365, 100}, {64, 224},
		{30, 180}, {100, 270}, {50.5f, 200.5f}};
	for (int capsule = 0; capsule <= 1; capsule++) {
		for (const auto &spot : spots) {
			const vec3_t s = {spot[0], spot[1], 200}, e = {spot[0], spot[1], 20};
			TraceResult tr = Sweep(s, e, kPlayerMins, kPlayerMaxs, capsule);
			ASSERT_LT(tr.fraction, 1) << spot[0] << " " << spot[1] << " capsule " << capsule;
			EXPECT_EQ(tr.startsolid, 0);
			TraceResult at = Sweep(tr.endpos, tr.endpos, kPlayerMins, kPlayerMaxs, capsule);
			EXPECT_EQ(at.startsolid, 0) << spot[0] << " " << spot[1] << " capsule " << capsule;
			const vec3_t lower = {tr.endpos[0], tr.endpos[1], tr.endpos[2] - 1};
			TraceResult below = Sweep(lower, lower, kPlayerMins, kPlayerMaxs, capsule);
			EXPECT_EQ(below.startsolid, 1) << spot[0] << " " << spot[1] << " capsule " << capsule;
		}
	}
}

TEST_F(PatchSweep, HorizontalPointSweepMeetsTheArchSlope)
{
	// at z 24 the rising slope (u 0..1/4, z 0..48 over x 256..288) is at x 272
	const vec3_t s = {200, 64, 24}, e = {320, 64, 24};
	TraceResult tr = Sweep(s, e);
	ASSERT_LT(tr.fraction, 1);
	EXPECT_NEAR(tr.endpos[0], 272, 0.5f);
	EXPECT_LT(tr.plane.normal[0], 0);
}

TEST_F(PatchSweep, BoxAndCapsuleRestOnTheArchAtTheirOwnDistances)
{
	const PatchCollide *arch = SurfaceAt(320, 64);
	ASSERT_NE(arch, nullptr);
	for (float x : {270.0f, 300.0f, 340.0f, 365.0f}) {
		const vec3_t s = {x, 64, 200}, e = {x, 64, -10};

		TraceResult box = Sweep(s, e, kPlayerMins, kPlayerMaxs);
		ASSERT_LT(box.fraction, 1) << "x " << x;
		ASSERT_EQ(box.startsolid, 0);
		const PatchPlane *p = FacetPlaneWithNormal(arch, box.plane.normal);
		if (p && p->normal[2] < 0.999f) {
			// the box corner deepest into the facet's plane is an epsilon out
			float nearest = 1e9f;
			for (int c = 0; c < 8; c++) {
				vec3_t corner = {box.endpos[0] + (c & 1 ? kPlayerMaxs[0] : kPlayerMins[0]),
					box.endpos[1] + (c & 2 ? kPlayerMaxs[1] : kPlayerMins[1]),
					box.endpos[2] + (c & 4 ? kPlayerMaxs[2] : kPlayerMins[2])};
				nearest = std::min(nearest, DotProduct(corner, p->normal) - p->dist);
			}
			EXPECT_NEAR(nearest, 0.125f, 1e-2f) << "x " << x;
		} else {
			ADD_FAILURE() << "x " << x << ": the box did not stop on a slope";
		}

		TraceResult cap = Sweep(s, e, kPlayerMins, kPlayerMaxs, 1);
		ASSERT_LT(cap.fraction, 1) << "x " << x;
		ASSERT_EQ(cap.startsolid, 0);
		p = FacetPlaneWithNormal(arch, cap.plane.normal);
		ASSERT_NE(p, nullptr) << "x " << x;
		// radius 16; the lower sphere's centre is 12 below the capsule's
		// centre, which is 4 above the origin
		vec3_t lower = {cap.endpos[0], cap.endpos[1], cap.endpos[2] + 4 - 12};
		EXPECT_NEAR(DotProduct(lower, p->normal) - p->dist, 16.125f, 1e-2f) << "x " << x;
		// the result's plane is the facet plane moved out by the radius
		EXPECT_NEAR(cap.plane.dist, p->dist + 16, 1e-3f);
		// the rounded bottom settles lower on a slope than the box's corner
		EXPECT_LT(cap.endpos[2], box.endpos[2]) << "x " << x;
	}
}

TEST_F(PatchSweep, CapsuleOnTheFlatPatch)
{
	const vec3_t s = {64, 64, 200}, e = {64, 64, 0};
	TraceResult tr = Sweep(s, e, kPlayerMins, kPlayerMaxs, 1);
	// the lower sphere (centre 8 above the feet, radius 16) reaches the feet
	EXPECT_NEAR(tr.endpos[2], 88.125f, 1e-3f);
	EXPECT_FLOAT_EQ(tr.plane.dist, 64 + 16);
	EXPECT_EQ(tr.plane.normal[2], 1);
	EXPECT_EQ(tr.surfaceFlags, kPatchSurfaceFlags);
}

TEST_F(PatchSweep, PlayerCurveClipOnlyGovernsPoints)
{
	const vec3_t s = {64, 64, 200}, e = {64, 64, -8};
	Cvar_Set("cm_playerCurveClip", "0");
	TraceResult point = Sweep(s, e);
	EXPECT_EQ(point.fraction, 1);
	TraceResult box = Sweep(s, e, kPlayerMins, kPlayerMaxs);
	EXPECT_NEAR(box.endpos[2], 88.125f, 1e-3f);
	// an off-centre box of zero size is a point too
	const vec3_t m = {4, 4, 4};
	EXPECT_EQ(Sweep(s, e, m, m).fraction, 1);
	Cvar_Set("cm_playerCurveClip", "1");
	EXPECT_NEAR(Sweep(s, e).endpos[2], 64.125f, 1e-4f);
	EXPECT_NEAR(Sweep(s, e, m, m).endpos[2], 60.125f, 1e-4f);
}

TEST_F(PatchSweep, NoCurvesTurnsThemAllOff)
{
	// ends with the box's feet above the floor
	const vec3_t s = {64, 64, 200}, e = {64, 64, 20};
	Cvar_Set("cm_noCurves", "1");
	EXPECT_EQ(Sweep(s, e, kPlayerMins, kPlayerMaxs).fraction, 1);
	const vec3_t inside = {64, 64, 70};
	EXPECT_EQ(Sweep(inside, inside, kPlayerMins, kPlayerMaxs).startsolid, 0);
	Cvar_Set("cm_noCurves", "0");
	EXPECT_EQ(Sweep(inside, inside, kPlayerMins, kPlayerMaxs).startsolid, 1);
}

struct PositionCase {
	const char *name;
	float x, y, z;
	bool zeroSize;
	int capsule;
	bool solid;
};

TEST_F(PatchSweep, PositionTests)
{
	const PositionCase cases[] = {
		{"box over the flat patch", 64, 64, 88.2f, false, 0, false},
		{"box touching it", 64, 64, 88, false, 0, true},
		{"box straddling it", 64, 64, 70, false, 0, true},
		{"box whose head is in it", 64, 64, 32.5f, false, 0, true},
		{"box wholly below it", 64, 64, 31.5f, false, 0, false},
		{"box beside it", 150, 64, 70, false, 0, false},
		{"box overlapping its edge", 140, 64, 70, false, 0, true},
		// zero-size boxes at rest are tested as boxes, not skipped as points
		{"point on the plane", 64, 64, 64, true, 0, true},
		{"point just above", 64, 64, 64.5f, true, 0, false},
		{"point just below", 64, 64, 63.5f, true, 0, false},
		{"capsule over the flat patch", 64, 64, 88.2f, false, 1, false},
		{"capsule straddling it", 64, 64, 70, false, 1, true},
		{"capsule in the arch's peak", 320, 64, 80, false, 1, true},
		{"capsule clear over the peak", 320, 64, 95, false, 1, false},
		{"box in the arch's slope", 280, 64, 50, false, 0, true},
		{"box clear over the arch", 280, 64, 120, false, 0, false},
	};
	const vec3_t zero = {0, 0, 0};
	for (const PositionCase &c : cases) {
		const vec3_t p = {c.x, c.y, c.z};
		TraceResult tr = c.zeroSize ? Sweep(p, p, zero, zero) : Sweep(p, p, kPlayerMins, kPlayerMaxs, c.capsule);
		EXPECT_EQ(tr.startsolid, c.solid ? 1 : 0) << c.name;
		EXPECT_EQ(tr.allsolid, c.solid ? 1 : 0) << c.name;
		EXPECT_EQ(tr.fraction, c.solid ? 0 : 1) << c.name;
	}
}

// The routines straight against one built surface, with a work record as
// the trace sets it up.
class PatchCollideDirect : public CollisionTest {
protected:
	void SetUp() override
	{
		CollisionTest::SetUp();
		Load(PatchMap());  // registers the collision variables
		auto points = FlatPoints();
		pc = CM_GeneratePatchCollide(3, 3, reinterpret_cast<const vec3_t *>(points.data()));
		Cvar_Set("cm_playerCurveClip", "1");
	}
	TraceWork Work(const vec3_t start, const vec3_t end, float half)
	{
		TraceWork tw;
		memset(&tw, 0, sizeof(tw));
		tw.trace.fraction = 1;
		VectorCopy(start, tw.start);
		VectorCopy(end, tw.end);
		for (int i = 0; i < 3; i++) {
			tw.size[0][i] = -half;
			tw.size[1][i] = half;
			tw.bounds[0][i] = std::min(start[i], end[i]) - half;
			tw.bounds[1][i] = std::max(start[i], end[i]) + half;
		}
		for (int s = 0; s < 8; s++)
			for (int i = 0; i < 3; i++)
				tw.offsets[s][i] = (s >> i) & 1 ? tw.size[1][i] : tw.size[0][i];
		tw.isPoint = half == 0;
		return tw;
	}
	PatchCollide *pc = nullptr;
};

TEST_F(PatchCollideDirect, BoundsTestComesFirst)
{
	const vec3_t s = {64, 64, 100}, e = {64, 64, 0};
	TraceWork tw = Work(s, e, 8);
	CM_TraceThroughPatchCollide(&tw, pc);
	EXPECT_FLOAT_EQ(tw.trace.fraction, (100 - 8 - 64 - 0.125f) / 100);

	// the same sweep against the same facets, the surface's bounds moved
	// away by more than the margin: the facets are never reached
	PatchCollide moved = *pc;
	moved.bounds[0][2] = moved.bounds[1][2] = 100 + 8 + 0.2f;
	moved.bounds[1][2] += 10;
	tw = Work(s, e, 8);
	CM_TraceThroughPatchCollide(&tw, &moved);
	EXPECT_EQ(tw.trace.fraction, 1);
	// within the 0.125 margin they still are
	moved.bounds[0][2] = 100 + 8 + 0.1f;
	tw = Work(s, e, 8);
	CM_TraceThroughPatchCollide(&tw, &moved);
	EXPECT_LT(tw.trace.fraction, 1);
}

TEST_F(PatchCollideDirect, OnlyASoonerHitLowersTheFraction)
{
	const vec3_t s = {64, 64, 100}, e = {64, 64, 0};
	TraceWork tw = Work(s, e, 0);
	tw.trace.fraction = 0.2f;  // something nearer was found already
	CM_TraceThroughPatchCollide(&tw, pc);
	EXPECT_EQ(tw.trace.fraction, 0.2f);
	tw = Work(s, e, 0);
	tw.trace.plane.type = 7;
	tw.trace.plane.signbits = 5;
	CM_TraceThroughPatchCollide(&tw, pc);
	EXPECT_FLOAT_EQ(tw.trace.fraction, (36 - 0.125f) / 100);
	EXPECT_EQ(tw.trace.plane.dist, 64);
	EXPECT_EQ(tw.trace.plane.normal[2], 1);
	// type and sign bits of the result's plane stay as they were
	EXPECT_EQ(tw.trace.plane.type, 7);
	EXPECT_EQ(tw.trace.plane.signbits, 5);
}

TEST_F(PatchCollideDirect, PointSweepAloneNeedsCurveClipAndAPoint)
{
	const vec3_t s = {64, 64, 100}, e = {64, 64, 0};
	TraceWork tw = Work(s, e, 8);
	CM_TracePointThroughPatchCollide(&tw, pc);
	EXPECT_EQ(tw.trace.fraction, 1);  // not a point
	tw = Work(s, e, 0);
	CM_TracePointThroughPatchCollide(&tw, pc);
	EXPECT_FLOAT_EQ(tw.trace.fraction, (36 - 0.125f) / 100);
	// a point starting an epsilon above the surface stops at once
	const vec3_t close = {64, 64, 64.05f};
	tw = Work(close, e, 0);
	CM_TracePointThroughPatchCollide(&tw, pc);
	EXPECT_EQ(tw.trace.fraction, 0);
}

TEST_F(PatchCollideDirect, PositionTestSkipsMarkedPoints)
{
	const vec3_t on = {64, 64, 64};
	TraceWork tw = Work(on, on, 0);
	EXPECT_FALSE(CM_PositionTestInPatchCollide(&tw, pc));
	tw.isPoint = 0;
	EXPECT_TRUE(CM_PositionTestInPatchCollide(&tw, pc));
}

struct FacetPlaneCase {
	const char *name;
	float d1, d2;        // start and end distances from the plane
	float enter, leave;  // fractions handed in
	bool result;
	float enterOut, leaveOut;
	bool hit;
};

TEST(CheckFacetPlane, Cases)
{
	const float e = SURFACE_CLIP_EPSILON;
	const FacetPlaneCase cases[] = {
		{"in front all the way", 10, 5, -1, 1, false, -1, 1, false},
		{"ends within the epsilon but moving away", 10, 11, -1, 1, false, -1, 1, false},
		{"in front, ending an epsilon short", 10, e, -1, 1, false, -1, 1, false},
		{"behind all the way", -10, -5, -1, 1, true, -1, 1, false},
		{"ends on the plane from behind", -10, 0, -1, 1, true, -1, 1, false},
		{"entering", 10, -10, -1, 1, true, (10 - e) / 20, 1, true},
		{"entering from within the epsilon", 0.1f, -10, -1, 1, true, 0, 1, true},
		{"entering, but later planes already enter later", 10, -10, 0.9f, 1, true, 0.9f, 1, false},
		{"entering at the same fraction keeps the earlier plane", 10, -10, (10 - e) / 20, 1, true,
			(10 - e) / 20, 1, false},
		{"leaving", -10, 10, -1, 1, true, -1, (-10 + e) / -20, false},
		{"leaving later than another plane", -10, 10, -1, 0.1f, true, -1, 0.1f, false},
	};
	const float plane[4] = {0, 0, 1, 0};
	for (const FacetPlaneCase &c : cases) {
		const vec3_t s = {5, 5, c.d1}, en = {5, 5, c.d2};
		float enter = c.enter, leave = c.leave;
		bool hit = true;
		EXPECT_EQ(CM_CheckFacetPlane(plane, s, en, &enter, &leave, &hit), c.result) << c.name;
		EXPECT_FLOAT_EQ(enter, c.enterOut) << c.name;
		EXPECT_FLOAT_EQ(leave, c.leaveOut) << c.name;
		EXPECT_EQ(hit, c.hit) << c.name;
	}
}
