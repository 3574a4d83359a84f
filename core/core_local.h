// Engine core, local: the text console and its log, and the platform
// layer's start-up internals.
// Only the core's files and its tests include this header; the other
// subsystems use core/core.h.
//
// Sections: SYS (sys_main.cpp, sys_unix.cpp), CONSOLE
// (con_tty.cpp, con_log.cpp)
#pragma once

#include "core/core.h"

// [SECTION] SYS (sys_main.cpp, sys_unix.cpp) ----------------------------------

void Sys_PlatformInit();
void Sys_PlatformExit();
int Sys_Main(int argc, char **argv);
int Sys_JoinArguments(int argc, char **argv, char *out, int outSize);
// The SDL version check of start-up.
bool Sys_LinkedLibraryRecentEnough();
void Sys_SigHandler(int signal);
// Runs the shutdown of a signal the handler recorded.
void Sys_CheckSignals();

// [SECTION] CONSOLE (con_tty.cpp, con_log.cpp) --------------------------------

// Whether standard input is an interactive terminal; this platform's start-up
// never sets it, so the text console runs in its plain line mode.
extern bool stdinIsATTY;
void CON_Init();
void CON_Shutdown();
char *CON_Input();
void CON_Print(const char *msg);
int CON_LogWrite(const char *in);
int CON_LogRead(char *out, int outSize);
int CON_LogSize();
void Sys_AnsiColorPrint(const char *msg);
