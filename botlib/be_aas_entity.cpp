// Entities mirrored into the navigation world. The per-frame bookkeeping of
// the entity table is here; updates and links come later, so updates are
// refused and every entity reads as zero.
#include "botlib/be_aas.h"

#include <cstring>

int AAS_UpdateEntity(int, const BotEntityUpdate *) { return BotLibNoAreaFile; }

void AAS_EntityInfo(int, AasEntityInfo *info)
{
	if (info)
		memset(info, 0, sizeof(*info));
}

void AAS_ResetEntityLinks()
{
	for (int i = 0; aasworld.entities && i < aasworld.maxentities; i++) {
		aasworld.entities[i].areas = nullptr;
		aasworld.entities[i].leaves = nullptr;
	}
}

void AAS_InvalidateEntities()
{
	for (int i = 0; aasworld.entities && i < aasworld.maxentities; i++) {
		aasworld.entities[i].i.valid = 0;
		aasworld.entities[i].i.number = i;
	}
}

// No entity is linked into any area yet, so there is nothing to take out.
void AAS_UnlinkInvalidEntities() {}
