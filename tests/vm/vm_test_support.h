// Shared pieces of the module tests: a fixture with a clear hunk and free
// slots, modules assembled from text, a scriptable system-call handler, and
// a way to catch the machine's errors without ending the process.
#pragma once

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/capture.h"
#include "tools/tools.h"
#include "vm/vm_local.h"

namespace vm_test {

// What the handler of the modules under test does; by default it returns 0.
inline std::function<int32_t(int32_t *)> g_syscall;
inline std::vector<std::vector<int32_t>> g_syscallLog;

inline int32_t TestSystemCalls(int32_t *args)
{
	g_syscallLog.push_back(std::vector<int32_t>(args, args + 8));
	return g_syscall ? g_syscall(args) : 0;
}

// The last error the trap caught.
struct CaughtError {
	bool raised = false;
	int level = -1;
	std::string message;
};

inline jmp_buf g_trapFrame;
inline int g_trapLevel;
inline char g_trapMessage[MAXPRINTMSG];

inline void TrapError(int level, const char *message)
{
	g_trapLevel = level;
	Dr_strncpyz(g_trapMessage, message, sizeof(g_trapMessage));
	longjmp(g_trapFrame, 1);
}

// Runs f; an error of the machine inside it comes back instead of ending
// the frame. f must not hold objects with destructors across the error.
template <class F> CaughtError CatchVmError(F &&f)
{
	CaughtError caught;
	VmErrorTrap previous = vm_errorTrap;
	vm_errorTrap = TrapError;
	if (setjmp(g_trapFrame) == 0) {
		f();
	} else {
		caught.raised = true;
		caught.level = g_trapLevel;
		caught.message = g_trapMessage;
	}
	vm_errorTrap = previous;
	return caught;
}

// Frees every module whatever state an error left it in.
inline void FreeAllModules()
{
	VM_Forced_Unload_Start();
	VM_Clear();
	VM_Forced_Unload_Done();
}

// Creates module `name` from the file in `bytes`.
inline vm_t *CreateFrom(const std::vector<uint8_t> &bytes, const char *name = "mod", int32_t mode = VMI_BYTECODE)
{
	return VM_CreateFromMemory(name, bytes.data(), int32_t(bytes.size()), TestSystemCalls, mode);
}

inline bool AllSlotsFree()
{
	for (const vm_t &vm : vmTable)
		if (vm.name[0])
			return false;
	return true;
}

inline bool SlotNamed(const char *name)
{
	for (const vm_t &vm : vmTable)
		if (vm.name[0] && !strcmp(vm.name, name))
			return true;
	return false;
}

class VmTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		if (!Hunk_Initialized())
			Com_InitHunkMemory();
		Hunk_Clear();
		VM_Init();
		g_syscall = nullptr;
		g_syscallLog.clear();
		vm_runLimit = 0;
	}
	void TearDown() override
	{
		FreeAllModules();
		g_syscall = nullptr;
		vm_runLimit = 0;
	}

	// Assembles source or fails the test.
	std::vector<uint8_t> Assemble(const std::string &source)
	{
		kvjw_tools::VmAsmOutput out = kvjw_tools::AssembleVm(source);
		EXPECT_TRUE(out.ok) << out.error;
		lastAsm = out;
		return out.drvm;
	}

	vm_t *Load(const std::string &source, int32_t mode = VMI_BYTECODE, const char *name = "test")
	{
		file = Assemble(source);
		return VM_CreateFromMemory(name, file.data(), int32_t(file.size()), TestSystemCalls, mode);
	}

	// A module whose entry point is the given body between enter and leave.
	vm_t *LoadBody(const std::string &body, int32_t mode = VMI_BYTECODE)
	{
		return Load("entry:\n enter 16\n" + body + "\n leave 16\n", mode);
	}

	std::vector<uint8_t> file;
	kvjw_tools::VmAsmOutput lastAsm;
};

} // namespace vm_test
