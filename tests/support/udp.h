// Sockets and addresses on 127.0.0.1 shared by the tests that speak UDP to
// the engine (the network and client tests).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include "net/net.h"

namespace test_support {

// The port a socket was bound to, in host order.
inline int BoundPort(int s)
{
	sockaddr_in a = {};
	socklen_t len = sizeof(a);
	getsockname(s, reinterpret_cast<sockaddr *>(&a), &len);
	return ntohs(a.sin_port);
}

inline bool Readable(int s, int timeoutMs)
{
	pollfd p = {s, POLLIN, 0};
	return poll(&p, 1, timeoutMs) > 0;
}

// 127.0.0.1 at `port` (host order), as the engine's address.
inline NetAddress LoopbackIp(int port)
{
	NetAddress a = {};
	a.type = NA_IP;
	a.ip[0] = 127;
	a.ip[3] = 1;
	a.port = htons(uint16_t(port));
	return a;
}

} // namespace test_support
