// timer.device on Linux: the monotonic clock, so the engine's millisecond
// clock never runs backwards when the wall clock is set.
#include "amiga/amiga.h"

#include <ctime>

void TimerGetSysTime(TimeVal *dest)
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	dest->Seconds = uint32_t(ts.tv_sec);
	dest->Microseconds = uint32_t(ts.tv_nsec / 1000);
}

void TimerSubTime(TimeVal *dest, const TimeVal *src)
{
	if (dest->Microseconds < src->Microseconds) {
		dest->Microseconds += 1000000;
		dest->Seconds -= 1;
	}
	dest->Microseconds -= src->Microseconds;
	dest->Seconds -= src->Seconds;
}
