// The test bytecode assembler: layout, labels, names, the map and its errors.
#include <gtest/gtest.h>

#include <cstring>

#include "core/core.h"
#include "tools/tools.h"

using kvjw_tools::AssembleVm;
using kvjw_tools::VmAsmOutput;

namespace {

// Assembles short sources and compares the resulting image, labels, map and error texts with
// values worked out by hand. The image tests read header words to find the code and data, then
// check bytes at fixed offsets, so a change to a source moves the numbers after it. Word reads 32
// bits, little-endian, at any byte offset, since operands follow one-byte opcodes without
// alignment.
uint32_t Word(const std::vector<uint8_t> &f, size_t at)
{
	return Com_ReadLE32(f.data() + at);
}

} // namespace

TEST(VmAssembler, LaysOutCodeDataLiteralsAndZeroFill)
{
	VmAsmOutput out = AssembleVm(R"(
		.stack 1024
		.syscall Print 3
		.equ SIZE 8
	; comment
	start:  enter 8        // comment
		const text     # comment
		arg 8
		syscall Print
		const SIZE+1
		leave 8
		.data
	table:	.word 1, start, buf, 'A'
	half:	.float 0.5
		.lit
	text:	.string "hi:\n"
	raw:	.byte 1, 2, 255
		.bss
	buf:	.space 100
	)");
	ASSERT_TRUE(out.ok) << out.error;
	EXPECT_EQ(out.instructionCount, 7);  // syscall is two instructions
	// In source order: enter, const, arg, the two halves of syscall, const, leave. A four-byte
	// operand makes 5 bytes, arg's one-byte operand 2, and the bare call 1.
	EXPECT_EQ(out.codeLength, 5 + 5 + 2 + 5 + 1 + 5 + 5);
	// Four words and one float.
	EXPECT_EQ(out.dataLength, 20);
	// The string takes 5 bytes with its terminator and the raw bytes 3.
	EXPECT_EQ(out.litLength, 8);  // padded to a multiple of 4
	// The .stack size is added to the zero fill.
	EXPECT_EQ(out.bssLength, 100 + 1024);
	EXPECT_EQ(out.labels["start"], 0);
	// Also 0, like start: code labels count instructions, while the others count bytes through
	// data, literals and zero fill in turn. Hence text is at 20 and buf at 20 + 8 = 28.
	EXPECT_EQ(out.labels["table"], 0);
	EXPECT_EQ(out.labels["half"], 16);
	EXPECT_EQ(out.labels["text"], 20);
	EXPECT_EQ(out.labels["raw"], 25);
	EXPECT_EQ(out.labels["buf"], 28);

	const std::vector<uint8_t> &f = out.drvm;
	ASSERT_GE(f.size(), 32u);
	EXPECT_EQ(Word(f, 0), 0x12721444u);
	EXPECT_EQ(Word(f, 4), 7u);
	EXPECT_EQ(Word(f, 8), 32u);
	EXPECT_EQ(Word(f, 12), uint32_t(out.codeLength));
	uint32_t data = Word(f, 16);
	EXPECT_EQ(data, 32u + uint32_t(out.codeLength));
	EXPECT_EQ(Word(f, 20), 20u);
	EXPECT_EQ(Word(f, 24), 8u);
	EXPECT_EQ(Word(f, 28), 1124u);
	// Code: enter 8, const text (20), arg 8, const -4 (Print), call ...
	EXPECT_EQ(f[32], 3);
	EXPECT_EQ(Word(f, 33), 8u);
	EXPECT_EQ(f[37], 8);
	EXPECT_EQ(Word(f, 38), 20u);
	EXPECT_EQ(f[42], 33);
	EXPECT_EQ(f[43], 8);
	EXPECT_EQ(f[44], 8);
	// System call 3 is encoded as -1 - 3.
	EXPECT_EQ(int32_t(Word(f, 45)), -4);
	EXPECT_EQ(f[49], 5);
	// The call at 49 has no operand, so the next const is at 50 and its value, SIZE+1 = 9, at 51.
	EXPECT_EQ(Word(f, 51), 9u);
	// Data words, then the literal bytes.
	EXPECT_EQ(Word(f, data), 1u);
	// A code label used as data gives its instruction number.
	EXPECT_EQ(Word(f, data + 4), 0u);
	EXPECT_EQ(Word(f, data + 8), 28u);
	EXPECT_EQ(Word(f, data + 12), uint32_t('A'));
	float half;
	uint32_t bits = Word(f, data + 16);
	memcpy(&half, &bits, 4);
	EXPECT_EQ(half, 0.5f);
	// The explicit length of 5 brings the terminating zero into the comparison.
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(&f[data + 20]), 5), std::string("hi:\n\0", 5));
	EXPECT_EQ(f[data + 25], 1);
	EXPECT_EQ(f[data + 27], 255);
	// The image ends after 20 data and 8 literal bytes; zero fill appears only as a length in the
	// header.
	EXPECT_EQ(f.size(), data + 28);
	// Map: code labels in segment 0 by instruction number, the rest in 1.
	EXPECT_EQ(out.map, "0 0 start\n1 0 table\n1 10 half\n1 14 text\n1 19 raw\n1 1c buf\n");
}

// Version 2 has one more header word, the table's length in bytes (two entries, 8), so code starts
// at 36. The table closes the image and holds instruction numbers: b is 1, a is 0.
TEST(VmAssembler, VersionTwoCarriesTheJumpTable)
{
	VmAsmOutput out = AssembleVm(".version 2\n a: enter 8\n b: const 1\n leave 8\n .jumptable\n .word b, a\n");
	ASSERT_TRUE(out.ok) << out.error;
	const std::vector<uint8_t> &f = out.drvm;
	EXPECT_EQ(Word(f, 0), 0x12721445u);
	EXPECT_EQ(Word(f, 32), 8u);
	EXPECT_EQ(Word(f, 8), 36u);
	EXPECT_EQ(Word(f, f.size() - 8), 1u);
	EXPECT_EQ(Word(f, f.size() - 4), 0u);
}

TEST(VmAssembler, RawBytesAndCountOverride)
{
	VmAsmOutput out = AssembleVm(" enter 8\n .opcode 60\n .raw 0x08 1 0 0\n .count 99\n");
	ASSERT_TRUE(out.ok) << out.error;
	// .count replaces the stated number only; the code length still follows the bytes emitted.
	EXPECT_EQ(out.instructionCount, 99);
	EXPECT_EQ(out.codeLength, 5 + 1 + 4);
	EXPECT_EQ(out.drvm[37], 60);
	EXPECT_EQ(out.drvm[38], 8);
}

TEST(VmAssembler, ErrorsNameTheLine)
{
	struct Row {
		const char *source;
		const char *error;
	};
	const Row rows[] = {
		{" enter 8\n bogus\n", "line 2: unknown instruction: bogus"},
		{" enter\n", "line 1: enter needs an operand"},
		{" add 3\n", "line 1: add takes no operand"},
		{" const nowhere\n", "line 1: unknown name: nowhere"},
		{"a: enter 8\na: leave 8\n", "line 2: name defined twice: a"},
		{" arg 256\n", "line 1: arg takes an offset of 0 to 255"},
		{" enter 8\n .jumptable\n .word 0\n", "line 0: a jump table needs .version 2"},
		{" syscall Missing\n", "line 1: unknown system call: Missing"},
		{".data\n .byte 1\n", "line 2: expected .word or .float"},
		{".lit\n .string nope\n", "line 2: expected a quoted string"},
		{".version 3\n", "line 1: .version takes 1 or 2"},
		{".data\n .word 1\n", "line 0: no instructions"},
		{" const 0x1ffffffff\n", "line 1: value out of range: 0x1ffffffff"},
	};
	for (const Row &r : rows) {
		// A failed expectation does not stop the loop, so the trace tells which source it belongs
		// to.
		SCOPED_TRACE(r.source);
		VmAsmOutput out = AssembleVm(r.source);
		EXPECT_FALSE(out.ok);
		EXPECT_EQ(out.error, r.error);
		// A failed assembly must not leave a partial image behind.
		EXPECT_TRUE(out.drvm.empty());
	}
}
