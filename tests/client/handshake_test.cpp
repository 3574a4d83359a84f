// The connection handshake against a scripted peer on real UDP, the
// connectionless packets (including ones from hosts that are not the
// server), the reliable command ring, forwarding, disconnect and rcon.
#include "client/client_fixture.h"

#include <gtest/gtest.h>

using namespace client_test;
using test_support::PrintCapture;

namespace {

// Plays the far side of the client's connection by hand: two UDP peers send packets, and the tests
// check the client's globals, its printed text and what comes back over the wire. Frames lets the
// client send, NextText reads what the server peer got, and DeliverText hands the client an
// answer. OpenChannel chains these into a finished handshake for the tests of later stages. A
// fixed random source makes the client's challenge known beforehand. Since clc, cls and the cvars
// are shared by the whole process, the client is reset before and after each test.
struct ClientHandshake : ::testing::Test {
	Peer server;   // the server being connected to
	Peer other;    // some other host on the network
	void SetUp() override { ResetClient(); }
	void TearDown() override { ResetClient(); }

	// The next connectionless text the server peer receives ("" if none).
	std::string NextText(int timeoutMs = 1000)
	{
		std::vector<byte> data;
		// The wait is in real time and the client does not run during it, so Frames must have made
		// the client send beforehand.
		if (!server.Receive(&data, nullptr, timeoutMs))
			return "";
		return OobText(data);
	}
	// Runs client frames of `msec` each.
	void Frames(int count, int msec)
	{
		for (int i = 0; i < count; i++)
			CL_Frame(msec);
	}
	void Connect()
	{
		// EXEC_NOW runs the command before returning, so the state can be checked on the next
		// line; the first request still waits for a frame.
		Cbuf_ExecuteText(EXEC_NOW, ("connect 127.0.0.1:" + std::to_string(server.port)).c_str());
	}
	// connect, answer the challenge, answer the connect: an open channel.
	void OpenChannel()
	{
		// 0x01020304 is 16909060 in decimal, the number that the request shows and that the answer
		// must echo.
		UseFixedRandom(0x01020304);
		Connect();
		Frames(1, 10);
		ASSERT_EQ(NextText(), "getchallenge 16909060 Drune3Vale");
		// The fields are the server's own challenge (777), the echo of the client's, and the
		// protocol. From here on 777 is the number that counts, so the connectResponse carries it.
		DeliverText(server.Address(), "challengeResponse 777 16909060 71");
		Frames(1, 10);
		ASSERT_EQ(NextText().rfind("connect \"", 0), 0u);
		DeliverText(server.Address(), "connectResponse 777");
		ASSERT_EQ(clc.state, StateConnected);
		// Clears out whatever the handshake left behind, so that a test counts only the packets it
		// caused itself. A failed ASSERT above ends this helper but not the test that called it.
		server.Drain();
	}
};

TEST_F(ClientHandshake, ScriptWithDuplicatesAndBadChallenges)
{
	// 0x11223344 is 287454020 in decimal, the form used in the packets below.
	UseFixedRandom(0x11223344);
	PrintCapture capture;
	Connect();
	EXPECT_EQ(clc.state, StateConnecting);
	EXPECT_EQ(clc.challenge, 0x11223344) << "the challenge comes from the random source";
	EXPECT_NE(capture.Text().find("resolved to 127.0.0.1:" + std::to_string(server.port)), std::string::npos);

	// the first request goes out in the next frame, then every 3000 ms
	Frames(1, 10);
	EXPECT_EQ(NextText(), "getchallenge 287454020 Drune3Vale");
	// One millisecond short of the interval; the 1 ms frame after it reaches exactly 3000, which
	// is enough for a resend.
	Frames(1, 2999);
	EXPECT_EQ(NextText(100), "") << "no resend before 3000 ms";
	Frames(1, 1);
	EXPECT_EQ(NextText(), "getchallenge 287454020 Drune3Vale");
	EXPECT_EQ(clc.connectPacketCount, 2);

	struct Refused {
		const char *packet;
		const char *message;
	};
	// In order: a wrong echo, no echo, an echo one too high (287454021 for 287454020), and a
	// connect reply that comes a stage too early. None of them may change the state, so each one
	// meets the client still connecting.
	const Refused refused[] = {
		{"challengeResponse 555 1 71", "Bad challenge for challengeResponse. Ignored.\n"},
		{"challengeResponse 555", "Bad challenge for challengeResponse. Ignored.\n"},
		{"challengeResponse 555 287454021", "Bad challenge for challengeResponse. Ignored.\n"},
		{"connectResponse 555", "connectResponse packet while not connecting. Ignored.\n"},
	};
	for (const Refused &r : refused) {
		capture.Clear();
		DeliverText(server.Address(), r.packet);
		EXPECT_EQ(clc.state, StateConnecting) << r.packet;
		EXPECT_NE(capture.Text().find(r.message), std::string::npos) << r.packet << capture.Text();
		EXPECT_EQ(clc.legacyProtocol, 0) << r.packet << ": no reply downgrades the protocol";
	}

	// a server on another protocol is warned about; it does not downgrade
	capture.Clear();
	// The echo is right, so the answer is accepted in spite of its protocol. clc.challenge now
	// changes meaning, from the client's own number to the server's 555.
	DeliverText(server.Address(), "challengeResponse 555 287454020 68");
	EXPECT_NE(capture.Text().find("Server reports protocol version 68, we have 71. Trying anyways.\n"), std::string::npos);
	EXPECT_EQ(clc.state, StateChallenging);
	EXPECT_EQ(clc.challenge, 555);
	EXPECT_EQ(clc.legacyProtocol, 0);

	// a second challenge response is not wanted any more
	Cvar_Set2("developer", "1", true);
	capture.Clear();
	// The echo is right again, but the stage has passed: 556 must not replace the 555 that the
	// connect is about to carry.
	DeliverText(server.Address(), "challengeResponse 556 287454020 71");
	EXPECT_NE(capture.Text().find("Unwanted challenge response received. Ignored.\n"), std::string::npos);
	EXPECT_EQ(clc.challenge, 555);
	Cvar_Set2("developer", "0", true);

	// "connect" carries the user information with protocol, port and challenge
	Frames(1, 10);
	std::string connect = NextText();
	ASSERT_EQ(connect.rfind("connect \"", 0), 0u) << connect;
	// The opening `connect "` is 9 characters long; taking 10 off the length drops the closing
	// quote as well.
	std::string info = connect.substr(9, connect.size() - 10);
	EXPECT_STREQ(Info_ValueForKey(info.c_str(), "protocol"), "71");
	EXPECT_STREQ(Info_ValueForKey(info.c_str(), "challenge"), "555");
	EXPECT_STREQ(Info_ValueForKey(info.c_str(), "drport"), Cvar_VariableString("net_drport"));
	EXPECT_STREQ(Info_ValueForKey(info.c_str(), "name"), "UnnamedPlayer");

	// A reply without a challenge and one that is off by one (554 for 555). Both come from the
	// right address, so the challenge alone is what refuses them.
	const Refused badConnect[] = {
		{"connectResponse", "Bad connectResponse received. Ignored.\n"},
		{"connectResponse 554", "ConnectResponse with bad challenge received. Ignored.\n"},
	};
	for (const Refused &r : badConnect) {
		capture.Clear();
		DeliverText(server.Address(), r.packet);
		EXPECT_EQ(clc.state, StateChallenging) << r.packet;
		EXPECT_NE(capture.Text().find(r.message), std::string::npos) << r.packet << capture.Text();
	}
	capture.Clear();
	// Here the challenge is right and only the sender is wrong, which shows that the address is
	// checked on its own.
	DeliverText(other.Address(), "connectResponse 555");
	EXPECT_NE(capture.Text().find("connectResponse from wrong address. Ignored.\n"), std::string::npos);
	EXPECT_EQ(clc.state, StateChallenging);

	DeliverText(server.Address(), "connectResponse 555");
	EXPECT_EQ(clc.state, StateConnected);
	EXPECT_TRUE(NET_CompareAdr(clc.netChannel.peerAddress, server.Address()));
	capture.Clear();
	// Repeats the accepted packet: a duplicated datagram must not open the channel a second time.
	DeliverText(server.Address(), "connectResponse 555");
	EXPECT_NE(capture.Text().find("Dup connect received. Ignored.\n"), std::string::npos);

	// the channel is open: the next frame sends a sequenced packet at once
	Frames(1, 10);
	std::vector<byte> packet;
	ASSERT_TRUE(server.Receive(&packet, nullptr, 1000));
	// The header takes 10 bytes: a 4-byte sequence number, 2 bytes of net_drport and a 4-byte
	// check word, all little-endian.
	ASSERT_GE(packet.size(), 10u);
	EXPECT_EQ(Com_ReadLE32(packet.data()), 1u) << "sequence 1";
	EXPECT_EQ(int(Com_ReadLE16(packet.data() + 4)), Cvar_VariableIntegerValue("net_drport"));
	// The check word mixes the challenge with the sequence number times the challenge. For
	// sequence 1 the two halves are equal, 555 ^ 555, so the word is 0.
	EXPECT_EQ(Com_ReadLE32(packet.data() + 6), uint32_t(555 ^ (1 * 555))) << "check word";
}

TEST_F(ClientHandshake, HandedOnConnectionNeedsTheEchoedChallenge)
{
	UseFixedRandom(42);
	Connect();
	Frames(1, 10);
	server.Drain();
	// another address may take the connection over, but only with our echo
	DeliverText(other.Address(), "challengeResponse 9 41 71");
	EXPECT_EQ(clc.state, StateConnecting);
	// Differs from the refused packet only in the echo, 42 for 41, so it is the echo that decides
	// and not the sender's address.
	DeliverText(other.Address(), "challengeResponse 9 42 71");
	EXPECT_EQ(clc.state, StateChallenging);
	EXPECT_TRUE(NET_CompareAdr(clc.serverAddress, other.Address()));
}

TEST_F(ClientHandshake, LegacyProtocolOnlyWhenTheUserChoseIt)
{
	// the user's choice: the legacy protocol number as the protocol
	Cvar_Set2("com_protocol", "68", true);
	UseFixedRandom(5);
	Connect();
	Frames(1, 10);
	server.Drain();
	// The answer names the protocol the user chose, so unlike in the script above it agrees with
	// the client's own.
	DeliverText(server.Address(), "challengeResponse 31 5 68");
	ASSERT_EQ(clc.state, StateChallenging);
	Frames(1, 10);
	std::string connect = NextText();
	std::string info = connect.substr(9, connect.size() - 10);
	EXPECT_STREQ(Info_ValueForKey(info.c_str(), "protocol"), "68");
	EXPECT_EQ(clc.legacyProtocol, 1);
	// a legacy server's connect reply carries no challenge
	DeliverText(server.Address(), "connectResponse");
	// On protocol 71 the same bare reply is refused as bad; here the chosen legacy protocol lets
	// it through, and the channel takes over the legacy flag.
	EXPECT_EQ(clc.state, StateConnected);
	EXPECT_EQ(clc.netChannel.legacyProtocol, 1);
	// Other tests expect 71 in the connect, and the cvar is shared with them.
	Cvar_Set2("com_protocol", "71", true);
}

TEST_F(ClientHandshake, SpoofedPrintAndEchoAreRefused)
{
	OpenChannel();
	// A known text is planted so that a stranger's print, if it got through, would show as a
	// change.
	Dr_strncpyz(clc.serverMessage, "from the server", sizeof(clc.serverMessage));

	PrintCapture capture;
	DeliverText(other.Address(), "print\nYou have been hacked\n");
	EXPECT_STREQ(clc.serverMessage, "from the server");
	EXPECT_EQ(capture.Text().find("hacked"), std::string::npos);

	DeliverText(other.Address(), "echo reflected");
	EXPECT_EQ(other.Drain(), 0) << "the client reflects nothing for strangers";

	DeliverText(server.Address(), "print\nWelcome\n");
	EXPECT_STREQ(clc.serverMessage, "Welcome\n");
	EXPECT_NE(capture.Text().find("Welcome\n"), std::string::npos);

	// The same command from the server is answered, so the silence above was due to the sender and
	// not to echo being ignored altogether.
	DeliverText(server.Address(), "echo ping42");
	EXPECT_EQ(NextText(), "ping42");
}

TEST_F(ClientHandshake, PacketsBeforeAndAfterTheChannel)
{
	// before the channel, sequenced packets are dropped without a word
	PrintCapture capture;
	// Three bytes cannot hold even a sequence number. Without a channel they vanish silently; the
	// same bytes are reported as a runt once the channel is open.
	Deliver(server.Address(), {1, 2, 3});
	EXPECT_EQ(capture.Text(), "");

	OpenChannel();
	capture.Clear();
	Deliver(server.Address(), {1, 2, 3});
	EXPECT_NE(capture.Text().find("127.0.0.1:" + std::to_string(server.port) + ": Runt packet\n"), std::string::npos);

	// four 0xFF bytes alone are a connectionless packet with no command
	Cvar_Set2("developer", "1", true);
	capture.Clear();
	Deliver(server.Address(), {0xff, 0xff, 0xff, 0xff});
	EXPECT_NE(capture.Text().find("Unknown connectionless packet command.\n"), std::string::npos);
	capture.Clear();
	// Long enough not to be a runt, but it comes from a host that the channel does not belong to.
	Deliver(other.Address(), {9, 0, 0, 0, 1, 2, 3, 4, 5});
	EXPECT_NE(capture.Text().find(":sequenced packet without connection\n"), std::string::npos);
	Cvar_Set2("developer", "0", true);

	// a packet with a bad check word does not reach the parser
	int ack = clc.reliableAcknowledge;
	// The clock is moved by hand, because otherwise the packet could arrive at the same time value
	// as the last one and the final check could not tell whether lastPacketTime was updated.
	cls.realTime += 1000;
	int before = clc.lastPacketTime;
	// Sequence 2 follows on properly, so the made-up check word is what stops the packet. The
	// message sequence staying at 0 shows that nothing was parsed.
	Deliver(server.Address(), {2, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef, 0, 0, 0, 0});
	EXPECT_EQ(clc.serverMessageSequence, 0);
	EXPECT_EQ(clc.reliableAcknowledge, ack);
	EXPECT_NE(clc.lastPacketTime, before) << "any packet counts against the time-out";
}

TEST_F(ClientHandshake, ReliableRingBoundary)
{
	clc.state = StateConnected;
	// Starting at 1000 makes the ring wrap on the way: command 1001 goes to slot 41, 1024 to slot
	// 0 and 1064, the last one that fits, to slot 40.
	clc.reliableAcknowledge = clc.reliableSequence = 1000;
	for (int i = 0; i < 63; i++)
		CL_AddReliableCommand(va("cmd%d", i), false);
	// 63 unacknowledged: one more is accepted
	CL_AddReliableCommand("last", false);
	EXPECT_EQ(clc.reliableSequence - clc.reliableAcknowledge, 64);
	EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & 63], "last");
	// a disconnect still fits with 64 unacknowledged (it may overwrite)
	CL_AddReliableCommand("disconnect", true);
	// Command 1065 lands in slot 41 (1065 & 63), on top of cmd0, which was number 1001 and is
	// still unacknowledged.
	EXPECT_EQ(clc.reliableSequence - clc.reliableAcknowledge, 65);
	// 65 unacknowledged: no room left even for a disconnect
	std::string error = test_support::DropMessage([] { CL_AddReliableCommand("disconnect", true); });
	EXPECT_EQ(error, "Client command overflow");
	EXPECT_EQ(clc.state, StateDisconnected) << "the drop error disconnects";

	// with 64 unacknowledged a normal command overflows
	clc.state = StateConnected;
	// 64 outstanding is the point where the two kinds part: above, a disconnect was still accepted
	// at this count, while a normal command is refused.
	clc.reliableAcknowledge = 0;
	clc.reliableSequence = 64;
	error = test_support::DropMessage([] { CL_AddReliableCommand("one too many", false); });
	EXPECT_EQ(error, "Client command overflow");
	EXPECT_EQ(clc.state, StateDisconnected);
}

TEST_F(ClientHandshake, DisconnectCommandAt64UnacknowledgedSendsThreePackets)
{
	OpenChannel();
	// Marks everything as acknowledged, so the 64 commands below fill the ring exactly and the
	// disconnect becomes the 65th outstanding one.
	clc.reliableAcknowledge = clc.reliableSequence;
	for (int i = 0; i < 64; i++)
		CL_AddReliableCommand(va("say %d", i), false);
	CL_Disconnect(true);
	EXPECT_EQ(clc.state, StateDisconnected);
	int packets = 0;
	std::vector<byte> packet;
	int sequence = 0;
	while (server.Receive(&packet, nullptr, 200)) {
		packets++;
		// The mask leaves out the top bit, so only the number itself is compared. Each packet must
		// have a higher one: the three are separate packets and not one sent again unchanged.
		int s = int(Com_ReadLE32(packet.data()) & 0x7fffffff);
		EXPECT_GT(s, sequence);
		sequence = s;
		// after the channel header: three acknowledgement words, then the
		// reliable commands; "disconnect" took the oldest unacknowledged slot
		ASSERT_GT(packet.size(), 10u);
		std::vector<byte> body(packet.begin() + 10, packet.end());
		// The buffer is enlarged to the full message size for the reader, and msg.size is then set
		// to the bytes that really arrived after the header.
		body.resize(MAX_MSGLEN);
		msg_t msg;
		MSG_Init(&msg, body.data(), int(body.size()));
		msg.size = int(packet.size()) - 10;
		MSG_Bitstream(&msg);
		MSG_ReadLong(&msg);
		MSG_ReadLong(&msg);
		MSG_ReadLong(&msg);
		std::string last;
		int commands = 0;
		// Each reliable command is a byte of 4, its number and its text; the first other byte ends
		// the list.
		while (MSG_ReadByte(&msg) == 4) {
			MSG_ReadLong(&msg);
			last = MSG_ReadString(&msg);
			commands++;
		}
		// 64 says and the disconnect are 65 numbers over 64 slots, so the overwritten slot is sent
		// twice, as the first command and as the last.
		EXPECT_EQ(commands, 65);
		EXPECT_EQ(last, "disconnect");
	}
	EXPECT_EQ(packets, 3);
}

TEST_F(ClientHandshake, UnknownCommandsAreForwardedOrReported)
{
	PrintCapture capture;
	// Releasing an unknown button is ignored quietly, while pressing one is reported.
	Cbuf_ExecuteText(EXEC_NOW, "-nosuchbutton");
	EXPECT_EQ(capture.Text(), "");
	Cbuf_ExecuteText(EXEC_NOW, "+nosuchbutton");
	EXPECT_NE(capture.Text().find("Unknown command \"+nosuchbutton^7\"\n"), std::string::npos);
	capture.Clear();
	Cbuf_ExecuteText(EXEC_NOW, "say hello");
	EXPECT_NE(capture.Text().find("Unknown command \"say^7\"\n"), std::string::npos) << "not connected";
	EXPECT_EQ(clc.reliableSequence, 0);

	OpenChannel();
	// Read after the handshake instead of taken as 0, so the check holds whatever connecting has
	// queued by then.
	int sequence = clc.reliableSequence;
	Cbuf_ExecuteText(EXEC_NOW, "say hello there");
	ASSERT_EQ(clc.reliableSequence, sequence + 1);
	EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & 63], "say hello there");
	Cbuf_ExecuteText(EXEC_NOW, "score");
	EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & 63], "score");

	// "cmd" needs an active connection
	capture.Clear();
	Cbuf_ExecuteText(EXEC_NOW, "cmd vote yes");
	EXPECT_NE(capture.Text().find("Not connected to a server.\n"), std::string::npos);
	// The state is forced, which spares the test a whole game state. "cmd" then drops its own name
	// and forwards the rest, while the unknown "say" above went out whole.
	clc.state = StateActive;
	Cbuf_ExecuteText(EXEC_NOW, "cmd vote yes");
	EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & 63], "vote yes");
}

TEST_F(ClientHandshake, ConnectUsageAndAddresses)
{
	PrintCapture capture;
	Cbuf_ExecuteText(EXEC_NOW, "connect a b c");
	EXPECT_NE(capture.Text().find("usage: connect [-4|-6] server\n"), std::string::npos);
	capture.Clear();
	// An option that is not understood only brings a warning; the address after it is still used.
	Cbuf_ExecuteText(EXEC_NOW, ("connect -x 127.0.0.1:" + std::to_string(server.port)).c_str());
	EXPECT_NE(capture.Text().find("warning: only -4 or -6 as address type understood.\n"), std::string::npos);
	EXPECT_EQ(clc.state, StateConnecting);
	capture.Clear();
	Cbuf_ExecuteText(EXEC_NOW, "connect -4 127.0.0.1");
	// With no port given the default 27960 is filled in. The port is kept in network byte order,
	// hence ntohs.
	EXPECT_EQ(ntohs(clc.serverAddress.port), 27960);
	EXPECT_STREQ(cl_reconnectArgs, "-4 127.0.0.1");
	capture.Clear();
	// An IPv6 address cannot satisfy -4, and the failed connect leaves the client disconnected
	// instead of going on with the earlier address.
	Cbuf_ExecuteText(EXEC_NOW, "connect -4 [::1]");
	EXPECT_NE(capture.Text().find("Bad server address\n"), std::string::npos);
	EXPECT_EQ(clc.state, StateDisconnected);

	// reconnect runs the last connect again
	Cbuf_ExecuteText(EXEC_NOW, ("connect 127.0.0.1:" + std::to_string(server.port)).c_str());
	CL_Disconnect(false);
	Cbuf_ExecuteText(EXEC_NOW, "reconnect");
	// reconnect leaves its connect in the command buffer, so the buffer has to run before the
	// state is checked.
	Cbuf_Execute();
	EXPECT_EQ(clc.state, StateConnecting);
	EXPECT_TRUE(NET_CompareAdr(clc.serverAddress, server.Address()));
}

TEST_F(ClientHandshake, DisconnectCommandOnlyWhileConnected)
{
	Cbuf_ExecuteText(EXEC_NOW, "disconnect");
	EXPECT_EQ(clc.state, StateDisconnected);
	OpenChannel();
	// While connected, the command leaves through a drop error, which has to be caught here; the
	// call above, made while disconnected, raises none.
	std::string error = test_support::DropMessage([] { Cbuf_ExecuteText(EXEC_NOW, "disconnect"); });
	EXPECT_EQ(error, "Disconnected from server");
	EXPECT_EQ(clc.state, StateDisconnected);
	EXPECT_EQ(server.Drain(), 3) << "the disconnect command goes out three times";
}

TEST_F(ClientHandshake, RconGoesToTheTargetAndKeepsThePasswordQuiet)
{
	PrintCapture capture;
	Cbuf_ExecuteText(EXEC_NOW, "rcon status");
	EXPECT_NE(capture.Text().find("You must set 'rconpassword' before\nissuing an rcon command.\n"), std::string::npos);
	Cvar_Set("rconPassword", "s3cr3tpw");
	capture.Clear();
	Cbuf_ExecuteText(EXEC_NOW, "rcon status");
	EXPECT_NE(capture.Text().find("You must either be connected,\nor set the 'rconAddress' cvar\nto issue rcon commands\n"), std::string::npos);

	Cvar_Set("rconAddress", ("127.0.0.1:" + std::to_string(server.port)).c_str());
	Cvar_Set2("developer", "1", true);
	Cvar_Set2("showpackets", "1", true);
	capture.Clear();
	Cbuf_ExecuteText(EXEC_NOW, "rcon status  full");
	std::vector<byte> data;
	ASSERT_TRUE(server.Receive(&data, nullptr, 1000));
	// Four 0xFF bytes, the text and a closing zero byte, which is added as a character because a
	// string literal would end before it. The two spaces must survive: the command line is sent as
	// typed and not put together again from its words.
	std::string expected = std::string(4, '\xff') + "rcon s3cr3tpw status  full" + '\0';
	EXPECT_EQ(std::string(data.begin(), data.end()), expected);

	// the reply comes back as "print" from the rcon target
	DeliverText(server.Address(), "print\nmap: dock1\n");
	EXPECT_NE(capture.Text().find("map: dock1\n"), std::string::npos);
	Cbuf_ExecuteText(EXEC_NOW, "cvarlist rcon*");
	Cbuf_ExecuteText(EXEC_NOW, "rconPassword");
	// The capture has been running since before the rcon was sent, with developer and showpackets
	// on, so this one check covers the packet log, the cvar list and the direct query of the cvar.
	EXPECT_EQ(capture.Text().find("s3cr3tpw"), std::string::npos) << capture.Text();
	Cvar_Set2("developer", "0", true);
	Cvar_Set2("showpackets", "0", true);

	// connected, it goes to the server
	Cvar_Set("rconAddress", ("127.0.0.1:" + std::to_string(other.port)).c_str());
	OpenChannel();
	Cbuf_ExecuteText(EXEC_NOW, "rcon map dock1");
	ASSERT_TRUE(server.Receive(&data, nullptr, 1000));
	EXPECT_EQ(OobText(data), std::string("rcon s3cr3tpw map dock1") + '\0');
	// rconAddress names the other peer, so its silence shows that an open connection takes
	// precedence over the cvar.
	EXPECT_EQ(other.Drain(), 0);
}

TEST_F(ClientHandshake, MessageOfTheDayOnlyFromTheUpdateServer)
{
	UseFixedRandom(1234);
	Cvar_Set("cl_motd", "1");
	Cvar_Set("cl_motdServer", ("127.0.0.1:" + std::to_string(server.port)).c_str());
	CL_RequestMotd();
	// the update server's port is fixed; the request went to it, not here
	EXPECT_EQ(ntohs(cls.updateServer.port), PORT_UPDATE);
	EXPECT_STREQ(cls.updateChallenge, "1234");
	// No peer of this test listens on the fixed port, so the answers are delivered as if from this
	// stored address.
	NetAddress update = cls.updateServer;
	DeliverText(other.Address(), "motd \"\\challenge\\1234\\motd\\spoofed\"");
	EXPECT_STREQ(Cvar_VariableString("cl_motdString"), "");
	// The sender is right but the challenge is 999 instead of 1234. The packet before had the
	// right challenge from the wrong host; only the third has both right and sets the string.
	DeliverText(update, "motd \"\\challenge\\999\\motd\\stale\"");
	EXPECT_STREQ(Cvar_VariableString("cl_motdString"), "");
	DeliverText(update, "motd \"\\challenge\\1234\\motd\\Hello all\"");
	EXPECT_STREQ(Cvar_VariableString("cl_motdString"), "Hello all");
	Cvar_Set("cl_motd", "0");
	Cvar_Set2("cl_motdString", "", true);
}

// With no update server named (the default) a connect resolves no host
// and sends nothing: what renderer and version a user runs stays private.
TEST_F(ClientHandshake, NoUpdateServerUnlessOneIsNamed)
{
	EXPECT_STREQ(Cvar_Get("cl_motdServer", "", 0)->resetString, "");
	Cvar_Set("cl_motd", "1");
	Cvar_Set("cl_motdServer", "");
	// An address resolved by an earlier test could still be here; once it is cleared, a type of 0
	// afterwards proves that nothing was resolved.
	memset(&cls.updateServer, 0, sizeof(cls.updateServer));
	test_support::PrintCapture printed;
	CL_RequestMotd();
	EXPECT_EQ(printed.Text(), "");
	EXPECT_EQ(cls.updateServer.type, 0);
	EXPECT_EQ(other.Drain(), 0);
	EXPECT_EQ(server.Drain(), 0);
	Cvar_Set("cl_motd", "0");
}

TEST_F(ClientHandshake, SmallCommands)
{
	PrintCapture capture;
	Cbuf_ExecuteText(EXEC_NOW, "model");
	EXPECT_NE(capture.Text().find("model is set to brakk\n"), std::string::npos);
	// One argument sets the head model along with the model, so both cvars have to be put back
	// below.
	Cbuf_ExecuteText(EXEC_NOW, "model varn");
	EXPECT_STREQ(Cvar_VariableString("headmodel"), "varn");
	Cvar_Set("model", "brakk");
	Cvar_Set("headmodel", "brakk");
	capture.Clear();
	Cbuf_ExecuteText(EXEC_NOW, "clientinfo");
	EXPECT_NE(capture.Text().find("state: 1\n"), std::string::npos);
	EXPECT_NE(capture.Text().find("User info settings:\n"), std::string::npos);
	capture.Clear();
	Cbuf_ExecuteText(EXEC_NOW, "configstrings");
	EXPECT_NE(capture.Text().find("Not connected to a server.\n"), std::string::npos);
	capture.Clear();
	Cbuf_ExecuteText(EXEC_NOW, "video");
	EXPECT_NE(capture.Text().find("The video command can only be used when playing back demos\n"), std::string::npos);
	capture.Clear();
	Cbuf_ExecuteText(EXEC_NOW, "sayto");
	EXPECT_NE(capture.Text().find("sayto <player name> <text>\n"), std::string::npos);
}

TEST_F(ClientHandshake, SaytoFindsThePlayerAndDropsQuotes)
{
	clc.state = StateActive;
	// a game state with two players
	GameState &gs = cl.gameState;
	auto set = [&gs](int index, const char *text) {
		// Each text starts one past dataCount, which keeps offset 0 free for strings that were not
		// set. From 0, the 16 characters of the server info go to offsets 1 to 16, their zero to
		// 17, and the next text starts at 18.
		gs.stringOffsets[index] = gs.dataCount + 1;
		strcpy(gs.stringData + gs.dataCount + 1, text);
		gs.dataCount += int(strlen(text)) + 1;
	};
	set(CS_SERVERINFO, "\\sv_maxclients\\4");
	set(CS_PLAYERS + 0, "\\n\\^1Alpha");
	set(CS_PLAYERS + 2, "\\n\\Bravo");
	// The name is matched without regard to case, and for Alpha below without its colour code. The
	// number sent is the player's slot, 2 here, not its place among the players found.
	Cbuf_ExecuteText(EXEC_NOW, "sayto bravo \"hello you\"");
	EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & 63], "tell 2 \"hello you\"");
	// Unquoted words are joined and wrapped in one pair of quotes, and a text that came quoted
	// also ends up with just one pair.
	Cbuf_ExecuteText(EXEC_NOW, "sayto alpha hi there");
	EXPECT_STREQ(clc.reliableCommands[clc.reliableSequence & 63], "tell 0 \"hi there\"");
	PrintCapture capture;
	Cbuf_ExecuteText(EXEC_NOW, "sayto charlie hi");
	EXPECT_NE(capture.Text().find("No such player name: charlie.\n"), std::string::npos);
}

} // namespace
