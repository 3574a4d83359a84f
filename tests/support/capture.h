// Catches what the engine says: what it prints (Com_Printf) while a
// PrintCapture lives, through the engine's own redirect buffer, and the text
// of a drop error that a test provokes on purpose.
#pragma once

#include <csetjmp>
#include <string>

#include "core/core.h"

namespace test_support {

struct PrintCapture {
	PrintCapture();
	~PrintCapture();
	PrintCapture(const PrintCapture &) = delete;
	PrintCapture &operator=(const PrintCapture &) = delete;
	// Everything printed so far.
	std::string Text();
	void Clear();
};

// Com_Error takes errors that follow each other within 100 ms for a loop
// and makes the fourth such one fatal, which would end the test program.
// Expected errors are paced instead: after three that came close together
// the next waits until the window has passed.
void PaceDropErrors();
void NoteDropError();

// Runs fn, which should end in a drop error, and answers the error's text,
// or "" when fn returned normally. fn must not hold objects with
// destructors across the error.
template <class F> std::string DropMessage(F &&fn)
{
	PaceDropErrors();
	if (setjmp(abortframe) == 0) {
		fn();
		return "";
	}
	NoteDropError();
	return com_errorMessage;
}

// True when `message` is the drop error of a hunk or zone allocation that
// failed (what Com_FailNthAllocation makes one do), whatever the size.
bool IsAllocationFailure(const std::string &message);

} // namespace test_support
