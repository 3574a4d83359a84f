// Console variables: creation and merging, each flag's rule, latching,
// ranges, the set family, toggle, reset, unset, the listings, restarts,
// the module copies, info strings and the archived "seta" lines.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "cmd_console.h"
#include "core/core.h"
#include "support/capture.h"

using console_test::CompleteField;
using console_test::EnsureConsole;
using console_test::Now;

namespace {

// Exercises console variables both through direct engine calls and through command text, comparing
// exact printed messages with the state left in the record. The recurring distinction is between
// forced sets, made by Cvar_Set, and unforced ones, made by the "set" command, which obey the
// protection and latch flags. Records are looked up by name without case, and modules see them
// through copies that change only when updated. Much of the state is global: the variable table,
// cvar_modifiedFlags, sv_cheats and com_developer. Tests that change these put them back or clear
// them before measuring.
class Cvar : public ::testing::Test {
protected:
	void SetUp() override { EnsureConsole(); }
	// Turns cheats back on for tests that follow one that disabled them, and resets the command
	// buffer. The variables themselves are not removed here, so a new test should use names of its
	// own.
	void TearDown() override
	{
		Cvar_Set("sv_cheats", "1");
		Cbuf_Init();
	}
};

// Looks the variable up by registering it with an empty default and no flags. An existing record
// keeps its value and archive flag, while an unknown name would be created without that flag and
// reported as not written. The lookup is a real registration, so it also has the side effects of
// one, such as clearing the user-created mark.
std::string ArchiveLine(const char *name)
{
	char line[1024];
	ConsoleVariable *v = Cvar_Get(name, "", 0);
	return Cvar_ArchiveLine(v, line, sizeof(line)) ? std::string(line) : std::string("(not written)");
}

} // namespace

TEST_F(Cvar, GetCreatesAndReadsBack)
{
	ConsoleVariable *v = Cvar_Get("tc_new", "2.5", CVAR_TEMP);
	ASSERT_NE(v, nullptr);
	EXPECT_STREQ(v->string, "2.5");
	EXPECT_STREQ(v->resetString, "2.5");
	EXPECT_FLOAT_EQ(v->value, 2.5f);
	EXPECT_EQ(v->integer, 2);
	// Creation itself counts as the first modification, so a new variable starts at 1 and is
	// marked modified.
	EXPECT_EQ(v->modificationCount, 1);
	EXPECT_EQ(v->modified, 1);
	EXPECT_EQ(Cvar_Get("TC_NEW", "9", 0), v);  // same record, without case
	EXPECT_STREQ(v->string, "2.5");
	EXPECT_FLOAT_EQ(Cvar_VariableValue("tc_new"), 2.5f);
	EXPECT_EQ(Cvar_VariableIntegerValue("tc_new"), 2);
	EXPECT_STREQ(Cvar_VariableString("Tc_New"), "2.5");
	// Three bytes leave room for two characters and the terminator, so "2.5" is cut to "2.".
	char buf[3];
	Cvar_VariableStringBuffer("tc_new", buf, sizeof(buf));
	EXPECT_STREQ(buf, "2.");

	// A name that does not exist reads as nothing and is not created.
	EXPECT_EQ(Cvar_VariableValue("tc_absent"), 0.0f);
	EXPECT_STREQ(Cvar_VariableString("tc_absent"), "");
	// The buffer still holds "2." from above, so an empty result proves that a missing name clears
	// it.
	Cvar_VariableStringBuffer("tc_absent", buf, sizeof(buf));
	EXPECT_STREQ(buf, "");
	EXPECT_EQ(Cvar_Flags("tc_absent"), int(CVAR_NONEXISTENT));
	// CVAR_MODIFIED is reported from the separate modified field, which is why clearing that field
	// below removes the bit from the result.
	EXPECT_EQ(Cvar_Flags("tc_new"), CVAR_TEMP | CVAR_MODIFIED);
	v->modified = 0;
	EXPECT_EQ(Cvar_Flags("tc_new"), CVAR_TEMP);
}

TEST_F(Cvar, BadNamesBecomeBadname)
{
	// Backslash separates the fields of an info string, while quote and semicolon have meaning in
	// command text, so none may stand in a name. The call still returns a usable record, under the
	// substitute name.
	for (const char *name : {"tc\\x", "tc\"x", "tc;x"}) {
		test_support::PrintCapture capture;
		ConsoleVariable *v = Cvar_Get(name, "1", 0);
		EXPECT_STREQ(v->name, "BADNAME");
		EXPECT_EQ(capture.Text(), std::string("invalid cvar name string: ") + name + "\n");
	}
}

TEST(CvarDeathTest, NullParametersAreFatal)
{
	// The statement runs in a child process, since the error ends it with code 3. There is no
	// fixture here, so the console has to be set up inside the statement.
	EXPECT_EXIT(
		{
			EnsureConsole();
			Cvar_Get("x", nullptr, 0);
		},
		::testing::ExitedWithCode(3), "Cvar_Get: NULL parameter");
}

TEST_F(Cvar, UserCreatedVariableIsTakenOverByTheEngine)
{
	// A user may set a variable before the engine registers it. The registration keeps the user's
	// value 1, takes 5 as the reset value and exchanges the user-created mark for its own flags.
	Now("set tc_user 1");
	EXPECT_EQ(Cvar_Flags("tc_user") & CVAR_USER_CREATED, CVAR_USER_CREATED);
	ConsoleVariable *v = Cvar_Get("tc_user", "5", CVAR_ARCHIVE);
	EXPECT_STREQ(v->string, "1");
	EXPECT_STREQ(v->resetString, "5");
	EXPECT_EQ(v->flags & (CVAR_USER_CREATED | CVAR_ARCHIVE), CVAR_ARCHIVE);

	// With CVAR_ROM the engine's value wins at once.
	Now("set tc_user_rom 1");
	v = Cvar_Get("tc_user_rom", "5", CVAR_ROM);
	EXPECT_STREQ(v->string, "5");
	EXPECT_EQ(v->latchedString, nullptr);
}

TEST_F(Cvar, MergingFlagsOfModulesAndServers)
{
	ConsoleVariable *v = Cvar_Get("tc_vm", "1", CVAR_VM_CREATED | CVAR_SERVER_CREATED);
	EXPECT_EQ(v->flags & CVAR_SERVER_CREATED, CVAR_SERVER_CREATED);  // a new variable keeps what it is given...
	Cvar_Get("tc_vm", "1", 0);  // ...and an engine registration takes both away
	EXPECT_EQ(v->flags & (CVAR_VM_CREATED | CVAR_SERVER_CREATED), 0);
	// A later registration by a module or server does not bring the marks back once the engine has
	// claimed the variable.
	Cvar_Get("tc_vm", "1", CVAR_VM_CREATED | CVAR_SERVER_CREATED);
	EXPECT_EQ(v->flags & (CVAR_VM_CREATED | CVAR_SERVER_CREATED), 0);
}

TEST_F(Cvar, DifferentInitialValuesWarnThroughTheDeveloperPrint)
{
	// Developer prints depend on this global pointer, so it is aimed at a variable the test
	// controls. It must be restored afterwards, because other tests compare printed text exactly
	// and an extra developer message would break them.
	ConsoleVariable *saved = com_developer;
	com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
	Cvar_Set("developer", "1");
	Cvar_Get("tc_twice", "a", 0);
	{
		test_support::PrintCapture capture;
		// The second default only causes the warning: the value stays "a", as checked at the end.
		Cvar_Get("tc_twice", "b", 0);
		EXPECT_EQ(capture.Text(), "Warning: cvar \"tc_twice\" given initial values: \"a\" and \"b\"\n");
	}
	Cvar_Set("developer", "0");
	com_developer = saved;
	EXPECT_STREQ(Cvar_VariableString("tc_twice"), "a");
}

TEST_F(Cvar, ProtectionFlagsRefuseUnforcedSets)
{
	struct Case {
		const char *name;
		int flags;
		const char *message;
	};
	// The last row shows the order of the checks: a variable that is both read-only and latched is
	// refused outright, so no pending value is left behind.
	const Case cases[] = {
		{"tc_rom", CVAR_ROM, "tc_rom is read only.\n"},
		{"tc_init", CVAR_INIT, "tc_init is write protected.\n"},
		{"tc_cheat", CVAR_CHEAT, "tc_cheat is cheat protected.\n"},
		{"tc_romlatch", CVAR_ROM | CVAR_LATCH, "tc_romlatch is read only.\n"},
	};
	// Cheats must be off here, or the cheat-protected row would accept the set.
	Cvar_Set("sv_cheats", "0");
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ConsoleVariable *v = Cvar_Get(c.name, "0", c.flags);
		// Cleared after the registration, which may itself report flags, so the comparison below
		// sees just those of the refused set.
		cvar_modifiedFlags = 0;
		EXPECT_EQ(Now(std::string("set ") + c.name + " 1"), c.message);
		EXPECT_STREQ(v->string, "0");
		EXPECT_EQ(v->latchedString, nullptr);
		// The refused set still reports the variable's flags as changed.
		EXPECT_EQ(cvar_modifiedFlags, c.flags);
		// Cvar_Set is forced and gets past the same flags that stopped the command.
		Cvar_Set(c.name, "2");
		EXPECT_STREQ(v->string, "2");
	}
	// With cheats allowed, cheat variables take unforced sets.
	Cvar_Set("sv_cheats", "1");
	EXPECT_EQ(Now("set tc_cheat 7"), "");
	EXPECT_STREQ(Cvar_VariableString("tc_cheat"), "7");
	// A name typed in another case is printed as typed.
	EXPECT_EQ(Now("set TC_ROM 1"), "TC_ROM is read only.\n");
}

TEST_F(Cvar, LatchedValuesWaitForTheNextRegistration)
{
	ConsoleVariable *v = Cvar_Get("tc_latch", "1", CVAR_LATCH);
	// Latching a new value raises the count by one although the current string does not change.
	int count = v->modificationCount;
	EXPECT_EQ(Now("set tc_latch 2"), "tc_latch will be changed upon restarting.\n");
	EXPECT_STREQ(v->string, "1");
	ASSERT_NE(v->latchedString, nullptr);
	EXPECT_STREQ(v->latchedString, "2");
	EXPECT_EQ(v->modificationCount, count + 1);
	// "The default" judges the current value 1 against the reset value, and the pending 2 is
	// listed on a line of its own.
	EXPECT_EQ(Now("print tc_latch"), "\"tc_latch\" is:\"1^7\", the default\nlatched: \"2\"\n");
	EXPECT_EQ(Now("set tc_latch 2"), "");  // the pending value again: nothing
	EXPECT_EQ(Now("set tc_latch 3"), "tc_latch will be changed upon restarting.\n");
	EXPECT_STREQ(v->latchedString, "3");

	// Setting it back to the current value drops the pending one silently.
	EXPECT_EQ(Now("set tc_latch 1"), "");
	EXPECT_EQ(v->latchedString, nullptr);

	// Registering the variable again is what puts a pending value into force: 4 moves into the
	// string and the latch is emptied.
	Now("set tc_latch 4");
	EXPECT_EQ(Cvar_Get("tc_latch", "1", CVAR_LATCH), v);
	EXPECT_STREQ(v->string, "4");
	EXPECT_EQ(v->latchedString, nullptr);

	// A forced set drops a pending value.
	Now("set tc_latch 5");
	Cvar_Set("tc_latch", "6");
	EXPECT_STREQ(v->string, "6");
	EXPECT_EQ(v->latchedString, nullptr);

	// Setting a range sets the current string again: the pending value goes.
	Now("set tc_latch 8");
	// The current value 6 lies inside 0 to 10, so the range leaves it unchanged and only the
	// pending 8 is lost.
	Cvar_CheckRange(v, 0, 10, true);
	EXPECT_EQ(v->latchedString, nullptr);
	EXPECT_STREQ(v->string, "6");
}

TEST_F(Cvar, RangesHoldValues)
{
	ConsoleVariable *v = Cvar_Get("tc_range", "5", 0);
	// The final argument asks for whole numbers. The limit applies from here on to forced sets
	// too, since the cases below go through Cvar_Set.
	Cvar_CheckRange(v, 0, 10, true);
	struct Case {
		const char *value;
		const char *stored;
		const char *warning;
	};
	// A fraction is cut off, so 3.7 gives 3, and text or "nan" falls back to the reset value 5.
	// For -2.5 both faults are named in a single warning, and the result is the minimum 0.
	const Case cases[] = {
		{"3.7", "3", "WARNING: cvar 'tc_range' must be integral, setting to 3\n"},
		{"abc", "5", "WARNING: cvar 'tc_range' must be numeric, setting to 5\n"},
		{"20", "10", "WARNING: cvar 'tc_range' out of range (max 10), setting to 10\n"},
		{"-2.5", "0", "WARNING: cvar 'tc_range' must be integral and is out of range (min 0), setting to 0\n"},
		{"nan", "5", "WARNING: cvar 'tc_range' must be numeric, setting to 5\n"},
		{"7", "7", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value);
		test_support::PrintCapture capture;
		Cvar_Set("tc_range", c.value);
		EXPECT_STREQ(v->string, c.stored);
		EXPECT_EQ(capture.Text(), c.warning);
	}

	// A malformed value takes the reset value, itself held to the range.
	ConsoleVariable *f = Cvar_Get("tc_frange", "50", 0);
	// The current value 50 is pulled to the maximum at once and stored with six decimals. "junk"
	// then falls back to the reset value 50, which is held to 2.5 in the same way.
	Cvar_CheckRange(f, 0.5f, 2.5f, false);
	EXPECT_STREQ(f->string, "2.500000");
	Cvar_Set("tc_frange", "junk");
	EXPECT_STREQ(f->string, "2.500000");
	test_support::PrintCapture capture;
	Cvar_Set("tc_frange", "0.1");
	EXPECT_EQ(capture.Text(), "WARNING: cvar 'tc_frange' out of range (min 0.500000), setting to 0.500000\n");
	// Registration passes the default through the range without warnings.
	capture.Clear();
	Cvar_Get("tc_frange", "99", 0);
	EXPECT_EQ(capture.Text(), "");
}

TEST_F(Cvar, SetFamilyAddsFlagsByTheFourthLetter)
{
	struct Case {
		const char *command;
		const char *name;
		int flag;
	};
	// The command name is found without case, but the letter that selects the flag is compared
	// exactly. "SETA" therefore sets the variable as plain "set" does and archives nothing.
	const Case cases[] = {
		{"seta", "tc_seta", CVAR_ARCHIVE},
		{"sets", "tc_sets", CVAR_SERVERINFO},
		{"setu", "tc_setu", CVAR_USERINFO},
		{"SETA", "tc_upper_seta", 0},  // compared with case
		{"set", "tc_set", 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.command);
		// Each row starts from zero so that the equality below covers just the flags this command
		// reports.
		cvar_modifiedFlags = 0;
		// The words after the name are joined with a space into one value, without needing quotes.
		Now(std::string(c.command) + " " + c.name + " two words");
		EXPECT_STREQ(Cvar_VariableString(c.name), "two words");
		int flags = Cvar_Flags(c.name);
		EXPECT_EQ(flags & (CVAR_ARCHIVE | CVAR_SERVERINFO | CVAR_USERINFO), c.flag);
		EXPECT_EQ(flags & CVAR_USER_CREATED, CVAR_USER_CREATED);
		EXPECT_EQ(cvar_modifiedFlags, CVAR_USER_CREATED | c.flag);
	}
	// The flag is added even when the set is refused.
	Cvar_Get("tc_seta_rom", "0", CVAR_ROM);
	EXPECT_EQ(Now("seta tc_seta_rom 1"), "tc_seta_rom is read only.\n");
	EXPECT_EQ(Cvar_Flags("tc_seta_rom") & CVAR_ARCHIVE, CVAR_ARCHIVE);

	EXPECT_EQ(Now("setu"), "usage: setu <variable> <value>\n");
	// With a name and no value the command prints the variable. A user-created variable has its
	// first value as reset value, hence "the default".
	EXPECT_EQ(Now("set tc_seta"), "\"tc_seta\" is:\"two words^7\", the default\n");
	EXPECT_EQ(Now("set tc_nothing_here"), "Cvar tc_nothing_here does not exist.\n");
	// A quoted empty argument still counts as a value, so the variable is created. The flags are
	// checked because an empty variable and a missing one both read as an empty string.
	EXPECT_EQ(Now("set tc_empty \"\""), "");
	EXPECT_STREQ(Cvar_VariableString("tc_empty"), "");
	EXPECT_NE(Cvar_Flags("tc_empty"), int(CVAR_NONEXISTENT));
}

TEST_F(Cvar, PrintShowsDefaultsLatchesAndDescriptions)
{
	ConsoleVariable *v = Cvar_Get("tc_print", "Abc", 0);
	EXPECT_EQ(Now("print tc_print"), "\"tc_print\" is:\"Abc^7\", the default\n");
	// Only the case differs from "Abc", so the variable still counts as being at its default.
	Cvar_Set("tc_print", "aBC");  // compared without case
	EXPECT_EQ(Now("print tc_print"), "\"tc_print\" is:\"aBC^7\", the default\n");
	Cvar_Set("tc_print", "x");
	// An empty description followed by a real one leaves just the real text to be printed.
	Cvar_SetDescription(v, "");
	Cvar_SetDescription(v, "What it is for");
	EXPECT_EQ(Now("print tc_print"), "\"tc_print\" is:\"x^7\" default:\"Abc^7\"\nWhat it is for\n");
	// For a read-only variable the print leaves out any remark about the default, even though the
	// value equals it.
	Cvar_Get("tc_print_rom", "r", CVAR_ROM);
	EXPECT_EQ(Now("print tc_print_rom"), "\"tc_print_rom\" is:\"r^7\"\n");
	EXPECT_EQ(Now("print"), "usage: print <variable>\n");
}

TEST_F(Cvar, Toggle)
{
	struct Case {
		const char *before;  // null: the variable does not exist
		const char *args;
		const char *after;
	};
	// The current value is looked for among the arguments and replaced by the one after it, so "b"
	// in "a b c" gives "c". Without a match the first argument is taken, and that is also how the
	// last value wraps round. With no arguments a nonzero value becomes 0 and zero or a missing
	// variable becomes 1, so 0.5 gives 0.
	const Case cases[] = {
		{"b", "a b c", "c"},
		{"c", "a b c", "a"},  // the last value is never compared
		{"x", "a b c", "a"},
		{"B", "a b c", "a"},  // compared with case
		{"0", "", "1"},
		{"1", "", "0"},
		{"0.5", "", "0"},
		{nullptr, "", "1"},
		{nullptr, "p q", "p"},
	};
	int n = 0;
	for (const Case &c : cases) {
		// A fresh name for each row keeps one row's result from becoming the next row's starting
		// value.
		std::string name = "tc_toggle" + std::to_string(n++);
		SCOPED_TRACE(name);
		if (c.before)
			Cvar_Get(name.c_str(), c.before, 0);
		Now("toggle " + name + " " + c.args);
		EXPECT_STREQ(Cvar_VariableString(name.c_str()), c.after);
	}
	EXPECT_EQ(Now("toggle"), "usage: toggle <variable> [value1, value2, ...]\n");
	// A single value is refused, since toggling needs at least two to choose between.
	EXPECT_EQ(Now("toggle tc_toggle0 a"), "toggle: nothing to toggle to\n");
}

TEST_F(Cvar, ResetAndUnset)
{
	ConsoleVariable *v = Cvar_Get("tc_reset", "def", 0);
	Cvar_Set("tc_reset", "other");
	Now("reset tc_reset");
	EXPECT_STREQ(v->string, "def");
	EXPECT_EQ(Now("reset"), "usage: reset <variable>\n");
	// Resetting an unknown name must not create it as a side effect.
	Now("reset tc_reset_absent");
	EXPECT_EQ(Cvar_Flags("tc_reset_absent"), int(CVAR_NONEXISTENT));

	// Only variables marked as user-created can be removed by the command, which keeps the engine
	// from losing records it holds pointers to. An unknown name is passed over without a message.
	EXPECT_EQ(Now("unset tc_reset"), "Error: unset: Variable tc_reset is not user created.\n");
	EXPECT_EQ(Now("unset"), "Usage: unset <varname>\n");
	EXPECT_EQ(Now("unset tc_unset_absent"), "");
	Now("set tc_unset_me 1");
	// Removal reports the flags of the variable that went away, so code watching these bits
	// notices the change.
	cvar_modifiedFlags = 0;
	EXPECT_EQ(Now("unset tc_unset_me"), "");
	EXPECT_EQ(Cvar_Flags("tc_unset_me"), int(CVAR_NONEXISTENT));
	EXPECT_EQ(cvar_modifiedFlags, CVAR_USER_CREATED);
}

TEST_F(Cvar, UnsetFreesTheSlotForTheNextVariable)
{
	ModuleConsoleVariable first = {}, again = {};
	Cvar_Register(&first, "tc_slot", "1", 0);
	ConsoleVariable *v = Cvar_Get("tc_slot", "1", 0);
	// The mark is set by hand because "unset" refuses variables that were registered by code.
	v->flags |= CVAR_USER_CREATED;
	Now("unset tc_slot");
	Cvar_Update(&first);  // a freed variable leaves the copy alone
	EXPECT_STREQ(first.string, "1");
	Cvar_Register(&again, "tc_slot_next", "2", 0);
	// A handle identifies a slot, not a name: the slot just freed goes to the next new variable,
	// which thus gets the number that the first copy still carries.
	EXPECT_EQ(again.handle, first.handle);
	EXPECT_STREQ(again.string, "2");
}

TEST_F(Cvar, ListingsReportTotalsWhateverMatches)
{
	Cvar_Get("tc_list_a", "1", CVAR_ARCHIVE | CVAR_LATCH);
	Cvar_Get("tc_list_b", "2", CVAR_SERVERINFO | CVAR_ROM);
	std::string all = Now("cvarlist");
	// A pattern without matches leaves only the summary. Its opening part, up to the total, must
	// also occur in the full listing, which proves that the total does not depend on the pattern.
	std::string none = Now("cvarlist tc_nomatch*");
	size_t totalAt = none.find(" total cvars\n");
	ASSERT_NE(totalAt, std::string::npos);
	EXPECT_EQ(none.substr(0, 1), "\n");
	EXPECT_NE(all.find(none.substr(0, totalAt)), std::string::npos);
	EXPECT_NE(none.find(" cvar indexes\n"), std::string::npos);

	std::string some = Now("cvarlist TC_LIST_*");
	// The rows end at the blank line before the summary, and adding one keeps the last row's
	// newline. The variable created later is listed first.
	EXPECT_EQ(some.substr(0, some.find("\n\n") + 1),
		"S  R      tc_list_b \"2\"\n"
		"     AL   tc_list_a \"1\"\n");

	Cvar_Set("tc_list_a", "9");
	Now("set tc_list_c 3");
	std::string modified = Now("cvar_modified tc_list_*");
	EXPECT_NE(modified.find("     AL   tc_list_a \"9\", default \"1\"\n"), std::string::npos);
	EXPECT_EQ(modified.find("tc_list_b"), std::string::npos);
	// A user-created variable's reset string is its first value: not modified.
	EXPECT_EQ(modified.find("tc_list_c"), std::string::npos);

	// The count of modified variables ignores the pattern.
	std::string countAll = Now("cvar_modified");
	std::string countNone = Now("cvar_modified tc_nomatch*");
	// Returns the last line with the newline before it. The search starts two characters from the
	// end so that it skips the newline closing the text.
	auto tail = [](const std::string &s) { return s.substr(s.rfind('\n', s.size() - 2)); };
	EXPECT_EQ(tail(countAll), tail(countNone));
}

TEST_F(Cvar, RestartResetsWhatMayBeReset)
{
	ConsoleVariable *plain = Cvar_Get("tc_rs_plain", "1", 0);
	ConsoleVariable *rom = Cvar_Get("tc_rs_rom", "1", CVAR_ROM);
	ConsoleVariable *init = Cvar_Get("tc_rs_init", "1", CVAR_INIT);
	ConsoleVariable *norestart = Cvar_Get("tc_rs_norestart", "1", CVAR_NORESTART);
	ConsoleVariable *latch = Cvar_Get("tc_rs_latch", "1", CVAR_LATCH);
	// Passing null registers the variable for a module without filling in a copy.
	Cvar_Register(nullptr, "tc_rs_vm", "1", 0);
	for (const char *name : {"tc_rs_plain", "tc_rs_rom", "tc_rs_init", "tc_rs_norestart", "tc_rs_latch", "tc_rs_vm"})
		Cvar_Set(name, "2");
	Now("set tc_rs_user 1");

	{
		test_support::PrintCapture capture;
		Now("cvar_restart");
	}
	// The restart goes through the reset values, but read-only, write-protected and no-restart
	// variables keep their 2. A user-created variable is removed, whereas the module's variable
	// merely goes back to 1.
	EXPECT_STREQ(plain->string, "1");
	EXPECT_STREQ(rom->string, "2");
	EXPECT_STREQ(init->string, "2");
	EXPECT_STREQ(norestart->string, "2");
	// The reset of a latched variable is itself latched.
	EXPECT_STREQ(latch->string, "2");
	ASSERT_NE(latch->latchedString, nullptr);
	EXPECT_STREQ(latch->latchedString, "1");
	EXPECT_EQ(Cvar_Flags("tc_rs_user"), int(CVAR_NONEXISTENT));
	EXPECT_STREQ(Cvar_VariableString("tc_rs_vm"), "1");

	Cvar_Set("tc_rs_vm", "2");
	// With true, the restart also removes variables created by modules, so the name is gone and
	// not just reset.
	Cvar_Restart(true);
	EXPECT_EQ(Cvar_Flags("tc_rs_vm"), int(CVAR_NONEXISTENT));
}

TEST_F(Cvar, CheatStateResetsCheatVariables)
{
	ConsoleVariable *c = Cvar_Get("tc_cheatstate", "1", CVAR_CHEAT | CVAR_LATCH);
	// The forced set changes the string despite the latch flag, while the command after it leaves
	// 6 pending. Resetting the cheat state has to undo both.
	Cvar_Set("tc_cheatstate", "5");
	Now("set tc_cheatstate 6");
	ASSERT_NE(c->latchedString, nullptr);
	Cvar_SetCheatState();
	EXPECT_STREQ(c->string, "1");
	EXPECT_EQ(c->latchedString, nullptr);
}

TEST_F(Cvar, SetValueFormatsWholeNumbersWithoutFraction)
{
	Cvar_SetValue("tc_value", 3.0f);
	EXPECT_STREQ(Cvar_VariableString("tc_value"), "3");
	Cvar_SetValue("tc_value", -0.25f);
	EXPECT_STREQ(Cvar_VariableString("tc_value"), "-0.250000");
	// The value is exactly representable as a float, so the printed digits are exact as well. It
	// takes the path for fractions, with six decimals, because it does not fit a 32-bit integer.
	Cvar_SetValue("tc_value", 3e9f);  // beyond 32 bits: not a whole number here
	EXPECT_STREQ(Cvar_VariableString("tc_value"), "3000000000.000000");
	Cvar_SetValueSafe("tc_value", 7.0f);
	EXPECT_STREQ(Cvar_VariableString("tc_value"), "7");
}

TEST_F(Cvar, ProtectedVariablesRefuseModules)
{
	Cvar_Get("tc_protected", "1", CVAR_PROTECTED);
	// A module's attempt raises a drop error before anything is stored, as the unchanged value
	// shows after the three calls. A null value gets a message of its own, and the number 2 is
	// already formatted as "2" when it is reported.
	EXPECT_DROP_ERROR(Cvar_SetSafe("tc_protected", "2"), "Restricted source tried to set \"tc_protected\" to \"2\"");
	EXPECT_DROP_ERROR(Cvar_SetSafe("tc_protected", nullptr), "Restricted source tried to modify \"tc_protected\"");
	EXPECT_DROP_ERROR(Cvar_SetValueSafe("tc_protected", 2), "Restricted source tried to set \"tc_protected\" to \"2\"");
	EXPECT_STREQ(Cvar_VariableString("tc_protected"), "1");
	// Modules' sets are forced otherwise, and may create variables.
	Cvar_Get("tc_modset", "1", CVAR_ROM);
	Cvar_SetSafe("tc_modset", "2");
	EXPECT_STREQ(Cvar_VariableString("tc_modset"), "2");
	Cvar_SetSafe("tc_modnew", "3");
	EXPECT_EQ(Cvar_Flags("tc_modnew") & CVAR_USER_CREATED, 0);
}

TEST_F(Cvar, ModuleCopiesFollowTheVariable)
{
	// The offsets pin the memory layout that modules share with the engine: four 4-byte fields,
	// then a 256-byte string, 16 + 256 = 272 bytes. Reordering or resizing a field would break
	// modules built against it.
	EXPECT_EQ(offsetof(ModuleConsoleVariable, handle), 0u);
	EXPECT_EQ(offsetof(ModuleConsoleVariable, modificationCount), 4u);
	EXPECT_EQ(offsetof(ModuleConsoleVariable, value), 8u);
	EXPECT_EQ(offsetof(ModuleConsoleVariable, integer), 12u);
	EXPECT_EQ(offsetof(ModuleConsoleVariable, string), 16u);
	EXPECT_EQ(sizeof(ModuleConsoleVariable), 272u);

	ModuleConsoleVariable mv;
	// The filler makes a field that registration failed to write stand out.
	memset(&mv, 0x5a, sizeof(mv));
	Cvar_Register(&mv, "tc_module", "4.5", 0);
	EXPECT_STREQ(mv.string, "4.5");
	EXPECT_FLOAT_EQ(mv.value, 4.5f);
	EXPECT_EQ(mv.integer, 4);
	EXPECT_EQ(Cvar_Flags("tc_module") & CVAR_VM_CREATED, CVAR_VM_CREATED);
	ConsoleVariable *v = Cvar_Get("tc_module", "4.5", 0);
	EXPECT_EQ(mv.modificationCount, v->modificationCount);

	// Setting the variable does not touch the copy. The module sees 8 only after it asks for an
	// update.
	Cvar_Set("tc_module", "8");
	EXPECT_STREQ(mv.string, "4.5");
	Cvar_Update(&mv);
	EXPECT_STREQ(mv.string, "8");
	EXPECT_EQ(mv.integer, 8);

	// 255 characters fit the copy; 256 do not.
	Cvar_Set("tc_module", std::string(255, 'x').c_str());
	Cvar_Update(&mv);
	EXPECT_EQ(strlen(mv.string), 255u);
	// The variable itself accepts 256 characters. It is the copy that has no room for them beside
	// the terminator, so the error comes from the update and not from the set.
	std::string tooLong(256, 'y');
	Cvar_Set("tc_module", tooLong.c_str());
	EXPECT_DROP_ERROR(Cvar_Update(&mv),
		"Cvar_Update: src " + tooLong + " length 256 exceeds MAX_CVAR_VALUE_STRING");

	ModuleConsoleVariable bad = mv;
	// Both values lie just outside the valid handles, which run from 0 to MAX_CVARS - 1.
	bad.handle = -1;
	EXPECT_DROP_ERROR(Cvar_Update(&bad), "Cvar_Update: handle out of range");
	bad.handle = MAX_CVARS;
	EXPECT_DROP_ERROR(Cvar_Update(&bad), "Cvar_Update: handle out of range");
}

TEST_F(Cvar, ModulesCannotMakeArchivedVariablesReadOnly)
{
	// Same exchange as in the test of differing initial values: the warning is a developer print,
	// so the pointer must lead to a variable set to 1, and the old one must come back.
	ConsoleVariable *saved = com_developer;
	com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
	Cvar_Set("developer", "1");
	{
		test_support::PrintCapture capture;
		// The two flags conflict for a module's variable, and it is read-only that gives way while
		// archiving stays.
		Cvar_Register(nullptr, "tc_module_rom", "1", CVAR_ROM | CVAR_ARCHIVE);
		EXPECT_EQ(capture.Text(), "^3WARNING: Unsetting CVAR_ROM cvar 'tc_module_rom', since it is also CVAR_ARCHIVE\n");
	}
	Cvar_Set("developer", "0");
	com_developer = saved;
	EXPECT_EQ(Cvar_Flags("tc_module_rom") & (CVAR_ROM | CVAR_ARCHIVE), CVAR_ARCHIVE);
}

TEST_F(Cvar, InfoStringsGatherFlaggedVariables)
{
	const int bit = CVAR_USERINFO;
	Cvar_Get("tc_info_old", "1", bit);
	Cvar_Get("tc_info_new", "2", bit);
	Cvar_Get("tc_info_empty", "", bit);
	std::string small = Cvar_InfoString(bit);
	std::string big = Cvar_InfoString_Big(bit);
	// The 1024 form lists oldest first and leaves empty values out; the
	// 8192 form lists newest first and keeps them.
	EXPECT_LT(small.find("\\tc_info_old\\1"), small.find("\\tc_info_new\\2"));
	EXPECT_EQ(small.find("tc_info_empty"), std::string::npos);
	EXPECT_LT(big.find("\\tc_info_new\\2"), big.find("\\tc_info_old\\1"));
	// The empty variable was registered last, so in the list that runs newest first it precedes
	// the other two.
	EXPECT_LT(big.find("\\tc_info_empty\\"), big.find("\\tc_info_new\\2"));
	// Eight bytes hold the first seven characters of the short form and a terminator.
	char buf[8];
	Cvar_InfoStringBuffer(bit, buf, sizeof(buf));
	EXPECT_EQ(std::string(buf), small.substr(0, 7));
}

TEST_F(Cvar, ArchiveLines)
{
	Cvar_Get("tc_arch", "a b", CVAR_ARCHIVE);
	EXPECT_EQ(ArchiveLine("tc_arch"), "seta tc_arch \"a b\"\n");
	Cvar_Get("tc_arch_latch", "1", CVAR_ARCHIVE | CVAR_LATCH);
	// The pending 2 is what gets written, not the 1 in force, so a change waiting for a restart
	// survives it.
	Now("set tc_arch_latch 2");
	EXPECT_EQ(ArchiveLine("tc_arch_latch"), "seta tc_arch_latch \"2\"\n");
	Cvar_Get("tc_arch_not", "1", 0);
	EXPECT_EQ(ArchiveLine("tc_arch_not"), "(not written)");

	// The longest value that fits the 1024-character line is written.
	std::string name = "tc_arch_long";
	// The fixed parts take 10 characters: "seta " is 5, the space and opening quote 2, the closing
	// quote and newline 2, and the terminator 1. With a 12-character name that leaves 1002 for the
	// value, and one more makes the whole line be refused, not cut.
	std::string fits(1024 - 10 - name.size(), 'v');
	Cvar_Get(name.c_str(), "", CVAR_ARCHIVE);
	Cvar_Set(name.c_str(), fits.c_str());
	EXPECT_EQ(ArchiveLine(name.c_str()), "seta " + name + " \"" + fits + "\"\n");
	Cvar_Set(name.c_str(), (fits + "v").c_str());
	test_support::PrintCapture capture;
	EXPECT_EQ(ArchiveLine(name.c_str()), "(not written)");
	EXPECT_EQ(capture.Text(), "^3WARNING: value of variable \"tc_arch_long\" too long to write to file\n");
}

// A value that a server or a module set must not add lines to the
// configuration file that runs at the next start.
TEST_F(Cvar, ArchivedValuesCannotInjectCommands)
{
	// A quote would end the quoted value early, and a line break of either kind would end the
	// command, so the text behind it could run as a command. Such values are left out entirely and
	// not escaped.
	const char *values[] = {
		"x\"\nquit\n\"",
		"x\" ; quit ; \"",
		"x\rquit",
		"x\nquit",
	};
	Cvar_Get("tc_inject", "", CVAR_ARCHIVE);
	for (const char *value : values) {
		SCOPED_TRACE(value);
		Cvar_Set("tc_inject", value);
		test_support::PrintCapture capture;
		EXPECT_EQ(ArchiveLine("tc_inject"), "(not written)");
		EXPECT_EQ(capture.Text(), "^3WARNING: variable \"tc_inject\" cannot be written to file safely\n");
	}
	// Nor may a module-made name, which stands outside the quotes.
	for (const char *name : {"tc_inj\nquit", "tc_inj quit", "tc_inj/*", "tc_inj//"}) {
		SCOPED_TRACE(name);
		Cvar_Register(nullptr, name, "1", CVAR_ARCHIVE);
		test_support::PrintCapture capture;
		EXPECT_EQ(ArchiveLine(name), "(not written)");
	}
	// A single slash opens no comment, so this name is still written.
	Cvar_Register(nullptr, "tc_inj/x", "1", CVAR_ARCHIVE);
	EXPECT_EQ(ArchiveLine("tc_inj/x"), "seta tc_inj/x \"1\"\n");
	// Semicolons and comment markers are harmless inside the quotes.
	Cvar_Set("tc_inject", "a;b // c /* d");
	EXPECT_EQ(ArchiveLine("tc_inject"), "seta tc_inject \"a;b // c /* d\"\n");
}

// The "seta" lines written read back to the same values through the buffer.
TEST_F(Cvar, ArchiveLinesReadBack)
{
	// These values contain separators, comment markers and a colour code, or nothing at all, which
	// the quotes must carry through unchanged.
	const char *values[] = {"plain", "two words", "a;b", "// not a comment", "", "^1colour", "x/*y*/z"};
	std::string script;
	int n = 0;
	for (const char *value : values) {
		std::string name = "tc_rb" + std::to_string(n++);
		Cvar_Get(name.c_str(), "", CVAR_ARCHIVE);
		Cvar_Set(name.c_str(), value);
		script += ArchiveLine(name.c_str());
	}
	// Without this step the comparison would pass even if the script did nothing, because the
	// variables would still hold the original values.
	for (int i = 0; i < n; i++)
		Cvar_Set(("tc_rb" + std::to_string(i)).c_str(), "overwritten");
	console_test::RunText(script);
	for (int i = 0; i < n; i++) {
		SCOPED_TRACE(values[i]);
		EXPECT_STREQ(Cvar_VariableString(("tc_rb" + std::to_string(i)).c_str()), values[i]);
	}
}

TEST_F(Cvar, CompletionListsEveryName)
{
	// The callback is a plain function pointer, so the lambda cannot capture a local and counts in
	// a static instead. It is cleared explicitly because a static keeps its value if the test is
	// repeated in one process.
	static int seen;
	seen = 0;
	Cvar_Get("tc_complete_me", "1", 0);
	Cvar_CommandCompletion([](const char *s) {
		if (!strcmp(s, "tc_complete_me"))
			seen++;
	});
	EXPECT_EQ(seen, 1);
}

TEST_F(Cvar, ArgumentCompletionOffersVariableNames)
{
	Cvar_Get("tc_complete_unique", "1", 0);
	// This command shares the prefix used further down, so it would be completed there if argument
	// completion looked at commands too.
	Cmd_AddCommand("tc_complete_cmd", nullptr);
	for (const char *command : {"vstr", "set", "toggle", "reset", "unset"}) {
		SCOPED_TRACE(command);
		EditField field = {};
		test_support::PrintCapture capture;
		// A single match is completed in full, with a backslash put in front and a space added
		// behind for the next argument.
		EXPECT_EQ(CompleteField(field, (std::string(command) + " tc_complete_u").c_str()),
			"\\" + std::string(command) + " tc_complete_unique ");
	}
	// Only variables: a command of a matching name is not offered.
	EditField field = {};
	EXPECT_EQ(CompleteField(field, "set tc_complete_c"), "\\set tc_complete_c");
	Cmd_RemoveCommand("tc_complete_cmd");
}

TEST(CvarDeathTest, FullTableIsFatalUnlessAnErrorIsBeingHandled)
{
	// The loop asks for one variable more than the table can hold, so creation must fail at the
	// latest on its last pass.
	EXPECT_EXIT(
		{
			EnsureConsole();
			for (int i = 0; i <= MAX_CVARS; i++)
				Cvar_Get(va("tc_full%d", i), "1", 0);
		},
		::testing::ExitedWithCode(3), "Error: Too many cvars, cannot create a new one!");
	// While an error is being handled a full table yields null instead of a second fatal error,
	// and that null ends the loop. Fewer than MAX_CVARS names fit because the console's own
	// variables already occupy slots. The child's exit code carries both results back to the test.
	EXPECT_EXIT(
		{
			EnsureConsole();
			int created = 0;
			com_errorEntered = true;
			while (Cvar_Get(va("tc_full%d", created), "1", 0))
				created++;
			// Slots freed by unset are taken again.
			ConsoleVariable *v = Cvar_Get("tc_full0", "1", 0);
			v->flags |= CVAR_USER_CREATED;
			Cmd_ExecuteString("unset tc_full0");
			bool reused = Cvar_Get("tc_again", "1", 0) != nullptr;
			exit(created < MAX_CVARS && reused ? 0 : 1);
		},
		::testing::ExitedWithCode(0), "");
}

TEST_F(Cvar, UnsetKeepsTheOthersReachable)
{
	// More variables than hash buckets, so chains hold several; removing
	// every third one from heads, middles and ends of chains and of the list
	// must leave the rest found.
	const int count = 300;
	for (int i = 0; i < count; i++)
		Now(va("set tc_chain%d %d", i, i));
	// Removes 0, 3, 6 and so on, 100 of the 300. The upper-case spelling checks that removal finds
	// names without case, as lookup does.
	for (int i = 0; i < count; i += 3)
		Now(va("unset TC_CHAIN%d", i));
	// Counts the variables found by name, to be compared with those met by the completion walk, so
	// that both ways of reaching a record agree after the removals. Here that is 200.
	int listed = 0;
	static int seen;
	seen = 0;
	Cvar_CommandCompletion([](const char *s) {
		if (!strncmp(s, "tc_chain", 8))
			seen++;
	});
	for (int i = 0; i < count; i++) {
		bool kept = i % 3 != 0;
		EXPECT_EQ(Cvar_Flags(va("tc_chain%d", i)) != int(CVAR_NONEXISTENT), kept) << i;
		if (kept) {
			// Comparing the number shows that the lookup returned this variable's own record and
			// not a neighbour's.
			EXPECT_EQ(Cvar_VariableIntegerValue(va("tc_chain%d", i)), i);
			listed++;
		}
	}
	EXPECT_EQ(seen, listed);
	// The names can be made again.
	Now("set tc_chain0 again");
	EXPECT_STREQ(Cvar_VariableString("tc_chain0"), "again");
}

TEST_F(Cvar, ResetForceResetAndSetLatched)
{
	ConsoleVariable *v = Cvar_Get("tc_force", "def", CVAR_ROM);
	Cvar_Set("tc_force", "changed");
	{
		test_support::PrintCapture capture;
		// Cvar_Reset obeys the protection flags, so a read-only variable keeps its value.
		// Cvar_ForceReset below ignores them.
		Cvar_Reset("tc_force");
		EXPECT_EQ(capture.Text(), "tc_force is read only.\n");
	}
	EXPECT_STREQ(v->string, "changed");
	Cvar_ForceReset("tc_force");
	EXPECT_STREQ(v->string, "def");
	Cvar_ForceReset("tc_force_absent");  // no value to create it with
	EXPECT_EQ(Cvar_Flags("tc_force_absent"), int(CVAR_NONEXISTENT));

	ConsoleVariable *l = Cvar_Get("tc_setlatched", "1", CVAR_LATCH);
	{
		test_support::PrintCapture capture;
		// Called from code, this behaves like the typed "set": the value waits in the latch and
		// the restart message is printed.
		Cvar_SetLatched("tc_setlatched", "2");
		EXPECT_EQ(capture.Text(), "tc_setlatched will be changed upon restarting.\n");
	}
	EXPECT_STREQ(l->string, "1");
	EXPECT_STREQ(l->latchedString, "2");
	// An unforced set of a new name makes a user variable, a forced one does not.
	Cvar_SetLatched("tc_setlatched_new", "x");
	EXPECT_EQ(Cvar_Flags("tc_setlatched_new") & CVAR_USER_CREATED, CVAR_USER_CREATED);
	Cvar_Set("tc_set_new", "x");
	EXPECT_EQ(Cvar_Flags("tc_set_new") & CVAR_USER_CREATED, 0);
}
