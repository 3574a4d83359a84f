// The model table: slot 0 is the "no model" entry, every other slot a model
// registered by name or an inline brush model of the loaded world. Also the
// bounds and tag queries the game modules use to place models.
//
// Sections: TABLE, REGISTRATION, BOUNDS AND TAGS, LISTING
#include "renderer/tr_local.h"

#include <cstring>

// [SECTION] TABLE ----------------------------------------------------------------------------

void R_ModelInit()
{
	// With the count back at zero, R_AllocModel hands out slot 0, the entry R_GetModelByHandle
	// falls back on, so this must run before any lookup or registration.
	tr.numModels = 0;
	Model *mod = R_AllocModel();
	mod->type = ModelBad;
}

// Claims the next slot, or returns null when the table is full. The index stored in the model is
// also its handle.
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

// Handle 0, a negative handle and one past the last slot all give the slot 0 entry, so callers
// test the type rather than the pointer.
Model *R_GetModelByHandle(qhandle_t index)
{
	if (index < 1 || index >= tr.numModels)
		return tr.models[0];
	return tr.models[index];
}

// [SECTION] REGISTRATION ---------------------------------------------------------------------

namespace {

struct ModelLoader {
	const char *extension;
	qhandle_t (*load)(const char *name, Model *mod);
};


// Order matters: for a name without an extension the first loader that succeeds wins, so "ixm"
// comes before "md3".
const ModelLoader modelLoaders[] = {
	{"ixm", R_RegisterIXM},
	{"mdr", R_RegisterMDR},
	{"md3", R_RegisterMD3},
};
constexpr int numModelLoaders = int(sizeof(modelLoaders) / sizeof(modelLoaders[0]));

} // namespace

qhandle_t RE_RegisterModel(const char *name)
{
	if (!name || !name[0]) {
		ri.Printf(PrintAll, "RE_RegisterModel: NULL name\n");
		return 0;
	}
	if (strlen(name) >= size_t(MAX_QPATH)) {
		ri.Printf(PrintAll, "Model name exceeds MAX_QPATH\n");
		return 0;
	}
	// the inline models of the world are found here by their "*N" names
	for (int h = 1; h < tr.numModels; h++) {
		const Model *mod = tr.models[h];
		// A name that failed before still holds its slot as ModelBad, so asking again gives 0
		// without trying the files a second time. The comparison is case-sensitive.
		if (!strcmp(mod->name, name))
			return mod->type == ModelBad ? 0 : h;
	}
	Model *mod = R_AllocModel();
	if (!mod) {
		ri.Printf(PrintWarning, "RE_RegisterModel: R_AllocModel() failed for '%s'\n", name);
		return 0;
	}
	Dr_strncpyz(mod->name, name, sizeof(mod->name));
	R_IssuePendingRenderCommands();
	mod->type = ModelBad;
	mod->numLods = 0;

	char localName[MAX_QPATH];
	Dr_strncpyz(localName, name, sizeof(localName));
	const char *ext = COM_GetExtension(localName);
	// -1 matches no loader, so the second loop tries them all unless one has already failed on the
	// name as given.
	int tried = -1;
	bool orgNameFailed = false;
	if (ext && ext[0]) {
		for (int i = 0; i < numModelLoaders; i++) {
			if (Dr_stricmp(ext, modelLoaders[i].extension))
				continue;
			qhandle_t h = modelLoaders[i].load(localName, mod);
			if (h)
				return h;
			tried = i;
			orgNameFailed = true;
			// If "a.md3" fails, the name becomes "a" and the loop below tries "a.ixm" and "a.mdr".
			// An unknown extension is kept, so "a.foo" is tried as "a.foo.ixm".
			COM_StripExtension(name, localName, sizeof(localName));
			break;
		}
	}
	for (int i = 0; i < numModelLoaders; i++) {
		if (i == tried)
			continue;
		char altName[MAX_QPATH];
		Com_sprintf(altName, sizeof(altName), "%s.%s", localName, modelLoaders[i].extension);
		qhandle_t h = modelLoaders[i].load(altName, mod);
		if (h) {
			if (orgNameFailed)
				ri.Printf(PrintDeveloper, "WARNING: %s not present, using %s instead\n", name, altName);
			return h;
		}
	}
	return 0;
}

// Reads the file, lets the given parser fill the model and returns its handle. The buffer is freed
// right after parsing, so the parser must copy what it keeps. A missing file gives 0 silently, a
// rejected one prints `failure`, a format string that receives the name.
qhandle_t R_RegisterModelFile(const char *name, Model *mod, bool (*load)(Model *, const byte *, int, const char *),
	const char *failure)
{
	void *buffer = nullptr;
	long length = ri.FS_ReadFile(name, &buffer);
	if (!buffer) {
		mod->type = ModelBad;
		return 0;
	}
	bool ok = load(mod, static_cast<const byte *>(buffer), int(length), name);
	ri.FS_FreeFile(buffer);
	if (!ok) {
		ri.Printf(PrintWarning, failure, name);
		mod->type = ModelBad;
		return 0;
	}
	return mod->index;
}

// [SECTION] BOUNDS AND TAGS ------------------------------------------------------------------

const vec3_t *R_ModelFrameBounds(const Model *mod, int frame)
{
	// Every type but ModelMdr is read as MD3, so the caller must have checked the type and its
	// data first. The frame is not clamped here.
	if (mod->type == ModelMdr)
		return R_MdrFrame(static_cast<const MdrHeader *>(mod->modelData), frame)->bounds;
	return R_Md3Frames(static_cast<const Md3Header *>(mod->md3[0]))[frame].bounds;
}

// Animated models answer with their first frame. Without usable bounds the result is a zero box at
// the origin.
void R_ModelBounds(qhandle_t handle, vec3_t mins, vec3_t maxs)
{
	const Model *model = R_GetModelByHandle(handle);
	if (model && model->type == ModelBrush && model->bmodel) {
		VectorCopy(model->bmodel->bounds[0], mins);
		VectorCopy(model->bmodel->bounds[1], maxs);
		return;
	}
	if (model && ((model->type == ModelMesh && model->md3[0]) || (model->type == ModelMdr && model->modelData))) {
		const vec3_t *bounds = R_ModelFrameBounds(model, 0);
		VectorCopy(bounds[0], mins);
		VectorCopy(bounds[1], maxs);
		return;
	}
	if (model && model->type == ModelIxm && model->modelData) {
		const IxmModelData *data = static_cast<const IxmModelData *>(model->modelData);
		if (data->bounds) {
			VectorCopy(data->bounds, mins);
			VectorCopy(data->bounds + 3, maxs);
			return;
		}
	}
	VectorClear(mins);
	VectorClear(maxs);
}

namespace {

// The tag of that name in a frame taken into range: negative frames as the
// first, frames past the end as the last.
const Md3Tag *R_GetTag(const Md3Header *h, int frame, const char *tagName)
{
	if (frame >= h->numFrames)
		frame = h->numFrames - 1;
	if (frame < 0)
		frame = 0;
	// Tags lie frame after frame: with 3 tags a frame, frame 2 starts at tag 6.
	const Md3Tag *tag = R_Md3Tags(h) + frame * h->numTags;
	for (int i = 0; i < h->numTags; i++, tag++)
		if (!strcmp(tag->name, tagName))
			return tag;
	return nullptr;
}

} // namespace

int R_LerpTag(TagOrientation *tag, qhandle_t handle, int startFrame, int endFrame, float frac, const char *tagName)
{
	const Model *model = R_GetModelByHandle(handle);
	const Md3Tag *start = nullptr, *end = nullptr;
	Md3Tag startSpace, endSpace;
	// An invalid handle leads to slot 0, which matches no branch here, so both tags stay null and
	// the result is cleared.
	if (model->md3[0]) {
		const Md3Header *h = static_cast<const Md3Header *>(model->md3[0]);
		start = R_GetTag(h, startFrame, tagName);
		end = R_GetTag(h, endFrame, tagName);
	} else if (model->type == ModelMdr) {
		const MdrHeader *h = static_cast<const MdrHeader *>(model->modelData);
		start = R_GetAnimTag(h, startFrame, tagName, &startSpace);
		end = R_GetAnimTag(h, endFrame, tagName, &endSpace);
	} else if (model->type == ModelIxm) {
		return R_IXMLerpTag(tag, static_cast<const IxmModelData *>(model->modelData), startFrame, endFrame, frac,
			tagName);
	}
	if (!start || !end) {
		AxisClear(tag->axis);
		VectorClear(tag->origin);
		return 0;
	}
	// A frac of 0.25 takes 0.75 of the start and 0.25 of the end: origins 0 and 8 give 2.
	float frontLerp = frac, backLerp = 1.0f - frac;
	for (int i = 0; i < 3; i++) {
		tag->origin[i] = start->origin[i] * backLerp + end->origin[i] * frontLerp;
		for (int j = 0; j < 3; j++)
			tag->axis[i][j] = start->axis[i][j] * backLerp + end->axis[i][j] * frontLerp;
	}
	// Blending shortens the axes: halfway between two perpendicular unit vectors the length is
	// about 0.71. This restores the length, not the right angles between axes.
	VectorNormalize(tag->axis[0]);
	VectorNormalize(tag->axis[1]);
	VectorNormalize(tag->axis[2]);
	return 1;
}

// [SECTION] LISTING --------------------------------------------------------------------------

void R_Modellist_f()
{
	int total = 0;
	for (int i = 1; i < tr.numModels; i++) {
		const Model *mod = tr.models[i];
		// A level sharing the previous level's data is not counted again: A, A, B makes 2. A model
		// without MD3 data shows 1.
		int lods = 1;
		for (int j = 1; j < MD3_MAX_LODS; j++)
			if (mod->md3[j] && mod->md3[j] != mod->md3[j - 1])
				lods++;
		ri.Printf(PrintAll, "%8i : (%i) %s\n", mod->dataSize, lods, mod->name);
		total += mod->dataSize;
	}
	ri.Printf(PrintAll, "%8i : Total models\n", total);
}
