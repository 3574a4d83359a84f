// The GL library stand-in on Mesa: the library record, contexts from tag
// lists, and the headless back ends (OSMesa in memory, and null). The
// window back end lives in minigl_x11.cpp. Libraries are loaded at run time
// (dlopen), so the program links no GL library and the cross build, which
// has none, still builds: there "auto" finds the null back end.
#include "amiga/minigl_local.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <type_traits>

// Keeps one chosen back end behind a small table of functions and builds GL contexts on it.
// Opening the library picks the back end, context creation parses the tags, allocates the window
// and its message port and lets the back end fill the context's operation table, and the new
// context becomes the one that GL calls go through. The library must be open before a context is
// created. Each context remembers its own back end, so later swap, sync, grab and delete calls do
// not consult the library pointer.
MiniGLContext *mini_CurrentContext;

// Null while the library is closed; context creation then answers null.
static const MiniGLBackEnd *library;
static int failNextContexts;

// Looks up every operation even after one is missing, so the whole table is written either way.
// Only a missing required operation gives false; a missing optional one stays null in the table,
// so callers must test it before calling.
bool MiniGL_LoadOperations(MiniGLOperations *ops, MiniGLLookup lookup, void *data)
{
	bool complete = true;
#define LOAD_REQUIRED(result, name, params, args)                                 \
	ops->name = reinterpret_cast<result(*) params>(lookup(#name, data));        \
	if (!ops->name)                                                             \
		complete = false;
#define LOAD_OPTIONAL(result, name, params, args) \
	ops->name = reinterpret_cast<result(*) params>(lookup(#name, data));
	MINIGL_OPS(LOAD_REQUIRED)
	MINIGL_OPTIONAL_OPS(LOAD_OPTIONAL)
#undef LOAD_REQUIRED
#undef LOAD_OPTIONAL
	return complete;
}

// [SECTION] null back end: nothing drawn, every answer zero ----------------------

template <class F> struct NullOperation;
// Takes the result and parameter types apart from a table member's pointer type, so one template
// yields a matching function for each signature. R() is zero for numbers, null for pointers and
// nothing for void.
template <class R, class... A> struct NullOperation<R (*)(A...)> {
	static R op(A...) { return R(); }
};

static const GLubyte *NullGetString(GLenum name)
{
	switch (name) {
	case GL_VENDOR: return reinterpret_cast<const GLubyte *>("kvjw");
	case GL_RENDERER: return reinterpret_cast<const GLubyte *>("null (no GL library)");
	case GL_VERSION: return reinterpret_cast<const GLubyte *>("1.1");
	case GL_EXTENSIONS: return reinterpret_cast<const GLubyte *>("");
	default: return nullptr;
	}
}

// The generic null operation would leave *params unwritten, and the caller would read whatever was
// there before.
static void NullGetIntegerv(GLenum, GLint *params)
{
	if (params)
		*params = 0;
}

static bool NullOpen() { return true; }
static void NullClose() {}

static bool NullCreate(MiniGLContext *context)
{
	MiniGLOperations &ops = context->gl;
// Fills required and optional members alike, so no pointer is null with this back end. The special
// string and integer versions are assigned afterwards because this fill would overwrite them.
#define FILL_NULL(result, name, params, args) ops.name = &NullOperation<decltype(ops.name)>::op;
	MINIGL_OPS(FILL_NULL)
	MINIGL_OPTIONAL_OPS(FILL_NULL)
#undef FILL_NULL
	ops.glGetString = NullGetString;
	ops.glGetIntegerv = NullGetIntegerv;
	return true;
}

static void NullDestroy(MiniGLContext *) {}
static void NullSwap(MiniGLContext *) {}
static void NullSetSync(MiniGLContext *, int) {}
static void NullGrab(MiniGLContext *, int) {}

static const MiniGLBackEnd nullBackEnd = {
	"null", NullOpen, NullClose, NullCreate, NullDestroy, NullSwap, NullSetSync, NullGrab,
};

// [SECTION] OSMesa back end: a context drawing into memory ------------------------

typedef struct osmesa_context *OSMesaContext;
constexpr GLenum OSMESA_RGBA = GL_RGBA;

// The handle is set only after all four functions were found, so a non-null handle means the
// pointers can be called.
static struct {
	void *handle;
	OSMesaContext (*CreateContextExt)(GLenum format, GLint depthBits, GLint stencilBits, GLint accumBits, OSMesaContext sharelist);
	GLboolean (*MakeCurrent)(OSMesaContext context, void *buffer, GLenum type, GLsizei width, GLsizei height);
	void (*DestroyContext)(OSMesaContext context);
	void *(*GetProcAddress)(const char *name);
} osmesa;

// The pixel block is the context's colour buffer, four bytes a pixel, and must outlive the context
// that draws into it.
struct OSMesaWindow {
	OSMesaContext context;
	unsigned char *pixels;
};

static bool OSMesaOpen()
{
	if (osmesa.handle)
		return true;
	// RTLD_LOCAL keeps this library's GL symbols from resolving references in libraries loaded
	// later.
	void *handle = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
	if (!handle)
		handle = dlopen("libOSMesa.so", RTLD_NOW | RTLD_LOCAL);
	if (!handle)
		return false;
	osmesa.CreateContextExt = reinterpret_cast<decltype(osmesa.CreateContextExt)>(dlsym(handle, "OSMesaCreateContextExt"));
	osmesa.MakeCurrent = reinterpret_cast<decltype(osmesa.MakeCurrent)>(dlsym(handle, "OSMesaMakeCurrent"));
	osmesa.DestroyContext = reinterpret_cast<decltype(osmesa.DestroyContext)>(dlsym(handle, "OSMesaDestroyContext"));
	osmesa.GetProcAddress = reinterpret_cast<decltype(osmesa.GetProcAddress)>(dlsym(handle, "OSMesaGetProcAddress"));
	// A partly usable library counts as absent: the record is cleared so that a later open starts
	// afresh.
	if (!osmesa.CreateContextExt || !osmesa.MakeCurrent || !osmesa.DestroyContext || !osmesa.GetProcAddress) {
		dlclose(handle);
		osmesa = {};
		return false;
	}
	osmesa.handle = handle;
	return true;
}

// The library stays loaded once it was: unloading Mesa and loading it
// again in one process is not something it promises to survive.
static void OSMesaClose() {}

// Exported symbols come first; GetProcAddress is asked only for names the library does not export.
static void *OSMesaLookup(const char *name, void *)
{
	void *f = dlsym(osmesa.handle, name);
	return f ? f : osmesa.GetProcAddress(name);
}

static bool OSMesaCreate(MiniGLContext *context)
{
	OSMesaWindow *w = static_cast<OSMesaWindow *>(calloc(1, sizeof(OSMesaWindow)));
	if (!w)
		return false;
	// For example, 640 x 480 takes 1,228,800 bytes; the largest size context creation accepts,
	// 16384 x 16384, takes 1 GiB.
	w->pixels = static_cast<unsigned char *>(calloc(size_t(context->width) * size_t(context->height), 4));
	w->context = osmesa.CreateContextExt(OSMESA_RGBA, 16, 8, 0, nullptr);
	// The order matters: MakeCurrent runs only when both the buffer and the context exist. On any
	// failure everything is released here and backEndData stays unset.
	if (!w->pixels || !w->context
		|| !osmesa.MakeCurrent(w->context, w->pixels, GL_UNSIGNED_BYTE, context->width, context->height)
		|| !MiniGL_LoadOperations(&context->gl, OSMesaLookup, nullptr)) {
		if (w->context)
			osmesa.DestroyContext(w->context);
		free(w->pixels);
		free(w);
		return false;
	}
	context->backEndData = w;
	return true;
}

static void OSMesaDestroy(MiniGLContext *context)
{
	OSMesaWindow *w = static_cast<OSMesaWindow *>(context->backEndData);
	if (!w)
		return;
	// The context goes before its pixels, since it still refers to them.
	osmesa.DestroyContext(w->context);
	free(w->pixels);
	free(w);
	context->backEndData = nullptr;
}

// There is no second buffer to switch to; the flush pushes pending drawing into the memory block.
static void OSMesaSwap(MiniGLContext *context) { context->gl.glFlush(); }
static void OSMesaSetSync(MiniGLContext *, int) {}
static void OSMesaGrab(MiniGLContext *, int) {}

static const MiniGLBackEnd osmesaBackEnd = {
	"osmesa", OSMesaOpen, OSMesaClose, OSMesaCreate, OSMesaDestroy, OSMesaSwap, OSMesaSetSync, OSMesaGrab,
};

// [SECTION] the library -------------------------------------------------------------

static const MiniGLBackEnd *FindBackEnd(const char *name)
{
	if (!strcmp(name, "null"))
		return &nullBackEnd;
	if (!strcmp(name, "osmesa"))
		return &osmesaBackEnd;
	// The pointer is passed on as it is; callers treat null like an unknown name. "auto" is not
	// resolved here but in MiniGL_OpenLibrary.
	if (!strcmp(name, "x11"))
		return mini_X11BackEnd;
	return nullptr;
}

// Closes the open back end first, so a failed open leaves the library closed rather than on the
// previous one. A null name therefore just closes.
bool MiniGL_OpenLibrary(const char *backEndName)
{
	MiniGL_CloseLibrary();
	if (!backEndName)
		return false;
	// Each attempt calls this function again with a concrete name. The null back end opens
	// unconditionally, so "auto" ends in success; an empty DISPLAY counts as no display.
	if (!strcmp(backEndName, "auto")) {
		const char *display = getenv("DISPLAY");
		if (display && display[0] && MiniGL_OpenLibrary("x11"))
			return true;
		if (MiniGL_OpenLibrary("osmesa"))
			return true;
		return MiniGL_OpenLibrary("null");
	}
	const MiniGLBackEnd *backEnd = FindBackEnd(backEndName);
	if (!backEnd || !backEnd->open())
		return false;
	library = backEnd;
	return true;
}

void MiniGL_CloseLibrary()
{
	if (library)
		library->close();
	library = nullptr;
}

const char *MiniGL_BackEndName() { return library ? library->name : ""; }

bool MiniGL_BackEndAvailable(const char *name)
{
	const MiniGLBackEnd *backEnd = FindBackEnd(name);
	if (!backEnd || !backEnd->open())
		return false;
	// The probe closes what it opened, but must not close the back end the library is using.
	if (backEnd != library)
		backEnd->close();
	return true;
}

// The count replaces any failures still pending, so 0 cancels them.
void MiniGL_FailNextContexts(int count) { failNextContexts = count; }

MiniGLContext *mglCreateContextTags(const uint32_t *tags)
{
	if (!library)
		return nullptr;
	if (failNextContexts > 0) {
		failNextContexts--;
		return nullptr;
	}
	MiniGLContext *context = static_cast<MiniGLContext *>(calloc(1, sizeof(MiniGLContext)));
	if (!context)
		return nullptr;
	// Defaults for tags left out. Width and height stay 0 from calloc, so a list lacking either is
	// refused below.
	context->colorBits = 24;
	context->windowed = true;
	// Steps over tag and value pairs: {MGLCC_Width, 640, MGLCC_Height, 480, TAG_DONE} is read in
	// two rounds. Unknown tags are skipped with their value, and a null list acts as an empty one.
	for (const uint32_t *tag = tags; tag && *tag != TAG_DONE; tag += 2) {
		// The signed conversion lets a window position be negative.
		int32_t value = int32_t(tag[1]);
		switch (tag[0]) {
		case MGLCC_Width: context->width = value; break;
		case MGLCC_Height: context->height = value; break;
		case MGLCC_Windowed: context->windowed = value != 0; break;
		case MGLCC_WindowLeft: context->left = value; break;
		case MGLCC_WindowTop: context->top = value; break;
		case MGLCC_PixelDepth: context->colorBits = value; break;
		default: break;
		}
	}
	context->backEnd = library;
	context->window = static_cast<Window *>(calloc(1, sizeof(Window)));
	if (context->window)
		context->window->UserPort = static_cast<MsgPort *>(calloc(1, sizeof(MsgPort)));
	// Size and allocations are tested before create, so the back end gets a valid size, a window
	// and a port.
	if (context->width <= 0 || context->height <= 0 || context->width > 16384 || context->height > 16384
		|| !context->window || !context->window->UserPort || !library->create(context)) {
		if (context->window)
			free(context->window->UserPort);
		free(context->window);
		free(context);
		return nullptr;
	}
	mini_CurrentContext = context;
	return context;
}

void mglDeleteContext(MiniGLContext *context)
{
	if (!context)
		return;
	// The back end goes first, while the window and port still exist.
	context->backEnd->destroy(context);
	// No other context takes over, so GL calls through the macros must wait until another is
	// created.
	if (mini_CurrentContext == context)
		mini_CurrentContext = nullptr;
	free(context->window->UserPort);
	free(context->window);
	free(context);
}

void mglLockMode(MiniGLContext *context, uint32_t mode)
{
	if (context)
		context->lockMode = mode;
}

void mglEnableSync(MiniGLContext *context, int on)
{
	if (!context)
		return;
	// Any non-zero request is stored as 1.
	context->swapInterval = on ? 1 : 0;
	context->backEnd->setSync(context, context->swapInterval);
}

Window *mglGetWindowHandle(MiniGLContext *context) { return context ? context->window : nullptr; }

void mglUnlockDisplay(MiniGLContext *) {}

void mglSwitchDisplay(MiniGLContext *context)
{
	if (!context)
		return;
	context->backEnd->swap(context);
	context->swaps++;
}

void mglGrabFocus(MiniGLContext *context, int grab)
{
	if (!context)
		return;
	context->grabbed = grab ? 1 : 0;
	context->backEnd->grab(context, context->grabbed);
}
