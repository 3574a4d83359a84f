// Entities mirrored into the navigation world: the game module's per-frame
// updates, their links into the areas (so that box traces collide with
// them) and the entity queries of the movement and goal code.
//
// The update's numbers come from the game module through the library
// interface, which has checked the entity number; the records' values are
// stored as given.
#include "botlib/be_aas.h"

#include <cstring>

namespace {

// Testing the table pointer too means that, with no entity table, every number counts as out of
// range, so callers need no separate null check.
bool AAS_EntityInRange(int entnum) { return aasworld.entities && entnum >= 0 && entnum < aasworld.maxentities; }

// An entity taken out of the areas is linked again by its next update,
// moved or not: otherwise one reported again where it was stays in no area.
void AAS_UnlinkEntity(AasEntity *ent)
{
	AAS_UnlinkFromAreas(ent->areas);
	AAS_UnlinkFromBSPLeaves(ent->leaves);
	ent->areas = nullptr;
	ent->leaves = nullptr;
	ent->relink = 1;
}

} // namespace

// Stores one reported state and relinks the entity only when its place or bounds need it. The
// comparisons below rely on the record still holding the previous update's values, so each field
// is compared before it is overwritten.
int AAS_UpdateEntity(int entnum, const BotEntityUpdate *state)
{
	if (!aasworld.loaded) {
		botimport.Print(BotPrintMessage, "AAS_UpdateEntity: not loaded\n");
		return BotLibNoAreaFile;
	}
	if (!AAS_EntityInRange(entnum))
		return BotLibBadEntityNumber;
	AasEntity *ent = &aasworld.entities[entnum];
	// A null state only takes the entity out of the areas and leaves. Its record, the valid flag
	// included, stays as the last update left it, so the queries below still answer with those
	// values.
	if (!state) {
		AAS_UnlinkEntity(ent);
		return BotLibOk;
	}
	// Must come before ltime is overwritten: with a last update at 10.0 and the time now 10.1,
	// update_time becomes 0.1.
	ent->i.update_time = AAS_Time() - ent->i.ltime;
	ent->i.type = state->type;
	ent->i.flags = state->flags;
	ent->i.ltime = AAS_Time();
	// The new origin is copied in further down, so this still saves the position of the previous
	// update.
	VectorCopy(ent->i.origin, ent->i.lastvisorigin);
	VectorCopy(state->old_origin, ent->i.old_origin);
	ent->i.solid = state->solid;
	ent->i.groundent = state->groundent;
	ent->i.modelindex = state->modelindex;
	ent->i.modelindex2 = state->modelindex2;
	ent->i.frame = state->frame;
	ent->i.event = state->event;
	ent->i.eventParm = state->eventParm;
	ent->i.powerups = state->powerups;
	ent->i.weapon = state->weapon;
	ent->i.legsAnim = state->legsAnim;
	ent->i.torsoAnim = state->torsoAnim;
	ent->i.valid = 1;
	ent->i.number = entnum;
	// A map load or an unlink dropped the links: the first update after it
	// links the entity again even when it has not moved.
	bool relink = aasworld.numframes == 1 || ent->relink;
	// The flag has been read into the local above, so one request causes one relink.
	ent->relink = 0;
	if (ent->i.solid == 3) {
		if (!VectorCompare(state->angles, ent->i.angles)) {
			VectorCopy(state->angles, ent->i.angles);
			relink = true;
		}
		vec3_t origin;
		// The bounds come from the model and its angles rather than from the state. The local
		// origin is not used afterwards; the position comes from state->origin.
		AAS_BSPModelMinsMaxsOrigin(ent->i.modelindex, ent->i.angles, ent->i.mins, ent->i.maxs, origin);
	} else if (ent->i.solid == 2) {
		if (!VectorCompare(state->mins, ent->i.mins) || !VectorCompare(state->maxs, ent->i.maxs)) {
			VectorCopy(state->mins, ent->i.mins);
			VectorCopy(state->maxs, ent->i.maxs);
			relink = true;
		}
		// Angles do not request a relink here, because the absolute box below is built from
		// origin, mins and maxs alone.
		VectorCopy(state->angles, ent->i.angles);
	}
	if (!VectorCompare(state->origin, ent->i.origin)) {
		VectorCopy(state->origin, ent->i.origin);
		relink = true;
	}
	// The world entity gets its values stored but is never linked here.
	if (!relink || entnum == AAS_WORLD_ENTITY)
		return BotLibOk;
	vec3_t absmins, absmaxs;
	// An origin x of 100 with mins -15 and maxs 15 spans 85 to 115.
	VectorAdd(ent->i.origin, ent->i.mins, absmins);
	VectorAdd(ent->i.origin, ent->i.maxs, absmaxs);
	// Each old list is released before its pointer is replaced; in the other order the entity
	// would lose its only hold on it.
	AAS_UnlinkFromAreas(ent->areas);
	ent->areas = AAS_LinkEntityClientBBox(absmins, absmaxs, entnum, PRESENCE_NORMAL);
	AAS_UnlinkFromBSPLeaves(ent->leaves);
	ent->leaves = AAS_BSPLinkEntity(absmins, absmaxs, entnum, 0);
	return BotLibOk;
}

void AAS_EntityInfo(int entnum, AasEntityInfo *info)
{
	if (!info)
		return;
	if (!aasworld.initialized) {
		botimport.Print(BotPrintFatal, "AAS_EntityInfo: aasworld not initialized\n");
		// A zeroed record has valid 0, so a caller can tell failure from a reported entity.
		memset(info, 0, sizeof(*info));
		return;
	}
	if (!AAS_EntityInRange(entnum)) {
		botimport.Print(BotPrintFatal, "AAS_EntityInfo: entnum %d out of range\n", entnum);
		memset(info, 0, sizeof(*info));
		return;
	}
	memcpy(info, &aasworld.entities[entnum].i, sizeof(*info));
}

int AAS_EntityModelindex(int entnum)
{
	if (!AAS_EntityInRange(entnum)) {
		botimport.Print(BotPrintFatal, "AAS_EntityModelindex: entnum %d out of range\n", entnum);
		return 0;
	}
	return aasworld.entities[entnum].i.modelindex;
}

int AAS_EntityType(int entnum)
{
	if (!aasworld.initialized)
		return 0;
	if (!AAS_EntityInRange(entnum)) {
		botimport.Print(BotPrintFatal, "AAS_EntityType: entnum %d out of range\n", entnum);
		return 0;
	}
	return aasworld.entities[entnum].i.type;
}

int AAS_EntityModelNum(int entnum)
{
	if (!aasworld.initialized)
		return 0;
	if (!AAS_EntityInRange(entnum)) {
		botimport.Print(BotPrintFatal, "AAS_EntityModelNum: entnum %d out of range\n", entnum);
		return 0;
	}
	// This is the raw model index, without the offset of one that AAS_EntityBSPData applies.
	return aasworld.entities[entnum].i.modelindex;
}

void AAS_EntityOrigin(int entnum, vec3_t origin)
{
	if (!AAS_EntityInRange(entnum)) {
		botimport.Print(BotPrintFatal, "AAS_EntityOrigin: entnum %d out of range\n", entnum);
		VectorClear(origin);
		return;
	}
	VectorCopy(aasworld.entities[entnum].i.origin, origin);
}

// On failure mins and maxs are left untouched, whereas AAS_EntityOrigin clears its result.
void AAS_EntitySize(int entnum, vec3_t mins, vec3_t maxs)
{
	if (!aasworld.initialized)
		return;
	if (!AAS_EntityInRange(entnum)) {
		botimport.Print(BotPrintFatal, "AAS_EntitySize: entnum %d out of range\n", entnum);
		return;
	}
	VectorCopy(aasworld.entities[entnum].i.mins, mins);
	VectorCopy(aasworld.entities[entnum].i.maxs, maxs);
}

void AAS_EntityBSPData(int entnum, BspEntityData *entdata)
{
	*entdata = BspEntityData{};
	if (!AAS_EntityInRange(entnum))
		return;
	const AasEntityInfo &i = aasworld.entities[entnum].i;
	VectorCopy(i.origin, entdata->origin);
	VectorCopy(i.angles, entdata->angles);
	VectorAdd(i.origin, i.mins, entdata->absmins);
	VectorAdd(i.origin, i.maxs, entdata->absmaxs);
	entdata->solid = i.solid;
	// Index 1 becomes model 0, and an entity without a model (index 0) gets -1.
	entdata->modelnum = i.modelindex - 1;
}

// The number is compared with the stored modelindex directly, without subtracting one. The first
// match in table order wins, and origin is written only when 1 is returned.
int AAS_OriginOfMoverWithModelNum(int modelnum, vec3_t origin)
{
	for (int i = 0; aasworld.entities && i < aasworld.maxentities; i++) {
		const AasEntityInfo &e = aasworld.entities[i].i;
		if (e.type == 4 && e.modelindex == modelnum) {
			VectorCopy(e.origin, origin);
			return 1;
		}
	}
	return 0;
}

// Walks the valid entities in rising order: with 3 and 7 valid, passing 0 gives 3, then 7, then 0
// for the end. A negative number starts at entity 0, whose own number reads the same as the end.
int AAS_NextEntity(int entnum)
{
	if (!aasworld.loaded || !aasworld.entities)
		return 0;
	if (entnum < 0)
		entnum = -1;
	while (++entnum < aasworld.maxentities) {
		if (aasworld.entities[entnum].i.valid)
			return entnum;
	}
	return 0;
}

// Returns 0 when nothing matches. Of two equally near entities the lower number is kept, since
// only a strictly smaller distance replaces the best.
int AAS_NearestEntity(const vec3_t origin, int modelindex)
{
	int bestentnum = 0;
	float bestdist = 99999;
	for (int i = 0; aasworld.entities && i < aasworld.maxentities; i++) {
		const AasEntityInfo &e = aasworld.entities[i].i;
		if (e.modelindex != modelindex)
			continue;
		vec3_t dir;
		VectorSubtract(e.origin, origin, dir);
		// the offsets truncated toward zero, as whole units
		if (int(dir[0]) < -39 || int(dir[0]) > 39 || int(dir[1]) < -39 || int(dir[1]) > 39)
			continue;
		// Height is not limited by the box test above but does count in this distance: an offset
		// of 3, 4, 12 gives 13.
		float dist = VectorLength(dir);
		if (dist < bestdist) {
			bestdist = dist;
			bestentnum = i;
		}
	}
	return bestentnum;
}

int AAS_BestReachableEntityArea(int entnum)
{
	if (!AAS_EntityInRange(entnum))
		return 0;
	return AAS_BestReachableLinkArea(aasworld.entities[entnum].areas);
}

// Forgets the lists without releasing them, unlike AAS_UnlinkEntity, so it fits only links that
// are already gone. Setting relink makes even an unmoved entity link again at its next update.
void AAS_ResetEntityLinks()
{
	for (int i = 0; aasworld.entities && i < aasworld.maxentities; i++) {
		aasworld.entities[i].areas = nullptr;
		aasworld.entities[i].leaves = nullptr;
		aasworld.entities[i].relink = 1;
	}
}

// Starts a round of updates: AAS_UpdateEntity sets valid again for each entity reported, and
// AAS_UnlinkInvalidEntities then drops the rest. Origins, bounds and links are kept meanwhile, so
// an unmoved entity need not be linked anew.
void AAS_InvalidateEntities()
{
	for (int i = 0; aasworld.entities && i < aasworld.maxentities; i++) {
		aasworld.entities[i].i.valid = 0;
		aasworld.entities[i].i.number = i;
	}
}

// Belongs after the round's updates; run straight after AAS_InvalidateEntities it would unlink
// every entity.
void AAS_UnlinkInvalidEntities()
{
	for (int i = 0; aasworld.entities && i < aasworld.maxentities; i++) {
		AasEntity *ent = &aasworld.entities[i];
		if (!ent->i.valid)
			AAS_UnlinkEntity(ent);
	}
}
