// Button commands and the user commands built from them, the mouse and the
// joystick; and the packet writer: its pacing, its layout, the repeated
// commands and the reliable commands it carries.
#include "client/server_peer.h"

#include <gtest/gtest.h>

using namespace client_test;
using test_support::DropMessage;
using test_support::PrintCapture;

namespace {

ButtonState *const allButtons[] = {&in_left, &in_right, &in_forward, &in_back, &in_lookup, &in_lookdown,
	&in_moveleft, &in_moveright, &in_strafe, &in_speed, &in_up, &in_down};

struct ClientInput : ::testing::Test {
	Peer server;
	void SetUp() override
	{
		ResetClient();
		Netchan_Setup(NS_CLIENT, &clc.netChannel, server.Address(), 7, 777, false);
		clc.state = StatePrimed;
		for (ButtonState *b : allButtons)
			*b = {};
		for (ButtonState &b : in_buttons)
			b = {};
		in_mlooking = false;
		anykeydown = 0;
		Key_SetCatcher(0);
		for (const char *v : {"cl_run 1", "sensitivity 5", "cl_mouseAccel 0", "m_filter 0", "cl_freelook 1",
				 "cl_nodelta 0", "cl_packetdup 1", "cl_maxpackets 30", "cl_lanForcePackets 1", "cl_showSend 0",
				 "cl_showmouserate 0", "m_yaw 0.022", "m_pitch 0.022", "m_forward 0.25", "m_side 0.25"})
			Cbuf_ExecuteText(EXEC_NOW, (std::string("set ") + v).c_str());
		com_frameTime = 10000;
		old_com_frameTime = 10000 - 50;
		cls.frameTime = 50;
	}
	void TearDown() override
	{
		Key_SetCatcher(0);
		ResetClient();
	}
	// One command after an engine frame of msec milliseconds.
	UserCommand Next(int msec = 50)
	{
		com_frameTime += msec;
		CL_CreateNewCommands();
		return cl.cmds[cl.cmdNumber & CMD_MASK];
	}
	static void Run(const std::string &text) { Cbuf_ExecuteText(EXEC_NOW, text.c_str()); }
	std::vector<ClientPacket> Sent()
	{
		std::vector<ClientPacket> out;
		std::vector<byte> data;
		while (server.Receive(&data, nullptr, 20))
			out.push_back(ReadClientPacket(data, 777, false, clc.checksumFeed,
				[](int n) { return std::string(clc.serverCommands[n & 63]); }));
		return out;
	}
};

TEST_F(ClientInput, TwoKeysHoldAButton)
{
	Run("+forward 10 100");
	Run("+forward 11 110");
	EXPECT_EQ(in_forward.downtime, 100) << "the first press makes it active";
	Run("-forward 10 120");
	EXPECT_TRUE(in_forward.active) << "the second key still holds it";
	Run("-forward 11 150");
	EXPECT_FALSE(in_forward.active);
	EXPECT_EQ(in_forward.msec, 50);

	PrintCapture capture;
	Run("+forward 1 0");
	Run("+forward 1 0");   // key repeat
	Run("+forward 2 0");
	EXPECT_EQ(capture.Text(), "");
	Run("+forward 3 0");
	EXPECT_EQ(capture.Text(), "Three keys down for a button!\n");
	EXPECT_EQ(in_forward.down[0], 1);
	EXPECT_EQ(in_forward.down[1], 2);

	Run("-forward 9 0");   // a release without its press
	EXPECT_TRUE(in_forward.active);
	in_forward.msec = 0;
	Run("-forward");       // typed at the console: at once, nothing held
	EXPECT_FALSE(in_forward.active);
	EXPECT_EQ(in_forward.msec, 0);
	EXPECT_EQ(in_forward.down[0], 0);
	EXPECT_EQ(in_forward.down[1], 0);
}

TEST_F(ClientInput, CommandTimeAndHeldFraction)
{
	struct Case {
		int previous, now;
		unsigned msec;
	};
	const Case cases[] = {{1000, 1000, 1}, {1000, 1050, 50}, {1000, 1200, 200}, {1000, 5000, 200}, {1000, 900, 200}};
	for (const Case &c : cases) {
		old_com_frameTime = c.previous;
		com_frameTime = c.now;
		CL_CreateNewCommands();
		EXPECT_EQ(frame_msec, c.msec) << c.previous << " -> " << c.now;
		EXPECT_EQ(old_com_frameTime, c.now);
	}

	// held half of a 50 ms command
	frame_msec = 50;
	com_frameTime = 2000;
	in_forward = {};
	in_forward.active = 1;
	in_forward.downtime = 1975;
	EXPECT_FLOAT_EQ(CL_KeyState(&in_forward), 0.5f);
	EXPECT_EQ(in_forward.downtime, 2000) << "the next command counts from now";
	// a press typed at the console (down time 0) counts as the whole command
	in_forward.downtime = 0;
	EXPECT_FLOAT_EQ(CL_KeyState(&in_forward), 1.0f);

	clc.state = StateLoading;
	int before = cl.cmdNumber;
	Next();
	EXPECT_EQ(cl.cmdNumber, before) << "no commands before the connection is primed";
}

TEST_F(ClientInput, MoveSpeedFollowsRunAndSpeed)
{
	struct Case {
		const char *run;
		bool speedHeld;
		int forward;
		bool walking;
	};
	const Case cases[] = {
		{"0", false, 64, true}, {"0", true, 127, false},
		{"1", false, 127, false}, {"1", true, 64, true},
		{"2", false, 127, false}, {"2", true, 127, false},
	};
	Run("+forward");
	for (const Case &c : cases) {
		Cvar_Set("cl_run", c.run);
		Run(c.speedHeld ? "+speed" : "-speed");
		UserCommand cmd = Next();
		EXPECT_EQ(cmd.forwardMove, c.forward) << "cl_run " << c.run << " speed " << c.speedHeld;
		EXPECT_EQ((cmd.buttons & 16) != 0, c.walking) << "cl_run " << c.run << " speed " << c.speedHeld;
	}
}

TEST_F(ClientInput, MovesAreTruncatedAfterEachSum)
{
	// right for the whole command, left for half of it: 127 - 63.5 = 63.5
	Run("+moveright");
	Next();
	Run("+moveleft 5 " + std::to_string(com_frameTime + 25));
	UserCommand cmd = Next();
	EXPECT_EQ(cmd.rightMove, 63);
	Run("-moveleft");
	Run("-moveright");
	Run("+back");
	EXPECT_EQ(Next().forwardMove, -127);
}

TEST_F(ClientInput, ButtonBits)
{
	// pressed and released within one frame still reaches one command
	Run("+attack 5 " + std::to_string(com_frameTime + 10));
	Run("-attack 5 " + std::to_string(com_frameTime + 20));
	EXPECT_EQ(Next().buttons & 1, 1);
	EXPECT_EQ(Next().buttons & 1, 0);

	Run("+button14 6 0");
	EXPECT_EQ(Next().buttons & (1 << 14), 1 << 14);
	Run("-button14 6 0");

	anykeydown = 1;
	EXPECT_EQ(Next().buttons & (2 | 2048), 2048) << "a key held, nothing catching keys";
	Key_SetCatcher(CatcherConsole);
	EXPECT_EQ(Next().buttons & (2 | 2048), 2) << "talking";
}

TEST_F(ClientInput, Angles)
{
	cl.viewAngles[PITCH] = -90;
	cl.viewAngles[YAW] = 90;
	UserCommand cmd = Next();
	EXPECT_EQ(cmd.angles[PITCH], 49152) << "16-bit wrap";
	EXPECT_EQ(cmd.angles[YAW], 16384);

	// at most 90 degrees of pitch change in one command
	cl.viewAngles[PITCH] = 0;
	cl.cgameSensitivity = 1;
	CL_MouseEvent(0, 100000, 0);
	Next();
	EXPECT_FLOAT_EQ(cl.viewAngles[PITCH], 90);

	Cvar_Set("cl_yawspeed", "140");
	cl.viewAngles[YAW] = 0;
	cls.frameTime = 100;
	Run("+left");
	Next(100);
	EXPECT_NEAR(cl.viewAngles[YAW], 14, 0.001);
	Run("-left");
}

TEST_F(ClientInput, MouseMotion)
{
	// before the client game sets its scale, motion does nothing
	CL_MouseEvent(100, 50, 0);
	UserCommand cmd = Next();
	EXPECT_EQ(cl.viewAngles[YAW], 0);
	EXPECT_EQ(cl.viewAngles[PITCH], 0);
	EXPECT_EQ(cmd.forwardMove, 0);

	cl.cgameSensitivity = 1;
	CL_MouseEvent(10, -20, 0);
	Next();
	EXPECT_NEAR(cl.viewAngles[YAW], -10 * 5 * 0.022, 1e-4);
	EXPECT_NEAR(cl.viewAngles[PITCH], -20 * 5 * 0.022, 1e-4);

	// while the user interface catches keys the motion is not collected
	Key_SetCatcher(CatcherUserInterface);
	CL_MouseEvent(500, 500, 0);
	EXPECT_EQ(cl.mouseDx[cl.mouseIndex], 0);
	Key_SetCatcher(0);

	// filtering averages this command's motion with the previous one's
	Cvar_Set("m_filter", "1");
	cl.viewAngles[YAW] = 0;
	CL_MouseEvent(20, 0, 0);
	Next();
	EXPECT_NEAR(cl.viewAngles[YAW], -(10 + 20) / 2 * 5 * 0.022, 1e-4) << "with the 10 of the command before";
	CL_MouseEvent(40, 0, 0);
	cl.viewAngles[YAW] = 0;
	Next();
	EXPECT_NEAR(cl.viewAngles[YAW], -30 * 5 * 0.022, 1e-4);

	// strafing turns sideways motion into a side move, vertical motion into
	// a forward move
	Cvar_Set("m_filter", "0");
	Run("+strafe");
	CL_MouseEvent(100, -100, 0);
	cmd = Next();
	EXPECT_EQ(cmd.rightMove, 125);
	EXPECT_EQ(cmd.forwardMove, 125);
	Run("-strafe");

	// no motion: no acceleration trace
	Cvar_Set("cl_mouseAccel", "1");
	Cvar_Set("cl_showmouserate", "1");
	PrintCapture capture;
	Next();
	EXPECT_EQ(capture.Text(), "");
	CL_MouseEvent(30, 40, 0);
	Next();
	EXPECT_NE(capture.Text().find("rate: 1.000000, accelSensitivity: 6.000000\n"), std::string::npos)
		<< capture.Text();
}

TEST_F(ClientInput, JoystickAxes)
{
	for (int axis : {16, -1, 1000}) {
		EXPECT_EQ(DropMessage([&] { CL_JoystickEvent(axis, 5, 0); }),
			"CL_JoystickEvent: bad axis " + std::to_string(axis));
		SetUp();
	}
	Cvar_Set("j_forward_axis", "1");
	CL_JoystickEvent(1, -400, 0);
	EXPECT_EQ(Next().forwardMove, 100) << "-0.25 x -400, truncated";
	CL_JoystickEvent(2, 1000, 0);
	EXPECT_EQ(Next().upMove, 127) << "clamped, not wrapped";
}

// [packet writer] ------------------------------------------------------------

TEST_F(ClientInput, PacingByMaxPackets)
{
	Cvar_Set("cl_lanForcePackets", "0");
	clc.state = StateActive;
	struct Case {
		const char *maxpackets;
		int since;
		bool send;
		int setTo;
	};
	const Case cases[] = {
		{"30", 32, false, 30}, {"30", 33, true, 30},
		{"5", 65, false, 15}, {"5", 66, true, 15},   // 1000 / 15 = 66
		{"500", 7, false, 125}, {"500", 8, true, 125},
	};
	for (const Case &c : cases) {
		Cvar_Set("cl_maxpackets", c.maxpackets);
		cl.outPackets[(clc.netChannel.nextSendSequence - 1) & PACKET_MASK].packetRealTime = cls.realTime - c.since;
		EXPECT_EQ(CL_ReadyToSendPacket(), c.send) << c.maxpackets << " after " << c.since;
		EXPECT_EQ(Cvar_VariableIntegerValue("cl_maxpackets"), c.setTo);
	}

	// the local network and loopback send every frame
	cl.outPackets[(clc.netChannel.nextSendSequence - 1) & PACKET_MASK].packetRealTime = cls.realTime;
	EXPECT_FALSE(CL_ReadyToSendPacket());
	Cvar_Set("cl_lanForcePackets", "1");
	EXPECT_TRUE(CL_ReadyToSendPacket());
	Cvar_Set("cl_lanForcePackets", "0");
	clc.netChannel.peerAddress.type = NA_LOOPBACK;
	EXPECT_TRUE(CL_ReadyToSendPacket());
	clc.netChannel.peerAddress = server.Address();

	// a download every 50 ms, connecting without a game state once a second
	struct Slow {
		int state;
		bool downloading;
		int since;
		bool send;
	};
	const Slow slow[] = {
		{StateConnected, true, 49, false}, {StateConnected, true, 50, true},
		{StateConnected, false, 999, false}, {StateConnected, false, 1000, true},
		{StateActive, false, 0, false},
	};
	Cvar_Set("cl_lanForcePackets", "1");
	for (const Slow &s : slow) {
		clc.state = s.state;
		Dr_strncpyz(clc.downloadTempName, s.downloading ? "file.tmp" : "", sizeof(clc.downloadTempName));
		clc.lastPacketSentTime = cls.realTime - s.since;
		cl.outPackets[(clc.netChannel.nextSendSequence - 1) & PACKET_MASK].packetRealTime = cls.realTime;
		EXPECT_EQ(CL_ReadyToSendPacket(), s.send || s.state == StateActive) << s.state << " " << s.since;
	}
	clc.downloadTempName[0] = 0;
	clc.demoPlaying = 1;
	EXPECT_FALSE(CL_ReadyToSendPacket());
	clc.demoPlaying = 0;
}

TEST_F(ClientInput, FramesBetweenPacketsOnlyAddCommands)
{
	Cvar_Set("cl_lanForcePackets", "0");
	clc.state = StateActive;
	server.Drain();
	for (int frame = 0; frame < 10; frame++) {
		cls.realTime += 10;
		com_frameTime += 10;
		CL_SendCmd();
	}
	std::vector<ClientPacket> sent = Sent();
	// the first frame sends (no packet yet), then one every 33 ms or more
	ASSERT_EQ(sent.size(), 3u);
	EXPECT_EQ(sent[1].moves.size(), 4u + 1u) << "this packet's four commands and the one before";
}

TEST_F(ClientInput, PacketLayout)
{
	server.Drain();
	cl.serverId = 99;
	clc.serverMessageSequence = 12;
	clc.serverCommandSequence = 4;
	clc.checksumFeed = 0x777;
	Dr_strncpyz(clc.serverCommands[4], "cs 1 x", sizeof(clc.serverCommands[4]));

	// nothing to send: the three longs and the end byte
	CL_WritePacket();
	std::vector<ClientPacket> p = Sent();
	ASSERT_EQ(p.size(), 1u);
	EXPECT_EQ(p[0].serverId, 99);
	EXPECT_EQ(p[0].messageAcknowledge, 12);
	EXPECT_EQ(p[0].commandAcknowledge, 4);
	EXPECT_TRUE(p[0].commands.empty());
	EXPECT_EQ(p[0].moveOp, 0);
	EXPECT_TRUE(p[0].ended);
	EXPECT_EQ(cl.outPackets[(clc.netChannel.nextSendSequence - 1) & PACKET_MASK].packetServerTime, 0);

	// unacknowledged reliable commands, oldest first; commands keyed by the
	// feed, the message acknowledge and the acknowledged command's text
	clc.reliableAcknowledge = 2;
	clc.reliableSequence = 4;
	Dr_strncpyz(clc.reliableCommands[3], "say three", sizeof(clc.reliableCommands[3]));
	Dr_strncpyz(clc.reliableCommands[4], "say four", sizeof(clc.reliableCommands[4]));
	cl.serverTime = 5000;
	Run("+forward");
	Next();
	CL_WritePacket();
	p = Sent();
	ASSERT_EQ(p.size(), 1u);
	EXPECT_EQ(p[0].commands, (std::vector<std::pair<int, std::string>>{{3, "say three"}, {4, "say four"}}));
	EXPECT_EQ(p[0].moveOp, 3) << "no valid snapshot yet: not delta-coded";
	ASSERT_EQ(p[0].moves.size(), 1u);
	EXPECT_EQ(p[0].moves[0].forwardMove, 127);
	EXPECT_EQ(p[0].moves[0].serverTime, 5000);
	EXPECT_EQ(cl.outPackets[(clc.netChannel.nextSendSequence - 1) & PACKET_MASK].packetServerTime, 5000);
	EXPECT_EQ(clc.lastPacketSentTime, cls.realTime);

	// with a snapshot of the acknowledged message the server may delta-code
	clc.reliableAcknowledge = 4;
	cl.snap.valid = 1;
	cl.snap.messageNum = 12;
	Next();
	CL_WritePacket();
	p = Sent();
	ASSERT_EQ(p.size(), 1u);
	EXPECT_EQ(p[0].moveOp, 2);
	struct NoDelta {
		const char *why;
		void (*set)();
	};
	const NoDelta reasons[] = {
		{"cl_nodelta", [] { Cvar_Set("cl_nodelta", "1"); }},
		{"snapshot of another message", [] { cl.snap.messageNum = 11; }},
		{"a demo waits for a full snapshot", [] { clc.demoWaiting = 1; }},
	};
	for (const NoDelta &r : reasons) {
		r.set();
		Next();
		CL_WritePacket();
		p = Sent();
		ASSERT_EQ(p.size(), 1u);
		EXPECT_EQ(p[0].moveOp, 3) << r.why;
		Cvar_Set("cl_nodelta", "0");
		cl.snap.messageNum = 12;
		clc.demoWaiting = 0;
	}
}

TEST_F(ClientInput, PacketDuplicates)
{
	struct Case {
		const char *packetdup;
		size_t moves;
		int setTo;
	};
	// each packet holds two new commands; dup n repeats those of n packets
	const Case cases[] = {{"0", 2, 0}, {"1", 4, 1}, {"5", 12, 5}, {"9", 12, 5}, {"-3", 2, 0}};
	for (const Case &c : cases) {
		Cvar_Set("cl_packetdup", c.packetdup);
		server.Drain();
		for (int packet = 0; packet < 8; packet++) {
			cl.serverTime = com_frameTime;
			Next();
			cl.serverTime = com_frameTime;
			Next();
			CL_WritePacket();
		}
		std::vector<ClientPacket> p = Sent();
		ASSERT_EQ(p.size(), 8u);
		EXPECT_EQ(p.back().moves.size(), c.moves) << c.packetdup;
		EXPECT_EQ(Cvar_VariableIntegerValue("cl_packetdup"), c.setTo);
		// the commands are the newest ones, oldest first
		EXPECT_EQ(p.back().moves.back().serverTime, cl.cmds[cl.cmdNumber & CMD_MASK].serverTime);
	}

	// more than 32 new commands since the reference packet: the newest 32
	for (int i = 0; i < 40; i++)
		Next();
	PrintCapture capture;
	CL_WritePacket();
	EXPECT_NE(capture.Text().find("MAX_PACKET_USERCMDS\n"), std::string::npos);
	std::vector<ClientPacket> p = Sent();
	ASSERT_EQ(p.size(), 1u);
	EXPECT_EQ(p[0].moves.size(), 32u);
}

} // namespace
