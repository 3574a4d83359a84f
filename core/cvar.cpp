// Console variables: named strings with a numeric reading, a default, flags
// that decide who may change them and where they are published, an optional
// range, and the copies the game modules keep.
//
// Records live in a fixed table and never move, so callers keep the pointer
// that Cvar_Get returns and the modules keep the table index as a handle.
// Lookups go through a 256-bucket hash. Depends on the zone (strings), the
// command system (the set family and listings) and the file system (the
// configuration file). Main thread only.
//
// Index: [SECTION] TABLE, READING, VALIDATION, CREATION AND CHANGE, MODULE
//        COPIES, INFO STRINGS AND THE CONFIGURATION FILE, COMMANDS
#include "core/core.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static inline int SignedChar(char c) { return static_cast<signed char>(c); }

// [SECTION] TABLE --------------------------------------------------------------

constexpr int FILE_HASH_SIZE = 256;

// The file's own state: the variable table, its list and hash chains. The
// table lives as long as the process (modules and subsystems keep pointers
// into it).
static struct CvarState {
	ConsoleVariable indexes[MAX_CVARS];
	int numIndexes;
	ConsoleVariable *vars;   // every variable, newest first
	ConsoleVariable *hashTable[FILE_HASH_SIZE];
	ConsoleVariable *cheats;  // sv_cheats
} cvars;
int cvar_modifiedFlags;

static int GenerateHashValue(const char *fname)
{
	// Unsigned sums: only the low 8 bits matter, and they are the same.
	uint32_t hash = 0;
	for (int i = 0; fname[i]; i++) {
		int letter = SignedChar(fname[i]);
		if (letter >= 'A' && letter <= 'Z')
			letter += 'a' - 'A';
		hash += uint32_t(letter) * uint32_t(i + 119);
	}
	return int(hash & (FILE_HASH_SIZE - 1));
}

static bool Cvar_ValidateString(const char *s)
{
	return s && !strchr(s, '\\') && !strchr(s, '"') && !strchr(s, ';');
}

static ConsoleVariable *Cvar_FindVar(const char *var_name)
{
	if (!var_name)
		return nullptr;
	for (ConsoleVariable *var = cvars.hashTable[GenerateHashValue(var_name)]; var; var = var->hashNext)
		if (!Dr_stricmp(var_name, var->name))
			return var;
	return nullptr;
}

// [SECTION] READING ------------------------------------------------------------

float Cvar_VariableValue(const char *var_name)
{
	ConsoleVariable *var = Cvar_FindVar(var_name);
	return var ? var->value : 0;
}

int Cvar_VariableIntegerValue(const char *var_name)
{
	ConsoleVariable *var = Cvar_FindVar(var_name);
	return var ? var->integer : 0;
}

const char *Cvar_VariableString(const char *var_name)
{
	ConsoleVariable *var = Cvar_FindVar(var_name);
	return var ? var->string : "";
}

void Cvar_VariableStringBuffer(const char *var_name, char *buffer, int bufsize)
{
	ConsoleVariable *var = Cvar_FindVar(var_name);
	Dr_strncpyz(buffer, var ? var->string : "", bufsize);
}

void Cvar_VariableStringBufferSafe(const char *var_name, char *buffer, int bufsize)
{
	ConsoleVariable *var = Cvar_FindVar(var_name);
	Dr_strncpyz(buffer, var && !(var->flags & CVAR_SECRET) ? var->string : "", bufsize);
}

const char *Cvar_Shown(const ConsoleVariable *var, const char *text)
{
	if (var && (var->flags & CVAR_SECRET) && text && *text)
		return "********";
	return text;
}

namespace {

bool IsSecretName(const char *name)
{
	ConsoleVariable *var = Cvar_FindVar(name);
	return var && (var->flags & CVAR_SECRET);
}

// The next word of [*at, end) as the tokenizer reads it (quoted or bare);
// false at the end. *at moves past it.
bool NextWord(const char **at, const char *end, char *word, size_t size)
{
	const char *p = *at;
	while (p < end && (unsigned char)*p <= ' ')
		p++;
	if (p >= end)
		return false;
	size_t n = 0;
	if (*p == '"') {
		for (p++; p < end && *p != '"'; p++)
			if (n + 1 < size)
				word[n++] = *p;
		if (p < end)
			p++;
	} else {
		for (; p < end && (unsigned char)*p > ' '; p++)
			if (n + 1 < size)
				word[n++] = *p;
	}
	word[n] = 0;
	*at = p;
	return true;
}

// Where the value that a command of [start, end) gives a secret variable
// begins, or nullptr when it sets none.
const char *SecretValueAt(const char *start, const char *end)
{
	char buf[MAX_STRING_CHARS];
	const char *at = start;
	if (!NextWord(&at, end, buf, sizeof(buf)))
		return nullptr;
	// A console line may start with the slash of a command.
	const char *word = buf[0] == '/' || buf[0] == '\\' ? buf + 1 : buf;
	if (IsSecretName(word))
		return at;
	static const char *const setters[] = {"set", "seta", "sets", "setu", "toggle"};
	bool setter = false;
	for (const char *s : setters)
		setter |= !Dr_stricmp(word, s);
	if (!setter || !NextWord(&at, end, buf, sizeof(buf)))
		return nullptr;
	return IsSecretName(buf) ? at : nullptr;
}

// Appends n bytes of text to out, cut at its size.
void AppendSpan(char *out, int size, const char *text, size_t n)
{
	size_t held = strlen(out);
	if (held + 1 >= size_t(size))
		return;
	size_t take = n < size_t(size) - 1 - held ? n : size_t(size) - 1 - held;
	memcpy(out + held, text, take);
	out[held + take] = 0;
}

} // namespace

void Cvar_MaskSecrets(const char *line, char *out, int size, bool oneCommand)
{
	if (size <= 0)
		return;
	out[0] = 0;
	const char *p = line;
	while (*p) {
		// One command of the line, split where the command buffer splits it.
		const char *end = p;
		bool quoted = false;
		while (*end && (oneCommand || (*end != '\n' && *end != '\r' && (quoted || *end != ';')))) {
			if (*end == '"')
				quoted = !quoted;
			end++;
		}
		const char *value = SecretValueAt(p, end);
		if (value) {
			AppendSpan(out, size, p, size_t(value - p));
			const char *rest = value;
			while (rest < end && (unsigned char)*rest <= ' ')
				rest++;
			if (rest < end)
				AppendSpan(out, size, " ********", 9);
		} else {
			AppendSpan(out, size, p, size_t(end - p));
		}
		if (*end) {
			AppendSpan(out, size, end, 1);
			end++;
		}
		p = end;
	}
}

int Cvar_Flags(const char *var_name)
{
	ConsoleVariable *var = Cvar_FindVar(var_name);
	if (!var)
		return CVAR_NONEXISTENT;
	return var->modified ? (var->flags | CVAR_MODIFIED) : var->flags;
}

void Cvar_CommandCompletion(MatchCallback callback)
{
	for (ConsoleVariable *var = cvars.vars; var; var = var->next)
		if (var->name)
			callback(var->name);
}

void Cvar_CompleteCvarName(char *args, int argNum)
{
	if (argNum != 2)
		return;
	// Skip the command word; complete what follows as a variable name.
	const char *p = Com_SkipTokens(args, 1, " ");
	if (p > args)
		Field_CompleteCommand(const_cast<char *>(p), false, true);
}

// [SECTION] VALIDATION ---------------------------------------------------------

// Holds a value to the variable's range. Returns the value itself when it
// passes, else a static buffer with the corrected number.
static const char *Cvar_Validate(ConsoleVariable *var, const char *value, bool warn)
{
	static char s[MAX_CVAR_VALUE_STRING];
	if (!var->validate || !value)
		return value;

	float valuef;
	bool changed = false;
	// NaN passes no range check, so it counts as no number at all.
	if (Dr_isanumber(value) && !std::isnan(valuef = float(atof(value)))) {
		if (var->integral && !Dr_isintegral(valuef)) {
			if (warn)
				Com_Printf("WARNING: cvar '%s' must be integral", var->name);
			valuef = std::trunc(valuef);
			changed = true;
		}
	} else {
		if (warn)
			Com_Printf("WARNING: cvar '%s' must be numeric", var->name);
		valuef = float(atof(var->resetString));
		if (std::isnan(valuef))
			valuef = var->min;
		changed = true;
	}

	const char *boundName = nullptr;
	float bound = 0;
	if (valuef < var->min) {
		boundName = "min";
		bound = var->min;
	} else if (valuef > var->max) {
		boundName = "max";
		bound = var->max;
	}
	if (boundName) {
		if (warn) {
			if (changed)
				Com_Printf(" and is");
			else
				Com_Printf("WARNING: cvar '%s'", var->name);
			if (Dr_isintegral(bound))
				Com_Printf(" out of range (%s %d)", boundName, int(bound));
			else
				Com_Printf(" out of range (%s %f)", boundName, bound);
		}
		valuef = bound;
		changed = true;
	}

	if (!changed)
		return value;
	if (Dr_isintegral(valuef)) {
		Com_sprintf(s, sizeof(s), "%d", int(valuef));
		if (warn)
			Com_Printf(", setting to %d\n", int(valuef));
	} else {
		Com_sprintf(s, sizeof(s), "%f", valuef);
		if (warn)
			Com_Printf(", setting to %f\n", valuef);
	}
	return s;
}

// [SECTION] CREATION AND CHANGE ------------------------------------------------

// The zone refuses a null pointer; optional strings go through here.
static void FreeString(char *s)
{
	if (s)
		Z_Free(s);
}

static void ReplaceString(char **field, const char *value)
{
	char *copy = CopyString(value);
	FreeString(*field);
	*field = copy;
}

// A second registration of a variable that exists: the flags, the reset
// value and a latched value settle between what each side asked for.
static ConsoleVariable *Cvar_Reregister(ConsoleVariable *var, const char *var_name, const char *var_value, int flags)
{
	var_value = Cvar_Validate(var, var_value, false);

	if (var->flags & CVAR_VM_CREATED) {
		if (!(flags & CVAR_VM_CREATED))
			var->flags &= ~CVAR_VM_CREATED;
	} else if (!(var->flags & CVAR_USER_CREATED)) {
		flags &= ~CVAR_VM_CREATED;
	}

	// The engine's registration takes over a variable a user made up.
	if (var->flags & CVAR_USER_CREATED) {
		var->flags &= ~CVAR_USER_CREATED;
		ReplaceString(&var->resetString, var_value);
		if (flags & CVAR_ROM)
			ReplaceString(&var->latchedString, var_value);
	}

	if (var->flags & CVAR_SERVER_CREATED) {
		if (!(flags & CVAR_SERVER_CREATED))
			var->flags &= ~CVAR_SERVER_CREATED;
	} else {
		flags &= ~CVAR_SERVER_CREATED;
	}

	var->flags |= flags;

	if (!var->resetString[0]) {
		ReplaceString(&var->resetString, var_value);
	} else if (var_value[0] && strcmp(var->resetString, var_value)) {
		Com_DPrintf("Warning: cvar \"%s\" given initial values: \"%s\" and \"%s\"\n", var_name, var->resetString,
			var_value);
	}

	if (var->latchedString) {
		char *s = var->latchedString;
		var->latchedString = nullptr;
		Cvar_Set2(var_name, s, true);
		FreeString(s);
	}

	cvar_modifiedFlags |= flags;
	return var;
}

// A new variable in the first free slot of the table, on the list and in
// the hash chains.
static ConsoleVariable *Cvar_Create(const char *var_name, const char *var_value, int flags)
{
	int index;
	for (index = 0; index < MAX_CVARS; index++)
		if (!cvars.indexes[index].name)
			break;
	if (index >= MAX_CVARS) {
		if (!com_errorEntered)
			Com_Error(ErrorFatal, "Error: Too many cvars, cannot create a new one!");
		return nullptr;
	}
	ConsoleVariable *var = &cvars.indexes[index];
	if (index >= cvars.numIndexes)
		cvars.numIndexes = index + 1;

	var->name = CopyString(var_name);
	var->string = CopyString(var_value);
	var->resetString = CopyString(var_value);
	var->latchedString = nullptr;
	var->modified = 1;
	var->modificationCount = 1;
	var->value = float(atof(var->string));
	var->integer = atoi(var->string);
	var->validate = 0;
	var->integral = 0;
	var->min = var->max = 0;
	var->description = nullptr;
	var->flags = flags;

	var->prev = nullptr;
	var->next = cvars.vars;
	if (cvars.vars)
		cvars.vars->prev = var;
	cvars.vars = var;

	int hash = GenerateHashValue(var_name);
	var->hashIndex = hash;
	var->hashPrev = nullptr;
	var->hashNext = cvars.hashTable[hash];
	if (cvars.hashTable[hash])
		cvars.hashTable[hash]->hashPrev = var;
	cvars.hashTable[hash] = var;

	cvar_modifiedFlags |= var->flags;
	return var;
}

ConsoleVariable *Cvar_Get(const char *var_name, const char *var_value, int flags)
{
	if (!var_name || !var_value)
		Com_Error(ErrorFatal, "Cvar_Get: NULL parameter");
	if (!Cvar_ValidateString(var_name)) {
		Com_Printf("invalid cvar name string: %s\n", var_name);
		var_name = "BADNAME";
	}
	if (ConsoleVariable *var = Cvar_FindVar(var_name))
		return Cvar_Reregister(var, var_name, var_value, flags);
	return Cvar_Create(var_name, var_value, flags);
}

ConsoleVariable *Cvar_Set2(const char *var_name, const char *value, bool force)
{
	if (!Cvar_ValidateString(var_name)) {
		Com_Printf("invalid cvar name string: %s\n", var_name ? var_name : "");
		var_name = "BADNAME";
	}

	ConsoleVariable *var = Cvar_FindVar(var_name);
	if (!var) {
		if (!value)
			return nullptr;
		return Cvar_Get(var_name, value, force ? 0 : CVAR_USER_CREATED);
	}

	if (!value)
		value = var->resetString;
	value = Cvar_Validate(var, value, true);

	if ((var->flags & CVAR_LATCH) && var->latchedString) {
		if (!strcmp(value, var->string)) {
			// Set back to the current value: the pending change is void.
			FreeString(var->latchedString);
			var->latchedString = nullptr;
			return var;
		}
		if (!strcmp(value, var->latchedString))
			return var;
	} else if (!strcmp(value, var->string)) {
		return var;
	}

	cvar_modifiedFlags |= var->flags;

	if (!force) {
		if (var->flags & CVAR_ROM) {
			Com_Printf("%s is read only.\n", var_name);
			return var;
		}
		if (var->flags & CVAR_INIT) {
			Com_Printf("%s is write protected.\n", var_name);
			return var;
		}
		if (var->flags & CVAR_LATCH) {
			Com_Printf("%s will be changed upon restarting.\n", var_name);
			ReplaceString(&var->latchedString, value);
			var->modified = 1;
			var->modificationCount++;
			return var;
		}
		if ((var->flags & CVAR_CHEAT) && !cvars.cheats->integer) {
			Com_Printf("%s is cheat protected.\n", var_name);
			return var;
		}
	} else if (var->latchedString) {
		FreeString(var->latchedString);
		var->latchedString = nullptr;
	}

	if (!strcmp(value, var->string))
		return var;

	var->modified = 1;
	var->modificationCount++;
	ReplaceString(&var->string, value);
	var->value = float(atof(var->string));
	var->integer = atoi(var->string);
	return var;
}

void Cvar_Set(const char *var_name, const char *value) { Cvar_Set2(var_name, value, true); }
void Cvar_SetLatched(const char *var_name, const char *value) { Cvar_Set2(var_name, value, false); }
void Cvar_Reset(const char *var_name) { Cvar_Set2(var_name, nullptr, false); }
void Cvar_ForceReset(const char *var_name) { Cvar_Set2(var_name, nullptr, true); }

// "%i" for a whole number, "%f" otherwise, into 32 characters.
static void FormatValue(char *out, float value)
{
	if (Dr_isintegral(value))
		Com_sprintf(out, 32, "%i", int(value));
	else
		Com_sprintf(out, 32, "%f", value);
}

void Cvar_SetValue(const char *var_name, float value)
{
	char val[32];
	FormatValue(val, value);
	Cvar_Set(var_name, val);
}

void Cvar_SetSafe(const char *var_name, const char *value)
{
	int flags = Cvar_Flags(var_name);
	if (flags != CVAR_NONEXISTENT && (flags & CVAR_PROTECTED)) {
		if (value)
			Com_Error(ErrorDrop, "Restricted source tried to set \"%s\" to \"%s\"", var_name, value);
		else
			Com_Error(ErrorDrop, "Restricted source tried to modify \"%s\"", var_name);
	}
	Cvar_Set(var_name, value);
}

void Cvar_SetValueSafe(const char *var_name, float value)
{
	char val[32];
	FormatValue(val, value);
	Cvar_SetSafe(var_name, val);
}

void Cvar_CheckRange(ConsoleVariable *var, float minVal, float maxVal, bool shouldBeIntegral)
{
	var->validate = 1;
	var->min = minVal;
	var->max = maxVal;
	var->integral = shouldBeIntegral;
	// Apply the range to the current value at once.
	Cvar_Set2(var->name, var->string, true);
}

void Cvar_SetDescription(ConsoleVariable *var, const char *description)
{
	if (!description || !description[0])
		return;
	ReplaceString(&var->description, description);
}

void Cvar_SetCheatState()
{
	for (ConsoleVariable *var = cvars.vars; var; var = var->next) {
		if (!(var->flags & CVAR_CHEAT))
			continue;
		if (var->latchedString) {
			FreeString(var->latchedString);
			var->latchedString = nullptr;
		}
		if (strcmp(var->resetString, var->string))
			Cvar_Set2(var->name, var->resetString, true);
	}
}

ConsoleVariable *Cvar_Unset(ConsoleVariable *cv)
{
	ConsoleVariable *next = cv->next;
	cvar_modifiedFlags |= cv->flags;

	FreeString(cv->name);
	FreeString(cv->string);
	FreeString(cv->latchedString);
	FreeString(cv->resetString);
	FreeString(cv->description);

	if (cv->prev)
		cv->prev->next = cv->next;
	else
		cvars.vars = cv->next;
	if (cv->next)
		cv->next->prev = cv->prev;

	if (cv->hashPrev)
		cv->hashPrev->hashNext = cv->hashNext;
	else
		cvars.hashTable[cv->hashIndex] = cv->hashNext;
	if (cv->hashNext)
		cv->hashNext->hashPrev = cv->hashPrev;

	memset(cv, 0, sizeof(*cv));
	return next;
}

void Cvar_Restart(bool unsetVM)
{
	ConsoleVariable *curvar = cvars.vars;
	while (curvar) {
		if ((curvar->flags & CVAR_USER_CREATED) || (unsetVM && (curvar->flags & CVAR_VM_CREATED))) {
			curvar = Cvar_Unset(curvar);
			continue;
		}
		if (!(curvar->flags & (CVAR_ROM | CVAR_INIT | CVAR_NORESTART)))
			Cvar_Set2(curvar->name, curvar->resetString, false);
		curvar = curvar->next;
	}
}

void Cvar_Print(const ConsoleVariable *v)
{
	Com_Printf("\"%s\" is:\"%s^7\"", v->name, Cvar_Shown(v, v->string));
	if (!(v->flags & CVAR_ROM)) {
		if (!Dr_stricmp(v->string, v->resetString))
			Com_Printf(", the default");
		else
			Com_Printf(" default:\"%s^7\"", Cvar_Shown(v, v->resetString));
	}
	Com_Printf("\n");
	if (v->latchedString)
		Com_Printf("latched: \"%s\"\n", Cvar_Shown(v, v->latchedString));
	if (v->description)
		Com_Printf("%s\n", v->description);
}

bool Cvar_Command()
{
	ConsoleVariable *v = Cvar_FindVar(Cmd_Argv(0));
	if (!v)
		return false;
	if (Cmd_Argc() == 1) {
		Cvar_Print(v);
		return true;
	}
	Cvar_Set2(v->name, Cmd_Args(), false);
	return true;
}

// [SECTION] MODULE COPIES ------------------------------------------------------

void Cvar_Register(ModuleConsoleVariable *vmCvar, const char *varName, const char *defaultValue, int flags)
{
	if ((flags & (CVAR_ARCHIVE | CVAR_ROM)) == (CVAR_ARCHIVE | CVAR_ROM)) {
		Com_DPrintf("^3WARNING: Unsetting CVAR_ROM cvar '%s', since it is also CVAR_ARCHIVE\n", varName);
		flags &= ~CVAR_ROM;
	}
	flags &= ~CVAR_SECRET;  // only the engine marks secrets
	ConsoleVariable *cv = Cvar_Get(varName, defaultValue, flags | CVAR_VM_CREATED);
	if (!vmCvar || !cv)
		return;
	vmCvar->handle = int32_t(cv - cvars.indexes);
	vmCvar->modificationCount = -1;
	Cvar_Update(vmCvar);
}

void Cvar_Update(ModuleConsoleVariable *vmCvar)
{
	if (unsigned(vmCvar->handle) >= unsigned(cvars.numIndexes))
		Com_Error(ErrorDrop, "Cvar_Update: handle out of range");
	ConsoleVariable *cv = cvars.indexes + vmCvar->handle;
	if (cv->modificationCount == vmCvar->modificationCount)
		return;
	if (!cv->string)
		return;  // the variable was unset
	vmCvar->modificationCount = cv->modificationCount;
	if (cv->flags & CVAR_SECRET) {
		// a module sees that the variable exists, never its text
		vmCvar->string[0] = 0;
		vmCvar->value = 0;
		vmCvar->integer = 0;
		return;
	}
	size_t len = strlen(cv->string);
	if (len + 1 > size_t(MAX_CVAR_VALUE_STRING))
		Com_Error(ErrorDrop, "Cvar_Update: src %s length %u exceeds MAX_CVAR_VALUE_STRING", cv->string, unsigned(len));
	Dr_strncpyz(vmCvar->string, cv->string, MAX_CVAR_VALUE_STRING);
	vmCvar->value = cv->value;
	vmCvar->integer = cv->integer;
}

// [SECTION] INFO STRINGS AND THE CONFIGURATION FILE ----------------------------

char *Cvar_InfoString(int bit)
{
	static char info[MAX_INFO_STRING];
	info[0] = 0;
	for (ConsoleVariable *var = cvars.vars; var; var = var->next)
		if (var->name && (var->flags & bit))
			Info_SetValueForKey(info, var->name, var->string);
	return info;
}

char *Cvar_InfoString_Big(int bit)
{
	static char info[BIG_INFO_STRING];
	info[0] = 0;
	for (ConsoleVariable *var = cvars.vars; var; var = var->next)
		if (var->name && (var->flags & bit))
			Info_SetValueForKey_Big(info, var->name, var->string);
	return info;
}

void Cvar_InfoStringBuffer(int bit, char *buff, int buffsize)
{
	Dr_strncpyz(buff, Cvar_InfoString(bit), buffsize);
}

// A "seta" line is read back by the command buffer, which ends a line at a
// line break even inside quotes, and by the tokenizer, which ends a quoted
// value at the next double quote. A name or value that holds either could
// end the line early and put the rest of it into the file as commands that
// run at the next start, so such a variable is not written. The name stands
// outside the quotes, where a comment marker would also swallow the lines
// that follow it.
static bool ArchiveLineSafe(const char *name, const char *value)
{
	for (const char *p = name; *p; p++)
		if (SignedChar(*p) <= ' ' || *p == '"' || (p[0] == '/' && (p[1] == '/' || p[1] == '*')))
			return false;
	for (const char *p = value; *p; p++)
		if (*p == '"' || *p == '\n' || *p == '\r')
			return false;
	return true;
}

bool Cvar_ArchiveLine(const ConsoleVariable *var, char *line, int size)
{
	line[0] = 0;
	if (!var->name || !(var->flags & CVAR_ARCHIVE) || (var->flags & CVAR_SECRET))
		return false;  // secrets are never stored in the clear
	const char *value = var->latchedString ? var->latchedString : var->string;
	if (strlen(var->name) + strlen(value) + 10 > size_t(size)) {
		Com_Printf("^3WARNING: value of variable \"%s\" too long to write to file\n", var->name);
		return false;
	}
	if (!ArchiveLineSafe(var->name, value)) {
		Com_Printf("^3WARNING: variable \"%s\" cannot be written to file safely\n", var->name);
		return false;
	}
	Com_sprintf(line, size, "seta %s \"%s\"\n", var->name, value);
	return true;
}

void Cvar_WriteVariables(FileHandle f)
{
	char buffer[1024];
	for (ConsoleVariable *var = cvars.vars; var; var = var->next)
		if (Cvar_ArchiveLine(var, buffer, sizeof(buffer)))
			FS_Write(buffer, int(strlen(buffer)), f);
}

// [SECTION] COMMANDS -----------------------------------------------------------

static void Cvar_Print_f()
{
	if (Cmd_Argc() != 2) {
		Com_Printf("usage: print <variable>\n");
		return;
	}
	const char *name = Cmd_Argv(1);
	ConsoleVariable *cv = Cvar_FindVar(name);
	if (cv)
		Cvar_Print(cv);
	else
		Com_Printf("Cvar %s does not exist.\n", name);
}

static void Cvar_Toggle_f()
{
	int c = Cmd_Argc();
	if (c < 2) {
		Com_Printf("usage: toggle <variable> [value1, value2, ...]\n");
		return;
	}
	if (c == 2) {
		Cvar_Set2(Cmd_Argv(1), va("%d", !Cvar_VariableValue(Cmd_Argv(1))), false);
		return;
	}
	if (c == 3) {
		Com_Printf("toggle: nothing to toggle to\n");
		return;
	}
	const char *curval = Cvar_VariableString(Cmd_Argv(1));
	// The last value is never compared: it leads back to the first.
	for (int i = 2; i + 1 < c; i++) {
		if (!strcmp(curval, Cmd_Argv(i))) {
			Cvar_Set2(Cmd_Argv(1), Cmd_Argv(i + 1), false);
			return;
		}
	}
	Cvar_Set2(Cmd_Argv(1), Cmd_Argv(2), false);
}

// set, sets, setu and seta: the fourth letter of the word as typed picks a
// flag to add, even when the set itself was refused.
static void Cvar_Set_f()
{
	int c = Cmd_Argc();
	const char *cmd = Cmd_Argv(0);
	if (c < 2) {
		Com_Printf("usage: %s <variable> <value>\n", cmd);
		return;
	}
	if (c == 2) {
		Cvar_Print_f();
		return;
	}
	ConsoleVariable *v = Cvar_Set2(Cmd_Argv(1), Cmd_ArgsFrom(2), false);
	if (!v)
		return;
	int flag = 0;
	switch (cmd[3]) {
	case 's': flag = CVAR_SERVERINFO; break;
	case 'u': flag = CVAR_USERINFO; break;
	case 'a': flag = CVAR_ARCHIVE; break;
	default: break;
	}
	if (flag && !(v->flags & flag)) {
		v->flags |= flag;
		cvar_modifiedFlags |= flag;
	}
}

static void Cvar_Reset_f()
{
	if (Cmd_Argc() != 2) {
		Com_Printf("usage: reset <variable>\n");
		return;
	}
	Cvar_Reset(Cmd_Argv(1));
}

static void Cvar_Unset_f()
{
	if (Cmd_Argc() != 2) {
		Com_Printf("Usage: %s <varname>\n", Cmd_Argv(0));
		return;
	}
	ConsoleVariable *cv = Cvar_FindVar(Cmd_Argv(1));
	if (!cv)
		return;
	if (cv->flags & CVAR_USER_CREATED)
		Cvar_Unset(cv);
	else
		Com_Printf("Error: %s: Variable %s is not user created.\n", Cmd_Argv(0), cv->name);
}

// The nine flag columns of the listings.
static const char *FlagColumns(const ConsoleVariable *var)
{
	static char columns[10];
	static const struct {
		int flag;
		char letter;
	} table[9] = {
		{CVAR_SERVERINFO, 'S'}, {CVAR_SYSTEMINFO, 's'}, {CVAR_USERINFO, 'U'}, {CVAR_ROM, 'R'}, {CVAR_INIT, 'I'},
		{CVAR_ARCHIVE, 'A'}, {CVAR_LATCH, 'L'}, {CVAR_CHEAT, 'C'}, {CVAR_USER_CREATED, '?'},
	};
	for (int i = 0; i < 9; i++)
		columns[i] = (var->flags & table[i].flag) ? table[i].letter : ' ';
	columns[9] = 0;
	return columns;
}

static void Cvar_List_f()
{
	const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
	int total = 0;
	for (ConsoleVariable *var = cvars.vars; var; var = var->next, total++) {
		if (!var->name || (match && !Com_Filter(match, var->name, false)))
			continue;
		Com_Printf("%s %s \"%s\"\n", FlagColumns(var), var->name, Cvar_Shown(var, var->string));
	}
	Com_Printf("\n%i total cvars\n", total);
	Com_Printf("%i cvar indexes\n", cvars.numIndexes);
}

static void Cvar_ListModified_f()
{
	const char *match = Cmd_Argc() > 1 ? Cmd_Argv(1) : nullptr;
	int totalModified = 0;
	for (ConsoleVariable *var = cvars.vars; var; var = var->next) {
		if (!var->name)
			continue;
		const char *value = var->latchedString ? var->latchedString : var->string;
		if (!strcmp(value, var->resetString))
			continue;
		totalModified++;
		if (match && !Com_Filter(match, var->name, false))
			continue;
		Com_Printf("%s %s \"%s\", default \"%s\"\n", FlagColumns(var), var->name, Cvar_Shown(var, value), Cvar_Shown(var, var->resetString));
	}
	Com_Printf("\n%i total modified cvars\n", totalModified);
}

static void Cvar_Restart_f()
{
	Cvar_Restart(false);
}

void Cvar_Init()
{
	memset(cvars.indexes, 0, sizeof(cvars.indexes));
	memset(cvars.hashTable, 0, sizeof(cvars.hashTable));
	cvars.vars = nullptr;
	cvars.numIndexes = 0;

	cvars.cheats = Cvar_Get("sv_cheats", "1", CVAR_ROM | CVAR_SYSTEMINFO);

	Cmd_AddCommand("print", Cvar_Print_f);
	Cmd_AddCommand("toggle", Cvar_Toggle_f);
	Cmd_SetCommandCompletionFunc("toggle", Cvar_CompleteCvarName);
	Cmd_AddCommand("set", Cvar_Set_f);
	Cmd_SetCommandCompletionFunc("set", Cvar_CompleteCvarName);
	Cmd_AddCommand("sets", Cvar_Set_f);
	Cmd_SetCommandCompletionFunc("sets", Cvar_CompleteCvarName);
	Cmd_AddCommand("setu", Cvar_Set_f);
	Cmd_SetCommandCompletionFunc("setu", Cvar_CompleteCvarName);
	Cmd_AddCommand("seta", Cvar_Set_f);
	Cmd_SetCommandCompletionFunc("seta", Cvar_CompleteCvarName);
	Cmd_AddCommand("reset", Cvar_Reset_f);
	Cmd_SetCommandCompletionFunc("reset", Cvar_CompleteCvarName);
	Cmd_AddCommand("unset", Cvar_Unset_f);
	Cmd_SetCommandCompletionFunc("unset", Cvar_CompleteCvarName);
	Cmd_AddCommand("cvarlist", Cvar_List_f);
	Cmd_AddCommand("cvar_modified", Cvar_ListModified_f);
	Cmd_AddCommand("cvar_restart", Cvar_Restart_f);
}
