// The allocation-failure sweep: a piece of work (a map load, a module's
// creation) is run once for every allocation it makes, with that one
// refused, and what the drop leaves behind is checked each time.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/core.h"
#include "support/capture.h"

namespace test_support {

// For n from 1 to allocations: reset() clears what the work builds; the hunk
// is cleared and given a block below a mark (what a running server keeps
// there); work() runs with the n-th allocation refused and answers its drop
// error, which must be exactly that refusal's; check(n) asserts the caller's
// own state; then no zone block may be left and the hunk must come back to
// its mark.
inline void SweepAllocationFailures(int allocations, const std::function<void()> &reset,
	const std::function<std::string()> &work, const std::function<void(int)> &check)
{
	for (int n = 1; n <= allocations; n++) {
		reset();
		Hunk_Clear();
		Hunk_Alloc(4096, h_high);
		Hunk_SetMark();
		const int hunkFree = Hunk_MemoryRemaining(), zoneFree = Z_AvailableMemory();
		Com_FailNthAllocation(n);
		const std::string message = work();
		const std::string refusal = Com_AllocationRefusal();
		Com_FailNthAllocation(0);
		EXPECT_EQ(message, refusal) << "allocation " << n;
		EXPECT_TRUE(IsAllocationFailure(message)) << "allocation " << n << ": " << message;
		check(n);
		EXPECT_EQ(Z_AvailableMemory(), zoneFree) << n;
		EXPECT_TRUE(Hunk_CheckMark()) << n;
		Hunk_ClearToMark();
		EXPECT_EQ(Hunk_MemoryRemaining(), hunkFree) << n;
	}
}

} // namespace test_support
