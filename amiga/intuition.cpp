// intuition on Linux: the desktop screen, window titles, pointer images and
// the message port of a window's input. The GL library stand-in
// (minigl.cpp) owns the windows themselves and hooks its window system in
// through the Window record; with no window system the calls only keep
// their state, which is what the headless back end shows.
#include "amiga/amiga.h"

#include <cstring>

static Screen workbench = {"Workbench", 1024, 768, 0, true};
static int desktopWidth, desktopHeight;
static char *(*clipboardReader)();

void IntuitionSetClipboardReader(char *(*reader)())
{
	clipboardReader = reader;
}

char *ReadClipboardText()
{
	return clipboardReader ? clipboardReader() : nullptr;
}

void IntuitionSetDesktopSize(int width, int height)
{
	desktopWidth = width;
	desktopHeight = height;
}

Screen *LockPubScreen(const char *name)
{
	if (!name || strcmp(name, workbench.name) != 0)
		return nullptr;
	workbench.Width = desktopWidth > 0 ? desktopWidth : 1024;
	workbench.Height = desktopHeight > 0 ? desktopHeight : 768;
	workbench.locks++;
	return &workbench;
}

void UnlockPubScreen(const char *, Screen *screen)
{
	if (screen && screen->locks > 0)
		screen->locks--;
}

bool CloseWorkBench()
{
	workbench.open = false;
	return true;
}

bool OpenWorkBench()
{
	workbench.open = true;
	return true;
}

void PutMsg(MsgPort *port, const IntuiMessage *message)
{
	if (!port || !message)
		return;
	if (port->count == MSGPORT_QUEUE) {
		port->head = (port->head + 1) % MSGPORT_QUEUE;
		port->count--;
		port->dropped++;
	}
	port->queue[(port->head + port->count) % MSGPORT_QUEUE] = *message;
	port->count++;
}

bool GetMsg(MsgPort *port, IntuiMessage *out)
{
	if (!port)
		return false;
	if (port->count == 0 && port->pump)
		port->pump(port, port->pumpData);
	if (port->count == 0)
		return false;
	*out = port->queue[port->head];
	out->IAddress = out->Class == IDCMP_EXTENDEDMOUSE ? &out->wheel : nullptr;
	port->head = (port->head + 1) % MSGPORT_QUEUE;
	port->count--;
	return true;
}

static void CopyTitle(char *dest, const char *src)
{
	strncpy(dest, src, sizeof(Window::title) - 1);
	dest[sizeof(Window::title) - 1] = '\0';
}

void SetWindowTitles(Window *window, const char *windowTitle, const char *screenTitle)
{
	if (!window)
		return;
	if (windowTitle)
		CopyTitle(window->title, windowTitle);
	if (screenTitle)
		CopyTitle(window->screenTitle, screenTitle);
	if (window->onTitles)
		window->onTitles(window);
}

void ModifyIDCMP(Window *window, uint32_t flags)
{
	if (window)
		window->idcmpFlags = flags;
}

void SetPointer(Window *window, const uint16_t *image, int height, int width, int, int)
{
	if (!window)
		return;
	window->pointer = image;
	window->pointerWidth = image ? width : 0;
	window->pointerHeight = image ? height : 0;
	if (window->onPointer)
		window->onPointer(window);
}

void SetWindowAttr(Window *window, uint32_t tag, uint32_t)
{
	if (!window || tag != WA_GrabFocus)
		return;
	window->regrabs++;
	if (window->onRegrab)
		window->onRegrab(window);
}
