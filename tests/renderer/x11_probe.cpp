// What a test asks of the X server directly, kept apart from the engine's
// headers (Xlib names two of its types as the platform's do).
#include "x11_probe.h"

#if KVJW_NO_MESA

namespace renderer_test {

bool X11SendKey(unsigned long, unsigned, bool) { return false; }
unsigned X11KeycodeOf(const char *) { return 0; }
std::string X11WindowTitle(unsigned long) { return ""; }
bool X11WindowImage(unsigned long, int, int, std::vector<unsigned char> *) { return false; }

} // namespace renderer_test

#else

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace renderer_test {

bool X11SendKey(unsigned long window, unsigned keycode, bool press)
{
	// Window ids are valid across the whole server, so a separate connection can name a window
	// that another one created.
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
	// A nonzero status says only that the event was encoded for sending, not that the window
	// received it.
	Status sent = XSendEvent(display, window, True, press ? KeyPressMask : KeyReleaseMask, &event);
	XSync(display, False);
	XCloseDisplay(display);
	return sent != 0;
}

unsigned X11KeycodeOf(const char *keysymName)
{
	Display *display = XOpenDisplay(nullptr);
	if (!display)
		return 0;
	KeySym sym = XStringToKeysym(keysymName);
	// A known symbol that no key carries gives 0 as well.
	unsigned code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
	XCloseDisplay(display);
	return code;
}

std::string X11WindowTitle(unsigned long window)
{
	Display *display = XOpenDisplay(nullptr);
	if (!display)
		return "";
	char *name = nullptr;
	std::string title;
	// Xlib allocates the name, so it is copied before being freed; an unset title and a failed
	// connection both return "".
	if (XFetchName(display, window, &name) && name) {
		title = name;
		XFree(name);
	}
	XCloseDisplay(display);
	return title;
}

// The position of a mask's lowest bit and the mask's top value there.
static void MaskShift(unsigned long mask, int *shift, unsigned long *top)
{
	*shift = 0;
	// For 0xff00 this gives shift 8 and top 255. A zero mask skips the loop, and its top becomes 1
	// so the later division is never by zero.
	while (mask && !(mask & 1)) {
		mask >>= 1;
		(*shift)++;
	}
	*top = mask ? mask : 1;
}

bool X11WindowImage(unsigned long window, int width, int height, std::vector<unsigned char> *rgb)
{
	Display *display = XOpenDisplay(nullptr);
	if (!display)
		return false;
	XSync(display, False);
	// The window must be viewable and the rectangle lie inside it, or the server answers with a
	// BadMatch error.
	XImage *image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
	if (!image) {
		XCloseDisplay(display);
		return false;
	}
	int shifts[3];
	unsigned long tops[3];
	MaskShift(image->red_mask, &shifts[0], &tops[0]);
	MaskShift(image->green_mask, &shifts[1], &tops[1]);
	MaskShift(image->blue_mask, &shifts[2], &tops[2]);
	// Sized only once an image exists, so failures leave the caller's buffer as it was.
	rgb->assign(size_t(width) * size_t(height) * 3, 0);
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			unsigned long pixel = XGetPixel(image, x, y);
			for (int c = 0; c < 3; c++) {
				unsigned long mask = c == 0 ? image->red_mask : c == 1 ? image->green_mask : image->blue_mask;
				// Channels of any width stretch to 0..255: with mask 0xf800, a value of 16 becomes
				// 16 * 255 / 31 = 131, and 31 becomes 255.
				unsigned long v = (pixel & mask) >> shifts[c];
				(*rgb)[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)] = (unsigned char)(v * 255 / tops[c]);
			}
		}
	XDestroyImage(image);
	XCloseDisplay(display);
	return true;
}

} // namespace renderer_test

#endif
