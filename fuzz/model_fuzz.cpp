// A model file from outside (a downloaded archive) through the renderer's
// registration: the loader of its kind checks the whole file, then the
// model is asked what the modules ask of it (bounds, tags between frames)
// and drawn in one frame at frames in and out of range, lerped, with skin
// numbers and the shadow settings, on the null GL back end.
//
// Input: the model file; its first bytes name its kind.
#include "fuzz/fuzz_renderer.h"
#include "fuzz/fuzz_support.h"

#include <cstring>

namespace {

const char *ModelName(const uint8_t *data, size_t size)
{
	if (size >= 4 && !memcmp(data, "RDM5", 4))
		return "models/fuzz.mdr";
	if (size >= 16 && !memcmp(data, "INTERDRUNEMODEL", 16))
		return "models/fuzz.ixm";
	return "models/fuzz.md3";
}

void Draw(RendererExports *re, qhandle_t model)
{
	vec3_t mins, maxs;
	re->ModelBounds(model, mins, maxs);
	TagOrientation tag;
	re->LerpTag(&tag, model, 0, 1, 0.5f, "tag_head");
	re->LerpTag(&tag, model, -3, 1000, 0.25f, "tag_weapon");
	re->BeginFrame(StereoCenter);
	re->ClearScene();
	static const int frames[][2] = {{0, 0}, {1, 0}, {0, 5}, {-1, 2}, {100000, 3}};
	for (int i = 0; i < 5; i++) {
		RenderEntity ent;
		memset(&ent, 0, sizeof(ent));
		ent.reType = RenderEntityModel;
		ent.hModel = model;
		AxisClear(ent.axis);
		ent.origin[0] = 40.0f + 200.0f * float(i);
		VectorCopy(ent.origin, ent.oldorigin);
		ent.frame = frames[i][0];
		ent.oldframe = frames[i][1];
		ent.backlerp = 0.5f;
		ent.skinNum = i - 2;
		ent.renderfx = i == 4 ? RenderFxWrapFrames : 0;
		re->AddRefEntityToScene(&ent);
	}
	SceneDefinition scene;
	memset(&scene, 0, sizeof(scene));
	scene.width = glConfig.vidWidth;
	scene.height = glConfig.vidHeight;
	scene.fov_x = 90;
	scene.fov_y = 73.74f;
	AxisClear(scene.viewaxis);
	scene.rdflags = SceneNoWorldModel;
	re->RenderScene(&scene);
	re->EndFrame(nullptr, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	RendererExports *re = fuzz_renderer::Bind();
	// the MDR code's frame-pacing waits would only slow the search
	r_flarePacing = false;
	fuzz_renderer::ClearFiles();
	const char *name = ModelName(data, size);
	fuzz_renderer::ServeFile(name, data, size);
	if (!fuzz_renderer::Restart())
		return 0;
	Cvar_Set("cg_shadows", size & 1 ? "2" : "3");
	qhandle_t model = 0;
	if (fuzz_support::CatchDrop([&] { model = re->RegisterModel(name); }) || !model)
		return 0;
	fuzz_support::CatchDrop([&] { Draw(re, model); });
	return 0;
}
