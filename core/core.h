// Engine core: the one public interface of the core library.
//
// Start-up and the frame loop, errors and printing, zone and hunk memory,
// commands and the command buffer, console variables, string, parser,
// info-string, byte-order and vector helpers, checksums, the DEFLATE decoder,
// the file system, and the platform layer. Everything runs on the main
// thread; only the signal handler enters asynchronously.
//
// Sections (search for "[SECTION]"):
//   BASICS, LIMITS, SHARED (dr_shared), MATH (dr_math), COMMON (common),
//   MEMORY (common), CMD (cmd), CVAR (cvar), FILES (files), CHECKSUMS (md4, md5),
//   PUFF (puff), SYS (sys_main, sys_unix), CONSOLE (con_tty, con_log)
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <csetjmp>

// [SECTION] BASICS ------------------------------------------------------------

#define KVJW_VERSION "kvjw 1.36"
#define KVJW_PLATFORM "amigaos4-ppc"
#define KVJW_BUILD_DATE "Dec  5 2016"
#define BASEGAME "basejw"

#if defined(__GNUC__)
#define KVJW_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#define KVJW_NORETURN __attribute__((noreturn))
#else
#define KVJW_PRINTF(fmt, args)
#define KVJW_NORETURN
#endif

typedef float vec_t;
typedef vec_t vec2_t[2];
typedef vec_t vec3_t[3];
typedef vec_t vec4_t[4];
typedef unsigned char byte;
typedef int32_t FileHandle;

// [SECTION] LIMITS ------------------------------------------------------------

constexpr int MAX_STRING_CHARS = 1024;   // longest text of a command or variable
constexpr int MAX_STRING_TOKENS = 1024;  // most tokens in one command line
constexpr int MAX_TOKEN_CHARS = 1024;    // longest parser token
constexpr int MAX_INFO_STRING = 1024;
constexpr int BIG_INFO_STRING = 8192;
constexpr int MAX_QPATH = 64;            // game paths
constexpr int MAX_OSPATH = 256;          // paths on disk
constexpr int MAX_CVAR_VALUE_STRING = 256;
constexpr int MAXPRINTMSG = 4096;

// [SECTION] SHARED (dr_shared.cpp) --------------------------------------------
// Bounded strings, colour codes, the text parser, info strings, byte order.

// Colour codes: a caret followed by a letter or digit.
#define Q_COLOR_ESCAPE '^'
bool Dr_IsColorString(const char *p);
int Dr_PrintStrlen(const char *string);
char *Dr_CleanStr(char *string);

void Dr_strncpyz(char *dest, const char *src, int destsize);
void Dr_strcat(char *dest, int size, const char *src);
int Dr_stricmp(const char *s1, const char *s2);
int Dr_stricmpn(const char *s1, const char *s2, int n);
int Dr_strncmp(const char *s1, const char *s2, int n);
char *Dr_strlwr(char *s1);
char *Dr_strupr(char *s1);
bool Dr_isintegral(float f);
int Com_sprintf(char *dest, int size, const char *fmt, ...) KVJW_PRINTF(3, 4);
char *va(const char *format, ...) KVJW_PRINTF(1, 2);

// Byte order. The engine's own formats are little-endian; network fields
// big-endian. These work on either kind of host.
int16_t LittleShort(int16_t l);
int32_t LittleLong(int32_t l);
float LittleFloat(float l);
int16_t BigShort(int16_t l);
int32_t BigLong(int32_t l);
float BigFloat(float l);
// Explicit readers and writers over byte arrays (no struct casting).
uint16_t Com_ReadLE16(const void *p);
uint32_t Com_ReadLE32(const void *p);
uint32_t Com_ReadBE32(const void *p);
void Com_WriteLE32(void *p, uint32_t v);
void Com_WriteBE32(void *p, uint32_t v);

// Text parser.
void COM_BeginParseSession(const char *name);
int COM_GetCurrentParseLine();
char *COM_Parse(const char **data_p);
char *COM_ParseExt(const char **data_p, bool allowLineBreaks);
int COM_Compress(char *data_p);
void COM_ParseError(const char *format, ...) KVJW_PRINTF(1, 2);
void COM_ParseWarning(const char *format, ...) KVJW_PRINTF(1, 2);
void SkipRestOfLine(const char **data);
bool SkipBracedSection(const char **program, int depth);
void COM_MatchToken(const char **buf_p, const char *match);
void Parse1DMatrix(const char **buf_p, int x, float *m);
void Parse2DMatrix(const char **buf_p, int y, int x, float *m);
void Parse3DMatrix(const char **buf_p, int z, int y, int x, float *m);
const char *Com_SkipTokens(const char *s, int numTokens, const char *sep);

// Info strings: "\key\value\key\value". The 1024 form puts new pairs in
// front; the 8192 ("Big") form appends.
const char *Info_ValueForKey(const char *s, const char *key);
void Info_NextPair(const char **s, char *key, char *value);
void Info_RemoveKey(char *s, const char *key);
void Info_RemoveKey_Big(char *s, const char *key);
bool Info_SetValueForKey(char *s, const char *key, const char *value);
bool Info_SetValueForKey_Big(char *s, const char *key, const char *value);
bool Info_Validate(const char *s);
void Info_Print(const char *s);

// [SECTION] MATH (dr_math.cpp) ------------------------------------------------

// [SECTION] COMMON (common.cpp) -----------------------------------------------
// Start-up, frame loop, errors and printing, event queue.

enum ErrorLevel : int32_t {
	ErrorFatal = 0,
	ErrorDrop = 1,
	ErrorServerDisconnect = 2,
	ErrorDisconnect = 3,
};

void Com_Printf(const char *fmt, ...) KVJW_PRINTF(1, 2);
void Com_DPrintf(const char *fmt, ...) KVJW_PRINTF(1, 2);
void Com_Error(int level, const char *fmt, ...) KVJW_PRINTF(2, 3) KVJW_NORETURN;
typedef void (*RedirectFlush)(const char *text);
void Com_BeginRedirect(char *buffer, int buffersize, RedirectFlush flush);
void Com_EndRedirect();

void Com_Init(char *commandLine);
void Com_Frame();
void Com_Shutdown();
void Com_Quit_f();
void Com_GameRestart(int checksumFeed, bool disconnect);
void Com_WriteConfiguration();
void Com_WriteConfigToFile(const char *filename);
void Com_ExecuteCfg();
bool Com_SafeMode();
void Com_StartupVariable(const char *match);
void Com_ParseCommandLine(char *commandLine);
bool Com_AddStartupCommands();
int Com_ModifyMsec(int msec);
int Com_TimeVal(int minMsec);
int Com_FrameMsecLimit();   // minimum frame time of this frame (with the bias)
int Com_Milliseconds();
int Com_EventLoop();
void Com_RandomBytes(byte *buffer, int length);
void Com_ReadFromPipe();
void Com_RunAndTimeServerPacket(const struct NetAddress &from, struct msg_t *msg);
int Com_JournalMode();              // 0 off, 1 recording, 2 replaying
FileHandle Com_JournalDataFile();   // the data file while journaling, else 0
int Com_NumConsoleLines();
const char *Com_ConsoleLine(int i);
int Com_RealTime(struct CalendarTime *qtime);

// One calendar record as the game modules see it: nine int32 in this order.
struct CalendarTime {
	int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};

// Event queue.
enum SysEventType : int32_t {
	SE_NONE = 0,    // evTime is still valid
	SE_KEY,         // evValue is a key code, evValue2 is the down flag
	SE_CHAR,        // evValue is an ASCII char
	SE_MOUSE,       // evValue and evValue2 are relative signed x / y moves
	SE_JOYSTICK_AXIS, // evValue is an axis number and evValue2 is the current state
	SE_CONSOLE,     // evPtr is a char*
};
struct SysEvent {
	int32_t evTime;
	SysEventType evType;
	int32_t evValue, evValue2;
	int32_t evPtrLength;  // bytes of data pointed to by evPtr, for journaling
	void *evPtr;          // a zone block; freed by the event loop
};
void Com_QueueEvent(int time, SysEventType type, int value, int value2, int ptrLength, void *ptr);

extern jmp_buf abortframe;
extern bool com_fullyInitialized;
extern bool com_gameRestarting;
extern bool com_errorEntered;
extern int com_frameTime;
extern int com_frameNumber;
extern int time_game, time_frontend, time_backend;
extern int c_traces, c_brush_traces, c_patch_traces, c_pointcontents;
extern char com_errorMessage[MAXPRINTMSG];
extern struct ConsoleVariable *com_dedicated, *com_developer, *com_sv_running, *com_cl_running,
	*com_timescale, *com_fixedtime, *com_cameraMode, *com_maxfps, *com_busyWait, *com_speeds,
	*com_showtrace, *com_timedemo, *com_buildScript, *com_ansiColor, *com_basegame, *com_standalone,
	*com_logfile, *com_altivec, *com_unfocused, *com_minimized, *com_maxfpsUnfocused,
	*com_maxfpsMinimized, *com_pipefile, *com_introplayed, *com_homepath;

// [SECTION] MEMORY (common.cpp) -----------------------------------------------
// Zone (tagged first-fit heap) and hunk (two-ended stack).

enum MemoryTag : int32_t {
	TAG_FREE = 0,
	TAG_GENERAL = 1,
	TAG_BOTLIB = 2,
	TAG_RENDERER = 3,
	TAG_SMALL = 4,
	TAG_STATIC = 5,
};
enum HunkPreference : int32_t { h_high = 0, h_low = 1, h_dontcare = 2 };

struct MemoryZone;
void *Z_TagMalloc(int size, int tag);
void *Z_Malloc(int size);
void *S_Malloc(int size);
void Z_Free(void *ptr);
void Z_FreeTags(int tag);
int Z_AvailableMemory();
int Z_AvailableZoneMemory(const MemoryZone *zone);
void Z_CheckHeap();
char *CopyString(const char *in);
void Com_TouchMemory();

void *Hunk_Alloc(int size, HunkPreference preference);
void *Hunk_AllocateTempMemory(int size);
void Hunk_FreeTempMemory(void *buf);
void Hunk_ClearTempMemory();
int Hunk_MemoryRemaining();
void Hunk_SetMark();
void Hunk_ClearToMark();
bool Hunk_CheckMark();
void Hunk_Clear();
bool Hunk_Initialized();

void Com_InitSmallZoneMemory();
void Com_InitZoneMemory();
void Com_InitHunkMemory();
void Com_Meminfo_f();

// [SECTION] CMD (cmd.cpp) -----------------------------------------------------
// Command buffer, tokenizer and command registry.

enum CbufExecWhen : int32_t { EXEC_NOW = 0, EXEC_INSERT = 1, EXEC_APPEND = 2 };
typedef void (*CommandHandler)();
typedef void (*ArgumentCompleter)(char *args, int argNum);
typedef void (*MatchCallback)(const char *s);

void Cbuf_Init();
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
void Cbuf_ExecuteText(int exec_when, const char *text);
void Cbuf_Execute();

void Cmd_Init();
void Cmd_AddCommand(const char *cmd_name, CommandHandler function);
void Cmd_RemoveCommand(const char *cmd_name);
void Cmd_RemoveCommandSafe(const char *cmd_name);
void Cmd_SetCommandCompletionFunc(const char *command, ArgumentCompleter complete);
void Cmd_CommandCompletion(MatchCallback callback);
void Cmd_CompleteArgument(const char *command, char *args, int argNum);
void Cmd_CompleteCfgName(char *args, int argNum);
int Cmd_Argc();
const char *Cmd_Argv(int arg);
void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength);
const char *Cmd_Args();
const char *Cmd_ArgsFrom(int arg);
void Cmd_ArgsBuffer(char *buffer, int bufferLength);
const char *Cmd_Cmd();
void Cmd_Args_Sanitize();
void Cmd_TokenizeString(const char *text);
void Cmd_TokenizeStringIgnoreQuotes(const char *text);
void Cmd_ExecuteString(const char *text);

// [SECTION] CVAR (cvar.cpp) ---------------------------------------------------

enum CvarFlags : int32_t {
	CVAR_ARCHIVE = 0x0001,
	CVAR_USERINFO = 0x0002,
	CVAR_SERVERINFO = 0x0004,
	CVAR_SYSTEMINFO = 0x0008,
	CVAR_INIT = 0x0010,
	CVAR_LATCH = 0x0020,
	CVAR_ROM = 0x0040,
	CVAR_USER_CREATED = 0x0080,
	CVAR_TEMP = 0x0100,
	CVAR_CHEAT = 0x0200,
	CVAR_NORESTART = 0x0400,
	CVAR_SERVER_CREATED = 0x0800,
	CVAR_VM_CREATED = 0x1000,
	CVAR_PROTECTED = 0x2000,
	CVAR_MODIFIED = 0x40000000,
	CVAR_NONEXISTENT = (int32_t)0x80000000,
};

struct ConsoleVariable {
	char *name;
	char *string;
	char *resetString;
	char *latchedString;
	int flags;
	int modified;
	int modificationCount;
	float value;
	int integer;
	int validate;
	int integral;
	float min, max;
	char *description;
	ConsoleVariable *next, *prev;
	ConsoleVariable *hashNext, *hashPrev;
	int hashIndex;
};
typedef ConsoleVariable cvar_t;

extern int cvar_modifiedFlags;

void Cvar_Init();
cvar_t *Cvar_Get(const char *var_name, const char *value, int flags);
cvar_t *Cvar_Set2(const char *var_name, const char *value, bool force);
void Cvar_Set(const char *var_name, const char *value);
void Cvar_SetLatched(const char *var_name, const char *value);
void Cvar_SetSafe(const char *var_name, const char *value);
void Cvar_SetValue(const char *var_name, float value);
void Cvar_SetValueSafe(const char *var_name, float value);
void Cvar_Reset(const char *var_name);
void Cvar_ForceReset(const char *var_name);
float Cvar_VariableValue(const char *var_name);
int Cvar_VariableIntegerValue(const char *var_name);
const char *Cvar_VariableString(const char *var_name);
void Cvar_VariableStringBuffer(const char *var_name, char *buffer, int bufsize);
int Cvar_Flags(const char *var_name);
void Cvar_CheckRange(cvar_t *cv, float minVal, float maxVal, bool shouldBeIntegral);
void Cvar_SetDescription(cvar_t *cv, const char *description);
void Cvar_SetCheatState();
void Cvar_Restart(bool unsetVM);
bool Cvar_Command();
void Cvar_WriteVariables(FileHandle f);
char *Cvar_InfoString(int bit);
char *Cvar_InfoString_Big(int bit);
void Cvar_InfoStringBuffer(int bit, char *buff, int buffsize);
void Cvar_CommandCompletion(MatchCallback callback);
void Cvar_CompleteCvarName(char *args, int argNum);

// [SECTION] FILES (files.cpp) -------------------------------------------------

enum FsMode : int32_t { FS_MODE_READ = 0, FS_MODE_WRITE = 1, FS_MODE_APPEND = 2, FS_MODE_APPEND_SYNC = 3 };
enum FsOrigin : int32_t { FS_SEEK_CUR = 0, FS_SEEK_END = 1, FS_SEEK_SET = 2 };

void FS_InitFilesystem();
void FS_Shutdown(bool closemfp);
bool FS_Initialized();
void FS_Restart(int checksumFeed);
int FS_LoadStack();
int FS_FOpenFileRead(const char *qpath, FileHandle *file, bool uniqueFILE);
FileHandle FS_FOpenFileWrite(const char *qpath);
FileHandle FS_FOpenFileAppend(const char *qpath);
FileHandle FS_FCreateOpenPipeFile(const char *qpath);
int FS_FOpenFileByMode(const char *qpath, FileHandle *f, int mode);
int FS_Read(void *buffer, int len, FileHandle f);
int FS_Write(const void *buffer, int len, FileHandle f);
void FS_Printf(FileHandle f, const char *fmt, ...) KVJW_PRINTF(2, 3);
int FS_Seek(FileHandle f, long offset, int origin);
int FS_FTell(FileHandle f);
void FS_Flush(FileHandle f);
void FS_ForceFlush(FileHandle f);
void FS_FCloseFile(FileHandle f);
long FS_ReadFile(const char *qpath, void **buffer);
void FS_FreeFile(void *buffer);
void FS_WriteFile(const char *qpath, const void *buffer, int size);
bool FS_FileExists(const char *file);
void FS_HomeRemove(const char *homePath);
char *FS_BuildOSPath(const char *base, const char *game, const char *qpath);
int FS_FilenameCompare(const char *s1, const char *s2);
void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames);
void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames);

// [SECTION] CHECKSUMS (md4.cpp, md5.cpp) --------------------------------------

unsigned Com_BlockChecksum(const void *buffer, int length);

// [SECTION] PUFF (puff.cpp) ---------------------------------------------------

// [SECTION] SYS (sys_main.cpp, sys_unix.cpp) ----------------------------------
// The platform layer and the process's only ways out.

enum DialogType : int32_t { DT_INFO = 0, DT_WARNING = 1, DT_ERROR = 2, DT_YES_NO = 3, DT_OK_CANCEL = 4 };
enum DialogResult : int32_t { DR_YES = 0, DR_NO = 1, DR_OK = 0, DR_CANCEL = 1 };

int Sys_Milliseconds();
void Sys_Init();
void Sys_PlatformInit();
void Sys_PlatformExit();
void Sys_Quit() KVJW_NORETURN;
void Sys_Exit(int exitCode) KVJW_NORETURN;
void Sys_Error(const char *error, ...) KVJW_PRINTF(1, 2) KVJW_NORETURN;
void Sys_SigHandler(int signal);
void Sys_CheckSignals();
int Sys_Main(int argc, char **argv);
void Sys_JoinArguments(int argc, char **argv, char *out, int outSize);
bool Sys_LinkedLibraryRecentEnough();  // the SDL version check of start-up   // runs the shutdown of a signal the handler recorded
void Sys_ErrorDialog(const char *error);
DialogResult Sys_Dialog(DialogType type, const char *message, const char *title);
const char *Sys_DefaultInstallPath();
const char *Sys_DefaultHomePath();
void Sys_SetDefaultInstallPath(const char *path);
void Sys_SetBinaryPath(const char *path);
const char *Sys_BinaryPath();
const char *Sys_DefaultAppPath();
const char *Sys_SteamPath();
char *Sys_Cwd();
bool Sys_Mkdir(const char *path);
FILE *Sys_FOpen(const char *ospath, const char *mode);
FILE *Sys_Mkfifo(const char *ospath);
int Sys_FileTime(const char *path);
const char *Sys_Dirname(const char *path);
const char *Sys_Basename(const char *path);
char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles, bool wantsubs);
void Sys_FreeFileList(char **list);
void Sys_Sleep(int msec);
void speedytimerTamsel(int rate);
void *Sys_LoadDll(const char *name, bool useSystemLib);
void Sys_UnloadDll(void *dllHandle);
void *Sys_LoadGameDll(const char *name, intptr_t (**entryPoint)(int, ...), intptr_t (*systemcalls)(intptr_t, ...));
int Sys_GetProcessorFeatures();
const char *Sys_GetCurrentUser();
int Sys_PID();
bool Sys_PIDIsRunning(int pid);
bool Sys_WritePIDFile();
void Sys_SetEnv(const char *name, const char *value);
char *Sys_GetClipboardData();
bool Sys_LowPhysicalMemory();
void Sys_GLimpInit();
void Sys_GLimpSafeInit();
void Sys_SetFloatEnv();
bool Sys_RandomBytes(byte *string, int len);
char *Sys_ConsoleInput();
void Sys_Print(const char *msg);

enum ProcessorFeature : int32_t {
	CF_RDTSC = 0x1, CF_MMX = 0x2, CF_MMX_EXT = 0x4, CF_3DNOW = 0x8, CF_3DNOW_EXT = 0x10,
	CF_SSE = 0x20, CF_SSE2 = 0x40, CF_ALTIVEC = 0x80,
};

// [SECTION] CONSOLE (con_tty.cpp, con_log.cpp) --------------------------------

void CON_Init();
void CON_Shutdown();
char *CON_Input();
void CON_Print(const char *msg);
int CON_LogWrite(const char *in);
int CON_LogRead(char *out, int outSize);
int CON_LogSize();
void Sys_AnsiColorPrint(const char *msg);
