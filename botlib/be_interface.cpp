// Bot library interface. Not built yet.
#include "botlib/botlib.h"
