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
#include "fuzz/fuzz_server.h"
#include "fuzz/fuzz_support.h"
#include "net/net.h"
#include "server/sv_udp.h"
#include "tools/tools.h"
#include "vm/vm_programs.h"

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

// Sends a whole message through the channel, every fragment of it.
void TransmitWhole(NetChannel *chan, const Bytes &body)
{
	Netchan_Transmit(chan, int(body.size()), body.data());
	while (chan->fragmentsPending)
		Netchan_TransmitNextFragment(chan);
}

// The datagrams waiting in the loopback queue towards `to`.
std::vector<Bytes> LoopPackets(NetSource to)
{
	std::vector<Bytes> packets;
	static byte packet[MAX_MSGLEN];
	msg_t msg;
	MSG_InitOOB(&msg, packet, sizeof(packet));
	NetAddress from;
	while (NET_GetLoopPacket(to, &from, &msg))
		packets.push_back(Bytes(packet, packet + msg.size));
	return packets;
}

// A datagram behind its 16-bit little-endian length, as the targets read it.
void AppendDatagram(Bytes *input, const Bytes &packet)
{
	input->push_back(uint8_t(packet.size()));
	input->push_back(uint8_t(packet.size() >> 8));
	input->insert(input->end(), packet.begin(), packet.end());
}

// A packet of the client and server targets: the sender byte, then the
// datagram.
void AppendPacket(Bytes *input, uint8_t sender, const Bytes &packet)
{
	input->push_back(sender);
	AppendDatagram(input, packet);
}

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
		for (int m = 0; m < 2; m++)
			TransmitWhole(&chan, ReaderMessage(challenge, c.variant));
		for (const Bytes &packet : LoopPackets(receiver))
			AppendDatagram(&input, packet);
		Write("netchan", c.name, input);
	}
}

// ---- demo files -------------------------------------------------------------------

void AppendWord(Bytes *b, uint32_t v)
{
	for (int i = 0; i < 4; i++)
		b->push_back(uint8_t(v >> (8 * i)));
}

// A demo record: sequence, length, the message.
void AppendRecord(Bytes *b, int32_t sequence, const msg_t &msg)
{
	AppendWord(b, uint32_t(sequence));
	AppendWord(b, uint32_t(msg.size));
	b->insert(b->end(), msg.data, msg.data + msg.size);
}

void DemoSeeds()
{
	static byte body[MAX_MSGLEN];
	msg_t msg;
	MSG_Init(&msg, body, sizeof(body));
	MSG_Bitstream(&msg);
	MSG_WriteLong(&msg, 0);
	MSG_WriteByte(&msg, 2);  // gamestate
	MSG_WriteLong(&msg, 1);
	MSG_WriteByte(&msg, 3);  // configuration strings
	MSG_WriteShort(&msg, 0);
	MSG_WriteBigString(&msg, "\\mapname\\scripted");
	MSG_WriteByte(&msg, 3);
	MSG_WriteShort(&msg, 1);
	MSG_WriteBigString(&msg, "\\sv_serverid\\9");
	EntityState baseline = {};
	baseline.number = 7;
	baseline.modelindex = 3;
	MSG_WriteByte(&msg, 4);  // a baseline
	MSG_WriteDeltaEntity(&msg, nullptr, &baseline, true);
	MSG_WriteByte(&msg, 8);
	MSG_WriteLong(&msg, 0);
	MSG_WriteLong(&msg, 0x77);
	MSG_WriteByte(&msg, 8);
	Bytes gamestate;
	AppendRecord(&gamestate, 0, msg);

	Bytes only = gamestate;
	AppendWord(&only, 0xffffffffu);
	AppendWord(&only, 0xffffffffu);
	Write("demo", "gamestate-only", only);

	// snapshots, each after the first delta-coded on the one before
	Bytes snapshots = gamestate;
	PlayerState before = {}, ps = {};
	EntityState old = baseline, moved = baseline;
	for (int i = 1; i <= 8; i++) {
		ps.commandTime = 5000 + 50 * i;
		ps.origin[0] = float(i) * 4;
		moved.pos.trBase[0] = float(i) * 8;
		MSG_Init(&msg, body, sizeof(body));
		MSG_Bitstream(&msg);
		MSG_WriteLong(&msg, 0);
		MSG_WriteByte(&msg, 7);  // snapshot
		MSG_WriteLong(&msg, 5000 + 50 * i);
		MSG_WriteByte(&msg, i > 1 ? 1 : 0);
		MSG_WriteByte(&msg, 0);
		MSG_WriteByte(&msg, 4);
		for (int a = 0; a < 4; a++)
			MSG_WriteByte(&msg, 0xff);
		MSG_WriteDeltaPlayerstate(&msg, i > 1 ? &before : nullptr, &ps);
		MSG_WriteDeltaEntity(&msg, i > 1 ? &old : &baseline, &moved, true);
		MSG_WriteBits(&msg, MAX_GENTITIES - 1, GENTITYNUM_BITS);
		MSG_WriteByte(&msg, 8);
		AppendRecord(&snapshots, i, msg);
		before = ps;
		old = moved;
	}
	Bytes ended = snapshots;
	AppendWord(&ended, 0xffffffffu);
	AppendWord(&ended, 0xffffffffu);
	Write("demo", "snapshots", ended);
	snapshots.resize(snapshots.size() - 5);
	Write("demo", "truncated", snapshots);
}

// ---- RoQ cinematics -----------------------------------------------------------------

void RoqSeeds()
{
	// tiles that move: codebooks, motion, skips, 8 x 8 and split blocks
	std::vector<kvjw_tools::RoqImage> frames;
	for (int n = 0; n < 4; n++) {
		kvjw_tools::RoqImage img;
		img.width = img.height = 32;
		img.rgb.resize(32 * 32 * 3);
		for (int y = 0; y < 32; y++)
			for (int x = 0; x < 32; x++) {
				int tile = (((x - n) >> 3) + 3 * (y >> 3)) & 3;
				uint8_t *p = &img.rgb[size_t(y * 32 + x) * 3];
				p[0] = uint8_t(tile * 80);
				p[1] = uint8_t(255 - tile * 60);
				p[2] = uint8_t((x ^ y) & 1 ? 200 : 40);
			}
		frames.push_back(img);
	}
	Write("roq", "tiles", kvjw_tools::EncodeRoq(frames).file);
	kvjw_tools::RoqEncodeOptions packets;
	packets.packets = true;
	Write("roq", "packets", kvjw_tools::EncodeRoq(frames, packets).file);
	Bytes sound;
	std::string error;
	if (!kvjw_tools::RoqFromText("signature\ninfo 16 16\nmono 1234 01 02 03 81 82\nstereo 7f10 01 02 03 04\n"
		"codebook 0100 40 40 40 40 80 80\nframe 0 aa aa 00 00 00 00\nchunk 1012 0\n", &sound, &error))
		g_ok = false;
	Write("roq", "sound", sound);
}

// ---- packets at the client ---------------------------------------------------------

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
			AppendPacket(&input, stranger ? 1 : 0, Connectionless(t));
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
			TransmitWhole(&chan, Bytes(body, body + msg.size));
		}
		for (const Bytes &packet : LoopPackets(NS_CLIENT))
			AppendPacket(&input, 0, packet);
		AppendPacket(&input, 1, Connectionless("print\nfrom a stranger\n"));
		Write("client", (options & 4) ? "connected-legacy" : "connected", input);
	}
}

// ---- packets at the server ----------------------------------------------------------

// The sender bytes of the server target (see server_fuzz.cpp).
enum : uint8_t { FROM_CLIENT = 0, FROM_STRANGER = 1, FROM_LOOPBACK = 2, SEALED = 4 };

// What the connected client says in one message: reliable commands, then
// user commands (none: no move), delta-coded against the last acknowledged
// snapshot or not.
struct ClientMessage {
	std::vector<std::string> commands;
	int moves = 0;
	bool delta = true;
};

// A client message as the engine's client writes it, for the client the
// server target connects: the map identity, the acknowledgements, the
// reliable commands numbered from *commandSequence on, and user commands
// keyed as the server reads them. Legacy clients scramble it.
Bytes ClientMessageBody(const ServerClient *cl, const ClientMessage &m, int32_t *commandSequence)
{
	static byte body[MAX_MSGLEN];
	msg_t msg;
	MSG_Init(&msg, body, sizeof(body));
	MSG_Bitstream(&msg);
	const int32_t messageAck = cl->channel.lastReceivedSequence;  // as good as any: the server sent nothing
	const int32_t reliableAck = cl->serverCommandSequence;
	MSG_WriteLong(&msg, fuzz_server::kServerId);
	MSG_WriteLong(&msg, messageAck);
	MSG_WriteLong(&msg, reliableAck);
	for (const std::string &c : m.commands) {
		MSG_WriteByte(&msg, ClientOpCommand);
		MSG_WriteLong(&msg, ++*commandSequence);
		MSG_WriteString(&msg, c.c_str());
	}
	if (m.moves) {
		MSG_WriteByte(&msg, m.delta ? ClientOpMove : ClientOpMoveNoDelta);
		MSG_WriteByte(&msg, m.moves);
		const int key = fuzz_server::kChecksumFeed ^ messageAck ^
		                MSG_HashKey(cl->serverCommands[reliableAck & (MAX_RELIABLE_COMMANDS - 1)], 32);
		UserCommand from = {}, to = {};
		for (int i = 0; i < m.moves; i++) {
			to.serverTime = 100 + 16 * i;
			to.angles[1] = 0x1000 * i;
			to.forwardMove = int8_t(127 - 20 * i);
			to.rightMove = int8_t(i & 1 ? -64 : 0);
			to.buttons = i & 1;
			to.weapon = 2;
			MSG_WriteDeltaUsercmdKey(&msg, key, &from, &to);
			from = to;
		}
	}
	MSG_WriteByte(&msg, ClientOpEnd);
	return Bytes(body, body + msg.size);
}

// Each message through a client's channel (the engine's writer: sequence,
// port number, check word, fragments for long messages), as packets of the
// server target.
void AppendChannelPackets(Bytes *input, const ServerClient *cl, const std::vector<ClientMessage> &messages,
	uint8_t sender)
{
	static NetChannel chan;
	const bool legacy = cl->legacyProtocol != 0;
	Netchan_Setup(NS_CLIENT, &chan, fuzz_server::LoopbackAddress(), fuzz_server::kDrport, fuzz_server::kChallenge,
		legacy);
	int32_t commandSequence = cl->clientCommandSequence;
	for (const ClientMessage &m : messages) {
		Bytes body = ClientMessageBody(cl, m, &commandSequence);
		if (legacy) {
			// The client scrambles what follows the acknowledgements, keyed as
			// the server unscrambles it.
			const int32_t messageAck = cl->channel.lastReceivedSequence;
			const char *text = cl->serverCommands[cl->serverCommandSequence & (MAX_RELIABLE_COMMANDS - 1)];
			SV_Netchan_Stir(text, (cl->challenge ^ fuzz_server::kServerId ^ messageAck) & 0xff, body.data(), 12,
				int(body.size()));
		}
		TransmitWhole(&chan, body);
	}
	for (const Bytes &packet : LoopPackets(NS_SERVER))
		AppendPacket(input, sender, packet);
}

// The server target's seeds; the server runs in this process as the target
// runs it, so the sequenced packets are the ones its client would send.
void ServerSeeds()
{
	fuzz_server::Start();
	// The channel writes its port number from the engine's setting.
	Cvar_Set2("net_drport", va("%i", fuzz_server::kDrport), true);
	const std::string ch = std::to_string(fuzz_server::kChallenge);
	{
		Bytes input = {2};
		AppendPacket(&input, FROM_STRANGER, sv_test::OobPacket("getstatus 17"));
		AppendPacket(&input, FROM_CLIENT, sv_test::OobPacket("getinfo xyz"));
		AppendPacket(&input, FROM_STRANGER, sv_test::OobPacket("getchallenge 5 Drune3Vale"));
		AppendPacket(&input, FROM_STRANGER,
			sv_test::OobPacket("connect \"\\name\\stranger\\protocol\\71\\drport\\9\\challenge\\" + ch + "\""));
		AppendPacket(&input, FROM_STRANGER, sv_test::OobPacket("connect \"\\name\\stranger\\protocol\\71\\drport\\9"
			"\\challenge\\" + std::to_string(fuzz_server::kStrangerChallenge) + "\\password\\x\\rate\\5000\""));
		AppendPacket(&input, FROM_LOOPBACK,
			sv_test::OobPacket("connect \"\\name\\local\\protocol\\71\\drport\\10\\challenge\\1\""));
		AppendPacket(&input, FROM_STRANGER, sv_test::OobPacket("rcon secret status"));
		AppendPacket(&input, FROM_CLIENT, sv_test::OobPacket("disconnect"));
		AppendPacket(&input, FROM_STRANGER, sv_test::OobPacket("unknown words"));
		Write("server", "queries", input);
	}
	struct Case {
		const char *name;
		fuzz_server::ClientSetup setup;
		uint8_t options;
		std::vector<ClientMessage> messages;
		uint8_t sender;
	};
	// Text the message coding does not squeeze much, long enough to be sent
	// in fragments.
	std::string longText;
	for (int i = 0; i < 900; i++)
		longText += char(33 + (i * 37) % 94);
	const std::vector<std::string> longCommands = {"say " + longText, "say_team " + longText, "tell 0 " + longText};
	const Case cases[] = {
		{"active", {CS_ACTIVE, false}, 2,
			{{{"userinfo \"\\name\\renamed\\rate\\9000\\snaps\\10\\handicap\\50\"", "say hello"}, 3, true},
				{{}, 2, false}, {{"team red", "disconnect"}, 0, true}},
			FROM_CLIENT},
		{"primed", {CS_PRIMED, false}, 1, {{{}, 1, true}, {{"cp 0 @ 1"}, 2, true}}, FROM_CLIENT | SEALED},
		{"connected", {CS_CONNECTED, false}, 0, {{{"userinfo \"\\name\\x\"", "donedl"}, 0, true}},
			FROM_CLIENT},
		{"legacy", {CS_ACTIVE, true}, 6, {{{"say scrambled"}, 2, true}, {{}, 1, false}}, FROM_CLIENT},
		// Words the server does not know go to the game module.
		{"unknown-words", {CS_ACTIVE, false}, 2,
			{{{"download maps/jwdemo.bsp", "nextdl 0", "stopdl", "download ../escape.cfg"}, 0, true}}, FROM_CLIENT},
		{"fragments", {CS_ACTIVE, false}, 2, {{longCommands, 1, true}}, FROM_CLIENT | SEALED},
	};
	for (const Case &c : cases) {
		const ServerClient *cl = fuzz_server::ResetForInput(c.setup);
		Bytes input = {c.options};
		AppendChannelPackets(&input, cl, c.messages, c.sender);
		if (!c.setup.legacy)
			AppendPacket(&input, FROM_STRANGER, sv_test::SequencedPacket(1, fuzz_server::kDrport,
				fuzz_server::kChallenge, {1, 2, 3}));
		Write("server", c.name, input);
	}
	fuzz_server::DrainLoopback();
	// as the core alone would have it (the netchan seeds carry it)
	Cvar_Set2("net_drport", "27960", true);
}

// ---- sounds ----------------------------------------------------------------------

// ---- images ----------------------------------------------------------------------

void ImageSeeds()
{
	kvjw_tools::RgbaImage image;
	image.width = 6;
	image.height = 5;
	for (int i = 0; i < 30; i++)
		image.rgba.insert(image.rgba.end(), {uint8_t(i * 8), uint8_t(i % 3 * 100), 40, uint8_t(i % 2 ? 255 : 128)});
	auto chosen = [](uint8_t decoder, const Bytes &file) {
		Bytes b = {decoder};
		b.insert(b.end(), file.begin(), file.end());
		return b;
	};
	Write("image", "tga-32", chosen(0, kvjw_tools::WriteTga(image, 2, 32)));
	Write("image", "tga-rle", chosen(0, kvjw_tools::WriteTga(image, 10, 24, true)));
	Write("image", "bmp-8", chosen(1, kvjw_tools::WriteBmp(image, 8)));
	Write("image", "bmp-24", chosen(1, kvjw_tools::WriteBmp(image, 24, true)));
	Write("image", "pcx", chosen(2, kvjw_tools::WritePcx(image, 6)));
	for (int type : {0, 2, 3, 4, 6}) {
		kvjw_tools::PngDesc png;
		png.width = 6;
		png.height = 5;
		png.colorType = type;
		png.bitDepth = type == 0 || type == 3 ? 2 : 8;
		png.interlace = type & 1;
		for (int i = 0; i < 30 * kvjw_tools::PngChannels(type); i++)
			png.samples.push_back(uint16_t(i * 7 % (1 << png.bitDepth)));
		if (type == 3) {
			png.palette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
			png.transparency = {0, 255};
		}
		Write("image", "png-" + std::to_string(type), chosen(3, kvjw_tools::WritePng(png)));
	}
}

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

void VmSeeds()
{
	for (const vm_test::SeedModule &m : vm_test::kSeedModules) {
		kvjw_tools::VmAsmOutput out = kvjw_tools::AssembleVm(m.source);
		if (!out.ok) {
			fprintf(stderr, "fuzz_seeds: module %s: %s\n", m.name, out.error.c_str());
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
			Write("vm", std::string(m.name) + (options ? "-compiled" : ""), input);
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

	// The renderer's world target takes the file alone: the same map, and
	// the same with what only the renderer reads (drawn faces, lightmaps, the
	// light grid, a fog volume, a triangle soup and a flare).
	Write("world", "two-rooms", file);
	desc.brushFaces = true;
	desc.lightmaps = 1;
	desc.lightGrid = true;
	desc.fogs.push_back({"textures/liquid/water", 2, 5});
	kvjw_tools::MapAddTriangle(desc, 16);
	kvjw_tools::MapAddFlare(desc, 100);
	Write("world", "faces", kvjw_tools::BuildMap(desc));
	// and with a sky over it (the target serves the shaders these seeds name)
	int sky = kvjw_tools::MapAddShader(desc, "textures/sky/fuzz", 0, 1);
	const float skyMins[3] = {-64, -64, 176}, skyMaxs[3] = {320, 320, 192};
	kvjw_tools::MapAddBox(desc, skyMins, skyMaxs, sky);
	Write("world", "sky", kvjw_tools::BuildMap(desc));
	// and with boxes the target draws as sprites
	const float spriteMins[3] = {20, 20, 60}, spriteMaxs[3] = {36, 36, 76};
	kvjw_tools::MapAddBox(desc, spriteMins, spriteMaxs, kvjw_tools::MapAddShader(desc, "textures/base/sprite", 0, 1));
	const float sprite2Mins[3] = {40, 20, 60}, sprite2Maxs[3] = {44, 36, 120};
	kvjw_tools::MapAddBox(desc, sprite2Mins, sprite2Maxs, kvjw_tools::MapAddShader(desc, "textures/base/sprite2", 0, 1));
	Write("world", "sprites", kvjw_tools::BuildMap(desc));
}

// ---- models ------------------------------------------------------------------------

// The model target takes one model file: a two-frame MD3 of two boxes with
// tags and two shaders, one of three frames, MDR files of two bones and a
// skeletal file of two joints.
void ModelSeeds()
{
	kvjw_tools::Md3Desc d;
	std::string error;
	if (!kvjw_tools::ParseMd3Desc(R"(
name seed
frame -8 -8 0 8 8 16
tag tag_head 0 0 16  1 0 0  0 1 0  0 0 1
frame -8 -8 0 8 8 20
tag tag_head 0 0 20  0 1 0  -1 0 0  0 0 1
surface h_body_1
shader models/seed/body
shader models/seed/body2
box 0 -8 -8 0 8 8 16
box 1 -8 -8 0 8 8 20
surface head
shader models/seed/head
st 0 0
st 1 0
st 0 1
vertex 0 0 0 16 0 0 1
vertex 0 4 0 16 0 0 1
vertex 0 0 4 16 1 0 0
vertex 1 0 0 20 0 0 1
vertex 1 4 0 20 0 1 0
vertex 1 0 4 20 1 0 0
tri 0 1 2
)", &d, &error)) {
		fprintf(stderr, "fuzz_seeds: model: %s\n", error.c_str());
		g_ok = false;
		return;
	}
	Write("model", "md3-two-frames", kvjw_tools::BuildMd3(d));
	d.frames.push_back(d.frames[1]);
	d.tags.push_back(d.tags[1]);
	for (auto &s : d.surfaces)
		s.frames.push_back(s.frames[1]);
	Write("model", "md3-three-frames", kvjw_tools::BuildMd3(d));

	// MDR: two bones, two frames, two levels, a tag; plain and compressed
	kvjw_tools::MdrDesc mdr;
	if (!kvjw_tools::ParseMdrDesc(R"(
name seed
bones 2
frame -8 -8 0 8 8 24
bone 1 0 0 0  0 1 0 0  0 0 1 0
bone 1 0 0 0  0 1 0 0  0 0 1 0
frame -8 -8 0 8 8 32
bone 1 0 0 0  0 1 0 0  0 0 1 0
bone 0 -1 0 2  1 0 0 3  0 0 1 8
lod
surface Arm models/seed/arm
vertex 0 0 1 0 0
weight 0 1 0 -8 0
vertex 0 0 1 1 0
weight 0 1 0 8 0
vertex 0 0 1 1 1
weight 0 0.5 0 8 16
weight 1 0.5 0 8 16
tri 0 1 2
lod
surface Arm models/seed/arm
vertex 0 0 1 0 0
weight 1 1 0 0 0
tri 0 0 0
tag 1 tag_hand
)", &mdr, &error)) {
		fprintf(stderr, "fuzz_seeds: mdr: %s\n", error.c_str());
		g_ok = false;
		return;
	}
	Write("model", "mdr-plain", kvjw_tools::BuildMdr(mdr));
	mdr.compressed = true;
	Write("model", "mdr-compressed", kvjw_tools::BuildMdr(mdr));

	// skeletal: a quad on two joints, two frames of poses, bounds
	kvjw_tools::IxmDesc ixm;
	ixm.numVertexes = 4;
	kvjw_tools::IxmArrayDesc pos{0, 0, 7, 3, {0, -8, 0, 0, 8, 0, 0, 8, 16, 0, -8, 16}};
	kvjw_tools::IxmArrayDesc st{1, 0, 7, 2, {0, 0, 1, 0, 1, 1, 0, 1}};
	kvjw_tools::IxmArrayDesc nrm{2, 0, 7, 3, {-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0}};
	kvjw_tools::IxmArrayDesc idx{4, 0, 1, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}};
	kvjw_tools::IxmArrayDesc wts{5, 0, 1, 4, {255, 0, 0, 0, 255, 0, 0, 0, 128, 127, 0, 0, 255, 0, 0, 0}};
	kvjw_tools::IxmArrayDesc col{6, 0, 1, 4, std::vector<double>(16, 200)};
	ixm.arrays = {pos, st, nrm, idx, wts, col};
	ixm.triangles = {{0, 1, 2}, {0, 2, 3}};
	ixm.meshes = {{"Arm", "models/seed/arm", 0, 4, 0, 2}};
	kvjw_tools::IxmJointDesc root, hand;
	root.name = "root";
	hand.name = "hand";
	hand.parent = 0;
	hand.translate[2] = 8;
	ixm.joints = {root, hand};
	kvjw_tools::IxmPoseDesc pose;
	pose.mask = 0x7;  // translation channels
	for (int c = 0; c < 3; c++)
		pose.scale[c] = 1.0f / 64;
	kvjw_tools::IxmPoseDesc handPose = pose;
	handPose.parent = 0;
	ixm.poses = {pose, handPose};
	ixm.numFrames = 2;
	ixm.frameData = {0, 0, 0, 0, 0, 512, 0, 0, 0, 64, 0, 1024};
	for (int f = 0; f < 2; f++) {
		kvjw_tools::IxmBoundsDesc b;
		b.mins[1] = -8;
		b.maxs[1] = 8;
		b.maxs[2] = 24;
		ixm.bounds.push_back(b);
	}
	Write("model", "ixm-two-joints", kvjw_tools::BuildIxm(ixm));
}

// ---- text ------------------------------------------------------------------------

// ---- console history files ---------------------------------------------------------

void HistorySeeds()
{
	const struct {
		const char *name;
		std::string text;
	} cases[] = {
		{"three-lines", "5 0 6 /third 10 0 11 /second two 5 0 6 /first "},
		{"cut-record", "1 0 3 abc 0 0 9 abc"},
		{"negative-length", "0 0 -4 abc "},
		{"quotes-and-comments", "2 1 8 \"// x\" ; 0 0 2 /* "},
	};
	for (const auto &c : cases)
		Write("history", c.name, Bytes(c.text.begin(), c.text.end()));
}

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

// Texts joined by zero bytes, as the shader and chat targets split them.
Bytes ZeroSeparated(std::initializer_list<std::string> list)
{
	Bytes b;
	for (const std::string &s : list) {
		if (!b.empty())
			b.push_back(0);
		b.insert(b.end(), s.begin(), s.end());
	}
	return b;
}

// Script files for the shader target, apart at zero bytes.
void ShaderSeeds()
{
	auto files = ZeroSeparated;
	Write("shader", "one", files({kShader}));
	Write("shader", "stages", files({"textures/base/pulse\n{\n\tdeformVertexes wave 10 sin 0 1 0 1\n\tcull none\n"
		"\t{\n\t\tmap *white\n\t\tblendfunc blend\n\t\trgbGen wave sin 0 1 0 1\n\t\ttcMod scroll 1 1\n"
		"\t\ttcMod scale 2 2\n\t\talphaFunc GE128\n\t}\n\t{\n\t\tmap $lightmap\n\t\tblendfunc filter\n\t}\n}\n"
		"textures/base/anim\n{\n\tsort additive\n\t{\n\t\tanimMap 4 a.tga b.tga c.tga\n"
		"\t\tblendfunc GL_ONE GL_ONE\n\t\ttcGen environment\n\t\ttcMod turb 0 0.1 0 1\n\t}\n}\n"}));
	Write("shader", "files", files({"textures/sky/night\n{\n\tskyparms env/night 512 -\n\tsurfaceparm sky\n"
		"\tsurfaceparm noimpact\n\tjwmap_sun 1 1 1 100 45 60\n}\n",
		"textures/fog/thick\n{\n\tfogparms ( 0.5 0.5 0.5 ) 256\n\tsurfaceparm fog\n\tsurfaceparm trans\n}\n",
		"models/flag\n{\n\tdeformVertexes autosprite\n\tpolygonOffset\n\t{\n\t\tclampmap flag.tga\n"
		"\t\talphaGen const 0.5\n\t\trgbGen const ( 1 0 0 )\n\t\tdepthfunc equal\n\t\tdetail\n\t}\n}\n"}));
}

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

// Chat files and a message, zero-separated as the chat target reads them.
void ChatSeeds()
{
	auto parts = ZeroSeparated;
	Write("chat", "all", parts({"1 { [(\"hi\", 1), (\"hello\", 2)] 2 { [(\"yes\", 1), (\"yep\", 1)] } }",
		"names = { \"Bob\"; \"Ann\", names; }",
		"1 { \"hi \", 0 = (1, 2); 0, \" says: \", 1 = (3, 4); \"yo\" | \"\", 0 = (5, 6); }",
		"[\"hello\", & name, ! \"bye\"] = 5 { \"hey \", 0, names, \"~!\"; }\n[(\"hi \", 0)] = 2.5 { 0, \" \", 1; }\n",
		"chat \"bot\" { type \"hello\" { \"hi \", 0, \"!\"; } }",
		"Bob says: hello"}));
	Write("chat", "reply", parts({"", "", "", "[\"x\", male, <\"Bob\">] = 1 { 1, 2, 3, 4, 5, 6, 7; }", "", "x y z"}));
}

// The bot tests' own fixtures: two rooms in two clusters joined through a
// portal, in both versions, and the same still to be completed.
void AasSeeds()
{
	Write("aas", "two-rooms", kvjw_tools::BuildAasFile(aas_test::TwoRooms()));
	Write("aas", "two-rooms-v4", kvjw_tools::BuildAasFile(aas_test::TwoRooms(true, 4)));
	Write("aas", "bare", kvjw_tools::BuildAasFile(aas_test::TwoRooms(false)));
}

// A route-cache file of the routecache target's world, written by the
// library itself after routing every pair of areas.
std::vector<uint8_t> g_written;
int SeedOpen(const char *, FileHandle *f, int)
{
	*f = 1;
	return 0;
}
int SeedWrite(const void *buffer, int len, FileHandle)
{
	const uint8_t *b = static_cast<const uint8_t *>(buffer);
	g_written.insert(g_written.end(), b, b + len);
	return len;
}
void SeedClose(FileHandle) {}

void RouteCacheSeeds()
{
	static BotLibImport import = botlib_harness::MakeImport();
	if (!GetBotLibAPI(BOTLIB_API_VERSION, &import))
		return;
	const std::vector<uint8_t> aas = kvjw_tools::BuildAasFile(aas_test::MakeChain(16, 4, 5).desc);
	aas_test::MemoryFile::Serve(&aas);
	if (AAS_LoadAASFile("maps/fuzz.aas") != BotLibOk)
		return;
	Dr_strncpyz(aasworld.mapname, "fuzz", sizeof(aasworld.mapname));
	AAS_InitRouting();
	aasworld.initialized = 1;
	for (int from = 1; from < aasworld.numareas; from++)
		for (int to = 1; to < aasworld.numareas; to++)
			AAS_AreaTravelTimeToGoalArea(from, nullptr, to, 0x2 | 0x10 | 0x80000);
	botimport.FS_FOpenFile = SeedOpen;
	botimport.FS_Write = SeedWrite;
	botimport.FS_FCloseFile = SeedClose;
	AAS_WriteRouteCache();
	Write("routecache", "all-pairs", g_written);
	aasworld.initialized = 0;
	AAS_FreeRoutingCaches();
	AAS_DumpAASData();
	botimport = import;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc != 2) {
		fprintf(stderr, "usage: fuzz_seeds DIRECTORY\n");
		return 2;
	}
	g_root = argv[1];
	// The whole engine runs here as the server target runs it (see
	// ServerSeeds); the other seeds need only its core.
	ServerSeeds();
	ArchiveAndPuffSeeds();
	HuffmanSeeds();
	NetchanSeeds();
	ClientSeeds();
	DemoSeeds();
	RoqSeeds();
	WavSeeds();
	ImageSeeds();
	VmSeeds();
	MapSeeds();
	ModelSeeds();
	TextSeeds();
	HistorySeeds();
	ShaderSeeds();
	BotScriptSeeds();
	ChatSeeds();
	RouteCacheSeeds();
	AasSeeds();
	return g_ok ? 0 : 1;
}
