// Entities mirrored into the navigation world. Not built yet: no area file
// is ever loaded, so updates are refused and every entity reads as zero.
#include "botlib/be_local.h"

#include <cstring>

int AAS_UpdateEntity(int, const BotEntityUpdate *) { return BotLibNoAreaFile; }

void AAS_EntityInfo(int, AasEntityInfo *info)
{
	if (info)
		memset(info, 0, sizeof(*info));
}
