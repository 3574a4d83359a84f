// Tokens per second over a generated bot file of about 1 MB: the lexer alone,
// and the precompiler with its defines, conditionals and macro calls, the way
// the bot file loaders read characters, weapons and items.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "botlib/l_precomp.h"
#include "core/core.h"

namespace {

// Messages of the reads: a well-formed file gives none.
int messages;
void Bench_Print(int, const char *, ...) { messages++; }
void *Bench_GetMemory(int size) { return Z_TagMalloc(size, TAG_BOTLIB); }
void Bench_FreeMemory(void *ptr) { Z_Free(ptr); }
int Bench_AvailableMemory() { return Z_AvailableMemory(); }

void EnsureLibrary()
{
	static bool linked;
	if (linked)
		return;
	Cvar_Init();
	Z_Free(Z_Malloc(1));
	static BotLibImport import{};
	import.Print = Bench_Print;
	import.GetMemory = Bench_GetMemory;
	import.FreeMemory = Bench_FreeMemory;
	import.AvailableMemory = Bench_AvailableMemory;
	GetBotLibAPI(BOTLIB_API_VERSION, &import);
	linked = true;
}

// Records of a weapon configuration, each with its own defines, a
// conditional, a macro with parameters and comments, to about 1 MB.
const std::string &BotFile()
{
	static std::string text;
	if (!text.empty())
		return text;
	text = "#define SCALE(x, y) ((x) * (y))\n#define DAMAGE_BASE 20\n";
	char record[1024];
	for (int n = 0; text.size() < 1024 * 1024; n++) {
		snprintf(record, sizeof(record),
			"// weapon %d\n"
			"#define WEAPONINDEX_%d %d\n"
			"#ifdef DAMAGE_BASE\n"
			"weaponinfo\n{\n"
			"\tname\t\t\"Weapon %d\" \"of the bench\"\n"
			"\tnumber\t\tWEAPONINDEX_%d\n"
			"\tdamage\t\tSCALE(DAMAGE_BASE, %d)\n"
			"\tspeed\t\t%d.25\n"
			"\tflags\t\t{0x%x, 0b101, 017, 'c'}\n"
			"\t/* spread of\n\t   the shot */ spread 0.5\n"
			"}\n"
			"#endif\n",
			n, n, n, n, n, n % 7, 100 + n, n);
		text += record;
	}
	return text;
}

int64_t LexAll(const std::string &text)
{
	int64_t tokens = 0;
	Script *script = LoadScriptMemory(text.data(), int(text.size()), "bench.c");
	ScriptToken token;
	while (PS_ReadToken(script, &token))
		tokens++;
	FreeScript(script);
	return tokens;
}

int64_t PrecompileAll(const std::string &text)
{
	int64_t tokens = 0;
	PrecompilerSource *source = LoadSourceMemory(text.data(), int(text.size()), "bench.c");
	ScriptToken token;
	while (PC_ReadToken(source, &token))
		tokens++;
	FreeSource(source);
	return tokens;
}

void CountTokens(benchmark::State &state, int64_t (*readAll)(const std::string &))
{
	EnsureLibrary();
	const std::string &text = BotFile();
	int64_t tokens = 0;
	messages = 0;
	for (auto _ : state)
		tokens += readAll(text);
	state.SetItemsProcessed(tokens);
	state.counters["messages"] = double(messages);
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_LexerTokens(benchmark::State &state) { CountTokens(state, LexAll); }
BENCHMARK(BM_LexerTokens)->Unit(benchmark::kMillisecond);

void BM_PrecompiledTokens(benchmark::State &state) { CountTokens(state, PrecompileAll); }
BENCHMARK(BM_PrecompiledTokens)->Unit(benchmark::kMillisecond);

} // namespace
