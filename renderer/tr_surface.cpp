// Surface tessellation: what each kind of surface appends to the batch in
// tess. Every function makes room (RB_CheckOverflow) before it writes.
#include "renderer/tr_local.h"

#include <cstring>

// [SECTION] quad stamps ------------------------------------------------------------------

void RB_AddQuadStampExt(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color, float s1,
	float t1, float s2, float t2)
{
	RB_CheckOverflow(4, 6);
	int n = tess.numVertexes;
	const int32_t order[6] = {0, 1, 3, 3, 1, 2};
	for (int i = 0; i < 6; i++)
		tess.indexes[tess.numIndexes + i] = n + order[i];

	const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
	const float st[4][2] = {{s1, t1}, {s2, t1}, {s2, t2}, {s1, t2}};
	const float *forward = backEnd.viewParms.orientation.axis[0];
	for (int i = 0; i < 4; i++) {
		float *xyz = tess.xyz[n + i];
		for (int k = 0; k < 3; k++) {
			xyz[k] = origin[k] + signs[i][0] * left[k] + signs[i][1] * up[k];
			tess.normal[n + i][k] = -forward[k];
		}
		for (int pair = 0; pair < 2; pair++) {
			tess.texCoords[n + i][pair][0] = st[i][0];
			tess.texCoords[n + i][pair][1] = st[i][1];
		}
		memcpy(tess.vertexColors[n + i], color, 4);
	}
	tess.numVertexes += 4;
	tess.numIndexes += 6;
}

void RB_AddQuadStamp(const vec3_t origin, const vec3_t left, const vec3_t up, const byte *color)
{
	RB_AddQuadStampExt(origin, left, up, color, 0, 0, 1, 1);
}
