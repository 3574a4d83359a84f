// Module instances. No module can load yet; these keep the core's calls whole.
#include "vm/vm.h"

void VM_Init() {}
void VM_Clear() {}
void VM_Forced_Unload_Start() {}
void VM_Forced_Unload_Done() {}
