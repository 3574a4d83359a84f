// World traversal: which leafs the view's cluster sees through open areas,
// the tree walk against the frustum and the dynamic lights, each surface's
// own cull, brush-model entities, and the modules' point-to-point question.
#include "renderer/tr_local.h"

#include <cstring>

// [SECTION] points, clusters and the marked leafs ------------------------------------------

WorldNode *R_PointInLeaf(const vec3_t point)
{
	if (!tr.world)
		ri.Error(ErrorDrop, "R_PointInLeaf: bad model");
	WorldNode *node = tr.world->nodes;
	while (node->contents == -1) {
		const ClipPlane *plane = node->plane;
		float d = DotProduct(point, plane->normal) - plane->dist;
		node = d > 0 ? node->children[0] : node->children[1];
	}
	return node;
}

const byte *R_ClusterPVS(int cluster)
{
	const WorldData *w = tr.world;
	if (!w->vis || cluster < 0 || cluster >= w->numClusters)
		return w->novis;
	return w->vis + int64_t(cluster) * w->clusterBytes;
}

bool R_AreaClosed(int area)
{
	// a leaf outside every area (the map rules allow -1) is never closed off
	if (area < 0 || area >= MAX_MAP_AREAS)
		return false;
	return (tr.refdef.areamask[area >> 3] & (1 << (area & 7))) != 0;
}

void R_MarkLeaves()
{
	// frozen marks let a tester walk around and look at what one spot sees
	if (r_lockpvs->integer)
		return;
	WorldData *w = tr.world;
	const WorldNode *leaf = R_PointInLeaf(tr.viewParms.pvsOrigin);
	int cluster = leaf->cluster;

	if (tr.viewCluster == cluster && !tr.refdef.areamaskModified && !r_showcluster->modified)
		return;
	if (r_showcluster->modified || r_showcluster->integer) {
		r_showcluster->modified = 0;
		if (r_showcluster->integer)
			ri.Printf(PrintAll, "cluster:%i  area:%i\n", cluster, leaf->area);
	}

	tr.visCount++;
	tr.viewCluster = cluster;

	if (r_novis->integer || cluster == -1) {
		for (int i = 0; i < w->numnodes; i++)
			if (w->nodes[i].contents != 1)
				w->nodes[i].visframe = tr.visCount;
		return;
	}

	const byte *vis = R_ClusterPVS(cluster);
	for (int i = 0; i < w->numnodes; i++) {
		WorldNode *node = &w->nodes[i];
		int c = node->cluster;
		if (c < 0 || c >= w->numClusters)
			continue;
		if (!(vis[c >> 3] & (1 << (c & 7))))
			continue;
		if (R_AreaClosed(node->area))
			continue;
		for (WorldNode *parent = node; parent && parent->visframe != tr.visCount; parent = parent->parent)
			parent->visframe = tr.visCount;
	}
}

bool R_inPVS(const vec3_t p1, const vec3_t p2)
{
	const WorldNode *leaf = R_PointInLeaf(p1);
	// the collision model's rows, which the server's snapshots also use
	const byte *vis = ri.CM_ClusterPVS(leaf->cluster);
	leaf = R_PointInLeaf(p2);
	int cluster = leaf->cluster;
	// a point outside every cluster, or in one the collision map does not
	// know, has no bit in the row
	if (!vis || cluster < 0 || cluster >= CM_NumClusters())
		return false;
	return (vis[cluster >> 3] & (1 << (cluster & 7))) != 0;
}

// [SECTION] surfaces ------------------------------------------------------------------------

// Whether the surface's own test says it cannot be seen.
static bool R_CullSurface(const SurfaceType *surface, const Shader *shader)
{
	if (r_nocull->integer)
		return false;
	switch (*surface) {
	case SurfaceTypeGrid: {
		if (r_nocurves->integer)
			return true;
		const SurfaceGrid *grid = reinterpret_cast<const SurfaceGrid *>(surface);
		int sphere = tr.currentEntityNum != REFENTITYNUM_WORLD ?
			R_CullLocalPointAndRadius(grid->localOrigin, grid->meshRadius) :
			R_CullPointAndRadius(grid->localOrigin, grid->meshRadius);
		if (sphere == CullOut) {
			tr.pc.c_sphere_cull_patch_out++;
			return true;
		}
		if (sphere == CullIn) {
			tr.pc.c_sphere_cull_patch_in++;
			return false;
		}
		tr.pc.c_sphere_cull_patch_clip++;
		int box = R_CullLocalBox(grid->meshBounds);
		if (box == CullOut) {
			tr.pc.c_box_cull_patch_out++;
			return true;
		}
		if (box == CullIn)
			tr.pc.c_box_cull_patch_in++;
		else
			tr.pc.c_box_cull_patch_clip++;
		return false;
	}
	case SurfaceTypeTriangles: {
		const TriangleSurface *tri = reinterpret_cast<const TriangleSurface *>(surface);
		return R_CullLocalBox(tri->bounds) == CullOut;
	}
	case SurfaceTypeFace: {
		if (shader->cullType == CullTwoSided || !r_facePlaneCull->integer)
			return false;
		const FaceSurface *face = reinterpret_cast<const FaceSurface *>(surface);
		float d = DotProduct(tr.orientation.viewOrigin, face->plane.normal);
		// a margin keeps surfaces lying close to the viewer
		if (shader->cullType == CullFront)
			return d < face->plane.dist - 8;
		return d > face->plane.dist + 8;
	}
	default:
		return false;
	}
}

// The lights of `dlightBits` that reach the surface, stored in its record
// (also when there are none: the tessellators read the record, and bits of
// an earlier view would name lights this view does not have).
static int R_DlightSurface(SurfaceType *surface, int dlightBits)
{
	// a brush model's surfaces lie in the entity's frame, where the lights
	// were moved by R_DlightBmodel
	bool local = tr.currentEntityNum != REFENTITYNUM_WORLD;
	auto origin = [local](const DynamicLight &dl) { return local ? dl.transformed : dl.origin; };
	const DynamicLight *lights = tr.refdef.dlights;
	int start = dlightBits;
	int *stored;
	switch (*surface) {
	case SurfaceTypeFace: {
		FaceSurface *face = reinterpret_cast<FaceSurface *>(surface);
		for (int i = 0; i < tr.refdef.numDlights; i++) {
			if (!(dlightBits & (1 << i)))
				continue;
			float d = DotProduct(origin(lights[i]), face->plane.normal) - face->plane.dist;
			if (d < -lights[i].radius || d > lights[i].radius)
				dlightBits &= ~(1 << i);
		}
		stored = &face->dlightBits;
		break;
	}
	case SurfaceTypeGrid: {
		SurfaceGrid *grid = reinterpret_cast<SurfaceGrid *>(surface);
		for (int i = 0; i < tr.refdef.numDlights; i++) {
			if (!(dlightBits & (1 << i)))
				continue;
			const DynamicLight &dl = lights[i];
			const float *o = origin(dl);
			for (int j = 0; j < 3; j++)
				if (o[j] - dl.radius > grid->meshBounds[1][j] || o[j] + dl.radius < grid->meshBounds[0][j]) {
					dlightBits &= ~(1 << i);
					break;
				}
		}
		stored = &grid->dlightBits;
		break;
	}
	case SurfaceTypeTriangles:
		stored = &reinterpret_cast<TriangleSurface *>(surface)->dlightBits;
		break;
	default:
		return 0;
	}
	*stored = dlightBits;
	if (dlightBits)
		tr.pc.c_dlightSurfaces++;
	else if (start)
		tr.pc.c_dlightSurfacesCulled++;
	return dlightBits;
}

int R_SurfaceDlightBits(const SurfaceType *surface)
{
	switch (*surface) {
	case SurfaceTypeFace: return reinterpret_cast<const FaceSurface *>(surface)->dlightBits;
	case SurfaceTypeGrid: return reinterpret_cast<const SurfaceGrid *>(surface)->dlightBits;
	case SurfaceTypeTriangles: return reinterpret_cast<const TriangleSurface *>(surface)->dlightBits;
	default: return 0;
	}
}

void R_AddWorldSurface(WorldSurface *surf, int dlightBits)
{
	// a surface in several leafs is added once per view
	if (surf->viewCount == tr.viewCount)
		return;
	surf->viewCount = tr.viewCount;
	if (R_CullSurface(surf->data, surf->shader))
		return;
	dlightBits = R_DlightSurface(surf->data, dlightBits) ? 1 : 0;
	R_AddDrawSurf(surf->data, surf->shader, surf->fogIndex, dlightBits);
}

// [SECTION] the tree -------------------------------------------------------------------------

static void R_RecursiveWorldNode(WorldNode *node, int planeBits, int dlightBits)
{
	for (;;) {
		if (node->visframe != tr.visCount)
			return;
		if (!r_nocull->integer) {
			for (int i = 0; i < 4; i++) {
				if (!(planeBits & (1 << i)))
					continue;
				int side = BoxOnPlaneSide(node->mins, node->maxs, &tr.viewParms.frustum[i]);
				if (side == 2)
					return;
				if (side == 1)
					planeBits &= ~(1 << i);
			}
		}
		if (node->contents != -1) {
			tr.pc.c_leafs++;
			AddPointToBounds(node->mins, tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
			AddPointToBounds(node->maxs, tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
			for (int i = 0; i < node->nummarksurfaces; i++)
				R_AddWorldSurface(node->firstmarksurface[i], dlightBits);
			return;
		}
		int frontBits = 0, backBits = 0;
		if (dlightBits) {
			for (int i = 0; i < tr.refdef.numDlights; i++) {
				if (!(dlightBits & (1 << i)))
					continue;
				const DynamicLight &dl = tr.refdef.dlights[i];
				float dist = DotProduct(dl.origin, node->plane->normal) - node->plane->dist;
				if (dist > -dl.radius)
					frontBits |= 1 << i;
				if (dist < dl.radius)
					backBits |= 1 << i;
			}
		}
		R_RecursiveWorldNode(node->children[0], planeBits, frontBits);
		node = node->children[1];
		dlightBits = backBits;
	}
}

void R_AddWorldSurfaces()
{
	if (!r_drawworld->integer || (tr.refdef.rdflags & SceneNoWorldModel))
		return;
	tr.currentEntity = &tr.worldEntity;
	tr.currentEntityNum = REFENTITYNUM_WORLD;
	tr.shiftedEntityNum = REFENTITYNUM_WORLD << QSORT_ENTITYNUM_SHIFT;
	R_MarkLeaves();
	ClearBounds(tr.viewParms.visBounds[0], tr.viewParms.visBounds[1]);
	if (tr.refdef.numDlights > MAX_DLIGHTS)
		tr.refdef.numDlights = MAX_DLIGHTS;
	int dlightBits = tr.refdef.numDlights >= 32 ? int(0xffffffffu) : int((1u << tr.refdef.numDlights) - 1);
	R_RecursiveWorldNode(tr.world->nodes, 15, dlightBits);
}

void R_AddBrushModelSurfaces(SceneEntity *ent)
{
	Model *model = R_GetModelByHandle(ent->e.hModel);
	BrushModel *bmodel = model->bmodel;
	if (!bmodel || R_CullLocalBox(bmodel->bounds) == CullOut)
		return;
	R_SetupEntityLighting(&tr.refdef, ent);
	// R_DlightBmodel leaves the lights that reach the model's bounds in each
	// surface record and only a yes-or-no in the entity: the surfaces start
	// from their own bits, so every light, not only the first, can reach them
	R_DlightBmodel(bmodel);
	for (int i = 0; i < bmodel->numSurfaces; i++) {
		WorldSurface *surf = bmodel->firstSurface + i;
		R_AddWorldSurface(surf, tr.currentEntity->needDlights ? R_SurfaceDlightBits(surf->data) : 0);
	}
}
