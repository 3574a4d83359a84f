// Module lifecycle corners: a module refused while its code image is being
// prepared, a module freed by its own system call, the system-call log and
// the stack trace over arbitrary frame words.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "support/test_support.h"
#include "vm_test_support.h"

using namespace vm_test;
using kvjw_tools::BuildDrvm;
using kvjw_tools::DrvmParts;

namespace {

vm_t *CreateFrom(const std::vector<uint8_t> &bytes, const char *name, int32_t mode = VMI_BYTECODE)
{
	return VM_CreateFromMemory(name, bytes.data(), int32_t(bytes.size()), TestSystemCalls, mode);
}

bool SlotNamed(const char *name)
{
	for (const vm_t &vm : vmTable)
		if (vm.name[0] && !strcmp(vm.name, name))
			return true;
	return false;
}

DrvmParts ReturnSeven()
{
	DrvmParts parts;
	parts.instructionCount = 3;
	parts.code = {OP_ENTER, 8, 0, 0, 0, OP_CONST, 7, 0, 0, 0, OP_LEAVE, 8, 0, 0, 0};
	parts.bssLength = 65536;
	return parts;
}

} // namespace

// A file whose instructions run past its code is refused; the slot must not
// stay taken by the half-made module, or the next load of that name would
// be handed it as an already loaded module.
TEST_F(VmTest, PreparationFailureFreesTheSlot)
{
	struct Case {
		const char *what;
		std::vector<uint8_t> code;
		int32_t instructionCount;
	};
	const Case cases[] = {
	    {"word operand cut short", {OP_ENTER, 8, 0, 0, 0, OP_CONST, 7, 0}, 2},
	    {"byte operand missing", {OP_ENTER, 8, 0, 0, 0, OP_ARG}, 2},
	    {"more instructions than code", {OP_ENTER, 8, 0, 0, 0, OP_PUSH, OP_PUSH}, 4},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		DrvmParts parts;
		parts.instructionCount = c.instructionCount;
		parts.code = c.code;
		parts.bssLength = 65536;
		std::vector<uint8_t> bad = BuildDrvm(parts);
		CaughtError e = CatchVmError([&] { CreateFrom(bad, "cut"); });
		EXPECT_EQ(e.level, ErrorDrop);
		EXPECT_EQ(e.message, "VM_PrepareInterpreter: pc > header->codeLength");
		EXPECT_FALSE(SlotNamed("cut"));

		std::vector<uint8_t> good = BuildDrvm(ReturnSeven());
		vm_t *vm = CreateFrom(good, "cut");
		ASSERT_NE(vm, nullptr);
		EXPECT_EQ(VM_Call(vm, 0), 7);
		VM_Free(vm);
	}
}

// During a forced unload a system call may free the module that made it;
// the interpreter must not go on running the freed code image.
TEST_F(VmTest, ModuleFreedByItsOwnSystemCallStopsRunning)
{
	// Both modes: compiled code (on PowerPC) must not return into a freed image either.
	for (int32_t mode : {VMI_BYTECODE, VMI_COMPILED}) {
		SCOPED_TRACE(mode);
		std::vector<uint8_t> bytes = Assemble(".syscall FreeSelf 0\n enter 16\n syscall FreeSelf\n const 1\n add\n leave 16\n");
		vm_t *vm = CreateFrom(bytes, "self", mode);
		ASSERT_NE(vm, nullptr);
		g_syscall = [&](int32_t *) {
			VM_Free(currentVM);
			return 0;
		};
		VM_Forced_Unload_Start();
		CaughtError e = CatchVmError([&] { VM_Call(vm, 0); });
		VM_Forced_Unload_Done();
		EXPECT_EQ(e.level, ErrorDrop);
		EXPECT_EQ(e.message, "VM self freed during a system call");
		EXPECT_FALSE(SlotNamed("self"));
		EXPECT_EQ(currentVM, nullptr);
	}
}

// The log gives the argument array's word offset in the image.
TEST_F(VmTest, SyscallLogGivesTheWordOffset)
{
	std::string dir = test_support::MakeTempDir("vmlog");
	char previous[4096];
	ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
	ASSERT_EQ(chdir(dir.c_str()), 0);

	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	vm_t *vm = CreateFrom(bytes, "logged");
	ASSERT_NE(vm, nullptr);
	vm_t *saved = currentVM;
	currentVM = vm;
	int32_t words[5] = {3, 10, 20, 30, 40};
	memcpy(vm->dataImage + 64, words, sizeof(words));
	VM_LogSyscalls(reinterpret_cast<int32_t *>(vm->dataImage + 64));
	currentVM = saved;

	// The log stays open for the process: flush it to read it back.
	fflush(nullptr);
	std::ifstream in("syscalls.log");
	std::stringstream text;
	text << in.rdbuf();
	char expected[128];
	snprintf(expected, sizeof(expected), "1: %p (3) = 10 20 30 40\n", reinterpret_cast<void *>(16));
	EXPECT_EQ(text.str(), expected);

	ASSERT_EQ(chdir(previous), 0);
	std::error_code ec;
	std::filesystem::remove_all(dir, ec);
}

// Frame words are module data: whatever they hold, the trace reads inside
// the image and stops after 32 frames at most.
TEST_F(VmTest, StackTraceStaysInsideTheImageAndStops)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	vm_t *vm = CreateFrom(bytes, "trace");
	ASSERT_NE(vm, nullptr);
	const int32_t fills[] = {0, 0x7ffffff0, -8, 0x12345678};
	for (int32_t fill : fills) {
		SCOPED_TRACE(fill);
		for (int32_t a = 0; a + 4 <= vm->dataMask + 1; a += 4)
			memcpy(vm->dataImage + a, &fill, 4);
		test_support::PrintCapture capture;
		VM_StackTrace(vm, 5, fill);
		std::string text = capture.Text();
		size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
		EXPECT_GE(lines, 1u);
		EXPECT_LE(lines, 32u);
	}
	// A frame chain that reaches the entry frame's -1 ends there.
	int32_t minusOne = -1;
	memcpy(vm->dataImage + 100, &minusOne, 4);
	int32_t link = 100;
	memcpy(vm->dataImage + 204, &link, 4);
	test_support::PrintCapture capture;
	VM_StackTrace(vm, 5, 200);
	EXPECT_EQ(capture.Text(), "NO SYMBOLS\n");
}

// A reload refills the jump table taken at creation, and refuses a file
// whose table would not fit it.
TEST_F(VmTest, ReloadRefillsTheJumpTableAndRefusesAnotherCount)
{
	const char source[] = ".version 2\n .jumptable\n .word entry, done\n .code\nentry:\n enter 8\n const 7\n"
	                      "done:\n leave 8\n";
	std::vector<uint8_t> bytes = Assemble(source);
	vm_t *vm = CreateFrom(bytes, "table");
	ASSERT_NE(vm, nullptr);
	ASSERT_EQ(vm->jumpTargetCount, 2);
	vm->jumpTargets[1] = 99;
	vmHeader_t header;
	VM_LoadDRVMBuffer(vm, "vm/table.drvm", bytes.data(), int32_t(bytes.size()), false, &header);
	EXPECT_EQ(vm->jumpTargets[0], 0);
	EXPECT_EQ(vm->jumpTargets[1], 2);

	std::vector<uint8_t> longer = Assemble(std::string(source) + " .jumptable\n .word entry\n");
	CaughtError e = CatchVmError(
	    [&] { VM_LoadDRVMBuffer(vm, "vm/table.drvm", longer.data(), int32_t(longer.size()), false, &header); });
	EXPECT_EQ(e.level, ErrorDrop);
	EXPECT_EQ(e.message, "vm/table.drvm has bad header");
	EXPECT_FALSE(SlotNamed("table"));
}
