// Weapons: the two records' layouts, the weapon configuration with its
// checks and messages, weapon states, the best fight weapon and the copy of
// a weapon's description.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

#include "botlib/be_ai_weight.h"
#include "botlib_harness.h"

using namespace botlib_harness;

namespace {

// The numbers 1 and 3 leave slot 2 empty between them. Both weapons name projectiles defined
// further down, so names can only be resolved once the whole text has been read.
const char *kWeapons = "weaponinfo { number 1 name \"gun\" projectile \"bullet\" speed 900 recoil { 1, 2, 3 } }\n"
                       "weaponinfo { number 3 name \"rocket\" projectile \"missile\" level 2 spindown 0.5 }\n"
                       "projectileinfo { name \"bullet\" damage 10 }\n"
                       "projectileinfo { name \"missile\" damage 100 radius 120 bouncestop 0.25 }\n";

// Each test supplies its own weapons.c and runs the real weapon step of the set-up. The inventory
// starts at zero.
class WeaponTest : public BotFilesTest {
protected:
	int SetUpWeapons(const std::string &text)
	{
		WriteBotFile("weapons.c", text);
		UseRealSetupStep(BOTLIB_STEP_WEAPON);
		// Cleared before the set-up and not after it, so that Printed() holds the messages of the
		// load.
		Harness().prints.clear();
		return be->BotLibSetup();
	}
	int inventory[BOTLIB_MAX_INVENTORY] = {};
};

} // namespace

// The names and models take 80 bytes each, so name at 8 puts model at 88 and level at 168. A plain
// TEST is enough, as no library call is made.
TEST(WeaponRecords, LayoutsAreTheModulesOwn)
{
	struct Field {
		size_t offset, expected;
	} fields[] = {
		{offsetof(WeaponInfo, number), 4}, {offsetof(WeaponInfo, name), 8}, {offsetof(WeaponInfo, model), 88},
		{offsetof(WeaponInfo, level), 168}, {offsetof(WeaponInfo, projectile), 180},
		{offsetof(WeaponInfo, numprojectiles), 260}, {offsetof(WeaponInfo, recoil), 280},
		{offsetof(WeaponInfo, offset), 292}, {offsetof(WeaponInfo, angleoffset), 304},
		{offsetof(WeaponInfo, extrazvelocity), 316}, {offsetof(WeaponInfo, ammoindex), 324},
		{offsetof(WeaponInfo, spindown), 340}, {offsetof(WeaponInfo, proj), 344},
		{offsetof(ProjectileInfo, model), 80}, {offsetof(ProjectileInfo, flags), 160},
		{offsetof(ProjectileInfo, damage), 168}, {offsetof(ProjectileInfo, healthinc), 184},
		{offsetof(ProjectileInfo, push), 188}, {offsetof(ProjectileInfo, bouncestop), 204},
	};
	for (const Field &f : fields)
		EXPECT_EQ(f.offset, f.expected);
	// The projectile is stored inside the weapon as its last member: 344 + 208 = 552.
	EXPECT_EQ(sizeof(WeaponInfo), 552u);
	EXPECT_EQ(sizeof(ProjectileInfo), 208u);
}

// Reads the loaded table back through BotGetWeaponInfo, first with numbers in range and then with
// calls that must be refused.
TEST_F(WeaponTest, TheConfigurationFillsSlotsByNumberAndResolvesProjectiles)
{
	ASSERT_EQ(SetUpWeapons(kWeapons), 0) << Printed();
	EXPECT_NE(Printed().find("loaded weapons.c\n"), std::string::npos);
	int ws = be->BotAllocWeaponState();
	ASSERT_EQ(ws, 1);
	WeaponInfo info;
	// Fills the record with a pattern, so a field that the call fails to write does not pass for a
	// zero.
	memset(&info, 0x5a, sizeof(info));
	be->BotGetWeaponInfo(ws, 1, &info);
	EXPECT_EQ(info.valid, 1);
	EXPECT_EQ(info.number, 1);
	EXPECT_STREQ(info.name, "gun");
	EXPECT_FLOAT_EQ(info.speed, 900);
	EXPECT_FLOAT_EQ(info.recoil[2], 3);
	EXPECT_STREQ(info.proj.name, "bullet");
	EXPECT_EQ(info.proj.damage, 10);
	be->BotGetWeaponInfo(ws, 3, &info);
	EXPECT_EQ(info.level, 2);
	EXPECT_FLOAT_EQ(info.spindown, 0.5f);
	EXPECT_EQ(info.proj.damage, 100);  // a projectile defined after its weapon
	EXPECT_FLOAT_EQ(info.proj.bouncestop, 0.25f);
	// An empty slot is not an error: the call succeeds and returns a record with valid at 0. A
	// caller has to test valid before using the rest.
	be->BotGetWeaponInfo(ws, 2, &info);
	EXPECT_EQ(info.valid, 0);
	EXPECT_STREQ(info.name, "");
	be->BotGetWeaponInfo(ws, 31, &info);  // the last slot
	EXPECT_EQ(info.valid, 0);

	// Handle 99 lies outside the table, while handle 2 is in range but not allocated, hence the
	// two different messages.
	struct Case {
		int weapon, handle;
		const char *printed;
	} refused[] = {
		{0, ws, "weapon number out of range\n"},
		{-1, ws, "weapon number out of range\n"},
		{32, ws, "weapon number out of range\n"},
		{32, 99, "weapon number out of range\n"},  // the number is tested first
		{1, 99, "weapon state handle 99 out of range\n"},
		{1, 2, "invalid weapon state 2\n"},
	};
	for (const Case &c : refused) {
		SCOPED_TRACE(c.weapon);
		memset(&info, 0x5a, sizeof(info));
		Harness().prints.clear();
		be->BotGetWeaponInfo(c.handle, c.weapon, &info);
		EXPECT_EQ(Printed(), c.printed);
		// Four untouched pattern bytes read as one int: a refused call leaves the caller's record
		// as it was.
		EXPECT_EQ(info.valid, 0x5a5a5a5a);
	}
}

// Each damaged text must end the set-up with one error that names the cause and one fatal message.
// The library then counts as not set up.
TEST_F(WeaponTest, DamagedConfigurationsFailSetUp)
{
	std::string projectiles;
	// Numbers 0 to 32 make 33 projectiles, one more than the table holds.
	for (int i = 0; i < 33; i++)
		projectiles += "projectileinfo { name \"p" + std::to_string(i) + "\" }\n";
	struct Case {
		const char *name;
		std::string text;
		std::string printed;
	} cases[] = {
		{"number past the table", "weaponinfo { number 32 name \"x\" projectile \"p\" }",
		 "weapon info number 32 out of range in weapons.c\n"},
		{"negative number", "weaponinfo { number -1 name \"x\" projectile \"p\" }",
		 "weapon info number -1 out of range in weapons.c\n"},
		{"33rd projectile", projectiles, "more than 32 projectiles defined in weapons.c\n"},
		{"unknown definition", "itemonfo { }", "unknown definition itemonfo in weapons.c\n"},
		{"no name", "weaponinfo { number 2 projectile \"p\" } projectileinfo { name \"p\" }",
		 "weapon 2 has no name in weapons.c\n"},
		{"no projectile", "weaponinfo { number 2 name \"x\" }", "weapon x has no projectile in weapons.c\n"},
		{"undefined projectile", "weaponinfo { number 2 name \"x\" projectile \"q\" } projectileinfo { name \"p\" }",
		 "weapon x uses undefined projectile in weapons.c\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(SetUpWeapons(c.text), BotLibCannotLoadWeaponConfig);
		EXPECT_EQ(PrintedOfType(BotPrintError), c.printed);
		EXPECT_EQ(PrintedOfType(BotPrintFatal), "couldn't load the weapon config\n");
		// This also lets the loop go on, as each case calls the set-up again.
		EXPECT_EQ(botlibsetup, 0);
	}
	// Calls the set-up directly from here, because SetUpWeapons would write the file again.
	std::filesystem::remove(game + "/botfiles/weapons.c");
	Harness().prints.clear();
	EXPECT_EQ(be->BotLibSetup(), BotLibCannotLoadWeaponConfig);
	EXPECT_EQ(PrintedOfType(BotPrintError), "counldn't load weapons.c\n");
	// A negative table size counts as none.
	Set("max_weaponinfo", "-5");
	// An empty file is no error. The set-up succeeds with a warning, in contrast to the missing
	// file above.
	ASSERT_EQ(SetUpWeapons(""), 0);
	EXPECT_EQ(PrintedOfType(BotPrintWarning), "no weapon info loaded\n");
}

// The choice is the weapon number with the highest weight above zero. An equal weight does not
// replace an earlier weapon, and 0 means that none was chosen.
TEST_F(WeaponTest, TheBestFightWeaponIsTheFirstHeaviest)
{
	ASSERT_EQ(SetUpWeapons(kWeapons), 0) << Printed();
	int ws = be->BotAllocWeaponState();
	struct Case {
		const char *name;
		std::string weights;
		// With a count of 1 the rocket's switch is past its only case and gives 3, which beats the
		// gun's 1. With 0 it gives 0 and the gun wins.
		int count;  // inventory[5]
		int best;
	} cases[] = {
		{"rocket heavier", "weight \"gun\" return 1; weight \"rocket\" return 2;", 0, 3},
		{"equal weights", "weight \"gun\" return 2; weight \"rocket\" return 2;", 0, 1},
		{"all zero", "weight \"gun\" return 0; weight \"rocket\" return 0;", 0, 0},
		{"only one weighed", "weight \"rocket\" return 0.5;", 0, 3},
		{"by inventory", "weight \"gun\" return 1; weight \"rocket\" switch (5) { case 1: return 0; default: return 3; }",
		 1, 3},
		{"by inventory, none", "weight \"gun\" return 1; weight \"rocket\" switch (5) { case 1: return 0; default: return 3; }",
		 0, 1},
		// A weight for the empty slot 2's empty name is never used.
		{"empty slot", "weight \"\" return 9; weight \"gun\" return 1;", 0, 1},
	};
	// Every case rewrites w.c under the same name. Without reloading, the cache would hand back
	// the first case's weights each time.
	Set("bot_reloadcharacters", "1");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		WriteBotFile("w.c", c.weights);
		ASSERT_EQ(be->BotLoadWeaponWeights(ws, "w.c"), 0);
		inventory[5] = c.count;
		EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inventory), c.best);
	}
	// A file that cannot be read leaves the state without weights.
	Harness().prints.clear();
	// The state still held the last case's weights before this call. They are dropped although the
	// load fails, so the choice below finds none and returns 0.
	EXPECT_EQ(be->BotLoadWeaponWeights(ws, "absent.c"), BotLibCannotLoadWeaponWeights);
	EXPECT_EQ(PrintedOfType(BotPrintFatal), "couldn't load weapon config absent.c\n");
	EXPECT_EQ(be->BotChooseBestFightWeapon(ws, inventory), 0);
	EXPECT_EQ(be->BotLoadWeaponWeights(7, "w.c"), BotLibCannotLoadWeaponWeights);
	be->BotFreeWeaponState(ws);
	Harness().prints.clear();
	// Freeing a handle twice is reported and otherwise ignored.
	be->BotFreeWeaponState(ws);
	EXPECT_EQ(Printed(), "invalid weapon state 1\n");
}

// Both states load the same file while reloading is off, so they share one cached configuration.
TEST_F(WeaponTest, WeightsSharedByTwoBotsOutliveOneBotsFree)
{
	ASSERT_EQ(SetUpWeapons(kWeapons), 0) << Printed();
	WriteBotFile("w.c", "weight \"gun\" return 1; weight \"rocket\" return 2;");
	int a = be->BotAllocWeaponState();
	int b = be->BotAllocWeaponState();
	ASSERT_EQ(be->BotLoadWeaponWeights(a, "w.c"), 0);
	ASSERT_EQ(be->BotLoadWeaponWeights(b, "w.c"), 0);
	// Switched on between load and free: freeing the first state must still spare the cached
	// weights, or the second would choose from freed memory.
	Set("bot_reloadcharacters", "1");
	be->BotFreeWeaponState(a);
	EXPECT_EQ(be->BotChooseBestFightWeapon(b, inventory), 3);
	// The library's shut-down frees the shared copy once.
	EXPECT_EQ(be->BotLibShutdown(), 0);
}

TEST_F(WeaponTest, StatesRunOutAtSixtyFour)
{
	ASSERT_EQ(SetUpWeapons(kWeapons), 0) << Printed();
	for (int i = 1; i <= 64; i++)
		ASSERT_EQ(be->BotAllocWeaponState(), i);
	// Removes the set-up's messages, so the empty text below shows that running out of states
	// prints nothing.
	Harness().prints.clear();
	EXPECT_EQ(be->BotAllocWeaponState(), 0);
	EXPECT_EQ(Printed(), "");
	// Zero is what a failed allocation returns, so passing it on gets a message and frees no
	// state.
	be->BotFreeWeaponState(0);
	EXPECT_EQ(Printed(), "weapon state handle 0 out of range\n");
}
