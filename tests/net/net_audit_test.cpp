// Corners of the network layer that peers and callers rely on: widths at the
// edge of what the bit reader takes, tree walks that meet a missing branch,
// and delayed packets timed by the frame-time scale.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>

#include "net/net_local.h"
#include "net_test_support.h"
#include "support/capture.h"

using test_support::DropMessage;
using namespace net_test;

TEST(MsgAuditWidths, BitModeTakesAZeroWidthFieldByteModeDoesNot)
{
	byte storage[16] = {0x5A, 0x5A};
	msg_t msg;
	MSG_Init(&msg, storage, sizeof(storage));
	msg.size = 2;
	msg.bitPosition = 11;
	EXPECT_EQ(MSG_ReadBits(&msg, 0), 0);
	EXPECT_EQ(msg.bitPosition, 11);
	EXPECT_EQ(msg.readPosition, 2);

	MSG_BeginReadingOOB(&msg);
	EXPECT_EQ(DropMessage([&] { MSG_ReadBits(&msg, 0); }), "can't read 0 bits");

	// Nothing is wider than a 32-bit word, in either mode.
	for (bool oob : {false, true}) {
		oob ? MSG_BeginReadingOOB(&msg) : MSG_BeginReading(&msg);
		EXPECT_EQ(DropMessage([&] { MSG_ReadBits(&msg, 33); }), "can't read 33 bits");
		EXPECT_EQ(DropMessage([&] { MSG_ReadBits(&msg, -33); }), "can't read -33 bits");
	}
}

TEST(HuffAuditWalk, AMissingBranchGivesZeroAndKeepsThePosition)
{
	// An internal node without children: whichever bit comes, the walk ends.
	HuffmanNode root = {};
	root.symbol = HUFF_INTERNAL_NODE;
	const byte input[2] = {0x01, 0x00};

	int sym = -1;
	int pos = 0;
	Huff_offsetReceive(&root, &sym, input, &pos, sizeof(input));
	EXPECT_EQ(sym, 0);
	EXPECT_EQ(pos, 0);

	sym = -1;
	Huff_setBloc(8);
	EXPECT_EQ(Huff_Receive(&root, &sym, input, sizeof(input)), 0);
	EXPECT_EQ(sym, 0);
}

namespace {

// The engine's one socket on 127.0.0.1, sending to itself.
class DelayAudit : public ::testing::Test {
protected:
	void SetUp() override
	{
		EnsureEngineVariables();
		Netchan_Init(0x4321);
		int err = 0;
		test_support::PrintCapture quiet;
		ip_socket = NET_IPSocket("127.0.0.1", 0, &err);
		ASSERT_NE(ip_socket, -1);
		self = LoopbackIp(BoundPort(ip_socket));
	}
	void TearDown() override
	{
		Cvar_Set("sv_packetdelay", "0");
		Cvar_Set("timescale", "1");
		NET_FlushPacketQueue();
		close(ip_socket);
		ip_socket = -1;
	}
	void Drain()
	{
		byte buffer[64];
		while (Readable(ip_socket, 0))
			recv(ip_socket, buffer, sizeof(buffer), 0);
	}
	NetAddress self;
};

} // namespace

TEST_F(DelayAudit, TheDelayIsDividedByTheTimescale)
{
	// 400 ms at a quarter of real time: due after 100 ms, not 400.
	Cvar_Set("sv_packetdelay", "400");
	Cvar_Set("timescale", "4");
	byte b = 1;
	NET_SendPacket(NS_SERVER, 1, &b, self);
	NET_FlushPacketQueue();
	EXPECT_FALSE(Readable(ip_socket, 0));
	std::this_thread::sleep_for(std::chrono::milliseconds(140));
	NET_FlushPacketQueue();
	EXPECT_TRUE(Readable(ip_socket, 1000));
	Drain();
}

TEST_F(DelayAudit, AZeroTimescaleDoesNotHoldThePacketForever)
{
	Cvar_Set("sv_packetdelay", "400");
	Cvar_Set("timescale", "0");
	byte b = 2;
	NET_SendPacket(NS_SERVER, 1, &b, self);
	std::this_thread::sleep_for(std::chrono::milliseconds(5));
	NET_FlushPacketQueue();
	EXPECT_TRUE(Readable(ip_socket, 1000));
	Drain();
}
