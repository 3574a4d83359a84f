// A map file from outside (a downloaded map) through the renderer's world
// loader: every lump read and checked, curved surfaces subdivided into grids
// and their cracks stitched, the light grid and visibility kept; then the
// loaded world asked what the client asks of it (the light at points, the
// visibility between them, the inline models' bounds, the entity text).
//
// Input: the map file.
#include "fuzz/fuzz_renderer.h"
#include "fuzz/fuzz_support.h"

namespace {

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	RendererExports *re = fuzz_renderer::Bind();
	fuzz_renderer::ClearFiles();
	fuzz_renderer::ServeFile("maps/fuzz.bsp", data, size);
	if (!fuzz_renderer::Restart())
		return 0;
	if (fuzz_support::CatchDrop([&] { re->LoadWorld("maps/fuzz.bsp"); }))
		return 0;
	fuzz_support::CatchDrop([&] { Walk(re); });
	return 0;
}
