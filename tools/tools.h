// Fixture builders used by the tests and the command-line tools in tools/.
// Each builder gets its own section below.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvjw_tools {

bool WriteWholeFile(const std::string &path, const std::vector<uint8_t> &data);
void PutLE32(std::vector<uint8_t> &out, uint32_t v);

// ---- archive writer --------------------------------------------------------

// One file of a pk3/zip archive. Stored entries are written uncompressed,
// the others deflated.
struct ZipEntry {
	std::string name;
	std::vector<uint8_t> data;
	bool stored = false;
};
ZipEntry ZipText(const std::string &name, const std::string &text, bool stored = false);
// Writes the archive (replacing a file of that name); false on any failure.
bool WriteZipArchive(const std::string &path, const std::vector<ZipEntry> &entries);

// ---- bytecode assembler ----------------------------------------------------
// Text in, a bytecode module file ("vm/<name>.drvm") and its symbol map out.
//
//   ; comment   // comment   # comment (to the end of the line)
//   .version 2              header version 1 (default) or 2 (with jump table)
//   .stack 65536            bytes reserved for the program stack (default
//                           65536), added to the zero-filled length
//   .syscall Print 0        a named system call: as an operand it stands for
//                           the call target -1 - 0
//   .equ SIZE 64            a named constant
//   .code .data .lit .bss .jumptable   switch segment
//   name:                   a label: an instruction number in code, a
//                           module address elsewhere; an instruction may
//                           follow on the same line
// In code: one instruction per line, the mnemonics of the instruction set
// (undef ignore break enter leave call push pop const local jump eq ne lti
// lei gti gei ltu leu gtu geu eqf nef ltf lef gtf gef load1 load2 load4
// store1 store2 store4 arg block_copy sex8 sex16 negi add sub divi divu modi
// modu muli mulu band bor bxor bcom lsh rshi rshu negf addf subf divf mulf
// cvif cvfi), plus
//   syscall Print           const of the call target, then call
//   .opcode 60              a raw opcode byte with no operand
//   .raw 0x12 0x34          raw code bytes (they do not count as instructions)
//   .count 7                override the header's instruction count
// Operands: decimal or 0x hexadecimal integers, floats (2.5, -1e3, 2.5f:
// their bit pattern), 'c' characters, labels, system-call and equ names, and
// name+N / name-N.
// Data: .word v, v (32-bit, labels allowed) and .float f, f; literal bytes:
// .byte b, b, .string "text" (with a terminating zero; \n \t \\ \" \0),
// .ascii "text" (without), .align N; zero-filled: .space N; jump table
// (version 2): .word label, ...
// The literal segment is padded to a multiple of 4, so zero-filled labels are
// word aligned.

struct VmAsmOutput {
	bool ok = false;
	std::string error;                      // "line N: reason"
	std::vector<uint8_t> drvm;              // the module file
	std::string map;                        // the symbol map text
	std::map<std::string, int32_t> labels;  // instruction numbers and addresses
	int32_t instructionCount = 0;
	int32_t codeLength = 0;
	int32_t dataLength = 0, litLength = 0, bssLength = 0, jtrgLength = 0;
};

VmAsmOutput AssembleVm(const std::string &source);

// A module file from its parts, with every header field given as is (fault
// tests set inconsistent ones on purpose).
struct DrvmParts {
	int version = 1;
	int32_t instructionCount = 0;
	std::vector<uint8_t> code;
	std::vector<uint8_t> data;  // little-endian words
	std::vector<uint8_t> lit;
	int32_t bssLength = 0;
	std::vector<uint8_t> jumpTable;  // little-endian words (version 2)
};
std::vector<uint8_t> BuildDrvm(const DrvmParts &parts);

// Header word positions of a module file (byte offset = 4 * index).
enum DrvmHeaderWord : int {
	DRVM_MAGIC, DRVM_INSTRUCTION_COUNT, DRVM_CODE_OFFSET, DRVM_CODE_LENGTH, DRVM_DATA_OFFSET,
	DRVM_DATA_LENGTH, DRVM_LIT_LENGTH, DRVM_BSS_LENGTH, DRVM_JTRG_LENGTH,
};
void SetDrvmHeaderWord(std::vector<uint8_t> &file, int index, int32_t value);

// Writes <directory>/vm/<name>.drvm and, with withMap, <directory>/vm/<name>.map.
bool WriteVmModule(const std::string &directory, const std::string &name, const VmAsmOutput &out, bool withMap);

// ---- map builder -----------------------------------------------------------

} // namespace kvjw_tools
