// Weapons: the weapon configuration read once at set-up, and per bot a
// weapon state holding that bot's weapon weights.
//
// The configuration and the weight files come from downloaded archives: a
// weapon number indexes the slot table only after its range check, a
// projectile count never passes its table, and the table sizes (library
// variables) count as 0 when negative, so no block size goes negative or
// overflows. Weapon numbers and handles from the game module are checked
// before they index anything.
#include "botlib/be_ai_weight.h"

#include <climits>
#include <cstddef>
#include <cstring>

#include "botlib/l_struct.h"

// One block holds this header, then the weapon slots, then the projectiles; both pointers point
// into that same block. LoadWeaponConfig fills it at set-up, and the per-bot functions then only
// read it. numweapons is the number of slots, not of weapons defined, so a loop over the slots
// must test valid. numprojectiles counts the entries actually read.
struct WeaponConfig {
	int numweapons;
	int numprojectiles;
	ProjectileInfo *projectileinfo;
	WeaponInfo *weaponinfo;
};

// Both pointers are null in a new state. weaponweightindex runs parallel to the weapon slots:
// entry i is the place of weapon i's weight in weaponweightconfig, negative when there is none.
// The two belong together and are replaced together.
struct BotWeaponState {
	WeightConfig *weaponweightconfig;
	int *weaponweightindex;
};

constexpr int MAX_WEAPON_STATES = 64;

static WeaponConfig *weaponconfig;
// Handles run from 1 to MAX_WEAPON_STATES, hence the extra element. Slot 0 is never handed out,
// which leaves 0 free to mean "no state".
static BotWeaponState *botweaponstates[MAX_WEAPON_STATES + 1];

// [SECTION] FIELD TABLES ---------------------------------------------------------

#define WEAPON_FIELD(name, type, count) {#name, int(offsetof(WeaponInfo, name)), type, count, 0, 0, nullptr}
// The macro takes the field's name in the file and its offset from the same member, so renaming a
// member of WeaponInfo also changes the keyword that weapon files must use. The last number is the
// element count of an array field, and the null row ends the table.
static const FieldDef weaponinfo_fields[] = {
	WEAPON_FIELD(number, FieldInt, 0),
	WEAPON_FIELD(name, FieldString, 0),
	WEAPON_FIELD(level, FieldInt, 0),
	WEAPON_FIELD(model, FieldString, 0),
	WEAPON_FIELD(weaponindex, FieldInt, 0),
	WEAPON_FIELD(flags, FieldInt, 0),
	WEAPON_FIELD(projectile, FieldString, 0),
	WEAPON_FIELD(numprojectiles, FieldInt, 0),
	WEAPON_FIELD(hspread, FieldFloat, 0),
	WEAPON_FIELD(vspread, FieldFloat, 0),
	WEAPON_FIELD(speed, FieldFloat, 0),
	WEAPON_FIELD(acceleration, FieldFloat, 0),
	WEAPON_FIELD(recoil, FieldFloat | FieldArray, 3),
	WEAPON_FIELD(offset, FieldFloat | FieldArray, 3),
	WEAPON_FIELD(angleoffset, FieldFloat | FieldArray, 3),
	WEAPON_FIELD(extrazvelocity, FieldFloat, 0),
	WEAPON_FIELD(ammoamount, FieldInt, 0),
	WEAPON_FIELD(ammoindex, FieldInt, 0),
	WEAPON_FIELD(activate, FieldFloat, 0),
	WEAPON_FIELD(reload, FieldFloat, 0),
	WEAPON_FIELD(spinup, FieldFloat, 0),
	WEAPON_FIELD(spindown, FieldFloat, 0),
	{nullptr, 0, 0, 0, 0, 0, nullptr},
};
#undef WEAPON_FIELD

#define PROJECTILE_FIELD(name, type) {#name, int(offsetof(ProjectileInfo, name)), type, 0, 0, 0, nullptr}
static const FieldDef projectileinfo_fields[] = {
	PROJECTILE_FIELD(name, FieldString),
	PROJECTILE_FIELD(model, FieldString),
	PROJECTILE_FIELD(flags, FieldInt),
	PROJECTILE_FIELD(gravity, FieldFloat),
	PROJECTILE_FIELD(damage, FieldInt),
	PROJECTILE_FIELD(radius, FieldFloat),
	PROJECTILE_FIELD(visdamage, FieldInt),
	PROJECTILE_FIELD(damagetype, FieldInt),
	PROJECTILE_FIELD(healthinc, FieldInt),
	PROJECTILE_FIELD(push, FieldFloat),
	PROJECTILE_FIELD(detonation, FieldFloat),
	PROJECTILE_FIELD(bounce, FieldFloat),
	PROJECTILE_FIELD(bouncefric, FieldFloat),
	PROJECTILE_FIELD(bouncestop, FieldFloat),
	{nullptr, 0, 0, 0, 0, 0, nullptr},
};
#undef PROJECTILE_FIELD

static const StructDef weaponinfo_struct = {int(sizeof(WeaponInfo)), weaponinfo_fields};
static const StructDef projectileinfo_struct = {int(sizeof(ProjectileInfo)), projectileinfo_fields};

// [SECTION] CONFIGURATION --------------------------------------------------------

// Fails the load: frees the source when still open; the block is hunk
// memory and stays until the engine clears the hunk.
static WeaponConfig *LoadWeaponConfigFail(PrecompilerSource *source)
{
	if (source)
		FreeSource(source);
	return nullptr;
}

static WeaponConfig *LoadWeaponConfig(const char *filename)
{
	int max_weaponinfo = LibVarInteger("max_weaponinfo", "32");
	int max_projectileinfo = LibVarInteger("max_projectileinfo", "32");
	// With 0 slots any weaponinfo definition fails the range check below, and with 0 projectiles
	// any projectileinfo fails the count check, so the load fails instead of writing past the
	// block.
	if (max_weaponinfo < 0)
		max_weaponinfo = 0;
	if (max_projectileinfo < 0)
		max_projectileinfo = 0;
	char path[MAX_QPATH];
	Dr_strncpyz(path, filename, int(sizeof(path)));
	PC_SetBaseFolder(BOTFILESBASEFOLDER);
	PrecompilerSource *source = LoadSourceFile(path);
	if (!source) {
		botimport.Print(BotPrintError, "counldn't load %s\n", path);
		return nullptr;
	}
	// Summed in 64 bits because a large count times a structure size can pass what an int holds.
	// The allocator takes an int, so a total above INT_MAX is handled as a failed allocation.
	int64_t bytes = int64_t(sizeof(WeaponConfig)) + int64_t(max_weaponinfo) * int64_t(sizeof(WeaponInfo))
		+ int64_t(max_projectileinfo) * int64_t(sizeof(ProjectileInfo));
	WeaponConfig *wc = bytes > INT_MAX ? nullptr : static_cast<WeaponConfig *>(GetClearedHunkMemory(int(bytes)));
	if (!wc) {
		botimport.Print(BotPrintError, "couldn't allocate %d weapon and %d projectile infos for %s\n", max_weaponinfo,
		                max_projectileinfo, path);
		return LoadWeaponConfigFail(source);
	}
	wc->weaponinfo = reinterpret_cast<WeaponInfo *>(wc + 1);
	wc->projectileinfo = reinterpret_cast<ProjectileInfo *>(wc->weaponinfo + max_weaponinfo);
	wc->numweapons = max_weaponinfo;
	wc->numprojectiles = 0;

	ScriptToken token;
	while (PC_ReadToken(source, &token)) {
		if (!strcmp(token.string, "weaponinfo")) {
			// Read into a local first, because the slot is known only once the definition's own
			// number has been parsed.
			WeaponInfo weaponinfo;
			memset(&weaponinfo, 0, sizeof(weaponinfo));
			if (!ReadStructure(source, &weaponinfo_struct, reinterpret_cast<char *>(&weaponinfo)))
				return LoadWeaponConfigFail(source);
			if (weaponinfo.number < 0 || weaponinfo.number >= max_weaponinfo) {
				botimport.Print(BotPrintError, "weapon info number %d out of range in %s\n", weaponinfo.number, path);
				return LoadWeaponConfigFail(source);
			}
			// A second definition with the same number replaces the first one whole. valid is set
			// after the copy, which would otherwise overwrite it with the local's value.
			wc->weaponinfo[weaponinfo.number] = weaponinfo;
			wc->weaponinfo[weaponinfo.number].valid = 1;
		} else if (!strcmp(token.string, "projectileinfo")) {
			if (wc->numprojectiles >= max_projectileinfo) {
				botimport.Print(BotPrintError, "more than %d projectiles defined in %s\n", max_projectileinfo, path);
				return LoadWeaponConfigFail(source);
			}
			// Parsed straight into the next free entry. The count rises only after a successful
			// read, so it never includes a half-read projectile.
			ProjectileInfo *proj = &wc->projectileinfo[wc->numprojectiles];
			if (!ReadStructure(source, &projectileinfo_struct, reinterpret_cast<char *>(proj)))
				return LoadWeaponConfigFail(source);
			wc->numprojectiles++;
		} else {
			botimport.Print(BotPrintError, "unknown definition %s in %s\n", token.string, path);
			return LoadWeaponConfigFail(source);
		}
	}
	FreeSource(source);
	// Resolved once the whole file is read: a weapon may name a projectile
	// defined after it.
	for (int i = 0; i < wc->numweapons; i++) {
		// From here on failures return null directly: the source is already freed, and
		// LoadWeaponConfigFail would free it a second time.
		WeaponInfo *wi = &wc->weaponinfo[i];
		if (!wi->valid)
			continue;
		if (!wi->name[0]) {
			botimport.Print(BotPrintError, "weapon %d has no name in %s\n", i, path);
			return nullptr;
		}
		if (!wi->projectile[0]) {
			botimport.Print(BotPrintError, "weapon %s has no projectile in %s\n", wi->name, path);
			return nullptr;
		}
		int j = 0;
		// Linear search by exact, case-sensitive name. When two projectiles share a name, the one
		// defined first is used; j equal to the count means no match.
		while (j < wc->numprojectiles && strcmp(wc->projectileinfo[j].name, wi->projectile))
			j++;
		if (j == wc->numprojectiles) {
			botimport.Print(BotPrintError, "weapon %s uses undefined projectile in %s\n", wi->name, path);
			return nullptr;
		}
		// Copied by value, so a WeaponInfo handed to a caller carries its projectile with it and
		// needs no lookup in the table.
		wi->proj = wc->projectileinfo[j];
	}
	if (!wc->numweapons)
		botimport.Print(BotPrintWarning, "no weapon info loaded\n");
	botimport.Print(BotPrintMessage, "loaded %s\n", path);
	return wc;
}

// [SECTION] WEAPON STATES --------------------------------------------------------

static BotWeaponState *BotWeaponStateFromHandle(int handle)
{
	return BotStateFromHandle(botweaponstates, MAX_WEAPON_STATES, handle, "weapon");
}

static void BotFreeWeaponWeights(BotWeaponState *ws)
{
	FreeWeightConfig(ws->weaponweightconfig);
	FreeMemory(ws->weaponweightindex);
	ws->weaponweightconfig = nullptr;
	ws->weaponweightindex = nullptr;
}

// The old weights are dropped before the new file is read, so a failed load leaves the bot without
// its earlier ones. The weapon configuration must be loaded first: without it the weights stay but
// no index is built, and BotChooseBestFightWeapon returns 0 until a later load succeeds.
int BotLoadWeaponWeights(int weaponstate, const char *filename)
{
	BotWeaponState *ws = BotWeaponStateFromHandle(weaponstate);
	if (!ws || !filename)
		return BotLibCannotLoadWeaponWeights;
	BotFreeWeaponWeights(ws);
	ws->weaponweightconfig = ReadWeightConfig(filename);
	if (!ws->weaponweightconfig) {
		botimport.Print(BotPrintFatal, "couldn't load weapon config %s\n", filename);
		return BotLibCannotLoadWeaponWeights;
	}
	if (!weaponconfig)
		return BotLibCannotLoadWeaponConfig;
	// Sized by the slot count of the current configuration, while the chooser loops over the count
	// at the time of its call. Weights must therefore be loaded again whenever the configuration
	// is replaced.
	ws->weaponweightindex = static_cast<int *>(GetClearedMemory(weaponconfig->numweapons * int(sizeof(int))));
	if (!ws->weaponweightindex) {
		BotFreeWeaponWeights(ws);
		botimport.Print(BotPrintFatal, "couldn't load weapon config %s\n", filename);
		return BotLibCannotLoadWeaponWeights;
	}
	for (int i = 0; i < weaponconfig->numweapons; i++)
		ws->weaponweightindex[i] = FindFuzzyWeight(ws->weaponweightconfig, weaponconfig->weaponinfo[i].name);
	return BotLibOk;
}

// Returns the slot with the highest weight for this inventory, or 0 when something needed is
// absent or no weapon scores above 0.
int BotChooseBestFightWeapon(int weaponstate, const int *inventory)
{
	BotWeaponState *ws = BotWeaponStateFromHandle(weaponstate);
	if (!ws || !weaponconfig || !ws->weaponweightconfig || !ws->weaponweightindex || !inventory)
		return 0;
	float bestweight = 0;
	int bestweapon = 0;
	for (int i = 0; i < weaponconfig->numweapons; i++) {
		if (!weaponconfig->weaponinfo[i].valid)
			continue;
		int index = ws->weaponweightindex[i];
		if (index < 0)
			continue;
		float weight = FuzzyWeight(inventory, ws->weaponweightconfig, index);
		// The strict comparison from a start of 0 rejects weights of 0 or less and gives ties to
		// the lower number. With weights 0, 40, 75 and 75 for weapons 1 to 4, weapon 2 leads
		// first, weapon 3 replaces it, and weapon 4 does not beat 75, so the result is 3.
		if (weight > bestweight) {
			bestweight = weight;
			bestweapon = i;
		}
	}
	return bestweapon;
}

// Reports nothing to the caller on failure: the output is left untouched, so it should be
// initialised beforehand. Number 0 is refused, so 32 slots give 1 to 31 as the accepted range. An
// undefined slot in that range is still copied, with valid at 0.
void BotGetWeaponInfo(int weaponstate, int weapon, WeaponInfo *weaponinfo)
{
	if (!weaponconfig)
		return;
	if (weapon <= 0 || weapon >= weaponconfig->numweapons) {
		botimport.Print(BotPrintError, "weapon number out of range\n");
		return;
	}
	if (!BotWeaponStateFromHandle(weaponstate) || !weaponinfo)
		return;
	memcpy(weaponinfo, &weaponconfig->weaponinfo[weapon], sizeof(WeaponInfo));
}

// Takes the lowest free slot, so a freed handle is soon given out again and a stale copy of it may
// then refer to another bot's state. Returns 0 when all slots are taken or memory runs out.
int BotAllocWeaponState()
{
	for (int i = 1; i <= MAX_WEAPON_STATES; i++) {
		if (!botweaponstates[i]) {
			botweaponstates[i] = static_cast<BotWeaponState *>(GetClearedMemory(int(sizeof(BotWeaponState))));
			return botweaponstates[i] ? i : 0;
		}
	}
	return 0;
}

void BotFreeWeaponState(int handle)
{
	BotWeaponState *ws = BotWeaponStateFromHandle(handle);
	if (!ws)
		return;
	// The weights go first, since the only pointers to them are inside the state. Clearing the
	// slot afterwards makes the handle invalid and the slot reusable.
	BotFreeWeaponWeights(ws);
	FreeMemory(ws);
	botweaponstates[handle] = nullptr;
}

// Does nothing, so a bot's loaded weights survive a reset.
void BotResetWeaponState(int) {}

// [SECTION] SET-UP ---------------------------------------------------------------

int BotSetupWeaponAI()
{
	weaponconfig = LoadWeaponConfig(LibVarString("weaponconfig", "weapons.c"));
	if (!weaponconfig) {
		botimport.Print(BotPrintFatal, "couldn't load the weapon config\n");
		return BotLibCannotLoadWeaponConfig;
	}
	return BotLibOk;
}

void BotShutdownWeaponAI()
{
	FreeMemory(weaponconfig);
	weaponconfig = nullptr;
	// Frees the states still allocated along with their weights, so every handle given out before
	// is invalid afterwards.
	for (int i = 1; i <= MAX_WEAPON_STATES; i++) {
		if (botweaponstates[i]) {
			BotFreeWeaponWeights(botweaponstates[i]);
			FreeMemory(botweaponstates[i]);
			botweaponstates[i] = nullptr;
		}
	}
}
