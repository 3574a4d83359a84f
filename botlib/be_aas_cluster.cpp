// Clusters and portals. Not computed yet: a map uses what its area file
// holds.
#include "botlib/be_aas.h"

void AAS_InitClustering() {}
