// Command buffer, tokenizer and command registry. (Being written.)
#include "core/core.h"

void Cbuf_Init() {}
void Cbuf_AddText(const char *) {}
void Cbuf_InsertText(const char *) {}
void Cbuf_ExecuteText(int, const char *) {}
void Cbuf_Execute() {}
void Cmd_Init() {}
void Cmd_AddCommand(const char *, CommandHandler) {}
void Cmd_RemoveCommand(const char *) {}
void Cmd_SetCommandCompletionFunc(const char *, ArgumentCompleter) {}
void Cmd_CompleteCfgName(char *, int) {}
int Cmd_Argc() { return 0; }
const char *Cmd_Argv(int) { return ""; }
const char *Cmd_Args() { return ""; }
void Cmd_TokenizeString(const char *) {}
void Cmd_ExecuteString(const char *) {}
const char *Cmd_ArgsFrom(int) { return ""; }
void Cmd_CommandCompletion(MatchCallback) {}
void Cmd_CompleteArgument(const char *, char *, int) {}
void Cmd_TokenizeStringIgnoreQuotes(const char *) {}
