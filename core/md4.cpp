// md4 (being written)
#include "core/core.h"
