// UDP sockets and addresses. Not built yet: NET_Sleep only waits, so the
// frame limiter paces frames as it will once the socket exists.
#include "net/net.h"

#include <unistd.h>

void NET_Init() {}
void NET_Shutdown() {}
void NET_Restart_f() {}

void NET_Sleep(int msec)
{
	if (msec > 0)
		usleep(unsigned(msec) * 1000);
}
