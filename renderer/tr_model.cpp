// The model table: slot 0 is the "no model" entry, every other slot a model
// registered by name or an inline brush model of the loaded world.
#include "renderer/tr_local.h"

#include <cstring>

void R_ModelInit()
{
	tr.numModels = 0;
	Model *mod = R_AllocModel();
	mod->type = ModelBad;
}

Model *R_AllocModel()
{
	if (tr.numModels >= MAX_MOD_KNOWN)
		return nullptr;
	Model *mod = static_cast<Model *>(ri.Hunk_Alloc(sizeof(Model), h_low));
	memset(mod, 0, sizeof(*mod));
	mod->index = tr.numModels;
	tr.models[tr.numModels] = mod;
	tr.numModels++;
	return mod;
}

Model *R_GetModelByHandle(qhandle_t index)
{
	if (index < 1 || index >= tr.numModels)
		return tr.models[0];
	return tr.models[index];
}

void R_ModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs)
{
	const Model *model = R_GetModelByHandle(handle);
	if (model && model->type == ModelBrush && model->bmodel) {
		VectorCopy(model->bmodel->bounds[0], mins);
		VectorCopy(model->bmodel->bounds[1], maxs);
		return;
	}
	// the mesh formats fill in their frame-0 bounds when they are built
	VectorClear(mins);
	VectorClear(maxs);
}
