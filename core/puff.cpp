// puff (being written)
#include "core/core.h"
