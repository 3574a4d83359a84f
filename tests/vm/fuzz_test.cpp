// Bounded fuzzing of the loader and the interpreter: random modules and
// mutations of assembled ones, run with a system-call handler that pokes at
// the addresses it is given and calls back into the module. Nothing may
// crash, and nothing outside the image may change (a marker block on the
// hunk and the zero bytes after the image are checked after every case; the
// sanitizer build checks the rest).
#include <cstring>
#include <random>

#include "vm_programs.h"
#include "vm_test_support.h"
#include "support/test_support.h"

using namespace vm_test;

namespace {

std::mt19937 g_rng;
int g_depth;

uint32_t Rand(uint32_t n)
{
	return n ? uint32_t(g_rng() % n) : 0;
}

int32_t RandomWord()
{
	switch (Rand(6)) {
	case 0: return int32_t(Rand(16));
	case 1: return -int32_t(Rand(16));
	case 2: return int32_t(g_rng());
	case 3: return int32_t(0x7fffffff - Rand(4));
	case 4: return int32_t(0x80000000u + Rand(4));
	default: return int32_t(Rand(70000));
	}
}

// Reads and writes what the module points at, through the checked helpers,
// and sometimes calls the module again.
int32_t FuzzSystemCalls(int32_t *args)
{
	int32_t length = int32_t(Rand(4) == 0 ? uint32_t(args[2]) : Rand(300));
	byte *block = static_cast<byte *>(VM_ArgBlock(args[1], &length));
	uint32_t sum = 0;
	if (block) {
		for (int32_t i = 0; i < length; i++)
			sum += block[i];
		if (Rand(3) == 0)
			memset(block, int(Rand(256)), size_t(length));
	}
	if (const char *text = static_cast<const char *>(VM_ArgPtr(args[3])))
		sum += uint32_t(strlen(text));
	if (g_depth < 2 && Rand(8) == 0) {
		g_depth++;
		sum += uint32_t(VM_Call(currentVM, RandomWord(), RandomWord(), RandomWord(), RandomWord()));
		g_depth--;
	}
	return Rand(2) ? int32_t(sum) : RandomWord();
}

class VmFuzz : public VmTest {
protected:
	void SetUp() override
	{
		VmTest::SetUp();
		for (const SeedModule &m : kSeedModules)
			seeds.push_back(Assemble(m.source));
	}

	// Loads and runs one candidate file; checks the marker and the image's end.
	void RunCase(const std::vector<uint8_t> &bytes)
	{
		Hunk_Clear();
		byte *marker = static_cast<byte *>(Hunk_Alloc(64, h_high));
		memset(marker, 0xa5, 64);
		vm_runLimit = 5000;
		g_depth = 0;
		vm_t *vm = nullptr;
		CaughtError e = CatchVmError([&] {
			vm = VM_CreateFromMemory("fuzz", bytes.data(), int32_t(bytes.size()), FuzzSystemCalls,
			                         Rand(2) ? VMI_BYTECODE : VMI_COMPILED);
		});
		if (!e.raised && vm) {
			loaded++;
			for (int call = 0; call < 3; call++) {
				CaughtError r = CatchVmError(
				    [&] { VM_Call(vm, RandomWord(), RandomWord(), RandomWord(), RandomWord(), RandomWord()); });
				if (!r.raised)
					finished++;
				ASSERT_TRUE(!r.raised || r.level == ErrorDrop) << r.message;
				vm->callDepth = 0;  // the error left the call counted
				vm->stackPointer = vm->dataMask + 1;
			}
			int32_t size = vm->dataMask + 1;
			for (int32_t i = size < 4 ? 4 : 0; i < 8; i++)
				ASSERT_EQ(vm->dataImage[size + i], 0) << "byte " << i << " after the image";
		} else {
			ASSERT_TRUE(!e.raised || e.level == ErrorDrop) << e.message;
		}
		FreeAllModules();
		for (int i = 0; i < 64; i++)
			ASSERT_EQ(marker[i], 0xa5);
		capture.Clear();
	}

	std::vector<std::vector<uint8_t>> seeds;
	test_support::PrintCapture capture;
	int loaded = 0;
	int finished = 0;
};

// A random module: a plausible header around random instructions.
std::vector<uint8_t> RandomModule()
{
	kvjw_tools::DrvmParts parts;
	parts.version = Rand(2) ? 1 : 2;
	int count = 1 + int(Rand(40));
	for (int i = 0; i < count; i++) {
		uint8_t op = uint8_t(Rand(10) == 0 ? Rand(256) : Rand(OP_MAX));
		parts.code.push_back(op);
		bool word = op == OP_ENTER || op == OP_LEAVE || op == OP_CONST || op == OP_LOCAL ||
		            (op >= OP_EQ && op <= OP_GEF) || op == OP_BLOCK_COPY;
		if (word) {
			int32_t v = (op >= OP_EQ && op <= OP_GEF) ? int32_t(Rand(uint32_t(count) + 2))
			          : (op == OP_ENTER || op == OP_LEAVE) ? int32_t(Rand(64)) : RandomWord();
			kvjw_tools::PutLE32(parts.code, uint32_t(v));
		} else if (op == OP_ARG) {
			parts.code.push_back(uint8_t(Rand(256)));
		}
	}
	parts.instructionCount = Rand(8) == 0 ? RandomWord() : count;
	parts.data.resize(size_t(4 * Rand(8)));
	for (uint8_t &b : parts.data)
		b = uint8_t(Rand(256));
	parts.lit.resize(size_t(Rand(12)));
	for (uint8_t &b : parts.lit)
		b = uint8_t(Rand(256));
	parts.bssLength = Rand(4) == 0 ? int32_t(Rand(256)) : int32_t(Rand(70000));
	if (parts.version == 2)
		parts.jumpTable.resize(size_t(4 * Rand(4)));
	return kvjw_tools::BuildDrvm(parts);
}

} // namespace

TEST_F(VmFuzz, RandomModulesNeverEscapeTheImage)
{
	g_rng.seed(test_support::FuzzSeed(12345));
	const int rounds = test_support::FuzzRounds(5000);
	for (int i = 0; i < rounds; i++) {
		RunCase(RandomModule());
		if (HasFatalFailure())
			return;
	}
	// The random modules reach the interpreter, not only the loader's checks.
	EXPECT_GT(loaded, rounds * 3 / 10);
}

TEST_F(VmFuzz, MutatedModulesNeverEscapeTheImage)
{
	g_rng.seed(test_support::FuzzSeed(777));
	const int rounds = test_support::FuzzRounds(5000);
	for (const std::vector<uint8_t> &seed : seeds)
		RunCase(seed);
	EXPECT_EQ(loaded, int(std::size(kSeedModules)));
	for (int i = 0; i < rounds; i++) {
		std::vector<uint8_t> bytes = seeds[Rand(uint32_t(seeds.size()))];
		int edits = 1 + int(Rand(4));
		for (int e = 0; e < edits; e++) {
			switch (Rand(5)) {
			case 0:  // a byte anywhere
				bytes[Rand(uint32_t(bytes.size()))] = uint8_t(Rand(256));
				break;
			case 1:  // a header word to a boundary value
				kvjw_tools::SetDrvmHeaderWord(bytes, int(Rand(9)), RandomWord());
				break;
			case 2:  // cut the file
				bytes.resize(Rand(uint32_t(bytes.size())) + 1);
				break;
			case 3: {  // an operand word in the code
				size_t at = 36 + Rand(uint32_t(bytes.size() > 40 ? bytes.size() - 40 : 1));
				uint32_t v = uint32_t(RandomWord());
				for (int k = 0; k < 4 && at + size_t(k) < bytes.size(); k++)
					bytes[at + size_t(k)] = uint8_t(v >> (8 * k));
				break;
			}
			default:  // a bit
				bytes[Rand(uint32_t(bytes.size()))] ^= uint8_t(1u << Rand(8));
				break;
			}
		}
		RunCase(bytes);
		if (HasFatalFailure())
			return;
	}
	EXPECT_GT(loaded, rounds / 5);
	EXPECT_GT(finished, rounds / 50);
}
