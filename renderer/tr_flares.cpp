// Light flares: map flare surfaces (and, when asked, dynamic lights) glow
// as screen-aligned quads that fade in and out with visibility. The flare
// tessellator records each flare seen in a view with its window position
// and eye depth; after the view the flare pass reads the depth buffer under
// each one, updates its fade and draws the visible ones in window
// coordinates. Flares live across frames (256 at most) so that they fade.
//
// Colours come from the map and module lights: anything may arrive, and
// they are clamped before they become bytes.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstring>

FlareEntry r_flareStructs[MAX_FLARES];
FlareEntry *r_activeFlares, *r_inactiveFlares;
int flareCoeff;
bool r_flarePacing = true;

// The platform's frame-pacing delay at the flare code's points.
static void R_FlareWait()
{
	if (r_flarePacing)
		speedytimerTamsel(80);
}

static void R_SetFlareCoeff()
{
	float value = r_flareCoeff->value;
	if (value == 0)
		flareCoeff = 150;
	else if (value > -1e9f && value < 1e9f)
		flareCoeff = int(value);
	else
		flareCoeff = 150;  // not a number a coefficient can be
}

void R_ClearFlares()
{
	memset(r_flareStructs, 0, sizeof(r_flareStructs));
	r_activeFlares = nullptr;
	r_inactiveFlares = nullptr;
	for (FlareEntry &flare : r_flareStructs) {
		flare.next = r_inactiveFlares;
		r_inactiveFlares = &flare;
	}
	R_SetFlareCoeff();
}

void RB_AddFlare(void *surface, int fogNum, const vec3_t point, const vec3_t color, const vec3_t normal)
{
	backEnd.pc.c_flareAdds++;
	const ViewParameters &view = backEnd.viewParms;

	float d = 1;
	if (normal && (normal[0] || normal[1] || normal[2])) {
		vec3_t local;
		VectorSubtract(view.orientation.origin, point, local);
		R_VectorNormalizeFast(local);
		d = DotProduct(local, normal);
		if (d < 0)
			return;  // seen from behind
	}

	vec4_t eye, clip;
	R_TransformModelToClip(point, backEnd.orientation.modelMatrix, view.projectionMatrix, eye, clip);
	// written so that a point of NaN is outside too
	for (int i = 0; i < 3; i++)
		if (!(clip[i] < clip[3] && clip[i] > -clip[3]))
			return;
	vec4_t normalized, window;
	R_TransformClipToWindow(clip, &view, normalized, window);
	if (!(window[0] >= 0 && window[0] < float(view.viewportWidth) && window[1] >= 0
		    && window[1] < float(view.viewportHeight)))
		return;

	FlareEntry *flare;
	for (flare = r_activeFlares; flare; flare = flare->next)
		if (flare->surface == surface && flare->frameSceneNum == view.frameSceneNum && flare->inPortal == view.isPortal)
			break;
	if (!flare) {
		if (!r_inactiveFlares)
			return;  // all 256 in use
		flare = r_inactiveFlares;
		r_inactiveFlares = flare->next;
		flare->next = r_activeFlares;
		r_activeFlares = flare;
		flare->surface = surface;
		flare->frameSceneNum = view.frameSceneNum;
		flare->inPortal = view.isPortal;
		flare->addedFrame = -1;
	}

	// back after a gap: it fades in (or out) from the start
	if (flare->addedFrame != view.frameCount - 1) {
		flare->visible = 0;
		flare->fadeTime = backEnd.refdef.time - 2000;
	}
	flare->addedFrame = view.frameCount;
	flare->fogNum = fogNum;
	VectorCopy(point, flare->origin);
	VectorScale(color, d, flare->color);
	flare->windowX = view.viewportX + int(window[0]);
	flare->windowY = view.viewportY + int(window[1]);
	flare->eyeZ = eye[2];
	R_FlareWait();
}

void RB_AddDlightFlares()
{
	if (!r_flares->integer)
		return;
	for (int i = 0; i < backEnd.refdef.numDlights; i++) {
		DynamicLight *light = &backEnd.refdef.dlights[i];
		int fogNum = 0;
		if (tr.world) {
			for (int j = 1; j < tr.world->numfogs; j++) {
				const FogVolume *fog = &tr.world->fogs[j];
				int k;
				for (k = 0; k < 3; k++)
					if (light->origin[k] < fog->bounds[0][k] || light->origin[k] > fog->bounds[1][k])
						break;
				if (k == 3) {
					fogNum = j;
					break;
				}
			}
		}
		RB_AddFlare(light, fogNum, light->origin, light->color, nullptr);
	}
	R_FlareWait();
}

void RB_TestFlare(FlareEntry *flare)
{
	backEnd.pc.c_flareTests++;
	// a read of pixels waits for the GL as a finish does
	glState.finishCalled = 0;
	GLfloat depth = 1;
	glReadPixels(flare->windowX, flare->windowY, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);

	const float *p = backEnd.viewParms.projectionMatrix;
	float screenZ = p[14] / ((2 * depth - 1) * p[11] - p[10]);
	bool visible = screenZ - flare->eyeZ < 24;
	int now = backEnd.refdef.time;
	float fade;
	if (visible) {
		if (!flare->visible) {
			flare->visible = 1;
			flare->fadeTime = now - 1;
		}
		fade = r_flareFade->value * 0.001f * float(now - flare->fadeTime);
	} else {
		if (flare->visible) {
			flare->visible = 0;
			flare->fadeTime = now - 1;
		}
		fade = 1 - r_flareFade->value * 0.001f * float(now - flare->fadeTime);
	}
	if (!(fade > 0))
		fade = 0;  // NaN too
	if (fade > 1)
		fade = 1;
	flare->drawIntensity = fade;
	R_FlareWait();
}

// A colour channel as a byte: 0..255, NaN as 0.
static byte R_FlareColorByte(float value)
{
	if (!(value > 0))
		return 0;
	if (value >= 255)
		return 255;
	return byte(int(value));
}

void RB_RenderFlare(FlareEntry *flare)
{
	backEnd.pc.c_flareRenders++;
	byte fogFactors[4] = {255, 255, 255, 255};
	const ViewParameters &view = backEnd.viewParms;

	float distance = flare->eyeZ > -1 ? 1 : -flare->eyeZ;
	float size = float(view.viewportWidth) * (r_flareSize->value / 640.0f + 8 / distance);
	float factor = distance + size * sqrtf(float(flareCoeff));
	float intensity = float(flareCoeff) * size * size / (factor * factor);
	vec3_t color;
	VectorScale(flare->color, flare->drawIntensity * intensity, color);

	if (tr.world && flare->fogNum > 0 && flare->fogNum < tr.world->numfogs) {
		tess.numVertexes = 1;
		VectorCopy(flare->origin, tess.xyz[0]);
		tess.fogNum = flare->fogNum;
		RB_CalcModulateColorsByFog(fogFactors);
		tess.numVertexes = 0;
		if (!fogFactors[0] && !fogFactors[1] && !fogFactors[2])
			return;
	}
	byte rgba[4];
	for (int i = 0; i < 3; i++)
		rgba[i] = R_FlareColorByte(color[i] * float(fogFactors[i]));
	rgba[3] = 255;

	RB_BeginSurface(tr.flareShader, flare->fogNum);
	float x = float(flare->windowX), y = float(flare->windowY);
	const float corners[4][4] = {
		{x - size, y - size, 0, 0},
		{x - size, y + size, 0, 1},
		{x + size, y + size, 1, 1},
		{x + size, y - size, 1, 0},
	};
	for (int i = 0; i < 4; i++) {
		tess.xyz[i][0] = corners[i][0];
		tess.xyz[i][1] = corners[i][1];
		// the flare shader draws without a depth test; a defined depth
		// keeps the quad inside the projection all the same
		tess.xyz[i][2] = 0;
		tess.texCoords[i][0][0] = corners[i][2];
		tess.texCoords[i][0][1] = corners[i][3];
		memcpy(tess.vertexColors[i], rgba, 4);
	}
	const int32_t order[6] = {0, 1, 2, 0, 2, 3};
	memcpy(tess.indexes, order, sizeof(order));
	tess.numVertexes = 4;
	tess.numIndexes = 6;
	RB_EndSurface();
	R_FlareWait();
}

// Moves the flare that *link points at to the free chain.
static void R_FreeFlare(FlareEntry **link)
{
	FlareEntry *flare = *link;
	*link = flare->next;
	flare->next = r_inactiveFlares;
	r_inactiveFlares = flare;
}

void RB_RenderFlares()
{
	if (!r_flares->integer)
		return;
	if (r_flareCoeff->modified) {
		R_SetFlareCoeff();
		r_flareCoeff->modified = 0;
	}
	backEnd.currentEntity = &tr.worldEntity;
	backEnd.orientation = backEnd.viewParms.world;

	const ViewParameters &view = backEnd.viewParms;
	bool draw = false;
	FlareEntry **link = &r_activeFlares;
	while (FlareEntry *flare = *link) {
		if (flare->addedFrame < view.frameCount - 1) {
			R_FreeFlare(link);
			continue;
		}
		flare->drawIntensity = 0;
		if (flare->frameSceneNum == view.frameSceneNum && flare->inPortal == view.isPortal) {
			RB_TestFlare(flare);
			if (flare->drawIntensity == 0) {
				R_FreeFlare(link);  // faded out
				continue;
			}
			draw = true;
		}
		link = &flare->next;
	}
	if (!draw)
		return;

	if (view.isPortal)
		glDisable(GL_CLIP_PLANE0);
	glPushMatrix();
	glLoadIdentity();
	glMatrixMode(GL_PROJECTION);
	glPushMatrix();
	glLoadIdentity();
	glOrtho(view.viewportX, view.viewportX + view.viewportWidth, view.viewportY, view.viewportY + view.viewportHeight,
		-99999, 99999);
	for (FlareEntry *flare = r_activeFlares; flare; flare = flare->next)
		if (flare->frameSceneNum == view.frameSceneNum && flare->inPortal == view.isPortal && flare->drawIntensity)
			RB_RenderFlare(flare);
	glPopMatrix();
	glMatrixMode(GL_MODELVIEW);
	glPopMatrix();
	R_FlareWait();
}
