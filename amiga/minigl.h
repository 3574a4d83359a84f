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
constexpr GLenum GL_TRIANGLES = 0x0004;
constexpr GLenum GL_QUADS = 0x0007;
constexpr GLenum GL_LINES = 0x0001;
constexpr GLenum GL_TRIANGLE_STRIP = 0x0005;
constexpr GLenum GL_POLYGON_OFFSET_FILL = 0x8037;
constexpr GLenum GL_POLYGON = 0x0009;
constexpr GLenum GL_ADD = 0x0104;
constexpr GLenum GL_LESS = 0x0201;
constexpr GLenum GL_EQUAL = 0x0202;
constexpr GLenum GL_GREATER = 0x0204;
constexpr GLenum GL_NOTEQUAL = 0x0205;
constexpr GLenum GL_GEQUAL = 0x0206;
constexpr GLenum GL_ALWAYS = 0x0207;
constexpr GLenum GL_ZERO = 0;
constexpr GLenum GL_ONE = 1;
constexpr GLenum GL_SRC_COLOR = 0x0300;
constexpr GLenum GL_ONE_MINUS_SRC_COLOR = 0x0301;
constexpr GLenum GL_SRC_ALPHA = 0x0302;
constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr GLenum GL_DST_ALPHA = 0x0304;
constexpr GLenum GL_ONE_MINUS_DST_ALPHA = 0x0305;
constexpr GLenum GL_DST_COLOR = 0x0306;
constexpr GLenum GL_ONE_MINUS_DST_COLOR = 0x0307;
constexpr GLenum GL_SRC_ALPHA_SATURATE = 0x0308;
constexpr GLenum GL_BACK_LEFT = 0x0402;
constexpr GLenum GL_BACK_RIGHT = 0x0403;
constexpr GLenum GL_INVALID_ENUM = 0x0500;
constexpr GLenum GL_INVALID_VALUE = 0x0501;
constexpr GLenum GL_INVALID_OPERATION = 0x0502;
constexpr GLenum GL_STACK_OVERFLOW = 0x0503;
constexpr GLenum GL_STACK_UNDERFLOW = 0x0504;
constexpr GLenum GL_OUT_OF_MEMORY = 0x0505;
constexpr GLenum GL_STENCIL_TEST = 0x0B90;
constexpr GLenum GL_COLOR_WRITEMASK = 0x0C23;
constexpr GLenum GL_STENCIL_BITS = 0x0D57;
constexpr GLenum GL_ALPHA_TEST = 0x0BC0;
constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
constexpr GLenum GL_UNSIGNED_INT = 0x1405;
constexpr GLenum GL_MODELVIEW = 0x1700;
constexpr GLenum GL_PROJECTION = 0x1701;
constexpr GLenum GL_STENCIL_INDEX = 0x1901;
constexpr GLenum GL_DEPTH_COMPONENT = 0x1902;
constexpr GLenum GL_LINE = 0x1B01;
constexpr GLenum GL_KEEP = 0x1E00;
constexpr GLenum GL_REPLACE = 0x1E01;
constexpr GLenum GL_INCR = 0x1E02;
constexpr GLenum GL_DECR = 0x1E03;
constexpr GLenum GL_DECAL = 0x2101;
constexpr GLenum GL_REPEAT = 0x2901;
constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
constexpr GLenum GL_CLIP_PLANE0 = 0x3000;
constexpr GLenum GL_RGB8 = 0x8051;
constexpr GLenum GL_COLOR_ARRAY = 0x8076;
constexpr GLenum GL_TEXTURE_COORD_ARRAY = 0x8078;
constexpr GLenum GL_CLAMP_TO_EDGE = 0x812F;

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
	MINIGL_OP(void, glFlush, (), ())                                                           \
	MINIGL_OP(void, glBindTexture, (GLenum target, GLuint texture), (target, texture))         \
	MINIGL_OP(void, glDeleteTextures, (GLsizei n, const GLuint *textures), (n, textures))      \
	MINIGL_OP(void, glTexImage2D, (GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border, GLenum format, GLenum type, const GLvoid *pixels), (target, level, internalFormat, w, h, border, format, type, pixels)) \
	MINIGL_OP(void, glTexSubImage2D, (GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, const GLvoid *pixels), (target, level, x, y, w, h, format, type, pixels)) \
	MINIGL_OP(void, glPixelStorei, (GLenum pname, GLint param), (pname, param))                \
	MINIGL_OP(void, glBlendFunc, (GLenum src, GLenum dst), (src, dst))                         \
	MINIGL_OP(void, glAlphaFunc, (GLenum func, GLclampf ref), (func, ref))                     \
	MINIGL_OP(void, glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a)) \
	MINIGL_OP(void, glDrawBuffer, (GLenum mode), (mode))                                       \
	MINIGL_OP(void, glDepthRange, (GLclampd zNear, GLclampd zFar), (zNear, zFar))              \
	MINIGL_OP(void, glClipPlane, (GLenum plane, const GLdouble *equation), (plane, equation))  \
	MINIGL_OP(void, glStencilMask, (GLuint mask), (mask))                                      \
	MINIGL_OP(void, glClearStencil, (GLint s), (s))                                            \
	MINIGL_OP(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask), (func, ref, mask))   \
	MINIGL_OP(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass), (fail, zfail, zpass)) \
	MINIGL_OP(void, glMatrixMode, (GLenum mode), (mode))                                       \
	MINIGL_OP(void, glLoadIdentity, (), ())                                                    \
	MINIGL_OP(void, glLoadMatrixf, (const GLfloat *m), (m))                                    \
	MINIGL_OP(void, glOrtho, (GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f), (l, r, b, t, n, f)) \
	MINIGL_OP(void, glBegin, (GLenum mode), (mode))                                            \
	MINIGL_OP(void, glEnd, (), ())                                                             \
	MINIGL_OP(void, glVertex2f, (GLfloat x, GLfloat y), (x, y))                                \
	MINIGL_OP(void, glVertex3fv, (const GLfloat *v), (v))                                      \
	MINIGL_OP(void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t))                              \
	MINIGL_OP(void, glColor3f, (GLfloat r, GLfloat g, GLfloat b), (r, g, b))                   \
	MINIGL_OP(void, glArrayElement, (GLint i), (i))                                            \
	MINIGL_OP(void, glPolygonOffset, (GLfloat factor, GLfloat units), (factor, units))         \
	MINIGL_OP(void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *p), (size, type, stride, p)) \
	MINIGL_OP(void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *p), (size, type, stride, p)) \
	MINIGL_OP(void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *p), (size, type, stride, p)) \
	MINIGL_OP(void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const GLvoid *indices), (mode, count, type, indices)) \
	MINIGL_OP(void, glLineWidth, (GLfloat width), (width))                                     \
	MINIGL_OP(void, glPushMatrix, (), ())                                                      \
	MINIGL_OP(void, glPopMatrix, (), ())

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
#define glBindTexture(...) (mini_CurrentContext->gl.glBindTexture(__VA_ARGS__))
#define glDeleteTextures(...) (mini_CurrentContext->gl.glDeleteTextures(__VA_ARGS__))
#define glTexImage2D(...) (mini_CurrentContext->gl.glTexImage2D(__VA_ARGS__))
#define glTexSubImage2D(...) (mini_CurrentContext->gl.glTexSubImage2D(__VA_ARGS__))
#define glPixelStorei(...) (mini_CurrentContext->gl.glPixelStorei(__VA_ARGS__))
#define glBlendFunc(...) (mini_CurrentContext->gl.glBlendFunc(__VA_ARGS__))
#define glAlphaFunc(...) (mini_CurrentContext->gl.glAlphaFunc(__VA_ARGS__))
#define glColorMask(...) (mini_CurrentContext->gl.glColorMask(__VA_ARGS__))
#define glDrawBuffer(...) (mini_CurrentContext->gl.glDrawBuffer(__VA_ARGS__))
#define glDepthRange(...) (mini_CurrentContext->gl.glDepthRange(__VA_ARGS__))
#define glClipPlane(...) (mini_CurrentContext->gl.glClipPlane(__VA_ARGS__))
#define glStencilMask(...) (mini_CurrentContext->gl.glStencilMask(__VA_ARGS__))
#define glClearStencil(...) (mini_CurrentContext->gl.glClearStencil(__VA_ARGS__))
#define glStencilFunc(...) (mini_CurrentContext->gl.glStencilFunc(__VA_ARGS__))
#define glStencilOp(...) (mini_CurrentContext->gl.glStencilOp(__VA_ARGS__))
#define glMatrixMode(...) (mini_CurrentContext->gl.glMatrixMode(__VA_ARGS__))
#define glLoadIdentity(...) (mini_CurrentContext->gl.glLoadIdentity(__VA_ARGS__))
#define glLoadMatrixf(...) (mini_CurrentContext->gl.glLoadMatrixf(__VA_ARGS__))
#define glOrtho(...) (mini_CurrentContext->gl.glOrtho(__VA_ARGS__))
#define glBegin(...) (mini_CurrentContext->gl.glBegin(__VA_ARGS__))
#define glEnd(...) (mini_CurrentContext->gl.glEnd(__VA_ARGS__))
#define glVertex2f(...) (mini_CurrentContext->gl.glVertex2f(__VA_ARGS__))
#define glVertex3fv(...) (mini_CurrentContext->gl.glVertex3fv(__VA_ARGS__))
#define glTexCoord2f(...) (mini_CurrentContext->gl.glTexCoord2f(__VA_ARGS__))
#define glColor3f(...) (mini_CurrentContext->gl.glColor3f(__VA_ARGS__))
#define glArrayElement(...) (mini_CurrentContext->gl.glArrayElement(__VA_ARGS__))
#define glPolygonOffset(...) (mini_CurrentContext->gl.glPolygonOffset(__VA_ARGS__))
#define glVertexPointer(...) (mini_CurrentContext->gl.glVertexPointer(__VA_ARGS__))
#define glTexCoordPointer(...) (mini_CurrentContext->gl.glTexCoordPointer(__VA_ARGS__))
#define glColorPointer(...) (mini_CurrentContext->gl.glColorPointer(__VA_ARGS__))
#define glDrawElements(...) (mini_CurrentContext->gl.glDrawElements(__VA_ARGS__))
#define glLineWidth(...) (mini_CurrentContext->gl.glLineWidth(__VA_ARGS__))
#define glPushMatrix(...) (mini_CurrentContext->gl.glPushMatrix(__VA_ARGS__))
#define glPopMatrix(...) (mini_CurrentContext->gl.glPopMatrix(__VA_ARGS__))
#endif
