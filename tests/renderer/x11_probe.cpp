// What a test asks of the X server directly, kept apart from the engine's
// headers (Xlib names two of its types as the platform's do).
#include "x11_probe.h"

#if KVJW_NO_MESA

namespace renderer_test {

bool X11SendKey(unsigned long, unsigned, bool) { return false; }
std::string X11WindowTitle(unsigned long) { return ""; }

} // namespace renderer_test

#else

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace renderer_test {

bool X11SendKey(unsigned long window, unsigned keycode, bool press)
{
	Display *display = XOpenDisplay(nullptr);
	if (!display)
		return false;
	XEvent event = {};
	event.xkey.type = press ? KeyPress : KeyRelease;
	event.xkey.display = display;
	event.xkey.window = window;
	event.xkey.root = DefaultRootWindow(display);
	event.xkey.keycode = keycode;
	event.xkey.same_screen = True;
	Status sent = XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, &event);
	XSync(display, False);
	XCloseDisplay(display);
	return sent != 0;
}

std::string X11WindowTitle(unsigned long window)
{
	Display *display = XOpenDisplay(nullptr);
	if (!display)
		return "";
	char *name = nullptr;
	std::string title;
	if (XFetchName(display, window, &name) && name) {
		title = name;
		XFree(name);
	}
	XCloseDisplay(display);
	return title;
}

} // namespace renderer_test

#endif
