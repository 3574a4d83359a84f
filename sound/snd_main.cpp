// Sound front door. No backend is started yet, so clearing does nothing.
#include "sound/sound.h"

void S_ClearSoundBuffer() {}
