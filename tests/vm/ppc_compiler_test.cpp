// PowerPC compiler: the image it builds (read as words on any host), the
// modules it refuses, the block-copy bridge, and, on a 32-bit PowerPC host,
// compiled modules run for real: the report, the release, and every escape a
// module could try, refused at least as tightly as the interpreter does.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "vm_programs.h"
#include "vm_test_support.h"

using namespace vm_test;

namespace {

constexpr bool kCompilerHost =
#if defined(__powerpc__) && !defined(__powerpc64__)
    true;
#else
    false;
#endif

uint32_t W(int32_t row, std::initializer_list<int32_t> args)
{
	uint32_t word = 0;
	char error[PPC_ASM_ERROR_SIZE];
	EXPECT_TRUE(asm_instruction(row, int32_t(args.size()), args.begin(), &word, error, sizeof(error))) << error;
	return word;
}

// gpr_list / fpr_list positions the tests name.
constexpr int kR3 = 3, kR17 = 17, kR12 = 12, kR14 = 14, kR16 = 16, kR0 = 0, kCr7 = 7;

class PpcCompiler : public VmTest {
protected:
	// Assembles source, loads it interpreted and builds its compiled image.
	std::vector<uint32_t> Compile(const std::string &source)
	{
		std::vector<uint32_t> image;
		vm = Load(source, VMI_BYTECODE, "ppc");
		EXPECT_NE(vm, nullptr);
		if (!vm)
			return image;
		vmHeader_t header;
		VM_LoadDRVMBuffer(vm, "vm/ppc.drvm", file.data(), int32_t(file.size()), false, &header);
		VM_CompileImage(vm, &header, &image);
		base = Address32(image.data());
		return image;
	}

	// The compile error, or "" when the module compiled.
	std::string CompileError(const std::string &source)
	{
		std::vector<uint32_t> image;
		CaughtError e = CatchVmError([&] { Compile(source); });
		EXPECT_TRUE(!e.raised || e.level == ErrorDrop);
		return e.message;
	}

	static uint32_t Address32(const void *p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

	// Word index in the image of instruction i's code.
	size_t CodeOf(int32_t i) const { return size_t((uint32_t(vm->instructionOffsets[i]) & ~3u) - base) / 4; }

	// The words of instructions [from, to).
	std::vector<uint32_t> Words(const std::vector<uint32_t> &image, int32_t from, int32_t to) const
	{
		return std::vector<uint32_t>(image.begin() + long(CodeOf(from)), image.begin() + long(CodeOf(to)));
	}

	int32_t Label(const std::string &name) { return lastAsm.labels.at(name); }

	vm_t *vm = nullptr;
	uint32_t base = 0;
};

bool Contains(const std::vector<uint32_t> &words, uint32_t w)
{
	return std::find(words.begin(), words.end(), w) != words.end();
}

} // namespace

// [SECTION] the image -----------------------------------------------------------

TEST_F(PpcCompiler, HeaderPoolAndEntryStub)
{
	std::vector<uint32_t> image = Compile(R"(
		enter 16
		const 1.5
		const 2.5
		addf
		const 1.5
		mulf
		cvfi
		leave 16
	)");
	ASSERT_GE(image.size(), size_t(VM_PPC_HEADER_WORDS + 2 + VM_PPC_ENTRY_STUB_WORDS));
	// Two distinct floats in the pool, in order of first use.
	EXPECT_EQ(image[0], 28u + 4u * 2u);
	EXPECT_EQ(image[0] + image[1], image.size() * 4);
	EXPECT_EQ(image[4], Address32(vm->instructionOffsets));
	EXPECT_EQ(image[5], uint32_t(vm->dataMask));
	EXPECT_EQ(image[6], 0x59800004u);
	float pool[2];
	memcpy(pool, &image[7], 8);
	EXPECT_EQ(pool[0], 1.5f);
	EXPECT_EQ(pool[1], 2.5f);

	const std::vector<uint32_t> stub = {
	    W(PPC_MFLR, {0}),         W(PPC_STWU, {1, -32, 1}), W(PPC_STW, {14, 16, 1}), W(PPC_STW, {16, 20, 1}),
	    W(PPC_STW, {15, 24, 1}),  W(PPC_STW, {0, 36, 1}),   W(PPC_MR, {14, 3}),      W(PPC_MR, {16, 4}),
	    W(PPC_MR, {15, 5}),       W(PPC_BL, {32}),          W(PPC_LWZ, {14, 16, 1}), W(PPC_LWZ, {16, 20, 1}),
	    W(PPC_LWZ, {15, 24, 1}),  W(PPC_LWZ, {0, 36, 1}),   W(PPC_ADDI, {1, 1, 32}), W(PPC_MTLR, {0}),
	    W(PPC_BLR, {}),
	};
	std::vector<uint32_t> entry(image.begin() + image[0] / 4, image.begin() + image[0] / 4 + 17);
	EXPECT_EQ(entry, stub);
	// Instruction 0 follows the stub; function starts carry no flag bit.
	EXPECT_EQ(CodeOf(0), image[0] / 4 + 17);
	EXPECT_EQ(vm->instructionOffsets[0] & 1, 0);
	EXPECT_EQ(vm->instructionOffsets[1] & 1, 1);
	// The second 1.5 comes from pool entry 0 again (into whichever float
	// register is free: the field is masked out).
	auto loadsEntry0 = [&](int32_t from, int32_t to) {
		for (uint32_t w : Words(image, from, to))
			if ((w & 0xFC1FFFFFu) == (W(PPC_LFS, {0, 28, kR14}) & 0xFC1FFFFFu))
				return true;
		return false;
	};
	EXPECT_TRUE(loadsEntry0(1, 3));
	EXPECT_TRUE(loadsEntry0(4, 6));
}

TEST_F(PpcCompiler, ConstantsFoldIntoTheirUsers)
{
	std::vector<uint32_t> image = Compile(R"(
		enter 16
		local 28
		load4
	c5:	const 5
		add
	c0:	const 0
		add
	cbig: const 40000
		add
	done: local 28
		load4
	eqc: const 40000
		eq yes
	ltc: const 40000
		lti yes
		const 0
		leave 16
	yes: const 1
		leave 16
	)");
	const int t = kR3;  // the one value on the stack lives in r3
	EXPECT_EQ(Words(image, Label("c5"), Label("c0")), std::vector<uint32_t>{W(PPC_ADDI, {t, t, 5})});
	EXPECT_TRUE(Words(image, Label("c0"), Label("cbig")).empty());
	// 40000 does not fit a signed half: addis 1 and addi -25536.
	EXPECT_EQ(Words(image, Label("cbig"), Label("done")),
	          (std::vector<uint32_t>{W(PPC_ADDIS, {t, t, 1}), W(PPC_ADDI, {t, t, -25536})}));
	// eq compares unsigned halves; lti loads the constant first.
	std::vector<uint32_t> eq = Words(image, Label("eqc"), Label("eqc") + 2);
	ASSERT_GE(eq.size(), 2u);
	EXPECT_EQ(eq[0], W(PPC_CMPLWI, {kCr7, 4, 40000}));
	std::vector<uint32_t> lt = Words(image, Label("ltc"), Label("ltc") + 2);
	ASSERT_GE(lt.size(), 3u);
	EXPECT_EQ(lt[0], W(PPC_LI, {4, 0}));
	EXPECT_EQ(lt[1], W(PPC_ORI, {4, 4, 40000}));
	EXPECT_EQ(lt[2], W(PPC_CMPW, {kCr7, t, 4}));
}

TEST_F(PpcCompiler, AddressesAreMaskedAndAlignedLikeTheInterpreter)
{
	std::vector<uint32_t> image = Compile(R"(
		enter 16
	l1:	local 28
		load1
	l4:	local 28
		load4
	l2:	local 28
		load2
		add
		add
		leave 16
	)");
	ASSERT_EQ(vm->dataMask, 0xFFFF);
	std::vector<uint32_t> one = Words(image, Label("l1"), Label("l4"));
	std::vector<uint32_t> four = Words(image, Label("l4"), Label("l2"));
	EXPECT_TRUE(Contains(one, W(PPC_RLWINM, {3, 3, 0, 16, 31})));
	EXPECT_TRUE(Contains(four, W(PPC_RLWINM, {4, 4, 0, 16, 29})));
	EXPECT_TRUE(Contains(Words(image, Label("l2"), Label("l2") + 2), W(PPC_RLWINM, {5, 5, 0, 16, 30})));
}

TEST_F(PpcCompiler, ArgumentStoresAreMasked)
{
	std::vector<uint32_t> image = Compile("enter 16\n const 7\n arg 255\n const 0\n leave 16\n");
	std::vector<uint32_t> code = Words(image, 1, 3);
	ASSERT_GE(code.size(), 4u);
	EXPECT_EQ(code[1], W(PPC_ADDI, {kR0, kR16, 255}));
	EXPECT_EQ(code[2], W(PPC_RLWINM, {kR0, kR0, 0, 16, 29}));
	EXPECT_EQ(code[3], W(PPC_STWX, {3, 15, kR0}));
}

TEST_F(PpcCompiler, WideImmediatesTakeLongerSequences)
{
	std::vector<uint32_t> image = Compile(R"(
	f:	enter 40000
	s:	const -100000
		call
		leave 40000
	)");
	// -40000 = addis -1, addi 25536.
	std::vector<uint32_t> enter = Words(image, Label("f"), Label("s"));
	EXPECT_TRUE(Contains(enter, W(PPC_ADDIS, {kR16, kR16, -1})));
	EXPECT_TRUE(Contains(enter, W(PPC_ADDI, {kR16, kR16, 25536})));
	// System call 99999: its target -100000 goes into r3 in two words.
	std::vector<uint32_t> call = Words(image, Label("s"), Label("s") + 2);
	EXPECT_TRUE(Contains(call, W(PPC_LIS, {kR3, -2})));
	EXPECT_TRUE(Contains(call, W(PPC_ORI, {kR3, kR3, 0x7960})));
}

TEST_F(PpcCompiler, FloatPoolPastTheDisplacementIsReachedThroughR12)
{
	std::string source = "enter 16\n";
	const int kFloats = 8200;
	for (int i = 0; i < kFloats; i++)
		source += "const " + std::to_string(1000.0 + i) + "\n negf\n pop\n";
	source += "const 0\n leave 16\n";
	std::vector<uint32_t> image = Compile(source);
	ASSERT_FALSE(image.empty());
	EXPECT_EQ(image[0], uint32_t(28 + 4 * kFloats));
	// Entry 8184 (offset 32764) is the last one a 16-bit displacement reaches.
	int32_t last = 1 + 3 * 8184, beyond = 1 + 3 * 8185;
	EXPECT_EQ(Words(image, last, last + 1), std::vector<uint32_t>{W(PPC_LFS, {0, 32764, kR14})});
	std::vector<uint32_t> far = Words(image, beyond, beyond + 1);
	ASSERT_EQ(far.size(), 2u);
	EXPECT_EQ(far[0], W(PPC_ADDIS, {kR12, kR14, 1}));
	EXPECT_EQ(far[1], W(PPC_LFS, {0, -32768, kR12}));
}

TEST_F(PpcCompiler, NineValuesKeepTheLowestInR17)
{
	std::string source = "enter 16\n";
	for (int i = 0; i < 9; i++)
		source += "local " + std::to_string(4 * i) + "\n";
	for (int i = 0; i < 8; i++)
		source += "add\n";
	source += "leave 16\n";
	std::vector<uint32_t> image = Compile(source);
	std::vector<uint32_t> enter = Words(image, 0, 1);
	EXPECT_EQ(enter[0], W(PPC_MFLR, {kR0}));
	EXPECT_EQ(enter[1], W(PPC_STWU, {1, -32, 1}));
	EXPECT_EQ(enter[3], W(PPC_STW, {kR17, 16, 1}));
	EXPECT_EQ(Words(image, 1, 2), std::vector<uint32_t>{W(PPC_ADDI, {kR17, kR16, 0})});
}

struct RefusalCase {
	const char *name;
	std::string source;
	const char *message;
};

class PpcRefusals : public PpcCompiler, public ::testing::WithParamInterface<RefusalCase> {};

std::string Repeat(const char *line, int n)
{
	std::string s;
	for (int i = 0; i < n; i++)
		s += line;
	return s;
}

const RefusalCase kRefusals[] = {
    {"seventeen_values", "enter 16\n" + Repeat("local 0\n", 17) + Repeat("add\n", 16) + "leave 16\n",
     "vm_powerpc compiler error: Need more GPRs\n"},
    {"nine_floats_across_a_call",
     "enter 16\n" + Repeat("const 1.0\n negf\n", 9) + "const -1\n call\n pop\n" + Repeat("addf\n", 8) +
         "cvfi\n leave 16\n",
     "vm_powerpc compiler error: Need more FPRs\n"},
    {"nine_values_across_a_call",
     "enter 16\n" + Repeat("local 0\n", 9) + "const -1\n call\n pop\n" + Repeat("add\n", 8) + "leave 16\n",
     "vm_powerpc compiler error: Need more GPRs\n"},
    {"analysis_stack_overflow", "enter 16\n" + Repeat("local 0\n", 21) + Repeat("add\n", 20) + "leave 16\n",
     "vm_powerpc compiler error: operand stack overflow\n"},
    {"pop_of_nothing", "enter 16\n pop\n const 0\n leave 16\n", "vm_powerpc compiler error: operand stack underflow\n"},
    {"int_as_float", "enter 16\n local 0\n negf\n leave 16\n",
     "vm_powerpc compiler error: unrecognized instruction combination\n"},
    {"constant_left", "enter 16\n const 1\n leave 16\n const 2\n", "vm_powerpc compiler error: left (unused) OP_CONST\n"},
    {"no_enter_first", "const 1\n pop\n enter 16\n const 0\n leave 16\n",
     "vm_powerpc compiler error: code does not start with OP_ENTER\n"},
    {"call_past_the_code", "enter 16\n const 4\n call\n leave 16\n", "VM program counter out of range in OP_CALL"},
    {"call_into_a_function_body",
     "enter 16\n const g\n call\n leave 16\n enter 8\ng: const 1\n leave 8\n",
     "VM program counter out of range in OP_CALL"},
    {"jump_past_the_code", "enter 16\n const 99\n jump\n const 0\n leave 16\n",
     "VM program counter out of range in OP_JUMP"},
    {"jump_into_another_function", "enter 16\n const g\n jump\n const 0\n leave 16\n enter 8\ng: const 1\n leave 8\n",
     "vm_powerpc compiler error: No instruction to jump to\n"},
    {"branch_into_another_function",
     "enter 16\n const 1\n const 1\n eq g\n const 0\n leave 16\n enter 8\ng: const 1\n leave 8\n",
     "vm_powerpc compiler error: No instruction to jump to\n"},
    {"branch_to_a_missing_instruction", "enter 16\n const 1\n const 1\n eq 99\n const 0\n leave 16\n",
     "vm_powerpc compiler error: No instruction to jump to\n"},
    {"branch_to_the_enter", "f: enter 16\n const 1\n const 1\n eq f\n const 0\n leave 16\n",
     "vm_powerpc compiler error: No instruction to jump to\n"},
};

void PrintTo(const RefusalCase &c, std::ostream *os)
{
	*os << c.name;
}

TEST_P(PpcRefusals, RefuseTheModuleAndFreeItsSlot)
{
	EXPECT_EQ(CompileError(GetParam().source), GetParam().message);
	for (const vm_t &slot : vmTable)
		EXPECT_EQ(slot.name[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PpcRefusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// The sample game's modules as the build packs them compile on any host, so
// a construct the compiler refuses (a call's result taken straight as a
// float, say) shows in the native run and not only under the emulator.
TEST_F(PpcCompiler, TheSampleModulesCompile)
{
	for (const char *name : {"dragame", "cgame", "ui"}) {
		const std::string path = std::string(KVJW_BINARY_DIR "/sample-files/demojw/vm/") + name + ".drvm";
		std::ifstream in(path, std::ios::binary);
		file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		ASSERT_FALSE(file.empty()) << path;
		CaughtError e = CatchVmError([&] {
			vm = CreateFrom(file, name);
			ASSERT_NE(vm, nullptr) << name;
			vmHeader_t header;
			VM_LoadDRVMBuffer(vm, path.c_str(), file.data(), int32_t(file.size()), false, &header);
			std::vector<uint32_t> image;
			VM_CompileImage(vm, &header, &image);
			EXPECT_FALSE(image.empty()) << name;
		});
		EXPECT_EQ(e.message, "") << name;
		FreeAllModules();
	}
}

namespace {

// Code of a function whose eq at instruction 3 branches over `pairs` words of
// straight code and `shortBranches` short branches.
std::string BranchOver(int pairs, int shortBranches)
{
	std::string s = "enter 16\n const 1\n const 1\n eq far\n";
	for (int i = 0; i < shortBranches; i++)
		s += " local 0\n const 0\n eq s" + std::to_string(i) + "\ns" + std::to_string(i) + ":\n";
	s += Repeat(" local 0\n pop\n", pairs);
	s += "far: const 0\n leave 16\n";
	return s;
}

} // namespace

TEST_F(PpcCompiler, BranchFormsFollowTheDistance)
{
	struct FormCase {
		int pairs, shortBranches;
		int words;      // of the branch block
		bool longForm;  // reversed bc over a b
	};
	// Estimated words = 1 + pairs + 4 per short branch (two words each until
	// decided); laid out they take three.
	const FormCase cases[] = {{8190, 0, 1, false}, {8191, 0, 2, true}, {8175, 4, 2, false}};
	for (const FormCase &c : cases) {
		SCOPED_TRACE(c.pairs);
		std::vector<uint32_t> image = Compile(BranchOver(c.pairs, c.shortBranches));
		ASSERT_FALSE(image.empty());
		// cmpwi of the folded constant, then the branch block.
		size_t at = CodeOf(3);
		size_t far = CodeOf(Label("far"));
		ASSERT_EQ(image[at], W(PPC_CMPWI, {kCr7, 3, 1}));
		size_t branch = at + 1;
		// The words up to the next instruction's code are the branch block.
		size_t blockWords = CodeOf(4) - branch;
		EXPECT_EQ(int(blockWords), c.words);
		size_t last = branch + blockWords - 1;
		int32_t d = int32_t(far - last) * 4;
		if (c.longForm) {
			EXPECT_EQ(image[branch], W(PPC_BC, {4, 30, 8}));
			EXPECT_EQ(image[last], W(PPC_B, {d}));
		} else {
			if (blockWords == 2) {
				EXPECT_EQ(image[branch], PPC_NOP_WORD);
			}
			EXPECT_EQ(image[last], W(PPC_BC, {12, 30, d}));
		}
		FreeAllModules();
	}
}

// [SECTION] block copies ------------------------------------------------------

namespace {

class PpcEdgeCopies : public PpcCompiler, public ::testing::WithParamInterface<EdgeCopy> {};

} // namespace

// The bridge that copies more than 16 bytes, called as compiled code calls
// it: a copy wholly inside the image is made, one that passes the end (or
// starts outside) is refused and changes nothing.
TEST_P(PpcEdgeCopies, BridgeCopiesWhatLiesInsideAndRefusesTheRest)
{
	const EdgeCopy &c = GetParam();
	vm_t *m = Load(EdgeCopyModule(c.size, c.n));
	ASSERT_NE(m, nullptr);
	ASSERT_EQ(m->dataMask + 1, c.size);
	for (int32_t i = 0; i < c.size; i++)
		m->dataImage[i] = byte(i * 7 + 1);
	std::vector<byte> expected(m->dataImage, m->dataImage + c.size + 8);
	if (c.Inside())
		memmove(expected.data() + c.Dest(), expected.data() + c.Source(), size_t(c.n));
	currentVM = m;
	CaughtError e = CatchVmError([&] { VM_BlockCopy(c.Dest(), c.Source(), c.n); });
	EXPECT_EQ(e.message, c.Inside() ? "" : "vm_powerpc compiler error: OP_BLOCK_COPY out of range!\n");
	EXPECT_EQ(std::vector<byte>(m->dataImage, m->dataImage + c.size + 8), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, PpcEdgeCopies, ::testing::ValuesIn(EdgeCopies({16, 4096})),
                         [](const ::testing::TestParamInfo<EdgeCopy> &info) { return EdgeCopyName(info.param); });

// Copies of up to 16 bytes are inlined: both masked addresses are checked
// against the last start that fits, the image size minus n (0 for a copy as
// large as the image), never refused outright.
TEST_F(PpcCompiler, InlineCopyCheckAllowsTheLastStartThatFits)
{
	for (int32_t size : {16, 4096})
		for (int32_t n : {1, 4, 15, 16}) {
			SCOPED_TRACE("image " + std::to_string(size) + ", n " + std::to_string(n));
			std::vector<uint32_t> image = Compile(EdgeCopyModule(size, n));
			ASSERT_FALSE(image.empty());
			ASSERT_EQ(vm->dataMask + 1, size);
			// enter, the two argument loads, then the copy.
			std::vector<uint32_t> copy = Words(image, 5, 6);
			const int top = 4, second = 3;  // source and destination
			EXPECT_TRUE(Contains(copy, W(PPC_CMPLWI, {kCr7, top, size - n})));
			EXPECT_TRUE(Contains(copy, W(PPC_CMPLWI, {kCr7, second, size - n})));
			FreeAllModules();
		}
}

TEST_F(PpcCompiler, BlockCopyBridgeRefusesCountsThatWrap)
{
	vm_t *m = LoadBody("const 0");
	ASSERT_NE(m, nullptr);
	currentVM = m;
	const int32_t size = m->dataMask + 1;
	struct Bad {
		int32_t d, s, n;
	};
	const Bad bad[] = {
	    {16, 0, int32_t(0xFFFFFFF0)},  // a count that wraps d + n back to 0
	    {0, 16, int32_t(0xFFFFFFF0)},
	    {size, 0, 1},                  // a destination outside
	    {0, -4, 2},
	    {int32_t(0x80000000), 0, 0},   // outside even with nothing to copy
	};
	for (const Bad &b : bad) {
		CaughtError e = CatchVmError([&] { VM_BlockCopy(b.d, b.s, b.n); });
		EXPECT_EQ(e.message, "vm_powerpc compiler error: OP_BLOCK_COPY out of range!\n") << b.d << " " << b.n;
	}
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(m->dataImage[size + i], 0);
}

// [SECTION] compiled modules running --------------------------------------------

namespace {

class PpcRunning : public VmTest {
protected:
	void SetUp() override
	{
		VmTest::SetUp();
		if (!kCompilerHost)
			GTEST_SKIP() << "compiled code runs on 32-bit PowerPC only";
	}
};

} // namespace

TEST_F(PpcRunning, ReportsSizeAndTimeAndReleasesTheImage)
{
	test_support::PrintCapture capture;
	vm_t *vm = Load("enter 8\n const 7\n leave 8\n", VMI_COMPILED, "report");
	ASSERT_NE(vm, nullptr);
	std::string text = capture.Text();
	EXPECT_NE(text.find("VM file report compiled to " + std::to_string(vm->codeLength) + " bytes of code ("),
	          std::string::npos);
	EXPECT_NE(text.find("compilation took "), std::string::npos);
	EXPECT_EQ(vm->compiled, 1);
	EXPECT_EQ(vm->destroy, VM_Destroy_Compiled);
	EXPECT_EQ(VM_Call(vm, 0), 7);
	EXPECT_EQ(vm->stackPointer, vm->dataMask + 1);
	EXPECT_EQ(vm->executing, 0);
	capture.Clear();
	VM_VmInfo_f();
	EXPECT_NE(capture.Text().find("report : compiled on load\n"), std::string::npos);
	VM_Destroy_Compiled(vm);
	EXPECT_EQ(vm->codeImage, nullptr);
	VM_Free(vm);
	EXPECT_EQ(vm->name[0], 0);
}

TEST_F(PpcRunning, WatchdogEndsAnEndlessLoop)
{
	vm_runLimit = 10000;
	vm_t *vm = Load("enter 16\nloop:\n const loop\n jump\n", VMI_COMPILED);
	ASSERT_NE(vm, nullptr);
	CaughtError e = CatchVmError([&] { VM_Call(vm, 0); });
	EXPECT_EQ(e.message, "VM run limit reached");
}

// Float compares test one bit of cr7; a NaN operand clears all three, so
// the branches that test a clear bit are taken.
TEST_F(PpcRunning, NanComparesFollowTheConditionBits)
{
	struct NanCase {
		const char *op;
		int32_t taken;
	};
	const NanCase cases[] = {{"eqf", 0}, {"nef", 1}, {"ltf", 0}, {"gef", 1}, {"gtf", 0}, {"lef", 1}};
	for (const NanCase &c : cases) {
		SCOPED_TRACE(c.op);
		vm_t *vm = LoadBody(std::string("const 0x7fc00000\n negf\n const 1.0\n ") + c.op +
		                        " yes\n const 0\n leave 16\nyes:\n const 1",
		                    VMI_COMPILED);
		ASSERT_NE(vm, nullptr);
		EXPECT_EQ(VM_Call(vm, 0), c.taken);
		FreeAllModules();
	}
}

namespace {

const char *const kEscapeModule = R"(
	entry:
		enter 16
		local 24
		load4
		const 1
		eq callIt
		local 24
		load4
		const 2
		eq jumpIt
		local 24
		load4
		const 3
		eq copyBig
		local 24
		load4
		const 4
		eq copySmall
		local 24
		load4
		const 5
		eq storeFar
		local 24
		load4
		const 6
		eq recurse
		local 24
		load4
		const 7
		eq spin
		const 0
		leave 16
	callIt:
		local 28
		load4
		call
		leave 16
	jumpIt:
		local 28
		load4
		jump
		const 0
		leave 16
	copyBig:
		local 28
		load4
		const 0
		block_copy 64
		const 0
		leave 16
	copySmall:
		local 28
		load4
		const 0
		block_copy 12
		const 0
		leave 16
	storeFar:
		local 28
		load4
		const -1
		store4
		local 28
		load4
		const -1
		store2
		const 0
		leave 16
	recurse:
		const deep
		call
		leave 16
	spin:
		const flat
		call
		leave 16
	deep:
		enter 256
		const deep
		call
		leave 256
	flat:
		enter 0
		const flat
		call
		leave 0
	other:
		enter 16
	inside:
		const 1
		leave 16
		.stack 4096
)";

struct EscapeCase {
	const char *name;
	int32_t callNumber;
	const char *argument;  // a label of the module or a number
	const char *compiledError;
	const char *interpretedError;  // nullptr: contained without an error
};

const EscapeCase kEscapes[] = {
    {"call_to_the_instruction_count", 1, "count", "VM program counter out of range in OP_CALL",
     "VM program counter out of range in OP_CALL"},
    {"call_far", 1, "2147483647", "VM program counter out of range in OP_CALL",
     "VM program counter out of range in OP_CALL"},
    {"call_into_a_function_body", 1, "inside", "VM program counter out of range in OP_CALL", nullptr},
    {"jump_to_the_instruction_count", 2, "count", "VM program counter out of range in OP_JUMP",
     "VM program counter out of range in OP_JUMP"},
    {"jump_negative", 2, "-3", "VM program counter out of range in OP_JUMP",
     "VM program counter out of range in OP_JUMP"},
    {"jump_into_another_function", 2, "inside", "VM program counter out of range in OP_JUMP", nullptr},
    {"jump_to_the_enter", 2, "0", "VM program counter out of range in OP_JUMP", nullptr},
    {"block_copy_past_the_end", 3, "4060", "vm_powerpc compiler error: OP_BLOCK_COPY out of range!\n", nullptr},
    {"small_block_copy_past_the_end", 4, "4090", "vm_powerpc compiler error: OP_BLOCK_COPY out of range!\n",
     nullptr},
    {"stores_far_outside", 5, "-1", nullptr, nullptr},
    {"program_stack_exhausted", 6, "0", "VM program stack overflow", "VM program stack overflow"},
    {"native_stack_exhausted", 7, "0", "VM program stack overflow", "VM run limit reached"},
};

void PrintTo(const EscapeCase &c, std::ostream *os)
{
	*os << c.name;
}

class PpcEscapes : public PpcRunning, public ::testing::WithParamInterface<EscapeCase> {
protected:
	// Runs the escape in one mode; returns the error ("" for none) and checks
	// that nothing past the image changed.
	std::string Attempt(int32_t mode)
	{
		const EscapeCase &c = GetParam();
		// The interpreter may wander where compiled code is stopped: its
		// watchdog ends that.
		vm_runLimit = mode == VMI_BYTECODE || std::string(c.name) == "native_stack_exhausted" ? 400000 : 0;
		vm_t *vm = Load(kEscapeModule, mode, "escape");
		EXPECT_NE(vm, nullptr);
		if (!vm)
			return "not loaded";
		EXPECT_EQ(vm->compiled, mode == VMI_COMPILED ? 1 : 0);
		int32_t argument = std::string(c.argument) == "count" ? vm->instructionCount
		                   : lastAsm.labels.count(c.argument) ? lastAsm.labels.at(c.argument)
		                                                      : int32_t(strtoll(c.argument, nullptr, 0));
		CaughtError e = CatchVmError([&] { VM_Call(vm, c.callNumber, argument); });
		EXPECT_TRUE(!e.raised || e.level == ErrorDrop);
		int32_t size = vm->dataMask + 1;
		for (int i = 0; i < 8; i++)
			EXPECT_EQ(vm->dataImage[size + i], 0) << "byte " << i << " after the image";
		FreeAllModules();
		vm_runLimit = 0;
		return e.message;
	}
};

} // namespace

TEST_P(PpcEscapes, AreRefusedAtLeastAsTightlyAsInterpreted)
{
	const EscapeCase &c = GetParam();
	EXPECT_EQ(Attempt(VMI_COMPILED), c.compiledError ? c.compiledError : "");
	std::string interpreted = Attempt(VMI_BYTECODE);
	if (c.interpretedError) {
		EXPECT_EQ(interpreted, c.interpretedError);
	}
	// Whatever the interpreter refuses, compiled code refuses too.
	if (!interpreted.empty()) {
		EXPECT_NE(c.compiledError, nullptr);
	}
}

INSTANTIATE_TEST_SUITE_P(Table, PpcEscapes, ::testing::ValuesIn(kEscapes),
                         [](const ::testing::TestParamInfo<EscapeCase> &info) { return std::string(info.param.name); });
