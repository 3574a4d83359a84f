// Console variables. (Being written.)
#include "core/core.h"

int cvar_modifiedFlags;
static cvar_t placeholder = {};

void Cvar_Init() {}
cvar_t *Cvar_Get(const char *, const char *, int) { return &placeholder; }
cvar_t *Cvar_Set2(const char *, const char *, bool) { return &placeholder; }
void Cvar_Set(const char *, const char *) {}
void Cvar_SetValue(const char *, float) {}
void Cvar_ForceReset(const char *) {}
float Cvar_VariableValue(const char *) { return 0; }
int Cvar_VariableIntegerValue(const char *) { return 0; }
const char *Cvar_VariableString(const char *) { return ""; }
int Cvar_Flags(const char *) { return CVAR_NONEXISTENT; }
void Cvar_CheckRange(cvar_t *, float, float, bool) {}
void Cvar_SetDescription(cvar_t *, const char *) {}
void Cvar_Restart(bool) {}
void Cvar_WriteVariables(FileHandle) {}
void Cvar_CommandCompletion(MatchCallback) {}
