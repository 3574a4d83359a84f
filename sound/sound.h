// Sound: mixer, spatialisation, looping sounds, streamed music, sound loading
// and the audio driver.
#pragma once

#include "core/core.h"

void S_ClearSoundBuffer();

// ---- PLACEHOLDER (client branch): the front door entries the client calls,
// until the sound system's own header lands. ----------------------------------
void S_Init();
void S_Shutdown();
void S_BeginRegistration();
void S_DisableSounds();
void S_StopAllSounds();
void S_Update();
// ---- END PLACEHOLDER --------------------------------------------------------
