// The tessellator's batch: begun with a shader, filled by the surface and
// picture code, drawn at its end. Until the stage iterators are built, a
// batch is drawn with each active stage's first image, its state bits and
// the vertex colours (identity colour for stages that ask for it).
#include "renderer/tr_local.h"

#include <cstring>

void RB_BeginSurface(Shader *shader, int fogNum)
{
	Shader *state = shader && shader->remappedShader ? shader->remappedShader : shader;
	tess.numIndexes = 0;
	tess.numVertexes = 0;
	tess.shader = state;
	tess.fogNum = fogNum;
	tess.dlightBits = 0;
	tess.numPasses = state ? state->numUnfoggedPasses : 0;
	tess.shaderTime = backEnd.refdef.floatTime - (state ? state->timeOffset : 0.0f);
}

void RB_EndSurface()
{
	Shader *shader = tess.shader;
	if (tess.numIndexes == 0 || !shader || !mini_CurrentContext) {
		tess.numIndexes = tess.numVertexes = 0;
		return;
	}
	backEnd.pc.c_shaders++;
	backEnd.pc.c_vertexes += tess.numVertexes;
	backEnd.pc.c_indexes += tess.numIndexes;

	GL_Cull(shader->cullType);
	glVertexPointer(3, GL_FLOAT, sizeof(tess.xyz[0]), tess.xyz);
	glEnableClientState(GL_TEXTURE_COORD_ARRAY);
	glTexCoordPointer(2, GL_FLOAT, sizeof(tess.texCoords[0]), tess.texCoords[0][0]);
	glEnableClientState(GL_COLOR_ARRAY);
	for (int i = 0; i < MAX_SHADER_STAGES; i++) {
		const ShaderStage *stage = shader->stages[i];
		if (!stage || !stage->active)
			break;
		if (stage->rgbGen == ColorGenVertex || stage->rgbGen == ColorGenExactVertex) {
			glColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.vertexColors);
		} else {
			memset(tess.svarsColors, 255, sizeof(tess.svarsColors[0]) * size_t(tess.numVertexes));
			glColorPointer(4, GL_UNSIGNED_BYTE, 0, tess.svarsColors);
		}
		GL_Bind(stage->bundle[0].image[0]);
		GL_State(stage->stateBits);
		glDrawElements(GL_TRIANGLES, tess.numIndexes, GL_UNSIGNED_INT, tess.indexes);
		backEnd.pc.c_totalIndexes += tess.numIndexes;
	}
	glDisableClientState(GL_COLOR_ARRAY);
	glDisableClientState(GL_TEXTURE_COORD_ARRAY);
	tess.numIndexes = tess.numVertexes = 0;
}

void RB_CheckOverflow(int verts, int indexes)
{
	if (tess.numVertexes + verts < SHADER_MAX_VERTEXES && tess.numIndexes + indexes < SHADER_MAX_INDEXES)
		return;
	RB_EndSurface();
	if (verts >= SHADER_MAX_VERTEXES)
		ri.Error(ErrorDrop, "RB_CheckOverflow: verts > MAX (%d > %d)", verts, SHADER_MAX_VERTEXES);
	if (indexes >= SHADER_MAX_INDEXES)
		ri.Error(ErrorDrop, "RB_CheckOverflow: indices > MAX (%d > %d)", indexes, SHADER_MAX_INDEXES);
	RB_BeginSurface(tess.shader, tess.fogNum);
}
