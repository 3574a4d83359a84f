// Portals in maps written by the map builder from its text form, drawn at
// 640 x 480 on Mesa and read back. A mirror in a room's wall shows the room
// as a direct render from the mirrored camera does, left and right turned
// over; a portal in one room shows a second room, which that room's
// visibility row does not reach, as a direct render from the camera the
// map's entities name does, refuses the mirror it sees there, and shows
// nothing beyond its shader's range or with r_noportals. The test plays
// the game's part: it reads the map's portal entities through the
// renderer and hands them back as portal render entities.
#include "model_harness.h"
#include "x11_probe.h"

#include <cmath>
#include <iterator>
#include <cstdio>
#include <map>

using namespace renderer_test;

namespace {

struct Rgb {
	int r, g, b;
};

struct FlatShader {
	const char *name;
	Rgb colour;
};

// Shader numbers of the maps: room A's seven from 0, room B's from 7 (floor,
// ceiling, west, south, north, east wall, block), then the portals.
const FlatShader kFlat[] = {
	{"textures/test/a_floor", {90, 90, 90}},
	{"textures/test/a_ceiling", {200, 200, 200}},
	{"textures/test/a_west", {200, 40, 40}},
	{"textures/test/a_south", {40, 40, 200}},
	{"textures/test/a_north", {40, 200, 40}},
	{"textures/test/a_east", {200, 200, 40}},
	{"textures/test/a_block", {200, 100, 0}},
	{"textures/test/b_floor", {60, 30, 90}},
	{"textures/test/b_ceiling", {30, 90, 60}},
	{"textures/test/b_west", {120, 120, 240}},
	{"textures/test/b_south", {240, 120, 120}},
	{"textures/test/b_north", {120, 240, 120}},
	{"textures/test/b_east", {240, 240, 240}},
	{"textures/test/b_block", {0, 200, 200}},
	// the faces of A's block toward the mirror (+x) and away from it (-x)
	{"textures/test/a_block_front", {150, 0, 200}},
	{"textures/test/a_block_back", {250, 250, 250}},
};
constexpr int kRoomA = 0, kRoomB = 7, kBlockFront = 14, kBlockBack = 15;
constexpr int kMirror = 16, kCamera = 17;
static_assert(kMirror == int(std::size(kFlat)));
// the cube model of the entities seen only in a mirror or only directly
constexpr Rgb kCube = {0, 220, 0};
constexpr int kCameraRange = 400;
// r_clear's colour: what shows where nothing was drawn
constexpr Rgb kCleared = {255, 0, 128};

// The portal shaders add nothing over the view drawn through them and write
// depth, so the walls behind a portal do not cover that view.
std::string ShaderScript()
{
	std::string text;
	char line[256];
	for (const FlatShader &s : kFlat) {
		snprintf(line, sizeof(line), "%s\n{\n {\n  map $whiteimage\n  rgbGen const ( %.6f %.6f %.6f )\n }\n}\n", s.name,
			s.colour.r / 255.0, s.colour.g / 255.0, s.colour.b / 255.0);
		text += line;
	}
	const char *stage = " {\n  map $whiteimage\n  blendfunc add\n  rgbGen const ( 0 0 0 )\n  depthWrite\n";
	text += std::string("textures/test/mirror\n{\n portal\n") + stage + " }\n}\n";
	text += std::string("textures/test/camera\n{\n portal\n") + stage + "  alphaGen portal " +
		std::to_string(kCameraRange) + "\n }\n}\n";
	snprintf(line, sizeof(line), "models/test/cube\n{\n {\n  map $whiteimage\n  rgbGen const ( 0 %.6f 0 )\n }\n}\n",
		kCube.g / 255.0);
	return text + line;
}

std::string ShaderLines()
{
	std::string text;
	for (const FlatShader &s : kFlat)
		text += std::string("shader ") + s.name + " 0 1\n";
	return text + "shader textures/test/mirror 0 1\nshader textures/test/camera 0 1\n";
}

// A room 512 x 512 x 256 from x0 along x in the shaders from `first`, its
// block over block[0..5], and in the east wall a slot (y 128..384,
// z 32..224) filled by a brush of shader `slot`; with slot -1 the room has
// no east wall at all. `blockLines` follow the block's brush line.
std::string Room(float x0, int first, const float block[6], int slot, const std::string &blockLines = "")
{
	std::string text;
	char line[128];
	auto brush = [&](float ax, float ay, float az, float bx, float by, float bz, int shader) {
		snprintf(line, sizeof(line), "brush %g %g %g %g %g %g %d\n", ax, ay, az, bx, by, bz, shader);
		text += line;
	};
	brush(x0 - 16, -16, -16, x0 + 528, 528, 0, first);
	brush(x0 - 16, -16, 256, x0 + 528, 528, 272, first + 1);
	brush(x0 - 16, -16, 0, x0, 528, 256, first + 2);
	brush(x0, -16, 0, x0 + 512, 0, 256, first + 3);
	brush(x0, 512, 0, x0 + 512, 528, 256, first + 4);
	if (slot >= 0) {
		float e0 = x0 + 512, e1 = x0 + 528;
		brush(e0, 0, 0, e1, 128, 256, first + 5);
		brush(e0, 384, 0, e1, 512, 256, first + 5);
		brush(e0, 128, 0, e1, 384, 32, first + 5);
		brush(e0, 128, 224, e1, 384, 256, first + 5);
		brush(e0, 128, 32, e1, 384, 224, slot);
	}
	brush(block[0], block[1], block[2], block[3], block[4], block[5], first + 6);
	return text + blockLines;
}

constexpr float kBlockA[6] = {100, 200, 0, 160, 260, 96};
constexpr float kBlockB[6] = {1300, 300, 0, 1360, 360, 120};

// Room A with a mirror in its east wall (or, for the reference picture,
// with no east wall), the room extended to x 800 so that a camera
// standing there is inside the map's one cluster.
std::string MirrorMapText(bool mirror)
{
	return "# a room whose east wall holds a mirror\n"
		   "world -16 -16 -16 800 528 272\n"
		   "brushfaces -1\n" +
		ShaderLines() +
		Room(0, kRoomA, kBlockA, mirror ? kMirror : -1,
			"faceshader 0 " + std::to_string(kBlockBack) + "\nfaceshader 1 " + std::to_string(kBlockFront) + "\n") +
		"entity {\nentity \"classname\" \"worldspawn\"\nentity }\n"
		"entity {\nentity \"classname\" \"misc_portal_surface\"\nentity \"origin\" \"500 256 128\"\nentity }\n";
}

// Rooms A and B in clusters that do not see each other; A's east wall holds
// a portal to a camera in B, whose east wall holds a mirror.
const char kCameraAngles[] = "10 20 0";
constexpr float kCameraOrigin[3] = {1300, 200, 140};

std::string CameraMapText()
{
	return "# a portal in room A looking into room B through a camera there\n"
		   "world -16 -16 -16 1552 528 272\n"
		   "region -16 -16 -16 770 528 272 0 0\n"
		   "region 770 -16 -16 1552 528 272 1 1\n"
		   "vis 01\n"
		   "vis 02\n"
		   "brushfaces -1\n" +
		ShaderLines() + Room(0, kRoomA, kBlockA, kCamera) + Room(1024, kRoomB, kBlockB, kMirror) +
		"entity {\nentity \"classname\" \"worldspawn\"\nentity }\n"
		"entity {\nentity \"classname\" \"misc_portal_surface\"\nentity \"origin\" \"500 256 128\"\n"
		"entity \"target\" \"view\"\nentity }\n"
		"entity {\nentity \"classname\" \"misc_portal_camera\"\nentity \"origin\" \"1300 200 140\"\n"
		"entity \"angles\" \"" +
		std::string(kCameraAngles) +
		"\"\nentity \"targetname\" \"view\"\nentity }\n"
		"entity {\nentity \"classname\" \"misc_portal_surface\"\nentity \"origin\" \"1530 256 128\"\nentity }\n";
}

using MapEntity = std::map<std::string, std::string>;

void ParseVector(const std::string &text, vec3_t v)
{
	VectorClear(v);
	sscanf(text.c_str(), "%f %f %f", &v[0], &v[1], &v[2]);
}

// A camera's axes turned into a portal entity's: the renderer takes the
// surface's frame (normal n, PerpendicularVector (n), their cross product)
// to (-axis 0, -axis 1, axis 2) of the entity, so for a viewer facing the
// portal squarely (forward -n, up +z) to look along the camera's axes the
// entity carries forward, -R (s1) and R (s2), R turning the viewer's frame
// into the camera's.
void AimPortalCamera(const vec3_t normal, const vec3_t angles, RenderEntity *e)
{
	AxisMatrix camera;
	AnglesToAxis(angles, camera);
	vec3_t s0, s1, s2, forward, left;
	const vec3_t up = {0, 0, 1};
	VectorCopy(normal, s0);
	PerpendicularVector(s1, s0);
	CrossProduct(s0, s1, s2);
	VectorNegate(normal, forward);
	CrossProduct(up, forward, left);
	auto turn = [&](const vec3_t s, vec3_t out) {
		VectorScale(camera[0], DotProduct(s, forward), out);
		VectorMA(out, DotProduct(s, left), camera[1], out);
		VectorMA(out, DotProduct(s, up), camera[2], out);
	};
	VectorCopy(camera[0], e->axis[0]);
	turn(s1, e->axis[1]);
	VectorNegate(e->axis[1], e->axis[1]);
	turn(s2, e->axis[2]);
}

class PortalMaps : public MesaTest {
protected:
	void SetUp() override
	{
		MesaTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		Set("r_mode", "3");
		Set("r_clear", "1");
		Set("r_fastsky", "0");
		Set("r_novis", "0");
		std::vector<uint8_t> cubeFile = kvjw_tools::BuildMd3(
			model_test::BoxModel({"cube"}, {"models/test/cube"}, {{{{-10, -10, -10}, {10, 10, 10}}}}));
		UseGameFiles({{"scripts/portalmaps.shader", ShaderScript()},
			{"models/test/cube.md3", std::string(cubeFile.begin(), cubeFile.end())}});
		Start();
		ASSERT_EQ(glConfig.vidWidth, 640);
		ASSERT_EQ(glConfig.vidHeight, 480);
		// before a map load points the file reads at the map alone
		cube = exports->RegisterModel("models/test/cube.md3");
	}
	qhandle_t cube = 0;
	void TearDown() override
	{
		Set("r_clear", "0");
		Set("r_noportals", "0");
		Set("developer", "0");
		scene_test::ForgetMap();
		RendererTest::TearDown();
	}
	void Load(const std::string &text)
	{
		kvjw_tools::MapDesc m;
		std::string error;
		ASSERT_TRUE(kvjw_tools::ParseMapDesc(text, &m, &error)) << error;
		ASSERT_EQ(scene_test::LoadMap(kvjw_tools::BuildMap(m)), "") << printed;
	}
	// Another map: the renderer starts again over the same game files.
	void Restart()
	{
		exports->Shutdown(true);
		scene_test::ForgetMap();
		Hunk_Clear();
		RendererImports engine = EngineImports();
		ri.FS_ReadFile = engine.FS_ReadFile;
		ri.FS_FreeFile = engine.FS_FreeFile;
		Start();
	}
	// The loaded map's entities, read as a game reads them.
	std::vector<MapEntity> Entities()
	{
		std::vector<MapEntity> out;
		char token[1024], value[1024];
		while (exports->GetEntityToken(token, sizeof(token))) {
			if (strcmp(token, "{"))
				continue;
			MapEntity e;
			while (exports->GetEntityToken(token, sizeof(token)) && strcmp(token, "}")) {
				exports->GetEntityToken(value, sizeof(value));
				e[token] = value;
			}
			out.push_back(e);
		}
		return out;
	}
	// The game's portal entities: one per misc_portal_surface, its camera
	// the misc_portal_camera its target names, or none for a mirror. Every
	// portal of these maps faces -x.
	std::vector<RenderEntity> Portals()
	{
		std::vector<MapEntity> entities = Entities();
		std::vector<RenderEntity> portals;
		for (const MapEntity &s : entities) {
			if (s.at("classname") != "misc_portal_surface")
				continue;
			RenderEntity e{};
			e.reType = RenderEntityPortalSurface;
			ParseVector(s.at("origin"), e.origin);
			VectorCopy(e.origin, e.oldorigin);
			AxisClear(e.axis);
			for (const MapEntity &c : entities)
				if (s.count("target") && c.at("classname") == "misc_portal_camera" && c.count("targetname") &&
					c.at("targetname") == s.at("target")) {
					ParseVector(c.at("origin"), e.oldorigin);
					vec3_t angles;
					ParseVector(c.at("angles"), angles);
					const vec3_t normal = {-1, 0, 0};
					AimPortalCamera(normal, angles, &e);
				}
			portals.push_back(e);
		}
		return portals;
	}
	// One frame from origin along the axes (forward, left, up), read back.
	std::vector<byte> Render(const vec3_t origin, const vec3_t axis[3], const std::vector<RenderEntity> &entities)
	{
		exports->BeginFrame(StereoCenter);
		exports->ClearScene();
		for (const RenderEntity &e : entities)
			exports->AddRefEntityToScene(&e);
		SceneDefinition sd = scene_test::Scene(0, 0, 640, 480, 0);
		VectorCopy(origin, sd.vieworg);
		for (int i = 0; i < 3; i++)
			VectorCopy(axis[i], sd.viewaxis[i]);
		sd.time = 1000;
		exports->RenderScene(&sd);
		R_IssuePendingRenderCommands();
		std::vector<byte> frame = ReadFrameRows(640, 480);
		exports->EndFrame(nullptr, nullptr);
		return frame;
	}
	std::vector<byte> RenderFromA(const vec3_t origin, const std::vector<RenderEntity> &entities)
	{
		const vec3_t axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
		return Render(origin, axis, entities);
	}
	static Rgb At(const std::vector<byte> &frame, int x, int y)
	{
		const byte *p = &frame[(size_t(y) * 640 + size_t(x)) * 4];
		return {p[0], p[1], p[2]};
	}
	static bool Close(Rgb a, Rgb b, int slack = 4)
	{
		return std::abs(a.r - b.r) <= slack && std::abs(a.g - b.g) <= slack && std::abs(a.b - b.b) <= slack;
	}
	static ::testing::AssertionResult Near(const std::vector<byte> &frame, int x, int y, Rgb want)
	{
		Rgb p = At(frame, x, y);
		if (Close(p, want))
			return ::testing::AssertionSuccess();
		return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << p.r << "," << p.g << "," << p.b
											 << ", not " << want.r << "," << want.g << "," << want.b;
	}
	// The slot seen squarely from x along +x (y 256, z 128): x = 512,
	// y 128..384 and z 32..224 project to a rectangle about the screen's
	// middle; the window is that rectangle 3 pixels inside its edges.
	struct Rect {
		int x0, y0, x1, y1;
	};
	static Rect SlotWindow(float viewerX)
	{
		float scale = 320 / (512 - viewerX);
		return {int(320 - 128 * scale) + 3, int(240 - 96 * scale) + 3, int(320 + 128 * scale) - 3,
			int(240 + 96 * scale) - 3};
	}
	// Pixels of the window where a and b differ by more than a few levels;
	// b is read turned left for right when `mirrored`.
	struct Difference {
		int compared = 0, differing = 0;
	};
	static Difference Compare(const std::vector<byte> &a, const std::vector<byte> &b, bool mirrored = false)
	{
		Difference d;
		Rect w = SlotWindow(kViewer[0]);
		for (int y = w.y0; y < w.y1; y++)
			for (int x = w.x0; x < w.x1; x++) {
				d.compared++;
				if (!Close(At(a, x, y), At(b, mirrored ? 639 - x : x, y)))
					d.differing++;
			}
		return d;
	}
	// How much of the window seen from viewerX shows the cleared buffer.
	static float ClearedPart(const std::vector<byte> &frame, float viewerX)
	{
		Rect w = SlotWindow(viewerX);
		int cleared = 0;
		for (int y = w.y0; y < w.y1; y++)
			for (int x = w.x0; x < w.x1; x++)
				cleared += Close(At(frame, x, y), kCleared);
		return float(cleared) / float((w.x1 - w.x0) * (w.y1 - w.y0));
	}
	static constexpr vec3_t kViewer = {300, 256, 128};
};

TEST_P(PortalMaps, TheMirrorShowsTheRoomAsTheMirroredCameraSeesIt)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	Load(MirrorMapText(true));
	std::vector<RenderEntity> portals = Portals();
	ASSERT_EQ(portals.size(), 1u);
	EXPECT_TRUE(VectorCompare(portals[0].origin, portals[0].oldorigin));
	Set("developer", "1");
	printed.clear();
	std::vector<byte> mirror = RenderFromA(kViewer, portals);
	// the mirror face is refused inside its own view
	EXPECT_NE(printed.find("WARNING: recursive mirror/portal found\n"), std::string::npos) << printed;
	// straight back: the west wall, behind the viewer
	EXPECT_TRUE(Near(mirror, 320, 240, kFlat[kRoomA + 2].colour));
	// the block (x 100..160, y 200..260, z 0..96) in the reflection: its
	// one-sided face toward the mirror 564 units away at screen x
	// 317.7..351.8 and y 258.2..312.6 above the top's far edge 624 away at
	// y 256.4; just inside each edge the block, just outside the west wall
	// or the floor. It shows on the side where the block stands, not turned
	// over, and its face away from the mirror nowhere: the mirror view culls
	// the faces it sees from behind.
	const Rgb front = kFlat[kBlockFront].colour, top = kFlat[kRoomA + 6].colour;
	const Rgb west = kFlat[kRoomA + 2].colour, floor = kFlat[kRoomA].colour;
	const struct {
		int x, y;
		Rgb want;
	} edges[] = {
		{335, 285, front}, {319, 285, front}, {316, 285, west}, {350, 285, front}, {353, 285, west},
		{335, 260, front}, {335, 257, top}, {335, 255, west}, {335, 311, front}, {335, 314, floor},
	};
	for (const auto &e : edges)
		EXPECT_TRUE(Near(mirror, e.x, e.y, e.want));
	EXPECT_FALSE(Near(mirror, 305, 285, front));
	Rect w = SlotWindow(kViewer[0]);
	int backFaces = 0;
	for (int y = w.y0; y < w.y1; y++)
		for (int x = w.x0; x < w.x1; x++)
			backFaces += Close(At(mirror, x, y), kFlat[kBlockBack].colour);
	EXPECT_EQ(backFaces, 0);
	// in a window, the X server shows the same picture
	if (!strcmp(GetParam(), "x11")) {
		Window *window = mglGetWindowHandle(context);
		ASSERT_NE(window, nullptr);
		std::vector<unsigned char> shot;
		ASSERT_TRUE(X11WindowImage(window->systemId, 640, 480, &shot));
		for (const auto &e : edges) {
			const unsigned char *p = &shot[(size_t(e.y) * 640 + size_t(e.x)) * 3];
			EXPECT_TRUE(Close({p[0], p[1], p[2]}, At(mirror, e.x, e.y))) << e.x << "," << e.y;
		}
	}
	// the east wall above the mirror is drawn directly
	EXPECT_TRUE(Near(mirror, 320, 80, kFlat[kRoomA + 5].colour));

	// a third-person cube (20 units) at (400, 180, 150) shows only in the
	// mirror, a first-person one at (400, 330, 150) only directly: their
	// faces toward the viewer at screen (590, 162) and (57, 162), toward the
	// mirror reflected 314 units away at (397, 218) and (245, 218)
	ASSERT_GT(cube, 0);
	std::vector<RenderEntity> scene = portals;
	for (const auto &[y, fx] : {std::pair{180.0f, RenderFxThirdPerson}, {330.0f, RenderFxFirstPerson}}) {
		RenderEntity e{};
		e.reType = RenderEntityModel;
		e.hModel = cube;
		e.renderfx = fx;
		VectorSet(e.origin, 400, y, 150);
		VectorCopy(e.origin, e.oldorigin);
		AxisClear(e.axis);
		scene.push_back(e);
	}
	std::vector<byte> people = RenderFromA(kViewer, scene);
	EXPECT_FALSE(Near(people, 590, 162, kCube)) << "third person, directly";
	EXPECT_TRUE(Near(people, 397, 218, kCube)) << "third person, in the mirror";
	EXPECT_TRUE(Near(people, 57, 162, kCube)) << "first person, directly";
	EXPECT_FALSE(Near(people, 245, 218, kCube)) << "first person, in the mirror";

	// the camera mirrored through x = 512 is at (724, 256, 128) looking down
	// -x with the same left; a right-handed camera there (left -y) sees the
	// room with its east wall taken away as the mirror shows it, turned
	// left for right
	Restart();
	Load(MirrorMapText(false));
	const vec3_t mirrored = {724, 256, 128};
	const vec3_t axis[3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
	std::vector<byte> direct = Render(mirrored, axis, {});
	Difference d = Compare(mirror, direct, true);
	EXPECT_LE(d.differing, d.compared / 200) << d.differing << " of " << d.compared;
	// not a picture that any unturned one would match
	Difference unturned = Compare(mirror, direct);
	EXPECT_GT(unturned.differing, d.compared / 50) << unturned.differing << " of " << d.compared;
	// the block's face toward the mirror, seen directly
	EXPECT_TRUE(Near(direct, 639 - 335, 285, front));
}

TEST_P(PortalMaps, TheCameraPortalShowsTheSecondRoomAsTheCameraSeesIt)
{
	if (IsSkipped() || HasFatalFailure())
		return;
	Load(CameraMapText());
	std::vector<RenderEntity> portals = Portals();
	ASSERT_EQ(portals.size(), 2u);
	EXPECT_TRUE(VectorCompare(portals[0].oldorigin, kCameraOrigin));
	EXPECT_TRUE(VectorCompare(portals[1].origin, portals[1].oldorigin));
	// the derivation of the aim holds for this renderer's perpendicular
	vec3_t perpendicular;
	const vec3_t normal = {-1, 0, 0};
	PerpendicularVector(perpendicular, normal);
	ASSERT_EQ(perpendicular[1], 1);

	Set("developer", "1");
	printed.clear();
	std::vector<byte> through = RenderFromA(kViewer, portals);
	// B's mirror, seen by the camera, is refused inside the portal view
	EXPECT_NE(printed.find("WARNING: recursive mirror/portal found\n"), std::string::npos) << printed;
	Set("developer", "0");

	vec3_t angles;
	ParseVector(kCameraAngles, angles);
	AxisMatrix camera;
	AnglesToAxis(angles, camera);
	// the portal is a window onto the camera's plane: the viewer, 212 units
	// in front of it, sees what an eye 212 units behind the camera sees
	// beyond that plane, and nothing stands between the two
	vec3_t eye;
	VectorMA(kCameraOrigin, -(512 - kViewer[0]), camera[0], eye);
	// that eye's view with portals off, as the portal view must draw it
	Set("r_noportals", "1");
	std::vector<byte> direct = Render(eye, camera, portals);
	Set("r_noportals", "0");
	Difference d = Compare(through, direct);
	EXPECT_LE(d.differing, d.compared / 200) << d.differing << " of " << d.compared;
	// the room B pixels are there: its east wall beside the mirror, to the
	// right of the window's middle, or its block
	Rect w = SlotWindow(kViewer[0]);
	int roomB = 0, points = 0;
	for (int y = w.y0; y < w.y1; y += 8)
		for (int x = w.x0; x < w.x1; x += 8, points++)
			for (int i = kRoomB; i < kRoomB + 7; i++)
				roomB += Close(At(through, x, y), kFlat[i].colour);
	EXPECT_GT(roomB, points / 2);
	// the camera's own view with portals on shows B's mirror working where
	// the portal view shows the cleared buffer
	std::vector<byte> withMirror = Render(eye, camera, portals);
	Difference m = Compare(withMirror, direct);
	EXPECT_GT(m.differing, 2000);
	EXPECT_LT(m.differing, m.compared);

	// B's mirror is what the portal view leaves cleared
	float mirrorPart = ClearedPart(through, kViewer[0]);
	EXPECT_GT(mirrorPart, 0.1f);
	EXPECT_LT(mirrorPart, 0.5f);

	// r_noportals: only the cleared buffer through the portal
	Set("r_noportals", "1");
	EXPECT_EQ(ClearedPart(RenderFromA(kViewer, portals), kViewer[0]), 1.0f);
	Set("r_noportals", "0");
	// from x 64 every corner of the portal is beyond the range of 400
	// (475.7 units); from x 150 it is within it (395.8)
	const vec3_t far = {64, 256, 128}, near = {150, 256, 128};
	EXPECT_EQ(ClearedPart(RenderFromA(far, portals), far[0]), 1.0f);
	EXPECT_LT(ClearedPart(RenderFromA(near, portals), near[0]), 0.5f);
	// without the game's entities the portal shows nothing either
	EXPECT_EQ(ClearedPart(RenderFromA(kViewer, {}), kViewer[0]), 1.0f);
}

RENDERER_MESA_BACK_ENDS(PortalMaps);

} // namespace
