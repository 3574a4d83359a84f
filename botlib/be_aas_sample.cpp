// Area sampling. Not built yet: every point lies in no area.
#include "botlib/be_aas.h"

#include <cstring>

void AAS_PresenceTypeBoundingBox(int, vec3_t mins, vec3_t maxs)
{
	if (mins)
		memset(mins, 0, sizeof(vec3_t));
	if (maxs)
		memset(maxs, 0, sizeof(vec3_t));
}

int AAS_PointAreaNum(const vec3_t) { return 0; }
int AAS_PointReachabilityAreaIndex(const vec3_t) { return 0; }
int AAS_TraceAreas(const vec3_t, const vec3_t, int *, vec3_t *, int) { return 0; }
int AAS_BBoxAreas(const vec3_t, const vec3_t, int *, int) { return 0; }

int AAS_AreaInfo(int, AasAreaInfo *info)
{
	if (info)
		memset(info, 0, sizeof(*info));
	return 0;
}

// No entity is linked into areas yet: the heap and the per-area lists come
// with the links.
void AAS_InitAASLinkHeap() {}
void AAS_FreeAASLinkHeap() {}
void AAS_InitAASLinkedEntities() {}
void AAS_FreeAASLinkedEntities() {}
