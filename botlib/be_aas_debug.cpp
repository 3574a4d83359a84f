// Navigation debug drawing: lines, crosses, arrows, boxes, faces, areas,
// cluster floods and reachabilities, drawn through the debug line and
// polygon services of the import record.
//
// Area, face and edge numbers come from callers and from the area file:
// each is checked against its table before it is read, and a bad one is
// reported and skipped. A handle of 0 from the server means it had no free
// slot; such a line or polygon is never shown (the server would store it in
// its own slot 0).
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/be_local.h"

namespace {

constexpr int MAX_DEBUGLINES = 1024;
constexpr int MAX_DEBUGPOLYGONS = 8192;
// What the server's polygon records hold.
constexpr int MAX_DEBUGPOLYGON_POINTS = 128;
// How long AAS_ShowReachableAreas shows one reachability, in seconds.
constexpr float REACHABILITY_SHOW_TIME = 1.5f;

int debuglines[MAX_DEBUGLINES];
int debuglinevisible[MAX_DEBUGLINES];
int debugpolygons[MAX_DEBUGPOLYGONS];

// AAS_ShowReachableAreas' cycle.
AasReachability shownreach;
int shownreachindex;
int shownreacharea;
float shownreachtime;

int AbsNum(int n) { return n < 0 ? -n : n; }

bool AreaInRange(int areanum)
{
	if (areanum < 0 || areanum >= aasworld.numareas) {
		botimport.Print(BotPrintError, "area %d out of range [0, %d]\n", areanum, aasworld.numareas);
		return false;
	}
	return true;
}

bool FaceInRange(int facenum)
{
	if (facenum < 0 || facenum >= aasworld.numfaces) {
		botimport.Print(BotPrintError, "facenum %d out of range\n", facenum);
		return false;
	}
	return true;
}

// The edge, or null (reported) when its number or its vertexes are outside
// the tables. Edge 0 is never used: it stands for an entry outside the
// index lump (see FaceEdgeIndex) and is skipped without a word.
const AasEdge *EdgeInRange(int edgenum)
{
	if (edgenum == 0)
		return nullptr;
	if (edgenum < 0 || edgenum >= aasworld.numedges) {
		botimport.Print(BotPrintError, "edgenum %d out of range\n", edgenum);
		return nullptr;
	}
	const AasEdge *edge = &aasworld.edges[edgenum];
	for (int v : edge->v)
		if (v < 0 || v >= aasworld.numvertexes) {
			botimport.Print(BotPrintError, "edgenum %d out of range\n", edgenum);
			return nullptr;
		}
	return edge;
}

// The face's edge-index entry i, or 0 when the face's range of the index
// lump is not inside it.
int FaceEdgeIndex(const AasFace &face, int i)
{
	int at = face.firstedge + i;
	if (face.firstedge < 0 || at < 0 || at >= aasworld.edgeindexsize)
		return 0;
	return aasworld.edgeindex[at];
}

// The area's face-index entry i, 0 outside the index lump.
int AreaFaceIndex(const AasArea &area, int i)
{
	int at = area.firstface + i;
	if (area.firstface < 0 || at < 0 || at >= aasworld.faceindexsize)
		return 0;
	return aasworld.faceindex[at];
}

bool GroundOrLadder(const AasFace &face) { return (face.faceflags & (FACE_GROUND | FACE_LADDER)) != 0; }

// The area's face i (its number in *facenum) when it is in range (else
// reported) and, with ground faces only, a ground or ladder face; else null.
const AasFace *AreaFaceToShow(const AasArea &area, int i, int groundfacesonly, int *facenum)
{
	*facenum = AbsNum(AreaFaceIndex(area, i));
	if (!FaceInRange(*facenum))
		return nullptr;
	const AasFace *face = &aasworld.faces[*facenum];
	return groundfacesonly && !GroundOrLadder(*face) ? nullptr : face;
}

} // namespace

void AAS_ClearShownDebugLines()
{
	for (int i = 0; i < MAX_DEBUGLINES; i++) {
		if (debuglines[i]) {
			botimport.DebugLineDelete(debuglines[i]);
			debuglines[i] = 0;
		}
		debuglinevisible[i] = 0;
	}
}

void AAS_ClearShownPolygons()
{
	for (int i = 0; i < MAX_DEBUGPOLYGONS; i++) {
		if (debugpolygons[i]) {
			botimport.DebugPolygonDelete(debugpolygons[i]);
			debugpolygons[i] = 0;
		}
	}
}

int AAS_DebugLine(const vec3_t start, const vec3_t end, int color)
{
	for (int i = 0; i < MAX_DEBUGLINES; i++) {
		if (debuglines[i] && debuglinevisible[i])
			continue;
		if (!debuglines[i]) {
			debuglines[i] = botimport.DebugLineCreate();
			if (!debuglines[i])
				return 0;
		}
		botimport.DebugLineShow(debuglines[i], start, end, color);
		debuglinevisible[i] = 1;
		return 1;
	}
	return 0;
}

void AAS_PermanentLine(const vec3_t start, const vec3_t end, int color)
{
	int line = botimport.DebugLineCreate();
	if (line)
		botimport.DebugLineShow(line, start, end, color);
}

void AAS_ShowPolygon(int color, int numpoints, const vec3_t *points)
{
	if (numpoints < 1)
		return;
	if (numpoints > MAX_DEBUGPOLYGON_POINTS)
		numpoints = MAX_DEBUGPOLYGON_POINTS;
	for (int i = 0; i < MAX_DEBUGPOLYGONS; i++) {
		if (debugpolygons[i])
			continue;
		debugpolygons[i] = botimport.DebugPolygonCreate(color, numpoints, points);
		return;
	}
}

namespace {

// The arms of a cross along each axis, from origin + size to origin - size.
void DrawCrossArms(const vec3_t origin, float size, int color, bool permanent)
{
	for (int i = 0; i < 3; i++) {
		vec3_t start, end;
		VectorCopy(origin, start);
		start[i] += size;
		VectorCopy(origin, end);
		end[i] -= size;
		AAS_DebugLine(start, end, color);
		if (permanent)
			AAS_PermanentLine(start, end, color);
	}
}

} // namespace

void AAS_DrawCross(const vec3_t origin, float size, int color) { DrawCrossArms(origin, size, color, false); }

void AAS_DrawPermanentCross(const vec3_t origin, float size, int color) { DrawCrossArms(origin, size, color, true); }

void AAS_DrawPlaneCross(const vec3_t point, const vec3_t normal, float dist, int type, int color)
{
	// a type from a damaged plane must still name an axis
	type %= 3;
	if (type < 0)
		type += 3;
	const int a = type, b = (type + 1) % 3, c = (type + 2) % 3;
	// a plane parallel to its own axis has no point to solve for
	if (normal[a] == 0)
		return;
	static const float offsets[4][2] = {{-6, -6}, {6, 6}, {6, -6}, {-6, 6}};
	vec3_t p[4];
	for (int i = 0; i < 4; i++) {
		VectorCopy(point, p[i]);
		p[i][b] += offsets[i][0];
		p[i][c] += offsets[i][1];
		p[i][a] = (dist - (p[i][b] * normal[b] + p[i][c] * normal[c])) / normal[a];
	}
	AAS_DebugLine(p[0], p[1], color);
	AAS_DebugLine(p[2], p[3], color);
}

void AAS_DrawArrow(const vec3_t start, const vec3_t end, int linecolor, int arrowcolor)
{
	vec3_t dir, cross, p1, p2;
	static const vec3_t up = {0, 0, 1};
	VectorSubtract(end, start, dir);
	VectorNormalize(dir);
	if (dir[2] > 0.99f || dir[2] < -0.99f)
		VectorSet(cross, 1, 0, 0);
	else
		CrossProduct(dir, up, cross);
	VectorMA(end, -6, dir, p1);
	VectorCopy(p1, p2);
	VectorMA(p1, 6, cross, p1);
	VectorMA(p2, -6, cross, p2);
	AAS_DebugLine(start, end, linecolor);
	AAS_DebugLine(p1, end, arrowcolor);
	AAS_DebugLine(p2, end, arrowcolor);
}

void AAS_ShowBoundingBox(const vec3_t origin, const vec3_t mins, const vec3_t maxs)
{
	vec3_t upper[4], lower[4];
	const float xs[4] = {maxs[0], mins[0], mins[0], maxs[0]};
	const float ys[4] = {maxs[1], maxs[1], mins[1], mins[1]};
	for (int i = 0; i < 4; i++) {
		VectorSet(upper[i], origin[0] + xs[i], origin[1] + ys[i], origin[2] + maxs[2]);
		VectorSet(lower[i], origin[0] + xs[i], origin[1] + ys[i], origin[2] + mins[2]);
	}
	for (int i = 0; i < 4; i++) {
		AAS_DebugLine(upper[i], upper[(i + 1) % 4], 1);
		AAS_DebugLine(lower[i], lower[(i + 1) % 4], 1);
		AAS_DebugLine(upper[i], lower[i], 1);
	}
}

void AAS_ShowFace(int facenum)
{
	if (!FaceInRange(facenum))
		return;
	const AasFace &face = aasworld.faces[facenum];
	int color = 4;
	for (int i = 0; i < face.numedges; i++) {
		color = color % 4 + 1;
		const AasEdge *edge = EdgeInRange(AbsNum(FaceEdgeIndex(face, i)));
		if (edge)
			AAS_DebugLine(aasworld.vertexes[edge->v[0]], aasworld.vertexes[edge->v[1]], color);
	}
	if (face.numedges < 1 || face.planenum < 0 || face.planenum >= aasworld.numplanes)
		return;
	const AasEdge *first = EdgeInRange(AbsNum(FaceEdgeIndex(face, 0)));
	if (!first)
		return;
	vec3_t start, end;
	VectorCopy(aasworld.vertexes[first->v[0]], start);
	VectorMA(start, 20, aasworld.planes[face.planenum].normal, end);
	AAS_DebugLine(start, end, 1);
}

void AAS_ShowFacePolygon(int facenum, int color, int flip)
{
	if (!FaceInRange(facenum))
		return;
	const AasFace &face = aasworld.faces[facenum];
	vec3_t points[MAX_DEBUGPOLYGON_POINTS];
	int numpoints = 0;
	for (int i = 0; i < face.numedges && numpoints < MAX_DEBUGPOLYGON_POINTS; i++) {
		int entry = FaceEdgeIndex(face, flip ? face.numedges - 1 - i : i);
		const AasEdge *edge = EdgeInRange(AbsNum(entry));
		if (!edge)
			continue;
		VectorCopy(aasworld.vertexes[edge->v[entry < 0 ? 1 : 0]], points[numpoints]);
		numpoints++;
	}
	AAS_ShowPolygon(color, numpoints, points);
}

void AAS_ShowArea(int areanum, int groundfacesonly)
{
	if (!AreaInRange(areanum))
		return;
	const AasArea &area = aasworld.areas[areanum];
	int edges[MAX_DEBUGLINES];
	int numedges = 0;
	for (int i = 0; i < area.numfaces; i++) {
		int facenum;
		const AasFace *face = AreaFaceToShow(area, i, groundfacesonly, &facenum);
		if (!face)
			continue;
		for (int j = 0; j < face->numedges; j++) {
			int edgenum = AbsNum(FaceEdgeIndex(*face, j));
			if (!EdgeInRange(edgenum))
				continue;
			int k = 0;
			while (k < numedges && edges[k] != edgenum)
				k++;
			if (k == numedges && numedges < MAX_DEBUGLINES)
				edges[numedges++] = edgenum;
		}
	}
	int color = 0;
	for (int i = 0; i < numedges; i++) {
		switch (color) {
		case 1: color = 3; break;
		case 3: color = 2; break;
		case 2: color = 4; break;
		default: color = 1; break;
		}
		const AasEdge &edge = aasworld.edges[edges[i]];
		if (!AAS_DebugLine(aasworld.vertexes[edge.v[0]], aasworld.vertexes[edge.v[1]], color))
			break;
	}
}

void AAS_ShowAreaPolygons(int areanum, int color, int groundfacesonly)
{
	if (!AreaInRange(areanum))
		return;
	const AasArea &area = aasworld.areas[areanum];
	for (int i = 0; i < area.numfaces; i++) {
		int facenum;
		if (const AasFace *face = AreaFaceToShow(area, i, groundfacesonly, &facenum))
			AAS_ShowFacePolygon(facenum, color, face->frontarea != areanum);
	}
}

namespace {

// A step of the flood: the area and how far its neighbours were looked at
// (faces first, then reachabilities). Kept on a list instead of the stack,
// so flooding a large open cluster cannot overflow it.
struct DebugFloodStep {
	int areanum;
	int next;
};

// The area the flood reaches through neighbour `next` of `areanum`, 0 for
// none; `*count` is how many neighbours the area has.
int FloodNeighbour(int areanum, int next, int *count)
{
	const AasArea &area = aasworld.areas[areanum];
	const AasAreaSettings &settings = aasworld.areasettings[areanum];
	*count = area.numfaces + settings.numreachableareas;
	int other = 0;
	if (next < area.numfaces) {
		int facenum = AbsNum(AreaFaceIndex(area, next));
		if (facenum <= 0 || facenum >= aasworld.numfaces)
			return 0;
		const AasFace &face = aasworld.faces[facenum];
		other = face.frontarea == areanum ? face.backarea : face.frontarea;
	} else {
		int r = settings.firstreachablearea + next - area.numfaces;
		if (settings.firstreachablearea < 0 || r < 0 || r >= aasworld.reachabilitysize)
			return 0;
		other = aasworld.reachability[r].areanum;
	}
	return other > 0 && other < aasworld.numareas ? other : 0;
}

} // namespace

void AAS_FloodAreas(const vec3_t origin)
{
	int areanum = AAS_PointAreaNum(origin);
	if (areanum <= 0 || areanum >= aasworld.numareas)
		return;
	int cluster = AAS_AreaCluster(areanum);
	int *done = static_cast<int *>(GetClearedMemory(aasworld.numareas * int(sizeof(int))));
	// every area enters the list once after it is marked, and the start
	// area (not marked at first) once more
	auto *steps = static_cast<DebugFloodStep *>(
		GetClearedMemory((aasworld.numareas + 1) * int(sizeof(DebugFloodStep))));
	if (!done || !steps) {
		FreeMemory(done);
		FreeMemory(steps);
		return;
	}
	int depth = 0;
	steps[depth++] = {areanum, 0};
	AAS_ShowAreaPolygons(areanum, 1, 1);
	while (depth > 0) {
		DebugFloodStep &step = steps[depth - 1];
		int count = 0;
		FloodNeighbour(step.areanum, 0, &count);
		if (step.next >= count) {
			depth--;
			continue;
		}
		int other = FloodNeighbour(step.areanum, step.next++, &count);
		if (!other || done[other])
			continue;
		done[other] = 1;
		const AasAreaSettings &settings = aasworld.areasettings[other];
		if (!(settings.contents & AREACONTENTS_VIEWPORTAL) && settings.cluster == cluster && depth <= aasworld.numareas) {
			steps[depth++] = {other, 0};
			AAS_ShowAreaPolygons(other, 1, 1);
		}
	}
	FreeMemory(done);
	FreeMemory(steps);
}

void AAS_ShowReachability(const AasReachability *reach)
{
	AAS_ShowAreaPolygons(reach->areanum, 5, 1);
	AAS_DrawArrow(reach->start, reach->end, 3, 4);
	const AasSettings &s = aassettings;
	vec3_t dir = {reach->end[0] - reach->start[0], reach->end[1] - reach->start[1], 0};
	VectorNormalize(dir);
	vec3_t velocity = {0, 0, 0}, cmdmove = {0, 0, 0};
	PredictedMovement move;
	const int landing = SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE | SE_TOUCHJUMPPAD |
		SE_HITGROUNDAREA;
	switch (reach->traveltype & TRAVELTYPE_MASK) {
	case TRAVEL_JUMP:
	case TRAVEL_WALKOFFLEDGE: {
		float speed = 0;
		AAS_HorizontalVelocityForJump(s.phys_jumpvel, reach->start, reach->end, &speed);
		VectorScale(dir, speed, velocity);
		VectorSet(cmdmove, 0, 0, s.phys_jumpvel);
		AAS_PredictClientMovement(&move, -1, reach->start, PRESENCE_NORMAL, 1, velocity, cmdmove, 3, 30, 0.1f,
			SE_HITGROUND | SE_ENTERWATER | SE_ENTERSLIME | SE_ENTERLAVA | SE_HITGROUNDDAMAGE, 0, 1);
		if ((reach->traveltype & TRAVELTYPE_MASK) == TRAVEL_JUMP) {
			vec3_t runstart;
			AAS_JumpReachRunStart(reach, runstart);
			AAS_DrawCross(runstart, 4, 3);
		}
		break;
	}
	case TRAVEL_ROCKETJUMP: {
		float zvel = AAS_RocketJumpZVelocity(reach->start), speed = 0;
		AAS_HorizontalVelocityForJump(zvel, reach->start, reach->end, &speed);
		VectorSet(velocity, 0, 0, zvel);
		VectorScale(dir, speed, cmdmove);
		AAS_PredictClientMovement(&move, -1, reach->start, PRESENCE_NORMAL, 1, velocity, cmdmove, 30, 30, 0.1f,
			landing, reach->areanum, 1);
		break;
	}
	case TRAVEL_JUMPPAD:
		// the jump-pad pass keeps the launch speeds in these two fields
		VectorScale(dir, float(reach->edgenum), velocity);
		velocity[2] = float(reach->facenum);
		AAS_PredictClientMovement(&move, -1, reach->start, PRESENCE_NORMAL, 1, velocity, cmdmove, 30, 30, 0.1f,
			landing, reach->areanum, 1);
		break;
	default:
		break;
	}
}

void AAS_ShowReachableAreas(int areanum)
{
	if (!AreaInRange(areanum))
		return;
	if (areanum != shownreacharea) {
		shownreachindex = 0;
		shownreacharea = areanum;
	}
	const AasAreaSettings &settings = aasworld.areasettings[areanum];
	if (settings.numreachableareas < 1)
		return;
	if (shownreachindex >= settings.numreachableareas)
		shownreachindex = 0;
	if (AAS_Time() - shownreachtime > REACHABILITY_SHOW_TIME) {
		int r = settings.firstreachablearea + shownreachindex;
		if (settings.firstreachablearea < 0 || r < 0 || r >= aasworld.reachabilitysize)
			return;
		memcpy(&shownreach, &aasworld.reachability[r], sizeof(shownreach));
		shownreachindex++;
		shownreachtime = AAS_Time();
		botimport.Print(BotPrintMessage, "\n");
	}
	AAS_ShowReachability(&shownreach);
}
