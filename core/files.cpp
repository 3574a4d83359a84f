// File system. (Being written.)
#include "core/core.h"

void FS_InitFilesystem() {}
void FS_Shutdown(bool) {}
bool FS_Initialized() { return false; }
void FS_Restart(int) {}
int FS_LoadStack() { return 0; }
FileHandle FS_FOpenFileWrite(const char *) { return 0; }
FileHandle FS_FCreateOpenPipeFile(const char *) { return 0; }
int FS_Read(void *, int, FileHandle) { return 0; }
int FS_Write(const void *, int, FileHandle) { return 0; }
void FS_Printf(FileHandle, const char *, ...) {}
void FS_ForceFlush(FileHandle) {}
void FS_FCloseFile(FileHandle) {}
void FS_HomeRemove(const char *) {}
char *FS_BuildOSPath(const char *, const char *, const char *qpath) { return const_cast<char *>(qpath); }
int FS_FilenameCompare(const char *s1, const char *s2) { return Dr_stricmp(s1, s2); }
void FS_PureServerSetLoadedPaks(const char *, const char *) {}
void FS_PureServerSetReferencedPaks(const char *, const char *) {}
int FS_FOpenFileRead(const char *, FileHandle *file, bool) { if (file) *file = 0; return -1; }
int FS_SV_FOpenFileRead(const char *, FileHandle *fp) { if (fp) *fp = 0; return -1; }
int FS_Read2(void *, int, FileHandle) { return 0; }
void FS_FilenameCompletion(const char *, const char *, bool, MatchCallback, bool) {}
