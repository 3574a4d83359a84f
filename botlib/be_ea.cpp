// Elementary actions: every bot decision ends here as bits, a direction, a
// speed, view angles or a weapon in the client's BotInput, or as a console
// command run as that client. The game module reads the input back once per
// bot frame and clears it for the next.
//
// The game module calls these with any client number it likes, so each one
// checks it before it indexes botinputs.
#include "botlib/be_local.h"

#include "core/core.h"

#include <cstring>

static BotInput *botinputs;

// The client's record, or null (reported) for a number the array lacks.
static BotInput *ClientInput(int client, const char *caller)
{
	if (!ValidClientNumber(client, caller) || !botinputs)
		return nullptr;
	return &botinputs[client];
}

int EA_Setup()
{
	botinputs = static_cast<BotInput *>(GetClearedHunkMemory(botlibglobals.maxclients * int(sizeof(BotInput))));
	return BotLibOk;
}

void EA_Shutdown()
{
	if (botinputs)
		FreeMemory(botinputs);
	botinputs = nullptr;
}

// [SECTION] COMMANDS -----------------------------------------------------------

static void ClientCommand(int client, const char *caller, const char *command)
{
	if (ValidClientNumber(client, caller))
		botimport.BotClientCommand(client, command);
}

void EA_Command(int client, const char *command) { ClientCommand(client, "EA_Command", command); }
void EA_Say(int client, const char *str) { ClientCommand(client, "EA_Say", va("say %s", str)); }
void EA_SayTeam(int client, const char *str) { ClientCommand(client, "EA_SayTeam", va("say_team %s", str)); }
void EA_Tell(int client, int clientto, const char *str) { ClientCommand(client, "EA_Tell", va("tell %d, %s", clientto, str)); }
void EA_UseItem(int client, const char *it) { ClientCommand(client, "EA_UseItem", va("use %s", it)); }
void EA_DropItem(int client, const char *it) { ClientCommand(client, "EA_DropItem", va("drop %s", it)); }
void EA_UseInv(int client, const char *inv) { ClientCommand(client, "EA_UseInv", va("invuse %s", inv)); }
void EA_DropInv(int client, const char *inv) { ClientCommand(client, "EA_DropInv", va("invdrop %s", inv)); }

// [SECTION] ACTIONS ------------------------------------------------------------

static void AddFlags(int client, const char *caller, int32_t bits)
{
	if (BotInput *bi = ClientInput(client, caller))
		bi->actionflags |= bits;
}

void EA_Action(int client, int action) { AddFlags(client, "EA_Action", action); }
void EA_Gesture(int client) { AddFlags(client, "EA_Gesture", ActionGesture); }
void EA_Talk(int client) { AddFlags(client, "EA_Talk", ActionTalk); }
void EA_Attack(int client) { AddFlags(client, "EA_Attack", ActionAttack); }
void EA_Use(int client) { AddFlags(client, "EA_Use", ActionUse); }
void EA_Respawn(int client) { AddFlags(client, "EA_Respawn", ActionRespawn); }
void EA_MoveUp(int client) { AddFlags(client, "EA_MoveUp", ActionMoveUp); }
void EA_MoveDown(int client) { AddFlags(client, "EA_MoveDown", ActionMoveDown); }
void EA_MoveForward(int client) { AddFlags(client, "EA_MoveForward", ActionMoveForward); }
void EA_MoveBack(int client) { AddFlags(client, "EA_MoveBack", ActionMoveBack); }
void EA_MoveLeft(int client) { AddFlags(client, "EA_MoveLeft", ActionMoveLeft); }
void EA_MoveRight(int client) { AddFlags(client, "EA_MoveRight", ActionMoveRight); }
void EA_Crouch(int client) { AddFlags(client, "EA_Crouch", ActionCrouch); }
void EA_Walk(int client) { AddFlags(client, "EA_Walk", ActionWalk); }

// A jump held over frames becomes one press every other frame: the frame
// after a jump the request clears its bit instead.
static void JumpRequest(int client, const char *caller, int32_t bit)
{
	BotInput *bi = ClientInput(client, caller);
	if (!bi)
		return;
	if (bi->actionflags & ActionJumpedLastFrame)
		bi->actionflags &= ~bit;
	else
		bi->actionflags |= bit;
}

void EA_Jump(int client) { JumpRequest(client, "EA_Jump", ActionJump); }
void EA_DelayedJump(int client) { JumpRequest(client, "EA_DelayedJump", ActionDelayedJump); }

void EA_SelectWeapon(int client, int weapon)
{
	if (BotInput *bi = ClientInput(client, "EA_SelectWeapon"))
		bi->weapon = weapon;
}

void EA_Move(int client, const vec3_t dir, float speed)
{
	BotInput *bi = ClientInput(client, "EA_Move");
	if (!bi)
		return;
	VectorCopy(dir, bi->dir);
	if (speed > 400)
		speed = 400;
	else if (speed < -400)
		speed = -400;
	bi->speed = speed;
}

void EA_View(int client, const vec3_t viewangles)
{
	if (BotInput *bi = ClientInput(client, "EA_View"))
		VectorCopy(viewangles, bi->viewangles);
}

void EA_EndRegular(int, float) {}

void EA_GetInput(int client, float thinktime, BotInput *input)
{
	BotInput *bi = ClientInput(client, "EA_GetInput");
	if (!bi)
		return;
	bi->thinktime = thinktime;
	if (input)
		memcpy(input, bi, sizeof(*input));
}

void EA_ResetInput(int client)
{
	BotInput *bi = ClientInput(client, "EA_ResetInput");
	if (!bi)
		return;
	int32_t jumped = bi->actionflags & ActionJump;
	bi->thinktime = 0;
	VectorClear(bi->dir);
	bi->speed = 0;
	bi->actionflags = jumped ? ActionJumpedLastFrame : 0;
}
