// Runs code that should raise a drop error and returns the error's text.
#pragma once

#include <chrono>
#include <csetjmp>
#include <string>
#include <thread>

#include "core/core.h"

namespace net_test {

// The error handler turns a quick run of errors into a fatal one (which would
// end the test program), so each expected error waits out that window.
template <class F> std::string DropMessage(F &&run)
{
	std::this_thread::sleep_for(std::chrono::milliseconds(110));
	if (setjmp(abortframe) == 0) {
		run();
		return "<no error>";
	}
	return com_errorMessage;
}

} // namespace net_test
