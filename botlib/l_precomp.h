// The precompiler's records and functions: a file read the way a C
// preprocessor would, one token at a time, over a stack of lexer scripts.
#pragma once

#include "botlib/l_script.h"

constexpr int DEFINE_FIXED = 0x0001;
constexpr int DEFINEHASHSIZE = 1024;
constexpr int MAX_DEFINEPARMS = 128;

// Bounds on what one source may make hostile text build.
constexpr int PC_MAX_INCLUDE_DEPTH = 32;      // nested includes
constexpr int PC_MAX_INCLUDED_FILES = 1024;   // files opened by one source
constexpr int PC_MAX_CONDITIONALS = 256;      // open conditional levels
constexpr int PC_MAX_EXPANSIONS = 4096;       // expansions per token from a file
constexpr int PC_TOKEN_SPACE_FLOOR = BOTLIB_ZONE_FLOOR; // zone bytes token copies leave free

enum IndentType : int {
	INDENT_IF = 0x0001,
	INDENT_ELSE = 0x0002,
	INDENT_ELIF = 0x0004,
	INDENT_IFDEF = 0x0008,
	INDENT_IFNDEF = 0x0010,
};

struct PrecompilerDefine {
	char *name;
	int flags;
	int builtin;
	int numparms;
	ScriptToken *parms;
	ScriptToken *tokens;
	PrecompilerDefine *next;
	PrecompilerDefine *hashnext;
};

struct ConditionalLevel {
	int type;
	int skip;
	Script *script;
	ConditionalLevel *next;
};

struct PrecompilerSource {
	char filename[1024];
	char includepath[1024];
	Punctuation *punctuations;
	Script *scriptstack;
	ScriptToken *tokens;
	PrecompilerDefine *defines;
	PrecompilerDefine **definehash;
	ConditionalLevel *indentstack;
	int skip;
	ScriptToken token;
	// Counts behind the bounds above.
	int scriptdepth;
	int numfiles;
	int numindents;
	int expansions;
};

extern int numtokens;
extern PrecompilerDefine *globaldefines;

PrecompilerSource *LoadSourceFile(const char *filename);
PrecompilerSource *LoadSourceMemory(const char *ptr, int length, const char *name);
void FreeSource(PrecompilerSource *source);
int PC_ReadToken(PrecompilerSource *source, ScriptToken *token);
void PC_UnreadToken(PrecompilerSource *source, const ScriptToken *token);
void PC_UnreadLastToken(PrecompilerSource *source);
int PC_ExpectAnyToken(PrecompilerSource *source, ScriptToken *token);
int PC_ExpectTokenString(PrecompilerSource *source, const char *string);
int PC_ExpectTokenType(PrecompilerSource *source, int type, int subtype, ScriptToken *token);
int PC_CheckTokenString(PrecompilerSource *source, const char *string);
int PC_CheckTokenType(PrecompilerSource *source, int type, int subtype, ScriptToken *token);
int PC_SkipUntilString(PrecompilerSource *source, const char *string);
void SourceError(PrecompilerSource *source, const char *fmt, ...) KVJW_PRINTF(2, 3);
void SourceWarning(PrecompilerSource *source, const char *fmt, ...) KVJW_PRINTF(2, 3);
void PC_SetBaseFolder(const char *path);
void PC_SetIncludePath(PrecompilerSource *source, const char *path);
void PC_SetPunctuations(PrecompilerSource *source, Punctuation *p);
int PC_AddDefine(PrecompilerSource *source, const char *string);
PrecompilerDefine *PC_DefineFromString(const char *string);
void PC_AddBuiltinDefines(PrecompilerSource *source);
void PC_PrintDefineHashTable(PrecompilerDefine **definehash);
int PC_NameHash(const char *name);
void PC_FreeDefine(PrecompilerDefine *define);
int PC_RemoveGlobalDefine(const char *name);
int PC_Evaluate(PrecompilerSource *source, int *intvalue, float *floatvalue, int integer);
int PC_EvaluateTokens(PrecompilerSource *source, ScriptToken *tokens, int *intvalue, float *floatvalue, int integer);
