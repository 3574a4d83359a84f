// Area optimisation before the area file is written again. Not built yet:
// the data is written as it is.
#include "botlib/be_aas.h"

void AAS_Optimize() {}
