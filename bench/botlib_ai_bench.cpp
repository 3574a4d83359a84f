// The bot intelligence's inner loops over generated bot files served from
// memory: fuzzy weight evaluations (plain and undecided) over a file of 128
// weights reading all 256 inventory slots, which goal and weapon choice run
// for every item and weapon.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "botlib/be_ai_weight.h"

namespace {

// Files by their path under the bot folder.
std::map<std::string, std::string> g_files;
const std::string *g_open;
size_t g_position;

void BenchPrint(int, const char *, ...) {}
void *BenchGetMemory(int size) { return Z_TagMalloc(size, TAG_BOTLIB); }
int BenchAvailableMemory() { return Z_AvailableMemory(); }
int BenchOpen(const char *path, FileHandle *f, int)
{
	auto it = g_files.find(path);
	if (it == g_files.end()) {
		*f = 0;
		return -1;
	}
	g_open = &it->second;
	g_position = 0;
	*f = 1;
	return int(g_open->size());
}
int BenchRead(void *buffer, int len, FileHandle)
{
	size_t n = std::min(size_t(len), g_open->size() - g_position);
	memcpy(buffer, g_open->data() + g_position, n);
	g_position += n;
	return int(n);
}
void BenchClose(FileHandle) {}

void Prepare()
{
	static bool done;
	if (done)
		return;
	done = true;
	Z_Free(Z_Malloc(1));
	botimport.Print = BenchPrint;
	botimport.GetMemory = BenchGetMemory;
	botimport.FreeMemory = Z_Free;
	botimport.AvailableMemory = BenchAvailableMemory;
	botimport.FS_FOpenFile = BenchOpen;
	botimport.FS_Read = BenchRead;
	botimport.FS_FCloseFile = BenchClose;
}

// 128 weights, each a switch over two inventory slots with five cases and a
// nested switch, balance values throughout.
WeightConfig *GeneratedWeights()
{
	static WeightConfig *wc;
	if (wc)
		return wc;
	Prepare();
	std::string text;
	char line[512];
	for (int w = 0; w < MAX_WEIGHTS; w++) {
		snprintf(line, sizeof(line), "weight \"w%d\" {\n switch (%d) {\n", w, (w * 2) % 256);
		text += line;
		for (int c = 0; c < 5; c++) {
			snprintf(line, sizeof(line), "  case %d: return balance(%d, %d, %d);\n", c * 20, c * 10, c * 10 - 5,
			         c * 10 + 5);
			text += line;
		}
		snprintf(line, sizeof(line),
		         "  default: switch (%d) { case 1: return 3; case 50: return balance(60, 50, 70); default: return 80; }\n"
		         " }\n}\n",
		         (w * 2 + 1) % 256);
		text += line;
	}
	g_files["botfiles/bench_w.c"] = text;
	wc = ReadWeightConfig("bench_w.c");
	if (!wc)
		abort();
	return wc;
}

void Inventory(int *inventory)
{
	for (int i = 0; i < FUZZY_MAX_INVENTORY; i++)
		inventory[i] = (i * 37) % 130;
}

void BM_FuzzyWeight(benchmark::State &state)
{
	WeightConfig *wc = GeneratedWeights();
	int inventory[FUZZY_MAX_INVENTORY];
	Inventory(inventory);
	for (auto _ : state)
		for (int w = 0; w < wc->numweights; w++)
			benchmark::DoNotOptimize(FuzzyWeight(inventory, wc, w));
	state.SetItemsProcessed(int64_t(state.iterations()) * wc->numweights);
}
BENCHMARK(BM_FuzzyWeight);

void BM_FuzzyWeightUndecided(benchmark::State &state)
{
	WeightConfig *wc = GeneratedWeights();
	int inventory[FUZZY_MAX_INVENTORY];
	Inventory(inventory);
	for (auto _ : state)
		for (int w = 0; w < wc->numweights; w++)
			benchmark::DoNotOptimize(FuzzyWeightUndecided(inventory, wc, w));
	state.SetItemsProcessed(int64_t(state.iterations()) * wc->numweights);
}
BENCHMARK(BM_FuzzyWeightUndecided);

} // namespace
