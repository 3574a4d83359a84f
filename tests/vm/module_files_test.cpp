// Modules read through the search path: "vm/<name>.drvm", its symbol map,
// native mode's fallback, restart from the file, and a missing file.
#include <filesystem>

#include "support/test_support.h"
#include "vm_test_support.h"

using namespace vm_test;
namespace fs = std::filesystem;

namespace {

// The entry adds 1 to the counter, then calls the helper, which reads it back as the result, so
// the first call gives 42. The helper starts at instruction 10, counting enter as 0; the symbol
// test relies on that number.
const char kCounterModule[] = R"(
	.data
counter: .word 41
	.code
entry:
	enter 16
	const counter
	const counter
	load4
	const 1
	add
	store4
	const helper
	call
	leave 16
helper:
	enter 8
	const counter
	load4
	leave 8
)";

// Gives each test its own temporary game directory and a file system started on it, so that
// modules are found by search path as in normal use.
class ModuleFiles : public VmTest {
protected:
	void SetUp() override
	{
		VmTest::SetUp();
		root = test_support::MakeTempDir("vm");
		game = root + "/vmgame";  // a base game of its own: runs standalone
		test_support::WriteText(game + "/default.cfg", "// defaults\n");
		test_support::StartFileSystem(root, root, "vmgame");
		com_developer = Cvar_Get("developer", "0", 0);
		// Some tests switch developer to 1, and the variable outlives them; each test starts again
		// from 0.
		Cvar_Set("developer", "0");
	}
	void TearDown() override
	{
		// The modules go first, then the file system closes its files, and only then is the
		// directory removed.
		VmTest::TearDown();
		if (FS_Initialized())
			FS_Shutdown(true);
		std::error_code ec;
		fs::remove_all(root, ec);
	}
	// Assembles the source and writes it as a module of the test's game, replacing an earlier one
	// of that name. A failed ASSERT_ returns from this function only; the test is marked failed
	// but goes on.
	void Write(const char *name, const std::string &source, bool withMap = false)
	{
		kvjw_tools::VmAsmOutput out = kvjw_tools::AssembleVm(source);
		ASSERT_TRUE(out.ok) << out.error;
		ASSERT_TRUE(kvjw_tools::WriteVmModule(game, name, out, withMap));
	}
	std::string root, game;
};

} // namespace

TEST_F(ModuleFiles, LoadsFromTheSearchPath)
{
	Write("dragame", kCounterModule);
	test_support::PrintCapture capture;
	vm_t *vm = VM_Create("dragame", TestSystemCalls, VMI_BYTECODE);
	ASSERT_NE(vm, nullptr);
	std::string text = capture.Text();
	EXPECT_NE(text.find("Loading vm file vm/dragame.drvm...\n"), std::string::npos) << text;
	EXPECT_NE(text.find("File \"vm/dragame.drvm\" found at"), std::string::npos) << text;
	EXPECT_NE(text.find("dragame loaded in "), std::string::npos) << text;
	EXPECT_EQ(VM_Call(vm, 0), 42);
	EXPECT_EQ(VM_Call(vm, 0), 43);
}

TEST_F(ModuleFiles, AMissingFileGivesNoModule)
{
	test_support::PrintCapture capture;
	// A missing file is an ordinary result, a null module and a message, not an error that drops.
	EXPECT_EQ(VM_Create("nothing", TestSystemCalls, VMI_BYTECODE), nullptr);
	EXPECT_NE(capture.Text().find("Loading vm file vm/nothing.drvm...\nFailed.\n"), std::string::npos);
	for (const vm_t &vm : vmTable)
		EXPECT_EQ(vm.name[0], 0);
}

TEST_F(ModuleFiles, NativeModeFallsBackToTheBytecode)
{
	Write("ui", kCounterModule);
	test_support::PrintCapture capture;
	vm_t *vm = VM_Create("ui", TestSystemCalls, VMI_NATIVE);
	ASSERT_NE(vm, nullptr);
	std::string text = capture.Text();
	size_t dll = text.find("Loading dll file ui.\n");
	size_t failed = text.find("Failed to load dll, looking for drvm.\n");
	size_t drvm = text.find("Loading vm file vm/ui.drvm...\n");
	ASSERT_NE(dll, std::string::npos);
	ASSERT_NE(failed, std::string::npos);
	ASSERT_NE(drvm, std::string::npos);
	// The order shows that the bytecode is opened only after the library could not be loaded.
	EXPECT_LT(dll, failed);
	EXPECT_LT(failed, drvm);
	EXPECT_EQ(VM_Call(vm, 0), 42);
}

TEST_F(ModuleFiles, RestartRefillsTheDataInPlace)
{
	Write("cgame", kCounterModule);
	vm_t *vm = VM_Create("cgame", TestSystemCalls, VMI_BYTECODE);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(VM_Call(vm, 0), 42);
	EXPECT_EQ(VM_Call(vm, 0), 43);
	// The addresses are kept to show that a restart reuses the module's memory; only the contents
	// go back to the file's, so the counter starts from 41 again.
	byte *image = vm->dataImage;
	void *code = vm->codeImage;
	int32_t stack = vm->stackPointer;
	test_support::PrintCapture capture;
	EXPECT_EQ(VM_Restart(vm), vm);
	EXPECT_NE(capture.Text().find("VM_Restart()\n"), std::string::npos);
	EXPECT_EQ(vm->dataImage, image);
	EXPECT_EQ(vm->codeImage, code);
	EXPECT_EQ(vm->stackPointer, stack);
	EXPECT_EQ(VM_Call(vm, 0), 42);
}

TEST_F(ModuleFiles, RestartRefusesAMissingOrResizedFile)
{
	Write("cgame", kCounterModule);
	vm_t *vm = VM_Create("cgame", TestSystemCalls, VMI_BYTECODE);
	ASSERT_NE(vm, nullptr);
	// The file now asks for a larger image than the one in use.
	Write("cgame", std::string(kCounterModule) + "\n.bss\n .space 200000\n");
	CaughtError e = CatchVmError([&] { VM_Restart(vm); });
	EXPECT_EQ(e.level, ErrorDrop);
	EXPECT_EQ(e.message, "vm/cgame.drvm has bad header");
	EXPECT_EQ(vm->name[0], 0);

	// The refused restart emptied the slot, so the second half needs a good file and a new module.
	Write("cgame", kCounterModule);
	vm = VM_Create("cgame", TestSystemCalls, VMI_BYTECODE);
	ASSERT_NE(vm, nullptr);
	fs::remove(game + "/vm/cgame.drvm");
	e = CatchVmError([&] { VM_Restart(vm); });
	EXPECT_EQ(e.level, ErrorDrop);
	EXPECT_EQ(e.message, "VM_Restart failed.\n");
}

TEST_F(ModuleFiles, SymbolsLoadWithDeveloperOnly)
{
	Write("dragame", kCounterModule, true);
	vm_t *vm = VM_Create("dragame", TestSystemCalls, VMI_BYTECODE);
	ASSERT_NE(vm, nullptr);
	EXPECT_EQ(vm->symbolCount, 0);
	// Symbols are read at creation. The module must go first, or the next call would return it,
	// still without symbols.
	VM_Free(vm);

	Cvar_Set("developer", "1");
	test_support::PrintCapture capture;
	vm = VM_Create("dragame", TestSystemCalls, VMI_BYTECODE);
	ASSERT_NE(vm, nullptr);
	EXPECT_NE(capture.Text().find("2 symbols parsed from vm/dragame.map\n"), std::string::npos) << capture.Text();
	ASSERT_EQ(vm->symbolCount, 2);
	// Instruction numbers became positions in the word image.
	int32_t helper = vm->instructionOffsets[10];
	EXPECT_EQ(VM_SymbolToValue(vm, "helper"), helper);
	EXPECT_EQ(VM_SymbolToValue(vm, "entry"), 0);
	EXPECT_STREQ(VM_ValueToSymbol(vm, helper), "helper");
	// A position inside a function is shown as the nearest symbol at or below it plus the
	// distance.
	EXPECT_STREQ(VM_ValueToSymbol(vm, helper + 3), "helper+3");
	EXPECT_STREQ(VM_ValueToSymbol(vm, 2), "entry+2");
	EXPECT_STREQ(VM_ValueToFunctionSymbol(vm, helper + 1)->symName, "helper");

	VM_Call(vm, 0);
	capture.Clear();
	VM_VmProfile_f();
	// No counts were gathered, and with a total of 0 the shares must still print as 0%.
	EXPECT_EQ(capture.Text(), " 0%         0 entry\n 0%         0 helper\n            0 total\n");
}

TEST_F(ModuleFiles, SymbolMapProblemsOnlyPrint)
{
	Cvar_Set("developer", "1");
	Write("ui", kCounterModule);
	{
		test_support::PrintCapture capture;
		vm_t *vm = VM_Create("ui", TestSystemCalls, VMI_BYTECODE);
		ASSERT_NE(vm, nullptr);
		EXPECT_NE(capture.Text().find("Couldn't load symbol file: vm/ui.map\n"), std::string::npos);
		VM_Free(vm);
	}
	// Each line holds a segment, a hex value and a name. The first is left out because its segment
	// is not 0, the last because its name is missing, so two symbols remain.
	test_support::WriteText(game + "/vm/ui.map", "1 0 data\n0 0 entry\n0 ffff far\n0 5\n");
	test_support::PrintCapture capture;
	vm_t *vm = VM_Create("ui", TestSystemCalls, VMI_BYTECODE);
	ASSERT_NE(vm, nullptr);
	EXPECT_NE(capture.Text().find("WARNING: incomplete line at end of file\n"), std::string::npos);
	EXPECT_EQ(vm->symbolCount, 2);
	// A value that is not an instruction number stays as it is.
	EXPECT_EQ(VM_SymbolToValue(vm, "far"), 0xffff);
}

TEST_F(ModuleFiles, InitRegistersTheModeVariablesAndCommands)
{
	for (const char *name : {"vm_game", "vm_cgame", "vm_ui"}) {
		SCOPED_TRACE(name);
		// The mode variables exist with the value 2 before any module is created, and are archived
		// so that a user's choice is kept.
		EXPECT_EQ(Cvar_VariableIntegerValue(name), 2);
		EXPECT_TRUE(Cvar_Flags(name) & CVAR_ARCHIVE);
	}
	Write("ui", kCounterModule);
	ASSERT_NE(VM_Create("ui", TestSystemCalls, VMI_BYTECODE), nullptr);
	test_support::PrintCapture capture;
	// Run by name through the command system, which proves the registration and not just the
	// function behind it.
	Cmd_ExecuteString("vminfo");
	EXPECT_NE(capture.Text().find("Registered virtual machines:\nui : interpreted\n"), std::string::npos)
	    << capture.Text();
}
