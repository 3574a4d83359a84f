// Bytecode virtual machine, local: the loader's records, the module table,
// the system-call bridge, the interpreter, the PowerPC compiler with its
// test-only image entry, and the PowerPC encoder tables. Only the VM's own
// files, its tests and its benchmark include this header; the other
// subsystems use vm/vm.h.
//
// Sections (search for "[SECTION]"):
//   MODULES (vm.cpp), INTERPRETER (vm_interpreted.cpp), COMPILER
//   (vm_powerpc.cpp), POWERPC ENCODER (vm_powerpc_asm.cpp)
#pragma once

#include "vm/vm.h"

#include <vector>

// [SECTION] MODULES -------------------------------------------------------------

constexpr int32_t VM_MAGIC = 0x12721444;
constexpr int32_t VM_MAGIC_VER2 = 0x12721445;
constexpr int32_t VM_STACK_RESERVE = 0x10000; // the program stack's room below the image top

// A bytecode file's header in host order, with the file it came from. Every
// offset and length in it has been checked against fileLength.
struct vmHeader_t {
	int32_t vmMagic;
	int32_t instructionCount;
	int32_t codeOffset;
	int32_t codeLength;
	int32_t dataOffset;
	int32_t dataLength;
	int32_t litLength;
	int32_t bssLength;
	int32_t jtrgLength;    // version 2 only, else 0
	const byte *file;
	int32_t fileLength;
};

extern vm_t vmTable[MAX_VM];
extern vm_t *currentVM;
extern vm_t *lastVM;
extern int vm_debugLevel;

// Loads "vm/<name>.drvm" into the module (allocate: take the image and the
// jump table from the hunk; else refill the existing ones in place).
// Fills *header; the file stays loaded in *fileBuffer for the caller to
// release with FS_FreeFile. False when the file is missing (the slot has
// been freed); a malformed file is a drop error.
bool VM_LoadDRVM(vm_t *vm, bool allocate, vmHeader_t *header, void **fileBuffer);
// The checks and copies of VM_LoadDRVM over bytes in memory. path names the
// file in messages.
void VM_LoadDRVMBuffer(vm_t *vm, const char *path, const byte *file, int32_t length, bool allocate,
                       vmHeader_t *header);
void VM_LoadSymbols(vm_t *vm);
void VM_VmInfo_f();
void VM_VmProfile_f();

// Carries system call number `call` of a bytecode module whose calling frame
// starts at frameBase: writes the number into word 1 of the frame, lowers
// stackPointer below the frame, hands the handler the number and the
// argument words (read through the mask) and returns its result. Shared by
// the interpreter and the compiled code.
int32_t VM_SystemCall(vm_t *vm, int32_t frameBase, int32_t call);
// Lays out an entry call's frame below stackPointer (return marker -1, a
// zero word, then the call number and its arguments) and returns its base;
// a frame outside stackLimit and the image top is a drop error. Shared by
// the interpreter and the compiled code.
int32_t VM_PushEntryFrame(vm_t *vm, const int32_t *args);

// Errors of the machine. Com_Error unless a trap is installed: a harness that
// runs many faulty modules in a row (the fuzz test) traps them, because
// Com_Error turns a quick series of drop errors into a fatal one. A trap
// must not return.
typedef void (*VmErrorTrap)(int level, const char *message);
extern VmErrorTrap vm_errorTrap;
void VM_Error(int level, const char *fmt, ...) KVJW_PRINTF(2, 3) KVJW_NORETURN;

// Watchdog: when above 0, the control transfers (calls, jumps, taken
// branches, returns) an interpreted entry call may make before it is
// abandoned with the drop error "VM run limit reached". 0: no limit.
extern int32_t vm_runLimit;

// Diagnostics kept with the symbol support.
const char *VM_ValueToSymbol(vm_t *vm, int32_t value);
const VmSymbol *VM_ValueToFunctionSymbol(vm_t *vm, int32_t value);
int32_t VM_SymbolToValue(vm_t *vm, const char *symbol);
void VM_StackTrace(vm_t *vm, int32_t programCounter, int32_t programStack);
const char *VM_Indent(vm_t *vm);
void VM_LogSyscalls(int32_t *args);
int ParseHex(const char *text);

// [SECTION] INTERPRETER ---------------------------------------------------------

enum vmOpcode_t : int32_t {
	OP_UNDEF, OP_IGNORE, OP_BREAK, OP_ENTER, OP_LEAVE, OP_CALL, OP_PUSH, OP_POP, OP_CONST, OP_LOCAL,
	OP_JUMP, OP_EQ, OP_NE, OP_LTI, OP_LEI, OP_GTI, OP_GEI, OP_LTU, OP_LEU, OP_GTU, OP_GEU, OP_EQF,
	OP_NEF, OP_LTF, OP_LEF, OP_GTF, OP_GEF, OP_LOAD1, OP_LOAD2, OP_LOAD4, OP_STORE1, OP_STORE2,
	OP_STORE4, OP_ARG, OP_BLOCK_COPY, OP_SEX8, OP_SEX16, OP_NEGI, OP_ADD, OP_SUB, OP_DIVI, OP_DIVU,
	OP_MODI, OP_MODU, OP_MULI, OP_MULU, OP_BAND, OP_BOR, OP_BXOR, OP_BCOM, OP_LSH, OP_RSHI, OP_RSHU,
	OP_NEGF, OP_ADDF, OP_SUBF, OP_DIVF, OP_MULF, OP_CVIF, OP_CVFI,
	OP_MAX
};

constexpr int VM_OPSTACK_SIZE = 256;  // words, the first the empty position

void VM_PrepareInterpreter(vm_t *vm, const vmHeader_t *header);
int32_t VM_CallInterpreted(vm_t *vm, int32_t *args);

// [SECTION] COMPILER ------------------------------------------------------------
// Compiles a module to 32-bit PowerPC code at load (linux / SysV calling
// convention). On return the module is either compiled (codeImage,
// codeLength, destroy and compiled set) or, where this host is not a 32-bit
// PowerPC, left with compiled 0 for the interpreter (a notice says so once).
// A module that cannot be compiled soundly is refused with a drop error and
// its slot is freed.
void VM_Compile(vm_t *vm, vmHeader_t *header);
int32_t VM_CallCompiled(vm_t *vm, int32_t *args);
void VM_Destroy_Compiled(vm_t *self);
// Called from compiled code: system call target (negative) from a frame
// whose base is programStack; block copy inside the current module's image,
// refused with a drop error when either range passes the image's end.
int32_t VM_AsmCall(int32_t target, int32_t programStack);
void VM_BlockCopy(int32_t dest, int32_t src, int32_t count);
// The compiled image as it would be made, in ordinary memory and on any
// host, for inspection: header, float pool and code words (host order).
// Fills instructionOffsets with addresses inside *image; leaves the module
// as it was otherwise. Errors as VM_Compile.
void VM_CompileImage(vm_t *vm, const vmHeader_t *header, std::vector<uint32_t> *image);
// Image layout.
constexpr int32_t VM_PPC_HEADER_WORDS = 7;
constexpr int32_t VM_PPC_ENTRY_STUB_WORDS = 17;

// [SECTION] POWERPC ENCODER ---------------------------------------------------
// Builds 32-bit PowerPC instruction words (big-endian words, primary opcode
// in the top six bits) from a fixed table of instructions. The compiler
// addresses table rows by number, so the order of powerpcRow_t is part of
// the interface. An operand that does not fit its field, is misaligned, or
// is refused, and a wrong argument count, is an error the caller gets back:
// the encoder never hands out a word whose fields were silently cut.

enum powerpcRow_t : int32_t {
	PPC_CMPLWI, PPC_CMPWI, PPC_CMPW, PPC_CMPLW, PPC_FCMPU, PPC_LI, PPC_LIS, PPC_ADDI, PPC_ADDIS,
	PPC_BLTM, PPC_BC, PPC_BCL, PPC_B, PPC_BL, PPC_BLR, PPC_BCTR, PPC_BCTRL, PPC_RLWINM, PPC_NOP,
	PPC_ORI, PPC_XORIS, PPC_LDX, PPC_LWZX, PPC_SLW, PPC_AND, PPC_SUB, PPC_LBZX, PPC_NEG, PPC_NOT,
	PPC_STWX, PPC_STBX, PPC_MULLW, PPC_ADD, PPC_LHZX, PPC_XOR, PPC_MFLR, PPC_STHX, PPC_MR, PPC_OR,
	PPC_DIVWU, PPC_MTLR, PPC_MTCTR, PPC_DIVW, PPC_LFSX, PPC_SRW, PPC_STFSX, PPC_SRAW, PPC_EXTSH,
	PPC_EXTSB, PPC_LWZ, PPC_LBZ, PPC_STW, PPC_STWU, PPC_STB, PPC_LHZ, PPC_STH, PPC_LFS, PPC_LFD,
	PPC_STFS, PPC_STFD, PPC_LD, PPC_FDIVS, PPC_FSUBS, PPC_FADDS, PPC_FMULS, PPC_STD, PPC_STDU,
	PPC_FRSP, PPC_FCTIWZ, PPC_FSUB, PPC_FNEG,
	PPC_NUM_OPCODES
};

constexpr int32_t PPC_NUM_OPERANDS = 26;
constexpr int32_t PPC_MAX_OPERANDS = 8;
constexpr uint32_t PPC_NOP_WORD = 0x60000000u; // ori 0, 0, 0

// Processor flags of a row.
constexpr uint32_t PPC_OPCODE_PPC = 1;     // in the 32-bit PowerPC set (every row)
constexpr uint32_t PPC_OPCODE_POWER = 2;
constexpr uint32_t PPC_OPCODE_64 = 16;     // 64-bit only: illegal on the target
constexpr uint32_t PPC_OPCODE_COMMON = 64;

// Operand flags.
constexpr uint32_t PPC_OPERAND_SIGNED = 1;
constexpr uint32_t PPC_OPERAND_FAKE = 4;   // takes no argument; its value comes from the word

// Dialect the encoder works in (32-bit PowerPC).
constexpr int PPC_DIALECT_32 = 1;

// Places a field that needs more than a mask and a shift. Sets *errmsg to a
// reason when the value cannot be encoded.
typedef uint32_t (*powerpcInserter_t)(uint32_t insn, int32_t value, int dialect, const char **errmsg);

struct powerpc_opcode {
	const char *name;
	uint32_t opcode;     // the word with the fixed bits set
	uint32_t mask;       // which bits are fixed
	uint32_t flags;      // PPC_OPCODE_*
	uint8_t operands[PPC_MAX_OPERANDS]; // powerpc_operands indexes, ended by 0
};

struct powerpc_operand {
	uint32_t mask;       // the field's value mask before shifting
	int32_t shift;
	powerpcInserter_t insert;
	uint32_t flags;      // PPC_OPERAND_*
};

extern const powerpc_opcode powerpc_opcodes[PPC_NUM_OPCODES];
extern const powerpc_operand powerpc_operands[PPC_NUM_OPERANDS];

uint32_t insert_bdm(uint32_t insn, int32_t value, int dialect, const char **errmsg);
uint32_t insert_bo(uint32_t insn, int32_t value, int dialect, const char **errmsg);
uint32_t insert_ras(uint32_t insn, int32_t value, int dialect, const char **errmsg);
uint32_t insert_rbs(uint32_t insn, int32_t value, int dialect, const char **errmsg);

// Room enough for every encoder message with a row name.
constexpr int PPC_ASM_ERROR_SIZE = 128;

// Encodes row `row` with `count` operand values in assembler order
// (registers as numbers, displacements in bytes). On success returns true
// and sets *word. On failure returns false, sets *word to the nop word and,
// when error is given, writes the reason there (at most errorSize bytes,
// always terminated); the caller must refuse what it was building rather
// than emit the word.
[[nodiscard]] bool asm_instruction(int32_t row, int32_t count, const int32_t *arguments, uint32_t *word,
                                   char *error, int errorSize);
