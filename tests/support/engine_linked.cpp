// Part of the test programs that run the engine's subsystems in-process:
// fills the core's seam as the executable does. The network, VM and
// collision tests leave it out and run on the core's stand-ins, with a
// recorder in a slot where a test must see a call go up.
#include "core/hooks.h"

namespace {

const bool subsystemsLinked = (Engine_LinkSubsystems(), true);

} // namespace
