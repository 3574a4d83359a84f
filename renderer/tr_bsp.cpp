// The world loader: reads the drawing part of a map file (shaders,
// lightmaps, planes, fogs, surfaces, the node tree, brush models,
// visibility, entity text and the light grid) into s_worldData.
//
// A map comes from a downloaded archive, so every count, offset and index
// in it is checked against what it refers to before it is used; a bad map
// is refused with a drop error that frees the file and every grid still in
// zone memory and leaves no current world.
#include "renderer/tr_local.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

// Filled in stages by the R_Load functions below, each storing its array together with a count
// that later stages check their indexes against. It is zeroed when a load starts and again when
// one is abandoned, and tr.world points at it only once every stage has passed.
WorldData s_worldData;
// One shared value for every patch whose shader has the SURF_NODRAW flag: ParseMesh returns its
// address, so such a surface still has a type to read but owns no grid.
SurfaceType skipData = SurfaceTypeSkip;

namespace {

// Bytes of one lightmap in the file, three to a texel, which makes 49152. The image handed to the
// renderer has four to a texel and is sized separately.
constexpr int LIGHTMAP_SIZE = 128 * 128 * 3;
constexpr int MAX_FOG_RECORDS = 31;  // the sort key keeps 5 bits of fog number
constexpr int MAX_WORLD_TREE_DEPTH = 1024;
// Negative lightmap numbers are modes, not indexes. Planar and patch surfaces may carry them in
// the file, so their range check runs from LIGHTMAP_2D up to the last real lightmap.
constexpr int32_t LIGHTMAP_2D = -4, LIGHTMAP_BY_VERTEX = -3, LIGHTMAP_WHITE = -2, LIGHTMAP_NONE = -1;
constexpr int32_t SURF_NODRAW = 0x80;
constexpr int MAP_LIGHTGRID_SIZE = 8;

// State of the load in progress. It lives at file scope because R_AbandonWorldLoad takes no
// arguments and must still find the file buffer to release. While active is false there is nothing
// to abandon.
struct WorldLoad {
	bool active;
	const byte *base;
	int64_t length;
	void *fileBuffer;
	// Copied from the header by RE_LoadWorldMap, which checks each one against the file length
	// before the first loader runs; LumpData and LumpCount rely on that.
	MapLump lumps[HEADER_LUMPS];
};
WorldLoad load;

int32_t ReadInt(const byte *p)
{
	return int32_t(Com_ReadLE32(p));
}

float ReadFloat(const byte *p)
{
	uint32_t bits = Com_ReadLE32(p);
	float f;
	// Copies the bit pattern, since reading the integer through a float pointer would break the
	// aliasing rules.
	memcpy(&f, &bits, sizeof(f));
	return f;
}

// Ends a load that has found bad data. The message is formatted into a local buffer first, because
// arguments such as s_worldData.name point into the structure that R_AbandonWorldLoad zeroes.
[[noreturn]] void R_WorldError(const char *fmt, ...)
{
	char msg[MAXPRINTMSG];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	// Read before the abandon, which clears the flag; Com_EndLoad is called only when a load had
	// really begun.
	bool wasActive = load.active;
	R_AbandonWorldLoad();
	if (wasActive)
		Com_EndLoad();
	ri.Error(ErrorDrop, "%s", msg);
	// the import's error never returns; should a stand-in do so, stop here
	Com_Error(ErrorDrop, "%s", msg);
}

// The 64-bit parameters keep the sum of two file integers from overflowing: first 2147483647 with
// count 1 gives 2147483648 and is refused. An empty range starting exactly at total is accepted,
// so callers that need an element must test for it themselves.
bool RangeInside(int64_t first, int64_t count, int64_t total)
{
	return first >= 0 && count >= 0 && first + count <= total;
}

const byte *LumpData(int lump)
{
	return load.base + load.lumps[lump].fileofs;
}

// Number of whole records in a lump. A length that is not a multiple of the record size refuses
// the map, and an empty lump gives 0, which each caller must allow for or reject.
int LumpCount(int lump, int recordSize)
{
	if (load.lumps[lump].filelen % recordSize)
		R_WorldError("LoadMap: funny lump size in %s", s_worldData.name);
	return load.lumps[lump].filelen / recordSize;
}

// Permanent memory for count records. The size is worked out in 64 bits and bounded before it is
// narrowed, because Hunk_Alloc takes an int. Variable-sized blocks pass their byte size as count
// with a record size of 1.
void *HunkArray(int64_t count, size_t recordSize)
{
	int64_t bytes = count * int64_t(recordSize);
	if (count < 0 || bytes > INT_MAX - 64)
		R_WorldError("RE_LoadWorldMap: lump too large in %s", s_worldData.name);
	return ri.Hunk_Alloc(int(bytes), h_low);
}

// ---- lighting ----------------------------------------------------------------

void R_ColorShiftLightingBytes(const byte in[3], byte out[3])
{
	int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
	int r = in[0], g = in[1], b = in[2];
	// a renderer brighter than the map darkens it instead
	if (shift >= 0) {
		// The limit keeps odd cvar values from shifting by more than the width of an int; at 8 the
		// largest channel is 65280, and its product with 255 below still fits.
		shift = shift > 8 ? 8 : shift;
		r <<= shift;
		g <<= shift;
		b <<= shift;
	} else {
		shift = -shift > 8 ? 8 : -shift;
		r >>= shift;
		g >>= shift;
		b >>= shift;
	}
	// The OR exceeds 255 exactly when at least one channel does. It also means max is above zero,
	// so the divisions are defined.
	if ((r | g | b) > 255) {
		int max = r > g ? r : g;
		max = max > b ? max : b;
		r = r * 255 / max;
		g = g * 255 / max;
		b = b * 255 / max;
	}
	out[0] = byte(r);
	out[1] = byte(g);
	out[2] = byte(b);
}

// The images of the map's lightmaps; the calls into the image code are
// kept here in one place.
Image *R_MakeLightmapImage(int index, byte *rgba)
{
	return R_CreateImage(va("*lightmap%d", index), rgba, 128, 128, 0,
		ImageNoCompression | ImageNoLightScale | ImageClampToEdge);
}

void R_LoadLightmaps()
{
	const MapLump &l = load.lumps[LUMP_LIGHTMAPS];
	if (l.filelen == 0)
		return;
	R_IssuePendingRenderCommands();
	// A plain division is used here instead of LumpCount, so leftover bytes after the last whole
	// lightmap are ignored and do not refuse the map: 100000 bytes give 2 lightmaps.
	int count = l.filelen / LIGHTMAP_SIZE;
	if (count == 0)
		return;
	bool secondFollows = false;
	if (count == 1) {
		count = 2;
		secondFollows = true;
	}
	// Set before the vertex-light exit below, because R_LoadSurfaces checks lightmap numbers
	// against it even when no images are made.
	tr.numLightmaps = count;
	if (r_vertexLight->integer || glConfig.hardwareType == 4 || !tamselspeedupengine)
		return;
	tr.lightmaps = static_cast<Image **>(HunkArray(count, sizeof(Image *)));
	// One buffer of 65536 bytes, kept off the stack and refilled for each lightmap.
	static byte image[128 * 128 * 4];
	float maxIntensity = 0;
	for (int i = 0; i < count; i++) {
		const byte *buf = LumpData(LUMP_LIGHTMAPS) + int64_t(i) * LIGHTMAP_SIZE;
		// the second of a one-lightmap map lies past the lump; a file that
		// ends before it gives a black one
		bool black = secondFollows && i == 1 && int64_t(l.fileofs) + 2 * int64_t(LIGHTMAP_SIZE) > load.length;
		for (int j = 0; j < 128 * 128; j++) {
			byte rgb[3] = {0, 0, 0};
			if (!black) {
				rgb[0] = buf[j * 3];
				rgb[1] = buf[j * 3 + 1];
				rgb[2] = buf[j * 3 + 2];
			}
			if (r_lightmap->integer == 2) {
				// Debug view that turns brightness into a colour ramp of five bands. For (100,
				// 100, 100) the weighted sum is 107.8, the intensity about 0.42 and h about 2.11,
				// so band 2 gives (0, 127, 14). The weights add up to more than 1, hence the
				// clamp; white is clamped to 1, which gives h = 5 and is the one value that
				// reaches case 5.
				float intensity = 0.33f * rgb[0] + 0.685f * rgb[1] + 0.063f * rgb[2];
				intensity = intensity > 255 ? 1.0f : intensity / 255.0f;
				if (intensity > maxIntensity)
					maxIntensity = intensity;
				float h = intensity * 5;
				int k = int(floorf(h));
				float f = h - float(k);
				int rise = int(0.5f * f * 255), fall = int(0.5f * (1 - f) * 255);
				int out[3] = {0, 0, 0};
				switch (k) {
				case 0: out[0] = 127; out[1] = rise; break;
				case 1: out[0] = fall; out[1] = 127; break;
				case 2: out[1] = 127; out[2] = rise; break;
				case 3: out[1] = fall; out[2] = 127; break;
				case 4: out[0] = rise; out[2] = 127; break;
				case 5: out[0] = 127; out[2] = fall; break;
				default: break;
				}
				for (int c = 0; c < 3; c++)
					image[j * 4 + c] = byte(out[c]);
			} else {
				R_ColorShiftLightingBytes(rgb, &image[j * 4]);
			}
			image[j * 4 + 3] = 255;
		}
		tr.lightmaps[i] = R_MakeLightmapImage(i, image);
	}
	if (r_lightmap->integer == 2)
		ri.Printf(PrintAll, "Brightest lightmap value: %d\n", int(maxIntensity * 255));
}

// ---- shaders, planes, fogs -------------------------------------------------------

void R_LoadShaders()
{
	int count = LumpCount(LUMP_SHADERS, MAP_SHADER_SIZE);
	s_worldData.shaders = static_cast<MapShader *>(HunkArray(count, sizeof(MapShader)));
	s_worldData.numShaders = count;
	CM_ReadMapShaders(LumpData(LUMP_SHADERS), count, s_worldData.shaders);
}

// Gives the axis a plane's normal points along, or 3 for any other. The comparison is exact and
// covers positive directions only, so (0, 0, -1) is type 3.
int PlaneType(const vec3_t normal)
{
	if (normal[0] == 1.0f)
		return 0;
	if (normal[1] == 1.0f)
		return 1;
	if (normal[2] == 1.0f)
		return 2;
	return 3;
}

// Fogs and nodes refer to planes by number, so this array and its count must be in place before
// either is loaded. Nodes keep pointers into it.
void R_LoadPlanes()
{
	int count = LumpCount(LUMP_PLANES, MAP_PLANE_SIZE);
	s_worldData.planes = static_cast<ClipPlane *>(HunkArray(count, sizeof(ClipPlane)));
	s_worldData.numplanes = count;
	const byte *in = LumpData(LUMP_PLANES);
	for (int i = 0; i < count; i++, in += MAP_PLANE_SIZE) {
		ClipPlane *out = &s_worldData.planes[i];
		for (int j = 0; j < 3; j++)
			out->normal[j] = ReadFloat(in + 4 * j);
		out->dist = ReadFloat(in + 12);
		out->type = byte(PlaneType(out->normal));
		SetPlaneSignbits(out);
	}
}

// Entry 0 of the fog array stands for no fog, so record i of the file is stored at i + 1.
// R_LoadSurfaces shifts fog numbers the same way.
void R_LoadFogs()
{
	int count = LumpCount(LUMP_FOGS, MAP_FOG_SIZE);
	// 31 records and the entry for no fog make 32 values, which is just what 5 bits can hold.
	if (count > MAX_FOG_RECORDS)
		R_WorldError("R_LoadFogs: %s has too many fogs (%i, at most %i)", s_worldData.name, count, MAX_FOG_RECORDS);
	s_worldData.numfogs = count + 1;
	s_worldData.fogs = static_cast<FogVolume *>(HunkArray(s_worldData.numfogs, sizeof(FogVolume)));
	if (!count)
		return;
	// Sized only after the exit for maps without fog, so the brush lumps of such a map are not
	// examined here.
	int brushesCount = LumpCount(LUMP_BRUSHES, MAP_BRUSH_SIZE);
	int sidesCount = LumpCount(LUMP_BRUSHSIDES, MAP_BRUSHSIDE_SIZE);
	const byte *brushes = LumpData(LUMP_BRUSHES), *sides = LumpData(LUMP_BRUSHSIDES);
	const byte *in = LumpData(LUMP_FOGS);
	// Finds the plane of a brush side. The plane number is checked here, but the side number is
	// not: callers pass sides already known to lie in the lump.
	auto sidePlane = [&](int64_t side) -> const ClipPlane * {
		int planeNum = ReadInt(sides + side * MAP_BRUSHSIDE_SIZE);
		if (planeNum < 0 || planeNum >= s_worldData.numplanes)
			R_WorldError("R_LoadFogs: bad plane number %i in %s", planeNum, s_worldData.name);
		return &s_worldData.planes[planeNum];
	};
	for (int i = 0; i < count; i++, in += MAP_FOG_SIZE) {
		FogVolume *out = &s_worldData.fogs[i + 1];
		out->originalBrushNumber = ReadInt(in + 64);
		// The unsigned comparison rejects negative numbers too, as -1 turns into 4294967295.
		if (unsigned(out->originalBrushNumber) >= unsigned(brushesCount))
			R_WorldError("fog brushNumber out of range");
		int firstSide = ReadInt(brushes + int64_t(out->originalBrushNumber) * MAP_BRUSH_SIZE);
		// six sides from the first must lie in the lump (a lump of fewer
		// than six sides has room for none)
		if (firstSide < 0 || int64_t(firstSide) + 6 > sidesCount)
			R_WorldError("fog brush sideNumber out of range");
		// Relies on the first six sides of a fog brush being its axial faces in the order -x, +x,
		// -y, +y, -z, +z. A face that looks down an axis holds the negated coordinate: for a brush
		// from x = -64 to x = 128, side 0 has dist 64 and gives -64, while side 1 has dist 128.
		out->bounds[0][0] = -sidePlane(firstSide + 0)->dist;
		out->bounds[1][0] = sidePlane(firstSide + 1)->dist;
		out->bounds[0][1] = -sidePlane(firstSide + 2)->dist;
		out->bounds[1][1] = sidePlane(firstSide + 3)->dist;
		out->bounds[0][2] = -sidePlane(firstSide + 4)->dist;
		out->bounds[1][2] = sidePlane(firstSide + 5)->dist;

		char name[MAX_QPATH];
		memcpy(name, in, sizeof(name));
		// The name may fill its whole field without a terminator, so the last byte is forced to
		// zero before it is used as a string.
		name[MAX_QPATH - 1] = 0;
		const Shader *fogShader = R_FindShader(name, LIGHTMAP_NONE, true);
		if (fogShader) {
			VectorCopy(fogShader->fogParms.color, out->fogColor);
			out->depthForOpaque = fogShader->fogParms.depthForOpaque;
		}
		out->colorInt = ColorBytes4(out->fogColor[0] * tr.identityLight, out->fogColor[1] * tr.identityLight,
			out->fogColor[2] * tr.identityLight, 1.0f);
		// Depths under 1 are raised to 1, which keeps the division defined. A depth of 512 gives a
		// scale of 1/4096, and a depth of 0 gives 1/8.
		float d = out->depthForOpaque < 1 ? 1 : out->depthForOpaque;
		out->tcScale = 1.0f / (d * 8);

		int sideNum = ReadInt(in + 68);
		if (sideNum == -1) {
			out->hasSurface = 0;
		} else {
			// The visible side is counted from the brush's first side. Keeping it under 6 holds it
			// within the six sides already checked against the lump.
			if (sideNum < 0 || sideNum >= 6)
				R_WorldError("R_LoadFogs: bad visible side %i in %s", sideNum, s_worldData.name);
			out->hasSurface = 1;
			const ClipPlane *plane = sidePlane(int64_t(firstSide) + sideNum);
			// Brush planes face outward, and negating all four values turns this one to face into
			// the fog. A top face with normal (0, 0, 1) and dist 256 is stored as (0, 0, -1,
			// -256), which gives a positive distance for points below it.
			out->surface[0] = -plane->normal[0];
			out->surface[1] = -plane->normal[1];
			out->surface[2] = -plane->normal[2];
			out->surface[3] = -plane->dist;
		}
	}
}

// ---- surfaces -----------------------------------------------------------------------

struct SurfaceLoad {
	// Both data pointers lead straight into the file buffer, so they are good only during the
	// load; surfaces must copy what they keep.
	const byte *verts;
	int numVerts;
	const byte *indexes;
	int numIndexes;
	int faces, meshes, trisurfs, flares;
};

// Decodes one vertex record: position at byte 0, texture coordinates at 12, lightmap coordinates
// at 20, normal at 28 and colour at 40. Alpha is copied unshifted because it is not light.
void ReadVertex(const byte *v, MapVertex *out)
{
	for (int k = 0; k < 3; k++) {
		out->xyz[k] = ReadFloat(v + 4 * k);
		out->normal[k] = ReadFloat(v + 28 + 4 * k);
	}
	for (int k = 0; k < 2; k++) {
		out->st[k] = ReadFloat(v + 12 + 4 * k);
		out->lightmap[k] = ReadFloat(v + 20 + 4 * k);
	}
	R_ColorShiftLightingBytes(v + 40, out->color);
	out->color[3] = v[43];
}

Shader *ShaderForShaderNum(int shaderNum, int lightmapNum)
{
	// ParseMesh indexes the shader array with the same number and no check of its own, so this
	// function has to run first for each surface.
	if (shaderNum < 0 || shaderNum >= s_worldData.numShaders)
		R_WorldError("ShaderForShaderNum: bad num %i", shaderNum);
	int lightmapIndex = lightmapNum;
	// The overrides are applied in order of strength: fullbright replaces the vertex-light choice
	// made here, and r_singleShader below replaces the shader whatever was found.
	if (r_vertexLight->integer || glConfig.hardwareType == 4 || !tamselspeedupengine)
		lightmapIndex = LIGHTMAP_BY_VERTEX;
	if (r_fullbright->integer)
		lightmapIndex = LIGHTMAP_WHITE;
	Shader *shader = R_FindShader(s_worldData.shaders[shaderNum].shader, lightmapIndex, true);
	if (!shader || shader->defaultShader)
		shader = tr.defaultShader;
	// sky shaders keep their own look under r_singleShader once shaders
	// tell which they are
	if (r_singleShader->integer)
		shader = tr.defaultShader;
	return shader;
}

// A surface's vertex range inside the vertex lump, and index range inside
// the index lump.
void CheckRanges(int surfaceNum, int64_t firstVert, int64_t numVerts, int64_t firstIndex, int64_t numIndexes,
	const SurfaceLoad &sl)
{
	if (!RangeInside(firstVert, numVerts, sl.numVerts))
		R_WorldError("R_LoadSurfaces: bad vertex range in surface %i", surfaceNum);
	if (!RangeInside(firstIndex, numIndexes, sl.numIndexes))
		R_WorldError("R_LoadSurfaces: bad index range in surface %i", surfaceNum);
}

// Builds a planar surface as one block: the header, its points and then the indexes at ofsIndices.
// Indexes count from the face's own first vertex, so they are checked against numPoints and not
// against the whole vertex lump.
SurfaceType *ParseFace(int surfaceNum, const byte *ds, WorldSurface *surf, const SurfaceLoad &sl)
{
	int firstVert = ReadInt(ds + 12), numPoints = ReadInt(ds + 16);
	int firstIndex = ReadInt(ds + 20), numIndexes = ReadInt(ds + 24);
	CheckRanges(surfaceNum, firstVert, numPoints, firstIndex, numIndexes, sl);
	// CheckRanges lets an empty range through, but the plane distance below is taken from the
	// first point, so one must exist.
	if (numPoints < 1)
		R_WorldError("R_LoadSurfaces: bad vertex range in surface %i", surfaceNum);
	const byte *indexes = sl.indexes + int64_t(firstIndex) * 4;
	for (int i = 0; i < numIndexes; i++) {
		int idx = ReadInt(indexes + 4 * i);
		if (idx < 0 || idx >= numPoints)
			R_WorldError("R_LoadSurfaces: bad index in face surface %i", surfaceNum);
	}
	int kept = numPoints, keptIndexes = numIndexes;
	if (numPoints > MAX_FACE_POINTS) {
		ri.Printf(PrintWarning, "WARNING: MAX_FACE_POINTS exceeded: %i\n", numPoints);
		kept = MAX_FACE_POINTS;
		// Replaces the shader R_LoadSurfaces has just stored, which is why the caller assigns it
		// before parsing and not after.
		surf->shader = tr.defaultShader;
		// only whole triangles among the kept points survive the cut
		keptIndexes = 0;
		for (int i = 0; i + 2 < numIndexes; i += 3)
			if (ReadInt(indexes + 4 * i) < kept && ReadInt(indexes + 4 * i + 4) < kept &&
				ReadInt(indexes + 4 * i + 8) < kept)
				keptIndexes += 3;
	}
	// Each point is eight floats: three for position, two for texture, two for lightmap and one
	// slot for colour. Only the points kept count towards the offset, so the indexes follow the
	// last of them directly.
	int ofsIndexes = int(offsetof(FaceSurface, points) + sizeof(float[8]) * size_t(kept));
	FaceSurface *cv = static_cast<FaceSurface *>(HunkArray(int64_t(ofsIndexes) + 4 * int64_t(keptIndexes), 1));
	cv->surfaceType = SurfaceTypeFace;
	cv->numPoints = kept;
	cv->numIndices = keptIndexes;
	cv->ofsIndices = ofsIndexes;
	const byte *verts = sl.verts + int64_t(firstVert) * MAP_DRAWVERT_SIZE;
	for (int i = 0; i < kept; i++, verts += MAP_DRAWVERT_SIZE) {
		for (int j = 0; j < 3; j++)
			cv->points[i][j] = ReadFloat(verts + 4 * j);
		for (int j = 0; j < 4; j++)
			cv->points[i][3 + j] = ReadFloat(verts + 12 + 4 * j);
		// The eighth float is only storage for four colour bytes and must not be read as a number.
		byte *color = reinterpret_cast<byte *>(&cv->points[i][7]);
		R_ColorShiftLightingBytes(verts + 40, color);
		color[3] = verts[43];
	}
	int32_t *outIndexes = reinterpret_cast<int32_t *>(reinterpret_cast<byte *>(cv) + ofsIndexes);
	// In a cut face this pass must choose the same triangles as the counting pass above, since the
	// block was sized from that count. Only every third index starts a triangle; if 64 points were
	// kept, triangle 62, 63, 64 would be dropped whole.
	for (int i = 0, o = 0; i < numIndexes && o < keptIndexes; i++) {
		if (kept < numPoints) {
			if (i % 3 || i + 2 >= numIndexes)
				continue;
			int a = ReadInt(indexes + 4 * i), b = ReadInt(indexes + 4 * i + 4), c = ReadInt(indexes + 4 * i + 8);
			if (a >= kept || b >= kept || c >= kept)
				continue;
			outIndexes[o++] = a;
			outIndexes[o++] = b;
			outIndexes[o++] = c;
		} else {
			outIndexes[o++] = ReadInt(indexes + 4 * i);
		}
	}
	for (int i = 0; i < 3; i++)
		cv->plane.normal[i] = ReadFloat(ds + 84 + 4 * i);
	// The surface record supplies a normal but no distance, so it is derived from the first point:
	// normal (0, 0, 1) through a point at z = 128 gives 128.
	cv->plane.dist = DotProduct(cv->points[0], cv->plane.normal);
	SetPlaneSignbits(&cv->plane);
	cv->plane.type = byte(PlaneType(cv->plane.normal));
	return &cv->surfaceType;
}

SurfaceType *ParseMesh(int surfaceNum, const byte *ds, int shaderNum, const SurfaceLoad &sl)
{
	// Leaves before the patch size is read, so the dimensions and vertex range of an undrawn patch
	// are not checked.
	if (s_worldData.shaders[shaderNum].surfaceFlags & SURF_NODRAW)
		return &skipData;
	int firstVert = ReadInt(ds + 12);
	int width = ReadInt(ds + 96), height = ReadInt(ds + 100);
	// the grid code works on fixed arrays: odd sizes of 3 to 65 and at most
	// 1024 control points
	if (width < 3 || height < 3 || !(width & 1) || !(height & 1) || width > MAX_GRID_SIZE ||
		height > MAX_GRID_SIZE || width * height > MAX_PATCH_POINTS)
		R_WorldError("R_LoadSurfaces: bad patch size %i x %i in surface %i", width, height, surfaceNum);
	// The sides were bounded one by one before being multiplied, so the product cannot overflow. A
	// patch has no indexes, and the empty index range passes.
	CheckRanges(surfaceNum, firstVert, int64_t(width) * height, 0, 0, sl);
	static MapVertex points[MAX_PATCH_POINTS];
	const byte *verts = sl.verts + int64_t(firstVert) * MAP_DRAWVERT_SIZE;
	for (int i = 0; i < width * height; i++, verts += MAP_DRAWVERT_SIZE)
		ReadVertex(verts, &points[i]);
	SurfaceGrid *grid = R_SubdividePatchToGrid(width, height, points);
	vec3_t bounds[2];
	for (int i = 0; i < 3; i++) {
		bounds[0][i] = ReadFloat(ds + 60 + 4 * i);
		bounds[1][i] = ReadFloat(ds + 72 + 4 * i);
	}
	// The level-of-detail sphere comes from the record's bounds, not from the points. After this
	// line bounds[1] holds the sum and is no longer a corner, so the radius is measured from
	// bounds[0]. Bounds (0, 0, 0) to (128, 64, 0) give centre (64, 32, 0) and a radius of about
	// 71.6.
	VectorAdd(bounds[0], bounds[1], bounds[1]);
	VectorScale(bounds[1], 0.5f, grid->lodOrigin);
	vec3_t tmp;
	VectorSubtract(bounds[0], grid->lodOrigin, tmp);
	grid->lodRadius = VectorLength(tmp);
	return &grid->surfaceType;
}

SurfaceType *ParseTriSurf(int surfaceNum, const byte *ds, const SurfaceLoad &sl)
{
	int firstVert = ReadInt(ds + 12), numVerts = ReadInt(ds + 16);
	int firstIndex = ReadInt(ds + 20), numIndexes = ReadInt(ds + 24);
	CheckRanges(surfaceNum, firstVert, numVerts, firstIndex, numIndexes, sl);
	// Header, vertices and indexes share one block in that order, and the two pointers set below
	// lead into it. Added in 64 bits so that large counts reach the limit in HunkArray instead of
	// wrapping.
	int64_t size = int64_t(sizeof(TriangleSurface)) + int64_t(numVerts) * int64_t(sizeof(MapVertex)) +
		int64_t(numIndexes) * 4;
	TriangleSurface *tri = static_cast<TriangleSurface *>(HunkArray(size, 1));
	tri->surfaceType = SurfaceTypeTriangles;
	tri->numVerts = numVerts;
	tri->numIndexes = numIndexes;
	tri->verts = reinterpret_cast<MapVertex *>(tri + 1);
	tri->indexes = reinterpret_cast<int32_t *>(tri->verts + numVerts);
	ClearBounds(tri->bounds[0], tri->bounds[1]);
	const byte *verts = sl.verts + int64_t(firstVert) * MAP_DRAWVERT_SIZE;
	for (int i = 0; i < numVerts; i++, verts += MAP_DRAWVERT_SIZE) {
		ReadVertex(verts, &tri->verts[i]);
		AddPointToBounds(tri->verts[i].xyz, tri->bounds[0], tri->bounds[1]);
	}
	const byte *indexes = sl.indexes + int64_t(firstIndex) * 4;
	for (int i = 0; i < numIndexes; i++) {
		tri->indexes[i] = ReadInt(indexes + 4 * i);
		// Checked after it is stored, which does no harm: a bad index abandons the whole world
		// before anything is drawn from it.
		if (tri->indexes[i] < 0 || tri->indexes[i] >= numVerts)
			R_WorldError("Bad index in triangle surface");
	}
	return &tri->surfaceType;
}

// Flares use the common surface record in their own way: bytes 60 to 71 are the colour here, while
// ParseMesh reads the lower bounds from the same place.
SurfaceType *ParseFlare(const byte *ds)
{
	FlareSurface *flare = static_cast<FlareSurface *>(ri.Hunk_Alloc(sizeof(FlareSurface), h_low));
	flare->surfaceType = SurfaceTypeFlare;
	for (int i = 0; i < 3; i++) {
		flare->origin[i] = ReadFloat(ds + 48 + 4 * i);
		flare->color[i] = ReadFloat(ds + 60 + 4 * i);
		flare->normal[i] = ReadFloat(ds + 84 + 4 * i);
	}
	return &flare->surfaceType;
}

void R_LoadSurfaces()
{
	int count = LumpCount(LUMP_SURFACES, MAP_SURFACE_SIZE);
	SurfaceLoad sl{};
	sl.numVerts = LumpCount(LUMP_DRAWVERTS, MAP_DRAWVERT_SIZE);
	sl.numIndexes = LumpCount(LUMP_DRAWINDEXES, 4);
	sl.verts = LumpData(LUMP_DRAWVERTS);
	sl.indexes = LumpData(LUMP_DRAWINDEXES);
	s_worldData.surfaces = static_cast<WorldSurface *>(HunkArray(count, sizeof(WorldSurface)));
	r_gridsMoved = 0;
	s_worldData.numsurfaces = count;  // the grids are found through it on abandon
	const byte *in = LumpData(LUMP_SURFACES);
	for (int i = 0; i < count; i++, in += MAP_SURFACE_SIZE) {
		WorldSurface *out = &s_worldData.surfaces[i];
		int fogNum = ReadInt(in + 4);
		// numfogs includes the entry for no fog. With 3 fog records it is 4, so the file may say
		// -1 to 2, stored as 0 to 3.
		if (fogNum < -1 || fogNum >= s_worldData.numfogs - 1)
			R_WorldError("R_LoadSurfaces: bad fog number %i in surface %i", fogNum, i);
		out->fogIndex = fogNum + 1;
		int shaderNum = ReadInt(in + 0);
		int type = ReadInt(in + 8);
		int lightmapNum = ReadInt(in + 28);
		// Only these two kinds use the number from the file. Triangle soups and flares are always
		// lit by vertex, so whatever they carry is ignored and not checked.
		if (type == MST_PLANAR || type == MST_PATCH) {
			if (lightmapNum < LIGHTMAP_2D || lightmapNum >= tr.numLightmaps)
				R_WorldError("R_LoadSurfaces: bad lightmap number %i in surface %i", lightmapNum, i);
		} else {
			lightmapNum = LIGHTMAP_BY_VERTEX;
		}
		switch (type) {
		case MST_PLANAR:
			out->shader = ShaderForShaderNum(shaderNum, lightmapNum);
			out->data = ParseFace(i, in, out, sl);
			sl.faces++;
			break;
		case MST_PATCH:
			out->shader = ShaderForShaderNum(shaderNum, lightmapNum);
			out->data = ParseMesh(i, in, shaderNum, sl);
			sl.meshes++;
			break;
		case MST_TRIANGLE_SOUP:
			out->shader = ShaderForShaderNum(shaderNum, lightmapNum);
			out->data = ParseTriSurf(i, in, sl);
			sl.trisurfs++;
			break;
		case MST_FLARE:
			out->shader = ShaderForShaderNum(shaderNum, lightmapNum);
			out->data = ParseFlare(in);
			sl.flares++;
			break;
		default:
			R_WorldError("Bad surfaceType");
		}
	}
	// These passes work across patches, so they wait until every surface is parsed. The move to
	// the hunk comes last, when the grids have their final shape.
	R_StitchAllPatches();
	R_FixSharedVertexLodError();
	R_MovePatchSurfacesToHunk();
	ri.Printf(PrintAll, "...loaded %d faces, %i meshes, %i trisurfs, %i flares\n", sl.faces, sl.meshes, sl.trisurfs,
		sl.flares);
}

// ---- tree, models, visibility ------------------------------------------------------

void R_LoadMarksurfaces()
{
	// Turns surface numbers into pointers. Leafs refer to runs of this list, so it is built after
	// the surfaces and before the tree.
	int count = LumpCount(LUMP_LEAFSURFACES, 4);
	s_worldData.marksurfaces = static_cast<WorldSurface **>(HunkArray(count, sizeof(WorldSurface *)));
	s_worldData.nummarksurfaces = count;
	const byte *in = LumpData(LUMP_LEAFSURFACES);
	for (int i = 0; i < count; i++) {
		int j = ReadInt(in + 4 * i);
		if (j < 0 || j >= s_worldData.numsurfaces)
			R_WorldError("R_LoadMarksurfaces: bad surface number %i", j);
		s_worldData.marksurfaces[i] = &s_worldData.surfaces[j];
	}
}

void R_LoadNodesAndLeafs()
{
	int numNodes = LumpCount(LUMP_NODES, MAP_NODE_SIZE);
	int numLeafs = LumpCount(LUMP_LEAFS, MAP_LEAF_SIZE);
	if (numNodes < 1 || numLeafs < 1)
		R_WorldError("R_LoadNodesAndLeafs: %s has no nodes or leafs", s_worldData.name);
	// Decision nodes and leafs share one array, with the leafs after the nodes. A negative child
	// means leaf -1 - child: with 10 nodes, child -5 is leaf 4 and lies at index 14.
	s_worldData.nodes = static_cast<WorldNode *>(HunkArray(int64_t(numNodes) + numLeafs, sizeof(WorldNode)));
	s_worldData.numnodes = numNodes + numLeafs;
	s_worldData.numDecisionNodes = numNodes;

	// Each node must be reached once, from a node before it, no deeper
	// than the tree walks allow: then the tree has no cycles and the walks
	// that recurse through it end.
	int32_t *depth = static_cast<int32_t *>(ri.Hunk_AllocateTempMemory(numNodes * int(sizeof(int32_t))));
	// Zero means not reached yet. A child gets its parent's depth plus one, so a second parent
	// finds a value above zero and is refused. The root also stays at zero, but no node can name
	// it because a child must come after its parent.
	memset(depth, 0, size_t(numNodes) * sizeof(int32_t));
	const byte *in = LumpData(LUMP_NODES);
	for (int i = 0; i < numNodes; i++, in += MAP_NODE_SIZE) {
		WorldNode *out = &s_worldData.nodes[i];
		for (int j = 0; j < 3; j++) {
			out->mins[j] = float(ReadInt(in + 12 + 4 * j));
			out->maxs[j] = float(ReadInt(in + 24 + 4 * j));
		}
		int planeNum = ReadInt(in);
		// A fault is noted and raised only after the temporary memory is freed, because
		// R_WorldError does not return.
		const char *fault = nullptr;
		if (planeNum < 0 || planeNum >= s_worldData.numplanes)
			fault = "R_LoadNodesAndLeafs: bad plane number %i in node %i";
		// Marks a decision node; leafs get 0 below.
		out->contents = -1;
		for (int j = 0; j < 2 && !fault; j++) {
			int child = ReadInt(in + 4 + 4 * j);
			bool bad;
			if (child >= 0)
				bad = child <= i || child >= numNodes || depth[child] != 0 || depth[i] + 1 >= MAX_WORLD_TREE_DEPTH;
			else
				bad = -1 - int64_t(child) >= numLeafs;
			if (bad) {
				fault = "R_LoadNodesAndLeafs: bad child %i in node %i";
				// The variable is reused so that the offending child becomes the first number in
				// the message.
				planeNum = child;
				break;
			}
			if (child >= 0) {
				depth[child] = depth[i] + 1;
				out->children[j] = &s_worldData.nodes[child];
			} else {
				out->children[j] = &s_worldData.nodes[numNodes + (-1 - child)];
			}
			out->children[j]->parent = out;
		}
		if (fault) {
			ri.Hunk_FreeTempMemory(depth);
			R_WorldError(fault, planeNum, i);
		}
		out->plane = &s_worldData.planes[planeNum];
	}
	ri.Hunk_FreeTempMemory(depth);

	in = LumpData(LUMP_LEAFS);
	for (int i = 0; i < numLeafs; i++, in += MAP_LEAF_SIZE) {
		WorldNode *out = &s_worldData.nodes[numNodes + i];
		for (int j = 0; j < 3; j++) {
			out->mins[j] = float(ReadInt(in + 8 + 4 * j));
			out->maxs[j] = float(ReadInt(in + 20 + 4 * j));
		}
		out->contents = 0;
		out->cluster = ReadInt(in);
		out->area = ReadInt(in + 4);
		// cluster numbers above the leaf count cannot come from a real map
		if (out->cluster < -1 || out->cluster >= numLeafs || out->area < -1 || out->area >= MAX_MAP_AREAS)
			R_WorldError("R_LoadNodesAndLeafs: bad cluster or area in leaf %i", i);
		// The cluster count is one more than the highest number a leaf uses: clusters 0, 1 and 4
		// give 5. Leafs with cluster -1 do not raise it. R_LoadVisibility depends on this value.
		if (out->cluster >= s_worldData.numClusters)
			s_worldData.numClusters = out->cluster + 1;
		int first = ReadInt(in + 32), num = ReadInt(in + 36);
		if (!RangeInside(first, num, s_worldData.nummarksurfaces))
			R_WorldError("R_LoadNodesAndLeafs: bad surface range in leaf %i", i);
		out->firstmarksurface = s_worldData.marksurfaces + first;
		out->nummarksurfaces = num;
	}
	// The root has no parent, so a walk up the tree ends here.
	s_worldData.nodes[0].parent = nullptr;
}

void R_LoadSubmodels()
{
	int count = LumpCount(LUMP_MODELS, MAP_MODEL_SIZE);
	// the light grid is laid over the world model's bounds
	if (count < 1)
		R_WorldError("R_LoadSubmodels: %s has no models", s_worldData.name);
	s_worldData.bmodels = static_cast<BrushModel *>(HunkArray(count, sizeof(BrushModel)));
	s_worldData.numBModels = count;
	const byte *in = LumpData(LUMP_MODELS);
	for (int i = 0; i < count; i++, in += MAP_MODEL_SIZE) {
		BrushModel *out = &s_worldData.bmodels[i];
		for (int j = 0; j < 3; j++) {
			out->bounds[0][j] = ReadFloat(in + 4 * j);
			out->bounds[1][j] = ReadFloat(in + 12 + 4 * j);
		}
		int first = ReadInt(in + 24), num = ReadInt(in + 28);
		if (!RangeInside(first, num, s_worldData.numsurfaces))
			R_WorldError("R_LoadSubmodels: bad surface range in model %i", i);
		Model *model = R_AllocModel();
		if (!model)
			R_WorldError("R_LoadSubmodels: R_AllocModel() failed");
		model->type = ModelBrush;
		model->bmodel = out;
		// Brush models are registered under their index, so the world is *0 and the first submodel
		// is *1.
		Com_sprintf(model->name, sizeof(model->name), "*%d", i);
		out->firstSurface = s_worldData.surfaces + first;
		out->numSurfaces = num;
	}
}

void R_LoadVisibility()
{
	const MapLump &l = load.lumps[LUMP_VISIBILITY];
	// Rounds up to a multiple of 64 and uses the result as bytes: 100 clusters give 128, well
	// above the 13 bytes that a row of 100 bits needs.
	int64_t rowBytes = (int64_t(s_worldData.numClusters) + 63) & ~63;
	if (l.filelen) {
		if (l.filelen < 8)
			R_WorldError("R_LoadVisibility: bad visibility size in %s", s_worldData.name);
		const byte *buf = LumpData(LUMP_VISIBILITY);
		int numClusters = ReadInt(buf), clusterBytes = ReadInt(buf + 4);
		// every cluster a leaf names must have a whole row inside the lump
		if (numClusters < s_worldData.numClusters || clusterBytes < ((int64_t(numClusters) + 7) >> 3) ||
			int64_t(numClusters) * clusterBytes > l.filelen - 8)
			R_WorldError("R_LoadVisibility: bad visibility size in %s", s_worldData.name);
		// The lump may describe more clusters than the leafs use, and its count then replaces the
		// one derived from them.
		s_worldData.numClusters = numClusters;
		s_worldData.clusterBytes = clusterBytes;
		// the all-visible row stands in for a row, so it is at least as long
		if (clusterBytes > rowBytes)
			rowBytes = clusterBytes;
	}
	s_worldData.novis = static_cast<byte *>(HunkArray(rowBytes, 1));
	memset(s_worldData.novis, 0xff, size_t(rowBytes));
	if (!l.filelen)
		return;
	if (tr.externalVisData) {
		// A table supplied from outside is used in place, while the cluster count and row length
		// still come from this lump. It must therefore have the same layout and outlive the world.
		s_worldData.vis = tr.externalVisData;
	} else {
		byte *dest = static_cast<byte *>(HunkArray(l.filelen - 8, 1));
		memcpy(dest, LumpData(LUMP_VISIBILITY) + 8, size_t(l.filelen - 8));
		s_worldData.vis = dest;
	}
}

// ---- entities and the light grid --------------------------------------------------

void R_LoadEntities()
{
	// The default is set before any early return, so R_LoadLightGrid has a usable size even when
	// the entity text is empty.
	VectorSet(s_worldData.lightGridSize, 64, 64, 128);
	const MapLump &l = load.lumps[LUMP_ENTITIES];
	const char *text = reinterpret_cast<const char *>(LumpData(LUMP_ENTITIES));
	// The lump need not end in a zero, so the scan stops at its length, and the copy has one extra
	// byte for the terminator.
	size_t len = strnlen(text, size_t(l.filelen));
	s_worldData.entityString = static_cast<char *>(HunkArray(int64_t(l.filelen) + 1, 1));
	memcpy(s_worldData.entityString, text, len);
	s_worldData.entityString[len] = 0;
	s_worldData.entityParsePoint = s_worldData.entityString;

	// A local cursor reads the keys of the first entity only, leaving entityParsePoint at the
	// start for R_GetEntityToken.
	const char *p = s_worldData.entityString;
	const char *token = COM_ParseExt(&p, true);
	if (!*token || *token != '{')
		return;
	for (;;) {
		char keyname[1024], value[1024];
		token = COM_ParseExt(&p, true);
		if (!*token || *token == '}')
			break;
		Dr_strncpyz(keyname, token, sizeof(keyname));
		token = COM_ParseExt(&p, true);
		if (!*token || *token == '}')
			break;
		Dr_strncpyz(value, token, sizeof(value));

		// Only the prefix is compared, so keys with something after it, such as remapshader1,
		// match as well. The value holds the old and new shader names separated by a semicolon and
		// is split in place.
		bool vertexRemap = !Dr_strncmp(keyname, "vertexremapshader", 17);
		if (vertexRemap || !Dr_strncmp(keyname, "remapshader", 11)) {
			char *s = strchr(value, ';');
			if (!s) {
				ri.Printf(PrintWarning, vertexRemap ? "WARNING: no semi colon in vertexshaderremap '%s'\n"
													: "WARNING: no semi colon in shaderremap '%s'\n",
					value);
				break;
			}
			*s++ = 0;
			// Vertex remaps take effect only under vertex lighting; otherwise the key is read and
			// dropped.
			if (!vertexRemap || r_vertexLight->integer)
				R_RemapShader(value, s, "0");
			continue;
		}
		if (!Dr_stricmp(keyname, "gridsize")) {
			float size[3];
			// anything but three positive finite numbers keeps the default
			if (sscanf(value, "%f %f %f", &size[0], &size[1], &size[2]) == 3 && std::isfinite(size[0]) &&
				std::isfinite(size[1]) && std::isfinite(size[2]) && size[0] > 0 && size[1] > 0 && size[2] > 0)
				VectorCopy(size, s_worldData.lightGridSize);
			continue;
		}
	}
}

void R_LoadLightGrid()
{
	WorldData *w = &s_worldData;
	const BrushModel *wm = &w->bmodels[0];
	bool fits = true;
	int64_t points = 1;
	for (int i = 0; i < 3; i++) {
		w->lightGridInverseSize[i] = 1.0f / w->lightGridSize[i];
		// The grid's first point is the lowest multiple of the cell size inside the world bounds,
		// and its last is the highest. With size 64 and bounds -100 to 200, the origin is -64, the
		// top 192 and the count 256 / 64 + 1 = 5.
		w->lightGridOrigin[i] = w->lightGridSize[i] * ceilf(wm->bounds[0][i] / w->lightGridSize[i]);
		float top = w->lightGridSize[i] * floorf(wm->bounds[1][i] / w->lightGridSize[i]);
		double n = double(top - w->lightGridOrigin[i]) / double(w->lightGridSize[i]) + 1;
		// bounds below one point or too many points to hold cannot match
		if (!(n >= 1 && n < double(INT_MAX))) {
			// The test is written as a negation so that a NaN from bad bounds also ends up here
			// and is not converted to an integer.
			fits = false;
			w->lightGridBounds[i] = 0;
			continue;
		}
		w->lightGridBounds[i] = int(n);
		// each factor is below 2^31, so the product stays in range while
		// it is checked after every step
		if (fits) {
			points *= w->lightGridBounds[i];
			if (points > INT_MAX)
				fits = false;
		}
	}
	const MapLump &l = load.lumps[LUMP_LIGHTGRID];
	// The lump must hold exactly 8 bytes for each point: a grid of 5 x 5 x 3 needs 600. A mismatch
	// is not fatal; the world loads with a null grid, which users of lightGridData must expect.
	if (!fits || int64_t(l.filelen) != points * MAP_LIGHTGRID_SIZE) {
		ri.Printf(PrintWarning, "WARNING: light grid mismatch\n");
		w->lightGridData = nullptr;
		return;
	}
	w->lightGridData = static_cast<byte *>(HunkArray(l.filelen, 1));
	memcpy(w->lightGridData, LumpData(LUMP_LIGHTGRID), size_t(l.filelen));
	// The first six bytes of a point are two colours, shifted in place; the last two stay as read.
	for (int i = 0; i < int(points); i++) {
		byte *p = w->lightGridData + i * 8;
		R_ColorShiftLightingBytes(p, p);
		R_ColorShiftLightingBytes(p + 3, p + 3);
	}
}

} // namespace

// Undoes a load that did not finish. It is reached from R_WorldError and is also handed to
// Com_BeginLoad. The flag is cleared first, so a second call does nothing.
void R_AbandonWorldLoad()
{
	if (!load.active)
		return;
	load.active = false;
	// Must come before s_worldData is zeroed, since the grids are found through its surface list.
	R_FreeZoneGrids();
	if (load.fileBuffer) {
		ri.FS_FreeFile(load.fileBuffer);
		load.fileBuffer = nullptr;
	}
	load.base = nullptr;
	tr.world = nullptr;
	memset(&s_worldData, 0, sizeof(s_worldData));
}

void RE_LoadWorldMap(const char *name)
{
	if (tr.worldMapLoaded)
		ri.Error(ErrorDrop, "ERROR: attempted to redundantly load world map");
	VectorSet(tr.sunDirection, 0.45f, 0.3f, 0.9f);
	VectorNormalize(tr.sunDirection);
	tr.worldMapLoaded = 1;

	void *buffer = nullptr;
	long length = ri.FS_ReadFile(name, &buffer);
	// No load is active yet and no buffer is held, so a plain error is enough here.
	if (!buffer)
		ri.Error(ErrorDrop, "RE_LoadWorldMap: %s not found", name);

	// The record is complete before Com_BeginLoad registers the callback, so an abandon from then
	// on finds the buffer to free.
	load = WorldLoad{};
	load.active = true;
	load.fileBuffer = buffer;
	load.base = static_cast<const byte *>(buffer);
	load.length = length;
	Com_BeginLoad(R_AbandonWorldLoad);

	tr.world = nullptr;
	memset(&s_worldData, 0, sizeof(s_worldData));
	Dr_strncpyz(s_worldData.name, name, sizeof(s_worldData.name));
	Dr_strncpyz(s_worldData.baseName, COM_SkipPath(s_worldData.name), sizeof(s_worldData.baseName));
	COM_StripExtension(s_worldData.baseName, s_worldData.baseName, sizeof(s_worldData.baseName));
	// An allocation of zero bytes only reads the current position of the hunk; the difference from
	// the one at the end gives the size of the world data.
	byte *startMarker = static_cast<byte *>(ri.Hunk_Alloc(0, h_low));

	if (length < MAP_HEADER_SIZE)
		R_WorldError("RE_LoadWorldMap: %s is too short to be a map", s_worldData.name);
	MapHeader header;
	CM_ReadMapHeader(load.base, &header);
	if (header.version != MAP_VERSION)
		R_WorldError("RE_LoadWorldMap: %s has wrong version number (%i should be %i)", s_worldData.name,
			header.version, MAP_VERSION);
	for (int i = 0; i < HEADER_LUMPS; i++) {
		load.lumps[i] = header.lumps[i];
		if (!CM_LumpInside(load.lumps[i], length))
			R_WorldError("RE_LoadWorldMap: lump %i of %s lies outside the file", i, s_worldData.name);
	}

	// The order matters. Surfaces need shaders, the lightmap count and fogs; fogs and nodes need
	// planes; leafs need the marked surfaces; visibility needs the cluster count from the leafs;
	// the light grid needs the world model's bounds and the cell size from the entities.
	R_LoadShaders();
	R_LoadLightmaps();
	R_LoadPlanes();
	R_LoadFogs();
	R_LoadSurfaces();
	R_LoadMarksurfaces();
	R_LoadNodesAndLeafs();
	R_LoadSubmodels();
	R_LoadVisibility();
	R_LoadEntities();
	R_LoadLightGrid();

	// The file is held in temporary memory the whole load, so the banks never
	// swap meanwhile; the permanent one grows up when it is the low one and
	// down when it is the high one.
	byte *endMarker = static_cast<byte *>(ri.Hunk_Alloc(0, h_low));
	s_worldData.dataSize = int(endMarker >= startMarker ? endMarker - startMarker : startMarker - endMarker);
	// From here on the world counts as loaded. Clearing active before the load is closed keeps a
	// late abandon from wiping it.
	tr.world = &s_worldData;
	load.active = false;
	Com_EndLoad();
	ri.FS_FreeFile(load.fileBuffer);
	load = WorldLoad{};
}

// Keeps the pointer without copying the data. R_LoadVisibility looks at it during a load, so it
// has to be set beforehand; null goes back to the map's own rows.
void RE_SetWorldVisData(const byte *vis)
{
	tr.externalVisData = vis;
}

// Hands out the entity text one token at a time through a cursor kept in s_worldData. A null
// buffer is allowed and still moves the cursor on.
bool R_GetEntityToken(char *buffer, int size)
{
	if (!s_worldData.entityString) {
		if (buffer && size > 0)
			buffer[0] = 0;
		return false;
	}
	const char *s = COM_Parse(&s_worldData.entityParsePoint);
	if (buffer && size > 0)
		Dr_strncpyz(buffer, s, size);
	// Both conditions are needed, because the cursor may already be null when the last real token
	// is returned. At the true end the cursor is rewound, so the next call starts the text again.
	if (!s_worldData.entityParsePoint && !s[0]) {
		s_worldData.entityParsePoint = s_worldData.entityString;
		return false;
	}
	return true;
}
