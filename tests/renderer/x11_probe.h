// Direct questions to the X server for the window back end's tests.
#pragma once

#include <string>

namespace renderer_test {

// Sends a key event to the window (as another client of the server would).
bool X11SendKey(unsigned long window, unsigned keycode, bool press);
// The window's title as the server holds it.
std::string X11WindowTitle(unsigned long window);

} // namespace renderer_test
