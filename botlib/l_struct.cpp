// Records by field tables: fills a fixed-layout record from a block of text
// read through the precompiler (item and weapon configurations), driven by a
// constant table of fields, and writes a record back as the same text.
//
// The text is hostile (bot files come in downloaded archives): values are
// range-checked before they are stored, strings are cut to their field, and
// arrays never run past their element count. The tables themselves are
// trusted constant data; FieldTableFits proves one lies inside its record.
#include "botlib/l_struct.h"

#include <cstring>

// A linear, case-sensitive search ended by the entry whose name is null, so each table needs that
// entry last. If a name occurs twice, the first entry wins.
const FieldDef *FindField(const FieldDef *defs, const char *name)
{
	for (int i = 0; defs[i].name; i++) {
		if (!strcmp(defs[i].name, name))
			return &defs[i];
	}
	return nullptr;
}

// A float bound truncated toward zero, held to [low, high].
static long long BoundToInteger(float bound, long long low, long long high)
{
	// Both tests are negated so that a NaN bound fails the first one and yields low; it never
	// reaches the cast, which is undefined for NaN and for floats outside long long.
	if (!(bound > float(low)))
		return low;
	if (!(bound < float(high)))
		return high;
	return static_cast<long long>(bound);
}

// Stores one number at p as the field's type and returns 1, or returns 0 with p untouched. The
// minus sign arrives as a punctuation token of its own, so "-5" takes two tokens: the sign is
// remembered and applied to the number that follows.
int ReadNumber(PrecompilerSource *source, const FieldDef *fd, void *p)
{
	ScriptToken token;
	if (!PC_ExpectAnyToken(source, &token))
		return 0;
	bool negative = false;
	if (token.type == TokenPunctuation) {
		// An unsigned field refuses the sign itself, so even "-0" is an error.
		if (fd->type & FieldUnsigned) {
			SourceError(source, "expected unsigned value, found %s", token.string);
			return 0;
		}
		if (strcmp(token.string, "-")) {
			SourceError(source, "unexpected punctuation %s", token.string);
			return 0;
		}
		negative = true;
		if (!PC_ExpectAnyToken(source, &token))
			return 0;
	}
	if (token.type != TokenNumber) {
		SourceError(source, "expected number, found %s", token.string);
		return 0;
	}
	int code = fd->type & FieldTypeMask;
	// A number written with a fraction is refused for char and int fields, not rounded: "1.0"
	// fails where "1" passes.
	if (token.subtype & NumberFloat) {
		if (code != FieldFloat) {
			SourceError(source, "unexpected float");
			return 0;
		}
		float value = negative ? -token.floatvalue : token.floatvalue;
		if ((fd->type & FieldBounded) && (value < fd->floatmin || value > fd->floatmax)) {
			SourceError(source, "float out of range [%f, %f]", double(fd->floatmin), double(fd->floatmax));
			return 0;
		}
		// Copied bytewise because p is only a byte offset into a record and carries no promise of
		// alignment.
		memcpy(p, &value, sizeof(value));
		return 1;
	}
	// The whole unsigned 32-bit reading, so 4294967295 is too large rather
	// than -1.
	long long value = static_cast<long long>(token.intvalue);
	if (negative)
		value = -value;
	// The type sets the widest range and the table's bounds can only narrow it. An int field takes
	// four bytes in the record but accepts just 16-bit values: -32768 to 32767, or 0 to 65535 when
	// unsigned. For a signed char bounded to [-5.5, 1000], the limits become -5 and 127, so 128 is
	// refused.
	if (code == FieldChar || code == FieldInt) {
		bool isUnsigned = (fd->type & FieldUnsigned) != 0;
		long long intmin, intmax;
		if (code == FieldChar) {
			intmin = isUnsigned ? 0 : -128;
			intmax = isUnsigned ? 255 : 127;
		} else {
			intmin = isUnsigned ? 0 : -32768;
			intmax = isUnsigned ? 65535 : 32767;
		}
		if (fd->type & FieldBounded) {
			// Bounds beyond the type's range change nothing; held to it
			// before the conversion, which a float past every integer
			// would not survive.
			long long bmin = BoundToInteger(fd->floatmin, intmin, intmax);
			long long bmax = BoundToInteger(fd->floatmax, intmin, intmax);
			intmin = bmin > intmin ? bmin : intmin;
			intmax = bmax < intmax ? bmax : intmax;
		}
		if (value < intmin || value > intmax) {
			// long long: a 32-bit host's long would show 4294967295 as -1.
			SourceError(source, "value %lld out of range [%lld, %lld]", value, intmin, intmax);
			return 0;
		}
		if (code == FieldChar) {
			*static_cast<char *>(p) = static_cast<char>(value);
		} else {
			int v = static_cast<int>(value);
			memcpy(p, &v, sizeof(v));
		}
		return 1;
	}
	// A whole number is valid for a float field, which also lets the "2" that WriteFloat makes of
	// 2.0 be read back.
	if (code == FieldFloat) {
		if ((fd->type & FieldBounded) && (float(value) < fd->floatmin || float(value) > fd->floatmax)) {
			SourceError(source, "value %lld out of range [%f, %f]", value, double(fd->floatmin), double(fd->floatmax));
			return 0;
		}
		float v = float(value);
		memcpy(p, &v, sizeof(v));
	}
	return 1;
}

int ReadChar(PrecompilerSource *source, const FieldDef *fd, void *p)
{
	ScriptToken token;
	if (!PC_ExpectAnyToken(source, &token))
		return 0;
	if (token.type == TokenLiteral) {
		StripSingleQuotes(token.string);
		*static_cast<char *>(p) = token.string[0];
		return 1;
	}
	// ReadNumber fetches its own first token, so this one goes back; a char field can thus be
	// given as a quoted character or as a number, sign included.
	PC_UnreadLastToken(source);
	return ReadNumber(source, fd, p);
}

int ReadString(PrecompilerSource *source, const FieldDef *, void *p)
{
	ScriptToken token;
	if (!PC_ExpectTokenType(source, TokenString, 0, &token))
		return 0;
	StripDoubleQuotes(token.string);
	char *field = static_cast<char *>(p);
	// Longer text is cut silently to 79 characters. strncpy adds no terminator in that case, hence
	// the explicit one; shorter text has the rest of the field filled with zeros.
	strncpy(field, token.string, MAX_STRINGFIELD - 1);
	field[MAX_STRINGFIELD - 1] = '\0';
	return 1;
}

// The bytes one element of a field takes in its record (0: not stored).
static int FieldElementSize(const FieldDef *fd)
{
	switch (fd->type & FieldTypeMask) {
	case FieldChar: return 1;
	case FieldInt: return int(sizeof(int));
	case FieldFloat: return int(sizeof(float));
	case FieldString: return MAX_STRINGFIELD;
	case FieldStruct: return fd->substruct ? fd->substruct->size : 0;
	default: return 0;
	}
}

// Reads "{ name value ... }" with the fields in whatever order the text has them. A field the text
// leaves out keeps what the record held, and a repeated one overwrites the earlier value. On
// failure, the fields stored so far stay changed, so a caller getting 0 has a partly filled
// record.
int ReadStructure(PrecompilerSource *source, const StructDef *def, char *structure)
{
	if (!PC_ExpectTokenString(source, "{"))
		return 0;
	for (;;) {
		ScriptToken token;
		if (!PC_ExpectAnyToken(source, &token))
			return 0;
		if (!strcmp(token.string, "}"))
			return 1;
		const FieldDef *fd = FindField(def->fields, token.string);
		if (!fd) {
			SourceError(source, "unknown structure field %s", token.string);
			return 0;
		}
		int num = 1;
		if (fd->type & FieldArray) {
			num = fd->maxarray;
			if (!PC_ExpectTokenString(source, "{"))
				return 0;
		}
		char *p = structure + fd->offset;
		while (num-- > 0) {
			// An array may close early. With maxarray 4, "{1,2,}" stores two elements, meets the
			// brace here and leaves the other two as they were; "{}" stores none.
			if ((fd->type & FieldArray) && PC_CheckTokenString(source, "}"))
				break;
			switch (fd->type & FieldTypeMask) {
			case FieldChar:
				if (!ReadChar(source, fd, p))
					return 0;
				break;
			case FieldInt:
			case FieldFloat:
				if (!ReadNumber(source, fd, p))
					return 0;
				break;
			case FieldString:
				if (!ReadString(source, fd, p))
					return 0;
				break;
			case FieldStruct:
				if (!fd->substruct) {
					SourceError(source, "BUG: no sub structure defined");
					return 0;
				}
				// The nested record reads its own braces. Recursion follows the tables' nesting,
				// so the text can't deepen it.
				if (!ReadStructure(source, fd->substruct, p))
					return 0;
				break;
			default:
				break;
			}
			// Nothing here checks p against the record's size; it stays inside only for a table
			// that FieldTableFits accepts.
			p += FieldElementSize(fd);
			if (fd->type & FieldArray) {
				if (!PC_ExpectAnyToken(source, &token))
					return 0;
				if (!strcmp(token.string, "}"))
					break;
				if (strcmp(token.string, ",")) {
					SourceError(source, "expected a comma, found %s", token.string);
					return 0;
				}
			}
		}
	}
}

int WriteIndent(FILE *fp, int indent)
{
	while (indent-- > 0) {
		if (fprintf(fp, "\t") < 0)
			return 0;
	}
	return 1;
}

// Prints six decimals, then cuts trailing zeros from the end: "1.500000" becomes "1.5" and
// "2.000000" becomes "2". Stopping at the point keeps the zeros of "100".
int WriteFloat(FILE *fp, float value)
{
	char buf[128];
	Com_sprintf(buf, int(sizeof(buf)), "%f", double(value));
	int l = int(strlen(buf));
	while (l-- > 1) {
		if (buf[l] != '0' && buf[l] != '.')
			break;
		if (buf[l] == '.') {
			buf[l] = '\0';
			break;
		}
		buf[l] = '\0';
	}
	return fprintf(fp, "%s", buf) >= 0;
}

int WriteStructWithIndent(FILE *fp, const StructDef *def, const char *structure, int indent)
{
	if (!WriteIndent(fp, indent) || fprintf(fp, "{\r\n") < 0)
		return 0;
	indent++;
	for (int i = 0; def->fields[i].name; i++) {
		const FieldDef *fd = &def->fields[i];
		if (!WriteIndent(fp, indent) || fprintf(fp, "%s\t", fd->name) < 0)
			return 0;
		const char *p = structure + fd->offset;
		int num = 1;
		if (fd->type & FieldArray) {
			num = fd->maxarray;
			if (fprintf(fp, "{") < 0)
				return 0;
		}
		// Arrays are written at their full maxarray length, including elements the text never set.
		while (num-- > 0) {
			switch (fd->type & FieldTypeMask) {
			case FieldChar:
				if (fprintf(fp, "%d", int(static_cast<signed char>(*p))) < 0)
					return 0;
				break;
			case FieldInt: {
				int v;
				memcpy(&v, p, sizeof(v));
				if (fprintf(fp, "%d", v) < 0)
					return 0;
				break;
			}
			case FieldFloat: {
				float v;
				memcpy(&v, p, sizeof(v));
				if (!WriteFloat(fp, v))
					return 0;
				break;
			}
			case FieldString:
				// The precision stops the read at 79 characters even if the field holds no
				// terminator.
				if (fprintf(fp, "\"%.*s\"", MAX_STRINGFIELD - 1, p) < 0)
					return 0;
				break;
			case FieldStruct:
				if (!fd->substruct || !WriteStructWithIndent(fp, fd->substruct, p, indent))
					return 0;
				break;
			default:
				break;
			}
			p += FieldElementSize(fd);
			if (fd->type & FieldArray) {
				// The loop condition has already lowered num, so it is 0 on the last element:
				// three elements give num 2, 1, 0 and the text "{1,2,3}".
				if (fprintf(fp, num > 0 ? "," : "}") < 0)
					return 0;
			}
		}
		if (fprintf(fp, "\r\n") < 0)
			return 0;
	}
	indent--;
	if (!WriteIndent(fp, indent) || fprintf(fp, "}\r\n") < 0)
		return 0;
	return 1;
}

int WriteStructure(FILE *fp, const StructDef *def, const char *structure) { return WriteStructWithIndent(fp, def, structure, 0); }

int FieldTableFits(const StructDef *def)
{
	for (int i = 0; def->fields[i].name; i++) {
		const FieldDef *fd = &def->fields[i];
		// A nested table is checked against its own size first; the test below then counts that
		// whole size for each element in the outer record.
		if ((fd->type & FieldTypeMask) == FieldStruct && (!fd->substruct || !FieldTableFits(fd->substruct)))
			return 0;
		long long count = (fd->type & FieldArray) ? fd->maxarray : 1;
		if (fd->offset < 0 || count < 1)
			return 0;
		// Computed in long long, so a large maxarray can't wrap around and seem to fit. In a
		// 160-byte record, a string at offset 76 ends at 156 and fits; an array of two would end
		// at 236 and fails.
		if (fd->offset + count * FieldElementSize(fd) > def->size)
			return 0;
	}
	return 1;
}
