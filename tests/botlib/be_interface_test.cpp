// The library's front door: the export record's slot order, the version
// check, set-up and shut-down with their failures, and the guarded entries.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "botlib_harness.h"
#include "support/test_support.h"

using namespace botlib_harness;

namespace {

using AnyFunction = void (*)();

// One row ties a hand-written slot number to a field's compiled offset and to the function
// expected there, so the declaration and the filling of the record can be checked separately.
struct SlotCase {
	int slot;
	const char *name;
	size_t offset;
	// Signatures are cast away because the pointer is only compared, not called through this type.
	AnyFunction function;
};

// SLOT(3, AAS_Time, AAS_Time) gives the number 3, the text "AAS_Time", that field's offset and the
// function's address. Field and function are separate arguments because some differ: the
// BotLibSetup field holds Export_BotLibSetup, and Test holds BotExportTest.
#define SLOT(n, field, fn) {n, #field, offsetof(BotLibExport, field), reinterpret_cast<AnyFunction>(&fn)}

// Each slot with the function it must hold, numbered independently of the
// record's declaration.
const SlotCase kSlots[] = {
	SLOT(0, AAS_EntityInfo, AAS_EntityInfo),
	SLOT(1, AAS_Initialized, AAS_Initialized),
	SLOT(2, AAS_PresenceTypeBoundingBox, AAS_PresenceTypeBoundingBox),
	SLOT(3, AAS_Time, AAS_Time),
	SLOT(4, AAS_PointAreaNum, AAS_PointAreaNum),
	SLOT(5, AAS_PointReachabilityAreaIndex, AAS_PointReachabilityAreaIndex),
	SLOT(6, AAS_TraceAreas, AAS_TraceAreas),
	SLOT(7, AAS_BBoxAreas, AAS_BBoxAreas),
	SLOT(8, AAS_AreaInfo, AAS_AreaInfo),
	SLOT(9, AAS_PointContents, AAS_PointContents),
	SLOT(10, AAS_NextBSPEntity, AAS_NextBSPEntity),
	SLOT(11, AAS_ValueForBSPEpairKey, AAS_ValueForBSPEpairKey),
	SLOT(12, AAS_VectorForBSPEpairKey, AAS_VectorForBSPEpairKey),
	SLOT(13, AAS_FloatForBSPEpairKey, AAS_FloatForBSPEpairKey),
	SLOT(14, AAS_IntForBSPEpairKey, AAS_IntForBSPEpairKey),
	SLOT(15, AAS_AreaReachability, AAS_AreaReachability),
	SLOT(16, AAS_AreaTravelTimeToGoalArea, AAS_AreaTravelTimeToGoalArea),
	SLOT(17, AAS_EnableRoutingArea, AAS_EnableRoutingArea),
	SLOT(18, AAS_PredictRoute, AAS_PredictRoute),
	SLOT(19, AAS_AlternativeRouteGoals, AAS_AlternativeRouteGoals),
	SLOT(20, AAS_Swimming, AAS_Swimming),
	SLOT(21, AAS_PredictClientMovement, AAS_PredictClientMovement),
	SLOT(22, EA_Command, EA_Command),
	SLOT(23, EA_Say, EA_Say),
	SLOT(24, EA_SayTeam, EA_SayTeam),
	SLOT(25, EA_Action, EA_Action),
	SLOT(26, EA_Gesture, EA_Gesture),
	SLOT(27, EA_Talk, EA_Talk),
	SLOT(28, EA_Attack, EA_Attack),
	SLOT(29, EA_Use, EA_Use),
	SLOT(30, EA_Respawn, EA_Respawn),
	SLOT(31, EA_MoveUp, EA_MoveUp),
	SLOT(32, EA_MoveDown, EA_MoveDown),
	SLOT(33, EA_MoveForward, EA_MoveForward),
	SLOT(34, EA_MoveBack, EA_MoveBack),
	SLOT(35, EA_MoveLeft, EA_MoveLeft),
	SLOT(36, EA_MoveRight, EA_MoveRight),
	SLOT(37, EA_Crouch, EA_Crouch),
	SLOT(38, EA_SelectWeapon, EA_SelectWeapon),
	SLOT(39, EA_Jump, EA_Jump),
	SLOT(40, EA_DelayedJump, EA_DelayedJump),
	SLOT(41, EA_Move, EA_Move),
	SLOT(42, EA_View, EA_View),
	SLOT(43, EA_EndRegular, EA_EndRegular),
	SLOT(44, EA_GetInput, EA_GetInput),
	SLOT(45, EA_ResetInput, EA_ResetInput),
	SLOT(46, BotLoadCharacter, BotLoadCharacter),
	SLOT(47, BotFreeCharacter, BotFreeCharacter),
	SLOT(48, Characteristic_Float, Characteristic_Float),
	SLOT(49, Characteristic_BFloat, Characteristic_BFloat),
	SLOT(50, Characteristic_Integer, Characteristic_Integer),
	SLOT(51, Characteristic_BInteger, Characteristic_BInteger),
	SLOT(52, Characteristic_String, Characteristic_String),
	SLOT(53, BotAllocChatState, BotAllocChatState),
	SLOT(54, BotFreeChatState, BotFreeChatState),
	SLOT(55, BotQueueConsoleMessage, BotQueueConsoleMessage),
	SLOT(56, BotRemoveConsoleMessage, BotRemoveConsoleMessage),
	SLOT(57, BotNextConsoleMessage, BotNextConsoleMessage),
	SLOT(58, BotNumConsoleMessages, BotNumConsoleMessages),
	SLOT(59, BotInitialChat, BotInitialChat),
	SLOT(60, BotNumInitialChats, BotNumInitialChats),
	SLOT(61, BotReplyChat, BotReplyChat),
	SLOT(62, BotChatLength, BotChatLength),
	SLOT(63, BotEnterChat, BotEnterChat),
	SLOT(64, BotGetChatMessage, BotGetChatMessage),
	SLOT(65, StringContains, StringContains),
	SLOT(66, BotFindMatch, BotFindMatch),
	SLOT(67, BotMatchVariable, BotMatchVariable),
	SLOT(68, UnifyWhiteSpaces, UnifyWhiteSpaces),
	SLOT(69, BotReplaceSynonyms, BotReplaceSynonyms),
	SLOT(70, BotLoadChatFile, BotLoadChatFile),
	SLOT(71, BotSetChatGender, BotSetChatGender),
	SLOT(72, BotSetChatName, BotSetChatName),
	SLOT(73, BotResetGoalState, BotResetGoalState),
	SLOT(74, BotResetAvoidGoals, BotResetAvoidGoals),
	SLOT(75, BotRemoveFromAvoidGoals, BotRemoveFromAvoidGoals),
	SLOT(76, BotPushGoal, BotPushGoal),
	SLOT(77, BotPopGoal, BotPopGoal),
	SLOT(78, BotEmptyGoalStack, BotEmptyGoalStack),
	SLOT(79, BotDumpAvoidGoals, BotDumpAvoidGoals),
	SLOT(80, BotDumpGoalStack, BotDumpGoalStack),
	SLOT(81, BotGoalName, BotGoalName),
	SLOT(82, BotGetTopGoal, BotGetTopGoal),
	SLOT(83, BotGetSecondGoal, BotGetSecondGoal),
	SLOT(84, BotChooseLTGItem, BotChooseLTGItem),
	SLOT(85, BotChooseNBGItem, BotChooseNBGItem),
	SLOT(86, BotTouchingGoal, BotTouchingGoal),
	SLOT(87, BotItemGoalInVisButNotVisible, BotItemGoalInVisButNotVisible),
	SLOT(88, BotGetLevelItemGoal, BotGetLevelItemGoal),
	SLOT(89, BotGetNextCampSpotGoal, BotGetNextCampSpotGoal),
	SLOT(90, BotGetMapLocationGoal, BotGetMapLocationGoal),
	SLOT(91, BotAvoidGoalTime, BotAvoidGoalTime),
	SLOT(92, BotSetAvoidGoalTime, BotSetAvoidGoalTime),
	SLOT(93, BotInitLevelItems, BotInitLevelItems),
	SLOT(94, BotUpdateEntityItems, BotUpdateEntityItems),
	SLOT(95, BotLoadItemWeights, BotLoadItemWeights),
	SLOT(96, BotFreeItemWeights, BotFreeItemWeights),
	SLOT(97, BotInterbreedGoalFuzzyLogic, BotInterbreedGoalFuzzyLogic),
	SLOT(98, BotSaveGoalFuzzyLogic, BotSaveGoalFuzzyLogic),
	SLOT(99, BotMutateGoalFuzzyLogic, BotMutateGoalFuzzyLogic),
	SLOT(100, BotAllocGoalState, BotAllocGoalState),
	SLOT(101, BotFreeGoalState, BotFreeGoalState),
	SLOT(102, BotResetMoveState, BotResetMoveState),
	SLOT(103, BotMoveToGoal, BotMoveToGoal),
	SLOT(104, BotMoveInDirection, BotMoveInDirection),
	SLOT(105, BotResetAvoidReach, BotResetAvoidReach),
	SLOT(106, BotResetLastAvoidReach, BotResetLastAvoidReach),
	SLOT(107, BotReachabilityArea, BotReachabilityArea),
	SLOT(108, BotMovementViewTarget, BotMovementViewTarget),
	SLOT(109, BotPredictVisiblePosition, BotPredictVisiblePosition),
	SLOT(110, BotAllocMoveState, BotAllocMoveState),
	SLOT(111, BotFreeMoveState, BotFreeMoveState),
	SLOT(112, BotInitMoveState, BotInitMoveState),
	SLOT(113, BotAddAvoidSpot, BotAddAvoidSpot),
	SLOT(114, BotChooseBestFightWeapon, BotChooseBestFightWeapon),
	SLOT(115, BotGetWeaponInfo, BotGetWeaponInfo),
	SLOT(116, BotLoadWeaponWeights, BotLoadWeaponWeights),
	SLOT(117, BotAllocWeaponState, BotAllocWeaponState),
	SLOT(118, BotFreeWeaponState, BotFreeWeaponState),
	SLOT(119, BotResetWeaponState, BotResetWeaponState),
	SLOT(120, GeneticParentsAndChildSelection, GeneticParentsAndChildSelection),
	SLOT(121, BotLibSetup, Export_BotLibSetup),
	SLOT(122, BotLibShutdown, Export_BotLibShutdown),
	SLOT(123, BotLibVarSet, Export_BotLibVarSet),
	SLOT(124, BotLibVarGet, Export_BotLibVarGet),
	SLOT(125, PC_AddGlobalDefine, PC_AddGlobalDefine),
	SLOT(126, PC_LoadSourceHandle, PC_LoadSourceHandle),
	SLOT(127, PC_FreeSourceHandle, PC_FreeSourceHandle),
	SLOT(128, PC_ReadTokenHandle, PC_ReadTokenHandle),
	SLOT(129, PC_SourceFileAndLine, PC_SourceFileAndLine),
	SLOT(130, BotLibStartFrame, Export_BotLibStartFrame),
	SLOT(131, BotLibLoadMap, Export_BotLibLoadMap),
	SLOT(132, BotLibUpdateEntity, Export_BotLibUpdateEntity),
	SLOT(133, Test, BotExportTest),
};
#undef SLOT

// A slot added to the record without a row here, or the reverse, stops the build. This compares
// only the counts; the order is checked when the tests run.
static_assert(sizeof(kSlots) / sizeof(kSlots[0]) == BOTLIB_EXPORT_SLOTS);

// Treats the record as a plain run of equally sized pointers, so with 8-byte pointers slot 3 is
// read from byte 24. The memcpy avoids reading the record through an unrelated pointer type. The
// slot must lie in [0, BOTLIB_EXPORT_SLOTS).
AnyFunction SlotAt(const BotLibExport *be, int slot)
{
	AnyFunction f;
	memcpy(&f, reinterpret_cast<const char *>(be) + size_t(slot) * sizeof(AnyFunction), sizeof(f));
	return f;
}

} // namespace

TEST_F(BotLibTest, EverySlotHoldsItsFunctionInOrder)
{
	for (const SlotCase &c : kSlots) {
		SCOPED_TRACE(c.name);
		// The offset comparison catches a field moved in the declaration, and the pointer
		// comparison below catches a field filled with another function.
		EXPECT_EQ(c.offset, size_t(c.slot) * sizeof(AnyFunction));
		EXPECT_EQ(SlotAt(be, c.slot), c.function);
		EXPECT_NE(SlotAt(be, c.slot), nullptr);
	}
}

TEST(BotLibApi, WrongVersionPrintsThroughTheCopiedImportAndGivesNull)
{
	// Plain TEST cases have no fixture to prepare the harness, so the state left by an earlier
	// test is cleared by hand.
	ResetHarness();
	BotLibImport import = MakeImport();
	// Version 1 is refused because the library speaks version 2. The import record has to be
	// copied before that check, since the error message can reach the harness only through its
	// Print.
	EXPECT_EQ(GetBotLibAPI(1, &import), nullptr);
	ASSERT_EQ(Harness().prints.size(), 1u);
	EXPECT_EQ(Harness().prints[0].type, BotPrintError);
	EXPECT_EQ(Harness().prints[0].text, "Mismatched BOTLIB_API_VERSION: expected 2, got 1\n");
	// The record was copied all the same, and the export record emptied.
	EXPECT_EQ(botimport.Print, import.Print);
	// A second field is compared so that copying Print alone would not be enough.
	EXPECT_EQ(botimport.FS_Seek, import.FS_Seek);
	for (int slot = 0; slot < BOTLIB_EXPORT_SLOTS; slot++)
		EXPECT_EQ(SlotAt(&be_botlib_export, slot), nullptr) << slot;
}

// Calls the float-returning slots through the record without any set-up, so handle 1 refers to
// nothing and each answers 0. Characteristic_BFloat also gives 0 rather than its lower bound 0.25:
// a failed lookup is not clamped into the range.
TEST(BotLibApi, FloatSlotsAnswerFloats)
{
	ResetHarness();
	BotLibImport import = MakeImport();
	BotLibExport *be = GetBotLibAPI(2, &import);
	ASSERT_NE(be, nullptr);
	EXPECT_EQ(be->AAS_Time(), 0.0f);
	EXPECT_EQ(be->Characteristic_Float(1, 0), 0.0f);
	EXPECT_EQ(be->Characteristic_BFloat(1, 0, 0.25f, 1.0f), 0.0f);
	EXPECT_EQ(be->BotAvoidGoalTime(1, 0), 0.0f);
}

// With no map loaded and no state allocated, slots answer failure and
// zeroed outputs.
TEST_F(BotLibTest, SlotsWithNothingLoadedAnswerFailureWithZeroedOutputs)
{
	AasEntityInfo info;
	// The fill makes the zeros checked below proof that the call wrote them.
	memset(&info, 0x5a, sizeof(info));
	be->AAS_EntityInfo(3, &info);
	EXPECT_EQ(info.valid, 0);
	EXPECT_EQ(info.origin[2], 0.0f);

	BotGoal goal;
	memset(&goal, 0x5a, sizeof(goal));
	// Unlike the entity call above, this one does not clear its output, so a caller has to look at
	// the returned 0 before reading the goal.
	EXPECT_EQ(be->BotGetTopGoal(1, &goal), 0);  // no goal state: the goal is left alone
	EXPECT_EQ(goal.areanum, 0x5a5a5a5a);

	// Starting from a non-empty text shows that a failed lookup ends with an empty string and not
	// with the caller's old contents.
	char text[8] = "garbage";
	EXPECT_EQ(be->AAS_ValueForBSPEpairKey(1, "classname", text, sizeof(text)), 0);
	EXPECT_STREQ(text, "");

	EXPECT_EQ(be->AAS_Initialized(), 0);
	EXPECT_EQ(be->BotLoadWeaponWeights(1, "w.c"), BotLibCannotLoadWeaponWeights);
	// The test entry has to accept null pointers for all three of its pointer arguments.
	EXPECT_EQ(be->Test(0, nullptr, nullptr, nullptr), 0);
}

TEST_F(BotLibTest, ClockCountsMillisecondsOfProcessorTime)
{
	// Widening to 64 bits before multiplying matters where clock_t has 32 bits: at a million ticks
	// a second, the product would overflow after about two seconds of processor time.
	auto reference = [] { return int64_t(clock()) * 1000 / int64_t(CLOCKS_PER_SEC); };
	int64_t before = reference();
	int ms = Sys_MilliSeconds();
	int64_t after = reference();
	// The library's reading was taken between the two reference readings, so it must lie between
	// them, ends included. That allows for time passing without any tolerance value.
	EXPECT_GE(ms, int(before));
	EXPECT_LE(ms, int(after));
}

// [SECTION] set-up and shut-down ---------------------------------------------

TEST_F(BotLibTest, SetUpReadsTableSizesAndShutDownForgetsEverything)
{
	// The variable has to exist before BotLibSetup, which reads the table sizes once and stores
	// them in botlibglobals. The entity count is left unset here, so its default of 1024 applies.
	Set("maxclients", "64");
	ASSERT_EQ(be->BotLibSetup(), 0);
	EXPECT_EQ(botlibsetup, 1);
	EXPECT_EQ(botlibglobals.botlibsetup, 1);
	EXPECT_EQ(botlibglobals.maxclients, 64);
	EXPECT_EQ(botlibglobals.maxentities, 1024);
	// Read with its default, so created by set-up.
	EXPECT_STREQ(LibVarGetString("maxentities"), "1024");
	EXPECT_NE(Printed().find("------- BotLib Initialization -------\n"), std::string::npos);
	EXPECT_EQ(LibVarGet("bot_developer"), nullptr) << "read without being created";

	// Shut-down frees the variables along with the rest, including the maxclients set above.
	// Settings must therefore be made again before the next set-up.
	EXPECT_EQ(be->BotLibShutdown(), 0);
	EXPECT_EQ(botlibsetup, 0);
	EXPECT_EQ(libvarlist, nullptr);
	EXPECT_EQ(Harness().liveZoneBlocks, 0);
}

TEST_F(BotLibTest, ShutDownTwiceRefusesTheSecond)
{
	ASSERT_EQ(be->BotLibSetup(), 0);
	EXPECT_EQ(be->BotLibShutdown(), 0);
	// Drops what the set-up and the first shut-down printed, so the text compared below comes from
	// the second shut-down alone.
	Harness().prints.clear();
	EXPECT_EQ(be->BotLibShutdown(), BotLibNotSetUp);
	EXPECT_EQ(PrintedOfType(BotPrintError), "BotLibShutdown: bot library used before being setup\n");
}

// Holds one guarded entry with the exact refusal it prints. The prefix in the message is not
// always the slot's name: BotLibLoadMap reports as BotLoadMap.
struct GuardCase {
	const char *name;
	int (*call)(BotLibExport *be);
	const char *message;
};

// Runs each guarded entry on a library that was never set up. The entity update gets a null
// pointer, so its guard has to return before the update is looked at.
TEST_F(BotLibTest, EntriesRefuseToRunBeforeSetUp)
{
	const GuardCase cases[] = {
		{"load map", [](BotLibExport *b) { return b->BotLibLoadMap("q"); }, "BotLoadMap: bot library used before being setup\n"},
		{"start frame", [](BotLibExport *b) { return b->BotLibStartFrame(1.5f); }, "BotStartFrame: bot library used before being setup\n"},
		{"update entity", [](BotLibExport *b) { return b->BotLibUpdateEntity(0, nullptr); }, "BotUpdateEntity: bot library used before being setup\n"},
		{"shut down", [](BotLibExport *b) { return b->BotLibShutdown(); }, "BotLibShutdown: bot library used before being setup\n"},
	};
	for (const GuardCase &c : cases) {
		SCOPED_TRACE(c.name);
		Harness().prints.clear();
		EXPECT_EQ(c.call(be), BotLibNotSetUp);
		EXPECT_EQ(PrintedOfType(BotPrintError), c.message);
	}
}

TEST_F(BotLibTest, EntityUpdateChecksTheNumberAgainstMaxEntities)
{
	// With 32 entities the valid numbers are 0 to 31, which is the range the messages quote.
	Set("maxentities", "32");
	ASSERT_EQ(be->BotLibSetup(), 0);
	BotEntityUpdate update{};
	// The rows sit on both sides of each bound, plus INT_MIN. For 31 and 0 the expected code is
	// still a failure, but one from the next stage, which shows that the number check let them
	// through.
	struct Case {
		int ent;
		int code;
		const char *error;
	} cases[] = {
		{-1, BotLibBadEntityNumber, "BotUpdateEntity: invalid entity number -1, [0, 31]\n"},
		{32, BotLibBadEntityNumber, "BotUpdateEntity: invalid entity number 32, [0, 31]\n"},
		{INT_MIN, BotLibBadEntityNumber, "BotUpdateEntity: invalid entity number -2147483648, [0, 31]\n"},
		// In range: the navigation's own update answers (no area file yet).
		{31, BotLibNoAreaFile, ""},
		{0, BotLibNoAreaFile, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.ent);
		Harness().prints.clear();
		EXPECT_EQ(be->BotLibUpdateEntity(c.ent, &update), c.code);
		EXPECT_EQ(PrintedOfType(BotPrintError), c.error);
	}
}

TEST_F(BotLibTest, MapLoadPassesTheNavigationCodeOn)
{
	// Starts a file system that has no q3dm1 area file, so the load fails at opening it and the
	// navigation's own code must come back through BotLibLoadMap.
	std::string game = StartBotFileSystem("botmapload");
	ASSERT_EQ(be->BotLibSetup(), 0);
	Harness().prints.clear();
	EXPECT_EQ(be->BotLibLoadMap("q3dm1"), BotLibCannotOpenAreaFile);
	EXPECT_EQ(Printed(), "------------ Map Loading ------------\ntrying to load maps/q3dm1.aas\n"
		"can't open maps/q3dm1.aas\n");
	// A failed map load does not undo the set-up: frames are still accepted afterwards.
	EXPECT_EQ(be->BotLibStartFrame(2.0f), 0);
	std::filesystem::remove_all(std::filesystem::path(game).parent_path());
}

TEST_F(BotLibTest, TableSizesSaturateAndStopAtTheLimit)
{
	// 4096 is the largest size taken without a warning, and 4097 is cut to it with one. 2147483648
	// is one more than a 32-bit int holds, so the conversion must saturate instead of wrapping to
	// a negative size. A negative value gives 0 and a fraction is dropped, both silently.
	struct Case {
		const char *value;
		int size;
		bool warned;
	} cases[] = {
		{"4096", 4096, false},
		{"4097", 4096, true},
		{"2147483648", 4096, true},
		{"99999999999999999999999999999999999999999999999999", 4096, true},
		{"-5", 0, false},
		{"12.75", 12, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value);
		for (const char *name : {"maxentities", "maxclients"}) {
			// Set again for each round because the shut-down below frees the variables. The other
			// table then falls back to its default, so a warning can concern only the name under
			// test.
			Set(name, c.value);
			Harness().prints.clear();
			ASSERT_EQ(be->BotLibSetup(), 0);
			int size = !strcmp(name, "maxentities") ? botlibglobals.maxentities : botlibglobals.maxclients;
			EXPECT_EQ(size, c.size) << name;
			// Only the presence of the name is checked here; the full wording is compared once at
			// the end of the test.
			std::string warnings = PrintedOfType(BotPrintWarning);
			EXPECT_EQ(warnings.find(name) != std::string::npos, c.warned) << warnings;
			ASSERT_EQ(be->BotLibShutdown(), 0);
		}
	}
	// A 400-digit value reads as a float beyond every int: still the limit.
	Set("maxentities", std::string(400, '9').c_str());
	ASSERT_EQ(be->BotLibSetup(), 0);
	EXPECT_EQ(botlibglobals.maxentities, BOTLIB_MAX_TABLE_ENTRIES);
	// The number in the warning is the saturated int, 2147483647, not the 400 digits that were
	// set.
	EXPECT_EQ(PrintedOfType(BotPrintWarning), "maxentities 2147483647 is above the limit, using 4096\n");
}

// [SECTION] a failing set-up step --------------------------------------------

namespace {

// Stand-in steps that take zone memory and give it back on shut-down, so
// that an undo that forgets one shows as a held block.
void *g_stepBlocks[BOTLIB_NUM_SETUP_STEPS];
std::string g_stepLog;

// A step is a bare function pointer with no room for an argument, so the template gives each step
// number a function of its own. Step 2 logs "setup2 ", takes 102 bytes and remembers them in
// g_stepBlocks[2]. If the memory is refused, it returns a failure code like a real step would.
template <int N> int AllocatingSetup()
{
	g_stepLog += "setup" + std::to_string(N) + " ";
	g_stepBlocks[N] = GetClearedMemory(100 + N);
	return g_stepBlocks[N] ? BotLibOk : BotLibCannotLoadItemConfig;
}

// The null check covers a step whose set-up got no memory. Clearing the pointer afterwards keeps a
// second shut-down from freeing the same block twice.
template <int N> void AllocatingShutdown()
{
	g_stepLog += "shutdown" + std::to_string(N) + " ";
	if (g_stepBlocks[N])
		FreeMemory(g_stepBlocks[N]);
	g_stepBlocks[N] = nullptr;
}

// Takes its memory first and fails afterwards, the harder case for the undo: the failing step's
// own shut-down must run as well, or its block stays held.
template <int N, int Code> int FailingSetup()
{
	AllocatingSetup<N>();
	return Code;
}

} // namespace

// Replaces all six entries of the library's step table after the base set-up. Table index and
// template number agree, so a number in g_stepLog is also the step's position in the table. The
// log and the block pointers are global and are cleared for each test.
class BotLibStepTest : public BotLibTest {
protected:
	void SetUp() override
	{
		BotLibTest::SetUp();
		g_stepLog.clear();
		memset(g_stepBlocks, 0, sizeof(g_stepBlocks));
		botlibsetupsteps[0] = {AllocatingSetup<0>, AllocatingShutdown<0>};
		botlibsetupsteps[1] = {AllocatingSetup<1>, AllocatingShutdown<1>};
		botlibsetupsteps[2] = {AllocatingSetup<2>, AllocatingShutdown<2>};
		botlibsetupsteps[3] = {AllocatingSetup<3>, AllocatingShutdown<3>};
		botlibsetupsteps[4] = {AllocatingSetup<4>, AllocatingShutdown<4>};
		botlibsetupsteps[5] = {AllocatingSetup<5>, AllocatingShutdown<5>};
	}
};

TEST_F(BotLibStepTest, FailedStepReturnsItsCodeAndLeavesTheZoneAsItWas)
{
	std::string dir = test_support::MakeTempDir("botlog");
	std::filesystem::create_directories(dir + "/basejw");
	// Set before set-up, as the server does: these stay.
	Set("basegame", "basejw");
	Set("homedir", dir.c_str());
	Set("bot_developer", "1");
	Set("log", "1");
	// Measured after the variables are set, because their blocks are meant to outlive the failed
	// set-up. The later comparison is therefore with this count and not with zero.
	int heldBefore = Harness().liveZoneBlocks;
	int freeBefore = Z_AvailableMemory();

	// Only the set-up half is replaced, so AllocatingShutdown<2> remains in place to release what
	// the failing step took.
	botlibsetupsteps[BOTLIB_STEP_WEAPON].setup = FailingSetup<2, BotLibCannotLoadWeaponConfig>;
	EXPECT_EQ(be->BotLibSetup(), BotLibCannotLoadWeaponConfig);
	// Steps 0 and 1 succeed and step 2 fails. The undo then runs backwards from step 2, and steps
	// 3 to 5 appear nowhere.
	EXPECT_EQ(g_stepLog, "setup0 setup1 setup2 shutdown2 shutdown1 shutdown0 ");
	EXPECT_EQ(Harness().liveZoneBlocks, heldBefore);
	// The block count alone would miss a block of another size left in place of an old one;
	// comparing the free bytes covers that.
	EXPECT_EQ(Z_AvailableMemory(), freeBefore);
	// The variable that set-up created is gone, while basegame, set by the caller beforehand,
	// keeps its value.
	EXPECT_EQ(LibVarGet("maxentities"), nullptr);
	EXPECT_STREQ(LibVarGetString("basegame"), "basejw");
	// Set-up had opened a log file under homedir and basegame, so a failure must close it too. The
	// message checked below gives the path it had.
	EXPECT_EQ(Log_FilePointer(), nullptr);
	EXPECT_NE(Printed().find("Closed log " + dir + "/basejw/botlib.log\n"), std::string::npos);

	// Still not set up.
	EXPECT_EQ(be->BotLibLoadMap("q"), BotLibNotSetUp);
	EXPECT_EQ(be->BotLibStartFrame(1), BotLibNotSetUp);
	EXPECT_EQ(be->BotLibUpdateEntity(0, nullptr), BotLibNotSetUp);
	EXPECT_EQ(be->BotLibShutdown(), BotLibNotSetUp);
	std::filesystem::remove_all(dir);
}

TEST_F(BotLibStepTest, FirstAndLastStepFailuresUndoExactlyWhatRan)
{
	// A failure in step 0 undoes just that step; one in step 5 undoes all six in reverse.
	struct Case {
		int step;
		const char *log;
	} cases[] = {
		{0, "setup0 shutdown0 "},
		{5, "setup0 setup1 setup2 setup3 setup4 setup5 shutdown5 shutdown4 shutdown3 shutdown2 shutdown1 shutdown0 "},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.step);
		g_stepLog.clear();
		// The entry is put back at the end of the round, since the second row needs step 0 to
		// succeed again.
		BotLibSetupStep saved = botlibsetupsteps[c.step];
		// Template arguments must be compile-time constants, so c.step cannot select the function
		// directly. The code 4 has to come back from BotLibSetup unchanged.
		botlibsetupsteps[c.step].setup = c.step == 0 ? FailingSetup<0, 4> : FailingSetup<5, 4>;
		int freeBefore = Z_AvailableMemory();
		EXPECT_EQ(be->BotLibSetup(), 4);
		EXPECT_EQ(g_stepLog, c.log);
		EXPECT_EQ(Z_AvailableMemory(), freeBefore);
		EXPECT_EQ(botlibsetup, 0);
		botlibsetupsteps[c.step] = saved;
	}
}

TEST_F(BotLibStepTest, SetUpWhileSetUpTakesDownThePreviousRunFirst)
{
	ASSERT_EQ(be->BotLibSetup(), 0);
	void *first = g_stepBlocks[3];
	// Held blocks after one complete set-up; a second set-up on top must end with the same number,
	// or the first run was not fully released.
	int held = Harness().liveZoneBlocks;
	g_stepLog.clear();
	ASSERT_EQ(be->BotLibSetup(), 0);
	// Shut down in the library's order, then set up anew.
	EXPECT_EQ(g_stepLog, "shutdown4 shutdown5 shutdown3 shutdown2 shutdown0 shutdown1 "
		"setup0 setup1 setup2 setup3 setup4 setup5 ");
	EXPECT_EQ(Harness().liveZoneBlocks, held);
	EXPECT_NE(g_stepBlocks[3], nullptr);
	(void)first;
	EXPECT_EQ(be->BotLibShutdown(), 0);
	EXPECT_EQ(Harness().liveZoneBlocks, 0);
}

TEST_F(BotLibStepTest, HundredCyclesLeaveTheZoneAsItWas)
{
	std::string game = StartBotFileSystem("botcycles");
	// Measured after the file system has started, so that memory it may take is not counted
	// against the cycles.
	int freeBefore = Z_AvailableMemory();
	for (int cycle = 0; cycle < 100; cycle++) {
		// Each shut-down frees the variables, so every cycle sets them again and their blocks are
		// taken and returned a hundred times as well.
		Set("maxclients", "16");
		Set("basegame", "basejw");
		Set("some_setting", std::to_string(cycle).c_str());
		ASSERT_EQ(be->BotLibSetup(), 0);
		// Cycles 0, 3, 6 and so on up to 99 set up twice, mixing the take-down of a running
		// library into the sequence.
		if (cycle % 3 == 0) {
			ASSERT_EQ(be->BotLibSetup(), 0);
		}
		EXPECT_EQ(be->BotLibLoadMap("q3dm1"), BotLibCannotOpenAreaFile);
		EXPECT_EQ(be->BotLibStartFrame(float(cycle)), 0);
		ASSERT_EQ(be->BotLibShutdown(), 0);
		// Checked in each cycle and fatal, so a leak is reported with the first cycle that shows
		// it instead of only as a total at the end.
		ASSERT_EQ(Harness().liveZoneBlocks, 0) << cycle;
	}
	EXPECT_EQ(Z_AvailableMemory(), freeBefore);
	Z_CheckHeap();
	std::filesystem::remove_all(std::filesystem::path(game).parent_path());
}

TEST_F(BotLibTest, HundredCyclesOfTheRealStepsLeaveTheZoneAsItWas)
{
	int freeBefore = Z_AvailableMemory();
	for (int cycle = 0; cycle < 100; cycle++) {
		Set("maxentities", "256");
		ASSERT_EQ(be->BotLibSetup(), 0);
		ASSERT_EQ(be->BotLibShutdown(), 0);
	}
	EXPECT_EQ(Harness().liveZoneBlocks, 0);
	EXPECT_EQ(Z_AvailableMemory(), freeBefore);
}

// [SECTION] variables through the export record --------------------------------

TEST_F(BotLibTest, VariableEntriesWorkBeforeSetUpAndBoundTheCopy)
{
	EXPECT_EQ(be->BotLibVarSet("basegame", "mygame"), 0);
	char buf[16];
	memset(buf, 'x', sizeof(buf));
	// Looking the name up in capitals finds the variable set in lower case: names are compared
	// without regard to case.
	EXPECT_EQ(be->BotLibVarGet("BASEGAME", buf, sizeof(buf)), 0);
	EXPECT_STREQ(buf, "mygame");

	memset(buf, 'x', sizeof(buf));
	// The size counts the terminator, so a size of 1 leaves room for nothing else and gives an
	// empty string.
	EXPECT_EQ(be->BotLibVarGet("basegame", buf, 1), 0);
	EXPECT_STREQ(buf, "");
	memset(buf, 'x', sizeof(buf));
	// Size 4 keeps three characters and the terminator in buf[0] to buf[3]. The 'x' still in
	// buf[4] shows that nothing was written past the given size.
	EXPECT_EQ(be->BotLibVarGet("basegame", buf, 4), 0);
	EXPECT_STREQ(buf, "myg");
	EXPECT_EQ(buf[4], 'x');

	// Sizes below 1 write nothing.
	for (int size : {0, -1, INT_MIN}) {
		memset(buf, 'x', sizeof(buf));
		EXPECT_EQ(be->BotLibVarGet("basegame", buf, size), 0);
		EXPECT_EQ(buf[0], 'x') << size;
	}
	// Absent: empty, and nothing created.
	memset(buf, 'x', sizeof(buf));
	EXPECT_EQ(be->BotLibVarGet("nothing_here", buf, sizeof(buf)), 0);
	EXPECT_STREQ(buf, "");
	// Looked up directly to show that asking for an unknown name did not add it to the list.
	EXPECT_EQ(LibVarGet("nothing_here"), nullptr);
}

// [SECTION] records the game modules read and write ------------------------------

TEST(BotLibRecords, LayoutsThatCrossToModulesStayPut)
{
	struct Field {
		const char *name;
		size_t offset, want;
	};
// AT(BotGoal, flags, 48) becomes the text "BotGoal.flags", the compiled offset and the wanted 48.
#define AT(record, field, want) {#record "." #field, offsetof(record, field), want}
	// The wanted offsets include padding: planeType and planeSignbits are single bytes at 40 and
	// 41, yet exp_dist starts at 44 because a float is aligned to 4. Changing the type of a small
	// field can thus shift everything after it.
	const Field fields[] = {
		AT(HandleToken, type, 0), AT(HandleToken, subtype, 4), AT(HandleToken, intvalue, 8), AT(HandleToken, floatvalue, 12),
		AT(HandleToken, string, 16),
		AT(BotTraceResult, allsolid, 0), AT(BotTraceResult, startsolid, 4), AT(BotTraceResult, fraction, 8),
		AT(BotTraceResult, endpos, 12), AT(BotTraceResult, planeNormal, 24), AT(BotTraceResult, planeDist, 36),
		AT(BotTraceResult, planeType, 40), AT(BotTraceResult, planeSignbits, 41), AT(BotTraceResult, exp_dist, 44),
		AT(BotTraceResult, sidenum, 48), AT(BotTraceResult, surfaceName, 52), AT(BotTraceResult, surfaceFlags, 68),
		AT(BotTraceResult, surfaceValue, 72), AT(BotTraceResult, contents, 76), AT(BotTraceResult, ent, 80),
		AT(AasEntityInfo, valid, 0), AT(AasEntityInfo, ltime, 12), AT(AasEntityInfo, number, 20), AT(AasEntityInfo, origin, 24),
		AT(AasEntityInfo, lastvisorigin, 60), AT(AasEntityInfo, mins, 72), AT(AasEntityInfo, groundent, 96),
		AT(AasEntityInfo, torsoAnim, 136),
		AT(BotEntityUpdate, type, 0), AT(BotEntityUpdate, origin, 8), AT(BotEntityUpdate, maxs, 56), AT(BotEntityUpdate, groundent, 68),
		AT(BotEntityUpdate, torsoAnim, 108),
		AT(AasAreaInfo, contents, 0), AT(AasAreaInfo, cluster, 12), AT(AasAreaInfo, mins, 16), AT(AasAreaInfo, center, 40),
		AT(BotInput, thinktime, 0), AT(BotInput, dir, 4), AT(BotInput, speed, 16), AT(BotInput, viewangles, 20),
		AT(BotInput, actionflags, 32), AT(BotInput, weapon, 36),
		AT(BotMoveResult, failure, 0), AT(BotMoveResult, blockentity, 12), AT(BotMoveResult, weapon, 24),
		AT(BotMoveResult, movedir, 28), AT(BotMoveResult, ideal_viewangles, 40),
		AT(BotGoal, origin, 0), AT(BotGoal, areanum, 12), AT(BotGoal, mins, 16), AT(BotGoal, maxs, 28), AT(BotGoal, entitynum, 40),
		AT(BotGoal, number, 44), AT(BotGoal, flags, 48), AT(BotGoal, iteminfo, 52),
	};
#undef AT
	// These are run-time checks that do not stop at the first mismatch, so one run names every
	// field that moved.
	for (const Field &f : fields)
		EXPECT_EQ(f.offset, f.want) << f.name;
}

// Each block of a set-up and shut-down with variables refused in turn: the
// library goes on or refuses, and holds nothing after the shut-down.
TEST_F(BotLibTest, EveryRefusedBlockOfASetUpIsGivenBack)
{
	// One full life of the library, usable whether or not a block is refused. Shut-down is called
	// only after a successful set-up, because a failed one undoes itself. The variables set
	// beforehand survive such a failure, so LibVarDeAllocAll has to release them in either case.
	auto run = [&] {
		Set("basegame", "basejw");
		Set("maxclients", "8");
		int code = be->BotLibSetup();
		char value[16];
		// The result is ignored on purpose: maxclients may be missing if its block was refused,
		// and the read only has to cope with that.
		be->BotLibVarGet("maxclients", value, sizeof(value));
		if (code == BotLibOk)
			be->BotLibShutdown();
		LibVarDeAllocAll();
	};
	int callsBefore = Harness().getMemoryCalls;
	// A first run without failures counts how many memory requests a full cycle makes, which sets
	// the range of the loop below.
	run();
	int calls = Harness().getMemoryCalls - callsBefore;
	// Guards against a loop that tests next to nothing because the counter did not move.
	ASSERT_GT(calls, 4);
	for (int n = 1; n <= calls; n++) {
		SCOPED_TRACE(n);
		// The counter restarts at zero so that n means the nth request of this run: n = 1 refuses
		// the first one, and n = calls the last one a complete run makes.
		Harness().getMemoryCalls = 0;
		Harness().failGetMemoryCall = n;
		run();
		// Switched off before the checks, so the refusal applies to this run alone.
		Harness().failGetMemoryCall = 0;
		EXPECT_EQ(Harness().liveZoneBlocks, 0);
		// Holds for both outcomes: a refused set-up must not leave the library marked as ready,
		// and a successful one has been shut down.
		EXPECT_EQ(botlibsetup, 0);
	}
}
