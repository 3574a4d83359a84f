// The SOCKS5 relay: the negotiation against a scripted server on 127.0.0.1
// (every answer the engine must refuse), relayed datagrams both ways, and a
// round trip through a real SOCKS5 server (danted) that the test starts and
// stops itself.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "net/net_local.h"
#include "net_test_support.h"
#include "support/capture.h"
#include "support/test_support.h"

using namespace net_test;

namespace {

using Bytes = std::string;

int OpenLoopbackSocket(int type, int port = 0)
{
	int s = socket(AF_INET, type, 0);
	int on = 1;
	// Lets a TCP port be bound again while an earlier connection on it is still in TIME_WAIT. With
	// port 0 the kernel picks a free one; the caller gets -1 if the bind fails and has to listen
	// itself for a stream socket.
	setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	a.sin_port = htons(uint16_t(port));
	if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
		close(s);
		return -1;
	}
	return s;
}

// A port nobody listens on right now (taken from the kernel, then freed).
int FreePort(int type)
{
	int s = OpenLoopbackSocket(type);
	int port = BoundPort(s);
	close(s);
	return port;
}

sockaddr_in Loopback4(int port)
{
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	a.sin_port = htons(uint16_t(port));
	return a;
}

Bytes RelayHeader(int port)
{
	// The ten bytes SOCKS5 puts before a relayed datagram: two reserved, fragment number 0,
	// address type 1 for IPv4, then address and port in network order. Port 27999 is 0x6d5f, so it
	// ends in 0x6d 0x5f. The brace form keeps the zero bytes, at which a C string would end.
	return Bytes{0, 0, 0, 1, 127, 0, 0, 1, char(port >> 8), char(port & 0xff)};
}

// A SOCKS server that reads one request per scripted answer and sends the
// answer; an empty answer closes the connection instead. Every wait is
// bounded, so a client that never comes cannot hang the test, and the
// listener closes when the script ends: an engine that comes too late is
// refused at once instead of waiting for answers that never come.
struct ScriptedSocksServer {
	explicit ScriptedSocksServer(std::vector<Bytes> script) : answers(std::move(script))
	{
		// The socket listens before the port is published, so the engine can connect even if the
		// worker has not reached accept yet. The worker uses this object through its pointer, so
		// the object must stay where it is until Finish.
		listener = OpenLoopbackSocket(SOCK_STREAM);
		listen(listener, 1);
		port = BoundPort(listener);
		worker = std::thread([this] { Serve(); });
	}
	~ScriptedSocksServer() { Finish(); }
	// Waits for the conversation to end; what the engine sent, one per read.
	const std::vector<Bytes> &Finish()
	{
		// Joining first makes the worker's writes to received visible without a lock. The check
		// lets a test call Finish and the destructor call it again.
		if (worker.joinable())
			worker.join();
		return received;
	}
	void Serve()
	{
		bool arrived = Readable(listener, 3000);
		int c = arrived ? accept(listener, nullptr, nullptr) : -1;
		// Closed on both paths, whether a client came or the three seconds ran out.
		close(listener);
		if (c == -1)
			return;
		for (const Bytes &answer : answers) {
			if (!Readable(c, 3000))
				break;
			char buf[1024];
			// One read stands for one request. This relies on the engine's short messages arriving
			// whole and on its waiting for the answer before it sends the next.
			ssize_t n = recv(c, buf, sizeof(buf), 0);
			if (n <= 0)
				break;
			received.emplace_back(buf, size_t(n));
			// The request is recorded before the connection closes, so a script with a single
			// empty answer still reports one request.
			if (answer.empty())
				break;
			// Without MSG_NOSIGNAL, sending to an engine that has already hung up would raise
			// SIGPIPE and end the whole test program.
			if (send(c, answer.data(), answer.size(), MSG_NOSIGNAL) != ssize_t(answer.size()))
				break;
		}
		close(c);
	}
	std::vector<Bytes> answers;
	std::vector<Bytes> received;
	int listener = -1;
	int port = 0;
	std::thread worker;
};

class SocksRelay : public ::testing::Test {
protected:
	void SetUp() override
	{
		EnsureEngineVariables();
		// This socket plays the UDP side of the relay, while ScriptedSocksServer handles just the
		// TCP negotiation. The two meet in AssociateAnswer, which names this socket's port to the
		// engine.
		relay = OpenLoopbackSocket(SOCK_DGRAM);
		relayPort = BoundPort(relay);
		Cvar_Set("net_enabled", "1");
		Cvar_Set("net_ip", "127.0.0.1");
		Cvar_Set("net_port", std::to_string(FreePort(SOCK_DGRAM)).c_str());
		Cvar_Set("net_socksEnabled", "1");
		Cvar_Set("net_socksServer", "127.0.0.1");
		Cvar_Set("net_socksUsername", "");
		Cvar_Set("net_socksPassword", "");
	}
	void TearDown() override
	{
		// Some tests shut the network down themselves, so it is ended here only if it still runs.
		// The variables outlive the fixture and are put back so that no relay or credentials reach
		// other tests.
		if (networkingEnabled) {
			test_support::PrintCapture quiet;
			NET_Shutdown();
		}
		if (relay != -1)
			close(relay);
		Cvar_Set("net_socksEnabled", "0");
		Cvar_Set("net_socksUsername", "");
		Cvar_Set("net_socksPassword", "");
	}
	// Opens the engine's socket and negotiates with the scripted server.
	std::string Open(ScriptedSocksServer &server)
	{
		// The server picks its port when it is constructed, so the variable can be set only now,
		// and it must be set before NET_Config connects.
		Cvar_Set("net_socksPort", std::to_string(server.port).c_str());
		test_support::PrintCapture capture;
		NET_Config(true);
		return capture.Text();
	}
	Bytes AssociateAnswer() const
	{
		Bytes answer = {5, 0, 0, 1};
		// Version 5, reply 0 for success, a reserved byte and address type 1, followed by the last
		// six bytes of the relay header, which hold the address and port. That makes ten bytes in
		// all.
		return answer + RelayHeader(relayPort).substr(4);
	}
	Bytes AssociateRequest() const
	{
		// Read after Open, since NET_Config changes net_port when it has to move on to another
		// port. Command 3 asks for a UDP association; the address is left as zeros.
		int port = Cvar_VariableIntegerValue("net_port");
		return Bytes{5, 3, 0, 1, 0, 0, 0, 0, char(port >> 8), char(port & 0xff)};
	}
	int relay = -1;
	int relayPort = 0;
};

} // namespace

TEST_F(SocksRelay, WithoutCredentialsOffersOnlyNoAuthentication)
{
	ScriptedSocksServer server({Bytes{5, 0}, AssociateAnswer()});
	std::string printed = Open(server);
	ASSERT_TRUE(usingSocks) << printed;
	EXPECT_NE(printed.find("Opening connection to SOCKS server.\n"), std::string::npos);
	const std::vector<Bytes> &received = server.Finish();
	ASSERT_EQ(received.size(), 2u);
	// Version 5, one method offered, and that is method 0, no authentication.
	EXPECT_EQ(received[0], (Bytes{5, 1, 0}));
	EXPECT_EQ(received[1], AssociateRequest());
	EXPECT_NE(socks_socket, -1);   // kept open while relaying
}

TEST_F(SocksRelay, UserNameAndPasswordAreSentWhenChosen)
{
	Cvar_Set("net_socksUsername", "user");
	Cvar_Set("net_socksPassword", "secret");
	ScriptedSocksServer server({Bytes{5, 2}, Bytes{1, 0}, AssociateAnswer()});
	std::string printed = Open(server);
	ASSERT_TRUE(usingSocks) << printed;
	const std::vector<Bytes> &received = server.Finish();
	ASSERT_EQ(received.size(), 3u);
	// Two methods are offered: 0, none, and 2, user name and password. The server's first answer
	// picks 2, its second, {1, 0}, accepts the login.
	EXPECT_EQ(received[0], (Bytes{5, 2, 0, 2}));
	// The length is given because the message is binary: version 1, length 4, "user", length 6,
	// "secret", so 1 + 1 + 4 + 1 + 6 = 13. The hex escapes end where they should because u and s
	// are not hex digits.
	EXPECT_EQ(received[1], Bytes("\x01\x04user\x06secret", 13));
	EXPECT_EQ(received[2], AssociateRequest());
	EXPECT_EQ(printed.find("secret"), std::string::npos);
}

TEST_F(SocksRelay, MethodNoneIsUsedEvenWithCredentials)
{
	Cvar_Set("net_socksUsername", "user");
	Cvar_Set("net_socksPassword", "secret");
	ScriptedSocksServer server({Bytes{5, 0}, AssociateAnswer()});
	std::string printed = Open(server);
	ASSERT_TRUE(usingSocks) << printed;
	const std::vector<Bytes> &received = server.Finish();
	ASSERT_EQ(received.size(), 2u);
	// The server picked method 0, so the associate request follows the greeting directly and no
	// credentials are sent.
	EXPECT_EQ(received[1], AssociateRequest());
}

TEST_F(SocksRelay, RefusedAnswersLeaveUdpDirect)
{
	struct Case {
		const char *name;
		const char *user;
		std::vector<Bytes> script;
		const char *message;
		size_t requests;   // what the server saw before the engine gave up
	};
	// One more than the 255 a one-byte length field can hold. The string is declared before the
	// table because an entry keeps a pointer to its characters.
	const std::string longName(256, 'u');
	// The refused associate answers of code 7 and of a domain name are ten bytes long like a good
	// one, so it is the content that is rejected. The nine-byte answer is one byte short and fails
	// by its length.
	const Case cases[] = {
		{"closed at once", "", {Bytes()}, "NET_OpenSocks: bad response\n", 1},
		{"greeting answer too short", "", {Bytes{5}}, "NET_OpenSocks: bad response\n", 1},
		{"greeting answer too long", "", {Bytes{5, 0, 0}}, "NET_OpenSocks: bad response\n", 1},
		{"wrong version", "", {Bytes{4, 0}}, "NET_OpenSocks: bad response\n", 1},
		{"no acceptable method", "", {Bytes{5, '\xff'}}, "NET_OpenSocks: request denied\n", 1},
		{"authentication refused", "user", {Bytes{5, 2}, Bytes{1, 1}},
			"NET_OpenSocks: authentication failed\n", 2},
		{"authentication answer of wrong version", "user", {Bytes{5, 2}, Bytes{5, 0}},
			"NET_OpenSocks: bad response\n", 2},
		{"associate answer of 9 bytes", "", {Bytes{5, 0}, Bytes{5, 0, 0, 1, 127, 0, 0, 1, 0}},
			"NET_OpenSocks: bad response\n", 2},
		{"associate refused", "", {Bytes{5, 0}, Bytes{5, 7, 0, 1, 0, 0, 0, 0, 0, 0}},
			"NET_OpenSocks: request denied: 7\n", 2},
		{"relay named by domain", "", {Bytes{5, 0}, Bytes{5, 0, 0, 3, 9, 'l', 'o', 'c', 'a', 'l'}},
			"NET_OpenSocks: relay address is not IPV4: 3\n", 2},
		{"user name of 256 characters", longName.c_str(), {Bytes{5, 2}},
			"NET_OpenSocks: user name or password longer than 255 characters\n", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Cvar_Set("net_socksUsername", c.user);
		ScriptedSocksServer server(c.script);
		std::string printed = Open(server);
		EXPECT_FALSE(usingSocks);
		EXPECT_EQ(socks_socket, -1);
		EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
		EXPECT_NE(ip_socket, -1);   // the UDP socket itself is fine
		{
			test_support::PrintCapture quiet;
			// Ends the network inside the loop so that the next round negotiates afresh. The UDP
			// socket stays open after a refusal, so the rounds would otherwise share it.
			NET_Shutdown();
		}
		EXPECT_EQ(server.Finish().size(), c.requests);
	}
}

TEST_F(SocksRelay, OverlongAssociateAnswerIsReadOnlyAsFarAsNeeded)
{
	// The answer is 310 bytes long where ten are needed. The extra bytes may neither fail the
	// negotiation nor disturb the address read from its start.
	Bytes answer = AssociateAnswer() + Bytes(300, '\x55');
	ScriptedSocksServer server({Bytes{5, 0}, answer});
	std::string printed = Open(server);
	ASSERT_TRUE(usingSocks) << printed;
	byte payload[3] = {'a', 'b', 'c'};
	Sys_SendPacket(3, payload, LoopbackIp(4242));
	ASSERT_TRUE(Readable(relay, 2000));   // the relay port came from bytes 8 and 9
}

TEST_F(SocksRelay, UnreachableServerLeavesUdpDirect)
{
	// The port was bound once and freed again without a listener, so the connection is refused at
	// once and the test does not sit through a timeout.
	int closedPort = FreePort(SOCK_STREAM);
	Cvar_Set("net_socksPort", std::to_string(closedPort).c_str());
	test_support::PrintCapture capture;
	NET_Config(true);
	EXPECT_FALSE(usingSocks);
	EXPECT_EQ(socks_socket, -1);
	EXPECT_NE(capture.Text().find("NET_OpenSocks: connect: "), std::string::npos) << capture.Text();

	// Datagrams then go straight to their destination.
	int peer = OpenLoopbackSocket(SOCK_DGRAM);
	byte data[2] = {1, 2};
	Sys_SendPacket(2, data, LoopbackIp(BoundPort(peer)));
	ASSERT_TRUE(Readable(peer, 2000));
	char got[16];
	EXPECT_EQ(recv(peer, got, sizeof(got), 0), 2);
	close(peer);
}

TEST_F(SocksRelay, DatagramsTravelBehindTheRelayHeaderBothWays)
{
	ScriptedSocksServer server({Bytes{5, 0}, AssociateAnswer()});
	std::string printed = Open(server);
	ASSERT_TRUE(usingSocks) << printed;
	int enginePort = Cvar_VariableIntegerValue("net_port");

	// Outgoing: the real destination rides in the header.
	Bytes payload = "\xff\xff\xff\xffgetstatus";
	Sys_SendPacket(int(payload.size()), payload.data(), LoopbackIp(27999));
	ASSERT_TRUE(Readable(relay, 2000));
	char got[64];
	ssize_t n = recv(relay, got, sizeof(got), 0);
	// A failed recv returns -1, which as a size_t would be a huge length; the guard turns it into
	// an empty string that simply fails the comparison.
	EXPECT_EQ(Bytes(got, size_t(n > 0 ? n : 0)), RelayHeader(27999) + payload);

	// Incoming: the source comes from the header and the payload starts at 0.
	sockaddr_in engine = Loopback4(enginePort);
	Bytes reply = RelayHeader(27999) + "\xff\xff\xff\xffstatusResponse";
	// The third byte, the fragment number, is 1 here and the rest is a valid header, so the
	// fragment alone is the reason to ignore it. The next one stops after five of the ten header
	// bytes.
	Bytes badHeader = Bytes{0, 0, 1, 1} + RelayHeader(27999).substr(4) + "fragmented";
	Bytes tooShort = Bytes{0, 0, 0, 1, 127};
	// The good reply goes last, so it is reached only if the bad datagrams before it are taken off
	// the queue. They leave from the relay's own socket, because the engine looks for the header
	// on datagrams from that address.
	for (const Bytes &d : {badHeader, tooShort, reply})
		sendto(relay, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&engine), sizeof(engine));

	fd_set ready;
	FD_ZERO(&ready);
	FD_SET(ip_socket, &ready);
	std::vector<byte> buffer(NET_PACKET_BUFFER);
	NetAddress from;
	msg_t msg = {};
	msg.data = buffer.data();
	msg.maxsize = int(buffer.size());
	int accepted = 0;
	for (int i = 0; i < 3; i++) {
		ASSERT_TRUE(Readable(ip_socket, 2000));
		// A refused datagram still uses up one of the three rounds, matching the three that were
		// sent.
		if (!NET_GetPacket(&from, &msg, &ready))
			continue;   // the two malformed ones are ignored
		accepted++;
		EXPECT_EQ(NET_AdrToStringwPort(from), std::string("127.0.0.1:27999"));
		EXPECT_EQ(msg.readPosition, 0);
		EXPECT_EQ(Bytes(reinterpret_cast<char *>(msg.data), size_t(msg.size)),
			"\xff\xff\xff\xffstatusResponse");
	}
	EXPECT_EQ(accepted, 1);
}

TEST_F(SocksRelay, DatagramsNotFromTheRelayAreTakenAsTheyAre)
{
	ScriptedSocksServer server({Bytes{5, 0}, AssociateAnswer()});
	std::string printed = Open(server);
	ASSERT_TRUE(usingSocks) << printed;
	int other = OpenLoopbackSocket(SOCK_DGRAM);
	sockaddr_in engine = Loopback4(Cvar_VariableIntegerValue("net_port"));
	// The content looks like a relayed datagram, but it comes from another socket. All eleven
	// bytes must therefore stay as payload, and the source is the sender's port, not the port 1
	// named inside.
	Bytes d = RelayHeader(1) + "x";
	sendto(other, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&engine), sizeof(engine));
	ASSERT_TRUE(Readable(ip_socket, 2000));
	fd_set ready;
	FD_ZERO(&ready);
	FD_SET(ip_socket, &ready);
	byte buffer[64];
	msg_t msg = {};
	msg.data = buffer;
	msg.maxsize = sizeof(buffer);
	NetAddress from;
	ASSERT_TRUE(NET_GetPacket(&from, &msg, &ready));
	EXPECT_EQ(msg.size, int(d.size()));
	EXPECT_EQ(ntohs(from.port), BoundPort(other));
	close(other);
}

TEST_F(SocksRelay, UnspecifiedRelayAddressMeansTheServersOwn)
{
	Bytes answer = Bytes{5, 0, 0, 1, 0, 0, 0, 0, char(relayPort >> 8), char(relayPort & 0xff)};
	ScriptedSocksServer server({Bytes{5, 0}, answer});
	std::string printed = Open(server);
	ASSERT_TRUE(usingSocks) << printed;
	byte one = 1;
	Sys_SendPacket(1, &one, LoopbackIp(5555));
	EXPECT_TRUE(Readable(relay, 2000));
}

TEST_F(SocksRelay, TooLongForTheRelayIsRefusedNotOverrun)
{
	ScriptedSocksServer server({Bytes{5, 0}, AssociateAnswer()});
	std::string printed = Open(server);
	ASSERT_TRUE(usingSocks) << printed;
	std::vector<byte> big(20000, 0x42);
	test_support::PrintCapture capture;
	Sys_SendPacket(int(big.size()), big.data(), LoopbackIp(5555));
	// The size named is that of the payload, without the ten bytes of the header.
	EXPECT_EQ(capture.Text(), "NET_SendPacket: 20000 bytes are too many for the SOCKS relay\n");
	EXPECT_FALSE(Readable(relay, 50));
	// With its header this datagram is 16394 bytes long.
	Sys_SendPacket(16384, big.data(), LoopbackIp(5555));   // the largest that fits
	EXPECT_TRUE(Readable(relay, 2000));
}

TEST_F(SocksRelay, RestartWithoutTheRelayStopsUsingIt)
{
	ScriptedSocksServer server({Bytes{5, 0}, AssociateAnswer()});
	std::string printed = Open(server);
	ASSERT_TRUE(usingSocks) << printed;
	// The port stays the same, so the changed relay setting alone has to make the restart take
	// effect.
	Cvar_Set("net_socksEnabled", "0");
	{
		test_support::PrintCapture quiet;
		NET_Restart_f();
	}
	EXPECT_FALSE(usingSocks);
	EXPECT_EQ(socks_socket, -1);
}

// [SECTION] danted -------------------------------------------------------------

namespace {

// Runs danted on 127.0.0.1 with a configuration of its own; stops it (and
// waits for it) when the object goes.
struct Danted {
	Danted()
	{
		dir = test_support::MakeTempDir("danted");
		port = FreePort(SOCK_STREAM);
		test_support::WriteText(dir + "/danted.conf",
			"logoutput: " + dir + "/danted.log\n"
			"internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
			"external: 127.0.0.1\n"
			"socksmethod: none\n"
			"clientmethod: none\n"
			"user.privileged: root\n"
			"user.unprivileged: nobody\n"
			"client pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  log: error\n}\n"
			"socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n"
			"  command: connect udpassociate udpreply\n  log: error\n}\n"
			"socks block {\n  from: 0.0.0.0/0 to: 0.0.0.0/0\n  log: error\n}\n");
		pid = fork();
		if (pid == 0) {
			// Runs in the child: standard output and errors go to /dev/null so that the server's
			// messages do not mix with the test's. What it logs goes to the file in the temporary
			// directory.
			int devnull = open("/dev/null", O_WRONLY);
			dup2(devnull, 1);
			dup2(devnull, 2);
			std::string conf = dir + "/danted.conf", pidfile = dir + "/danted.pid";
			execl("/usr/sbin/danted", "danted", "-f", conf.c_str(), "-p", pidfile.c_str(), (char *)nullptr);
			// Reached only if execl fails. _exit leaves at once, without running the exit handlers
			// or flushing the output buffers that the child inherited from the test program.
			_exit(127);
		}
		// Ready once it accepts a connection; bounded.
		for (int i = 0; i < 100 && !ready; i++) {
			// Each try uses a new socket, as one whose connect has failed cannot portably be used
			// again. At 100 tries with 50 ms pauses the loop gives up after about five seconds.
			int probe = socket(AF_INET, SOCK_STREAM, 0);
			sockaddr_in a = Loopback4(port);
			ready = connect(probe, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0;
			close(probe);
			if (!ready) {
				int status;
				// A server that has already ended will never accept, so the loop stops early. The
				// process has been reaped here, and pid becomes -1 so that the destructor sends no
				// signal to a number that may belong to another process.
				if (waitpid(pid, &status, WNOHANG) == pid) {
					pid = -1;
					break;
				}
				usleep(50 * 1000);
			}
		}
	}
	~Danted()
	{
		if (pid > 0) {
			kill(pid, SIGTERM);
			int status;
			// Gives the server about two seconds, 100 times 20 ms, to end after SIGTERM; the
			// waitpid that returns its pid also reaps it.
			for (int i = 0; i < 100 && waitpid(pid, &status, WNOHANG) != pid; i++)
				usleep(20 * 1000);
			// Signal 0 only asks whether the process exists. It still does if the loop above ran
			// out, so it is killed, and the blocking wait leaves no zombie behind.
			if (kill(pid, 0) == 0) {
				kill(pid, SIGKILL);
				waitpid(pid, &status, 0);
			}
		}
		std::error_code ec;
		// The directory goes after the server has stopped, since that is where it writes its log.
		// The form with an error code reports failure without throwing, which a destructor must
		// not do.
		std::filesystem::remove_all(dir, ec);
	}
	std::string Log() const { return test_support::ReadText(dir + "/danted.log"); }
	std::string dir;
	int port = 0;
	pid_t pid = -1;
	bool ready = false;
};

} // namespace

TEST_F(SocksRelay, RoundTripThroughDanted)
{
	KVJW_NEED_INSTALLED(access("/usr/sbin/danted", X_OK) == 0, "no /usr/sbin/danted (dante-server)");
	Danted danted;
	ASSERT_TRUE(danted.ready) << "danted did not start";
	Cvar_Set("net_socksPort", std::to_string(danted.port).c_str());
	{
		test_support::PrintCapture capture;
		NET_Config(true);
		ASSERT_TRUE(usingSocks) << capture.Text() << danted.Log();
	}

	int peer = OpenLoopbackSocket(SOCK_DGRAM);
	int peerPort = BoundPort(peer);
	fd_set ready;
	FD_ZERO(&ready);
	FD_SET(ip_socket, &ready);
	std::vector<byte> buffer(NET_PACKET_BUFFER);
	for (int size : {1, 1299, 1300, 2600, 2601}) {
		SCOPED_TRACE(size);
		Bytes payload(size_t(size), '\0');
		// The content depends on the size as well as the index: the first byte is 1 for size 1 and
		// 1300 mod 256 = 20 for size 1300. A payload left over from another round would not match.
		for (int i = 0; i < size; i++)
			payload[size_t(i)] = char(i * 13 + size);

		// Out through the relay: the peer sees the bare payload.
		Sys_SendPacket(size, payload.data(), LoopbackIp(peerPort));
		ASSERT_TRUE(Readable(peer, 3000)) << danted.Log();
		std::vector<char> got(4096);
		sockaddr_in relayOut = {};
		socklen_t len = sizeof(relayOut);
		// Records the address danted sends from, which the test cannot know beforehand. The answer
		// below must go back to it to find its way through the relay.
		ssize_t n = recvfrom(peer, got.data(), got.size(), 0, reinterpret_cast<sockaddr *>(&relayOut), &len);
		ASSERT_EQ(n, size);
		EXPECT_EQ(Bytes(got.data(), size_t(n)), payload);

		// Back through the relay: the engine sees the peer as the source.
		Bytes answer = "echo:" + payload;
		sendto(peer, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr *>(&relayOut), len);
		ASSERT_TRUE(Readable(ip_socket, 3000)) << danted.Log();
		NetAddress from;
		msg_t msg = {};
		msg.data = buffer.data();
		msg.maxsize = int(buffer.size());
		ASSERT_TRUE(NET_GetPacket(&from, &msg, &ready));
		// The datagram itself came from danted, so a match shows that the source was taken from
		// the relay header.
		EXPECT_TRUE(NET_CompareAdr(from, LoopbackIp(peerPort))) << NET_AdrToStringwPort(from);
		EXPECT_EQ(msg.readPosition, 0);
		EXPECT_EQ(Bytes(reinterpret_cast<char *>(msg.data), size_t(msg.size)), answer);
	}
	close(peer);
}

TEST_F(SocksRelay, PasswordIsProtectedAndNeverArchived)
{
	test_support::PrintCapture quiet;
	// Called to have the variables registered; no server is scripted, and whether the relay opens
	// does not matter here.
	NET_Config(true);
	int flags = Cvar_Flags("net_socksPassword");
	// Checked first, because the bit tests below would mean nothing on the value that stands for a
	// missing variable.
	ASSERT_NE(flags, CVAR_NONEXISTENT);
	EXPECT_TRUE(flags & CVAR_PROTECTED);
	EXPECT_FALSE(flags & CVAR_ARCHIVE);
	EXPECT_TRUE(Cvar_Flags("net_socksUsername") & CVAR_ARCHIVE);
}
