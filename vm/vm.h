// Bytecode virtual machine: game-module loading, interpreter, PowerPC
// compiler and the system-call bridge.
//
// The three game modules are code from outside the engine. Their data image
// is their only sandbox: every address a module uses, and every address it
// hands the engine, is reduced into that image before it is touched.
//
// This header holds what the other subsystems call; the loader's records,
// the interpreter, the compiler and its PowerPC encoder tables are in
// vm_local.h.
//
// Sections (search for "[SECTION]"): MODULES (vm.cpp)
#pragma once

#include "core/core.h"

// [SECTION] MODULES -------------------------------------------------------------

// How a module runs: the value of vm_game, vm_cgame and vm_ui. Every value
// other than 0 and 1 means compiled.
enum VmInterpretMode : int32_t { VMI_NATIVE = 0, VMI_BYTECODE = 1, VMI_COMPILED = 2 };

// Word 0 is the system-call number, words 1 onward the arguments as the
// module passed them (module addresses, floats as bit patterns). A bytecode
// module's handler always gets VM_SYSCALL_WORDS readable words.
typedef int32_t (*VmSystemCallHandler)(int32_t *args);
constexpr int VM_SYSCALL_WORDS = 32;

constexpr int MAX_VM = 3;
constexpr int VM_ENTRY_ARGS = 10;             // arguments of VM_Call after the call number

// One line of a symbol map.
struct VmSymbol {
	VmSymbol *next;
	int32_t symValue;      // a position in codeImage
	int32_t profileCount;
	char symName[1];       // the characters and a terminating zero
};

typedef intptr_t (*VmNativeEntry)(int, ...);

struct vm_t {
	int32_t stackPointer;  // top of the program stack, an address in the image
	VmSystemCallHandler systemCallHandler;
	char name[MAX_QPATH];  // empty: a free slot
	void *libraryHandle;
	VmNativeEntry nativeEntry;
	void (*destroy)(vm_t *self);
	int32_t executing;
	int32_t compiled;
	void *codeImage;       // interpreter words or compiled code (platform allocator)
	int32_t codeLength;
	int32_t *instructionOffsets; // per instruction number, its position in codeImage (hunk)
	int32_t instructionCount;
	byte *dataImage;       // hunk; none for a native module
	int32_t dataMask;      // image size - 1, the size a power of two
	int32_t stackLimit;    // image size - 65536
	int32_t symbolCount;
	VmSymbol *symbols;
	int32_t callDepth;
	int32_t breakCount;
	int32_t *jumpTargets;
	int32_t jumpTargetCount;
	// Interpreter only: word count of codeImage before its end guard.
	int32_t codeWords;
};

void VM_Init();
vm_t *VM_Create(const char *module, VmSystemCallHandler systemCalls, int32_t interpret);
// VM_Create for a bytecode image already in memory (tools and tests): the
// same checks and steps, without the search path and the symbol map.
vm_t *VM_CreateFromMemory(const char *module, const byte *file, int32_t length, VmSystemCallHandler systemCalls,
                          int32_t interpret);
int32_t VM_Call(vm_t *vm, int32_t callnum, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0,
                int32_t a4 = 0, int32_t a5 = 0, int32_t a6 = 0, int32_t a7 = 0, int32_t a8 = 0, int32_t a9 = 0);
void VM_Free(vm_t *vm);
void VM_Clear();
vm_t *VM_Restart(vm_t *vm);
void VM_Forced_Unload_Start();
void VM_Forced_Unload_Done();
void VM_Debug(int level);
intptr_t VM_DllSyscall(intptr_t arg, ...);

// Module addresses to engine pointers, reduced into the image. A string the
// pointer starts always ends inside the image block: the image keeps zero
// bytes past its last module-writable byte.
void *VM_ArgPtr(intptr_t vmAddr);
void *VM_ExplicitArgPtr(vm_t *vm, intptr_t vmAddr);
// The one checked way to reach a block of module memory: the pointer for
// vmAddr (none for address 0) with *length cut so that the block lies inside
// the image (a negative length becomes 0). Native modules get the address and
// the length unchanged.
void *VM_ExplicitArgBlock(vm_t *vm, intptr_t vmAddr, int32_t *length);
void *VM_ArgBlock(intptr_t vmAddr, int32_t *length);
// The same for system-call handlers that refuse a bad block: the pointer to
// `length` bytes at vmAddr, or a drop error naming `what` when any of them
// lies outside the image or the length is negative. A length of 0 gives the
// plain pointer (none for address 0).
void *VM_CheckedBlock(int32_t vmAddr, int64_t length, const char *what);
// An output buffer of `size` bytes a text is copied into: a size below 1 is
// a drop error too.
char *VM_CheckedBuffer(int32_t vmAddr, int32_t size, const char *what);
// A text argument; address 0 reads as the empty string.
const char *VM_ArgString(int32_t vmAddr);
// Vectors are copied in and out, so a module's alignment never matters. The
// optional form reads address 0 as the zero vector.
void VM_ReadVec3(int32_t vmAddr, vec3_t out, const char *what);
void VM_ReadOptionalVec3(int32_t vmAddr, vec3_t out, const char *what);

// The system calls every game module has under the same names, their
// arguments checked as above; each takes the argument words after the call
// number.
void VM_CvarRegisterCall(const int32_t *args);         // record, name, default, flags
void VM_CvarUpdateCall(const int32_t *args);           // record
int32_t VM_OpenFileCall(const int32_t *args);          // path, handle out, mode -> length
int32_t VM_SeekCall(const int32_t *args);              // handle, offset, origin
int32_t VM_RealTimeCall(const int32_t *args);          // calendar out (may be 0)
void VM_RoundVectorCall(const int32_t *args);          // vector, rounded in place
// Calls 100 to 106 (memset, memcpy, strncpy, sine, cosine, arc tangent,
// square root): true with *result for one of them.
bool VM_MemoryAndMathCall(int32_t call, const int32_t *args, int32_t *result);
