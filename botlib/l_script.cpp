// Script lexer: one text held in memory turned into the tokens of a C-like
// language (strings, literals, numbers, names, punctuation), skipping white
// space and comments and counting lines for messages.
//
// Every text is hostile: bot files and module scripts come in downloaded
// archives. The text always ends in a zero byte that every reader stops at;
// each token's text is bounded by MAX_TOKEN with a message; numbers wrap in
// 32 bits and never overflow a signed type; no failure is fatal: a failed
// read answers 0 with "file %s, line %d: %s" and the script stays usable.
#include "botlib/l_script.h"

#include <climits>
#include <cstdarg>
#include <cstring>

// [SECTION] PUNCTUATION ---------------------------------------------------------

Punctuation default_punctuations[NUM_DEFAULT_PUNCTUATIONS + 1] = {
	{">>=", 1, nullptr}, {"<<=", 2, nullptr}, {"...", 3, nullptr}, {"##", 4, nullptr}, {"&&", 5, nullptr},
	{"||", 6, nullptr}, {">=", 7, nullptr}, {"<=", 8, nullptr}, {"==", 9, nullptr}, {"!=", 10, nullptr},
	{"*=", 11, nullptr}, {"/=", 12, nullptr}, {"%=", 13, nullptr}, {"+=", 14, nullptr}, {"-=", 15, nullptr},
	{"++", 16, nullptr}, {"--", 17, nullptr}, {"&=", 18, nullptr}, {"|=", 19, nullptr}, {"^=", 20, nullptr},
	{">>", 21, nullptr}, {"<<", 22, nullptr}, {"->", 23, nullptr}, {"::", 24, nullptr}, {".*", 25, nullptr},
	{"*", 26, nullptr}, {"/", 27, nullptr}, {"%", 28, nullptr}, {"+", 29, nullptr}, {"-", 30, nullptr},
	{"=", 31, nullptr}, {"&", 32, nullptr}, {"|", 33, nullptr}, {"^", 34, nullptr}, {"~", 35, nullptr},
	{"!", 36, nullptr}, {">", 37, nullptr}, {"<", 38, nullptr}, {".", 39, nullptr}, {",", 40, nullptr},
	{";", 41, nullptr}, {":", 42, nullptr}, {"?", 43, nullptr}, {"(", 44, nullptr}, {")", 45, nullptr},
	{"{", 46, nullptr}, {"}", 47, nullptr}, {"[", 48, nullptr}, {"]", 49, nullptr}, {"\\", 50, nullptr},
	{"#", 51, nullptr}, {"$", 52, nullptr}, {nullptr, 0, nullptr},
};

namespace {

// Shared by every script and empty until PS_SetBaseFolder fills it, being static storage;
// LoadScriptFile then uses file names as given.
char basefolder[MAX_QPATH];

// One head for each value a byte can take, so a first character cast to unsigned char indexes the
// table without a range check.
constexpr int kLookupHeads = 256;

// Characters compare as signed bytes: controls, the blank and every byte
// from 0x80 up separate tokens.
inline bool IsWhiteSpace(char c) { return static_cast<signed char>(c) <= ' '; }
// Plain ASCII ranges, not the C library's character tests, so neither the locale nor a negative
// char changes the answer.
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The line is passed in because a message may concern an earlier line than the one the script has
// reached. Text past 1023 characters is cut, so a long token quoted in a message cannot overrun
// the buffer.
void ScriptPrint(Script *script, int type, int line, const char *fmt, va_list ap)
{
	char text[1024];
	vsnprintf(text, sizeof(text), fmt, ap);
	botimport.Print(type, "file %s, line %d: %s\n", script->filename, line, text);
}

void ScriptWarningAtLine(Script *script, int line, const char *fmt, ...) KVJW_PRINTF(3, 4);
void ScriptWarningAtLine(Script *script, int line, const char *fmt, ...)
{
	// Tested before the arguments are touched: a silenced script pays nothing for formatting.
	if (script->flags & ScriptFlagNoWarnings)
		return;
	va_list ap;
	va_start(ap, fmt);
	ScriptPrint(script, BotPrintWarning, line, fmt, ap);
	va_end(ap);
}

} // namespace

// Prints and returns; stopping is up to the caller, which answers 0. The line named is where the
// position stands now, which after a joined string can lie below the line its token began on.
void ScriptError(Script *script, const char *fmt, ...)
{
	if (script->flags & ScriptFlagNoErrors)
		return;
	va_list ap;
	va_start(ap, fmt);
	ScriptPrint(script, BotPrintError, script->line, fmt, ap);
	va_end(ap);
}

void ScriptWarning(Script *script, const char *fmt, ...)
{
	if (script->flags & ScriptFlagNoWarnings)
		return;
	va_list ap;
	va_start(ap, fmt);
	ScriptPrint(script, BotPrintWarning, script->line, fmt, ap);
	va_end(ap);
}

// Lists per first character, longest first; equal lengths keep set order.
void PS_CreatePunctuationTable(Script *script, Punctuation *punctuations)
{
	// The table is allocated once and reused when the punctuation set changes. If the allocation
	// fails it stays null, and PS_ReadPunctuation then reports that it can't read the token.
	if (!script->punctuationtable)
		script->punctuationtable = static_cast<Punctuation **>(GetMemory(int(kLookupHeads * sizeof(Punctuation *))));
	if (!script->punctuationtable)
		return;
	// Old heads must go first, since they may point into a set the script no longer uses.
	memset(script->punctuationtable, 0, kLookupHeads * sizeof(Punctuation *));
	for (Punctuation *p = punctuations; p->p; p++) {
		size_t length = strlen(p->p);
		Punctuation **link = &script->punctuationtable[static_cast<unsigned char>(p->p[0])];
		// Walks past entries at least as long as the new one. For '>' the default set ends up as
		// ">>=", ">=", ">>", ">", so the first match is the longest; with ">" in front, ">>="
		// would be read as three tokens.
		while (*link && strlen((*link)->p) >= length)
			link = &(*link)->next;
		// The links live in the caller's own array, not in copies, so that array must be writable
		// and must outlive the scripts that use it.
		p->next = *link;
		*link = p;
	}
}

// A linear search by number, used for messages. The list ends at the entry whose text is null, and
// an unknown number still gets printable text.
const char *PunctuationFromNum(Script *script, int num)
{
	for (Punctuation *p = script->punctuations; p && p->p; p++) {
		if (p->n == num)
			return p->p;
	}
	return "unkown punctuation";
}

// [SECTION] READING STEPS -------------------------------------------------------

// Skips white space and comments; 0 at the end of the text.
int PS_ReadWhiteSpace(Script *script)
{
	// Goes round again after a comment, because blanks or another comment may follow it. The
	// position ends on the first character of a token, or on the final zero byte.
	for (;;) {
		// The zero byte counts as white space too, so the end has to be tested inside this loop;
		// without that test the position would run past the buffer.
		while (IsWhiteSpace(*script->script_p)) {
			if (!*script->script_p)
				return 0;
			if (*script->script_p == '\n')
				script->line++;
			script->script_p++;
		}
		if (*script->script_p != '/')
			return 1;
		// Looking one character ahead stays inside the block: the current one is '/', so at worst
		// the next is the terminator.
		if (script->script_p[1] == '/') {
			script->script_p += 2;
			while (*script->script_p != '\n') {
				if (!*script->script_p)
					return 0;
				script->script_p++;
			}
			continue;  // the newline is counted as white space
		}
		if (script->script_p[1] == '*') {
			// Kept because the loop below moves the line on; the warning should name where the
			// comment opened, not the end of the text.
			int openline = script->line;
			script->script_p += 2;
			while (!(script->script_p[0] == '*' && script->script_p[1] == '/')) {
				if (!*script->script_p) {
					// Still the end of the text, but the cut is said.
					ScriptWarningAtLine(script, openline, "comment never closed");
					return 0;
				}
				if (*script->script_p == '\n')
					script->line++;
				script->script_p++;
			}
			script->script_p += 2;
			continue;
		}
		return 1;
	}
}

// After the backslash: stores the character the sequence stands for.
int PS_ReadEscapeCharacter(Script *script, char *ch)
{
	// Called with the position on the backslash. On return it stands after the sequence, except
	// for an unknown character, which is left to be read.
	script->script_p++;  // the backslash
	int c;
	switch (*script->script_p) {
	case '\\': c = '\\'; break;
	case 'n': c = '\n'; break;
	case 'r': c = '\r'; break;
	case 't': c = '\t'; break;
	case 'v': c = '\v'; break;
	case 'b': c = '\b'; break;
	case 'f': c = '\f'; break;
	case 'a': c = '\a'; break;
	case '\'': c = '\''; break;
	case '"': c = '"'; break;
	case '?': c = '?'; break;
	default: {
		int base;
		if (*script->script_p == 'x') {
			base = 16;
			script->script_p++;
		} else if (IsDigit(*script->script_p)) {
			// Digits after a bare backslash are decimal here, not octal as in C: \065 gives 65,
			// the letter A, the same as \x41.
			base = 10;
		} else {
			// Not consumed: read next as an ordinary character.
			ScriptError(script, "unknown escape char");
			*ch = 0;
			return 1;
		}
		// Held at 256 once past 255, so a long run cannot overflow.
		int value = 0;
		for (;; script->script_p++) {
			char d = *script->script_p;
			int digit;
			if (IsDigit(d))
				digit = d - '0';
			else if (base == 16 && d >= 'A' && d <= 'Z')
				digit = d - 'A' + 10;
			else if (base == 16 && d >= 'a' && d <= 'z')
				digit = d - 'a' + 10;
			else
				break;
			value = value * base + digit;
			// \300 reaches 30, then 300, and is held at 256. Further digits bring it above 255
			// again or, being zeros, leave it there, so the test after the loop still sees that
			// the value was too large.
			if (value > 255)
				value = 256;
		}
		if (value > 255) {
			ScriptWarning(script, "too large value in escape character");
			value = 255;
		}
		*ch = static_cast<char>(value);
		// Returns here because the digit loop has already stepped past the sequence; the step at
		// the end of the function would swallow the next character.
		return 1;
	}
	}
	script->script_p++;
	*ch = static_cast<char>(c);
	return 1;
}

// A string (double quotes) or a literal (single quotes); adjacent pieces
// join into one token, in a loop, unless joining is off.
int PS_ReadString(Script *script, ScriptToken *token, int quote)
{
	// The quotes stay in the token's text, so "ab" "cd" becomes one token "abcd" with its outer
	// quotes and a subtype of 6. Callers that want the bare text use the strip functions.
	int len = 0;
	token->type = quote == '"' ? TokenString : TokenLiteral;
	token->string[len++] = *script->script_p++;
	for (;;) {
		// Leaves room for the closing quote and the zero byte written after the loop. It is tested
		// on every round, so joined pieces share one limit.
		if (len >= MAX_TOKEN - 2) {
			ScriptError(script, "string longer than MAX_TOKEN = %d", MAX_TOKEN);
			return 0;
		}
		char c = *script->script_p;
		// With escapes off a backslash is an ordinary character, and a quote right after it ends
		// the string.
		if (c == '\\' && !(script->flags & ScriptFlagNoEscapes)) {
			PS_ReadEscapeCharacter(script, &token->string[len]);
			len++;
		} else if (c == quote) {
			script->script_p++;
			if (script->flags & ScriptFlagNoStringJoin)
				break;
			// Finding out whether another piece follows means reading past blanks and comments. If
			// none does, position and line both go back, so the next token sees its own white
			// space and line count.
			char *save = script->script_p;
			int saveline = script->line;
			if (!PS_ReadWhiteSpace(script) || *script->script_p != quote) {
				script->script_p = save;
				script->line = saveline;
				break;
			}
			script->script_p++;
		} else if (c == '\0') {
			ScriptError(script, "missing trailing quote");
			return 0;
		} else if (c == '\n') {
			// The text so far is closed off because the message below prints it.
			token->string[len] = '\0';
			ScriptError(script, "newline inside string %s", token->string);
			return 0;
		} else {
			token->string[len++] = c;
			script->script_p++;
		}
	}
	token->string[len++] = static_cast<char>(quote);
	token->string[len] = '\0';
	token->subtype = len;
	return 1;
}

// A one-character literal; the token reader reads literals as strings.
int PS_ReadLiteral(Script *script, ScriptToken *token)
{
	token->type = TokenLiteral;
	// At the end of the text nothing is stepped over: the zero byte there
	// is the last one the block holds.
	if (*script->script_p)
		token->string[0] = *script->script_p++;
	// Needs a second test: the step over the opening quote may have landed on the terminator.
	if (!*script->script_p) {
		ScriptError(script, "end of file before trailing '");
		return 0;
	}
	if (*script->script_p == '\\' && !(script->flags & ScriptFlagNoEscapes)) {
		PS_ReadEscapeCharacter(script, &token->string[1]);
	} else {
		token->string[1] = *script->script_p++;
	}
	if (*script->script_p != '\'') {
		ScriptWarning(script, "too many characters in literal, ignored");
		// Stops at a newline as well as at the quote, so one unclosed literal does not eat the
		// lines after it.
		while (*script->script_p && *script->script_p != '\'' && *script->script_p != '\n')
			script->script_p++;
		if (*script->script_p == '\'')
			script->script_p++;
	} else {
		script->script_p++;
	}
	token->string[2] = '\'';
	token->string[3] = '\0';
	// Through unsigned char, so a character from 0x80 up gives 128 to 255 and not a negative
	// subtype.
	token->subtype = static_cast<unsigned char>(token->string[1]);
	return 1;
}

// Expects text that PS_ReadNumber has already checked and stripped of suffixes, with the subtype
// naming its base. Both results are filled whatever the kind, so callers may take either one.
void NumberValue(const char *string, int subtype, unsigned int *intvalue, float *floatvalue)
{
	*intvalue = 0;
	*floatvalue = 0;
	// The float bit is tested before the base: "0.5" starts with a zero and so carries the octal
	// bit as well.
	if (subtype & NumberFloat) {
		float value = 0;
		bool dotfound = false;
		unsigned int divisor = 1;
		for (; *string; string++) {
			if (*string == '.') {
				// PS_ReadNumber collects any run of digits and dots, so "1.2.3" arrives as one
				// token; it ends here at the second dot with the value 1.2.
				if (dotfound)
					break;
				dotfound = true;
				continue;
			}
			float digit = float(*string - '0');
			if (!dotfound) {
				value = value * 10 + digit;
			} else if (divisor <= 100000000u) {
				// Nine decimals are what a float holds; later digits add
				// nothing (the divisor would wrap).
				divisor *= 10;
				// For "3.25" the value is 3, then 3 + 2/10, then 3.2 + 5/100.
				value = value + digit / float(divisor);
			}
		}
		*floatvalue = value;
		// Truncated toward zero, held to the unsigned range.
		*intvalue = value >= 4294967296.0f ? 0xFFFFFFFFu : static_cast<unsigned int>(value);
		return;
	}
	unsigned int value = 0;
	if (subtype & NumberDecimal) {
		// Unsigned arithmetic wraps: "4294967295" is kept and "4294967296" becomes 0.
		for (; *string; string++)
			value = value * 10 + unsigned(*string - '0');
	} else if (subtype & NumberHex) {
		// Starts after the two prefix characters; a bare "0x" has no digits left and gives 0.
		for (string += 2; *string; string++) {
			char c = *string;
			unsigned digit = IsDigit(c) ? unsigned(c - '0') : (c >= 'a' && c <= 'f') ? unsigned(c - 'a' + 10) : unsigned(c - 'A' + 10);
			value = value * 16 + digit;
		}
	} else if (subtype & NumberOctal) {
		for (string += 1; *string; string++)
			value = value * 8 + unsigned(*string - '0');
	} else if (subtype & NumberBinary) {
		for (string += 2; *string; string++)
			value = value * 2 + unsigned(*string - '0');
	}
	*intvalue = value;
	*floatvalue = float(value);
}

// A sign is not part of the number; it comes as a punctuation token that ReadSignedNumber handles.
int PS_ReadNumber(Script *script, ScriptToken *token)
{
	int len = 0;
	token->type = TokenNumber;
	char *p = script->script_p;
	bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
	bool binary = p[0] == '0' && (p[1] == 'b' || p[1] == 'B');
	if (hex || binary) {
		token->string[len++] = *script->script_p++;
		token->string[len++] = *script->script_p++;
		for (;;) {
			char c = *script->script_p;
			bool digit = hex ? IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') : c == '0' || c == '1';
			if (!digit)
				break;
			token->string[len++] = c;
			script->script_p++;
			// Tested after each store, so there is still a place for the terminator when the loop
			// ends normally.
			if (len >= MAX_TOKEN - 1) {
				ScriptError(script, hex ? "hexadecimal number longer than MAX_TOKEN = %d" : "binary number longer than MAX_TOKEN = %d", MAX_TOKEN);
				return 0;
			}
		}
		token->subtype = hex ? NumberHex : NumberBinary;
	} else {
		bool octal = p[0] == '0';
		bool dot = false;
		while (IsDigit(*script->script_p) || *script->script_p == '.') {
			char c = *script->script_p;
			if (c == '.')
				dot = true;
			// One 8 or 9 makes the whole number decimal: "010" is 8, but "019" is 19. A lone "0"
			// counts as octal and gives 0.
			if (c == '8' || c == '9')
				octal = false;
			token->string[len++] = c;
			script->script_p++;
			if (len >= MAX_TOKEN - 1) {
				ScriptError(script, "number longer than MAX_TOKEN = %d", MAX_TOKEN);
				return 0;
			}
		}
		token->subtype = octal ? NumberOctal : NumberDecimal;
		if (dot)
			token->subtype |= NumberFloat;
	}
	// Two rounds take both suffixes in either order, as in "10ul" or "10lu". Each counts once, so
	// the second l of "10ll" is left for the next token, and a float accepts no u.
	for (int round = 0; round < 2; round++) {
		char c = *script->script_p;
		if ((c == 'l' || c == 'L') && !(token->subtype & NumberLong)) {
			script->script_p++;
			token->subtype |= NumberLong;
		} else if ((c == 'u' || c == 'U') && !(token->subtype & (NumberUnsigned | NumberFloat))) {
			script->script_p++;
			token->subtype |= NumberUnsigned;
		}
	}
	token->string[len] = '\0';
	NumberValue(token->string, token->subtype, &token->intvalue, &token->floatvalue);
	// Set last, after the value is worked out, so a caller can ask for NumberInteger whatever the
	// base.
	if (!(token->subtype & NumberFloat))
		token->subtype |= NumberInteger;
	return 1;
}

// The first character is stored untested: PS_ReadToken has already seen a letter or an underscore
// there. The subtype is the name's length.
int PS_ReadName(Script *script, ScriptToken *token)
{
	int len = 0;
	token->type = TokenName;
	char c;
	do {
		if (len >= MAX_TOKEN - 1) {
			ScriptError(script, "name longer than MAX_TOKEN = %d", MAX_TOKEN);
			return 0;
		}
		token->string[len++] = *script->script_p++;
		c = *script->script_p;
	} while (IsLetter(c) || IsDigit(c) || c == '_');
	token->string[len] = '\0';
	token->subtype = len;
	return 1;
}

int PS_ReadPunctuation(Script *script, ScriptToken *token)
{
	if (script->punctuationtable) {
		Punctuation *p = script->punctuationtable[static_cast<unsigned char>(*script->script_p)];
		// Entries come longest first, so the first that fits is the right one.
		for (; p; p = p->next) {
			size_t len = strlen(p->p);
			if (script->script_p + len <= script->end_p && !strncmp(script->script_p, p->p, len)) {
				Dr_strncpyz(token->string, p->p, MAX_TOKEN);
				script->script_p += len;
				token->type = TokenPunctuation;
				token->subtype = p->n;
				return 1;
			}
		}
	}
	// The position stays on the character that matched nothing, so the next read fails there
	// again; a caller that loops must stop on 0.
	ScriptError(script, "can't read token");
	return 0;
}

// Takes everything up to a blank or ";" as one token, so "foo(bar);" gives "foo(bar)" and then
// ";". The type stays 0 from the clearing in PS_ReadToken.
int PS_ReadPrimitive(Script *script, ScriptToken *token)
{
	int len = 0;
	// A lone ";" is a token of its own, so that the position moves on.
	if (*script->script_p == ';') {
		token->string[len++] = *script->script_p++;
	} else {
		while (!IsWhiteSpace(*script->script_p) && *script->script_p != ';') {
			if (len >= MAX_TOKEN - 1) {
				ScriptError(script, "primitive token longer than MAX_TOKEN = %d", MAX_TOKEN);
				return 0;
			}
			token->string[len++] = *script->script_p++;
		}
	}
	token->string[len] = '\0';
	return 1;
}

// [SECTION] TOKENS -------------------------------------------------------------

int PS_ReadToken(Script *script, ScriptToken *token)
{
	// A token put back is handed out before the text is touched. There is one slot, so putting
	// back a second token before reading replaces the first.
	if (script->tokenavailable) {
		script->tokenavailable = 0;
		memcpy(token, &script->token, sizeof(ScriptToken));
		return 1;
	}
	script->lastscript_p = script->script_p;
	script->lastline = script->line;
	// Clears what an earlier read left in the caller's record; at the end of the text the token
	// therefore comes back empty.
	memset(token, 0, sizeof(ScriptToken));
	script->whitespace_p = script->script_p;
	token->whitespace_p = script->script_p;
	// The end of the text answers 0 without a message. Callers to whom that is an error, such as
	// PS_ExpectAnyToken, print their own.
	if (!PS_ReadWhiteSpace(script))
		return 0;
	script->endwhitespace_p = script->script_p;
	token->endwhitespace_p = script->script_p;
	token->line = script->line;
	// Newlines in the white space before the token. It is 0 when the token follows the previous
	// one on the same line.
	token->linescrossed = script->line - script->lastline;

	char c = *script->script_p;
	int ok;
	// The order matters: strings and numbers come before the primitive test, so they are read the
	// same way in that mode, and ".5" has to be caught as a number before "." can match as
	// punctuation.
	if (c == '"' || c == '\'')
		ok = PS_ReadString(script, token, c);
	else if (IsDigit(c) || (c == '.' && IsDigit(script->script_p[1])))
		ok = PS_ReadNumber(script, token);
	else if (script->flags & ScriptFlagPrimitive)
		ok = PS_ReadPrimitive(script, token);
	else if (IsLetter(c) || c == '_')
		ok = PS_ReadName(script, token);
	else
		ok = PS_ReadPunctuation(script, token);
	if (!ok)
		return 0;
	// The copy is what PS_UnreadLastToken gives back. A failed read does not reach this point, so
	// the last good token is kept.
	memcpy(&script->token, token, sizeof(ScriptToken));
	return 1;
}

void PS_UnreadLastToken(Script *script) { script->tokenavailable = 1; }

// The token need not come from this script; its record is copied, so the caller's may go out of
// scope.
void PS_UnreadToken(Script *script, const ScriptToken *token)
{
	memcpy(&script->token, token, sizeof(ScriptToken));
	script->tokenavailable = 1;
}

int PS_ExpectAnyToken(Script *script, ScriptToken *token)
{
	if (!PS_ReadToken(script, token)) {
		ScriptError(script, "couldn't read expected token");
		return 0;
	}
	return 1;
}

// Compares the token's full text, so a string has to be given with its quotes. A token that
// differs is consumed, not put back.
int PS_ExpectTokenString(Script *script, const char *string)
{
	ScriptToken token;
	if (!PS_ReadToken(script, &token)) {
		ScriptError(script, "couldn't find expected %s", string);
		return 0;
	}
	if (strcmp(token.string, string)) {
		ScriptError(script, "expected %s, found %s", string, token.string);
		return 0;
	}
	return 1;
}

const char *PS_TokenTypeName(int type)
{
	static const char *const names[] = {"", "string", "literal", "number", "name", "punctuation"};
	return type >= TokenString && type <= TokenPunctuation ? names[type] : "";
}

void PS_NumberDescription(int subtype, char *str, int size)
{
	str[0] = '\0';
	// Each kind replaces what stands before it; the qualifiers append.
	if (subtype & NumberDecimal)
		Dr_strncpyz(str, "decimal", size);
	if (subtype & NumberHex)
		Dr_strncpyz(str, "hex", size);
	if (subtype & NumberOctal)
		Dr_strncpyz(str, "octal", size);
	if (subtype & NumberBinary)
		Dr_strncpyz(str, "binary", size);
	if (subtype & NumberLong)
		Dr_strcat(str, size, " long");
	if (subtype & NumberUnsigned)
		Dr_strcat(str, size, " unsigned");
	if (subtype & NumberFloat)
		Dr_strcat(str, size, " float");
	if (subtype & NumberInteger)
		Dr_strcat(str, size, " integer");
}

int PS_ExpectTokenType(Script *script, int type, int subtype, ScriptToken *token)
{
	if (!PS_ReadToken(script, token)) {
		ScriptError(script, "couldn't read expected token");
		return 0;
	}
	if (token->type != type) {
		ScriptError(script, "expected a %s, found %s", PS_TokenTypeName(type), token->string);
		return 0;
	}
	if (token->type == TokenNumber) {
		// All the bits asked for must be set, and others may be: NumberInteger accepts "0x10",
		// while a subtype of 0 accepts any number.
		if ((token->subtype & subtype) != subtype) {
			char str[MAX_TOKEN];
			PS_NumberDescription(subtype, str, int(sizeof(str)));
			ScriptError(script, "expected %s, found %s", str, token->string);
			return 0;
		}
	} else if (token->type == TokenPunctuation) {
		if (subtype < 0) {
			ScriptError(script, "BUG: wrong punctuation subtype");
			return 0;
		}
		// Punctuation subtypes are numbers, not bits, so they are compared whole. For strings,
		// literals and names the subtype is not looked at.
		if (token->subtype != subtype) {
			ScriptError(script, "expected %s, found %s", PunctuationFromNum(script, subtype), token->string);
			return 0;
		}
	}
	return 1;
}

int PS_CheckTokenString(Script *script, const char *string)
{
	ScriptToken tok;
	if (!PS_ReadToken(script, &tok))
		return 0;
	if (!strcmp(tok.string, string))
		return 1;
	script->script_p = script->lastscript_p;
	return 0;
}

int PS_CheckTokenType(Script *script, int type, int subtype, ScriptToken *token)
{
	ScriptToken tok;
	if (!PS_ReadToken(script, &tok))
		return 0;
	if (tok.type == type && (tok.subtype & subtype) == subtype) {
		// The caller's token is written on a match alone; otherwise it keeps what it held.
		memcpy(token, &tok, sizeof(ScriptToken));
		return 1;
	}
	script->script_p = script->lastscript_p;
	return 0;
}

// Leaves the position after the match. Whole tokens are compared, so the same text in a comment or
// within a longer string does not count. 0 means the end of the text or a token that could not be
// read.
int PS_SkipUntilString(Script *script, const char *string)
{
	ScriptToken token;
	while (PS_ReadToken(script, &token)) {
		if (!strcmp(token.string, string))
			return 1;
	}
	return 0;
}

// Works on characters, not tokens, and stops at the start of the match: "foo" is also found inside
// "xfoo". Blanks and comments are skipped before each comparison, so a value that begins with
// either is not found.
int ScriptSkipTo(Script *script, const char *value)
{
	size_t len = strlen(value);
	for (;;) {
		if (!PS_ReadWhiteSpace(script))
			return 0;
		if (!strncmp(script->script_p, value, len))
			return 1;
		script->script_p++;
	}
}

// Reads an optional minus and a number; the two readers differ only in
// what they accept and say.
static int ReadSignedNumber(Script *script, bool floats, ScriptToken *token)
{
	// The result doubles as the answer: 1 or -1 for a number read, 0 for a failure, which is why
	// the callers test it before using the token.
	int sign = 1;
	PS_ExpectAnyToken(script, token);
	if (token->type == TokenPunctuation && !strcmp(token->string, "-")) {
		if (!PS_ExpectAnyToken(script, token)) {
			ScriptError(script, floats ? "Missing float value" : "Missing integer value");
			return 0;
		}
		sign = -1;
	}
	if (token->type != TokenNumber || (!floats && (token->subtype & NumberFloat))) {
		ScriptError(script, floats ? "expected float value, found %s" : "expected integer value, found %s", token->string);
		return 0;
	}
	return sign;
}

int ReadSignedInt(Script *script)
{
	ScriptToken token;
	int sign = ReadSignedNumber(script, false, &token);
	// A failure and a real 0 look alike to the caller; the printed message is the difference.
	if (!sign)
		return 0;
	// In unsigned arithmetic: the negation of the lowest value wraps.
	return int(sign < 0 ? 0u - token.intvalue : token.intvalue);
}

float ReadSignedFloat(Script *script)
{
	ScriptToken token;
	int sign = ReadSignedNumber(script, true, &token);
	if (!sign)
		return 0;
	// Whole numbers are accepted too, since NumberValue fills the float for them: "-3" gives -3.0.
	return float(sign) * token.floatvalue;
}

// After a token has been read, hands out the text skipped before it one character at a time,
// comments included, and then 0.
char PS_NextWhiteSpaceChar(Script *script)
{
	if (script->whitespace_p != script->endwhitespace_p)
		return *script->whitespace_p++;
	return 0;
}

// Goes by position alone: blanks after the last token still give 0, and a token put back is not
// considered.
int EndOfScript(Script *script) { return script->script_p >= script->end_p; }
// Unlike the token's own linescrossed, this also counts newlines passed inside the token, between
// the pieces of a joined string.
int NumLinesCrossed(Script *script) { return script->line - script->lastline; }

// Removes at most one quote from each end. The length passed to memmove covers the terminator: for
// "ab" with its quotes it is 4, the three remaining characters and the zero byte.
static void StripQuotes(char *string, char quote)
{
	if (*string == quote)
		memmove(string, string + 1, strlen(string));
	// Measured again after the move; a lone quote has become empty by now, and the test on len
	// keeps the index from going below zero.
	size_t len = strlen(string);
	if (len && string[len - 1] == quote)
		string[len - 1] = '\0';
}

void StripDoubleQuotes(char *string) { StripQuotes(string, '"'); }
void StripSingleQuotes(char *string) { StripQuotes(string, '\''); }

// [SECTION] SCRIPTS -------------------------------------------------------------

void SetScriptFlags(Script *script, int flags) { script->flags = flags; }
int GetScriptFlags(Script *script) { return script->flags; }

void SetScriptPunctuations(Script *script, Punctuation *p)
{
	if (!p)
		p = default_punctuations;
	// Table and list change together: the table finds a token's number and the list turns that
	// number back into text for messages.
	PS_CreatePunctuationTable(script, p);
	script->punctuations = p;
}

// Back to the first character for another reading. Name, flags and punctuation stay as set.
void ResetScript(Script *script)
{
	script->script_p = script->buffer;
	script->lastscript_p = script->buffer;
	script->whitespace_p = nullptr;
	script->endwhitespace_p = nullptr;
	// Otherwise a token put back earlier would come out ahead of the text.
	script->tokenavailable = 0;
	script->line = 1;
	script->lastline = 1;
	memset(&script->token, 0, sizeof(ScriptToken));
}

void PS_SetBaseFolder(const char *path) { Com_sprintf(basefolder, int(sizeof(basefolder)), "%s", path); }

// One cleared block: the record, then the text and its terminator. Null
// when the size cannot be served, or would leave the zone too little to go
// on (a huge file in a downloaded archive must not end the engine).
static Script *AllocScript(int length, const char *name)
{
	// In 64 bits, because a length near INT_MAX plus the record would overflow an int before the
	// test could refuse it.
	int64_t size = int64_t(length) + 1 + int64_t(sizeof(Script));
	if (length < 0 || size > INT_MAX)
		return nullptr;
	if (int64_t(AvailableMemory()) - size < BOTLIB_ZONE_FLOOR) {
		botimport.Print(BotPrintError, "file %s too large to load (%d bytes)\n", name ? name : "", length);
		return nullptr;
	}
	// Clearing matters beyond the text: flags start at 0, and the null table pointer tells
	// PS_CreatePunctuationTable to allocate.
	Script *script = static_cast<Script *>(GetClearedMemory(int(size)));
	if (!script)
		return nullptr;
	Dr_strncpyz(script->filename, name ? name : "", int(sizeof(script->filename)));
	script->buffer = reinterpret_cast<char *>(script) + sizeof(Script);
	script->buffer[length] = '\0';
	script->length = length;
	script->end_p = script->buffer + length;
	// Must follow the setting of buffer, which it copies into the reading positions.
	ResetScript(script);
	SetScriptPunctuations(script, nullptr);
	return script;
}

Script *LoadScriptFile(const char *filename)
{
	char pathname[MAX_QPATH];
	int needed = *basefolder ? Com_sprintf(pathname, int(sizeof(pathname)), "%s/%s", basefolder, filename)
		: Com_sprintf(pathname, int(sizeof(pathname)), "%s", filename);
	// A cut path would name another file: refused whole.
	if (needed >= int(sizeof(pathname)))
		return nullptr;
	FileHandle fp = 0;
	int length = botimport.FS_FOpenFile(pathname, &fp, 0);
	// The handle decides, not the length: an empty file opens with length 0 and gives a script
	// that ends at once. A negative length is refused by AllocScript.
	if (!fp)
		return nullptr;
	Script *script = AllocScript(length, filename);
	if (!script) {
		botimport.FS_FCloseFile(fp);
		return nullptr;
	}
	int read = botimport.FS_Read(script->buffer, length, fp);
	botimport.FS_FCloseFile(fp);
	// A short read would leave zero bytes that look like an early end of the text, so the script
	// is dropped whole.
	if (read != length) {
		FreeScript(script);
		return nullptr;
	}
	return script;
}

Script *LoadScriptMemory(const char *ptr, int length, const char *name)
{
	Script *script = AllocScript(length, name);
	// The text is copied, so the caller keeps its own and may free it. With a length of 0 the
	// pointer is not touched.
	if (script && length)
		memcpy(script->buffer, ptr, size_t(length));
	return script;
}

void FreeScript(Script *script)
{
	// The table is a block of its own and goes first, as its pointer lives in the record. The text
	// shares the record's block, and the punctuation list belongs to whoever set it.
	if (script->punctuationtable)
		FreeMemory(script->punctuationtable);
	FreeMemory(script);
}
