// Skeletal models: a damaged-file table (each refusal with its message and
// no model data left), the stored arrays (blend indexes cut to their low
// byte, both weight formats), null pose and bounds pointers, joint and pose
// matrices against this test's own product, tags, frames in and out of
// range, skinning into tess (weights stop at the first non-positive one;
// no poses draws unposed), random and mutated files. Then a two-joint arm
// drawn on Mesa where this test's own skinning puts it.
#include "model_harness.h"
#include "support/test_support.h"

#include <cmath>
#include <functional>
#include <random>

using namespace renderer_test;
using namespace model_test;
using namespace kvjw_tools;

namespace {

// Every channel of the fixture's poses: offset -2, 1/1024 a step.
constexpr float kOffset = -2, kStep = 1.0f / 1024;

// Maps a channel value to its 16-bit code, the inverse of what Decoded computes: 26 becomes (26 +
// 2) * 1024 = 28672. Codes run from 0 to 65535, so fixture values must lie between -2 and just
// under 62.
uint16_t Q(float v)
{
	return IxmQuantise(v, kOffset, kStep);
}

// Gives the value that is left after the round trip through 16 bits. Expectations use it in place
// of the exact number, because a value such as the square root of one half is not a whole number
// of steps and comes back as 2772 / 1024 - 2 = 0.70703.
float Decoded(float v)
{
	return kOffset + float(Q(v)) * kStep;
}

// One pose's ten channels: translation, rotation (x y z w), scale.
void PushPose(std::vector<uint16_t> &data, const float t[3], const float q[4])
{
	// The push order is the channel order of the pose, so it must stay translation, rotation,
	// scale. Frame data is one flat list with nothing in it to mark where a joint or frame begins.
	for (int k = 0; k < 3; k++)
		data.push_back(Q(t[k]));
	for (int k = 0; k < 4; k++)
		data.push_back(Q(q[k]));
	for (int k = 0; k < 3; k++)
		data.push_back(Q(1));
}

// kRest is also used as the plain zero vector, for joint 0's pose and for matrices without
// translation. kHandUp is 26 because the hand rests at 10 and rises 16.
const float kRest[3] = {0, 0, 0}, kHandRest[3] = {0, 0, 10}, kHandUp[3] = {0, 0, 26};
const float kNoTurn[4] = {0, 0, 0, 1};
const float kQuarter[4] = {0, 0, float(M_SQRT1_2), float(M_SQRT1_2)};

// The arm: a quad facing -x at x = -2 (y -20..20, z -20..20); its lower
// corners on joint 0, its upper ones on joints 0 and 1 by `upperWeights`.
// Joint 1 ("hand", resting at z 10) moves up 16 in frame 1 and turns a
// quarter about z in frame 2.
IxmDesc Arm(bool byteWeights = true, bool intIndexes = false)
{
	IxmDesc d;
	d.numVertexes = 4;
	// Each pair is (y, z), since x is the constant -2. Corners 0 and 1 are the lower edge and 2
	// and 3 the upper one, which is why the loop below picks indexes and weights by i < 2.
	const float corners[4][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
	IxmArrayDesc pos{0, 0, 7, 3, {}}, st{1, 0, 7, 2, {}}, nrm{2, 0, 7, 3, {}};
	// The two flags choose between the storage forms the loader takes: format 1 is bytes, 4 is
	// 32-bit integers and 7 is floats. Blend indexes come as bytes or integers, blend weights as
	// bytes or floats.
	IxmArrayDesc idx{4, 0, intIndexes ? 4u : 1u, 4, {}}, wts{5, 0, byteWeights ? 1u : 7u, 4, {}};
	IxmArrayDesc col{6, 0, 1, 4, {}};
	for (int i = 0; i < 4; i++) {
		pos.values.insert(pos.values.end(), {-2, corners[i][0], corners[i][1]});
		st.values.insert(st.values.end(), {double(i & 1), double(i >> 1)});
		nrm.values.insert(nrm.values.end(), {-1, 0, 0});
		idx.values.insert(idx.values.end(), {0, double(i < 2 ? 0 : 1), 0, 0});
		// Byte weights are shares of 255, so the upper corners' 128 and 127 add up to a whole but
		// give joint 1 slightly under half (127 / 255 = 0.498). The float form gives it exactly
		// half.
		if (byteWeights)
			wts.values.insert(wts.values.end(), {i < 2 ? 255.0 : 128.0, i < 2 ? 0.0 : 127.0, 0, 0});
		else
			wts.values.insert(wts.values.end(), {i < 2 ? 1.0 : 0.5, i < 2 ? 0.0 : 0.5, 0, 0});
		col.values.insert(col.values.end(), {255, 0, 0, 255});
	}
	// Tests and the damage table reach into this list by position, not by type number: [3] is the
	// blend indexes (type 4) and [4] the weights (type 5). Reordering it would make them damage or
	// replace the wrong array.
	d.arrays = {pos, st, nrm, idx, wts, col};
	d.triangles = {{0, 1, 2}, {0, 2, 3}};
	d.meshes = {{"Arm_Mesh", "models/ixm/arm", 0, 4, 0, 2}};
	IxmJointDesc root, hand;
	root.name = "root";
	hand.name = "hand";
	hand.parent = 0;
	hand.translate[2] = 10;
	d.joints = {root, hand};
	IxmPoseDesc pose;
	// All ten channels share one offset and step, which is what lets PushPose encode translation,
	// rotation and scale with the same Q.
	for (int c = 0; c < 10; c++) {
		pose.offset[c] = kOffset;
		pose.scale[c] = kStep;
	}
	IxmPoseDesc handPose = pose;
	handPose.parent = 0;
	d.poses = {pose, handPose};
	d.numFrames = 3;
	// Poses go in frame by frame, root before hand within a frame. Joint 1 of frame f is therefore
	// pose 2 * f + 1, the index used when poseMats is checked.
	PushPose(d.frameData, kRest, kNoTurn);
	PushPose(d.frameData, kHandRest, kNoTurn);
	PushPose(d.frameData, kRest, kNoTurn);
	PushPose(d.frameData, kHandUp, kNoTurn);
	PushPose(d.frameData, kRest, kNoTurn);
	PushPose(d.frameData, kHandRest, kQuarter);
	for (int f = 0; f < 3; f++) {
		IxmBoundsDesc b;
		const float mins[3] = {-4, -24, -24}, maxs[3] = {4, 24, 40};
		memcpy(b.mins, mins, sizeof(mins));
		memcpy(b.maxs, maxs, sizeof(maxs));
		d.bounds.push_back(b);
	}
	return d;
}

// Starts the renderer with files served from memory, so a test can build a model, put it under a
// name and register it without touching the disk.
class Ixm : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Start();
		ServeFromMemory();
	}
	// Builds and registers the model and returns its loaded data, or null if it is refused. The
	// handle is kept in the member for later tag and bounds calls; a refusal leaves the earlier
	// handle in place.
	const IxmModelData *Load(const IxmDesc &d, const char *name = "models/arm.ixm")
	{
		Served()[name] = BuildIxm(d);
		qhandle_t h = exports->RegisterModel(name);
		if (!h)
			return nullptr;
		handle = h;
		return static_cast<const IxmModelData *>(R_GetModelByHandle(h)->modelData);
	}
	qhandle_t handle = 0;
};

// One row of the table. Changes to the description happen before the file is built, so its offsets
// and counts still agree; changes to the bytes happen afterwards and can make the header
// contradict the contents. Either function may be null.
struct Damage {
	const char *label;
	std::function<void(IxmDesc &)> describe;          // a damaged description
	std::function<void(std::vector<uint8_t> &)> damage;  // then damaged bytes
	const char *message;                              // before the "couldn't load" line
};

class IxmDamaged : public Ixm, public ::testing::WithParamInterface<Damage> {};

TEST_P(IxmDamaged, IsRefusedWithItsWarningAndNoModelData)
{
	IxmDesc d = Arm();
	if (GetParam().describe)
		GetParam().describe(d);
	std::vector<uint8_t> file = BuildIxm(d);
	if (GetParam().damage)
		GetParam().damage(file);
	Served()["models/d.ixm"] = file;
	// The slot is taken before the free memory is noted, so the comparison below covers just what
	// the loader itself allocates. Calling the loader directly also leaves the slot at hand to
	// inspect after the refusal.
	Model *mod = R_AllocModel();
	int before = Hunk_MemoryRemaining();
	printed.clear();
	EXPECT_EQ(R_RegisterIXM("models/d.ixm", mod), 0);
	// The whole output is compared, so an extra warning fails the row as surely as a missing one.
	// An empty message means that the closing line is the sole output.
	EXPECT_EQ(printed, std::string(GetParam().message) + "R_RegisterIXM: couldn't load ixm file models/d.ixm\n");
	EXPECT_EQ(Hunk_MemoryRemaining(), before);
	EXPECT_EQ(mod->type, ModelBad);
	EXPECT_EQ(mod->modelData, nullptr);
}

// Byte offset of vertex array record i, 20 bytes each, with the data offset in its last four bytes
// (+ 16). The table's start is read from the built file, so it need not be known here.
size_t Array(const std::vector<uint8_t> &f, int i)
{
	return size_t(GetLE32(f, IXM_OFS_VERTEXARRAYS)) + 20 * size_t(i);
}
// Offset of the first mesh record, which begins with the text offsets of its name and, at + 4, its
// material.
size_t Mesh(const std::vector<uint8_t> &f)
{
	return size_t(GetLE32(f, IXM_OFS_MESHES));
}
// Joint records are 48 bytes: the name's text offset, the parent and ten floats.
size_t Joint(const std::vector<uint8_t> &f, int i)
{
	return size_t(GetLE32(f, IXM_OFS_JOINTS)) + 48 * size_t(i);
}

#define M "R_LoadIXM: models/d.ixm "
// Many rows sit right at a limit: 129 joints, triangle index 4 of 4 vertexes, a joint that is its
// own parent. TriangleOutsideItsMesh uses vertex 3, which the model has but its three-vertex mesh
// does not. In the last two rows values[13] is vertex 3's second blend index (4 * 3 + 1), which
// carries weight 127; 258 must be refused because its low byte is 2, one past the last joint.
const Damage kDamages[] = {
	{"WrongMagic", nullptr, [](auto &f) { f[3] = 'x'; }, ""},
	{"ShorterThanHeader", nullptr, [](auto &f) { f.resize(123); }, ""},
	{"WrongVersion", nullptr, [](auto &f) { SetLE32(f, IXM_VERSION, 3); }, M "is a unsupported IXM version (3), only version 2 is supported.\n"},
	{"SizePastFile", nullptr, [](auto &f) { SetLE32(f, IXM_FILESIZE, int32_t(f.size()) + 1); }, ""},
	{"SizePast16MB", nullptr, [](auto &f) { f.resize(16777220); SetLE32(f, IXM_FILESIZE, 16777217); }, ""},
	{"Joints129", nullptr, [](auto &f) { SetLE32(f, IXM_NUM_JOINTS, 129); }, M "has more than 128 joints (129).\n"},
	{"TextPastEnd", nullptr, [](auto &f) { SetLE32(f, IXM_NUM_TEXT, int32_t(f.size())); }, ""},
	{"NoVertexArrays", nullptr, [](auto &f) { SetLE32(f, IXM_NUM_VERTEXARRAYS, 0); }, ""},
	{"NoVertexes", nullptr, [](auto &f) { SetLE32(f, IXM_NUM_VERTEXES, 0); }, ""},
	{"ArraySizeZero", [](auto &d) { d.arrays[1].size = 0; }, nullptr, ""},
	{"ArraySizeFive", [](auto &d) { d.arrays[1].size = 5; }, nullptr, ""},
	{"Int16Format", [](auto &d) { d.arrays.push_back({9, 0, 2, 1, {0, 0, 0, 0}}); }, nullptr, ""},
	{"HalfFloatFormat", [](auto &d) { d.arrays.push_back({9, 0, 6, 1, {0, 0, 0, 0}}); }, nullptr, ""},
	{"DoubleFormat", [](auto &d) { d.arrays.push_back({9, 0, 8, 1, {0, 0, 0, 0}}); }, nullptr, ""},
	{"ArrayDataPastEnd", nullptr, [](auto &f) { SetLE32(f, Array(f, 0) + 16, int32_t(f.size()) - 8); }, ""},
	{"PositionsAsBytes", [](auto &d) { d.arrays[0] = {0, 0, 1, 3, std::vector<double>(12, 0)}; }, nullptr, ""},
	{"NormalsOfFour", [](auto &d) { d.arrays[2] = {2, 0, 7, 4, std::vector<double>(16, 0)}; }, nullptr, ""},
	{"IndexesAsFloats", [](auto &d) { d.arrays[3].format = 7; }, nullptr, ""},
	{"WeightsAsInts", [](auto &d) { d.arrays[4].format = 4; }, nullptr, ""},
	{"ColoursAsFloats", [](auto &d) { d.arrays[5].format = 7; }, nullptr, ""},
	{"NoTriangles", nullptr, [](auto &f) { SetLE32(f, IXM_NUM_TRIANGLES, 0); }, ""},
	{"TrianglesPastEnd", nullptr, [](auto &f) { SetLE32(f, IXM_NUM_TRIANGLES, 100000); }, ""},
	{"TriangleIndexAtCount", [](auto &d) { d.triangles[1][2] = 4; }, nullptr, ""},
	{"NoMeshes", nullptr, [](auto &f) { SetLE32(f, IXM_NUM_MESHES, 0); }, ""},
	{"MeshesPastEnd", nullptr, [](auto &f) { SetLE32(f, IXM_OFS_MESHES, int32_t(f.size()) - 8); }, ""},
	{"Mesh1000Vertexes", [](auto &d) { d.meshes[0].numVertexes = 1000; }, nullptr, M "has more than 999 verts on Arm_Mesh (1000).\n"},
	{"Mesh2000Triangles", [](auto &d) { d.meshes[0].numTriangles = 2000; d.meshes[0].name = ""; }, nullptr, M "has more than 1999 triangles on a surface (2000).\n"},
	{"FirstVertexAtCount", [](auto &d) { d.meshes[0].firstVertex = 4; d.meshes[0].numVertexes = 0; }, nullptr, ""},
	{"VertexesPastCount", [](auto &d) { d.meshes[0].firstVertex = 1; }, nullptr, ""},
	{"FirstTriangleAtCount", [](auto &d) { d.meshes[0].firstTriangle = 2; d.meshes[0].numTriangles = 0; }, nullptr, ""},
	{"TrianglesPastCount", [](auto &d) { d.meshes[0].firstTriangle = 1; }, nullptr, ""},
	{"MeshNamePastText", nullptr, [](auto &f) { SetLE32(f, Mesh(f), GetLE32(f, IXM_NUM_TEXT)); }, ""},
	{"MaterialPastText", nullptr, [](auto &f) { SetLE32(f, Mesh(f) + 4, 1 << 20); }, ""},
	{"NameUnterminated", nullptr, [](auto &f) { SetLE32(f, IXM_NUM_TEXT, GetLE32(f, IXM_NUM_TEXT) - 1); }, ""},
	{"TriangleOutsideItsMesh", [](auto &d) { d.meshes[0].numVertexes = 3; d.meshes[0].numTriangles = 1; d.triangles[0] = {0, 1, 3}; }, nullptr, ""},
	{"PosesUnlikeJoints", [](auto &d) { d.poses.pop_back(); }, nullptr, M "has 1 poses and 2 joints, must have the same number or 0 poses\n"},
	{"JointsPastEnd", nullptr, [](auto &f) { SetLE32(f, IXM_OFS_JOINTS, int32_t(f.size()) - 50); }, ""},
	{"JointParentMinusTwo", [](auto &d) { d.joints[1].parent = -2; }, nullptr, ""},
	{"JointParentItself", [](auto &d) { d.joints[1].parent = 1; }, nullptr, ""},
	{"JointParentLater", [](auto &d) { d.joints[0].parent = 1; d.joints[1].parent = -1; }, nullptr, ""},
	{"JointParentAtCount", [](auto &d) { d.joints[1].parent = 2; }, nullptr, ""},
	{"JointNamePastText", nullptr, [](auto &f) { SetLE32(f, Joint(f, 1), GetLE32(f, IXM_NUM_TEXT) + 3); }, ""},
	{"PosesPastEnd", nullptr, [](auto &f) { SetLE32(f, IXM_OFS_POSES, int32_t(f.size()) - 80); }, ""},
	{"PoseParentAtJointCount", [](auto &d) { d.poses[1].parent = 2; }, nullptr, ""},
	{"FrameDataPastEnd", [](auto &d) { d.bounds.clear(); }, [](auto &f) { SetLE32(f, IXM_NUM_FRAMES, 4); }, ""},
	{"BoundsPastEnd", nullptr, [](auto &f) { SetLE32(f, IXM_NUM_FRAMES, 2); SetLE32(f, IXM_OFS_BOUNDS, int32_t(f.size()) - 40); }, ""},
	{"WeightedIndexPastJoints", [](auto &d) { d.arrays[3].values[13] = 2; }, nullptr, ""},
	{"WeightedIntIndexLowByte", [](auto &d) { d.arrays[3].format = 4; d.arrays[3].values[13] = 258; }, nullptr, ""},
};
#undef M

// The labels become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, IxmDamaged, ::testing::ValuesIn(kDamages),
	[](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.label); });

// This test's own matrices: the joints' rotation-scale-translation matrix
// and the product of 3 x 4 matrices.
struct Mat {
	// Three rows of four, row by row, with the translation in the fourth column: elements 3, 7 and
	// 11. A last row of 0 0 0 1 is implied.
	float m[12];
};
// The scale multiplies whole rows, so it acts after the rotation. The quaternion is used as given,
// without being normalised. A quarter turn about z (z and w both 0.7071) gives the rows 0 -1 0, 1
// 0 0 and 0 0 1.
Mat Rst(const float q[4], const float s[3], const float t[3])
{
	float x = q[0], y = q[1], z = q[2], w = q[3];
	return {{s[0] * (1 - 2 * (y * y + z * z)), s[0] * (2 * x * y - 2 * w * z), s[0] * (2 * x * z + 2 * w * y), t[0],
		s[1] * (2 * x * y + 2 * w * z), s[1] * (1 - 2 * (x * x + z * z)), s[1] * (2 * y * z - 2 * w * x), t[1],
		s[2] * (2 * x * z - 2 * w * y), s[2] * (2 * y * z + 2 * w * x), s[2] * (1 - 2 * (x * x + y * y)), t[2]}};
}
// The result applies b first and then a. The implied last row is why a's own translation is added
// in column 3 alone.
Mat Mul(const Mat &a, const Mat &b)
{
	Mat o;
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 4; c++)
			o.m[4 * r + c] = a.m[4 * r] * b.m[c] + a.m[4 * r + 1] * b.m[4 + c] + a.m[4 * r + 2] * b.m[8 + c] + (c == 3 ? a.m[4 * r + 3] : 0);
	return o;
}
// The pose channels of the fixture as the loader decodes them.
Mat DecodedPose(const float t[3], const float q[4])
{
	// The decoded quaternion is deliberately not brought back to unit length. For the quarter turn
	// the first element is 1 - 2 * 0.70703 * 0.70703 = 0.0002 rather than 0, which is more than
	// the tolerance of 1e-4 used in the comparisons.
	float dt[3], dq[4], ds[3];
	for (int k = 0; k < 3; k++) {
		dt[k] = Decoded(t[k]);
		ds[k] = Decoded(1);
	}
	for (int k = 0; k < 4; k++)
		dq[k] = Decoded(q[k]);
	return Rst(dq, ds, dt);
}

TEST_F(Ixm, ArraysAndMatricesAreStored)
{
	IxmDesc d = Arm(false, true);
	// Vertex 0 names joints 2, 300 and 4 in a two-joint model. The file still loads because those
	// slots have weight 0 in the next line; a joint index is refused when it has a weight. 300 is
	// stored as 300 - 256 = 44.
	d.arrays[3].values = {1, 2, 300, 4, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
	d.arrays[4].values = {1, 0, 0, 0, 1, 0, 0, 0, 0.5, 0.5, 0, 0, 0.5, 0.5, 0, 0};
	const IxmModelData *data = Load(d);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(R_GetModelByHandle(handle)->type, ModelIxm);
	EXPECT_EQ(R_GetModelByHandle(handle)->dataSize, 0);
	EXPECT_EQ(data->numVertexes, 4);
	EXPECT_EQ(data->numFrames, 3);
	EXPECT_EQ(data->numJoints, 2);
	// int32 blend indexes keep their low byte
	EXPECT_EQ(data->blendIndexes[0], 1);
	EXPECT_EQ(data->blendIndexes[1], 2);
	EXPECT_EQ(data->blendIndexes[2], 44);
	EXPECT_EQ(data->blendIndexes[3], 4);
	EXPECT_EQ(data->blendWeightsType, 7);
	EXPECT_FLOAT_EQ(data->blendWeights.f[9], 0.5f);
	// Vertex 2's z: positions are three floats per vertex.
	EXPECT_FLOAT_EQ(data->positions[3 * 2 + 2], 20);
	EXPECT_EQ(data->colors[0], 255);
	EXPECT_EQ(data->jointParents[1], 0);
	EXPECT_STREQ(data->jointNames, "root");
	// Joint names lie one after another, each with its terminator, so the second starts five bytes
	// in, after "root".
	EXPECT_STREQ(data->jointNames + 5, "hand");
	ASSERT_EQ(data->numSurfaces, 1);
	// The surface name is stored in lower case, though the description spells it Arm_Mesh.
	EXPECT_STREQ(data->surfaces[0].name, "arm_mesh");
	EXPECT_EQ(data->surfaces[0].surfaceType, SurfaceTypeIxm);
	EXPECT_EQ(data->surfaces[0].shader, tr.defaultShader);  // no such image
	ASSERT_NE(data->bounds, nullptr);
	// Six floats per frame, mins before maxs, so this is the top z of frame 2.
	EXPECT_EQ(data->bounds[6 * 2 + 5], 40);
	vec3_t mins, maxs;
	R_ModelBounds(handle, mins, maxs);
	EXPECT_EQ(mins[1], -24);
	EXPECT_EQ(maxs[2], 40);

	// joint 1: its rest matrix under joint 0's; pose (frame, 1) = parent x
	// pose x inverse of the rest, against this test's product
	const float one[3] = {1, 1, 1};
	Mat rest = Rst(kNoTurn, one, kHandRest);
	// The bytes are compared, so even the sign of a zero has to agree. That works because these
	// values are exactly 0, 1 and 10.
	EXPECT_EQ(memcmp(data->jointMats + 12, rest.m, sizeof(rest.m)), 0);
	Mat restInverse = Rst(kNoTurn, one, kRest);
	// The rest matrix is a pure move by 10 along z, so its inverse is a move by -10. In frame 1
	// the product's element 11 is then 26 - 10 = 16: a pose matrix holds the movement away from
	// rest, not the joint's position.
	restInverse.m[11] = -10;
	for (int f = 0; f < 3; f++) {
		const float *t = f == 1 ? kHandUp : kHandRest;
		const float *q = f == 2 ? kQuarter : kNoTurn;
		// joint 0 rests at the origin, unturned
		Mat want = Mul(Rst(kNoTurn, one, kRest), Mul(DecodedPose(t, q), restInverse));
		for (int k = 0; k < 12; k++)
			EXPECT_NEAR(data->poseMats[12 * (2 * f + 1) + k], want.m[k], 1e-4) << "frame " << f << " element " << k;
	}
}

TEST_F(Ixm, ModelsWithoutPosesOrBoundsHaveNullTables)
{
	IxmDesc d = Arm();
	d.poses.clear();
	d.frameData.clear();
	d.bounds.clear();
	const IxmModelData *data = Load(d);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(data->poseMats, nullptr);
	EXPECT_EQ(data->bounds, nullptr);
	// Set to non-zero values so that the call has to write the zeros itself. The lengths add up to
	// 0 just when both vectors are zero.
	vec3_t mins = {1, 1, 1}, maxs = {1, 1, 1};
	R_ModelBounds(handle, mins, maxs);
	EXPECT_EQ(VectorLength(mins) + VectorLength(maxs), 0.0f);
	// a joint with parent -1 keeps its own rest matrix
	EXPECT_EQ(data->jointMats[11], 0);
	EXPECT_EQ(data->jointMats[12 + 11], 10);
}

TEST_F(Ixm, TagsFollowTheirJoint)
{
	ASSERT_NE(Load(Arm()), nullptr);
	TagOrientation tag;
	// frame 1: the hand moved up to z 26
	ASSERT_EQ(exports->LerpTag(&tag, handle, 1, 1, 0, "hand"), 1);
	EXPECT_NEAR(tag.origin[2], Decoded(26), 1e-4);
	EXPECT_NEAR(tag.axis[0][0], 1, 1e-4);
	// halfway from frame 0 to 1
	ASSERT_EQ(exports->LerpTag(&tag, handle, 0, 1, 0.5f, "hand"), 1);
	// Both ends decode exactly, so this is (10 + 26) / 2 = 18. Unlike a pose matrix, a tag gives
	// the joint's own position with the rest offset included.
	EXPECT_NEAR(tag.origin[2], (Decoded(10) + Decoded(26)) / 2, 1e-4);
	// frame 2: the axes are the decoded quarter turn's columns
	float q[4];
	for (int k = 0; k < 4; k++)
		q[k] = Decoded(kQuarter[k]);
	float ds[3] = {Decoded(1), Decoded(1), Decoded(1)};
	Mat turn = Rst(q, ds, kRest);
	for (int frame : {2, 9}) {  // past the last frame: the last
		ASSERT_EQ(exports->LerpTag(&tag, handle, frame, frame, 0, "hand"), 1);
		// The indexes are swapped on purpose: tag axis c is column c of the matrix, read down its
		// rows.
		for (int r = 0; r < 3; r++)
			for (int c = 0; c < 3; c++)
				EXPECT_NEAR(tag.axis[c][r], turn.m[4 * r + c], 1e-4) << frame << ": " << r << c;
		EXPECT_NEAR(tag.origin[2], Decoded(10), 1e-4);
	}
	// a negative frame is frame 0
	ASSERT_EQ(exports->LerpTag(&tag, handle, -3, -3, 0, "hand"), 1);
	EXPECT_NEAR(tag.origin[2], Decoded(10), 1e-4);
	// Filled with junk so that the failed lookup must write the unit axes and zero origin itself.
	// It fails because joint names are matched by case.
	memset(&tag, 0x7f, sizeof(tag));
	EXPECT_EQ(exports->LerpTag(&tag, handle, 0, 1, 0.5f, "HAND"), 0);
	EXPECT_EQ(tag.axis[1][1], 1);
	EXPECT_EQ(tag.origin[0], 0);
}

// Skins one surface into tess for an entity of these frames.
class IxmSkinning : public Ixm {
protected:
	void Tessellate(const IxmModelData *data, int frame, int oldframe, float backlerp)
	{
		// Static because backEnd keeps the pointer after this function returns. It is cleared on
		// each call so that nothing carries over from the last one.
		static SceneEntity ent;
		memset(&ent, 0, sizeof(ent));
		ent.e.frame = frame;
		ent.e.oldframe = oldframe;
		ent.e.backlerp = backlerp;
		backEnd.currentEntity = &ent;
		// Starting from an empty batch puts the surface's vertexes and indexes at 0, where the
		// tests read them.
		tess.numVertexes = tess.numIndexes = 0;
		tess.shader = tr.defaultShader;
		RB_IXMSurfaceAnim(&data->surfaces[0]);
	}
	void TearDown() override
	{
		// Empties the batch before the renderer is torn down, so no skinned vertexes are left
		// waiting in it.
		tess.numVertexes = tess.numIndexes = 0;
		Ixm::TearDown();
	}
};

TEST_F(IxmSkinning, WeightsStopAtTheFirstNonPositiveOne)
{
	IxmDesc d = Arm(false);
	// vertex 2: weights 1.0, 0, 0.5, 0.5 on joints 1, 0, 0, 0: joint 1 alone
	d.arrays[3].values = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0};
	d.arrays[4].values = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5, 0.5, 0.5, 0.5, 0, 0};
	const IxmModelData *data = Load(d);
	ASSERT_NE(data, nullptr);
	Tessellate(data, 1, 1, 0);
	ASSERT_EQ(tess.numVertexes, 4);
	ASSERT_EQ(tess.numIndexes, 6);
	// The hand rises from 10 to 26, so the lift is 16. Vertex 2 follows joint 1 alone and ends at
	// 36; vertex 3 is shared equally between the joints and ends at 28. Without the stop at the
	// zero, vertex 2's weights would add up to 2.
	float lift = Decoded(26) - Decoded(10);
	EXPECT_NEAR(tess.xyz[0][2], -20, 1e-4);
	EXPECT_NEAR(tess.xyz[2][2], 20 + lift, 1e-3);
	EXPECT_NEAR(tess.xyz[3][2], 20 + lift / 2, 1e-3);
	EXPECT_EQ(tess.xyz[2][3], 1);
	EXPECT_NEAR(tess.normal[2][0], -1, 1e-3);
	EXPECT_EQ(tess.vertexColors[1][0], 255);
	EXPECT_EQ(tess.indexes[5], 3);
	// back-lerp 0.25 from frame 1 to frame 0 moves by 0.75 of the lift
	Tessellate(data, 1, 0, 0.25f);
	// backlerp is the old frame's share, so 0.75 of the way to frame 1 gives 20 + 12 = 32.
	EXPECT_NEAR(tess.xyz[2][2], 20 + 0.75f * lift, 1e-3);
}

TEST_F(IxmSkinning, PosesWithoutFramesAndModelsWithoutPosesDrawUnposed)
{
	// Variant 0 keeps the poses but has no frames; variant 1 has neither. Both must cope with
	// frame numbers that do not exist.
	for (int variant = 0; variant < 2; variant++) {
		IxmDesc d = Arm();
		d.bounds.clear();
		d.frameData.clear();
		d.numFrames = 0;
		if (variant)
			d.poses.clear();
		const IxmModelData *data = Load(d, variant ? "models/b.ixm" : "models/a.ixm");
		ASSERT_NE(data, nullptr) << variant;
		Tessellate(data, 3, 5, 0.5f);
		// Exact equality is right here: with no pose to apply, the stored positions must arrive
		// unchanged.
		for (int v = 0; v < 4; v++)
			for (int k = 0; k < 3; k++)
				EXPECT_EQ(tess.xyz[v][k], data->positions[3 * v + k]) << variant;
		TagOrientation tag;
		EXPECT_EQ(R_LerpTag(&tag, handle, 2, 7, 0.5f, "hand"), 1);
		// The tag falls back to the hand's rest position, z 10.
		EXPECT_NEAR(tag.origin[2], 10, 1e-5);
	}
}

TEST_F(Ixm, TextDescriptionsBuildWhatCodeDoes)
{
	// Mask 7 turns on the three translation channels, so each framedata line holds three values
	// for each of the two joints. The step is 0.015625 = 1/64: the hand's 512 decodes to 8, its
	// rest height, and 1536 to 24. The two radii at the end of a bounds line may be left out.
	const char text[] = R"(
# a quad on two joints, two frames of translation channels
vertexes 4
array 0 7 3  0 -8 0  0 8 0  0 8 16  0 -8 16
array 4 1 4  0 0 0 0  0 0 0 0  0 1 0 0  1 0 0 0
array 5 1 4  255 0 0 0  255 0 0 0  128 127 0 0  255 0 0 0
mesh Arm models/t/arm 0 4 0 2
tri 0 1 2
tri 0 2 3
joint root -1  0 0 0  0 0 0 1  1 1 1
joint hand 0  0 0 8  0 0 0 1  1 1 1
pose -1 7  0 0 0 0 0 0 1 1 1 1  0.015625 0.015625 0.015625 0 0 0 0 0 0 0
pose 0 7  0 0 0 0 0 0 1 1 1 1  0.015625 0.015625 0.015625 0 0 0 0 0 0 0
frames 2
framedata 0 0 0 0 0 512
framedata 0 0 0 0 0 1536
bounds 0 -8 0 1 8 24
bounds 0 -8 0 1 8 40 8 40
)";
	IxmDesc parsed;
	std::string error;
	ASSERT_TRUE(ParseIxmDesc(text, &parsed, &error)) << error;
	IxmDesc d;
	d.numVertexes = 4;
	d.arrays = {{0, 0, 7, 3, {0, -8, 0, 0, 8, 0, 0, 8, 16, 0, -8, 16}}, {4, 0, 1, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}},
		{5, 0, 1, 4, {255, 0, 0, 0, 255, 0, 0, 0, 128, 127, 0, 0, 255, 0, 0, 0}}};
	d.meshes = {{"Arm", "models/t/arm", 0, 4, 0, 2}};
	d.triangles = {{0, 1, 2}, {0, 2, 3}};
	IxmJointDesc root, hand;
	root.name = "root";
	hand.name = "hand";
	hand.parent = 0;
	hand.translate[2] = 8;
	d.joints = {root, hand};
	IxmPoseDesc pose;
	// The other channels are not stored in the frames and keep their offsets, so the default
	// description must give them the same values as the text's pose lines do.
	pose.mask = 7;
	for (int c = 0; c < 3; c++)
		pose.scale[c] = 1.0f / 64;
	IxmPoseDesc handPose = pose;
	handPose.parent = 0;
	d.poses = {pose, handPose};
	d.numFrames = 2;
	d.frameData = {0, 0, 0, 0, 0, 512, 0, 0, 0, 0, 0, 1536};
	IxmBoundsDesc b0, b1;
	b0.mins[1] = b1.mins[1] = -8;
	b0.maxs[0] = b1.maxs[0] = 1;
	b0.maxs[1] = b1.maxs[1] = 8;
	b0.maxs[2] = 24;
	b1.maxs[2] = 40;
	b1.xyRadius = 8;
	b1.radius = 40;
	d.bounds = {b0, b1};
	// The built files are compared byte by byte, which covers fields that no loader check would
	// notice, such as the radii.
	EXPECT_TRUE(BuildIxm(parsed) == BuildIxm(d));
	const IxmModelData *data = Load(parsed);
	ASSERT_NE(data, nullptr);
	// frame 1 lifts the hand by 1536 / 64 - 8 = 16
	EXPECT_NEAR(data->poseMats[12 * 3 + 11], 16, 1e-5);
	std::string bad;
	// The message carries the line number and says what the joint line lacks.
	EXPECT_FALSE(ParseIxmDesc("joint hand\n", &parsed, &bad));
	EXPECT_EQ(bad, "line 1: joint needs a name, a parent and ten values");
}

// Passes if nothing crashes: there are no expectations on which files load, but one that does load
// must also survive skinning and a tag lookup.
TEST_F(Ixm, RandomAndMutatedFilesStayInsideTheFile)
{
	std::mt19937 rng(test_support::FuzzSeed(99));
	int rounds = test_support::FuzzRounds(500);
	const std::vector<uint8_t> sound[2] = {BuildIxm(Arm()), BuildIxm(Arm(false, true))};
	for (int round = 0; round < rounds; round++) {
		// The lowest bit of the round picks the file and the rest the kind of damage, so six
		// rounds in a row cover each pairing of two files with three kinds.
		std::vector<uint8_t> file = sound[round & 1];
		int mode = (round >> 1) % 3;
		if (mode == 0) {
			for (int i = 0; i < 3; i++) {
				size_t at = (rng() % (file.size() / 4)) * 4;
				// Small counts, sign and overflow edges and 128, the joint limit, reach the range
				// checks far more often than random numbers would.
				const int32_t values[] = {0, -1, 1, 2, 3, 4, 124, 128, 0x7fffffff, int32_t(rng())};
				SetLE32(file, at, values[rng() % 10]);
			}
		} else if (mode == 1) {
			for (int i = 0; i < 8; i++)
				file[16 + rng() % (file.size() - 16)] ^= uint8_t(1 << (rng() % 8));
		} else {
			file.resize(16 + rng() % (file.size() - 16));
			SetLE32(file, IXM_FILESIZE, int32_t(file.size()));
		}
		char name[32];
		snprintf(name, sizeof(name), "models/r%d.ixm", round);
		Served()[name] = file;
		qhandle_t h = RE_RegisterModel(name);
		// The loaded model no longer needs the served file, and dropping it keeps the map from
		// growing with the rounds.
		Served().erase(name);
		if (h) {
			const IxmModelData *data = static_cast<const IxmModelData *>(R_GetModelByHandle(h)->modelData);
			for (int s = 0; s < data->numSurfaces; s++) {
				static SceneEntity ent;
				memset(&ent, 0, sizeof(ent));
				// Frame numbers run far past the end and below zero, so the handling of
				// out-of-range frames is tried along with the damaged data.
				ent.e.frame = round;
				ent.e.oldframe = -round;
				ent.e.backlerp = 0.5f;
				backEnd.currentEntity = &ent;
				tess.numVertexes = tess.numIndexes = 0;
				tess.shader = tr.defaultShader;
				RB_IXMSurfaceAnim(&data->surfaces[s]);
			}
			TagOrientation tag;
			R_LerpTag(&tag, h, round, -round, 0.5f, "hand");
		}
		// The model table has a fixed size and the rounds would fill it. Going back to 1 keeps
		// slot 0 and reuses the others, which is fine here because no handle outlives its round.
		if (tr.numModels > MAX_MOD_KNOWN - 2)
			tr.numModels = 1;
	}
	tess.numVertexes = tess.numIndexes = 0;
}

// ---- drawing ---------------------------------------------------------------------------

class IxmDraw : public ModelDraw {
protected:
	void SetUp() override
	{
		ModelDraw::SetUp();
		// A skip or fatal failure in the base SetUp returns here rather than ending the test, so
		// it has to be checked before the renderer is started.
		if (IsSkipped() || HasFatalFailure())
			return;
		// The shader's name is the mesh's material. A constant red stage makes the expected colour
		// independent of lighting, and with culling off the side the quad shows does not matter.
		StartWith({
			{"scripts/ixm.shader", Bytes("models/ixm/arm\n{\n cull none\n {\n  map $whiteimage\n  rgbGen const ( 1 0 0 )\n }\n}\n")},
			{"models/ixm/bytes.ixm", BuildIxm(Arm(true))},
			{"models/ixm/floats.ixm", BuildIxm(Arm(false, true))},
		});
	}
};

TEST_P(IxmDraw, ArmLandsWhereItsSkinnedVertexesProject)
{
	for (const char *name : {"models/ixm/bytes.ixm", "models/ixm/floats.ixm"}) {
		qhandle_t h = exports->RegisterModel(name);
		ASSERT_GT(h, 0) << name;
		// the upper corners' share of joint 1: 127 / 255 as bytes, 0.5 as floats
		float share = name[12] == 'b' ? 127.0f / 255.0f : 0.5f;
		float lift = Decoded(26) - Decoded(10);
		// In the second row both frames are the same, so the 0.6 must change nothing. In the third
		// a quarter of frame 0 leaves three quarters of the lift.
		const struct {
			int frame, oldframe;
			float backlerp, top;
		} poses[] = {{0, 0, 0, 20}, {1, 1, 0.6f, 20 + share * lift}, {1, 0, 0.25f, 20 + 0.75f * share * lift}};
		for (const auto &p : poses) {
			Render(Entity(h, 100, p.frame, p.oldframe, p.backlerp));
			// The entity stands at x = 100 and the quad lies at x = -2 in the model, so its face
			// is at 98. Only the top edge depends on the pose.
			ExpectFace(98, -20, 20, -20, p.top, 255, 0, 0);
		}
		// an entity at frame 12 of a 3-frame model draws frame 0
		Set("developer", "1");
		printed.clear();
		Render(Entity(h, 100, 12, 12));
		Set("developer", "0");
		EXPECT_NE(printed.find("R_AddIXMSurfaces: no such frame 12 to 12 for '"), std::string::npos);
		// The top edge is back at 20, the unlifted pose. This differs from tags, where a frame
		// past the end takes the last frame.
		ExpectFace(98, -20, 20, -20, 20, 255, 0, 0);
	}
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

RENDERER_MESA_BACK_ENDS(IxmDraw);

} // namespace
