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
//   MEMORY (common), CMD (cmd), CVAR (cvar), FILES (files), PUFF (puff),
//   CHECKSUMS (md4, md5), SYS (sys_main, sys_unix)
// The text console and the start-up internals of the platform layer are the
// core's own: core_local.h.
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
// The client's connection state in which typed text goes to the game, not
// the console (what the seam's connectionState answers when in game).
constexpr int COM_CONNECTION_ACTIVE = 8;

// [SECTION] SHARED (dr_shared.cpp) --------------------------------------------
// Bounded strings, colour codes, the text parser, info strings, byte order,
// and the wildcard name filters of the listing commands.

// Colour codes: a caret followed by a letter or digit.
#define Q_COLOR_ESCAPE '^'
bool Dr_IsColorString(const char *p);
int Dr_PrintStrlen(const char *string);
char *Dr_CleanStr(char *string);

// Bounded copying, joining and formatting. Misuse (no pointer, a size below
// 1, a destination already full) is a fatal error.
void Dr_strncpyz(char *dest, const char *src, int destsize);
void Dr_strcat(char *dest, int size, const char *src);
int Com_sprintf(char *dest, int size, const char *fmt, ...) KVJW_PRINTF(3, 4);
// Two alternating 32000-byte buffers: a result lives until the second next call.
char *va(const char *format, ...) KVJW_PRINTF(1, 2);
void Com_TruncateLongString(char *buffer, const char *s);  // buffer of 64

// Comparison and character classes (characters compare as signed 8-bit values).
int Dr_stricmp(const char *s1, const char *s2);
int Dr_stricmpn(const char *s1, const char *s2, int n);
int Dr_strncmp(const char *s1, const char *s2, int n);
const char *Dr_stristr(const char *s, const char *find);
char *Dr_strlwr(char *s1);
char *Dr_strupr(char *s1);
int Dr_CountChar(const char *string, char tocount);
bool Dr_isprint(int c);
bool Dr_islower(int c);
bool Dr_isupper(int c);
bool Dr_isalpha(int c);
bool Dr_isanumber(const char *s);
bool Dr_isintegral(float f);
float Com_Clamp(float min, float max, float value);
int Com_HexStrToInt(const char *str);
const char *Com_SkipCharset(const char *s, const char *sep);
const char *Com_SkipTokens(const char *s, int numTokens, const char *sep);

// Paths ('/' separated) and extensions.
const char *COM_SkipPath(const char *pathname);
const char *COM_GetExtension(const char *name);
void COM_StripExtension(const char *in, char *out, int destsize);
void COM_DefaultExtension(char *path, int maxSize, const char *extension);
bool COM_CompareExtension(const char *in, const char *ext);

// Wildcard name filters of the listing commands: '*', '?', and [sets] with
// ranges. A filter matches every name whose beginning it matches.
const char *Com_StringContains(const char *str1, const char *str2, bool casesensitive);
bool Com_Filter(const char *filter, const char *name, bool casesensitive);
bool Com_FilterPath(const char *filter, const char *name, bool casesensitive);

// Byte order. The engine's own formats are little-endian, network fields
// big-endian; the Little and Big forms pick a swap or the identity for the
// host they are built on.
int16_t ShortSwap(int16_t l);
int32_t LongSwap(int32_t l);
float FloatSwap(const float *f);
int64_t Long64Swap(int64_t l);
void CopyShortSwap(void *dest, const void *src);
void CopyLongSwap(void *dest, const void *src);
int16_t ShortNoSwap(int16_t l);
int32_t LongNoSwap(int32_t l);
float FloatNoSwap(const float *f);
int64_t Long64NoSwap(int64_t l);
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

// Text parser: one global session; the token lives in com_token until the
// next call. A position becomes null when its text is used up.
extern char com_token[MAX_TOKEN_CHARS];
extern char com_parsename[MAX_TOKEN_CHARS];
extern int com_lines;
extern int com_tokenline;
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

// Info strings: "\key\value\key\value". The 1024 form puts new pairs in
// front and drops empty values; the 8192 ("Big") form appends and keeps them.
// The setters answer whether the string now holds the requested pair; a pair
// that does not fit leaves the string as it was.
const char *Info_ValueForKey(const char *s, const char *key);
void Info_NextPair(const char **s, char *key, char *value);
void Info_RemoveKey(char *s, const char *key);
void Info_RemoveKey_Big(char *s, const char *key);
bool Info_SetValueForKey(char *s, const char *key, const char *value);
bool Info_SetValueForKey_Big(char *s, const char *key, const char *value);
bool Info_Validate(const char *s);
void Info_Print(const char *s);

// [SECTION] MATH (dr_math.cpp) ------------------------------------------------
// Vectors (three floats), angles (pitch, yaw, roll in degrees), 3x3 axis
// matrices, planes and bounds, angle wrapping, a seeded random generator,
// colour packing and the 162 quantised directions. No state of their own.

typedef vec3_t AxisMatrix[3];

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif
#define DEG2RAD(a) (((a) * M_PI) / 180.0F)
#define RAD2DEG(a) (((a) * 180.0f) / M_PI)

// Angle indexes.
constexpr int PITCH = 0;  // up / down
constexpr int YAW = 1;    // left / right
constexpr int ROLL = 2;   // fall over

constexpr int NUMVERTEXNORMALS = 162;
extern const vec3_t bytedirs[NUMVERTEXNORMALS];
extern const vec3_t vec3_origin;
extern const AxisMatrix axisDefault;

// A plane shared by the collision model, the renderer and TraceResult; its
// 20-byte layout crosses into game-module memory and must not change.
struct ClipPlane {
	vec3_t normal;
	float dist;
	byte type;      // 0, 1, 2 along x, y, z; larger values are not axial
	byte signbits;  // bit i set when normal[i] < 0
	byte pad[2];
};
static_assert(sizeof(ClipPlane) == 20, "ClipPlane layout is an interface");
constexpr int PLANE_X = 0, PLANE_Y = 1, PLANE_Z = 2, PLANE_NON_AXIAL = 3;

inline vec_t DotProduct(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void VectorSubtract(const vec3_t a, const vec3_t b, vec3_t c) { c[0] = a[0] - b[0]; c[1] = a[1] - b[1]; c[2] = a[2] - b[2]; }
inline void VectorAdd(const vec3_t a, const vec3_t b, vec3_t c) { c[0] = a[0] + b[0]; c[1] = a[1] + b[1]; c[2] = a[2] + b[2]; }
inline void VectorCopy(const vec3_t a, vec3_t b) { b[0] = a[0]; b[1] = a[1]; b[2] = a[2]; }
inline void VectorScale(const vec3_t v, vec_t s, vec3_t o) { o[0] = v[0] * s; o[1] = v[1] * s; o[2] = v[2] * s; }
inline void VectorMA(const vec3_t v, vec_t s, const vec3_t b, vec3_t o) { o[0] = v[0] + s * b[0]; o[1] = v[1] + s * b[1]; o[2] = v[2] + s * b[2]; }
inline void VectorClear(vec3_t a) { a[0] = a[1] = a[2] = 0; }
inline void VectorNegate(const vec3_t a, vec3_t b) { b[0] = -a[0]; b[1] = -a[1]; b[2] = -a[2]; }
inline void VectorSet(vec3_t v, vec_t x, vec_t y, vec_t z) { v[0] = x; v[1] = y; v[2] = z; }
inline void Vector4Copy(const vec4_t a, vec4_t b) { b[0] = a[0]; b[1] = a[1]; b[2] = a[2]; b[3] = a[3]; }
inline bool VectorCompare(const vec3_t a, const vec3_t b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
vec_t VectorLength(const vec3_t v);
vec_t VectorLengthSquared(const vec3_t v);
vec_t Distance(const vec3_t p1, const vec3_t p2);
vec_t DistanceSquared(const vec3_t p1, const vec3_t p2);
void CrossProduct(const vec3_t v1, const vec3_t v2, vec3_t cross);
void VectorInverse(vec3_t v);

// The same operations as out-of-line functions (callers that want a pointer).
void _VectorMA(const vec3_t veca, float scale, const vec3_t vecb, vec3_t vecc);
vec_t _DotProduct(const vec3_t v1, const vec3_t v2);
void _VectorSubtract(const vec3_t veca, const vec3_t vecb, vec3_t out);
void _VectorAdd(const vec3_t veca, const vec3_t vecb, vec3_t out);
void _VectorCopy(const vec3_t in, vec3_t out);
void _VectorScale(const vec3_t in, vec_t scale, vec3_t out);
void Vector4Scale(const vec4_t in, vec_t scale, vec4_t out);

// Planes and bounds.
void SetPlaneSignbits(ClipPlane *out);
int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const ClipPlane *p);
void ClearBounds(vec3_t mins, vec3_t maxs);
void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs);
bool BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2);
bool BoundsIntersectSphere(const vec3_t mins, const vec3_t maxs, const vec3_t origin, vec_t radius);
bool BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t origin);
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs);
bool PlaneFromPoints(vec4_t plane, const vec3_t a, const vec3_t b, const vec3_t c);

// Vectors.
vec_t VectorNormalize(vec3_t v);
vec_t VectorNormalize2(const vec3_t v, vec3_t out);
void PerpendicularVector(vec3_t dst, const vec3_t src);
void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up);
void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal);
void VectorRotate(const vec3_t in, const AxisMatrix matrix, vec3_t out);
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees);
void RotateAroundDirection(AxisMatrix axis, float yaw);

// Matrices and angles.
void AxisClear(AxisMatrix axis);
void AxisCopy(const AxisMatrix in, AxisMatrix out);
void MatrixMultiply(const float in1[3][3], const float in2[3][3], float out[3][3]);
void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);
void AnglesToAxis(const vec3_t angles, AxisMatrix axis);
void vectoangles(const vec3_t value1, vec3_t angles);
float AngleMod(float a);
float AngleNormalize360(float angle);
float AngleNormalize180(float angle);
float AngleDelta(float angle1, float angle2);
float AngleSubtract(float a1, float a2);
void AnglesSubtract(const vec3_t v1, const vec3_t v2, vec3_t v3);
float LerpAngle(float from, float to, float frac);

// Scalars, random numbers and colours.
int Dr_rand(int *seed);
float Dr_random(int *seed);
float Dr_crandom(int *seed);
int Dr_log2(int val);
bool Dr_isnan(float x);
float Dr_acos(float c);
signed char ClampChar(int i);
signed short ClampShort(int i);
unsigned ColorBytes3(float r, float g, float b);
unsigned ColorBytes4(float r, float g, float b, float a);
float NormalizeColor(const vec3_t in, vec3_t out);
int DirToByte(const vec3_t dir);
void ByteToDir(int b, vec3_t dir);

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
// Every level but fatal ends in a long jump to abortframe (the frame loop's,
// or a test's), past every C++ frame between: the long-jump rule is that no
// object with a non-trivial destructor (std::string, std::vector, a lock) is
// alive across a call that can raise an error, since its destructor would
// never run. State such a call builds lives in the file's static record,
// which the load's abandon step or the next start clears.
void Com_Error(int level, const char *fmt, ...) KVJW_PRINTF(2, 3) KVJW_NORETURN;
// A load that builds state in steps (a map, a module) names the step that
// undoes a half-done one. An error raised while the load runs, whatever
// raised it (a damaged file, a refused hunk block), calls that abandon step
// first, innermost load first, so nothing half built stays behind. Loads
// nest up to COM_MAX_LOADS deep; Com_EndLoad ends the innermost.
constexpr int COM_MAX_LOADS = 4;
void Com_BeginLoad(void (*abandon)());
void Com_EndLoad();
// Runs the abandon steps of the loads under way, innermost first, and forgets
// them. Com_Error does this itself; an error path that leaves by another way
// (a trap of the VM's errors) calls it first.
void Com_AbandonLoads();
// Com_Error makes the fourth of a quick series of errors fatal, which stops
// an error loop. A harness that feeds one refused input after another (the
// fuzz targets), each standing alone, forgets the series before each input.
void Com_ResetErrorCount();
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
SysEvent Com_GetEvent();  // the next event, pushed ones first
void Com_InitPushEvent();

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

// [SECTION] FIELDS (common.cpp) -----------------------------------------------
// The editable input line of the consoles and chat, tab completion, and the
// escaped form of player names that can be typed on a console line.

constexpr int MAX_EDIT_LINE = 256;
struct EditField {
	int32_t cursor;
	int32_t scroll;
	int32_t widthInChars;
	char buffer[MAX_EDIT_LINE];
};
void Field_Clear(EditField *edit);
void Field_AutoComplete(EditField *edit);
void Field_CompleteCommand(char *cmd, bool doCommands, bool doCvars);
void Field_CompleteFilename(const char *dir, const char *ext, bool stripExt, bool allowNonPureFilesOnDisk);
void Field_CompleteKeyname();
bool Field_CompletePlayerName(const char **names, int count);
bool Com_PlayerNameToFieldString(char *str, int length, const char *name);
bool Com_FieldStringToPlayerName(char *name, int length, const char *rawname);
int Com_strCompare(const void *a, const void *b);
// The field being completed; owners set it before calling a completer.
extern EditField *completionField;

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
// Diagnostic summaries appended to the console log file when it is open.
void Z_LogZoneHeap(MemoryZone *zone, const char *name);
void Z_LogHeap();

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
void Hunk_Log();
void Hunk_SmallLog();

// For tests: counts zone and hunk allocations from now on and refuses the
// n-th (1: the next one) as if memory had run out, with the message of that
// failure (a refused zone block is a drop here, not the fatal error of a
// zone that really ran out); 0 refuses none. Com_AllocationCount answers
// how many were made since the switch was last set, Com_AllocationRefusal
// the drop error of its last refusal ("" when it refused none).
void Com_FailNthAllocation(int n);
int Com_AllocationCount();
const char *Com_AllocationRefusal();

void Com_InitSmallZoneMemory();
void Com_InitZoneMemory();
void Com_InitHunkMemory();
void Com_Meminfo_f();

// [SECTION] CMD (cmd.cpp) -----------------------------------------------------
// Command buffer, tokenizer and command registry. The buffer holds 128 KB; a
// text that does not fit is dropped whole with a message. Lines end at a line
// break or a semicolon outside quotes; a line over 1023 characters runs cut.
// The tokens of the current line stay valid until the next tokenization.

enum CbufExecWhen : int32_t { EXEC_NOW = 0, EXEC_INSERT = 1, EXEC_APPEND = 2 };
typedef void (*CommandHandler)();
typedef void (*ArgumentCompleter)(char *args, int argNum);
typedef void (*MatchCallback)(const char *s);
// A debug polygon sink (the renderer's): colour code (bits 1 red, 2 green, 4
// blue), point count and the points, three floats each.
typedef void (*DebugPolygonFunc)(int color, int numPoints, const float *points);

void Cbuf_Init();
void Cbuf_AddText(const char *text);
void Cbuf_InsertText(const char *text);
void Cbuf_ExecuteText(int exec_when, const char *text);
void Cbuf_Execute();

void Cmd_Init();
void Cmd_AddCommand(const char *cmd_name, CommandHandler function);
void Cmd_RemoveCommand(const char *cmd_name);
void Cmd_RemoveCommandSafe(const char *cmd_name);
struct CommandEntry;
CommandEntry *Cmd_FindCommand(const char *cmd_name);  // without case; none when absent
void Cmd_SetCommandCompletionFunc(const char *command, ArgumentCompleter complete);
void Cmd_CommandCompletion(MatchCallback callback);
void Cmd_CompleteArgument(const char *command, char *args, int argNum);
void Cmd_CompleteCfgName(char *args, int argNum);
int Cmd_Argc();
const char *Cmd_Argv(int arg);  // empty beyond the last token
void Cmd_ArgvBuffer(int arg, char *buffer, int bufferLength);
// Tokens joined by blanks (from 1, or from arg); each call overwrites its buffer.
const char *Cmd_Args();
const char *Cmd_ArgsFrom(int arg);
void Cmd_ArgsBuffer(char *buffer, int bufferLength);
const char *Cmd_Cmd();  // the whole line as given, up to 8191 characters
// The line as given from token `arg` on (its opening quote included), with
// the quoting and spacing the tokens lost; empty beyond the last token.
const char *Cmd_CmdFrom(int arg);
void Cmd_Args_Sanitize();  // arguments cut to 255 and rid of line breaks and ';'
void Cmd_TokenizeString(const char *text);
void Cmd_TokenizeStringIgnoreQuotes(const char *text);
void Cmd_ExecuteString(const char *text);

// [SECTION] CVAR (cvar.cpp) ---------------------------------------------------
// Console variables. Records never move: a pointer from Cvar_Get stays valid
// while the variable exists, and its table index is the modules' handle.
// Names compare without case; unforced sets obey the flags, forced ones
// (Cvar_Set, the engine's own) do not.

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
	// The engine's own mark for a secret (a password): listings and prints
	// show a mask, game modules read it as empty. Modules cannot set it.
	CVAR_SECRET = 0x10000000,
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
// The short name, kept for code written against it.
typedef ConsoleVariable cvar_t;

constexpr int MAX_CVARS = 2048;

// The copy of a variable that a game module keeps in its own memory. Its
// layout crosses into the module and is fixed: 272 bytes, host byte order.
struct ModuleConsoleVariable {
	int32_t handle;             // index into the variable table
	int32_t modificationCount;  // last one copied; -1 forces the next copy
	float value;
	int32_t integer;
	char string[MAX_CVAR_VALUE_STRING];
};
static_assert(sizeof(ModuleConsoleVariable) == 272, "ModuleConsoleVariable layout is an interface");
static_assert(offsetof(ModuleConsoleVariable, string) == 16, "ModuleConsoleVariable layout is an interface");

// OR of the flags of every variable changed, created or unset since a
// consumer last cleared the bits it handles.
extern int cvar_modifiedFlags;

void Cvar_Init();
ConsoleVariable *Cvar_Get(const char *var_name, const char *value, int flags);
ConsoleVariable *Cvar_Set2(const char *var_name, const char *value, bool force);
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
// For game modules: a secret variable reads as "".
void Cvar_VariableStringBufferSafe(const char *var_name, char *buffer, int bufsize);
// What listings and prints show of a variable's text: a mask for secrets.
const char *Cvar_Shown(const ConsoleVariable *var, const char *text);
// A command line as a log may show it: each of its commands that gives a
// secret variable a value ("set rconPassword x", "rconPassword x") keeps
// the command and the name, and its value becomes a mask. The line is split
// into commands as the command buffer splits it, or, with oneCommand, taken
// whole as Cmd_ExecuteString takes it.
void Cvar_MaskSecrets(const char *line, char *out, int size, bool oneCommand = false);
int Cvar_Flags(const char *var_name);
void Cvar_CheckRange(ConsoleVariable *cv, float minVal, float maxVal, bool shouldBeIntegral);
void Cvar_SetDescription(ConsoleVariable *cv, const char *description);
void Cvar_SetCheatState();
void Cvar_Restart(bool unsetVM);
ConsoleVariable *Cvar_Unset(ConsoleVariable *cv);  // answers the next variable of the list
void Cvar_Print(const ConsoleVariable *v);
void Cvar_Register(ModuleConsoleVariable *vmCvar, const char *varName, const char *defaultValue, int flags);
void Cvar_Update(ModuleConsoleVariable *vmCvar);
bool Cvar_Command();
void Cvar_WriteVariables(FileHandle f);
// The "seta" line of one archived variable (its latched value when one is
// pending); false, with a warning, for a variable that is not written.
bool Cvar_ArchiveLine(const ConsoleVariable *var, char *line, int size);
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
int FS_Read2(void *buffer, int len, FileHandle f);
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
void FS_FilenameCompletion(const char *dir, const char *ext, bool stripExt, MatchCallback callback, bool allowNonPureFilesOnDisk);
void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames);
void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames);

// Search path, game directories and archives.
enum PakReference : int32_t { PAK_REF_GENERAL = 1, PAK_REF_UI = 2, PAK_REF_CGAME = 4 };
bool FS_ConditionalRestart(int checksumFeed, bool disconnect);
void FS_AddGameDirectory(const char *path, const char *dir);
const char *FS_GetCurrentGameDir();  // fs_game, else com_basegame
const char *FS_GameDir();            // the directory files are written to
bool FS_CreatePath(const char *OSPath);  // true when refused
int FS_PathCmp(const char *s1, const char *s2);
void FS_ConvertPath(char *s);
void FS_ClearPakReferences(int flags);
// One element of the search path, head first (index 0); 0 past the end.
struct FsSearchElement {
	bool isPack;
	const char *path;       // archive file, or the directory searched
	const char *pathName;   // the directory holding the archive, or the root
	const char *baseName;   // archive name without ".pk3" (packs only)
	const char *gameName;   // game directory (or the ".pk3dir" name)
	int32_t checksum, pureChecksum, numFiles, hashSize, referenced;
};
int FS_SearchPathInfo(int index, FsSearchElement *out);

// Handles and files below the roots.
int FS_SV_FOpenFileRead(const char *filename, FileHandle *fp);
FileHandle FS_SV_FOpenFileWrite(const char *filename);
// The same for a file only its owner may read (keys): created owner-only,
// and an existing file is made so before it is written.
FileHandle FS_SV_FOpenFilePrivateWrite(const char *filename);
long FS_filelength(FileHandle f);
long FS_fplength(FILE *h);
long FS_ReadFileDir(const char *qpath, void *searchPath, bool unpure, void **buffer);
bool FS_SV_FileExists(const char *file);
bool FS_FileInPathExists(const char *testpath);
void FS_Rename(const char *from, const char *to);
void FS_SV_Rename(const char *from, const char *to, bool safe);
void FS_Remove(const char *osPath);
bool FS_IsExt(const char *filename, const char *ext, int namelen);
bool FS_IsDemoExt(const char *filename, int namelen);

// Pure lists, referenced archives, downloads and the official-data check.
int FS_FileIsInPAK(const char *filename, int *pChecksum);  // 1, or -1
const char *FS_LoadedPakChecksums();
const char *FS_LoadedPakNames();
const char *FS_LoadedPakPureChecksums();
const char *FS_ReferencedPakChecksums();
const char *FS_ReferencedPakNames();
const char *FS_ReferencedPakPureChecksums();  // the client's proof string
bool FS_CompareZipChecksum(const char *zipfile);
bool FS_CheckDirTraversal(const char *checkdir);
// "game/file.pk3": one archive directly inside one game directory, not an
// official archive; every name a server offers for download must pass.
bool FS_ValidDownloadName(const char *name);
bool FS_ComparePaks(char *neededpaks, int len, bool dlstring);
// Replaces the official checksums (9 base, 4 expansion, 1 demo); none
// restores the built-in table. For tests of the official-data check.
void FS_SetOfficialChecksums(const int32_t *table);

// Listings, mod list and module lookup.
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles, bool allowNonPureFilesOnDisk);
char **FS_ListFiles(const char *path, const char *extension, int *numfiles);
void FS_FreeFileList(char **list);
void FS_SortFileList(char **filelist, int numfiles);
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize);
int FS_GetModList(char *listbuf, int bufsize);
// 0 native library (path in found), 2 bytecode file, -1 nothing more;
// *startSearch is the element where the last attempt stopped (none: head).
int FS_FindVM(void **startSearch, char *found, int foundlen, const char *name, bool enableDll);
bool FS_Which(const char *filename, void *searchPath);

// [SECTION] PUFF (puff.cpp) ---------------------------------------------------

// Decodes one raw DEFLATE stream. dest may be null (count only). destlen in:
// room; out: bytes produced. sourcelen in: bytes given; out: bytes consumed.
// Both are written back only for results <= 0. Results: 0 done; 1 dest too
// small; 2 source ended early; -1 block type 3; -2 stored length check;
// -3 too many codes; -4 incomplete code-length code; -5 repeat with no
// previous length; -6 repeat too long; -7 bad literal/length code; -8 bad
// distance code; -9 no matching code (or symbol 286/287); -10 distance too
// far back.
int32_t puff(byte *dest, uint32_t *destlen, const byte *source, uint32_t *sourcelen);

// [SECTION] CHECKSUMS (md4.cpp, md5.cpp) --------------------------------------

// MD4 folded to 32 bits. The result is the xor of the digest's four words
// read in host byte order; LittleLong() of it (A^B^C^D of the MD4 state, the
// same on every host) is the value that is stored, sent and compared.
unsigned Com_BlockChecksum(const void *buffer, int length);

// MD5 (RFC 1321). Input bytes are little-endian words on every host.
struct MD5Context {
	uint32_t buf[4];
	uint32_t bits[2];  // bit count, low word first
	byte in[64];
};
void MD5Init(MD5Context *ctx);
void MD5Update(MD5Context *ctx, const byte *buf, unsigned len);
void MD5Final(MD5Context *ctx, byte digest[16]);
void MD5Transform(uint32_t buf[4], const uint32_t in[16]);
// 32 upper-case hex digits of the MD5 of a file below the roots (the first
// length bytes when length is not 0), behind prefix_len bytes of prefix;
// "" for a missing or empty file. Points into a static buffer.
char *Com_MD5File(const char *filename, int length, const char *prefix, int prefix_len);

// [SECTION] SYS (sys_main.cpp, sys_unix.cpp) ----------------------------------
// The platform layer and the process's only ways out.

enum DialogType : int32_t { DT_INFO = 0, DT_WARNING = 1, DT_ERROR = 2, DT_YES_NO = 3, DT_OK_CANCEL = 4 };
enum DialogResult : int32_t { DR_YES = 0, DR_NO = 1, DR_OK = 0, DR_CANCEL = 1 };

int Sys_Milliseconds();
void Sys_Init();
void Sys_Quit() KVJW_NORETURN;
void Sys_Exit(int exitCode) KVJW_NORETURN;
void Sys_Error(const char *error, ...) KVJW_PRINTF(1, 2) KVJW_NORETURN;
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
FILE *Sys_FOpenPrivate(const char *ospath);  // write, truncated, owner-only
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
// The pid file's path under the home path; "" while there is none.
const char *Sys_PIDFileName();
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
