// Client internals: the three records that hold all client state, the
// connection states, and what the client's files call of one another.
//
// cls lives as long as the client runs (CL_Init to the end of CL_Shutdown),
// clc as long as one connection (cleared at every disconnect), cl as long as
// one level (cleared at disconnect and when a gamestate arrives). All three
// are static storage, zero at start, defined in cl_main.cpp.
//
// Sections (search for "[SECTION]"):
//   LIMITS, RECORDS, MAIN (cl_main), NET_CHAN (cl_net_chan), PARSE (cl_parse),
//   INPUT (cl_input), INPUT DRIVER (amiga_input, sdl_input), KEYS (cl_keys), CONSOLE (cl_console), SCREEN (cl_scrn),
//   CGAME (cl_cgame), UI (cl_ui), CINEMATIC (cl_cin), AVI (cl_avi), CURL (cl_curl)
#pragma once

#include "client/client.h"
#include "net/net.h"
#include "renderer/renderer.h"

// [SECTION] LIMITS -------------------------------------------------------------

constexpr int PACKET_BACKUP = 32;              // snapshots and sent packets kept
constexpr int PACKET_MASK = PACKET_BACKUP - 1;
constexpr int CMD_BACKUP = 64;                 // user commands kept
constexpr int CMD_MASK = CMD_BACKUP - 1;
constexpr int MAX_RELIABLE_COMMANDS = 64;      // each way
constexpr int MAX_PARSE_ENTITIES = 8192;
constexpr int MAX_CONFIGSTRINGS = 1024;
constexpr int MAX_GAMESTATE_CHARS = 16000;
constexpr int MAX_MAP_AREA_BYTES = 32;
constexpr int MAX_OTHER_SERVERS = 128;
constexpr int MAX_GLOBAL_SERVERS = 4096;
constexpr int MAX_TIMEDEMO_DURATIONS = 4096;
constexpr int CS_SERVERINFO = 0;
constexpr int CS_SYSTEMINFO = 1;
constexpr int CS_PLAYERS = 544;
constexpr int PORT_UPDATE = 27951;
constexpr int RETRANSMIT_TIMEOUT = 3000;       // ms between connection requests
constexpr int DRKEY_SIZE = 2048;               // bytes of the identity file

// The identity file, in the home directory's root.
#define DRKEY_FILE "drkey"

// [SECTION] RECORDS ------------------------------------------------------------

enum ConnectionState : int32_t {
	StateUninitialized = 0,
	StateDisconnected = 1,   // not connected; the main menu shows
	StateConnecting = 3,     // sending "getchallenge"
	StateChallenging = 4,    // sending "connect"
	StateConnected = 5,      // net channel open, waiting for the gamestate
	StateLoading = 6,        // gamestate received, client-game module loading
	StatePrimed = 7,         // waiting for the first snapshot
	StateActive = 8,         // in the game
	StateCinematic = 9,      // a full-screen cinematic plays
};
static_assert(StateActive == COM_CONNECTION_ACTIVE, "the core's idea of in-game");

enum KeyCatcher : int32_t {
	CatcherConsole = 1,
	CatcherUserInterface = 2,
	CatcherMessage = 4,
	CatcherClientGame = 8,
};

enum ServerSource : int32_t { SourceLocal = 0, SourceMplayer = 1, SourceGlobal = 2, SourceFavorites = 3 };

// What the user-interface module's "set active menu" entry is asked to show.
enum MenuKind : int32_t { MenuNone = 0, MenuMain = 1, MenuInGame = 2 };

// One known server; its bytes are also a record of the server cache file.
struct ServerListEntry {
	NetAddress address;
	char hostName[32];
	char mapName[32];
	char game[32];
	int32_t netType;
	int32_t gameType;
	int32_t clients;
	int32_t maxClients;
	int32_t minPing;
	int32_t maxPing;
	int32_t ping;          // -1 not pinged, 0 waiting or lost, else ms
	int32_t visible;
	int32_t punkbuster;
	int32_t humanPlayers;
	int32_t needPassword;
};
static_assert(sizeof(ServerListEntry) == 172, "ServerListEntry is a file record");

struct GameState {
	int32_t stringOffsets[MAX_CONFIGSTRINGS];   // 0: unset (offset 0 is "")
	char stringData[MAX_GAMESTATE_CHARS];
	int32_t dataCount;
};

struct ClientSnapshot {
	int32_t valid;             // decoded completely
	int32_t snapFlags;
	int32_t serverTime;
	int32_t messageNum;        // sequence of the message it came in
	int32_t deltaNum;          // message it was delta-coded from, -1 none
	int32_t ping;              // 999 when no sent packet matches
	byte areaMask[MAX_MAP_AREA_BYTES];
	PlayerState playerState;
	int32_t entityCount;
	int32_t parseEntitiesNum;  // first entity in cl.parseEntities
	int32_t serverCommandNum;  // clc.serverCommandSequence when parsed
};

struct OutgoingPacket {
	int32_t commandNumber;     // cl.cmdNumber when sent
	int32_t packetServerTime;  // server time of the newest command in it
	int32_t packetRealTime;    // cls.realTime when sent
};

// One held button of the +name / -name commands.
struct ButtonState {
	int32_t down[2];     // the keys holding it; 0 free, -1 typed at the console
	int32_t downtime;    // event time of the press that made it active
	int32_t msec;        // held time not yet sampled
	int32_t active;
	int32_t wasPressed;  // until a user command samples it
};

struct ClientStatic {
	int32_t rendererStarted, soundStarted, soundRegistered, uiStarted, cgameStarted;
	int32_t frameCount;
	int32_t frameTime;         // this frame's ms
	int32_t realTime;          // sum of all frame ms; runs during a pause
	int32_t realFrameTime;     // this frame's ms before pause handling
	int32_t localServerCount;
	ServerListEntry localServers[MAX_OTHER_SERVERS];
	int32_t globalServerCount; // -1 while a fresh master reply is awaited
	ServerListEntry globalServers[MAX_GLOBAL_SERVERS];
	int32_t globalServerAddressCount;
	NetAddress globalServerAddresses[MAX_GLOBAL_SERVERS];
	int32_t favoriteServerCount;
	ServerListEntry favoriteServers[MAX_OTHER_SERVERS];
	int32_t pingUpdateSource;  // ServerSource
	NetAddress updateServer;
	char updateChallenge[MAX_STRING_CHARS];
	char updateInfoString[MAX_INFO_STRING];
	GlConfig glConfig;
	int32_t charSetShader, whiteShader, consoleShader;
};

struct ClientConnection {
	int32_t state;             // ConnectionState
	int32_t clientNumber;
	int32_t lastPacketSentTime;  // cls.realTime; -9999 forces a send
	int32_t lastPacketTime;      // cls.realTime of the last packet received
	char serverName[MAX_STRING_CHARS];
	NetAddress serverAddress;
	int32_t connectTime;         // of the last request; -99999 forces one
	int32_t connectPacketCount;
	char serverMessage[MAX_STRING_TOKENS];
	int32_t challenge;
	int32_t checksumFeed;
	// Outgoing reliable commands; command n lives in slot n AND 63.
	int32_t reliableSequence;
	int32_t reliableAcknowledge;
	char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
	int32_t serverMessageSequence;
	// Incoming reliable commands and how far the client game consumed them.
	int32_t serverCommandSequence;
	int32_t lastExecutedServerCommand;
	char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
	FileHandle download;
	char downloadTempName[MAX_OSPATH * 4];
	char downloadName[MAX_OSPATH * 4];
	int32_t curlUsed;
	int32_t curlDisconnected;
	char downloadUrl[MAX_OSPATH * 4];
	void *downloadCurl;          // the HTTP library's easy and multi handles
	void *downloadCurlMulti;
	int32_t serverAllowDownload;
	char serverDownloadUrl[MAX_OSPATH];
	int32_t downloadBlock;
	int32_t downloadCount;
	int32_t downloadSize;
	char downloadList[MAX_INFO_STRING];
	int32_t downloadRestart;
	char demoName[MAX_QPATH];
	int32_t demoRecordingHidden;
	int32_t demoRecording;
	int32_t demoPlaying;
	int32_t demoWaiting;         // recording waits for a non-delta snapshot
	int32_t firstDemoFrameSkipped;
	FileHandle demoFile;
	int32_t timeDemoFrames, timeDemoStart, timeDemoBaseTime, timeDemoLastFrame;
	int32_t timeDemoMinDuration, timeDemoMaxDuration;
	uint8_t timeDemoDurations[MAX_TIMEDEMO_DURATIONS];
	float aviVideoFrameRemainder;
	float aviSoundFrameRemainder;
	int32_t legacyProtocol;      // protocol 68: no check word, scrambled
	NetChannel netChannel;
};

struct ClientActive {
	int32_t timeoutCount;
	ClientSnapshot snap;
	int32_t serverTime, oldServerTime, oldFrameServerTime, serverTimeDelta;
	int32_t extrapolatedSnapshot, newSnapshots;
	GameState gameState;
	char mapName[MAX_QPATH];
	int32_t parseEntitiesNum;
	int32_t mouseDx[2], mouseDy[2];
	int32_t mouseIndex;
	int32_t joystickAxis[16];
	int32_t cgameUserCmdValue;
	float cgameSensitivity;
	UserCommand cmds[CMD_BACKUP];
	int32_t cmdNumber;
	OutgoingPacket outPackets[PACKET_BACKUP];
	vec3_t viewAngles;
	int32_t serverId;
	ClientSnapshot snapshots[PACKET_BACKUP];
	EntityState entityBaselines[MAX_GENTITIES];
	EntityState parseEntities[MAX_PARSE_ENTITIES];
};

extern ClientStatic cls;
extern ClientConnection clc;
extern ClientActive cl;
extern RendererExports re;

// [SECTION] MAIN (cl_main.cpp) ------------------------------------------------

extern char cl_oldGame[MAX_QPATH];
extern bool cl_oldGameSet;
extern bool noGameRestart;
extern bool cl_connectedToPureServer;
extern bool cl_connectedToCheatServer;
extern char cl_reconnectArgs[MAX_STRING_CHARS];

extern cvar_t *cl_noprint, *cl_motd, *cl_timeout, *cl_timeNudge, *cl_shownet, *cl_showSend,
	*cl_showTimeDelta, *cl_freezeDemo, *rconPassword, *activeAction, *cl_timedemo, *cl_timedemoLog,
	*cl_autoRecordDemo, *cl_aviFrameRate, *cl_aviMotionJpeg, *cl_forceavidemo, *rconAddress,
	*cl_yawspeed, *cl_pitchspeed, *cl_anglespeedkey, *cl_maxpackets, *cl_packetdup, *cl_run,
	*cl_sensitivity, *cl_mouseAccel, *cl_freelook, *cl_mouseAccelStyle, *cl_mouseAccelOffset,
	*cl_showMouseRate, *cl_allowDownload, *cl_conXOffset, *cl_inGameVideo,
	*cl_serverStatusResendTime, *m_pitch, *m_yaw, *m_forward, *m_side, *m_filter, *j_pitch, *j_yaw,
	*j_forward, *j_side, *j_up, *j_pitch_axis, *j_yaw_axis, *j_forward_axis, *j_side_axis,
	*j_up_axis, *cl_motdString, *cl_maxPing, *cl_lanForcePackets, *cl_guidServerUniq,
	*cl_consoleKeys, *cl_guid, *cl_motdServer;

void CL_ClearState();
void CL_Disconnect_f();
void CL_ClearMemory(bool shutdownRef);
void CL_InitRef();
void CL_ShutdownRef();
void CL_InitRenderer();
bool CL_CheckPaused();
void CL_CheckUserinfo();
void CL_CheckTimeout();
void CL_Snd_Shutdown();
void CL_Vid_Restart_f();
void CL_Snd_Restart_f();
void CL_RefPrintf(int printLevel, const char *fmt, ...) KVJW_PRINTF(2, 3);
void *CL_RefMalloc(int size);
int CL_ScaledMilliseconds();
// The identity file: made when missing or of the wrong size, and cl_guid
// from it (empty when there is none).
void CL_GenerateDrKey();
void CL_UpdateGUID(const char *prefix, int prefixLength);
// The name "record" is given by automatic demo recording.
void CL_AutoRecordDemoName(char *out, int size, const CalendarTime &now, const char *serverName,
	const char *mapName);

// Demos: "record", "stoprecord" (also the automatic stops), "demo" and its
// completion; appending a server message (from byte headerBytes on) to the
// recording; reading the next stored message into the parser.
void CL_Record_f();
void CL_StopRecord_f();
void CL_PlayDemo_f();
void CL_CompleteDemoName(char *args, int argNum);
void CL_WriteDemoMessage(msg_t *msg, int headerBytes);
void CL_ReadDemoMessage();
void CL_DemoCompleted();
void CL_NextDemo();
// "demo%i%i%i%i" of the digits of number; outside 0..9999 the name of 9999.
void CL_DemoFilename(int number, char *fileName, int fileNameSize);
// Finds "demos/<name>.dm_<protocol>" among the protocols that play; the
// protocol, or -1 with no file open. path holds the last one tried.
int CL_WalkDemoExt(const char *name, char *path, int pathSize, FileHandle *f);
// The timedemo statistics line of the frames measured in `time` ms.
void CL_TimedemoLine(char *line, int size, int time);
// Where the identity file and challenges take their bytes; a test may put
// a failing source here.
extern bool (*cl_randomSource)(byte *buffer, int length);
// Milliseconds of one captured video frame at frameRate x timescale; the
// fraction carries over in *remainder.
int CL_AviFrameMsec(float frameRate, float timescale, float *remainder);

// The handshake and connectionless packets.
void CL_CheckForResend();
void CL_AddReliableCommand(const char *cmd, bool isDisconnectCmd);
void CL_ConnectionlessPacket(const NetAddress &from, msg_t *msg);
void CL_RequestMotd();
void CL_MotdPacket(const NetAddress &from);
int CL_DrawChallenge();
// Whether a reply that puts text on screen or is echoed comes from a host
// the client talks to: the server being connected to or the rcon target.
bool CL_IsTrustedSource(const NetAddress &from);

// [SECTION] NET_CHAN (cl_net_chan.cpp) ----------------------------------------

void CL_Netchan_Transmit(NetChannel *chan, msg_t *msg);
bool CL_Netchan_Process(NetChannel *chan, msg_t *msg);
// The legacy protocol's key stream over text, XORed into data[start..end).
void CL_ScrambleBytes(byte *data, int start, int end, const char *text, int key);

// [SECTION] PARSE (cl_parse.cpp) ----------------------------------------------

void CL_ParseServerMessage(msg_t *msg);
// Applies configuration string 1 (the server's system information).
void CL_SystemInfoChanged();
// Marks the stored snapshots after previousMessageNum and before messageNum
// invalid, at most the 31 before messageNum.
void CL_InvalidateSnapshotsBetween(int previousMessageNum, int messageNum);
// The bits of cl_allowDownload (client) and sv_allowDownload (server).
enum DownloadFlags : int32_t {
	DLF_ENABLE = 1,         // downloads at all (client)
	DLF_NO_REDIRECT = 2,    // no HTTP
	DLF_NO_UDP = 4,         // none over the game connection
	DLF_NO_DISCONNECT = 8,  // (server) the client stays connected during HTTP
};
void CL_InitDownloads();
void CL_NextDownload();
void CL_BeginDownload(const char *localName, const char *remoteName);
void CL_DownloadsComplete();
// The finished ".tmp" file becomes clc.downloadName when its checksum is
// one the server references; otherwise it is removed and the drop error
// names it.
void CL_AcceptDownload();
// The file being downloaded, if any, is closed and its ".tmp" removed: a
// later attempt starts from nothing, so a partial file is of no use.
void CL_AbandonDownload();

// [SECTION] INPUT (cl_input.cpp) ----------------------------------------------

void CL_InitInput();
void CL_ShutdownInput();
void CL_SendCmd();
void CL_WritePacket();
bool CL_ReadyToSendPacket();
void CL_CreateNewCommands();
UserCommand CL_CreateCmd();
float CL_KeyState(ButtonState *key);
extern ButtonState in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_moveleft, in_moveright,
	in_strafe, in_speed, in_up, in_down;
extern ButtonState in_buttons[16];
extern bool in_mlooking;
extern unsigned frame_msec;
extern int old_com_frameTime;

// [SECTION] INPUT DRIVER (amiga_input.cpp, sdl_input.cpp) ----------------------

// Raw key code (0x00-0x7F) to key number; 0 for none.
extern const uint8_t scantokey[128];
extern int mouse_avail;   // in_mouse was not 0 at the last IN_Init
extern int mouse_active;  // motion becomes mouse events
void IN_ActivateMouse();
void IN_DeactivateMouse();
void IN_ProcessEvents();
// Whether the driver holds the window's pointer grab now.
bool IN_PointerGrabbed();

// [SECTION] KEYS (cl_keys.cpp) ------------------------------------------------

// Key numbers: printable keys are their ASCII codes (letters lower case).
enum KeyNumber : int32_t {
	K_TAB = 9, K_ENTER = 13, K_ESCAPE = 27, K_SPACE = 32, K_BACKSPACE = 127,
	K_UPARROW = 132, K_DOWNARROW = 133, K_LEFTARROW = 134, K_RIGHTARROW = 135,
	K_ALT = 136, K_CTRL = 137, K_SHIFT = 138, K_INS = 139, K_DEL = 140, K_PGDN = 141, K_PGUP = 142,
	K_HOME = 143, K_END = 144, K_F1 = 145, K_F10 = 154, K_F11 = 155,
	K_KP_UPARROW = 161, K_KP_LEFTARROW = 163, K_KP_5 = 164, K_KP_RIGHTARROW = 165, K_KP_DOWNARROW = 167,
	K_KP_ENTER = 169, K_KP_INS = 170, K_KP_DEL = 171, K_KP_MINUS = 173,
	K_MOUSE1 = 178, K_MOUSE2 = 179, K_MOUSE3 = 180, K_MOUSE4 = 181, K_MOUSE5 = 182,
	K_MWHEELDOWN = 183, K_MWHEELUP = 184,
	K_CONSOLE = 340,   // the key left of '1'; no name, not bindable
	MAX_KEYS = 341,
	K_CHAR_FLAG = 1024,  // a character, not a key, in a module's key event
};

struct KeyState {
	int32_t down;
	int32_t repeats;  // down events since the press
	char *binding;    // zone copy, none when never bound
};
extern KeyState keys[MAX_KEYS];
// How many keys are held now.
extern int anykeydown;

int Key_GetCatcher();
void Key_SetCatcher(int catcher);
void Key_ClearStates();
bool Key_IsDown(int keynum);
int Key_StringToKeynum(const char *str);
const char *Key_KeynumToString(int keynum);
void Key_SetBinding(int keynum, const char *binding);
const char *Key_GetBinding(int keynum);
int Key_GetKey(const char *binding);
int Key_NameCount();
void CL_ParseBinding(int key, bool down, unsigned time);

// The two input lines, their editing and drawing.
constexpr int SMALLCHAR_WIDTH = 8;
constexpr int SMALLCHAR_HEIGHT = 16;
constexpr int BIGCHAR_WIDTH = 16;
constexpr int BIGCHAR_HEIGHT = 16;
extern EditField chatField;
extern int chat_team;
extern int chat_playerNum;
extern int key_overstrikeMode;
bool Key_GetOverstrikeMode();
void Key_SetOverstrikeMode(bool state);
void Field_CharEvent(EditField *edit, int ch);
void Field_KeyDownEvent(EditField *edit, int key);
void Field_Paste(EditField *edit);
void Field_VariableSizeDraw(EditField *edit, int x, int y, int width, int size, bool showCursor, bool noColorEscape);
void Field_Draw(EditField *edit, int x, int y, int width, bool showCursor, bool noColorEscape);
void Field_BigDraw(EditField *edit, int x, int y, int width, bool showCursor, bool noColorEscape);
void Console_Key(int key);
void Message_Key(int key);

// The console history: 32 lines, kept in "jwhistory" of the home game
// directory (at most 1023 characters).
constexpr int COMMAND_HISTORY = 32;
constexpr int MAX_CONSOLE_SAVE_BUFFER = 1024;
extern EditField historyEditLines[COMMAND_HISTORY];
extern int nextHistoryLine;
extern int historyLine;
void CL_LoadConsoleHistory();
void CL_SaveConsoleHistory();
// Fills the history from the text of a history file; false (history
// unchanged) for a text of 1024 bytes or more.
bool CL_ParseConsoleHistory(const char *data, int size);

// [SECTION] CONSOLE (cl_console.cpp) ------------------------------------------

constexpr int CON_TEXTSIZE = 32768;
constexpr int NUM_CON_TIMES = 4;
constexpr int PM_INTERMISSION = 5;
constexpr int MAX_CLIENTS = 64;

// The console's text ring and panel. A cell is the character in bits 0-7
// and the colour index in bits 8-15; line n lives in row n mod totallines.
struct ConsoleState {
	int32_t initialized;
	uint16_t text[CON_TEXTSIZE];
	int32_t current;      // line receiving text
	int32_t x;            // next column of it
	int32_t display;      // line at the bottom of the panel
	int32_t linewidth;
	int32_t totallines;
	float xadjust;
	float displayFrac;    // panel height as a fraction of the screen
	float finalFrac;      // the height it moves toward
	int32_t vislines;     // real pixels of the panel drawn last
	int32_t times[NUM_CON_TIMES];  // realTime each notify line was completed
	float color[4];
};
extern ConsoleState con;

void Con_Init();
void Con_Shutdown();
void Con_Close();
void Con_RunConsole();
void Con_ToggleConsole_f();
void Con_ClearNotify();
void Con_CheckResize();
void Con_Linefeed(bool skipNotify);
void Con_PageUp();
void Con_PageDown();
void Con_Top();
void Con_Bottom();
void Con_DrawConsole();
void Con_DrawSolidConsole(float frac);
void Con_DrawNotify();
void Con_DrawInput();
extern int g_console_field_width;
extern EditField g_consoleField;

// [SECTION] SCREEN (cl_scrn.cpp) ----------------------------------------------

constexpr int SCREEN_WIDTH = 640;   // the virtual screen
constexpr int SCREEN_HEIGHT = 480;
enum ColorIndex : int32_t {
	ColorBlack = 0, ColorRed, ColorGreen, ColorYellow, ColorBlue, ColorCyan, ColorMagenta, ColorWhite,
};
extern const float g_color_table[8][4];

void SCR_Init();
void SCR_UpdateScreen();
void SCR_DrawScreenField(int stereoFrame);
void SCR_DebugGraph(float value);
void SCR_DrawDebugGraph();
// The bar of one graph value (a height below 1 counts as 1).
int SCR_GraphBarHeight(float value, int scale, int shift, int height);
void SCR_DrawDemoRecording();
void SCR_AdjustFrom640(float *x, float *y, float *w, float *h);
void SCR_FillRect(float x, float y, float width, float height, const float *color);
void SCR_DrawPic(float x, float y, float width, float height, qhandle_t hShader);
void SCR_DrawNamedPic(float x, float y, float width, float height, const char *picname);
void SCR_DrawSmallChar(int x, int y, int ch);
void SCR_DrawSmallStringExt(int x, int y, const char *string, const float *setColor, bool forceColor, bool noColorEscape);
void SCR_DrawStringExt(int x, int y, float size, const char *string, const float *setColor, bool forceColor,
	bool noColorEscape);
void SCR_DrawBigString(int x, int y, const char *s, float alpha, bool noColorEscape);
void SCR_DrawBigStringColor(int x, int y, const char *s, const float *color, bool noColorEscape);
int SCR_GetBigStringWidth(const char *str);

// [SECTION] CGAME (cl_cgame.cpp) ----------------------------------------------

// The client-game module's entry points.
enum ClientGameExport : int32_t {
	CG_INIT = 0,
	CG_SHUTDOWN = 1,
	CG_CONSOLE_COMMAND = 2,
	CG_DRAW_ACTIVE_FRAME = 3,
	CG_CROSSHAIR_PLAYER = 4,
	CG_LAST_ATTACKER = 5,
	CG_KEY_EVENT = 6,
	CG_MOUSE_EVENT = 7,
	CG_EVENT_HANDLING = 8,
};

void CL_InitCGame();
void CL_SetCGameTime();
void CL_AdjustTimeDelta();
void CL_FirstSnapshot();
void CL_SendPureChecksums();
// The server forgets which archives the modules came from ("vdr").
void CL_ResetPureClientAtServer();
void CL_CGameRendering(int stereo);
// The module's system-call handler: word 0 the call number, then its arguments.
int32_t CL_CgameSystemCalls(int32_t *args);
// What the module reads of the client. CL_GetSnapshot fills the module's
// 53772-byte snapshot record.
bool CL_GetSnapshot(int snapshotNumber, byte *dest);
bool CL_GetServerCommand(int serverCommandNumber);
bool CL_GetUserCmd(int cmdNumber, UserCommand *ucmd);
void CL_ConfigstringModified();
extern struct vm_t *cgvm;
// The renderer system calls, by the client game's numbers (36-48, 57, 59,
// 73, 79, 85-88): the user interface's own go through them too.
int32_t CL_RendererSystemCall(int32_t *args);
// The bot library's script reader by handle for both modules: op 0 add a
// define, 1 load a source, 2 free it, 3 read a token (1040-byte record), 4
// the source's file name (64 bytes) and line; the arguments from word 1.
int32_t CL_ScriptReaderCall(int op, int32_t *args);

// [SECTION] UI (cl_ui.cpp) ----------------------------------------------------

// The user-interface module's entry points.
enum UserInterfaceExport : int32_t {
	UI_GETAPIVERSION = 0,
	UI_INIT = 1,
	UI_SHUTDOWN = 2,
	UI_KEY_EVENT = 3,
	UI_MOUSE_EVENT = 4,
	UI_REFRESH = 5,
	UI_IS_FULLSCREEN = 6,
	UI_SET_ACTIVE_MENU = 7,
	UI_CONSOLE_COMMAND = 8,
	UI_DRAW_CONNECT_SCREEN = 9,
	UI_HASUNIQUECDKEY = 10,
};

void CL_InitUI();
int32_t CL_UISystemCalls(int32_t *args);
extern struct vm_t *uivm;

// The server browser: lists, pings, the cache file and status queries.
void CL_LocalServers_f();
void CL_GlobalServers_f();
void CL_Ping_f();
void CL_ServerStatus_f();
// Prints the console's pings and status requests that went unanswered too
// long; once a frame.
void CL_CheckConsoleQueries();
void CL_ServerInfoPacket(const NetAddress &from, msg_t *msg);
void CL_ServerStatusResponse(const NetAddress &from, msg_t *msg);
// A master's list; taken only from a master the last request went to.
void CL_ServersResponsePacket(const NetAddress *from, msg_t *msg, bool extended);
void CL_ForgetMasterRequests();
ServerListEntry *LAN_GetServerPtr(int source, int n);
void CL_InitServerInfo(ServerListEntry *server, const NetAddress *address);
void CL_SetServerInfoByAddress(const NetAddress &from, const char *info, int ping);
bool CL_UpdateVisiblePings_f(int source);
int CL_GetPingQueueCount();
void CL_ClearPing(int n);
void CL_GetPing(int n, char *buf, int buflen, int *pingtime);
void CL_GetPingInfo(int n, char *buf, int buflen);
void LAN_SaveServersToCache();
void LAN_LoadCachedServers();
int CL_ServerStatus(const char *serverAddress, char *serverStatusString, int maxLen);
// The user-interface entry that sets the active menu (nothing while no
// module is loaded).
void UI_SetActiveMenu(MenuKind menu);

// [SECTION] CINEMATIC (cl_cin.cpp) --------------------------------------------

// Status of a handle, and what the run and stop calls answer (the modules
// see these numbers).
enum CinematicStatus : int32_t {
	CinematicIdle = 0,
	CinematicPlaying = 1,
	CinematicEnded = 2,
	CinematicLooped = 5,
};
// What CIN_PlayCinematic is asked for (the modules and the renderer pass
// these numbers; surface videos come with 26).
enum CinematicFlags : int32_t {
	CinematicSystem = 1,   // drives the connection state
	CinematicLoop = 2,
	CinematicHold = 4,     // stays on the last frame
	CinematicSilent = 8,
	CinematicSurface = 16, // a video on a renderer surface
};

// The full-screen cinematic of the "cinematic" command: run each frame,
// drawn in the cinematic state's branch of the screen, stopped at
// disconnect.
void SCR_RunCinematic();
void SCR_DrawCinematic();
void SCR_StopCinematic();
void CL_PlayCinematic_f();
// The 16 handles: a name under video/ (unless it holds a slash) in a
// rectangle of the 640 x 480 screen; -1 when it cannot play.
int CIN_PlayCinematic(const char *name, int x, int y, int w, int h, int flags);
int CIN_RunCinematic(int handle);
int CIN_StopCinematic(int handle);
void CIN_SetExtents(int handle, int x, int y, int w, int h);
void CIN_SetLooping(int handle, bool loop);
void CIN_DrawCinematic(int handle);
void CIN_UploadCinematic(int handle);
// The handle's frame averaged or sampled to 256 x 256 RGBA pixels.
void CIN_ResampleCinematic(int handle, byte *out);
// The last decoded frame of a handle (RGBA rows) and the frames decoded;
// 0 when there is none. The status of a handle that is taken, else -1.
int CIN_HandleFrame(int handle, const byte **pixels, int *width, int *height);
int CIN_HandleStatus(int handle);
// The clock cinematics are paced by (CL_ScaledMilliseconds); a test may
// put its own here.
extern int (*cin_milliseconds)();
// The decoder's pieces, also for the tests: the colour tables and square
// table; one colour; the DPCM family (code bytes in, samples out, count,
// signed output, the chunk's argument) answering the samples written.
void ROQ_SetupTables();
void ROQ_YuvToRgba(int y, int u, int v, byte *out);
int RllDecodeMonoToMono(const byte *from, int16_t *to, unsigned size, bool signedOutput, unsigned short flag);
int RllDecodeMonoToStereo(const byte *from, int16_t *to, unsigned size, bool signedOutput, unsigned short flag);
int RllDecodeStereoToStereo(const byte *from, int16_t *to, unsigned size, bool signedOutput, unsigned short flag);
int RllDecodeStereoToMono(const byte *from, int16_t *to, unsigned size, bool signedOutput, unsigned short flag);

// [SECTION] AVI (cl_avi.cpp) --------------------------------------------------

bool CL_VideoRecording();
void CL_TakeVideoFrame();
// Finishes the file (index, final header) and frees the capture's buffers;
// false when none was open or its index was lost.
bool CL_CloseAVI();
// The same, keeping the audio collection for a continuation file.
bool CL_FinishAVI();
bool CL_OpenAVIForWriting(const char *filename);
void CL_WriteAVIVideoFrame(const byte *buffer, int size);
void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size);
void CL_WriteAVIHeader();
// The size at which a capture goes on in a new file (2147483647; tests
// lower it).
extern int64_t cl_aviMaxFileSize;
// Where the capture learns the sound device's format (S_DeviceFormat;
// tests put in formats of their own).
extern void (*cl_aviAudioFormat)(int *rate, int *channels, int *bits);

// [SECTION] CURL (cl_curl.cpp) ------------------------------------------------

// Whether HTTP downloads are built in; an HTTP download of the URL into
// localName (under the home directory); its once-a-frame step; the
// handles' release (Shutdown is Cleanup).
bool CL_cURL_Init();
void CL_cURL_BeginDownload(const char *localName, const char *remoteURL);
void CL_cURL_PerformDownload();
void CL_cURL_Cleanup();
void CL_cURL_Shutdown();
// libcurl's callbacks: the body into the file handle given as the stream
// (answers the bytes written: fewer fail the transfer) and the progress.
size_t CL_cURL_CallbackWrite(void *buffer, size_t size, size_t nmemb, void *stream);
int CL_cURL_CallbackProgress(void *client, double dltotal, double dlnow, double ultotal, double ulnow);
