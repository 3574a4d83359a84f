// User commands and the packet writer. The button commands and building
// user commands from input land with their own issue; until then no user
// command is made, and each packet carries the acknowledgements and the
// unacknowledged reliable commands.
#include "client/client_local.h"

constexpr int clc_move = 2;
constexpr int clc_moveNoDelta = 3;
constexpr int clc_clientCommand = 4;
constexpr int MAX_PACKET_USERCMDS = 32;

void CL_MouseEvent(int, int, int) {}

void CL_JoystickEvent(int axis, int, int)
{
	if (axis < 0 || axis > 15)
		Com_Error(ErrorDrop, "CL_JoystickEvent: bad axis %i", axis);
}

void CL_InitInput() {}
void CL_ShutdownInput() {}

static bool CL_ReadyToSendPacket()
{
	if (clc.demoPlaying || clc.state == StateCinematic)
		return false;
	int sinceLast = cls.realTime - clc.lastPacketSentTime;
	if (clc.downloadTempName[0] && sinceLast < 50)
		return false;
	if (!clc.downloadTempName[0] && clc.state != StatePrimed && clc.state != StateActive && sinceLast < 1000)
		return false;
	if (clc.netChannel.peerAddress.type == NA_LOOPBACK)
		return true;
	if (cl_lanForcePackets->integer && Sys_IsLANAddress(clc.netChannel.peerAddress))
		return true;
	if (cl_maxpackets->integer < 15)
		Cvar_Set("cl_maxpackets", "15");
	else if (cl_maxpackets->integer > 125)
		Cvar_Set("cl_maxpackets", "125");
	int previous = (clc.netChannel.nextSendSequence - 1) & PACKET_MASK;
	return cls.realTime - cl.outPackets[previous].packetRealTime >= 1000 / cl_maxpackets->integer;
}

void CL_SendCmd()
{
	if (clc.state < StateConnected)
		return;
	if (com_sv_running->integer && Cvar_VariableIntegerValue("sv_paused") && Cvar_VariableIntegerValue("cl_paused"))
		return;
	if (!CL_ReadyToSendPacket()) {
		if (cl_showSend->integer)
			Com_Printf(". ");
		return;
	}
	CL_WritePacket();
}

void CL_WritePacket()
{
	if (clc.demoPlaying || clc.state == StateCinematic)
		return;

	byte data[MAX_MSGLEN];
	msg_t buf;
	MSG_Init(&buf, data, sizeof(data));
	MSG_Bitstream(&buf);

	MSG_WriteLong(&buf, cl.serverId);
	MSG_WriteLong(&buf, clc.serverMessageSequence);
	MSG_WriteLong(&buf, clc.serverCommandSequence);

	for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; i++) {
		MSG_WriteByte(&buf, clc_clientCommand);
		MSG_WriteLong(&buf, i);
		MSG_WriteString(&buf, clc.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
	}

	if (cl_packetdup->integer < 0)
		Cvar_Set("cl_packetdup", "0");
	else if (cl_packetdup->integer > 5)
		Cvar_Set("cl_packetdup", "5");
	int oldPacketNum = (clc.netChannel.nextSendSequence - 1 - cl_packetdup->integer) & PACKET_MASK;
	int count = cl.cmdNumber - cl.outPackets[oldPacketNum].commandNumber;
	if (count > MAX_PACKET_USERCMDS) {
		count = MAX_PACKET_USERCMDS;
		Com_Printf("MAX_PACKET_USERCMDS\n");
	}

	int lastServerTime = 0;
	if (count >= 1) {
		if (cl_showSend->integer)
			Com_Printf("(%i)", count);
		bool noDelta = Cvar_VariableIntegerValue("cl_nodelta") || !cl.snap.valid || clc.demoWaiting
			|| clc.serverMessageSequence != cl.snap.messageNum;
		MSG_WriteByte(&buf, noDelta ? clc_moveNoDelta : clc_move);
		MSG_WriteByte(&buf, count);
		int key = clc.checksumFeed ^ clc.serverMessageSequence
			^ MSG_HashKey(clc.serverCommands[clc.serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)], 32);
		UserCommand nullcmd{};
		const UserCommand *oldcmd = &nullcmd;
		for (int i = 0; i < count; i++) {
			const UserCommand *cmd = &cl.cmds[(cl.cmdNumber - count + 1 + i) & CMD_MASK];
			MSG_WriteDeltaUsercmdKey(&buf, key, oldcmd, cmd);
			oldcmd = cmd;
		}
		lastServerTime = oldcmd->serverTime;
	}

	int packetNum = clc.netChannel.nextSendSequence & PACKET_MASK;
	cl.outPackets[packetNum].packetRealTime = cls.realTime;
	cl.outPackets[packetNum].packetServerTime = lastServerTime;
	cl.outPackets[packetNum].commandNumber = cl.cmdNumber;
	clc.lastPacketSentTime = cls.realTime;

	if (cl_showSend->integer)
		Com_Printf("%i ", buf.size);

	CL_Netchan_Transmit(&clc.netChannel, &buf);
}
