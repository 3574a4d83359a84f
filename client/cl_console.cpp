// Console: every printed text kept in a ring of coloured character cells
// (78 columns by 420 lines), the drop-down panel that shows it, the notify
// lines at the top of the game view, the chat prompt, and the console's
// commands (open, scroll, clear, dump, chat modes).
//
// Printing allocates nothing: it writes the cells of the text and blanks
// one row per line feed. Drawing walks only the visible rows and sets the
// renderer colour only when a cell's colour differs from the last one set.
#include "client/client_local.h"

#include "vm/vm.h"

#include <cstring>

// Turns printed text into cells and cells into screen rows, all through the shared record con.
// CL_ConsolePrint writes at con.current and con.x, and Con_Linefeed advances con.current, a line
// number that keeps growing and is reduced modulo con.totallines to find its ring row. The scroll
// functions move con.display alone, which the panel reads as its bottom line. Con_RunConsole
// slides con.displayFrac toward its target, and Con_DrawConsole uses that fraction to choose
// between panel and notify lines. Con_Init must run before either, because they read cvars it
// registers.
ConsoleState con;
int g_console_field_width = 78;
EditField g_consoleField;
static cvar_t *con_notifytime, *scr_conspeed;

// A cell holds its colour in the high byte and its character in the low byte, so an 'A' in colour
// 1 is 0x0141.
constexpr uint16_t BLANK_CELL = (uint16_t(ColorWhite) << 8) | ' ';
constexpr char CONSOLE_VERSION_TEXT[] = "kvjw 1.36";

// [SECTION] text buffer ------------------------------------------------------------

void Con_ClearNotify()
{
	// A time of 0 means "not shown", so this hides the notify lines while their text stays in the
	// ring.
	for (int &t : con.times)
		t = 0;
}

static void Con_BlankAll()
{
	for (uint16_t &cell : con.text)
		cell = BLANK_CELL;
}

// The width comes from constants, so the work below happens when con.linewidth differs from it, as
// it does before anything has been printed. With an old width of 0 there is nothing to copy and
// the ring is just blanked.
void Con_CheckResize()
{
	int width = SCREEN_WIDTH / SMALLCHAR_WIDTH - 2;
	if (width == con.linewidth)
		return;
	// A record never printed into: lay it out, keeping what it held.
	static uint16_t tbuf[CON_TEXTSIZE];
	int oldwidth = con.linewidth, oldtotal = con.totallines;
	// The copy has to be taken before the blanking, since old and new layouts share con.text. It
	// is static to keep an array of that size off the stack.
	memcpy(tbuf, con.text, sizeof(tbuf));
	con.linewidth = width;
	con.totallines = CON_TEXTSIZE / width;
	Con_BlankAll();
	if (oldwidth > 0 && oldtotal > 0) {
		int numlines = oldtotal < con.totallines ? oldtotal : con.totallines;
		int numchars = oldwidth < width ? oldwidth : width;
		// Copies newest first: i = 0 is the current line and lands in the last row, i = 1 in the
		// row above. That is why con.current becomes totallines - 1 afterwards.
		for (int i = 0; i < numlines; i++)
			for (int j = 0; j < numchars; j++)
				con.text[(con.totallines - 1 - i) * width + j] =
					tbuf[((con.current - i + oldtotal) % oldtotal) * oldwidth + j];
	}
	Con_ClearNotify();
	con.current = con.totallines - 1;
	con.display = con.current;
}

static void Con_FirstPrint()
{
	con.color[0] = con.color[1] = con.color[2] = con.color[3] = 1.0f;
	con.linewidth = SCREEN_WIDTH / SMALLCHAR_WIDTH - 2;
	con.totallines = CON_TEXTSIZE / con.linewidth;
	Con_BlankAll();
	// Starting at the last row rather than 0 keeps con.current - con.totallines + 1, the oldest
	// line number, from going below zero: with 420 lines it starts at 419 - 420 + 1 = 0.
	con.current = con.display = con.totallines - 1;
	Con_ClearNotify();
	con.initialized = 1;
}

void Con_Linefeed(bool skipNotify)
{
	// Stamps the line being finished, before con.current moves on; a 0 keeps it out of the notify
	// area.
	if (con.current >= 0)
		con.times[con.current % NUM_CON_TIMES] = skipNotify ? 0 : cls.realTime;
	con.x = 0;
	// A view resting on the newest line follows it, while one that was scrolled back stays where
	// the reader left it.
	if (con.display == con.current)
		con.display++;
	con.current++;
	uint16_t *row = con.text + (con.current % con.totallines) * con.linewidth;
	for (int i = 0; i < con.linewidth; i++)
		row[i] = BLANK_CELL;
}

void CL_ConsolePrint(const char *txt)
{
	bool skipnotify = false;
	if (!strncmp(txt, "[skipnotify]", 12)) {
		skipnotify = true;
		txt += 12;
	}
	// The pointer is tested first because text can be printed before the cvar exists.
	if (cl_noprint && cl_noprint->integer)
		return;
	if (!con.initialized)
		Con_FirstPrint();

	int color = ColorWhite;
	// A word is measured where it starts, so a word as long as the line
	// fills it exactly and only a shorter one that would not fit moves.
	bool wordStart = true;
	while (*txt) {
		if (Dr_IsColorString(txt)) {
			// The low three bits of the code character pick one of eight colours: '1' is 0x31 and
			// gives 1. The code takes no cell, and wordStart is left alone, so a word after it is
			// still measured.
			color = txt[1] & 7;
			txt += 2;
			continue;
		}
		if (wordStart) {
			int l = 0;
			// The signed comparison makes bytes from 128 up count as word breaks, here and in the
			// wordStart test below. Colour codes inside a word are counted as two characters.
			while (l < con.linewidth && (signed char)txt[l] > ' ')
				l++;
			// At column 70 of 78, a 7-letter word stays (77) and an 8-letter one moves down (78),
			// so a moved word never leaves the last column filled.
			if (l != con.linewidth && con.x + l >= con.linewidth)
				Con_Linefeed(skipnotify);
		}
		wordStart = (signed char)*txt <= ' ';

		unsigned char c = (unsigned char)*txt++;
		if (c == '\n') {
			Con_Linefeed(skipnotify);
		} else if (c == '\r') {
			// Later characters overwrite the line from its start; cells they do not reach keep
			// their old text.
			con.x = 0;
		} else {
			int y = con.current % con.totallines;
			con.text[y * con.linewidth + con.x] = uint16_t((color << 8) | c);
			con.x++;
			// Feeding as soon as the last column is filled keeps con.x below con.linewidth, which
			// the cell write above relies on.
			if (con.x >= con.linewidth)
				Con_Linefeed(skipnotify);
		}
	}

	if (con.current >= 0) {
		if (skipnotify) {
			// Slot 0 has slot NUM_CON_TIMES - 1 before it, hence the wrap of a negative index.
			int prev = con.current % NUM_CON_TIMES - 1;
			if (prev < 0)
				prev = NUM_CON_TIMES - 1;
			con.times[prev] = 0;
		} else {
			// Stamps the unfinished line too, so text printed without a line feed appears among
			// the notify lines at once.
			con.times[con.current % NUM_CON_TIMES] = cls.realTime;
		}
	}
}

// [SECTION] scrolling and panel motion -----------------------------------------

void Con_PageUp()
{
	con.display -= 2;
	// Stops at the oldest line still in the ring: with con.current at 500 and 420 lines that is
	// 81.
	if (con.current - con.display >= con.totallines)
		con.display = con.current - con.totallines + 1;
}

void Con_PageDown()
{
	con.display += 2;
	if (con.display > con.current)
		con.display = con.current;
}

void Con_Top()
{
	con.display = con.totallines;
	if (con.current - con.display >= con.totallines)
		con.display = con.current - con.totallines + 1;
}

void Con_Bottom()
{
	con.display = con.current;
}

void Con_RunConsole()
{
	con.finalFrac = (Key_GetCatcher() & CatcherConsole) ? 0.5f : 0.0f;
	// scr_conspeed is in screen heights per second. At 3, a 16 ms frame moves the panel by 0.048,
	// so half a screen takes about 167 ms. The clamps below stop it from swinging past the target.
	float step = scr_conspeed->value * float(cls.realFrameTime) * 0.001f;
	if (con.finalFrac < con.displayFrac) {
		con.displayFrac -= step;
		if (con.finalFrac > con.displayFrac)
			con.displayFrac = con.finalFrac;
	} else if (con.finalFrac > con.displayFrac) {
		con.displayFrac += step;
		if (con.finalFrac < con.displayFrac)
			con.displayFrac = con.finalFrac;
	}
}

void Con_Close()
{
	if (!Cvar_VariableIntegerValue("cl_running"))
		return;
	Field_Clear(&g_consoleField);
	Con_ClearNotify();
	Key_SetCatcher(Key_GetCatcher() & ~CatcherConsole);
	con.finalFrac = 0;
	// Setting the shown fraction as well as the target makes the panel vanish at once instead of
	// sliding up.
	con.displayFrac = 0;
}

// [SECTION] drawing ----------------------------------------------------------------

// Draws one ring row's non-blank cells at real y, switching the colour only
// when a cell's colour differs from the last one set.
static void Con_DrawRow(const uint16_t *row, float x0, int y, int *currentColor)
{
	// The caller must have set the renderer to *currentColor before the first row; the value then
	// carries over from row to row.
	for (int x = 0; x < con.linewidth; x++) {
		if ((row[x] & 0xff) == ' ')
			continue;
		int color = (row[x] >> 8) & 7;
		if (color != *currentColor) {
			*currentColor = color;
			re.SetColor(g_color_table[color]);
		}
		// The added column leaves a margin one character wide on the left.
		SCR_DrawSmallChar(int(x0 + float((x + 1) * SMALLCHAR_WIDTH)), y, row[x] & 0xff);
	}
}

void Con_DrawInput()
{
	// While connected, the prompt goes as soon as the console loses the keys, even if the panel is
	// still sliding shut. Position comes from con.vislines and con.xadjust, which
	// Con_DrawSolidConsole sets before calling here.
	if (clc.state != StateDisconnected && !(Key_GetCatcher() & CatcherConsole))
		return;
	int y = con.vislines - SMALLCHAR_HEIGHT * 2;
	re.SetColor(con.color);
	SCR_DrawSmallChar(int(con.xadjust + 1 * SMALLCHAR_WIDTH), y, ']');
	Field_Draw(&g_consoleField, int(con.xadjust + 2 * SMALLCHAR_WIDTH), y,
		SCREEN_WIDTH - 3 * SMALLCHAR_WIDTH, true, true);
}

void Con_DrawNotify()
{
	int currentColor = ColorWhite;
	re.SetColor(g_color_table[currentColor]);
	int v = 0;
	for (int i = con.current - NUM_CON_TIMES + 1; i <= con.current; i++) {
		// Skipped before the modulo, which would give a negative index.
		if (i < 0)
			continue;
		int time = con.times[i % NUM_CON_TIMES];
		if (time == 0)
			continue;
		// With con_notifytime at 3, a line is shown up to an age of 3000 ms.
		if (float(cls.realTime - time) > con_notifytime->value * 1000)
			continue;
		if ((Key_GetCatcher() & (CatcherUserInterface | CatcherClientGame)) && cl.snap.playerState.pm_type != PM_INTERMISSION)
			continue;
		const uint16_t *row = con.text + (i % con.totallines) * con.linewidth;
		Con_DrawRow(row, float(cl_conXOffset->integer) + con.xadjust, v, &currentColor);
		v += SMALLCHAR_HEIGHT;
	}
	re.SetColor(nullptr);

	if (Key_GetCatcher() & (CatcherUserInterface | CatcherClientGame))
		return;
	if (Key_GetCatcher() & CatcherMessage) {
		int skip;
		if (chat_team) {
			SCR_DrawBigString(8, v, "say_team:", 1.0f, false);
			// Nine characters of label plus one of space; "say:" likewise gives 4 + 1 = 5.
			skip = 10;
		} else {
			SCR_DrawBigString(8, v, "say:", 1.0f, false);
			skip = 5;
		}
		Field_BigDraw(&chatField, skip * BIGCHAR_WIDTH, v, SCREEN_WIDTH - (skip + 1) * BIGCHAR_WIDTH, true, true);
	}
}

void Con_DrawSolidConsole(float frac)
{
	// lines counts real pixels, for the characters, while y below is in the virtual screen height
	// that the picture and the red rule use.
	int lines = int(float(cls.glConfig.vidHeight) * frac);
	if (lines <= 0)
		return;
	if (lines > cls.glConfig.vidHeight)
		lines = cls.glConfig.vidHeight;

	con.xadjust = 0;
	SCR_AdjustFrom640(&con.xadjust, nullptr, nullptr, nullptr);

	float y = frac * SCREEN_HEIGHT;
	if (int(y) < 1)
		y = 0;
	else
		SCR_DrawPic(0, 0, SCREEN_WIDTH, float(int(y)), cls.consoleShader);
	const float red[4] = {1, 0, 0, 1};
	SCR_FillRect(0, float(int(y)), SCREEN_WIDTH, 2, red);

	re.SetColor(g_color_table[ColorRed]);
	int versionLength = int(strlen(CONSOLE_VERSION_TEXT));
	for (int x = 0; x < versionLength; x++)
		SCR_DrawSmallChar(cls.glConfig.vidWidth - (versionLength - x + 1) * SMALLCHAR_WIDTH, lines - SMALLCHAR_HEIGHT,
			CONSOLE_VERSION_TEXT[x]);

	con.vislines = lines;
	int rows = (lines - SMALLCHAR_HEIGHT) / SMALLCHAR_HEIGHT;
	// From the bottom up, the panel holds the version text, the input prompt and then the
	// scrollback, so text starts three character heights above the edge.
	int yy = lines - SMALLCHAR_HEIGHT * 3;

	// A row of carets marks a scrolled-back view and costs one row of text.
	if (con.display != con.current) {
		re.SetColor(g_color_table[ColorRed]);
		for (int x = 0; x < con.linewidth; x += 4)
			SCR_DrawSmallChar(int(con.xadjust + float((x + 1) * SMALLCHAR_WIDTH)), yy, '^');
		yy -= SMALLCHAR_HEIGHT;
		rows--;
	}

	int row = con.display;
	// An empty current line is passed over so that no blank row sits above the prompt.
	if (con.x == 0)
		row--;
	int currentColor = ColorWhite;
	re.SetColor(g_color_table[currentColor]);
	for (int i = 0; i < rows; i++, yy -= SMALLCHAR_HEIGHT, row--) {
		if (row < 0)
			break;
		if (con.current - row >= con.totallines)
			continue;
		Con_DrawRow(con.text + (row % con.totallines) * con.linewidth, con.xadjust, yy, &currentColor);
	}

	Con_DrawInput();
	re.SetColor(nullptr);
}

void Con_DrawConsole()
{
	Con_CheckResize();
	if (clc.state == StateDisconnected && !(Key_GetCatcher() & (CatcherUserInterface | CatcherClientGame))) {
		Con_DrawSolidConsole(1.0f);
		return;
	}
	if (con.displayFrac)
		Con_DrawSolidConsole(con.displayFrac);
	else if (clc.state == StateActive)
		Con_DrawNotify();
}

// [SECTION] commands ---------------------------------------------------------------

void Con_ToggleConsole_f()
{
	// With no connection and no other key catcher, the full-screen console is all there is to
	// show, so it cannot be toggled away.
	if (clc.state == StateDisconnected && Key_GetCatcher() == CatcherConsole)
		return;
	Field_Clear(&g_consoleField);
	g_consoleField.widthInChars = g_console_field_width;
	Con_ClearNotify();
	Key_SetCatcher(Key_GetCatcher() ^ CatcherConsole);
}

static void Con_ToggleMenu_f()
{
	// The release follows the press so that the key is not left held.
	CL_KeyEvent(K_ESCAPE, true, unsigned(Sys_Milliseconds()));
	CL_KeyEvent(K_ESCAPE, false, unsigned(Sys_Milliseconds()));
}

static void Con_StartChat(int team, int playerNum, int width)
{
	chat_playerNum = playerNum;
	chat_team = team;
	Field_Clear(&chatField);
	chatField.widthInChars = width;
	// The exclusive or makes a second chat command close an open prompt.
	Key_SetCatcher(Key_GetCatcher() ^ CatcherMessage);
}

static void Con_MessageMode_f()
{
	Con_StartChat(0, -1, 30);
}

static void Con_MessageMode2_f()
{
	// Five characters narrower than the 30 of plain chat, matching the longer label: 10 columns
	// against 5.
	Con_StartChat(1, -1, 25);
}

// Chat to the player a client-game entry names; nothing without a module.
static void Con_MessageModeTo(int entry)
{
	if (!cgvm)
		return;
	int target = VM_Call(cgvm, entry);
	// The cast turns a negative answer into a huge number, so one comparison rejects both "no
	// player" and numbers past the last client.
	if (unsigned(target) >= MAX_CLIENTS) {
		chat_playerNum = -1;
		return;
	}
	Con_StartChat(0, target, 30);
}

static void Con_MessageMode3_f()
{
	Con_MessageModeTo(CG_CROSSHAIR_PLAYER);
}

static void Con_MessageMode4_f()
{
	Con_MessageModeTo(CG_LAST_ATTACKER);
}

static void Con_Clear_f()
{
	// Blanks the cells but leaves con.current and con.x, so printing goes on at the same position.
	Con_BlankAll();
	Con_Bottom();
}

static void Con_Dump_f()
{
	if (Cmd_Argc() != 2) {
		Com_Printf("usage: condump <filename>\n");
		return;
	}
	char filename[MAX_QPATH];
	Dr_strncpyz(filename, Cmd_Argv(1), sizeof(filename));
	COM_DefaultExtension(filename, sizeof(filename), ".txt");
	FileHandle f = FS_FOpenFileWrite(filename);
	if (!f) {
		Com_Printf("ERROR: couldn't open %s.\n", filename);
		return;
	}
	Com_Printf("Dumped console text to %s.\n", filename);
	// Without this the line count could still be zero in the modulo below. The file is left empty.
	if (!con.initialized) {
		FS_FCloseFile(f);
		return;
	}

	// Begins at the oldest line and skips leading blank ones. If all are blank, l ends past
	// con.current and the second loop writes nothing.
	int l = con.current - con.totallines + 1;
	for (; l <= con.current; l++) {
		const uint16_t *line = con.text + ((l + con.totallines) % con.totallines) * con.linewidth;
		int x = 0;
		while (x < con.linewidth && (line[x] & 0xff) == ' ')
			x++;
		if (x != con.linewidth)
			break;
	}
	int bufferlen = con.linewidth + 2;
	char *buffer = static_cast<char *>(Hunk_AllocateTempMemory(bufferlen));
	for (; l <= con.current; l++) {
		const uint16_t *line = con.text + ((l + con.totallines) % con.totallines) * con.linewidth;
		for (int i = 0; i < con.linewidth; i++)
			buffer[i] = char(line[i] & 0xff);
		buffer[con.linewidth] = 0;
		for (int x = con.linewidth - 1; x >= 0 && buffer[x] == ' '; x--)
			buffer[x] = 0;
		size_t n = strlen(buffer);
		// The line feed replaces the terminator, so n + 1 bytes go out and a blank line becomes a
		// single '\n'. A full line of 78 gives n = 78, still inside the 80-byte buffer.
		buffer[n] = '\n';
		FS_Write(buffer, int(n + 1), f);
	}
	Hunk_FreeTempMemory(buffer);
	FS_FCloseFile(f);
}

static void Cmd_CompleteTxtName(char *, int argNum)
{
	if (argNum == 2)
		Field_CompleteFilename("", "txt", false, true);
}

// Con_Init and Con_Shutdown both walk this table, so a command added here is registered and
// removed alike.
static const struct {
	const char *name;
	CommandHandler handler;
} consoleCommands[] = {
	{"toggleconsole", Con_ToggleConsole_f}, {"togglemenu", Con_ToggleMenu_f},
	{"messagemode", Con_MessageMode_f}, {"messagemode2", Con_MessageMode2_f},
	{"messagemode3", Con_MessageMode3_f}, {"messagemode4", Con_MessageMode4_f},
	{"clear", Con_Clear_f}, {"condump", Con_Dump_f},
};

void Con_Init()
{
	con_notifytime = Cvar_Get("con_notifytime", "3", 0);
	scr_conspeed = Cvar_Get("scr_conspeed", "3", 0);
	Field_Clear(&g_consoleField);
	g_consoleField.widthInChars = g_console_field_width;
	// Clearing comes before CL_LoadConsoleHistory, as the other order would wipe any line it had
	// filled.
	for (EditField &line : historyEditLines) {
		Field_Clear(&line);
		line.widthInChars = g_console_field_width;
	}
	CL_LoadConsoleHistory();
	for (const auto &c : consoleCommands)
		Cmd_AddCommand(c.name, c.handler);
	Cmd_SetCommandCompletionFunc("condump", Cmd_CompleteTxtName);
}

void Con_Shutdown()
{
	for (const auto &c : consoleCommands)
		Cmd_RemoveCommand(c.name);
}
