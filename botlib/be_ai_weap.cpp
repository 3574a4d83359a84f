// Weapons. Not built yet: no weapon state can be made.
#include "botlib/be_local.h"

int BotSetupWeaponAI() { return BotLibOk; }
void BotShutdownWeaponAI() {}
int BotChooseBestFightWeapon(int, const int *) { return 0; }
void BotGetWeaponInfo(int, int, WeaponInfo *) {}
int BotLoadWeaponWeights(int, const char *) { return BotLibCannotLoadWeaponWeights; }
int BotAllocWeaponState() { return 0; }
void BotFreeWeaponState(int) {}
void BotResetWeaponState(int) {}
