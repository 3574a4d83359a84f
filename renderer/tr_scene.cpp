// Scene building: the modules add entities, polygons and lights during a
// frame and hand a SceneDefinition to RE_RenderScene, which renders the view
// of everything added since the previous scene. All scenes of a frame share
// the frame's arrays in backEndData; a scene is the slice after the last one.
//
// Hostile input: everything here comes from a game module (through the
// client's system calls): counts, types, origins, viewports and the texts of
// the scene. Counts below 1 add nothing, the limit tests cannot overflow, a
// NaN origin drops the entity, a bad type is a drop error, and the deform
// texts are cut to their 31 characters.
#include "renderer/tr_local.h"

#include <climits>
#include <cstring>

// [SECTION] state ---------------------------------------------------------------------

int r_numentities, r_firstSceneEntity;
int r_numdlights, r_firstSceneDlight;
int r_numpolys, r_firstScenePoly;
int r_numpolyverts;
int r_firstSceneDrawSurf;

// [SECTION] the frame -----------------------------------------------------------------

void R_InitNextFrame()
{
	backEndData->commands.used = 0;
	r_firstSceneDrawSurf = 0;
	r_numdlights = 0;
	r_firstSceneDlight = 0;
	r_numentities = 0;
	r_firstSceneEntity = 0;
	r_numpolys = 0;
	r_firstScenePoly = 0;
	r_numpolyverts = 0;

	// the frame that just ended is the one that lost them
	if (r_droppedDrawSurfs) {
		ri.Printf(PrintWarning, "WARNING: %i draw surfaces dropped: more than %i in one frame\n", r_droppedDrawSurfs,
			MAX_DRAWSURFS);
		r_droppedDrawSurfs = 0;
	}
}

void RE_ClearScene()
{
	r_firstSceneDlight = r_numdlights;
	r_firstSceneEntity = r_numentities;
	r_firstScenePoly = r_numpolys;
}

// [SECTION] what a scene holds ------------------------------------------------------------

void RE_AddRefEntityToScene(const RenderEntity *ent)
{
	static bool firstTime = true;
	if (!tr.registered || !ent)
		return;
	if (r_numentities >= MAX_REFENTITIES) {
		ri.Printf(PrintDeveloper, "RE_AddRefEntityToScene: Dropping refEntity, reached MAX_REFENTITIES\n");
		return;
	}
	if (Dr_isnan(ent->origin[0]) || Dr_isnan(ent->origin[1]) || Dr_isnan(ent->origin[2])) {
		if (firstTime) {
			firstTime = false;
			ri.Printf(PrintWarning, "RE_AddRefEntityToScene passed a refEntity which has an origin with a NaN component\n");
		}
		return;
	}
	if (ent->reType < 0 || ent->reType > RenderEntityPortalSurface)
		ri.Error(ErrorDrop, "RE_AddRefEntityToScene: bad reType %i", ent->reType);

	SceneEntity *scene = &backEndData->entities[r_numentities];
	scene->e = *ent;
	scene->lightingCalculated = 0;
	r_numentities++;
}

// The first fog volume the bounds touch, 0 for none (or no world fog).
static int R_PolygonFogNum(const PolyVertex *verts, int numVerts)
{
	const WorldData *world = tr.world;
	if (!world || world->numfogs <= 1)
		return 0;
	vec3_t bounds[2];
	VectorCopy(verts[0].xyz, bounds[0]);
	VectorCopy(verts[0].xyz, bounds[1]);
	for (int i = 1; i < numVerts; i++)
		AddPointToBounds(verts[i].xyz, bounds[0], bounds[1]);
	for (int fogIndex = 1; fogIndex < world->numfogs; fogIndex++) {
		const FogVolume *fog = &world->fogs[fogIndex];
		int axis = 0;
		for (; axis < 3; axis++) {
			if (bounds[1][axis] < fog->bounds[0][axis] || bounds[0][axis] > fog->bounds[1][axis])
				break;
		}
		if (axis == 3)
			return fogIndex;
	}
	return 0;
}

void RE_AddPolyToScene(qhandle_t hShader, int numVerts, const PolyVertex *verts, int numPolys)
{
	if (!tr.registered)
		return;
	if (!hShader) {
		ri.Printf(PrintWarning, "WARNING: RE_AddPolyToScene: NULL poly shader\n");
		return;
	}
	// nothing to add; a negative count would also pass the room test below
	if (numVerts < 1 || numPolys < 1 || !verts)
		return;

	for (int j = 0; j < numPolys; j++) {
		// room as a subtraction of what is used, which never overflows
		if (numVerts > max_polyverts - r_numpolyverts || r_numpolys >= max_polys) {
			ri.Printf(PrintDeveloper, "WARNING: RE_AddPolyToScene: r_max_polys or r_max_polyverts reached\n");
			return;
		}
		PolySurface *poly = &backEndData->polys[r_numpolys];
		poly->surfaceType = SurfaceTypePoly;
		poly->hShader = hShader;
		poly->numVerts = numVerts;
		poly->verts = &backEndData->polyVerts[r_numpolyverts];
		const PolyVertex *source = verts + size_t(numVerts) * size_t(j);
		memcpy(poly->verts, source, sizeof(PolyVertex) * size_t(numVerts));
		poly->fogIndex = R_PolygonFogNum(poly->verts, numVerts);
		r_numpolys++;
		r_numpolyverts += numVerts;
	}
}

void RE_AddDynamicLightToScene(const vec3_t org, float intensity, float r, float g, float b, int additive)
{
	if (!tr.registered)
		return;
	if (r_numdlights >= MAX_DLIGHTS || intensity <= 0)
		return;
	// the port's fast path has no dynamic lights at all
	if (glConfig.hardwareType == HardwarePermedia2 || tamselspeedupengine == 1)
		return;
	DynamicLight *dl = &backEndData->dlights[r_numdlights++];
	VectorCopy(org, dl->origin);
	dl->radius = intensity;
	dl->color[0] = r;
	dl->color[1] = g;
	dl->color[2] = b;
	dl->additive = additive;
}

void RE_AddLightToScene(const vec3_t org, float intensity, float r, float g, float b)
{
	RE_AddDynamicLightToScene(org, intensity, r, g, b, 0);
}

void RE_AddAdditiveLightToScene(const vec3_t org, float intensity, float r, float g, float b)
{
	RE_AddDynamicLightToScene(org, intensity, r, g, b, 1);
}

void R_AddPolygonSurfaces()
{
	tr.currentEntityNum = REFENTITYNUM_WORLD;
	tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
	PolySurface *poly = tr.refdef.polys;
	for (int i = 0; i < tr.refdef.numPolys; i++, poly++)
		R_AddDrawSurf(poly, R_GetShaderByHandle(poly->hShader), poly->fogIndex, 0);
}

// [SECTION] rendering a scene ----------------------------------------------------------------

// A module's viewport numbers, summed without overflowing.
static int32_t R_ClampToInt(int64_t value)
{
	return value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : int32_t(value);
}

void RE_RenderScene(const SceneDefinition *fd)
{
	if (!tr.registered || !fd)
		return;
	GLimp_LogComment("====== RE_RenderScene =====\n");
	if (r_norefresh->integer)
		return;

	int startTime = ri.Milliseconds();

	if (!tr.world && !(fd->rdflags & SceneNoWorldModel))
		ri.Error(ErrorDrop, "R_RenderScene: NULL worldmodel");

	memcpy(tr.refdef.text, fd->text, sizeof(tr.refdef.text));
	// a module may send them unterminated
	for (auto &text : tr.refdef.text)
		text[sizeof(text) - 1] = 0;

	tr.refdef.x = fd->x;
	tr.refdef.y = fd->y;
	tr.refdef.width = fd->width;
	tr.refdef.height = fd->height;
	tr.refdef.fov_x = fd->fov_x;
	tr.refdef.fov_y = fd->fov_y;
	VectorCopy(fd->vieworg, tr.refdef.vieworg);
	VectorCopy(fd->viewaxis[0], tr.refdef.viewaxis[0]);
	VectorCopy(fd->viewaxis[1], tr.refdef.viewaxis[1]);
	VectorCopy(fd->viewaxis[2], tr.refdef.viewaxis[2]);
	tr.refdef.time = fd->time;
	tr.refdef.rdflags = fd->rdflags;

	// the world's visible surfaces are marked again when the areas change
	tr.refdef.areamaskModified = 0;
	if (!(tr.refdef.rdflags & SceneNoWorldModel)) {
		if (memcmp(tr.refdef.areamask, fd->areamask, sizeof(tr.refdef.areamask)) != 0)
			tr.refdef.areamaskModified = 1;
		memcpy(tr.refdef.areamask, fd->areamask, sizeof(tr.refdef.areamask));
	}

	tr.refdef.floatTime = float(double(tr.refdef.time) * 0.001);
	tr.refdef.numDrawSurfs = r_firstSceneDrawSurf;
	tr.refdef.drawSurfs = backEndData->drawSurfs;
	tr.refdef.numEntities = r_numentities - r_firstSceneEntity;
	tr.refdef.entities = &backEndData->entities[r_firstSceneEntity];
	tr.refdef.numDlights = r_numdlights - r_firstSceneDlight;
	tr.refdef.dlights = &backEndData->dlights[r_firstSceneDlight];
	tr.refdef.numPolys = r_numpolys - r_firstScenePoly;
	tr.refdef.polys = &backEndData->polys[r_firstScenePoly];

	if (!r_dynamiclight->integer || r_vertexLight->integer == 1 || glConfig.hardwareType == HardwarePermedia2
		|| tamselspeedupengine == 1)
		tr.refdef.numDlights = 0;

	tr.frameSceneNum++;
	tr.sceneCount++;

	ViewParameters parms;
	memset(&parms, 0, sizeof(parms));
	parms.viewportX = tr.refdef.x;
	// GL counts rows from the bottom
	parms.viewportY = R_ClampToInt(int64_t(glConfig.vidHeight) - (int64_t(tr.refdef.y) + tr.refdef.height));
	parms.viewportWidth = tr.refdef.width;
	parms.viewportHeight = tr.refdef.height;
	parms.isPortal = 0;
	parms.fovX = tr.refdef.fov_x;
	parms.fovY = tr.refdef.fov_y;
	parms.stereoFrame = tr.refdef.stereoFrame;
	VectorCopy(fd->vieworg, parms.orientation.origin);
	VectorCopy(fd->viewaxis[0], parms.orientation.axis[0]);
	VectorCopy(fd->viewaxis[1], parms.orientation.axis[1]);
	VectorCopy(fd->viewaxis[2], parms.orientation.axis[2]);
	VectorCopy(fd->vieworg, parms.pvsOrigin);

	R_RenderView(&parms);

	// the next scene starts after this one, portal views included
	r_firstSceneDrawSurf = tr.refdef.numDrawSurfs;
	r_firstSceneEntity = r_numentities;
	r_firstSceneDlight = r_numdlights;
	r_firstScenePoly = r_numpolys;

	tr.frontEndMsec += ri.Milliseconds() - startTime;
}
