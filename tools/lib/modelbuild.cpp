// Model builder: MD3, MDR and skeletal files from a description in code or
// text. Positions
// are stored in 1/64 units (rounded), normals as latitude and longitude
// bytes; everything else is written as given, so a test can describe a
// file the loader must refuse.
#include "tools/tools.h"

#include <cmath>
#include <cstring>
#include <map>

namespace kvjw_tools {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Copies the bit pattern through memcpy instead of converting the number, so negative zero,
// infinities and NaN payloads set up by a test reach the file unchanged, in little-endian order on
// any host.
void PutFloat(std::vector<uint8_t> &out, float f)
{
	uint32_t bits;
	std::memcpy(&bits, &f, 4);
	PutLE32(out, bits);
}

void PutLE16(std::vector<uint8_t> &out, uint16_t v)
{
	out.push_back(uint8_t(v));
	out.push_back(uint8_t(v >> 8));
}

// Writes exactly size bytes: a shorter name is filled up with zeros, a longer one is cut. A name
// of size bytes or more therefore gets no terminating zero, which lets a test produce an
// unterminated field.
void PutName(std::vector<uint8_t> &out, const std::string &name, size_t size)
{
	for (size_t i = 0; i < size; i++)
		out.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}

// Overwrites four bytes that must already exist; nothing is appended and the range isn't checked.
// The builders first append zeros as placeholders, then call this once the position or size is
// known.
void SetLE32(std::vector<uint8_t> &out, size_t at, int32_t v)
{
	for (int i = 0; i < 4; i++)
		out[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

// Turns a coordinate into 1/64 units, with halves going up: 1.5 gives 96. The limits are applied
// while the value is still a double, because converting an out-of-range double to int16_t is
// undefined; 512 would be 32768 and becomes 32767.
int16_t Quantise(float v)
{
	double q = std::floor(double(v) * 64.0 + 0.5);
	if (q > 32767)
		q = 32767;
	if (q < -32768)
		q = -32768;
	return int16_t(q);
}

} // namespace

// Packs the direction of n, which needn't have unit length, with latitude in the high byte and
// longitude in the low byte, each in steps of 1/256 turn. (1, 0, 0) has lat 0 and lng a quarter
// turn, 64, so the result is 0x0040.
uint16_t Md3EncodeNormal(const float n[3])
{
	double len = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
	// A zero vector has no direction and would divide by zero. It gets 0, the same code as
	// straight up the z axis.
	if (len == 0)
		return 0;
	// Rounding can push the quotient slightly past 1 or -1, where acos returns NaN, hence the two
	// limits below.
	double z = n[2] / len;
	if (z > 1)
		z = 1;
	if (z < -1)
		z = -1;
	double lng = std::acos(z);
	double lat = std::atan2(double(n[1]), double(n[0]));
	// atan2 also returns negative angles; the mask wraps them into 0..255. For (0, -1, 0) lat is
	// -64 steps, which becomes 192, and the whole normal is 0xC040.
	int latIndex = int(std::lround(lat * 256 / (2 * kPi))) & 255;
	int lngIndex = int(std::lround(lng * 256 / (2 * kPi))) & 255;
	return uint16_t((latIndex << 8) | lngIndex);
}

// Writes header, frames, tags and surfaces in that order, filling in each offset when its block
// begins. Counts and contents aren't checked against each other, so an inconsistent description
// gives an inconsistent file.
std::vector<uint8_t> BuildMd3(const Md3Desc &desc)
{
	std::vector<uint8_t> out;
	out.insert(out.end(), {'V', 'L', 'P', '3'});
	PutLE32(out, uint32_t(desc.version));
	PutName(out, desc.name, 64);
	PutLE32(out, 0);  // flags
	int numFrames = int(desc.frames.size());
	// The header count comes from the first frame's tags alone, while the loop further down writes
	// every frame's list in full. Uneven lists thus yield a file whose tag block disagrees with
	// its header.
	int numTags = desc.tags.empty() ? 0 : int(desc.tags[0].size());
	PutLE32(out, uint32_t(numFrames));
	PutLE32(out, uint32_t(numTags));
	PutLE32(out, uint32_t(desc.surfaces.size()));
	PutLE32(out, 0);  // skins
	// Four slots, for the start of frames, tags and surfaces and for the end of the file. They end
	// the 108-byte header, so the frame offset is always 108.
	size_t offsets = out.size();
	for (int i = 0; i < 4; i++)
		PutLE32(out, 0);

	SetLE32(out, offsets, int32_t(out.size()));
	for (const Md3FrameDesc &f : desc.frames) {
		for (float v : f.mins)
			PutFloat(out, v);
		for (float v : f.maxs)
			PutFloat(out, v);
		for (float v : f.origin)
			PutFloat(out, v);
		float radius = f.radius;
		// A negative radius asks for a computed one; zero or more is written as given, even if it
		// doesn't fit the box. A box from -1 to 1 on each axis around origin 0 gives the square
		// root of 3, about 1.732.
		if (radius < 0) {
			// the corner farthest from the local origin
			double r2 = 0;
			// Bit k of c chooses maxs or mins on axis k, so 0 to 7 visits all corners: c = 5 is
			// maximum x, minimum y, maximum z.
			for (int c = 0; c < 8; c++) {
				double d2 = 0;
				for (int k = 0; k < 3; k++) {
					double v = ((c >> k) & 1 ? f.maxs[k] : f.mins[k]) - f.origin[k];
					d2 += v * v;
				}
				r2 = d2 > r2 ? d2 : r2;
			}
			radius = float(std::sqrt(r2));
		}
		PutFloat(out, radius);
		PutName(out, f.name, 16);
	}

	SetLE32(out, offsets + 4, int32_t(out.size()));
	for (const std::vector<Md3TagDesc> &frameTags : desc.tags) {
		for (const Md3TagDesc &t : frameTags) {
			PutName(out, t.name, 64);
			for (float v : t.origin)
				PutFloat(out, v);
			for (const auto &row : t.axis)
				for (float v : row)
					PutFloat(out, v);
		}
	}

	SetLE32(out, offsets + 8, int32_t(out.size()));
	for (const Md3SurfaceDesc &s : desc.surfaces) {
		// Offsets inside a surface count from here, not from the start of the file, so they don't
		// depend on what precedes the surface.
		size_t start = out.size();
		out.insert(out.end(), {'V', 'L', 'P', '3'});
		PutName(out, s.name, 64);
		PutLE32(out, 0);  // flags
		// A frameCount of zero or more replaces the real number in the header only; the vertex
		// block still holds s.frames as they are.
		int surfFrames = s.frameCount >= 0 ? s.frameCount : int(s.frames.size());
		// The first frame sets the vertex count, or the texture coordinates do if there are no
		// frames. Other frames are written at their own length, even where it differs.
		int numVerts = s.frames.empty() ? int(s.st.size()) : int(s.frames[0].size());
		PutLE32(out, uint32_t(surfFrames));
		PutLE32(out, uint32_t(s.shaders.size()));
		PutLE32(out, uint32_t(numVerts));
		PutLE32(out, uint32_t(s.triangles.size()));
		// Slots in header order: triangles, shaders, texture coordinates, vertices, end. The data
		// follows in another order, shaders before triangles, which is why slot +4 is filled
		// before slot +0.
		size_t fields = out.size();
		for (int i = 0; i < 5; i++)
			PutLE32(out, 0);
		SetLE32(out, fields + 4, int32_t(out.size() - start));
		for (const std::string &shader : s.shaders) {
			PutName(out, shader, 64);
			PutLE32(out, 0);
		}
		SetLE32(out, fields, int32_t(out.size() - start));
		for (const auto &tri : s.triangles)
			for (int v : tri)
				PutLE32(out, uint32_t(v));
		SetLE32(out, fields + 8, int32_t(out.size() - start));
		// Runs to numVerts, not to the length of st: missing coordinates become 0, 0 and surplus
		// ones are dropped, so this block always matches the count in the header.
		for (int i = 0; i < numVerts; i++) {
			float st[2] = {0, 0};
			if (size_t(i) < s.st.size()) {
				st[0] = s.st[size_t(i)][0];
				st[1] = s.st[size_t(i)][1];
			}
			PutFloat(out, st[0]);
			PutFloat(out, st[1]);
		}
		SetLE32(out, fields + 12, int32_t(out.size() - start));
		for (const std::vector<Md3VertexDesc> &frame : s.frames) {
			for (const Md3VertexDesc &v : frame) {
				for (float c : v.xyz)
					PutLE16(out, uint16_t(Quantise(c)));
				PutLE16(out, Md3EncodeNormal(v.normal));
			}
		}
		// Taken after the last vertex, this is the full length of the surface, and the next
		// surface starts right there.
		SetLE32(out, fields + 16, int32_t(out.size() - start));
	}
	SetLE32(out, offsets + 12, int32_t(out.size()));
	return out;
}

// Builds a one-frame surface with 24 vertices and 12 triangles. Corners are repeated for each face
// because every face needs its own normal and texture coordinates.
Md3SurfaceDesc Md3Box(const std::string &name, const std::string &shader, const float mins[3], const float maxs[3])
{
	Md3SurfaceDesc s;
	s.name = name;
	s.shaders.push_back(shader);
	std::vector<Md3VertexDesc> verts;
	// four corners per face, faces -x +x -y +y -z +z, wound to face outward
	static const int faces[6][4][3] = {
		{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
		{{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
		{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
		{{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
		{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},
		{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
	};
	for (int f = 0; f < 6; f++) {
		int base = int(verts.size());
		for (int c = 0; c < 4; c++) {
			Md3VertexDesc v;
			for (int k = 0; k < 3; k++) {
				v.xyz[k] = faces[f][c][k] ? maxs[k] : mins[k];
				v.normal[k] = 0;
			}
			// The face order makes f / 2 the axis and f & 1 the side: face 3 is +y, so normal[1]
			// becomes 1.
			v.normal[f / 2] = (f & 1) ? 1.0f : -1.0f;
			verts.push_back(v);
			// Corners 0 to 3 get (0, 0), (1, 0), (1, 1) and (0, 1), so each face shows the whole
			// texture once.
			s.st.push_back({float(c == 1 || c == 2), float(c >= 2)});
		}
		// Splits the quad along the diagonal from corner 0 to corner 2, keeping its winding. Face
		// 2 has base 8 and gives 8, 9, 10 and 8, 10, 11.
		s.triangles.push_back({base, base + 1, base + 2});
		s.triangles.push_back({base, base + 2, base + 3});
	}
	s.frames.push_back(verts);
	return s;
}

// Fills desc one item at a time; the handler returns an empty string for an accepted item and a
// message for a refused one. It adds to what desc already holds and takes nothing back on an
// error, so start with a fresh desc.
bool ParseMd3Desc(const std::string &text, Md3Desc *desc, std::string *error)
{
	return ParseDescription(text, error, [&](DescLine &l) -> std::string {
		if (l.word == "name") {
			if (!(l.rest >> desc->name))
				return "name needs a name";
		} else if (l.word == "version") {
			if (!(l.rest >> desc->version))
				return "version needs a number";
		} else if (l.word == "frame") {
			Md3FrameDesc f;
			if (!l.Floats(f.mins, 3) || !l.Floats(f.maxs, 3))
				return "frame needs two corners";
			// Origin, radius and name are optional. The four numbers go into a buffer first, so an
			// incomplete set leaves the defaults of f untouched; the name is read only after all
			// four.
			float extra[4];
			if (l.Floats(extra, 4)) {
				std::memcpy(f.origin, extra, sizeof(f.origin));
				f.radius = extra[3];
				l.rest >> f.name;
			}
			desc->frames.push_back(f);
			// Each frame gets its own tag list at once, even if it stays empty. This keeps tags
			// and frames the same length and makes tags.back() the list of the latest frame.
			desc->tags.emplace_back();
		} else if (l.word == "tag") {
			Md3TagDesc t;
			if (desc->frames.empty() || !(l.rest >> t.name) || !l.Floats(t.origin, 3) || !l.Floats(&t.axis[0][0], 9))
				return "tag needs a frame before it, a name, an origin and nine axis values";
			desc->tags.back().push_back(t);
		} else if (l.word == "surface") {
			Md3SurfaceDesc s;
			if (!(l.rest >> s.name))
				return "surface needs a name";
			desc->surfaces.push_back(s);
		} else if (l.word == "shader" || l.word == "st" || l.word == "tri" || l.word == "vertex" ||
				   l.word == "box") {
			if (desc->surfaces.empty())
				return l.word + " needs a surface before it";
			// These items belong to the surface named last, so their order in the text matters.
			Md3SurfaceDesc &s = desc->surfaces.back();
			if (l.word == "shader") {
				std::string name;
				if (!(l.rest >> name))
					return "shader needs a name";
				s.shaders.push_back(name);
			} else if (l.word == "st") {
				std::array<float, 2> st;
				if (!l.Floats(st.data(), 2))
					return "st needs two coordinates";
				s.st.push_back(st);
			} else if (l.word == "tri") {
				std::array<int32_t, 3> tri;
				if (!(l.rest >> tri[0] >> tri[1] >> tri[2]))
					return "tri needs three vertex numbers";
				s.triangles.push_back(tri);
			} else if (l.word == "vertex") {
				int frame;
				Md3VertexDesc v;
				// The upper limit keeps a mistyped frame number from making the resize below
				// allocate a huge list.
				if (!(l.rest >> frame) || frame < 0 || frame > 4096 || !l.Floats(v.xyz, 3) || !l.Floats(v.normal, 3))
					return "vertex needs a frame number, a position and a normal";
				// Frames may come in any order; numbers skipped on the way are created as empty
				// frames.
				if (s.frames.size() <= size_t(frame))
					s.frames.resize(size_t(frame) + 1);
				s.frames[size_t(frame)].push_back(v);
			} else {
				float box[6];
				int frame;
				if (!(l.rest >> frame) || frame < 0 || frame > 4096 || !l.Floats(box, 6))
					return "box needs a frame number and two corners";
				// Only the geometry of b is used. Its shader list, holding one empty name, is
				// ignored, so shaders still come from shader items.
				Md3SurfaceDesc b = Md3Box(s.name, "", box, box + 3);
				if (s.frames.size() <= size_t(frame))
					s.frames.resize(size_t(frame) + 1);
				// a box of the same surface in another frame repeats its corners
				if (s.triangles.empty() || frame == 0) {
					s.triangles = b.triangles;
					s.st = b.st;
				}
				// Replaces the frame instead of adding to it: vertices given earlier for that
				// frame are lost, and a second box doesn't join the first.
				s.frames[size_t(frame)] = b.frames[0];
			}
		} else {
			return "unknown item '" + l.word + "'";
		}
		return "";
	});
}

// ---- MDR ---------------------------------------------------------------------------

namespace {

// Maps v to an unsigned 16-bit number with zero at 32768, rounds to the nearest step and limits
// the result to 0..65535 before the conversion.
uint16_t Compress(double v, double scale)
{
	double q = std::floor(v * scale + 32768 + 0.5);
	if (q < 0)
		q = 0;
	if (q > 65535)
		q = 65535;
	return uint16_t(q);
}

// Distance from origin to the farthest corner of the box, found by trying all eight as BuildMd3
// does; bit k of c selects the side on axis k.
float FrameRadius(const float mins[3], const float maxs[3], const float origin[3])
{
	double r2 = 0;
	for (int c = 0; c < 8; c++) {
		double d2 = 0;
		for (int k = 0; k < 3; k++) {
			double v = ((c >> k) & 1 ? maxs[k] : mins[k]) - origin[k];
			d2 += v * v;
		}
		r2 = d2 > r2 ? d2 : r2;
	}
	return float(std::sqrt(r2));
}

} // namespace

// Steps of 1/64: 1.0 becomes 32832. Values below -512 or from 512 up are held at the ends of the
// range.
uint16_t MdrCompressTranslation(float v)
{
	return Compress(v, 64);
}

// The scale leaves a little room at both ends: -1 becomes 2 and 1 becomes 65534, so entries of a
// rotation matrix aren't clipped.
uint16_t MdrCompressRotation(float v)
{
	return Compress(v, 32766);
}

// Writes header, frames, levels of detail and tags. Frame, level and tag offsets count from the
// file start, those in a level from that level, and those in a surface from that surface.
std::vector<uint8_t> BuildMdr(const MdrDesc &desc)
{
	std::vector<uint8_t> out;
	out.insert(out.end(), {'R', 'D', 'M', '5'});
	PutLE32(out, uint32_t(desc.version));
	PutName(out, desc.name, 64);
	PutLE32(out, uint32_t(desc.frames.size()));
	PutLE32(out, uint32_t(desc.numBones));
	// Six slots: frame offset, number of levels, level offset, number of tags, tag offset, end of
	// file. The two counts are known already and filled in straight away.
	size_t fields = out.size();
	for (int i = 0; i < 6; i++)
		PutLE32(out, 0);
	SetLE32(out, fields + 4, int32_t(desc.lods.size()));
	SetLE32(out, fields + 12, int32_t(desc.tags.size()));

	// The sign of the frame offset tells the two frame layouts apart. Frames start right after the
	// 104-byte header, so the slot holds 104 for plain frames and -104 for compressed ones.
	SetLE32(out, fields, desc.compressed ? -int32_t(out.size()) : int32_t(out.size()));
	for (const MdrFrameDesc &f : desc.frames) {
		for (float v : f.mins)
			PutFloat(out, v);
		for (float v : f.maxs)
			PutFloat(out, v);
		for (float v : f.origin)
			PutFloat(out, v);
		PutFloat(out, f.radius < 0 ? FrameRadius(f.mins, f.maxs, f.origin) : f.radius);
		// Compressed frames carry no name. A frame takes 40 bytes plus 24 per bone when
		// compressed, otherwise 56 plus 48 per bone.
		if (!desc.compressed)
			PutName(out, f.name, 16);
		// numBones decides how many bones are written, which keeps all frames the same size:
		// missing ones become the identity matrix and surplus ones are left out.
		for (int b = 0; b < desc.numBones; b++) {
			std::array<float, 12> m = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
			if (size_t(b) < f.bones.size())
				m = f.bones[size_t(b)];
			if (desc.compressed) {
				// The matrix is stored as three rows of four with the translation last in each
				// row. The compressed form puts the three translations (entries 3, 7, 11) first
				// and the nine rotation entries after them.
				for (int r = 0; r < 3; r++)
					PutLE16(out, MdrCompressTranslation(m[size_t(r * 4 + 3)]));
				for (int r = 0; r < 3; r++)
					for (int c = 0; c < 3; c++)
						PutLE16(out, MdrCompressRotation(m[size_t(r * 4 + c)]));
			} else {
				for (float v : m)
					PutFloat(out, v);
			}
		}
	}

	SetLE32(out, fields + 8, int32_t(out.size()));
	for (const std::vector<MdrSurfaceDesc> &lod : desc.lods) {
		size_t lodStart = out.size();
		PutLE32(out, uint32_t(lod.size()));
		// Surfaces begin directly after this level's three 4-byte header fields, hence 12.
		PutLE32(out, 12);
		PutLE32(out, 0);
		for (const MdrSurfaceDesc &surf : lod) {
			size_t start = out.size();
			out.insert(out.end(), {'R', 'D', 'M', '5'});
			PutName(out, surf.name, 64);
			PutName(out, surf.shader, 64);
			PutLE32(out, 0);                        // shader index
			PutLE32(out, uint32_t(-int32_t(start)));  // back to the header
			PutLE32(out, uint32_t(surf.verts.size()));
			// Size of the surface header, from the magic through the end offset; the vertices
			// follow it immediately. Adding or removing a header field means changing this number.
			PutLE32(out, 168);
			PutLE32(out, uint32_t(surf.triangles.size()));
			size_t ofsTriangles = out.size();
			PutLE32(out, 0);
			PutLE32(out, 0);  // collapse map
			PutLE32(out, 0);
			size_t ofsEnd = out.size();
			PutLE32(out, 0);
			for (const MdrVertexDesc &v : surf.verts) {
				for (float c : v.normal)
					PutFloat(out, c);
				PutFloat(out, v.st[0]);
				PutFloat(out, v.st[1]);
				// Vertices vary in length, 24 bytes plus 20 per weight, so one with two weights
				// takes 64. A reader has to walk them in order using this count.
				PutLE32(out, uint32_t(v.weights.size()));
				for (const MdrWeightDesc &w : v.weights) {
					PutLE32(out, uint32_t(w.bone));
					PutFloat(out, w.weight);
					for (float c : w.offset)
						PutFloat(out, c);
				}
			}
			SetLE32(out, ofsTriangles, int32_t(out.size() - start));
			for (const auto &tri : surf.triangles)
				for (int32_t v : tri)
					PutLE32(out, uint32_t(v));
			SetLE32(out, ofsEnd, int32_t(out.size() - start));
		}
		// Length of the level including its header, so adding it to the level's start gives the
		// next level.
		SetLE32(out, lodStart + 8, int32_t(out.size() - lodStart));
	}

	SetLE32(out, fields + 16, int32_t(out.size()));
	for (const MdrTagDesc &t : desc.tags) {
		PutLE32(out, uint32_t(t.bone));
		PutName(out, t.name, 32);
	}
	SetLE32(out, fields + 20, int32_t(out.size()));
	return out;
}

// Works like ParseMd3Desc, but nearly everything attaches to the item before it: bones to the last
// frame, surfaces to the last lod, vertices and triangles to the last surface, weights to the last
// vertex.
bool ParseMdrDesc(const std::string &text, MdrDesc *desc, std::string *error)
{
	return ParseDescription(text, error, [&](DescLine &l) -> std::string {
		if (l.word == "name") {
			if (!(l.rest >> desc->name))
				return "name needs a name";
		} else if (l.word == "version" || l.word == "bones" || l.word == "compressed") {
			int v;
			if (!(l.rest >> v))
				return l.word + " needs a number";
			if (l.word == "version")
				desc->version = v;
			else if (l.word == "bones")
				desc->numBones = v;
			else
				desc->compressed = v != 0;
		} else if (l.word == "frame") {
			MdrFrameDesc f;
			if (!l.Floats(f.mins, 3) || !l.Floats(f.maxs, 3))
				return "frame needs two corners";
			float extra[4];
			if (l.Floats(extra, 4)) {
				std::memcpy(f.origin, extra, sizeof(f.origin));
				f.radius = extra[3];
				l.rest >> f.name;
			}
			desc->frames.push_back(f);
		} else if (l.word == "bone") {
			std::array<float, 12> m;
			if (desc->frames.empty() || !l.Floats(m.data(), 12))
				return "bone needs a frame before it and twelve values";
			// The number of bones isn't compared with the bones item; BuildMdr evens out any
			// difference.
			desc->frames.back().bones.push_back(m);
		} else if (l.word == "lod") {
			desc->lods.emplace_back();
		} else if (l.word == "surface") {
			MdrSurfaceDesc s;
			if (desc->lods.empty() || !(l.rest >> s.name >> s.shader))
				return "surface needs a lod before it, a name and a shader";
			desc->lods.back().push_back(s);
		} else if (l.word == "vertex" || l.word == "weight" || l.word == "tri") {
			if (desc->lods.empty() || desc->lods.back().empty())
				return l.word + " needs a surface before it";
			MdrSurfaceDesc &s = desc->lods.back().back();
			if (l.word == "vertex") {
				MdrVertexDesc v;
				if (!l.Floats(v.normal, 3) || !l.Floats(v.st, 2))
					return "vertex needs a normal and texture coordinates";
				s.verts.push_back(v);
			} else if (l.word == "weight") {
				MdrWeightDesc w;
				if (s.verts.empty() || !(l.rest >> w.bone >> w.weight) || !l.Floats(w.offset, 3))
					return "weight needs a vertex before it, a bone, a weight and an offset";
				s.verts.back().weights.push_back(w);
			} else {
				std::array<int32_t, 3> tri;
				if (!(l.rest >> tri[0] >> tri[1] >> tri[2]))
					return "tri needs three vertex numbers";
				s.triangles.push_back(tri);
			}
		} else if (l.word == "tag") {
			MdrTagDesc t;
			if (!(l.rest >> t.bone >> t.name))
				return "tag needs a bone and a name";
			desc->tags.push_back(t);
		} else {
			return "unknown item '" + l.word + "'";
		}
		return "";
	});
}

// ---- skeletal files ----------------------------------------------------------------

uint16_t IxmQuantise(float value, float offset, float scale)
{
	if (scale == 0)
		return 0;
	double q = std::floor((double(value) - offset) / scale + 0.5);
	return uint16_t(q < 0 ? 0 : q > 65535 ? 65535 : q);
}

// Starts from a zeroed 124-byte header and sets fields by fixed position while the blocks are
// appended; fields it doesn't set stay zero. Offsets count from the file start.
std::vector<uint8_t> BuildIxm(const IxmDesc &desc)
{
	std::vector<uint8_t> out(124, 0);
	const char magic[16] = "INTERDRUNEMODEL";
	// The magic is 15 characters long, so the 16 bytes copied include its terminating zero.
	std::memcpy(out.data(), magic, 16);
	// Brings the file back to a multiple of four after blocks of bytes or 16-bit values, so the
	// next block starts aligned.
	auto pad = [&] {
		while (out.size() % 4)
			out.push_back(0);
	};
	// the text block: a zero byte first, then every name once
	std::string text(1, '\0');
	std::map<std::string, uint32_t> names;
	// Returns the position of n in the text block, adding it on first use; an empty name shares
	// the zero byte at 0. With "body" and then "skin" the results are 1 and 6, and the text is 11
	// bytes long.
	auto name = [&](const std::string &n) -> uint32_t {
		if (n.empty())
			return 0;
		auto it = names.find(n);
		if (it != names.end())
			return it->second;
		uint32_t at = uint32_t(text.size());
		text += n;
		text.push_back('\0');
		names[n] = at;
		return at;
	};
	// Every name must be registered before the text is copied into the file. The later calls to
	// name() then only look up positions; a name first met there would point past the written
	// block.
	for (const IxmMeshDesc &m : desc.meshes) {
		name(m.name);
		name(m.material);
	}
	for (const IxmJointDesc &j : desc.joints)
		name(j.name);
	SetLE32(out, 32, int32_t(out.size()));
	// The length is recorded before padding, so it covers the text alone.
	SetLE32(out, 28, int32_t(text.size()));
	out.insert(out.end(), text.begin(), text.end());
	pad();

	SetLE32(out, 36, int32_t(desc.meshes.size()));
	SetLE32(out, 40, int32_t(out.size()));
	for (const IxmMeshDesc &m : desc.meshes) {
		PutLE32(out, name(m.name));
		PutLE32(out, name(m.material));
		PutLE32(out, m.firstVertex);
		PutLE32(out, m.numVertexes);
		PutLE32(out, m.firstTriangle);
		PutLE32(out, m.numTriangles);
	}

	SetLE32(out, 44, int32_t(desc.arrays.size()));
	SetLE32(out, 48, int32_t(desc.numVertexes));
	SetLE32(out, 52, int32_t(out.size()));
	// All the 20-byte array headers stand together ahead of the data, so they're reserved first
	// and filled in as each array's position becomes known.
	size_t arrayHeads = out.size();
	for (size_t i = 0; i < desc.arrays.size() * 5; i++)
		PutLE32(out, 0);
	for (size_t i = 0; i < desc.arrays.size(); i++) {
		const IxmArrayDesc &a = desc.arrays[i];
		size_t head = arrayHeads + 20 * i;
		SetLE32(out, head, int32_t(a.type));
		SetLE32(out, head + 4, int32_t(a.flags));
		SetLE32(out, head + 8, int32_t(a.format));
		// Size and format are written as given and not compared with the number of values, so an
		// array can claim more data than it has.
		SetLE32(out, head + 12, int32_t(a.size));
		SetLE32(out, head + 16, int32_t(out.size()));
		for (double v : a.values) {
			switch (a.format) {
			case 0:
			case 1:
				out.push_back(uint8_t(int(v)));
				break;
			case 4:
			case 5:
				// Going through int64_t lets both signed and unsigned 32-bit values through: -1
				// and 4294967295 both end up as 0xFFFFFFFF.
				PutLE32(out, uint32_t(int64_t(v)));
				break;
			case 7:
				PutFloat(out, float(v));
				break;
			case 8:
				for (int k = 0; k < 8; k++)
					out.push_back(0);
				break;
			default:
				PutLE16(out, 0);
				break;
			}
		}
		pad();
	}

	SetLE32(out, 56, int32_t(desc.triangles.size()));
	SetLE32(out, 60, int32_t(out.size()));
	for (const auto &t : desc.triangles)
		for (uint32_t v : t)
			PutLE32(out, v);

	SetLE32(out, 68, int32_t(desc.joints.size()));
	SetLE32(out, 72, int32_t(out.size()));
	for (const IxmJointDesc &j : desc.joints) {
		// The name is in the table already, so this yields its position and adds no text.
		PutLE32(out, name(j.name));
		PutLE32(out, uint32_t(j.parent));
		for (float v : j.translate)
			PutFloat(out, v);
		for (float v : j.rotate)
			PutFloat(out, v);
		for (float v : j.scale)
			PutFloat(out, v);
	}

	SetLE32(out, 76, int32_t(desc.poses.size()));
	SetLE32(out, 80, int32_t(out.size()));
	for (const IxmPoseDesc &p : desc.poses) {
		PutLE32(out, uint32_t(p.parent));
		PutLE32(out, p.mask);
		for (float v : p.offset)
			PutFloat(out, v);
		for (float v : p.scale)
			PutFloat(out, v);
	}

	// The frame count comes from the description, not from the length of frameData, so the two can
	// be made to disagree.
	SetLE32(out, 92, int32_t(desc.numFrames));
	SetLE32(out, 100, int32_t(out.size()));
	for (uint16_t v : desc.frameData)
		PutLE16(out, v);
	pad();

	// Without bounds the offset stays zero. The other blocks get an offset even when they are
	// empty.
	if (!desc.bounds.empty()) {
		SetLE32(out, 104, int32_t(out.size()));
		for (const IxmBoundsDesc &b : desc.bounds) {
			for (float v : b.mins)
				PutFloat(out, v);
			for (float v : b.maxs)
				PutFloat(out, v);
			PutFloat(out, b.xyRadius);
			PutFloat(out, b.radius);
		}
	}
	SetLE32(out, 16, int32_t(desc.version));
	// The file size must be set last, once nothing more will be appended.
	SetLE32(out, 20, int32_t(out.size()));
	return out;
}

// Handles items as the other two parsers do, but hardly any depend on an earlier one: meshes,
// joints and poses refer to others by number, and those numbers aren't checked here.
bool ParseIxmDesc(const std::string &text, IxmDesc *desc, std::string *error)
{
	return ParseDescription(text, error, [&](DescLine &l) -> std::string {
		if (l.word == "version" || l.word == "vertexes" || l.word == "frames") {
			uint32_t v;
			if (!(l.rest >> v))
				return l.word + " needs a number";
			(l.word == "version" ? desc->version : l.word == "vertexes" ? desc->numVertexes : desc->numFrames) = v;
		} else if (l.word == "array") {
			IxmArrayDesc a;
			if (!(l.rest >> a.type >> a.format >> a.size))
				return "array needs a type, a format and a size";
			double v;
			// Reads to the end of the line or the first word that isn't a number. Stopping there
			// is no error, and an array without values is accepted.
			while (l.rest >> v)
				a.values.push_back(v);
			desc->arrays.push_back(a);
		} else if (l.word == "mesh") {
			IxmMeshDesc m;
			if (!(l.rest >> m.name >> m.material >> m.firstVertex >> m.numVertexes >> m.firstTriangle >> m.numTriangles))
				return "mesh needs a name, a material and four numbers";
			desc->meshes.push_back(m);
		} else if (l.word == "tri") {
			std::array<uint32_t, 3> t;
			if (!(l.rest >> t[0] >> t[1] >> t[2]))
				return "tri needs three vertex numbers";
			desc->triangles.push_back(t);
		} else if (l.word == "joint") {
			IxmJointDesc j;
			if (!(l.rest >> j.name >> j.parent) || !l.Floats(j.translate, 3) || !l.Floats(j.rotate, 4) ||
				!l.Floats(j.scale, 3))
				return "joint needs a name, a parent and ten values";
			desc->joints.push_back(j);
		} else if (l.word == "pose") {
			IxmPoseDesc p;
			if (!(l.rest >> p.parent >> p.mask) || !l.Floats(p.offset, 10) || !l.Floats(p.scale, 10))
				return "pose needs a parent, a mask and twenty values";
			desc->poses.push_back(p);
		} else if (l.word == "framedata") {
			unsigned v;
			// Repeated framedata lines continue the same list. Only the low 16 bits are kept, so
			// 65537 is stored as 1.
			while (l.rest >> v)
				desc->frameData.push_back(uint16_t(v));
		} else if (l.word == "bounds") {
			IxmBoundsDesc b;
			if (!l.Floats(b.mins, 3) || !l.Floats(b.maxs, 3))
				return "bounds needs two corners";
			// The result isn't tested, so a line with just the two corners is accepted.
			l.rest >> b.xyRadius >> b.radius;
			desc->bounds.push_back(b);
		} else {
			return "unknown item '" + l.word + "'";
		}
		return "";
	});
}

} // namespace kvjw_tools
