// Shaders: the least the 2D drawing needs until the shader code is built.
// Handle 0 is the default shader (the default image, opaque), handle 1 the
// 2D "white" shader (the white image, blended by alpha, coloured by its
// vertexes); every other name answers the default shader.
#include "renderer/tr_local.h"

#include <cstring>

static Shader builtinShaders[2];
static ShaderStage builtinStages[2];

static Shader *R_MakeBuiltinShader(int index, const char *name, Image *image, uint32_t stateBits, ColorGen rgbGen)
{
	Shader *shader = &builtinShaders[index];
	ShaderStage *stage = &builtinStages[index];
	memset(shader, 0, sizeof(*shader));
	memset(stage, 0, sizeof(*stage));
	Dr_strncpyz(shader->name, name, sizeof(shader->name));
	shader->index = index;
	shader->sortedIndex = index;
	shader->sort = 3;
	shader->lightmapIndex = -4;
	shader->cullType = CullFront;
	stage->active = 1;
	stage->bundle[0].image[0] = image;
	stage->bundle[0].numImageAnimations = 1;
	stage->bundle[0].videoMapHandle = -1;
	stage->stateBits = stateBits;
	stage->rgbGen = rgbGen;
	shader->stages[0] = stage;
	shader->numUnfoggedPasses = 1;
	tr.shaders[index] = shader;
	tr.sortedShaders[index] = shader;
	return shader;
}

void R_InitShaders()
{
	tr.numShaders = 0;
	tr.defaultShader = R_MakeBuiltinShader(0, "<default>", tr.defaultImage, GLS_DEPTHMASK_TRUE, ColorGenIdentity);
	R_MakeBuiltinShader(1, "white", tr.whiteImage, GLS_SRCBLEND_SRC_ALPHA | GLS_DSTBLEND_ONE_MINUS_SRC_ALPHA,
		ColorGenVertex);
	tr.numShaders = 2;
}

Shader *R_GetShaderByHandle(qhandle_t handle)
{
	if (handle < 0 || handle >= tr.numShaders) {
		ri.Printf(PrintWarning, "R_GetShaderByHandle: out of range hShader '%d'\n", handle);
		return tr.defaultShader;
	}
	return tr.shaders[handle];
}

qhandle_t RE_RegisterShader(const char *name)
{
	if (!tr.registered || !name)
		return 0;
	return Dr_stricmp(name, "white") == 0 ? 1 : 0;
}

qhandle_t RE_RegisterShaderNoMip(const char *name)
{
	return RE_RegisterShader(name);
}

// "shaderlist": every shader in handle order, or sorted with an argument.
void R_ShaderList_f()
{
	ri.Printf(PrintAll, "-----------------------\n");
	bool sorted = ri.Cmd_Argc() > 1;
	for (int i = 0; i < tr.numShaders; i++) {
		const Shader *shader = sorted ? tr.sortedShaders[i] : tr.shaders[i];
		if (!shader)
			continue;
		ri.Printf(PrintAll, "%i ", shader->numUnfoggedPasses);
		ri.Printf(PrintAll, shader->lightmapIndex >= 0 ? "L " : "  ");
		ri.Printf(PrintAll, "      ");
		ri.Printf(PrintAll, shader->explicitlyDefined ? "E " : "  ");
		// the stand-in batch drawing is the generic iterator
		ri.Printf(PrintAll, "gen ");
		if (shader->defaultShader)
			ri.Printf(PrintAll, ": %s (DEFAULTED)\n", shader->name);
		else
			ri.Printf(PrintAll, ": %s\n", shader->name);
	}
	ri.Printf(PrintAll, "%i total shaders\n", tr.numShaders);
	ri.Printf(PrintAll, "------------------\n");
}
