// Skins: a table of surface names and shaders, read from ".skin" files (or
// one shader standing for every unnamed surface), so one model can be drawn
// in different textures. Skin files come from downloaded archives: the
// parse keeps every token inside its buffer and at most 32 surfaces.
//
// Sections: TABLE, PARSE, REGISTRATION, LISTING
#include "renderer/tr_local.h"

#include <cstring>

// [SECTION] TABLE ----------------------------------------------------------------------------

namespace {

SkinSurface *R_NewSkinSurface(const char *name, Shader *shader)
{
	SkinSurface *surf = static_cast<SkinSurface *>(ri.Hunk_Alloc(sizeof(SkinSurface), h_low));
	Dr_strncpyz(surf->name, name, sizeof(surf->name));
	surf->shader = shader;
	return surf;
}

} // namespace

void R_InitSkins()
{
	tr.numSkins = 1;
	Skin *skin = tr.skins[0] = static_cast<Skin *>(ri.Hunk_Alloc(sizeof(Skin), h_low));
	memset(skin, 0, sizeof(*skin));
	Dr_strncpyz(skin->name, "<default skin>", sizeof(skin->name));
	skin->numSurfaces = 1;
	skin->surfaces[0] = R_NewSkinSurface("", tr.defaultShader);
}

Skin *R_GetSkinByHandle(qhandle_t handle)
{
	if (handle < 1 || handle >= tr.numSkins)
		return tr.skins[0];
	return tr.skins[handle];
}

// [SECTION] PARSE ----------------------------------------------------------------------------

namespace {

// The next token of a skin file: words end at white space or a ',' (left in
// place), quoted strings at the closing quote; comments are skipped. At the
// end of the text the token is empty and the position stays.
const char *CommaParse(const char **data_p)
{
	static char token[1024];
	const char *data = *data_p;
	int len = 0;
	token[0] = 0;
	for (;;) {
		while (*data && static_cast<unsigned char>(*data) <= ' ')
			data++;
		if (!*data) {
			*data_p = data;
			return token;
		}
		if (data[0] == '/' && data[1] == '/') {
			while (*data && *data != '\n')
				data++;
		} else if (data[0] == '/' && data[1] == '*') {
			data += 2;
			while (*data && !(data[0] == '*' && data[1] == '/'))
				data++;
			if (*data)
				data += 2;
		} else {
			break;
		}
	}
	if (*data == '"') {
		data++;
		while (*data && *data != '"') {
			if (len < int(sizeof(token)) - 1)
				token[len++] = *data;
			data++;
		}
		if (*data == '"')
			data++;
	} else {
		while (static_cast<unsigned char>(*data) > ' ' && *data != ',') {
			if (len < int(sizeof(token)) - 1)
				token[len++] = *data;
			data++;
		}
	}
	token[len] = 0;
	*data_p = data;
	return token;
}

void R_ParseSkin(Skin *skin, const char *text)
{
	const char *p = text;
	for (;;) {
		char surfName[MAX_QPATH];
		const char *token = CommaParse(&p);
		if (!token[0])
			break;
		Dr_strncpyz(surfName, token, sizeof(surfName));
		bool isTag = strstr(token, "tag_") != nullptr;
		Dr_strlwr(surfName);
		if (*p == ',')
			p++;
		if (isTag)
			continue;
		token = CommaParse(&p);
		if (skin->numSurfaces >= MAX_SKIN_SURFACES) {
			ri.Printf(PrintWarning, "WARNING: Ignoring surfaces in '%s', the max is %d surfaces!\n", skin->name,
				MAX_SKIN_SURFACES);
			break;
		}
		skin->surfaces[skin->numSurfaces++] = R_NewSkinSurface(surfName, R_FindShader(token, LightmapNone, true));
	}
}

} // namespace

// [SECTION] REGISTRATION ---------------------------------------------------------------------

qhandle_t RE_RegisterSkin(const char *name)
{
	if (!name || !name[0]) {
		ri.Printf(PrintDeveloper, "Empty name passed to RE_RegisterSkin\n");
		return 0;
	}
	if (strlen(name) >= size_t(MAX_QPATH)) {
		ri.Printf(PrintDeveloper, "Skin name exceeds MAX_QPATH\n");
		return 0;
	}
	for (qhandle_t h = 1; h < tr.numSkins; h++) {
		const Skin *skin = tr.skins[h];
		if (!Dr_stricmp(skin->name, name))
			return skin->numSurfaces ? h : 0;
	}
	if (tr.numSkins == MAX_SKINS) {
		ri.Printf(PrintWarning, "WARNING: RE_RegisterSkin( '%s' ) MAX_SKINS hit\n", name);
		return 0;
	}
	qhandle_t handle = tr.numSkins;
	Skin *skin = static_cast<Skin *>(ri.Hunk_Alloc(sizeof(Skin), h_low));
	memset(skin, 0, sizeof(*skin));
	tr.skins[tr.numSkins++] = skin;
	Dr_strncpyz(skin->name, name, sizeof(skin->name));
	R_IssuePendingRenderCommands();

	size_t len = strlen(name);
	if (len < 5 || strcmp(name + len - 5, ".skin")) {
		skin->numSurfaces = 1;
		skin->surfaces[0] = R_NewSkinSurface("", R_FindShader(name, LightmapNone, true));
		return handle;
	}

	void *text = nullptr;
	long length = ri.FS_ReadFile(name, &text);
	if (!text)
		return 0;
	// the file system ends every file it reads with a zero byte
	(void)length;
	R_ParseSkin(skin, static_cast<const char *>(text));
	ri.FS_FreeFile(text);
	return skin->numSurfaces ? handle : 0;
}

// [SECTION] LISTING --------------------------------------------------------------------------

void R_SkinList_f()
{
	ri.Printf(PrintAll, "------------------\n");
	for (int i = 0; i < tr.numSkins; i++) {
		const Skin *skin = tr.skins[i];
		ri.Printf(PrintAll, "%3i:%s\n", i, skin->name);
		for (int j = 0; j < skin->numSurfaces; j++)
			ri.Printf(PrintAll, "       %s = %s\n", skin->surfaces[j]->name, skin->surfaces[j]->shader->name);
	}
	ri.Printf(PrintAll, "------------------\n");
}
