// The executable's link unit: the one place that knows every subsystem, and
// fills the core's seam (core/hooks.h) with their entry points before
// start-up. The libraries below the server and the client never name them.
#include "core/hooks.h"

#include "botlib/botlib.h"
#include "client/client.h"
#include "server/server.h"
#include "sound/sound.h"

void Engine_LinkSubsystems()
{
	com_hooks.server = {
		SV_Init, SV_Frame, SV_Shutdown, SV_FrameMsec, SV_SendQueuedPackets,
		SV_PacketEvent, SV_ShutdownGameProgs, SV_GameCommand,
	};
	com_hooks.client = {
		CL_Init, CL_StartHunkUsers, CL_Frame, CL_Shutdown, CL_Disconnect, CL_FlushMemory,
		CL_ShutdownCGame, CL_ShutdownUI, CIN_CloseAllVideos,
		CL_KeyEvent, CL_CharEvent, CL_MouseEvent, CL_JoystickEvent, CL_PacketEvent,
		CL_ConsolePrint, CL_InitKeyCommands, Key_WriteBindings, Key_KeynameCompletion,
		CL_GameCommand, UI_GameCommand, CL_ForwardCommandToServer, CL_ConnectionState,
	};
	com_hooks.input = {IN_Frame, IN_Init, IN_Restart};
	com_hooks.sound = {S_ClearSoundBuffer};
	com_hooks.bot = {BotDrawDebugPolygons};
}
