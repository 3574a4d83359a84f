// Reachabilities computed over built scenes: each row a map of boxes with
// the builder's areas for them (no reachabilities in the file), computed by
// the library over the frames after the load, and the exact records it
// stores; the driver's sequence, the store, the queries and the faults.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "nav_scene.h"

using namespace nav_test;
using namespace botlib_harness;

namespace {

class ReachTest : public NavTest {
protected:
	static std::vector<AasReachability> From(int area)
	{
		const AasAreaSettings &s = aasworld.areasettings[area];
		return std::vector<AasReachability>(aasworld.reachability + s.firstreachablearea,
			aasworld.reachability + s.firstreachablearea + s.numreachableareas);
	}
	static std::string Dump()
	{
		std::string out;
		for (int a = 1; a < aasworld.numareas; a++)
			for (const AasReachability &r : From(a)) {
				char line[256];
				snprintf(line, sizeof(line), "%d->%d type %d time %d face %d edge %d start %.2f %.2f %.2f end %.2f %.2f %.2f\n",
					a, r.areanum, r.traveltype, r.traveltime, r.facenum, r.edgenum, r.start[0], r.start[1], r.start[2],
					r.end[0], r.end[1], r.end[2]);
				out += line;
			}
		return out;
	}
};


// One expected record.
struct Want {
	int from, to, type, time;
	vec3_t start, end;
	int face = 0;       // checked when not 0
	bool edge = false;  // an edge is stored (its check is the row's own)
};

void ExpectRecord(const AasReachability &r, const Want &w)
{
	EXPECT_EQ(r.areanum, w.to);
	EXPECT_EQ(r.traveltype, w.type);
	EXPECT_EQ(r.traveltime, w.time);
	for (int i = 0; i < 3; i++) {
		EXPECT_NEAR(r.start[i], w.start[i], 0.01f) << "start " << i;
		EXPECT_NEAR(r.end[i], w.end[i], 0.01f) << "end " << i;
	}
	if (w.face) {
		EXPECT_EQ(r.facenum, w.face);
	}
	if (w.edge) {
		EXPECT_NE(r.edgenum, 0);
	}
}

// The record from `from` to `to`, or null.
const AasReachability *Find(int from, int to, int type = 0)
{
	const AasAreaSettings &s = aasworld.areasettings[from];
	for (int i = 0; i < s.numreachableareas; i++) {
		const AasReachability &r = aasworld.reachability[s.firstreachablearea + i];
		if (r.areanum == to && (!type || (r.traveltype & TRAVELTYPE_MASK) == type))
			return &r;
	}
	return nullptr;
}

struct SceneRow {
	const char *name;
	Scene (*scene)();
	std::vector<std::pair<const char *, const char *>> variables;
	std::vector<Want> want;
	std::vector<std::pair<int, int>> none;  // pairs that get no record
};

Scene Floors(float lowFloor, float highFloor, int presence2 = PRESENCE_NORMAL | PRESENCE_CROUCH)
{
	Scene s;
	s.Brush(-64, -128, -16, 576, 128, lowFloor - 24, s.solid);
	s.Add(Area(0, -64, lowFloor, 256, 64, 400));
	s.Add(Area(256, -64, highFloor, 512, 64, 400, 0, AREA_GROUNDED, presence2));
	return s;
}

// High ground (floor 224) beside a space whose floor is 200 lower; `gap`
// describes what fills the 40 units at the high floor's level beside it.
Scene Ledge(int gapContents, int gapPresence, int lowContents)
{
	Scene s;
	s.Brush(-64, -128, -16, 576, 128, 0, s.solid);
	s.Add(Area(0, -64, 224, 256, 64, 400));
	if (gapPresence) {
		s.Add(Area(256, -64, 224, 512, 64, 264, gapContents, 0, gapPresence));
		s.Add(Area(256, -64, 24, 512, 64, 224, lowContents));
	} else {
		s.Add(Area(256, -64, 24, 512, 64, 400, lowContents));
	}
	return s;
}

// High ground beside a 16-unit slab the full height of the drop, the low
// floor beyond it.
Scene PortalLedge(int slabContents)
{
	Scene s;
	s.Brush(-64, -128, -16, 576, 128, 0, s.solid);
	s.Add(Area(0, -64, 224, 256, 64, 400));
	s.Add(Area(256, -64, 24, 272, 64, 400, slabContents));
	s.Add(Area(272, -64, 24, 512, 64, 400));
	return s;
}

// Two stacked ladder areas on one wall (+x side), or a ladder with a
// ledge on top whose floor face is a ladder face too.
Scene Ladders(bool top)
{
	Scene s;
	s.Brush(200, 0, -16, 400, 192, 0, s.solid);
	AasBoxDesc low = Area(256, 64, 24, 320, 128, 120, 0, AREA_GROUNDED | AREA_LADDER);
	low.sideflags[1] = FACE_LADDER;
	s.Add(low);
	AasBoxDesc high = top ? Area(320, 64, 120, 384, 128, 216, 0, AREA_GROUNDED | AREA_LADDER)
						  : Area(256, 64, 120, 320, 128, 216, 0, AREA_LADDER);
	high.sideflags[top ? 4 : 1] = FACE_LADDER;
	s.Add(high);
	return s;
}

// A room, a teleporter area beside it with a trigger brush (inline model
// 1), and a destination; `padDest` puts the destination in a jump-pad area.
Scene Teleporter(const char *extraKeys, bool padDest)
{
	Scene s;
	s.Brush(-64, -128, -16, 400, 128, 0, s.solid);
	const float lo[3] = {270, -16, 0}, hi[3] = {306, 16, 64};
	kvjw_tools::MapAddBox(s.map, lo, hi, s.solid, 1);
	s.Add(Area(0, -64, 24, 256, 64, 128));
	s.Add(Area(256, -64, 24, 320, 64, 128, AREACONTENTS_TELEPORTER));
	s.Add(Area(-64, -64, 24, 0, 64, 128, AREACONTENTS_JUMPPAD));
	s.map.entities = std::string("{\n\"classname\" \"worldspawn\"\n}\n"
		"{\n\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n\"target\" \"dst\"\n") + extraKeys +
		"}\n{\n\"classname\" \"misc_teleporter_dest\"\n\"targetname\" \"dst\"\n\"origin\" \"" +
		(padDest ? "-32 0 40" : "64 0 40") + "\"\n\"angle\" \"90\"\n}\n";
	return s;
}

// A floor, a gap of `gap` units (an open column down to z -500, or a
// floor 24 lower when `lowFloor`), and a floor beyond it `rise` higher.
Scene Gap(float gap, float rise, int contents2 = 0, bool lowFloor = false, float drop = 0)
{
	Scene s;
	s.Brush(-64, -128, -16, 256, 128, 0, s.solid);
	float far = 256 + gap, floor2 = 24 + rise - drop;
	s.Brush(far, -128, -16, 576, 128, floor2 - 24, contents2 & AREACONTENTS_SLIME ? s.slime : s.solid);
	s.Add(Area(0, -64, 24, 256, 64, 400));
	s.Add(Area(far, -64, floor2, 512, 64, 400, contents2));
	s.Add(Area(256, -64, lowFloor ? 0 : -500, far, 64, 400, 0, lowFloor ? AREA_GROUNDED : 0));
	return s;
}

// A room and, beyond it, a ledge `rise` higher flagged for weapon jumps,
// its near edge `gap` away.
Scene WeaponLedge(float rise, float gap)
{
	Scene s;
	s.Brush(-64, -128, -16, 1200, 128, 0, s.solid);
	s.Brush(256 + gap, -128, 0, 1200, 128, rise, s.solid);
	s.Add(Area(0, -64, 24, 256, 64, 400));
	s.Add(Area(256 + gap, -64, 24 + rise, 512 + gap, 64, 400, 0, AREA_GROUNDED | AREA_WEAPONJUMP));
	if (gap > 0)
		s.Add(Area(256, -64, 24, 256 + gap, 64, 400, 0, 0));
	return s;
}

// A jump pad (trigger brush, inline model 1) whose target lies 420 above
// the trigger's centre and `across` beside it, and a ledge 200 up beyond;
// `split` cuts the pad in two pad areas at that x (the far part last).
Scene JumpPad(float across, float split = 0)
{
	Scene s;
	s.Brush(-64, -128, -16, 128, 128, 0, s.solid);
	s.Brush(128, -128, -16, 600, 128, 200, s.solid);
	const float lo[3] = {32, -32, 0}, hi[3] = {96, 32, 8};
	kvjw_tools::MapAddBox(s.map, lo, hi, s.solid, 1);
	s.Add(Area(0, -64, 24, split ? split : 128, 64, 64, AREACONTENTS_JUMPPAD));
	s.Add(Area(128, -64, 224, 384, 64, 800));
	s.Add(Area(0, -64, 64, 128, 64, 800, 0, 0));  // the open air above the pad
	if (split)
		s.Add(Area(split, -64, 24, 128, 64, 64, AREACONTENTS_JUMPPAD));
	char target[64];
	snprintf(target, sizeof(target), "%g 0 424", 64 + across);
	s.map.entities = std::string("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"trigger_push\"\n"
		"\"model\" \"*1\"\n\"target\" \"t\"\n}\n{\n\"targetname\" \"t\"\n\"origin\" \"") + target + "\"\n}\n";
	return s;
}

// Joins the boxes of a built file into areas: box b (from 1) becomes area
// areaOf[b]; an area's boxes are consecutive, so their faces are one run of
// the face index. Bounds are the union, settings those of the first box.
void JoinBoxes(std::vector<uint8_t> &file, const std::vector<int> &areaOf)
{
	auto get = [&](int at) {
		return int32_t(uint32_t(file[size_t(at)]) | uint32_t(file[size_t(at) + 1]) << 8 |
			uint32_t(file[size_t(at) + 2]) << 16 | uint32_t(file[size_t(at) + 3]) << 24);
	};
	auto put = [&](int at, int32_t v) {
		for (int i = 0; i < 4; i++)
			file[size_t(at + i)] = uint8_t(uint32_t(v) >> (8 * i));
	};
	auto getf = [&](int at) {
		int32_t bits = get(at);
		float f;
		memcpy(&f, &bits, 4);
		return f;
	};
	auto putf = [&](int at, float f) {
		int32_t bits;
		memcpy(&bits, &f, 4);
		put(at, bits);
	};
	int areas, areasLength, settings, settingsLength, faces, facesLength, nodes, nodesLength;
	kvjw_tools::AasLumpRange(file, kvjw_tools::AASFILE_AREAS, &areas, &areasLength);
	kvjw_tools::AasLumpRange(file, kvjw_tools::AASFILE_AREASETTINGS, &settings, &settingsLength);
	kvjw_tools::AasLumpRange(file, kvjw_tools::AASFILE_FACES, &faces, &facesLength);
	kvjw_tools::AasLumpRange(file, kvjw_tools::AASFILE_NODES, &nodes, &nodesLength);
	const int boxes = areasLength / 48 - 1;
	ASSERT_EQ(int(areaOf.size()), boxes + 1);
	int count = 0;
	for (int b = 1; b <= boxes; b++) {
		int a = areaOf[size_t(b)], from = areas + 48 * b, to = areas + 48 * a;
		if (a != areaOf[size_t(b) - 1]) {  // the area's first box: its record moves down
			ASSERT_EQ(a, count + 1);
			count = a;
			if (to != from) {
				memmove(&file[size_t(to)], &file[size_t(from)], 48);
				memmove(&file[size_t(settings + 28 * a)], &file[size_t(settings + 28 * b)], 28);
			}
			put(to, a);
			continue;
		}
		put(to + 4, get(to + 4) + get(from + 4));  // its faces follow the first box's
		for (int i = 0; i < 3; i++) {
			putf(to + 12 + 4 * i, std::min(getf(to + 12 + 4 * i), getf(from + 12 + 4 * i)));
			putf(to + 24 + 4 * i, std::max(getf(to + 24 + 4 * i), getf(from + 24 + 4 * i)));
			putf(to + 36 + 4 * i, (getf(to + 12 + 4 * i) + getf(to + 24 + 4 * i)) / 2);
		}
	}
	for (int at = faces + 24; at < faces + facesLength; at += 24)
		for (int side = 16; side <= 20; side += 4)
			if (get(at + side) > 0)
				put(at + side, areaOf[size_t(get(at + side))]);
	for (int at = nodes + 12; at < nodes + nodesLength; at += 12)
		for (int child = 4; child <= 8; child += 4)
			if (get(at + child) < 0)
				put(at + child, -areaOf[size_t(-get(at + child))]);
	kvjw_tools::AasSetHeaderWord(file, 16 + 8 * kvjw_tools::AASFILE_AREAS, 48 * (count + 1));
	kvjw_tools::AasSetHeaderWord(file, 16 + 8 * kvjw_tools::AASFILE_AREASETTINGS, 28 * (count + 1));
}

// Two floor areas meeting at x 256 along two ground edges, each area two
// boxes side by side in y: a 32-long edge at `shortZ` and a 96-long one at
// `longZ`, the short one's boxes first when `shortFirst` (y -64..-32, else
// y 32..64). Boxes alone share one ground edge at most.
Scene TwoEdgeFloors(float shortZ, float longZ, bool shortFirst)
{
	Scene s;
	float split = shortFirst ? -32 : 32, z0 = shortFirst ? shortZ : longZ, z1 = shortFirst ? longZ : shortZ;
	s.Brush(-64, -128, -16, 576, split, z0 - 24, s.solid);
	s.Brush(-64, split, -16, 576, 128, z1 - 24, s.solid);
	// the second box of an area a little lower, so that the two boxes of an
	// area have no face in common
	s.Add(Area(0, -64, z0, 256, split, 400));
	s.Add(Area(0, split, z1, 256, 64, 390));
	s.Add(Area(256, -64, z0, 512, split, 400));
	s.Add(Area(256, split, z1, 512, 64, 390));
	s.patch = [](std::vector<uint8_t> &file) { JoinBoxes(file, {0, 1, 1, 2, 2}); };
	return s;
}

const SceneRow kScenes[] = {
	{"equal floors", [] { return Floors(24, 24); }, {},
		{{1, 2, TRAVEL_WALK, 1, {256.1f, 0, 24}, {261, 0, 24.125f}, 0, true},
			{2, 1, TRAVEL_WALK, 1, {255.9f, 0, 24}, {251, 0, 24.125f}, 0, true}}, {}},
	{"equal floors into a crouch area", [] { return Floors(24, 24, PRESENCE_CROUCH); }, {},
		{{1, 2, TRAVEL_WALK, 301, {256.1f, 0, 24}, {261, 0, 24.125f}, 0, true},
			{2, 1, TRAVEL_WALK, 1, {255.9f, 0, 24}, {251, 0, 24.125f}, 0, true}}, {}},
	{"a crouch time beyond 16 bits", [] { return Floors(24, 24, PRESENCE_CROUCH); }, {{"rs_startcrouch", "100000"}},
		{{1, 2, TRAVEL_WALK, 65535, {256.1f, 0, 24}, {261, 0, 24.125f}, 0, true}}, {}},
	// two shared ground edges: the lowest, then within 1 of it the longest
	{"two level edges, the longer second", [] { return TwoEdgeFloors(24, 24, true); }, {},
		{{1, 2, TRAVEL_WALK, 1, {256.1f, 16, 24}, {261, 16, 24.125f}, 0, true},
			{2, 1, TRAVEL_WALK, 1, {255.9f, 16, 24}, {251, 16, 24.125f}, 0, true}}, {}},
	{"two level edges, the longer first", [] { return TwoEdgeFloors(24, 24, false); }, {},
		{{1, 2, TRAVEL_WALK, 1, {256.1f, -16, 24}, {261, -16, 24.125f}, 0, true},
			{2, 1, TRAVEL_WALK, 1, {255.9f, -16, 24}, {251, -16, 24.125f}, 0, true}}, {}},
	{"the longer edge half a unit higher", [] { return TwoEdgeFloors(24, 24.5f, true); }, {},
		{{1, 2, TRAVEL_WALK, 1, {256.1f, 16, 24.5f}, {261, 16, 24.625f}, 0, true}}, {}},
	{"the longer edge 1 higher, the lower first", [] { return TwoEdgeFloors(24, 25, true); }, {},
		{{1, 2, TRAVEL_WALK, 1, {256.1f, -48, 24}, {261, -48, 24.125f}, 0, true},
			{2, 1, TRAVEL_WALK, 1, {255.9f, -48, 24}, {251, -48, 24.125f}, 0, true}}, {}},
	{"the longer edge 1 higher, the lower second", [] { return TwoEdgeFloors(24, 25, false); }, {},
		{{1, 2, TRAVEL_WALK, 1, {256.1f, 48, 24}, {261, 48, 24.125f}, 0, true}}, {}},
	{"a 16-unit step", [] { return Floors(24, 40); }, {},
		{{1, 2, TRAVEL_WALK, 0, {256.1f, 0, 24}, {261, 0, 40}, 0, true},
			{2, 1, TRAVEL_WALK, 1, {255.9f, 0, 40}, {251, 0, 24}, 0, true}}, {}},
	{"a 30-unit barrier", [] { return Floors(24, 54); }, {},
		{{1, 2, TRAVEL_BARRIERJUMP, 100, {256.1f, 0, 24}, {261, 0, 54}, 0, true},
			{2, 1, TRAVEL_WALKOFFLEDGE, 71, {256, 0, 54}, {254, 0, 24}, 0, true}}, {}},
	{"a 40-unit wall", [] { return Floors(24, 64); }, {}, {}, {{1, 2}}},
	{"a 200-unit ledge past both fall thresholds", [] { return Ledge(0, 0, 0); },
		{{"phys_falldelta5", "20"}, {"phys_falldelta10", "30"}},
		{{1, 2, TRAVEL_WALKOFFLEDGE, 882, {256, 0, 224}, {258, 0, 24}, 0, true}}, {{2, 1}}},
	{"a 200-unit ledge below its thresholds", [] { return Ledge(0, 0, 0); }, {},
		{{1, 2, TRAVEL_WALKOFFLEDGE, 82, {256, 0, 224}, {258, 0, 24}, 0, true}}, {}},
	// the standing box cannot pass the crouch-only space beside the ledge:
	// only the one-area ledge pass's crouching fall finds the floor
	{"a ledge the one-area pass finds, one threshold", [] { return Ledge(0, PRESENCE_CROUCH, 0); },
		{{"phys_falldelta5", "20"}, {"phys_falldelta10", "30"}},
		{{1, 3, TRAVEL_WALKOFFLEDGE, 382, {264, 0, 224}, {264, 0, 24.25f}, 0, true}}, {}},
	{"a ledge down into a slab", [] { return PortalLedge(0); }, {},
		{{1, 2, TRAVEL_WALKOFFLEDGE, 82, {256, 0, 224}, {258, 0, 24}, 0, true}}, {}},
	{"a ledge down into a cluster portal", [] { return PortalLedge(AREACONTENTS_CLUSTERPORTAL); }, {}, {},
		{{1, 2}, {1, 3}}},
	{"a ledge into lava", [] { return Ledge(0, PRESENCE_CROUCH, AREACONTENTS_LAVA); }, {}, {}, {{1, 3}}},
	{"two water areas sharing a face",
		[] {
			Scene s;
			s.Brush(-16, -16, 0, 272, 24, 48, s.water);
			s.Add(Area(0, 0, 24, 8, 8, 32, AREACONTENTS_WATER, AREA_LIQUID));
			s.Add(Area(8, 0, 24, 256, 8, 32, AREACONTENTS_WATER, AREA_LIQUID));
			return s;
		},
		{},
		{{1, 2, TRAVEL_SWIM, 1, {8, 4, 28}, {10, 4, 28}}, {2, 1, TRAVEL_SWIM, 201, {8, 4, 28}, {6, 4, 28}}}, {}},
	{"a 30-unit barrier from deep water",
		[] {
			Scene s;
			s.Brush(0, -64, 0, 256, 64, 50, s.water);
			s.Add(Area(0, -64, 24, 256, 64, 50, AREACONTENTS_WATER, AREA_GROUNDED | AREA_LIQUID));
			s.Add(Area(256, -64, 54, 512, 64, 400));
			return s;
		},
		{}, {{1, 2, TRAVEL_WATERJUMP, 400, {256, 0, 50}, {271, 0, 54}, 0, true}}, {}},
	// ends pulled 3 units off the ladder plane, whose normal faces into the areas
	{"a ladder wall", [] { return Ladders(false); }, {},
		{{1, 2, TRAVEL_LADDER, 10, {320, 96, 88}, {323, 96, 152}, 0, true},
			{2, 1, TRAVEL_LADDER, 10, {320, 96, 152}, {323, 96, 88}, 0, true}}, {}},
	{"a ladder top", [] { return Ladders(true); }, {},
		{{1, 2, TRAVEL_LADDER, 10, {320, 96, 88}, {335, 96, 168}, 0, true},
			{2, 1, TRAVEL_WALKOFFLEDGE, 10, {320, 96, 152}, {320, 96, 88}, 0, true}}, {}},
	// jumps and falls across gaps: the closest ground edges, the middle of
	// their stretch, and the travel time of the kind
	{"ground edges 4 apart", [] { return Gap(4, 0); }, {}, {}, {{1, 2}, {2, 1}}},
	{"ground edges 4.5 apart", [] { return Gap(4.5f, 0); }, {},
		{{1, 2, TRAVEL_WALKOFFLEDGE, 303, {256, 0, 24}, {260.5f, 0, 24}}}, {}},
	{"level edges 30 apart", [] { return Gap(30, 0); }, {},
		{{1, 2, TRAVEL_WALKOFFLEDGE, 322, {256, 0, 24}, {286, 0, 24}},
			{2, 1, TRAVEL_WALKOFFLEDGE, 322, {286, 0, 24}, {256, 0, 24}}}, {}},
	{"a far edge 10 higher and 100 away", [] { return Gap(100, 10); }, {},
		{{1, 2, TRAVEL_JUMP, 375, {256, 0, 24}, {356, 0, 34}}}, {}},
	{"a floor that goes on past the edge", [] { return Gap(30, 0, 0, true); }, {}, {}, {{1, 2}}},
	{"a landing in slime", [] { return Gap(30, 0, AREACONTENTS_SLIME); }, {}, {}, {{1, 2}}},
	// a fall needs 1.2 times the speed of a frictionless drop: over 400
	// units a 150-unit gap is crossed before the floor beyond is passed
	{"a fall with damage", [] { return Gap(150, 0, 0, false, 400); }, {},
		{{1, 2, TRAVEL_WALKOFFLEDGE, 920, {256, 0, 24}, {406, 0, -376}}}, {}},
	{"a fall into a jump pad", [] { return Gap(150, 0, AREACONTENTS_JUMPPAD, false, 400); }, {},
		{{1, 2, TRAVEL_WALKOFFLEDGE, 620, {256, 0, 24}, {406, 0, -376}}}, {}},
	// a rocket jump from the floor below the room's centre onto the ledge's
	// ground face centre
	{"a weapon jump 100 up", [] { return WeaponLedge(100, 0); }, {},
		{{1, 2, TRAVEL_ROCKETJUMP, 500, {128, 0, 24.25f}, {384, 0, 124}}}, {}},
	{"a ledge 50 up is no weapon jump", [] { return WeaponLedge(50, 0); }, {}, {}, {{1, 2}}},
	{"a weapon jump needing 300 or more", [] { return WeaponLedge(100, 400); }, {}, {}, {{1, 2}}},
	// straight up (0, 0, 820): only the air-controlled part, onto the ledge's
	// ground face centre; the face field holds the launch's z speed
	{"a jump pad straight up", [] { return JumpPad(0); }, {},
		{{1, 2, TRAVEL_JUMPPAD, 300, {64, 0, 24.375f}, {256, 0, 224}, 819, true}}, {}},
	{"a teleporter into a jump pad", [] { return Teleporter("", true); }, {},
		{{2, 3, TRAVEL_TELEPORT, 50, {288, 0, 32}, {-32, 0, 40}}}, {}},
};

class ReachScene : public ReachTest, public ::testing::WithParamInterface<SceneRow> {};

TEST_P(ReachScene, StoresExactlyItsRecords)
{
	const SceneRow &row = GetParam();
	for (auto &[name, value] : row.variables)
		Set(name, value);
	LoadScene(row.scene());
	SCOPED_TRACE(Dump());
	for (const Want &w : row.want) {
		SCOPED_TRACE(::testing::Message() << w.from << "->" << w.to);
		const AasReachability *r = Find(w.from, w.to);
		ASSERT_NE(r, nullptr);
		ExpectRecord(*r, w);
	}
	for (auto [from, to] : row.none)
		EXPECT_EQ(Find(from, to), nullptr) << from << "->" << to;
}

INSTANTIATE_TEST_SUITE_P(Scenes, ReachScene, ::testing::ValuesIn(kScenes),
	[](const ::testing::TestParamInfo<SceneRow> &info) {
		std::string name;
		for (const char *c = info.param.name; *c; c++)
			name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
		return name;
	});

} // namespace

namespace {

TEST_F(ReachTest, TeleportersArriveWhereTheArrivalIsPredicted)
{
	struct Case {
		const char *keys;
		int type;
	};
	const Case cases[] = {{"", TRAVEL_TELEPORT}, {"\"bot_notteam\" \"2\"\n", TRAVEL_TELEPORT | TRAVELFLAG_NOTTEAM2},
		{"\"bot_notteam\" \"1\"\n", TRAVEL_TELEPORT | TRAVELFLAG_NOTTEAM1},
		{"\"bot_notteam\" \"3\"\n", TRAVEL_TELEPORT}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.keys);
		LoadScene(Teleporter(c.keys, false));
		const AasReachability *r = Find(2, 1);
		ASSERT_NE(r, nullptr) << Dump();
		EXPECT_EQ(r->traveltype, c.type);
		EXPECT_EQ(r->traveltime, 50);
		EXPECT_EQ(r->facenum, 0);
		EXPECT_EQ(r->edgenum, 0);
		// the trigger's bounds as the engine gives them, a unit wider
		EXPECT_NEAR(r->start[0], 288.0f, 0.01f);
		EXPECT_NEAR(r->start[2], 32.0f, 0.01f);
		// thrown along +y (angle 90) at 400: one frame of 0.1 s, then within
		// 10 units of the floor, which counts as on the ground
		EXPECT_NEAR(r->end[0], 64.0f, 0.01f);
		EXPECT_NEAR(r->end[1], 40.0f, 0.01f);
		EXPECT_NEAR(r->end[2], 32.25f, 0.01f);
		EXPECT_EQ(be->AAS_PointAreaNum(r->end), 1);
		be->BotLibShutdown();
	}
}

TEST_F(ReachTest, MapErrorsOfTeleportersAndPlatformsArePrinted)
{
	struct Case {
		const char *entity, *printed;
		int type;
	};
	const Case cases[] = {
		{"\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n",
			"trigger_teleport at 0 0 0 without target\n", BotPrintError},
		{"\"classname\" \"trigger_multiple\"\n\"model\" \"*1\"\n\"target\" \"tt\"\n}\n{\n\"classname\" "
		 "\"target_teleporter\"\n\"targetname\" \"tt\"\n",
			"target_teleporter without target\n", BotPrintError},
		{"\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n\"target\" \"nowhere\"\n",
			"teleporter without misc_teleporter_dest (nowhere)\n", BotPrintError},
		{"\"classname\" \"trigger_teleport\"\n\"model\" \"*1\"\n\"target\" \"d\"\n}\n{\n\"targetname\" \"d\"\n",
			"teleporter destination (d) without origin\n", BotPrintError},
		{"\"classname\" \"func_plat\"\n", "func_plat without model\n", BotPrintError},
		{"\"classname\" \"func_plat\"\n\"model\" \"*0\"\n", "func_plat with invalid model number\n", BotPrintError},
		{"\"classname\" \"func_bobbing\"\n", "func_bobbing without model\n", BotPrintError},
		{"\"classname\" \"func_bobbing\"\n\"model\" \"*0\"\n", "func_bobbing with invalid model number\n",
			BotPrintError},
		{"\"classname\" \"trigger_push\"\n\"model\" \"*1\"\n\"target\" \"t\"\n}\n{\n\"targetname\" \"t\"\n"
		 "\"origin\" \"288 0 300\"\n",
			"trigger_push not in any jump pad area\n", BotPrintMessage},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.printed);
		Scene s = Teleporter("", false);
		s.map.entities = std::string("{\n\"classname\" \"worldspawn\"\n}\n{\n") + c.entity + "}\n";
		LoadScene(s, false);
		Complete();
		// LoadScene cleared the load's prints; the computation printed after it
		EXPECT_NE(PrintedOfType(c.type).find(c.printed), std::string::npos) << Printed();
		EXPECT_EQ(Find(2, 1, TRAVEL_TELEPORT), nullptr);
		be->BotLibShutdown();
	}
}

} // namespace

namespace {

TEST_F(ReachTest, TheDriverPrintsItsProgressCallByCall)
{
	LoadScene(Floors(24, 24), false);  // two areas: a count of 3 with the dummy
	ASSERT_EQ(aasworld.numareas, 3);
	struct Call {
		int result;
		const char *printed;
	};
	const Call calls[] = {
		{1, "calculating reachability...\n\r  66.6%"},
		{1, "\r 100.0%\nplease wait while storing reachability...\n"},
		{1, "calculating clusters...\n"},
		{0, ""},
	};
	for (const Call &c : calls) {
		Harness().prints.clear();
		EXPECT_EQ(AAS_ContinueInitReachability(), c.result);
		EXPECT_EQ(Printed(), c.printed);
	}
	EXPECT_EQ(aasworld.reachabilityProgress, 5);
	EXPECT_EQ(aasworld.savefile, 1);
	// the store: record 0 zero, area 0 first 1 count 0, each area contiguous
	AasReachability zero{};
	EXPECT_EQ(memcmp(&aasworld.reachability[0], &zero, sizeof(zero)), 0);
	EXPECT_EQ(aasworld.areasettings[0].firstreachablearea, 1);
	EXPECT_EQ(aasworld.areasettings[0].numreachableareas, 0);
	EXPECT_EQ(aasworld.reachabilitysize, 3);
	EXPECT_EQ(aasworld.areasettings[1].firstreachablearea, 1);
	EXPECT_EQ(aasworld.areasettings[2].firstreachablearea, 2);
	EXPECT_EQ(be->AAS_AreaReachability(2), 1);
	Harness().prints.clear();
	EXPECT_EQ(be->AAS_AreaReachability(3), 0);
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "AAS_AreaReachability: areanum 3 out of range\n");
}

TEST_F(ReachTest, AFileWithReachabilitiesIsNotComputedAgainUnlessForced)
{
	Scene s = Floors(24, 24);
	s.aas.reachabilities.push_back(aas_test::Reach(1, 2, TRAVEL_WALK, 77));
	s.aas.areas[0].areaflags |= AREA_WEAPONJUMP;
	LoadScene(s, false);
	EXPECT_EQ(AAS_ContinueInitReachability(), 0);
	EXPECT_EQ(Printed(), "");
	EXPECT_EQ(aasworld.reachabilitysize, 2);
	EXPECT_TRUE(aasworld.areasettings[1].areaflags & AREA_WEAPONJUMP);
	// forced: computed again, the file's record replaced
	Set("forcereachability", "1");
	LoadScene(s);
	const AasReachability *r = Find(1, 2);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->traveltime, 1);
	EXPECT_EQ(aasworld.savefile, 1);
}

// A map load or a shut-down while the computation runs gives its heap and
// lists back, time after time.
TEST_F(ReachTest, CutOffComputationsLeaveTheZoneAsItWas)
{
	Scene s = HeightsScene();
	LoadScene(s, false);
	ASSERT_EQ(be->BotLibStartFrame(1), BotLibOk);  // under way, not done
	ASSERT_EQ(be->AAS_Initialized(), 0);
	std::string checksum = LibVarGetString("sv_mapChecksum");
	be->BotLibShutdown();
	int live = Harness().liveZoneBlocks;
	for (int i = 0; i < 100; i++) {
		Set("sv_mapChecksum", checksum.c_str());
		ASSERT_EQ(be->BotLibSetup(), BotLibOk);
		ASSERT_EQ(be->BotLibLoadMap("navscene"), BotLibOk);
		ASSERT_EQ(be->BotLibStartFrame(float(i)), BotLibOk);
		ASSERT_EQ(be->BotLibLoadMap("navscene"), BotLibOk);  // cut off by a load
		ASSERT_EQ(be->BotLibStartFrame(float(i) + 0.5f), BotLibOk);
		be->BotLibShutdown();                                 // and by a shut-down
		ASSERT_EQ(Harness().liveZoneBlocks, live) << i;
		Hunk_Clear();  // the area data of each load stays on the hunk until then
	}
}

TEST_F(ReachTest, JumpPadLaunchesNeedAFallTime)
{
	Scene s = RoomScene();
	const float lo[3] = {100, -120, 0}, hi[3] = {140, -80, 8};
	kvjw_tools::MapAddBox(s.map, lo, hi, s.solid, 1);
	struct Case {
		const char *target;  // the target's origin
		int result;
		const char *printed;
	};
	const Case cases[] = {
		{"120 -100 300", 1, ""},
		{"600 -100 4", 0, "trigger_push without time\n"},     // level with the trigger
		{"600 -100 -300", 0, "trigger_push without time\n"},  // below it: no launch, never NaN
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.target);
		s.map.entities = std::string("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"trigger_push\"\n"
			"\"model\" \"*1\"\n\"target\" \"t\"\n}\n{\n\"targetname\" \"t\"\n\"origin\" \"") + c.target + "\"\n}\n";
		LoadScene(s, false);
		vec3_t start, mins, maxs, velocity = {0, 0, 0};
		Harness().prints.clear();
		EXPECT_EQ(AAS_GetJumpPadInfo(2, start, mins, maxs, velocity), c.result);
		EXPECT_EQ(Printed(), c.printed);
		for (int i = 0; i < 3; i++)
			EXPECT_TRUE(std::isfinite(velocity[i]));
		if (c.result) {
			// time = sqrt(296 / 400); z speed = time * gravity
			float time = std::sqrt(296.0f / 400.0f);
			EXPECT_NEAR(velocity[2], time * 800, 0.01f);
			EXPECT_NEAR(velocity[0], 0.0f, 1e-3f);
		}
		be->BotLibShutdown();
	}
}

TEST_F(ReachTest, BestReachableAreaProbesUpAndSideways)
{
	LoadScene(RoomScene(), false);
	const vec3_t mins = {-15, -15, -15}, maxs = {15, 15, 15};
	struct Case {
		vec3_t origin;
		int area;
		float goalz;
	};
	const Case cases[] = {
		{{128, 0, 18}, ROOM, 24.125f},  // in the floor: found 8 higher, then dropped to the floor
		{{128, 0, 54}, ROOM, 24.125f},  // in the room: the crouch box comes to rest on the floor
		{{-265, 0, 60}, WATER, 24.125f},  // beside the water: a probe 12 sideways finds it
		{{-280, 0, 60}, WATER, 60.0f},    // farther: no probe reaches, the box's links do
	};
	for (const Case &c : cases) {
		vec3_t goal;
		int area = AAS_BestReachableArea(c.origin, mins, maxs, goal);
		EXPECT_EQ(area, c.area) << c.origin[0] << " " << c.origin[2];
		EXPECT_NEAR(goal[2], c.goalz, 0.2f) << c.origin[0] << " " << c.origin[2];
	}
}

} // namespace

namespace {

// A downloaded file may hold faces of fewer than three edges and areas
// without faces (both pass the loader's range checks): the passes skip
// them, nothing divides by an edge count of 0, every stored float is finite.
TEST_F(ReachTest, DegenerateFacesAndEmptyAreasAreSkipped)
{
	Scene s = Ledge(0, 0, 0);
	s.Add(Area(0, 64, 24, 256, 128, 400, AREACONTENTS_WATER, AREA_LIQUID | AREA_GROUNDED));
	int checksum = 0;
	ASSERT_EQ(LoadCollisionMap(kvjw_tools::BuildMap(s.map), &checksum), "");
	AasFileDesc desc = s.aas;
	desc.checksum = checksum;
	std::vector<uint8_t> file = kvjw_tools::BuildAasFile(desc);
	using aas_test::SetField;
	for (int face = 1; face < aas_test::LumpCount(file, kvjw_tools::AASFILE_FACES); face += 3)
		SetField(file, kvjw_tools::AASFILE_FACES, face, 8, face % 2 ? 2 : 0);  // edge counts 2 and 0
	SetField(file, kvjw_tools::AASFILE_AREAS, 2, 4, 0);                       // area 2 has no faces
	SetField(file, kvjw_tools::AASFILE_FACES, 5, 0, 0);  // area 1's ground face on a vertical plane
	WriteAas("navscene", file);
	Set("sv_mapChecksum", std::to_string(checksum).c_str());
	ASSERT_EQ(be->BotLibSetup(), BotLibOk);
	ASSERT_EQ(be->BotLibLoadMap("navscene"), BotLibOk);
	Complete();
	EXPECT_EQ(AAS_AreaVolume(2), 0.0f);
	EXPECT_EQ(AAS_FaceArea(1), 0.0f);
	vec3_t centre = {1, 1, 1};
	AAS_FaceCenter(4, centre);  // no edges: a zero centre
	EXPECT_EQ(centre[0], 0.0f);
	EXPECT_EQ(centre[2], 0.0f);
	for (int i = 0; i < aasworld.reachabilitysize; i++)
		for (int k = 0; k < 3; k++) {
			EXPECT_TRUE(std::isfinite(aasworld.reachability[i].start[k])) << i;
			EXPECT_TRUE(std::isfinite(aasworld.reachability[i].end[k])) << i;
		}
}

} // namespace

namespace {

// A room around a platform (inline model 1) that rises to a ledge; above
// the platform an open column.
Scene Platform(const char *keys)
{
	Scene s;
	s.Brush(-64, -128, -16, 384, 128, 0, s.solid);
	s.Brush(160, -128, 76, 384, 128, 120, s.solid);
	const float lo[3] = {96, -32, -8}, hi[3] = {160, 32, 120};
	kvjw_tools::MapAddBox(s.map, lo, hi, s.solid, 1);
	s.Add(Area(0, -96, 24, 320, 96, 100));
	s.Add(Area(160, -96, 144, 320, 96, 240));
	s.Add(Area(0, -96, 100, 160, 96, 240, 0, 0));
	s.map.entities = std::string("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_plat\"\n"
		"\"model\" \"*1\"\n") + keys + "}\n";
	return s;
}

TEST_F(ReachTest, PlatformsRiseFromEveryAreaBesideThemToTheLedge)
{
	// the engine's bounds of the model are a unit wider: height 130 - 8
	struct Case {
		const char *keys;
		int type, time, height;
	};
	const Case cases[] = {
		{"", TRAVEL_ELEVATOR, 50 + 122 / 2, 122},  // lip 8, speed 200
		{"\"speed\" \"100\"\n\"height\" \"100\"\n", TRAVEL_ELEVATOR, 150, 100},
		{"\"speed\" \"-100\"\n", TRAVEL_ELEVATOR, 0, 122},  // a negative sum holds at 0
		{"\"bot_notteam\" \"1\"\n", TRAVEL_ELEVATOR | TRAVELFLAG_NOTTEAM1, 111, 122},
		{"\"bot_notteam\" \"2\"\n", TRAVEL_ELEVATOR | TRAVELFLAG_NOTTEAM2, 111, 122},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.keys);
		LoadScene(Platform(c.keys));
		const AasReachability *r = Find(1, 2, TRAVEL_ELEVATOR);
		ASSERT_NE(r, nullptr) << Dump();
		EXPECT_EQ(r->traveltype, c.type);
		EXPECT_EQ(r->traveltime, c.time);
		EXPECT_EQ(r->facenum, 1) << "the platform's model";
		EXPECT_EQ(r->edgenum, c.height);
		EXPECT_EQ(be->AAS_PointAreaNum(r->start), 1);
		EXPECT_EQ(be->AAS_PointAreaNum(r->end), 2);
		int elevators = 0;
		for (const AasReachability &e : From(1))
			elevators += (e.traveltype & TRAVELTYPE_MASK) == TRAVEL_ELEVATOR;
		EXPECT_EQ(elevators, 1);
		be->BotLibShutdown();
		Hunk_Clear();
	}
}

TEST_F(ReachTest, TheHeapHandsOutItsRecordsInOrderAndWarnsOnTheLast)
{
	LoadScene(Floors(24, 24), false);
	AAS_SetupReachabilityHeap();
	Harness().prints.clear();
	std::vector<char *> got;
	while (numlreachabilities < AAS_MAX_REACHABILITYSIZE - 1)
		got.push_back(reinterpret_cast<char *>(AAS_AllocReachability()));
	ptrdiff_t stride = got[1] - got[0];
	EXPECT_GT(stride, 0);
	int outOfOrder = 0;
	for (size_t k = 1; k < got.size(); k++)
		outOfOrder += got[k] - got[k - 1] != stride;
	EXPECT_EQ(outOfOrder, 0) << "records in address order";
	EXPECT_EQ(Printed(), "");
	EXPECT_NE(AAS_AllocReachability(), nullptr);
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "AAS_MAX_REACHABILITYSIZE\n");
	EXPECT_EQ(AAS_AllocReachability(), nullptr);
	EXPECT_EQ(numlreachabilities, AAS_MAX_REACHABILITYSIZE);
	AAS_ShutDownReachabilityHeap();
	EXPECT_EQ(numlreachabilities, 0);
}

} // namespace

namespace {

TEST(AasClosestEdges, TheSearchFormulaTheStretchAndTheVertexFallback)
{
	const AasPlane flat{{0, 0, 1}, 0, 2}, wall{{1, 0, 0}, 0, 0};
	struct Case {
		const char *what;
		vec3_t a, b, c, d;
		const AasPlane *plane2;
		float dist;
		vec3_t start, end;  // the middles of the stretch
	};
	const Case cases[] = {
		// both edges' ends project onto the other: the whole length is as close
		{"parallel edges", {0, 0, 0}, {0, 10, 0}, {5, 0, 0}, {5, 10, 0}, &flat, 5, {0, 5, 0}, {5, 5, 0}},
		// the projection of A onto the slanted edge is (14, 4), not the foot (7.5, -2.5)
		{"a slanted far edge", {0, 5, 0}, {0, 6, 0}, {10, 0, 0}, {20, 10, 0}, &flat, std::sqrt(197.0f), {0, 5, 0},
			{14, 4, 0}},
		{"edges beside each other", {0, 0, 0}, {10, 0, 0}, {20, 5, 0}, {30, 5, 0}, &flat, std::sqrt(125.0f),
			{10, 0, 0}, {20, 5, 0}},
		// a ground plane without height (a damaged file) gives no candidate
		{"a vertical ground plane", {0, 0, 0}, {0, 10, 0}, {5, 0, 0}, {5, 10, 0}, &wall, 999999, {0, 0, 0}, {0, 0, 0}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		vec3_t s1 = {0, 0, 0}, s2 = {0, 0, 0}, e1 = {0, 0, 0}, e2 = {0, 0, 0};
		float dist = AAS_ClosestEdgePoints(c.a, c.b, c.c, c.d, &flat, c.plane2, s1, e1, s2, e2, 999999);
		EXPECT_NEAR(dist, c.dist, 1e-3f);
		vec3_t start, end;
		VectorMiddle(s1, s2, start);
		VectorMiddle(e1, e2, end);
		for (int i = 0; i < 3; i++) {
			EXPECT_NEAR(start[i], c.start[i], 1e-3f) << i;
			EXPECT_NEAR(end[i], c.end[i], 1e-3f) << i;
			EXPECT_TRUE(std::isfinite(start[i]) && std::isfinite(end[i]));
		}
	}
}

} // namespace

namespace {

// What the movement code reads back from a bobbing platform's record: the
// model in the face's low 16 bits, the spawn flags above them, and the
// boarding and leaving positions as signed 16-bit halves of the edge.
struct BobFields {
	int model, spawnflags, board, leave;
};
BobFields DecodeFuncBob(const AasReachability &r)
{
	return {r.facenum & 0xffff, r.facenum >> 16, int16_t(uint32_t(r.edgenum) >> 16), int16_t(r.edgenum & 0xffff)};
}

// A platform (inline model 1) between a floor and a ledge 40 higher, in an
// open column; it bobs `height` each way along the axis its flags name.
Scene Bobbing(const char *keys, float offsetX)
{
	Scene s;
	s.Brush(-64 + offsetX, -128, -16, 128 + offsetX, 128, 0, s.solid);
	s.Brush(192 + offsetX, -128, -16, 400 + offsetX, 128, 40, s.solid);
	const float lo[3] = {128 + offsetX, -32, 0}, hi[3] = {192 + offsetX, 32, 16};
	kvjw_tools::MapAddBox(s.map, lo, hi, s.solid, 1);
	s.Add(Area(offsetX, -64, 24, 128 + offsetX, 64, 400));
	s.Add(Area(192 + offsetX, -64, 64, 384 + offsetX, 64, 400));
	s.Add(Area(128 + offsetX, -64, -100, 192 + offsetX, 64, 400, 0, 0));
	s.map.entities = std::string("{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"func_bobbing\"\n"
		"\"model\" \"*1\"\n") + keys + "}\n";
	return s;
}

TEST_F(ReachTest, BobbingPlatformsPackTheirPositionsForTheMovementCode)
{
	struct Case {
		const char *keys;
		float offsetX;
		int spawnflags, board, leave;
		bool reverse;  // also boarded at the far end
	};
	const Case cases[] = {
		// the engine's model box is a unit wider: its middle z is 8
		{"", 0, 0, 8 - 32, 8 + 32, false},
		{"\"height\" \"0\"\n", 0, 0, -24, 40, false},
		{"\"height\" \"20\"\n", 0, 0, -12, 28, false},
		{"\"spawnflags\" \"1\"\n\"height\" \"8\"\n", -2000, 1, -1840 - 8, -1840 + 8, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.keys);
		LoadScene(Bobbing(c.keys, c.offsetX));
		int found = 0, reversed = 0;
		for (int a = 1; a < aasworld.numareas; a++)
			for (const AasReachability &r : From(a)) {
				if ((r.traveltype & TRAVELTYPE_MASK) != TRAVEL_FUNCBOB)
					continue;
				BobFields f = DecodeFuncBob(r);
				EXPECT_EQ(f.model, 1);
				EXPECT_EQ(f.spawnflags, c.spawnflags);
				EXPECT_EQ(r.traveltime, 300);
				if (f.board == c.board && f.leave == c.leave)
					found++;
				else if (f.board == c.leave && f.leave == c.board)
					reversed++;
				else
					ADD_FAILURE() << "positions " << f.board << " " << f.leave;
			}
		EXPECT_GT(found, 0) << Dump();
		EXPECT_EQ(reversed > 0, c.reverse);
		be->BotLibShutdown();
		Hunk_Clear();
	}
	// positions beyond 16 bits would come back wrapped: no record at all
	LoadScene(Bobbing("\"spawnflags\" \"1\"\n", -40000));
	for (int a = 1; a < aasworld.numareas; a++)
		for (const AasReachability &r : From(a))
			EXPECT_NE(r.traveltype & TRAVELTYPE_MASK, TRAVEL_FUNCBOB) << Dump();
}

} // namespace

namespace {

// A floor area, open air, and `hdist` away a high area whose ceiling lies
// `ceiling` up with a brush 4 above it to hook onto, its floor 160 lower.
Scene GrappleScene(float hdist, float ceiling)
{
	Scene s;
	float x0 = 32 + hdist - 32;
	s.Brush(-64, -128, -16, x0 + 128, 128, 0, s.solid);
	s.Brush(x0, -128, ceiling + 4, x0 + 64, 128, ceiling + 20, s.solid);
	s.Add(Area(0, -64, 24, 64, 64, ceiling));
	s.Add(Area(x0, -64, ceiling - 160, x0 + 64, 64, ceiling));
	s.Add(Area(64, -64, 24, x0, 64, ceiling, 0, 0));
	return s;
}

TEST_F(ReachTest, GrappleTargetsWithinTheirDistanceAndElevation)
{
	struct Case {
		float hdist, ceiling;
		bool made;
	};
	const Case cases[] = {
		{2000, 1200, true}, {2001, 1200, false},  // the horizontal reach
		{1400, 424, true}, {1500, 424, false},    // an elevation below 15 degrees
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::Message() << c.hdist << " " << c.ceiling);
		LoadScene(GrappleScene(c.hdist, c.ceiling), false);  // the computation's heap is set up
		AAS_Reachability_Grapple(1, 2);
		AAS_StoreReachability();
		const AasReachability *r = Find(1, 2, TRAVEL_GRAPPLEHOOK);
		ASSERT_EQ(r != nullptr, c.made) << Dump();
		if (r) {
			// the hooked face is area 2's ceiling as its face list holds it
			const AasArea &area2 = aasworld.areas[2];
			bool listed = false;
			for (int i = 0; i < area2.numfaces; i++)
				listed |= aasworld.faceindex[area2.firstface + i] == r->facenum;
			EXPECT_TRUE(listed);
			EXPECT_EQ(r->edgenum, 0);
			EXPECT_NEAR(r->start[0], 32.0f, 0.01f);
			EXPECT_NEAR(r->end[0], 32 + c.hdist, 0.01f);
			EXPECT_NEAR(r->end[2], c.ceiling + 4, 0.2f);
			EXPECT_EQ(r->traveltime, int(VectorDistance(r->start, r->end) * 0.25f + 500));
		}
		be->BotLibShutdown();
		Hunk_Clear();
	}
}

} // namespace

namespace {

// Launch speeds across: 150 (the launch part only), 100 (launch part, then
// the air-control part for what it did not reach) and a push so small the
// flight keeps coming down on its own pad (no launch record).
TEST_F(ReachTest, JumpPadLaunchesAndAirControl)
{
	const float time = std::sqrt(420.0f / 400.0f);
	struct Case {
		float horizontal;
		int launchRecords, airRecords;
	};
	const Case cases[] = {{150, 1, 0}, {100, 1, 0}, {3, 0, 1}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.horizontal);
		LoadScene(JumpPad(c.horizontal * time / 1.1f));
		int launch = 0, air = 0;
		for (const AasReachability &r : From(1)) {
			if ((r.traveltype & TRAVELTYPE_MASK) != TRAVEL_JUMPPAD)
				continue;
			EXPECT_EQ(r.areanum, 2) << Dump();
			EXPECT_EQ(r.facenum, 819) << "the launch's z speed";
			if (r.traveltime == 250) {
				launch++;
				EXPECT_NEAR(r.edgenum, int(c.horizontal), 1) << "the launch's horizontal speed";
			} else if (r.traveltime == 300) {
				air++;
			}
		}
		EXPECT_EQ(launch, c.launchRecords) << Dump();
		EXPECT_EQ(air, c.airRecords) << Dump();
		EXPECT_EQ(numaaslinks, aasworld.linkheapsize) << "the trigger's links are given back";
		be->BotLibShutdown();
		Hunk_Clear();
	}
}

} // namespace

namespace {

// One trigger over two separate pads with plain floor between: the launch
// from the middle pad flies over the far pad (each touch of a pad of the
// same trigger goes on from there) and lands on the floor beyond.
//   floor   x 0..160      pad 1 (the trigger's middle)  x 160..288
//   floor   x 288..352    pad 2                         x 352..448
//   landing x 448..900
Scene PadChain()
{
	Scene s;
	s.Brush(-64, -128, -16, 960, 128, 0, s.solid);
	const float lo[3] = {0, -32, 0}, hi[3] = {448, 32, 8};
	kvjw_tools::MapAddBox(s.map, lo, hi, s.solid, 1);
	s.Add(Area(0, -64, 24, 160, 64, 800));
	s.Add(Area(160, -64, 24, 288, 64, 800, AREACONTENTS_JUMPPAD));
	s.Add(Area(288, -64, 24, 352, 64, 800));
	s.Add(Area(352, -64, 24, 448, 64, 800, AREACONTENTS_JUMPPAD));
	s.Add(Area(448, -64, 24, 900, 64, 800));
	// 420 up and 150 on from the trigger's middle (224, 0, 4)
	s.map.entities = "{\n\"classname\" \"worldspawn\"\n}\n{\n\"classname\" \"trigger_push\"\n"
		"\"model\" \"*1\"\n\"target\" \"t\"\n}\n{\n\"targetname\" \"t\"\n\"origin\" \"374 0 424\"\n}\n";
	return s;
}

TEST_F(ReachTest, AFlightOverAnotherPadOfTheSameTriggerGoesOn)
{
	LoadScene(PadChain());
	SCOPED_TRACE(Dump());
	// both pads of the trigger get the one launch to the landing, from the
	// launch point over the middle pad; none ends on the far pad
	for (int pad : {2, 4}) {
		const AasReachability *r = Find(pad, 5, TRAVEL_JUMPPAD);
		ASSERT_NE(r, nullptr) << pad;
		EXPECT_EQ(r->traveltime, 250);
		EXPECT_NEAR(r->start[0], 224.0f, 0.01f);
		EXPECT_NEAR(r->start[2], 24.375f, 0.01f);  // the trace's end on the floor, 0.125 up
		EXPECT_GT(r->end[0], 448.0f);
		EXPECT_NEAR(r->end[2], 24.25f, 0.2f);
		EXPECT_EQ(r->facenum, 819) << "the launch's z speed";
	}
	EXPECT_EQ(Find(2, 4, TRAVEL_JUMPPAD), nullptr);
	EXPECT_EQ(Find(2, 3, TRAVEL_JUMPPAD), nullptr);
}

TEST_F(ReachTest, TheBobbingPassGivesItsListsBackAlsoOnAnExhaustedHeap)
{
	// k records left in the heap before the pass: whatever it made stays
	// taken, its boarding and leaving lists come back
	for (int left : {65536, 1000, 5, 2, 1, 0}) {
		SCOPED_TRACE(left);
		LoadScene(Bobbing("\"spawnflags\" \"1\"\n\"height\" \"8\"\n", 0), false);
		while (numlreachabilities < AAS_MAX_REACHABILITYSIZE - left)
			ASSERT_NE(AAS_AllocReachability(), nullptr);
		const int taken = numlreachabilities;
		Harness().prints.clear();
		AAS_Reachability_FuncBobbing();
		AAS_StoreReachability();
		int made = 0;
		for (int a = 1; a < aasworld.numareas; a++)
			for (const AasReachability &r : From(a))
				made += (r.traveltype & TRAVELTYPE_MASK) == TRAVEL_FUNCBOB;
		EXPECT_EQ(numlreachabilities - taken, made);
		if (left >= 1000) {
			EXPECT_GT(made, 0);
		}
		be->BotLibShutdown();
		Hunk_Clear();
	}
}

TEST_F(ReachTest, PlatformAndJumpPadPassesDrawWhatTheyFind)
{
	// the bobbing pass's face reachabilities leave one permanent line each,
	// colour 1 boarding and 2 leaving, never deleted by a clear
	AAS_ClearShownDebugLines();
	Harness().lineShows.clear();
	Harness().linesDeleted.clear();
	LoadScene(Bobbing("", 0));
	ASSERT_FALSE(Harness().lineShows.empty());
	int boarding = 0, leaving = 0;
	for (const DebugLineRecord &l : Harness().lineShows) {
		if (l.color == 1)
			boarding++;
		else if (l.color == 2)
			leaving++;
		else
			ADD_FAILURE() << "colour " << l.color;
		// from an area's edge to the platform's rectangle, or back
		EXPECT_TRUE(l.start[2] > 24 || l.end[2] > 24);
	}
	EXPECT_GT(boarding, 0);
	EXPECT_GT(leaving, 0);
	AAS_ClearShownDebugLines();
	EXPECT_TRUE(Harness().linesDeleted.empty());
	be->BotLibShutdown();
	Hunk_Clear();

	// a jump pad's flight is drawn with bot_visualizejumppads only
	for (const char *flag : {"0", "1"}) {
		SCOPED_TRACE(flag);
		Set("bot_visualizejumppads", flag);
		Harness().lineShows.clear();
		LoadScene(PadChain());
		EXPECT_EQ(!Harness().lineShows.empty(), flag[0] == '1');
		for (const DebugLineRecord &l : Harness().lineShows)
			EXPECT_EQ(l.color == 1 || l.color == 3, true);
		AAS_ClearShownDebugLines();
		be->BotLibShutdown();
		Hunk_Clear();
	}
}

} // namespace

namespace {

// Two floor areas whose ground faces meet along two edges at x 256: a
// 10-long edge at height z1 (y -10..0) and a 40-long one at z2 (y 10..50).
// Axial boxes share one edge at most, so the faces are put in place of the
// loaded file's geometry; area 1's faces come in the given order.
struct TwoEdgeWorld {
	std::vector<std::array<float, 3>> vertexes;
	std::vector<AasPlane> planes;
	std::vector<AasEdge> edges;
	std::vector<AasEdgeIndex> edgeindex;
	std::vector<AasFace> faces;
	std::vector<AasFaceIndex> faceindex;
	std::vector<AasArea> areas;
	AasWorld saved;

	TwoEdgeWorld(float z1, float z2, bool shortFirst)
	{
		saved = aasworld;
		vertexes = {{256, 0, z1}, {256, -10, z1}, {200, -5, z1}, {300, -5, z1},
			{256, 50, z2}, {256, 10, z2}, {200, 30, z2}, {300, 30, z2}};
		planes = {AasPlane{}, AasPlane{{0, 0, 1}, 0, 2}};
		// 1, 2: the shared edges; then the rest of each triangle
		edges = {{{0, 0}}, {{0, 1}}, {{4, 5}}, {{1, 2}}, {{2, 0}}, {{1, 3}}, {{3, 0}}, {{5, 6}}, {{6, 4}}, {{5, 7}},
			{{7, 4}}};
		// faces 1, 2 area 1's (short, long), 3, 4 area 2's (short, long)
		edgeindex = {1, 3, 4, 2, 7, 8, -1, 5, 6, -2, 9, 10};
		faces = {AasFace{}};
		for (int f = 0; f < 4; f++)
			faces.push_back(AasFace{1, FACE_GROUND, 3, 3 * f, f < 2 ? 1 : 2, 0});
		faceindex = shortFirst ? std::vector<AasFaceIndex>{1, 2, 3, 4} : std::vector<AasFaceIndex>{2, 1, 3, 4};
		areas.assign(aasworld.areas, aasworld.areas + aasworld.numareas);
		areas[1].firstface = 0;
		areas[1].numfaces = 2;
		areas[2].firstface = 2;
		areas[2].numfaces = 2;
		aasworld.vertexes = reinterpret_cast<AasVertex *>(vertexes.data());
		aasworld.numvertexes = int(vertexes.size());
		aasworld.planes = planes.data();
		aasworld.numplanes = int(planes.size());
		aasworld.edges = edges.data();
		aasworld.numedges = int(edges.size());
		aasworld.edgeindex = edgeindex.data();
		aasworld.edgeindexsize = int(edgeindex.size());
		aasworld.faces = faces.data();
		aasworld.numfaces = int(faces.size());
		aasworld.faceindex = faceindex.data();
		aasworld.faceindexsize = int(faceindex.size());
		aasworld.areas = areas.data();
	}
	~TwoEdgeWorld() { Restore(); }
	void Restore()
	{
		aasworld.vertexes = saved.vertexes;
		aasworld.numvertexes = saved.numvertexes;
		aasworld.planes = saved.planes;
		aasworld.numplanes = saved.numplanes;
		aasworld.edges = saved.edges;
		aasworld.numedges = saved.numedges;
		aasworld.edgeindex = saved.edgeindex;
		aasworld.edgeindexsize = saved.edgeindexsize;
		aasworld.faces = saved.faces;
		aasworld.numfaces = saved.numfaces;
		aasworld.faceindex = saved.faceindex;
		aasworld.faceindexsize = saved.faceindexsize;
		aasworld.areas = saved.areas;
	}
};

TEST_F(ReachTest, EqualFloorsWalkOverTheLowestThenLongestSharedEdge)
{
	struct Case {
		const char *what;
		float z1, z2;
		bool shortFirst;
		int edge;  // the kept edge: 1 the short one, 2 the long one
	} cases[] = {
		{"level: the longer edge wins", 24, 24, true, 2},
		{"level, longer first: it stays", 24, 24, false, 2},
		{"the longer one within 1 higher still wins after the lower", 24, 24.5f, true, 2},
		{"a lower edge beats a longer edge 1 higher", 24, 25, true, 1},
		{"the lower edge comes after the longer one 1 higher", 24, 25, false, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LoadScene(Floors(24, 24), false);
		{
			TwoEdgeWorld world(c.z1, c.z2, c.shortFirst);
			ASSERT_EQ(AAS_Reachability_EqualFloorHeight(1, 2), 1);
			AAS_StoreReachability();
		}
		const AasReachability *r = Find(1, 2);
		ASSERT_NE(r, nullptr);
		float midY = c.edge == 1 ? -5 : 30, z = c.edge == 1 ? c.z1 : c.z2;
		Want w{1, 2, TRAVEL_WALK, 1, {256.1f, midY, z}, {261, midY, z + 0.125f}};
		ExpectRecord(*r, w);
		EXPECT_EQ(r->edgenum, c.edge);
		be->BotLibShutdown();
		Hunk_Clear();
	}
}

// A ladder whose wall (area 1, +x face at x 320, z 120..216) ends on a
// ladder area below it (area 2, reaching to x 200, its top face the ladder
// face) whose floor lies `drop` below the ladder's foot; `footWall` flags
// the foot's -x side (no edge shared with the wall's face).
Scene LadderBottom(float drop, int footWall = 0)
{
	Scene s;
	s.Brush(150, 0, -16, 400, 192, 120 - drop - 24, s.solid);
	AasBoxDesc wall = Area(256, 64, 120, 320, 128, 216, 0, AREA_LADDER);
	wall.sideflags[1] = FACE_LADDER;
	s.Add(wall);
	AasBoxDesc foot = Area(200, 64, 120 - drop, 320, 128, 120, 0, AREA_GROUNDED | AREA_LADDER);
	foot.sideflags[5] = FACE_LADDER;
	foot.sideflags[0] = footWall;
	s.Add(foot);
	return s;
}

TEST_F(ReachTest, TheFootOfALadderWithinJumpHeight)
{
	// jump height 0.5 g (270 / g)^2 = 45.6 against the trace's fall from 5
	// above the foot to its end (0.25 above the floor); the records end 1
	// above that end
	struct Case {
		float drop;
		int footWall;
		bool made;
	} cases[] = {{30, 0, true}, {40, 0, true}, {41, 0, false}, {60, 0, false},
		// the floor below is another vertical ladder: that ladder's own pair joins them
		{30, FACE_LADDER, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::Message() << c.drop << " wall flags " << c.footWall);
		LoadScene(LadderBottom(c.drop, c.footWall), false);
		ASSERT_EQ(AAS_Reachability_Ladder(1, 2), c.made ? 1 : 0);
		// once joined, never again: no second pair of records
		EXPECT_EQ(AAS_Reachability_Ladder(1, 2), 0);
		AAS_StoreReachability();
		const AasReachability *down = Find(1, 2), *up = Find(2, 1);
		ASSERT_EQ(down != nullptr, c.made) << Dump();
		ASSERT_EQ(up != nullptr, c.made);
		if (c.made) {
			// the lowest edge's middle (320, 96, 120), the wall's plane facing -x
			float floorZ = 120 - c.drop + 1.25f;
			ExpectRecord(*down, {1, 2, TRAVEL_LADDER, 10, {320, 96, 120}, {315, 96, floorZ}});
			ExpectRecord(*up, {2, 1, TRAVEL_JUMP, 10, {315, 96, floorZ}, {325, 96, 130}});
			EXPECT_EQ(down->edgenum, up->edgenum);
			EXPECT_GT(down->edgenum, 0);
			// both name the wall's ladder face
			EXPECT_EQ(down->facenum, up->facenum);
			EXPECT_NE(down->facenum, 0);
		}
		EXPECT_EQ(From(1).size(), c.made ? 1u : 0u);
		EXPECT_EQ(From(2).size(), c.made ? 1u : 0u);
		be->BotLibShutdown();
		Hunk_Clear();
	}
}

TEST_F(ReachTest, TheJumpPadWhoseFlightMeetsABox)
{
	// the pad launches straight up (820) from (64, 0, 24.4) and lands on
	// itself; the ledge beside it starts at x 128
	struct Case {
		const char *what;
		float across;
		vec3_t origin;
		int area;
		float split = 0;
	} cases[] = {
		{"a box in the flight's column", 0, {64, 0, 300}, 1},
		{"a box above the flight's top", 0, {64, 0, 700}, 0},
		{"a box on the ledge, out of a straight flight", 0, {300, 0, 240}, 0},
		{"a box on the ledge where a sideways flight comes down", 120, {290, 0, 240}, 1},
		// the trigger over two pad areas: the larger one, first or last
		{"the pad's larger part, its far one", 0, {64, 0, 300}, 4, 48},
		{"the pad's larger part, its near one", 0, {64, 0, 300}, 1, 80},
	};
	const vec3_t mins = {-16, -16, -16}, maxs = {16, 16, 16};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LoadScene(JumpPad(c.across, c.split));
		EXPECT_EQ(AAS_BestReachableFromJumpPadArea(c.origin, mins, maxs), c.area);
		EXPECT_EQ(numaaslinks, aasworld.linkheapsize) << "the trigger's links are given back";
		be->BotLibShutdown();
		Hunk_Clear();
	}
	// no trigger_push: none
	LoadScene(RoomScene());
	const vec3_t above = {128, -96, 100};
	EXPECT_EQ(AAS_BestReachableFromJumpPadArea(above, mins, maxs), 0);
}

} // namespace

namespace {

// The entity text with `keys` added to the first entity of `classname`.
Scene WithKeys(Scene s, const char *classname, const char *keys)
{
	std::string line = std::string("\"classname\" \"") + classname + "\"\n";
	size_t at = s.map.entities.find(line);
	if (at != std::string::npos)
		s.map.entities.insert(at + line.size(), keys);
	return s;
}

TEST_F(ReachTest, JumpPadAndPlatformRecordsCarryTheirTeamBits)
{
	// the launch of 150 across and a platform bobbing along x; the flags sit
	// above the travel type's 24 bits, which the movement code reads alone
	const float launch = 150 * std::sqrt(420.0f / 400.0f) / 1.1f;
	struct Case {
		const char *keys;
		int flags;
	};
	const Case cases[] = {{"", 0}, {"\"bot_notteam\" \"1\"\n", TRAVELFLAG_NOTTEAM1},
		{"\"bot_notteam\" \"2\"\n", TRAVELFLAG_NOTTEAM2}, {"\"bot_notteam\" \"3\"\n", 0},
		{"\"bot_notteam\" \"0\"\n", 0}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.keys);
		LoadScene(WithKeys(JumpPad(launch), "trigger_push", c.keys), false);
		Complete();
		EXPECT_NE(Printed().find("found a trigger_push with velocity "), std::string::npos) << Printed();
		const AasReachability *pad = Find(1, 2, TRAVEL_JUMPPAD);
		ASSERT_NE(pad, nullptr) << Dump();
		EXPECT_EQ(pad->traveltype, TRAVEL_JUMPPAD | c.flags);
		be->BotLibShutdown();
		Hunk_Clear();

		LoadScene(Bobbing((std::string("\"spawnflags\" \"1\"\n\"height\" \"8\"\n") + c.keys).c_str(), 0));
		int bobs = 0;
		for (int a = 1; a < aasworld.numareas; a++)
			for (const AasReachability &r : From(a))
				if ((r.traveltype & TRAVELTYPE_MASK) == TRAVEL_FUNCBOB) {
					bobs++;
					EXPECT_EQ(r.traveltype, TRAVEL_FUNCBOB | c.flags);
					EXPECT_EQ(DecodeFuncBob(r).spawnflags, 1) << "the team key is no spawn flag";
				}
		EXPECT_GT(bobs, 0) << Dump();
		be->BotLibShutdown();
		Hunk_Clear();
	}
}


TEST_F(ReachTest, APlatformReachesAreasWithin192AndAFallOf128)
{
	// The vertical platform's top at its high end is the rectangle x 127..193,
	// y -33..33 at z 73 (the model box a unit wider, 24 up, 32 raised). A lone
	// area beyond its (193, 33) corner, `dx` and `dy` further out and `drop`
	// lower: the corners are the closest pair, and each kept record leaves a
	// permanent line of colour 2 from the corner to the area, both 1 up.
	struct Case {
		float dx, dy, drop;
		bool drawn;
	};
	const Case cases[] = {
		{128, 64, 128, true},    // 192 away exactly, falling 128 exactly
		{128.5f, 64, 128, false}, // 192.33 away
		{64, 64, 120, true},
		{64, 64, 129, false},    // close, but a fall of more than 128
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::Message() << c.dx << " " << c.dy << " " << c.drop);
		Scene s = Bobbing("", 0);
		const float x = 193 + c.dx, y = 33 + c.dy, z = 73 - c.drop;
		s.Add(Area(x, y, z, x + 64, y + 64, 200));
		Harness().lineShows.clear();
		LoadScene(s);
		int drawn = 0;
		for (const DebugLineRecord &l : Harness().lineShows) {
			if (std::fabs(l.end[0] - x) > 0.01f || std::fabs(l.end[1] - y) > 0.01f)
				continue;
			drawn++;
			EXPECT_EQ(l.color, 2) << "a fall from the platform, not a boarding";
			EXPECT_NEAR(l.start[0], 193, 0.01f);
			EXPECT_NEAR(l.start[1], 33, 0.01f);
			EXPECT_NEAR(l.start[2], 74, 0.01f);
			EXPECT_NEAR(l.end[2], z + 1, 0.01f);
		}
		EXPECT_EQ(drawn, c.drawn ? 1 : 0);
		AAS_ClearShownDebugLines();
		be->BotLibShutdown();
		Hunk_Clear();
	}
}

} // namespace
