// Renderer start-up. Not built yet.
#include "renderer/renderer.h"
