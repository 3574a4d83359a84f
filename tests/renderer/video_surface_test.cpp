// A video on a map surface: a wall of a map built from text whose shader's
// stage is a video map of a RoQ stream from our encoder, drawn on OSMesa by
// the renderer as the client starts it (the client's cinematic calls behind
// the import slots), read back. The wall shows the stream's first frames,
// then its later ones as the frames come due at 30 a second, and after two
// seconds out of view goes on where it stopped. The engine
// runs in a process of its own: the client's start is for the whole program.
#include "renderer_harness.h"
#include "scene_harness.h"
#include "support/engine_udp.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "client/client.h"
#include "tools/tools.h"

using namespace renderer_test;

namespace {

struct Rgb {
	int r, g, b;
};

// Frames 0..5 are one colour, 6..29 a second, the rest a third. A surface
// video does not count a gap above 100 ms between its frames in view, so
// however slow the renders, the first colour shows before the second, and
// two seconds unseen later the video goes on where it stopped (the second
// colour), not 60 frames on (the third).
constexpr int kFrames = 120, kFirstFrames = 6, kSecondFrames = 30;
constexpr Rgb kEarly = {220, 40, 40}, kLate = {40, 60, 230}, kLast = {230, 230, 40};
constexpr Rgb kGrey = {100, 100, 100};

const char kVideoMap[] = R"(# a room whose east wall shows a video
shader textures/test/grey 0 1
shader textures/test/video 0 1
brushfaces -1
brush -16 -16 -16 528 528 0 0
brush -16 -16 256 528 528 272 0
brush -16 -16 0 0 528 256 0
brush 0 -16 0 512 0 256 0
brush 0 512 0 512 528 256 0
brush 512 0 0 528 512 256 1
entity {
entity "classname" "worldspawn"
entity }
)";

const char kVideoShaders[] = "textures/test/grey\n{\n {\n  map $whiteimage\n  rgbGen const ( 0.392157 0.392157 0.392157 )\n"
							 " }\n}\n"
							 "textures/test/video\n{\n {\n  videoMap surface.roq\n  rgbGen identity\n }\n}\n";

void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	FILE *f = fopen(path.c_str(), "wb");
	if (f) {
		fwrite(bytes.data(), 1, bytes.size(), f);
		fclose(f);
	}
}

// The stream and the colours its decoder gives the two parts' pixels.
kvjw_tools::RoqEncoded VideoStream(Rgb *early, Rgb *late, Rgb *last)
{
	std::vector<kvjw_tools::RoqImage> frames(kFrames);
	for (int i = 0; i < kFrames; i++) {
		Rgb c = i < kFirstFrames ? kEarly : i < kSecondFrames ? kLate : kLast;
		frames[size_t(i)].width = frames[size_t(i)].height = 64;
		for (int p = 0; p < 64 * 64; p++)
			frames[size_t(i)].rgb.insert(frames[size_t(i)].rgb.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)});
	}
	kvjw_tools::RoqEncoded roq = kvjw_tools::EncodeRoq(frames);
	if (roq.ok) {
		const std::vector<uint8_t> &a = roq.frames.front(), &b = roq.frames[kFirstFrames], &c = roq.frames.back();
		*early = {a[0], a[1], a[2]};
		*late = {b[0], b[1], b[2]};
		*last = {c[0], c[1], c[2]};
	}
	return roq;
}

bool Close(const std::vector<byte> &frame, int x, int y, Rgb want)
{
	const byte *p = &frame[(size_t(y) * 640 + size_t(x)) * 4];
	return std::abs(p[0] - want.r) <= 4 && std::abs(p[1] - want.g) <= 4 && std::abs(p[2] - want.b) <= 4;
}

std::string Describe(const std::vector<byte> &frame, int x, int y)
{
	const byte *p = &frame[(size_t(y) * 640 + size_t(x)) * 4];
	return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

// One frame from the room's middle looking at the video wall, read back.
std::vector<byte> RenderRoom()
{
	RE_BeginFrame(StereoCenter);
	RE_ClearScene();
	SceneDefinition sd = scene_test::Scene(0, 0, 640, 480, 0);
	VectorSet(sd.vieworg, 256, 256, 128);
	RE_RenderScene(&sd);
	R_IssuePendingRenderCommands();
	std::vector<byte> frame = ReadFrameRows(640, 480);
	RE_EndFrame(nullptr, nullptr);
	return frame;
}

// The whole run in the child process: 0 when the wall showed both parts,
// otherwise what went wrong on stderr.
int ShowVideoOnAWall()
{
	Rgb early{}, late{}, last{};
	kvjw_tools::RoqEncoded roq = VideoStream(&early, &late, &last);
	if (!roq.ok) {
		fprintf(stderr, "encoder: %s\n", roq.error.c_str());
		return 1;
	}
	kvjw_tools::MapDesc map;
	std::string error;
	if (!kvjw_tools::ParseMapDesc(kVideoMap, &map, &error)) {
		fprintf(stderr, "map: %s\n", error.c_str());
		return 1;
	}
	std::string base = test_support::MakeClientGameDir("video-surface");
	WriteFile(base + "/testgame/maps/video.bsp", kvjw_tools::BuildMap(map));
	WriteFile(base + "/testgame/video/surface.roq", roq.file);
	WriteFile(base + "/testgame/scripts/video.shader",
		std::vector<uint8_t>(kVideoShaders, kVideoShaders + sizeof(kVideoShaders) - 1));

	static std::string line;
	line = "+set fs_basepath " + base + " +set fs_homepath " + base +
		" +set com_basegame testgame +set dedicated 0 +set cl_motd 0 +set net_enabled 0"
		" +set r_glBackend osmesa +set r_mode 3 +set r_fullscreen 0 +set r_picmip 0";
	Com_Init(line.data());
	if (glConfig.vidWidth != 640 || glConfig.vidHeight != 480) {
		fprintf(stderr, "the renderer runs at %d x %d (%s)\n", glConfig.vidWidth, glConfig.vidHeight,
			glConfig.rendererString);
		return 1;
	}
	RE_LoadWorldMap("maps/video.bsp");

	// frames come due with the clock while the wall stays in view: none
	// before the first is decoded, then the early ones, then the late
	int failures = 0, earlyAt = -1, lateAt = -1;
	std::vector<byte> frame;
	for (int i = 0; i < 300 && lateAt < 0; i++) {
		frame = RenderRoom();
		if (earlyAt < 0 && Close(frame, 320, 240, early) && Close(frame, 500, 150, early))
			earlyAt = i;
		if (Close(frame, 320, 240, late) && Close(frame, 500, 150, late))
			lateAt = i;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	if (earlyAt < 0 || lateAt <= earlyAt) {
		fprintf(stderr, "the wall showed the first frames at render %d and the later ones at %d; last %s, not %d,%d,%d\n",
			earlyAt, lateAt, Describe(frame, 320, 240).c_str(), late.r, late.g, late.b);
		failures++;
	}
	// two seconds without the wall in view: it goes on where it stopped
	std::this_thread::sleep_for(std::chrono::milliseconds(2100));
	frame = RenderRoom();
	if (!Close(frame, 320, 240, late)) {
		fprintf(stderr, "after two seconds unseen: %s, not %d,%d,%d (the third colour is %d,%d,%d)\n",
			Describe(frame, 320, 240).c_str(), late.r, late.g, late.b, last.r, last.g, last.b);
		failures++;
	}
	// the floor below the wall keeps its own colour
	if (!Close(frame, 320, 440, kGrey)) {
		fprintf(stderr, "floor: %s\n", Describe(frame, 320, 440).c_str());
		failures++;
	}
	std::error_code ec;
	std::filesystem::remove_all(base, ec);
	fflush(stderr);
	return failures ? 1 : 0;
}

TEST(VideoSurface, AWallShowsTheFramesOfItsVideoMapAsTheyComeDue)
{
	if (!kHaveMesa)
		GTEST_SKIP() << "this build has no Mesa (cross build)";
	// a fresh program for the engine's start, not this one's state
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(_exit(ShowVideoOnAWall()), ::testing::ExitedWithCode(0), "");
}

} // namespace
