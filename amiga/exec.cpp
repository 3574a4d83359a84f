// exec memory on Linux: heap blocks for data, mapped pages for code.
#include "amiga/amiga.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#if defined(__powerpc__)
#include <sys/auxv.h>
#endif

namespace {

// Header in front of every block: total mapping or heap size and attributes.
struct VecHeader {
	uint32_t size;
	uint32_t attributes;
	uint32_t pad[2];
};

size_t PageRound(size_t n)
{
	size_t page = size_t(sysconf(_SC_PAGESIZE));
	return (n + page - 1) / page * page;
}

} // namespace

void *AllocVec(uint32_t byteSize, uint32_t attributes)
{
	size_t total = size_t(byteSize) + sizeof(VecHeader);
	if (total < byteSize)
		return nullptr;
	VecHeader *h;
	if (attributes & MEMF_EXECUTABLE) {
		total = PageRound(total);
		void *p = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (p == MAP_FAILED)
			return nullptr;
		h = static_cast<VecHeader *>(p);
	} else {
		h = static_cast<VecHeader *>(std::malloc(total));
		if (!h)
			return nullptr;
		if (attributes & MEMF_CLEAR)
			std::memset(h, 0, total);
	}
	h->size = uint32_t(total);
	h->attributes = attributes;
	return h + 1;
}

void FreeVec(void *memory)
{
	if (!memory)
		return;
	VecHeader *h = static_cast<VecHeader *>(memory) - 1;
	if (h->attributes & MEMF_EXECUTABLE) {
		// The header page may be read-only once protected.
		size_t size = h->size;
		munmap(h, size);
	} else {
		std::free(h);
	}
}

bool AmigaProtectExecutable(void *memory, uint32_t)
{
	VecHeader *h = static_cast<VecHeader *>(memory) - 1;
	if (!(h->attributes & MEMF_EXECUTABLE))
		return false;
	AmigaFlushInstructionCache(h, h->size);
	return mprotect(h, h->size, PROT_READ | PROT_EXEC) == 0;
}

#if defined(__powerpc__)

namespace {

// Cache block size the kernel reports; the smallest any PowerPC uses when it
// reports none, so no block is skipped.
uintptr_t CacheBlockSize(unsigned long type)
{
	unsigned long size = getauxval(type);
	if (size < 16 || (size & (size - 1)))
		size = 16;
	return uintptr_t(size);
}

} // namespace

// PowerPC instruction caches do not snoop data stores: written code must be
// pushed out of the data cache and the stale instruction blocks dropped.
// The compiler's __builtin___clear_cache emits nothing on this target, so
// the sequence is spelled out (kept in one piece, so a test can find it).
__attribute__((noipa)) void AmigaFlushInstructionCache(void *memory, uint32_t byteSize)
{
	if (!byteSize)
		return;
	uintptr_t start = reinterpret_cast<uintptr_t>(memory);
	uintptr_t end = start + byteSize;
	uintptr_t dblock = CacheBlockSize(AT_DCACHEBSIZE);
	uintptr_t iblock = CacheBlockSize(AT_ICACHEBSIZE);
	for (uintptr_t p = start & ~(dblock - 1); p < end; p += dblock)
		__asm__ volatile("dcbst 0,%0" : : "r"(p) : "memory");
	__asm__ volatile("sync" : : : "memory");
	for (uintptr_t p = start & ~(iblock - 1); p < end; p += iblock)
		__asm__ volatile("icbi 0,%0" : : "r"(p) : "memory");
	__asm__ volatile("sync\n\tisync" : : : "memory");
}

#else

void AmigaFlushInstructionCache(void *memory, uint32_t byteSize)
{
	char *p = static_cast<char *>(memory);
	__builtin___clear_cache(p, p + byteSize);
}

#endif
