// Routing over area files the builder writes with hand-made reachabilities,
// clusters and portals: the route query against a plain reference flood on
// generated many-cluster maps (also with every cache evicted between
// queries), saturation of long routes, enabling and disabling areas, the
// route-cache file written and read back and its damaged forms, the route
// prediction, the tables and accessors, and every route found on maps of
// many small clusters (portals entered from one side, parallel portals, a
// teleporter in a portal, do-not-enter starts) followed to its goal against
// a plain shortest-path search, and inside one cluster in its exact time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <queue>
#include <random>
#include <set>
#include <string>

#include "aas_fixture.h"

using namespace aas_test;
using namespace botlib_harness;
using kvjw_tools::BuildAasFile;

namespace {

constexpr int kWalk = 0x2, kJump = 0x10, kAir = 0x80000;

class RouteTest : public AasTest {
protected:
	void SetUp() override
	{
		AasTest::SetUp();
		Set("maxentities", "64");
		ASSERT_EQ(be->BotLibSetup(), 0);
		Harness().prints.clear();
	}
	// Writes the file, loads it as map `name` and completes the world.
	void LoadWorld(const AasFileDesc &d, const std::string &name = "routes")
	{
		WriteAas(name, BuildAasFile(d));
		ASSERT_EQ(be->BotLibLoadMap(name.c_str()), BotLibOk);
		ASSERT_EQ(be->BotLibStartFrame(1.0f), 0);
		ASSERT_EQ(be->AAS_Initialized(), 1);
	}
	int Time(int from, int to, int tfl = kWalk | kJump | kAir) { return AAS_AreaTravelTimeToGoalArea(from, nullptr, to, tfl); }
};

// The reference: a plain shortest-path search over the reachabilities with
// the costs routing gives a route whose in-area times are all 1: the first
// area's start time 1, every reachability's time, 1 for each area passed, 2
// for a portal passed (its in-area time and its maximum), and 1 more for a
// route through portals (the portal flood's own start time). A start and
// goal of one cluster keep to that cluster when it holds a route.
int ReferenceTime(const Chain &c, int from, int to, int tfl)
{
	if (from == to)
		return 1;
	auto flood = [&](bool inCluster) {
		std::vector<int64_t> best(c.clusterOf.size(), INT64_MAX);
		using Item = std::pair<int64_t, int>;
		std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
		best[size_t(to)] = 0;
		open.push({0, to});
		while (!open.empty()) {
			auto [d, area] = open.top();
			open.pop();
			if (d != best[size_t(area)])
				continue;
			int cost = area == to ? 0 : c.portal[size_t(area)] ? 2 : 1;
			for (const kvjw_tools::AasReachDesc &r : c.desc.reachabilities) {
				if (r.to != area)
					continue;
				int flags = r.traveltype == 5 ? kJump : kWalk;
				if (flags & ~tfl)
					continue;
				if (inCluster && c.clusterOf[size_t(r.from)] != c.clusterOf[size_t(from)])
					continue;
				int64_t nd = d + r.traveltime + cost;
				if (nd < best[size_t(r.from)]) {
					best[size_t(r.from)] = nd;
					open.push({nd, r.from});
				}
			}
		}
		return best[size_t(from)];
	};
	int64_t d = INT64_MAX;
	if (c.clusterOf[size_t(from)] == c.clusterOf[size_t(to)])
		d = flood(true);
	if (d == INT64_MAX) {
		d = flood(false);
		if (d != INT64_MAX)
			d++;
	}
	return d == INT64_MAX ? 0 : int(std::min<int64_t>(d + 1, 65535));
}

int g_available = 1 << 30;
int ShortOfMemory() { return g_available; }

} // namespace

TEST_F(RouteTest, AnswersEqualAPlainFloodOnManyClusterMaps)
{
	struct Case {
		int count, clusterLength;
		unsigned seed;
	} cases[] = {{12, 4, 1}, {40, 5, 2}, {60, 7, 3}, {30, 100, 4}};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.seed);
		Chain c = MakeChain(k.count, k.clusterLength, k.seed);
		LoadWorld(c.desc);
		for (bool evict : {false, true}) {
			g_available = evict ? 0 : 1 << 30;
			if (evict)
				botimport.AvailableMemory = ShortOfMemory;
			for (int tfl : {kWalk | kAir, kWalk | kJump | kAir}) {
				for (int from = 1; from <= k.count; from++) {
					if (c.portal[size_t(from)])
						continue;
					for (int to = 1; to <= k.count; to++) {
						if (c.portal[size_t(to)])
							continue;
						ASSERT_EQ(Time(from, to, tfl), ReferenceTime(c, from, to, tfl))
							<< from << " to " << to << " flags " << tfl << (evict ? " evicting" : "");
					}
				}
			}
			botimport.AvailableMemory = import.AvailableMemory;
		}
	}
}

TEST_F(RouteTest, TheQueryAnswersItsEdgeCases)
{
	AasFileDesc d = TwoRooms();
	// area 4: a room of cluster 1 reached by nothing; area 5: no cluster
	d.areas.push_back(Box(0, 100, 0, 64, 164, 64, 1));
	d.areas.push_back(Box(0, 200, 0, 64, 264, 64, 0));
	d.reachabilities.push_back(Reach(4, 1));
	d.reachabilities.push_back(Reach(1, 5));
	LoadWorld(d);
	botDeveloper = 1;
	struct Case {
		const char *name;
		int from, to, tfl;
		int time;
		const char *printed;
	} cases[] = {
		{"itself", 3, 3, 0, 1, ""},
		{"itself out of range", 99, 99, 0, 1, ""},
		// 101 to the portal, 101 from it and the portal flood's 1, the portal's 1
		{"into the other cluster", 1, 3, kWalk | kAir, 101 + 102 + 1, ""},
		{"across", 3, 1, kWalk | kJump | kAir, 251 + 102 + 1, ""},
		{"walk only", 3, 1, kWalk | kAir, 0, ""},
		{"start a portal", 2, 1, kWalk | kAir, 101, ""},
		{"goal a portal", 1, 2, kWalk | kAir, 101, ""},
		{"area out of range", 0, 1, kWalk, 0, "AAS_AreaTravelTimeToGoalArea: areanum 0 out of range\n"},
		{"goal out of range", 1, 6, kWalk, 0, "AAS_AreaTravelTimeToGoalArea: goalareanum 6 out of range\n"},
		{"goal without a cluster", 1, 5, kWalk | kAir, 0, ""},
		{"start without a cluster", 5, 1, kWalk | kAir, 0, ""},
		{"nothing leads to it", 1, 4, kWalk | kAir, 0, ""},
		{"without air nothing moves", 4, 1, kWalk, 0, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Harness().prints.clear();
		EXPECT_EQ(Time(c.from, c.to, c.tfl), c.time);
		EXPECT_EQ(Printed(), c.printed);
	}
	botDeveloper = 0;
	// The reachability to take, and the in-area time from an origin.
	EXPECT_EQ(AAS_AreaReachabilityToGoalArea(3, nullptr, 1, kWalk | kJump | kAir), aasworld.areasettings[3].firstreachablearea);
	vec3_t origin = {4 + 300, 0, 0};  // 300 units from the reachability's start: 99 more
	EXPECT_EQ(AAS_AreaTravelTimeToGoalArea(4, origin, 1, kWalk | kAir), 101 + 99);
}

TEST_F(RouteTest, LongRoutesSaturateInsteadOfWrapping)
{
	AasFileDesc d;
	for (int i = 0; i < 4; i++)
		d.areas.push_back(Box(float(i) * 16, 0, 0, float(i) * 16 + 16, 64, 64, 1));
	for (int i = 1; i < 4; i++)
		d.reachabilities.push_back(Reach(i, i + 1, 2, 30000));
	d.reachabilities.push_back(Reach(4, 3, 5));  // a goal needs a reachability of its own
	LoadWorld(d);
	// 30000 + 1 + 30000 + 1 fits; one more step passes 65535.
	EXPECT_EQ(Time(2, 4, kWalk | kAir), 60002);
	EXPECT_EQ(Time(1, 4, kWalk | kAir), 65535);
	EXPECT_EQ(Time(1, 3, kWalk | kAir), 60002);
}

TEST_F(RouteTest, CachesAreMadeOnceAndDisablingAnAreaDropsItsCluster)
{
	LoadWorld(TwoRooms());
	EXPECT_GT(Time(3, 1), 0);
	Harness().prints.clear();
	Set("showcacheupdates", "1");
	botDeveloper = 1;
	be->BotLibStartFrame(2.0f);
	botDeveloper = 0;
	std::string first = Printed();
	EXPECT_NE(first.find("area cache updates\n"), std::string::npos);
	EXPECT_GT(Time(3, 1), 0);
	Harness().prints.clear();
	Set("showcacheupdates", "1");
	botDeveloper = 1;
	be->BotLibStartFrame(3.0f);
	botDeveloper = 0;
	EXPECT_EQ(Printed(), first);  // the second query floods nothing

	EXPECT_EQ(be->AAS_EnableRoutingArea(1, -1), 1);
	EXPECT_EQ(be->AAS_EnableRoutingArea(1, 0), 1);
	EXPECT_EQ(be->AAS_EnableRoutingArea(1, 0), 0);
	EXPECT_EQ(be->AAS_EnableRoutingArea(1, -1), 0);
	EXPECT_EQ(Time(3, 1), 0);  // its only way in is disabled
	EXPECT_EQ(be->AAS_EnableRoutingArea(1, 1), 0);
	EXPECT_GT(Time(3, 1), 0);
	EXPECT_EQ(be->AAS_EnableRoutingArea(0, 1), 0);
	EXPECT_EQ(be->AAS_EnableRoutingArea(9, 1), 0);
}

TEST_F(RouteTest, TheRouteCacheFileRestoresTheCaches)
{
	Chain c = MakeChain(20, 5, 9);
	LoadWorld(c.desc, "cached");
	std::vector<int> answers;
	for (int to = 1; to <= 20; to++)
		answers.push_back(Time(1, to));
	Set("saveroutingcache", "1");
	Harness().prints.clear();
	be->BotLibStartFrame(2.0f);
	EXPECT_NE(Printed().find("\nroute cache written to maps/cached.rcd\n"), std::string::npos) << Printed();
	std::vector<uint8_t> file = ReadGameFile("maps/cached.rcd");
	ASSERT_GE(file.size(), 32u);
	int32_t ident;
	memcpy(&ident, file.data(), 4);
	EXPECT_EQ(ident, 0x4352454d);

	// Read back at the next load: the answers come without a flood.
	LoadWorld(c.desc, "cached");
	for (int to = 1; to <= 20; to++)
		EXPECT_EQ(Time(1, to), answers[size_t(to) - 1]) << to;
	Harness().prints.clear();
	Set("showcacheupdates", "1");
	botDeveloper = 1;
	be->BotLibStartFrame(3.0f);
	botDeveloper = 0;
	EXPECT_NE(Printed().find("0 area cache updates\n0 portal cache updates\n"), std::string::npos) << Printed();

	auto writeRcd = [&](const std::vector<uint8_t> &bytes) {
		ASSERT_TRUE(kvjw_tools::WriteWholeFile(game + "/maps/cached.rcd", bytes));
	};
	auto put32 = [](std::vector<uint8_t> &b, size_t at, int32_t v) { memcpy(b.data() + at, &v, 4); };
	struct Case {
		const char *name;
		std::function<void(std::vector<uint8_t> &)> damage;
		const char *printed;  // "" for silence
	} cases[] = {
		{"ident", [&](std::vector<uint8_t> &b) { put32(b, 0, 1); }, "maps/cached.rcd is not a route cache dump\n"},
		{"version", [&](std::vector<uint8_t> &b) { put32(b, 4, 3); }, "route cache dump has wrong version 3, should be 2\n"},
		{"other map", [&](std::vector<uint8_t> &b) { put32(b, 8, 5); }, ""},
		{"other clusters", [&](std::vector<uint8_t> &b) { put32(b, 20, 5); }, ""},
		{"cut header", [&](std::vector<uint8_t> &b) { b.resize(20); }, "maps/cached.rcd: route cache header cut short\n"},
		{"cut block", [&](std::vector<uint8_t> &b) { b.resize(b.size() - 3); }, "maps/cached.rcd: short read, route cache dropped\n"},
		{"more caches than blocks", [&](std::vector<uint8_t> &b) { put32(b, 28, 1000); },
		 "maps/cached.rcd: short read, route cache dropped\n"},
		{"block type", [&](std::vector<uint8_t> &b) { b[32] = 7; }, "maps/cached.rcd: wrong block type, route cache dropped\n"},
		{"block size", [&](std::vector<uint8_t> &b) { put32(b, 32 + 8, 1 << 30); },
		 "maps/cached.rcd: wrong block size, route cache dropped\n"},
		{"goal area", [&](std::vector<uint8_t> &b) { put32(b, 32 + 16, 999); },
		 "maps/cached.rcd: goal area out of range, route cache dropped\n"},
		{"portal cache cluster", [&](std::vector<uint8_t> &b) { put32(b, 32 + 12, 77); },
		 "maps/cached.rcd: cluster is not the goal's, route cache dropped\n"},
		{"negative count", [&](std::vector<uint8_t> &b) { put32(b, 24, -1); },
		 "maps/cached.rcd: negative cache count, route cache dropped\n"},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		std::vector<uint8_t> damaged = file;
		k.damage(damaged);
		writeRcd(damaged);
		WriteAas("cached", BuildAasFile(c.desc));
		ASSERT_EQ(be->BotLibLoadMap("cached"), BotLibOk);
		Harness().prints.clear();
		ASSERT_EQ(be->BotLibStartFrame(1.0f), 0);
		std::string printed = Printed();
		EXPECT_EQ(printed.substr(0, printed.find("AAS initialized.\n")), k.printed);
		EXPECT_EQ(aasworld.oldestcache, nullptr);
		for (int to = 1; to <= 20; to++)
			EXPECT_EQ(Time(1, to), answers[size_t(to) - 1]) << to;
	}
}

TEST_F(RouteTest, SeededMutationsOfRouteCacheFilesAreReadSafely)
{
	Chain c = MakeChain(16, 4, 5);
	LoadWorld(c.desc, "mutated");
	std::vector<int> answers;
	for (int to = 1; to <= 16; to++)
		answers.push_back(Time(16, to));
	Set("saveroutingcache", "1");
	be->BotLibStartFrame(2.0f);
	std::vector<uint8_t> file = ReadGameFile("maps/mutated.rcd");
	ASSERT_GT(file.size(), 32u);
	unsigned seed = 77;
	if (const char *s = getenv("KVJW_FUZZ_SEED"))
		seed = unsigned(atoi(s));
	int rounds = 60;
	if (const char *s = getenv("KVJW_FUZZ_SCALE"))
		rounds *= std::max(1, atoi(s));
	std::mt19937 rng(seed);
	for (int round = 0; round < rounds; round++) {
		std::vector<uint8_t> m = file;
		int edits = 1 + int(rng() % 4);
		for (int e = 0; e < edits; e++) {
			// Past the header's checks, or the file is only ignored.
			size_t at = 32 + rng() % (m.size() - 32);
			m[at] = uint8_t(rng());
		}
		if (rng() % 5 == 0)
			m.resize(32 + rng() % (m.size() - 32));
		ASSERT_TRUE(kvjw_tools::WriteWholeFile(game + "/maps/mutated.rcd", m));
		ASSERT_EQ(be->BotLibLoadMap("mutated"), BotLibOk);
		ASSERT_EQ(be->BotLibStartFrame(1.0f), 0);
		// Times that were changed may give other answers; none may crash or
		// name a reachability outside its area.
		for (int to = 1; to <= 16; to++) {
			int reach = AAS_AreaReachabilityToGoalArea(16, nullptr, to, kWalk | kJump | kAir);
			if (reach) {
				ASSERT_GE(reach, aasworld.areasettings[16].firstreachablearea);
				ASSERT_LT(reach, aasworld.areasettings[16].firstreachablearea + aasworld.areasettings[16].numreachableareas);
			}
		}
	}
}

TEST_F(RouteTest, AWriteThatFailsIsSaidAndALongNameRefused)
{
	LoadWorld(TwoRooms(), "rooms");
	EXPECT_GT(Time(3, 1), 0);
	botimport.FS_Write = [](const void *, int, FileHandle) { return 0; };
	Set("saveroutingcache", "1");
	Harness().prints.clear();
	be->BotLibStartFrame(2.0f);
	EXPECT_EQ(Printed(), "couldn't write the route cache maps/rooms.rcd\n");
	botimport = import;
	std::string longname(60, 'm');
	Dr_strncpyz(aasworld.mapname, longname.c_str(), sizeof(aasworld.mapname));
	Set("saveroutingcache", "1");
	Harness().prints.clear();
	be->BotLibStartFrame(3.0f);
	EXPECT_EQ(Printed(), "route cache name maps/" + longname + ".rcd is too long\n");
}

TEST_F(RouteTest, PredictionStepsAlongTheRouteAndStopsOnItsEvents)
{
	Chain c = MakeChain(6, 100, 11);
	for (kvjw_tools::AasReachDesc &r : c.desc.reachabilities) {
		r.traveltype = 2;
		r.traveltime = 10;
	}
	LoadWorld(c.desc);
	const vec3_t origin = {0, 0, 0};
	PredictedRoute pr;
	struct Case {
		const char *name;
		int goal, maxareas, maxtime, stopevent, stoparea;
		int result, event, endarea, time;
	} cases[] = {
		{"to the goal", 4, 0, 0, 0, 0, 1, 0, 4, 3 * 11},
		{"one area at most", 4, 1, 0, 0, 0, 0, 0, 2, 11},
		{"time limit", 5, 0, 15, 0, 0, 0, 0, 3, 22},
		{"stop area", 5, 0, 0, RSE_ENTERAREA, 3, 1, RSE_ENTERAREA, 3, 11},
		{"stop at travel kind", 5, 0, 0, RSE_USETRAVELTYPE, 0, 1, RSE_USETRAVELTYPE, 1, 0},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		EXPECT_EQ(be->AAS_PredictRoute(&pr, 1, origin, k.goal, kWalk | kAir, k.maxareas, k.maxtime, k.stopevent, 0,
		                               k.stopevent == RSE_USETRAVELTYPE ? kWalk : 0, k.stoparea),
		          k.result);
		EXPECT_EQ(pr.stopevent, k.event);
		EXPECT_EQ(pr.endarea, k.endarea);
		EXPECT_EQ(pr.time, k.time);
	}
	EXPECT_EQ(be->AAS_PredictRoute(&pr, 1, origin, 5, kJump | kAir, 0, 0, 0, 0, 0, 0), 0);
	EXPECT_EQ(pr.stopevent, RSE_NOROUTE);
}

TEST_F(RouteTest, TablesAndAccessors)
{
	AasFileDesc d = TwoRooms();
	d.areas.push_back(Box(0, 100, 0, 64, 164, 64, 1));
	for (int i = 0; i < 130; i++)
		d.reachabilities.push_back(Reach(4, 1));
	kvjw_tools::AasReachDesc lift = Reach(1, 4, 11);
	lift.facenum = 7;
	d.reachabilities.push_back(lift);
	Harness().prints.clear();
	WriteAas("tables", BuildAasFile(d));
	ASSERT_EQ(be->BotLibLoadMap("tables"), BotLibOk);
	ASSERT_EQ(be->BotLibStartFrame(1.0f), 0);
	EXPECT_NE(Printed().find("area 4 has more than 128 reachabilities\n"), std::string::npos);
	EXPECT_EQ(Printed().find("area 4 has more than 128 reachabilities\n"),
	          Printed().rfind("area 4 has more than 128 reachabilities\n"));

	EXPECT_EQ(AAS_TravelFlagForType(5 | TRAVELFLAG_NOTTEAM1), kJump | 0x8000000);
	EXPECT_EQ(AAS_TravelFlagForType(40 | TRAVELFLAG_NOTTEAM2), 0x1);
	EXPECT_EQ(AAS_TravelFlagForType(0), 0x1);
	EXPECT_EQ(AAS_AreaContentsTravelFlags(1), kAir);

	const AasAreaSettings &s2 = aasworld.areasettings[2];
	ASSERT_EQ(s2.numreachableareas, 2);
	EXPECT_EQ(AAS_NextAreaReachability(2, 0), s2.firstreachablearea);
	EXPECT_EQ(AAS_NextAreaReachability(2, s2.firstreachablearea), s2.firstreachablearea + 1);
	EXPECT_EQ(AAS_NextAreaReachability(2, s2.firstreachablearea + 1), 0);
	Harness().prints.clear();
	EXPECT_EQ(AAS_NextAreaReachability(0, 0), 0);
	EXPECT_EQ(Printed(), "AAS_NextAreaReachability: areanum 0 out of range\n");
	Harness().prints.clear();
	EXPECT_EQ(AAS_NextAreaReachability(3, 0 + 0 == 0 ? s2.firstreachablearea : 0), 0);
	EXPECT_EQ(Printed(), "AAS_NextAreaReachability: reachnum < settings->firstreachableara");
	int liftnum = AAS_NextModelReachability(0, 7);
	ASSERT_GT(liftnum, 0);
	EXPECT_EQ(aasworld.reachability[liftnum].traveltype, 11);
	EXPECT_EQ(AAS_NextModelReachability(liftnum, 7), 0);
	EXPECT_EQ(AAS_NextModelReachability(aasworld.reachabilitysize, 7), 0);
	AasReachability r;
	memset(&r, 0x5a, sizeof(r));
	AAS_ReachabilityFromNum(-1, &r);
	EXPECT_EQ(r.areanum, 0);
	AAS_ReachabilityFromNum(liftnum, &r);
	EXPECT_EQ(r.areanum, 4);
	vec3_t a = {0, 0, 0}, b = {100, 0, 0};
	EXPECT_EQ(AAS_AreaTravelTime(1, a, b), 33);
	EXPECT_EQ(AAS_AreaTravelTime(1, a, a), 1);
}

namespace {

// Five rooms of 64 along x, joined both ways at their shared walls, floors
// marked as ground; clusters as the file's, one cluster.
AasFileDesc Street(int liquidArea = 0)
{
	AasFileDesc d;
	for (int i = 0; i < 5; i++) {
		d.areas.push_back(Box(float(i) * 64, 0, 0, float(i) * 64 + 64, 64, 64, 1));
		d.areas.back().sideflags[4] = FACE_GROUND;
		d.areas.back().presencetype = PRESENCE_NORMAL | PRESENCE_CROUCH;  // the random goal's trace is crouched
		if (i + 1 == liquidArea) {
			d.areas.back().contents = AREACONTENTS_WATER;
			d.areas.back().areaflags = AREA_LIQUID;
		}
	}
	for (int i = 1; i <= 5; i++) {
		for (int to : {i - 1, i + 1}) {
			if (to < 1 || to > 5)
				continue;
			kvjw_tools::AasReachDesc r = Reach(i, to);
			float wall = float(std::max(i, to) - 1) * 64;
			r.start[0] = r.end[0] = wall;
			r.start[1] = r.end[1] = 32;
			d.reachabilities.push_back(r);
		}
	}
	return d;
}

} // namespace

TEST_F(RouteTest, HideAreasLieAwayFromTheEnemy)
{
	const vec3_t origin = {160, 32, 0}, enemy = {96, 32, 0};
	EXPECT_EQ(AAS_NearestHideArea(0, origin, 3, 1, enemy, 2, kWalk | kAir), 0);  // before routing
	LoadWorld(Street());
	// Never into the enemy's area: away from it.
	EXPECT_EQ(AAS_NearestHideArea(0, origin, 3, 1, enemy, 2, kWalk | kAir), 4);
	const vec3_t east = {230, 32, 0};
	EXPECT_EQ(AAS_NearestHideArea(0, origin, 3, 1, east, 4, kWalk | kAir), 2);
	// The way west passes 8 units from an enemy said to be in area 5: east.
	const vec3_t nearWest = {120, 32, 0};
	EXPECT_EQ(AAS_NearestHideArea(0, origin, 3, 1, nearWest, 5, kWalk | kAir), 4);
	// Within 40 units of both ways out: nowhere to hide.
	const vec3_t beside = {160, 40, 0};
	EXPECT_EQ(AAS_NearestHideArea(0, origin, 3, 1, beside, 5, kWalk | kAir), 0);
	EXPECT_EQ(AAS_NearestHideArea(0, origin, 3, 1, enemy, 2, kJump | kAir), 0);
}

TEST_F(RouteTest, RandomGoalsAreReachableAndOnTheGround)
{
	LoadWorld(Street(5));
	srand(3);
	std::set<int> seen;
	for (int i = 0; i < 50; i++) {
		int goal = 0;
		vec3_t where;
		ASSERT_EQ(AAS_RandomGoalArea(1, kWalk | kAir | 0x100000, &goal, where), 1);
		ASSERT_GE(goal, 1);  // the start area is a goal too (its travel time is 1)
		ASSERT_LE(goal, 5);
		seen.insert(goal);
		if (goal == 5) {
			EXPECT_FLOAT_EQ(where[2], aasworld.areas[5].center[2]);  // liquid: its centre
		} else {
			EXPECT_EQ(AAS_PointAreaNum(where), goal);
			EXPECT_LT(where[2], aasworld.areas[goal].center[2]);  // dropped to the floor
		}
	}
	EXPECT_GT(seen.size(), 2u);
	int goal = 0;
	vec3_t where;
	EXPECT_EQ(AAS_RandomGoalArea(0, kWalk | kAir, &goal, where), 0);
	EXPECT_EQ(AAS_RandomGoalArea(99, kWalk | kAir, &goal, where), 0);
	AAS_CreateAllRoutingCache();
	EXPECT_EQ(be->AAS_Initialized(), 0);
	aasworld.initialized = 1;
	EXPECT_NE(aasworld.oldestcache, nullptr);
	vec3_t a = {0, 0, 0}, b = {10, 0, 0}, p = {5, 3, 0};
	EXPECT_FLOAT_EQ(DistancePointToLine(a, b, p), 3);
}

namespace {

// Many small clusters: rooms of two to four areas, joined by portals along
// a tree and a few more (some parallel to others, so that two portals
// share both their clusters), drawn reachabilities inside each cluster,
// portals entered from one side only, do-not-enter rooms, walks and jumps.
// Every reachability joins two areas of one cluster, as clustering leaves
// them. `forClustering` leaves the clusters to the library (the portals
// forced, no area grounded so no other portal is found) and adds a
// teleporter triggered in a portal into a third cluster.
AasFileDesc ManyClusters(unsigned seed, bool forClustering)
{
	std::mt19937 rng(seed);
	int numClusters = 5 + int(rng() % 4);
	std::vector<std::vector<int>> inCluster(size_t(numClusters) + 1);  // members and portals
	AasFileDesc d;
	auto add = [&](int cluster, bool portal, int front, int back) {
		float x = float(d.areas.size()) * 16;
		kvjw_tools::AasBoxDesc b = Box(x, 0, 0, x + 16, 64, 64, portal ? 0 : cluster);
		b.portal = portal;
		b.frontcluster = front;
		b.backcluster = back;
		if (!portal && rng() % 7 == 0)
			b.contents = AREACONTENTS_DONOTENTER;
		d.areas.push_back(b);
		return int(d.areas.size());
	};
	for (int c = 1; c <= numClusters; c++)
		for (int n = 2 + int(rng() % 3); n > 0; n--)
			inCluster[size_t(c)].push_back(add(c, false, 0, 0));
	std::vector<int> portals;
	for (int c = 2; c <= numClusters + 3; c++) {
		int a = c <= numClusters ? c : 1 + int(rng() % numClusters);
		int b = c <= numClusters ? 1 + int(rng() % (c - 1)) : 1 + int(rng() % numClusters);
		if (a == b)
			continue;
		int p = add(0, true, b, a);
		portals.push_back(p);
		inCluster[size_t(a)].push_back(p);
		inCluster[size_t(b)].push_back(p);
	}
	// A portal entered from its front cluster only, or its back only.
	std::vector<int> oneSide(d.areas.size() + 1, 0);
	for (int p : portals)
		if (rng() % 3 == 0)
			oneSide[size_t(p)] = rng() % 2 ? d.areas[size_t(p) - 1].frontcluster : d.areas[size_t(p) - 1].backcluster;
	auto reach = [&](int from, int to) {
		kvjw_tools::AasReachDesc r;  // start and end at the origin: every in-area time is 1
		r.from = from;
		r.to = to;
		r.traveltype = rng() % 4 == 0 ? TRAVEL_JUMP : TRAVEL_WALK;
		r.traveltime = 1 + int(rng() % 60);
		d.reachabilities.push_back(r);
	};
	for (int c = 1; c <= numClusters; c++) {
		for (int from : inCluster[size_t(c)]) {
			for (int to : inCluster[size_t(c)]) {
				if (from == to || rng() % 100 >= 40)
					continue;
				const kvjw_tools::AasBoxDesc &dest = d.areas[size_t(to) - 1];
				bool fromPortal = d.areas[size_t(from) - 1].portal;
				if (dest.portal && oneSide[size_t(to)] && oneSide[size_t(to)] != c && !fromPortal)
					continue;
				reach(from, to);
			}
		}
	}
	// Every area leads somewhere: one that leads nowhere is no goal of a
	// route (no cluster area with reachabilities), whatever leads to it.
	std::vector<bool> leads(d.areas.size() + 1, false);
	for (const kvjw_tools::AasReachDesc &r : d.reachabilities)
		leads[size_t(r.from)] = true;
	for (int c = 1; c <= numClusters; c++)
		for (int from : inCluster[size_t(c)])
			if (!leads[size_t(from)]) {
				const std::vector<int> &mates = inCluster[size_t(c)];
				reach(from, mates[(size_t(std::find(mates.begin(), mates.end(), from) - mates.begin()) + 1) % mates.size()]);
				leads[size_t(from)] = true;
			}
	if (forClustering) {
		// A teleporter triggered in a portal, into a cluster of neither side.
		int p = portals[rng() % portals.size()];
		int third = 1;
		while (third == d.areas[size_t(p) - 1].frontcluster || third == d.areas[size_t(p) - 1].backcluster)
			third++;
		reach(p, inCluster[size_t(third)][0]);
		d.reachabilities.back().traveltype = TRAVEL_TELEPORT;
		for (kvjw_tools::AasBoxDesc &b : d.areas) {
			b.contents |= b.portal ? AREACONTENTS_CLUSTERPORTAL : 0;
			b.portal = false;
			b.cluster = b.frontcluster = b.backcluster = 0;
			b.areaflags = 0;
		}
	}
	return d;
}

constexpr int kTeleport = 0x400;

// The clusters an area lies in: its own, or both sides of its portal.
int ClustersOf(int area, int clusters[2])
{
	int c = aasworld.areasettings[area].cluster;
	clusters[0] = c > 0 ? c : c < 0 ? aasworld.portals[-c].frontcluster : 0;
	clusters[1] = c < 0 ? aasworld.portals[-c].backcluster : 0;
	return c > 0 ? 1 : c < 0 ? 2 : 0;
}

// The independent search: a plain shortest-path flood over the loaded
// world's reachabilities, each hop costing its time and 1 in the area it
// enters (the goal's 1 counted as the routes count it). Do-not-enter areas
// are entered only toward a do-not-enter goal, or on the way out of a
// do-not-enter start before any other area. `cluster` > 0 keeps to the
// areas of that cluster.
int64_t Shortest(int from, int to, int tfl, int cluster = 0)
{
	const int64_t none = INT64_MAX;
	auto dne = [](int a) { return (aasworld.areasettings[a].contents & AREACONTENTS_DONOTENTER) != 0; };
	auto inCluster = [&](int a) {
		int c = aasworld.areasettings[a].cluster;
		if (c > 0)
			return c == cluster;
		return c < 0 && (aasworld.portals[-c].frontcluster == cluster || aasworld.portals[-c].backcluster == cluster);
	};
	bool anyDne = dne(to);
	// states: area * 2 + (still leaving the do-not-enter start)
	std::vector<int64_t> best(size_t(aasworld.numareas) * 2, none);
	using Item = std::pair<int64_t, int>;
	std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
	int startState = from * 2 + (dne(from) && !anyDne ? 1 : 0);
	best[size_t(startState)] = 0;
	open.push({0, startState});
	while (!open.empty()) {
		auto [d, state] = open.top();
		open.pop();
		if (d != best[size_t(state)])
			continue;
		int area = state / 2;
		bool leaving = state % 2;
		if (area == to)
			return d + 1;
		const AasAreaSettings &s = aasworld.areasettings[area];
		for (int i = 0; i < s.numreachableareas; i++) {
			const AasReachability &r = aasworld.reachability[s.firstreachablearea + i];
			int tflOfType = (r.traveltype & TRAVELTYPE_MASK) == TRAVEL_JUMP ? kJump
				: (r.traveltype & TRAVELTYPE_MASK) == TRAVEL_TELEPORT ? kTeleport : kWalk;
			if (tflOfType & ~tfl)
				continue;
			if (cluster && !inCluster(r.areanum))
				continue;
			bool next = leaving && dne(r.areanum);
			if (dne(r.areanum) && !anyDne && !leaving && r.areanum != to)
				continue;
			int64_t nd = d + r.traveltime + (area == from ? 0 : 1);
			int ns = r.areanum * 2 + (next ? 1 : 0);
			if (nd < best[size_t(ns)]) {
				best[size_t(ns)] = nd;
				open.push({nd, ns});
			}
		}
	}
	return none;
}

} // namespace

TEST_F(RouteTest, EveryRouteFoundIsFollowedToItsGoalInItsTime)
{
	int rounds = 16;
	if (const char *s = getenv("KVJW_FUZZ_SCALE"))
		rounds *= std::max(1, atoi(s));
	unsigned seed = 1;
	if (const char *s = getenv("KVJW_FUZZ_SEED"))
		seed = unsigned(atoi(s));
	for (int round = 0; round < rounds; round++) {
		for (bool forClustering : {false, true}) {
			SCOPED_TRACE("seed " + std::to_string(seed + unsigned(round)) + (forClustering ? " clustered here" : ""));
			AasFileDesc d = ManyClusters(seed + unsigned(round), forClustering);
			LoadWorld(d);
			if (forClustering) {
				ASSERT_GT(aasworld.numclusters, 1);
			}
			int n = aasworld.numareas;
			for (int tfl : {kWalk | kJump | kAir | kTeleport, kWalk | kAir | kTeleport}) {
				for (int from = 1; from < n; from++) {
					for (int to = 1; to < n; to++) {
						SCOPED_TRACE(std::to_string(from) + " to " + std::to_string(to) + " flags " + std::to_string(tfl));
						int time = AAS_AreaTravelTimeToGoalArea(from, nullptr, to, tfl);
						int64_t shortest = Shortest(from, to, tfl);
						ASSERT_EQ(time > 0, shortest != INT64_MAX);
						if (!time)
							continue;
						ASSERT_GE(time, shortest);
						// Hop by hop, as a bot would ask at each area.
						int cur = from, followed = 1;
						for (int hops = 0; cur != to; hops++) {
							ASSERT_LT(hops, n) << "the route goes round";
							int reach = AAS_AreaReachabilityToGoalArea(cur, nullptr, to, tfl);
							ASSERT_GT(reach, 0) << "no next hop at area " << cur;
							const AasAreaSettings &s = aasworld.areasettings[cur];
							ASSERT_GE(reach, s.firstreachablearea);
							ASSERT_LT(reach, s.firstreachablearea + s.numreachableareas);
							followed += aasworld.reachability[reach].traveltime + (cur == from ? 0 : 1);
							cur = aasworld.reachability[reach].areanum;
						}
						ASSERT_LE(followed, time);
						const vec3_t origin = {0, 0, 0};
						PredictedRoute pr;
						ASSERT_EQ(be->AAS_PredictRoute(&pr, from, origin, to, tfl, 0, 0, 0, 0, 0, 0), 1);
						EXPECT_EQ(pr.endarea, to);
						EXPECT_EQ(pr.stopevent, 0);
						EXPECT_EQ(pr.time, from == to ? 0 : followed);
						// Start and goal sharing a cluster with a way inside it:
						// that way's time exactly (a portal start may find a
						// shorter one through other clusters).
						if (AAS_AreaDoNotEnter(from) && !AAS_AreaDoNotEnter(to))
							continue;
						int64_t inside = INT64_MAX;
						int cs[2], cg[2];
						int ns = ClustersOf(from, cs), ng = ClustersOf(to, cg);
						for (int i = 0; i < ns; i++)
							for (int j = 0; j < ng; j++)
								if (from != to && cs[i] == cg[j])
									inside = std::min(inside, Shortest(from, to, tfl, cs[i]));
						if (inside == INT64_MAX)
							continue;
						if (aasworld.areasettings[from].cluster > 0)
							EXPECT_EQ(time, inside);
						else
							EXPECT_LE(time, inside);
					}
				}
			}
		}
	}
}

TEST_F(RouteTest, InsideAClusterTheTimeIsThatOfFollowingTheRouteWhateverTheTimesInsideAreas)
{
	// A grid of 8 x 8 rooms of one cluster, each joined to its neighbours at
	// a drawn point of their shared wall, and some jumps to rooms two away:
	// crossing a room takes a time that depends on where it is entered and
	// left, so an area reached first by one way may be left by another.
	constexpr int side = 8;
	std::mt19937 rng(21);
	AasFileDesc d;
	for (int i = 0; i < side * side; i++)
		d.areas.push_back(Box(float(i % side) * 64, float(i / side) * 64, 0, float(i % side) * 64 + 64,
		                      float(i / side) * 64 + 64, 64, 1));
	auto wall = [&](int a, int b, float *p) {
		int ax = a % side, ay = a / side, bx = b % side, by = b / side;
		float along = 4 + float(rng() % 57);
		p[0] = ax == bx ? float(ax) * 64 + along : float(std::max(ax, bx)) * 64;
		p[1] = ay == by ? float(ay) * 64 + along : float(std::max(ay, by)) * 64;
		p[2] = 0;
	};
	for (int i = 0; i < side * side; i++) {
		int x = i % side, y = i / side;
		const int dx[6] = {1, -1, 0, 0, 2, 0}, dy[6] = {0, 0, 1, -1, 0, 2};
		for (int k = 0; k < 6; k++) {
			int nx = x + dx[k], ny = y + dy[k];
			if (nx >= side || ny < 0 || nx < 0 || ny >= side || (k >= 4 && rng() % 3))
				continue;
			kvjw_tools::AasReachDesc r;
			r.from = i + 1;
			r.to = ny * side + nx + 1;
			r.traveltype = k >= 4 ? TRAVEL_JUMP : TRAVEL_WALK;
			r.traveltime = 5 + int(rng() % 80);
			if (k < 4) {
				wall(i, ny * side + nx, r.start);
				memcpy(r.end, r.start, sizeof(r.end));
			} else {
				r.start[0] = float(x) * 64 + 32, r.start[1] = float(y) * 64 + 32;
				r.end[0] = float(nx) * 64 + 32, r.end[1] = float(ny) * 64 + 32;
			}
			d.reachabilities.push_back(r);
		}
	}
	LoadWorld(d);
	const int tfl = kWalk | kJump | kAir;
	for (int from = 1; from <= side * side; from++) {
		const float *origin = aasworld.areas[from].center;
		for (int to = 1; to <= side * side; to++) {
			if (from == to)
				continue;
			int time = AAS_AreaTravelTimeToGoalArea(from, origin, to, tfl);
			ASSERT_GT(time, 0) << from << " to " << to;
			PredictedRoute pr;
			ASSERT_EQ(be->AAS_PredictRoute(&pr, from, origin, to, tfl, 0, 0, 0, 0, 0, 0), 1) << from << " to " << to;
			ASSERT_EQ(pr.endarea, to);
			// the steps' times, and the goal's 1
			ASSERT_EQ(pr.time + 1, time) << from << " to " << to;
		}
	}
}
