// Bytecode virtual machine: game-module loading, interpreter, PowerPC
// compiler and the system-call bridge.
//
// Until the machine is built, this folder holds the least the core calls.
#pragma once

#include "core/core.h"

void VM_Init();
void VM_Clear();
void VM_Forced_Unload_Start();
void VM_Forced_Unload_Done();
