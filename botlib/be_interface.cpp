// Bot library interface. Stand-in until the library is built: there is no
// library to link, so the server takes its without-library paths.
#include "botlib/botlib.h"

BotLibExport *GetBotLibAPI(int, BotLibImport *)
{
	return nullptr;
}
