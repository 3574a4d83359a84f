// The screen as pixels: a full client on the real renderer (full_client.h)
// draws the user interface's picture, the console and the screen's text,
// read back from OSMesa's memory and, in a window, from the X server. The
// test's character set has a flat colour of its own in every cell (red =
// the character, green = 255 - it, blue a mix), so each glyph is known by
// the colour at its middle, times the colour it was drawn in.
#include "client/full_client.h"

#include "tools/tools.h"
#include "vm/vm.h"

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

using namespace client_test;

namespace {

struct Rgb {
	int r, g, b;
};

constexpr Rgb kConsolePicture = {20, 30, 90};
constexpr Rgb kMenuPicture = {200, 40, 90};

std::vector<uint8_t> FlatTga(int width, int height, Rgb c)
{
	kvjw_tools::RgbaImage image;
	image.width = width;
	image.height = height;
	for (int i = 0; i < width * height; i++)
		image.rgba.insert(image.rgba.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255});
	return kvjw_tools::WriteTga(image, 2, 32);
}

Rgb CellColour(int ch)
{
	return {ch, 255 - ch, (ch * 97 + 40) & 255};
}

// The character set: 16 x 16 cells of 16 x 16 texels, character c in row
// c / 16, column c % 16.
std::vector<uint8_t> TestCharset()
{
	kvjw_tools::RgbaImage image;
	image.width = image.height = 256;
	image.rgba.resize(256 * 256 * 4);
	for (int y = 0; y < 256; y++)
		for (int x = 0; x < 256; x++) {
			Rgb c = CellColour((y / 16) * 16 + x / 16);
			uint8_t *p = &image.rgba[(size_t(y) * 256 + size_t(x)) * 4];
			p[0] = uint8_t(c.r);
			p[1] = uint8_t(c.g);
			p[2] = uint8_t(c.b);
			p[3] = 255;
		}
	return kvjw_tools::WriteTga(image, 2, 32);
}

// What a glyph drawn in g_color_table entry `colour` shows.
Rgb GlyphColour(int ch, int colour)
{
	Rgb c = CellColour(ch & 255);
	const float *k = g_color_table[colour];
	return {int(float(c.r) * k[0] + 0.5f), int(float(c.g) * k[1] + 0.5f), int(float(c.b) * k[2] + 0.5f)};
}

::testing::AssertionResult Near(const Picture &p, int x, int y, Rgb want, int tolerance = 2)
{
	return PixelNear(p, x, y, want.r, want.g, want.b, tolerance);
}

// The glyph of a small character (8 x 16 pixels) at x, y: its middle and
// its first and last columns (across, each pixel samples one texel of the
// cell; down, the halved texture blends the top and bottom rows with the
// next cells).
::testing::AssertionResult SmallGlyph(const Picture &p, int x, int y, int ch, int colour)
{
	::testing::AssertionResult r = Near(p, x + 4, y + 8, GlyphColour(ch, colour));
	if (r)
		r = Near(p, x, y + 8, GlyphColour(ch, colour));
	if (r)
		r = Near(p, x + 7, y + 8, GlyphColour(ch, colour));
	if (!r)
		r << " (character '" << char(ch) << "' at " << x << "," << y << ")";
	return r;
}

// A big character (16 x 16) drawn by the string code, whose shadow pass
// drew it black 2 pixels down and right first.
::testing::AssertionResult BigGlyph(const Picture &p, int x, int y, int ch)
{
	::testing::AssertionResult r = Near(p, x + 8, y + 8, GlyphColour(ch, ColorWhite));
	if (r)
		r = Near(p, x + 17, y + 17, {0, 0, 0});
	if (!r)
		r << " (big '" << char(ch) << "' at " << x << "," << y << ")";
	return r;
}

// The pictures the screen draws with: the character set, the console's
// picture, the renderer's "white" (the solid fills) and the sample
// interface's menu picture.
void AddScreenFiles(FullClient *client)
{
	client->AddFile("gfx/2d/bigchars.tga", TestCharset());
	client->AddFile("console.tga", FlatTga(8, 8, kConsolePicture));
	client->AddFile("white.tga", FlatTga(8, 8, {255, 255, 255}));
	client->AddFile("ui/menuback.tga", FlatTga(8, 8, kMenuPicture));
}

// After the first frame (the sample interface says it drew one), an empty
// console with its panel shut.
void EmptyConsole(FullClient *client)
{
	client->Update();
	Key_SetCatcher(0);
	Con_Close();
	Cbuf_ExecuteText(EXEC_NOW, "clear");
	if (con.x)
		CL_ConsolePrint("\n");
	// the sample interface sets no colour of its own: the last one set
	// stays, here white
	re.SetColor(nullptr);
}

// An interface module that answers its version and nothing else: its menu
// never takes the keys, so a disconnected client shows the whole console.
struct QuietInterface {
	vm_t *saved = uivm;
	vm_t *quiet = nullptr;
	QuietInterface()
	{
		kvjw_tools::VmAsmOutput m = kvjw_tools::AssembleVm(
			"\t.code\nvmMain:\n\tenter 8\n\tlocal 16\n\tload4\n\tconst 0\n\teq version\n\tconst 0\n"
			"\tleave 8\nversion:\n\tconst 6\n\tleave 8\n");
		EXPECT_TRUE(m.ok) << m.error;
		if (m.ok)
			quiet = VM_CreateFromMemory("uiquiet", m.drvm.data(), int32_t(m.drvm.size()), CL_UISystemCalls, VMI_BYTECODE);
		if (quiet)
			uivm = quiet;
	}
	~QuietInterface()
	{
		uivm = saved;
		if (quiet)
			VM_Free(quiet);
	}
};

class ScreenPixels : public ::testing::TestWithParam<const char *> {
protected:
	FullClient client;

	void SetUp() override
	{
		ResetClient();
		AddScreenFiles(&client);
		FULL_CLIENT_START(client, GetParam());
		Cvar_Set("cl_noprint", "0");
		EmptyConsole(&client);
	}
	void TearDown() override
	{
		Key_SetCatcher(0);
		Con_Close();
		clc.state = StateDisconnected;
	}
	Picture Frame()
	{
		client.ClearScreen();
		return client.Update();
	}
};

// Disconnected, the sample interface's menu covers the screen with its
// picture; the console is shut.
TEST_P(ScreenPixels, TheMenuPictureCoversTheScreen)
{
	UI_SetActiveMenu(MenuMain);
	Picture p = Frame();
	ASSERT_EQ(p.width, 640);
	ASSERT_EQ(p.height, 480);
	for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {320, 240}, {0, 459}, {639, 479}})
		EXPECT_TRUE(Near(p, x, y, kMenuPicture)) << client.BackEnd();
}

// Disconnected without the interface's keys, the console is the whole
// screen: the panel's picture, the newest row 48 pixels above the bottom
// with each character in its colour at (column + 1) x 8, the version text
// in red at the right of the bottom row, and the input line's ']'.
TEST_P(ScreenPixels, TheFullPanelDrawsEachGlyphInItsColourAtItsPlace)
{
	QuietInterface quiet;
	ASSERT_NE(quiet.quiet, nullptr);
	CL_ConsolePrint("^1red ^7white \xe9\n");
	Picture p = Frame();
	ASSERT_EQ(p.width, 640);
	const int row = 480 - 48;
	const std::string text = "red white \xe9";
	for (size_t c = 0; c < text.size(); c++) {
		if (text[c] == ' ') {
			EXPECT_TRUE(Near(p, int(c + 1) * 8 + 4, row + 8, kConsolePicture)) << "a blank cell shows the panel";
			continue;
		}
		int colour = c < 3 ? ColorRed : ColorWhite;
		EXPECT_TRUE(SmallGlyph(p, int(c + 1) * 8, row, static_cast<unsigned char>(text[c]), colour));
	}
	const std::string version = KVJW_VERSION;
	for (size_t k = 0; k < version.size(); k++) {
		if (version[k] == ' ')
			continue;
		EXPECT_TRUE(SmallGlyph(p, 640 - int(version.size() - k + 1) * 8, 480 - 16,
			static_cast<unsigned char>(version[k]), ColorRed));
	}
	EXPECT_TRUE(Near(p, 636, 480 - 8, kConsolePicture)) << "one character's space stays free at the right";
	EXPECT_TRUE(SmallGlyph(p, 8, 480 - 32, ']', ColorWhite));
	EXPECT_TRUE(Near(p, 320, 100, kConsolePicture));
}

// Over the interface's menu, toggleconsole opens the panel sliding at
// scr_conspeed (3 screens a second): 50 ms frames move it 0.15 of the
// screen a frame up to half of it; the red bar sits under the panel's
// picture, the menu below it.
TEST_P(ScreenPixels, ThePanelSlidesOverTheInterfaceAtItsSpeed)
{
	UI_SetActiveMenu(MenuMain);
	Cbuf_ExecuteText(EXEC_NOW, "toggleconsole");
	ASSERT_EQ(Key_GetCatcher(), CatcherUserInterface | CatcherConsole);
	const int heights[] = {72, 144, 216, 240, 240};
	for (int h : heights) {
		cls.realFrameTime = 50;
		Con_RunConsole();
		Picture p = Frame();
		EXPECT_TRUE(Near(p, 320, h - 1, kConsolePicture)) << "panel of " << h;
		EXPECT_TRUE(Near(p, 320, h, {255, 0, 0})) << "bar of " << h;
		EXPECT_TRUE(Near(p, 320, h + 1, {255, 0, 0})) << "bar of " << h;
		EXPECT_TRUE(Near(p, 320, h + 2, kMenuPicture)) << "menu under " << h;
	}
}

// Scrolled back, a row of red '^' every fourth column stands where the
// newest row was, and the rows above it show older text.
TEST_P(ScreenPixels, ScrolledBackTheMarksRowShows)
{
	QuietInterface quiet;
	ASSERT_NE(quiet.quiet, nullptr);
	for (int i = 0; i < 40; i++)
		CL_ConsolePrint(("line " + std::to_string(i) + "\n").c_str());
	Con_PageUp();
	Picture p = Frame();
	for (int c = 0; c < 78; c += 4)
		EXPECT_TRUE(SmallGlyph(p, (c + 1) * 8, 480 - 48, '^', ColorRed)) << "column " << c;
	EXPECT_TRUE(Near(p, 2 * 8 + 4, 480 - 48 + 8, kConsolePicture)) << "between the marks";
	// the display line went back two: its row (the empty current line
	// is not shown) holds "line 37"
	const std::string shown = "line 37";
	for (size_t c = 0; c < shown.size(); c++) {
		if (shown[c] == ' ')
			continue;
		EXPECT_TRUE(SmallGlyph(p, int(c + 1) * 8, 480 - 64, shown[c], ColorWhite));
	}
	Con_Bottom();
	p = Frame();
	const std::string newest = "line 39";
	for (size_t c = 0; c < newest.size(); c++) {
		if (newest[c] == ' ')
			continue;
		EXPECT_TRUE(SmallGlyph(p, int(c + 1) * 8, 480 - 48, newest[c], ColorWhite));
	}
}

// Active with the console shut: the newest lines show at the top for
// con_notifytime seconds, "[skipnotify]" text never; the chat prompts in
// big characters with their shadow, and the chat field after them.
TEST_P(ScreenPixels, NotifyLinesAndTheChatPrompt)
{
	clc.state = StateActive;
	Cvar_Set("con_notifytime", "3");
	cls.realTime = 500000;
	CL_ConsolePrint("[skipnotify]quiet\n");
	CL_ConsolePrint("^2hello\n");
	Picture p = Frame();
	const std::string hello = "hello";
	for (size_t c = 0; c < hello.size(); c++)
		EXPECT_TRUE(SmallGlyph(p, int(c + 1) * 8, 0, hello[c], ColorGreen));
	EXPECT_TRUE(Near(p, 12, 24, {0, 0, 0})) << "one line only: the quiet one is not drawn";
	cls.realTime += 3000;
	p = Frame();
	EXPECT_TRUE(SmallGlyph(p, 8, 0, 'h', ColorGreen)) << "still within 3 s";
	cls.realTime += 1;
	p = Frame();
	EXPECT_TRUE(Near(p, 12, 8, {0, 0, 0})) << "gone after 3 s";

	struct Prompt {
		const char *command, *prompt;
		int fieldX;
	};
	for (const Prompt &c : {Prompt{"messagemode", "say:", 80}, Prompt{"messagemode2", "say_team:", 160}}) {
		Cbuf_ExecuteText(EXEC_NOW, c.command);
		ASSERT_TRUE(Key_GetCatcher() & CatcherMessage);
		strcpy(chatField.buffer, "hi");
		chatField.cursor = 2;
		p = Frame();
		std::string prompt = c.prompt;
		for (size_t k = 0; k < prompt.size(); k++)
			EXPECT_TRUE(BigGlyph(p, 8 + int(k) * 16, 0, prompt[k])) << c.command;
		EXPECT_TRUE(Near(p, c.fieldX + 8, 8, GlyphColour('h', ColorWhite))) << c.command;
		EXPECT_TRUE(Near(p, c.fieldX + 24, 8, GlyphColour('i', ColorWhite))) << c.command;
		Key_SetCatcher(0);
	}
}

INSTANTIATE_TEST_SUITE_P(Mesa, ScreenPixels, ::testing::Values("osmesa", "x11"),
	[](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

// The same frames in a window, taken from the X server, and headless.
TEST(ScreenWindow, TheWindowShowsTheHeadlessPicture)
{
	ResetClient();
	FullClient client;
	AddScreenFiles(&client);
	Picture pictures[2];
	const char *backEnds[2] = {"osmesa", "x11"};
	for (int i = 0; i < 2; i++) {
		FULL_CLIENT_START(client, backEnds[i]);
		EmptyConsole(&client);
		CL_ConsolePrint("^1red ^2green ^3yellow ^7the console over the menu\n");
		UI_SetActiveMenu(MenuMain);
		Cbuf_ExecuteText(EXEC_NOW, "toggleconsole");
		for (int f = 0; f < 4; f++) {
			cls.realFrameTime = 50;
			Con_RunConsole();
			re.SetColor(nullptr);
			client.ClearScreen();
			pictures[i] = client.Update();
		}
		ASSERT_EQ(pictures[i].width, 640) << backEnds[i];
		EXPECT_TRUE(SmallGlyph(pictures[i], 8, 240 - 48, 'r', ColorRed)) << backEnds[i];
		EXPECT_TRUE(SmallGlyph(pictures[i], 5 * 8, 240 - 48, 'g', ColorGreen)) << backEnds[i];
		EXPECT_TRUE(Near(pictures[i], 320, 400, kMenuPicture)) << backEnds[i];
		Key_SetCatcher(0);
		Con_Close();
	}
	PictureDifference d = ComparePictures(pictures[0], pictures[1]);
	EXPECT_LE(d.most, 2) << "at " << d.x << "," << d.y << " (" << d.pixelsDiffering << " pixels differ)";
}

// A picture file (P6) read back; empty when it is not one.
Picture ReadPpm(const std::string &path)
{
	Picture p;
	std::string file = test_support::ReadText(path);
	int maxval = 0, used = 0;
	if (sscanf(file.c_str(), "P6 %d %d %d%n", &p.width, &p.height, &maxval, &used) != 3 || maxval != 255)
		return {};
	size_t bytes = size_t(p.width) * size_t(p.height) * 3;
	if (file.size() < size_t(used) + 1 + bytes)
		return {};
	p.rgb.assign(file.begin() + used + 1, file.begin() + used + 1 + long(bytes));
	return p;
}

std::string Quoted(const std::string &word)
{
	std::string out = "'";
	for (char c : word)
		out += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return out + "'";
}

// The executable as a user starts it, in a window on an X server of
// xvfb-run's own, on the sample's archive with the test's pictures beside
// it: the console opened over the sample menu, its newest line taken from
// the X server (ImageMagick's import of the window), equals the headless
// client's picture of the same line, pixel for pixel along the row.
TEST(ScreenProcess, AClientProcessInAWindowShowsTheConsoleAsTheHeadlessClientDoes)
{
#if KVJW_NO_MESA
	GTEST_SKIP() << "this build has no Mesa (cross build)";
#endif
	std::string missing = test_support::MissingCommands({"xvfb-run", "xauth", "Xvfb", "import", "xwininfo", "awk"});
	KVJW_NEED_INSTALLED(missing.empty(), missing);
	const std::string marker = "kvtconsolemarker";
	std::string home = test_support::MakeTempDir("console-process");
	struct Files {
		const char *path;
		std::vector<uint8_t> bytes;
	};
	const Files files[] = {{"gfx/2d/bigchars.tga", TestCharset()}, {"console.tga", FlatTga(8, 8, kConsolePicture)},
		{"white.tga", FlatTga(8, 8, {255, 255, 255})}, {"ui/menuback.tga", FlatTga(8, 8, kMenuPicture)}};
	for (const Files &f : files) {
		std::filesystem::create_directories(std::filesystem::path(home + "/demojw/" + f.path).parent_path());
		ASSERT_TRUE(kvjw_tools::WriteWholeFile(home + "/demojw/" + f.path, f.bytes));
	}
	std::vector<std::string> args = {"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath", home,
		"+set", "com_basegame", "demojw", "+set", "dedicated", "0", "+set", "net_enabled", "1", "+set", "net_ip",
		"127.0.0.1", "+set", "net_port", std::to_string(test_support::FreePort()), "+set", "r_glBackend", "x11",
		"+set", "r_fullscreen", "0", "+set", "r_mode", "3", "+set", "in_nograb", "1", "+set", "cl_motd", "0",
		"+wait", "30", "+toggleconsole", "+echo", marker};
	// inside xvfb-run: the engine in the background; once the marker is
	// printed and the panel has had time to slide, the window's picture
	std::string engine = Quoted(KVJW_EXE);
	for (const std::string &a : args)
		engine += " " + Quoted(a);
	const std::string log = home + "/engine.log", shot = home + "/window.ppm";
	test_support::WriteText(home + "/run.sh",
		engine + " </dev/null >" + Quoted(log) + " 2>&1 &\n"
		"pid=$!\n"
		"i=0; while [ $i -lt 300 ] && ! grep -q " + marker + " " + Quoted(log) + "; do sleep 0.1; i=$((i+1)); done\n"
		"sleep 1.5\n"
		"id=$(xwininfo -root -tree | awk '/\"kvjw/ {print $1; exit}')\n"
		"import -window \"$id\" -depth 8 ppm:" + Quoted(shot) + "\n"
		"kill $pid; wait $pid\n");
	std::string output = ShellOutput("timeout 90 xvfb-run -a -s '-screen 0 800x600x24' sh " + Quoted(home + "/run.sh") +
									 " 2>&1");
	Picture window = ReadPpm(shot);
	std::string engineLog = test_support::ReadText(log);
	std::error_code ec;
	std::filesystem::remove_all(home, ec);
	ASSERT_EQ(window.width, 640) << output << engineLog;
	ASSERT_EQ(window.height, 480);

	// the same console headless: the marker the newest line, the panel
	// half open over the menu
	ResetClient();
	FullClient client;
	AddScreenFiles(&client);
	FULL_CLIENT_START(client, "osmesa");
	EmptyConsole(&client);
	CL_ConsolePrint((marker + "\n").c_str());
	UI_SetActiveMenu(MenuMain);
	Cbuf_ExecuteText(EXEC_NOW, "toggleconsole");
	Picture headless;
	for (int f = 0; f < 6; f++) {
		cls.realFrameTime = 50;
		Con_RunConsole();
		re.SetColor(nullptr);
		client.ClearScreen();
		headless = client.Update();
	}
	const int row = 240 - 48;
	for (size_t c = 0; c < marker.size(); c++) {
		EXPECT_TRUE(SmallGlyph(window, int(c + 1) * 8, row, marker[c], ColorWhite)) << "window";
		EXPECT_TRUE(SmallGlyph(headless, int(c + 1) * 8, row, marker[c], ColorWhite)) << "headless";
	}
	int worst = 0;
	for (int y = row + 4; y < row + 12; y++)
		for (int x = 0; x < int(marker.size() + 2) * 8; x++)
			for (int k = 0; k < 3; k++)
				worst = std::max(worst, std::abs(int(window.At(x, y)[k]) - int(headless.At(x, y)[k])));
	EXPECT_LE(worst, 2) << "the row of the newest line";
	EXPECT_TRUE(Near(window, 320, 400, kMenuPicture)) << "the menu under the panel";
	EXPECT_TRUE(Near(window, 320, 240, {255, 0, 0})) << "the bar under the half-open panel";
	Key_SetCatcher(0);
	Con_Close();
}

} // namespace
