// The GL library stand-in's back ends (see amiga/minigl.h).
#pragma once

#define MINIGL_NO_MACROS
#include "amiga/minigl.h"

#include "amiga/amiga.h"

struct MiniGLBackEnd {
	const char *name;
	// Loads the back end's library (and display); false when it cannot.
	bool (*open)();
	void (*close)();
	// Makes the context's GL context and window, makes it current and fills
	// its operation table; false when it cannot.
	bool (*create)(MiniGLContext *context);
	void (*destroy)(MiniGLContext *context);
	void (*swap)(MiniGLContext *context);
	void (*setSync)(MiniGLContext *context, int on);
	void (*grab)(MiniGLContext *context, int on);
};

// Fills the table through lookup (a GL function by name); false when a
// required operation is missing. Optional ones may stay empty.
typedef void *(*MiniGLLookup)(const char *name, void *data);
bool MiniGL_LoadOperations(MiniGLOperations *ops, MiniGLLookup lookup, void *data);

// The window system back end, when built (none otherwise).
extern const MiniGLBackEnd *const mini_X11BackEnd;
