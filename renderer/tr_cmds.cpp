// The render command list: the front end queues commands into the frame's
// list and the back end runs them in the same call, at the end of the frame
// or earlier ("pending") before the front end changes GL state itself. Also
// the frame entry points, the 2D colour and picture commands, the anaglyph
// colour masks and the r_speeds report.
#include "renderer/tr_local.h"

#include <cstring>

int r_droppedCommands;

// [SECTION] the list ----------------------------------------------------------------

void *R_GetCommandBufferReserved(int bytes, int reserve)
{
	RenderCommandList *list = &backEndData->commands;
	bytes = (bytes + RENDER_COMMAND_ALIGN - 1) & ~(RENDER_COMMAND_ALIGN - 1);
	// 4 more for the end-of-list number, always
	if (list->used + bytes + reserve + 4 > MAX_RENDER_COMMANDS) {
		if (bytes > MAX_RENDER_COMMANDS - 4)
			ri.Error(ErrorFatal, "R_GetCommandBuffer: bad size %i", bytes);
		// A lost command is a lost picture or video frame: counted, and
		// warned about at the end of the frame.
		r_droppedCommands++;
		return nullptr;
	}
	void *at = list->cmds + list->used;
	list->used += bytes;
	return at;
}

// Leaves room for the swap, so the frame always ends.
void *R_GetCommandBuffer(int bytes)
{
	constexpr int swapBytes = (int(sizeof(SwapBuffersCommand)) + RENDER_COMMAND_ALIGN - 1) & ~(RENDER_COMMAND_ALIGN - 1);
	return R_GetCommandBufferReserved(bytes, swapBytes);
}

void R_IssueRenderCommands(bool runPerformanceCounters)
{
	RenderCommandList *list = &backEndData->commands;
	int32_t end = RenderCommandEnd;
	memcpy(list->cmds + list->used, &end, sizeof(end));
	list->used = 0;
	if (!r_skipBackEnd->integer)
		RB_ExecuteRenderCommands(list->cmds);
	// After the back end: the figures it counts (and the images it binds,
	// stamped with this frame's number) are this frame's.
	if (runPerformanceCounters)
		R_PerformanceCounters();
}

void R_IssuePendingRenderCommands()
{
	if (!tr.registered)
		return;
	R_IssueRenderCommands(false);
}

void R_AddDrawSurfCmd(DrawSurface *drawSurfs, int numDrawSurfs)
{
	DrawSurfsCommand *cmd = static_cast<DrawSurfsCommand *>(R_GetCommandBuffer(sizeof(DrawSurfsCommand)));
	if (!cmd)
		return;
	cmd->commandId = RenderCommandDrawSurfaces;
	cmd->refdef = tr.refdef;
	cmd->viewParms = tr.viewParms;
	cmd->drawSurfs = drawSurfs;
	cmd->numDrawSurfs = numDrawSurfs;
}

// [SECTION] 2D -------------------------------------------------------------------------

void RE_SetColor(const float *rgba)
{
	static const float white[4] = {1, 1, 1, 1};
	if (!tr.registered)
		return;
	SetColorCommand *cmd = static_cast<SetColorCommand *>(R_GetCommandBuffer(sizeof(SetColorCommand)));
	if (!cmd)
		return;
	cmd->commandId = RenderCommandSetColor;
	if (!rgba)
		rgba = white;
	memcpy(cmd->color, rgba, sizeof(cmd->color));
}

void RE_StretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t hShader)
{
	if (!tr.registered)
		return;
	StretchPicCommand *cmd = static_cast<StretchPicCommand *>(R_GetCommandBuffer(sizeof(StretchPicCommand)));
	if (!cmd)
		return;
	cmd->commandId = RenderCommandStretchPic;
	cmd->shader = R_GetShaderByHandle(hShader);
	cmd->x = x;
	cmd->y = y;
	cmd->w = w;
	cmd->h = h;
	cmd->s1 = s1;
	cmd->t1 = t1;
	cmd->s2 = s2;
	cmd->t2 = t2;
}

// Video frames are queued here and written by the capture code.
void RE_TakeVideoFrame(int width, int height, byte *captureBuffer, byte *encodeBuffer, bool motionJpeg)
{
	if (!tr.registered)
		return;
	VideoFrameCommand *cmd = static_cast<VideoFrameCommand *>(R_GetCommandBuffer(sizeof(VideoFrameCommand)));
	if (!cmd)
		return;
	cmd->commandId = RenderCommandVideoFrame;
	cmd->width = width;
	cmd->height = height;
	cmd->captureBuffer = captureBuffer;
	cmd->encodeBuffer = encodeBuffer;
	cmd->motionJpeg = motionJpeg ? 1 : 0;
}

// [SECTION] the frame ------------------------------------------------------------------

void R_SetColorMode(byte rgba[4], int stereoFrame, int anaglyphMode)
{
	// channels (1 red, 2 green, 4 blue) each eye writes, by mode 1..4
	static const byte eyes[4][2] = {{1, 6}, {1, 4}, {1, 2}, {2, 5}};
	rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1;
	if (anaglyphMode > 4) {
		anaglyphMode -= 4;
		if (stereoFrame == StereoLeft)
			stereoFrame = StereoRight;
		else if (stereoFrame == StereoRight)
			stereoFrame = StereoLeft;
	}
	if (anaglyphMode < 1 || anaglyphMode > 4)
		anaglyphMode = 1;
	if (stereoFrame != StereoLeft && stereoFrame != StereoRight)
		return;
	byte channels = eyes[anaglyphMode - 1][stereoFrame == StereoLeft ? 0 : 1];
	rgba[0] = channels & 1;
	rgba[1] = (channels >> 1) & 1;
	rgba[2] = (channels >> 2) & 1;
}

static void R_QueueDrawBuffer()
{
	DrawBufferCommand *cmd = static_cast<DrawBufferCommand *>(R_GetCommandBuffer(sizeof(DrawBufferCommand)));
	if (!cmd)
		return;
	if (r_anaglyphMode->modified) {
		glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
		r_anaglyphMode->modified = 0;
	}
	cmd->commandId = RenderCommandDrawBuffer;
	cmd->buffer = int32_t(!Dr_stricmp(r_drawBuffer->string, "GL_FRONT") ? GL_FRONT : GL_BACK);
}

static bool R_QueueColorMask(int stereoFrame)
{
	ColorMaskCommand *cmd = static_cast<ColorMaskCommand *>(R_GetCommandBuffer(sizeof(ColorMaskCommand)));
	if (!cmd)
		return false;
	cmd->commandId = RenderCommandColorMask;
	R_SetColorMode(cmd->rgba, stereoFrame, r_anaglyphMode->integer);
	return true;
}

static void R_BeginOverdrawMeasurement()
{
	if (r_measureOverdraw->integer) {
		if (glConfig.stencilBits < 4) {
			ri.Printf(PrintAll, "Warning: not enough stencil bits to measure overdraw: %d\n", glConfig.stencilBits);
			ri.Cvar_Set("r_measureOverdraw", "0");
		} else if (r_shadows->integer == 2) {
			ri.Printf(PrintAll, "Warning: stencil shadows and overdraw measurement are mutually exclusive\n");
			ri.Cvar_Set("r_measureOverdraw", "0");
		} else {
			R_IssuePendingRenderCommands();
			glEnable(GL_STENCIL_TEST);
			glStencilMask(~0u);
			glClearStencil(0);
			glStencilFunc(GL_ALWAYS, 0, ~0u);
			glStencilOp(GL_KEEP, GL_INCR, GL_INCR);
		}
		r_measureOverdraw->modified = 0;
	} else if (r_measureOverdraw->modified) {
		R_IssuePendingRenderCommands();
		glDisable(GL_STENCIL_TEST);
		r_measureOverdraw->modified = 0;
	}
}

void RE_BeginFrame(int stereoFrame)
{
	if (!tr.registered)
		return;
	glState.finishCalled = 0;
	tr.frameCount++;
	// The back end's counters of a frame are read after its end, so they
	// start afresh here rather than when the report is printed.
	memset(&backEnd.pc, 0, sizeof(backEnd.pc));
	tr.frameSceneNum = 0;

	R_BeginOverdrawMeasurement();

	if (r_textureMode->modified) {
		R_IssuePendingRenderCommands();
		GL_TextureMode(r_textureMode->string);
		r_textureMode->modified = 0;
	}
	if (r_gamma->modified) {
		r_gamma->modified = 0;
		R_IssuePendingRenderCommands();
		R_SetColorMappings();
	}

	// A stray GL error left by someone is reported, not fatal: the frame
	// can still be drawn.
	if (!r_ignoreGLErrors->integer) {
		R_IssuePendingRenderCommands();
		GLenum err = glGetError();
		if (err != GL_NO_ERROR)
			ri.Printf(PrintWarning, "RE_BeginFrame() - glGetError() failed (0x%x)!\n", err);
	}

	if (glConfig.stereoEnabled) {
		DrawBufferCommand *cmd = static_cast<DrawBufferCommand *>(R_GetCommandBuffer(sizeof(DrawBufferCommand)));
		if (!cmd)
			return;
		cmd->commandId = RenderCommandDrawBuffer;
		if (stereoFrame == StereoLeft)
			cmd->buffer = int32_t(GL_BACK_LEFT);
		else if (stereoFrame == StereoRight)
			cmd->buffer = int32_t(GL_BACK_RIGHT);
		else
			ri.Error(ErrorFatal, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
	} else if (r_anaglyphMode->integer) {
		if (r_anaglyphMode->modified) {
			// clear both buffers, so no eye's colours stay behind
			glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
			glClearColor(0, 0, 0, 1);
			glDrawBuffer(GL_FRONT);
			glClear(GL_COLOR_BUFFER_BIT);
			glDrawBuffer(GL_BACK);
			glClear(GL_COLOR_BUFFER_BIT);
			r_anaglyphMode->modified = 0;
		}
		if (stereoFrame == StereoLeft) {
			R_QueueDrawBuffer();
			if (!R_QueueColorMask(stereoFrame))
				return;
		} else if (stereoFrame == StereoRight) {
			ClearDepthCommand *clear = static_cast<ClearDepthCommand *>(R_GetCommandBuffer(sizeof(ClearDepthCommand)));
			if (!clear)
				return;
			clear->commandId = RenderCommandClearDepth;
			if (!R_QueueColorMask(stereoFrame))
				return;
		} else {
			ri.Error(ErrorFatal, "RE_BeginFrame: Stereo is enabled, but stereoFrame was %i", stereoFrame);
		}
	} else {
		if (stereoFrame != StereoCenter)
			ri.Error(ErrorFatal, "RE_BeginFrame: Stereo is disabled, but stereoFrame was %i", stereoFrame);
		R_QueueDrawBuffer();
	}
	tr.refdef.stereoFrame = stereoFrame;
}

void RE_EndFrame(int *frontEndMsec, int *backEndMsec)
{
	if (!tr.registered)
		return;
	SwapBuffersCommand *cmd = static_cast<SwapBuffersCommand *>(R_GetCommandBufferReserved(sizeof(SwapBuffersCommand), 0));
	if (!cmd)
		return;
	cmd->commandId = RenderCommandSwapBuffers;
	R_IssueRenderCommands(true);
	R_InitNextFrame();

	if (r_droppedCommands) {
		ri.Printf(PrintWarning, "WARNING: %i render commands dropped: the command list is full\n", r_droppedCommands);
		r_droppedCommands = 0;
	}
	if (frontEndMsec)
		*frontEndMsec = tr.frontEndMsec;
	tr.frontEndMsec = 0;
	if (backEndMsec)
		*backEndMsec = backEnd.pc.msec;
	backEnd.pc.msec = 0;
}

// [SECTION] r_speeds -------------------------------------------------------------------------

void R_PerformanceCounters()
{
	const FrontEndCounters &f = tr.pc;
	const BackEndCounters &b = backEnd.pc;
	switch (r_speeds->integer) {
	case 1:
		ri.Printf(PrintAll, "%i/%i shaders/surfs %i leafs %i verts %i/%i tris %.2f mtex %.2f dc\n", b.c_shaders,
			b.c_surfaces, f.c_leafs, b.c_vertexes, b.c_indexes / 3, b.c_totalIndexes / 3,
			double(R_SumOfUsedImages()) / 1000000.0,
			double(b.c_overDraw / float(glConfig.vidWidth * glConfig.vidHeight)));
		break;
	case 2:
		ri.Printf(PrintAll, "(patch) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", f.c_sphere_cull_patch_in,
			f.c_sphere_cull_patch_clip, f.c_sphere_cull_patch_out, f.c_box_cull_patch_in, f.c_box_cull_patch_clip,
			f.c_box_cull_patch_out);
		ri.Printf(PrintAll, "(md3) %i sin %i sclip  %i sout %i bin %i bclip %i bout\n", f.c_sphere_cull_md3_in,
			f.c_sphere_cull_md3_clip, f.c_sphere_cull_md3_out, f.c_box_cull_md3_in, f.c_box_cull_md3_clip,
			f.c_box_cull_md3_out);
		break;
	case 3:
		ri.Printf(PrintAll, "viewcluster: %i\n", tr.viewCluster);
		break;
	case 4:
		if (b.c_dlightVertexes)
			ri.Printf(PrintAll, "dlight srf:%i  culled:%i  verts:%i  tris:%i\n", f.c_dlightSurfaces,
				f.c_dlightSurfacesCulled, b.c_dlightVertexes, b.c_dlightIndexes / 3);
		break;
	case 5:
		ri.Printf(PrintAll, "zFar: %.0f\n", double(tr.viewParms.zFar));
		break;
	case 6:
		ri.Printf(PrintAll, "flare adds:%i tests:%i renders:%i\n", b.c_flareAdds, b.c_flareTests, b.c_flareRenders);
		break;
	default:
		break;
	}
	memset(&tr.pc, 0, sizeof(tr.pc));
}
