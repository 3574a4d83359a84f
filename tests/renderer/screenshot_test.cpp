// Screenshots, level shots and video frames on real Mesa. A frame of known
// quads is taken by "screenshot" and "screenshotJPEG" and read back by an
// independent reader (ImageMagick's convert) to compare with the frame;
// the names, numbering, resumed scan and limits are checked on files the
// test makes; the level shot's pixels are the averages this test computes
// from the frame; raw video frames keep their 4-byte row padding and motion
// JPEG frames decode to the frame.
#include "scene_harness.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace renderer_test;
using namespace scene_test;

namespace {

std::vector<byte> ReadBytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return std::vector<byte>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The image as ImageMagick reads it: RGB bytes, top row first; empty when
// it cannot.
std::vector<byte> MagickRgb(const std::string &path, int *width = nullptr, int *height = nullptr)
{
	std::string out = path + ".rgb";
	// the reader keeps a TGA's bottom-up rows unless told to orient them
	std::string cmd = "convert '" + path + "' -auto-orient -depth 8 rgb:'" + out + "' 2>/dev/null";
	if (system(cmd.c_str()) != 0)
		return {};
	if (width && height) {
		std::string id = "identify -format '%w %h' '" + path + "' 2>/dev/null";
		FILE *p = popen(id.c_str(), "r");
		if (p) {
			if (fscanf(p, "%d %d", width, height) != 2)
				*width = *height = 0;
			pclose(p);
		}
	}
	std::vector<byte> rgb = ReadBytes(out);
	std::filesystem::remove(out);
	return rgb;
}

// What the last video frame handed to the client was.
std::vector<byte> videoFrame;
int videoFrames;
void RecordVideoFrame(const byte *buffer, int size)
{
	videoFrame.assign(buffer, buffer + size);
	videoFrames++;
}

class Screenshots : public MesaTest {
protected:
	void StartAt(int width, int height)
	{
		UseGameFiles({{"scripts/scene.shader", kFlatShaders}});
		Set("r_glBackend", GetParam());
		Set("r_mode", "-1");
		Set("r_customwidth", std::to_string(width).c_str());
		Set("r_customheight", std::to_string(height).c_str());
		Start();
		ASSERT_EQ(glConfig.vidWidth, width);
		ASSERT_EQ(glConfig.vidHeight, height);
		R_ResetScreenshotNumbers();
		opaque = exports->RegisterShader("scene/opaque");
		ASSERT_GT(opaque, 0);
		home = std::string(FS_BuildOSPath(Cvar_VariableString("fs_homepath"), "rtest", ""));
	}
	void TearDown() override
	{
		if (exports && tr.registered)
			glPixelStorei(GL_PACK_ALIGNMENT, 4);
		Set("r_mode", "0");
		ri.CL_WriteAVIVideoFrame = EngineImports().CL_WriteAVIVideoFrame;
		ForgetMap();
		RendererTest::TearDown();
	}
	// Draws the quads into the frame (not yet swapped): red, green and blue
	// bands and a white corner piece, over black.
	void DrawQuads()
	{
		exports->BeginFrame(StereoCenter);
		R_IssuePendingRenderCommands();
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		auto add = [&](const std::vector<PolyVertex> &v) { exports->AddPolyToScene(opaque, 4, v.data(), 1); };
		add(Quad(100, 40, 100, -60, 60, 255, 0, 0));
		add(Quad(100, -20, 40, -60, 60, 0, 255, 0));
		add(Quad(100, -100, -20, -10, 30, 0, 0, 255));
		add(Quad(100, 97, 140, -80, -70, 255, 255, 255));
		SceneDefinition fd = Scene(0, 0, glConfig.vidWidth, glConfig.vidHeight);
		exports->RenderScene(&fd);
		R_IssuePendingRenderCommands();
	}
	// The frame as it is now, top row first, RGB.
	std::vector<byte> Frame()
	{
		glFinish();
		int w = glConfig.vidWidth, h = glConfig.vidHeight;
		std::vector<byte> rows(size_t(w) * h * 3);
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
		glPixelStorei(GL_PACK_ALIGNMENT, 4);
		std::vector<byte> top(rows.size());
		for (int y = 0; y < h; y++)
			memcpy(&top[size_t(y) * w * 3], &rows[size_t(h - 1 - y) * w * 3], size_t(w) * 3);
		return top;
	}
	void Command(const char *text)
	{
		Cmd_ExecuteString(text);
	}
	void EndFrame() { exports->EndFrame(nullptr, nullptr); }
	std::string Path(const std::string &name) const { return home + name; }
	bool Exists(const std::string &name) const { return std::filesystem::exists(Path(name)); }
	void Touch(const std::string &name) const
	{
		std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
		std::ofstream(Path(name)) << "x";
	}
	qhandle_t opaque = 0;
	std::string home;
};

TEST_P(Screenshots, TgaOfTheFrameReadByAnotherReader)
{
	StartAt(800, 600);
	DrawQuads();
	std::vector<byte> frame = Frame();
	// an odd pack alignment must not show in the file
	glPixelStorei(GL_PACK_ALIGNMENT, 8);
	printed.clear();
	Command("screenshot");
	EXPECT_EQ(printed.find("Wrote"), std::string::npos) << "printed before the file was written";
	EndFrame();
	EXPECT_NE(printed.find("Wrote screenshots/shot0000.tga\n"), std::string::npos) << printed;
	std::vector<byte> file = ReadBytes(Path("screenshots/shot0000.tga"));
	ASSERT_EQ(file.size(), 1440018u);
	EXPECT_EQ(file[2], 2);
	EXPECT_EQ(file[12], 0x20);
	EXPECT_EQ(file[13], 0x03);
	EXPECT_EQ(file[14], 0x58);
	EXPECT_EQ(file[15], 0x02);
	EXPECT_EQ(file[16], 24);
	EXPECT_EQ(file[17], 0);
	std::vector<byte> magick = MagickRgb(Path("screenshots/shot0000.tga"));
	ASSERT_EQ(magick.size(), frame.size());
	size_t differ = 0, first = 0;
	for (size_t i = 0; i < frame.size(); i++)
		if (magick[i] != frame[i] && !differ++)
			first = i;
	EXPECT_EQ(differ, 0u) << "first at byte " << first << ": " << int(magick[first]) << " against " << int(frame[first]);
	// somewhere in it each colour
	EXPECT_GT(std::count(frame.begin(), frame.end(), 255), 1000);
}

TEST_P(Screenshots, NamesNumbersAndSilence)
{
	StartAt(320, 240);
	DrawQuads();
	Command("screenshot");
	Command("screenshot");  // two in one frame
	Command("screenshot mine");
	printed.clear();
	Command("screenshot silent");
	EndFrame();
	EXPECT_EQ(printed.find("shot0002"), std::string::npos) << printed;
	for (const char *name : {"shot0000.tga", "shot0001.tga", "mine.tga", "shot0002.tga"})
		EXPECT_EQ(ReadBytes(Path(std::string("screenshots/") + name)).size(), 320u * 240 * 3 + 18) << name;
	// the scan resumes: a freed lower number is not taken again
	std::filesystem::remove(Path("screenshots/shot0000.tga"));
	DrawQuads();
	Command("screenshot");
	EndFrame();
	EXPECT_TRUE(Exists("screenshots/shot0003.tga"));
	EXPECT_FALSE(Exists("screenshots/shot0000.tga"));
}

TEST_P(Screenshots, NumberLimits)
{
	StartAt(320, 240);
	for (int i = 0; i <= 9998; i++) {
		char name[64];
		snprintf(name, sizeof(name), "screenshots/shot%04d.tga", i);
		Touch(name);
		snprintf(name, sizeof(name), "screenshots/shot%04d.jpg", i);
		Touch(name);
	}
	DrawQuads();
	printed.clear();
	Command("screenshot");
	EXPECT_NE(printed.find("ScreenShot: Couldn't create a file\n"), std::string::npos) << printed;
	Command("screenshotJPEG");
	EndFrame();
	EXPECT_FALSE(Exists("screenshots/shot9999.tga"));
	if (r_haveJpeg) {
		EXPECT_GT(ReadBytes(Path("screenshots/shot9999.jpg")).size(), 100u);
	}
	// the JPEG numbers are used up now: refused at once
	printed.clear();
	DrawQuads();
	Command("screenshotJPEG");
	EndFrame();
	EXPECT_NE(printed.find("ScreenShot: Couldn't create a file\n"), std::string::npos) << printed;
}

TEST_P(Screenshots, JpegCloseToTheFrame)
{
	if (!r_haveJpeg)
		GTEST_SKIP() << "no JPEG in this build";
	StartAt(320, 240);
	DrawQuads();
	std::vector<byte> frame = Frame();
	Command("screenshotJPEG");
	EndFrame();
	int w = 0, h = 0;
	std::vector<byte> magick = MagickRgb(Path("screenshots/shot0000.jpg"), &w, &h);
	ASSERT_EQ(w, 320);
	ASSERT_EQ(h, 240);
	ASSERT_EQ(magick.size(), frame.size());
	double total = 0;
	for (size_t i = 0; i < frame.size(); i++)
		total += std::abs(int(magick[i]) - int(frame[i]));
	EXPECT_LT(total / double(frame.size()), 4.0);
}

// A client of a pure server reads back no loose file but an archive's:
// the picture written to the home folder is still reported written.
TEST_P(Screenshots, APureServersClientIsToldItsPictureWasWritten)
{
	StartAt(320, 240);
	FS_PureServerSetLoadedPaks("12345", "rtest/pak0");
	for (const char *command : {"screenshot pure", "screenshotJPEG pure"}) {
		if (!r_haveJpeg && strstr(command, "JPEG"))
			continue;
		DrawQuads();
		printed.clear();
		Command(command);
		EndFrame();
		EXPECT_EQ(printed.find("couldn't write"), std::string::npos) << command << ": " << printed;
	}
	FS_PureServerSetLoadedPaks("", "");
	EXPECT_TRUE(Exists("screenshots/pure.tga"));
	if (r_haveJpeg) {
		EXPECT_NE(printed.find("Wrote screenshots/pure.jpg\n"), std::string::npos) << printed;
	}
	EXPECT_EQ(ReadBytes(Path("screenshots/pure.tga")).size(), 18u + 320 * 240 * 3);
}

TEST_P(Screenshots, RefusedWritesAndFullListsSaySo)
{
	StartAt(320, 240);
	// a file where the folder should be: the write fails
	Touch("screenshots");
	std::filesystem::remove(Path("screenshots"));
	std::ofstream(Path("screenshots")) << "in the way";
	DrawQuads();
	printed.clear();
	Command("screenshot mine");
	EndFrame();
	EXPECT_EQ(printed.find("Wrote"), std::string::npos) << printed;
	EXPECT_NE(printed.find("ScreenShot: couldn't write screenshots/mine.tga\n"), std::string::npos) << printed;

	DrawQuads();
	int used = backEndData->commands.used;
	backEndData->commands.used = MAX_RENDER_COMMANDS - 64;
	printed.clear();
	Command("screenshot other");
	backEndData->commands.used = used;
	EndFrame();
	EXPECT_NE(printed.find("not taken"), std::string::npos) << printed;
	EXPECT_EQ(printed.find("Wrote"), std::string::npos) << printed;
}

TEST_P(Screenshots, LevelShotAveragesTwelveSources)
{
	StartAt(640, 480);
	printed.clear();
	Command("screenshot levelshot");
	EXPECT_NE(printed.find("levelshot: no map is loaded\n"), std::string::npos) << printed;
	EXPECT_FALSE(Exists("levelshots"));

	ASSERT_EQ(LoadMap(kvjw_tools::BuildMap(FogRoomMap())), "");
	ri.FS_ReadFile = FS_ReadFile;
	ri.FS_FreeFile = FS_FreeFile;
	// an edge two pixels from the left, so the corner's pixels differ
	exports->BeginFrame(StereoCenter);
	R_IssuePendingRenderCommands();
	glClearColor(0, 0, 0, 1);
	glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	std::vector<PolyVertex> band = Quad(100, 99.375f, 300, -200, 200, 250, 120, 30);
	exports->AddPolyToScene(opaque, 4, band.data(), 1);
	SceneDefinition fd = Scene(0, 0, 640, 480);
	exports->RenderScene(&fd);
	R_IssuePendingRenderCommands();
	std::vector<byte> top = Frame();
	Command("screenshot levelshot");
	std::vector<byte> file = ReadBytes(Path("levelshots/test.tga"));
	ASSERT_EQ(file.size(), 49170u);
	EXPECT_EQ(file[12], 128);
	EXPECT_EQ(file[14], 128);
	// rows counted from the bottom, as the file stores them
	auto source = [&](int row, int column, int channel) {
		return int(top[(size_t(479 - row) * 640 + size_t(column)) * 3 + size_t(channel)]);
	};
	int differing = 0;
	for (int y = 0; y < 128; y++) {
		for (int x = 0; x < 128; x++) {
			for (int c = 0; c < 3; c++) {
				int sum = 0;
				for (int yy = 0; yy < 3; yy++)
					for (int xx = 0; xx < 4; xx++)
						sum += source(int(float(3 * y + yy) * 1.25f), int(float(4 * x + xx) * 1.25f), c);
				ASSERT_EQ(file[18 + 3 * (128 * size_t(y) + size_t(x)) + 2 - size_t(c)], sum / 12) << x << "," << y;
			}
		}
	}
	// pixel (0, 0) from rows 0, 1, 2 and columns 0, 1, 2, 3
	for (int yy = 0; yy < 3; yy++)
		for (int xx = 0; xx < 4; xx++)
			differing += source(yy, xx, 0) != source(0, 0, 0);
	EXPECT_GT(differing, 0) << "the corner should not be one colour";
	EXPECT_NE(printed.find("Wrote levelshots/test.tga\n"), std::string::npos);
	EndFrame();
}

TEST_P(Screenshots, RawVideoFrameRowsPaddedToFourBytes)
{
	StartAt(641, 100);
	ri.CL_WriteAVIVideoFrame = RecordVideoFrame;
	videoFrames = 0;
	DrawQuads();
	std::vector<byte> frame = Frame();
	glPixelStorei(GL_PACK_ALIGNMENT, 8);
	std::vector<byte> capture(size_t(641 * 3 + 15) * 100 + 15), encode(size_t(1924) * 100);
	RE_TakeVideoFrame(641, 100, capture.data(), encode.data(), false);
	EndFrame();
	ASSERT_EQ(videoFrames, 1);
	ASSERT_EQ(videoFrame.size(), 1924u * 100);
	for (int row = 0; row < 100; row++) {
		const byte *r = &videoFrame[size_t(row) * 1924];
		EXPECT_EQ(r[1923], 0);
		// bottom row first, blue green red
		const byte *f = &frame[size_t(99 - row) * 641 * 3];
		for (int x = 0; x < 641; x++)
			ASSERT_TRUE(r[3 * x] == f[3 * x + 2] && r[3 * x + 1] == f[3 * x + 1] && r[3 * x + 2] == f[3 * x]) << x << "," << row;
	}
}

TEST_P(Screenshots, MotionJpegVideoFrameDecodesToTheFrame)
{
	if (!r_haveJpeg)
		GTEST_SKIP() << "no JPEG in this build";
	StartAt(320, 240);
	ri.CL_WriteAVIVideoFrame = RecordVideoFrame;
	videoFrames = 0;
	DrawQuads();
	std::vector<byte> frame = Frame();
	std::vector<byte> capture(size_t(320 * 3 + 15) * 240 + 15), encode(size_t(960) * 240);
	RE_TakeVideoFrame(320, 240, capture.data(), encode.data(), true);
	EndFrame();
	ASSERT_EQ(videoFrames, 1);
	std::string path = Path("frame.jpg");
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(videoFrame.data()), std::streamsize(videoFrame.size()));
	std::vector<byte> magick = MagickRgb(path);
	ASSERT_EQ(magick.size(), frame.size());
	double total = 0;
	for (size_t i = 0; i < frame.size(); i++)
		total += std::abs(int(magick[i]) - int(frame[i]));
	EXPECT_LT(total / double(frame.size()), 4.0);
}

RENDERER_MESA_BACK_ENDS(Screenshots);

} // namespace
