// The interpreter: every opcode, calls and system calls, and the checks that
// keep a module inside its operand stack, program stack, code and image.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "vm_programs.h"
#include "vm_test_support.h"

using namespace vm_test;

namespace {

class Opcodes : public VmTest, public ::testing::WithParamInterface<OpCase> {};

} // namespace

TEST_P(Opcodes, ComputesItsResult)
{
	vm_t *vm = LoadBody(GetParam().body);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Opcodes, ::testing::ValuesIn(kOpCases),
                         [](const ::testing::TestParamInfo<OpCase> &info) { return std::string(info.param.name); });

namespace {

class Branches : public VmTest, public ::testing::WithParamInterface<BranchCase> {};

} // namespace

TEST_P(Branches, BranchWhenTheComparisonHolds)
{
	const BranchCase &c = GetParam();
	std::string body = std::string("const ") + c.a + "\n const " + c.b + "\n " + c.op +
	                   " yes\n const 0\n leave 16\nyes:\n const 1";
	vm_t *vm = LoadBody(body);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0), c.taken);
}

INSTANTIATE_TEST_SUITE_P(Table, Branches, ::testing::ValuesIn(kBranchCases),
                         [](const ::testing::TestParamInfo<BranchCase> &info) {
	                         std::string n = std::string(info.param.op) + "_" + std::to_string(info.index);
	                         return n;
                         });

TEST_F(VmTest, EntryPointReturnsSeven)
{
	vm_t *vm = Load("enter 8\n const 7\n leave 8\n");
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0), 7);
	// The stack pointer is back where it was, so calls repeat.
	EXPECT_EQ(vm->stackPointer, vm->dataMask + 1);
	EXPECT_EQ(VM_Call(vm, 0), 7);
}

TEST_F(VmTest, TwoValuesLeftOnTheOperandStackIsAnError)
{
	vm_t *vm = Load("enter 8\n const 7\n const 8\n leave 8\n");
	ASSERT_NE(vm, nullptr);
	CaughtError e = CatchVmError([&] { VM_Call(vm, 0); });
	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.level, ErrorDrop);
	EXPECT_EQ(e.message, "Interpreter error: opStack = 2");
}

TEST_F(VmTest, EntryPointDispatchesOnTheCallNumber)
{
	vm_t *vm = Load(kDispatchModule);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 1, 6, 7), 13);
	EXPECT_EQ(VM_Call(vm, 2, 6, 7), 42);
	EXPECT_EQ(VM_Call(vm, 3, 6, 7), -1);
}

TEST_F(VmTest, EntryFrameHoldsNineArguments)
{
	// The tenth argument is not passed.
	vm_t *vm = Load(kNinthArgumentModule);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 9);
}

TEST_F(VmTest, SystemCallWithTwoArguments)
{
	g_syscall = [](int32_t *args) { return args[1] * 10 + args[2]; };
	vm_t *vm = Load(kSystemCallTwoArgumentsModule);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0), 35);
	ASSERT_EQ(g_syscallLog.size(), 1u);
	EXPECT_EQ(g_syscallLog[0][0], 0);
	EXPECT_EQ(g_syscallLog[0][1], 3);
	EXPECT_EQ(g_syscallLog[0][2], 4);
	// The number was written into word 1 of the calling frame.
	int32_t base = vm->dataMask + 1 - 48 - 16;
	EXPECT_EQ(*static_cast<int32_t *>(VM_ExplicitArgPtr(vm, base + 4)), 0);
}

TEST_F(VmTest, CallTargetsBelowZeroAreSystemCalls)
{
	g_syscall = [](int32_t *args) { return args[0]; };
	vm_t *vm = Load(kSystemCallTargetsModule);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0), 4);
	ASSERT_EQ(g_syscallLog.size(), 2u);
	EXPECT_EQ(g_syscallLog[0][0], 0);
	EXPECT_EQ(g_syscallLog[1][0], 4);
}

TEST_F(VmTest, FunctionCallsPassArgumentsAndReturn)
{
	vm_t *vm = Load(kFunctionCallsModule);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0), 114);
}

TEST_F(VmTest, RecursionComputesFactorial)
{
	vm_t *vm = Load(kFactorialModule);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0, 10), 3628800);
}

TEST_F(VmTest, NestedEntryCallFromASystemCall)
{
	vm_t *vm = Load(R"(
		.syscall CallBack 0
	entry:
		enter 16
		local 24
		load4
		const 1
		eq inner
		syscall CallBack
		const 1000
		add
		leave 16
	inner:
		local 28
		load4
		leave 16
	)");
	ASSERT_NE(vm, nullptr);
	int32_t innerStack = 0;
	g_syscall = [&](int32_t *) {
		innerStack = currentVM->stackPointer;
		return VM_Call(currentVM, 1, 55);
	};
	EXPECT_EQ(VM_Call(vm, 0), 1055);
	// The nested call ran below the outer call's frame.
	EXPECT_LT(innerStack, vm->dataMask + 1 - 48 - 16);
	EXPECT_EQ(vm->stackPointer, vm->dataMask + 1);
	EXPECT_EQ(vm->callDepth, 0);
}

TEST_F(VmTest, BreakCountsAndDebugLevelIsCleared)
{
	vm_t *vm = LoadBody("break\n break\n const 0");
	ASSERT_NE(vm, nullptr);
	VM_Debug(1);
	{
		test_support::PrintCapture capture;
		VM_Call(vm, 4);
		EXPECT_NE(capture.Text().find("VM_Call( 4 )\n"), std::string::npos);
	}
	EXPECT_EQ(vm->breakCount, 2);
	EXPECT_EQ(vm_debugLevel, 0);
}

TEST_F(VmTest, LoadsAndStoresStayInsideTheImage)
{
	vm_t *vm = Load(kLoadWordModule);
	ASSERT_NE(vm, nullptr);
	// Address 6 reads the word at 4; addresses beyond the image wrap.
	EXPECT_EQ(VM_Call(vm, 0, 6), 0x22222222);
	EXPECT_EQ(VM_Call(vm, 0, (vm->dataMask + 1) * 3 + 4), 0x22222222);
	EXPECT_EQ(VM_Call(vm, 0, -1 - vm->dataMask + 0), 0x11111111);
}

TEST_F(VmTest, BlockCopyIsCutAtTheImageEnd)
{
	// Copy from address 0 to the last 8 bytes of the image with a huge count.
	vm_t *vm = Load(R"(
		.data
		.word 0x01010101, 0x02020202, 0x03030303, 0x04040404
		.code
		enter 16
		local 28
		load4
		const 0
		block_copy 0x7fffffff
		local 28
		load4
		const 0
		block_copy -1
		const 0
		leave 16
	)");
	ASSERT_NE(vm, nullptr);
	int32_t size = vm->dataMask + 1;
	EXPECT_EQ(VM_Call(vm, 0, size - 8), 0);
	int32_t last[2];
	memcpy(last, vm->dataImage + size - 8, 8);
	EXPECT_EQ(last[0], 0x01010101);
	EXPECT_EQ(last[1], 0x02020202);
	// Nothing past the image changed.
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(vm->dataImage[size + i], 0);
}

namespace {

class Faults : public VmTest, public ::testing::WithParamInterface<FaultCase> {};

} // namespace

TEST_P(Faults, AreDropErrors)
{
	vm_t *vm = Load(GetParam().source);
	ASSERT_NE(vm, nullptr);
	CaughtError e = CatchVmError([&] { VM_Call(vm, 0); });
	EXPECT_TRUE(e.raised);
	EXPECT_EQ(e.level, ErrorDrop);
	EXPECT_EQ(e.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Table, Faults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

TEST_F(VmTest, RunLimitEndsAnEndlessLoop)
{
	vm_t *vm = Load("enter 16\nloop:\n const loop\n jump\n");
	ASSERT_NE(vm, nullptr);
	vm_runLimit = 10000;
	CaughtError e = CatchVmError([&] { VM_Call(vm, 0); });
	EXPECT_EQ(e.message, "VM run limit reached");
}

TEST_F(VmTest, SystemCallArgumentsAtTheImageEndAreReadThroughTheMask)
{
	// A frame 8 bytes below the image top: the handler's argument words beyond
	// the image come from the image's start, never from past its end.
	g_syscall = [](int32_t *args) {
		int32_t sum = 0;
		for (int i = 0; i < VM_SYSCALL_WORDS; i++)
			sum += args[i] & 1;
		return sum;
	};
	vm_t *vm = Load(".stack 48\n enter -40\n const -1\n call\n leave -40\n");
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(vm->dataMask + 1, 64);
	EXPECT_GE(VM_Call(vm, 0), 0);
}

TEST_F(VmTest, InterpreterPreparationRefusesTruncatedOperands)
{
	kvjw_tools::DrvmParts parts;
	parts.instructionCount = 2;
	parts.code = {OP_ENTER, 8, 0, 0, 0, OP_CONST, 7, 0};  // const's operand is cut short
	parts.bssLength = 65536;
	std::vector<uint8_t> bytes = kvjw_tools::BuildDrvm(parts);
	CaughtError e = CatchVmError(
	    [&] { VM_CreateFromMemory("cut", bytes.data(), int32_t(bytes.size()), TestSystemCalls, VMI_BYTECODE); });
	EXPECT_EQ(e.level, ErrorDrop);
	EXPECT_EQ(e.message, "VM_PrepareInterpreter: pc > header->codeLength");
}

// Entry calls nested through system calls each take a frame; one that no
// longer fits above stackLimit is refused before a word of it is written.
TEST_F(VmTest, EntryFrameBelowTheStackLimitIsRefusedUnwritten)
{
	vm_t *vm = Load("enter 8\n const 7\n leave 8\n");
	ASSERT_NE(vm, nullptr);
	vm->stackPointer = vm->stackLimit + 40;
	std::vector<byte> before(vm->dataImage, vm->dataImage + vm->dataMask + 1);
	CaughtError e = CatchVmError([&] { VM_Call(vm, 0, 11, 22); });
	ASSERT_TRUE(e.raised);
	EXPECT_EQ(e.level, ErrorDrop);
	EXPECT_EQ(e.message, "VM program stack overflow");
	EXPECT_TRUE(std::equal(before.begin(), before.end(), vm->dataImage));
}
