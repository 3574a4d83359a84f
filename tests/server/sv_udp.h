// A test client of the server's connectionless protocol and handshake: one
// UDP socket on a 127.x.y.z address of its own (the whole 127/8 block is
// loopback, so every client can have its own address for the per-address
// limits), packets built with the engine's own message and Huffman code.
// The socket, the free ports and the server process are shared with the
// client tests (support/engine_udp.h).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/engine_udp.h"

namespace sv_test {

using test_support::FreePort;
using test_support::OobPacket;
using test_support::OobReply;
using test_support::StartServerProcess;
using test_support::StopServerProcess;
using test_support::UdpClient;

// A sequenced client packet: sequence, client port number, the channel's
// check word, then the body.
inline std::vector<byte> SequencedPacket(int sequence, int drport, int challenge, const std::vector<byte> &body)
{
	std::vector<byte> buf(MAX_MSGLEN);
	msg_t msg;
	MSG_InitOOB(&msg, buf.data(), int(buf.size()));  // the header is plain bytes
	MSG_WriteLong(&msg, sequence);
	MSG_WriteShort(&msg, drport);
	MSG_WriteLong(&msg, int(uint32_t(challenge) ^ (uint32_t(sequence) * uint32_t(challenge))));
	MSG_WriteData(&msg, body.data(), int(body.size()));
	buf.resize(size_t(msg.size));
	return buf;
}

// One dedicated server process per test (ctest runs every test on its
// own): a free port and a home folder of its own, started with Launch
// (again after StopServer, for a test that restarts the engine),
// stopped through the remote console at the end, its folder removed.
class ServerProcessTest : public ::testing::Test {
protected:
	int port = 0;
	std::thread runner;
	test_support::EngineRun run;
	std::string home;
	bool stopped = false;

	void Prepare(const std::string &homeTag)
	{
		port = FreePort();
		home = test_support::MakeTempDir(homeTag);
	}

	void Launch(const std::vector<std::string> &args, const std::string &operatorPassword)
	{
		password = operatorPassword;
		stopped = false;
		runner = StartServerProcess(args, port, &run);
	}

	void StopServer()
	{
		if (stopped || !runner.joinable())
			return;  // stopped already, or never started
		stopped = true;
		StopServerProcess(port, password, &runner);
	}

	void TearDown() override
	{
		StopServer();
		std::error_code ec;
		std::filesystem::remove_all(home, ec);
	}

private:
	std::string password;
};

} // namespace sv_test
