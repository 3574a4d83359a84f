// Records by field tables: a fixed-layout record filled from a block of
// bot-file text (and written back) by a table naming each field, where it
// lies and what type it has.
#pragma once

#include "botlib/l_precomp.h"

enum FieldType : int {
	FieldChar = 1,
	FieldInt = 2,
	FieldFloat = 3,
	FieldString = 4,
	FieldStruct = 6,
	FieldTypeMask = 0xFF,
	FieldArray = 0x100,
	FieldBounded = 0x200,
	FieldUnsigned = 0x400,
};

constexpr int MAX_STRINGFIELD = 80;

struct StructDef;

struct FieldDef {
	const char *name;
	int offset;
	int type;
	int maxarray;
	float floatmin, floatmax;
	const StructDef *substruct;
};

struct StructDef {
	int size;
	const FieldDef *fields;
};

int ReadStructure(PrecompilerSource *source, const StructDef *def, char *structure);
int ReadNumber(PrecompilerSource *source, const FieldDef *fd, void *p);
int ReadChar(PrecompilerSource *source, const FieldDef *fd, void *p);
int ReadString(PrecompilerSource *source, const FieldDef *fd, void *p);
const FieldDef *FindField(const FieldDef *defs, const char *name);
int WriteStructure(FILE *fp, const StructDef *def, const char *structure);
int WriteStructWithIndent(FILE *fp, const StructDef *def, const char *structure, int indent);
int WriteIndent(FILE *fp, int indent);
int WriteFloat(FILE *fp, float value);
// 1 when every field of the table (and of its nested tables) lies inside
// its record: what a table must hold before the reader writes through it.
int FieldTableFits(const StructDef *def);
