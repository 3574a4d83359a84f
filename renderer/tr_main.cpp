// View-level helpers of the renderer: the debug pass and the sort keys.
#include "renderer/tr_local.h"

#include "collision/cm.h"

static DebugPolygonRecorder debugPolygonRecorder;
static cvar_t *debugSurface;

DebugPolygonRecorder R_SetDebugPolygonRecorder(DebugPolygonRecorder recorder)
{
	DebugPolygonRecorder previous = debugPolygonRecorder;
	debugPolygonRecorder = recorder;
	return previous;
}

void R_DebugPolygon(int color, int numPoints, const float *points)
{
	// a polygon needs three corners; anything less draws nothing
	if (numPoints < 3 || !points)
		return;
	if (debugPolygonRecorder)
		debugPolygonRecorder(color, numPoints, points);
	if (!tr.registered || !mini_CurrentContext)
		return;
	// filled, additive, then outlined on top of everything
	GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE | GLS_DEPTHMASK_TRUE);
	glColor3f(float(color & 1), float((color >> 1) & 1), float((color >> 2) & 1));
	glBegin(GL_POLYGON);
	for (int i = 0; i < numPoints; i++)
		glVertex3fv(points + 3 * i);
	glEnd();
	GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ONE | GLS_DEPTHMASK_TRUE | GLS_POLYMODE_LINE);
	glDepthRange(0, 0);
	glColor3f(1, 1, 1);
	glBegin(GL_POLYGON);
	for (int i = 0; i < numPoints; i++)
		glVertex3fv(points + 3 * i);
	glEnd();
	glDepthRange(0, 1);
}

void R_DebugGraphics()
{
	if (!debugSurface)
		debugSurface = Cvar_Get("r_debugSurface", "0", CVAR_CHEAT);
	if (!debugSurface->integer)
		return;
	if (tr.registered && mini_CurrentContext) {
		R_IssuePendingRenderCommands();
		GL_Bind(tr.whiteImage);
		GL_Cull(CullFront);
	}
	// through the import record once the client bound the renderer
	(ri.CM_DrawDebugSurface ? ri.CM_DrawDebugSurface : CM_DrawDebugSurface)(R_DebugPolygon);
}

void R_DecomposeSort(uint32_t sort, int *entityNum, Shader **shader, int *fogNum, int *dlightMap)
{
	*fogNum = int((sort >> 2) & 31);
	*shader = tr.sortedShaders[(sort >> 17) & (MAX_SHADERS - 1)];
	*entityNum = int((sort >> 7) & 1023);
	*dlightMap = int(sort & 3);
}
