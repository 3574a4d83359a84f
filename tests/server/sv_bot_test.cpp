// The bot library bridge against a stub library that fills every slot of
// the export record and records each call: the engine's services in the
// import record, set-up and shutdown, bot client slots, debug polygons and
// drawing, and every forwarded system call of the game module.
#include "sv_fixture.h"

#include "botlib/botlib.h"

#include <bit>
#include <set>
#include <tuple>
#include <type_traits>

namespace sv_test {
namespace {

// Byte offsets into the module's scratch block for texts placed with PutText. Being 256 apart, two
// texts stay separate as long as the first, with its terminator, takes at most 256 bytes.
constexpr int TEXT = 0, TEXT2 = 256;

// One recorded library call. Pointer arguments are kept as addresses, not copies of what they
// point to, so a test may read through one only while the caller's data is still alive.
struct StubCall {
	int slot;
	std::vector<int64_t> args;  // values, float bits, pointers as addresses
};
// Global because the stubs are plain static functions with no object to record into. Tests clear
// it right before the call they examine, so the counts and indexes they check start from zero.
std::vector<StubCall> g_calls;

// Brings each argument type to one 64-bit form, so a whole argument list compares with a single
// vector comparison. A float keeps its bit pattern: 1.5f is stored as 0x3FC00000, the same form a
// module passes it in.
template <class T> int64_t Encode(T v)
{
	// The branches must be chosen at compile time: float(v) on a pointer would not compile, and a
	// discarded branch of a template is not instantiated.
	if constexpr (std::is_pointer_v<T>)
		return int64_t(reinterpret_cast<intptr_t>(v));
	else if constexpr (std::is_floating_point_v<T>)
		return std::bit_cast<int32_t>(float(v));
	else
		return int64_t(v);
}

// What stub slot n answers: n * 3 + 1, or n + 0.5 for a float.
template <int Slot, class M> struct Stub;
// Takes the result and argument types from the record's own field, so Fn gets exactly the
// signature of that field. The slot number is part of the type, which gives two fields with the
// same signature two different functions.
template <int Slot, class R, class... A> struct Stub<Slot, R (*BotLibExport::*)(A...)> {
	static R Fn(A... a)
	{
		// Elements of a braced list are evaluated left to right, so the arguments are recorded in
		// call order. A function without arguments records an empty list.
		g_calls.push_back({Slot, {Encode(a)...}});
		// The answer differs from slot to slot, so a call sent to the wrong slot shows in its
		// result too: slot 65 answers 196. The half is exact in a float, which lets tests compare
		// with plain equality. A void slot falls through without a value.
		if constexpr (std::is_floating_point_v<R>)
			return R(Slot + 0.5f);
		else if constexpr (!std::is_void_v<R>)
			return R(Slot * 3 + 1);
	}
};

// The numbers must agree with the slot numbers in the server's forwarding rows and signature
// table. The tests compare the two by number, so a slot added there needs the same number here. A
// field without a row is not set by this function.
BotLibExport MakeStub()
{
	BotLibExport e;
// Naming the field twice ties the stub to its type: a misspelled field does not compile. A wrong
// number does compile, and only shows when a forwarding test compares slots.
#define STUB_SLOT(n, name) e.name = &Stub<n, decltype(&BotLibExport::name)>::Fn
	STUB_SLOT(0, AAS_EntityInfo);
	STUB_SLOT(1, AAS_Initialized);
	STUB_SLOT(2, AAS_PresenceTypeBoundingBox);
	STUB_SLOT(3, AAS_Time);
	STUB_SLOT(4, AAS_PointAreaNum);
	STUB_SLOT(5, AAS_PointReachabilityAreaIndex);
	STUB_SLOT(6, AAS_TraceAreas);
	STUB_SLOT(7, AAS_BBoxAreas);
	STUB_SLOT(8, AAS_AreaInfo);
	STUB_SLOT(9, AAS_PointContents);
	STUB_SLOT(10, AAS_NextBSPEntity);
	STUB_SLOT(11, AAS_ValueForBSPEpairKey);
	STUB_SLOT(12, AAS_VectorForBSPEpairKey);
	STUB_SLOT(13, AAS_FloatForBSPEpairKey);
	STUB_SLOT(14, AAS_IntForBSPEpairKey);
	STUB_SLOT(15, AAS_AreaReachability);
	STUB_SLOT(16, AAS_AreaTravelTimeToGoalArea);
	STUB_SLOT(17, AAS_EnableRoutingArea);
	STUB_SLOT(18, AAS_PredictRoute);
	STUB_SLOT(19, AAS_AlternativeRouteGoals);
	STUB_SLOT(20, AAS_Swimming);
	STUB_SLOT(21, AAS_PredictClientMovement);
	STUB_SLOT(22, EA_Command);
	STUB_SLOT(23, EA_Say);
	STUB_SLOT(24, EA_SayTeam);
	STUB_SLOT(25, EA_Action);
	STUB_SLOT(26, EA_Gesture);
	STUB_SLOT(27, EA_Talk);
	STUB_SLOT(28, EA_Attack);
	STUB_SLOT(29, EA_Use);
	STUB_SLOT(30, EA_Respawn);
	STUB_SLOT(31, EA_MoveUp);
	STUB_SLOT(32, EA_MoveDown);
	STUB_SLOT(33, EA_MoveForward);
	STUB_SLOT(34, EA_MoveBack);
	STUB_SLOT(35, EA_MoveLeft);
	STUB_SLOT(36, EA_MoveRight);
	STUB_SLOT(37, EA_Crouch);
	STUB_SLOT(38, EA_SelectWeapon);
	STUB_SLOT(39, EA_Jump);
	STUB_SLOT(40, EA_DelayedJump);
	STUB_SLOT(41, EA_Move);
	STUB_SLOT(42, EA_View);
	STUB_SLOT(43, EA_EndRegular);
	STUB_SLOT(44, EA_GetInput);
	STUB_SLOT(45, EA_ResetInput);
	STUB_SLOT(46, BotLoadCharacter);
	STUB_SLOT(47, BotFreeCharacter);
	STUB_SLOT(48, Characteristic_Float);
	STUB_SLOT(49, Characteristic_BFloat);
	STUB_SLOT(50, Characteristic_Integer);
	STUB_SLOT(51, Characteristic_BInteger);
	STUB_SLOT(52, Characteristic_String);
	STUB_SLOT(53, BotAllocChatState);
	STUB_SLOT(54, BotFreeChatState);
	STUB_SLOT(55, BotQueueConsoleMessage);
	STUB_SLOT(56, BotRemoveConsoleMessage);
	STUB_SLOT(57, BotNextConsoleMessage);
	STUB_SLOT(58, BotNumConsoleMessages);
	STUB_SLOT(59, BotInitialChat);
	STUB_SLOT(60, BotNumInitialChats);
	STUB_SLOT(61, BotReplyChat);
	STUB_SLOT(62, BotChatLength);
	STUB_SLOT(63, BotEnterChat);
	STUB_SLOT(64, BotGetChatMessage);
	STUB_SLOT(65, StringContains);
	STUB_SLOT(66, BotFindMatch);
	STUB_SLOT(67, BotMatchVariable);
	STUB_SLOT(68, UnifyWhiteSpaces);
	STUB_SLOT(69, BotReplaceSynonyms);
	STUB_SLOT(70, BotLoadChatFile);
	STUB_SLOT(71, BotSetChatGender);
	STUB_SLOT(72, BotSetChatName);
	STUB_SLOT(73, BotResetGoalState);
	STUB_SLOT(74, BotResetAvoidGoals);
	STUB_SLOT(75, BotRemoveFromAvoidGoals);
	STUB_SLOT(76, BotPushGoal);
	STUB_SLOT(77, BotPopGoal);
	STUB_SLOT(78, BotEmptyGoalStack);
	STUB_SLOT(79, BotDumpAvoidGoals);
	STUB_SLOT(80, BotDumpGoalStack);
	STUB_SLOT(81, BotGoalName);
	STUB_SLOT(82, BotGetTopGoal);
	STUB_SLOT(83, BotGetSecondGoal);
	STUB_SLOT(84, BotChooseLTGItem);
	STUB_SLOT(85, BotChooseNBGItem);
	STUB_SLOT(86, BotTouchingGoal);
	STUB_SLOT(87, BotItemGoalInVisButNotVisible);
	STUB_SLOT(88, BotGetLevelItemGoal);
	STUB_SLOT(89, BotGetNextCampSpotGoal);
	STUB_SLOT(90, BotGetMapLocationGoal);
	STUB_SLOT(91, BotAvoidGoalTime);
	STUB_SLOT(92, BotSetAvoidGoalTime);
	STUB_SLOT(93, BotInitLevelItems);
	STUB_SLOT(94, BotUpdateEntityItems);
	STUB_SLOT(95, BotLoadItemWeights);
	STUB_SLOT(96, BotFreeItemWeights);
	STUB_SLOT(97, BotInterbreedGoalFuzzyLogic);
	STUB_SLOT(98, BotSaveGoalFuzzyLogic);
	STUB_SLOT(99, BotMutateGoalFuzzyLogic);
	STUB_SLOT(100, BotAllocGoalState);
	STUB_SLOT(101, BotFreeGoalState);
	STUB_SLOT(102, BotResetMoveState);
	STUB_SLOT(103, BotMoveToGoal);
	STUB_SLOT(104, BotMoveInDirection);
	STUB_SLOT(105, BotResetAvoidReach);
	STUB_SLOT(106, BotResetLastAvoidReach);
	STUB_SLOT(107, BotReachabilityArea);
	STUB_SLOT(108, BotMovementViewTarget);
	STUB_SLOT(109, BotPredictVisiblePosition);
	STUB_SLOT(110, BotAllocMoveState);
	STUB_SLOT(111, BotFreeMoveState);
	STUB_SLOT(112, BotInitMoveState);
	STUB_SLOT(113, BotAddAvoidSpot);
	STUB_SLOT(114, BotChooseBestFightWeapon);
	STUB_SLOT(115, BotGetWeaponInfo);
	STUB_SLOT(116, BotLoadWeaponWeights);
	STUB_SLOT(117, BotAllocWeaponState);
	STUB_SLOT(118, BotFreeWeaponState);
	STUB_SLOT(119, BotResetWeaponState);
	STUB_SLOT(120, GeneticParentsAndChildSelection);
	STUB_SLOT(121, BotLibSetup);
	STUB_SLOT(122, BotLibShutdown);
	STUB_SLOT(123, BotLibVarSet);
	STUB_SLOT(124, BotLibVarGet);
	STUB_SLOT(125, PC_AddGlobalDefine);
	STUB_SLOT(126, PC_LoadSourceHandle);
	STUB_SLOT(127, PC_FreeSourceHandle);
	STUB_SLOT(128, PC_ReadTokenHandle);
	STUB_SLOT(129, PC_SourceFileAndLine);
	STUB_SLOT(130, BotLibStartFrame);
	STUB_SLOT(131, BotLibLoadMap);
	STUB_SLOT(132, BotLibUpdateEntity);
	STUB_SLOT(133, Test);
#undef STUB_SLOT
	return e;
}

// Shared by the tests, which point botlib_export at it. A test that needs another answer from a
// slot changes a copy, so the others keep the recording stub.
BotLibExport g_stub = MakeStub();

// Runs each test on a started map with the stub in place of the server's library record. A test
// that calls SV_BotInitBotLib itself points botlib_export at the stub again afterwards.
class BotBridge : public ServerTest {
protected:
	void SetUp() override
	{
		ServerTest::SetUp();
		WriteModule(RecordingModule());
		// The map starts while botlib_export still has the server's own value. The swap and the
		// clearing follow, so library calls made by the start itself are not in g_calls.
		ASSERT_EQ(StartMap(), "");
		saved = botlib_export;
		botlib_export = &g_stub;
		g_calls.clear();
		// With this at 0, SV_BotLibSetup answers 0 without touching the library and SV_BotFrame
		// does not enter the module, so tests of either need it on.
		bot_enable = 1;
	}
	void TearDown() override
	{
		// Clean-up stands here because TearDown also runs after a failed assertion. The cvars go
		// back before SV_BotInitBotLib, since a new polygon limit takes effect in that call.
		botlib_export = saved;
		Cvar_Set("bot_maxdebugpolys", "2");
		Cvar_Set("bot_debug", "0");
		SV_BotInitBotLib();
		ServerTest::TearDown();
	}

	// The library gets host pointers where the module passes 32-bit addresses. This gives the host
	// pointer for a module address, widened the same way as Encode does it, so the two compare
	// equal.
	int64_t Native(int32_t addr) { return int64_t(reinterpret_cast<intptr_t>(ModuleMemory(addr))); }

	BotLibExport *saved = nullptr;
};

// A row's letters decide how the module's words are turned into arguments. If they differed from
// the real signature, the function would be called with wrong types, which no compiler check would
// catch.
TEST_F(BotBridge, EverySlotSignatureMatchesItsForwardingRow)
{
	// Walks the whole number range rather than a list of calls, so a row added inside it is
	// checked without a change here. Numbers without a row are skipped.
	for (int n = 200; n < 600; n++) {
		const BotLibForward *row = SV_BotLibForwardRow(n);
		if (!row)
			continue;
		bool floatResult = false;
		const char *sig = SV_BotLibSlotSignature(row->slot, &floatResult);
		ASSERT_NE(sig, nullptr) << n;
		EXPECT_STREQ(row->args, sig) << "call " << n << " slot " << row->slot;
		EXPECT_EQ(row->floatResult, floatResult) << n;
	}
	// The slots run from 0 to 133. One past the end and one below the start must both answer null,
	// and the second argument may be null there.
	EXPECT_EQ(SV_BotLibSlotSignature(134, nullptr), nullptr);
	EXPECT_EQ(SV_BotLibSlotSignature(-1, nullptr), nullptr);
}

// Builds the module's words and the arguments the library should see side by side from the row's
// letters. For a row of v, f and an address, the words are 10, the bits of 2.5f and scratch + 16,
// and the library must get 10, the same bits and the host pointer for scratch + 16.
TEST_F(BotBridge, EveryForwardedCallReachesItsSlotWithItsArguments)
{
	const int32_t scratch = Label("scratch");
	int calls = 0;
	for (int n = 200; n < 600; n++) {
		const BotLibForward *row = SV_BotLibForwardRow(n);
		if (!row)
			continue;
		// The first word is the call number; the arguments follow it.
		std::vector<int32_t> words = {n};
		std::vector<int64_t> expected;
		int i = 0;
		// The position goes into each value, so arguments that were swapped or shifted would not
		// match the expected list.
		for (const char *a = row->args; *a; a++, i++) {
			if (*a == 'v') {
				words.push_back(10 + i);  // also the sizes and counts: all fit the scratch block
				expected.push_back(10 + i);
			} else if (*a == 'f') {
				words.push_back(Bits(1.5f + i));
				expected.push_back(Bits(1.5f + i));
			} else {
				// Eight bytes apart, so that each address argument is a different one.
				words.push_back(scratch + 8 * i);
				expected.push_back(Native(scratch + 8 * i));
			}
		}
		g_calls.clear();
		int32_t result = Call(words);
		// Stops the test here if nothing was recorded, as the next lines read g_calls[0].
		ASSERT_EQ(g_calls.size(), 1u) << n;
		EXPECT_EQ(g_calls[0].slot, row->slot) << n;
		EXPECT_EQ(g_calls[0].args, expected) << n;
		bool floatResult;
		SV_BotLibSlotSignature(row->slot, &floatResult);
		// Results come back as they are (a void slot answers 0).
		if (floatResult) {
			EXPECT_EQ(Float(result), row->slot + 0.5f) << n;
		} else if (result != 0) {
			// Stubs that return an integer answer at least 1 (slot 0 gives 0 * 3 + 1), so a zero
			// here stands for a void slot.
			EXPECT_EQ(result, row->slot * 3 + 1) << n;
		}
		calls++;
	}
	// Numbers without a row are skipped silently above, so the total is pinned: a row that
	// vanished from the table would otherwise go unnoticed.
	EXPECT_EQ(calls, 132);
	// The module's own path: through the interpreter, a null address stays null.
	g_calls.clear();
	EXPECT_EQ(Trap(517, PutText(TEXT, "abc"), PutText(TEXT2, "b"), 1), 65 * 3 + 1);
	ASSERT_EQ(g_calls.size(), 1u);
	EXPECT_EQ(g_calls[0].args[0], Native(scratch + TEXT));
	Trap(528, 7);
	// The fourth argument is module address 0. Translated like other addresses it would become the
	// start of module memory, which is not null, and the library could not tell an absent text
	// from a given one.
	Trap(513, 1, PutText(TEXT, "death"), 2, 0, 0, 0, 0, 0, 0);
	EXPECT_EQ(g_calls.back().slot, 59);
	EXPECT_EQ(g_calls.back().args[3], 0);
}

TEST_F(BotBridge, ForwardedAddressesAreCheckedForWhatTheLibraryTouches)
{
	// The first address past the module's memory. A count of end / 4 ints or end / 12 points spans
	// about the whole image, so starting at scratch it runs over the end although the start
	// address itself is valid.
	const int32_t end = ImageSize();
	const int32_t scratch = Label("scratch");
	// Each case is a call whose start address is inside the image but whose data would cross its
	// end. With end - 1020 only 255 ints fit and the 256th lies outside; with end - 255 the 256th
	// byte does.
	struct Case {
		const char *name;
		std::vector<int32_t> words;
		const char *message;
	} cases[] = {
		{"goal at the image end", {527, 1, end - 8}, "bot library call 76: bad address"},
		{"move result at the end", {549, end - 4, 1, scratch, 0}, "bot library call 103: bad address"},
		{"point at the end", {309, end - 8}, "bot library call 9: bad address"},
		{"buffer larger than the image", {506, 1, 2, scratch, end}, "bot library call 52: bad address"},
		{"area list counted past the end", {301, scratch, scratch, scratch, end / 4}, "bot library call 7: bad address"},
		{"points counted past the end", {308, scratch, scratch, scratch, scratch, end / 12},
		 "bot library call 6: bad address"},
		{"ranks counted past the end", {564, end / 4, scratch, scratch, scratch, scratch},
		 "bot library call 120: bad address"},
		{"token at the end", {580, 1, end - 100}, "bot library call 128: bad address"},
		{"file name at the end", {581, 1, end - 60, scratch}, "bot library call 129: bad address"},
		// Inventories are read up to the last of their 256 ints, a text
		// changed in place up to its 256th byte.
		{"weapon inventory near the end", {558, 1, end - 1020}, "bot library call 114: bad address"},
		{"item inventory near the end", {535, 1, scratch, end - 1020, 0}, "bot library call 84: bad address"},
		{"near item inventory near the end", {536, 1, scratch, end - 1020, 0, scratch, 0},
		 "bot library call 85: bad address"},
		{"synonym text near the end", {521, end - 255, 0}, "bot library call 69: bad address"},
		// The records the library fills are checked for their whole size.
		{"weapon info near the end", {559, 1, 1, end - 548}, "bot library call 115: bad address"},
		{"match record near the end", {518, scratch, end - 324, 1}, "bot library call 66: bad address"},
		{"console message near the end", {511, 1, end - 264}, "bot library call 57: bad address"},
		{"predicted route near the end", {576, end - 32, 1, scratch, 2, 0, 0, 0, 0, 0, 0, 0},
		 "bot library call 18: bad address"},
	};
	for (const Case &c : cases) {
		g_calls.clear();
		std::string msg = CallDrop(c.words);
		// Tests that the message begins with the expected text: rfind from position 0 can only
		// match there.
		EXPECT_EQ(msg.rfind(c.message, 0), 0u) << c.name << ": " << msg;
		// The check has to come before the forwarding; an error raised after the library had run
		// would be too late to protect memory.
		EXPECT_TRUE(g_calls.empty()) << c.name << ": the library was called";
		// Each case ends in a drop, so the map is started again to give the next case a running
		// module.
		ASSERT_EQ(StartMap(), "");
	}
	// Sizes and counts of zero or below pass the plain pointer.
	g_calls.clear();
	Call({506, 1, 2, scratch, 0});
	EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(BotBridge, ImportRecordHoldsTheEngineServices)
{
	SV_BotInitBotLib();
	botlib_export = &g_stub;
	// A reference to the global record, not a copy, so the calls below use whatever the record
	// holds at that moment.
	const BotLibImport &bi = botlib_import;
	// Reads the record as an array of pointers. This works only while its members are all pointers
	// of one size and BOTLIB_IMPORT_SLOTS is their count. The failure message numbers the slots
	// from 1.
	const void *const *slots = reinterpret_cast<const void *const *>(&bi);
	for (int i = 0; i < BOTLIB_IMPORT_SLOTS; i++)
		EXPECT_NE(slots[i], nullptr) << "slot " << i + 1;

	{  // Print by type.
		test_support::PrintCapture capture;
		bi.Print(BotPrintMessage, "plain %d\n", 1);
		bi.Print(BotPrintWarning, "warn\n");
		bi.Print(BotPrintError, "err\n");
		bi.Print(BotPrintFatal, "no %s\n", "way");
		// A type that matches none of the known ones: its text must be replaced by the "unknown
		// print type" message, not printed beside it.
		bi.Print(0, "hidden\n");
		std::string text = capture.Text();
		EXPECT_NE(text.find("plain 1\n"), std::string::npos);
		EXPECT_NE(text.find("^3Warning: warn\n"), std::string::npos);
		EXPECT_NE(text.find("^1Error: err\n"), std::string::npos);
		EXPECT_NE(text.find("^1Fatal: no way\n"), std::string::npos);
		EXPECT_NE(text.find("unknown print type\n"), std::string::npos);
		EXPECT_EQ(text.find("hidden"), std::string::npos);
	}
	EXPECT_EQ(DropMessage([&] { bi.Print(BotPrintExit, "bye"); }), "^1Exit: bye");
	ASSERT_EQ(StartMap(), "");
	botlib_export = &g_stub;

	// Traces carry what they hit.
	BotTraceResult bt;
	// Filled with a pattern so that a field the bridge leaves unset cannot pass for zero. The
	// checks of sidenum and exp_dist below depend on it.
	memset(&bt, 0x55, sizeof(bt));
	const vec3_t up = {100, 100, 64}, down = {100, 100, -64}, zero = {0, 0, 0};
	bi.Trace(&bt, up, zero, zero, down, EntityNumberNone, CONTENTS_SOLID);
	EXPECT_LT(bt.fraction, 1);
	EXPECT_EQ(bt.ent, ENTITYNUM_WORLD);
	EXPECT_EQ(bt.contents, CONTENTS_SOLID);
	EXPECT_FLOAT_EQ(bt.planeNormal[2], 1);
	EXPECT_EQ(bt.sidenum, 0);
	EXPECT_EQ(bt.exp_dist, 0);
	// A box made by hand, 16 units wide around y 100. The trace from y 40 to y 200 at the same x
	// and z must cross it. It has to be linked, after its bounds and origin are set, for world
	// traces to find it.
	SharedEntity *box = SV_GentityNum(9);
	box->s.number = 9;
	const vec3_t bmins = {-8, -8, -8}, bmaxs = {8, 8, 8}, borigin = {300, 100, 64};
	VectorCopy(bmins, box->mins);
	VectorCopy(bmaxs, box->maxs);
	VectorCopy(borigin, box->currentOrigin);
	box->contents = CONTENTS_BODY;
	SV_LinkEntity(box);
	const vec3_t a = {300, 40, 64}, b = {300, 200, 64};
	bi.EntityTrace(&bt, a, zero, zero, b, 9, CONTENTS_BODY);
	EXPECT_EQ(bt.ent, 9);
	EXPECT_EQ(bt.contents, CONTENTS_BODY);
	// Null bounds must be accepted and still give a hit.
	bi.Trace(&bt, a, nullptr, nullptr, b, -1, CONTENTS_BODY);
	EXPECT_EQ(bt.ent, 9);
	EXPECT_EQ(bi.PointContents(borigin), CONTENTS_BODY);
	const vec3_t inFloor = {50, 50, -8}, sameArea = {200, 100, 64};
	EXPECT_EQ(bi.PointContents(inFloor), CONTENTS_SOLID);
	EXPECT_EQ(bi.inPVS(up, sameArea), 1);
	EXPECT_STREQ(bi.BSPEntityData(), CM_EntityString());

	// Brush model bounds: exact, then a cube with angles; the origin is zero.
	vec3_t mins, maxs, origin = {5, 5, 5}, cm0, cm1;
	// The engine's own bounds of the same model are the reference. The origin starts at 5, so the
	// zero found later proves that the call wrote it.
	CM_ModelBounds(CM_InlineModel(1), cm0, cm1);
	bi.BSPModelMinsMaxsOrigin(1, zero, mins, maxs, origin);
	EXPECT_FLOAT_EQ(mins[0], cm0[0]);
	EXPECT_FLOAT_EQ(maxs[2], cm1[2]);
	EXPECT_FLOAT_EQ(origin[0], 0);
	const vec3_t turned = {0, 1, 0};
	// A turned model can bring a corner onto any axis, so its bounds become the corner radius both
	// ways on each axis: a half size of 3, 4, 0 gives -5 to 5. A null origin is allowed.
	bi.BSPModelMinsMaxsOrigin(1, turned, mins, maxs, nullptr);
	EXPECT_FLOAT_EQ(maxs[0], RadiusFromBounds(cm0, cm1));
	EXPECT_FLOAT_EQ(mins[2], -RadiusFromBounds(cm0, cm1));

	{  // A bot's command reaches the module as that client's.
		ConnectClient(2);
		test_support::PrintCapture capture;
		bi.BotClientCommand(2, "say hello");
		EXPECT_NE(capture.Text().find("entry G\n"), std::string::npos);
		capture.Clear();
		// Client 5 was never connected here and -1 is no slot at all; neither command may enter
		// the module.
		bi.BotClientCommand(5, "say nobody");
		bi.BotClientCommand(-1, "say nobody");
		EXPECT_EQ(capture.Text().find("entry G\n"), std::string::npos);
	}

	// Memory: zone blocks, and no hunk once the map has set its mark.
	int before = bi.AvailableMemory();
	void *block = bi.GetMemory(4096);
	ASSERT_NE(block, nullptr);
	EXPECT_LT(bi.AvailableMemory(), before);
	bi.FreeMemory(block);
	EXPECT_EQ(bi.AvailableMemory(), before);
	EXPECT_EQ(DropMessage([&] { bi.HunkAlloc(64); }), "SV_Bot_HunkAlloc: Alloc with marks already set");
	ASSERT_EQ(StartMap(), "");

	// Files.
	FileHandle f;
	ASSERT_GE(bi.FS_FOpenFile("botlib_test.txt", &f, FS_MODE_WRITE), 0);
	EXPECT_EQ(bi.FS_Write("route cache", 11, f), 11);
	bi.FS_FCloseFile(f);
	EXPECT_EQ(bi.FS_FOpenFile("botlib_test.txt", &f, FS_MODE_READ), 11);
	// Skips the six bytes of "route " on a freshly opened handle, so the read begins at "cache".
	// The buffer is zeroed, which ends the five bytes read as a string.
	EXPECT_EQ(bi.FS_Seek(f, 6, 0), 0);
	char buf[16] = {};
	EXPECT_EQ(bi.FS_Read(buf, 5, f), 5);
	EXPECT_STREQ(buf, "cache");
	bi.FS_FCloseFile(f);
}

TEST_F(BotBridge, DebugPolygonsKeepTheirSlotsAndPoints)
{
	// Set before SV_BotInitBotLib, which applies it. Four slots leave three usable ones, 1 to 3,
	// because 0 is the answer for failure.
	Cvar_Set("bot_maxdebugpolys", "4");
	SV_BotInitBotLib();
	botlib_export = &g_stub;
	const BotLibImport &bi = botlib_import;
	ASSERT_EQ(bot_maxdebugpolys, 4);

	// A vertical line is a strip along x, four units wide.
	int line = bi.DebugLineCreate();
	EXPECT_EQ(line, 1);
	const vec3_t s = {10, 20, 0}, e = {10, 20, 100};
	bi.DebugLineShow(line, s, e, 3);
	// Refers to the slot itself, so the second DebugLineShow, which replaces the line in place, is
	// seen through it as well.
	const BotDebugPolygon &p = debugpolygons[line];
	EXPECT_EQ(p.numPoints, 4);
	EXPECT_EQ(p.color, 3);
	// The line stands at x 10, so its edges are at 10 + 2 and 10 - 2. The level line below runs
	// along x at y 20 and is widened in y instead, which puts its first corner at y 18.
	EXPECT_FLOAT_EQ(p.points[0][0], 12);
	EXPECT_FLOAT_EQ(p.points[1][0], 8);
	EXPECT_FLOAT_EQ(p.points[2][2], 100);
	// A level line is a strip across it.
	const vec3_t e2 = {110, 20, 0};
	bi.DebugLineShow(line, s, e2, 3);
	EXPECT_FLOAT_EQ(p.points[0][1], 18);
	EXPECT_FLOAT_EQ(p.points[0][0], 10);

	vec3_t pts[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	EXPECT_EQ(bi.DebugPolygonCreate(7, 3, pts), 2);
	EXPECT_EQ(bi.DebugPolygonCreate(7, 3, pts), 3);
	EXPECT_EQ(bi.DebugPolygonCreate(7, 3, pts), 0);  // full: slot 0 is never handed out
	bi.DebugPolygonDelete(2);
	EXPECT_EQ(bi.DebugPolygonCreate(8, 3, pts), 2);
	EXPECT_EQ(debugpolygons[2].color, 8);
	EXPECT_FLOAT_EQ(debugpolygons[2].points[1][0], 1);
	// Frees the slot again for the polygon with the largest allowed number of points below, which
	// is still there when the drawing is checked.
	bi.DebugPolygonDelete(2);

	// Counts and slots from outside the store are refused, not used.
	std::vector<float> many(3 * (BOT_MAX_DEBUGPOLY_POINTS + 1), 1.0f);
	// The buffer really holds one point more than the store, so the count alone is the reason for
	// the refusal.
	EXPECT_EQ(bi.DebugPolygonCreate(1, BOT_MAX_DEBUGPOLY_POINTS + 1, reinterpret_cast<vec3_t *>(many.data())), 0);
	EXPECT_EQ(bi.DebugPolygonCreate(1, -1, pts), 0);
	EXPECT_EQ(bi.DebugPolygonCreate(1, BOT_MAX_DEBUGPOLY_POINTS, reinterpret_cast<vec3_t *>(many.data())), 2);
	// Below the range, the reserved slot, the first slot past four, and far outside. Deleting or
	// showing any of them must leave slot 0 unused.
	for (int bad : {-5, 0, 4, 1000000}) {
		bi.DebugPolygonDelete(bad);
		bi.DebugLineDelete(bad);
		bi.DebugLineShow(bad, s, e, 1);
	}
	EXPECT_EQ(debugpolygons[0].inUse, 0);
	// From the module: a count past the store is refused too.
	EXPECT_EQ(Trap(39, 1, BOT_MAX_DEBUGPOLY_POINTS + 1, Label("scratch")), 0);
	// 100000 points of 12 bytes need 1200000 bytes, more than the module has from there. That is a
	// bad address and drops, while the count above fits in memory and is only answered with 0.
	EXPECT_EQ(TrapDrop(39, 1, 100000, Label("scratch")).rfind("BotImport_DebugPolygonCreate: bad address", 0), 0u);
	ASSERT_EQ(StartMap(), "");
	botlib_export = &g_stub;

	// Drawing: the library's test view first, then every slot in use.
	Cvar_Set("bot_debug", "1");
	Cvar_Set("bot_reachability", "1");
	// Static because the drawing callback is a plain function pointer: a lambda converts to one
	// only without captures, and can still use static variables.
	static std::vector<std::pair<int, int>> drawn;
	drawn.clear();
	g_calls.clear();
	BotDrawDebugPolygons([](int color, int numPoints, const float *) { drawn.push_back({color, numPoints}); });
	// Drawn in slot order: the line in 1, the largest polygon in 2, the triangle in 3. They are
	// still there after the map was started anew.
	EXPECT_EQ(drawn, (std::vector<std::pair<int, int>>{{3, 4}, {1, BOT_MAX_DEBUGPOLY_POINTS}, {7, 3}}));
	ASSERT_GE(g_calls.size(), 2u);
	EXPECT_EQ(g_calls[0].slot, 123);  // bot_highlightarea
	EXPECT_EQ(g_calls[1].slot, 133);
	EXPECT_EQ(g_calls[1].args[0], 2 | 4);
	Cvar_Set("bot_reachability", "0");

	// With no server, slot 0 has no entity to look from: the origin is zero.
	SV_Shutdown("test over");
	static vec3_t seen;
	// A copy with only Test replaced, since this check needs the contents of the origin during the
	// call and the recording stub keeps just its address.
	BotLibExport look = g_stub;
	look.Test = [](int, const char *, const vec3_t origin, const vec3_t) {
		VectorCopy(origin, seen);
		return 0;
	};
	botlib_export = &look;
	// Starts at ones, so the zeros below prove that the callback ran and was given a zero origin.
	VectorSet(seen, 1, 1, 1);
	BotDrawDebugPolygons([](int, int, const float *) {});
	EXPECT_EQ(seen[0], 0);
	EXPECT_EQ(seen[2], 0);
	// The copy is local to this test, so the global pointer must leave it before the function
	// returns.
	botlib_export = &g_stub;
}

TEST_F(BotBridge, SetUpShutdownAndTheBotFrame)
{
	EXPECT_EQ(SV_BotLibSetup(), 121 * 3 + 1);
	// Two calls in this order: the library variable is set first, then the set-up runs, so that
	// the set-up can already use it.
	ASSERT_EQ(g_calls.size(), 2u);
	EXPECT_EQ(g_calls[0].slot, 123);
	EXPECT_STREQ(reinterpret_cast<const char *>(g_calls[0].args[0]), "basegame");
	EXPECT_STREQ(reinterpret_cast<const char *>(g_calls[0].args[1]), "demojw");
	EXPECT_EQ(g_calls[1].slot, 121);
	EXPECT_EQ(SV_BotLibShutdown(), 122 * 3 + 1);

	g_calls.clear();
	bot_enable = 0;
	EXPECT_EQ(SV_BotLibSetup(), 0);
	EXPECT_TRUE(g_calls.empty());
	test_support::PrintCapture capture;
	SV_BotFrame(100);
	EXPECT_EQ(capture.Text().find("entry K\n"), std::string::npos);
	bot_enable = 1;
	// The capture is not cleared in between, which works because the absence of entry K was
	// checked before this frame.
	SV_BotFrame(100);
	EXPECT_NE(capture.Text().find("entry K\n"), std::string::npos);
}

TEST_F(BotBridge, BotSlotsSnapshotsAndConsoleMessages)
{
	// Takes effect with the map start that follows. Of slots 0 to 2 the human holds 1, so bots get
	// 0, then 2, then -1 when none is left.
	Cvar_Set("sv_maxclients", "3");
	ASSERT_EQ(StartMap(), "");
	botlib_export = &g_stub;
	ServerClient *human = ConnectClient(1);
	EXPECT_EQ(SV_BotAllocateClient(), 0);
	EXPECT_EQ(SV_BotAllocateClient(), 2);
	EXPECT_EQ(SV_BotAllocateClient(), -1);
	EXPECT_EQ(svs.clients[2].channel.peerAddress.type, NA_BOT);
	EXPECT_EQ(svs.clients[2].state, CS_ACTIVE);

	// Only bots are the module's to free.
	EXPECT_EQ(DropMessage([] { SV_BotFreeClient(1); }), "SV_BotFreeClient: client 1 is not a bot");
	ASSERT_EQ(StartMap(), "");
	botlib_export = &g_stub;
	// With three clients the valid numbers are 0 to 2, so 3 is the first one outside.
	EXPECT_EQ(DropMessage([] { SV_BotFreeClient(3); }), "SV_BotFreeClient: bad clientNum: 3");
	ASSERT_EQ(StartMap(), "");
	human = ConnectClient(1);
	EXPECT_EQ(SV_BotAllocateClient(), 0);
	// Freeing must take away the bot flag alone; a second flag is set to show that the others
	// stay.
	svs.clients[0].gameEntity->serverFlags = SVF_BOT | SVF_NOCLIENT;
	SV_BotFreeClient(0);
	EXPECT_EQ(svs.clients[0].state, CS_FREE);
	EXPECT_EQ(svs.clients[0].gameEntity->serverFlags, SVF_NOCLIENT);
	EXPECT_EQ(human->state, CS_ACTIVE);

	// The latest snapshot's entities, by index.
	int bot = SV_BotAllocateClient();
	ServerClient *cl = &svs.clients[bot];
	// The frame SV_BotGetSnapshotEntity reads, found by masking the next send sequence. It is
	// filled by hand, so no snapshot has to be built.
	ClientSnapshotFrame *frame = &cl->snapshotFrames[cl->channel.nextSendSequence & PACKET_MASK];
	frame->entityCount = 2;
	// Starts at the ring's last element: index 0 reads that one and index 1 must wrap to element
	// 0, giving 17 and then 23. Index 2 equals the entity count and is refused.
	frame->firstEntity = svs.numSnapshotEntities - 1;  // wraps round the ring
	svs.snapshotEntities[svs.numSnapshotEntities - 1].number = 17;
	svs.snapshotEntities[0].number = 23;
	EXPECT_EQ(SV_BotGetSnapshotEntity(bot, 0), 17);
	EXPECT_EQ(SV_BotGetSnapshotEntity(bot, 1), 23);
	EXPECT_EQ(SV_BotGetSnapshotEntity(bot, 2), -1);
	EXPECT_EQ(SV_BotGetSnapshotEntity(bot, -1), -1);

	// Console messages: none pending still counts as hearing from the bot.
	char buf[16];
	// Set to 0, and the server time moved on, so that equality afterwards proves the call stamped
	// the client.
	cl->lastPacketTime = 0;
	svs.time += 500;
	EXPECT_EQ(SV_BotGetConsoleMessage(bot, buf, sizeof(buf)), 0);
	EXPECT_EQ(cl->lastPacketTime, svs.time);
	SV_AddServerCommand(cl, "print \"a long message for a bot\"");
	EXPECT_EQ(SV_BotGetConsoleMessage(bot, buf, sizeof(buf)), 1);
	// A 16-byte buffer takes 15 characters and the terminator. The rest of the message is lost,
	// not kept for the next call, which finds nothing pending.
	EXPECT_STREQ(buf, "print \"a long m");
	EXPECT_EQ(SV_BotGetConsoleMessage(bot, buf, sizeof(buf)), 0);
}

// The bridge over the linked library itself.
TEST_F(BotBridge, TheLinkedLibraryRefusesASetUpAfterTheMapsMark)
{
	ASSERT_NE(saved, nullptr) << "the server links the bot library at start";
	// Puts the server's own record back in place of the stub for this one test.
	botlib_export = saved;
	// The library takes its navigation memory from the hunk, which a running
	// map has marked: a set-up now is the bridge's drop, and the library stays
	// down (the game module sets it up during its start, before the mark).
	EXPECT_EQ(test_support::DropMessage([] { SV_BotLibSetup(); }),
		"SV_Bot_HunkAlloc: Alloc with marks already set");
	// The stub would have answered 367 here, so the 1 comes from the linked library.
	EXPECT_EQ(SV_BotLibShutdown(), 1) << "a refused set-up leaves the library down";
}

} // namespace
} // namespace sv_test
