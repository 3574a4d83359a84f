// The input driver's SDL part: the joystick subsystem, which a restart shuts
// down before the driver starts again (the driver itself is amiga_input.cpp).
#include "client/client_local.h"

#if KVJW_HAVE_SDL
#include <SDL.h>
#endif

void IN_Restart()
{
#if KVJW_HAVE_SDL
	SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
#endif
	IN_Init();
}
