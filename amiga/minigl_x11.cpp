// The GL library stand-in's window back end: an X11 window with a GLX
// context. libGLX is loaded at run time, so the program links no GL library
// (see amiga/minigl.h); Xlib is linked where the build found it. X events
// of the window become intuition input messages on the window's port, read
// when the input driver asks (no thread).
#if KVJW_HAVE_X11

// Xlib names two of its types as intuition does; inside this file the X
// ones carry an X in front.
#define Window XWindow
#define Screen XScreen
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/Xatom.h>
#undef Window
#undef Screen

#include "amiga/minigl_local.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

typedef struct __GLXcontextRec *GLXContext;
constexpr int GLX_RGBA = 4;
constexpr int GLX_DOUBLEBUFFER = 5;
constexpr int GLX_RED_SIZE = 8;
constexpr int GLX_GREEN_SIZE = 9;
constexpr int GLX_BLUE_SIZE = 10;
constexpr int GLX_DEPTH_SIZE = 12;
constexpr int GLX_STENCIL_SIZE = 13;

static struct {
	void *handle;
	XVisualInfo *(*ChooseVisual)(Display *display, int screen, int *attributes);
	GLXContext (*CreateContext)(Display *display, XVisualInfo *visual, GLXContext share, Bool direct);
	Bool (*MakeCurrent)(Display *display, XID drawable, GLXContext context);
	void (*DestroyContext)(Display *display, GLXContext context);
	void (*SwapBuffers)(Display *display, XID drawable);
	void *(*GetProcAddress)(const GLubyte *name);
} glx;

static Display *display;

struct X11Window {
	XWindow window;
	// In full screen the GL window sits in the middle of a black one that
	// covers the whole screen; windowed there is none.
	XWindow frame;
	GLXContext context;
	Colormap colormap;
	Cursor blankCursor;
	int grabbed;
	int lastX, lastY, moved;  // the pointer at the last motion event
	// Swap interval entry points of the context (either may be missing).
	int (*swapIntervalMESA)(unsigned interval);
	void (*swapIntervalEXT)(Display *display, XID drawable, int interval);
};

static bool X11Open()
{
	if (!glx.handle) {
		void *handle = dlopen("libGLX.so.0", RTLD_NOW | RTLD_LOCAL);
		if (!handle)
			handle = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
		if (!handle)
			return false;
		glx.ChooseVisual = reinterpret_cast<decltype(glx.ChooseVisual)>(dlsym(handle, "glXChooseVisual"));
		glx.CreateContext = reinterpret_cast<decltype(glx.CreateContext)>(dlsym(handle, "glXCreateContext"));
		glx.MakeCurrent = reinterpret_cast<decltype(glx.MakeCurrent)>(dlsym(handle, "glXMakeCurrent"));
		glx.DestroyContext = reinterpret_cast<decltype(glx.DestroyContext)>(dlsym(handle, "glXDestroyContext"));
		glx.SwapBuffers = reinterpret_cast<decltype(glx.SwapBuffers)>(dlsym(handle, "glXSwapBuffers"));
		glx.GetProcAddress = reinterpret_cast<decltype(glx.GetProcAddress)>(dlsym(handle, "glXGetProcAddressARB"));
		if (!glx.ChooseVisual || !glx.CreateContext || !glx.MakeCurrent || !glx.DestroyContext
			|| !glx.SwapBuffers || !glx.GetProcAddress) {
			dlclose(handle);
			glx = {};
			return false;
		}
		glx.handle = handle;
	}
	if (!display)
		display = XOpenDisplay(nullptr);
	if (!display)
		return false;
	IntuitionSetDesktopSize(DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
	return true;
}

// The display connection stays open once made, as the OSMesa library stays
// loaded: closing it unloads Mesa's driver, which is not made to be loaded
// again in one process (and leaves what it kept behind unaccounted for).
static void X11Close()
{
	IntuitionSetDesktopSize(0, 0);
}

static void *X11Lookup(const char *name, void *)
{
	return glx.GetProcAddress(reinterpret_cast<const GLubyte *>(name));
}

// The raw code of the key an X key event names (by its unshifted keysym,
// so any X keyboard map gives the positions the engine's table knows), or
// 0xFF for a key without one.
static uint16_t X11RawCode(XKeyEvent *key)
{
	KeySym sym = XLookupKeysym(key, 0);
	if (sym >= XK_a && sym <= XK_z) {
		static const uint8_t letters[26] = {0x20, 0x35, 0x33, 0x22, 0x12, 0x23, 0x24, 0x25, 0x17, 0x26, 0x27,
			0x28, 0x37, 0x36, 0x18, 0x19, 0x10, 0x13, 0x21, 0x14, 0x16, 0x34, 0x11, 0x32, 0x15, 0x31};
		return letters[sym - XK_a];
	}
	if (sym >= XK_1 && sym <= XK_9)
		return uint16_t(0x01 + (sym - XK_1));
	if (sym >= XK_F1 && sym <= XK_F10)
		return uint16_t(0x50 + (sym - XK_F1));
	static const struct {
		KeySym sym;
		uint8_t code;
	} others[] = {
		{XK_grave, 0x00}, {XK_0, 0x0A}, {XK_minus, 0x0B}, {XK_equal, 0x0C}, {XK_backslash, 0x0D},
		{XK_Insert, 0x0F}, {XK_bracketleft, 0x1A}, {XK_bracketright, 0x1B}, {XK_End, 0x1D},
		{XK_KP_Down, 0x1E}, {XK_Next, 0x1F}, {XK_semicolon, 0x29}, {XK_apostrophe, 0x2A},
		{XK_KP_Left, 0x2D}, {XK_KP_Begin, 0x2E}, {XK_KP_Right, 0x2F}, {XK_less, 0x30}, {XK_comma, 0x38},
		{XK_period, 0x39}, {XK_slash, 0x3A}, {XK_KP_Delete, 0x3C}, {XK_Home, 0x3D}, {XK_KP_Up, 0x3E},
		{XK_Prior, 0x3F}, {XK_space, 0x40}, {XK_BackSpace, 0x41}, {XK_Tab, 0x42}, {XK_KP_Enter, 0x43},
		{XK_Return, 0x44}, {XK_Escape, 0x45}, {XK_Delete, 0x46}, {XK_KP_Subtract, 0x4A}, {XK_Up, 0x4C},
		{XK_Down, 0x4D}, {XK_Right, 0x4E}, {XK_Left, 0x4F}, {XK_F11, 0x5F}, {XK_Shift_L, 0x60},
		{XK_Shift_R, 0x61}, {XK_Control_L, 0x63}, {XK_Control_R, 0x63}, {XK_Alt_L, 0x64},
		{XK_Alt_R, 0x65},
	};
	for (const auto &o : others)
		if (o.sym == sym)
			return o.code;
	return 0xFF;
}

// The qualifiers of an X modifier state.
static uint16_t X11Qualifier(unsigned state)
{
	uint16_t q = 0;
	if (state & ShiftMask)
		q |= IEQUALIFIER_LSHIFT;
	if (state & LockMask)
		q |= IEQUALIFIER_CAPSLOCK;
	if (state & ControlMask)
		q |= IEQUALIFIER_CONTROL;
	if (state & Mod1Mask)
		q |= IEQUALIFIER_LALT;
	return q;
}

// X events of the window as the input messages of the target: raw keys by
// key position with 0x80 for a release, buttons as their button codes,
// motion as the distance moved since the last event, wheel steps as
// extended mouse messages, and focus changes.
static void X11Pump(MsgPort *port, void *data)
{
	X11Window *w = static_cast<X11Window *>(data);
	if (!display)
		return;
	while (XPending(display)) {
		XEvent event;
		XNextEvent(display, &event);
		if (event.xany.window != w->window && (!w->frame || event.xany.window != w->frame))
			continue;
		IntuiMessage m = {};
		switch (event.type) {
		case KeyPress:
		case KeyRelease: {
			// An auto-repeating key sends a release right before each
			// repeated press; the target's keys only repeat presses.
			if (event.type == KeyRelease && XEventsQueued(display, QueuedAfterReading)) {
				XEvent next;
				XPeekEvent(display, &next);
				if (next.type == KeyPress && next.xkey.keycode == event.xkey.keycode
					&& next.xkey.time == event.xkey.time)
					continue;
			}
			uint16_t code = X11RawCode(&event.xkey);
			if (code == 0xFF)
				continue;
			m.Class = IDCMP_RAWKEY;
			m.Code = uint16_t(code | (event.type == KeyRelease ? IECODE_UP_PREFIX : 0));
			m.Qualifier = X11Qualifier(event.xkey.state);
			m.MouseX = int16_t(event.xkey.x);
			m.MouseY = int16_t(event.xkey.y);
			break;
		}
		case ButtonPress:
		case ButtonRelease: {
			unsigned b = event.xbutton.button;
			if (b == 4 || b == 5) {
				if (event.type == ButtonRelease)
					continue;
				m.Class = IDCMP_EXTENDEDMOUSE;
				m.Code = IMSGCODE_INTUIWHEELDATA;
				m.wheel.WheelY = int16_t(b == 4 ? -1 : 1);
				break;
			}
			uint16_t code = b == 1 ? IECODE_LBUTTON : b == 2 ? IECODE_MBUTTON : b == 3 ? IECODE_RBUTTON : 0;
			if (!code)
				continue;
			m.Class = IDCMP_MOUSEBUTTONS;
			m.Code = uint16_t(code | (event.type == ButtonRelease ? IECODE_UP_PREFIX : 0));
			m.MouseX = int16_t(event.xbutton.x);
			m.MouseY = int16_t(event.xbutton.y);
			break;
		}
		case MotionNotify: {
			int dx = event.xmotion.x - w->lastX, dy = event.xmotion.y - w->lastY;
			w->lastX = event.xmotion.x;
			w->lastY = event.xmotion.y;
			if (!w->moved) {
				w->moved = 1;
				continue;
			}
			m.Class = IDCMP_MOUSEMOVE;
			m.MouseX = int16_t(dx);
			m.MouseY = int16_t(dy);
			break;
		}
		case FocusIn: m.Class = IDCMP_ACTIVEWINDOW; break;
		case FocusOut: m.Class = IDCMP_INACTIVEWINDOW; break;
		default: continue;
		}
		PutMsg(port, &m);
	}
}

// The text of the clipboard selection (else the primary one), converted to
// a plain string by its owner; none when nobody owns one or the owner does
// not answer within half a second.
static XWindow clipboardWindow;

static char *X11ReadClipboard()
{
	if (!display || !clipboardWindow)
		return nullptr;
	Atom property = XInternAtom(display, "KVJW_CLIPBOARD", False);
	Atom selections[2] = {XInternAtom(display, "CLIPBOARD", False), XA_PRIMARY};
	for (Atom selection : selections) {
		if (XGetSelectionOwner(display, selection) == None)
			continue;
		XConvertSelection(display, selection, XA_STRING, property, clipboardWindow, CurrentTime);
		XFlush(display);
		XEvent event;
		bool answered = false;
		for (int waited = 0; waited < 500 && !answered; waited += 5) {
			if (XCheckTypedWindowEvent(display, clipboardWindow, SelectionNotify, &event))
				answered = true;
			else
				usleep(5000);
		}
		if (!answered || event.xselection.property == None)
			continue;
		Atom type;
		int format;
		unsigned long count, after;
		unsigned char *data = nullptr;
		if (XGetWindowProperty(display, clipboardWindow, property, 0, 65536, True, AnyPropertyType, &type, &format,
				&count, &after, &data) != Success || !data)
			continue;
		char *text = nullptr;
		if (format == 8) {
			text = static_cast<char *>(malloc(count + 1));
			if (text) {
				memcpy(text, data, count);
				text[count] = 0;
			}
		}
		XFree(data);
		if (text)
			return text;
	}
	return nullptr;
}

// The window the window manager sees: the frame in full screen.
static XWindow X11TopWindow(const X11Window *w)
{
	return w->frame ? w->frame : w->window;
}

static void X11Titles(Window *window)
{
	X11Window *w = static_cast<X11Window *>(window->backEndData);
	XStoreName(display, X11TopWindow(w), window->title);
	XSetIconName(display, X11TopWindow(w), window->screenTitle);
	XFlush(display);
}

static void X11Pointer(Window *window)
{
	X11Window *w = static_cast<X11Window *>(window->backEndData);
	if (!window->pointer) {
		XUndefineCursor(display, w->window);
	} else {
		if (!w->blankCursor) {
			static const char blank[8] = {};
			Pixmap bits = XCreateBitmapFromData(display, w->window, blank, 8, 8);
			XColor black = {};
			w->blankCursor = XCreatePixmapCursor(display, bits, bits, &black, &black, 0, 0);
			XFreePixmap(display, bits);
		}
		XDefineCursor(display, w->window, w->blankCursor);
	}
	XFlush(display);
}

static void X11GrabPointer(X11Window *w)
{
	XGrabPointer(display, w->window, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
		GrabModeAsync, GrabModeAsync, w->window, None, CurrentTime);
}

// A window manager or another program may have taken the grab away.
static void X11Regrab(Window *window)
{
	X11Window *w = static_cast<X11Window *>(window->backEndData);
	if (w->grabbed)
		X11GrabPointer(w);
}

static Bool IsMapNotify(Display *, XEvent *event, XPointer arg)
{
	return event->type == MapNotify && event->xmap.window == *reinterpret_cast<XWindow *>(arg);
}

static bool X11Create(MiniGLContext *context)
{
	int channel = context->colorBits == 16 ? 5 : 8;
	int attributes[] = {
		GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, channel, GLX_GREEN_SIZE, channel, GLX_BLUE_SIZE, channel,
		GLX_DEPTH_SIZE, 16, GLX_STENCIL_SIZE, 8, None,
	};
	XVisualInfo *visual = glx.ChooseVisual(display, DefaultScreen(display), attributes);
	if (!visual)
		return false;
	X11Window *w = static_cast<X11Window *>(calloc(1, sizeof(X11Window)));
	if (!w) {
		XFree(visual);
		return false;
	}
	XWindow root = RootWindow(display, visual->screen);
	XSetWindowAttributes swa = {};
	w->colormap = XCreateColormap(display, root, visual->visual, AllocNone);
	swa.colormap = w->colormap;
	swa.event_mask = StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask
		| PointerMotionMask | FocusChangeMask;
	XWindow parent = root;
	int x = context->left, y = context->top;
	if (!context->windowed) {
		// Full screen: a managed window as large as the screen, which a
		// window manager is asked to show full screen, and the mode's
		// picture in its middle.
		int screenWidth = DisplayWidth(display, visual->screen), screenHeight = DisplayHeight(display, visual->screen);
		XSetWindowAttributes fa = {};
		fa.background_pixel = BlackPixel(display, visual->screen);
		fa.event_mask = KeyPressMask | KeyReleaseMask | FocusChangeMask;
		w->frame = XCreateWindow(display, root, 0, 0, unsigned(screenWidth), unsigned(screenHeight), 0,
			CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &fa);
		Atom state = XInternAtom(display, "_NET_WM_STATE", False);
		Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
		XChangeProperty(display, w->frame, state, XA_ATOM, 32, PropModeReplace,
			reinterpret_cast<unsigned char *>(&fullscreen), 1);
		parent = w->frame;
		x = (screenWidth - context->width) / 2;
		y = (screenHeight - context->height) / 2;
	}
	w->window = XCreateWindow(display, parent, x, y, unsigned(context->width), unsigned(context->height), 0,
		visual->depth, InputOutput, visual->visual, CWColormap | CWEventMask, &swa);
	// Its class names the engine, so people and scripts can tell its
	// windows from others'.
	XClassHint *hint = XAllocClassHint();
	if (hint) {
		char name[] = "kvjw";
		hint->res_name = name;
		hint->res_class = name;
		XSetClassHint(display, X11TopWindow(w), hint);
		XFree(hint);
	}
	unsigned long pid = static_cast<unsigned long>(getpid());
	XChangeProperty(display, X11TopWindow(w), XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
		PropModeReplace, reinterpret_cast<unsigned char *>(&pid), 1);
	XMapWindow(display, w->window);
	if (w->frame)
		XMapWindow(display, w->frame);
	XEvent event;
	XIfEvent(display, &event, IsMapNotify, reinterpret_cast<XPointer>(&w->window));
	w->context = glx.CreateContext(display, visual, nullptr, True);
	XFree(visual);
	bool made = w->context && glx.MakeCurrent(display, w->window, w->context)
		&& MiniGL_LoadOperations(&context->gl, X11Lookup, nullptr)
		&& context->gl.glGetString(GL_RENDERER) != nullptr;
	if (!made) {
		if (w->context) {
			glx.MakeCurrent(display, None, nullptr);
			glx.DestroyContext(display, w->context);
		}
		XDestroyWindow(display, X11TopWindow(w));
		XFreeColormap(display, w->colormap);
		free(w);
		return false;
	}
	w->swapIntervalMESA = reinterpret_cast<decltype(w->swapIntervalMESA)>(X11Lookup("glXSwapIntervalMESA", nullptr));
	w->swapIntervalEXT = reinterpret_cast<decltype(w->swapIntervalEXT)>(X11Lookup("glXSwapIntervalEXT", nullptr));
	context->backEndData = w;
	Window *window = context->window;
	window->backEndData = w;
	window->systemId = w->window;
	window->onTitles = X11Titles;
	window->onPointer = X11Pointer;
	window->onRegrab = X11Regrab;
	window->UserPort->pump = X11Pump;
	window->UserPort->pumpData = w;
	clipboardWindow = w->window;
	IntuitionSetClipboardReader(X11ReadClipboard);
	return true;
}

static void X11Destroy(MiniGLContext *context)
{
	X11Window *w = static_cast<X11Window *>(context->backEndData);
	if (!w)
		return;
	glx.MakeCurrent(display, None, nullptr);
	glx.DestroyContext(display, w->context);
	if (clipboardWindow == w->window) {
		clipboardWindow = 0;
		IntuitionSetClipboardReader(nullptr);
	}
	if (w->grabbed)
		XUngrabPointer(display, CurrentTime);
	XDestroyWindow(display, X11TopWindow(w));
	if (w->blankCursor)
		XFreeCursor(display, w->blankCursor);
	XFreeColormap(display, w->colormap);
	XSync(display, False);
	free(w);
	context->backEndData = nullptr;
}

static void X11Swap(MiniGLContext *context)
{
	X11Window *w = static_cast<X11Window *>(context->backEndData);
	glx.SwapBuffers(display, w->window);
}

static void X11SetSync(MiniGLContext *context, int on)
{
	X11Window *w = static_cast<X11Window *>(context->backEndData);
	if (w->swapIntervalEXT)
		w->swapIntervalEXT(display, w->window, on);
	else if (w->swapIntervalMESA)
		w->swapIntervalMESA(unsigned(on));
}

static void X11Grab(MiniGLContext *context, int on)
{
	X11Window *w = static_cast<X11Window *>(context->backEndData);
	w->grabbed = on;
	if (on)
		X11GrabPointer(w);
	else
		XUngrabPointer(display, CurrentTime);
	XFlush(display);
}

static const MiniGLBackEnd x11BackEnd = {
	"x11", X11Open, X11Close, X11Create, X11Destroy, X11Swap, X11SetSync, X11Grab,
};
const MiniGLBackEnd *const mini_X11BackEnd = &x11BackEnd;

#else

#include "amiga/minigl_local.h"

const MiniGLBackEnd *const mini_X11BackEnd = nullptr;

#endif
