// Renderer: the OpenGL renderer and its window binding.
//
// Until the renderer is built, this folder holds the least the collision
// model's debug drawing needs: the polygon function and the debug pass
// that hands it over.
#pragma once

#include "core/core.h"

// Draws one filled, outlined polygon in the world view; the colour code is
// read as bits (1 red, 2 green, 4 blue). points holds numPoints x 3 floats.
void R_DebugPolygon(int color, int numPoints, const float *points);

// The debug pass of a view: while r_debugSurface is non-zero, lets the
// collision model draw its debug polygons through R_DebugPolygon.
void R_DebugGraphics();

// Without a GL back end the polygons go to this recorder (none: dropped),
// so that what would be drawn can be seen. Returns the previous recorder.
typedef void (*DebugPolygonRecorder)(int color, int numPoints, const float *points);
DebugPolygonRecorder R_SetDebugPolygonRecorder(DebugPolygonRecorder recorder);
