// A log of the GL calls the renderer makes: chosen operations of the
// current context are wrapped so that each call is written down (name and
// arguments) and then passed on to the back end.
#pragma once

#include <string>

#include "renderer/tr_local.h"

namespace renderer_test {

// Starts logging the current context's calls (clearing the log); Stop puts
// the context's own operations back.
void StartGlLog();
void StopGlLog();
// The calls so far, each as "name(arg,arg) ".
const std::string &GlLog();
void ClearGlLog();
// How many times the log holds a call of that name.
int GlCalls(const char *name);
// The next glGetError answers this code once (0: the back end's own).
void InjectGlError(GLenum code);

} // namespace renderer_test
