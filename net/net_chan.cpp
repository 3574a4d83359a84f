// Net channels and loopback; for now the least the core calls, and the
// parsing of address texts.
#include "net/net.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>

void Netchan_Init(int) {}
void NET_FlushPacketQueue() {}
void NET_DeliverLoopback() {}

int NET_StringToAdr(const char *s, NetAddress *a, int family)
{
	memset(a, 0, sizeof(*a));
	if (!s)
		return 0;
	if (!strcmp(s, "localhost")) {
		a->type = NA_LOOPBACK;
		return 1;
	}

	char base[MAX_STRING_CHARS];
	Dr_strncpyz(base, s, sizeof(base));
	char *search = base;
	const char *port = nullptr;
	const char *firstColon = strchr(base, ':');
	if (base[0] == '[' || (firstColon && firstColon != strrchr(base, ':'))) {
		// IPv6: "[addr]:port", "[addr]" or a bare address with colons.
		if (search[0] == '[')
			search++;
		char *end = strchr(search, ']');
		if (end) {
			*end = 0;
			if (end[1] == ':')
				port = end + 2;
		}
	} else if (char *colon = strchr(base, ':')) {
		*colon = 0;
		port = colon + 1;
	}

	if (!Sys_StringToAdr(search, a, family)) {
		a->type = NA_BAD;
		return 0;
	}
	if (port) {
		a->port = htons(uint16_t(atoi(port)));
		return 1;
	}
	a->port = htons(uint16_t(PORT_SERVER));
	return 2;
}
