// Test programs of the instruction set, shared by the interpreter's tests
// and the tests that run them both interpreted and compiled.
#pragma once

#include <bit>
#include <cstdint>
#include <ostream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/tools.h"
#include "vm/vm_local.h"

namespace vm_test {

inline int32_t Bits(float f)
{
	return std::bit_cast<int32_t>(f);
}

struct OpCase {
	const char *name;
	const char *body;  // runs between enter 16 and leave 16
	int32_t expected;
};

// Entry frame base after "enter 16" in a module with the default 64 KiB
// image: the image size minus the 48-byte entry frame minus 16.
inline constexpr int32_t kBase = 65536 - 48 - 16;

inline const OpCase kOpCases[] = {
	{"undef_ignore", "const 5\n undef\n ignore", 5},
	{"push_pop", "push\n pop\n const 3", 3},
	{"pop", "const 1\n const 2\n pop", 1},
	{"const", "const -123456", -123456},
	{"const_hex", "const 0xdeadbeef", int32_t(0xdeadbeef)},
	{"local", "local 4", kBase + 4},
	{"local_negative", "local -8", kBase - 8},
	{"jump", "const skip\n jump\n const 1\n leave 16\nskip:\n const 2", 2},
	{"store1_load1", "local 0\n const 0x1ff\n store1\n local 0\n load1", 0xff},
	{"load1_zero_extends", "local 0\n const 0x80\n store1\n local 0\n load1", 0x80},
	{"store2_load2", "local 0\n const 0x18001\n store2\n local 0\n load2", 0x8001},
	{"store2_odd_address_aligns", "local 1\n const 0x4321\n store2\n local 0\n load2", 0x4321},
	{"store4_load4", "local 0\n const 0x12345678\n store4\n local 0\n load4", 0x12345678},
	{"store4_unaligned_aligns", "local 2\n const 77\n store4\n local 0\n load4", 77},
	{"arg", "const 77\n arg 8\n local 8\n load4", 77},
	{"block_copy",
	 "local 0\n const 0x01020304\n store4\n local 8\n local 0\n block_copy 4\n local 8\n load4", 0x01020304},
	{"sex8", "const 255\n sex8", -1},
	{"sex8_positive", "const 0x17f\n sex8", 127},
	{"sex16", "const 32768\n sex16", -32768},
	{"negi", "const 5\n negi", -5},
	{"negi_min", "const 0x80000000\n negi", INT32_MIN},
	{"add", "const 2\n const 3\n add", 5},
	{"add_wraps", "const 0x7fffffff\n const 1\n add", INT32_MIN},
	{"sub", "const 2\n const 3\n sub", -1},
	{"divi", "const -7\n const 2\n divi", -3},
	{"divi_by_zero", "const 7\n const 0\n divi", 0},
	{"divi_min_by_minus_one", "const 0x80000000\n const -1\n divi", INT32_MIN},
	{"divu", "const 0xfffffffe\n const 2\n divu", 0x7fffffff},
	{"divu_by_zero", "const 7\n const 0\n divu", 0},
	{"modi", "const -7\n const 2\n modi", -1},
	{"modi_by_zero", "const 7\n const 0\n modi", 0},
	{"modi_min_by_minus_one", "const 0x80000000\n const -1\n modi", 0},
	{"modu", "const 0xffffffff\n const 10\n modu", 5},
	{"muli", "const -3\n const 4\n muli", -12},
	{"mulu", "const 0x10000\n const 0x10001\n mulu", 0x10000},
	{"band", "const 12\n const 10\n band", 8},
	{"bor", "const 12\n const 10\n bor", 14},
	{"bxor", "const 12\n const 10\n bxor", 6},
	{"bcom", "const 0\n bcom", -1},
	{"lsh", "const 1\n const 4\n lsh", 16},
	{"lsh_33", "const 1\n const 33\n lsh", 0},
	{"lsh_64_uses_low_bits", "const 1\n const 65\n lsh", 2},
	{"rshi", "const -8\n const 1\n rshi", -4},
	{"rshi_40", "const -8\n const 40\n rshi", -1},
	{"rshi_40_positive", "const 8\n const 40\n rshi", 0},
	{"rshu", "const 0x80000000\n const 31\n rshu", 1},
	{"rshu_40", "const -8\n const 40\n rshu", 0},
	{"negf", "const 1.5\n negf", Bits(-1.5f)},
	{"addf", "const 1.5\n const 2.25\n addf", Bits(3.75f)},
	{"subf", "const 1.5\n const 2.25\n subf", Bits(-0.75f)},
	{"divf", "const 1.0\n const 4.0\n divf", Bits(0.25f)},
	{"mulf", "const 1.5\n const 2.0\n mulf", Bits(3.0f)},
	{"cvif", "const -7\n cvif", Bits(-7.0f)},
	{"cvfi", "const 2.9\n cvfi", 2},
	{"cvfi_negative", "const -2.9\n cvfi", -2},
	{"cvfi_large", "const 3e9\n cvfi", INT32_MAX},
	{"cvfi_large_negative", "const -3e9\n cvfi", INT32_MIN},
	{"cvfi_nan", "const 0x7fc00000\n cvfi", INT32_MIN},
	{"unknown_opcodes_pass", "const 9\n .opcode 60\n .opcode 200\n .opcode 255", 9},
};

// Whole modules run by more than one set of tests.

// entry(1, a, b) returns a + b, entry(2, a, b) a * b, any other call -1;
// the call number is word 2 of the entry frame (local 16 + 8 after enter 16).
inline constexpr char kDispatchModule[] = R"(
entry:
	enter 16
	local 24
	load4
	const 1
	eq one
	local 24
	load4
	const 2
	eq two
	const -1
	leave 16
one:
	local 28        ; first argument
	load4
	local 32        ; second argument
	load4
	add
	leave 16
two:
	local 28
	load4
	local 32
	load4
	muli
	leave 16
)";

// Returns 1 + system call 0 with the arguments 3 and 4.
inline constexpr char kSystemCallTwoArgumentsModule[] = R"(
	.syscall Combine 0
	enter 16
	const 3
	arg 8
	const 4
	arg 12
	syscall Combine
	const 1
	add
	leave 16
)";

// Nine arguments reach the entry point: the ninth is word 11 of its frame.
inline constexpr char kNinthArgumentModule[] = "enter 16\n local 60\n load4\n leave 16\n";

// Calls system calls 0 and 4 (targets -1 and -5) and returns the sum.
inline constexpr char kSystemCallTargetsModule[] = "enter 16\n const -1\n call\n const -5\n call\n add\n leave 16\n";

// entry() returns 20 - 6 + 100 through a call with two arguments; a
// function's arguments lie 8 bytes above the caller's frame base.
inline constexpr char kFunctionCallsModule[] = R"(
entry:
	enter 24
	const 20
	arg 8
	const 6
	arg 12
	const diff
	call
	const 100
	add
	leave 24
diff:
	enter 8
	local 16
	load4
	local 20
	load4
	sub
	leave 8
)";

// fact(n), recursive, for modules that call it with n at arg 8.
inline constexpr char kFactorialFunction[] = R"(
fact:
	enter 16
	local 24        ; n
	load4
	const 1
	gti more
	const 1
	leave 16
more:
	local 24
	load4
	const 1
	sub
	arg 8
	const fact
	call
	local 24
	load4
	muli
	leave 16
)";

// entry(0, n) returns fact(n).
inline const std::string kFactorialModule = std::string(R"(
entry:
	enter 16
	local 28
	load4
	arg 8
	const fact
	call
	leave 16
)") + kFactorialFunction;

// The seed modules of fuzzing, both of the bounded fuzz tests here and of
// the libFuzzer target's corpus (fuzz/seeds.cpp): between them every kind
// of instruction, calls and recursion, system calls with blocks, texts and
// a nested call, float arithmetic, block copies, every section and a jump
// table.
struct SeedModule {
	const char *name;
	std::string source;
};

inline const SeedModule kSeedModules[] = {
	// Calls, recursion, loads and stores, system calls with arguments, one
	// of them asking for a call back into the module.
	{"calls", R"(
	.syscall Poke 0
	.syscall Nested 3
	entry:
		enter 24
		local 32
		load4
		const 5
		lti small
		const buf
		arg 8
		const 16
		arg 12
		const text
		arg 16
		syscall Poke
		pop
		const buf
		arg 8
		const 8
		arg 12
		const text
		arg 16
		const 1
		arg 20
		syscall Nested
		leave 24
	small:
		local 32
		load4
		arg 8
		const fact
		call
		local 36
		load4
		const 3
		muli
		add
		leave 24
	)" + std::string(kFactorialFunction) + R"(
	.data
	w:	.word 1, 2, 3, fact
	.lit
	text: .string "some text"
	.bss
	buf: .space 64
	)"},
	// Floats, block copies and branches of every kind.
	{"floats-branches", R"(
	.version 2
	entry:
		enter 32
		const 1.5
		const 2.5
		mulf
		cvfi
		const 3
		lti small
		const buf
		const w
		block_copy 12
	small:
		const w
		load4
		cvif
		const 0.5
		gtf big
		const 0
		leave 32
	big:
		local 40
		load2
		sex16
		const -1
		call
		leave 32
	.data
	w:	.word 5, 6, 7
	.jumptable
		.word entry, small, big
	.bss
	buf: .space 16
	)"},
	// A loop with a counter in the frame, float compares and block copies.
	{"loop-floats", R"(
	.version 2
	entry:
		enter 16
		local 8
		const 0
		store4
	loop:
		local 8
		local 8
		load4
		const 1
		add
		store4
		const buf
		const w
		block_copy 8
		local 8
		load4
		cvif
		const 2.5
		mulf
		const 40.0
		ltf loop
		local 8
		load4
		const 100
		lti loop
		const w
		load4
		leave 16
	.data
	w:	.word 5, 6, 7
	.jumptable
		.word entry, loop
	.bss
	buf: .space 16
	)"},
};

// entry(0, address) returns the word at address; the data holds
// 0x11111111 at 0 and 0x22222222 at 4.
inline constexpr char kLoadWordModule[] = R"(
	.data
w0: .word 0x11111111
w1: .word 0x22222222
	.code
	enter 16
	local 28
	load4
	load4
	leave 16
)";

inline void PrintTo(const OpCase &c, std::ostream *os)
{
	*os << c.name;
}

struct BranchCase {
	const char *op;
	const char *a;
	const char *b;
	int32_t taken;
};

inline const BranchCase kBranchCases[] = {
	{"eq", "3", "3", 1}, {"eq", "3", "4", 0}, {"ne", "3", "4", 1}, {"ne", "3", "3", 0},
	{"lti", "-1", "1", 1}, {"lti", "1", "1", 0}, {"lei", "1", "1", 1}, {"lei", "2", "1", 0},
	{"gti", "1", "-1", 1}, {"gti", "1", "1", 0}, {"gei", "1", "1", 1}, {"gei", "-2", "1", 0},
	{"ltu", "1", "-1", 1}, {"ltu", "-1", "1", 0}, {"leu", "-1", "-1", 1}, {"leu", "-1", "1", 0},
	{"gtu", "-1", "1", 1}, {"gtu", "1", "-1", 0}, {"geu", "-1", "1", 1}, {"geu", "1", "2", 0},
	{"eqf", "1.5", "1.5", 1}, {"eqf", "1.5", "2.5", 0}, {"nef", "1.5", "2.5", 1}, {"nef", "0.0", "-0.0", 0},
	{"ltf", "-1.0", "0.5", 1}, {"ltf", "0.5", "-1.0", 0}, {"lef", "0.5", "0.5", 1}, {"lef", "1.5", "0.5", 0},
	{"gtf", "0.5", "-1.0", 1}, {"gtf", "-1.0", "0.5", 0}, {"gef", "0.5", "0.5", 1}, {"gef", "-1.5", "0.5", 0},
};

inline void PrintTo(const BranchCase &c, std::ostream *os)
{
	*os << c.op << " " << c.a << " " << c.b;
}

struct FaultCase {
	const char *name;
	const char *source;
	const char *message;
};

inline const FaultCase kFaultCases[] = {
	{"call_to_instruction_count", "enter 16\n const 4\n call\n leave 16\n",
	 "VM program counter out of range in OP_CALL"},
	{"call_far", "enter 16\n const 0x7fffffff\n call\n leave 16\n", "VM program counter out of range in OP_CALL"},
	{"jump_to_instruction_count", "enter 16\n const 4\n jump\n leave 16\n",
	 "VM program counter out of range in OP_JUMP"},
	{"jump_negative", "enter 16\n const -3\n jump\n leave 16\n", "VM program counter out of range in OP_JUMP"},
	{"branch_to_missing_instruction", "enter 16\n const 1\n const 1\n eq 99\n const 0\n leave 16\n",
	 "VM program counter out of range"},
	{"run_off_the_end", "enter 16\n const 1\n", "VM program counter out of range"},
	{"return_address_overwritten",
	 "enter 16\n const f\n call\n leave 16\nf:\n enter 8\n local 8\n const 1\n store4\n const 0\n leave 8\n",
	 "VM program counter out of range in OP_LEAVE"},
	{"return_address_far",
	 "enter 16\n const f\n call\n leave 16\nf:\n enter 8\n local 8\n const 999999\n store4\n const 0\n leave 8\n",
	 "VM program counter out of range in OP_LEAVE"},
	{"operand_stack_overflow", "enter 16\nloop:\n const 1\n const loop\n jump\n", "VM operand stack overflow"},
	{"operand_stack_underflow", "enter 16\n pop\n const 1\n leave 16\n", "VM operand stack underflow"},
	{"binary_on_one_value", "enter 16\n const 1\n add\n leave 16\n", "VM operand stack underflow"},
	{"program_stack_overflow", "f:\n enter 4096\n const f\n call\n leave 4096\n", "VM program stack overflow"},
	{"huge_frame", "enter 0x7fffffff\n const 1\n leave 0x7fffffff\n", "VM program stack overflow"},
	{"negative_frame", "enter -0x7fffffff\n const 1\n leave 16\n", "VM program stack overflow"},
	{"leave_past_top", "enter 16\n const 1\n leave 0x40000000\n", "VM program stack overflow"},
	{"empty_stack_at_end", "enter 16\n leave 16\n", "Interpreter error: opStack = 0"},
};

inline void PrintTo(const FaultCase &c, std::ostream *os)
{
	*os << c.name;
}

// One copy of n bytes at the image's end, of a module whose image is `size`
// bytes: one range starts at the end minus n plus `shift`, the other at 0.
struct EdgeCopy {
	int32_t size, n, shift;
	bool sourceAtEnd;
	int32_t Start() const { return size - n + shift; }
	int32_t Dest() const { return sourceAtEnd ? 0 : Start(); }
	int32_t Source() const { return sourceAtEnd ? Start() : 0; }
	// Both ranges wholly inside the image.
	bool Inside() const { return Start() >= 0 && Start() + n <= size; }
};

// Starts at the end minus n, minus n minus 1 and minus n plus 1, for counts
// on both sides of the inlined copy's limit of 16 bytes.
inline std::vector<EdgeCopy> EdgeCopies(std::initializer_list<int32_t> sizes)
{
	std::vector<EdgeCopy> all;
	for (int32_t size : sizes)
		for (int32_t n : {1, 4, 15, 16, 17, 64})
			for (int32_t shift : {-1, 0, 1})
				for (bool sourceAtEnd : {false, true})
					all.push_back({size, n, shift, sourceAtEnd});
	return all;
}

inline std::string EdgeCopyName(const EdgeCopy &c)
{
	return "image" + std::to_string(c.size) + "_n" + std::to_string(c.n) + "_" + (c.sourceAtEnd ? "from" : "to") +
	       "_end" + (c.shift < 0 ? "_minus1" : c.shift > 0 ? "_plus1" : "");
}

inline void PrintTo(const EdgeCopy &c, std::ostream *os)
{
	*os << EdgeCopyName(c);
}

// A module of exactly `size` bytes of image whose entry copies n bytes from
// its second argument to its first.
inline std::string EdgeCopyModule(int32_t size, int32_t n)
{
	return "entry:\n enter 16\n local 28\n load4\n local 32\n load4\n block_copy " + std::to_string(n) +
	       "\n const 0\n leave 16\n .stack " + std::to_string(size) + "\n";
}

// "enter 8, const 7, leave 8" as bytes: the smallest module that answers.
inline std::vector<uint8_t> ReturnSevenCode()
{
	return {OP_ENTER, 8, 0, 0, 0, OP_CONST, 7, 0, 0, 0, OP_LEAVE, 8, 0, 0, 0};
}

// That module as the parts of a file of the given format version.
inline kvjw_tools::DrvmParts ReturnSeven(int version = 1)
{
	kvjw_tools::DrvmParts parts;
	parts.version = version;
	parts.instructionCount = 3;
	parts.code = ReturnSevenCode();
	parts.bssLength = 65536;
	return parts;
}

} // namespace vm_test
