// Curved-surface collision. (Being written.)
#include "collision/cm.h"

struct patchCollide_s *CM_GeneratePatchCollide(int, int, const vec3_t *) { return nullptr; }
void CM_TraceThroughPatchCollide(TraceWork *, const struct patchCollide_s *) {}
bool CM_PositionTestInPatchCollide(TraceWork *, const struct patchCollide_s *) { return false; }
void CM_ClearLevelPatches() {}
