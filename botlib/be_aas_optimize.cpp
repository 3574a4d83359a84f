// Area optimisation before the area file is written again: only the ladder
// faces, with their edges and vertexes, are still used once the world has
// been computed, so every other face goes. Areas keep their numbers, boxes
// and centres.
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_local.h"

namespace {

// The new lumps and the maps from old numbers to new ones.
struct Optimized {
	int numvertexes;
	AasVertex *vertexes;
	int numedges;
	AasEdge *edges;
	int edgeindexsize;
	AasEdgeIndex *edgeindex;
	int numfaces;
	AasFace *faces;
	int faceindexsize;
	AasFaceIndex *faceindex;
	int numareas;
	AasArea *areas;
	// Vertex numbers start at 0, so an unmapped vertex is -1: 0 would mean
	// "not yet mapped" for vertex 0 too and copy it again for every edge
	// that uses it, beyond the old vertex count.
	int *vertexoptimizeindex;
	int *edgeoptimizeindex;  // 0: not mapped (edge 0 is a placeholder)
	int *faceoptimizeindex;  // 0: not mapped (face 0 is a placeholder)
};

template <typename T> T *AllocArray(int count)
{
	return static_cast<T *>(GetClearedMemory(int(sizeof(T)) * (count > 0 ? count : 1)));
}

int AAS_KeepEdge(const AasEdge *) { return 1; }

int AAS_KeepFace(const AasFace *face) { return (face->faceflags & FACE_LADDER) != 0; }

int AAS_OptimizeVertex(Optimized *optimized, int vertexnum)
{
	if (optimized->vertexoptimizeindex[vertexnum] >= 0)
		return optimized->vertexoptimizeindex[vertexnum];
	int newnum = optimized->numvertexes++;
	std::memcpy(optimized->vertexes[newnum], aasworld.vertexes[vertexnum], sizeof(AasVertex));
	optimized->vertexoptimizeindex[vertexnum] = newnum;
	return newnum;
}

int AAS_OptimizeEdge(Optimized *optimized, int edgenum)
{
	int absnum = edgenum < 0 ? -edgenum : edgenum;
	const AasEdge *edge = &aasworld.edges[absnum];
	if (!AAS_KeepEdge(edge))
		return 0;
	int newnum = optimized->edgeoptimizeindex[absnum];
	if (!newnum) {
		newnum = optimized->numedges++;
		for (int i = 0; i < 2; i++)
			optimized->edges[newnum].v[i] = AAS_OptimizeVertex(optimized, edge->v[i]);
		optimized->edgeoptimizeindex[absnum] = newnum;
	}
	return edgenum < 0 ? -newnum : newnum;
}

int AAS_OptimizeFace(Optimized *optimized, int facenum)
{
	int absnum = facenum < 0 ? -facenum : facenum;
	const AasFace *face = &aasworld.faces[absnum];
	if (!AAS_KeepFace(face))
		return 0;
	int newnum = optimized->faceoptimizeindex[absnum];
	if (!newnum) {
		newnum = optimized->numfaces++;
		AasFace *newface = &optimized->faces[newnum];
		*newface = *face;
		newface->numedges = 0;
		newface->firstedge = optimized->edgeindexsize;
		for (int i = 0; i < face->numedges; i++) {
			int edgenum = AAS_OptimizeEdge(optimized, aasworld.edgeindex[face->firstedge + i]);
			if (edgenum) {
				optimized->edgeindex[optimized->edgeindexsize++] = edgenum;
				newface->numedges++;
			}
		}
		optimized->faceoptimizeindex[absnum] = newnum;
	}
	return facenum < 0 ? -newnum : newnum;
}

void AAS_OptimizeArea(Optimized *optimized, int areanum)
{
	const AasArea *area = &aasworld.areas[areanum];
	AasArea *newarea = &optimized->areas[areanum];
	*newarea = *area;
	newarea->numfaces = 0;
	newarea->firstface = optimized->faceindexsize;
	for (int i = 0; i < area->numfaces; i++) {
		int facenum = AAS_OptimizeFace(optimized, aasworld.faceindex[area->firstface + i]);
		if (facenum) {
			optimized->faceindex[optimized->faceindexsize++] = facenum;
			newarea->numfaces++;
		}
	}
}

void AAS_OptimizeAlloc(Optimized *optimized)
{
	optimized->numvertexes = 0;
	optimized->vertexes = AllocArray<AasVertex>(aasworld.numvertexes);
	optimized->numedges = 1;
	optimized->edges = AllocArray<AasEdge>(aasworld.numedges);
	optimized->edgeindexsize = 0;
	optimized->edgeindex = AllocArray<AasEdgeIndex>(aasworld.edgeindexsize);
	optimized->numfaces = 1;
	optimized->faces = AllocArray<AasFace>(aasworld.numfaces);
	optimized->faceindexsize = 0;
	optimized->faceindex = AllocArray<AasFaceIndex>(aasworld.faceindexsize);
	optimized->numareas = aasworld.numareas;
	optimized->areas = AllocArray<AasArea>(aasworld.numareas);
	optimized->vertexoptimizeindex = AllocArray<int>(aasworld.numvertexes);
	for (int i = 0; i < aasworld.numvertexes; i++)
		optimized->vertexoptimizeindex[i] = -1;
	optimized->edgeoptimizeindex = AllocArray<int>(aasworld.numedges);
	optimized->faceoptimizeindex = AllocArray<int>(aasworld.numfaces);
}

template <typename T> void Replace(T **lump, int *count, T *data, int newcount)
{
	FreeMemory(*lump);
	*lump = data;
	*count = newcount;
}

void AAS_OptimizeStore(Optimized *optimized)
{
	Replace(&aasworld.vertexes, &aasworld.numvertexes, optimized->vertexes, optimized->numvertexes);
	Replace(&aasworld.edges, &aasworld.numedges, optimized->edges, optimized->numedges);
	Replace(&aasworld.edgeindex, &aasworld.edgeindexsize, optimized->edgeindex, optimized->edgeindexsize);
	Replace(&aasworld.faces, &aasworld.numfaces, optimized->faces, optimized->numfaces);
	Replace(&aasworld.faceindex, &aasworld.faceindexsize, optimized->faceindex, optimized->faceindexsize);
	Replace(&aasworld.areas, &aasworld.numareas, optimized->areas, optimized->numareas);
	FreeMemory(optimized->vertexoptimizeindex);
	FreeMemory(optimized->edgeoptimizeindex);
	FreeMemory(optimized->faceoptimizeindex);
}

// Reachability numbers of the other kinds are not checked at load: one
// outside the old lump maps to 0 instead of reading past the map.
int Remapped(const int *map, int count, int number)
{
	if (number <= -count || number >= count)
		return 0;
	int mapped = map[number < 0 ? -number : number];
	return number < 0 ? -mapped : mapped;
}

} // namespace

void AAS_Optimize()
{
	Optimized optimized;
	AAS_OptimizeAlloc(&optimized);
	for (int i = 1; i < aasworld.numareas; i++)
		AAS_OptimizeArea(&optimized, i);
	for (int i = 0; i < aasworld.reachabilitysize; i++) {
		AasReachability *reach = &aasworld.reachability[i];
		int type = reach->traveltype & TRAVELTYPE_MASK;
		// these keep launch speeds and model numbers in the two fields
		if (type == TRAVEL_ELEVATOR || type == TRAVEL_JUMPPAD || type == TRAVEL_FUNCBOB)
			continue;
		reach->facenum = Remapped(optimized.faceoptimizeindex, aasworld.numfaces, reach->facenum);
		reach->edgenum = Remapped(optimized.edgeoptimizeindex, aasworld.numedges, reach->edgenum);
	}
	AAS_OptimizeStore(&optimized);
	botimport.Print(BotPrintMessage, "AAS data optimized.\n");
}
