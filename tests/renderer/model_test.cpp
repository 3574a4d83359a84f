// The model table: slot 0 as the answer to every bad handle, the 1024-slot
// limit, the bounds of brush and MD3 models; registration with its loader
// fallbacks and remembered failures; tags between frames; the listing.
#include "model_harness.h"

#include <cmath>

using namespace renderer_test;

namespace {

using ModelRegistry = RendererTest;

// Covers lookup by handle and the bounds of a brush model without loading a file: the slot is
// filled in by hand, so only the table and the bounds query are at work.
TEST_F(ModelRegistry, BadHandlesAnswerSlotZeroAndZeroBounds)
{
	Start();
	ASSERT_EQ(tr.numModels, 1);
	Model *bad = tr.models[0];
	EXPECT_EQ(bad->type, ModelBad);
	Model *brush = R_AllocModel();
	ASSERT_NE(brush, nullptr);
	EXPECT_EQ(brush->index, 1);
	// Static storage starts zeroed, so the two corners set below are its only nonzero bounds.
	static BrushModel bmodel;
	bmodel.bounds[0][0] = -8;
	bmodel.bounds[1][2] = 24;
	brush->type = ModelBrush;
	brush->bmodel = &bmodel;
	// With slots 0 and 1 taken, 2 is the first unused index and 1024 the first past the table's
	// end; -5 and 99999 lie far outside on either side.
	for (qhandle_t h : {-5, 0, 2, 1024, 99999})
		EXPECT_EQ(R_GetModelByHandle(h), bad) << h;
	EXPECT_EQ(R_GetModelByHandle(1), brush);

	vec3_t mins = {1, 1, 1}, maxs = {1, 1, 1};
	exports->ModelBounds(1, mins, maxs);
	EXPECT_EQ(mins[0], -8);
	EXPECT_EQ(maxs[2], 24);
	// The vectors go back to ones for each handle, so zeros prove that this call wrote them.
	// Lengths can't be negative, so a zero sum means both vectors are zero.
	for (qhandle_t h : {0, 2, -1}) {
		VectorSet(mins, 1, 1, 1);
		VectorSet(maxs, 1, 1, 1);
		exports->ModelBounds(h, mins, maxs);
		EXPECT_EQ(VectorLength(mins) + VectorLength(maxs), 0.0f) << h;
	}
}

TEST_F(ModelRegistry, TableHoldsAtMost1024Models)
{
	Start();
	// The assertion leaves the test on an early null; without it, a count that stopped rising
	// would keep this loop going for good.
	while (tr.numModels < MAX_MOD_KNOWN)
		ASSERT_NE(R_AllocModel(), nullptr);
	EXPECT_EQ(R_AllocModel(), nullptr);
	// A refused allocation must not raise the count.
	EXPECT_EQ(tr.numModels, MAX_MOD_KNOWN);
	EXPECT_EQ(R_GetModelByHandle(MAX_MOD_KNOWN - 1)->index, MAX_MOD_KNOWN - 1);
}

} // namespace

// ---- registration, bounds, tags and the listing ---------------------------------------


namespace {

using namespace model_test;
using kvjw_tools::BuildMd3;
using kvjw_tools::Md3Desc;
using kvjw_tools::Md3TagDesc;

// A box model of `frames` frames whose tag "tag_arm" turns a quarter
// around z from the first frame to the last and moves up by 10 a frame.
Md3Desc TaggedModel(int frames = 2)
{
	// Each frame gets its own box: frame 0 spans z 0..8, frame 2 spans -2..10, so bounds taken
	// from the wrong frame show.
	std::vector<BoxCorners> corners;
	for (int f = 0; f < frames; f++)
		corners.push_back({{-4, -4, float(-f)}, {4, 4, float(8 + f)}});
	Md3Desc d = BoxModel({"box"}, {"models/t/box"}, {corners});
	for (int f = 0; f < frames; f++) {
		// Three frames give 0, 45 and 90 degrees; a single frame takes angle 0 and avoids dividing
		// by zero.
		float angle = frames > 1 ? float(M_PI / 2 * f / (frames - 1)) : 0;
		Md3TagDesc other, arm;
		other.name = "tag_other";
		arm.name = "tag_arm";
		arm.origin[2] = 10.0f * f;
		float c = cosf(angle), s = sinf(angle);
		float axis[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
		memcpy(arm.axis, axis, sizeof(axis));
		// The arm comes second in each frame, so a lookup that just took the first tag would
		// return the wrong one.
		d.tags[size_t(f)] = {other, arm};
	}
	return d;
}

class ModelRegistration : public RendererTest {
protected:
	void SetUp() override
	{
		RendererTest::SetUp();
		Start();
		ServeFromMemory();
	}
};

TEST_F(ModelRegistration, NamesPickALoaderAndFallBackToTheOthers)
{
	Served()["models/a.md3"] = BuildMd3(TaggedModel());
	Served()["models/b.md3"] = BuildMd3(TaggedModel());
	printed.clear();
	Set("developer", "1");
	qhandle_t a = exports->RegisterModel("models/a.ixm");
	ASSERT_GT(a, 0);
	EXPECT_NE(printed.find("WARNING: models/a.ixm not present, using models/a.md3 instead\n"), std::string::npos)
		<< printed;
	// without an extension every loader is tried in turn, silently
	printed.clear();
	qhandle_t b = exports->RegisterModel("models/b");
	ASSERT_GT(b, 0);
	// The developer setting is still on here, so the silence comes from the lookup itself and not
	// from muted output.
	EXPECT_EQ(printed.find("not present"), std::string::npos) << printed;
	EXPECT_EQ(R_GetModelByHandle(b)->type, ModelMesh);
	// an extension no loader names stays part of the base name
	Served()["models/c.x.md3"] = BuildMd3(TaggedModel());
	// Finds models/c.x.md3: the loader's extension is added after ".x" rather than replacing it.
	EXPECT_GT(exports->RegisterModel("models/c.x"), 0);
	Set("developer", "0");

	// the same name again is the same model without a read; another case is another name
	int reads = ServedReads();
	EXPECT_EQ(exports->RegisterModel("models/b"), b);
	EXPECT_EQ(ServedReads(), reads);
	// Only models/b.md3 is served, so a lookup that ignored case would return b's handle here
	// instead of 0.
	EXPECT_EQ(exports->RegisterModel("models/B"), 0);
}

TEST_F(ModelRegistration, FailuresAreRememberedAndBadNamesRefused)
{
	printed.clear();
	EXPECT_EQ(exports->RegisterModel("models/missing.md3"), 0);
	int reads = ServedReads();
	EXPECT_GT(reads, 0);
	// Counted after the first failure, so the repeat must neither read again nor take another
	// slot.
	int count = tr.numModels;
	EXPECT_EQ(exports->RegisterModel("models/missing.md3"), 0);
	EXPECT_EQ(ServedReads(), reads);
	EXPECT_EQ(tr.numModels, count);

	const struct {
		const char *name, *message;
	} bad[] = {
		{nullptr, "RE_RegisterModel: NULL name\n"},
		{"", "RE_RegisterModel: NULL name\n"},
		{"models/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.md3", "Model name exceeds MAX_QPATH\n"},
	};
	// Output is compared whole, so each refusal prints its one message and nothing more. The count
	// checked after the loop shows that refused names take no slot.
	for (const auto &c : bad) {
		printed.clear();
		EXPECT_EQ(exports->RegisterModel(c.name), 0);
		EXPECT_EQ(printed, c.message);
	}
	EXPECT_EQ(tr.numModels, count);

	// Fills the table so that the next registration fails for want of a slot, not for want of a
	// file.
	while (tr.numModels < MAX_MOD_KNOWN)
		ASSERT_NE(R_AllocModel(), nullptr);
	printed.clear();
	EXPECT_EQ(exports->RegisterModel("models/one_too_many.md3"), 0);
	EXPECT_EQ(printed, "RE_RegisterModel: R_AllocModel() failed for 'models/one_too_many.md3'\n");
}

TEST_F(ModelRegistration, BoundsAreFrameZeroOfLevelZero)
{
	Served()["models/t.md3"] = BuildMd3(TaggedModel(3));
	Md3Desc coarse = TaggedModel(3);
	// Makes level 1 differ from level 0 in one value: a maximum z of 99 would mean the coarser
	// level was read, and 10 that all three frames were merged, where frame 0 of level 0 gives 8.
	coarse.frames[0].maxs[2] = 99;
	Served()["models/t_1.md3"] = BuildMd3(coarse);
	qhandle_t h = exports->RegisterModel("models/t.md3");
	ASSERT_GT(h, 0);
	vec3_t mins = {1, 1, 1}, maxs = {1, 1, 1};
	exports->ModelBounds(h, mins, maxs);
	EXPECT_EQ(mins[0], -4);
	EXPECT_EQ(mins[2], 0);
	EXPECT_EQ(maxs[2], 8);
	// a failed name's slot answers zero bounds too
	qhandle_t missing = exports->RegisterModel("models/none.md3");
	VectorSet(mins, 1, 1, 1);
	VectorSet(maxs, 1, 1, 1);
	// The failed registration returned 0, so its own slot has to be reached by index; it is the
	// last one taken.
	exports->ModelBounds(tr.numModels - 1, mins, maxs);
	EXPECT_EQ(missing, 0);
	EXPECT_EQ(VectorLength(mins) + VectorLength(maxs), 0.0f);
}

// One row of the tag table. For a tag that isn't found, angle and z are 0, because the call is
// still expected to write identity axes and a zero origin.
struct TagCase {
	const char *label;
	int start, end;
	float frac;
	const char *name;
	int found;
	float angle, z;  // the expected turn around z (radians) and height
};

class TagLerp : public ModelRegistration, public ::testing::WithParamInterface<TagCase> {};

TEST_P(TagLerp, GivesTheInterpolatedNormalisedAxes)
{
	const TagCase &c = GetParam();
	Served()["models/t.md3"] = BuildMd3(TaggedModel(3));
	qhandle_t h = exports->RegisterModel("models/t.md3");
	ASSERT_GT(h, 0);
	TagOrientation tag;
	// Bytes of 0x7f make each float about 3.4e38, so a field that LerpTag left unwritten fails the
	// comparisons below.
	memset(&tag, 0x7f, sizeof(tag));
	EXPECT_EQ(exports->LerpTag(&tag, h, c.start, c.end, c.frac, c.name), c.found);
	// a lerp of two unit vectors, normalised: the axis at the halfway angle
	float ca = cosf(c.angle), sa = sinf(c.angle);
	const float want[3][3] = {{ca, sa, 0}, {-sa, ca, 0}, {0, 0, 1}};
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			EXPECT_NEAR(tag.axis[i][j], want[i][j], 1e-5) << i << "," << j;
	EXPECT_NEAR(tag.origin[0], 0, 1e-5);
	EXPECT_NEAR(tag.origin[1], 0, 1e-5);
	EXPECT_NEAR(tag.origin[2], c.z, 1e-5);
}

constexpr float kQuarter = float(M_PI / 2);
// Halfway from frame 0 to 2 averages (1, 0) and (0, 1), which normalises to 45 degrees, with z (0
// + 20) / 2 = 10. A quarter of the way from frame 0 to 1 gives (0.927, 0.177), about 10.8 degrees
// and not the 11.25 of an even turn, hence the atan2. Frame numbers out of range are clamped: end
// 7 reads as frame 2, and -5 and -1 as frame 0.
const TagCase kTagCases[] = {
	{"FirstFrame", 0, 0, 0, "tag_arm", 1, 0, 0},
	{"HalfwayBetweenFrames", 0, 2, 0.5f, "tag_arm", 1, kQuarter / 2, 10},
	{"QuarterOfTheWay", 0, 1, 0.25f, "tag_arm", 1, float(atan2(0.25 * sin(M_PI / 4), 0.75 + 0.25 * cos(M_PI / 4))), 2.5f},
	{"EndPastTheLastFrame", 2, 7, 1, "tag_arm", 1, kQuarter, 20},
	{"NegativeStartIsFrameZero", -5, 2, 0, "tag_arm", 1, 0, 0},
	{"NegativeEndIsFrameZero", 2, -1, 1, "tag_arm", 1, 0, 0},
	{"OtherTag", 1, 1, 0, "tag_other", 1, 0, 0},
	{"MissingTag", 0, 1, 0.5f, "tag_leg", 0, 0, 0},
	{"NamesMatchExactly", 0, 1, 0.5f, "TAG_ARM", 0, 0, 0},
};

// The labels become part of the test names, so each must be unique and hold only characters that
// GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Table, TagLerp, ::testing::ValuesIn(kTagCases),
	[](const ::testing::TestParamInfo<TagCase> &info) { return std::string(info.param.label); });

// Handle 0 is the bad model's slot: the call reports no tag but still overwrites the filled
// struct.
TEST_F(ModelRegistration, TagsOfModelsWithoutThemAreIdentity)
{
	TagOrientation tag;
	memset(&tag, 0x7f, sizeof(tag));
	EXPECT_EQ(exports->LerpTag(&tag, 0, 0, 0, 0, "tag_arm"), 0);
	EXPECT_EQ(tag.axis[0][0], 1);
	EXPECT_EQ(tag.axis[1][0], 0);
	EXPECT_EQ(tag.origin[2], 0);
}

TEST_F(ModelRegistration, ListingCountsDistinctLevelsAndBytes)
{
	// The same bytes serve under every name, so each expected size is a plain multiple of n.
	std::vector<uint8_t> file = BuildMd3(TaggedModel());
	Served()["models/one.md3"] = file;
	Served()["models/two.md3"] = file;
	Served()["models/two_1.md3"] = file;
	// Only level 2 of this model exists, yet it registers under its base name and is listed with
	// one level and n bytes.
	Served()["models/gap_2.md3"] = file;
	ASSERT_GT(exports->RegisterModel("models/one.md3"), 0);
	ASSERT_GT(exports->RegisterModel("models/two.md3"), 0);
	ASSERT_GT(exports->RegisterModel("models/gap.md3"), 0);
	printed.clear();
	R_Modellist_f();
	int n = int(file.size());
	char want[512];
	// Rows follow the order of registration; the total is n + 2n + n = 4n.
	snprintf(want, sizeof(want), "%8i : (1) models/one.md3\n%8i : (2) models/two.md3\n%8i : (1) models/gap.md3\n%8i : Total models\n",
		n, 2 * n, n, 4 * n);
	EXPECT_EQ(WithoutImageLines(printed), want);
}

} // namespace
