// Movement physics and prediction. Not built yet: nothing is predicted.
#include "botlib/be_aas.h"

int AAS_Swimming(const vec3_t) { return 0; }
int AAS_PredictClientMovement(PredictedMovement *, int, const vec3_t, int, int, const vec3_t, const vec3_t, int, int, float,
	int, int, int)
{
	return 0;
}

// The movement settings come with the physics; nothing reads them yet.
void AAS_InitSettings() {}
