// Sound front door. No backend is started yet, so clearing does nothing.
#include "sound/sound.h"

void S_ClearSoundBuffer() {}

// ---- PLACEHOLDER (client branch): with no backend every front entry does
// nothing, as it does before start-up; replaced by the sound system's own. ----
void S_Init() {}
void S_Shutdown() {}
void S_BeginRegistration() {}
void S_DisableSounds() {}
void S_StopAllSounds() {}
void S_Update() {}
// ---- END PLACEHOLDER --------------------------------------------------------
