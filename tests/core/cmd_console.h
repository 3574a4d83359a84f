// Brings up the console (test_support::EnsureConsole) and the file system
// once per test program, and runs text through them.
#pragma once

#include <csetjmp>
#include <cstring>
#include <string>

#include "core/core.h"
#include "support/capture.h"
#include "support/test_support.h"

namespace console_test {

using test_support::EnsureConsole;

// Starts the file system on a base directory of its own, with the base
// game's "default.cfg", unless another test already did; answers the game
// directory on disk that scripts are read from and written to.
inline std::string EnsureFileSystem()
{
	EnsureConsole();
	if (!FS_Initialized()) {
		std::string base = test_support::MakeTempDir("cmdfs");
		test_support::WriteText(base + "/cmdgame/default.cfg", "// nothing\n");
		// Game directories that earlier tests chose stay.
		test_support::StartFileSystem(base, base, "cmdgame", Cvar_VariableString("fs_game"),
			Cvar_VariableString("fs_basegame"));
	}
	const char *game = Cvar_VariableString("fs_game");
	if (!game[0])
		game = Cvar_VariableString("com_basegame");
	if (!game[0])
		game = BASEGAME;
	return std::string(Cvar_VariableString("fs_homepath")) + "/" + game;
}

// Appends the text to the buffer, runs it, and answers what was printed.
inline std::string RunText(const std::string &text)
{
	test_support::PrintCapture capture;
	Cbuf_AddText(text.c_str());
	Cbuf_Execute();
	return capture.Text();
}

// Runs one line at once, as EXEC_NOW does, and answers what was printed.
inline std::string Now(const std::string &line)
{
	test_support::PrintCapture capture;
	Cmd_ExecuteString(line.c_str());
	return capture.Text();
}

// Types `text` into the field, as if it were all the line so far, and
// presses the completion key; answers what the field then holds.
inline std::string CompleteField(EditField &field, const char *text)
{
	Field_Clear(&field);
	Dr_strncpyz(field.buffer, text, sizeof(field.buffer));
	field.cursor = int(strlen(field.buffer));
	Field_AutoComplete(&field);
	return field.buffer;
}

} // namespace console_test

// Runs a statement that must end in a drop error with the expected text.
#define EXPECT_DROP_ERROR(statement, expected) \
	EXPECT_EQ(test_support::DropMessage([&] { statement; }), std::string(expected))
