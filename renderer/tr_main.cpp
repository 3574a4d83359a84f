// View-level helpers of the renderer: the debug pass.
#include "renderer/renderer.h"

#include "collision/cm.h"

static DebugPolygonRecorder debugPolygonRecorder;
static cvar_t *r_debugSurface;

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
}

void R_DebugGraphics()
{
	if (!r_debugSurface)
		r_debugSurface = Cvar_Get("r_debugSurface", "0", CVAR_CHEAT);
	if (!r_debugSurface->integer)
		return;
	CM_DrawDebugSurface(R_DebugPolygon);
}
