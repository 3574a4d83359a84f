// The X user stand-in of the window tests (x11_input.h).
#include "client/x11_input.h"

#if KVJW_NO_MESA

namespace client_test {
// Stubs for a build without Mesa: they need no X headers or libraries, and each query or action
// reports failure (false, or 0 for a window), so callers link unchanged.
bool X11InputOpen() { return false; }
void X11InputClose() {}
unsigned long X11FindWindow(const std::string &, int) { return 0; }
bool X11ProcessWindow(int, int, X11WindowFacts *) { return false; }
bool X11Focus(unsigned long) { return false; }
bool X11Unfocus() { return false; }
bool X11Key(const std::string &, bool) { return false; }
bool X11Type(const std::string &) { return false; }
bool X11Wheel(bool) { return false; }
bool X11Pointer(unsigned long, int, int) { return false; }
bool X11PointerGrabbedElsewhere(unsigned long) { return false; }
bool X11WindowImage(unsigned long, int, int, std::vector<unsigned char> *) { return false; }
} // namespace client_test

#else

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <thread>

namespace client_test {

namespace {

// The connection shared by the focus, key, pointer, grab and title calls. It is null until
// X11InputOpen succeeds and again after X11InputClose, so those calls belong between the two.
Display *display;
int (*fakeKey)(Display *, unsigned, Bool, unsigned long);
int (*fakeButton)(Display *, unsigned, Bool, unsigned long);
int (*fakeMotion)(Display *, int, int, int, unsigned long);

// A window without a name never matches; an empty prefix matches every named one.
bool TitleStarts(Window w, const std::string &prefix)
{
	char *name = nullptr;
	bool match = false;
	if (XFetchName(display, w, &name) && name) {
		match = strncmp(name, prefix.c_str(), prefix.size()) == 0;
		XFree(name);
	}
	return match;
}

void Settle()
{
	// XSync returns once the server has handled our requests, but the engine still has to read the
	// resulting events in its own time, hence the pause. False keeps our own queued events.
	XSync(display, False);
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

} // namespace

bool X11InputOpen()
{
	// The library is never unloaded, so its pointers outlive X11InputClose and a later open only
	// has to connect again.
	if (!fakeKey) {
		void *xtst = dlopen("libXtst.so.6", RTLD_NOW);
		if (!xtst)
			return false;
		fakeKey = reinterpret_cast<decltype(fakeKey)>(dlsym(xtst, "XTestFakeKeyEvent"));
		fakeButton = reinterpret_cast<decltype(fakeButton)>(dlsym(xtst, "XTestFakeButtonEvent"));
		fakeMotion = reinterpret_cast<decltype(fakeMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
		if (!fakeKey || !fakeButton || !fakeMotion)
			return false;
	}
	if (!display)
		display = XOpenDisplay(nullptr);
	return display != nullptr;
}

void X11InputClose()
{
	if (display)
		XCloseDisplay(display);
	display = nullptr;
}

unsigned long X11FindWindow(const std::string &prefix, int timeoutMs)
{
	// The count adds up the sleeps alone, so the real wait can run longer. A timeout of 0 still
	// gives one look.
	for (int waited = 0; waited <= timeoutMs; waited += 50) {
		Window root, parent, *children = nullptr;
		unsigned count = 0;
		Window found = 0;
		if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
			// The server lists children from the bottom of the stack up, so the lowest matching
			// window wins.
			for (unsigned i = 0; i < count && !found; i++) {
				XWindowAttributes a;
				if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable
					&& TitleStarts(children[i], prefix))
					found = children[i];
			}
			if (children)
				XFree(children);
		}
		if (found)
			return found;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return 0;
}

bool X11ProcessWindow(int pid, int timeoutMs, X11WindowFacts *facts)
{
	Display *own = XOpenDisplay(nullptr);
	if (!own)
		return false;
	Atom pidAtom = XInternAtom(own, "_NET_WM_PID", False);
	Window found = 0;
	for (int waited = 0; waited <= timeoutMs && !found; waited += 50) {
		Window root, parent, *children = nullptr;
		unsigned count = 0;
		if (XQueryTree(own, DefaultRootWindow(own), &root, &parent, &children, &count)) {
			for (unsigned i = 0; i < count && !found; i++) {
				Atom type;
				int format;
				unsigned long items = 0, after;
				unsigned char *data = nullptr;
				XWindowAttributes a;
				// Xlib hands over format 32 items as longs, even where a long has 64 bits, which
				// is why the data is read as unsigned long. The type and count checks keep a
				// missing or odd property from being read.
				if (XGetWindowProperty(own, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
						&after, &data) == Success && data && items == 1 && format == 32
					&& int(*reinterpret_cast<unsigned long *>(data)) == pid
					&& XGetWindowAttributes(own, children[i], &a) && a.map_state == IsViewable)
					found = children[i];
				if (data)
					XFree(data);
			}
			if (children)
				XFree(children);
		}
		if (!found)
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	// When nothing was found, the caller's facts stay as they were.
	if (found) {
		XWindowAttributes a;
		XGetWindowAttributes(own, found, &a);
		facts->width = a.width;
		facts->height = a.height;
		facts->overrideRedirect = a.override_redirect;
		facts->screenWidth = DisplayWidth(own, DefaultScreen(own));
		facts->screenHeight = DisplayHeight(own, DefaultScreen(own));
		char *name = nullptr;
		if (XFetchName(own, found, &name) && name) {
			facts->title = name;
			XFree(name);
		}
		XClassHint hint = {};
		if (XGetClassHint(own, found, &hint)) {
			facts->instance = hint.res_name ? hint.res_name : "";
			facts->className = hint.res_class ? hint.res_class : "";
			XFree(hint.res_name);
			XFree(hint.res_class);
		}
	}
	XCloseDisplay(own);
	return found != 0;
}

bool X11Focus(unsigned long window)
{
	XWindowAttributes a;
	if (!XGetWindowAttributes(display, window, &a))
		return false;
	// Coordinates are relative to the window, so a 400 by 300 one gets the pointer at (200, 150).
	XWarpPointer(display, None, window, 0, 0, 0, 0, a.width / 2, a.height / 2);
	XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
	Settle();
	return true;
}

bool X11Unfocus()
{
	// With the focus on None the server drops key presses until a new focus is set, so X11Focus
	// must come before more typing.
	XSetInputFocus(display, None, RevertToNone, CurrentTime);
	Settle();
	return true;
}

bool X11Key(const std::string &keysym, bool press)
{
	KeySym sym = XStringToKeysym(keysym.c_str());
	// An unknown name, or a symbol that no key of the current layout carries, yields code 0 and
	// nothing is sent.
	KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
	if (!code)
		return false;
	fakeKey(display, code, press ? True : False, 0);
	Settle();
	return true;
}

bool X11Type(const std::string &text)
{
	for (char c : text) {
		// Letters and digits are their own symbol names; blank and slash need theirs spelled out.
		// No shift is held, so an upper-case letter presses the same key as its lower-case one.
		// Other punctuation fails here, after the characters before it have already been typed.
		// Each character settles twice, at least 60 ms.
		std::string name = c == ' ' ? "space" : c == '/' ? "slash" : std::string(1, c);
		if (!X11Key(name, true) || !X11Key(name, false))
			return false;
	}
	return true;
}

bool X11Wheel(bool up)
{
	unsigned button = up ? 4 : 5;
	// X reports a wheel step as a button pressed and released, so both halves are sent before
	// settling.
	fakeButton(display, button, True, 0);
	fakeButton(display, button, False, 0);
	Settle();
	return true;
}

bool X11Pointer(unsigned long window, int x, int y)
{
	int rootX, rootY;
	Window child;
	// XTest motion takes screen coordinates, so the window's position is added first.
	if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child))
		return false;
	fakeMotion(display, DefaultScreen(display), rootX, rootY, 0);
	Settle();
	return true;
}

bool X11PointerGrabbedElsewhere(unsigned long window)
{
	int status = XGrabPointer(display, window, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
		CurrentTime);
	// Only AlreadyGrabbed counts as held elsewhere; another refusal, such as a window that isn't
	// viewable, gives false. The sync makes sure our release has reached the server before the
	// caller goes on.
	if (status == GrabSuccess)
		XUngrabPointer(display, CurrentTime);
	XSync(display, False);
	return status == AlreadyGrabbed;
}

bool X11WindowImage(unsigned long window, int width, int height, std::vector<unsigned char> *rgb)
{
	Display *own = XOpenDisplay(nullptr);
	if (!own)
		return false;
	XSync(own, False);
	XImage *image = XGetImage(own, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
	if (!image) {
		XCloseDisplay(own);
		return false;
	}
	rgb->resize(size_t(width) * size_t(height) * 3);
	// the visual's masks say where each channel sits in a pixel
	auto channel = [](unsigned long pixel, unsigned long mask) {
		// A visual without channel masks gives black; the loop below would never end on a zero
		// mask.
		if (!mask)
			return 0u;
		int shift = 0;
		while (!(mask & 1)) {
			mask >>= 1;
			shift++;
		}
		// By now the mask is shifted down to the channel's largest value, which scales to 255.
		// With mask 0xF800 the shift is 11 and the mask 31, so a channel value of 16 becomes 16 *
		// 255 / 31 = 131.
		return unsigned(((pixel >> shift) & mask) * 255 / mask);
	};
	for (int y = 0; y < height; y++)
		for (int x = 0; x < width; x++) {
			unsigned long pixel = XGetPixel(image, x, y);
			// Rows are packed without padding: at width 400, pixel (2, 1) starts at byte (400 + 2)
			// * 3 = 1206.
			unsigned char *out = &(*rgb)[(size_t(y) * size_t(width) + size_t(x)) * 3];
			out[0] = static_cast<unsigned char>(channel(pixel, image->red_mask));
			out[1] = static_cast<unsigned char>(channel(pixel, image->green_mask));
			out[2] = static_cast<unsigned char>(channel(pixel, image->blue_mask));
		}
	XDestroyImage(image);
	XCloseDisplay(own);
	return true;
}

} // namespace client_test

#endif
