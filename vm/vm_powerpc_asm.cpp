// PowerPC instruction encoder: one routine turns a row of a fixed instruction
// table and its operand values into a 32-bit instruction word for the
// compiler. Field positions are those of the 32-bit PowerPC architecture.
//
// Unlike a plain assembler, nothing here is forgiving: a value that does not
// fit its field, a misaligned displacement, a refused register or a wrong
// argument count makes asm_instruction fail with a reason, so a caller can
// never emit an instruction whose fields were silently truncated.
#include "vm/vm_local.h"

#include <cstdarg>
#include <cstdio>

namespace {

// [SECTION] operand indexes ---------------------------------------------------

enum : uint8_t {
	OPND_NONE,  // ends an operand list
	OPND_BI,    // condition register bit of a conditional branch
	OPND_BD,    // 14-bit word displacement
	OPND_BDM,   // BD with the "predict not taken" hint set for backward targets
	OPND_CRFD,  // condition field of fcmpu
	OPND_OBF,   // condition field of the integer compares
	OPND_BO,    // branch options
	OPND_CR,    // condition field inside BI
	OPND_D,     // 16-bit signed displacement
	OPND_DS,    // displacement, multiple of 4
	OPND_FRA,
	OPND_FRB,
	OPND_FRC,
	OPND_FRT,   // FRT / FRS
	OPND_LI,    // 24-bit word displacement
	OPND_ME,
	OPND_MB,
	OPND_RA,
	OPND_RA0,   // RA where 0 means the value 0
	OPND_RAS,   // RA of an update form: must not be 0
	OPND_RB,
	OPND_RBS,   // RB copied from RS
	OPND_RT,    // RT / RS
	OPND_SH,
	OPND_SI,
	OPND_UI,
};

constexpr uint32_t PPC_ROW_32 = PPC_OPCODE_PPC | PPC_OPCODE_COMMON;
constexpr uint32_t PPC_ROW_64 = PPC_OPCODE_PPC | PPC_OPCODE_64;

} // namespace

// [SECTION] tables ------------------------------------------------------------

const powerpc_operand powerpc_operands[PPC_NUM_OPERANDS] = {
	{ 0, 0, nullptr, 0 },                 // OPND_NONE
	{ 0x1F, 16, nullptr, 16 },            // OPND_BI
	{ 0xFFFC, 0, nullptr, 257 },          // OPND_BD
	{ 0xFFFC, 0, insert_bdm, 257 },       // OPND_BDM
	{ 0x7, 23, nullptr, 16 },             // OPND_CRFD
	{ 0x7, 23, nullptr, 1040 },           // OPND_OBF
	{ 0x1F, 21, insert_bo, 0 },           // OPND_BO
	{ 0x7, 18, nullptr, 1040 },           // OPND_CR
	{ 0xFFFF, 0, nullptr, 9 },            // OPND_D
	{ 0xFFFC, 0, nullptr, 16393 },        // OPND_DS
	{ 0x1F, 16, nullptr, 128 },           // OPND_FRA
	{ 0x1F, 11, nullptr, 128 },           // OPND_FRB
	{ 0x1F, 6, nullptr, 128 },            // OPND_FRC
	{ 0x1F, 21, nullptr, 128 },           // OPND_FRT
	{ 0x3FFFFFC, 0, nullptr, 257 },       // OPND_LI
	{ 0x1F, 1, nullptr, 0 },              // OPND_ME
	{ 0x1F, 6, nullptr, 3072 },           // OPND_MB
	{ 0x1F, 16, nullptr, 32 },            // OPND_RA
	{ 0x1F, 16, nullptr, 64 },            // OPND_RA0
	{ 0x1F, 16, insert_ras, 64 },         // OPND_RAS
	{ 0x1F, 11, nullptr, 32 },            // OPND_RB
	{ 0x1F, 11, insert_rbs, PPC_OPERAND_FAKE }, // OPND_RBS
	{ 0x1F, 21, nullptr, 32 },            // OPND_RT
	{ 0x1F, 11, nullptr, 0 },             // OPND_SH
	{ 0xFFFF, 0, nullptr, PPC_OPERAND_SIGNED }, // OPND_SI
	{ 0xFFFF, 0, nullptr, 0 },            // OPND_UI
};

// X-form and XO-form words: primary opcode 31 or 63 with the extended
// opcode in bits 1-10.
#define PPC_X(primary, xo) ((uint32_t(primary) << 26) | (uint32_t(xo) << 1))
#define PPC_XMASK 0xFC0007FFu
#define PPC_D(primary) (uint32_t(primary) << 26)
#define PPC_DMASK 0xFC000000u

const powerpc_opcode powerpc_opcodes[PPC_NUM_OPCODES] = {
	{ "cmplwi", PPC_D(10), 0xFC200000u, PPC_ROW_32, { OPND_OBF, OPND_RA, OPND_UI } },
	{ "cmpwi", PPC_D(11), 0xFC200000u, PPC_ROW_32, { OPND_OBF, OPND_RA, OPND_SI } },
	{ "cmpw", PPC_X(31, 0), 0xFC2007FFu, PPC_ROW_32, { OPND_OBF, OPND_RA, OPND_RB } },
	{ "cmplw", PPC_X(31, 32), 0xFC2007FFu, PPC_ROW_32, { OPND_OBF, OPND_RA, OPND_RB } },
	{ "fcmpu", PPC_X(63, 0), 0xFC6007FFu, PPC_ROW_32, { OPND_CRFD, OPND_FRA, OPND_FRB } },
	{ "li", PPC_D(14), 0xFC1F0000u, PPC_ROW_32, { OPND_RT, OPND_SI } },
	{ "lis", PPC_D(15), 0xFC1F0000u, PPC_ROW_32, { OPND_RT, OPND_SI } },
	{ "addi", PPC_D(14), PPC_DMASK, PPC_ROW_32, { OPND_RT, OPND_RA0, OPND_SI } },
	{ "addis", PPC_D(15), PPC_DMASK, PPC_ROW_32, { OPND_RT, OPND_RA0, OPND_SI } },
	{ "blt-", 0x41800000u, 0xFF830003u, PPC_ROW_32, { OPND_CR, OPND_BDM } },
	{ "bc", PPC_D(16), 0xFC000003u, PPC_ROW_32, { OPND_BO, OPND_BI, OPND_BD } },
	{ "bcl", PPC_D(16) | 1, 0xFC000003u, PPC_ROW_32, { OPND_BO, OPND_BI, OPND_BD } },
	{ "b", PPC_D(18), 0xFC000003u, PPC_ROW_32, { OPND_LI } },
	{ "bl", PPC_D(18) | 1, 0xFC000003u, PPC_ROW_32, { OPND_LI } },
	{ "blr", 0x4E800020u, 0xFFFFFFFFu, PPC_ROW_32, { OPND_NONE } },
	{ "bctr", 0x4E800420u, 0xFFFFFFFFu, PPC_ROW_32, { OPND_NONE } },
	{ "bctrl", 0x4E800421u, 0xFFFFFFFFu, PPC_ROW_32, { OPND_NONE } },
	{ "rlwinm", PPC_D(21), 0xFC000001u, PPC_ROW_32, { OPND_RA, OPND_RT, OPND_SH, OPND_MB, OPND_ME } },
	{ "nop", PPC_NOP_WORD, 0xFFFFFFFFu, PPC_ROW_32, { OPND_NONE } },
	{ "ori", PPC_D(24), PPC_DMASK, PPC_ROW_32, { OPND_RA, OPND_RT, OPND_UI } },
	{ "xoris", PPC_D(27), PPC_DMASK, PPC_ROW_32, { OPND_RA, OPND_RT, OPND_UI } },
	{ "ldx", PPC_X(31, 21), PPC_XMASK, PPC_ROW_64, { OPND_RT, OPND_RA0, OPND_RB } },
	{ "lwzx", PPC_X(31, 23), PPC_XMASK, PPC_ROW_32, { OPND_RT, OPND_RA0, OPND_RB } },
	{ "slw", PPC_X(31, 24), PPC_XMASK, PPC_ROW_32, { OPND_RA, OPND_RT, OPND_RB } },
	{ "and", PPC_X(31, 28), PPC_XMASK, PPC_ROW_32, { OPND_RA, OPND_RT, OPND_RB } },
	// subf with the operands turned round: sub d, x, y computes d = x - y.
	{ "sub", PPC_X(31, 40), PPC_XMASK, PPC_ROW_32, { OPND_RT, OPND_RB, OPND_RA } },
	{ "lbzx", PPC_X(31, 87), PPC_XMASK, PPC_ROW_32, { OPND_RT, OPND_RA0, OPND_RB } },
	{ "neg", PPC_X(31, 104), 0xFC00FFFFu, PPC_ROW_32, { OPND_RT, OPND_RA } },
	{ "not", PPC_X(31, 124), PPC_XMASK, PPC_ROW_32, { OPND_RA, OPND_RT, OPND_RBS } },
	{ "stwx", PPC_X(31, 151), PPC_XMASK, PPC_ROW_32, { OPND_RT, OPND_RA0, OPND_RB } },
	{ "stbx", PPC_X(31, 215), PPC_XMASK, PPC_ROW_32, { OPND_RT, OPND_RA0, OPND_RB } },
	{ "mullw", PPC_X(31, 235), PPC_XMASK, PPC_ROW_32, { OPND_RT, OPND_RA, OPND_RB } },
	{ "add", PPC_X(31, 266), PPC_XMASK, PPC_ROW_32, { OPND_RT, OPND_RA, OPND_RB } },
	{ "lhzx", PPC_X(31, 279), PPC_XMASK, PPC_ROW_32, { OPND_RT, OPND_RA0, OPND_RB } },
	{ "xor", PPC_X(31, 316), PPC_XMASK, PPC_ROW_32, { OPND_RA, OPND_RT, OPND_RB } },
	{ "mflr", 0x7C0802A6u, 0xFC1FFFFFu, PPC_ROW_32, { OPND_RT } },
	{ "sthx", PPC_X(31, 407), PPC_XMASK, PPC_ROW_32, { OPND_RT, OPND_RA0, OPND_RB } },
	{ "mr", PPC_X(31, 444), PPC_XMASK, PPC_ROW_32, { OPND_RA, OPND_RT, OPND_RBS } },
	{ "or", PPC_X(31, 444), PPC_XMASK, PPC_ROW_32, { OPND_RA, OPND_RT, OPND_RB } },
	{ "divwu", PPC_X(31, 459), PPC_XMASK, PPC_ROW_32, { OPND_RT, OPND_RA, OPND_RB } },
	{ "mtlr", 0x7C0803A6u, 0xFC1FFFFFu, PPC_ROW_32, { OPND_RT } },
	{ "mtctr", 0x7C0903A6u, 0xFC1FFFFFu, PPC_ROW_32, { OPND_RT } },
	{ "divw", PPC_X(31, 491), PPC_XMASK, PPC_ROW_32, { OPND_RT, OPND_RA, OPND_RB } },
	{ "lfsx", PPC_X(31, 535), PPC_XMASK, PPC_ROW_32, { OPND_FRT, OPND_RA0, OPND_RB } },
	{ "srw", PPC_X(31, 536), PPC_XMASK, PPC_ROW_32, { OPND_RA, OPND_RT, OPND_RB } },
	{ "stfsx", PPC_X(31, 663), PPC_XMASK, PPC_ROW_32, { OPND_FRT, OPND_RA0, OPND_RB } },
	{ "sraw", PPC_X(31, 792), PPC_XMASK, PPC_ROW_32, { OPND_RA, OPND_RT, OPND_RB } },
	{ "extsh", PPC_X(31, 922), 0xFC00FFFFu, PPC_ROW_32, { OPND_RA, OPND_RT } },
	{ "extsb", PPC_X(31, 954), 0xFC00FFFFu, PPC_ROW_32, { OPND_RA, OPND_RT } },
	{ "lwz", PPC_D(32), PPC_DMASK, PPC_ROW_32, { OPND_RT, OPND_D, OPND_RA0 } },
	{ "lbz", PPC_D(34), PPC_DMASK, PPC_ROW_32, { OPND_RT, OPND_D, OPND_RA0 } },
	{ "stw", PPC_D(36), PPC_DMASK, PPC_ROW_32, { OPND_RT, OPND_D, OPND_RA0 } },
	{ "stwu", PPC_D(37), PPC_DMASK, PPC_ROW_32, { OPND_RT, OPND_D, OPND_RAS } },
	{ "stb", PPC_D(38), PPC_DMASK, PPC_ROW_32, { OPND_RT, OPND_D, OPND_RA0 } },
	{ "lhz", PPC_D(40), PPC_DMASK, PPC_ROW_32, { OPND_RT, OPND_D, OPND_RA0 } },
	{ "sth", PPC_D(44), PPC_DMASK, PPC_ROW_32, { OPND_RT, OPND_D, OPND_RA0 } },
	{ "lfs", PPC_D(48), PPC_DMASK, PPC_ROW_32, { OPND_FRT, OPND_D, OPND_RA0 } },
	{ "lfd", PPC_D(50), PPC_DMASK, PPC_ROW_32, { OPND_FRT, OPND_D, OPND_RA0 } },
	{ "stfs", PPC_D(52), PPC_DMASK, PPC_ROW_32, { OPND_FRT, OPND_D, OPND_RA0 } },
	{ "stfd", PPC_D(54), PPC_DMASK, PPC_ROW_32, { OPND_FRT, OPND_D, OPND_RA0 } },
	{ "ld", PPC_D(58), 0xFC000003u, PPC_ROW_64, { OPND_RT, OPND_DS, OPND_RA0 } },
	{ "fdivs", PPC_X(59, 18), PPC_XMASK, PPC_ROW_32, { OPND_FRT, OPND_FRA, OPND_FRB } },
	{ "fsubs", PPC_X(59, 20), PPC_XMASK, PPC_ROW_32, { OPND_FRT, OPND_FRA, OPND_FRB } },
	{ "fadds", PPC_X(59, 21), PPC_XMASK, PPC_ROW_32, { OPND_FRT, OPND_FRA, OPND_FRB } },
	// A-form multiply: the second factor sits in FRC, FRB is zero.
	{ "fmuls", PPC_X(59, 25), 0xFC00F83Fu, PPC_ROW_32, { OPND_FRT, OPND_FRA, OPND_FRC } },
	{ "std", PPC_D(62), 0xFC000003u, PPC_ROW_64, { OPND_RT, OPND_DS, OPND_RA0 } },
	{ "stdu", PPC_D(62) | 1, 0xFC000003u, PPC_ROW_64, { OPND_RT, OPND_DS, OPND_RAS } },
	{ "frsp", PPC_X(63, 12), 0xFC1F07FFu, PPC_ROW_32, { OPND_FRT, OPND_FRB } },
	{ "fctiwz", PPC_X(63, 15), 0xFC1F07FFu, PPC_ROW_32, { OPND_FRT, OPND_FRB } },
	{ "fsub", PPC_X(63, 20), PPC_XMASK, PPC_ROW_32, { OPND_FRT, OPND_FRA, OPND_FRB } },
	{ "fneg", PPC_X(63, 40), 0xFC1F07FFu, PPC_ROW_32, { OPND_FRT, OPND_FRB } },
};

#undef PPC_X
#undef PPC_XMASK
#undef PPC_D
#undef PPC_DMASK

// [SECTION] inserters ---------------------------------------------------------

// The "-" hint: a backward branch gets the y bit of BO, which reverses the
// architecture's default of predicting backward branches taken.
uint32_t insert_bdm(uint32_t insn, int32_t value, int, const char **)
{
	uint32_t v = uint32_t(value);
	insn |= v & 0xFFFC;
	if (v & 0x8000)
		insn |= 0x00200000u;
	return insn;
}

// BO values whose must-be-zero bits are set are undefined on 32-bit
// PowerPC processors.
uint32_t insert_bo(uint32_t insn, int32_t value, int, const char **errmsg)
{
	uint32_t v = uint32_t(value);
	bool valid;
	switch (v & 0x14) {
	case 0x04:
		valid = (v & 0x2) == 0;
		break;
	case 0x10:
		valid = (v & 0x8) == 0;
		break;
	case 0x14:
		valid = v == 0x14;
		break;
	default:
		valid = true;
		break;
	}
	if (!valid && errmsg)
		*errmsg = "invalid conditional option";
	return insn | ((v & 0x1F) << 21);
}

uint32_t insert_ras(uint32_t insn, int32_t value, int, const char **errmsg)
{
	if (value == 0 && errmsg)
		*errmsg = "invalid register operand when updating";
	return insn | ((uint32_t(value) & 0x1F) << 16);
}

uint32_t insert_rbs(uint32_t insn, int32_t, int, const char **)
{
	return insn | (((insn >> 21) & 0x1F) << 11);
}

// [SECTION] encoder -----------------------------------------------------------

namespace {

bool PPC_Fail(uint32_t *word, char *error, int errorSize, const char *fmt, ...)
	__attribute__((format(printf, 4, 5)));

bool PPC_Fail(uint32_t *word, char *error, int errorSize, const char *fmt, ...)
{
	if (word)
		*word = PPC_NOP_WORD;
	if (error && errorSize > 0) {
		va_list ap;
		va_start(ap, fmt);
		vsnprintf(error, size_t(errorSize), fmt, ap);
		va_end(ap);
	}
	return false;
}

// Messages print values as 32-bit patterns on every host.
unsigned long PPC_Hex(uint32_t v)
{
	return static_cast<unsigned long>(v);
}

} // namespace

bool asm_instruction(int32_t row, int32_t count, const int32_t *arguments, uint32_t *word, char *error,
                     int errorSize)
{
	if (error && errorSize > 0)
		error[0] = '\0';
	if (row < 0 || row >= PPC_NUM_OPCODES)
		return PPC_Fail(word, error, errorSize, "asm_instruction: bad opcode row %d", int(row));

	const powerpc_opcode *op = &powerpc_opcodes[row];
	if (count < 0 || (count > 0 && !arguments))
		return PPC_Fail(word, error, errorSize, "asm_instruction: bad argument list for %s", op->name);
	// 64-bit rows would be illegal instructions on the 32-bit target.
	if (!(op->flags & PPC_OPCODE_PPC) || (op->flags & PPC_OPCODE_64))
		return PPC_Fail(word, error, errorSize, "opcode %s not defined for this arch", op->name);

	uint32_t insn = op->opcode;
	int32_t used = 0;
	for (int j = 0; j < PPC_MAX_OPERANDS && op->operands[j] != OPND_NONE; j++) {
		const powerpc_operand *o = &powerpc_operands[op->operands[j]];
		uint32_t value = 0;
		if (!(o->flags & PPC_OPERAND_FAKE)) {
			if (used >= count)
				return PPC_Fail(word, error, errorSize, "Not enough arguments for %s, got %d", op->name,
				                int(count));
			value = uint32_t(arguments[used++]);

			// Word-aligned fields accept the low bits for the range test, which
			// the alignment test then looks at.
			uint32_t m = o->mask;
			if (!(m & 1))
				m |= 0xF;
			if (o->flags & PPC_OPERAND_SIGNED) {
				uint32_t outside = ~(m >> 1);
				if ((value & outside) != 0 && (value & outside) != outside)
					return PPC_Fail(word, error, errorSize,
					                "%s: signed operand nr.%d to wide. op: %.8lx, mask: %.8lx", op->name, j,
					                PPC_Hex(value), PPC_Hex(o->mask));
			} else if (value & ~m) {
				return PPC_Fail(word, error, errorSize,
				                "%s: unsigned operand nr.%d to wide. op: %.8lx, mask: %.8lx", op->name, j,
				                PPC_Hex(value), PPC_Hex(o->mask));
			}
			if (!(o->mask & 1) && (value & 0xF & ~o->mask))
				return PPC_Fail(word, error, errorSize,
				                "%s: operand nr.%d not aligned correctly. op: %.8lx, mask: %.8lx", op->name, j,
				                PPC_Hex(value), PPC_Hex(o->mask));
		}

		if (o->insert) {
			const char *why = nullptr;
			insn = o->insert(insn, int32_t(value), PPC_DIALECT_32, &why);
			if (why)
				return PPC_Fail(word, error, errorSize, "%s: error while inserting operand %d (0x%.2lx): %s",
				                op->name, j, PPC_Hex(value), why);
		} else if (o->shift < 32) {
			insn |= (value & o->mask) << o->shift;
		}
	}

	if (used < count)
		return PPC_Fail(word, error, errorSize, "Too many arguments for %s, got %d", op->name, int(count));
	if (word)
		*word = insn;
	return true;
}
