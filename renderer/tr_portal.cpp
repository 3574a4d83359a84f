// Portals and mirrors: after a view's surfaces are sorted, the first portal
// surface on screen renders a second view through itself (a mirror, or a
// camera elsewhere in the world), queued before the view that sees it. The
// game marks each portal with a portal-surface entity near its plane.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float PORTAL_MATCH_DISTANCE = 64;

// A plane through three points; false when they lie on one line.
bool PlaneThrough(ClipPlane *plane, const vec3_t a, const vec3_t b, const vec3_t c)
{
	vec4_t p;
	if (!PlaneFromPoints(p, a, b, c))
		return false;
	VectorCopy(p, plane->normal);
	plane->dist = p[3];
	return true;
}

} // namespace

bool R_PlaneForSurface(const void *surface, ClipPlane *plane)
{
	memset(plane, 0, sizeof(*plane));
	plane->normal[0] = 1;
	if (!surface)
		return true;
	switch (*static_cast<const SurfaceType *>(surface)) {
	case SurfaceTypeFace:
		*plane = static_cast<const FaceSurface *>(surface)->plane;
		return true;
	case SurfaceTypeTriangles: {
		// the first of its triangles whose corners are not on one line
		const TriangleSurface *tri = static_cast<const TriangleSurface *>(surface);
		for (int i = 0; i + 2 < tri->numIndexes; i += 3)
			if (PlaneThrough(plane, tri->verts[tri->indexes[i]].xyz, tri->verts[tri->indexes[i + 1]].xyz,
					tri->verts[tri->indexes[i + 2]].xyz))
				return true;
		return false;
	}
	case SurfaceTypePoly: {
		// the first triangle of its fan whose corners are not on one line
		const PolySurface *poly = static_cast<const PolySurface *>(surface);
		for (int i = 1; i + 1 < poly->numVerts; i++)
			if (PlaneThrough(plane, poly->verts[0].xyz, poly->verts[i].xyz, poly->verts[i + 1].xyz))
				return true;
		return false;
	}
	default:
		return true;
	}
}

void R_MirrorPoint(const vec3_t in, const TagOrientation *surface, const TagOrientation *camera, vec3_t out)
{
	vec3_t local, transformed = {0, 0, 0};
	VectorSubtract(in, surface->origin, local);
	for (int i = 0; i < 3; i++)
		VectorMA(transformed, DotProduct(local, surface->axis[i]), camera->axis[i], transformed);
	VectorAdd(transformed, camera->origin, out);
}

void R_MirrorVector(const vec3_t in, const TagOrientation *surface, const TagOrientation *camera, vec3_t out)
{
	VectorClear(out);
	for (int i = 0; i < 3; i++)
		VectorMA(out, DotProduct(in, surface->axis[i]), camera->axis[i], out);
}

bool R_GetPortalOrientations(const DrawSurface *drawSurf, int entityNum, TagOrientation *surface,
	TagOrientation *camera, vec3_t pvsOrigin, int *mirror)
{
	ClipPlane originalPlane, plane;
	if (!R_PlaneForSurface(drawSurf->surface, &originalPlane))
		return false;  // no plane, no view through it
	if (entityNum != REFENTITYNUM_WORLD) {
		tr.currentEntityNum = entityNum;
		tr.currentEntity = &tr.refdef.entities[entityNum];
		R_RotateForEntity(tr.currentEntity, &tr.viewParms, &tr.orientation);
		R_LocalNormalToWorld(originalPlane.normal, plane.normal);
		plane.dist = originalPlane.dist + DotProduct(plane.normal, tr.orientation.origin);
		originalPlane.dist = originalPlane.dist + DotProduct(originalPlane.normal, tr.orientation.origin);
	} else {
		plane = originalPlane;
	}
	VectorCopy(plane.normal, surface->axis[0]);
	PerpendicularVector(surface->axis[1], surface->axis[0]);
	CrossProduct(surface->axis[0], surface->axis[1], surface->axis[2]);

	for (int i = 0; i < tr.refdef.numEntities; i++) {
		const SceneEntity *e = &tr.refdef.entities[i];
		if (e->e.reType != RenderEntityPortalSurface)
			continue;
		float d = DotProduct(e->e.origin, originalPlane.normal) - originalPlane.dist;
		if (d > PORTAL_MATCH_DISTANCE || d < -PORTAL_MATCH_DISTANCE)
			continue;
		VectorCopy(e->e.oldorigin, pvsOrigin);
		if (e->e.oldorigin[0] == e->e.origin[0] && e->e.oldorigin[1] == e->e.origin[1] &&
			e->e.oldorigin[2] == e->e.origin[2]) {
			VectorScale(plane.normal, plane.dist, surface->origin);
			VectorCopy(surface->origin, camera->origin);
			VectorSubtract(vec3_origin, surface->axis[0], camera->axis[0]);
			VectorCopy(surface->axis[1], camera->axis[1]);
			VectorCopy(surface->axis[2], camera->axis[2]);
			*mirror = 1;
			return true;
		}
		d = DotProduct(e->e.origin, plane.normal) - plane.dist;
		VectorMA(e->e.origin, -d, surface->axis[0], surface->origin);
		VectorCopy(e->e.oldorigin, camera->origin);
		AxisCopy(e->e.axis, camera->axis);
		VectorSubtract(vec3_origin, camera->axis[0], camera->axis[0]);
		VectorSubtract(vec3_origin, camera->axis[1], camera->axis[1]);
		bool rotate = false;
		float angle = 0;
		if (e->e.oldframe) {
			rotate = true;
			if (e->e.frame)
				angle = float(tr.refdef.time) * float(e->e.frame) * 0.001f;
			else
				angle = sinf(float(tr.refdef.time) * 0.003f) * 4 + float(e->e.skinNum);
		} else if (e->e.skinNum) {
			rotate = true;
			angle = float(e->e.skinNum);
		}
		if (rotate) {
			vec3_t turned;
			RotatePointAroundVector(turned, camera->axis[0], camera->axis[1], angle);
			VectorCopy(turned, camera->axis[1]);
			CrossProduct(camera->axis[0], camera->axis[1], camera->axis[2]);
		}
		*mirror = 0;
		return true;
	}
	// the game may not have sent the portal entity yet
	return false;
}

namespace {

// Whether the surface cannot be seen: tessellated into the batch from the
// front end (and the batch emptied again for the back end), every vertex
// beyond one clip plane, every triangle facing away, or a camera portal
// farther than its shader's portal range.
bool SurfIsOffscreen(const DrawSurface *drawSurf)
{
	R_RotateForViewer();
	int entityNum, fogNum, dlighted;
	Shader *shader;
	R_DecomposeSort(drawSurf->sort, &entityNum, &shader, &fogNum, &dlighted);
	SceneEntity *savedEntity = backEnd.currentEntity;
	backEnd.currentEntity = entityNum == REFENTITYNUM_WORLD ? &tr.worldEntity : &tr.refdef.entities[entityNum];
	RB_BeginSurface(shader, fogNum);
	rb_surfaceTable[*drawSurf->surface](drawSurf->surface);
	backEnd.currentEntity = savedEntity;

	bool offscreen = false;
	unsigned pointAnd = ~0u;
	for (int i = 0; i < tess.numVertexes; i++) {
		vec4_t eye, clip;
		R_TransformModelToClip(tess.xyz[i], tr.orientation.modelMatrix, tr.viewParms.projectionMatrix, eye, clip);
		unsigned pointFlags = 0;
		for (int j = 0; j < 3; j++) {
			if (clip[j] >= clip[3])
				pointFlags |= 1u << (j * 2);
			else if (clip[j] <= -clip[3])
				pointFlags |= 1u << (j * 2 + 1);
		}
		pointAnd &= pointFlags;
	}
	if (tess.numVertexes == 0 || pointAnd)
		offscreen = true;

	ClipPlane plane;
	bool havePlane = R_PlaneForSurface(drawSurf->surface, &plane);
	// the batch holds normals only where its tessellator wrote them
	SurfaceType type = SurfaceType(*drawSurf->surface);
	bool tessNormals = tess.shader->needsNormal &&
		(type == SurfaceTypeFace || type == SurfaceTypeTriangles || type == SurfaceTypeGrid);
	float shortest = 100000000;
	int numTriangles = tess.numIndexes / 3;
	bool facing = false;
	for (int i = 0; !offscreen && i < tess.numIndexes; i += 3) {
		vec3_t normal, v;
		int first = tess.indexes[i];
		VectorSubtract(tess.xyz[first], tr.viewParms.orientation.origin, v);
		float len = VectorLengthSquared(v);
		if (len < shortest)
			shortest = len;
		if (tessNormals)
			VectorCopy(tess.normal[first], normal);
		else
			VectorCopy(plane.normal, normal);
		if (DotProduct(v, normal) < 0)
			facing = true;
	}
	if (!offscreen && (numTriangles == 0 || !facing))
		offscreen = true;
	if (!offscreen) {
		// a mirror is seen at any distance, a camera portal within its range
		bool isMirror = false;
		for (int i = 0; havePlane && i < tr.refdef.numEntities; i++) {
			const SceneEntity *e = &tr.refdef.entities[i];
			if (e->e.reType != RenderEntityPortalSurface)
				continue;
			float d = DotProduct(e->e.origin, plane.normal) - plane.dist;
			if (d > PORTAL_MATCH_DISTANCE || d < -PORTAL_MATCH_DISTANCE)
				continue;
			isMirror = VectorCompare(e->e.origin, e->e.oldorigin);
			break;
		}
		if (!isMirror && shortest > tess.shader->portalRange * tess.shader->portalRange)
			offscreen = true;
	}
	// the back end finds the batch empty, as it left it
	tess.numVertexes = tess.numIndexes = 0;
	return offscreen;
}

} // namespace

bool R_MirrorViewBySurface(DrawSurface *drawSurf, int entityNum)
{
	if (tr.viewParms.isPortal) {
		ri.Printf(PrintDeveloper, "WARNING: recursive mirror/portal found\n");
		return false;
	}
	if (r_noportals->integer || r_fastsky->integer == 1)
		return false;
	if (SurfIsOffscreen(drawSurf))
		return false;

	ViewParameters oldParms = tr.viewParms;
	ViewParameters newParms = tr.viewParms;
	newParms.isPortal = 1;
	TagOrientation surface, camera;
	if (!R_GetPortalOrientations(drawSurf, entityNum, &surface, &camera, newParms.pvsOrigin, &newParms.isMirror))
		return false;
	R_MirrorPoint(oldParms.orientation.origin, &surface, &camera, newParms.orientation.origin);
	VectorSubtract(vec3_origin, camera.axis[0], newParms.portalPlane.normal);
	newParms.portalPlane.dist = DotProduct(camera.origin, newParms.portalPlane.normal);
	for (int i = 0; i < 3; i++)
		R_MirrorVector(oldParms.orientation.axis[i], &surface, &camera, newParms.orientation.axis[i]);
	R_RenderView(&newParms);
	tr.viewParms = oldParms;
	return true;
}
