// Plays the client's part for the renderer tests: fills the import record
// with the engine's services (printing captured, errors caught), binds the
// renderer through GetRefAPI, and starts an X server for the window back
// end when there is no display.
#pragma once

#include <csetjmp>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "renderer/tr_local.h"

namespace renderer_test {

// Everything the renderer printed through its import record.
extern std::string printed;
extern int printCalls;

// The import record a client would fill.
RendererImports EngineImports();

// Error slot: while armed, an error's text is kept and control returns to
// the CatchError call; otherwise the engine's own Com_Error runs.
extern jmp_buf errorJump;
extern bool errorArmed;
extern std::string errorText;
extern int errorLevel;

// Runs fn, which should end in an error from the renderer, and answers its
// text ("" when fn returned). fn must not hold objects with destructors.
template <class F> std::string CatchError(F &&fn)
{
	errorText.clear();
	errorArmed = true;
	if (setjmp(errorJump) == 0) {
		fn();
		errorArmed = false;
		return "";
	}
	errorArmed = false;
	return errorText;
}

// A display for the x11 back end: the one in DISPLAY, or an Xvfb this
// program starts (and stops at exit). False when neither works.
bool EnsureDisplay();

// Whether this build has Mesa at all (the PowerPC cross build has not).
constexpr bool kHaveMesa =
#if KVJW_NO_MESA
	false;
#else
	true;
#endif

// Binds the renderer with fresh cvars for a window back end; closes any
// window at the end.
class RendererTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
	// Opens the window through RE_BeginRegistration.
	void Start(GlConfig *config = nullptr);
	RendererExports *exports = nullptr;
};

// The same for a Mesa back end named by the test's parameter ("osmesa" or
// "x11"): skips where this build has no Mesa, starts an X server for x11.
class MesaTest : public RendererTest, public ::testing::WithParamInterface<const char *> {
protected:
	void SetUp() override;
};

// Both Mesa back ends, for INSTANTIATE_TEST_SUITE_P.
#define RENDERER_MESA_BACK_ENDS(suite)                                             \
	INSTANTIATE_TEST_SUITE_P(Mesa, suite, ::testing::Values("osmesa", "x11"),      \
		[](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); })

// Restarts the file system over a new game folder holding these files
// (path in the game folder, text); the next test starts without them.
void UseGameFiles(const std::vector<std::pair<std::string, std::string>> &files);

// The same with the files packed in one archive, "pak0.pk3", as downloaded
// content comes (binary files welcome), beside the loose files.
void UseGameArchive(const std::vector<std::pair<std::string, std::vector<uint8_t>>> &packed,
	const std::vector<std::pair<std::string, std::string>> &loose = {});

// Sets a console variable as a user would.
void Set(const char *name, const char *value);

// The current GL context's colour buffer as RGBA bytes, top row first
// (after glFinish).
std::vector<byte> ReadFrameRows(int width, int height);

} // namespace renderer_test
