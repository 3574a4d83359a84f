// Captures what the engine prints (Com_Printf) while an object of this type
// lives, through the engine's own redirect buffer.
#pragma once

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

} // namespace test_support
