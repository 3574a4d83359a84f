// The precompiler: source text to the tokens it hands out or the message it
// stops with; directives, macros, expressions, the limits hostile text runs
// into, and the source handles of the game modules.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <string>

#include "botlib/l_precomp.h"
#include "botlib_harness.h"
#include "support/test_support.h"

using namespace botlib_harness;

namespace {

// Feeds source text to the precompiler and compares the tokens and messages that come out. Most
// cases go through Precompile, which loads a text from memory under the name s, reads it until a
// read returns 0, and frees it. PrecompilerFiles adds a file system for includes and source
// handles. Besides the results, many tests compare free zone space, live blocks or token copies
// before and after, so that failed reads are held to the same clean-up as complete ones.
struct Read {
	std::string tokens;   // texts joined by one blank, up to the end or a failure
	std::string printed;
};

// Reads a source made from `text` to its end (or its first failure).
Read Precompile(const std::string &text)
{
	Read out;
	// Earlier messages are dropped so that printed holds those of this source alone.
	Harness().prints.clear();
	PrecompilerSource *source = LoadSourceMemory(text.data(), int(text.size()), "s");
	ScriptToken token;
	int count = 0;
	// A read answers 0 both at the end and on a failure, so only the printed text tells the two
	// apart.
	while (PC_ReadToken(source, &token)) {
		if (!out.tokens.empty())
			out.tokens += ' ';
		out.tokens += token.string;
		// Bounds the loop in case a source never comes to its end.
		if (++count > 200000)
			break;
	}
	FreeSource(source);
	// Taken after the source is freed, so that anything said while freeing is part of the result
	// too.
	out.printed = Printed();
	return out;
}

std::string Repeat(const std::string &s, int n)
{
	std::string out;
	for (int i = 0; i < n; i++)
		out += s;
	return out;
}

// Both strings are compared in full. An empty printed therefore means that the source must be read
// without a single message.
struct PreCase {
	const char *name;
	std::string text;
	std::string tokens;
	std::string printed;
};

#define E(msg) "file s, line 1: " msg "\n"
// Said once the next line is read: the counter is ahead.
#define E2(msg) "file s, line 2: " msg "\n"

const std::vector<PreCase> &PreCases()
{
	// Some results need working out. A negative value comes back as two tokens, so 2 - 5 gives "-
	// 3". Floats keep two decimals, so 1 / 8 gives 0.12. An #if works in integers, so dividing by
	// 0.5 divides by 0. In the row with many strings E4 holds 4, E16 16, E256 64 and E4K 1024
	// strings, and 100 uses make 102400. In the last row 600 and 600 characters exceed the token
	// limit of 1024.
	static const std::vector<PreCase> cases = {
		{"plain", "a 1 \"s\"", "a 1 \"s\"", ""},
		{"define and undef", "#define A 1\nA\n#undef A\nA", "1 A", ""},
		{"parameters", "#define F(x, y) x + y\nF(1, 2)", "1 + 2", ""},
		{"too few arguments", "#define F(x, y) x + y\nF(1)", "1 +", "file s, line 2: too few define parms\n"},
		{"too many arguments", "#define F(x) x\nF(1, 2) z", "", "file s, line 2: define F has too many parms\n"},
		{"inner parentheses stay in an argument", "#define F(a, b) [a|b]\nF((1, 2), 3)", "[ ( 1 , 2 ) | 3 ]", ""},
		{"stringize", "#define S(x) #x\nS(a b)", "\"ab\"", ""},
		{"stringize without parameter", "#define S(x) # y x\nS(1)", "y 1", "file s, line 2: stringizing operator without define parameter\n"},
		{"merge", "#define M(a, b) a ## b\nM(foo, 12)", "foo12", ""},
		{"merge chain", "#define M(a, b, c) a ## b ## c\nM(x, y, z)", "xyz", ""},
		{"merge refused", "#define M(a, b) a ## b\nM(1, foo)", "", "file s, line 2: can't merge 1 with foo\n"},
		{"empty expansion fails quietly", "#define E\nE x", "", ""},
		{"empty argument expansion fails quietly", "#define G(a) a\nG() x", "", "file s, line 2: too few define parms\n"},
		{"blank before parenthesis", "#define A (x)\nA", "( x )", ""},
		{"self reference removed", "#define X X + 1\nX", "+ 1", E("recursive define (removed recursion)")},
		{"if and elif both taken", "#if 1\na\n#elif 1\nb\n#endif", "a b", ""},
		{"if elif else", "#if 1\na\n#elif 0\nb\n#else\nc\n#endif", "a c", ""},
		{"skipped string", "#if 0\n\"s\"\n#endif\nx", "x", ""},
		{"ifdef", "#define D\n#ifdef D\na\n#endif\n#ifndef D\nb\n#endif", "a", ""},
		{"ifdef without name", "#ifdef\nx", "", E2("#ifdef without name")},
		{"ifdef of a number", "#ifdef 1\n", "", E("expected name after #ifdef, found 1")},
		{"define without name", "#define\nx", "", E2("#define without name")},
		{"undef without name", "#undef\nx", "", E2("undef without name")},
		{"undef of a number", "#undef 1", "", E("expected name, found 1")},
		{"undef of an unknown name", "#undef Q\nx", "x", ""},
		{"misplaced endif", "#endif", "", E("misplaced #endif")},
		{"else after else", "#if 0\n#else\n#else\n#endif", "", "file s, line 3: #else after #else\n"},
		{"missing endif", "#if 1\na", "a", "file s, line 2: missing #endif\n"},
		{"pragma", "#pragma once\nx", "x", E("#pragma directive not supported")},
		{"line", "#line 5\nx", "", E("#line directive not supported")},
		{"error", "#error stop\nx", "", E("#error directive: stop")},
		{"unknown directive", "#frob\nx", "", E("unknown precompiler directive frob")},
		{"hash alone at the end of a line", "#\nx", "", "file s, line 2: found # at end of line\n"},
		{"hash alone at the end", "#", "", E("found # without name")},
		{"dollar alone at the end of a line", "$\nx", "", E2("found $ at end of line")},
		{"dollar alone at the end", "a $", "a", E("found $ without name")},
		{"unknown dollar directive", "$frob x", "", E("unknown precompiler directive frob")},
		{"redefinition", "#define A 1\n#define A 2\nA", "2", "file s, line 2: redefinition of A\n"},
		{"two same parameters", "#define G(a, a) a", "", E("two the same define parameters")},
		{"parameters not separated", "#define H(a b) a", "", E("define not terminated")},
		// The empty-list check reads directives: one there that undefines
		// or redefines the name must not free the define being built.
		{"undef inside its own parameter list", "#define F(#undef F\n) x\nF", "x", ""},
		{"define inside its own parameter list", "#define F(#define F 1\n) x\nF", "x", ""},
		{"misplaced merge", "#define M ## a", "", E("define with misplaced ##")},
		{"strings join through a macro", "#define B \"b\"\nx \"a\" B", "x \"ab\"", ""},
		{"hundred thousand strings from a macro", "#define E4 \"\" \"\" \"\" \"\"\n#define E16 E4 E4 E4 E4\n#define E256 E16 E16 E16 E16\n"
			"#define E4K E256 E256 E256 E256 E256 E256 E256 E256 E256 E256 E256 E256 E256 E256 E256 E256\n" + Repeat("E4K ", 100), "\"\"", ""},
		{"arithmetic", "#if 1 + 2 * 3 == 7 && (1 + 2) * 3 == 9 && 10 - 2 - 3 == 5\nyes\n#endif", "yes", ""},
		{"minus", "#if -1 < 0 && 1 - -1 == 2\nyes\n#endif", "yes", ""},
		{"minus before parenthesis", "#if - (1)\n#endif", "", E2("misplaced minus sign in #if/#elif")},
		{"defined", "#define X\n#if defined(X) && !defined Y\nyes\n#endif", "yes", ""},
		{"undefined name", "#if X\n#endif", "", E("can't evaluate X, not defined")},
		{"divide by zero", "#if 1 / 0\n#endif", "", E2("divide by zero in #if/#elif")},
		{"divide by a fraction", "#if 1 / 0.5\n#endif", "", E2("divide by zero in #if/#elif")},
		{"both sides evaluated", "#if 0 && 1 / 0\n#endif", "", E2("divide by zero in #if/#elif")},
		{"remainder by zero", "#if 1 % 0\n#endif", "", E2("divide by zero in #if/#elif")},
		{"conditional", "#eval 1 ? 2 : 3\n#eval 0 ? 2 : 3\n#eval 1 ? 2", "2 3 2", ""},
		{"nested conditional", "#if 1 ? 2 ? 3 : 4 : 5\n#endif", "", E2("? after ? in #if/#elif")},
		{"float condition", "#if 2.5\nyes\n#endif", "yes", ""},
		{"eval", "#evalfloat 1 / 4\n#eval 2 - 5", "0.25 - 3", ""},
		{"float modulo", "#evalfloat 7 % 2", "", E("illigal operator % on floating point operands")},
		{"lowest int over minus one", "#eval (-2147483647 - 1) / -1\n#eval (-2147483647 - 1) % -1", "- 2147483648 0", ""},
		{"wrapping", "#eval 2147483647 + 1\n#eval 1 << 40\n#eval -8 >> 1", "- 2147483648 0 - 4", ""},
		{"dollar", "$evalint(3 * (2 + 1)) x", "9 x", ""},
		{"dollar float", "$evalfloat(1 / 8)", "0.12", ""},
		{"dollar without parenthesis", "$evalint 3", "", E("no leading ( after $evalint/$evalfloat")},
		{"trailing operator", "#if 1 +\n#endif", "", E2("trailing operator in #if/#elif")},
		{"too many closing", "#if 1)\n#endif", "", E2("too many ) in #if/#elsif")},
		{"too many opening", "#if (1\n#endif", "", E2("too many ( in #if/#elif")},
		{"string in expression", "#if \"a\"\n#endif", "", E("can't evaluate \"a\"")},
		{"operator after operator", "#if 1 * * 2\n#endif", "", E2("operator * after operator in #if/#elif")},
		{"increment goes on", "#eval 1 ++ 2", "1", E("++ or -- used in #if/#elif")},
		{"no value", "#if\n#endif", "", E2("no value after #if/#elif")},
		{"joined strings too long", "#define B \"" + std::string(600, 'b') + "\"\nx \"" + std::string(600, 'a') + "\" B", "x",
			"file s, line 2: string longer than MAX_TOKEN 1024\n"},
	};
	return cases;
}

} // namespace

TEST_F(BotLibTest, PrecompilerTable)
{
	for (const PreCase &c : PreCases()) {
		SCOPED_TRACE(c.name);
		// numtokens is a global count of token copies, so a difference after the read points at
		// copies that were not freed.
		int tokensBefore = numtokens;
		Read got = Precompile(c.text);
		EXPECT_EQ(got.tokens, c.tokens);
		EXPECT_EQ(got.printed, c.printed);
		EXPECT_EQ(numtokens, tokensBefore) << "token copies left behind";
	}
}

// Hostile sources fail with their message, quickly, holding nothing after.
TEST_F(BotLibTest, PrecompilerLimits)
{
	struct Case {
		const char *name;
		std::string text;
		std::string message;
	} cases[] = {
		{"100000 nested ifs", Repeat("#if 1\n", 100000), "more than 256 conditionals open\n"},
		{"define cycle", "#define A B\n#define B A\nA", "file s, line 3: more than 4096 define expansions at A\n"},
		{"doubling define", [] {
			std::string t = "#define D0 x\n";
			for (int i = 1; i <= 40; i++)
				t += "#define D" + std::to_string(i) + " D" + std::to_string(i - 1) + " D" + std::to_string(i - 1) + "\n";
			return t + "D40";
		}(), "file s, line 42: more than 4096 define expansions at D"},
		{"2000-digit hex", "0x" + std::string(2000, 'f'), "file s, line 1: hexadecimal number longer than MAX_TOKEN = 1024\n"},
		// Define bodies are kept copies: a huge one runs into the floor the
		// copies leave free, and stops there instead of ending the engine.
		{"token space", "#define BIG " + Repeat("x ", 30000) + "\nBIG", "file s, line 1: out of token space\n"},
		{"merge past a token", "#define M(a, b) a ## b\nM(" + std::string(600, 'a') + ", " + std::string(600, 'b') + ")",
			"can't merge "},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		int zoneBefore = Z_AvailableMemory();
		// The time covers loading, reading and freeing. Five seconds is a loose bound that only
		// runaway work should pass.
		auto start = std::chrono::steady_clock::now();
		Read got = Precompile(c.text);
		double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		EXPECT_LT(seconds, 5.0);
		// Searches instead of comparing, because several of the expected messages are only the
		// fixed part of a longer line.
		EXPECT_NE(got.printed.find(c.message), std::string::npos) << got.printed.substr(0, 400);
		// The free space must return to the exact figure, even though the read was cut off in the
		// middle.
		EXPECT_EQ(Z_AvailableMemory(), zoneBefore);
	}
}

// Gives precompiler tests a game folder for includes and handles. Its TearDown first frees handles
// and global defines, because neither belongs to a single source and both would still hold zone
// blocks when BotLibTest::TearDown counts them.
class PrecompilerFiles : public BotLibTest {
protected:
	void SetUp() override
	{
		BotLibTest::SetUp();
		base = test_support::MakeTempDir("botprecomp");
		test_support::WriteText(base + "/botgame/default.cfg", "// defaults\n");
		test_support::StartFileSystem(base, base, "botgame");
	}
	void TearDown() override
	{
		// Handles run from 1 to 63. Freeing one that is not open just answers 0, so a test need
		// not close its own.
		for (int h = 1; h < 64; h++)
			PC_FreeSourceHandle(h);
		PC_RemoveAllGlobalDefines();
		PS_SetBaseFolder("");
		BotLibTest::TearDown();
		std::filesystem::remove_all(base);
	}
	void Write(const std::string &name, const std::string &text) { test_support::WriteText(base + "/botgame/" + name, text); }
	std::string base;
};

TEST_F(PrecompilerFiles, IncludesFollowAndRecursionIsCaught)
{
	Write("main.c", "#include \"inc.c\"\nafter\n#include \"main.c\"\nend");
	// The last #if is left open on purpose. It is reported when inc.c ends and must not affect
	// main.c, whose next token is still read.
	Write("inc.c", "#ifdef X\n#endif\n#if 1\ninside");
	PrecompilerSource *source = LoadSourceFile("main.c");
	ASSERT_NE(source, nullptr);
	std::string text;
	ScriptToken token;
	while (PC_ReadToken(source, &token))
		text += std::string(token.string) + " ";
	FreeSource(source);
	// The refused include of main.c does not stop the read either, so the token behind it arrives.
	EXPECT_EQ(text, "inside after end ");
	EXPECT_EQ(Printed(), "file inc.c, line 4: missing #endif\nfile main.c, line 3: main.c recursively included\n");
}

TEST_F(PrecompilerFiles, SelfIncludesUnderOtherSpellingsAndDeepChainsEnd)
{
	struct Case {
		const char *name;
		const char *top;
		std::string message;
	} cases[] = {
		{"self include, three spellings", "a.c", "./a.c recursively included"},
		{"chain of 40 files", "f0.c", "more than 32 nested includes at f33.c"},
		{"1100 includes one after another", "many.c", "file many.c, line 1024: more than 1024 files included"},
	};
	Write("empty.c", "");
	Write("many.c", Repeat("#include \"empty.c\"\n", 1100));
	// Each line names the same file in another way, with a doubled slash and with backslashes, so
	// a plain comparison of names would miss it.
	Write("a.c", "#include \"./a.c\"\n#include \".//a.c\"\n#include \".\\\\a.c\"\nx");
	// f0.c is the top file, so f1.c to f32.c are the 32 nested includes allowed and f33.c is
	// refused. The missing f40.c is never reached.
	for (int i = 0; i < 40; i++)
		Write("f" + std::to_string(i) + ".c", "#include \"f" + std::to_string(i + 1) + ".c\"\n");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Harness().prints.clear();
		auto start = std::chrono::steady_clock::now();
		int zoneBefore = Z_AvailableMemory();
		PrecompilerSource *source = LoadSourceFile(c.top);
		ASSERT_NE(source, nullptr);
		ScriptToken token;
		// The guard ends the loop if reads keep succeeding, so that a broken limit shows up as a
		// failed check and not as a hang.
		for (int guard = 0; guard < 100000 && PC_ReadToken(source, &token); guard++) {
		}
		FreeSource(source);
		EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
		EXPECT_NE(Printed().find(c.message), std::string::npos) << Printed();
		EXPECT_EQ(Z_AvailableMemory(), zoneBefore);
	}
}

TEST_F(PrecompilerFiles, MissingIncludeAndLongPaths)
{
	Read missing = Precompile("#include \"nothere.c\"");
	EXPECT_EQ(missing.printed, E("file nothere.c not found"));
	Read angled = Precompile("#include <nothere.c>");
	// Angle brackets and quotes lead to the same message for a file that does not exist.
	EXPECT_EQ(angled.printed, E("file nothere.c not found"));
	Read empty = Precompile("#include <>");
	EXPECT_EQ(empty.printed, E("#include without file name between < >"));
	Read open = Precompile("#include <x.c");
	EXPECT_NE(open.printed.find("#include missing trailing >"), std::string::npos);
	Read none = Precompile("#include\nx");
	EXPECT_EQ(none.printed, E2("#include without file name"));
}

TEST_F(PrecompilerFiles, HandlesServeEveryModule)
{
	Write("ui/menu.txt", "menu \"abc\" 12 #include \"ui/inc.txt\"\n");
	Write("ui/inc.txt", "FOO");
	ASSERT_EQ(PC_AddGlobalDefine("FOO 1"), 1);
	Harness().prints.clear();
	// A define must begin with a name. Text that does not come from a source is reported under the
	// file name *extern.
	EXPECT_EQ(PC_AddGlobalDefine("1 2"), 0);
	EXPECT_EQ(Printed(), "file *extern, line 1: expected name after #define, found 1\n");

	int handle = PC_LoadSourceHandle("ui/menu.txt");
	ASSERT_GE(handle, 1);
	HandleToken token;
	ASSERT_EQ(PC_ReadTokenHandle(handle, &token), 1);
	EXPECT_EQ(token.type, TokenName);
	EXPECT_STREQ(token.string, "menu");
	ASSERT_EQ(PC_ReadTokenHandle(handle, &token), 1);
	EXPECT_EQ(token.type, TokenString);
	// Handle tokens carry strings without their quotes, unlike the tokens read directly from a
	// source.
	EXPECT_STREQ(token.string, "abc");
	ASSERT_EQ(PC_ReadTokenHandle(handle, &token), 1);
	EXPECT_EQ(token.intvalue, 12);
	char name[65];
	int line = -1;
	ASSERT_EQ(PC_ReadTokenHandle(handle, &token), 1);
	EXPECT_STREQ(token.string, "1") << "the global define reaches the included file";
	EXPECT_EQ(PC_SourceFileAndLine(handle, name, &line), 1);
	// The last token came from ui/inc.txt, yet the name given is that of the file the handle was
	// opened on.
	EXPECT_STREQ(name, "ui/menu.txt");
	EXPECT_EQ(line, 1);
	EXPECT_EQ(PC_ReadTokenHandle(handle, &token), 0);

	// 0 and 64 lie just outside the range of handles, while 5 lies inside it but has not been
	// opened.
	for (int bad : {0, 64, -1, INT_MIN, 5}) {
		// The fill makes any write visible: an int of four untouched 0x5a bytes reads 0x5a5a5a5a.
		memset(&token, 0x5a, sizeof(token));
		EXPECT_EQ(PC_ReadTokenHandle(bad, &token), 0) << bad;
		EXPECT_EQ(token.type, 0x5a5a5a5a) << "untouched";
		EXPECT_EQ(PC_FreeSourceHandle(bad), 0);
		EXPECT_EQ(PC_SourceFileAndLine(bad, name, &line), 0);
	}
	EXPECT_EQ(PC_LoadSourceHandle("missing.txt"), 0);

	// Every slot taken: the 64th load is refused.
	for (int i = 2; i < 64; i++)
		ASSERT_EQ(PC_LoadSourceHandle("ui/inc.txt"), i);
	EXPECT_EQ(PC_LoadSourceHandle("ui/inc.txt"), 0);
	Harness().prints.clear();
	PC_CheckOpenSourceHandles();
	// One message per open handle, in slot order, so the menu file comes first.
	EXPECT_EQ(Harness().prints.size(), 63u);
	EXPECT_EQ(Harness().prints[0].text, "file ui/menu.txt still open in precompiler\n");
	EXPECT_EQ(PC_FreeSourceHandle(handle), 1);
	// The slot is empty after the first free, so a second one is refused. The other 62 handles are
	// left to TearDown.
	EXPECT_EQ(PC_FreeSourceHandle(handle), 0);
}

// The export record's slots answer with no set-up, as client modules need.
TEST_F(PrecompilerFiles, SlotsWorkWithoutSetUp)
{
	Write("scripts/a.txt", "#define TWO 2\nTWO");
	int handle = be->PC_LoadSourceHandle("scripts/a.txt");
	// Handle 1 shows that all slots were free at the start, so the tests before this one closed
	// theirs.
	ASSERT_EQ(handle, 1);
	HandleToken token;
	EXPECT_EQ(be->PC_ReadTokenHandle(handle, &token), 1);
	EXPECT_STREQ(token.string, "2");
	EXPECT_EQ(be->PC_FreeSourceHandle(handle), 1);
}

// The builtin names are ordinary in a source as loaded; once added they
// expand, and stay fixed. Defines added from text, the include path.
TEST_F(BotLibTest, BuiltinDefinesAndDefinesFromText)
{
	// Names without a define pass through unchanged, so both come back as they were written.
	Read plain = Precompile("__LINE__ __FILE__");
	EXPECT_EQ(plain.tokens, "__LINE__ __FILE__");

	std::string text = "\n__LINE__ __FILE__ __DATE__ __TIME__\n#undef __LINE__\n#define __FILE__ x";
	PrecompilerSource *source = LoadSourceMemory(text.data(), int(text.size()), "s");
	// Has to come before the first read, since the names are looked up as the tokens are read.
	PC_AddBuiltinDefines(source);
	Harness().prints.clear();
	ScriptToken token;
	ASSERT_EQ(PC_ReadToken(source, &token), 1);
	EXPECT_STREQ(token.string, "2");
	EXPECT_EQ(token.type, TokenNumber);
	EXPECT_EQ(token.subtype, NumberDecimal | NumberInteger);
	EXPECT_EQ(token.intvalue, 2u);
	ASSERT_EQ(PC_ReadToken(source, &token), 1);
	EXPECT_STREQ(token.string, "s");
	// The file name comes back as a name token without quotes, while date and time below are
	// quoted.
	EXPECT_EQ(token.type, TokenName);
	ASSERT_EQ(PC_ReadToken(source, &token), 1);
	// A date takes 11 characters and a time 8, and the quotes add two to each. The first colon of
	// the time is thus at index 3, after a quote and two digits.
	EXPECT_EQ(strlen(token.string), 13u) << token.string;
	EXPECT_EQ(token.string[0], '"');
	EXPECT_EQ(token.string[12], '"');
	ASSERT_EQ(PC_ReadToken(source, &token), 1);
	EXPECT_EQ(strlen(token.string), 10u) << token.string;
	EXPECT_EQ(token.string[3], ':');
	EXPECT_EQ(PC_ReadToken(source, &token), 0);
	EXPECT_EQ(Printed(), "file s, line 3: can't undef __LINE__\nfile s, line 4: can't redefine __FILE__\n");

	EXPECT_EQ(PC_AddDefine(source, "Z(a) a 5"), 1);
	Harness().prints.clear();
	EXPECT_EQ(PC_AddDefine(source, "\"q\""), 0);
	EXPECT_EQ(Printed(), "file *extern, line 1: expected name after #define, found \"q\"\n");
	FreeSource(source);

	PC_AddGlobalDefine("G1 1");
	PC_AddGlobalDefine("G2 2");
	EXPECT_EQ(PC_RemoveGlobalDefine("G1"), 1);
	EXPECT_EQ(PC_RemoveGlobalDefine("G1"), 0);
	// Global defines reach sources loaded after they were added. G1 has been removed again and
	// stays a plain name.
	EXPECT_EQ(Precompile("G1 G2").tokens, "G1 2");
	// Done by hand because this test runs on BotLibTest, whose TearDown does not remove global
	// defines.
	PC_RemoveAllGlobalDefines();
	EXPECT_EQ(globaldefines, nullptr);
	EXPECT_EQ(Precompile("G2").tokens, "G2");

	source = LoadSourceMemory("x", 1, "s");
	struct Case {
		std::string path, want;
	} cases[] = {
		{"inc", "inc/"}, {"inc/", "inc/"}, {"inc\\", "inc\\"}, {"", ""}, {std::string(100, 'p'), std::string(62, 'p') + "/"},
	};
	// A path that ends in either kind of slash is kept as it is, and others get one added. The
	// path of 100 characters is cut to 62 so that the slash still fits.
	for (const Case &c : cases) {
		PC_SetIncludePath(source, c.path.c_str());
		EXPECT_EQ(std::string(source->includepath), c.want) << c.path;
	}
	FreeSource(source);
}

// Each block the precompiler asks for refused in turn: the read fails or
// goes on, and nothing is left held, whichever block it was.
TEST_F(PrecompilerFiles, EveryRefusedBlockIsGivenBack)
{
	Write("inc.c", "#define INC(a) a ## 1\nINC(x)");
	// Added before the blocks are counted, so the define is part of the starting figure and not
	// taken for a leak.
	PC_AddGlobalDefine("G(a, b) a + b");
	const std::string text = "#include \"inc.c\"\n#define S(x) #x\n#if defined(G) && 1 + 2 == 3\nG(1, 2) S(q r)\n#endif\n"
		"\"a\" \"b\" $evalint(3 * 4) #eval 5 - 7\n{ 1 }";
	auto run = [&] {
		PrecompilerSource *source = LoadSourceFile("main.c");
		// The load itself needs memory, so with an early refusal there is no source to read or
		// free.
		if (!source)
			return std::string("no source");
		std::string tokens;
		ScriptToken token;
		while (PC_ReadToken(source, &token))
			tokens += std::string(token.string) + " ";
		FreeSource(source);
		return tokens;
	};
	Write("main.c", text);
	int blocksBefore = Harness().liveZoneBlocks, tokensBefore = numtokens;
	int callsBefore = Harness().getMemoryCalls;
	// The complete run fixes the expected result: INC(x) merges to x1, and the "qr" made by S
	// joins the two strings behind it into "qrab".
	EXPECT_EQ(run(), "x1 1 + 2 \"qrab\" 12 - 2 { 1 } ");
	int calls = Harness().getMemoryCalls - callsBefore;
	// Makes sure that the loop below has something to refuse, as it would pass without any calls.
	ASSERT_GT(calls, 10);
	for (int n = 1; n <= calls; n++) {
		SCOPED_TRACE(n);
		// Set back to 0 so that n counts from the first block of this run.
		Harness().getMemoryCalls = 0;
		Harness().failGetMemoryCall = n;
		// The tokens are ignored, because a refused block may end the read at any point. Only what
		// is still held afterwards matters.
		run();
		// Lifted at once, so that the refusal cannot hit a later call outside the run.
		Harness().failGetMemoryCall = 0;
		EXPECT_EQ(Harness().liveZoneBlocks, blocksBefore);
		EXPECT_EQ(numtokens, tokensBefore);
	}
}

// A lexer error in the first file fails the read but keeps its open
// conditionals: a reader going on still skips what they exclude.
TEST_F(BotLibTest, ALexerErrorKeepsTheFirstFilesConditionals)
{
	const std::string text = "#if 0\nskipped \"open\nmore\n#endif\nx";
	PrecompilerSource *source = LoadSourceMemory(text.data(), int(text.size()), "s");
	ScriptToken token;
	Harness().prints.clear();
	EXPECT_EQ(PC_ReadToken(source, &token), 0);
	EXPECT_EQ(Printed(), "file s, line 2: newline inside string \"open\n");
	Harness().prints.clear();
	// The second read goes on behind the error with #if 0 still open. It skips "more", meets the
	// #endif without complaint and returns x.
	ASSERT_EQ(PC_ReadToken(source, &token), 1);
	EXPECT_STREQ(token.string, "x");
	EXPECT_EQ(Printed(), "");
	FreeSource(source);
}
