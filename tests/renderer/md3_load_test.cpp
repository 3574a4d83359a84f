// Loading MD3 files: every damaged count, offset and index is refused with
// its warning before anything is allocated; levels of detail are searched
// from 2 down and every level up to the count holds data; surface names
// lose their level suffix; the host-order copy matches what was written;
// random and mutated files never reach outside the file.
#include "model_harness.h"
#include "support/test_support.h"

#include <functional>
#include <random>

using namespace renderer_test;
using namespace model_test;
using namespace kvjw_tools;

namespace {

// Two frames, a tag, two surfaces of one box each (24 vertexes, 12
// triangles), the second with two shaders.
Md3Desc SoundModel()
{
	// Each surface lists one box for frame 0 and one for frame 1. The head's top rises from z 24
	// to z 28 between them, so a loader that read the wrong frame would give a different height.
	Md3Desc d = BoxModel({"h_body_1", "Head"}, {"models/d/body", "models/d/head"},
		{{{{-8, -8, 0}, {8, 8, 16}}, {{-8, -8, 0}, {8, 8, 20}}}, {{{-4, -4, 16}, {4, 4, 24}}, {{-4, -4, 20}, {4, 4, 28}}}});
	// Giving only the second surface two shaders lets a test tell its shader count from the
	// first's.
	d.surfaces[1].shaders.push_back("models/d/head2");
	Md3TagDesc tag;
	tag.name = "tag_head";
	d.tags[0].push_back(tag);
	// The same record is pushed once for each frame. Raising it by 4 before the second push gives
	// the frames different tags, so reading frame 0's tag for frame 1 shows up.
	tag.origin[2] = 4;
	d.tags[1].push_back(tag);
	return d;
}

// Fixture for the loader tests. File contents come from the Served() map, so a test puts its bytes
// there under a path before it loads that path.
class Md3Load : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Start();
		ServeFromMemory();
	}
	// Registers through the loader alone, with a model record of its own.
	qhandle_t Load(const char *name, Model **out = nullptr)
	{
		// The record is handed out before the load runs, so a caller can look at what a refused
		// file left in it as well as at an accepted model.
		Model *mod = R_AllocModel();
		Dr_strncpyz(mod->name, name, sizeof(mod->name));
		if (out)
			*out = mod;
		return R_RegisterMD3(name, mod);
	}
};

// One way of breaking a sound file. The function edits the bytes in place, and the message is the
// whole text the loader has to print, newline included.
struct Damage {
	const char *label;
	std::function<void(std::vector<uint8_t> &)> damage;
	const char *message;  // %s is the surface's offset-free name
};

// Byte offset of the first surface, read from the file's own header as little-endian, whatever the
// byte order of the machine running the test.
size_t Surface0(const std::vector<uint8_t> &f) { return size_t(GetLE32(f, MD3_OFS_SURFACES)); }

class Md3Damaged : public Md3Load, public ::testing::WithParamInterface<Damage> {};

// Each case starts from a fresh sound file with one thing broken. The printed text is compared
// whole, so a second warning or a different one fails as well as a missing one.
TEST_P(Md3Damaged, IsRefusedWithItsWarningAndNothingAllocated)
{
	std::vector<uint8_t> file = BuildMd3(SoundModel());
	GetParam().damage(file);
	Served()["models/d.md3"] = file;
	// The record is allocated before the hunk is measured, so whatever it takes is not counted
	// against the loader. After that, a refused file must leave the remaining memory exactly as it
	// was.
	Model *mod = R_AllocModel();
	int before = Hunk_MemoryRemaining();
	printed.clear();
	EXPECT_EQ(R_RegisterMD3("models/d.md3", mod), 0);
	EXPECT_EQ(printed, GetParam().message);
	EXPECT_EQ(Hunk_MemoryRemaining(), before);
	EXPECT_EQ(mod->type, ModelBad);
	EXPECT_EQ(mod->dataSize, 0);
	EXPECT_EQ(mod->numLods, 0);
	for (void *level : mod->md3)
		EXPECT_EQ(level, nullptr);
}

// These constants are built in the order they stand here, each from the ones above it, and the
// damage table below uses them. Moving one below its user would make that user read it before it
// is set.
const std::vector<uint8_t> kSound = BuildMd3(SoundModel());
const int kLen = int(kSound.size());
const size_t kS0 = Surface0(kSound);
// A surface's end offset counts from the surface's own start, so adding it to the first surface's
// position gives the second's.
const size_t kS1 = kS0 + size_t(GetLE32(kSound, kS0 + MD3S_OFS_END));

// Builds an expected message that holds sizes known only at run time. A format with a single %i
// simply leaves b unused.
std::string Fmt(const char *fmt, int a, int b = 0)
{
	char text[256];
	snprintf(text, sizeof(text), fmt, a, b);
	return text;
}

// Pastes the loader's common prefix onto a message literal by adjacent string joining, so it works
// only in front of a literal.
#define M "R_LoadMD3: models/d.md3 "
// The table keeps bare pointers into these strings, so they have to be named objects that outlive
// it; a temporary from Fmt would leave the pointer dangling. Here the header claims 4 bytes more
// than the file has, while in the next one the file loses 8 bytes and the header still claims the
// full length.
const std::string kEndPast = Fmt(M "has its end at %i, outside its %i bytes\n", kLen + 4, kLen);
const std::string kEndShort = Fmt(M "has its end at %i, outside its %i bytes\n", kLen, kLen - 8);
const std::string kShort = Fmt(M "is shorter than its header (%i bytes)\n", 100);
const std::string kEndInHeader = Fmt(M "has its end at %i, outside its %i bytes\n", 50, kLen);

// The numbers sit at the edges of the checks. A frame takes 56 bytes, so one placed 40 before the
// end does not fit, and two placed at -56 would end at byte 56, which a check of the end alone
// would accept. 0x40000000 tags of 112 bytes wrap to 0 in 32 bits and would look like no tags.
// With 24 vertices the last good index is 23, so 24 is refused. Triangles at -kS1 - 4 from their
// surface land 4 bytes before the file.
const Damage kDamages[] = {
	{"WrongMagic", [](auto &f) { f[0] = 'X'; }, "R_RegisterMD3: unknown fileid for models/d.md3\n"},
	{"ThreeBytes", [](auto &f) { f.resize(3); }, "R_RegisterMD3: unknown fileid for models/d.md3\n"},
	{"ShorterThanHeader", [](auto &f) { f.resize(100); }, kShort.c_str()},
	{"WrongVersion", [](auto &f) { SetLE32(f, MD3_OFS_VERSION, 14); }, M "has wrong version (14 should be 15)\n"},
	{"EndPastFile", [](auto &f) { SetLE32(f, MD3_OFS_END, int32_t(f.size()) + 4); }, kEndPast.c_str()},
	{"FileCutBeforeEnd", [](auto &f) { f.resize(f.size() - 8); }, kEndShort.c_str()},
	{"EndInsideHeader", [](auto &f) { SetLE32(f, MD3_OFS_END, 50); }, kEndInHeader.c_str()},
	{"NoFrames", [](auto &f) { SetLE32(f, MD3_NUM_FRAMES, 0); }, M "has no frames\n"},
	{"NegativeFrames", [](auto &f) { SetLE32(f, MD3_NUM_FRAMES, -3); }, M "has no frames\n"},
	{"NegativeTags", [](auto &f) { SetLE32(f, MD3_NUM_TAGS, -1); }, M "has a negative tag or surface count\n"},
	{"NegativeSurfaces", [](auto &f) { SetLE32(f, MD3_NUM_SURFACES, -1); }, M "has a negative tag or surface count\n"},
	{"FramesPastEnd", [](auto &f) { SetLE32(f, MD3_OFS_FRAMES, int32_t(f.size()) - 40); }, M "has frames outside the file\n"},
	{"FramesNegative", [](auto &f) { SetLE32(f, MD3_OFS_FRAMES, -56); }, M "has frames outside the file\n"},
	{"FramesMisaligned", [](auto &f) { SetLE32(f, MD3_OFS_FRAMES, 110); }, M "has frames outside the file\n"},
	{"FrameCountOverflows", [](auto &f) { SetLE32(f, MD3_NUM_FRAMES, 0x7fffffff); }, M "has frames outside the file\n"},
	{"TagsPastEnd", [](auto &f) { SetLE32(f, MD3_NUM_TAGS, 1000); }, M "has tags outside the file\n"},
	{"TagProductOverflows", [](auto &f) { SetLE32(f, MD3_NUM_TAGS, 0x40000000); }, M "has tags outside the file\n"},
	{"SurfacesAtEnd", [](auto &f) { SetLE32(f, MD3_OFS_SURFACES, GetLE32(f, MD3_OFS_END)); }, M "has surface 0 outside the file\n"},
	{"OneSurfaceTooMany", [](auto &f) { SetLE32(f, MD3_NUM_SURFACES, 3); }, M "has surface 2 outside the file\n"},
	{"SurfacesNegative", [](auto &f) { SetLE32(f, MD3_OFS_SURFACES, -8); }, M "has surface 0 outside the file\n"},
	{"NegativeVertexCount", [](auto &f) { SetLE32(f, kS0 + MD3S_NUM_VERTS, -1); }, M "has a negative count on h_body_1\n"},
	{"NegativeShaderCount", [](auto &f) { SetLE32(f, kS1 + MD3S_NUM_SHADERS, -2); }, M "has a negative count on Head\n"},
	{"ThousandVertexes", [](auto &f) { SetLE32(f, kS0 + MD3S_NUM_VERTS, 1000); }, M "has more than 999 verts on h_body_1 (1000).\n"},
	{"UnnamedSurface", [](auto &f) { f[kS0 + 4] = 0; SetLE32(f, kS0 + MD3S_NUM_VERTS, 4000); }, M "has more than 999 verts on a surface (4000).\n"},
	{"TwoThousandTriangles", [](auto &f) { SetLE32(f, kS1 + MD3S_NUM_TRIANGLES, 2000); }, M "has more than 1999 triangles on Head (2000).\n"},
	{"SurfaceFrameCount", [](auto &f) { SetLE32(f, kS0 + MD3S_NUM_FRAMES, 1); }, M "has 1 frames on h_body_1, not 2\n"},
	{"TrianglesPastEnd", [](auto &f) { SetLE32(f, kS1 + MD3S_OFS_TRIANGLES, 1 << 20); }, M "has triangles outside the file on Head\n"},
	{"TrianglesBeforeFile", [](auto &f) { SetLE32(f, kS1 + MD3S_OFS_TRIANGLES, -int32_t(kS1) - 4); }, M "has triangles outside the file on Head\n"},
	{"ShadersPastEnd", [](auto &f) { SetLE32(f, kS0 + MD3S_NUM_SHADERS, 500); }, M "has shaders outside the file on h_body_1\n"},
	{"StPastEnd", [](auto &f) { SetLE32(f, kS1 + MD3S_OFS_ST, GetLE32(f, kS1 + MD3S_OFS_END)); }, M "has texture coordinates outside the file on Head\n"},
	{"VertexesPastEnd", [](auto &f) { SetLE32(f, kS1 + MD3S_OFS_XYZNORMALS, GetLE32(f, kS1 + MD3S_OFS_END) - 8); }, M "has vertices outside the file on Head\n"},
	{"VertexesMisaligned", [](auto &f) { SetLE32(f, kS0 + MD3S_OFS_XYZNORMALS, GetLE32(f, kS0 + MD3S_OFS_XYZNORMALS) + 2); }, M "has vertices outside the file on h_body_1\n"},
	{"TriangleIndexAtCount", [](auto &f) { SetLE32(f, kS0 + size_t(GetLE32(f, kS0 + MD3S_OFS_TRIANGLES)) + 20, 24); }, M "has a triangle index 24 outside the 24 vertices of h_body_1\n"},
	{"TriangleIndexNegative", [](auto &f) { SetLE32(f, kS1 + size_t(GetLE32(f, kS1 + MD3S_OFS_TRIANGLES)), -1); }, M "has a triangle index -1 outside the 24 vertices of Head\n"},
	// tags laid over the surfaces: more parts than the file holds
	{"TagsOverSurfaces", [](auto &f) { SetLE32(f, MD3_NUM_TAGS, 3); }, M "has parts that overlap\n"},
	{"SurfaceEndZero", [](auto &f) { SetLE32(f, kS0 + MD3S_OFS_END, 0); }, M "has the end of h_body_1 outside the file\n"},
	{"SurfaceEndInsideHeader", [](auto &f) { SetLE32(f, kS0 + MD3S_OFS_END, 107); }, M "has the end of h_body_1 outside the file\n"},
	{"SurfaceEndPastFile", [](auto &f) { SetLE32(f, kS1 + MD3S_OFS_END, GetLE32(f, kS1 + MD3S_OFS_END) + 4); }, M "has the end of Head outside the file\n"},
};
#undef M

INSTANTIATE_TEST_SUITE_P(Table, Md3Damaged, ::testing::ValuesIn(kDamages),
	[](const ::testing::TestParamInfo<Damage> &info) { return std::string(info.param.label); });

// Checks the loaded copy field by field against SoundModel, following the surface chain from the
// first to the second.
TEST_F(Md3Load, CopyIsInHostOrderWithNamesCutAndShadersLookedUp)
{
	Served()["models/d.md3"] = BuildMd3(SoundModel());
	Model *mod;
	ASSERT_GT(Load("models/d.md3", &mod), 0);
	EXPECT_EQ(mod->type, ModelMesh);
	EXPECT_EQ(mod->numLods, 1);
	// With a single level loaded, the size counted is exactly the length of that one file.
	EXPECT_EQ(mod->dataSize, kLen);
	const Md3Header *h = static_cast<const Md3Header *>(mod->md3[0]);
	EXPECT_EQ(h->numFrames, 2);
	EXPECT_EQ(h->numTags, 1);
	EXPECT_EQ(h->numSurfaces, 2);
	// Frame 1's box reaches the top of the head, 28, and not the body's 20.
	EXPECT_FLOAT_EQ(R_Md3Frames(h)[1].bounds[1][2], 28);
	EXPECT_FLOAT_EQ(R_Md3Tags(h)[1].origin[2], 4);
	EXPECT_STREQ(R_Md3Tags(h)[1].name, "tag_head");

	const Md3Surface *body = R_Md3FirstSurface(h);
	const Md3Surface *head = R_Md3NextSurface(body);
	EXPECT_EQ(body->ident, SurfaceTypeMd3);
	EXPECT_STREQ(body->name, "h_body");  // level suffix cut
	EXPECT_STREQ(head->name, "head");    // lower case
	EXPECT_EQ(body->numVerts, 24);
	EXPECT_EQ(head->numShaders, 2);
	// a shader without a script or an image is the default one: index 0
	const Md3ShaderRef *refs = R_ModelAt<const Md3ShaderRef>(head, head->ofsShaders);
	EXPECT_EQ(refs[0].shaderIndex, 0);
	// frame 1 of the head: its top corner at z 28, stored in 1/64 units
	const Md3XyzNormal *xyz = R_ModelAt<const Md3XyzNormal>(head, head->ofsXyzNormals) + 24;
	// The start value lies below anything a 16-bit coordinate can hold, so the first vertex
	// replaces it. The expected top is 28 * 64 = 1792.
	int top = -100000;
	for (int i = 0; i < 24; i++)
		top = std::max(top, int(xyz[i].xyz[2]));
	EXPECT_EQ(top, 28 * 64);
	// Twelve triangles give 36 indexes. An index left in the wrong byte order would stand out: 1
	// would read as 16777216, far above 23.
	const int32_t *tris = R_ModelAt<const int32_t>(head, head->ofsTriangles);
	for (int i = 0; i < 36; i++)
		EXPECT_LT(tris[i], 24);
}

// Parts laid over other parts are read as the file's bytes say, on either
// byte order: the copy is built part by part, never converted in place.
TEST_F(Md3Load, PartsOverTheHeaderReadAsTheirBytes)
{
	std::vector<uint8_t> file = BuildMd3(SoundModel());
	// No count changes, only where the frames start, so the parts add up to no more than before
	// and the file is accepted. In TagsOverSurfaces the tag count grows, and that file is refused.
	SetLE32(file, MD3_OFS_FRAMES, 76);  // frame 0 starts at the frame count
	Served()["models/o.md3"] = file;
	Model *mod;
	ASSERT_GT(Load("models/o.md3", &mod), 0);
	const Md3Header *h = static_cast<const Md3Header *>(mod->md3[0]);
	EXPECT_EQ(h->numFrames, 2);
	EXPECT_EQ(h->numSurfaces, 2);
	float bound;
	// As a float these bits are about 2.8e-45, so the check below compares exactly. A comparison
	// with a tolerance of a few units in the last place would accept zero too.
	uint32_t bits = 2;  // the frame count's bytes, read as the first bound
	memcpy(&bound, &bits, sizeof(bound));
	EXPECT_EQ(R_Md3Frames(h)[0].bounds[0][0], bound);
	EXPECT_EQ(R_Md3NextSurface(R_Md3FirstSurface(h))->numVerts, 24);
}

// The cut is made only when the last character but one is an underscore and something is left
// before it. "ab_c" becomes "ab", while "_a" would become empty and "a_" has its underscore in
// last place, so both stay whole.
TEST_F(Md3Load, SurfaceNamesLoseTheirLastTwoCharactersAfterAnUnderscore)
{
	const struct {
		const char *written, *kept;
	} cases[] = {
		{"h_head_1", "h_head"}, {"u_torso_x", "u_torso"}, {"_a", "_a"}, {"ab_c", "ab"}, {"plain", "plain"}, {"a_", "a_"},
	};
	for (const auto &c : cases) {
		Md3Desc d = SoundModel();
		d.surfaces[0].name = c.written;
		Served()["models/n.md3"] = BuildMd3(d);
		Model *mod;
		char name[32];
		// The pointer difference is the case's index, so the six cases load as models/n0.md3 to
		// models/n5.md3.
		snprintf(name, sizeof(name), "models/n%d.md3", int(&c - cases));
		Served()[name] = Served()["models/n.md3"];
		ASSERT_GT(Load(name, &mod), 0) << c.written;
		EXPECT_STREQ(R_Md3FirstSurface(static_cast<const Md3Header *>(mod->md3[0]))->name, c.kept) << c.written;
	}
}

TEST_F(Md3Load, LongNamesAreCutAt63Characters)
{
	Md3Desc d = SoundModel();
	// A name field is 64 bytes, so 64 characters fill it and leave no room for the terminating
	// zero. The loader has to end the name itself, or strlen would run on into the next field.
	// With no underscore in it, the suffix rule does not shorten it further.
	std::string longName(64, 'q');
	d.surfaces[0].name = longName;
	d.tags[0][0].name = longName;
	d.tags[1][0].name = longName;
	d.surfaces[1].shaders[0] = longName;
	Served()["models/long.md3"] = BuildMd3(d);
	Model *mod;
	ASSERT_GT(Load("models/long.md3", &mod), 0);
	const Md3Header *h = static_cast<const Md3Header *>(mod->md3[0]);
	EXPECT_EQ(strlen(R_Md3FirstSurface(h)->name), 63u);
	EXPECT_EQ(strlen(R_Md3Tags(h)[0].name), 63u);
	const Md3Surface *head = R_Md3NextSurface(R_Md3FirstSurface(h));
	EXPECT_EQ(strlen(R_ModelAt<const Md3ShaderRef>(head, head->ofsShaders)->name), 63u);
}

// Which files exist, and what the model ends with.
struct LevelCase {
	const char *label;
	std::vector<std::string> files;  // suffix: "", "_1", "_2"; "!" before one damages it
	// A value other than 2 makes the _1 file disagree with the other levels' frame count.
	int frames1 = 2;                 // frames of the _1 file
	// Zero means the whole load is refused; the levels are then not looked at and the list below
	// stays empty.
	int count;                       // level count
	// {0, 2, 2} means that level 0 holds its own file while levels 1 and 2 share the _2 file.
	std::vector<int> from;           // file level each used level holds
	const char *warning = "";
};

class Md3Levels : public Md3Load, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(Md3Levels, EveryLevelBelowTheCountHoldsData)
{
	const LevelCase &c = GetParam();
	const Md3Header *written[3] = {};
	for (const std::string &f : c.files) {
		bool broken = f[0] == '!';
		std::string suffix = broken ? f.substr(1) : f;
		Md3Desc d = SoundModel();
		if (suffix == "_1" && c.frames1 != 2) {
			// The header's frames, the tags and each surface's frames grow together. Were they to
			// differ, the file would be refused for its own contents and the comparison between
			// levels would never be reached.
			d.frames.resize(size_t(c.frames1), d.frames[0]);
			d.tags.resize(size_t(c.frames1), d.tags[0]);
			for (auto &s : d.surfaces)
				s.frames.resize(size_t(c.frames1), s.frames[0]);
		}
		std::vector<uint8_t> file = BuildMd3(d);
		if (broken)
			SetLE32(file, MD3_OFS_VERSION, 3);
		Served()["models/lv/head" + suffix + ".md3"] = file;
	}
	Model *mod;
	printed.clear();
	qhandle_t h = Load("models/lv/head.md3", &mod);
	// Lines about images are taken out first, since the model's shaders have no images here and
	// only the loader's own warnings are under test.
	EXPECT_EQ(WithoutImageLines(printed), c.warning);
	if (c.count == 0) {
		EXPECT_EQ(h, 0);
		EXPECT_EQ(mod->type, ModelBad);
		return;
	}
	ASSERT_GT(h, 0);
	EXPECT_EQ(mod->numLods, c.count);
	// tell the files apart by their loaded blocks: the same file, the same block
	for (int lod = 0; lod < 3; lod++) {
		// Slots from the count upwards must stay null, so a level is either counted and filled or
		// neither.
		if (lod >= c.count) {
			EXPECT_EQ(mod->md3[lod], nullptr) << lod;
			continue;
		}
		// This has to stop the test and not merely record a failure, because the loops below read
		// through these pointers.
		ASSERT_NE(mod->md3[lod], nullptr) << lod;
		written[lod] = static_cast<const Md3Header *>(mod->md3[lod]);
	}
	// Compares each pair of levels: they must share a block exactly when the case says they come
	// from the same file. For {0, 2, 2}, levels 1 and 2 are the same pointer and level 0 is
	// another.
	for (int lod = 0; lod < c.count; lod++)
		for (int other = 0; other < c.count; other++)
			EXPECT_EQ(written[lod] == written[other], c.from[size_t(lod)] == c.from[size_t(other)]) << lod << " " << other;
	for (int lod = 0; lod < c.count; lod++)
		EXPECT_EQ(written[lod]->numFrames, written[0]->numFrames);
}

// A level that is missing or dropped takes the next coarser one, so a lone _2 file fills all three
// slots. A refused file is forgiven only when a coarser level has already loaded: a bad level 0
// falls back to level 1, but a bad level 2, tried first, ends the load with nothing. The warnings
// name the plain path even when a suffixed file is at fault.
const LevelCase kLevels[] = {
	{"OnlyLevel0", {""}, 2, 1, {0}},
	{"Levels0And1", {"", "_1"}, 2, 2, {0, 1}},
	{"AllThree", {"", "_1", "_2"}, 2, 3, {0, 1, 2}},
	{"OnlyLevel2", {"_2"}, 2, 3, {2, 2, 2}},
	{"GapAtLevel1", {"", "_2"}, 2, 3, {0, 2, 2}},
	{"Level0Refused", {"!", "_1"}, 2, 2, {1, 1},
		"R_LoadMD3: models/lv/head.md3 has wrong version (3 should be 15)\n"},
	{"Level2RefusedEndsTheSearch", {"", "_1", "!_2"}, 2, 0, {},
		"R_LoadMD3: models/lv/head.md3 has wrong version (3 should be 15)\n"},
	{"CoarserFramesDiffer", {"", "_1", "_2"}, 3, 3, {0, 2, 2},
		"R_RegisterMD3: level 1 of models/lv/head.md3 has 3 frames, not 2\n"},
	{"Nothing", {}, 2, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, Md3Levels, ::testing::ValuesIn(kLevels),
	[](const ::testing::TestParamInfo<LevelCase> &info) { return std::string(info.param.label); });

// The name splits at the dot in the directory, into "models/a" and "b/head.md3". The level suffix
// goes in between, so level 1 is looked for at models/a_1.b/head.md3 and not beside the base file.
TEST_F(Md3Load, NameIsCutAtItsFirstDot)
{
	std::vector<uint8_t> file = BuildMd3(SoundModel());
	Served()["models/a.b/head.md3"] = file;
	Served()["models/a_1.b/head.md3"] = file;
	Model *mod;
	ASSERT_GT(Load("models/a.b/head.md3", &mod), 0);
	EXPECT_EQ(mod->numLods, 2);
	// without a dot the extension is md3
	Served()["models/plain.md3"] = file;
	ASSERT_GT(Load("models/plain", &mod), 0);
	EXPECT_EQ(mod->numLods, 1);
}

// Seeded random and mutated files: whatever the loader says, it stays
// inside the file (the sanitizer build proves it) and a model it accepts
// has every level filled.
TEST_F(Md3Load, RandomAndMutatedFilesStayInsideTheFile)
{
	std::mt19937 rng(test_support::FuzzSeed(4711));
	int rounds = test_support::FuzzRounds(600);
	for (int round = 0; round < rounds; round++) {
		std::vector<uint8_t> file = kSound;
		// The rounds take the four kinds of damage in turn, so each gets about a quarter of them.
		int mode = round % 4;
		if (mode == 0) {
			// a few header or surface words set to small or extreme values
			for (int i = 0; i < 3; i++) {
				// Picks an offset that is a multiple of 4, so a whole count or offset is replaced
				// and not parts of two neighbours.
				size_t at = (rng() % (file.size() / 4)) * 4;
				// 24 is the box's vertex count and 108 the header's length, values near which the
				// checks change their answer. The list is rebuilt on each pass, so its random
				// entry uses up a draw even when another value is picked.
				const int32_t values[] = {0, -1, 1, 24, 108, 0x7fffffff, int32_t(0x80000000), int32_t(rng())};
				SetLE32(file, at, values[rng() % 8]);
			}
		} else if (mode == 1) {
			for (int i = 0; i < 8; i++)
				file[rng() % file.size()] ^= uint8_t(1 << (rng() % 8));
		} else if (mode == 2) {
			// The new length runs from 0 to one byte short of the whole, so cuts fall inside the
			// magic and the header as well as in the parts.
			file.resize(rng() % file.size());
			if (file.size() >= 4)
				memcpy(file.data(), "VLP3", 4);
		} else {
			// Noise behind a correct magic and version, and never shorter than the header, so
			// these files get past the first checks and reach those on counts and offsets.
			file.resize(108 + rng() % 2048);
			for (size_t i = 4; i < file.size(); i++)
				file[i] = uint8_t(rng());
			memcpy(file.data(), "VLP3", 4);
			SetLE32(file, MD3_OFS_VERSION, 15);
		}
		char name[32];
		// A new name each round keeps RE_RegisterModel from answering with a model registered in
		// an earlier round.
		snprintf(name, sizeof(name), "models/r%d.md3", round);
		Served()[name] = file;
		qhandle_t h = RE_RegisterModel(name);
		Served().erase(name);
		// A handle of 0 means the file was refused, which is as good an outcome as any here; only
		// accepted models have levels to check.
		if (h) {
			const Model *mod = R_GetModelByHandle(h);
			for (int lod = 0; lod < mod->numLods; lod++)
				ASSERT_NE(mod->md3[lod], nullptr);
		}
		// the table is what limits the rounds, not the hunk: start it again
		if (tr.numModels > MAX_MOD_KNOWN - 2)
			tr.numModels = 1;
	}
}

} // namespace
