// Alternative route goals: which areas qualify, how neighbouring ones are
// grouped into one row, and the queries that answer nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "aas_fixture.h"

using namespace aas_test;
using namespace botlib_harness;
using kvjw_tools::BuildAasFile;

namespace {

constexpr vec3_t kOrigin = {0, 0, 0};
constexpr int kWalk = 0x2 | 0x10 | 0x80000;  // walk, jump, through air

class AltRouteTest : public AasTest {
protected:
	void SetUp() override
	{
		AasTest::SetUp();
		Set("maxentities", "64");
		ASSERT_EQ(be->BotLibSetup(), 0);
	}
	void LoadWorld(const AasFileDesc &d)
	{
		WriteAas("alt", BuildAasFile(d));
		ASSERT_EQ(be->BotLibLoadMap("alt"), BotLibOk);
		ASSERT_EQ(be->BotLibStartFrame(1.0f), 0);
		ASSERT_EQ(be->AAS_Initialized(), 1);
	}
	int Goals(int start, int goal, int kinds, int max = 16)
	{
		rows.assign(size_t(max > 0 ? max : 1), AlternativeRouteGoal{});
		return AAS_AlternativeRouteGoals(kOrigin, start, kOrigin, goal, kWalk, rows.data(), max, kinds);
	}
	// from the start origin the query uses, or from no origin
	int Time(int from, int to) { return AAS_AreaTravelTimeToGoalArea(from, kOrigin, to, kWalk); }
	int TimeFromArea(int from, int to) { return AAS_AreaTravelTimeToGoalArea(from, nullptr, to, kWalk); }
	std::vector<AlternativeRouteGoal> rows;
};

// `count` boxes along x in one cluster, walkable both ways; a gap of 8
// units before each box listed in `gaps` keeps it from sharing a face with
// the one before (the walk still joins them).
AasFileDesc Line(int count, std::vector<int> gaps = {}, int portal = 0)
{
	AasFileDesc d;
	float x = 0;
	for (int i = 1; i <= count; i++) {
		for (int g : gaps)
			if (g == i)
				x += 8;
		kvjw_tools::AasBoxDesc b = Box(x, 0, 0, x + 32, 64, 64, i == portal ? 0 : (portal && i > portal ? 2 : 1));
		if (i == portal) {
			b.portal = true;
			b.frontcluster = 1;
			b.backcluster = 2;
		}
		d.areas.push_back(b);
		x += 32;
	}
	for (int i = 1; i <= count; i++) {
		if (i < count)
			d.reachabilities.push_back(Reach(i, i + 1));
		if (i > 1)
			d.reachabilities.push_back(Reach(i, i - 1));
	}
	return d;
}

} // namespace

TEST_F(AltRouteTest, RowsAreTheGroupsOfAreasOnTheWayWithTheirTimes)
{
	LoadWorld(Line(9, {6}));
	int direct = Time(1, 9);
	ASSERT_GT(direct, 0);
	// the areas the two tests let through, by the route's own answers
	std::vector<int> candidates;
	for (int i = 1; i < aasworld.numareas; i++) {
		int s = Time(1, i), g = TimeFromArea(i, 9);
		if (s && g && float(s) <= float(direct) * 1.1f && float(g) <= float(direct) * 0.8f)
			candidates.push_back(i);
	}
	// the gap splits them into two groups: before area 6 and from it on
	ASSERT_GE(candidates.size(), 3u);
	ASSERT_LT(candidates.front(), 6);
	ASSERT_GE(candidates.back(), 6);
	ASSERT_EQ(Goals(1, 9, 1), 2);
	for (int r = 0; r < 2; r++) {
		const AlternativeRouteGoal &row = rows[size_t(r)];
		std::vector<int> group;
		for (int c : candidates)
			if ((c < 6) == (r == 0))
				group.push_back(c);
		// the group's area nearest its middle: along a line, the middle one,
		// the lower of two
		int want = group[(group.size() - 1) / 2];
		EXPECT_EQ(row.areanum, want) << r;
		for (int k = 0; k < 3; k++)
			EXPECT_EQ(row.origin[k], aasworld.areas[want].center[k]);
		EXPECT_EQ(row.starttraveltime, Time(1, want));
		EXPECT_EQ(row.goaltraveltime, TimeFromArea(want, 9));
		EXPECT_EQ(row.extratraveltime, uint16_t(row.starttraveltime + row.goaltraveltime - direct));
	}
	// a maximum of 1 gives the first group only
	ASSERT_EQ(Goals(1, 9, 1, 1), 1);
	EXPECT_LT(rows[0].areanum, 6);
}

TEST_F(AltRouteTest, AGroupOfOneAreaIsThatArea)
{
	// every box apart: each candidate is its own group
	LoadWorld(Line(6, {2, 3, 4, 5, 6}));
	int n = Goals(1, 6, 1);
	ASSERT_GT(n, 1);
	for (int r = 1; r < n; r++)
		EXPECT_LT(rows[size_t(r - 1)].areanum, rows[size_t(r)].areanum);
	for (int r = 0; r < n; r++)
		for (int k = 0; k < 3; k++)
			EXPECT_EQ(rows[size_t(r)].origin[k], aasworld.areas[rows[size_t(r)].areanum].center[k]);
}

TEST_F(AltRouteTest, KindsSelectPortalAreas)
{
	LoadWorld(Line(9));
	EXPECT_EQ(Goals(1, 9, 2), 0);  // no portals
	EXPECT_EQ(Goals(1, 9, 4), 0);
	LoadWorld(Line(9, {}, 5));
	ASSERT_EQ(Goals(1, 9, 2), 1);
	EXPECT_EQ(rows[0].areanum, 5);
	EXPECT_GT(Goals(1, 9, 1 | 2), 0);
}

TEST_F(AltRouteTest, QueriesThatAnswerNothing)
{
	LoadWorld(Line(9, {5}));
	struct Case {
		const char *what;
		int start, goal, max;
	} cases[] = {
		{"no start area", 0, 9, 16},
		{"no goal area", 1, 0, 16},
		{"no rows wanted", 1, 9, 0},
		{"negative maximum", 1, 9, -3},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Goals(c.start, c.goal, 1, c.max), 0) << c.what;
	// no route between two areas that nothing joins
	AasFileDesc apart = Line(4);
	apart.reachabilities.clear();
	apart.reachabilities.push_back(Reach(1, 2));
	apart.reachabilities.push_back(Reach(3, 4));
	LoadWorld(apart);
	EXPECT_EQ(Goals(1, 4, 1), 0);
}

TEST_F(AltRouteTest, WithoutAMapTheTablesAreNotTouched)
{
	be->BotLibShutdown();
	rows.assign(4, AlternativeRouteGoal{});
	rows[0].areanum = 77;
	vec3_t origin = {0, 0, 0};
	EXPECT_EQ(AAS_AlternativeRouteGoals(origin, 1, origin, 2, kWalk, rows.data(), 4, 1), 0);
	EXPECT_EQ(rows[0].areanum, 77);
}

namespace {

struct BigQuery {
	int start, goal, rows;
	AlternativeRouteGoal row[4];
};

void *RunBigQuery(void *arg)
{
	BigQuery *q = static_cast<BigQuery *>(arg);
	vec3_t origin = {0, 0, 0};
	q->rows = AAS_AlternativeRouteGoals(origin, q->start, origin, q->goal, kWalk, q->row, 4, 1);
	return nullptr;
}

} // namespace

TEST_F(AltRouteTest, AHugeGroupDoesNotExhaustASmallStack)
{
	// 20,000 areas in a row, in clusters of 50: most of them qualify and
	// form one group through their shared faces
	constexpr int kCount = 20000;
	Chain c = MakeChain(kCount, 50, 11);
	LoadWorld(c.desc);
	BigQuery q{1, kCount - 1, -1, {}};
	ASSERT_TRUE(RunWithStack(256 * 1024, [&] { RunBigQuery(&q); }));
	// one group only: every candidate joined the first flood
	EXPECT_EQ(q.rows, 1);
	EXPECT_GT(q.row[0].areanum, kCount / 4);
	EXPECT_GT(q.row[0].goaltraveltime, 0);
}
