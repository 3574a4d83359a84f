// Fuzzy weights. Not built yet: nothing is cached.
#include "botlib/be_local.h"

void BotShutdownWeights() {}
