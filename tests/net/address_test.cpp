// Network addresses: their raw layout, comparison, text forms, parsing and
// the local-network test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstddef>
#include <string>

#include "net/net_local.h"
#include "support/capture.h"

namespace {

// The port is given in host order and stored in network order, as the rest of the code holds it.
// Zeroing first leaves ip6 and scope_id at 0.
NetAddress Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port = 0)
{
	NetAddress adr = {};
	adr.type = NA_IP;
	adr.ip[0] = a;
	adr.ip[1] = b;
	adr.ip[2] = c;
	adr.ip[3] = d;
	adr.port = htons(port);
	return adr;
}

// For types where the IPv4 bytes do not matter: they stay zero, and an NA_IP6 caller fills ip6
// itself.
NetAddress OfType(NetAddressType type, uint16_t port = 0)
{
	NetAddress adr = {};
	adr.type = type;
	adr.port = htons(port);
	return adr;
}

} // namespace

// The client stores addresses raw in its server cache file.
TEST(NetAddressLayout, FieldsSitAtTheirStoredOffsets)
{
	// ip6 fills bytes 8 to 23 and the port bytes 24 and 25; two padding bytes then bring scope_id
	// to 28. A field added, moved or resized shows up here.
	EXPECT_EQ(sizeof(NetAddress), 32u);
	EXPECT_EQ(offsetof(NetAddress, type), 0u);
	EXPECT_EQ(offsetof(NetAddress, ip), 4u);
	EXPECT_EQ(offsetof(NetAddress, ip6), 8u);
	EXPECT_EQ(offsetof(NetAddress, port), 24u);
	EXPECT_EQ(offsetof(NetAddress, scope_id), 28u);
	// The two bytes of 0x6d38 differ, so a port stored in the wrong order cannot pass.
	NetAddress a = Ip(1, 2, 3, 4, 0x6d38);
	const uint8_t *raw = reinterpret_cast<const uint8_t *>(&a);
	EXPECT_EQ(raw[24], 0x6d);   // network order whatever the host's
	EXPECT_EQ(raw[25], 0x38);
}

TEST(NetAddressCompare, MaskComparesLeadingBits)
{
	struct Case {
		NetAddress a, b;
		int bits;
		bool same;
	};
	// Third bytes 2 (00000010) and 200 (11001000) differ in their top bit, which is bit 17 of the
	// address: 16 bits match, 17 do not. Zero bits match any two IPv4 addresses, while a negative
	// count, like one above 32, compares the whole address. Loopback ignores both bits and port,
	// and differing types never match, even loopback against 127.0.0.1.
	const Case cases[] = {
		{Ip(10, 1, 2, 3), Ip(10, 1, 200, 4), 16, true},
		{Ip(10, 1, 2, 3), Ip(10, 1, 200, 4), 17, false},
		{Ip(10, 1, 2, 3), Ip(10, 1, 200, 4), 40, false},     // out of range: all 32
		{Ip(10, 1, 2, 3), Ip(10, 1, 2, 3, 99), 40, true},    // ports never count
		{Ip(10, 1, 2, 3), Ip(10, 1, 2, 4), -5, false},
		{Ip(10, 1, 2, 3), Ip(200, 9, 9, 9), 0, true},
		{Ip(10, 1, 2, 3), Ip(10, 1, 3, 3), 23, true},        // 2 and 3 differ in bit 0 only
		{Ip(10, 1, 2, 3), Ip(10, 1, 3, 3), 24, false},
		{Ip(192, 168, 0, 1), Ip(192, 168, 0, 1), 32, true},
		{OfType(NA_LOOPBACK, 1), OfType(NA_LOOPBACK, 2), 32, true},
		{OfType(NA_LOOPBACK), Ip(127, 0, 0, 1), 32, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(NET_AdrToString(c.a)) + " / " + NET_AdrToString(c.b) + " / " +
			std::to_string(c.bits));
		EXPECT_EQ(NET_CompareBaseAdrMask(c.a, c.b, c.bits), c.same);
	}
}

TEST(NetAddressCompare, PortsCountOnlyForTheFullComparison)
{
	EXPECT_TRUE(NET_CompareAdr(Ip(127, 0, 0, 1, 27960), Ip(127, 0, 0, 1, 27960)));
	EXPECT_FALSE(NET_CompareAdr(Ip(127, 0, 0, 1, 27960), Ip(127, 0, 0, 1, 27961)));
	EXPECT_TRUE(NET_CompareBaseAdr(Ip(127, 0, 0, 1, 27960), Ip(127, 0, 0, 1, 27961)));
	EXPECT_FALSE(NET_CompareBaseAdr(Ip(127, 0, 0, 1), Ip(127, 0, 0, 2)));
	// Loopback has no meaningful port, so 5 and 6 are equal even here.
	EXPECT_TRUE(NET_CompareAdr(OfType(NA_LOOPBACK, 5), OfType(NA_LOOPBACK, 6)));
	EXPECT_TRUE(NET_IsLocalAddress(OfType(NA_LOOPBACK)));
	EXPECT_FALSE(NET_IsLocalAddress(Ip(127, 0, 0, 1)));
}

TEST(NetAddressCompare, UncomparableTypesSayWhyAndDiffer)
{
	// Both sides have the same type, so the refusal comes from the type itself: such an address
	// does not even equal itself. The message names NET_CompareBaseAdr because the full comparison
	// goes through it.
	for (NetAddressType type : {NA_BOT, NA_BAD, NA_BROADCAST, NA_IP6}) {
		SCOPED_TRACE(int(type));
		test_support::PrintCapture capture;
		EXPECT_FALSE(NET_CompareAdr(OfType(type), OfType(type)));
		EXPECT_EQ(capture.Text(), "NET_CompareBaseAdr: bad address type\n");
	}
	test_support::PrintCapture capture;
	EXPECT_FALSE(NET_CompareAdr(OfType(NA_BOT), Ip(1, 2, 3, 4)));
	EXPECT_EQ(capture.Text(), "");   // different types differ without a word
}

TEST(NetAddressText, NamesNumbersAndPorts)
{
	EXPECT_STREQ(NET_AdrToString(OfType(NA_LOOPBACK, 27960)), "loopback");
	EXPECT_STREQ(NET_AdrToStringwPort(OfType(NA_LOOPBACK, 27960)), "loopback");
	EXPECT_STREQ(NET_AdrToString(OfType(NA_BOT)), "bot");
	EXPECT_STREQ(NET_AdrToStringwPort(OfType(NA_BOT)), "bot");
	EXPECT_STREQ(NET_AdrToString(Ip(127, 0, 0, 1, 27960)), "127.0.0.1");
	EXPECT_STREQ(NET_AdrToStringwPort(Ip(127, 0, 0, 1, 27960)), "127.0.0.1:27960");
	EXPECT_STREQ(NET_AdrToStringwPort(Ip(255, 255, 255, 255, 65535)), "255.255.255.255:65535");
	// IPv6 prints as eight hexadecimal groups without shortening the zeros, in brackets so that
	// the port's colon stands apart. Byte 15 is the low half of the last group, hence the final 1.
	NetAddress six = OfType(NA_IP6, 27960);
	six.ip6[15] = 1;
	EXPECT_STREQ(NET_AdrToStringwPort(six), "[0:0:0:0:0:0:0:1]:27960");
}

TEST(NetAddressText, PortFormOverwritesThePlainBuffer)
{
	const char *plain = NET_AdrToString(Ip(1, 1, 1, 1));
	const char *withPort = NET_AdrToStringwPort(Ip(2, 2, 2, 2, 7));
	EXPECT_STREQ(plain, "2.2.2.2");
	EXPECT_STREQ(withPort, "2.2.2.2:7");
}

TEST(NetAddressParse, TextForms)
{
	struct Case {
		const char *text;
		// 0 is failure, 1 an address complete as written, 2 an address without a port, which gets
		// the default 27960.
		int result;
		int type;
		const char *shown;   // NET_AdrToStringwPort of the result
	};
	// 70000 - 65536 = 4464 is what remains of the oversized port. Brackets are accepted around an
	// IPv4 number, with or without a port after them.
	const Case cases[] = {
		{"localhost", 1, NA_LOOPBACK, "loopback"},
		{"127.0.0.1", 2, NA_IP, "127.0.0.1:27960"},
		{"127.0.0.1:27961", 1, NA_IP, "127.0.0.1:27961"},
		{"127.0.0.1:70000", 1, NA_IP, "127.0.0.1:4464"},     // cut to 16 bits
		{"[127.0.0.1]:5000", 1, NA_IP, "127.0.0.1:5000"},
		{"[127.0.0.1]", 2, NA_IP, "127.0.0.1:27960"},
		{"localhost:27965", 1, NA_IP, "127.0.0.1:27965"},    // only the bare word is loopback
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		NetAddress a;
		EXPECT_EQ(NET_StringToAdr(c.text, &a, NA_UNSPEC), c.result);
		EXPECT_EQ(a.type, c.type);
		EXPECT_STREQ(NET_AdrToStringwPort(a), c.shown);
	}
}

// A name with spaces is no host name at all: the lookup fails at once, with
// no question to the machine's name service.
TEST(NetAddressParse, UnresolvableTextsGiveABadAddress)
{
	for (const char *text : {"no such host.invalid", "no such host.invalid:27960", "[::1]:27960", ""}) {
		SCOPED_TRACE(text);
		test_support::PrintCapture capture;
		// Starts as a valid address, so NA_BAD can only have been written by the failing call.
		NetAddress a = Ip(1, 2, 3, 4);
		EXPECT_EQ(NET_StringToAdr(text, &a, NA_UNSPEC), 0);
		EXPECT_EQ(a.type, NA_BAD);
		// Only the start is compared, since the rest of the message names the text that failed.
		EXPECT_NE(capture.Text().find("Sys_StringToSockaddr: Error resolving "), std::string::npos);
	}
	test_support::PrintCapture capture;
	NetAddress a;
	EXPECT_FALSE(Sys_StringToAdr("no such host.invalid", &a, NA_IP));
	EXPECT_EQ(capture.Text(), "Sys_StringToSockaddr: Error resolving no such host.invalid: "
	                          "Error within getaddrinfo (it's all Wexlan's fault)\n");
}

TEST(NetAddressParse, OverlongTextIsCutNotOverrun)
{
	// Without a dot or colon the whole run of digits is taken as the host, and it must end as an
	// ordinary failure.
	std::string text(5000, '1');
	NetAddress a;
	test_support::PrintCapture capture;
	EXPECT_EQ(NET_StringToAdr(text.c_str(), &a, NA_UNSPEC), 0);
}

TEST(NetAddressResolve, NamesAndNumbersGiveIPv4)
{
	NetAddress a;
	ASSERT_TRUE(Sys_StringToAdr("127.0.0.1", &a, NA_IP));
	EXPECT_EQ(a.type, NA_IP);
	EXPECT_STREQ(NET_AdrToString(a), "127.0.0.1");
	// The resolver leaves the port at 0; the default port is added by NET_StringToAdr.
	EXPECT_EQ(a.port, 0);
	ASSERT_TRUE(Sys_StringToAdr("localhost", &a, NA_UNSPEC));
	// Any 127.x.x.x answer will do, as the machine decides what localhost maps to.
	EXPECT_EQ(a.ip[0], 127);
	test_support::PrintCapture capture;
	// The number is valid but of the wrong family, which gives a different message from a failed
	// lookup.
	EXPECT_FALSE(Sys_StringToAdr("127.0.0.1", &a, NA_IP6));
	EXPECT_EQ(capture.Text(),
		"Sys_StringToSockaddr: Error resolving 127.0.0.1: No address of required type found.\n");
}

TEST(NetAddressLAN, PrivateRangesAndLoopback)
{
	struct Case {
		NetAddress a;
		bool lan;
	};
	const Case cases[] = {
		{OfType(NA_LOOPBACK), true},
		{Ip(10, 0, 0, 1), true},
		{Ip(127, 1, 2, 3), true},
		{Ip(172, 16, 0, 1), true},
		{Ip(172, 31, 0, 1), true},
		{Ip(172, 32, 0, 1), false},
		{Ip(172, 15, 255, 255), false},
		{Ip(192, 168, 1, 1), true},
		{Ip(192, 169, 1, 1), false},
		{Ip(11, 0, 0, 1), false},
		{OfType(NA_BOT), false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(NET_AdrToString(c.a));
		EXPECT_EQ(Sys_IsLANAddress(c.a), c.lan);
	}
}
