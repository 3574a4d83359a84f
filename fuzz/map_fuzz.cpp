// A map file from outside (a downloaded map) loaded from memory with every
// check of the file path, then walked the way the server and the game
// modules do: leaf and cluster queries, visibility and area bits, portal
// state, point contents, and box, capsule and rotated traces against the
// world, its inline models and the temporary box model.
//
// Input: one byte of options (bit 0: a client's load, which trusts the
// server's checksum), then the map file. Query points are taken from the
// map's own bounds, so they land on its geometry.
#include <cstring>

#include "collision/cm.h"
#include "fuzz/fuzz_support.h"

namespace {

// Points spread over (and a little beyond) the box, in a fixed pattern.
void PointInBox(const vec3_t mins, const vec3_t maxs, int k, vec3_t out)
{
	static const float fractions[] = {-0.1f, 0.0f, 0.13f, 0.31f, 0.5f, 0.77f, 1.0f, 1.1f};
	for (int i = 0; i < 3; i++) {
		float f = fractions[(k * (3 + 2 * i) + i) & 7];
		out[i] = mins[i] + (maxs[i] - mins[i]) * f;
	}
}

void Walk()
{
	vec3_t worldMins, worldMaxs;
	CM_ModelBounds(0, worldMins, worldMaxs);
	const vec3_t boxMins = {-15, -15, -24}, boxMaxs = {15, 15, 32};
	const vec3_t angles = {10, 30, 5};
	const int models = CM_NumInlineModels();
	CM_EntityString();
	for (int k = 0; k < 24; k++) {
		vec3_t a, b;
		PointInBox(worldMins, worldMaxs, k, a);
		PointInBox(worldMins, worldMaxs, k * 5 + 3, b);
		ClipHandle model = models ? CM_InlineModel(k % models) : 0;
		if (k % 6 == 5)
			model = CM_TempBoxModel(boxMins, boxMaxs, k & 1);
		const bool capsule = (k & 2) != 0;

		CM_PointContents(a, model);
		CM_TransformedPointContents(a, model, b, angles);
		TraceResult tr;
		CM_BoxTrace(&tr, a, b, nullptr, nullptr, model, -1, false);
		CM_BoxTrace(&tr, a, b, boxMins, boxMaxs, model, -1, capsule);
		CM_BoxTrace(&tr, a, a, boxMins, boxMaxs, model, -1, capsule);
		CM_TransformedBoxTrace(&tr, a, b, boxMins, boxMaxs, model, -1, b, angles, capsule);

		int leafs[32], lastLeaf;
		CM_BoxLeafnums(a, b, leafs, 32, &lastLeaf);
		const int leaf = CM_PointLeafnum(a);
		CM_ClusterPVS(CM_LeafCluster(leaf));
		byte areaBits[MAX_MAP_AREAS / 8];
		CM_WriteAreaBits(areaBits, CM_LeafArea(leaf));
		const int other = CM_LeafArea(CM_PointLeafnum(b));
		if (other >= 0 && CM_LeafArea(leaf) >= 0 && other != CM_LeafArea(leaf)) {
			CM_AdjustAreaPortalState(CM_LeafArea(leaf), other, 1);
			CM_AreasConnected(CM_LeafArea(leaf), other);
			CM_AdjustAreaPortalState(CM_LeafArea(leaf), other, 0);
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitCore();
	if (size < 1)
		return 0;
	const int clientload = data[0] & 1;
	CM_ClearMap();
	Hunk_Clear();
	int checksum = 0;
	if (fuzz_support::CatchDrop([&] {
		    CM_LoadMapFromBuffer("maps/fuzz.bsp", data + 1, int(size - 1), clientload, &checksum);
	    }))
		return 0;
	fuzz_support::CatchDrop(Walk);
	CM_ClearMap();
	return 0;
}
