// Script precompiler: reads a file the way a C preprocessor would and hands
// out one token at a time, following #include, keeping macros, skipping
// what conditionals exclude, expanding macros with "#" and "##", joining
// adjacent strings, and evaluating #if, #eval and the dollar directives.
// The source handles of export slots 125-129 let every game module read its
// own script files with it.
//
// Every text is hostile (bot files and module scripts come in downloaded
// archives). Hostile text gets an error with file and line and a failed
// read, never a crash, a hang or an engine exit: includes, files,
// conditionals and expansions are bounded, token copies stop with "out of
// token space" before the zone runs low, strings join in a loop, and the
// evaluator computes in 32 bits that wrap.
//
// Sections: TOKENS AND DEFINES, SOURCE READING, DIRECTIVES, MACROS,
// EVALUATION, SOURCES, HANDLES AND GLOBAL DEFINES.
#include "botlib/l_precomp.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <ctime>

int numtokens;
PrecompilerDefine *globaldefines;

namespace {

constexpr int MAX_SOURCEFILES = 64;
PrecompilerSource *sourceFiles[MAX_SOURCEFILES];

// Punctuation numbers the precompiler looks at.
enum : int {
	P_LOGIC_AND = 5, P_LOGIC_OR = 6, P_LOGIC_GEQ = 7, P_LOGIC_LEQ = 8, P_LOGIC_EQ = 9, P_LOGIC_UNEQ = 10,
	P_INC = 16, P_DEC = 17, P_RSHIFT = 21, P_LSHIFT = 22, P_MUL = 26, P_DIV = 27, P_MOD = 28, P_ADD = 29,
	P_SUB = 30, P_BIN_AND = 32, P_BIN_OR = 33, P_BIN_XOR = 34, P_BIN_NOT = 35, P_LOGIC_NOT = 36,
	P_LOGIC_GREATER = 37, P_LOGIC_LESS = 38, P_COLON = 42, P_QUESTIONMARK = 43, P_PARENTHESESOPEN = 44,
	P_PARENTHESESCLOSE = 45,
};

} // namespace

// [SECTION] TOKENS AND DEFINES --------------------------------------------------

static void SourcePrint(PrecompilerSource *source, int type, const char *fmt, va_list ap)
{
	char text[1024];
	vsnprintf(text, sizeof(text), fmt, ap);
	Script *script = source->scriptstack;
	botimport.Print(type, "file %s, line %d: %s\n", script ? script->filename : source->filename, script ? script->line : 0, text);
}

void SourceError(PrecompilerSource *source, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	SourcePrint(source, BotPrintError, fmt, ap);
	va_end(ap);
}

void SourceWarning(PrecompilerSource *source, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	SourcePrint(source, BotPrintWarning, fmt, ap);
	va_end(ap);
}

// A kept copy of a token; null (with the error said) when the zone would
// run low, so that a runaway text stops before the engine does.
static ScriptToken *PC_CopyToken(PrecompilerSource *source, const ScriptToken *token)
{
	ScriptToken *t = nullptr;
	if (AvailableMemory() - int(sizeof(ScriptToken)) >= PC_TOKEN_SPACE_FLOOR)
		t = static_cast<ScriptToken *>(GetMemory(int(sizeof(ScriptToken))));
	if (!t) {
		SourceError(source, "out of token space");
		return nullptr;
	}
	memcpy(t, token, sizeof(ScriptToken));
	t->next = nullptr;
	numtokens++;
	return t;
}

static void PC_FreeToken(ScriptToken *token)
{
	FreeMemory(token);
	numtokens--;
}

static void PC_FreeTokenList(ScriptToken *t)
{
	while (t) {
		ScriptToken *next = t->next;
		PC_FreeToken(t);
		t = next;
	}
}

// Appends a copy to a list; 0 when no copy could be made.
static int PC_AppendCopy(PrecompilerSource *source, ScriptToken **first, ScriptToken **last, const ScriptToken *token)
{
	ScriptToken *t = PC_CopyToken(source, token);
	if (!t)
		return 0;
	if (*last)
		(*last)->next = t;
	else
		*first = t;
	*last = t;
	return 1;
}

static void PC_ClearTokenWhiteSpace(ScriptToken *token)
{
	token->whitespace_p = nullptr;
	token->endwhitespace_p = nullptr;
	token->linescrossed = 0;
}

static int PC_WhiteSpaceBeforeToken(const ScriptToken *token) { return token->endwhitespace_p - token->whitespace_p > 0; }

int PC_NameHash(const char *name)
{
	int hash = 0;
	for (int i = 0; name[i] != '\0'; i++)
		hash += static_cast<signed char>(name[i]) * (119 + i);
	return (hash ^ (hash >> 10) ^ (hash >> 20)) & (DEFINEHASHSIZE - 1);
}

static void PC_AddDefineToHash(PrecompilerDefine *define, PrecompilerDefine **definehash)
{
	int hash = PC_NameHash(define->name);
	define->hashnext = definehash[hash];
	definehash[hash] = define;
}

static PrecompilerDefine *PC_FindHashedDefine(PrecompilerDefine **definehash, const char *name)
{
	for (PrecompilerDefine *d = definehash[PC_NameHash(name)]; d; d = d->hashnext) {
		if (!strcmp(d->name, name))
			return d;
	}
	return nullptr;
}

static int PC_FindDefineParm(const PrecompilerDefine *define, const char *name)
{
	int i = 0;
	for (const ScriptToken *p = define->parms; p; p = p->next, i++) {
		if (!strcmp(p->string, name))
			return i;
	}
	return -1;
}

void PC_FreeDefine(PrecompilerDefine *define)
{
	PC_FreeTokenList(define->parms);
	PC_FreeTokenList(define->tokens);
	if (define->name)
		FreeMemory(define->name);
	FreeMemory(define);
}

static PrecompilerDefine *PC_NewDefine(const char *name)
{
	PrecompilerDefine *define = static_cast<PrecompilerDefine *>(GetClearedMemory(int(sizeof(PrecompilerDefine))));
	if (!define)
		return nullptr;
	define->name = BotLibCopyString(name);
	if (!define->name) {
		FreeMemory(define);
		return nullptr;
	}
	return define;
}

static int PC_CopyTokenList(PrecompilerSource *source, const ScriptToken *from, ScriptToken **to)
{
	ScriptToken *last = nullptr;
	*to = nullptr;
	for (; from; from = from->next) {
		if (!PC_AppendCopy(source, to, &last, from))
			return 0;
	}
	return 1;
}

static PrecompilerDefine *PC_CopyDefine(PrecompilerSource *source, const PrecompilerDefine *define)
{
	PrecompilerDefine *copy = PC_NewDefine(define->name);
	if (!copy)
		return nullptr;
	copy->flags = define->flags;
	copy->builtin = define->builtin;
	copy->numparms = define->numparms;
	if (!PC_CopyTokenList(source, define->parms, &copy->parms) || !PC_CopyTokenList(source, define->tokens, &copy->tokens)) {
		PC_FreeDefine(copy);
		return nullptr;
	}
	return copy;
}

// [SECTION] SOURCE READING ------------------------------------------------------

static int PC_PushIndent(PrecompilerSource *source, int type, int skip)
{
	if (source->numindents >= PC_MAX_CONDITIONALS) {
		SourceError(source, "more than %d conditionals open", PC_MAX_CONDITIONALS);
		return 0;
	}
	ConditionalLevel *level = static_cast<ConditionalLevel *>(GetMemory(int(sizeof(ConditionalLevel))));
	if (!level) {
		SourceError(source, "out of token space");
		return 0;
	}
	level->type = type;
	level->skip = skip != 0;
	level->script = source->scriptstack;
	level->next = source->indentstack;
	source->indentstack = level;
	source->skip += level->skip;
	source->numindents++;
	return 1;
}

static void PC_RemoveIndent(PrecompilerSource *source)
{
	ConditionalLevel *level = source->indentstack;
	source->indentstack = level->next;
	source->skip -= level->skip;
	source->numindents--;
	FreeMemory(level);
}

// Closes the innermost level when it belongs to the current script.
static void PC_PopIndent(PrecompilerSource *source, int *type, int *skip)
{
	*type = 0;
	*skip = 0;
	ConditionalLevel *level = source->indentstack;
	if (!level || level->script != source->scriptstack)
		return;
	*type = level->type;
	*skip = level->skip;
	PC_RemoveIndent(source);
}

static int PC_UnreadSourceToken(PrecompilerSource *source, const ScriptToken *token)
{
	ScriptToken *t = PC_CopyToken(source, token);
	if (!t)
		return 0;
	t->next = source->tokens;
	source->tokens = t;
	return 1;
}

// The raw supply: put-back tokens first, then the scripts of the stack.
static int PC_ReadSourceToken(PrecompilerSource *source, ScriptToken *token)
{
	while (!source->tokens) {
		Script *script = source->scriptstack;
		if (!script)
			return 0;
		if (PS_ReadToken(script, token)) {
			source->expansions = 0;
			return 1;
		}
		// Levels of a script that ends go with it; those of an included
		// script that stopped on an error go too, since it is freed below
		// and a level must never name a freed script. The first script
		// stays, and so do its levels when it stopped on an error.
		bool atEnd = EndOfScript(script);
		if (atEnd || script->next) {
			while (source->indentstack && source->indentstack->script == script) {
				if (atEnd)
					SourceWarning(source, "missing #endif");
				PC_RemoveIndent(source);
			}
		}
		if (!script->next)
			return 0;
		source->scriptstack = script->next;
		source->scriptdepth--;
		FreeScript(script);
	}
	ScriptToken *t = source->tokens;
	memcpy(token, t, sizeof(ScriptToken));
	source->tokens = t->next;
	PC_FreeToken(t);
	return 1;
}

// A token of the directive's logical line; a lone backslash continues it.
static int PC_ReadLine(PrecompilerSource *source, ScriptToken *token)
{
	int crossline = 0;
	do {
		if (!PC_ReadSourceToken(source, token))
			return 0;
		if (token->linescrossed > crossline) {
			PC_UnreadSourceToken(source, token);
			return 0;
		}
		crossline = 1;
	} while (!strcmp(token->string, "\\"));
	return 1;
}

static int PC_ReadDirective(PrecompilerSource *source);
static int PC_ReadDollarDirective(PrecompilerSource *source);
static int PC_ExpandDefineIntoSource(PrecompilerSource *source, const ScriptToken *deftoken, PrecompilerDefine *define);

// Everything of a read but the joining of strings.
static int PC_ReadTokenUnjoined(PrecompilerSource *source, ScriptToken *token)
{
	for (;;) {
		if (!PC_ReadSourceToken(source, token))
			return 0;
		if (token->type == TokenPunctuation && token->string[0] == '#') {
			if (!PC_ReadDirective(source))
				return 0;
			continue;
		}
		if (token->type == TokenPunctuation && token->string[0] == '$') {
			if (!PC_ReadDollarDirective(source))
				return 0;
			continue;
		}
		if (source->skip > 0)
			continue;
		if (token->type == TokenName) {
			PrecompilerDefine *define = PC_FindHashedDefine(source->definehash, token->string);
			if (define) {
				if (!PC_ExpandDefineIntoSource(source, token, define))
					return 0;
				continue;
			}
		}
		return 1;
	}
}

// Appends string `b` to string `a` (quotes between them dropped); 0 when the
// result would not fit a token.
static int PC_JoinStrings(char *a, const char *b)
{
	size_t la = strlen(a), lb = strlen(b);
	if (la < 1 || lb < 1 || (la - 1) + (lb - 1) >= size_t(MAX_TOKEN - 1))
		return 0;
	a[la - 1] = '\0';
	strcat(a, b + 1);
	return 1;
}

int PC_ReadToken(PrecompilerSource *source, ScriptToken *token)
{
	if (!PC_ReadTokenUnjoined(source, token))
		return 0;
	if (token->type == TokenString) {
		// A loop, not a recursion: a macro may give thousands of strings.
		ScriptToken next;
		while (PC_ReadTokenUnjoined(source, &next)) {
			if (next.type != TokenString) {
				if (!PC_UnreadSourceToken(source, &next))
					return 0;
				break;
			}
			if (!PC_JoinStrings(token->string, next.string)) {
				SourceError(source, "string longer than MAX_TOKEN %d", MAX_TOKEN);
				return 0;
			}
		}
	}
	memcpy(&source->token, token, sizeof(ScriptToken));
	return 1;
}

void PC_UnreadToken(PrecompilerSource *source, const ScriptToken *token) { PC_UnreadSourceToken(source, token); }
void PC_UnreadLastToken(PrecompilerSource *source) { PC_UnreadSourceToken(source, &source->token); }

int PC_ExpectAnyToken(PrecompilerSource *source, ScriptToken *token)
{
	if (!PC_ReadToken(source, token)) {
		SourceError(source, "couldn't read expected token");
		return 0;
	}
	return 1;
}

int PC_ExpectTokenString(PrecompilerSource *source, const char *string)
{
	ScriptToken token;
	if (!PC_ReadToken(source, &token)) {
		SourceError(source, "couldn't find expected %s", string);
		return 0;
	}
	if (strcmp(token.string, string)) {
		SourceError(source, "expected %s, found %s", string, token.string);
		return 0;
	}
	return 1;
}

int PC_ExpectTokenType(PrecompilerSource *source, int type, int subtype, ScriptToken *token)
{
	if (!PC_ReadToken(source, token)) {
		SourceError(source, "couldn't read expected token");
		return 0;
	}
	if (token->type != type) {
		SourceError(source, "expected a %s, found %s", PS_TokenTypeName(type), token->string);
		return 0;
	}
	if (token->type == TokenNumber && (token->subtype & subtype) != subtype) {
		char str[MAX_TOKEN];
		PS_NumberDescription(subtype, str, int(sizeof(str)));
		SourceError(source, "expected %s, found %s", str, token->string);
		return 0;
	}
	if (token->type == TokenPunctuation && token->subtype != subtype) {
		SourceError(source, "found %s", token->string);
		return 0;
	}
	return 1;
}

int PC_CheckTokenString(PrecompilerSource *source, const char *string)
{
	ScriptToken tok;
	if (!PC_ReadToken(source, &tok))
		return 0;
	if (!strcmp(tok.string, string))
		return 1;
	PC_UnreadSourceToken(source, &tok);
	return 0;
}

int PC_CheckTokenType(PrecompilerSource *source, int type, int subtype, ScriptToken *token)
{
	ScriptToken tok;
	if (!PC_ReadToken(source, &tok))
		return 0;
	if (tok.type == type && (tok.subtype & subtype) == subtype) {
		memcpy(token, &tok, sizeof(ScriptToken));
		return 1;
	}
	PC_UnreadSourceToken(source, &tok);
	return 0;
}

int PC_SkipUntilString(PrecompilerSource *source, const char *string)
{
	ScriptToken token;
	while (PC_ReadToken(source, &token)) {
		if (!strcmp(token.string, string))
			return 1;
	}
	return 0;
}

// [SECTION] DIRECTIVES ------------------------------------------------------------

// The name a directive takes on its own line: said as missing, or as not
// a name (put back), in the directive's own words.
static int PC_ReadDirectiveName(PrecompilerSource *source, ScriptToken *token, const char *missing, const char *expected)
{
	if (!PC_ReadLine(source, token)) {
		SourceError(source, "%s", missing);
		return 0;
	}
	if (token->type != TokenName) {
		PC_UnreadSourceToken(source, token);
		SourceError(source, "%s, found %s", expected, token->string);
		return 0;
	}
	return 1;
}

static int PC_Directive_if_def(PrecompilerSource *source, int type)
{
	ScriptToken token;
	if (!PC_ReadDirectiveName(source, &token, "#ifdef without name", "expected name after #ifdef"))
		return 0;
	bool defined = PC_FindHashedDefine(source->definehash, token.string) != nullptr;
	return PC_PushIndent(source, type, (type == INDENT_IFDEF) != defined);
}

static int PC_Directive_ifdef(PrecompilerSource *source) { return PC_Directive_if_def(source, INDENT_IFDEF); }
static int PC_Directive_ifndef(PrecompilerSource *source) { return PC_Directive_if_def(source, INDENT_IFNDEF); }

static int PC_Directive_if(PrecompilerSource *source)
{
	int value;
	if (!PC_Evaluate(source, &value, nullptr, 1))
		return 0;
	return PC_PushIndent(source, INDENT_IF, value == 0);
}

static int PC_Directive_elif(PrecompilerSource *source)
{
	int type, skip, value;
	PC_PopIndent(source, &type, &skip);
	if (!type || type == INDENT_ELSE) {
		SourceError(source, "misplaced #elif");
		return 0;
	}
	if (!PC_Evaluate(source, &value, nullptr, 1))
		return 0;
	return PC_PushIndent(source, INDENT_ELIF, value == 0);
}

static int PC_Directive_else(PrecompilerSource *source)
{
	int type, skip;
	PC_PopIndent(source, &type, &skip);
	if (!type) {
		SourceError(source, "misplaced #else");
		return 0;
	}
	if (type == INDENT_ELSE) {
		SourceError(source, "#else after #else");
		return 0;
	}
	return PC_PushIndent(source, INDENT_ELSE, !skip);
}

static int PC_Directive_endif(PrecompilerSource *source)
{
	int type, skip;
	PC_PopIndent(source, &type, &skip);
	if (!type) {
		SourceError(source, "misplaced #endif");
		return 0;
	}
	return 1;
}

// Every run of separators becomes one "/".
static void PC_ConvertPath(char *path)
{
	char *out = path;
	for (char *in = path; *in;) {
		if (*in == '/' || *in == '\\') {
			*out++ = '/';
			while (*in == '/' || *in == '\\')
				in++;
		} else {
			*out++ = *in++;
		}
	}
	*out = '\0';
}

static int PC_PushScript(PrecompilerSource *source, Script *script)
{
	for (Script *s = source->scriptstack; s; s = s->next) {
		if (!Dr_stricmp(s->filename, script->filename)) {
			SourceError(source, "%s recursively included", script->filename);
			FreeScript(script);
			return 1;
		}
	}
	if (source->scriptdepth > PC_MAX_INCLUDE_DEPTH) {
		SourceError(source, "more than %d nested includes at %s", PC_MAX_INCLUDE_DEPTH, script->filename);
		FreeScript(script);
		return 0;
	}
	if (source->numfiles >= PC_MAX_INCLUDED_FILES) {
		SourceError(source, "more than %d files included", PC_MAX_INCLUDED_FILES);
		FreeScript(script);
		return 0;
	}
	script->next = source->scriptstack;
	source->scriptstack = script;
	source->scriptdepth++;
	source->numfiles++;
	return 1;
}

// Appends to a 64-byte path; 0 when it would not fit (a cut path would
// name another file).
static int PC_AppendPath(char *path, const char *text)
{
	if (strlen(path) + strlen(text) >= size_t(MAX_QPATH))
		return 0;
	strcat(path, text);
	return 1;
}

static int PC_Directive_include(PrecompilerSource *source)
{
	if (source->skip > 0)
		return 1;
	ScriptToken token;
	if (!PC_ReadSourceToken(source, &token)) {
		SourceError(source, "#include without file name");
		return 0;
	}
	if (token.linescrossed > 0) {
		PC_UnreadSourceToken(source, &token);
		SourceError(source, "#include without file name");
		return 0;
	}
	char path[MAX_QPATH] = "";
	Script *script = nullptr;
	if (token.type == TokenString) {
		StripDoubleQuotes(token.string);
		PC_ConvertPath(token.string);
		script = LoadScriptFile(token.string);
		if (!script) {
			Dr_strncpyz(path, source->includepath, int(sizeof(path)));
			if (PC_AppendPath(path, token.string))
				script = LoadScriptFile(path);
		}
	} else if (token.type == TokenPunctuation && token.string[0] == '<') {
		Dr_strncpyz(path, source->includepath, int(sizeof(path)));
		bool closed = false, fits = true;
		while (PC_ReadSourceToken(source, &token)) {
			if (token.linescrossed > 0) {
				PC_UnreadSourceToken(source, &token);
				break;
			}
			if (token.type == TokenPunctuation && token.string[0] == '>') {
				closed = true;
				break;
			}
			fits = fits && PC_AppendPath(path, token.string);
		}
		if (!closed)
			SourceWarning(source, "#include missing trailing >");
		if (!*path) {
			SourceError(source, "#include without file name between < >");
			return 0;
		}
		PC_ConvertPath(path);
		if (fits)
			script = LoadScriptFile(path);
	} else {
		SourceError(source, "#include without file name");
		return 0;
	}
	if (!script) {
		SourceError(source, "file %s not found", *path ? path : token.string);
		return 0;
	}
	return PC_PushScript(source, script);
}

static int PC_Directive_undef(PrecompilerSource *source)
{
	if (source->skip > 0)
		return 1;
	ScriptToken token;
	if (!PC_ReadDirectiveName(source, &token, "undef without name", "expected name"))
		return 0;
	PrecompilerDefine **link = &source->definehash[PC_NameHash(token.string)];
	for (; *link; link = &(*link)->hashnext) {
		PrecompilerDefine *define = *link;
		if (strcmp(define->name, token.string))
			continue;
		if (define->flags & DEFINE_FIXED) {
			SourceWarning(source, "can't undef %s", token.string);
			return 1;
		}
		*link = define->hashnext;
		PC_FreeDefine(define);
		return 1;
	}
	return 1;
}

// The parameter list and body of a define whose name has been read.
static int PC_ReadDefineRest(PrecompilerSource *source, PrecompilerDefine *define)
{
	ScriptToken token;
	if (!PC_ReadLine(source, &token))
		return 1;
	if (!PC_WhiteSpaceBeforeToken(&token) && !strcmp(token.string, "(")) {
		ScriptToken *last = nullptr;
		if (!PC_CheckTokenString(source, ")")) {
			for (;;) {
				if (!PC_ReadLine(source, &token)) {
					SourceError(source, "expected define parameter");
					return 0;
				}
				if (token.type != TokenName) {
					SourceError(source, "invalid define parameter");
					return 0;
				}
				if (PC_FindDefineParm(define, token.string) >= 0) {
					SourceError(source, "two the same define parameters");
					return 0;
				}
				PC_ClearTokenWhiteSpace(&token);
				if (!PC_AppendCopy(source, &define->parms, &last, &token))
					return 0;
				define->numparms++;
				if (!PC_ReadLine(source, &token)) {
					SourceError(source, "define parameters not terminated");
					return 0;
				}
				if (!strcmp(token.string, ")"))
					break;
				if (strcmp(token.string, ",")) {
					SourceError(source, "define not terminated");
					return 0;
				}
			}
		}
		if (!PC_ReadLine(source, &token))
			return 1;
	}
	ScriptToken *last = nullptr;
	do {
		if (token.type == TokenName && !strcmp(token.string, define->name)) {
			SourceError(source, "recursive define (removed recursion)");
			continue;
		}
		PC_ClearTokenWhiteSpace(&token);
		if (!PC_AppendCopy(source, &define->tokens, &last, &token))
			return 0;
	} while (PC_ReadLine(source, &token));
	if (define->tokens && (!strcmp(define->tokens->string, "##") || !strcmp(last->string, "##"))) {
		SourceError(source, "define with misplaced ##");
		return 0;
	}
	return 1;
}

static int PC_Directive_define(PrecompilerSource *source)
{
	if (source->skip > 0)
		return 1;
	ScriptToken token;
	if (!PC_ReadDirectiveName(source, &token, "#define without name", "expected name after #define"))
		return 0;
	PrecompilerDefine *define = PC_FindHashedDefine(source->definehash, token.string);
	if (define) {
		if (define->flags & DEFINE_FIXED) {
			SourceError(source, "can't redefine %s", token.string);
			return 0;
		}
		SourceWarning(source, "redefinition of %s", token.string);
		if (!PC_UnreadSourceToken(source, &token) || !PC_Directive_undef(source))
			return 0;
	}
	define = PC_NewDefine(token.string);
	if (!define) {
		SourceError(source, "out of token space");
		return 0;
	}
	// The check for an empty parameter list reads fully, directives
	// included: a "#define" or "#undef" of this name there must not free
	// the define being built, so it joins the hash once read, whatever
	// the outcome (a define that fails part-way stays, as it always has).
	int ok = PC_ReadDefineRest(source, define);
	PC_AddDefineToHash(define, source->definehash);
	return ok;
}

static int PC_Directive_line(PrecompilerSource *source)
{
	SourceError(source, "#line directive not supported");
	return 0;
}

static int PC_Directive_error(PrecompilerSource *source)
{
	ScriptToken token;
	if (!PC_ReadSourceToken(source, &token))
		token.string[0] = '\0';
	SourceError(source, "#error directive: %s", token.string);
	return 0;
}

static int PC_Directive_pragma(PrecompilerSource *source)
{
	SourceWarning(source, "#pragma directive not supported");
	ScriptToken token;
	while (PC_ReadLine(source, &token)) {
	}
	return 1;
}

// Puts a number token in front of the source's tokens (and a minus before
// it for a negative result): what #eval and its kin give.
static int PC_UnreadEvalResult(PrecompilerSource *source, int intvalue, float floatvalue, int integer)
{
	ScriptToken token{};
	Script *script = source->scriptstack;
	token.line = script ? script->line : 0;
	token.whitespace_p = script ? script->script_p : nullptr;
	token.endwhitespace_p = token.whitespace_p;
	token.type = TokenNumber;
	bool negative;
	if (integer) {
		negative = intvalue < 0;
		unsigned int magnitude = negative ? 0u - unsigned(intvalue) : unsigned(intvalue);
		Com_sprintf(token.string, MAX_TOKEN, "%u", magnitude);
		token.subtype = NumberDecimal | NumberLong | NumberInteger;
		token.intvalue = magnitude;
		token.floatvalue = float(magnitude);
	} else {
		negative = floatvalue < 0;
		float magnitude = std::fabs(floatvalue);
		Com_sprintf(token.string, MAX_TOKEN, "%1.2f", double(magnitude));
		token.subtype = NumberDecimal | NumberLong | NumberFloat;
		token.intvalue = magnitude >= 4294967296.0f ? 0xFFFFFFFFu : std::isnan(magnitude) ? 0u : unsigned(magnitude);
		token.floatvalue = magnitude;
	}
	if (!PC_UnreadSourceToken(source, &token))
		return 0;
	if (negative) {
		ScriptToken sign = token;
		Dr_strncpyz(sign.string, "-", MAX_TOKEN);
		sign.type = TokenPunctuation;
		sign.subtype = P_SUB;
		sign.intvalue = 0;
		sign.floatvalue = 0;
		if (!PC_UnreadSourceToken(source, &sign))
			return 0;
	}
	return 1;
}

// #eval and its kin: the expression's value put into the source.
static int PC_EvalIntoSource(PrecompilerSource *source, int (*evaluate)(PrecompilerSource *, int *, float *, int), int integer)
{
	int intvalue;
	float floatvalue;
	if (!evaluate(source, &intvalue, &floatvalue, integer))
		return 0;
	return PC_UnreadEvalResult(source, intvalue, floatvalue, integer);
}

static int PC_DollarEvaluate(PrecompilerSource *source, int *intvalue, float *floatvalue, int integer);

static int PC_Directive_eval(PrecompilerSource *source) { return PC_EvalIntoSource(source, PC_Evaluate, 1); }
static int PC_Directive_evalfloat(PrecompilerSource *source) { return PC_EvalIntoSource(source, PC_Evaluate, 0); }
static int PC_DollarDirective_evalint(PrecompilerSource *source) { return PC_EvalIntoSource(source, PC_DollarEvaluate, 1); }
static int PC_DollarDirective_evalfloat(PrecompilerSource *source) { return PC_EvalIntoSource(source, PC_DollarEvaluate, 0); }

struct Directive {
	const char *name;
	int (*func)(PrecompilerSource *source);
};

static const Directive directives[20] = {
	{"if", PC_Directive_if}, {"ifdef", PC_Directive_ifdef}, {"ifndef", PC_Directive_ifndef},
	{"elif", PC_Directive_elif}, {"else", PC_Directive_else}, {"endif", PC_Directive_endif},
	{"include", PC_Directive_include}, {"define", PC_Directive_define}, {"undef", PC_Directive_undef},
	{"line", PC_Directive_line}, {"error", PC_Directive_error}, {"pragma", PC_Directive_pragma},
	{"eval", PC_Directive_eval}, {"evalfloat", PC_Directive_evalfloat},
};

// After a "#" or "$": the name of a directive of `table` and its run. An
// unknown dollar name is put back, an unknown "#" name consumed.
static int PC_RunDirective(PrecompilerSource *source, const Directive *table, int count, char mark)
{
	ScriptToken token;
	if (!PC_ReadSourceToken(source, &token)) {
		SourceError(source, "found %c without name", mark);
		return 0;
	}
	if (token.linescrossed > 0) {
		PC_UnreadSourceToken(source, &token);
		SourceError(source, "found %c at end of line", mark);
		return 0;
	}
	if (token.type == TokenName) {
		for (int i = 0; i < count && table[i].name; i++) {
			if (!strcmp(table[i].name, token.string))
				return table[i].func(source);
		}
	}
	if (mark == '$')
		PC_UnreadSourceToken(source, &token);
	SourceError(source, "unknown precompiler directive %s", token.string);
	return 0;
}

static int PC_ReadDirective(PrecompilerSource *source) { return PC_RunDirective(source, directives, 20, '#'); }

static const Directive dollardirectives[20] = {
	{"evalint", PC_DollarDirective_evalint},
	{"evalfloat", PC_DollarDirective_evalfloat},
};

static int PC_ReadDollarDirective(PrecompilerSource *source) { return PC_RunDirective(source, dollardirectives, 20, '$'); }

// [SECTION] MACROS ----------------------------------------------------------------

// Arguments of a macro call. Inner parentheses stay part of an argument;
// the list ends at the parenthesis that closes the opening one.
static int PC_ReadDefineParms(PrecompilerSource *source, PrecompilerDefine *define, ScriptToken **parms, int maxparms)
{
	ScriptToken token;
	if (!PC_ReadSourceToken(source, &token)) {
		SourceError(source, "define %s missing parms", define->name);
		return 0;
	}
	if (define->numparms > maxparms) {
		SourceError(source, "define with more than %d parameters", maxparms);
		return 0;
	}
	for (int i = 0; i < define->numparms; i++)
		parms[i] = nullptr;
	if (strcmp(token.string, "(")) {
		PC_UnreadSourceToken(source, &token);
		SourceError(source, "define %s missing parms", define->name);
		return 0;
	}
	for (int numparms = 0;; numparms++) {
		if (numparms >= maxparms) {
			SourceError(source, "define %s with too many parms", define->name);
			return 0;
		}
		if (numparms >= define->numparms) {
			SourceWarning(source, "define %s has too many parms", define->name);
			return 0;
		}
		ScriptToken *last = nullptr;
		int depth = 1;
		for (;;) {
			if (!PC_ReadSourceToken(source, &token)) {
				SourceError(source, "define %s incomplete", define->name);
				return 0;
			}
			if (depth == 1 && !strcmp(token.string, ",")) {
				if (!parms[numparms])
					SourceWarning(source, "too many comma's");
				break;
			}
			if (!strcmp(token.string, "(")) {
				depth++;
			} else if (!strcmp(token.string, ")")) {
				if (--depth == 0) {
					if (!parms[define->numparms - 1])
						SourceWarning(source, "too few define parms");
					return 1;
				}
			}
			if (!PC_AppendCopy(source, &parms[numparms], &last, &token))
				return 0;
		}
	}
}

// The argument's texts put together between double quotes, within a token.
static void PC_StringizeTokens(const ScriptToken *tokens, ScriptToken *token)
{
	memset(token, 0, sizeof(ScriptToken));
	token->type = TokenString;
	size_t len = 0;
	token->string[len++] = '"';
	for (const ScriptToken *t = tokens; t; t = t->next) {
		for (const char *c = t->string; *c && len < size_t(MAX_TOKEN - 2); c++)
			token->string[len++] = *c;
	}
	token->string[len++] = '"';
	token->string[len] = '\0';
}

static int PC_MergeTokens(ScriptToken *t1, const ScriptToken *t2)
{
	size_t l1 = strlen(t1->string), l2 = strlen(t2->string);
	if (t1->type == TokenName && (t2->type == TokenName || t2->type == TokenNumber)) {
		if (l1 + l2 >= size_t(MAX_TOKEN))
			return 0;
		strcat(t1->string, t2->string);
		return 1;
	}
	if (t1->type == TokenString && t2->type == TokenString)
		return PC_JoinStrings(t1->string, t2->string);
	return 0;
}

static int PC_ExpandBuiltinDefine(PrecompilerSource *source, const ScriptToken *deftoken, const PrecompilerDefine *define,
	ScriptToken **firsttoken, ScriptToken **lasttoken)
{
	ScriptToken token = *deftoken;
	token.next = nullptr;
	time_t t = time(nullptr);
	const char *now = ctime(&t);
	if (!now)
		now = "Thu Jan  1 00:00:00 1970\n";
	switch (define->builtin) {
	case 1:
		Com_sprintf(token.string, MAX_TOKEN, "%d", deftoken->line);
		token.intvalue = unsigned(deftoken->line);
		token.floatvalue = float(deftoken->line);
		token.type = TokenNumber;
		token.subtype = NumberDecimal | NumberInteger;
		break;
	case 2:
		Dr_strncpyz(token.string, source->scriptstack ? source->scriptstack->filename : "", MAX_TOKEN);
		token.type = TokenName;
		token.subtype = int(strlen(token.string));
		break;
	case 3:
		Com_sprintf(token.string, MAX_TOKEN, "\"%.7s%.4s\"", now + 4, now + 20);
		token.type = TokenName;
		token.subtype = int(strlen(token.string));
		break;
	case 4:
		Com_sprintf(token.string, MAX_TOKEN, "\"%.8s\"", now + 11);
		token.type = TokenName;
		token.subtype = int(strlen(token.string));
		break;
	default:
		*firsttoken = *lasttoken = nullptr;
		return 0;
	}
	*firsttoken = *lasttoken = nullptr;
	return PC_AppendCopy(source, firsttoken, lasttoken, &token);
}

static int PC_ExpandDefine(PrecompilerSource *source, const ScriptToken *deftoken, PrecompilerDefine *define,
	ScriptToken **firsttoken, ScriptToken **lasttoken)
{
	if (define->builtin)
		return PC_ExpandBuiltinDefine(source, deftoken, define, firsttoken, lasttoken);
	ScriptToken *parms[MAX_DEFINEPARMS] = {};
	ScriptToken *first = nullptr, *last = nullptr;
	bool ok = true;
	if (define->numparms && !PC_ReadDefineParms(source, define, parms, MAX_DEFINEPARMS))
		ok = false;
	for (ScriptToken *dt = define->tokens; ok && dt; dt = dt->next) {
		int parmnum = dt->type == TokenName ? PC_FindDefineParm(define, dt->string) : -1;
		if (parmnum >= 0) {
			for (ScriptToken *pt = parms[parmnum]; ok && pt; pt = pt->next)
				ok = PC_AppendCopy(source, &first, &last, pt);
			continue;
		}
		if (!strcmp(dt->string, "#")) {
			parmnum = dt->next && dt->next->type == TokenName ? PC_FindDefineParm(define, dt->next->string) : -1;
			if (parmnum < 0) {
				SourceWarning(source, "stringizing operator without define parameter");
				continue;
			}
			dt = dt->next;
			ScriptToken str;
			PC_StringizeTokens(parms[parmnum], &str);
			ok = PC_AppendCopy(source, &first, &last, &str);
			continue;
		}
		ok = PC_AppendCopy(source, &first, &last, dt);
	}
	// a ## b ## c becomes one token.
	for (ScriptToken *t = first; ok && t;) {
		ScriptToken *op = t->next;
		if (op && !strncmp(op->string, "##", 2) && op->next) {
			ScriptToken *t2 = op->next;
			if (!PC_MergeTokens(t, t2)) {
				SourceError(source, "can't merge %s with %s", t->string, t2->string);
				ok = false;
				break;
			}
			t->next = t2->next;
			if (last == t2)
				last = t;
			PC_FreeToken(op);
			PC_FreeToken(t2);
			continue;
		}
		t = t->next;
	}
	for (int i = 0; i < define->numparms && i < MAX_DEFINEPARMS; i++)
		PC_FreeTokenList(parms[i]);
	if (!ok) {
		PC_FreeTokenList(first);
		first = last = nullptr;
	}
	*firsttoken = first;
	*lasttoken = last;
	return ok;
}

static int PC_ExpandDefineIntoSource(PrecompilerSource *source, const ScriptToken *deftoken, PrecompilerDefine *define)
{
	// A cycle of defines (A to B to A) or a doubling chain would expand
	// without end: bounded per token taken from a file.
	if (++source->expansions > PC_MAX_EXPANSIONS) {
		SourceError(source, "more than %d define expansions at %s", PC_MAX_EXPANSIONS, deftoken->string);
		return 0;
	}
	ScriptToken *first, *last;
	if (!PC_ExpandDefine(source, deftoken, define, &first, &last))
		return 0;
	if (!first || !last)
		return 0;
	last->next = source->tokens;
	source->tokens = first;
	return 1;
}

// [SECTION] EVALUATION ------------------------------------------------------------

namespace {

constexpr int MAX_VALUES = 64;
constexpr int MAX_OPERATORS = 64;

struct EvalValue {
	int intvalue;
	float floatvalue;
	int parentheses;
	EvalValue *prev, *next;
};

struct EvalOperator {
	int op;
	int priority;
	int parentheses;
	EvalOperator *prev, *next;
};

int PC_OperatorPriority(int op)
{
	switch (op) {
	case P_MUL: case P_DIV: case P_MOD: return 15;
	case P_ADD: case P_SUB: return 14;
	case P_LOGIC_AND: return 7;
	case P_LOGIC_OR: return 6;
	case P_LOGIC_GEQ: case P_LOGIC_LEQ: case P_LOGIC_GREATER: case P_LOGIC_LESS: return 12;
	case P_LOGIC_EQ: case P_LOGIC_UNEQ: return 11;
	case P_LOGIC_NOT: case P_BIN_NOT: return 16;
	case P_BIN_AND: return 10;
	case P_BIN_OR: return 8;
	case P_BIN_XOR: return 9;
	case P_RSHIFT: case P_LSHIFT: return 13;
	case P_QUESTIONMARK: case P_COLON: return 5;
	default: return 0;
	}
}

bool IsTableOperator(int op) { return PC_OperatorPriority(op) != 0; }

// Signed arithmetic that wraps in 32 bits instead of overflowing.
int Wrap(uint32_t v) { return int(v); }

} // namespace

int PC_EvaluateTokens(PrecompilerSource *source, ScriptToken *tokens, int *intvalue, float *floatvalue, int integer)
{
	EvalValue values[MAX_VALUES];
	EvalOperator operators[MAX_OPERATORS];
	int numvalues = 0, numoperators = 0;
	EvalValue *firstvalue = nullptr, *lastvalue = nullptr;
	EvalOperator *firstoperator = nullptr, *lastoperator = nullptr;
	int parentheses = 0;
	bool lastwasvalue = false, negativevalue = false;
	if (intvalue)
		*intvalue = 0;
	if (floatvalue)
		*floatvalue = 0;

	auto addValue = [&](int iv, float fv) {
		if (numvalues >= MAX_VALUES) {
			SourceError(source, "out of value space");
			return false;
		}
		EvalValue *v = &values[numvalues++];
		*v = {iv, fv, parentheses, lastvalue, nullptr};
		if (lastvalue)
			lastvalue->next = v;
		else
			firstvalue = v;
		lastvalue = v;
		return true;
	};

	for (ScriptToken *t = tokens; t; t = t->next) {
		switch (t->type) {
		case TokenName: {
			if (lastwasvalue || negativevalue) {
				SourceError(source, "syntax error in #if/#elif");
				return 0;
			}
			if (strcmp(t->string, "defined")) {
				SourceError(source, "undefined name %s in #if/#elif", t->string);
				return 0;
			}
			t = t->next;
			bool brace = false;
			if (t && !strcmp(t->string, "(")) {
				brace = true;
				t = t->next;
			}
			if (!t || t->type != TokenName) {
				SourceError(source, "defined without name in #if/#elif");
				return 0;
			}
			bool defined = PC_FindHashedDefine(source->definehash, t->string) != nullptr;
			if (!addValue(defined ? 1 : 0, defined ? 1.0f : 0.0f))
				return 0;
			if (brace) {
				t = t->next;
				if (!t || strcmp(t->string, ")")) {
					SourceError(source, "defined without ) in #if/#elif");
					return 0;
				}
			}
			lastwasvalue = true;
			break;
		}
		case TokenNumber: {
			if (lastwasvalue) {
				SourceError(source, "syntax error in #if/#elif");
				return 0;
			}
			uint32_t iv = t->intvalue;
			float fv = t->floatvalue;
			if (negativevalue) {
				iv = 0u - iv;
				fv = -fv;
			}
			if (!addValue(Wrap(iv), fv))
				return 0;
			negativevalue = false;
			lastwasvalue = true;
			break;
		}
		case TokenPunctuation: {
			if (negativevalue) {
				SourceError(source, "misplaced minus sign in #if/#elif");
				return 0;
			}
			if (t->subtype == P_PARENTHESESOPEN) {
				parentheses++;
				break;
			}
			if (t->subtype == P_PARENTHESESCLOSE) {
				if (--parentheses < 0) {
					SourceError(source, "too many ) in #if/#elsif");
					return 0;
				}
				break;
			}
			if (!integer) {
				switch (t->subtype) {
				case P_BIN_NOT: case P_MOD: case P_RSHIFT: case P_LSHIFT: case P_BIN_AND: case P_BIN_OR: case P_BIN_XOR:
					SourceError(source, "illigal operator %s on floating point operands", t->string);
					return 0;
				default:
					break;
				}
			}
			if (t->subtype == P_SUB && !lastwasvalue) {
				negativevalue = true;
				break;
			}
			if (t->subtype == P_LOGIC_NOT || t->subtype == P_BIN_NOT) {
				if (lastwasvalue) {
					SourceError(source, "! or ~ after value in #if/#elif");
					return 0;
				}
			} else if (t->subtype == P_INC || t->subtype == P_DEC) {
				SourceError(source, "++ or -- used in #if/#elif");
			} else if (IsTableOperator(t->subtype)) {
				if (!lastwasvalue) {
					SourceError(source, "operator %s after operator in #if/#elif", t->string);
					return 0;
				}
			} else {
				SourceError(source, "invalid operator %s in #if/#elif", t->string);
				return 0;
			}
			if (numoperators >= MAX_OPERATORS) {
				SourceError(source, "out of operator space");
				return 0;
			}
			EvalOperator *o = &operators[numoperators++];
			*o = {t->subtype, PC_OperatorPriority(t->subtype), parentheses, lastoperator, nullptr};
			if (lastoperator)
				lastoperator->next = o;
			else
				firstoperator = o;
			lastoperator = o;
			lastwasvalue = false;
			break;
		}
		default:
			SourceError(source, "unknown %s in #if/#elif", t->string);
			return 0;
		}
	}
	if (!lastwasvalue) {
		SourceError(source, "trailing operator in #if/#elif");
		return 0;
	}
	if (parentheses) {
		SourceError(source, "too many ( in #if/#elif");
		return 0;
	}

	bool gotquestmarkvalue = false;
	int questmarkintvalue = 0;
	float questmarkfloatvalue = 0;
	while (firstoperator) {
		EvalValue *v = firstvalue;
		EvalOperator *o = firstoperator;
		for (; o->next; o = o->next) {
			if (o->parentheses > o->next->parentheses)
				break;
			if (o->parentheses == o->next->parentheses && o->priority >= o->next->priority)
				break;
			if (o->op != P_LOGIC_NOT && o->op != P_BIN_NOT)
				v = v->next;
			if (!v) {
				SourceError(source, "mising values in #if/#elif");
				return 0;
			}
		}
		EvalValue *v1 = v, *v2 = v ? v->next : nullptr;
		bool unary = o->op == P_LOGIC_NOT || o->op == P_BIN_NOT || o->op == P_INC || o->op == P_DEC;
		if (!v1 || (!unary && !v2)) {
			SourceError(source, "mising values in #if/#elif");
			return 0;
		}
		uint32_t a = uint32_t(v1->intvalue), b = v2 ? uint32_t(v2->intvalue) : 0;
		switch (o->op) {
		case P_LOGIC_NOT:
			v1->intvalue = !v1->intvalue;
			v1->floatvalue = v1->floatvalue == 0 ? 1.0f : 0.0f;
			break;
		case P_BIN_NOT: v1->intvalue = Wrap(~a); break;
		case P_MUL: v1->intvalue = Wrap(a * b); v1->floatvalue *= v2->floatvalue; break;
		case P_DIV:
			if (!v2->intvalue || v2->floatvalue == 0) {
				SourceError(source, "divide by zero in #if/#elif");
				return 0;
			}
			v1->intvalue = v2->intvalue == -1 ? Wrap(0u - a) : v1->intvalue / v2->intvalue;
			v1->floatvalue /= v2->floatvalue;
			break;
		case P_MOD:
			if (!v2->intvalue) {
				SourceError(source, "divide by zero in #if/#elif");
				return 0;
			}
			v1->intvalue = v2->intvalue == -1 ? 0 : v1->intvalue % v2->intvalue;
			break;
		case P_ADD: v1->intvalue = Wrap(a + b); v1->floatvalue += v2->floatvalue; break;
		case P_SUB: v1->intvalue = Wrap(a - b); v1->floatvalue -= v2->floatvalue; break;
		case P_LOGIC_AND:
			v1->intvalue = v1->intvalue && v2->intvalue;
			v1->floatvalue = v1->floatvalue != 0 && v2->floatvalue != 0 ? 1.0f : 0.0f;
			break;
		case P_LOGIC_OR:
			v1->intvalue = v1->intvalue || v2->intvalue;
			v1->floatvalue = v1->floatvalue != 0 || v2->floatvalue != 0 ? 1.0f : 0.0f;
			break;
		case P_LOGIC_GEQ: v1->intvalue = v1->intvalue >= v2->intvalue; v1->floatvalue = v1->floatvalue - v2->floatvalue >= 0 ? 1.0f : 0.0f; break;
		case P_LOGIC_LEQ: v1->intvalue = v1->intvalue <= v2->intvalue; v1->floatvalue = v1->floatvalue - v2->floatvalue <= 0 ? 1.0f : 0.0f; break;
		case P_LOGIC_EQ: v1->intvalue = v1->intvalue == v2->intvalue; v1->floatvalue = v1->floatvalue - v2->floatvalue == 0 ? 1.0f : 0.0f; break;
		case P_LOGIC_UNEQ: v1->intvalue = v1->intvalue != v2->intvalue; v1->floatvalue = v1->floatvalue - v2->floatvalue != 0 ? 1.0f : 0.0f; break;
		case P_LOGIC_GREATER: v1->intvalue = v1->intvalue > v2->intvalue; v1->floatvalue = v1->floatvalue - v2->floatvalue > 0 ? 1.0f : 0.0f; break;
		case P_LOGIC_LESS: v1->intvalue = v1->intvalue < v2->intvalue; v1->floatvalue = v1->floatvalue - v2->floatvalue < 0 ? 1.0f : 0.0f; break;
		case P_RSHIFT: {
			int count = int(b & 63);
			v1->intvalue = count >= 32 ? (v1->intvalue < 0 ? -1 : 0) : v1->intvalue >> count;
			break;
		}
		case P_LSHIFT: {
			int count = int(b & 63);
			v1->intvalue = count >= 32 ? 0 : Wrap(a << count);
			break;
		}
		case P_BIN_AND: v1->intvalue = Wrap(a & b); break;
		case P_BIN_OR: v1->intvalue = Wrap(a | b); break;
		case P_BIN_XOR: v1->intvalue = Wrap(a ^ b); break;
		case P_QUESTIONMARK:
			if (gotquestmarkvalue) {
				SourceError(source, "? after ? in #if/#elif");
				return 0;
			}
			questmarkintvalue = v1->intvalue;
			questmarkfloatvalue = v1->floatvalue;
			gotquestmarkvalue = true;
			break;
		case P_COLON:
			if (!gotquestmarkvalue) {
				SourceError(source, ": without ? in #if/#elif");
				return 0;
			}
			if (integer) {
				if (!questmarkintvalue)
					v1->intvalue = v2->intvalue;
			} else if (questmarkfloatvalue == 0) {
				v1->floatvalue = v2->floatvalue;
			}
			gotquestmarkvalue = false;
			break;
		default:
			break;
		}
		// The "?" drops its condition, binary operators their right value.
		EvalValue *gone = nullptr;
		if (o->op == P_QUESTIONMARK)
			gone = v1;
		else if (!unary)
			gone = v2;
		if (gone) {
			if (gone->prev)
				gone->prev->next = gone->next;
			else
				firstvalue = gone->next;
			if (gone->next)
				gone->next->prev = gone->prev;
			else
				lastvalue = gone->prev;
		}
		if (o->prev)
			o->prev->next = o->next;
		else
			firstoperator = o->next;
		if (o->next)
			o->next->prev = o->prev;
		else
			lastoperator = o->prev;
	}
	if (!firstvalue) {
		SourceError(source, "mising values in #if/#elif");
		return 0;
	}
	if (intvalue)
		*intvalue = firstvalue->intvalue;
	if (floatvalue)
		*floatvalue = firstvalue->floatvalue;
	return 1;
}

// One name of an expression: the operand of "defined", "defined" itself, or
// a define expanded in place; 0 (said) otherwise.
static int PC_EvaluateName(PrecompilerSource *source, const ScriptToken *token, bool *defined, ScriptToken **first, ScriptToken **last)
{
	if (*defined || !strcmp(token->string, "defined")) {
		*defined = !*defined;
		return PC_AppendCopy(source, first, last, token);
	}
	PrecompilerDefine *define = PC_FindHashedDefine(source->definehash, token->string);
	if (!define) {
		SourceError(source, "can't evaluate %s, not defined", token->string);
		return 0;
	}
	return PC_ExpandDefineIntoSource(source, token, define);
}

int PC_Evaluate(PrecompilerSource *source, int *intvalue, float *floatvalue, int integer)
{
	if (intvalue)
		*intvalue = 0;
	if (floatvalue)
		*floatvalue = 0;
	ScriptToken token;
	if (!PC_ReadLine(source, &token)) {
		SourceError(source, "no value after #if/#elif");
		return 0;
	}
	ScriptToken *first = nullptr, *last = nullptr;
	bool defined = false;
	int ok = 1;
	do {
		if (token.type == TokenName) {
			ok = PC_EvaluateName(source, &token, &defined, &first, &last);
		} else if (token.type == TokenNumber || token.type == TokenPunctuation) {
			ok = PC_AppendCopy(source, &first, &last, &token);
		} else {
			SourceError(source, "can't evaluate %s", token.string);
			ok = 0;
		}
	} while (ok && PC_ReadLine(source, &token));
	if (ok)
		ok = PC_EvaluateTokens(source, first, intvalue, floatvalue, integer);
	PC_FreeTokenList(first);
	return ok;
}

static int PC_DollarEvaluate(PrecompilerSource *source, int *intvalue, float *floatvalue, int integer)
{
	if (intvalue)
		*intvalue = 0;
	if (floatvalue)
		*floatvalue = 0;
	ScriptToken token;
	if (!PC_ReadSourceToken(source, &token) || strcmp(token.string, "(")) {
		SourceError(source, "no leading ( after $evalint/$evalfloat");
		return 0;
	}
	if (!PC_ReadSourceToken(source, &token)) {
		SourceError(source, "nothing to evaluate");
		return 0;
	}
	ScriptToken *first = nullptr, *last = nullptr;
	bool defined = false;
	int ok = 1, depth = 1;
	do {
		if (token.type == TokenName) {
			ok = PC_EvaluateName(source, &token, &defined, &first, &last);
		} else if (token.type == TokenNumber || token.type == TokenPunctuation) {
			if (token.string[0] == '(')
				depth++;
			else if (token.string[0] == ')')
				depth--;
			if (depth <= 0)
				break;
			ok = PC_AppendCopy(source, &first, &last, &token);
		} else {
			SourceError(source, "can't evaluate %s", token.string);
			ok = 0;
		}
	} while (ok && PC_ReadSourceToken(source, &token));
	if (ok)
		ok = PC_EvaluateTokens(source, first, intvalue, floatvalue, integer);
	PC_FreeTokenList(first);
	return ok;
}

// [SECTION] SOURCES ---------------------------------------------------------------

void PC_SetBaseFolder(const char *path) { PS_SetBaseFolder(path); }

void PC_SetIncludePath(PrecompilerSource *source, const char *path)
{
	Dr_strncpyz(source->includepath, path, MAX_QPATH - 1);
	size_t len = strlen(source->includepath);
	if (len && source->includepath[len - 1] != '\\' && source->includepath[len - 1] != '/')
		strcat(source->includepath, "/");
}

void PC_SetPunctuations(PrecompilerSource *source, Punctuation *p) { source->punctuations = p; }

static PrecompilerDefine **PC_NewDefineHash()
{
	return static_cast<PrecompilerDefine **>(GetClearedMemory(int(DEFINEHASHSIZE * sizeof(PrecompilerDefine *))));
}

// Frees everything a source holds but the source record itself.
static void PC_FreeSourceContents(PrecompilerSource *source)
{
	while (source->scriptstack) {
		Script *script = source->scriptstack;
		source->scriptstack = script->next;
		FreeScript(script);
	}
	PC_FreeTokenList(source->tokens);
	source->tokens = nullptr;
	if (source->definehash) {
		for (int i = 0; i < DEFINEHASHSIZE; i++) {
			while (source->definehash[i]) {
				PrecompilerDefine *define = source->definehash[i];
				source->definehash[i] = define->hashnext;
				PC_FreeDefine(define);
			}
		}
		FreeMemory(source->definehash);
		source->definehash = nullptr;
	}
	while (source->indentstack)
		PC_RemoveIndent(source);
}

void FreeSource(PrecompilerSource *source)
{
	PC_FreeSourceContents(source);
	FreeMemory(source);
}

static PrecompilerSource *PC_SourceOverScript(Script *script, const char *name)
{
	if (!script)
		return nullptr;
	PrecompilerSource *source = static_cast<PrecompilerSource *>(GetClearedMemory(int(sizeof(PrecompilerSource))));
	if (!source) {
		FreeScript(script);
		return nullptr;
	}
	Dr_strncpyz(source->filename, name ? name : "", MAX_QPATH + 1);
	source->scriptstack = script;
	source->scriptdepth = 1;
	source->numfiles = 1;
	source->definehash = PC_NewDefineHash();
	if (!source->definehash) {
		FreeSource(source);
		return nullptr;
	}
	// Copies of the global defines, in list order, each at its bucket's head.
	for (PrecompilerDefine *d = globaldefines; d; d = d->next) {
		PrecompilerDefine *copy = PC_CopyDefine(source, d);
		if (!copy) {
			FreeSource(source);
			return nullptr;
		}
		PC_AddDefineToHash(copy, source->definehash);
	}
	return source;
}

PrecompilerSource *LoadSourceFile(const char *filename)
{
	return PC_SourceOverScript(LoadScriptFile(filename), filename);
}

PrecompilerSource *LoadSourceMemory(const char *ptr, int length, const char *name)
{
	return PC_SourceOverScript(LoadScriptMemory(ptr, length, name), name);
}

PrecompilerDefine *PC_DefineFromString(const char *string)
{
	Script *script = LoadScriptMemory(string, int(strlen(string)), "*extern");
	if (!script)
		return nullptr;
	PrecompilerSource *source = static_cast<PrecompilerSource *>(GetClearedMemory(int(sizeof(PrecompilerSource))));
	if (!source) {
		FreeScript(script);
		return nullptr;
	}
	Dr_strncpyz(source->filename, "*extern", int(sizeof(source->filename)));
	source->scriptstack = script;
	source->scriptdepth = 1;
	source->numfiles = 1;
	source->definehash = PC_NewDefineHash();
	int res = source->definehash ? PC_Directive_define(source) : 0;
	PrecompilerDefine *define = nullptr;
	for (int i = 0; source->definehash && i < DEFINEHASHSIZE && !define; i++) {
		if (source->definehash[i]) {
			define = source->definehash[i];
			source->definehash[i] = define->hashnext;
			define->hashnext = nullptr;
		}
	}
	FreeSource(source);
	if (res)
		return define;
	if (define)
		PC_FreeDefine(define);
	return nullptr;
}

int PC_AddDefine(PrecompilerSource *source, const char *string)
{
	PrecompilerDefine *define = PC_DefineFromString(string);
	if (!define)
		return 0;
	PC_AddDefineToHash(define, source->definehash);
	return 1;
}

void PC_AddBuiltinDefines(PrecompilerSource *source)
{
	const char *names[] = {"__LINE__", "__FILE__", "__DATE__", "__TIME__"};
	for (int i = 0; i < 4; i++) {
		PrecompilerDefine *define = PC_NewDefine(names[i]);
		if (!define)
			return;
		define->flags |= DEFINE_FIXED;
		define->builtin = i + 1;
		PC_AddDefineToHash(define, source->definehash);
	}
}

void PC_PrintDefineHashTable(PrecompilerDefine **definehash)
{
	for (int i = 0; i < DEFINEHASHSIZE; i++) {
		Log_Write("%4d:", i);
		for (PrecompilerDefine *d = definehash[i]; d; d = d->hashnext)
			Log_Write(" %s", d->name);
		Log_Write("\n");
	}
}

// [SECTION] HANDLES AND GLOBAL DEFINES ---------------------------------------------

int PC_AddGlobalDefine(const char *string)
{
	PrecompilerDefine *define = PC_DefineFromString(string);
	if (!define)
		return 0;
	define->next = globaldefines;
	globaldefines = define;
	return 1;
}

int PC_RemoveGlobalDefine(const char *name)
{
	for (PrecompilerDefine **link = &globaldefines; *link; link = &(*link)->next) {
		if (!strcmp((*link)->name, name)) {
			PrecompilerDefine *define = *link;
			*link = define->next;
			PC_FreeDefine(define);
			return 1;
		}
	}
	return 0;
}

void PC_RemoveAllGlobalDefines()
{
	while (globaldefines) {
		PrecompilerDefine *define = globaldefines;
		globaldefines = define->next;
		PC_FreeDefine(define);
	}
}

static PrecompilerSource *PC_SourceOfHandle(int handle)
{
	if (handle < 1 || handle >= MAX_SOURCEFILES)
		return nullptr;
	return sourceFiles[handle];
}

int PC_LoadSourceHandle(const char *filename)
{
	int i;
	for (i = 1; i < MAX_SOURCEFILES; i++) {
		if (!sourceFiles[i])
			break;
	}
	if (i >= MAX_SOURCEFILES)
		return 0;
	PS_SetBaseFolder("");
	sourceFiles[i] = LoadSourceFile(filename);
	return sourceFiles[i] ? i : 0;
}

int PC_FreeSourceHandle(int handle)
{
	PrecompilerSource *source = PC_SourceOfHandle(handle);
	if (!source)
		return 0;
	FreeSource(source);
	sourceFiles[handle] = nullptr;
	return 1;
}

int PC_ReadTokenHandle(int handle, HandleToken *pc_token)
{
	PrecompilerSource *source = PC_SourceOfHandle(handle);
	if (!source)
		return 0;
	ScriptToken token;
	memset(&token, 0, sizeof(token));
	int ret = PC_ReadToken(source, &token);
	Dr_strncpyz(pc_token->string, token.string, int(sizeof(pc_token->string)));
	pc_token->type = token.type;
	pc_token->subtype = token.subtype;
	pc_token->intvalue = int32_t(token.intvalue);
	pc_token->floatvalue = token.floatvalue;
	if (pc_token->type == TokenString)
		StripDoubleQuotes(pc_token->string);
	return ret;
}

int PC_SourceFileAndLine(int handle, char *filename, int *line)
{
	PrecompilerSource *source = PC_SourceOfHandle(handle);
	if (!source)
		return 0;
	Dr_strncpyz(filename, source->filename, MAX_QPATH + 1);
	*line = source->scriptstack ? source->scriptstack->line : 0;
	return 1;
}

void PC_CheckOpenSourceHandles()
{
	for (int i = 1; i < MAX_SOURCEFILES; i++) {
		PrecompilerSource *source = sourceFiles[i];
		if (source)
			botimport.Print(BotPrintError, "file %s still open in precompiler\n", source->scriptstack ? source->scriptstack->filename : source->filename);
	}
}
