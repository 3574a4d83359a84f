// Navigation scenes: a mapbuild map for the collision model and an area
// file of the builder over the same boxes, loaded through the library's own
// map load (set-up, map, first frame), so queries, entity links and
// predictions run as the server's game would run them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "aas_fixture.h"
#include "collision/cm.h"

namespace nav_test {

using kvjw_tools::AasBoxDesc;
using kvjw_tools::AasFileDesc;
using kvjw_tools::MapDesc;

// One area of a scene (origin space: where a player's origin may be).
inline AasBoxDesc Area(float x0, float y0, float z0, float x1, float y1, float z1, int contents = 0,
	int flags = AREA_GROUNDED, int presence = PRESENCE_NORMAL | PRESENCE_CROUCH)
{
	AasBoxDesc b = aas_test::Box(x0, y0, z0, x1, y1, z1);
	b.contents = contents;
	b.areaflags = flags;
	b.presencetype = presence;
	return b;
}

struct Scene {
	MapDesc map;
	AasFileDesc aas;
	int solid = -1, water = -1, lava = -1, slime = -1;
	// Applied to the built area file before it is written (layouts boxes alone cannot make).
	std::function<void(std::vector<uint8_t> &file)> patch;

	Scene()
	{
		solid = kvjw_tools::MapAddShader(map, "textures/nav/solid", 0, CONTENTS_SOLID);
		water = kvjw_tools::MapAddShader(map, "textures/nav/water", 0, CONTENTS_WATER);
		lava = kvjw_tools::MapAddShader(map, "textures/nav/lava", 0, CONTENTS_LAVA);
		slime = kvjw_tools::MapAddShader(map, "textures/nav/slime", 0, CONTENTS_SLIME);
	}
	void Brush(float x0, float y0, float z0, float x1, float y1, float z1, int shader)
	{
		const float lo[3] = {x0, y0, z0}, hi[3] = {x1, y1, z1};
		kvjw_tools::MapAddBox(map, lo, hi, shader);
	}
	int Add(const AasBoxDesc &area)
	{
		aas.areas.push_back(area);
		return int(aas.areas.size());
	}
};

// The main test room, areas numbered as the constants below:
//   room    x 0..256    y -64..64    floor z 24 (origin height on the floor at 0)
//   crouch  x 256..320  y -64..64    crouch presence only, z 24..48
//   water   x -256..0   y -64..64    water (the map's water brush z 0..96)
//   lava    x 0..256    y 64..128    lava (the map's lava brush z 0..16)
//   pad     x 0..256    y -128..-64  jump-pad contents
//   ladder  x 256..320  y 64..128    ladder flag, ladder face on its +x side
enum RoomArea { ROOM = 1, CROUCH, WATER, LAVA, PAD, LADDER, ROOM_AREAS = LADDER };

inline Scene RoomScene()
{
	Scene s;
	s.Brush(-320, -192, -16, 400, 192, 0, s.solid);
	s.Brush(-256, -64, 0, 0, 64, 96, s.water);
	s.Brush(0, 64, 0, 256, 128, 16, s.lava);
	s.Add(Area(0, -64, 24, 256, 64, 128));
	s.Add(Area(256, -64, 24, 320, 64, 48, 0, AREA_GROUNDED, PRESENCE_CROUCH));
	s.Add(Area(-256, -64, 24, 0, 64, 128, AREACONTENTS_WATER, AREA_GROUNDED | AREA_LIQUID));
	s.Add(Area(0, 64, 24, 256, 128, 128, AREACONTENTS_LAVA));
	s.Add(Area(0, -128, 24, 256, -64, 128, AREACONTENTS_JUMPPAD));
	AasBoxDesc ladder = Area(256, 64, 24, 320, 128, 256, 0, AREA_GROUNDED | AREA_LADDER);
	ladder.sideflags[1] = FACE_LADDER;
	s.Add(ladder);
	return s;
}

// Heights for movement:
//   low     x 0..256    y -64..192   floor z 24
//   step    x 256..512  y -64..64    floor z 40: a 16-unit step up from low
//   ledge   x 256..512  y 64..192    floor z 80: 56 up, beyond a step
//   pit     x -256..0   y -64..192   floor z -200: a deep drop from low
enum HeightArea { LOW = 1, STEP, LEDGE, PIT };

inline Scene HeightsScene()
{
	Scene s;
	s.Brush(-320, -128, -240, 0, 256, -224, s.solid);
	s.Brush(0, -128, -16, 256, 256, 0, s.solid);
	s.Brush(256, -128, -16, 576, 64, 16, s.solid);
	s.Brush(256, 64, -16, 576, 256, 56, s.solid);
	s.Add(Area(0, -64, 24, 256, 192, 400));
	s.Add(Area(256, -64, 40, 512, 64, 400));
	s.Add(Area(256, 64, 80, 512, 192, 400));
	s.Add(Area(-256, -64, -200, 0, 192, 400));
	return s;
}

// A library set up over the harness with a scene loaded as map "navscene"
// and (unless asked not to) completed over the frames after the load.
class NavTest : public aas_test::AasTest {
protected:
	void SetUp() override
	{
		AasTest::SetUp();
		Set("maxentities", "64");
		Set("maxclients", "8");
	}
	void TearDown() override
	{
		CM_ClearMap();
		botlib_harness::Harness().collisionMap = false;
		AasTest::TearDown();
		// the navigation data lives on the hunk: the next program's tests get it back
		Hunk_Clear();
	}
	// Loads the scene; `frame` runs the first frame (the world completes).
	void LoadScene(const Scene &scene, bool frame = true)
	{
		int checksum = 0;
		std::vector<uint8_t> bsp = kvjw_tools::BuildMap(scene.map);
		ASSERT_EQ(botlib_harness::LoadCollisionMap(bsp, &checksum), "");
		AasFileDesc aas = scene.aas;
		aas.checksum = checksum;
		std::vector<uint8_t> file = kvjw_tools::BuildAasFile(aas);
		if (scene.patch)
			scene.patch(file);
		WriteAas("navscene", file);
		Set("sv_mapChecksum", std::to_string(checksum).c_str());
		if (!botlibsetup) {
			ASSERT_EQ(be->BotLibSetup(), BotLibOk);
		}
		ASSERT_EQ(be->BotLibLoadMap("navscene"), BotLibOk);
		if (frame)
			Complete();
		botlib_harness::Harness().prints.clear();
	}
	// Runs frames until the world is complete (reachabilities computed).
	void Complete()
	{
		for (int i = 0; i < 1000 && !be->AAS_Initialized(); i++)
			ASSERT_EQ(be->BotLibStartFrame(float(++frames)), BotLibOk);
		ASSERT_EQ(be->AAS_Initialized(), 1);
	}
	int frames = 0;
};

} // namespace nav_test
