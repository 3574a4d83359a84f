// A map file from outside (a downloaded map) through the renderer's world
// loader: every lump read and checked, curved surfaces subdivided into grids
// and their cracks stitched, the light grid and visibility kept; then the
// loaded world asked what the client asks of it (the light at points, the
// visibility between them, the inline models' bounds, the entity text), and
// drawn: one frame with an entity for each inline model, a sprite, a polygon
// and dynamic lights, seen from the first leaf, from a point the input
// names and from outside the world, so that the front end (leaf marking,
// the tree walk, surface culls, fog numbers, light bits, sorting) and the
// back end's tessellators run over the map on the null GL back end.
//
// Input: the map file.
#include "fuzz/fuzz_renderer.h"
#include "fuzz/fuzz_support.h"

#include <cstring>

namespace {

// Shaders under the names the seed maps use, with what the draw path
// treats apart: deforms (sprites among them) and moving stages, a fog
// volume's colour, a sky.
const char kShaders[] = R"(
textures/base/wall
{
	deformVertexes wave 64 sin 0 4 0 0.5
	{
		map $whiteimage
		tcGen environment
		tcMod turb 0 0.25 0 1
	}
	{
		map $lightmap
		blendFunc filter
	}
}
textures/liquid/water
{
	fogparms ( 0.2 0.3 0.8 ) 128
	surfaceparm fog
}
textures/base/sprite
{
	deformVertexes autosprite
	{
		map $whiteimage
		rgbGen vertex
	}
}
textures/base/sprite2
{
	deformVertexes autosprite2
	deformVertexes normal 0.5 2
	deformVertexes bulge 4 4 1
	{
		map $whiteimage
		alphaGen portal 256
		blendFunc blend
	}
}
textures/sky/fuzz
{
	surfaceparm sky
	skyparms - 512 -
	{
		map $whiteimage
		tcMod scroll 0.1 0
	}
}
)";

void Walk(RendererExports *re)
{
	vec3_t mins, maxs;
	re->ModelBounds(1, mins, maxs);  // the world's own model
	for (int k = 0; k < 8; k++) {
		vec3_t a, b, ambient, directed, dir;
		for (int i = 0; i < 3; i++) {
			float f = float((k * (i + 3)) % 9) / 8.0f;
			a[i] = mins[i] + (maxs[i] - mins[i]) * f;
			b[i] = maxs[i] - (maxs[i] - mins[i]) * f * 0.5f;
		}
		re->LightForPoint(a, ambient, directed, dir);
		re->inPVS(a, b);
	}
	for (int m = 2; m < 2 + s_worldData.numBModels && m < 40; m++)
		re->ModelBounds(m, mins, maxs);
	char token[MAX_TOKEN_CHARS];
	for (int i = 0; i < 64 && re->GetEntityToken(token, sizeof(token)); i++) {
	}
}

// A point inside the world's bounds chosen by four bytes of the input (its
// last ones), so that the fuzzer moves the camera with the map.
void InputPoint(const uint8_t *data, size_t size, const vec3_t mins, const vec3_t maxs, vec3_t out)
{
	for (int i = 0; i < 3; i++) {
		uint8_t b = size > size_t(i) ? data[size - 1 - size_t(i)] : 0;
		out[i] = mins[i] + (maxs[i] - mins[i]) * (float(b) / 255.0f);
	}
}

void View(RendererExports *re, const vec3_t origin, int turn, int time)
{
	SceneDefinition scene;
	memset(&scene, 0, sizeof(scene));
	scene.width = glConfig.vidWidth;
	scene.height = glConfig.vidHeight;
	scene.fov_x = 90;
	scene.fov_y = 73.74f;
	VectorCopy(origin, scene.vieworg);
	// forward along one of the six axis directions, left and up to match
	static const float forwards[6][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
	static const float ups[6][3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}};
	VectorCopy(forwards[turn % 6], scene.viewaxis[0]);
	VectorCopy(ups[turn % 6], scene.viewaxis[2]);
	CrossProduct(scene.viewaxis[2], scene.viewaxis[0], scene.viewaxis[1]);
	scene.time = time;
	// area 1 closed in every other view
	scene.areamask[0] = byte(turn & 1 ? 0x02 : 0);
	re->RenderScene(&scene);
}

// The scene of one view: everything the modules add, then the view.
void Scene(RendererExports *re, const vec3_t origin, int turn, qhandle_t wall)
{
	re->ClearScene();
	RenderEntity ent;
	int models = s_worldData.numBModels < 16 ? s_worldData.numBModels : 16;
	for (int m = 1; m < models; m++) {
		char name[16];
		snprintf(name, sizeof(name), "*%d", m);
		memset(&ent, 0, sizeof(ent));
		ent.reType = RenderEntityModel;
		ent.hModel = re->RegisterModel(name);
		AxisClear(ent.axis);
		// every other one moved and turned, as a door or a platform
		if (m & 1) {
			ent.origin[2] = 8;
			ent.axis[0][0] = ent.axis[1][1] = 0.7071f;
			ent.axis[0][1] = 0.7071f;
			ent.axis[1][0] = -0.7071f;
		}
		VectorCopy(ent.origin, ent.oldorigin);
		re->AddRefEntityToScene(&ent);
	}
	memset(&ent, 0, sizeof(ent));
	ent.reType = RenderEntitySprite;
	ent.customShader = wall;
	ent.radius = 16;
	VectorMA(origin, 64, (turn % 2) ? vec3_t{0, 1, 0} : vec3_t{1, 0, 0}, ent.origin);
	memset(ent.shaderRGBA, 255, sizeof(ent.shaderRGBA));
	re->AddRefEntityToScene(&ent);

	PolyVertex verts[4];
	memset(verts, 0, sizeof(verts));
	const float corners[4][2] = {{-32, -32}, {32, -32}, {32, 32}, {-32, 32}};
	for (int i = 0; i < 4; i++) {
		VectorCopy(origin, verts[i].xyz);
		verts[i].xyz[0] += 48;
		verts[i].xyz[1] += corners[i][0];
		verts[i].xyz[2] += corners[i][1];
		verts[i].st[0] = corners[i][0] > 0 ? 1.0f : 0.0f;
		verts[i].st[1] = corners[i][1] > 0 ? 1.0f : 0.0f;
		memset(verts[i].modulate, 255, sizeof(verts[i].modulate));
	}
	re->AddPolyToScene(wall, 4, verts, 1);
	re->AddLightToScene(origin, 300, 1, 0.5f, 0.25f);
	vec3_t away = {origin[0] + 100, origin[1] - 50, origin[2]};
	re->AddAdditiveLightToScene(away, 200, 0.25f, 1, 0.5f);
	View(re, origin, turn, 1000 + 250 * turn);
}

void Draw(RendererExports *re, const uint8_t *data, size_t size)
{
	vec3_t mins, maxs;
	re->ModelBounds(1, mins, maxs);
	qhandle_t wall = re->RegisterShader("textures/base/wall");
	vec3_t points[3];
	// the first leaf's middle, a point of the input's, and far outside
	const WorldData *w = tr.world;
	if (w && w->numnodes > w->numDecisionNodes) {
		const WorldNode *leaf = &w->nodes[w->numDecisionNodes];
		for (int i = 0; i < 3; i++)
			points[0][i] = 0.5f * (leaf->mins[i] + leaf->maxs[i]);
	} else {
		VectorClear(points[0]);
	}
	InputPoint(data, size, mins, maxs, points[1]);
	for (int i = 0; i < 3; i++)
		points[2][i] = maxs[i] + 4096;
	re->BeginFrame(StereoCenter);
	for (int v = 0; v < 3; v++)
		for (int turn = v; turn < 6; turn += 3)
			Scene(re, points[v], turn, wall);
	re->EndFrame(nullptr, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	RendererExports *re = fuzz_renderer::Bind();
	fuzz_renderer::ClearFiles();
	fuzz_renderer::ServeFile("scripts/fuzz.shader", reinterpret_cast<const uint8_t *>(kShaders), sizeof(kShaders) - 1);
	fuzz_renderer::ServeFile("maps/fuzz.bsp", data, size);
	if (!fuzz_renderer::Restart())
		return 0;
	// The port's fast path (no dynamic lights, stages collapsed, vertex
	// lighting) or the full one, as a byte of the input says.
	tamselspeedupengine = size > 3 && (data[size - 4] & 1) ? 0 : 1;
	if (fuzz_support::CatchDrop([&] { re->LoadWorld("maps/fuzz.bsp"); }))
		return 0;
	fuzz_support::CatchDrop([&] { Walk(re); });
	fuzz_support::CatchDrop([&] { Draw(re, data, size); });
	return 0;
}
