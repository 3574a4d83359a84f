// Library memory: markers, alignment, refused sizes, and the one free
// routine for zone and hunk blocks.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "botlib_harness.h"

using namespace botlib_harness;

namespace {

// Checks the library's allocators through the harness, which counts calls to the engine and zone
// blocks still held. The marker is read from the four bytes in front of a block, copied out
// bytewise, and tells zone from hunk blocks. FreeMemory takes both kinds, but only a zone block
// goes back to the engine.
uint32_t MarkerOf(const void *block)
{
	uint32_t id;
	memcpy(&id, static_cast<const byte *>(block) - 4, 4);
	return id;
}

} // namespace

TEST_F(BotLibTest, BlocksAreAlignedAndMarkedByKind)
{
	struct Case {
		void *(*alloc)(int);
		uint32_t marker;
		bool cleared;
	} cases[] = {
		{GetMemory, MEM_ID, false},
		{GetClearedMemory, MEM_ID, true},
		{GetHunkMemory, HUNK_ID, false},
		{GetClearedHunkMemory, HUNK_ID, true},
	};
	for (const Case &c : cases) {
		// Size 0 also has to give a real block with a marker, which can be freed like the others.
		for (int size : {0, 1, 3, 7, 13, 100, 4097}) {
			SCOPED_TRACE(size);
			byte *block = static_cast<byte *>(c.alloc(size));
			ASSERT_NE(block, nullptr);
			EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignof(std::max_align_t), 0u);
			EXPECT_EQ(MarkerOf(block), c.marker);
			if (c.cleared) {
				for (int i = 0; i < size; i++)
					ASSERT_EQ(block[i], 0);
			}
			memset(block, 0xa5, size_t(size));  // the whole size is usable
			FreeMemory(block);
		}
	}
	// Hunk blocks never enter this count, so it covers the two zone allocators.
	EXPECT_EQ(Harness().liveZoneBlocks, 0);
}

TEST_F(BotLibTest, SizesThatCannotBeServedWholeGiveNull)
{
	for (int size : {-1, INT_MIN, INT_MAX, INT_MAX - 4, INT_MAX - 16}) {
		SCOPED_TRACE(size);
		// The sum must not move, which shows that a size is refused before the engine is asked.
		// The large sizes leave too little room below INT_MAX for what goes in front of the block.
		int calls = Harness().getMemoryCalls + Harness().hunkAllocCalls;
		EXPECT_EQ(GetMemory(size), nullptr);
		EXPECT_EQ(GetClearedMemory(size), nullptr);
		EXPECT_EQ(GetHunkMemory(size), nullptr);
		EXPECT_EQ(GetClearedHunkMemory(size), nullptr);
		EXPECT_EQ(Harness().getMemoryCalls + Harness().hunkAllocCalls, calls) << "the engine was asked";
	}
}

TEST_F(BotLibTest, AnEngineRefusalPassesThroughAsNull)
{
	Harness().failGetMemory = true;
	EXPECT_EQ(GetClearedMemory(64), nullptr);
	// One call means no second try, and the clearing step has to leave the null pointer alone.
	EXPECT_EQ(Harness().getMemoryCalls, 1);
}

TEST_F(BotLibTest, FreeingAHunkBlockCallsNoService)
{
	void *block = GetHunkMemory(256);
	ASSERT_NE(block, nullptr);
	HarnessState before = Harness();
	FreeMemory(block);
	FreeMemory(nullptr);
	EXPECT_EQ(Harness().freeMemoryCalls, before.freeMemoryCalls);
	EXPECT_EQ(Harness().getMemoryCalls, before.getMemoryCalls);
	EXPECT_EQ(Harness().hunkAllocCalls, before.hunkAllocCalls);
	// The block can still be read after the free because hunk memory is not given back by it.
	EXPECT_EQ(MarkerOf(block), HUNK_ID);

	// A zone block goes back whole: the zone's free space returns.
	int freeBefore = Z_AvailableMemory();
	void *zone = GetMemory(1000);
	EXPECT_LT(Z_AvailableMemory(), freeBefore);
	FreeMemory(zone);
	EXPECT_EQ(Z_AvailableMemory(), freeBefore);
	EXPECT_EQ(AvailableMemory(), Z_AvailableMemory());
}

TEST_F(BotLibTest, CopiedStringsAreZoneBlocks)
{
	char *copy = BotLibCopyString("basejw");
	ASSERT_NE(copy, nullptr);
	EXPECT_STREQ(copy, "basejw");
	EXPECT_EQ(MarkerOf(copy), MEM_ID);
	FreeMemory(copy);
	// A null source gives an empty string in a block of its own, which the caller frees as usual.
	char *empty = BotLibCopyString(nullptr);
	EXPECT_STREQ(empty, "");
	FreeMemory(empty);
}
