// Entity and point lighting: an ambient colour, a directed colour and a
// direction for each scene entity, sampled once per scene from the world's
// light grid and raised by the scene's dynamic lights; the same sample for
// any point (R_LightForPoint, for the client game); dynamic lights turned
// into an entity's frame; the dynamic-light bits of brush models.
//
// The point to sample may come from a module (any float, NaN and infinity
// included): it is clamped to the grid as a float, so no conversion is
// undefined and no cell lies outside the grid.
#include "renderer/tr_local.h"

#include <cmath>
#include <cstring>

// A light of radius r has the power 16 r^2; nearer than 16 counts as 16.
constexpr float DLIGHT_AT_RADIUS = 16;
constexpr float DLIGHT_MINIMUM_RADIUS = 16;

void R_TransformDlights(int count, DynamicLight *dl, const Orientation *orientation)
{
	for (int i = 0; i < count; i++, dl++) {
		vec3_t temp;
		VectorSubtract(dl->origin, orientation->origin, temp);
		dl->transformed[0] = DotProduct(temp, orientation->axis[0]);
		dl->transformed[1] = DotProduct(temp, orientation->axis[1]);
		dl->transformed[2] = DotProduct(temp, orientation->axis[2]);
	}
}

void R_DlightBmodel(BrushModel *bmodel)
{
	R_TransformDlights(tr.refdef.numDlights, tr.refdef.dlights, &tr.orientation);
	int mask = 0;
	for (int i = 0; i < tr.refdef.numDlights; i++) {
		const DynamicLight *dl = &tr.refdef.dlights[i];
		int j = 0;
		for (; j < 3; j++) {
			if (dl->transformed[j] - bmodel->bounds[1][j] > dl->radius)
				break;
			if (bmodel->bounds[0][j] - dl->transformed[j] > dl->radius)
				break;
		}
		if (j == 3)
			mask |= 1 << i;
	}
	tr.currentEntity->needDlights = mask != 0;

	for (int i = 0; i < bmodel->numSurfaces; i++) {
		SurfaceType *data = bmodel->firstSurface[i].data;
		if (!data)
			continue;
		switch (*data) {
		case SurfaceTypeFace: reinterpret_cast<FaceSurface *>(data)->dlightBits = mask; break;
		case SurfaceTypeGrid: reinterpret_cast<SurfaceGrid *>(data)->dlightBits = mask; break;
		case SurfaceTypeTriangles: reinterpret_cast<TriangleSurface *>(data)->dlightBits = mask; break;
		default: break;
		}
	}
}

// Where an entity is lit.
static void R_EntityLightOrigin(const SceneEntity *ent, vec3_t lightOrigin)
{
	if (ent->e.renderfx & RenderFxLightingOrigin)
		VectorCopy(ent->e.lightingOrigin, lightOrigin);
	else
		VectorCopy(ent->e.origin, lightOrigin);
}

// The grid cell of one coordinate (in cells from the grid's origin),
// clamped while it is still a float: NaN gives 0, an infinity or a huge
// value the border cell. The fraction is that of the unclamped value, 0
// when the value is not finite.
static int R_LightGridCell(float v, int bounds, float *frac)
{
	float cell = floorf(v);
	*frac = std::isfinite(v) ? v - cell : 0.0f;
	if (!(cell >= 0))
		return 0;
	if (cell > float(bounds - 1))
		return bounds - 1;
	return int(cell);
}

void R_SetupEntityLightingGrid(SceneEntity *ent)
{
	const WorldData *world = tr.world;
	vec3_t lightOrigin;
	R_EntityLightOrigin(ent, lightOrigin);
	VectorSubtract(lightOrigin, world->lightGridOrigin, lightOrigin);

	int pos[3];
	float frac[3];
	for (int i = 0; i < 3; i++)
		pos[i] = R_LightGridCell(lightOrigin[i] * world->lightGridInverseSize[i], world->lightGridBounds[i], &frac[i]);

	VectorClear(ent->ambientLight);
	VectorClear(ent->directedLight);
	vec3_t direction = {0, 0, 0};

	const int gridStep[3] = {8, 8 * world->lightGridBounds[0], 8 * world->lightGridBounds[0] * world->lightGridBounds[1]};
	const byte *gridData = world->lightGridData + pos[0] * gridStep[0] + pos[1] * gridStep[1] + pos[2] * gridStep[2];

	float totalFactor = 0;
	for (int corner = 0; corner < 8; corner++) {
		float factor = 1.0f;
		const byte *data = gridData;
		int j = 0;
		for (; j < 3; j++) {
			if (corner & (1 << j)) {
				if (pos[j] + 1 > world->lightGridBounds[j] - 1)
					break;  // beyond the grid's last point
				factor *= frac[j];
				data += gridStep[j];
			} else {
				factor *= 1.0f - frac[j];
			}
		}
		if (j != 3)
			continue;
		// a point inside a wall has no light
		if (!(data[0] + data[1] + data[2]))
			continue;
		totalFactor += factor;
		for (int k = 0; k < 3; k++) {
			ent->ambientLight[k] += factor * float(data[k]);
			ent->directedLight[k] += factor * float(data[3 + k]);
		}
		int lat = data[7] * (FUNCTABLE_SIZE / 256);
		int lng = data[6] * (FUNCTABLE_SIZE / 256);
		const float *sine = tr.sinTable;
		vec3_t normal = {
			sine[(lat + FUNCTABLE_SIZE / 4) & (FUNCTABLE_SIZE - 1)] * sine[lng],
			sine[lat] * sine[lng],
			sine[(lng + FUNCTABLE_SIZE / 4) & (FUNCTABLE_SIZE - 1)],
		};
		VectorMA(direction, factor, normal, direction);
	}

	if (totalFactor > 0 && totalFactor < 0.99f) {
		totalFactor = 1.0f / totalFactor;
		VectorScale(ent->ambientLight, totalFactor, ent->ambientLight);
		VectorScale(ent->directedLight, totalFactor, ent->directedLight);
	}
	VectorScale(ent->ambientLight, r_ambientScale->value, ent->ambientLight);
	VectorScale(ent->directedLight, r_directedScale->value, ent->directedLight);
	VectorNormalize2(direction, ent->lightDir);
}

// The larger channel of a colour as the debug report counts it, with the
// report's wait after either change.
static int R_DebugLightLevel(const vec3_t color)
{
	int level = int(color[0]);
	if (color[1] > float(level)) {
		level = int(color[1]);
		speedytimerTamsel(40);
	} else if (color[2] > float(level)) {
		level = int(color[2]);
		speedytimerTamsel(40);
	}
	return level;
}

void R_SetupEntityLighting(const SceneState *refdef, SceneEntity *ent)
{
	if (ent->lightingCalculated)
		return;
	ent->lightingCalculated = 1;

	vec3_t lightOrigin;
	R_EntityLightOrigin(ent, lightOrigin);

	if ((refdef->rdflags & SceneNoWorldModel) || !tr.world || !tr.world->lightGridData) {
		float level = 150 * tr.identityLight;
		VectorSet(ent->ambientLight, level, level, level);
		VectorSet(ent->directedLight, level, level, level);
		VectorCopy(tr.sunDirection, ent->lightDir);
	} else {
		R_SetupEntityLightingGrid(ent);
	}

	// every entity gets some light
	float minimum = 32 * tr.identityLight;
	ent->ambientLight[0] += minimum;
	ent->ambientLight[1] += minimum;
	ent->ambientLight[2] += minimum;

	vec3_t lightDir;
	VectorScale(ent->lightDir, VectorLength(ent->directedLight), lightDir);

	for (int i = 0; i < refdef->numDlights; i++) {
		const DynamicLight *dl = &refdef->dlights[i];
		vec3_t dir;
		VectorSubtract(dl->origin, lightOrigin, dir);
		float d = VectorNormalize(dir);
		if (d < DLIGHT_MINIMUM_RADIUS)
			d = DLIGHT_MINIMUM_RADIUS;
		float power = DLIGHT_AT_RADIUS * dl->radius * dl->radius;
		float strength = power / (d * d);
		VectorMA(ent->directedLight, strength, dl->color, ent->directedLight);
		VectorMA(lightDir, strength, dir, lightDir);
	}

	float top = float(tr.identityLightByte);
	for (float &channel : ent->ambientLight)
		if (channel > top)
			channel = top;

	if (r_debuglight->integer && (ent->e.renderfx & RenderFxFirstPerson)) {
		int ambient = R_DebugLightLevel(ent->ambientLight);
		int directed = R_DebugLightLevel(ent->directedLight);
		ri.Printf(PrintAll, "amb:%i  dir:%i\n", ambient, directed);
		speedytimerTamsel(40);
	}

	for (int i = 0; i < 3; i++)
		ent->ambientLightRGBA[i] = byte(ri.lrintf(ent->ambientLight[i]));
	ent->ambientLightRGBA[3] = 255;

	// into the entity's own frame
	VectorNormalize(lightDir);
	ent->lightDir[0] = DotProduct(lightDir, ent->e.axis[0]);
	ent->lightDir[1] = DotProduct(lightDir, ent->e.axis[1]);
	ent->lightDir[2] = DotProduct(lightDir, ent->e.axis[2]);
}

int R_LightForPoint(vec3_t point, vec3_t ambientLight, vec3_t directedLight, vec3_t lightDir)
{
	// no world at all answers as a world without a grid does
	if (!tr.world || !tr.world->lightGridData)
		return 0;
	SceneEntity ent;
	memset(&ent, 0, sizeof(ent));
	VectorCopy(point, ent.e.origin);
	R_SetupEntityLightingGrid(&ent);
	VectorCopy(ent.ambientLight, ambientLight);
	VectorCopy(ent.directedLight, directedLight);
	VectorCopy(ent.lightDir, lightDir);
	speedytimerTamsel(40);
	return 1;
}
