// PowerPC instruction encoder: golden instruction words, refused operands,
// and, on a 32-bit PowerPC host, short encoded sequences executed for real
// from executable memory.
//
// The golden words were assembled from the same assembler text by an
// independent PowerPC assembler; the text stands next to each word.
#include "amiga/amiga.h"
#include "vm/vm_local.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

// [SECTION] helpers -----------------------------------------------------------

struct EncodeResult {
	// The encoder's own verdict, kept apart from the word because a refusal also writes a word.
	bool ok;
	uint32_t word;
	std::string error;
};

// Runs one instruction through asm_instruction and gathers the three things it reports. An empty
// args vector passes a count of 0, and its data() may be null, so rows without operands such as
// blr must encode without an argument array.
EncodeResult Encode(int32_t row, const std::vector<int32_t> &args)
{
	EncodeResult r;
	char error[PPC_ASM_ERROR_SIZE];
	// A filler that is neither a golden word nor the nop word. If the encoder returned without
	// writing its output, the comparisons in the golden and refusal tests would show it.
	r.word = 0xDEADBEEFu;
	r.ok = asm_instruction(row, int32_t(args.size()), args.data(), &r.word, error, sizeof(error));
	// Copied on success too, so the encoder has to leave a terminated string in the buffer in both
	// outcomes. The golden test relies on that string being empty.
	r.error = error;
	return r;
}

// Turns assembler text into a name GoogleTest accepts, which means letters, digits and
// underscores. Signs become letters instead of underscores so that direction stays readable: "blt-
// 7,.-8" becomes "bltm_7__m8" and "blt- 7,.+20" becomes "bltm_7__p20".
std::string CaseName(const char *text)
{
	std::string name;
	for (const char *p = text; *p; p++) {
		char c = *p;
		if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
			name += c;
		else if (c == '-')
			name += "m";
		else if (c == '+')
			name += "p";
		else
			name += '_';
	}
	return name;
}

// [SECTION] golden words ------------------------------------------------------

struct GoldenCase {
	const char *text; // assembler text the word was made from
	int32_t row;
	// Operands in assembler order, not field order. A load or store therefore lists the
	// displacement before the base, as in "lwz 14,16(1)" with { 14, 16, 1 }, and a branch lists
	// its byte distance from the branch itself.
	std::vector<int32_t> args;
	uint32_t word;
};

// Some rows need more than placing operands from left to right. "sub 5,5,6" swaps its sources,
// giving 0x7CA62850 with 6 in the first source field and 5 in the second. "mr 14,3" writes
// register 3 into two fields. "blt- 7,.+20" makes condition bit 7*4 = 28 and gives 0x419C0014,
// while the backward "blt- 7,.-8" also sets bit 0x00200000, so that the branch is still predicted
// as not taken.
const GoldenCase goldenCases[] = {
	{ "cmplwi 7,3,40000", PPC_CMPLWI, { 7, 3, 40000 }, 0x2B839C40U },
	{ "cmplwi 0,31,0", PPC_CMPLWI, { 0, 31, 0 }, 0x281F0000U },
	{ "cmpwi 7,3,-1", PPC_CMPWI, { 7, 3, -1 }, 0x2F83FFFFU },
	{ "cmpwi 7,24,32767", PPC_CMPWI, { 7, 24, 32767 }, 0x2F987FFFU },
	{ "cmpw 7,23,24", PPC_CMPW, { 7, 23, 24 }, 0x7F97C000U },
	{ "cmplw 7,3,4", PPC_CMPLW, { 7, 3, 4 }, 0x7F832040U },
	{ "fcmpu 7,20,21", PPC_FCMPU, { 7, 20, 21 }, 0xFF94A800U },
	{ "fcmpu 0,0,13", PPC_FCMPU, { 0, 0, 13 }, 0xFC006800U },
	{ "li 3,-1", PPC_LI, { 3, -1 }, 0x3860FFFFU },
	{ "li 3,-32768", PPC_LI, { 3, -32768 }, 0x38608000U },
	{ "li 31,32767", PPC_LI, { 31, 32767 }, 0x3BE07FFFU },
	{ "lis 0,0x4330", PPC_LIS, { 0, 0x4330 }, 0x3C004330U },
	{ "lis 3,-1", PPC_LIS, { 3, -1 }, 0x3C60FFFFU },
	{ "addi 1,1,32", PPC_ADDI, { 1, 1, 32 }, 0x38210020U },
	{ "addi 16,16,-48", PPC_ADDI, { 16, 16, -48 }, 0x3A10FFD0U },
	{ "addi 0,16,255", PPC_ADDI, { 0, 16, 255 }, 0x381000FFU },
	{ "addis 3,16,1", PPC_ADDIS, { 3, 16, 1 }, 0x3C700001U },
	{ "addis 3,16,-32768", PPC_ADDIS, { 3, 16, -32768 }, 0x3C708000U },
	{ "blt- 7,.+20", PPC_BLTM, { 7, 20 }, 0x419C0014U },
	{ "blt- 7,.-8", PPC_BLTM, { 7, -8 }, 0x41BCFFF8U },
	{ "blt- 0,.+0x7ffc", PPC_BLTM, { 0, 0x7ffc }, 0x41807FFCU },
	{ "bc 12,30,.+8", PPC_BC, { 12, 30, 8 }, 0x419E0008U },
	{ "bc 4,28,.-32768", PPC_BC, { 4, 28, -32768 }, 0x409C8000U },
	{ "bc 20,0,.+32764", PPC_BC, { 20, 0, 32764 }, 0x42807FFCU },
	{ "bc 16,0,.-4", PPC_BC, { 16, 0, -4 }, 0x4200FFFCU },
	{ "bcl 20,31,.+4", PPC_BCL, { 20, 31, 4 }, 0x429F0005U },
	{ "bcl 12,29,.-4", PPC_BCL, { 12, 29, -4 }, 0x419DFFFDU },
	{ "b .-4", PPC_B, { -4 }, 0x4BFFFFFCU },
	{ "b .+0x1fffffc", PPC_B, { 0x1fffffc }, 0x49FFFFFCU },
	{ "b .-0x2000000", PPC_B, { -0x2000000 }, 0x4A000000U },
	{ "bl .+8", PPC_BL, { 8 }, 0x48000009U },
	{ "bl .-1024", PPC_BL, { -1024 }, 0x4BFFFC01U },
	{ "blr", PPC_BLR, {  }, 0x4E800020U },
	{ "bctr", PPC_BCTR, {  }, 0x4E800420U },
	{ "bctrl", PPC_BCTRL, {  }, 0x4E800421U },
	{ "rlwinm 3,3,2,0,29", PPC_RLWINM, { 3, 3, 2, 0, 29 }, 0x5463103AU },
	{ "rlwinm 24,24,0,16,31", PPC_RLWINM, { 24, 24, 0, 16, 31 }, 0x5718043EU },
	{ "rlwinm 17,17,0,0,31", PPC_RLWINM, { 17, 17, 0, 0, 31 }, 0x5631003EU },
	{ "nop", PPC_NOP, {  }, 0x60000000U },
	{ "ori 3,3,0xffff", PPC_ORI, { 3, 3, 0xffff }, 0x6063FFFFU },
	{ "ori 0,0,0", PPC_ORI, { 0, 0, 0 }, 0x60000000U },
	{ "xoris 3,3,0x8000", PPC_XORIS, { 3, 3, 0x8000 }, 0x6C638000U },
	{ "lwzx 0,3,0", PPC_LWZX, { 0, 3, 0 }, 0x7C03002EU },
	{ "lwzx 24,24,15", PPC_LWZX, { 24, 24, 15 }, 0x7F18782EU },
	{ "slw 3,3,4", PPC_SLW, { 3, 3, 4 }, 0x7C632030U },
	{ "and 17,18,19", PPC_AND, { 17, 18, 19 }, 0x7E519838U },
	{ "sub 5,5,6", PPC_SUB, { 5, 5, 6 }, 0x7CA62850U },
	{ "sub 24,23,24", PPC_SUB, { 24, 23, 24 }, 0x7F18B850U },
	{ "lbzx 3,3,15", PPC_LBZX, { 3, 3, 15 }, 0x7C6378AEU },
	{ "neg 3,4", PPC_NEG, { 3, 4 }, 0x7C6400D0U },
	{ "not 3,3", PPC_NOT, { 3, 3 }, 0x7C6318F8U },
	{ "not 20,21", PPC_NOT, { 20, 21 }, 0x7EB4A8F8U },
	{ "stwx 3,15,0", PPC_STWX, { 3, 15, 0 }, 0x7C6F012EU },
	{ "stbx 24,23,15", PPC_STBX, { 24, 23, 15 }, 0x7F1779AEU },
	{ "mullw 0,0,24", PPC_MULLW, { 0, 0, 24 }, 0x7C00C1D6U },
	{ "add 3,4,5", PPC_ADD, { 3, 4, 5 }, 0x7C642A14U },
	{ "lhzx 3,3,15", PPC_LHZX, { 3, 3, 15 }, 0x7C637A2EU },
	{ "xor 9,10,11", PPC_XOR, { 9, 10, 11 }, 0x7D495A78U },
	{ "mflr 0", PPC_MFLR, { 0 }, 0x7C0802A6U },
	{ "sthx 3,4,15", PPC_STHX, { 3, 4, 15 }, 0x7C647B2EU },
	{ "mr 14,3", PPC_MR, { 14, 3 }, 0x7C6E1B78U },
	{ "mr 3,24", PPC_MR, { 3, 24 }, 0x7F03C378U },
	{ "or 3,4,5", PPC_OR, { 3, 4, 5 }, 0x7C832B78U },
	{ "divwu 0,23,24", PPC_DIVWU, { 0, 23, 24 }, 0x7C17C396U },
	{ "mtlr 0", PPC_MTLR, { 0 }, 0x7C0803A6U },
	{ "mtctr 0", PPC_MTCTR, { 0 }, 0x7C0903A6U },
	{ "mtctr 31", PPC_MTCTR, { 31 }, 0x7FE903A6U },
	{ "divw 3,4,5", PPC_DIVW, { 3, 4, 5 }, 0x7C642BD6U },
	{ "lfsx 0,3,15", PPC_LFSX, { 0, 3, 15 }, 0x7C037C2EU },
	{ "srw 3,4,5", PPC_SRW, { 3, 4, 5 }, 0x7C832C30U },
	{ "stfsx 20,15,0", PPC_STFSX, { 20, 15, 0 }, 0x7E8F052EU },
	{ "sraw 3,4,5", PPC_SRAW, { 3, 4, 5 }, 0x7C832E30U },
	{ "extsh 3,4", PPC_EXTSH, { 3, 4 }, 0x7C830734U },
	{ "extsb 24,24", PPC_EXTSB, { 24, 24 }, 0x7F180774U },
	{ "lwz 14,16(1)", PPC_LWZ, { 14, 16, 1 }, 0x81C10010U },
	{ "lwz 3,-4(1)", PPC_LWZ, { 3, -4, 1 }, 0x8061FFFCU },
	{ "lwz 0,8(14)", PPC_LWZ, { 0, 8, 14 }, 0x800E0008U },
	{ "lbz 3,32767(4)", PPC_LBZ, { 3, 32767, 4 }, 0x88647FFFU },
	{ "stw 0,36(1)", PPC_STW, { 0, 36, 1 }, 0x90010024U },
	{ "stw 3,-32768(4)", PPC_STW, { 3, -32768, 4 }, 0x90648000U },
	{ "stwu 1,-32(1)", PPC_STWU, { 1, -32, 1 }, 0x9421FFE0U },
	{ "stwu 1,-32768(1)", PPC_STWU, { 1, -32768, 1 }, 0x94218000U },
	{ "stb 3,1(4)", PPC_STB, { 3, 1, 4 }, 0x98640001U },
	{ "lhz 3,2(4)", PPC_LHZ, { 3, 2, 4 }, 0xA0640002U },
	{ "sth 3,-2(4)", PPC_STH, { 3, -2, 4 }, 0xB064FFFEU },
	{ "lfs 1,28(14)", PPC_LFS, { 1, 28, 14 }, 0xC02E001CU },
	{ "lfs 31,-4(31)", PPC_LFS, { 31, -4, 31 }, 0xC3FFFFFCU },
	{ "lfd 1,8(1)", PPC_LFD, { 1, 8, 1 }, 0xC8210008U },
	{ "stfs 20,8(1)", PPC_STFS, { 20, 8, 1 }, 0xD2810008U },
	{ "stfd 14,-16(1)", PPC_STFD, { 14, -16, 1 }, 0xD9C1FFF0U },
	{ "fdivs 1,2,3", PPC_FDIVS, { 1, 2, 3 }, 0xEC221824U },
	{ "fsubs 20,21,19", PPC_FSUBS, { 20, 21, 19 }, 0xEE959828U },
	{ "fadds 0,1,2", PPC_FADDS, { 0, 1, 2 }, 0xEC01102AU },
	{ "fmuls 1,2,3", PPC_FMULS, { 1, 2, 3 }, 0xEC2200F2U },
	{ "fmuls 20,20,21", PPC_FMULS, { 20, 20, 21 }, 0xEE940572U },
	{ "frsp 1,1", PPC_FRSP, { 1, 1 }, 0xFC200818U },
	{ "fctiwz 2,3", PPC_FCTIWZ, { 2, 3 }, 0xFC40181EU },
	{ "fsub 1,2,3", PPC_FSUB, { 1, 2, 3 }, 0xFC221828U },
	{ "fneg 20,20", PPC_FNEG, { 20, 20 }, 0xFE80A050U },
};

// Test names in listings show the assembler text, not the bytes.
void PrintTo(const GoldenCase &c, std::ostream *os)
{
	*os << c.text;
}

// Carries no state. Making each table entry a test of its own means a wrong word is reported by
// name and does not stop the remaining entries.
class GoldenWord : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenWord, EncodesAsTheArchitectureDefines)
{
	const GoldenCase &c = GetParam();
	EncodeResult r = Encode(c.row, c.args);
	// Stops here on a refusal, because the word would then be the nop word and comparing it would
	// add a misleading second failure.
	ASSERT_TRUE(r.ok) << c.text << ": " << r.error;
	// std::hex stays in effect for the rest of the message, so both numbers after it print in
	// hexadecimal.
	EXPECT_EQ(r.word, c.word) << c.text << std::hex << " got 0x" << r.word << " want 0x" << c.word;
	EXPECT_EQ(r.error, "");
}

INSTANTIATE_TEST_SUITE_P(Rows, GoldenWord, ::testing::ValuesIn(goldenCases),
                         [](const ::testing::TestParamInfo<GoldenCase> &info) {
	                         // Test names must be unique within a suite. The index guarantees that
	                         // even if two texts reduce to the same name; the first entry becomes
	                         // "0_cmplwi_7_3_40000".
	                         return std::to_string(info.index) + "_" + CaseName(info.param.text);
                         });

// Every row the compiler may use appears in the golden table at least once.
TEST(PowerPCTable, EveryThirtyTwoBitRowHasAGoldenWord)
{
	for (int32_t row = 0; row < PPC_NUM_OPCODES; row++) {
		// A row marked 64-bit cannot encode here, so it has no golden word to look for. The
		// refusal table covers ldx, ld, std and stdu instead.
		if (powerpc_opcodes[row].flags & PPC_OPCODE_64)
			continue;
		bool found = false;
		for (const GoldenCase &c : goldenCases)
			found = found || c.row == row;
		// A non-fatal check, so one run lists all the rows that still lack a golden word.
		EXPECT_TRUE(found) << powerpc_opcodes[row].name;
	}
}

// The compiler addresses rows by number.
TEST(PowerPCTable, RowsStandInTheOrderTheCompilerUses)
{
	// The fixed size guards the list in both directions. Too many names fail to compile, and a
	// missing name leaves a null pointer at the end, which EXPECT_STREQ reports as different from
	// the row's name.
	static const char *const names[PPC_NUM_OPCODES] = {
		"cmplwi", "cmpwi", "cmpw", "cmplw", "fcmpu", "li", "lis", "addi", "addis", "blt-", "bc", "bcl",
		"b", "bl", "blr", "bctr", "bctrl", "rlwinm", "nop", "ori", "xoris", "ldx", "lwzx", "slw", "and",
		"sub", "lbzx", "neg", "not", "stwx", "stbx", "mullw", "add", "lhzx", "xor", "mflr", "sthx", "mr",
		"or", "divwu", "mtlr", "mtctr", "divw", "lfsx", "srw", "stfsx", "sraw", "extsh", "extsb", "lwz",
		"lbz", "stw", "stwu", "stb", "lhz", "sth", "lfs", "lfd", "stfs", "stfd", "ld", "fdivs", "fsubs",
		"fadds", "fmuls", "std", "stdu", "frsp", "fctiwz", "fsub", "fneg",
	};
	for (int32_t row = 0; row < PPC_NUM_OPCODES; row++)
		EXPECT_STREQ(powerpc_opcodes[row].name, names[row]) << "row " << row;
	// The loop compares names by position and never uses the row constants. These two checks tie
	// the constants to the same numbering, one near the start and one on the last row, so
	// inserting a row in just one of the two places is noticed.
	EXPECT_EQ(PPC_BLTM, 9);
	EXPECT_EQ(PPC_FNEG, 70);
}

// A table typo that puts a field over the fixed bits would corrupt the
// opcode of every word built from the row.
TEST(PowerPCTable, FieldsStayOutOfTheFixedBits)
{
	for (int32_t row = 0; row < PPC_NUM_OPCODES; row++) {
		const powerpc_opcode &op = powerpc_opcodes[row];
		// The fixed opcode bits must all lie under the row's mask, since the checks below treat
		// the mask as the full set of bits no operand may touch.
		EXPECT_EQ(op.opcode & ~op.mask, 0u) << op.name;
		EXPECT_TRUE(op.flags & PPC_OPCODE_PPC) << op.name;
		// An operand list ends at the first zero entry or at PPC_MAX_OPERANDS. Entry 0 of
		// powerpc_operands is therefore a terminator and cannot serve as a real operand.
		for (int j = 0; j < PPC_MAX_OPERANDS && op.operands[j]; j++) {
			// Fatal on purpose: the next line indexes the operand table with this value, and a bad
			// one would read outside it.
			ASSERT_LT(op.operands[j], PPC_NUM_OPERANDS) << op.name;
			const powerpc_operand &o = powerpc_operands[op.operands[j]];
			// An operand with an insert function has its bits placed by that function, so its mask
			// and shift alone do not say which bits it writes.
			if (o.insert)
				continue;
			// The field as it lands in the word must miss all fixed bits. For example, a 5-bit
			// register field (mask 0x1f) shifted left by 21 covers 0x03E00000, and those bits must
			// be clear in the row's mask.
			EXPECT_EQ((o.mask << o.shift) & op.mask, 0u) << op.name << " operand " << j;
		}
	}
	// The link variants differ in the link bit alone.
	for (int32_t row : { int32_t(PPC_BC), int32_t(PPC_B) }) {
		// Relies on the link form standing directly after its plain form: bcl after bc, and bl
		// after b.
		EXPECT_EQ(powerpc_opcodes[row + 1].opcode, powerpc_opcodes[row].opcode | 1u);
		// Together with the check that opcode bits lie under the mask, an equal mask means bit 0
		// is fixed in both rows: clear in the plain form and set in the link form. No operand can
		// turn one into the other.
		EXPECT_EQ(powerpc_opcodes[row + 1].mask, powerpc_opcodes[row].mask);
		EXPECT_EQ(0, std::memcmp(powerpc_opcodes[row + 1].operands, powerpc_opcodes[row].operands, PPC_MAX_OPERANDS));
	}
}

// [SECTION] refused encodings -------------------------------------------------

struct RefusedCase {
	// Used unchanged as the test name, so it must be unique and hold nothing but letters, digits
	// and underscores.
	const char *what;
	int32_t row;
	std::vector<int32_t> args;
	// Compared character for character, so a change to the encoder's wording has to be made here
	// as well.
	const char *error; // the whole reason
};

// Operands are counted from 0 and the offending value is printed as 32-bit hexadecimal: "li
// 3,40000" fails on nr.1 with 00009c40, since 40000 is above 32767. The width check comes before
// the insert functions. Branch option 32 does not fit in five bits and is reported as too wide,
// while 22 fits and is turned down by the inserter with its own reason. The last two entries step
// just outside the row table, at -1 and at PPC_NUM_OPCODES.
const RefusedCase refusedCases[] = {
	{ "li_immediate_above_range", PPC_LI, { 3, 40000 }, "li: signed operand nr.1 to wide. op: 00009c40, mask: 0000ffff" },
	{ "li_immediate_below_range", PPC_LI, { 3, -32769 }, "li: signed operand nr.1 to wide. op: ffff7fff, mask: 0000ffff" },
	{ "addi_immediate_32768", PPC_ADDI, { 1, 1, 32768 }, "addi: signed operand nr.2 to wide. op: 00008000, mask: 0000ffff" },
	{ "lis_unsigned_half", PPC_LIS, { 3, 0x8000 }, "lis: signed operand nr.1 to wide. op: 00008000, mask: 0000ffff" },
	{ "ori_above_16_bits", PPC_ORI, { 3, 3, 0x10000 }, "ori: unsigned operand nr.2 to wide. op: 00010000, mask: 0000ffff" },
	{ "ori_negative", PPC_ORI, { 3, 3, -1 }, "ori: unsigned operand nr.2 to wide. op: ffffffff, mask: 0000ffff" },
	{ "cmplwi_negative", PPC_CMPLWI, { 7, 3, -1 }, "cmplwi: unsigned operand nr.2 to wide. op: ffffffff, mask: 0000ffff" },
	{ "cmpwi_condition_field_8", PPC_CMPWI, { 8, 3, 0 }, "cmpwi: unsigned operand nr.0 to wide. op: 00000008, mask: 00000007" },
	{ "register_32", PPC_ADD, { 32, 3, 4 }, "add: unsigned operand nr.0 to wide. op: 00000020, mask: 0000001f" },
	{ "register_negative", PPC_MR, { 3, -1 }, "mr: unsigned operand nr.1 to wide. op: ffffffff, mask: 0000001f" },
	{ "float_register_32", PPC_FCMPU, { 7, 32, 0 }, "fcmpu: unsigned operand nr.1 to wide. op: 00000020, mask: 0000001f" },
	{ "frame_above_32767", PPC_STWU, { 1, -32772, 1 }, "stwu: signed operand nr.1 to wide. op: ffff7ffc, mask: 0000ffff" },
	{ "displacement_32768", PPC_LWZ, { 3, 32768, 1 }, "lwz: signed operand nr.1 to wide. op: 00008000, mask: 0000ffff" },
	{ "float_pool_past_displacement", PPC_LFS, { 1, 0x8000, 14 }, "lfs: signed operand nr.1 to wide. op: 00008000, mask: 0000ffff" },
	{ "shift_32", PPC_RLWINM, { 3, 3, 32, 0, 31 }, "rlwinm: unsigned operand nr.2 to wide. op: 00000020, mask: 0000001f" },
	{ "mask_begin_32", PPC_RLWINM, { 3, 3, 0, 32, 31 }, "rlwinm: unsigned operand nr.3 to wide. op: 00000020, mask: 0000001f" },
	{ "mask_end_negative", PPC_RLWINM, { 3, 3, 0, 0, -1 }, "rlwinm: unsigned operand nr.4 to wide. op: ffffffff, mask: 0000001f" },
	{ "b_forward_past_32MB", PPC_B, { 0x2000000 }, "b: signed operand nr.0 to wide. op: 02000000, mask: 03fffffc" },
	{ "bl_backward_past_32MB", PPC_BL, { -0x2000004 }, "bl: signed operand nr.0 to wide. op: fdfffffc, mask: 03fffffc" },
	{ "b_misaligned", PPC_B, { 6 }, "b: operand nr.0 not aligned correctly. op: 00000006, mask: 03fffffc" },
	{ "bc_forward_32768", PPC_BC, { 12, 30, 32768 }, "bc: signed operand nr.2 to wide. op: 00008000, mask: 0000fffc" },
	{ "bc_backward_past_range", PPC_BCL, { 12, 30, -32772 }, "bcl: signed operand nr.2 to wide. op: ffff7ffc, mask: 0000fffc" },
	{ "bc_misaligned", PPC_BC, { 12, 30, 9 }, "bc: operand nr.2 not aligned correctly. op: 00000009, mask: 0000fffc" },
	{ "bc_bit_32", PPC_BC, { 12, 32, 8 }, "bc: unsigned operand nr.1 to wide. op: 00000020, mask: 0000001f" },
	{ "bc_options_32", PPC_BC, { 32, 30, 8 }, "bc: unsigned operand nr.0 to wide. op: 00000020, mask: 0000001f" },
	{ "bc_options_22", PPC_BC, { 22, 30, 8 }, "bc: error while inserting operand 0 (0x16): invalid conditional option" },
	{ "bc_options_28", PPC_BC, { 28, 30, 8 }, "bc: error while inserting operand 0 (0x1c): invalid conditional option" },
	{ "bc_options_24", PPC_BC, { 24, 30, 8 }, "bc: error while inserting operand 0 (0x18): invalid conditional option" },
	{ "bc_options_6", PPC_BC, { 6, 30, 8 }, "bc: error while inserting operand 0 (0x06): invalid conditional option" },
	{ "bltm_forward_32768", PPC_BLTM, { 7, 32768 }, "blt-: signed operand nr.1 to wide. op: 00008000, mask: 0000fffc" },
	{ "bltm_misaligned", PPC_BLTM, { 7, -2 }, "blt-: operand nr.1 not aligned correctly. op: fffffffe, mask: 0000fffc" },
	{ "bltm_condition_field_8", PPC_BLTM, { 8, 8 }, "blt-: unsigned operand nr.0 to wide. op: 00000008, mask: 00000007" },
	{ "stwu_base_r0", PPC_STWU, { 1, -32, 0 }, "stwu: error while inserting operand 2 (0x00): invalid register operand when updating" },
	{ "nop_with_argument", PPC_NOP, { 0 }, "Too many arguments for nop, got 1" },
	{ "blr_with_argument", PPC_BLR, { 3 }, "Too many arguments for blr, got 1" },
	{ "mr_with_three", PPC_MR, { 3, 4, 5 }, "Too many arguments for mr, got 3" },
	{ "addi_with_two", PPC_ADDI, { 1, 1 }, "Not enough arguments for addi, got 2" },
	{ "lwz_with_none", PPC_LWZ, {}, "Not enough arguments for lwz, got 0" },
	{ "ldx_64_bit", PPC_LDX, { 3, 4, 5 }, "opcode ldx not defined for this arch" },
	{ "ld_64_bit", PPC_LD, { 3, 8, 1 }, "opcode ld not defined for this arch" },
	{ "std_64_bit", PPC_STD, { 3, 8, 1 }, "opcode std not defined for this arch" },
	{ "stdu_64_bit", PPC_STDU, { 1, -32, 1 }, "opcode stdu not defined for this arch" },
	{ "row_negative", -1, { 3 }, "asm_instruction: bad opcode row -1" },
	{ "row_past_table", PPC_NUM_OPCODES, { 3 }, "asm_instruction: bad opcode row 71" },
};

void PrintTo(const RefusedCase &c, std::ostream *os)
{
	*os << c.what;
}

// Stateless, like the golden fixture; each refusal is a separate test named after its what field.
class RefusedEncoding : public ::testing::TestWithParam<RefusedCase> {};

// A refused operand never yields a word with the field cut down: the caller
// gets the nop word and the reason.
TEST_P(RefusedEncoding, FailsWithTheReason)
{
	const RefusedCase &c = GetParam();
	EncodeResult r = Encode(c.row, c.args);
	EXPECT_FALSE(r.ok);
	// Encode preloads a different value, so finding the nop word here proves that the encoder
	// wrote it on the failing path.
	EXPECT_EQ(r.word, PPC_NOP_WORD);
	EXPECT_EQ(r.error, c.error);
}

INSTANTIATE_TEST_SUITE_P(Operands, RefusedEncoding, ::testing::ValuesIn(refusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.what); });

// Complements the refusal table. Values at the very edge must pass where the next step outside is
// refused, which catches a limit that is off by one.
TEST(PowerPCEncoder, FieldLimitsAreAcceptedExactly)
{
	struct Edge {
		int32_t row;
		std::vector<int32_t> args;
	};
	// Branch limits are multiples of four, so the largest forward distances are 32764 for bc and
	// 0x1FFFFFC for b, not 32767 and 0x1FFFFFF. The negative limits, -32768 and -0x2000000, are
	// already aligned. The stwu entry uses base register 31 because base 0 is refused for another
	// reason.
	const Edge edges[] = {
		{ PPC_LI, { 0, 32767 } }, { PPC_LI, { 0, -32768 } }, { PPC_ORI, { 0, 0, 0xFFFF } },
		{ PPC_B, { 0x1FFFFFC } }, { PPC_B, { -0x2000000 } }, { PPC_BC, { 12, 31, 32764 } },
		{ PPC_BC, { 12, 31, -32768 } }, { PPC_BLTM, { 7, -32768 } }, { PPC_BLTM, { 7, 32764 } },
		{ PPC_RLWINM, { 31, 31, 31, 31, 31 } }, { PPC_STWU, { 1, -32768, 31 } }, { PPC_STFD, { 31, 32767, 0 } },
	};
	for (const Edge &e : edges) {
		EncodeResult r = Encode(e.row, e.args);
		EXPECT_TRUE(r.ok) << powerpc_opcodes[e.row].name << ": " << r.error;
	}
	// Every branch-option value the architecture defines for a 32-bit CPU.
	for (int32_t bo = 0; bo < 32; bo++) {
		// Bit 0x10 means the condition is not tested and bit 0x04 means CTR is left alone. With
		// both clear, the other three bits are free (0 to 3 and 8 to 11). With 0x04 alone, bit
		// 0x02 must be clear (4, 5, 12, 13). With 0x10 alone, bit 0x08 must be clear (16 to 19).
		// With both set, just 20 is allowed. That makes 17 accepted values out of 32.
		bool defined = (bo & 0x14) == 0 || ((bo & 0x14) == 0x04 && !(bo & 0x02)) ||
		               ((bo & 0x14) == 0x10 && !(bo & 0x08)) || bo == 0x14;
		EncodeResult r = Encode(PPC_BC, { bo, 0, 8 });
		EXPECT_EQ(r.ok, defined) << "BO " << bo;
		if (r.ok) {
			// The constant is bc with condition bit 0 and a distance of 8; the option goes in from
			// bit 21 up. Option 12 adds 0x01800000 and gives 0x41800008.
			EXPECT_EQ(r.word, 0x40000008u | uint32_t(bo) << 21) << "BO " << bo;
		}
	}
}

TEST(PowerPCEncoder, ErrorTextIsOptionalAndAlwaysTerminated)
{
	const int32_t args[] = { 3, 40000 };
	uint32_t word = 0;
	// A caller that does not want the text passes a null buffer of size 0. The refusal and the nop
	// word must not depend on having somewhere to write the reason.
	EXPECT_FALSE(asm_instruction(PPC_LI, 2, args, &word, nullptr, 0));
	EXPECT_EQ(word, PPC_NOP_WORD);

	char small[8];
	// Filling the buffer with a non-zero byte means any terminator found later was written by the
	// encoder.
	std::memset(small, 'x', sizeof(small));
	EXPECT_FALSE(asm_instruction(PPC_LI, 2, args, &word, small, sizeof(small)));
	// Eight bytes hold seven characters of the message and the terminator; the rest is cut off.
	EXPECT_STREQ(small, "li: sig");

	// Starts with old text to show that success clears the buffer and does not leave an earlier
	// reason in it.
	char error[PPC_ASM_ERROR_SIZE] = "stale";
	const int32_t good[] = { 3, 4 };
	EXPECT_TRUE(asm_instruction(PPC_LI, 2, good, &word, error, sizeof(error)));
	EXPECT_EQ(word, 0x38600004u);
	EXPECT_STREQ(error, "");

	// A count with no argument array is refused, not read.
	EXPECT_FALSE(asm_instruction(PPC_LI, 2, nullptr, &word, error, sizeof(error)));
	// The message names the row, so the row number has to be checked before the argument list.
	EXPECT_STREQ(error, "asm_instruction: bad argument list for li");
	// A negative count is refused even though the array itself is valid.
	EXPECT_FALSE(asm_instruction(PPC_LI, -1, good, &word, error, sizeof(error)));
	// The longest row name with the longest message still fits.
	const int32_t wide[] = { 1, -32772, 1 };
	EXPECT_FALSE(asm_instruction(PPC_STWU, 3, wide, &word, error, sizeof(error)));
	// A message that filled the buffer would have length PPC_ASM_ERROR_SIZE - 1 and could have
	// been cut. Staying strictly below that proves the text is complete.
	EXPECT_LT(std::strlen(error), size_t(PPC_ASM_ERROR_SIZE - 1));
}

TEST(PowerPCEncoder, InsertersPlaceTheirFields)
{
	// The inserters write here when they refuse a value and leave it alone otherwise. It therefore
	// has to be null before a call whose success is to be judged.
	const char *why = nullptr;
	EXPECT_EQ(insert_bdm(0x41800000u, 20, PPC_DIALECT_32, &why), 0x41800014u);
	// A backward distance does two things: its low 16 bits go in as 0xFFF8, and the prediction bit
	// 0x00200000 is set, turning option 12 into 13. The forward case above adds the distance
	// alone.
	EXPECT_EQ(insert_bdm(0x41800000u, -8, PPC_DIALECT_32, &why), 0x41A0FFF8u);
	EXPECT_EQ(why, nullptr);
	// The value passed in is ignored. The inserter copies the source register already in the word,
	// here 3 at bit 21, down to bit 11, which adds 0x1800. The source must therefore be in place
	// before this runs.
	EXPECT_EQ(insert_rbs(0x7C600378u, 0, PPC_DIALECT_32, &why), 0x7C601B78u);
	EXPECT_EQ(insert_ras(0x94000000u, 1, PPC_DIALECT_32, &why), 0x94010000u);
	EXPECT_EQ(why, nullptr);
	// The returned word looks normal, since register 0 adds no bits. The refusal shows in the
	// reason alone, so a caller has to test that and not the word.
	EXPECT_EQ(insert_ras(0x94000000u, 0, PPC_DIALECT_32, &why), 0x94000000u);
	EXPECT_STREQ(why, "invalid register operand when updating");
	// Cleared by hand because a successful call would leave the previous reason standing.
	why = nullptr;
	EXPECT_EQ(insert_bo(0x40000000u, 20, PPC_DIALECT_32, &why), 0x42800000u);
	EXPECT_EQ(why, nullptr);
	// 21 is 20 with the lowest bit set, and with both ignore bits set that bit must be clear.
	insert_bo(0x40000000u, 21, PPC_DIALECT_32, &why);
	EXPECT_STREQ(why, "invalid conditional option");
}

// [SECTION] executable memory -------------------------------------------------

// The permissions of the mapping holding addr, from /proc/self/maps ("" when
// none holds it). The emulator shows the guest's own mappings there.
std::string MappingPermissions(const void *addr)
{
	// If the file cannot be opened, the loop never runs and the result is the same empty string as
	// for an unmapped address.
	std::ifstream maps("/proc/self/maps");
	std::string line;
	uintptr_t a = reinterpret_cast<uintptr_t>(addr);
	while (std::getline(maps, line)) {
		unsigned long long lo = 0, hi = 0;
		char perms[8] = {};
		// The %7s limit leaves room for the terminator in the eight-byte array. The end address of
		// a mapping is exclusive, so an address equal to it belongs to whatever follows.
		if (std::sscanf(line.c_str(), "%llx-%llx %7s", &lo, &hi, perms) == 3 && a >= lo && a < hi)
			return perms;
	}
	return "";
}

TEST(ExecutableMemory, WrittenThenProtectedThenReleased)
{
	void *block = AllocVec(64, MEMF_EXECUTABLE);
	ASSERT_NE(block, nullptr);
	// Executable memory starts out writable and not yet executable. The fourth character, private
	// or shared, is left out of the comparison.
	EXPECT_EQ(MappingPermissions(block).substr(0, 3), "rw-");
	// Must come before the protect call: afterwards the block is read-only and this write would
	// fault. The bytes are filler and are never executed.
	std::memset(block, 0x60, 64);
	ASSERT_TRUE(AmigaProtectExecutable(block, 64));
	EXPECT_EQ(MappingPermissions(block).substr(0, 3), "r-x");
	FreeVec(block);
	// An empty result means the address is no longer mapped at all, so the release gave the pages
	// back and did not merely restore their permissions.
	EXPECT_EQ(MappingPermissions(block), "");

	// Plain heap memory is never made executable.
	void *data = AllocVec(64, MEMF_CLEAR);
	ASSERT_NE(data, nullptr);
	// Expected to fail without harming the block, which is then freed in the normal way.
	EXPECT_FALSE(AmigaProtectExecutable(data, 64));
	FreeVec(data);
}

#if defined(__powerpc__) && !defined(__powerpc64__)

// One instruction in the form Encode takes, so the sequences below read like short assembler
// listings.
struct Insn {
	int32_t row;
	std::vector<int32_t> args;
};

// Encoded code in executable memory: mapped writable, written, flushed from
// the data cache into the instruction cache, then mapped read/execute.
class ExecutableCode {
public:
	// Failures are recorded in error, because GoogleTest's fatal assertions cannot be used in a
	// constructor. Each test must check that error is empty before calling the code. After a
	// failed encode the block is still writable and was never made executable.
	explicit ExecutableCode(const std::vector<Insn> &code)
	{
		block = AllocVec(uint32_t(code.size() * 4), MEMF_EXECUTABLE);
		if (!block) {
			error = "no executable memory";
			return;
		}
		uint32_t *words = static_cast<uint32_t *>(block);
		for (size_t i = 0; i < code.size(); i++) {
			EncodeResult r = Encode(code[i].row, code[i].args);
			if (!r.ok) {
				error = "word " + std::to_string(i) + ": " + r.error;
				return;
			}
			words[i] = r.word; // host order is the instruction order here
		}
		// Comes after the last word is written, since the block cannot be changed once this
		// succeeds.
		if (!AmigaProtectExecutable(block, uint32_t(code.size() * 4)))
			error = "could not protect";
	}
	// Frees the memory the code runs from, so a function pointer taken from As must not be used
	// after the object is gone.
	~ExecutableCode() { FreeVec(block); }
	// The object owns the block, and a copy would free it a second time.
	ExecutableCode(const ExecutableCode &) = delete;
	ExecutableCode &operator=(const ExecutableCode &) = delete;

	// Treats the address of the first word as the function pointer itself, with no descriptor in
	// between. The caller chooses a signature that matches the registers the sequence uses.
	template <typename F> F As() const { return reinterpret_cast<F>(block); }
	// The address of an instruction by its index, four bytes each: Address(5) is 20 bytes into the
	// block.
	uint32_t Address(int word) const { return uint32_t(reinterpret_cast<uintptr_t>(block)) + uint32_t(word) * 4; }

	void *block = nullptr;
	// Empty means the block is encoded, protected and ready to call.
	std::string error;
};

// The emulator keeps translated code coherent by itself, so only the flush
// routine's own code can show that real hardware would see fresh words: it
// must store the data blocks, drop the instruction blocks and resynchronise.
TEST(ExecutableMemory, FlushIssuesTheCacheInstructions)
{
	// Reads the flush routine's machine code as data, starting at its entry point.
	const uint32_t *code = reinterpret_cast<const uint32_t *>(&AmigaFlushInstructionCache);
	bool dcbst = false, icbi = false, isync = false;
	// The cache instructions have to appear within the first 96 words, 384 bytes, of the routine.
	// Each flag records that its instruction was seen, not where.
	for (int i = 0; i < 96; i++) {
		uint32_t w = code[i];
		// The mask keeps the primary opcode and the extended opcode and drops the register fields,
		// so a match does not depend on which registers were chosen.
		dcbst = dcbst || (w & 0xFC0007FEu) == 0x7C00006Cu;
		icbi = icbi || (w & 0xFC0007FEu) == 0x7C0007ACu;
		// isync has no operands, so the whole word can be compared.
		isync = isync || w == 0x4C00012Cu;
	}
	EXPECT_TRUE(dcbst);
	EXPECT_TRUE(icbi);
	EXPECT_TRUE(isync);
}

// The calling convention puts the three arguments in r3, r4 and r5 and takes the result from r3.
// The sequences are written around exactly that.
typedef int32_t (*IntFunc)(int32_t, int32_t, int32_t);

struct IntRun {
	const char *what;
	std::vector<Insn> code;
	// Values for r3, r4 and r5 on entry. Those a sequence does not read are 0 in most entries.
	int32_t a, b, c;
	int32_t result;
};

// Each sequence ends in blr and changes just registers a callee may overwrite. A distance of 8
// skips one instruction. Field 7's bits start at 28: 28 is less, 29 greater, 30 equal. Some inputs
// separate similar instructions: srw shifts -16 (0xFFFFFFF0) right by 28 to give 15, filling with
// zeros, whereas sraw by 2 gives -4. In "rlwinm_times_four", rotating 0x40000003 left by 2 gives
// 0xD, and the mask clears the wrapped-around bit to leave 12.
const IntRun intRuns[] = {
	{ "addi", { { PPC_ADDI, { 3, 3, 1 } }, { PPC_BLR, {} } }, 41, 0, 0, 42 },
	{ "addi_negative", { { PPC_ADDI, { 3, 3, -5 } }, { PPC_BLR, {} } }, 10, 0, 0, 5 },
	{ "sub_is_x_minus_y", { { PPC_SUB, { 3, 3, 4 } }, { PPC_BLR, {} } }, 10, 3, 0, 7 },
	{ "add", { { PPC_ADD, { 3, 4, 5 } }, { PPC_BLR, {} } }, 0, 30, 12, 42 },
	{ "mullw", { { PPC_MULLW, { 3, 3, 3 } }, { PPC_BLR, {} } }, 12, 0, 0, 144 },
	{ "divw_truncates", { { PPC_DIVW, { 3, 3, 4 } }, { PPC_BLR, {} } }, -7, 2, 0, -3 },
	{ "divwu", { { PPC_DIVWU, { 3, 3, 4 } }, { PPC_BLR, {} } }, -16, 16, 0, 0x0FFFFFFF },
	{ "and_or_xor", { { PPC_AND, { 6, 3, 4 } }, { PPC_OR, { 7, 3, 5 } }, { PPC_XOR, { 3, 6, 7 } }, { PPC_BLR, {} } },
	  0x0F0F, 0x00FF, 0x3000, (0x0F0F & 0x00FF) ^ (0x0F0F | 0x3000) },
	{ "slw", { { PPC_SLW, { 3, 3, 4 } }, { PPC_BLR, {} } }, 3, 4, 0, 48 },
	{ "srw", { { PPC_SRW, { 3, 3, 4 } }, { PPC_BLR, {} } }, -16, 28, 0, 15 },
	{ "sraw", { { PPC_SRAW, { 3, 3, 4 } }, { PPC_BLR, {} } }, -16, 2, 0, -4 },
	{ "neg", { { PPC_NEG, { 3, 3 } }, { PPC_BLR, {} } }, 5, 0, 0, -5 },
	{ "not", { { PPC_NOT, { 3, 3 } }, { PPC_BLR, {} } }, 0, 0, 0, -1 },
	{ "mr", { { PPC_MR, { 3, 5 } }, { PPC_BLR, {} } }, 1, 2, 3, 3 },
	{ "extsb", { { PPC_EXTSB, { 3, 3 } }, { PPC_BLR, {} } }, 0x180, 0, 0, -128 },
	{ "extsh", { { PPC_EXTSH, { 3, 3 } }, { PPC_BLR, {} } }, 0x18000, 0, 0, -32768 },
	{ "rlwinm_data_mask", { { PPC_RLWINM, { 3, 3, 0, 16, 31 } }, { PPC_BLR, {} } }, 0x12345678, 0, 0, 0x5678 },
	{ "rlwinm_times_four", { { PPC_RLWINM, { 3, 3, 2, 0, 29 } }, { PPC_BLR, {} } }, 0x40000003, 0, 0, 12 },
	{ "lis_ori", { { PPC_LIS, { 3, 0x1234 } }, { PPC_ORI, { 3, 3, 0x5678 } }, { PPC_BLR, {} } }, 0, 0, 0, 0x12345678 },
	{ "li_ori", { { PPC_LI, { 3, 0 } }, { PPC_ORI, { 3, 3, 40000 } }, { PPC_BLR, {} } }, 0, 0, 0, 40000 },
	{ "xoris_addis", { { PPC_XORIS, { 3, 3, 0x8000 } }, { PPC_ADDIS, { 3, 3, -1 } }, { PPC_BLR, {} } },
	  5, 0, 0, int32_t(0x80000005u - 0x10000u) },
	{ "nop", { { PPC_NOP, {} }, { PPC_LI, { 3, 9 } }, { PPC_BLR, {} } }, 0, 0, 0, 9 },
	// abs: bc 4,28 skips the neg when cr7 is not "less than".
	{ "cmpwi_bc_abs_negative", { { PPC_CMPWI, { 7, 3, 0 } }, { PPC_BC, { 4, 28, 8 } }, { PPC_NEG, { 3, 3 } }, { PPC_BLR, {} } },
	  -9, 0, 0, 9 },
	{ "cmpwi_bc_abs_positive", { { PPC_CMPWI, { 7, 3, 0 } }, { PPC_BC, { 4, 28, 8 } }, { PPC_NEG, { 3, 3 } }, { PPC_BLR, {} } },
	  9, 0, 0, 9 },
	// Signed and unsigned compares of the same pair disagree on -1 < 1.
	{ "cmpw_bc12", { { PPC_CMPW, { 7, 3, 4 } }, { PPC_LI, { 3, 0 } }, { PPC_BC, { 4, 28, 8 } }, { PPC_LI, { 3, 1 } }, { PPC_BLR, {} } },
	  -1, 1, 0, 1 },
	{ "cmplw_bc12", { { PPC_CMPLW, { 7, 3, 4 } }, { PPC_LI, { 3, 0 } }, { PPC_BC, { 4, 28, 8 } }, { PPC_LI, { 3, 1 } }, { PPC_BLR, {} } },
	  -1, 1, 0, 0 },
	{ "cmplwi_eq", { { PPC_CMPLWI, { 7, 3, 40000 } }, { PPC_LI, { 3, 0 } }, { PPC_BC, { 4, 30, 8 } }, { PPC_LI, { 3, 1 } }, { PPC_BLR, {} } },
	  40000, 0, 0, 1 },
	{ "bc_greater_than_set", { { PPC_CMPWI, { 7, 3, 5 } }, { PPC_LI, { 3, 0 } }, { PPC_BC, { 12, 29, 8 } }, { PPC_BLR, {} }, { PPC_LI, { 3, 1 } }, { PPC_BLR, {} } },
	  6, 0, 0, 1 },
	{ "bltm_taken", { { PPC_CMPWI, { 7, 3, 0 } }, { PPC_LI, { 3, 1 } }, { PPC_BLTM, { 7, 8 } }, { PPC_LI, { 3, 2 } }, { PPC_BLR, {} } },
	  -1, 0, 0, 1 },
	{ "bltm_not_taken", { { PPC_CMPWI, { 7, 3, 0 } }, { PPC_LI, { 3, 1 } }, { PPC_BLTM, { 7, 8 } }, { PPC_LI, { 3, 2 } }, { PPC_BLR, {} } },
	  0, 0, 0, 2 },
	// A backward blt-: count r4 up to r3.
	{ "bltm_backward_loop", { { PPC_LI, { 4, 0 } }, { PPC_ADDI, { 4, 4, 1 } }, { PPC_CMPW, { 7, 4, 3 } }, { PPC_BLTM, { 7, -8 } }, { PPC_MR, { 3, 4 } }, { PPC_BLR, {} } },
	  37, 0, 0, 37 },
	// bdnz (bc 16): 3 x the count.
	{ "bdnz_loop", { { PPC_LI, { 4, 0 } }, { PPC_MTCTR, { 3 } }, { PPC_ADDI, { 4, 4, 3 } }, { PPC_BC, { 16, 0, -4 } }, { PPC_MR, { 3, 4 } }, { PPC_BLR, {} } },
	  1000, 0, 0, 3000 },
	{ "b_forward", { { PPC_LI, { 3, 1 } }, { PPC_B, { 8 } }, { PPC_LI, { 3, 2 } }, { PPC_BLR, {} } }, 0, 0, 0, 1 },
	// bl into the same code; mflr/mtlr keep the way back.
	{ "bl_mflr_mtlr", { { PPC_MFLR, { 0 } }, { PPC_LI, { 3, 0 } }, { PPC_BL, { 12 } }, { PPC_MTLR, { 0 } }, { PPC_BLR, {} },
	                    { PPC_ADDI, { 3, 3, 5 } }, { PPC_BLR, {} } },
	  0, 0, 0, 5 },
	// bcl 20,31 (always) is the link form of bc.
	{ "bcl_always", { { PPC_MFLR, { 0 } }, { PPC_LI, { 3, 0 } }, { PPC_BCL, { 20, 31, 12 } }, { PPC_MTLR, { 0 } }, { PPC_BLR, {} },
	                  { PPC_ADDI, { 3, 3, 7 } }, { PPC_BLR, {} } },
	  0, 0, 0, 7 },
};

void PrintTo(const IntRun &c, std::ostream *os)
{
	*os << c.what;
}

class ExecutedSequence : public ::testing::TestWithParam<IntRun> {};

TEST_P(ExecutedSequence, ComputesTheResult)
{
	const IntRun &run = GetParam();
	ExecutableCode code(run.code);
	// Must hold before the call below, which jumps straight into the block.
	ASSERT_EQ(code.error, "");
	EXPECT_EQ(code.As<IntFunc>()(run.a, run.b, run.c), run.result);
}

INSTANTIATE_TEST_SUITE_P(PowerPC, ExecutedSequence, ::testing::ValuesIn(intRuns),
                         [](const ::testing::TestParamInfo<IntRun> &info) { return std::string(info.param.what); });

// Loads and stores through r3 (a buffer), in the target's big-endian order.
TEST(ExecutedMemoryAccess, LoadsAndStoresAreBigEndian)
{
	// The buffer arrives in r3 and the two integers in r4 and r5.
	typedef int32_t (*MemFunc)(uint8_t *, int32_t, int32_t);
	// The bytes are chosen so that order and sign handling show: 0x8001 and 0xFE have their top
	// bit set and would turn negative if lhz or lbz extended the sign.
	alignas(8) uint8_t buf[32] = { 0x11, 0x22, 0x33, 0x44, 0x80, 0x01, 0xFE, 0x02 };

	ExecutableCode loads({
		{ PPC_LWZ, { 5, 0, 3 } },    // 0x11223344
		{ PPC_LHZ, { 6, 4, 3 } },    // 0x8001
		{ PPC_LBZ, { 7, 6, 3 } },    // 0xFE
		{ PPC_ADD, { 5, 5, 6 } },
		{ PPC_ADD, { 3, 5, 7 } },
		{ PPC_BLR, {} },
	});
	ASSERT_EQ(loads.error, "");
	// 0x3344 + 0x8001 + 0xFE is 0xB443, so the expected sum is 0x1122B443.
	EXPECT_EQ(loads.As<MemFunc>()(buf, 0, 0), int32_t(0x11223344 + 0x8001 + 0xFE));

	ExecutableCode indexed({
		{ PPC_LWZX, { 5, 3, 4 } },
		{ PPC_LHZX, { 6, 3, 4 } },
		{ PPC_LBZX, { 7, 3, 4 } },
		{ PPC_ADD, { 3, 6, 7 } },
		{ PPC_BLR, {} },
	});
	ASSERT_EQ(indexed.error, "");
	// With offset 4 in r4, the halfword is 0x8001 and the byte at the same address is its high
	// half, 0x80. A little-endian load would give a different sum.
	EXPECT_EQ(indexed.As<MemFunc>()(buf, 4, 0), int32_t(0x8001 + 0x80));

	// Cleared so that bytes the stores should miss can be checked as zero.
	std::memset(buf, 0, sizeof(buf));
	// The first value goes through the displacement forms and the second through the indexed
	// forms, with r6 reloaded as the index. stwu has to be the last store because it changes r3,
	// the base of all the others.
	ExecutableCode stores({
		{ PPC_STW, { 4, 0, 3 } },
		{ PPC_STH, { 4, 4, 3 } },
		{ PPC_STB, { 4, 7, 3 } },
		{ PPC_LI, { 6, 8 } },
		{ PPC_STWX, { 5, 3, 6 } },
		{ PPC_LI, { 6, 12 } },
		{ PPC_STHX, { 5, 3, 6 } },
		{ PPC_LI, { 6, 15 } },
		{ PPC_STBX, { 5, 3, 6 } },
		// stwu moves the base: r3 = buf + 16, with the word stored there.
		{ PPC_STWU, { 4, 16, 3 } },
		{ PPC_LWZ, { 3, 0, 3 } },
		{ PPC_BLR, {} },
	});
	ASSERT_EQ(stores.error, "");
	// The result is read back through the moved base. Getting the first value here shows that stwu
	// updated r3 to the address it stored to.
	EXPECT_EQ(stores.As<MemFunc>()(buf, 0x0A0B0C0D, int32_t(0xA1B2C3D4u)), 0x0A0B0C0D);
	// The zeros at bytes 6 and 14 are the gaps between a halfword and a byte store. They prove
	// that sth, sthx, stb and stbx wrote no more than their own width.
	const uint8_t want[20] = { 0x0A, 0x0B, 0x0C, 0x0D, 0x0C, 0x0D, 0, 0x0D, 0xA1, 0xB2, 0xC3, 0xD4,
		                       0xC3, 0xD4, 0, 0xD4, 0x0A, 0x0B, 0x0C, 0x0D };
	EXPECT_EQ(0, std::memcmp(buf, want, sizeof(want)));
}

// The two arguments carry different weights, so swapping them shows: 3 and 7 give 307, but 7 and 3
// would give 703.
int32_t HostCallee(int32_t a, int32_t b)
{
	return a * 100 + b;
}

// Generated code calls back into the host through CTR with a frame of its
// own, as compiled code reaches the engine's routines.
TEST(ExecutedCalls, CallIntoTheHostThroughCtr)
{
	// The address is built from two halves. lis takes a signed operand, so the high half is cast
	// to int16_t; a half such as 0x8000 would otherwise be refused. ori does not extend the sign,
	// so the low half goes in as it is, with no carry to correct in the high half.
	uint32_t target = uint32_t(reinterpret_cast<uintptr_t>(&HostCallee));
	// The link register is read first because bctrl overwrites it. After stwu opens a 32-byte
	// frame, 36(1) is 4 bytes into the caller's frame, the slot the calling convention reserves
	// for the return address. r14 belongs to the caller, so it is saved before use and reloaded
	// afterwards. Both reloads come before the addi that closes the frame, because their offsets
	// count from the lowered stack pointer.
	ExecutableCode code({
		{ PPC_MFLR, { 0 } },
		{ PPC_STWU, { 1, -32, 1 } },
		{ PPC_STW, { 0, 36, 1 } },
		{ PPC_STW, { 14, 16, 1 } },
		{ PPC_LIS, { 14, int16_t(target >> 16) } },
		{ PPC_ORI, { 14, 14, int32_t(target & 0xFFFF) } },
		{ PPC_MTCTR, { 14 } },
		{ PPC_LI, { 4, 7 } },
		{ PPC_BCTRL, {} },
		{ PPC_LWZ, { 14, 16, 1 } },
		{ PPC_LWZ, { 0, 36, 1 } },
		{ PPC_ADDI, { 1, 1, 32 } },
		{ PPC_MTLR, { 0 } },
		{ PPC_BLR, {} },
	});
	ASSERT_EQ(code.error, "");
	// The 3 is passed through in r3 untouched, while the sequence sets r4 to 7 itself.
	EXPECT_EQ(code.As<IntFunc>()(3, 0, 0), 307);
}

// A computed jump through CTR to an address the caller passes.
TEST(ExecutedCalls, ComputedJumpThroughCtr)
{
	// The block's address is unknown while this list is written, so the target comes in as the
	// second argument, r4. If bctr fell through, the li after it would make the result 2, which
	// neither call below expects.
	std::vector<Insn> insns = {
		{ PPC_MTCTR, { 4 } },
		{ PPC_LI, { 3, 1 } },
		{ PPC_BCTR, {} },
		{ PPC_LI, { 3, 2 } },
		{ PPC_BLR, {} },
		{ PPC_ADDI, { 3, 3, 40 } },
		{ PPC_BLR, {} },
	};
	ExecutableCode code(insns);
	ASSERT_EQ(code.error, "");
	// Word 5 is the addi, so 1 + 40 is returned. Word 4, used next, is a plain blr and leaves the
	// 1 unchanged.
	EXPECT_EQ(code.As<IntFunc>()(0, int32_t(code.Address(5)), 0), 41);
	EXPECT_EQ(code.As<IntFunc>()(0, int32_t(code.Address(4)), 0), 1);
}

// Float arguments arrive in f1 and f2, and the result is returned in f1.
typedef float (*FloatFunc)(float, float);

TEST(ExecutedFloat, SinglePrecisionArithmetic)
{
	struct Case {
		int32_t row;
		float a, b, result;
	};
	// The inputs and results are exact in single precision, so they can be compared for equality.
	// That also lets the double-precision fsub stand here without a rounding step.
	const Case cases[] = {
		{ PPC_FADDS, 1.5f, 2.25f, 3.75f },
		{ PPC_FSUBS, 1.5f, 2.25f, -0.75f },
		{ PPC_FDIVS, 1.0f, 4.0f, 0.25f },
		{ PPC_FSUB, 10.0f, 0.5f, 9.5f },
	};
	for (const Case &c : cases) {
		ExecutableCode code({ { c.row, { 1, 1, 2 } }, { PPC_BLR, {} } });
		ASSERT_EQ(code.error, "");
		EXPECT_EQ(code.As<FloatFunc>()(c.a, c.b), c.result) << powerpc_opcodes[c.row].name;
	}
	// fmuls takes its second factor in FRC.
	ExecutableCode mul({ { PPC_FMULS, { 1, 1, 2 } }, { PPC_BLR, {} } });
	// FRC starts at bit 6, not at bit 11 where the other two-operand rows put their second source.
	// That is why multiplication has its own sequence.
	ASSERT_EQ(mul.error, "");
	EXPECT_EQ(mul.As<FloatFunc>()(3.0f, -2.5f), -7.5f);
	ExecutableCode neg({ { PPC_FNEG, { 1, 2 } }, { PPC_FRSP, { 1, 1 } }, { PPC_BLR, {} } });
	ASSERT_EQ(neg.error, "");
	// The operand is the second argument, f2; the first is ignored, so negating the wrong register
	// would not give -6.5.
	EXPECT_EQ(neg.As<FloatFunc>()(0.0f, 6.5f), -6.5f);
}

TEST(ExecutedFloat, CompareAndBranch)
{
	typedef int32_t (*CmpFunc)(float, float);
	// 1 when a < b: fcmpu sets cr7's "less than" bit, bc 4,28 skips when clear.
	ExecutableCode less({
		{ PPC_FCMPU, { 7, 1, 2 } },
		{ PPC_LI, { 3, 0 } },
		{ PPC_BC, { 4, 28, 8 } },
		{ PPC_LI, { 3, 1 } },
		{ PPC_BLR, {} },
	});
	ASSERT_EQ(less.error, "");
	EXPECT_EQ(less.As<CmpFunc>()(1.0f, 2.0f), 1);
	EXPECT_EQ(less.As<CmpFunc>()(2.0f, 1.0f), 0);
	// A NaN compares as unordered, which leaves the "less than" bit clear, so the result is 0 as
	// it is for a < b in C++.
	EXPECT_EQ(less.As<CmpFunc>()(__builtin_nanf(""), 1.0f), 0);
}

// Loads and stores of floats, and the two conversions compiled code uses:
// truncation through fctiwz and int-to-float through the 2^52 + 2^31 trick.
TEST(ExecutedFloat, LoadsStoresAndConversions)
{
	// Aligned to 8 because the conversions store and load whole doubles here.
	alignas(8) uint8_t scratch[32] = {};
	// Floats and integers are numbered separately by the calling convention, so the pointer is in
	// r3 although it is the second parameter.
	typedef int32_t (*ToInt)(float, uint8_t *);
	// fctiwz leaves the integer in the low half of the floating-point register. stfd writes all
	// eight bytes and, in big-endian order, that half lands at offset 4, where lwz picks it up.
	ExecutableCode toInt({
		{ PPC_FCTIWZ, { 1, 1 } },
		{ PPC_STFD, { 1, 0, 3 } },
		{ PPC_LWZ, { 3, 4, 3 } },
		{ PPC_BLR, {} },
	});
	ASSERT_EQ(toInt.error, "");
	// Rounding to nearest would give -8; truncation toward zero gives -7.
	EXPECT_EQ(toInt.As<ToInt>()(-7.75f, scratch), -7);
	EXPECT_EQ(toInt.As<ToInt>()(1e6f, scratch), 1000000);

	typedef float (*ToFloat)(int32_t, uint8_t *);
	const uint8_t magic[4] = { 0x59, 0x80, 0x00, 0x04 }; // 2^52 + 2^31 as a float
	// Placed at offset 8 so that the double built at offsets 0 to 7 does not overwrite it.
	std::memcpy(scratch + 8, magic, 4);
	// xoris flips the sign bit, which adds 2^31 to the integer. Stored below the high word
	// 0x43300000, it forms the double 2^52 + 2^31 + x, and subtracting the constant leaves x. For
	// -123 the low word becomes 0x7FFFFF85, or 2147483525, and taking away 2^31 gives -123 again.
	ExecutableCode toFloat({
		{ PPC_XORIS, { 3, 3, 0x8000 } },
		{ PPC_LIS, { 0, 0x4330 } },
		{ PPC_STW, { 3, 4, 4 } },
		{ PPC_STW, { 0, 0, 4 } },
		{ PPC_LFS, { 2, 8, 4 } },
		{ PPC_LFD, { 1, 0, 4 } },
		{ PPC_FSUB, { 1, 1, 2 } },
		{ PPC_FRSP, { 1, 1 } },
		{ PPC_BLR, {} },
	});
	ASSERT_EQ(toFloat.error, "");
	EXPECT_EQ(toFloat.As<ToFloat>()(-123, scratch), -123.0f);
	// A float has 24 significant bits, so frsp rounds 2147483647 up to 2^31.
	EXPECT_EQ(toFloat.As<ToFloat>()(0x7FFFFFFF, scratch), 2147483648.0f);

	typedef float (*Move)(uint8_t *, int32_t);
	// Removes the constant and the double left by the conversions, so the bytes checked at the end
	// come from this sequence.
	std::memset(scratch, 0, sizeof(scratch));
	const uint8_t two[4] = { 0x40, 0x00, 0x00, 0x00 }; // 2.0f, big-endian
	std::memcpy(scratch + 12, two, 4);
	// The value is stored through both forms and reloaded from offset 0, so the returned 4.0 has
	// passed through stfs and lfs. The stfsx result at offset 12 is checked separately in memory.
	ExecutableCode move({
		{ PPC_LFSX, { 1, 3, 4 } },      // 2.0 from buf + 12
		{ PPC_FADDS, { 1, 1, 1 } },     // 4.0
		{ PPC_STFSX, { 1, 3, 4 } },     // back to buf + 12
		{ PPC_STFS, { 1, 0, 3 } },      // and to buf + 0
		{ PPC_LFS, { 1, 0, 3 } },
		{ PPC_BLR, {} },
	});
	ASSERT_EQ(move.error, "");
	EXPECT_EQ(move.As<Move>()(scratch, 12), 4.0f);
	// 4.0f is 0x40800000, written here byte by byte in big-endian order.
	const uint8_t four[4] = { 0x40, 0x80, 0x00, 0x00 };
	EXPECT_EQ(0, std::memcmp(scratch, four, 4));
	EXPECT_EQ(0, std::memcmp(scratch + 12, four, 4));
}

#endif // 32-bit PowerPC host

} // namespace
