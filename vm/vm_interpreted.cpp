// Bytecode interpreter: expands a module's byte-coded instructions into one
// word per opcode and operand at load, then runs entry calls over that image
// on an operand stack of 32-bit values.
//
// Nothing a module does reaches memory outside its data image, its operand
// stack or its code image: every data address is masked, the operand stack
// depth is checked against a per-opcode table before each instruction, the
// program stack is held between stackLimit and the image top, and every code
// position the module can choose (call and jump targets, return positions)
// is checked to be the start of an instruction.
#include "vm/vm_local.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace {

// Placed after the last instruction, and the target of a branch whose
// instruction number does not exist: running into it ends the call.
constexpr int32_t OP_OUT_OF_CODE = 256;
constexpr int kEndGuardWords = 2;

// The interpreter's image: codeWords opcode and operand words, the end
// guard, then one flag byte per word that marks instruction starts.
byte *InstructionStarts(const vm_t *vm)
{
	return reinterpret_cast<byte *>(static_cast<int32_t *>(vm->codeImage) + vm->codeWords + kEndGuardWords);
}

bool HasWordOperand(int op)
{
	return op == OP_ENTER || op == OP_LEAVE || op == OP_CONST || op == OP_LOCAL ||
	       (op >= OP_EQ && op <= OP_GEF) || op == OP_BLOCK_COPY;
}

// Operand-stack use of each opcode: values it needs, and how many it adds
// at most. Opcodes without an entry (60 to 255, the guard) need none.
struct StackUse {
	std::array<uint8_t, OP_OUT_OF_CODE + 1> pops{};
	std::array<uint8_t, OP_OUT_OF_CODE + 1> grows{};
};

constexpr StackUse MakeStackUse()
{
	StackUse u{};
	auto set = [&u](int op, int pops, int grows) {
		u.pops[op] = uint8_t(pops);
		u.grows[op] = uint8_t(grows);
	};
	set(OP_CALL, 1, 0);
	set(OP_PUSH, 0, 1);
	set(OP_POP, 1, 0);
	set(OP_CONST, 0, 1);
	set(OP_LOCAL, 0, 1);
	set(OP_JUMP, 1, 0);
	for (int op = OP_EQ; op <= OP_GEF; op++)
		set(op, 2, 0);
	set(OP_LOAD1, 1, 0);
	set(OP_LOAD2, 1, 0);
	set(OP_LOAD4, 1, 0);
	set(OP_STORE1, 2, 0);
	set(OP_STORE2, 2, 0);
	set(OP_STORE4, 2, 0);
	set(OP_ARG, 1, 0);
	set(OP_BLOCK_COPY, 2, 0);
	for (int op : {OP_SEX8, OP_SEX16, OP_NEGI, OP_BCOM, OP_NEGF, OP_CVIF, OP_CVFI})
		set(op, 1, 0);
	for (int op = OP_ADD; op <= OP_BXOR; op++)
		set(op, 2, 0);
	for (int op = OP_LSH; op <= OP_RSHU; op++)
		set(op, 2, 0);
	for (int op = OP_ADDF; op <= OP_MULF; op++)
		set(op, 2, 0);
	return u;
}

constexpr StackUse kStackUse = MakeStackUse();

float AsFloat(int32_t v)
{
	return std::bit_cast<float>(v);
}

int32_t AsWord(float f)
{
	return std::bit_cast<int32_t>(f);
}

// Truncates toward zero; out of range gives the nearest limit, NaN the
// smallest value.
int32_t FloatToInt(float f)
{
	if (f != f)
		return INT32_MIN;
	if (f >= 2147483648.0f)
		return INT32_MAX;
	if (f <= -2147483648.0f)
		return INT32_MIN;
	return int32_t(f);
}

// Refuses a module whose instructions run past its code. The slot goes
// first, like a bad header: a half-made module left under its name would be
// handed to the next load of that name as already loaded.
[[noreturn]] void RefuseCode(vm_t *vm)
{
	VM_Free(vm);
	VM_Error(ErrorDrop, "VM_PrepareInterpreter: pc > header->codeLength");
}

} // namespace

void VM_PrepareInterpreter(vm_t *vm, const vmHeader_t *header)
{
	const int32_t codeLength = header->codeLength;
	const byte *code = header->file + header->codeOffset;
	// Every instruction takes at least one byte and at most as many words
	// as bytes, so codeLength words always hold the expansion.
	size_t bytes = (size_t(codeLength) + kEndGuardWords) * 4 + size_t(codeLength) + kEndGuardWords;
	int32_t *words = static_cast<int32_t *>(calloc(bytes, 1));
	if (!words) {
		// Freed like a malformed module, so no half-made slot keeps the name.
		char name[MAX_QPATH];
		Dr_strncpyz(name, vm->name, sizeof(name));
		VM_Free(vm);
		VM_Error(ErrorDrop, "VM_PrepareInterpreter: out of memory for %s", name);
	}
	vm->codeImage = words;
	byte *starts = reinterpret_cast<byte *>(words + codeLength + kEndGuardWords);

	int32_t pc = 0;
	int32_t wordPos = 0;
	for (int32_t i = 0; i < header->instructionCount; i++) {
		// An instruction or its operand that runs past the code is a
		// malformed module, refused like a bad header.
		if (pc >= codeLength)
			RefuseCode(vm);
		vm->instructionOffsets[i] = wordPos;
		starts[wordPos] = 1;
		int op = code[pc++];
		words[wordPos++] = op;
		if (HasWordOperand(op)) {
			if (pc + 4 > codeLength)
				RefuseCode(vm);
			words[wordPos++] = int32_t(Com_ReadLE32(code + pc));
			pc += 4;
		} else if (op == OP_ARG) {
			if (pc + 1 > codeLength)
				RefuseCode(vm);
			words[wordPos++] = code[pc++];
		}
	}
	vm->codeWords = wordPos;
	// The starts table was laid out for codeLength words; move it behind the
	// real end so that InstructionStarts finds it.
	byte *moved = reinterpret_cast<byte *>(words + wordPos + kEndGuardWords);
	memmove(moved, starts, size_t(wordPos));
	memset(moved + wordPos, 0, size_t(kEndGuardWords));
	for (int g = 0; g < kEndGuardWords; g++)
		words[wordPos + g] = OP_OUT_OF_CODE;

	// Branch operands become word positions; one to an instruction that does
	// not exist lands on the end guard.
	for (int32_t i = 0; i < header->instructionCount; i++) {
		int32_t pos = vm->instructionOffsets[i];
		int32_t op = words[pos];
		if (op >= OP_EQ && op <= OP_GEF) {
			uint32_t target = uint32_t(words[pos + 1]);
			words[pos + 1] = target < uint32_t(header->instructionCount) ? vm->instructionOffsets[target] : wordPos;
		}
	}
}

int32_t VM_CallInterpreted(vm_t *vm, int32_t *args)
{
	byte *const image = vm->dataImage;
	const uint32_t mask = uint32_t(vm->dataMask);
	const int64_t imageSize = int64_t(mask) + 1;
	const int32_t *const words = static_cast<const int32_t *>(vm->codeImage);
	const byte *const starts = InstructionStarts(vm);
	const uint32_t codeWords = uint32_t(vm->codeWords);
	const uint32_t instructionCount = uint32_t(vm->instructionCount);
	const int32_t *const offsets = vm->instructionOffsets;
	const int64_t stackLow = vm->stackLimit > 0 ? vm->stackLimit : 0;

	auto word = [&](int64_t address) -> int32_t {
		int32_t v;
		memcpy(&v, image + (uint32_t(address) & mask & ~3u), 4);
		return v;
	};
	auto setWord = [&](int64_t address, int32_t v) { memcpy(image + (uint32_t(address) & mask & ~3u), &v, 4); };

	char name[MAX_QPATH];
	Dr_strncpyz(name, vm->name, sizeof(name));

	vm->executing = 1;
	const int32_t savedStackPointer = vm->stackPointer;
	int64_t p = VM_PushEntryFrame(vm, args);
	VM_Debug(0);

	int32_t opStack[VM_OPSTACK_SIZE];
	opStack[0] = 0;
	int sp = 0; // opStack[sp] is the top; 0 is the empty position
	uint32_t pc = 0;
	const bool limited = vm_runLimit > 0;
	int32_t budget = vm_runLimit;

	auto transfer = [&]() {
		if (limited && --budget < 0)
			VM_Error(ErrorDrop, "VM run limit reached");
	};

	while (true) {
		const int32_t op = words[pc++];
		if (sp < kStackUse.pops[op] || sp + kStackUse.grows[op] > VM_OPSTACK_SIZE - 1)
			VM_Error(ErrorDrop, sp < kStackUse.pops[op] ? "VM operand stack underflow" : "VM operand stack overflow");
		int32_t &top = opStack[sp];
		switch (op) {
		case OP_UNDEF:
		case OP_IGNORE:
			break;
		case OP_BREAK:
			vm->breakCount++;
			break;
		case OP_ENTER: {
			int64_t np = p - int64_t(words[pc++]);
			if (np < stackLow || np > imageSize)
				VM_Error(ErrorDrop, "VM program stack overflow");
			p = np;
			break;
		}
		case OP_LEAVE: {
			int64_t np = p + int64_t(words[pc++]);
			if (np < stackLow || np > imageSize)
				VM_Error(ErrorDrop, "VM program stack overflow");
			p = np;
			int32_t r = word(p);
			if (r == -1)
				goto done;
			if (uint32_t(r) >= codeWords || !starts[r])
				VM_Error(ErrorDrop, "VM program counter out of range in OP_LEAVE");
			transfer();
			pc = uint32_t(r);
			break;
		}
		case OP_CALL: {
			setWord(p, int32_t(pc));
			int32_t t = top;
			sp--;
			if (t < 0) {
				int32_t r = VM_SystemCall(vm, int32_t(p), -1 - t);
				// A forced unload may free this module inside its own
				// system call; its code image is gone then.
				if (vm->codeImage != words)
					VM_Error(ErrorDrop, "VM %s freed during a system call", name);
				opStack[++sp] = r;
			} else {
				if (uint32_t(t) >= instructionCount)
					VM_Error(ErrorDrop, "VM program counter out of range in OP_CALL");
				transfer();
				pc = uint32_t(offsets[t]);
			}
			break;
		}
		case OP_PUSH:
			opStack[++sp] = 0;
			break;
		case OP_POP:
			sp--;
			break;
		case OP_CONST:
			opStack[++sp] = words[pc++];
			break;
		case OP_LOCAL:
			opStack[++sp] = int32_t(uint32_t(p) + uint32_t(words[pc++]));
			break;
		case OP_JUMP: {
			uint32_t t = uint32_t(top);
			sp--;
			if (t >= instructionCount)
				VM_Error(ErrorDrop, "VM program counter out of range in OP_JUMP");
			transfer();
			pc = uint32_t(offsets[t]);
			break;
		}

#define VM_BRANCH(cond)                                                                                          \
	{                                                                                                            \
		const int32_t b = top, a = opStack[sp - 1];                                                              \
		(void)a;                                                                                                 \
		(void)b;                                                                                                 \
		sp -= 2;                                                                                                 \
		if (cond) {                                                                                              \
			transfer();                                                                                          \
			pc = uint32_t(words[pc]);                                                                            \
		} else {                                                                                                 \
			pc++;                                                                                                \
		}                                                                                                        \
		break;                                                                                                   \
	}
		case OP_EQ: VM_BRANCH(a == b)
		case OP_NE: VM_BRANCH(a != b)
		case OP_LTI: VM_BRANCH(a < b)
		case OP_LEI: VM_BRANCH(a <= b)
		case OP_GTI: VM_BRANCH(a > b)
		case OP_GEI: VM_BRANCH(a >= b)
		case OP_LTU: VM_BRANCH(uint32_t(a) < uint32_t(b))
		case OP_LEU: VM_BRANCH(uint32_t(a) <= uint32_t(b))
		case OP_GTU: VM_BRANCH(uint32_t(a) > uint32_t(b))
		case OP_GEU: VM_BRANCH(uint32_t(a) >= uint32_t(b))
		case OP_EQF: VM_BRANCH(AsFloat(a) == AsFloat(b))
		case OP_NEF: VM_BRANCH(AsFloat(a) != AsFloat(b))
		case OP_LTF: VM_BRANCH(AsFloat(a) < AsFloat(b))
		case OP_LEF: VM_BRANCH(AsFloat(a) <= AsFloat(b))
		case OP_GTF: VM_BRANCH(AsFloat(a) > AsFloat(b))
		case OP_GEF: VM_BRANCH(AsFloat(a) >= AsFloat(b))
#undef VM_BRANCH

		case OP_LOAD1:
			top = image[uint32_t(top) & mask];
			break;
		case OP_LOAD2: {
			uint16_t v;
			memcpy(&v, image + (uint32_t(top) & mask & ~1u), 2);
			top = v;
			break;
		}
		case OP_LOAD4:
			top = word(uint32_t(top));
			break;
		case OP_STORE1:
			image[uint32_t(opStack[sp - 1]) & mask] = byte(top);
			sp -= 2;
			break;
		case OP_STORE2: {
			uint16_t v = uint16_t(top);
			memcpy(image + (uint32_t(opStack[sp - 1]) & mask & ~1u), &v, 2);
			sp -= 2;
			break;
		}
		case OP_STORE4:
			setWord(uint32_t(opStack[sp - 1]), top);
			sp -= 2;
			break;
		case OP_ARG:
			setWord(p + words[pc++], top);
			sp--;
			break;
		case OP_BLOCK_COPY: {
			// Cut so that neither range passes the image's end; the count
			// is unsigned, so a negative operand cannot slip through.
			uint32_t count = uint32_t(words[pc++]);
			uint32_t src = uint32_t(top) & mask;
			uint32_t dst = uint32_t(opStack[sp - 1]) & mask;
			int64_t room = imageSize - (src > dst ? src : dst);
			if (int64_t(count) > room)
				count = uint32_t(room);
			memmove(image + dst, image + src, count);
			sp -= 2;
			break;
		}
		case OP_SEX8:
			top = int8_t(top);
			break;
		case OP_SEX16:
			top = int16_t(top);
			break;
		case OP_NEGI:
			top = int32_t(0u - uint32_t(top));
			break;

#define VM_BINARY(expr)                                                                                          \
	{                                                                                                            \
		const int32_t b = top, a = opStack[sp - 1];                                                              \
		sp--;                                                                                                    \
		opStack[sp] = (expr);                                                                                    \
		break;                                                                                                   \
	}
		case OP_ADD: VM_BINARY(int32_t(uint32_t(a) + uint32_t(b)))
		case OP_SUB: VM_BINARY(int32_t(uint32_t(a) - uint32_t(b)))
		// Division by zero gives 0 and the smallest value divided by -1
		// gives itself: results the module cannot rely on, but no trap.
		case OP_DIVI: VM_BINARY(b == 0 ? 0 : (b == -1 ? int32_t(0u - uint32_t(a)) : a / b))
		case OP_DIVU: VM_BINARY(b == 0 ? 0 : int32_t(uint32_t(a) / uint32_t(b)))
		case OP_MODI: VM_BINARY(b == 0 || b == -1 ? 0 : a % b)
		case OP_MODU: VM_BINARY(b == 0 ? 0 : int32_t(uint32_t(a) % uint32_t(b)))
		case OP_MULI:
		case OP_MULU: VM_BINARY(int32_t(uint32_t(a) * uint32_t(b)))
		case OP_BAND: VM_BINARY(a & b)
		case OP_BOR: VM_BINARY(a | b)
		case OP_BXOR: VM_BINARY(a ^ b)
		case OP_LSH: VM_BINARY((b & 63) >= 32 ? 0 : int32_t(uint32_t(a) << (b & 31)))
		case OP_RSHI: VM_BINARY((b & 63) >= 32 ? (a < 0 ? -1 : 0) : a >> (b & 31))
		case OP_RSHU: VM_BINARY((b & 63) >= 32 ? 0 : int32_t(uint32_t(a) >> (b & 31)))
		case OP_ADDF: VM_BINARY(AsWord(AsFloat(a) + AsFloat(b)))
		case OP_SUBF: VM_BINARY(AsWord(AsFloat(a) - AsFloat(b)))
		case OP_DIVF: VM_BINARY(AsWord(AsFloat(a) / AsFloat(b)))
		case OP_MULF: VM_BINARY(AsWord(AsFloat(a) * AsFloat(b)))
#undef VM_BINARY

		case OP_BCOM:
			top = ~top;
			break;
		case OP_NEGF:
			top = AsWord(-AsFloat(top));
			break;
		case OP_CVIF:
			top = AsWord(float(top));
			break;
		case OP_CVFI:
			top = FloatToInt(AsFloat(top));
			break;
		case OP_OUT_OF_CODE:
			VM_Error(ErrorDrop, "VM program counter out of range");
		default:
			// Opcodes 60 to 255 do nothing.
			break;
		}
	}

done:
	vm->executing = 0;
	if (sp != 1)
		VM_Error(ErrorDrop, "Interpreter error: opStack = %ld", long(sp));
	vm->stackPointer = savedStackPointer;
	return opStack[1];
}
