// Skeletal models ("INTERDRUNEMODEL" files): the loader that validates the
// whole file and builds one block of vertex arrays, surfaces, joint and
// pose matrices; the animation that turns frames into joint matrices, the
// tag query, fog, culling and surfaces of an entity; the back end's skinning.
//
// Hostile input: the files come from downloaded archives. R_LoadIXM checks
// every table, offset, index and name against the file in 64-bit sizes
// before it allocates: the text block and every name inside it, joints'
// parents earlier joints, poses' parents joints, triangles and meshes inside
// their tables and each mesh's triangles inside its own vertexes, used blend
// indexes below the joint count, the frame data inside the file.
//
// Sections: LOADING, MATRICES, ANIMATION AND TAGS, SCENE, TESSELLATION
#include "renderer/tr_local.h"

#include <cstring>

// [SECTION] LOADING ------------------------------------------------------------------------

namespace {

// The values are the type numbers stored in the file, so the order here is part of the format. A
// number past the last one passes the loader if its format and size are valid, and its data is
// then ignored.
enum IxmArrayType { IxmPosition, IxmTexCoord, IxmNormal, IxmTangent, IxmBlendIndexes, IxmBlendWeights, IxmColor };
// These values also come from the file. RB_IXMSurfaceAnim compares blendWeightsType with a literal
// 7, which must stay equal to IxmFloat.
enum IxmFormat { IxmByte = 0, IxmUByte = 1, IxmInt = 4, IxmUInt = 5, IxmFloat = 7 };
// The last header field read sits at offset 104, so one length check against this size covers
// every header read in R_LoadIXM.
constexpr int kHeaderSize = 124;

uint32_t U32(const byte *p)
{
	return Com_ReadLE32(p);
}

float F32(const byte *p)
{
	uint32_t bits = Com_ReadLE32(p);
	float f;
	memcpy(&f, &bits, sizeof(f));
	return f;
}

// A table is in range when it has entries and lies inside the file.
bool Fits(uint64_t count, uint64_t size, uint64_t offset, uint64_t fileSize)
{
	// The product is taken in 64 bits, so a 32-bit count times these small entry sizes cannot
	// wrap. With count 100, size 20 and offset 1000 the file must hold 3000 bytes. A count of zero
	// fails, which is why optional tables are tested for a count or an offset before this is
	// called.
	return count > 0 && offset <= fileSize && offset + count * size <= fileSize;
}

// A name in the text block: its offset inside the block and a zero byte
// before the block ends.
bool NameInText(const byte *text, uint32_t textSize, uint32_t offset)
{
	// The first test also keeps textSize - offset from wrapping below zero when memchr gets it as
	// a length.
	return offset < textSize && memchr(text + offset, 0, textSize - offset) != nullptr;
}

// The 3 x 4 matrix of a rotation (x, y, z, w), scale and translation.
void JointMatrix(const float rot[4], const float scale[3], const float trans[3], float *m)
{
	float x = rot[0], y = rot[1], z = rot[2], w = rot[3];
	// Each scale factor multiplies a whole row, and the translation fills the fourth column. The
	// implied bottom row is 0 0 0 1.
	m[0] = scale[0] * (1 - 2 * (y * y + z * z));
	m[1] = scale[0] * (2 * x * y - 2 * w * z);
	m[2] = scale[0] * (2 * x * z + 2 * w * y);
	m[3] = trans[0];
	m[4] = scale[1] * (2 * x * y + 2 * w * z);
	m[5] = scale[1] * (1 - 2 * (x * x + z * z));
	m[6] = scale[1] * (2 * y * z - 2 * w * x);
	m[7] = trans[1];
	m[8] = scale[2] * (2 * x * z - 2 * w * y);
	m[9] = scale[2] * (2 * y * z + 2 * w * x);
	m[10] = scale[2] * (1 - 2 * (x * x + y * y));
	m[11] = trans[2];
}

// The inverse of an affine matrix whose 3 x 3 part has orthogonal columns.
void JointInverse(const float *a, float *inv)
{
	for (int r = 0; r < 3; r++) {
		// Row r of the result is column r of the input over its squared length. A plain scale of 2
		// gives column (2, 0, 0), length squared 4 and row (0.5, 0, 0). A zero column gives a zero
		// row instead of a division by zero.
		float len2 = a[r] * a[r] + a[4 + r] * a[4 + r] + a[8 + r] * a[8 + r];
		float scale = len2 != 0 ? 1 / len2 : 0;
		for (int c = 0; c < 3; c++)
			inv[r * 4 + c] = a[c * 4 + r] * scale;
	}
	// The translation is the old one taken through the new 3 x 3 part and negated, so that part
	// must be complete first. With scale 2 and a translation of 6 along x the result is -3.
	for (int r = 0; r < 3; r++)
		inv[r * 4 + 3] = -(inv[r * 4] * a[3] + inv[r * 4 + 1] * a[7] + inv[r * 4 + 2] * a[11]);
}

struct ArrayInfo {
	uint32_t type, format, size, offset;
};

} // namespace

// Works in two passes: the first only reads and refuses, the second allocates and converts.
// Nothing in mod changes until every check has passed, so a false return leaves it as it was. A
// new table needs its check in the first pass, its bytes in the size sum and its own take() in the
// second.
bool R_LoadIXM(Model *mod, const byte *buf, int length, const char *name)
{
	// Sixteen bytes are compared, so the string's terminating zero is part of the match.
	if (length < kHeaderSize || memcmp(buf, "INTERDRUNEMODEL", 16))
		return false;
	uint32_t version = U32(buf + 16);
	if (version != 2) {
		ri.Printf(PrintWarning, "R_LoadIXM: %s is a unsupported IXM version (%d), only version %d is supported.\n",
			name, int(version), 2);
		return false;
	}
	// The size in the header, not the length of the buffer, bounds every later check; bytes beyond
	// it are ignored.
	uint64_t fileSize = U32(buf + 20);
	if (fileSize > uint64_t(length) || fileSize > uint64_t(IXM_MAX_FILE_SIZE))
		return false;
	uint32_t numText = U32(buf + 28), ofsText = U32(buf + 32);
	uint32_t numMeshes = U32(buf + 36), ofsMeshes = U32(buf + 40);
	uint32_t numArrays = U32(buf + 44), numVertexes = U32(buf + 48), ofsArrays = U32(buf + 52);
	uint32_t numTriangles = U32(buf + 56), ofsTriangles = U32(buf + 60);
	uint32_t numJoints = U32(buf + 68), ofsJoints = U32(buf + 72);
	uint32_t numPoses = U32(buf + 76), ofsPoses = U32(buf + 80);
	uint32_t numFrames = U32(buf + 92), ofsFrames = U32(buf + 100), ofsBounds = U32(buf + 104);
	if (numJoints > uint32_t(IXM_MAX_JOINTS)) {
		ri.Printf(PrintWarning, "R_LoadIXM: %s has more than %d joints (%d).\n", name, IXM_MAX_JOINTS, int(numJoints));
		return false;
	}
	// every name lives in the text block, which lies inside the file
	if (!Fits(numText, 1, ofsText, fileSize))
		return false;
	const byte *text = buf + ofsText;

	// vertex arrays
	if (!Fits(numArrays, 20, ofsArrays, fileSize))
		return false;
	uint32_t weightFormat = IxmUByte, indexFormat = IxmUByte;
	const byte *weights = nullptr, *indexes = nullptr;
	for (uint32_t i = 0; i < numArrays; i++) {
		const byte *a = buf + ofsArrays + 20 * uint64_t(i);
		// The second word of each 20-byte entry is skipped.
		ArrayInfo info = {U32(a), U32(a + 8), U32(a + 12), U32(a + 16)};
		if (info.size < 1 || info.size > 4)
			return false;
		uint64_t bytes;
		switch (info.format) {
		case IxmByte:
		case IxmUByte:
			bytes = 1;
			break;
		case IxmInt:
		case IxmUInt:
		case IxmFloat:
			bytes = 4;
			break;
		default:
			return false;
		}
		if (!Fits(numVertexes, info.size * bytes, info.offset, fileSize))
			return false;
		bool ok = true;
		switch (info.type) {
		case IxmPosition:
		case IxmNormal:
			ok = info.format == IxmFloat && info.size == 3;
			break;
		case IxmTexCoord:
			ok = info.format == IxmFloat && info.size == 2;
			break;
		case IxmTangent:
			ok = info.format == IxmFloat && info.size == 4;
			break;
		case IxmBlendIndexes:
			ok = (info.format == IxmInt || info.format == IxmUByte) && info.size == 4;
			indexFormat = info.format;
			indexes = buf + info.offset;
			break;
		case IxmBlendWeights:
			ok = (info.format == IxmFloat || info.format == IxmUByte) && info.size == 4;
			weightFormat = info.format;
			weights = buf + info.offset;
			break;
		case IxmColor:
			ok = info.format == IxmUByte && info.size == 4;
			break;
		// An unknown type is accepted here and skipped again when the arrays are copied.
		default:
			break;
		}
		if (!ok)
			return false;
	}

	// triangles
	if (!Fits(numTriangles, 12, ofsTriangles, fileSize))
		return false;
	for (uint64_t i = 0; i < uint64_t(numTriangles) * 3; i++)
		if (U32(buf + ofsTriangles + 4 * i) >= numVertexes)
			return false;

	// meshes
	if (!Fits(numMeshes, 24, ofsMeshes, fileSize))
		return false;
	for (uint32_t i = 0; i < numMeshes; i++) {
		const byte *m = buf + ofsMeshes + 24 * uint64_t(i);
		uint32_t meshName = U32(m), material = U32(m + 4);
		uint64_t firstVertex = U32(m + 8), meshVerts = U32(m + 12), firstTriangle = U32(m + 16), meshTris = U32(m + 20);
		// The label is only for the two warnings below, which come before the mesh's name has been
		// checked. A bad name offset therefore leaves it empty here and refuses the file a few
		// lines later.
		char label[MAX_QPATH] = "";
		if (NameInText(text, numText, meshName))
			Dr_strncpyz(label, reinterpret_cast<const char *>(text + meshName), sizeof(label));
		const char *shown = label[0] ? label : "a surface";
		if (meshVerts >= uint64_t(SHADER_MAX_VERTEXES)) {
			ri.Printf(PrintWarning, "R_LoadIXM: %s has more than %i verts on %s (%i).\n", name, SHADER_MAX_VERTEXES - 1,
				shown, int(meshVerts));
			return false;
		}
		if (meshTris * 3 >= uint64_t(SHADER_MAX_INDEXES)) {
			ri.Printf(PrintWarning, "R_LoadIXM: %s has more than %i triangles on %s (%i).\n", name,
				SHADER_MAX_INDEXES / 3 - 1, shown, int(meshTris));
			return false;
		}
		// These are 64-bit sums, so a huge first index plus a count cannot wrap round to a small
		// value and pass.
		if (firstVertex >= numVertexes || firstVertex + meshVerts > numVertexes || firstTriangle >= numTriangles ||
			firstTriangle + meshTris > numTriangles || !NameInText(text, numText, meshName) ||
			!NameInText(text, numText, material))
			return false;
		// the drawing subtracts the mesh's first vertex from every index
		for (uint64_t t = firstTriangle * 3; t < (firstTriangle + meshTris) * 3; t++) {
			uint32_t v = U32(buf + ofsTriangles + 4 * t);
			if (v < firstVertex || v >= firstVertex + meshVerts)
				return false;
		}
	}

	// Later code uses one index for a joint and its pose, for instance in inverse[i] and
	// jointParents[i], so the two counts must agree whenever there are poses.
	if (numPoses != 0 && numPoses != numJoints) {
		ri.Printf(PrintWarning, "R_LoadIXM: %s has %d poses and %d joints, must have the same number or 0 poses\n",
			name, int(numPoses), int(numJoints));
		return false;
	}

	// joints: a parent is an earlier joint, as the animation assumes
	uint64_t nameBytes = 0;
	if (numJoints) {
		if (!Fits(numJoints, 48, ofsJoints, fileSize))
			return false;
		for (uint32_t i = 0; i < numJoints; i++) {
			const byte *j = buf + ofsJoints + 48 * uint64_t(i);
			// The stored word 0xffffffff becomes -1, which marks a root. A joint that names itself
			// or a later one as parent is refused.
			int32_t parent = int32_t(U32(j + 4));
			uint32_t jointName = U32(j);
			if (parent < -1 || parent >= int32_t(i) || !NameInText(text, numText, jointName))
				return false;
			// Adds up the packed names with their zero bytes. The copy near the end of the
			// function walks the same joints, so it fills exactly this much.
			nameBytes += strlen(reinterpret_cast<const char *>(text + jointName)) + 1;
		}
	}
	// poses: a parent is a joint; the frame data lies inside the file
	uint64_t channels = 0;
	if (numPoses) {
		if (!Fits(numPoses, 88, ofsPoses, fileSize))
			return false;
		for (uint32_t i = 0; i < numPoses; i++) {
			const byte *p = buf + ofsPoses + 88 * uint64_t(i);
			int32_t parent = int32_t(U32(p));
			if (parent < -1 || parent >= int32_t(numJoints))
				return false;
			uint32_t mask = U32(p + 4);
			// Only the low ten mask bits count, just as in the decoding loop further down. The two
			// loops must agree, or the frame data would be read past the range checked here.
			for (int c = 0; c < 10; c++)
				channels += (mask >> c) & 1;
		}
		// With no animated channel there are no frame values to read, so the offset is not
		// checked.
		if (numFrames && channels && !Fits(uint64_t(numFrames) * channels, 2, ofsFrames, fileSize))
			return false;
	}
	// Because Fits refuses a zero count, a model that has bounds also has at least one frame, and
	// frame 0 can be used to index them.
	if (ofsBounds && !Fits(numFrames, 32, ofsBounds, fileSize))
		return false;
	// a blend index a positive weight uses names a joint (low byte of an int32 index)
	if (numPoses && indexes && weights) {
		for (uint64_t v = 0; v < numVertexes; v++) {
			for (int k = 0; k < 4; k++) {
				bool positive = weightFormat == IxmFloat ? F32(weights + 16 * v + 4 * k) > 0 : weights[4 * v + k] > 0;
				// The copy stores the same low byte, so what is tested is what gets drawn: an
				// int32 index of 259 counts as joint 3 in both places.
				uint32_t index = indexFormat == IxmInt ? U32(indexes + 16 * v + 4 * k) & 0xff : indexes[4 * v + k];
				if (positive && index >= numJoints)
					return false;
			}
		}
	}

	// the block: sizes in 64 bits, far below 32 bits for a 16 MB file
	uint64_t poseMats = uint64_t(numFrames) * numPoses;
	// This sum must match the take() calls below byte for byte. A joint or pose matrix is 12
	// floats, 48 bytes. The 56 bytes per vertex are position 12, normal 12, tangent 16, texture
	// coordinates 8, blend indexes 4 and colour 4; the weights are added apart because their size
	// depends on the format.
	uint64_t size = sizeof(IxmModelData) + uint64_t(numMeshes) * sizeof(IxmSurface) + uint64_t(numJoints) * 48 +
		poseMats * 48 + (ofsBounds ? uint64_t(numFrames) * 24 : 0) + uint64_t(numVertexes) * (12 * 4 + 8) +
		uint64_t(numVertexes) * (weightFormat == IxmFloat ? 16 : 4) + uint64_t(numTriangles) * 12 + nameBytes +
		uint64_t(numJoints) * 4;
	// The limit also keeps the conversion to int in the allocation below from overflowing.
	if (size > uint64_t(1) << 30)
		return false;

	byte *block = static_cast<byte *>(ri.Hunk_Alloc(int(size), h_low));
	// An array that the file lacks stays zero. Without weights, for instance, RB_IXMSurfaceAnim
	// finds no positive weight and draws the vertex unmoved.
	memset(block, 0, size_t(size));
	mod->type = ModelIxm;
	mod->modelData = block;
	IxmModelData *data = reinterpret_cast<IxmModelData *>(block);
	data->numVertexes = int32_t(numVertexes);
	data->numTriangles = int32_t(numTriangles);
	data->numFrames = int32_t(numFrames);
	data->numSurfaces = int32_t(numMeshes);
	data->numJoints = int32_t(numJoints);
	data->numPoses = int32_t(numPoses);
	byte *at = block + sizeof(IxmModelData);
	// Hands out the block piece by piece without any check of its own. The surfaces come first,
	// directly after the model header, and the names last, since their length need not be a
	// multiple of four and would misalign any numbers placed after them.
	auto take = [&](uint64_t bytes) {
		byte *p = at;
		at += bytes;
		return p;
	};
	data->surfaces = reinterpret_cast<IxmSurface *>(take(uint64_t(numMeshes) * sizeof(IxmSurface)));
	data->jointMats = numJoints ? reinterpret_cast<float *>(take(uint64_t(numJoints) * 48)) : nullptr;
	// With poses but no frames this pointer is not null yet owns no bytes, so a null test is not
	// enough; R_IXMPosed tests the frame count as well.
	data->poseMats = numPoses ? reinterpret_cast<float *>(take(poseMats * 48)) : nullptr;
	data->bounds = ofsBounds ? reinterpret_cast<float *>(take(uint64_t(numFrames) * 24)) : nullptr;
	data->positions = reinterpret_cast<float *>(take(uint64_t(numVertexes) * 12));
	data->texcoords = reinterpret_cast<float *>(take(uint64_t(numVertexes) * 8));
	data->normals = reinterpret_cast<float *>(take(uint64_t(numVertexes) * 12));
	data->tangents = reinterpret_cast<float *>(take(uint64_t(numVertexes) * 16));
	data->blendIndexes = take(uint64_t(numVertexes) * 4);
	data->blendWeightsType = int32_t(weightFormat);
	if (weightFormat == IxmFloat)
		data->blendWeights.f = reinterpret_cast<float *>(take(uint64_t(numVertexes) * 16));
	else
		data->blendWeights.b = take(uint64_t(numVertexes) * 4);
	data->colors = take(uint64_t(numVertexes) * 4);
	data->jointParents = reinterpret_cast<int32_t *>(take(uint64_t(numJoints) * 4));
	data->triangles = reinterpret_cast<int32_t *>(take(uint64_t(numTriangles) * 12));
	data->jointNames = reinterpret_cast<char *>(take(nameBytes));

	// joint matrices, and their inverses for the poses
	static float inverse[IXM_MAX_JOINTS][12];
	for (uint32_t i = 0; i < numJoints; i++) {
		const byte *j = buf + ofsJoints + 48 * uint64_t(i);
		float trans[3], rot[4], scale[3], base[12], baseInv[12];
		for (int k = 0; k < 3; k++) {
			trans[k] = F32(j + 8 + 4 * k);
			scale[k] = F32(j + 36 + 4 * k);
		}
		for (int k = 0; k < 4; k++)
			rot[k] = F32(j + 20 + 4 * k);
		JointMatrix(rot, scale, trans, base);
		JointInverse(base, baseInv);
		int32_t parent = int32_t(U32(j + 4));
		data->jointParents[i] = parent;
		float *mat = data->jointMats + 12 * i;
		if (parent >= 0) {
			// The parent's matrices are already finished because a parent has a lower index. The
			// inverse multiplies in the opposite order, since the inverse of A * B is inverse(B) *
			// inverse(A).
			Matrix34Multiply(data->jointMats + 12 * parent, base, mat);
			Matrix34Multiply(baseInv, inverse[parent], inverse[i]);
		} else {
			memcpy(mat, base, sizeof(base));
			memcpy(inverse[i], baseInv, sizeof(baseInv));
		}
	}

	// pose matrices of every frame
	const byte *frameData = buf + ofsFrames;
	for (uint32_t f = 0; f < numFrames && numPoses; f++) {
		for (uint32_t i = 0; i < numPoses; i++) {
			const byte *p = buf + ofsPoses + 88 * uint64_t(i);
			uint32_t mask = U32(p + 4);
			float channel[10];
			for (int c = 0; c < 10; c++) {
				// A channel is its base value plus, when its mask bit is set, a 16-bit step count
				// times a step size. Base 2, stored value 500 and step 0.01 give 7. A channel
				// without its bit takes no bytes from the frame data.
				channel[c] = F32(p + 8 + 4 * c);
				if (mask & (1u << c)) {
					channel[c] += float(Com_ReadLE16(frameData)) * F32(p + 48 + 4 * c);
					frameData += 2;
				}
			}
			float m[12], mp[12];
			// Channels 0 to 2 are the translation, 3 to 6 the rotation and 7 to 9 the scale.
			JointMatrix(channel + 3, channel + 7, channel, m);
			int32_t parent = int32_t(U32(p));
			if (parent >= 0) {
				// The product goes through mp because Matrix34Multiply cannot write over its own
				// input.
				Matrix34Multiply(data->jointMats + 12 * parent, m, mp);
				memcpy(m, mp, sizeof(m));
			}
			// What is stored is bind(parent) * local * inverse bind(i). When ComputePoseMats
			// multiplies these down a chain with the same parents, each inverse bind cancels the
			// next bind, leaving the posed joint times its inverse bind: a matrix that moves a
			// bind-pose vertex straight to its posed place.
			Matrix34Multiply(m, inverse[i], data->poseMats + 12 * (uint64_t(f) * numPoses + i));
		}
	}

	// surfaces
	for (uint32_t i = 0; i < numMeshes; i++) {
		const byte *m = buf + ofsMeshes + 24 * uint64_t(i);
		IxmSurface *surf = &data->surfaces[i];
		surf->surfaceType = SurfaceTypeIxm;
		Dr_strncpyz(surf->name, reinterpret_cast<const char *>(text + U32(m)), sizeof(surf->name));
		// R_AddIXMSurfaces compares this name with strcmp, so a skin's entry matches only when it
		// is spelt in lower case.
		Dr_strlwr(surf->name);
		Shader *sh = R_FindShader(reinterpret_cast<const char *>(text + U32(m + 4)), LightmapNone, true);
		// A shader marked as default is replaced by the shared tr.defaultShader, so surfaces whose
		// shader was not found all use the same one.
		surf->shader = sh->defaultShader ? tr.defaultShader : sh;
		surf->data = data;
		surf->firstVertex = int32_t(U32(m + 8));
		surf->numVertexes = int32_t(U32(m + 12));
		surf->firstTriangle = int32_t(U32(m + 16));
		surf->numTriangles = int32_t(U32(m + 20));
	}

	// vertex arrays of the known types
	for (uint32_t i = 0; i < numArrays; i++) {
		const byte *a = buf + ofsArrays + 20 * uint64_t(i);
		uint32_t type = U32(a), format = U32(a + 8), n = U32(a + 12) * numVertexes;
		const byte *in = buf + U32(a + 16);
		switch (type) {
		case IxmPosition:
		case IxmTexCoord:
		case IxmNormal:
		case IxmTangent: {
			float *out = type == IxmPosition ? data->positions : type == IxmTexCoord ? data->texcoords
				: type == IxmNormal ? data->normals : data->tangents;
			for (uint32_t k = 0; k < n; k++)
				out[k] = F32(in + 4 * k);
			break;
		}
		case IxmBlendIndexes:
			for (uint32_t k = 0; k < n; k++)
				data->blendIndexes[k] = format == IxmInt ? byte(U32(in + 4 * k)) : in[k];
			break;
		case IxmBlendWeights:
			for (uint32_t k = 0; k < n; k++) {
				if (format == IxmFloat)
					data->blendWeights.f[k] = F32(in + 4 * k);
				else
					data->blendWeights.b[k] = in[k];
			}
			break;
		case IxmColor:
			memcpy(data->colors, in, n);
			break;
		default:
			break;
		}
	}
	for (uint64_t i = 0; i < uint64_t(numTriangles) * 3; i++)
		data->triangles[i] = int32_t(U32(buf + ofsTriangles + 4 * i));
	// The names are packed end to end in joint order, without an offset table; R_IXMLerpTag finds
	// the joint's number by stepping over them.
	char *names = data->jointNames;
	for (uint32_t i = 0; i < numJoints; i++) {
		const char *jointName = reinterpret_cast<const char *>(text + U32(buf + ofsJoints + 48 * uint64_t(i)));
		size_t len = strlen(jointName) + 1;
		memcpy(names, jointName, len);
		names += len;
	}
	// Each 32-byte entry starts with three minimums and three maximums; the last eight bytes are
	// not kept.
	for (uint32_t f = 0; ofsBounds && f < numFrames; f++)
		for (int k = 0; k < 6; k++)
			data->bounds[6 * f + k] = F32(buf + ofsBounds + 32 * uint64_t(f) + 4 * k);
	return true;
}

qhandle_t R_RegisterIXM(const char *name, Model *mod)
{
	return R_RegisterModelFile(name, mod, R_LoadIXM, "R_RegisterIXM: couldn't load ixm file %s\n");
}

// [SECTION] MATRICES -----------------------------------------------------------------------

void Matrix34Multiply(const float *a, const float *b, float *out)
{
	// Both inputs are treated as having a bottom row of 0 0 0 1, hence the extra term in the
	// fourth column. The result must not overlap a or b, because entries are written while both
	// are still being read.
	for (int r = 0; r < 3; r++) {
		const float *ar = a + 4 * r;
		for (int c = 0; c < 4; c++)
			out[4 * r + c] = ar[0] * b[c] + ar[1] * b[4 + c] + ar[2] * b[8 + c] + (c == 3 ? ar[3] : 0);
	}
}

// [SECTION] ANIMATION AND TAGS -------------------------------------------------------------

namespace {

const float identityMatrix[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
// The box R_ComputeIXMFogNum uses for a model without bounds. Its half diagonal gives a radius of
// about 13.9.
const vec3_t defaultBounds[2] = {{-8, -8, -8}, {8, 8, 8}};

// Whether the model has poses to read: a model with poses and no frames
// has no pose table and is drawn unposed.
bool R_IXMPosed(const IxmModelData *data)
{
	return data->numPoses > 0 && data->numFrames > 0;
}

int R_IXMFrameInRange(const IxmModelData *data, int frame)
{
	// The order matters for a model without frames: the upper limit gives -1, and the last line
	// turns that into 0.
	if (frame >= data->numFrames)
		frame = data->numFrames - 1;
	return frame < 0 ? 0 : frame;
}

} // namespace

// Fills one matrix per joint, each already multiplied by its parent's. Both frames must be in
// range, as they index the pose table unchecked: the tag query clamps them first and the back end
// wraps them. mats needs room for 12 floats per joint.
void ComputePoseMats(const IxmModelData *data, int frame, int oldframe, float backlerp, float *mats)
{
	const int *parents = data->jointParents;
	// Without poses every joint ends up as the identity, so callers need no special case.
	if (!R_IXMPosed(data)) {
		for (int i = 0; i < data->numJoints; i++) {
			if (parents[i] >= 0)
				Matrix34Multiply(mats + 12 * parents[i], identityMatrix, mats + 12 * i);
			else
				memcpy(mats + 12 * i, identityMatrix, sizeof(identityMatrix));
		}
		return;
	}
	const float *mat1 = data->poseMats + 12 * data->numPoses * frame;
	const float *mat2 = data->poseMats + 12 * data->numPoses * oldframe;
	for (int i = 0; i < data->numPoses; i++) {
		float m[12];
		if (frame == oldframe) {
			memcpy(m, mat1 + 12 * i, sizeof(m));
		} else {
			// backlerp is the share of oldframe: at 0.25 the result is three quarters frame and
			// one quarter oldframe. The entries are blended one by one, and the result is not made
			// a pure rotation again.
			for (int k = 0; k < 12; k++)
				m[k] = mat1[12 * i + k] * (1 - backlerp) + mat2[12 * i + k] * backlerp;
		}
		if (parents[i] >= 0)
			Matrix34Multiply(mats + 12 * parents[i], m, mats + 12 * i);
		else
			memcpy(mats + 12 * i, m, sizeof(m));
	}
}

// Returns 1 and the joint's placement, or 0 with a cleared axis and origin when no joint has the
// name. The comparison is case-sensitive, and of two joints with the same name the first is used.
int R_IXMLerpTag(TagOrientation *tag, const IxmModelData *data, int startFrame, int endFrame, float frac,
	const char *tagName)
{
	int joint = -1;
	const char *names = data->jointNames;
	for (int i = 0; i < data->numJoints; i++) {
		if (!strcmp(names, tagName)) {
			joint = i;
			break;
		}
		names += strlen(names) + 1;
	}
	if (joint < 0) {
		AxisClear(tag->axis);
		VectorClear(tag->origin);
		return 0;
	}
	static float mats[IXM_MAX_JOINTS * 12];
	// frac lands in the backlerp parameter, so 0 gives startFrame and 1 gives endFrame.
	ComputePoseMats(data, R_IXMFrameInRange(data, startFrame), R_IXMFrameInRange(data, endFrame), frac, mats);
	for (int i = 0; i < data->numJoints; i++) {
		float *m = mats + 12 * i;
		const float *j = data->jointMats + 12 * i;
		// The matrices so far move bind-pose points. Applying one to the joint's own bind
		// position, the fourth column of jointMats, gives the joint's posed position. In an
		// unposed model a joint at (3, 4, 5) thus gets the tag origin (3, 4, 5).
		for (int r = 0; r < 3; r++)
			m[4 * r + 3] += m[4 * r] * j[3] + m[4 * r + 1] * j[7] + m[4 * r + 2] * j[11];
	}
	const float *m = mats + 12 * joint;
	for (int r = 0; r < 3; r++) {
		// Columns of the matrix become the tag's axis vectors, so the indexes are swapped.
		for (int c = 0; c < 3; c++)
			tag->axis[c][r] = m[4 * r + c];
		tag->origin[r] = m[4 * r + 3];
	}
	return 1;
}

// [SECTION] SCENE --------------------------------------------------------------------------

int R_ComputeIXMFogNum(const IxmModelData *data, const SceneEntity *ent)
{
	if ((tr.refdef.rdflags & SceneNoWorldModel) || !tr.world)
		return 0;
	const float *mins = defaultBounds[0], *maxs = defaultBounds[1];
	if (data->bounds) {
		// The frame is used as it stands, so it must be valid before the call; R_AddIXMSurfaces
		// repairs it first.
		mins = data->bounds + 6 * ent->e.frame;
		maxs = mins + 3;
	}
	vec3_t diag, centre;
	VectorSubtract(maxs, mins, diag);
	VectorMA(mins, 0.5f, diag, centre);
	// Only the entity's origin is added. The test uses a sphere round the box, so the entity's
	// rotation matters only through the box's centre, which is not turned.
	VectorAdd(centre, ent->e.origin, centre);
	float radius = 0.5f * VectorLength(diag);
	// Fog 0 is skipped because 0 is the answer for no fog. The first volume that the sphere
	// overlaps on all three axes wins, even if a later one overlaps more.
	for (int i = 1; i < tr.world->numfogs; i++) {
		const FogVolume &fog = tr.world->fogs[i];
		int j;
		for (j = 0; j < 3; j++)
			if (centre[j] - radius >= fog.bounds[1][j] || centre[j] + radius <= fog.bounds[0][j])
				break;
		if (j == 3)
			return i;
	}
	return 0;
}

void R_AddIXMSurfaces(SceneEntity *ent)
{
	Model *mod = tr.currentModel;
	const IxmModelData *data = static_cast<const IxmModelData *>(mod->modelData);
	bool personalModel = (ent->e.renderfx & RenderFxThirdPerson) && !tr.viewParms.isPortal;
	if ((ent->e.renderfx & RenderFxWrapFrames) && data->numFrames > 0) {
		// A negative frame stays negative after the remainder, so the range test below still
		// catches it.
		ent->e.frame %= data->numFrames;
		ent->e.oldframe %= data->numFrames;
	}
	// A model without frames accepts only frame 0 for both values.
	bool bad = data->numFrames > 0 ? ent->e.frame >= data->numFrames || ent->e.frame < 0 ||
			ent->e.oldframe >= data->numFrames || ent->e.oldframe < 0
									: ent->e.frame || ent->e.oldframe;
	if (bad) {
		ri.Printf(PrintDeveloper, "R_AddIXMSurfaces: no such frame %d to %d for '%s'\n", ent->e.oldframe, ent->e.frame,
			mod->name);
		ent->e.frame = 0;
		ent->e.oldframe = 0;
	}
	if (data->bounds) {
		// The box covers both frames, since the blended pose lies between them. Minimums of -8 and
		// -10 give -10. A box that is culled returns before any lighting or fog work is done.
		const float *a = data->bounds + 6 * ent->e.frame, *b = data->bounds + 6 * ent->e.oldframe;
		vec3_t bounds[2];
		for (int i = 0; i < 3; i++) {
			bounds[0][i] = a[i] < b[i] ? a[i] : b[i];
			bounds[1][i] = a[3 + i] > b[3 + i] ? a[3 + i] : b[3 + i];
		}
		switch (R_CullLocalBox(bounds)) {
		case CullIn:
			tr.pc.c_box_cull_md3_in++;
			break;
		case CullClip:
			tr.pc.c_box_cull_md3_clip++;
			break;
		default:
			tr.pc.c_box_cull_md3_out++;
			return;
		}
	} else {
		tr.pc.c_box_cull_md3_clip++;
	}
	// A personal model is not drawn in this view, only its shadows may be, so its lighting is
	// worked out only for the higher shadow settings.
	if (!personalModel || r_shadows->integer > 1)
		R_SetupEntityLighting(&tr.refdef, ent);
	int fogNum = R_ComputeIXMFogNum(data, ent);
	for (int i = 0; i < data->numSurfaces; i++) {
		IxmSurface *surface = &data->surfaces[i];
		Shader *shader = surface->shader;
		// A custom shader takes precedence over a skin. With a skin, a surface it does not name
		// gets the default shader, not the model's own.
		if (ent->e.customShader) {
			shader = R_GetShaderByHandle(ent->e.customShader);
		} else if (ent->e.customSkin > 0 && ent->e.customSkin < tr.numSkins) {
			const Skin *skin = R_GetSkinByHandle(ent->e.customSkin);
			shader = tr.defaultShader;
			for (int j = 0; j < skin->numSurfaces; j++) {
				if (!strcmp(skin->surfaces[j]->name, surface->name)) {
					shader = skin->surfaces[j]->shader;
					break;
				}
			}
		}
		R_AddShadowSurfaces(surface, shader, personalModel, fogNum, ent->e.renderfx);
		if (!personalModel)
			R_AddDrawSurf(surface, shader, fogNum, 0);
	}
}

// [SECTION] TESSELLATION -------------------------------------------------------------------

void RB_IXMSurfaceAnim(void *surface)
{
	const IxmSurface *surf = static_cast<const IxmSurface *>(surface);
	const IxmModelData *data = surf->data;
	const RenderEntity &e = backEnd.currentEntity->e;
	// The frames are wrapped again here, independently of the front end. With 10 frames, -3 stays
	// -3 after the remainder and becomes 7 below. Without frames both are 0.
	int frame = data->numFrames ? e.frame % data->numFrames : 0;
	int oldframe = data->numFrames ? e.oldframe % data->numFrames : 0;
	if (frame < 0)
		frame += data->numFrames;
	if (oldframe < 0)
		oldframe += data->numFrames;
	float backlerp = e.backlerp;

	int numIndexes = surf->numTriangles * 3;
	if (!RB_TessHasRoom(surf->numVertexes, numIndexes))
		RB_CheckOverflow(surf->numVertexes, numIndexes);

	static float poseMats[IXM_MAX_JOINTS * 12];
	bool posed = R_IXMPosed(data);
	if (posed)
		ComputePoseMats(data, frame, oldframe, backlerp, poseMats);

	// Read only after the room check, because a check that empties the batch would change where
	// the new vertexes start.
	int base = tess.numVertexes;
	for (int i = 0; i < surf->numVertexes; i++) {
		int v = surf->firstVertex + i;
		float weights[4];
		int n = 0;
		for (; n < 4; n++) {
			float w = data->blendWeightsType == 7 ? data->blendWeights.f[4 * v + n]
												  : float(data->blendWeights.b[4 * v + n]) * (1.0f / 255.0f);
			// The first weight that is not positive ends the list, so used weights must come
			// first: 0.5, 0, 0.5 applies only the first. The weights are not rescaled to a sum of
			// 1.
			if (w <= 0)
				break;
			weights[n] = w;
		}
		float V[12];
		if (!posed || n == 0) {
			memcpy(V, identityMatrix, sizeof(V));
		} else {
			memset(V, 0, sizeof(V));
			for (int k = 0; k < n; k++) {
				const float *m = poseMats + 12 * data->blendIndexes[4 * v + k];
				for (int j = 0; j < 12; j++)
					V[j] += weights[k] * m[j];
			}
		}
		// The cofactors of the 3 x 3 part, which equal its inverse transpose times its
		// determinant. They keep normals perpendicular under uneven scaling without a division:
		// scales 2, 1, 1 give factors 1, 2, 2. The length is not restored to 1 here.
		const float N[9] = {
			V[5] * V[10] - V[6] * V[9], V[6] * V[8] - V[4] * V[10], V[4] * V[9] - V[5] * V[8],
			V[2] * V[9] - V[1] * V[10], V[0] * V[10] - V[2] * V[8], V[1] * V[8] - V[0] * V[9],
			V[1] * V[6] - V[2] * V[5], V[2] * V[4] - V[0] * V[6], V[0] * V[5] - V[1] * V[4],
		};
		const float *p = data->positions + 3 * v, *nrm = data->normals + 3 * v;
		int out = base + i;
		for (int r = 0; r < 3; r++) {
			tess.xyz[out][r] = V[4 * r] * p[0] + V[4 * r + 1] * p[1] + V[4 * r + 2] * p[2] + V[4 * r + 3];
			tess.normal[out][r] = N[3 * r] * nrm[0] + N[3 * r + 1] * nrm[1] + N[3 * r + 2] * nrm[2];
		}
		tess.xyz[out][3] = 1;
		tess.normal[out][3] = 0;
		// Both texture coordinate sets receive the same values, as the model carries only one.
		for (int pair = 0; pair < 2; pair++) {
			tess.texCoords[out][pair][0] = data->texcoords[2 * v];
			tess.texCoords[out][pair][1] = data->texcoords[2 * v + 1];
		}
		memcpy(tess.vertexColors[out], data->colors + 4 * v, 4);
	}
	const int32_t *tris = data->triangles + 3 * surf->firstTriangle;
	for (int i = 0; i < numIndexes; i++)
		tess.indexes[tess.numIndexes + i] = base + (tris[i] - surf->firstVertex);
	tess.numIndexes += numIndexes;
	tess.numVertexes += surf->numVertexes;
}
