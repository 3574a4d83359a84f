// Seeded random and mutated bot files through the lexer, the precompiler and
// the record reader: every run ends (no hang, no crash) and gives back every
// token copy and zone block it took. KVJW_FUZZ_SCALE and KVJW_FUZZ_SEED
// make longer hunts by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "botlib/l_struct.h"
#include "botlib_harness.h"
#include "support/test_support.h"

using namespace botlib_harness;

namespace {

// Pieces a bot file is made of, good and bad.
const char *const kPieces[] = {
	"#define A 1\n", "#define F(x, y) x ## y\n", "#define S(x) #x\n", "#undef A\n", "#if A\n", "#ifdef F\n", "#ifndef Q\n",
	"#elif 0\n", "#else\n", "#endif\n", "#eval 1 + 2 * (3 - 4)\n", "#evalfloat 1 / 3\n", "$evalint(7 % 3)", "$evalfloat(2.5)",
	"#include \"nothere.c\"\n", "#include \"inc.c\"\n", "#pragma x\n", "#error e\n", "F(a, b) ", "S(q r) ", "F(1, ", "A ", "{ ", "} ", ", ",
	"\"str\" ", "\"joined\" \"more\" ", "'c' ", "0x1fU ", "0b101 ", "017 ", "1.25 ", "-3 ", "99999999999 ", "name ",
	"// comment\n", "/* block */ ", "/* open ", "\"open ", "\\\n", "\\x41 ", ">>= ", "-> ", "@ ", "\n",
	"i 5 ", "f 0.5 ", "s \"text\" ", "arr { 1, 2 } ", "sub { a 1 b 2 } ",
	"#if defined(A) || !defined F\n", "#include <inc.c>\n", "$evalint(", "#define R R R\n", "#define C1 C2\n#define C2 C1\n",
	"C1 ", "#define ", "#undef\n", "\"\\x41\\101\" ", "#if 1 ? 2 : 3\n", "#eval -2147483647 - 1\n", "G(", "#define G(a) (a) a\n",
	"#define H(a, ...) a\n", "H(1, 2, 3) ", "#define M(a, b) a ## b\n", "M(x, 1) ", "M(\"s\", \"t\") ", "M(, ) ",
};

struct Sub {
	int a;
	float b;
};
// Its field names are those used by the record pieces in kPieces, so random text can get past the
// name lookup and into the value readers.
struct Rec {
	int i;
	float f;
	char s[MAX_STRINGFIELD];
	int arr[3];
	Sub sub;
};
const FieldDef subFields[] = {
	{"a", offsetof(Sub, a), FieldInt, 0, 0, 0, nullptr},
	{"b", offsetof(Sub, b), FieldFloat, 0, 0, 0, nullptr},
	{nullptr, 0, 0, 0, 0, 0, nullptr},
};
const StructDef subStruct = {int(sizeof(Sub)), subFields};
// The bounds on f let the pieces reach both outcomes: 0.5 is in range, 1.25 is not.
const FieldDef recFields[] = {
	{"i", offsetof(Rec, i), FieldInt, 0, 0, 0, nullptr},
	{"f", offsetof(Rec, f), FieldFloat | FieldBounded, 0, -1, 1, nullptr},
	{"s", offsetof(Rec, s), FieldString, 0, 0, 0, nullptr},
	{"arr", offsetof(Rec, arr), FieldInt | FieldArray, 3, 0, 0, nullptr},
	{"sub", offsetof(Rec, sub), FieldStruct, 0, 0, 0, &subStruct},
	{nullptr, 0, 0, 0, 0, 0, nullptr},
};
const StructDef recStruct = {int(sizeof(Rec)), recFields};

// Joins 0 to 59 pieces, so an empty file is among the inputs. Pieces are drawn independently,
// which leaves conditionals, strings and macro calls unmatched.
std::string RandomFile(std::mt19937 &rng)
{
	std::string text;
	int pieces = int(rng() % 60);
	for (int i = 0; i < pieces; i++)
		text += kPieces[rng() % (sizeof(kPieces) / sizeof(kPieces[0]))];
	return text;
}

// Byte flips, cuts, doublings and stray bytes of every value.
void Mutate(std::string &text, std::mt19937 &rng)
{
	int edits = 1 + int(rng() % 8);
	// An erase can empty the text, and a remainder by a size of zero is undefined, so emptiness is
	// checked before each edit.
	for (int e = 0; e < edits && !text.empty(); e++) {
		size_t at = rng() % text.size();
		switch (rng() % 4) {
		case 0: text[at] = char(rng() & 0xff); break;
		case 1: text.erase(at, rng() % 16); break;
		// Doubles up to 31 bytes; substr makes its own copy first, so the insert does not read
		// from the string it is shifting.
		case 2: text.insert(at, text.substr(at, rng() % 32)); break;
		default: text.insert(at, 1, char(rng() & 0xff)); break;
		}
	}
}

// Loads the text afresh for each of the three readers, since each consumes its input, and frees it
// before the next, so the caller can compare the counts on return.
void RunAll(const std::string &text)
{
	Script *script = LoadScriptMemory(text.data(), int(text.size()), "fuzz");
	ASSERT_NE(script, nullptr);
	ScriptToken token;
	// The cap ends the loop even if the tokens would not.
	for (int n = 0; n < 100000 && PS_ReadToken(script, &token); n++) {
	}
	FreeScript(script);

	PrecompilerSource *source = LoadSourceMemory(text.data(), int(text.size()), "fuzz");
	ASSERT_NE(source, nullptr);
	for (int n = 0; n < 100000 && PC_ReadToken(source, &token); n++) {
	}
	FreeSource(source);

	source = LoadSourceMemory(text.data(), int(text.size()), "fuzz");
	Rec rec{};
	// The result is ignored, as a refusal is a valid end here; FreeSource has to follow either
	// way.
	ReadStructure(source, &recStruct, reinterpret_cast<char *>(&rec));
	FreeSource(source);
}

} // namespace

TEST_F(BotLibTest, RandomAndMutatedBotFilesEndCleanly)
{
	// Includes reach the engine's files: an empty game of its own.
	std::string base = test_support::MakeTempDir("botfuzz");
	test_support::WriteText(base + "/botgame/default.cfg", "// defaults\n");
	// This file exists and nothere.c does not, so the pieces cover both outcomes of an include. It
	// ends right after a macro name, with no newline.
	test_support::WriteText(base + "/botgame/inc.c", "#define INC 1\nINC");
	test_support::StartFileSystem(base, base, "botgame");
	// One generator feeds all rounds, so a round's text depends on the draws before it: an added
	// draw or piece changes the later texts for the same seed.
	std::mt19937 rng(test_support::FuzzSeed(35));
	int rounds = test_support::FuzzRounds(300);
	// Both baselines are taken after the file system starts, so what it allocated is not counted
	// as lost.
	int tokensBefore = numtokens;
	int zoneBefore = Z_AvailableMemory();
	for (int round = 0; round < rounds; round++) {
		std::string text = RandomFile(rng);
		if (round % 2)
			Mutate(text, rng);
		SCOPED_TRACE(text);
		RunAll(text);
		// Compared after each round, so the first loss stops the test with the text that caused it
		// in the trace.
		ASSERT_EQ(numtokens, tokensBefore);
		ASSERT_EQ(Z_AvailableMemory(), zoneBefore);
	}
	std::filesystem::remove_all(base);
}
