// Sound: mixer, spatialisation, looping sounds, streamed music, sound loading
// and the audio driver.
#pragma once

#include "core/core.h"

void S_ClearSoundBuffer();
