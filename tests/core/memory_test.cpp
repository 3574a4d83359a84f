// Zone and hunk memory: allocation, release with merging, corruption
// detection, the static strings, temporary hunk memory and its side swap,
// the diagnostic summaries, the tests' allocation-failure switch and the
// abandon steps of loads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core.h"
#include "support/capture.h"
#include "support/test_support.h"

namespace {

// Size of a zone block's header on this host (five words with 32-bit
// pointers, larger with 64-bit ones).
constexpr int kHeader = int(sizeof(int) * 2 + sizeof(void *) * 2 + sizeof(int) + (sizeof(void *) == 8 ? 4 : 0));

int BlockSize(void *p)
{
	int size;
	memcpy(&size, static_cast<char *>(p) - kHeader, sizeof(size));
	return size;
}

} // namespace

using test_support::DropMessage;

TEST(Zone, ZeroSizeAllocationIsHeaderAndTrailerOnly)
{
	void *p = Z_Malloc(0);
	int expected = (kHeader + 4 + int(sizeof(void *)) - 1) & ~(int(sizeof(void *)) - 1);
	EXPECT_EQ(BlockSize(p), expected);
	Z_Free(p);
	Z_CheckHeap();
}

TEST(Zone, MallocClearsAndFreeGivesTheSpaceBack)
{
	Z_Free(Z_Malloc(1)); // the zone exists from the first allocation on
	int before = Z_AvailableMemory();
	char *a = static_cast<char *>(Z_Malloc(1000));
	char *b = static_cast<char *>(Z_Malloc(3000));
	for (int i = 0; i < 1000; i++)
		ASSERT_EQ(a[i], 0);
	EXPECT_LT(Z_AvailableMemory(), before - 4000);
	memset(a, 0x55, 1000);
	// Freed in either order, neighbouring free blocks merge again.
	Z_Free(a);
	Z_Free(b);
	EXPECT_EQ(Z_AvailableMemory(), before);
	Z_CheckHeap();
}

TEST(Zone, SmallRemaindersStayInsideTheBlock)
{
	// Fill a hole so that the remainder is at most 64 bytes: the block
	// keeps it rather than splitting off a fragment.
	void *hole = Z_Malloc(256);
	void *guard = Z_Malloc(16);
	int holeSize = BlockSize(hole);
	Z_Free(hole);
	void *again = Z_Malloc(256 - 40);
	EXPECT_EQ(again, hole);
	EXPECT_EQ(BlockSize(again), holeSize);
	Z_Free(again);
	Z_Free(guard);
	Z_CheckHeap();
}

TEST(Zone, CopyStringUsesStaticStringsForDigitsAndEmpty)
{
	char *seven = CopyString("7");
	char *seven2 = CopyString("7");
	EXPECT_EQ(seven, seven2);
	EXPECT_STREQ(seven, "7");
	Z_Free(seven); // static: freeing changes nothing
	EXPECT_STREQ(CopyString("7"), "7");
	char *empty = CopyString("");
	EXPECT_EQ(empty, CopyString(""));
	char *word = CopyString("seventy");
	EXPECT_NE(word, CopyString("seventy"));
	EXPECT_STREQ(word, "seventy");
	Z_Free(word);
}

TEST(ZoneDeathTest, DoubleFreeIsFatal)
{
	EXPECT_EXIT(
		{
			void *p = Z_Malloc(32);
			Z_Free(p);
			Z_Free(p);
		},
		::testing::ExitedWithCode(3), "Z_Free: freed a freed pointer");
}

TEST(ZoneDeathTest, WritingPastTheEndIsFatalOnFree)
{
	EXPECT_EXIT(
		{
			char *p = static_cast<char *>(Z_Malloc(32));
			// The trailer sits in the last four bytes of the block.
			memset(p, 1, size_t(BlockSize(p) - kHeader));
			Z_Free(p);
		},
		::testing::ExitedWithCode(3), "Z_Free: memory block wrote past end");
}

TEST(ZoneDeathTest, ForeignPointerIsFatal)
{
	EXPECT_EXIT(
		{
			static char notZone[64] = {};
			Z_Free(notZone + 32);
		},
		::testing::ExitedWithCode(3), "Z_Free: freed a pointer without ZONEID");
}

TEST(ZoneDeathTest, NegativeAndHugeSizesAreRefused)
{
	EXPECT_EXIT(Z_Malloc(-8), ::testing::ExitedWithCode(3), "Z_Malloc: failed on allocation of");
	EXPECT_EXIT(Z_Malloc(0x7ffffff0), ::testing::ExitedWithCode(3), "Z_Malloc: failed on allocation of .* from the main zone");
	EXPECT_EXIT(S_Malloc(600 * 1024), ::testing::ExitedWithCode(3), "from the small zone");
}

TEST(ZoneDeathTest, TagZeroIsFatal)
{
	EXPECT_EXIT(Z_TagMalloc(16, TAG_FREE), ::testing::ExitedWithCode(3), "Z_TagMalloc: tried to use a 0 tag");
}

TEST(ZoneDeathTest, CheckHeapFindsABrokenBackLink)
{
	EXPECT_EXIT(
		{
			char *a = static_cast<char *>(Z_Malloc(64));
			char *b = static_cast<char *>(Z_Malloc(64));
			Z_Malloc(64);
			// b's header prev field points back at a's header; break it.
			void *bogus = b;
			memcpy(b - kHeader + 2 * sizeof(int) + sizeof(void *), &bogus, sizeof(void *));
			(void)a;
			Z_CheckHeap();
		},
		::testing::ExitedWithCode(3), "Z_CheckHeap: next block doesn't have proper back link");
}

// The hunk is one process-wide arena; each test starts from a clear hunk.
class Hunk : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (!Hunk_Initialized())
			Com_InitHunkMemory();
		Hunk_Clear();
		total = Hunk_MemoryRemaining();
	}
	int total = 0;
};

TEST_F(Hunk, AllocationsRoundTo32BytesAndAreCleared)
{
	char *a = static_cast<char *>(Hunk_Alloc(1, h_high));
	EXPECT_EQ(Hunk_MemoryRemaining(), total - 32);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 32, 0u);
	for (int i = 0; i < 32; i++)
		ASSERT_EQ(a[i], 0);
	Hunk_Alloc(33, h_high);
}

TEST_F(Hunk, ExactFitSucceedsAndOneMoreByteIsADropError)
{
	void *p = Hunk_Alloc(total, h_high);
	EXPECT_NE(p, nullptr);
	EXPECT_EQ(Hunk_MemoryRemaining(), 0);
	Hunk_Clear();
	const std::string expected = "Hunk_Alloc failed on " + std::to_string(total + 32);
	EXPECT_EQ(DropMessage([&] { Hunk_Alloc(total + 1, h_high); }), expected);
}

TEST_F(Hunk, NegativeSizesAreRefused)
{
	EXPECT_EQ(DropMessage([] { Hunk_Alloc(-64, h_high); }).rfind("Hunk_Alloc failed on", 0), 0u);
	EXPECT_EQ(DropMessage([] { Hunk_AllocateTempMemory(-64); }).rfind("Hunk_AllocateTempMemory: failed on", 0), 0u);
}

TEST_F(Hunk, TempBlocksFreedOutOfOrderStayTakenUntilCleared)
{
	void *first = Hunk_AllocateTempMemory(100);
	void *second = Hunk_AllocateTempMemory(100);
	int afterBoth = Hunk_MemoryRemaining();
	{
		test_support::PrintCapture capture;
		Hunk_FreeTempMemory(first);
		EXPECT_EQ(capture.Text(), "Hunk_FreeTempMemory: not the final block\n");
	}
	EXPECT_EQ(Hunk_MemoryRemaining(), afterBoth);
	Hunk_FreeTempMemory(second);
	// Only the second's space (100 rounded to 4, plus the 8-byte header) is back.
	EXPECT_EQ(Hunk_MemoryRemaining(), afterBoth + 108);
	Hunk_ClearTempMemory();
	EXPECT_EQ(Hunk_MemoryRemaining(), total);
}

TEST_F(Hunk, TempMemoryFreedTwiceIsFatal)
{
	EXPECT_EXIT(
		{
			void *p = Hunk_AllocateTempMemory(16);
			Hunk_FreeTempMemory(p);
			Hunk_FreeTempMemory(p);
		},
		::testing::ExitedWithCode(3), "Hunk_FreeTempMemory: bad magic");
}

TEST_F(Hunk, MarkAndClearToMark)
{
	Hunk_Alloc(1024, h_high);
	EXPECT_FALSE(Hunk_CheckMark());
	Hunk_SetMark();
	EXPECT_TRUE(Hunk_CheckMark());
	int atMark = Hunk_MemoryRemaining();
	Hunk_Alloc(4096, h_high);
	Hunk_ClearToMark();
	EXPECT_EQ(Hunk_MemoryRemaining(), atMark);
	Hunk_Clear();
	EXPECT_FALSE(Hunk_CheckMark());
}

TEST_F(Hunk, PermanentAllocationMovesToTheEndWithTheHigherTempUse)
{
	// After a clear, permanent memory grows from the low end and temporary
	// memory from the high end. Temporary use that reached far makes the
	// high end the permanent one at the next allocation.
	void *t = Hunk_AllocateTempMemory(1 << 20);
	Hunk_FreeTempMemory(t);
	char *perm = static_cast<char *>(Hunk_Alloc(64, h_dontcare));
	char *temp = static_cast<char *>(Hunk_AllocateTempMemory(64));
	// perm sits at the very top of the hunk, temp (after its 8-byte header)
	// at the very bottom.
	EXPECT_EQ(perm - temp, total - 64 - 8);
	Hunk_FreeTempMemory(temp);
}

TEST_F(Hunk, ClearPrintsItsLine)
{
	test_support::PrintCapture capture;
	Hunk_Clear();
	EXPECT_EQ(capture.Text(), "Hunk_Clear: reset the hunk ok\n");
}

// The tests' allocation-failure switch counts zone and hunk allocations
// alike and refuses only the one it was set to, with the drop error of that
// memory running out.
TEST_F(Hunk, FailureSwitchRefusesOnlyTheNthAllocation)
{
	Com_FailNthAllocation(3);
	void *z = Z_Malloc(16);
	Hunk_Alloc(64, h_high);
	EXPECT_EQ(DropMessage([] { Hunk_AllocateTempMemory(100); }), "Hunk_AllocateTempMemory: failed on 108");
	EXPECT_STREQ(Com_AllocationRefusal(), "Hunk_AllocateTempMemory: failed on 108");
	// once refused, the switch lets everything through
	void *t = Hunk_AllocateTempMemory(100);
	Hunk_FreeTempMemory(t);
	Z_Free(z);
	EXPECT_GE(Com_AllocationCount(), 4);

	Com_FailNthAllocation(1);
	EXPECT_EQ(DropMessage([] { Hunk_Alloc(1, h_high); }), "Hunk_Alloc failed on 32");
	Com_FailNthAllocation(1);
	const std::string zone = DropMessage([] { Z_Malloc(16); });
	EXPECT_EQ(zone.rfind("Z_Malloc: failed on allocation of ", 0), 0u) << zone;
	EXPECT_EQ(zone, Com_AllocationRefusal());
	EXPECT_TRUE(test_support::IsAllocationFailure(zone)) << zone;
	Com_FailNthAllocation(0);
	EXPECT_STREQ(Com_AllocationRefusal(), "");
}

namespace {

std::string g_abandoned;
void AbandonOuter() { g_abandoned += "outer "; }
void AbandonInner() { g_abandoned += "inner "; }

} // namespace

// A drop during nested loads runs their abandon steps innermost first, and
// only once; an ended load's step does not run.
TEST(Loads, DropRunsTheAbandonStepsInnermostFirst)
{
	g_abandoned.clear();
	Com_BeginLoad(AbandonOuter);
	Com_BeginLoad(AbandonInner);
	Com_EndLoad();
	Com_BeginLoad(AbandonInner);
	EXPECT_EQ(DropMessage([] { Com_Error(ErrorDrop, "load failed"); }), "load failed");
	EXPECT_EQ(g_abandoned, "inner outer ");
	EXPECT_EQ(DropMessage([] { Com_Error(ErrorDrop, "next"); }), "next");
	EXPECT_EQ(g_abandoned, "inner outer ");
	// a load that ends normally leaves nothing behind
	Com_BeginLoad(AbandonOuter);
	Com_EndLoad();
	Com_AbandonLoads();
	EXPECT_EQ(g_abandoned, "inner outer ");
}

// ---- diagnostics ----------------------------------------------------------------

TEST(MemoryDiagnostics, TouchMemoryReportsItsTime)
{
	Z_Free(Z_Malloc(16));
	test_support::PrintCapture capture;
	Com_TouchMemory();
	std::string text = capture.Text();
	EXPECT_EQ(text.rfind("Com_TouchMemory: ", 0), 0u) << text;
	EXPECT_EQ(text.substr(text.size() - 6), " msec\n") << text;
}

TEST(MemoryDiagnostics, FreeTagsReleasesEveryBlockOfTheTag)
{
	Z_Free(Z_Malloc(16));
	int before = Z_AvailableMemory();
	void *keep = Z_Malloc(100);
	int withKeep = Z_AvailableMemory();
	for (int i = 0; i < 5; i++)
		Z_TagMalloc(200 + i, TAG_BOTLIB);
	EXPECT_LT(Z_AvailableMemory(), withKeep);
	Z_FreeTags(TAG_BOTLIB);
	EXPECT_EQ(Z_AvailableMemory(), withKeep);
	Z_CheckHeap();
	Z_Free(keep);
	EXPECT_EQ(Z_AvailableMemory(), before);
}

// Runs in a child: it opens the console log file for good.
static void LogSummariesChild()
{
	std::string base = test_support::MakeGameDir("memlog", "testgame", "set memlog 1\n");
	test_support::StartFileSystem(base, base, "testgame");
	// Nothing is written while no log file is open.
	Z_LogHeap();
	Hunk_Log();
	// Registered as the start-up does, so that printing finds it.
	com_logfile = Cvar_Get("logfile", "0", CVAR_TEMP);
	test_support::SetCvar("logfile", "2");
	Com_Printf("opening the log\n");
	void *a = Z_Malloc(40);
	void *b = S_Malloc(10);
	Z_LogHeap();
	Hunk_Log();
	Hunk_SmallLog();
	test_support::SetCvar("logfile", "0");
	std::string log = test_support::ReadText(base + "/testgame/drconsole.log");
	const char *pieces[] = {
		"opening the log\n",
		"\r\n================\r\nMAIN log\r\n================\r\n",
		" MAIN memory in ",
		" MAIN memory overhead\r\n",
		"\r\n================\r\nSMALL log\r\n================\r\n",
		" SMALL memory overhead\r\n",
		"\r\n================\r\nHunk log\r\n================\r\n0 Hunk memory\r\n0 hunk blocks\r\n",
		"\r\n================\r\nHunk Small log\r\n================\r\n0 Hunk memory\r\n0 hunk blocks\r\n",
	};
	size_t at = 0;
	for (const char *piece : pieces) {
		size_t found = log.find(piece, at);
		if (found == std::string::npos) {
			fprintf(stderr, "missing piece: %s\nlog: %s\n", piece, log.c_str());
			exit(1);
		}
		at = found;
	}
	if (log.find("MAIN log") != log.rfind("MAIN log")) {
		fprintf(stderr, "written while the log was closed\n");
		exit(1);
	}
	Z_Free(a);
	Z_Free(b);
	exit(0);
}

TEST(MemoryDiagnosticsDeathTest, LogSummariesGoToTheOpenConsoleLog)
{
	EXPECT_EXIT(LogSummariesChild(), ::testing::ExitedWithCode(0), "");
}
