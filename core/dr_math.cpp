// dr_math (being written)
#include "core/core.h"
