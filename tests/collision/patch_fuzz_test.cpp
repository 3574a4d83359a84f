// Curved surfaces from damaged maps: random control grids of every legal
// size, with points that are flat, bumpy, folded onto each other, huge or
// tiny. Each build either ends in a drop error or yields facets whose plane
// indices all lie inside the surface's plane list, which the traces trust.
// Bounded and seeded (KVJW_FUZZ_SCALE / KVJW_FUZZ_SEED explore further).
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "collision/cm_local.h"
#include "support/capture.h"
#include "support/test_support.h"

namespace {

std::vector<std::array<float, 3>> RandomGrid(std::mt19937 &rng, int width, int height)
{
	const float scales[] = {1e-3f, 1.0f, 64.0f, 4096.0f, 1e15f, 3e38f};
	const float scale = scales[rng() % std::size(scales)];
	const int shape = int(rng() % 4);
	std::uniform_real_distribution<float> unit(-1, 1);
	std::vector<std::array<float, 3>> points(size_t(width) * size_t(height));
	for (int j = 0; j < height; j++) {
		for (int i = 0; i < width; i++) {
			std::array<float, 3> &p = points[size_t(j * width + i)];
			switch (shape) {
			case 0:  // flat with a little noise
				p = {float(i) * 32 + unit(rng), float(j) * 32 + unit(rng), unit(rng) * (rng() % 2)};
				break;
			case 1:  // a smooth bump
				p = {float(i) * 32, float(j) * 32, float((i % 3) * (j % 3)) * 16};
				break;
			case 2:  // points piled onto few places
				p = {float(rng() % 2) * 8, float(rng() % 2) * 8, float(rng() % 2) * 8};
				break;
			default:  // anywhere
				p = {unit(rng), unit(rng), unit(rng)};
				break;
			}
			for (float &c : p)
				c *= shape == 3 ? scale : (rng() % 8 == 0 ? scale : 1.0f);
		}
	}
	return points;
}

} // namespace

TEST(PatchFuzz, RandomGridsBuildConsistentFacetsOrDrop)
{
#if defined(__powerpc__)
	// Floating point runs about a hundred times slower on the emulated
	// big-endian target: there a few rounds show the build still agrees.
	const int rounds = 4;
#else
	const int rounds = 20;
#endif
	if (!Hunk_Initialized())
		Com_InitHunkMemory();
	std::mt19937 rng(test_support::FuzzSeed(1729));
	test_support::PrintCapture quiet;
	int built = 0, refused = 0;
	for (int round = 0; round < test_support::FuzzRounds(rounds); round++) {
		Hunk_Clear();
		// Mostly small sources, now and then one of any size up to the
		// largest (huge points subdivide even small ones to the limit).
		const int most = rng() % 10 ? 4 : (MAX_GRID_SIZE - 1) / 2;
		const int width = 3 + 2 * int(rng() % uint32_t(most));
		const int height = 3 + 2 * int(rng() % uint32_t(most));
		const std::vector<std::array<float, 3>> points = RandomGrid(rng, width, height);
		PatchCollide *pc = nullptr;
		std::string err = test_support::DropMessage([&] {
			pc = CM_GeneratePatchCollide(width, height, reinterpret_cast<const vec3_t *>(points.data()));
		});
		quiet.Clear();
		if (!err.empty()) {
			refused++;
			continue;
		}
		ASSERT_NE(pc, nullptr);
		built++;
		ASSERT_GE(pc->numPlanes, 0);
		ASSERT_LE(pc->numPlanes, MAX_PATCH_PLANES);
		ASSERT_GE(pc->numFacets, 0);
		ASSERT_LE(pc->numFacets, MAX_FACETS);
		for (int f = 0; f < pc->numFacets; f++) {
			const PatchFacet &facet = pc->facets[f];
			ASSERT_GE(facet.surfacePlane, 0);
			ASSERT_LT(facet.surfacePlane, pc->numPlanes);
			ASSERT_GE(facet.numBorders, 0);
			ASSERT_LE(facet.numBorders, MAX_FACET_BORDERS);
			for (int k = 0; k < facet.numBorders; k++) {
				ASSERT_GE(facet.borderPlanes[k], -1);
				ASSERT_LT(facet.borderPlanes[k], pc->numPlanes);
			}
		}
	}
	Hunk_Clear();
	EXPECT_GT(built, 0);
	RecordProperty("built", built);
	RecordProperty("refused", refused);
}
