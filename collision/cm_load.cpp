// Map loading and the clip map. Not built yet.
#include "collision/cm.h"

void CM_ClearMap() {}
