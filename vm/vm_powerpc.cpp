// Compiled mode. The PowerPC compiler is not part of this build yet: a module
// asked to run compiled is interpreted instead, with a notice printed once.
#include "vm/vm.h"

void VM_Compile(vm_t *vm, vmHeader_t *)
{
	static bool noticed;
	if (!noticed) {
		Com_Printf("VM_Compile: no compiler for this host, interpreting the bytecode instead\n");
		noticed = true;
	}
	vm->compiled = 0;
}

int32_t VM_CallCompiled(vm_t *vm, int32_t *args)
{
	return VM_CallInterpreted(vm, args);
}

void VM_Destroy_Compiled(vm_t *) {}
