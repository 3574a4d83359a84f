// Lightmap texels as GL holds them after a world load: each is the map's
// pixel through the lighting shift (overflowing colours scaled down by
// their largest component), alpha 255; a one-lightmap map gets a second.
#include "renderer_harness.h"

#include <vector>

#include "tools/tools.h"

using namespace renderer_test;

namespace {

std::vector<uint8_t> lightmapFile;

long ServeLightmapMap(const char *, void **buffer)
{
	*buffer = Z_Malloc(int(lightmapFile.size()));
	memcpy(*buffer, lightmapFile.data(), lightmapFile.size());
	return long(lightmapFile.size());
}

class WorldLightmaps : public MesaTest {
public:
	// A 320 x 240 window, the map served from memory, and a one-box map to
	// add lightmaps to.
	static kvjw_tools::MapDesc StartWithBoxMap(WorldLightmaps *test)
	{
		Set("r_mode", "0");
		test->Start();
		ri.FS_ReadFile = ServeLightmapMap;
		ri.FS_FreeFile = Z_Free;
		kvjw_tools::MapDesc m;
		int wall = kvjw_tools::MapAddShader(m, "textures/base/wall", 0, 1);
		const float mins[3] = {0, 0, 0}, maxs[3] = {64, 64, 64};
		kvjw_tools::MapAddBox(m, mins, maxs, wall);
		return m;
	}
};

// The image drawn 1:1 at the top left of the 320 x 240 frame, nearest
// texels; the frame's rows bottom first.
std::vector<byte> DrawLightmap(Image *image)
{
	RB_SetGL2D();
	GL_State(GLS_DEPTHTEST_DISABLE);
	GL_Bind(image);
	glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLfloat(GL_NEAREST));
	glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLfloat(GL_NEAREST));
	glColor4f(1, 1, 1, 1);
	glBegin(GL_QUADS);
	glTexCoord2f(0, 0);
	glVertex2f(0, 0);
	glTexCoord2f(1, 0);
	glVertex2f(128, 0);
	glTexCoord2f(1, 1);
	glVertex2f(128, 128);
	glTexCoord2f(0, 1);
	glVertex2f(0, 128);
	glEnd();
	glFinish();
	std::vector<byte> rows(size_t(320) * 240 * 4);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
	return rows;
}

TEST_P(WorldLightmaps, TexelsFollowTheShiftRule)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	kvjw_tools::MapDesc m = StartWithBoxMap(this);
	ASSERT_EQ(tamselspeedupengine, 1);
	m.lightmaps = 1;
	for (int y = 0; y < 128; y++)
		for (int x = 0; x < 128; x++) {
			m.lightmapPixels.push_back(uint8_t(x * 2));
			m.lightmapPixels.push_back(uint8_t(y * 2));
			m.lightmapPixels.push_back(uint8_t((x + y) & 1 ? 250 : 10));
		}
	lightmapFile = kvjw_tools::BuildMap(m);
	tr.worldMapLoaded = 0;
	ASSERT_EQ(CatchError([] { RE_LoadWorldMap("maps/lightmap.bsp"); }), "");
	ASSERT_EQ(tr.numLightmaps, 2);
	ASSERT_NE(tr.lightmaps, nullptr);
	ASSERT_NE(tr.lightmaps[1], nullptr);

	std::vector<byte> rows = DrawLightmap(tr.lightmaps[0]);

	int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
	int wrong = 0;
	for (int y = 0; y < 128; y += 7)
		for (int x = 0; x < 128; x += 5) {
			int in[3] = {x * 2, y * 2, (x + y) & 1 ? 250 : 10};
			int out[3];
			for (int c = 0; c < 3; c++)
				out[c] = shift >= 0 ? in[c] << shift : in[c] >> -shift;
			int mx = std::max(out[0], std::max(out[1], out[2]));
			if ((out[0] | out[1] | out[2]) > 255)
				for (int &v : out)
					v = v * 255 / mx;
			const byte *p = &rows[(size_t(239 - y) * 320 + size_t(x)) * 4];
			if (p[0] != out[0] || p[1] != out[1] || p[2] != out[2]) {
				if (wrong++ < 5)
					ADD_FAILURE() << x << "," << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2])
								  << " want " << out[0] << " " << out[1] << " " << out[2];
			}
		}
	EXPECT_EQ(wrong, 0);

	// false colour: the brightest intensity is reported
	tr.worldMapLoaded = 0;
	tr.world = nullptr;
	Set("r_lightmap", "2");
	r_lightmap->integer = 2;
	printed.clear();
	ASSERT_EQ(CatchError([] { RE_LoadWorldMap("maps/lightmap.bsp"); }), "");
	EXPECT_NE(printed.find("Brightest lightmap value: "), std::string::npos);
	Set("r_lightmap", "0");
	r_lightmap->integer = 0;

	// vertex lighting: the count stays, no images are made
	tr.worldMapLoaded = 0;
	tr.world = nullptr;
	tr.lightmaps = nullptr;
	Set("r_vertexLight", "1");
	r_vertexLight->integer = 1;
	ASSERT_EQ(CatchError([] { RE_LoadWorldMap("maps/lightmap.bsp"); }), "");
	EXPECT_EQ(tr.numLightmaps, 2);
	EXPECT_EQ(tr.lightmaps, nullptr);
	Set("r_vertexLight", "0");
	r_vertexLight->integer = 0;
	tr.worldMapLoaded = 0;
	tr.world = nullptr;
}

// A one-lightmap file that ends right after its lightmap: the second one,
// read from past the lump, is black instead of read beyond the file.
TEST_P(WorldLightmaps, SecondLightmapPastTheFileIsBlack)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	kvjw_tools::MapDesc m = StartWithBoxMap(this);
	m.lightmaps = 1;
	m.lightGrid = false;
	lightmapFile = kvjw_tools::BuildMap(m);
	int ofs, len;
	kvjw_tools::MapLumpRange(lightmapFile, LUMP_LIGHTMAPS, &ofs, &len);
	ASSERT_EQ(len, 128 * 128 * 3);
	// every lump after the lightmaps emptied, the file cut after them
	for (int lump = 0; lump < HEADER_LUMPS; lump++) {
		int o, l;
		kvjw_tools::MapLumpRange(lightmapFile, lump, &o, &l);
		if (o >= ofs + len || (lump != LUMP_LIGHTMAPS && o + l > ofs + len)) {
			Com_WriteLE32(lightmapFile.data() + 8 + 8 * lump, 0);
			Com_WriteLE32(lightmapFile.data() + 12 + 8 * lump, 0);
		}
	}
	lightmapFile.resize(size_t(ofs + len));
	tr.worldMapLoaded = 0;
	ASSERT_EQ(CatchError([] { RE_LoadWorldMap("maps/lightmap.bsp"); }), "");
	ASSERT_EQ(tr.numLightmaps, 2);
	ASSERT_NE(tr.lightmaps, nullptr);
	std::vector<byte> rows = DrawLightmap(tr.lightmaps[1]);
	const byte *p = &rows[(size_t(239 - 64) * 320 + 64) * 4];
	EXPECT_EQ(p[0] + p[1] + p[2], 0);
	tr.worldMapLoaded = 0;
	tr.world = nullptr;
}

RENDERER_MESA_BACK_ENDS(WorldLightmaps);

} // namespace
