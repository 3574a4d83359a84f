// Shared pieces of the socket tests: the console variables the network code
// reads, and the sockets and addresses on 127.0.0.1 of support/udp.h.
#pragma once

#include "net/net_local.h"
#include "support/udp.h"

namespace net_test {

// What gethostname gives the engine in these tests (host_name.cpp), and how
// long it takes to answer, standing in for a slow name service.
extern const char *g_hostName;
extern int g_hostNameDelayMs;

inline void EnsureEngineVariables()
{
	if (Cvar_Flags("sv_cheats") == CVAR_NONEXISTENT)
		Cvar_Init();
}

using test_support::BoundPort;
using test_support::LoopbackIp;
using test_support::Readable;

} // namespace net_test
