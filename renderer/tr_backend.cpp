// The back end: the GL state cache (only changes reach the GL), the
// command handlers of the frame's list, 2D and view set-up, the draw
// surface walk, the image grid, and the raw images of cinematics.
#include "renderer/tr_local.h"

#include <cstring>

// [SECTION] the GL state cache ---------------------------------------------------------

void GL_Bind(Image *image)
{
	// A null image is replaced by tr.defaultImage after a warning. If that is missing too, nothing
	// is bound and the texture of the current unit stays as it was.
	if (!image) {
		ri.Printf(PrintWarning, "GL_Bind: NULL image\n");
		image = tr.defaultImage;
		if (!image)
			return;
	}
	uint32_t texnum = image->texnum;
	if (r_nobind->integer && tr.dlightImage)
		texnum = tr.dlightImage->texnum;
	// The cache holds one texture number per texture unit, so the same image may need a bind on
	// one unit and none on the other. frameUsed is stamped only when a bind really happens, not on
	// a cache hit.
	if (glState.currenttextures[glState.currenttmu] != int32_t(texnum)) {
		glState.currenttextures[glState.currenttmu] = int32_t(texnum);
		image->frameUsed = tr.frameCount;
		glBindTexture(GL_TEXTURE_2D, texnum);
	}
}

// Both images must be non-null, as neither pointer is checked here. Unit 1 is handled before unit
// 0, so when both textures change unit 0 ends up selected. When only image1 changes, unit 1 stays
// selected.
void GL_BindMultitexture(Image *image0, int, Image *image1, int)
{
	uint32_t texnum0 = image0->texnum, texnum1 = image1->texnum;
	if (r_nobind->integer && tr.dlightImage)
		texnum0 = texnum1 = tr.dlightImage->texnum;
	if (glState.currenttextures[1] != int32_t(texnum1)) {
		GL_SelectTexture(1);
		image1->frameUsed = tr.frameCount;
		glState.currenttextures[1] = int32_t(texnum1);
		glBindTexture(GL_TEXTURE_2D, texnum1);
	}
	if (glState.currenttextures[0] != int32_t(texnum0)) {
		GL_SelectTexture(0);
		image0->frameUsed = tr.frameCount;
		glState.currenttextures[0] = int32_t(texnum0);
		glBindTexture(GL_TEXTURE_2D, texnum0);
	}
}

void GL_SelectTexture(int unit)
{
	if (glState.currenttmu == unit)
		return;
	if (unit != 0 && unit != 1)
		ri.Error(ErrorDrop, "GL_SelectTexture: unit = %i", unit);
	GLenum texture = unit ? GL_TEXTURE1_ARB : GL_TEXTURE0_ARB;
	// Server and client units move together, so that texture binds and texture coordinate arrays
	// refer to the same unit. Without the multitexture entry points only the cached number
	// changes.
	if (drglActiveTextureARB) {
		drglActiveTextureARB(texture);
		drglClientActiveTextureARB(texture);
	}
	// This number is the index that GL_Bind and GL_TexEnv use into their per-unit caches, so it
	// has to follow the unit the GL has active.
	glState.currenttmu = unit;
}

void GL_TexEnv(int env)
{
	if (env == glState.texEnv[glState.currenttmu])
		return;
	glState.texEnv[glState.currenttmu] = env;
	switch (GLenum(env)) {
	case GL_MODULATE:
	case GL_REPLACE:
	case GL_DECAL:
	case GL_ADD:
		glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLfloat(env));
		break;
	default:
		ri.Error(ErrorDrop, "GL_TexEnv: invalid env '%d' passed", env);
	}
}

// The cache holds the cull type asked for, not the GL face chosen from it. A mirror view swaps the
// faces, so CullFront culls GL_BACK there. The same type can therefore mean another face in the
// next view, which is why RB_BeginDrawingView resets the cached value.
void GL_Cull(int cullType)
{
	if (glState.faceCulling == cullType)
		return;
	glState.faceCulling = cullType;
	if (cullType == CullTwoSided) {
		glDisable(GL_CULL_FACE);
		return;
	}
	glEnable(GL_CULL_FACE);
	bool front = cullType == CullFront;
	if (backEnd.viewParms.isMirror)
		front = !front;
	glCullFace(front ? GL_FRONT : GL_BACK);
}

// Turns the low four state bits into a GL factor. Slot 0 only fills the table, since code 0 means
// no source factor was given. GL_State calls this when either blend field is set, so state bits
// with only a destination factor end in the error.
static GLenum BlendSource(uint32_t code)
{
	static const GLenum factors[10] = {
		0, GL_ZERO, GL_ONE, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
		GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE,
	};
	if (code < 1 || code > 9)
		ri.Error(ErrorDrop, "GL_State: invalid src blend state bits");
	return factors[code];
}

// The caller shifts the field down by 4 first. State bits 0x65 thus give source code 5,
// GL_SRC_ALPHA, and destination code 6, GL_ONE_MINUS_SRC_ALPHA. The two tables differ at codes 3
// and 4, where the source side names the destination colour and the destination side names the
// source colour.
static GLenum BlendDestination(uint32_t code)
{
	static const GLenum factors[9] = {
		0, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
		GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA,
	};
	if (code < 1 || code > 8)
		ri.Error(ErrorDrop, "GL_State: invalid dst blend state bits");
	return factors[code];
}

void GL_State(uint32_t stateBits)
{
	// The exclusive-or leaves just the bits that differ from the last state, and each block below
	// acts only on its own bits. This holds only while depth, blend, polygon and alpha test state
	// is changed through this function; a direct GL call would leave the cache out of step.
	uint32_t diff = stateBits ^ glState.glStateBits;
	if (!diff)
		return;

	if (diff & GLS_DEPTHFUNC_EQUAL)
		glDepthFunc((stateBits & GLS_DEPTHFUNC_EQUAL) ? GL_EQUAL : GL_LEQUAL);

	// glBlendFunc takes both factors at once, so a change in either field sets both again. With
	// both fields zero blending is turned off.
	if (diff & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) {
		if (stateBits & (GLS_SRCBLEND_BITS | GLS_DSTBLEND_BITS)) {
			GLenum source = BlendSource(stateBits & GLS_SRCBLEND_BITS);
			GLenum destination = BlendDestination((stateBits & GLS_DSTBLEND_BITS) >> 4);
			glEnable(GL_BLEND);
			glBlendFunc(source, destination);
		} else {
			glDisable(GL_BLEND);
		}
	}

	if (diff & GLS_DEPTHMASK_TRUE)
		glDepthMask((stateBits & GLS_DEPTHMASK_TRUE) ? GL_TRUE : GL_FALSE);

	if (diff & GLS_POLYMODE_LINE)
		glPolygonMode(GL_FRONT_AND_BACK, (stateBits & GLS_POLYMODE_LINE) ? GL_LINE : GL_FILL);

	if (diff & GLS_DEPTHTEST_DISABLE) {
		if (stateBits & GLS_DEPTHTEST_DISABLE)
			glDisable(GL_DEPTH_TEST);
		else
			glEnable(GL_DEPTH_TEST);
	}

	// The alpha test is a field of several bits with one value per test, so it is compared as a
	// whole. For 8-bit alpha the 0.5 limit falls between 127 (0.498) and 128 (0.502):
	// GLS_ATEST_GE_80 keeps 128 and drops 127.
	if (diff & GLS_ATEST_BITS) {
		switch (stateBits & GLS_ATEST_BITS) {
		case 0:
			glDisable(GL_ALPHA_TEST);
			break;
		case GLS_ATEST_GT_0:
			glEnable(GL_ALPHA_TEST);
			glAlphaFunc(GL_GREATER, 0.0f);
			break;
		case GLS_ATEST_LT_80:
			glEnable(GL_ALPHA_TEST);
			glAlphaFunc(GL_LESS, 0.5f);
			break;
		case GLS_ATEST_GE_80:
			glEnable(GL_ALPHA_TEST);
			glAlphaFunc(GL_GEQUAL, 0.5f);
			break;
		default:
			break;
		}
	}
	glState.glStateBits = stateBits;
}

// A GL error after an upload is reported with the code's name; the frame
// and the process go on (a driver's complaint is no reason to quit).
void GL_CheckErrors()
{
	// The error is fetched before r_ignoreGLErrors is looked at, so the GL's flag is cleared even
	// when the report is suppressed.
	GLenum err = glGetError();
	if (err == GL_NO_ERROR || r_ignoreGLErrors->integer)
		return;
	static const char *const names[] = {
		"GL_INVALID_ENUM", "GL_INVALID_VALUE", "GL_INVALID_OPERATION",
		"GL_STACK_OVERFLOW", "GL_STACK_UNDERFLOW", "GL_OUT_OF_MEMORY",
	};
	char text[64];
	// The named codes are consecutive from GL_INVALID_ENUM (0x500), so GL_INVALID_OPERATION
	// (0x502) picks entry 2. Other codes are printed as decimal numbers, 0x506 as 1286.
	if (err >= GL_INVALID_ENUM && err <= GL_OUT_OF_MEMORY)
		Dr_strncpyz(text, names[err - GL_INVALID_ENUM], sizeof(text));
	else
		Com_sprintf(text, sizeof(text), "%i", int(err));
	ri.Printf(PrintWarning, "GL_CheckErrors: %s\n", text);
}

// [SECTION] 2D and views --------------------------------------------------------------

void RB_SetGL2D()
{
	// Later 2D commands test this flag to skip the set-up. RB_BeginDrawingView and RB_SwapBuffers
	// clear it, so the first picture after a view or a swap comes through here again.
	backEnd.projection2D = 1;
	glViewport(0, 0, glConfig.vidWidth, glConfig.vidHeight);
	glScissor(0, 0, glConfig.vidWidth, glConfig.vidHeight);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	// One unit is one pixel, with the origin at the top left and y growing downwards.
	glOrtho(0, glConfig.vidWidth, glConfig.vidHeight, 0, 0, 1);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	GL_State(GLS_DEPTHTEST_DISABLE | GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA);
	GL_Cull(CullTwoSided);
	// A portal view may have left its clip plane on, and it would cut 2D drawing as well.
	glDisable(GL_CLIP_PLANE0);
	// 2D drawing has no scene time, so the clock is read here; 1500 ms gives a floatTime of 1.5
	// for the shaders.
	backEnd.refdef.time = ri.Milliseconds();
	backEnd.refdef.floatTime = float(backEnd.refdef.time) * 0.001f;
	speedytimerTamsel(1240);
}

void RB_BeginDrawingView()
{
	// With r_finish at 1 the flag keeps further views from finishing again while it stays set.
	// With 0 it is set without a finish, so that RB_SwapBuffers leaves out its glFinish too.
	if (r_finish->integer == 1 && !glState.finishCalled) {
		glFinish();
		glState.finishCalled = 1;
	}
	if (r_finish->integer == 0)
		glState.finishCalled = 1;

	backEnd.projection2D = 0;
	glMatrixMode(GL_PROJECTION);
	glLoadMatrixf(backEnd.viewParms.projectionMatrix);
	// The modelview matrix has to be the current one from here on, because the glLoadMatrixf calls
	// for portals and entities do not select a matrix mode themselves.
	glMatrixMode(GL_MODELVIEW);

	const ViewParameters &view = backEnd.viewParms;
	glViewport(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);
	// glClear obeys the scissor box, so setting it first limits the clears below to this view's
	// rectangle and spares the rest of the screen.
	glScissor(view.viewportX, view.viewportY, view.viewportWidth, view.viewportHeight);

	// Depth writes must be on before the clear, since glClear leaves the depth buffer alone while
	// the depth mask is off. RB_SetGL2D turns them off.
	GL_State(GLS_DEPTHMASK_TRUE);

	GLbitfield clearBits = GL_DEPTH_BUFFER_BIT;
	if (r_measureOverdraw->integer || r_shadows->integer == 2)
		clearBits |= GL_STENCIL_BUFFER_BIT;
	// A fast sky is a clear to black. Scenes without a world model skip it and keep the pixels
	// already on the screen behind them.
	if (r_fastsky->integer && !(backEnd.refdef.rdflags & SceneNoWorldModel)) {
		clearBits |= GL_COLOR_BUFFER_BIT;
		glClearColor(0, 0, 0, 1);
	}
	glClear(clearBits);

	if (backEnd.refdef.rdflags & SceneHyperspace) {
		// The low eight bits of the time set the grey, which climbs from black to white every 256
		// ms. At time 1000 the value is 232, or about 0.91.
		float c = float(backEnd.refdef.time & 255) / 255.0f;
		glClearColor(c, c, c, 1);
		glClear(GL_COLOR_BUFFER_BIT);
		backEnd.isHyperspace = 1;
		return;
	}
	backEnd.isHyperspace = 0;
	// No cull type equals -1, so the next GL_Cull call reaches the GL and picks its face for this
	// view's mirror setting.
	glState.faceCulling = -1;
	backEnd.skyRenderedThisView = 0;

	if (view.isPortal) {
		const ClipPlane &plane = view.portalPlane;
		// The portal plane is expressed along the view's own axes. The last term is the signed
		// distance of the view origin from the plane: with normal (0, 0, 1), dist 64 and an origin
		// at height 100 it is 36.
		GLdouble equation[4] = {
			DotProduct(view.orientation.axis[0], plane.normal),
			DotProduct(view.orientation.axis[1], plane.normal),
			DotProduct(view.orientation.axis[2], plane.normal),
			DotProduct(plane.normal, view.orientation.origin) - plane.dist,
		};
		// glClipPlane transforms the equation by the modelview matrix current at the call, so the
		// flip matrix must be loaded first. Entity matrices loaded later do not move the plane.
		glLoadMatrixf(s_flipMatrix);
		glClipPlane(GL_CLIP_PLANE0, equation);
		glEnable(GL_CLIP_PLANE0);
	} else {
		glDisable(GL_CLIP_PLANE0);
	}
}

// A depth-hacked entity of a stereo view keeps the eye's separation but
// sees from the near plane's distance.
static void RB_LoadDepthHackProjection()
{
	// The projection is worked out on a copy, so backEnd.viewParms keeps the view's own matrix for
	// RB_LoadViewProjection to put back.
	ViewParameters temp = backEnd.viewParms;
	R_SetupProjection(&temp, r_znear->value, false);
	glMatrixMode(GL_PROJECTION);
	glLoadMatrixf(temp.projectionMatrix);
	glMatrixMode(GL_MODELVIEW);
}

static void RB_LoadViewProjection()
{
	glMatrixMode(GL_PROJECTION);
	glLoadMatrixf(backEnd.viewParms.projectionMatrix);
	glMatrixMode(GL_MODELVIEW);
}

// Walks the surfaces in list order and gathers neighbours with the same shader, fog and light
// state into one batch between RB_BeginSurface and RB_EndSurface. Any order works, but batches are
// largest when equal sort keys stand next to each other.
void RB_RenderDrawSurfList(DrawSurface *drawSurfs, int numDrawSurfs)
{
	// floatTime is shifted for each entity during the walk, so the scene's value is kept here and
	// restored at the end.
	float savedTime = backEnd.refdef.floatTime;
	RB_BeginDrawingView();
	backEnd.pc.c_surfaces += numDrawSurfs;
	// a hyperspace view is its grey clear alone
	if (backEnd.isHyperspace)
		return;
	backEnd.currentEntity = &tr.worldEntity;

	Shader *oldShader = nullptr;
	int oldFogNum = -1, oldEntityNum = -1, oldDlighted = 0;
	uint32_t oldSort = ~0u;
	bool depthRange = false, oldDepthRange = false, crosshair = false, oldCrosshair = false;
	bool stereo = backEnd.viewParms.stereoFrame != StereoCenter;

	for (int i = 0; i < numDrawSurfs; i++) {
		DrawSurface *surf = &drawSurfs[i];
		// A surface begins with its type number, which selects the drawing function. A null
		// surface becomes -1 and is passed over by the range tests.
		int surfaceType = surf->surface ? *surf->surface : -1;
		// An equal sort key means equal shader, fog, light state and entity, so the surface joins
		// the open batch without decoding the key or touching any state.
		if (surf->sort == oldSort) {
			if (surfaceType >= 0 && surfaceType < SURFACE_TYPE_COUNT && rb_surfaceTable[surfaceType])
				rb_surfaceTable[surfaceType](surf->surface);
			continue;
		}
		oldSort = surf->sort;
		int entityNum, fogNum, dlighted;
		Shader *shader;
		R_DecomposeSort(surf->sort, &entityNum, &shader, &fogNum, &dlighted);

		// Entity changes split a batch because each entity has its own matrix, except for shaders
		// marked entityMergable. A null shader starts no batch.
		if (shader && (shader != oldShader || fogNum != oldFogNum || dlighted != oldDlighted
			    || (entityNum != oldEntityNum && !shader->entityMergable))) {
			// The old batch must be drawn before the entity block below loads a new matrix and
			// depth range, or its vertices would be placed with the next entity's state.
			if (oldShader)
				RB_EndSurface();
			RB_BeginSurface(shader, fogNum);
			oldShader = shader;
			oldFogNum = fogNum;
			oldDlighted = dlighted;
		}

		if (entityNum != oldEntityNum) {
			depthRange = crosshair = false;
			// An entity number past the end of the scene's list is treated as the world, which
			// keeps the array read in range.
			if (entityNum != REFENTITYNUM_WORLD && entityNum < backEnd.refdef.numEntities) {
				backEnd.currentEntity = &backEnd.refdef.entities[entityNum];
				// Shader time counts from the entity's own start: at scene time 10.0 an entity
				// with shaderTime 8.5 animates at 1.5.
				backEnd.refdef.floatTime = savedTime - backEnd.currentEntity->e.shaderTime;
				R_RotateForEntity(backEnd.currentEntity, &backEnd.viewParms, &backEnd.orientation);
				if (backEnd.currentEntity->needDlights)
					R_TransformDlights(backEnd.refdef.numDlights, backEnd.refdef.dlights, &backEnd.orientation);
				depthRange = (backEnd.currentEntity->e.renderfx & RenderFxDepthHack) != 0;
				crosshair = depthRange && (backEnd.currentEntity->e.renderfx & RenderFxCrosshair) != 0;
			} else {
				backEnd.currentEntity = &tr.worldEntity;
				backEnd.refdef.floatTime = savedTime;
				backEnd.orientation = backEnd.viewParms.world;
				R_TransformDlights(backEnd.refdef.numDlights, backEnd.refdef.dlights, &backEnd.orientation);
			}
			// RB_BeginSurface ran before floatTime was moved to this entity, so the batch's shader
			// time is set again here.
			if (shader)
				tess.shaderTime = backEnd.refdef.floatTime - shader->timeOffset;
			glLoadMatrixf(backEnd.orientation.modelMatrix);
			// In stereo a depth-hacked entity gets its own projection, while a crosshair uses the
			// view's. The view's matrix is therefore loaded when a crosshair follows a
			// depth-hacked entity, and when an ordinary entity follows a depth-hacked one that was
			// no crosshair.
			if (depthRange != oldDepthRange || crosshair != oldCrosshair) {
				if (depthRange) {
					if (stereo) {
						if (crosshair) {
							if (oldDepthRange)
								RB_LoadViewProjection();
						} else {
							RB_LoadDepthHackProjection();
						}
					}
					// Depth values are squeezed into the front 30 percent, so 0.5 is stored as
					// 0.15 and the entity stays in front of most of the scene while still sorting
					// against itself.
					if (!oldDepthRange)
						glDepthRange(0, 0.3);
				} else {
					if (!oldCrosshair && stereo)
						RB_LoadViewProjection();
					glDepthRange(0, 1);
				}
				oldDepthRange = depthRange;
				oldCrosshair = crosshair;
			}
			oldEntityNum = entityNum;
		}

		if (surfaceType >= 0 && surfaceType < SURFACE_TYPE_COUNT && rb_surfaceTable[surfaceType])
			rb_surfaceTable[surfaceType](surf->surface);
	}

	backEnd.refdef.floatTime = savedTime;
	if (oldShader)
		RB_EndSurface();
	// The last entity's matrix may still be loaded, and the sun and what follows need the world's.
	glLoadMatrixf(backEnd.viewParms.world.modelMatrix);
	// depthRange still describes the last entity drawn, so this undoes a squeezed range that no
	// later entity reset.
	if (depthRange)
		glDepthRange(0, 1);
	if (r_drawSun->integer)
		RB_DrawSun(0.1f, tr.sunShader);
	RB_ShadowFinish();
	RB_RenderFlares();
}

// [SECTION] raw images -------------------------------------------------------------------

static bool R_ScratchIndexValid(int client, const char *caller)
{
	// The range is tested before the array is read, and an empty slot counts as invalid as well.
	if (client >= 0 && client < MAX_VIDEO_HANDLES && tr.scratchImage[client])
		return true;
	ri.Printf(PrintWarning, "%s: bad cinematic index %i\n", caller, client);
	return false;
}

// Step 3 of the raw draw, alone: the scratch image takes the frame.
static void R_UploadScratch(int cols, int rows, const byte *data, int client, bool dirty)
{
	Image *image = tr.scratchImage[client];
	GL_Bind(image);
	// A new size needs new texture storage, and the frame is uploaded then even if dirty is false.
	// At an unchanged size a dirty frame overwrites the texels in place, and a clean one costs
	// only the bind. The data holds four bytes per pixel.
	if (cols != image->width || rows != image->height) {
		image->width = image->uploadWidth = cols;
		image->height = image->uploadHeight = rows;
		image->internalFormat = int32_t(GL_RGB8);
		glTexImage2D(GL_TEXTURE_2D, 0, GLint(GL_RGB8), cols, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
		glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLfloat(GL_LINEAR));
		glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLfloat(GL_LINEAR));
		glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GLfloat(GL_CLAMP_TO_EDGE));
		glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GLfloat(GL_CLAMP_TO_EDGE));
	} else if (dirty) {
		glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cols, rows, GL_RGBA, GL_UNSIGNED_BYTE, data);
	}
}

// A power of two has one bit set, which n - 1 clears: 256 & 255 is 0, while 320 & 319 is 256. Zero
// and negative sizes fail the first test.
static bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

void RE_StretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, bool dirty)
{
	if (!tr.registered)
		return;
	// This image is drawn at once and not queued, so the queued commands and then any open batch
	// must be drawn first to keep the order on the screen.
	R_IssuePendingRenderCommands();
	if (tess.numIndexes)
		RB_EndSurface();
	// Earlier GL work is completed first, so that the time printed for r_speeds does not include
	// it.
	glFinish();
	int start = r_speeds->integer ? ri.Milliseconds() : 0;

	if (!IsPowerOfTwo(cols) || !IsPowerOfTwo(rows))
		ri.Error(ErrorDrop, "Draw_StretchRaw: size not a power of 2: %i by %i", cols, rows);
	if (!R_ScratchIndexValid(client, "RE_StretchRaw") || !data)
		return;
	R_UploadScratch(cols, rows, data, client, dirty);

	if (r_speeds->integer)
		ri.Printf(PrintAll, "qglTexSubImage2D %i, %i: %i msec\n", cols, rows, ri.Milliseconds() - start);

	RB_SetGL2D();
	glColor3f(tr.identityLight, tr.identityLight, tr.identityLight);
	// The coordinates are pulled in by half a texel, to the centres of the edge texels. With 256
	// columns they run from 0.5/256 to 255.5/256. The quad samples the scratch image that
	// R_UploadScratch left bound.
	float s1 = 0.5f / float(cols), s2 = (float(cols) - 0.5f) / float(cols);
	float t1 = 0.5f / float(rows), t2 = (float(rows) - 0.5f) / float(rows);
	glBegin(GL_QUADS);
	glTexCoord2f(s1, t1);
	glVertex2f(float(x), float(y));
	glTexCoord2f(s2, t1);
	glVertex2f(float(x + w), float(y));
	glTexCoord2f(s2, t2);
	glVertex2f(float(x + w), float(y + h));
	glTexCoord2f(s1, t2);
	glVertex2f(float(x), float(y + h));
	glEnd();
}

// Only refreshes the scratch texture and draws nothing. The first four parameters are ignored, and
// unlike RE_StretchRaw it does not ask for power-of-two sizes.
void RE_UploadCinematic(int, int, int cols, int rows, const byte *data, int client, bool dirty)
{
	// the scratch images exist only while the renderer is registered
	if (!tr.registered || !data || cols <= 0 || rows <= 0)
		return;
	if (!R_ScratchIndexValid(client, "RE_UploadCinematic"))
		return;
	R_UploadScratch(cols, rows, data, client, dirty);
}

// [SECTION] the image grid ---------------------------------------------------------------

void RB_ShowImages()
{
	if (!backEnd.projection2D)
		RB_SetGL2D();
	glClear(GL_COLOR_BUFFER_BIT);
	// Finishing before and after the loop makes the printed time cover the drawing itself, not
	// just the queuing of GL calls.
	glFinish();
	int start = ri.Milliseconds();
	for (int i = 0; i < tr.numImages; i++) {
		Image *image = tr.images[i];
		// The grid has 20 columns and 15 rows to a screen. At 640 by 480 a cell is 32 by 32, so
		// image 45 sits in column 5 of row 2, at (160, 64).
		float w = float(glConfig.vidWidth / 20), h = float(glConfig.vidHeight / 15);
		float x = float(i % 20) * w, y = float(i / 20) * h;
		// Value 2 shows relative sizes, with 512 texels filling a cell: a 256 by 128 image covers
		// half its width and a quarter of its height.
		if (r_showImages->integer == 2) {
			w *= float(image->uploadWidth) / 512.0f;
			h *= float(image->uploadHeight) / 512.0f;
		}
		GL_Bind(image);
		glBegin(GL_QUADS);
		glTexCoord2f(0, 0);
		glVertex2f(x, y);
		glTexCoord2f(1, 0);
		glVertex2f(x + w, y);
		glTexCoord2f(1, 1);
		glVertex2f(x + w, y + h);
		glTexCoord2f(0, 1);
		glVertex2f(x, y + h);
		glEnd();
	}
	glFinish();
	ri.Printf(PrintAll, "%i msec to draw all images\n", ri.Milliseconds() - start);
	speedytimerTamsel(40);
}

// [SECTION] command handlers ---------------------------------------------------------------

template <class Command> static const byte *Next(const byte *at)
{
	// The command's size is rounded up to the alignment, which must be a power of two. With an
	// alignment of 8, a 20-byte command advances by 24. The type has to be the one the handler
	// read, or the walk loses its place.
	return at + ((sizeof(Command) + RENDER_COMMAND_ALIGN - 1) & ~size_t(RENDER_COMMAND_ALIGN - 1));
}

// The colour stays in backEnd.color2D until the next colour command. RB_StretchPic copies it into
// each vertex, so a change of colour does not break a batch.
static const byte *RB_SetColor(const byte *at)
{
	SetColorCommand cmd;
	memcpy(&cmd, at, sizeof(cmd));
	for (int i = 0; i < 4; i++) {
		// a module's colour may be anything; NaN and huge values give 0
		// rather than an undefined conversion
		float value = cmd.color[i] * 255;
		// Finite values outside 0 to 1 wrap instead of clamping: 1.0 gives 255, but 2.0 gives 510,
		// which is stored as 254.
		backEnd.color2D[i] = value > -1e18f && value < 1e18f ? byte(int64_t(value)) : 0;
	}
	return Next<SetColorCommand>(at);
}

static const byte *RB_StretchPic(const byte *at)
{
	StretchPicCommand cmd;
	memcpy(&cmd, at, sizeof(cmd));
	if (!backEnd.projection2D)
		RB_SetGL2D();
	// an empty batch begins again too, so that a new frame or a picture
	// after a view draws with the 2D entity and this frame's time
	if (cmd.shader != tess.shader || !tess.numIndexes) {
		if (tess.numIndexes)
			RB_EndSurface();
		backEnd.currentEntity = &backEnd.entity2D;
		RB_BeginSurface(cmd.shader, 0);
	}
	// Room is asked for before the counts are read, so v and n already reflect whatever that call
	// does to the batch.
	RB_CheckOverflow(4, 6);
	int v = tess.numVertexes;
	int n = tess.numIndexes;
	tess.numVertexes += 4;
	tess.numIndexes += 6;
	// Corners run clockwise on the screen from the top left, and the two triangles share the edge
	// between corners 0 and 2. With v at 8 the indexes are 11, 8, 10 and 10, 8, 9.
	const int32_t order[6] = {3, 0, 2, 2, 0, 1};
	for (int i = 0; i < 6; i++)
		tess.indexes[n + i] = v + order[i];
	const float corners[4][4] = {
		{cmd.x, cmd.y, cmd.s1, cmd.t1},
		{cmd.x + cmd.w, cmd.y, cmd.s2, cmd.t1},
		{cmd.x + cmd.w, cmd.y + cmd.h, cmd.s2, cmd.t2},
		{cmd.x, cmd.y + cmd.h, cmd.s1, cmd.t2},
	};
	for (int i = 0; i < 4; i++) {
		tess.xyz[v + i][0] = corners[i][0];
		tess.xyz[v + i][1] = corners[i][1];
		tess.xyz[v + i][2] = 0;
		tess.texCoords[v + i][0][0] = corners[i][2];
		tess.texCoords[v + i][0][1] = corners[i][3];
		memcpy(tess.vertexColors[v + i], backEnd.color2D, 4);
	}
	return Next<StretchPicCommand>(at);
}

static const byte *RB_DrawSurfs(const byte *at)
{
	// Pending 2D pictures must be drawn while the 2D matrices are still loaded, before the view
	// replaces them.
	if (tess.numIndexes)
		RB_EndSurface();
	// The command is used in place here and not copied out first, so it relies on the alignment
	// RB_ExecuteRenderCommands gives each command.
	DrawSurfsCommand *cmd = static_cast<DrawSurfsCommand *>(const_cast<void *>(static_cast<const void *>(at)));
	backEnd.refdef = cmd->refdef;
	backEnd.viewParms = cmd->viewParms;
	RB_RenderDrawSurfList(cmd->drawSurfs, cmd->numDrawSurfs);
	return Next<DrawSurfsCommand>(at);
}

static const byte *RB_DrawBuffer(const byte *at)
{
	DrawBufferCommand cmd;
	memcpy(&cmd, at, sizeof(cmd));
	glDrawBuffer(GLenum(cmd.buffer));
	if (r_clear->integer) {
		// A loud colour makes pixels that nothing draws over stand out.
		glClearColor(1, 0, 0.5f, 1);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
	}
	return Next<DrawBufferCommand>(at);
}

static const byte *RB_ColorMask(const byte *at)
{
	ColorMaskCommand cmd;
	memcpy(&cmd, at, sizeof(cmd));
	glColorMask(cmd.rgba[0], cmd.rgba[1], cmd.rgba[2], cmd.rgba[3]);
	return Next<ColorMaskCommand>(at);
}

static const byte *RB_ClearDepth(const byte *at)
{
	// The open batch has to be tested against the old depth values, so it is drawn before they are
	// cleared.
	if (tess.numIndexes)
		RB_EndSurface();
	if (r_showImages->integer)
		RB_ShowImages();
	glClear(GL_DEPTH_BUFFER_BIT);
	return Next<ClearDepthCommand>(at);
}

static void RB_MeasureOverdraw()
{
	int size = glConfig.vidWidth * glConfig.vidHeight;
	byte *stencil = static_cast<byte *>(ri.Hunk_AllocateTempMemory(size));
	// Rows must be packed without padding to fit one byte per pixel. At the GL's default alignment
	// of 4 a row 1366 pixels wide would take 1368 bytes and overrun the buffer.
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(0, 0, glConfig.vidWidth, glConfig.vidHeight, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil);
	long sum = 0;
	for (int i = 0; i < size; i++)
		sum += stencil[i];
	backEnd.pc.c_overDraw += float(sum);
	ri.Hunk_FreeTempMemory(stencil);
}

static const byte *RB_SwapBuffers(const byte *at)
{
	if (tess.numIndexes)
		RB_EndSurface();
	if (r_showImages->integer)
		RB_ShowImages();
	// The stencil counts are read after the last batch is drawn and before the swap, while the
	// finished frame is still in the buffer.
	if (r_measureOverdraw->integer)
		RB_MeasureOverdraw();
	if (!glState.finishCalled)
		glFinish();
	GLimp_EndFrame();
	backEnd.projection2D = 0;
	return Next<SwapBuffersCommand>(at);
}


// Runs the commands one after another; each handler is given the start of its command, id
// included, and returns the address after it. An id without a case ends the walk and records the
// elapsed time, so a list must finish with such an id.
void RB_ExecuteRenderCommands(const void *data)
{
	int start = ri.Milliseconds();
	const byte *at = static_cast<const byte *>(data);
	for (;;) {
		// The address is rounded up to the alignment before the id is read: with an alignment of
		// 8, 0x1003 becomes 0x1008. The writer of the list must place its commands by the same
		// rule.
		at = reinterpret_cast<const byte *>((reinterpret_cast<uintptr_t>(at) + RENDER_COMMAND_ALIGN - 1)
			& ~uintptr_t(RENDER_COMMAND_ALIGN - 1));
		int32_t id;
		memcpy(&id, at, sizeof(id));
		switch (id) {
		case RenderCommandSetColor: at = RB_SetColor(at); break;
		case RenderCommandStretchPic: at = RB_StretchPic(at); break;
		case RenderCommandDrawSurfaces: at = RB_DrawSurfs(at); break;
		case RenderCommandDrawBuffer: at = RB_DrawBuffer(at); break;
		case RenderCommandSwapBuffers: at = RB_SwapBuffers(at); break;
		case RenderCommandScreenshot: at = RB_TakeScreenshotCmd(at); break;
		case RenderCommandVideoFrame: at = RB_TakeVideoFrameCmd(at); break;
		case RenderCommandColorMask: at = RB_ColorMask(at); break;
		case RenderCommandClearDepth: at = RB_ClearDepth(at); break;
		default:
			backEnd.pc.msec = ri.Milliseconds() - start;
			return;
		}
	}
}
