// Bot library: navigation and intelligence of computer-controlled players.
#pragma once

#include "core/core.h"
