// MDR models: bone-animated levels of detail. The loader expands the file
// (compressed frames decompressed once) into one block of host-order
// records; scene building culls, fogs and adds the surfaces of a level;
// the back end skins a surface from the entity's lerped bones.
//
// Hostile input: the files come from downloaded archives. One walk over the
// raw little-endian bytes proves every offset, count, bone index and
// triangle index against the file and sums the block's size in 64 bits;
// only then is the block allocated and the same walk run again to fill it,
// so a refused file allocates nothing and no write leaves the block.
//
// Sections: LOADING, SCENE, TESSELLATION, TAGS
#include "renderer/tr_local.h"

#include <cstring>

// The platform's frame-pacing delay at the MDR code's points, behind the
// same switch as the flares'.
static void R_MdrPace()
{
	if (r_flarePacing)
		speedytimerTamsel(40);
}

// [SECTION] LOADING ------------------------------------------------------------------------

void MC_UnCompress(float mat[3][4], const uint16_t comp[12])
{
	// Translation is stored in 1/64 unit steps around 32768: 32768 gives 0, 32832 gives 1.0, and 0
	// gives the lowest value, -512.
	mat[0][3] = float(int(comp[0]) - 32768) * (1.0f / 64);
	mat[1][3] = float(int(comp[1]) - 32768) * (1.0f / 64);
	mat[2][3] = float(int(comp[2]) - 32768) * (1.0f / 64);
	// Maps 65534 to 1.0 and 2 to -1.0.
	const float rotationScale = float(1.0 / 32766);
	// The nine rotation entries follow the three translations row by row, so i = 5 fills mat[1][2]
	// from comp[8].
	for (int i = 0; i < 9; i++)
		mat[i / 3][i % 3] = float(int(comp[3 + i]) - 32768) * rotationScale;
	R_MdrPace();
}

namespace {

int32_t ReadInt(const byte *p)
{
	return int32_t(Com_ReadLE32(p));
}

float ReadFloat(const byte *p)
{
	uint32_t bits = Com_ReadLE32(p);
	// The bits are copied rather than read through a cast pointer, which would break the aliasing
	// rules.
	float f;
	memcpy(&f, &bits, sizeof(f));
	return f;
}

void ReadFloats(const byte *p, float *out, int count)
{
	for (int i = 0; i < count; i++)
		out[i] = ReadFloat(p + 4 * i);
}

// The walk over a file: checking it (out null: every refusal printed, the
// block's size summed) or building the block of that size.
struct MdrWalk {
	const char *name;
	const byte *file;
	int64_t end;    // the file's end offset, checked against its length
	// Doubles as the mode switch: messages are printed only while it is null, records are written
	// only once it is set.
	byte *out;      // null while checking
	// In the building pass this is also the write position.
	int64_t size;   // bytes of the block so far
	// Set by WalkMDR before any surface is walked, because the weight check compares against it.
	int32_t numBones;
};

// Whether count records of size bytes at offset lie inside the file's data.
bool Inside(const MdrWalk &w, int64_t offset, int64_t count, int64_t size)
{
	// The offset is compared with the end before the subtraction, so the space left is never
	// negative. With an end of 1000, three 36-byte records at 900 need 108 bytes and are refused.
	// A count of 0 passes even at the end itself, which lets callers test a bare position.
	return offset >= 0 && count >= 0 && offset <= w.end && count * size <= w.end - offset;
}

// Returns false so that a caller can report and refuse in one statement.
bool Broken(const MdrWalk &w)
{
	if (!w.out)
		ri.Printf(PrintWarning, "R_LoadMDR: %s has broken structure.\n", w.name);
	return false;
}

// Room for bytes more in the block; a pointer to them when building.
byte *Take(MdrWalk &w, int64_t bytes)
{
	// The pointer is taken before the size grows, so it marks the start of the new record. The
	// size grows in both passes alike; both must therefore ask for the same records in the same
	// order.
	byte *p = w.out ? w.out + w.size : nullptr;
	w.size += bytes;
	return p;
}

// Appends one surface to the block as header, vertices, then triangles, with nothing between them.
// While checking, the caller gets a null surface and only the size moves.
bool WalkSurface(MdrWalk &w, int64_t at, MdrSurface **out)
{
	if (!Inside(w, at, 1, sizeof(MdrSurface)))
		return Broken(w);
	const byte *s = w.file + at;
	char surfName[MAX_QPATH];
	// The name in the file may lack a terminator, so the last byte is left out and set to zero.
	memcpy(surfName, s + 4, MAX_QPATH - 1);
	surfName[MAX_QPATH - 1] = 0;
	const char *label = surfName[0] ? surfName : "a surface";
	int64_t numVerts = ReadInt(s + 140), ofsVerts = ReadInt(s + 144);
	int64_t numTriangles = ReadInt(s + 148), ofsTriangles = ReadInt(s + 152), ofsEnd = ReadInt(s + 164);
	if (numVerts < 0 || numTriangles < 0)
		return Broken(w);
	// The count must stay below the limit, so a count equal to SHADER_MAX_VERTEXES is already
	// refused.
	if (numVerts >= SHADER_MAX_VERTEXES) {
		if (!w.out)
			ri.Printf(PrintWarning, "R_LoadMDR: %s has more than %i verts on %s (%i).\n", w.name,
				SHADER_MAX_VERTEXES - 1, label, int(numVerts));
		return false;
	}
	if (numTriangles * 3 >= SHADER_MAX_INDEXES) {
		if (!w.out)
			ri.Printf(PrintWarning, "R_LoadMDR: %s has more than %i triangles on %s (%i).\n", w.name,
				SHADER_MAX_INDEXES / 3 - 1, label, int(numTriangles));
		return false;
	}
	// the next surface starts past this one's header, so the walk moves on
	if (ofsEnd < int64_t(sizeof(MdrSurface)) || !Inside(w, at + ofsEnd, 0, 0))
		return Broken(w);

	// Kept because w.size moves on with each record, while the surface's header and end offsets
	// are both measured from here.
	int64_t surfStart = w.size;
	MdrSurface *surf = reinterpret_cast<MdrSurface *>(Take(w, sizeof(MdrSurface)));
	if (surf) {
		// Besides clearing the fields, this leaves the zero that ends the shader name copied
		// below.
		memset(surf, 0, sizeof(*surf));
		surf->ident = SurfaceTypeMdr;
		Dr_strncpyz(surf->name, surfName, sizeof(surf->name));
		// R_MDRAddAnimSurfaces matches skin surfaces against this name with a case-sensitive
		// compare.
		Dr_strlwr(surf->name);
		memcpy(surf->shader, s + 68, MAX_QPATH - 1);
		// Negative, because it leads back from the surface to the start of the block: a surface at
		// byte 5000 stores -5000. RB_MDRSurfaceAnim finds the header this way.
		surf->ofsHeader = -int32_t(surfStart);
		surf->numVerts = int32_t(numVerts);
		// Holds only because the vertices are the next records taken from the block.
		surf->ofsVerts = int32_t(sizeof(MdrSurface));
		surf->numTriangles = int32_t(numTriangles);
		Shader *sh = R_FindShader(surf->shader, LightmapNone, true);
		// Index 0 makes R_MDRAddAnimSurfaces fall back to the default shader.
		surf->shaderIndex = sh->defaultShader ? 0 : sh->index;
	}
	// Vertices vary in length with their weight count, so each one can only be found by stepping
	// over those before it.
	int64_t v = at + ofsVerts;
	for (int64_t i = 0; i < numVerts; i++) {
		// The fixed part must be proved first, since the weight count read next lies inside it.
		if (!Inside(w, v, 1, offsetof(MdrVertex, weights)))
			return Broken(w);
		int64_t numWeights = ReadInt(w.file + v + 20);
		if (numWeights < 0 || !Inside(w, v + int64_t(offsetof(MdrVertex, weights)), numWeights, sizeof(MdrWeight)))
			return Broken(w);
		const byte *weights = w.file + v + offsetof(MdrVertex, weights);
		for (int64_t k = 0; k < numWeights; k++) {
			// A weight takes 20 bytes: the bone index, the weight, then three floats of offset.
			int32_t bone = ReadInt(weights + 20 * k);
			if (bone < 0 || bone >= w.numBones) {
				if (!w.out)
					ri.Printf(PrintWarning, "R_LoadMDR: %s has a weight on bone %i of %i bones on %s\n", w.name, bone,
						w.numBones, label);
				return false;
			}
		}
		MdrVertex *out = reinterpret_cast<MdrVertex *>(
			Take(w, int64_t(offsetof(MdrVertex, weights)) + numWeights * int64_t(sizeof(MdrWeight))));
		if (out) {
			// Five floats run on from the normal into the two texture coordinates behind it.
			ReadFloats(w.file + v, out->normal, 5);
			out->numWeights = int32_t(numWeights);
			for (int64_t k = 0; k < numWeights; k++) {
				out->weights[k].boneIndex = ReadInt(weights + 20 * k);
				out->weights[k].boneWeight = ReadFloat(weights + 20 * k + 4);
				ReadFloats(weights + 20 * k + 8, out->weights[k].offset, 3);
			}
		}
		v += int64_t(offsetof(MdrVertex, weights)) + numWeights * int64_t(sizeof(MdrWeight));
	}
	if (!Inside(w, at + ofsTriangles, numTriangles, 12))
		return Broken(w);
	const byte *tris = w.file + at + ofsTriangles;
	for (int64_t k = 0; k < numTriangles * 3; k++) {
		int32_t index = ReadInt(tris + 4 * k);
		// With no vertices, any triangle at all is refused here.
		if (index < 0 || index >= numVerts) {
			if (!w.out)
				ri.Printf(PrintWarning, "R_LoadMDR: %s has a triangle index %i outside the %i vertices of %s\n", w.name,
					index, int(numVerts), label);
			return false;
		}
	}
	int32_t *outTris = reinterpret_cast<int32_t *>(Take(w, numTriangles * 12));
	if (surf) {
		surf->ofsTriangles = int32_t(reinterpret_cast<byte *>(outTris) - reinterpret_cast<byte *>(surf));
		for (int64_t k = 0; k < numTriangles * 3; k++)
			outTris[k] = ReadInt(tris + 4 * k);
		// The block packs its records anew, so the length is measured here and not copied from the
		// file.
		surf->ofsEnd = int32_t(w.size - surfStart);
	}
	*out = surf;
	return true;
}

// Checks the whole file (out null) or builds the block from it.
bool WalkMDR(MdrWalk &w, int length)
{
	const byte *f = w.file;
	// Must come before the header reads below, which reach up to byte 103.
	if (length < int(sizeof(MdrHeader)))
		return Broken(w);
	int version = ReadInt(f + 4);
	if (version != MDR_VERSION) {
		if (!w.out)
			ri.Printf(PrintWarning, "R_LoadMDR: %s has wrong version (%i should be %i)\n", w.name, version, MDR_VERSION);
		return false;
	}
	// From here on the declared end, not the buffer length, bounds every check; bytes behind it
	// are ignored.
	w.end = ReadInt(f + 100);
	if (w.end > length) {
		if (!w.out)
			ri.Printf(PrintWarning, "R_LoadMDR: Header of %s is broken. Wrong filesize declared!\n", w.name);
		return false;
	}
	if (w.end < int64_t(sizeof(MdrHeader)))
		return Broken(w);
	int64_t numFrames = ReadInt(f + 72), numBones = ReadInt(f + 76), ofsFrames = ReadInt(f + 80);
	int64_t numLODs = ReadInt(f + 84), ofsLODs = ReadInt(f + 88), numTags = ReadInt(f + 92), ofsTags = ReadInt(f + 96);
	// A negative count would shrink the frame size worked out below and let the range check pass
	// wrongly.
	if (numBones < 0)
		return Broken(w);
	// the bone lerp holds 128 bones
	if (numBones > MDR_MAX_BONES) {
		if (!w.out)
			ri.Printf(PrintWarning, "R_LoadMDR: %s has more than %i bones (%i).\n", w.name, MDR_MAX_BONES, int(numBones));
		return false;
	}
	if (numFrames < 1) {
		if (!w.out)
			ri.Printf(PrintWarning, "R_LoadMDR: %s has no frames\n", w.name);
		return false;
	}
	w.numBones = int32_t(numBones);
	// A negative frame offset marks compressed frames, and its magnitude is their position: -200
	// means compressed frames at byte 200.
	bool compressed = ofsFrames < 0;
	// Both kinds start with ten floats. A compressed bone is twelve 16-bit values; a plain frame
	// adds a 16-byte name and twelve floats per bone. Ten bones give 280 bytes against 536.
	int64_t fileFrameSize = compressed ? 40 + numBones * 24 : 56 + numBones * 48;
	int64_t framesAt = compressed ? -ofsFrames : ofsFrames;
	if (!Inside(w, framesAt, numFrames, fileFrameSize) || numLODs < 0 || numTags < 0)
		return Broken(w);

	MdrHeader *h = reinterpret_cast<MdrHeader *>(Take(w, sizeof(MdrHeader)));
	if (h) {
		memset(h, 0, sizeof(*h));
		h->ident = MDR_IDENT;
		h->version = MDR_VERSION;
		memcpy(h->name, f + 8, MAX_QPATH - 1);
		h->numFrames = int32_t(numFrames);
		h->numBones = int32_t(numBones);
		// Positive even for a compressed file, since the block holds full matrices.
		h->ofsFrames = int32_t(sizeof(MdrHeader));
		h->numLODs = int32_t(numLODs);
		h->numTags = int32_t(numTags);
	}
	int64_t frameSize = int64_t(offsetof(MdrFrame, bones)) + numBones * int64_t(sizeof(MdrBone));
	for (int64_t i = 0; i < numFrames; i++) {
		MdrFrame *frame = reinterpret_cast<MdrFrame *>(Take(w, frameSize));
		// While checking, a frame only adds its size; its floats are not examined.
		if (!frame)
			continue;
		const byte *in = f + framesAt + i * fileFrameSize;
		memset(frame, 0, size_t(frameSize));
		ReadFloats(in, &frame->bounds[0][0], 10);
		if (compressed) {
			for (int64_t b = 0; b < numBones; b++) {
				uint16_t comp[12];
				for (int k = 0; k < 12; k++)
					comp[k] = Com_ReadLE16(in + 40 + b * 24 + 2 * k);
				MC_UnCompress(frame->bones[b].matrix, comp);
			}
		} else {
			memcpy(frame->name, in + 40, sizeof(frame->name) - 1);
			for (int64_t b = 0; b < numBones; b++)
				ReadFloats(in + 56 + b * 48, &frame->bones[b].matrix[0][0], 12);
		}
	}

	if (h)
		h->ofsLODs = int32_t(w.size);
	// lodAt follows the file while lodStart below follows the block; the two layouts need not
	// agree.
	int64_t lodAt = ofsLODs;
	for (int64_t l = 0; l < numLODs; l++) {
		if (!Inside(w, lodAt, 1, sizeof(MdrLod)))
			return Broken(w);
		int64_t numSurfaces = ReadInt(f + lodAt), ofsSurfaces = ReadInt(f + lodAt + 4), lodEnd = ReadInt(f + lodAt + 8);
		// The minimum length makes every step to the next level go forward.
		if (numSurfaces < 0 || lodEnd < int64_t(sizeof(MdrLod)))
			return Broken(w);
		int64_t lodStart = w.size;
		MdrLod *lod = reinterpret_cast<MdrLod *>(Take(w, sizeof(MdrLod)));
		int64_t surfAt = lodAt + ofsSurfaces;
		for (int64_t s = 0; s < numSurfaces; s++) {
			MdrSurface *surf;
			if (!WalkSurface(w, surfAt, &surf))
				return false;
			// WalkSurface has already proved this length, so it can be read again here.
			surfAt += ReadInt(f + surfAt + 164);
		}
		if (lod) {
			lod->numSurfaces = int32_t(numSurfaces);
			lod->ofsSurfaces = int32_t(sizeof(MdrLod));
			lod->ofsEnd = int32_t(w.size - lodStart);
		}
		// Not checked here: the next round tests the new position before reading from it.
		lodAt += lodEnd;
	}

	// A tag takes 36 bytes, the bone index followed by a 32-byte name.
	if (!Inside(w, ofsTags, numTags, 36))
		return Broken(w);
	if (h)
		h->ofsTags = int32_t(w.size);
	for (int64_t t = 0; t < numTags; t++) {
		const byte *in = f + ofsTags + 36 * t;
		int32_t bone = ReadInt(in);
		if (bone < 0 || bone >= numBones) {
			if (!w.out)
				ri.Printf(PrintWarning, "R_LoadMDR: %s has a tag on bone %i of %i bones\n", w.name, bone, int(numBones));
			return false;
		}
		MdrTag *tag = reinterpret_cast<MdrTag *>(Take(w, sizeof(MdrTag)));
		if (tag) {
			memset(tag, 0, sizeof(*tag));
			tag->boneIndex = bone;
			memcpy(tag->name, in + 4, sizeof(tag->name) - 1);
		}
	}
	if (h)
		h->ofsEnd = int32_t(w.size);
	// the expanded block stays far below what a 32-bit size holds
	if (w.size > (1 << 30))
		return Broken(w);
	return true;
}

bool R_LoadMDR(Model *mod, const byte *buffer, int length, const char *name)
{
	// Another format is turned down without a message, before the walk starts.
	if (length < 4 || ReadInt(buffer) != MDR_IDENT)
		return false;
	MdrWalk w = {name, buffer, 0, nullptr, 0, 0};
	if (!WalkMDR(w, length))
		return false;
	int size = int(w.size);
	mod->type = ModelMdr;
	mod->dataSize += size;
	w.out = static_cast<byte *>(ri.Hunk_Alloc(size, h_low));
	// The size now serves as the write position; left at the total, the first record would land
	// behind the block.
	w.size = 0;
	// The result needs no test, as the same bytes have just passed the same checks. The buffer
	// must not change between the two walks.
	WalkMDR(w, length);
	MdrHeader *h = reinterpret_cast<MdrHeader *>(w.out);
	mod->modelData = h;
	mod->numLods = h->numLODs;
	return true;
}

} // namespace

qhandle_t R_RegisterMDR(const char *name, Model *mod)
{
	return R_RegisterModelFile(name, mod, R_LoadMDR, "R_RegisterMDR: couldn't load mdr file %s\n");
}

// [SECTION] SCENE --------------------------------------------------------------------------

int R_MDRComputeFogNum(const MdrHeader *header, const SceneEntity *ent)
{
	if ((tr.refdef.rdflags & SceneNoWorldModel) || !tr.world)
		return 0;
	const MdrFrame *frame = R_MdrFrame(header, ent->e.frame);
	vec3_t centre;
	VectorAdd(ent->e.origin, frame->localOrigin, centre);
	// Starts at 1 because 0 is the answer for no fog.
	for (int i = 1; i < tr.world->numfogs; i++) {
		const FogVolume &fog = tr.world->fogs[i];
		int j;
		for (j = 0; j < 3; j++)
			if (centre[j] - frame->radius >= fog.bounds[1][j] || centre[j] + frame->radius <= fog.bounds[0][j])
				break;
		// j reaches 3 only when the frame's sphere overlaps the fog box on all three axes. Merely
		// touching does not count, and the first volume that fits wins.
		if (j == 3)
			return i;
	}
	R_MdrPace();
	return 0;
}

namespace {

int R_MDRCull(const MdrHeader *header, const SceneEntity *ent)
{
	// Both frame numbers must already be in range, which is why R_MDRAddAnimSurfaces corrects them
	// before culling.
	const MdrFrame *newFrame = R_MdrFrame(header, ent->e.frame);
	const MdrFrame *oldFrame = R_MdrFrame(header, ent->e.oldframe);
	return R_CullModelFrames(newFrame->localOrigin, newFrame->radius, newFrame->bounds, oldFrame->localOrigin,
		oldFrame->radius, oldFrame->bounds, ent);
}

} // namespace

void R_MDRAddAnimSurfaces(SceneEntity *ent)
{
	Model *mod = tr.currentModel;
	const MdrHeader *header = static_cast<const MdrHeader *>(mod->modelData);
	bool personalModel = (ent->e.renderfx & RenderFxThirdPerson) && !tr.viewParms.isPortal;
	// The remainder keeps its sign, so -1 stays -1 and is caught by the range test below. The
	// loader refuses files without frames, so the divisor is at least 1.
	if (ent->e.renderfx & RenderFxWrapFrames) {
		ent->e.frame %= header->numFrames;
		ent->e.oldframe %= header->numFrames;
	}
	if (ent->e.frame >= header->numFrames || ent->e.frame < 0 || ent->e.oldframe >= header->numFrames ||
		ent->e.oldframe < 0) {
		ri.Printf(PrintDeveloper, "R_MDRAddAnimSurfaces: no such frame %d to %d for '%s'\n", ent->e.oldframe,
			ent->e.frame, mod->name);
		// One bad number resets both, so the entity does not blend between unrelated frames.
		ent->e.frame = 0;
		ent->e.oldframe = 0;
	}
	if (R_MDRCull(header, ent) == CullOut)
		return;
	int lod = R_ComputeLOD(ent);
	if (header->numLODs <= 0)
		return;
	if (lod >= header->numLODs)
		lod = header->numLODs - 1;
	const MdrLod *level = R_ModelAt<const MdrLod>(header, header->ofsLODs);
	// Levels differ in length, so the wanted one is reached by stepping over those before it.
	for (int i = 0; i < lod; i++)
		level = R_ModelAt<const MdrLod>(level, level->ofsEnd);

	// A personal model is not drawn itself, so its lighting is worked out only for the higher
	// shadow settings.
	if (!personalModel || r_shadows->integer > 1)
		R_SetupEntityLighting(&tr.refdef, ent);
	int fogNum = R_MDRComputeFogNum(header, ent);

	MdrSurface *surface = R_ModelAt<MdrSurface>(level, level->ofsSurfaces);
	for (int i = 0; i < level->numSurfaces; i++, surface = R_ModelAt<MdrSurface>(surface, surface->ofsEnd)) {
		Shader *shader;
		// The entity's shader comes before its skin, and the skin before the surface's own shader.
		// A surface that the skin does not name gets the default shader.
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
		} else if (surface->shaderIndex > 0) {
			shader = R_GetShaderByHandle(surface->shaderIndex);
		} else {
			shader = tr.defaultShader;
		}
		R_AddShadowSurfaces(surface, shader, personalModel, fogNum, ent->e.renderfx);
		if (!personalModel)
			R_AddDrawSurf(surface, shader, fogNum, 0);
	}
	R_MdrPace();
}

// [SECTION] TESSELLATION -------------------------------------------------------------------

void RB_MDRSurfaceAnim(void *data)
{
	const MdrSurface *surface = static_cast<const MdrSurface *>(data);
	const RenderEntity &e = backEnd.currentEntity->e;
	// Equal frames need no blend; a zero here also skips the bone loop below.
	float backlerp = e.oldframe == e.frame ? 0 : e.backlerp;
	float frontlerp = 1 - backlerp;
	const MdrHeader *header = R_ModelAt<const MdrHeader>(surface, surface->ofsHeader);
	// the frames were taken into range when the entity was added
	const MdrFrame *frame = R_MdrFrame(header, e.frame);
	const MdrFrame *oldFrame = R_MdrFrame(header, e.oldframe);

	int numIndexes = surface->numTriangles * 3;
	if (!RB_TessHasRoom(surface->numVerts, numIndexes))
		RB_CheckOverflow(surface->numVerts, numIndexes);
	// Read only after the overflow check, so that the indexes start from the vertex count that
	// call leaves.
	int base = tess.numVertexes;
	const int32_t *triangles = R_ModelAt<const int32_t>(surface, surface->ofsTriangles);
	for (int i = 0; i < numIndexes; i++)
		tess.indexes[tess.numIndexes + i] = base + triangles[i];
	tess.numIndexes += numIndexes;

	// One shared buffer, overwritten by each blended surface. The loader's bone limit keeps the
	// loop within it.
	static MdrBone bones[MDR_MAX_BONES];
	const MdrBone *boneList = frame->bones;
	if (backlerp != 0) {
		for (int i = 0; i < header->numBones; i++) {
			const float *a = &frame->bones[i].matrix[0][0], *b = &oldFrame->bones[i].matrix[0][0];
			float *out = &bones[i].matrix[0][0];
			for (int k = 0; k < 12; k++)
				out[k] = frontlerp * a[k] + backlerp * b[k];
		}
		boneList = bones;
	}

	const MdrVertex *v = R_ModelAt<const MdrVertex>(surface, surface->ofsVerts);
	for (int j = 0; j < surface->numVerts; j++) {
		vec3_t position = {0, 0, 0}, normal = {0, 0, 0};
		// Each weight carries the vertex's offset in its own bone's space, so the moved offsets
		// are summed by weight. A vertex without weights ends up at the origin.
		for (int k = 0; k < v->numWeights; k++) {
			const MdrWeight &w = v->weights[k];
			const float(*m)[4] = boneList[w.boneIndex].matrix;
			for (int r = 0; r < 3; r++) {
				position[r] += w.boneWeight * (DotProduct(m[r], w.offset) + m[r][3]);
				// The bone's translation is left out, as a normal is only a direction.
				normal[r] += w.boneWeight * DotProduct(m[r], v->normal);
			}
		}
		int n = base + j;
		VectorCopy(position, tess.xyz[n]);
		VectorCopy(normal, tess.normal[n]);
		tess.texCoords[n][0][0] = v->texCoords[0];
		tess.texCoords[n][0][1] = v->texCoords[1];
		// The size depends on this vertex's weight count, so the pointer cannot simply be
		// incremented.
		v = R_ModelAt<const MdrVertex>(v, R_MdrVertexSize(v));
	}
	tess.numVertexes += surface->numVerts;
	R_MdrPace();
}

// [SECTION] TAGS ---------------------------------------------------------------------------

Md3Tag *R_GetAnimTag(const MdrHeader *header, int frame, const char *tagName, Md3Tag *dest)
{
	// Out-of-range frames are clamped, not wrapped: frame 12 of 10 uses frame 9.
	if (frame >= header->numFrames)
		frame = header->numFrames - 1;
	if (frame < 0)
		frame = 0;
	const MdrTag *tag = R_ModelAt<const MdrTag>(header, header->ofsTags);
	for (int i = 0; i < header->numTags; i++, tag++) {
		if (strcmp(tag->name, tagName))
			continue;
		Dr_strncpyz(dest->name, tag->name, sizeof(dest->name));
		const float(*m)[4] = R_MdrFrame(header, frame)->bones[tag->boneIndex].matrix;
		for (int j = 0; j < 3; j++) {
			// The indices are swapped, so the columns of the bone matrix become the tag's axes;
			// its fourth column is the origin.
			for (int k = 0; k < 3; k++)
				dest->axis[j][k] = m[k][j];
			dest->origin[j] = m[j][3];
		}
		return dest;
	}
	// No tag has that name, and dest is left untouched.
	return nullptr;
}
