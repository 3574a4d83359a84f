// Navigation world life cycle. Not built yet: set-up succeeds and holds
// nothing, no area file loads, and the world never reports itself ready.
#include "botlib/be_local.h"

int AAS_Setup() { return BotLibOk; }
void AAS_Shutdown() {}
int AAS_LoadMap(const char *) { return BotLibCannotOpenAreaFile; }
int AAS_StartFrame(float) { return BotLibOk; }
int AAS_Initialized() { return 0; }
float AAS_Time() { return 0.0f; }
