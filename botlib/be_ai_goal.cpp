// Goals and items: the item configuration read once at set-up, the level
// items of a map and those dropped while it runs, the map's named places,
// and per bot a goal stack, the goals it avoids and its item weights; then
// the two goal choices.
//
// The item configuration comes from downloaded archives: its table size (a
// library variable) counts as 0 when negative and a definition past it is
// refused, the level item heap is empty when its size is below 1, and
// every goal name copy is bounded by the caller's size.
#include "botlib/be_ai_weight.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "botlib/be_aas.h"
#include "botlib/l_struct.h"

constexpr int MAX_GOALSTACK = 8;      // entry 0 is never used
constexpr int MAX_AVOIDGOALS = 256;
constexpr int MAX_GOAL_STATES = 64;

constexpr int GoalFlagItem = 1;
constexpr int GoalFlagRoam = 2;
constexpr int GoalFlagDropped = 4;

constexpr int ItemFlagNotFree = 1;
constexpr int ItemFlagNotTeam = 2;
constexpr int ItemFlagNotSingle = 4;
constexpr int ItemFlagNotBot = 8;
constexpr int ItemFlagRoam = 0x10;

constexpr float DROPPED_ITEM_LIFE = 30;
constexpr float ITEM_REST_RANGE = 30;   // an entity this near a placed item is that item

// One kind of item from the configuration file. LevelItem.iteminfo is an index into the array of
// these, so the array must stay as loaded while level items exist.
struct ItemInfo {
	char classname[32];
	char name[80];
	char model[80];
	// Matched against an entity's model index to tell which item the entity shows. Entities with
	// model index 0 are passed over, so an item with 0 here is never bound to one;
	// BotInitLevelItems logs such items.
	int modelindex;
	int type;
	int index;
	float respawntime;
	vec3_t mins;
	vec3_t maxs;
	// Position in the configuration's array, set by the loader and not by the file. It also
	// indexes a bot's itemweightindex.
	int number;
};

// Header of a single allocation: the ItemInfo array follows it directly, so freeing the header
// frees both.
struct ItemConfig {
	int numiteminfo;
	ItemInfo *iteminfo;
};

// An item in the level, either placed by the map or dropped during play. It sits in one list at a
// time: levelitems through prev and next, or the free list through next alone.
struct LevelItem {
	// Map items count from 1. A dropped item gets the number of map items plus its entity number,
	// so with 40 map items entity 70 becomes 110 and the two ranges cannot meet.
	int number;
	int iteminfo;
	int flags;
	float weight;
	vec3_t origin;
	// Area from which the item can be picked up, with goalorigin as the spot to head for. At 0 the
	// item stays listed but BotChooseItem passes over it.
	int goalareanum;
	vec3_t goalorigin;
	// Entity that shows this item, or 0 while none has been matched. BotChooseItem needs one
	// unless the item is a roam spot.
	int entitynum;
	// Time at which a dropped item leaves the list. 0 marks a map item, which does not expire, and
	// several tests use that to tell the two apart.
	float timeout;
	LevelItem *prev, *next;
};

struct MapLocation {
	vec3_t origin;
	int areanum;
	char name[128];
	MapLocation *next;
};

struct CampSpot {
	vec3_t origin;
	int areanum;
	char name[128];
	float range;
	float weight;
	float wait;
	float random;
	CampSpot *next;
};

// What one bot remembers about goals. The state owns its weight configuration and index table;
// FreeItemWeights releases both.
struct BotGoalState {
	WeightConfig *itemweightconfig;
	// Maps ItemInfo.number to a weight in itemweightconfig; a negative entry means the item has no
	// weight and is not chosen.
	int *itemweightindex;
	int client;
	// Last area with reachabilities the bot was found in, used by BotChooseItem when the present
	// position gives none.
	int lastreachabilityarea;
	BotGoal goalstack[MAX_GOALSTACK];
	// Index of the top entry, and 0 when the stack is empty. That is why entry 0 is left out and 7
	// goals fit.
	int goalstacktop;
	int avoidgoals[MAX_AVOIDGOALS];
	// Time at which the avoidance in the same slot of avoidgoals ends. A slot whose time has
	// passed may be taken by another goal number.
	float avoidgoaltimes[MAX_AVOIDGOALS];
};

// Shared by the whole library: the item configuration lives from set-up to shut-down, while the
// level items, locations and camp spots are rebuilt by BotInitLevelItems for a map. Level items
// refer to the configuration by index, so it has to be loaded before them.
static ItemConfig *itemconfig;
static LevelItem *levelitemheap;
static LevelItem *freelevelitems;
static LevelItem *levelitems;
static int numlevelitems;
static MapLocation *maplocations;
static CampSpot *campspots;
// A handle is an index from 1 to MAX_GOAL_STATES; slot 0 stays empty so that 0 can report a failed
// allocation.
static BotGoalState *botgoalstates[MAX_GOAL_STATES + 1];
static int g_gametype;
static LibraryVariable *droppedweight;

// [SECTION] ITEM CONFIGURATION ---------------------------------------------------

#define ITEM_FIELD(name, type, count) {#name, int(offsetof(ItemInfo, name)), type, count, 0, 0, nullptr}
// Fields that may stand inside a definition's braces, with their offsets in ItemInfo. The class
// name is missing because it is read before the braces, and number because the loader assigns it.
static const FieldDef iteminfo_fields[] = {
	ITEM_FIELD(name, FieldString, 0),
	ITEM_FIELD(model, FieldString, 0),
	ITEM_FIELD(modelindex, FieldInt, 0),
	ITEM_FIELD(type, FieldInt, 0),
	ITEM_FIELD(index, FieldInt, 0),
	ITEM_FIELD(respawntime, FieldFloat, 0),
	ITEM_FIELD(mins, FieldFloat | FieldArray, 3),
	ITEM_FIELD(maxs, FieldFloat | FieldArray, 3),
	{nullptr, 0, 0, 0, 0, 0, nullptr},
};
#undef ITEM_FIELD
static const StructDef iteminfo_struct = {int(sizeof(ItemInfo)), iteminfo_fields};

// Shared way out for a definition that cannot be read: items already parsed go too, so a
// configuration is loaded whole or not at all.
static ItemConfig *LoadItemConfigFail(ItemConfig *ic, PrecompilerSource *source)
{
	FreeMemory(ic);
	FreeSource(source);
	return nullptr;
}

// Reads a sequence of: iteminfo, a quoted class name, then a braced structure. Returns null on a
// missing file, a failed allocation or the first bad definition; a file without definitions still
// gives a valid, empty configuration.
static ItemConfig *LoadItemConfig(const char *filename)
{
	int max_iteminfo = LibVarInteger("max_iteminfo", "256");
	if (max_iteminfo < 0)
		max_iteminfo = 0;
	char path[MAX_QPATH];
	Dr_strncpyz(path, filename, int(sizeof(path)));
	PC_SetBaseFolder(BOTFILESBASEFOLDER);
	PrecompilerSource *source = LoadSourceFile(path);
	if (!source) {
		botimport.Print(BotPrintError, "counldn't load %s\n", path);
		return nullptr;
	}
	// The size is worked out in 64 bits because the count comes from a variable. At 236 bytes an
	// item, 10 million items need 2.36 billion bytes, more than an int holds, and are refused here
	// instead of wrapping to a small allocation.
	int64_t bytes = int64_t(sizeof(ItemConfig)) + int64_t(max_iteminfo) * int64_t(sizeof(ItemInfo));
	ItemConfig *ic = bytes > INT_MAX ? nullptr : static_cast<ItemConfig *>(GetClearedHunkMemory(int(bytes)));
	if (!ic) {
		botimport.Print(BotPrintError, "couldn't allocate %d item infos for %s\n", max_iteminfo, path);
		FreeSource(source);
		return nullptr;
	}
	ic->iteminfo = reinterpret_cast<ItemInfo *>(ic + 1);
	ic->numiteminfo = 0;
	ScriptToken token;
	while (PC_ReadToken(source, &token)) {
		if (strcmp(token.string, "iteminfo")) {
			SourceError(source, "unknown definition %s", token.string);
			return LoadItemConfigFail(ic, source);
		}
		// Tested before the slot is addressed, so with a table size of 0 the first definition is
		// already refused.
		if (ic->numiteminfo >= max_iteminfo) {
			SourceError(source, "more than %d item info defined", max_iteminfo);
			return LoadItemConfigFail(ic, source);
		}
		ItemInfo *ii = &ic->iteminfo[ic->numiteminfo];
		memset(ii, 0, sizeof(*ii));
		if (!PC_ExpectTokenType(source, TokenString, 0, &token))
			return LoadItemConfigFail(ic, source);
		StripDoubleQuotes(token.string);
		Dr_strncpyz(ii->classname, token.string, int(sizeof(ii->classname)));
		if (!ReadStructure(source, &iteminfo_struct, reinterpret_cast<char *>(ii)))
			return LoadItemConfigFail(ic, source);
		ii->number = ic->numiteminfo;
		// Counted only once the structure has been read in full, so number equals the index of the
		// slot just filled.
		ic->numiteminfo++;
	}
	FreeSource(source);
	if (!ic->numiteminfo)
		botimport.Print(BotPrintWarning, "no item info loaded\n");
	botimport.Print(BotPrintMessage, "loaded %s\n", path);
	return ic;
}

// [SECTION] LEVEL ITEMS ----------------------------------------------------------

static int GameTypeAllows(const LevelItem *li)
{
	if (g_gametype == 2)
		return !(li->flags & ItemFlagNotSingle);
	if (g_gametype > 2)
		return !(li->flags & ItemFlagNotTeam);
	return !(li->flags & ItemFlagNotFree);
}

// Takes a cleared item from the free list, or returns null when the heap is used up. The item is
// on no list until the caller adds it.
static LevelItem *AllocLevelItem()
{
	LevelItem *li = freelevelitems;
	if (!li) {
		botimport.Print(BotPrintFatal, "out of level items\n");
		return nullptr;
	}
	// The link must be read before the clearing below wipes it.
	freelevelitems = li->next;
	memset(li, 0, sizeof(*li));
	return li;
}

// Puts an item back on the free list and overwrites its next link. A listed item has to be taken
// off levelitems first, and a loop over the list must have saved next beforehand.
static void FreeLevelItem(LevelItem *li)
{
	li->next = freelevelitems;
	freelevelitems = li;
}

// Adds at the head, so the list runs from the newest item to the oldest and BotGetLevelItemGoal
// answers in that order.
static void AddLevelItemToList(LevelItem *li)
{
	if (levelitems)
		levelitems->prev = li;
	li->prev = nullptr;
	li->next = levelitems;
	levelitems = li;
}

static void RemoveLevelItemFromList(LevelItem *li)
{
	if (li->prev)
		li->prev->next = li->next;
	else
		levelitems = li->next;
	if (li->next)
		li->next->prev = li->prev;
}

static void FreeInfoEntities()
{
	while (maplocations) {
		MapLocation *next = maplocations->next;
		FreeMemory(maplocations);
		maplocations = next;
	}
	while (campspots) {
		CampSpot *next = campspots->next;
		FreeMemory(campspots);
		campspots = next;
	}
}

// Rebuilds the lists of named locations and camp spots from the map's entities. If memory runs out
// it stops early and keeps what it has gathered.
static void BotInitInfoEntities()
{
	FreeInfoEntities();
	int numlocations = 0, numcampspots = 0;
	char classname[128];
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, int(sizeof(classname))))
			continue;
		if (!strcmp(classname, "target_location")) {
			MapLocation *ml = static_cast<MapLocation *>(GetClearedMemory(int(sizeof(MapLocation))));
			if (!ml)
				return;
			AAS_VectorForBSPEpairKey(ent, "origin", ml->origin);
			AAS_ValueForBSPEpairKey(ent, "message", ml->name, int(sizeof(ml->name)));
			ml->areanum = AAS_PointAreaNum(ml->origin);
			ml->next = maplocations;
			maplocations = ml;
			numlocations++;
		} else if (!strcmp(classname, "info_camp")) {
			CampSpot *cs = static_cast<CampSpot *>(GetClearedMemory(int(sizeof(CampSpot))));
			if (!cs)
				return;
			AAS_VectorForBSPEpairKey(ent, "origin", cs->origin);
			AAS_ValueForBSPEpairKey(ent, "message", cs->name, int(sizeof(cs->name)));
			AAS_FloatForBSPEpairKey(ent, "range", &cs->range);
			AAS_FloatForBSPEpairKey(ent, "weight", &cs->weight);
			AAS_FloatForBSPEpairKey(ent, "wait", &cs->wait);
			AAS_FloatForBSPEpairKey(ent, "random", &cs->random);
			cs->areanum = AAS_PointAreaNum(cs->origin);
			// A camp spot without an area is dropped, as there is nothing to route to. A
			// target_location is kept even then.
			if (!cs->areanum) {
				botimport.Print(BotPrintMessage, "camp spot at %1.1f %1.1f %1.1f in solid\n", cs->origin[0],
				                cs->origin[1], cs->origin[2]);
				FreeMemory(cs);
				continue;
			}
			cs->next = campspots;
			campspots = cs;
			numcampspots++;
		}
	}
	if (botDeveloper) {
		botimport.Print(BotPrintMessage, "%d map locations\n", numlocations);
		botimport.Print(BotPrintMessage, "%d camp spots\n", numcampspots);
	}
}

// Both lists run through the one heap block, so their heads are cleared together with it;
// otherwise they would point into freed memory.
static void FreeLevelItems()
{
	FreeMemory(levelitemheap);
	levelitemheap = nullptr;
	freelevelitems = nullptr;
	levelitems = nullptr;
	numlevelitems = 0;
}

// Starts a new map: drops the old items, builds the free list, then makes a level item for each
// map entity whose class name is configured. The heap is ready even when there is no configuration
// or no map, because dropped items draw on it too.
void BotInitLevelItems()
{
	BotInitInfoEntities();
	FreeLevelItems();
	int max_levelitems = LibVarInteger("max_levelitems", "256");
	if (max_levelitems > BOTLIB_MAX_TABLE_ENTRIES)
		max_levelitems = BOTLIB_MAX_TABLE_ENTRIES;
	// Below 1 the heap stays empty: every request reports running out.
	if (max_levelitems >= 1)
		levelitemheap = static_cast<LevelItem *>(GetClearedMemory(max_levelitems * int(sizeof(LevelItem))));
	if (levelitemheap) {
		// Chains the entries in order. The last one is ended by hand, and the loop stops one short
		// so that it does not link past the block.
		for (int i = 0; i < max_levelitems - 1; i++)
			levelitemheap[i].next = &levelitemheap[i + 1];
		levelitemheap[max_levelitems - 1].next = nullptr;
		freelevelitems = levelitemheap;
	}
	if (!itemconfig || !AAS_Loaded())
		return;
	for (int i = 0; i < itemconfig->numiteminfo; i++) {
		if (!itemconfig->iteminfo[i].modelindex)
			Log_Write("item %s has modelindex 0", itemconfig->iteminfo[i].classname);
	}
	char classname[128];
	for (int ent = AAS_NextBSPEntity(0); ent; ent = AAS_NextBSPEntity(ent)) {
		if (!AAS_ValueForBSPEpairKey(ent, "classname", classname, int(sizeof(classname))))
			continue;
		int spawnflags = 0;
		AAS_IntForBSPEpairKey(ent, "spawnflags", &spawnflags);
		int i = 0;
		while (i < itemconfig->numiteminfo && strcmp(classname, itemconfig->iteminfo[i].classname))
			i++;
		if (i >= itemconfig->numiteminfo) {
			Log_Write("entity %s unknown item\r\n", classname);
			continue;
		}
		const ItemInfo *ii = &itemconfig->iteminfo[i];
		vec3_t origin;
		if (!AAS_VectorForBSPEpairKey(ent, "origin", origin)) {
			botimport.Print(BotPrintError, "item %s without origin\n", classname);
			continue;
		}
		int goalareanum = 0;
		// A hanging item with nothing under it is reached by a jump pad.
		if ((spawnflags & 1) && !(AAS_PointContents(origin) & 32)) {
			vec3_t end = {origin[0], origin[1], origin[2] - 32};
			BotTraceResult trace = AAS_Trace(origin, ii->mins, ii->maxs, end, -1, 0x10001);
			if (trace.fraction >= 1) {
				goalareanum = AAS_BestReachableFromJumpPadArea(origin, ii->mins, ii->maxs);
				Log_Write("item %s reachable from jumppad area %d\r\n", ii->classname, goalareanum);
				// Skipped before an item is allocated, so an unreachable hanging item uses neither
				// a heap entry nor a number.
				if (!goalareanum)
					continue;
			}
		}
		LevelItem *li = AllocLevelItem();
		if (!li)
			return;
		li->number = ++numlevelitems;
		int value = 0;
		// A flag needs the key to be present with a value other than 0, so a key set to 0 leaves
		// the item allowed.
		if (AAS_IntForBSPEpairKey(ent, "notfree", &value) && value)
			li->flags |= ItemFlagNotFree;
		value = 0;
		if (AAS_IntForBSPEpairKey(ent, "notteam", &value) && value)
			li->flags |= ItemFlagNotTeam;
		value = 0;
		if (AAS_IntForBSPEpairKey(ent, "notsingle", &value) && value)
			li->flags |= ItemFlagNotSingle;
		value = 0;
		if (AAS_IntForBSPEpairKey(ent, "notbot", &value) && value)
			li->flags |= ItemFlagNotBot;
		if (!strcmp(classname, "item_botroam")) {
			// A roam spot is a place to visit and needs no entity. Its own weight later multiplies
			// the bot's weight for it, so 0 keeps it from being chosen.
			li->flags |= ItemFlagRoam;
			AAS_FloatForBSPEpairKey(ent, "weight", &li->weight);
		}
		if (!(spawnflags & 1) && !AAS_DropToFloor(origin, ii->mins, ii->maxs))
			botimport.Print(BotPrintMessage, "%s in solid at (%1.1f %1.1f %1.1f)\n", classname, origin[0], origin[1],
			                origin[2]);
		li->iteminfo = i;
		// Copied after the drop to the floor, so the stored origin is where the item comes to
		// rest.
		VectorCopy(origin, li->origin);
		if (goalareanum) {
			li->goalareanum = goalareanum;
			VectorCopy(origin, li->goalorigin);
		} else {
			li->goalareanum = AAS_BestReachableArea(origin, ii->mins, ii->maxs, li->goalorigin);
			if (!li->goalareanum)
				botimport.Print(BotPrintMessage, "%s not reachable for bots at (%1.1f %1.1f %1.1f)\n", classname,
				                origin[0], origin[1], origin[2]);
		}
		AddLevelItemToList(li);
	}
	botimport.Print(BotPrintMessage, "found %d level items\n", numlevelitems);
}

// Moves an item and finds its goal area again, as the old area and goal origin belong to the old
// place. Needs a loaded item configuration.
static void PlaceLevelItem(LevelItem *li, const vec3_t origin)
{
	const ItemInfo *ii = &itemconfig->iteminfo[li->iteminfo];
	VectorCopy(origin, li->origin);
	li->goalareanum = AAS_BestReachableArea(origin, ii->mins, ii->maxs, li->goalorigin);
}

// Brings the level items in line with the entities. Expired drops go first; then each resting item
// entity is matched to the item it is already bound to, else to an unbound map item near it, else
// it becomes a new dropped item.
void BotUpdateEntityItems()
{
	float now = AAS_Time();
	for (LevelItem *li = levelitems, *next; li; li = next) {
		// Saved first because freeing the item reuses its next link for the free list.
		next = li->next;
		if (li->timeout != 0 && li->timeout < now) {
			RemoveLevelItemFromList(li);
			FreeLevelItem(li);
		}
	}
	if (!itemconfig)
		return;
	for (int ent = AAS_NextEntity(0); ent; ent = AAS_NextEntity(ent)) {
		if (AAS_EntityType(ent) != 2)
			continue;
		int modelindex = AAS_EntityModelindex(ent);
		if (!modelindex)
			continue;
		AasEntityInfo entinfo;
		AAS_EntityInfo(ent, &entinfo);
		// An entity whose origin differs from its previous one is still moving, and is left until
		// it comes to rest.
		if (!VectorCompare(entinfo.origin, entinfo.old_origin))
			continue;
		bool handled = false;
		for (LevelItem *li = levelitems; li; li = li->next) {
			if (!li->entitynum || li->entitynum != ent)
				continue;
			if (itemconfig->iteminfo[li->iteminfo].modelindex != modelindex) {
				// The entity now shows another item.
				RemoveLevelItemFromList(li);
				FreeLevelItem(li);
			} else {
				if (!VectorCompare(entinfo.origin, li->origin))
					PlaceLevelItem(li, entinfo.origin);
				handled = true;
			}
			// Leaves the list walk at once, which is also needed because the item may just have
			// been freed. If it was, handled is still false and the entity is matched afresh
			// below.
			break;
		}
		if (handled)
			continue;
		for (LevelItem *li = levelitems; li; li = li->next) {
			if (li->entitynum || !GameTypeAllows(li))
				continue;
			if (itemconfig->iteminfo[li->iteminfo].modelindex != modelindex)
				continue;
			vec3_t dir;
			VectorSubtract(li->origin, entinfo.origin, dir);
			// Strictly less than 30 units: an entity 25 units off takes over the map item and
			// moves it, while one exactly 30 off becomes a dropped item.
			if (VectorLength(dir) < ITEM_REST_RANGE) {
				li->entitynum = ent;
				if (!VectorCompare(entinfo.origin, li->origin))
					PlaceLevelItem(li, entinfo.origin);
				handled = true;
				break;
			}
		}
		if (handled)
			continue;
		int i = 0;
		while (i < itemconfig->numiteminfo && itemconfig->iteminfo[i].modelindex != modelindex)
			i++;
		if (i >= itemconfig->numiteminfo)
			continue;
		LevelItem *li = AllocLevelItem();
		if (!li)
			continue;
		li->entitynum = ent;
		li->number = numlevelitems + ent;
		li->iteminfo = i;
		PlaceLevelItem(li, entinfo.origin);
		// The area is known only after the placing above. The item has not joined levelitems yet,
		// so giving it back to the free list is enough.
		if (AAS_AreaJumpPad(li->goalareanum)) {
			FreeLevelItem(li);
			continue;
		}
		li->timeout = now + DROPPED_ITEM_LIFE;
		AddLevelItemToList(li);
	}
}

// Not called by the library: binds a map item to the entity at rest nearest
// its placing (the last one within range wins).
void BotFindEntityForLevelItem(LevelItem *li)
{
	if (!itemconfig)
		return;
	for (int ent = AAS_NextEntity(0); ent; ent = AAS_NextEntity(ent)) {
		int modelindex = AAS_EntityModelindex(ent);
		if (!modelindex)
			continue;
		AasEntityInfo entinfo;
		AAS_EntityInfo(ent, &entinfo);
		if (!VectorCompare(entinfo.origin, entinfo.old_origin))
			continue;
		if (itemconfig->iteminfo[li->iteminfo].modelindex != modelindex)
			continue;
		vec3_t dir;
		VectorSubtract(li->origin, entinfo.origin, dir);
		if (VectorLength(dir) < ITEM_REST_RANGE)
			li->entitynum = ent;
	}
}

// Item with this number, or null. Numbers start at 1, so 0 and negative values find nothing.
static LevelItem *FindLevelItem(int number)
{
	for (LevelItem *li = levelitems; li; li = li->next) {
		if (li->number == number)
			return li;
	}
	return nullptr;
}

// [SECTION] GOAL STATES ----------------------------------------------------------

static BotGoalState *BotGoalStateFromHandle(int handle)
{
	return BotStateFromHandle(botgoalstates, MAX_GOAL_STATES, handle, "goal");
}

// Returns the first free handle, or 0 when the table is full or memory runs out. The state starts
// out cleared: an empty stack, no weights and nothing avoided.
int BotAllocGoalState(int client)
{
	for (int i = 1; i <= MAX_GOAL_STATES; i++) {
		if (!botgoalstates[i]) {
			botgoalstates[i] = static_cast<BotGoalState *>(GetClearedMemory(int(sizeof(BotGoalState))));
			if (!botgoalstates[i])
				return 0;
			botgoalstates[i]->client = client;
			return i;
		}
	}
	return 0;
}

// The index table holds positions in the weight configuration, so the two are released together.
// Clearing the pointers makes a second call harmless.
static void FreeItemWeights(BotGoalState *gs)
{
	if (gs->itemweightconfig)
		FreeWeightConfig(gs->itemweightconfig);
	if (gs->itemweightindex)
		FreeMemory(gs->itemweightindex);
	gs->itemweightconfig = nullptr;
	gs->itemweightindex = nullptr;
}

void BotFreeGoalState(int handle)
{
	if (handle <= 0 || handle > MAX_GOAL_STATES) {
		botimport.Print(BotPrintFatal, "goal state handle %d out of range\n", handle);
		return;
	}
	if (!botgoalstates[handle]) {
		botimport.Print(BotPrintFatal, "invalid goal state handle %d\n", handle);
		return;
	}
	// The weights go before the state, which holds the only pointers to them.
	FreeItemWeights(botgoalstates[handle]);
	FreeMemory(botgoalstates[handle]);
	botgoalstates[handle] = nullptr;
}

void BotResetAvoidGoals(int goalstate)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	memset(gs->avoidgoals, 0, sizeof(gs->avoidgoals));
	memset(gs->avoidgoaltimes, 0, sizeof(gs->avoidgoaltimes));
}

// Forgets the stack and the avoided goals. The weights, the client and the last reachability area
// are kept.
void BotResetGoalState(int goalstate)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	memset(gs->goalstack, 0, sizeof(gs->goalstack));
	gs->goalstacktop = 0;
	BotResetAvoidGoals(goalstate);
}

// Writes an empty name for an unknown number but leaves the buffer untouched when there is no item
// configuration, which is why the dump functions start with an empty string.
void BotGoalName(int number, char *name, int size)
{
	if (!itemconfig || !name || size < 1)
		return;
	const LevelItem *li = FindLevelItem(number);
	Dr_strncpyz(name, li ? itemconfig->iteminfo[li->iteminfo].name : "", size);
}

void BotDumpGoalStack(int goalstate)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	for (int i = 1; i <= gs->goalstacktop; i++) {
		char name[32] = "";
		BotGoalName(gs->goalstack[i].number, name, int(sizeof(name)));
		Log_Write("%d: %s", i, name);
	}
}

// Puts a copy of the goal on top. With 7 goals stacked another push is refused and the stack is
// logged, so the existing goals are not lost.
void BotPushGoal(int goalstate, const BotGoal *goal)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (!gs || !goal)
		return;
	if (gs->goalstacktop >= MAX_GOALSTACK - 1) {
		botimport.Print(BotPrintError, "goal heap overflow\n");
		BotDumpGoalStack(goalstate);
		return;
	}
	gs->goalstacktop++;
	gs->goalstack[gs->goalstacktop] = *goal;
}

void BotPopGoal(int goalstate)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (gs && gs->goalstacktop > 0)
		gs->goalstacktop--;
}

void BotEmptyGoalStack(int goalstate)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (gs)
		gs->goalstacktop = 0;
}

// Copies the top goal and leaves it on the stack; returns 0 and does not touch the output when the
// stack is empty.
int BotGetTopGoal(int goalstate, BotGoal *goal)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (!gs || !goal || !gs->goalstacktop)
		return 0;
	*goal = gs->goalstack[gs->goalstacktop];
	return 1;
}

int BotGetSecondGoal(int goalstate, BotGoal *goal)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (!gs || !goal || gs->goalstacktop < 2)
		return 0;
	*goal = gs->goalstack[gs->goalstacktop - 1];
	return 1;
}

// [SECTION] AVOID GOALS ----------------------------------------------------------

static void BotAddToAvoidGoals(BotGoalState *gs, int number, float avoidtime)
{
	float now = AAS_Time();
	int slot = -1;
	for (int i = 0; i < MAX_AVOIDGOALS && slot < 0; i++) {
		if (gs->avoidgoals[i] == number)
			slot = i;
	}
	for (int i = 0; i < MAX_AVOIDGOALS && slot < 0; i++) {
		if (gs->avoidgoaltimes[i] < now)
			slot = i;
	}
	if (slot < 0)
		return;
	gs->avoidgoals[slot] = number;
	gs->avoidgoaltimes[slot] = now + avoidtime;
}

// The first running slot holding `number`, or -1.
static int RunningAvoidSlot(const BotGoalState *gs, int number)
{
	float now = AAS_Time();
	for (int i = 0; i < MAX_AVOIDGOALS; i++) {
		if (gs->avoidgoals[i] == number && gs->avoidgoaltimes[i] >= now)
			return i;
	}
	return -1;
}

// Seconds the goal is still to be avoided, or 0 when it is not. An end time of 130 at time 118
// gives 12.
float BotAvoidGoalTime(int goalstate, int number)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return 0;
	int slot = RunningAvoidSlot(gs, number);
	return slot < 0 ? 0.0f : gs->avoidgoaltimes[slot] - AAS_Time();
}

void BotRemoveFromAvoidGoals(int goalstate, int number)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	int slot = RunningAvoidSlot(gs, number);
	// Ends the avoidance but leaves the number in the slot, so avoiding the goal again finds the
	// same slot.
	if (slot >= 0)
		gs->avoidgoaltimes[slot] = 0;
}

// Seconds until an item is back: its respawn time, 30 when it has none,
// never below 10.
static float RespawnAvoidTime(const ItemInfo *ii)
{
	float t = ii->respawntime;
	if (t == 0)
		t = 30;
	return t < 10 ? 10 : t;
}

void BotSetAvoidGoalTime(int goalstate, int number, float avoidtime)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	// A negative time asks for the item's own respawn time: 35 stays 35, 5 becomes 10 and 0
	// becomes 30. Such a request needs a level item with this number and does nothing without one.
	if (avoidtime < 0) {
		if (!itemconfig)
			return;
		const LevelItem *li = FindLevelItem(number);
		if (!li)
			return;
		avoidtime = RespawnAvoidTime(&itemconfig->iteminfo[li->iteminfo]);
	}
	BotAddToAvoidGoals(gs, number, avoidtime);
}

void BotDumpAvoidGoals(int goalstate)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (!gs)
		return;
	float now = AAS_Time();
	for (int i = 0; i < MAX_AVOIDGOALS; i++) {
		if (gs->avoidgoaltimes[i] >= now) {
			char name[32] = "";
			BotGoalName(gs->avoidgoals[i], name, int(sizeof(name)));
			Log_Write("avoid goal %s, number %d for %f seconds", name, gs->avoidgoals[i],
			          double(gs->avoidgoaltimes[i] - now));
		}
	}
}

// [SECTION] ITEM WEIGHTS ---------------------------------------------------------

int BotLoadItemWeights(int goalstate, const char *filename)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (!gs || !filename)
		return BotLibCannotLoadItemWeights;
	// A reload replaces the weights: the old ones are released first.
	FreeItemWeights(gs);
	gs->itemweightconfig = ReadWeightConfig(filename);
	if (!gs->itemweightconfig) {
		botimport.Print(BotPrintFatal, "couldn't load weights\n");
		return BotLibCannotLoadItemWeights;
	}
	if (!itemconfig)
		return BotLibCannotLoadItemWeights;
	// At least one entry, so that an empty configuration does not ask for zero bytes.
	int count = itemconfig->numiteminfo > 0 ? itemconfig->numiteminfo : 1;
	gs->itemweightindex = static_cast<int *>(GetClearedMemory(count * int(sizeof(int))));
	if (!gs->itemweightindex) {
		FreeItemWeights(gs);
		return BotLibCannotLoadItemWeights;
	}
	for (int i = 0; i < itemconfig->numiteminfo; i++) {
		gs->itemweightindex[i] = FindFuzzyWeight(gs->itemweightconfig, itemconfig->iteminfo[i].name);
		if (gs->itemweightindex[i] < 0)
			Log_Write("item info %d \"%s\" has no fuzzy weight\r\n", i, itemconfig->iteminfo[i].name);
	}
	return BotLibOk;
}

void BotFreeItemWeights(int goalstate)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (gs)
		FreeItemWeights(gs);
}

// Hands the weights of both parents and the child to the interbreeding. It does nothing unless all
// three states have weights loaded, since the child's configuration is written in place.
void BotInterbreedGoalFuzzyLogic(int parent1, int parent2, int child)
{
	BotGoalState *p1 = BotGoalStateFromHandle(parent1);
	BotGoalState *p2 = BotGoalStateFromHandle(parent2);
	BotGoalState *c = BotGoalStateFromHandle(child);
	if (!p1 || !p2 || !c || !p1->itemweightconfig || !p2->itemweightconfig || !c->itemweightconfig)
		return;
	InterbreedWeightConfigs(p1->itemweightconfig, p2->itemweightconfig, c->itemweightconfig);
}

void BotSaveGoalFuzzyLogic(int, const char *) {}

void BotMutateGoalFuzzyLogic(int goalstate, float)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (gs && gs->itemweightconfig)
		EvolveWeightConfig(gs->itemweightconfig);
}

// [SECTION] GOALS FROM THE MAP ---------------------------------------------------

static void LevelItemGoal(const LevelItem *li, BotGoal *goal)
{
	const ItemInfo *ii = &itemconfig->iteminfo[li->iteminfo];
	VectorCopy(li->goalorigin, goal->origin);
	goal->areanum = li->goalareanum;
	VectorCopy(ii->mins, goal->mins);
	VectorCopy(ii->maxs, goal->maxs);
	goal->entitynum = li->entitynum;
	goal->number = li->number;
	goal->flags = GoalFlagItem;
	if (li->timeout != 0)
		goal->flags |= GoalFlagDropped;
}

// Steps through the items with a given name. A negative index starts at the head of the list, and
// passing back the returned number continues after that item. Returns -1 at the end, or when the
// item given has since left the list.
int BotGetLevelItemGoal(int index, const char *name, BotGoal *goal)
{
	if (!itemconfig || !name || !goal)
		return -1;
	const LevelItem *li = levelitems;
	if (index >= 0) {
		li = FindLevelItem(index);
		if (!li)
			return -1;
		li = li->next;
	}
	for (; li; li = li->next) {
		if (!GameTypeAllows(li) || (li->flags & ItemFlagNotBot))
			continue;
		if (!Dr_stricmp(itemconfig->iteminfo[li->iteminfo].name, name)) {
			LevelItemGoal(li, goal);
			return li->number;
		}
	}
	return -1;
}

// Gives the goal a 16 unit cube around a map place. The number and flags are not set here and keep
// what the caller had in them.
static void PlaceGoal(const vec3_t origin, int areanum, BotGoal *goal)
{
	VectorCopy(origin, goal->origin);
	goal->areanum = areanum;
	goal->entitynum = 0;
	VectorSet(goal->mins, -8, -8, -8);
	VectorSet(goal->maxs, 8, 8, 8);
}

int BotGetMapLocationGoal(const char *name, BotGoal *goal)
{
	if (!name || !goal)
		return 0;
	for (const MapLocation *ml = maplocations; ml; ml = ml->next) {
		if (!Dr_stricmp(ml->name, name)) {
			PlaceGoal(ml->origin, ml->areanum, goal);
			return 1;
		}
	}
	return 0;
}

// Walks the camp spots by position: 0 gives the first, and the returned value is the number to
// pass next. 0 marks the end, so a loop that goes on calling after it starts over.
int BotGetNextCampSpotGoal(int num, BotGoal *goal)
{
	if (!goal)
		return 0;
	if (num < 0)
		num = 0;
	int i = 0;
	for (const CampSpot *cs = campspots; cs; cs = cs->next, i++) {
		if (i == num) {
			PlaceGoal(cs->origin, cs->areanum, goal);
			return num + 1;
		}
	}
	return 0;
}

int BotTouchingGoal(const vec3_t origin, const BotGoal *goal)
{
	if (!origin || !goal)
		return 0;
	vec3_t pmin, pmax;
	AAS_PresenceTypeBoundingBox(2, pmin, pmax);
	for (int i = 0; i < 3; i++) {
		// The goal's box is grown by the player's box, so the origin is tested as a point. For a
		// goal at 100 with a box of -15 to 15 and a player box of the same size, origins from 70
		// to 130 touch.
		if (origin[i] < goal->origin[i] + goal->mins[i] - pmax[i])
			return 0;
		if (origin[i] > goal->origin[i] + goal->maxs[i] - pmin[i])
			return 0;
	}
	return 1;
}

int BotItemGoalInVisButNotVisible(int viewer, const vec3_t eye, const vec3_t, const BotGoal *goal)
{
	if (!eye || !goal || !(goal->flags & GoalFlagItem))
		return 0;
	vec3_t middle;
	VectorAdd(goal->origin, goal->mins, middle);
	vec3_t zero = {0, 0, 0};
	BotTraceResult trace = AAS_Trace(eye, zero, zero, middle, viewer, 1);
	if (trace.fraction < 1)
		return 0;
	if (goal->entitynum <= 0)
		return 0;
	AasEntityInfo entinfo;
	AAS_EntityInfo(goal->entitynum, &entinfo);
	// The spot is in plain view, so an entity still there should have been updated. At time 100 a
	// last update at 99.4 counts as gone, one at 99.6 does not.
	return entinfo.update_time < AAS_Time() - 0.5f ? 1 : 0;
}

// [SECTION] GOAL CHOICE ----------------------------------------------------------

static int BotChooseItem(int goalstate, const vec3_t origin, const int *inventory, int travelflags, bool nearby,
                         const BotGoal *ltg, float maxtime)
{
	BotGoalState *gs = BotGoalStateFromHandle(goalstate);
	if (!gs || !origin || !inventory)
		return 0;
	if (!gs->itemweightconfig || !gs->itemweightindex)
		return 0;
	int areanum = BotReachabilityArea(origin, gs->client);
	if (!areanum || !AAS_AreaReachability(areanum))
		areanum = gs->lastreachabilityarea;
	else
		gs->lastreachabilityarea = areanum;
	if (!areanum)
		return 0;
	// Stays this high without a long term goal, so the detour test below then refuses nothing.
	int ltgtime = 99999;
	if (nearby && ltg)
		ltgtime = AAS_AreaTravelTimeToGoalArea(areanum, origin, ltg->areanum, travelflags);
	if (!itemconfig)
		return 0;
	float bestscore = 0;
	const LevelItem *best = nullptr;
	for (const LevelItem *li = levelitems; li; li = li->next) {
		if (!GameTypeAllows(li) || (li->flags & ItemFlagNotBot) || !li->goalareanum)
			continue;
		if (!li->entitynum && !(li->flags & ItemFlagRoam))
			continue;
		int weightnum = gs->itemweightindex[itemconfig->iteminfo[li->iteminfo].number];
		if (weightnum < 0)
			continue;
		float weight = FuzzyWeightUndecided(inventory, gs->itemweightconfig, weightnum);
		// A dropped item gets a bonus, as it will not lie there for long.
		if (li->timeout != 0)
			weight += droppedweight ? droppedweight->value : 1000;
		if (li->flags & ItemFlagRoam)
			weight *= li->weight;
		if (weight <= 0)
			continue;
		int t = AAS_AreaTravelTimeToGoalArea(areanum, origin, li->goalareanum, travelflags);
		if (t <= 0)
			continue;
		if (nearby && !(float(t) < maxtime))
			continue;
		float avoid = BotAvoidGoalTime(goalstate, li->number);
		// Travel times are in hundredths of a second, so this asks whether the avoidance outlasts
		// the walk, with a tenth as margin. With 5 seconds left, an item at 500 (4.5 seconds) is
		// skipped and one at 600 (5.4 seconds) is allowed.
		if (avoid - 0.009 * t > 0)
			continue;
		// Weight per second of travel: weight 100 at travel time 200 scores 50, and weight 60 at
		// 100 scores 60 and wins.
		float score = float(double(weight) / (double(float(t)) * 0.01));
		if (score <= bestscore)
			continue;
		if (nearby) {
			int backtime = 0;
			// Dropped items keep a time of 0 and so pass the detour test. For others, with the
			// long term goal 300 away from here, an item 350 away from it is refused and one 250
			// away is accepted.
			if (ltg && li->timeout == 0)
				backtime = AAS_AreaTravelTimeToGoalArea(li->goalareanum, li->goalorigin, ltg->areanum, travelflags);
			if (backtime > ltgtime)
				continue;
		}
		best = li;
		bestscore = score;
	}
	if (!best)
		return 0;
	BotGoal goal;
	memset(&goal, 0, sizeof(goal));
	LevelItemGoal(best, &goal);
	if (best->flags & ItemFlagRoam)
		goal.flags |= GoalFlagRoam;
	goal.iteminfo = best->iteminfo;
	float avoidtime = best->timeout != 0 ? 10.0f : RespawnAvoidTime(&itemconfig->iteminfo[best->iteminfo]);
	// Avoided from the moment it is chosen, so the next choice turns to another item instead of
	// this one again.
	BotAddToAvoidGoals(gs, best->number, avoidtime);
	BotPushGoal(goalstate, &goal);
	return 1;
}

int BotChooseLTGItem(int goalstate, const vec3_t origin, const int *inventory, int travelflags)
{
	return BotChooseItem(goalstate, origin, inventory, travelflags, false, nullptr, 0);
}

int BotChooseNBGItem(int goalstate, const vec3_t origin, const int *inventory, int travelflags, const BotGoal *ltg,
                     float maxtime)
{
	return BotChooseItem(goalstate, origin, inventory, travelflags, true, ltg, maxtime);
}

// [SECTION] SET-UP ---------------------------------------------------------------

int BotSetupGoalAI()
{
	// Read once here, so a new game type reaches the item tests only after another set-up.
	g_gametype = int(LibVarValue("g_gametype", "0"));
	itemconfig = LoadItemConfig(LibVarString("itemconfig", "items.c"));
	if (!itemconfig) {
		botimport.Print(BotPrintFatal, "couldn't load item config\n");
		return BotLibCannotLoadItemConfig;
	}
	droppedweight = LibVar("droppedweight", "1000");
	return BotLibOk;
}

// Releases the configuration, the level items, the map places and each goal state still in use,
// which makes the remaining handles invalid.
void BotShutdownGoalAI()
{
	FreeMemory(itemconfig);
	itemconfig = nullptr;
	FreeLevelItems();
	FreeInfoEntities();
	for (int i = 1; i <= MAX_GOAL_STATES; i++) {
		if (botgoalstates[i]) {
			FreeItemWeights(botgoalstates[i]);
			FreeMemory(botgoalstates[i]);
			botgoalstates[i] = nullptr;
		}
	}
}
