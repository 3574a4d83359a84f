// Every interpreter test program, run interpreted and compiled: the results,
// the system calls made, the break count and the whole data image must
// agree. Left out is only what the two modes define differently: the
// results of division by zero and of the smallest value divided by -1 (free
// in both), NaN compares, and where the interpreter keeps return positions
// in the module's memory (compiled code keeps them on the native stack, out
// of the module's reach). Block copies at the image's end have a table of
// their own: those wholly inside agree, and one that passes the end is cut
// by the interpreter and refused by compiled code. On hosts without the
// compiler both runs are interpreted.
#include <algorithm>
#include <cstring>
#include <functional>

#include "vm_programs.h"
#include "vm_test_support.h"

using namespace vm_test;

namespace {

struct Program {
	std::string name;
	std::string source;
	std::vector<std::vector<int32_t>> calls;  // call number and arguments
	bool faults = false;                       // every call ends in a drop error, in both modes
	int32_t runLimit = 0;
	std::function<void(vm_t *)> prepare = nullptr;  // run on the loaded module before its calls
};

// System calls of the programs: 0 combines two arguments, 1 calls back into
// the module, 2 echoes its first argument; the others return their number.
int32_t DifferentialSystemCalls(int32_t *args)
{
	g_syscallLog.push_back(std::vector<int32_t>(args, args + 8));
	switch (args[0]) {
	case 0:
		return args[1] * 10 + args[2];
	case 1:
		return VM_Call(currentVM, 1, args[1]);
	case 2:
		return args[1];
	default:
		return args[0];
	}
}

struct Outcome {
	bool loadFailed = false;
	std::vector<int32_t> results;
	std::vector<std::string> errors;
	std::vector<uint8_t> image;
	std::vector<std::vector<int32_t>> syscalls;
	int32_t breaks = 0;
	bool compiled = false;
};

const char *const kDividing[] = {"divi_by_zero", "divu_by_zero", "modi_by_zero", "divi_min_by_minus_one",
                                 "modi_min_by_minus_one"};

std::string Wrap(const char *body)
{
	return std::string("entry:\n enter 16\n") + body + "\n leave 16\n";
}

// Holds n values on the stack at once, then drops their sum: elsewhere in a
// function, this makes the compiler keep the stack's lowest positions in
// preserved registers.
std::string HoldValues(int n)
{
	std::string s;
	for (int i = 0; i < n; i++)
		s += " local " + std::to_string(4 * i) + "\n";
	for (int i = 1; i < n; i++)
		s += " add\n";
	return s + " pop\n";
}

// twice(x) returns 2 * x.
const char kTwiceFunction[] = "twice:\n enter 8\n local 16\n load4\n const 2\n muli\n leave 8\n";

std::vector<Program> AllPrograms()
{
	std::vector<Program> all;
	for (const OpCase &c : kOpCases) {
		bool free = false;
		for (const char *d : kDividing)
			free = free || std::string(d) == c.name;
		if (!free)
			all.push_back({std::string("op_") + c.name, Wrap(c.body), {{0}}});
	}
	int n = 0;
	for (const BranchCase &c : kBranchCases)
		all.push_back({std::string("branch_") + c.op + "_" + std::to_string(n++),
		               Wrap((std::string("const ") + c.a + "\n const " + c.b + "\n " + c.op +
		                     " yes\n const 0\n leave 16\nyes:\n const 1")
		                        .c_str()),
		               {{0}}});
	for (const FaultCase &c : kFaultCases) {
		std::string name = c.name;
		// The return position lives on the native stack in compiled code.
		if (name == "return_address_overwritten" || name == "return_address_far")
			continue;
		all.push_back({"fault_" + name, c.source, {{0}}, true, name == "operand_stack_overflow" ? 20000 : 0});
	}

	all.push_back({"dispatch", kDispatchModule, {{1, 6, 7}, {2, 6, 7}, {3, 6, 7}}});
	all.push_back({"nine_arguments", kNinthArgumentModule, {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}});
	all.push_back({"system_call_two_arguments", kSystemCallTwoArgumentsModule, {{0}}});
	all.push_back({"system_call_targets", kSystemCallTargetsModule, {{0}}});
	all.push_back({"system_call_beyond_short_range", "enter 16\n const -100000\n call\n leave 16\n", {{0}}});
	all.push_back({"function_calls", kFunctionCallsModule, {{0}}});
	all.push_back({"factorial", kFactorialModule, {{0, 10}, {0, 1}, {0, 12}}});
	all.push_back({"nested_entry_call", R"(
		.syscall CallBack 1
	entry:
		enter 16
		local 24
		load4
		const 1
		eq inner
		const 77
		arg 8
		syscall CallBack
		const 1000
		add
		leave 16
	inner:
		local 28
		load4
		leave 16
	)", {{0}, {1, 5}}});
	all.push_back({"break_count", Wrap("break\n break\n const 0"), {{4}}});
	all.push_back({"loads_wrap_into_the_image", kLoadWordModule,
	               {{0, 6}, {0, 65536 * 3 + 4}, {0, -65536 - 1}, {0, 0x7fffffff}, {0, int32_t(0x80000001)}}});
	all.push_back({"stores_of_each_width_anywhere", R"(
		enter 16
		local 28
		load4
		local 32
		load4
		store1
		local 28
		load4
		const 3
		add
		local 32
		load4
		store2
		local 28
		load4
		const 7
		add
		local 32
		load4
		store4
		local 28
		load4
		load4
		leave 16
	)", {{0, 0, 0x11223344}, {0, 65535, -1}, {0, 65533, 0x55667788}, {0, -3, 0x01020304}, {0, 1000001, 9}}});

	// Beyond the interpreter's own programs: the compiler's folding, register
	// plan and branch forms against the same results.
	all.push_back({"block_copies_of_every_size", R"(
		.data
	src: .word 0x04030201, 0x08070605, 0x0c0b0a09, 0x100f0e0d, 0x14131211, 0x18171615
		.bss
	dst: .space 64
		.code
		enter 16
		const dst
		const src
		block_copy 1
		const dst+2
		const src
		block_copy 2
		const dst+5
		const src+1
		block_copy 3
		const dst+9
		const src
		block_copy 5
		const dst+16
		const src
		block_copy 11
		const dst+28
		const src+2
		block_copy 15
		const dst+44
		const src
		block_copy 16
		const dst+1
		const src+3
		block_copy 21
		const dst+60
		load4
		leave 16
	)", {{0}}});
	// Nine values at once elsewhere put the copy's destination in r17 and its
	// source in r3: the bridge's arguments move in the right order.
	all.push_back({"block_copy_bridge_from_kept_registers", R"(
		.data
	src: .word 1, 2, 3, 4, 5, 6, 7, 8
		.bss
	dst: .space 32
		.code
		enter 16
	)" + HoldValues(9) + R"(
		const dst+4
		const src
		block_copy 20
		const dst+20
		load4
		leave 16
	)", {{0}}});
	all.push_back({"float_loop_and_conversions", R"(
		enter 32
		local 8
		const 0.0
		store4
		local 12
		const 0
		store4
	loop:
		local 8
		local 8
		load4
		local 12
		load4
		cvif
		const 0.5
		mulf
		addf
		store4
		local 12
		local 12
		load4
		const 1
		add
		store4
		local 12
		load4
		local 44
		load4
		lti loop
		local 8
		load4
		const 3.0
		divf
		negf
		cvfi
		leave 32
	)", {{0, 100}, {0, 7}, {0, 1000}}});
	all.push_back({"switch_through_a_table", R"(
		.data
	table: .word c0, c1, c2, c3
		.code
		enter 16
		local 28
		load4
		const 3
		band
		const 2
		lsh
		const table
		add
		load4
		jump
	c0:	const 10
		leave 16
	c1:	const 11
		leave 16
	c2:	const 12
		leave 16
	c3:	const 13
		leave 16
	)", {{0, 0}, {0, 1}, {0, 2}, {0, 7}}});
	all.push_back({"function_pointers", std::string(R"(
		.data
	fns: .word twice, negate, -3
		.code
	entry:
		enter 24
		local 36
		load4
		arg 8
		local 40
		load4
		const 2
		lsh
		const fns
		add
		load4
		call
		leave 24
	)") + kTwiceFunction + R"(
	negate:
		enter 8
		local 16
		load4
		negi
		leave 8
	)", {{0, 21, 0}, {0, 21, 1}, {0, 21, 2}}});
	// Ten values at once elsewhere in the function put the stack's two lowest
	// positions in preserved registers, so a computed call's target is not
	// in r3 and moves there first.
	all.push_back({"computed_call_target_not_in_r3", R"(
	entry:
		enter 16
	)" + HoldValues(10) + R"(
		const 5
		local 28
		load4
		call
		add
		leave 16
	)" + kTwiceFunction, {{0, -1}, {0, -3}, {0, 27}}});
	all.push_back({"values_kept_across_calls", R"(
	entry:
		enter 24
		const 1
		const 2
		const 3
		const 4
		const 5
		const 6
		const 7
		const 7
		arg 8
		const seven
		call
		add
		add
		add
		add
		add
		add
		add
		local 8
		load4
		cvif
		local 8
		load4
		cvif
		const 6
		arg 8
		const seven
		call
		cvif
		addf
		addf
		cvfi
		add
		leave 24
	seven:
		enter 8
		local 16
		load4
		const 100
		add
		leave 8
	)", {{0}}});
	all.push_back({"deep_integer_stack_without_calls", R"(
		enter 16
		const 1
		const 2
		const 3
		const 4
		const 5
		const 6
		const 7
		const 8
		const 9
		const 10
		const 11
		const 12
		local 28
		load4
		add
		mulu
		sub
		bxor
		bor
		band
		lsh
		rshi
		rshu
		add
		add
		add
		leave 16
	)", {{0, 5}, {0, -9}}});
	all.push_back({"constant_folding_edges", R"(
		enter 16
		local 28
		load4
		const 0
		add
		const 40000
		add
		const -32768
		add
		const 0x12345678
		add
		const 40000
		eq big
		const 1
		leave 16
	big:
		local 28
		load4
		const 40000
		lti small
		const 2
		leave 16
	small:
		local 28
		load4
		const 65535
		geu huge
		const 3
		leave 16
	huge:
		const 4
		leave 16
	)", {{0, 0}, {0, -0x12345678 + 32768}, {0, 100000}, {0, -1}}});
	all.push_back({"large_frame_and_locals", R"(
		enter 40000
		local 39000
		const 5
		store4
		local 33000
		const 6
		store4
		local 39000
		load4
		local 33000
		load4
		add
		leave 40000
	)", {{0}}});
	return all;
}

Outcome RunProgram(const Program &p, int32_t mode)
{
	Outcome out;
	g_syscallLog.clear();
	vm_runLimit = p.runLimit;
	kvjw_tools::VmAsmOutput assembled = kvjw_tools::AssembleVm(p.source);
	EXPECT_TRUE(assembled.ok) << assembled.error;
	vm_t *vm = nullptr;
	test_support::PrintCapture capture;
	CaughtError e = CatchVmError([&] {
		vm = VM_CreateFromMemory("diff", assembled.drvm.data(), int32_t(assembled.drvm.size()),
		                         DifferentialSystemCalls, mode);
	});
	if (e.raised || !vm) {
		out.loadFailed = true;
		EXPECT_EQ(e.level, ErrorDrop);
		out.errors.push_back(e.message);
		vm_runLimit = 0;
		return out;
	}
	out.compiled = vm->compiled != 0;
	if (p.prepare)
		p.prepare(vm);
	for (const std::vector<int32_t> &call : p.calls) {
		int32_t a[11] = {};
		for (size_t i = 0; i < call.size() && i < 11; i++)
			a[i] = call[i];
		int32_t r = 0;
		CaughtError ce = CatchVmError(
		    [&] { r = VM_Call(vm, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]); });
		if (ce.raised) {
			EXPECT_EQ(ce.level, ErrorDrop);
			out.errors.push_back(ce.message);
			vm->callDepth = 0;
			vm->stackPointer = vm->dataMask + 1;
			vm->executing = 0;
		} else {
			out.results.push_back(r);
		}
	}
	out.image.assign(vm->dataImage, vm->dataImage + vm->dataMask + 1 + 8);
	out.syscalls = g_syscallLog;
	out.breaks = vm->breakCount;
	FreeAllModules();
	Hunk_Clear();
	vm_runLimit = 0;
	return out;
}

class Differential : public VmTest, public ::testing::WithParamInterface<Program> {};

void PrintTo(const Program &p, std::ostream *os)
{
	*os << p.name;
}

} // namespace

TEST_P(Differential, InterpretedAndCompiledAgree)
{
	const Program &p = GetParam();
	Outcome interpreted = RunProgram(p, VMI_BYTECODE);
	Outcome compiled = RunProgram(p, VMI_COMPILED);
#if defined(__powerpc__) && !defined(__powerpc64__)
	if (!compiled.loadFailed) {
		EXPECT_TRUE(compiled.compiled);
	}
#endif
	if (p.faults) {
		// Both refuse; the compiler may already refuse at load what the
		// interpreter refuses when it runs, and says so in its own words.
		EXPECT_FALSE(interpreted.errors.empty());
		EXPECT_FALSE(compiled.errors.empty());
		EXPECT_TRUE(interpreted.results.empty());
		EXPECT_TRUE(compiled.results.empty());
		return;
	}
	ASSERT_FALSE(interpreted.loadFailed) << interpreted.errors[0];
	ASSERT_FALSE(compiled.loadFailed) << compiled.errors[0];
	EXPECT_EQ(interpreted.errors, compiled.errors);
	EXPECT_EQ(interpreted.results, compiled.results);
	EXPECT_EQ(interpreted.syscalls, compiled.syscalls);
	EXPECT_EQ(interpreted.breaks, compiled.breaks);
	ASSERT_EQ(interpreted.image.size(), compiled.image.size());
	// The interpreter writes each call's return position into the calling
	// frame; with calls, the program stack is left out.
	size_t end = interpreted.image.size();
	if (p.source.find("call") != std::string::npos)
		end = end > size_t(VM_STACK_RESERVE) + 8 ? end - 8 - size_t(VM_STACK_RESERVE) : 0;
	size_t firstDifference = end;
	for (size_t i = 0; i < end; i++)
		if (interpreted.image[i] != compiled.image[i]) {
			firstDifference = i;
			break;
		}
	EXPECT_EQ(firstDifference, end) << "data images differ from byte " << firstDifference;
}

INSTANTIATE_TEST_SUITE_P(Programs, Differential, ::testing::ValuesIn(AllPrograms()),
                         [](const ::testing::TestParamInfo<Program> &info) { return info.param.name; });

namespace {

// Random well-typed programs: expressions over integers and floats, calls
// of a helper function and of the engine inside them (so that values live
// across calls), stores of every width into a data block, and forward
// branches, with divisors kept away from zero and -1 (whose results are free
// in both modes).
class ProgramMaker {
public:
	explicit ProgramMaker(uint32_t seed) : state(seed) {}

	std::string Make()
	{
		out = "entry:\n enter 16\n";
		int statements = 3 + int(Rand(6));
		for (int i = 0; i < statements; i++)
			Statement(i);
		IntExpr(4);
		out += " leave 16\n";
		out += "helper:\n enter 16\n local 24\n load4\n local 28\n load4\n";
		static const char *const kHelperOps[] = {"add", "sub", "bxor", "muli"};
		out += std::string(" ") + kHelperOps[Rand(4)] + "\n leave 16\n";
		out += " .data\nslots: .word 0x12345678, -7, 0x7fffffff, 3, 0x80000000, 1000, 65535, 42\n";
		out += "floats: .float 1.5, -0.25, 1e10, 3.0e-3\n";
		return out;
	}

private:
	uint32_t Rand(uint32_t n)
	{
		state = state * 1664525u + 1013904223u;
		return (state >> 8) % n;
	}

	void Line(const std::string &s) { out += " " + s + "\n"; }

	void IntLeaf()
	{
		static const char *const kConsts[] = {"0", "1", "-1", "7", "255", "32767", "32768", "-32768", "65535",
		                                      "65536", "40000", "0x7fffffff", "0x80000000", "-100000", "31", "33"};
		switch (Rand(4)) {
		case 0:
			Line(std::string("const ") + kConsts[Rand(16)]);
			break;
		case 1:
			Line("local " + std::to_string(28 + 4 * Rand(3)));  // an argument
			Line("load4");
			break;
		case 2:
			Line("const slots+" + std::to_string(Rand(32)));
			Line(Rand(3) == 0 ? "load1" : Rand(2) ? "load2" : "load4");
			break;
		default:
			// A local; word 0 of the frame is where the interpreter keeps
			// return positions.
			Line("local " + std::to_string(4 + 4 * Rand(3)));
			Line("load4");
			break;
		}
	}

	void FloatLeaf()
	{
		static const char *const kFloats[] = {"0.0", "1.0", "-2.5", "0.1", "1e20", "-1e-20", "3.0e9"};
		switch (Rand(3)) {
		case 0:
			Line(std::string("const ") + kFloats[Rand(7)]);
			break;
		case 1:
			Line("const floats+" + std::to_string(4 * Rand(4)));
			Line("load4");
			break;
		default:
			IntExpr(1);
			Line("cvif");
			break;
		}
	}

	void IntExpr(int depth)
	{
		if (depth == 0 || Rand(4) == 0) {
			IntLeaf();
			return;
		}
		static const char *const kBinary[] = {"add", "sub", "muli", "mulu", "band", "bor", "bxor", "lsh", "rshi", "rshu"};
		static const char *const kUnary[] = {"sex8", "sex16", "negi", "bcom"};
		if (depth >= 2 && Rand(6) == 0) {
			// helper(a, b), or the engine's echo of its first argument.
			IntExpr(depth - 1);
			Line("arg 8");
			IntExpr(depth - 2);
			Line("arg 12");
			Line(Rand(3) ? "const helper" : "const -3");
			Line("call");
			return;
		}
		switch (Rand(5)) {
		case 0:
			IntExpr(depth - 1);
			Line(kUnary[Rand(4)]);
			break;
		case 1:
			FloatExpr(depth - 1);
			Line("cvfi");
			break;
		case 2: {
			static const char *const kDivide[] = {"divi", "divu", "modi", "modu"};
			IntExpr(depth - 1);
			IntExpr(depth - 1);
			Line("const 255");
			Line("band");
			Line("const 1");
			Line("bor");
			Line(kDivide[Rand(4)]);
			break;
		}
		default:
			IntExpr(depth - 1);
			IntExpr(depth - 1);
			Line(kBinary[Rand(10)]);
			break;
		}
	}

	void FloatExpr(int depth)
	{
		if (depth == 0 || Rand(3) == 0) {
			FloatLeaf();
			return;
		}
		static const char *const kBinary[] = {"addf", "subf", "mulf", "divf"};
		if (Rand(4) == 0) {
			FloatExpr(depth - 1);
			Line("negf");
			return;
		}
		FloatExpr(depth - 1);
		FloatExpr(depth - 1);
		Line(kBinary[Rand(4)]);
	}

	void Statement(int n)
	{
		static const char *const kIntCompare[] = {"eq", "ne", "lti", "lei", "gti", "gei", "ltu", "leu", "gtu", "geu"};
		static const char *const kFloatCompare[] = {"eqf", "nef", "ltf", "gtf"};  // NaN-free in both modes
		std::string skip = "skip" + std::to_string(n);
		switch (Rand(5)) {
		case 0:
			IntExpr(3);
			IntExpr(2);
			Line(std::string(kIntCompare[Rand(10)]) + " " + skip);
			break;
		case 1:
			FloatExpr(2);
			FloatExpr(2);
			Line(std::string(kFloatCompare[Rand(4)]) + " " + skip);
			break;
		default:
			break;
		}
		switch (Rand(4)) {
		case 0:
			Line("local " + std::to_string(4 + 4 * Rand(3)));
			IntExpr(3);
			Line("store4");
			break;
		case 1:
			Line("const slots+" + std::to_string(Rand(32)));
			IntExpr(3);
			Line(Rand(2) ? "store1" : "store2");
			break;
		case 2:
			Line("const floats+" + std::to_string(4 * Rand(4)));
			FloatExpr(3);
			Line("store4");
			break;
		default:
			Line("const slots+" + std::to_string(4 * Rand(8)));
			IntExpr(3);
			Line("store4");
			break;
		}
		out += skip + ":\n";
	}

	uint32_t state;
	std::string out;
};

} // namespace

TEST_F(VmTest, RandomProgramsAgreeInterpretedAndCompiled)
{
	int compiledRuns = 0;
	for (uint32_t seed = 1; seed <= 300; seed++) {
		Program p{"random_" + std::to_string(seed), ProgramMaker(seed).Make(),
		          {{0, 5, -3, 1000}, {0, int32_t(0x80000000), 65535, 7}, {0, 0, 1, -1}}};
		SCOPED_TRACE(p.source);
		Outcome interpreted = RunProgram(p, VMI_BYTECODE);
		Outcome compiled = RunProgram(p, VMI_COMPILED);
		ASSERT_FALSE(interpreted.loadFailed) << interpreted.errors[0];
		ASSERT_FALSE(compiled.loadFailed) << compiled.errors[0];
		compiledRuns += compiled.compiled;
		ASSERT_EQ(interpreted.errors, compiled.errors);
		ASSERT_EQ(interpreted.results, compiled.results);
		ASSERT_EQ(interpreted.syscalls, compiled.syscalls);
		// The data block; the program stack holds the interpreter's return
		// positions.
		size_t data = interpreted.image.size() - 8 - size_t(VM_STACK_RESERVE);
		ASSERT_TRUE(std::equal(interpreted.image.begin(), interpreted.image.begin() + long(data),
		                       compiled.image.begin()));
	}
#if defined(__powerpc__) && !defined(__powerpc64__)
	EXPECT_EQ(compiledRuns, 300);
#else
	EXPECT_EQ(compiledRuns, 0);
#endif
}

// [SECTION] block copies at the image's end -------------------------------------

namespace {

// The image's first quarter and its upper half hold both copied ranges;
// the call's frames sit below the middle, so no copy reaches them (the
// interpreter's return positions live there).
int32_t FrameTop(const EdgeCopy &c)
{
	return c.size / 2;
}

// The image and the guard after it, as the module starts.
std::vector<byte> Pattern(const EdgeCopy &c)
{
	std::vector<byte> image(size_t(c.size) + 8, 0);
	for (int32_t i = 0; i < c.size; i++)
		image[size_t(i)] = byte(i * 7 + 1);
	return image;
}

// The image with the frames' quarter blanked, for comparison.
std::vector<byte> OutsideTheFrames(const EdgeCopy &c, std::vector<byte> image)
{
	std::fill(image.begin() + c.size / 4, image.begin() + FrameTop(c), byte(0));
	return image;
}

Outcome RunEdgeCopy(const EdgeCopy &c, int32_t mode)
{
	Program p{EdgeCopyName(c), EdgeCopyModule(c.size, c.n), {{0, c.Dest(), c.Source()}}};
	p.prepare = [&c](vm_t *vm) {
		EXPECT_EQ(vm->dataMask + 1, c.size);
		std::vector<byte> pattern = Pattern(c);
		memcpy(vm->dataImage, pattern.data(), pattern.size());
		vm->stackPointer = FrameTop(c);
	};
	Outcome out = RunProgram(p, mode);
	out.image = OutsideTheFrames(c, out.image);
	return out;
}

class EdgeCopyDifferential : public VmTest, public ::testing::WithParamInterface<EdgeCopy> {};

} // namespace

TEST_P(EdgeCopyDifferential, InsideAgreeAndPastTheEndIsCutOrRefused)
{
	const EdgeCopy &c = GetParam();
	Outcome interpreted = RunEdgeCopy(c, VMI_BYTECODE);
	Outcome compiled = RunEdgeCopy(c, VMI_COMPILED);
	ASSERT_FALSE(interpreted.loadFailed) << interpreted.errors[0];
	ASSERT_FALSE(compiled.loadFailed) << compiled.errors[0];
#if defined(__powerpc__) && !defined(__powerpc64__)
	EXPECT_TRUE(compiled.compiled);
#endif
	// Addresses are masked into the image first (a start of 4096 copies at
	// 0); then the interpreter copies what fits before the end.
	const int32_t dest = c.Dest() & (c.size - 1), source = c.Source() & (c.size - 1);
	const int32_t room = c.size - std::max(dest, source);
	std::vector<byte> cut = Pattern(c);
	memmove(cut.data() + dest, cut.data() + source, size_t(std::min(c.n, room)));
	EXPECT_EQ(interpreted.errors, std::vector<std::string>{});
	EXPECT_EQ(interpreted.results, std::vector<int32_t>{0});
	EXPECT_EQ(interpreted.image, OutsideTheFrames(c, cut));
	if (c.n <= room || !compiled.compiled) {
		EXPECT_EQ(compiled.errors, interpreted.errors);
		EXPECT_EQ(compiled.results, interpreted.results);
		EXPECT_EQ(compiled.image, interpreted.image);
	} else {
		// Refused before any byte moves.
		EXPECT_EQ(compiled.errors,
		          std::vector<std::string>{"vm_powerpc compiler error: OP_BLOCK_COPY out of range!\n"});
		EXPECT_EQ(compiled.image, OutsideTheFrames(c, Pattern(c)));
	}
}

// An image of 16 bytes has no room for a call's frames; the compiler's
// tests check its copies without running them.
INSTANTIATE_TEST_SUITE_P(Table, EdgeCopyDifferential, ::testing::ValuesIn(EdgeCopies({4096})),
                         [](const ::testing::TestParamInfo<EdgeCopy> &info) { return EdgeCopyName(info.param); });
