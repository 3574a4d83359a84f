// Cinematics: the RoQ decoder against the streams our encoder writes (its
// predicted frames exactly: codebook, motion, 8 x 8 and split blocks, even
// and odd frames, packets), the colour and DPCM examples, damaged streams
// that each end cleanly, random and mutated streams, and the 16 handles
// with the "cinematic" command: StateCinematic, hold, loop, "nextmap", the
// surface video's resume. Time is the tests' own clock.
#include "client/full_client.h"
#include "client/server_peer.h"

#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "tools/tools.h"

using namespace client_test;
using test_support::DropMessage;
using test_support::PrintCapture;

namespace {

int g_clock;
bool g_clockRuns;  // each reading one millisecond on, as a busy wait sees it
int TestClock()
{
	return g_clockRuns ? g_clock++ : g_clock;
}

std::string VideoDir()
{
	return EngineBase() + "/testgame/video";
}

void SaveVideo(const std::string &name, const std::vector<byte> &bytes)
{
	std::filesystem::create_directories(VideoDir());
	ASSERT_TRUE(kvjw_tools::WriteWholeFile(VideoDir() + "/" + name, bytes));
}

std::vector<byte> FromText(const std::string &text)
{
	std::vector<byte> out;
	std::string error;
	EXPECT_TRUE(kvjw_tools::RoqFromText(text, &out, &error)) << error;
	return out;
}

class Cinematic : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetClient();
		g_clock = 100000;
		g_clockRuns = false;
		cin_milliseconds = TestClock;
		Cvar_Set2("nextmap", "", true);
	}
	void TearDown() override
	{
		CIN_CloseAllVideos();
		SCR_StopCinematic();
		cin_milliseconds = CL_ScaledMilliseconds;
		Cvar_Set2("developer", "0", true);
		ResetClient();
	}
	// Runs the handle one frame time (34 ms) later; its status.
	static int Step(int handle)
	{
		g_clock += 34;
		return CIN_RunCinematic(handle);
	}
	static std::vector<byte> Frame(int handle, int *decoded = nullptr)
	{
		const byte *pixels;
		int w, h;
		int n = CIN_HandleFrame(handle, &pixels, &w, &h);
		if (decoded)
			*decoded = n;
		if (!n)
			return {};
		return std::vector<byte>(pixels, pixels + size_t(w) * size_t(h) * 4);
	}
};

// [SECTION] TABLES ---------------------------------------------------------------

TEST(RoqColour, ExamplesAndTheEncodersConversion)
{
	ROQ_SetupTables();
	struct Row { int y, u, v; byte r, g, b; } rows[] = {
		{255, 128, 128, 255, 255, 255}, {0, 128, 128, 1, 0, 1}, {128, 128, 128, 129, 128, 129},
	};
	for (const Row &c : rows) {
		byte out[4];
		ROQ_YuvToRgba(c.y, c.u, c.v, out);
		EXPECT_EQ(out[0], c.r) << c.y;
		EXPECT_EQ(out[1], c.g) << c.y;
		EXPECT_EQ(out[2], c.b) << c.y;
		EXPECT_EQ(out[3], 255);
	}
	// the encoder predicts with its own conversion: both agree everywhere
	for (int y = 0; y < 256; y += 3)
		for (int u = 0; u < 256; u += 5)
			for (int v = 0; v < 256; v += 7) {
				byte a[4], b[4];
				ROQ_YuvToRgba(y, u, v, a);
				kvjw_tools::RoqYuvToRgba(y, u, v, b);
				ASSERT_EQ(memcmp(a, b, 4), 0) << y << " " << u << " " << v;
			}
}

int16_t Square(int code)
{
	return int16_t(code < 128 ? code * code : -((code - 128) * (code - 128)));
}

TEST(RoqSound, DpcmFamily)
{
	ROQ_SetupTables();
	std::vector<byte> codes = {1, 127, 127, 130, 200, 0, 255, 127, 127, 127, 127, 127};
	// mono to mono, cut to 16 bits after each step; signed output starts
	// 0x8000 lower
	for (bool isSigned : {false, true}) {
		std::vector<int16_t> out(codes.size());
		ASSERT_EQ(RllDecodeMonoToMono(codes.data(), out.data(), unsigned(codes.size()), isSigned, 0x1234),
			int(codes.size()));
		int16_t p = int16_t(isSigned ? 0x1234 - 0x8000 : 0x1234);
		for (size_t i = 0; i < codes.size(); i++) {
			p = int16_t(p + Square(codes[i]));
			EXPECT_EQ(out[i], p) << i;
		}
	}
	std::vector<int16_t> pairs(codes.size() * 2);
	EXPECT_EQ(RllDecodeMonoToStereo(codes.data(), pairs.data(), unsigned(codes.size()), false, 0x7000),
		int(codes.size()));
	int16_t p = 0x7000;
	for (size_t i = 0; i < codes.size(); i++) {
		p = int16_t(p + Square(codes[i]));
		EXPECT_EQ(pairs[2 * i], p);
		EXPECT_EQ(pairs[2 * i + 1], p);
	}
	// stereo: the argument's bytes are the two predictors' high bytes
	std::vector<int16_t> st(codes.size());
	EXPECT_EQ(RllDecodeStereoToStereo(codes.data(), st.data(), unsigned(codes.size()), false, 0x7f10),
		int(codes.size() / 2));
	int16_t l = int16_t(0x7f00), r = int16_t(0x1000);
	for (size_t i = 0; i < codes.size(); i += 2) {
		l = int16_t(l + Square(codes[i]));
		r = int16_t(r + Square(codes[i + 1]));
		EXPECT_EQ(st[i], l) << i;
		EXPECT_EQ(st[i + 1], r) << i;
	}
	// stereo to mono keeps full-width sums and rounds the mean toward zero
	std::vector<int16_t> mono(codes.size() / 2);
	EXPECT_EQ(RllDecodeStereoToMono(codes.data(), mono.data(), unsigned(codes.size() / 2), false, 0x7f10),
		int(codes.size() / 2));
	int wl = 0x7f00, wr = 0x1000;
	for (size_t i = 0; i < codes.size() / 2; i++) {
		wl += Square(codes[2 * i]);
		wr += Square(codes[2 * i + 1]);
		EXPECT_EQ(mono[i], int16_t((wl + wr) / 2)) << i;
	}
}

// [SECTION] ENCODED STREAMS ---------------------------------------------------------

// An RGB picture of 8 x 8 tiles in a few colours, shifted by (dx, dy).
kvjw_tools::RoqImage Tiles(int w, int h, int dx, int dy, int seed)
{
	kvjw_tools::RoqImage img;
	img.width = w;
	img.height = h;
	img.rgb.resize(size_t(w) * size_t(h) * 3);
	static const byte colours[6][3] = {{250, 20, 20}, {20, 240, 30}, {30, 40, 230}, {240, 240, 240}, {10, 10, 10},
		{200, 120, 40}};
	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++) {
			int sx = x - dx, sy = y - dy;
			int tile = ((sx >> 3) + 3 * (sy >> 3) + seed) % 6;
			if (tile < 0)
				tile += 6;
			byte *p = &img.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
			memcpy(p, colours[tile], 3);
			// a fine detail in some tiles keeps them from being flat
			if (tile == 5 && ((sx ^ sy) & 1))
				p[1] = 20;
		}
	return img;
}

struct EncodedCase {
	const char *name;
	int width, height;
	bool packets;
	int frames;
};

void PrintTo(const EncodedCase &c, std::ostream *os)
{
	*os << c.name;
}

const EncodedCase kEncoded[] = {
	{"Small", 32, 32, false, 6},
	{"Wide", 64, 16, false, 5},
	{"InPackets", 48, 32, true, 6},
	{"Large", 256, 128, false, 4},
};

class EncodedStream : public Cinematic, public ::testing::WithParamInterface<EncodedCase> {};

// Every frame of the stream decodes to the encoder's predicted pixels.
TEST_P(EncodedStream, DecodesToThePredictedFrames)
{
	const EncodedCase &c = GetParam();
	std::vector<kvjw_tools::RoqImage> frames;
	for (int n = 0; n < c.frames; n++) {
		// still, moved right, back (skips in the even frame), moving down, a
		// new picture
		static const int moves[6][2] = {{0, 0}, {3, 0}, {0, 0}, {3, 2}, {3, 4}, {3, 4}};
		int dx = moves[n % 6][0], dy = moves[n % 6][1];
		frames.push_back(Tiles(c.width, c.height, dx, dy, n == 5 ? 2 : 0));
	}
	kvjw_tools::RoqEncoded roq = kvjw_tools::EncodeRoq(frames, {c.packets});
	ASSERT_TRUE(roq.ok) << roq.error;
	EXPECT_GT(roq.motionBlocks, 0);
	EXPECT_GT(roq.skipBlocks, 0);
	EXPECT_GT(roq.bigBlocks, 0);
	EXPECT_GT(roq.splitBlocks, 0);
	SaveVideo(std::string(c.name) + ".roq", roq.file);

	int h = CIN_PlayCinematic((std::string(c.name) + ".roq").c_str(), 0, 0, 640, 480, CinematicSilent);
	ASSERT_GE(h, 0);
	int seen = 0;
	for (int step = 0; step < 40 && seen < c.frames; step++) {
		int status = Step(h);
		int decoded = 0;
		std::vector<byte> frame = Frame(h, &decoded);
		if (decoded > seen) {
			ASSERT_EQ(decoded, seen + 1) << "one frame a step";
			ASSERT_EQ(frame.size(), roq.frames[size_t(seen)].size());
			size_t differ = 0;
			for (size_t i = 0; i < frame.size(); i++)
				differ += frame[i] != roq.frames[size_t(seen)][i];
			EXPECT_EQ(differ, 0u) << "frame " << seen << (seen & 1 ? " (odd)" : " (even)");
			seen = decoded;
		}
		if (status == CinematicEnded)
			break;
	}
	EXPECT_EQ(seen, c.frames);
	// the empty chunk after the last frame ends it
	int status = CinematicPlaying;
	for (int i = 0; i < 5 && status != CinematicEnded; i++)
		status = Step(h);
	EXPECT_EQ(status, CinematicEnded);
	EXPECT_EQ(CIN_HandleStatus(h), -1) << "the handle is free again";
}

INSTANTIATE_TEST_SUITE_P(Table, EncodedStream, ::testing::ValuesIn(kEncoded),
	[](const ::testing::TestParamInfo<EncodedCase> &info) { return std::string(info.param.name); });

// A codebook argument of 0x0001 is 256 entries of 2 x 2 and one of 4 x 4,
// whose doubled 8 x 8 entry a frame then draws.
TEST_F(Cinematic, CodebookCountsAndTheBigEntry)
{
	std::string book;
	for (int i = 0; i < 256; i++) {
		char e[64];
		snprintf(e, sizeof(e), " %02x %02x %02x %02x 80 80", i, i, i, i);
		book += e;
	}
	std::string text = "signature\ninfo 16 16\ncodebook 0001" + book + " 00 ff 10 f0\n"
		// four 8 x 8 blocks with entry 0
		"frame 0 aa aa 00 00 00 00\nchunk 1012 0\n";
	SaveVideo("book.roq", FromText(text));
	int h = CIN_PlayCinematic("book.roq", 0, 0, 640, 480, CinematicSilent);
	ASSERT_GE(h, 0);
	std::vector<byte> frame;
	for (int i = 0; i < 10 && frame.empty(); i++) {
		Step(h);
		frame = Frame(h);
	}
	ASSERT_EQ(frame.size(), 16u * 16 * 4);
	auto grey = [](int y) { byte p[4]; ROQ_YuvToRgba(y, 128, 128, p); return int(p[0]); };
	// the 4 x 4 entry's quarters are 2 x 2 entries 0, 255, 16, 240, each
	// pixel doubled: 4 x 4 pixels of each grey in an 8 x 8 block
	struct Probe { int x, y, y0; } probes[] = {{0, 0, 0}, {3, 3, 0}, {4, 0, 255}, {7, 3, 255}, {0, 4, 16}, {7, 7, 240},
		{8, 8, 0}, {12, 12, 240}};
	for (const Probe &p : probes)
		EXPECT_EQ(frame[(size_t(p.y) * 16 + size_t(p.x)) * 4], grey(p.y0)) << p.x << "," << p.y;
}

// Another decoder of the format, Debian's ffmpeg (a test-only install),
// decodes the encoder's streams to frames within a few levels of ours; its
// own colour conversion is why they differ at all.
TEST_F(Cinematic, AnotherDecoderAgrees)
{
	KVJW_NEED_INSTALLED(std::filesystem::exists("/usr/bin/ffmpeg"), "no /usr/bin/ffmpeg here");
	std::vector<kvjw_tools::RoqImage> frames;
	for (int n = 0; n < 4; n++)
		frames.push_back(Tiles(64, 64, n == 2 ? 0 : 3 * n, n, 0));
	kvjw_tools::RoqEncoded roq = kvjw_tools::EncodeRoq(frames);
	ASSERT_TRUE(roq.ok);
	std::string dir = test_support::MakeTempDir("client-roq");
	ASSERT_TRUE(kvjw_tools::WriteWholeFile(dir + "/x.roq", roq.file));
	std::string command = "/usr/bin/ffmpeg -loglevel error -y -i " + dir + "/x.roq -f rawvideo -pix_fmt rgba " + dir +
		"/x.raw";
	ASSERT_EQ(system(command.c_str()), 0) << command;
	std::vector<byte> raw;
	{
		std::ifstream in(dir + "/x.raw", std::ios::binary);
		raw.assign(std::istreambuf_iterator<char>(in), {});
	}
	const size_t frameBytes = 64 * 64 * 4;
	ASSERT_GE(raw.size(), frameBytes * 3) << "ffmpeg decoded " << raw.size() / frameBytes << " frames";
	for (size_t n = 0; n < raw.size() / frameBytes && n < roq.frames.size(); n++) {
		int worst = 0;
		long total = 0;
		for (size_t i = 0; i < frameBytes; i++) {
			if (i % 4 == 3)
				continue;
			int d = std::abs(int(raw[n * frameBytes + i]) - int(roq.frames[n][i]));
			worst = std::max(worst, d);
			total += d;
		}
		EXPECT_LE(worst, 12) << "frame " << n;
		EXPECT_LE(double(total) / (64 * 64 * 3), 3.0) << "frame " << n;
	}
	std::filesystem::remove_all(dir);
}

// [SECTION] DAMAGED STREAMS ----------------------------------------------------------

struct DamagedRoq {
	const char *name;
	std::string text;
	const char *message;  // the developer message, "" for none
};

void PrintTo(const DamagedRoq &c, std::ostream *os)
{
	*os << c.name;
}

const std::string kStart = "signature\ninfo 16 16\ncodebook 0100 40 40 40 40 80 80\n";
const DamagedRoq kDamagedRoq[] = {
	{"InfoTooLarge", "signature\ninfo 1024 64\ncodebook 0100 40 40 40 40 80 80\nframe 0 00 00\nchunk 1012 0\n",
		"RoQ: picture size 1024 x 64 is outside 1..512"},
	{"InfoTooTall", "signature\ninfo 16 520\nframe 0 00 00\nchunk 1012 0\n", "RoQ: picture size 16 x 520 is outside 1..512"},
	{"ChunkAboveTheBuffer", kStart + "frame 0\nsize 65529\nfill 65529 00\nchunk 1012 0\n",
		"RoQ: chunk size 65529 above 65528"},
	{"ChunkSizeWayAbove", kStart + "frame 0\nsize 16777215\nchunk 1012 0\n", "RoQ: chunk size 16777215 above 65528"},
	{"SoundAboveItsBuffer", kStart + "stereo 0\nfill 40000 11\nmono 0\nfill 20000 22\nframe 0 00 00\nchunk 1012 0\n", ""},
	{"ShortFrameBody", kStart + "frame 0 ff ff 00\nchunk 1012 0\n", ""},
	{"ShortCodebook", "signature\ninfo 16 16\ncodebook 0000 40 40 40\nframe 0 55 55 00 00 00 00\nchunk 1012 0\n", ""},
	{"MotionOutOfTheFrame", kStart + "frame 0 00 00\nframe 0 55 55 ff ff ff ff\nframe 0 55 55 00 00 00 00\nchunk 1012 0\n", ""},
	{"PacketPastWhatWasRead", kStart + "chunk 1030 3 12 10 00 00 00 00 00 00\nchunk 1012 0\n",
		"RoQ: packet chunk of"},
	{"UnknownChunk", kStart + "chunk 4444 0 01 02\nframe 0 00 00\nchunk 1012 0\n", ""},
	{"SecondSignature", kStart + "chunk 1084 0\nframe 0 00 00\nchunk 1012 0\n", "or a second signature"},
	{"ChunkPastTheFile", kStart + "frame 0 00 00\nsize 5000\n", ""},
};

class DamagedCinematic : public Cinematic, public ::testing::WithParamInterface<DamagedRoq> {};

TEST_P(DamagedCinematic, EndsCleanly)
{
	const DamagedRoq &c = GetParam();
	SaveVideo("damaged.roq", FromText(c.text));
	Cvar_Set2("developer", "1", true);
	PrintCapture capture;
	int h = CIN_PlayCinematic("damaged.roq", 0, 0, 640, 480, 0);
	ASSERT_GE(h, 0);
	int status = CinematicPlaying;
	for (int i = 0; i < 30 && status != CinematicEnded; i++)
		status = Step(h);
	EXPECT_EQ(status, CinematicEnded);
	EXPECT_EQ(CIN_HandleStatus(h), -1) << "the handle is free again";
	if (*c.message) {
		EXPECT_NE(capture.Text().find(c.message), std::string::npos) << capture.Text();
	}
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedCinematic, ::testing::ValuesIn(kDamagedRoq),
	[](const ::testing::TestParamInfo<DamagedRoq> &info) { return std::string(info.param.name); });

// Random and mutated streams go through the decoder to an end, never out
// of bounds (run the sanitizer build for the memory checks).
TEST_F(Cinematic, MutatedAndRandomStreamsEnd)
{
	std::vector<kvjw_tools::RoqImage> frames;
	for (int n = 0; n < 4; n++)
		frames.push_back(Tiles(32, 32, n, n, 0));
	kvjw_tools::RoqEncoded roq = kvjw_tools::EncodeRoq(frames, {true});
	ASSERT_TRUE(roq.ok);
	std::mt19937 rng(test_support::FuzzSeed(55));
	int rounds = test_support::FuzzRounds(150);
	for (int round = 0; round < rounds; round++) {
		std::vector<byte> bytes = roq.file;
		if (round % 5 == 4) {
			bytes.resize(8 + rng() % 2000);
			for (size_t i = 8; i < bytes.size(); i++)
				bytes[i] = byte(rng());
		} else {
			int flips = 1 + int(rng() % 10);
			for (int f = 0; f < flips; f++) {
				size_t at = 2 + rng() % (bytes.size() - 2);
				bytes[at] = round & 1 ? byte(rng()) : byte(bytes[at] ^ (1u << (rng() % 8)));
			}
		}
		SaveVideo("mutated.roq", bytes);
		int h = CIN_PlayCinematic("mutated.roq", 0, 0, 640, 480, round % 3 == 0 ? CinematicLoop : 0);
		ASSERT_GE(h, 0);
		int status = CinematicPlaying;
		for (int i = 0; i < 60 && status != CinematicEnded; i++)
			status = Step(h);
		CIN_StopCinematic(h);
		ASSERT_EQ(CIN_HandleStatus(h), -1) << "round " << round;
	}
}

// [SECTION] HANDLES ---------------------------------------------------------------

TEST_F(Cinematic, HandlesNamesAndRefusals)
{
	std::vector<kvjw_tools::RoqImage> frames = {Tiles(16, 16, 0, 0, 0)};
	kvjw_tools::RoqEncoded roq = kvjw_tools::EncodeRoq(frames);
	SaveVideo("a.roq", roq.file);
	SaveVideo("notroq.roq", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
	std::filesystem::create_directories(EngineBase() + "/testgame/other");
	ASSERT_TRUE(kvjw_tools::WriteWholeFile(EngineBase() + "/testgame/other/b.roq", roq.file));

	int a = CIN_PlayCinematic("a.roq", 0, 0, 100, 100, 0);
	ASSERT_GE(a, 0);
	EXPECT_EQ(CIN_PlayCinematic("a.roq", 5, 5, 10, 10, 0), a) << "the same name is the same handle";
	EXPECT_EQ(CIN_PlayCinematic("missing.roq", 0, 0, 10, 10, 0), -1);
	EXPECT_EQ(CIN_PlayCinematic("notroq.roq", 0, 0, 10, 10, 0), -1);
	EXPECT_EQ(CIN_PlayCinematic("video/missing.roq", 0, 0, 10, 10, 0), -1);
	int b = CIN_PlayCinematic("other/b.roq", 0, 0, 10, 10, 0);
	EXPECT_GE(b, 0) << "a name with a slash is opened as it is";
	// system cinematics always take a handle of their own: 16, then the drop
	std::vector<int> taken = {a, b};
	for (int i = 2; i < 16; i++) {
		int h = CIN_PlayCinematic("a.roq", 0, 0, 10, 10, CinematicSilent | CinematicSystem);
		ASSERT_GE(h, 0) << i;
		taken.push_back(h);
	}
	std::string drop = DropMessage([] { CIN_PlayCinematic("other/b.roq", 0, 0, 10, 10, CinematicSystem); });
	EXPECT_EQ(drop, "CIN_HandleForVideo: none free");
	EXPECT_EQ(CIN_RunCinematic(-1), CinematicEnded);
	EXPECT_EQ(CIN_RunCinematic(16), CinematicEnded);
	EXPECT_EQ(CIN_StopCinematic(99), CinematicEnded);
	// stopped before their first frame, handles are free again
	CIN_CloseAllVideos();
	for (int h : taken)
		EXPECT_EQ(CIN_HandleStatus(h), -1) << h;
	EXPECT_GE(CIN_PlayCinematic("a.roq", 0, 0, 10, 10, 0), 0);
}

// A surface video that was not run for two seconds goes on at the frame
// where it stopped.
TEST_F(Cinematic, SurfaceVideoResumes)
{
	std::vector<kvjw_tools::RoqImage> frames;
	for (int n = 0; n < 30; n++)
		frames.push_back(Tiles(16, 16, n, 0, 0));
	SaveVideo("surface.roq", kvjw_tools::EncodeRoq(frames).file);
	int h = CIN_PlayCinematic("surface.roq", 0, 0, 256, 256, CinematicLoop | CinematicSilent | CinematicSurface);
	ASSERT_GE(h, 0);
	int decoded = 0;
	for (int i = 0; i < 4; i++)
		Step(h);
	Frame(h, &decoded);
	EXPECT_GE(decoded, 3);
	int before = decoded;
	g_clock += 2000;
	Step(h);
	Frame(h, &decoded);
	EXPECT_EQ(decoded, before) << "where it stopped, not 60 frames on";
	Step(h);
	Frame(h, &decoded);
	EXPECT_EQ(decoded, before + 1);
}

// A 512 x 512 frame goes to 256 x 256 averaged 2 x 2, byte by byte; a
// 256 x 256 one is taken pixel for pixel.
TEST_F(Cinematic, ResamplingAverages)
{
	for (int size : {512, 256}) {
		std::vector<kvjw_tools::RoqImage> frames = {Tiles(size, size, 1, 2, 0)};
		std::string name = "resample" + std::to_string(size) + ".roq";
		SaveVideo(name, kvjw_tools::EncodeRoq(frames).file);
		int h = CIN_PlayCinematic(name.c_str(), 0, 0, 640, 480, CinematicSilent);
		ASSERT_GE(h, 0);
		std::vector<byte> frame;
		for (int i = 0; i < 10 && frame.empty(); i++) {
			Step(h);
			frame = Frame(h);
		}
		ASSERT_EQ(frame.size(), size_t(size) * size_t(size) * 4);
		std::vector<byte> out(256 * 256 * 4);
		CIN_ResampleCinematic(h, out.data());
		int m = size / 256;
		size_t wrong = 0;
		for (int j = 0; j < 256; j++)
			for (int i = 0; i < 256; i++)
				for (int b = 0; b < 4; b++) {
					int sum = 0;
					for (int dy = 0; dy < m; dy++)
						for (int dx = 0; dx < m; dx++)
							sum += frame[((size_t(j * m + dy)) * size_t(size) + size_t(i * m + dx)) * 4 + size_t(b)];
					wrong += out[(size_t(j) * 256 + size_t(i)) * 4 + size_t(b)] != byte(sum / (m * m));
				}
		EXPECT_EQ(wrong, 0u) << size;
		CIN_StopCinematic(h);
	}
}

// [SECTION] COMMAND ---------------------------------------------------------------

// "cinematic" takes the connection to its state, draws each frame when the
// clock says, ends disconnected and runs "nextmap" once; hold stays on the
// last frame; loop starts over.
TEST_F(Cinematic, CommandStateHoldLoopAndNextmap)
{
	std::vector<kvjw_tools::RoqImage> frames;
	for (int n = 0; n < 5; n++)
		frames.push_back(Tiles(32, 32, 2 * n, 0, 0));
	std::vector<byte> file = kvjw_tools::EncodeRoq(frames).file;
	SaveVideo("intro.roq", file);
	SaveVideo("end.roq", file);

	Cvar_Set2("nextmap", "set kvt_cinematic_next 1", true);
	Cvar_Set2("kvt_cinematic_next", "0", true);
	g_clockRuns = true;
	Cmd_ExecuteString("cinematic intro.roq");
	EXPECT_EQ(clc.state, StateCinematic);
	int drawn = 0;
	for (int i = 0; i < 40 && clc.state == StateCinematic; i++) {
		g_clock += 34;
		SCR_RunCinematic();
		SCR_DrawCinematic();
		drawn++;
	}
	EXPECT_EQ(clc.state, StateDisconnected);
	EXPECT_GE(drawn, 5);
	Cbuf_Execute();
	EXPECT_EQ(Cvar_VariableIntegerValue("kvt_cinematic_next"), 1);
	EXPECT_STREQ(Cvar_VariableString("nextmap"), "") << "runs once";

	// end.roq holds on its last frame
	Cmd_ExecuteString("cinematic end.roq");
	for (int i = 0; i < 40; i++) {
		g_clock += 34;
		SCR_RunCinematic();
	}
	EXPECT_EQ(clc.state, StateCinematic) << "held";
	SCR_StopCinematic();

	// mode 2 loops
	Cmd_ExecuteString("cinematic intro.roq 2");
	for (int i = 0; i < 60; i++) {
		g_clock += 34;
		SCR_RunCinematic();
	}
	EXPECT_EQ(clc.state, StateCinematic) << "looping";
	Cmd_ExecuteString("disconnect");
	EXPECT_NE(clc.state, StateCinematic);
}

// [SECTION] ON THE SCREEN -----------------------------------------------------------

// "cinematic" on a full client, headless and in a window: each frame the
// decoder reaches (30 a second of the clock) is the picture read back,
// stretched over the screen; the video ends disconnected.
class CinematicScreen : public Cinematic, public ::testing::WithParamInterface<const char *> {
protected:
	FullClient client;
};

TEST_P(CinematicScreen, EachFrameIsThePictureReadBack)
{
	FULL_CLIENT_START(client, GetParam());
	const int w = 128, h = 64, count = 5;
	std::vector<kvjw_tools::RoqImage> frames;
	for (int n = 0; n < count; n++)
		frames.push_back(Tiles(w, h, 8 * n, 0, n == 4 ? 3 : 0));
	kvjw_tools::RoqEncoded roq = kvjw_tools::EncodeRoq(frames);
	ASSERT_TRUE(roq.ok) << roq.error;
	SaveVideo("screen.roq", roq.file);
	g_clockRuns = true;
	Cmd_ExecuteString("cinematic screen.roq");
	ASSERT_EQ(clc.state, StateCinematic);
	int handle = -1;
	for (int i = 0; i < 16 && handle < 0; i++)
		if (CIN_HandleStatus(i) != -1)
			handle = i;
	ASSERT_GE(handle, 0);
	int seen = 0;
	for (int step = 0; step < 40 && clc.state == StateCinematic; step++) {
		const byte *pixels = nullptr;
		int fw = 0, fh = 0;
		int decoded = CIN_HandleFrame(handle, &pixels, &fw, &fh);
		client.ClearScreen();
		Picture p = client.Update();
		if (decoded > seen) {
			ASSERT_EQ(fw, w);
			ASSERT_EQ(fh, h);
			ASSERT_EQ(p.width, 640);
			const std::vector<uint8_t> &want = roq.frames[size_t(decoded - 1)];
			// the frame's texel centres lie on the screen's edges; a screen
			// pixel inside a flat 3 x 3 texel patch shows that texel exactly
			auto texel = [&](int tx, int ty) { return &want[(size_t(ty) * size_t(w) + size_t(tx)) * 4]; };
			int compared = 0, wrong = 0;
			for (int y = 0; y < 480; y += 3)
				for (int x = 0; x < 640; x += 3) {
					float u = (float(x) + 0.5f) * float(w - 1) / 640.0f, v = (float(y) + 0.5f) * float(h - 1) / 480.0f;
					int tx = int(u + 0.5f), ty = int(v + 0.5f);
					if (tx < 1 || ty < 1 || tx >= w - 1 || ty >= h - 1)
						continue;
					bool flat = true;
					for (int dy = -1; dy <= 1 && flat; dy++)
						for (int dx = -1; dx <= 1 && flat; dx++)
							flat = !memcmp(texel(tx + dx, ty + dy), texel(tx, ty), 3);
					if (!flat)
						continue;
					const byte *t = texel(tx, ty);
					compared++;
					if (!PixelNear(p, x, y, t[0], t[1], t[2]))
						wrong++;
				}
			EXPECT_GT(compared, 640 * 480 / 9 / 3) << "frame " << decoded;
			EXPECT_EQ(wrong, 0) << "frame " << decoded << " on " << GetParam();
			seen = decoded;
		}
		g_clock += 34;
		SCR_RunCinematic();
	}
	EXPECT_EQ(seen, count) << "every frame reached the screen";
	EXPECT_EQ(clc.state, StateDisconnected) << "the video ended";
}

INSTANTIATE_TEST_SUITE_P(Mesa, CinematicScreen, ::testing::Values("osmesa", "x11"),
	[](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
