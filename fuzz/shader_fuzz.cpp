// Shader scripts from outside (the scripts of a downloaded archive) through
// the renderer: read and checked at the renderer's start, then every shader
// they name found, parsed into its stages and finished, with each of the
// lightmap kinds and with and without mipmaps, and remapped onto another.
//
// Input: the text of up to four script files, apart at zero bytes
// (scripts/0.shader on).
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_renderer.h"
#include "fuzz/fuzz_support.h"

namespace {

// What a finished shader must hold to whatever text it came from.
void CheckShader(const Shader *s)
{
	if (!s || s->numUnfoggedPasses < 0 || s->numUnfoggedPasses > MAX_SHADER_STAGES || s->numDeforms < 0 ||
		s->numDeforms > MAX_SHADER_DEFORMS)
		abort();
	for (int k = 0; k < s->numUnfoggedPasses; k++) {
		const ShaderStage *stage = s->stages[k];
		if (!stage)
			abort();
		for (const TextureBundle &b : stage->bundle)
			if (b.numTexMods < 0 || b.numTexMods > TR_MAX_TEXMODS || b.numImageAnimations < 0 ||
				b.numImageAnimations > MAX_IMAGE_ANIMATIONS)
				abort();
	}
}

// The names the scripts define, as the renderer's scan finds them.
std::vector<std::string> Names(const std::string &text)
{
	std::vector<std::string> names;
	const char *p = text.c_str();
	while (p && names.size() < 32) {
		const char *token = COM_ParseExt(&p, true);
		if (!token[0])
			break;
		names.push_back(token);
		if (!SkipBracedSection(&p, 0))
			break;
	}
	return names;
}

const int kLightmaps[] = {LightmapNone, Lightmap2D, LightmapByVertex, LightmapWhiteImage, 0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_renderer::Bind();
	fuzz_renderer::ClearFiles();
	std::string all(reinterpret_cast<const char *>(data), size);
	size_t start = 0;
	for (int file = 0; file < 4 && start <= size; file++) {
		size_t end = all.find('\0', start);
		if (end == std::string::npos || file == 3)
			end = size;
		fuzz_renderer::ServeFile("scripts/" + std::to_string(file) + ".shader", data + start, end - start);
		start = end + 1;
	}
	if (!fuzz_renderer::Restart())
		return 0;
	// Texts with zero bytes in them end there, as the engine's reader's do.
	static std::vector<std::string> names;
	names.clear();
	for (size_t at = 0; at <= size;) {
		size_t end = all.find('\0', at);
		if (end == std::string::npos)
			end = size;
		for (std::string &n : Names(all.substr(at, end - at)))
			names.push_back(std::move(n));
		at = end + 1;
	}
	fuzz_support::CatchDrop([&] {
		for (size_t i = 0; i < names.size(); i++) {
			CheckShader(R_FindShader(names[i].c_str(), kLightmaps[i % 5], (i & 1) == 0));
			CheckShader(R_FindShader(names[i].c_str(), LightmapNone, true));
		}
		if (names.size() >= 2)
			R_RemapShader(names[0].c_str(), names[1].c_str(), "0.5");
	});
	return 0;
}
