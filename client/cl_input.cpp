// Button commands, user commands from buttons, mouse and joystick, and the
// packet writer that sends them with the acknowledgements and reliable
// commands the server needs.
//
// Sections (search for "[SECTION]"):
//   BUTTONS, EVENTS, COMMANDS, PACKETS
#include "client/client_local.h"

#include <cstdlib>
#include <cstring>

#include "vm/vm.h"

#include <cmath>

// Gathers input between frames and turns it into numbered user commands, then packs those into
// packets. Key commands update ButtonState records and mouse events add to cl.mouseDx and
// cl.mouseDy; CL_SendCmd then has CL_CreateNewCommands sample them into the cl.cmds ring. A
// command is made even when CL_ReadyToSendPacket holds the packet back, and CL_WritePacket later
// sends all commands newer than an earlier packet's record in cl.outPackets. Sampling consumes the
// input, so each command must be built once, after frame_msec is set.
constexpr int clc_move = 2;
constexpr int clc_moveNoDelta = 3;
constexpr int clc_clientCommand = 4;
// Upper limit on commands in one packet; CL_WritePacket drops the oldest beyond it.
constexpr int MAX_PACKET_USERCMDS = 32;
constexpr int NUM_BUTTON_RECORDS = 16;
constexpr int NUM_BUTTON_COMMANDS = 15;

// These values are bits of the same field the numbered buttons fill: 2 is the bit of button 1, 16
// that of button 4 and 2048 that of button 11.
constexpr int ButtonTalk = 2;
constexpr int ButtonWalking = 16;
constexpr int ButtonAnyKey = 2048;

ButtonState in_left, in_right, in_forward, in_back, in_lookup, in_lookdown, in_moveleft, in_moveright,
	in_strafe, in_speed, in_up, in_down;
ButtonState in_buttons[NUM_BUTTON_RECORDS];
bool in_mlooking;

// Length of the current command in milliseconds, kept between 1 and 200 by CL_CreateNewCommands.
// CL_KeyState and the mouse acceleration divide by it.
unsigned frame_msec;
int old_com_frameTime;

static cvar_t *cl_nodelta, *cl_debugMove;

// [SECTION] BUTTONS ------------------------------------------------------------

// The key bindings append the key number and the event time; typed at the
// console the command comes without them.
static void IN_KeyDown(ButtonState *b)
{
	const char *c = Cmd_Argv(1);
	// Slots in down[] use 0 for "free", so a command typed without a key number is stored as -1,
	// which counts as held.
	int k = c[0] ? atoi(c) : -1;

	if (k == b->down[0] || k == b->down[1])
		return;  // key repeat
	// Two slots let two keys share one button, which stays active until both are released.
	if (!b->down[0]) {
		b->down[0] = k;
	} else if (!b->down[1]) {
		b->down[1] = k;
	} else {
		Com_Printf("Three keys down for a button!\n");
		return;
	}
	// A second key leaves downtime alone, so time already running from the first key is not lost.
	if (b->active)
		return;
	b->downtime = atoi(Cmd_Argv(2));
	b->active = 1;
	// Outlives the release, so a tap that begins and ends between two commands still reaches
	// CL_CmdButtons.
	b->wasPressed = 1;
}

static void IN_KeyUp(ButtonState *b)
{
	const char *c = Cmd_Argv(1);
	if (!c[0]) {
		// typed at the console: release at once, nothing held
		b->down[0] = b->down[1] = 0;
		b->active = 0;
		return;
	}
	int k = atoi(c);
	if (b->down[0] == k)
		b->down[0] = 0;
	else if (b->down[1] == k)
		b->down[1] = 0;
	else
		return;  // a release without its press
	if (b->down[0] || b->down[1])
		return;  // another key still holds it

	b->active = 0;
	int uptime = atoi(Cmd_Argv(2));
	// CL_KeyState moves downtime forward at each sample, so this adds just the part not yet
	// counted: down at 1000 and up at 1010 adds 10 ms. Without an event time, half a frame is
	// assumed.
	if (uptime)
		b->msec += uptime - b->downtime;
	else
		b->msec += int(frame_msec / 2);
}

// The fraction of this command's time the button was held.
float CL_KeyState(ButtonState *key)
{
	int msec = key->msec;
	// Reading empties the record, so a second call for the same command would return 0. Callers
	// must sample each button once per command.
	key->msec = 0;
	if (key->active) {
		// A press with no event time has downtime 0; the large value used here is clamped to 1
		// below, a full frame.
		if (!key->downtime)
			msec = com_frameTime;
		else
			msec += com_frameTime - key->downtime;
		// Counting restarts here, so the next command gets the time after this one. A key pressed
		// at 1000 and sampled at 1010 in a 20 ms frame gives 10 / 20 = 0.5.
		key->downtime = com_frameTime;
	}
	float val = float(msec) / float(frame_msec);
	if (val < 0)
		val = 0;
	// Event times can span more than the capped frame_msec, so the fraction is limited.
	if (val > 1)
		val = 1;
	return val;
}

// Command handlers are registered without a record to work on, so each button needs its own pair
// of functions with the record built in.
#define KVJW_BUTTON_PAIR(Name, record)                                                                                 \
	static void IN_##Name##Down() { IN_KeyDown(&record); }                                                           \
	static void IN_##Name##Up() { IN_KeyUp(&record); }
// The first name is the button and the suffix the key's motion: this makes IN_UpDown for the press
// and IN_UpUp for the release.
KVJW_BUTTON_PAIR(Up, in_up)
KVJW_BUTTON_PAIR(Down, in_down)
KVJW_BUTTON_PAIR(Left, in_left)
KVJW_BUTTON_PAIR(Right, in_right)
KVJW_BUTTON_PAIR(Forward, in_forward)
KVJW_BUTTON_PAIR(Back, in_back)
KVJW_BUTTON_PAIR(Lookup, in_lookup)
KVJW_BUTTON_PAIR(Lookdown, in_lookdown)
KVJW_BUTTON_PAIR(Strafe, in_strafe)
KVJW_BUTTON_PAIR(Moveleft, in_moveleft)
KVJW_BUTTON_PAIR(Moveright, in_moveright)
KVJW_BUTTON_PAIR(Speed, in_speed)
#undef KVJW_BUTTON_PAIR

template <int N> static void IN_ButtonDown() { IN_KeyDown(&in_buttons[N]); }
// The index is a template argument for the same reason: it gives each button a separate function
// to put in the command table.
template <int N> static void IN_ButtonUp() { IN_KeyUp(&in_buttons[N]); }

static void IN_CenterView()
{
	// Converts 16-bit angle units to degrees, where 65536 is a full turn, and negates them so that
	// view pitch and delta angle cancel out. A delta of 8192 gives -45 degrees.
	cl.viewAngles[PITCH] = -float(cl.snap.playerState.delta_angles[PITCH]) * (360.0f / 65536.0f);
}

static void IN_MLookDown()
{
	in_mlooking = true;
}

static void IN_MLookUp()
{
	in_mlooking = false;
	// With free look on, the mouse still controls pitch after the key is released, so the view is
	// left as it is.
	if (!cl_freelook->integer)
		IN_CenterView();
}

struct InputCommand {
	const char *name;
	CommandHandler handler;
};

// "+attack" and "+button0" drive the same record, so either one sets bit 0. The table serves both
// registration and removal, which keeps the two in step.
static const InputCommand in_commands[] = {
	{"centerview", IN_CenterView},
	{"+moveup", IN_UpDown}, {"-moveup", IN_UpUp},
	{"+movedown", IN_DownDown}, {"-movedown", IN_DownUp},
	{"+left", IN_LeftDown}, {"-left", IN_LeftUp},
	{"+right", IN_RightDown}, {"-right", IN_RightUp},
	{"+forward", IN_ForwardDown}, {"-forward", IN_ForwardUp},
	{"+back", IN_BackDown}, {"-back", IN_BackUp},
	{"+lookup", IN_LookupDown}, {"-lookup", IN_LookupUp},
	{"+lookdown", IN_LookdownDown}, {"-lookdown", IN_LookdownUp},
	{"+strafe", IN_StrafeDown}, {"-strafe", IN_StrafeUp},
	{"+moveleft", IN_MoveleftDown}, {"-moveleft", IN_MoveleftUp},
	{"+moveright", IN_MoverightDown}, {"-moveright", IN_MoverightUp},
	{"+speed", IN_SpeedDown}, {"-speed", IN_SpeedUp},
	{"+attack", IN_ButtonDown<0>}, {"-attack", IN_ButtonUp<0>},
	{"+button0", IN_ButtonDown<0>}, {"-button0", IN_ButtonUp<0>},
	{"+button1", IN_ButtonDown<1>}, {"-button1", IN_ButtonUp<1>},
	{"+button2", IN_ButtonDown<2>}, {"-button2", IN_ButtonUp<2>},
	{"+button3", IN_ButtonDown<3>}, {"-button3", IN_ButtonUp<3>},
	{"+button4", IN_ButtonDown<4>}, {"-button4", IN_ButtonUp<4>},
	{"+button5", IN_ButtonDown<5>}, {"-button5", IN_ButtonUp<5>},
	{"+button6", IN_ButtonDown<6>}, {"-button6", IN_ButtonUp<6>},
	{"+button7", IN_ButtonDown<7>}, {"-button7", IN_ButtonUp<7>},
	{"+button8", IN_ButtonDown<8>}, {"-button8", IN_ButtonUp<8>},
	{"+button9", IN_ButtonDown<9>}, {"-button9", IN_ButtonUp<9>},
	{"+button10", IN_ButtonDown<10>}, {"-button10", IN_ButtonUp<10>},
	{"+button11", IN_ButtonDown<11>}, {"-button11", IN_ButtonUp<11>},
	{"+button12", IN_ButtonDown<12>}, {"-button12", IN_ButtonUp<12>},
	{"+button13", IN_ButtonDown<13>}, {"-button13", IN_ButtonUp<13>},
	{"+button14", IN_ButtonDown<14>}, {"-button14", IN_ButtonUp<14>},
	{"+mlook", IN_MLookDown}, {"-mlook", IN_MLookUp},
};

void CL_InitInput()
{
	for (const InputCommand &c : in_commands)
		Cmd_AddCommand(c.name, c.handler);
	cl_nodelta = Cvar_Get("cl_nodelta", "0", 0);
	cl_debugMove = Cvar_Get("cl_debugMove", "0", 0);
}

void CL_ShutdownInput()
{
	for (const InputCommand &c : in_commands)
		Cmd_RemoveCommand(c.name);
}

// [SECTION] EVENTS -------------------------------------------------------------

void CL_MouseEvent(int dx, int dy, int)
{
	// The user interface comes first, then the client game. Motion meant for a module that is not
	// loaded is dropped, not saved for the view.
	if (Key_GetCatcher() & CatcherUserInterface) {
		if (uivm)
			VM_Call(uivm, UI_MOUSE_EVENT, dx, dy);
	} else if (Key_GetCatcher() & CatcherClientGame) {
		if (cgvm)
			VM_Call(cgvm, CG_MOUSE_EVENT, dx, dy);
	} else {
		// Several events may arrive before one command, so motion is summed until CL_MouseMove
		// takes it.
		cl.mouseDx[cl.mouseIndex] += dx;
		cl.mouseDy[cl.mouseIndex] += dy;
	}
}

void CL_JoystickEvent(int axis, int value, int)
{
	// The cast makes negative numbers large, so one test covers both ends of 0 to 15.
	// CL_JoystickMove masks its axis numbers to the same range.
	if (unsigned(axis) > 15)
		Com_Error(ErrorDrop, "CL_JoystickEvent: bad axis %i", axis);
	// An axis reports a position, not a movement, so the value replaces the old one and holds
	// until the next event.
	cl.joystickAxis[axis] = value;
}

// [SECTION] COMMANDS -----------------------------------------------------------

static float CL_TurnSpeed()
{
	// Frame time in seconds, which turns speeds in degrees per second into degrees: 20 ms at a yaw
	// speed of 140 turns 2.8 degrees.
	float speed = float(cls.frameTime) * 0.001f;
	if (in_speed.active)
		speed *= cl_anglespeedkey->value;
	return speed;
}

static void CL_AdjustAngles()
{
	float speed = CL_TurnSpeed();
	// While strafing, the left and right records are left unread here because CL_KeyMove samples
	// them under the opposite test. Reading them in both places would give the second reader 0.
	if (!in_strafe.active) {
		cl.viewAngles[YAW] -= speed * cl_yawspeed->value * CL_KeyState(&in_right);
		cl.viewAngles[YAW] += speed * cl_yawspeed->value * CL_KeyState(&in_left);
	}
	cl.viewAngles[PITCH] -= speed * cl_pitchspeed->value * CL_KeyState(&in_lookup);
	cl.viewAngles[PITCH] += speed * cl_pitchspeed->value * CL_KeyState(&in_lookdown);
}

static bool CL_Walking()
{
	// With cl_run at 1, holding the speed key walks; with cl_run at 0, walking is the default and
	// the key makes the player run.
	return in_speed.active == cl_run->integer;
}

static void CL_KeyMove(UserCommand *cmd)
{
	int movespeed;
	if (CL_Walking()) {
		cmd->buttons |= ButtonWalking;
		movespeed = 64;
	} else {
		// Also clears the bit if button 4 had set it, which works because CL_CmdButtons runs
		// before this.
		cmd->buttons &= ~ButtonWalking;
		movespeed = 127;
	}

	// each sum taken in float and truncated toward zero before the next
	auto step = [movespeed](int value, float sign, ButtonState *b) {
		// A key held for half of a running frame gives 63.5, cut to 63.
		return int(float(value) + sign * float(movespeed) * CL_KeyState(b));
	};
	int side = 0, up = 0, forward = 0;
	if (in_strafe.active) {
		side = step(side, 1, &in_right);
		side = step(side, -1, &in_left);
	}
	side = step(side, 1, &in_moveright);
	side = step(side, -1, &in_moveleft);
	up = step(up, 1, &in_up);
	up = step(up, -1, &in_down);
	forward = step(forward, 1, &in_forward);
	forward = step(forward, -1, &in_back);

	// Sums can pass the range of a signed byte: strafing with both right and moveright held gives
	// 254, which is clamped to 127.
	cmd->forwardMove = ClampChar(forward);
	cmd->rightMove = ClampChar(side);
	cmd->upMove = ClampChar(up);
}

static void CL_MouseMove(UserCommand *cmd)
{
	float mx, my;
	if (m_filter->integer) {
		// Averages this frame's slot with the previous one: 10 and then 20 counts give 15.
		mx = float(cl.mouseDx[0] + cl.mouseDx[1]) * 0.5f;
		my = float(cl.mouseDy[0] + cl.mouseDy[1]) * 0.5f;
	} else {
		mx = float(cl.mouseDx[cl.mouseIndex]);
		my = float(cl.mouseDy[cl.mouseIndex]);
	}
	// The other slot, holding the older motion, is cleared and becomes the one that events fill
	// next. This must come before the return below, or the slots would not advance on a frame
	// without motion.
	cl.mouseIndex ^= 1;
	cl.mouseDx[cl.mouseIndex] = 0;
	cl.mouseDy[cl.mouseIndex] = 0;

	if (mx == 0.0f && my == 0.0f)
		return;

	if (cl_mouseAccel->value != 0.0f) {
		if (cl_mouseAccelStyle->integer == 0) {
			// The speed of the whole movement in counts per millisecond raises one shared factor,
			// so direction is kept. Moving (30, 40) in 10 ms is a rate of 5; with sensitivity 5
			// and acceleration 0.1 the factor is 5.5.
			float rate = sqrtf(mx * mx + my * my) / float(frame_msec);
			float accelSensitivity = cl_sensitivity->value + rate * cl_mouseAccel->value;
			mx *= accelSensitivity;
			my *= accelSensitivity;
			if (cl_showMouseRate->integer)
				Com_Printf("rate: %f, accelSensitivity: %f\n", double(rate), double(accelSensitivity));
		} else {
			// Here each axis accelerates by itself along a power curve. With offset 5 and exponent
			// 2, 100 counts in 10 ms is a rate of 10, so (10 / 5)^2 * 5 adds 20 before sensitivity
			// is applied.
			float offset = cl_mouseAccelOffset->value;
			float ratex = fabsf(mx) / float(frame_msec);
			float ratey = fabsf(my) / float(frame_msec);
			float powx = powf(ratex / offset, cl_mouseAccel->value);
			float powy = powf(ratey / offset, cl_mouseAccel->value);
			// The power was taken of an absolute rate, so the direction has to be put back.
			if (mx < 0)
				powx = -powx;
			if (my < 0)
				powy = -powy;
			mx = cl_sensitivity->value * (mx + powx * offset);
			my = cl_sensitivity->value * (my + powy * offset);
			if (cl_showMouseRate->integer)
				Com_Printf("ratex: %f, ratey: %f, powx: %f, powy: %f\n", double(ratex), double(ratey), double(powx),
					double(powy));
		}
	} else {
		mx *= cl_sensitivity->value;
		my *= cl_sensitivity->value;
	}

	// the client game's scale; 0 until it sets one
	mx *= cl.cgameSensitivity;
	my *= cl.cgameSensitivity;

	// Adds to the movement CL_KeyMove has already stored, so the mouse must be handled after the
	// keys.
	if (in_strafe.active)
		cmd->rightMove = ClampChar(int(float(cmd->rightMove) + m_side->value * mx));
	else
		cl.viewAngles[YAW] -= m_yaw->value * mx;

	// Strafing wins over mouse look: vertical motion then moves the player forward or back instead
	// of tilting the view.
	if ((in_mlooking || cl_freelook->integer) && !in_strafe.active)
		cl.viewAngles[PITCH] += m_pitch->value * my;
	else
		cmd->forwardMove = ClampChar(int(float(cmd->forwardMove) - m_forward->value * my));
}

static void CL_JoystickMove(UserCommand *cmd)
{
	// The mask keeps the index within the sixteen axes whatever number the cvar holds.
	auto axis = [](cvar_t *number) { return float(cl.joystickAxis[number->integer & 15]); };

	if (CL_Walking())
		cmd->buttons |= ButtonWalking;
	float speed = CL_TurnSpeed();

	// The strafe button swaps the two axes: the one that turned now sidesteps and the other turns.
	// Turning is scaled by frame time, while movement is a level and is not.
	if (!in_strafe.active) {
		cl.viewAngles[YAW] += speed * j_yaw->value * axis(j_yaw_axis);
		cmd->rightMove = ClampChar(cmd->rightMove + int(j_side->value * axis(j_side_axis)));
	} else {
		cl.viewAngles[YAW] += speed * j_side->value * axis(j_side_axis);
		cmd->rightMove = ClampChar(cmd->rightMove + int(j_yaw->value * axis(j_yaw_axis)));
	}
	// The mouse look button swaps the pitch and forward axes in the same way.
	if (in_mlooking) {
		cl.viewAngles[PITCH] += speed * j_forward->value * axis(j_forward_axis);
		cmd->forwardMove = ClampChar(cmd->forwardMove + int(j_pitch->value * axis(j_pitch_axis)));
	} else {
		cl.viewAngles[PITCH] += speed * j_pitch->value * axis(j_pitch_axis);
		cmd->forwardMove = ClampChar(cmd->forwardMove + int(j_forward->value * axis(j_forward_axis)));
	}
	cmd->upMove = ClampChar(cmd->upMove + int(j_up->value * axis(j_up_axis)));
}

static void CL_CmdButtons(UserCommand *cmd)
{
	for (int i = 0; i < NUM_BUTTON_COMMANDS; i++) {
		if (in_buttons[i].active || in_buttons[i].wasPressed)
			cmd->buttons |= 1 << i;
		// Cleared once reported, so a short tap appears in exactly one command.
		in_buttons[i].wasPressed = 0;
	}
	if (Key_GetCatcher())
		cmd->buttons |= ButtonTalk;
	if (anykeydown && !Key_GetCatcher())
		cmd->buttons |= ButtonAnyKey;
}

static void CL_FinishMove(UserCommand *cmd)
{
	// Keeps the low byte of the value the client game chose.
	cmd->weapon = uint8_t(cl.cgameUserCmdValue);
	cmd->serverTime = cl.serverTime;
	for (int i = 0; i < 3; i++) {
		// the remainder first: the same low 16 bits, and no conversion of a
		// value beyond int after endless turning
		float a = fmodf(cl.viewAngles[i] * 182.04445f, 65536.0f);
		cmd->angles[i] = std::isfinite(a) ? int(a) & 65535 : 0;
	}
}

UserCommand CL_CreateCmd()
{
	vec3_t oldAngles;
	// Kept for the pitch limit and the debug graphs, which both need the change made by this
	// command.
	VectorCopy(cl.viewAngles, oldAngles);

	CL_AdjustAngles();
	UserCommand cmd{};
	// Order matters from here: buttons first, then keys, which store the movement values, then
	// mouse and joystick, which add to them.
	CL_CmdButtons(&cmd);
	CL_KeyMove(&cmd);
	CL_MouseMove(&cmd);
	CL_JoystickMove(&cmd);

	// at most 90 degrees of pitch in one command
	if (cl.viewAngles[PITCH] - oldAngles[PITCH] > 90)
		cl.viewAngles[PITCH] = oldAngles[PITCH] + 90;
	else if (oldAngles[PITCH] - cl.viewAngles[PITCH] > 90)
		cl.viewAngles[PITCH] = oldAngles[PITCH] - 90;

	// Packs the angles after the pitch limit, so the command carries the limited view.
	CL_FinishMove(&cmd);

	if (cl_debugMove->integer == 1)
		SCR_DebugGraph(fabsf(cl.viewAngles[YAW] - oldAngles[YAW]));
	else if (cl_debugMove->integer == 2)
		SCR_DebugGraph(fabsf(cl.viewAngles[PITCH] - oldAngles[PITCH]));
	return cmd;
}

void CL_CreateNewCommands()
{
	if (clc.state < StatePrimed)
		return;
	// Unsigned, so a clock that stepped back by 5 ms becomes a huge value and is cut to 200 below;
	// 0 is raised to 1 because it is a divisor.
	frame_msec = unsigned(com_frameTime - old_com_frameTime);
	if (frame_msec == 0)
		frame_msec = 1;
	if (frame_msec > 200)
		frame_msec = 200;  // a stall, or time that went backwards
	old_com_frameTime = com_frameTime;

	cl.cmdNumber++;
	// The mask makes cl.cmds a ring, in which a new command overwrites the oldest.
	cl.cmds[cl.cmdNumber & CMD_MASK] = CL_CreateCmd();
}

// [SECTION] PACKETS ------------------------------------------------------------

bool CL_ReadyToSendPacket()
{
	if (clc.demoPlaying || clc.state == StateCinematic)
		return false;
	int sinceLast = cls.realTime - clc.lastPacketSentTime;
	// During a download packets go out at most every 50 ms, and the next test slows other states
	// before StatePrimed to one a second.
	if (clc.downloadTempName[0] && sinceLast < 50)
		return false;
	if (!clc.downloadTempName[0] && clc.state != StatePrimed && clc.state != StateActive && sinceLast < 1000)
		return false;
	if (clc.netChannel.peerAddress.type == NA_LOOPBACK)
		return true;
	if (cl_lanForcePackets->integer && Sys_IsLANAddress(clc.netChannel.peerAddress))
		return true;
	// Limiting the cvar first also keeps the division below from meeting zero.
	if (cl_maxpackets->integer < 15)
		Cvar_Set("cl_maxpackets", "15");
	else if (cl_maxpackets->integer > 125)
		Cvar_Set("cl_maxpackets", "125");
	// Measured from the record CL_WritePacket left for the previous packet: at 30 packets a second
	// the gap is 1000 / 30 = 33 ms.
	int previous = (clc.netChannel.nextSendSequence - 1) & PACKET_MASK;
	return cls.realTime - cl.outPackets[previous].packetRealTime >= 1000 / cl_maxpackets->integer;
}

void CL_SendCmd()
{
	if (clc.state < StateConnected)
		return;
	// A paused local game makes no commands and sends nothing.
	if (com_sv_running->integer && Cvar_VariableIntegerValue("sv_paused") && Cvar_VariableIntegerValue("cl_paused"))
		return;
	// Runs before the rate check, so input is sampled each frame and commands wait in the ring for
	// the next packet.
	CL_CreateNewCommands();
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

	// The three numbers open each packet in this order: the server id, then the latest message and
	// the latest server command received.
	MSG_WriteLong(&buf, cl.serverId);
	MSG_WriteLong(&buf, clc.serverMessageSequence);
	MSG_WriteLong(&buf, clc.serverCommandSequence);

	// Every command not yet acknowledged is sent again in each packet, with its number, until the
	// server confirms it.
	for (int i = clc.reliableAcknowledge + 1; i <= clc.reliableSequence; i++) {
		MSG_WriteByte(&buf, clc_clientCommand);
		MSG_WriteLong(&buf, i);
		MSG_WriteString(&buf, clc.reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
	}

	if (cl_packetdup->integer < 0)
		Cvar_Set("cl_packetdup", "0");
	else if (cl_packetdup->integer > 5)
		Cvar_Set("cl_packetdup", "5");
	// Steps back past cl_packetdup extra packets so a lost one is covered. With next sequence 100
	// and a setting of 1, packet 98 is looked up; if it ended at command 40 and the newest is 43,
	// commands 41 to 43 are sent.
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
		// The delta form is chosen when the snapshot held is valid and is also the last message
		// received, with no demo waiting and cl_nodelta off.
		bool noDelta = cl_nodelta->integer || !cl.snap.valid || clc.demoWaiting
			|| clc.serverMessageSequence != cl.snap.messageNum;
		MSG_WriteByte(&buf, noDelta ? clc_moveNoDelta : clc_move);
		MSG_WriteByte(&buf, count);
		// the server reads with the same key; it ties the commands to what
		// this client received
		int key = clc.checksumFeed ^ clc.serverMessageSequence
			^ MSG_HashKey(clc.serverCommands[clc.serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)], 32);
		UserCommand nullcmd{};
		// The first command is coded against an all-zero one and each later one against its
		// predecessor, so they must be written from oldest to newest.
		const UserCommand *oldcmd = &nullcmd;
		for (int i = 0; i < count; i++) {
			const UserCommand *cmd = &cl.cmds[(cl.cmdNumber - count + 1 + i) & CMD_MASK];
			MSG_WriteDeltaUsercmdKey(&buf, key, oldcmd, cmd);
			oldcmd = cmd;
		}
		lastServerTime = oldcmd->serverTime;
	}

	// The record uses the sequence number this packet is about to take, so it is filled in before
	// the transmit call. CL_ReadyToSendPacket reads its time back, and later packets its command
	// number.
	int packetNum = clc.netChannel.nextSendSequence & PACKET_MASK;
	cl.outPackets[packetNum].packetRealTime = cls.realTime;
	cl.outPackets[packetNum].packetServerTime = lastServerTime;
	cl.outPackets[packetNum].commandNumber = cl.cmdNumber;
	clc.lastPacketSentTime = cls.realTime;

	if (cl_showSend->integer)
		Com_Printf("%i ", buf.size);

	CL_Netchan_Transmit(&clc.netChannel, &buf);
}
