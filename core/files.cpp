// File system: the search path over loose game directories and pk3
// archives, and the handle table through which every file is read and
// written.
//
// The search path is a singly linked list, searched from the head. Each
// element is a loose directory or one archive whose central directory was
// read into a hash table at start-up, so a lookup never touches the disk.
// Writing always goes below the home root's current game directory.
//
// Handles cross into the game modules and the bot library, so every
// operation that takes one checks it against the table before using it.
#include "core/core.h"
#include "core/hooks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unzip.h>


// [SECTION] TYPES --------------------------------------------------------------

namespace {

constexpr int FS_PATH = 1024;           // paths on disk and directory names
constexpr int MAX_FILE_HANDLES = 64;    // entry 0 is never handed out
constexpr int MAX_ZPATH = 256;          // archive entry names
constexpr int MAX_SEARCH_PATHS = 4096;  // entries of the server's pack lists
// Must stay a power of two: FS_LoadZipFile doubles the table size from 1 up to this bound, and
// FS_HashFileName masks with the size less one.
constexpr int MAX_PAK_HASH = 2048;
constexpr int SEEK_BLOCK = 65536;

// One file inside an archive. Records and names share the block at PackFile::buildBuffer, so an
// entry is never freed by itself.
struct PackFileEntry {
	char *name;                 // lower-cased
	unsigned long pos;          // the zip reader's directory position
	int32_t len;                // uncompressed size
	PackFileEntry *next;        // next in the same bucket
};

// One archive with its directory in memory. pakFilename is its path on disk, pakPathname the
// directory that holds it, pakBasename its name without ".pk3" and pakGamename the game directory
// it was found in.
struct PackFile {
	char pakPathname[FS_PATH];
	char pakFilename[FS_PATH];
	char pakBasename[FS_PATH];
	char pakGamename[FS_PATH];
	// The reader shared by all handles opened without uniqueFILE. It has one current entry, so
	// opening another file through it takes it away from the earlier handle.
	unzFile handle;
	// Taken over the CRCs of the entries that are not empty. The server's lists identify archives
	// by this value.
	int32_t checksum;
	// The same CRCs with fs.checksumFeed put in front, so the value changes with the feed.
	int32_t pure_checksum;
	int32_t numfiles;
	// PAK_REF_ bits, set by FS_OpenInPack when a file is opened from the archive and taken away by
	// FS_ClearPakReferences.
	int32_t referenced;
	int32_t hashSize;
	PackFileEntry **hashTable;  // lives in the record's own block
	PackFileEntry *buildBuffer; // entries, then their names
};

// A loose directory, where path and gamedir are the parts FS_BuildOSPath joins. For a ".pk3dir"
// folder, path is the game directory around it and gamedir the folder's own name.
struct GameDirectory {
	char path[FS_PATH];
	char fullpath[FS_PATH];
	char gamedir[FS_PATH];
};

// Exactly one of pack and dir is set. Code that tests one of them takes the other for granted.
struct SearchPath {
	SearchPath *next;
	PackFile *pack;
	GameDirectory *dir;
};

// An entry is free when both o and z are null; there is no separate flag for it.
struct FileHandleData {
	FILE *o;                // a plain file
	unzFile z;              // or an archive entry's zip reader
	// True when z was opened for this handle alone, so that closing the handle must also close the
	// reader.
	bool unique;
	// Makes FS_Write flush after each write.
	bool sync;
	// Set by FS_FOpenFileByMode alone. FS_Shutdown uses it to decide which open handles to close.
	int32_t fileSize;
	// Directory position of the entry, from which FS_Seek opens it again.
	unsigned long zipFilePos;
	bool zipFile;
	bool streamed;
	char name[MAX_ZPATH];
};

} // namespace

// [SECTION] STATE --------------------------------------------------------------

// The file system's own state: the search path and the open files, made
// again at every restart.
static struct FsState {
	SearchPath *searchpaths;
	// The directory added last by FS_AddGameDirectory. Game files are written below it, and
	// FS_BuildOSPath falls back on it when no game is named.
	char gamedir[FS_PATH];
	int checksumFeed;
	int packFiles;
	// True once FS_ReorderPurePaks has moved an archive. The natural order then comes back only
	// with a new FS_Startup.
	bool reordered;
	// Buffers handed out by FS_ReadFileDir and not yet returned through FS_FreeFile.
	int loadStack;
	FileHandleData handles[MAX_FILE_HANDLES];

	ConsoleVariable *debug;
	ConsoleVariable *basepath;
	ConsoleVariable *basegame;
	ConsoleVariable *homepath;
	ConsoleVariable *gamedirvar;
} fs;

// What outlives a restart: the last directories that started, and the pure
// server's lists, which the client sets before the restart that uses them.
static struct FsKept {
	char lastValidBase[FS_PATH];
	char lastValidGame[FS_PATH];

	// Zero means that no pure server's rules apply; the checks throughout the file test just this
	// count.
	int numServerPaks;
	int serverPaks[MAX_SEARCH_PATHS];
	// The referenced checksums and names run in parallel: entry i of one belongs to entry i of the
	// other, up to this count.
	int numServerReferencedPaks;
	int serverReferencedPaks[MAX_SEARCH_PATHS];
	char *serverReferencedPakNames[MAX_SEARCH_PATHS];

	// The archives already named as unreadable: a restart (on a server at
	// every level) would name them again.
	int numUnreadablePaks;
	char unreadablePaks[16][FS_PATH];
} fsKept;

static void FS_CheckPak0();
static void FS_Dir_f();
static void FS_NewDir_f();

// [SECTION] NAMES AND PATHS ------------------------------------------------------

static void FS_CheckInit()
{
	if (!fs.searchpaths)
		Com_Error(ErrorFatal, "Filesystem call made without initialization");
}

bool FS_Initialized()
{
	return fs.searchpaths != nullptr;
}

static int FS_FoldChar(int c)
{
	if (c >= 'a' && c <= 'z')
		c -= 'a' - 'A';
	if (c == '\\' || c == ':')
		c = '/';
	return c;
}

// Tells only equal (0) from different (1), ignoring case and taking '\\' and ':' for '/'. Sorting
// needs FS_PathCmp, which also gives an order.
int FS_FilenameCompare(const char *s1, const char *s2)
{
	int c1, c2;
	do {
		c1 = FS_FoldChar(static_cast<signed char>(*s1++));
		c2 = FS_FoldChar(static_cast<signed char>(*s2++));
		if (c1 != c2)
			return 1;
	} while (c1);
	return 0;
}

int FS_PathCmp(const char *s1, const char *s2)
{
	int c1, c2;
	do {
		c1 = FS_FoldChar(static_cast<signed char>(*s1++));
		c2 = FS_FoldChar(static_cast<signed char>(*s2++));
		if (c1 < c2)
			return -1;
		if (c1 > c2)
			return 1;
	} while (c1);
	return 0;
}

static int paksort(const void *a, const void *b)
{
	return FS_PathCmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

void FS_ConvertPath(char *s)
{
	for (; *s; s++)
		if (*s == '\\' || *s == ':')
			*s = '/';
}

// Game paths from outside (modules, servers, file lists) are never opened
// when they could climb out of a root or name a volume.
static bool FS_UnsafePath(const char *name)
{
	// The characters are searched for anywhere, so a harmless name such as "a..b" is refused as
	// well.
	return strstr(name, "..") || strstr(name, "::");
}

// The user's own scripts, which run after every game-directory change, are
// read only from loose files, never from an archive a server handed out.
static bool FS_IsUserConfig(const char *name)
{
	return !FS_FilenameCompare(name, "jwconfig.cfg") || !FS_FilenameCompare(name, "autoexec.cfg");
}

// A game directory name must be one plain path component.
static bool FS_UnsafeGameDir(const char *dir)
{
	return strstr(dir, "..") || strchr(dir, '/') || strchr(dir, '\\') || strchr(dir, ':')
		|| !strcmp(dir, ".");
}

// namelen must be the full length of filename, because the comparison runs to its terminator. ext
// brings its own dot.
bool FS_IsExt(const char *filename, const char *ext, int namelen)
{
	int extlen = int(strlen(ext));
	if (extlen > namelen)
		return false;
	return !Dr_stricmp(filename + namelen - extlen, ext);
}

// Accepts an extension of "dm_" and a protocol number, such as "dm_66". The number must be one of
// the two configured protocols, 67 or 66.
bool FS_IsDemoExt(const char *filename, int namelen)
{
	const char *ext = strrchr(filename, '.');
	if (!ext || ext >= filename + namelen)
		return false;
	ext++;
	if (Dr_stricmpn(ext, "dm_", 3))
		return false;
	int protocol = atoi(ext + 3);
	return protocol == Cvar_VariableIntegerValue("com_protocol")
		|| protocol == Cvar_VariableIntegerValue("com_legacyprotocol")
		|| protocol == 67 || protocol == 66;
}

// Joins base, game directory and file name. The two static buffers alternate, so a result lasts
// for one further call; code that needs it longer copies it at once. An empty game means the
// current one.
char *FS_BuildOSPath(const char *base, const char *game, const char *qpath)
{
	static char ospath[2][FS_PATH];
	static int toggle;
	char temp[FS_PATH];

	toggle ^= 1;
	if (!game || !game[0])
		game = fs.gamedir;

	Com_sprintf(temp, sizeof(temp), "/%s/%s", game, qpath);
	// Runs of separators become one '/'.
	char *w = temp;
	for (const char *r = temp; *r; r++) {
		if (*r == '/' || *r == '\\') {
			// The test looks at what was written last, so mixed runs such as "/\\" also shrink to
			// one. base is added afterwards and keeps its own separators.
			if (w > temp && w[-1] == '/')
				continue;
			*w++ = '/';
		} else {
			*w++ = *r;
		}
	}
	*w = 0;
	Com_sprintf(ospath[toggle], sizeof(ospath[0]), "%s%s", base, temp);
	return ospath[toggle];
}

// Returns true when it refuses the path and false when it went ahead, so callers give up on true.
// A failed Sys_Mkdir is not reported here; the open that follows shows it.
bool FS_CreatePath(const char *OSPath)
{
	if (strstr(OSPath, "..") || strstr(OSPath, "::")) {
		Com_Printf("WARNING: refusing to create relative path \"%s\"\n", OSPath);
		return true;
	}
	char path[FS_PATH];
	Dr_strncpyz(path, OSPath, sizeof(path));
	// Cuts the path at each '/' in turn and creates the part before it. The scan starts at the
	// second character to pass a leading '/', and the last component is left alone: for
	// "/h/g/a.cfg" it makes "/h" and "/h/g".
	for (char *ofs = path + 1; *ofs; ofs++) {
		if (*ofs == '/') {
			*ofs = 0;
			Sys_Mkdir(path);
			*ofs = '/';
		}
	}
	return false;
}

// Hash of a name up to its extension, so a.tga and a.jpg share a bucket.
static int FS_HashFileName(const char *fname, int hashSize)
{
	uint32_t hash = 0;
	for (int i = 0; fname[i] && fname[i] != '.'; i++) {
		int letter = static_cast<signed char>(fname[i]);
		if (letter >= 'A' && letter <= 'Z')
			letter += 'a' - 'A';
		if (letter == '\\')
			letter = '/';
		// The position weighs in, so names with the same letters in another order differ. The sum
		// is unsigned because it may wrap.
		hash += uint32_t(letter * (i + 119));
	}
	int32_t h = int32_t(hash);
	h = h ^ (h >> 10) ^ (h >> 20);
	// The mask gives a valid index only because hashSize is a power of two. The low bits alone
	// count, which is why the higher ones were folded in above.
	return h & (hashSize - 1);
}

// The name comes from fs_game when that is set, else from com_basegame, else from the built-in
// BASEGAME, so it also works before the variables exist.
const char *FS_GetCurrentGameDir()
{
	if (fs.gamedirvar && fs.gamedirvar->string[0])
		return fs.gamedirvar->string;
	return com_basegame ? com_basegame->string : BASEGAME;
}

// [SECTION] HANDLES --------------------------------------------------------------

static FileHandle FS_HandleForFile()
{
	// The entry found is not marked as taken. It stays free until the caller stores o or z, so a
	// caller must do that or give up before anything else asks for a handle. Entry 0 is skipped
	// because 0 means no file.
	for (int i = 1; i < MAX_FILE_HANDLES; i++)
		if (!fs.handles[i].o && !fs.handles[i].z)
			return i;
	Com_Error(ErrorDrop, "FS_HandleForFile: none free");
}

// Every handle a caller passes is checked here before the table is touched.
static FileHandleData *FS_HandleData(FileHandle f)
{
	if (f < 1 || f >= MAX_FILE_HANDLES)
		Com_Error(ErrorDrop, "FS_FileForHandle: out of range");
	FileHandleData *fd = &fs.handles[f];
	if (!fd->o && !fd->z)
		Com_Error(ErrorDrop, "FS_FileForHandle: NULL");
	return fd;
}

// For operations that need a plain FILE. A handle on an archive entry is an error here, whereas
// FS_HandleData accepts both kinds.
static FILE *FS_FileForHandle(FileHandle f)
{
	if (f < 1 || f >= MAX_FILE_HANDLES)
		Com_Error(ErrorDrop, "FS_FileForHandle: out of range");
	if (fs.handles[f].zipFile)
		Com_Error(ErrorDrop, "FS_FileForHandle: can't get FILE on zip file");
	if (!fs.handles[f].o)
		Com_Error(ErrorDrop, "FS_FileForHandle: NULL");
	return fs.handles[f].o;
}

// Measures by seeking to the end and then puts the position back, so it can be used on a file that
// is being read.
long FS_fplength(FILE *h)
{
	long pos = ftell(h);
	fseek(h, 0, SEEK_END);
	long end = ftell(h);
	fseek(h, pos, SEEK_SET);
	return end;
}

long FS_filelength(FileHandle f)
{
	FS_CheckInit();
	return FS_fplength(FS_FileForHandle(f));
}

// Turns buffering off for good, so later writes go straight out; FS_Flush empties the buffer once.
void FS_ForceFlush(FileHandle f)
{
	setvbuf(FS_FileForHandle(f), nullptr, _IONBF, 0);
}

void FS_Flush(FileHandle f)
{
	FileHandleData *fd = FS_HandleData(f);
	if (fd->o)
		fflush(fd->o);
}

// Handle 0 is ignored, so callers can close without testing. A number outside the table is an
// error, while an entry that is already free is simply cleared again.
void FS_FCloseFile(FileHandle f)
{
	if (f == 0)
		return;
	if (f < 1 || f >= MAX_FILE_HANDLES)
		Com_Error(ErrorDrop, "FS_FileForHandle: out of range");
	FileHandleData *fd = &fs.handles[f];
	if (fd->zipFile && fd->z) {
		// The archive's shared reader must outlive the handle, so only the entry is closed; a
		// reader of the handle's own goes with it.
		unzCloseCurrentFile(fd->z);
		if (fd->unique)
			unzClose(fd->z);
	} else if (fd->o) {
		fclose(fd->o);
	}
	*fd = FileHandleData{};
}

int FS_LoadStack()
{
	return fs.loadStack;
}

// [SECTION] ARCHIVES --------------------------------------------------------------

// Reads an archive's central directory; none when it is no zip archive.
static PackFile *FS_LoadZipFile(const char *zipfile, const char *basename)
{
	unzFile uf = unzOpen(zipfile);
	unz_global_info gi;
	if (!uf)
		return nullptr;
	if (unzGetGlobalInfo(uf, &gi) != UNZ_OK) {
		unzClose(uf);
		return nullptr;
	}

	// Entry names are cut to 255 characters; minizip leaves a name that
	// fills the buffer unterminated, so the last byte is kept for the 0.
	char filename_inzip[MAX_ZPATH];
	unz_file_info file_info;

	// First pass: the number of entries actually present and their names'
	// room, so a forged entry count in the header costs nothing.
	int count = 0;
	size_t namelen = 0;
	if (unzGoToFirstFile(uf) == UNZ_OK) {
		for (unsigned long i = 0; i < gi.number_entry; i++) {
			filename_inzip[sizeof(filename_inzip) - 1] = 0;
			if (unzGetCurrentFileInfo(uf, &file_info, filename_inzip, sizeof(filename_inzip) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
				break;
			namelen += strlen(filename_inzip) + 1;
			count++;
			if (unzGoToNextFile(uf) != UNZ_OK)
				break;
		}
	}

	// The smallest power of two above the number of entries, at most MAX_PAK_HASH: 100 entries get
	// 128 buckets, 5000 get 2048 and longer chains.
	int hashSize = 1;
	while (hashSize <= count && hashSize < MAX_PAK_HASH)
		hashSize <<= 1;

	// One block holds count entries and, right behind them, namelen bytes for their names, so a
	// single Z_Free releases both.
	PackFileEntry *buildBuffer = static_cast<PackFileEntry *>(Z_Malloc(int(count * sizeof(PackFileEntry) + namelen)));
	char *namePtr = reinterpret_cast<char *>(buildBuffer + count);
	char *nameEnd = namePtr + namelen;
	// One slot for the feed and one for each entry's CRC. The values are stored in little-endian
	// order so that the checksums come out alike on every host.
	byte *fs_headerLongs = static_cast<byte *>(Z_Malloc((count + 1) * 4));
	Com_WriteLE32(fs_headerLongs, uint32_t(fs.checksumFeed));
	int fs_numHeaderLongs = 1;

	PackFile *pack = static_cast<PackFile *>(Z_Malloc(int(sizeof(PackFile) + hashSize * sizeof(PackFileEntry *))));
	pack->hashSize = hashSize;
	// The bucket array lies directly behind the PackFile in the same block and must not be freed
	// by itself.
	pack->hashTable = reinterpret_cast<PackFileEntry **>(pack + 1);
	for (int i = 0; i < hashSize; i++)
		pack->hashTable[i] = nullptr;

	Dr_strncpyz(pack->pakFilename, zipfile, sizeof(pack->pakFilename));
	Dr_strncpyz(pack->pakBasename, basename, sizeof(pack->pakBasename));
	size_t blen = strlen(pack->pakBasename);
	if (blen > 4 && !Dr_stricmp(pack->pakBasename + blen - 4, ".pk3"))
		pack->pakBasename[blen - 4] = 0;
	pack->handle = uf;
	pack->numfiles = count;
	pack->buildBuffer = buildBuffer;

	unzGoToFirstFile(uf);
	for (int i = 0; i < count; i++) {
		filename_inzip[sizeof(filename_inzip) - 1] = 0;
		if (unzGetCurrentFileInfo(uf, &file_info, filename_inzip, sizeof(filename_inzip) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
			break;
		size_t len = strlen(filename_inzip) + 1;
		// The names are read a second time. If they now need more than the first pass measured,
		// reading stops here instead of writing past the block.
		if (len > size_t(nameEnd - namePtr))
			break;
		// Empty files and directory entries add no CRC, so they do not change either checksum.
		if (file_info.uncompressed_size > 0) {
			Com_WriteLE32(fs_headerLongs + 4 * fs_numHeaderLongs, uint32_t(file_info.crc));
			fs_numHeaderLongs++;
		}
		// An entry too large for a length is counted but never found, so
		// no caller sees a negative size.
		if (file_info.uncompressed_size > 0x7fffffffu) {
			if (unzGoToNextFile(uf) != UNZ_OK)
				break;
			continue;
		}
		Dr_strlwr(filename_inzip);
		int hash = FS_HashFileName(filename_inzip, hashSize);
		PackFileEntry *e = &buildBuffer[i];
		e->name = namePtr;
		memcpy(namePtr, filename_inzip, len);
		namePtr += len;
		e->pos = unzGetOffset(uf);
		e->len = int32_t(file_info.uncompressed_size);
		// Entries go in at the head of the chain, so of two entries with the same name the later
		// one is found first.
		e->next = pack->hashTable[hash];
		pack->hashTable[hash] = e;
		if (unzGoToNextFile(uf) != UNZ_OK)
			break;
	}

	// The first checksum starts behind the feed and depends on the archive alone; the second
	// includes the feed. With no entry that counts, the first is taken over zero bytes.
	pack->checksum = LittleLong(int32_t(Com_BlockChecksum(fs_headerLongs + 4, 4 * (fs_numHeaderLongs - 1))));
	pack->pure_checksum = LittleLong(int32_t(Com_BlockChecksum(fs_headerLongs, 4 * fs_numHeaderLongs)));
	Z_Free(fs_headerLongs);
	return pack;
}

static void FS_FreePak(PackFile *pack)
{
	// Handles still reading through the archive's shared reader would use
	// it after it is gone; they become free entries instead.
	for (FileHandleData &fd : fs.handles)
		if (fd.zipFile && fd.z == pack->handle && !fd.unique)
			fd = FileHandleData{};
	unzClose(pack->handle);
	Z_Free(pack->buildBuffer);
	Z_Free(pack);
}

bool FS_PakIsPure(const PackFile *pack)
{
	if (fsKept.numServerPaks == 0)
		return true;
	// Archives are known by checksum, so a renamed copy of a listed one still counts as pure.
	for (int i = 0; i < fsKept.numServerPaks; i++)
		if (pack->checksum == fsKept.serverPaks[i])
			return true;
	return false;
}

// [SECTION] SEARCH PATH --------------------------------------------------------

// An archive of the search path that no zip reader opens (cut short, say)
// is left out; without a line naming it the operator would see only the
// files it held go missing.
static void FS_WarnUnreadablePak(const char *path)
{
	for (int i = 0; i < fsKept.numUnreadablePaks; i++)
		if (!strcmp(fsKept.unreadablePaks[i], path))
			return;
	Com_Printf("WARNING: %s is not a readable zip archive (damaged or cut short): left out of the search path\n", path);
	// Only the first sixteen paths are remembered. Any further one is still reported, but again at
	// each restart.
	if (fsKept.numUnreadablePaks < int(std::size(fsKept.unreadablePaks)))
		Dr_strncpyz(fsKept.unreadablePaks[fsKept.numUnreadablePaks++], path, FS_PATH);
}

// New elements go to the head, so what is added later is searched earlier. The order of the calls
// in FS_AddGameDirectory and FS_Startup rests on this.
static void FS_PushSearchPath(PackFile *pack, GameDirectory *dir)
{
	SearchPath *search = static_cast<SearchPath *>(Z_Malloc(sizeof(SearchPath)));
	search->pack = pack;
	search->dir = dir;
	search->next = fs.searchpaths;
	fs.searchpaths = search;
}

// Adds the archives of one game directory in name order and then the directory itself. As each
// goes to the head, loose files win over archives, and "pak1.pk3" wins over "pak0.pk3".
void FS_AddGameDirectory(const char *path, const char *dir)
{
	// A directory already present is left alone, and fs.gamedir then keeps its former value too.
	for (SearchPath *sp = fs.searchpaths; sp; sp = sp->next)
		if (sp->dir && !Dr_stricmp(sp->dir->path, path) && !Dr_stricmp(sp->dir->gamedir, dir))
			return;

	Dr_strncpyz(fs.gamedir, dir, sizeof(fs.gamedir));

	char curpath[FS_PATH];
	Dr_strncpyz(curpath, FS_BuildOSPath(path, dir, ""), sizeof(curpath));
	size_t cl = strlen(curpath);
	if (cl && curpath[cl - 1] == '/')
		curpath[cl - 1] = 0;

	int numfiles = 0;
	char **pakfiles = Sys_ListFiles(curpath, ".pk3", nullptr, &numfiles, false);
	if (pakfiles)
		qsort(pakfiles, size_t(numfiles), sizeof(char *), paksort);

	int numdirs = 0;
	char **pakdirs = nullptr;
	// With a pure list in force the ".pk3dir" folders are not even looked for, as they have no
	// checksum to compare.
	if (fsKept.numServerPaks == 0) {
		pakdirs = Sys_ListFiles(curpath, "/", nullptr, &numdirs, false);
		if (pakdirs)
			qsort(pakdirs, size_t(numdirs), sizeof(char *), paksort);
	}

	int pakfilesi = 0, pakdirsi = 0;
	while (pakfilesi < numfiles || pakdirsi < numdirs) {
		// Merges two sorted lists so that archives and folders mix in name order. When one list
		// runs out the rest comes from the other.
		if (pakfilesi < numfiles && (pakdirsi >= numdirs || FS_PathCmp(pakfiles[pakfilesi], pakdirs[pakdirsi]) < 0)) {
			const char *name = pakfiles[pakfilesi++];
			char pakPath[FS_PATH];
			Dr_strncpyz(pakPath, FS_BuildOSPath(path, dir, name), sizeof(pakPath));
			PackFile *pak = FS_LoadZipFile(pakPath, name);
			if (!pak) {
				FS_WarnUnreadablePak(pakPath);
				continue;
			}
			// FS_FindVM compares this directory to tell archives of one place from those of
			// another.
			Dr_strncpyz(pak->pakPathname, curpath, sizeof(pak->pakPathname));
			Dr_strncpyz(pak->pakGamename, dir, sizeof(pak->pakGamename));
			fs.packFiles += pak->numfiles;
			FS_PushSearchPath(pak, nullptr);
		} else {
			const char *name = pakdirs[pakdirsi++];
			size_t len = strlen(name);
			if (len < 7 || Dr_stricmp(name + len - 7, ".pk3dir"))
				continue;
			GameDirectory *d = static_cast<GameDirectory *>(Z_Malloc(sizeof(GameDirectory)));
			Dr_strncpyz(d->path, curpath, sizeof(d->path));
			Dr_strncpyz(d->fullpath, FS_BuildOSPath(path, dir, name), sizeof(d->fullpath));
			Dr_strncpyz(d->gamedir, name, sizeof(d->gamedir));
			FS_PushSearchPath(nullptr, d);
		}
	}
	Sys_FreeFileList(pakfiles);
	Sys_FreeFileList(pakdirs);

	// path is the root here, not the game directory, because FS_BuildOSPath adds gamedir itself.
	// The duplicate test at the top compares these same two fields.
	GameDirectory *d = static_cast<GameDirectory *>(Z_Malloc(sizeof(GameDirectory)));
	Dr_strncpyz(d->path, path, sizeof(d->path));
	Dr_strncpyz(d->fullpath, curpath, sizeof(d->fullpath));
	Dr_strncpyz(d->gamedir, dir, sizeof(d->gamedir));
	FS_PushSearchPath(nullptr, d);
}

// The server's packs lead, in the server's order; the rest keep theirs.
static void FS_ReorderPurePaks()
{
	fs.reordered = false;
	// Points at the link where the next listed archive belongs. It moves behind each one placed,
	// so the listed archives end up in front in list order.
	SearchPath **p_insert_index = &fs.searchpaths;
	for (int i = 0; i < fsKept.numServerPaks; i++) {
		for (SearchPath **p_previous = p_insert_index; *p_previous; p_previous = &(*p_previous)->next) {
			SearchPath *s = *p_previous;
			if (s->pack && fsKept.serverPaks[i] == s->pack->checksum) {
				fs.reordered = true;
				*p_previous = s->next;
				// The element is unhooked before it is put in. If it already stands at the
				// insertion point, both steps act on the same link and leave it where it was.
				s->next = *p_insert_index;
				*p_insert_index = s;
				p_insert_index = &s->next;
				break;
			}
		}
	}
}

static void FS_Path_f()
{
	Com_Printf("Current search path:\n");
	for (SearchPath *s = fs.searchpaths; s; s = s->next) {
		if (s->pack) {
			Com_Printf("%s (%i files)\n", s->pack->pakFilename, s->pack->numfiles);
			if (fsKept.numServerPaks)
				Com_Printf(FS_PakIsPure(s->pack) ? "    on the pure list\n" : "    not on the pure list\n");
		} else {
			Com_Printf("%s%c%s\n", s->dir->path, '/', s->dir->gamedir);
		}
	}
	Com_Printf("\n");
	for (int i = 1; i < MAX_FILE_HANDLES; i++)
		if (fs.handles[i].o || fs.handles[i].z)
			Com_Printf("handle %i: %s\n", i, fs.handles[i].name);
}

static int FS_FOpenFileReadDir(const char *filename, SearchPath *search, FileHandle *file, bool uniqueFILE, bool unpure);

static void FS_Which_f()
{
	const char *filename = Cmd_Argv(1);
	if (!filename[0]) {
		Com_Printf("Usage: which <file>\n");
		return;
	}
	// The leading separator is dropped, as in FS_FOpenFileReadDir, so both spellings name the same
	// file.
	if (filename[0] == '/' || filename[0] == '\\')
		filename++;
	for (SearchPath *s = fs.searchpaths; s; s = s->next)
		if (FS_Which(filename, s))
			return;
	Com_Printf("File not found: \"%s\"\n", filename);
}

// Opens a file and closes it again. What stays is the reference mark that FS_OpenInPack puts on
// the archive holding it.
static void FS_TouchFile_f()
{
	if (Cmd_Argc() != 2) {
		Com_Printf("Usage: touchFile <file>\n");
		return;
	}
	FileHandle f;
	FS_FOpenFileRead(Cmd_Argv(1), &f, false);
	if (f)
		FS_FCloseFile(f);
}

// Game directory names come from the command line and from servers; one
// that is no plain directory name is dropped rather than followed.
static void FS_SanitizeGameDir(ConsoleVariable *cv)
{
	if (cv && cv->string[0] && FS_UnsafeGameDir(cv->string)) {
		Com_Printf("WARNING: refusing game directory \"%s\"\n", cv->string);
		Cvar_Set2(cv->name, "", true);
	}
}

// Builds the search path from nothing; the old one must have been released by FS_Shutdown. It
// reads the variables, adds the directories from least to most important, and registers the
// console commands.
static void FS_Startup(const char *gameName)
{
	Com_Printf("----- FS_Startup -----\n");
	fs.packFiles = 0;
	fs.reordered = false;  // a fresh search path is in its natural order

	fs.debug = Cvar_Get("fs_debug", "0", 0);
	fs.basepath = Cvar_Get("fs_basepath", Sys_DefaultInstallPath(), CVAR_INIT | CVAR_PROTECTED);
	fs.basegame = Cvar_Get("fs_basegame", "", CVAR_INIT);
	const char *homePath = Sys_DefaultHomePath();
	if (!homePath || !homePath[0])
		homePath = fs.basepath->string;
	fs.homepath = Cvar_Get("fs_homepath", homePath, CVAR_INIT | CVAR_PROTECTED);
	fs.gamedirvar = Cvar_Get("fs_game", "", CVAR_INIT | CVAR_SYSTEMINFO);
	// Both names are checked before any path is built from them. A refused one becomes empty,
	// which the tests below treat as not set.
	FS_SanitizeGameDir(fs.basegame);
	FS_SanitizeGameDir(fs.gamedirvar);

	// When both roots are the same directory, adding it twice would only search it twice.
	bool homeDiffers = fs.homepath->string[0] && Dr_stricmp(fs.homepath->string, fs.basepath->string);
	auto addBoth = [&](const char *dir) {
		if (fs.basepath->string[0])
			FS_AddGameDirectory(fs.basepath->string, dir);
		if (homeDiffers) {
			// Creates the directories above the home root; the root itself is the last component
			// and comes into being with the first file written below it.
			FS_CreatePath(fs.homepath->string);
			FS_AddGameDirectory(fs.homepath->string, dir);
		}
	};

	// Each call adds the base root and then the home root, and later additions are searched first.
	// Files of fs_game therefore win over fs_basegame, those over the main game, and within each
	// the home copy over the installed one.
	addBoth(gameName);
	if (fs.basegame->string[0] && Dr_stricmp(fs.basegame->string, gameName))
		addBoth(fs.basegame->string);
	if (fs.gamedirvar->string[0] && Dr_stricmp(fs.gamedirvar->string, gameName))
		addBoth(fs.gamedirvar->string);

	Cmd_AddCommand("path", FS_Path_f);
	Cmd_AddCommand("which", FS_Which_f);
	Cmd_AddCommand("touchFile", FS_TouchFile_f);
	Cmd_AddCommand("dir", FS_Dir_f);
	Cmd_AddCommand("fdir", FS_NewDir_f);

	if (fsKept.numServerPaks)
		FS_ReorderPurePaks();

	FS_Path_f();
	fs.gamedirvar->modified = false;
	Com_Printf("----------------------\n");
	Com_Printf("%d files in pk3 files\n", fs.packFiles);
}

static const char *FS_BaseGameName()
{
	// Both FS_InitFilesystem and FS_Restart come through here, so the variable is created on first
	// use and checked again each time.
	if (!com_basegame)
		com_basegame = Cvar_Get("com_basegame", BASEGAME, CVAR_INIT);
	if (FS_UnsafeGameDir(com_basegame->string) || !com_basegame->string[0]) {
		Com_Printf("WARNING: refusing game directory \"%s\"\n", com_basegame->string);
		Cvar_Set2("com_basegame", BASEGAME, true);
	}
	return com_basegame->string;
}


// The first start. It differs from FS_Restart in that there is no earlier working directory to
// return to, so a missing default.cfg is fatal.
void FS_InitFilesystem()
{
	// The command line's values must be in place before FS_Startup reads these variables, since
	// the search path is built from them at once.
	Com_StartupVariable("fs_basepath");
	Com_StartupVariable("fs_homepath");
	Com_StartupVariable("fs_game");

	const char *base = FS_BaseGameName();
	// Naming the base game as fs_game means the same as leaving it empty, so it is stored as
	// empty.
	if (!FS_FilenameCompare(Cvar_VariableString("fs_game"), base))
		Cvar_Set2("fs_game", "", true);

	FS_Startup(base);
	FS_CheckPak0();

	// Without a buffer FS_ReadFile gives just the length. An empty default.cfg counts as missing.
	if (FS_ReadFile("default.cfg", nullptr) <= 0)
		Com_Error(ErrorFatal, "Couldn't load default.cfg");

	// Recorded only after default.cfg was found, so these always name directories that worked.
	Dr_strncpyz(fsKept.lastValidBase, fs.basepath->string, sizeof(fsKept.lastValidBase));
	Dr_strncpyz(fsKept.lastValidGame, fs.gamedirvar->string, sizeof(fsKept.lastValidGame));
}

void FS_Shutdown(bool)
{
	// Closes the open files whose fileSize is set. Others, such as those opened through
	// FS_SV_FOpenFileRead, stay open across a restart unless FS_FreePak releases them with their
	// archive.
	for (int i = 1; i < MAX_FILE_HANDLES; i++)
		if (fs.handles[i].fileSize && (fs.handles[i].o || fs.handles[i].z))
			FS_FCloseFile(i);

	for (SearchPath *p = fs.searchpaths; p;) {
		SearchPath *next = p->next;
		if (p->pack)
			FS_FreePak(p->pack);
		if (p->dir)
			Z_Free(p->dir);
		Z_Free(p);
		p = next;
	}
	// From here on FS_CheckInit stops file calls until FS_Startup has added a directory again.
	fs.searchpaths = nullptr;

	Cmd_RemoveCommand("path");
	Cmd_RemoveCommand("which");
	Cmd_RemoveCommand("touchFile");
	Cmd_RemoveCommand("dir");
	Cmd_RemoveCommand("fdir");
}

// Rebuilds the search path with a new feed. If default.cfg is missing afterwards, it goes back to
// the last directories that worked and then raises ErrorDrop, so the caller never goes on in the
// wrong game.
void FS_Restart(int checksumFeed)
{
	FS_Shutdown(false);
	fs.checksumFeed = checksumFeed;

	FS_Startup(FS_BaseGameName());
	FS_CheckPak0();

	if (FS_ReadFile("default.cfg", nullptr) <= 0) {
		if (!fsKept.lastValidBase[0])
			Com_Error(ErrorFatal, "Couldn't load default.cfg");
		// The pure list is dropped first; otherwise archives of the old directories might be
		// refused under a list meant for the new ones.
		FS_PureServerSetLoadedPaks("", "");
		Cvar_Set2("fs_basepath", fsKept.lastValidBase, true);
		Cvar_Set2("fs_game", fsKept.lastValidGame, true);
		// Clearing the fallback stops the recursion: if the next attempt fails as well, the test
		// above finds it empty and ends with the fatal error.
		fsKept.lastValidBase[0] = 0;
		fsKept.lastValidGame[0] = 0;
		FS_Restart(checksumFeed);
		Com_Error(ErrorDrop, "Invalid game folder");
	}

	// The user's settings run again only when the game directory really changed. Compared before
	// lastValidGame is updated below, or the two would always be equal.
	if (Dr_stricmp(fs.gamedirvar->string, fsKept.lastValidGame) && !Com_SafeMode())
		Cbuf_AddText("exec jwconfig.cfg\n");
	Dr_strncpyz(fsKept.lastValidBase, fs.basepath->string, sizeof(fsKept.lastValidBase));
	Dr_strncpyz(fsKept.lastValidGame, fs.gamedirvar->string, sizeof(fsKept.lastValidGame));
}

// Returns true only when the game directory changed and the whole game was restarted. A new feed
// restarts just the file system, and with an unchanged feed a pure list at most reorders the
// search path.
bool FS_ConditionalRestart(int checksumFeed, bool disconnect)
{
	const char *base = FS_BaseGameName();
	if (fs.gamedirvar->modified) {
		// An empty fs_game and the base game's own name count as the same directory, so a change
		// between those two is no change. The flag is then just cleared.
		if (FS_FilenameCompare(fsKept.lastValidGame, fs.gamedirvar->string)
			&& (*fsKept.lastValidGame || FS_FilenameCompare(fs.gamedirvar->string, base))
			&& (*fs.gamedirvar->string || FS_FilenameCompare(fsKept.lastValidGame, base))) {
			Com_GameRestart(checksumFeed, disconnect);
			return true;
		}
		fs.gamedirvar->modified = false;
	}
	if (checksumFeed != fs.checksumFeed)
		FS_Restart(checksumFeed);
	else if (fsKept.numServerPaks && !fs.reordered)
		FS_ReorderPurePaks();
	return false;
}

// The server's lists split into words as the command tokenizer would: every
// byte at or below 32 as a signed value, so also 128 to 255, separates
// words, whatever the host's char signedness.
static inline int SignedChar(char c) { return static_cast<signed char>(c); }

// Splits a list of decimal numbers separated by blanks.
static int FS_ParseChecksums(const char *text, int *out, int max)
{
	int n = 0;
	const char *p = text ? text : "";
	// Two limits hold: the size of the output and MAX_STRING_TOKENS. Words beyond either are
	// ignored.
	while (n < max && n < MAX_STRING_TOKENS) {
		while (*p && SignedChar(*p) <= ' ')
			p++;
		if (!*p)
			break;
		// A word that is no number becomes 0 but still takes its place, so later words keep their
		// positions.
		out[n++] = atoi(p);
		while (SignedChar(*p) > ' ')
			p++;
	}
	return n;
}

// An empty list ends the pure rules. If archives had been moved for the old list, the search path
// is rebuilt, because the natural order is not stored anywhere.
void FS_PureServerSetLoadedPaks(const char *pakSums, const char *)
{
	fsKept.numServerPaks = FS_ParseChecksums(pakSums, fsKept.serverPaks, MAX_SEARCH_PATHS);
	if (fsKept.numServerPaks) {
		Com_DPrintf("Connected to a pure server.\n");
	} else if (fs.reordered) {
		Com_DPrintf("FS search reorder is required\n");
		FS_Restart(fs.checksumFeed);
	}
}

void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames)
{
	int c = FS_ParseChecksums(pakSums, fsKept.serverReferencedPaks, MAX_SEARCH_PATHS);

	// The old names were made with CopyString and belong to this table, so they are released
	// before new ones go in. All entries are visited, since the new list may be shorter.
	for (char *&name : fsKept.serverReferencedPakNames) {
		if (name)
			Z_Free(name);
		name = nullptr;
	}

	int d = 0;
	const char *p = pakNames ? pakNames : "";
	while (d < c) {
		while (*p && SignedChar(*p) <= ' ')
			p++;
		if (!*p)
			break;
		const char *start = p;
		while (SignedChar(*p) > ' ')
			p++;
		char word[MAX_TOKEN_CHARS];
		size_t len = std::min(size_t(p - start), sizeof(word) - 1);
		memcpy(word, start, len);
		word[len] = 0;
		fsKept.serverReferencedPakNames[d++] = CopyString(word);
	}
	// Every counted checksum has a name; without names the list is empty.
	fsKept.numServerReferencedPaks = d;
}

// Fills out with element index, counted from the head of the search path. Returns 0 when there is
// no such element, so a caller can count up until then.
int FS_SearchPathInfo(int index, FsSearchElement *out)
{
	FS_CheckInit();
	int i = 0;
	for (SearchPath *s = fs.searchpaths; s; s = s->next, i++) {
		if (i != index)
			continue;
		*out = FsSearchElement{};
		if (s->pack) {
			out->isPack = true;
			out->path = s->pack->pakFilename;
			out->pathName = s->pack->pakPathname;
			out->baseName = s->pack->pakBasename;
			out->gameName = s->pack->pakGamename;
			out->checksum = s->pack->checksum;
			out->pureChecksum = s->pack->pure_checksum;
			out->numFiles = s->pack->numfiles;
			out->hashSize = s->pack->hashSize;
			out->referenced = s->pack->referenced;
		} else {
			out->path = s->dir->fullpath;
			out->pathName = s->dir->path;
			out->gameName = s->dir->gamedir;
		}
		return 1;
	}
	return 0;
}

void FS_ClearPakReferences(int flags)
{
	// No flags means all of them.
	if (!flags)
		flags = -1;
	for (SearchPath *s = fs.searchpaths; s; s = s->next)
		if (s->pack)
			s->pack->referenced &= ~flags;
}

const char *FS_GameDir()
{
	return fs.gamedir;
}

// [SECTION] OPENING FOR READING ------------------------------------------------

// Hands the claimed table entry back: the name was not found or refused.
static int FS_NotOpened(FileHandleData *fd, FileHandle *file)
{
	*fd = FileHandleData{};
	*file = 0;
	return -1;
}

// The length of filename in one search path (1 for an empty file), 0 when
// it is not there: a look without opening.
static int FS_FileLengthInDir(const char *filename, const SearchPath *search)
{
	// The pure list is not consulted here, which is why FS_FindVM tests it before asking. The
	// user's own scripts are not looked for in archives.
	if (search->pack && !FS_IsUserConfig(filename)) {
		PackFile *pak = search->pack;
		int hash = FS_HashFileName(filename, pak->hashSize);
		for (PackFileEntry *e = pak->hashTable[hash]; e; e = e->next)
			if (!FS_FilenameCompare(e->name, filename))
				return e->len ? e->len : 1;
	} else if (search->dir) {
		FILE *f = Sys_FOpen(FS_BuildOSPath(search->dir->path, search->dir->gamedir, filename), "rb");
		if (f) {
			int len = int(FS_fplength(f));
			fclose(f);
			return len ? len : 1;
		}
	}
	return 0;
}

// Opens filename from the archive of a search path into the claimed entry fd.
static int FS_OpenInPack(const char *filename, PackFile *pak, FileHandleData *fd, FileHandle *file, bool uniqueFILE,
	bool unpure)
{
	int hash = FS_HashFileName(filename, pak->hashSize);
	// An empty bucket settles a miss without comparing names. unpure skips the test against the
	// server's list; the rule for the user's scripts holds either way.
	if (!pak->hashTable[hash] || (!unpure && !FS_PakIsPure(pak)) || FS_IsUserConfig(filename))
		return FS_NotOpened(fd, file);
	for (PackFileEntry *e = pak->hashTable[hash]; e; e = e->next) {
		if (FS_FilenameCompare(e->name, filename))
			continue;

		int len = int(strlen(filename));
		// Opening a file normally marks the archive as in use. Scripts, menus, plain text, the
		// game module and level pictures do not set the general bit, so reading them alone does
		// not put the archive on the general part of the list.
		if (!(pak->referenced & PAK_REF_GENERAL)) {
			if (!FS_IsExt(filename, ".shader", len) && !FS_IsExt(filename, ".txt", len)
				&& !FS_IsExt(filename, ".cfg", len) && !FS_IsExt(filename, ".config", len)
				&& !FS_IsExt(filename, ".bot", len) && !FS_IsExt(filename, ".arena", len)
				&& !FS_IsExt(filename, ".menu", len) && Dr_stricmp(filename, "vm/dragame.drvm")
				&& !strstr(filename, "levelshots"))
				pak->referenced |= PAK_REF_GENERAL;
		}
		if (strstr(filename, "cgame.drvm"))
			pak->referenced |= PAK_REF_CGAME;
		if (strstr(filename, "ui.drvm"))
			pak->referenced |= PAK_REF_UI;

		unzFile z = pak->handle;
		// A reader of its own keeps its position whatever else is opened from the same archive.
		// Without it the handle uses the shared one, which suits a file that is read at once and
		// closed.
		if (uniqueFILE) {
			z = unzOpen(pak->pakFilename);
			if (!z)
				Com_Error(ErrorFatal, "Couldn't open %s", pak->pakFilename);
		}
		Dr_strncpyz(fd->name, filename, sizeof(fd->name));
		fd->zipFile = true;
		fd->z = z;
		if (unzSetOffset(z, e->pos) != UNZ_OK || unzOpenCurrentFile(z) != UNZ_OK) {
			// A damaged entry reads as missing, never as stale data.
			if (uniqueFILE)
				unzClose(z);
			return FS_NotOpened(fd, file);
		}
		// Kept for FS_Seek, which returns to the start of the entry by opening it again from here.
		fd->zipFilePos = e->pos;
		if (fs.debug && fs.debug->integer)
			Com_Printf("FS_FOpenFileRead: %s (found in '%s')\n", filename, pak->pakFilename);
		return e->len;
	}
	return FS_NotOpened(fd, file);
}

// Opens filename from the directory of a search path into the claimed entry fd.
static int FS_OpenInDir(const char *filename, GameDirectory *dir, FileHandleData *fd, FileHandle *file, bool unpure)
{
	int len = int(strlen(filename));
	// On a pure server loose files are refused, apart from configuration, menu, game and data
	// files and demos.
	if (!unpure && fsKept.numServerPaks) {
		if (!FS_IsExt(filename, ".cfg", len) && !FS_IsExt(filename, ".menu", len)
			&& !FS_IsExt(filename, ".game", len) && !FS_IsExt(filename, ".dat", len)
			&& !FS_IsDemoExt(filename, len)) {
			return FS_NotOpened(fd, file);
		}
	}
	FILE *f = Sys_FOpen(FS_BuildOSPath(dir->path, dir->gamedir, filename), "rb");
	if (!f)
		return FS_NotOpened(fd, file);
	fd->o = f;
	Dr_strncpyz(fd->name, filename, sizeof(fd->name));
	fd->zipFile = false;
	if (fs.debug && fs.debug->integer)
		Com_Printf("FS_FOpenFileRead: %s (found in '%s%c%s')\n", filename, dir->path, '/', dir->gamedir);
	return int(FS_fplength(f));
}

// Looks in one element of the search path. With a file pointer it returns the length, or -1 and
// handle 0. Without one it only looks, and returns 0 for missing and at least 1 for present.
static int FS_FOpenFileReadDir(const char *filename, SearchPath *search, FileHandle *file, bool uniqueFILE, bool unpure)
{
	if (!filename)
		Com_Error(ErrorFatal, "FS_FOpenFileRead: NULL 'filename' parameter passed");
	if (filename[0] == '/' || filename[0] == '\\')
		filename++;

	if (FS_UnsafePath(filename)) {
		if (file)
			*file = 0;
		return file ? -1 : 0;
	}

	if (!file)
		return FS_FileLengthInDir(filename, search);

	*file = FS_HandleForFile();
	FileHandleData *fd = &fs.handles[*file];
	fd->unique = uniqueFILE;
	if (search->pack)
		return FS_OpenInPack(filename, search->pack, fd, file, uniqueFILE, unpure);
	if (search->dir)
		return FS_OpenInDir(filename, search->dir, fd, file, unpure);
	return FS_NotOpened(fd, file);
}

// Asks each element in order and takes the first hit. With a file pointer an empty file is a
// success of length 0, so the handle tells success; without one a positive result does.
int FS_FOpenFileRead(const char *filename, FileHandle *file, bool uniqueFILE)
{
	FS_CheckInit();
	for (SearchPath *search = fs.searchpaths; search; search = search->next) {
		int len = FS_FOpenFileReadDir(filename, search, file, uniqueFILE, false);
		if (file) {
			// After a miss the handle entry has been given back already, so the next element
			// claims one afresh.
			if (len >= 0 && *file)
				return len;
		} else if (len > 0) {
			return len;
		}
	}
	if (file) {
		*file = 0;
		return -1;
	}
	return 0;
}

// Reads a loose file named from the root, such as "mod/description.txt", without using archives or
// the search path. The home root is tried before the base root.
int FS_SV_FOpenFileRead(const char *filename, FileHandle *fp)
{
	FS_CheckInit();
	*fp = 0;
	if (FS_UnsafePath(filename))
		return -1;

	FileHandle f = FS_HandleForFile();
	FileHandleData *fd = &fs.handles[f];
	fd->zipFile = false;
	Dr_strncpyz(fd->name, filename, sizeof(fd->name));
	com_hooks.sound.clearSoundBuffer();

	char ospath[FS_PATH];
	auto tryRoot = [&](ConsoleVariable *root, const char *label) {
		Dr_strncpyz(ospath, FS_BuildOSPath(root->string, filename, ""), sizeof(ospath));
		// The name is passed as the game part with an empty file name, so the path ends in a '/',
		// which is cut off here.
		ospath[strlen(ospath) - 1] = 0;
		if (fs.debug->integer)
			Com_Printf("FS_SV_FOpenFileRead (%s): %s\n", label, ospath);
		fd->o = Sys_FOpen(ospath, "rb");
	};
	tryRoot(fs.homepath, "fs_homepath");
	if (!fd->o && Dr_stricmp(fs.homepath->string, fs.basepath->string))
		tryRoot(fs.basepath, "fs_basepath");
	if (!fd->o) {
		*fd = FileHandleData{};
		return -1;
	}
	fd->sync = false;
	*fp = f;
	return int(FS_fplength(fd->o));
}

// [SECTION] OPENING FOR WRITING ------------------------------------------------

static void FS_CheckFilenameIsMutable(const char *filename, const char *function)
{
	// Case does not matter, and a match is a fatal error rather than a refusal, so a caller that
	// wants to survive such a name must test it beforehand.
	int len = int(strlen(filename));
	if (FS_IsExt(filename, ".so", len) || FS_IsExt(filename, ".drvm", len) || FS_IsExt(filename, ".pk3", len))
		Com_Error(ErrorFatal, "%s: Not allowed to manipulate '%s' due to %s extension", function, filename, COM_GetExtension(filename));
}

// The order must match the names array in FS_OpenForWriting, which is indexed by these values.
enum WriteKind { WRITE_GAME, APPEND_GAME, WRITE_SV, WRITE_SV_PRIVATE };

// Does the work for all four ways of writing. Game kinds go below the home root's current game
// directory, the others directly below the home root. Returns 0 when the path is refused, is too
// long or cannot be opened.
static FileHandle FS_OpenForWriting(const char *filename, WriteKind kind)
{
	static const char *const names[] = {"FS_FOpenFileWrite", "FS_FOpenFileAppend", "FS_SV_FOpenFileWrite",
		"FS_SV_FOpenFilePrivateWrite"};
	bool rootRelative = kind == WRITE_SV || kind == WRITE_SV_PRIVATE;
	FS_CheckInit();

	FileHandle f = FS_HandleForFile();
	FileHandleData *fd = &fs.handles[f];
	fd->zipFile = false;
	if (kind == APPEND_GAME) {
		Dr_strncpyz(fd->name, filename, sizeof(fd->name));
		com_hooks.sound.clearSoundBuffer();
	}

	char ospath[FS_PATH];
	if (rootRelative)
		Dr_strncpyz(ospath, FS_BuildOSPath(fs.homepath->string, filename, ""), sizeof(ospath));
	else
		Dr_strncpyz(ospath, FS_BuildOSPath(fs.homepath->string, fs.gamedir, filename), sizeof(ospath));
	// A path cut to the buffer names another file than the one asked for,
	// possibly with another extension. Measured before the separator that
	// follows a root-relative name is dropped, or a cut there goes unseen.
	bool cut = strlen(ospath) >= sizeof(ospath) - 1;
	if (rootRelative)
		ospath[strlen(ospath) - 1] = 0;
	if (fs.debug->integer)
		Com_Printf("%s: %s\n", names[kind], ospath);

	// Checks the finished path rather than the name given, because the path is what gets opened.
	FS_CheckFilenameIsMutable(ospath, names[kind]);

	if (cut) {
		Com_Printf("WARNING: %s: path too long: %s\n", names[kind], filename);
		*fd = FileHandleData{};
		return 0;
	}

	// The directories are made only after the checks above, so a refused name leaves nothing
	// behind on disk.
	if (FS_CreatePath(ospath)) {
		*fd = FileHandleData{};
		return 0;
	}
	if (rootRelative)
		Com_DPrintf("writing to: %s\n", ospath);

	if (kind == WRITE_SV_PRIVATE)
		fd->o = Sys_FOpenPrivate(ospath);
	else
		fd->o = Sys_FOpen(ospath, kind == APPEND_GAME ? "ab" : "wb");
	if (!fd->o) {
		*fd = FileHandleData{};
		return 0;
	}
	Dr_strncpyz(fd->name, filename, sizeof(fd->name));
	fd->sync = false;
	return f;
}

FileHandle FS_FOpenFileWrite(const char *filename)
{
	return FS_OpenForWriting(filename, WRITE_GAME);
}

FileHandle FS_FOpenFileAppend(const char *filename)
{
	return FS_OpenForWriting(filename, APPEND_GAME);
}

FileHandle FS_SV_FOpenFileWrite(const char *filename)
{
	return FS_OpenForWriting(filename, WRITE_SV);
}

FileHandle FS_SV_FOpenFilePrivateWrite(const char *filename)
{
	return FS_OpenForWriting(filename, WRITE_SV_PRIVATE);
}

// Creates a named pipe below the current game directory. A name that climbs out counts as a failed
// creation, which prints a warning and gives 0.
FileHandle FS_FCreateOpenPipeFile(const char *filename)
{
	FS_CheckInit();
	FileHandle f = FS_HandleForFile();
	FileHandleData *fd = &fs.handles[f];
	fd->zipFile = false;
	Dr_strncpyz(fd->name, filename, sizeof(fd->name));
	com_hooks.sound.clearSoundBuffer();

	char ospath[FS_PATH];
	Dr_strncpyz(ospath, FS_BuildOSPath(fs.homepath->string, fs.gamedir, filename), sizeof(ospath));
	if (fs.debug->integer)
		Com_Printf("FS_FCreateOpenPipeFile: %s\n", ospath);
	FS_CheckFilenameIsMutable(ospath, "FS_FCreateOpenPipeFile");

	FILE *fifo = FS_UnsafePath(filename) ? nullptr : Sys_Mkfifo(ospath);
	if (!fifo) {
		Com_Printf("^3WARNING: Could not create new com_pipefile at %s. com_pipefile will not be used.\n", ospath);
		*fd = FileHandleData{};
		return 0;
	}
	fd->o = fifo;
	fd->sync = false;
	return f;
}

// Names a game module may not write: besides code and archives (a fatal
// error for every writer), configuration scripts, which would run as
// commands at the next start.
static bool FS_ModuleMayNotWrite(const char *qpath)
{
	int len = int(strlen(qpath));
	return FS_IsExt(qpath, ".cfg", len) || FS_UnsafePath(qpath);
}

// The entry for callers that pick a mode by number. Reading returns the length, writing 0, and
// failure -1 with the handle set to 0.
int FS_FOpenFileByMode(const char *qpath, FileHandle *f, int mode)
{
	FS_CheckInit();
	int r;
	bool sync = false;
	switch (mode) {
	case FS_MODE_READ:
		// The handle gets its own zip reader, as the caller may keep it open while other files are
		// read from the same archive.
		r = FS_FOpenFileRead(qpath, f, true);
		break;
	case FS_MODE_WRITE:
	case FS_MODE_APPEND:
	case FS_MODE_APPEND_SYNC:
		if (FS_ModuleMayNotWrite(qpath)) {
			Com_Printf("WARNING: FS_FOpenFileByMode: refusing to write '%s'\n", qpath);
			if (f)
				*f = 0;
			return -1;
		}
		if (!f)
			return -1;
		*f = mode == FS_MODE_WRITE ? FS_FOpenFileWrite(qpath) : FS_FOpenFileAppend(qpath);
		sync = mode == FS_MODE_APPEND_SYNC;
		r = *f ? 0 : -1;
		break;
	default:
		Com_Error(ErrorFatal, "FS_FOpenFileByMode: bad mode");
	}
	if (!f)
		return r;
	if (*f) {
		// For reading this is the length; for writing it is 0, so FS_Shutdown leaves such handles
		// open.
		fs.handles[*f].fileSize = r;
		fs.handles[*f].streamed = mode == FS_MODE_READ;
		fs.handles[*f].sync = sync;
	}
	return r;
}

// [SECTION] READING, WRITING, SEEKING ------------------------------------------

int FS_Read(void *buffer, int len, FileHandle f)
{
	FS_CheckInit();
	if (f == 0)
		return 0;
	FileHandleData *fd = FS_HandleData(f);
	if (len <= 0)
		return 0;
	// The zip reader's result is passed on as it is: it can be less than len at the end of the
	// entry, and negative on an error.
	if (fd->zipFile)
		return unzReadCurrentFile(fd->z, buffer, unsigned(len));

	byte *buf = static_cast<byte *>(buffer);
	int remaining = len;
	bool tried = false;
	while (remaining) {
		size_t block = size_t(remaining);
		size_t read = fread(buf, 1, block, fd->o);
		if (read == 0) {
			if (ferror(fd->o)) {
				// a non-blocking pipe with nothing written yet is not an error
				if (errno == EAGAIN || errno == EWOULDBLOCK) {
					clearerr(fd->o);
					return len - remaining;
				}
				Com_Printf("^3WARNING: FS_Read: -1 bytes read\n");
				clearerr(fd->o);
				return -1;
			}
			// A read of nothing without an error is tried once more. The second time it is the end
			// of the file, and the bytes read so far are reported.
			if (tried)
				return len - remaining;
			tried = true;
			continue;
		}
		remaining -= int(read);
		buf += read;
	}
	return len;
}

int FS_Read2(void *buffer, int len, FileHandle f)
{
	FS_CheckInit();
	if (f == 0)
		return 0;
	FileHandleData *fd = FS_HandleData(f);
	if (fd->streamed) {
		fd->streamed = false;
		int r = FS_Read(buffer, len, f);
		fd->streamed = true;
		return r;
	}
	return FS_Read(buffer, len, f);
}

// Returns len when everything was written and 0 otherwise, even if part of the data went out
// before the error.
int FS_Write(const void *buffer, int len, FileHandle h)
{
	FS_CheckInit();
	if (h == 0)
		return 0;
	FILE *f = FS_FileForHandle(h);
	if (len <= 0)
		return 0;
	const byte *buf = static_cast<const byte *>(buffer);
	int remaining = len;
	bool tried = false;
	while (remaining) {
		size_t written = fwrite(buf, 1, size_t(remaining), f);
		if (written == 0) {
			if (ferror(f)) {
				Com_Printf("FS_Write: -1 bytes written\n");
				return 0;
			}
			if (tried) {
				Com_Printf("FS_Write: 0 bytes written\n");
				return 0;
			}
			// One empty write is tolerated during the whole call; the flag is not reset after
			// progress.
			tried = true;
			continue;
		}
		remaining -= int(written);
		buf += written;
	}
	if (fs.handles[h].sync)
		fflush(f);
	return len;
}

// Text longer than the message buffer is cut silently before it is written.
void FS_Printf(FileHandle h, const char *fmt, ...)
{
	char msg[MAXPRINTMSG];
	va_list argptr;
	va_start(argptr, fmt);
	vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	FS_Write(msg, int(strlen(msg)), h);
}

// Reading forward inside an archive entry, in blocks.
static void FS_SkipForward(FileHandle f, long offset)
{
	static byte buffer[SEEK_BLOCK];
	// Skipping 150000 bytes reads 65536 twice and then 18928. The static buffer's contents are
	// thrown away, so sharing it among handles does no harm.
	while (offset > SEEK_BLOCK) {
		FS_Read(buffer, SEEK_BLOCK, f);
		offset -= SEEK_BLOCK;
	}
	FS_Read(buffer, int(offset), f);
}

// The result depends on the kind of file: offset for an archive entry, and for a plain file what
// fseek gives, 0 on success.
int FS_Seek(FileHandle f, long offset, int origin)
{
	FS_CheckInit();
	FileHandleData *fd = FS_HandleData(f);
	if (fd->streamed) {
		fd->streamed = false;
		int r = FS_Seek(f, offset, origin);
		fd->streamed = true;
		return r;
	}

	if (fd->zipFile) {
		// A compressed entry can be read only forwards, so going back or counting from the end is
		// a fatal error.
		if (offset < 0 || origin == FS_SEEK_END)
			Com_Error(ErrorFatal, "Negative offsets and FS_SEEK_END not implemented for FS_Seek on pk3 file contents");
		switch (origin) {
		case FS_SEEK_SET:
			// Going to an absolute position means opening the entry again and reading up to it, so
			// the cost grows with the offset.
			unzSetOffset(fd->z, fd->zipFilePos);
			unzOpenCurrentFile(fd->z);
			FS_SkipForward(f, offset);
			return int(offset);
		case FS_SEEK_CUR:
			FS_SkipForward(f, offset);
			return int(offset);
		default:
			Com_Error(ErrorFatal, "Bad origin in FS_Seek");
		}
	}

	FILE *file = FS_FileForHandle(f);
	int whence;
	switch (origin) {
	case FS_SEEK_CUR: whence = SEEK_CUR; break;
	case FS_SEEK_END: whence = SEEK_END; break;
	case FS_SEEK_SET: whence = SEEK_SET; break;
	default: Com_Error(ErrorFatal, "Bad origin in FS_Seek");
	}
	return fseek(file, offset, whence);
}

int FS_FTell(FileHandle f)
{
	FileHandleData *fd = FS_HandleData(f);
	if (fd->zipFile)
		return int(unztell(fd->z));
	return int(ftell(fd->o));
}

// [SECTION] WHOLE FILES --------------------------------------------------------

static bool FS_JournalWrite(const void *data, int len)
{
	// Uses the same data file handle as the replay in FS_ReadFileDir.
	return FS_Write(data, len, Com_JournalDataFile()) == len;
}

// Loads a whole file, from one search element or from all of them. The caller owns the buffer and
// returns it through FS_FreeFile. With a null buffer it gives the length alone. The contents get a
// 0 behind them that the length leaves out, so text can be parsed directly.
long FS_ReadFileDir(const char *qpath, void *searchPath, bool unpure, void **buffer)
{
	FS_CheckInit();
	if (!qpath || !qpath[0])
		Com_Error(ErrorFatal, "FS_ReadFile with empty name");

	bool isConfig = strstr(qpath, ".cfg") != nullptr;
	int journal = Com_JournalMode();
	FileHandle jf = Com_JournalDataFile();

	// In replay mode a configuration file comes from the journal, never from disk. The records
	// carry no names, so the same files must be asked for in the order in which they were
	// recorded.
	if (isConfig && journal == 2 && jf) {
		Com_DPrintf("Loading %s from journal file.\n", qpath);
		byte lenBytes[4];
		if (FS_Read(lenBytes, 4, jf) != 4) {
			if (buffer)
				*buffer = nullptr;
			return -1;
		}
		int32_t len;
		memcpy(&len, lenBytes, 4);  // host order, as the recorder wrote it
		if (len <= 0) {
			if (!buffer)
				return 1;
			*buffer = nullptr;
			return -1;
		}
		if (!buffer)
			return len;
		if (len == 0x7fffffff)
			Com_Error(ErrorFatal, "Read from journalDataFile failed");
		byte *buf = static_cast<byte *>(Hunk_AllocateTempMemory(len + 1));
		*buffer = buf;
		if (FS_Read(buf, len, jf) != len)
			Com_Error(ErrorFatal, "Read from journalDataFile failed");
		fs.loadStack++;
		buf[len] = 0;
		return len;
	}

	FileHandle h;
	long len;
	if (searchPath)
		len = FS_FOpenFileReadDir(qpath, static_cast<SearchPath *>(searchPath), &h, false, unpure);
	else
		len = FS_FOpenFileRead(qpath, &h, false);

	bool recording = isConfig && journal == 1 && jf;
	// A missing file is recorded as a length of zero, so the replay finds a record for it and
	// stays in step.
	if (h == 0 || len < 0) {
		if (buffer)
			*buffer = nullptr;
		if (recording) {
			Com_DPrintf("Writing zero for %s to journal file.\n", qpath);
			int32_t zero = 0;
			FS_JournalWrite(&zero, 4);
			FS_Flush(jf);
		}
		return -1;
	}

	if (!buffer) {
		if (recording) {
			Com_DPrintf("Writing len for %s to journal file.\n", qpath);
			int32_t l = int32_t(len);
			FS_JournalWrite(&l, 4);
			FS_Flush(jf);
		}
		FS_FCloseFile(h);
		return len;
	}

	// The length is checked before the allocation. len + 1 must fit an int, and the memory must
	// hold the file with 64 bytes to spare. The file is closed first, because ErrorDrop does not
	// come back here.
	if (len >= 0x7fffffff || (Hunk_Initialized() && int64_t(Hunk_MemoryRemaining()) < int64_t(len) + 64)) {
		FS_FCloseFile(h);
		*buffer = nullptr;
		Com_Error(ErrorDrop, "FS_ReadFile: %s is too large (%ld bytes)", qpath, len);
	}
	byte *buf = static_cast<byte *>(Hunk_AllocateTempMemory(int(len + 1)));
	fs.loadStack++;  // only once the buffer exists, so a failed one leaves no count behind
	*buffer = buf;
	int got = FS_Read(buf, int(len), h);
	FS_FCloseFile(h);
	if (got != len) {
		// A short read would hand out stale memory as file contents. A
		// damaged entry in a downloaded archive is this read's failure, not
		// a reason to stop whatever runs.
		*buffer = nullptr;
		FS_FreeFile(buf);
		Com_Printf("^3WARNING: FS_ReadFile: read %d of %ld bytes of %s: the file is damaged\n", got < 0 ? 0 : got, len, qpath);
		return -1;
	}
	buf[len] = 0;

	if (recording) {
		Com_DPrintf("Writing %s to journal file.\n", qpath);
		int32_t l = int32_t(len);
		FS_JournalWrite(&l, 4);
		FS_JournalWrite(buf, int(len));
		FS_Flush(jf);
	}
	return len;
}

long FS_ReadFile(const char *qpath, void **buffer)
{
	return FS_ReadFileDir(qpath, nullptr, false, buffer);
}

// Every buffer from FS_ReadFileDir must come through here once, or loadStack never returns to
// zero.
void FS_FreeFile(void *buffer)
{
	FS_CheckInit();
	if (!buffer)
		Com_Error(ErrorFatal, "FS_FreeFile( NULL )");
	fs.loadStack--;
	Hunk_FreeTempMemory(buffer);
	// With no file buffer left outstanding, the remaining temporary memory is cleared in one go.
	if (fs.loadStack == 0)
		Hunk_ClearTempMemory();
}

void FS_WriteFile(const char *qpath, const void *buffer, int size)
{
	FS_CheckInit();
	if (!qpath || !buffer)
		Com_Error(ErrorFatal, "FS_WriteFile: NULL parameter");
	FileHandle f = FS_FOpenFileWrite(qpath);
	if (!f) {
		Com_Printf("Failed to open %s\n", qpath);
		return;
	}
	FS_Write(buffer, size, f);
	FS_FCloseFile(f);
}

// [SECTION] EXISTENCE, RENAMING, REMOVING ----------------------------------------

bool FS_FileInPathExists(const char *testpath)
{
	FILE *f = Sys_FOpen(testpath, "rb");
	if (f) {
		fclose(f);
		return true;
	}
	return false;
}

// Looks only for a loose file in the home root's current game directory, where FS_FOpenFileWrite
// puts its files. Archives and the base root are not asked.
bool FS_FileExists(const char *file)
{
	if (FS_UnsafePath(file))
		return false;
	return FS_FileInPathExists(FS_BuildOSPath(fs.homepath->string, fs.gamedir, file));
}

// Like FS_FileExists, but with the name taken from the home root; the final '/' is cut off as in
// FS_SV_FOpenFileRead.
bool FS_SV_FileExists(const char *file)
{
	if (FS_UnsafePath(file))
		return false;
	char testpath[FS_PATH];
	Dr_strncpyz(testpath, FS_BuildOSPath(fs.homepath->string, file, ""), sizeof(testpath));
	testpath[strlen(testpath) - 1] = 0;
	return FS_FileInPathExists(testpath);
}

// Both names lie in the home root's current game directory. A path that climbs out is ignored
// without a message, while a protected extension on the new name is a fatal error.
void FS_Rename(const char *from, const char *to)
{
	FS_CheckInit();
	if (FS_UnsafePath(from) || FS_UnsafePath(to))
		return;
	com_hooks.sound.clearSoundBuffer();
	char from_ospath[FS_PATH], to_ospath[FS_PATH];
	Dr_strncpyz(from_ospath, FS_BuildOSPath(fs.homepath->string, fs.gamedir, from), sizeof(from_ospath));
	Dr_strncpyz(to_ospath, FS_BuildOSPath(fs.homepath->string, fs.gamedir, to), sizeof(to_ospath));
	if (fs.debug->integer)
		Com_Printf("FS_Rename: %s --> %s\n", from_ospath, to_ospath);
	FS_CheckFilenameIsMutable(to_ospath, "FS_Rename");
	rename(from_ospath, to_ospath);
}

// Names start at the home root. safe turns the check of the new name's extension on; a caller that
// moves an archive into place has to leave it off.
void FS_SV_Rename(const char *from, const char *to, bool safe)
{
	FS_CheckInit();
	if (FS_UnsafePath(from) || FS_UnsafePath(to))
		return;
	com_hooks.sound.clearSoundBuffer();
	char from_ospath[FS_PATH], to_ospath[FS_PATH];
	Dr_strncpyz(from_ospath, FS_BuildOSPath(fs.homepath->string, from, ""), sizeof(from_ospath));
	Dr_strncpyz(to_ospath, FS_BuildOSPath(fs.homepath->string, to, ""), sizeof(to_ospath));
	from_ospath[strlen(from_ospath) - 1] = 0;
	to_ospath[strlen(to_ospath) - 1] = 0;
	if (fs.debug->integer)
		Com_Printf("FS_SV_Rename: %s --> %s\n", from_ospath, to_ospath);
	if (safe)
		FS_CheckFilenameIsMutable(to_ospath, "FS_SV_Rename");
	rename(from_ospath, to_ospath);
}

// Removes a file of the current game directory below the home root. FS_Remove takes a complete
// path on disk instead.
void FS_HomeRemove(const char *homePath)
{
	FS_CheckFilenameIsMutable(homePath, "FS_HomeRemove");
	if (FS_UnsafePath(homePath) || !fs.homepath)
		return;
	remove(FS_BuildOSPath(fs.homepath->string, fs.gamedir, homePath));
}

void FS_Remove(const char *osPath)
{
	FS_CheckFilenameIsMutable(osPath, "FS_Remove");
	remove(osPath);
}

// [SECTION] PURE LISTS -----------------------------------------------------------

namespace {

constexpr int PURE_LIST_CHARS = 8192;

// Appends to one of the list buffers; text that does not fit is cut.
void FS_ListAppend(char *list, const char *text)
{
	// list must be one of the buffers of PURE_LIST_CHARS bytes, since that size is assumed here.
	Dr_strcat(list, PURE_LIST_CHARS, text);
}

// Archives a pure server names: every archive of a mod directory, and from
// the base game only those something was actually read from.
bool FS_PakIsReferenced(const PackFile *pak)
{
	const char *basegame = com_basegame ? com_basegame->string : BASEGAME;
	return pak->referenced || Dr_stricmpn(pak->pakGamename, basegame, int(strlen(basegame)));
}

// What the lists below give of each archive.
enum class PakListItem { Checksum, PureChecksum, Name, GameAndName };

// Fills `info` with the search path's archives (only those a pure server
// names, when `referencedOnly`): checksums each followed by a space, names
// separated by one.
const char *FS_ListPaks(char *info, bool referencedOnly, PakListItem item)
{
	// The buffer is static in each caller and is built anew on every call, so an earlier result
	// changes with the next call of the same function.
	info[0] = 0;
	for (SearchPath *s = fs.searchpaths; s; s = s->next) {
		const PackFile *pak = s->pack;
		if (!pak || (referencedOnly && !FS_PakIsReferenced(pak)))
			continue;
		switch (item) {
		case PakListItem::Checksum:
			FS_ListAppend(info, va("%i ", pak->checksum));
			break;
		case PakListItem::PureChecksum:
			FS_ListAppend(info, va("%i ", pak->pure_checksum));
			break;
		case PakListItem::Name:
		case PakListItem::GameAndName:
			if (info[0])
				FS_ListAppend(info, " ");
			if (item == PakListItem::GameAndName) {
				FS_ListAppend(info, pak->pakGamename);
				FS_ListAppend(info, "/");
			}
			FS_ListAppend(info, pak->pakBasename);
			break;
		}
	}
	return info;
}

} // namespace

// Each list has a buffer of its own: callers hold more than one at a time.
const char *FS_LoadedPakChecksums()
{
	static char info[PURE_LIST_CHARS];
	return FS_ListPaks(info, false, PakListItem::Checksum);
}

const char *FS_LoadedPakPureChecksums()
{
	static char info[PURE_LIST_CHARS];
	return FS_ListPaks(info, false, PakListItem::PureChecksum);
}

const char *FS_LoadedPakNames()
{
	static char info[PURE_LIST_CHARS];
	return FS_ListPaks(info, false, PakListItem::Name);
}

const char *FS_ReferencedPakChecksums()
{
	static char info[PURE_LIST_CHARS];
	return FS_ListPaks(info, true, PakListItem::Checksum);
}

const char *FS_ReferencedPakNames()
{
	static char info[PURE_LIST_CHARS];
	return FS_ListPaks(info, true, PakListItem::GameAndName);
}

// Builds the proof of which archives are in use: the pure checksums of the first archives marked
// for cgame and ui, an at-sign, those with the general mark, and a closing number over the latter.
const char *FS_ReferencedPakPureChecksums()
{
	static char info[PURE_LIST_CHARS];
	info[0] = 0;
	int checksum = fs.checksumFeed;
	int numPaks = 0;
	// The modules first, then an at-sign, then every archive read from.
	for (int flag : {int(PAK_REF_CGAME), int(PAK_REF_UI)}) {
		for (SearchPath *s = fs.searchpaths; s; s = s->next) {
			if (s->pack && (s->pack->referenced & flag)) {
				FS_ListAppend(info, va("%i ", s->pack->pure_checksum));
				break;
			}
		}
	}
	FS_ListAppend(info, "@ ");
	for (SearchPath *s = fs.searchpaths; s; s = s->next) {
		if (s->pack && (s->pack->referenced & PAK_REF_GENERAL)) {
			FS_ListAppend(info, va("%i ", s->pack->pure_checksum));
			checksum ^= s->pack->pure_checksum;
			numPaks++;
		}
	}
	// The closing number mixes the feed, each listed checksum and their count by exclusive or:
	// feed 5 with checksums 12 and 10 gives 9, then 3, and with the count 2 finally 1.
	FS_ListAppend(info, va("%i ", checksum ^ numPaks));
	return info;
}

// Returns 1 and the pure checksum of the first pure archive that holds the file, or -1. Loose
// files are passed over.
int FS_FileIsInPAK(const char *filename, int *pChecksum)
{
	if (!filename)
		Com_Error(ErrorFatal, "FS_FOpenFileRead: NULL 'filename' parameter passed");
	if (filename[0] == '/' || filename[0] == '\\')
		filename++;
	if (FS_UnsafePath(filename))
		return -1;
	for (SearchPath *s = fs.searchpaths; s; s = s->next) {
		PackFile *pak = s->pack;
		if (!pak)
			continue;
		int hash = FS_HashFileName(filename, pak->hashSize);
		if (!pak->hashTable[hash] || !FS_PakIsPure(pak))
			continue;
		for (PackFileEntry *e = pak->hashTable[hash]; e; e = e->next) {
			if (!FS_FilenameCompare(e->name, filename)) {
				if (pChecksum)
					*pChecksum = pak->pure_checksum;
				return 1;
			}
		}
	}
	return -1;
}

// Reads the archive just for its checksum, which does not depend on the feed and so can be
// compared with the server's list. It never joins the search path, so its parts are released
// directly.
bool FS_CompareZipChecksum(const char *zipfile)
{
	PackFile *pak = FS_LoadZipFile(zipfile, "");
	if (!pak)
		return false;
	int checksum = pak->checksum;
	unzClose(pak->handle);
	Z_Free(pak->buildBuffer);
	Z_Free(pak);
	for (int i = 0; i < fsKept.numServerReferencedPaks; i++)
		if (checksum == fsKept.serverReferencedPaks[i])
			return true;
	return false;
}

bool FS_CheckDirTraversal(const char *checkdir)
{
	return strstr(checkdir, "../") || strstr(checkdir, "..\\");
}

// The official data archives, which nothing from a server may replace.
static bool FS_IsOfficialPakName(const char *game, const char *file)
{
	// Matches "pak", one digit and ".pk3" and nothing else, so "pak10.pk3" is not taken for an
	// official name.
	if (Dr_stricmpn(file, "pak", 3) || !isdigit(static_cast<unsigned char>(file[3])) || Dr_stricmp(file + 4, ".pk3"))
		return false;
	int n = file[3] - '0';
	return (!Dr_stricmp(game, BASEGAME) && n <= 8) || (!Dr_stricmp(game, "missionpack") && n <= 3)
		|| (!Dr_stricmp(game, "demojw") && n == 0);
}

// Accepts exactly "directory/file.pk3" with one '/', such as "mod/map.pk3". Control characters,
// climbing paths, bare extensions and the official archive names are refused.
bool FS_ValidDownloadName(const char *name)
{
	if (!name || !name[0] || name[0] == '/' || strstr(name, "..") || strchr(name, '\\') || strchr(name, ':'))
		return false;
	if (strlen(name) >= size_t(MAX_OSPATH))
		return false;  // would be cut short by the download code's buffers
	for (const char *p = name; *p; p++)
		if (static_cast<unsigned char>(*p) < ' ')
			return false;
	const char *slash = strchr(name, '/');
	// A second '/' would place the file deeper than one game directory, where FS_AddGameDirectory
	// would not find it.
	if (!slash || slash == name || strchr(slash + 1, '/'))
		return false;
	char game[FS_PATH];
	size_t gameLen = size_t(slash - name);
	if (gameLen >= sizeof(game))
		return false;
	memcpy(game, name, gameLen);
	game[gameLen] = 0;
	const char *file = slash + 1;
	int fileLen = int(strlen(file));
	if (fileLen <= 4 || !FS_IsExt(file, ".pk3", fileLen) || !strcmp(game, "."))
		return false;
	return !FS_IsOfficialPakName(game, file);
}

// Lists the archives the server refers to that are not loaded here, as a download list or as text
// for the user. True means that at least one is named.
bool FS_ComparePaks(char *neededpaks, int len, bool dlstring)
{
	if (!fsKept.numServerReferencedPaks || !neededpaks || len <= 0)
		return false;
	*neededpaks = 0;

	for (int i = 0; i < fsKept.numServerReferencedPaks; i++) {
		const char *name = fsKept.serverReferencedPakNames[i];
		if (!name || !name[0])
			continue;
		// An archive loaded here already is never fetched, whatever its
		// name: the sample's own official one is no invalid download.
		bool havepak = false;
		for (SearchPath *s = fs.searchpaths; s && !havepak; s = s->next)
			if (s->pack && s->pack->checksum == fsKept.serverReferencedPaks[i])
				havepak = true;
		if (havepak)
			continue;
		// Names come from the server: only an archive directly inside one
		// game directory is ever fetched, and never an official one.
		if (FS_CheckDirTraversal(name) || !FS_ValidDownloadName(va("%s.pk3", name))) {
			Com_Printf("WARNING: Invalid download name %s\n", name);
			continue;
		}

		char pakName[FS_PATH];
		Com_sprintf(pakName, sizeof(pakName), "%s.pk3", name);
		bool exists = FS_SV_FileExists(pakName);
		// The download form is "@remote@local" for each archive. If a file of that name exists,
		// its contents differ, so the local name gets the checksum as eight hex digits:
		// "@mod/map.pk3@mod/map.0000002a.pk3" for checksum 42.
		if (dlstring) {
			size_t start = strlen(neededpaks);
			Dr_strcat(neededpaks, len, "@");
			Dr_strcat(neededpaks, len, pakName);
			Dr_strcat(neededpaks, len, "@");
			if (exists)
				Dr_strcat(neededpaks, len, va("%s.%08x.pk3", name, unsigned(fsKept.serverReferencedPaks[i])));
			else
				Dr_strcat(neededpaks, len, pakName);
			// A full buffer may hold a name cut short, so the whole entry is taken back and the
			// list ends with the one before it.
			if (int(strlen(neededpaks)) >= len - 1) {
				neededpaks[start] = 0;
				break;
			}
		} else {
			Dr_strcat(neededpaks, len, pakName);
			if (exists)
				Dr_strcat(neededpaks, len, " (local file exists with wrong checksum)");
			Dr_strcat(neededpaks, len, "\n");
		}
	}
	return *neededpaks != 0;
}

// [SECTION] OFFICIAL DATA --------------------------------------------------------

namespace {

// The official releases' checksums: nine base archives, four expansion
// archives, the demo's first archive. This engine ships none of them, so
// these are values no archive made here carries; a base game under another
// name runs standalone.
constexpr int NUM_BASE_PAKS = 9;
constexpr int NUM_MISSION_PAKS = 4;
constexpr std::array<int32_t, NUM_BASE_PAKS + NUM_MISSION_PAKS + 1> fs_officialChecksums = {
	int32_t(0x4b564a00u), int32_t(0x4b564a01u), int32_t(0x4b564a02u), int32_t(0x4b564a03u),
	int32_t(0x4b564a04u), int32_t(0x4b564a05u), int32_t(0x4b564a06u), int32_t(0x4b564a07u),
	int32_t(0x4b564a08u),
	int32_t(0x4b564b00u), int32_t(0x4b564b01u), int32_t(0x4b564b02u), int32_t(0x4b564b03u),
	int32_t(0x4b564c00u),
};
const int32_t *fs_expectedChecksums = fs_officialChecksums.data();

// "pak" and one digit up to max, nothing else; -1 otherwise.
int FS_OfficialPakIndex(const char *basename, int max)
{
	// The digit test rests on the length test: with exactly four characters, basename[3] is the
	// last one.
	if (strlen(basename) != 4 || Dr_stricmpn(basename, "pak", 3))
		return -1;
	int n = basename[3] - '0';
	return n >= 0 && n <= max ? n : -1;
}

} // namespace

// The table is kept by pointer, not copied, so it must stay in place. It needs 14 values: nine
// base archives, four of the expansion and one of the demo. Null brings the built-in table back.
void FS_SetOfficialChecksums(const int32_t *table)
{
	fs_expectedChecksums = table ? table : fs_officialChecksums.data();
}

// Runs after every FS_Startup. It collects the archives found as bits, one for each number, then
// decides whether the game is standalone and, if not, whether the required set is complete.
static void FS_CheckPak0()
{
	const int32_t *pak_checksums = fs_expectedChecksums;
	const int32_t *missionpak_checksums = fs_expectedChecksums + NUM_BASE_PAKS;
	int32_t demo_checksum = fs_expectedChecksums[NUM_BASE_PAKS + NUM_MISSION_PAKS];
	uint32_t foundPak = 0, foundMissionPak = 0;
	bool founddemo = false;

	for (SearchPath *s = fs.searchpaths; s; s = s->next) {
		const PackFile *pak = s->pack;
		if (!pak)
			continue;
		int n;
		if (!Dr_stricmp(pak->pakGamename, "demojw") && !Dr_stricmp(pak->pakBasename, "pak0")) {
			if (pak->checksum == demo_checksum)
				founddemo = true;
		} else if (!Dr_stricmp(pak->pakGamename, BASEGAME) && (n = FS_OfficialPakIndex(pak->pakBasename, 8)) >= 0) {
			if (pak->checksum != pak_checksums[n]) {
				if (n == 0)
					Com_Printf("\n\n**************************************************\n"
					           "WARNING: " BASEGAME "/pak0.pk3 is present but its checksum (%u)\n"
					           "is not correct. Please re-copy pak0.pk3 from your\n"
					           "legitimate JW CDROM.\n"
					           "**************************************************\n\n\n",
					           unsigned(pak->checksum));
				else
					Com_Printf("\n\n**************************************************\n"
					           "WARNING: " BASEGAME "/pak%d.pk3 is present but its checksum (%u)\n"
					           "is not correct. Please re-install the point release\n"
					           "**************************************************\n\n\n",
					           n, unsigned(pak->checksum));
			}
			// The bit is set even when the checksum was wrong: a changed archive earns a warning,
			// not the error for a missing one.
			foundPak |= 1u << n;
		} else if (!Dr_stricmp(pak->pakGamename, "missionpack") && (n = FS_OfficialPakIndex(pak->pakBasename, 3)) >= 0) {
			if (pak->checksum != missionpak_checksums[n])
				Com_Printf("\n\n**************************************************\n"
				           "WARNING: missionpack/pak%d.pk3 is present but its checksum (%u)\n"
				           "is not correct. Please re-install Kessfield\n"
				           "**************************************************\n\n\n",
				           n, unsigned(pak->checksum));
			foundMissionPak |= 1u << n;
		} else {
			auto renamed = [&](const int32_t *sums, int count, const char *game, uint32_t &mask) {
				for (int i = 0; i < count; i++) {
					if (pak->checksum != sums[i])
						continue;
					Com_Printf("\n\n**************************************************\n"
					           "WARNING: %s is renamed pak file %s%cpak%d.pk3\n"
					           "Running in standalone mode won't work\n"
					           "Please rename, or remove this file\n"
					           "**************************************************\n\n\n",
					           pak->pakFilename, game, '/', i);
					// The top bit lies outside the masks tested below. It keeps the mask from
					// being zero, and so rules out standalone mode, without counting as any
					// numbered archive.
					mask |= 0x80000000u;
				}
			};
			renamed(pak_checksums, NUM_BASE_PAKS, BASEGAME, foundPak);
			renamed(missionpak_checksums, NUM_MISSION_PAKS, "missionpack", foundMissionPak);
		}
	}

	const char *basegame = com_basegame ? com_basegame->string : BASEGAME;
	// Standalone needs all three: no official base archive, none of the expansion, and a base game
	// of another name. The checks below are then skipped.
	bool standalone = !foundPak && !foundMissionPak && Dr_stricmp(basegame, BASEGAME);
	Cvar_Get("com_standalone", "0", CVAR_ROM);
	Cvar_Set2("com_standalone", standalone ? "1" : "0", true);
	if (standalone)
		return;

	if (!(foundPak & 0x01) && founddemo) {
		Com_Printf("\n\n**************************************************\n"
		           "WARNING: It looks like you're using pak0.pk3\n"
		           "from the demo. This may work fine, but it is not\n"
		           "guaranteed or supported.\n"
		           "**************************************************\n\n\n");
		foundPak |= 0x01;
	}

	char errorText[1024] = "";
	// 0x1ff has one bit for each of the archives 0 to 8; 0x1fe leaves out archive 0, which has a
	// message of its own.
	if ((foundPak & 0x1ff) != 0x1ff) {
		if (!(foundPak & 0x01))
			Dr_strcat(errorText, sizeof(errorText), "\"pak0.pk3\" is missing. Please copy it from your legitimate JW CDROM. ");
		if ((foundPak & 0x1fe) != 0x1fe)
			Dr_strcat(errorText, sizeof(errorText), "Point Release files are missing. Please re-install the 1.32 point release. ");
		Dr_strcat(errorText, sizeof(errorText),
			va("Also check that your kvjw executable is in the correct place and that every file "
			   "in the \"%s\" directory is present and readable", BASEGAME));
		Com_Error(ErrorFatal, "%s", errorText);
	}
	// The expansion is optional, so its four archives are demanded only when a trace of it was
	// found.
	if (foundMissionPak && (foundMissionPak & 0x0f) != 0x0f) {
		if (!(foundMissionPak & 0x01))
			Dr_strcat(errorText, sizeof(errorText),
				va("\"missionpack%cpak0.pk3\" is missing. Please copy it from your legitimate Drune 3 Kessfield CDROM. ", '/'));
		if ((foundMissionPak & 0x0e) != 0x0e)
			Dr_strcat(errorText, sizeof(errorText), "Kessfield Point Release files are missing. Please re-install the latest Kessfield point release.");
		Com_Error(ErrorFatal, "%s", errorText);
	}
}

// [SECTION] LISTINGS -------------------------------------------------------------

namespace {

constexpr int MAX_FOUND_FILES = 4096;

struct FoundNames {
	char *names[MAX_FOUND_FILES];
	int count;
};

// Keeps the first spelling of a name in search order; at most 4095 names.
void FS_AddFileToList(FoundNames &found, const char *name)
{
	if (found.count >= MAX_FOUND_FILES - 1)
		return;
	for (int i = 0; i < found.count; i++)
		if (!Dr_stricmp(name, found.names[i]))
			return;
	found.names[found.count++] = CopyString(name);
}

// Gives the number of separators and the index of the last one, which is also 0 when there is
// none.
int FS_SeparatorCount(const char *s, int *lastIndex)
{
	int depth = 0;
	if (lastIndex)
		*lastIndex = 0;
	for (int i = 0; s[i]; i++) {
		if (s[i] == '/' || s[i] == '\\') {
			depth++;
			if (lastIndex)
				*lastIndex = i;
		}
	}
	return depth;
}

} // namespace

// Gathers names from pure archives and loose directories into one list without duplicates. The
// caller releases it with FS_FreeFileList; null with a count of 0 means nothing was found.
char **FS_ListFilteredFiles(const char *path, const char *extension, const char *filter, int *numfiles, bool allowNonPureFilesOnDisk)
{
	FS_CheckInit();
	// Paths come from game modules too: none lists anything above a root.
	if (!path || FS_UnsafePath(path)) {
		*numfiles = 0;
		return nullptr;
	}
	if (!extension)
		extension = "";

	// The table is large, so it is static and reset by its count. The strings it collects pass to
	// the returned list, which then owns them.
	static FoundNames found;
	found.count = 0;

	int pathLength = int(strlen(path));
	if (pathLength && (path[pathLength - 1] == '\\' || path[pathLength - 1] == '/'))
		pathLength--;
	int extensionLength = int(strlen(extension));
	int pathDepth = FS_SeparatorCount(path, nullptr);

	for (SearchPath *search = fs.searchpaths; search; search = search->next) {
		if (search->pack) {
			if (!FS_PakIsPure(search->pack))
				continue;
			const PackFile *pak = search->pack;
			for (int i = 0; i < pak->numfiles; i++) {
				const char *name = pak->buildBuffer[i].name;
				if (!name)
					continue;  // an entry the archive reader refused
				// With a filter the whole name inside the archive is matched, and path and
				// extension play no part.
				if (filter) {
					if (Com_FilterPath(filter, name, false))
						FS_AddFileToList(found, name);
					continue;
				}
				int zpathLen;
				int depth = FS_SeparatorCount(name, &zpathLen);
				// Archives list files up to two levels below the path: for "models",
				// "models/a/b.md3" has depth 2 and is taken, "models/a/b/c.md3" has 3 and is not.
				if (depth > pathDepth + 2 || pathLength > zpathLen || Dr_stricmpn(name, path, pathLength))
					continue;
				// "models" lists models/, not modelsx/.
				if (pathLength && name[pathLength] != '/' && name[pathLength] != '\\')
					continue;
				int length = int(strlen(name));
				if (length < extensionLength || Dr_stricmp(name + length - extensionLength, extension))
					continue;
				// The names handed out are relative to the path, so the path and its separator are
				// cut off in front.
				FS_AddFileToList(found, pathLength ? name + pathLength + 1 : name);
			}
		} else if (search->dir) {
			// allowNonPureFilesOnDisk lists loose files in spite of a pure list; it does not make
			// them readable.
			if (fsKept.numServerPaks && !allowNonPureFilesOnDisk)
				continue;
			const char *netpath = FS_BuildOSPath(search->dir->path, search->dir->gamedir, path);
			int numSysFiles = 0;
			char **sysFiles = Sys_ListFiles(netpath, extension, filter, &numSysFiles, false);
			for (int i = 0; i < numSysFiles; i++)
				FS_AddFileToList(found, sysFiles[i]);
			Sys_FreeFileList(sysFiles);
		}
	}

	*numfiles = found.count;
	if (!found.count)
		return nullptr;
	char **list = static_cast<char **>(Z_Malloc(int((found.count + 1) * sizeof(char *))));
	for (int i = 0; i < found.count; i++)
		list[i] = found.names[i];
	// The null at the end is what FS_FreeFileList stops at, as it is given no count.
	list[found.count] = nullptr;
	return list;
}

char **FS_ListFiles(const char *path, const char *extension, int *numfiles)
{
	return FS_ListFilteredFiles(path, extension, nullptr, numfiles, false);
}

void FS_FreeFileList(char **list)
{
	FS_CheckInit();
	if (!list)
		return;
	for (int i = 0; list[i]; i++)
		Z_Free(list[i]);
	Z_Free(list);
}

// Sorts by insertion into a second array of pointers and copies the result back. The strings
// themselves do not move, so ownership is unchanged.
void FS_SortFileList(char **filelist, int numfiles)
{
	if (!filelist || numfiles <= 0)
		return;
	char **sortedlist = static_cast<char **>(Z_Malloc(int((numfiles + 1) * sizeof(char *))));
	int numsorted = 0;
	for (int i = 0; i < numfiles; i++) {
		int j = 0;
		// Going on past equal names keeps them in their original order.
		while (j < numsorted && FS_PathCmp(filelist[i], sortedlist[j]) >= 0)
			j++;
		memmove(&sortedlist[j + 1], &sortedlist[j], size_t(numsorted - j) * sizeof(char *));
		sortedlist[j] = filelist[i];
		numsorted++;
	}
	memcpy(filelist, sortedlist, size_t(numfiles) * sizeof(char *));
	Z_Free(sortedlist);
}

// Writes pairs of a directory name and its description, each ended by a 0, and returns the number
// of pairs. A directory counts as a mod when it holds a ".pk3" file under either root.
int FS_GetModList(char *listbuf, int bufsize)
{
	if (!listbuf || bufsize <= 0)
		return 0;
	*listbuf = 0;
	if (!fs.homepath || !fs.basepath)
		return 0;

	int numHome = 0, numBase = 0;
	char **homeDirs = Sys_ListFiles(fs.homepath->string, "/", nullptr, &numHome, true);
	char **baseDirs = Sys_ListFiles(fs.basepath->string, "/", nullptr, &numBase, true);
	int total = numHome + numBase;
	char **dirs = static_cast<char **>(Z_Malloc(int((total + 1) * sizeof(char *))));
	for (int i = 0; i < numHome; i++)
		dirs[i] = homeDirs[i];
	for (int i = 0; i < numBase; i++)
		dirs[numHome + i] = baseDirs[i];

	const char *basegame = com_basegame ? com_basegame->string : BASEGAME;
	int nMods = 0, nTotal = 0;
	for (int i = 0; i < total; i++) {
		const char *name = dirs[i];
		bool seen = false;
		// A mod installed under both roots appears twice in the joined list; the first one found
		// stands for both.
		for (int j = 0; j < i && !seen; j++)
			seen = !Dr_stricmp(dirs[j], name);
		if (seen || !Dr_stricmp(name, basegame) || name[0] == '.')
			continue;

		int numPaks = 0;
		char **paks = Sys_ListFiles(FS_BuildOSPath(fs.basepath->string, name, ""), ".pk3", nullptr, &numPaks, false);
		Sys_FreeFileList(paks);
		if (numPaks <= 0) {
			paks = Sys_ListFiles(FS_BuildOSPath(fs.homepath->string, name, ""), ".pk3", nullptr, &numPaks, false);
			Sys_FreeFileList(paks);
		}
		if (numPaks <= 0)
			continue;

		char descPath[FS_PATH];
		char description[FS_PATH];
		Com_sprintf(descPath, sizeof(descPath), "%s/description.txt", name);
		FileHandle descHandle = 0;
		int descLen = FS_SV_FOpenFileRead(descPath, &descHandle);
		if (descLen > 0 && descHandle) {
			// At most 48 characters are taken. FS_Read adds no terminator, so it is set from the
			// count actually read, and a failed read gives an empty description.
			int got = FS_Read(description, std::min(descLen, 48), descHandle);
			description[got > 0 ? got : 0] = 0;
		} else {
			Dr_strncpyz(description, name, sizeof(description));
		}
		if (descHandle)
			FS_FCloseFile(descHandle);

		int nameLen = int(strlen(name)) + 1;
		int descriptionLen = int(strlen(description)) + 1;
		// A pair goes in whole or not at all, so the buffer never ends in half an entry.
		if (nTotal + nameLen + 1 + descriptionLen + 1 >= bufsize)
			break;
		memcpy(listbuf + nTotal, name, size_t(nameLen));
		nTotal += nameLen;
		memcpy(listbuf + nTotal, description, size_t(descriptionLen));
		nTotal += descriptionLen;
		nMods++;
	}

	// The joined array holds the two lists' strings; each list frees its own.
	Z_Free(dirs);
	Sys_FreeFileList(homeDirs);
	Sys_FreeFileList(baseDirs);
	return nMods;
}

// Packs the names one after another, each ended by a 0, and returns how many were copied, which
// can be fewer than were found. The name "$modlist" gives the list of mods instead.
int FS_GetFileList(const char *path, const char *extension, char *listbuf, int bufsize)
{
	if (!listbuf || bufsize <= 0)
		return 0;
	*listbuf = 0;
	if (!path)
		return 0;
	if (!Dr_stricmp(path, "$modlist"))
		return FS_GetModList(listbuf, bufsize);

	int nFiles = 0;
	char **pFiles = FS_ListFiles(path, extension, &nFiles);
	int nTotal = 0, copied = 0;
	for (int i = 0; i < nFiles; i++) {
		int nLen = int(strlen(pFiles[i])) + 1;
		if (nTotal + nLen + 1 >= bufsize)
			break;
		memcpy(listbuf + nTotal, pFiles[i], size_t(nLen));
		nTotal += nLen;
		copied++;
	}
	FS_FreeFileList(pFiles);
	return copied;
}

// Calls the callback once for each name in sorted order. The name is a local copy, valid only
// during the call.
void FS_FilenameCompletion(const char *dir, const char *ext, bool stripExt, MatchCallback callback, bool allowNonPureFilesOnDisk)
{
	int nfiles = 0;
	char **filenames = FS_ListFilteredFiles(dir, ext, nullptr, &nfiles, allowNonPureFilesOnDisk);
	FS_SortFileList(filenames, nfiles);
	for (int i = 0; i < nfiles; i++) {
		char filename[MAX_STRING_CHARS];
		FS_ConvertPath(filenames[i]);
		Dr_strncpyz(filename, filenames[i], sizeof(filename));
		if (stripExt)
			COM_StripExtension(filename, filename, sizeof(filename));
		callback(filename);
	}
	FS_FreeFileList(filenames);
}

// Finds the next place that offers the module: 0 for a native library, whose path goes to found, 2
// for a bytecode file, and -1 for none.
int FS_FindVM(void **startSearch, char *found, int foundlen, const char *name, bool enableDll)
{
	FS_CheckInit();
	char dllName[MAX_OSPATH], qvmName[MAX_OSPATH];
	Com_sprintf(dllName, sizeof(dllName), "%sppc.so", name);
	Com_sprintf(qvmName, sizeof(qvmName), "vm/%s.drvm", name);

	SearchPath *lastSearch = static_cast<SearchPath *>(*startSearch);
	// The caller keeps the last hit in *startSearch, and the search goes on behind it, so a module
	// that failed to load can be followed by the next. The pointer dies with the search path at a
	// restart.
	SearchPath *search = lastSearch ? lastSearch->next : fs.searchpaths;

	for (; search; search = search->next) {
		if (search->dir) {
			// Loose modules and libraries are never used on a pure server.
			if (fsKept.numServerPaks)
				continue;
			if (enableDll) {
				const char *netpath = FS_BuildOSPath(search->dir->path, search->dir->gamedir, dllName);
				if (FS_FileInPathExists(netpath)) {
					Dr_strncpyz(found, netpath, foundlen);
					*startSearch = search;
					return 0;
				}
			}
			if (FS_FOpenFileReadDir(qvmName, search, nullptr, false, false) > 0) {
				*startSearch = search;
				return 2;
			}
		} else if (search->pack) {
			// Once an archive has delivered the module, others in the same directory are passed
			// over, so the next attempt comes from a different place.
			if (lastSearch && lastSearch->pack && !FS_FilenameCompare(lastSearch->pack->pakPathname, search->pack->pakPathname))
				continue;
			// An archive the server did not list could not be read from.
			if (!FS_PakIsPure(search->pack))
				continue;
			if (FS_FOpenFileReadDir(qvmName, search, nullptr, false, false) > 0) {
				*startSearch = search;
				return 2;
			}
		}
	}
	return -1;
}

// Prints where one search element holds the file. True lets FS_Which_f stop at the first hit,
// which is the one that would win.
bool FS_Which(const char *filename, void *searchPath)
{
	SearchPath *search = static_cast<SearchPath *>(searchPath);
	if (FS_FOpenFileReadDir(filename, search, nullptr, false, true) <= 0)
		return false;
	if (search->pack)
		Com_Printf("File \"%s\" found in \"%s\"\n", filename, search->pack->pakFilename);
	else
		Com_Printf("File \"%s\" found at \"%s\"\n", filename, search->dir->fullpath);
	return true;
}

// Without an extension every file of the directory is listed, because the empty extension fits all
// names.
static void FS_Dir_f()
{
	if (Cmd_Argc() < 2 || Cmd_Argc() > 3) {
		Com_Printf("usage: dir <directory> [extension]\n");
		return;
	}
	char path[MAX_STRING_CHARS], extension[MAX_STRING_CHARS];
	Dr_strncpyz(path, Cmd_Argv(1), sizeof(path));
	Dr_strncpyz(extension, Cmd_Argc() == 2 ? "" : Cmd_Argv(2), sizeof(extension));
	Com_Printf("Directory of %s %s\n", path, extension);
	Com_Printf("---------------\n");
	int ndirs = 0;
	char **dirnames = FS_ListFilteredFiles(path, extension, nullptr, &ndirs, false);
	for (int i = 0; i < ndirs; i++)
		Com_Printf("%s\n", dirnames[i]);
	FS_FreeFileList(dirnames);
}

static void FS_NewDir_f()
{
	if (Cmd_Argc() < 2) {
		Com_Printf("usage: fdir <filter>\n");
		Com_Printf("example: fdir *jwdm*.bsp\n");
		return;
	}
	char filter[MAX_STRING_CHARS];
	Dr_strncpyz(filter, Cmd_Argv(1), sizeof(filter));
	Com_Printf("---------------\n");
	int ndirs = 0;
	// Path and extension stay empty, so the filter alone decides, and for archives it sees whole
	// names with their directories.
	char **dirnames = FS_ListFilteredFiles("", "", filter, &ndirs, false);
	FS_SortFileList(dirnames, ndirs);
	for (int i = 0; i < ndirs; i++) {
		FS_ConvertPath(dirnames[i]);
		Com_Printf("%s\n", dirnames[i]);
	}
	Com_Printf("%d files listed\n", ndirs);
	FS_FreeFileList(dirnames);
}


