// Command buffer, tokenizer and console-variable lookups: the work every
// configuration script, bound key and module variable read goes through.
#include <benchmark/benchmark.h>

#include <string>

#include "core/core.h"

namespace {

void EnsureConsole()
{
	static bool started;
	if (started)
		return;
	Cvar_Init();
	Cbuf_Init();
	Cmd_Init();
	// A table about as full as a running game's.
	for (int i = 0; i < 600; i++)
		Cvar_Get(va("bench_var%d", i), "1", 0);
	started = true;
}

void BM_CvarLookup(benchmark::State &state)
{
	EnsureConsole();
	int i = 0;
	for (auto _ : state) {
		benchmark::DoNotOptimize(Cvar_VariableIntegerValue(va("bench_var%d", i)));
		i = (i + 7) % 600;
	}
}
BENCHMARK(BM_CvarLookup);

void BM_Tokenize(benchmark::State &state)
{
	const char *line = "bind mouse1 \"+attack; wait; -attack\" // comment /* more */";
	for (auto _ : state) {
		Cmd_TokenizeString(line);
		benchmark::DoNotOptimize(Cmd_Argc());
	}
}
BENCHMARK(BM_Tokenize);

// A configuration script of "seta" lines run through the buffer.
void BM_RunConfigScript(benchmark::State &state)
{
	EnsureConsole();
	std::string script;
	for (int i = 0; i < 300; i++)
		script += "seta bench_var" + std::to_string(i) + " \"" + std::to_string(i & 1) + "\"\n";
	for (auto _ : state) {
		Cbuf_AddText(script.c_str());
		Cbuf_Execute();
	}
	state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_RunConfigScript);

} // namespace
