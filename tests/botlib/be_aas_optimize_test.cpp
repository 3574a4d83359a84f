// Stripping the navigation world down to its ladder faces before it is
// written: what survives, how numbers are remapped, and that the run-time
// ladder test answers the same afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <vector>

#include "aas_fixture.h"

using namespace aas_test;
using namespace botlib_harness;
using kvjw_tools::BuildAasFile;

namespace {

// Checks AAS_Optimize from two sides. The first fixture loads small built worlds, calls it
// directly and inspects the lumps left in the global aasworld: counts, signs, remapped face and
// edge numbers, and vertex references. The second fixture goes through the library instead: it
// loads a map, has it rewritten in stripped form, loads that file again and compares routes,
// ladder tests and reachabilities with the first load. Since AAS_Optimize changes aasworld in
// place, whatever a test compares against must be copied before the call.
class AasOptimizeTest : public AasTest {
protected:
	void LoadRooms(const AasFileDesc &desc)
	{
		WriteAas("rooms", BuildAasFile(desc));
		ASSERT_EQ(Load("rooms"), BotLibOk);
		// Drops what the load printed, so a later Printed() holds only the output of the calls
		// under test.
		Harness().prints.clear();
	}
};

// Area 1's -y side is a ladder; area 3 has no ladder.
AasFileDesc LadderRooms()
{
	AasFileDesc d = TwoRooms();
	d.areas[0].sideflags[2] = FACE_LADDER;
	return d;
}

// Returns the lowest face that has at least one of the given bits, or none of them when `with` is
// false. The search starts at 1 because face 0 is the placeholder, which leaves 0 free to mean
// that no face was found.
int FirstFaceWith(int flags, bool with)
{
	for (int i = 1; i < aasworld.numfaces; i++)
		if (((aasworld.faces[i].faceflags & flags) != 0) == with)
			return i;
	return 0;
}

} // namespace

TEST_F(AasOptimizeTest, AWorldWithoutLaddersKeepsOnlyThePlaceholders)
{
	LoadRooms(TwoRooms());
	std::vector<AasArea> before(aasworld.areas, aasworld.areas + aasworld.numareas);
	AAS_Optimize();
	EXPECT_EQ(Printed(), "AAS data optimized.\n");
	// Faces and edges are referred to by signed numbers and 0 has no sign, so slot 0 stays
	// reserved and an empty lump counts 1. Vertexes have no such slot and drop to 0.
	EXPECT_EQ(aasworld.numfaces, 1);
	EXPECT_EQ(aasworld.numedges, 1);
	EXPECT_EQ(aasworld.numvertexes, 0);
	EXPECT_EQ(aasworld.faceindexsize, 0);
	EXPECT_EQ(aasworld.edgeindexsize, 0);
	ASSERT_EQ(aasworld.numareas, int(before.size()));
	for (int i = 1; i < aasworld.numareas; i++) {
		EXPECT_EQ(aasworld.areas[i].numfaces, 0) << i;
		EXPECT_EQ(aasworld.areas[i].areanum, before[size_t(i)].areanum);
		for (int k = 0; k < 3; k++) {
			EXPECT_EQ(aasworld.areas[i].mins[k], before[size_t(i)].mins[k]);
			EXPECT_EQ(aasworld.areas[i].maxs[k], before[size_t(i)].maxs[k]);
			EXPECT_EQ(aasworld.areas[i].center[k], before[size_t(i)].center[k]);
		}
	}
}

TEST_F(AasOptimizeTest, ReachabilityFaceAndEdgeNumbersAreRemappedExceptForLaunchKinds)
{
	LoadRooms(LadderRooms());
	int ladder = FirstFaceWith(FACE_LADDER, true);
	ASSERT_NE(ladder, 0);
	// area 3 touches nothing of area 1: neither its face nor its edge survives
	int plain = std::abs(aasworld.faceindex[aasworld.areas[3].firstface]);
	int plainedge = std::abs(aasworld.edgeindex[aasworld.faces[plain].firstedge]);
	// The sign is kept here, unlike for the plain edge: the expected value, the first entry of the
	// new edge index, carries the direction too.
	int ladderedge = aasworld.edgeindex[aasworld.faces[ladder].firstedge];
	struct Case {
		int traveltype, facenum, edgenum;
		bool kept;  // numbers left as they are
	};
	const Case cases[] = {
		{TRAVEL_WALK, plain, plainedge, false},
		{TRAVEL_WALK, -ladder, ladderedge, false},
		{TRAVEL_LADDER, ladder, -ladderedge, false},
		{TRAVEL_JUMPPAD, 250, 400, true},
		{TRAVEL_ELEVATOR, 7, 12345, true},
		{TRAVEL_FUNCBOB, 3, 99999, true},
		{TRAVEL_WALK, 1 << 30, -(1 << 30), false},  // beyond the lumps: 0
	};
	ASSERT_GE(aasworld.reachabilitysize, int(std::size(cases)) - 3);
	std::vector<AasReachability> reach(std::size(cases));
	for (size_t i = 0; i < std::size(cases); i++) {
		reach[i] = aasworld.reachability[0];
		reach[i].traveltype = cases[i].traveltype;
		reach[i].facenum = cases[i].facenum;
		reach[i].edgenum = cases[i].edgenum;
	}
	AasReachability *old = aasworld.reachability;
	int oldsize = aasworld.reachabilitysize;
	// The records are rewritten in place, so the test lends aasworld its own array. The old
	// pointer and size go back before the first ASSERT below, which could otherwise leave the test
	// with aasworld pointing into a destroyed vector.
	aasworld.reachability = reach.data();
	aasworld.reachabilitysize = int(reach.size());
	AAS_Optimize();
	aasworld.reachability = old;
	aasworld.reachabilitysize = oldsize;
	ASSERT_EQ(aasworld.numfaces, 2);
	// The placeholder plus the ladder's four edges.
	ASSERT_EQ(aasworld.numedges, 5);
	EXPECT_EQ(aasworld.numvertexes, 4);
	int newedge = aasworld.edgeindex[0];
	// In the order of the cases: dropped numbers become 0, kept ones take the new number with the
	// old sign (-ladder becomes -1), and the launch kinds stay untouched.
	const int want[][2] = {{0, 0}, {-1, newedge}, {1, -newedge}, {250, 400}, {7, 12345}, {3, 99999}, {0, 0}};
	for (size_t i = 0; i < std::size(cases); i++) {
		EXPECT_EQ(reach[i].facenum, want[i][0]) << i;
		EXPECT_EQ(reach[i].edgenum, want[i][1]) << i;
	}
}

TEST_F(AasOptimizeTest, ASharedLadderFaceIsCopiedOnceWithEachSign)
{
	LoadRooms(LadderRooms());
	int ladder = FirstFaceWith(FACE_LADDER, true);
	ASSERT_EQ(aasworld.faces[ladder].frontarea, 1);
	// area 3 sees the same face from behind
	aasworld.faceindex[aasworld.areas[3].firstface] = -ladder;
	AAS_Optimize();
	EXPECT_EQ(aasworld.numfaces, 2);
	ASSERT_EQ(aasworld.areas[1].numfaces, 1);
	ASSERT_EQ(aasworld.areas[3].numfaces, 1);
	EXPECT_EQ(aasworld.faceindex[aasworld.areas[1].firstface], 1);
	EXPECT_EQ(aasworld.faceindex[aasworld.areas[3].firstface], -1);
	EXPECT_EQ(aasworld.areas[2].numfaces, 0);
	// True exactly when the FACE_LADDER bit is already set, whatever the other flags are.
	EXPECT_EQ(aasworld.faces[1].faceflags, aasworld.faces[1].faceflags | FACE_LADDER);
	EXPECT_EQ(aasworld.faces[1].frontarea, 1);
	EXPECT_EQ(aasworld.faces[1].numedges, 4);
}

TEST_F(AasOptimizeTest, EveryVertexIsCopiedOnceEvenVertexZero)
{
	// every face a ladder: every old vertex, 0 included, is used by several
	// edges and must be copied once, within the old vertex count
	AasFileDesc d = LadderRooms();
	for (auto &area : d.areas)
		for (int &flags : area.sideflags)
			flags |= FACE_LADDER;
	LoadRooms(d);
	int oldvertexes = aasworld.numvertexes;
	std::vector<AasEdge> oldedges(aasworld.edges, aasworld.edges + aasworld.numedges);
	std::vector<AasVertex> oldpoints(oldvertexes);
	for (int i = 0; i < oldvertexes; i++)
		for (int k = 0; k < 3; k++)
			oldpoints[size_t(i)][k] = aasworld.vertexes[i][k];
	bool usesZero = false;
	for (const AasEdge &e : oldedges)
		usesZero |= e.v[0] == 0 || e.v[1] == 0;
	// Guards the scene itself: without an edge at vertex 0, the test would not cover a remap that
	// mistakes new number 0 for "not copied yet".
	ASSERT_TRUE(usesZero);
	// Collected through the edge index, so only edges that a face refers to count, and the set
	// holds a shared vertex once.
	std::set<int> used;
	for (int i = 0; i < aasworld.edgeindexsize; i++) {
		const AasEdge &e = oldedges[size_t(std::abs(aasworld.edgeindex[i]))];
		used.insert(e.v[0]);
		used.insert(e.v[1]);
	}
	AAS_Optimize();
	EXPECT_EQ(aasworld.numvertexes, int(used.size()));
	EXPECT_LE(aasworld.numvertexes, oldvertexes);
	// each surviving edge still joins points of the old world
	for (int i = 1; i < aasworld.numedges; i++)
		for (int k = 0; k < 2; k++) {
			ASSERT_GE(aasworld.edges[i].v[k], 0);
			ASSERT_LT(aasworld.edges[i].v[k], aasworld.numvertexes);
			const float *p = aasworld.vertexes[aasworld.edges[i].v[k]];
			// Vertex numbers change, so points are matched by coordinates; exact comparison works
			// because they are copied, not recomputed.
			EXPECT_TRUE(std::any_of(oldpoints.begin(), oldpoints.end(), [&](const AasVertex &q) {
				return q[0] == p[0] && q[1] == p[1] && q[2] == p[2];
			}));
		}
}

namespace {

struct WorldAnswers {
	std::vector<int> times;    // every area pair
	std::vector<int> ladders;  // AAS_AgainstLadder at probe points
	std::vector<AasReachability> reach;
};

class AasOptimizeRoundTripTest : public AasTest {
protected:
	void SetUp() override
	{
		AasTest::SetUp();
		Set("maxentities", "64");
		ASSERT_EQ(be->BotLibSetup(), 0);
	}
	// Loads the map, runs one frame and gathers the answers. It uses EXPECT because gtest's ASSERT
	// needs a void function. The loaded world stays in aasworld, where the caller reads its face
	// count.
	WorldAnswers LoadAndAsk(const std::string &name)
	{
		WorldAnswers a;
		EXPECT_EQ(be->BotLibLoadMap(name.c_str()), BotLibOk);
		EXPECT_EQ(be->BotLibStartFrame(1.0f), 0);
		EXPECT_EQ(be->AAS_Initialized(), 1);
		for (int from = 1; from < aasworld.numareas; from++)
			for (int to = 1; to < aasworld.numareas; to++)
				a.times.push_back(AAS_AreaTravelTimeToGoalArea(from, nullptr, to, 0x2 | 0x10 | 0x80000));
		for (int i = 1; i < aasworld.numareas; i++) {
			const AasArea &area = aasworld.areas[i];
			// near each side wall, mid-height, and the centre
			const float probes[][3] = {{area.mins[0] + 1, area.center[1], area.center[2]},
				{area.maxs[0] - 1, area.center[1], area.center[2]},
				{area.center[0], area.mins[1] + 1, area.center[2]},
				{area.center[0], area.maxs[1] - 1, area.center[2]},
				{area.center[0], area.center[1], area.center[2]}};
			for (const auto &p : probes)
				a.ladders.push_back(AAS_AgainstLadder(p));
		}
		a.reach.assign(aasworld.reachability, aasworld.reachability + aasworld.reachabilitysize);
		return a;
	}
};

} // namespace

TEST_F(AasOptimizeRoundTripTest, AnOptimisedFileRoutesAndClimbsAsTheFullOne)
{
	Chain c = MakeChain(14, 5, 7);
	for (size_t i = 0; i < c.desc.areas.size(); i += 3) {
		// Every third area gets a ladder, on alternating sides: index 0 uses side 2, index 3 side
		// 3, index 6 side 2 again.
		c.desc.areas[i].sideflags[2 + int(i % 2)] = FACE_LADDER;  // a y side wall
		c.desc.areas[i].areaflags |= AREA_LADDER;
	}
	WriteAas("chain", BuildAasFile(c.desc));
	WorldAnswers full = LoadAndAsk("chain");
	int fullfaces = aasworld.numfaces;
	// Without at least one hit, the later comparison of ladder answers could pass on zeros alone.
	EXPECT_TRUE(std::count(full.ladders.begin(), full.ladders.end(), 1) > 0);

	Set("forcewrite", "1");
	Set("aasoptimize", "1");
	Harness().prints.clear();
	// Run for its side effect, writing the stripped file over maps/chain.aas; the answers are not
	// needed.
	LoadAndAsk("chain");
	EXPECT_NE(Printed().find("AAS data optimized.\n"), std::string::npos);
	EXPECT_NE(Printed().find("maps/chain.aas written successfully\n"), std::string::npos);

	Set("forcewrite", "0");
	// Switched off again so that the small face count below comes from the file, not from another
	// stripping pass.
	Set("aasoptimize", "0");
	WorldAnswers optimised = LoadAndAsk("chain");
	// The placeholder plus one face per ladder area, rounded up: 14 areas would give indexes 0, 3,
	// 6, 9 and 12, so 1 + 16 / 3 = 6.
	EXPECT_EQ(aasworld.numfaces, 1 + int((c.desc.areas.size() + 2) / 3));
	EXPECT_LT(aasworld.numfaces, fullfaces);
	EXPECT_EQ(optimised.times, full.times);
	EXPECT_EQ(optimised.ladders, full.ladders);
	ASSERT_EQ(optimised.reach.size(), full.reach.size());
	// Face and edge numbers are left out of the comparison, since stripping renumbers them.
	for (size_t i = 0; i < full.reach.size(); i++) {
		EXPECT_EQ(optimised.reach[i].areanum, full.reach[i].areanum) << i;
		EXPECT_EQ(optimised.reach[i].traveltype, full.reach[i].traveltype) << i;
		EXPECT_EQ(optimised.reach[i].traveltime, full.reach[i].traveltime) << i;
	}
}
