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
