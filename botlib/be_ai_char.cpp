// Bot characters: numbered characteristics read per skill from character
// files, filled from the default character, interpolated between skills,
// cached under handles 1..64 and read by the game module.
//
// Character files come from downloaded archives: indexes are checked
// against the 80 slots before they are used, a file name that would not fit
// its field is refused rather than cut (a cut name would match another
// file in the cache), and two characters of one skill interpolate without
// dividing by zero. Handles and indexes from the game module are checked on
// every call.
#include "botlib/be_local.h"

#include <cmath>
#include <cstring>

#include "botlib/l_precomp.h"

constexpr int MAX_CHARACTERISTICS = 80;
constexpr int MAX_CLIENTS_CHARACTERS = 64;
constexpr const char *DEFAULT_CHARACTER = "bots/default_c.c";

// CT_NONE must stay 0: characters are allocated as cleared memory, so each slot starts out unset,
// and the checks test the type for zero.
enum CharacteristicType : unsigned char {
	CT_NONE = 0,
	CT_INTEGER = 1,
	CT_FLOAT = 2,
	CT_STRING = 3,
};

// type tells which member of the union holds the value. A string belongs to its slot and is freed
// with the character.
struct Characteristic {
	unsigned char type;
	union {
		int integer;
		float _float;
		char *string;
	} value;
};

// File name and skill together are the key that BotFindCachedCharacter looks up.
struct BotCharacter {
	char filename[MAX_QPATH];
	float skill;
	Characteristic c[MAX_CHARACTERISTICS];
};

// Entry 0 stays unused, because a handle of 0 means that loading failed.
static BotCharacter *botcharacters[MAX_CLIENTS_CHARACTERS + 1];

// [SECTION] HANDLES --------------------------------------------------------------

static BotCharacter *BotCharacterFromHandle(int handle)
{
	if (handle <= 0 || handle > MAX_CLIENTS_CHARACTERS) {
		botimport.Print(BotPrintFatal, "character handle %d out of range\n", handle);
		return nullptr;
	}
	if (!botcharacters[handle]) {
		botimport.Print(BotPrintFatal, "invalid character %d\n", handle);
		return nullptr;
	}
	return botcharacters[handle];
}

static void BotDumpCharacter(const BotCharacter *ch)
{
	Log_Write("%s\n", ch->filename);
	Log_Write("skill %.1f\n", double(ch->skill));
	Log_Write("{\n");
	for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
		switch (ch->c[i].type) {
		case CT_INTEGER: Log_Write(" %4d %d\n", i, ch->c[i].value.integer); break;
		case CT_FLOAT: Log_Write(" %4d %f\n", i, double(ch->c[i].value._float)); break;
		case CT_STRING: Log_Write(" %4d %s\n", i, ch->c[i].value.string); break;
		default: break;
		}
	}
	Log_Write("}\n");
}

// Must run before the character itself is freed. Resetting type lets it run twice without freeing
// a string again.
static void BotFreeCharacterStrings(BotCharacter *ch)
{
	for (Characteristic &c : ch->c) {
		if (c.type == CT_STRING) {
			FreeMemory(c.value.string);
			c.value.string = nullptr;
			c.type = CT_NONE;
		}
	}
}

static void BotFreeCharacter2(int handle)
{
	BotCharacter *ch = BotCharacterFromHandle(handle);
	if (!ch)
		return;
	BotFreeCharacterStrings(ch);
	FreeMemory(ch);
	botcharacters[handle] = nullptr;
}

// Characters normally stay cached after the game lets go of them; they are freed here just when
// bot_reloadcharacters is set.
void BotFreeCharacter(int handle)
{
	if (!LibVarGetValue("bot_reloadcharacters"))
		return;
	BotFreeCharacter2(handle);
}

void BotShutdownCharacters()
{
	for (int handle = 1; handle <= MAX_CLIENTS_CHARACTERS; handle++) {
		// The slot is tested directly, since BotCharacterFromHandle would print a fatal message
		// for each empty handle.
		if (botcharacters[handle]) {
			BotFreeCharacterStrings(botcharacters[handle]);
			FreeMemory(botcharacters[handle]);
			botcharacters[handle] = nullptr;
		}
	}
}

// [SECTION] LOADING --------------------------------------------------------------

static void BotDefaultCharacteristics(BotCharacter *ch, const BotCharacter *defaultch)
{
	for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
		// Values the character set itself win; the default fills the gaps. If both pointers name
		// the same character nothing changes.
		if (ch->c[i].type != CT_NONE || defaultch->c[i].type == CT_NONE)
			continue;
		if (defaultch->c[i].type == CT_STRING) {
			// The string is copied so that each character owns its own and can be freed alone. If
			// the copy fails the slot stays unset.
			char *copy = BotLibCopyString(defaultch->c[i].value.string);
			if (!copy)
				continue;
			ch->c[i].type = CT_STRING;
			ch->c[i].value.string = copy;
		} else {
			ch->c[i] = defaultch->c[i];
		}
	}
}

static BotCharacter *BotLoadCharacterFail(PrecompilerSource *source, BotCharacter *ch)
{
	// Common exit for a damaged or unsuitable file. The strings are released while the character
	// that points to them still exists.
	FreeSource(source);
	BotFreeCharacterStrings(ch);
	FreeMemory(ch);
	return nullptr;
}

// Reads the block of the wanted skill (-1: the first block) into a new
// character; null when there is none or the text is damaged.
static BotCharacter *BotLoadCharacterFromFile(const char *charfile, int skill)
{
	PC_SetBaseFolder(BOTFILESBASEFOLDER);
	PrecompilerSource *source = LoadSourceFile(charfile);
	if (!source) {
		botimport.Print(BotPrintError, "counldn't load %s\n", charfile);
		return nullptr;
	}
	BotCharacter *ch = static_cast<BotCharacter *>(GetClearedMemory(int(sizeof(BotCharacter))));
	if (!ch) {
		FreeSource(source);
		return nullptr;
	}
	Dr_strncpyz(ch->filename, charfile, int(sizeof(ch->filename)));
	ScriptToken token;
	while (PC_ReadToken(source, &token)) {
		if (strcmp(token.string, "skill")) {
			SourceError(source, "unknown definition %s", token.string);
			return BotLoadCharacterFail(source, ch);
		}
		if (!PC_ExpectTokenType(source, TokenNumber, 0, &token))
			return BotLoadCharacterFail(source, ch);
		int blockskill = int(token.intvalue);
		if (!PC_ExpectTokenString(source, "{"))
			return BotLoadCharacterFail(source, ch);
		// Blocks are taken in file order and the first match ends the read, so later blocks are
		// not parsed.
		if (skill == -1 || blockskill == skill) {
			// The skill comes from the file, since a request of -1 does not say which block will
			// be found.
			ch->skill = float(token.intvalue);
			for (;;) {
				if (!PC_ExpectAnyToken(source, &token)) {
					// A block left open keeps what it gave.
					FreeSource(source);
					return ch;
				}
				if (!strcmp(token.string, "}"))
					break;
				if (token.type != TokenNumber || !(token.subtype & NumberInteger)) {
					SourceError(source, "expected integer index, found %s", token.string);
					return BotLoadCharacterFail(source, ch);
				}
				unsigned index = token.intvalue;
				if (index >= unsigned(MAX_CHARACTERISTICS)) {
					SourceError(source, "characteristic index out of range [0, %d]", MAX_CHARACTERISTICS - 1);
					return BotLoadCharacterFail(source, ch);
				}
				// A second value for one index is refused, which also prevents a stored string
				// from being overwritten and lost.
				if (ch->c[index].type) {
					SourceError(source, "characteristic %u already initialized", index);
					return BotLoadCharacterFail(source, ch);
				}
				if (!PC_ExpectAnyToken(source, &token))
					return BotLoadCharacterFail(source, ch);
				if (token.type == TokenNumber) {
					if (token.subtype & NumberFloat) {
						ch->c[index].value._float = token.floatvalue;
						ch->c[index].type = CT_FLOAT;
					} else {
						ch->c[index].value.integer = int(token.intvalue);
						ch->c[index].type = CT_INTEGER;
					}
				} else if (token.type == TokenString) {
					StripDoubleQuotes(token.string);
					ch->c[index].value.string = BotLibCopyString(token.string);
					if (!ch->c[index].value.string)
						return BotLoadCharacterFail(source, ch);
					// The type is set after the copy succeeded, so the failure exit does not meet
					// a CT_STRING slot without a string.
					ch->c[index].type = CT_STRING;
				} else {
					SourceError(source, "expected integer, float or string, found %s", token.string);
					return BotLoadCharacterFail(source, ch);
				}
			}
			FreeSource(source);
			return ch;
		}
		// Another skill: skipped by counting braces.
		int indent = 1;
		// The opening brace was read above, hence the start at 1. For a block holding one nested
		// pair of braces indent goes 1, 2, 1, 0 and the loop ends behind the block.
		while (indent) {
			if (!PC_ExpectAnyToken(source, &token))
				return BotLoadCharacterFail(source, ch);
			if (!strcmp(token.string, "{"))
				indent++;
			else if (!strcmp(token.string, "}"))
				indent--;
		}
	}
	return BotLoadCharacterFail(source, ch);
}

static int BotFindCachedCharacter(const char *charfile, float skill)
{
	for (int handle = 1; handle <= MAX_CLIENTS_CHARACTERS; handle++) {
		const BotCharacter *ch = botcharacters[handle];
		// A negative skill accepts the first entry with that file name. Otherwise skills closer
		// than 0.01 count as equal, so 2.005 finds a cached 2.
		if (ch && !strcmp(ch->filename, charfile) && (skill < 0 || fabsf(ch->skill - skill) < 0.01f))
			return handle;
	}
	return 0;
}

static int BotFreeCharacterHandle()
{
	for (int handle = 1; handle <= MAX_CLIENTS_CHARACTERS; handle++)
		if (!botcharacters[handle])
			return handle;
	return 0;
}

// Tries in turn the wanted skill of the file, the same skill of the default, any skill of the file
// and any skill of the default. The cache is searched before each file is read, unless reload is
// set. The result may therefore be a default character, stored under the default's file name.
static int BotLoadCachedCharacter(const char *charfile, float skill, int reload)
{
	// The handle is just a number until a load succeeds and fills the slot; the cached returns
	// leave it free.
	int handle = BotFreeCharacterHandle();
	if (!handle)
		return 0;
	if (!reload) {
		int cached = BotFindCachedCharacter(charfile, skill);
		if (cached) {
			botimport.Print(BotPrintMessage, "loaded cached skill %f from %s\n", double(skill), charfile);
			return cached;
		}
	}
	// Rounds to the nearest whole skill, as blocks are matched by integers: 3.7 becomes int(4.2) =
	// 4.
	int intskill = int(skill + 0.5f);
	BotCharacter *ch = BotLoadCharacterFromFile(charfile, intskill);
	if (ch) {
		botcharacters[handle] = ch;
		botimport.Print(BotPrintMessage, "loaded skill %d from %s\n", intskill, charfile);
		return handle;
	}
	botimport.Print(BotPrintWarning, "couldn't find skill %d in %s\n", intskill, charfile);
	if (!reload) {
		int cached = BotFindCachedCharacter(DEFAULT_CHARACTER, skill);
		if (cached) {
			botimport.Print(BotPrintMessage, "loaded cached default skill %d from %s\n", intskill, charfile);
			return cached;
		}
	}
	ch = BotLoadCharacterFromFile(DEFAULT_CHARACTER, intskill);
	if (ch) {
		botcharacters[handle] = ch;
		botimport.Print(BotPrintMessage, "loaded default skill %d from %s\n", intskill, charfile);
		return handle;
	}
	if (!reload) {
		int cached = BotFindCachedCharacter(charfile, -1);
		if (cached) {
			botimport.Print(BotPrintMessage, "loaded cached skill %f from %s\n", double(botcharacters[cached]->skill),
			                charfile);
			return cached;
		}
	}
	ch = BotLoadCharacterFromFile(charfile, -1);
	if (ch) {
		botcharacters[handle] = ch;
		botimport.Print(BotPrintMessage, "loaded skill %f from %s\n", double(ch->skill), charfile);
		return handle;
	}
	if (!reload) {
		int cached = BotFindCachedCharacter(DEFAULT_CHARACTER, -1);
		if (cached) {
			botimport.Print(BotPrintMessage, "loaded cached default skill %f from %s\n",
			                double(botcharacters[cached]->skill), charfile);
			return cached;
		}
	}
	ch = BotLoadCharacterFromFile(DEFAULT_CHARACTER, -1);
	if (ch) {
		botcharacters[handle] = ch;
		botimport.Print(BotPrintMessage, "loaded default skill %f from %s\n", double(ch->skill), charfile);
		return handle;
	}
	botimport.Print(BotPrintWarning, "couldn't load any skill from %s\n", charfile);
	return 0;
}

static int BotLoadCharacterSkill(const char *charfile, float skill)
{
	// The default is read first, and through the cache, so that its values are at hand to fill the
	// gaps. Without it the character is used as it was loaded.
	int defaulthandle = BotLoadCachedCharacter(DEFAULT_CHARACTER, skill, 0);
	int handle = BotLoadCachedCharacter(charfile, skill, LibVarGetInteger("bot_reloadcharacters"));
	if (defaulthandle && handle)
		BotDefaultCharacteristics(botcharacters[handle], botcharacters[defaulthandle]);
	return handle;
}

// Builds a third character and leaves the two sources loaded, so it needs a handle of its own. It
// keeps the first one's file name, which lets BotLoadCharacter find the mix in the cache next
// time.
static int BotInterpolateCharacters(int handle1, int handle2, float desiredskill)
{
	BotCharacter *ch1 = BotCharacterFromHandle(handle1);
	BotCharacter *ch2 = BotCharacterFromHandle(handle2);
	if (!ch1 || !ch2)
		return 0;
	int handle = BotFreeCharacterHandle();
	if (!handle)
		return 0;
	BotCharacter *out = static_cast<BotCharacter *>(GetClearedMemory(int(sizeof(BotCharacter))));
	if (!out)
		return 0;
	out->skill = desiredskill;
	memcpy(out->filename, ch1->filename, sizeof(out->filename));
	// Two characters of one skill give the first's values.
	float span = ch2->skill - ch1->skill;
	// For skills 1 and 4 and a wanted 2 the scale is (2 - 1) / 3, so values 0.2 and 0.8 mix to 0.2
	// + 0.6 / 3 = 0.4.
	float scale = span != 0 ? (desiredskill - ch1->skill) / span : 0.0f;
	for (int i = 0; i < MAX_CHARACTERISTICS; i++) {
		const Characteristic &a = ch1->c[i];
		const Characteristic &b = ch2->c[i];
		// Pairs of floats are blended. Integers and strings come from the first character whatever
		// the second holds, and a float without a float partner stays unset.
		if (a.type == CT_FLOAT && b.type == CT_FLOAT) {
			out->c[i].type = CT_FLOAT;
			out->c[i].value._float = a.value._float + (b.value._float - a.value._float) * scale;
		} else if (a.type == CT_INTEGER) {
			out->c[i] = a;
		} else if (a.type == CT_STRING) {
			out->c[i].value.string = BotLibCopyString(a.value.string);
			if (out->c[i].value.string)
				out->c[i].type = CT_STRING;
		}
	}
	botcharacters[handle] = out;
	return handle;
}

int BotLoadCharacter(const char *charfile, float skill)
{
	if (!charfile)
		return 0;
	// The name is kept whole in its field: a cut one would be another file's.
	if (strlen(charfile) >= size_t(MAX_QPATH)) {
		botimport.Print(BotPrintError, "character file name %s is too long\n", charfile);
		return 0;
	}
	if (skill < 1.0f)
		skill = 1.0f;
	else if (skill > 5.0f)
		skill = 5.0f;
	// These three skills are requested directly; others are mixed from the two that enclose them,
	// so 2.5 uses 1 and 4, and 4.5 uses 4 and 5.
	if (skill == 1.0f || skill == 4.0f || skill == 5.0f)
		return BotLoadCharacterSkill(charfile, skill);
	int cached = BotFindCachedCharacter(charfile, skill);
	if (cached) {
		botimport.Print(BotPrintMessage, "loaded cached skill %f from %s\n", double(skill), charfile);
		return cached;
	}
	int first, second;
	if (skill < 4.0f) {
		first = BotLoadCharacterSkill(charfile, 1);
		if (!first)
			return 0;
		second = BotLoadCharacterSkill(charfile, 4);
	} else {
		first = BotLoadCharacterSkill(charfile, 4);
		if (!first)
			return 0;
		second = BotLoadCharacterSkill(charfile, 5);
	}
	// Without an upper character the lower one is returned unmixed.
	if (!second)
		return first;
	int handle = BotInterpolateCharacters(first, second, skill);
	if (!handle)
		return 0;
	BotDumpCharacter(botcharacters[handle]);
	return handle;
}

// [SECTION] ACCESSORS ------------------------------------------------------------

// The handle, index and initialisation checks; the slot or null.
static const Characteristic *CheckCharacteristicIndex(int character, int index)
{
	BotCharacter *ch = BotCharacterFromHandle(character);
	if (!ch)
		return nullptr;
	// The cast turns a negative index into a huge number, so one comparison covers both ends of
	// the range.
	if (unsigned(index) >= unsigned(MAX_CHARACTERISTICS)) {
		botimport.Print(BotPrintError, "characteristic %d does not exist\n", index);
		return nullptr;
	}
	if (!ch->c[index].type) {
		botimport.Print(BotPrintError, "characteristic %d is not initialized\n", index);
		return nullptr;
	}
	return &ch->c[index];
}

float Characteristic_Float(int character, int index)
{
	const Characteristic *c = CheckCharacteristicIndex(character, index);
	if (!c)
		return 0;
	// Integers are converted, so a file may write 1 for a value that is read as a float.
	if (c->type == CT_INTEGER)
		return float(c->value.integer);
	if (c->type == CT_FLOAT)
		return c->value._float;
	botimport.Print(BotPrintError, "characteristic %d is not a float\n", index);
	return 0;
}

float Characteristic_BFloat(int character, int index, float min, float max)
{
	// Checked first so that a bad handle gives 0 and not min. An unset index is different: its 0
	// goes through the bounds, so limits 0.5 to 1 give 0.5.
	if (!BotCharacterFromHandle(character))
		return 0;
	if (max < min) {
		botimport.Print(BotPrintError, "cannot bound characteristic %d between %f and %f\n", index, double(min),
		                double(max));
		return 0;
	}
	float value = Characteristic_Float(character, index);
	if (value < min)
		return min;
	if (value > max)
		return max;
	return value;
}

int Characteristic_Integer(int character, int index)
{
	const Characteristic *c = CheckCharacteristicIndex(character, index);
	if (!c)
		return 0;
	if (c->type == CT_INTEGER)
		return c->value.integer;
	if (c->type == CT_FLOAT) {
		// Saturated: a float past the int range has no int conversion.
		float f = c->value._float;
		// Written with a negation so that NaN lands here too; it is told apart by being unequal to
		// itself and gives 0.
		if (!(f > -2147483648.0f))
			return f != f ? 0 : INT32_MIN;
		// 2147483648 is the first float above the int range, as 2147483647 cannot be held exactly
		// in a float.
		if (f >= 2147483648.0f)
			return INT32_MAX;
		return int(f);
	}
	botimport.Print(BotPrintError, "characteristic %d is not an integer\n", index);
	return 0;
}

int Characteristic_BInteger(int character, int index, int min, int max)
{
	// A bad handle answers 0 without bounding, as in Characteristic_BFloat; an unset or string
	// slot reads as 0 and is then bounded, so limits 1 to 5 give 1.
	if (!BotCharacterFromHandle(character))
		return 0;
	if (max < min) {
		botimport.Print(BotPrintError, "cannot bound characteristic %d between %d and %d\n", index, min, max);
		return 0;
	}
	int value = Characteristic_Integer(character, index);
	if (value < min)
		return min;
	if (value > max)
		return max;
	return value;
}

void Characteristic_String(int character, int index, char *buf, int size)
{
	// On each failure here buf is left as it was and nothing is returned, so a caller that reads
	// it regardless has to fill it beforehand.
	const Characteristic *c = CheckCharacteristicIndex(character, index);
	if (!c)
		return;
	if (c->type != CT_STRING) {
		botimport.Print(BotPrintError, "characteristic %d is not a string\n", index);
		return;
	}
	if (size < 1 || !buf)
		return;
	Dr_strncpyz(buf, c->value.string, size);
}
