// Brings up the console variables, the command buffer and the commands once
// per test program, the way start-up does, and runs text through them.
#pragma once

#include <csetjmp>
#include <cstring>
#include <string>

#include "core/core.h"
#include "support/capture.h"
#include "support/test_support.h"

namespace console_test {

inline void EnsureConsole()
{
	static bool buffered;
	if (Cvar_Flags("sv_cheats") == CVAR_NONEXISTENT)
		Cvar_Init();
	if (!buffered) {
		Cbuf_Init();
		buffered = true;
	}
	if (!Cmd_FindCommand("echo"))
		Cmd_Init();
}

// Starts the file system on a base directory of its own, with the base
// game's "default.cfg", unless another test already did; answers the game
// directory on disk that scripts are read from and written to.
inline std::string EnsureFileSystem()
{
	EnsureConsole();
	if (!FS_Initialized()) {
		std::string base = test_support::MakeTempDir("cmdfs");
		// A base game of its own runs standalone, without the official archives.
		test_support::WriteText(base + "/cmdgame/default.cfg", "// nothing\n");
		for (const char *root : {"fs_basepath", "fs_homepath", "com_basegame"}) {
			const char *value = strcmp(root, "com_basegame") ? base.c_str() : "cmdgame";
			Cvar_Get(root, value, CVAR_INIT);
			Cvar_Set2(root, value, true);
		}
		FS_InitFilesystem();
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

} // namespace console_test

// Runs a statement that must end in a drop error with the expected text.
// Errors that follow each other within 100 ms count as a loop and turn
// fatal, so each expected error waits that long first.
#define EXPECT_DROP_ERROR(statement, expected)                          \
	do {                                                                \
		std::string dropMessage_ = "(no error)";                        \
		Sys_Sleep(110);                                                 \
		if (setjmp(abortframe) == 0) {                                  \
			statement;                                                  \
		} else {                                                        \
			dropMessage_ = com_errorMessage;                            \
		}                                                               \
		EXPECT_EQ(dropMessage_, std::string(expected));                 \
	} while (0)
