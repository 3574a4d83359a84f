// The bot intelligence's inner loops over generated bot files served from
// memory: fuzzy weight evaluations (plain and undecided) over a file of 128
// weights reading all 256 inventory slots, which goal and weapon choice run
// for every item and weapon; and matching and replying to a console message
// over 1,000 match templates and 1,000 reply chats, which every bot does for
// every message it receives.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "botlib/be_ai_chat.h"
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

// 1,000 templates of two or three pieces with alternatives, and 1,000
// reply chats keyed on words, a template and the bot's name.
void GeneratedChat()
{
	static bool done;
	if (done)
		return;
	done = true;
	Prepare();
	std::string match = "1 {\n", rchat;
	char line[512];
	for (int i = 0; i < 1000; i++) {
		snprintf(line, sizeof(line), " 0, \" tells w%d \" | \" says w%d \", 1 = (%d, %d);\n", i, i, i, i);
		match += line;
		snprintf(line, sizeof(line), "[\"word%d\", ! \"never%d\", (\"hi \", 0)] = %d { \"reply %d \", 0; \"again\"; }\n",
		         i, i, i % 10, i);
		rchat += line;
	}
	match += " \"hi \", 0 = (1, 1);\n}\n";
	g_files["botfiles/bench_match.c"] = match;
	g_files["botfiles/bench_rchat.c"] = rchat;
	matchtemplates = BotLoadMatchTemplates("bench_match.c");
	replychats = BotLoadReplyChat("bench_rchat.c");
	if (!matchtemplates || !replychats)
		abort();
}

void BM_BotFindMatch(benchmark::State &state)
{
	GeneratedChat();
	BotMatch match;
	for (auto _ : state)
		benchmark::DoNotOptimize(BotFindMatch("hi there, how are you doing today", &match, 1));
}
BENCHMARK(BM_BotFindMatch);

void BM_BotReplyChat(benchmark::State &state)
{
	GeneratedChat();
	static int cs = BotAllocChatState();
	BotSetChatName(cs, "Bob", 0);
	for (auto _ : state) {
		benchmark::DoNotOptimize(BotReplyChat(cs, "hi word999 and word500", 0, 0, nullptr, nullptr, nullptr, nullptr,
		                                      nullptr, nullptr, nullptr, nullptr));
		// Every line stays available: the clock is not advanced.
		for (ReplyChat *rc = replychats; rc; rc = rc->next)
			for (ChatMessage *m = rc->firstchatmessage; m; m = m->next)
				m->time = 0;
	}
}
BENCHMARK(BM_BotReplyChat);

} // namespace
