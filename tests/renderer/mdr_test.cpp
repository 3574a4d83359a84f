// MDR models: a damaged-file table with each refusal's warning and nothing
// allocated; compressed and plain files of one motion expand to the same
// bones; decompressed values; levels, lower-cased surface names and cut tag
// names; tags that follow their bone; random and mutated files. Then a
// two-bone arm drawn on Mesa where this test's own skinning of its
// vertexes puts it, at frames 0 and 1 and between them.
#include "model_harness.h"
#include "support/test_support.h"

#include <cmath>
#include <functional>
#include <random>

using namespace renderer_test;
using namespace model_test;
using namespace kvjw_tools;

namespace {

// Rows of a 3 x 4 bone matrix, one after another: element r * 4 + k is row r, column k, and column
// 3 holds the move. Skin() indexes the array this way.
std::array<float, 12> Translate(float x, float y, float z)
{
	return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z};
}

// A quarter turn about z, then a move.
std::array<float, 12> TurnAndMove(float x, float y, float z)
{
	// The x axis goes to +y and the y axis to -x. With the move (2, 3, 4), the point (1, 0, 0)
	// lands at (2, 4, 4).
	return {0, -1, 0, x, 1, 0, 0, y, 0, 0, 1, z};
}

// The arm: a quad facing -x at x = -2 (y -20..20), its lower edge (z -20)
// on bone 0, its upper edge (z 20) half on bone 0 and half on bone 1.
// Bone 1 moves up 16 in frame 1 and turns in frame 2. Two levels; a tag on
// bone 1.
MdrDesc Arm(bool compressed)
{
	MdrDesc d;
	d.name = "arm";
	d.numBones = 2;
	d.compressed = compressed;
	for (int f = 0; f < 3; f++) {
		MdrFrameDesc frame;
		// All frames share these bounds. The two sides differ in size (-24 against 40), so a
		// bounds check that mixed up mins and maxs would fail.
		const float mins[3] = {-4, -24, -24}, maxs[3] = {4, 24, 40};
		memcpy(frame.mins, mins, sizeof(mins));
		memcpy(frame.maxs, maxs, sizeof(maxs));
		frame.name = "frame" + std::to_string(f);
		frame.bones.push_back(Translate(0, 0, 0));
		// In frame 0 both bones are the identity, so the quad stands as written. In frame 1 the
		// upper edge, pulled half by each bone, rises to 0.5 x 20 + 0.5 x 36 = 28. Moves in whole
		// units and a quarter turn have exact compressed codes, which the bitwise comparison of
		// plain and packed bones depends on.
		frame.bones.push_back(f == 0 ? Translate(0, 0, 0) : f == 1 ? Translate(0, 0, 16) : TurnAndMove(2, 3, 4));
		d.frames.push_back(frame);
	}
	// Both levels hold the same quad, so the level the renderer picks can't change the picture.
	for (int lod = 0; lod < 2; lod++) {
		MdrSurfaceDesc s;
		// Mixed case in both names is deliberate: loading lower-cases the surface name but leaves
		// the shader name alone, and the tests check both.
		s.name = "Arm_Upper";
		s.shader = "models/arm/Skin";
		const float corners[4][2] = {{-20, -20}, {20, -20}, {20, 20}, {-20, 20}};
		for (int i = 0; i < 4; i++) {
			MdrVertexDesc v;
			v.normal[0] = -1;
			v.normal[2] = 0;
			// Offsets are in bone space. As both bones rest at the identity, the same offset
			// serves either weight.
			float offset[3] = {-2, corners[i][0], corners[i][1]};
			// The lower corners carry one weight and the upper ones two, so the vertexes differ in
			// size within the file and can't be indexed as an array. The weights of each vertex
			// sum to 1.
			if (i < 2) {
				v.weights.push_back({0, 1, {offset[0], offset[1], offset[2]}});
			} else {
				v.weights.push_back({0, 0.5f, {offset[0], offset[1], offset[2]}});
				v.weights.push_back({1, 0.5f, {offset[0], offset[1], offset[2]}});
			}
			s.verts.push_back(v);
		}
		s.triangles = {{0, 1, 2}, {0, 2, 3}};
		d.lods.push_back({s});
	}
	d.tags.push_back({1, "tag_hand"});
	return d;
}

class Mdr : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		r_flarePacing = false;
		// Start comes before ServeFromMemory, which swaps the file functions of a renderer already
		// started and empties the served files.
		Start();
		ServeFromMemory();
	}
	void TearDown() override
	{
		// The flag is a global that outlives the fixture, so it is set back to true for the tests
		// that follow.
		r_flarePacing = true;
		RendererTest::TearDown();
	}
};

// One row of the table. The label is also the test's name, so it must be unique and made of
// letters and digits, and a label starting with C gets the compressed arm.
struct Damage {
	const char *label;
	// Edits the built file in place and may also shorten it.
	std::function<void(std::vector<uint8_t> &)> damage;
	const char *message;  // before the "couldn't load" line
};

class MdrDamaged : public Mdr, public ::testing::WithParamInterface<Damage> {};

TEST_P(MdrDamaged, IsRefusedWithItsWarningAndNothingAllocated)
{
	std::vector<uint8_t> file = BuildMdr(Arm(GetParam().label[0] == 'C'));
	GetParam().damage(file);
	Served()["models/d.mdr"] = file;
	Model *mod = R_AllocModel();
	// Measured after the model slot is taken, so the comparison covers the load alone.
	int before = Hunk_MemoryRemaining();
	printed.clear();
	EXPECT_EQ(R_RegisterMDR("models/d.mdr", mod), 0);
	EXPECT_EQ(WithoutImageLines(printed), std::string(GetParam().message) + "R_RegisterMDR: couldn't load mdr file models/d.mdr\n");
	EXPECT_EQ(Hunk_MemoryRemaining(), before);
	EXPECT_EQ(mod->type, ModelBad);
	EXPECT_EQ(mod->dataSize, 0);
	EXPECT_EQ(mod->modelData, nullptr);
}

// The offsets below are read from this plain file at start-up, in order from top to bottom, so
// kArm has to stay first. They fit only the plain arm: a row for the compressed file may use
// header fields but not these.
const std::vector<uint8_t> kArm = BuildMdr(Arm(false));
const int32_t kLods = GetLE32(kArm, MDR_OFS_LODS);
// A level starts with three 32-bit fields: surface count at 0, offset of the surfaces at 4, end at
// 8. The first surface follows at 12.
const size_t kSurf = size_t(kLods + 12);  // the first level's first surface
// Within a vertex the rows use the weight count at 20 and the first weight's bone at 24.
const size_t kVert = kSurf + MDRS_HEADER_SIZE;  // its first vertex
// Surface offsets count from the surface's own start, not from the file's. The first triangle's
// third index is at 8 from here.
const size_t kTris = kSurf + size_t(GetLE32(kArm, kSurf + MDRS_OFS_TRIANGLES));
// A tag begins with its bone index, so writing here changes the bone.
const int32_t kTags = GetLE32(kArm, MDR_OFS_TAGS);

// The start shared by most of the messages, joined to the rest as adjacent literals. The filesize
// warnings are worded differently and are written out whole.
#define M "R_LoadMDR: models/d.mdr "
// Each row breaks one thing in a sound file, so the expected warning belongs to that check. Limits
// are tried at the first bad value: 129 bones, 1000 vertexes, 2000 triangles, bone 2 where 0 and 1
// exist, index 4 where 0 to 3 exist. A frame count of 0x7fffffff makes the total frame size
// overflow 32 bits. Wrong magic has no warning of its own, only the final line. The unnamed
// surface also blanks the first letter of its name, to get the wording "a surface".
const Damage kDamages[] = {
	{"WrongMagic", [](auto &f) { f[3] = '4'; }, ""},
	{"ShorterThanHeader", [](auto &f) { f.resize(100); }, M "has broken structure.\n"},
	{"WrongVersion", [](auto &f) { SetLE32(f, MDR_OFS_VERSION, 3); }, M "has wrong version (3 should be 2)\n"},
	{"EndPastFile", [](auto &f) { SetLE32(f, MDR_OFS_END, int32_t(f.size()) + 1); }, "R_LoadMDR: Header of models/d.mdr is broken. Wrong filesize declared!\n"},
	{"FileCut", [](auto &f) { f.resize(f.size() - 4); }, "R_LoadMDR: Header of models/d.mdr is broken. Wrong filesize declared!\n"},
	{"EndInsideHeader", [](auto &f) { SetLE32(f, MDR_OFS_END, 60); }, M "has broken structure.\n"},
	{"NegativeBones", [](auto &f) { SetLE32(f, MDR_NUM_BONES, -1); }, M "has broken structure.\n"},
	{"Bones129", [](auto &f) { SetLE32(f, MDR_NUM_BONES, 129); }, M "has more than 128 bones (129).\n"},
	{"NoFrames", [](auto &f) { SetLE32(f, MDR_NUM_FRAMES, 0); }, M "has no frames\n"},
	{"FramesPastEnd", [](auto &f) { SetLE32(f, MDR_NUM_FRAMES, 100); }, M "has broken structure.\n"},
	{"FrameSizeOverflows", [](auto &f) { SetLE32(f, MDR_NUM_FRAMES, 0x7fffffff); }, M "has broken structure.\n"},
	{"CompressedFramesPastEnd", [](auto &f) { SetLE32(f, MDR_NUM_FRAMES, 200); }, M "has broken structure.\n"},
	{"NegativeLevels", [](auto &f) { SetLE32(f, MDR_NUM_LODS, -1); }, M "has broken structure.\n"},
	{"LevelPastEnd", [](auto &f) { SetLE32(f, MDR_OFS_LODS, int32_t(f.size()) - 4); }, M "has broken structure.\n"},
	{"LevelEndZero", [](auto &f) { SetLE32(f, size_t(kLods + 8), 0); }, M "has broken structure.\n"},
	{"NegativeSurfaces", [](auto &f) { SetLE32(f, size_t(kLods), -2); }, M "has broken structure.\n"},
	{"SurfacePastEnd", [](auto &f) { SetLE32(f, size_t(kLods + 4), int32_t(f.size())); }, M "has broken structure.\n"},
	{"NegativeVertexCount", [](auto &f) { SetLE32(f, kSurf + MDRS_NUM_VERTS, -1); }, M "has broken structure.\n"},
	{"ThousandVertexes", [](auto &f) { SetLE32(f, kSurf + MDRS_NUM_VERTS, 1000); }, M "has more than 999 verts on Arm_Upper (1000).\n"},
	{"UnnamedSurface", [](auto &f) { f[kSurf + 4] = 0; SetLE32(f, kSurf + MDRS_NUM_TRIANGLES, 2000); }, M "has more than 1999 triangles on a surface (2000).\n"},
	{"VertexesPastEnd", [](auto &f) { SetLE32(f, kSurf + MDRS_OFS_VERTS, int32_t(f.size() - kSurf) - 10); }, M "has broken structure.\n"},
	{"NegativeWeightCount", [](auto &f) { SetLE32(f, kVert + 20, -1); }, M "has broken structure.\n"},
	{"WeightsPastEnd", [](auto &f) { SetLE32(f, kVert + 20, 100000); }, M "has broken structure.\n"},
	{"WeightBoneAtCount", [](auto &f) { SetLE32(f, kVert + 24, 2); }, M "has a weight on bone 2 of 2 bones on Arm_Upper\n"},
	{"WeightBoneNegative", [](auto &f) { SetLE32(f, kVert + 24, -1); }, M "has a weight on bone -1 of 2 bones on Arm_Upper\n"},
	{"TrianglesPastEnd", [](auto &f) { SetLE32(f, kSurf + MDRS_OFS_TRIANGLES, 1 << 24); }, M "has broken structure.\n"},
	{"NegativeTriangleCount", [](auto &f) { SetLE32(f, kSurf + MDRS_NUM_TRIANGLES, -1); }, M "has broken structure.\n"},
	{"TriangleIndexAtCount", [](auto &f) { SetLE32(f, kTris + 8, 4); }, M "has a triangle index 4 outside the 4 vertices of Arm_Upper\n"},
	{"SurfaceEndZero", [](auto &f) { SetLE32(f, kSurf + MDRS_OFS_END, 0); }, M "has broken structure.\n"},
	{"SurfaceEndPastFile", [](auto &f) { SetLE32(f, kSurf + MDRS_OFS_END, int32_t(f.size())); }, M "has broken structure.\n"},
	{"NegativeTags", [](auto &f) { SetLE32(f, MDR_NUM_TAGS, -1); }, M "has broken structure.\n"},
	{"TagsPastEnd", [](auto &f) { SetLE32(f, MDR_NUM_TAGS, 2); }, M "has broken structure.\n"},
	{"TagBoneAtCount", [](auto &f) { SetLE32(f, size_t(kTags), 2); }, M "has a tag on bone 2 of 2 bones\n"},
};
#undef M

INSTANTIATE_TEST_SUITE_P(Table, MdrDamaged, ::testing::ValuesIn(kDamages),
	[](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.label); });

TEST_F(Mdr, CompressedAndPlainFilesExpandToTheSameBones)
{
	Served()["models/plain.mdr"] = BuildMdr(Arm(false));
	Served()["models/packed.mdr"] = BuildMdr(Arm(true));
	Model *plain = R_AllocModel(), *packed = R_AllocModel();
	// Assertions rather than expectations, as the code below reads through modelData.
	ASSERT_GT(R_RegisterMDR("models/plain.mdr", plain), 0);
	ASSERT_GT(R_RegisterMDR("models/packed.mdr", packed), 0);
	const MdrHeader *a = static_cast<const MdrHeader *>(plain->modelData);
	const MdrHeader *b = static_cast<const MdrHeader *>(packed->modelData);
	EXPECT_EQ(plain->type, ModelMdr);
	EXPECT_EQ(plain->numLods, 2);
	EXPECT_EQ(a->numFrames, 3);
	EXPECT_EQ(a->numBones, 2);
	for (int f = 0; f < 3; f++) {
		// Compared bit for bit. This holds because each bone value of the arm has an exact code; a
		// move of 0.3, for example, falls between steps of 1/64 and would differ.
		EXPECT_EQ(memcmp(R_MdrFrame(a, f)->bones, R_MdrFrame(b, f)->bones, 2 * sizeof(MdrBone)), 0) << f;
		EXPECT_EQ(memcmp(R_MdrFrame(a, f)->bounds, R_MdrFrame(b, f)->bounds, sizeof(vec3_t) * 2), 0) << f;
	}
	EXPECT_STREQ(R_MdrFrame(a, 1)->name, "frame1");
	EXPECT_STREQ(R_MdrFrame(b, 1)->name, "");  // compressed frames have no names
	EXPECT_FLOAT_EQ(R_MdrFrame(a, 1)->bones[1].matrix[2][3], 16);
	EXPECT_FLOAT_EQ(R_MdrFrame(b, 2)->bones[1].matrix[1][0], 1);
	// the surfaces: lower-cased name, the shader name as written
	const MdrLod *lod = R_ModelAt<const MdrLod>(a, a->ofsLODs);
	// Each offset counts from the structure that holds it: levels from the header, surfaces from
	// the level, vertexes from the surface, and ofsHeader from the surface back to the header.
	const MdrSurface *s = R_ModelAt<const MdrSurface>(lod, lod->ofsSurfaces);
	EXPECT_EQ(s->ident, SurfaceTypeMdr);
	EXPECT_STREQ(s->name, "arm_upper");
	EXPECT_STREQ(s->shader, "models/arm/Skin");
	EXPECT_EQ(R_ModelAt<const MdrHeader>(s, s->ofsHeader), a);
	const MdrVertex *v = R_ModelAt<const MdrVertex>(s, s->ofsVerts);
	// Two steps, each by the size of the vertex being left, pass the one-weight vertexes 0 and 1
	// and reach vertex 2, the first with two weights.
	v = R_ModelAt<const MdrVertex>(v, R_MdrVertexSize(v));
	v = R_ModelAt<const MdrVertex>(v, R_MdrVertexSize(v));
	ASSERT_EQ(v->numWeights, 2);
	EXPECT_EQ(v->weights[1].boneIndex, 1);
	EXPECT_FLOAT_EQ(v->weights[1].boneWeight, 0.5f);
	EXPECT_FLOAT_EQ(v->weights[1].offset[2], 20);
	// the bounds of frame 0
	vec3_t mins, maxs;
	R_ModelBounds(plain->index, mins, maxs);
	EXPECT_EQ(mins[1], -24);
	EXPECT_EQ(maxs[2], 40);
}

TEST_F(Mdr, DecompressedValues)
{
	// A code stands for (value - 32768) / 64 in a translation slot and (value - 32768) / 32766 in
	// a rotation slot. So 32832 is 64 / 64 = 1 as a move, and 65534 is 32766 / 32766 = 1 as a
	// rotation. The 49151 case repeats the multiplication by a float reciprocal, since the results
	// are compared exactly.
	const struct {
		uint16_t value;
		int slot;  // 0..2 translations, 3..11 rotation values
		float want;
	} cases[] = {
		{32768, 0, 0}, {32768, 5, 0}, {32832, 1, 1.0f}, {32704, 2, -1.0f}, {32769, 0, 1.0f / 64},
		{65534, 3, 1.0f}, {2, 11, -1.0f}, {49151, 7, float(16383 * float(1.0 / 32766))}, {65535, 0, 511.984375f},
	};
	for (const auto &c : cases) {
		uint16_t comp[12];
		// 32768 is the code for zero, so only the slot under test has a value.
		for (uint16_t &v : comp)
			v = 32768;
		comp[c.slot] = c.value;
		float m[3][4];
		MC_UnCompress(m, comp);
		// Translations fill column 3, one per row; rotations fill the 3 x 3 part row by row. Slot
		// 7 gives (7 - 3) / 3 = 1 and (7 - 3) % 3 = 1, so m[1][1].
		float got = c.slot < 3 ? m[c.slot][3] : m[(c.slot - 3) / 3][(c.slot - 3) % 3];
		EXPECT_EQ(got, c.want) << c.value << " in slot " << c.slot;
	}
}

TEST_F(Mdr, TagsFollowTheirBoneAndNamesAreCut)
{
	MdrDesc d = Arm(false);
	d.tags.push_back({0, std::string(32, 't')});
	Served()["models/arm.mdr"] = BuildMdr(d);
	qhandle_t h = exports->RegisterModel("models/arm.mdr");
	ASSERT_GT(h, 0);
	TagOrientation tag;
	// frame 2: a quarter turn about z and the move (2, 3, 4)
	ASSERT_EQ(exports->LerpTag(&tag, h, 2, 2, 0, "tag_hand"), 1);
	// the axes are the bone's columns
	const float want[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			EXPECT_NEAR(tag.axis[i][j], want[i][j], 1e-4) << i << j;
	EXPECT_NEAR(tag.origin[0], 2, 1e-4);
	EXPECT_NEAR(tag.origin[2], 4, 1e-4);
	// halfway between frames 0 and 1: up by 8, axes unturned
	ASSERT_EQ(exports->LerpTag(&tag, h, 0, 1, 0.5f, "tag_hand"), 1);
	EXPECT_NEAR(tag.origin[2], 8, 1e-4);
	EXPECT_NEAR(tag.axis[0][0], 1, 1e-4);
	// a frame past the end is the last
	ASSERT_EQ(exports->LerpTag(&tag, h, 9, 9, 0, "tag_hand"), 1);
	// Only frame 2 moves the bone in y, so 3 shows that frame 9 was taken as frame 2.
	EXPECT_NEAR(tag.origin[1], 3, 1e-4);
	// the 32-character name keeps 31
	EXPECT_EQ(exports->LerpTag(&tag, h, 0, 0, 0, std::string(32, 't').c_str()), 0);
	EXPECT_EQ(exports->LerpTag(&tag, h, 0, 0, 0, std::string(31, 't').c_str()), 1);
	EXPECT_EQ(exports->LerpTag(&tag, h, 0, 0, 0, "tag_foot"), 0);
}

TEST_F(Mdr, RegisteredInPlaceOfAMissingMd3)
{
	Served()["models/a.mdr"] = BuildMdr(Arm(true));
	Set("developer", "1");
	printed.clear();
	qhandle_t h = exports->RegisterModel("models/a.md3");
	// Put back before the assertion, which would leave the test early on failure.
	Set("developer", "0");
	ASSERT_GT(h, 0);
	EXPECT_EQ(R_GetModelByHandle(h)->type, ModelMdr);
	EXPECT_NE(printed.find("WARNING: models/a.md3 not present, using models/a.mdr instead\n"), std::string::npos) << printed;
}

TEST_F(Mdr, RandomAndMutatedFilesStayInsideTheFile)
{
	std::mt19937 rng(test_support::FuzzSeed(1234));
	int rounds = test_support::FuzzRounds(500);
	const std::vector<uint8_t> sound[2] = {BuildMdr(Arm(false)), BuildMdr(Arm(true))};
	for (int round = 0; round < rounds; round++) {
		// The lowest bit picks plain or compressed and the rest picks the kind of damage, so six
		// rounds in a row cover each pairing once.
		std::vector<uint8_t> file = sound[round & 1];
		int mode = (round >> 1) % 3;
		if (mode == 0) {
			for (int i = 0; i < 3; i++) {
				// Aligned to 4 bytes, so that a write replaces a whole 32-bit field instead of
				// straddling two.
				size_t at = (rng() % (file.size() / 4)) * 4;
				const int32_t values[] = {0, -1, 1, 2, 104, 168, 0x7fffffff, int32_t(0x80000000), int32_t(rng())};
				SetLE32(file, at, values[rng() % 9]);
			}
		} else if (mode == 1) {
			for (int i = 0; i < 8; i++)
				file[rng() % file.size()] ^= uint8_t(1 << (rng() % 8));
		} else {
			// Cuts to between 0 and size - 1 bytes. The magic and version are then written again
			// if they fit, so that the load goes on to the structure checks.
			file.resize(rng() % file.size());
			if (file.size() >= 8)
				memcpy(file.data(), "RDM5\2\0\0\0", 8);
		}
		char name[32];
		snprintf(name, sizeof(name), "models/r%d.mdr", round);
		Served()[name] = file;
		// The handle is ignored: a damaged file may be refused or may still load. The round only
		// asks that the load ends without a bad access.
		RE_RegisterModel(name);
		Served().erase(name);
		// Starts the model table over before it fills, so that later rounds still reach the
		// loader. Slot 0 is kept.
		if (tr.numModels > MAX_MOD_KNOWN - 2)
			tr.numModels = 1;
	}
}

} // namespace

// ---- drawing ---------------------------------------------------------------------------

namespace {

// This test's own skinning of a vertex of the arm: the sum over its weights
// of weight x (bone rotation x offset + bone translation), the bones lerped.
void Skin(const MdrDesc &d, const MdrVertexDesc &v, int frame, int oldframe, float backlerp, float out[3])
{
	// Component r needs only row r of each bone. For corner 2 at frame 1 from frame 0 with
	// backlerp 0.25, bone 1 has moved up 0.75 x 16 = 12, so z = 0.5 x 20 + 0.5 x 32 = 26.
	for (int r = 0; r < 3; r++) {
		out[r] = 0;
		for (const MdrWeightDesc &w : v.weights) {
			const auto &a = d.frames[size_t(frame)].bones[size_t(w.bone)];
			const auto &b = d.frames[size_t(oldframe)].bones[size_t(w.bone)];
			// The matrix rows are blended element by element, and backlerp is the share of the old
			// frame: 0 gives the new frame alone.
			float row[4];
			for (int k = 0; k < 4; k++)
				row[k] = (1 - backlerp) * a[size_t(r * 4 + k)] + backlerp * b[size_t(r * 4 + k)];
			out[r] += w.weight * (row[0] * w.offset[0] + row[1] * w.offset[1] + row[2] * w.offset[2] + row[3]);
		}
	}
}

class MdrDraw : public ModelDraw {
protected:
	void SetUp() override
	{
		ModelDraw::SetUp();
		// A skip or fatal failure in the base SetUp only returns from that function, so it has to
		// be checked here before starting a renderer.
		if (IsSkipped() || HasFatalFailure())
			return;
		r_flarePacing = false;
		// The shader paints a constant red and culls nothing, so the expected colour depends on
		// neither lighting, texture coordinates nor winding.
		StartWith({
			{"scripts/arm.shader", Bytes("models/arm/Skin\n{\n cull none\n {\n  map $whiteimage\n  rgbGen const ( 1 0 0 )\n }\n}\n")},
			{"models/arm/plain.mdr", BuildMdr(Arm(false))},
			{"models/arm/packed.mdr", BuildMdr(Arm(true))},
		});
	}
	void TearDown() override
	{
		r_flarePacing = true;
		ModelDraw::TearDown();
	}
};

TEST_P(MdrDraw, ArmLandsWhereItsSkinnedVertexesProject)
{
	const MdrDesc arm = Arm(false);
	qhandle_t plain = exports->RegisterModel("models/arm/plain.mdr");
	qhandle_t packed = exports->RegisterModel("models/arm/packed.mdr");
	ASSERT_GT(plain, 0);
	ASSERT_GT(packed, 0);
	// The poses cover a still frame, equal frames with a leftover backlerp, and blends in both
	// directions. The last puts the upper edge at z 0.5 x 20 + 0.5 x 28 = 24.
	const struct {
		int frame, oldframe;
		float backlerp;
	} poses[] = {{0, 0, 0}, {1, 1, 0.6f}, {1, 0, 0.25f}, {0, 1, 0.5f}};
	for (const auto &p : poses) {
		// corners 0 (lower left) and 2 (upper right) of the quad, entity at x 100
		float low[3], high[3];
		Skin(arm, arm.lods[0][0].verts[0], p.frame, p.oldframe, p.frame == p.oldframe ? 0 : p.backlerp, low);
		Skin(arm, arm.lods[0][0].verts[2], p.frame, p.oldframe, p.frame == p.oldframe ? 0 : p.backlerp, high);
		// ExpectFace projects the whole face at one distance, so the skinned quad must still be
		// flat in x.
		ASSERT_FLOAT_EQ(low[0], high[0]);
		std::vector<byte> first;
		for (qhandle_t model : {plain, packed}) {
			Render(Entity(model, 100, p.frame, p.oldframe, p.backlerp));
			// The entity is unturned at x 100, so the face is at 100 - 2 = 98, and y and z need no
			// change.
			ExpectFace(100 + low[0], low[1], high[1], low[2], high[2], 255, 0, 0);
			// both compressions give one picture
			if (first.empty())
				first = frame;
			else
				EXPECT_TRUE(first == frame) << "frame " << p.frame << " from " << p.oldframe;
		}
	}
	// Checked once at the end, which covers the drawing of all the poses.
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(MdrDraw, LevelCountZeroDrawsNothing)
{
	MdrDesc d = Arm(false);
	d.lods.clear();
	Served().clear();
	ServeFromMemory();
	Served()["models/arm/none.mdr"] = BuildMdr(d);
	qhandle_t h = exports->RegisterModel("models/arm/none.mdr");
	// A file with no levels is accepted, unlike one with a negative count, so the drawing code has
	// to cope with it.
	ASSERT_GT(h, 0);
	Render(Entity(h, 100));
	// Nothing is queued by the front end, and below, no vertex reaches the back end.
	EXPECT_EQ(tr.refdef.numDrawSurfs, 0);
	EXPECT_EQ(vertexes, 0);
}

// Runs the tests above once per back end; the parameter becomes r_glBackend in StartWith.
RENDERER_MESA_BACK_ENDS(MdrDraw);

} // namespace
