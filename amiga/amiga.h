// Stand-in for the operating-system interfaces the engine was written
// against (exec memory, the timer device), implemented on Linux. Only what
// the engine uses is here; the engine's platform layer is the only caller.
#pragma once

#include <cstddef>
#include <cstdint>

// [SECTION] exec: memory ------------------------------------------------------

constexpr uint32_t MEMF_ANY = 0;
constexpr uint32_t MEMF_CLEAR = 1u << 16;
constexpr uint32_t MEMF_EXECUTABLE = 1u << 4;

// Memory that remembers its size in front of the block. MEMF_EXECUTABLE
// blocks are mapped pages that start writable; AmigaProtectExecutable turns
// them read/execute once code is written (with the instruction cache flushed).
void *AllocVec(uint32_t byteSize, uint32_t attributes);
void FreeVec(void *memory);
bool AmigaProtectExecutable(void *memory, uint32_t byteSize);
void AmigaFlushInstructionCache(void *memory, uint32_t byteSize);

// [SECTION] timer.device ------------------------------------------------------

struct TimeVal {
	uint32_t Seconds;
	uint32_t Microseconds;
};

// The system time (monotonic here) and the subtraction dest -= src.
void TimerGetSysTime(TimeVal *dest);
void TimerSubTime(TimeVal *dest, const TimeVal *src);
