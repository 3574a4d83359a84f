// A second client of the X server that plays the user at the keyboard and
// the mouse (through the XTest extension, loaded at run time), kept apart
// from the engine's headers (Xlib names two of its types as the platform's
// do).
#pragma once

#include <string>
#include <vector>

namespace client_test {

// Connects to DISPLAY and loads the XTest library; false when either fails.
bool X11InputOpen();
void X11InputClose();
// The first top-level window whose title starts with `prefix`, waiting up
// to timeoutMs for it to be mapped; 0 when none shows.
unsigned long X11FindWindow(const std::string &prefix, int timeoutMs);
// What the X server holds of a top-level window.
struct X11WindowFacts {
	std::string title, instance, className;  // its name and class hint
	int width = 0, height = 0, screenWidth = 0, screenHeight = 0;
	bool overrideRedirect = false;  // kept from the window manager
};
// The mapped top-level window of process `pid` (its _NET_WM_PID), waiting
// up to timeoutMs, through a connection of its own (no XTest needed);
// false when none shows.
bool X11ProcessWindow(int pid, int timeoutMs, X11WindowFacts *facts);
// Gives the window the keyboard focus and moves the pointer over it.
bool X11Focus(unsigned long window);
// Takes the focus away from every window.
bool X11Unfocus();
// Presses or releases the key of a key symbol name ("a", "Return", "F1").
bool X11Key(const std::string &keysym, bool press);
// Types lower-case letters, digits and blanks as key presses.
bool X11Type(const std::string &text);
// One wheel step: up (button 4) or down (button 5).
bool X11Wheel(bool up);
// Moves the pointer to (x, y) of the window, as a mouse would (XTest).
bool X11Pointer(unsigned long window, int x, int y);
// Whether another client holds the pointer grab now (our own grab
// attempt is refused); our grab, when it succeeds, is let go at once.
bool X11PointerGrabbedElsewhere(unsigned long window);
// The window's pixels as the X server shows them (not a GL read-back):
// RGB, top row first, through a connection of its own; false when the
// server gives none.
bool X11WindowImage(unsigned long window, int width, int height, std::vector<unsigned char> *rgb);

} // namespace client_test
