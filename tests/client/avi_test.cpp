// The AVI writer alone: chunk positions, index entries and the final
// header of known frames; audio collected into one chunk a frame; the
// frame-rate and audio-format warnings; a lost index; the continuation
// into a second file at a small size limit; samples and numbers written
// little-endian (the same bytes on every host, checked by digest). Debian's
// ffprobe and ffmpeg read the files as an independent reader.
#include "client/full_client.h"
#include "sound/sound.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

using namespace client_test;
using test_support::PrintCapture;

namespace {

struct Format {
	int rate, channels, bits;
};
Format deviceFormat = {22050, 2, 16};
void FakeFormat(int *rate, int *channels, int *bits)
{
	*rate = deviceFormat.rate;
	*channels = deviceFormat.channels;
	*bits = deviceFormat.bits;
}

uint32_t Le32(const std::vector<byte> &b, size_t at)
{
	return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::string Tag(const std::vector<byte> &b, size_t at)
{
	return std::string(reinterpret_cast<const char *>(&b[at]), 4);
}

struct IndexEntry {
	std::string tag;
	uint32_t flags, offset, length;
};

class AviWriter : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetClient();
		CL_CloseAVI();
		savedFormat = cl_aviAudioFormat;
		cl_aviAudioFormat = FakeFormat;
		deviceFormat = {22050, 2, 16};
		cl_aviMaxFileSize = 2147483647;
		Cvar_Set("cl_aviFrameRate", "25");
		Cvar_Set("cl_aviMotionJpeg", "0");
		savedInitSound = Cvar_VariableString("s_initsound");
		Cvar_Set("s_initsound", "0");
		savedConfig = cls.glConfig;
		cls.glConfig.vidWidth = 8;
		cls.glConfig.vidHeight = 4;
	}
	void TearDown() override
	{
		CL_CloseAVI();
		cl_aviAudioFormat = savedFormat;
		cl_aviMaxFileSize = 2147483647;
		Cvar_Set("s_initsound", savedInitSound.c_str());
		Cvar_Set("cl_aviFrameRate", "25");
		Cvar_Set("cl_aviMotionJpeg", "1");
		cls.glConfig = savedConfig;
		std::filesystem::remove_all(Path("videos"));
	}
	static std::string Path(const std::string &name)
	{
		return EngineBase() + "/" + FS_GetCurrentGameDir() + "/" + name;
	}
	static std::vector<byte> Bytes(const std::string &name)
	{
		std::ifstream in(Path(name), std::ios::binary);
		return std::vector<byte>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	}
	// The index entries at the end of the file.
	static std::vector<IndexEntry> Index(const std::vector<byte> &file)
	{
		std::vector<IndexEntry> entries;
		size_t movi = Tag(file, 212) == "LIST" && Tag(file, 220) == "movi" ? 212 : 314;
		size_t at = movi + 8 + Le32(file, movi + 4);
		if (at + 8 > file.size() || Tag(file, at) != "idx1")
			return entries;
		uint32_t n = Le32(file, at + 4) / 16;
		for (uint32_t i = 0; i < n && at + 8 + 16 * (i + 1) <= file.size(); i++) {
			size_t e = at + 8 + 16 * i;
			entries.push_back({Tag(file, e), Le32(file, e + 4), Le32(file, e + 8), Le32(file, e + 12)});
		}
		return entries;
	}
	// A raw 8 x 4 frame: 24-bit rows padded to 4 bytes (here 24, so none).
	static std::vector<byte> RawFrame(int seed)
	{
		std::vector<byte> frame(96);
		for (size_t i = 0; i < frame.size(); i++)
			frame[i] = byte(seed * 37 + int(i) * 11);
		return frame;
	}
	void (*savedFormat)(int *, int *, int *) = nullptr;
	std::string savedInitSound;
	GlConfig savedConfig;
};

TEST_F(AviWriter, ThreeFramesWithoutAudio)
{
	ASSERT_TRUE(CL_OpenAVIForWriting("videos/three.avi"));
	EXPECT_FALSE(CL_OpenAVIForWriting("videos/other.avi"));  // one at a time
	EXPECT_TRUE(CL_VideoRecording());
	std::vector<byte> frames[3] = {std::vector<byte>(1000, 1), std::vector<byte>(1001, 2), std::vector<byte>(1002, 3)};
	for (auto &f : frames)
		CL_WriteAVIVideoFrame(f.data(), int(f.size()));
	PrintCapture capture;
	EXPECT_TRUE(CL_CloseAVI());
	EXPECT_NE(capture.Text().find("Wrote 3:0 frames to videos/three.avi\n"), std::string::npos) << capture.Text();
	EXPECT_FALSE(CL_VideoRecording());
	EXPECT_FALSE(std::filesystem::exists(Path("videos/three.avi.index.dat")));

	std::vector<byte> file = Bytes("videos/three.avi");
	ASSERT_GT(file.size(), 3300u);
	EXPECT_EQ(Tag(file, 0), "RIFF");
	EXPECT_EQ(Le32(file, 4), file.size() - 8);
	EXPECT_EQ(Tag(file, 8), "AVI ");
	EXPECT_EQ(Le32(file, 16), 192u);  // the header list without audio
	EXPECT_EQ(Le32(file, 32), 40000u);
	EXPECT_EQ(Le32(file, 48), 3u);
	EXPECT_EQ(Le32(file, 56), 1u);
	EXPECT_EQ(Le32(file, 60), 1002u);
	EXPECT_EQ(Le32(file, 64), 8u);
	EXPECT_EQ(Le32(file, 68), 4u);
	EXPECT_EQ(Le32(file, 112), 0u);  // raw frames
	EXPECT_EQ(Le32(file, 140), 3u);
	EXPECT_EQ(Le32(file, 144), 1002u);
	EXPECT_EQ(Tag(file, 212), "LIST");
	EXPECT_EQ(Tag(file, 220), "movi");
	// the chunks at 224, 1232 and 2242 (the 1001 bytes padded to 1002)
	const size_t at[3] = {224, 1232, 2242};
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(Tag(file, at[i]), "00dc") << i;
		EXPECT_EQ(Le32(file, at[i] + 4), frames[i].size()) << i;
	}
	EXPECT_EQ(file[2240], 2);
	EXPECT_EQ(file[2242 - 1], 0);  // the pad byte
	EXPECT_EQ(Le32(file, 216), 4u + 1008 + 1010 + 1010);
	std::vector<IndexEntry> index = Index(file);
	ASSERT_EQ(index.size(), 3u);
	const uint32_t offsets[3] = {4, 1012, 2022};
	for (int i = 0; i < 3; i++) {
		EXPECT_EQ(index[size_t(i)].tag, "00dc");
		EXPECT_EQ(index[size_t(i)].flags, 16u);
		EXPECT_EQ(index[size_t(i)].offset, offsets[i]);
		EXPECT_EQ(index[size_t(i)].length, frames[i].size());
	}
}

struct AudioCase {
	const char *name;
	const char *frameRate;
	int chunkBytes;
};

class AviAudio : public AviWriter, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(AviAudio, OneChunkAFrameOfSound)
{
	Cvar_Set("s_initsound", "1");
	Cvar_Set("cl_aviFrameRate", GetParam().frameRate);
	ASSERT_TRUE(CL_OpenAVIForWriting("videos/sound.avi"));
	std::vector<byte> run(1000);
	for (size_t i = 0; i < run.size(); i++)
		run[i] = byte(i);
	for (int i = 0; i < 100; i++)
		CL_WriteAVIAudioFrame(run.data(), int(run.size()));
	CL_CloseAVI();
	std::vector<byte> file = Bytes("videos/sound.avi");
	ASSERT_GT(file.size(), 326u);
	EXPECT_EQ(Le32(file, 16), 294u);
	EXPECT_EQ(Le32(file, 56), 2u);
	EXPECT_EQ(Tag(file, 232), "auds");
	EXPECT_EQ(Le32(file, 300), 22050u);
	EXPECT_EQ(Le32(file, 304), 88200u);
	std::vector<IndexEntry> index = Index(file);
	int chunk = GetParam().chunkBytes;
	// every chunk is the first run that reached one frame's worth
	int expected = (chunk + 999) / 1000 * 1000;
	ASSERT_EQ(index.size(), size_t(100000 / expected));
	ASSERT_GE(index.size(), 1u);
	for (const IndexEntry &e : index) {
		EXPECT_EQ(e.tag, "01wb");
		EXPECT_EQ(e.flags, 0u);
		EXPECT_EQ(e.length, uint32_t(expected));
	}
	EXPECT_EQ(Le32(file, 264), index.size() * uint32_t(expected) / 4);
}

INSTANTIATE_TEST_SUITE_P(Rates, AviAudio,
	::testing::Values(AudioCase{"At25", "25", 3528}, AudioCase{"At30", "30", 2940},
		// one frame a second: 88200 bytes a frame, more than 44100
		AudioCase{"AtOne", "1", 88200}),
	[](const ::testing::TestParamInfo<AudioCase> &info) { return std::string(info.param.name); });

TEST_F(AviWriter, PcmIsLittleEndianAndTheFileTheSameOnEveryHost)
{
	Cvar_Set("s_initsound", "1");
	ASSERT_TRUE(CL_OpenAVIForWriting("videos/fixed.avi"));
	std::vector<int16_t> samples(1764 * 2);
	for (size_t i = 0; i < samples.size(); i++)
		samples[i] = int16_t(int(i) * 97 - 20000);
	CL_WriteAVIVideoFrame(RawFrame(1).data(), 96);
	CL_WriteAVIAudioFrame(reinterpret_cast<const byte *>(samples.data()), int(samples.size() * 2));
	CL_WriteAVIVideoFrame(RawFrame(2).data(), 96);
	CL_CloseAVI();
	std::vector<byte> file = Bytes("videos/fixed.avi");
	std::vector<IndexEntry> index = Index(file);
	ASSERT_EQ(index.size(), 3u);
	size_t audio = 326 + index[1].offset - 4 + 8;
	for (size_t i = 0; i < 8; i++) {
		uint16_t v = uint16_t(samples[i]);
		EXPECT_EQ(file[audio + 2 * i], byte(v & 0xff));
		EXPECT_EQ(file[audio + 2 * i + 1], byte(v >> 8));
	}
	std::string bytes(file.begin(), file.end());
	EXPECT_EQ(test_support::Md5Hex(bytes), "e8ecb5711b18e501245cca126d3548b6");
}

TEST_F(AviWriter, FrameRateAndFormatWarnings)
{
	Cvar_Set("s_initsound", "1");
	{
		Cvar_Set("cl_aviFrameRate", "0");
		PrintCapture capture;
		EXPECT_FALSE(CL_OpenAVIForWriting("videos/none.avi"));
		EXPECT_NE(capture.Text().find("^1cl_aviFrameRate must be >= 1\n"), std::string::npos);
		EXPECT_FALSE(std::filesystem::exists(Path("videos/none.avi")));
	}
	{
		Cvar_Set("cl_aviFrameRate", "60");
		PrintCapture capture;
		ASSERT_TRUE(CL_OpenAVIForWriting("videos/sixty.avi"));
		EXPECT_NE(capture.Text().find("^3WARNING: cl_aviFrameRate is not a divisor of the audio rate, suggest 50\n"),
			std::string::npos)
			<< capture.Text();
		CL_CloseAVI();
	}
	Cvar_Set("cl_aviFrameRate", "25");
	const Format formats[2] = {{22050, 2, 8}, {22050, 1, 16}};
	for (const Format &f : formats) {
		deviceFormat = f;
		PrintCapture capture;
		ASSERT_TRUE(CL_OpenAVIForWriting("videos/plain.avi"));
		char warning[128];
		snprintf(warning, sizeof(warning), "^3WARNING: Audio format of %d bit/%d channels not supported", f.bits,
			f.channels);
		EXPECT_NE(capture.Text().find(warning), std::string::npos) << capture.Text();
		std::vector<byte> pcm(8000, 1);
		CL_WriteAVIAudioFrame(pcm.data(), int(pcm.size()));
		CL_WriteAVIVideoFrame(RawFrame(0).data(), 96);
		CL_CloseAVI();
		std::vector<byte> file = Bytes("videos/plain.avi");
		EXPECT_EQ(Le32(file, 56), 1u);  // video only
		std::vector<IndexEntry> index = Index(file);
		ASSERT_EQ(index.size(), 1u);
		EXPECT_EQ(index[0].tag, "00dc");
	}
}

TEST_F(AviWriter, LostIndexLeavesTheZeroCounts)
{
	ASSERT_TRUE(CL_OpenAVIForWriting("videos/lost.avi"));
	CL_WriteAVIVideoFrame(RawFrame(0).data(), 96);
	std::filesystem::remove(Path("videos/lost.avi.index.dat"));
	EXPECT_FALSE(CL_CloseAVI());
	EXPECT_FALSE(CL_VideoRecording());
	std::vector<byte> file = Bytes("videos/lost.avi");
	ASSERT_GT(file.size(), 224u);
	EXPECT_EQ(Le32(file, 4), 0u);
	EXPECT_EQ(Le32(file, 48), 0u);
	// a new capture opens as usual
	EXPECT_TRUE(CL_OpenAVIForWriting("videos/next.avi"));
}

TEST_F(AviWriter, ContinuesInANewFileAtTheLimit)
{
	cl_aviMaxFileSize = 700;
	ASSERT_TRUE(CL_OpenAVIForWriting("videos/long.avi"));
	for (int i = 0; i < 10; i++)
		CL_WriteAVIVideoFrame(RawFrame(i).data(), 96);
	EXPECT_TRUE(CL_VideoRecording());
	CL_CloseAVI();
	// each file is whole; no frame is lost between them
	int total = 0;
	std::string name = "videos/long.avi";
	for (int file = 0; file < 10 && std::filesystem::exists(Path(name)); file++, name += "_") {
		std::vector<byte> bytes = Bytes(name);
		EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8) << name;
		EXPECT_LE(int64_t(bytes.size()), cl_aviMaxFileSize) << name;
		std::vector<IndexEntry> index = Index(bytes);
		EXPECT_EQ(Le32(bytes, 48), index.size()) << name;
		total += int(index.size());
	}
	EXPECT_EQ(total, 10);
	EXPECT_TRUE(std::filesystem::exists(Path("videos/long.avi_")));

	// with no name left the capture stops, saying so
	cl_aviMaxFileSize = 500;
	std::string longName = "videos/" + std::string(52, 'n') + ".avi";
	ASSERT_EQ(longName.size(), 63u);
	ASSERT_TRUE(CL_OpenAVIForWriting(longName.c_str()));
	PrintCapture capture;
	for (int i = 0; i < 4; i++)
		CL_WriteAVIVideoFrame(RawFrame(i).data(), 96);
	EXPECT_FALSE(CL_VideoRecording());
	EXPECT_NE(capture.Text().find("no name is left to continue"), std::string::npos) << capture.Text();
}

TEST_F(AviWriter, FfmpegReadsAndDecodesEveryFrame)
{
	KVJW_NEED_INSTALLED(HaveFfmpeg(), "ffprobe or ffmpeg does not run");
	Cvar_Set("s_initsound", "1");
	cl_aviMaxFileSize = 9000;
	ASSERT_TRUE(CL_OpenAVIForWriting("videos/read.avi"));
	std::vector<byte> pcm(3528, 7);
	for (int i = 0; i < 8; i++) {
		CL_WriteAVIVideoFrame(RawFrame(i).data(), 96);
		CL_WriteAVIAudioFrame(pcm.data(), int(pcm.size()));
	}
	CL_CloseAVI();
	int frameIndex = 0;
	int files = 0;
	for (std::string name = "videos/read.avi"; std::filesystem::exists(Path(name)); name += "_") {
		files++;
		std::string path = Path(name);
		std::string probe = ShellOutput("ffprobe -v error -count_frames -show_entries "
								"stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames,sample_rate,channels,"
								"bits_per_sample -of default=noprint_wrappers=1 '" + path + "' 2>&1");
		EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
		EXPECT_NE(probe.find("width=8"), std::string::npos) << probe;
		EXPECT_NE(probe.find("height=4"), std::string::npos) << probe;
		EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
		EXPECT_NE(probe.find("codec_type=audio"), std::string::npos) << probe;
		EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
		EXPECT_NE(probe.find("sample_rate=22050"), std::string::npos) << probe;
		EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
		// every frame decodes, bottom-up BGR rows as the renderer gives them
		std::string errors = ShellOutput("ffmpeg -v error -i '" + path + "' -f null - 2>&1");
		EXPECT_EQ(errors, "") << name;
		std::string raw = path + ".bgr";
		ShellOutput("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt bgr24 -vf vflip '" + raw + "' 2>&1");
		std::ifstream in(raw, std::ios::binary);
		std::vector<byte> decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		std::filesystem::remove(raw);
		ASSERT_EQ(decoded.size() % 96, 0u) << name;
		for (size_t f = 0; f < decoded.size() / 96; f++, frameIndex++)
			EXPECT_TRUE(std::equal(decoded.begin() + long(f * 96), decoded.begin() + long(f * 96 + 96),
				RawFrame(frameIndex).begin()))
				<< name << " frame " << f;
	}
	EXPECT_EQ(frameIndex, 8);
	EXPECT_GE(files, 2);
}

// The client frame while capturing: each frame takes a video frame and
// moves the sound clock by one frame's samples, and the mixer hands exactly
// that much to the capture: one audio chunk of one frame's sound a frame,
// never the sound mixed ahead of the clock for the device. A sound queued
// in a frame lands at that frame's place in the file.
TEST_F(AviWriter, FramesTakeTheirSoundFromTheMixer)
{
	cl_aviAudioFormat = savedFormat;
	// a device that plays nothing: SDL's dummy driver
	const char *driver = getenv("SDL_AUDIODRIVER");
	std::string savedDriver = driver ? driver : "";
	setenv("SDL_AUDIODRIVER", "dummy", 1);
	Cvar_Set("s_initsound", "1");
	S_Shutdown();
	S_Init();
	S_BeginRegistration();
	struct RestoreSound {
		std::string driver;
		~RestoreSound()
		{
			S_Shutdown();
			if (driver.empty())
				unsetenv("SDL_AUDIODRIVER");
			else
				setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
			S_Init();
		}
	} restore{savedDriver};
	int rate = 0, channels = 0, bits = 0;
	S_DeviceFormat(&rate, &channels, &bits);
	if (rate <= 0 || channels != 2 || bits != 16)
		GTEST_SKIP() << "the test's sound device is not 16-bit stereo: " << rate << " " << channels << " " << bits;
	Cvar_Set("s_initsound", "1");
	Cvar_Set("cl_forceavidemo", "1");
	// the renderer (its null back end) takes the frames
	CL_StartHunkUsers(true);
	int frameRate = 25;
	while (rate % frameRate)
		frameRate--;
	Cvar_Set("cl_aviFrameRate", std::to_string(frameRate).c_str());
	// disconnected, the interface's menu would stop every sound each frame
	struct NoInterface {
		vm_t *saved = uivm;
		NoInterface() { uivm = nullptr; }
		~NoInterface() { uivm = saved; }
	} noInterface;
	// the device's mix runs ahead of its clock before the capture starts
	for (int i = 0; i < 5; i++) {
		S_Update();
		Sys_Sleep(10);
	}
	ASSERT_TRUE(CL_OpenAVIForWriting("videos/mixed.avi"));
	const int frames = 30, loudFrame = 12;
	const int step = rate / frameRate;
	// a tenth of a second of a loud constant, queued before client frame
	// loudFrame runs
	std::vector<int16_t> loud(size_t(rate / 10) * 2, 12000);
	// the screen's frame around each client frame, as SCR_UpdateScreen
	// does with a user interface; the queued video frame runs at its end
	for (int i = 0; i < frames; i++) {
		if (i == loudFrame)
			S_RawSamples(0, int(loud.size() / 2), rate, 2, 2, reinterpret_cast<const byte *>(loud.data()), 1.0f, -1);
		re.BeginFrame(0);  // the centre frame of a stereo pair
		com_frameTime += 50;
		CL_Frame(50);
		re.EndFrame(nullptr, nullptr);
		// real time passes between frames: the device's clock would let
		// the mix run ahead
		Sys_Sleep(5);
	}
	Cvar_Set("cl_forceavidemo", "0");
	CL_CloseAVI();
	std::vector<byte> file = Bytes("videos/mixed.avi");
	std::vector<IndexEntry> index = Index(file);
	int video = 0, audio = 0;
	uint32_t frameBytes = uint32_t(step * 4);
	size_t movi = Tag(file, 212) == "LIST" && Tag(file, 220) == "movi" ? 212 : 314;
	std::vector<int16_t> sound;
	int videoBeforeLoud = -1;  // video frames written before the frame whose sound is loud
	for (const IndexEntry &e : index) {
		if (e.tag == "00dc")
			video++;
		if (e.tag == "01wb") {
			audio++;
			EXPECT_EQ(e.length, frameBytes) << "audio chunk " << audio;
			// index offsets count from the movi list's type to the chunk header
			size_t at = movi + 8 + e.offset + 8;
			ASSERT_LE(at + e.length, file.size());
			for (uint32_t k = 0; k + 1 < e.length; k += 2) {
				sound.push_back(int16_t(file[at + k] | file[at + k + 1] << 8));
				if (sound.back() && videoBeforeLoud < 0)
					videoBeforeLoud = video;
			}
		}
	}
	EXPECT_EQ(Le32(file, 48), uint32_t(video));
	// one video frame a client frame (the first may come before the clock
	// has moved)
	EXPECT_GE(video, frames - 2);
	EXPECT_LE(video, frames);
	// as long as the video within a frame
	EXPECT_GE(audio, video - 1);
	EXPECT_LE(audio, video + 1);
	// the loud part starts where the frames before it end, within a frame
	size_t first = 0;
	while (first < sound.size() && sound[first] == 0)
		first++;
	ASSERT_LT(first, sound.size()) << "the loud part was captured";
	// written in the client frame it was queued in
	EXPECT_EQ(videoBeforeLoud, loudFrame);
	long at = long(first / 2), want = long(videoBeforeLoud) * step;
	EXPECT_LE(std::labs(at - want), long(step)) << "loud from sample " << at << ", its frame starts at " << want;
}

TEST_F(AviWriter, VideoCommandOnlyWhileADemoPlays)
{
	PrintCapture capture;
	Cmd_ExecuteString("video clip");
	EXPECT_NE(capture.Text().find("The video command can only be used when playing back demos\n"), std::string::npos);
	EXPECT_FALSE(CL_VideoRecording());
	// as a playing demo has it
	clc.demoPlaying = 1;
	Cmd_ExecuteString("video clip");
	EXPECT_TRUE(CL_VideoRecording());
	CL_WriteAVIVideoFrame(RawFrame(0).data(), 96);
	Cmd_ExecuteString("stopvideo");
	EXPECT_FALSE(CL_VideoRecording());
	// without a name: the first free number
	Cmd_ExecuteString("video");
	EXPECT_TRUE(CL_VideoRecording());
	Cmd_ExecuteString("stopvideo");
	clc.demoPlaying = 0;
	EXPECT_EQ(Le32(Bytes("videos/clip.avi"), 48), 1u);
	EXPECT_TRUE(std::filesystem::exists(Path("videos/video0000.avi")));
}

// A capture on OSMesa: every frame of the file decodes and equals the
// screenshot taken in the same frame (raw exactly, motion JPEG closely).
TEST_F(AviWriter, FramesEqualScreenshotsOfTheSameFrame)
{
#if KVJW_NO_MESA
	GTEST_SKIP() << "this build has no Mesa (cross build)";
#endif
	KVJW_NEED_INSTALLED(HaveFfmpeg(), "ffprobe or ffmpeg does not run");
	Cvar_Set("r_glBackend", "osmesa");
	Cvar_Set("r_mode", "3");
	CL_ShutdownAll(true);
	CL_StartHunkUsers(true);
	struct RestoreRenderer {
		~RestoreRenderer()
		{
			Cvar_Set("r_glBackend", "null");
			CL_ShutdownAll(true);
			CL_StartHunkUsers(true);
		}
	} restore;
	KVJW_NEED_INSTALLED(!strstr(cls.glConfig.rendererString, "null"), "no OSMesa library on this machine");
	ASSERT_EQ(cls.glConfig.vidWidth, 640);
	qhandle_t white = re.RegisterShaderNoMip("*white");
	Cvar_Set("cl_forceavidemo", "1");
	clc.demoPlaying = 1;
	for (int jpeg = 0; jpeg < 2; jpeg++) {
		Cvar_Set("cl_aviMotionJpeg", jpeg ? "1" : "0");
		std::string name = std::string("e2e") + (jpeg ? "jpeg" : "raw");
		Cmd_ExecuteString(("video " + name).c_str());
		ASSERT_TRUE(CL_VideoRecording());
		const int frames = 4;
		for (int i = 0; i < frames; i++) {
			re.BeginFrame(0);
			const float a[4] = {0.2f * float(i), 0.5f, 1 - 0.2f * float(i), 1}, b[4] = {1, 1, 0, 1};
			re.SetColor(a);
			re.DrawStretchPic(0, 0, 640, 480, 0, 0, 1, 1, white);
			re.SetColor(b);
			re.DrawStretchPic(40 + 60 * float(i), 100, 100, 80, 0, 0, 1, 1, white);
			com_frameTime += 50;
			CL_Frame(50);
			Cmd_ExecuteString(("screenshot " + name + std::to_string(i)).c_str());
			re.EndFrame(nullptr, nullptr);
		}
		Cmd_ExecuteString("stopvideo");
		std::string path = Path("videos/" + name + ".avi");
		std::vector<byte> file = Bytes("videos/" + name + ".avi");
		ASSERT_GT(file.size(), 224u);
		std::string probe = ShellOutput("ffprobe -v error -count_frames -show_entries "
								  "stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames "
								  "-of default=noprint_wrappers=1 '" + path + "' 2>&1");
		EXPECT_NE(probe.find("codec_type=video"), std::string::npos) << probe;
		EXPECT_NE(probe.find("width=640"), std::string::npos) << probe;
		EXPECT_NE(probe.find("height=480"), std::string::npos) << probe;
		EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
		EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(Le32(file, 48))), std::string::npos) << probe;
		EXPECT_EQ(Le32(file, 48), uint32_t(frames));
		EXPECT_NE(probe.find(jpeg ? "codec_name=mjpeg" : "codec_name=rawvideo"), std::string::npos) << probe;
		EXPECT_EQ(ShellOutput("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
		// decoded bottom row first, blue green red: the TGA's pixel order
		std::string raw = path + ".bgr";
		ShellOutput("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt bgr24 -vf vflip '" + raw + "' 2>&1");
		std::ifstream in(raw, std::ios::binary);
		std::vector<byte> decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
		std::filesystem::remove(raw);
		const size_t frameBytes = 640 * 480 * 3;
		ASSERT_EQ(decoded.size(), frameBytes * frames);
		for (int i = 0; i < frames; i++) {
			std::vector<byte> shot = Bytes("screenshots/" + name + std::to_string(i) + ".tga");
			ExpectFrameIsTheScreenshot(&decoded[size_t(i) * frameBytes], shot, jpeg, i);
		}
	}
	clc.demoPlaying = 0;
	Cvar_Set("cl_forceavidemo", "0");
}

} // namespace

