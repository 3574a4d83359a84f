// A bytecode module from outside (a game module in a downloaded archive):
// loaded from memory with every check of the file path, its compiled image
// built (on every host, as the PowerPC compiler would make it), then called
// a few times under the run limit, with a system-call handler that reads and
// writes what the module points it at through the checked helpers and calls
// back into the module.
//
// Input: one byte of options (bit 0: compiled mode asked for; bit 1: build
// the compiled image instead of running the module), three entry calls of two words each (the call number
// and its first argument), then the module file.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vm/vm.h"
#include "vm/vm_local.h"

namespace {

// Nested entry calls from system calls, per input: each gets the full run
// limit, so they are rationed.
int g_nestedCalls;
constexpr int kMostNestedCalls = 2;
constexpr int32_t kRunLimit = 1000;
constexpr int32_t kLargestRunImage = 1 << 18;

int32_t FuzzSystemCalls(int32_t *args)
{
	int32_t length = args[2];
	uint32_t sum = 0;
	if (byte *block = static_cast<byte *>(VM_ArgBlock(args[1], &length))) {
		for (int32_t i = 0; i < length; i++)
			sum += block[i];
		if (args[0] & 1)
			for (int32_t i = 0; i < length; i++)
				block[i] = byte(i);
	}
	if (const char *text = static_cast<const char *>(VM_ArgPtr(args[3])))
		for (const char *p = text; *p; p++)
			sum += uint32_t(*p);
	if ((args[0] & 2) && g_nestedCalls < kMostNestedCalls) {
		g_nestedCalls++;
		sum += uint32_t(VM_Call(currentVM, args[4], args[5], args[6]));
	}
	return int32_t(sum);
}

void FreeModules()
{
	VM_Forced_Unload_Start();
	VM_Clear();
	VM_Forced_Unload_Done();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	fuzz_support::InitCore();
	static bool started;
	if (!started) {
		VM_Init();
		started = true;
	}
	fuzz_support::InputReader in{data, size};
	const uint8_t options = in.Byte();
	int32_t calls[3][2];
	for (auto &call : calls) {
		call[0] = int32_t(in.Word());
		call[1] = int32_t(in.Word());
	}
	size_t length;
	const uint8_t *file = in.Take(size, &length);

	FreeModules();
	Hunk_Clear();
	vm_runLimit = kRunLimit;
	g_nestedCalls = 0;
	vm_t *vm = nullptr;
	const int32_t mode = (options & 1) ? VMI_COMPILED : VMI_BYTECODE;
	if (fuzz_support::CatchDrop([&] {
		    vm = VM_CreateFromMemory("fuzz", file, int32_t(length), FuzzSystemCalls, mode);
	    }) || !vm)
		return 0;

	if (options & 2) {
		// Kept across inputs: an error leaves this frame by a long jump.
		static std::vector<uint32_t> image;
		image.clear();
		bool refused = fuzz_support::CatchDrop([&] {
			vmHeader_t header;
			VM_LoadDRVMBuffer(vm, "vm/fuzz.drvm", file, int32_t(length), false, &header);
			VM_CompileImage(vm, &header, &image);
		});
		// The image build points instructionOffsets into the image, so the
		// module is not run after it.
		if (!refused)
			FreeModules();
		return 0;
	}

	// Each control transfer may copy a block as large as the image; past a
	// modest image the run limit no longer bounds the time of a call.
	if (vm->dataMask >= kLargestRunImage) {
		FreeModules();
		return 0;
	}
	for (auto &call : calls) {
		if (fuzz_support::CatchDrop([&] { VM_Call(vm, call[0], call[1], call[0] ^ call[1]); }))
			break;  // the error unloaded the module
	}
	FreeModules();
	return 0;
}
