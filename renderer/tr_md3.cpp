// MD3 models: loading the levels of detail of a vertex-animated model,
// choosing a level for an entity, culling, fogging and adding its surfaces
// to the view, and tessellating a surface between two frames.
//
// Hostile input: the files come from downloaded archives. R_CheckMD3 reads
// the raw little-endian bytes and proves every count, offset and index
// against the file before anything is allocated; the loader then builds the
// level's block from those bytes part by part in host order, with offsets
// of its own, and everything after walks those. A refused file changes
// nothing.
//
// Sections: CHECKS, LOADING, LEVEL AND FOG, SURFACES, TESSELLATION
#include "renderer/tr_local.h"

#include <cmath>
#include <cstring>

// [SECTION] CHECKS -------------------------------------------------------------------------

namespace {

// A name field of a file record, cut at 63 characters.
void R_Md3Name(const byte *field, char *out)
{
	// The file's field may lack a terminator, so 63 bytes are copied and the last byte is set
	// here. The caller's buffer must hold MAX_QPATH bytes.
	memcpy(out, field, MAX_QPATH - 1);
	out[MAX_QPATH - 1] = 0;
}

// The result is signed, so a count or offset with its top bit set shows up as negative and the
// checks can refuse it.
int32_t ReadInt(const byte *p)
{
	return int32_t(Com_ReadLE32(p));
}

// Whether count records of size bytes at offset (from base) lie inside
// [0, end) and start on a 4-byte boundary.
bool RangeInside(int64_t base, int64_t offset, int64_t count, int64_t size, int64_t end)
{
	// The sum and the product are formed in 64 bits, so 32-bit fields from the file cannot wrap. A
	// negative offset passes as long as the start stays inside the file, and an empty array may
	// sit right at the end. With end 200 and start 188, one 12-byte record fits (12 <= 12) and two
	// do not (24 > 12).
	int64_t start = base + offset;
	if (start < 0 || count < 0 || (start & 3))
		return false;
	return start <= end && count * size <= end - start;
}

} // namespace

// Proves a whole file before the loader touches it. On success *size receives the exact number of
// bytes R_LoadMD3 will fill; on refusal it is left unset, so the caller must test the result
// first. The ident is not looked at here, since R_RegisterMD3 compares it before loading.
bool R_CheckMD3(const char *name, const byte *file, int length, int *size)
{
	// Must come first: the reads below use fixed positions up to byte 107. The cast keeps the
	// comparison signed, so a negative length is refused as well.
	if (length < int(sizeof(Md3Header))) {
		ri.Printf(PrintWarning, "R_LoadMD3: %s is shorter than its header (%i bytes)\n", name, length);
		return false;
	}
	int version = ReadInt(file + 4);
	if (version != MD3_VERSION) {
		ri.Printf(PrintWarning, "R_LoadMD3: %s has wrong version (%i should be %i)\n", name, version, MD3_VERSION);
		return false;
	}
	// The file's own end, not its length, bounds every range from here on. Bytes after it are
	// ignored.
	int64_t end = ReadInt(file + 104);
	if (end < int64_t(sizeof(Md3Header)) || end > length) {
		ri.Printf(PrintWarning, "R_LoadMD3: %s has its end at %i, outside its %i bytes\n", name, int(end), length);
		return false;
	}
	int64_t numFrames = ReadInt(file + 76), numTags = ReadInt(file + 80), numSurfaces = ReadInt(file + 84);
	// R_AddMD3Surfaces takes frame numbers modulo this count and falls back to frame 0, so both
	// need at least one frame.
	if (numFrames < 1) {
		ri.Printf(PrintWarning, "R_LoadMD3: %s has no frames\n", name);
		return false;
	}
	if (numTags < 0 || numSurfaces < 0) {
		ri.Printf(PrintWarning, "R_LoadMD3: %s has a negative tag or surface count\n", name);
		return false;
	}
	// Frames are tested before tags on purpose: once numFrames is limited by the file's size, its
	// product with numTags below stays within 64 bits.
	if (!RangeInside(0, ReadInt(file + 92), numFrames, sizeof(Md3Frame), end)) {
		ri.Printf(PrintWarning, "R_LoadMD3: %s has frames outside the file\n", name);
		return false;
	}
	if (!RangeInside(0, ReadInt(file + 96), numFrames * numTags, sizeof(Md3Tag), end)) {
		ri.Printf(PrintWarning, "R_LoadMD3: %s has tags outside the file\n", name);
		return false;
	}
	int64_t at = ReadInt(file + 100);
	// the parts of the rebuilt block, each as large as in the file
	int64_t total = int64_t(sizeof(Md3Header)) + numFrames * int64_t(sizeof(Md3Frame)) + numFrames * numTags * 112;
	for (int64_t i = 0; i < numSurfaces; i++) {
		if (!RangeInside(at, 0, 1, sizeof(Md3Surface), end)) {
			ri.Printf(PrintWarning, "R_LoadMD3: %s has surface %i outside the file\n", name, int(i));
			return false;
		}
		const byte *s = file + at;
		char surfName[MAX_QPATH];
		// The name is only for the warnings, and is read after the surface header is known to lie
		// inside the file.
		R_Md3Name(s + 4, surfName);
		const char *label = surfName[0] ? surfName : "a surface";
		int64_t surfFrames = ReadInt(s + 72), numShaders = ReadInt(s + 76), numVerts = ReadInt(s + 80),
				numTriangles = ReadInt(s + 84);
		if (surfFrames < 0 || numShaders < 0 || numVerts < 0 || numTriangles < 0) {
			ri.Printf(PrintWarning, "R_LoadMD3: %s has a negative count on %s\n", name, label);
			return false;
		}
		// The limits are strict, so a surface that passes is smaller than one whole tessellation
		// batch. RB_SurfaceMesh adds a surface in one piece and has no way to split it.
		if (numVerts >= SHADER_MAX_VERTEXES) {
			ri.Printf(PrintWarning, "R_LoadMD3: %s has more than %i verts on %s (%i).\n", name,
				SHADER_MAX_VERTEXES - 1, label, int(numVerts));
			return false;
		}
		if (numTriangles * 3 >= SHADER_MAX_INDEXES) {
			ri.Printf(PrintWarning, "R_LoadMD3: %s has more than %i triangles on %s (%i).\n", name,
				SHADER_MAX_INDEXES / 3 - 1, label, int(numTriangles));
			return false;
		}
		// Entity frames are validated against the header's count only, yet they index each
		// surface's vertices as frame * numVerts. A surface with fewer frames would be read past
		// its end.
		if (surfFrames != numFrames) {
			ri.Printf(PrintWarning, "R_LoadMD3: %s has %i frames on %s, not %i\n", name, int(surfFrames), label,
				int(numFrames));
			return false;
		}
		// Each row gives the position in the surface header of an array's offset, then the record
		// count, the record size and the word for the warning. These offsets count from the
		// surface's start, not the file's.
		struct {
			int field;
			int64_t count, size;
			const char *what;
		} arrays[] = {
			{88, numTriangles, 12, "triangles"},
			{92, numShaders, int64_t(sizeof(Md3ShaderRef)), "shaders"},
			{96, numVerts, 8, "texture coordinates"},
			{100, numVerts * numFrames, int64_t(sizeof(Md3XyzNormal)), "vertices"},
		};
		for (const auto &a : arrays) {
			if (!RangeInside(at, ReadInt(s + a.field), a.count, a.size, end)) {
				ri.Printf(PrintWarning, "R_LoadMD3: %s has %s outside the file on %s\n", name, a.what, label);
				return false;
			}
		}
		// The array's range was proved just above, so its indices can be read. RB_SurfaceMesh
		// copies them into the batch without another test, which makes this loop the only guard.
		const byte *tris = s + ReadInt(s + 88);
		for (int64_t k = 0; k < numTriangles * 3; k++) {
			int32_t index = ReadInt(tris + 4 * k);
			if (index < 0 || index >= numVerts) {
				ri.Printf(PrintWarning, "R_LoadMD3: %s has a triangle index %i outside the %i vertices of %s\n",
					name, index, int(numVerts), label);
				return false;
			}
		}
		// the next surface starts past this one's header, so the walk moves on
		int64_t next = ReadInt(s + 104);
		// Each step uses up at least a header's worth of file, so a huge numSurfaces still ends in
		// a refusal after a bounded number of rounds. An end equal to the file's end is fine for
		// the last surface.
		if (next < int64_t(sizeof(Md3Surface)) || next > end - at) {
			ri.Printf(PrintWarning, "R_LoadMD3: %s has the end of %s outside the file\n", name, label);
			return false;
		}
		at += next;
		total += int64_t(sizeof(Md3Surface)) + numShaders * int64_t(sizeof(Md3ShaderRef)) + numTriangles * 12 +
			numVerts * 8 + numVerts * numFrames * int64_t(sizeof(Md3XyzNormal));
	}
	// parts that lie apart fit in the file; more is parts shared or
	// overlapping, which would make the copy larger than what was read
	if (total > end) {
		ri.Printf(PrintWarning, "R_LoadMD3: %s has parts that overlap\n", name);
		return false;
	}
	*size = int(total);
	return true;
}

// [SECTION] LOADING ------------------------------------------------------------------------

namespace {

float ReadFloat(const byte *p)
{
	// The bits are assembled as an integer in host order and then copied, which avoids reading a
	// float through a pointer of another type.
	uint32_t bits = Com_ReadLE32(p);
	float f;
	memcpy(&f, &bits, sizeof(f));
	return f;
}

void ReadFloats(const byte *p, float *out, int count)
{
	for (int i = 0; i < count; i++)
		out[i] = ReadFloat(p + 4 * i);
}

void ReadInts(const byte *p, int32_t *out, int count)
{
	for (int i = 0; i < count; i++)
		out[i] = ReadInt(p + 4 * i);
}

// One checked level into the hunk; null after a warning. The block is
// built part by part from the file's bytes (header, frames, tags, then each
// surface followed by its arrays), so what it holds is what was checked,
// whatever the file's parts share.
Md3Header *R_LoadMD3(Model *mod, const byte *file, int length, const char *name)
{
	// The check runs before the model or the hunk is touched, so a refused level leaves both as
	// they were.
	int size;
	if (!R_CheckMD3(name, file, length, &size))
		return nullptr;
	mod->type = ModelMesh;
	mod->dataSize += size;
	byte *block = static_cast<byte *>(ri.Hunk_Alloc(size, h_low));
	// The zeros matter: the frame names below are copied one byte short and get their terminator
	// from here, and header fields that are not filled in read as 0.
	memset(block, 0, size_t(size));
	Md3Header *h = reinterpret_cast<Md3Header *>(block);
	// The write position in the block. The header's offsets are taken from it directly, while each
	// surface stores its offsets relative to its own start.
	int at = int(sizeof(Md3Header));

	h->ident = MD3_IDENT;
	h->version = MD3_VERSION;
	R_Md3Name(file + 8, h->name);
	h->numFrames = ReadInt(file + 76);
	h->numTags = ReadInt(file + 80);
	h->numSurfaces = ReadInt(file + 84);

	h->ofsFrames = at;
	const byte *in = file + ReadInt(file + 92);
	for (int i = 0; i < h->numFrames; i++, at += int(sizeof(Md3Frame)), in += sizeof(Md3Frame)) {
		Md3Frame *frame = R_ModelAt<Md3Frame>(block, at);
		// Ten floats run on past the bounds into the fields after them: six for the box, three for
		// localOrigin and one for the radius. This relies on those fields being adjacent.
		ReadFloats(in, &frame->bounds[0][0], 10);
		memcpy(frame->name, in + 40, sizeof(frame->name) - 1);
	}
	h->ofsTags = at;
	in = file + ReadInt(file + 96);
	for (int i = 0; i < h->numFrames * h->numTags; i++, at += int(sizeof(Md3Tag)), in += sizeof(Md3Tag)) {
		Md3Tag *tag = R_ModelAt<Md3Tag>(block, at);
		R_Md3Name(in, tag->name);
		// Twelve floats again span two fields, three for the origin and nine for the axes.
		ReadFloats(in + 64, tag->origin, 12);
	}

	h->ofsSurfaces = at;
	const byte *s = file + ReadInt(file + 100);
	for (int i = 0; i < h->numSurfaces; i++) {
		Md3Surface *surf = R_ModelAt<Md3Surface>(block, at);
		int start = at;
		// The file's ident is replaced by the surface type. A draw surface is stored as a pointer
		// to an int32_t, so the type has to be the first word of the record.
		surf->ident = SurfaceTypeMd3;
		R_Md3Name(s + 4, surf->name);
		// Fills flags, numFrames, numShaders, numVerts and numTriangles in one go, as they are
		// adjacent in both layouts. The loops below use these counts.
		ReadInts(s + 68, &surf->flags, 5);
		// R_SkinShader compares names exactly, so the lower case set here is what a skin's surface
		// names have to match.
		Dr_strlwr(surf->name);
		// h_head_1 and the like: the level's number goes, the part's name stays
		int len = int(strlen(surf->name));
		// Only a one-character suffix is cut: h_head_1 becomes h_head, while h_head stays because
		// its second last character is not an underscore.
		if (len > 2 && surf->name[len - 2] == '_')
			surf->name[len - 2] = 0;
		at += int(sizeof(Md3Surface));

		surf->ofsShaders = at - start;
		const byte *shaderIn = s + ReadInt(s + 92);
		for (int j = 0; j < surf->numShaders; j++, at += int(sizeof(Md3ShaderRef))) {
			Md3ShaderRef *ref = R_ModelAt<Md3ShaderRef>(block, at);
			R_Md3Name(shaderIn + j * int(sizeof(Md3ShaderRef)), ref->name);
			Shader *sh = R_FindShader(ref->name, LightmapNone, true);
			// A shader that could not be found is stored as index 0. R_AddMD3Surfaces later passes
			// the stored number to R_GetShaderByHandle.
			ref->shaderIndex = sh->defaultShader ? 0 : sh->index;
		}
		surf->ofsTriangles = at - start;
		ReadInts(s + ReadInt(s + 88), R_ModelAt<int32_t>(block, at), surf->numTriangles * 3);
		at += surf->numTriangles * 12;
		surf->ofsSt = at - start;
		ReadFloats(s + ReadInt(s + 96), R_ModelAt<float>(block, at), surf->numVerts * 2);
		at += surf->numVerts * 8;
		surf->ofsXyzNormals = at - start;
		const byte *xyzIn = s + ReadInt(s + 100);
		Md3XyzNormal *xyz = R_ModelAt<Md3XyzNormal>(block, at);
		for (int j = 0; j < surf->numVerts * surf->numFrames; j++) {
			// Coordinates stay packed as 16-bit integers, with all vertices of frame 0 first, then
			// frame 1 and so on. They are scaled only when tessellated.
			for (int k = 0; k < 3; k++)
				xyz[j].xyz[k] = int16_t(Com_ReadLE16(xyzIn + 8 * j + 2 * k));
			xyz[j].normal = int16_t(Com_ReadLE16(xyzIn + 8 * j + 6));
		}
		at += surf->numVerts * surf->numFrames * int(sizeof(Md3XyzNormal));
		// The block's surface length and the file's can differ, because the file may have gaps or
		// another order. So ofsEnd comes from the write position, while s moves on by the file's
		// own value.
		surf->ofsEnd = at - start;
		s += ReadInt(s + 104);
	}
	h->ofsEnd = at;
	return h;
}

} // namespace

// Loads each level present and returns the model's index, or 0 with the type set to ModelBad when
// none could be used. For models/a.md3 the levels are models/a.md3, models/a_1.md3 and so on.
qhandle_t R_RegisterMD3(const char *name, Model *mod)
{
	char base[MAX_QPATH], extension[MAX_QPATH];
	Dr_strncpyz(base, name, sizeof(base));
	char *dot = strchr(base, '.');
	if (dot) {
		*dot = 0;
		Dr_strncpyz(extension, dot + 1, sizeof(extension));
	} else {
		Dr_strncpyz(extension, "md3", sizeof(extension));
	}

	Md3Header *levels[MD3_MAX_LODS] = {};
	int loaded = 0;
	// Runs from the coarsest level to the finest. A missing file is skipped, but a broken one ends
	// the loop: the coarser levels already loaded are kept and the finer ones are not tried.
	for (int lod = MD3_MAX_LODS - 1; lod >= 0; lod--) {
		char fileName[84];
		if (lod)
			Com_sprintf(fileName, sizeof(fileName), "%s_%d.%s", base, lod, extension);
		else
			Com_sprintf(fileName, sizeof(fileName), "%s.%s", base, extension);
		void *buffer = nullptr;
		long length = ri.FS_ReadFile(fileName, &buffer);
		if (!buffer)
			continue;
		// The length is tested first, so the four ident bytes exist before they are read.
		if (length < 4 || ReadInt(static_cast<const byte *>(buffer)) != MD3_IDENT) {
			ri.Printf(PrintWarning, "R_RegisterMD3: unknown fileid for %s\n", name);
			ri.FS_FreeFile(buffer);
			break;
		}
		levels[lod] = R_LoadMD3(mod, static_cast<const byte *>(buffer), int(length), name);
		// The buffer can go at once, whether the load worked or not, since the level was copied
		// into its own block.
		ri.FS_FreeFile(buffer);
		if (!levels[lod])
			break;
		loaded++;
	}
	if (!loaded) {
		mod->type = ModelBad;
		mod->numLods = 0;
		return 0;
	}

	// Every level the rest of the renderer may ask for holds data: the
	// finest loaded level is level 0's reference, a coarser one with other
	// frames is refused, and a level without data takes the nearest coarser
	// loaded one.
	int finest = 0;
	// Ends inside the array because at least one level was loaded.
	while (!levels[finest])
		finest++;
	int count = 0;
	for (int lod = finest; lod < MD3_MAX_LODS; lod++) {
		if (!levels[lod])
			continue;
		if (levels[lod]->numFrames != levels[finest]->numFrames) {
			ri.Printf(PrintWarning, "R_RegisterMD3: level %i of %s has %i frames, not %i\n", lod, name,
				levels[lod]->numFrames, levels[finest]->numFrames);
			levels[lod] = nullptr;
			continue;
		}
		count = lod + 1;
	}
	// Going downwards lets one level fill several gaps. With levels 0 and 2 loaded, level 1 takes
	// level 2; with only level 2 loaded, levels 1 and 0 both take it. Entry count - 1 holds data
	// by the way count was set, so lod + 1 stays in range.
	for (int lod = count - 1; lod >= 0; lod--)
		if (!levels[lod])
			levels[lod] = levels[lod + 1];
	for (int lod = 0; lod < MD3_MAX_LODS; lod++)
		mod->md3[lod] = lod < count ? levels[lod] : nullptr;
	mod->numLods = count;
	mod->type = ModelMesh;
	return mod->index;
}

// [SECTION] LEVEL AND FOG ------------------------------------------------------------------

int R_ComputeLOD(const SceneEntity *ent)
{
	// Uses tr.currentModel and the entity's frame, so the caller must have set the first and
	// validated the second. It also reads the projection matrix of the current view.
	const Model *mod = tr.currentModel;
	int lod = 0;
	if (mod->numLods >= 2) {
		const vec3_t *bounds = R_ModelFrameBounds(mod, ent->e.frame);
		float radius = RadiusFromBounds(bounds[0], bounds[1]);
		const Orientation &view = tr.viewParms.orientation;
		// Depth along the view's forward axis, not the straight distance. An origin level with the
		// eye or behind it leaves projected at 0, which selects level 0 before the bias.
		float dist = DotProduct(view.axis[0], ent->e.origin) - DotProduct(view.axis[0], view.origin);
		float projected = 0;
		if (dist > 0) {
			const float *m = tr.viewParms.projectionMatrix;
			float r = fabsf(radius);
			// Projects a point r above the view axis at this depth and takes its height on screen,
			// where 1 is half the view. With m[5] = 1, as for a vertical field of view of 90
			// degrees, radius 32 at depth 128 gives 32 / 128 = 0.25.
			projected = (r * m[5] - dist * m[9] + m[13]) / (r * m[7] - dist * m[11] + m[15]);
			if (projected > 1)
				projected = 1;
		}
		float scale = r_lodscale->value > 20 ? 20 : r_lodscale->value;
		// A larger image or a larger scale gives a finer level. With projected 0.25 and three
		// levels, scale 1 gives 0.75 * 3 = 2.25, so level 2, and scale 4 gives 0, so level 0.
		float flod = projected != 0 ? 1 - projected * scale : 0;
		lod = int(ri.lrintf(flod * float(mod->numLods)));
		if (lod < 0)
			lod = 0;
		else if (lod >= mod->numLods)
			lod = mod->numLods - 1;
	}
	lod += r_lodbias->integer;
	// The bias can push the level out of range again, hence the second clamp. The upper limit goes
	// first so that a model with no levels ends at 0, not -1.
	if (lod >= mod->numLods)
		lod = mod->numLods - 1;
	if (lod < 0)
		lod = 0;
	return lod;
}

int R_ComputeFogNum(const Md3Header *header, const SceneEntity *ent)
{
	if ((tr.refdef.rdflags & SceneNoWorldModel) || !tr.world)
		return 0;
	const Md3Frame *frame = R_Md3Frames(header) + ent->e.frame;
	vec3_t centre;
	VectorAdd(ent->e.origin, frame->localOrigin, centre);
	// Entry 0 stands for no fog, so the search starts at 1 and the first volume that overlaps
	// wins.
	for (int i = 1; i < tr.world->numfogs; i++) {
		const FogVolume &fog = tr.world->fogs[i];
		int j;
		for (j = 0; j < 3; j++) {
			// The frame's sphere must overlap the volume on all three axes, and merely touching
			// counts as outside. For a volume ending at 100, a centre at 110 with radius 10 gives
			// 100 >= 100 and is rejected.
			if (centre[j] - frame->radius >= fog.bounds[1][j] || centre[j] + frame->radius <= fog.bounds[0][j])
				break;
		}
		if (j == 3)
			return i;
	}
	return 0;
}

// [SECTION] SURFACES -----------------------------------------------------------------------

int R_CullModelFrames(const vec3_t newOrigin, float newRadius, const vec3_t newBounds[2], const vec3_t oldOrigin,
	float oldRadius, const vec3_t oldBounds[2], const SceneEntity *ent)
{
	// spheres first (one test when both frames are one), the box of both
	// frames only when a sphere crosses a plane
	if (!ent->e.nonNormalizedAxes) {
		// The radius is in model units and is not scaled, so this test is only for entities with
		// normalized axes; others go straight to the box, whose corners are transformed by the
		// axes. The transform is tr.orientation, which must already be the entity's.
		int sphereCull = R_CullLocalPointAndRadius(newOrigin, newRadius);
		int sphereCullB = sphereCull;
		if (ent->e.frame != ent->e.oldframe)
			sphereCullB = R_CullLocalPointAndRadius(oldOrigin, oldRadius);
		// If the two frames disagree, for example one inside and one outside, neither answer
		// covers the blend between them and the box decides.
		if (sphereCull == sphereCullB) {
			if (sphereCull == CullOut) {
				tr.pc.c_sphere_cull_md3_out++;
				return CullOut;
			}
			if (sphereCull == CullIn) {
				tr.pc.c_sphere_cull_md3_in++;
				return CullIn;
			}
			tr.pc.c_sphere_cull_md3_clip++;
		}
	}
	// Blended vertices lie between their two frame positions, so a box around both frames holds
	// each pose in between. Minimums of -8 and -12 give -12.
	vec3_t bounds[2];
	for (int i = 0; i < 3; i++) {
		bounds[0][i] = oldBounds[0][i] < newBounds[0][i] ? oldBounds[0][i] : newBounds[0][i];
		bounds[1][i] = oldBounds[1][i] > newBounds[1][i] ? oldBounds[1][i] : newBounds[1][i];
	}
	switch (R_CullLocalBox(bounds)) {
	case CullIn:
		tr.pc.c_box_cull_md3_in++;
		return CullIn;
	case CullClip:
		tr.pc.c_box_cull_md3_clip++;
		return CullClip;
	default:
		tr.pc.c_box_cull_md3_out++;
		return CullOut;
	}
}

namespace {

// The MD3 entity's cull with its level's frames.
int R_CullModel(const Md3Header *header, const SceneEntity *ent)
{
	const Md3Frame *newFrame = R_Md3Frames(header) + ent->e.frame;
	const Md3Frame *oldFrame = R_Md3Frames(header) + ent->e.oldframe;
	return R_CullModelFrames(newFrame->localOrigin, newFrame->radius, newFrame->bounds, oldFrame->localOrigin,
		oldFrame->radius, oldFrame->bounds, ent);
}

} // namespace

Shader *R_SkinShader(const char *surfaceName, qhandle_t customSkin)
{
	const Skin *skin = R_GetSkinByHandle(customSkin);
	Shader *shader = tr.defaultShader;
	for (int j = 0; j < skin->numSurfaces; j++) {
		if (!strcmp(skin->surfaces[j]->name, surfaceName)) {
			shader = skin->surfaces[j]->shader;
			break;
		}
	}
	// Reached with the default shader when no name matched, or when the skin itself maps the
	// surface to it. Either way the caller gets a shader it can draw with.
	if (shader == tr.defaultShader)
		ri.Printf(PrintDeveloper, "WARNING: no shader for surface %s in skin %s\n", surfaceName, skin->name);
	else if (shader->defaultShader)
		ri.Printf(PrintDeveloper, "WARNING: shader %s in skin %s not found\n", shader->name, skin->name);
	return shader;
}

void R_AddShadowSurfaces(void *surface, const Shader *shader, bool personalModel, int fogNum, int renderfx)
{
	// The two modes treat a personal model differently: mode 2 leaves it out, while mode 3 still
	// draws its shadow when the entity asks for a shadow plane. Fogged and non-opaque surfaces get
	// no shadow in either.
	if (!personalModel && r_shadows->integer == 2 && fogNum == 0 && !(renderfx & (RenderFxNoShadow | RenderFxDepthHack)) &&
		shader->sort == SortOpaque)
		R_AddDrawSurf(surface, tr.shadowShader, 0, 0);
	if (r_shadows->integer == 3 && fogNum == 0 && (renderfx & RenderFxShadowPlane) && shader->sort == SortOpaque)
		R_AddDrawSurf(surface, tr.projectionShadowShader, 0, 0);
}

void R_AddMD3Surfaces(SceneEntity *ent)
{
	Model *mod = tr.currentModel;
	// The viewer's own body: hidden in the direct view but visible through a portal. When hidden,
	// it can still add shadow surfaces below.
	bool personalModel = (ent->e.renderfx & RenderFxThirdPerson) && !tr.viewParms.isPortal;
	const Md3Header *level0 = static_cast<const Md3Header *>(mod->md3[0]);
	int numFrames = level0->numFrames;

	if (ent->e.renderfx & RenderFxWrapFrames) {
		// The remainder keeps the sign of a negative frame, so -1 of 10 frames stays -1 and is
		// caught by the range test below.
		ent->e.frame %= numFrames;
		ent->e.oldframe %= numFrames;
	}
	// every level has level 0's frame count, so these frames are valid in all
	if (ent->e.frame >= numFrames || ent->e.frame < 0 || ent->e.oldframe >= numFrames || ent->e.oldframe < 0) {
		ri.Printf(PrintDeveloper, "R_AddMD3Surfaces: no such frame %d to %d for '%s'\n", ent->e.oldframe, ent->e.frame,
			mod->name);
		// Written back into the entity, not into locals, because the level choice, cull, fog test
		// and later RB_SurfaceMesh all read the frames from there.
		ent->e.frame = 0;
		ent->e.oldframe = 0;
	}

	int lod = R_ComputeLOD(ent);
	const Md3Header *header = static_cast<const Md3Header *>(mod->md3[lod]);
	// Culling comes before lighting, so an entity outside the view does not pay for it.
	if (R_CullModel(header, ent) == CullOut)
		return;
	if (!personalModel || r_shadows->integer > 1)
		R_SetupEntityLighting(&tr.refdef, ent);
	int fogNum = R_ComputeFogNum(header, ent);

	Md3Surface *surface = R_Md3FirstSurface(header);
	for (int i = 0; i < header->numSurfaces; i++, surface = R_Md3NextSurface(surface)) {
		Shader *shader;
		// In order of priority: the entity's shader, its skin, the default for a surface without
		// shaders, then the surface's own list picked by skinNum. The third case also keeps the
		// remainder below from dividing by zero.
		if (ent->e.customShader) {
			shader = R_GetShaderByHandle(ent->e.customShader);
		} else if (ent->e.customSkin > 0 && ent->e.customSkin < tr.numSkins) {
			shader = R_SkinShader(surface->name, ent->e.customSkin);
		} else if (surface->numShaders <= 0) {
			shader = tr.defaultShader;
		} else {
			// a negative skin number counts back from the last shader
			int which = ent->e.skinNum % surface->numShaders;
			// With three shaders, a skinNum of -4 gives a remainder of -1 and so picks shader 2.
			if (which < 0)
				which += surface->numShaders;
			const Md3ShaderRef *ref = R_ModelAt<Md3ShaderRef>(surface, surface->ofsShaders) + which;
			shader = R_GetShaderByHandle(ref->shaderIndex);
		}
		R_AddShadowSurfaces(surface, shader, personalModel, fogNum, ent->e.renderfx);
		if (!personalModel)
			R_AddDrawSurf(surface, shader, fogNum, 0);
	}
}

// [SECTION] TESSELLATION -------------------------------------------------------------------

void R_Md3DecodeNormal(int16_t packed, vec3_t out)
{
	// The high byte is the angle around the z axis and the low byte the angle down from it, each
	// scaled by 4 into sine table steps. Adding 256 is a quarter turn and so reads a cosine; the
	// mask wraps the sum. A packed value of 0 decodes to (0, 0, 1).
	int lat = ((uint16_t(packed) >> 8) & 0xff) * 4;
	int lng = (uint16_t(packed) & 0xff) * 4;
	const float *s = tr.sinTable;
	out[0] = s[(lat + 256) & (FUNCTABLE_SIZE - 1)] * s[lng];
	out[1] = s[lat] * s[lng];
	out[2] = s[(lng + 256) & (FUNCTABLE_SIZE - 1)];
}

void RB_SurfaceMesh(void *data)
{
	const Md3Surface *surface = static_cast<const Md3Surface *>(data);
	const RenderEntity &e = backEnd.currentEntity->e;
	// The weight of the old frame. Equal frames force it to 0, which takes the cheaper path below
	// without any blending.
	float backlerp = e.oldframe == e.frame ? 0 : e.backlerp;
	int numVerts = surface->numVerts, numIndexes = surface->numTriangles * 3;
	if (!RB_TessHasRoom(numVerts, numIndexes))
		RB_CheckOverflow(numVerts, numIndexes);

	// the entity's frames were checked against the model when it was added
	const Md3XyzNormal *xyz = R_ModelAt<const Md3XyzNormal>(surface, surface->ofsXyzNormals);
	const Md3XyzNormal *newXyz = xyz + e.frame * numVerts;
	const Md3XyzNormal *oldXyz = xyz + e.oldframe * numVerts;
	// The conversion from stored integers to model units is folded into the weights. With backlerp
	// 0.25, stored values of 128 (new) and 64 (old) blend to 0.75 * 128 + 0.25 * 64 = 112 before
	// the division.
	float newScale = (1 - backlerp) / MD3_XYZ_SCALE_INVERSE, newNormalScale = 1 - backlerp;
	float oldScale = backlerp / MD3_XYZ_SCALE_INVERSE, oldNormalScale = backlerp;
	// Read after the room check, because making room may change the batch's counts.
	int base = tess.numVertexes;
	for (int i = 0; i < numVerts; i++) {
		float *outXyz = tess.xyz[base + i];
		float *outNormal = tess.normal[base + i];
		vec3_t n;
		R_Md3DecodeNormal(newXyz[i].normal, n);
		if (backlerp == 0) {
			for (int k = 0; k < 3; k++)
				outXyz[k] = float(newXyz[i].xyz[k]) * newScale;
			VectorCopy(n, outNormal);
		} else {
			vec3_t o;
			R_Md3DecodeNormal(oldXyz[i].normal, o);
			for (int k = 0; k < 3; k++) {
				outXyz[k] = float(oldXyz[i].xyz[k]) * oldScale + float(newXyz[i].xyz[k]) * newScale;
				outNormal[k] = o[k] * oldNormalScale + n[k] * newNormalScale;
			}
			// A blend of two different unit normals is shorter than one, so its length has to be
			// restored. The path without a blend does not need this.
			R_VectorNormalizeFast(outNormal);
		}
	}

	// The stored indices count from the surface's first vertex, and adding base makes them point
	// into the shared batch.
	const int32_t *triangles = R_ModelAt<const int32_t>(surface, surface->ofsTriangles);
	for (int i = 0; i < numIndexes; i++)
		tess.indexes[tess.numIndexes + i] = base + triangles[i];
	tess.numIndexes += numIndexes;
	// There is one set of texture coordinates per surface, shared by all frames, so nothing is
	// blended here.
	const float *st = R_ModelAt<const float>(surface, surface->ofsSt);
	for (int i = 0; i < numVerts; i++) {
		tess.texCoords[base + i][0][0] = st[2 * i];
		tess.texCoords[base + i][0][1] = st[2 * i + 1];
	}
	tess.numVertexes += numVerts;
}
