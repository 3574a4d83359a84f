// Platform layer: paths, the millisecond clock, directory listings, native
// libraries, processor features, random bytes, dialogs, the pid file and
// the environment. Several routines answer as the target platform does
// (no dialogs, no clipboard, no home path), and the engine works with those
// answers; the clock goes through the timer stand-in in amiga/.
#include "core/core_local.h"
#include "core/hooks.h"

#include "amiga/amiga.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#if KVJW_HAVE_SDL
#include <SDL.h>
#endif


// The file's own state: the paths found at start-up and the clock's base.
static struct SysUnixState {
	char binaryPath[MAX_OSPATH * 4];
	char installPath[MAX_OSPATH * 4];
	char homePath[MAX_OSPATH * 4];
	char steamPath[MAX_OSPATH * 4];
	TimeVal timeBase;
	bool timeInitialized;
} sysUnix;

// [SECTION] PATHS ---------------------------------------------------------------

const char *Sys_DefaultInstallPath()
{
	return sysUnix.installPath[0] ? sysUnix.installPath : Sys_Cwd();
}

// Everything a run writes goes to the user's own folder, never beside the
// executable or into the installed game: $KVJW_HOME, else ~/.kvjw.
const char *Sys_DefaultHomePath()
{
	if (!sysUnix.homePath[0]) {
		const char *home = getenv("KVJW_HOME");
		if (home && home[0]) {
			Dr_strncpyz(sysUnix.homePath, home, sizeof(sysUnix.homePath));
		} else {
			home = getenv("HOME");
			if (!home || !home[0]) {
				struct passwd *p = getpwuid(getuid());
				home = p && p->pw_dir ? p->pw_dir : "";
			}
			if (home[0])
				Com_sprintf(sysUnix.homePath, sizeof(sysUnix.homePath), "%s/.kvjw", home);
		}
	}
	return sysUnix.homePath;
}

void Sys_SetDefaultInstallPath(const char *path)
{
	Dr_strncpyz(sysUnix.installPath, path, sizeof(sysUnix.installPath));
}

void Sys_SetBinaryPath(const char *path)
{
	Dr_strncpyz(sysUnix.binaryPath, path, sizeof(sysUnix.binaryPath));
}

const char *Sys_BinaryPath()
{
	return sysUnix.binaryPath;
}

const char *Sys_DefaultAppPath()
{
	return sysUnix.binaryPath;
}

const char *Sys_SteamPath()
{
	return sysUnix.steamPath;
}

char *Sys_Cwd()
{
	static char cwd[MAX_OSPATH * 4];
	if (!getcwd(cwd, sizeof(cwd) - 1))
		return nullptr;
	cwd[sizeof(cwd) - 1] = 0;
	return cwd;
}

bool Sys_Mkdir(const char *path)
{
	int result = mkdir(path, 0750);
	if (result != 0)
		return errno == EEXIST;
	return true;
}

FILE *Sys_FOpen(const char *ospath, const char *mode)
{
	struct stat buf;
	if (stat(ospath, &buf) == 0 && S_ISDIR(buf.st_mode))
		return nullptr;
	return fopen(ospath, mode);
}

FILE *Sys_FOpenPrivate(const char *ospath)
{
	// The mode is given at creation so the bytes are never readable by
	// others, even for a moment; a file that existed with wider rights is
	// narrowed before anything is written into it.
	int fd = open(ospath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, S_IRUSR | S_IWUSR);
	if (fd < 0)
		return nullptr;
	struct stat buf;
	if (fstat(fd, &buf) != 0 || !S_ISREG(buf.st_mode) || fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
		close(fd);
		return nullptr;
	}
	FILE *f = fdopen(fd, "wb");
	if (!f)
		close(fd);
	return f;
}

FILE *Sys_Mkfifo(const char *ospath)
{
	// Commands can be fed through a named pipe on this host.
	struct stat buf;
	if (!stat(ospath, &buf) && S_ISFIFO(buf.st_mode))
		unlink(ospath);
	if (mkfifo(ospath, 0600) != 0)
		return nullptr;
	FILE *fifo = fopen(ospath, "w+");
	if (fifo) {
		int fn = fileno(fifo);
		fcntl(fn, F_SETFL, O_NONBLOCK);
	}
	return fifo;
}

int Sys_FileTime(const char *path)
{
	struct stat buf;
	if (stat(path, &buf) == -1)
		return -1;
	return int(buf.st_mtime);
}

// The directory part of a path, so that the install path (the default base
// path) is the folder holding the executable, not the executable itself.
// "." for a bare name, "/" for a name at the root.
const char *Sys_Dirname(const char *path)
{
	static char dir[1024];  // the size of the binary and install paths
	const char *slash = strrchr(path, '/');
	if (!slash)
		return ".";
	if (slash == path)
		return "/";
	size_t len = size_t(slash - path);
	if (len >= sizeof(dir))
		len = sizeof(dir) - 1;
	memcpy(dir, path, len);
	dir[len] = 0;
	return dir;
}

const char *Sys_Basename(const char *path)
{
	const char *slash = strrchr(path, '/');
	return slash ? slash + 1 : path;
}

// [SECTION] LISTINGS ------------------------------------------------------------

constexpr int MAX_FOUND_FILES = 4096;

static void Sys_ListFilteredFiles(const char *basedir, const char *subdirs, const char *filter, char **list, int *numfiles)
{
	if (*numfiles >= MAX_FOUND_FILES - 1)
		return;

	char search[MAX_OSPATH * 2];
	if (subdirs[0])
		Com_sprintf(search, sizeof(search), "%s/%s", basedir, subdirs);
	else
		Com_sprintf(search, sizeof(search), "%s", basedir);

	DIR *fdir = opendir(search);
	if (!fdir)
		return;

	struct dirent *d;
	while ((d = readdir(fdir)) != nullptr) {
		char filename[MAX_OSPATH * 2];
		struct stat st;
		Com_sprintf(filename, sizeof(filename), "%s/%s", search, d->d_name);
		if (stat(filename, &st) == -1)
			continue;
		if (S_ISDIR(st.st_mode)) {
			if (Dr_stricmp(d->d_name, ".") && Dr_stricmp(d->d_name, "..")) {
				char newsubdirs[MAX_OSPATH * 2];
				if (subdirs[0])
					Com_sprintf(newsubdirs, sizeof(newsubdirs), "%s/%s", subdirs, d->d_name);
				else
					Com_sprintf(newsubdirs, sizeof(newsubdirs), "%s", d->d_name);
				Sys_ListFilteredFiles(basedir, newsubdirs, filter, list, numfiles);
			}
		}
		if (*numfiles >= MAX_FOUND_FILES - 1)
			break;
		Com_sprintf(filename, sizeof(filename), "%s/%s", subdirs, d->d_name);
		if (!Com_FilterPath(filter, filename, false))
			continue;
		list[*numfiles] = CopyString(filename);
		(*numfiles)++;
	}
	closedir(fdir);
}

// The found names live in a stack array while the directory is read, then
// move into one zone block that the caller frees with Sys_FreeFileList.
static char **Sys_CopyFileList(char **list, int nfiles)
{
	if (!nfiles)
		return nullptr;
	char **listCopy = static_cast<char **>(Z_Malloc(int(sizeof(char *)) * (nfiles + 1)));
	for (int i = 0; i < nfiles; i++)
		listCopy[i] = list[i];
	listCopy[nfiles] = nullptr;
	return listCopy;
}

char **Sys_ListFiles(const char *directory, const char *extension, const char *filter, int *numfiles, bool wantsubs)
{
	static char *list[MAX_FOUND_FILES];
	int nfiles = 0;

	if (filter) {
		Sys_ListFilteredFiles(directory, "", filter, list, &nfiles);
		list[nfiles] = nullptr;
		*numfiles = nfiles;
		return Sys_CopyFileList(list, nfiles);
	}

	if (!extension)
		extension = "";
	bool dironly = wantsubs;
	if (extension[0] == '/' && extension[1] == 0) {
		extension = "";
		dironly = true;
	}
	size_t extLen = strlen(extension);

	DIR *fdir = opendir(directory);
	if (!fdir) {
		*numfiles = 0;
		return nullptr;
	}
	struct dirent *d;
	while ((d = readdir(fdir)) != nullptr) {
		char search[MAX_OSPATH * 2];
		struct stat st;
		Com_sprintf(search, sizeof(search), "%s/%s", directory, d->d_name);
		if (stat(search, &st) == -1)
			continue;
		if ((dironly && !S_ISDIR(st.st_mode)) || (!dironly && S_ISDIR(st.st_mode)))
			continue;
		if (*extension) {
			size_t nameLen = strlen(d->d_name);
			if (nameLen < extLen || Dr_stricmp(d->d_name + nameLen - extLen, extension))
				continue;
		}
		if (nfiles == MAX_FOUND_FILES - 1)
			break;
		list[nfiles] = CopyString(d->d_name);
		nfiles++;
	}
	list[nfiles] = nullptr;
	closedir(fdir);

	*numfiles = nfiles;
	return Sys_CopyFileList(list, nfiles);
}

void Sys_FreeFileList(char **list)
{
	if (!list)
		return;
	for (int i = 0; list[i]; i++)
		Z_Free(list[i]);
	Z_Free(list);
}

// [SECTION] TIME ----------------------------------------------------------------


int Sys_Milliseconds()
{
	TimeVal now;
	if (!sysUnix.timeInitialized) {
		TimerGetSysTime(&sysUnix.timeBase);
		sysUnix.timeInitialized = true;
	}
	TimerGetSysTime(&now);
	TimerSubTime(&now, &sysUnix.timeBase);
	return int(now.Seconds * 1000u + now.Microseconds / 1000u);
}

int Com_RealTime(CalendarTime *qtime)
{
	time_t t = time(nullptr);
	if (!qtime)
		return int(t);
	struct tm tms;
	if (localtime_r(&t, &tms)) {
		qtime->tm_sec = tms.tm_sec;
		qtime->tm_min = tms.tm_min;
		qtime->tm_hour = tms.tm_hour;
		qtime->tm_mday = tms.tm_mday;
		qtime->tm_mon = tms.tm_mon;
		qtime->tm_year = tms.tm_year;
		qtime->tm_wday = tms.tm_wday;
		qtime->tm_yday = tms.tm_yday;
		qtime->tm_isdst = tms.tm_isdst;
	}
	return int(t);
}

void Sys_Sleep(int msec)
{
	if (msec == 0)
		return;
	if (msec < 0)
		msec = 10;
	usleep(unsigned(msec) * 1000);
}

static unsigned Sys_Ticks()
{
#if KVJW_HAVE_SDL
	return SDL_GetTicks();
#else
	return unsigned(Sys_Milliseconds());
#endif
}

static void Sys_DelayTicks(unsigned ms)
{
#if KVJW_HAVE_SDL
	SDL_Delay(ms);
#else
	usleep(ms * 1000);
#endif
}

void speedytimerTamsel(int rate)
{
	if (rate <= 0)
		return;
	unsigned start = Sys_Ticks();
	unsigned wait = unsigned(1000 / rate);
	while (Sys_Ticks() - start < wait)
		Sys_DelayTicks(1);
}

// [SECTION] LIBRARIES -----------------------------------------------------------

static void *Sys_LoadObject(const char *path)
{
#if KVJW_HAVE_SDL
	return SDL_LoadObject(path);
#else
	(void)path;
	return nullptr;
#endif
}

void *Sys_LoadDll(const char *name, bool useSystemLib)
{
	void *dllhandle = nullptr;
	if (useSystemLib) {
		Com_Printf("Trying to load \"%s\"...\n", name);
		dllhandle = Sys_LoadObject(name);
		if (dllhandle)
			return dllhandle;
	}
	const char *topDir = Sys_BinaryPath();
	if (!*topDir)
		topDir = ".";
	Com_Printf("Trying to load \"%s\" from \"%s\"...\n", name, topDir);
	char libPath[MAX_OSPATH * 4];
	Com_sprintf(libPath, sizeof(libPath), "%s%c%s", topDir, '/', name);
	dllhandle = Sys_LoadObject(libPath);
	if (!dllhandle) {
		const char *basePath = Cvar_VariableString("fs_basepath");
		if (!basePath || !*basePath)
			basePath = ".";
		if (FS_FilenameCompare(topDir, basePath)) {
			Com_Printf("Trying to load \"%s\" from \"%s\"...\n", name, basePath);
			Com_sprintf(libPath, sizeof(libPath), "%s%c%s", basePath, '/', name);
			dllhandle = Sys_LoadObject(libPath);
		}
		if (!dllhandle)
			Com_Printf("Loading \"%s\" failed\n", name);
	}
	return dllhandle;
}

void Sys_UnloadDll(void *dllHandle)
{
	if (!dllHandle) {
		Com_Printf("Sys_UnloadDll(NULL)\n");
		return;
	}
#if KVJW_HAVE_SDL
	SDL_UnloadObject(dllHandle);
#endif
}

// Native game modules would be code from outside run without the bytecode
// sandbox; like the target platform, this one loads none.
void *Sys_LoadGameDll(const char *name, intptr_t (**)(int, ...), intptr_t (*)(intptr_t, ...))
{
	Com_Printf("Loading DLL file: %s\n", name);
	Com_Printf("Sys_LoadGameDll(%s) failed:\n\"%s\"\n", name, "native game modules are not supported");
	return nullptr;
}

int Sys_GetProcessorFeatures()
{
	int features = 0;
#if KVJW_HAVE_SDL
	if (SDL_HasRDTSC())
		features |= CF_RDTSC;
	if (SDL_HasMMX())
		features |= CF_MMX;
	if (SDL_HasMMXExt())
		features |= CF_MMX_EXT;
	if (SDL_Has3DNow())
		features |= CF_3DNOW;
	if (SDL_Has3DNowExt())
		features |= CF_3DNOW_EXT;
	if (SDL_HasSSE())
		features |= CF_SSE;
	if (SDL_HasSSE2())
		features |= CF_SSE2;
	if (SDL_HasAltiVec())
		features |= CF_ALTIVEC;
#endif
	return features;
}

bool Sys_LinkedLibraryRecentEnough()
{
#if KVJW_HAVE_SDL
	const SDL_version *ver = SDL_Linked_Version();
	if (ver->major * 1000 + ver->minor * 100 + ver->patch < 1210) {
		Sys_Dialog(DT_ERROR,
			va("SDL version 1.2.10 or greater is required, but only version %d.%d.%d was found. "
			   "You may be able to obtain a more recent copy from https://www.libsdl.org/.",
				ver->major, ver->minor, ver->patch),
			"SDL Library Too Old");
		return false;
	}
#endif
	return true;
}

// [SECTION] PROCESS -------------------------------------------------------------

static void Sys_In_Restart_f()
{
	com_hooks.input.restart();
	com_hooks.input.init();
}

void Sys_Init()
{
	Cmd_AddCommand("in_restart", Sys_In_Restart_f);
	Cvar_Set("arch", "amigaos4");
	Cvar_Set("username", Sys_GetCurrentUser());
	com_hooks.input.init();
}

const char *Sys_GetCurrentUser()
{
	struct passwd *p = getpwuid(getuid());
	if (!p || !p->pw_name || !p->pw_name[0])
		return "player";
	return p->pw_name;
}

int Sys_PID()
{
	return int(getpid());
}

bool Sys_PIDIsRunning(int)
{
	return false;
}

// No pid file here: whether the process a file names still runs cannot be
// told on this platform, so every file found would count as a crash.
const char *Sys_PIDFileName()
{
	return "";
}

bool Sys_WritePIDFile()
{
	const char *pidFile = Sys_PIDFileName();
	if (!pidFile[0])
		return false;

	bool stale = false;
	FILE *f = fopen(pidFile, "r");
	if (f) {
		char pidBuffer[64] = {};
		size_t n = fread(pidBuffer, 1, sizeof(pidBuffer) - 1, f);
		fclose(f);
		if (n == 0 || !Sys_PIDIsRunning(atoi(pidBuffer)))
			stale = true;
	}
	f = fopen(pidFile, "w");
	if (f) {
		fprintf(f, "%d", Sys_PID());
		fclose(f);
	} else {
		Com_Printf("^3Couldn't write %s.\n", pidFile);
	}
	return stale;
}

DialogResult Sys_Dialog(DialogType, const char *, const char *)
{
	Com_DPrintf("^3WARNING: failed to show a dialog\n");
	return DR_YES;
}

void Sys_SetEnv(const char *, const char *) {}

// A zone copy of the clipboard's text (the caller frees it with Z_Free), or
// none when there is no text.
char *Sys_GetClipboardData()
{
	char *text = ReadClipboardText();
	if (!text)
		return nullptr;
	char *copy = nullptr;
	if (text[0])
		copy = CopyString(text);
	free(text);
	return copy;
}

bool Sys_LowPhysicalMemory()
{
	return false;
}

void Sys_PlatformInit() {}
void Sys_PlatformExit() {}
void Sys_GLimpInit() {}
void Sys_GLimpSafeInit() {}
void Sys_SetFloatEnv() {}

// The kernel's random source in place of the target's program directory.
bool Sys_RandomBytes(byte *string, int len)
{
	if (len < 0)
		return false;
	int got = 0;
	while (got < len) {
		ssize_t n = getrandom(string + got, size_t(len - got), 0);
		if (n < 0) {
			if (errno == EINTR)
				continue;
			return false;
		}
		got += int(n);
	}
	return true;
}

char *Sys_ConsoleInput()
{
	return CON_Input();
}

// [SECTION] CRASH REPORT --------------------------------------------------------

void Sys_ErrorDialog(const char *error)
{
	const char *homepath = Cvar_VariableString("fs_homepath");
	const char *gamedir = Cvar_VariableString("fs_game");
	char dirpath[MAX_OSPATH * 2];
	char ospath[MAX_OSPATH * 2];
	Dr_strncpyz(dirpath, FS_BuildOSPath(homepath, gamedir, ""), sizeof(dirpath));
	Dr_strncpyz(ospath, FS_BuildOSPath(homepath, gamedir, "crashlog.txt"), sizeof(ospath));

	Sys_Print(va("%s\n", error));
	Sys_Dialog(DT_ERROR, va("%s. See \"%s\" for details.", error, ospath), "Error");

	if (!Sys_Mkdir(homepath)) {
		Com_Printf("ERROR: couldn't create path '%s' for crash log.\n", homepath);
		return;
	}
	if (!Sys_Mkdir(dirpath)) {
		Com_Printf("ERROR: couldn't create path '%s' for crash log.\n", dirpath);
		return;
	}
	int f = open(ospath, O_CREAT | O_TRUNC | O_WRONLY, 0640);
	if (f == -1) {
		Com_Printf("ERROR: couldn't open %s\n", "crashlog.txt");
		return;
	}
	char buffer[1024];
	int size;
	while ((size = CON_LogRead(buffer, sizeof(buffer))) > 0) {
		if (write(f, buffer, size_t(size)) != ssize_t(size)) {
			Com_Printf("ERROR: couldn't fully write to %s\n", "crashlog.txt");
			break;
		}
	}
	close(f);
}
