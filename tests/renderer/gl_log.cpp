// The GL call log (gl_log.h). The table is used by name here, not through
// the call macros.
#define MINIGL_NO_MACROS 1
#include "gl_log.h"

#include <cstdarg>
#include <cstdio>

namespace renderer_test {

namespace {

// Tests read GL traffic by swapping entries of the current context's function table. StartGlLog
// copies the table here and installs the Log functions, which write the call as text and forward
// it through this copy, so the drawing still happens. StopGlLog puts the copy back.
MiniGLOperations saved;
// The context whose table is replaced, null while no log runs.
MiniGLContext *logged;
// Calls in order, each as name(arguments) and a space, such as "glDepthMask(1) ".
std::string log;
// One pending error code; 0 means none.
GLenum injected;
std::vector<TexUpload> uploads;

void Note(const char *name, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void Note(const char *name, const char *fmt, ...)
{
	// Longer argument text is cut to 255 characters by vsnprintf.
	char args[256];
	va_list list;
	va_start(list, fmt);
	vsnprintf(args, sizeof(args), fmt, list);
	va_end(list);
	log += name;
	log += "(";
	log += args;
	log += ") ";
}

GLenum LogGetError()
{
	// Cleared before it is returned, so a loop that reads errors until 0 still ends. A real GL
	// error stays queued for the next call.
	if (injected) {
		GLenum code = injected;
		injected = 0;
		return code;
	}
	return saved.glGetError();
}
void LogEnable(GLenum cap) { Note("glEnable", "%#x", cap); saved.glEnable(cap); }
void LogDisable(GLenum cap) { Note("glDisable", "%#x", cap); saved.glDisable(cap); }
void LogBlendFunc(GLenum s, GLenum d) { Note("glBlendFunc", "%#x,%#x", s, d); saved.glBlendFunc(s, d); }
void LogDepthMask(GLboolean flag) { Note("glDepthMask", "%d", flag); saved.glDepthMask(flag); }
void LogPolygonMode(GLenum face, GLenum mode) { Note("glPolygonMode", "%#x,%#x", face, mode); saved.glPolygonMode(face, mode); }
void LogDepthFunc(GLenum func) { Note("glDepthFunc", "%#x", func); saved.glDepthFunc(func); }
void LogAlphaFunc(GLenum func, GLclampf ref) { Note("glAlphaFunc", "%#x,%g", func, double(ref)); saved.glAlphaFunc(func, ref); }
void LogCullFace(GLenum mode) { Note("glCullFace", "%#x", mode); saved.glCullFace(mode); }
void LogDrawBuffer(GLenum mode) { Note("glDrawBuffer", "%#x", mode); saved.glDrawBuffer(mode); }
void LogColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a)
{
	Note("glColorMask", "%d,%d,%d,%d", r, g, b, a);
	saved.glColorMask(r, g, b, a);
}
void LogClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a)
{
	Note("glClearColor", "%.4f,%.4f,%.4f,%g", double(r), double(g), double(b), double(a));
	saved.glClearColor(r, g, b, a);
}
void LogClear(GLbitfield mask) { Note("glClear", "%#x", mask); saved.glClear(mask); }
void LogFinish() { Note("glFinish", "%s", ""); saved.glFinish(); }
void LogDepthRange(GLclampd n, GLclampd f) { Note("glDepthRange", "%g,%g", n, f); saved.glDepthRange(n, f); }
void LogTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei w, GLsizei h, GLint border, GLenum format,
	GLenum type, const GLvoid *pixels)
{
	Note("glTexImage2D", "%d,%d", w, h);
	TexUpload upload = {level, internalFormat, w, h, {}};
	// Null pixels only reserve storage; such an upload is recorded with an empty pixel list.
	if (pixels && w > 0 && h > 0) {
		const byte *p = static_cast<const byte *>(pixels);
		// Copied because the caller may reuse its buffer. The size assumes 4 bytes a pixel
		// whatever format and type say: 16 by 8 reads 512 bytes.
		upload.pixels.assign(p, p + size_t(w) * size_t(h) * 4);
	}
	uploads.push_back(std::move(upload));
	saved.glTexImage2D(target, level, internalFormat, w, h, border, format, type, pixels);
}
void LogTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
	const GLvoid *pixels)
{
	Note("glTexSubImage2D", "%d,%d", w, h);
	saved.glTexSubImage2D(target, level, x, y, w, h, format, type, pixels);
}
void LogDrawElements(GLenum mode, GLsizei count, GLenum type, const GLvoid *indices)
{
	Note("glDrawElements", "%#x,%d", mode, count);
	saved.glDrawElements(mode, count, type, indices);
}
void LogBindTexture(GLenum target, GLuint texture) { Note("glBindTexture", "%u", texture); saved.glBindTexture(target, texture); }
void LogTexEnvf(GLenum target, GLenum pname, GLfloat param)
{
	// The parameter is an enum passed as a float; converted back, 8448.0 is logged as 0x2100.
	Note("glTexEnvf", "%#x", unsigned(param));
	saved.glTexEnvf(target, pname, param);
}

void LogBegin(GLenum mode) { Note("glBegin", "%#x", mode); saved.glBegin(mode); }
void LogEnd() { Note("glEnd", "%s", ""); saved.glEnd(); }
void LogArrayElement(GLint i) { Note("glArrayElement", "%d", i); saved.glArrayElement(i); }
void LogVertex3fv(const GLfloat *v)
{
	Note("glVertex3fv", "%g,%g,%g", double(v[0]), double(v[1]), double(v[2]));
	saved.glVertex3fv(v);
}
void LogPolygonOffset(GLfloat factor, GLfloat units)
{
	Note("glPolygonOffset", "%g,%g", double(factor), double(units));
	saved.glPolygonOffset(factor, units);
}

} // namespace

void StartGlLog()
{
	// A second start without this would save the Log functions themselves, and each would then
	// call itself without end.
	StopGlLog();
	logged = mini_CurrentContext;
	if (!logged)
		return;
	// The whole table is copied before any entry changes; entries not replaced below go straight
	// to GL, unlogged.
	saved = logged->gl;
	MiniGLOperations &gl = logged->gl;
	gl.glGetError = LogGetError;
	gl.glEnable = LogEnable;
	gl.glDisable = LogDisable;
	gl.glBlendFunc = LogBlendFunc;
	gl.glDepthMask = LogDepthMask;
	gl.glPolygonMode = LogPolygonMode;
	gl.glDepthFunc = LogDepthFunc;
	gl.glAlphaFunc = LogAlphaFunc;
	gl.glCullFace = LogCullFace;
	gl.glDrawBuffer = LogDrawBuffer;
	gl.glColorMask = LogColorMask;
	gl.glClearColor = LogClearColor;
	gl.glClear = LogClear;
	gl.glFinish = LogFinish;
	gl.glDepthRange = LogDepthRange;
	gl.glTexImage2D = LogTexImage2D;
	gl.glTexSubImage2D = LogTexSubImage2D;
	gl.glDrawElements = LogDrawElements;
	gl.glBindTexture = LogBindTexture;
	gl.glTexEnvf = LogTexEnvf;
	gl.glBegin = LogBegin;
	gl.glEnd = LogEnd;
	gl.glArrayElement = LogArrayElement;
	gl.glVertex3fv = LogVertex3fv;
	gl.glPolygonOffset = LogPolygonOffset;
	// Emptied at the start and not at the stop, so a test can still read the log after StopGlLog.
	log.clear();
	uploads.clear();
	injected = 0;
}

void StopGlLog()
{
	// A context that is no longer current may be gone, so its table is left alone.
	if (logged && logged == mini_CurrentContext)
		logged->gl = saved;
	logged = nullptr;
	injected = 0;
}

const std::string &GlLog() { return log; }
// Logging goes on, and a pending injected error stays.
void ClearGlLog()
{
	log.clear();
	uploads.clear();
}
const std::vector<TexUpload> &TexUploads() { return uploads; }

int GlCalls(const char *name)
{
	// The bracket keeps glClear from matching glClearColor.
	std::string needle = std::string(name) + "(";
	int count = 0;
	for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
		// A match must begin a logged name, so "End" is not counted inside "glEnd(".
		if (at == 0 || log[at - 1] == ' ')
			count++;
	}
	return count;
}

// Call it after StartGlLog, which resets the code. A second call replaces a code not yet read.
void InjectGlError(GLenum code) { injected = code; }

} // namespace renderer_test
