// The bytecode loader and module instances: header checks, the data image,
// slots, modes, address translation, freeing, restart and the commands;
// module lifecycle corners (a module refused while its code image is being
// prepared, one freed by its own system call, a reload's jump table), the
// system-call log and the stack trace over arbitrary frame words.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "support/alloc_sweep.h"
#include "support/test_support.h"
#include "vm_programs.h"
#include "vm_test_support.h"

using namespace vm_test;
using kvjw_tools::BuildDrvm;
using kvjw_tools::DrvmParts;
using kvjw_tools::SetDrvmHeaderWord;

// Pads data, literals and zero-filled bytes to a power of two, which lets one mask confine every
// module address. A sum that already is a power stays as it is: 65536 gives 65536, while 8 + 65536
// = 65544 goes up to 131072.
TEST_F(VmTest, ImageSizeIsThePowerOfTwoAboveTheContents)
{
	struct Row {
		int32_t data, lit, bss, size;
	};
	// The first row adds 100 + 20 = 120 and rounds to 128; 4 + 1 = 5 rounds to 8. With no contents
	// at all the image is still one byte, so the mask is 0.
	const Row rows[] = {
		{100, 20, 0, 128}, {0, 0, 0, 1}, {4, 0, 0, 4}, {4, 1, 0, 8}, {0, 0, 65536, 65536}, {8, 0, 65536, 131072},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(testing::Message() << r.data << "+" << r.lit << "+" << r.bss);
		DrvmParts parts = ReturnSeven();
		parts.data.assign(size_t(r.data), 0);
		parts.lit.assign(size_t(r.lit), 'x');
		parts.bssLength = r.bss;
		vm_t *vm = CreateFrom(BuildDrvm(parts));
		ASSERT_NE(vm, nullptr);
		EXPECT_EQ(vm->dataMask, r.size - 1);
		EXPECT_EQ(vm->stackPointer, r.size);
		// The limit is allowed to be negative: a 128-byte image has 128 - 65536 = -65408.
		EXPECT_EQ(vm->stackLimit, r.size - 65536);
		// Each row uses the same default name, so without this the next row would be handed the
		// module of the row before.
		VM_Free(vm);
	}
}

TEST_F(VmTest, DataWordsAreInHostOrderAndLiteralsAsTheyAre)
{
	DrvmParts parts = ReturnSeven();
	// The file stores words with the low byte first: 44 33 22 11 must read back as 0x11223344 on a
	// host of either byte order.
	parts.data = {0x44, 0x33, 0x22, 0x11, 0x04, 0x03, 0x02, 0x01};
	// Literals are bytes, not words. Swapping them like the data would turn "abc" and its end byte
	// around on a big-endian host.
	parts.lit = {'a', 'b', 'c', 0};
	vm_t *vm = CreateFrom(BuildDrvm(parts));
	ASSERT_NE(vm, nullptr);
	int32_t w[2];
	memcpy(w, vm->dataImage, 8);
	EXPECT_EQ(w[0], 0x11223344);
	EXPECT_EQ(w[1], 0x01020304);
	// The literals follow the 8 data bytes directly, so the string starts at offset 8 and the
	// zero-filled part at 12.
	EXPECT_STREQ(reinterpret_cast<const char *>(vm->dataImage + 8), "abc");
	EXPECT_EQ(vm->dataImage[12], 0);  // zero-filled rest
}

TEST_F(VmTest, VersionTwoLoadsItsJumpTable)
{
	DrvmParts parts = ReturnSeven(2);
	parts.data = {1, 0, 0, 0};
	// Two little-endian words, 2 and 0x100 = 256. The loader counts targets as bytes / 4 and takes
	// the values over unchecked against the instruction count, so 256 loads as well.
	parts.jumpTable = {2, 0, 0, 0, 0, 1, 0, 0};
	test_support::PrintCapture capture;
	vm_t *vm = CreateFrom(BuildDrvm(parts));
	ASSERT_NE(vm, nullptr);
	EXPECT_NE(capture.Text().find("...which has vmMagic VM_MAGIC_VER2\n"), std::string::npos);
	EXPECT_NE(capture.Text().find("Loading 2 jump table targets\n"), std::string::npos);
	ASSERT_EQ(vm->jumpTargetCount, 2);
	EXPECT_EQ(vm->jumpTargets[0], 2);
	EXPECT_EQ(vm->jumpTargets[1], 256);
	EXPECT_EQ(VM_Call(vm, 0), 7);
}

TEST_F(VmTest, VersionOneHasNoJumpTable)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven(1));
	// A ninth header word in a version-1 file is just code to the loader.
	vm_t *vm = CreateFrom(bytes);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(vm->jumpTargetCount, 0);
	EXPECT_EQ(vm->jumpTargets, nullptr);
}

namespace {

// One way to spoil a good file, with the drop message it must produce.
struct HeaderFault {
	const char *name;
	int word;        // header word to change, or -1 to cut the file
	int32_t value;   // new value, or the file's new length
	// Version 2 adds a ninth header word and a jump table, so the jump table rows and the 35-byte
	// row need it.
	int version;
	const char *message;
};

// The loader puts the file name into the message, so this text fits only modules made under the
// default name.
const char kBadHeader[] = "vm/mod.drvm has bad header";

// Each row breaks one rule and leaves the rest of the header valid. An instruction takes at least
// a byte, so 16 of them cannot fit in 15 code bytes. In the wrap row 4 data bytes + 0x7fffffff
// overflow 32 bits to a negative sum that a plain comparison would accept. A zero-filled length of
// 0x30000000 gets past the header check but rounds up to a 1 GiB image, hence the different
// message.
const HeaderFault kHeaderFaults[] = {
	{"bad_magic", kvjw_tools::DRVM_MAGIC, 0x12345678, 1,
	 "vm/mod.drvm does not have a recognisable magic number in its header"},
	{"negative_instruction_count", kvjw_tools::DRVM_INSTRUCTION_COUNT, -1, 1, kBadHeader},
	{"no_instructions", kvjw_tools::DRVM_INSTRUCTION_COUNT, 0, 1, kBadHeader},
	{"more_instructions_than_code_bytes", kvjw_tools::DRVM_INSTRUCTION_COUNT, 16, 1, kBadHeader},
	{"negative_code_offset", kvjw_tools::DRVM_CODE_OFFSET, -4, 1, kBadHeader},
	{"code_offset_past_the_file", kvjw_tools::DRVM_CODE_OFFSET, 41, 1, kBadHeader},
	{"zero_code_length", kvjw_tools::DRVM_CODE_LENGTH, 0, 1, kBadHeader},
	{"negative_code_length", kvjw_tools::DRVM_CODE_LENGTH, -15, 1, kBadHeader},
	{"code_length_past_the_file", kvjw_tools::DRVM_CODE_LENGTH, 0x7fffffff, 1, kBadHeader},
	{"negative_data_offset", kvjw_tools::DRVM_DATA_OFFSET, -1, 1, kBadHeader},
	{"data_offset_past_the_file", kvjw_tools::DRVM_DATA_OFFSET, 0x7ffffff0, 1, kBadHeader},
	{"negative_data_length", kvjw_tools::DRVM_DATA_LENGTH, -4, 1, kBadHeader},
	{"data_past_the_file", kvjw_tools::DRVM_DATA_LENGTH, 8, 1, kBadHeader},
	{"negative_literal_length", kvjw_tools::DRVM_LIT_LENGTH, -1, 1, kBadHeader},
	{"literals_past_the_file", kvjw_tools::DRVM_LIT_LENGTH, 5, 1, kBadHeader},
	{"data_and_literals_wrap", kvjw_tools::DRVM_LIT_LENGTH, 0x7fffffff, 1, kBadHeader},
	{"negative_zero_filled_length", kvjw_tools::DRVM_BSS_LENGTH, -1, 1, kBadHeader},
	{"image_beyond_the_limit", kvjw_tools::DRVM_BSS_LENGTH, 0x7fffffff, 1, kBadHeader},
	{"image_beyond_the_hunk", kvjw_tools::DRVM_BSS_LENGTH, 0x30000000, 1,
	 "vm/mod.drvm needs more hunk memory than is left"},
	{"negative_jump_table_length", kvjw_tools::DRVM_JTRG_LENGTH, -4, 2, kBadHeader},
	{"jump_table_past_the_file", kvjw_tools::DRVM_JTRG_LENGTH, 8, 2, kBadHeader},
	{"shorter_than_a_version_1_header", -1, 31, 1, kBadHeader},
	{"shorter_than_a_version_2_header", -1, 35, 2, kBadHeader},
	{"three_bytes", -1, 3, 1, kBadHeader},
	{"code_cut_short", -1, 40, 1, kBadHeader},
};

// googletest finds this by argument lookup and shows the row's name in its output; without it the
// struct would be printed as raw bytes.
void PrintTo(const HeaderFault &f, std::ostream *os)
{
	*os << f.name;
}

class HeaderFaults : public VmTest, public ::testing::WithParamInterface<HeaderFault> {};

} // namespace

TEST_P(HeaderFaults, RefuseTheModuleWithADropError)
{
	const HeaderFault &f = GetParam();
	DrvmParts parts = ReturnSeven(f.version);
	// Data and literals are present so that the rows about their offsets and lengths start from a
	// file that really has them.
	parts.data = {1, 2, 3, 4};
	parts.lit = {'h', 'i', 0, 0};
	// The table is given only to version 2, whose header has a word for its length.
	parts.jumpTable = f.version == 2 ? std::vector<uint8_t>{0, 0, 0, 0} : std::vector<uint8_t>{};
	std::vector<uint8_t> bytes = BuildDrvm(parts);
	// The hunk must not be touched past the image: a marker below it.
	if (f.word >= 0)
		SetDrvmHeaderWord(bytes, f.word, f.value);
	else
		bytes.resize(size_t(f.value));
	CaughtError e = CatchVmError([&] { CreateFrom(bytes); });
	EXPECT_TRUE(e.raised);
	// A bad file is a drop, not a fatal error: the process survives and the half-made module must
	// give its slot back.
	EXPECT_EQ(e.level, ErrorDrop);
	EXPECT_EQ(e.message, f.message);
	EXPECT_TRUE(AllSlotsFree());
	// The slot can be used again.
	vm_t *vm = CreateFrom(BuildDrvm(ReturnSeven()));
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0), 7);
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, HeaderFaults, ::testing::ValuesIn(kHeaderFaults),
                         [](const ::testing::TestParamInfo<HeaderFault> &info) { return std::string(info.param.name); });

TEST_F(VmTest, BadMagicThroughTheEngineErrorIsADrop)
{
	// The real error path: Com_Error's drop, back at the frame's abort point.
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	SetDrvmHeaderWord(bytes, kvjw_tools::DRVM_MAGIC, 0);
	EXPECT_EQ(test_support::DropMessage([&] { CreateFrom(bytes); }),
	          "vm/mod.drvm does not have a recognisable magic number in its header");
	EXPECT_TRUE(AllSlotsFree());
}

TEST_F(VmTest, ModesAllRunTheModule)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	// 7 and -1 name no mode; they must still end up running the bytecode instead of failing.
	for (int32_t mode : {int32_t(VMI_NATIVE), int32_t(VMI_BYTECODE), int32_t(VMI_COMPILED), 7, -1}) {
		SCOPED_TRACE(mode);
		test_support::PrintCapture capture;
		vm_t *vm = CreateFrom(bytes, "mode", mode);
		ASSERT_NE(vm, nullptr);
		EXPECT_EQ(VM_Call(vm, 0), 7);
		std::string text = capture.Text();
		// Native mode looks for a library first, and only after that failure turns to the bytecode
		// given in memory, so the two messages must come in this order.
		if (mode == VMI_NATIVE) {
			size_t dll = text.find("Loading dll file mode.\n");
			size_t failed = text.find("Failed to load dll, looking for drvm.\n");
			ASSERT_NE(dll, std::string::npos);
			ASSERT_NE(failed, std::string::npos);
			EXPECT_LT(dll, failed);
		}
		EXPECT_NE(text.find("mode loaded in "), std::string::npos);
		// The name is the same in each round; a module left in place would be returned as already
		// loaded, whatever the new mode.
		VM_Free(vm);
	}
}

TEST_F(VmTest, SameNameInAnyCaseIsTheSameModule)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	vm_t *a = CreateFrom(bytes, "cgame");
	// Taken after the first load: if the second call built another image, the remaining hunk would
	// shrink.
	int hunk = Hunk_MemoryRemaining();
	vm_t *b = CreateFrom(bytes, "CGame");
	EXPECT_EQ(a, b);
	EXPECT_EQ(Hunk_MemoryRemaining(), hunk);
}

TEST_F(VmTest, AFourthModuleAndBadParametersAreFatal)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	CreateFrom(bytes, "a");
	CreateFrom(bytes, "b");
	CreateFrom(bytes, "c");
	// The name has to be new, because a repeated one would return the existing module and never
	// look for a free slot.
	CaughtError e = CatchVmError([&] { CreateFrom(bytes, "d"); });
	EXPECT_EQ(e.level, ErrorFatal);
	EXPECT_EQ(e.message, "VM_Create: no free vm_t");
	// An empty name marks a free slot in the table, so a module cannot be created with one.
	e = CatchVmError([&] { VM_CreateFromMemory("", bytes.data(), int32_t(bytes.size()), TestSystemCalls, 1); });
	EXPECT_EQ(e.level, ErrorFatal);
	EXPECT_EQ(e.message, "VM_Create: bad parms");
	// A module without a system-call handler is refused at creation, not at its first system call.
	e = CatchVmError([&] { VM_CreateFromMemory("x", bytes.data(), int32_t(bytes.size()), nullptr, 1); });
	EXPECT_EQ(e.message, "VM_Create: bad parms");
	e = CatchVmError([&] { VM_Call(nullptr, 0); });
	EXPECT_EQ(e.level, ErrorFatal);
	EXPECT_EQ(e.message, "VM_Call with NULL vm");
}

TEST_F(VmTest, AFourthModuleEndsTheProcess)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	// The statement runs in a child process, because the fatal error really exits here instead of
	// being caught. The parent checks exit code 3 and the text on the child's error output.
	EXPECT_EXIT(
		{
			CreateFrom(bytes, "a");
			CreateFrom(bytes, "b");
			CreateFrom(bytes, "c");
			CreateFrom(bytes, "d");
		},
		::testing::ExitedWithCode(3), "VM_Create: no free vm_t");
}

TEST_F(VmTest, ArgPtrTranslatesAndMasks)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	vm_t *vm = CreateFrom(bytes);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_ArgPtr(16), nullptr);  // no module is current
	// Naming the module is not enough: with no current module the explicit form gives null too.
	EXPECT_EQ(VM_ExplicitArgPtr(vm, 16), nullptr);
	VM_Call(vm, 0);  // now it is, and stays so
	EXPECT_EQ(currentVM, vm);
	// Module address 0 is the null pointer and is not translated to the start of the image.
	EXPECT_EQ(VM_ArgPtr(0), nullptr);
	EXPECT_EQ(VM_ArgPtr(16), vm->dataImage + 16);
	// Addresses are masked with 65535: 65536 + 20 wraps to 20, and -4 becomes 65532, the last word
	// of the image.
	EXPECT_EQ(VM_ArgPtr(65536 + 20), vm->dataImage + 20);
	EXPECT_EQ(VM_ArgPtr(-4), vm->dataImage + 65532);
	EXPECT_EQ(VM_ExplicitArgPtr(vm, 8), vm->dataImage + 8);
}

TEST_F(VmTest, ArgBlockClampsTheLengthToTheImage)
{
	vm_t *vm = CreateFrom(BuildDrvm(ReturnSeven()));
	VM_Call(vm, 0);
	struct Row {
		// A pointerOffset of -1 stands for an expected null pointer; clamped is the length left
		// after the call.
		int32_t address, length, pointerOffset, clamped;
	};
	// The address is masked first, then the length is cut at the image end: 65530 leaves 65536 -
	// 65530 = 6 bytes. Adding 65535 and 0x7fffffff would overflow, so that row shows the limit
	// holds without trusting the sum. A negative length and a null address both give 0.
	const Row rows[] = {
		{16, 100, 16, 100}, {65530, 100, 65530, 6}, {65536 + 65530, 10, 65530, 6},
		{16, -5, 16, 0}, {65535, 0x7fffffff, 65535, 1}, {0, 50, -1, 0},
	};
	for (const Row &r : rows) {
		SCOPED_TRACE(r.address);
		// The length goes in and comes out through the same variable, so each row works on a copy.
		int32_t length = r.length;
		void *p = VM_ArgBlock(r.address, &length);
		if (r.pointerOffset < 0)
			EXPECT_EQ(p, nullptr);
		else
			EXPECT_EQ(p, vm->dataImage + r.pointerOffset);
		EXPECT_EQ(length, r.clamped);
	}
}

TEST_F(VmTest, CallRestoresTheCallerAsCurrent)
{
	// The system call's result stays on the operand stack and leave returns it, so the outer
	// module passes on the inner one's 7.
	std::vector<uint8_t> bytes = Assemble(".syscall Inner 0\n enter 16\n syscall Inner\n leave 16\n");
	vm_t *outer = CreateFrom(bytes, "outer");
	vm_t *inner = CreateFrom(BuildDrvm(ReturnSeven()), "inner");
	vm_t *seenInside = nullptr;
	vm_t *seenAfter = nullptr;
	g_syscall = [&](int32_t *) {
		int32_t r = VM_Call(inner, 0);
		seenInside = lastVM;
		// Read after the nested call returned: the outer module must be current again, or the rest
		// of its system call would translate addresses in the wrong image.
		seenAfter = currentVM;
		return r;
	};
	EXPECT_EQ(VM_Call(outer, 0), 7);
	EXPECT_EQ(seenInside, inner);
	EXPECT_EQ(seenAfter, outer);
	EXPECT_EQ(currentVM, outer);  // no module was current before: the called one stays
	EXPECT_EQ(lastVM, inner);  // the most recently called
}

TEST_F(VmTest, FreeingAnotherModuleInsideASystemCallKeepsTheCallerCurrent)
{
	std::vector<uint8_t> bytes = Assemble(".syscall FreeOther 0\n enter 16\n syscall FreeOther\n leave 16\n");
	vm_t *caller = CreateFrom(bytes, "caller");
	vm_t *other = CreateFrom(BuildDrvm(ReturnSeven()), "other");
	// Makes this module current before the caller runs. It is then the one the caller's return
	// would restore, although it has been freed in the meantime.
	VM_Call(other, 0);
	bool argPtrWorks = false;
	g_syscall = [&](int32_t *) {
		VM_Free(other);
		// Stored here and checked after the call, since the state inside the system call is what
		// counts.
		argPtrWorks = currentVM == caller && VM_ArgPtr(4) == caller->dataImage + 4;
		return 5;
	};
	EXPECT_EQ(VM_Call(caller, 0), 5);
	EXPECT_TRUE(argPtrWorks);
	// The previously current module is gone, so the caller stays current instead of a pointer to
	// an empty slot coming back.
	EXPECT_EQ(currentVM, caller);
	EXPECT_EQ(other->name[0], 0);
}

TEST_F(VmTest, FreeingARunningModuleIsFatalUnlessForced)
{
	std::vector<uint8_t> bytes = Assemble(".syscall FreeSelf 0\n enter 16\n syscall FreeSelf\n leave 16\n");
	vm_t *vm = CreateFrom(bytes, "self");
	// The module is still inside its own VM_Call here, so its call depth is above zero and an
	// ordinary free is an error.
	g_syscall = [&](int32_t *) {
		VM_Free(currentVM);
		return 0;
	};
	CaughtError e = CatchVmError([&] { VM_Call(vm, 0); });
	EXPECT_EQ(e.level, ErrorFatal);
	EXPECT_EQ(e.message, "VM_Free(self) on running vm");
	// The error left the call counted; the forced path of the error
	// handling frees it with a notice.
	ASSERT_GT(vm->callDepth, 0);
	test_support::PrintCapture capture;
	// Between these two calls the running check only prints a notice; Done brings the strict check
	// back for later frees.
	VM_Forced_Unload_Start();
	VM_Free(vm);
	VM_Forced_Unload_Done();
	EXPECT_EQ(capture.Text(), "forcefully unloading self vm\n");
	EXPECT_TRUE(AllSlotsFree());
}

TEST_F(VmTest, ClearFreesEverySlot)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	CreateFrom(bytes, "a");
	CreateFrom(bytes, "b");
	VM_Clear();
	EXPECT_TRUE(AllSlotsFree());
	// Pointers to the modules are reset along with the slots, so nothing refers to an emptied
	// entry.
	EXPECT_EQ(currentVM, nullptr);
	EXPECT_EQ(lastVM, nullptr);
}

TEST_F(VmTest, ReloadRefillsTheImageInPlace)
{
	// The entry pushes the counter's address twice, once for the store and once for the load, adds
	// 1 and returns the new value. Starting from 41 it gives 42, then 43, which makes visible
	// whether the data was reset.
	std::vector<uint8_t> bytes = Assemble(R"(
		.version 2
		.data
	counter: .word 41
		.jumptable
		.word entry
		.code
	entry:
		enter 16
		const counter
		const counter
		load4
		const 1
		add
		store4
		const counter
		load4
		leave 16
	)");
	vm_t *vm = CreateFrom(bytes);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0), 42);
	EXPECT_EQ(VM_Call(vm, 0), 43);
	byte *image = vm->dataImage;
	// Offset 1000 is in the zero-filled part, which the file does not store. A reload that only
	// copied data and literals would leave the 9 behind.
	vm->dataImage[1000] = 9;
	vmHeader_t header;
	// With false the loader fills the image the module already has and takes no new one, so
	// pointers into it stay valid.
	VM_LoadDRVMBuffer(vm, "vm/mod.drvm", bytes.data(), int32_t(bytes.size()), false, &header);
	EXPECT_EQ(vm->dataImage, image);
	EXPECT_EQ(vm->dataImage[1000], 0);
	EXPECT_EQ(VM_Call(vm, 0), 42);
}

TEST_F(VmTest, ReloadRefusesAFileWithAnotherImageSize)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	vm_t *vm = CreateFrom(bytes);
	DrvmParts bigger = ReturnSeven();
	// Four times 65536 needs an image of at least 262144 bytes, which does not fit in the one
	// already taken.
	bigger.bssLength = 65536 * 4;
	std::vector<uint8_t> other = BuildDrvm(bigger);
	vmHeader_t header;
	CaughtError e = CatchVmError(
	    [&] { VM_LoadDRVMBuffer(vm, "vm/mod.drvm", other.data(), int32_t(other.size()), false, &header); });
	EXPECT_EQ(e.level, ErrorDrop);
	EXPECT_EQ(e.message, kBadHeader);
	// By then the module cannot be trusted to hold either file, so the refused reload takes it out
	// of its slot.
	EXPECT_TRUE(AllSlotsFree());
}

TEST_F(VmTest, VmInfoListsTheModules)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	CreateFrom(bytes, "first");
	test_support::PrintCapture capture;
	VM_VmInfo_f();
	// The 15 code bytes hold 3 instructions, and the table has one 4-byte entry for each, 12 in
	// all. Data length is the whole image, mask + 1.
	EXPECT_EQ(capture.Text(), "Registered virtual machines:\n"
	                          "first : interpreted\n"
	                          "    code length :      15\n"
	                          "    table length:      12\n"
	                          "    data length :   65536\n");
}

TEST_F(VmTest, VmProfileWithoutSymbolsPrintsNothing)
{
	vm_t *vm = CreateFrom(BuildDrvm(ReturnSeven()));
	// Lets a module run first, so that the empty profile comes from the missing symbols and not
	// from having nothing to report on.
	VM_Call(vm, 0);
	test_support::PrintCapture capture;
	VM_VmProfile_f();
	EXPECT_EQ(capture.Text(), "");
	EXPECT_STREQ(VM_ValueToSymbol(vm, 3), "NO SYMBOLS");
}

TEST_F(VmTest, IndentShrinksWithTheCallLevel)
{
	vm_t vm{};
	EXPECT_STREQ(VM_Indent(&vm), "");
	vm.callDepth = 1;
	EXPECT_EQ(strlen(VM_Indent(&vm)), 2u);
	// Two spaces a level, but no more than 20 levels: 21 would need 42 and gets 40.
	vm.callDepth = 21;
	EXPECT_EQ(strlen(VM_Indent(&vm)), 40u);
	EXPECT_EQ(ParseHex("1aF"), 0x1af);
	// Parsing ends at the first character that is no hex digit, here the space, and keeps the
	// value so far.
	EXPECT_EQ(ParseHex("10 "), 0x10);
}

#if defined(__powerpc__) && !defined(__powerpc64__)
// On the target CPU compiled mode compiles (the compiler's own tests cover it).
TEST_F(VmTest, CompiledModeCompilesOnThisHost)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	test_support::PrintCapture capture;
	vm_t *a = CreateFrom(bytes, "one", VMI_COMPILED);
	ASSERT_NE(a, nullptr);
	// Set only when machine code was really made; the fallback on other hosts leaves it 0.
	EXPECT_EQ(a->compiled, 1);
	EXPECT_EQ(VM_Call(a, 0), 7);
	EXPECT_NE(capture.Text().find("VM file one compiled to "), std::string::npos);
}
#else
TEST_F(VmTest, CompiledModeInterpretsWithOneNotice)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	test_support::PrintCapture capture;
	vm_t *a = CreateFrom(bytes, "one", VMI_COMPILED);
	vm_t *b = CreateFrom(bytes, "two", VMI_COMPILED);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(a->compiled, 0);
	EXPECT_EQ(VM_Call(b, 0), 7);
	std::string text = capture.Text();
	const std::string notice = "VM_Compile: no compiler for this host, interpreting the bytecode instead\n";
	// The notice is printed once in a process, and an earlier test may have used it up. So the
	// test accepts none or one: after a hit it searches on from there, after a miss again from the
	// start, and either way must find nothing more.
	size_t first = text.find(notice);
	EXPECT_EQ(text.find(notice, first == std::string::npos ? 0 : first + 1), std::string::npos);
}
#endif

TEST_F(VmTest, DllSystemCallsReachTheCurrentHandler)
{
	vm_t *vm = CreateFrom(BuildDrvm(ReturnSeven()));
	VM_Call(vm, 0);
	g_syscall = [](int32_t *args) { return args[0] + args[15]; };
	// The handler adds the first and the last of 16 words, 7 + 100 = 107, which comes out right
	// only if every argument position up to the end is passed on.
	EXPECT_EQ(VM_DllSyscall(7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 100), 107);
	EXPECT_EQ(g_syscallLog.back()[1], 1);
}

// Every allocation along a module's creation from memory may be the one that
// fails: each drop leaves every slot free, no zone block behind, and the
// hunk back at its mark once cleared to it; the next creation works.
TEST_F(VmTest, EveryAllocationOfAModuleCreationMayFail)
{
	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven(2));
	// A run with no failure asked for gives the number of allocations the sweep has to go through.
	Com_FailNthAllocation(0);
	vm_t *vm = CreateFrom(bytes);
	ASSERT_NE(vm, nullptr);
	const int allocations = Com_AllocationCount();
	ASSERT_GT(allocations, 0);
	// Both modes are swept, as preparing for the interpreter and compiling may allocate
	// differently.
	for (int mode : {int(VMI_BYTECODE), int(VMI_COMPILED)}) {
		// The first function cleans up, the second makes the creation that must drop, and the
		// third checks the slots after failure n.
		test_support::SweepAllocationFailures(
			allocations, [] { FreeAllModules(); },
			[&] { return test_support::DropMessage([&] { CreateFrom(bytes, "mod", mode); }); },
			[](int n) { EXPECT_TRUE(AllSlotsFree()) << n; });
	}
	// Starts from an empty table, so that the last creation is a real one and not a module found
	// by name.
	FreeAllModules();
	vm = CreateFrom(bytes);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0), 7);
}

// ---- lifecycle corners, the system-call log and the stack trace ----------------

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
	// All three get through the header check, since no count exceeds its code bytes, and fail only
	// while instructions are decoded. The first has 8 bytes where enter (5) and const (5) need 10;
	// the second lacks the one byte of arg; the third announces 4 instructions in 7 bytes but
	// holds only 3.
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
		// The same name on purpose: a slot left taken would return the broken module here without
		// loading the good file.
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
		// The instructions after the system call are there to be reached by mistake: running on
		// would return 0 + 1 instead of raising the error.
		std::vector<uint8_t> bytes = Assemble(".syscall FreeSelf 0\n enter 16\n syscall FreeSelf\n const 1\n add\n leave 16\n");
		vm_t *vm = CreateFrom(bytes, "self", mode);
		ASSERT_NE(vm, nullptr);
		g_syscall = [&](int32_t *) {
			VM_Free(currentVM);
			return 0;
		};
		// Without forced unloading the free inside the system call would already be fatal, and the
		// return into the freed module would never be tested.
		VM_Forced_Unload_Start();
		// The error is caught inside this call, so the Done below runs and forced unloading does
		// not leak into the next round.
		CaughtError e = CatchVmError([&] { VM_Call(vm, 0); });
		VM_Forced_Unload_Done();
		EXPECT_EQ(e.level, ErrorDrop);
		EXPECT_EQ(e.message, "VM self freed during a system call");
		EXPECT_FALSE(SlotNamed("self"));
		// The freed module was the current one, so no module is current afterwards.
		EXPECT_EQ(currentVM, nullptr);
	}
}

// The log gives the argument array's word offset in the image.
TEST_F(VmTest, SyscallLogGivesTheWordOffset)
{
	std::string dir = test_support::MakeTempDir("vmlog");
	char previous[4096];
	ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
	// The log is opened by a relative name, so the working directory decides where it goes and has
	// to change before the first logged call.
	ASSERT_EQ(chdir(dir.c_str()), 0);

	std::vector<uint8_t> bytes = BuildDrvm(ReturnSeven());
	vm_t *vm = CreateFrom(bytes, "logged");
	ASSERT_NE(vm, nullptr);
	vm_t *saved = currentVM;
	// The log works out the offset from the current module's image; no VM_Call has made this
	// module current, so it is set by hand and put back.
	currentVM = vm;
	// The system-call number comes first and then the four arguments the log line shows.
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
	// The words lie 64 bytes into the image, 64 / 4 = 16 words. How %p spells that depends on the
	// C library, so the expected line is made with the same format.
	snprintf(expected, sizeof(expected), "1: %p (3) = 10 20 30 40\n", reinterpret_cast<void *>(16));
	EXPECT_EQ(text.str(), expected);

	// Leaves the directory before it is deleted, and gives later tests back the one they started
	// in.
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
	// Zero makes a frame that links to itself and would never end without the limit. The others
	// point far past the image or below it, so each address has to be masked before it is read.
	const int32_t fills[] = {0, 0x7ffffff0, -8, 0x12345678};
	for (int32_t fill : fills) {
		SCOPED_TRACE(fill);
		// Fills every whole word of the image, so each link the trace follows holds the same
		// value.
		for (int32_t a = 0; a + 4 <= vm->dataMask + 1; a += 4)
			memcpy(vm->dataImage + a, &fill, 4);
		test_support::PrintCapture capture;
		VM_StackTrace(vm, 5, fill);
		std::string text = capture.Text();
		// One line is printed for each frame, so counting line ends counts frames.
		size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
		EXPECT_GE(lines, 1u);
		EXPECT_LE(lines, 32u);
	}
	// A frame chain that reaches the entry frame's -1 ends there.
	int32_t minusOne = -1;
	memcpy(vm->dataImage + 100, &minusOne, 4);
	int32_t link = 100;
	// The word 4 bytes above a frame links to its caller: 200 + 4 = 204 holds 100, and the word at
	// 100 is the return position -1. The trace therefore prints one frame and stops.
	memcpy(vm->dataImage + 204, &link, 4);
	test_support::PrintCapture capture;
	VM_StackTrace(vm, 5, 200);
	EXPECT_EQ(capture.Text(), "NO SYMBOLS\n");
}

// A reload refills the jump table taken at creation, and refuses a file
// whose table would not fit it.
TEST_F(VmTest, ReloadRefillsTheJumpTableAndRefusesAnotherCount)
{
	// The labels are instruction numbers: entry is 0, and done is 2 because enter and const come
	// before it.
	const char source[] = ".version 2\n .jumptable\n .word entry, done\n .code\nentry:\n enter 8\n const 7\n"
	                      "done:\n leave 8\n";
	std::vector<uint8_t> bytes = Assemble(source);
	vm_t *vm = CreateFrom(bytes, "table");
	ASSERT_NE(vm, nullptr);
	ASSERT_EQ(vm->jumpTargetCount, 2);
	// A wrong value that only a real refill replaces; without it an untouched table would pass as
	// well.
	vm->jumpTargets[1] = 99;
	vmHeader_t header;
	VM_LoadDRVMBuffer(vm, "vm/table.drvm", bytes.data(), int32_t(bytes.size()), false, &header);
	EXPECT_EQ(vm->jumpTargets[0], 0);
	EXPECT_EQ(vm->jumpTargets[1], 2);

	// The added section makes three targets where the module has room for two, so filling in place
	// would write past the table.
	std::vector<uint8_t> longer = Assemble(std::string(source) + " .jumptable\n .word entry\n");
	CaughtError e = CatchVmError(
	    [&] { VM_LoadDRVMBuffer(vm, "vm/table.drvm", longer.data(), int32_t(longer.size()), false, &header); });
	EXPECT_EQ(e.level, ErrorDrop);
	EXPECT_EQ(e.message, "vm/table.drvm has bad header");
	EXPECT_FALSE(SlotNamed("table"));
}
