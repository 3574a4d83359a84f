// Fonts: precomputed glyph tables of one point size, read from
// "fonts/fontImage_<size>.dat" (exactly the 20548 bytes of a FontInfo,
// little-endian) and cached, six at most. There is no rasteriser: a font
// without its file is not available.
#include "renderer/tr_local.h"

#include <cstring>

int registeredFontCount;
static FontInfo registeredFont[MAX_FONTS];

void R_InitFreeType()
{
	registeredFontCount = 0;
}

void R_DoneFreeType()
{
	registeredFontCount = 0;
}

namespace {

// The reader of a loaded font file: 4 bytes at a time, little-endian.
struct FontReader {
	const byte *data;
	int offset;
};

int readInt(FontReader *r)
{
	int32_t v = int32_t(Com_ReadLE32(r->data + r->offset));
	r->offset += 4;
	return v;
}

float readFloat(FontReader *r)
{
	uint32_t bits = Com_ReadLE32(r->data + r->offset);
	r->offset += 4;
	float f;
	memcpy(&f, &bits, sizeof(f));
	return f;
}

} // namespace

void RE_RegisterFont(const char *fontName, int pointSize, FontInfo *font)
{
	if (!fontName) {
		ri.Printf(PrintAll, "RE_RegisterFont: called with empty name\n");
		return;
	}
	if (pointSize <= 0)
		pointSize = 12;
	R_IssuePendingRenderCommands();

	char name[1024];
	Com_sprintf(name, sizeof(name), "fonts/fontImage_%i.dat", pointSize);
	// a font already registered is answered even when the cache is full
	for (int i = 0; i < registeredFontCount; i++) {
		if (!Dr_stricmp(name, registeredFont[i].name)) {
			memcpy(font, &registeredFont[i], sizeof(FontInfo));
			return;
		}
	}
	if (registeredFontCount >= MAX_FONTS) {
		ri.Printf(PrintWarning, "RE_RegisterFont: Too many fonts registered already.\n");
		return;
	}

	void *buffer = nullptr;
	long length = ri.FS_ReadFile(name, nullptr);
	if (length == FONT_FILE_SIZE)
		length = ri.FS_ReadFile(name, &buffer);
	// the file may have changed between the two reads: only a whole one counts
	if (length != FONT_FILE_SIZE || !buffer) {
		if (buffer)
			ri.FS_FreeFile(buffer);
		ri.Printf(PrintWarning, "RE_RegisterFont: FreeType code not available\n");
		return;
	}

	FontInfo *out = &registeredFont[registeredFontCount];
	memset(out, 0, sizeof(*out));
	FontReader r = {static_cast<const byte *>(buffer), 0};
	for (GlyphInfo &g : out->glyphs) {
		g.height = readInt(&r);
		g.top = readInt(&r);
		g.bottom = readInt(&r);
		g.pitch = readInt(&r);
		g.xSkip = readInt(&r);
		g.imageWidth = readInt(&r);
		g.imageHeight = readInt(&r);
		g.s = readFloat(&r);
		g.t = readFloat(&r);
		g.s2 = readFloat(&r);
		g.t2 = readFloat(&r);
		g.glyph = readInt(&r);
		char shaderName[sizeof(g.shaderName) + 1];
		memcpy(shaderName, r.data + r.offset, sizeof(g.shaderName));
		shaderName[sizeof(g.shaderName)] = 0;
		Dr_strncpyz(g.shaderName, shaderName, sizeof(g.shaderName));
		r.offset += int(sizeof(g.shaderName));
	}
	out->glyphScale = readFloat(&r);
	Dr_strncpyz(out->name, name, sizeof(out->name));
	for (GlyphInfo &g : out->glyphs)
		g.glyph = RE_RegisterShaderNoMip(g.shaderName);
	registeredFontCount++;
	ri.FS_FreeFile(buffer);
	memcpy(font, out, sizeof(FontInfo));
}
