// Elementary actions. Only the command line is built yet: other actions are
// dropped and every client's input reads as zero.
#include "botlib/be_local.h"

#include <cstring>

int EA_Setup() { return BotLibOk; }
void EA_Shutdown() {}
// Runs one command line as a client command of the bot's client.
void EA_Command(int client, const char *command) { botimport.BotClientCommand(client, command); }
void EA_Say(int, const char *) {}
void EA_SayTeam(int, const char *) {}
void EA_Action(int, int) {}
void EA_Gesture(int) {}
void EA_Talk(int) {}
void EA_Attack(int) {}
void EA_Use(int) {}
void EA_Respawn(int) {}
void EA_MoveUp(int) {}
void EA_MoveDown(int) {}
void EA_MoveForward(int) {}
void EA_MoveBack(int) {}
void EA_MoveLeft(int) {}
void EA_MoveRight(int) {}
void EA_Crouch(int) {}
void EA_SelectWeapon(int, int) {}
void EA_Jump(int) {}
void EA_DelayedJump(int) {}
void EA_Move(int, const vec3_t, float) {}
void EA_View(int, const vec3_t) {}
void EA_EndRegular(int, float) {}

void EA_GetInput(int, float, BotInput *input)
{
	if (input)
		memset(input, 0, sizeof(*input));
}

void EA_ResetInput(int) {}
