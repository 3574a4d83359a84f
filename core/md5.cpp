// md5 (being written)
#include "core/core.h"
