// Map builder: writes version-46 map files from a description in code.
//
// The node tree is made of axial planes only. Regions split first (each
// split must leave every region wholly on one side), then leafs with many
// brushes split at the median brush face. Node children always come after
// their node, in the order front then back.
#include "tools/tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace kvjw_tools {

namespace {

// Turns a map description into the bytes of a map file with 17 lumps. The MapAdd functions and
// ParseMapDesc fill a MapDesc; BuildMap groups its brushes and surfaces by model, numbers the
// brush planes, lets Builder cut the world box into nodes and leafs, and then packs the lumps
// behind a header. Grouping changes the numbering, so the tree works in description indices and
// Leaf translates them through tables that BuildMap must fill first. Brush sides and nodes draw
// planes from one shared list, so that list can be written only when the tree is finished.
struct Box {
	float mins[3];
	float maxs[3];
};

// A child of zero or more is a node number; a negative one stands for leaf -1 - child, so -1 is
// leaf 0 and -3 is leaf 2.
struct FileNode {
	int plane;
	int children[2];
	int mins[3], maxs[3];
};

// firstSurface and firstBrush are positions in leafSurfaces and leafBrushes, which in turn hold
// the file indices of the surfaces and brushes.
struct FileLeaf {
	int cluster, area;
	int mins[3], maxs[3];
	int firstSurface, numSurfaces;
	int firstBrush, numBrushes;
};

// State of one build. It refers to the description without copying it, so the description has to
// outlive the builder.
struct Builder {
	const MapDesc &desc;
	std::vector<std::array<float, 4>> planes;
	std::map<std::tuple<float, float, float, float>, int> planeIndex;
	std::vector<FileNode> nodes;
	std::vector<FileLeaf> leafs;
	std::vector<int32_t> leafBrushes, leafSurfaces;
	std::vector<int> brushOrder, surfaceOrder;  // file index -> description index
	std::vector<int> brushFileIndex, surfaceFileIndex;  // description index -> file index
	// Indexed by description index, and filled by BuildMap before the tree is built, since Build
	// reads it to sort surfaces to each side.
	std::vector<Box> surfaceBounds;

	explicit Builder(const MapDesc &d) : desc(d) {}

	// Returns the number of an equal plane if there is one, else appends it. The match is exact,
	// and facing matters: (1, 0, 0, 8) and (-1, 0, 0, -8) are the same surface in space but get
	// two numbers.
	int Plane(float nx, float ny, float nz, float dist)
	{
		auto key = std::make_tuple(nx, ny, nz, dist);
		auto it = planeIndex.find(key);
		if (it != planeIndex.end())
			return it->second;
		int n = int(planes.size());
		planes.push_back({nx, ny, nz, dist});
		planeIndex[key] = n;
		return n;
	}

	// Boxes that only share a face count as touching, so a brush flush with a split is listed on
	// both sides of it.
	static bool Touches(const float amins[3], const float amaxs[3], const Box &b)
	{
		for (int i = 0; i < 3; i++)
			if (amins[i] > b.maxs[i] || amaxs[i] < b.mins[i])
				return false;
		return true;
	}

	// Appends a leaf with its own stretch of the brush and surface lists and returns its child
	// code. Cluster and area come from the first region; with no regions described every leaf gets
	// 0, and where regions exist a leaf outside them gets -1.
	int Leaf(const Box &box, const std::vector<int> &regions, const std::vector<int> &brushes,
		const std::vector<int> &surfaces)
	{
		FileLeaf leaf{};
		leaf.cluster = 0;
		leaf.area = 0;
		if (!desc.regions.empty()) {
			if (regions.empty()) {
				leaf.cluster = -1;
				leaf.area = -1;
			} else {
				leaf.cluster = desc.regions[size_t(regions[0])].cluster;
				leaf.area = desc.regions[size_t(regions[0])].area;
			}
		}
		// Rounded outward so that the integer bounds still enclose the box: -0.5 to 10.2 becomes
		// -1 to 11.
		for (int i = 0; i < 3; i++) {
			leaf.mins[i] = int(std::floor(box.mins[i]));
			leaf.maxs[i] = int(std::ceil(box.maxs[i]));
		}
		leaf.firstBrush = int(leafBrushes.size());
		for (int b : brushes)
			leafBrushes.push_back(brushFileIndex[size_t(b)]);
		leaf.numBrushes = int(brushes.size());
		leaf.firstSurface = int(leafSurfaces.size());
		for (int s : surfaces)
			leafSurfaces.push_back(surfaceFileIndex[size_t(s)]);
		leaf.numSurfaces = int(surfaces.size());
		leafs.push_back(leaf);
		return -int(leafs.size());  // -1 - leaf number
	}

	// Tries the region faces as planes, x axis first, and takes the first one that cuts through no
	// region. Returns false if there is none, which Build treats as an error.
	bool RegionSplit(const Box &box, const std::vector<int> &regions, int *axisOut, float *distOut)
	{
		for (int axis = 0; axis < 3; axis++) {
			for (int r : regions) {
				for (int end = 0; end < 2; end++) {
					const MapRegionDesc &rd = desc.regions[size_t(r)];
					float c = end ? rd.maxs[axis] : rd.mins[axis];
					// A plane on the box's own face would leave one child as big as its parent,
					// and the recursion would get no further.
					if (c <= box.mins[axis] || c >= box.maxs[axis])
						continue;
					bool clean = true;
					for (int o : regions) {
						const MapRegionDesc &od = desc.regions[size_t(o)];
						// Touching the plane is allowed: regions 0 to 64 and 64 to 128 are parted
						// at 64.
						if (!(od.maxs[axis] <= c || od.mins[axis] >= c)) {
							clean = false;
							break;
						}
					}
					if (clean) {
						*axisOut = axis;
						*distOut = c;
						return true;
					}
				}
			}
		}
		return false;
	}

	// Looks along the longest side of the box first and turns to a shorter one only when no brush
	// face lies strictly inside. False means that no axis has such a face, and Build then makes a
	// leaf however many brushes there are.
	bool BrushSplit(const Box &box, const std::vector<int> &brushes, int *axisOut, float *distOut)
	{
		int order[3] = {0, 1, 2};
		std::sort(order, order + 3, [&](int a, int b) {
			return box.maxs[a] - box.mins[a] > box.maxs[b] - box.mins[b];
		});
		for (int axis : order) {
			std::vector<float> coords;
			for (int b : brushes) {
				const MapBrushDesc &bd = desc.brushes[size_t(b)];
				for (float c : {bd.mins[axis], bd.maxs[axis]})
					if (c > box.mins[axis] && c < box.maxs[axis])
						coords.push_back(c);
			}
			if (coords.empty())
				continue;
			// Equal coordinates stay in the list and so pull the median towards planes that many
			// brushes share. Of 0, 16, 32 and 48 the one at index 2, 32, is taken.
			std::sort(coords.begin(), coords.end());
			*axisOut = axis;
			*distOut = coords[coords.size() / 2];
			return true;
		}
		return false;
	}

	// Returns a node number or a leaf's child code. Regions are split apart whatever the depth, as
	// a leaf can carry only one cluster; maxDepth limits the brush splits alone, which might
	// otherwise go on cutting brushes that overlap.
	int Build(const Box &box, const std::vector<int> &regions, const std::vector<int> &brushes,
		const std::vector<int> &surfaces, int depth)
	{
		int axis = 0;
		float dist = 0;
		bool split = false;
		if (regions.size() > 1) {
			if (!RegionSplit(box, regions, &axis, &dist))
				throw std::runtime_error("map regions do not split along axial planes");
			split = true;
		} else if (int(brushes.size()) > desc.maxLeafBrushes && depth < desc.maxDepth) {
			split = BrushSplit(box, brushes, &axis, &dist);
		}
		if (!split)
			return Leaf(box, regions, brushes, surfaces);

		// The node takes its place before its children are built, so the root is node 0 and a
		// parent's number is always below those of its child nodes.
		int n = int(nodes.size());
		nodes.push_back({});
		float normal[3] = {0, 0, 0};
		normal[axis] = 1;
		nodes[size_t(n)].plane = Plane(normal[0], normal[1], normal[2], dist);
		for (int i = 0; i < 3; i++) {
			nodes[size_t(n)].mins[i] = int(std::floor(box.mins[i]));
			nodes[size_t(n)].maxs[i] = int(std::ceil(box.maxs[i]));
		}

		for (int side = 0; side < 2; side++) {
			Box child = box;
			// The normal points up the axis, so side 0, the front, is the half with the larger
			// coordinates.
			if (side == 0)
				child.mins[axis] = dist;
			else
				child.maxs[axis] = dist;
			std::vector<int> r, b, s;
			for (int x : regions) {
				const MapRegionDesc &rd = desc.regions[size_t(x)];
				// Regions need a real overlap, so one that ends on the plane goes to one side
				// only. Brushes and surfaces that touch the plane go to both.
				bool overlaps = true;
				for (int i = 0; i < 3; i++)
					if (rd.mins[i] >= child.maxs[i] || rd.maxs[i] <= child.mins[i])
						overlaps = false;
				if (overlaps)
					r.push_back(x);
			}
			for (int x : brushes) {
				const MapBrushDesc &bd = desc.brushes[size_t(x)];
				if (side == 0 ? bd.maxs[axis] >= dist : bd.mins[axis] <= dist)
					b.push_back(x);
			}
			for (int x : surfaces) {
				const Box &sb = surfaceBounds[size_t(x)];
				if (side == 0 ? sb.maxs[axis] >= dist : sb.mins[axis] <= dist)
					s.push_back(x);
			}
			// Build can grow nodes and move its elements, so the result is held in c and the node
			// is looked up by index afterwards; a reference kept across the call could dangle.
			int c = Build(child, r, b, s, depth + 1);
			nodes[size_t(n)].children[side] = c;
		}
		return n;
	}
};

void PutFloat(std::vector<uint8_t> &out, float f)
{
	uint32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	PutLE32(out, bits);
}

void PutInt(std::vector<uint8_t> &out, int32_t v)
{
	PutLE32(out, uint32_t(v));
}

// The field is always 64 bytes. A longer name is cut to 63 characters, so that a closing zero
// remains.
void PutName(std::vector<uint8_t> &out, const std::string &name)
{
	char buf[64] = {};
	strncpy(buf, name.c_str(), sizeof(buf) - 1);
	out.insert(out.end(), buf, buf + 64);
}

} // namespace

// Returns the number that brushes and surfaces use for this shader. Once one is added, BuildMap no
// longer supplies its default shader.
int MapAddShader(MapDesc &map, const std::string &name, int32_t surfaceFlags, int32_t contents)
{
	map.shaders.push_back({name, surfaceFlags, contents});
	return int(map.shaders.size()) - 1;
}

int MapAddBox(MapDesc &map, const float mins[3], const float maxs[3], int shader, int model)
{
	MapBrushDesc b;
	for (int i = 0; i < 3; i++) {
		b.mins[i] = mins[i];
		b.maxs[i] = maxs[i];
	}
	b.shader = shader;
	b.model = model;
	map.brushes.push_back(b);
	return int(map.brushes.size()) - 1;
}

// The points must number width times height, because the size is stored as given while the vertex
// count comes from the points.
int MapAddPatch(MapDesc &map, int width, int height, const std::vector<std::array<float, 3>> &points, int shader,
	int model)
{
	MapSurfaceDesc s;
	s.type = 2;
	s.shader = shader;
	s.model = model;
	s.patchWidth = width;
	s.patchHeight = height;
	for (const auto &p : points) {
		MapVertexDesc v;
		for (int i = 0; i < 3; i++)
			v.xyz[i] = p[i];
		s.verts.push_back(v);
	}
	map.surfaces.push_back(s);
	return int(map.surfaces.size()) - 1;
}

int MapAddTriangle(MapDesc &map, float size, int shader)
{
	MapSurfaceDesc s;
	s.type = 3;
	s.shader = shader;
	s.verts.resize(3);
	s.verts[1].xyz[0] = size;
	s.verts[2].xyz[1] = size;
	s.indexes = {0, 1, 2};
	map.surfaces.push_back(s);
	return int(map.surfaces.size()) - 1;
}

int MapAddFlare(MapDesc &map, float z, int shader)
{
	MapSurfaceDesc s;
	s.type = 4;
	s.shader = shader;
	s.lightmapOrigin[2] = z;
	s.lightmapVecs[0][0] = 1;
	map.surfaces.push_back(s);
	return int(map.surfaces.size()) - 1;
}

// The six faces of an axial brush as planar quads, outward normals, corners
// counter-clockwise about the outward normal; the triangles run clockwise
// seen from outside, which is how the renderer knows a face's front.
static void AddBrushFaces(MapDesc &map, const MapBrushDesc &bd)
{
	for (int axis = 0; axis < 3; axis++) {
		for (int side = 0; side < 2; side++) {
			// Taken in cyclic order, u cross v points up the axis; swapping them for the low side
			// turns it round. For axis 2, u is x and v is y, whose cross product is +z.
			int u = (axis + 1) % 3, v = (axis + 2) % 3;
			if (side == 0)
				std::swap(u, v);
			MapSurfaceDesc s;
			s.type = 1;
			// Faces count -x, +x, -y, +y, -z, +z, so +y is 1 * 2 + 1 = 3. A negative entry in
			// faceShaders means the brush's own shader.
			int face = axis * 2 + side;
			s.shader = bd.faceShaders[face] >= 0 ? bd.faceShaders[face] : bd.shader;
			s.model = bd.model;
			s.lightmap = map.brushFaceLightmap;
			float c = side ? bd.maxs[axis] : bd.mins[axis];
			const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
			for (const auto &corner : corners) {
				MapVertexDesc vert;
				vert.xyz[axis] = c;
				vert.xyz[u] = corner[0] ? bd.maxs[u] : bd.mins[u];
				vert.xyz[v] = corner[1] ? bd.maxs[v] : bd.mins[v];
				// Texture coordinates come from the position in the world, one unit per 64, so the
				// pattern runs on across adjoining faces that point the same way.
				vert.st[0] = vert.xyz[u] / 64;
				vert.st[1] = vert.xyz[v] / 64;
				for (int i = 0; i < 3; i++)
					vert.normal[i] = i == axis ? (side ? 1.0f : -1.0f) : 0.0f;
				s.verts.push_back(vert);
			}
			s.indexes = {0, 2, 1, 0, 3, 2};
			for (int i = 0; i < 3; i++) {
				s.lightmapOrigin[i] = s.verts[0].xyz[i];
				s.lightmapVecs[2][i] = s.verts[0].normal[i];
			}
			map.surfaces.push_back(s);
		}
	}
}

// Returns the index of the first of six new surfaces; face f of the brush is then surface first +
// f, in the order that faceShaders uses.
int MapAddBrushFaces(MapDesc &map, int brush)
{
	int first = int(map.surfaces.size());
	MapBrushDesc bd = map.brushes[size_t(brush)];
	AddBrushFaces(map, bd);
	return first;
}

std::vector<uint8_t> BuildMap(const MapDesc &descIn)
{
	MapDesc withFaces;
	// The faces go into a copy, which leaves the caller's description as it was. The flag must be
	// cleared there, or the nested call would add faces again without end. Brushes with extra
	// sides are passed over, because the six box faces would not follow their shape.
	if (descIn.brushFaces) {
		withFaces = descIn;
		withFaces.brushFaces = false;
		for (const auto &bd : descIn.brushes)
			if (bd.extraSides.empty())
				AddBrushFaces(withFaces, bd);
		return BuildMap(withFaces);
	}
	const MapDesc &desc = descIn;
	Builder b(desc);
	// Has to live as long as shaders, which may refer to the list inside it.
	MapDesc defaults;
	const std::vector<MapShaderDesc> &shaders = desc.shaders.empty() ?
		(defaults.shaders = {MapShaderDesc{"textures/base/solid", 0, 1}}) : desc.shaders;

	// models, and brushes and surfaces grouped by model
	int numModels = 1;
	// Model 0 is the world and exists even in an empty map. The highest number sets the count, so
	// models 0 and 3 give four records, two of them empty.
	for (const auto &bd : desc.brushes)
		numModels = std::max(numModels, bd.model + 1);
	for (const auto &sd : desc.surfaces)
		numModels = std::max(numModels, sd.model + 1);
	b.brushFileIndex.assign(desc.brushes.size(), 0);
	b.surfaceFileIndex.assign(desc.surfaces.size(), 0);
	std::vector<int> firstBrush(static_cast<size_t>(numModels)), numBrushes(static_cast<size_t>(numModels));
	std::vector<int> firstSurface(static_cast<size_t>(numModels)), numSurfaces(static_cast<size_t>(numModels));
	// A model record holds only a first index and a count, so its brushes and surfaces must lie
	// together. Brushes with models 0, 1, 0 get file indices 0, 2, 1.
	for (int m = 0; m < numModels; m++) {
		firstBrush[size_t(m)] = int(b.brushOrder.size());
		for (size_t i = 0; i < desc.brushes.size(); i++)
			if (desc.brushes[i].model == m) {
				b.brushFileIndex[i] = int(b.brushOrder.size());
				b.brushOrder.push_back(int(i));
			}
		numBrushes[size_t(m)] = int(b.brushOrder.size()) - firstBrush[size_t(m)];
		firstSurface[size_t(m)] = int(b.surfaceOrder.size());
		for (size_t i = 0; i < desc.surfaces.size(); i++)
			if (desc.surfaces[i].model == m) {
				b.surfaceFileIndex[i] = int(b.surfaceOrder.size());
				b.surfaceOrder.push_back(int(i));
			}
		numSurfaces[size_t(m)] = int(b.surfaceOrder.size()) - firstSurface[size_t(m)];
	}

	for (const auto &sd : desc.surfaces) {
		// Starts inside out so that the first vertex sets both ends. A surface without vertices,
		// unless it is a flare, stays so and falls into no leaf.
		Box sb = {{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
		for (const auto &v : sd.verts)
			for (int i = 0; i < 3; i++) {
				sb.mins[i] = std::min(sb.mins[i], v.xyz[i]);
				sb.maxs[i] = std::max(sb.maxs[i], v.xyz[i]);
			}
		// a flare has no vertexes: it lies in the leaf of its origin
		if (sd.type == 4)
			for (int i = 0; i < 3; i++)
				sb.mins[i] = sb.maxs[i] = sd.lightmapOrigin[i];
		b.surfaceBounds.push_back(sb);
	}

	// bounds of each model
	std::vector<Box> modelBounds(size_t(numModels), Box{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}});
	for (const auto &bd : desc.brushes)
		for (int i = 0; i < 3; i++) {
			modelBounds[size_t(bd.model)].mins[i] = std::min(modelBounds[size_t(bd.model)].mins[i], bd.mins[i]);
			modelBounds[size_t(bd.model)].maxs[i] = std::max(modelBounds[size_t(bd.model)].maxs[i], bd.maxs[i]);
		}
	for (size_t s = 0; s < desc.surfaces.size(); s++)
		for (int i = 0; i < 3; i++) {
			Box &mb = modelBounds[size_t(desc.surfaces[s].model)];
			mb.mins[i] = std::min(mb.mins[i], b.surfaceBounds[s].mins[i]);
			mb.maxs[i] = std::max(mb.maxs[i], b.surfaceBounds[s].maxs[i]);
		}
	// A model without brushes or surfaces is still inside out here and gets a zero box.
	for (auto &mb : modelBounds)
		if (mb.mins[0] > mb.maxs[0])
			mb = Box{{0, 0, 0}, {0, 0, 0}};

	Box world;
	// Only the x range decides whether the description gives a world box; otherwise it is the
	// contents of model 0 with a margin of 64 on each side.
	if (desc.worldMins[0] <= desc.worldMaxs[0]) {
		memcpy(world.mins, desc.worldMins, sizeof(world.mins));
		memcpy(world.maxs, desc.worldMaxs, sizeof(world.maxs));
	} else {
		world = modelBounds[0];
		for (int i = 0; i < 3; i++) {
			world.mins[i] -= 64;
			world.maxs[i] += 64;
		}
	}
	// The world's model record takes the same box as the tree, and the light grid below is laid
	// out over it.
	modelBounds[0] = world;

	// brush sides come first so that their planes are numbered in brush order
	std::vector<std::array<int, 2>> sides;
	std::vector<std::array<int, 3>> brushRecords;
	// Here fi is a description index; walking brushOrder puts the records in file order, matching
	// the model ranges and the leaf lists.
	for (int fi : b.brushOrder) {
		const MapBrushDesc &bd = desc.brushes[size_t(fi)];
		int sideShader = bd.sideShader >= 0 ? bd.sideShader : bd.shader;
		int first = int(sides.size());
		for (int axis = 0; axis < 3; axis++) {
			float n[3] = {0, 0, 0};
			n[axis] = -1;
			// A plane holds the points where normal times position equals the distance, with the
			// normal outward. The low side therefore negates its coordinate: a brush from x = -16
			// gets normal -1 and distance 16.
			sides.push_back({b.Plane(n[0], n[1], n[2], -bd.mins[axis]), sideShader});
			n[axis] = 1;
			sides.push_back({b.Plane(n[0], n[1], n[2], bd.maxs[axis]), sideShader});
		}
		for (const auto &p : bd.extraSides)
			sides.push_back({b.Plane(p.normal[0], p.normal[1], p.normal[2], p.dist), sideShader});
		brushRecords.push_back({first, int(sides.size()) - first, bd.shader});
	}

	// the tree over the world's brushes and surfaces
	std::vector<int> regions, worldBrushes, worldSurfaces;
	for (size_t i = 0; i < desc.regions.size(); i++)
		regions.push_back(int(i));
	for (size_t i = 0; i < desc.brushes.size(); i++)
		if (desc.brushes[i].model == 0)
			worldBrushes.push_back(int(i));
	for (size_t i = 0; i < desc.surfaces.size(); i++)
		if (desc.surfaces[i].model == 0)
			worldSurfaces.push_back(int(i));
	int root = b.Build(world, regions, worldBrushes, worldSurfaces, 0);
	if (root < 0) {
		// a tree needs a node: split the world box in two equal leafs
		b.nodes.clear();
		// The single leaf from Build is dropped with its lists, but the planes stay, since the
		// brush sides already refer to them by number.
		b.leafs.clear();
		b.leafBrushes.clear();
		b.leafSurfaces.clear();
		b.nodes.push_back({});
		float mid = (world.mins[0] + world.maxs[0]) * 0.5f;
		b.nodes[0].plane = b.Plane(1, 0, 0, mid);
		for (int i = 0; i < 3; i++) {
			b.nodes[0].mins[i] = int(std::floor(world.mins[i]));
			b.nodes[0].maxs[i] = int(std::ceil(world.maxs[i]));
		}
		for (int side = 0; side < 2; side++) {
			Box child = world;
			(side == 0 ? child.mins[0] : child.maxs[0]) = mid;
			std::vector<int> bs, ss;
			for (int x : worldBrushes)
				if (Builder::Touches(desc.brushes[size_t(x)].mins, desc.brushes[size_t(x)].maxs, child))
					bs.push_back(x);
			for (int x : worldSurfaces)
				if (Builder::Touches(b.surfaceBounds[size_t(x)].mins, b.surfaceBounds[size_t(x)].maxs, child))
					ss.push_back(x);
			// At most one region can be left here, as two or more would have made Build split or
			// throw, so both halves get the same cluster and area.
			b.nodes[0].children[side] = b.Leaf(child, regions, bs, ss);
		}
	}

	// vertices, indexes and surfaces in file order
	std::vector<uint8_t> vertLump, indexLump, surfLump;
	int numVerts = 0, numIndexes = 0;
	for (int fi : b.surfaceOrder) {
		const MapSurfaceDesc &sd = desc.surfaces[size_t(fi)];
		PutInt(surfLump, sd.shader);
		PutInt(surfLump, sd.fog);
		PutInt(surfLump, sd.type);
		PutInt(surfLump, numVerts);
		PutInt(surfLump, int(sd.verts.size()));
		PutInt(surfLump, numIndexes);
		PutInt(surfLump, int(sd.indexes.size()));
		PutInt(surfLump, sd.lightmap);
		for (int i = 0; i < 4; i++)
			PutInt(surfLump, 0);  // lightmap x, y, width, height
		for (int i = 0; i < 3; i++)
			PutFloat(surfLump, sd.lightmapOrigin[i]);
		for (int v = 0; v < 3; v++)
			for (int i = 0; i < 3; i++)
				PutFloat(surfLump, sd.lightmapVecs[v][i]);
		PutInt(surfLump, sd.patchWidth);
		PutInt(surfLump, sd.patchHeight);
		for (const auto &v : sd.verts) {
			for (float f : v.xyz)
				PutFloat(vertLump, f);
			for (float f : v.st)
				PutFloat(vertLump, f);
			for (float f : v.lightmap)
				PutFloat(vertLump, f);
			for (float f : v.normal)
				PutFloat(vertLump, f);
			vertLump.insert(vertLump.end(), v.color, v.color + 4);
		}
		// Indexes count from the surface's own first vertex, so they are written unchanged; the
		// running totals give each surface its start in the two lumps.
		for (int32_t ix : sd.indexes)
			PutInt(indexLump, ix);
		numVerts += int(sd.verts.size());
		numIndexes += int(sd.indexes.size());
	}

	std::vector<uint8_t> lumps[17];
	// 0 entities, zero-terminated
	std::string ents = desc.entities;
	if (ents.empty()) {
		ents = "{\n\"classname\" \"worldspawn\"\n";
		if (desc.gridSize[0] != 64 || desc.gridSize[1] != 64 || desc.gridSize[2] != 128) {
			char line[128];
			snprintf(line, sizeof(line), "\"gridsize\" \"%g %g %g\"\n", double(desc.gridSize[0]),
				double(desc.gridSize[1]), double(desc.gridSize[2]));
			ents += line;
		}
		ents += "}\n";
		// Each further model gets an entity that refers to it as "*1", "*2" and so on, but only
		// when the description brings no entity text.
		for (int m = 1; m < numModels; m++)
			ents += "{\n\"classname\" \"func_door\"\n\"model\" \"*" + std::to_string(m) + "\"\n}\n";
	}
	lumps[0].assign(ents.begin(), ents.end());
	lumps[0].push_back(0);
	// 1 shaders
	for (const auto &s : shaders) {
		PutName(lumps[1], s.name);
		PutInt(lumps[1], s.surfaceFlags);
		PutInt(lumps[1], s.contents);
	}
	// 2 planes
	for (const auto &p : b.planes)
		for (float f : p)
			PutFloat(lumps[2], f);
	// 3 nodes
	for (const auto &n : b.nodes) {
		PutInt(lumps[3], n.plane);
		PutInt(lumps[3], n.children[0]);
		PutInt(lumps[3], n.children[1]);
		for (int v : n.mins)
			PutInt(lumps[3], v);
		for (int v : n.maxs)
			PutInt(lumps[3], v);
	}
	// 4 leafs
	int numClusters = 0;
	for (const auto &l : b.leafs) {
		// A cluster of -1 adds nothing. The total sets both the number and the length of the
		// visibility rows.
		numClusters = std::max(numClusters, l.cluster + 1);
		PutInt(lumps[4], l.cluster);
		PutInt(lumps[4], l.area);
		for (int v : l.mins)
			PutInt(lumps[4], v);
		for (int v : l.maxs)
			PutInt(lumps[4], v);
		PutInt(lumps[4], l.firstSurface);
		PutInt(lumps[4], l.numSurfaces);
		PutInt(lumps[4], l.firstBrush);
		PutInt(lumps[4], l.numBrushes);
	}
	// 5 leaf surfaces, 6 leaf brushes
	for (int32_t v : b.leafSurfaces)
		PutInt(lumps[5], v);
	for (int32_t v : b.leafBrushes)
		PutInt(lumps[6], v);
	// 7 models
	for (int m = 0; m < numModels; m++) {
		for (float f : modelBounds[size_t(m)].mins)
			PutFloat(lumps[7], f);
		for (float f : modelBounds[size_t(m)].maxs)
			PutFloat(lumps[7], f);
		PutInt(lumps[7], firstSurface[size_t(m)]);
		PutInt(lumps[7], numSurfaces[size_t(m)]);
		PutInt(lumps[7], firstBrush[size_t(m)]);
		PutInt(lumps[7], numBrushes[size_t(m)]);
	}
	// 8 brushes, 9 brush sides
	for (const auto &br : brushRecords)
		for (int v : br)
			PutInt(lumps[8], v);
	for (const auto &s : sides)
		for (int v : s)
			PutInt(lumps[9], v);
	// 10 vertices, 11 indexes, 13 surfaces
	lumps[10] = vertLump;
	lumps[11] = indexLump;
	lumps[13] = surfLump;
	// 12 fogs
	for (const auto &f : desc.fogs) {
		PutName(lumps[12], f.shader);
		// Fogs name brushes by description index, so the number is translated to file order; one
		// outside the list, such as -1, is written as it stands.
		PutInt(lumps[12], f.brush >= 0 && size_t(f.brush) < desc.brushes.size() ? b.brushFileIndex[size_t(f.brush)] : f.brush);
		PutInt(lumps[12], f.visibleSide);
	}
	// 14 lightmaps: mid grey
	lumps[14].assign(size_t(desc.lightmaps) * 128 * 128 * 3, 128);
	// Given pixels replace the grey from the start; a short list leaves the rest grey, and a
	// surplus is ignored.
	for (size_t i = 0; i < lumps[14].size() && i < desc.lightmapPixels.size(); i++)
		lumps[14][i] = desc.lightmapPixels[i];
	// 15 light grid over the world model's bounds
	if (desc.lightGrid) {
		int bounds[3];
		for (int i = 0; i < 3; i++) {
			float size = desc.gridSize[i];
			// Grid points lie on multiples of the spacing within the world box. With spacing 64
			// and a range of -100 to 200 they run from -64 to 192, which makes 256 / 64 + 1 = 5.
			float origin = size * std::ceil(modelBounds[0].mins[i] / size);
			float top = size * std::floor(modelBounds[0].maxs[i] / size);
			bounds[i] = int((top - origin) / size + 1);
		}
		// A box can lie between two multiples: 10 to 50 at spacing 64 gives origin 64, top 0 and a
		// count of 0, and the lump stays empty.
		size_t points = bounds[0] > 0 && bounds[1] > 0 && bounds[2] > 0 ? size_t(bounds[0]) * bounds[1] * bounds[2] : 0;
		for (size_t i = 0; i < points; i++) {
			uint8_t point[8] = {64, 64, 64, 128, 128, 128, 0, 0};
			for (size_t k = 0; k < 8 && i * 8 + k < desc.lightGridPoints.size(); k++)
				point[k] = desc.lightGridPoints[i * 8 + k];
			lumps[15].insert(lumps[15].end(), point, point + 8);
		}
	}
	// 16 visibility
	if (desc.visibility) {
		// One bit per cluster, rounded up to whole bytes: 9 clusters take 2.
		int rowBytes = (numClusters + 7) >> 3;
		PutInt(lumps[16], numClusters);
		PutInt(lumps[16], rowBytes);
		for (int c = 0; c < numClusters; c++) {
			std::vector<uint8_t> row(size_t(rowBytes), 0xff);
			// Without any rows all bits are set. Once one row is given, clusters without their own
			// get zeros, and short rows are filled up with zeros.
			if (!desc.visRows.empty()) {
				std::fill(row.begin(), row.end(), 0);
				if (size_t(c) < desc.visRows.size())
					for (size_t i = 0; i < row.size() && i < desc.visRows[size_t(c)].size(); i++)
						row[i] = desc.visRows[size_t(c)][i];
			}
			lumps[16].insert(lumps[16].end(), row.begin(), row.end());
		}
	}

	std::vector<uint8_t> file;
	for (char c : {'K', 'V', 'J', 'M'})
		file.push_back(uint8_t(c));
	PutInt(file, 46);
	// Room for the header and 17 pairs of offset and length, 8 + 136 = 144 bytes, filled in as the
	// lumps are placed.
	file.resize(8 + 17 * 8);
	for (int i = 0; i < 17; i++) {
		while (file.size() % 4)
			file.push_back(0);
		uint32_t ofs = uint32_t(file.size());
		// Taken anew for each lump and used before the insert, because appending can move the
		// file's storage. The stored length leaves out the padding before the next lump.
		uint8_t *hdr = file.data() + 8 + i * 8;
		for (int k = 0; k < 4; k++) {
			hdr[k] = uint8_t(ofs >> (8 * k));
			hdr[4 + k] = uint8_t(uint32_t(lumps[i].size()) >> (8 * k));
		}
		file.insert(file.end(), lumps[i].begin(), lumps[i].end());
	}
	return file;
}

// Each line changes map as it is handled, with no undo on an error. Lines for a side or a face
// shader alter the latest brush, so they must follow it.
bool ParseMapDesc(const std::string &text, MapDesc *map, std::string *error)
{
	return ParseDescription(text, error, [&](DescLine &l) -> std::string {
		if (l.word == "shader") {
			MapShaderDesc s;
			if (!(l.rest >> s.name >> s.surfaceFlags >> s.contents))
				return "shader needs a name, surface flags and contents";
			map->shaders.push_back(s);
		} else if (l.word == "brush") {
			MapBrushDesc b;
			if (!l.Floats(b.mins, 3) || !l.Floats(b.maxs, 3) || !(l.rest >> b.shader))
				return "brush needs two corners and a shader";
			// The model is optional: if the line ends after the shader, b.model keeps its default.
			l.rest >> b.model;
			if (b.model < 0 || b.shader < 0)
				return "bad shader or model number";
			map->brushes.push_back(b);
		} else if (l.word == "side") {
			MapPlaneDesc p;
			if (map->brushes.empty() || !l.Floats(p.normal, 3) || !(l.rest >> p.dist))
				return "side needs a brush before it, a normal and a distance";
			map->brushes.back().extraSides.push_back(p);
		} else if (l.word == "faceshader") {
			int face, shader;
			if (map->brushes.empty() || !(l.rest >> face >> shader) || face < 0 || face > 5 || shader < 0)
				return "faceshader needs a brush before it, a face 0..5 and a shader";
			map->brushes.back().faceShaders[face] = shader;
		} else if (l.word == "region") {
			MapRegionDesc r;
			if (!l.Floats(r.mins, 3) || !l.Floats(r.maxs, 3) || !(l.rest >> r.cluster >> r.area))
				return "region needs two corners, a cluster and an area";
			map->regions.push_back(r);
		} else if (l.word == "world") {
			if (!l.Floats(map->worldMins, 3) || !l.Floats(map->worldMaxs, 3))
				return "world needs two corners";
		} else if (l.word == "patch") {
			int w, h, shader, model;
			// The product is formed in 64 bits so that huge sizes cannot overflow and slip under
			// the limit of 4096.
			if (!(l.rest >> w >> h >> shader >> model) || w < 1 || h < 1 || int64_t(w) * h > 4096 || shader < 0 ||
				model < 0)
				return "patch needs a size, a shader and a model";
			std::vector<std::array<float, 3>> points(size_t(w * h));
			for (auto &pt : points)
				if (!l.Floats(pt.data(), 3))
					return "patch needs width x height points";
			MapAddPatch(*map, w, h, points, shader, model);
		} else if (l.word == "vis") {
			map->visibility = true;
			std::string hex;
			if (l.rest >> hex) {
				if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
					return "vis needs a row of hex digits";
				std::vector<uint8_t> row;
				// Two digits make a byte, so ff01 gives 255 and 1; an odd digit at the end is left
				// out.
				for (size_t i = 0; i + 1 < hex.size(); i += 2)
					row.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
				map->visRows.push_back(row);
			}
		} else if (l.word == "entity") {
			std::string rest;
			std::getline(l.rest, rest);
			// Successive lines build up the entity text, less their leading spaces. Even one line
			// replaces all of BuildMap's default text, including the entities for further models.
			map->entities += rest.substr(rest.find_first_not_of(' ') == std::string::npos ? rest.size() : rest.find_first_not_of(' ')) + "\n";
		} else if (l.word == "fog") {
			MapFogDesc f;
			if (!(l.rest >> f.shader >> f.brush >> f.visibleSide))
				return "fog needs a shader, a brush and a side";
			map->fogs.push_back(f);
		} else if (l.word == "lightmaps") {
			if (!(l.rest >> map->lightmaps) || map->lightmaps < 0)
				return "lightmaps needs a count";
		} else if (l.word == "brushfaces") {
			if (!(l.rest >> map->brushFaceLightmap) || map->brushFaceLightmap < -1)
				return "brushfaces needs a lightmap number or -1";
			map->brushFaces = true;
		} else if (l.word == "maxleafbrushes") {
			if (!(l.rest >> map->maxLeafBrushes))
				return "maxleafbrushes needs a count";
		} else if (l.word == "lightgrid") {
			int on;
			if (!(l.rest >> on))
				return "lightgrid needs 0 or 1";
			map->lightGrid = on != 0;
		} else {
			return "unknown item '" + l.word + "'";
		}
		return "";
	});
}

// Reads a lump's place back from the header of a built file, which must hold at least those 144
// bytes. Lump 2 has its offset at byte 24 and its length at byte 28.
void MapLumpRange(const std::vector<uint8_t> &file, int lump, int *offset, int *length)
{
	auto rd = [&](size_t at) {
		return int32_t(uint32_t(file[at]) | uint32_t(file[at + 1]) << 8 | uint32_t(file[at + 2]) << 16 |
			uint32_t(file[at + 3]) << 24);
	};
	*offset = rd(8 + size_t(lump) * 8);
	*length = rd(12 + size_t(lump) * 8);
}

} // namespace kvjw_tools
