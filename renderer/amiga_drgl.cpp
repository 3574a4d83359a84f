// The binding of the GL library: opening and closing it, the forwarders
// behind the extension entry points, and the vsync and pointer-grab
// switches that the client and the input driver call directly.
#include "renderer/tr_local.h"

MiniGLContext *context;
int tamselspeedupengine;

void (*drglActiveTextureARB)(GLenum texture);
void (*drglClientActiveTextureARB)(GLenum texture);
void (*drglMultiTexCoord2fARB)(GLenum target, GLfloat s, GLfloat t);
void (*drglLockArraysEXT)(GLint first, GLsizei count);
void (*drglUnlockArraysEXT)();

static bool libraryOpen;

// The library here is the GL stand-in over the back end r_glBackend names.
void MiniGL_Init()
{
	ri.Printf(PrintAll, "...loading %s\n", "minigl.library");
	const char *backEnd = r_glBackend ? r_glBackend->string : "auto";
	if (!MiniGL_OpenLibrary(backEnd)) {
		ri.Printf(PrintAll, "...GL back end \"%s\" is not available here\n", backEnd);
		// a dedicated server only shows its console in the window, so a back
		// end saved by an earlier client run must not keep it from serving
		if (!ri.Cvar_VariableIntegerValue("dedicated") || !MiniGL_OpenLibrary("null"))
			ri.Error(ErrorFatal, "GL_StartOpenGL() - could not load OpenGL subsystem\n");
		ri.Printf(PrintWarning, "WARNING: dedicated server goes on with the null GL back end\n");
	}
	libraryOpen = true;
	ri.Printf(PrintDeveloper, "...GL back end %s\n", MiniGL_BackEndName());
}

void MiniGL_Term()
{
	if (!libraryOpen)
		return;
	MiniGL_CloseLibrary();
	libraryOpen = false;
}

void DRGL_Init() { MiniGL_Init(); }
void DRGL_Shutdown() { MiniGL_Term(); }

void glActiveTexture(GLenum texture) { mini_CurrentContext->gl.glActiveTextureARB(texture); }
void glClientActiveTexture(GLenum texture) { mini_CurrentContext->gl.glClientActiveTextureARB(texture); }
void glMultiTexCoord2f(GLenum target, GLfloat s, GLfloat t) { mini_CurrentContext->gl.glMultiTexCoord2fARB(target, s, t); }
void glLockArraysEXT(GLint first, GLsizei count) { mini_CurrentContext->gl.glLockArraysEXT(first, count); }
void glUnlockArraysEXT() { mini_CurrentContext->gl.glUnlockArraysEXT(); }

void disablevsynctamsel() { mglEnableSync(mini_CurrentContext, 0); }
void enablevsynctamsel() { mglEnableSync(mini_CurrentContext, 1); }
void install_grabs() { mglGrabFocus(mini_CurrentContext, 1); }
void uninstall_grabs() { mglGrabFocus(mini_CurrentContext, 0); }
