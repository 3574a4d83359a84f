// Demo playback seen as pictures: a session recorded on a listen server of
// this process on the sample map, played back by a full client on OSMesa
// (full_client.h). Two timedemo playbacks draw the same frames byte for
// byte; "video" during a playback writes frames that Debian's ffmpeg
// decodes to the screenshots taken in the same frames, with the sound of
// those frames beside them.
#include "client/full_client.h"
#include "sound/sound.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

using namespace client_test;

namespace {

std::vector<byte> FileBytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<byte>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string GameFile(const std::string &path)
{
	return EngineBase() + "/testgame/" + path;
}

class DemoPixels : public ::testing::Test {
protected:
	void SetUp() override
	{
		ResetClient();
		Cvar_Set2("cl_timeout", "30", true);
	}
	void TearDown() override
	{
		Cvar_Set2("timedemo", "0", true);
		Cvar_Set("cl_noprint", "0");
		Cvar_Set("cl_aviMotionJpeg", "1");
		if (clc.demoPlaying) {
			Cbuf_AddText("disconnect\n");
			Com_Frame();
		}
		ResetClient();
	}
	// The same picture seen twice, by its digest.
	static std::string Digest(const Picture &p)
	{
		return test_support::Md5Hex(std::string(p.rgb.begin(), p.rgb.end()));
	}
};

// timedemo 1 plays one demo message a frame and 50 ms of game time a
// frame, whatever the real time: the frames of two playbacks, read back at
// equal frame numbers, are the same bytes.
TEST_F(DemoPixels, TwoTimedemoPlaybacksDrawTheSameFrames)
{
	FullClient client;
	FULL_CLIENT_START(client, "osmesa");
	std::string failed = RecordSampleDemo(&client, "twice", 2000);
	ASSERT_EQ(failed, "");
	// the notify lines would show the load times measured on the way
	Cvar_Set("cl_noprint", "1");
	std::vector<std::string> runs[2];
	size_t litPixels[2] = {0, 0};
	for (int run = 0; run < 2; run++) {
		Cvar_Set2("timedemo", "1", true);
		Cmd_ExecuteString("demo twice");
		ASSERT_TRUE(clc.demoPlaying);
		for (int frame = 0; frame < 400 && clc.demoPlaying; frame++) {
			Com_Frame();
			if (clc.state != StateActive)
				continue;
			Picture p = client.Read();
			ASSERT_EQ(p.width, 640);
			runs[run].push_back(Digest(p));
			if (runs[run].size() == 10)
				for (size_t i = 0; i < p.rgb.size(); i += 3)
					litPixels[run] += p.rgb[i] + p.rgb[i + 1] + p.rgb[i + 2] > 0;
		}
		EXPECT_FALSE(clc.demoPlaying) << "the playback ended";
		Cvar_Set2("timedemo", "0", true);
	}
	ASSERT_GE(runs[0].size(), 20u);
	EXPECT_EQ(runs[0].size(), runs[1].size());
	size_t frames = std::min(runs[0].size(), runs[1].size());
	for (size_t i = 0; i < frames; i++)
		EXPECT_EQ(runs[0][i], runs[1][i]) << "frame " << i;
	std::set<std::string> distinct(runs[0].begin(), runs[0].end());
	EXPECT_GE(distinct.size(), 3u) << "the player walks: the frames differ";
	EXPECT_GT(litPixels[0], size_t(640 * 480 / 2)) << "the room is drawn";
}

// Sound on SDL's dummy device (it plays nothing) for one test.
struct DummySoundDevice {
	std::string savedDriver, savedInit;
	DummySoundDevice()
	{
		const char *driver = getenv("SDL_AUDIODRIVER");
		savedDriver = driver ? driver : "";
		savedInit = Cvar_VariableString("s_initsound");
		setenv("SDL_AUDIODRIVER", "dummy", 1);
		Cvar_Set("s_initsound", "1");
		S_Shutdown();
		S_Init();
		S_BeginRegistration();
	}
	~DummySoundDevice()
	{
		S_Shutdown();
		if (savedDriver.empty())
			unsetenv("SDL_AUDIODRIVER");
		else
			setenv("SDL_AUDIODRIVER", savedDriver.c_str(), 1);
		Cvar_Set("s_initsound", savedInit.c_str());
		S_Init();
	}
};

// One number of ffprobe's answer ("key=value" lines), for the stream of
// the kind given; -1 when missing.
double ProbeValue(const std::string &probe, const std::string &codecType, const std::string &key)
{
	std::istringstream in(probe);
	std::string line, kind;
	for (std::getline(in, line); in || !line.empty(); line.clear(), std::getline(in, line)) {
		if (line.rfind("codec_type=", 0) == 0)
			kind = line.substr(11);
		if (kind == codecType && line.rfind(key + "=", 0) == 0) {
			std::string v = line.substr(key.size() + 1);
			size_t slash = v.find('/');
			if (slash != std::string::npos)
				return atof(v.substr(0, slash).c_str()) / atof(v.substr(slash + 1).c_str());
			return atof(v.c_str());
		}
	}
	return -1;
}

// "video" while a recorded demo plays, raw and motion JPEG: ffprobe finds
// one video stream of the window's size at cl_aviFrameRate with the
// header's frame count and one 16-bit stereo stream at the device's rate
// as long as the video within a frame; every frame decodes and equals the
// screenshot taken in the same frame (raw exactly, JPEG closely).
TEST_F(DemoPixels, VideoOfADemoPlaybackEqualsTheScreenshotsOfItsFrames)
{
	KVJW_NEED_INSTALLED(HaveFfmpeg(), "ffprobe or ffmpeg does not run");
	FullClient client;
	FULL_CLIENT_START(client, "osmesa");
	ASSERT_EQ(RecordSampleDemo(&client, "filmed", 2500), "");
	DummySoundDevice sound;
	int rate = 0, channels = 0, bits = 0;
	S_DeviceFormat(&rate, &channels, &bits);
	if (rate <= 0 || channels != 2 || bits != 16 || rate % 25)
		GTEST_SKIP() << "the test's sound device is not 16-bit stereo at a multiple of 25 Hz: " << rate;
	Cvar_Set("cl_aviFrameRate", "25");
	const int frames = 30;  // 1.2 s of the 2.5 s demo
	for (int jpeg = 0; jpeg < 2; jpeg++) {
		Cvar_Set("cl_aviMotionJpeg", jpeg ? "1" : "0");
		std::string name = jpeg ? "filmedjpeg" : "filmedraw";
		Cmd_ExecuteString("demo filmed");
		ASSERT_TRUE(RunFrames([] { return clc.state == StateActive; }, 10000));
		Cmd_ExecuteString(("video " + name).c_str());
		ASSERT_TRUE(CL_VideoRecording());
		for (int i = 0; i < frames; i++) {
			// run by the frame's command buffer, before the client frame
			// queues its video frame: both read the last finished frame
			Cbuf_AddText(("screenshot " + name + std::to_string(i) + "\n").c_str());
			Com_Frame();
		}
		EXPECT_TRUE(clc.demoPlaying) << "the capture ended within the demo";
		Cmd_ExecuteString("stopvideo");
		Cbuf_AddText("disconnect\n");
		Com_Frame();

		std::string path = GameFile("videos/" + name + ".avi");
		client.Keep("videos/" + name + ".avi");
		std::vector<byte> file = FileBytes(path);
		ASSERT_GT(file.size(), 224u);
		uint32_t headerFrames = uint32_t(file[48]) | uint32_t(file[49]) << 8 | uint32_t(file[50]) << 16 |
								uint32_t(file[51]) << 24;
		EXPECT_EQ(headerFrames, uint32_t(frames));
		std::string probe = ShellOutput("ffprobe -v error -count_frames -show_entries "
										"stream=codec_type,codec_name,width,height,r_frame_rate,nb_read_frames,"
										"sample_rate,channels,bits_per_sample -of default=noprint_wrappers=1 '" +
										path + "' 2>&1");
		EXPECT_EQ(ProbeValue(probe, "video", "width"), 640) << probe;
		EXPECT_EQ(ProbeValue(probe, "video", "height"), 480) << probe;
		EXPECT_EQ(ProbeValue(probe, "video", "r_frame_rate"), 25) << probe;
		EXPECT_EQ(ProbeValue(probe, "video", "nb_read_frames"), double(headerFrames)) << probe;
		EXPECT_NE(probe.find(jpeg ? "codec_name=mjpeg" : "codec_name=rawvideo"), std::string::npos) << probe;
		EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
		EXPECT_EQ(ProbeValue(probe, "audio", "sample_rate"), rate) << probe;
		EXPECT_EQ(ProbeValue(probe, "audio", "channels"), 2) << probe;
		EXPECT_EQ(ProbeValue(probe, "audio", "bits_per_sample"), 16) << probe;
		// the stream has no duration of its own: its packets' bytes say it
		std::istringstream sizes(ShellOutput("ffprobe -v error -select_streams a -show_entries packet=size "
											 "-of csv=p=0 '" + path + "' 2>&1"));
		double audioBytes = 0;
		for (std::string line; std::getline(sizes, line);)
			audioBytes += atof(line.c_str());
		double videoSeconds = double(headerFrames) / 25, audioSeconds = audioBytes / 4 / rate;
		EXPECT_NEAR(audioSeconds, videoSeconds, 1.0 / 25) << probe;
		EXPECT_EQ(ShellOutput("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");

		// decoded bottom row first, blue green red: the TGA's pixel order
		std::string raw = path + ".bgr";
		ShellOutput("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt bgr24 -vf vflip '" + raw + "' 2>&1");
		std::vector<byte> decoded = FileBytes(raw);
		std::filesystem::remove(raw);
		const size_t frameBytes = 640 * 480 * 3;
		ASSERT_EQ(decoded.size(), frameBytes * frames);
		std::set<std::string> distinct;
		for (int i = 0; i < frames; i++) {
			std::string shotName = "screenshots/" + name + std::to_string(i) + ".tga";
			client.Keep(shotName);
			std::vector<byte> shot = FileBytes(GameFile(shotName));
			ASSERT_EQ(shot.size(), frameBytes + 18) << i;
			distinct.insert(test_support::Md5Hex(std::string(shot.begin() + 18, shot.end())));
			ExpectFrameIsTheScreenshot(&decoded[size_t(i) * frameBytes], shot, jpeg, i);
		}
		EXPECT_GE(distinct.size(), 3u) << "the player walks in the film";
	}
}

} // namespace
