// The renderer as the shader and world targets meet it: bound once over the
// import record of its tests (prints dropped, errors through the engine's
// own Com_Error, so that a drop is caught as the frame loop would), on the
// null back end, reading the files served here from memory and nothing
// else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "renderer/tr_local.h"

namespace fuzz_renderer {

// The core, its file system and the renderer bound; safe for every input.
RendererExports *Bind();

// Files the renderer reads and lists: name (a game path) and contents.
void ClearFiles();
void ServeFile(const std::string &name, const uint8_t *data, size_t size);

// The renderer shut down, the hunk cleared and the renderer started again,
// as a map change does (the shader scripts are read here). Answers false
// when the start ended in a drop error.
bool Restart();

} // namespace fuzz_renderer
