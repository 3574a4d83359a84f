// Area files: reading, checking, byte order, the header scramble, writing
// and freeing.
//
// Area files arrive in downloaded archives, so nothing in one is trusted:
// every lump must lie inside the file before the reader seeks to it, every
// read must be whole, and once in host order every count, index and range
// is checked against the lumps it points into before anything else reads
// them. A violation names the file, lump, record and field, frees the data
// and fails the load with code 7.
#include "botlib/be_aas.h"

#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

// Carries the navigation data between an area file and the global aasworld, in both directions.
// Loading empties the world, checks the header, reads the lumps in table order, swaps them to host
// order, validates them and only then sets the loaded flag; a failed load leaves no lumps behind.
// Writing keeps the same layout and writes the header a second time once the lump offsets are
// known. AAS_LumpData and AAS_SetLump tie lump numbers to the world's pointers and counts, which
// lets the other steps loop over lumps.
AasWorld aasworld;

// Indexed by lump number, so the rows must keep the order of the AASLUMP constants. The record
// size turns byte lengths into counts when reading and back again when writing.
const AasLumpInfo aas_lumpinfo[AAS_NUM_LUMPS] = {
	{int(sizeof(AasBoundingBox)), "bounding boxes"},
	{int(sizeof(AasVertex)), "vertexes"},
	{int(sizeof(AasPlane)), "planes"},
	{int(sizeof(AasEdge)), "edges"},
	{int(sizeof(AasEdgeIndex)), "edge index"},
	{int(sizeof(AasFace)), "faces"},
	{int(sizeof(AasFaceIndex)), "face index"},
	{int(sizeof(AasArea)), "areas"},
	{int(sizeof(AasAreaSettings)), "area settings"},
	{int(sizeof(AasReachability)), "reachabilities"},
	{int(sizeof(AasNode)), "nodes"},
	{int(sizeof(AasPortal)), "portals"},
	{int(sizeof(AasPortalIndex)), "portal index"},
	{int(sizeof(AasCluster)), "clusters"},
};

namespace {

// [SECTION] LUMPS ---------------------------------------------------------------

void AAS_SetLump(int lump, int count, void *data)
{
	// Overwrites the old pointer without freeing it, so a filled slot has to be released first, as
	// AAS_DumpAASData does. A lump added here needs its case in AAS_LumpData too, or it would
	// never be swapped, written or freed.
	AasWorld &w = aasworld;
	switch (lump) {
	case AASLUMP_BBOXES: w.numbboxes = count; w.bboxes = static_cast<AasBoundingBox *>(data); break;
	case AASLUMP_VERTEXES: w.numvertexes = count; w.vertexes = static_cast<AasVertex *>(data); break;
	case AASLUMP_PLANES: w.numplanes = count; w.planes = static_cast<AasPlane *>(data); break;
	case AASLUMP_EDGES: w.numedges = count; w.edges = static_cast<AasEdge *>(data); break;
	case AASLUMP_EDGEINDEX: w.edgeindexsize = count; w.edgeindex = static_cast<AasEdgeIndex *>(data); break;
	case AASLUMP_FACES: w.numfaces = count; w.faces = static_cast<AasFace *>(data); break;
	case AASLUMP_FACEINDEX: w.faceindexsize = count; w.faceindex = static_cast<AasFaceIndex *>(data); break;
	case AASLUMP_AREAS: w.numareas = count; w.areas = static_cast<AasArea *>(data); break;
	case AASLUMP_AREASETTINGS: w.numareasettings = count; w.areasettings = static_cast<AasAreaSettings *>(data); break;
	case AASLUMP_REACHABILITY: w.reachabilitysize = count; w.reachability = static_cast<AasReachability *>(data); break;
	case AASLUMP_NODES: w.numnodes = count; w.nodes = static_cast<AasNode *>(data); break;
	case AASLUMP_PORTALS: w.numportals = count; w.portals = static_cast<AasPortal *>(data); break;
	case AASLUMP_PORTALINDEX: w.portalindexsize = count; w.portalindex = static_cast<AasPortalIndex *>(data); break;
	case AASLUMP_CLUSTERS: w.numclusters = count; w.clusters = static_cast<AasCluster *>(data); break;
	default: break;
	}
}

void *AAS_LumpData(int lump, int *count)
{
	AasWorld &w = aasworld;
	switch (lump) {
	case AASLUMP_BBOXES: *count = w.numbboxes; return w.bboxes;
	case AASLUMP_VERTEXES: *count = w.numvertexes; return w.vertexes;
	case AASLUMP_PLANES: *count = w.numplanes; return w.planes;
	case AASLUMP_EDGES: *count = w.numedges; return w.edges;
	case AASLUMP_EDGEINDEX: *count = w.edgeindexsize; return w.edgeindex;
	case AASLUMP_FACES: *count = w.numfaces; return w.faces;
	case AASLUMP_FACEINDEX: *count = w.faceindexsize; return w.faceindex;
	case AASLUMP_AREAS: *count = w.numareas; return w.areas;
	case AASLUMP_AREASETTINGS: *count = w.numareasettings; return w.areasettings;
	case AASLUMP_REACHABILITY: *count = w.reachabilitysize; return w.reachability;
	case AASLUMP_NODES: *count = w.numnodes; return w.nodes;
	case AASLUMP_PORTALS: *count = w.numportals; return w.portals;
	case AASLUMP_PORTALINDEX: *count = w.portalindexsize; return w.portalindex;
	case AASLUMP_CLUSTERS: *count = w.numclusters; return w.clusters;
	default: *count = 0; return nullptr;
	}
}

// [SECTION] BYTE ORDER -----------------------------------------------------------
// Floats go through as their bit patterns, so every value (NaN included)
// survives the round trip exactly.

void AAS_SwapWords(unsigned char *p, int64_t bytes)
{
	for (int64_t i = 0; i + 4 <= bytes; i += 4) {
		int32_t v;
		memcpy(&v, p + i, 4);
		v = LittleLong(v);
		memcpy(p + i, &v, 4);
	}
}

// Works in place and undoes itself when called again: loading calls it once per lump, writing
// twice around each write. Nothing records which order the data is in.
void AAS_SwapLump(int lump)
{
	int count;
	unsigned char *p = static_cast<unsigned char *>(AAS_LumpData(lump, &count));
	// a little-endian host holds the file's order already
	if (!p || count <= 0 || LittleLong(1) == 1)
		return;
	int size = aas_lumpinfo[lump].recordSize;
	// The other lumps are swapped as plain runs of 32-bit words, so a field of another width added
	// to one of their records would need its own case here.
	if (lump != AASLUMP_REACHABILITY) {
		AAS_SwapWords(p, int64_t(count) * size);
		return;
	}
	// the travel time is a 16-bit field; the padding after it stays
	constexpr int timeOffset = int(offsetof(AasReachability, traveltime));
	for (int i = 0; i < count; i++, p += size) {
		AAS_SwapWords(p, timeOffset);
		int16_t t;
		memcpy(&t, p + timeOffset, 2);
		t = LittleShort(t);
		memcpy(p + timeOffset, &t, 2);
	}
}

// [SECTION] CHECKS ---------------------------------------------------------------

struct Checker {
	const char *filename;
	bool ok = true;

	// Reports the first violation only: one clear line is enough to find it.
	bool Fail(int lump, int record, const char *field, int64_t value)
	{
		if (ok)
			AAS_Error("aas file %s: %s %d: %s %lld out of range\n", filename, aas_lumpinfo[lump].name, record, field,
				static_cast<long long>(value));
		ok = false;
		return false;
	}
	// A violation that is not one field's value.
	bool FailWhy(int lump, const char *why, int64_t value)
	{
		if (ok)
			AAS_Error("aas file %s: %s: %s %lld\n", filename, aas_lumpinfo[lump].name, why,
				static_cast<long long>(value));
		ok = false;
		return false;
	}
	// 0 <= value < limit
	bool Index(int lump, int record, const char *field, int64_t value, int64_t limit)
	{
		// The value comes in widened to 64 bits, so a caller may pass INT_MAX + 1 as the limit to
		// refuse negative numbers only.
		return (value >= 0 && value < limit) || Fail(lump, record, field, value);
	}
	// an entry whose sign carries meaning: |value| < limit
	bool SignedIndex(int lump, int record, const char *field, int32_t value, int64_t limit)
	{
		int64_t magnitude = value < 0 ? -int64_t(value) : int64_t(value);
		return (value != INT_MIN && magnitude < limit) || Fail(lump, record, field, value);
	}
	// first .. first + count - 1 inside a table of size entries
	bool Range(int lump, int record, const char *firstName, int32_t first, const char *countName, int32_t count,
		int64_t size)
	{
		if (count < 0)
			return Fail(lump, record, countName, count);
		// The sum is made in 64 bits, where two large values cannot wrap. In a table of 10
		// entries, first 8 with count 2 passes, count 3 reaches 11 and fails, and an empty range
		// may start at 10.
		if (first < 0 || int64_t(first) + int64_t(count) > size)
			return Fail(lump, record, firstName, first);
		return true;
	}
	// a plane and its reversed twin n ^ 1 both exist
	bool Plane(int lump, int record, int32_t planenum)
	{
		// Setting the low bit gives the higher number of the pair: with 7 planes, plane 6 fails
		// because 7 is absent. AAS_AgainstLadder relies on this when it flips that bit without a
		// test of its own.
		return (planenum >= 0 && int64_t(planenum | 1) < aasworld.numplanes) || Fail(lump, record, "plane", planenum);
	}
};

bool AAS_CheckGeometry(Checker &c)
{
	const AasWorld &w = aasworld;
	for (int i = 1; i < w.numedges; i++)
		for (int32_t v : w.edges[i].v)
			if (!c.Index(AASLUMP_EDGES, i, "vertex", v, w.numvertexes))
				return false;
	for (int i = 0; i < w.edgeindexsize; i++)
		if (!c.SignedIndex(AASLUMP_EDGEINDEX, i, "edge", w.edgeindex[i], w.numedges))
			return false;
	for (int i = 1; i < w.numfaces; i++) {
		const AasFace &f = w.faces[i];
		if (!c.Plane(AASLUMP_FACES, i, f.planenum) ||
			!c.Range(AASLUMP_FACES, i, "first edge", f.firstedge, "edge count", f.numedges, w.edgeindexsize) ||
			!c.Index(AASLUMP_FACES, i, "front area", f.frontarea, w.numareas) ||
			!c.Index(AASLUMP_FACES, i, "back area", f.backarea, w.numareas))
			return false;
	}
	// A negative entry names the same face seen from its other side, so -4 and 4 both need face 4
	// to exist.
	for (int i = 0; i < w.faceindexsize; i++)
		if (!c.SignedIndex(AASLUMP_FACEINDEX, i, "face", w.faceindex[i], w.numfaces))
			return false;
	for (int i = 1; i < w.numareas; i++) {
		const AasArea &a = w.areas[i];
		if (!c.Range(AASLUMP_AREAS, i, "first face", a.firstface, "face count", a.numfaces, w.faceindexsize))
			return false;
	}
	return true;
}

// The tree is walked once from its root: a node reached a second time
// would make a walk loop or repeat, so it is refused.
bool AAS_CheckTree(Checker &c)
{
	const AasWorld &w = aasworld;
	if (w.numnodes < 2)
		return c.FailWhy(AASLUMP_NODES, "no root node, records", w.numnodes);
	// All children are range-checked before the walk below, which uses them as indexes untested.
	for (int i = 1; i < w.numnodes; i++) {
		const AasNode &n = w.nodes[i];
		if (!c.Plane(AASLUMP_NODES, i, n.planenum))
			return false;
		for (int32_t child : n.children) {
			// A positive child is a node and a negative one a negated area number, so -5 means
			// area 5; 0 passes and ends its branch.
			bool good = child >= 0 ? child < w.numnodes : child != INT_MIN && -int64_t(child) < w.numareas;
			if (!good)
				return c.Fail(AASLUMP_NODES, i, "child", child);
		}
	}
	// An explicit stack keeps a deep tree from exhausting the call stack. Nodes are marked when
	// pushed, so each is pushed at most once and the walk must end. Nodes that the walk never
	// reaches are not refused.
	std::vector<uint8_t> reached(size_t(w.numnodes), 0);
	std::vector<int32_t> stack{1};
	reached[1] = 1;
	while (!stack.empty()) {
		int32_t n = stack.back();
		stack.pop_back();
		for (int32_t child : w.nodes[n].children) {
			if (child <= 0)
				continue;
			if (reached[size_t(child)])
				return c.FailWhy(AASLUMP_NODES, "the tree reaches a node twice, node", child);
			reached[size_t(child)] = 1;
			stack.push_back(child);
		}
	}
	return true;
}

// Clusters have to be checked before portals and area settings, because both of those take a
// cluster's area count as the limit for their own area numbers.
bool AAS_CheckRouting(Checker &c)
{
	const AasWorld &w = aasworld;
	// Settings are looked up by area number, so the two tables must be equally long.
	if (w.numareasettings != w.numareas)
		return c.FailWhy(AASLUMP_AREASETTINGS, "one record per area wanted, records", w.numareasettings);
	for (int i = 0; i < w.reachabilitysize; i++) {
		const AasReachability &r = w.reachability[i];
		if (!c.Index(AASLUMP_REACHABILITY, i, "destination area", r.areanum, w.numareas) ||
			!c.Index(AASLUMP_REACHABILITY, i, "travel type", r.traveltype & TRAVELTYPE_MASK, AAS_MAX_TRAVELTYPES))
			return false;
	}
	for (int i = 0; i < w.numclusters; i++) {
		const AasCluster &cl = w.clusters[i];
		// The area count has no table to be measured against and need only be non-negative. The
		// reachability areas may equal it but not exceed it: of 12 areas, 12 passes and 13 fails.
		if (!c.Range(AASLUMP_CLUSTERS, i, "first portal", cl.firstportal, "portal count", cl.numportals,
				w.portalindexsize) ||
			!c.Index(AASLUMP_CLUSTERS, i, "area count", cl.numareas, int64_t(INT_MAX) + 1) ||
			!c.Index(AASLUMP_CLUSTERS, i, "reachability area count", cl.numreachabilityareas, int64_t(cl.numareas) + 1))
			return false;
	}
	for (int i = 0; i < w.portalindexsize; i++)
		if (!c.Index(AASLUMP_PORTALINDEX, i, "portal", w.portalindex[i], w.numportals))
			return false;
	for (int i = 0; i < w.numportals; i++) {
		const AasPortal &p = w.portals[i];
		if (!c.Index(AASLUMP_PORTALS, i, "area", p.areanum, w.numareas))
			return false;
		const int32_t sides[2] = {p.frontcluster, p.backcluster};
		const char *sideName[2] = {"front cluster", "back cluster"};
		const char *areaName[2] = {"front cluster area", "back cluster area"};
		for (int s = 0; s < 2; s++) {
			if (!c.Index(AASLUMP_PORTALS, i, sideName[s], sides[s], w.numclusters))
				return false;
			int64_t limit = sides[s] > 0 ? w.clusters[sides[s]].numareas : int64_t(INT_MAX) + 1;
			if (!c.Index(AASLUMP_PORTALS, i, areaName[s], p.clusterareanum[s], limit))
				return false;
		}
	}
	for (int i = 1; i < w.numareasettings; i++) {
		const AasAreaSettings &s = w.areasettings[i];
		if (!c.Range(AASLUMP_AREASETTINGS, i, "first reachability", s.firstreachablearea, "reachability count",
				s.numreachableareas, w.reachabilitysize))
			return false;
		// The sign of the cluster field picks its meaning: above 0 it is a cluster number, below 0
		// a negated portal number, so -3 is portal 3. Only a positive one supplies an area count
		// to limit the last test.
		int64_t areaLimit = int64_t(INT_MAX) + 1;
		if (s.cluster > 0) {
			if (!c.Index(AASLUMP_AREASETTINGS, i, "cluster", s.cluster, w.numclusters))
				return false;
			areaLimit = w.clusters[s.cluster].numareas;
		} else if (s.cluster < 0 && !c.SignedIndex(AASLUMP_AREASETTINGS, i, "cluster", s.cluster, w.numportals)) {
			return false;
		}
		if (!c.Index(AASLUMP_AREASETTINGS, i, "cluster area", s.clusterareanum, areaLimit))
			return false;
	}
	return true;
}

// [SECTION] READING --------------------------------------------------------------

// One lump into a block one byte longer than it; null (after the message)
// when it lies outside the file, cannot be reached or comes back short.
void *AAS_LoadAASLump(FileHandle fp, int offset, int length, int *lastoffset, int size, int filesize, int lump,
	const char *filename)
{
	// An empty lump still gets a block, since null tells the caller that the load failed. Its
	// offset is not looked at and lastoffset stays.
	if (length == 0)
		return GetClearedHunkMemory(size + 1);
	// The 64-bit sum cannot wrap past the test, and a length of INT_MAX is refused because the
	// allocation below adds one byte to it.
	if (offset < 0 || length < 0 || int64_t(offset) + int64_t(length) > int64_t(filesize) || length == INT_MAX) {
		AAS_Error("aas file %s: lump %s (offset %d, length %d) lies outside the file\n", filename,
			aas_lumpinfo[lump].name, offset, length);
		return nullptr;
	}
	// lastoffset follows the stream's position, so lumps stored in table order without gaps are
	// read without a seek.
	if (offset != *lastoffset) {
		botimport.Print(BotPrintWarning, "AAS file not sequentially read\n");
		// a plain file answers 0, an archive entry the new position
		int sought = botimport.FS_Seek(fp, offset, FS_SEEK_SET);
		if (sought != 0 && sought != offset) {
			AAS_Error("can't seek to aas lump\n");
			return nullptr;
		}
	}
	void *buf = GetClearedHunkMemory(length + 1);
	if (!buf) {
		AAS_Error("aas file %s: no memory for lump %s\n", filename, aas_lumpinfo[lump].name);
		return nullptr;
	}
	if (botimport.FS_Read(buf, length, fp) != length) {
		AAS_Error("aas file %s: lump %s is cut short\n", filename, aas_lumpinfo[lump].name);
		return nullptr;
	}
	*lastoffset = offset + length;
	return buf;
}

} // namespace

// XOR with a value that depends only on the byte's position undoes itself, so the same call
// scrambles and unscrambles. Positions count from the pointer passed in, so reader and writer must
// start at the same header byte.
void AAS_DData(unsigned char *data, int size)
{
	for (int i = 0; i < size; i++)
		data[i] ^= static_cast<unsigned char>(i * AAS_SCRAMBLE_MULTIPLIER);
}

void AAS_SwapAASData()
{
	for (int lump = 0; lump < AAS_NUM_LUMPS; lump++)
		AAS_SwapLump(lump);
}

// Needs host order, so it runs after AAS_SwapAASData. It only reads the world; on failure the
// caller has to free it.
int AAS_ValidateAASData(const char *filename)
{
	Checker c{filename};
	return AAS_CheckGeometry(c) && AAS_CheckTree(c) && AAS_CheckRouting(c);
}

// Clears each pointer and count along with the memory, so a repeated call cannot free a block
// twice. The checksum, map name and other world fields keep their values.
void AAS_DumpAASData()
{
	for (int lump = 0; lump < AAS_NUM_LUMPS; lump++) {
		int count;
		FreeMemory(AAS_LumpData(lump, &count));
		AAS_SetLump(lump, 0, nullptr);
	}
	aasworld.loaded = 0;
	aasworld.initialized = 0;
	aasworld.savefile = 0;
}

int AAS_LoadAASFile(const char *filename)
{
	botimport.Print(BotPrintMessage, "trying to load %s\n", filename);
	AAS_DumpAASData();

	FileHandle fp = 0;
	int filesize = botimport.FS_FOpenFile(filename, &fp, FS_MODE_READ);
	if (!fp) {
		AAS_Error("can't open %s\n", filename);
		return BotLibCannotOpenAreaFile;
	}
	unsigned char header[AAS_HEADER_SIZE] = {};
	int got = botimport.FS_Read(header, AAS_HEADER_SIZE, fp);
	// The ident and version fill the first eight bytes. A file cut after them is still judged by
	// its version before the full header length is demanded.
	if (int32_t(Com_ReadLE32(header)) != AAS_IDENT || got < 8) {
		AAS_Error("%s is not an AAS file\n", filename);
		botimport.FS_FCloseFile(fp);
		return BotLibBadAreaFileIdent;
	}
	int32_t version = int32_t(Com_ReadLE32(header + 4));
	if (version != AAS_VERSION_OLD && version != AAS_VERSION) {
		AAS_Error("aas file %s is version %i, not %i\n", filename, version, AAS_VERSION);
		botimport.FS_FCloseFile(fp);
		return BotLibAreaFileOutOfDate;
	}
	if (got != AAS_HEADER_SIZE) {
		AAS_Error("aas file %s: the header is cut short\n", filename);
		botimport.FS_FCloseFile(fp);
		return BotLibCannotReadAreaLump;
	}
	// Only the current version has a scrambled header. The checksum and lump table are read after
	// this step for that reason.
	if (version == AAS_VERSION)
		AAS_DData(header + AAS_SCRAMBLE_START, AAS_HEADER_SIZE - AAS_SCRAMBLE_START);
	aasworld.bspchecksum = AAS_IntOfText(LibVarGetString("sv_mapChecksum"));
	if (int32_t(Com_ReadLE32(header + 8)) != aasworld.bspchecksum) {
		AAS_Error("aas file %s is out of date\n", filename);
		botimport.FS_FCloseFile(fp);
		return BotLibAreaFileOutOfDate;
	}

	int lastoffset = AAS_HEADER_SIZE;
	for (int lump = 0; lump < AAS_NUM_LUMPS; lump++) {
		// Each lump has two 32-bit words in the table from byte 12 on: lump 3 has its offset at
		// byte 36 and its length at byte 40.
		int offset = int32_t(Com_ReadLE32(header + 12 + 8 * lump));
		int length = int32_t(Com_ReadLE32(header + 16 + 8 * lump));
		int size = aas_lumpinfo[lump].recordSize;
		void *data = AAS_LoadAASLump(fp, offset, length, &lastoffset, size, filesize, lump, filename);
		// Lumps read so far are already stored in the world, so one dump frees them all.
		if (!data) {
			AAS_DumpAASData();
			botimport.FS_FCloseFile(fp);
			return BotLibCannotReadAreaLump;
		}
		// The division drops an incomplete last record: 30 bytes of 12-byte records count as 2.
		AAS_SetLump(lump, length / size, data);
	}
	botimport.FS_FCloseFile(fp);

	AAS_SwapAASData();
	if (!AAS_ValidateAASData(filename)) {
		AAS_DumpAASData();
		return BotLibCannotReadAreaLump;
	}
	aasworld.loaded = 1;
	return BotLibOk;
}

// [SECTION] WRITING --------------------------------------------------------------
// Each lump is put in file order, written and put back, so the world stays
// in host order whatever happens to the write.

namespace {

// Fills the lump's two header words in memory, appends its records to the file and moves offset on
// for the next lump. An empty lump writes no bytes but still gets the current offset and length 0.
bool AAS_WriteAASLump(FileHandle fp, unsigned char *header, int lump, int *offset)
{
	int count;
	void *data = AAS_LumpData(lump, &count);
	int64_t length = data && count > 0 ? int64_t(count) * aas_lumpinfo[lump].recordSize : 0;
	// Holding the end of the lump to INT_MAX is what makes the later casts to int exact.
	if (length > INT_MAX - *offset)
		return false;
	Com_WriteLE32(header + 12 + 8 * lump, uint32_t(*offset));
	Com_WriteLE32(header + 16 + 8 * lump, uint32_t(length));
	if (length > 0) {
		AAS_SwapLump(lump);
		bool written = botimport.FS_Write(data, int(length), fp) == int(length);
		AAS_SwapLump(lump);
		if (!written)
			return false;
	}
	*offset += int(length);
	return true;
}

} // namespace

int AAS_WriteAASFile(const char *filename)
{
	botimport.Print(BotPrintMessage, "writing %s\n", filename);
	unsigned char header[AAS_HEADER_SIZE] = {};
	Com_WriteLE32(header, uint32_t(AAS_IDENT));
	Com_WriteLE32(header + 4, uint32_t(AAS_VERSION));
	Com_WriteLE32(header + 8, uint32_t(aasworld.bspchecksum));

	FileHandle fp = 0;
	botimport.FS_FOpenFile(filename, &fp, FS_MODE_WRITE);
	if (!fp) {
		botimport.Print(BotPrintError, "error opening %s\n", filename);
		return 0;
	}
	// The lump table is still empty here; this write reserves the space so that the lumps land
	// right behind the header.
	bool ok = botimport.FS_Write(header, AAS_HEADER_SIZE, fp) == AAS_HEADER_SIZE;
	int offset = AAS_HEADER_SIZE;
	for (int lump = 0; ok && lump < AAS_NUM_LUMPS; lump++)
		ok = AAS_WriteAASLump(fp, header, lump, &offset);
	if (ok)
		ok = botimport.FS_Seek(fp, 0, FS_SEEK_SET) == 0;
	if (ok) {
		// Scrambling has to wait until now, because AAS_WriteAASLump was filling the table in this
		// same buffer.
		AAS_DData(header + AAS_SCRAMBLE_START, AAS_HEADER_SIZE - AAS_SCRAMBLE_START);
		ok = botimport.FS_Write(header, AAS_HEADER_SIZE, fp) == AAS_HEADER_SIZE;
	}
	botimport.FS_FCloseFile(fp);
	return ok ? 1 : 0;
}
