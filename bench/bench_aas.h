// The bot library's print, memory and file services over one generated
// area file held in memory, shared by the navigation benchmarks: whatever
// name the library opens, it reads these bytes.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <vector>

#include "botlib/be_aas.h"

namespace bench_aas {

inline const std::vector<uint8_t> *served;
inline size_t position;

inline void Print(int, const char *, ...) {}

// What the routing summary last printed.
inline int areaCacheUpdates, portalCacheUpdates, routingCacheBytes;
// A print that keeps the numbers of the routing summary's lines.
inline void CountingPrint(int, const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	int value = va_arg(ap, int);
	va_end(ap);
	if (strstr(fmt, "area cache updates"))
		areaCacheUpdates = value;
	else if (strstr(fmt, "portal cache updates"))
		portalCacheUpdates = value;
	else if (strstr(fmt, "bytes routing cache"))
		routingCacheBytes = value;
}
inline void *HunkAlloc(int size) { return Hunk_Alloc(size, h_high); }
inline void *GetMemory(int size) { return Z_TagMalloc(size, TAG_BOTLIB); }
inline int Open(const char *, FileHandle *f, int)
{
	*f = 1;
	position = 0;
	return int(served->size());
}
inline int Read(void *buffer, int len, FileHandle)
{
	size_t n = std::min(size_t(len), served->size() - position);
	memcpy(buffer, served->data() + position, n);
	position += n;
	return int(n);
}
inline int Seek(FileHandle, long offset, int)
{
	position = size_t(offset);
	return 0;
}
inline void Close(FileHandle) {}

// Points the library's services at `file`, which must outlive the runs.
inline void ServeFile(const std::vector<uint8_t> &file)
{
	served = &file;
	botimport.Print = Print;
	botimport.HunkAlloc = HunkAlloc;
	botimport.GetMemory = GetMemory;
	botimport.FreeMemory = Z_Free;
	botimport.FS_FOpenFile = Open;
	botimport.FS_Read = Read;
	botimport.FS_Seek = Seek;
	botimport.FS_FCloseFile = Close;
}

} // namespace bench_aas
