// Mouse and joystick motion for the next user command.
#include "client/client.h"

void CL_MouseEvent(int, int, int) {}

void CL_JoystickEvent(int axis, int, int)
{
	if (axis < 0 || axis > 15)
		Com_Error(ErrorDrop, "CL_JoystickEvent: bad axis %i", axis);
}
