// The loader against mutated maps: every damaged map is either refused with
// a drop error or loads into a clip map that queries and traces can walk
// without leaving its arrays. Bounded and seeded, so every run is the same;
// run under AddressSanitizer (KVJW_SANITIZE) to see stray accesses.
#include <random>

#include "collision/cm_fixture.h"
#include "support/test_support.h"

using namespace cm_test;

namespace {

std::vector<uint8_t> FuzzBase()
{
	MapDesc m = RoomMap();
	std::vector<std::array<float, 3>> points;
	for (int j = 0; j < 3; j++)
		for (int i = 0; i < 3; i++)
			points.push_back({float(300 + 8 * i), float(100 + 8 * j), float(10 + (i == 1) * 8)});
	kvjw_tools::MapAddPatch(m, 3, 3, points, 0);
	return kvjw_tools::BuildMap(m);
}

// Walks the loaded map the way the server would.
void Exercise(std::mt19937 &rng)
{
	std::uniform_real_distribution<float> coord(-64, 600);
	auto point = [&](vec3_t p) {
		for (int i = 0; i < 3; i++)
			p[i] = coord(rng);
	};
	std::vector<int> handles = {254, 255};
	for (int i = 0; i < cm.numSubModels; i++)
		handles.push_back(i);
	const vec3_t mins = {-16, -16, -24}, maxs = {16, 16, 32}, angles = {0, 30, 10};
	for (int k = 0; k < 20; k++) {
		vec3_t a, b;
		point(a);
		point(b);
		int h = handles[size_t(rng() % handles.size())];
		if (h == 254 || h == 255)
			CM_TempBoxModel(mins, maxs, h == 254);
		CM_PointContents(a, h);
		CM_TransformedPointContents(a, h, b, angles);
		TraceResult tr;
		CM_BoxTrace(&tr, a, b, (k & 1) ? mins : nullptr, (k & 1) ? maxs : nullptr, h, -1, k & 2);
		CM_BoxTrace(&tr, a, a, mins, maxs, h, -1, k & 2);
		CM_TransformedBoxTrace(&tr, a, b, mins, maxs, h, -1, b, angles, k & 2);
		int list[16], last;
		CM_BoxLeafnums(a, b, list, 16, &last);
		int leaf = CM_PointLeafnum(a);
		CM_ClusterPVS(CM_LeafCluster(leaf));
		byte bits[MAX_MAP_AREAS / 8] = {};
		CM_WriteAreaBits(bits, CM_LeafArea(leaf));
		if (cm.numAreas > 1) {
			CM_AdjustAreaPortalState(0, cm.numAreas - 1, 1);
			CM_AreasConnected(0, cm.numAreas - 1);
			CM_AdjustAreaPortalState(0, cm.numAreas - 1, 0);
		}
	}
}

} // namespace

TEST_F(CollisionTest, MutatedMapsAreRefusedOrSafe)
{
	const std::vector<uint8_t> base = FuzzBase();
	ASSERT_EQ(LoadBuffer(base), "");
	std::mt19937 rng(test_support::FuzzSeed(20261231));
	const int scale = test_support::FuzzRounds(1);
	int loaded = 0, refused = 0;
	// A damaged map either loads and then answers every query safely, or is
	// refused and leaves no map behind.
	auto tryLoad = [&](const std::vector<uint8_t> &f) {
		std::string err = LoadBuffer(f);
		if (err.empty()) {
			loaded++;
			Exercise(rng);
		} else {
			refused++;
			EXPECT_EQ(cm.numNodes, 0) << err;
		}
	};

	// stomping on the header and on the index fields of records
	const int32_t specials[] = {0, 1, -1, -2, 6, 5, 255, 256, 1023, 1025, 0x7fffffff, int32_t(0x80000000),
		int32_t(base.size())};
	for (int iter = 0; iter < 24 * scale; iter++) {
		std::vector<uint8_t> f = base;
		int stomps = 1 + int(rng() % 3);
		for (int s = 0; s < stomps; s++) {
			size_t at;
			if (rng() % 3 == 0) {
				at = 4 + 4 * (rng() % 35);  // version or a lump offset or length
			} else {
				int lump = int(rng() % HEADER_LUMPS);
				int ofs, len;
				// the undamaged header: an earlier stomp may have moved this lump
				kvjw_tools::MapLumpRange(base, lump, &ofs, &len);
				if (len < 4)
					continue;
				at = size_t(ofs) + 4 * (rng() % size_t(len / 4));
			}
			int32_t v = (rng() & 1) ? specials[rng() % std::size(specials)] : int32_t(rng());
			PutLE32At(f, at, v);
		}
		tryLoad(f);
	}

	// flipping random bits anywhere, and cutting the file short
	for (int iter = 0; iter < 36 * scale; iter++) {
		std::vector<uint8_t> f = base;
		int flips = 1 + int(rng() % 8);
		for (int s = 0; s < flips; s++)
			f[rng() % f.size()] ^= uint8_t(1u << (rng() % 8));
		if (iter % 12 == 0)
			f.resize(rng() % f.size());
		tryLoad(f);
	}
	EXPECT_GT(loaded, 0);
	EXPECT_GT(refused, 0);
	RecordProperty("loaded", loaded);
	RecordProperty("refused", refused);
}
