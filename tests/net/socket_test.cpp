// The UDP socket: opening it, datagrams both ways on 127.0.0.1, the size
// limit of the receive buffer, the ready set, the wait, and what is never
// sent.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "net/net_local.h"
#include "net_test_support.h"
#include "support/capture.h"

using namespace net_test;

namespace {

// Byte i is (i * 7 + 3) mod 256, so the run starts 3, 10, 17 and wraps from 255 at index 36 to 6
// at index 37. As 7 is odd the sequence repeats only after 256 bytes, so a payload shifted by less
// than that fails the comparison.
std::vector<byte> Pattern(int size)
{
	std::vector<byte> data(static_cast<size_t>(size));
	for (int i = 0; i < size; i++)
		data[size_t(i)] = byte(i * 7 + 3);
	return data;
}

// The engine's socket on an ephemeral port of 127.0.0.1, talking to itself.
class UdpSocket : public ::testing::Test {
protected:
	void SetUp() override
	{
		int err = 0;
		test_support::PrintCapture quiet;
		ip_socket = NET_IPSocket("127.0.0.1", 0, &err);
		// A fatal failure here skips the test body, but TearDown still runs, which is why it
		// checks for -1 before closing.
		ASSERT_NE(ip_socket, -1) << err;
		port = BoundPort(ip_socket);
		self = LoopbackIp(port);
		// The set is filled by hand once the descriptor is known and is not refreshed by a select
		// call. It names the socket whether or not a datagram waits, so the tests pair it with
		// Readable when they need one to be there.
		FD_ZERO(&ready);
		FD_SET(ip_socket, &ready);
	}
	void TearDown() override
	{
		if (ip_socket != -1)
			close(ip_socket);
		// The descriptor is global to the engine, so it must not keep a closed number:
		// SleepWithoutASocketOnlyWaits asserts that it is -1.
		ip_socket = -1;
	}
	// Reads one datagram into a buffer of the dispatcher's capacity.
	bool Receive(NetAddress *from, msg_t *msg)
	{
		// Clearing the buffer keeps bytes of the previous datagram from passing as the new one. It
		// comes before data() is taken, because assign may move the storage; msg then points into
		// the fixture and is overwritten by the next Receive.
		buffer.assign(NET_PACKET_BUFFER, 0);
		*msg = {};
		msg->data = buffer.data();
		msg->maxsize = NET_PACKET_BUFFER;
		// False has two meanings for the caller: nothing arrived within two seconds, or
		// NET_GetPacket refused what did. The oversize test tells them apart by the printed text.
		if (!Readable(ip_socket, 2000))
			return false;
		return NET_GetPacket(from, msg, &ready);
	}
	int port = 0;
	NetAddress self = {};
	fd_set ready;
	std::vector<byte> buffer;
};

} // namespace

TEST_F(UdpSocket, IsNonBlocking)
{
	EXPECT_TRUE(fcntl(ip_socket, F_GETFL) & O_NONBLOCK);
	NetAddress from;
	msg_t msg = {};
	byte data[16];
	msg.data = data;
	msg.maxsize = sizeof(data);
	test_support::PrintCapture capture;
	EXPECT_FALSE(NET_GetPacket(&from, &msg, &ready));   // nothing waiting: no wait, no word
	EXPECT_EQ(capture.Text(), "");
}

TEST_F(UdpSocket, DatagramsUpToTheBufferArriveWhole)
{
	// One socket serves all the sizes, so the datagram of one round has to be read before the next
	// is sent. The ASSERT in the loop stops at the first loss, since a late datagram would
	// otherwise be compared with the wrong size.
	for (int size : {1, 1299, 1300, 2600, 2601, 16384}) {
		SCOPED_TRACE(size);
		std::vector<byte> data = Pattern(size);
		Sys_SendPacket(size, data.data(), self);
		NetAddress from;
		msg_t msg;
		ASSERT_TRUE(Receive(&from, &msg));
		EXPECT_EQ(msg.size, size);
		EXPECT_EQ(msg.readPosition, 0);
		EXPECT_EQ(std::vector<byte>(msg.data, msg.data + msg.size), data);
		// The socket sends to its own address, so source and destination are the same.
		EXPECT_TRUE(NET_CompareAdr(from, self));
	}
}

TEST_F(UdpSocket, DatagramFillingTheBufferIsOversize)
{
	// The payload is exactly as long as the receive buffer. A datagram read cuts off what does not
	// fit, so a full buffer cannot be told from a truncated one, and the exact fit is expected to
	// be refused too.
	std::vector<byte> data = Pattern(NET_PACKET_BUFFER);
	// Any warning of an earlier test has had its second.
	std::this_thread::sleep_for(std::chrono::milliseconds(1050));
	Sys_SendPacket(int(data.size()), data.data(), self);
	test_support::PrintCapture capture;
	NetAddress from;
	msg_t msg;
	EXPECT_FALSE(Receive(&from, &msg));
	EXPECT_EQ(capture.Text(), "Oversize packet from 127.0.0.1\n");

	// A flood of them says so once a second, with the count.
	capture.Clear();
	// These twenty have to pass within a second of the warning above for the text to stay empty.
	// Reading after each send also keeps the socket's queue from filling up with large datagrams.
	for (int i = 0; i < 20; i++) {
		Sys_SendPacket(int(data.size()), data.data(), self);
		EXPECT_FALSE(Receive(&from, &msg));
	}
	EXPECT_EQ(capture.Text(), "");
	std::this_thread::sleep_for(std::chrono::milliseconds(1050));
	Sys_SendPacket(int(data.size()), data.data(), self);
	EXPECT_FALSE(Receive(&from, &msg));
	// The count covers the twenty silent ones of the loop, not the datagram that triggers this
	// line nor the one that caused the first warning.
	EXPECT_EQ(capture.Text(), "Oversize packet from 127.0.0.1 (20 more since the last warning)\n");
}

TEST_F(UdpSocket, OnlyASocketInTheReadySetIsRead)
{
	byte one = 1;
	Sys_SendPacket(1, &one, self);
	// The datagram is known to be waiting before the calls below, so their refusal can come only
	// from the set. Neither refused call may consume it, or the last one would find nothing.
	ASSERT_TRUE(Readable(ip_socket, 2000));
	fd_set none;
	FD_ZERO(&none);
	NetAddress from;
	byte data[16];
	msg_t msg = {};
	msg.data = data;
	msg.maxsize = sizeof(data);
	EXPECT_FALSE(NET_GetPacket(&from, &msg, &none));
	EXPECT_FALSE(NET_GetPacket(&from, &msg, nullptr));
	EXPECT_TRUE(NET_GetPacket(&from, &msg, &ready));
	EXPECT_EQ(msg.size, 1);
}

TEST_F(UdpSocket, NothingGoesToIPv6OrWithoutASocket)
{
	byte one = 1;
	// The address is ::1, the IPv6 loopback; the second one differs only in its type.
	NetAddress six = {};
	six.type = NA_IP6;
	six.ip6[15] = 1;
	six.port = htons(uint16_t(port));
	Sys_SendPacket(1, &one, six);
	NetAddress multi = six;
	multi.type = NA_MULTICAST6;
	Sys_SendPacket(1, &one, multi);

	// The descriptor is set aside, not closed, to play the state without a socket. It has to be
	// put back before the check below and before TearDown, which would otherwise leave it open. No
	// ASSERT stands in between that could skip this.
	int saved = ip_socket;
	ip_socket = -1;
	Sys_SendPacket(1, &one, self);
	ip_socket = saved;
	// One look at the end covers the three sends above, as any of them that reached the socket
	// would still be queued.
	EXPECT_FALSE(Readable(ip_socket, 100));
}

TEST_F(UdpSocket, UnsendableAddressTypesAreDroppedWithADeveloperWarning)
{
	EnsureEngineVariables();
	// The engine's pointer is swapped for this test and put back at the end, so later tests see
	// what they had before.
	ConsoleVariable *savedDeveloper = com_developer;
	com_developer = Cvar_Get("developer", "0", 0);
	byte one = 1;
	const struct {
		NetAddressType type;
		const char *line;
	} cases[] = {
		{NA_BAD, "Sys_SendPacket: bad address type 0, packet dropped\n"},
		{NA_BOT, "Sys_SendPacket: bad address type 1, packet dropped\n"},
		{NA_LOOPBACK, "Sys_SendPacket: bad address type 2, packet dropped\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(int(c.type));
		NetAddress a = {};
		a.type = c.type;
		a.port = self.port;
		memcpy(a.ip, self.ip, 4);   // would reach the socket if sent as IPv4
		Cvar_Set("developer", "1");
		test_support::PrintCapture capture;
		Sys_SendPacket(1, &one, a);
		EXPECT_EQ(capture.Text(), c.line);
		capture.Clear();
		Cvar_Set("developer", "0");
		// The same packet again with the variable off: the warning goes away, but the packet must
		// still be dropped, which the final Readable confirms.
		Sys_SendPacket(1, &one, a);
		EXPECT_EQ(capture.Text(), "");
	}
	com_developer = savedDeveloper;
	EXPECT_FALSE(Readable(ip_socket, 100));
}

TEST_F(UdpSocket, SleepWakesForAPacketAndHandsItOn)
{
	byte one = 1;
	Sys_SendPacket(1, &one, self);
	// The packet is in the queue before the clock starts, so the time measured is that of the wake
	// and not of the delivery.
	ASSERT_TRUE(Readable(ip_socket, 2000));
	auto start = std::chrono::steady_clock::now();
	// A wait far longer than any load or emulator delay, so that only not
	// waking for the packet can reach the limit.
	NET_Sleep(20000);
	auto waited = std::chrono::steady_clock::now() - start;
	// Half of the requested 20 seconds: a slow machine stays well below it, while a wait that ran
	// to its end lies well above.
	EXPECT_LT(waited, std::chrono::milliseconds(10000));
	EXPECT_FALSE(Readable(ip_socket, 0));   // the dispatcher took it
}

TEST(UdpSocketOpen, TakenPortFailsWithTheBindError)
{
	// No port is set, so the kernel picks a free one at the bind. Neither a reuse option nor a
	// close follows until the end, so a second bind to that port fails with EADDRINUSE.
	int holder = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
	int taken = BoundPort(holder);

	test_support::PrintCapture capture;
	int err = 0;
	EXPECT_EQ(NET_IPSocket("127.0.0.1", taken, &err), -1);
	EXPECT_EQ(err, EADDRINUSE);
	EXPECT_EQ(capture.Text(), "Opening IP socket: 127.0.0.1:" + std::to_string(taken) +
	                              "\nWARNING: NET_IPSocket: bind: " + strerror(EADDRINUSE) + "\n");
	close(holder);
}

TEST(UdpSocketOpen, UnresolvableInterfaceAndWildPortsFail)
{
	test_support::PrintCapture capture;
	// Starting at -1 shows that the 0 expected after the failed lookup was written by the call. In
	// turn that 0 makes the nonzero value after port 65536 the work of the second call.
	int err = -1;
	EXPECT_EQ(NET_IPSocket("no such host.invalid", 0, &err), -1);   // fails without a name service
	EXPECT_EQ(err, 0);
	EXPECT_EQ(NET_IPSocket("127.0.0.1", 65536, &err), -1);   // would wrap to port 0
	EXPECT_NE(err, 0);
	EXPECT_EQ(NET_IPSocket("127.0.0.1", -1, &err), -1);
	EXPECT_EQ(NET_IP6Socket("::1", 0, &err), -1);
	EXPECT_EQ(err, EAFNOSUPPORT);
}

TEST(UdpSocketOpen, SleepWithoutASocketOnlyWaits)
{
	ASSERT_EQ(ip_socket, -1);
	// There is no time check: a negative, a zero and a short wait pass by returning.
	NET_Sleep(-5);
	NET_Sleep(0);
	NET_Sleep(2);
}

// [SECTION] configuration through the console variables ----------------------

namespace {


// Holds `count` consecutive UDP ports of 127.0.0.1 and of every interface.
struct PortBlock {
	explicit PortBlock(int count)
	{
		// Below the kernel's ephemeral range, so nothing else takes them meanwhile.
		for (int attempt = 0; attempt < 200 && holders.empty(); attempt++) {
			// The start depends on the process id, so test processes running side by side tend to
			// try different ports. For pid 1000 the first attempt gives 131000 % 10000 = 1000,
			// thus port 21000, and the next 131977 % 10000 = 1977, thus 21977. If 200 attempts
			// fail, holders stays empty, so callers assert its size.
			first = 20000 + int((unsigned(getpid()) * 131u + unsigned(attempt) * 977u) % 10000u);
			for (int i = 0; i < count; i++) {
				int s = socket(AF_INET, SOCK_DGRAM, 0);
				sockaddr_in a = {};
				a.sin_family = AF_INET;
				a.sin_addr.s_addr = htonl(INADDR_ANY);
				a.sin_port = htons(uint16_t(first + i));
				// One taken port spoils the whole run: the ports bound so far are released, which
				// empties holders and lets the outer loop try another start.
				if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
					close(s);
					Release();
					break;
				}
				holders.push_back(s);
			}
		}
	}
	~PortBlock() { Release(); }
	void Release()
	{
		for (int s : holders)
			close(s);
		// Emptying the list lets a test release the ports early and the destructor run later
		// without closing the same descriptors twice.
		holders.clear();
	}
	void ReleaseLast()
	{
		close(holders.back());
		holders.pop_back();
	}
	int first = 0;
	std::vector<int> holders;
};

class NetConfig : public ::testing::Test {
protected:
	void SetUp() override
	{
		EnsureEngineVariables();
		// NET_Config takes its settings from these variables, so they are set before a test calls
		// it. The port is left to the tests.
		Cvar_Set("net_enabled", "1");
		Cvar_Set("net_ip", "127.0.0.1");
		Cvar_Set("net_socksEnabled", "0");
	}
	void TearDown() override
	{
		test_support::PrintCapture quiet;
		NET_Shutdown();
	}
};

size_t Count(const std::string &text, const std::string &what)
{
	size_t n = 0;
	// The search resumes one character after a match, so overlapping matches count: "aa" occurs
	// twice in "aaa".
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

} // namespace

TEST_F(NetConfig, TakenPortMovesOnToTheNext)
{
	PortBlock taken(1);
	ASSERT_EQ(taken.holders.size(), 1u);
	Cvar_Set("net_port", std::to_string(taken.first).c_str());
	test_support::PrintCapture capture;
	NET_Config(true);
	ASSERT_NE(ip_socket, -1) << capture.Text();
	EXPECT_EQ(BoundPort(ip_socket), taken.first + 1);
	EXPECT_EQ(std::string(Cvar_VariableString("net_port")), std::to_string(taken.first + 1));
	// Two attempts: the taken port, then the one after it. The port that worked is also written
	// back to net_port, as the line above checks.
	EXPECT_EQ(Count(capture.Text(), "Opening IP socket: 127.0.0.1:"), 2u);
	// one plain line says so, apart from the bind warning
	EXPECT_EQ(Count(capture.Text(), "Port " + std::to_string(taken.first) + " is taken: using port " +
		std::to_string(taken.first + 1) + " instead\n"), 1u) << capture.Text();
}

TEST_F(NetConfig, AllTenPortsTakenLeavesNoSocket)
{
	PortBlock taken(NUM_SERVER_PORTS);
	ASSERT_EQ(taken.holders.size(), size_t(NUM_SERVER_PORTS));
	Cvar_Set("net_port", std::to_string(taken.first).c_str());
	test_support::PrintCapture capture;
	NET_Config(true);
	EXPECT_EQ(ip_socket, -1);
	EXPECT_EQ(Count(capture.Text(), "Opening IP socket: "), size_t(NUM_SERVER_PORTS));
	EXPECT_NE(capture.Text().find("WARNING: Couldn't bind to a v4 ip address.\n"), std::string::npos);
	// With no port found, the variable keeps the configured value instead of the last one tried.
	EXPECT_EQ(std::string(Cvar_VariableString("net_port")), std::to_string(taken.first));

	// Sends then do nothing, and the wait only waits.
	byte one = 1;
	NetAddress to = LoopbackIp(taken.first);
	Sys_SendPacket(1, &one, to);
	NET_Sleep(1);
}

TEST_F(NetConfig, ReopensOnlyWhenSomethingChanged)
{
	PortBlock free(2);
	ASSERT_EQ(free.holders.size(), 2u);
	// The block served only to find two neighbouring ports that can be bound. They must be freed
	// before NET_Config, or it would move on past them.
	free.Release();
	Cvar_Set("net_port", std::to_string(free.first).c_str());
	test_support::PrintCapture capture;
	NET_Config(true);
	ASSERT_NE(ip_socket, -1) << capture.Text();
	EXPECT_EQ(BoundPort(ip_socket), free.first);
	capture.Clear();
	NET_Restart_f();   // nothing changed since
	// A reopening would have printed its "Opening IP socket" line, so silence shows that the
	// socket was left alone.
	EXPECT_EQ(capture.Text(), "");
	EXPECT_EQ(BoundPort(ip_socket), free.first);

	Cvar_Set("net_port", std::to_string(free.first + 1).c_str());
	NET_Restart_f();
	ASSERT_NE(ip_socket, -1) << capture.Text();
	EXPECT_EQ(BoundPort(ip_socket), free.first + 1);

	Cvar_Set("net_enabled", "0");
	NET_Restart_f();
	EXPECT_EQ(ip_socket, -1);
	EXPECT_FALSE(networkingEnabled);
}

TEST_F(NetConfig, DisabledIPv4BitOpensNoSocket)
{
	Cvar_Set("net_enabled", "2");   // networking on, but not the IPv4 socket
	test_support::PrintCapture capture;
	NET_Config(true);
	EXPECT_TRUE(networkingEnabled);
	EXPECT_EQ(ip_socket, -1);
	EXPECT_EQ(capture.Text().find("Opening IP socket"), std::string::npos);
}

TEST_F(NetConfig, InitOpensTheSocketAndRegistersTheRestart)
{
	PortBlock free(1);
	ASSERT_EQ(free.holders.size(), 1u);
	free.Release();
	Cvar_Set("net_port", std::to_string(free.first).c_str());
	test_support::PrintCapture capture;
	NET_Init();
	EXPECT_TRUE(networkingEnabled);
	ASSERT_NE(ip_socket, -1) << capture.Text();
	EXPECT_EQ(BoundPort(ip_socket), free.first);
	EXPECT_NE(capture.Text().find("Opening IP socket: 127.0.0.1:" + std::to_string(free.first) + "\n"),
		std::string::npos);
	EXPECT_NE(Cmd_FindCommand("net_restart"), nullptr);
}

// The dispatcher hands packets to the server while one runs; with the
// server timing on, each hand-over prints one line, which lets the test
// count them.
TEST_F(UdpSocket, DropSimulationDiscardsTheGivenShare)
{
	EnsureEngineVariables();
	ConsoleVariable *savedRunning = com_sv_running, *savedSpeeds = com_speeds;
	com_sv_running = Cvar_Get("sv_running", "0", CVAR_ROM);
	com_speeds = Cvar_Get("com_speeds", "0", 0);
	Cvar_Set("sv_running", "1");
	Cvar_Set("com_speeds", "3");
	NET_Config(false);   // only to register net_dropsim; the test owns the socket
	struct Case {
		const char *dropsim;
		int handed;
	};
	// 100 drops everything and 0 nothing. 101 lies outside the range of a percentage and, like the
	// empty value, is expected to drop nothing, so 20 of 20 are handed over.
	const Case cases[] = {{"100", 0}, {"0", 20}, {"101", 20}, {"", 20}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.dropsim);
		Cvar_Set("net_dropsim", c.dropsim);
		for (int i = 0; i < 20; i++) {
			byte b = byte(i);
			Sys_SendPacket(1, &b, self);
		}
		test_support::PrintCapture capture;
		// Drains the socket in at most 50 wakes, ending once nothing arrives for 20 ms. Dropped
		// packets leave the queue as well, so the next case starts with an empty one.
		for (int i = 0; i < 50 && Readable(ip_socket, 20); i++)
			NET_Sleep(0);
		size_t handed = 0;
		std::string text = capture.Text();
		for (size_t at = text.find("SV_PacketEvent time:"); at != std::string::npos;
			at = text.find("SV_PacketEvent time:", at + 1))
			handed++;
		EXPECT_EQ(handed, size_t(c.handed));
	}
	// A share left in place would discard packets in later tests that go through the dispatcher.
	Cvar_Set("net_dropsim", "");
	Cvar_Set("com_speeds", "0");
	Cvar_Set("sv_running", "0");
	com_sv_running = savedRunning;
	com_speeds = savedSpeeds;
}

// One wake of the dispatcher reads a bounded batch, so a flood cannot keep
// the frame from running; the next wakes read the rest.
TEST_F(UdpSocket, OneWakeReadsABoundedBatch)
{
	EnsureEngineVariables();
	ConsoleVariable *savedRunning = com_sv_running, *savedSpeeds = com_speeds;
	com_sv_running = Cvar_Get("sv_running", "0", CVAR_ROM);
	com_speeds = Cvar_Get("com_speeds", "0", 0);
	Cvar_Set("sv_running", "1");
	Cvar_Set("com_speeds", "3");
	int size = 1 << 20;
	// Asks for 1 MiB so that the whole burst can queue before the first wake; the kernel may grant
	// less.
	setsockopt(ip_socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
	const int sent = 150;
	for (int i = 0; i < sent; i++) {
		byte b = byte(i);
		Sys_SendPacket(1, &b, self);
	}
	auto handed = [](const std::string &text) {
		size_t n = 0;
		for (size_t at = text.find("SV_PacketEvent time:"); at != std::string::npos;
			at = text.find("SV_PacketEvent time:", at + 1))
			n++;
		return n;
	};
	ASSERT_TRUE(Readable(ip_socket, 2000));
	test_support::PrintCapture capture;
	NET_Sleep(0);
	size_t first = handed(capture.Text());
	EXPECT_GE(first, 1u);
	// The burst of 150 has to stay larger than NET_EVENT_MAX_PACKETS, or the first wake could take
	// everything and the last check would fail.
	EXPECT_LE(first, size_t(NET_EVENT_MAX_PACKETS));
	for (int i = 0; i < 50 && Readable(ip_socket, 20); i++)
		NET_Sleep(0);
	EXPECT_GT(handed(capture.Text()), first) << "the rest come at the next wakes";
	Cvar_Set("com_speeds", "0");
	Cvar_Set("sv_running", "0");
	com_sv_running = savedRunning;
	com_speeds = savedSpeeds;
}

TEST_F(NetConfig, LocalAddressTableIsRebuiltAtEachRestart)
{
	PortBlock free(2);
	ASSERT_EQ(free.holders.size(), 2u);
	free.Release();
	test_support::PrintCapture capture;
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		// The ports alternate: first, first + 1, first. Without a change NET_Restart_f would
		// reopen nothing, and the table would not be built again. If entries piled up, Sys_ShowIP
		// would print more than one line.
		Cvar_Set("net_port", std::to_string(free.first + (i & 1)).c_str());
		if (i == 0)
			NET_Config(true);
		else
			NET_Restart_f();
		ASSERT_NE(ip_socket, -1) << capture.Text();
		capture.Clear();
		Sys_ShowIP();
		// The name the tests give this host has one address.
		EXPECT_EQ(capture.Text(), "IP: 127.0.0.1\n");
	}
}

TEST_F(NetConfig, SlowLookupOfTheHostNameIsToldOnce)
{
	PortBlock free(2);
	ASSERT_EQ(free.holders.size(), 2u);
	free.Release();
	const std::string told = "WARNING: looking up the host name 127.0.0.1 took ";
	test_support::PrintCapture capture;
	Cvar_Set("net_port", std::to_string(free.first).c_str());
	NET_Config(true);
	EXPECT_NE(capture.Text().find("Hostname: 127.0.0.1\n"), std::string::npos) << capture.Text();
	EXPECT_EQ(capture.Text().find(told), std::string::npos) << capture.Text();

	// As slow as a name service that times out, twice: told the first time.
	g_hostNameDelayMs = NET_SLOW_LOOKUP_MSEC + 50;
	for (int i = 1; i <= 2; i++) {
		// Starting at i = 1 gives first + 1 and then first, so both rounds differ from the port in
		// use and really restart.
		Cvar_Set("net_port", std::to_string(free.first + (i & 1)).c_str());
		NET_Restart_f();
		EXPECT_NE(ip_socket, -1);
	}
	// Reset before the final checks, and the loop uses EXPECT, not ASSERT, so a failure cannot
	// leave later tests with the delay.
	g_hostNameDelayMs = 0;
	EXPECT_EQ(Count(capture.Text(), told), 1u) << capture.Text();
	EXPECT_NE(capture.Text().find(" ms; every network start waits for the name service unless the hosts file lists "
	                              "the name\n"),
	          std::string::npos);
}
