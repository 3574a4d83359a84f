// Bot characters. Not built yet: no character loads (handle 0).
#include "botlib/be_local.h"

void BotShutdownCharacters() {}
int BotLoadCharacter(const char *, float) { return 0; }
void BotFreeCharacter(int) {}
float Characteristic_Float(int, int) { return 0.0f; }
float Characteristic_BFloat(int, int, float, float) { return 0.0f; }
int Characteristic_Integer(int, int) { return 0; }
int Characteristic_BInteger(int, int, int, int) { return 0; }

void Characteristic_String(int, int, char *buf, int size)
{
	if (buf && size >= 1)
		buf[0] = '\0';
}
