// Script precompiler. Not built yet: no define is taken and no source opens.
#include "botlib/be_local.h"

int PC_AddGlobalDefine(const char *) { return 0; }
void PC_RemoveAllGlobalDefines() {}
int PC_LoadSourceHandle(const char *) { return 0; }
int PC_FreeSourceHandle(int) { return 0; }
int PC_ReadTokenHandle(int, HandleToken *) { return 0; }
int PC_SourceFileAndLine(int, char *, int *) { return 0; }
void PC_CheckOpenSourceHandles() {}
