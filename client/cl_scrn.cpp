// Screen: the 2D helpers over the renderer's command list (a 640 x 480
// virtual screen stretched over the window, or real pixels), text with
// colour codes in small and big characters, the debug graph, and the
// per-frame screen update that hands each connection state's drawing to
// the user-interface module, the client-game module, the cinematic player
// and the console.
#include "client/client_local.h"

#include "sound/sound.h"
#include "vm/vm.h"

#include <cstring>

const float g_color_table[8][4] = {
	{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1},
	{0, 0, 1, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1},
};

static bool scr_initialized;
static cvar_t *cl_timegraph, *cl_debuggraph, *cl_graphheight, *cl_graphscale, *cl_graphshift;

// How deep SCR_UpdateScreen may nest: a module drawing a loading screen
// asks for a screen update while it is drawn, and each nested call draws a
// whole frame; deeper than this is a module that never stops asking.
constexpr int SCR_MAX_NESTING = 4;
static int scr_nesting;

// [SECTION] helpers ----------------------------------------------------------------

void SCR_AdjustFrom640(float *x, float *y, float *w, float *h)
{
	float xscale = float(cls.glConfig.vidWidth) * (1.0f / 640.0f);
	float yscale = float(double(cls.glConfig.vidHeight) * (1.0 / 480.0));
	if (x)
		*x *= xscale;
	if (y)
		*y *= yscale;
	if (w)
		*w *= xscale;
	if (h)
		*h *= yscale;
}

void SCR_FillRect(float x, float y, float width, float height, const float *color)
{
	re.SetColor(color);
	SCR_AdjustFrom640(&x, &y, &width, &height);
	re.DrawStretchPic(x, y, width, height, 0, 0, 0, 0, cls.whiteShader);
	re.SetColor(nullptr);
}

void SCR_DrawPic(float x, float y, float width, float height, qhandle_t hShader)
{
	SCR_AdjustFrom640(&x, &y, &width, &height);
	re.DrawStretchPic(x, y, width, height, 0, 0, 1, 1, hShader);
}

void SCR_DrawNamedPic(float x, float y, float width, float height, const char *picname)
{
	qhandle_t hShader = re.RegisterShader(picname);
	SCR_DrawPic(x, y, width, height, hShader);
}

// One glyph of the character set as a size x size virtual square.
static void SCR_DrawChar(int x, int y, float size, int ch)
{
	ch &= 255;
	if (ch == ' ' || float(y) < -size)
		return;
	float ax = float(x), ay = float(y), aw = size, ah = size;
	SCR_AdjustFrom640(&ax, &ay, &aw, &ah);
	float frow = float(ch >> 4) * 0.0625f, fcol = float(ch & 15) * 0.0625f;
	re.DrawStretchPic(ax, ay, aw, ah, fcol, frow, fcol + 0.0625f, frow + 0.0625f, cls.charSetShader);
}

void SCR_DrawSmallChar(int x, int y, int ch)
{
	ch &= 255;
	if (ch == ' ' || y < -SMALLCHAR_HEIGHT)
		return;
	float frow = float(ch >> 4) * 0.0625f, fcol = float(ch & 15) * 0.0625f;
	re.DrawStretchPic(float(x), float(y), SMALLCHAR_WIDTH, SMALLCHAR_HEIGHT, fcol, frow, fcol + 0.0625f,
		frow + 0.0625f, cls.charSetShader);
}

void SCR_DrawStringExt(int x, int y, float size, const char *string, const float *setColor, bool forceColor,
	bool noColorEscape)
{
	float color[4] = {0, 0, 0, setColor[3]};
	re.SetColor(color);
	int xx = x;
	for (const char *s = string; *s;) {
		if (!noColorEscape && Dr_IsColorString(s)) {
			s += 2;
			continue;
		}
		SCR_DrawChar(xx + 2, y + 2, size, (unsigned char)*s);
		xx = int(float(xx) + size);
		s++;
	}

	xx = x;
	re.SetColor(setColor);
	for (const char *s = string; *s;) {
		if (Dr_IsColorString(s)) {
			if (!forceColor) {
				memcpy(color, g_color_table[s[1] & 7], sizeof(color));
				color[3] = setColor[3];
				re.SetColor(color);
			}
			if (!noColorEscape) {
				s += 2;
				continue;
			}
		}
		SCR_DrawChar(xx, y, size, (unsigned char)*s);
		xx = int(float(xx) + size);
		s++;
	}
	re.SetColor(nullptr);
}

void SCR_DrawBigString(int x, int y, const char *s, float alpha, bool noColorEscape)
{
	float color[4] = {1, 1, 1, alpha};
	SCR_DrawStringExt(x, y, BIGCHAR_WIDTH, s, color, false, noColorEscape);
}

void SCR_DrawBigStringColor(int x, int y, const char *s, const float *color, bool noColorEscape)
{
	SCR_DrawStringExt(x, y, BIGCHAR_WIDTH, s, color, true, noColorEscape);
}

void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, bool forceColor, bool noColorEscape)
{
	re.SetColor(setColor);
	int xx = x;
	for (const char *s = string; *s;) {
		if (Dr_IsColorString(s)) {
			if (!forceColor) {
				float color[4];
				memcpy(color, g_color_table[s[1] & 7], sizeof(color));
				color[3] = setColor[3];
				re.SetColor(color);
			}
			if (!noColorEscape) {
				s += 2;
				continue;
			}
		}
		SCR_DrawSmallChar(xx, y, (unsigned char)*s);
		xx += SMALLCHAR_WIDTH;
		s++;
	}
	re.SetColor(nullptr);
}

int SCR_GetBigStringWidth(const char *str)
{
	int count = 0;
	for (const char *s = str; *s;) {
		if (Dr_IsColorString(s)) {
			s += 2;
			continue;
		}
		count++;
		s++;
	}
	return count * BIGCHAR_WIDTH;
}

// [SECTION] debug graph and recording indicator ----------------------------------

static float graphValues[1024];
static int graphCurrent;

void SCR_DebugGraph(float value)
{
	graphValues[graphCurrent] = value;
	graphCurrent = (graphCurrent + 1) & 1023;
}

int SCR_GraphBarHeight(float value, int scale, int shift, int height)
{
	// A height below 1 would divide by zero; it counts as 1.
	if (height < 1)
		height = 1;
	float v = value * float(scale) + float(shift);
	if (v < 0)
		v += float(height) * (float(int(-v / float(height))) + 1);
	return int(v) % height;
}

void SCR_DrawDebugGraph()
{
	int w = cls.glConfig.vidWidth;
	int x = 0;
	int y = cls.glConfig.vidHeight;
	int height = cl_graphheight->integer < 1 ? 1 : cl_graphheight->integer;
	re.SetColor(g_color_table[ColorBlack]);
	re.DrawStretchPic(float(x), float(y - height), float(w), float(height), 0, 0, 0, 0, cls.whiteShader);
	re.SetColor(nullptr);
	for (int a = 0; a < w; a++) {
		float v = graphValues[(graphCurrent - 1 - a + 1024) & 1023];
		int h = SCR_GraphBarHeight(v, cl_graphscale->integer, cl_graphshift->integer, height);
		re.DrawStretchPic(float(x + w - 1 - a), float(y - h), 1, float(h), 0, 0, 0, 0, cls.whiteShader);
	}
}

void SCR_DrawDemoRecording()
{
	if (!clc.demoRecording || clc.demoRecordingHidden)
		return;
	int pos = FS_FTell(clc.demoFile);
	char string[1024];
	Com_sprintf(string, sizeof(string), "RECORDING %s: %ik", clc.demoName, pos / 1024);
	SCR_DrawStringExt(320 - int(strlen(string)) * 4, 20, 8, string, g_color_table[ColorWhite], true, false);
}

// [SECTION] screen update ----------------------------------------------------------

void SCR_Init()
{
	cl_timegraph = Cvar_Get("timegraph", "0", CVAR_CHEAT);
	cl_debuggraph = Cvar_Get("debuggraph", "0", CVAR_CHEAT);
	cl_graphheight = Cvar_Get("graphheight", "32", CVAR_CHEAT);
	cl_graphscale = Cvar_Get("graphscale", "1", CVAR_CHEAT);
	cl_graphshift = Cvar_Get("graphshift", "0", CVAR_CHEAT);
	scr_initialized = true;
}

void SCR_DrawScreenField(int stereoFrame)
{
	re.BeginFrame(stereoFrame);
	bool uiFullscreen = uivm && VM_Call(uivm, UI_IS_FULLSCREEN);

	if (uiFullscreen || clc.state <= StateConnected) {
		if (cls.glConfig.vidWidth * 480 > cls.glConfig.vidHeight * 640) {
			re.SetColor(g_color_table[ColorBlack]);
			re.DrawStretchPic(0, 0, float(cls.glConfig.vidWidth), float(cls.glConfig.vidHeight), 0, 0, 0, 0,
				cls.whiteShader);
			re.SetColor(nullptr);
		}
	}

	if (uivm && !uiFullscreen) {
		switch (clc.state) {
		case StateDisconnected:
			S_StopAllSounds();
			VM_Call(uivm, UI_SET_ACTIVE_MENU, MenuMain);
			break;
		case StateConnecting:
		case StateChallenging:
		case StateConnected:
			VM_Call(uivm, UI_REFRESH, cls.realTime);
			VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, 0);
			break;
		case StateLoading:
		case StatePrimed:
			CL_CGameRendering(stereoFrame);
			VM_Call(uivm, UI_REFRESH, cls.realTime);
			VM_Call(uivm, UI_DRAW_CONNECT_SCREEN, 1);
			break;
		case StateActive:
			CL_CGameRendering(stereoFrame);
			SCR_DrawDemoRecording();
			break;
		case StateCinematic:
			SCR_DrawCinematic();
			break;
		default:
			Com_Error(ErrorFatal, "SCR_DrawScreenField: bad clc.state");
		}
	}

	if ((Key_GetCatcher() & CatcherUserInterface) && uivm)
		VM_Call(uivm, UI_REFRESH, cls.realTime);

	Con_DrawConsole();

	if (cl_debuggraph->integer || cl_timegraph->integer || Cvar_VariableIntegerValue("cl_debugMove"))
		SCR_DrawDebugGraph();
}

void SCR_UpdateScreen()
{
	if (!scr_initialized)
		return;
	// Error recovery has abandoned every frame that was being drawn.
	if (com_errorEntered)
		scr_nesting = 0;
	// The guard counts the real depth, so a module that keeps asking is
	// stopped before the stack runs out; the module is to blame, so it is
	// a drop, and the count goes back down on the way out.
	if (scr_nesting >= SCR_MAX_NESTING) {
		scr_nesting = 0;
		Com_Error(ErrorDrop, "SCR_UpdateScreen: recursively called");
	}
	scr_nesting++;
	if (!uivm && !com_dedicated->integer) {
		// Without a user-interface module no frame is begun; the game view
		// of an active connection is still the client game's to draw.
		if (clc.state == StateActive)
			CL_CGameRendering(0);
	} else {
		int anaglyph = Cvar_VariableIntegerValue("r_anaglyphMode");
		if (cls.glConfig.stereoEnabled || anaglyph) {
			SCR_DrawScreenField(1);
			SCR_DrawScreenField(2);
		} else {
			SCR_DrawScreenField(0);
		}
		if (com_speeds->integer)
			re.EndFrame(&time_frontend, &time_backend);
		else
			re.EndFrame(nullptr, nullptr);
	}
	scr_nesting--;
}
