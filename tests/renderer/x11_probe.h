// Direct questions to the X server for the window back end's tests.
#pragma once

#include <string>
#include <vector>

namespace renderer_test {

// Sends a key event to the window (as another client of the server would).
bool X11SendKey(unsigned long window, unsigned keycode, bool press);
// The server's key code of a key symbol name ("a", "Return"); 0 for none.
unsigned X11KeycodeOf(const char *keysymName);
// The window's title as the server holds it.
std::string X11WindowTitle(unsigned long window);
// The window's pixels as the server shows them (a screenshot, not a GL
// read-back): RGB, top row first; false when the server gives none.
bool X11WindowImage(unsigned long window, int width, int height, std::vector<unsigned char> *rgb);

} // namespace renderer_test
