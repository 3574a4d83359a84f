// The console's text ring (wrapping, colours, notify times, scrolling,
// condump) and its drawing, and the screen helpers and update, seen through
// a recorder in the renderer's drawing slots.
#include "client/client_fixture.h"

#include "vm/vm.h"

#include <cstdarg>
#include <filesystem>

#include <gtest/gtest.h>

using namespace client_test;
using test_support::DropMessage;
using test_support::PrintCapture;

namespace {

// Every quad and colour change the drawing asks for.
struct Quad {
	float x, y, w, h;
	int glyph;  // from the texture rectangle; -1 for a whole picture
	int color;  // the g_color_table entry set last, -1 for another colour
	qhandle_t shader;
};
// Swaps four drawing slots of the global `re` for its own while it lives and puts the whole table
// back at the end, so nothing reaches a renderer. Recorders may overlap: the newest takes the
// calls, and ending them in reverse order brings the first table back.
struct Recorder {
	// The slots are plain function pointers, which a capturing lambda cannot fill, so the lambdas
	// find their recorder here.
	static Recorder *current;
	RendererExports saved;
	std::vector<Quad> quads;
	int colorChanges = 0;
	int color = -1;
	int frames = 0, ends = 0;
	Recorder()
	{
		saved = re;
		current = this;
		re.DrawStretchPic = [](float x, float y, float w, float h, float s1, float t1, float s2, float, qhandle_t sh) {
			// A character cell is 1/16 = 0.0625 of the texture wide, so a wider rectangle, or one
			// of no width, counts as a whole picture. For 'r' (114), t1 = 7/16 and s1 = 2/16 give
			// 7 * 16 + 2; the 0.5 guards against a float just under the whole number.
			int glyph = (s2 - s1 > 0.07f || s2 == s1) ? -1 : int(t1 * 16 + 0.5f) * 16 + int(s1 * 16 + 0.5f);
			current->quads.push_back({x, y, w, h, glyph, current->color, sh});
		};
		re.SetColor = [](const float *rgba) {
			current->colorChanges++;
			// A null colour and one outside the first eight table entries both end up as -1; a
			// match needs the same bytes in all four floats, alpha included.
			current->color = -1;
			if (!rgba)
				return;
			for (int i = 0; i < 8; i++)
				if (!memcmp(rgba, g_color_table[i], sizeof(float) * 4))
					current->color = i;
		};
		re.BeginFrame = [](int) { current->frames++; };
		re.EndFrame = [](int *, int *) { current->ends++; };
	}
	~Recorder() { re = saved; }
	// Keeps the drawing order, which the tests lean on: where a string has a shadow pass, the
	// shadow's quads come before the text's.
	std::vector<Quad> Glyphs(int glyph) const
	{
		std::vector<Quad> out;
		for (const Quad &q : quads)
			if (q.glyph == glyph)
				out.push_back(q);
		return out;
	}
};
Recorder *Recorder::current;

// Gives each test a cleared console at the start of a line and a 640 x 480 screen, where virtual
// units and pixels are the same, so recorded positions need no scaling.
struct Console : ::testing::Test {
	void SetUp() override
	{
		ResetClient();
		Cvar_Set("cl_noprint", "0");
		Cbuf_ExecuteText(EXEC_NOW, "clear");
		NewLine();
		cls.glConfig.vidWidth = 640;
		cls.glConfig.vidHeight = 480;
	}
	void TearDown() override
	{
		Key_SetCatcher(0);
		// The console is global state; a panel left open here would still be open for the next
		// test.
		con.displayFrac = con.finalFrac = 0;
		ResetClient();
	}
	// Starts the next print on a fresh line.
	static void NewLine()
	{
		// A line feed at column 0 would add an empty row, so it is printed only when the line has
		// text.
		if (con.x)
			CL_ConsolePrint("\n");
	}
	static uint16_t Cell(int line, int column) { return con.text[(line % con.totallines) * con.linewidth + column]; }
	// The line's characters without their colours. Trailing blanks are cut, so a comparison cannot
	// tell whether a line ended in spaces.
	static std::string Row(int line)
	{
		std::string s;
		for (int i = 0; i < con.linewidth; i++)
			s += char(Cell(line, i) & 0xff);
		while (!s.empty() && s.back() == ' ')
			s.pop_back();
		return s;
	}
};

TEST_F(Console, WrappingColoursAndCarriageReturns)
{
	EXPECT_EQ(con.linewidth, 78);
	EXPECT_EQ(con.totallines, 420);
	// con.current is the line being written; once a text's line feed is printed, that text stands
	// at `start`.
	int start = con.current;
	CL_ConsolePrint("^1red ^7white\n");
	EXPECT_EQ(Row(start), "red white");
	EXPECT_EQ(Cell(start, 0) >> 8, 1);
	// Colour codes take no cell: "red " fills columns 0 to 3, so the 'w' is at 4.
	EXPECT_EQ(Cell(start, 4) >> 8, 7);
	CL_ConsolePrint("^1still");
	CL_ConsolePrint(" fresh\n");
	EXPECT_EQ(Cell(start + 1, 6) >> 8, 7) << "the colour starts white for every call";

	start = con.current;
	CL_ConsolePrint("end^ and ^!x^\n");
	EXPECT_EQ(Row(start), "end^ and ^!x^") << "a lone '^' is a character";

	start = con.current;
	std::string word78(78, 'w');
	CL_ConsolePrint((word78 + "n\n").c_str());
	EXPECT_EQ(Row(start), word78) << "a 78-character word fills one line";
	EXPECT_EQ(Row(start + 1), "n");

	start = con.current;
	// The 75 letters and the space use columns 0 to 75; "abcde" would need 76 to 80, so it goes to
	// the next line.
	CL_ConsolePrint((std::string(75, 'a') + " abcde\n").c_str());
	EXPECT_EQ(Row(start), std::string(75, 'a'));
	EXPECT_EQ(Row(start + 1), "abcde") << "a word that would pass column 77 moves whole";

	start = con.current;
	// 76 letters and two high bytes make 78 cells; the third high byte and the 'z' no longer fit
	// in this row.
	CL_ConsolePrint((std::string(76, 'b') + "\xe9\xe9\xe9z\n").c_str());
	EXPECT_EQ(Row(start), std::string(76, 'b') + "\xe9\xe9") << "high bytes end words but are stored";

	start = con.current;
	CL_ConsolePrint("overwritten\rnew\n");
	// The carriage return goes back to column 0 without erasing, so "new" replaces only the first
	// three of eleven letters.
	EXPECT_EQ(Row(start), "newrwritten");

	Cvar_Set("cl_noprint", "1");
	start = con.current;
	CL_ConsolePrint("dropped\n");
	EXPECT_EQ(con.current, start);
	Cvar_Set("cl_noprint", "0");
}

TEST_F(Console, NotifyTimesAndSkipNotify)
{
	Con_ClearNotify();
	// The time must not be 0 here, since a stamp of 0 is what marks a line as not to be notified.
	cls.realTime = 5000;
	CL_ConsolePrint("[skipnotify]quiet line\n");
	// The line feed has already moved con.current on, so the finished line is one behind it. Its
	// stamp is found by line number modulo NUM_CON_TIMES.
	int quiet = con.current - 1;
	EXPECT_EQ(con.times[quiet % NUM_CON_TIMES], 0);
	EXPECT_EQ(Row(quiet), "quiet line");
	CL_ConsolePrint("loud line\n");
	EXPECT_EQ(con.times[(con.current - 1) % NUM_CON_TIMES], 5000);

	clc.state = StateActive;
	Cvar_Set("con_notifytime", "3");
	{
		Recorder rec;
		cls.realTime = 7000;
		Con_DrawConsole();
		// The loud line (chars drawn) shows; the quiet one does not.
		EXPECT_EQ(rec.Glyphs('q').size(), 0u);
		ASSERT_EQ(rec.Glyphs('d').size(), 1u);
		EXPECT_EQ(rec.Glyphs('d')[0].y, 0) << "the first notify line is at the top";
		// The 'd' is the fourth letter of "loud", column 3, and column 0 starts at x = 8, which
		// makes 32.
		EXPECT_EQ(rec.Glyphs('d')[0].x, 8 * (1 + 3));
	}
	{
		Recorder rec;
		// 3001 ms after the line was printed, one more than the 3 seconds allowed.
		cls.realTime = 5000 + 3001;
		Con_DrawConsole();
		EXPECT_EQ(rec.Glyphs('d').size(), 0u) << "gone after con_notifytime";
	}
	Con_ClearNotify();
	for (int t : con.times)
		EXPECT_EQ(t, 0);
	clc.state = StateDisconnected;
}

TEST_F(Console, TheFullPanelWhileDisconnected)
{
	cls.realTime = 0;  // the cursor shows
	CL_ConsolePrint("^1r^2g\n");
	Recorder rec;
	Con_DrawConsole();
	// The picture at virtual 0,0 640x480 and the red bar under it.
	ASSERT_GE(rec.quads.size(), 2u);
	EXPECT_EQ(rec.quads[0].glyph, -1);
	EXPECT_EQ(rec.quads[0].h, 480);
	EXPECT_EQ(rec.quads[1].y, 480);
	EXPECT_EQ(rec.quads[1].h, 2);
	// The version text sits at the right, one character's space free.
	std::string version = "kvjw 1.36";
	auto k = rec.Glyphs('k');
	ASSERT_FALSE(k.empty());
	// Nine characters plus one free: 640 - 10 * 8 = 560.
	EXPECT_EQ(k[0].x, 640 - (int(version.size()) + 1) * 8);
	EXPECT_EQ(k[0].y, 480 - 16);
	EXPECT_EQ(k[0].color, ColorRed);
	// The newest line is on the row above the input line, in its colours.
	auto r = rec.Glyphs('r'), g = rec.Glyphs('g');
	ASSERT_EQ(r.size(), 1u);
	ASSERT_EQ(g.size(), 1u);
	EXPECT_EQ(r[0].x, 8);
	EXPECT_EQ(r[0].y, 480 - 48);
	EXPECT_EQ(r[0].color, ColorRed);
	EXPECT_EQ(g[0].x, 16);
	EXPECT_EQ(g[0].color, ColorGreen);
	EXPECT_EQ(r[0].w, 8);
	EXPECT_EQ(r[0].h, 16);
	// The prompt and the input line.
	auto prompt = rec.Glyphs(']');
	ASSERT_EQ(prompt.size(), 1u);
	EXPECT_EQ(prompt[0].x, 8);
	EXPECT_EQ(prompt[0].y, 480 - 32);
	auto cursor = rec.Glyphs(10);
	ASSERT_EQ(cursor.size(), 1u);
	// The input line is empty, so the cursor stands directly after the ']' at 8.
	EXPECT_EQ(cursor[0].x, 16);
}

TEST_F(Console, ColoursAreSetOnlyWhenTheyChange)
{
	CL_ConsolePrint("aaaaaaaaaa^1bbbbbbbbbb^7cc\n");
	Recorder rec;
	cls.realTime = 256;  // no cursor
	Con_DrawSolidConsole(1.0f);
	// White for the rows, red once, white once, and the fixed changes of
	// the panel (bar, version, input line, resets).
	Recorder plain;
	// From here `plain` receives the calls and the count in `rec` stands still. The same 22
	// letters are drawn again without codes, so the panel's fixed colour changes cancel out and
	// only the switches to red and back to white remain.
	Cbuf_ExecuteText(EXEC_NOW, "clear");
	CL_ConsolePrint("aaaaaaaaaabbbbbbbbbbcc\n");
	Con_DrawSolidConsole(1.0f);
	EXPECT_EQ(rec.colorChanges, plain.colorChanges + 2) << "one change a colour switch, not one a cell";
}

TEST_F(Console, ScrollingBack)
{
	for (int i = 0; i < 30; i++)
		CL_ConsolePrint(va("line %d\n", i));
	Con_PageUp();
	EXPECT_EQ(con.display, con.current - 2);
	CL_ConsolePrint("more\n");
	// The new line moves con.current on by one while con.display stays on the text being read, so
	// the gap grows from 2 to 3.
	EXPECT_EQ(con.display, con.current - 3) << "a scrolled-back panel stays";
	{
		Recorder rec;
		Con_DrawSolidConsole(1.0f);
		auto marks = rec.Glyphs('^');
		ASSERT_EQ(marks.size(), 20u) << "every fourth column of 78";
		EXPECT_EQ(marks[0].y, 480 - 48);
		// Marks stand at columns 0, 4, 8 up to 76, twenty in all; the second is at (4 + 1) * 8 =
		// 40.
		EXPECT_EQ(marks[1].x, 8 * 5);
	}
	Con_Bottom();
	EXPECT_EQ(con.display, con.current);
	Con_PageDown();
	EXPECT_EQ(con.display, con.current);
	Con_Top();
	// The ring holds totallines lines, so going further back would show rows that newer text has
	// already replaced.
	EXPECT_LE(con.current - con.display, con.totallines - 1);
	Cbuf_ExecuteText(EXEC_NOW, "clear");
	EXPECT_EQ(con.display, con.current);
}

TEST_F(Console, ThePanelSlides)
{
	Cvar_Set("scr_conspeed", "3");
	cls.realFrameTime = 50;
	Key_SetCatcher(CatcherConsole);
	// Each run moves the panel by scr_conspeed times the frame's seconds, 3 * 0.05 = 0.15. The
	// fourth step would reach 0.60 and is held at 0.5; without the console's catcher the panel
	// goes back by the same step.
	Con_RunConsole();
	EXPECT_FLOAT_EQ(con.displayFrac, 0.15f);
	Con_RunConsole();
	Con_RunConsole();
	Con_RunConsole();
	EXPECT_FLOAT_EQ(con.displayFrac, 0.5f) << "not past the half";
	Key_SetCatcher(0);
	Con_RunConsole();
	EXPECT_FLOAT_EQ(con.displayFrac, 0.35f);
	// Unlike giving up the catcher, this shuts the panel at once, without sliding.
	Con_Close();
	EXPECT_EQ(con.displayFrac, 0);
}

TEST_F(Console, ToggleAndChatPrompts)
{
	clc.state = StateDisconnected;
	Key_SetCatcher(CatcherConsole);
	Cbuf_ExecuteText(EXEC_NOW, "toggleconsole");
	EXPECT_EQ(Key_GetCatcher(), CatcherConsole) << "the console is all there is";
	Key_SetCatcher(CatcherUserInterface);
	Cbuf_ExecuteText(EXEC_NOW, "toggleconsole");
	EXPECT_EQ(Key_GetCatcher(), CatcherUserInterface | CatcherConsole) << "it opens over the interface";
	Key_SetCatcher(0);

	clc.state = StateActive;
	Cbuf_ExecuteText(EXEC_NOW, "messagemode");
	EXPECT_EQ(Key_GetCatcher(), CatcherMessage);
	EXPECT_EQ(chatField.widthInChars, 30);
	EXPECT_EQ(chat_team, 0);
	{
		Recorder rec;
		Con_DrawNotify();
		auto colon = rec.Glyphs(':');
		ASSERT_EQ(colon.size(), 2u) << "shadow and text";
		// colon[0] belongs to the shadow pass. Three letters of 16 units precede the colon: 8 + 48
		// = 56.
		EXPECT_EQ(colon[1].x, 8 + 3 * 16) << "say: in big characters";
	}
	Key_SetCatcher(0);
	Cbuf_ExecuteText(EXEC_NOW, "messagemode2");
	// The longer prompt takes its room from the field: "say:" and 30 make 34 characters, as do
	// "say_team:" and 25.
	EXPECT_EQ(chatField.widthInChars, 25);
	EXPECT_EQ(chat_team, 1);
	Key_SetCatcher(0);
	PrintCapture quiet;
	Cbuf_ExecuteText(EXEC_NOW, "messagemode3");
	EXPECT_EQ(Key_GetCatcher(), 0) << "no client game: nothing";
	chat_team = 0;
	clc.state = StateDisconnected;
}

TEST_F(Console, Condump)
{
	Cbuf_ExecuteText(EXEC_NOW, "clear");
	for (int i = 0; i < 10; i++)
		CL_ConsolePrint(va("dump line %d   \n", i));
	PrintCapture out;
	Cbuf_ExecuteText(EXEC_NOW, "condump");
	EXPECT_EQ(out.Text(), "usage: condump <filename>\n");
	out.Clear();
	Cbuf_ExecuteText(EXEC_NOW, "condump mydump");
	EXPECT_EQ(out.Text(), "Dumped console text to mydump.txt.\n");
	std::string text = test_support::ReadText(EngineBase() + "/testgame/mydump.txt");
	std::string expected;
	// The lines were printed with three trailing spaces, which the dump leaves out.
	for (int i = 0; i < 10; i++)
		expected += "dump line " + std::to_string(i) + "\n";
	// The empty current line ends the file with one more line feed.
	EXPECT_EQ(text, expected + "\n");
	std::filesystem::remove(EngineBase() + "/testgame/mydump.txt");
}

// ---- screen -------------------------------------------------------------------

TEST_F(Console, ScreenHelpers)
{
	// Across, the scale is 1280 / 640 = 2; down, it is 720 / 480 = 1.5. The two axes are stretched
	// separately.
	cls.glConfig.vidWidth = 1280;
	cls.glConfig.vidHeight = 720;
	float x = 640, y = 480, w = 320, h = 240;
	SCR_AdjustFrom640(&x, &y, &w, &h);
	EXPECT_FLOAT_EQ(x, 1280);
	EXPECT_FLOAT_EQ(y, 720);
	EXPECT_FLOAT_EQ(w, 640);
	EXPECT_FLOAT_EQ(h, 360);
	SCR_AdjustFrom640(nullptr, nullptr, nullptr, nullptr);

	// The code "^1" has no width, but the '^' at the end is a character: three times 16.
	EXPECT_EQ(SCR_GetBigStringWidth("^1ab^"), 48);
	EXPECT_EQ(SCR_GetBigStringWidth(""), 0);

	// The value is scaled, then shifted, then wrapped into the height: -5 becomes -5 + 32 = 27, 40
	// becomes 8, and 5 * 2 + 1 gives 11.
	EXPECT_EQ(SCR_GraphBarHeight(-5, 1, 0, 32), 27);
	EXPECT_EQ(SCR_GraphBarHeight(40, 1, 0, 32), 8);
	EXPECT_EQ(SCR_GraphBarHeight(5, 2, 1, 32), 11);
	EXPECT_EQ(SCR_GraphBarHeight(7, 1, 0, 0), 0) << "a height below 1 counts as 1";
	EXPECT_EQ(SCR_GraphBarHeight(7, 1, 0, -3), 0);

	{
		// With no escapes a code is drawn, yet still switches the colour.
		Recorder rec;
		float white[4] = {1, 1, 1, 1};
		SCR_DrawSmallStringExt(0, 0, "^1a", white, false, true);
		ASSERT_EQ(rec.quads.size(), 3u);
		EXPECT_EQ(rec.quads[0].glyph, '^');
		EXPECT_EQ(rec.quads[2].color, ColorRed);
		EXPECT_EQ(rec.quads[2].x, 16);
	}
	cls.glConfig.vidWidth = 640;
	cls.glConfig.vidHeight = 480;
}

TEST_F(Console, TheRecordingIndicator)
{
	std::string name = "demo0001";
	FileHandle f = FS_FOpenFileWrite("indicator.tmp");
	ASSERT_NE(f, 0);
	// 10240 bytes are 10 * 1024, the "10k" of the indicator's text.
	std::string bytes(10240, 'x');
	FS_Write(bytes.data(), int(bytes.size()), f);
	clc.demoRecording = 1;
	clc.demoRecordingHidden = 0;
	clc.demoFile = f;
	Dr_strncpyz(clc.demoName, name.c_str(), sizeof(clc.demoName));
	{
		Recorder rec;
		SCR_DrawDemoRecording();
		// 23 characters, two passes, the text centred at 228, 20.
		auto r = rec.Glyphs('R');
		// The R's of "RECORDING" are at columns 0 and 4, so r[0] and r[1] are the shadow and r[2]
		// and r[3] the text. Centred: 320 - 23 * 8 / 2 = 228.
		ASSERT_EQ(r.size(), 4u) << "two R, shadow and text";
		EXPECT_EQ(r[0].x, 230) << "the shadow 2 units off";
		EXPECT_EQ(r[2].x, 228);
		EXPECT_EQ(r[2].y, 20);
		EXPECT_EQ(r[2].w, 8);
		EXPECT_EQ(r[3].x, 228 + 4 * 8);
		EXPECT_EQ(rec.Glyphs('k').size(), 2u) << "RECORDING demo0001: 10k";
	}
	clc.demoRecordingHidden = 1;
	{
		Recorder rec;
		SCR_DrawDemoRecording();
		EXPECT_TRUE(rec.quads.empty());
	}
	clc.demoRecording = 0;
	clc.demoRecordingHidden = 0;
	// Taken out of clc before the file is closed, so that the client state does not hold a closed
	// handle.
	clc.demoFile = 0;
	FS_FCloseFile(f);
	clc.demoName[0] = 0;
}

TEST_F(Console, TheSidesAreClearedOnlyWhereTheStatesSay)
{
	cls.glConfig.vidWidth = 1280;
	cls.glConfig.vidHeight = 720;
	for (int state : {int(StateDisconnected), int(StateConnected), int(StateActive)}) {
		clc.state = state;
		Recorder rec;
		SCR_UpdateScreen();
		// The clearing has to be the first quad, since it covers the whole window and would hide
		// what was drawn before it. The size is in real pixels, not in virtual units.
		bool cleared = !rec.quads.empty() && rec.quads[0].w == 1280 && rec.quads[0].h == 720 && rec.quads[0].color == ColorBlack;
		EXPECT_EQ(cleared, state <= StateConnected) << state;
		EXPECT_EQ(rec.frames, 1) << state;
		EXPECT_EQ(rec.ends, 1) << state;
	}
	clc.state = StateDisconnected;
	cls.glConfig.vidWidth = 640;
	cls.glConfig.vidHeight = 480;
}

// A client game that asks for a screen update while it draws.
int nestedDraws;
int nestLimit;
// Counts before it recurses, so a limit of 2 means one update inside another: the first draw asks
// for a second, and the second returns.
intptr_t NestingCgame(int call, ...)
{
	if (call == CG_DRAW_ACTIVE_FRAME) {
		nestedDraws++;
		if (nestedDraws < nestLimit)
			SCR_UpdateScreen();
	}
	return 0;
}

TEST_F(Console, NestedScreenUpdates)
{
	static vm_t standIn;
	standIn = {};
	Dr_strncpyz(standIn.name, "nester", sizeof(standIn.name));
	// Calls to the client game now land in NestingCgame, without a module being loaded.
	standIn.nativeEntry = NestingCgame;
	vm_t *saved = cgvm;
	cgvm = &standIn;
	clc.state = StateActive;
	{
		Recorder rec;
		nestedDraws = 0;
		nestLimit = 2;
		SCR_UpdateScreen();
		EXPECT_EQ(nestedDraws, 2);
		EXPECT_EQ(rec.frames, 2) << "two whole frames";
		EXPECT_EQ(rec.ends, 2);
	}
	{
		Recorder rec;
		nestedDraws = 0;
		// Far beyond what may be nested, so it is the screen code's own check that ends the
		// recursion, after fewer than ten draws.
		nestLimit = 1000000;
		std::string message = DropMessage([] { SCR_UpdateScreen(); });
		EXPECT_EQ(message, "SCR_UpdateScreen: recursively called");
		EXPECT_LT(nestedDraws, 10);
	}
	EXPECT_EQ(cgvm, nullptr) << "the drop unloaded the module";
	// The drop set cgvm to null, so the earlier pointer has to be put back by hand for the tests
	// that follow.
	cgvm = saved;
	clc.state = StateDisconnected;
	{
		// The process goes on: the next update draws one frame.
		Recorder rec;
		// The drop left the nested updates unfinished; a single whole frame here shows that no
		// recursion count was carried over from them.
		SCR_UpdateScreen();
		EXPECT_EQ(rec.frames, 1);
	}
}

} // namespace
