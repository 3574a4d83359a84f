// Map loading, the clip map and the temporary box model.
//
// A map file is outside input (servers hand maps to clients), so every count
// and index the loader takes is checked against what it refers to; a bad map
// is refused with a drop error and leaves the clip map cleared.
#include "collision/cm_local.h"

#include <climits>
#include <cstring>

// Decodes a map file's little-endian lumps into hunk arrays hung on the clip map, then resolves
// model handles against them. Both load entries pass through CM_BeginLoad, which may keep the
// current map, and CM_FinishLoad, which takes the checksum and runs CM_LoadLumps. The lump loaders
// run in a fixed order, because later ones check indexes against counts that earlier ones set.
// Several arrays get spare records past their counts; CM_InitBoxHull builds the temporary box
// brush there, and CM_TempBoxModel reshapes it on each box request. An error during a load ends in
// CM_AbandonLoad, which empties the shared state.
ClipMap cm;
ConsoleVariable *cm_noAreas;
ConsoleVariable *cm_noCurves;
ConsoleVariable *cm_playerCurveClip;
ClipModel box_model;

// The loader's own state, cleared as a whole with the map (CM_ClearMap).
static struct MapLoad {
	ClipPlane *boxPlanes;   // the box model's planes and brush, in the map's arrays
	ClipBrush *boxBrush;
	const byte *base;       // the file of the load under way
	void *fileBuffer;       // the buffer FS_ReadFile gave, freed on every exit
	unsigned lastChecksum;  // of the map now loaded
	MapHeader header;       // swapped copy of the file's header
	int runStart[2];        // where the model runs begin: brushes, surfaces
	int runNext[2];
	// Surface ranges of the models are checked once the surface count is known.
	int32_t firstSurface[MAX_SUBMODELS];
} load;

// ---- little-endian readers over the file ------------------------------------

static int32_t ReadInt(const byte *p)
{
	return int32_t(Com_ReadLE32(p));
}

static float ReadFloat(const byte *p)
{
	// The bits go through an integer and memcpy, since reading the file bytes through a float
	// pointer would break the aliasing and alignment rules.
	uint32_t bits = Com_ReadLE32(p);
	float f;
	memcpy(&f, &bits, sizeof(f));
	return f;
}

void CM_AbandonLoad()
{
	// A set base marks a load under way, so calling this at other times leaves a finished map
	// alone. The buffer has to be freed before CM_ClearMap, which zeroes the whole loader state
	// and with it the only pointer to the buffer.
	if (!load.base)
		return;
	if (load.fileBuffer) {
		FS_FreeFile(load.fileBuffer);
		load.fileBuffer = nullptr;
	}
	load.base = nullptr;
	CM_ClearMap();
}

void CM_LoadError(const char *fmt, ...)
{
	char msg[MAXPRINTMSG];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(msg, sizeof(msg), fmt, ap);
	va_end(ap);
	// The finished text is passed as an argument, not as the format, so a percent sign in a map
	// name is not read as a conversion.
	Com_Error(ErrorDrop, "%s", msg);
}

// One zero-filled hunk block of count + extra records, sized without
// 32-bit overflow.
static void *CM_HunkArray(int64_t count, int64_t extra, size_t recordSize)
{
	// The product is taken in 64 bits and compared before it is narrowed for the hunk. 600,000,000
	// ints would need 2,400,000,000 bytes, above INT_MAX, and are refused instead of wrapping to a
	// negative size.
	int64_t bytes = (count + extra) * int64_t(recordSize);
	if (count < 0 || bytes > INT_MAX - 64)
		CM_LoadError("CM_LoadMap: lump too large");
	return Hunk_Alloc(int(bytes), h_high);
}

// Number of records in a lump; a length that is not a whole number of them
// is refused with the given text.
static int CM_LumpCount(int lump, int recordSize, const char *funny)
{
	// A 10-byte lump of 4-byte records leaves a remainder of 2 and is refused. An empty lump
	// passes with a count of 0, so loaders that need at least one record test for that themselves.
	// Lengths are not negative here because CM_LoadLumps has already checked the header.
	if (load.header.lumps[lump].filelen % recordSize)
		CM_LoadError("%s", funny);
	return load.header.lumps[lump].filelen / recordSize;
}

static const byte *CM_LumpData(int lump)
{
	// Valid only while a load is under way, and only for lumps that passed the header check.
	return load.base + load.header.lumps[lump].fileofs;
}

static bool RangeInside(int64_t first, int64_t count, int64_t total)
{
	// The 64-bit parameters keep first + count from wrapping when a caller passes two large ints.
	// An empty range may sit right at the end: first 5, count 0, total 5 passes.
	return first >= 0 && count >= 0 && first + count <= total;
}

static const char kFunny[] = "MOD_LoadBmodel: funny lump size";

// ---- shared with the renderer's world loader ------------------------------------

void CM_ReadMapHeader(const byte *file, MapHeader *header)
{
	// The caller must already know that the file holds a whole header. Lump entries are 8 bytes
	// each from byte 8, offset first, so lump 2 has its offset at byte 24 and its length at byte
	// 28.
	memcpy(header->ident, file, sizeof(header->ident));
	header->version = ReadInt(file + 4);
	for (int i = 0; i < HEADER_LUMPS; i++) {
		header->lumps[i].fileofs = ReadInt(file + 8 + 8 * i);
		header->lumps[i].filelen = ReadInt(file + 12 + 8 * i);
	}
}

bool CM_LumpInside(const MapLump &lump, int64_t length)
{
	return RangeInside(lump.fileofs, lump.filelen, length);
}

void CM_ReadMapShaders(const byte *in, int count, MapShader *out)
{
	for (int i = 0; i < count; i++, in += MAP_SHADER_SIZE) {
		memcpy(out[i].shader, in, 64);
		// A name that fills all 64 bytes of the file has no terminator, so the last byte is forced
		// to zero.
		out[i].shader[63] = 0;
		out[i].surfaceFlags = ReadInt(in + 64);
		out[i].contentFlags = ReadInt(in + 68);
	}
}

// ---- lumps --------------------------------------------------------------------

static void CMod_LoadShaders()
{
	// Shaders are loaded first because brush sides, brushes and patches check their shader numbers
	// against this count and copy flags from these records.
	int count = CM_LumpCount(LUMP_SHADERS, MAP_SHADER_SIZE, "CMod_LoadShaders: funny lump size");
	if (count < 1)
		CM_LoadError("Map with no shaders");
	cm.shaders = static_cast<MapShader *>(CM_HunkArray(count, 0, sizeof(MapShader)));
	cm.numShaders = count;
	CM_ReadMapShaders(CM_LumpData(LUMP_SHADERS), count, cm.shaders);
}

static void CMod_LoadLeafs()
{
	// The cluster and area counts are not stored with the leafs; they grow from the highest number
	// seen. Leafs with clusters -1, 0 and 4 give numClusters 5, and -1 raises nothing. The brush
	// and surface ranges read here are checked later, once the lengths of those lists are known.
	int count = CM_LumpCount(LUMP_LEAFS, MAP_LEAF_SIZE, kFunny);
	if (count < 1)
		CM_LoadError("Map with no leafs");
	cm.leafs = static_cast<ClipLeaf *>(CM_HunkArray(count, 0, sizeof(ClipLeaf)));
	cm.numLeafs = count;
	const byte *in = CM_LumpData(LUMP_LEAFS);
	for (int i = 0; i < count; i++, in += MAP_LEAF_SIZE) {
		ClipLeaf *out = &cm.leafs[i];
		out->cluster = ReadInt(in + 0);
		out->area = ReadInt(in + 4);
		out->firstLeafSurface = ReadInt(in + 32);
		out->numLeafSurfaces = ReadInt(in + 36);
		out->firstLeafBrush = ReadInt(in + 40);
		out->numLeafBrushes = ReadInt(in + 44);
		if (out->cluster < -1 || out->area < -1 || out->area >= MAX_MAP_AREAS)
			CM_LoadError("CMod_LoadLeafs: bad cluster or area in leaf %i", i);
		// cluster counts above the leaf count cannot come from a real map
		if (out->cluster >= count)
			CM_LoadError("CMod_LoadLeafs: bad cluster or area in leaf %i", i);
		if (out->cluster >= cm.numClusters)
			cm.numClusters = out->cluster + 1;
		if (out->area >= cm.numAreas)
			cm.numAreas = out->area + 1;
	}
	cm.areas = static_cast<ClipArea *>(CM_HunkArray(cm.numAreas, 0, sizeof(ClipArea)));
	// A square table, so one factor is widened before the multiplication.
	cm.areaPortals = static_cast<int32_t *>(CM_HunkArray(int64_t(cm.numAreas) * cm.numAreas, 0, sizeof(int32_t)));
}

static int32_t *CM_LoadIntList(int lump, int extra, int *countOut)
{
	int count = CM_LumpCount(lump, 4, kFunny);
	// The extra slots follow the file's entries and are left out of the returned count, so loops
	// up to that count never reach them.
	int32_t *out = static_cast<int32_t *>(CM_HunkArray(count, extra, sizeof(int32_t)));
	const byte *in = CM_LumpData(lump);
	for (int i = 0; i < count; i++)
		out[i] = ReadInt(in + 4 * i);
	*countOut = count;
	return out;
}

// Sum of one count field over the inline models (not the world): their own
// leafs' runs go at the end of the leaf-brush and leaf-surface lists, so the
// lists are sized for them before the models are read. The models lump
// itself is checked when it is loaded.
static int64_t CM_ModelRunTotal(int field)
{
	// The field argument is a byte offset into the model record: 28 for the surface count, 36 for
	// the brush count. Too many models give 0 and negative counts are skipped, since
	// CMod_LoadSubmodels refuses both before it writes a run.
	int count = load.header.lumps[LUMP_MODELS].filelen / MAP_MODEL_SIZE;
	if (count > MAX_SUBMODELS)
		return 0;
	int64_t total = 0;
	const byte *in = CM_LumpData(LUMP_MODELS);
	for (int i = 1; i < count; i++) {
		int n = ReadInt(in + i * MAP_MODEL_SIZE + field);
		if (n > 0)
			total += n;
	}
	return total;
}

static void CMod_LoadLeafBrushes()
{
	int64_t extra = CM_ModelRunTotal(36);
	if (extra > INT_MAX / 8)
		CM_LoadError("CMod_LoadSubmodels: bad brush or surface range in model %i", 1);
	// The list holds the file's entries, then one slot for the box brush, then the model runs.
	// With 100 entries and two inline models of 5 and 3 brushes there are 109 slots: 100 is the
	// box, 101 to 105 the first run, 106 to 108 the second. The limit above keeps the sum inside
	// an int.
	cm.leafbrushes = CM_LoadIntList(LUMP_LEAFBRUSHES, 1 + int(extra), &cm.numLeafBrushes);
	load.runStart[0] = load.runNext[0] = cm.numLeafBrushes + 1;
	for (int i = 0; i < cm.numLeafs; i++)
		if (!RangeInside(cm.leafs[i].firstLeafBrush, cm.leafs[i].numLeafBrushes, cm.numLeafBrushes))
			CM_LoadError("CMod_LoadLeafs: bad leaf brush range in leaf %i", i);
}

static void CMod_LoadLeafSurfaces()
{
	int64_t extra = CM_ModelRunTotal(28);
	if (extra > INT_MAX / 8)
		CM_LoadError("CMod_LoadSubmodels: bad brush or surface range in model %i", 1);
	cm.leafsurfaces = CM_LoadIntList(LUMP_LEAFSURFACES, int(extra), &cm.numLeafSurfaces);
	// The box model has no surfaces, so the runs start directly after the file's entries, without
	// the slot the brush list keeps free.
	load.runStart[1] = load.runNext[1] = cm.numLeafSurfaces;
	for (int i = 0; i < cm.numLeafs; i++)
		if (!RangeInside(cm.leafs[i].firstLeafSurface, cm.leafs[i].numLeafSurfaces, cm.numLeafSurfaces))
			CM_LoadError("CMod_LoadLeafs: bad leaf surface range in leaf %i", i);
}

static void CM_SetPlaneType(ClipPlane *p)
{
	// The comparison is exact and takes only positive axes: a normal of (-1, 0, 0) is typed as
	// non-axial.
	if (p->normal[0] == 1.0f)
		p->type = PLANE_X;
	else if (p->normal[1] == 1.0f)
		p->type = PLANE_Y;
	else if (p->normal[2] == 1.0f)
		p->type = PLANE_Z;
	else
		p->type = PLANE_NON_AXIAL;
	SetPlaneSignbits(p);
}

static void CMod_LoadPlanes()
{
	int count = CM_LumpCount(LUMP_PLANES, MAP_PLANE_SIZE, kFunny);
	if (count < 1)
		CM_LoadError("Map with no planes");
	// The 12 spare planes belong to the box model, four for each axis; numPlanes leaves them out,
	// so no index from the file can name them.
	cm.planes = static_cast<ClipPlane *>(CM_HunkArray(count, 12, sizeof(ClipPlane)));
	cm.numPlanes = count;
	const byte *in = CM_LumpData(LUMP_PLANES);
	for (int i = 0; i < count; i++, in += MAP_PLANE_SIZE) {
		ClipPlane *out = &cm.planes[i];
		for (int j = 0; j < 3; j++)
			out->normal[j] = ReadFloat(in + 4 * j);
		out->dist = ReadFloat(in + 12);
		CM_SetPlaneType(out);
	}
}

static void CMod_LoadBrushSides()
{
	int count = CM_LumpCount(LUMP_BRUSHSIDES, MAP_BRUSHSIDE_SIZE, kFunny);
	// Six spare sides for the box brush, again outside the count that file indexes are checked
	// against.
	cm.brushsides = static_cast<ClipBrushSide *>(CM_HunkArray(count, 6, sizeof(ClipBrushSide)));
	cm.numBrushSides = count;
	const byte *in = CM_LumpData(LUMP_BRUSHSIDES);
	for (int i = 0; i < count; i++, in += MAP_BRUSHSIDE_SIZE) {
		ClipBrushSide *out = &cm.brushsides[i];
		int planeNum = ReadInt(in + 0);
		if (planeNum < 0 || planeNum >= cm.numPlanes)
			CM_LoadError("CMod_LoadBrushSides: bad planeNum: %i", planeNum);
		out->plane = &cm.planes[planeNum];
		out->shaderNum = ReadInt(in + 4);
		if (out->shaderNum < 0 || out->shaderNum >= cm.numShaders)
			CM_LoadError("CMod_LoadBrushSides: bad shaderNum: %i", out->shaderNum);
		// The flags are copied into the side, so reading them needs no shader lookup.
		out->surfaceFlags = cm.shaders[out->shaderNum].surfaceFlags;
	}
}

static void CM_BoundBrush(ClipBrush *b)
{
	// Relies on the first six sides being ordered -X, +X, -Y, +Y, -Z, +Z. A side facing down an
	// axis stores the negated minimum: a brush from x = 16 to x = 64 has distance -16 on side 0
	// and 64 on side 1, which gives bounds 16 and 64.
	b->bounds[0][0] = -b->sides[0].plane->dist;
	b->bounds[1][0] = b->sides[1].plane->dist;
	b->bounds[0][1] = -b->sides[2].plane->dist;
	b->bounds[1][1] = b->sides[3].plane->dist;
	b->bounds[0][2] = -b->sides[4].plane->dist;
	b->bounds[1][2] = b->sides[5].plane->dist;
}

static void CMod_LoadBrushes()
{
	int count = CM_LumpCount(LUMP_BRUSHES, MAP_BRUSH_SIZE, kFunny);
	// One spare brush, at index numBrushes, is for the box model.
	cm.brushes = static_cast<ClipBrush *>(CM_HunkArray(count, 1, sizeof(ClipBrush)));
	cm.numBrushes = count;
	const byte *in = CM_LumpData(LUMP_BRUSHES);
	for (int i = 0; i < count; i++, in += MAP_BRUSH_SIZE) {
		ClipBrush *out = &cm.brushes[i];
		int firstSide = ReadInt(in + 0);
		out->numsides = ReadInt(in + 4);
		// the first six sides are the bounding planes the bounds come from
		if (out->numsides < 6 || !RangeInside(firstSide, out->numsides, cm.numBrushSides))
			CM_LoadError("CMod_LoadBrushes: bad side range in brush %i", i);
		out->sides = &cm.brushsides[firstSide];
		out->shaderNum = ReadInt(in + 8);
		if (out->shaderNum < 0 || out->shaderNum >= cm.numShaders)
			CM_LoadError("CMod_LoadBrushes: bad shaderNum: %i", out->shaderNum);
		out->contents = cm.shaders[out->shaderNum].contentFlags;
		CM_BoundBrush(out);
	}
	// The leaf brush list was read before the brush count was known, so its entries are checked
	// here. The slots past numLeafBrushes are not filled yet and are not looked at.
	for (int i = 0; i < cm.numLeafBrushes; i++)
		if (cm.leafbrushes[i] < 0 || cm.leafbrushes[i] >= cm.numBrushes)
			CM_LoadError("CMod_LoadBrushes: bad leaf brush %i", cm.leafbrushes[i]);
}

static void CMod_LoadSubmodels()
{
	int count = CM_LumpCount(LUMP_MODELS, MAP_MODEL_SIZE, "CMod_LoadSubmodels: funny lump size");
	if (count < 1)
		CM_LoadError("Map with no models");
	if (count > MAX_SUBMODELS)
		CM_LoadError("MAX_SUBMODELS exceeded");
	cm.cmodels = static_cast<ClipModel *>(CM_HunkArray(count, 0, sizeof(ClipModel)));
	cm.numSubModels = count;
	const byte *in = CM_LumpData(LUMP_MODELS);
	for (int i = 0; i < count; i++, in += MAP_MODEL_SIZE) {
		ClipModel *out = &cm.cmodels[i];
		for (int j = 0; j < 3; j++) {
			// spread the bounds for epsilon
			out->mins[j] = ReadFloat(in + 4 * j) - 1;
			out->maxs[j] = ReadFloat(in + 12 + 4 * j) + 1;
		}
		int firstSurface = ReadInt(in + 24), numSurfaces = ReadInt(in + 28);
		int firstBrush = ReadInt(in + 32), numBrushes = ReadInt(in + 36);
		// Brush ranges can be checked in full now. The surface count is not known yet, so surfaces
		// are tested only for sign and overflow, and the first surface is kept for
		// CMod_LoadPatches to finish the check.
		if (!RangeInside(firstBrush, numBrushes, cm.numBrushes) || firstSurface < 0 || numSurfaces < 0 ||
			int64_t(firstSurface) + numSurfaces > INT_MAX)
			CM_LoadError("CMod_LoadSubmodels: bad brush or surface range in model %i", i);
		load.firstSurface[i] = firstSurface;
		if (i == 0)
			continue;  // the world is reached through the tree

		// the model's own leaf: runs of its brushes and surfaces
		out->leaf.numLeafBrushes = numBrushes;
		// The runs cannot outgrow the list: CM_ModelRunTotal summed the same count fields when it
		// was sized, and negative counts were refused above. A model with first brush 40 and 3
		// brushes writes 40, 41 and 42 and leaves the cursor at the next model's start.
		out->leaf.firstLeafBrush = load.runNext[0];
		for (int j = 0; j < numBrushes; j++)
			cm.leafbrushes[load.runNext[0]++] = firstBrush + j;

		out->leaf.numLeafSurfaces = numSurfaces;
		out->leaf.firstLeafSurface = load.runNext[1];
		for (int j = 0; j < numSurfaces; j++)
			cm.leafsurfaces[load.runNext[1]++] = firstSurface + j;
	}
}

// After the submodels, whose runs of brushes end the leaf brush list.
static void CMod_PackLeafBrushBounds()
{
	// Records exist only for indexes below numLeafBrushes. The box slot and the model runs lie
	// past that and have none, so an index must be compared with the count before it is used here.
	cm.leafBrushBounds = static_cast<LeafBrushBounds *>(CM_HunkArray(cm.numLeafBrushes, 0, sizeof(LeafBrushBounds)));
	for (int i = 0; i < cm.numLeafBrushes; i++) {
		const ClipBrush *b = &cm.brushes[cm.leafbrushes[i]];
		for (int k = 0; k < 3; k++) {
			// The bound is widened to double before the epsilon is applied, as in
			// CM_BoundsOverlap; float arithmetic could round differently and change which brushes
			// are rejected.
			cm.leafBrushBounds[i].lo[k] = double(b->bounds[0][k]) - SURFACE_CLIP_EPSILON;
			cm.leafBrushBounds[i].hi[k] = double(b->bounds[1][k]) + SURFACE_CLIP_EPSILON;
		}
	}
}

static void CMod_LoadNodes()
{
	int count = CM_LumpCount(LUMP_NODES, MAP_NODE_SIZE, kFunny);
	if (count < 1)
		CM_LoadError("Map has no nodes");
	cm.nodes = static_cast<ClipNode *>(CM_HunkArray(count, 0, sizeof(ClipNode)));
	cm.numNodes = count;
	// Every node is reached once, from a node before it, so the walks end;
	// the depth is bounded because they recurse.
	int32_t *depth = static_cast<int32_t *>(Hunk_AllocateTempMemory(count * int(sizeof(int32_t))));
	// A depth of 0 means that no parent has claimed the node yet. The byte count fits an int
	// because the larger node array of the same count was already accepted.
	memset(depth, 0, size_t(count) * sizeof(int32_t));
	const byte *in = CM_LumpData(LUMP_NODES);
	for (int i = 0; i < count; i++, in += MAP_NODE_SIZE) {
		ClipNode *out = &cm.nodes[i];
		int planeNum = ReadInt(in + 0);
		if (planeNum < 0 || planeNum >= cm.numPlanes) {
			// CM_LoadError does not return, so the temporary block has to be released first.
			Hunk_FreeTempMemory(depth);
			CM_LoadError("CMod_LoadNodes: bad planeNum: %i", planeNum);
		}
		out->plane = &cm.planes[planeNum];
		for (int j = 0; j < 2; j++) {
			// A child of 0 or more is a node; a negative one is a leaf, so -1 is leaf 0 and -5 is
			// leaf 4. A node child must come after its parent, which rules out cycles, and must
			// have no depth yet, which rules out a second parent. The depth is stored inside this
			// loop, so a node naming the same child twice is refused at its second entry.
			int child = ReadInt(in + 4 + 4 * j);
			out->children[j] = child;
			bool bad;
			if (child >= 0)
				bad = child <= i || child >= count || depth[child] != 0 || depth[i] + 1 >= MAX_TREE_DEPTH;
			else
				bad = -1 - int64_t(child) >= cm.numLeafs;
			if (bad) {
				Hunk_FreeTempMemory(depth);
				CM_LoadError("CMod_LoadNodes: bad child %i in node %i", child, i);
			}
			if (child >= 0)
				depth[child] = depth[i] + 1;
		}
	}
	Hunk_FreeTempMemory(depth);
}

static void CMod_LoadEntityString()
{
	int len = load.header.lumps[LUMP_ENTITIES].filelen;
	// The extra byte holds the terminator, so an empty lump becomes an empty string rather than a
	// null pointer.
	cm.entityString = static_cast<char *>(CM_HunkArray(len, 1, 1));
	cm.numEntityChars = len;
	memcpy(cm.entityString, CM_LumpData(LUMP_ENTITIES), size_t(len));
	cm.entityString[len] = 0;
}

static void CMod_LoadVisibility()
{
	int len = load.header.lumps[LUMP_VISIBILITY].filelen;
	if (!len) {
		// Without visibility data there is a single row with every bit set, and vised stays 0.
		// Rounding up to a multiple of 32 gives 32 bytes for 5 clusters and 64 for 33.
		cm.clusterBytes = (cm.numClusters + 31) & ~31;
		cm.visibility = static_cast<byte *>(CM_HunkArray(cm.clusterBytes, 0, 1));
		memset(cm.visibility, 255, size_t(cm.clusterBytes));
		return;
	}
	const byte *buf = CM_LumpData(LUMP_VISIBILITY);
	if (len < 8)
		CM_LoadError("CMod_LoadVisibility: bad visibility size");
	// The lump starts with two ints, followed by one row of bits per cluster. 20 clusters need at
	// least 3 bytes a row, so 60 bytes of rows and a lump of at least 68. The lump may name more
	// clusters than the leafs do, and its count then replaces theirs.
	int numClusters = ReadInt(buf), clusterBytes = ReadInt(buf + 4);
	// every cluster a leaf names must have a whole row inside the lump
	if (numClusters < cm.numClusters || clusterBytes < ((int64_t(numClusters) + 7) >> 3) ||
		int64_t(numClusters) * clusterBytes > len - 8)
		CM_LoadError("CMod_LoadVisibility: bad visibility size");
	cm.vised = 1;
	cm.numClusters = numClusters;
	cm.clusterBytes = clusterBytes;
	cm.visibility = static_cast<byte *>(CM_HunkArray(len, 0, 1));
	memcpy(cm.visibility, buf + 8, size_t(len - 8));
}

static void CMod_LoadPatches()
{
	int count = CM_LumpCount(LUMP_SURFACES, MAP_SURFACE_SIZE, kFunny);
	cm.numSurfaces = count;
	cm.surfaces = static_cast<ClipPatch **>(CM_HunkArray(count, 0, sizeof(ClipPatch *)));
	int numVerts = CM_LumpCount(LUMP_DRAWVERTS, MAP_DRAWVERT_SIZE, kFunny);

	// These entries and the models' surface ranges had to wait for the surface count. Both are
	// checked before any patch is built.
	for (int i = 0; i < cm.numLeafSurfaces; i++)
		if (cm.leafsurfaces[i] < 0 || cm.leafsurfaces[i] >= count)
			CM_LoadError("CMod_LoadPatches: bad leaf surface %i", cm.leafsurfaces[i]);
	for (int i = 1; i < cm.numSubModels; i++)
		if (int64_t(load.firstSurface[i]) + cm.cmodels[i].leaf.numLeafSurfaces > count)
			CM_LoadError("CMod_LoadSubmodels: bad brush or surface range in model %i", i);

	const byte *in = CM_LumpData(LUMP_SURFACES);
	const byte *verts = CM_LumpData(LUMP_DRAWVERTS);
	// Scratch for one patch's control points, overwritten by the next patch.
	static vec3_t points[MAX_PATCH_VERTS];
	for (int i = 0; i < count; i++, in += MAP_SURFACE_SIZE) {
		// Other surface types keep a null entry from the zeroed array, and their remaining fields
		// are neither read nor checked.
		if (ReadInt(in + 8) != MST_PATCH)
			continue;
		int shaderNum = ReadInt(in + 0), firstVert = ReadInt(in + 12);
		int width = ReadInt(in + 96), height = ReadInt(in + 100);
		if (width < 1 || height < 1)
			CM_LoadError("ParseMesh: bad size %i x %i", width, height);
		// The product is taken in 64 bits so that huge sides cannot wrap to a small count. A 31 x
		// 33 grid has 1023 points and passes; 33 x 33 has 1089 and is refused.
		int64_t c = int64_t(width) * height;
		if (c > MAX_PATCH_VERTS)
			CM_LoadError("ParseMesh: MAX_PATCH_VERTS");
		if (!RangeInside(firstVert, c, numVerts))
			CM_LoadError("ParseMesh: bad vertex range in surface %i", i);
		if (shaderNum < 0 || shaderNum >= cm.numShaders)
			CM_LoadError("ParseMesh: bad shaderNum: %i", shaderNum);
		ClipPatch *patch = static_cast<ClipPatch *>(Hunk_Alloc(sizeof(ClipPatch), h_high));
		cm.surfaces[i] = patch;
		// Only the position, the first 12 bytes of each vertex, is used for collision.
		const byte *v = verts + int64_t(firstVert) * MAP_DRAWVERT_SIZE;
		for (int j = 0; j < int(c); j++, v += MAP_DRAWVERT_SIZE)
			for (int k = 0; k < 3; k++)
				points[j][k] = ReadFloat(v + 4 * k);
		patch->contents = cm.shaders[shaderNum].contentFlags;
		patch->surfaceFlags = cm.shaders[shaderNum].surfaceFlags;
		patch->pc = CM_GeneratePatchCollide(width, height, points);
	}
}

// ---- box hull -------------------------------------------------------------------

static void CM_InitBoxHull()
{
	// Needs the final plane, side, brush and leaf brush counts, because the box uses the spare
	// records directly behind them.
	load.boxPlanes = &cm.planes[cm.numPlanes];
	load.boxBrush = &cm.brushes[cm.numBrushes];
	load.boxBrush->numsides = 6;
	load.boxBrush->sides = cm.brushsides + cm.numBrushSides;
	load.boxBrush->contents = CONTENTS_BODY;

	box_model.leaf.numLeafBrushes = 1;
	box_model.leaf.firstLeafBrush = cm.numLeafBrushes;
	// Fills the slot CMod_LoadLeafBrushes left free, so the box model's leaf lists its brush the
	// way any other leaf does.
	cm.leafbrushes[cm.numLeafBrushes] = cm.numBrushes;

	for (int i = 0; i < 6; i++) {
		int side = i & 1;
		ClipBrushSide *s = &cm.brushsides[cm.numBrushSides + i];
		// Each pair of planes shares an axis, and the side takes the first or second by its
		// parity: sides 0 to 5 use planes 0, 3, 4, 7, 8 and 11. Side 0 therefore faces +X and side
		// 1 faces -X, the reverse of a map brush, so CM_BoundBrush would give wrong bounds for
		// this brush.
		s->plane = cm.planes + (cm.numPlanes + i * 2 + side);
		s->surfaceFlags = 0;

		ClipPlane *p = &load.boxPlanes[i * 2];
		p->type = byte(i >> 1);
		p->signbits = 0;
		VectorClear(p->normal);
		p->normal[i >> 1] = 1;

		p = &load.boxPlanes[i * 2 + 1];
		p->type = byte(3 + (i >> 1));
		p->signbits = 0;
		VectorClear(p->normal);
		p->normal[i >> 1] = -1;
		SetPlaneSignbits(p);
	}
}

ClipHandle CM_TempBoxModel(const vec3_t mins, const vec3_t maxs, int capsule)
{
	// There is one box model for all callers, so each call replaces the shape an earlier handle
	// stood for. A capsule request updates these bounds only and leaves the planes and the brush
	// as they were.
	VectorCopy(mins, box_model.mins);
	VectorCopy(maxs, box_model.maxs);
	if (capsule)
		return CAPSULE_MODEL_HANDLE;
	if (!load.boxPlanes)
		return BOX_MODEL_HANDLE;  // no map yet: only the bounds exist

	// four planes an axis: the upper face both ways, then the lower
	for (int i = 0; i < 3; i++) {
		// For x from -15 to 15 the four distances are 15, -15, -15 and 15. The brush uses the
		// first, facing +X at the upper face, and the fourth, facing -X at the lower face.
		load.boxPlanes[4 * i].dist = maxs[i];
		load.boxPlanes[4 * i + 1].dist = -maxs[i];
		load.boxPlanes[4 * i + 2].dist = mins[i];
		load.boxPlanes[4 * i + 3].dist = -mins[i];
	}

	// The bounds are written directly and must change together with the planes, or a rejection by
	// bounds would use the previous box.
	VectorCopy(mins, load.boxBrush->bounds[0]);
	VectorCopy(maxs, load.boxBrush->bounds[1]);
	return BOX_MODEL_HANDLE;
}

// ---- load and clear ---------------------------------------------------------------

void CM_ClearMap()
{
	// Drops the pointers without freeing hunk memory. It also resets the box planes, the stored
	// checksum and the file buffer pointer, so anything a new load records there has to be set
	// after this call.
	cm = ClipMap{};
	load = {};
	CM_ClearLevelPatches();
}

static void CM_RegisterVariables()
{
	cm_noAreas = Cvar_Get("cm_noAreas", "0", CVAR_CHEAT);
	cm_noCurves = Cvar_Get("cm_noCurves", "0", CVAR_CHEAT);
	cm_playerCurveClip = Cvar_Get("cm_playerCurveClip", "1", CVAR_ARCHIVE | CVAR_CHEAT);
}

static void CM_LoadLumps(const char *name, const byte *buf, int length, int clientload)
{
	// Set before the abandon step is registered, since CM_AbandonLoad does nothing while the base
	// is null.
	load.base = buf;
	Com_BeginLoad(CM_AbandonLoad);
	if (length < MAP_HEADER_SIZE)
		CM_LoadError("CM_LoadMap: %s is too short to be a map", name);
	CM_ReadMapHeader(buf, &load.header);
	if (load.header.version != MAP_VERSION)
		CM_LoadError("CM_LoadMap: %s has wrong version number (%i should be %i)", name, load.header.version,
			MAP_VERSION);
	for (int i = 0; i < HEADER_LUMPS; i++) {
		if (!CM_LumpInside(load.header.lumps[i], length)) {
			// lumps the collision model does not read may be anything
			if (i == LUMP_DRAWINDEXES || i == LUMP_FOGS || i == LUMP_LIGHTMAPS || i == LUMP_LIGHTGRID) {
				// Given a zero offset and length, so a stray range from the file is not kept in
				// the header.
				load.header.lumps[i] = {0, 0};
				continue;
			}
			CM_LoadError("CM_LoadMap: lump %i of %s lies outside the file", i, name);
		}
	}

	// The order matters: brush sides need planes and shaders, brushes need sides and the leaf
	// brush list, models need brushes, packed bounds need checked leaf brushes, nodes need planes
	// and leafs, and patches finish the models' surface checks.
	CMod_LoadShaders();
	CMod_LoadLeafs();
	CMod_LoadLeafBrushes();
	CMod_LoadLeafSurfaces();
	CMod_LoadPlanes();
	CMod_LoadBrushSides();
	CMod_LoadBrushes();
	CMod_LoadSubmodels();
	CMod_PackLeafBrushBounds();
	CMod_LoadNodes();
	CMod_LoadEntityString();
	CMod_LoadVisibility();
	CMod_LoadPatches();

	CM_InitBoxHull();
	CM_FloodAreaConnections();

	// Only a load that is not for a client records the name. CM_BeginLoad compares against it, so
	// a map loaded for a client alone is read again on the next request.
	if (!clientload)
		Dr_strncpyz(cm.name, name, sizeof(cm.name));
	load.base = nullptr;
	Com_EndLoad();
}

// Loads from a buffer the caller keeps; the block checksum is that of the
// whole file.
static bool CM_BeginLoad(const char *name, int clientload, int *checksum)
{
	if (!name || !name[0])
		Com_Error(ErrorDrop, "CM_LoadMap: NULL name");
	CM_RegisterVariables();
	Com_DPrintf("CM_LoadMap( %s, %i )\n", name, clientload);
	// A client asking for the map already loaded under this name shares it and gets the stored
	// checksum. The name is known to be non-empty here, so a cleared map cannot match.
	if (!strcmp(cm.name, name) && clientload) {
		if (checksum)
			*checksum = int(load.lastChecksum);
		return false;
	}
	CM_ClearMap();
	return true;
}

static void CM_FinishLoad(const char *name, const void *buffer, int length, int clientload, int *checksum)
{
	// Stored after CM_BeginLoad has cleared the state and before the lumps are read; if the load
	// is then abandoned, the checksum is wiped with the map.
	load.lastChecksum = unsigned(LittleLong(int32_t(Com_BlockChecksum(buffer, length))));
	if (checksum)
		*checksum = int(load.lastChecksum);
	CM_LoadLumps(name, static_cast<const byte *>(buffer), length, clientload);
}

void CM_LoadMapFromBuffer(const char *name, const void *buffer, int length, int clientload, int *checksum)
{
	if (!CM_BeginLoad(name, clientload, checksum))
		return;
	// The previous map is already cleared at this point, so a failure here leaves none loaded.
	if (!buffer || length < 0)
		Com_Error(ErrorDrop, "Couldn't load %s", name);
	CM_FinishLoad(name, buffer, length, clientload, checksum);
}

void CM_LoadMap(const char *name, int clientload, int *checksum)
{
	if (!CM_BeginLoad(name, clientload, checksum))
		return;
	void *buf = nullptr;
	long length = FS_ReadFile(name, &buf);
	if (!buf)
		Com_Error(ErrorDrop, "Couldn't load %s", name);
	// Recorded only now because CM_BeginLoad clears the loader state; from here on an error inside
	// the load can free the buffer.
	load.fileBuffer = buf;
	CM_FinishLoad(name, buf, int(length), clientload, checksum);
	// Forgotten before the normal free, so a later abandon cannot free it a second time. The
	// buffer can go because the loaders have copied what they keep.
	load.fileBuffer = nullptr;
	FS_FreeFile(buf);
}

// ---- handles ----------------------------------------------------------------------

ClipModel *CM_ClipHandleToModel(ClipHandle handle)
{
	if (handle < 0)
		Com_Error(ErrorDrop, "CM_ClipHandleToModel: bad handle %i", handle);
	// Inline model handles are plain indexes, with 0 the world. With no map loaded the count is 0,
	// so only the box and capsule handles resolve, and both give the same shared model.
	if (handle < cm.numSubModels)
		return &cm.cmodels[handle];
	if (handle == BOX_MODEL_HANDLE || handle == CAPSULE_MODEL_HANDLE)
		return &box_model;
	if (handle < 256)
		Com_Error(ErrorDrop, "CM_ClipHandleToModel: bad handle %i < %i < %i", cm.numSubModels, handle, 256);
	// the handle itself, not the handle moved by 256: the message must name
	// what the caller passed
	Com_Error(ErrorDrop, "CM_ClipHandleToModel: bad handle %i", handle);
}

void CM_ModelBounds(ClipHandle model, vec3_t mins, vec3_t maxs)
{
	ClipModel *cmod = CM_ClipHandleToModel(model);
	// For map models these bounds include the one unit of spread added at load; for the temporary
	// box they are exactly what CM_TempBoxModel was given.
	VectorCopy(cmod->mins, mins);
	VectorCopy(cmod->maxs, maxs);
}

ClipHandle CM_InlineModel(int index)
{
	if (index < 0 || index >= cm.numSubModels)
		Com_Error(ErrorDrop, "CM_InlineModel: bad number");
	return index;
}

int CM_NumInlineModels()
{
	return cm.numSubModels;
}

char *CM_EntityString()
{
	// Lets callers read an empty string when no map is loaded, without a null test.
	static char empty[1];
	return cm.entityString ? cm.entityString : empty;
}

// Checksums over lumps of the file while it is being loaded; without a
// loaded file they are 0.
unsigned CM_LumpChecksum(int lump)
{
	if (!load.base || lump < 0 || lump >= HEADER_LUMPS)
		return 0;
	return unsigned(LittleLong(int32_t(Com_BlockChecksum(CM_LumpData(lump), load.header.lumps[lump].filelen))));
}

unsigned CM_Checksum()
{
	// The order is part of the result, since the eleven sums are hashed as one 44-byte block;
	// moving an entry changes the checksum. The entity and visibility lumps are not included.
	static const int order[11] = {LUMP_SHADERS, LUMP_LEAFS, LUMP_LEAFBRUSHES, LUMP_LEAFSURFACES, LUMP_PLANES,
		LUMP_BRUSHSIDES, LUMP_BRUSHES, LUMP_MODELS, LUMP_NODES, LUMP_SURFACES, LUMP_DRAWVERTS};
	byte sums[44];
	// Each sum is stored in little-endian form, so the hashed bytes do not depend on the machine's
	// byte order.
	for (int i = 0; i < 11; i++)
		Com_WriteLE32(sums + 4 * i, CM_LumpChecksum(order[i]));
	return unsigned(LittleLong(int32_t(Com_BlockChecksum(sums, 44))));
}
