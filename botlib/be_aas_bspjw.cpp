// Map entities and engine queries. Not built yet: the map has no entities.
#include "botlib/be_local.h"

#include <cstring>

int AAS_PointContents(const vec3_t) { return 0; }
int AAS_NextBSPEntity(int) { return 0; }

int AAS_ValueForBSPEpairKey(int, const char *, char *value, int size)
{
	if (value && size >= 1)
		value[0] = '\0';
	return 0;
}

int AAS_VectorForBSPEpairKey(int, const char *, vec3_t v)
{
	if (v)
		memset(v, 0, sizeof(vec3_t));
	return 0;
}

int AAS_FloatForBSPEpairKey(int, const char *, float *value)
{
	if (value)
		*value = 0.0f;
	return 0;
}

int AAS_IntForBSPEpairKey(int, const char *, int *value)
{
	if (value)
		*value = 0;
	return 0;
}
