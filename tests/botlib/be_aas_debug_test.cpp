// Navigation debug drawing, seen through the import record: which lines and
// polygons the library asks the server for, in what order, colour and
// shape; its slots; bad area, face and edge numbers; faces past the
// server's point limit; server handles of 0; the cluster flood on a small
// stack; the reachability display and its cycle; the prediction's path.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "nav_scene.h"

using namespace nav_test;
using namespace botlib_harness;
using aas_test::Box;
using aas_test::Reach;
using kvjw_tools::BuildAasFile;

namespace {

using Point = std::array<float, 3>;

Point P(const float *v) { return {v[0], v[1], v[2]}; }

class DebugDrawTest : public NavTest {
protected:
	void SetUp() override
	{
		NavTest::SetUp();
		ASSERT_EQ(be->BotLibSetup(), BotLibOk);
		Forget();
	}
	// Clears what the library shows and what the harness saw.
	void Forget()
	{
		AAS_ClearShownDebugLines();
		AAS_ClearShownPolygons();
		HarnessState &h = Harness();
		h.lineShows.clear();
		h.polygons.clear();
		h.linesDeleted.clear();
		h.polygonsDeleted.clear();
		h.prints.clear();
	}
	void LoadFile(const AasFileDesc &d)
	{
		WriteAas("debug", BuildAasFile(d));
		ASSERT_EQ(be->BotLibLoadMap("debug"), BotLibOk);
		ASSERT_EQ(be->BotLibStartFrame(1.0f), BotLibOk);
		ASSERT_EQ(be->AAS_Initialized(), 1);
		Forget();
	}
	const std::vector<DebugLineRecord> &Lines() { return Harness().lineShows; }
	const std::vector<DebugPolygonRecord> &Polygons() { return Harness().polygons; }
	std::vector<int> Colors()
	{
		std::vector<int> c;
		for (const DebugLineRecord &l : Lines())
			c.push_back(l.color);
		return c;
	}
	Point Vertex(int edgenum, int side)
	{
		return P(aasworld.vertexes[aasworld.edges[std::abs(edgenum)].v[side]]);
	}
};

void ExpectLine(const DebugLineRecord &l, Point start, Point end, int color)
{
	for (int k = 0; k < 3; k++) {
		EXPECT_NEAR(l.start[k], start[size_t(k)], 1e-4f) << k;
		EXPECT_NEAR(l.end[k], end[size_t(k)], 1e-4f) << k;
	}
	EXPECT_EQ(l.color, color);
}

// Two boxes side by side along x sharing one face, one cluster.
AasFileDesc TwoBoxes()
{
	AasFileDesc d;
	d.areas.push_back(Box(0, 0, 0, 64, 64, 64, 1));
	d.areas.push_back(Box(64, 0, 0, 128, 64, 64, 1));
	d.reachabilities = {Reach(1, 2), Reach(2, 1)};
	return d;
}

} // namespace

TEST_F(DebugDrawTest, LineSlotsFillUpAndComeBackAfterAClear)
{
	const vec3_t a = {1, 2, 3}, b = {4, 5, 6};
	for (int i = 0; i < 1024; i++)
		ASSERT_EQ(AAS_DebugLine(a, b, 2), 1) << i;
	// every slot holds a shown line: the next one is not drawn
	EXPECT_EQ(AAS_DebugLine(a, b, 2), 0);
	ASSERT_EQ(Lines().size(), 1024u);
	EXPECT_EQ(Harness().linesCreated, 1024);
	ExpectLine(Lines().back(), {1, 2, 3}, {4, 5, 6}, 2);
	AAS_ClearShownDebugLines();
	ASSERT_EQ(Harness().linesDeleted.size(), 1024u);
	for (int i = 0; i < 1024; i++)
		EXPECT_EQ(Harness().linesDeleted[size_t(i)], i + 1);
	// the first slot takes a new line from the server
	ASSERT_EQ(AAS_DebugLine(b, a, 5), 1);
	EXPECT_EQ(Harness().linesCreated, 1025);
	EXPECT_EQ(Lines().back().handle, 1025);
	Harness().linesDeleted.clear();
	AAS_ClearShownDebugLines();
	EXPECT_EQ(Harness().linesDeleted, std::vector<int>{1025});
}

TEST_F(DebugDrawTest, PermanentLinesAreNeverDeleted)
{
	const vec3_t o = {10, 20, 30};
	AAS_DrawPermanentCross(o, 8, 4);
	// each arm once through a slot and once as a permanent line
	ASSERT_EQ(Lines().size(), 6u);
	for (int arm = 0; arm < 3; arm++) {
		Point s = {10, 20, 30}, e = {10, 20, 30};
		s[size_t(arm)] += 8;
		e[size_t(arm)] -= 8;
		ExpectLine(Lines()[size_t(2 * arm)], s, e, 4);
		ExpectLine(Lines()[size_t(2 * arm + 1)], s, e, 4);
	}
	AAS_ClearShownDebugLines();
	// only the three slot lines go
	std::vector<int> slotHandles = {Lines()[0].handle, Lines()[2].handle, Lines()[4].handle};
	EXPECT_EQ(Harness().linesDeleted, slotHandles);
}

TEST_F(DebugDrawTest, NoServerSlotMeansNothingIsShown)
{
	LoadFile(TwoBoxes());
	const vec3_t a = {0, 0, 0}, b = {1, 1, 1};
	// the server has two line slots left and no polygon slot
	Harness().lineHandleLimit = Harness().linesCreated + 2;
	Harness().polygonHandleLimit = Harness().polygonsCreated;
	EXPECT_EQ(AAS_DebugLine(a, b, 1), 1);
	AAS_PermanentLine(a, b, 2);
	EXPECT_EQ(AAS_DebugLine(a, b, 3), 0);
	AAS_PermanentLine(a, b, 4);
	AAS_ShowFacePolygon(1, 1, 0);
	// two lines shown, none with handle 0, no polygon
	ASSERT_EQ(Lines().size(), 2u);
	for (const DebugLineRecord &l : Lines())
		EXPECT_NE(l.handle, 0);
	EXPECT_TRUE(Polygons().empty());
	// an area's outline stops at the first line the server cannot give
	Harness().lineHandleLimit = Harness().linesCreated + 5;
	AAS_ShowArea(1, 0);
	EXPECT_EQ(Lines().size(), 7u);
	// the slot that got no handle takes one once the server has one again
	Harness().lineHandleLimit = 1 << 30;
	Harness().polygonHandleLimit = 1 << 30;
	EXPECT_EQ(AAS_DebugLine(a, b, 3), 1);
	AAS_ShowFacePolygon(1, 1, 0);
	EXPECT_EQ(Polygons().size(), 1u);
	// nothing was handed out as 0, so nothing is deleted as 0
	AAS_ClearShownDebugLines();
	AAS_ClearShownPolygons();
	EXPECT_EQ(Harness().linesDeleted.size(), 7u);  // the slot lines, not the permanent one
	for (int h : Harness().linesDeleted)
		EXPECT_NE(h, 0);
	EXPECT_EQ(Harness().polygonsDeleted, std::vector<int>{Polygons()[0].handle});
}

TEST_F(DebugDrawTest, CrossesArrowsPlaneCrossesAndBoxes)
{
	const vec3_t o = {100, 200, 300};
	AAS_DrawCross(o, 4, 3);
	ASSERT_EQ(Lines().size(), 3u);
	ExpectLine(Lines()[0], {104, 200, 300}, {96, 200, 300}, 3);
	ExpectLine(Lines()[1], {100, 204, 300}, {100, 196, 300}, 3);
	ExpectLine(Lines()[2], {100, 200, 304}, {100, 200, 296}, 3);
	Forget();

	struct ArrowCase {
		const char *what;
		Point start, end, head1, head2;
	} arrows[] = {
		// straight up: the head lines lie along x
		{"up", {0, 0, 0}, {0, 0, 100}, {6, 0, 94}, {-6, 0, 94}},
		{"down", {0, 0, 100}, {0, 0, 0}, {6, 0, 6}, {-6, 0, 6}},
		// level along x: across is dir x (0, 0, 1) = (0, -1, 0)
		{"along x", {0, 0, 0}, {100, 0, 0}, {94, -6, 0}, {94, 6, 0}},
	};
	for (const ArrowCase &c : arrows) {
		SCOPED_TRACE(c.what);
		AAS_DrawArrow(c.start.data(), c.end.data(), 2, 5);
		ASSERT_EQ(Lines().size(), 3u);
		ExpectLine(Lines()[0], c.start, c.end, 2);
		ExpectLine(Lines()[1], c.head1, c.end, 5);
		ExpectLine(Lines()[2], c.head2, c.end, 5);
		Forget();
	}

	struct PlaneCase {
		const char *what;
		Point normal;
		float dist;
		int type;
		Point l1s, l1e, l2s, l2e;
	} planes[] = {
		// a floor at z 10: the cross lies in x and y
		{"axial z", {0, 0, 1}, 10, 2, {4, 14, 10}, {16, 26, 10}, {16, 14, 10}, {4, 26, 10}},
		// a wall x = 40: the cross lies in y and z
		{"axial x", {1, 0, 0}, 40, 0, {40, 14, 24}, {40, 26, 36}, {40, 26, 24}, {40, 14, 36}},
		// a slope 0.6 x + 0.8 z = 16 solved for z at each end
		{"slope", {0.6f, 0, 0.8f}, 16, 5, {4, 14, (16 - 2.4f) / 0.8f}, {16, 26, (16 - 9.6f) / 0.8f},
			{16, 14, (16 - 9.6f) / 0.8f}, {4, 26, (16 - 2.4f) / 0.8f}},
	};
	const vec3_t point = {10, 20, 30};
	for (const PlaneCase &c : planes) {
		SCOPED_TRACE(c.what);
		AAS_DrawPlaneCross(point, c.normal.data(), c.dist, c.type, 4);
		ASSERT_EQ(Lines().size(), 2u);
		ExpectLine(Lines()[0], c.l1s, c.l1e, 4);
		ExpectLine(Lines()[1], c.l2s, c.l2e, 4);
		Forget();
	}
	// a damaged plane: a negative type, a normal without its axis part
	const vec3_t flat = {0, 0, 1}, none = {1, 0, 0};
	AAS_DrawPlaneCross(point, flat, 10, -1, 4);  // -1 is z
	ASSERT_EQ(Lines().size(), 2u);
	EXPECT_EQ(Lines()[0].start[2], 10.0f);
	Forget();
	AAS_DrawPlaneCross(point, none, 10, 2, 4);
	EXPECT_TRUE(Lines().empty());

	// a box: upper ring, lower ring and uprights corner by corner
	const vec3_t origin = {10, 20, 30}, mins = {-1, -2, -3}, maxs = {1, 2, 3};
	AAS_ShowBoundingBox(origin, mins, maxs);
	ASSERT_EQ(Lines().size(), 12u);
	const Point up[4] = {{11, 22, 33}, {9, 22, 33}, {9, 18, 33}, {11, 18, 33}};
	const Point lo[4] = {{11, 22, 27}, {9, 22, 27}, {9, 18, 27}, {11, 18, 27}};
	for (int i = 0; i < 4; i++) {
		ExpectLine(Lines()[size_t(3 * i)], up[i], up[(i + 1) % 4], 1);
		ExpectLine(Lines()[size_t(3 * i + 1)], lo[i], lo[(i + 1) % 4], 1);
		ExpectLine(Lines()[size_t(3 * i + 2)], up[i], lo[i], 1);
	}
}

TEST_F(DebugDrawTest, FacesAndAreasInTheirColours)
{
	LoadFile(TwoBoxes());
	// area 1's ground face: four edges in 1, 2, 3, 4, then its 20-unit normal
	int ground = 0;
	const AasArea &area1 = aasworld.areas[1];
	for (int i = 0; i < area1.numfaces; i++) {
		int f = std::abs(aasworld.faceindex[area1.firstface + i]);
		if (aasworld.faces[f].faceflags & FACE_GROUND)
			ground = f;
	}
	ASSERT_GT(ground, 0);
	const AasFace &face = aasworld.faces[ground];
	ASSERT_EQ(face.numedges, 4);
	AAS_ShowFace(ground);
	ASSERT_EQ(Lines().size(), 5u);
	for (int i = 0; i < 4; i++) {
		int e = aasworld.edgeindex[face.firstedge + i];
		ExpectLine(Lines()[size_t(i)], Vertex(e, 0), Vertex(e, 1), i + 1);
	}
	Point base = Vertex(aasworld.edgeindex[face.firstedge], 0), tip = base;
	for (int k = 0; k < 3; k++)
		tip[size_t(k)] += 20 * aasworld.planes[face.planenum].normal[k];
	ExpectLine(Lines()[4], base, tip, 1);
	EXPECT_NEAR(std::fabs(Lines()[4].end[2] - Lines()[4].start[2]), 20.0f, 1e-4f);
	Forget();

	// a box area: its 12 distinct edges in 1, 3, 2, 4 over and over
	AAS_ShowArea(1, 0);
	std::vector<int> cycle;
	for (int i = 0; i < 12; i++)
		cycle.push_back((int[]){1, 3, 2, 4}[i % 4]);
	EXPECT_EQ(Colors(), cycle);
	for (size_t i = 0; i < Lines().size(); i++)
		for (size_t j = 0; j < i; j++)
			EXPECT_FALSE(P(Lines()[i].start) == P(Lines()[j].start) && P(Lines()[i].end) == P(Lines()[j].end));
	Forget();
	// ground faces only: the floor's four
	AAS_ShowArea(2, 1);
	EXPECT_EQ(Colors(), (std::vector<int>{1, 3, 2, 4}));
	for (const DebugLineRecord &l : Lines()) {
		EXPECT_EQ(l.start[2], 0.0f);
		EXPECT_EQ(l.end[2], 0.0f);
	}
	Forget();

	// a face polygon: v[0] of each positive entry, v[1] of each negative
	// one, reversed when flipped
	AAS_ShowFacePolygon(ground, 3, 0);
	AAS_ShowFacePolygon(ground, 3, 1);
	ASSERT_EQ(Polygons().size(), 2u);
	std::vector<Point> want;
	for (int i = 0; i < 4; i++) {
		int e = aasworld.edgeindex[face.firstedge + i];
		want.push_back(Vertex(e, e < 0 ? 1 : 0));
	}
	EXPECT_EQ(Polygons()[0].points, want);
	EXPECT_EQ(Polygons()[0].color, 3);
	std::vector<Point> reversed(want.rbegin(), want.rend());
	EXPECT_EQ(Polygons()[1].points, reversed);
	Forget();

	// each area's polygons: the shared face is area 1's front, so area 2
	// shows it flipped
	AAS_ShowAreaPolygons(1, 2, 0);
	ASSERT_EQ(Polygons().size(), 6u);
	std::vector<DebugPolygonRecord> first = Polygons();
	Forget();
	AAS_ShowAreaPolygons(2, 2, 0);
	ASSERT_EQ(Polygons().size(), 6u);
	int sharedFace = 0;
	for (int i = 0; i < aasworld.areas[2].numfaces; i++)
		if (aasworld.faceindex[aasworld.areas[2].firstface + i] < 0)
			sharedFace = i;
	const std::vector<Point> &seenFrom2 = Polygons()[size_t(sharedFace)].points;
	bool found = false;
	for (const DebugPolygonRecord &p : first)
		if (std::vector<Point>(p.points.rbegin(), p.points.rend()) == seenFrom2)
			found = true;
	EXPECT_TRUE(found);
}

TEST_F(DebugDrawTest, BadNumbersAreReportedAndNeverRead)
{
	LoadFile(TwoBoxes());
	const int areas = aasworld.numareas, faces = aasworld.numfaces;
	struct Case {
		const char *what;
		void (*draw)(int);
		int number;
		std::string message;
	} cases[] = {
		{"face -1", [](int n) { AAS_ShowFace(n); }, -1, "facenum -1 out of range\n"},
		{"face past the table", [](int n) { AAS_ShowFace(n); }, faces, "facenum " + std::to_string(faces) + " out of range\n"},
		{"polygon of a face past the table", [](int n) { AAS_ShowFacePolygon(n, 1, 0); }, faces + 7,
			"facenum " + std::to_string(faces + 7) + " out of range\n"},
		{"area -1", [](int n) { AAS_ShowArea(n, 0); }, -1,
			"area -1 out of range [0, " + std::to_string(areas) + "]\n"},
		{"area past the table", [](int n) { AAS_ShowArea(n, 1); }, areas,
			"area " + std::to_string(areas) + " out of range [0, " + std::to_string(areas) + "]\n"},
		{"area polygons", [](int n) { AAS_ShowAreaPolygons(n, 1, 0); }, 100000,
			"area 100000 out of range [0, " + std::to_string(areas) + "]\n"},
		{"reachable areas", [](int n) { AAS_ShowReachableAreas(n); }, -5,
			"area -5 out of range [0, " + std::to_string(areas) + "]\n"},
		{"reachability into no area", [](int n) {
			 AasReachability r{};
			 r.areanum = n;
			 AAS_ShowReachability(&r);
		 }, 123456, "area 123456 out of range [0, " + std::to_string(areas) + "]\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		c.draw(c.number);
		EXPECT_EQ(PrintedOfType(BotPrintError), c.message);
		EXPECT_TRUE(Polygons().empty());
		Forget();
	}

	// an edge number past the table inside a face: that edge is reported
	// and skipped, the others are drawn
	const AasFace &face = aasworld.faces[1];
	int saved = aasworld.edgeindex[face.firstedge + 1];
	aasworld.edgeindex[face.firstedge + 1] = -(aasworld.numedges + 3);
	std::string message = "edgenum " + std::to_string(aasworld.numedges + 3) + " out of range\n";
	AAS_ShowFace(1);
	EXPECT_EQ(Colors(), (std::vector<int>{1, 3, 4, 1}));  // the second edge's colour is skipped
	EXPECT_EQ(PrintedOfType(BotPrintError), message);
	Forget();
	AAS_ShowFacePolygon(1, 1, 0);
	ASSERT_EQ(Polygons().size(), 1u);
	EXPECT_EQ(Polygons()[0].points.size(), 3u);
	Forget();
	// the edge still comes once through the other face that has it
	AAS_ShowArea(1, 0);
	EXPECT_EQ(Lines().size(), 12u);
	EXPECT_NE(PrintedOfType(BotPrintError).find(message), std::string::npos);
	aasworld.edgeindex[face.firstedge + 1] = saved;
}

TEST_F(DebugDrawTest, APolygonHoldsAtMostTheServersPoints)
{
	LoadFile(TwoBoxes());
	// a face of 200 edges, its entries cycling over the file's edges
	std::vector<AasEdgeIndex> index(200);
	for (int i = 0; i < 200; i++)
		index[size_t(i)] = (i % 2 ? -1 : 1) * (1 + i % (aasworld.numedges - 1));
	AasEdgeIndex *savedIndex = aasworld.edgeindex;
	int savedSize = aasworld.edgeindexsize;
	AasFace savedFace = aasworld.faces[1];
	aasworld.edgeindex = index.data();
	aasworld.edgeindexsize = 200;
	aasworld.faces[1].firstedge = 0;
	aasworld.faces[1].numedges = 200;
	for (int flip = 0; flip < 2; flip++) {
		AAS_ShowFacePolygon(1, 2, flip);
		ASSERT_EQ(Polygons().size(), 1u);
		const std::vector<Point> &pts = Polygons()[0].points;
		ASSERT_EQ(pts.size(), 128u);
		// the first 128 in drawing order
		int e0 = index[flip ? 199 : 0], e127 = index[flip ? 72 : 127];
		EXPECT_EQ(pts.front(), Vertex(e0, e0 < 0 ? 1 : 0));
		EXPECT_EQ(pts.back(), Vertex(e127, e127 < 0 ? 1 : 0));
		Forget();
	}
	// a face whose range runs past the index lump reads none of it
	aasworld.faces[1].firstedge = 150;
	AAS_ShowFace(1);
	EXPECT_EQ(Lines().size(), 51u);  // the 50 edges inside, then the normal
	Forget();
	aasworld.edgeindex = savedIndex;
	aasworld.edgeindexsize = savedSize;
	aasworld.faces[1] = savedFace;
	// a polygon asked for directly is cut the same way
	std::vector<float> many(3 * 300, 1.0f);
	AAS_ShowPolygon(4, 300, reinterpret_cast<const vec3_t *>(many.data()));
	ASSERT_EQ(Polygons().size(), 1u);
	EXPECT_EQ(Polygons()[0].points.size(), 128u);
}

TEST_F(DebugDrawTest, FloodStaysInTheClusterAndOutOfViewPortals)
{
	// 1-2-3 in cluster 1, 4 a view portal of cluster 1, 5 beyond it; 6 in
	// cluster 2 past a cluster portal 7 on area 3's far side
	AasFileDesc d;
	d.areas.push_back(Box(0, 0, 0, 64, 64, 64, 1));
	d.areas.push_back(Box(64, 0, 0, 128, 64, 64, 1));
	d.areas.push_back(Box(128, 0, 0, 192, 64, 64, 1));
	kvjw_tools::AasBoxDesc view = Box(0, 64, 0, 64, 128, 64, 1);
	view.contents = AREACONTENTS_VIEWPORTAL;
	d.areas.push_back(view);
	d.areas.push_back(Box(0, 128, 0, 64, 192, 64, 1));
	d.areas.push_back(Box(208, 0, 0, 272, 64, 64, 2));
	kvjw_tools::AasBoxDesc portal = Box(192, 0, 0, 208, 64, 64);
	portal.portal = true;
	portal.frontcluster = 1;
	portal.backcluster = 2;
	d.areas.push_back(portal);
	d.reachabilities = {Reach(1, 2), Reach(2, 3), Reach(3, 7), Reach(7, 6), Reach(1, 4), Reach(4, 5)};
	LoadFile(d);
	const vec3_t inArea1 = {32, 32, 32};
	ASSERT_EQ(AAS_PointAreaNum(inArea1), 1);
	AAS_FloodAreas(inArea1);
	// each drawn area shows one ground polygon in colour 1; the start area
	// comes round once more from its neighbour, as it is not marked first
	std::vector<float> floorsAt;
	for (const DebugPolygonRecord &p : Polygons()) {
		EXPECT_EQ(p.color, 1);
		ASSERT_EQ(p.points.size(), 4u);
		EXPECT_EQ(p.points[0][2], 0.0f);
		float x = 1e9f, y = 1e9f;
		for (const Point &q : p.points) {
			x = std::min(x, q[0]);
			y = std::min(y, q[1]);
		}
		floorsAt.push_back(x + 1000 * y);
	}
	// areas 1, 2, 1 again, 3 (depth first), never 4, 5, 6 or 7
	EXPECT_EQ(floorsAt, (std::vector<float>{0, 64, 0, 128}));
	// a point in no area floods nothing
	Forget();
	const vec3_t outside = {-500, -500, -500};
	AAS_FloodAreas(outside);
	EXPECT_TRUE(Polygons().empty());
}

TEST_F(DebugDrawTest, AFloodOfAHugeClusterDoesNotExhaustASmallStack)
{
	constexpr int kCount = 20000;
	aas_test::Chain c = aas_test::MakeChain(kCount, kCount + 1, 5);
	LoadFile(c.desc);
	const vec3_t origin = {24, 32, 32};
	ASSERT_EQ(AAS_PointAreaNum(origin), 1);
	ASSERT_TRUE(aas_test::RunWithStack(256 * 1024, [&] { AAS_FloodAreas(origin); }));
	// every polygon slot is used, the server saw each once
	EXPECT_EQ(Polygons().size(), 8192u);
	EXPECT_EQ(Polygons().back().points[0][2], 0.0f);
}

TEST_F(DebugDrawTest, ReachableAreasCycleEveryOneAndAHalfSeconds)
{
	AasFileDesc d;
	for (int i = 0; i < 4; i++)
		d.areas.push_back(Box(float(i) * 64, 0, 0, float(i) * 64 + 64, 64, 64, 1));
	for (int to = 2; to <= 4; to++) {
		kvjw_tools::AasReachDesc r = Reach(1, to);
		r.start[1] = 10;
		r.end[0] = float(to) * 100;
		d.reachabilities.push_back(r);
	}
	d.reachabilities.push_back(Reach(2, 1));
	LoadFile(d);
	// the reachability shown at each time, by its arrow's end x
	struct Step {
		float time;
		int area;
		float shownEnd;
		bool changed;
	} steps[] = {
		{1000.0f, 1, 200, true}, {1000.5f, 1, 200, false}, {1001.4f, 1, 200, false}, {1001.6f, 1, 300, true},
		{1003.2f, 1, 400, true}, {1004.8f, 1, 200, true},  // wrapped to the first
		{1005.0f, 2, 200, false},  // another area: its first comes at the next change
		{1006.5f, 2, 1, true}, {1008.1f, 2, 1, true},
	};
	for (const Step &s : steps) {
		SCOPED_TRACE(s.time);
		ASSERT_EQ(be->BotLibStartFrame(s.time), BotLibOk);
		AAS_ShowReachableAreas(s.area);
		// the destination's ground polygon in colour 5, then the arrow
		ASSERT_EQ(Polygons().size(), 1u);
		EXPECT_EQ(Polygons()[0].color, 5);
		ASSERT_EQ(Lines().size(), 3u);
		EXPECT_EQ(Lines()[0].end[0], s.shownEnd);
		EXPECT_EQ(Colors(), (std::vector<int>{3, 4, 4}));
		EXPECT_EQ(Printed(), s.changed ? "\n" : "");
		Forget();
	}
	// an area without reachabilities shows nothing
	ASSERT_EQ(be->BotLibStartFrame(1010.0f), BotLibOk);
	AAS_ShowReachableAreas(3);
	EXPECT_TRUE(Lines().empty());
	EXPECT_TRUE(Polygons().empty());
}

TEST_F(DebugDrawTest, ReachabilitiesShowTheirPredictedPaths)
{
	LoadScene(HeightsScene());
	Forget();
	struct Case {
		const char *what;
		int type, area;
		Point start, end;
		int face, edge;
		bool path, cross;
	} cases[] = {
		{"walk: arrow only", TRAVEL_WALK, STEP, {200, 0, 24}, {300, 0, 40}, 0, 0, false, false},
		{"jump: path and the run-up cross", TRAVEL_JUMP, LEDGE, {220, 128, 24}, {300, 128, 80}, 0, 0, true, true},
		{"walk off a ledge: path", TRAVEL_WALKOFFLEDGE, PIT, {10, 0, 24}, {-40, 0, -200}, 0, 0, true, false},
		{"rocket jump: path", TRAVEL_ROCKETJUMP, LEDGE, {200, 128, 24}, {300, 128, 80}, 0, 0, true, false},
		{"jump pad: path from the stored speeds", TRAVEL_JUMPPAD, STEP, {128, 0, 24}, {300, 0, 40}, 400, 150, true,
			false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		AasReachability r{};
		r.areanum = c.area;
		r.traveltype = c.type;
		r.facenum = c.face;
		r.edgenum = c.edge;
		memcpy(r.start, c.start.data(), sizeof(vec3_t));
		memcpy(r.end, c.end.data(), sizeof(vec3_t));
		AAS_ShowReachability(&r);
		ASSERT_FALSE(Polygons().empty());
		for (const DebugPolygonRecord &p : Polygons())
			EXPECT_EQ(p.color, 5);
		ASSERT_GE(Lines().size(), 3u);
		ExpectLine(Lines()[0], c.start, c.end, 3);
		size_t pathLines = 0;
		for (size_t i = 3; i < Lines().size(); i++)
			pathLines += Lines()[i].color == 1;
		EXPECT_EQ(pathLines > 0, c.path);
		if (!c.path) {
			EXPECT_EQ(Lines().size(), 3u);
		}
		if (c.cross) {
			// the last three: a cross of size 4 in colour 3 about one point
			ASSERT_GE(Lines().size(), 6u);
			const DebugLineRecord *arm = &Lines()[Lines().size() - 3];
			for (int k = 0; k < 3; k++) {
				EXPECT_EQ(arm[k].color, 3);
				EXPECT_NEAR(arm[k].start[k] - arm[k].end[k], 8.0f, 1e-4f);
				for (int j = 0; j < 3; j++)
					EXPECT_NEAR((arm[k].start[j] + arm[k].end[j]) / 2, (arm[0].start[j] + arm[0].end[j]) / 2, 1e-4f);
			}
		}
		if (c.path) {
			// the path starts at the start, a quarter unit up
			const DebugLineRecord &first = Lines()[3];
			ExpectLine(first, {c.start[0], c.start[1], c.start[2] + 0.25f}, P(first.end), 1);
		}
		if (c.type == TRAVEL_JUMPPAD) {
			// the launch goes along the start-to-end direction and up at 400
			const DebugLineRecord &first = Lines()[3];
			EXPECT_GT(first.end[0] - first.start[0], 0.0f);
			EXPECT_NEAR(first.end[1], first.start[1], 1e-3f);
			EXPECT_GT(first.end[2] - first.start[2], 30.0f);
		}
		Forget();
	}
}

TEST_F(DebugDrawTest, PredictionDrawsItsPathAndItsSteps)
{
	LoadScene(HeightsScene());
	Forget();
	// a walk onto the 16-unit step, drawn
	const vec3_t low = {200, 0, 24}, east = {300, 0, 0}, still = {0, 0, 0};
	PredictedMovement m;
	ASSERT_EQ(be->AAS_PredictClientMovement(&m, -1, low, PRESENCE_NORMAL, 1, east, still, 0, 4, 0.1f, 0, 0, 1), 1);
	ASSERT_FALSE(Lines().empty());
	ExpectLine(Lines()[0], {200, 0, 24.25f}, P(Lines()[0].end), 1);
	// the lines join up: each starts where the last ended, and the rise of
	// the step is one upright line in colour 3
	int rises = 0;
	for (size_t i = 1; i < Lines().size(); i++) {
		const DebugLineRecord &l = Lines()[i];
		EXPECT_EQ(P(l.start), P(Lines()[i - 1].end)) << i;
		if (l.color == 3) {
			rises++;
			EXPECT_EQ(l.start[0], l.end[0]);
			EXPECT_EQ(l.start[1], l.end[1]);
			EXPECT_NEAR(l.end[2] - l.start[2], 16.0f, 0.5f);
		} else {
			EXPECT_EQ(l.color, 1);
		}
	}
	EXPECT_EQ(rises, 1);
	EXPECT_NEAR(Lines().back().end[2], m.endpos[2], 1e-4f);
	// without the flag nothing is drawn
	Forget();
	ASSERT_EQ(be->AAS_PredictClientMovement(&m, -1, low, PRESENCE_NORMAL, 1, east, still, 0, 4, 0.1f, 0, 0, 0), 1);
	EXPECT_TRUE(Lines().empty());
	// the test prediction clears what was drawn before drawing its own
	const vec3_t a = {0, 0, 0};
	AAS_DebugLine(a, a, 2);
	int before = Harness().linesCreated;
	const vec3_t dir = {1, 0, 0};
	AAS_TestMovementPrediction(-1, low, dir);
	EXPECT_EQ(Harness().linesDeleted, std::vector<int>{before});
	EXPECT_GT(Lines().size(), 2u);
}
