// Demos: recording a scripted session (the synthetic gamestate, waiting for
// a snapshot that needs no earlier one, the live messages, the end record),
// playing it back to the same snapshots, the automatic names, the search for
// a demo over the protocols that play, damaged demo files, the timedemo
// statistics and their log, and the "nextdemo" loop. Every demo file here
// is written by the tests.
#include "client/server_peer.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

using namespace client_test;
using test_support::DropMessage;
using test_support::PrintCapture;

namespace {

// [SECTION] FIXTURES -----------------------------------------------------------

// A demo file: records of sequence, length and message.
struct DemoFile {
	std::vector<byte> bytes;
	DemoFile &Record(int sequence, const std::vector<byte> &body)
	{
		PutLE32(bytes, uint32_t(sequence));
		PutLE32(bytes, uint32_t(body.size()));
		bytes.insert(bytes.end(), body.begin(), body.end());
		return *this;
	}
	DemoFile &Raw(std::initializer_list<uint32_t> words)
	{
		for (uint32_t w : words)
			PutLE32(bytes, w);
		return *this;
	}
	DemoFile &End() { return Raw({0xffffffffu, 0xffffffffu}); }
};

std::string DemoDir()
{
	return EngineBase() + "/testgame/demos";
}

void SaveDemo(const std::string &file, const std::vector<byte> &bytes)
{
	std::filesystem::create_directories(DemoDir());
	std::ofstream out(DemoDir() + "/" + file, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<byte> LoadDemo(const std::string &file)
{
	std::ifstream in(DemoDir() + "/" + file, std::ios::binary);
	return std::vector<byte>(std::istreambuf_iterator<char>(in), {});
}

std::vector<byte> GamestateBody(int mapTag = 0)
{
	ServerMessage g(0);
	g.Gamestate(1, {{CS_SERVERINFO, "\\mapname\\scripted" + std::to_string(mapTag)}, {CS_SYSTEMINFO, "\\sv_serverid\\9"}},
		{}, 0, 0x77).End();
	return g.Bytes();
}

class Demo : public ::testing::Test {
protected:
	Peer server;
	static constexpr int kChallenge = 777;
	int sequence = 0;

	void SetUp() override
	{
		ResetClient();
		Cvar_Set2("timedemo", "0", true);
		Cvar_Set2("cl_timedemoLog", "", true);
		Cvar_Set2("nextdemo", "", true);
	}
	void TearDown() override
	{
		Cvar_Set2("timedemo", "0", true);
		Cvar_Set2("cl_timedemoLog", "", true);
		CL_ShutdownCGame();
		ResetClient();
	}

	void Connect()
	{
		Netchan_Setup(NS_CLIENT, &clc.netChannel, server.Address(), 7, kChallenge, false);
		clc.state = StateConnected;
		clc.challenge = kChallenge;
		Dr_strncpyz(clc.serverName, "127.0.0.1", sizeof(clc.serverName));
		clc.serverAddress = server.Address();
	}
	// One server message through the channel, as CL_PacketEvent gets it.
	void Send(const std::vector<byte> &body)
	{
		Deliver(server.Address(), ServerDatagram(++sequence, kChallenge, false, body));
	}
	void Frame()
	{
		com_frameTime += 50;
		CL_Frame(50);
	}

	// Frames of a playback until it ends (at most `limit`), collecting the
	// snapshots it parsed.
	int PlayToEnd(SnapshotLog *log, int limit = 400)
	{
		int frames = 0;
		while (clc.demoPlaying && frames < limit) {
			Frame();
			if (log)
				log->Collect();
			frames++;
		}
		return frames;
	}
};

// A moving player and two entities, one of which goes away on the way.
struct Script {
	PlayerState ps{};
	std::vector<EntityState> entities;
	Script()
	{
		for (int n : {3, 40}) {
			EntityState e{};
			e.number = n;
			e.eType = 2;
			e.modelindex = n;
			entities.push_back(e);
		}
	}
	// Message i: a snapshot at 5000 + 50 i, delta-coded on the one before
	// unless `full`.
	std::vector<byte> Snapshot(int i, bool full, const Script *before)
	{
		ps.commandTime = 5000 + 50 * i;
		ps.origin[0] = float(i) * 3.5f;
		ps.origin[1] = -float(i);
		for (EntityState &e : entities)
			e.pos.trBase[0] = float(i * e.number);
		std::vector<int> removed;
		if (i == 12 && entities.size() == 2) {
			removed.push_back(entities[1].number);
			entities.pop_back();
		}
		ServerMessage m(0);
		if (full || !before)
			m.Snapshot(5000 + 50 * i, 0, ps, nullptr, entities);
		else
			m.Snapshot(5000 + 50 * i, 1, ps, &before->ps, entities, before->entities, removed);
		m.End();
		return m.Bytes();
	}
};

// [SECTION] RECORD AND PLAY ------------------------------------------------------

// The MD5 digest of the scripted session's recording.
const char *const kSessionDigest = "7a2b68a1389e54480891fa1c4ccb87a7";

// A recorded session plays back to the snapshots the live run parsed, from
// the first one that needs no earlier snapshot; the file starts with the
// synthetic gamestate and ends with the end record.
TEST_F(Demo, RecordedSessionPlaysBackToTheSameSnapshots)
{
	Connect();
	Send(GamestateBody());
	ASSERT_EQ(clc.state, StatePrimed);
	Script script;
	Script before = script;
	SnapshotLog live;
	int i = 1;
	for (; i <= 3; i++) {
		Send(script.Snapshot(i, false, i > 1 ? &before : nullptr));
		before = script;
		Frame();
	}
	ASSERT_EQ(clc.state, StateActive);

	std::filesystem::remove(DemoDir() + "/session.dm_71");
	PrintCapture capture;
	Cmd_ExecuteString("record session");
	EXPECT_NE(capture.Text().find("recording to demos/session.dm_71.\n"), std::string::npos) << capture.Text();
	ASSERT_TRUE(clc.demoRecording);
	EXPECT_TRUE(clc.demoWaiting);
	int firstRecordSequence = clc.serverMessageSequence - 1;
	int firstStored = 0;

	// delta-coded ones wait; the full one at 6 starts the stored run
	for (; i <= 20; i++) {
		Send(script.Snapshot(i, i == 6, &before));
		before = script;
		if (i == 6)
			firstStored = clc.serverMessageSequence;
		if (i >= 6)
			live.Collect();
		Frame();
		if (i == 5) {
			EXPECT_TRUE(clc.demoWaiting) << "nothing after the gamestate until a full snapshot";
		}
	}
	EXPECT_FALSE(clc.demoWaiting);
	Cmd_ExecuteString("stoprecord");
	EXPECT_NE(capture.Text().find("Stopped demo.\n"), std::string::npos);
	// what the ring still held from before the recording is not the demo's
	live.seen.erase(live.seen.begin(), live.seen.lower_bound(firstStored));
	EXPECT_FALSE(clc.demoRecording);
	capture.Clear();
	Cmd_ExecuteString("stoprecord");
	EXPECT_EQ(capture.Text(), "Not recording a demo.\n");

	// the file: gamestate record, 15 live messages (6 to 20), end record
	std::vector<byte> file = LoadDemo("session.dm_71");
	ASSERT_GE(file.size(), 16u);
	EXPECT_EQ(int(GetLE32(file, 0)), firstRecordSequence);
	size_t at = 0;
	int records = 0;
	std::vector<int> sequences;
	while (at + 8 <= file.size()) {
		int seq = int(GetLE32(file, at)), len = int(GetLE32(file, at + 4));
		if (len == -1) {
			EXPECT_EQ(seq, -1);
			EXPECT_EQ(at + 8, file.size()) << "the end record ends the file";
			break;
		}
		ASSERT_LE(at + 8 + size_t(len), file.size());
		sequences.push_back(seq);
		at += 8 + size_t(len);
		records++;
	}
	ASSERT_EQ(records, 16);
	for (int r = 1; r < records; r++)
		EXPECT_EQ(sequences[size_t(r)], sequences[1] + r - 1);

	// the synthetic gamestate, read as the parser's format says
	{
		std::vector<byte> body(file.begin() + 8, file.begin() + 8 + long(GetLE32(file, 4)));
		body.resize(MAX_MSGLEN);
		msg_t m;
		MSG_Init(&m, body.data(), int(body.size()));
		m.size = int(GetLE32(file, 4));
		MSG_Bitstream(&m);
		EXPECT_EQ(MSG_ReadLong(&m), clc.reliableSequence);
		EXPECT_EQ(MSG_ReadByte(&m), op_gamestate);
		EXPECT_EQ(MSG_ReadLong(&m), clc.serverCommandSequence);
		std::map<int, std::string> strings;
		int op;
		while ((op = MSG_ReadByte(&m)) == op_configstring) {
			int index = MSG_ReadShort(&m);
			strings[index] = MSG_ReadBigString(&m);
		}
		EXPECT_EQ(op, op_EOF);
		EXPECT_EQ(strings.size(), 2u);
		EXPECT_EQ(strings[CS_SERVERINFO], "\\mapname\\scripted0");
		EXPECT_EQ(MSG_ReadLong(&m), clc.clientNumber);
		EXPECT_EQ(MSG_ReadLong(&m), 0x77);
		EXPECT_EQ(MSG_ReadByte(&m), op_EOF);
	}

	// The file is the same bytes on either byte order (its words are
	// little-endian, the messages bit-coded the same way), so a demo one
	// build records parses in the other as in itself: the digest is pinned
	// here and checked by the native and the PowerPC test runs alike.
	EXPECT_EQ(test_support::Md5Hex(std::string(file.begin(), file.end())), kSessionDigest);

	// and the playback
	Cmd_ExecuteString("demo session");
	EXPECT_TRUE(clc.demoPlaying);
	EXPECT_EQ(clc.state, StatePrimed);
	EXPECT_EQ(std::string(cl.mapName), "maps/scripted0.bsp");
	EXPECT_EQ(clc.legacyProtocol, 0);
	SnapshotLog played;
	capture.Clear();
	PlayToEnd(&played);
	EXPECT_EQ(clc.state, StateDisconnected);
	EXPECT_FALSE(clc.demoPlaying);
	EXPECT_EQ(capture.Text().find("truncated"), std::string::npos) << capture.Text();
	ASSERT_EQ(played.seen.size(), live.seen.size());
	for (const auto &[number, snap] : live.seen) {
		ASSERT_TRUE(played.seen.count(number)) << number;
		EXPECT_TRUE(played.seen[number] == snap) << "snapshot " << number;
	}
	EXPECT_EQ(live.seen.rbegin()->second.entities.size(), 1u) << "the removal was recorded";
	EXPECT_EQ(live.seen.begin()->first, sequences[1]) << "from the full snapshot on";
}

// A baseline in the gamestate goes into the synthetic one forced whole; a
// gamestate that cannot fit a message is refused and leaves no file.
TEST_F(Demo, SyntheticGamestateBaselinesAndOverflow)
{
	clc.state = StateActive;
	memset(&cl.gameState, 0, sizeof(cl.gameState));
	cl.gameState.dataCount = 1;
	cl.entityBaselines[5].number = 5;
	cl.entityBaselines[5].modelindex = 9;
	cl.entityBaselines[5].origin[2] = 64;
	std::filesystem::remove(DemoDir() + "/base.dm_71");
	Cmd_ExecuteString("record base");
	ASSERT_TRUE(clc.demoRecording);
	CL_StopRecord_f();
	std::vector<byte> file = LoadDemo("base.dm_71");
	ASSERT_GT(file.size(), 8u);
	std::vector<byte> body(file.begin() + 8, file.begin() + 8 + long(GetLE32(file, 4)));
	body.resize(MAX_MSGLEN);
	msg_t m;
	MSG_Init(&m, body.data(), int(body.size()));
	m.size = int(GetLE32(file, 4));
	MSG_Bitstream(&m);
	MSG_ReadLong(&m);
	MSG_ReadByte(&m);
	MSG_ReadLong(&m);
	ASSERT_EQ(MSG_ReadByte(&m), op_baseline);
	EXPECT_EQ(MSG_ReadBits(&m, GENTITYNUM_BITS), 5);
	EntityState read{};
	MSG_ReadDeltaEntity(&m, nullptr, &read, 5);
	EXPECT_EQ(read.modelindex, 9);
	EXPECT_EQ(read.origin[2], 64);
	EXPECT_EQ(MSG_ReadByte(&m), op_EOF);

	// text that codes to more than a byte a character, in a store of 16000
	std::mt19937 rng(5);
	int offset = 1;
	for (int i = 0; i < 30; i++) {
		cl.gameState.stringOffsets[100 + i] = offset;
		for (int k = 0; k < 500; k++)
			cl.gameState.stringData[offset++] = char(1 + rng() % 255);
		cl.gameState.stringData[offset++] = 0;
	}
	cl.gameState.dataCount = offset;
	std::filesystem::remove(DemoDir() + "/big.dm_71");
	PrintCapture capture;
	Cmd_ExecuteString("record big");
	EXPECT_EQ(capture.Text(), "^1ERROR: the game state does not fit a demo message; not recording.\n");
	EXPECT_FALSE(clc.demoRecording);
	EXPECT_FALSE(std::filesystem::exists(DemoDir() + "/big.dm_71"));
}

// [SECTION] RECORD COMMAND -------------------------------------------------------

TEST(DemoNames, AutomaticNameOfANumber)
{
	struct Row { int number; const char *name; } rows[] = {
		{0, "demo0000"}, {7, "demo0007"}, {42, "demo0042"}, {1234, "demo1234"}, {9999, "demo9999"},
		{10000, "demo9999"}, {-1, "demo9999"},
	};
	for (const Row &r : rows) {
		char name[32];
		CL_DemoFilename(r.number, name, sizeof(name));
		EXPECT_STREQ(name, r.name) << r.number;
	}
}

TEST_F(Demo, RecordRefusalsAndAutomaticNames)
{
	std::filesystem::remove_all(DemoDir());
	memset(&cl.gameState, 0, sizeof(cl.gameState));
	cl.gameState.dataCount = 1;
	PrintCapture capture;

	clc.state = StatePrimed;
	Cmd_ExecuteString("record x");
	EXPECT_EQ(capture.Text(), "You must be in a level to record.\n");
	capture.Clear();
	clc.state = StateActive;
	Cmd_ExecuteString("record a b");
	EXPECT_EQ(capture.Text(), "record <demoname>\n");

	// legacy connection, no demos yet: the first automatic name, dm_68
	clc.legacyProtocol = 1;
	capture.Clear();
	Cmd_ExecuteString("record");
	EXPECT_EQ(capture.Text(), "recording to demos/demo0000.dm_68.\n");
	EXPECT_STREQ(clc.demoName, "demo0000");

	// a hidden recording running: "record" says nothing and changes nothing
	clc.demoRecordingHidden = 1;
	FileHandle open = clc.demoFile;
	capture.Clear();
	Cmd_ExecuteString("record other");
	EXPECT_EQ(capture.Text(), "");
	EXPECT_EQ(clc.demoFile, open);
	clc.demoRecordingHidden = 0;
	Cmd_ExecuteString("record other");
	EXPECT_NE(capture.Text().find("Already recording.\n"), std::string::npos);
	CL_StopRecord_f();

	// the next free number, and none free at all
	clc.legacyProtocol = 0;
	SaveDemo("demo0000.dm_71", {});
	capture.Clear();
	Cmd_ExecuteString("record");
	EXPECT_EQ(capture.Text(), "recording to demos/demo0001.dm_71.\n");
	CL_StopRecord_f();
	for (int n = 0; n <= 9999; n++) {
		char name[32];
		CL_DemoFilename(n, name, sizeof(name));
		std::ofstream(DemoDir() + "/" + name + ".dm_71");
	}
	capture.Clear();
	Cmd_ExecuteString("record");
	EXPECT_EQ(capture.Text(), "^1ERROR: no free file names to create demo\n");
	EXPECT_FALSE(clc.demoRecording);
	EXPECT_EQ(std::filesystem::file_size(DemoDir() + "/demo9999.dm_71"), 0u) << "the last demo was not overwritten";
	std::filesystem::remove_all(DemoDir());
}

// [SECTION] FINDING A DEMO -------------------------------------------------------

struct SearchCase {
	const char *name;
	std::vector<std::string> files;  // under demos/, each a gamestate-only demo
	const char *argument;
	std::vector<std::string> printed;  // in this order
	const char *drop;                  // the drop error, or ""
	int legacy;                        // clc.legacyProtocol while it plays
};

void PrintTo(const SearchCase &c, std::ostream *os)
{
	*os << c.name;
}

const SearchCase kSearches[] = {
	{"LegacyBeforeCurrent", {"s1.dm_68", "s1.dm_71"}, "s1", {"Demo file: demos/s1.dm_68\n"}, "", 1},
	{"CurrentAfterLegacy", {"s2.dm_71"}, "s2", {"Demo file: demos/s2.dm_71\n"}, "", 0},
	{"OlderProtocols", {"s3.dm_66"}, "s3",
		{"Not found: demos/s3.dm_71\n", "Not found: demos/s3.dm_67\n", "Demo file: demos/s3.dm_66\n"}, "", 1},
	{"GivenOlderExtension", {"s4.dm_67"}, "s4.dm_67", {}, "", 1},
	{"GivenExtensionAnyCase", {"s5.DM_71"}, "s5.DM_71", {}, "", 0},
	{"UnknownProtocolSearches", {"s6.dm_71"}, "s6.dm_70",
		{"Protocol 70 not supported for demos\n", "Demo file: demos/s6.dm_71\n"}, "", 0},
	{"NothingFound", {}, "s7", {"Not found: demos/s7.dm_71\n", "Not found: demos/s7.dm_66\n"},
		"couldn't open demos/s7.dm_66", 0},
	{"GivenFileMissing", {}, "s8.dm_68", {}, "couldn't open demos/s8.dm_68", 0},
};

class DemoSearch : public Demo, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(DemoSearch, OpensTheRightFile)
{
	const SearchCase &c = GetParam();
	std::vector<byte> demo = DemoFile().Record(0, GamestateBody()).End().bytes;
	for (const std::string &f : c.files)
		SaveDemo(f, demo);
	PrintCapture capture;
	static char command[64];
	Com_sprintf(command, sizeof(command), "demo %s", c.argument);
	std::string drop = DropMessage([&] { Cmd_ExecuteString(command); });
	EXPECT_EQ(drop, c.drop) << capture.Text();
	size_t at = 0;
	for (const std::string &p : c.printed) {
		size_t found = capture.Text().find(p, at);
		EXPECT_NE(found, std::string::npos) << p << " in\n" << capture.Text();
		if (found != std::string::npos)
			at = found + p.size();
	}
	if (!*c.drop) {
		EXPECT_TRUE(clc.demoPlaying);
		EXPECT_EQ(clc.legacyProtocol, c.legacy);
		EXPECT_EQ(clc.state, StatePrimed);
		EXPECT_STREQ(clc.demoName, c.argument);
	} else {
		EXPECT_FALSE(clc.demoPlaying);
	}
	for (const std::string &f : c.files)
		std::filesystem::remove(DemoDir() + "/" + f);
}

INSTANTIATE_TEST_SUITE_P(Table, DemoSearch, ::testing::ValuesIn(kSearches),
	[](const ::testing::TestParamInfo<SearchCase> &info) { return std::string(info.param.name); });

TEST_F(Demo, UsageAndCompletion)
{
	PrintCapture capture;
	Cmd_ExecuteString("demo");
	EXPECT_EQ(capture.Text(), "demo <demoname>\n");
}

// [SECTION] DAMAGED FILES ---------------------------------------------------------

struct DamagedCase {
	const char *name;
	DemoFile (*make)();               // the file
	const char *printed;              // a text the end prints, or ""
	const char *drop;
};

void PrintTo(const DamagedCase &c, std::ostream *os)
{
	*os << c.name;
}

DemoFile AfterGamestate()
{
	DemoFile d;
	d.Record(0, GamestateBody());
	return d;
}

const DamagedCase kDamaged[] = {
	{"GamestateOnly", [] { return AfterGamestate().End(); }, "", ""},
	{"NoEndRecord", [] { return AfterGamestate(); }, "", ""},
	{"ShortRecordHeader", [] { DemoFile d = AfterGamestate(); d.bytes.insert(d.bytes.end(), {1, 0, 0}); return d; }, "", ""},
	{"OnlySequence", [] { return AfterGamestate().Raw({5}); }, "", ""},
	{"TruncatedRecord", [] { DemoFile d = AfterGamestate().Raw({5, 100}); d.bytes.resize(d.bytes.size() + 40); return d; },
		"Demo file was truncated.\n", ""},
	{"NegativeLength", [] { return AfterGamestate().Raw({5, uint32_t(-5)}); }, "Demo file is corrupt: record length -5.\n", ""},
	{"MostNegativeLength", [] { return AfterGamestate().Raw({5, 0x80000000u}); },
		"Demo file is corrupt: record length -2147483648.\n", ""},
	{"LongerThanAMessage", [] { DemoFile d = AfterGamestate().Raw({5, 16385}); d.bytes.resize(d.bytes.size() + 16385); return d; },
		"", "CL_ReadDemoMessage: demoMsglen > MAX_MSGLEN"},
	{"EmptyMessage", [] { return AfterGamestate().Record(6, {}).End(); }, "", "CL_ParseServerMessage: read past end of server message"},
};

class DamagedDemo : public Demo, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedDemo, EndsCleanly)
{
	const DamagedCase &c = GetParam();
	SaveDemo("damaged.dm_71", c.make().bytes);
	Cmd_ExecuteString("demo damaged");
	ASSERT_EQ(clc.state, StatePrimed);
	PrintCapture capture;
	std::string drop = DropMessage([&] { PlayToEnd(nullptr, 10); });
	EXPECT_EQ(drop, c.drop);
	EXPECT_FALSE(clc.demoPlaying);
	EXPECT_EQ(clc.demoFile, 0);
	EXPECT_EQ(clc.state, StateDisconnected);
	if (*c.printed)
		EXPECT_NE(capture.Text().find(c.printed), std::string::npos) << capture.Text();
	else
		EXPECT_EQ(capture.Text().find("Demo file"), std::string::npos) << capture.Text();
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedDemo, ::testing::ValuesIn(kDamaged),
	[](const ::testing::TestParamInfo<DamagedCase> &info) { return std::string(info.param.name); });

// A gamestate-only demo ends right after loading: the first primed frame
// reads nothing, the next one finds the end.
TEST_F(Demo, GamestateOnlyEndsInTheSecondFrame)
{
	SaveDemo("only.dm_71", AfterGamestate().End().bytes);
	Cmd_ExecuteString("demo only");
	ASSERT_EQ(clc.state, StatePrimed);
	Frame();
	EXPECT_TRUE(clc.demoPlaying) << "the first primed frame reads no message";
	Frame();
	EXPECT_FALSE(clc.demoPlaying);
}

// [SECTION] RANDOM FILES ----------------------------------------------------------

// Mutated and random demo files end in a known drop error or a clean end,
// never a crash; run in the sanitizer build for the memory checks.
TEST_F(Demo, MutatedAndRandomFilesEndCleanly)
{
	Script script, before;
	DemoFile base;
	base.Record(0, GamestateBody());
	for (int i = 1; i <= 12; i++) {
		base.Record(i, script.Snapshot(i, i == 1, &before));
		before = script;
	}
	base.End();
	std::mt19937 rng(test_support::FuzzSeed(54));
	int rounds = test_support::FuzzRounds(60);
	for (int round = 0; round < rounds; round++) {
		std::vector<byte> bytes = base.bytes;
		int kind = round % 4;
		if (kind == 3) {
			bytes.resize(8 + rng() % 400);
			for (size_t i = 8; i < bytes.size(); i++)
				bytes[i] = byte(rng());
			bytes.resize(bytes.size() + 8);
		} else {
			int flips = 1 + int(rng() % 8);
			for (int f = 0; f < flips; f++) {
				// mostly in the records after the gamestate, sometimes anywhere
				size_t at = kind == 0 ? rng() % bytes.size() : 60 + rng() % (bytes.size() - 60);
				bytes[at] = kind == 2 ? byte(rng()) : byte(bytes[at] ^ (1u << (rng() % 8)));
			}
		}
		if (rng() % 5 == 0)
			bytes.resize(rng() % bytes.size());
		SaveDemo("mutated.dm_71", bytes);
		DropMessage([&] {
			Cmd_ExecuteString("demo mutated");
			PlayToEnd(nullptr, 60);
		});
		// whatever happened, the next round starts from nothing
		DropMessage([&] { CL_Disconnect(false); });
		ASSERT_FALSE(clc.demoPlaying) << "round " << round;
	}
}

// [SECTION] TIMEDEMO ---------------------------------------------------------------

TEST(Timedemo, StatisticsLine)
{
	struct Row { int frames; std::vector<int> durations; int min, max, time; const char *line; } rows[] = {
		{5, {10, 20, 30, 40}, 10, 40, 200, "5 frames 0.2 seconds 25.0 fps 10.0/40.0/40.0/11.2 ms\n"},
		{3, {255, 255}, 255, 255, 1000, "3 frames 1.0 seconds 3.0 fps 255.0/333.3/255.0/0.0 ms\n"},
		// fewer than two frames: nothing to divide by
		{1, {}, INT32_MAX, 0, 100, "1 frames 0.1 seconds 10.0 fps 0.0/100.0/0.0/0.0 ms\n"},
		{0, {}, INT32_MAX, 0, 100, "0 frames 0.1 seconds 0.0 fps 0.0/0.0/0.0/0.0 ms\n"},
	};
	for (const Row &r : rows) {
		clc.timeDemoFrames = r.frames;
		for (size_t i = 0; i < r.durations.size(); i++)
			clc.timeDemoDurations[i] = uint8_t(r.durations[i]);
		clc.timeDemoMinDuration = r.min;
		clc.timeDemoMaxDuration = r.max;
		char line[256];
		CL_TimedemoLine(line, sizeof(line), r.time);
		EXPECT_STREQ(line, r.line) << r.frames;
	}
	memset(&clc, 0, sizeof(clc));
}

// A timedemo plays one message a frame with the drawn time 50 ms a frame
// on, prints its line and writes its log; "nextdemo" then runs once.
TEST_F(Demo, TimedemoLineLogAndNextDemo)
{
	Script script, before;
	DemoFile d;
	d.Record(0, GamestateBody());
	for (int i = 1; i <= 30; i++) {
		d.Record(i, script.Snapshot(i, i == 1, &before));
		before = script;
	}
	SaveDemo("timed.dm_71", d.End().bytes);
	std::filesystem::remove(EngineBase() + "/testgame/timedemo.log");
	Cvar_Set2("timedemo", "1", true);
	Cvar_Set2("cl_timedemoLog", "timedemo.log", true);
	Cvar_Set2("nextdemo", "set kvt_nextdemo_ran 1", true);
	Cvar_Set2("kvt_nextdemo_ran", "0", true);
	Cmd_ExecuteString("demo timed");
	ASSERT_EQ(clc.state, StatePrimed);
	PrintCapture capture;
	std::vector<int> drawn;
	int frames = 0;
	while (clc.demoPlaying && frames < 100) {
		usleep(2000);  // real frame times above 0
		Frame();
		if (clc.state == StateActive)
			drawn.push_back(cl.serverTime);
		frames++;
	}
	EXPECT_FALSE(clc.demoPlaying);
	ASSERT_GE(drawn.size(), 20u);
	for (size_t i = 1; i < drawn.size(); i++)
		EXPECT_EQ(drawn[i] - drawn[i - 1], 50) << "frame " << i;
	std::string text = capture.Text();
	size_t line = text.find(" frames ");
	ASSERT_NE(line, std::string::npos) << text;
	size_t start = text.rfind('\n', line);
	start = start == std::string::npos ? 0 : start + 1;
	std::string statLine = text.substr(start, text.find('\n', line) - start + 1);
	int measured = atoi(statLine.c_str());
	EXPECT_GE(measured, 20);
	EXPECT_NE(text.find("timedemo.log written\n"), std::string::npos) << text;
	std::string log = test_support::ReadText(EngineBase() + "/testgame/timedemo.log");
	EXPECT_EQ(log.rfind("# " + statLine, 0), 0u) << log;
	std::istringstream lines(log.substr(2 + statLine.size()));
	int count = 0;
	for (std::string l; std::getline(lines, l); count++) {
		EXPECT_GE(atoi(l.c_str()), 0);
		EXPECT_LE(atoi(l.c_str()), 255);
	}
	EXPECT_EQ(count, measured - 1);
	EXPECT_EQ(Cvar_VariableIntegerValue("kvt_nextdemo_ran"), 1) << "the loop's next command ran";
	EXPECT_STREQ(Cvar_VariableString("nextdemo"), "");
}

// A log that cannot be written is said so; playback still ends.
TEST_F(Demo, TimedemoLogThatCannotBeOpened)
{
	SaveDemo("timed2.dm_71", AfterGamestate().End().bytes);
	Cvar_Set2("timedemo", "1", true);
	Cvar_Set2("cl_timedemoLog", "../outside.log", true);
	Cmd_ExecuteString("demo timed2");
	clc.timeDemoStart = Sys_Milliseconds() - 100;
	PrintCapture capture;
	PlayToEnd(nullptr, 5);
	EXPECT_NE(capture.Text().find("Couldn't open ../outside.log for writing\n"), std::string::npos) << capture.Text();
	EXPECT_FALSE(clc.demoPlaying);
}

} // namespace
