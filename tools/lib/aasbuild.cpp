// Area-file builder: writes area files of disjoint axial box areas.
//
// Every box gets its six faces (front area the box, back area solid; the
// face's plane faces into its front area, its edges run clockwise seen
// from there), four edges and four vertexes a face, and an axial plane pair
// per face (plane 2k faces +axis, 2k + 1 is its reverse). Touching boxes whose facing sides
// are the same rectangle share one face: not solid, the later box behind it
// (a negative face-index entry). The tree first separates the boxes
// along box sides (each split leaves every box wholly on one side), then
// carves the last box out of its region with its own six planes, solid
// outside. Record 0 of edges, faces, areas, area settings, reachabilities,
// nodes, portals and clusters is the unused dummy.
#include "tools/tools.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace kvjw_tools {

namespace {

constexpr int kFaceGround = 0x4, kFaceSolid = 0x1;

void PutFloat(std::vector<uint8_t> &out, float f)
{
	uint32_t bits;
	std::memcpy(&bits, &f, 4);
	PutLE32(out, bits);
}

void PutInt(std::vector<uint8_t> &out, int32_t v) { PutLE32(out, uint32_t(v)); }

void PutVec(std::vector<uint8_t> &out, const float v[3])
{
	for (int i = 0; i < 3; i++)
		PutFloat(out, v[i]);
}

uint32_t GetLE32(const std::vector<uint8_t> &file, size_t at)
{
	return uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
		uint32_t(file[at + 3]) << 24;
}

struct AasBuilder {
	const AasFileDesc &desc;
	std::vector<uint8_t> lumps[AASFILE_NUM_LUMPS];
	int numPlanes = 0, numNodes = 1;

	explicit AasBuilder(const AasFileDesc &d) : desc(d) {}

	std::map<std::pair<int, float>, int> planeIndex;

	int Plane(int axis, float dist)
	{
		auto known = planeIndex.find({axis, dist});
		if (known != planeIndex.end())
			return known->second;
		planeIndex[{axis, dist}] = numPlanes;
		// the pair: +axis at dist, then -axis at -dist
		for (int side = 0; side < 2; side++) {
			float n[3] = {0, 0, 0};
			n[axis] = side ? -1.0f : 1.0f;
			PutVec(lumps[AASFILE_PLANES], n);
			PutFloat(lumps[AASFILE_PLANES], side ? -dist : dist);
			PutInt(lumps[AASFILE_PLANES], axis);
		}
		numPlanes += 2;
		return numPlanes - 2;
	}

	// Nodes are written as they are made; a child is filled in once known.
	int NewNode(int plane)
	{
		PutInt(lumps[AASFILE_NODES], plane);
		PutInt(lumps[AASFILE_NODES], 0);
		PutInt(lumps[AASFILE_NODES], 0);
		return numNodes++;
	}
	void SetInt(int lump, size_t at, int32_t value)
	{
		for (int i = 0; i < 4; i++)
			lumps[lump][at + size_t(i)] = uint8_t(uint32_t(value) >> (8 * i));
	}
	void SetChild(int node, int side, int32_t child) { SetInt(AASFILE_NODES, size_t(node) * 12 + 4 + size_t(side) * 4, child); }

	std::map<std::tuple<float, float, float>, int> vertexIndex;
	std::map<std::pair<int, int>, int> edgeIndexOf;

	// Faces written so far that another box may share, by plane and rectangle,
	// with the side of their box they lie on.
	std::map<std::tuple<int, float, float, float, float, float>, std::pair<int, int>> sharedFaces;

	// The box of area `a` carved from solid: nested nodes for the sides that
	// no split above already bounds (a tree never splits a region on a plane
	// that bounds it, so a walk meets each plane once on its way down).
	int32_t Carve(int a, const float lo[3], const float hi[3])
	{
		const AasBoxDesc &b = desc.areas[size_t(a)];
		int32_t first = 0;
		int parent = 0, parentSide = 0;
		for (int axis = 0; axis < 3; axis++) {
			for (int high = 0; high < 2; high++) {
				if (high ? b.maxs[axis] == hi[axis] : b.mins[axis] == lo[axis])
					continue;
				// keep the side inside the box: above mins, below maxs
				int node = NewNode(Plane(axis, high ? b.maxs[axis] : b.mins[axis]));
				SetChild(node, high ? 0 : 1, 0);
				if (parent)
					SetChild(parent, parentSide, node);
				else
					first = node;
				parent = node;
				parentSide = high ? 1 : 0;
			}
		}
		if (!parent)
			return -(a + 1);
		SetChild(parent, parentSide, -(a + 1));
		return first;
	}

	// The tree of the boxes in `set`, inside the region lo..hi that the
	// splits above leave.
	int32_t Tree(const std::vector<int> &set, const float lo[3], const float hi[3])
	{
		if (set.empty())
			return 0;
		if (set.size() == 1)
			return Carve(set[0], lo, hi);
		for (int axis = 0; axis < 3; axis++) {
			// box sides as split candidates, the middle ones first, so that
			// regular layouts halve at once
			std::vector<float> sides;
			for (int a : set)
				sides.push_back(desc.areas[size_t(a)].maxs[axis]);
			std::sort(sides.begin(), sides.end());
			sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
			std::stable_sort(sides.begin(), sides.end(), [&, mid = sides[sides.size() / 2]](float x, float y) {
				return std::fabs(x - mid) < std::fabs(y - mid);
			});
			for (float split : sides) {
				std::vector<int> front, back;
				for (int o : set) {
					const AasBoxDesc &b = desc.areas[size_t(o)];
					if (b.mins[axis] >= split)
						front.push_back(o);
					else if (b.maxs[axis] <= split)
						back.push_back(o);
					else
						break;
				}
				if (front.empty() || back.empty() || front.size() + back.size() != set.size())
					continue;
				int node = NewNode(Plane(axis, split));
				float frontLo[3] = {lo[0], lo[1], lo[2]}, backHi[3] = {hi[0], hi[1], hi[2]};
				frontLo[axis] = split;
				backHi[axis] = split;
				SetChild(node, 0, Tree(front, frontLo, hi));
				SetChild(node, 1, Tree(back, lo, backHi));
				return node;
			}
		}
		throw std::runtime_error("the areas cannot be separated by their sides");
	}

	void Geometry()
	{
		std::vector<uint8_t> &verts = lumps[AASFILE_VERTEXES], &edges = lumps[AASFILE_EDGES],
			&edgeIndex = lumps[AASFILE_EDGEINDEX], &faces = lumps[AASFILE_FACES],
			&faceIndex = lumps[AASFILE_FACEINDEX], &areas = lumps[AASFILE_AREAS];
		for (int i = 0; i < 2; i++)
			PutInt(edges, 0);
		for (int i = 0; i < 6; i++)
			PutInt(faces, 0);
		for (int i = 0; i < 12; i++)
			PutInt(areas, 0);
		int numVerts = 0, numEdges = 1, numFaces = 1, numEdgeIndex = 0, numFaceIndex = 0;
		for (size_t a = 0; a < desc.areas.size(); a++) {
			const AasBoxDesc &b = desc.areas[a];
			int firstFace = numFaceIndex;
			for (int axis = 0; axis < 3; axis++) {
				for (int high = 0; high < 2; high++) {
					float d = high ? b.maxs[axis] : b.mins[axis];
					int u = (axis + 1) % 3, v = (axis + 2) % 3;
					// the same side of a box already written, facing the other way:
					// one face between the two areas, this one behind it
					auto key = std::make_tuple(axis, d, b.mins[u], b.mins[v], b.maxs[u], b.maxs[v]);
					auto shared = sharedFaces.find(key);
					if (shared != sharedFaces.end() && shared->second.second != high) {
						int face = shared->second.first;
						SetInt(AASFILE_FACES, size_t(face) * 24 + 4, 0);
						SetInt(AASFILE_FACES, size_t(face) * 24 + 20, int32_t(a + 1));
						sharedFaces.erase(shared);
						PutInt(faceIndex, -face);
						numFaceIndex++;
						continue;
					}
					sharedFaces[key] = {numFaces, high};
					// the normal points into the front area (this box): +axis on
					// the low side, its reverse on the high
					int plane = Plane(axis, d) + (high ? 1 : 0);
					int firstEdge = numEdgeIndex;
					// clockwise seen from the side the face's plane faces; faces
					// meeting at a corner or along a side share its vertexes and
					// edge (a negative entry runs an edge from its second vertex)
					int corners[4];
					for (int k = 0; k < 4; k++) {
						int corner = high ? k : (4 - k) % 4;
						float p[3];
						p[axis] = d;
						p[u] = (corner == 1 || corner == 2) ? b.maxs[u] : b.mins[u];
						p[v] = (corner >= 2) ? b.maxs[v] : b.mins[v];
						auto key = std::make_tuple(p[0], p[1], p[2]);
						auto known = vertexIndex.find(key);
						if (known == vertexIndex.end()) {
							known = vertexIndex.emplace(key, numVerts++).first;
							PutVec(verts, p);
						}
						corners[k] = known->second;
					}
					for (int k = 0; k < 4; k++) {
						int from = corners[k], to = corners[(k + 1) % 4];
						auto known = edgeIndexOf.find({std::min(from, to), std::max(from, to)});
						if (known == edgeIndexOf.end()) {
							known = edgeIndexOf.emplace(std::make_pair(std::min(from, to), std::max(from, to)), numEdges++).first;
							PutInt(edges, std::min(from, to));
							PutInt(edges, std::max(from, to));
						}
						PutInt(edgeIndex, from < to ? known->second : -known->second);
					}
					numEdgeIndex += 4;
					int flags = kFaceSolid | (axis == 2 && !high ? kFaceGround : 0) | b.sideflags[axis * 2 + high];
					PutInt(faces, plane);
					PutInt(faces, flags);
					PutInt(faces, 4);
					PutInt(faces, firstEdge);
					PutInt(faces, int32_t(a + 1));
					PutInt(faces, 0);
					PutInt(faceIndex, numFaces++);
					numFaceIndex++;
				}
			}
			PutInt(areas, int32_t(a + 1));
			PutInt(areas, 6);
			PutInt(areas, firstFace);
			PutVec(areas, b.mins);
			PutVec(areas, b.maxs);
			float center[3];
			for (int i = 0; i < 3; i++)
				center[i] = (b.mins[i] + b.maxs[i]) * 0.5f;
			PutVec(areas, center);
		}
	}

	void BoundingBoxes()
	{
		for (const AasBoundingBoxDesc &bb : desc.bboxes) {
			PutInt(lumps[AASFILE_BBOXES], bb.presencetype);
			PutInt(lumps[AASFILE_BBOXES], bb.flags);
			PutVec(lumps[AASFILE_BBOXES], bb.mins);
			PutVec(lumps[AASFILE_BBOXES], bb.maxs);
		}
	}

	// Reachabilities by source area (newest first is the store's order; the
	// description's order is kept here), clusters and portals.
	void Routing()
	{
		size_t n = desc.areas.size() + 1;
		std::vector<std::vector<size_t>> bySource(n);
		for (size_t r = 0; r < desc.reachabilities.size(); r++) {
			const AasReachDesc &rd = desc.reachabilities[r];
			if (rd.from < 1 || size_t(rd.from) >= n)
				throw std::runtime_error("reachability from a missing area");
			bySource[size_t(rd.from)].push_back(r);
		}
		std::vector<int32_t> firstReach(n, 0), numReach(n, 0);
		if (!desc.reachabilities.empty()) {
			std::vector<uint8_t> &out = lumps[AASFILE_REACHABILITY];
			out.assign(44, 0);
			int count = 1;
			for (size_t a = 0; a < n; a++) {
				firstReach[a] = count;
				for (size_t r : bySource[a]) {
					const AasReachDesc &rd = desc.reachabilities[r];
					PutInt(out, rd.to);
					PutInt(out, rd.facenum);
					PutInt(out, rd.edgenum);
					PutVec(out, rd.start);
					PutVec(out, rd.end);
					PutInt(out, rd.traveltype);
					out.push_back(uint8_t(rd.traveltime));
					out.push_back(uint8_t(rd.traveltime >> 8));
					out.push_back(0);
					out.push_back(0);
					count++;
					numReach[a]++;
				}
			}
		}
		int numClusters = 0, numPortals = 0;
		for (const AasBoxDesc &b : desc.areas) {
			numClusters = std::max({numClusters, b.cluster, b.frontcluster, b.backcluster});
			numPortals += b.portal ? 1 : 0;
		}
		bool clustered = numClusters > 0;
		// cluster numbers: portal areas carry minus their portal number
		std::vector<int32_t> areaCluster(n, 0), clusterAreaNum(n, 0), portalOf(n, 0);
		std::vector<std::array<int32_t, 2>> portalClusterArea(size_t(numPortals) + 1, {0, 0});
		std::vector<size_t> portalArea(size_t(numPortals) + 1, 0);
		int p = 0;
		for (size_t a = 1; a < n; a++) {
			const AasBoxDesc &b = desc.areas[a - 1];
			if (b.portal) {
				portalOf[a] = ++p;
				portalArea[size_t(p)] = a;
				areaCluster[a] = -p;
			} else {
				areaCluster[a] = b.cluster;
			}
		}
		std::vector<uint8_t> &clusters = lumps[AASFILE_CLUSTERS], &portals = lumps[AASFILE_PORTALS],
			&portalIndex = lumps[AASFILE_PORTALINDEX];
		if (clustered) {
			for (int i = 0; i < 4; i++)
				PutInt(clusters, 0);
			int numPortalIndex = 0;
			for (int c = 1; c <= numClusters; c++) {
				// reachability areas first: own areas, then portals; then the rest
				int next = 0, reachAreas = 0, portalsHere = 0, firstPortal = numPortalIndex;
				for (int withReach = 1; withReach >= 0; withReach--) {
					for (size_t a = 1; a < n; a++)
						if (areaCluster[a] == c && (numReach[a] > 0) == (withReach == 1))
							clusterAreaNum[a] = next++;
					for (int q = 1; q <= numPortals; q++) {
						size_t a = portalArea[size_t(q)];
						const AasBoxDesc &b = desc.areas[a - 1];
						if ((numReach[a] > 0) != (withReach == 1))
							continue;
						for (int side = 0; side < 2; side++)
							if ((side ? b.backcluster : b.frontcluster) == c)
								portalClusterArea[size_t(q)][size_t(side)] = next++;
						if (b.frontcluster == c || b.backcluster == c) {
							PutInt(portalIndex, q);
							numPortalIndex++;
							portalsHere++;
						}
					}
					if (withReach == 1)
						reachAreas = next;
				}
				PutInt(clusters, next);
				PutInt(clusters, reachAreas);
				PutInt(clusters, portalsHere);
				PutInt(clusters, firstPortal);
			}
			for (int i = 0; i < 5; i++)
				PutInt(portals, 0);
			for (int q = 1; q <= numPortals; q++) {
				size_t a = portalArea[size_t(q)];
				const AasBoxDesc &b = desc.areas[a - 1];
				PutInt(portals, int32_t(a));
				PutInt(portals, b.frontcluster);
				PutInt(portals, b.backcluster);
				PutInt(portals, portalClusterArea[size_t(q)][0]);
				PutInt(portals, portalClusterArea[size_t(q)][1]);
			}
		}
		std::vector<uint8_t> &settings = lumps[AASFILE_AREASETTINGS];
		for (int i = 0; i < 7; i++)
			PutInt(settings, 0);
		for (size_t a = 1; a < n; a++) {
			const AasBoxDesc &b = desc.areas[a - 1];
			PutInt(settings, b.contents | (b.portal ? 0x8 : 0));
			PutInt(settings, b.areaflags);
			PutInt(settings, b.presencetype);
			PutInt(settings, clustered ? areaCluster[a] : 0);
			PutInt(settings, clustered && !b.portal ? clusterAreaNum[a] : 0);
			PutInt(settings, numReach[a]);
			PutInt(settings, numReach[a] ? firstReach[a] : 0);
		}
	}
};

// MD4 (RFC 1320) of a whole buffer.
void Md4(const uint8_t *data, size_t length, uint32_t state[4])
{
	auto rotl = [](uint32_t x, int s) { return (x << s) | (x >> (32 - s)); };
	state[0] = 0x67452301u;
	state[1] = 0xefcdab89u;
	state[2] = 0x98badcfeu;
	state[3] = 0x10325476u;
	std::vector<uint8_t> msg(data, data + length);
	msg.push_back(0x80);
	while (msg.size() % 64 != 56)
		msg.push_back(0);
	uint64_t bits = uint64_t(length) * 8;
	for (int i = 0; i < 8; i++)
		msg.push_back(uint8_t(bits >> (8 * i)));
	static const int r2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
	static const int r3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
	static const int s1[4] = {3, 7, 11, 19}, s2[4] = {3, 5, 9, 13}, s3[4] = {3, 9, 11, 15};
	for (size_t block = 0; block < msg.size(); block += 64) {
		uint32_t x[16];
		for (int i = 0; i < 16; i++)
			x[i] = GetLE32(msg, block + size_t(4 * i));
		uint32_t v[4] = {state[0], state[1], state[2], state[3]};
		for (int i = 0; i < 48; i++) {
			uint32_t &a = v[(64 - i) % 4];
			uint32_t b = v[(65 - i) % 4], c = v[(66 - i) % 4], d = v[(67 - i) % 4];
			if (i < 16)
				a = rotl(a + ((b & c) | (~b & d)) + x[i], s1[i % 4]);
			else if (i < 32)
				a = rotl(a + ((b & c) | (b & d) | (c & d)) + x[r2[i - 16]] + 0x5A827999u, s2[i % 4]);
			else
				a = rotl(a + (b ^ c ^ d) + x[r3[i - 32]] + 0x6ED9EBA1u, s3[i % 4]);
		}
		for (int i = 0; i < 4; i++)
			state[i] += v[i];
	}
}

} // namespace

int32_t MapChecksum(const std::vector<uint8_t> &bsp)
{
	uint32_t state[4];
	Md4(bsp.data(), bsp.size(), state);
	// the digest's four words read little-endian, XORed
	return int32_t(state[0] ^ state[1] ^ state[2] ^ state[3]);
}

std::vector<uint8_t> BuildAasFile(const AasFileDesc &desc)
{
	AasBuilder b(desc);
	std::vector<int> all;
	for (size_t a = 0; a < desc.areas.size(); a++)
		all.push_back(int(a));
	b.BoundingBoxes();
	for (int i = 0; i < 3; i++)
		PutInt(b.lumps[AASFILE_NODES], 0);
	const float lo[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF}, hi[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF};
	int32_t root = b.Tree(all, lo, hi);
	if (root <= 0)
		b.NewNode(b.Plane(0, 0));  // no areas: a root with solid on both sides
	b.Geometry();
	b.Routing();

	std::vector<uint8_t> file;
	PutInt(file, 0x53414145);
	PutInt(file, desc.version);
	PutInt(file, desc.checksum);
	uint32_t offset = 124;
	for (int lump = 0; lump < AASFILE_NUM_LUMPS; lump++) {
		PutLE32(file, offset);
		PutLE32(file, uint32_t(b.lumps[lump].size()));
		offset += uint32_t(b.lumps[lump].size());
	}
	if (desc.version == 5)
		AasScrambleHeader(file);
	for (auto &lump : b.lumps)
		file.insert(file.end(), lump.begin(), lump.end());
	return file;
}

void AasScrambleHeader(std::vector<uint8_t> &file)
{
	for (size_t i = 8; i < 124 && i < file.size(); i++)
		file[i] ^= uint8_t((i - 8) * 119);
}

void AasLumpRange(const std::vector<uint8_t> &file, int lump, int *offset, int *length)
{
	std::vector<uint8_t> header(file.begin(), file.begin() + 124);
	if (GetLE32(header, 4) == 5)
		AasScrambleHeader(header);
	*offset = int32_t(GetLE32(header, 12 + 8 * size_t(lump)));
	*length = int32_t(GetLE32(header, 16 + 8 * size_t(lump)));
}

void AasSetHeaderWord(std::vector<uint8_t> &file, int at, int32_t value)
{
	bool scrambled = GetLE32(file, 4) == 5 && at >= 8;
	if (scrambled)
		AasScrambleHeader(file);
	for (int i = 0; i < 4; i++)
		file[size_t(at + i)] = uint8_t(uint32_t(value) >> (8 * i));
	if (scrambled)
		AasScrambleHeader(file);
}

bool ParseAasDesc(const std::string &text, AasFileDesc *desc, std::string *error)
{
	return ParseDescription(text, error, [&](DescLine &l) -> std::string {
		if (l.word == "version") {
			if (!(l.rest >> desc->version) || (desc->version != 4 && desc->version != 5))
				return "version is 4 or 5";
		} else if (l.word == "checksum") {
			if (!(l.rest >> desc->checksum))
				return "checksum needs a number";
		} else if (l.word == "map") {
			std::string path;
			std::ifstream bsp;
			if (l.rest >> path)
				bsp.open(path, std::ios::binary);
			if (!bsp)
				return "can't read the map " + path;
			std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(bsp)), std::istreambuf_iterator<char>());
			desc->checksum = MapChecksum(bytes);
		} else if (l.word == "area" || l.word == "portal") {
			AasBoxDesc b;
			if (!l.Floats(b.mins, 3) || !l.Floats(b.maxs, 3))
				return l.word + " needs two corners";
			if (l.word == "portal") {
				b.portal = true;
				if (!(l.rest >> b.frontcluster >> b.backcluster) || b.frontcluster < 1 || b.backcluster < 1)
					return "portal needs its front and back cluster (1 and up)";
			}
			std::string key;
			while (l.rest >> key) {
				int32_t *field = key == "contents" ? &b.contents : key == "flags" ? &b.areaflags
					: key == "presence" ? &b.presencetype : key == "cluster" ? &b.cluster : nullptr;
				if (!field || !(l.rest >> *field))
					return "unknown or incomplete " + key;
			}
			desc->areas.push_back(b);
		} else if (l.word == "reach") {
			AasReachDesc r;
			if (!(l.rest >> r.from >> r.to >> r.traveltype >> r.traveltime))
				return "reach needs FROM TO TYPE TIME";
			auto centre = [&](int a, float *out) {
				if (a < 1 || size_t(a) > desc->areas.size())
					return false;
				for (int i = 0; i < 3; i++)
					out[i] = (desc->areas[size_t(a) - 1].mins[i] + desc->areas[size_t(a) - 1].maxs[i]) * 0.5f;
				return true;
			};
			if (!centre(r.from, r.start) || !centre(r.to, r.end))
				return "reach between areas described before it";
			desc->reachabilities.push_back(r);
		} else {
			return "unknown item " + l.word;
		}
		return "";
	});
}

} // namespace kvjw_tools
