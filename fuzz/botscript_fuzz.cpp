// Bot-library script text (character, chat, weapon and item files come from
// archives) through the library's lexer, its precompiler (directives, macros,
// includes, evaluation) and the reader of records by field tables, over the
// bot tests' harness; each input must give back every token copy and zone
// block it took.
//
// Input: the text. "inc.c" in the game directory is there to be included.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "botlib/l_struct.h"
#include "botlib/botlib_harness.h"
#include "fuzz/fuzz_support.h"
#include "tools/tools.h"

namespace {

struct Sub {
	int a;
	float b;
};
struct Rec {
	int i;
	unsigned u;
	float f;
	char c;
	char s[MAX_STRINGFIELD];
	int arr[3];
	float farr[2];
	Sub sub;
};
const FieldDef kSubFields[] = {
	{"a", offsetof(Sub, a), FieldInt, 0, 0, 0, nullptr},
	{"b", offsetof(Sub, b), FieldFloat, 0, 0, 0, nullptr},
	{nullptr, 0, 0, 0, 0, 0, nullptr},
};
const StructDef kSubStruct = {int(sizeof(Sub)), kSubFields};
const FieldDef kRecFields[] = {
	{"i", offsetof(Rec, i), FieldInt, 0, 0, 0, nullptr},
	{"u", offsetof(Rec, u), FieldInt | FieldUnsigned, 0, 0, 0, nullptr},
	{"f", offsetof(Rec, f), FieldFloat | FieldBounded, 0, -1, 1, nullptr},
	{"c", offsetof(Rec, c), FieldChar, 0, 0, 0, nullptr},
	{"s", offsetof(Rec, s), FieldString, 0, 0, 0, nullptr},
	{"arr", offsetof(Rec, arr), FieldInt | FieldArray, 3, 0, 0, nullptr},
	{"farr", offsetof(Rec, farr), FieldFloat | FieldArray, 2, 0, 0, nullptr},
	{"sub", offsetof(Rec, sub), FieldStruct, 0, 0, 0, &kSubStruct},
	{nullptr, 0, 0, 0, 0, 0, nullptr},
};
const StructDef kRecStruct = {int(sizeof(Rec)), kRecFields};

// A leak of a token copy or a zone block is a finding, though no sanitizer
// sees it (both come from the engine's own pools).
void CheckGivenBack(const char *step, int tokensBefore)
{
	if (numtokens != tokensBefore || botlib_harness::Harness().liveZoneBlocks != 0) {
		fprintf(stderr, "fuzz_botscript: %s kept %d token copies and %d zone blocks\n", step,
			numtokens - tokensBefore, botlib_harness::Harness().liveZoneBlocks);
		abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitFileSystem();
	static BotLibImport import;
	static FILE *sink;
	if (!sink) {
		Z_Free(Z_Malloc(1));
		const std::string inc = std::string(fuzz_support::GameDirectory()) + "/inc.c";
		const std::string text = "#define INC 1\nINC { i INC }\n";
		if (!kvjw_tools::WriteWholeFile(inc, std::vector<uint8_t>(text.begin(), text.end()))) {
			perror("fuzz: inc.c");
			abort();
		}
		import = botlib_harness::MakeImport();
		if (!GetBotLibAPI(BOTLIB_API_VERSION, &import))
			abort();
		sink = fopen("/dev/null", "w");
		if (!sink)
			abort();
	}
	botlib_harness::ResetHarness();
	const char *text = reinterpret_cast<const char *>(data);
	const int length = int(size);
	const int tokensBefore = numtokens;
	ScriptToken token;

	fuzz_support::CatchDrop([&] {
		Script *script = LoadScriptMemory(text, length, "fuzz");
		for (int n = 0; script && n < 100000 && PS_ReadToken(script, &token); n++) {
		}
		if (script)
			FreeScript(script);
	});
	CheckGivenBack("the lexer", tokensBefore);

	fuzz_support::CatchDrop([&] {
		PrecompilerSource *source = LoadSourceMemory(text, length, "fuzz");
		for (int n = 0; source && n < 100000 && PC_ReadToken(source, &token); n++) {
		}
		if (source)
			FreeSource(source);
	});
	CheckGivenBack("the precompiler", tokensBefore);

	fuzz_support::CatchDrop([&] {
		PrecompilerSource *source = LoadSourceMemory(text, length, "fuzz");
		if (!source)
			return;
		Rec rec{};
		if (ReadStructure(source, &kRecStruct, reinterpret_cast<char *>(&rec)))
			WriteStructure(sink, &kRecStruct, reinterpret_cast<const char *>(&rec));
		FreeSource(source);
	});
	CheckGivenBack("the record reader", tokensBefore);
	return 0;
}
