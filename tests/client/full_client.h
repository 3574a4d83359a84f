// A full client on the real renderer, for tests that look at pixels: the
// in-process engine's renderer started again on a Mesa back end (OSMesa in
// memory, or a window on an X server) at 640 x 480 with the sample
// user-interface module loaded, the sample game's map and textures in its
// game folder when a test asks, and each frame read back as RGB: from GL
// memory headless, from the X server (not from GL) in a window.
#pragma once

#include "client/client_fixture.h"
#include "support/test_support.h"

#include <functional>

#include <gtest/gtest.h>

namespace client_test {

// An RGB picture, top row first.
struct Picture {
	int width = 0, height = 0;
	std::vector<uint8_t> rgb;
	const uint8_t *At(int x, int y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
	bool Empty() const { return rgb.empty(); }
	// Written as a PPM file, to look at a failure by eye.
	void Save(const std::string &path) const;
};

// Pixel (x, y) within `tolerance` of (r, g, b) in every channel.
::testing::AssertionResult PixelNear(const Picture &p, int x, int y, int r, int g, int b, int tolerance = 2);
// The largest channel difference of two pictures of one size at the
// points given (all pixels when empty), and where it is.
struct PictureDifference {
	int most = 0;
	int x = -1, y = -1;
	size_t pixelsDiffering = 0;
};
PictureDifference ComparePictures(const Picture &a, const Picture &b);

class FullClient {
public:
	FullClient() = default;
	FullClient(const FullClient &) = delete;
	FullClient &operator=(const FullClient &) = delete;
	// Puts the client back on the null renderer, removes the files added.
	~FullClient();

	// A file for the game folder ("testgame"), kept until the end; files
	// the renderer loads at its start go in before Start.
	void AddFile(const std::string &path, const std::vector<uint8_t> &bytes);
	// A file the test made there itself, removed at the end too.
	void Keep(const std::string &path);
	// The sample's map (maps/jwdemo.bsp) and its textures, and its server
	// game module when a listen server is to run.
	void AddSampleMap(bool withServerModule = false);
	// Restarts the renderer on `backEnd` ("osmesa" or "x11", which gets an
	// X server of this program's own when there is no display) at
	// 640 x 480 and loads the user-interface module; "" when it runs,
	// otherwise why the test should skip.
	std::string Start(const char *backEnd = "osmesa");
	// The back end it runs on.
	const std::string &BackEnd() const { return backEnd; }

	// Paints the whole picture black between frames: a frame of 2D
	// drawing only (no world) leaves the pixels it does not cover as the
	// last frame left them.
	void ClearScreen() const;
	// What the last finished frame shows.
	Picture Read() const;
	// One screen update (SCR_UpdateScreen), read back.
	Picture Update();

private:
	std::string backEnd;
	std::vector<std::string> added;  // paths under the game folder
	bool started = false;
};

// Records demos/<name>.dm_71 of a listen server in this process on the
// sample map (its server module and map put in the game folder): the
// player holds "+forward" until it has walked walkUnits along the room
// (from its south-west corner towards the east wall, 512 units away), and
// the recording runs for durationMs of server time from its first
// snapshot; then the server is shut. "" when it worked, otherwise what
// failed.
std::string RecordSampleDemo(FullClient *client, const std::string &name, int durationMs, float walkUnits = 300);

// Runs the engine's frames until `done` holds or timeoutMs of real time
// passed; true when it held.
bool RunFrames(const std::function<bool()> &done, int timeoutMs);

// What a shell command prints on its standard output.
std::string ShellOutput(const std::string &command);
// Whether Debian's ffprobe and ffmpeg are installed (scripts/setup does).
bool HaveFfmpeg();
// A captured frame as ffmpeg decoded it (640 x 480 BGR rows) against the
// screenshot taken in the same frame (a TGA of those rows after its 18-byte
// header): equal byte for byte when raw, within a mean error of 3 when
// motion JPEG.
void ExpectFrameIsTheScreenshot(const byte *decoded, const std::vector<byte> &shot, bool jpeg, int frame);

// Stops the test with FullClient::Start's reason: a skip in the cross
// build, which has no Mesa; elsewhere what is missing was for scripts/setup
// to install.
#if KVJW_NO_MESA
#define FULL_CLIENT_START(client, backEnd) GTEST_SKIP() << (client).Start(backEnd)
#else
#define FULL_CLIENT_START(client, backEnd)                   \
	do {                                                     \
		std::string why_ = (client).Start(backEnd);          \
		KVJW_NEED_INSTALLED(why_.empty(), why_);             \
	} while (0)
#endif

} // namespace client_test
