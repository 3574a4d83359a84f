// Bytecode assembler: turns the text form described in tools.h into a module
// file and its symbol map. Two passes: the first sizes every line and places
// the labels, the second encodes the operands.
//
// It keeps its own opcode table rather than the engine's, so that a module it
// builds checks the engine instead of sharing its mistakes.
#include "tools/tools.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace kvjw_tools {

namespace {

// Assembles text into a bytecode module in memory, with a symbol map beside it. Line turns each
// source line into items and label markers, tagged with the segment in force; Run then walks the
// items twice, first to fix label positions and then to emit bytes. Operands stay as text until
// the second walk, so they may name labels defined further down. BuildDrvm lays the finished
// segments out behind a header, and WriteVmModule puts module and map on disk. The first error
// stops the run and is reported with its source line.
enum class Seg { Code, Data, Lit, Bss, Jump };

// Operand width per mnemonic: 0 none, 1 one byte, 4 four bytes.
struct OpInfo {
	const char *name;
	int operand;
};

// The position in this table is the opcode byte that gets written, so entries must not be moved,
// inserted or removed: "undef" is 0 and "enter" is 3.
constexpr OpInfo kOps[] = {
	{"undef", 0}, {"ignore", 0}, {"break", 0}, {"enter", 4}, {"leave", 4}, {"call", 0}, {"push", 0},
	{"pop", 0}, {"const", 4}, {"local", 4}, {"jump", 0}, {"eq", 4}, {"ne", 4}, {"lti", 4}, {"lei", 4},
	{"gti", 4}, {"gei", 4}, {"ltu", 4}, {"leu", 4}, {"gtu", 4}, {"geu", 4}, {"eqf", 4}, {"nef", 4},
	{"ltf", 4}, {"lef", 4}, {"gtf", 4}, {"gef", 4}, {"load1", 0}, {"load2", 0}, {"load4", 0},
	{"store1", 0}, {"store2", 0}, {"store4", 0}, {"arg", 1}, {"block_copy", 4}, {"sex8", 0},
	{"sex16", 0}, {"negi", 0}, {"add", 0}, {"sub", 0}, {"divi", 0}, {"divu", 0}, {"modi", 0},
	{"modu", 0}, {"muli", 0}, {"mulu", 0}, {"band", 0}, {"bor", 0}, {"bxor", 0}, {"bcom", 0},
	{"lsh", 0}, {"rshi", 0}, {"rshu", 0}, {"negf", 0}, {"addf", 0}, {"subf", 0}, {"divf", 0},
	{"mulf", 0}, {"cvif", 0}, {"cvfi", 0},
};
// These two must agree with the positions of "call" and "const" in the table; the "syscall"
// shorthand emits them without a lookup.
constexpr int kOpCall = 5;
constexpr int kOpConst = 8;

// Matches without regard to case and accepts "blockcopy" for "block_copy". The result is both
// table index and opcode, or -1 for an unknown name.
int FindOp(const std::string &name)
{
	std::string lower;
	for (char c : name)
		lower += char(std::tolower(uint8_t(c)));
	if (lower == "blockcopy")
		lower = "block_copy";
	for (int i = 0; i < int(sizeof(kOps) / sizeof(kOps[0])); i++)
		if (lower == kOps[i].name)
			return i;
	return -1;
}

// One encoded item, resolved in the second pass.
struct Item {
	// Kept so that an error found in the second pass, long after parsing, still names the right
	// source line.
	int line = 0;
	Seg seg = Seg::Code;
	int opcode = -1;        // code: the opcode byte, or -1 for raw bytes
	int width = 0;          // operand width
	// A label marker, whose opcode is -2, keeps the label's name here.
	std::string operand;    // unresolved operand text
	std::vector<uint8_t> raw;  // raw code or literal bytes
	std::vector<std::string> words;  // data / jump-table word expressions
	bool floats = false;    // words are float literals
	int32_t space = 0;      // zero-filled bytes
	int32_t align = 0;      // literal alignment
};

// Carries the parse state and the result of a single source text. The counters and name tables are
// never reset, so another text needs a new object.
struct Assembler {
	VmAsmOutput out;
	int version = 1;
	int32_t stack = 65536;
	// A negative value means that the header gets the number of instructions actually assembled.
	int32_t countOverride = -1;
	std::map<std::string, int32_t> syscalls;
	std::map<std::string, int32_t> equs;
	// Filled during parsing to catch duplicate names. The positions used for operands are worked
	// out in pass 1 and stored in out.labels.
	std::map<std::string, std::pair<Seg, int32_t>> rawLabels;  // segment-relative
	std::vector<Item> items;
	int line = 0;

	Item MakeItem(Seg seg) const
	{
		Item it;
		it.line = line;
		it.seg = seg;
		return it;
	}

	// Keeps the first message and returns false, so a caller can write `return Fail(...)`. It
	// reads the `line` field, which each pass therefore sets before it handles an item.
	bool Fail(const std::string &why)
	{
		if (out.error.empty())
			out.error = "line " + std::to_string(line) + ": " + why;
		return false;
	}

	static std::string Trim(const std::string &s)
	{
		size_t a = s.find_first_not_of(" \t\r");
		if (a == std::string::npos)
			return "";
		size_t b = s.find_last_not_of(" \t\r");
		return s.substr(a, b - a + 1);
	}

	// The first character may not be a dot, so a directive such as .code cannot serve as a label.
	// Dots are allowed further on.
	static bool IsIdent(const std::string &s)
	{
		if (s.empty() || !(std::isalpha(uint8_t(s[0])) || s[0] == '_' || s[0] == '$'))
			return false;
		for (char c : s)
			if (!(std::isalnum(uint8_t(c)) || c == '_' || c == '$' || c == '.'))
				return false;
		return true;
	}

	// Strips a comment that is not inside quotes.
	static std::string StripComment(const std::string &s)
	{
		bool quoted = false, single = false;
		for (size_t i = 0; i < s.size(); i++) {
			char c = s[i];
			// Steps over the escaped character, so that \" does not end the string and expose a
			// later ; or # as a comment.
			if (c == '\\' && (quoted || single)) {
				i++;
				continue;
			}
			if (c == '"' && !single)
				quoted = !quoted;
			else if (c == '\'' && !quoted)
				single = !single;
			else if (!quoted && !single && (c == ';' || c == '#' || (c == '/' && i + 1 < s.size() && s[i + 1] == '/')))
				return s.substr(0, i);
		}
		return s;
	}

	static std::vector<std::string> SplitCommas(const std::string &s)
	{
		std::vector<std::string> parts;
		std::string cur;
		bool single = false;
		for (char c : s) {
			if (c == '\'')
				single = !single;
			// A comma in single quotes is a character constant, not a separator.
			if (c == ',' && !single) {
				parts.push_back(Trim(cur));
				cur.clear();
			} else {
				cur += c;
			}
		}
		// Empty text gives no parts at all, but a trailing comma gives an empty last part: "1,"
		// yields "1" and "". As a word or a .byte value, that empty part is then rejected.
		if (!Trim(cur).empty() || !parts.empty())
			parts.push_back(Trim(cur));
		return parts;
	}

	static bool ParseInteger(const std::string &s, int64_t *v)
	{
		if (s.empty())
			return false;
		if (s.size() >= 3 && s.front() == '\'' && s.back() == '\'') {
			std::string body = s.substr(1, s.size() - 2);
			if (body.size() == 1) {
				*v = uint8_t(body[0]);
				return true;
			}
			if (body.size() == 2 && body[0] == '\\') {
				char e = body[1];
				*v = e == 'n' ? 10 : e == 't' ? 9 : e == '0' ? 0 : uint8_t(e);
				return true;
			}
			return false;
		}
		errno = 0;
		char *end = nullptr;
		// Base 0 reads 0x as hexadecimal and a leading 0 as octal, so 010 is 8. errno is cleared
		// beforehand because strtoll sets it on overflow but does not reset it on success.
		long long r = std::strtoll(s.c_str(), &end, 0);
		if (errno || !end || *end)
			return false;
		*v = r;
		return true;
	}

	static bool ParseFloat(const std::string &s, int32_t *bits)
	{
		std::string t = s;
		if (!t.empty() && (t.back() == 'f' || t.back() == 'F'))
			t.pop_back();
		// Without a dot, an exponent letter or an f suffix the text is not taken for a float,
		// which leaves plain names to the lookup in Resolve. 1.5 gives the bits 3fc00000.
		if (t.empty() || (t.find_first_of(".eE") == std::string::npos && s == t) ||
		    t.find("0x") != std::string::npos || t.find("0X") != std::string::npos)
			return false;
		char *end = nullptr;
		float f = std::strtof(t.c_str(), &end);
		if (!end || *end)
			return false;
		std::memcpy(bits, &f, 4);
		return true;
	}

	// Resolves an operand expression to a 32-bit value.
	bool Resolve(const std::string &text, int32_t *value)
	{
		std::string s = Trim(text);
		int64_t v;
		if (ParseInteger(s, &v)) {
			// Accepts the signed and the unsigned 32-bit range together, so -1 and 0xffffffff give
			// the same word.
			if (v < INT32_MIN || v > int64_t(UINT32_MAX))
				return Fail("value out of range: " + s);
			*value = int32_t(uint32_t(v));
			return true;
		}
		if (ParseFloat(s, value))
			return true;
		// name, name+N, name-N
		size_t op = s.find_first_of("+-", 1);
		std::string name = Trim(s.substr(0, op));
		int64_t offset = 0;
		if (op != std::string::npos) {
			if (!ParseInteger(Trim(s.substr(op + 1)), &offset))
				return Fail("bad offset in: " + s);
			if (s[op] == '-')
				offset = -offset;
		}
		int64_t base;
		if (auto it = out.labels.find(name); it != out.labels.end())
			base = it->second;
		else if (auto sc = syscalls.find(name); sc != syscalls.end())
			base = -1 - int64_t(sc->second);
		else if (auto eq = equs.find(name); eq != equs.end())
			base = eq->second;
		else
			return Fail("unknown name: " + name);
		*value = int32_t(uint32_t(uint64_t(base + offset)));
		return true;
	}

	bool ParseString(const std::string &s, std::vector<uint8_t> *bytes)
	{
		std::string t = Trim(s);
		if (t.size() < 2 || t.front() != '"' || t.back() != '"')
			return Fail("expected a quoted string");
		for (size_t i = 1; i + 1 < t.size(); i++) {
			char c = t[i];
			// The bound keeps the closing quote from being taken as an escaped character. An
			// escape without a meaning of its own yields the character itself, as with \" and \\.
			if (c == '\\' && i + 2 < t.size()) {
				char e = t[++i];
				c = e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e == 'r' ? '\r' : e;
			}
			bytes->push_back(uint8_t(c));
		}
		return true;
	}

	bool Line(const std::string &rawLine, Seg &seg)
	{
		std::string s = Trim(StripComment(rawLine));
		// Labels at the start of the line.
		while (true) {
			size_t colon = s.find(':');
			// A colon behind a quote belongs to a string or a character constant, so it does not
			// make a label. The loop allows several labels before one instruction.
			if (colon == std::string::npos || s.find('"') < colon || s.find('\'') < colon)
				break;
			std::string name = Trim(s.substr(0, colon));
			if (!IsIdent(name))
				break;
			if (rawLabels.count(name) || syscalls.count(name) || equs.count(name))
				return Fail("name defined twice: " + name);
			rawLabels[name] = {seg, 0};
			// The marker joins the item list at the point where the label stands, so pass 1 gives
			// it the position of whatever follows in that segment.
			items.push_back(MakeItem(seg));
			items.back().operand = name;  // a label marker: opcode -2
			items.back().opcode = -2;
			s = Trim(s.substr(colon + 1));
		}
		if (s.empty())
			return true;
		std::string word, rest;
		{
			size_t sp = s.find_first_of(" \t");
			word = s.substr(0, sp);
			rest = sp == std::string::npos ? "" : Trim(s.substr(sp));
		}
		std::istringstream args(rest);
		// `seg` is the caller's variable, so the choice holds for the following lines until
		// another segment directive.
		if (word == ".code") { seg = Seg::Code; return true; }
		if (word == ".data") { seg = Seg::Data; return true; }
		if (word == ".lit") { seg = Seg::Lit; return true; }
		if (word == ".bss") { seg = Seg::Bss; return true; }
		if (word == ".jumptable") { seg = Seg::Jump; return true; }
		if (word == ".version") {
			int64_t v;
			if (!ParseInteger(rest, &v) || (v != 1 && v != 2))
				return Fail(".version takes 1 or 2");
			version = int(v);
			return true;
		}
		if (word == ".stack") {
			int64_t v;
			if (!ParseInteger(rest, &v) || v < 0 || v > 0x10000000)
				return Fail(".stack takes a byte count");
			// The stack has no label; its size is added to the bss length at the end, behind the
			// space reserved by .space.
			stack = int32_t(v);
			return true;
		}
		if (word == ".count") {
			int64_t v;
			if (!ParseInteger(rest, &v))
				return Fail(".count takes a number");
			countOverride = int32_t(v);
			return true;
		}
		if (word == ".syscall" || word == ".equ") {
			std::string name, value;
			args >> name >> value;
			int64_t v;
			if (!IsIdent(name) || !ParseInteger(value, &v))
				return Fail(word + " takes a name and a number");
			if (rawLabels.count(name) || syscalls.count(name) || equs.count(name))
				return Fail("name defined twice: " + name);
			(word == ".syscall" ? syscalls : equs)[name] = int32_t(v);
			return true;
		}
		Item item = MakeItem(seg);
		switch (seg) {
		case Seg::Code: {
			if (word == ".opcode") {
				int64_t v;
				if (!ParseInteger(rest, &v) || v < 0 || v > 255)
					return Fail(".opcode takes a byte");
				// Emits a byte that may lie outside the table. Its width stays 0, so operand bytes
				// have to come from a following .raw, but it still counts as one instruction.
				item.opcode = int(v);
			} else if (word == ".raw") {
				for (const std::string &b : SplitCommas(std::string(rest.begin(), rest.end()))) {
					std::istringstream bs(b);
					std::string t;
					while (bs >> t) {
						int64_t v;
						if (!ParseInteger(t, &v) || v < 0 || v > 255)
							return Fail(".raw takes bytes");
						// Raw bytes leave the item's opcode at -1, so they go into the code
						// without raising the instruction count or moving later code labels.
						item.raw.push_back(uint8_t(v));
					}
				}
			} else if (word == "syscall") {
				// The name is looked up during parsing, so its .syscall line must come first. An
				// .equ name is looked up in pass 2 and may be defined later.
				if (!syscalls.count(rest))
					return Fail("unknown system call: " + rest);
				Item c = MakeItem(seg);
				c.opcode = kOpConst;
				c.width = 4;
				c.operand = rest;
				// One source line becomes two instructions: a const that pushes the negative
				// number, then the call. A code label after it stands two higher.
				items.push_back(c);
				item.opcode = kOpCall;
			} else {
				int op = FindOp(word);
				if (op < 0)
					return Fail("unknown instruction: " + word);
				item.opcode = op;
				item.width = kOps[op].operand;
				if (item.width && rest.empty())
					return Fail(word + " needs an operand");
				if (!item.width && !rest.empty())
					return Fail(word + " takes no operand");
				item.operand = rest;
			}
			break;
		}
		case Seg::Data:
		case Seg::Jump:
			// Both segments hold 32-bit words, but a jump table takes no floats.
			if (word != ".word" && !(seg == Seg::Data && word == ".float"))
				return Fail("expected .word" + std::string(seg == Seg::Data ? " or .float" : ""));
			item.words = SplitCommas(rest);
			item.floats = word == ".float";
			break;
		case Seg::Lit:
			if (word == ".byte") {
				for (const std::string &b : SplitCommas(rest)) {
					int64_t v;
					// Signed and unsigned byte values are both accepted, so -1 and 255 store the
					// same ff.
					if (!ParseInteger(b, &v) || v < -128 || v > 255)
						return Fail(".byte takes bytes");
					item.raw.push_back(uint8_t(v));
				}
			} else if (word == ".string" || word == ".ascii") {
				if (!ParseString(rest, &item.raw))
					return false;
				if (word == ".string")
					item.raw.push_back(0);
			} else if (word == ".align") {
				int64_t v;
				if (!ParseInteger(rest, &v) || v < 1 || v > 4096)
					return Fail(".align takes a count");
				// Alignment counts from the start of the literal segment. A label before .align
				// keeps the unpadded position; one that should mark the aligned data belongs after
				// it.
				item.align = int32_t(v);
			} else {
				return Fail("expected .byte, .string, .ascii or .align");
			}
			break;
		case Seg::Bss: {
			int64_t v;
			if (word != ".space" || !ParseInteger(rest, &v) || v < 0 || v > 0x40000000)
				return Fail("expected .space with a byte count");
			item.space = int32_t(v);
			break;
		}
		}
		items.push_back(item);
		return true;
	}

	bool Run(const std::string &source)
	{
		std::istringstream in(source);
		std::string text;
		Seg seg = Seg::Code;
		while (std::getline(in, text)) {
			line++;
			if (!Line(text, seg))
				return false;
		}

		// Pass 1: sizes and label positions.
		int32_t instr = 0, data = 0, lit = 0, bss = 0, jump = 0;
		std::map<std::string, std::pair<Seg, int32_t>> placed;
		// Code positions count instructions, while the other segments count bytes. The sizes
		// computed here must match what pass 2 emits, or labels would point at the wrong place.
		for (Item &it : items) {
			line = it.line;
			if (it.opcode == -2) {
				int32_t pos = it.seg == Seg::Code ? instr : it.seg == Seg::Data ? data : it.seg == Seg::Lit ? lit
				            : it.seg == Seg::Bss ? bss : jump;
				placed[it.operand] = {it.seg, pos};
				continue;
			}
			switch (it.seg) {
			case Seg::Code:
				if (it.opcode >= 0)
					instr++;
				break;
			case Seg::Data: data += 4 * int32_t(it.words.size()); break;
			case Seg::Lit:
				if (it.align)
					while (lit % it.align)
						lit++;
				lit += int32_t(it.raw.size());
				break;
			case Seg::Bss: bss += it.space; break;
			case Seg::Jump: jump += 4 * int32_t(it.words.size()); break;
			}
		}
		// Rounds up to a multiple of four, 5 to 8 for example, as the padding loop after pass 2
		// does to the real bytes. Bss addresses depend on the two agreeing.
		int32_t litPadded = (lit + 3) & ~3;
		for (auto &[name, where] : placed) {
			// Data, literals and bss share one address space in that order. With 8 data bytes and
			// 5 literal bytes, a literal label at offset 2 becomes 10 and the first bss label 16.
			// Code and jump-table labels keep their own numbering.
			int32_t v = where.second;
			if (where.first == Seg::Lit)
				v += data;
			else if (where.first == Seg::Bss)
				v += data + litPadded;
			out.labels[name] = v;
		}
		if (jump && version != 2) {
			line = 0;
			return Fail("a jump table needs .version 2");
		}

		// Pass 2: encoding.
		std::vector<uint8_t> code, dataBytes, litBytes, jumpBytes;
		for (Item &it : items) {
			line = it.line;
			if (it.opcode == -2)
				continue;
			switch (it.seg) {
			case Seg::Code:
				if (it.opcode < 0) {
					code.insert(code.end(), it.raw.begin(), it.raw.end());
					break;
				}
				code.push_back(uint8_t(it.opcode));
				if (it.width) {
					int32_t v;
					if (!Resolve(it.operand, &v))
						return false;
					if (it.width == 1) {
						// A one-byte operand is range-checked because the cast would silently drop
						// the upper bits; 256 would become 0.
						if (v < 0 || v > 255)
							return Fail("arg takes an offset of 0 to 255");
						code.push_back(uint8_t(v));
					} else {
						PutLE32(code, uint32_t(v));
					}
				}
				break;
			case Seg::Data:
			case Seg::Jump:
				for (const std::string &w : it.words) {
					int32_t v;
					if (it.floats) {
						// Whole numbers get ".0" added, as ParseFloat would refuse them: "2" is
						// read as "2.0".
						if (!ParseFloat(w.find_first_of(".eE") == std::string::npos ? w + ".0" : w, &v))
							return Fail("bad float: " + w);
					} else if (!Resolve(w, &v)) {
						return false;
					}
					PutLE32(it.seg == Seg::Data ? dataBytes : jumpBytes, uint32_t(v));
				}
				break;
			case Seg::Lit:
				if (it.align)
					while (litBytes.size() % size_t(it.align))
						litBytes.push_back(0);
				litBytes.insert(litBytes.end(), it.raw.begin(), it.raw.end());
				break;
			case Seg::Bss:
				break;
			}
		}
		while (litBytes.size() % 4)
			litBytes.push_back(0);
		// Bytes from .raw do not count here, so a module made of nothing else is refused.
		if (instr == 0) {
			line = 0;
			return Fail("no instructions");
		}

		DrvmParts parts;
		parts.version = version;
		// The override changes the header's number alone; the code is written in full, which
		// allows modules whose count does not match.
		parts.instructionCount = countOverride >= 0 ? countOverride : instr;
		parts.code = code;
		parts.data = dataBytes;
		parts.lit = litBytes;
		parts.bssLength = bss + stack;
		parts.jumpTable = jumpBytes;
		out.drvm = BuildDrvm(parts);
		out.instructionCount = parts.instructionCount;
		out.codeLength = int32_t(code.size());
		out.dataLength = int32_t(dataBytes.size());
		out.litLength = int32_t(litBytes.size());
		out.bssLength = parts.bssLength;
		out.jtrgLength = int32_t(jumpBytes.size());

		// The map: code labels in segment 0 by instruction number, the others
		// in segment 1 by address, each list in ascending order.
		std::vector<std::pair<int32_t, std::string>> codeSyms, dataSyms;
		// Each pair starts with the value, so sorting orders by address first and by name among
		// labels at the same place.
		for (auto &[name, where] : placed)
			(where.first == Seg::Code ? codeSyms : dataSyms).push_back({out.labels[name], name});
		std::sort(codeSyms.begin(), codeSyms.end());
		std::sort(dataSyms.begin(), dataSyms.end());
		char buf[300];
		for (auto &[v, name] : codeSyms) {
			std::snprintf(buf, sizeof(buf), "0 %x %s\n", uint32_t(v), name.c_str());
			out.map += buf;
		}
		for (auto &[v, name] : dataSyms) {
			std::snprintf(buf, sizeof(buf), "1 %x %s\n", uint32_t(v), name.c_str());
			out.map += buf;
		}
		out.ok = true;
		return true;
	}
};

} // namespace

// On failure the caller gets a fresh result with only the message, so no labels from the broken
// run can be used by mistake.
VmAsmOutput AssembleVm(const std::string &source)
{
	Assembler a;
	a.Run(source);
	if (!a.out.ok) {
		VmAsmOutput failed;
		failed.error = a.out.error.empty() ? "assembly failed" : a.out.error;
		return failed;
	}
	return a.out;
}

std::vector<uint8_t> BuildDrvm(const DrvmParts &parts)
{
	std::vector<uint8_t> file;
	// Version 2 has a ninth header word for the jump table's size. The code starts right behind
	// the header and the data right behind the code without padding: ten code bytes in version 1
	// put the data at 42.
	const uint32_t headerSize = parts.version == 2 ? 36 : 32;
	const uint32_t codeOffset = headerSize;
	const uint32_t dataOffset = codeOffset + uint32_t(parts.code.size());
	PutLE32(file, parts.version == 2 ? 0x12721445u : 0x12721444u);
	PutLE32(file, uint32_t(parts.instructionCount));
	PutLE32(file, codeOffset);
	PutLE32(file, uint32_t(parts.code.size()));
	PutLE32(file, dataOffset);
	PutLE32(file, uint32_t(parts.data.size()));
	PutLE32(file, uint32_t(parts.lit.size()));
	// Bss is stated as a length and takes up no bytes in the file.
	PutLE32(file, uint32_t(parts.bssLength));
	if (parts.version == 2)
		PutLE32(file, uint32_t(parts.jumpTable.size()));
	file.insert(file.end(), parts.code.begin(), parts.code.end());
	file.insert(file.end(), parts.data.begin(), parts.data.end());
	file.insert(file.end(), parts.lit.begin(), parts.lit.end());
	if (parts.version == 2)
		file.insert(file.end(), parts.jumpTable.begin(), parts.jumpTable.end());
	return file;
}

// Overwrites one header word, counted in 32-bit words from the start of the file: index 3 covers
// bytes 12 to 15, the code length. A file too short for the word is first extended with zeros.
void SetDrvmHeaderWord(std::vector<uint8_t> &file, int index, int32_t value)
{
	if (file.size() < size_t(4 * index + 4))
		file.resize(size_t(4 * index + 4));
	uint32_t v = uint32_t(value);
	for (int i = 0; i < 4; i++)
		file[size_t(4 * index + i)] = uint8_t(v >> (8 * i));
}

bool WriteVmModule(const std::string &directory, const std::string &name, const VmAsmOutput &out, bool withMap)
{
	std::error_code ec;
	// An existing folder is no error. The error code is not looked at, since a folder that could
	// not be made shows up as a failed write below.
	std::filesystem::create_directories(std::filesystem::path(directory) / "vm", ec);
	std::string base = (std::filesystem::path(directory) / "vm" / name).string();
	if (!WriteWholeFile(base + ".drvm", out.drvm))
		return false;
	if (withMap)
		return WriteWholeFile(base + ".map", std::vector<uint8_t>(out.map.begin(), out.map.end()));
	return true;
}

} // namespace kvjw_tools
