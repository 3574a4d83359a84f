// Records by field tables: text to record bytes, the refusals with their
// messages, the writer's text, and the table check.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

#include "botlib/l_struct.h"
#include "botlib_harness.h"
#include "support/test_support.h"

using namespace botlib_harness;

namespace {

// The nested record, reached through the sub and subs fields of Rec by way of subStruct. Offsets
// in subFields count from the start of a Sub, not from the Rec around it.
struct Sub {
	int a;
	float b;
};

struct Rec {
	// Char fields are signed bytes; plain char is unsigned on PowerPC.
	signed char c;
	// Holds 0 to 255 in a signed byte: 200 is stored with the bits of -56, so the check casts to
	// unsigned char before comparing.
	signed char uc;
	int i;
	int ui;
	// The table bounds this by -5 and 10.9; the upper bound loses its fraction, so 10 is accepted
	// and 11 is refused with "[-5, 10]".
	int bi;
	float f;
	float bf;
	char s[MAX_STRINGFIELD];
	// The count 3 in the table is a maximum, not a demand: { 1, 2 } is accepted and the third
	// element keeps what it held.
	int arr[3];
	Sub sub;
	Sub subs[2];
	int odd;
	int wide;
};

// The entry with a null name ends the table. No count stands beside it, so new fields must go
// above that entry.
const FieldDef subFields[] = {
	{"a", offsetof(Sub, a), FieldInt, 0, 0, 0, nullptr},
	{"b", offsetof(Sub, b), FieldFloat, 0, 0, 0, nullptr},
	{nullptr, 0, 0, 0, 0, 0, nullptr},
};
const StructDef subStruct = {int(sizeof(Sub)), subFields};

// Text picks fields by name, not by their order here: i may follow arr, a field may be left out,
// and { i 1 i 2 } leaves 2.
const FieldDef recFields[] = {
	{"c", offsetof(Rec, c), FieldChar, 0, 0, 0, nullptr},
	{"uc", offsetof(Rec, uc), FieldChar | FieldUnsigned, 0, 0, 0, nullptr},
	{"i", offsetof(Rec, i), FieldInt, 0, 0, 0, nullptr},
	{"ui", offsetof(Rec, ui), FieldInt | FieldUnsigned, 0, 0, 0, nullptr},
	{"bi", offsetof(Rec, bi), FieldInt | FieldBounded, 0, -5, 10.9f, nullptr},
	{"f", offsetof(Rec, f), FieldFloat, 0, 0, 0, nullptr},
	{"bf", offsetof(Rec, bf), FieldFloat | FieldBounded, 0, 0, 1, nullptr},
	{"s", offsetof(Rec, s), FieldString, 0, 0, 0, nullptr},
	{"arr", offsetof(Rec, arr), FieldInt | FieldArray, 3, 0, 0, nullptr},
	{"sub", offsetof(Rec, sub), FieldStruct, 0, 0, 0, &subStruct},
	{"subs", offsetof(Rec, subs), FieldStruct | FieldArray, 2, 0, 0, &subStruct},
	{"odd", offsetof(Rec, odd), 5, 0, 0, 0, nullptr},
	// Bounds far past the type's range leave the type's range.
	{"wide", offsetof(Rec, wide), FieldInt | FieldBounded, 0, -1e30f, 1e30f, nullptr},
	{nullptr, 0, 0, 0, 0, 0, nullptr},
};
const StructDef recStruct = {int(sizeof(Rec)), recFields};

// One text with its expected outcome. Refusal rows carry result 0 and a null check, so what a
// refused text leaves in the record is not tested.
struct StructCase {
	const char *name;
	std::string text;
	int result;
	std::string message;  // "" for none; else the text after "file r, line N: "
	void (*check)(const Rec &r);
};

} // namespace

TEST_F(BotLibTest, ReadStructureTable)
{
	const StructCase cases[] = {
		{"empty braces", "{ }", 1, "", [](const Rec &r) { EXPECT_EQ(r.i, 0x5a5a5a5a); }},
		{"every kind", "{ c 'a' uc 200 i -32768 ui 65535 bi 10 f 3 bf 0.5 s \"text\" sub { a 7 b -1.5 } }", 1, "",
			[](const Rec &r) {
				EXPECT_EQ(r.c, 'a');
				EXPECT_EQ(static_cast<unsigned char>(r.uc), 200);
				EXPECT_EQ(r.i, -32768);
				EXPECT_EQ(r.ui, 65535);
				EXPECT_EQ(r.bi, 10);
				// The text gives 3 without a point: an integer token is accepted for a float
				// field.
				EXPECT_EQ(r.f, 3.0f);
				EXPECT_EQ(r.bf, 0.5f);
				EXPECT_STREQ(r.s, "text");
				EXPECT_EQ(r.sub.a, 7);
				EXPECT_EQ(r.sub.b, -1.5f);
			}},
		{"char by number", "{ c 65 }", 1, "", [](const Rec &r) { EXPECT_EQ(r.c, 'A'); }},
		{"minus apart from its number", "{ i - 12 }", 1, "", [](const Rec &r) { EXPECT_EQ(r.i, -12); }},
		{"short array", "{ arr { 1, 2 } }", 1, "", [](const Rec &r) { EXPECT_EQ(r.arr[0], 1); EXPECT_EQ(r.arr[1], 2); EXPECT_EQ(r.arr[2], 0x5a5a5a5a); }},
		{"empty array", "{ arr { } }", 1, "", [](const Rec &r) { EXPECT_EQ(r.arr[0], 0x5a5a5a5a); }},
		{"full array", "{ arr { 1, 2, 3 } i 4 }", 1, "", [](const Rec &r) { EXPECT_EQ(r.arr[2], 3); EXPECT_EQ(r.i, 4); }},
		{"trailing comma ends the record", "{ arr { 1, 2, 3, } i 4 }", 1, "", [](const Rec &r) { EXPECT_EQ(r.i, 0x5a5a5a5a); }},
		{"array of records", "{ subs { { a 1 }, { a 2 b 0.25 } } }", 1, "", [](const Rec &r) { EXPECT_EQ(r.subs[1].a, 2); EXPECT_EQ(r.subs[1].b, 0.25f); }},
		{"named twice", "{ i 1 i 2 }", 1, "", [](const Rec &r) { EXPECT_EQ(r.i, 2); }},
		{"long string cut", "{ s \"" + std::string(100, 'x') + "\" }", 1, "", [](const Rec &r) { EXPECT_EQ(std::string(r.s), std::string(79, 'x')); }},
		{"two minus signs", "{ i - - 1 }", 0, "expected number, found -", nullptr},
		{"unsigned given a minus", "{ ui -1 }", 0, "expected unsigned value, found -", nullptr},
		{"int out of range", "{ i 40000 }", 0, "value 40000 out of range [-32768, 32767]", nullptr},
		{"unsigned 32-bit all ones", "{ ui 4294967295 }", 0, "value 4294967295 out of range [0, 65535]", nullptr},
		{"negated all ones", "{ i -4294967295 }", 0, "value -4294967295 out of range [-32768, 32767]", nullptr},
		{"bounded int", "{ bi 11 }", 0, "value 11 out of range [-5, 10]", nullptr},
		{"bounds past the type", "{ wide -32768 }", 1, "", [](const Rec &r) { EXPECT_EQ(r.wide, -32768); }},
		{"bounds past the type keep its range", "{ wide 40000 }", 0, "value 40000 out of range [-32768, 32767]", nullptr},
		{"char out of range", "{ c 300 }", 0, "value 300 out of range [-128, 127]", nullptr},
		{"float for an int", "{ i 3.5 }", 0, "unexpected float", nullptr},
		{"bounded float", "{ bf 1.5 }", 0, "float out of range [0.000000, 1.000000]", nullptr},
		{"bounded float by an integer", "{ bf 2 }", 0, "value 2 out of range [0.000000, 1.000000]", nullptr},
		{"punctuation value", "{ i + }", 0, "unexpected punctuation +", nullptr},
		{"name value", "{ i x }", 0, "expected number, found x", nullptr},
		{"unknown field", "{ zz 1 }", 0, "unknown structure field zz", nullptr},
		{"unknown type consumes nothing", "{ odd 1 }", 0, "unknown structure field 1", nullptr},
		{"no comma", "{ arr { 1 2 } }", 0, "expected a comma, found 2", nullptr},
		{"string wanted", "{ s 12 }", 0, "expected a string, found 12", nullptr},
		{"no brace", "i 1", 0, "expected {, found i", nullptr},
		{"cut short", "{ i", 0, "couldn't read expected token", nullptr},
	};
	for (const StructCase &c : cases) {
		SCOPED_TRACE(c.name);
		// Messages gather in the harness; without clearing, an earlier case's message would be
		// counted as this one's.
		Harness().prints.clear();
		Rec rec;
		// Fills each byte with 0x5a, so an int the reader leaves alone reads 0x5a5a5a5a. A zero
		// fill could not tell an untouched element from one set to 0.
		memset(&rec, 0x5a, sizeof(rec));
		PrecompilerSource *source = LoadSourceMemory(c.text.data(), int(c.text.size()), "r");
		EXPECT_EQ(ReadStructure(source, &recStruct, reinterpret_cast<char *>(&rec)), c.result);
		FreeSource(source);
		std::string printed = Printed();
		if (c.message.empty()) {
			EXPECT_EQ(printed, "");
		} else {
			EXPECT_EQ(printed, "file r, line 1: " + c.message + "\n");
		}
		if (c.check)
			c.check(rec);
	}
}

TEST_F(BotLibTest, WriterTextReadsBack)
{
	// Members not set below stay zero, which lies inside the bounds of bi, bf and wide, so the
	// reader accepts them later.
	Rec rec{};
	rec.c = -3;
	rec.i = 42;
	rec.f = 1.5f;
	rec.bf = 0.25f;
	strcpy(rec.s, "name");
	rec.arr[0] = 1;
	rec.arr[2] = 3;
	rec.sub = {5, -0.25f};
	rec.subs[1] = {6, 100};
	std::string dir = test_support::MakeTempDir("botstruct");
	std::string path = dir + "/rec.c";
	// Binary mode keeps the C library from translating line ends, so each \r\n looked for below
	// comes from the writer itself.
	FILE *fp = fopen(path.c_str(), "wb");
	ASSERT_NE(fp, nullptr);
	ASSERT_EQ(WriteStructure(fp, &recStruct, reinterpret_cast<const char *>(&rec)), 1);
	// Closing flushes the buffered text; reading the path earlier could see a short or empty file.
	fclose(fp);
	std::string text = test_support::ReadText(path);
	EXPECT_NE(text.find("\tf\t1.5\r\n"), std::string::npos) << text;
	EXPECT_NE(text.find("\tc\t-3\r\n"), std::string::npos);
	EXPECT_NE(text.find("\tarr\t{1,0,3}\r\n"), std::string::npos);
	EXPECT_NE(text.find("\ts\t\"name\"\r\n"), std::string::npos);
	EXPECT_NE(text.find("\t\tb\t-0.25\r\n"), std::string::npos);
	// A whole float drops its fraction but keeps its own zeros: 100, neither 100.000000 nor 1. It
	// then reads back as an integer token for a float field.
	EXPECT_NE(text.find("\t\tb\t100\r\n"), std::string::npos);
	EXPECT_EQ(text.substr(0, 3), "{\r\n");

	// The field of unknown type is written as nothing; drop it to read back.
	size_t odd = text.find("\todd\t");
	ASSERT_NE(odd, std::string::npos);
	// The inner find gives the position of \r; adding 2 takes in the \r\n and subtracting odd
	// turns that end into a length, so the next line keeps its leading tab.
	text.erase(odd, text.find("\r\n", odd) + 2 - odd);
	Rec back;
	memset(&back, 0, sizeof(back));
	PrecompilerSource *source = LoadSourceMemory(text.data(), int(text.size()), "r");
	EXPECT_EQ(ReadStructure(source, &recStruct, reinterpret_cast<char *>(&back)), 1) << Printed();
	FreeSource(source);
	EXPECT_EQ(back.c, -3);
	EXPECT_EQ(back.f, 1.5f);
	EXPECT_EQ(back.subs[1].b, 100.0f);
	EXPECT_STREQ(back.s, "name");
	std::filesystem::remove_all(dir);
}

TEST(BotLibStruct, FieldTablesLieInsideTheirRecords)
{
	EXPECT_EQ(FieldTableFits(&recStruct), 1);
	EXPECT_EQ(FieldTableFits(&subStruct), 1);
	// With 4-byte ints, 30 elements take 120 bytes, but only 44 remain from arr to the end of Rec,
	// so the table is refused.
	const FieldDef past[] = {
		{"arr", offsetof(Rec, arr), FieldInt | FieldArray, 30, 0, 0, nullptr},
		{nullptr, 0, 0, 0, 0, 0, nullptr},
	};
	const StructDef pastStruct = {int(sizeof(Rec)), past};
	EXPECT_EQ(FieldTableFits(&pastStruct), 0);
	// A struct field with no table for its contents is refused; offset 0 keeps its position from
	// being the cause.
	const FieldDef noSub[] = {
		{"sub", 0, FieldStruct, 0, 0, 0, nullptr},
		{nullptr, 0, 0, 0, 0, 0, nullptr},
	};
	const StructDef noSubStruct = {int(sizeof(Rec)), noSub};
	EXPECT_EQ(FieldTableFits(&noSubStruct), 0);
}
