// A stand-in for the server's side of the bot library: an import record over
// the core's zone, hunk and file services, with stand-ins that record what
// the library prints, traces and sends, and hand out a settable entity text.
// Kept for every bot test until the server's own bridge runs them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "botlib/be_local.h"
#include "botlib/botlib.h"

namespace botlib_harness {

struct PrintRecord {
	int type;
	std::string text;
};

struct TraceRecord {
	vec3_t start, mins, maxs, end;
	int entity;       // pass entity for Trace, the one entity for EntityTrace
	int contentmask;
};

// One line the library asked to show, or one polygon it created.
struct DebugLineRecord {
	int handle;
	vec3_t start, end;
	int color;
};
struct DebugPolygonRecord {
	int handle;
	int color;
	std::vector<std::array<float, 3>> points;
};

// Everything the stand-ins saw, and what they answer.
struct HarnessState {
	std::vector<PrintRecord> prints;
	std::vector<TraceRecord> traces;
	std::vector<TraceRecord> entityTraces;
	std::vector<std::string> clientCommands;
	BotTraceResult traceResult{};   // what both traces answer
	int pointContents = 0;
	int inPVS = 1;
	std::string entityText;         // what BSPEntityData answers
	// Set by LoadCollisionMap: traces, contents, model bounds and the
	// entity text come from the collision model of that map instead.
	bool collisionMap = false;
	// Called after Trace has its answer (movers a test moves itself).
	std::function<void(BotTraceResult *trace, const TraceRecord &asked)> traceHook;

	int getMemoryCalls = 0;
	int freeMemoryCalls = 0;
	int hunkAllocCalls = 0;
	int liveZoneBlocks = 0;         // zone blocks the library holds
	// Debug drawing: handles count up from 1 for lines and for polygons;
	// once this many are handed out the create answers 0 (no free slot).
	std::vector<DebugLineRecord> lineShows;     // every DebugLineShow
	std::vector<DebugPolygonRecord> polygons;   // every DebugPolygonCreate that gave a handle
	std::vector<int> linesDeleted, polygonsDeleted;
	int linesCreated = 0, polygonsCreated = 0;
	int lineHandleLimit = 1 << 30, polygonHandleLimit = 1 << 30;

	bool failGetMemory = false;     // answer null instead of a block
	int failGetMemoryCall = 0;      // answer null to this call only (counted from 1)
};

HarnessState &Harness();
// Forgets every record and answer.
void ResetHarness();
BotLibImport MakeImport();
// Loads a map file (a tools/mapbuild map) into the collision model, as the
// server does at map start, and answers its checksum; "" or the load's error.
std::string LoadCollisionMap(const std::vector<uint8_t> &bsp, int *checksum);
// A file system over a fresh temporary folder with game folder "botgame";
// answers that folder's path.
std::string StartBotFileSystem(const std::string &tag);
// All printed texts, joined.
std::string Printed();
// Printed texts of one type, joined.
std::string PrintedOfType(int type);

// Links the library over the harness for each test and leaves it as a fresh
// start: shut down, no library variables, the original set-up steps.
class BotLibTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	// Sets a library variable as the server does, through the export record.
	void Set(const char *name, const char *value) { be->BotLibVarSet(name, value); }
	// Set-up runs this step as the library has it, reading the bot files.
	void UseRealSetupStep(int step) { botlibsetupsteps[step] = savedSteps[step]; }

	BotLibImport import{};
	BotLibExport *be = nullptr;
	BotLibSetupStep savedSteps[BOTLIB_NUM_SETUP_STEPS]{};
};

// A bot test over a file system of its own: bot files are written under
// its botfiles folder, and what the loaders cached is freed afterwards.
class BotFilesTest : public BotLibTest {
protected:
	void SetUp() override;
	void TearDown() override;
	// Writes botfiles/`name`.
	void WriteBotFile(const std::string &name, const std::string &text);

	std::string game;  // the game folder
};

} // namespace botlib_harness
