// PowerPC compiler: translates a module's bytecode once, at load, into 32-bit
// PowerPC code (linux / SysV calling convention), and runs it.
//
// The image is a 7-word header, a pool of float constants and the code. The
// bytecode's operand stack lives in registers planned per function; values
// that must outlive a call sit in registers the callee preserves.
//
// Compiled code is held to the same sandbox as the interpreter: every data
// address is masked into the image (aligned like the interpreter aligns
// it), every code position the module can choose is checked before it is
// used (computed call targets must start a function, computed jump targets
// must lie in the jumping function), the program stack is kept between
// stackLimit and the image top, and the native stack has a floor. Faults
// end in a drop error through a small set of trap stubs at the image end.
//
// The code words are built on every host (tests read them); they run only
// on 32-bit PowerPC. Elsewhere a compiled module is interpreted instead.
#include "vm/vm_local.h"

#include "amiga/amiga.h"

#include <array>
#include <bit>
#include <cstdarg>
#include <cstring>
#include <sys/time.h>
#include <unordered_map>
#include <vector>

#if defined(__powerpc__) && !defined(__powerpc64__)
#define VM_PPC_HOST 1
#else
#define VM_PPC_HOST 0
#endif

namespace {

// [SECTION] tables --------------------------------------------------------------

enum : uint8_t {
	OPI_ARG1 = 0x01, OPI_ARG4 = 0x02, OPI_PUSH_INT = 0x04, OPI_PUSH_FLOAT = 0x08, OPI_POP_INT = 0x10,
	OPI_POP_FLOAT = 0x20, OPI_POP2_INT = 0x40, OPI_POP2_FLOAT = 0x80,
};

constexpr std::array<uint8_t, 256> MakeOpInfo()
{
	std::array<uint8_t, 256> t{};
	t[OP_ENTER] = 0x02;
	t[OP_LEAVE] = 0x32;
	t[OP_CALL] = 0x14;
	t[OP_PUSH] = 0x0C;
	t[OP_POP] = 0x30;
	t[OP_CONST] = 0x0E;
	t[OP_LOCAL] = 0x06;
	t[OP_JUMP] = 0x10;
	for (int op = OP_EQ; op <= OP_GEU; op++)
		t[op] = 0x52;
	for (int op = OP_EQF; op <= OP_GEF; op++)
		t[op] = 0xA2;
	t[OP_LOAD1] = t[OP_LOAD2] = 0x14;
	t[OP_LOAD4] = 0x1C;
	t[OP_STORE1] = t[OP_STORE2] = 0x50;
	t[OP_STORE4] = 0x70;
	t[OP_ARG] = 0x31;
	t[OP_BLOCK_COPY] = 0x52;
	t[OP_SEX8] = t[OP_SEX16] = t[OP_NEGI] = t[OP_BCOM] = 0x14;
	for (int op = OP_ADD; op <= OP_BXOR; op++)
		t[op] = 0x54;
	for (int op = OP_LSH; op <= OP_RSHU; op++)
		t[op] = 0x54;
	t[OP_NEGF] = 0x28;
	for (int op = OP_ADDF; op <= OP_MULF; op++)
		t[op] = 0xA8;
	t[OP_CVIF] = 0x18;
	t[OP_CVFI] = 0x24;
	return t;
}

constexpr std::array<uint8_t, 256> vm_opInfo = MakeOpInfo();

// Operand-stack registers, bottom first: the first eight survive calls.
constexpr int kGprKept = 8;
constexpr int kGprCount = 16;
constexpr int gpr_list[kGprCount] = {24, 23, 22, 21, 20, 19, 18, 17, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr int kFprKept = 8;
constexpr int kFprCount = 22;
constexpr int fpr_list[kFprCount] = {20, 21, 19, 18, 17, 16, 15, 14, 0,  1,  2,
                                     3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13};

// Fixed registers.
constexpr int R0 = 0, R1 = 1, R3 = 3, R4 = 4, R5 = 5, R11 = 11, R12 = 12, R14 = 14, R15 = 15, R16 = 16;
constexpr int CR7 = 7;
constexpr int BI_LT = 28, BI_GT = 29, BI_EQ = 30;
constexpr int BO_TRUE = 12, BO_FALSE = 4, BO_ALWAYS = 20;

constexpr int32_t kHeaderBytes = 28;
constexpr uint32_t kIntToFloatBias = 0x59800004u; // 2^52 + 2^31 as a float
constexpr int kEntryStubWords = 17;
constexpr int kAnalysisDepth = 20;
constexpr int kScratch = 8; // 8-byte scratch area in every native frame
// Native stack compiled code may take below the outermost compiled call.
constexpr uintptr_t kNativeStackBudget = 2u << 20;

// Faults compiled code can meet at run time, one trap stub each.
enum Trap : int32_t {
	TRAP_END, TRAP_CALL, TRAP_JUMP, TRAP_STACK, TRAP_NATIVE_STACK, TRAP_BLOCK_COPY, TRAP_RUN_LIMIT, TRAP_COUNT
};

const char *const kTrapMessages[TRAP_COUNT] = {
    "VM program counter out of range",
    "VM program counter out of range in OP_CALL",
    "VM program counter out of range in OP_JUMP",
    "VM program stack overflow",
    "VM program stack overflow",
    "vm_powerpc compiler error: OP_BLOCK_COPY out of range!\n",
    "VM run limit reached",
};

// [SECTION] compile-time records ---------------------------------------------

struct SourceInsn {
	uint8_t op;
	uint8_t topKind;     // 2: the top operand consumed is a float
	uint8_t secondKind;  // 2: the operand below it is a float
	uint8_t result;      // 1: must survive a call, 2: a float
	int32_t operand;
};
constexpr uint8_t KIND_FLOAT = 2;
constexpr uint8_t RESULT_SURVIVES = 1, RESULT_FLOAT = 2;

struct CodeBlock {
	int32_t insn;   // instruction number, -1 for the stub and the traps
	int32_t start;  // first word in g.words
	int32_t length; // words
	int32_t branch; // index into g.branches, or -1
};

struct BranchRecord {
	int32_t target; // instruction number, or -1 - trap
	int32_t bo, bi, link;
	int32_t block;
};

struct Compilation {
	vm_t *vm = nullptr;
	int32_t count = 0;
	std::vector<SourceInsn> insns;
	std::vector<uint8_t> functionStart;
	std::vector<int32_t> firstBlock; // per instruction
	std::vector<CodeBlock> blocks;
	std::vector<uint32_t> words;
	std::vector<BranchRecord> branches;
	std::vector<uint32_t> pool;
	std::unordered_map<uint32_t, int32_t> poolIndex;
	std::vector<uint32_t *> blockAddress; // per block, once laid out
	// Block lengths as a prefix-sum tree (slot 0 unused) while the branch
	// forms are decided: here, not on the stack, since a compile error in
	// the middle long-jumps past that frame.
	std::vector<int64_t> lengthTree;
	uint32_t *image = nullptr; // executable image while it is being filled
	bool executable = false;
	bool watchdog = false; // compiled while vm_runLimit was set
	uint32_t fastMaskHi = 0, fastMaskLo = 0;
	uint32_t dataMask = 0;
	int32_t stackLow = 0, imageSize = 0;

	// The function being compiled.
	int32_t fnStart = 0, fnEnd = 0;
	bool frame = false;
	int32_t frameSize = 0, floatSaveOffset = 0;
	int keptInts = 0, keptFloats = 0;
	int gBase = 0, fBase = 0;
	int ints = 0, floats = 0; // operand-stack depths
	int32_t curInsn = -1;
	bool pending = false;
	int32_t pendingInsn = 0, pendingValue = 0;
	bool pendingFloat = false;
};

// Reused between modules: a compile error leaves through a long jump, and
// whatever was taken then is taken back by the next compilation.
Compilation g;

void ReleaseLists()
{
	std::vector<SourceInsn>().swap(g.insns);
	std::vector<uint8_t>().swap(g.functionStart);
	std::vector<int32_t>().swap(g.firstBlock);
	std::vector<CodeBlock>().swap(g.blocks);
	std::vector<uint32_t>().swap(g.words);
	std::vector<BranchRecord>().swap(g.branches);
	std::vector<uint32_t>().swap(g.pool);
	std::unordered_map<uint32_t, int32_t>().swap(g.poolIndex);
	std::vector<uint32_t *>().swap(g.blockAddress);
	std::vector<int64_t>().swap(g.lengthTree);
}

uint32_t vm_nativeStackFloor;
// Control transfers left to a watched entry call (see vm_runLimit).
int32_t vm_compiledBudget = INT32_MAX;

[[noreturn]] void CompileFail(const char *fmt, ...) KVJW_PRINTF(1, 2);

[[noreturn]] void CompileFail(const char *fmt, ...)
{
	char message[MAXPRINTMSG];
	va_list ap;
	va_start(ap, fmt);
	vsnprintf(message, sizeof(message), fmt, ap);
	va_end(ap);
	if (g.image && g.executable)
		FreeVec(g.image);
	g.image = nullptr;
	ReleaseLists();
	// The half-made module must not stay in its slot: a second VM_Create of
	// the name would hand it out.
	if (g.vm)
		VM_Free(g.vm);
	g.vm = nullptr;
	VM_Error(ErrorDrop, "%s", message);
}

void VM_CompiledTrap(int32_t trap)
{
	if (trap < 0 || trap >= TRAP_COUNT)
		trap = TRAP_END;
	VM_Error(ErrorDrop, "%s", kTrapMessages[trap]);
}

uint32_t Address32(const void *p)
{
	return uint32_t(reinterpret_cast<uintptr_t>(p));
}

uint32_t FunctionAddress32(void (*f)(int32_t))
{
	return uint32_t(reinterpret_cast<uintptr_t>(f));
}

// [SECTION] emitting ------------------------------------------------------------

uint32_t Encode(int32_t row, std::initializer_list<int32_t> args)
{
	uint32_t word;
	char error[PPC_ASM_ERROR_SIZE];
	if (!asm_instruction(row, int32_t(args.size()), args.begin(), &word, error, sizeof(error)))
		CompileFail("vm_powerpc compiler error: %s\n", error);
	return word;
}

void StartBlock(int32_t insn)
{
	g.blocks.push_back({insn, int32_t(g.words.size()), 0, -1});
	if (insn >= 0 && g.firstBlock[size_t(insn)] < 0)
		g.firstBlock[size_t(insn)] = int32_t(g.blocks.size()) - 1;
}

void Put(uint32_t word)
{
	g.words.push_back(word);
	g.blocks.back().length++;
}

void Emit(int32_t row, std::initializer_list<int32_t> args)
{
	Put(Encode(row, args));
}

// A block that will hold a branch; the code after it goes on in a fresh
// block of the same instruction.
void BranchBlock(int32_t target, int32_t bo, int32_t bi, int32_t link, int32_t length)
{
	int32_t insn = g.curInsn;
	g.blocks.push_back({insn, int32_t(g.words.size()), 0, int32_t(g.branches.size())});
	if (insn >= 0 && g.firstBlock[size_t(insn)] < 0)
		g.firstBlock[size_t(insn)] = int32_t(g.blocks.size()) - 1;
	g.branches.push_back({target, bo, bi, link, int32_t(g.blocks.size()) - 1});
	for (int32_t i = 0; i < length; i++)
		Put(PPC_NOP_WORD);
	StartBlock(insn);
}

// Calls the trap stub unless the cr7 bit `bi` is (skipWhen BO_TRUE) set or
// (BO_FALSE) clear.
void TrapUnless(int32_t skipWhen, int32_t bi, Trap trap)
{
	Emit(PPC_BC, {skipWhen, bi, 8});
	BranchBlock(-1 - trap, BO_ALWAYS, 0, 1, 1);
}

void TrapAlways(Trap trap)
{
	BranchBlock(-1 - trap, BO_ALWAYS, 0, 1, 1);
}

int16_t Low16(int32_t v)
{
	return int16_t(uint16_t(uint32_t(v) & 0xFFFF));
}

// The upper half for addis when the lower half is added as a signed value.
int16_t High16Adjusted(int32_t v)
{
	return int16_t(uint16_t((uint32_t(v) - uint32_t(int32_t(Low16(v)))) >> 16));
}

// reg = v, in one or two words.
void LoadConst(int reg, int32_t v)
{
	if (v >= -32768 && v <= 32767) {
		Emit(PPC_LI, {reg, v});
	} else if (uint32_t(v) > 0xFFFF) {
		Emit(PPC_LIS, {reg, int16_t(uint16_t(uint32_t(v) >> 16))});
		if (uint32_t(v) & 0xFFFF)
			Emit(PPC_ORI, {reg, reg, int32_t(uint32_t(v) & 0xFFFF)});
	} else {
		Emit(PPC_LI, {reg, 0});
		Emit(PPC_ORI, {reg, reg, v});
	}
}

// dst = src + v; neither register may be r0 when two words are needed.
void AddConst(int dst, int src, int32_t v)
{
	int16_t lo = Low16(v), hi = High16Adjusted(v);
	if (hi == 0) {
		if (dst != src || lo != 0)
			Emit(PPC_ADDI, {dst, src, lo});
		return;
	}
	Emit(PPC_ADDIS, {dst, src, hi});
	if (lo != 0)
		Emit(PPC_ADDI, {dst, dst, lo});
}

// reg = reg AND the data mask, cleared of the low bits of an access of
// `align` bytes, as the interpreter reduces its addresses.
void EmitMask(int reg, uint32_t align)
{
	uint32_t m = g.dataMask & ~(align - 1);
	if (m == 0) {
		Emit(PPC_LI, {reg, 0});
		return;
	}
	// Byte accesses keep the whole mask (fastMaskHi to fastMaskLo); wider
	// ones also clear their low bits.
	int32_t mb = int32_t(g.fastMaskHi), me = int32_t(g.fastMaskLo);
	if (align > 1) {
		mb = std::countl_zero(m);
		me = 31 - std::countr_zero(m);
	}
	Emit(PPC_RLWINM, {reg, reg, 0, mb, me});
}

// Unsigned compare of reg with a constant into cr7.
void CompareUnsigned(int reg, uint32_t v)
{
	if (v <= 0xFFFF) {
		Emit(PPC_CMPLWI, {CR7, reg, int32_t(v)});
	} else {
		LoadConst(R0, int32_t(v));
		Emit(PPC_CMPLW, {CR7, reg, R0});
	}
}

int GprAt(int position)
{
	return gpr_list[g.gBase + position];
}

int FprAt(int position)
{
	return fpr_list[g.fBase + position];
}

int TopGpr()
{
	return GprAt(g.ints - 1);
}

int SecondGpr()
{
	return GprAt(g.ints - 2);
}

int TopFpr()
{
	return FprAt(g.floats - 1);
}

int SecondFpr()
{
	return FprAt(g.floats - 2);
}

int32_t PoolOffset(uint32_t bits)
{
	auto it = g.poolIndex.find(bits);
	int32_t index;
	if (it == g.poolIndex.end()) {
		index = int32_t(g.pool.size());
		g.pool.push_back(bits);
		g.poolIndex.emplace(bits, index);
	} else {
		index = it->second;
	}
	return kHeaderBytes + 4 * index;
}

// f = the pool entry for bits; a pool past the 16-bit displacement is
// reached through r12.
void LoadPoolFloat(int f, uint32_t bits)
{
	int32_t offset = PoolOffset(bits);
	if (offset <= 32767) {
		Emit(PPC_LFS, {f, offset, R14});
	} else {
		Emit(PPC_ADDIS, {R12, R14, High16Adjusted(offset)});
		Emit(PPC_LFS, {f, Low16(offset), R12});
	}
}

// Emits the pending constant into its register.
void PPC_EmitConst()
{
	if (!g.pending)
		return;
	g.pending = false;
	StartBlock(g.pendingInsn);
	if (g.pendingFloat)
		LoadPoolFloat(TopFpr(), uint32_t(g.pendingValue));
	else
		LoadConst(TopGpr(), g.pendingValue);
	StartBlock(g.curInsn);
}

// Folds the pending integer constant into the current instruction: an empty
// block of the constant's number lands branches to it on the folding code.
bool TakeConst(int32_t *value)
{
	if (!g.pending || g.pendingFloat)
		return false;
	g.pending = false;
	*value = g.pendingValue;
	StartBlock(g.pendingInsn);
	g.ints--;
	StartBlock(g.curInsn);
	return true;
}

void MoveIfNeeded(int dst, int src)
{
	if (dst != src)
		Emit(PPC_MR, {dst, src});
}

// Keeps the program stack between stackLimit and the image top, as the
// interpreter does at enter and leave. r16 lies in that range on entry and
// after every check, and moves by at most 2^31 at a time, so one bound is
// enough: the lower one (signed) after r16 went down, the upper one
// (unsigned) after it went up.
void CheckProgramStack(bool lowered)
{
	if (lowered) {
		if (g.stackLow <= 32767) {
			Emit(PPC_CMPWI, {CR7, R16, g.stackLow});
		} else {
			LoadConst(R0, g.stackLow);
			Emit(PPC_CMPW, {CR7, R16, R0});
		}
		TrapUnless(BO_FALSE, BI_LT, TRAP_STACK);
	} else {
		CompareUnsigned(R16, uint32_t(g.imageSize));
		TrapUnless(BO_FALSE, BI_GT, TRAP_STACK);
	}
}

// A branch target the compiled function may reach: an instruction of the
// same function after its enter (another function's code would pop a native
// frame it did not push).
bool InFunction(int32_t target)
{
	return target > g.fnStart && target < g.fnEnd;
}

void DirectBranch(int32_t target, int32_t bo, int32_t bi, int32_t length)
{
	if (!InFunction(target))
		CompileFail("vm_powerpc compiler error: No instruction to jump to\n");
	BranchBlock(target, bo, bi, 0, length);
}

// *counter += delta, through r12, leaving the new value in r11.
void AddToCounter(const int32_t *counter, int32_t delta)
{
	const int32_t address = int32_t(Address32(counter));
	Emit(PPC_LIS, {R12, High16Adjusted(address)});
	Emit(PPC_LWZ, {R11, Low16(address), R12});
	Emit(PPC_ADDI, {R11, R11, delta});
	Emit(PPC_STW, {R11, Low16(address), R12});
}

// With the watchdog: one control transfer less; none left ends the call.
// Touches only r11, r12 and cr7, so it may stand anywhere between two
// instructions.
void CountTransfer()
{
	if (!g.watchdog)
		return;
	AddToCounter(&vm_compiledBudget, -1);
	Emit(PPC_CMPWI, {CR7, R11, 0});
	TrapUnless(BO_FALSE, BI_LT, TRAP_RUN_LIMIT);
}

// [SECTION] analysis ------------------------------------------------------------

struct StackCounts {
	int maxInts = 0, maxKeptInts = 0, maxFloats = 0, maxKeptFloats = 0;
	bool calls = false, scratch = false;
};

[[noreturn]] void Unrecognized()
{
	CompileFail("vm_powerpc compiler error: unrecognized instruction combination\n");
}

// Typing: which values are floats and which must outlive a call.
void TypeFunction(bool *calls)
{
	int32_t stack[kAnalysisDepth];
	int depth = 0;
	auto pop = [&]() -> SourceInsn & {
		if (depth == 0)
			CompileFail("vm_powerpc compiler error: operand stack underflow\n");
		return g.insns[size_t(stack[--depth])];
	};
	for (int32_t i = g.fnStart; i < g.fnEnd; i++) {
		SourceInsn &in = g.insns[size_t(i)];
		uint8_t fl = vm_opInfo[in.op];
		if (fl & (OPI_POP_INT | OPI_POP_FLOAT)) {
			SourceInsn &p = pop();
			uint8_t pf = vm_opInfo[p.op];
			if ((fl & OPI_POP_INT) && (pf & OPI_PUSH_INT)) {
			} else if ((fl & OPI_POP_FLOAT) && (pf & OPI_PUSH_FLOAT)) {
				in.topKind = KIND_FLOAT;
				p.result |= RESULT_FLOAT;
			} else {
				Unrecognized();
			}
		}
		if (fl & (OPI_POP2_INT | OPI_POP2_FLOAT)) {
			SourceInsn &p = pop();
			uint8_t pf = vm_opInfo[p.op];
			if ((fl & OPI_POP2_INT) && (pf & OPI_PUSH_INT)) {
			} else if ((fl & OPI_POP2_FLOAT) && (pf & OPI_PUSH_FLOAT)) {
				in.secondKind = KIND_FLOAT;
				p.result |= RESULT_FLOAT;
			} else {
				Unrecognized();
			}
		}
		if (in.op == OP_CALL || (in.op == OP_BLOCK_COPY && uint32_t(in.operand) > 16)) {
			for (int k = 0; k < depth; k++)
				g.insns[size_t(stack[k])].result |= RESULT_SURVIVES;
			*calls = true;
		}
		if (fl & (OPI_PUSH_INT | OPI_PUSH_FLOAT)) {
			if (depth == kAnalysisDepth)
				CompileFail("vm_powerpc compiler error: operand stack overflow\n");
			stack[depth++] = i;
		}
	}
}

// Words the inline block copy moves through registers beyond r0.
int BlockCopyTemps(uint32_t n)
{
	int words = int(n / 4);
	int temps = words > 0 ? words - 1 : 0;
	if ((n & 3) == 3 && temps < 1)
		temps = 1;
	return temps;
}

StackCounts CountFunction()
{
	StackCounts c;
	struct Value {
		bool isFloat, survives;
	};
	Value stack[kAnalysisDepth];
	int depth = 0, ints = 0, floats = 0, keptInts = 0, keptFloats = 0;
	auto pop = [&]() {
		Value v = stack[--depth];
		(v.isFloat ? floats : ints)--;
		if (v.survives)
			(v.isFloat ? keptFloats : keptInts)--;
	};
	for (int32_t i = g.fnStart; i < g.fnEnd; i++) {
		const SourceInsn &in = g.insns[size_t(i)];
		uint8_t fl = vm_opInfo[in.op];
		if (fl & (OPI_POP_INT | OPI_POP_FLOAT))
			pop();
		if (fl & (OPI_POP2_INT | OPI_POP2_FLOAT))
			pop();
		if (in.op == OP_BLOCK_COPY && uint32_t(in.operand) <= 16)
			c.maxInts = std::max(c.maxInts, ints + 2 + BlockCopyTemps(uint32_t(in.operand)));
		if (in.op == OP_CVIF)
			c.maxFloats = std::max(c.maxFloats, floats + 2);
		if (in.op == OP_CALL || (in.op == OP_BLOCK_COPY && uint32_t(in.operand) > 16))
			c.calls = true;
		if (in.op == OP_CVIF || in.op == OP_CVFI || (in.op == OP_LEAVE && in.topKind == KIND_FLOAT))
			c.scratch = true;
		if (fl & (OPI_PUSH_INT | OPI_PUSH_FLOAT)) {
			Value v{(in.result & RESULT_FLOAT) != 0, (in.result & RESULT_SURVIVES) != 0};
			stack[depth++] = v;
			(v.isFloat ? floats : ints)++;
			if (v.survives)
				(v.isFloat ? keptFloats : keptInts)++;
		}
		c.maxInts = std::max(c.maxInts, ints);
		c.maxFloats = std::max(c.maxFloats, floats);
		c.maxKeptInts = std::max(c.maxKeptInts, keptInts);
		c.maxKeptFloats = std::max(c.maxKeptFloats, keptFloats);
	}
	return c;
}

void PlanRegisters()
{
	bool calls = false;
	TypeFunction(&calls);
	StackCounts c = CountFunction();
	g.frame = calls || c.calls || c.scratch;
	g.keptInts = 0;
	if (c.maxKeptInts > 0 || c.maxInts > kGprCount - kGprKept) {
		g.keptInts = std::max(c.maxInts - (kGprCount - kGprKept), c.maxKeptInts);
		if (g.keptInts > kGprKept)
			CompileFail("vm_powerpc compiler error: Need more GPRs\n");
		g.frame = true;
	}
	g.keptFloats = 0;
	if (c.maxKeptFloats > 0 || c.maxFloats > kFprCount - kFprKept) {
		g.keptFloats = std::max(c.maxFloats - (kFprCount - kFprKept), c.maxKeptFloats);
		if (g.keptFloats > kFprKept)
			CompileFail("vm_powerpc compiler error: Need more FPRs\n");
		g.frame = true;
	}
	g.gBase = kGprKept - g.keptInts;
	g.fBase = kFprKept - g.keptFloats;
	int32_t intsEnd = 16 + 4 * g.keptInts;
	g.floatSaveOffset = (intsEnd + 15) & ~15;
	g.frameSize = (g.floatSaveOffset + 8 * g.keptFloats + 15) & ~15;
	if (g.frameSize + 4 > 32767)
		CompileFail("vm_powerpc compiler error: native frame too large\n");
}

// [SECTION] code per instruction ------------------------------------------------

void EmitEnter(const SourceInsn &in)
{
	if (g.frame) {
		Emit(PPC_MFLR, {R0});
		Emit(PPC_STWU, {R1, -g.frameSize, R1});
		Emit(PPC_STW, {R0, g.frameSize + 4, R1});
		for (int k = 0; k < g.keptInts; k++)
			Emit(PPC_STW, {gpr_list[g.gBase + k], 16 + 4 * k, R1});
		for (int k = 0; k < g.keptFloats; k++)
			Emit(PPC_STFD, {fpr_list[g.fBase + k], g.floatSaveOffset + 8 * k, R1});
		// A module that recurses without lowering its program stack still
		// runs out of native stack here, not past it.
		uint32_t floor = Address32(&vm_nativeStackFloor);
		Emit(PPC_LIS, {R12, High16Adjusted(int32_t(floor))});
		Emit(PPC_LWZ, {R12, Low16(int32_t(floor)), R12});
		Emit(PPC_CMPLW, {CR7, R1, R12});
		TrapUnless(BO_FALSE, BI_LT, TRAP_NATIVE_STACK);
	}
	AddConst(R16, R16, int32_t(0u - uint32_t(in.operand)));
	CheckProgramStack(in.operand >= 0);
}

void EmitLeave(const SourceInsn &in)
{
	int32_t c;
	if (g.pending && g.pendingFloat)
		CompileFail("vm_powerpc compiler error: constant float in OP_LEAVE\n");
	if (TakeConst(&c)) {
		LoadConst(R3, c);
	} else if (in.topKind == KIND_FLOAT) {
		Emit(PPC_STFS, {TopFpr(), kScratch, R1});
		Emit(PPC_LWZ, {R3, kScratch, R1});
		g.floats--;
	} else {
		MoveIfNeeded(R3, TopGpr());
		g.ints--;
	}
	if (g.frame) {
		Emit(PPC_LWZ, {R0, g.frameSize + 4, R1});
		for (int k = 0; k < g.keptInts; k++)
			Emit(PPC_LWZ, {gpr_list[g.gBase + k], 16 + 4 * k, R1});
		for (int k = 0; k < g.keptFloats; k++)
			Emit(PPC_LFD, {fpr_list[g.fBase + k], g.floatSaveOffset + 8 * k, R1});
		Emit(PPC_MTLR, {R0});
		Emit(PPC_ADDI, {R1, R1, g.frameSize});
	}
	AddConst(R16, R16, in.operand);
	CheckProgramStack(in.operand < 0);
	CountTransfer();
	Emit(PPC_BLR, {});
}

void EmitSystemCallConst(int32_t c)
{
	Emit(PPC_LWZ, {R0, 8, R14});
	LoadConst(R3, c);
	Emit(PPC_MR, {R4, R16});
	Emit(PPC_MTCTR, {R0});
	Emit(PPC_BCTRL, {});
}

void EmitCall()
{
	int32_t c;
	if (TakeConst(&c)) {
		CountTransfer();
		if (c < 0) {
			EmitSystemCallConst(c);
		} else {
			if (c >= g.count || !g.functionStart[size_t(c)])
				CompileFail("VM program counter out of range in OP_CALL");
			BranchBlock(c, BO_ALWAYS, 0, 1, 1);
		}
		g.ints++;
		MoveIfNeeded(TopGpr(), R3);
		return;
	}
	PPC_EmitConst();
	CountTransfer();
	int t = TopGpr();
	Emit(PPC_CMPWI, {CR7, t, 0});
	size_t toSystemCall = g.words.size();
	Put(PPC_NOP_WORD);
	CompareUnsigned(t, uint32_t(g.count));
	TrapUnless(BO_TRUE, BI_LT, TRAP_CALL);
	Emit(PPC_LWZ, {R0, 16, R14});
	Emit(PPC_RLWINM, {t, t, 2, 0, 29});
	Emit(PPC_LWZX, {R0, t, R0});
	// Addresses of instructions that do not start a function carry bit 0.
	Emit(PPC_RLWINM, {R12, R0, 0, 31, 31});
	Emit(PPC_CMPWI, {CR7, R12, 0});
	TrapUnless(BO_TRUE, BI_EQ, TRAP_CALL);
	size_t toCall = g.words.size();
	Put(PPC_NOP_WORD);
	g.words[toSystemCall] = Encode(PPC_BLTM, {CR7, int32_t(g.words.size() - toSystemCall) * 4});
	Emit(PPC_LWZ, {R0, 8, R14});
	MoveIfNeeded(R3, t);
	Emit(PPC_MR, {R4, R16});
	g.words[toCall] = Encode(PPC_B, {int32_t(g.words.size() - toCall) * 4});
	Emit(PPC_MTCTR, {R0});
	Emit(PPC_BCTRL, {});
	MoveIfNeeded(t, R3);
}

void EmitJump()
{
	int32_t c;
	if (TakeConst(&c)) {
		CountTransfer();
		if (c < 0 || c >= g.count)
			CompileFail("VM program counter out of range in OP_JUMP");
		DirectBranch(c, BO_ALWAYS, 0, 1);
		return;
	}
	PPC_EmitConst();
	CountTransfer();
	int t = TopGpr();
	AddConst(R12, t, -(g.fnStart + 1));
	CompareUnsigned(R12, uint32_t(g.fnEnd - g.fnStart - 1));
	TrapUnless(BO_TRUE, BI_LT, TRAP_JUMP);
	Emit(PPC_LWZ, {R0, 16, R14});
	Emit(PPC_RLWINM, {t, t, 2, 0, 29});
	Emit(PPC_LWZX, {R0, t, R0});
	Emit(PPC_MTCTR, {R0});
	Emit(PPC_BCTR, {});
	g.ints--;
}

void EmitIntCompare(const SourceInsn &in)
{
	int op = in.op;
	bool isUnsigned = op >= OP_LTU && op <= OP_GEU;
	bool isEquality = op == OP_EQ || op == OP_NE;
	int32_t c = 0;
	bool folded = false;
	if (g.pending && !g.pendingFloat) {
		int32_t v = g.pendingValue;
		bool fitsSigned = v >= -32768 && v <= 32767;
		bool fitsUnsigned = uint32_t(v) <= 0xFFFF;
		if (isUnsigned ? fitsUnsigned : (fitsSigned || (isEquality && fitsUnsigned))) {
			TakeConst(&c);
			CountTransfer();
			int s = TopGpr();
			if (isUnsigned || (isEquality && !fitsSigned))
				Emit(PPC_CMPLWI, {CR7, s, c});
			else
				Emit(PPC_CMPWI, {CR7, s, c});
			g.ints--;
			folded = true;
		}
	}
	if (!folded) {
		PPC_EmitConst();
		CountTransfer();
		Emit(isUnsigned ? PPC_CMPLW : PPC_CMPW, {CR7, SecondGpr(), TopGpr()});
		g.ints -= 2;
	}
	int32_t bo = BO_TRUE, bi = BI_EQ;
	switch (op) {
	case OP_EQ: bo = BO_TRUE; bi = BI_EQ; break;
	case OP_NE: bo = BO_FALSE; bi = BI_EQ; break;
	case OP_LTI: case OP_LTU: bo = BO_TRUE; bi = BI_LT; break;
	case OP_GEI: case OP_GEU: bo = BO_FALSE; bi = BI_LT; break;
	case OP_GTI: case OP_GTU: bo = BO_TRUE; bi = BI_GT; break;
	case OP_LEI: case OP_LEU: bo = BO_FALSE; bi = BI_GT; break;
	}
	DirectBranch(in.operand, bo, bi, 2);
}

void EmitFloatCompare(const SourceInsn &in)
{
	PPC_EmitConst();
	CountTransfer();
	Emit(PPC_FCMPU, {CR7, SecondFpr(), TopFpr()});
	g.floats -= 2;
	int32_t bo = BO_TRUE, bi = BI_EQ;
	switch (in.op) {
	case OP_EQF: bo = BO_TRUE; bi = BI_EQ; break;
	case OP_NEF: bo = BO_FALSE; bi = BI_EQ; break;
	case OP_LTF: bo = BO_TRUE; bi = BI_LT; break;
	case OP_GEF: bo = BO_FALSE; bi = BI_LT; break;
	case OP_GTF: bo = BO_TRUE; bi = BI_GT; break;
	case OP_LEF: bo = BO_FALSE; bi = BI_GT; break;
	}
	DirectBranch(in.operand, bo, bi, 2);
}

void EmitBlockCopy(const SourceInsn &in)
{
	PPC_EmitConst();
	uint32_t n = uint32_t(in.operand);
	int t = TopGpr(), s = SecondGpr();
	if (n > 16) {
		// The two moves as one parallel move, then the count.
		if (s == R4) {
			MoveIfNeeded(R3, s);
			MoveIfNeeded(R4, t);
		} else {
			MoveIfNeeded(R4, t);
			MoveIfNeeded(R3, s);
		}
		LoadConst(R5, int32_t(n));
		Emit(PPC_LWZ, {R0, 12, R14});
		Emit(PPC_MTCTR, {R0});
		Emit(PPC_BCTRL, {});
		g.ints -= 2;
		return;
	}
	EmitMask(t, 1);
	EmitMask(s, 1);
	// Both ranges inside the image, by the same rule as VM_BlockCopy: the
	// last start that still fits is the image size minus n.
	int64_t limit = int64_t(g.dataMask) + 1 - int64_t(n);
	if (limit < 0) {
		TrapAlways(TRAP_BLOCK_COPY);
	} else {
		CompareUnsigned(t, uint32_t(limit));
		TrapUnless(BO_FALSE, BI_GT, TRAP_BLOCK_COPY);
		CompareUnsigned(s, uint32_t(limit));
		TrapUnless(BO_FALSE, BI_GT, TRAP_BLOCK_COPY);
	}
	Emit(PPC_ADD, {t, t, R15});
	Emit(PPC_ADD, {s, s, R15});
	int words = int(n / 4);
	auto temp = [&](int k) { return k == 0 ? R0 : GprAt(g.ints + k - 1); };
	for (int k = 0; k < words; k++)
		Emit(PPC_LWZ, {temp(k), 4 * k, t});
	for (int k = 0; k < words; k++)
		Emit(PPC_STW, {temp(k), 4 * k, s});
	int32_t at = int32_t(n & ~3u);
	switch (n & 3) {
	case 0:
		break;
	case 1:
		Emit(PPC_LBZ, {R0, at, t});
		Emit(PPC_STB, {R0, at, s});
		break;
	case 2:
		Emit(PPC_LHZ, {R0, at, t});
		Emit(PPC_STH, {R0, at, s});
		break;
	case 3:
		Emit(PPC_LHZ, {R0, at, t});
		Emit(PPC_LBZ, {temp(1), at + 2, t});
		Emit(PPC_STH, {R0, at, s});
		Emit(PPC_STB, {temp(1), at + 2, s});
		break;
	default:
		CompileFail("vm_powerpc compiler error: Bug in OP_BLOCK_COPY\n");
	}
	g.ints -= 2;
}

void EmitBinary(int row)
{
	PPC_EmitConst();
	int t = TopGpr(), s = SecondGpr();
	if (row == PPC_SUB)
		Emit(PPC_SUB, {s, s, t});
	else
		Emit(row, {s, s, t});
	g.ints--;
}

void EmitInstruction(const SourceInsn &in)
{
	int32_t c;
	switch (in.op) {
	case OP_ENTER:
		if (g.pending)
			CompileFail("vm_powerpc compiler error: Weird opcode order\n");
		EmitEnter(in);
		break;
	case OP_LEAVE:
		EmitLeave(in);
		break;
	case OP_CALL:
		EmitCall();
		break;
	case OP_PUSH:
		PPC_EmitConst();
		(in.result & RESULT_FLOAT ? g.floats : g.ints)++;
		break;
	case OP_POP:
		PPC_EmitConst();
		(in.topKind == KIND_FLOAT ? g.floats : g.ints)--;
		break;
	case OP_LOCAL:
		PPC_EmitConst();
		g.ints++;
		AddConst(TopGpr(), R16, in.operand);
		break;
	case OP_JUMP:
		EmitJump();
		break;
	case OP_EQ: case OP_NE: case OP_LTI: case OP_LEI: case OP_GTI: case OP_GEI:
	case OP_LTU: case OP_LEU: case OP_GTU: case OP_GEU:
		EmitIntCompare(in);
		break;
	case OP_EQF: case OP_NEF: case OP_LTF: case OP_LEF: case OP_GTF: case OP_GEF:
		EmitFloatCompare(in);
		break;
	case OP_LOAD1:
		PPC_EmitConst();
		EmitMask(TopGpr(), 1);
		Emit(PPC_LBZX, {TopGpr(), TopGpr(), R15});
		break;
	case OP_LOAD2:
		PPC_EmitConst();
		EmitMask(TopGpr(), 2);
		Emit(PPC_LHZX, {TopGpr(), TopGpr(), R15});
		break;
	case OP_LOAD4:
		PPC_EmitConst();
		EmitMask(TopGpr(), 4);
		if (in.result & RESULT_FLOAT) {
			g.floats++;
			Emit(PPC_LFSX, {TopFpr(), TopGpr(), R15});
			g.ints--;
		} else {
			Emit(PPC_LWZX, {TopGpr(), TopGpr(), R15});
		}
		break;
	case OP_STORE1:
	case OP_STORE2:
		PPC_EmitConst();
		EmitMask(SecondGpr(), in.op == OP_STORE1 ? 1 : 2);
		Emit(in.op == OP_STORE1 ? PPC_STBX : PPC_STHX, {TopGpr(), SecondGpr(), R15});
		g.ints -= 2;
		break;
	case OP_STORE4:
		PPC_EmitConst();
		if (in.topKind == KIND_FLOAT) {
			EmitMask(TopGpr(), 4);
			Emit(PPC_STFSX, {TopFpr(), TopGpr(), R15});
			g.floats--;
			g.ints--;
		} else {
			EmitMask(SecondGpr(), 4);
			Emit(PPC_STWX, {TopGpr(), SecondGpr(), R15});
			g.ints -= 2;
		}
		break;
	case OP_ARG:
		// Masked like every other store: a frame near the image's end must
		// not put an argument past it.
		PPC_EmitConst();
		Emit(PPC_ADDI, {R0, R16, in.operand & 0xFF});
		EmitMask(R0, 4);
		if (in.topKind == KIND_FLOAT) {
			Emit(PPC_STFSX, {TopFpr(), R15, R0});
			g.floats--;
		} else {
			Emit(PPC_STWX, {TopGpr(), R15, R0});
			g.ints--;
		}
		break;
	case OP_BLOCK_COPY:
		EmitBlockCopy(in);
		break;
	case OP_SEX8:
		PPC_EmitConst();
		Emit(PPC_EXTSB, {TopGpr(), TopGpr()});
		break;
	case OP_SEX16:
		PPC_EmitConst();
		Emit(PPC_EXTSH, {TopGpr(), TopGpr()});
		break;
	case OP_NEGI:
		PPC_EmitConst();
		Emit(PPC_NEG, {TopGpr(), TopGpr()});
		break;
	case OP_BCOM:
		PPC_EmitConst();
		Emit(PPC_NOT, {TopGpr(), TopGpr()});
		break;
	case OP_ADD:
		if (TakeConst(&c)) {
			AddConst(TopGpr(), TopGpr(), c);
		} else {
			EmitBinary(PPC_ADD);
		}
		break;
	case OP_SUB: EmitBinary(PPC_SUB); break;
	case OP_DIVI: EmitBinary(PPC_DIVW); break;
	case OP_DIVU: EmitBinary(PPC_DIVWU); break;
	case OP_MULI:
	case OP_MULU: EmitBinary(PPC_MULLW); break;
	case OP_BAND: EmitBinary(PPC_AND); break;
	case OP_BOR: EmitBinary(PPC_OR); break;
	case OP_BXOR: EmitBinary(PPC_XOR); break;
	case OP_LSH: EmitBinary(PPC_SLW); break;
	case OP_RSHI: EmitBinary(PPC_SRAW); break;
	case OP_RSHU: EmitBinary(PPC_SRW); break;
	case OP_MODI:
	case OP_MODU: {
		PPC_EmitConst();
		int t = TopGpr(), s = SecondGpr();
		Emit(in.op == OP_MODI ? PPC_DIVW : PPC_DIVWU, {R0, s, t});
		Emit(PPC_MULLW, {R0, R0, t});
		Emit(PPC_SUB, {s, s, R0});
		g.ints--;
		break;
	}
	case OP_NEGF:
		PPC_EmitConst();
		Emit(PPC_FNEG, {TopFpr(), TopFpr()});
		break;
	case OP_ADDF: case OP_SUBF: case OP_DIVF: case OP_MULF: {
		PPC_EmitConst();
		int row = in.op == OP_ADDF ? PPC_FADDS : in.op == OP_SUBF ? PPC_FSUBS : in.op == OP_DIVF ? PPC_FDIVS : PPC_FMULS;
		Emit(row, {SecondFpr(), SecondFpr(), TopFpr()});
		g.floats--;
		break;
	}
	case OP_CVIF: {
		PPC_EmitConst();
		int t = TopGpr();
		int f = FprAt(g.floats), bias = FprAt(g.floats + 1);
		Emit(PPC_XORIS, {t, t, 0x8000});
		Emit(PPC_LIS, {R0, 0x4330});
		Emit(PPC_STW, {t, kScratch + 4, R1});
		Emit(PPC_STW, {R0, kScratch, R1});
		Emit(PPC_LFS, {bias, 24, R14});
		Emit(PPC_LFD, {f, kScratch, R1});
		Emit(PPC_FSUB, {f, f, bias});
		Emit(PPC_FRSP, {f, f});
		g.ints--;
		g.floats++;
		break;
	}
	case OP_CVFI: {
		PPC_EmitConst();
		int f = TopFpr();
		Emit(PPC_FCTIWZ, {f, f});
		Emit(PPC_STFD, {f, kScratch, R1});
		g.floats--;
		g.ints++;
		Emit(PPC_LWZ, {TopGpr(), kScratch + 4, R1});
		break;
	}
	case OP_BREAK: {
		// Counted as the interpreter counts it, without a call.
		PPC_EmitConst();
		AddToCounter(&g.vm->breakCount, 1);
		break;
	}
	default:
		// undef, ignore and the opcodes without a meaning.
		PPC_EmitConst();
		Emit(PPC_NOP, {});
		break;
	}
}

void CompileFunction()
{
	PlanRegisters();
	g.ints = g.floats = 0;
	g.pending = false;
	for (int32_t i = g.fnStart; i < g.fnEnd; i++) {
		const SourceInsn &in = g.insns[size_t(i)];
		g.curInsn = i;
		if (in.op == OP_CONST) {
			PPC_EmitConst();
			g.pending = true;
			g.pendingInsn = i;
			g.pendingValue = in.operand;
			g.pendingFloat = (in.result & RESULT_FLOAT) != 0;
			(g.pendingFloat ? g.floats : g.ints)++;
			continue;
		}
		// With a constant pending, the instruction's code starts once the
		// constant is emitted or folded, so that its first block is its own.
		if (!g.pending)
			StartBlock(i);
		EmitInstruction(in);
	}
	if (g.pending)
		CompileFail("vm_powerpc compiler error: left (unused) OP_CONST\n");
}

// [SECTION] branches and layout -------------------------------------------------

// Block lengths with prefix sums that follow the shrinking branches, in
// g.lengthTree.
void LengthAdd(size_t i, int64_t v)
{
	std::vector<int64_t> &tree = g.lengthTree;
	for (i++; i < tree.size(); i += i & (~i + 1))
		tree[i] += v;
}

int64_t LengthPrefix(size_t i) // sum of [0, i)
{
	int64_t s = 0;
	for (; i > 0; i -= i & (~i + 1))
		s += g.lengthTree[i];
	return s;
}

void DecideBranchForms()
{
	g.lengthTree.assign(g.blocks.size() + 1, 0);
	for (size_t b = 0; b < g.blocks.size(); b++)
		LengthAdd(b, g.blocks[b].length);
	for (BranchRecord &br : g.branches) {
		if (br.bo == BO_ALWAYS)
			continue;
		int32_t targetBlock = g.firstBlock[size_t(br.target)];
		if (targetBlock < 0)
			CompileFail("vm_powerpc compiler error: No instruction to jump to\n");
		int64_t distance;
		if (targetBlock <= br.block)
			distance = LengthPrefix(size_t(br.block)) - LengthPrefix(size_t(targetBlock));
		else
			distance = 1 + LengthPrefix(size_t(targetBlock)) - LengthPrefix(size_t(br.block) + 1);
		CodeBlock &block = g.blocks[size_t(br.block)];
		if (distance <= 8191 && block.length == 2) {
			block.length = 1;
			LengthAdd(size_t(br.block), -1);
		}
	}
}

int32_t OppositeBo(int32_t bo)
{
	if (bo == BO_TRUE)
		return BO_FALSE;
	if (bo == BO_FALSE)
		return BO_TRUE;
	CompileFail("vm_powerpc compiler error: unrecognized branch type\n");
}

void AppendTrapStubs(std::array<int32_t, TRAP_COUNT> *stubBlock)
{
	g.curInsn = -1;
	uint32_t fn = FunctionAddress32(VM_CompiledTrap);
	for (int k = 0; k < TRAP_COUNT; k++) {
		StartBlock(-1);
		(*stubBlock)[size_t(k)] = int32_t(g.blocks.size()) - 1;
		Emit(PPC_LI, {R3, k});
		Emit(PPC_LIS, {R0, int16_t(uint16_t(fn >> 16))});
		Emit(PPC_ORI, {R0, R0, int32_t(fn & 0xFFFF)});
		Emit(PPC_MTCTR, {R0});
		Emit(PPC_BCTR, {});
	}
}

void AppendEntryStub()
{
	g.curInsn = -1;
	StartBlock(-1);
	Emit(PPC_MFLR, {R0});
	Emit(PPC_STWU, {R1, -32, R1});
	Emit(PPC_STW, {R14, 16, R1});
	Emit(PPC_STW, {R16, 20, R1});
	Emit(PPC_STW, {R15, 24, R1});
	Emit(PPC_STW, {R0, 36, R1});
	Emit(PPC_MR, {R14, R3});
	Emit(PPC_MR, {R16, R4});
	Emit(PPC_MR, {R15, R5});
	Emit(PPC_BL, {32});
	Emit(PPC_LWZ, {R14, 16, R1});
	Emit(PPC_LWZ, {R16, 20, R1});
	Emit(PPC_LWZ, {R15, 24, R1});
	Emit(PPC_LWZ, {R0, 36, R1});
	Emit(PPC_ADDI, {R1, R1, 32});
	Emit(PPC_MTLR, {R0});
	Emit(PPC_BLR, {});
}

void ReadInstructions(const vmHeader_t *header)
{
	const byte *code = header->file + header->codeOffset;
	const int32_t length = header->codeLength;
	int32_t pc = 0;
	for (int32_t i = 0; i < g.count; i++) {
		if (pc >= length)
			CompileFail("vm_powerpc compiler error: instruction %d lies past the code\n", int(i));
		SourceInsn in{};
		in.op = code[pc++];
		uint8_t fl = vm_opInfo[in.op];
		if (fl & OPI_ARG4) {
			if (pc + 4 > length)
				CompileFail("vm_powerpc compiler error: instruction %d lies past the code\n", int(i));
			in.operand = int32_t(Com_ReadLE32(code + pc));
			pc += 4;
		} else if (fl & OPI_ARG1) {
			if (pc + 1 > length)
				CompileFail("vm_powerpc compiler error: instruction %d lies past the code\n", int(i));
			in.operand = code[pc++];
		}
		g.insns[size_t(i)] = in;
		g.functionStart[size_t(i)] = in.op == OP_ENTER;
	}
	// The entry stub runs instruction 0 as a function.
	if (g.insns[0].op != OP_ENTER)
		CompileFail("vm_powerpc compiler error: code does not start with OP_ENTER\n");
}

// Builds the whole image. With executable, it goes to executable memory and
// becomes the module's code; otherwise into *inspect.
void Generate(vm_t *vm, const vmHeader_t *header, bool executable, std::vector<uint32_t> *inspect)
{
	struct timeval start;
	gettimeofday(&start, nullptr);
	vm->compiled = 0;

	g.vm = vm;
	g.image = nullptr;
	g.executable = executable;
	g.watchdog = vm_runLimit > 0;
	g.count = vm->instructionCount;
	g.insns.assign(size_t(g.count), SourceInsn{});
	g.functionStart.assign(size_t(g.count), 0);
	g.firstBlock.assign(size_t(g.count), -1);
	g.blocks.clear();
	g.words.clear();
	g.branches.clear();
	g.pool.clear();
	g.poolIndex.clear();
	g.dataMask = uint32_t(vm->dataMask);
	g.fastMaskHi = g.dataMask ? uint32_t(std::countl_zero(g.dataMask)) : 32;
	g.fastMaskLo = g.dataMask ? uint32_t(std::countl_zero(g.dataMask & (0u - g.dataMask))) : 32;
	g.imageSize = int32_t(g.dataMask + 1);
	g.stackLow = std::max(0, g.imageSize - VM_STACK_RESERVE);

	AppendEntryStub();
	ReadInstructions(header);
	for (int32_t s = 0; s < g.count;) {
		int32_t e = s + 1;
		while (e < g.count && g.insns[size_t(e)].op != OP_ENTER)
			e++;
		g.fnStart = s;
		g.fnEnd = e;
		CompileFunction();
		s = e;
	}
	// Running off the last function ends in the first stub.
	std::array<int32_t, TRAP_COUNT> stubBlock{};
	AppendTrapStubs(&stubBlock);
	DecideBranchForms();

	int64_t codeWords = 0;
	for (const CodeBlock &b : g.blocks)
		codeWords += b.length;
	int64_t size = (codeWords + int64_t(g.pool.size())) * 4 + kHeaderBytes;
	if (size > 0x7fffffff)
		CompileFail("vm_powerpc compiler error: Not enough memory\n");
	uint32_t *image;
	if (executable) {
		image = static_cast<uint32_t *>(AllocVec(uint32_t(size), MEMF_EXECUTABLE));
		if (!image)
			CompileFail("vm_powerpc compiler error: Not enough memory\n");
		g.image = image;
	} else {
		inspect->assign(size_t(size / 4), 0);
		image = inspect->data();
	}

	// Layout. (Everything with a destructor lives in g: an error jumps out.)
	std::vector<uint32_t *> &blockAddress = g.blockAddress;
	blockAddress.assign(g.blocks.size(), nullptr);
	uint32_t *out = image + kHeaderBytes / 4 + g.pool.size();
	for (size_t b = 0; b < g.blocks.size(); b++) {
		const CodeBlock &block = g.blocks[b];
		blockAddress[b] = out;
		if (block.branch >= 0) {
			for (int32_t k = 0; k < block.length; k++)
				*out++ = PPC_NOP_WORD;
		} else {
			memcpy(out, g.words.data() + block.start, size_t(block.length) * 4);
			out += block.length;
		}
	}
	auto instructionAddress = [&](int32_t insn) { return blockAddress[size_t(g.firstBlock[size_t(insn)])]; };

	// Patching.
	for (const BranchRecord &br : g.branches) {
		const CodeBlock &block = g.blocks[size_t(br.block)];
		uint32_t *at = blockAddress[size_t(br.block)] + block.length - 1;
		uint32_t *target = br.target < 0 ? blockAddress[size_t(stubBlock[size_t(-1 - br.target)])]
		                                 : instructionAddress(br.target);
		int64_t d = int64_t(reinterpret_cast<intptr_t>(target) - reinterpret_cast<intptr_t>(at));
		if (d >= -32768 && d <= 32767 && br.bo != BO_ALWAYS) {
			*at = Encode(PPC_BC + br.link, {br.bo, br.bi, int32_t(d)});
			continue;
		}
		if (d < -0x2000000 || d > 0x1FFFFFC)
			CompileFail("vm_powerpc compiler error: branch out of reach\n");
		*at = Encode(PPC_B + br.link, {int32_t(d)});
		if (br.bo != BO_ALWAYS) {
			if (block.length < 2 || at[-1] != PPC_NOP_WORD)
				CompileFail("vm_powerpc compiler error: additional space for long jump not prepared\n");
			at[-1] = Encode(PPC_BC, {OppositeBo(br.bo), br.bi, 8});
		}
	}

	// The table computed calls and jumps read: every instruction's code
	// address, with bit 0 set where no function starts (a call there is
	// refused; a jump ignores the bit).
	for (int32_t i = 0; i < g.count; i++)
		vm->instructionOffsets[i] =
		    int32_t(Address32(instructionAddress(i)) | (g.functionStart[size_t(i)] ? 0u : 1u));

	image[0] = uint32_t(kHeaderBytes + 4 * int32_t(g.pool.size()));
	image[1] = uint32_t(codeWords * 4);
	image[2] = uint32_t(reinterpret_cast<uintptr_t>(&VM_AsmCall));
	image[3] = uint32_t(reinterpret_cast<uintptr_t>(&VM_BlockCopy));
	image[4] = Address32(vm->instructionOffsets);
	image[5] = g.dataMask;
	image[6] = kIntToFloatBias;
	if (!g.pool.empty())
		memcpy(image + kHeaderBytes / 4, g.pool.data(), g.pool.size() * 4);

	if (executable) {
		// Data stores do not reach the instruction cache on PowerPC: flush,
		// then drop the write permission.
		if (!AmigaProtectExecutable(image, uint32_t(size)))
			CompileFail("vm_powerpc compiler error: Not enough memory\n");
		vm->codeImage = image;
		vm->destroy = VM_Destroy_Compiled;
	}
	g.image = nullptr;
	g.vm = nullptr;
	vm->codeLength = int32_t(size);
	vm->compiled = 1;

	// The compiler's lists live only while a module compiles.
	ReleaseLists();

	struct timeval end;
	gettimeofday(&end, nullptr);
	long micros = (end.tv_sec - start.tv_sec) * 1000000L + (end.tv_usec - start.tv_usec);
	if (micros < 0)
		micros = 0;
	if (executable) {
		Com_Printf("VM file %s compiled to %i bytes of code (%p - %p)\n", vm->name, int(size),
		           static_cast<void *>(image), static_cast<void *>(reinterpret_cast<byte *>(image) + size));
		Com_Printf("compilation took %lu.%06lu seconds\n", static_cast<unsigned long>(micros / 1000000),
		           static_cast<unsigned long>(micros % 1000000));
	}
}

} // namespace

// [SECTION] interface -----------------------------------------------------------

void VM_Compile(vm_t *vm, vmHeader_t *header)
{
#if VM_PPC_HOST
	Generate(vm, header, true, nullptr);
#else
	(void)header;
	static bool noticed;
	if (!noticed) {
		Com_Printf("VM_Compile: no compiler for this host, interpreting the bytecode instead\n");
		noticed = true;
	}
	vm->compiled = 0;
#endif
}

void VM_CompileImage(vm_t *vm, const vmHeader_t *header, std::vector<uint32_t> *image)
{
	const bool wasCompiled = vm->compiled;
	const int32_t codeLength = vm->codeLength;
	Generate(vm, header, false, image);
	vm->compiled = wasCompiled;
	vm->codeLength = codeLength;
}

int32_t VM_AsmCall(int32_t target, int32_t programStack)
{
	vm_t *vm = currentVM;
	const void *code = vm->codeImage;
	char name[sizeof(vm->name)];
	Dr_strncpyz(name, vm->name, sizeof(name));
	int32_t r = VM_SystemCall(vm, programStack, int32_t(-1 - int64_t(target)));
	// A forced unload may free this module inside its own system call; its
	// code is gone then and must not be returned into.
	if (vm->codeImage != code)
		VM_Error(ErrorDrop, "VM %s freed during a system call", name);
	currentVM = vm;
	return r;
}

void VM_BlockCopy(int32_t dest, int32_t src, int32_t count)
{
	vm_t *vm = currentVM;
	// 64-bit sums: no count wraps an end back into the image. A range may
	// end exactly at the image's end.
	const int64_t size = int64_t(uint32_t(vm->dataMask)) + 1;
	const int64_t d = uint32_t(dest), s = uint32_t(src), n = uint32_t(count);
	if (d >= size || s >= size || d + n > size || s + n > size)
		VM_Error(ErrorDrop, "vm_powerpc compiler error: OP_BLOCK_COPY out of range!\n");
	memmove(vm->dataImage + d, vm->dataImage + s, size_t(n));
}

int32_t VM_CallCompiled(vm_t *vm, int32_t *args)
{
#if VM_PPC_HOST
	const int32_t savedStackPointer = vm->stackPointer;
	const int32_t p = VM_PushEntryFrame(vm, args);
	vm->executing = 1;
	currentVM = vm;

	// The native stack floor: set by the outermost compiled call, shared by
	// the calls nested in its system calls. A floor left behind by a call
	// that ended in an error is set again.
	const uint32_t previousFloor = vm_nativeStackFloor;
	const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
	if (!vm_nativeStackFloor || vm_nativeStackFloor >= here || here - vm_nativeStackFloor > 2 * kNativeStackBudget)
		vm_nativeStackFloor = uint32_t(here > kNativeStackBudget ? here - kNativeStackBudget : 0);

	const int32_t previousBudget = vm_compiledBudget;
	vm_compiledBudget = vm_runLimit > 0 ? vm_runLimit : INT32_MAX;

	const uint32_t *image = static_cast<const uint32_t *>(vm->codeImage);
	typedef int32_t (*Entry)(const void *image, int32_t programStack, byte *dataImage);
	Entry entry = reinterpret_cast<Entry>(reinterpret_cast<uintptr_t>(image) + image[0]);
	int32_t r = entry(image, p, vm->dataImage);

	vm_nativeStackFloor = previousFloor;
	vm_compiledBudget = previousBudget;
	vm->executing = 0;
	vm->stackPointer = savedStackPointer;
	return r;
#else
	return VM_CallInterpreted(vm, args);
#endif
}

void VM_Destroy_Compiled(vm_t *self)
{
	if (self->codeImage)
		FreeVec(self->codeImage);
	self->codeImage = nullptr;
}
