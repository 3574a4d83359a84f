// Library variables: the library's own named settings, set from outside
// through the export record (the server and its game module) and read
// everywhere with defaults. Values come from outside: any text parses, to 0
// when it is not a plain unsigned decimal, and whole-number readings
// saturate instead of overflowing.
#include "botlib/be_local.h"

#include <climits>
#include <cmath>
#include <cstring>

LibraryVariable *libvarlist;

// Plain unsigned decimals only: a sign, a second point, a letter or a
// blank makes the whole value 0.
float LibVarStringValue(const char *string)
{
	if (!string)
		return 0;
	float value = 0;
	bool dotfound = false;
	int dotvalue = 10;
	for (; *string; string++) {
		if (*string >= '0' && *string <= '9') {
			if (!dotfound) {
				value = value * 10 + float(*string - '0');
			} else if (dotvalue) {
				value = value + float(*string - '0') / float(dotvalue);
				// Past nine decimals a digit adds nothing a float can hold,
				// and the divisor would overflow: later digits are skipped.
				dotvalue = dotvalue <= INT_MAX / 10 ? dotvalue * 10 : 0;
			}
		} else if (*string == '.' && !dotfound) {
			dotfound = true;
		} else {
			return 0;
		}
	}
	return value;
}

LibraryVariable *LibVarAlloc(const char *var_name)
{
	LibraryVariable *v = static_cast<LibraryVariable *>(GetClearedMemory(int(sizeof(LibraryVariable))));
	if (!v)
		return nullptr;
	v->name = BotLibCopyString(var_name);
	v->next = libvarlist;
	libvarlist = v;
	return v;
}

void LibVarDeAlloc(LibraryVariable *v)
{
	if (v->string)
		FreeMemory(v->string);
	if (v->name)
		FreeMemory(v->name);
	FreeMemory(v);
}

void LibVarDeAllocAll()
{
	while (libvarlist) {
		LibraryVariable *v = libvarlist;
		libvarlist = v->next;
		LibVarDeAlloc(v);
	}
}

LibraryVariable *LibVarGet(const char *var_name)
{
	for (LibraryVariable *v = libvarlist; v; v = v->next) {
		if (!Dr_stricmp(v->name, var_name))
			return v;
	}
	return nullptr;
}

const char *LibVarGetString(const char *var_name)
{
	LibraryVariable *v = LibVarGet(var_name);
	return v && v->string ? v->string : "";
}

float LibVarGetValue(const char *var_name)
{
	LibraryVariable *v = LibVarGet(var_name);
	return v ? v->value : 0;
}

LibraryVariable *LibVar(const char *var_name, const char *value)
{
	LibraryVariable *v = LibVarGet(var_name);
	if (v)
		return v;
	v = LibVarAlloc(var_name);
	if (!v)
		return nullptr;
	v->string = BotLibCopyString(value);
	v->value = LibVarStringValue(v->string);
	v->modified = 1;
	return v;
}

float LibVarValue(const char *var_name, const char *value)
{
	LibraryVariable *v = LibVar(var_name, value);
	return v ? v->value : LibVarStringValue(value);
}

const char *LibVarString(const char *var_name, const char *value)
{
	LibraryVariable *v = LibVar(var_name, value);
	return v && v->string ? v->string : value;
}

void LibVarSet(const char *var_name, const char *value)
{
	LibraryVariable *v = LibVarGet(var_name);
	if (v) {
		if (v->string)
			FreeMemory(v->string);
		v->string = nullptr;
	} else {
		v = LibVarAlloc(var_name);
		if (!v)
			return;
	}
	v->string = BotLibCopyString(value);
	v->value = LibVarStringValue(v->string);
	v->modified = 1;
}

int LibVarChanged(const char *var_name)
{
	LibraryVariable *v = LibVarGet(var_name);
	return v ? v->modified : 0;
}

void LibVarSetNotModified(const char *var_name)
{
	LibraryVariable *v = LibVarGet(var_name);
	if (v)
		v->modified = 0;
}

int LibVarFloatToInt(float value)
{
	if (std::isnan(value))
		return 0;
	if (value >= float(INT_MAX))
		return INT_MAX;
	if (value <= float(INT_MIN))
		return INT_MIN;
	return int(value);
}

int LibVarInteger(const char *var_name, const char *value)
{
	return LibVarFloatToInt(LibVarValue(var_name, value));
}

int LibVarGetInteger(const char *var_name)
{
	return LibVarFloatToInt(LibVarGetValue(var_name));
}
