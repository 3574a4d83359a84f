// A fixture map drawn end to end at 640 x 480 on Mesa: two rooms in two
// clusters and areas with an opening between them, a door model, two
// stitched patches, a triangle soup, a fog volume in front of a wall, three
// lightmaps of their own colours, a two-stage wall shader, and a sky with a
// box, a cloud layer and the sun. Pixels are checked where this test's own
// projection puts each thing; the same view in a real window is taken from
// the X server and compared.
#include "renderer_harness.h"

#include <cmath>

#include "tools/tools.h"
#include "x11_probe.h"

using namespace renderer_test;

namespace {

std::vector<uint8_t> renderMapFile;
void *servedMap;

long ServeRenderMap(const char *name, void **buffer)
{
	if (strcmp(name, "maps/rooms.bsp")) {
		// everything else comes from the game folder
		return FS_ReadFile(name, buffer);
	}
	*buffer = servedMap = Z_Malloc(int(renderMapFile.size()));
	memcpy(*buffer, renderMapFile.data(), renderMapFile.size());
	return long(renderMapFile.size());
}

void FreeRenderFile(void *buffer)
{
	if (buffer == servedMap) {
		Z_Free(buffer);
		servedMap = nullptr;
		return;
	}
	FS_FreeFile(buffer);
}

struct Rgb {
	int r, g, b;
};

constexpr Rgb kWallTexture = {200, 160, 120};
// the map's lightmap bytes, before the loader's lighting shift
constexpr Rgb kLightmapBytes[3] = {{40, 20, 60}, {20, 50, 30}, {60, 40, 10}};
constexpr Rgb kBox[6] = {{20, 20, 160}, {160, 20, 20}, {20, 160, 20}, {160, 160, 20}, {20, 160, 160}, {160, 20, 160}};
constexpr Rgb kClouds = {60, 0, 0};
constexpr Rgb kSun = {0, 80, 0};
constexpr Rgb kDoor = {200, 0, 200};
constexpr Rgb kPatch = {0, 200, 0};
constexpr Rgb kSoup = {0, 0, 220};

std::string Tga(Rgb c)
{
	kvjw_tools::RgbaImage image;
	image.width = image.height = 8;
	for (int i = 0; i < 64; i++)
		image.rgba.insert(image.rgba.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b), 255});
	std::vector<uint8_t> file = kvjw_tools::WriteTga(image, 2, 32);
	return std::string(file.begin(), file.end());
}

const char kShaders[] =
	"textures/test/wall\n{\n\t{\n\t\tmap textures/test/wall.tga\n\t}\n\t{\n\t\tmap $lightmap\n\t\tblendfunc filter\n\t}\n}\n"
	"textures/test/sky\n{\n\tsurfaceparm sky\n\tsurfaceparm noimpact\n\tjwmap_sun 1 1 1 100 0 26.565\n"
	"\tskyparms env/box 512 -\n\t{\n\t\tmap textures/test/clouds.tga\n\t\tblendfunc add\n\t}\n}\n"
	"textures/test/fog\n{\n\tsurfaceparm fog\n\tsurfaceparm trans\n\tfogparms ( 1 0 0 ) 128\n}\n"
	"textures/test/door\n{\n\t{\n\t\tmap textures/test/door.tga\n\t}\n}\n"
	"textures/test/patch\n{\n\tcull none\n\t{\n\t\tmap textures/test/patch.tga\n\t}\n}\n"
	"textures/test/soup\n{\n\tcull none\n\t{\n\t\tmap textures/test/soup.tga\n\t}\n}\n"
	"sun\n{\n\t{\n\t\tmap textures/test/sun.tga\n\t\tblendfunc add\n\t}\n}\n";

std::vector<std::pair<std::string, std::string>> GameFiles()
{
	std::vector<std::pair<std::string, std::string>> files = {
		{"scripts/rooms.shader", kShaders},
		{"textures/test/wall.tga", Tga(kWallTexture)},
		{"textures/test/clouds.tga", Tga(kClouds)},
		{"textures/test/door.tga", Tga(kDoor)},
		{"textures/test/patch.tga", Tga(kPatch)},
		{"textures/test/soup.tga", Tga(kSoup)},
		{"textures/test/sun.tga", Tga(kSun)},
	};
	const char *suffixes[6] = {"rt", "bk", "lf", "ft", "up", "dn"};
	for (int i = 0; i < 6; i++)
		files.push_back({std::string("env/box_") + suffixes[i] + ".tga", Tga(kBox[i])});
	return files;
}

// The rooms: A is x 0..512, B x 528..1040 (y 0..512, z 0..256), the wall
// between them x 512..528 with an opening at y 192..320, z 0..160. A's
// ceiling is sky. `aSeesB` gives cluster 0's row the bit of cluster 1.
kvjw_tools::MapDesc Rooms(bool aSeesB)
{
	using kvjw_tools::MapAddBox;
	kvjw_tools::MapDesc m;
	int wall = kvjw_tools::MapAddShader(m, "textures/test/wall", 0, 1);
	int skyShader = kvjw_tools::MapAddShader(m, "textures/test/sky", 0x4, 1);
	int fog = kvjw_tools::MapAddShader(m, "textures/test/fog", 0, 64);
	int door = kvjw_tools::MapAddShader(m, "textures/test/door", 0, 1);
	int patch = kvjw_tools::MapAddShader(m, "textures/test/patch", 0, 1);
	int soup = kvjw_tools::MapAddShader(m, "textures/test/soup", 0, 1);

	struct BoxDesc {
		float mins[3], maxs[3];
		int shader, lightmap, fog, model;
	} boxes[] = {
		{{-16, -16, -16}, {1056, 528, 0}, wall, 0, -1, 0},    // floor
		{{-16, -16, 256}, {528, 528, 272}, skyShader, -1, -1, 0},  // A's sky
		{{528, -16, 256}, {1056, 528, 272}, wall, 0, -1, 0},  // B's ceiling
		{{-16, -16, 0}, {0, 528, 256}, wall, 0, -1, 0},
		{{0, -16, 0}, {1056, 0, 256}, wall, 0, -1, 0},
		{{0, 512, 0}, {1056, 528, 256}, wall, 0, -1, 0},
		{{1040, 0, 0}, {1056, 512, 256}, wall, 0, -1, 0},     // B's far wall
		{{512, 0, 0}, {528, 192, 256}, wall, 2, 0, 0},        // left of the opening, in the fog
		{{512, 320, 0}, {528, 512, 256}, wall, 1, -1, 0},     // right of it
		{{512, 192, 160}, {528, 320, 256}, wall, 2, -1, 0},   // above it
		{{300, 400, 0}, {316, 460, 100}, door, -1, -1, 1},    // the door model
	};
	for (const BoxDesc &b : boxes) {
		int brush = MapAddBox(m, b.mins, b.maxs, b.shader, b.model);
		int first = kvjw_tools::MapAddBrushFaces(m, brush);
		for (int i = first; i < first + 6; i++) {
			kvjw_tools::MapSurfaceDesc &s = m.surfaces[size_t(i)];
			s.lightmap = b.lightmap;
			s.fog = b.fog;
			for (auto &v : s.verts)
				v.lightmap[0] = v.lightmap[1] = 0.5f;
		}
	}
	// the fog volume in front of the left piece (no faces of its own)
	const float fogMins[3] = {448, 0, 0}, fogMaxs[3] = {512, 192, 256};
	int fogBrush = MapAddBox(m, fogMins, fogMaxs, fog);
	m.fogs.push_back({"textures/test/fog", fogBrush, 0});

	// two patches sharing the edge y = 140; the first bulges more, so it
	// has more rows and the second is stitched to it
	auto addPatch = [&](float y0, float step, float middleBulge, float edgeBulge) {
		std::vector<std::array<float, 3>> points;
		for (int j = 0; j < 3; j++)
			for (int i = 0; i < 3; i++) {
				float bulge = j == 1 ? (i == 1 ? middleBulge : edgeBulge) : 0;
				points.push_back({400 - bulge, y0 + step * float(i), 20 + 50 * float(j)});
			}
		int s = kvjw_tools::MapAddPatch(m, 3, 3, points, patch);
		m.surfaces[size_t(s)].lightmap = 0;
	};
	addPatch(40, 50, 60, 10);
	addPatch(140, 25, 10, 10);

	kvjw_tools::MapSurfaceDesc tri;
	tri.type = 3;
	tri.shader = soup;
	tri.verts.resize(3);
	const float corners[3][3] = {{400, 360, 20}, {400, 460, 20}, {400, 410, 120}};
	for (int i = 0; i < 3; i++)
		for (int k = 0; k < 3; k++)
			tri.verts[size_t(i)].xyz[k] = corners[i][k];
	tri.indexes = {0, 1, 2};
	m.surfaces.push_back(tri);

	kvjw_tools::MapRegionDesc a{{-16, -16, -16}, {512, 528, 272}, 0, 0};
	kvjw_tools::MapRegionDesc b{{512, -16, -16}, {1056, 528, 272}, 1, 1};
	m.regions = {a, b};
	VectorSet(m.worldMins, -16, -16, -16);
	VectorSet(m.worldMaxs, 1056, 528, 272);
	m.visibility = true;
	m.visRows = {{uint8_t(aSeesB ? 0x03 : 0x01)}, {0x03}};
	m.lightmaps = 3;
	for (const Rgb &c : kLightmapBytes)
		for (int i = 0; i < 128 * 128; i++)
			m.lightmapPixels.insert(m.lightmapPixels.end(), {uint8_t(c.r), uint8_t(c.g), uint8_t(c.b)});
	return m;
}

// A lightmap byte as the loader shifts it (the map's overbright bits less
// the renderer's; an overflow scales the colour down by its largest part).
Rgb ShiftedLightmap(Rgb c)
{
	int shift = r_mapOverBrightBits->integer - tr.overbrightBits;
	int v[3] = {c.r, c.g, c.b};
	for (int &x : v)
		x = shift >= 0 ? x << shift : x >> -shift;
	int top = std::max(v[0], std::max(v[1], v[2]));
	if (top > 255)
		for (int &x : v)
			x = x * 255 / top;
	return {v[0], v[1], v[2]};
}

Rgb Modulate(Rgb t, Rgb l)
{
	return {t.r * l.r / 255, t.g * l.g / 255, t.b * l.b / 255};
}

Rgb Add(Rgb a, Rgb b)
{
	return {std::min(255, a.r + b.r), std::min(255, a.g + b.g), std::min(255, a.b + b.b)};
}

constexpr float kNoShift[3] = {0, 0, 0};

class WorldRender : public MesaTest {
protected:
	void SetUp() override
	{
		MesaTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		UseGameFiles(GameFiles());
		Set("r_glBackend", GetParam());
		Set("r_mode", "3");
		Set("r_fastsky", "0");
		Set("r_drawSun", "0");
		Set("r_novis", "0");
		Set("r_picmip", "0");
		Set("r_textureMode", "GL_NEAREST");
		Start();
		ASSERT_EQ(glConfig.vidWidth, 640);
		ASSERT_EQ(glConfig.vidHeight, 480);
		ri.FS_ReadFile = ServeRenderMap;
		ri.FS_FreeFile = FreeRenderFile;
	}
	// A map change's fresh start of the renderer (the shaders a load
	// registers live on the hunk), serving the map again.
	void Restart()
	{
		exports->Shutdown(true);
		Hunk_Clear();
		tr.worldMapLoaded = 0;
		UseGameFiles(GameFiles());
		Start();
		ri.FS_ReadFile = ServeRenderMap;
		ri.FS_FreeFile = FreeRenderFile;
	}
	void TearDown() override
	{
		Set("r_fastsky", "0");
		Set("r_drawSun", "0");
		Set("r_novis", "0");
		Set("r_picmip", "1");
		Set("r_textureMode", "GL_LINEAR_MIPMAP_NEAREST");
		Set("r_speeds", "0");
		Set("r_clear", "0");
		tr.worldMapLoaded = 0;
		tr.world = nullptr;
		RendererTest::TearDown();
	}
	void Load(bool aSeesB)
	{
		renderMapFile = kvjw_tools::BuildMap(Rooms(aSeesB));
		ASSERT_EQ(CatchError([] { RE_LoadWorldMap("maps/rooms.bsp"); }), "") << printed;
		// a game module finds the inline models by their names; the door is "*1"
		qhandle_t world = exports->RegisterModel("*0");
		doorModel = exports->RegisterModel("*1");
		EXPECT_GT(world, 0);
		EXPECT_GT(doorModel, world);
		EXPECT_EQ(exports->RegisterModel("*2"), 0);
		EXPECT_EQ(exports->RegisterModel("*1"), doorModel);
		vec3_t mins, maxs;
		exports->ModelBounds(doorModel, mins, maxs);
		EXPECT_EQ(mins[0], 300);
		EXPECT_EQ(maxs[2], 100);
	}
	qhandle_t doorModel = 0;
	// The scene from (64, 256, 128) looking down +x, or up when `up`.
	SceneDefinition View(bool up = false)
	{
		SceneDefinition sd{};
		sd.width = 640;
		sd.height = 480;
		sd.fov_x = 90;
		sd.fov_y = float(2 * atan(0.75) * 180 / M_PI);
		if (up) {
			VectorSet(sd.vieworg, 256, 256, 128);
			VectorSet(sd.viewaxis[0], 0, 0, 1);
			VectorSet(sd.viewaxis[1], 0, 1, 0);
			VectorSet(sd.viewaxis[2], -1, 0, 0);
		} else {
			VectorSet(sd.vieworg, 64, 256, 128);
			VectorSet(sd.viewaxis[0], 1, 0, 0);
			VectorSet(sd.viewaxis[1], 0, 1, 0);
			VectorSet(sd.viewaxis[2], 0, 0, 1);
		}
		sd.time = 1000;
		return sd;
	}
	// One frame of the scene with the door entity moved by `doorShift`,
	// read back top row first.
	void Render(const SceneDefinition &sd, const float *doorShift = kNoShift)
	{
		exports->BeginFrame(StereoCenter);
		exports->ClearScene();
		{
			RenderEntity door{};
			door.reType = RenderEntityModel;
			door.hModel = doorModel;
			VectorCopy(doorShift, door.origin);
			VectorCopy(doorShift, door.oldorigin);
			for (int i = 0; i < 3; i++)
				door.axis[i][i] = 1;
			exports->AddRefEntityToScene(&door);
		}
		exports->RenderScene(&sd);
		frontEndMsec = backEndMsec = 0;
		exports->EndFrame(&frontEndMsec, &backEndMsec);
		ReadFrame();
	}
	void ReadFrame()
	{
		frame = ReadFrameRows(640, 480);
	}
	Rgb At(int x, int y) const
	{
		const byte *p = &frame[(size_t(y) * 640 + size_t(x)) * 4];
		return {p[0], p[1], p[2]};
	}
	::testing::AssertionResult Near(int x, int y, Rgb want, int slack = 4) const
	{
		Rgb p = At(x, y);
		if (std::abs(p.r - want.r) <= slack && std::abs(p.g - want.g) <= slack && std::abs(p.b - want.b) <= slack)
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << p.r << "," << p.g << ","
											 << p.b << ", not " << want.r << "," << want.g << "," << want.b;
	}
	// Screen position of a world point for the view looking down +x.
	static void Project(float x, float y, float z, int *sx, int *sy)
	{
		float d = x - 64, l = y - 256, u = z - 128;
		*sx = int(lrintf(320 - l / d * 320));
		*sy = int(lrintf(240 - u / d * 320));
	}
	::testing::AssertionResult NearPoint(float x, float y, float z, Rgb want, int slack = 4) const
	{
		int sx, sy;
		Project(x, y, z, &sx, &sy);
		return Near(sx, sy, want, slack);
	}
	std::vector<byte> frame;
	int frontEndMsec = 0, backEndMsec = 0;
};

TEST_P(WorldRender, WallsAreTextureTimesLightmap)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	Load(true);
	Render(View());
	// right of the opening (lightmap 1), above it (lightmap 2), the north
	// wall of A beside the viewer (lightmap 0)
	EXPECT_TRUE(NearPoint(512, 420, 200, Modulate(kWallTexture, ShiftedLightmap(kLightmapBytes[1]))));
	EXPECT_TRUE(NearPoint(512, 256, 200, Modulate(kWallTexture, ShiftedLightmap(kLightmapBytes[2]))));
	EXPECT_TRUE(NearPoint(300, 512, 180, Modulate(kWallTexture, ShiftedLightmap(kLightmapBytes[0]))));
}

// The report of a frame gives that frame's own figures: the texels of the
// wall textures and lightmaps it bound, and its depth complexity.
TEST_P(WorldRender, TheSpeedsReportCountsTheFramesOwnTexturesAndOverdraw)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	Load(true);
	Set("r_speeds", "1");
	Set("r_measureOverdraw", "1");
	for (int frame = 0; frame < 2; frame++) {
		printed.clear();
		Render(View());
		size_t at = printed.find(" shaders/surfs ");
		ASSERT_NE(at, std::string::npos) << printed;
		float mtex = -1, dc = -1;
		size_t tris = printed.find(" tris ", at);
		ASSERT_NE(tris, std::string::npos) << printed;
		ASSERT_EQ(sscanf(printed.c_str() + tris, " tris %f mtex %f dc", &mtex, &dc), 2) << printed;
		EXPECT_GT(mtex, 0.0f) << printed;
		EXPECT_GT(dc, 0.0f) << printed;
		EXPECT_EQ(printed.find("0/0 shaders/surfs"), std::string::npos) << printed;
	}
	Set("r_measureOverdraw", "0");
}

TEST_P(WorldRender, PatchesAndSoupAreInTheirPlaces)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	Load(true);
	Render(View());
	// the middle of the first patch bulges to x = 370 (half of its 60)
	EXPECT_TRUE(NearPoint(370, 90, 70, kPatch));
	EXPECT_TRUE(NearPoint(398, 165, 70, kPatch));
	EXPECT_TRUE(NearPoint(400, 410, 53, kSoup));
	// the stitched seam: no wall shows through along the shared edge
	int x0, y0, x1, y1;
	Project(397, 140, 110, &x0, &y0);
	Project(397, 140, 30, &x1, &y1);
	for (int y = y0 + 2; y < y1 - 2; y++)
		for (int x = x0 - 1; x <= x0 + 1; x++)
			ASSERT_TRUE(Near(x, y, kPatch)) << "seam row " << y;
	// the door model in its place
	EXPECT_TRUE(NearPoint(300, 430, 50, kDoor));
}

TEST_P(WorldRender, TheSkyShowsItsBoxUnderTheCloudsAndTheSunAlongItsDirection)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	Load(true);
	Render(View());
	// up and forward-left through A's ceiling: the front face (rt) plus clouds
	EXPECT_TRUE(Near(200, 40, Add(kBox[0], kClouds)));
	Rgb noSun = At(320, 80);
	EXPECT_TRUE(Near(320, 80, Add(kBox[0], kClouds)));
	// straight up: the top face (up) plus clouds
	Render(View(true));
	EXPECT_TRUE(Near(320, 240, Add(kBox[4], kClouds)));

	// the sun: elevation 26.565 degrees ahead, 1 / 2 up the screen's half
	Set("r_drawSun", "1");
	Render(View());
	EXPECT_TRUE(Near(320, 80, Add(Add(kBox[0], kClouds), kSun))) << "without the sun " << noSun.r << "," << noSun.g;
	EXPECT_TRUE(Near(200, 40, Add(kBox[0], kClouds)));

	// r_fastsky: no box, no clouds, and no sun after them
	Set("r_fastsky", "1");
	Render(View());
	EXPECT_TRUE(Near(200, 40, {0, 0, 0}, 0));
	EXPECT_TRUE(Near(320, 80, {0, 0, 0}, 0));
}

TEST_P(WorldRender, TheFoggedWallTurnsTowardTheFogColour)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	Load(true);
	Render(View());
	Rgb clear = Modulate(kWallTexture, ShiftedLightmap(kLightmapBytes[2]));
	int sx, sy;
	Project(512, 100, 200, &sx, &sy);
	Rgb fogged = At(sx, sy);
	EXPECT_GT(fogged.r, clear.r + 10) << fogged.r << "," << fogged.g << "," << fogged.b;
	EXPECT_LT(fogged.g, clear.g);
	EXPECT_LT(fogged.b, clear.b);
}

TEST_P(WorldRender, TheSecondRoomShowsOnlyWhereTheRowAndTheAreasLetIt)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	// through the opening at B's far wall
	const float farWall[3] = {1040, 256, 67};
	Rgb farColour = Modulate(kWallTexture, ShiftedLightmap(kLightmapBytes[0]));
	Set("r_fastsky", "1");
	Load(false);
	Render(View());
	EXPECT_TRUE(NearPoint(farWall[0], farWall[1], farWall[2], {0, 0, 0}, 0));
	// the wall beside the opening is still drawn
	EXPECT_TRUE(NearPoint(512, 420, 200, Modulate(kWallTexture, ShiftedLightmap(kLightmapBytes[1]))));
	// r_novis counts from the next marking, which a changed area mask
	// (here of an area the map does not have) brings
	Set("r_novis", "1");
	SceneDefinition changed = View();
	changed.areamask[3] = 0x80;
	Render(changed);
	EXPECT_TRUE(NearPoint(farWall[0], farWall[1], farWall[2], farColour));
	Set("r_novis", "0");
	Restart();
	Load(true);
	Render(View());
	EXPECT_TRUE(NearPoint(farWall[0], farWall[1], farWall[2], farColour));
	// B's area closed
	SceneDefinition sd = View();
	sd.areamask[0] = 0x02;
	Render(sd);
	EXPECT_TRUE(NearPoint(farWall[0], farWall[1], farWall[2], {0, 0, 0}, 0));
}

TEST_P(WorldRender, MovingTheDoorEntityMovesItsPixels)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	Load(true);
	const float moved[3] = {0, -60, 0};
	Render(View());
	EXPECT_TRUE(NearPoint(300, 430, 50, kDoor));
	EXPECT_FALSE(NearPoint(300, 370, 50, kDoor));
	Render(View(), moved);
	EXPECT_FALSE(NearPoint(300, 430, 50, kDoor));
	EXPECT_TRUE(NearPoint(300, 370, 50, kDoor));
}

TEST_P(WorldRender, AFarPatchIsOneQuadInTheBackEnd)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	kvjw_tools::MapDesc m;
	int patch = kvjw_tools::MapAddShader(m, "textures/test/patch", 0, 1);
	std::vector<std::array<float, 3>> points;
	for (int j = 0; j < 3; j++)
		for (int i = 0; i < 3; i++)
			points.push_back({float(j == 1 && i == 1 ? -80 : 0), float(-100 + 100 * i), float(-100 + 100 * j)});
	kvjw_tools::MapAddPatch(m, 3, 3, points, patch);
	renderMapFile = kvjw_tools::BuildMap(m);
	ASSERT_EQ(CatchError([] { RE_LoadWorldMap("maps/rooms.bsp"); }), "") << printed;
	const SurfaceGrid *grid = nullptr;
	for (int i = 0; i < tr.world->numsurfaces; i++)
		if (*tr.world->surfaces[i].data == SurfaceTypeGrid)
			grid = reinterpret_cast<const SurfaceGrid *>(tr.world->surfaces[i].data);
	ASSERT_NE(grid, nullptr);
	ASSERT_GT(grid->width * grid->height, 4);

	auto verticesFrom = [&](float x) {
		SceneDefinition sd = View();
		VectorSet(sd.vieworg, x, 0, 0);
		Render(sd);
		return backEnd.pc.c_vertexes;
	};
	EXPECT_EQ(verticesFrom(-200), grid->width * grid->height);
	EXPECT_EQ(verticesFrom(-30000), 4);
	int sx = 320, sy = 240;
	EXPECT_TRUE(Near(sx, sy, kPatch));

	// the counters of the frame go out with r_speeds
	Set("r_speeds", "2");
	printed.clear();
	verticesFrom(-200);
	EXPECT_NE(printed.find("(patch) 0 sin 1 sclip  0 sout 1 bin 0 bclip 0 bout\n"), std::string::npos) << printed;
}

// Two patches facing the viewer in the plane x = 0, sharing a border that
// curves by `seam` along y within that plane; the first also bulges by
// `bump` away from the viewer, so it is subdivided far more than the
// second. Drawn at each subdivision setting with the clear colour behind
// them: along the shared border no pixel shows the clear colour.
TEST_P(WorldRender, CurvedPatchesLeaveNoCrackAtAnySubdivision)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	const struct {
		float seam, bump;
	} cases[] = {{-20, 300}, {-20, 1200}, {-40, 1200}, {-40, 4000}};
	for (const char *subdivisions : {"2", "4", "12"})
		for (const auto &c : cases) {
			SCOPED_TRACE(std::string("r_subdivisions ") + subdivisions + ", seam " + std::to_string(c.seam) + ", bump " +
				std::to_string(c.bump));
			Restart();
			// the mode set gives the variable the window layer's value
			Set("r_subdivisions", subdivisions);
			Set("r_clear", "1");
			kvjw_tools::MapDesc m;
			int patch = kvjw_tools::MapAddShader(m, "textures/test/patch", 0, 1);
			std::vector<std::array<float, 3>> a, b;
			for (int j = 0; j < 3; j++)
				for (int i = 0; i < 3; i++) {
					const float z = -100 + 100 * float(j), seamY = j == 1 ? c.seam : 0;
					a.push_back({i == 1 && j == 1 ? c.bump : 0, i == 2 ? seamY : -300 + 150 * float(i), z});
					b.push_back({0, i == 0 ? seamY : 50 * float(i), z});
				}
			for (const auto *points : {&a, &b}) {
				int s = kvjw_tools::MapAddPatch(m, 3, 3, *points, patch);
				for (int k = 0; k < 3; k++) {
					m.surfaces[size_t(s)].lightmapVecs[0][k] = 0;
					m.surfaces[size_t(s)].lightmapVecs[1][k] = 200;
				}
			}
			renderMapFile = kvjw_tools::BuildMap(m);
			ASSERT_EQ(CatchError([] { RE_LoadWorldMap("maps/rooms.bsp"); }), "") << printed;
			SceneDefinition sd = View();
			VectorSet(sd.vieworg, -250, 0, 0);
			Render(sd);
			// the border's curve, projected: x = 0 is 250 ahead
			int cracks = 0, seen = 0;
			for (int step = 4; step <= 96; step++) {
				const float t = float(step) / 100, y = 2 * t * (1 - t) * c.seam, z = -100 + 200 * t;
				const int sx = int(lrintf(320 - y / 250 * 320)), sy = int(lrintf(240 - z / 250 * 320));
				for (int dx = -2; dx <= 2; dx++) {
					const Rgb p = At(sx + dx, sy);
					seen++;
					cracks += p.r > 240 && p.g < 16 && std::abs(p.b - 128) < 16;
				}
			}
			EXPECT_EQ(cracks, 0) << "of " << seen << " pixels along the border";
			EXPECT_TRUE(Near(320 + 40, 240, kPatch));
		}
}

RENDERER_MESA_BACK_ENDS(WorldRender);

// The points compared between the headless picture and the window's.
std::vector<std::array<int, 2>> ComparedPoints()
{
	std::vector<std::array<int, 2>> points = {{200, 40}, {320, 80}, {320, 260}};
	const float world[][3] = {
		{512, 420, 200}, {512, 256, 200}, {512, 100, 200}, {300, 512, 180}, {370, 90, 70}, {400, 410, 53},
		{300, 430, 50}, {450, 300, 0},
	};
	for (const auto &w : world) {
		int sx, sy;
		float d = w[0] - 64, l = w[1] - 256, u = w[2] - 128;
		sx = int(lrintf(320 - l / d * 320));
		sy = int(lrintf(240 - u / d * 320));
		points.push_back({sx, sy});
	}
	return points;
}

class WorldWindow : public WorldRender {};

TEST_P(WorldWindow, TheWindowShowsWhatTheHeadlessBufferHolds)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	// the headless picture first (the fixture started on OSMesa)
	Set("r_drawSun", "1");
	Load(true);
	Render(View());
	std::vector<byte> headless = frame;

	// the same view in a real window, taken from the X server
	ASSERT_TRUE(EnsureDisplay());
	Set("r_glBackend", "x11");
	Restart();
	Load(true);
	Render(View());
	Window *window = mglGetWindowHandle(context);
	ASSERT_NE(window, nullptr);
	ASSERT_NE(window->systemId, 0u);
	std::vector<unsigned char> shot;
	ASSERT_TRUE(X11WindowImage(window->systemId, 640, 480, &shot));
	int compared = 0;
	for (const auto &p : ComparedPoints()) {
		const byte *h = &headless[(size_t(p[1]) * 640 + size_t(p[0])) * 4];
		const unsigned char *w = &shot[(size_t(p[1]) * 640 + size_t(p[0])) * 3];
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(int(w[c]), int(h[c]), 4) << "point " << p[0] << "," << p[1] << " channel " << c;
		compared++;
	}
	EXPECT_EQ(compared, 11);
}

INSTANTIATE_TEST_SUITE_P(Mesa, WorldWindow, ::testing::Values("osmesa"),
	[](const ::testing::TestParamInfo<const char *> &info) { return std::string(info.param); });

} // namespace
