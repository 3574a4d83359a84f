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
