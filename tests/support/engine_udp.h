// Real engine processes over real UDP on 127.0.0.1, shared by the server and
// client tests: free ports, a connectionless test client on an address of
// its own, the sample game's dedicated server started and stopped as a
// process, and the game folder and command line of a client process.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "support/test_support.h"
#include "support/udp.h"

namespace test_support {

// A connectionless packet: four 0xFF bytes and the text; "connect" is
// Huffman coded from byte 12 as clients send it.
inline std::vector<byte> OobPacket(const std::string &text)
{
	std::vector<byte> buf(MAX_MSGLEN);
	memset(buf.data(), 0xff, 4);
	size_t n = text.size() < MAX_MSGLEN - 4 ? text.size() : MAX_MSGLEN - 4;
	memcpy(buf.data() + 4, text.data(), n);
	msg_t msg;
	MSG_Init(&msg, buf.data(), int(buf.size()));
	msg.size = int(n + 4);
	if (text.rfind("connect", 0) == 0 && msg.size > 12)
		Huff_Compress(&msg, 12);
	buf.resize(size_t(msg.size));
	return buf;
}

// The text of a connectionless packet; empty when it is not one.
inline std::string OobReply(const std::vector<byte> &data)
{
	if (data.size() < 4 || Com_ReadLE32(data.data()) != 0xffffffffu)
		return "";
	return std::string(data.begin() + 4, data.end());
}

struct UdpClient {
	int fd = -1;
	std::string ip;

	// Bound to 127.0.a.b with a = n / 250, b = n % 250 + 2; port from the system.
	explicit UdpClient(int n)
	{
		ip = "127.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 2);
		fd = socket(AF_INET, SOCK_DGRAM, 0);
		sockaddr_in a = {};
		a.sin_family = AF_INET;
		inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
		bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
	}
	~UdpClient()
	{
		if (fd >= 0)
			close(fd);
	}
	UdpClient(const UdpClient &) = delete;
	UdpClient &operator=(const UdpClient &) = delete;

	int Port() const { return BoundPort(fd); }

	void Send(int port, const std::vector<byte> &data) const
	{
		sockaddr_in to = {};
		to.sin_family = AF_INET;
		to.sin_port = htons(uint16_t(port));
		to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
	}
	void SendText(int port, const std::string &text) const { Send(port, OobPacket(text)); }

	// The next datagram's connectionless text within timeoutMs; false when
	// none came.
	bool Receive(std::string *text, int timeoutMs) const
	{
		if (!Readable(fd, timeoutMs))
			return false;
		std::vector<byte> data(MAX_MSGLEN);
		ssize_t n = recv(fd, data.data(), data.size(), 0);
		if (n < 0)
			return false;
		data.resize(size_t(n));
		*text = OobReply(data);
		return true;
	}
	// Every datagram within graceMs of the last one.
	std::vector<std::string> ReceiveAll(int graceMs = 300) const
	{
		std::vector<std::string> all;
		std::string t;
		while (Receive(&t, graceMs))
			all.push_back(t);
		return all;
	}
	// Sends `text` until a reply comes (up to `tries` times, each waiting
	// up to timeoutMs); the reply or "".
	std::string Ask(int port, const std::string &text, int tries = 1, int timeoutMs = 500) const
	{
		std::string reply;
		for (int i = 0; i < tries; i++) {
			SendText(port, text);
			// A connected client's snapshots may come in between; they do
			// not stretch the wait, since a server sends them for as long
			// as the client stays connected.
			auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
			for (;;) {
				auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
					deadline - std::chrono::steady_clock::now()).count();
				if (left <= 0 || !Receive(&reply, int(left)))
					break;
				if (!reply.empty())
					return reply;
			}
		}
		return "";
	}
};

// A UDP port on 127.0.0.1 that nobody holds right now.
inline int FreePort()
{
	int s = socket(AF_INET, SOCK_DGRAM, 0);
	sockaddr_in a = {};
	a.sin_family = AF_INET;
	a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a));
	int port = BoundPort(s);
	close(s);
	return port;
}

// The command line of the sample game's server on the sample map, on `port`
// of 127.0.0.1 over `home` with remote-console password `password`
// ("dedicated" 1, or 2 for the internet), then `extra`, then the map.
inline std::vector<std::string> SampleServerArgs(const std::string &home, int port, const std::string &dedicated,
	const std::string &password, const std::vector<std::string> &extra = {})
{
	std::vector<std::string> args = {"+set", "fs_basepath", KVJW_BINARY_DIR "/sample", "+set", "fs_homepath", home,
		"+set", "com_basegame", "demojw", "+set", "dedicated", dedicated, "+set", "net_enabled", "1", "+set", "net_ip",
		"127.0.0.1", "+set", "net_port", std::to_string(port), "+set", "rconPassword", password};
	args.insert(args.end(), extra.begin(), extra.end());
	args.insert(args.end(), {"+map", "jwdemo"});
	return args;
}

// Runs the executable with `args` as a server on `port` in a thread of its
// own, and waits until it answers a query.
inline std::thread StartServerProcess(const std::vector<std::string> &args, int port, EngineRun *run)
{
	std::thread runner([args, run] {
		EngineOptions options;
		options.timeoutMs = 240000;
		*run = RunEngine(args, options);
	});
	UdpClient probe(239);
	for (int i = 0; i < 100 && probe.Ask(port, "getinfo up", 1, 300).empty(); i++) {
	}
	return runner;
}

// Ends that server through the remote console and waits for it.
inline void StopServerProcess(int port, const std::string &password, std::thread *runner)
{
	UdpClient op(238);
	op.SendText(port, "rcon " + password + " quit");
	runner->join();
}

// A base directory with the game "testgame": the configuration given and
// the sample's client-game module, which every level start loads.
inline std::string MakeClientGameDir(const std::string &tag, const std::string &cfg = "set client_test 1\n")
{
	std::string dir = MakeGameDir(tag, "testgame", cfg);
	std::filesystem::create_directories(dir + "/testgame/vm");
	std::filesystem::copy_file(KVJW_BINARY_DIR "/sample-files/demojw/vm/cgame.drvm", dir + "/testgame/vm/cgame.drvm",
		std::filesystem::copy_options::overwrite_existing);
	return dir;
}

// The command line of a client process on `base` (game "testgame") whose
// socket is 127.0.0.1:enginePort, with `extra` after the common settings.
inline std::vector<std::string> ClientProcessArgs(const std::string &base, int enginePort,
	const std::vector<std::string> &extra)
{
	std::vector<std::string> args = {"+set", "fs_basepath", base, "+set", "fs_homepath", base, "+set", "com_basegame",
		"testgame", "+set", "dedicated", "0", "+set", "cl_motd", "0", "+set", "net_enabled", "1", "+set", "net_ip",
		"127.0.0.1", "+set", "net_port", std::to_string(enginePort)};
	args.insert(args.end(), extra.begin(), extra.end());
	return args;
}

} // namespace test_support
