// Clustering over area files the builder writes: a corridor between rooms
// becomes a portal, a junction on three planes does not, a forced portal
// between three clusters is dropped, a file's own clusters stay unless
// forced; a pass that cannot finish ends at once with empty tables; a long
// chain clusters on a small stack; the upkeep steps clear the portal bits,
// a cluster's areas and the portals' sides on it. A validator checks the
// tables' rules on every world.
#include <gtest/gtest.h>

#include <pthread.h>

#include <array>
#include <set>
#include <string>

#include "aas_fixture.h"

using namespace aas_test;
using namespace botlib_harness;
using kvjw_tools::BuildAasFile;

namespace {

// The rules every finished pass leaves; "" when they hold.
std::string ClusterInvariants()
{
	const AasWorld &w = aasworld;
	// Slot 0 of the portal and cluster tables is unused, so loops start at 1 and a cluster number
	// of 0 means none.
	for (int i = 1; i < w.numportals; i++) {
		const AasPortal &p = w.portals[i];
		if (!p.frontcluster || !p.backcluster || p.frontcluster >= w.numclusters || p.backcluster >= w.numclusters)
			return "portal " + std::to_string(i) + " is not two-sided";
		const AasAreaSettings &s = w.areasettings[p.areanum];
		// A portal's area stores the negated portal number as its cluster: the area of portal 1
		// has -1. The portal names the area in turn, and both directions must agree.
		if (s.cluster != -i || !(s.contents & AREACONTENTS_CLUSTERPORTAL))
			return "portal area " + std::to_string(p.areanum) + " does not name its portal";
	}
	for (int c = 1; c < w.numclusters; c++) {
		const AasCluster &cl = w.clusters[c];
		// Collects the number that each area has inside cluster c. An ordinary area keeps it in
		// its own settings; a portal area belongs to two clusters and keeps one number per side in
		// its portal, [0] for the front and [1] for the back.
		std::set<int> numbers;
		int reachNumbers = 0;
		for (int a = 1; a < w.numareas; a++) {
			const AasAreaSettings &s = w.areasettings[a];
			// Stays -1 for an area that is not in cluster c, including areas with cluster 0.
			int n = -1;
			if (s.cluster == c)
				n = s.clusterareanum;
			else if (s.cluster < 0 && w.portals[-s.cluster].frontcluster == c)
				n = w.portals[-s.cluster].clusterareanum[0];
			else if (s.cluster < 0 && w.portals[-s.cluster].backcluster == c)
				n = w.portals[-s.cluster].clusterareanum[1];
			if (n < 0)
				continue;
			// insert fails on a number already taken. Together with the size check after the loop,
			// this means the numbers are exactly 0 to numareas - 1, without gaps.
			if (n >= cl.numareas || !numbers.insert(n).second)
				return "cluster " + std::to_string(c) + " numbers area " + std::to_string(a) + " wrongly";
			// Areas with reachabilities are numbered first. With numreachabilityareas 2, numbers 0
			// and 1 must have some and numbers from 2 on must have none.
			if ((n < cl.numreachabilityareas) != (s.numreachableareas > 0))
				return "cluster " + std::to_string(c) + " area " + std::to_string(a) + " on the wrong side of the count";
			reachNumbers += n < cl.numreachabilityareas;
		}
		if (int(numbers.size()) != cl.numareas || reachNumbers != cl.numreachabilityareas)
			return "cluster " + std::to_string(c) + " counts what it does not hold";
		for (int i = 0; i < cl.numportals; i++) {
			// A cluster's portals are a run in portalindex beginning at firstportal, and the
			// entries there are portal numbers.
			const AasPortal &p = w.portals[w.portalindex[cl.firstportal + i]];
			if (p.frontcluster != c && p.backcluster != c)
				return "cluster " + std::to_string(c) + " lists a portal not its own";
		}
	}
	// The cluster loop never meets an area whose number is too high, so such areas are looked for
	// separately. Negative numbers and 0 pass.
	for (int a = 1; a < w.numareas; a++)
		if (w.areasettings[a].cluster >= w.numclusters)
			return "area " + std::to_string(a) + " names a cluster past the count";
	return "";
}

// LoadWorld takes a described world through writing, loading and the frames until the library is
// initialized, then checks the table rules, so tests that use it need only check their own
// numbers.
class ClusterTest : public AasTest {
protected:
	void SetUp() override
	{
		AasTest::SetUp();
		Set("maxentities", "64");
		ASSERT_EQ(be->BotLibSetup(), 0);
	}
	void LoadWorld(const AasFileDesc &d)
	{
		WriteAas("clusters", BuildAasFile(d));
		ASSERT_EQ(be->BotLibLoadMap("clusters"), BotLibOk);
		// Cleared between the load and the frames: tests compare Printed() with what
		// initialization alone prints.
		Harness().prints.clear();
		// Reachabilities computed anew take frames of their own.
		for (int frame = 1; frame <= 1000 && !be->AAS_Initialized(); frame++)
			ASSERT_EQ(be->BotLibStartFrame(float(frame)), 0);
		// Tells a finished initialization from a loop that ran out of its 1000 frames.
		ASSERT_EQ(be->AAS_Initialized(), 1);
		EXPECT_EQ(ClusterInvariants(), "");
	}
};

// Rooms joined both ways, in a row along x; no clusters in the file.
AasFileDesc Row(std::initializer_list<std::array<float, 2>> spans)
{
	// Areas are numbered from 1 in the order of the spans. Three spans give the reachabilities
	// 1-2, 2-1, 2-3 and 3-2.
	AasFileDesc d;
	for (const auto &s : spans)
		d.areas.push_back(Box(s[0], 0, 0, s[1], 64, 64));
	for (int i = 1; i < int(d.areas.size()); i++) {
		d.reachabilities.push_back(Reach(i, i + 1));
		d.reachabilities.push_back(Reach(i + 1, i));
	}
	return d;
}

// A hub with rooms west, east and north, each joined to the hub both ways.
AasFileDesc Junction(int hubcontents)
{
	// The hub is area 1, and the arms are 2 (west), 3 (east) and 4 (north). Each arm shares a face
	// with the hub but has no reachability to another arm.
	AasFileDesc d;
	d.areas.push_back(Box(64, 0, 0, 128, 64, 64));
	d.areas.back().contents = hubcontents;
	d.areas.push_back(Box(0, 0, 0, 64, 64, 64));
	d.areas.push_back(Box(128, 0, 0, 192, 64, 64));
	d.areas.push_back(Box(64, 64, 0, 128, 128, 64));
	for (int arm = 2; arm <= 4; arm++) {
		d.reachabilities.push_back(Reach(1, arm));
		d.reachabilities.push_back(Reach(arm, 1));
	}
	return d;
}

} // namespace

TEST_F(ClusterTest, ACorridorBetweenTwoRoomsBecomesAPortal)
{
	LoadWorld(Row({{0, 64}, {64, 80}, {80, 144}}));
	// Both counts include slot 0, so this is one portal and two clusters.
	EXPECT_EQ(aasworld.numportals, 2);
	EXPECT_EQ(aasworld.numclusters, 3);
	EXPECT_EQ(aasworld.areasettings[2].cluster, -1);
	EXPECT_TRUE(aasworld.areasettings[2].contents & AREACONTENTS_VIEWPORTAL);
	EXPECT_GT(aasworld.areasettings[1].cluster, 0);
	EXPECT_GT(aasworld.areasettings[3].cluster, 0);
	EXPECT_NE(aasworld.areasettings[1].cluster, aasworld.areasettings[3].cluster);
	// The two sides number the portal in each cluster after the room.
	EXPECT_EQ(aasworld.portals[1].clusterareanum[0], 1);
	// In both clusters the room has number 0 and the portal number 1, as each holds just those two
	// areas.
	EXPECT_EQ(aasworld.portals[1].clusterareanum[1], 1);
	// The printed counts include slot 0 as well. The portal is counted in both clusters, so three
	// areas make 4 reachability areas in total.
	std::string printed = Printed();
	for (const char *line : {"     0 forced portal areas\n", "\r     1 possible portal areas\n", "     2 portals created\n",
	                         "     3 clusters created\n", "cluster 1 has 2 reachability areas\n",
	                         "cluster 2 has 2 reachability areas\n", "     4 total reachability areas\n",
	                         "    48 AAS memory/CPU usage (the lower the better)\n", "maps/clusters.aas written successfully\n"})
		EXPECT_NE(printed.find(line), std::string::npos) << line << printed;
	// Routing runs on what clustering made.
	EXPECT_GT(AAS_AreaTravelTimeToGoalArea(1, nullptr, 3, 0x2 | 0x80000), 0);
}

TEST_F(ClusterTest, AJunctionOnThreePlanesIsNoPortal)
{
	WriteAas("junction", BuildAasFile(Junction(0)));
	ASSERT_EQ(Load("junction"), BotLibOk);
	// The check is called directly on one area and returns how many portals it made, so 0 means
	// that the area was turned down.
	EXPECT_EQ(AAS_CheckAreaForPossiblePortals(1), 0);
	// Each arm has one open side only.
	for (int arm = 2; arm <= 4; arm++)
		EXPECT_EQ(AAS_CheckAreaForPossiblePortals(arm), 0) << arm;
	WriteAas("row", BuildAasFile(Row({{0, 64}, {64, 80}, {80, 144}})));
	ASSERT_EQ(Load("row"), BotLibOk);
	// A successful check also marks the area, and the next check of its neighbour depends on that
	// mark.
	EXPECT_EQ(AAS_CheckAreaForPossiblePortals(2), 1);
	EXPECT_TRUE(aasworld.areasettings[2].contents & AREACONTENTS_ROUTEPORTAL);
	// Next to a portal nothing else can be one.
	EXPECT_EQ(AAS_CheckAreaForPossiblePortals(1), 0);
	// Area 2 is the link between 1 and 3: without it in the list, the other two are apart. An
	// empty list counts as not connected.
	const int areas[] = {1, 2, 3};
	EXPECT_EQ(AAS_ConnectedAreas(areas, 3), 1);
	const int apart[] = {1, 3};
	EXPECT_EQ(AAS_ConnectedAreas(apart, 2), 0);
	EXPECT_EQ(AAS_ConnectedAreas(apart, 0), 0);
}

TEST_F(ClusterTest, AForcedPortalBetweenThreeClustersIsDropped)
{
	// The log is opened before the world loads, so that it catches the clustering messages, and
	// closed before it is read back, so that its lines have reached the file.
	Set("log", "1");
	std::string log = game + "/bot.log";
	Log_Open(log.c_str());
	LoadWorld(Junction(AREACONTENTS_VIEWPORTAL));
	Log_Close();
	// A portal has only a front and a back, but the hub touches three separate arms. Once it is
	// dropped, the hub joins them all into one cluster, and only slot 0 is left in the portal
	// table.
	EXPECT_EQ(aasworld.numportals, 1);
	EXPECT_EQ(aasworld.numclusters, 2);
	EXPECT_GT(aasworld.areasettings[1].cluster, 0);
	// Dropping the portal takes away the cluster portal bit but leaves the mark that forced it.
	EXPECT_TRUE(aasworld.areasettings[1].contents & AREACONTENTS_VIEWPORTAL);
	EXPECT_FALSE(aasworld.areasettings[1].contents & AREACONTENTS_CLUSTERPORTAL);
	std::string written = test_support::ReadText(log);
	EXPECT_NE(written.find("area 1 is a forced portal area\r\n"), std::string::npos);
	EXPECT_NE(written.find("portal area 1 is seperating more than two clusters\r\n"), std::string::npos) << written;
	EXPECT_NE(Printed().find("     1 forced portal areas\n"), std::string::npos);
}

TEST_F(ClusterTest, AFilesClustersStayUnlessForced)
{
	LoadWorld(TwoRooms());
	// The exact text proves that no clustering pass ran, as a pass would have printed its counts.
	EXPECT_EQ(Printed(), "AAS initialized.\n");
	EXPECT_EQ(aasworld.numclusters, 3);
	EXPECT_EQ(aasworld.areasettings[2].cluster, -1);
	for (const char *var : {"forceclustering", "forcereachability"}) {
		SCOPED_TRACE(var);
		Set(var, "1");
		LoadWorld(TwoRooms());
		EXPECT_NE(Printed().find("clusters created\n"), std::string::npos);
		// Switched off again so that the second variable is tested by itself.
		Set(var, "0");
	}
}

TEST_F(ClusterTest, APassThatCannotFinishEndsAtOnceWithEmptyTables)
{
	// Every area its own cluster: one more than the table holds.
	AasFileDesc d;
	// The boxes stand on a grid of 256 by 256, 32 units apart and 16 wide, so none touch. For
	// example, i = 257 is column 1, row 1, and spans 32 to 48 in both x and y.
	const int count = 65536;
	for (int i = 0; i < count; i++)
		d.areas.push_back(Box(float(i % 256) * 32, float(i / 256) * 32, 0, float(i % 256) * 32 + 16,
		                      float(i / 256) * 32 + 16, 16));
	// A reachability from an area to itself makes it count as a reachability area without joining
	// it to another, so each one needs a cluster of its own.
	for (int i = 1; i <= count; i++)
		d.reachabilities.push_back(Reach(i, i));
	LoadWorld(d);
	EXPECT_NE(Printed().find("AAS_MAX_CLUSTERS\n"), std::string::npos);
	EXPECT_NE(Printed().find("\nclustering of maps/clusters.aas failed: no routes\n"), std::string::npos);
	// Only slot 0 is left in both tables, and areas that already had a cluster are back at 0. The
	// rules checked by LoadWorld hold for such tables, and initialization still completes.
	EXPECT_EQ(aasworld.numclusters, 1);
	EXPECT_EQ(aasworld.numportals, 1);
	EXPECT_EQ(aasworld.areasettings[5].cluster, 0);
	// A travel time of 0 means that there is no route.
	EXPECT_EQ(AAS_AreaTravelTimeToGoalArea(1, nullptr, 2, 0x2 | 0x80000), 0);
}

TEST_F(ClusterTest, AFiftyThousandAreaChainClustersOnASmallStack)
{
	// 256 KB shared among 50000 areas is about 5 bytes each, so a flood that called itself once
	// per area would overflow the stack.
	const int count = 50000;
	AasFileDesc d;
	for (int i = 0; i < count; i++)
		d.areas.push_back(Box(float(i) * 16, 0, 0, float(i) * 16 + 16, 64, 64));
	for (int i = 1; i < count; i++) {
		d.reachabilities.push_back(Reach(i, i + 1));
		d.reachabilities.push_back(Reach(i + 1, i));
	}
	WriteAas("chain", BuildAasFile(d));
	ASSERT_EQ(Load("chain"), BotLibOk);
	pthread_attr_t attr;
	pthread_attr_init(&attr);
	pthread_attr_setstacksize(&attr, 256 * 1024);
	pthread_t thread;
	// Clustering is called directly on the new thread, because only that thread has the small
	// stack. The lambda captures nothing, as pthread_create takes a plain function pointer; the
	// results are left in aasworld.
	ASSERT_EQ(pthread_create(&thread, &attr, [](void *) -> void * {
		AAS_InitClustering();
		return nullptr;
	}, nullptr), 0);
	// The tables may be read only after the thread has ended.
	pthread_join(thread, nullptr);
	pthread_attr_destroy(&attr);
	EXPECT_EQ(ClusterInvariants(), "");
	// Every second area between two others is a portal.
	EXPECT_EQ(aasworld.numportals, count / 2);
	// The even areas 2 to 49998 are 24999 portals, and slot 0 makes 25000. Area 50000 is the end
	// of the chain and shares a cluster with 49999, so there are 25000 clusters, or 25001 with
	// slot 0.
	EXPECT_EQ(aasworld.numclusters, count / 2 + 1);
	EXPECT_EQ(aasworld.areasettings[2].cluster, -1);
	EXPECT_EQ(aasworld.areasettings[3].cluster, 2);
}

// The upkeep steps over finished tables, on rooms 1, 3 and 5 (clusters 1, 2
// and 3) joined by the corridors 2 and 4 (portals 1 and 2).
TEST_F(ClusterTest, UpkeepStepsClearPortalsClustersAndReferences)
{
	// A copy of the fields that the steps may change, taken before and after a step.
	struct Tables {
		std::array<int, 5> cluster;  // areas 1..5
		std::array<bool, 5> portalbit;
		std::array<std::array<int, 3>, 2> portals;  // area, front, back of portals 1 and 2
	};
	auto read = [] {
		Tables t{};
		for (int a = 1; a <= 5; a++) {
			t.cluster[a - 1] = aasworld.areasettings[a].cluster;
			t.portalbit[a - 1] = (aasworld.areasettings[a].contents & AREACONTENTS_CLUSTERPORTAL) != 0;
		}
		for (int p = 1; p <= 2; p++)
			t.portals[p - 1] = {aasworld.portals[p].areanum, aasworld.portals[p].frontcluster, aasworld.portals[p].backcluster};
		return t;
	};
	// Turns a snapshot into text, so one comparison covers every field and a failure shows both
	// states. The starting state reads "1 -1p 2 -2p 3 | 2:1/2 | 4:2/3 ", where p marks the portal
	// bit.
	auto show = [](const Tables &t) {
		std::string s;
		for (int a = 0; a < 5; a++)
			s += std::to_string(t.cluster[a]) + (t.portalbit[a] ? "p " : " ");
		for (const auto &p : t.portals)
			s += "| " + std::to_string(p[0]) + ":" + std::to_string(p[1]) + "/" + std::to_string(p[2]) + " ";
		return s;
	};
	const Tables before = {{1, -1, 2, -2, 3}, {false, true, false, true, false}, {{{2, 1, 2}, {4, 2, 3}}}};
	struct Case {
		const char *name;
		// The steps share one signature so that they fit one table. AAS_RemoveAllPortals takes no
		// cluster, so its lambda ignores the number.
		void (*step)(int);
		int cluster;
		// Each step changes one kind of field. Removing all portals clears the bits but keeps the
		// areas' negative numbers; clearing a cluster sets its ordinary areas to 0 and leaves the
		// portal areas; removing a reference zeroes the matching side, so cluster 2 goes from the
		// back of portal 1 and the front of portal 2.
		Tables after;
	} cases[] = {
		{"every portal bit goes", [](int) { AAS_RemoveAllPortals(); }, 0,
		 {{1, -1, 2, -2, 3}, {}, before.portals}},
		{"the middle cluster's areas", AAS_ClearCluster, 2, {{1, -1, 0, -2, 3}, before.portalbit, before.portals}},
		{"the last cluster's areas", AAS_ClearCluster, 3, {{1, -1, 2, -2, 0}, before.portalbit, before.portals}},
		{"no area has cluster 0's number to lose", AAS_ClearCluster, 0, before},
		{"the middle cluster on both portals", AAS_RemovePortalsClusterReference, 2,
		 {before.cluster, before.portalbit, {{{2, 1, 0}, {4, 0, 3}}}}},
		{"the first cluster on one front", AAS_RemovePortalsClusterReference, 1,
		 {before.cluster, before.portalbit, {{{2, 0, 2}, {4, 2, 3}}}}},
		{"a cluster no portal names", AAS_RemovePortalsClusterReference, 7, before},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The steps change the tables in place, so every case starts from a newly clustered world.
		LoadWorld(Row({{0, 64}, {64, 80}, {80, 144}, {144, 160}, {160, 224}}));
		ASSERT_EQ(aasworld.numportals, 3);
		ASSERT_EQ(aasworld.numclusters, 4);
		// The expected results are written as changes to this state, so a different clustering has
		// to stop the test here.
		ASSERT_EQ(show(read()), show(before));
		int numportals = aasworld.numportals, numclusters = aasworld.numclusters;
		c.step(c.cluster);
		EXPECT_EQ(show(read()), show(c.after));
		// The tables' sizes and the other fields stay.
		EXPECT_EQ(aasworld.numportals, numportals);
		EXPECT_EQ(aasworld.numclusters, numclusters);
		// This bit shares the contents field with the cluster portal bit, so clearing the one must
		// leave the other.
		EXPECT_TRUE(aasworld.areasettings[2].contents & AREACONTENTS_VIEWPORTAL);
	}
}
