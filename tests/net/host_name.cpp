// This host's name as the network code reads it in these tests. The real
// name goes to the machine's name service at every start of the socket, and
// where the hosts file lacks it the lookup waits out the resolver's
// time-outs (seconds each, longer than the tests' own waits). Here the
// engine is given a dotted address for a name, which resolves without any
// name service, the same on every machine.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "net_test_support.h"

namespace net_test {

const char *g_hostName = "127.0.0.1";
int g_hostNameDelayMs = 0;

} // namespace net_test

// Takes the place of the C library's in this test program.
extern "C" int gethostname(char *name, size_t len) noexcept
{
	if (net_test::g_hostNameDelayMs > 0)
		std::this_thread::sleep_for(std::chrono::milliseconds(net_test::g_hostNameDelayMs));
	size_t n = strlen(net_test::g_hostName);
	if (n >= len) {
		errno = ENAMETOOLONG;
		return -1;
	}
	memcpy(name, net_test::g_hostName, n + 1);
	return 0;
}
