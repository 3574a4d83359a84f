// Renderer: the OpenGL renderer and its window binding.
#pragma once

#include "core/core.h"
