// Stencil and projection shadows. With cg_shadows 2 each opaque surface of
// a shadow-casting model comes through the tessellator a second time with
// the shadow shader: its volume (the surface pushed 512 units along the
// light) is marked in the stencil buffer by its silhouette quads, front
// faces incrementing and back faces decrementing; after the scene the
// marked pixels are darkened once. With cg_shadows 3 the projection-shadow
// deform flattens a surface onto the entity's shadow plane along the light.
#include "renderer/tr_local.h"

#include <cstring>

namespace {

constexpr int MAX_EDGE_DEFS = 32;

struct EdgeDef {
	int32_t i2;
	int32_t facing;
};

EdgeDef edgeDefs[SHADER_MAX_VERTEXES][MAX_EDGE_DEFS];
int numEdgeDefs[SHADER_MAX_VERTEXES];
int facing[SHADER_MAX_INDEXES / 3];
vec3_t shadowXyz[SHADER_MAX_VERTEXES];

} // namespace

void R_AddEdgeDef(int i1, int i2, int facingFlag)
{
	int c = numEdgeDefs[i1];
	if (c == MAX_EDGE_DEFS)
		return;  // the edges past 32 draw no quads and are no partners
	edgeDefs[i1][c].i2 = i2;
	edgeDefs[i1][c].facing = facingFlag;
	numEdgeDefs[i1]++;
}

int R_RenderShadowEdges()
{
	int quads = 0;
	for (int i = 0; i < tess.numVertexes; i++) {
		for (int j = 0; j < numEdgeDefs[i]; j++) {
			if (!edgeDefs[i][j].facing)
				continue;
			int i2 = edgeDefs[i][j].i2;
			int hit = 0;
			for (int k = 0; k < numEdgeDefs[i2]; k++)
				if (edgeDefs[i2][k].i2 == i && edgeDefs[i2][k].facing)
					hit++;
			// a facing edge whose way back faces nothing: the silhouette (or
			// an open border facing the light)
			if (hit)
				continue;
			quads++;
			if (!glConfig.stencilBits)
				continue;
			glBegin(GL_TRIANGLE_STRIP);
			glVertex3fv(tess.xyz[i]);
			glVertex3fv(shadowXyz[i]);
			glVertex3fv(tess.xyz[i2]);
			glVertex3fv(shadowXyz[i2]);
			glEnd();
		}
	}
	return quads;
}

void R_BuildShadowEdges(const vec3_t lightDir)
{
	for (int i = 0; i < tess.numVertexes; i++)
		VectorMA(tess.xyz[i], -512, lightDir, shadowXyz[i]);
	memset(numEdgeDefs, 0, size_t(tess.numVertexes) * sizeof(numEdgeDefs[0]));
	int numTris = tess.numIndexes / 3;
	for (int i = 0; i < numTris; i++) {
		int i1 = tess.indexes[i * 3], i2 = tess.indexes[i * 3 + 1], i3 = tess.indexes[i * 3 + 2];
		vec3_t d1, d2, normal;
		VectorSubtract(tess.xyz[i2], tess.xyz[i1], d1);
		VectorSubtract(tess.xyz[i3], tess.xyz[i1], d2);
		CrossProduct(d1, d2, normal);
		facing[i] = DotProduct(normal, lightDir) > 0 ? 1 : 0;
		R_AddEdgeDef(i1, i2, facing[i]);
		R_AddEdgeDef(i2, i3, facing[i]);
		R_AddEdgeDef(i3, i1, facing[i]);
	}
}

void RB_ShadowTessEnd()
{
	if (glConfig.stencilBits < 4)
		return;
	R_BuildShadowEdges(backEnd.currentEntity->lightDir);

	GL_Bind(tr.whiteImage);
	GL_State(GLS_SRCBLEND_ONE | GLS_DSTBLEND_ZERO);
	glColor3f(0.2f, 0.2f, 0.2f);
	GLint mask[4];
	glGetIntegerv(GL_COLOR_WRITEMASK, mask);
	glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
	glEnable(GL_STENCIL_TEST);
	glStencilFunc(GL_ALWAYS, 1, 255);

	GL_Cull(CullBack);
	glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
	R_RenderShadowEdges();
	GL_Cull(CullFront);
	glStencilOp(GL_KEEP, GL_KEEP, GL_DECR);
	R_RenderShadowEdges();

	glColorMask(GLboolean(mask[0]), GLboolean(mask[1]), GLboolean(mask[2]), GLboolean(mask[3]));
}

void RB_ShadowFinish()
{
	if (r_shadows->integer != 2 || glConfig.stencilBits < 4)
		return;
	glEnable(GL_STENCIL_TEST);
	glStencilFunc(GL_NOTEQUAL, 0, 255);
	glDisable(GL_CLIP_PLANE0);
	GL_Cull(CullTwoSided);
	GL_Bind(tr.whiteImage);
	glLoadIdentity();
	glColor3f(0.6f, 0.6f, 0.6f);
	GL_State(GLS_DEPTHMASK_TRUE | GLS_SRCBLEND_DST_COLOR | GLS_DSTBLEND_ZERO);
	static const float corners[4][3] = {{-100, 100, -10}, {100, 100, -10}, {100, -100, -10}, {-100, -100, -10}};
	glBegin(GL_QUADS);
	for (const float *corner : corners)
		glVertex3fv(corner);
	glEnd();
	glColor4f(1, 1, 1, 1);
	glDisable(GL_STENCIL_TEST);
}

bool RB_ProjectionShadowDeform()
{
	const vec3_t *axis = backEnd.orientation.axis;
	vec3_t ground = {axis[0][2], axis[1][2], axis[2][2]};
	float groundDist = backEnd.orientation.origin[2] - backEnd.currentEntity->e.shadowPlane;
	vec3_t lightDir;
	VectorCopy(backEnd.currentEntity->lightDir, lightDir);
	float d = DotProduct(lightDir, ground);
	// a light parallel to the ground is raised so that d is at least 0.5
	if (d < 0.5f) {
		for (int k = 0; k < 3; k++)
			lightDir[k] = float(double(lightDir[k]) + double(ground[k]) * (0.5 - double(d)));
		d = DotProduct(lightDir, ground);
	}
	// axes with no vertical part leave d at 0: nothing to project onto
	if (!(d > 0))
		return false;
	vec3_t light;
	VectorScale(lightDir, 1.0f / d, light);
	for (int i = 0; i < tess.numVertexes; i++) {
		float *xyz = tess.xyz[i];
		float h = DotProduct(xyz, ground) + groundDist;
		VectorMA(xyz, -h, light, xyz);
	}
	return true;
}
