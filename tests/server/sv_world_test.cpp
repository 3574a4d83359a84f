// World sectors and entity clipping: the tree, linking, area queries,
// traces and point contents, checked against brute force over the entities.
#include "sv_fixture.h"

#include <algorithm>
#include <random>
#include <set>

namespace sv_test {
namespace {

// Runs a server on a small generated map, places entities by number and compares the answers of
// the world code with plain loops over entities 0 to 63. Box and Platform fill in an entity and
// get it linked; CheckSectorLists and the Brute functions then read that linked state back. All of
// them share the global sv, sv_worldSectors and the module's entities, so whatever a test moves or
// unlinks stays that way for its later steps. Fields that shape the bounds must be set before
// linking, while ownerNumber may be set afterwards.
constexpr int kEntities = 64;  // the recording module's array

// The test room with three inline models (moving platforms) to push about.
kvjw_tools::MapDesc PlatformMap()
{
	kvjw_tools::MapDesc m = TestMap();
	int solid = kvjw_tools::MapAddShader(m, "textures/test/platform", 0, CONTENTS_SOLID);
	auto box = [&](float x0, float y0, float z0, float x1, float y1, float z1, int model) {
		const float mins[3] = {x0, y0, z0}, maxs[3] = {x1, y1, z1};
		kvjw_tools::MapAddBox(m, mins, maxs, solid, model);
	};
	box(-32, -32, -8, 32, 32, 8, 2);
	box(-64, -16, -4, 64, 16, 4, 3);
	box(-8, -8, -48, 8, 8, 48, 4);
	// Assigned, not appended: the entity text that came with TestMap is dropped, so worldspawn and
	// the four platforms below are all the map spawns.
	m.entities = "{\n\"classname\" \"worldspawn\"\n}\n";
	for (int i = 1; i <= 4; i++)
		m.entities += "{\n\"classname\" \"func_plat\"\n\"model\" \"*" + std::to_string(i) + "\"\n}\n";
	return m;
}

// The helpers are static and hold no state of their own; they work on the running server, so they
// may be called only after SetUp has started the map.
class ServerWorld : public ServerTest {
protected:
	void SetUp() override
	{
		ServerTest::SetUp();
		WriteMap("svworld", PlatformMap());
		WriteModule(RecordingModule());
		// The map and the module must be written before this. StartMap answers an empty string on
		// success, and anything else ends the setup with that text shown.
		ASSERT_EQ(StartMap("svworld"), "");
		for (int i = 0; i < kEntities; i++)
			Ent(i)->s.number = i;
	}

	static SharedEntity *Ent(int n) { return SV_GentityNum(n); }

	static void SetVec(vec3_t v, float x, float y, float z)
	{
		v[0] = x;
		v[1] = y;
		v[2] = z;
	}

	// Builds an upright box, half wide to each side in x and y and from low to high in z. It does
	// not touch brushModel, so a number once given to Platform should not be reused here: the
	// brute-force checks would still treat it as a brush model with angles.
	static SharedEntity *Box(int n, const vec3_t origin, float half, float low, float high, int contents,
	                         bool capsule = false)
	{
		SharedEntity *e = Ent(n);
		SetVec(e->mins, -half, -half, low);
		SetVec(e->maxs, half, half, high);
		VectorCopy(origin, e->currentOrigin);
		e->contents = contents;
		e->serverFlags = capsule ? SVF_CAPSULE : 0;
		// Zero would name entity 0 as the owner, so "no owner" has to be written out.
		e->ownerNumber = EntityNumberNone;
		SV_LinkEntity(e);
		return e;
	}

	// There is no link call here because SV_SetBrushModel links the entity itself; that is why
	// origin and angles are stored first. A caller that changes them later must call
	// SV_LinkEntity.
	static SharedEntity *Platform(int n, int model, const vec3_t origin, const vec3_t angles)
	{
		SharedEntity *e = Ent(n);
		char name[8];
		snprintf(name, sizeof(name), "*%i", model);
		VectorCopy(origin, e->currentOrigin);
		VectorCopy(angles, e->currentAngles);
		e->ownerNumber = EntityNumberNone;
		SV_SetBrushModel(e, name);
		return e;
	}

	// Every sector list: each record once, only linked ones, and each in
	// the node it names.
	static int CheckSectorLists()
	{
		std::set<const ServerEntity *> seen;
		for (int i = 0; i < AREA_NODES; i++) {
			for (const ServerEntity *e = sv_worldSectors[i].entityList; e; e = e->nextEntityInSector) {
				EXPECT_TRUE(seen.insert(e).second) << "entity " << (e - sv.serverEntities) << " listed twice";
				EXPECT_EQ(e->worldSector, &sv_worldSectors[i]);
				EXPECT_TRUE(SV_GEntityForSvEntity(e)->linked);
			}
		}
		// The walk above finds wrong entries; this pass finds missing ones, as a linked entity
		// absent from all the lists fails here.
		for (int i = 0; i < kEntities; i++) {
			bool listed = seen.count(&sv.serverEntities[i]) > 0;
			EXPECT_EQ(listed, Ent(i)->linked != 0) << "entity " << i;
		}
		return int(seen.size());
	}

	// The brute-force trace over every linked entity in number order.
	static TraceResult BruteTrace(const vec3_t start, const vec3_t mins, const vec3_t maxs, const vec3_t end, int mask,
	                              int capsule, int *ties)
	{
		// Plain boxes stay upright whatever currentAngles holds; angles are passed on for brush
		// models alone.
		const vec3_t noRotation = {0, 0, 0};
		TraceResult best;
		memset(&best, 0, sizeof(best));
		// Model 0 is the world. It goes first, so an entity must stop the move strictly earlier to
		// replace it.
		CM_BoxTrace(&best, start, end, mins, maxs, 0, mask, capsule);
		best.entityNum = best.fraction != 1.0f ? ENTITYNUM_WORLD : EntityNumberNone;
		*ties = 0;
		// Nothing can be nearer than a move blocked at its start, so the entities are not asked
		// and the world keeps the hit.
		if (best.fraction == 0)
			return best;
		for (int i = 0; i < kEntities; i++) {
			const SharedEntity *e = Ent(i);
			if (!e->linked || !(e->contents & mask))
				continue;
			TraceResult t;
			CM_TransformedBoxTrace(&t, start, end, mins, maxs, SV_ClipHandleForEntity(e), mask, e->currentOrigin,
			                       e->brushModel ? e->currentAngles : noRotation, capsule);
			// Counts rivals at the same distance. The server meets entities in tree order and this
			// loop in number order, so on equal fractions the two may rightly name different ones.
			// Misses all share fraction 1 and are not ties.
			if (t.fraction == best.fraction && t.fraction < 1) {
				(*ties)++;
			}
			// A strictly nearer hit makes the earlier ties meaningless, so the count starts again.
			if (t.fraction < best.fraction) {
				best = t;
				best.entityNum = i;
				*ties = 0;
			}
			if (t.allsolid || t.startsolid)
				(*ties)++;  // the tree's order decides which solid start is named
		}
		return best;
	}

	static int BrutePointContents(const vec3_t p)
	{
		const vec3_t noRotation = {0, 0, 0};
		int contents = CM_PointContents(p, 0);
		for (int i = 0; i < kEntities; i++) {
			const SharedEntity *e = Ent(i);
			if (!e->linked)
				continue;
			// A point exactly on the bounds counts as inside. There is no contents mask here:
			// whatever the overlapping models hold is added together.
			if (p[0] < e->absMin[0] || p[1] < e->absMin[1] || p[2] < e->absMin[2] || p[0] > e->absMax[0] ||
			    p[1] > e->absMax[1] || p[2] > e->absMax[2])
				continue;
			contents |= CM_TransformedPointContents(p, SV_ClipHandleForEntity(e), e->currentOrigin,
			                                        e->brushModel ? e->currentAngles : noRotation);
		}
		return contents;
	}

	static std::set<int> BruteArea(const vec3_t mins, const vec3_t maxs)
	{
		std::set<int> found;
		for (int i = 0; i < kEntities; i++) {
			const SharedEntity *e = Ent(i);
			if (!e->linked)
				continue;
			// Boxes that merely touch count as overlapping: an absMin[0] of 100 is found by a
			// query whose maxs[0] is 100.
			if (e->absMin[0] > maxs[0] || e->absMin[1] > maxs[1] || e->absMin[2] > maxs[2] ||
			    e->absMax[0] < mins[0] || e->absMax[1] < mins[1] || e->absMax[2] < mins[2])
				continue;
			found.insert(i);
		}
		return found;
	}
};

TEST_F(ServerWorld, TreeSplitsTheLongerSideFirstInBuildingOrder)
{
	// Four levels of splits give 1 + 2 + 4 + 8 + 16 = 31 nodes.
	EXPECT_EQ(sv_numworldSectors, 31);
	// The room (plus the builder's margin) is longer in x.
	EXPECT_EQ(sv_worldSectors[0].axis, 0);
	// Nodes are numbered depth first: the first child's subtree of 15 takes 1 to 15, so the second
	// child is 16.
	EXPECT_EQ(sv_worldSectors[0].children[0], &sv_worldSectors[1]);
	EXPECT_EQ(sv_worldSectors[0].children[1], &sv_worldSectors[16]);
	int leaves = 0;
	for (int i = 0; i < 31; i++)
		leaves += sv_worldSectors[i].axis == -1;
	EXPECT_EQ(leaves, 16);
	// Nodes beyond the tree stay zeroed. Their axis is 0, not the -1 of a leaf, so axis alone does
	// not tell whether a node is in use.
	for (int i = 31; i < AREA_NODES; i++)
		EXPECT_EQ(sv_worldSectors[i].axis, 0) << i;

	// Axis 0 is chosen only when x is strictly longer: 100 by 50 splits x at 50, 50 by 100 splits
	// y at 50, and the square 80 by 80 goes to y at 40.
	struct Case {
		float sx, sy;
		int axis;
	} cases[] = {{100, 50, 0}, {50, 100, 1}, {80, 80, 1}};
	for (const Case &c : cases) {
		// New nodes are taken at this counter; without the reset each case would build on behind
		// the previous tree.
		sv_numworldSectors = 0;
		const vec3_t mins = {0, 0, 0}, maxs = {c.sx, c.sy, 10};
		WorldSector *root = SV_CreateworldSector(0, mins, maxs);
		EXPECT_EQ(root->axis, c.axis) << c.sx << " x " << c.sy;
		EXPECT_FLOAT_EQ(root->splitDistance, (c.axis ? c.sy : c.sx) / 2);
		EXPECT_EQ(sv_numworldSectors, 31);
	}
	// The cases overwrote the map's own tree, so it is built anew before the fixture shuts down.
	SV_ClearWorld();
}

TEST_F(ServerWorld, LinkingFindsBoundsPackedBoxesAndTheDeepestHoldingSector)
{
	const WorldSector &root = sv_worldSectors[0];
	// A tiny box across the root's split stays in the root.
	vec3_t origin;
	SetVec(origin, root.splitDistance, 100, 64);
	SharedEntity *tiny = Box(1, origin, 2, -2, 2, CONTENTS_SOLID);
	EXPECT_EQ(sv.serverEntities[1].worldSector, &sv_worldSectors[0]);
	EXPECT_EQ(tiny->linked, 1);
	// A box well inside one corner goes down to a leaf.
	SetVec(origin, 40, 40, 64);
	Box(2, origin, 2, -2, 2, CONTENTS_SOLID);
	EXPECT_EQ(sv.serverEntities[2].worldSector->axis, -1);

	// The packed size is (high + 32) << 16 | -low << 8 | half, each part held to 1..255. High 32
	// gives 64; high -40 gives -8, raised to 1; low 8 gives -8, also raised to 1; half 300 and
	// high 400 come down to 255. A trigger packs to 0.
	struct Pack {
		float low, half, high;
		int contents;
		int32_t solid;
	} packs[] = {
		{-24, 15, 32, CONTENTS_BODY, (64 << 16) | (24 << 8) | 15},
		{-24, 15, -40, CONTENTS_SOLID, (1 << 16) | (24 << 8) | 15},
		{8, 300, 400, CONTENTS_SOLID, (255 << 16) | (1 << 8) | 255},
		{-24, 15, 32, CONTENTS_TRIGGER, 0},
	};
	SetVec(origin, 300, 150, 64);
	for (const Pack &p : packs)
		EXPECT_EQ(Box(3, origin, p.half, p.low, p.high, p.contents)->s.solid, p.solid) << p.high;

	// Brush models: exact bounds without angles, a cube of the radius with.
	vec3_t angles = {0, 0, 0};
	SharedEntity *plat = Platform(4, 3, origin, angles);
	// Marks a brush model, which has no packed box size.
	EXPECT_EQ(plat->s.solid, 0xFFFFFF);
	EXPECT_FLOAT_EQ(plat->absMin[0], 300 + plat->mins[0] - 1);
	EXPECT_FLOAT_EQ(plat->absMax[2], 64 + plat->maxs[2] + 1);
	SetVec(angles, 0, 1, 0);
	VectorCopy(angles, plat->currentAngles);
	// New angles do nothing to the bounds until the entity is linked again. Even one degree
	// switches from the exact box to the radius in every direction, so the thin platform's bounds
	// also grow in z.
	SV_LinkEntity(plat);
	float r = RadiusFromBounds(plat->mins, plat->maxs);
	EXPECT_FLOAT_EQ(plat->absMin[2], 64 - r - 1);
	EXPECT_FLOAT_EQ(plat->absMax[1], 150 + r + 1);
	// One link from SV_SetBrushModel and one from the call above.
	EXPECT_EQ(plat->linkCount, 2);

	// Entity 3 was linked four times without an unlink between, yet must be listed once.
	EXPECT_EQ(CheckSectorLists(), 4);
}

TEST_F(ServerWorld, QueriesAgreeWithBruteForceWhileEntitiesMove)
{
	// The seed is fixed, but no result is compared with a recorded number, so a library that draws
	// other values still gives a valid test.
	std::mt19937 rng(17);
	auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
	// The mask -1 has every bit set, so it also meets the triggers.
	const int masks[] = {CONTENTS_SOLID, CONTENTS_SOLID | CONTENTS_BODY, -1, CONTENTS_PLAYERCLIP};
	int hits = 0, entityHits = 0;
	for (int round = 0; round < 12; round++) {
		// Move everything: boxes, capsules and turning platforms; unlink some.
		for (int i = 1; i < kEntities; i++) {
			vec3_t origin = {uniform(0, 512), uniform(0, 256), uniform(8, 240)};
			if (i <= 8) {
				vec3_t angles = {0, (i & 1) ? uniform(0, 90) : 0, 0};
				Platform(i, 2 + i % 3, origin, angles);
			} else {
				int contents = (i % 5 == 0) ? CONTENTS_TRIGGER : (i % 2 ? CONTENTS_BODY : CONTENTS_SOLID);
				Box(i, origin, uniform(2, 20), -uniform(2, 30), uniform(2, 30), contents, i % 7 == 0);
			}
			// Over the 12 rounds each entity is left out twice; round 0 drops 6, 12, 18 and so on
			// up to 60. The next round's Box or Platform links it again.
			if ((i + round) % 6 == 0)
				SV_UnlinkEntity(Ent(i));
		}
		CheckSectorLists();

		for (int t = 0; t < 60; t++) {
			vec3_t start = {uniform(-8, 520), uniform(-8, 264), uniform(-8, 264)};
			vec3_t end = {uniform(-8, 520), uniform(-8, 264), uniform(-8, 264)};
			// The cycles of 3, 4 and 5 used for size, mask and capsule have no common factor, so
			// the 60 traces of a round pair each mask with points and boxes, as capsules and not.
			float h = (t % 3) ? uniform(0, 16) : 0;
			vec3_t mins = {-h, -h, -h}, maxs = {h, h, h};
			int mask = masks[t % 4];
			int capsule = t % 5 == 0;
			TraceResult tr;
			SV_Trace(&tr, start, mins, maxs, end, EntityNumberNone, mask, capsule);
			int ties;
			TraceResult brute = BruteTrace(start, mins, maxs, end, mask, capsule, &ties);
			// Exact equality is intended: both sides should reach the same collision result, so no
			// tolerance is allowed.
			ASSERT_EQ(tr.fraction, brute.fraction) << "round " << round << " trace " << t;
			if (!ties && !tr.startsolid) {
				EXPECT_EQ(tr.entityNum, brute.entityNum) << "round " << round << " trace " << t;
			}
			hits += tr.fraction < 1;
			entityHits += tr.entityNum >= 0 && tr.entityNum < kEntities;

			EXPECT_EQ(SV_PointContents(start, EntityNumberNone), BrutePointContents(start));

			vec3_t lo, hi;
			for (int k = 0; k < 3; k++) {
				lo[k] = std::min(start[k], end[k]);
				hi[k] = std::max(start[k], end[k]);
			}
			int list[MAX_GENTITIES];
			int n = SV_AreaEntities(lo, hi, list, MAX_GENTITIES);
			EXPECT_EQ(std::set<int>(list, list + n), BruteArea(lo, hi));
			// The set comparison above hides repeats; a repeated number shows only as a set
			// smaller than n.
			EXPECT_EQ(int(std::set<int>(list, list + n).size()), n) << "an entity listed twice";
		}
	}
	// The draw must have hit entities, not only walls.
	EXPECT_GT(entityHits, 20);
	// The surplus is traces stopped by the world, so both kinds of hit are known to occur.
	EXPECT_GT(hits, entityHits);

	// Includes entities already unlinked in the last round: unlinking twice has to be harmless.
	for (int i = 0; i < kEntities; i++)
		SV_UnlinkEntity(Ent(i));
	EXPECT_EQ(CheckSectorLists(), 0);
	for (const WorldSector &ws : sv_worldSectors)
		EXPECT_EQ(ws.entityList, nullptr);
}

TEST_F(ServerWorld, TraceRulesForWallsOwnersAndSingleEntities)
{
	const vec3_t zero = {0, 0, 0};
	TraceResult tr;
	// Inside the floor: blocked at once by the world; no entity is asked.
	vec3_t inWall = {100, 100, -8}, above = {120, 100, -8};
	vec3_t origin = {100, 100, -8};
	// Sits on the trace's start, so it would block at fraction 0 as well; the world being named
	// shows that it was asked first.
	Box(9, origin, 8, -8, 8, CONTENTS_SOLID);
	SV_Trace(&tr, inWall, zero, zero, above, EntityNumberNone, CONTENTS_SOLID, 0);
	EXPECT_EQ(tr.fraction, 0);
	EXPECT_EQ(tr.entityNum, ENTITYNUM_WORLD);
	// Through open air: nothing.
	vec3_t a = {300, 40, 100}, b = {300, 200, 100};
	SV_Trace(&tr, a, zero, zero, b, EntityNumberNone, CONTENTS_SOLID, 0);
	EXPECT_EQ(tr.fraction, 1);
	EXPECT_EQ(tr.entityNum, EntityNumberNone);

	// The owner at 10, its missiles 11 and 12 along the way, a stranger 13.
	vec3_t p = {300, 100, 100};
	Box(10, p, 8, -8, 8, CONTENTS_BODY);
	p[1] = 120;
	// Box resets the owner and links, so the owner is written after it returns. No new link is
	// needed for the traces below to see it.
	Box(11, p, 4, -4, 4, CONTENTS_SOLID)->ownerNumber = 10;
	p[1] = 140;
	Box(12, p, 4, -4, 4, CONTENTS_SOLID)->ownerNumber = 10;
	p[1] = 170;
	Box(13, p, 4, -4, 4, CONTENTS_SOLID);
	const int mask = CONTENTS_SOLID | CONTENTS_BODY;
	vec3_t from = {300, 60, 100};
	// Going up in y, the line meets 10 at 92, 11 at 116, 12 at 136 and 13 at 166, so the number
	// reported tells exactly which ones were skipped.
	SV_Trace(&tr, from, zero, zero, b, EntityNumberNone, mask, 0);
	EXPECT_EQ(tr.entityNum, 10);
	SV_Trace(&tr, from, zero, zero, b, 10, mask, 0);  // the owner's own trace
	EXPECT_EQ(tr.entityNum, 13);
	SV_Trace(&tr, from, zero, zero, b, 11, mask, 0);  // a missile's: skips its brother, not its owner
	EXPECT_EQ(tr.entityNum, 10);
	// With the owner gone from the path, reaching 13 proves that missile 11 passes both itself and
	// 12.
	SV_UnlinkEntity(Ent(10));
	SV_Trace(&tr, from, zero, zero, b, 11, mask, 0);
	EXPECT_EQ(tr.entityNum, 13);
	SV_LinkEntity(Ent(10));
	// A pass number outside the module's array skips only that number.
	SV_Trace(&tr, from, zero, zero, b, -1, mask, 0);
	EXPECT_EQ(tr.entityNum, 10);
	// Absent extents are the point.
	SV_Trace(&tr, from, nullptr, nullptr, b, EntityNumberNone, mask, 0);
	EXPECT_EQ(tr.entityNum, 10);

	// One entity alone. (A box clip model is body, whatever the entity holds.)
	SV_ClipToEntity(&tr, from, zero, zero, b, 13, mask, 0);
	EXPECT_LT(tr.fraction, 1);
	EXPECT_EQ(tr.entityNum, 13);
	// Entity 13 holds CONTENTS_SOLID, which shares no bit with this mask, so it is missed although
	// its box model is body. A miss leaves entityNum at 0, not EntityNumberNone, so fraction must
	// be read first.
	SV_ClipToEntity(&tr, from, zero, zero, b, 13, CONTENTS_BODY, 0);
	EXPECT_EQ(tr.fraction, 1);
	EXPECT_EQ(tr.entityNum, 0);

	// Point contents leave out the pass entity.
	EXPECT_EQ(SV_PointContents(p, EntityNumberNone), CONTENTS_BODY);
	EXPECT_EQ(SV_PointContents(p, 13), 0);
}

TEST_F(ServerWorld, AreasAndClustersOfTheLeavesTouched)
{
	// The test room's two areas meet at x 256.
	vec3_t left = {100, 100, 64}, across = {256, 100, 64};
	Box(1, left, 8, -8, 8, CONTENTS_SOLID);
	EXPECT_EQ(sv.serverEntities[1].areaNum, 0);
	// -1 means that no second area is touched.
	EXPECT_EQ(sv.serverEntities[1].areaNum2, -1);
	Box(2, across, 8, -8, 8, CONTENTS_SOLID);
	// In the order of the leaves touched.
	std::set<int> areas = {sv.serverEntities[2].areaNum, sv.serverEntities[2].areaNum2};
	// Compared as a set, since which area lands in areaNum depends on the order of the leaves.
	EXPECT_EQ(areas, (std::set<int>{0, 1}));
	EXPECT_EQ(sv.serverEntities[2].numClusters, 2);
	// Both clusters fit in the list, so there is no overflow to record and lastCluster stays 0.
	EXPECT_EQ(sv.serverEntities[2].lastCluster, 0);
}

TEST_F(ServerWorld, AnEntityOverSeventeenClustersKeepsSixteenAndTheLastLeaf)
{
	kvjw_tools::MapDesc m;
	int solid = kvjw_tools::MapAddShader(m, "textures/test/wall", 0, CONTENTS_SOLID);
	const float fmins[3] = {-16, -16, -16}, fmaxs[3] = {656, 80, 0};
	kvjw_tools::MapAddBox(m, fmins, fmaxs, solid);
	for (int c = 0; c < 20; c++) {
		// Twenty regions 32 wide in a row along x, with the first and last stretched by 16 to take
		// in the ends of the world.
		kvjw_tools::MapRegionDesc r = {{c ? c * 32.0f : -16, -16, -16}, {c == 19 ? 656 : c * 32.0f + 32, 80, 80},
		                               c, 0};
		m.regions.push_back(r);
	}
	m.worldMins[0] = -16, m.worldMins[1] = -16, m.worldMins[2] = -16;
	m.worldMaxs[0] = 656, m.worldMaxs[1] = 80, m.worldMaxs[2] = 80;
	WriteMap("svclusters", m);
	ASSERT_EQ(StartMap("svclusters"), "");
	SharedEntity *e = Ent(1);
	// SetUp numbered the entities for the first map; this is a second start, so the one used here
	// is numbered again.
	e->s.number = 1;
	vec3_t origin = {320, 32, 32};
	// Spans x 20 to 620, from the first region (up to 32) into the last (from 608), so it touches
	// all 20 and overflows the cluster list.
	Box(1, origin, 300, -8, 8, CONTENTS_SOLID);
	const ServerEntity &se = sv.serverEntities[1];
	ASSERT_EQ(se.numClusters, MAX_ENT_CLUSTERS);
	int leafs[128], lastLeaf;
	int count = CM_BoxLeafnums(e->absMin, e->absMax, leafs, 128, &lastLeaf);
	ASSERT_GE(count, 17);
	int k = 0;
	// Leaves with cluster -1 take no slot, so k moves on only for real clusters and the stored
	// ones must follow leaf order.
	for (int i = 0; i < count && k < MAX_ENT_CLUSTERS; i++) {
		int cluster = CM_LeafCluster(leafs[i]);
		if (cluster != -1) {
			EXPECT_EQ(se.clusterNums[k++], cluster);
		}
	}
	// On overflow the end of the range is kept as the cluster of the last leaf, standing for those
	// that found no slot.
	EXPECT_EQ(se.lastCluster, CM_LeafCluster(lastLeaf));
}

TEST_F(ServerWorld, AreaQueriesStopAtTheirLimitWithTheWarning)
{
	for (int i = 1; i <= 10; i++) {
		vec3_t origin = {float(20 * i), 100, 64};
		Box(i, origin, 4, -4, 4, CONTENTS_SOLID);
	}
	const vec3_t mins = {0, 0, 0}, maxs = {512, 256, 256};
	int list[MAX_GENTITIES];
	test_support::PrintCapture capture;
	EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 3), 3);
	EXPECT_NE(capture.Text().find("SV_AreaEntities: MAXCOUNT\n"), std::string::npos);
	capture.Clear();
	// A limit that exactly fits is no overflow: the warning belongs to an eleventh entity that
	// would not fit.
	EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 10), 10);
	EXPECT_EQ(capture.Text().find("MAXCOUNT"), std::string::npos);
	EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 0), 0);
}

TEST_F(ServerWorld, UnlinkingWarnsWhenTheSectorLostTheEntity)
{
	vec3_t origin = {40, 40, 64};
	Box(1, origin, 2, -2, 2, CONTENTS_SOLID);
	ServerEntity &se = sv.serverEntities[1];
	WorldSector *home = se.worldSector;
	home->entityList = nullptr;  // lose it
	test_support::PrintCapture capture;
	SV_UnlinkEntity(Ent(1));
	EXPECT_NE(capture.Text().find("WARNING: SV_UnlinkEntity: not found in worldSector\n"), std::string::npos);
	// The record is reset even though the list no longer held it, so the next link starts from a
	// clean state.
	EXPECT_EQ(se.worldSector, nullptr);
	EXPECT_EQ(Ent(1)->linked, 0);
	// A module that clears its own flag still gets relinked cleanly.
	Box(1, origin, 2, -2, 2, CONTENTS_SOLID);
	// The entity is still in its sector's list here. Linking must go by the record's worldSector,
	// not this flag, or it would be listed twice.
	Ent(1)->linked = 0;
	SV_LinkEntity(Ent(1));
	EXPECT_EQ(CheckSectorLists(), 1);
}

TEST_F(ServerWorld, SectorListCountsEveryNode)
{
	vec3_t origin = {40, 40, 64};
	Box(1, origin, 2, -2, 2, CONTENTS_SOLID);
	// Same place and size as entity 1, so both land in one sector and its count must be 2.
	Box(2, origin, 2, -2, 2, CONTENTS_SOLID);
	test_support::PrintCapture capture;
	Command("sectorlist");
	std::string text = capture.Text();
	EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), AREA_NODES);
	int node = int(sv.serverEntities[1].worldSector - sv_worldSectors);
	EXPECT_NE(text.find("sector " + std::to_string(node) + ": 2 entities\n"), std::string::npos);
	// Nodes past the 31 of the tree are printed too, with nothing in them.
	for (int i = 31; i < AREA_NODES; i++)
		EXPECT_NE(text.find("sector " + std::to_string(i) + ": 0 entities\n"), std::string::npos);
}

TEST_F(ServerWorld, NoTreeOutlivesTheServer)
{
	vec3_t origin = {40, 40, 64};
	Box(1, origin, 2, -2, 2, CONTENTS_SOLID);
	// Entity 1 was linked and lies well within the query below, so finding 0 shows that the
	// shutdown emptied the tree.
	SV_Shutdown("test over");
	const vec3_t mins = {-1000, -1000, -1000}, maxs = {1000, 1000, 1000};
	int list[4];
	EXPECT_EQ(SV_AreaEntities(mins, maxs, list, 4), 0);
}

} // namespace
} // namespace sv_test
