// Writes the seed corpora of the fuzz targets, each input made by the
// engine's own writers and the project's fixture builders (map builder,
// bytecode assembler, archive writer):
//
//   fuzz_seeds DIRECTORY      writes DIRECTORY/<target>/<name>
//
// The seeds kept in fuzz/corpus/ are this program's output; rerun it there
// after changing a target's input layout.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "botlib/aas_fixture.h"
#include "fuzz/fuzz_support.h"
#include "net/net.h"
#include "tools/tools.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::string g_root;
bool g_ok = true;

void Write(const std::string &target, const std::string &name, const Bytes &bytes)
{
	fs::create_directories(g_root + "/" + target);
	if (!kvjw_tools::WriteWholeFile(g_root + "/" + target + "/" + name, bytes)) {
		fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", target.c_str(), name.c_str());
		g_ok = false;
	}
}

Bytes ReadWhole(const std::string &path)
{
	Bytes out;
	if (FILE *f = fopen(path.c_str(), "rb")) {
		int c;
		while ((c = fgetc(f)) != EOF)
			out.push_back(uint8_t(c));
		fclose(f);
	}
	return out;
}

// ---- archives and DEFLATE streams ----------------------------------------------

Bytes Archive(const std::vector<kvjw_tools::ZipEntry> &entries)
{
	std::string path = (fs::temp_directory_path() / "kvjw-fuzz-seed.pk3").string();
	if (!kvjw_tools::WriteZipArchive(path, entries))
		g_ok = false;
	Bytes b = ReadWhole(path);
	fs::remove(path);
	return b;
}

// The deflated data of an archive's first entry (behind its local header).
Bytes FirstEntryStream(const Bytes &zip)
{
	if (zip.size() < 30)
		return {};
	uint32_t compressed = Com_ReadLE32(&zip[18]);
	size_t start = 30 + Com_ReadLE16(&zip[26]) + Com_ReadLE16(&zip[28]);
	if (start + compressed > zip.size())
		return {};
	return Bytes(zip.begin() + long(start), zip.begin() + long(start + compressed));
}

const char *const kConfig =
	"// a configuration\nseta name \"Player\"\nset rate 25000\nbind w +forward\nvstr greeting\n";
const char *const kShader =
	"textures/base/wall\n{\n\tsurfaceparm nomarks\n\t{\n\t\tmap $lightmap\n\t\trgbGen identity\n\t}\n}\n";

void ArchiveAndPuffSeeds()
{
	Write("pk3", "two-files", Archive({kvjw_tools::ZipText("default.cfg", kConfig),
		kvjw_tools::ZipText("scripts/base.shader", kShader, true)}));
	Write("pk3", "nested", Archive({kvjw_tools::ZipText("maps/a.txt", "a"), kvjw_tools::ZipText("vm/x.drvm", ""),
		kvjw_tools::ZipText("levelshots/x.cfg", std::string(600, 'x'))}));

	const std::string texts[] = {kConfig, kShader, std::string(2000, 'a') + "tail", "x"};
	int n = 0;
	for (const std::string &t : texts) {
		Bytes stream = FirstEntryStream(Archive({kvjw_tools::ZipText("f", t)}));
		uint32_t room = uint32_t(t.size() + 3) / 4;
		Bytes input = {uint8_t(room), uint8_t(room >> 8)};
		input.insert(input.end(), stream.begin(), stream.end());
		Write("puff", "deflated-" + std::to_string(n++), input);
	}
	// A stored block, and a fixed-code block of one literal.
	Write("puff", "stored", {8, 0, 0x01, 0x05, 0x00, 0xfa, 0xff, 'h', 'e', 'l', 'l', 'o'});
	Write("puff", "fixed", {1, 0, 0x4b, 0x04, 0x00});
}

// ---- Huffman streams -----------------------------------------------------------

void HuffmanSeeds()
{
	const std::string texts[] = {
		"\\name\\Player\\rate\\25000\\snaps\\20\\protocol\\71\\challenge\\1234",
		std::string(300, 'z') + "abcabcabc",
	};
	int n = 0;
	for (const std::string &t : texts) {
		for (int offset : {0, 12}) {
			std::vector<byte> buffer(t.size() + 64 + size_t(offset), 0);
			memcpy(buffer.data() + offset, t.data(), t.size());
			msg_t msg;
			MSG_InitOOB(&msg, buffer.data(), int(buffer.size()));
			msg.size = int(t.size()) + offset;
			Huff_Compress(&msg, offset);
			Bytes input = {uint8_t(offset | 0x30)};
			input.insert(input.end(), buffer.begin(), buffer.begin() + msg.size);
			Write("huffman", "compressed-" + std::to_string(n++), input);
		}
	}
}

// ---- channel datagrams -----------------------------------------------------------

// Operation bytes of the netchan target's message reader.
enum { OP_LONG = 2, OP_STRING = 6, OP_BIG_STRING = 7, OP_ENTITY = 14, OP_PLAYER = 15, OP_COMMAND = 16 };

// A message the reader walks: some of every kind of field.
Bytes ReaderMessage(int32_t key, int variant)
{
	static byte data[MAX_MSGLEN];
	msg_t msg;
	MSG_Init(&msg, data, sizeof(data));
	MSG_WriteByte(&msg, OP_LONG);
	MSG_WriteLong(&msg, 42 + variant);
	MSG_WriteByte(&msg, OP_STRING);
	MSG_WriteString(&msg, "print \"hello\"\n");
	EntityState none = {}, e = {};
	for (int i = 0; i < 3 + variant * 150; i++) {
		e.number = 1 + i;
		e.eType = 2;
		e.pos.trBase[0] = 100.0f + float(i);
		e.pos.trBase[1] = -32.5f;
		e.angles[1] = 90;
		e.modelindex = 3;
		e.solid = 0x404020;
		MSG_WriteByte(&msg, OP_ENTITY);
		MSG_WriteDeltaEntity(&msg, &none, &e, true);
	}
	PlayerState p = {};
	p.commandTime = 1000;
	p.origin[0] = 64;
	p.velocity[2] = 270;
	p.stats[0] = 100;
	p.ammo[2] = 50;
	MSG_WriteByte(&msg, OP_PLAYER);
	MSG_WriteDeltaPlayerstate(&msg, nullptr, &p);
	UserCommand from = {}, c = {};
	c.serverTime = 1016;
	c.angles[1] = 0x4000;
	c.buttons = 1;
	c.forwardMove = 127;
	MSG_WriteByte(&msg, OP_COMMAND);
	MSG_WriteDeltaUsercmdKey(&msg, key, &from, &c);
	MSG_WriteByte(&msg, OP_BIG_STRING);
	MSG_WriteBigString(&msg, "\\sv_hostname\\fuzz\\mapname\\q3dm1");
	return Bytes(data, data + msg.size);
}

void NetchanSeeds()
{
	Netchan_Init(27960);
	const int32_t challenge = 0x1234567;
	struct Case {
		const char *name;
		uint8_t options;  // of the target: bit 0 legacy, bit 1 the receiver is the server
		int variant;      // 1: long enough to be sent in fragments
	};
	const Case cases[] = {{"client-side", 0, 0}, {"server-side", 2, 0}, {"legacy", 1, 0}, {"fragments", 0, 1}};
	for (const Case &c : cases) {
		const NetSource receiver = (c.options & 2) ? NS_SERVER : NS_CLIENT;
		const NetSource sender = receiver == NS_SERVER ? NS_CLIENT : NS_SERVER;
		NetAddress peer = {};
		peer.type = NA_LOOPBACK;
		static NetChannel chan;
		Netchan_Setup(sender, &chan, peer, 27960, challenge, c.options & 1);
		Bytes input = {c.options};
		for (int i = 0; i < 4; i++)
			input.push_back(uint8_t(uint32_t(challenge) >> (8 * i)));
		for (int m = 0; m < 2; m++) {
			Bytes body = ReaderMessage(challenge, c.variant);
			Netchan_Transmit(&chan, int(body.size()), body.data());
			while (chan.fragmentsPending)
				Netchan_TransmitNextFragment(&chan);
		}
		static byte packet[MAX_MSGLEN];
		msg_t msg;
		MSG_InitOOB(&msg, packet, sizeof(packet));
		NetAddress from;
		while (NET_GetLoopPacket(receiver, &from, &msg)) {
			input.push_back(uint8_t(msg.size));
			input.push_back(uint8_t(msg.size >> 8));
			input.insert(input.end(), packet, packet + msg.size);
		}
		Write("netchan", c.name, input);
	}
}

// ---- packets at the client ---------------------------------------------------------

void AppendWord(Bytes *b, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		b->push_back(uint8_t(v >> (8 * i)));
}

// A packet of the client target: the sender byte, the length, the bytes.
void AppendPacket(Bytes *input, bool stranger, const Bytes &packet)
{
	input->push_back(stranger ? 1 : 0);
	input->push_back(uint8_t(packet.size()));
	input->push_back(uint8_t(packet.size() >> 8));
	input->insert(input->end(), packet.begin(), packet.end());
}

Bytes Connectionless(const std::string &text)
{
	Bytes b(4, 0xff);
	b.insert(b.end(), text.begin(), text.end());
	return b;
}

void ClientSeeds()
{
	const int32_t challenge = 0x2345678;
	const std::string ch = std::to_string(challenge);
	struct Case {
		const char *name;
		uint8_t options;  // of the target: bits 0-1 the state, bit 2 legacy, bit 3 update server
		std::vector<std::string> texts;
	};
	const Case cases[] = {
		{"connecting", 1, {"challengeResponse 99 " + ch + " 71", "print\nnot now\n", "echo ping"}},
		{"challenging", 2, {"connectResponse " + ch, "connectResponse 1", "challengeResponse 5 " + ch}},
		{"legacy", 6, {"connectResponse", "statusResponse\n\\sv_hostname\\x\n0 0 \"a\"\n"}},
		{"disconnected", 8, {"motd \"\\challenge\\1234\\motd\\hello\"", "infoResponse\n\\hostname\\x",
			"getserversResponse\\\x7f\x00\x00\x01\x6d\x38\\EOT", "print\nhi\n", "unknown"}},
	};
	for (const Case &c : cases) {
		Bytes input = {c.options};
		AppendWord(&input, uint32_t(challenge));
		bool stranger = false;
		for (const std::string &t : c.texts) {
			AppendPacket(&input, stranger, Connectionless(t));
			stranger = !stranger;
		}
		Write("client", c.name, input);
	}

	// Connected: sequenced packets from the server's side of a channel.
	for (uint8_t options : {uint8_t(3), uint8_t(7)}) {
		NetAddress peer = {};
		peer.type = NA_LOOPBACK;
		static NetChannel chan;
		Netchan_Setup(NS_SERVER, &chan, peer, 27960, challenge, (options & 4) != 0);
		Bytes input = {options};
		AppendWord(&input, uint32_t(challenge));
		for (int m = 0; m < 3; m++) {
			static byte body[MAX_MSGLEN];
			msg_t msg;
			MSG_Init(&msg, body, sizeof(body));
			MSG_Bitstream(&msg);
			MSG_WriteLong(&msg, m == 2 ? 1000 : 0);  // the acknowledged command
			MSG_WriteByte(&msg, 8);                  // end of message
			Netchan_Transmit(&chan, msg.size, body);
		}
		static byte packet[MAX_MSGLEN];
		msg_t msg;
		MSG_InitOOB(&msg, packet, sizeof(packet));
		NetAddress from;
		while (NET_GetLoopPacket(NS_CLIENT, &from, &msg))
			AppendPacket(&input, false, Bytes(packet, packet + msg.size));
		AppendPacket(&input, true, Connectionless("print\nfrom a stranger\n"));
		Write("client", (options & 4) ? "connected-legacy" : "connected", input);
	}
}

// ---- sounds ----------------------------------------------------------------------

void WavSeeds()
{
	std::vector<int16_t> ramp;
	for (int i = 0; i < 600; i++)
		ramp.push_back(int16_t(i * 50 - 15000));
	Write("wav", "mono16", kvjw_tools::BuildWav16(1, 22050, ramp));
	Write("wav", "stereo16", kvjw_tools::BuildWav16(2, 44100, ramp));
	kvjw_tools::WavFormat eight;
	eight.bits = 8;
	eight.rate = 11025;
	eight.extraBytes = 2;
	kvjw_tools::RiffChunk list{"LIST", {'I', 'N', 'F', 'O'}};
	Write("wav", "eight-bit", kvjw_tools::BuildRiff({list, kvjw_tools::WavFmtChunk(eight),
		kvjw_tools::WavData8(std::vector<uint8_t>(301, 0x80))}));
}

// ---- modules ---------------------------------------------------------------------

const char *const kModules[][2] = {
	{"calls", R"(
	.syscall Poke 0
	.syscall Nested 3
	entry:
		enter 24
		local 32
		load4
		const 5
		lti small
		const buf
		arg 8
		const 16
		arg 12
		const text
		arg 16
		syscall Poke
		pop
		const buf
		arg 8
		const 8
		arg 12
		const text
		arg 16
		const 1
		arg 20
		syscall Nested
		leave 24
	small:
		local 36
		const 3
		muli
		leave 24
	.lit
	text: .string "some text"
	.bss
	buf: .space 64
	)"},
	{"loop-floats", R"(
	.version 2
	entry:
		enter 16
		local 8
		const 0
		store4
	loop:
		local 8
		local 8
		load4
		const 1
		add
		store4
		const buf
		const w
		block_copy 8
		local 8
		load4
		cvif
		const 2.5
		mulf
		const 40.0
		ltf loop
		const w
		load4
		leave 16
	.data
	w:	.word 5, 6, 7
	.jumptable
		.word entry, loop
	.bss
	buf: .space 16
	)"},
};

void VmSeeds()
{
	for (const auto &m : kModules) {
		kvjw_tools::VmAsmOutput out = kvjw_tools::AssembleVm(m[1]);
		if (!out.ok) {
			fprintf(stderr, "fuzz_seeds: module %s: %s\n", m[0], out.error.c_str());
			g_ok = false;
			continue;
		}
		for (uint8_t options : {0, 3}) {
			Bytes input = {options};
			const int32_t calls[3][2] = {{0, 7}, {1, 2}, {9, -1}};
			for (const auto &call : calls)
				for (int32_t w : call)
					kvjw_tools::PutLE32(input, uint32_t(w));
			input.insert(input.end(), out.drvm.begin(), out.drvm.end());
			Write("vm", std::string(m[0]) + (options ? "-compiled" : ""), input);
		}
	}
}

// ---- maps ------------------------------------------------------------------------

const char *const kMap = R"(
shader textures/base/wall 0 1
shader textures/liquid/water 32 32
world -64 -64 -64 320 320 192
region -64 -64 -64 128 320 192 0 0
region 128 -64 -64 320 320 192 1 1
brush -64 -64 -64 320 320 0 0
brush 96 96 0 160 160 128 0
side 0.7071 0 0.7071 150
brush 200 0 0 300 100 48 1
brush 0 200 0 32 232 32 0 1
patch 3 3 0 0 0 0 0 32 0 16 64 0 0 0 32 16 32 32 32 32 16 64 32 0 0 64 0 32 64 16 64 64 0
vis 03
vis 02
entity { "classname" "worldspawn" }
entity { "classname" "func_door" "model" "*1" }
)";

void MapSeeds()
{
	kvjw_tools::MapDesc desc;
	std::string error;
	if (!kvjw_tools::ParseMapDesc(kMap, &desc, &error)) {
		fprintf(stderr, "fuzz_seeds: map: %s\n", error.c_str());
		g_ok = false;
		return;
	}
	Bytes file = kvjw_tools::BuildMap(desc);
	Bytes input = {0};
	input.insert(input.end(), file.begin(), file.end());
	Write("map", "two-rooms", input);
}

// ---- text ------------------------------------------------------------------------

void TextSeeds()
{
	auto parts = [](std::initializer_list<std::string> list) {
		Bytes b;
		bool first = true;
		for (const std::string &s : list) {
			if (!first)
				b.push_back(0);
			first = false;
			b.insert(b.end(), s.begin(), s.end());
		}
		return b;
	};
	Write("text", "config", parts({std::string(kConfig) + "set greeting \"echo hi; wait\"; vstr greeting\n"
		"/* a block\ncomment */ toggle rate 1 2; reset rate; unset greeting; cvarlist r*\n",
		"\\name\\Player\\rate\\25000\\model\\sarge", "rate", "30000"}));
	Write("text", "shader", parts({std::string(kShader) + "( ( 1 2 3 ) ( 4 5 6 ) )\n", "\\a\\\\b\\c", "b",
		""}));
	Write("text", "exec", parts({"exec default.cfg; execq missing.cfg; seta x \"a;b\"; print x; cmdlist", "", "",
		""}));
}

// ---- bot library ------------------------------------------------------------------

void BotScriptSeeds()
{
	auto text = [](const std::string &t) { return Bytes(t.begin(), t.end()); };
	Write("botscript", "record", text("// a record\n{\n\ti -3\n\tu 0x1fU\n\tf 0.5\n\tc 'x'\n"
		"\ts \"one\" \"two\"\n\tarr { 1, 2, 3 }\n\tfarr { 1.5, -2 }\n\tsub { a 7 b 2.25 }\n}\n"));
	Write("botscript", "directives", text("#define A 1\n#define F(x, y) x ## y\n#define S(x) #x\n"
		"#include \"inc.c\"\n#if defined(A) && A > 0\n{ i $evalint(INC + 2 * (3 - 4)) f $evalfloat(1 / 3) "
		"s S(q r) }\n#elif 0\n#else\n#endif\n#undef A\n#ifndef A\nF(a, b)\n#endif\n"));
	Write("botscript", "tokens", text("name 017 0b101 0x41 1.25e2 \"str\\x41\\101\" 'c' >>= -> && || "
		"/* block */ // line\n\\\n#eval -2147483647 - 1\n"));
}

// The bot tests' own fixtures: two rooms in two clusters joined through a
// portal, in both versions, and the same still to be completed.
void AasSeeds()
{
	Write("aas", "two-rooms", kvjw_tools::BuildAasFile(aas_test::TwoRooms()));
	Write("aas", "two-rooms-v4", kvjw_tools::BuildAasFile(aas_test::TwoRooms(true, 4)));
	Write("aas", "bare", kvjw_tools::BuildAasFile(aas_test::TwoRooms(false)));
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
		return 2;
	}
	g_root = argv[1];
	fuzz_support::InitCore();
	ArchiveAndPuffSeeds();
	HuffmanSeeds();
	NetchanSeeds();
	ClientSeeds();
	WavSeeds();
	VmSeeds();
	MapSeeds();
	TextSeeds();
	BotScriptSeeds();
	AasSeeds();
	return g_ok ? 0 : 1;
}
