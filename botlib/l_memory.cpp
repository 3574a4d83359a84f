// Library memory: thin wrappers over the engine's zone and hunk services.
// Each block carries a marker in the 4 bytes just before it, so that one
// free routine serves both kinds: zone blocks go back to the engine, hunk
// blocks stay until the engine clears its hunk. Blocks are aligned for any
// host type whatever alignment the engine's services give: the engine's own
// address is kept before the marker. A size that cannot be served whole
// (negative, or overflowing with the header) is refused with null.
#include "botlib/be_local.h"

#include <climits>
#include <cstddef>
#include <cstring>

namespace {

constexpr int kBlockAlign = int(alignof(std::max_align_t));
// What precedes a block: the engine's address, then the marker.
constexpr int kHeaderBytes = int(sizeof(void *)) + 4;

// Bytes to ask the engine for, or -1 when that does not fit an int.
int BotLibRequestSize(int size)
{
	if (size < 0)
		return -1;
	int64_t request = int64_t(size) + kHeaderBytes + kBlockAlign - 1;
	return request > INT_MAX ? -1 : int(request);
}

void *BotLibPlaceBlock(void *raw, uint32_t id)
{
	uintptr_t start = reinterpret_cast<uintptr_t>(raw) + uintptr_t(kHeaderBytes);
	uintptr_t aligned = (start + uintptr_t(kBlockAlign - 1)) & ~uintptr_t(kBlockAlign - 1);
	byte *block = reinterpret_cast<byte *>(aligned);
	memcpy(block - kHeaderBytes, &raw, sizeof(void *));
	memcpy(block - 4, &id, 4);
	return block;
}

void *BotLibAllocate(int size, uint32_t id, bool cleared)
{
	int request = BotLibRequestSize(size);
	if (request < 0)
		return nullptr;
	void *raw = id == MEM_ID ? botimport.GetMemory(request) : botimport.HunkAlloc(request);
	if (!raw)
		return nullptr;
	void *block = BotLibPlaceBlock(raw, id);
	if (cleared)
		memset(block, 0, size_t(size));
	return block;
}

} // namespace

void *GetMemory(int size) { return BotLibAllocate(size, MEM_ID, false); }
void *GetClearedMemory(int size) { return BotLibAllocate(size, MEM_ID, true); }
void *GetHunkMemory(int size) { return BotLibAllocate(size, HUNK_ID, false); }
void *GetClearedHunkMemory(int size) { return BotLibAllocate(size, HUNK_ID, true); }

void FreeMemory(void *ptr)
{
	if (!ptr)
		return;
	byte *block = static_cast<byte *>(ptr);
	uint32_t id;
	memcpy(&id, block - 4, 4);
	if (id != MEM_ID)
		return;
	void *raw;
	memcpy(&raw, block - kHeaderBytes, sizeof(void *));
	botimport.FreeMemory(raw);
}

int AvailableMemory() { return botimport.AvailableMemory(); }

void PrintUsedMemorySize() {}
void PrintMemoryLabels() {}

char *BotLibCopyString(const char *s)
{
	if (!s)
		s = "";
	size_t length = strlen(s);
	if (length >= size_t(INT_MAX))
		return nullptr;
	char *copy = static_cast<char *>(GetMemory(int(length) + 1));
	if (copy)
		memcpy(copy, s, length + 1);
	return copy;
}
