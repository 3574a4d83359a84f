// Stand-in for the platform's GL library, implemented on Mesa.
//
// A context is created from a tag list (the window's size, position, colour
// depth, windowed or full screen) and carries a table of GL operations; the
// renderer writes ordinary GL calls (glEnable, glClear, ...), which the
// macros below send through the current context, mini_CurrentContext. So
// no GL library is linked into the program: each back end fills the table
// from its own library, loaded at run time. That also keeps Mesa's two
// front doors apart (OSMesa's entry points know nothing of GLX contexts and
// GLVND's know nothing of OSMesa contexts).
//
// Back ends, chosen by name when the library is opened:
//   "osmesa"  off-screen rendering in memory (no display; tests and CI),
//   "x11"     a real window through GLX (needs DISPLAY; built when X11 is),
//   "null"    no drawing at all: every operation does nothing and answers
//             zero (for builds without Mesa, such as the cross build),
//   "auto"    x11 when a display answers, else osmesa, else null.
//
// Only what the engine uses is here; add a line to MINIGL_OPS for a new GL
// call and a constant below for a new enum.
#pragma once

#include <cstddef>
#include <cstdint>

struct Window;

// [SECTION] GL types and constants ---------------------------------------------

typedef unsigned int GLenum;
typedef unsigned char GLboolean;
typedef unsigned int GLbitfield;
typedef void GLvoid;
typedef signed char GLbyte;
typedef short GLshort;
typedef int GLint;
typedef int GLsizei;
typedef unsigned char GLubyte;
typedef unsigned short GLushort;
typedef unsigned int GLuint;
typedef float GLfloat;
typedef float GLclampf;
typedef double GLdouble;
typedef double GLclampd;

constexpr GLenum GL_NO_ERROR = 0;
constexpr GLboolean GL_FALSE = 0;
constexpr GLboolean GL_TRUE = 1;
constexpr GLenum GL_FRONT = 0x0404;
constexpr GLenum GL_BACK = 0x0405;
constexpr GLenum GL_FRONT_AND_BACK = 0x0408;
constexpr GLenum GL_CULL_FACE = 0x0B44;
constexpr GLenum GL_DEPTH_TEST = 0x0B71;
constexpr GLenum GL_BLEND = 0x0BE2;
constexpr GLenum GL_SCISSOR_TEST = 0x0C11;
constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
constexpr GLenum GL_MAX_TEXTURE_SIZE = 0x0D33;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_FLOAT = 0x1406;
constexpr GLenum GL_RGB = 0x1907;
constexpr GLenum GL_RGBA = 0x1908;
constexpr GLenum GL_FILL = 0x1B02;
constexpr GLenum GL_SMOOTH = 0x1D01;
constexpr GLenum GL_VENDOR = 0x1F00;
constexpr GLenum GL_RENDERER = 0x1F01;
constexpr GLenum GL_VERSION = 0x1F02;
constexpr GLenum GL_EXTENSIONS = 0x1F03;
constexpr GLenum GL_LEQUAL = 0x0203;
constexpr GLenum GL_MODULATE = 0x2100;
constexpr GLenum GL_TEXTURE_ENV_MODE = 0x2200;
constexpr GLenum GL_TEXTURE_ENV = 0x2300;
constexpr GLenum GL_NEAREST = 0x2600;
constexpr GLenum GL_LINEAR = 0x2601;
constexpr GLenum GL_NEAREST_MIPMAP_NEAREST = 0x2700;
constexpr GLenum GL_LINEAR_MIPMAP_NEAREST = 0x2701;
constexpr GLenum GL_NEAREST_MIPMAP_LINEAR = 0x2702;
constexpr GLenum GL_LINEAR_MIPMAP_LINEAR = 0x2703;
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr GLenum GL_VERTEX_ARRAY = 0x8074;
constexpr GLenum GL_TEXTURE0_ARB = 0x84C0;
constexpr GLenum GL_TEXTURE1_ARB = 0x84C1;
constexpr GLenum GL_MAX_TEXTURE_UNITS_ARB = 0x84E2;
constexpr GLbitfield GL_DEPTH_BUFFER_BIT = 0x00000100;
constexpr GLbitfield GL_STENCIL_BUFFER_BIT = 0x00000400;
constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x00004000;

// [SECTION] the operation table --------------------------------------------------

// MINIGL_OP(result, name, parameters, arguments): every GL call the engine
// makes. Optional ones (extensions) may be missing from a library.
#define MINIGL_OPS(MINIGL_OP)                                                                  \
	MINIGL_OP(GLenum, glGetError, (), ())                                                      \
	MINIGL_OP(const GLubyte *, glGetString, (GLenum name), (name))                            \
	MINIGL_OP(void, glGetIntegerv, (GLenum pname, GLint *params), (pname, params))            \
	MINIGL_OP(void, glEnable, (GLenum cap), (cap))                                             \
	MINIGL_OP(void, glDisable, (GLenum cap), (cap))                                            \
	MINIGL_OP(void, glEnableClientState, (GLenum array), (array))                              \
	MINIGL_OP(void, glDisableClientState, (GLenum array), (array))                             \
	MINIGL_OP(void, glClearColor, (GLclampf r, GLclampf g, GLclampf b, GLclampf a), (r, g, b, a)) \
	MINIGL_OP(void, glClearDepth, (GLclampd depth), (depth))                                   \
	MINIGL_OP(void, glClear, (GLbitfield mask), (mask))                                        \
	MINIGL_OP(void, glColor4f, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a))    \
	MINIGL_OP(void, glCullFace, (GLenum mode), (mode))                                         \
	MINIGL_OP(void, glShadeModel, (GLenum mode), (mode))                                       \
	MINIGL_OP(void, glDepthFunc, (GLenum func), (func))                                        \
	MINIGL_OP(void, glDepthMask, (GLboolean flag), (flag))                                     \
	MINIGL_OP(void, glPolygonMode, (GLenum face, GLenum mode), (face, mode))                   \
	MINIGL_OP(void, glTexEnvf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
	MINIGL_OP(void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
	MINIGL_OP(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))        \
	MINIGL_OP(void, glScissor, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))         \
	MINIGL_OP(void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, GLvoid *pixels), (x, y, w, h, format, type, pixels)) \
	MINIGL_OP(void, glFinish, (), ())                                                          \
	MINIGL_OP(void, glFlush, (), ())

#define MINIGL_OPTIONAL_OPS(MINIGL_OP)                                                         \
	MINIGL_OP(void, glActiveTextureARB, (GLenum texture), (texture))                          \
	MINIGL_OP(void, glClientActiveTextureARB, (GLenum texture), (texture))                    \
	MINIGL_OP(void, glMultiTexCoord2fARB, (GLenum target, GLfloat s, GLfloat t), (target, s, t)) \
	MINIGL_OP(void, glLockArraysEXT, (GLint first, GLsizei count), (first, count))            \
	MINIGL_OP(void, glUnlockArraysEXT, (), ())

#define MINIGL_MEMBER(result, name, params, args) result (*name) params;
struct MiniGLOperations {
	MINIGL_OPS(MINIGL_MEMBER)
	MINIGL_OPTIONAL_OPS(MINIGL_MEMBER)
};
#undef MINIGL_MEMBER

struct MiniGLBackEnd;

// One GL context and its window.
struct MiniGLContext {
	MiniGLOperations gl;
	const MiniGLBackEnd *backEnd;
	void *backEndData;
	Window *window;
	int width, height, left, top;
	int colorBits;
	bool windowed;
	uint32_t lockMode;
	int swapInterval;   // what enable sync asked for: 1 on, 0 off
	int grabbed;        // pointer focus held
	int swaps;          // buffers switched so far
};

extern MiniGLContext *mini_CurrentContext;

// [SECTION] the library -------------------------------------------------------------

// Context tags: the library's user-tag base plus a number.
constexpr uint32_t MGLCC_TagBase = 0x80000000u;
constexpr uint32_t MGLCC_Width = MGLCC_TagBase + 1;
constexpr uint32_t MGLCC_Height = MGLCC_TagBase + 2;
constexpr uint32_t MGLCC_Windowed = MGLCC_TagBase + 5;
constexpr uint32_t MGLCC_WindowLeft = MGLCC_TagBase + 19;
constexpr uint32_t MGLCC_WindowTop = MGLCC_TagBase + 20;
constexpr uint32_t MGLCC_PixelDepth = MGLCC_TagBase + 11;
constexpr uint32_t TAG_DONE = 0;

// Opens the library over back end `name` ("auto", "osmesa", "x11", "null");
// false when that back end cannot be loaded here. Closing drops it again.
bool MiniGL_OpenLibrary(const char *backEndName);
void MiniGL_CloseLibrary();
// Name of the back end the open library uses ("" while closed).
const char *MiniGL_BackEndName();
// Whether back end `name` could be opened on this machine (its library
// loads and, for x11, a display answers).
bool MiniGL_BackEndAvailable(const char *name);

// A context of the size and depth in the tag list (pairs, then TAG_DONE),
// current at once; none when the back end cannot make one.
MiniGLContext *mglCreateContextTags(const uint32_t *tags);
void mglDeleteContext(MiniGLContext *context);
void mglLockMode(MiniGLContext *context, uint32_t mode);
void mglEnableSync(MiniGLContext *context, int on);
Window *mglGetWindowHandle(MiniGLContext *context);
void mglUnlockDisplay(MiniGLContext *context);
// The buffer swap.
void mglSwitchDisplay(MiniGLContext *context);
void mglGrabFocus(MiniGLContext *context, int grab);

// For tests: the next `count` context creations fail, as a driver out of
// memory would.
void MiniGL_FailNextContexts(int count);

// [SECTION] GL calls through the current context ------------------------------------

#ifndef MINIGL_NO_MACROS
#define glGetError(...) (mini_CurrentContext->gl.glGetError(__VA_ARGS__))
#define glGetString(...) (mini_CurrentContext->gl.glGetString(__VA_ARGS__))
#define glGetIntegerv(...) (mini_CurrentContext->gl.glGetIntegerv(__VA_ARGS__))
#define glEnable(...) (mini_CurrentContext->gl.glEnable(__VA_ARGS__))
#define glDisable(...) (mini_CurrentContext->gl.glDisable(__VA_ARGS__))
#define glEnableClientState(...) (mini_CurrentContext->gl.glEnableClientState(__VA_ARGS__))
#define glDisableClientState(...) (mini_CurrentContext->gl.glDisableClientState(__VA_ARGS__))
#define glClearColor(...) (mini_CurrentContext->gl.glClearColor(__VA_ARGS__))
#define glClearDepth(...) (mini_CurrentContext->gl.glClearDepth(__VA_ARGS__))
#define glClear(...) (mini_CurrentContext->gl.glClear(__VA_ARGS__))
#define glColor4f(...) (mini_CurrentContext->gl.glColor4f(__VA_ARGS__))
#define glCullFace(...) (mini_CurrentContext->gl.glCullFace(__VA_ARGS__))
#define glShadeModel(...) (mini_CurrentContext->gl.glShadeModel(__VA_ARGS__))
#define glDepthFunc(...) (mini_CurrentContext->gl.glDepthFunc(__VA_ARGS__))
#define glDepthMask(...) (mini_CurrentContext->gl.glDepthMask(__VA_ARGS__))
#define glPolygonMode(...) (mini_CurrentContext->gl.glPolygonMode(__VA_ARGS__))
#define glTexEnvf(...) (mini_CurrentContext->gl.glTexEnvf(__VA_ARGS__))
#define glTexParameterf(...) (mini_CurrentContext->gl.glTexParameterf(__VA_ARGS__))
#define glViewport(...) (mini_CurrentContext->gl.glViewport(__VA_ARGS__))
#define glScissor(...) (mini_CurrentContext->gl.glScissor(__VA_ARGS__))
#define glReadPixels(...) (mini_CurrentContext->gl.glReadPixels(__VA_ARGS__))
#define glFinish(...) (mini_CurrentContext->gl.glFinish(__VA_ARGS__))
#define glFlush(...) (mini_CurrentContext->gl.glFlush(__VA_ARGS__))
#endif
