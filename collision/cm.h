// Collision model: the map's clipping data, traces, point contents, leaf,
// cluster and area queries, area portals and curved surfaces.
#pragma once

#include "core/core.h"

void CM_ClearMap();
