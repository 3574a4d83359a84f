// The script lexer's records and functions: one text in memory turned into
// the tokens of a C-like language. Used by the precompiler, the map-entity
// reader and the bot file loaders.
#pragma once

#include "botlib/be_local.h"

constexpr int MAX_TOKEN = 1024;  // a token's text, terminator included

enum TokenType : int {
	TokenString = 1,
	TokenLiteral = 2,
	TokenNumber = 3,
	TokenName = 4,
	TokenPunctuation = 5,
};

enum NumberBits : int {
	NumberDecimal = 0x0008,
	NumberHex = 0x0100,
	NumberOctal = 0x0200,
	NumberBinary = 0x0400,
	NumberFloat = 0x0800,
	NumberInteger = 0x1000,
	NumberLong = 0x2000,
	NumberUnsigned = 0x4000,
};

enum ScriptFlags : int {
	ScriptFlagNoErrors = 0x01,
	ScriptFlagNoWarnings = 0x02,
	ScriptFlagNoStringJoin = 0x04,
	ScriptFlagNoEscapes = 0x08,
	ScriptFlagPrimitive = 0x10,
};

struct ScriptToken {
	char string[MAX_TOKEN];
	int type;
	int subtype;
	unsigned int intvalue;
	float floatvalue;
	char *whitespace_p;
	char *endwhitespace_p;
	int line;
	int linescrossed;
	ScriptToken *next;
};

struct Punctuation {
	const char *p;
	int n;
	Punctuation *next;
};

struct Script {
	char filename[1024];
	char *buffer;
	char *script_p;
	char *end_p;
	char *lastscript_p;
	char *whitespace_p;
	char *endwhitespace_p;
	int length;
	int line;
	int lastline;
	int tokenavailable;
	int flags;
	Punctuation *punctuations;
	Punctuation **punctuationtable;
	ScriptToken token;
	Script *next;
};

constexpr int NUM_DEFAULT_PUNCTUATIONS = 52;
extern Punctuation default_punctuations[NUM_DEFAULT_PUNCTUATIONS + 1];

Script *LoadScriptFile(const char *filename);
Script *LoadScriptMemory(const char *ptr, int length, const char *name);
void FreeScript(Script *script);
void ResetScript(Script *script);
void SetScriptFlags(Script *script, int flags);
int GetScriptFlags(Script *script);
void SetScriptPunctuations(Script *script, Punctuation *p);
void PS_SetBaseFolder(const char *path);
void PS_CreatePunctuationTable(Script *script, Punctuation *punctuations);

int PS_ReadToken(Script *script, ScriptToken *token);
void PS_UnreadLastToken(Script *script);
void PS_UnreadToken(Script *script, const ScriptToken *token);
int PS_ExpectAnyToken(Script *script, ScriptToken *token);
int PS_ExpectTokenString(Script *script, const char *string);
int PS_ExpectTokenType(Script *script, int type, int subtype, ScriptToken *token);
// What the Expect functions call a token type ("" for an unknown one) and a
// set of number bits ("hex long float"), for their messages.
const char *PS_TokenTypeName(int type);
void PS_NumberDescription(int subtype, char *str, int size);
int PS_CheckTokenString(Script *script, const char *string);
int PS_CheckTokenType(Script *script, int type, int subtype, ScriptToken *token);
int PS_SkipUntilString(Script *script, const char *string);
int ScriptSkipTo(Script *script, const char *value);
int ReadSignedInt(Script *script);
float ReadSignedFloat(Script *script);
char PS_NextWhiteSpaceChar(Script *script);
int EndOfScript(Script *script);
int NumLinesCrossed(Script *script);
void StripDoubleQuotes(char *string);
void StripSingleQuotes(char *string);
const char *PunctuationFromNum(Script *script, int num);
void ScriptError(Script *script, const char *fmt, ...) KVJW_PRINTF(2, 3);
void ScriptWarning(Script *script, const char *fmt, ...) KVJW_PRINTF(2, 3);

// The reading steps, each as the token reader uses it.
int PS_ReadWhiteSpace(Script *script);
int PS_ReadEscapeCharacter(Script *script, char *ch);
int PS_ReadString(Script *script, ScriptToken *token, int quote);
int PS_ReadLiteral(Script *script, ScriptToken *token);
int PS_ReadNumber(Script *script, ScriptToken *token);
void NumberValue(const char *string, int subtype, unsigned int *intvalue, float *floatvalue);
int PS_ReadName(Script *script, ScriptToken *token);
int PS_ReadPunctuation(Script *script, ScriptToken *token);
int PS_ReadPrimitive(Script *script, ScriptToken *token);
