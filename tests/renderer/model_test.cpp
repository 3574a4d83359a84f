// The model table: slot 0 as the answer to every bad handle, the 1024-slot
// limit, and the bounds of brush models.
#include "renderer_harness.h"

using namespace renderer_test;

namespace {

using ModelRegistry = RendererTest;

TEST_F(ModelRegistry, BadHandlesAnswerSlotZeroAndZeroBounds)
{
	Start();
	ASSERT_EQ(tr.numModels, 1);
	Model *bad = tr.models[0];
	EXPECT_EQ(bad->type, ModelBad);
	Model *brush = R_AllocModel();
	ASSERT_NE(brush, nullptr);
	EXPECT_EQ(brush->index, 1);
	static BrushModel bmodel;
	bmodel.bounds[0][0] = -8;
	bmodel.bounds[1][2] = 24;
	brush->type = ModelBrush;
	brush->bmodel = &bmodel;
	for (qhandle_t h : {-5, 0, 2, 1024, 99999})
		EXPECT_EQ(R_GetModelByHandle(h), bad) << h;
	EXPECT_EQ(R_GetModelByHandle(1), brush);

	vec3_t mins = {1, 1, 1}, maxs = {1, 1, 1};
	exports->ModelBounds(1, mins, maxs);
	EXPECT_EQ(mins[0], -8);
	EXPECT_EQ(maxs[2], 24);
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
	while (tr.numModels < MAX_MOD_KNOWN)
		ASSERT_NE(R_AllocModel(), nullptr);
	EXPECT_EQ(R_AllocModel(), nullptr);
	EXPECT_EQ(tr.numModels, MAX_MOD_KNOWN);
	EXPECT_EQ(R_GetModelByHandle(MAX_MOD_KNOWN - 1)->index, MAX_MOD_KNOWN - 1);
}

} // namespace
