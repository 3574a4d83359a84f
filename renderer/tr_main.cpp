// The front end of one view: the camera and entity frames, the projection
// and frustum, the draw surfaces of the world, the scene's polygons and its
// entities, their sort keys and the stable radix sort, the portal walk, the
// cull tests and transforms the world and model code use, and the debug
// drawing of collision surfaces.
//
// Sections: FRAMES, PROJECTION, CULLS AND TRANSFORMS, DRAW SURFACES, SORT,
// VIEW, DEBUG
#include "renderer/tr_local.h"

#include <cmath>
#include <cstring>

#include "collision/cm.h"

// Engine axes (x forward, y left, z up) to GL eye axes (looking down -z).
const float s_flipMatrix[16] = {0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};

SurfaceType entitySurface = SurfaceTypeEntity;
int r_droppedDrawSurfs;

// The sort's second buffer: no allocation per frame.
static DrawSurface scratch[MAX_DRAWSURFS];

// [SECTION] FRAMES ------------------------------------------------------------------------

void myGlMultMatrix(const float *a, const float *b, float *out)
{
	for (int i = 0; i < 4; i++)
		for (int j = 0; j < 4; j++)
			out[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j]
				+ a[i * 4 + 3] * b[3 * 4 + j];
}

void R_RotateForViewer()
{
	memset(&tr.orientation, 0, sizeof(tr.orientation));
	tr.orientation.axis[0][0] = 1;
	tr.orientation.axis[1][1] = 1;
	tr.orientation.axis[2][2] = 1;
	VectorCopy(tr.viewParms.orientation.origin, tr.orientation.viewOrigin);

	const Orientation &camera = tr.viewParms.orientation;
	float viewerMatrix[16];
	for (int i = 0; i < 3; i++) {
		viewerMatrix[i] = camera.axis[i][0];
		viewerMatrix[4 + i] = camera.axis[i][1];
		viewerMatrix[8 + i] = camera.axis[i][2];
		viewerMatrix[12 + i] = -DotProduct(camera.origin, camera.axis[i]);
	}
	viewerMatrix[3] = viewerMatrix[7] = viewerMatrix[11] = 0;
	viewerMatrix[15] = 1;
	myGlMultMatrix(viewerMatrix, s_flipMatrix, tr.orientation.modelMatrix);
	tr.viewParms.world = tr.orientation;
}

void R_RotateForEntity(const SceneEntity *ent, const ViewParameters *viewParms, Orientation *orientation)
{
	if (ent->e.reType != RenderEntityModel) {
		*orientation = viewParms->world;
		return;
	}
	VectorCopy(ent->e.origin, orientation->origin);
	VectorCopy(ent->e.axis[0], orientation->axis[0]);
	VectorCopy(ent->e.axis[1], orientation->axis[1]);
	VectorCopy(ent->e.axis[2], orientation->axis[2]);

	float glMatrix[16];
	for (int c = 0; c < 3; c++) {
		glMatrix[c * 4 + 0] = orientation->axis[c][0];
		glMatrix[c * 4 + 1] = orientation->axis[c][1];
		glMatrix[c * 4 + 2] = orientation->axis[c][2];
		glMatrix[c * 4 + 3] = 0;
	}
	glMatrix[12] = orientation->origin[0];
	glMatrix[13] = orientation->origin[1];
	glMatrix[14] = orientation->origin[2];
	glMatrix[15] = 1;
	myGlMultMatrix(glMatrix, viewParms->world.modelMatrix, orientation->modelMatrix);

	// a scaled model sees the eye that much nearer in its own units
	float axisLength = 1;
	if (ent->e.nonNormalizedAxes) {
		float length = VectorLength(ent->e.axis[0]);
		axisLength = length == 0 ? 0 : 1.0f / length;
	}
	vec3_t delta;
	VectorSubtract(viewParms->orientation.origin, orientation->origin, delta);
	for (int i = 0; i < 3; i++)
		orientation->viewOrigin[i] = DotProduct(delta, orientation->axis[i]) * axisLength;
}

// [SECTION] PROJECTION ---------------------------------------------------------------------

// normal = forward x f + side x s
static void R_FrustumNormal(vec3_t normal, const vec3_t forward, float f, const vec3_t side, float s)
{
	VectorScale(forward, f, normal);
	VectorMA(normal, s, side, normal);
}

void R_SetupFrustum(ViewParameters *dest, float xmin, float xmax, float ymax, float zProj, float stereoSep)
{
	const Orientation &o = dest->orientation;
	vec3_t apex;
	if (stereoSep == 0 && xmin == -xmax) {
		float length = sqrtf(xmax * xmax + zProj * zProj);
		R_FrustumNormal(dest->frustum[0].normal, o.axis[0], xmax / length, o.axis[1], zProj / length);
		R_FrustumNormal(dest->frustum[1].normal, o.axis[0], xmax / length, o.axis[1], -zProj / length);
		VectorCopy(o.origin, apex);
	} else {
		// an eye beside the centre: the sides lean by its separation
		VectorMA(o.origin, stereoSep, o.axis[1], apex);
		float opposite = xmax + stereoSep;
		float length = sqrtf(opposite * opposite + zProj * zProj);
		R_FrustumNormal(dest->frustum[0].normal, o.axis[0], opposite / length, o.axis[1], zProj / length);
		opposite = xmin + stereoSep;
		length = sqrtf(opposite * opposite + zProj * zProj);
		R_FrustumNormal(dest->frustum[1].normal, o.axis[0], -opposite / length, o.axis[1], -zProj / length);
	}
	float length = sqrtf(ymax * ymax + zProj * zProj);
	R_FrustumNormal(dest->frustum[2].normal, o.axis[0], ymax / length, o.axis[2], zProj / length);
	R_FrustumNormal(dest->frustum[3].normal, o.axis[0], ymax / length, o.axis[2], -zProj / length);

	for (ClipPlane &plane : dest->frustum) {
		plane.type = PLANE_NON_AXIAL;
		plane.dist = DotProduct(apex, plane.normal);
		SetPlaneSignbits(&plane);
	}
}

void R_SetupProjection(ViewParameters *dest, float zProj, bool computeFrustum)
{
	float stereoSep = r_stereoSeparation->value;
	if (stereoSep != 0) {
		if (dest->stereoFrame == StereoLeft)
			stereoSep = zProj / stereoSep;
		else if (dest->stereoFrame == StereoRight)
			stereoSep = zProj / -stereoSep;
		else
			stereoSep = 0;
	}
	// the half angle in double, its tangent in float: the matrix is float,
	// and the cross build's C library reaches for an instruction the
	// PowerPC emulator lacks in its double tangent
	float ymax = zProj * tanf(float(double(dest->fovY) * M_PI / 360.0));
	float xmax = zProj * tanf(float(double(dest->fovX) * M_PI / 360.0));
	float width = xmax * 2, height = ymax * 2;

	float *m = dest->projectionMatrix;
	m[0] = 2 * zProj / width;
	m[4] = 0;
	m[8] = 2 * stereoSep / width;
	m[12] = 2 * zProj * stereoSep / width;
	m[1] = 0;
	m[5] = 2 * zProj / height;
	m[9] = 0;
	m[13] = 0;
	m[3] = 0;
	m[7] = 0;
	m[11] = -1;
	m[15] = 0;
	if (computeFrustum)
		R_SetupFrustum(dest, -xmax, xmax, ymax, zProj, stereoSep);
}

void R_SetupProjectionZ(ViewParameters *dest)
{
	float zNear = r_znear->value, zFar = dest->zFar;
	float depth = zFar - zNear;
	float *m = dest->projectionMatrix;
	m[2] = 0;
	m[6] = 0;
	m[10] = -(zFar + zNear) / depth;
	m[14] = -2 * zFar * zNear / depth;
}

// The far plane just beyond what the world found visible.
static void R_SetFarClip()
{
	if (tr.refdef.rdflags & SceneNoWorldModel) {
		tr.viewParms.zFar = 2048;
		return;
	}
	float farthest = 0;
	for (int i = 0; i < 8; i++) {
		vec3_t v;
		v[0] = tr.viewParms.visBounds[i & 1][0];
		v[1] = tr.viewParms.visBounds[(i >> 1) & 1][1];
		v[2] = tr.viewParms.visBounds[(i >> 2) & 1][2];
		vec3_t delta;
		VectorSubtract(v, tr.viewParms.orientation.origin, delta);
		float distance = DotProduct(delta, delta);
		if (distance > farthest)
			farthest = distance;
	}
	tr.viewParms.zFar = sqrtf(farthest);
}

// [SECTION] CULLS AND TRANSFORMS --------------------------------------------------------------

void R_LocalNormalToWorld(const vec3_t local, vec3_t world)
{
	const Orientation &o = tr.orientation;
	for (int i = 0; i < 3; i++)
		world[i] = local[0] * o.axis[0][i] + local[1] * o.axis[1][i] + local[2] * o.axis[2][i];
}

void R_LocalPointToWorld(const vec3_t local, vec3_t world)
{
	const Orientation &o = tr.orientation;
	for (int i = 0; i < 3; i++)
		world[i] = local[0] * o.axis[0][i] + local[1] * o.axis[1][i] + local[2] * o.axis[2][i] + o.origin[i];
}

int R_CullLocalBox(const vec3_t bounds[2])
{
	if (r_nocull->integer)
		return CullClip;
	vec3_t transformed[8];
	for (int i = 0; i < 8; i++) {
		vec3_t v = {bounds[i & 1][0], bounds[(i >> 1) & 1][1], bounds[(i >> 2) & 1][2]};
		R_LocalPointToWorld(v, transformed[i]);
	}
	bool anyBack = false;
	for (const ClipPlane &frust : tr.viewParms.frustum) {
		bool front = false, back = false;
		for (const vec3_t &corner : transformed) {
			if (DotProduct(corner, frust.normal) > frust.dist) {
				front = true;
				if (back)
					break;
			} else {
				back = true;
			}
		}
		if (!front)
			return CullOut;
		anyBack = anyBack || back;
	}
	return anyBack ? CullClip : CullIn;
}

int R_CullPointAndRadius(const vec3_t origin, float radius)
{
	if (r_nocull->integer)
		return CullClip;
	bool mightBeClipped = false;
	for (const ClipPlane &frust : tr.viewParms.frustum) {
		float dist = DotProduct(origin, frust.normal) - frust.dist;
		if (dist < -radius)
			return CullOut;
		if (dist <= radius)
			mightBeClipped = true;
	}
	return mightBeClipped ? CullClip : CullIn;
}

int R_CullLocalPointAndRadius(const vec3_t origin, float radius)
{
	vec3_t transformed;
	R_LocalPointToWorld(origin, transformed);
	return R_CullPointAndRadius(transformed, radius);
}

void R_TransformModelToClip(const vec3_t src, const float *modelMatrix, const float *projectionMatrix, vec4_t eye, vec4_t dst)
{
	for (int i = 0; i < 4; i++)
		eye[i] = src[0] * modelMatrix[i] + src[1] * modelMatrix[4 + i] + src[2] * modelMatrix[8 + i] + modelMatrix[12 + i];
	for (int i = 0; i < 4; i++)
		dst[i] = eye[0] * projectionMatrix[i] + eye[1] * projectionMatrix[4 + i] + eye[2] * projectionMatrix[8 + i]
			+ eye[3] * projectionMatrix[12 + i];
}

void R_TransformClipToWindow(const vec4_t clip, const ViewParameters *view, vec4_t normalized, vec4_t window)
{
	normalized[0] = clip[0] / clip[3];
	normalized[1] = clip[1] / clip[3];
	normalized[2] = (clip[2] + clip[3]) / (2 * clip[3]);
	window[0] = 0.5f * (1.0f + normalized[0]) * float(view->viewportWidth);
	window[1] = 0.5f * (1.0f + normalized[1]) * float(view->viewportHeight);
	window[2] = normalized[2];
	// whole pixels, kept as floats: a point at infinity stays there instead
	// of an undefined conversion
	window[0] = truncf(window[0] + 0.5f);
	window[1] = truncf(window[1] + 0.5f);
}

int R_SpriteFogNum(const SceneEntity *ent)
{
	if ((tr.refdef.rdflags & SceneNoWorldModel) || (ent->e.renderfx & RenderFxCrosshair))
		return 0;
	const WorldData *world = tr.world;
	if (!world || world->numfogs <= 1)
		return 0;
	for (int i = 1; i < world->numfogs; i++) {
		const FogVolume *fog = &world->fogs[i];
		int j = 0;
		for (; j < 3; j++) {
			if (ent->e.origin[j] - ent->e.radius >= fog->bounds[1][j])
				break;
			if (ent->e.origin[j] + ent->e.radius <= fog->bounds[0][j])
				break;
		}
		if (j == 3)
			return i;
	}
	return 0;
}

// [SECTION] DRAW SURFACES ------------------------------------------------------------------

void R_AddDrawSurf(void *surface, Shader *shader, int fogIndex, int dlightMap)
{
	// A full list refuses further surfaces: wrapping would overwrite what
	// an earlier view of this frame queued, and a later view would start
	// past the list's end.
	if (tr.refdef.numDrawSurfs >= MAX_DRAWSURFS) {
		r_droppedDrawSurfs++;
		return;
	}
	DrawSurface *drawSurf = &tr.refdef.drawSurfs[tr.refdef.numDrawSurfs];
	drawSurf->sort = uint32_t(shader->sortedIndex) << QSORT_SHADERNUM_SHIFT | uint32_t(tr.shiftedEntityNum)
		| uint32_t(fogIndex) << QSORT_FOGNUM_SHIFT | uint32_t(dlightMap);
	drawSurf->surface = static_cast<int32_t *>(surface);
	tr.refdef.numDrawSurfs++;
}

void R_AddEntitySurfaces()
{
	if (!r_drawentities->integer)
		return;
	for (tr.currentEntityNum = 0; tr.currentEntityNum < tr.refdef.numEntities; tr.currentEntityNum++) {
		SceneEntity *ent = tr.currentEntity = &tr.refdef.entities[tr.currentEntityNum];
		ent->needDlights = 0;
		tr.shiftedEntityNum = tr.currentEntityNum << QSORT_ENTITYNUM_SHIFT;

		// the player's own weapon is not seen in a mirror
		if ((ent->e.renderfx & RenderFxFirstPerson) && tr.viewParms.isPortal)
			continue;
		bool thirdPersonHidden = (ent->e.renderfx & RenderFxThirdPerson) && !tr.viewParms.isPortal;

		switch (ent->e.reType) {
		case RenderEntityPortalSurface:
			break;  // the portal code finds it
		case RenderEntitySprite:
		case RenderEntityBeam:
		case RenderEntityLightning:
		case RenderEntityRailCore:
		case RenderEntityRailRings:
			if (thirdPersonHidden)
				break;
			R_AddDrawSurf(&entitySurface, R_GetShaderByHandle(ent->e.customShader), R_SpriteFogNum(ent), 0);
			break;
		case RenderEntityModel:
			R_RotateForEntity(ent, &tr.viewParms, &tr.orientation);
			tr.currentModel = R_GetModelByHandle(ent->e.hModel);
			if (!tr.currentModel) {
				R_AddDrawSurf(&entitySurface, tr.defaultShader, 0, 0);
				break;
			}
			switch (tr.currentModel->type) {
			case ModelMesh:
				R_AddMD3Surfaces(ent);
				break;
			case ModelMdr:
				R_MDRAddAnimSurfaces(ent);
				break;
			case ModelIxm:
				R_AddIXMSurfaces(ent);
				break;
			case ModelBrush:
				R_AddBrushModelSurfaces(ent);
				break;
			case ModelBad:
				if (thirdPersonHidden)
					break;
				R_AddDrawSurf(&entitySurface, tr.defaultShader, 0, 0);
				break;
			default:
				ri.Error(ErrorDrop, "R_AddEntitySurfaces: Bad modeltype");
			}
			break;
		default:
			ri.Error(ErrorDrop, "R_AddEntitySurfaces: Bad reType");
		}
	}
}

void R_GenerateDrawSurfs()
{
	R_AddWorldSurfaces();
	R_AddPolygonSurfaces();
	R_SetFarClip();
	R_SetupProjectionZ(&tr.viewParms);
	// after the projection: the model code picks its level of detail by it
	R_AddEntitySurfaces();
}

// [SECTION] SORT ----------------------------------------------------------------------------

void R_DecomposeSort(uint32_t sort, int *entityNum, Shader **shader, int *fogNum, int *dlightMap)
{
	*fogNum = int((sort >> QSORT_FOGNUM_SHIFT) & 31);
	*shader = tr.sortedShaders[(sort >> QSORT_SHADERNUM_SHIFT) & (MAX_SHADERS - 1)];
	*entityNum = int((sort >> QSORT_ENTITYNUM_SHIFT) & 1023);
	*dlightMap = int(sort & 3);
}

// One stable counting pass over the key's byte at `shift`.
static void R_RadixPass(int shift, const DrawSurface *source, DrawSurface *dest, int count)
{
	int counts[256] = {};
	for (int i = 0; i < count; i++)
		counts[(source[i].sort >> shift) & 0xff]++;
	int start = 0;
	for (int &c : counts) {
		int n = c;
		c = start;
		start += n;
	}
	for (int i = 0; i < count; i++)
		dest[counts[(source[i].sort >> shift) & 0xff]++] = source[i];
}

void R_RadixSort(DrawSurface *source, DrawSurface *scratchList, int count)
{
	R_RadixPass(0, source, scratchList, count);
	R_RadixPass(8, scratchList, source, count);
	R_RadixPass(16, source, scratchList, count);
	R_RadixPass(24, scratchList, source, count);
}

void R_SortDrawSurfs(DrawSurface *drawSurfs, int numDrawSurfs)
{
	// a hyperspace view needs its command even with nothing to draw
	if (numDrawSurfs < 1) {
		R_AddDrawSurfCmd(drawSurfs, 0);
		return;
	}
	R_RadixSort(drawSurfs, scratch, numDrawSurfs);

	// the first portal on screen renders its own view first
	for (int i = 0; i < numDrawSurfs; i++) {
		int entityNum, fogNum, dlighted;
		Shader *shader;
		R_DecomposeSort(drawSurfs[i].sort, &entityNum, &shader, &fogNum, &dlighted);
		if (shader->sort > SortPortal)
			break;
		if (shader->sort == 0)
			ri.Error(ErrorDrop, "Shader '%s'with sort == SS_BAD", shader->name);
		if (R_MirrorViewBySurface(&drawSurfs[i], entityNum)) {
			if (r_portalOnly->integer)
				return;
			break;
		}
	}
	R_AddDrawSurfCmd(drawSurfs, numDrawSurfs);
}

// [SECTION] VIEW ----------------------------------------------------------------------------

void R_RenderView(const ViewParameters *parms)
{
	if (parms->viewportWidth <= 0 || parms->viewportHeight <= 0)
		return;
	tr.viewCount++;
	tr.viewParms = *parms;
	tr.viewParms.frameSceneNum = tr.frameSceneNum;
	tr.viewParms.frameCount = tr.frameCount;
	int firstDrawSurf = tr.refdef.numDrawSurfs;
	tr.viewCount++;

	R_RotateForViewer();
	R_SetupProjection(&tr.viewParms, r_zproj->value, true);
	R_GenerateDrawSurfs();

	int numDrawSurfs = tr.refdef.numDrawSurfs < MAX_DRAWSURFS ? tr.refdef.numDrawSurfs : MAX_DRAWSURFS;
	R_SortDrawSurfs(tr.refdef.drawSurfs + firstDrawSurf, numDrawSurfs - firstDrawSurf);
	R_DebugGraphics();
}

// [SECTION] DEBUG ---------------------------------------------------------------------------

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
